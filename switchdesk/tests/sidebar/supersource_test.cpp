// The super source palette against the simulated switcher in manual time:
// the layout presets' geometry, copying box settings (also between boxes
// whose source lists differ), the reset menu, the ranges that follow the
// video mode, and the enabling rules of the art and copy pages.
#include "SidebarSwitcherTest.h"

#include "SidebarButtons.h"
#include "SidebarFragments.h"
#include "SidebarWidgets.h"
#include "StyledControls.h"
#include "SuperSourceModels.h"
#include "SuperSourcePalette.h"

#include <QSignalSpy>
#include <QStackedWidget>

#include <map>
#include <memory>

using namespace pagetest;
using namespace sidebartest;
using qmxsim::Value;

namespace {

struct Call {
    std::string object; // below the super source: "" or "box/<n>"
    std::string method;
    std::string argument;
};
bool operator==(const Call& a, const Call& b)
{
    return a.object == b.object && a.method == b.method && a.argument == b.argument;
}
void PrintTo(const Call& c, std::ostream* os) { *os << c.object << "." << c.method << "(" << c.argument << ")"; }

const std::string kSuperSource = "input/6000/supersource";

// A super source box that answers another source availability mask; all
// else goes to the switcher's own box.
struct MaskedBox : IQMXSwitcherSuperSourceBox {
    COMPtr<IQMXSwitcherSuperSourceBox> inner;
    std::int32_t mask = 0;
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IQMXSwitcherSuperSourceBox) {
            *ppv = this;
            return S_OK;
        }
        return inner->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
#define SD_FORWARD(Name, T, code)                                                                                      \
    HRESULT Get##Name(T* v) override { return inner->Get##Name(v); }                                                   \
    HRESULT Set##Name(T v) override { return inner->Set##Name(v); }
    QMX_SUPER_SOURCE_BOX_PROPERTIES(SD_FORWARD)
    HRESULT ResetCrop() override { return inner->ResetCrop(); }
    HRESULT GetInputAvailabilityMask(std::int32_t* m) override
    {
        *m = mask;
        return S_OK;
    }
    HRESULT AddCallback(IQMXSwitcherSuperSourceBoxCallback* c) override { return inner->AddCallback(c); }
    HRESULT RemoveCallback(IQMXSwitcherSuperSourceBoxCallback* c) override { return inner->RemoveCallback(c); }
};

struct MaskedBoxIterator : IQMXSwitcherSuperSourceBoxIterator {
    std::vector<MaskedBox*> boxes;
    std::size_t next = 0;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Next(IQMXSwitcherSuperSourceBox** box) override
    {
        if (next >= boxes.size()) {
            *box = nullptr;
            return S_FALSE;
        }
        *box = boxes[next++];
        return S_OK;
    }
};

// The super source, handing out the masked boxes.
struct MaskedSuperSource : IQMXSwitcherInputSuperSource {
    COMPtr<IQMXSwitcherInputSuperSource> inner;
    MaskedBoxIterator iterator;
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IQMXSwitcherInputSuperSource) {
            *ppv = this;
            return S_OK;
        }
        return inner->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    QMX_SUPER_SOURCE_PROPERTIES(SD_FORWARD)
#undef SD_FORWARD
    HRESULT GetFillInputAvailabilityMask(std::int32_t* m) override { return inner->GetFillInputAvailabilityMask(m); }
    HRESULT GetCutInputAvailabilityMask(std::int32_t* m) override { return inner->GetCutInputAvailabilityMask(m); }
    HRESULT CreateIterator(REFIID iid, void** out) override
    {
        if (iid != IID_IQMXSwitcherSuperSourceBoxIterator)
            return E_NOINTERFACE;
        iterator.next = 0;
        *out = &iterator;
        return S_OK;
    }
    HRESULT AddCallback(IQMXSwitcherInputSuperSourceCallback* c) override { return inner->AddCallback(c); }
    HRESULT RemoveCallback(IQMXSwitcherInputSuperSourceCallback* c) override { return inner->RemoveCallback(c); }
};

