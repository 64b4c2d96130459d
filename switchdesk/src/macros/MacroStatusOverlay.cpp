// The pause dialog (seconds and frames at the switcher's rate, or a wait for
// the user) and the coloured frame over the window while a macro runs or
// records, with its ADD PAUSE tab.
#include "MacroStatusOverlay.h"

#include "ProgramFont.h"
#include "StyledControls.h"
#include "SwitcherFrameRate.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Seconds are written as 0 to 99 without a leading zero.
QValidator* secondsValidator()
{
    static QRegularExpressionValidator* validator = [] {
        auto* v = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[1-9]?[0-9]?")),
                                                  QCoreApplication::instance());
        return v;
    }();
    return validator;
}

} // namespace

MacroPauseDialog::MacroPauseDialog(QWidget* parent) : SwitcherFramelessDialog(parent, parent)
{
    setFixedSize(312, 142);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(tr("Add Pause", "macro pause dialog title"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(30);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, UiColours::textLight);
    title->setPalette(pal);
    layout->addWidget(title);
    layout->addSpacing(15);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_durationLabel = new StyledLabel(tr("Duration:", "macro pause dialog label"), this);
    m_colonLabel = new StyledLabel(tr(":", "macro pause dialog label"), this);
    auto* seconds = new StyledIntegerSpinBox(this);
    seconds->setValidator(secondsValidator());
    m_seconds = seconds;
    m_frames = new StyledIntegerSpinBox(this);
    for (QSpinBox* box : {m_seconds, m_frames}) {
        box->setFixedSize(48, 25);
        box->setRange(0, 99);
    }
    m_durationLabel->setFixedHeight(25);
    m_colonLabel->setFixedHeight(25);
    m_userWait = new StyledCheckBox(tr("User Wait", "macro pause dialog checkbox"), this);
    m_userWait->setFixedHeight(25);
    row->addStretch();
    row->addWidget(m_durationLabel);
    row->addWidget(m_seconds);
    row->addWidget(m_colonLabel);
    row->addWidget(m_frames);
    row->addStretch();
    row->addWidget(m_userWait);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(15);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(25);
    m_cancel = new StyledPushButton(tr("Cancel", "macro pause dialog button"), this);
    m_addPause = new StyledPushButton(tr("Add Pause", "macro pause dialog button"), this);
    m_addPause->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_addPause);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    connect(m_seconds, QOverload<int>::of(&QSpinBox::valueChanged), this, &MacroPauseDialog::updateAddPauseButtonState);
    connect(m_frames, QOverload<int>::of(&QSpinBox::valueChanged), this, &MacroPauseDialog::updateAddPauseButtonState);
    connect(m_userWait, &QCheckBox::toggled, this, &MacroPauseDialog::userWaitToggled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_addPause, &QPushButton::clicked, this, &MacroPauseDialog::accept);
    // The mode may change while the dialog is open: frames never reach a
    // second at the new rate.
    if (SwitcherFrameRate* rate = SwitcherFrameRate::instance())
        connect(rate, &SwitcherFrameRate::frameRateChanged, this, &MacroPauseDialog::applyFrameRange);
    updateAddPauseButtonState();
}

int MacroPauseDialog::frameRate()
{
    const SwitcherFrameRate* rate = SwitcherFrameRate::instance();
    return rate ? rate->frameRate() : -1;
}

void MacroPauseDialog::updateAddPauseButtonState()
{
    m_addPause->setEnabled(m_userWait->isChecked() || m_seconds->value() > 0 || m_frames->value() > 0);
}

void MacroPauseDialog::userWaitToggled(bool checked)
{
    for (QWidget* w : {static_cast<QWidget*>(m_durationLabel), static_cast<QWidget*>(m_seconds),
                       static_cast<QWidget*>(m_colonLabel), static_cast<QWidget*>(m_frames)})
        w->setEnabled(!checked);
    updateAddPauseButtonState();
}

void MacroPauseDialog::applyFrameRange()
{
    // Before a video mode is known the rate is -1: keep the range usable.
    m_frames->setRange(0, qMax(0, frameRate()));
}

