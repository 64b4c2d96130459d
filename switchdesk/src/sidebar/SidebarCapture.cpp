// The capture palette and the controller adapter behind it: header, timecode
// and level meters, the animated warning messages, and the palette that
// forwards presses and shows the capture controller's state.
#include "SidebarCapture.h"

#include "Artwork.h"
#include "CaptureSetupDialog.h"
#include "Dialogs.h"
#include "MediaLibController.h"
#include "ProgramFont.h"
#include "SidebarButtons.h"
#include "SidebarModel.h"
#include "SidebarWidgets.h"
#include "StyledControls.h"
#include "UiColours.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QStackedWidget>

// Shows the state of a capture controller in a small palette and turns button presses into calls
// on it. Requests go from the palette through an abstract control to the adapter, which passes
// them to the program's controller; the controller's signals come back along the same path and end
// in the palette's slots, which set the meters, timecode, messages and buttons. A control is
// attached once, its signals are connected first, and it is then asked for its status so that the
// widgets fill in. Both sides hold guarded pointers, so a destroyed controller or control turns
// later calls into no-ops or false answers.
SidebarCaptureControl::SidebarCaptureControl(QObject* parent) : QObject(parent) {}

SidebarCaptureControl::~SidebarCaptureControl() = default;

// The general text, used by the adapter when it has no controller and by onRecordBtnClicked when
// an override returns an empty string.
QString SidebarCaptureControl::capturePathProblem()
{
    return QCoreApplication::translate("capture palette file path",
                                       "Please check that the filename and path are valid.");
}

// ---------------------------------------------------------------- the program's controller

MediaLibCaptureControl::MediaLibCaptureControl(MediaLibController* controller, QObject* parent)
    : SidebarCaptureControl(parent), m_controller(controller)
{
    if (controller) {
        using C = MediaLibController;
        using S = SidebarCaptureControl;
        // Signals are chained straight to the adapter's own signals, so the palette needs to know
        // nothing but the abstract control. Without a controller nothing is connected and the
        // adapter stays silent.
        connect(controller, &C::activeDeviceCanBeUsedChanged, this, &S::activeDeviceCanBeUsedChanged);
        connect(controller, &C::stateChanged, this, &S::stateChanged);
        connect(controller, &C::timeCodeChanged, this, &S::timeCodeChanged);
        connect(controller, &C::vuLevelsChanged, this, &S::vuLevelsChanged);
        connect(controller, &C::diskSpaceLow, this, &S::diskSpaceLow);
        connect(controller, &C::diskSpaceOk, this, &S::diskSpaceOk);
        connect(controller, &C::frameDropped, this, &S::frameDropped);
    }
    // The dialog covers the program's window: the central widget of the
    // first main window there is.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(top)) {
            // The host is picked once, when the adapter is made. If there is no main window it
            // stays null, and the dialog is later made without a parent.
            m_dialogHost = window->centralWidget();
            break;
        }
}

// The dialog is a child of the host window, not of the adapter, so it has to be deleted here. If
// the window went first and took the dialog with it, the guarded pointer is already null and the
// delete does nothing.
MediaLibCaptureControl::~MediaLibCaptureControl() { delete m_dialog; }

CaptureSetupDialog* MediaLibCaptureControl::setupDialog()
{
    // A dialog that was destroyed along with its host makes the guarded pointer null, so the next
    // call makes a new one. Once the controller is gone no new dialog is made, but one that still
    // exists is returned.
    if (!m_dialog && m_controller)
        m_dialog = new CaptureSetupDialog(m_controller, m_dialogHost);
    return m_dialog;
}

// The guarded pointer becomes null when the controller is destroyed, so this and the other
// yes-or-no queries then answer false, and the commands do nothing.
bool MediaLibCaptureControl::activeDeviceCanBeUsed() { return m_controller && m_controller->activeDeviceCanBeUsed(); }