class SuperSourceTest : public SidebarSwitcherTest {
protected:
    void releaseWidgets() override
    {
        palette.reset();
        model.reset();
    }

    COMPtr<IQMXSwitcherInputSuperSource> superSource()
    {
        COMPtr<IQMXSwitcherInputIterator> it;
        EXPECT_GE(switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()), 0);
        COMPtr<IQMXSwitcherInput> input;
        EXPECT_GE(it->GetById(6000, input.releaseAndGetAddressOf()), 0);
        COMPtr<IQMXSwitcherInputSuperSource> ss;
        EXPECT_GE(input->QueryInterface(IID_IQMXSwitcherInputSuperSource, ss.releaseAndGetVoidAddressOf()), 0);
        return ss;
    }

    // boxes: the number of boxes; masks (optional): each box's source mask,
    // served through stand-in boxes.
    void build(int boxes = 4, const std::vector<std::int32_t>& masks = {}, const std::string& more = {})
    {
        connectTo(scenarioJson(C("a4k3"), 0,
                               "\"superSourceBoxes\": " + std::to_string(boxes) + (more.empty() ? "" : ", " + more)));
        COMPtr<IQMXSwitcherInputSuperSource> ss = superSource();
        IQMXSwitcherInputSuperSource* used = ss.get();
        if (!masks.empty()) {
            masked.inner = ss;
            COMPtr<IQMXSwitcherSuperSourceBoxIterator> it;
            ASSERT_GE(ss->CreateIterator(IID_IQMXSwitcherSuperSourceBoxIterator, it.releaseAndGetVoidAddressOf()), 0);
            for (std::int32_t mask : masks) {
                auto b = std::make_unique<MaskedBox>();
                ASSERT_EQ(S_OK, it->Next(b->inner.releaseAndGetAddressOf()));
                b->mask = mask;
                masked.iterator.boxes.push_back(b.get());
                maskedBoxes.push_back(std::move(b));
            }
            used = &masked;
        }
        model = std::make_unique<SidebarModelSuperSource>(switcher.get(), used, nullptr);
        palette = std::make_unique<SidebarWidgetSuperSource>();
        palette->connectToModel(model.get());
        model->flush();
        palette->show();
        settle();
        sim().clearCallLog();
    }

    std::vector<Call> calls() const
    {
        std::vector<Call> out;
        for (const auto& r : sim().callLog()) {
            // Writes, and the crop reset (which writes without the name).
            if (r.method.rfind("Set", 0) != 0 && r.method != "ResetCrop")
                continue;
            std::string object = r.path;
            if (object.rfind(kSuperSource, 0) == 0)
                object = object.substr(std::min(object.size(), kSuperSource.size() + 1));
            out.push_back({object, r.method, r.argument});
        }
        return out;
    }

    std::string box(int i) const { return "box/" + std::to_string(i); }
    void setBox(int i, const char* c, const Value& v)
    {
        ASSERT_GE(device().set(kSuperSource + "/" + box(i), fourCC(c), v), 0) << c;
        settle();
    }
    void setSuperSource(const char* c, const Value& v)
    {
        ASSERT_GE(device().set(kSuperSource, fourCC(c), v), 0) << c;
        settle();
    }

    MaskedSuperSource masked;
    std::vector<std::unique_ptr<MaskedBox>> maskedBoxes;
    std::unique_ptr<SidebarModelSuperSource> model;
    std::unique_ptr<SidebarWidgetSuperSource> palette;
};