void MacroPauseDialog::showEvent(QShowEvent* event)
{
    applyFrameRange();
    if (QWidget* p = parentWidget()) {
        const QPoint centre = p->mapToGlobal(p->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    SwitcherFramelessDialog::showEvent(event);
}

void MacroPauseDialog::accept()
{
    SwitcherFramelessDialog::accept();
    if (m_userWait->isChecked())
        Q_EMIT userWaitConfirmed();
    else
        Q_EMIT pauseConfirmed(m_frames->value() + qMax(0, frameRate()) * m_seconds->value());
}

MacroStatusOverlayHeaderButton::MacroStatusOverlayHeaderButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(programFont(6, 2));
    setText(tr("ADD PAUSE", "macro pause button"));
}

void MacroStatusOverlayHeaderButton::enterEvent(QEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void MacroStatusOverlayHeaderButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void MacroStatusOverlayHeaderButton::paintEvent(QPaintEvent*)
{
    SwitcherPainter p(this);
    p->setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p->setBrush(m_hovered ? UiColours::recordButtonPressed : UiColours::recordButtonRed);
    p.drawRoundedRect(rect(), 4, 4);
    p->setRenderHint(QPainter::Antialiasing, false);
    p.setPen(UiColours::white);
    p->setBrush(Qt::NoBrush);
    p->drawText(rect(), Qt::AlignCenter, text());
}

MacroStatusOverlayHeader::MacroStatusOverlayHeader(QWidget* parent) : QWidget(parent)
{
    setFixedSize(100, 23);
    m_button = new MacroStatusOverlayHeaderButton(this);
    m_button->setGeometry(10, 2, 80, 21);
    connect(m_button, &QAbstractButton::clicked, this, &MacroStatusOverlayHeader::pauseButtonClicked);
}

void MacroStatusOverlayHeader::paintEvent(QPaintEvent*)
{
    SwitcherPainter p(this);
    p->setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p->setBrush(UiColours::recordRed);
    p.drawRoundedRect(QRect(0, 0, width(), 8), 4, 4);
    p->drawRect(QRect(0, 4, width(), height() - 4));
    p->setRenderHint(QPainter::Antialiasing, false);
}

MacroStatusOverlay::MacroStatusOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The tab and the dialog take the mouse, so they hang off the parent.
    m_header = new MacroStatusOverlayHeader(parent);
    m_header->hide();
    m_dialogParent = parent;
    connect(m_header, &MacroStatusOverlayHeader::pauseButtonClicked, this, [this] { pauseDialog()->exec(); });
}

MacroStatusOverlay::~MacroStatusOverlay()
{
    delete m_header.data();
    // A dialog with a parent goes with it; one without would be left over.
    if (m_pauseDialog && !m_pauseDialog->parent())
        delete m_pauseDialog.data();
}

MacroPauseDialog* MacroStatusOverlay::pauseDialog()
{
    if (!m_pauseDialog) {
        m_pauseDialog = new MacroPauseDialog(m_dialogParent);
        connect(m_pauseDialog, &MacroPauseDialog::pauseConfirmed, this, &MacroStatusOverlay::addPause);
        connect(m_pauseDialog, &MacroPauseDialog::userWaitConfirmed, this, &MacroStatusOverlay::addUserWait);
    }
    return m_pauseDialog;
}

void MacroStatusOverlay::setSwitcher(IQMXSwitcher* switcher)
{
    m_running = false;
    m_recording = false;
    m_header->hide();
    if (m_pauseDialog && m_pauseDialog->isVisible())
        m_pauseDialog->reject();
    m_status.reset();
    m_control = COMPtr<IQMXSwitcherMacroControl>();
    update();
    if (!switcher)
        return;
    m_control = COMPtr<IQMXSwitcher>(switcher).query<IQMXSwitcherMacroControl>();
    if (!m_control)
        return;
    m_status.reset(new APIMacroControlCallback(m_control.get()));
    connect(m_status.data(), &APIMacroControlCallback::runStatusChanged, this, &MacroStatusOverlay::runStatusChanged);
    connect(m_status.data(), &APIMacroControlCallback::recordStatusChanged, this,
            &MacroStatusOverlay::recordStatusChanged);
    m_status->flush();
}

void MacroStatusOverlay::runStatusChanged(QMXSwitcherMacroRunStatus status, bool, uint32_t)
{
    m_running = status != 0;
    update();
}

void MacroStatusOverlay::recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t)
{
    m_recording = status != 0;
    m_header->setVisible(m_recording);
    if (m_recording)
        m_header->raise();
    if (!m_recording && m_pauseDialog && m_pauseDialog->isVisible())
        m_pauseDialog->reject();
    update();
}

void MacroStatusOverlay::addPause(int frames)
{
    if (m_control)
        m_control->RecordPause(std::uint32_t(frames));
}

void MacroStatusOverlay::addUserWait()
{
    if (m_control)
        m_control->RecordUserWait();
}

void MacroStatusOverlay::paintEvent(QPaintEvent*)
{
    if (!m_recording && !m_running)
        return;
    SwitcherPainter p(this);
    p.setPen(QPen(m_recording ? UiColours::recordRed : UiColours::accentOrange, 2));
    p->setBrush(Qt::NoBrush);
    p.drawAlignedRect(rect().adjusted(1, 24, -1, -1));
}

void MacroStatusOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_header)
        m_header->move((width() - 100) / 2, y());
}

void MacroStatusOverlay::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_header)
        m_header->move((width() - 100) / 2, y());
}