void MediaLibCaptureControl::emitStatus()
{
    if (m_controller)
        m_controller->emitStatus();
}

void MediaLibCaptureControl::setCaptureEnabled(bool enabled)
{
    if (m_controller)
        m_controller->setCaptureEnabled(enabled);
}

bool MediaLibCaptureControl::isRecording() { return m_controller && m_controller->isRecording(); }

void MediaLibCaptureControl::stopRecord()
{
    if (m_controller)
        m_controller->stopRecord();
}

int MediaLibCaptureControl::captureContainer()
{
    // The controller fills the format in by reference. Without a controller the container of a
    // default-made format is returned.
    MediaLib::MediaFormat format;
    if (m_controller)
        m_controller->captureFormat(format);
    return format.container;
}

bool MediaLibCaptureControl::isLibraryFlagSet() { return m_controller && m_controller->isLibraryFlagSet(); }

bool MediaLibCaptureControl::isCapturePathUsable() { return m_controller && m_controller->isCapturePathUsable(); }

bool MediaLibCaptureControl::writersHoldLastTake() { return m_controller && m_controller->writersHoldLastTake(); }

QString MediaLibCaptureControl::capturePathProblem()
{
    return m_controller ? m_controller->capturePathProblem() : SidebarCaptureControl::capturePathProblem();
}

bool MediaLibCaptureControl::checkDiskSpaceBeforeRecording()
{
    return m_controller && m_controller->checkDiskSpaceBeforeRecording();
}

void MediaLibCaptureControl::startRecord()
{
    if (m_controller)
        m_controller->startRecord();
}

void MediaLibCaptureControl::refreshSetupDeviceList()
{
    if (CaptureSetupDialog* dialog = setupDialog())
        dialog->refreshDeviceList();
}

void MediaLibCaptureControl::openSetupDialog()
{
    if (CaptureSetupDialog* dialog = setupDialog())
        dialog->openDialog();
}

void MediaLibCaptureControl::hideSetupDialog()
{
    // A dialog never made has nothing to hide.
    if (m_dialog)
        m_dialog->hide();
}

// ---------------------------------------------------------------- header

SidebarWidgetCaptureHeader::SidebarWidgetCaptureHeader(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title)
{
    setFixedHeight(36);
}

void SidebarWidgetCaptureHeader::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps Qt from passing it on to the parent widget. The signal goes out on
    // the press itself, with no wait for the release.
    event->accept();
    if (rect().contains(event->pos()))
        Q_EMIT pressed();
}

void SidebarWidgetCaptureHeader::paintEvent(QPaintEvent*)
{
    SwitcherPainter p(this);
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::captureBackground);
    p->drawRect(rect());
    p.setPen(QPen(UiColours::headerBackground, 1));
    p.drawAlignedLines({QLine(0, 0, width() - 1, 0)});
    p.setPen(QPen(UiColours::frameDark, 1));
    p.drawAlignedLines({QLine(0, 1, width() - 1, 1)});
    p->setFont(sidebarHeaderFont());
    p->setPen(UiColours::captionGrey);
    p->drawText(rect(), Qt::AlignCenter, m_title);
}

// ---------------------------------------------------------------- timecode and meters

SidebarWidgetCaptureTimeCode::SidebarWidgetCaptureTimeCode(QWidget* parent) : QWidget(parent) {}

void SidebarWidgetCaptureTimeCode::setText(const QString& text)
{
    m_text = text;
    update();
}

void SidebarWidgetCaptureTimeCode::setDroppedFrame(bool dropped)
{
    m_dropped = dropped;
    update();
}

