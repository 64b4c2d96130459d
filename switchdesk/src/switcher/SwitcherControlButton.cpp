// The lit button: the face artwork per colour, idle and pushed, and the
// overlay that draws a face larger than the button so its glow spills over.
#include "SwitcherControlButton.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "TimerFlipFlop.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Both arrays use the numbering of faceIndex: 0 to 3 are white, red, green and yellow, and 4 is
// the off face.
struct FaceTables {
    SwitcherPixmap idle[5];
    SwitcherPixmap pushed[5];
};

const FaceTables& faces()
{
    // Loaded once, on the first call, and shared by all buttons. Pixmaps need a running GUI
    // application, so this cannot be a global built before main.
    static const FaceTables tables = [] {
        initWidgetArtwork();
        FaceTables t;
        const char* names[4] = {"White", "Red", "Green", "Yellow"};
        for (int i = 0; i < 4; ++i) {
            t.idle[i].load(QStringLiteral(":/Switcher_Switcher_Button_%1_Idle.png").arg(QLatin1String(names[i])));
            t.pushed[i].load(QStringLiteral(":/Switcher_Switcher_Button_%1_Push.png").arg(QLatin1String(names[i])));
        }
        t.idle[4].load(QStringLiteral(":/Switcher_Switcher_Button_Off.png"));
        // The off button has no pushed look of its own, so both states share one picture.
        t.pushed[4] = t.idle[4];
        return t;
    }();
    return tables;
}

// Clamps the number into the tables: -1 becomes 0 and 7 becomes 4.
int faceIndex(int color) { return qBound(0, color, 4); }

// The program-wide flash clock. The main window creates it; a page built
// without one (a tool, a test) gets one owned by the application.
TimerFlipFlop* flashClock()
{
    if (!programFlashTimer)
        programFlashTimer = new TimerFlipFlop(QCoreApplication::instance());
    return programFlashTimer;
}

} // namespace

// The overlay is a child of the button's parent, not of the button, because a child would be
// clipped to the button's edges and lose the glow.
SwitcherControlButtonOverlay::SwitcherControlButtonOverlay(SwitcherControlButton* button, QWidget* host)
    : QWidget(host), m_button(button)
{
    // The overlay covers the button, so mouse events have to pass through it for the button to be
    // pressed.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, Qt::transparent);
    setPalette(pal);
}

void SwitcherControlButtonOverlay::paintEvent(QPaintEvent*)
{
    SwitcherControlButton* b = m_button;
    if (!b || b->isPhantom())
        return;
    QPainter p(this);
    p.setFont(b->font());
    p.drawPixmap(0, 0, b->face());
    p.setPen(b->isEnabled() ? UiColours::black : UiColours::settingsLine);
    // Names come escaped ("&&" for '&'): shown as typed, with no underline.
    p.drawText(rect(), Qt::AlignCenter | Qt::TextHideMnemonic, b->text());
    if (b->hasIndicator() && b->isEnabled()) {
        const SwitcherPixmap& img = b->indicatorImage();
        p.drawPixmap(width() / 2 - img.logicalWidth() / 2, height() - 10, img);
    }
}

SwitcherControlButton::SwitcherControlButton(const QString& text, QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The button filters its own events, which lets eventFilter swallow the paint events.
    installEventFilter(this);
    setText(text);
    setFont(programFont(7, 3));
    setFlat(true);
    m_face = faces().idle[Clear];
    setFixedSize(kButtonSize, kButtonSize);
    m_indicatorImage.load(QStringLiteral(":/Switcher_Audio_Indicator.png"));
    connect(this, &QPushButton::pressed, this, &SwitcherControlButton::onPressed);
    connect(this, &QPushButton::released, this, &SwitcherControlButton::onReleased);
    TimerFlipFlop* clock = flashClock();
    // All buttons listen to the same clock, so those that flash do so in step.
    connect(clock, &TimerFlipFlop::timeoutFlipFlop, this, &SwitcherControlButton::flash);
    clock->activate(333);
    m_overlay = new SwitcherControlButtonOverlay(this, parentWidget());
    m_overlay->setFixedSize(kOverlaySize, kOverlaySize);
    reparentOverlay();
    // Stays hidden until the button's own showEvent reveals it.
    m_overlay->hide();
    flash(true);
}

SwitcherControlButton::~SwitcherControlButton()
{
    // The overlay belongs to the parent widget; it goes with the button.
    delete m_overlay.data();
}

