// The capture setup dialog's layout (device, format, quality, file rows), its
// folder button, and the choices it sends to the capture controller as they
// change, undone on Cancel.
#include "CaptureSetupDialog.h"

#include "MediaLibController.h"
#include "SidebarWidgets.h"
#include "StyledControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <vector>

namespace {
// Captions are 135 wide, so they end at 168 and leave 11 px before the controls at 179.
constexpr int kCaptionX = 33;
constexpr int kControlX = 179;
// Each row advances y by 25 + 10 = 35, so the four rows start 15, 50, 85 and 120 px below the
// header.
constexpr int kRowHeight = 25;
constexpr int kRowGap = 10;
} // namespace

// ---------------------------------------------------------------- icon button

ButtonWithIcon::ButtonWithIcon(const SwitcherPixmap& pixmap, QWidget* parent)
    : StyledPushButton(QString(), parent), m_pixmap(pixmap)
{}

// The base class draws the button first and the picture goes on top; the other order would hide
// the picture under the button's face. The +1 before the halving puts an odd spare pixel on the
// left or top: a 20 px picture in a 35 px button starts at (35 - 20 + 1) / 2 = 8.
void ButtonWithIcon::paintEvent(QPaintEvent* event)
{
    StyledPushButton::paintEvent(event);
    QPainter p(this);
    p.drawPixmap((width() - m_pixmap.logicalWidth() + 1) / 2, (height() - m_pixmap.logicalHeight() + 1) / 2, m_pixmap);
}

// ---------------------------------------------------------------- dialog

CaptureSetupDialog::CaptureSetupDialog(MediaLibController* controller, QWidget* parent)
    : SwitcherModalDialog(parent), m_controller(controller)
{
    setWindowTitle(tr("Capture Setup"));
    // The size has to be fixed before the rows are built, because the quality box and the folder
    // button are placed from width(). With 452 the box starts at 348, 11 px after the slider's
    // end, and the button at 384.
    setFixedSize(452, headerHeight() + 211);

    int y = headerHeight() + 15;
    // y is captured by reference, so a caption lands on whatever row y holds at the call. Call it
    // before y is advanced for the next row.
    auto caption = [&](const char* text) {
        auto* label = new StyledLabel(tr(text), this);
        label->setFixedSize(135, kRowHeight);
        label->move(kCaptionX, y);
        m_captions.append(label);
    };

    caption("Capture from:");
    m_device = new SidebarWidgetComboBox(this);
    m_device->setGeometry(kControlX, y, 239, kRowHeight);
    y += kRowHeight + kRowGap;

    caption("Video capture format:");
    m_format = new SidebarWidgetComboBox(this);
    m_format->setGeometry(kControlX, y, 239, kRowHeight);
    y += kRowHeight + kRowGap;

    caption("Capture quality:");
    m_slider = new StyledSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 100);
    m_slider->setGeometry(kControlX, y, 158, kRowHeight);
    m_spin = new SidebarWidgetSpinBox(this);
    m_spin->setRange(0, 100);
    m_spin->setSingleStep(1);
    m_spin->setDecimals(0);
    m_spin->setSuffix(QStringLiteral("%"));
    m_spin->setAlignment(Qt::AlignCenter);
    m_spin->setGeometry(width() - 34 - 70, y, 70, kRowHeight);
    y += kRowHeight + kRowGap;

    caption("Capture file to:");
    m_file = new StyledLineEdit(this);
    m_file->setGeometry(kControlX, y, 199, kRowHeight);
    m_browse = new ButtonWithIcon(SwitcherPixmap(QStringLiteral(":/Media_Library_Grip_Vertical.png")), this);
    m_browse->setGeometry(width() - 33 - 35, y, 35, kRowHeight + 1);

    setEscapeButton(addButton(tr("Cancel"), CancelButton));
    addButton(tr("Select"), SelectButton);

    // The combo boxes are heard through activated, which Qt emits for a user's pick and not for
    // setCurrentIndex. The refresh methods can therefore refill and reselect without sending a
    // choice back to the controller.
    connect(m_device, QOverload<int>::of(&QComboBox::activated), this, &CaptureSetupDialog::onDeviceSelected);
    connect(m_format, QOverload<int>::of(&QComboBox::activated), this, &CaptureSetupDialog::onFormatSelected);
    // valueChanged follows the handle during a drag. sliderReleased comes once more when the
    // handle is no longer down, so setQualityControls may then set the slider as well as the box.
    connect(m_slider, &QSlider::valueChanged, this, &CaptureSetupDialog::qualitySliderChanged);
    connect(m_slider, &QSlider::sliderReleased, this, &CaptureSetupDialog::qualitySliderChanged);
    connect(m_spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CaptureSetupDialog::qualitySpinnerChanged);
    connect(m_spin, &QAbstractSpinBox::editingFinished, this, &CaptureSetupDialog::qualitySpinnerChanged);
    // editingFinished comes on Return or when focus leaves, and not from setText, so putting the
    // controller's path in the field does not count as a new file name.
    connect(m_file, &QLineEdit::editingFinished, this, &CaptureSetupDialog::fileNameChanged);
    connect(m_browse, &QPushButton::clicked, this, &CaptureSetupDialog::doFileBrowse);
    // A click passes through onButtonClicked, which hides the dialog and emits accepted or
    // rejected. The dialog's own handlers are connected here in the constructor, so they run
    // before those of a listener that connects later.
    connect(this, &SwitcherModalDialog::buttonClicked, this, &CaptureSetupDialog::onButtonClicked);
    connect(this, &CaptureSetupDialog::rejected, this, &CaptureSetupDialog::onRejected);
    connect(this, &CaptureSetupDialog::accepted, this, &CaptureSetupDialog::onAccepted);
    hide();
}