// The preset's nine values of each of the four boxes, in order.
std::vector<Call> presetCalls(int preset, SuperSourceAspect aspect)
{
    SuperSourceBox g[4];
    superSourceLayoutPresetGeometry(preset, aspect, g);
    std::vector<Call> out;
    for (int k = 0; k < 4; ++k) {
        const std::string b = "box/" + std::to_string(k);
        auto f = [](std::int32_t v) { return argText(superSourceFixedToDouble(v)); };
        out.push_back({b, "SetEnabled", g[k].enabled ? "1" : "0"});
        out.push_back({b, "SetPositionX", f(g[k].x)});
        out.push_back({b, "SetPositionY", f(g[k].y)});
        out.push_back({b, "SetSize", f(g[k].size)});
        out.push_back({b, "SetCropped", g[k].cropped ? "1" : "0"});
        out.push_back({b, "SetCropLeft", f(g[k].cropLeft)});
        out.push_back({b, "SetCropTop", f(g[k].cropTop)});
        out.push_back({b, "SetCropRight", f(g[k].cropRight)});
        out.push_back({b, "SetCropBottom", f(g[k].cropBottom)});
    }
    return out;
}

} // namespace

// Each layout button sends its preset's geometry for the switcher's aspect,
// box by box; the buttons go clockwise from the top left.
TEST_F(SuperSourceTest, LayoutButtonsSendThePresetGeometryForTheAspect)
{
    build();
    const QList<SidebarWidgetPixmapButton*> buttons = palette->presetsPage()->layoutButtons();
    ASSERT_EQ(4, buttons.size());
    EXPECT_EQ(QPoint(37, 34), buttons[0]->pos());
    EXPECT_EQ(QPoint(138, 34), buttons[1]->pos());
    EXPECT_EQ(QPoint(138, 101), buttons[2]->pos());
    EXPECT_EQ(QPoint(37, 101), buttons[3]->pos());
    for (int k = 0; k < 4; ++k) {
        sim().clearCallLog();
        Q_EMIT buttons[k]->pressed();
        settle();
        EXPECT_EQ(presetCalls(k, {16, 9}), calls()) << "button " << k;
    }
    // Preset 0 at 16:9: four boxes of 5/12 in the quadrants.
    SuperSourceBox g[4];
    superSourceLayoutPresetGeometry(0, {16, 9}, g);
    EXPECT_NEAR(5.0 / 12, superSourceFixedToDouble(g[0].size), 1e-6);
    EXPECT_NEAR(-7.58, superSourceFixedToDouble(g[0].x), 0.01);

    ASSERT_GE(switcher->SetVideoMode(qmxVideoModePAL), 0);
    settle();
    sim().clearCallLog();
    model->userChangedLayoutPreset(1);
    EXPECT_EQ(presetCalls(1, {4, 3}), calls());

    // An index outside the presets disables the four boxes at size 1.0.
    sim().clearCallLog();
    model->userChangedLayoutPreset(4);
    const std::vector<Call> off = presetCalls(4, {4, 3});
    EXPECT_EQ(off, calls());
    EXPECT_EQ((Call{"box/3", "SetSize", argText(1.0)}), off[9 * 3 + 3]);
}

TEST_F(SuperSourceTest, LayoutPresetNeedsExactlyFourBoxes)
{
    for (int boxes : {3, 2}) {
        build(boxes);
        model->userChangedLayoutPreset(0);
        EXPECT_TRUE(calls().empty()) << boxes << " boxes";
        palette.reset();
        model.reset();
    }
}

