// Every palette of the sidebar, opened on the simulated switcher, against
// what the switcher holds: values at the edges of their ranges (and beyond
// the narrower ranges of other modes) stay shown as the switcher holds them
// through video-mode round trips over every mode family and a change of
// switcher model, and no range change writes anything.
#include "SidebarSwitcherTest.h"

#include "DskPalette.h"
#include "FakeCapture.h"
#include "InputSourceModel.h"
#include "KeyModels.h"
#include "KeyPalette.h"
#include "KeyWidgets.h"
#include "SidebarContainer.h"
#include "SidebarFragments.h"
#include "SidebarModel.h"
#include "SuperSourcePalette.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <set>

using namespace pagetest;
using namespace sidebartest;
using qmxsim::Value;

namespace {

const std::string kSuperSource = "input/6000/supersource";
const std::string kKey = "me/0/key/0";

// A value another client leaves on the switcher: near an edge of its full
// range, or past the edge of the 4:3 range.
struct Edge {
    std::string path;
    const char* code;
    double value;
};

// clang-format off
const Edge kEdges[] = {
    {kSuperSource + "/box/0", "psxC",  47.5}, {kSuperSource + "/box/0", "psyC", -26.5},
    {kSuperSource + "/box/0", "cplC",  31.5}, {kSuperSource + "/box/0", "cptC",  17.5},
    {kSuperSource + "/box/1", "psxC", -48},   {kSuperSource + "/box/1", "psyC",  27},
    {kSuperSource + "/box/1", "cprC",  32},   {kSuperSource + "/box/1", "cpbC",  18},
    {kSuperSource + "/box/2", "psxC",  11.99}, {kSuperSource + "/box/2", "psyC", -8.99},
    {kSuperSource + "/box/2", "cplC",  7.99}, {kSuperSource + "/box/2", "cptC",  5.99},
    {kSuperSource + "/box/3", "psxC",  30},   {kSuperSource + "/box/3", "psyC",  0},
    {kSuperSource,            "wdoC",  15.5}, {kSuperSource,            "wdiC",  3.99},
    {kKey,                    "mklC", -15.5}, {kKey,                    "mkrC",  16},
    {kKey,                    "mktC",  8.75}, {kKey,                    "mkbC", -3},
    {kKey + "/dve",           "bwoC",  16},   {kKey + "/dve",           "bwiC",  3.5},
    {kKey + "/dve",           "mrtC",  51.5}, {kKey + "/dve",           "mtpC",  37.5},
    {"dsk/0",                 "mklC", -16},   {"dsk/0",                 "mktC",  9},
    {"dsk/1",                 "mkrC",  3.99}, {"dsk/1",                 "mkbC", -2.99},
};
// clang-format on

// One field whose range follows the video mode, and the value it stands for.
struct RangedField {
    std::string path;
    const char* code;
    std::function<double()> shown;
    SidebarWidgetSpinBox* box;
};

// Every field a user can read in the palette, in creation order; two
// palettes built alike on the same switcher state list the same.
QStringList shownFields(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        QString v;
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(w))
            v = spin->text();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            v = combo->currentText();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            v = button->isCheckable() ? (button->isChecked() ? "on" : "off") : QString();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            v = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ? QString() : edit->text();
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            v = QString::number(slider->value());
        if (!v.isNull())
            out << QString("%1 %2: %3").arg(out.size()).arg(w->metaObject()->className(), v);
    }
    return out;
}

class PaletteValuesTest : public SidebarSwitcherTest {
protected:
    void releaseWidgets() override { live.reset(); }

    // A sidebar on the switcher with every palette open.
    std::unique_ptr<SidebarContainer> openSidebar()
    {
        auto sidebar = std::make_unique<SidebarContainer>(&capture, nullptr);
        openEveryPalette(*sidebar);
        return sidebar;
    }

    // The sidebar on the switcher, with every palette opened.
    void openEveryPalette(SidebarContainer& sidebar)
    {
        sidebar.setSwitcher(switcher.get());
        // The switcher page tells the sidebar which block it shows.
        sidebar.model()->setActiveMEBlocks({0});
        settle();
        for (SidebarModelItem* item : sidebar.model()->items())
            QMetaObject::invokeMethod(item, "onHeaderPressed");
        settle();
    }

