// The switcher settings dialog against the simulated switcher (manual clock):
// which writes each page makes, and how the pages follow the switcher.
#include "AppTestSupport.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "SettingsPages.h"
#include "StyledControls.h"
#include "SwitcherInputComboBox.h"
#include "SwitcherVideoMode.h"
#include "Tabs.h"

#include "qmxsdk/QMXSwitcherSim.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

qmxsim::Simulator& sim() { return qmxsim::Simulator::instance(); }

COMPtr<IQMXSwitcher> connectScenario(const std::string& json)
{
    std::string error;
    COMPtr<IQMXSwitcher> switcher = connectSimulatedScenario(json, &error);
    EXPECT_TRUE(error.empty()) << error;
    return switcher;
}

std::string fourCC(std::uint32_t code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

// The writes (Set*) the program made since the log was cleared, as
// "path method code=argument".
QStringList writeList()
{
    QStringList out;
    for (const qmxsim::CallRecord& r : sim().callLog())
        if (r.method.rfind("Set", 0) == 0 && r.method != "SetCallback")
            out << QString::fromStdString(r.path + " " + r.method + " " + (r.code ? fourCC(r.code) : std::string()) +
                                          "=" + r.argument);
    return out;
}

std::string writes() { return writeList().join("; ").toStdString(); }
std::string joined(const QStringList& l) { return l.join("; ").toStdString(); }

void startLog()
{
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
}

QList<std::uint32_t> listModes(QComboBox* list)
{
    QList<std::uint32_t> modes;
    for (int i = 0; i < list->count(); ++i)
        modes << list->itemData(i).toUInt();
    return modes;
}

void activate(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    Q_EMIT list->activated(index);
}

// Types each character as a key press carrying that text.
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().toImage().save(QDir(dir).filePath(name)));
}

// Every value a user can read on a page, in creation order: two pages built
// alike on the same switcher state list the same.
QStringList shownFields(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        QString v;
        if (auto* combo = qobject_cast<QComboBox*>(w))
            v = QStringLiteral("%1 of %2%3")
                    .arg(combo->currentText())
                    .arg(combo->count())
                    .arg(combo->isEnabled() ? "" : " off");
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            v = QStringLiteral("%1%2%3").arg(button->text(), button->isChecked() ? " on" : "",
                                             button->isEnabled() ? "" : " off");
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            v = qobject_cast<QComboBox*>(w->parentWidget()) ? QString() : edit->text();
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            v = QStringLiteral("%1 of %2").arg(slider->value()).arg(slider->maximum());
        else if (auto* label = qobject_cast<QLabel*>(w))
            v = label->text();
        if (!v.isNull())
            out << QStringLiteral("%1 %2: %3").arg(out.size()).arg(w->metaObject()->className(), v);
    }
    return out;
}

struct SettingsFixture : ::testing::Test {
    void open(COMPtr<IQMXSwitcher> sw)
    {
        switcher = std::move(sw);
        ASSERT_TRUE(switcher);
        host.resize(1300, 900);
        host.show();
        dialog = new SettingsDialog(&host);
        dialog->setSwitcher(switcher.get());
        deliverNotifications();
        general = static_cast<SettingsPageGeneral*>(dialog->settingsPages()[0]);
        multiView = static_cast<SettingsPageMultiView*>(dialog->settingsPages()[1]);
        labels = static_cast<SettingsPageInputLabels*>(dialog->settingsPages()[2]);
    }
    void TearDown() override
    {
        delete dialog;
        sim().setCallLogEnabled(false);
        sim().clearFaults();
    }
    COMPtr<IQMXSwitcher> switcher;
    QWidget host;
    SettingsDialog* dialog = nullptr;
    SettingsPageGeneral* general = nullptr;
    SettingsPageMultiView* multiView = nullptr;
    SettingsPageInputLabels* labels = nullptr;
};

const char kTwoModes[] = R"({"switchers": [{"name": "two", "videoMode": "10p0", "videoModes": ["10p0", "72p0"]}],
    "addresses": {"127.0.0.1": {"switcher": "two", "outcomes": ["ok"]}}})";

} // namespace

