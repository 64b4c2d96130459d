// The media page: the browser beside the pool behind a splitter whose thin
// handle widens when the mouse comes near, and the players' column at the
// right, as wide as the number of players needs.
#include "MediaWidget.h"

#include "GraphicsItems.h"
#include "MediaBrowser.h"
#include "MediaPlayerView.h"
#include "MediaPoolView.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QApplication>
#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

// ---- ShySplitterHandle ----------------------------------------------------

ShySplitterHandle::ShySplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{
    const SwitcherPixmap grip(QStringLiteral(":/Media_Library_Grip_Vertical.png"));
    // A quarter turn maps pixel to pixel, so the fast transformation loses nothing. The source's
    // pixel ratio is copied on the next line to keep the grip's logical size on dense screens.
    QPixmap turned = grip.transformed(QTransform().rotate(90), Qt::FastTransformation);
    turned.setDevicePixelRatio(grip.devicePixelRatio());
    m_grip = SwitcherPixmap(turned);
    // The splitter itself takes the mouse, so it can react near the line.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setThin(true);
}

// Fixes the size across the line only; the length is left to the splitter. updateGeometry then has
// the splitter lay the panes out around the new thickness.
void ShySplitterHandle::setThin(bool thin)
{
    m_thin = thin;
    const int thickness = thin ? 1 : 11;
    if (orientation() == Qt::Horizontal)
        setFixedWidth(thickness);
    else
        setFixedHeight(thickness);
    updateGeometry();
}

// QSplitter spaces its panes by the handle's size hint, so the hint has to follow the thickness
// fixed in setThin.
QSize ShySplitterHandle::sizeHint() const { return size(); }

// Ignored so that the press goes on to the splitter; the base class would start a drag of its own.
void ShySplitterHandle::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void ShySplitterHandle::paintEvent(QPaintEvent*)
{
    SwitcherPainter sp(this);
    const int w = width(), h = height();
    sp->setBrush(UiColours::overlayBackground);
    sp.setPen(Qt::NoPen);
    sp.drawAlignedRect(rect());
    sp->setBrush(Qt::NoBrush);
    sp.setPen(QPen(UiColours::black, 1));
    // Black lines on both long edges. At thickness 1 they fall on the same pixel and the handle is
    // all black; at 11 they lie at 0 and 10 with the background between.
    if (orientation() == Qt::Horizontal)
        sp.drawAlignedLines({QLine(0, 0, 0, h - 1), QLine(w - 1, 0, w - 1, h - 1)});
    else
        sp.drawAlignedLines({QLine(0, 0, w - 1, 0), QLine(0, h - 1, w - 1, h - 1)});
    // The grip needs a free pixel on either side: in a handle 11 wide it may be up to 8 wide, and
    // in a thin one it is not drawn.
    if (m_grip.logicalWidth() + 2 < w)
        sp->drawPixmap((w - m_grip.logicalWidth()) / 2, (h - m_grip.logicalHeight()) / 2, m_grip);
}

// ---- ShySplitter ----------------------------------------------------------

ShySplitter::ShySplitter(QWidget* parent) : QSplitter(parent), m_held(new HeldPressWatch(this, [this] { endDrag(); }))
{
    // Makes Qt send the hover events that event() works from; without them neither the cursor nor
    // the thickness would change.
    setAttribute(Qt::WA_Hover);
}

QSplitterHandle* ShySplitter::createHandle() { return new ShySplitterHandle(orientation(), this); }

// Handle 1 lies between the first two panes, so callers check that there are two. The cast holds
// because createHandle makes nothing but ShySplitterHandle objects.
ShySplitterHandle* ShySplitter::shyHandle() const { return static_cast<ShySplitterHandle*>(handle(1)); }

// Widens the point along the splitter's direction only. With margin 3 and x = 100 the span is 97
// to 102, so a one-pixel handle at 97 or 102 is near and one at 103 is not.
bool ShySplitter::isNearHandle(QSplitterHandle* handle, const QPoint& point, int margin) const
{
    if (!handle)
        return false;
    QRect r(point, QSize(1, 1));
    if (orientation() == Qt::Horizontal) {
        r.setLeft(point.x() - margin);
        r.setRight(point.x() + margin - 1);
    } else {
        r.setTop(point.y() - margin);
        r.setBottom(point.y() + margin - 1);
    }
    return r.intersects(handle->geometry());
}

