// The sidebar's buttons: picture buttons in their states, the button grid,
// the tab row and the menu button that finds its screen position through the
// scene's view.
#include "SidebarButtons.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "SidebarModel.h"
#include "SidebarWidgets.h"
#include "UiColours.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

// ---------------------------------------------------------------- picture buttons

SidebarWidgetPixmapButton::SidebarWidgetPixmapButton(QWidget* parent, const SwitcherPixmap& pixmap, bool round)
    : QPushButton(parent), m_round(round), m_normal(pixmap)
{
    initWidgetArtwork();
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(programFont(5, 1));
    // A null picture leaves the size open until setPixmaps brings one.
    if (!pixmap.isNull())
        setFixedSize(pixmap.logicalSize());
    // The button filters its own events: a filter sees them before QPushButton does, so
    // eventFilter can keep back presses outside the round shape.
    installEventFilter(this);
}

void SidebarWidgetPixmapButton::setPixmaps(const SwitcherPixmap& normal, const SwitcherPixmap& pressed)
{
    m_normal = normal;
    m_pressed = pressed;
    // The normal picture alone sets the size. The other states are drawn at its offset, so their
    // pictures should have the same size.
    if (!normal.isNull())
        setFixedSize(normal.logicalSize());
    update();
}

void SidebarWidgetPixmapButton::setCheckedPixmaps(const SwitcherPixmap& checked, const SwitcherPixmap& checkedPressed)
{
    m_checked = checked;
    m_checkedPressed = checkedPressed;
    update();
}

void SidebarWidgetPixmapButton::setHoverPixmap(const SwitcherPixmap& pixmap)
{
    m_hover = pixmap;
    // Without tracking, Qt reports moves only while a mouse button is held, and the hover picture
    // would not appear. It is switched on only when there is such a picture.
    setMouseTracking(!pixmap.isNull());
    update();
}

void SidebarWidgetPixmapButton::setDisabledPixmap(const SwitcherPixmap& pixmap)
{
    m_disabled = pixmap;
    update();
}

void SidebarWidgetPixmapButton::setRound(bool round)
{
    m_round = round;
    update();
}

void SidebarWidgetPixmapButton::setToggleOnClick(bool toggle) { m_toggleOnClick = toggle; }

void SidebarWidgetPixmapButton::setCheckedState(bool lit)
{
    // setChecked has no effect on a button that is not checkable, so this must come first. Going
    // dark, setCheckable(false) already clears the checked state.
    if (!m_toggleOnClick)
        setCheckable(lit);
    setChecked(lit);
    update();
}

// Qt calls this on a click to flip the checked state. With toggling off it does nothing, and the
// light stays as setCheckedState left it.
void SidebarWidgetPixmapButton::nextCheckState()
{
    if (m_toggleOnClick)
        QPushButton::nextCheckState();
}

// Tests against the full rectangle, or for a round button against a circle as wide as the button
// and touching its top edge.
bool SidebarWidgetPixmapButton::hitTest(const QPoint& point) const
{
    const QRect r = rect();
    if (!m_round)
        return r.contains(point);
    const int L = r.left(), R = r.right(), T = r.top();
    // For a 40 by 40 button L is 0 and R is 39, so the centre is 19.5, 19.5 and the radius 20. The
    // corner 0, 0 is about 27.6 away and misses; 0, 19 is about 19.5 away and hits.
    const double cx = (L + R) / 2.0, cy = (2.0 * T + R - L) / 2.0;
    const double dx = point.x() - cx, dy = point.y() - cy;
    return std::sqrt(dx * dx + dy * dy) <= (R - L + 1) * 0.5;
}

bool SidebarWidgetPixmapButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Returning true stops the event, so a press in a corner outside the circle never reaches
        // QPushButton and does not push the button.
        return !hitTest(static_cast<QMouseEvent*>(event)->pos());
    case QEvent::MouseMove: {
        const bool hit = hitTest(static_cast<QMouseEvent*>(event)->pos());
        // Repaints for moves inside the shape and for the one that leaves it; moves that stay
        // outside cost nothing.
        if (hit || hit != m_hovered) {
            m_hovered = hit;
            update();
        }
        return false;
    }
    // Once the cursor has left the widget no further move comes to clear the hover state, so it is
    // cleared here.
    case QEvent::Leave:
        m_hovered = false;
        update();
        return false;
    default:
        return false;
    }
}

bool SidebarWidgetPixmapButton::event(QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // An ignored wheel event passes on to the parent widget, so the wheel still works there
        // with the cursor over a button.
        event->ignore();
        return false;
    }
    return QPushButton::event(event);
}