TEST_F(SettingsFixture, DialogButtonsFollowTheTab)
{
    open(connectSimulatedSwitcher());
    dialog->show();
    EXPECT_EQ(dialog->pages()->currentIndex(), 0);
    EXPECT_FALSE(dialog->saveButton()->isVisible());
    EXPECT_EQ(dialog->closeButton()->text(), "Done");
    Q_EMIT dialog->tabChanged(2);
    EXPECT_TRUE(dialog->saveButton()->isVisible());
    EXPECT_EQ(dialog->closeButton()->text(), "Cancel");
    Q_EMIT dialog->tabChanged(1);
    EXPECT_FALSE(dialog->saveButton()->isVisible());
    EXPECT_EQ(dialog->closeButton()->text(), "Done");
    dialog->setSwitcher(nullptr);
    EXPECT_FALSE(dialog->isVisible()) << "a disconnect closes the dialog";
}

TEST_F(SettingsFixture, VideoStandardListShowsTheSwitchersModesAndChangesOnlyAfterConfirmation)
{
    open(connectScenario(kTwoModes));
    EXPECT_EQ(listModes(general->videoList()), (QList<std::uint32_t>{qmxFourCC("72p0"), qmxFourCC("10p0")}))
        << "exactly the supported modes, in table order";
    EXPECT_EQ(general->videoList()->currentData().toUInt(), qmxFourCC("10p0"));
    EXPECT_FALSE(general->videoSetButton()->isEnabled());

    startLog();
    activate(general->videoList(), 0);
    EXPECT_TRUE(general->videoSetButton()->isEnabled());
    {
        PopupAnswerer answerer({1}); // "Cancel"
        general->videoSetButton()->click();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Change Video Standard?");
        EXPECT_EQ(answerer.seen[0].buttons, (QStringList{"Change", "Cancel"}));
    }
    EXPECT_EQ(general->videoList()->currentData().toUInt(), qmxFourCC("10p0"));
    EXPECT_FALSE(general->videoSetButton()->isEnabled());
    EXPECT_TRUE(writes().empty()) << writes();

    // "Change" writes the standard; the multiview standard stays the
    // switcher's for the new core mode, so it is not written.
    activate(general->videoList(), 0);
    {
        PopupAnswerer answerer({0});
        general->videoSetButton()->click();
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    EXPECT_EQ(writes(), joined(QStringList{"switcher SetVideoMode =72p0"}));
    deliverNotifications();
    EXPECT_EQ(general->videoList()->currentData().toUInt(), qmxFourCC("72p0"));
    EXPECT_FALSE(general->videoSetButton()->isEnabled());

    // A multiview standard alone is written without a pop-up.
    QComboBox* mv = general->multiViewList();
    if (mv->count() > 1) {
        sim().clearCallLog();
        const int other = mv->currentIndex() == 0 ? 1 : 0;
        activate(mv, other);
        EXPECT_TRUE(general->videoSetButton()->isEnabled());
        PopupAnswerer answerer({1});
        general->videoSetButton()->click();
        EXPECT_TRUE(answerer.seen.isEmpty());
        EXPECT_EQ(writes(), joined(QStringList{QStringLiteral("switcher SetMultiViewVideoMode =72p0 %1")
                                                   .arg(QString::fromStdString(fourCC(mv->itemData(other).toUInt())))}))
            << writes();
    }
}

TEST_F(SettingsFixture, VideoStandardChangeWritesTheMultiViewOnlyWhenItDiffers)
{
    open(connectScenario(kTwoModes));
    activate(general->videoList(), 0);
    QComboBox* mv = general->multiViewList();
    ASSERT_GT(mv->count(), 1) << "720p has more than one multiview standard";
    const int other = mv->currentIndex() == 0 ? 1 : 0;
    activate(mv, other);
    startLog();
    PopupAnswerer answerer({0});
    general->videoSetButton()->click();
    const QString multiViewMode = QString::fromStdString(fourCC(mv->itemData(other).toUInt()));
    EXPECT_EQ(writes(),
              joined((QStringList{"switcher SetVideoMode =72p0",
                                  QStringLiteral("switcher SetMultiViewVideoMode =72p0 %1").arg(multiViewMode)})))
        << writes();
}

TEST_F(SettingsFixture, MediaPoolSplitKeepsTheTotalAndAsksBeforeWriting)
{
    open(connectScenario(R"({"switchers": [{"name": "pool", "clipFrameTotal": 720}],
        "addresses": {"127.0.0.1": {"switcher": "pool", "outcomes": ["ok"]}}})"));
    StyledSlider* s1 = general->clipSlider(0);
    StyledLineEdit* f1 = general->clipField(0);
    StyledLineEdit* f2 = general->clipField(1);
    const QString before1 = f1->text(), before2 = f2->text();
    EXPECT_EQ(before1.toInt() + before2.toInt(), 720);
    EXPECT_EQ(general->mediaPoolInfo()->text(),
              "The switcher has a maximum of 720 frames to share between the two clips");
    EXPECT_FALSE(general->mediaPoolSetButton()->isEnabled());

    startLog();
    s1->setValue(200);
    EXPECT_EQ(f1->text(), "200");
    EXPECT_EQ(f2->text(), "520");
    EXPECT_EQ(general->clipSlider(1)->value(), 520);
    EXPECT_TRUE(general->mediaPoolSetButton()->isEnabled());
    f1->setText(QStringLiteral("1000"));
    EXPECT_EQ(f1->text(), "720");
    EXPECT_EQ(f2->text(), "0");
    f2->setText(QStringLiteral("20"));
    EXPECT_EQ(f1->text(), "700");
    EXPECT_EQ(s1->value(), 700);

    {
        PopupAnswerer answerer({1}); // "Don't Change"
        general->mediaPoolSetButton()->click();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].buttons, (QStringList{"Change", "Don't Change"}));
    }
    EXPECT_EQ(f1->text(), before1);
    EXPECT_EQ(f2->text(), before2);
    EXPECT_FALSE(general->mediaPoolSetButton()->isEnabled());
    EXPECT_TRUE(writes().empty()) << writes();

    s1->setValue(300);
    {
        PopupAnswerer answerer({0});
        general->mediaPoolSetButton()->click();
    }
    EXPECT_EQ(writes(), joined(QStringList{"mediapool SetClipMaxFrameCounts =300 420"})) << writes();
}