void SidebarWidgetCaptureTimeCode::paintEvent(QPaintEvent*)
{
    SwitcherPainter p(this);
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::captureBackground);
    p->drawRect(rect());
    p->setRenderHint(QPainter::Antialiasing, true);
    QRect inner = rect();
    // The mark for a dropped frame is a rim: a translucent red box fills the widget, then the
    // normal box is drawn over it two pixels smaller on each side. At 165 by 36 the inner box is
    // 161 by 32. Opacity must return to 1 before the inner box, or the red would show through it.
    if (m_dropped) {
        p->setOpacity(0.4);
        p->setBrush(Qt::red);
        p->drawRoundedRect(QRectF(rect()), 5, 5);
        p->setOpacity(1.0);
        inner.adjust(2, 2, -2, -2);
    }
    p->setBrush(UiColours::headerBackground);
    p->drawRoundedRect(QRectF(inner), 5, 5);
    if (!m_text.isEmpty()) {
        p->setFont(programFont(1, 1));
        p->setPen(UiColours::captionGrey);
        p->drawText(rect(), Qt::AlignCenter, m_text);
    }
}

SidebarWidgetCaptureVULevel::SidebarWidgetCaptureVULevel(QWidget* parent) : QWidget(parent) {}

void SidebarWidgetCaptureVULevel::setLevel(double level)
{
    // Level signals may repeat the same value; skipping those saves a repaint.
    if (level == m_level)
        return;
    m_level = level;
    update();
}

namespace {
// Index 0 is the gutter, 1 the lit meter, 2 the clip indicator off and 3 the indicator lit. The
// pictures load together on the first call and are kept from then on; the index is not checked, so
// callers must stay within 0 to 3.
const SwitcherPixmap& capturePixmap(int which)
{
    static const SwitcherPixmap pixmaps[4] = {
        SwitcherPixmap(QStringLiteral(":/Sidebar_Capture_VU_Gutter.png")),
        SwitcherPixmap(QStringLiteral(":/Sidebar_Capture_VU_Meter.png")),
        SwitcherPixmap(QStringLiteral(":/Sidebar_Capture_Clip_Indicator_Off.png")),
        SwitcherPixmap(QStringLiteral(":/Sidebar_Capture_Clip_Indicator_Active.png")),
    };
    return pixmaps[which];
}
} // namespace

int SidebarWidgetCaptureVULevel::litWidth() const
{
    // Comes before capturePixmap because the pictures are loaded just once, at the first request,
    // and are not tried again.
    initWidgetArtwork();
    // The level is a percentage, held to 0 to 100, and the result is cut down to whole pixels:
    // with a meter picture 200 wide, a level of 50.5 gives 101 and 99.9 gives 199. Levels above
    // 100 keep the bar full and show up through clipping() instead.
    return int(capturePixmap(1).logicalWidth() * qBound(0.0, m_level, 100.0) / 100.0);
}

void SidebarWidgetCaptureVULevel::paintEvent(QPaintEvent*)
{
    initWidgetArtwork();
    QPainter p(this);
    p.fillRect(rect(), UiColours::captureBackground);
    p.drawPixmap(0, 0, capturePixmap(0));
    const int lit = litWidth();
    if (lit > 0) {
        // The full picture is drawn through a clip rather than scaled, so each part of the meter
        // keeps its place as the level moves. Without the restore, the clip would also cut off the
        // indicator at the right edge.
        p.save();
        p.setClipRect(QRect(0, 0, lit, height()));
        p.drawPixmap(0, 0, capturePixmap(1));
        p.restore();
    }
    const SwitcherPixmap& off = capturePixmap(2);
    p.drawPixmap(width() - off.logicalWidth(), 0, off);
    if (clipping())
        p.drawPixmap(width() - capturePixmap(3).logicalWidth(), 0, capturePixmap(3));
}

// ---------------------------------------------------------------- animated messages