// The first state that applies wins: disabled, checked, pressed, hovered, normal. A lit button
// therefore shows no hover picture. Missing pictures fall through to the next choice, except the
// checked one: a checked button without it draws no picture.
const SwitcherPixmap& SidebarWidgetPixmapButton::currentPixmap() const
{
    if (!isEnabled() && !m_disabled.isNull())
        return m_disabled;
    if (isChecked())
        return isDown() && !m_checkedPressed.isNull() ? m_checkedPressed : m_checked;
    if (isDown() && !m_pressed.isNull())
        return m_pressed;
    if (m_hovered && !m_hover.isNull())
        return m_hover;
    return m_normal;
}

void SidebarWidgetPixmapButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Every state uses the offset of the normal picture, so the image does not jump between
    // states. A picture larger than the button starts at 0 instead of at a negative offset.
    const int x = qMax(0, (width() - m_normal.logicalWidth()) / 2);
    const int y = qMax(0, (height() - m_normal.logicalHeight()) / 2);
    const SwitcherPixmap& pixmap = currentPixmap();
    if (!pixmap.isNull())
        p.drawPixmap(x, y, pixmap);
}

SidebarWidgetPixmapButtonWithText::SidebarWidgetPixmapButtonWithText(const QString& text, QWidget* parent)
    : SidebarWidgetPixmapButton(parent, SwitcherPixmap(), false)
{
    setText(text);
}

SidebarWidgetPixmapButtonWithText::SidebarWidgetPixmapButtonWithText(QWidget* parent)
    : SidebarWidgetPixmapButtonWithText(QString(), parent)
{
}

QColor SidebarWidgetPixmapButtonWithText::textColour() const
{
    // Disabled is tested first, so a checked button that is disabled turns grey, not orange.
    if (!isEnabled())
        return UiColours::controlGrey;
    return isChecked() ? UiColours::accentOrange : UiColours::labelText;
}

void SidebarWidgetPixmapButtonWithText::paintEvent(QPaintEvent* event)
{
    // The base class draws the picture first, and its painter is gone before the one below opens;
    // a widget takes only one active painter at a time.
    SidebarWidgetPixmapButton::paintEvent(event);
    if (text().isEmpty())
        return;
    QPainter p(this);
    p.setFont(font());
    p.setPen(textColour());
    // Leaving off the bottom pixel row moves the centred text up slightly.
    p.drawText(rect().adjusted(0, 0, 0, -1), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- button grid

SidebarWidgetButtonGrid::SidebarWidgetButtonGrid(QWidget* parent) : QWidget(parent)
{
    // Registers the type by name so that it can travel through queued connections.
    qRegisterMetaType<ButtonInfo>("ButtonInfo");
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

// Replaces all buttons. The old ones are deleted at once, so do not call this from a handler of
// buttonClicked, where the clicked button is still emitting.
void SidebarWidgetButtonGrid::setButtons(const QList<ButtonInfo>& buttons)
{
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted. Going backwards keeps the remaining positions valid.
    for (int i = m_grid->count() - 1; i >= 0; --i) {
        QLayoutItem* item = m_grid->takeAt(i);
        delete item->widget();
        delete item;
    }
    for (const ButtonInfo& info : buttons) {
        auto* b = new SidebarWidgetPixmapButton(this, SwitcherPixmap(), false);
        b->setCheckable(true);
        b->setPixmaps(info.normal, info.pressed);
        b->setCheckedPixmaps(info.checked, info.pressed);
        b->setHoverPixmap(info.hover);
        b->setDisabledPixmap(info.disabled);
        connect(b, &QPushButton::clicked, this, &SidebarWidgetButtonGrid::onButtonClicked);
        // Items are added in list order, and that order, not row and column, is the index used by
        // button, setButtonChecked and buttonClicked.
        m_grid->addWidget(b, info.row, info.column, info.rowSpan, info.columnSpan, Qt::Alignment());
    }
}

QPushButton* SidebarWidgetButtonGrid::button(int index) const
{
    // An index out of range gives a null pointer, which makes setButtonChecked do nothing.
    QLayoutItem* item = index >= 0 && index < m_grid->count() ? m_grid->itemAt(index) : nullptr;
    return item ? qobject_cast<QPushButton*>(item->widget()) : nullptr;
}

int SidebarWidgetButtonGrid::buttonCount() const { return m_grid->count(); }

void SidebarWidgetButtonGrid::setButtonChecked(int index, bool checked)
{
    if (QPushButton* b = button(index))
        b->setChecked(checked);
}

void SidebarWidgetButtonGrid::onButtonClicked()
{
    // All buttons share this slot, so the sender's position in the layout tells which one was
    // clicked.
    auto* w = qobject_cast<QWidget*>(sender());
    const int index = w ? m_grid->indexOf(w) : -1;
    if (index >= 0)
        Q_EMIT buttonClicked(index);
}

// ---------------------------------------------------------------- tab buttons

SidebarWidgetTabButtons::SidebarWidgetTabButtons(QWidget* parent) : QWidget(parent)
{
    // Needed for hovering, as moves must arrive with no mouse button held.
    setMouseTracking(true);
    m_normal.setColorAt(0, UiColours::frameDark);
    m_normal.setColorAt(1, UiColours::footerBackground);
    m_hover.setColorAt(0, UiColours::settingsLine);
    m_hover.setColorAt(1, UiColours::frameDark);
}

void SidebarWidgetTabButtons::addTab(const QString& text)
{
    Tab t;
    t.text = text;
    m_tabs.append(t);
    layoutTabs();
}

void SidebarWidgetTabButtons::setTabEnabled(int index, bool enabled)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabs[index].enabled = enabled;
    update();
}

// Emits nothing, so a handler of currentChanged can call it without causing a loop.
void SidebarWidgetTabButtons::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    update();
}

// Divides the row anew and stretches both gradients over the height, so it has to run whenever the
// size or the number of tabs changes.
void SidebarWidgetTabButtons::layoutTabs()
{
    m_normal.setStart(0, 0);
    m_normal.setFinalStop(0, height());
    m_hover.setStart(0, 0);
    m_hover.setFinalStop(0, height());
    if (m_tabs.isEmpty())
        return;
    const int w = width() / m_tabs.size();
    for (int i = 0; i < m_tabs.size(); ++i) {
        // The last tab takes what the division leaves over. At width 304 with three tabs w is 101:
        // the tabs cover 0 to 100, 101 to 201 and 202 to 303.
        const int right = i == m_tabs.size() - 1 ? width() - 1 : i * w + w - 1;
        m_tabs[i].rect = QRect(QPoint(i * w, 0), QPoint(right, height() - 1));
    }
    update();
}

int SidebarWidgetTabButtons::tabAt(const QPoint& pos) const
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].rect.contains(pos))
            return i;
    return -1;
}