// Rebuilds the device list, makes sure an active device is chosen where one accepts, fills the
// other rows through refreshFormats and last takes the snapshot that onRejected restores.
// openDialog does not do this, so the snapshot dates from the latest call here. Without a
// controller nothing is touched.
void CaptureSetupDialog::refreshDeviceList()
{
    if (!m_controller)
        return;
    int activeId = -1;
    const bool hasActive = m_controller->activeDeviceId(activeId);
    std::vector<MediaLib::DeviceInfo> devices;
    m_controller->listDevices(devices);
    m_device->clear();

    const QString placeholder = QString::fromLatin1(MediaLibController::kNoDeviceName);
    bool currentFound = false;
    for (const MediaLib::DeviceInfo& info : devices) {
        if (!(info.capabilities & MediaLib::capabilityInput))
            continue;
        const QString name = QString::fromStdString(info.name);
        // The placeholder is left out once the controller lists anything else, and the size counts
        // devices without input too. With the placeholder and one output device both are skipped,
        // the combo stays empty, and the placeholder is added further down with id -1.
        if (name == placeholder && devices.size() > 1)
            continue;
        // The device id travels as the row's data. Since devices can be skipped, a row number is
        // not an index into the controller's list, and later code must read the id back from the
        // row.
        m_device->addItem(name, info.id);
        const int row = m_device->count() - 1;
        const bool enabled = m_controller->isDeviceUsable(info.id);
        // A device that can't be used stays visible but can't be picked. The cast succeeds for a
        // combo box's default model; with another model the row would simply stay enabled.
        if (auto* model = qobject_cast<QStandardItemModel*>(m_device->model()))
            model->item(row)->setEnabled(enabled);
        if (hasActive && info.id == activeId) {
            m_device->setCurrentIndex(row);
            currentFound = true;
        }
    }

    int savedId = hasActive && currentFound ? activeId : -1;
    // The active device is missing or is not among the rows. The rows are offered to the
    // controller in list order and the first one it accepts becomes the active device and the one
    // Cancel returns to; if all are refused, savedId stays -1.
    if (!currentFound) {
        if (m_device->count() == 0)
            m_device->addItem(placeholder, -1);
        m_device->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{m_format, m_file, m_browse, m_slider, m_spin})
            w->setEnabled(false);
        for (StyledLabel* label : m_captions)
            label->setEnabled(false);
        for (int row = 0; row < m_device->count(); ++row) {
            const int id = m_device->itemData(row).toInt();
            if (m_controller->setActiveDevice(id)) {
                savedId = id;
                break;
            }
        }
    }

    // This is the coarse switch: a lone placeholder turns the controls off and skips
    // refreshFormats. Otherwise refreshFormats narrows the state further by what the active device
    // allows.
    const bool onlyPlaceholder = devices.size() == 1 && QString::fromStdString(devices.front().name) == placeholder;
    const bool enabled = !onlyPlaceholder;
    m_device->setEnabled(enabled);
    for (QWidget* w : std::initializer_list<QWidget*>{m_format, m_file, m_browse, m_slider, m_spin})
        w->setEnabled(enabled);
    if (enabled)
        refreshFormats();

    // Taken last, because the code above may have switched devices and refreshFormats may have
    // cleared the selection, which makes the saved row -1. The row is not used by Cancel: it moves
    // with each accepted device and is where the combo returns after a refused one.
    m_savedRow = m_device->currentIndex();
    m_savedDeviceId = savedId;
    m_savedFormatIndex = m_controller->captureFormatIndex();
    m_savedQuality = m_controller->captureQualityPercentage();
    m_savedFilePath = m_controller->captureFilePath();
}