// Between the cable being pulled and the window handing on a null switcher,
// a change the user asked for fails call by call. It is told as the
// connection's end, not dropped without a word while the page goes on
// showing what the switcher never took.
TEST_F(SettingsFixture, ChangesAfterTheCableIsPulledAreToldAsNotMade)
{
    struct Case {
        const char* name;
        const char* scenario; // nullptr: the built-in switcher
        std::function<void()> edit;
        std::function<void()> apply;
        QStringList titles; // every pop-up, in order
    };
    const Case cases[] = {
        {"video standard",
         kTwoModes,
         [this] { activate(general->videoList(), 0); },
         [this] { general->videoSetButton()->click(); },
         {"The video standard was not changed"}},
        {"media pool split",
         R"({"switchers": [{"name": "pool", "clipFrameTotal": 720}],
            "addresses": {"127.0.0.1": {"switcher": "pool", "outcomes": ["ok"]}}})",
         [this] { general->clipSlider(0)->setValue(300); },
         [this] { general->mediaPoolSetButton()->click(); },
         {"Changing the Media Pool split will erase all\nclip frames in the Media Pool",
          "The Media Pool split was not changed"}},
        {"input labels",
         nullptr,
         [this] { labels->row(1)->longNameField()->setText(QStringLiteral("Desk")); },
         [this] {
             dialog->show();
             Q_EMIT dialog->tabChanged(2);
             Q_EMIT dialog->buttonClicked(0); // "Save"
         },
         {"The input labels were not saved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete dialog;
        open(c.scenario ? connectScenario(c.scenario) : connectSimulatedSwitcher());
        c.edit();
        sim().device().disconnect();
        PopupAnswerer answerer({0});
        c.apply();
        QStringList titles;
        for (const SeenPopup& p : answerer.seen)
            titles << p.title;
        EXPECT_EQ(titles, c.titles) << joined(titles);
        if (!answerer.seen.isEmpty()) {
            EXPECT_TRUE(answerer.seen.last().message.startsWith("The connection to the switcher ended before"))
                << answerer.seen.last().message.toStdString();
        }
    }
    // What the user typed is not blanked by names that could not be read back.
    EXPECT_EQ(labels->row(1)->longNameField()->text(), "Desk");
}

// The switcher's reports only show its state: a new frame total that
// narrows the sliders is no split of the user's, writes nothing and offers
// nothing to write.
TEST_F(SettingsFixture, MediaPoolTotalFromTheSwitcherIsNoUserChange)
{
    open(connectScenario(R"({"switchers": [{"name": "pool", "clipFrameTotal": 720}],
        "addresses": {"127.0.0.1": {"switcher": "pool", "outcomes": ["ok"]}}})"));
    const QString before1 = general->clipField(0)->text(), before2 = general->clipField(1)->text();
    ASSERT_GT(before1.toInt(), 100);
    ASSERT_GT(before2.toInt(), 100);
    startLog();
    ASSERT_TRUE(QMetaObject::invokeMethod(general, "onTotalClipFrameCountChanged", Qt::DirectConnection,
                                          Q_ARG(uint32_t, 100u)));
    EXPECT_EQ(general->clipSlider(0)->maximum(), 100);
    EXPECT_FALSE(general->mediaPoolSetButton()->isEnabled());
    EXPECT_EQ(general->clipField(0)->text(), before1);
    EXPECT_EQ(general->clipField(1)->text(), before2);
    deliverNotifications();
    EXPECT_TRUE(writes().empty()) << writes();
}