    template <typename Palette>
    static Palette* palette(SidebarContainer& sidebar, const char* title)
    {
        for (SidebarModelItem* item : sidebar.model()->items())
            if (item->header()->title() == QLatin1String(title))
                return qobject_cast<Palette*>(item->palette()->widget());
        return nullptr;
    }

    // Every object the palettes show, from the reads of a sidebar opened
    // afresh.
    std::set<std::string> shownObjects()
    {
        sim().clearCallLog();
        std::unique_ptr<SidebarContainer> fresh = openSidebar();
        std::set<std::string> paths;
        for (const qmxsim::CallRecord& r : sim().callLog())
            paths.insert(r.path);
        return paths;
    }

    // From now on every write to those objects is refused, or kept as it was
    // with no report.
    static void takeNothing(const std::set<std::string>& paths, HRESULT answer)
    {
        for (const std::string& path : paths)
            for (const char* method : {"Set*", "Reset*"})
                sim().injectFault(path, method, answer);
    }

    // The user's change made while those objects take nothing: when it
    // wrote, the palette must show again what it showed (each write once,
    // when `once`). False when it wrote nothing.
    static bool changeNotTaken(QWidget* root, const std::set<std::string>& paths, HRESULT answer,
                               const std::function<void()>& change, const std::string& what, bool once)
    {
        const QStringList before = shownFields(root);
        takeNothing(paths, answer);
        sim().clearCallLog();
        change();
        settle();
        const std::vector<qmxsim::CallRecord> tried = writes();
        sim().clearFaults();
        if (tried.empty())
            return false;
        SCOPED_TRACE(what + " writing " + tried.front().path + " " + tried.front().method +
                     (answer == E_FAIL ? ", refused" : ", kept"));
        EXPECT_EQ(shownFields(root), before);
        std::set<std::string> written;
        for (const qmxsim::CallRecord& r : tried)
            EXPECT_TRUE(written.insert(r.path + " " + r.method).second || !once) << r.path << " " << r.method;
        return true;
    }

    void connectAndOpen(std::uint32_t product)
    {
        if (live)
            live->setSwitcher(nullptr);
        connectTo(scenarioJson(product, 0, "\"keysPerBlock\": 2, \"downstreamKeys\": 2"));
        for (const Edge& e : kEdges)
            ASSERT_GE(device().set(e.path, fourCC(e.code), Value::ofFloat(e.value)), 0) << e.path << " " << e.code;
        settle();
        live = openSidebar();
        ranged = rangedFields(*live);
        // Four boxes of six, two border widths, the key's mask, DVE mask and
        // border widths, two downstream masks.
        ASSERT_EQ(ranged.size(), 4u * 6 + 2 + 10 + 8);
        sim().clearCallLog();
    }