SidebarWidgetCaptureAnimatedMessages::SidebarWidgetCaptureAnimatedMessages(const QStringList& messages, QWidget* parent)
    : QWidget(parent)
{
    const QFont font = programFont(5, 1);
    const QFontMetrics metrics(font);
    const qreal ratio = devicePixelRatioF();
    for (const QString& text : messages) {
        const QSize size = metrics.size(Qt::TextSingleLine, text);
        SwitcherPixmap pixmap;
        // The pixmap is made in device pixels and then given the ratio, so painting below uses
        // logical coordinates and the text stays sharp. At ratio 2 a text of 100 by 12 gets a
        // pixmap of 200 by 24.
        pixmap.reset(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(UiColours::captureBackground);
        QPainter p(&pixmap);
        p.setFont(font);
        p.setPen(Qt::red);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
        // Painting ends before the pixmap is copied into the list.
        p.end();
        m_pixmaps.append(pixmap);
    }
    m_group = new QSequentialAnimationGroup(this);
    auto* fadeIn = new QPropertyAnimation(this, "fade", m_group);
    fadeIn->setDuration(500);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    auto* pause = new QPauseAnimation(2500, m_group);
    auto* fadeOut = new QPropertyAnimation(this, "fade", m_group);
    fadeOut->setDuration(500);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    // The order counts: hideMessage adds the durations of parts 0 and 1 to find where the fade-out
    // starts, here 500 + 2500 = 3000 ms of a 3500 ms loop.
    m_group->addAnimation(fadeIn);
    m_group->addAnimation(pause);
    m_group->addAnimation(fadeOut);
    // The loop has no end of its own; fadeOutAnimationFinished stops it when the queue is empty.
    m_group->setLoopCount(-1);
    // The group moves from one part to the next: into the fade-out means the
    // pause is over; back into the fade-in means a fade-out ended. Heard once
    // the group's step is done, so pausing or stopping it never cuts a step.
    connect(
        m_group, &QSequentialAnimationGroup::currentAnimationChanged, this,
        [this, fadeIn, fadeOut, previous = static_cast<QAbstractAnimation*>(nullptr)](QAbstractAnimation* now) mutable {
            // The step before tells a finished fade-out from a fresh start: the first fade-in has
            // no fade-out before it and calls neither handler.
            const QAbstractAnimation* was = previous;
            previous = now;
            if (now == fadeOut && was != fadeOut)
                messageShownPauseFinished();
            else if (now == fadeIn && was == fadeOut)
                fadeOutAnimationFinished();
        },
        Qt::QueuedConnection);
}

void SidebarWidgetCaptureAnimatedMessages::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    update();
}

void SidebarWidgetCaptureAnimatedMessages::showMessage(int messageIndex)
{
    if (messageIndex < 0 || messageIndex >= m_pixmaps.size())
        return;
    // Showing the message that is already up just cancels a hide in progress. It is still in the
    // queue, so when the running fade-out ends, fadeOutAnimationFinished picks the next message as
    // usual, which is this one again if it is alone.
    if (messageIndex == m_current) {
        m_hiding = false;
        return;
    }
    // A message stands in the queue at most once, so repeated warnings do not make it come round
    // more often.
    if (m_queue.contains(messageIndex))
        return;
    m_queue.append(messageIndex);
    // The queue was empty, so nothing is on screen and this message can take the place at once.
    // Otherwise it waits for the current one to fade out.
    if (m_queue.size() == 1)
        setCurrent(messageIndex);
    // Stopped means nothing was showing. Paused means a lone message is being held at the start of
    // its fade-out; resuming lets it fade so that the new one gets its turn.
    if (m_group->state() == QAbstractAnimation::Stopped)
        m_group->start();
    else if (m_group->state() == QAbstractAnimation::Paused)
        m_group->resume();
}

