// The colour correction panels of a camera column: the colour wheels, the
// RGBY readouts, the compact and full panels with their copy and paste menus,
// and the camera selector bar.
#include "CameraControlColourWidgets.h"

#include "Artwork.h"
#include "CameraControlModel.h"
#include "Dialogs.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGraphicsAnchorLayout>
#include <QGraphicsGridLayout>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>

#include <cmath>

namespace {
// A short form of the application's translate call for the free functions here and for texts whose
// context is not the class name. The context is part of the lookup key, so changing it loses the
// existing translation.
QString tr2(const char* context, const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate(context, text, comment);
}

// Builds a button from two or three pictures. Without a checked picture the pressed one stands in,
// so a menu button that stays checked while its menu is open keeps its pushed look. The parent
// item owns the result.
SwitcherGraphicsButton* pictureButton(const char* normal, const char* pressed, const char* checked,
                                      QGraphicsItem* parent)
{
    auto* b = new SwitcherGraphicsButton(SwitcherPixmap(QLatin1String(normal)), SwitcherPixmap(QLatin1String(pressed)),
                                         SwitcherPixmap(QLatin1String(checked ? checked : pressed)),
                                         SwitcherPixmap(QLatin1String(pressed)), parent);
    return b;
}

// Goes from the item's scene position to the viewport and then to the screen. Only the scene's
// first view is used, so the result is meant for a scene shown in one view. Without a scene or
// view it returns (0, 0), which callers cannot tell from a real position; they test for a view
// themselves first.
QPoint globalOf(const QGraphicsItem* item)
{
    QGraphicsScene* scene = item->scene();
    if (!scene || scene->views().isEmpty())
        return QPoint();
    QGraphicsView* view = scene->views().first();
    return view->viewport()->mapToGlobal(view->mapFromScene(item->scenePos()));
}

// Reads the live cursor position instead of an event, because the menu handlers that call it have
// no mouse event at hand. With no view the answer is false, so the button is then released.
bool isCursorOver(const QGraphicsWidget* button)
{
    QGraphicsScene* scene = button->scene();
    if (!scene || scene->views().isEmpty())
        return false;
    return QRect(globalOf(button), button->size().toSize()).contains(QCursor::pos());
}

// Runs a modal dialog and blocks until it is answered. Only a result of 1 counts as consent; the
// callers emit nothing for any other result.
bool confirmPasteToAll()
{
    PopupDialog dialog(QStringLiteral(":/Common_icon_warning_red.png"),
                       tr2("warning dialog text",
                           "Do you want to apply these settings to all unlocked\ncameras? This will affect the on air "
                           "cameras."),
                       QStringLiteral(" "), tr2("dialog button", "Paste to all"), tr2("dialog button", "Cancel"));
    return dialog.exec() == 1;
}

// Both panels take their jog wheel from here, so pictures and margins stay the same in the compact
// and the full layout.
SwitcherGraphicsWheel* colourJogWheel(QGraphicsItem* parent)
{
    auto* jog = new SwitcherGraphicsWheel(SwitcherPixmap(QStringLiteral(":/Camera_Colour_wheel_Frame_Default.png")),
                                          SwitcherPixmap(QStringLiteral(":/Camera_Colour_Wheel_Selector_Default.png")),
                                          SwitcherPixmap(QStringLiteral(":/Camera_Colour_wheel_Gradient_Default.png")),
                                          parent);
    jog->setTextureMargins(1, 0, -1, 0);
    return jog;
}

// The readout shows lift and gamma scaled into their wheel's -1..1 span.
ColourRGBY readoutValue(int category, ColourRGBY v)
{
    if (category == ColourLift)
        v.divideAll(2);
    else if (category == ColourGamma)
        v.divideAll(4);
    return v;
}

// Reduces a colour to the two chroma numbers the wheel can show: cb goes to x and cr to y. Luma is
// dropped, which is why the panels keep it in their own stored value and send it beside the
// wheel's result.
QPointF wheelValue(int category, const ColourRGBY& v)
{
    const ColourYCbCr c = v.normalisedToCategory(category).toYCbCr();
    return QPointF(c.cb, c.cr);
}
} // namespace

// ---------------------------------------------------------------- colour wheel

CameraControlColourWheel::CameraControlColourWheel(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    // Comes before the first pixmap is created, here and in the other constructors that load
    // pictures.
    initWidgetArtwork();
    m_node = SwitcherPixmap(QStringLiteral(":/Camera_Colour_Wheel_Centre_Node_Default.png"));
    m_nodeActive = SwitcherPixmap(QStringLiteral(":/Camera_Colour_Wheel_Centre_Node_Active.png"));
    m_gradient.setAngle(0);
    // Positions run once round the circle from 0 to 1. The first and last stops carry the same
    // colour, so the conical gradient closes without a visible seam.
    const struct {
        double at;
        int r, g, b;
    } stops[] = {{0, 87, 87, 171},       {0.1666, 171, 87, 171}, {0.3333, 171, 87, 87}, {0.5, 171, 171, 87},
                 {0.6666, 87, 171, 87}, {0.8333, 87, 171, 171}, {1, 87, 87, 171}};
    for (const auto& s : stops)
        m_gradient.setColorAt(s.at, QColor(s.r, s.g, s.b));
    setAcceptedMouseButtons(Qt::LeftButton);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

// Only the scale changes here. The marker stays where it is, so value() reads differently at once:
// a centred marker means 0 in -1..1 but 1 in 0..2. Set the range before the value, as setValue()
// converts with the range in force at that moment.
void CameraControlColourWheel::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
}

// Caches radius and centre for hit testing, dragging and painting. One pixel is kept free at the
// edge: a 200 by 180 widget gets a radius of 89. The gradient's centre has to move along, or the
// hues would turn about an old point after a resize.
void CameraControlColourWheel::computeGeometry()
{
    const QRectF r = rect();
    m_radius = std::min(r.width(), r.height()) / 2 - 1;
    m_centre = r.center();
    m_gradient.setCenter(m_centre);
}

void CameraControlColourWheel::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    computeGeometry();
}

// The geometry is taken again on showing, so the cached numbers match the current rectangle even
// if no resize event came just before.
void CameraControlColourWheel::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    computeGeometry();
}

// Reads the unclamped m_p and not the drawn marker, so a value survives the trip through
// setValue() and back even when it lies outside the disc. The vertical axis is turned over:
// m_p.y() of -1, the top, gives m_max.
QPointF CameraControlColourWheel::value() const
{
    const double span = m_max - m_min;
    return QPointF((m_p.x() + 1) / 2 * span + m_min, m_max - (m_p.y() + 1) / 2 * span);
}

// Has to follow each change of m_p, since paint() reads m_m alone. A position inside the unit disc
// is copied unchanged; a longer one is scaled back to the rim in the same direction, so (0, -2) is
// drawn at (0, -1).
void CameraControlColourWheel::clampMarker()
{
    const double len = std::hypot(m_p.x(), m_p.y());
    m_m = len > 1 ? m_p / len : m_p;
}

// The inverse of value(): with a range of -0.5..0.5, (0.25, 0.25) becomes m_p (0.5, -0.5). It
// emits no signal, so a value arriving from the model is not sent back to it.
void CameraControlColourWheel::setValue(QPointF v)
{
    if (m_grabbed)
        return;
    const double span = m_max - m_min;
    // An empty range would divide by zero below; the marker then keeps its last position.
    if (span == 0)
        return;
    m_p = QPointF((v.x() - m_min) / span * 2 - 1, (m_max - v.y()) / span * 2 - 1);
    clampMarker();
    update();
}

// Centres the marker but sends resetRgb instead of valueChanged. The owning panel answers by
// putting the category's default into its colour channels, which the wheel does not know.
void CameraControlColourWheel::reset()
{
    m_p = m_m = QPointF(0, 0);
    update();
    Q_EMIT resetRgb();
}

// The outer 13 pixels are the hue ring and do not take a press. With a radius of 89, a point up to
// 76 pixels from the centre counts as inside. A widget too small for the ring has a negative
// limit, so no point matches.
bool CameraControlColourWheel::insideActiveDisc(const QPointF& point) const
{
    return QLineF(point, m_centre).length() <= m_radius - 13;
}

// Puts the marker straight under the pointer, the opposite of the fine relative drag. With r = 76,
// a point 38 pixels right of the centre gives m_p (0.5, 0).
void CameraControlColourWheel::jumpTo(const QPointF& point)
{
    const double r = m_radius - 13;
    if (r <= 0)
        return;
    m_p = (point - m_centre) / r;
    clampMarker();
    update();
}