    // The fields of the open palettes whose ranges follow the video mode.
    std::vector<RangedField> rangedFields(SidebarContainer& sidebar)
    {
        std::vector<RangedField> out;
        auto* superSource = palette<SidebarWidgetSuperSource>(sidebar, "SuperSource");
        auto* upstream = palette<SidebarWidgetUpstreamKey>(sidebar, "Upstream Key 1");
        auto* downstream = palette<SidebarWidgetDownstreamKeys>(sidebar, "Downstream Keys");
        if (!superSource || !upstream || !downstream)
            return out;
        auto spin = [](QDoubleSpinBox* s) { return [s] { return s->value(); }; };
        auto row = [](SidebarFragmentLabelSliderSpinBox* f) { return [f] { return f->value(); }; };
        // Crop and mask boxes: top, bottom, left, right.
        const char* crop[4] = {"cptC", "cpbC", "cplC", "cprC"};
        const char* mask[4] = {"mktC", "mkbC", "mklC", "mkrC"};
        const char* dveMask[4] = {"mtpC", "mbtC", "mlfC", "mrtC"};
        const QList<SidebarWidgetSuperSourceBoxFragment*> boxes = superSource->presetsPage()->fragments();
        for (int b = 0; b < boxes.size(); ++b) {
            const std::string path = kSuperSource + "/box/" + std::to_string(b);
            out.push_back({path, "psxC", spin(boxes[b]->position()->xBox()), boxes[b]->position()->xBox()});
            out.push_back({path, "psyC", spin(boxes[b]->position()->yBox()), boxes[b]->position()->yBox()});
            for (int i = 0; i < 4; ++i)
                out.push_back(
                    {path, crop[i], spin(boxes[b]->cropFragment()->box(i)), boxes[b]->cropFragment()->box(i)});
        }
        out.push_back({kSuperSource, "wdoC", row(superSource->artPage()->outerWidth()),
                       superSource->artPage()->outerWidth()->spinBox()});
        out.push_back({kSuperSource, "wdiC", row(superSource->artPage()->innerWidth()),
                       superSource->artPage()->innerWidth()->spinBox()});
        auto* luma = static_cast<SidebarWidgetUpstreamKeyWidget*>(upstream->page(0));
        auto* dve = static_cast<SidebarWidgetUpstreamDVEKey*>(upstream->page(3));
        for (int i = 0; i < 4; ++i) {
            out.push_back({kKey, mask[i], spin(luma->mask()->box(i)), luma->mask()->box(i)});
            out.push_back({kKey + "/dve", dveMask[i], spin(dve->mask()->box(i)), dve->mask()->box(i)});
        }
        out.push_back({kKey + "/dve", "bwoC", row(dve->borderRow(0)), dve->borderRow(0)->spinBox()});
        out.push_back({kKey + "/dve", "bwiC", row(dve->borderRow(1)), dve->borderRow(1)->spinBox()});
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 4; ++i)
                out.push_back({"dsk/" + std::to_string(k), mask[i], spin(downstream->keyWidgets()[k]->mask()->box(i)),
                               downstream->keyWidgets()[k]->mask()->box(i)});
        return out;
    }

    // After each step: every ranged field shows the switcher's value, and
    // every palette shows what a palette opened afresh on the same switcher
    // state shows.
    void expectPalettesShowTheSwitcher(const std::string& step)
    {
        SCOPED_TRACE(step);
        for (const RangedField& f : ranged)
            EXPECT_NEAR(f.shown(), device().getFloat(f.path, fourCC(f.code)), 0.005) << f.path << " " << f.code;
        std::unique_ptr<SidebarContainer> fresh = openSidebar();
        const QList<SidebarModelItem*> liveItems = live->model()->items();
        const QList<SidebarModelItem*> freshItems = fresh->model()->items();
        ASSERT_EQ(liveItems.size(), freshItems.size());
        for (int i = 0; i < liveItems.size(); ++i) {
            QWidget* shown = liveItems[i]->palette()->widget();
            QWidget* expected = freshItems[i]->palette()->widget();
            ASSERT_TRUE(shown && expected) << liveItems[i]->header()->title().toStdString();
            EXPECT_EQ(shownFields(shown), shownFields(expected)) << liveItems[i]->header()->title().toStdString();
        }
    }

    // Changes the mode as the switcher's own panel would; the program must
    // answer with no write of its own.
    void roundTrip(const std::vector<QMXSwitcherVideoMode>& modes)
    {
        for (QMXSwitcherVideoMode mode : modes) {
            const std::string name =
                "mode " + std::string{char(mode >> 24), char(mode >> 16), char(mode >> 8), char(mode)};
            ASSERT_GE(switcher->SetVideoMode(mode), 0) << name;
            sim().clearCallLog();
            settle();
            EXPECT_TRUE(writes().empty()) << name << ": " << writes().front().path << " " << writes().front().method;
            expectPalettesShowTheSwitcher(name);
        }
    }

    // Every area changed, the cable pulled and the sidebar given the next
    // switcher (changed again) with its palettes opened; with `lateNotices`
    // the old switcher's notices of the first changes are still queued when
    // the sidebar lets go, and arrive after it took up the next switcher.
    void reconnectChanged(std::uint32_t seed, bool lateNotices)
    {
        connectAndOpen(qmxProductHalden2);
        const char* areas[] = {"me/0/transition",        "me/0/key/0",   "me/0/key/1", "me",   "dsk/",
                               "input/6000/supersource", "mediaplayer/", "input/",     "audio"};
        for (const char* area : areas)
            device().randomizeState(seed++, area);
        if (lateNotices) {
            // Sent by the palettes' wrappers, not yet taken by the palettes.
            sim().drain();
            device().disconnect();
            sim().drain();
        } else {
            settle();
        }
        live->setSwitcher(nullptr);
        ranged.clear();
        if (!lateNotices)
            settle();
        connectTo(scenarioJson(qmxProductHalden2, 0, "\"keysPerBlock\": 2, \"downstreamKeys\": 2"), !lateNotices);
        for (const char* area : areas)
            device().randomizeState(seed++, area);
        if (lateNotices)
            sim().drain();
        else
            settle();
        sim().clearCallLog();
        openEveryPalette(*live);
        EXPECT_TRUE(writes().empty());
        ranged = rangedFields(*live);
        ASSERT_FALSE(ranged.empty());
        expectPalettesShowTheSwitcher("reconnected");
    }

    FakeCapture capture;
    std::unique_ptr<SidebarContainer> live;
    std::vector<RangedField> ranged;
};

} // namespace