// Copy replays the six box settings into the chosen boxes only, and the
// temporary wiring is gone afterwards.
TEST_F(SuperSourceTest, CopySendsTheSixSettingsToTheChosenBoxesOnly)
{
    build();
    const QMXSwitcherInputId input = model->boxes()[0]->sourceModel()->inputAt(3);
    setBox(0, "ipsC", Value::ofInt(input));
    setBox(0, "psxC", Value::ofFloat(-3.5));
    setBox(0, "sizC", Value::ofFloat(0.25));
    setBox(0, "crpC", Value::ofInt(1));
    setBox(0, "cplC", Value::ofFloat(2.0));
    sim().clearCallLog();

    model->userCopyBoxSettings(0, {1, 2, 7, -1});
    // Each setting in turn, to box 2 and then box 3.
    std::vector<Call> expected;
    const std::vector<std::vector<std::pair<const char*, std::string>>> settings = {
        {{"SetEnabled", "1"}},
        {{"SetInputSource", std::to_string(input)}},
        {{"SetPositionX", argText(-3.5)}, {"SetPositionY", argText(4.5)}},
        {{"SetSize", argText(0.25)}},
        {{"SetCropped", "1"}},
        {{"SetCropLeft", argText(2.0)},
         {"SetCropTop", argText(0.0)},
         {"SetCropRight", argText(0.0)},
         {"SetCropBottom", argText(0.0)}},
    };
    for (const auto& setting : settings)
        for (const char* b : {"box/1", "box/2"})
            for (const auto& call : setting)
                expected.push_back({b, call.first, call.second});
    EXPECT_EQ(expected, calls());
    settle();

    // Afterwards a change on box 1 reaches no other box.
    sim().clearCallLog();
    setBox(0, "sizC", Value::ofFloat(0.75));
    model->boxes()[0]->flush();
    settle();
    EXPECT_TRUE(calls().empty());

    // Out of range: nothing.
    model->userCopyBoxSettings(9, {0, 1});
    EXPECT_TRUE(calls().empty());
}

// Boxes whose source lists differ: the copy carries the input itself, and a
// box that cannot take it keeps its own (never another input, never -1).
TEST_F(SuperSourceTest, CopyBetweenBoxesWithDifferentSourceListsGoesByInput)
{
    const std::int32_t wide = qmxAvailabilitySuperSourceBox;
    const std::int32_t narrow = qmxAvailabilitySuperSourceBox | qmxAvailabilityKeySourcesCut; // cameras and players
    build(4, {wide, narrow, wide, narrow});
    InputSourceModel* a = model->boxes()[0]->sourceModel();
    InputSourceModel* b = model->boxes()[1]->sourceModel();
    ASSERT_LT(b->count(), a->count());
    // Camera 1 sits at different places in the two lists.
    int inA = -1, inB = -1;
    for (int i = 0; i < a->count(); ++i)
        inA = a->inputAt(i) == 1 && inA < 0 ? i : inA;
    for (int i = 0; i < b->count(); ++i)
        inB = b->inputAt(i) == 1 && inB < 0 ? i : inB;
    ASSERT_GE(inA, 0);
    ASSERT_GE(inB, 0);
    ASSERT_NE(inA, inB);

    setBox(0, "ipsC", Value::ofInt(1));
    setBox(1, "ipsC", Value::ofInt(2));
    sim().clearCallLog();
    model->userCopyBoxSettings(0, {1, 2});
    std::vector<std::string> sent;
    for (const Call& c : calls())
        if (c.method == "SetInputSource")
            sent.push_back(c.object + "=" + c.argument);
    EXPECT_EQ((std::vector<std::string>{"box/1=1", "box/2=1"}), sent);
    settle();
    EXPECT_EQ(1, device().getInt(kSuperSource + "/box/1", qmxFourCC("ipsC")));

    // Black is in box 1's list but not in box 2's: box 2 keeps its input and
    // gets the other five settings.
    setBox(1, "ipsC", Value::ofInt(3));
    setBox(0, "ipsC", Value::ofInt(0));
    sim().clearCallLog();
    model->userCopyBoxSettings(0, {1, 2});
    sent.clear();
    int toBox1 = 0;
    for (const Call& c : calls()) {
        if (c.method == "SetInputSource")
            sent.push_back(c.object + "=" + c.argument);
        toBox1 += c.object == "box/1" ? 1 : 0;
    }
    EXPECT_EQ((std::vector<std::string>{"box/2=0"}), sent);
    EXPECT_EQ(9, toBox1); // enabled, position x and y, size, crop enabled and the four crops
    settle();
    EXPECT_EQ(3, device().getInt(kSuperSource + "/box/1", qmxFourCC("ipsC")));
}