// The frame total narrows and widens again (a round trip through a mode
// with fewer frames): once it is back the sliders show the switcher's split
// as the fields do, not the ends the narrower range pushed them to.
TEST_F(SettingsFixture, MediaPoolSlidersShowTheSwitchersSplitAfterTheTotalNarrowsAndWidens)
{
    open(connectScenario(R"({"switchers": [{"name": "pool", "clipFrameTotal": 720}],
        "addresses": {"127.0.0.1": {"switcher": "pool", "outcomes": ["ok"]}}})"));
    std::uint32_t held[2] = {0, 0};
    ASSERT_TRUE(switcher.query<IQMXSwitcherMediaPool>());
    ASSERT_GE(switcher.query<IQMXSwitcherMediaPool>()->GetClipMaxFrameCounts(2, held), 0);
    ASSERT_GT(held[0], 100u);
    startLog();
    for (std::uint32_t total : {100u, 720u})
        ASSERT_TRUE(QMetaObject::invokeMethod(general, "onTotalClipFrameCountChanged", Qt::DirectConnection,
                                              Q_ARG(uint32_t, total)));
    deliverNotifications();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(general->clipSlider(i)->maximum(), 720) << i;
        EXPECT_EQ(general->clipSlider(i)->value(), int(held[i])) << i;
        EXPECT_EQ(general->clipField(i)->text(), QString::number(held[i])) << i;
    }
    EXPECT_FALSE(general->mediaPoolSetButton()->isEnabled());
    EXPECT_TRUE(writes().empty()) << writes();
}

// The switcher changes its mode (HD, SD 4:3, UHD and back) and another
// client changes the multiview and the inputs while the dialog is open:
// every page shows what a dialog opened afresh shows, and nothing is written.
TEST_F(SettingsFixture, EveryPageShowsTheSwitcherThroughModeRoundTripsAndChangesMadeElsewhere)
{
    open(connectSimulatedSwitcher(qmxProductLorvic2));
    dialog->show();
    startLog();
    auto expectAsFresh = [&](const std::string& step) {
        SCOPED_TRACE(step);
        deliverNotifications();
        EXPECT_TRUE(writes().empty()) << writes();
        SettingsDialog fresh(&host);
        fresh.setSwitcher(switcher.get());
        fresh.show();
        deliverNotifications();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shownFields(dialog->settingsPages()[i]), shownFields(fresh.settingsPages()[i])) << "page " << i;
        fresh.hide();
        sim().clearCallLog();
    };
    for (QMXSwitcherVideoMode mode : {qmxVideoModePAL, qmxVideoMode4K25, qmxVideoModeNTSC, qmxVideoMode4K2997,
                                      qmxVideoMode1080p25, qmxVideoMode1080i50}) {
        ASSERT_GE(switcher->SetVideoMode(mode), 0) << fourCC(mode);
        sim().clearCallLog();
        expectAsFresh("mode " + fourCC(mode));
    }
    std::uint32_t seed = 21;
    for (const char* area : {"multiview/", "input/", "audio", "mediapool", ""}) {
        sim().device().randomizeState(seed++, area);
        sim().clearCallLog();
        expectAsFresh(std::string("changed elsewhere: ") + area);
    }
}