// Also disables the button, since one that is not drawn must not react to presses. Passing false
// enables it again.
void SwitcherControlButton::setPhantom(bool hidden)
{
    setEnabled(!hidden);
    m_phantom = hidden;
    if (m_overlay)
        m_overlay->update();
}

void SwitcherControlButton::setIndicator(bool on)
{
    m_indicator = on;
    if (m_overlay)
        m_overlay->update();
}

void SwitcherControlButton::setStyle(Color color, bool flashing)
{
    m_color = color;
    m_flashing = flashing;
    // Applies the new style at the current phase, so it shows without waiting for the next tick
    // and stays in step with other buttons.
    flash(m_phase);
}

// Chooses the face for the given phase. A disabled button is Off whatever its colour, and a
// flashing one alternates between its colour and Clear. A steady one ignores the phase.
void SwitcherControlButton::flash(bool on)
{
    m_phase = on;
    int show = Off;
    if (isEnabled())
        show = (on || !m_flashing) ? m_color : Clear;
    // The clock calls this on every tick, so an unchanged colour returns here without a repaint.
    if (show == m_shownColor)
        return;
    m_shownColor = show;
    const int i = faceIndex(show);
    // A button held down while its colour changes keeps its pushed look.
    m_face = isDown() ? faces().pushed[i] : faces().idle[i];
    if (m_overlay) {
        // The red, green and yellow faces go to the front so that their glow lies over the
        // neighbours. White and off faces go behind and do not cover a lit one.
        if (i >= Red && i <= Yellow)
            m_overlay->raise();
        else
            m_overlay->lower();
        m_overlay->update();
    }
}

void SwitcherControlButton::onPressed()
{
    // Uses the set colour, not the flash phase, so a flashing button looks lit as soon as it is
    // pressed.
    m_face = faces().pushed[faceIndex(m_color)];
    if (m_overlay)
        m_overlay->update();
}

void SwitcherControlButton::onReleased()
{
    m_face = faces().idle[faceIndex(m_color)];
    if (m_overlay)
        m_overlay->update();
}

bool SwitcherControlButton::eventFilter(QObject* watched, QEvent* event)
{
    // Only the overlay draws the button.
    return watched == this && event->type() == QEvent::Paint;
}

// When double clicks are off, QWidget handles the event as another press, so quick repeated taps
// all count.
void SwitcherControlButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_doubleClickEnabled)
        Q_EMIT doubleClicked();
    else
        QWidget::mouseDoubleClickEvent(event);
}

void SwitcherControlButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    // Dragging off the button lets it go without a click.
    if (isDown() && !hitButton(event->pos())) {
        QMouseEvent release(QEvent::MouseButtonRelease, event->localPos(), event->windowPos(), event->screenPos(),
                            Qt::LeftButton, Qt::NoButton, event->modifiers());
        QCoreApplication::sendEvent(this, &release);
    }
}

void SwitcherControlButton::moveEvent(QMoveEvent* event)
{
    QPushButton::moveEvent(event);
    // The overlay is a sibling of the button, so Qt does not move it along.
    centreOverlay();
}

void SwitcherControlButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    if (m_overlay)
        m_overlay->show();
}

void SwitcherControlButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    if (m_overlay)
        m_overlay->hide();
}

void SwitcherControlButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Enabling or disabling changes the face at once, at the phase already reached. A new parent
    // means the overlay has to move to it too.
    if (event->type() == QEvent::EnabledChange)
        flash(m_phase);
    else if (event->type() == QEvent::ParentChange)
        reparentOverlay();
}

void SwitcherControlButton::centreOverlay()
{
    // A larger overlay gives a negative offset: one 20 pixels wider than the button starts 10
    // pixels to its left.
    if (m_overlay)
        m_overlay->move(pos() + QPoint((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2));
}

void SwitcherControlButton::reparentOverlay()
{
    if (!m_overlay)
        return;
    QWidget* host = parentWidget();
    // Without a parent the overlay would become a window of its own, so it is left where it was.
    if (!host) {
        qWarning("SwitcherControlButton: Refusing to become top level window");
        return;
    }
    // Setting a new parent hides a widget, so a visible button has to show its overlay again. A
    // hidden button leaves that to its next showEvent.
    const bool wasVisible = isVisible();
    if (m_overlay->parentWidget() != host)
        m_overlay->setParent(host);
    centreOverlay();
    if (wasVisible)
        m_overlay->show();
}
