// The compact colour panel of a camera column: lift, gamma and gain on one
// wheel, chosen by tabs, with the readout, the jog wheel and the menus.
#include "CameraControlColourWidgets.h"

#include "Artwork.h"
#include "CameraControlColourParts.h"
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

using namespace colourparts;

// Edits one of three colour categories at a time through a shared wheel, jog wheel and readout.
// m_category names the selected one and m_value holds its last known values. A jog or readout
// change alters m_value, clamps it and emits the signal of that category; the wheel and readout
// follow when setLift, setGamma or setGain brings the value back. Values for an unselected
// category are dropped, so selectCategory emits flushRequest to have them sent again. The two
// popup menus turn their item ids into signals.
CameraControlColourAdjust::CameraControlColourAdjust(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags)
{
    initWidgetArtwork();
    setAttribute(Qt::WA_NoSystemBackground, true);
    // An empty QRectF is not valid, which is how selectCategory knows that no range has arrived
    // yet.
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
        // The stretch factor equals the preferred height, so extra height is shared out 17:60:24
        // and the rows keep their proportions.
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
    // Both menus are created without a parent, so the destructor has to delete them.
    m_menu = new ComboBoxPopupMenu(nullptr);
    m_menu->setFont(programFont(5, 1));
    m_menu->setMenuMinimumWidth(110);
    // The ids given here are the case labels of onMenuItemClicked, and setPasteMenuItemEnabled
    // refers to 5 and 6 by number; change them together.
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
    QActionGroup* group = m_settingsMenu->createActionGroup();
    // The ids of these four are the detail level plus one, because id 0 is taken by the colour
    // bars.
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
    // Comes last because it uses the tabs and the wheel created above. The ranges are still
    // invalid here, so the wheel keeps its own range until setColourWheelRanges is called.
    selectCategory(ColourLift);
}

CameraControlColourAdjust::~CameraControlColourAdjust()
{
    delete m_menu;
    delete m_settingsMenu;
}

// The checked state of m_expand serves as the expanded flag, so a click and setExpanded change the
// same thing.
bool CameraControlColourAdjust::isExpanded() const { return m_expand->isCheckable() && m_expand->isChecked(); }
void CameraControlColourAdjust::setExpanded(bool expanded) { m_expand->setChecked(expanded); }

void CameraControlColourAdjust::installEventFilterOnItems(QObject* filter)
{
    for (QObject* o :
         std::initializer_list<QObject*>{this, m_tabs[0], m_tabs[1], m_tabs[2], m_wheel, m_menuButton, m_expand, m_jog})
        o->installEventFilter(filter);
    m_readout->installEventFilterOnLabels(filter);
}

void CameraControlColourAdjust::selectCategory(int category)
{
    // Stored before flushRequest goes out, since setLift, setGamma and setGain compare against it
    // and would discard the new category's values if it still held the old one.
    m_category = category;
    for (int i = 0; i < 3; ++i)
        m_tabs[i]->setChecked(i == category);
    if (category >= 0 && category < 3 && m_ranges[category].isValid())
        m_wheel->setRange(m_ranges[category].left(), m_ranges[category].right());
    Q_EMIT flushRequest();
}

void CameraControlColourAdjust::liftClicked(bool checked)
{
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
    // Category 3 is accepted although it has no tab: the three tabs are then unchecked, the wheel
    // keeps its last range, and adjustments send nothing.
    if (category < 0 || category > 3 || category == m_category)
        return;
    selectCategory(category);
}

void CameraControlColourAdjust::setColourWheelRanges(qreal l0, qreal l1, qreal m0, qreal m1, qreal g0, qreal g1)
{
    // A range is kept as a rectangle of height 1, so left() and right() give back the two limits,
    // and isValid() is true when the second is larger than the first.
    m_ranges[0] = QRectF(QPointF(l0, 0), QPointF(l1, 1));
    m_ranges[1] = QRectF(QPointF(m0, 0), QPointF(m1, 1));
    m_ranges[2] = QRectF(QPointF(g0, 0), QPointF(g1, 1));
    // The ranges of the categories not on show wait in m_ranges until selectCategory applies them.
    if (m_category >= 0 && m_category < 3)
        m_wheel->setRange(m_ranges[m_category].left(), m_ranges[m_category].right());
}