// A choice the switcher does not take (refused, or kept at its own value
// with no report) leaves each control showing what the switcher holds, not
// the choice.
TEST_F(SettingsFixture, ChoicesTheSwitcherDoesNotTakeShowTheSwitchersValue)
{
    struct Row {
        const char* name;
        std::uint32_t product;
        const char* path;
        const char* method;
        std::function<QString()> shown;
        std::function<void()> choose;
    };
    auto checkedLayout = [this] {
        auto* buttons = static_cast<LayoutButtons*>(multiView->layoutButtonStack()->widget(0));
        for (QAbstractButton* b : buttons->findChildren<QAbstractButton*>())
            if (b->isChecked())
                return QString::number(static_cast<RadioButtonWithId*>(b)->id);
        return QString();
    };
    auto otherLayout = [this, checkedLayout] {
        auto* buttons = static_cast<LayoutButtons*>(multiView->layoutButtonStack()->widget(0));
        const auto mine = QMXSwitcherMultiViewLayout(checkedLayout().toUInt());
        buttons
            ->button(mine == qmxMultiViewLayoutProgramLeft ? qmxMultiViewLayoutProgramRight
                                                           : qmxMultiViewLayoutProgramLeft)
            ->click();
    };
    auto window = [this] {
        auto* windows = static_cast<SettingsMultiViewWindowLayout*>(multiView->windowStack()->widget(0));
        return windows->windowList(2);
    };
    auto monitorShown = [this] { return QString(general->monitorAudioButton()->isChecked() ? "monitor" : "program"); };
    auto otherMonitor = [this] {
        (general->programAudioButton()->isChecked() ? general->monitorAudioButton() : general->programAudioButton())
            ->click();
    };
    auto otherDown = [this] {
        QComboBox* list = general->downConversionList();
        activate(list, list->currentIndex() == 0 ? 1 : 0);
    };
    const Row rows[] = {
        {"layout", 0, "multiview/0", "SetLayout", checkedLayout, otherLayout},
        {"window", 0, "multiview/0", "SetWindowInput", [&] { return window()->currentText(); },
         [&] { activate(window(), window()->currentIndex() == 0 ? 1 : 0); }},
        {"monitor", qmxProductWendra2, "audio/monitor/0", "SetMonitorEnable", monitorShown, otherMonitor},
        {"down conversion", qmxProductHalden2, "switcher", "SetMethodForDownConvertedSD",
         [this] { return general->downConversionList()->currentText(); }, otherDown},
    };
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            delete dialog;
            dialog = nullptr;
            open(row.product ? connectSimulatedSwitcher(row.product) : connectSimulatedSwitcher());
            deliverNotifications();
            const QString before = row.shown();
            ASSERT_FALSE(before.isEmpty());
            sim().injectFault(row.path, row.method, answer);
            startLog();
            row.choose();
            deliverNotifications();
            EXPECT_EQ(row.shown().toStdString(), before.toStdString());
            sim().clearFaults();
        }
    }
}

// A choice written at once, by a page's "Set" or by "Save", that the switcher
// does not take (every write refused, or kept as it was with no report):
// every page shows again what it showed before, which is what the switcher
// holds, and nothing is written twice.
TEST_F(SettingsFixture, WritesTheSwitcherDoesNotTakeLeaveEveryPageShowingTheSwitcher)
{
    struct Row {
        const char* name;
        std::function<COMPtr<IQMXSwitcher>()> connect;
        QMXSwitcherVideoMode mode; // the switcher's standard to start from; 0: as it is
        std::function<void()> choose;
    };
    auto other = [](QComboBox* list) {
        EXPECT_GT(list->count(), 1);
        activate(list, list->currentIndex() == 0 ? 1 : 0);
    };
    auto setVideo = [this] {
        PopupAnswerer answerer({0}); // "Change"
        general->videoSetButton()->click();
    };
    auto save = [this] {
        dialog->show();
        Q_EMIT dialog->tabChanged(2);
        Q_EMIT dialog->buttonClicked(0);
    };
    auto firstRowOfConnectors = [this]() -> SettingsInputWidget* {
        for (int i = 0; i < 20; ++i)
            if (labels->row(i)->connectorList()->count() > 1)
                return labels->row(i);
        return nullptr;
    };
    auto builtIn = [] { return connectSimulatedSwitcher(); };
    auto ultraHD = [] { return connectSimulatedSwitcher(qmxProductLorvic2); };
    auto twoModes = [] { return connectScenario(kTwoModes); };
    const Row rows[] = {
        {"video standard", builtIn, QMXSwitcherVideoMode(0),
         [&] {
             other(general->videoList());
             setVideo();
         }},
        {"multiview standard", twoModes, QMXSwitcherVideoMode(qmxFourCC("72p0")),
         [&] {
             other(general->multiViewList());
             setVideo();
         }},
        {"down-converted HD standard", ultraHD, qmxVideoMode4K25,
         [&] {
             other(general->downConversionList());
             setVideo();
         }},
        {"media pool split", builtIn, QMXSwitcherVideoMode(0),
         [&] {
             StyledSlider* slider = general->clipSlider(0);
             slider->setValue(slider->value() > slider->maximum() / 2 ? slider->maximum() / 4
                                                                      : slider->maximum() * 3 / 4);
             PopupAnswerer answerer({0}); // "Change"
             general->mediaPoolSetButton()->click();
         }},
        {"long name", builtIn, QMXSwitcherVideoMode(0),
         [&] {
             labels->row(1)->longNameField()->setText(QStringLiteral("Changed"));
             save();
         }},
        {"short name", builtIn, QMXSwitcherVideoMode(0),
         [&] {
             labels->row(1)->shortNameField()->setText(QStringLiteral("AB"));
             save();
         }},
        {"connector", ultraHD, QMXSwitcherVideoMode(0),
         [&] {
             SettingsInputWidget* row = firstRowOfConnectors();
             ASSERT_TRUE(row);
             other(row->connectorList());
             save();
         }},
    };
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            delete dialog;
            dialog = nullptr;
            COMPtr<IQMXSwitcher> sw = row.connect();
            ASSERT_TRUE(sw);
            if (row.mode) {
                ASSERT_GE(sw->SetVideoMode(row.mode), 0);
            }
            open(sw);
            // Every object the pages show, from the reads of a dialog opened afresh.
            startLog();
            {
                SettingsDialog fresh(&host);
                fresh.setSwitcher(switcher.get());
                deliverNotifications();
            }
            std::set<std::string> paths;
            for (const qmxsim::CallRecord& r : sim().callLog())
                paths.insert(r.path);
            ASSERT_GT(paths.size(), 4u);
            QStringList before;
            for (SettingsPage* page : dialog->settingsPages())
                before << shownFields(page).join(QLatin1Char('\n'));
            for (const std::string& path : paths)
                sim().injectFault(path, "Set*", answer);
            sim().clearCallLog();
            row.choose();
            deliverNotifications();
            std::set<std::string> written;
            for (const qmxsim::CallRecord& r : sim().callLog()) {
                if (r.method.rfind("Set", 0) == 0) {
                    EXPECT_TRUE(written.insert(r.path + " " + r.method + " " + fourCC(r.code)).second)
                        << r.path << " " << r.method;
                }
            }
            EXPECT_FALSE(written.empty());
            sim().clearFaults();
            for (int i = 0; i < before.size(); ++i)
                EXPECT_EQ(shownFields(dialog->settingsPages()[i]).join(QLatin1Char('\n')).toStdString(),
                          before[i].toStdString())
                    << "page " << i;
        }
    }
}

