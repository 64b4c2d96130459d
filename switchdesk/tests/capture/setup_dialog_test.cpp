// The capture setup dialog, offscreen, against the controller and the
// simulated capture SDK.
#include "../widgets/UnpaintedAreas.h"
#include "CaptureSetupDialog.h"
#include "CaptureTestSupport.h"
#include "SidebarCapture.h"
#include "SidebarWidgets.h"
#include "StyledControls.h"

#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "Settings.h"

using namespace capturetest;

namespace {

bool rowEnabled(QComboBox* combo, int row)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    return model && model->item(row)->isEnabled();
}

class SetupDialogTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        host.resize(1200, 800);
        host.show();
    }
    void open(CaptureSetupDialog& dialog)
    {
        dialog.refreshDeviceList();
        dialog.openDialog();
    }
    void click(CaptureSetupDialog& dialog, int id) { Q_EMIT dialog.buttonClicked(id); }
    QList<QWidget*> controls(CaptureSetupDialog& d)
    {
        return {d.formatCombo(), d.qualitySlider(), d.qualitySpinBox(), d.fileEdit(), d.browseButton()};
    }
    QWidget host;
};

class NoDeviceTest : public SetupDialogTest {
protected:
    void plugDevices() override {}
};

class TwoDeviceDialogTest : public SetupDialogTest {
protected:
    void plugDevices() override
    {
        CaptureTest::plugDevices();
        portavio::sim::plugEncoder({});
    }
};

} // namespace

TEST_F(NoDeviceTest, APlaceholderOnlyListDisablesEverything)
{
    MediaLibController* c = makeController();
    CaptureSetupDialog dialog(c, &host);
    open(dialog);
    ASSERT_EQ(dialog.deviceCombo()->count(), 1);
    EXPECT_EQ(dialog.deviceCombo()->itemText(0), QStringLiteral("No Device is Connected"));
    EXPECT_FALSE(dialog.deviceCombo()->isEnabled());
    for (QWidget* w : controls(dialog))
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_EQ(dialog.size(), QSize(452, 28 + 211));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Capture Setup"));
}

TEST_F(SetupDialogTest, ACardShowsTheSixFormatsWithQualityDisabled)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    CaptureSetupDialog dialog(c, &host);
    open(dialog);
    ASSERT_EQ(dialog.deviceCombo()->count(), 1); // the placeholder is not listed beside a device
    EXPECT_EQ(dialog.deviceCombo()->currentText(), QString::fromLatin1(kCardName));
    EXPECT_TRUE(rowEnabled(dialog.deviceCombo(), 0));
    ASSERT_EQ(dialog.formatCombo()->count(), 6);
    EXPECT_EQ(dialog.formatCombo()->itemText(5), QStringLiteral("DPX 10-Bit RGB from YUV Source"));
    EXPECT_TRUE(dialog.formatCombo()->isEnabled());
    EXPECT_FALSE(dialog.qualitySlider()->isEnabled());
    EXPECT_FALSE(dialog.qualitySpinBox()->isEnabled());
    EXPECT_EQ(dialog.fileEdit()->text(), folder + "/Switcher Capture.avi");

    // Picking DPX shows the clip folder without an extension.
    dialog.formatCombo()->setCurrentIndex(4);
    Q_EMIT dialog.formatCombo()->activated(4);
    EXPECT_EQ(c->captureFormatIndex(), 4);
    EXPECT_EQ(dialog.fileEdit()->text(), folder + "/Switcher Capture");

    // A name with several dots keeps what is before the first.
    dialog.formatCombo()->setCurrentIndex(0);
    Q_EMIT dialog.formatCombo()->activated(0);
    dialog.fileEdit()->setText(folder + "/Show.final.mov");
    Q_EMIT dialog.fileEdit()->editingFinished();
    EXPECT_EQ(c->captureProjectName(), QStringLiteral("Show"));
    EXPECT_EQ(dialog.fileEdit()->text(), folder + "/Show.avi");
}