TEST_F(PaletteValuesTest, EveryPaletteShowsTheSwitcherThroughModeRoundTripsAndAModelChange)
{
    connectAndOpen(qmxProductHalden2);
    expectPalettesShowTheSwitcher("opened");
    // HD 16:9, SD 4:3 (both), anamorphic SD, 720p, and back.
    roundTrip({qmxVideoModePAL, qmxVideoMode1080i50, qmxVideoModeNTSC, qmxVideoModeNTSCAnamorphic, qmxVideoModePAL,
               qmxVideoMode720p50, qmxVideoMode1080i50});

    // In a 4:3 mode another client (a panel, a macro, a profile being
    // restored) sets values anywhere in the switcher's own ranges.
    roundTrip({qmxVideoModePAL});
    for (const std::string& prefix : {kSuperSource, kKey, std::string("dsk/")})
        device().randomizeState(7, prefix);
    sim().clearCallLog();
    settle();
    EXPECT_TRUE(writes().empty());
    expectPalettesShowTheSwitcher("changed by another client in 4:3");
    roundTrip({qmxVideoMode1080i50});

    // Another model: the palettes are built anew, then UHD joins the trips.
    connectAndOpen(qmxProductLorvic2);
    expectPalettesShowTheSwitcher("other model");
    roundTrip({qmxVideoMode4K25, qmxVideoModePAL, qmxVideoMode4K2997, qmxVideoMode1080p25, qmxVideoMode4K25});
}

// Another client (a panel, a macro, a second program) changes everything a
// palette shows while every palette is open: each one shows what a palette
// opened afresh shows, area by area so that a stale palette is named.
TEST_F(PaletteValuesTest, EveryOpenPaletteFollowsChangesMadeElsewhere)
{
    connectAndOpen(qmxProductHalden2);
    const char* areas[] = {"me/0/transition",        "me/0/key/0",   "me/0/key/1", "me",   "dsk/",
                           "input/6000/supersource", "mediaplayer/", "input/",     "audio"};
    std::uint32_t seed = 11;
    for (const char* area : areas) {
        // New input names reach the palettes once their quiet period ends.
        std::vector<std::unique_ptr<QSignalSpy>> names;
        for (SidebarModelItem* item : live->model()->items())
            for (QObject* holder : {static_cast<QObject*>(item), static_cast<QObject*>(item->palette()->widget())})
                for (InputSourceModel* m : holder->findChildren<InputSourceModel*>())
                    names.push_back(std::make_unique<QSignalSpy>(m, &InputSourceModel::inputsChanged));
        ASSERT_FALSE(names.empty());
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
        sim().clearCallLog();
        settle();
        if (std::string(area) == "input/") {
            for (auto& spy : names)
                EXPECT_TRUE(spy->count() > 0 || spy->wait(5000)) << area;
        }
        EXPECT_TRUE(writes().empty()) << area;
        expectPalettesShowTheSwitcher(std::string("changed elsewhere: ") + area);
    }
}