void CameraControlColourAdjust::showCategoryValues(const ColourRGBY& rgby)
{
    m_value = rgby;
    // wheelValue and readoutValue convert the same values separately for the two displays, while
    // m_value keeps them unconverted as the base for the next adjustment.
    m_wheel->setValue(wheelValue(m_category, rgby));
    const ColourRGBY r = readoutValue(m_category, rgby);
    m_readout->setColours(r.red, r.green, r.blue, r.luma);
}

void CameraControlColourAdjust::setLift(ColourRGBY v)
{
    // Lift arriving while another tab is selected is ignored, since it would overwrite the m_value
    // that belongs to that tab.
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
    case ColourLift:
        Q_EMIT liftChanged(m_value);
        break;
    case ColourGamma:
        Q_EMIT gammaChanged(m_value);
        break;
    case ColourGain:
        Q_EMIT gainChanged(m_value);
        break;
    default:
        break;
    }
}

void CameraControlColourAdjust::colourAdjusted(qreal value, Qt::KeyboardModifiers modifiers)
{
    if (m_category > 2)
        return;
    // An alternate drag changes luma alone; without the modifier the step goes through addToAll.
    if (isAlternateDragModifier(modifiers))
        m_value.luma += value;
    else
        m_value.addToAll(value);
    // Clamping the stored value, not just the sent one, keeps movement past a limit from piling
    // up, so turning back takes effect at once.
    m_value = m_value.clampedToCategory(m_category);
    emitCategoryValue();
}

void CameraControlColourAdjust::colourAdjusted(qreal r, qreal g, qreal b, qreal y)
{
    if (m_category > 2)
        return;
    // The readout sends a difference per component, not a new value: (0.1, 0, 0, 0) raises red by
    // 0.1 and leaves the others, before clamping.
    m_value += ColourRGBY(r, g, b, y);
    m_value = m_value.clampedToCategory(m_category);
    emitCategoryValue();
}

void CameraControlColourAdjust::colourWheelValueChanged(QPointF v)
{
    // The wheel position supplies the second and third components, with 0 for the first; the
    // present luma travels beside them as its own argument. m_value is left alone here and follows
    // when the setter of the category is called.
    const ColourYCbCr c(0, v.x(), v.y());
    switch (m_category) {
    case ColourLift:
        Q_EMIT liftYCbCrChanged(c, m_value.luma, true);
        break;
    case ColourGamma:
        Q_EMIT gammaYCbCrChanged(c, m_value.luma, true);
        break;
    case ColourGain:
        Q_EMIT gainYCbCrChanged(c, m_value.luma, true);
        break;
    default:
        break;
    }
}

void CameraControlColourAdjust::onResetRgb()
{
    // Leaves before category 3 could be used as an index into colourCategoryDefaults.
    if (m_category > 2)
        return;
    const double d = colourCategoryDefaults[m_category];
    m_value.setRgb(ColourRGBY(d, d, d, 0));
    emitCategoryValue();
}

void CameraControlColourAdjust::menuClicked(bool checked)
{
    if (checked)
        m_menu->show(-1);
}

void CameraControlColourAdjust::onMenuItemClicked(int id)
{
    switch (id) {
    case 0:
        Q_EMIT liftReset();
        break;
    case 1:
        Q_EMIT gammaReset();
        break;
    case 2:
        Q_EMIT gainReset();
        break;
    case 3:
        // Reset All has no signal of its own and is sent as the three single resets.
        Q_EMIT liftReset();
        Q_EMIT gammaReset();
        Q_EMIT gainReset();
        break;
    case 4:
        Q_EMIT copySettings();
        break;
    case 5:
        Q_EMIT pasteSettings();
        break;
    case 6:
        if (confirmPasteToAll(this))
            Q_EMIT pasteSettingsToAll();
        break;
    default:
        break;
    }
}