void CameraControlColourWheel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !insideActiveDisc(event->pos())) {
        // An ignored press goes on to whatever lies beneath, so the corners and the ring do not
        // swallow clicks.
        event->ignore();
        return;
    }
    event->accept();
    grabMouse();
    m_grabbed = true;
    m_pressModifiers = event->modifiers();
    // A plain drag measures from this point, so pressing away from the marker does not make it
    // jump. Only a press with Shift moves it at once.
    m_last = event->pos();
    if (event->modifiers() & Qt::ShiftModifier) {
        jumpTo(event->pos());
        Q_EMIT valueChanged(value());
    }
}

// One handler serves three kinds of drag: an alternate drag that reports a sideways amount, a
// Shift drag that follows the pointer, and a plain drag that nudges the marker. The last two end
// with valueChanged, so listeners follow the drag live.
void CameraControlColourWheel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_grabbed)
        return;
    event->accept();
    const QPointF pos = event->pos();
    if ((m_pressModifiers & Qt::ControlModifier) || isAlternateDragModifier(m_pressModifiers)) {
        // The step is a fraction of the widget's shorter side and ignores vertical movement: 20
        // pixels on a side of 200 send 0.1. The panels use it like a jog wheel step.
        Q_EMIT alternateMouseMove((pos.x() - m_last.x()) / std::min(size().width(), size().height()),
                                  m_pressModifiers);
        m_last = pos;
        return;
    }
    // Unlike the alternate modes, Shift is read live, so it can be pressed or let go in the middle
    // of a drag. A point outside the disc leaves the marker alone.
    if (event->modifiers() & Qt::ShiftModifier) {
        if (insideActiveDisc(pos))
            jumpTo(pos);
    } else {
        const double r = m_radius - 13;
        // Steps add up in the unclamped m_p. After dragging past the rim, the same excess has to
        // be dragged back before the drawn marker leaves the rim.
        m_p += QPointF((pos.x() - m_last.x()) / r / 12, (pos.y() - m_last.y()) / r / 12);
        clampMarker();
        update();
    }
    // Updated even when a Shift drag is outside the disc, so a following plain step measures from
    // the latest pointer position and does not make up for the whole gap.
    m_last = pos;
    Q_EMIT valueChanged(value());
}

void CameraControlColourWheel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_grabbed) {
        event->ignore();
        return;
    }
    event->accept();
    ungrabMouse();
    // Must be read before the modifiers are cleared two lines on. After a marker drag the final
    // value is sent once more; an alternate drag has sent its steps already and left the marker
    // alone.
    const bool alternate = (m_pressModifiers & Qt::ControlModifier) || isAlternateDragModifier(m_pressModifiers);
    m_grabbed = false;
    m_pressModifiers = {};
    if (!alternate)
        Q_EMIT valueChanged(value());
    update();
}

// Qt sends this in place of the second press, so no drag begins here. The release that follows
// finds m_grabbed false and is ignored.
void CameraControlColourWheel::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !insideActiveDisc(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    reset();
}

void CameraControlColourWheel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    const double R = m_radius;
    // At 13 or less there is no disc inside the ring, and the radii below would be zero or
    // negative.
    if (R <= 13)
        return;
    // Two pixels larger than the inner edge of the ring, so the shaded disc runs under the ring
    // and leaves no gap.
    const int shade = int(R - 11);
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::black);
    p->setOpacity(0.3);
    p->drawEllipse(m_centre, shade, shade);
    p->restore();
    p.setPen(QPen(UiColours::frameDark));
    const QPoint c = m_centre.toPoint();
    p.drawAlignedLines({QLine(c.x(), c.y() - shade, c.x(), c.y() + shade), QLine(c.x() - shade, c.y(), c.x() + shade, c.y())});
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath ring;
    ring.addEllipse(m_centre, R, R);
    ring.addEllipse(m_centre, R - 13, R - 13);
    // The path's default odd-even fill leaves the inner ellipse out. Only the band between R - 13
    // and R can be painted until the restore, so the disc and its cross stay visible.
    p->setClipPath(ring);
    p->setPen(UiColours::wellBlack);
    p->setBrush(UiColours::headerBackground);
    p->drawEllipse(m_centre, int(R), int(R));
    p->setPen(Qt::NoPen);
    p->setBrush(isEnabled() ? QBrush(m_gradient) : QBrush(UiColours::controlBorder));
    // Four pixels smaller than the disc before it, which leaves a dark rim outside the hues. A
    // disabled wheel shows one flat colour instead of the gradient.
    p->drawEllipse(m_centre, int(R - 4), int(R - 4));
    p->restore();
    // Uses the clamped m_m, so the node never goes further out than R - 13. With R = 89 and m_m
    // (1, 0) it sits 76 pixels right of the centre. The fixed offset leads from that point to the
    // picture's top left corner.
    const QPointF at = m_centre + (R - 13) * m_m - QPointF(11, 9);
    p->drawPixmap(at.toPoint(), m_grabbed ? m_nodeActive : m_node);
}

// ---------------------------------------------------------------- RGBY readout

CameraControlColourReadout::CameraControlColourReadout(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    static const QFont font = programFont(4, 1);
    // The loop variable is a reference to the pointer, so the new labels end up in m_labels. Their
    // order is red, green, blue, luma, and the connections, setColours() and paint() rely on it.
    for (auto*& label : m_labels) {
        label = new SwitcherGraphicsSlideLabel(this);
        label->setFont(font);
        label->setAlignment(Qt::Alignment(130));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, UiColours::textLight);
        label->setPalette(pal);
        connect(label, &SwitcherGraphicsSlideLabel::slideIsChanging, this, &CameraControlColourReadout::colourIsChanging);
    }
    connect(m_labels[0], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::redAdjusted);
    connect(m_labels[1], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::greenAdjusted);
    connect(m_labels[2], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::blueAdjusted);
    connect(m_labels[3], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::lumaAdjusted);
    setPreferredSize(260, QFontMetrics(font).ascent());
    setMinimumWidth(260);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

// The labels are separate objects with events of their own, so a filter on the readout alone would
// miss what happens over the numbers.
void CameraControlColourReadout::installEventFilterOnLabels(QObject* filter)
{
    installEventFilter(filter);
    for (auto* label : m_labels)
        label->installEventFilter(filter);
}

// Rounding to whole hundredths first also keeps a minus sign off zero: -0.001 becomes 0 and shows
// as 0.00, where direct formatting would give -0.00.
void CameraControlColourReadout::setColours(qreal r, qreal g, qreal b, qreal y)
{
    const qreal values[4] = {r, g, b, y};
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText(QString::number(qRound(values[i] * 100) / 100.0, 'f', 2));
}

// The four handlers turn a label's slide into a change of one channel, with zeros for the others.
// A slide of 50 gives 0.1. They send differences, not new values; the panel adds them to its
// stored colour and limits the result.
void CameraControlColourReadout::redAdjusted(qreal v) { Q_EMIT colourAdjusted(v / 500, 0, 0, 0); }
void CameraControlColourReadout::greenAdjusted(qreal v) { Q_EMIT colourAdjusted(0, v / 500, 0, 0); }
void CameraControlColourReadout::blueAdjusted(qreal v) { Q_EMIT colourAdjusted(0, 0, v / 500, 0); }
void CameraControlColourReadout::lumaAdjusted(qreal v) { Q_EMIT colourAdjusted(0, 0, 0, v / 500); }

// Shared by the four labels and told apart through sender(), so it works only when run by a
// signal. A direct call finds no label and returns.
void CameraControlColourReadout::colourIsChanging(bool changing)
{
    auto* label = qobject_cast<SwitcherGraphicsSlideLabel*>(sender());
    if (!label)
        return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, changing ? UiColours::accentOrange : UiColours::textLight);
    label->setPalette(pal);
    label->update();
}

void CameraControlColourReadout::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    layoutLabels();
}

void CameraControlColourReadout::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    layoutLabels();
}

void CameraControlColourReadout::layoutLabels()
{
    // The 260 pixel block is centred when there is room: a width of 300 gives x0 = 20. A narrower
    // readout starts at 0 and runs over on the right instead of losing its left part.
    const double x0 = std::max(0.0, int(size().width() - 260) * 0.5);
    // Listed in label order, not screen order: luma is the last entry but stands leftmost, at x0 +
    // 12. The last label from the left ends at 222 + 38 = 260.
    const double xs[4] = {x0 + 82, x0 + 152, x0 + 222, x0 + 12};
    for (int i = 0; i < 4; ++i) {
        m_labels[i]->setPos(xs[i], 0);
        m_labels[i]->resize(38, size().height());
    }
}