// The switcher goes and comes back changed (a restart, another program's
// profile restored meanwhile): the same sidebar, its palettes opened again,
// shows the new state in every palette, not what it showed before, and the
// reconnection writes nothing.
TEST_F(PaletteValuesTest, EveryPaletteShowsTheNewSwitcherAfterAReconnect) { reconnectChanged(41, false); }

// The switcher's notices of changes made just before the cable was pulled
// are still on their way when the sidebar lets go of it, and arrive only
// once it has taken up the next switcher (changed meanwhile): every palette
// shows the new switcher, not the late news of the old one.
TEST_F(PaletteValuesTest, NoticesOfTheLastSwitcherArrivingAfterTheReconnectShowNowhere) { reconnectChanged(61, true); }

// In a 4:3 mode the boxes, masks and widths placed in HD lie beyond the
// ranges offered, and their fields widen to show them. A number the user
// types between the offered range and that value reaches the switcher
// clamped to the range, in every such field of every palette.
TEST_F(PaletteValuesTest, ATypedValueBeyondTheOfferedRangeReachesTheSwitcherClamped)
{
    connectAndOpen(qmxProductHalden2);
    ASSERT_GE(switcher->SetVideoMode(qmxVideoModePAL), 0);
    settle();
    int beyond = 0;
    for (const RangedField& f : ranged) {
        SidebarWidgetSpinBox* box = f.box;
        ASSERT_TRUE(box);
        const double held = box->value(), lo = box->offeredMinimum(), hi = box->offeredMaximum();
        if ((held >= lo && held <= hi) || !box->isEnabled())
            continue;
        ++beyond;
        const double end = held > hi ? hi : lo;
        const QString typed = QString::number((end + held) / 2, 'f', box->decimals());
        sim().clearCallLog();
        typeAndLeave(box, typed);
        settle();
        EXPECT_FALSE(writes().empty()) << f.path << " " << f.code << " typed " << typed.toStdString();
        EXPECT_GE(box->value(), lo) << f.path << " " << f.code << " typed " << typed.toStdString();
        EXPECT_LE(box->value(), hi) << f.path << " " << f.code << " typed " << typed.toStdString();
        EXPECT_NEAR(f.shown(), device().getFloat(f.path, fourCC(f.code)), 0.005) << f.path << " " << f.code;
    }
    EXPECT_GE(beyond, 4);
}

namespace {

// A user's change of one control to another value it offers, as the user
// would make it; null for what is no control, or a control that only opens
// a menu or leaves the switcher alone.
std::function<void()> changeOf(QWidget* w)
{
    if (auto* box = qobject_cast<SidebarWidgetSpinBox*>(w)) {
        const double lo = box->offeredMinimum(), hi = box->offeredMaximum();
        const double to = box->value() < (lo + hi) / 2 ? hi - (hi - lo) / 4 : lo + (hi - lo) / 4;
        return [box, to] { typeAndLeave(box, QString::number(to, 'f', box->decimals())); };
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->count() < 2)
            return nullptr;
        return [combo] {
            const int to = combo->currentIndex() == 0 ? 1 : 0;
            combo->setCurrentIndex(to);
            Q_EMIT combo->activated(to);
        };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->isChecked() && button->autoExclusive())
            return nullptr;
        return [button] { button->click(); };
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        return [slider] {
            const int lo = slider->minimum(), hi = slider->maximum();
            slider->setValue(slider->value() < (lo + hi) / 2 ? hi - (hi - lo) / 4 : lo + (hi - lo) / 4);
        };
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || edit->isReadOnly())
            return nullptr;
        return [edit] {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, edit->text() == "1" ? "2" : "1");
            QTest::keyClick(edit, Qt::Key_Return);
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(edit, &out);
        };
    }
    return nullptr;
}

} // namespace