void SidebarWidgetCaptureAnimatedMessages::hideMessage(int messageIndex)
{
    if (messageIndex < 0 || messageIndex >= m_pixmaps.size() || !m_queue.contains(messageIndex))
        return;
    // A message that is waiting is not visible, so it can leave the queue without a fade. The
    // current one stays queued until its fade-out ends.
    if (messageIndex != m_current) {
        m_queue.removeAll(messageIndex);
        return;
    }
    // Set before the jump below, because messageShownPauseFinished would otherwise hold a lone
    // message again at the start of the fade-out.
    m_hiding = true;
    const int fadeOutStart = m_group->animationAt(0)->duration() + m_group->animationAt(1)->duration();
    if (m_group->currentLoopTime() < fadeOutStart) {
        if (m_group->state() == QAbstractAnimation::Running)
            m_group->pause();
        // The group's time counts across loops, so the finished loops are added: in loop 2 the
        // target is 2 * 3500 + 3000 = 10000 ms. A message already fading out is past this point
        // and is left to finish.
        m_group->setCurrentTime(m_group->currentLoop() * m_group->duration() + fadeOutStart);
    }
    // Covers both the pause made just above and a lone message that was being held.
    if (m_group->state() == QAbstractAnimation::Paused)
        m_group->resume();
}

void SidebarWidgetCaptureAnimatedMessages::hideAllMessages()
{
    // Waiting messages vanish from the queue at once and the current one fades out, so the widget
    // is not blank right after this call.
    for (int i = 0; i < m_pixmaps.size(); ++i)
        hideMessage(i);
}

void SidebarWidgetCaptureAnimatedMessages::messageShownPauseFinished()
{
    // A lone message is held on screen instead of blinking: the group pauses as the fade-out
    // begins, while the opacity is still about full. With two or more messages it runs on and they
    // take turns.
    if (m_queue.size() == 1 && !m_hiding && m_group->state() == QAbstractAnimation::Running)
        m_group->pause();
}

void SidebarWidgetCaptureAnimatedMessages::fadeOutAnimationFinished()
{
    int position = m_queue.indexOf(m_current);
    if (m_hiding) {
        // Removing the entry leaves position at the message that followed: with queue 0, 1 and
        // message 0 being hidden, the queue becomes just 1 and position 0 now names it.
        if (position >= 0)
            m_queue.removeAt(position);
        m_hiding = false;
    } else {
        // Without a hide the turn passes to the next entry. With queue 0, 1 the position goes from
        // 0 to 1, and after that to 2, which wraps to 0 below.
        ++position;
    }
    if (m_queue.isEmpty()) {
        // Index -1 makes paintEvent draw the bare background. Stopping the group lets showMessage
        // start it afresh.
        setCurrent(-1);
        m_group->stop();
        return;
    }
    if (position < 0 || position >= m_queue.size())
        position = 0;
    setCurrent(m_queue[position]);
}

// Written by both fade animations through the "fade" property; the value is an opacity from 0 to
// 1, despite the parameter's name.
void SidebarWidgetCaptureAnimatedMessages::setFade(double percent)
{
    const double x = qBound(0.0, percent, 1.0);
    if (x == m_fade)
        return;
    m_fade = x;
    update();
}

void SidebarWidgetCaptureAnimatedMessages::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::captureBackground);
    if (m_current < 0)
        return;
    const SwitcherPixmap& pm = m_pixmaps[m_current];
    const QRect r = rect();
    // QRect's right and bottom are inclusive, hence the minus one on the picture's size. In a
    // widget 329 wide the centre is 328 / 2 = 164, and a picture 101 wide starts at 164 - 50 =
    // 114.
    const int x = (r.left() + r.right()) / 2 - (pm.logicalWidth() - 1) / 2;
    const int y = (r.top() + r.bottom()) / 2 - (pm.logicalHeight() - 1) / 2;
    // Set after the background fill, so just the message fades.
    p.setOpacity(m_fade);
    p.drawPixmap(x, y, pm);
}

// ---------------------------------------------------------------- the palette