// The box's user slots and the reset menu, each exactly its calls.
TEST_F(SuperSourceTest, BoxSlotsAndResetMenuSendTheirCalls)
{
    build();
    SidebarModelSuperSourceBox* b = model->boxes()[1];
    const std::string input = std::to_string(b->sourceModel()->inputAt(2));
    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<Call> expected;
    };
    const std::vector<Row> rows = {
        {"enable", [&] { b->userChangedEnabled(false); }, {{"box/1", "SetEnabled", "0"}}},
        {"source", [&] { b->userChangedSource(2); }, {{"box/1", "SetInputSource", input}}},
        {"source outside the list", [&] { b->userChangedSource(999); }, {}},
        {"position",
         [&] { b->userChangedPosition(1.5, -2.5); },
         {{"box/1", "SetPositionX", argText(1.5)}, {"box/1", "SetPositionY", argText(-2.5)}}},
        {"size", [&] { b->userChangedSize(0.3); }, {{"box/1", "SetSize", argText(0.3)}}},
        {"crop on", [&] { b->userChangedCropEnabled(true); }, {{"box/1", "SetCropped", "1"}}},
        {"crop",
         [&] { b->userChangedCrop(1, 2, 3, 4); },
         {{"box/1", "SetCropLeft", argText(1)},
          {"box/1", "SetCropTop", argText(2)},
          {"box/1", "SetCropRight", argText(3)},
          {"box/1", "SetCropBottom", argText(4)}}},
        {"reset all",
         [&] { b->userReset(SidebarModelSuperSourceBox::ResetAll); },
         {{"box/1", "SetPositionX", argText(0)},
          {"box/1", "SetPositionY", argText(0)},
          {"box/1", "SetSize", argText(0.5)},
          {"box/1", "ResetCrop", ""}}},
        {"reset 5", [&] { b->userReset(5); }, {}},
        {"menu: reset size",
         [&] { Q_EMIT palette->presetsPage()->fragments()[1]->menuButton()->itemClicked(1); },
         {{"box/1", "SetSize", argText(0.5)}}},
    };
    for (const Row& row : rows) {
        sim().clearCallLog();
        row.act();
        EXPECT_EQ(row.expected, calls()) << row.name;
        settle();
    }
}

// The art page's user changes and the super source's own slots.
TEST_F(SuperSourceTest, ArtChangesSendTheirCalls)
{
    build();
    SidebarWidgetSuperSourceArt* art = palette->artPage();
    const std::string fill = std::to_string(model->fillSourceModel()->inputAt(1));
    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<Call> expected;
    };
    const std::vector<Row> rows = {
        {"fill", [&] { Q_EMIT art->keySources()->fillChanged(1); }, {{"", "SetInputFill", fill}}},
        {"foreground", [&] { Q_EMIT art->foregroundButton()->pressed(); }, {{"", "SetArtOption", "frgd"}}},
        {"border colour",
         [&] { model->userChangedBorderColor(90, 0.5, 0.25); },
         {{"", "SetBorderHue", argText(90)},
          {"", "SetBorderSaturation", argText(0.5)},
          {"", "SetBorderLuma", argText(0.25)}}},
        {"outer width",
         [&] { Q_EMIT art->outerWidth()->valueChanged(3); },
         {{"", "SetBorderWidthIn", argText(art->innerWidth()->value())},
          {"", "SetBorderWidthOut", argText(art->outerWidth()->value())}}},
        {"light",
         [&] { model->userChangedBorderLightSource(45, 0.5); },
         {{"", "SetBorderLightSourceDirection", argText(45)}, {"", "SetBorderLightSourceAltitude", argText(0.5)}}},
    };
    for (const Row& row : rows) {
        sim().clearCallLog();
        row.act();
        EXPECT_EQ(row.expected, calls()) << row.name;
        settle();
    }
}