// QWidget ignores a press by default, which would pass it on to the parent.
void SidebarWidgetTabButtons::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SidebarWidgetTabButtons::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    m_hovered = tabAt(event->pos());
    if (m_hovered >= 0)
        update();
}

void SidebarWidgetTabButtons::leaveEvent(QEvent*)
{
    m_hovered = -1;
    update();
}

void SidebarWidgetTabButtons::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Only the point of release counts: pressing on one tab and releasing on another picks the
    // second.
    const int i = tabAt(event->pos());
    // The current tab is not changed here. The receiver of currentChanged has to call setCurrent,
    // and can refuse the change by not doing so.
    if (i >= 0 && m_tabs[i].enabled && i != m_current) {
        Q_EMIT currentChanged(i);
        update();
    }
}

void SidebarWidgetTabButtons::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTabs();
}

void SidebarWidgetTabButtons::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutTabs();
}

void SidebarWidgetTabButtons::paintEvent(QPaintEvent*)
{
    static const QFont font = programFont(5, 1);
    SwitcherPainter p(this);
    p->setBrush(Qt::NoBrush);
    p->setFont(font);
    QList<int> separators;
    QVector<QLine> bottoms;
    for (int i = 0; i < m_tabs.size(); ++i) {
        const Tab& t = m_tabs[i];
        const QRect r = t.rect;
        if (i != m_tabs.size() - 1)
            separators.append(r.right());
        // The current tab gets no line along its bottom edge, which sets it apart from its
        // neighbours.
        if (i != m_current)
            bottoms.append(QLine(r.left(), r.bottom(), r.right(), r.bottom()));
        p->setPen(Qt::NoPen);
        // The outer tabs are drawn larger than their rectangle, and this clip cuts off the excess.
        p->setClipRect(r);
        if (i == m_current)
            p->setBrush(UiColours::frameDark);
        else if (t.enabled && i == m_hovered)
            p->setBrush(m_hover);
        else
            p->setBrush(m_normal);
        // The first tab reaches 5 pixels past its right and bottom edges, more than the corner
        // radius of 4, so those rounded corners are clipped away and only the top left one shows.
        // The last tab mirrors this.
        if (i == 0)
            p->drawRoundedRect(QRectF(QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() + 5, r.bottom() + 5))), 4,
                               4);
        else if (i == m_tabs.size() - 1)
            p->drawRoundedRect(QRectF(QRect(QPoint(r.left() - 5, r.top() + 1), QPoint(r.right() - 1, r.bottom() + 5))), 4,
                               4);
        else
            p.drawAlignedRect(QRect(QPoint(r.left(), r.top() + 1), QPoint(r.right(), r.bottom())));
        p->setPen(t.enabled ? UiColours::headerText : UiColours::controlBorder);
        p->drawText(r, Qt::AlignCenter, t.text);
        p->setClipping(false);
    }
    // The lines are drawn after all tabs, so no tab's fill covers them.
    p.setPen(QPen(UiColours::headerBackground, 1));
    QVector<QLine> lines;
    for (int x : qAsConst(separators))
        lines.append(QLine(x, 0, x, height() - 1));
    p.drawAlignedLines(lines);
    p.drawAlignedLines(bottoms);
}