void CameraControlColourAdjust::setPasteMenuItemEnabled(bool enabled)
{
    m_menu->setItemEnabled(5, enabled);
    m_menu->setItemEnabled(6, enabled);
}

// Kept for the next opening of the settings menu, where settingsMenuClicked turns it into a check
// mark; nothing on screen changes now. The colour bars flag below works the same way for the
// item's text.
void CameraControlColourAdjust::setDetailLevel(int level) { m_detailLevel = level; }
void CameraControlColourAdjust::setColourBarsEnabled(bool enabled) { m_colourBars = enabled; }

void CameraControlColourAdjust::settingsMenuClicked(bool checked)
{
    m_settingsMenu->setItemText(0, m_colourBars ? tr2("extra colour items popup menu", "Hide Color Bars")
                                                : tr2("extra colour items popup menu", "Show Color Bars"));
    // Level 2 checks id 3, Medium Detail. Levels outside 0 to 3 are pulled in, so 7 checks id 4
    // and -1 checks id 1.
    m_settingsMenu->setItemChecked(qBound(0, m_detailLevel, 3) + 1, true);
    if (checked)
        m_settingsMenu->show(-1);
}

void CameraControlColourAdjust::onSettingsMenuItemClicked(int id)
{
    // Sends the requested state without storing it: m_colourBars and m_detailLevel change when
    // their setters are called, so the menu shows what was reported back, not what was asked for.
    if (id == 0)
        Q_EMIT colourBarsChanged(!m_colourBars);
    else if (id >= 1 && id <= 4)
        Q_EMIT detailLevelChanged(id - 1);
}

void CameraControlColourAdjust::hideMenu()
{
    // When the menu closes because its own button was pressed, the button stays checked, so the
    // click that follows unchecks it and menuClicked leaves the menu closed. Unchecking it here
    // would make that click open the menu again.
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

void CameraControlColourAdjust::updateLayout()
{
    const double W = size().width();
    double total = 0;
    for (auto* t : m_tabs)
        total += t->preferredWidth();
    // Positions are brought to whole pixels, and a tab starts where the one before it ends, so the
    // three pictures join into one strip.
    const double x0 = qRound((W - total) * 0.5);
    const double y = qRound((m_tabRow->size().height() - m_tabs[0]->preferredHeight()) * 0.5);
    m_tabs[0]->setPos(x0, y);
    m_tabs[1]->setPos(int(x0 + m_tabs[0]->preferredWidth()), y);
    m_tabs[2]->setPos(int(m_tabs[1]->pos().x() + m_tabs[1]->preferredWidth()), y);
    for (auto* t : m_tabs)
        t->resize(t->preferredSize());

    const double rowH = m_wheelRow->size().height();
    // The wheel takes 72 percent of the width, centred: in a panel 200 wide it is 144 across and
    // starts at 28, which leaves the sides to the round buttons.
    m_wheel->setPos((W - 0.72 * W) * 0.5, 0);
    m_wheel->resize(0.72 * W, rowH);
    for (SwitcherGraphicsButton* b : {m_menuButton, m_expand, m_settingsButton})
        b->resize(b->preferredSize());
    m_menuButton->setPos(W - 9 - m_menuButton->preferredWidth(), 3);
    m_expand->setPos(W - 9 - m_expand->preferredWidth(), rowH - m_expand->preferredHeight());
    m_settingsButton->setPos(10, 3);

    const double jogH = m_jogRow->size().height();
    const double free = std::max(0.0, jogH - (m_readout->preferredHeight() + m_jog->preferredHeight()));
    // Shares out the leftover height: with 30 to spare the gap is capped at 9 and the top margin
    // is 7; with 12 they are 4 and 3. When the row is too low, free is 0 and both vanish.
    const double gap = std::min(9.0, free / 3);
    const double top = qRound((free - gap) / 3);
    m_jog->resize(m_jog->preferredSize());
    m_jog->setPos((W - m_jog->preferredWidth()) * 0.5, top);
    m_readout->setPos(0, top + m_jog->preferredHeight() + gap + 1);
    m_readout->resize(W, m_readout->preferredHeight());
}