// Inner and outer width go to the switcher together: the one the user did
// not touch goes back as the switcher holds it, not as its two-decimal text.
TEST_F(SuperSourceTest, AnUntouchedBorderWidthKeepsTheSwitchersValue)
{
    build();
    SidebarWidgetSuperSourceArt* art = palette->artPage();
    setSuperSource("wdiC", Value::ofFloat(1.23456));
    setSuperSource("wdoC", Value::ofFloat(2.5));
    sim().clearCallLog();
    typeAndLeave(art->outerWidth()->spinBox(), QStringLiteral("3"));
    std::map<std::string, double> sent;
    for (const Call& call : calls())
        sent[call.method] = std::stod(call.argument);
    ASSERT_EQ(1u, sent.count("SetBorderWidthIn"));
    EXPECT_NEAR(1.23456, sent["SetBorderWidthIn"], 1e-9);
    EXPECT_NEAR(3.0, sent["SetBorderWidthOut"], 1e-9);
}

// Foreground art turns the border off and the key on; "No Bevel" turns the
// bevel controls off; a pre-multiplied key turns the keying off.
TEST_F(SuperSourceTest, ArtPageEnablement)
{
    build();
    SidebarWidgetSuperSourceArt* art = palette->artPage();
    setSuperSource("enbC", Value::ofInt(1));
    setSuperSource("atoC", Value::ofInt(qmxSuperSourceArtBackground));
    setSuperSource("bvlC", Value::ofInt(qmxBevelInOut));
    EXPECT_TRUE(art->backgroundButton()->isChecked());
    EXPECT_TRUE(art->borderBox()->isEnabled());
    EXPECT_TRUE(art->styleCombo()->isEnabled());
    EXPECT_TRUE(art->bevelPosition()->isEnabled());
    EXPECT_TRUE(art->lightSource()->isEnabled());
    EXPECT_FALSE(art->premultipliedBox()->isEnabled());
    EXPECT_FALSE(art->keying()->isEnabled());

    setSuperSource("bvlC", Value::ofInt(qmxBevelNone));
    EXPECT_EQ(QStringLiteral("No Bevel"), art->styleCombo()->currentText());
    EXPECT_TRUE(art->outerWidth()->isEnabled());
    EXPECT_TRUE(art->colour()->isEnabled());
    EXPECT_FALSE(art->bevelPosition()->isEnabled());
    EXPECT_FALSE(art->bevelSoften()->isEnabled());
    EXPECT_FALSE(art->lightSource()->isEnabled());
    EXPECT_FALSE(art->lightSourceLabel()->isEnabled());

    setSuperSource("atoC", Value::ofInt(qmxSuperSourceArtForeground));
    EXPECT_TRUE(art->foregroundButton()->isChecked());
    EXPECT_FALSE(art->borderBox()->isEnabled());
    for (QWidget* w : {static_cast<QWidget*>(art->styleCombo()), static_cast<QWidget*>(art->colour()),
                       static_cast<QWidget*>(art->outerWidth()), static_cast<QWidget*>(art->innerSoften())})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(art->premultipliedBox()->isEnabled());
    EXPECT_TRUE(art->keying()->isEnabled());
    EXPECT_TRUE(art->keySources()->cutBox()->isEnabled());

    setSuperSource("shpC", Value::ofInt(1));
    EXPECT_TRUE(art->premultipliedBox()->isChecked());
    EXPECT_FALSE(art->keying()->isEnabled());
}