// ---------------------------------------------------------------- menu button

SidebarWidgetMenuButton::SidebarWidgetMenuButton(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    m_menu = new ComboBoxPopupMenu(this);
    m_menu->setFont(programFont(5, 1));
    // The menu gets its place from this object, through position.
    m_menu->setPositioner(this);
    connect(m_menu, &ComboBoxPopupMenu::activated, this, &SidebarWidgetMenuButton::itemClicked);
    connect(m_menu, &ComboBoxPopupMenu::aboutToHide, this, &SidebarWidgetMenuButton::onMenuHidden);
    const SwitcherPixmap off(QStringLiteral(":/Sidebar_Settings_Menu_Icon_Default.png"));
    const SwitcherPixmap on(QStringLiteral(":/Sidebar_Settings_Menu_Icon_Push.png"));
    QIcon icon;
    icon.addPixmap(off, QIcon::Normal, QIcon::Off);
    // The On picture belongs to the checked state, so the button looks pushed as long as it stays
    // checked.
    icon.addPixmap(on, QIcon::Normal, QIcon::On);
    m_button = new QPushButton(this);
    m_button->setIcon(icon);
    m_button->setIconSize(off.logicalSize());
    m_button->setFixedSize(off.logicalSize());
    m_button->setCheckable(true);
    m_button->setFlat(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setStyleSheet(QStringLiteral("padding: 0px; margin: 0px; background: transparent;"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_button->size());
    connect(m_button, &QPushButton::clicked, this, [this](bool checked) {
        // The click that unchecks the button opens nothing; see onMenuHidden.
        if (checked)
            m_menu->show(-1);
    });
}

void SidebarWidgetMenuButton::addItem(const QString& text, int id, bool enabled) { m_menu->addItem(text, id, enabled); }

void SidebarWidgetMenuButton::addSeparator() { m_menu->addSeparator(); }

void SidebarWidgetMenuButton::setItemEnabled(int id, bool enabled) { m_menu->setItemEnabled(id, enabled); }

void SidebarWidgetMenuButton::onMenuHidden()
{
    const QRect buttonRect(sidebarWidgetGlobalPos(m_button), m_button->size());
    // With the cursor on the button, the menu may have closed because the button was pressed. It
    // then stays checked, so the click that follows unchecks it; unchecked here, the same click
    // would check it and open the menu again.
    if (!buttonRect.contains(QCursor::pos()))
        m_button->setChecked(false);
}

// Lines up the right edges and leaves 2 pixels below the button. A button 20 by 20 at 500, 100
// puts a menu 150 wide at 370, 122.
QPoint SidebarWidgetMenuButton::position(int menuWidth)
{
    const QPoint p = sidebarWidgetGlobalPos(this);
    return QPoint(p.x() + width() - menuWidth, p.y() + height() + 2);
}

// Adds up positions from the widget outwards until it meets a base widget hosted by a palette,
// then goes through the scene and its view to the screen. Without a host the sum ends at the
// top-level window's own position.
QPoint sidebarWidgetGlobalPos(QWidget* widget)
{
    QPoint p(0, 0);
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        p += w->pos();
        auto* base = qobject_cast<SidebarWidgetBase*>(w);
        SidebarPalette* palette = base ? base->hostingPalette() : nullptr;
        // A widget without a hosting palette is just one more parent whose offset counts.
        if (!palette)
            continue;
        p += palette->scenePos().toPoint();
        QGraphicsScene* scene = palette->scene();
        // Without a view there is nothing to map to the screen, and the result stays in scene
        // coordinates. With several views the first one counts.
        if (scene && !scene->views().isEmpty()) {
            QGraphicsView* view = scene->views().first();
            // The view's own origin in the scene: zero while it is not scrolled.
            p += view->mapFromScene(QPointF(0, 0));
            // Offsets are added one to one, which holds while the view does not scale.
            // Horizontally, a widget at 10 in a host at 0, a palette at 200, a view scrolled by 50
            // and a viewport at 100 give 10 + 200 - 50 + 100 = 260.
            p += view->viewport()->mapToGlobal(QPoint(0, 0));
        }
        return p;
    }
    return p;
}
