// The in-window dialogs, after the interactions that change parts of them,
// show no unpainted (pure black) areas: neither when painted anew nor in
// what the window shows after its partial repaints.
#include "../widgets/UnpaintedAreas.h"
#include "AppTestSupport.h"
#include "ButtonMappingPreferences.h"
#include "ConnectionPreferences.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "SettingsPages.h"
#include "StyledControls.h"
#include "Tabs.h"

#include "qmxsdk/QMXSwitcherSim.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// grab() has the dialog paint itself afresh, which would hide an area that a partial repaint
// missed; the second image is there to catch that. A failed ASSERT ends only this helper, and the
// calling test goes on.
void expectFullyPainted(QWidget* dialog, const char* what)
{
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->isVisible()) << what;
    EXPECT_LE(unpainted::largestBlackSquare(dialog->grab().toImage()), unpainted::kAllowedSquare)
        << what << ": painted anew";
    const QImage shown = unpainted::shownOnScreen(dialog);
    ASSERT_FALSE(shown.isNull()) << what;
    EXPECT_LE(unpainted::largestBlackSquare(shown), unpainted::kAllowedSquare) << what << ": as the window shows it";
}

struct DialogPainting : ::testing::Test {
    void SetUp() override
    {
        switcher = connectSimulatedSwitcher();
        ASSERT_TRUE(switcher);
        host.resize(1300, 900);
        host.show();
        QCoreApplication::processEvents();
    }
    // Declared before host so that it is destroyed after it: a dialog left behind by a failed
    // ASSERT goes with its parent while the switcher is still held.
    COMPtr<IQMXSwitcher> switcher;
    QWidget host;
};

} // namespace

TEST_F(DialogPainting, SettingsPagesAfterTheirChanges)
{
    auto* dialog = new SettingsDialog(&host);
    dialog->setSwitcher(switcher.get());
    deliverNotifications();
    // The casts are unchecked and rely on the order of the pages, so a page inserted or moved
    // needs new indices here.
    auto* general = static_cast<SettingsPageGeneral*>(dialog->settingsPages()[0]);
    auto* multiView = static_cast<SettingsPageMultiView*>(dialog->settingsPages()[1]);
    auto* labels = static_cast<SettingsPageInputLabels*>(dialog->settingsPages()[2]);
    dialog->show();
    QCoreApplication::processEvents();

    // General: Set, then Change of the video standard.
    QComboBox* video = general->videoList();
    ASSERT_GT(video->count(), 1);
    const int other = video->currentIndex() == 0 ? 1 : 0;
    video->setCurrentIndex(other);
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it.
    Q_EMIT video->activated(other);
    {
        // Must exist before the click, since the pop-up is answered while click() is still
        // running: seen is checked as soon as it returns.
        PopupAnswerer answerer({0}); // "Change"
        general->videoSetButton()->click();
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    deliverNotifications();
    expectFullyPainted(dialog, "General after a change of the video standard");

    // Multi View: a layout click.
    dialog->tabs()->stepTab(1);
    QCoreApplication::processEvents();
    auto* buttons = static_cast<LayoutButtons*>(multiView->layoutButtonStack()->widget(0));
    buttons->button(qmxMultiViewLayoutProgramLeft)->click();
    deliverNotifications();
    expectFullyPainted(dialog, "Multi View after a layout click");
    // With two different layouts in turn, at least one click is a real change, whichever layout
    // the scenario began with.
    buttons->button(qmxMultiViewLayoutProgramTop)->click();
    deliverNotifications();
    expectFullyPainted(dialog, "Multi View after a second layout click");

    // Input Labels: editing a name.
    dialog->tabs()->stepTab(1);
    QCoreApplication::processEvents();
    QLineEdit* field = labels->row(0)->longNameField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Stage"));
    QTest::keyClick(field, Qt::Key_Backspace);
    expectFullyPainted(dialog, "Input Labels while editing");
    delete dialog;
}

TEST_F(DialogPainting, PreferencesAfterTheirChanges)
{
    // Starts from the opposite mode so that the click on the A/B button below changes something.
    // The settings object is shared and outlives the dialog, hence the same call at the end.
    Settings::instance()->setABMode(false);
    auto* dialog = new PreferencesDialog(&host, [] { return true; }, [] { return true; });
    dialog->setSwitcher(switcher.get());
    dialog->show();
    QCoreApplication::processEvents();
    dialog->abDirectButton()->click();
    // Changes just the first enabled list that has a choice: index 0 goes to 1, any other to 0. If
    // none qualifies, the step is skipped without failing.
    for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (!combo->isEnabled() || combo->count() < 2)
            continue;
        combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
        break;
    }
    QLineEdit* address = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(address);
    address->setFocus();
    // End drops any selection and puts the cursor last, so Backspace removes one character and not
    // the whole address.
    QTest::keyClick(address, Qt::Key_End);
    QTest::keyClick(address, Qt::Key_Backspace);
    expectFullyPainted(dialog, "Preferences after edits");
    dialog->programPreviewButton()->click();
    delete dialog;
    Settings::instance()->setABMode(false);
}