// "Copy" needs a destination other than the source; "To All Boxes" checks
// every box and a single uncheck clears it alone.
TEST_F(SuperSourceTest, CopyPageEnablementAndToAllBoxes)
{
    build();
    SidebarWidgetSuperSourceCopy* copy = palette->copyPage();
    ASSERT_EQ(4, copy->toBoxes().size());
    EXPECT_TRUE(copy->fromButtons()[0]->isChecked());
    QSignalSpy requests(copy, &SidebarWidgetSuperSourceCopy::copyBoxSettingsRequest);

    copy->toBoxes()[0]->setChecked(true);
    EXPECT_FALSE(copy->copyButton()->isEnabled());
    copy->toAllBox()->setChecked(true);
    for (auto* b : copy->toBoxes())
        EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(copy->copyButton()->isEnabled());
    copy->copyButton()->click();
    ASSERT_EQ(1, requests.size());
    EXPECT_EQ(0, requests[0][0].toInt());
    EXPECT_EQ((QSet<int>{1, 2, 3}), requests[0][1].value<QSet<int>>());

    copy->toBoxes()[2]->setChecked(false);
    EXPECT_FALSE(copy->toAllBox()->isChecked());
    EXPECT_TRUE(copy->toBoxes()[1]->isChecked());
    EXPECT_TRUE(copy->toBoxes()[3]->isChecked());
    copy->toBoxes()[2]->setChecked(true);
    EXPECT_FALSE(copy->toAllBox()->isChecked()); // checking the last box does not check "To All Boxes"

    // The copy from the page reaches the switcher.
    requests.clear();
    sim().clearCallLog();
    copy->copyButton()->click();
    EXPECT_FALSE(calls().empty());
    for (const Call& c : calls())
        EXPECT_NE("box/0", c.object);
}

// Box selector, box enabling, and the ranges that follow the video mode.
TEST_F(SuperSourceTest, BoxFragmentsSelectorsEnablingAndRanges)
{
    build();
    SidebarWidgetSuperSourceBoxPresets* presets = palette->presetsPage();
    ASSERT_EQ(4, presets->fragments().size());
    SidebarWidgetSuperSourceBoxFragment* f1 = presets->fragments()[1];
    EXPECT_EQ(QStringLiteral("Box 2"), f1->boxSelector()->itemText(1));
    presets->fragments()[0]->boxSelector()->activated(1);
    EXPECT_EQ(1, presets->activeBox());
    for (auto* f : presets->fragments())
        EXPECT_EQ(1, f->boxSelector()->currentIndex());

    // Values from the switcher.
    EXPECT_DOUBLE_EQ(8.0, f1->position()->xBox()->value());
    EXPECT_DOUBLE_EQ(0.5, f1->sizeBox()->value());
    EXPECT_EQ(f1->sourceCombo()->currentText(), QStringLiteral("Camera 2"));
    setBox(1, "enbC", Value::ofInt(0));
    EXPECT_FALSE(f1->enableBox()->isChecked());
    EXPECT_FALSE(f1->sourceCombo()->isEnabled());
    EXPECT_FALSE(f1->cropFragment()->isEnabled());
    setBox(1, "enbC", Value::ofInt(1));
    setBox(1, "crpC", Value::ofInt(1));
    EXPECT_TRUE(f1->cropFragment()->isEnabled());

    EXPECT_DOUBLE_EQ(48.0, f1->position()->xBox()->maximum());
    EXPECT_DOUBLE_EQ(16.0, palette->artPage()->outerWidth()->spinBox()->maximum());
    ASSERT_GE(switcher->SetVideoMode(qmxVideoModeNTSC), 0);
    settle();
    EXPECT_DOUBLE_EQ(12.0, f1->position()->xBox()->maximum());
    EXPECT_DOUBLE_EQ(-9.0, f1->position()->yBox()->minimum());
    EXPECT_DOUBLE_EQ(4.0, palette->artPage()->outerWidth()->spinBox()->maximum());
    ASSERT_GE(switcher->SetVideoMode(qmxVideoMode1080i50), 0);
    settle();
    EXPECT_DOUBLE_EQ(48.0, f1->position()->xBox()->maximum());
}