void CameraControlColourReadout::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    static const QFont font = programFont(9, 1);
    painter->setFont(font);
    const struct {
        int label;
        const char* text;
        const char* context;
        QColor colour;
    } letters[] = {{3, "Y", "camera control luma", QColor(116, 116, 116)},
                   {0, "R", "camera control red", QColor(173, 86, 97)},
                   {1, "G", "camera control green", QColor(84, 172, 83)},
                   {2, "B", "camera control blue", QColor(85, 128, 173)}};
    for (const auto& l : letters) {
        // The letters follow the labels' geometry, 12 pixels to the left of each, so moving a
        // label in layoutLabels() takes its letter along.
        const QRectF g = m_labels[l.label]->geometry();
        painter->setPen(isEnabled() ? l.colour : UiColours::controlBorder);
        painter->drawText(QPointF(g.x() - 12, g.y() + g.height() - 2), tr2(l.context, l.text));
    }
}

// ---------------------------------------------------------------- menu placement

ColourMenuPopupPositioner::ColourMenuPopupPositioner(SwitcherGraphicsButton* anchor, bool leftAligned, int extraY)
    : QObject(anchor), m_anchor(anchor), m_leftAligned(leftAligned), m_extraY(extraY)
{
}

QPoint ColourMenuPopupPositioner::position(int menuWidth)
{
    QGraphicsScene* scene = m_anchor->scene();
    if (!scene || scene->views().isEmpty())
        return QPoint(0, 0);
    const QPoint g = globalOf(m_anchor);
    // Right alignment puts the menu's right edge under the button's: a button 20 wide at x = 500
    // with a menu of 110 gives 500 + 20 - 110 = 410. The menu width comes in as an argument
    // because it is not fixed here.
    const int x = g.x() + (m_leftAligned ? 0 : int(m_anchor->size().width()) - menuWidth);
    return QPoint(x, g.y() + int(m_anchor->size().height()) + m_extraY);
}

// ---------------------------------------------------------------- compact panel