namespace {
QString ctx(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

SidebarWidgetPixmapButton* pixmapButton(QWidget* parent, const QString& stem, bool round, const char* normal,
                                        const char* pushed, const char* active, const char* activePushed,
                                        const char* hover, const char* disabled)
{
    // A null part gives an empty pixmap for that state, as the record button does for hover.
    auto path = [&](const char* part) { return part ? SwitcherPixmap(stem + QLatin1String(part)) : SwitcherPixmap(); };
    auto* b = new SidebarWidgetPixmapButton(parent, path(normal), round);
    b->setPixmaps(path(normal), path(pushed));
    b->setCheckedPixmaps(path(active), path(activePushed));
    b->setHoverPixmap(path(hover));
    b->setDisabledPixmap(path(disabled));
    return b;
}
} // namespace

SidebarWidgetCapture::SidebarWidgetCapture(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    setFixedSize(329, 160);
    m_stack = new QStackedWidget(this);
    m_stack->setGeometry(0, 0, width(), 105);

    auto* capturePage = new QWidget;
    // The lock uses the same pushed picture whether lit or not.
    m_lock = pixmapButton(capturePage, QStringLiteral(":/Sidebar_lock_capture_"), false, "Default.png", "Push.png",
                          "Active.png", "Push.png", "Hover.png", "Disabled.png");
    m_lock->setCheckable(true);
    m_lock->move(40, 12);
    m_record = pixmapButton(capturePage, QStringLiteral(":/Sidebar_Capture_Button_"), true, "Default.png", "Push.png",
                            "Active.png", "Active_Push.png", nullptr, "Disabled.png");
    m_record->move(257, 5);
    m_timeCode = new SidebarWidgetCaptureTimeCode(capturePage);
    m_timeCode->setGeometry(82, 10, 165, 36);
    m_left = new SidebarWidgetCaptureVULevel(capturePage);
    m_left->setGeometry(40, 75, 263, 6);
    m_right = new SidebarWidgetCaptureVULevel(capturePage);
    m_right->setGeometry(40, 88, 263, 6);
    const char* comments[2] = {"sidebar capture VU metre left channel", "sidebar capture VU metre right channel"};
    const char* letters[2] = {"L", "R"};
    for (int i = 0; i < 2; ++i) {
        // The last argument of translate is a note that tells the two one-letter texts apart for
        // translators.
        auto* l = new SidebarWidgetLabel(QCoreApplication::translate("capture palette", letters[i], comments[i]),
                                         UiColours::controlGrey, programFont(9, 1), Qt::AlignCenter, capturePage);
        l->setFixedHeight(10);
        l->move(28, i == 0 ? 72 : 85);
        l->adjustSize();
    }
    // The order fixes the indexes used by the slots: 0 for a dropped frame, 1 for a disk that is
    // almost full.
    m_messages = new SidebarWidgetCaptureAnimatedMessages(
        {ctx("capture palette", "Dropped frame detected"), ctx("capture palette", "Disk almost full!")}, capturePage);
    m_messages->setGeometry(0, 50, 329, 20);
    // Becomes page 0, and the no-device page added below becomes page 1;
    // onActiveDeviceCanBeUsedChanged relies on this order.
    m_stack->addWidget(capturePage);

    auto* noDevicePage = new QWidget;
    const SwitcherPixmap icon(QStringLiteral(":/Sidebar_icon_no_device_small.png"));
    m_noDeviceIcon = new QLabel(noDevicePage);
    m_noDeviceIcon->setPixmap(icon);
    m_noDeviceIcon->setFixedSize(icon.logicalSize());
    m_noDeviceIcon->move((width() - icon.logicalWidth()) / 2, 20);
    m_noDeviceText = new SidebarWidgetLabel(3, noDevicePage);
    m_noDeviceText->setText(ctx("capture palette", "Connect a Vantrel Design capture device"));
    m_noDeviceText->setAlignment(Qt::AlignCenter);
    m_noDeviceText->setGeometry(0, 80, width(), m_noDeviceText->height());
    m_stack->addWidget(noDevicePage);

    m_setup = new StyledPushButton(ctx("capture palette", "Capture Setup"), this);
    m_setup->setFixedSize(m_setup->sizeHint().width(), 30);
    // The button's top is at 160 - 30 - 21 = 109, just below the stack, which is 105 high.
    m_setup->move((width() - m_setup->width()) / 2, 160 - 30 - 21);

    // The lock acts on pressed, which Qt sends before a click changes the checked state, so
    // onLockBtnClicked still reads the state from before the press.
    connect(m_lock, &QPushButton::pressed, this, &SidebarWidgetCapture::onLockBtnClicked);
    connect(m_record, &QPushButton::clicked, this, &SidebarWidgetCapture::onRecordBtnClicked);
    // Until a control is attached the palette shows the no-device page, and control() is null when
    // the state is applied.
    m_stack->setCurrentIndex(1);
    onStateChanged(MediaLibStateOff);
}

SidebarWidgetCapture::~SidebarWidgetCapture()
{
    // An outside control outlives the palette and may still have its dialog open. The palette's
    // own adapter is a child object, so it still exists at this point and is destroyed afterwards.
    if (SidebarCaptureControl* c = control())
        c->hideSetupDialog();
}

void SidebarWidgetCapture::setController(MediaLibController* controller)
{
    if (!controller)
        return;
    // The adapter is a child of the palette and goes away with it.
    m_ownControl = new MediaLibCaptureControl(controller, this);
    setController(m_ownControl);
}

void SidebarWidgetCapture::setController(SidebarCaptureControl* control)
{
    // m_control is never cleared, so the first control stays the one control of this palette, even
    // after it has been destroyed.
    if (!control || m_control)
        return;
    m_control = control;
    m_source = control;
    using S = SidebarCaptureControl;
    using P = SidebarWidgetCapture;
    connect(control, &S::activeDeviceCanBeUsedChanged, this, &P::onActiveDeviceCanBeUsedChanged);
    connect(control, &S::stateChanged, this, &P::onStateChanged);
    connect(control, &S::timeCodeChanged, this, &P::onTimeCodeChanged);
    connect(control, &S::vuLevelsChanged, this, &P::onVULevelsChanged);
    connect(control, &S::diskSpaceLow, this, &P::onDiskSpaceLow);
    connect(control, &S::diskSpaceOk, this, &P::onDiskSpaceOk);
    connect(control, &S::frameDropped, this, &P::onFrameDropped);
    connect(m_setup, &QPushButton::clicked, this, &SidebarWidgetCapture::onSetupBtnClicked);
    // Must come after the connections, since the answer arrives through those signals.
    control->emitStatus();
}

// m_control alone could dangle; m_source becomes null when the object is destroyed, so the raw
// pointer is handed out just while it is valid.
SidebarCaptureControl* SidebarWidgetCapture::control() const { return m_source ? m_control : nullptr; }

void SidebarWidgetCapture::onActiveDeviceCanBeUsedChanged(bool canBeUsed)
{
    m_stack->setCurrentIndex(canBeUsed ? 0 : 1);
}

void SidebarWidgetCapture::onStateChanged(MediaLibState state)
{
    // Setup is open in states 0 and 2, recording in all but 0, and the record button is lit in 4
    // to 7. In those lit states setup and lock are both disabled, so neither can be used until the
    // state changes.
    const int s = int(state);
    m_setup->setEnabled(s == 0 || s == 2);
    m_record->setEnabled(s != 0);
    m_record->setCheckedState(s >= 4 && s <= 7);
    // Clears the last readings, which would otherwise stay on screen after the signals stop.
    if (s == 0) {
        m_left->setLevel(0);
        m_right->setLevel(0);
        m_timeCode->setText(QString());
    }
    SidebarCaptureControl* c = control();
    // In state 0 the lock can be pressed if the device can be used, to switch capture on; in state
    // 2, to switch it off. In the other states it stays lit but disabled.
    m_lock->setEnabled(s == 0 ? (c && c->activeDeviceCanBeUsed()) : s == 2);
    m_lock->setCheckedState(s != 0);
    // Entering state 3 drops the warnings and the red rim left from before.
    if (s == 3) {
        m_messages->hideAllMessages();
        m_timeCode->setDroppedFrame(false);
    }
}

void SidebarWidgetCapture::onVULevelsChanged(double left, double right)
{
    m_left->setLevel(left);
    m_right->setLevel(right);
}

void SidebarWidgetCapture::onTimeCodeChanged(QString timeCode) { m_timeCode->setText(timeCode); }

void SidebarWidgetCapture::onFrameDropped()
{
    // The rim and the message stay until state 3 or until a press on record gets past the path
    // check.
    m_timeCode->setDroppedFrame(true);
    m_messages->showMessage(0);
}

void SidebarWidgetCapture::onDiskSpaceOk() { m_messages->hideMessage(1); }

void SidebarWidgetCapture::onDiskSpaceLow() { m_messages->showMessage(1); }

void SidebarWidgetCapture::onSetupBtnClicked()
{
    if (SidebarCaptureControl* c = control()) {
        // The list is refreshed before the dialog opens, so it does not first appear with old
        // entries. showCaptureSetup opens it without this refresh.
        c->refreshSetupDeviceList();
        c->openSetupDialog();
    }
}

void SidebarWidgetCapture::showCaptureSetup(bool show)
{
    SidebarCaptureControl* c = control();
    if (!c)
        return;
    if (show)
        c->openSetupDialog();
    else
        c->hideSetupDialog();
}

void SidebarWidgetCapture::onLockBtnClicked()
{
    SidebarCaptureControl* c = control();
    if (!c)
        return;
    const bool lit = m_lock->isChecked();
    // Switching on needs a usable device; switching off does not. When refused, the control is
    // asked for its status so the palette shows the real state again.
    if (!lit && !c->activeDeviceCanBeUsed()) {
        c->emitStatus();
        return;
    }
    c->setCaptureEnabled(!lit);
    // Shows the new state at once; the next state signal sets the lock again from the controller's
    // state.
    m_lock->setCheckedState(!lit);
}

void SidebarWidgetCapture::onRecordBtnClicked()
{
    SidebarCaptureControl* c = control();
    if (!c)
        return;
    // Stopping comes before the other checks, so none of them can keep a running recording from
    // being stopped.
    if (c->isRecording()) {
        c->stopRecord();
        return;
    }
    const QString warning = QStringLiteral(":/Common_icon_warning_red.png");
    const int container = c->captureContainer();
    // Containers 102 and 103 need the library flag; other containers skip this check.
    if ((container == 102 || container == 103) && !c->isLibraryFlagSet()) {
        PopupDialog popup(warning, ctx("capture palette quicktime", "OVIK requires QuickTime 7.6 or later"),
                          ctx("capture palette quicktime", "Please install QuickTime and try again."),
                          QStringLiteral("OK"), QString(), this);
        popup.exec();
        return;
    }
    // Refused before the path is tried: trying it writes to the disk the
    // writers wait on, and the window would wait with them.
    if (c->writersHoldLastTake()) {
        c->startRecord();
        return;
    }
    if (c->isCapturePathUsable()) {
        // Old warnings go before the disk check and the start, so a warning raised by either is
        // not wiped out. They are cleared even if the disk check then refuses.
        m_messages->hideAllMessages();
        m_timeCode->setDroppedFrame(false);
        if (c->checkDiskSpaceBeforeRecording())
            c->startRecord();
        return;
    }
    const QString problem = c->capturePathProblem();
    PopupDialog popup(warning, ctx("capture palette file path", "OVIK cannot write your capture file to disk"),
                      problem.isEmpty() ? c->SidebarCaptureControl::capturePathProblem() : problem,
                      QStringLiteral("OK"), QString(), this);
    popup.exec();
}

void SidebarWidgetCapture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::captureBackground);
}