// Every control of every open palette changed by the user while the switcher
// does not take what it is sent (each write refused, or kept as it was with
// no report): the palette goes back to what it showed, which is what the
// switcher holds, and nothing is written twice.
TEST_F(PaletteValuesTest, EveryControlShowsTheSwitchersValueAfterAChangeItDidNotTake)
{
    connectAndOpen(qmxProductHalden2);
    SidebarWidgetColourButton::setColourChooser([](const QColor&, QColor* chosen) {
        *chosen = QColor(20, 200, 60);
        return true;
    });
    const std::set<std::string> paths = shownObjects();
    ASSERT_GT(paths.size(), 20u);
    std::unique_ptr<SidebarContainer> fresh = openSidebar();
    const QList<SidebarModelItem*> items = live->model()->items();
    int changed = 0;
    for (int i = 0; i < items.size(); ++i) {
        const std::string title = items[i]->header()->title().toStdString();
        QWidget* root = items[i]->palette()->widget();
        ASSERT_EQ(shownFields(root), shownFields(fresh->model()->items()[i]->palette()->widget())) << title;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            for (HRESULT answer : {E_FAIL, S_FALSE}) {
                const std::function<void()> change = w->isEnabled() ? changeOf(w) : nullptr;
                // A choice of what the palette shows (a page, a box) writes nothing.
                if (change &&
                    changeNotTaken(root, paths, answer, change, title + ", " + w->metaObject()->className(), true))
                    ++changed;
            }
        }
    }
    EXPECT_GT(changed, 200);
    SidebarWidgetColourButton::setColourChooser(nullptr);
}

// The switcher goes away in the middle of a write (the value typed into a
// field is the last thing sent) and comes back: the same sidebar then shows
// what the switcher holds in that field, not the value typed.
TEST_F(PaletteValuesTest, AFieldWrittenAsTheSwitcherWentShowsItsValueOnceItIsBack)
{
    connectAndOpen(qmxProductHalden2);
    auto* superSource = palette<SidebarWidgetSuperSource>(*live, "SuperSource");
    ASSERT_TRUE(superSource);
    SidebarWidgetSpinBox* size = superSource->presetsPage()->fragments()[0]->sizeBox();
    const std::string box = kSuperSource + "/box/0";
    const double held = device().getFloat(box, fourCC("sizC"));
    sim().setCallObserver([](const qmxsim::CallRecord& call) {
        if (call.method == "SetSize")
            sim().device().disconnect();
    });
    typeAndLeave(size, QStringLiteral("0.25"));
    sim().setCallObserver({});
    settle();
    ASSERT_EQ(device().sessionCount(), 0) << "the write did not reach the switcher";
    live->setSwitcher(nullptr);
    settle();
    connectTo(scenarioJson(qmxProductHalden2, 0, "\"keysPerBlock\": 2, \"downstreamKeys\": 2"));
    ASSERT_GE(device().set(box, fourCC("sizC"), Value::ofFloat(held)), 0);
    settle();
    openEveryPalette(*live);
    superSource = palette<SidebarWidgetSuperSource>(*live, "SuperSource");
    ASSERT_TRUE(superSource);
    EXPECT_DOUBLE_EQ(superSource->presetsPage()->fragments()[0]->sizeBox()->value(), held);
}

// Every slider of every open palette dragged by the user while the switcher
// does not take what it is sent: once let go, the palette shows again what
// it showed, which is what the switcher holds.
TEST_F(PaletteValuesTest, EverySliderDraggedShowsTheSwitchersValueOnceLetGo)
{
    connectAndOpen(qmxProductHalden2);
    const std::set<std::string> paths = shownObjects();
    int dragged = 0;
    for (SidebarModelItem* item : live->model()->items()) {
        const std::string title = item->header()->title().toStdString();
        QWidget* root = item->palette()->widget();
        for (QAbstractSlider* slider : root->findChildren<QAbstractSlider*>()) {
            if (!slider->isEnabled() || slider->maximum() == slider->minimum())
                continue;
            for (HRESULT answer : {E_FAIL, S_FALSE}) {
                // Each step of the drag writes: the same write may come more than once.
                const auto drag = [slider] {
                    const int lo = slider->minimum(), hi = slider->maximum();
                    const bool up = slider->value() < (lo + hi) / 2;
                    slider->setSliderDown(true);
                    for (int step = 1; step <= 3; ++step)
                        slider->setSliderPosition(up ? hi - (hi - lo) * step / 8 : lo + (hi - lo) * step / 8);
                    slider->setSliderDown(false);
                };
                if (changeNotTaken(root, paths, answer, drag, title + ", " + slider->metaObject()->className(), false))
                    ++dragged;
            }
        }
    }
    EXPECT_GT(dragged, 10);
}