CameraControlColourAdjust::CameraControlColourAdjust(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags)
{
    initWidgetArtwork();
    setAttribute(Qt::WA_NoSystemBackground, true);
    // A default rectangle is not valid, which marks a range as not yet received. selectCategory()
    // tests for that before it touches the wheel.
    m_ranges[0] = m_ranges[1] = m_ranges[2] = QRectF();
    auto* layout = new QGraphicsLinearLayout(Qt::Vertical, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const int heights[3] = {17, 60, 24};
    QGraphicsWidget** rows[3] = {&m_tabRow, &m_wheelRow, &m_jogRow};
    for (int i = 0; i < 3; ++i) {
        *rows[i] = new QGraphicsWidget(this);
        (*rows[i])->setPreferredHeight(heights[i]);
        layout->addItem(*rows[i]);
        // The preferred heights double as stretch factors, so extra height is shared in the ratio
        // 17 : 60 : 24 and the panel keeps its proportions.
        layout->setStretchFactor(*rows[i], heights[i]);
    }
    const char* names[3] = {"Lift", "Gamma", "Gain"};
    const char* pics[3][3] = {
        {":/Camera_Mode_Button_Left.png", ":/Camera_Mode_Button_Left_push.png", ":/Camera_Mode_Button_Left_Active.png"},
        {":/Camera_Mode_Button_Centre.png", ":/Camera_Mode_Button_Centre_Push.png",
         ":/Camera_Mode_Button_Centre_Active.png"},
        {":/Camera_Mode_Button_Right.png", ":/Camera_Mode_Button_Right_Push.png",
         ":/Camera_Mode_Button_Right_Active.png"}};
    for (int i = 0; i < 3; ++i) {
        m_tabs[i] = pictureButton(pics[i][0], pics[i][1], pics[i][2], m_tabRow);
        m_tabs[i]->setText(tr2("CameraControlColourAdjust", names[i]));
        m_tabs[i]->setTextColours(UiColours::labelText, UiColours::accentOrange, UiColours::controlGrey);
        m_tabs[i]->setCheckable(true);
        m_tabs[i]->setExclusive(true);
    }
    m_wheel = new CameraControlColourWheel(m_wheelRow);
    m_menuButton = pictureButton(":/Camera_Reset__Default.png", ":/Camera_Reset__Push.png", nullptr, m_wheelRow);
    m_settingsButton =
        pictureButton(":/Camera_Settings_Default.png", ":/Camera_Settings_Push.png", nullptr, m_wheelRow);
    m_expand = pictureButton(":/Camera_Colour_expand_Default.png", ":/Camera_Colour_expand_Push1.png",
                             ":/Camera_Colour_expand_Active.png", m_wheelRow);
    for (SwitcherGraphicsButton* b : {m_menuButton, m_settingsButton, m_expand}) {
        b->setRound(true);
        b->setCheckable(true);
    }
    m_jog = colourJogWheel(m_jogRow);
    m_readout = new CameraControlColourReadout(m_jogRow);

    const char* ctx = "colour adjust popup menu";
    // The menu has no parent, so the destructor must delete it. The item ids are the cases of
    // onMenuItemClicked(), and setPasteMenuItemEnabled() uses 5 and 6; renumber them together.
    m_menu = new ComboBoxPopupMenu(nullptr);
    m_menu->setFont(programFont(5, 1));
    m_menu->setMenuMinimumWidth(110);
    m_menu->addItem(tr2(ctx, "Reset Lift"), 0);
    m_menu->addItem(tr2(ctx, "Reset Gamma"), 1);
    m_menu->addItem(tr2(ctx, "Reset Gain"), 2);
    m_menu->addSeparator();
    m_menu->addItem(tr2(ctx, "Reset All"), 3);
    m_menu->addSeparator();
    m_menu->addItem(tr2(ctx, "Copy"), 4);
    m_menu->addItem(tr2(ctx, "Paste"), 5);
    m_menu->addItem(tr2(ctx, "Paste to all..."), 6);
    m_menu->setPositioner(new ColourMenuPopupPositioner(m_menuButton, false));

    const char* sctx = "extra colour items popup menu";
    m_settingsMenu = new ComboBoxPopupMenu(nullptr);
    m_settingsMenu->setFont(programFont(5, 1));
    m_settingsMenu->setMenuMinimumWidth(110);
    m_settingsMenu->addItem(tr2(sctx, "Show Color Bars"), 0);
    m_settingsMenu->addSeparator();
    // The four detail items share one action group, so checking one clears the others. Their ids
    // are the detail level plus one, as 0 is taken by the colour bars item.
    QActionGroup* group = m_settingsMenu->createActionGroup();
    m_settingsMenu->addCheckableItem(tr2(sctx, "Detail Off"), 1, group);
    m_settingsMenu->addCheckableItem(tr2(sctx, "Default Detail"), 2, group);
    m_settingsMenu->addCheckableItem(tr2(sctx, "Medium Detail"), 3, group);
    m_settingsMenu->addCheckableItem(tr2(sctx, "High Detail"), 4, group);
    m_settingsMenu->setPositioner(new ColourMenuPopupPositioner(m_settingsButton, true));

    using P = CameraControlColourAdjust;
    connect(m_tabs[0], &SwitcherGraphicsButton::clicked, this, &P::liftClicked);
    connect(m_tabs[1], &SwitcherGraphicsButton::clicked, this, &P::gammaClicked);
    connect(m_tabs[2], &SwitcherGraphicsButton::clicked, this, &P::gainClicked);
    connect(m_wheel, &CameraControlColourWheel::valueChanged, this, &P::colourWheelValueChanged);
    // The cast picks one of two functions called colourAdjusted; this one takes a single amount
    // and the modifiers. The jog wheel goes to the same slot, so a sideways drag on the colour
    // wheel and a turn of the jog act alike.
    connect(m_wheel, &CameraControlColourWheel::alternateMouseMove, this,
            qOverload<qreal, Qt::KeyboardModifiers>(&P::colourAdjusted));
    connect(m_wheel, &CameraControlColourWheel::resetRgb, this, &P::onResetRgb);
    connect(m_menuButton, &SwitcherGraphicsButton::clicked, this, &P::menuClicked);
    connect(m_menu, &ComboBoxPopupMenu::activated, this, &P::onMenuItemClicked);
    connect(m_menu, &ComboBoxPopupMenu::aboutToHide, this, &P::hideMenu);
    connect(m_settingsButton, &SwitcherGraphicsButton::clicked, this, &P::settingsMenuClicked);
    connect(m_settingsMenu, &ComboBoxPopupMenu::activated, this, &P::onSettingsMenuItemClicked);
    connect(m_settingsMenu, &ComboBoxPopupMenu::aboutToHide, this, &P::hideSettingsMenu);
    connect(m_expand, &SwitcherGraphicsButton::clicked, this, &P::expandButtonClicked);
    connect(m_jog, &SwitcherGraphicsWheel::relativeMovement, this,
            qOverload<qreal, Qt::KeyboardModifiers>(&P::colourAdjusted));
    connect(m_readout, &CameraControlColourReadout::colourAdjusted, this,
            qOverload<qreal, qreal, qreal, qreal>(&P::colourAdjusted));
    // Comes last because it uses the tabs and the wheel. No outside object can be connected yet,
    // so its flushRequest goes unheard and the first values must be brought in by the owner.
    selectCategory(ColourLift);
}

CameraControlColourAdjust::~CameraControlColourAdjust()
{
    // The body runs before the child items go, so the menus disappear while their anchor buttons
    // and positioners still exist.
    delete m_menu;
    delete m_settingsMenu;
}

bool CameraControlColourAdjust::isExpanded() const { return m_expand->isCheckable() && m_expand->isChecked(); }
void CameraControlColourAdjust::setExpanded(bool expanded) { m_expand->setChecked(expanded); }

void CameraControlColourAdjust::installEventFilterOnItems(QObject* filter)
{
    for (QObject* o : std::initializer_list<QObject*>{this, m_tabs[0], m_tabs[1], m_tabs[2], m_wheel, m_menuButton,
                                                      m_expand, m_jog})
        o->installEventFilter(filter);
    // The readout passes the filter on to its four labels, which this list cannot reach.
    m_readout->installEventFilterOnLabels(filter);
}

// Switches tabs, wheel scale and category together. m_value and the marker still belong to the old
// category until setLift(), setGamma() or setGain() delivers the new one, so flushRequest is sent
// last, when the category already lets that value through.
void CameraControlColourAdjust::selectCategory(int category)
{
    m_category = category;
    for (int i = 0; i < 3; ++i)
        m_tabs[i]->setChecked(i == category);
    // A range not yet received leaves the wheel on its old scale; setColourWheelRanges() applies
    // it when it arrives. Category 3 has no range and checks no tab.
    if (category >= 0 && category < 3 && m_ranges[category].isValid())
        m_wheel->setRange(m_ranges[category].left(), m_ranges[category].right());
    Q_EMIT flushRequest();
}

void CameraControlColourAdjust::liftClicked(bool checked)
{
    // A click on the tab already shown changes nothing, so no needless flush is requested. The
    // gamma and gain handlers follow the same rule.
    if (checked && m_category != ColourLift)
        selectCategory(ColourLift);
}

void CameraControlColourAdjust::gammaClicked(bool checked)
{
    if (checked && m_category != ColourGamma)
        selectCategory(ColourGamma);
}

void CameraControlColourAdjust::gainClicked(bool checked)
{
    if (checked && m_category != ColourGain)
        selectCategory(ColourGain);
}

void CameraControlColourAdjust::setColourCategory(int category)
{
    if (category < 0 || category > 3 || category == m_category)
        return;
    selectCategory(category);
}

// Keeps the three ranges, since the single wheel needs a new one at each change of tab. Each is
// stored as a rectangle of height 1 whose left and right are minimum and maximum, so it is valid
// only if the minimum is the smaller.
void CameraControlColourAdjust::setColourWheelRanges(qreal l0, qreal l1, qreal m0, qreal m1, qreal g0, qreal g1)
{
    m_ranges[0] = QRectF(QPointF(l0, 0), QPointF(l1, 1));
    m_ranges[1] = QRectF(QPointF(m0, 0), QPointF(m1, 1));
    m_ranges[2] = QRectF(QPointF(g0, 0), QPointF(g1, 1));
    if (m_category >= 0 && m_category < 3)
        m_wheel->setRange(m_ranges[m_category].left(), m_ranges[m_category].right());
}

void CameraControlColourAdjust::showCategoryValues(const ColourRGBY& rgby)
{
    // Stored whole and unscaled, before any conversion for display. It is kept even during a wheel
    // drag, when setValue() ignores the update, so the readout and the luma sent with the next
    // wheel move stay current.
    m_value = rgby;
    m_wheel->setValue(wheelValue(m_category, rgby));
    const ColourRGBY r = readoutValue(m_category, rgby);
    m_readout->setColours(r.red, r.green, r.blue, r.luma);
}

// Values of the two categories not shown are dropped here. They are not lost to the user, as a
// change of tab asks for them again through flushRequest.
void CameraControlColourAdjust::setLift(ColourRGBY v)
{
    if (m_category == ColourLift)
        showCategoryValues(v);
}

void CameraControlColourAdjust::setGamma(ColourRGBY v)
{
    if (m_category == ColourGamma)
        showCategoryValues(v);
}

void CameraControlColourAdjust::setGain(ColourRGBY v)
{
    if (m_category == ColourGain)
        showCategoryValues(v);
}

void CameraControlColourAdjust::emitCategoryValue()
{
    switch (m_category) {
    case ColourLift: Q_EMIT liftChanged(m_value); break;
    case ColourGamma: Q_EMIT gammaChanged(m_value); break;
    case ColourGain: Q_EMIT gainChanged(m_value); break;
    default: break;
    }
}

// Handles steps from the jog wheel and from alternate drags. The step is added to m_value itself,
// so several quick steps add up without waiting for the model to answer. With the alternate drag
// modifier only luma changes.
void CameraControlColourAdjust::colourAdjusted(qreal value, Qt::KeyboardModifiers modifiers)
{
    if (m_category > 2)
        return;
    if (isAlternateDragModifier(modifiers))
        m_value.luma += value;
    else
        m_value.addToAll(value);
    // Limited before it is stored and sent, so turning on at the limit builds up no hidden excess,
    // and the first step back takes effect.
    m_value = m_value.clampedToCategory(m_category);
    emitCategoryValue();
}

// The readout's version: four separate differences, of which the label handlers set one at a time.
// It shares the limit and the emit with the jog version.
void CameraControlColourAdjust::colourAdjusted(qreal r, qreal g, qreal b, qreal y)
{
    if (m_category > 2)
        return;
    m_value += ColourRGBY(r, g, b, y);
    m_value = m_value.clampedToCategory(m_category);
    emitCategoryValue();
}

// Sends chroma and luma apart, with 0 in the colour's own luma place, because the wheel knows only
// two of the three numbers. m_value is not changed here; it follows when the resulting colour
// comes back through the setter.
void CameraControlColourAdjust::colourWheelValueChanged(QPointF v)
{
    const ColourYCbCr c(0, v.x(), v.y());
    switch (m_category) {
    case ColourLift: Q_EMIT liftYCbCrChanged(c, m_value.luma, true); break;
    case ColourGamma: Q_EMIT gammaYCbCrChanged(c, m_value.luma, true); break;
    case ColourGain: Q_EMIT gainYCbCrChanged(c, m_value.luma, true); break;
    default: break;
    }
}

void CameraControlColourAdjust::onResetRgb()
{
    if (m_category > 2)
        return;
    // The default depends on the category, so the lookup needs m_category within 0..2, as checked
    // above. The same number goes to red, green and blue, which gives a neutral colour.
    const double d = colourCategoryDefaults[m_category];
    m_value.setRgb(ColourRGBY(d, d, d, 0));
    emitCategoryValue();
}

void CameraControlColourAdjust::menuClicked(bool checked)
{
    // The button toggles, and only the change to checked opens the menu. The change back, from the
    // click that closed it, must not open it again.
    if (checked)
        m_menu->show(-1);
}

void CameraControlColourAdjust::onMenuItemClicked(int id)
{
    switch (id) {
    case 0: Q_EMIT liftReset(); break;
    case 1: Q_EMIT gammaReset(); break;
    case 2: Q_EMIT gainReset(); break;
    // Reset All is made of the three single resets, so listeners need no fourth signal.
    case 3:
        Q_EMIT liftReset();
        Q_EMIT gammaReset();
        Q_EMIT gainReset();
        break;
    case 4: Q_EMIT copySettings(); break;
    case 5: Q_EMIT pasteSettings(); break;
    case 6:
        if (confirmPasteToAll())
            Q_EMIT pasteSettingsToAll();
        break;
    default: break;
    }
}

void CameraControlColourAdjust::setPasteMenuItemEnabled(bool enabled)
{
    m_menu->setItemEnabled(5, enabled);
    m_menu->setItemEnabled(6, enabled);
}

// This and the next setter only store the state. settingsMenuClicked() puts it into the menu just
// before it opens, so a change made while the menu is open shows the next time.
void CameraControlColourAdjust::setDetailLevel(int level) { m_detailLevel = level; }
void CameraControlColourAdjust::setColourBarsEnabled(bool enabled) { m_colourBars = enabled; }

void CameraControlColourAdjust::settingsMenuClicked(bool checked)
{
    m_settingsMenu->setItemText(0, m_colourBars ? tr2("extra colour items popup menu", "Hide Color Bars")
                                                : tr2("extra colour items popup menu", "Show Color Bars"));
    // Limits the level to the four items and adds one for the id: level 2 checks item 3, and an
    // out of range 7 becomes 3 and checks item 4.
    m_settingsMenu->setItemChecked(qBound(0, m_detailLevel, 3) + 1, true);
    if (checked)
        m_settingsMenu->show(-1);
}

void CameraControlColourAdjust::onSettingsMenuItemClicked(int id)
{
    // Asks for the opposite of the stored state but does not store it. m_colourBars changes only
    // through setColourBarsEnabled(), so the menu text shows what was reported back, not what was
    // asked for. The detail level works the same way.
    if (id == 0)
        Q_EMIT colourBarsChanged(!m_colourBars);
    else if (id >= 1 && id <= 4)
        Q_EMIT detailLevelChanged(id - 1);
}

void CameraControlColourAdjust::hideMenu()
{
    // A click on the button while the menu is open first closes the menu. Unchecking here would
    // let that same click check the button again and reopen it, so with the cursor over the button
    // the click itself is left to uncheck it.
    if (!isCursorOver(m_menuButton))
        m_menuButton->setChecked(false);
}

void CameraControlColourAdjust::hideSettingsMenu()
{
    if (!isCursorOver(m_settingsButton))
        m_settingsButton->setChecked(false);
}

void CameraControlColourAdjust::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    updateLayout();
}