// A position set in HD lies outside the 4:3 range: through a round trip
// over 4:3, and a look at another box, the field keeps showing what the
// switcher holds, and nothing is written but the user's own change.
// A typed size or position is one change (a position writes X and Y),
// however editing finishes; the shown value typed again is none.
TEST_F(SuperSourceTest, ATypedBoxValueIsSentOnce)
{
    build();
    SidebarWidgetSuperSourceBoxFragment* f = palette->presetsPage()->fragments()[0];
    struct Case {
        SidebarWidgetSpinBox* box;
        const char* typed; // nullptr: the shown value
        std::vector<std::string> methods;
    };
    // clang-format off
    const Case cases[] = {
        {f->sizeBox(),         "0.25",  {"SetSize"}},
        {f->sizeBox(),         nullptr, {}},
        {f->position()->xBox(), "-4",   {"SetPositionX", "SetPositionY"}},
        {f->position()->xBox(), nullptr, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "(shown)");
        settle();
        sim().clearCallLog();
        typeAndLeave(c.box, c.typed ? QString::fromLatin1(c.typed) : c.box->cleanText());
        std::vector<std::string> methods;
        for (const Call& call : calls())
            methods.push_back(call.method);
        EXPECT_EQ(c.methods, methods);
    }
}

TEST_F(SuperSourceTest, ABoxPositionOutsideThe43RangeSurvivesAModeRoundTrip)
{
    build();
    SidebarWidgetSuperSourceBoxPresets* presets = palette->presetsPage();
    SidebarWidgetSpinBox* x = presets->fragments()[0]->position()->xBox();
    x->userSetValue(30);
    settle();
    ASSERT_DOUBLE_EQ(30, device().getFloat(kSuperSource + "/" + box(0), fourCC("psxC")));
    for (QMXSwitcherVideoMode mode : {qmxVideoModePAL, qmxVideoMode1080i50}) {
        sim().clearCallLog();
        ASSERT_GE(switcher->SetVideoMode(mode), 0);
        sim().clearCallLog();
        settle();
        presets->setActiveBox(1);
        presets->setActiveBox(0);
        // Leaving the field hands on what it shows.
        Q_EMIT static_cast<QAbstractSpinBox*>(x)->editingFinished();
        settle();
        EXPECT_DOUBLE_EQ(30, x->value());
        EXPECT_DOUBLE_EQ(30, device().getFloat(kSuperSource + "/" + box(0), fourCC("psxC")));
    }
    // The range offered is still the mode's own.
    EXPECT_DOUBLE_EQ(48, x->offeredMaximum());
}

TEST_F(SuperSourceTest, TabsSizeThePaletteAndDrawTheirLines)
{
    build();
    EXPECT_EQ(304, palette->width());
    EXPECT_EQ(27 + 519 + 31, palette->height());
    EXPECT_EQ(2, palette->border()->lines().size());
    palette->tabs()->setCurrent(1);
    Q_EMIT palette->tabs()->currentChanged(1);
    EXPECT_EQ(27 + 875 + 31, palette->height());
    EXPECT_EQ(2, palette->border()->lines().size());
    Q_EMIT palette->tabs()->currentChanged(2);
    EXPECT_EQ(27 + 220 + 31, palette->height());
    EXPECT_TRUE(palette->border()->lines().isEmpty());
}

TEST_F(SuperSourceTest, Screenshots)
{
    build();
    const QString dir = screenshotDir();
    setSuperSource("enbC", Value::ofInt(1));
    setSuperSource("bvlC", Value::ofInt(qmxBevelInOut));
    for (int tab = 0; tab < 3; ++tab) {
        Q_EMIT palette->tabs()->currentChanged(tab);
        settle();
        const char* names[3] = {"presets", "art", "copy"};
        EXPECT_TRUE(palette->grab().save(dir + "/supersource_" + names[tab] + ".png"));
    }
}