// Shows one percentage in both controls with their signals blocked, so that setting them does not
// come back through chooseQuality.
void CaptureSetupDialog::setQualityControls(int value)
{
    const QSignalBlocker blockSpin(m_spin);
    m_spin->setValue(value);
    // A handle the user is holding is left alone, or it would be pulled from under the pointer.
    if (!m_slider->isSliderDown()) {
        const QSignalBlocker blockSlider(m_slider);
        m_slider->setValue(value);
    }
}

// Reads the format list, the quality and the file path back from the controller. It runs after
// every accepted change of device or format, because either can alter what the rows below may
// show.
void CaptureSetupDialog::refreshFormats()
{
    if (!m_controller)
        return;
    const int q = m_controller->captureQualityPercentage();
    const bool usable = m_controller->activeDeviceCanBeUsed();
    // A negative percentage means the current format has no quality to set: the slider and box go
    // off while format and file stay usable.
    const bool qualityEnabled = usable && q >= 0;
    m_format->clear();
    {
        const QSignalBlocker blockSpin(m_spin);
        const QSignalBlocker blockFile(m_file);
        // The old number is removed first, so a format without a quality shows an empty box and
        // not the previous format's percentage.
        m_spin->clear();
        m_file->clear();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_format, m_file, m_browse, m_slider, m_spin})
        w->setEnabled(usable);
    // An unusable device leaves the combo without a selection and the cleared rows empty, and the
    // controller is not asked for formats.
    if (!usable) {
        m_device->setCurrentIndex(-1);
        return;
    }
    m_format->addItems(m_controller->captureFormatNames());
    m_format->setCurrentIndex(m_controller->captureFormatIndex());
    // This must follow the loop above, which enabled the quality controls along with the rest.
    m_slider->setEnabled(qualityEnabled);
    m_spin->setEnabled(qualityEnabled);
    if (qualityEnabled)
        setQualityControls(q);
    m_file->setText(m_controller->captureFilePath());
}

// Stops a running capture before the settings can be changed and remembers that it ran, so that
// onAccepted and onRejected can start it again. The flag is worked out anew at each opening.
void CaptureSetupDialog::openDialog()
{
    m_wasCapturing = m_controller && m_controller->state() == MediaLibStateCapturing;
    if (m_wasCapturing)
        m_controller->setCaptureEnabled(false);
    show();
    raise();
}

void CaptureSetupDialog::onDeviceSelected(int index)
{
    if (!m_controller || index < 0 || index >= m_device->count())
        return;
    // The controller decides. If row 0 is shown and row 2 is refused, the combo goes back to 0; if
    // it is accepted, 2 becomes the row to go back to. m_savedDeviceId is left as it was, so
    // Cancel still returns to the first device.
    if (m_controller->setActiveDevice(m_device->itemData(index).toInt())) {
        m_savedRow = index;
        refreshFormats();
    } else {
        m_device->setCurrentIndex(m_savedRow);
    }
}

void CaptureSetupDialog::onFormatSelected(int index)
{
    if (!m_controller)
        return;
    if (index < 0 || index >= m_format->count()) {
        m_format->setCurrentIndex(m_controller->captureFormatIndex());
        return;
    }
    // The result is not tested here: refreshFormats selects whichever format the controller then
    // holds, along with its quality and file path.
    m_controller->setCaptureFormatIndex(index);
    refreshFormats();
}