void CameraControlColourAdjust::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    updateLayout();
}

// Places the contents of the three rows by hand; the linear layout sizes only the rows themselves.
// It therefore runs on each resize and on showing.
void CameraControlColourAdjust::updateLayout()
{
    const double W = size().width();
    double total = 0;
    for (auto* t : m_tabs)
        total += t->preferredWidth();
    const double x0 = qRound((W - total) * 0.5);
    const double y = qRound((m_tabRow->size().height() - m_tabs[0]->preferredHeight()) * 0.5);
    m_tabs[0]->setPos(x0, y);
    // Each tab starts where the one before ends, cut to whole pixels, so the three pictures join
    // into one strip.
    m_tabs[1]->setPos(int(x0 + m_tabs[0]->preferredWidth()), y);
    m_tabs[2]->setPos(int(m_tabs[1]->pos().x() + m_tabs[1]->preferredWidth()), y);
    for (auto* t : m_tabs)
        t->resize(t->preferredSize());

    const double rowH = m_wheelRow->size().height();
    // The wheel gets 72 percent of the width, centred: at W = 200 it is 144 wide and starts at 28.
    // The space left at both sides holds the round buttons.
    m_wheel->setPos((W - 0.72 * W) * 0.5, 0);
    m_wheel->resize(0.72 * W, rowH);
    for (SwitcherGraphicsButton* b : {m_menuButton, m_expand, m_settingsButton})
        b->resize(b->preferredSize());
    m_menuButton->setPos(W - 9 - m_menuButton->preferredWidth(), 3);
    m_expand->setPos(W - 9 - m_expand->preferredWidth(), rowH - m_expand->preferredHeight());
    m_settingsButton->setPos(10, 3);

    const double jogH = m_jogRow->size().height();
    // Spreads the spare height around the jog wheel and readout. With a row of 50, a jog of 20 and
    // a readout of 10, free is 20, the gap 6.67 and top rounds to 4. If the row is too low, free
    // is 0 and they stack from the top.
    const double free = std::max(0.0, jogH - (m_readout->preferredHeight() + m_jog->preferredHeight()));
    const double gap = std::min(9.0, free / 3);
    const double top = qRound((free - gap) / 3);
    m_jog->resize(m_jog->preferredSize());
    m_jog->setPos((W - m_jog->preferredWidth()) * 0.5, top);
    m_readout->setPos(0, top + m_jog->preferredHeight() + gap + 1);
    m_readout->resize(W, m_readout->preferredHeight());
}

// ---------------------------------------------------------------- full panel

