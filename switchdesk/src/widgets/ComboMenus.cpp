// The program's pop-up menus and combo box: the translucent menu, the combo's
// pop-up placed by a positioner, the combo's drawing style, the fix for the
// window shadow under pop-ups, the combo box itself (which leaves the mouse
// wheel to the page), and the program's scroll bars, scroll area and
// graphics view.
#include "ComboMenus.h"

#include "Artwork.h"
#include "Conversion.h"
#include "ProgramFont.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOption>

namespace {
// Gives menus, combo boxes and scroll bars their shared look and pop-up behaviour. Menus and combo
// boxes each install a shared MyComboStyle, which draws over fusion and takes its arrow and tick
// from the pictures cached here. ComboBoxPopupMenu wraps a CustomMenu made on first use: items
// carry an integer id, and a triggered action passes through selectedItem and leaves as
// activated(id). SwitcherComboBox instead keeps Qt's own list and moves it when the box sits in a
// graphics scene. CustomScrollBar ties its value in both directions to the scroll area's own bar.
const SwitcherPixmap& arrowPixmap()
{
    static const SwitcherPixmap pixmap = [] {
        initWidgetArtwork();
        return SwitcherPixmap(QStringLiteral(":/Sidebar_Dropdown_Arrow_Default.png"));
    }();
    return pixmap;
}

// Loaded on the first call and kept until the program ends. The artwork has to be registered
// first, since the resource name cannot be found before that.
const SwitcherPixmap& tickPixmap()
{
    static const SwitcherPixmap pixmap = [] {
        initWidgetArtwork();
        return SwitcherPixmap(QStringLiteral(":/Common_Tick.png"));
    }();
    return pixmap;
}

// One font shared by the combo boxes, built on first use rather than during static initialisation.
const QFont& comboFont()
{
    static const QFont font = programFont(5, 1);
    return font;
}

// The sum is 1 + 128 + 256 = 385, kept as an int because drawText takes its flags as one.
constexpr int kSingleLineLeft = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine; // 385
} // namespace

ComboBoxPopupPositioner::~ComboBoxPopupPositioner() = default;

// ---------------------------------------------------------------- CustomMenu

CustomMenu::CustomMenu(QWidget* parent) : QMenu(parent)
{
    // setStyle does not take ownership, so one style object can serve all the menus.
    setStyle(MyComboStyle::forMenus());
    // Keeps the menu a window of its own when its parent is embedded in a graphics scene;
    // otherwise Qt would embed the menu there too.
    setWindowFlags(windowFlags() | Qt::BypassGraphicsProxyWidget);
    // The style paints a rounded panel, so the window's corners have to be see-through. Some
    // platforms honour this only for frameless windows, hence the flag that follows.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
#ifdef Q_OS_WIN
    // Only the Windows backing store needs menus painted straight to screen.
    setAttribute(Qt::WA_PaintOnScreen, true);
#endif
    installEventFilter(WindowShadowFixer::forMenus());
    setWindowOpacity(0.98);
}

void CustomMenu::mousePressEvent(QMouseEvent* event)
{
    // A press at exactly (-1, -1) marks the menu so that Qt does not replay the press to the
    // widget underneath once the menu closes. This has to come before the base handler, which may
    // close the menu. A press at (-5, 10), for instance, leaves the attribute alone.
    if (event->pos() == QPoint(-1, -1))
        setAttribute(Qt::WA_NoMouseReplay, true);
    QMenu::mousePressEvent(event);
}

// ---------------------------------------------------------------- ComboBoxPopupMenu

ComboBoxPopupMenu::ComboBoxPopupMenu(QWidget* parent) : QWidget(parent) {}

// The menu is created without a parent, so nothing else would delete it. The actions are children
// of this object and are destroyed after the menu; deleting a null menu does nothing.
ComboBoxPopupMenu::~ComboBoxPopupMenu() { delete m_menu; }

// Creates the menu on first need and wires its signals to this object. The font is copied at that
// moment, so a later setFont on this widget does not reach a menu that already exists.
CustomMenu* ComboBoxPopupMenu::ensureMenu()
{
    if (!m_menu) {
        m_menu = new CustomMenu(nullptr);
        m_menu->setFont(font());
        connect(m_menu, &QMenu::triggered, this, &ComboBoxPopupMenu::selectedItem);
        connect(m_menu, &QMenu::aboutToHide, this, &ComboBoxPopupMenu::aboutToHide);
        connect(m_menu, &QMenu::aboutToShow, this, &ComboBoxPopupMenu::aboutToShow);
    }
    return m_menu;
}