TEST_F(SettingsFixture, MediaPoolWithoutClipFramesDisablesEverything)
{
    open(connectScenario(R"({"switchers": [{"name": "pool", "clipFrameTotal": 0}],
        "addresses": {"127.0.0.1": {"switcher": "pool", "outcomes": ["ok"]}}})"));
    EXPECT_FALSE(general->clipSlider(0)->isEnabled());
    EXPECT_FALSE(general->clipSlider(1)->isEnabled());
    EXPECT_FALSE(general->clipField(0)->isEnabled());
    EXPECT_FALSE(general->clipField(1)->isEnabled());
    EXPECT_FALSE(general->mediaPoolSetButton()->isEnabled());
    EXPECT_TRUE(general->mediaPoolInfo()->text().isEmpty());
}

TEST_F(SettingsFixture, AudioMonitorAndCameraAuxiliary)
{
    open(connectSimulatedSwitcher(qmxProductWendra2));
    EXPECT_EQ(general->audioLabel()->text(), "Select Monitor Out as:");
    std::uint32_t code = qmxProductWendra2;
    Settings::instance()->remove(QStringLiteral("switcher%1cameraPreviewOutputAux").arg(static_cast<qint32>(code)));
    dialog->setSwitcher(switcher.get());
    deliverNotifications();
    EXPECT_EQ(general->auxList()->currentText(), "None");
    startLog();
    ASSERT_TRUE(general->programAudioButton()->isEnabled());
    {
        (general->programAudioButton()->isChecked() ? general->monitorAudioButton() : general->programAudioButton())
            ->click();
        EXPECT_EQ(writeList().size(), 1) << writes();
        const bool monitor = general->monitorAudioButton()->isChecked();
        deliverNotifications();
        EXPECT_EQ(general->monitorAudioButton()->isChecked(), monitor);
        // The switcher's own change moves the buttons without a write back.
        sim().device().set("audio/monitor/0", qmxAudioMonitorOutputMonitorEnableChanged,
                           qmxsim::Value::ofInt(monitor ? 0 : 1));
        deliverNotifications();
        EXPECT_EQ(general->monitorAudioButton()->isChecked(), !monitor);
        EXPECT_EQ(writeList().size(), 1) << writes();
    }
    if (general->auxList()->count() > 2) {
        activate(general->auxList(), 2);
        EXPECT_EQ(Settings::instance()->cameraPreviewOutputAux(static_cast<qint32>(code)), 1);
    }

    open(connectSimulatedSwitcher(qmxProductCorrin));
    EXPECT_EQ(general->audioLabel()->text(), "Select Audio Out as:");
}