CameraControlColourAdjustFull::CameraControlColourAdjustFull(CameraControlUnit* unit, QGraphicsItem* parent,
                                                             Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags), m_unit(unit)
{
    initWidgetArtwork();
    setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
    setFlag(QGraphicsItem::ItemClipsToShape, true);
    auto* grid = new QGraphicsGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    m_header = new QGraphicsWidget(this);
    m_header->setAutoFillBackground(true);
    QPalette pal = m_header->palette();
    pal.setColor(QPalette::Window, UiColours::dialogBorder);
    m_header->setPalette(pal);
    auto* title = new QGraphicsSimpleTextItem(QStringLiteral("Color Correction"), m_header);
    title->setPos(17, 10);
    title->setFont(programFont(4, 1));
    title->setBrush(UiColours::labelText);
    auto* anchors = new QGraphicsAnchorLayout(m_header);
    anchors->setContentsMargins(0, 19, 20, 0);
    anchors->setSpacing(0);
    m_menuButton = pictureButton(":/Sidebar_Settings_Menu_Icon_Default.png", ":/Sidebar_Settings_Menu_Icon_Push.png",
                                 nullptr, m_header);
    m_menuButton->setCheckable(true);
    anchors->addCornerAnchors(m_menuButton, Qt::TopRightCorner, anchors, Qt::TopRightCorner);
    grid->addItem(m_header, 0, 0, 1, 7);
    grid->setRowFixedHeight(0, 48);
    grid->setRowMinimumHeight(1, 14);
    grid->setRowStretchFactor(1, 1);
    grid->setRowStretchFactor(2, 1000);
    grid->setRowMinimumHeight(3, 47);
    grid->setRowFixedHeight(4, 95);
    grid->setRowMinimumHeight(5, 46);
    grid->setRowStretchFactor(5, 1);
    // The outer columns and the wheel columns compete for width at 1 to 1000, so the wheels grow
    // first. Once the three reach 312 each, at a total of 3 * 312 + 4 * 30 = 1056, further width
    // goes to the margins.
    for (int c : {0, 6}) {
        grid->setColumnMinimumWidth(c, 30);
        grid->setColumnStretchFactor(c, 1);
    }
    for (int c : {1, 3, 5}) {
        grid->setColumnMinimumWidth(c, 254);
        grid->setColumnMaximumWidth(c, 312);
        grid->setColumnStretchFactor(c, 1000);
    }
    for (int c : {2, 4})
        grid->setColumnFixedWidth(c, 30);

    for (int k = 0; k < 3; ++k) {
        m_columns[k] = new QGraphicsWidget(this);
        m_columns[k]->setMaximumHeight(400);
        m_columns[k]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_wheels[k] = new CameraControlColourWheel(m_columns[k]);
        m_resets[k] = pictureButton(":/Camera_Reset__Default.png", ":/Camera_Reset__Push.png", nullptr, m_columns[k]);
        m_resets[k]->setRound(true);
        m_jogs[k] = colourJogWheel(m_columns[k]);
        m_readouts[k] = new CameraControlColourReadout(m_columns[k]);
        // The wheels use grid columns 1, 3 and 5, with the fixed 30 pixel gaps between them.
        grid->addItem(m_columns[k], 2, 1 + 2 * k);
        // k is captured by value because the loop variable is gone when the signal fires. It is
        // both the column and the colour category passed to the helpers, so the order lift, gamma,
        // gain must not change.
        connect(m_wheels[k], &CameraControlColourWheel::valueChanged, this, [this, k](QPointF v) { wheelMoved(k, v); });
        auto adjust = [this, k](qreal v, Qt::KeyboardModifiers m) { valueAdjusted(k, v, m); };
        connect(m_wheels[k], &CameraControlColourWheel::alternateMouseMove, this, adjust);
        connect(m_jogs[k], &SwitcherGraphicsWheel::relativeMovement, this, adjust);
        connect(m_wheels[k], &CameraControlColourWheel::resetRgb, this, [this, k] { resetRgb(k); });
        connect(m_readouts[k], &CameraControlColourReadout::colourAdjusted, this,
                [this, k](qreal r, qreal g, qreal b, qreal y) { valueAdjusted(k, ColourRGBY(r, g, b, y)); });
    }
    connect(m_resets[0], &SwitcherGraphicsButton::clicked, this, [this] { Q_EMIT liftReset(); });
    connect(m_resets[1], &SwitcherGraphicsButton::clicked, this, [this] { Q_EMIT gammaReset(); });
    connect(m_resets[2], &SwitcherGraphicsButton::clicked, this, [this] { Q_EMIT gainReset(); });

    m_sliderContainer = new QGraphicsWidget(this);
    grid->addItem(m_sliderContainer, 4, 1, 1, 5);
    const char* handles[4][2] = {
        {":/Camera_Contrast_Slider_toggle_Default.png", ":/Camera_Contrast_Slider_toggle_Active.png"},
        {":/Camera_Saturation_Slider_toggle_Default.png", ":/Camera_Saturation_Slider_toggle_Active.png"},
        {":/Camera_Hue_Slider_toggle_Default.png", ":/Camera_Hue_Slider_toggle_Active.png"},
        {":/Camera_Luminance_Slider_toggle_Default.png", ":/Camera_Luminance_Slider_toggle_Active.png"}};
    // Slider order is contrast, saturation, hue, luminance. sliderValue(), sliderReleased(), the
    // setters, the layout and paint() index by it. Each slider runs from 0 to 1; only paint()
    // turns this into percent or degrees.
    for (int i = 0; i < 4; ++i) {
        m_sliders[i] = new SwitcherGraphicsSlider(Qt::Horizontal, m_sliderContainer);
        m_sliders[i]->setRange(0, 1);
        m_sliders[i]->setGroovePixmap(SwitcherPixmap(QStringLiteral(":/Camera_Horizontal_slider.png")));
        m_sliders[i]->setGrooveOffset(QPointF(0, 5));
        m_sliders[i]->setHandlePixmaps(SwitcherPixmap(QLatin1String(handles[i][0])),
                                       SwitcherPixmap(QLatin1String(handles[i][1])));
        connect(m_sliders[i], &SwitcherGraphicsSlider::valueChange, this, [this, i](double v) { sliderValue(i, v); });
        connect(m_sliders[i], &SwitcherGraphicsSlider::sliderReleased, this, [this, i] { sliderReleased(i); });
    }

    const char* ctx = "colour adjust popup menu";
    m_menu = new ComboBoxPopupMenu(nullptr);
    m_menu->setFont(programFont(5, 1));
    m_menu->setMenuMinimumWidth(120);
    // Ids count the real items; an empty text adds a separator and uses up no number. Reset All is
    // therefore 7, Copy 8 and the paste items 9 and 10, as menuItemClicked() and
    // setPasteMenuItemEnabled() expect. Inserting a text shifts the ids after it.
    int id = 0;
    for (const char* text : {"Reset Lift", "Reset Gamma", "Reset Gain", "", "Reset Contrast", "Reset Hue",
                             "Reset Saturation", "Reset Luminance", "", "Reset All", "", "Copy", "Paste",
                             "Paste to all..."}) {
        if (!*text)
            m_menu->addSeparator();
        else
            m_menu->addItem(tr2(ctx, text), id++);
    }
    m_menu->setPositioner(new ColourMenuPopupPositioner(m_menuButton, false, 9));
    connect(m_menuButton, &SwitcherGraphicsButton::clicked, this, &CameraControlColourAdjustFull::menuButtonClicked);
    connect(m_menu, &ComboBoxPopupMenu::activated, this, &CameraControlColourAdjustFull::menuItemClicked);
    connect(m_menu, &ComboBoxPopupMenu::aboutToHide, this, &CameraControlColourAdjustFull::hideMenu);
}

CameraControlColourAdjustFull::~CameraControlColourAdjustFull() { delete m_menu; }

// Wires both directions: user changes go to the model's userSet and userReset functions, and the
// model's signals come back to the setters. The connections add up, so call it once for a panel.
// The shared pointer is not kept, so the model must be held elsewhere.
void CameraControlColourAdjustFull::setColourModel(QSharedPointer<CameraControlColourModel> model)
{
    if (!model)
        return;
    m_cameraIndex = model->cameraIndex();
    using F = CameraControlColourAdjustFull;
    using M = CameraControlColourModel;
    M* m = model.data();
    connect(this, &F::liftReset, m, &M::userResetLift);
    connect(this, &F::gammaReset, m, &M::userResetGamma);
    connect(this, &F::gainReset, m, &M::userResetGain);
    connect(this, &F::contrastReset, m, &M::userResetContrast);
    connect(this, &F::colourAdjustReset, m, &M::userResetColourAdjust);
    connect(this, &F::luminanceReset, m, &M::userResetLuminance);
    connect(this, &F::liftYCbCrChanged, m, &M::userSetLiftYCbCr);
    connect(this, &F::gammaYCbCrChanged, m, &M::userSetGammaYCbCr);
    connect(this, &F::gainYCbCrChanged, m, &M::userSetGainYCbCr);
    connect(this, &F::liftChanged, m, &M::userSetLift);
    connect(this, &F::gammaChanged, m, &M::userSetGamma);
    connect(this, &F::gainChanged, m, &M::userSetGain);
    connect(this, &F::contrastChanged, m, &M::userChangeContrast);
    connect(this, &F::colourAdjustChanged, m, &M::userChangeColourAdjust);
    connect(this, &F::luminanceChanged, m, &M::userChangeLuminance);
    connect(m, &M::liftChanged, this, &F::setLift);
    connect(m, &M::gammaChanged, this, &F::setGamma);
    connect(m, &M::gainChanged, this, &F::setGain);
    connect(m, &M::colourRangesChanged, this, &F::setColourWheelRanges);
    connect(m, &M::contrastChanged, this, &F::setContrast);
    connect(m, &M::colourAdjustChanged, this, &F::setColourAdjust);
    connect(m, &M::luminanceChanged, this, &F::setLuminance);
    // Called after the connections are made, so that what the model sends reaches the setters and
    // fills the panel. Any earlier and those signals would be lost.
    m->flush();
}

void CameraControlColourAdjustFull::setCameraModel(CameraControlModel* model)
{
    if (!model)
        return;
    connect(this, &CameraControlColourAdjustFull::copySettings, model, &CameraControlModel::copySettings);
    connect(this, &CameraControlColourAdjustFull::pasteSettings, model, &CameraControlModel::pasteSettings);
    connect(this, &CameraControlColourAdjustFull::pasteSettingsToAll, model, &CameraControlModel::pasteSettingsToAll);
    connect(model, &CameraControlModel::copyBufferHasContentChanged, this,
            &CameraControlColourAdjustFull::setPasteMenuItemEnabled);
    // The signal reports later changes only, so the present state of the copy buffer is read once
    // by hand.
    setPasteMenuItemEnabled(model->hasCopyBufferContent());
}

void CameraControlColourAdjustFull::sliderValue(int which, qreal value)
{
    double* stored[4] = {&m_contrast, &m_saturation, &m_hue, &m_luma};
    // Setters store the new number before moving the slider, so a valueChange caused by them finds
    // it equal here and stops. Without this test a value from the model would be sent straight
    // back as a user change.
    if (*stored[which] == value)
        return;
    *stored[which] = value;
    update();
    // A drag sends each new value at once through the same function as the release, which then
    // repeats the final one.
    sliderReleased(which);
}

// Hue and saturation travel in one signal, hue first, although saturation is slider 1 and hue
// slider 2. Moving either sends the stored value of the other along unchanged.
void CameraControlColourAdjustFull::sliderReleased(int which)
{
    if (which == 0)
        Q_EMIT contrastChanged(m_contrast);
    else if (which == 3)
        Q_EMIT luminanceChanged(m_luma);
    else
        Q_EMIT colourAdjustChanged(m_hue, m_saturation);
}