TEST_F(SetupDialogTest, AColonInTheFileNameShowsThePopUpAndTheDialogStaysOpen)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    CaptureSetupDialog dialog(c, &host);
    QSignalSpy accepted(&dialog, &CaptureSetupDialog::accepted);
    open(dialog);
    dialog.fileEdit()->setText(folder + "/Take:1");
    click(dialog, CaptureSetupDialog::SelectButton);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front(), QStringLiteral("OVIK cannot write your capture file to disk|"
                                               "Please check that the filename and path are valid. A file name "
                                               "cannot hold \":\"."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(accepted.isEmpty());

    dialog.fileEdit()->setText(folder + "/Take");
    click(dialog, CaptureSetupDialog::SelectButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_EQ(Settings::instance()->value("captureProjectName").toString(), QStringLiteral("Take"));
}

TEST_F(TwoDeviceDialogTest, NothingUnpaintedAfterChoices)
{
    MediaLibController* c = makeController();
    CaptureSetupDialog dialog(c, &host);
    open(dialog);
    QCoreApplication::processEvents();
    // Another device (its formats and controls follow), another format,
    // a quality and an edit of the file name.
    for (QComboBox* combo :
         {static_cast<QComboBox*>(dialog.deviceCombo()), static_cast<QComboBox*>(dialog.formatCombo())}) {
        if (combo->count() < 2)
            continue;
        const int other = combo->currentIndex() == 0 ? 1 : 0;
        combo->setCurrentIndex(other);
        Q_EMIT combo->activated(other);
        QCoreApplication::processEvents();
    }
    dialog.qualitySlider()->setValue(dialog.qualitySlider()->value() == 50 ? 60 : 50);
    QCoreApplication::processEvents();
    dialog.fileEdit()->setFocus();
    dialog.fileEdit()->end(false);
    dialog.fileEdit()->insert(QStringLiteral("x"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_LE(unpainted::largestBlackSquare(dialog.grab().toImage()), unpainted::kAllowedSquare);
    EXPECT_LE(unpainted::largestBlackSquare(unpainted::shownOnScreen(&dialog)), unpainted::kAllowedSquare)
        << "as the window shows it";
}

TEST_F(TwoDeviceDialogTest, CancelRestoresDeviceFormatQualityAndPath)
{
    MediaLibController* c = makeController();
    const int encoderId = deviceId("Portavio Stream Encoder");
    ASSERT_TRUE(c->setActiveDevice(encoderId));
    c->setCaptureFormatIndex(3);
    c->setCaptureQuality(30);
    c->setCaptureFolder(folder);
    c->setCaptureProjectName(QStringLiteral("Before"));
    CaptureSetupDialog dialog(c, &host);
    open(dialog);
    ASSERT_EQ(dialog.deviceCombo()->count(), 2);
    EXPECT_EQ(dialog.deviceCombo()->currentText(), QStringLiteral("Portavio Stream Encoder"));
    EXPECT_TRUE(dialog.qualitySlider()->isEnabled());
    EXPECT_EQ(dialog.qualitySlider()->value(), 30);
    EXPECT_EQ(dialog.qualitySpinBox()->value(), 30.0);

    // Quality from the spin box reaches the slider and the controller.
    dialog.qualitySpinBox()->userSetValue(70);
    EXPECT_EQ(dialog.qualitySlider()->value(), 70);
    EXPECT_EQ(c->captureQualityPercentage(), 70);
    dialog.formatCombo()->setCurrentIndex(5);
    Q_EMIT dialog.formatCombo()->activated(5);
    dialog.fileEdit()->setText(folder + "/After");
    Q_EMIT dialog.fileEdit()->editingFinished();
    const int cardRow = dialog.deviceCombo()->findText(QString::fromLatin1(kCardName));
    dialog.deviceCombo()->setCurrentIndex(cardRow);
    Q_EMIT dialog.deviceCombo()->activated(cardRow);
    int id = -1;
    ASSERT_TRUE(c->activeDeviceId(id));
    EXPECT_EQ(id, deviceId(kCardName));
    EXPECT_FALSE(dialog.qualitySlider()->isEnabled());

    click(dialog, CaptureSetupDialog::CancelButton);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(c->activeDeviceId(id));
    EXPECT_EQ(id, encoderId);
    EXPECT_EQ(c->captureFormatIndex(), 3);
    EXPECT_EQ(c->captureQualityPercentage(), 30);
    EXPECT_EQ(c->captureFolder(), folder);
    EXPECT_EQ(c->captureProjectName(), QStringLiteral("Before"));
}

// Focus passing through the quality box, or Return in it, is no choice: the
// bit rate the format set stays, though it lies between two whole
// percentages.
TEST_F(TwoDeviceDialogTest, PassingThroughTheQualityBoxKeepsTheBitRate)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->setActiveDevice(deviceId("Portavio Stream Encoder")));
    c->setCaptureFormatIndex(3);
    const int bitRate = c->captureQualityValue();
    CaptureSetupDialog dialog(c, &host);
    open(dialog);
    SidebarWidgetSpinBox* box = dialog.qualitySpinBox();
    ASSERT_TRUE(box->isEnabled());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
    EXPECT_EQ(bitRate, c->captureQualityValue());
    // A real change still goes through.
    box->userSetValue(box->value() + 10);
    EXPECT_NE(bitRate, c->captureQualityValue());
}

TEST_F(SetupDialogTest, CaptureIsPausedWhileTheDialogIsOpen)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    ASSERT_TRUE(startCapturing(c));
    CaptureSetupDialog dialog(c, &host);
    for (int button : {CaptureSetupDialog::SelectButton, CaptureSetupDialog::CancelButton}) {
        open(dialog);
        EXPECT_TRUE(dialog.wasCapturing());
        EXPECT_EQ(c->worker()->requestedState(), 0);
        tick(c->worker());
        ASSERT_TRUE(waitFor([&] {
            tick(c->worker());
            return c->state() == MediaLibStateOff;
        }));
        click(dialog, button);
        EXPECT_EQ(c->worker()->requestedState(), 2) << button;
        ASSERT_TRUE(waitFor([&] {
            tick(c->worker());
            return c->state() == MediaLibStateCapturing;
        }));
    }
    // Not capturing when opened: closing does not start it.
    c->setCaptureEnabled(false);
    ASSERT_TRUE(waitFor([&] {
        tick(c->worker());
        return c->state() == MediaLibStateOff;
    }));
    open(dialog);
    EXPECT_FALSE(dialog.wasCapturing());
    click(dialog, CaptureSetupDialog::CancelButton);
    EXPECT_EQ(c->worker()->requestedState(), 0);
}

