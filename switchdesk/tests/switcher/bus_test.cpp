// Bus rows: which input sits on which button for every layout, bank and
// button mapping; what a press writes; and how the buttons follow the
// switcher's reports rather than the press.
#include "PageTestSupport.h"

#include "InputBus.h"
#include "Settings.h"
#include "SwitcherControlButton.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <cctype>

#include <map>

using namespace pagetest;

namespace {

// Input ids of the simulated switchers: externals are 1..n, in that order.
constexpr std::int64_t kBlank = 0;    // button present without a source
constexpr std::int64_t kUnmapped = -1; // no button at all

struct MappingCase {
    const char* name;
    int externals;
    int columns; // 13 wide, 8 narrow
    bool shifted;
    std::map<int, int> settings; // button index -> external index
    // Input ids of the buttons of the external area, row-major.
    std::vector<std::int64_t> expected;
};

std::vector<std::int64_t> range(int first, int count)
{
    std::vector<std::int64_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

std::vector<std::int64_t> concat(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<MappingCase> mappingCases()
{
    std::vector<std::int64_t> blankThird = range(1, 20);
    blankThird[2] = kBlank;
    // An entry past the externals adds nothing: the rest move up and the
    // last button is left out.
    std::vector<std::int64_t> pastEnd = concat(range(1, 2), range(4, 17));
    pastEnd.push_back(kUnmapped);
    std::vector<std::int64_t> firstIsSixth = range(1, 20);
    firstIsSixth[0] = 6;
    return {
        {"20 wide", 20, 13, false, {}, range(1, 20)},
        {"20 wide shifted keeps the bank", 20, 13, true, {}, range(1, 20)},
        {"20 narrow", 20, 8, false, {}, range(1, 10)},
        {"20 narrow shifted", 20, 8, true, {}, range(11, 10)},
        {"40 wide", 40, 13, false, {}, range(1, 20)},
        {"40 wide shifted", 40, 13, true, {}, range(21, 20)},
        {"40 narrow", 40, 8, false, {}, range(1, 10)},
        {"40 narrow shifted", 40, 8, true, {}, range(11, 10)},
        {"entry -1 leaves a blank", 20, 13, false, {{2, -1}}, blankThird},
        {"entry past the end shifts the rest", 20, 13, false, {{2, 25}}, pastEnd},
        {"entry names another external", 20, 13, false, {{0, 5}}, firstIsSixth},
        {"shifted bank reads its own entries", 40, 13, true, {{20, -1}, {21, 39}},
         concat({kBlank, 40}, range(23, 18))},
    };
}

struct BusMapping : PageTest, ::testing::WithParamInterface<MappingCase> {};

TEST_P(BusMapping, ButtonsCarryTheRightInputs)
{
    const MappingCase& c = GetParam();
    connectToPreset(qmxProductLorvic2, c.externals);
    COMPtr<IQMXSwitcherProductId> product = switcher.query<IQMXSwitcherProductId>();
    std::uint32_t code = 0;
    ASSERT_EQ(S_OK, product->GetProductId(&code));
    for (const auto& e : c.settings)
        Settings::instance()->setButtonExternalInput(qint32(code), e.first, e.second);

    InputBusModel model(switcher.get(), 0, true);
    QSignalSpy offsets(&model, &InputBusModel::shiftOffsetChanged);
    model.setShifted(c.shifted);
    model.setButtonLayout(2, c.columns);
    ASSERT_FALSE(offsets.isEmpty());
    EXPECT_EQ(c.shifted ? 10 : 0, offsets.last().at(0).toInt());

    const int perRow = c.columns - 3;
    ASSERT_EQ(std::size_t(2 * perRow), c.expected.size());
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < perRow; ++col) {
            const int id = row * c.columns + col;
            const std::int64_t want = c.expected[row * perRow + col];
            SCOPED_TRACE(testing::Message() << "button id " << id);
            if (want == kUnmapped) {
                EXPECT_FALSE(model.mappedButtons().contains(id));
                continue;
            }
            ASSERT_TRUE(model.mappedButtons().contains(id));
            const InputBusModel::InputRecord* r = model.recordForButton(id);
            if (want == kBlank) {
                EXPECT_EQ(nullptr, r);
                continue;
            }
            ASSERT_TRUE(r) << "expected input " << want;
            EXPECT_EQ(want, r->id);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BusMapping, ::testing::ValuesIn(mappingCases()),
                         [](const ::testing::TestParamInfo<MappingCase>& info) {
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// The buttons after the external area: black, colour, the other block's
// program, super source or bars, and two media players.
struct SpecialCase {
    const char* name;
    std::uint32_t product;
    std::string topology;
    int block;
    int columns;
    bool shifted;
    std::vector<std::pair<int, QString>> names; // id -> label ("" = no source)
};

struct SpecialButtons : PageTest, ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialButtons, LabelsAndSources)
{
    const SpecialCase& c = GetParam();
    connectTo(scenarioJson(c.product, 0, c.topology));
    InputBusModel model(switcher.get(), c.block, true);
    std::map<int, QString> names;
    std::map<int, bool> enabled;
    QObject::connect(&model, &InputBusModel::buttonNameChanged, [&](int id, QString n) { names[id] = n; });
    QObject::connect(&model, &InputBusModel::buttonEnabledChanged, [&](int id, bool e) { enabled[id] = e; });
    model.setShifted(c.shifted);
    model.setButtonLayout(2, c.columns);
    for (const auto& n : c.names) {
        SCOPED_TRACE(testing::Message() << "button id " << n.first);
        ASSERT_TRUE(names.count(n.first));
        EXPECT_EQ(n.second, names[n.first]);
        EXPECT_EQ(!n.second.isEmpty(), enabled[n.first]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Specials, SpecialButtons,
    ::testing::Values(
        SpecialCase{"wide", qmxProductWendra2, "", 0, 13, false,
                    {{10, "BLACK"}, {11, "COLOR\n1"}, {12, ""}, {23, "SUPER\nSRC"}, {24, "MEDIA\n1"}, {25, "MEDIA\n2"}}},
        // Two players only: Shift keeps media 1 and 2, but shows colour 2 and bars.
        SpecialCase{"wide shifted", qmxProductWendra2, "", 0, 13, true,
                    {{10, "BLACK"}, {11, "COLOR\n2"}, {23, "BARS"}, {24, "MEDIA\n1"}, {25, "MEDIA\n2"}}},
        SpecialCase{"narrow", qmxProductWendra2, "", 0, 8, false,
                    {{5, "BLACK"}, {6, "COLOR\n1"}, {7, ""}, {13, "SUPER\nSRC"}, {14, "MEDIA\n1"}, {15, "MEDIA\n2"}}},
        SpecialCase{"four players shifted", qmxProductLorvic2, "", 0, 13, true, {{24, "MEDIA\n3"}, {25, "MEDIA\n4"}}},
        // The higher block feeds the lower: M/E 1 takes M/E 2's program, and
        // M/E 2 (the highest) has nothing on that button.
        SpecialCase{"first block takes the second block's program", qmxProductLorvic2, "", 0, 13, false,
                    {{12, "M/E 2\nPROG"}}},
        SpecialCase{"highest block has no block program", qmxProductLorvic2, "", 1, 13, false, {{12, ""}}},
        // One player: the second media button is left empty, never read past the list.
        SpecialCase{"one player", qmxProductWendra2, "\"mediaPlayers\": 1", 0, 13, false, {{24, "MEDIA\n1"}, {25, ""}}}),
    [](const ::testing::TestParamInfo<SpecialCase>& info) {
        std::string n;
        for (char ch : std::string(info.param.name))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// ---------------------------------------------------------------- the row widgets

struct BusRows : PageTest {
    std::unique_ptr<BusSelectionView> view;
    void open(std::uint32_t product, int width, int externals = 0)
    {
        connectToPreset(product, externals);
        view = std::make_unique<BusSelectionView>(0);
        view->resize(width, 400);
        view->show();
        view->setSwitcher(switcher.get());
        settle();
        sim().clearCallLog();
    }
    void TearDown() override
    {
        view.reset();
        PageTest::TearDown();
    }
    InputBusWidget* program() const { return view->rows()[0]; }
    InputBusWidget* preview() const { return view->rows()[1]; }
    // The button showing a text on a row.
    static SwitcherControlButton* find(InputBusWidget* row, const QString& text)
    {
        for (SwitcherControlButton* b : row->visibleButtons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

TEST_F(BusRows, WideAndNarrowLayoutsNumberTheSameButtonDifferently)
{
    struct Row {
        int width;
        bool wide;
        int visiblePerLine;
        int lowerFirstId;
        QString lowerFirstText;
    };
    for (const Row& r : {Row{800, true, 13, 13, "IN11"}, Row{600, false, 8, 8, "IN6"}}) {
        SCOPED_TRACE(r.width);
        open(qmxProductWendra2, r.width);
        EXPECT_EQ(r.wide, program()->isWide());
        ASSERT_EQ(2 * r.visiblePerLine, program()->visibleButtons().size());
        SwitcherControlButton* lowerFirst = program()->visibleButtons()[r.visiblePerLine];
        EXPECT_EQ(lowerFirst, program()->button(r.lowerFirstId));
        EXPECT_EQ(r.lowerFirstText, lowerFirst->text());
        EXPECT_EQ(QStringLiteral("BLACK"), program()->visibleButtons()[r.visiblePerLine - 3]->text());
        view.reset();
        switcher.release();
        settle();
    }
}

TEST_F(BusRows, ShiftShowsTheSecondBank)
{
    open(qmxProductLorvic2, 800, 40);
    QSignalSpy offsets(view.get(), &BusSelectionView::shortcutShiftOffsetChanged);
    EXPECT_EQ(QStringLiteral("IN1"), program()->visibleButtons()[0]->text());
    view->onGlobalKeyPressed(BusSelectionView::kShiftKey);
    EXPECT_EQ(QStringLiteral("IN21"), program()->visibleButtons()[0]->text());
    EXPECT_EQ(QStringLiteral("IN21"), preview()->visibleButtons()[0]->text());
    ASSERT_FALSE(offsets.isEmpty());
    EXPECT_EQ(10, offsets.last().at(0).toInt());
    view->onGlobalKeyPressed(5); // not Shift
    view->onGlobalKeyReleased(BusSelectionView::kShiftKey);
    EXPECT_EQ(QStringLiteral("IN1"), program()->visibleButtons()[0]->text());
    EXPECT_EQ(0, offsets.last().at(0).toInt());
}

TEST_F(BusRows, APressWritesOnceAndTheButtonWaitsForTheSwitcher)
{
    open(qmxProductWendra2, 800);
    SwitcherControlButton* in3 = find(preview(), "IN3");
    ASSERT_TRUE(in3);
    ASSERT_EQ(SwitcherControlButton::Clear, in3->shownColor());

    click(in3);
    const auto w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("SetInt", w[0].method);
    EXPECT_EQ(C("pvip"), w[0].code);
    EXPECT_EQ("3", w[0].argument);
    // Not lit by the press.
    EXPECT_EQ(SwitcherControlButton::Clear, in3->shownColor());
    settle();
    EXPECT_EQ(SwitcherControlButton::Green, in3->shownColor());
    EXPECT_EQ(SwitcherControlButton::Clear, find(program(), "IN3")->shownColor());

    // CUT by another client swaps the rows' colours.
    const std::int64_t oldProgram = device().getInt("me/0", C("pgip"));
    device().performCut(0);
    settle();
    EXPECT_EQ(SwitcherControlButton::Red, find(program(), "IN3")->shownColor());
    EXPECT_EQ(SwitcherControlButton::Green,
              find(preview(), QStringLiteral("IN%1").arg(oldProgram))->shownColor());

    // Preview live turns the preview button red.
    device().set("me/0", C("pvip"), qmxsim::Value::ofInt(5));
    device().performAutoTransition(0);
    advance(2);
    EXPECT_EQ(SwitcherControlButton::Red, find(preview(), "IN5")->shownColor());
}

TEST_F(BusRows, AButtonWithoutSourceWritesNothing)
{
    open(qmxProductWendra2, 800);
    // The M/E program button of a one-block switcher has no source: disabled, not drawn.
    SwitcherControlButton* me = program()->button(12);
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->isEnabled());
    EXPECT_TRUE(me->isPhantom());
    me->setEnabled(true);
    click(me);
    EXPECT_TRUE(writes().empty());
}

TEST_F(BusRows, FailedReadsLeaveTheRowsAsTheyWere)
{
    open(qmxProductWendra2, 800);
    SwitcherControlButton* in1 = find(program(), "IN1");
    ASSERT_TRUE(in1);
    ASSERT_EQ(SwitcherControlButton::Red, in1->shownColor());

    // A failed colour read keeps the colours (the report itself gets through).
    sim().injectFault("me/0", "GetFlag", E_FAIL, -1, C("pvlv"));
    device().set("me/0", C("pgip"), qmxsim::Value::ofInt(2));
    settle();
    EXPECT_EQ(SwitcherControlButton::Red, in1->shownColor());
    EXPECT_EQ(SwitcherControlButton::Clear, find(program(), "IN2")->shownColor());
    sim().clearFaults();

    // A failed product query maps nothing: the rows keep their last mapping.
    QSignalSpy mappings(view->models()[0], &InputBusModel::buttonMappingsChanged);
    sim().injectFault("switcher/productid", "GetProductId", E_FAIL);
    view->onGlobalKeyPressed(BusSelectionView::kShiftKey);
    EXPECT_EQ(0, mappings.count());
    EXPECT_EQ(QStringLiteral("COLOR\n1"), program()->button(11)->text());
    sim().clearFaults();

    // An input whose port type cannot be read is left off the rows.
    sim().injectFault("input/4", "GetInt", E_FAIL, -1, C("prtp"));
    InputBusModel model(switcher.get(), 0, true);
    model.setButtonLayout(2, 13);
    ASSERT_TRUE(model.recordForButton(3));
    EXPECT_EQ(5, model.recordForButton(3)->id);
}

TEST_F(BusRows, NamesFollowTheSwitcher)
{
    open(qmxProductWendra2, 800);
    device().set("input/3", C("shnm"), qmxsim::Value::ofString(u"CAM3"));
    settle();
    EXPECT_TRUE(find(program(), "CAM3"));
    EXPECT_TRUE(find(preview(), "CAM3"));
    EXPECT_FALSE(find(program(), "IN3"));
}

// An '&' in a name is part of the name: the button shows it as typed, and
// Alt with the letter after it presses nothing.
TEST_F(BusRows, NamesWithAnAmpersandShowAsTypedAndMakeNoShortcut)
{
    open(qmxProductWendra2, 800);
    QApplication::setActiveWindow(view.get());
    SwitcherControlButton* onProgram = find(program(), "IN3");
    SwitcherControlButton* onPreview = find(preview(), "IN3");
    ASSERT_TRUE(onProgram && onPreview);
    for (const char16_t* name : {u"A&B", u"&1", u"R&&D", u"C&"}) {
        const QString typed = QString::fromUtf16(name);
        device().set("input/3", C("shnm"), qmxsim::Value::ofString(name));
        settle();
        for (SwitcherControlButton* b : {onProgram, onPreview}) {
            // What Qt shows of a button's text: its own stripping rule.
            EXPECT_EQ(QAction(b->text()).iconText(), typed) << typed.toStdString();
            EXPECT_TRUE(b->shortcut().isEmpty()) << typed.toStdString();
        }
        const int after = typed.indexOf('&') + 1;
        if (after < typed.size()) {
            sim().clearCallLog();
            QTest::keyClick(view.get(), typed.at(after).toLatin1(), Qt::AltModifier);
            settle();
            EXPECT_TRUE(writes().empty()) << typed.toStdString();
        }
    }
}

TEST_F(BusRows, ABModeSwapsTheRowsWithTheTBarEnd)
{
    open(qmxProductWendra2, 800);
    Settings::instance()->setABMode(true);
    view->onTransitionPositionTopChanged(false);
    settle();
    EXPECT_EQ(QStringLiteral("Preview"), program()->title());
    EXPECT_EQ(QStringLiteral("Program"), preview()->title());
    sim().clearCallLog();
    click(find(program(), "IN4"));
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ(C("pvip"), writes()[0].code);

    // Leaving A/B mode puts program back on top.
    Settings::instance()->setABMode(false);
    EXPECT_EQ(QStringLiteral("Program"), program()->title());
    // Without A/B mode the T-bar end changes nothing.
    view->onTransitionPositionTopChanged(false);
    EXPECT_EQ(QStringLiteral("Program"), program()->title());
}

} // namespace