void CameraControlColourAdjustFull::setContrast(qreal v)
{
    // A slider being held keeps its own value, so an update from the model cannot pull the handle
    // away.
    if (m_sliders[0]->isSliderDown())
        return;
    m_contrast = v;
    m_sliders[0]->setValue(v);
    // The number beside the slider is painted by this panel and not by the slider, so the panel
    // has to be redrawn.
    update();
}

// Each half is tested alone: while hue is being dragged, a new saturation is still taken over, and
// the other way round.
void CameraControlColourAdjustFull::setColourAdjust(qreal hue, qreal sat)
{
    if (!m_sliders[1]->isSliderDown()) {
        m_saturation = sat;
        m_sliders[1]->setValue(sat);
    }
    if (!m_sliders[2]->isSliderDown()) {
        m_hue = hue;
        m_sliders[2]->setValue(hue);
    }
    update();
}

void CameraControlColourAdjustFull::setLuminance(qreal v)
{
    if (m_sliders[3]->isSliderDown())
        return;
    m_luma = v;
    m_sliders[3]->setValue(v);
    update();
}

// No check for missing ranges or a current category is needed, as each column has its own wheel.
// Markers do not move until new values arrive.
void CameraControlColourAdjustFull::setColourWheelRanges(qreal l0, qreal l1, qreal m0, qreal m1, qreal g0, qreal g1)
{
    m_wheels[0]->setRange(l0, l1);
    m_wheels[1]->setRange(m0, m1);
    m_wheels[2]->setRange(g0, g1);
}

void CameraControlColourAdjustFull::showCategoryValues(int k, const ColourRGBY& rgby)
{
    // Stored first and in full, so the next jog step or wheel move in this column starts from the
    // model's latest colour, even while the wheel is held and ignores setValue().
    m_values[k] = rgby;
    m_wheels[k]->setValue(wheelValue(k, rgby));
    const ColourRGBY r = readoutValue(k, rgby);
    m_readouts[k]->setColours(r.red, r.green, r.blue, r.luma);
}

void CameraControlColourAdjustFull::setLift(ColourRGBY v) { showCategoryValues(0, v); }
void CameraControlColourAdjustFull::setGamma(ColourRGBY v) { showCategoryValues(1, v); }
void CameraControlColourAdjustFull::setGain(ColourRGBY v) { showCategoryValues(2, v); }

void CameraControlColourAdjustFull::emitColumn(int k)
{
    if (k == 0)
        Q_EMIT liftChanged(m_values[0]);
    else if (k == 1)
        Q_EMIT gammaChanged(m_values[1]);
    else
        Q_EMIT gainChanged(m_values[2]);
}

void CameraControlColourAdjustFull::wheelMoved(int k, QPointF v)
{
    const ColourYCbCr c(0, v.x(), v.y());
    if (k == 0)
        Q_EMIT liftYCbCrChanged(c, m_values[0].luma, true);
    else if (k == 1)
        Q_EMIT gammaYCbCrChanged(c, m_values[1].luma, true);
    else
        Q_EMIT gainYCbCrChanged(c, m_values[2].luma, true);
    // Sent after the colour, and only for wheel moves, to report which category the user is
    // working on.
    Q_EMIT colourCategoryChanged(k);
}

// Works on this column's stored colour, as the compact panel does on its single one: add, limit to
// the category, store, send. k must be within 0..2, which the connections in the constructor
// guarantee.
void CameraControlColourAdjustFull::valueAdjusted(int k, qreal amount, Qt::KeyboardModifiers modifiers)
{
    if (isAlternateDragModifier(modifiers))
        m_values[k].luma += amount;
    else
        m_values[k].addToAll(amount);
    m_values[k] = m_values[k].clampedToCategory(k);
    emitColumn(k);
}

void CameraControlColourAdjustFull::valueAdjusted(int k, const ColourRGBY& delta)
{
    m_values[k] += delta;
    m_values[k] = m_values[k].clampedToCategory(k);
    emitColumn(k);
}

void CameraControlColourAdjustFull::resetRgb(int k)
{
    const double d = colourCategoryDefaults[k];
    m_values[k].setRgb(ColourRGBY(d, d, d, 0));
    // Goes out as an ordinary colour change of the column, unlike the reset buttons, which send
    // the separate reset signals.
    emitColumn(k);
}

// Paste and Paste to all, by the ids counted in the constructor. They differ from the compact
// panel's 5 and 6 because this menu has more reset items.
void CameraControlColourAdjustFull::setPasteMenuItemEnabled(bool enabled)
{
    m_menu->setItemEnabled(9, enabled);
    m_menu->setItemEnabled(10, enabled);
}

void CameraControlColourAdjustFull::menuButtonClicked(bool checked)
{
    if (checked)
        m_menu->show(-1);
}

void CameraControlColourAdjustFull::hideMenu()
{
    if (!isCursorOver(m_menuButton))
        m_menuButton->setChecked(false);
}

void CameraControlColourAdjustFull::menuItemClicked(int id)
{
    switch (id) {
    case 0: Q_EMIT liftReset(); break;
    case 1: Q_EMIT gammaReset(); break;
    case 2: Q_EMIT gainReset(); break;
    case 3: Q_EMIT contrastReset(); break;
    // The two flags choose hue and saturation in that order, so one signal serves both items and
    // Reset All can clear the pair in a single emit.
    case 4: Q_EMIT colourAdjustReset(true, false); break;
    case 5: Q_EMIT colourAdjustReset(false, true); break;
    case 6: Q_EMIT luminanceReset(); break;
    case 7:
        Q_EMIT liftReset();
        Q_EMIT gammaReset();
        Q_EMIT gainReset();
        Q_EMIT contrastReset();
        Q_EMIT colourAdjustReset(true, true);
        Q_EMIT luminanceReset();
        break;
    // Copy and paste carry the camera index taken from the colour model in setColourModel();
    // pasting to all needs none.
    case 8: Q_EMIT copySettings(m_cameraIndex); break;
    case 9: Q_EMIT pasteSettings(m_cameraIndex); break;
    case 10:
        if (confirmPasteToAll())
            Q_EMIT pasteSettingsToAll();
        break;
    default: break;
    }
}

void CameraControlColourAdjustFull::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    updateLayout();
}

void CameraControlColourAdjustFull::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    updateLayout();
}

void CameraControlColourAdjustFull::updateLayout()
{
    // The grid may not have applied the new size yet. Activating it first makes the column sizes
    // read below current instead of one resize behind.
    if (layout())
        layout()->activate();
    const QSizeF lift = m_columns[0]->size();
    // The wheel is at most 312 high and gives up a pixel for each one the column lacks below 400:
    // a height of 350 leaves 262. It is never higher than the column is wide. In a very low column
    // s turns negative, hence the lower limit of 0 below.
    const int s = int(std::min(312 - std::max(400 - lift.height(), 0.0), lift.width()));
    for (int k = 0; k < 3; ++k) {
        const int i = int(m_columns[k]->size().width());
        m_wheels[k]->setPos(0, 24);
        m_wheels[k]->resize(i, std::max(0, s));
        m_resets[k]->resize(m_resets[k]->preferredSize());
        m_resets[k]->setPos(i - 10 - m_resets[k]->size().width(), 35);
        m_jogs[k]->resize(m_jogs[k]->preferredSize());
        // 24 for the wheel's top and 14 for the gap, so a wheel of 262 puts the jog at 300. The
        // readout follows 12 pixels below the jog.
        const int j = int(m_wheels[k]->size().height() + 14 + 24);
        m_jogs[k]->setPos((i - m_jogs[k]->size().width()) * 0.5, j);
        m_readouts[k]->resize(i, m_readouts[k]->preferredHeight());
        m_readouts[k]->setPos((i - m_readouts[k]->size().width()) * 0.5, int(m_jogs[k]->size().height() + 12 + j));
    }
    const double P = m_sliders[0]->preferredWidth();
    // Centres two sliders with 100 pixels between them. With P = 200 and a container of 822, e is
    // (822 - 500) / 2 = 161 and the right pair starts at 461.
    const int e = int((m_sliderContainer->size().width() - int(P * 2 + 100)) * 0.5);
    for (auto* sl : m_sliders)
        sl->resize(sl->preferredSize());
    m_sliders[0]->setPos(e, 19);
    m_sliders[1]->setPos(P + e + 100, 19);
    m_sliders[2]->setPos(e, 70);
    m_sliders[3]->setPos(m_sliders[2]->preferredWidth() + e + 100, 70);
}