// The card is unplugged: it stays the active device but cannot be used; it
// comes back under the same id, and the dialog lists it enabled again.
TEST_F(SetupDialogTest, AnUnpluggedCardCannotBeUsedUntilItReturns)
{
    MediaLibController* c = makeController();
    int id = -1;
    ASSERT_TRUE(c->activeDeviceId(id));
    ASSERT_TRUE(c->activeDeviceCanBeUsed());
    portavio::sim::unplug(card);
    portavio::sim::waitIdle();
    EXPECT_TRUE(waitFor([&] { return !c->activeDeviceCanBeUsed(); }));
    CaptureSetupDialog dialog(c, &host);
    open(dialog);
    const int row = dialog.deviceCombo()->findData(id);
    ASSERT_GE(row, 0);
    EXPECT_FALSE(rowEnabled(dialog.deviceCombo(), row));
    click(dialog, CaptureSetupDialog::CancelButton);

    portavio::sim::CardConfig config;
    config.modelName = kCardName;
    card = portavio::sim::plugCard(config);
    portavio::sim::waitIdle();
    EXPECT_TRUE(waitFor([&] { return deviceId(kCardName) == id && c->activeDeviceCanBeUsed(); }));
    open(dialog);
    EXPECT_EQ(dialog.deviceCombo()->currentData().toInt(), id);
    EXPECT_TRUE(rowEnabled(dialog.deviceCombo(), dialog.deviceCombo()->currentIndex()));
    EXPECT_EQ(dialog.formatCombo()->count(), 6);
}

// The palette makes its setup dialog only when the setup button is first
// pressed: until then no such window exists, hiding it makes none, and the
// first press opens it over the window the palette was made in, with the
// devices listed.
TEST_F(SetupDialogTest, ThePaletteMakesItsDialogAtTheFirstPressOfSetup)
{
    MediaLibController* c = makeController();
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(1200, 800);
    window.show();
    SidebarWidgetCapture palette;
    palette.setController(c);
    palette.show();
    MediaLibCaptureControl* control = palette.ownControl();
    ASSERT_NE(control, nullptr);
    const auto dialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += qobject_cast<CaptureSetupDialog*>(w) != nullptr;
        return n;
    };
    EXPECT_FALSE(control->hasSetupDialog());
    EXPECT_EQ(dialogs(), 0);
    palette.showCaptureSetup(false);
    EXPECT_FALSE(control->hasSetupDialog()) << "hiding a dialog never shown made one";

    ASSERT_TRUE(palette.setupButton()->isEnabled());
    palette.setupButton()->click();
    ASSERT_TRUE(control->hasSetupDialog());
    CaptureSetupDialog* dialog = control->setupDialog();
    EXPECT_EQ(dialogs(), 1);
    EXPECT_TRUE(dialog->isVisible());
    // It covers the window the palette was made in.
    EXPECT_EQ(dialog->window(), &window);
    ASSERT_GE(dialog->deviceCombo()->count(), 1);
    EXPECT_EQ(dialog->deviceCombo()->itemText(0), QStringLiteral("Portavio Capture"));

    // Pressed again, the same dialog serves.
    palette.showCaptureSetup(false);
    EXPECT_FALSE(dialog->isVisible());
    palette.setupButton()->click();
    EXPECT_EQ(control->setupDialog(), dialog);
    EXPECT_EQ(dialogs(), 1);
    EXPECT_TRUE(dialog->isVisible());
}

// Escape in the file field is Cancel: the dialog closes as rejected and the
// name typed is not kept.
TEST_F(SetupDialogTest, EscapeCancelsTheDialog)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    c->setCaptureProjectName(QStringLiteral("Before"));
    CaptureSetupDialog dialog(c, &host);
    QSignalSpy rejected(&dialog, &CaptureSetupDialog::rejected);
    open(dialog);
    dialog.fileEdit()->setText(folder + "/After");
    QTest::keyClick(dialog.fileEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_EQ(c->captureProjectName(), QStringLiteral("Before"));
}