void CaptureSetupDialog::qualitySliderChanged() { chooseQuality(m_slider->value()); }

// The box has no decimals, so its value is whole and the cast drops nothing.
void CaptureSetupDialog::qualitySpinnerChanged() { chooseQuality(int(m_spin->value())); }

void CaptureSetupDialog::chooseQuality(int v)
{
    // Done even when nothing is sent, so that the slider and the box agree after each edit.
    setQualityControls(v);
    // The percentage already shown is no choice: focus passing through the
    // box, Return in it or a release without a move would send it back, and
    // the format's bit rate, which seldom lies on a whole percentage, would
    // move off the one the format set.
    if (m_controller && v != m_controller->captureQualityPercentage())
        m_controller->setCaptureQuality(v);
}

// Splits a path into the two parts the controller keeps. baseName stops at the first dot, so
// "/clips/show.v2.mov" gives the folder "/clips" and the project name "show". A bare name gives
// the folder ".".
void CaptureSetupDialog::applyFileName(const QString& name)
{
    if (!m_controller)
        return;
    const QFileInfo info(name);
    m_controller->setCaptureFolder(QDir::toNativeSeparators(info.path()));
    m_controller->setCaptureProjectName(info.baseName());
}

void CaptureSetupDialog::fileNameChanged() { setFileName(m_file->text()); }

// Typed text, the file dialog's result and Select all come through here. The field then shows the
// path the controller builds from folder and project name, which can differ from what was entered.
void CaptureSetupDialog::setFileName(QString name)
{
    applyFileName(name);
    if (m_controller) {
        const QSignalBlocker block(m_file);
        m_file->setText(m_controller->captureFilePath());
    }
}

void CaptureSetupDialog::doFileBrowse()
{
    auto* dialog = new QFileDialog(this, tr("Save File"), m_controller ? m_controller->captureFilePath() : QString(),
                                   tr("All Files (*)"));
    // The file dialog deletes itself on closing and m_fileDialog, a QPointer, then becomes null by
    // itself. open() returns at once, and the result comes later through fileSelected, which is
    // not sent if the user cancels.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &CaptureSetupDialog::setFileName);
    m_fileDialog = dialog;
    dialog->open();
}

void CaptureSetupDialog::onButtonClicked(int id)
{
    // Cancel works without a controller too; Select then does nothing and leaves the dialog open.
    if (id == CancelButton) {
        hide();
        Q_EMIT rejected();
        return;
    }
    if (id != SelectButton || !m_controller)
        return;
    // The text is sent before the check because a click on Select need not take focus from the
    // field, so its editingFinished may not have come. A path that fails the check leaves the
    // dialog open for another try.
    setFileName(m_file->text());
    if (m_controller->isCapturePathUsable()) {
        hide();
        Q_EMIT accepted();
        return;
    }
    const QString problem = m_controller->capturePathProblem();
    MediaLibController::showWarning(
        tr("OVIK cannot write your capture file to disk", "error dialog text"),
        problem.isEmpty() ? tr("Please check that the filename and path are valid.", "error dialog text") : problem,
        this);
}

void CaptureSetupDialog::onAccepted()
{
    if (!m_controller)
        return;
    // The choices reached the controller as they were made, so they need only be stored. The
    // capture is restarted after that and so runs with the new settings.
    m_controller->saveCaptureSettings();
    if (m_wasCapturing)
        m_controller->setCaptureEnabled(true);
    m_controller->emitStatus();
}

void CaptureSetupDialog::onRejected()
{
    if (!m_controller)
        return;
    // An empty list means refreshDeviceList has not yet filled it and the saved values are still
    // the initial ones; a completed refresh leaves at least one row.
    if (m_device->count() > 0) {
        // The order is device, format, quality: a format belongs to a device and sets a quality of
        // its own, so a value restored too early could be replaced by the next call.
        m_controller->setActiveDevice(m_savedDeviceId);
        m_controller->setCaptureFormatIndex(m_savedFormatIndex);
        m_controller->setCaptureQuality(m_savedQuality);
        applyFileName(m_savedFilePath);
        if (m_wasCapturing)
            m_controller->setCaptureEnabled(true);
    }
    m_controller->emitStatus();
}