// The id is kept as the action's data, where findItem and selectedItem read it back. The action
// belongs to this object, not to the menu, which merely lists it.
QAction* ComboBoxPopupMenu::addItem(const QString& text, int id, bool enabled)
{
    ensureMenu();
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setEnabled(enabled);
    m_menu->addAction(action);
    return action;
}

// Passing a null group gives an independent check item. In a group from createActionGroup,
// checking one item unchecks the others, because a QActionGroup is exclusive by default.
QAction* ComboBoxPopupMenu::addCheckableItem(const QString& text, int id, QActionGroup* group)
{
    QAction* action = addItem(text, id, true);
    if (group)
        group->addAction(action);
    action->setCheckable(true);
    action->setChecked(false);
    return action;
}

QActionGroup* ComboBoxPopupMenu::createActionGroup()
{
    auto* group = new QActionGroup(this);
    group->setEnabled(true);
    return group;
}

void ComboBoxPopupMenu::addSeparator() { ensureMenu()->addSeparator(); }

// Separators are skipped because their empty data converts to 0 and would match an item with id 0.
// With duplicate ids the first one wins. The result is null when there is no menu yet or no match,
// which turns the setItem methods into no-ops.
QAction* ComboBoxPopupMenu::findItem(int id) const
{
    if (!m_menu)
        return nullptr;
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
    return nullptr;
}

void ComboBoxPopupMenu::setItemChecked(int id, bool checked)
{
    if (QAction* action = findItem(id))
        action->setChecked(checked);
}

QAction* ComboBoxPopupMenu::setItemEnabled(int id, bool enabled)
{
    QAction* action = findItem(id);
    if (action)
        action->setEnabled(enabled);
    return action;
}

void ComboBoxPopupMenu::setItemText(int id, const QString& text)
{
    if (QAction* action = findItem(id))
        action->setText(text);
}

// A negative width returns before ensureMenu, so it does not create a menu as a side effect.
void ComboBoxPopupMenu::setMenuMinimumWidth(int width)
{
    if (width < 0)
        return;
    ensureMenu()->setMinimumWidth(width);
}

// Opens the inner menu, not this widget. The index is a position in the action list with
// separators counted, not an id: with an item, a separator and another item, the second item is
// index 2. Before the first item or separator is added there may be no menu, and the call then
// does nothing.
void ComboBoxPopupMenu::show(int activeIndex)
{
    if (!m_menu)
        return;
    const int width = m_menu->sizeHint().width();
    // Without a positioner the menu opens at the pointer.
    const QPoint at = m_positioner ? m_positioner->position(width) : QCursor::pos();
    const QList<QAction*> actions = m_menu->actions();
    if (activeIndex >= 0 && activeIndex < actions.size()) {
        m_menu->setActiveAction(actions[activeIndex]);
        // Passing the action makes Qt place the menu so that this item, not the menu's corner,
        // lies at the point.
        m_menu->popup(at, actions[activeIndex]);
    } else {
        m_menu->popup(at);
    }
}

void ComboBoxPopupMenu::hide()
{
    if (m_menu)
        m_menu->hide();
}

// QMenu::triggered also reports actions from sub-menus, so an action that is not directly in this
// menu is dropped. The check also keeps a null action from being dereferenced.
void ComboBoxPopupMenu::selectedItem(QAction* action)
{
    if (m_menu && m_menu->actions().contains(action))
        Q_EMIT activated(action->data().toInt());
}

// ---------------------------------------------------------------- MyComboStyle

MyComboStyle::MyComboStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

// One instance for all combo boxes, created on first use and not deleted, since widgets do not own
// their style and may still point to it at exit. Menus have a separate instance.
MyComboStyle* MyComboStyle::forComboBoxes()
{
    static MyComboStyle* style = new MyComboStyle;
    return style;
}

MyComboStyle* MyComboStyle::forMenus()
{
    static MyComboStyle* style = new MyComboStyle;
    return style;
}