TEST_F(SettingsFixture, InputLabelsSaveWritesOnlyChangedRowsAndCancelRestores)
{
    open(connectSimulatedSwitcher());
    int external = 0;
    for (int i = 0; i < 20; ++i)
        if (labels->row(i)->isEnabled())
            ++external;
    ASSERT_GT(external, 1);
    for (int i = external; i < 20; ++i)
        EXPECT_FALSE(labels->row(i)->isEnabled()) << i;

    SettingsInputWidget* row = labels->row(1);
    const QString oldLong = row->longNameField()->text();
    startLog();
    row->shortNameField()->setText(QStringLiteral("AB"));
    EXPECT_TRUE(row->isChanged());
    dialog->show();
    Q_EMIT dialog->tabChanged(2);
    Q_EMIT dialog->buttonClicked(0); // "Save"
    EXPECT_FALSE(dialog->isVisible());
    const QStringList w = writeList();
    ASSERT_EQ(w.size(), 2) << joined(w);
    EXPECT_TRUE(w[0].endsWith("SetInt cept=" + QString::number(row->connectorList()->currentData().toLongLong())))
        << w[0].toStdString();
    EXPECT_TRUE(w[1].endsWith("SetString shnm=AB")) << w[1].toStdString();
    deliverNotifications();
    EXPECT_FALSE(row->isChanged());

    // Edits then "Cancel" put the switcher's names back.
    sim().clearCallLog();
    row->longNameField()->setText(QStringLiteral("Changed"));
    labels->row(0)->shortNameField()->setText(QStringLiteral("XY"));
    Q_EMIT dialog->buttonClicked(1);
    EXPECT_EQ(row->longNameField()->text(), oldLong);
    EXPECT_EQ(row->shortNameField()->text(), "AB");
    EXPECT_FALSE(labels->row(0)->isChanged());
    EXPECT_TRUE(writes().empty());
}

// Escape is "Done" on the first two tabs and "Cancel" on the labels: the
// dialog closes and label edits are dropped, as the button does.
TEST_F(SettingsFixture, EscapeClosesTheDialogAsItsCloseButtonDoes)
{
    open(connectSimulatedSwitcher());
    for (int tab : {0, 1, 2}) {
        SCOPED_TRACE(tab);
        dialog->show();
        Q_EMIT dialog->tabChanged(tab);
        startLog();
        QLineEdit* field = labels->row(0)->shortNameField();
        const QString held = field->text();
        field->setText(QStringLiteral("XY"));
        QTest::keyClick(field, Qt::Key_Escape); // passed on by the field, as a focused one does
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(field->text(), held);
        EXPECT_TRUE(writes().empty()) << writes();
    }
}

TEST_F(SettingsFixture, InputLabelFieldsKeepTheirLimits)
{
    open(connectSimulatedSwitcher());
    SettingsInputWidget* row = labels->row(0);
    row->shortNameField()->clear();
    typeText(row->shortNameField(), QStringLiteral("ABCDE"));
    EXPECT_EQ(row->shortNameField()->text(), "ABCD");
    row->shortNameField()->clear();
    typeText(row->shortNameField(), QString::fromUtf8("Aé"));
    EXPECT_EQ(row->shortNameField()->text(), "A") << "only ASCII";
    row->longNameField()->clear();
    typeText(row->longNameField(), QString::fromUtf8("ééééééééééééé"));
    EXPECT_LE(row->longNameField()->text().toUtf8().size(), 20);
    EXPECT_EQ(row->longNameField()->text().size(), 10);
}