void ShySplitter::setSplitCursor(bool on)
{
    if (on)
        setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        unsetCursor();
    // The filter sees the events of the whole program, so it is installed only while the split
    // cursor shows, and m_filtering keeps installs and removals paired.
    if (on != m_filtering) {
        m_filtering = on;
        if (on)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
}

bool ShySplitter::eventFilter(QObject* watched, QEvent* event)
{
    // The splitter's own presses go to mousePressEvent. The widget test has to come before the
    // cast, and the ancestor test leaves presses elsewhere in the program alone.
    if (event->type() == QEvent::MouseButtonPress && !m_dragging && watched != this && watched->isWidgetType() &&
        isAncestorOf(static_cast<QWidget*>(watched))) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // The position is converted from global coordinates because the event's own are relative
        // to the pane that was hit. Returning true keeps the press from that pane.
        if (press->button() == Qt::LeftButton && startDrag(mapFromGlobal(press->globalPos())))
            return true;
    }
    return QSplitter::eventFilter(watched, event);
}

bool ShySplitter::startDrag(const QPoint& pos)
{
    if (count() < 2 || !isNearHandle(shyHandle(), pos, 3))
        return false;
    setSplitCursor(true);
    // With the grab, moves and the release reach the splitter even when the pointer is over a pane
    // or outside the window.
    grabMouse();
    m_dragging = true;
    m_held->start(this);
    return true;
}

bool ShySplitter::event(QEvent* event)
{
    ShySplitterHandle* handle = count() > 1 ? shyHandle() : nullptr;
    if (event->type() == QEvent::HoverLeave) {
        if (handle)
            handle->setThin(true);
        // During a drag the pointer may leave the line, for instance when a pane has reached its
        // limit, so cursor and filter stay until endDrag.
        if (!m_dragging)
            setSplitCursor(false);
    } else if (event->type() == QEvent::HoverMove) {
        const QPoint pos = static_cast<QHoverEvent*>(event)->pos();
        if (!m_dragging)
            setSplitCursor(isNearHandle(handle, pos, 3));
        // A collapsed pane's handle widens while the pointer looks for it.
        if (handle && !sizes().isEmpty() && sizes().first() == 0)
            handle->setThin(!isNearHandle(handle, pos, 11));
    }
    return QSplitter::event(event);
}

void ShySplitter::mousePressEvent(QMouseEvent* event) { startDrag(event->pos()); }

void ShySplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    if (orientation() == Qt::Horizontal)
        moveSplitter(event->pos().x() - pos().x(), 1);
    else
        moveSplitter(event->pos().y() - pos().y(), 1);
}

void ShySplitter::mouseReleaseEvent(QMouseEvent*) { endDrag(); }

// Reached from the mouse release and from the held-press watch. A call without a drag just drops
// the cursor and the filter.
void ShySplitter::endDrag()
{
    // The splitter's explicit grab would otherwise take every later press in
    // the program.
    m_dragging = false;
    m_held->stop();
    releaseMouse();
    setSplitCursor(false);
}

// ---- MediaWidget ----------------------------------------------------------

MediaWidget::MediaWidget(QWidget* parent) : QWidget(parent)
{
    // Promises Qt that every pixel is painted, which paintEvent keeps by filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_browser = new MediaBrowser(this);
    m_poolView = new MediaPoolView(this);
    m_line = new VLineWidget(this);
    m_playerView = new MediaPlayerView(this);
    m_splitter = new ShySplitter(this);
    // addWidget moves both panes under the splitter. The browser goes first because the splitter's
    // check for a collapsed pane looks at the first size.
    m_splitter->addWidget(m_browser);
    m_splitter->addWidget(m_poolView);
    // The sizes act as proportions: QSplitter shares out the real width by them.
    m_splitter->setSizes({200, 700});
}

MediaWidget::~MediaWidget() = default;

void MediaWidget::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
    m_poolView->setSwitcher(COMPtr<IQMXSwitcher>(switcher));
    m_browser->setSwitcher(switcher);
    m_playerView->setSwitcher(switcher);
    // The players' column follows the number of players.
    layoutPage();
}

bool MediaWidget::event(QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        layoutPage();
    return QWidget::event(event);
}

// Places players, line and splitter from the right edge. With a width of 1000 the players are
// offered 200; if they ask for 180, the splitter gets 819, the line sits at 819 and the players
// start at 820.
void MediaWidget::layoutPage()
{
    const int w = width(), h = height();
    const int p = int(m_playerView->preferredWidth(QSizeF(w / 5, h)));
    m_splitter->setGeometry(0, 0, w - 1 - p, h);
    m_line->setGeometry(w - 1 - p, 0, 1, h);
    m_playerView->setGeometry(w - p, 0, p, h);
}

void MediaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}