// Draws captions and numbers beneath the child items, in places the layout leaves free: the wheels
// start 24 pixels down their column, clear of the 15 pixel title.
void CameraControlColourAdjustFull::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    static const QFont captionFont = programFont(6, 2);
    static const QFont valueFont = programFont(4, 1);
    const char* names[3] = {"Lift", "Gamma", "Gain"};
    painter->setFont(captionFont);
    painter->setPen(UiColours::textLight);
    for (int k = 0; k < 3; ++k) {
        const QRectF g = m_columns[k]->geometry();
        painter->drawText(QRectF(g.x(), g.y(), g.width(), 15), Qt::AlignCenter, tr2("colour category", names[k]));
    }
    const QPointF origin = m_sliderContainer->pos();
    const double w = m_sliders[0]->size().width();
    // The caption strip is the 18 pixels right above a slider, in panel coordinates, hence the
    // container's position is added. The upper sliders sit at 19, so their strip just fits inside
    // the container.
    auto box = [&](int i) {
        const QPointF top = origin + m_sliders[i]->pos();
        return QRectF(top.x(), top.y() - 18, w, 18);
    };
    const char* ctx = "colour adjustment";
    painter->setPen(UiColours::labelText);
    const char* labels[4] = {"Contrast", "Saturation", "Hue", "RGB"};
    for (int i = 0; i < 4; ++i)
        painter->drawText(box(i), Qt::AlignLeft | Qt::AlignBottom, tr2(ctx, labels[i]));
    painter->drawText(box(3), Qt::AlignRight | Qt::AlignBottom, tr2(ctx, "YRGB"));
    painter->setFont(valueFont);
    painter->setPen(UiColours::textLight);
    painter->drawText(box(0), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1%").arg(qRound(m_contrast * 100)));
    painter->drawText(box(1), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1%").arg(qRound(m_saturation * 100)));
    // Hue is stored as a fraction of a full turn, so 0.5 reads as 180 degrees. Nothing is folded,
    // and 1 shows as 360.
    painter->drawText(box(2), Qt::AlignRight | Qt::AlignBottom,
                      QStringLiteral("%1").arg(qRound(m_hue * 360)) + QChar(0x00B0));
}

// ---------------------------------------------------------------- camera selector bar

CameraControlAUXBar::CameraControlAUXBar(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    initWidgetArtwork();
    const char* shapes[4] = {"Left", "Centre", "Right", nullptr};
    // The first index is the button's place in the row, with 3 for a button standing alone; the
    // second is its state: normal, pushed, active. rebuildButtons() reads the table by these
    // numbers.
    for (int s = 0; s < 4; ++s) {
        const QString base = shapes[s] ? QStringLiteral(":/Camera_Camera_Button_%1").arg(QLatin1String(shapes[s]))
                                       : QStringLiteral(":/Camera_Camera_Button");
        m_pixmaps[s][0] = SwitcherPixmap(base + QStringLiteral(".png"));
        m_pixmaps[s][1] = SwitcherPixmap(base + QStringLiteral("_Push.png"));
        m_pixmaps[s][2] = SwitcherPixmap(base + QStringLiteral("_Active.png"));
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPreferredHeight(34);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

// Empties the list first, so the rebuild deletes the old buttons and creates none.
CameraControlAUXBar::~CameraControlAUXBar()
{
    m_cameras.clear();
    rebuildButtons();
}

// Drops the old model's cameras before the change. The bar stays empty until setCameras() is
// called again, so call that after this one; with no model, it stores the list but builds no
// buttons.
void CameraControlAUXBar::setModel(CameraControlModel* model)
{
    if (model == m_model)
        return;
    setCameras({});
    m_model = model;
}

void CameraControlAUXBar::setCameras(QList<int> cameraList)
{
    m_cameras = cameraList;
    rebuildButtons();
}

void CameraControlAUXBar::rebuildButtons()
{
    // Buttons are never reused. Deleting them also ends their connections to the submodels, so a
    // name change cannot reach an old button.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    if (!m_model)
        return;
    const int n = m_cameras.size();
    for (int index : m_cameras) {
        const int k = m_buttons.size();
        // One camera gives shape 3. With three, k = 0 takes 0, k = 1 takes 1 and k = 2 takes 2.
        // The single case is tested first, because its button is both first and last.
        const int shape = n == 1 ? 3 : k == 0 ? 0 : k + 1 == n ? 2 : 1;
        auto* b = new SwitcherGraphicsButton(m_pixmaps[shape][0], m_pixmaps[shape][1], m_pixmaps[shape][2],
                                             m_pixmaps[shape][1], this);
        b->setFont(programFont(5, 2));
        b->setTextColours(UiColours::labelText, UiColours::accentOrange, UiColours::controlGrey);
        b->setCheckable(true);
        b->setExclusive(true);
        // Captures the camera's own index and not its place in the row, since the list may have
        // gaps or another order.
        connect(b, qOverload<bool>(&SwitcherGraphicsButton::clicked), this, [this, index] { onIndexPressed(index); });
        // The button is the receiver, so its text follows later name changes. A camera without a
        // submodel still gets its button, only without a name from here.
        if (QSharedPointer<CameraControlSubmodel> s = m_model->submodel(index))
            connect(s.data(), &CameraControlSubmodel::nameChanged, b, &SwitcherGraphicsButton::setText);
        m_buttons.append(b);
    }
    layoutButtons();
}

void CameraControlAUXBar::layoutButtons()
{
    double total = 0;
    for (auto* b : m_buttons)
        total += b->preferredWidth();
    // A row wider than the bar (many cameras on a narrow window) starts at
    // the left edge and scrolls, rather than being cut at both ends.
    const double room = size().width();
    // The one place where m_scroll is limited, so other functions may add to it freely and call
    // this afterwards. With 500 of buttons in 300 of room it stays within 0..200; once the row
    // fits, it goes back to 0.
    m_scroll = total > room ? qBound(0.0, m_scroll, total - room) : 0.0;
    double x = total > room ? -m_scroll : (room - total) * 0.5;
    for (auto* b : m_buttons) {
        b->setPos(x, 4);
        b->resize(b->preferredSize());
        x += b->preferredWidth();
    }
}

// Takes a camera index and not a position. An index that is not in the list unchecks each button
// and leaves the scroll alone.
void CameraControlAUXBar::setIndex(int index)
{
    const int at = m_cameras.indexOf(index);
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == at);
    if (at < 0)
        return;
    // Bring the chosen camera's button into view.
    const QRectF button = m_buttons[at]->geometry();
    // Shifts by just the hidden part: a button starting at -40 lowers the scroll by 40, and one
    // ending at 330 in a bar of 300 raises it by 30. A button already in view causes no movement.
    if (button.left() < 0)
        m_scroll += button.left();
    else if (button.right() > size().width())
        m_scroll += button.right() - size().width();
    layoutButtons();
}

void CameraControlAUXBar::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    double total = 0;
    for (auto* b : m_buttons)
        total += b->preferredWidth();
    // When the row fits there is nothing to scroll, and the ignored event can go to an item behind
    // the bar.
    if (total <= size().width()) {
        event->ignore();
        return;
    }
    // Half the wheel's delta in pixels: a common notch of 120 moves the row by 60. Turning forward
    // lowers m_scroll and brings back the left end.
    m_scroll -= event->delta() / 2.0;
    layoutButtons();
    event->accept();
}

void CameraControlAUXBar::scrollBy(double dx)
{
    m_scroll += dx;
    layoutButtons();
}

void CameraControlAUXBar::onIndexPressed(int index)
{
    // Done before the signal, so the check mark and the scroll are already right when a listener
    // reacts. Calling setIndex() from outside emits nothing.
    setIndex(index);
    Q_EMIT indexPressed(index);
}

// The room decides between centring and scrolling, so a new width needs a new layout; widening the
// bar can also pull back a scroll that is now too large.
void CameraControlAUXBar::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    layoutButtons();
}

void CameraControlAUXBar::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    layoutButtons();
}

void CameraControlAUXBar::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    const int w = int(size().width()), h = int(size().height());
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::overlayBackground);
    // One pixel shorter than the bar, which leaves the bottom row to the black line drawn next.
    p.drawAlignedRect(QRect(0, 0, w, h - 1));
    p.setPen(QPen(UiColours::black));
    p.drawAlignedLines({QLine(0, h - 1, w - 1, h - 1)});
}