TEST_F(SettingsFixture, MultiViewLayoutIsWrittenAtOnceAndFollowsTheSwitcher)
{
    open(connectSimulatedSwitcher());
    ASSERT_EQ(multiView->layoutButtonStack()->count(), 1);
    EXPECT_FALSE(multiView->selectionHeader()->isVisibleTo(multiView));
    EXPECT_EQ(multiView->layoutHeader()->pos(), QPoint(0, 15));
    auto* buttons = static_cast<LayoutButtons*>(multiView->layoutButtonStack()->widget(0));
    auto* windows = static_cast<SettingsMultiViewWindowLayout*>(multiView->windowStack()->widget(0));

    startLog();
    buttons->button(qmxMultiViewLayoutProgramLeft)->click();
    EXPECT_EQ(writes(), joined(QStringList{"multiview/0 SetLayout lotC=mvpl"})) << writes();
    deliverNotifications();
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    windows->grid()->getItemPosition(windows->grid()->indexOf(windows->cell(1)), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(QRect(column, row, columnSpan, rowSpan), QRect(0, 2, 2, 2)) << "program below preview on the left";

    // A change made elsewhere checks the button without writing back.
    sim().clearCallLog();
    sim().device().set("multiview/0", qmxFourCC("lotC"), qmxsim::Value::ofInt(qmxMultiViewLayoutProgramRight));
    deliverNotifications();
    EXPECT_TRUE(buttons->button(qmxMultiViewLayoutProgramRight)->isChecked());
    EXPECT_TRUE(writes().empty()) << writes();

    // A window's source is written at once.
    SwitcherInputComboBox* list = windows->windowList(4);
    if (list->isEnabled() && list->count() > 1) {
        const int index = list->currentIndex() == 0 ? 1 : 0;
        activate(list, index);
        ASSERT_EQ(writeList().size(), 1);
        EXPECT_TRUE(writeList()[0].startsWith("multiview/0 SetWindowInput")) << writes();
    }
}

TEST_F(SettingsFixture, TwoMultiViewsShowTheSelector)
{
    open(connectScenario(R"({"switchers": [{"name": "mv2", "multiViews": 2}],
        "addresses": {"127.0.0.1": {"switcher": "mv2", "outcomes": ["ok"]}}})"));
    ASSERT_EQ(multiView->multiViewGroup()->buttons().size(), 2);
    EXPECT_TRUE(multiView->selectionHeader()->isVisibleTo(multiView));
    EXPECT_EQ(multiView->multiViewGroup()->button(0)->x(), 0);
    EXPECT_EQ(multiView->multiViewGroup()->button(1)->x(), 125);
    EXPECT_EQ(multiView->layoutHeader()->pos(), QPoint(441, 15));
    multiView->multiViewGroup()->button(1)->click();
    EXPECT_EQ(multiView->layoutButtonStack()->currentIndex(), 1);
    EXPECT_EQ(multiView->windowStack()->currentIndex(), 1);
}

TEST(VideoModeInfoForSwitcher, ReadsTheSwitchersModeRow)
{
    COMPtr<IQMXSwitcher> switcher = connectScenario(kTwoModes);
    QMX::Util::VideoModeInfo row{};
    ASSERT_TRUE(QMX::Util::videoModeInfoForSwitcher(switcher.get(), row));
    EXPECT_EQ(row.mode, qmxFourCC("10p0"));
    EXPECT_EQ(row.height, 1080);
    EXPECT_FALSE(QMX::Util::videoModeInfoForSwitcher(nullptr, row));
    sim().injectFault("switcher", "GetVideoMode", E_FAIL, 1);
    row.mode = 0;
    EXPECT_FALSE(QMX::Util::videoModeInfoForSwitcher(switcher.get(), row));
    EXPECT_EQ(row.mode, 0u);
    sim().clearFaults();
}

TEST_F(SettingsFixture, ScreenshotsOfEachPage)
{
    open(connectSimulatedSwitcher());
    dialog->show();
    for (int tab = 0; tab < 3; ++tab) {
        if (tab > 0)
            dialog->tabs()->stepTab(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->pages()->currentIndex(), tab);
        saveShot(dialog, QStringLiteral("settings_page_%1.png").arg(tab));
    }
}

// The pages' questions are shown over the program's window, centred on it,
// not as windows of their own that a window manager may put behind it.
TEST_F(SettingsFixture, TheQuestionsAreShownOverTheProgramsWindow)
{
    open(connectScenario(R"({"switchers": [{"name": "two", "videoMode": "10p0", "videoModes": ["10p0", "72p0"],
        "clipFrameTotal": 720}], "addresses": {"127.0.0.1": {"switcher": "two", "outcomes": ["ok"]}}})"));
    dialog->show();
    struct Row {
        const char* name;
        QString title;
        std::function<void()> ask;
    };
    const Row rows[] = {
        {"a new video standard", QStringLiteral("Change Video Standard?"),
         [&] {
             activate(general->videoList(), 0);
             general->videoSetButton()->click();
         }},
        {"a new media pool split",
         QStringLiteral("Changing the Media Pool split will erase all\nclip frames in the Media Pool"),
         [&] {
             general->clipSlider(0)->setValue(200);
             general->mediaPoolSetButton()->click();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PopupAnswerer answerer({1});
        row.ask();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, row.title);
        EXPECT_EQ(answerer.seen[0].over, &host);
    }
}