// Leaves 6 pixels beside the arrow and sets it 3 below centre. For a box 100 by 25 at the origin
// and a 9 by 6 arrow, x is 99 - 9 - 6 = 84 and y is (25 - 6) / 2 + 3 = 12. The label code uses the
// same point to end its text, so both move together.
QPoint MyComboStyle::arrowPoint(const QRect& r)
{
    const SwitcherPixmap& arrow = arrowPixmap();
    return QPoint(r.right() - arrow.logicalWidth() - 6, r.top() + (r.height() - arrow.logicalHeight()) / 2 + 3);
}

// The base runs first, so the transparent background is laid over whatever palette it leaves.
void MyComboStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    QPalette p = widget->palette();
    p.setBrush(widget->backgroundRole(), Qt::transparent);
    widget->setPalette(p);
}

int MyComboStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_MenuVMargin)
        return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize MyComboStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type != CT_MenuItem)
        return base;
    // The extra 56 covers the 26-pixel tick column that drawControl leaves before the text, plus
    // 30 on the right: contents 80 wide give an item 136 wide. Heights are fixed for separators
    // and normal items; other kinds, such as sub-menus, keep the base height.
    base.setWidth(size.width() + 56);
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        if (item->menuItemType == QStyleOptionMenuItem::Separator)
            base.setHeight(5);
        else if (item->menuItemType == QStyleOptionMenuItem::Normal)
            base.setHeight(22);
    }
    return base;
}

void MyComboStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Drawing nothing removes the frame, including the one CE_ShapedFrame sends here.
    if (element == PE_Frame)
        return;
    if (element == PE_PanelMenu) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(UiColours::panelBackground);
        painter->setPen(Qt::NoPen);
        // An outline drawn on a QRect reaches one pixel past its right and bottom edges, so the
        // rectangle is shrunk by one to keep the line inside the menu.
        const QRect r = option->rect.adjusted(0, 0, -1, -1);
        painter->drawRoundedRect(r, 5, 5);
        SwitcherPainter sp(painter);
        sp.setPen(QPen(UiColours::controlShadow));
        sp.drawRoundedRect(r, 5, 5);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void MyComboStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element) {
    // Left unpainted so that the panel from PE_PanelMenu shows through.
    case CE_MenuEmptyArea:
        return;
    case CE_ShapedFrame:
        drawPrimitive(PE_Frame, option, painter, widget);
        return;
    case CE_MenuItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item)
            break;
        painter->save();
        painter->setClipRect(option->rect);
        const bool enabled = option->state & State_Enabled;
        // A disabled item gets no highlight even when it is the current one; it is just drawn at
        // 0.4 opacity.
        const bool selected = (option->state & State_Selected) && enabled;
        painter->setOpacity(enabled ? 1.0 : 0.4);
        if (selected) {
            // SourceIn scales the highlight by the alpha already on the surface, so it does not
            // fill see-through pixels such as the rounded corners. The mode has to go back to
            // SourceOver before the tick and text are drawn.
            painter->setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter->setPen(Qt::NoPen);
            painter->setBrush(UiColours::buttonDark);
            painter->drawRect(option->rect);
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        // The checked flag counts only for checkable items; it also selects the text colour below.
        const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
        if (checked) {
            const SwitcherPixmap& tick = tickPixmap();
            painter->drawPixmap(option->rect.left() + 3,
                                option->rect.top() + (option->rect.height() - tick.logicalHeight()) / 2, tick);
        }
        // Two pixels down is the middle row of the 5-pixel height that sizeFromContents gives a
        // separator.
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            painter->setPen(UiColours::controlShadow);
            painter->drawLine(option->rect.left() + 1, option->rect.top() + 2, option->rect.right() - 2,
                              option->rect.top() + 2);
        }
        if (!item->text.isEmpty()) {
            const QRect textRect = option->rect.adjusted(26, 0, 0, 0);
            painter->setPen(checked ? UiColours::comboHighlight : UiColours::textLight);
            if (widget)
                painter->setFont(widget->font());
            QString text = item->text;
            // Qt appends a shortcut to the item text after a tab, and just the part before it is
            // drawn: "Save\tCtrl+S" shows as "Save".
            const int tab = text.indexOf(QLatin1Char('\t'));
            if (tab >= 0)
                text.truncate(tab);
            painter->drawText(textRect, kSingleLineLeft, text);
        }
        painter->restore();
        return;
    }
    case CE_ComboBoxLabel: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo)
            break;
        painter->save();
        painter->setOpacity((option->state & State_Enabled) ? 1.0 : 0.4);
        if (!combo->currentText.isEmpty()) {
            QRect textRect = option->rect.adjusted(10, 0, 0, 0);
            // Ends the text one pixel before the arrow, and longer text is elided. With the arrow
            // at x = 84 in a box starting at 0, the text runs from 10 to 83, which is 74 pixels.
            textRect.setRight(arrowPoint(option->rect).x() - 1);
            const QFont font = widget ? widget->font() : painter->font();
            const QString shown = QFontMetrics(font).elidedText(combo->currentText, Qt::ElideRight, textRect.width());
            painter->setPen(UiColours::textLight);
            painter->setFont(font);
            painter->drawText(textRect, kSingleLineLeft, shown);
        }
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void MyComboStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    // Paints the box and arrow only; QComboBox asks for the text separately through
    // CE_ComboBoxLabel, which uses the same 0.4 opacity when disabled.
    if (control == CC_ComboBox && qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
        painter->save();
        painter->setOpacity((option->state & State_Enabled) ? 1.0 : 0.4);
        painter->setRenderHint(QPainter::Antialiasing, true);
        SwitcherPainter sp(painter);
        sp.setPen(QPen(UiColours::controlShadow));
        painter->setBrush(UiColours::panelBackground);
        sp.drawRoundedRect(option->rect, 4, 4);
        painter->drawPixmap(arrowPoint(option->rect), arrowPixmap());
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// ---------------------------------------------------------------- WindowShadowFixer

bool WindowShadowFixer::eventFilter(QObject*, QEvent*)
{
    return false;
}

WindowShadowFixer* WindowShadowFixer::forComboBoxes()
{
    static WindowShadowFixer* fixer = new WindowShadowFixer;
    return fixer;
}

WindowShadowFixer* WindowShadowFixer::forMenus()
{
    static WindowShadowFixer* fixer = new WindowShadowFixer;
    return fixer;
}

// ---------------------------------------------------------------- SwitcherComboBox

SwitcherComboBox::SwitcherComboBox(QWidget* parent) : QComboBox(parent)
{
    setStyle(MyComboStyle::forComboBoxes());
    setFixedHeight(25);
    // Keeps windows opened from this box, such as its list, from being embedded in a scene along
    // with it. That is why showPopup has to work out the list's place on screen itself.
    setWindowFlags(Qt::BypassGraphicsProxyWidget);
    // The box filters its own events, so eventFilter below sees them before the normal handlers
    // do.
    installEventFilter(this);
    setFont(comboFont());
    // Lays the rows out again whenever the list is resized, as showPopup does.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setResizeMode(QListView::Adjust);
    // The list is drawn on the panel colour like the menus, never on the
    // platform's light base colour; the pop-up frame takes the combo's window.
    QPalette own = palette();
    own.setColor(QPalette::Window, UiColours::panelBackground);
    own.setColor(QPalette::Base, UiColours::panelBackground);
    setPalette(own);
    // The list's panel is drawn like the menus. Under a style sheet the pop-up
    // already follows the combo's own style; setting it again would re-polish
    // the pop-up and its list for nothing.
    if (QWidget* container = view()->parentWidget(); container && container->style() != style())
        container->setStyle(MyComboStyle::forComboBoxes());
    QPalette listPalette = view()->palette();
    listPalette.setColor(QPalette::Base, UiColours::panelBackground);
    listPalette.setColor(QPalette::Window, UiColours::panelBackground);
    listPalette.setColor(QPalette::Text, UiColours::textLight);
    view()->setPalette(listPalette);
    view()->setFrameShape(QFrame::NoFrame);
}

// Works for a QStandardItemModel, which is what a combo box has by default; with another kind of
// model, or an index out of range, the call has no effect.
void SwitcherComboBox::setComboBoxItemEnabled(int index, bool enabled)
{
    auto* standard = qobject_cast<QStandardItemModel*>(model());
    if (!standard || index < 0 || index >= count())
        return;
    if (QStandardItem* item = standard->item(index))
        item->setEnabled(enabled);
}

// Shrinking comes first, so that the later move up cannot push the top out of the area. With an
// area from 0 to 999, a list 300 high at 900 would end at 1199 and is moved to start at 700. The
// horizontal position is not adjusted.
QRect SwitcherComboBox::placePopup(QRect popup, const QRect& area)
{
    if (popup.height() > area.height())
        popup.setBottom(popup.top() + area.height() - 1);
    if (popup.top() < area.top())
        popup.moveTop(area.top());
    if (popup.bottom() > area.bottom())
        popup.moveBottom(area.bottom());
    return popup;
}

void SwitcherComboBox::showPopup()
{
    if (m_suppressPopup)
        return;
    QWidget* container = view()->parentWidget();
    if (container) {
        container->setAttribute(Qt::WA_TranslucentBackground, true);
        // Changing window flags hides a visible window, so this is done before the base class
        // shows the list.
        container->setWindowFlags(container->windowFlags() | Qt::FramelessWindowHint);
        container->installEventFilter(WindowShadowFixer::forComboBoxes());
        // The list stays invisible until it has its final position, so it is not seen jumping
        // there from where Qt first puts it.
        container->setWindowOpacity(0.0);
    }

    // A combo box inside a graphics scene: Qt places the list relative to the
    // embedded widget, not the view, so the list is moved to the view's spot.
    QGraphicsProxyWidget* proxy = nullptr;
    QWidget* embedded = this;
    // Finds the nearest ancestor, or the box itself, that a proxy embeds in a scene. Without one,
    // Qt's own placement stands.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        if (w->graphicsProxyWidget()) {
            proxy = w->graphicsProxyWidget();
            embedded = w;
            break;
        }
    }
    QGraphicsView* firstView = nullptr;
    if (proxy && proxy->scene() && !proxy->scene()->views().isEmpty())
        firstView = proxy->scene()->views().first();

    // The base call has to come first: the code below measures the container and the current row
    // as they were just laid out.
    QComboBox::showPopup();
    if (firstView && container) {
        QPoint offset;
        // Adds up positions from the box to the embedded widget, which is left out because the
        // proxy's scene position stands for it. A box at (20, 30) in a panel at (100, 50) gives
        // (120, 80).
        for (QWidget* w = this; w && w != embedded; w = w->parentWidget())
            offset += w->pos();
        const QPoint topLeft = firstView->mapToGlobal(firstView->mapFromScene(proxy->scenePos() + QPointF(offset)));
        QRect rect(topLeft, QSize(qMax(width(), container->width()), container->height()));
        // Moves the list up so that the current row lies over the box: a row whose top is at 44
        // moves it up by 47.
        rect.translate(0, -(view()->visualRect(view()->currentIndex()).top() + 3));
        QScreen* scr = screen();
        QRect area = scr ? scr->availableGeometry() : rect;
        // When the active window fills the whole screen, the list may use all of it, including
        // strips the available area leaves out. With no screen, the area equals the list's own
        // rectangle and placePopup changes nothing.
        if (scr && QApplication::activeWindow() && QApplication::activeWindow()->geometry() == scr->geometry())
            area = scr->geometry();
        container->setGeometry(placePopup(rect, area));
        // The list may have been shortened to fit, which can leave the current row outside the
        // visible part.
        view()->scrollTo(view()->currentIndex(), QAbstractItemView::EnsureVisible);
    }
    if (container)
        container->setWindowOpacity(0.98);
}

void SwitcherComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (QWidget* container = view()->parentWidget())
        container->hide();
    m_suppressPopup = false;
}

void SwitcherComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

bool SwitcherComboBox::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
        // A press left of or above the box, such as (-3, 5), closes the list and is swallowed. One
        // beyond the right or bottom edge is not caught here.
        if (pos.x() < 0 || pos.y() < 0) {
            hidePopup();
            return true;
        }
    }
    // Other events ask the list for a repaint; update() merely schedules one, so a burst of events
    // is merged.
    if (view() && view()->viewport())
        view()->viewport()->update();
    return QComboBox::eventFilter(object, event);
}

// ---------------------------------------------------------------- scrolling

namespace {
// The first style passed in decides the width for all later calls, whatever style they pass.
int scrollBarExtent(const QStyle* style)
{
    static const int extent = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    return extent;
}
} // namespace

// The area must not be null, as its own bar is read at once. This bar becomes a child of the area
// and is deleted with it.
CustomScrollBar::CustomScrollBar(Qt::Orientation orientation, QAbstractScrollArea* area)
    : QScrollBar(orientation, area), m_area(area), m_watched(area)
{
    m_mirrored = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    // The range has to be set before the value, which is clamped to it: under the default maximum
    // of 99, a value of 500 would become 99. Connecting afterwards keeps these first settings from
    // being written back to the area's bar.
    setRange(m_mirrored->minimum(), m_mirrored->maximum());
    setPageStep(m_mirrored->pageStep());
    setSingleStep(m_mirrored->singleStep());
    setValue(m_mirrored->value());
    // The two connections do not loop, because setValue emits valueChanged only when the value
    // really changes.
    connect(this, &QScrollBar::valueChanged, m_mirrored.data(), &QScrollBar::setValue);
    connect(m_mirrored.data(), &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    connect(m_mirrored.data(), &QScrollBar::rangeChanged, this, [this](int min, int max) {
        setRange(min, max);
        if (m_area)
            placeFor(m_area->size());
    });
    area->installEventFilter(this);
    // In the program's colours: a slim handle on the view's background and
    // no step arrows. Unstyled, it is the platform's light bar over the dark
    // pages (the audio strips, the sidebar).
    setStyleSheet(
        QStringLiteral("QScrollBar { background-color: %1; border: none; margin: 0px; }"
                       " QScrollBar::handle { background-color: %2; border-radius: 3px; margin: 2px; }"
                       " QScrollBar::handle:horizontal { min-width: 24px; }"
                       " QScrollBar::handle:vertical { min-height: 24px; }"
                       " QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }"
                       " QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(colourToHexString(UiColours::viewBackground), colourToHexString(UiColours::controlBorder)));
    setVisible(maximum() != minimum());
    placeFor(area->size());
}

// Lays the bar along the right or bottom edge and makes a page step equal to the area's size. With
// an extent of 14 in an area 300 by 200, the vertical bar covers x 286 to 299 and y 0 to 199.
// Corner points are inclusive in QRect, hence the - 1.
void CustomScrollBar::placeFor(const QSize& s)
{
    const int E = scrollBarExtent(style());
    if (orientation() == Qt::Vertical) {
        setPageStep(s.height());
        setGeometry(QRect(QPoint(s.width() - E, 0), QPoint(s.width() - 1, s.height() - 1)));
    } else {
        setPageStep(s.width());
        setGeometry(QRect(QPoint(0, s.height() - E), QPoint(s.width() - 1, s.height() - 1)));
    }
}

bool CustomScrollBar::eventFilter(QObject* object, QEvent* event)
{
    // The area's own destructor still sends it events (hide, child removal)
    // once it is no longer a scroll area: compare plain object identities and
    // never convert the half-destroyed area to its class.
    if (event->type() == QEvent::Resize && object == m_watched)
        placeFor(static_cast<QResizeEvent*>(event)->size());
    // The event is merely observed; returning true would keep the area from handling its own
    // resize.
    return false;
}

void CustomScrollBar::sliderChange(SliderChange change)
{
    // The base keeps the handle on screen as the value moves.
    QScrollBar::sliderChange(change);
    // Equal limits mean there is nothing to scroll, so the bar hides, and it returns when the
    // range opens up.
    if (change == SliderRangeChange)
        setVisible(maximum() != minimum());
}

// Keys held with Shift or Alt are left unaccepted, so they travel on to the parent widget instead
// of scrolling.
void CustomScrollArea::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The scene gets the key first, and scrolling happens only if it leaves the event unaccepted. An
// unaccepted key with Shift or Alt goes on to the parent. The last call skips QGraphicsView's own
// handler, which would send the same key to the scene a second time.
void CustomGraphicsView::keyPressEvent(QKeyEvent* event)
{
    if (!scene())
        return;
    event->setAccepted(true);
    QCoreApplication::sendEvent(scene(), event);
    if (event->isAccepted())
        return;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}
