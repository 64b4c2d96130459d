// The full colour panel: the three wheels side by side, the luminance and
// the other sliders, with the same copy and paste menus.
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

// Shows lift, gamma and gain in three columns at once, with four sliders below, and passes edits
// to a colour model. setColourModel and setCameraModel wire the panel's signals to the models and
// the models' signals back to its setters. The column arrays use index 0 for lift, 1 for gamma and
// 2 for gain. Jog and readout edits update m_values before they are sent, while a move of the
// colour point is just passed on; the wheels and readouts follow when the model reports back.
// updateLayout places the controls inside the cells that the grid assigns.
CameraControlColourAdjustFull::CameraControlColourAdjustFull(CameraControlUnit* unit, QGraphicsItem* parent,
                                                             Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags), m_unit(unit)
{
    initWidgetArtwork();
    // Children are clipped to the panel, so wheels and sliders do not draw outside it when it is
    // smaller than its contents.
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
    // A plain text item cannot join a graphics layout, hence the fixed position beside the
    // anchored menu button.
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
    // Against a stretch of 1 for the rows at the edges, 1000 gives nearly all the spare height to
    // the row of wheels.
    grid->setRowStretchFactor(2, 1000);
    grid->setRowMinimumHeight(3, 47);
    grid->setRowFixedHeight(4, 95);
    grid->setRowMinimumHeight(5, 46);
    grid->setRowStretchFactor(5, 1);
    // Columns 0 and 6 are margins, 2 and 4 are gaps, and 1, 3 and 5 hold the wheels, so the
    // smallest width is 2 x 30 + 2 x 30 + 3 x 254 = 882.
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
        grid->addItem(m_columns[k], 2, 1 + 2 * k);
        connect(m_wheels[k], &CameraControlColourWheel::valueChanged, this, [this, k](QPointF v) { wheelMoved(k, v); });
        // k is captured by value, so the handlers of a column keep their own index after the loop.
        // Wheel and jog share this one because both deliver a relative amount.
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
    // The order contrast, saturation, hue, luminance is shared with the pointers in sliderValue,
    // the tests in sliderReleased, the positions in updateLayout and the captions in paint; change
    // them together.
    const char* handles[4][2] = {
        {":/Camera_Contrast_Slider_toggle_Default.png", ":/Camera_Contrast_Slider_toggle_Active.png"},
        {":/Camera_Saturation_Slider_toggle_Default.png", ":/Camera_Saturation_Slider_toggle_Active.png"},
        {":/Camera_Hue_Slider_toggle_Default.png", ":/Camera_Hue_Slider_toggle_Active.png"},
        {":/Camera_Luminance_Slider_toggle_Default.png", ":/Camera_Luminance_Slider_toggle_Active.png"}};
    for (int i = 0; i < 4; ++i) {
        m_sliders[i] = new SwitcherGraphicsSlider(Qt::Horizontal, m_sliderContainer);
        m_sliders[i]->setRange(0, 1);
        m_sliders[i]->setGroovePixmap(SwitcherPixmap(QStringLiteral(":/Camera_Horizontal_slider.png")));
        m_sliders[i]->setGrooveOffset(QPointF(0, 5));
        m_sliders[i]->setHandlePixmaps(SwitcherPixmap(QLatin1String(handles[i][0])),
                                       SwitcherPixmap(QLatin1String(handles[i][1])));
        // A drag sends a value with each change, and letting go of the handle sends the stored
        // value once more even if nothing changed.
        connect(m_sliders[i], &SwitcherGraphicsSlider::valueChange, this, [this, i](double v) { sliderValue(i, v); });
        connect(m_sliders[i], &SwitcherGraphicsSlider::sliderReleased, this, [this, i] { sliderReleased(i); });
    }

    const char* ctx = "colour adjust popup menu";
    m_menu = new ComboBoxPopupMenu(nullptr);
    m_menu->setFont(programFont(5, 1));
    m_menu->setMenuMinimumWidth(120);
    // Ids are counted over the entries with text; the empty strings become separators without
    // using up a number. That gives Reset Contrast 3, Reset All 7, Copy 8, Paste 9 and Paste to
    // all 10, which menuItemClicked and setPasteMenuItemEnabled rely on. Inserting an entry shifts
    // those after it.
    int id = 0;
    for (const char* text :
         {"Reset Lift", "Reset Gamma", "Reset Gain", "", "Reset Contrast", "Reset Hue", "Reset Saturation",
          "Reset Luminance", "", "Reset All", "", "Copy", "Paste", "Paste to all..."}) {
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

void CameraControlColourAdjustFull::setColourModel(QSharedPointer<CameraControlColourModel> model)
{
    if (!model)
        return;
    // Copy and Paste send this index, so it has to be set before those menu items are used.
    m_cameraIndex = model->cameraIndex();
    using F = CameraControlColourAdjustFull;
    using M = CameraControlColourModel;
    // A raw pointer is enough for the connections, which Qt removes when either object is
    // destroyed; the panel takes no share in owning the model.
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
    // Comes after the connections, so that whatever flush reports reaches the slots above.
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
    // The signal tells of later changes, so the present state of the copy buffer is read once
    // here.
    setPasteMenuItemEnabled(model->hasCopyBufferContent());
}

void CameraControlColourAdjustFull::sliderValue(int which, qreal value)
{
    double* stored[4] = {&m_contrast, &m_saturation, &m_hue, &m_luma};
    // Stops echoes: the setters store the value before they call setValue, so a signal caused by
    // that call finds it equal and is not sent back to the model.
    if (*stored[which] == value)
        return;
    *stored[which] = value;
    update();
    sliderReleased(which);
}

void CameraControlColourAdjustFull::sliderReleased(int which)
{
    // Sliders 1 and 2 share one signal that carries hue and saturation together, so moving one
    // sends the stored value of the other along with it.
    if (which == 0)
        Q_EMIT contrastChanged(m_contrast);
    else if (which == 3)
        Q_EMIT luminanceChanged(m_luma);
    else
        Q_EMIT colourAdjustChanged(m_hue, m_saturation);
}

void CameraControlColourAdjustFull::setContrast(qreal v)
{
    // While the user holds the handle, reported values are dropped so that it is not pulled away
    // from the mouse.
    if (m_sliders[0]->isSliderDown())
        return;
    m_contrast = v;
    m_sliders[0]->setValue(v);
    update();
}

void CameraControlColourAdjustFull::setColourAdjust(qreal hue, qreal sat)
{
    // Checked per slider, because the user may hold saturation while hue still has to follow the
    // model.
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

void CameraControlColourAdjustFull::setColourWheelRanges(qreal l0, qreal l1, qreal m0, qreal m1, qreal g0, qreal g1)
{
    m_wheels[0]->setRange(l0, l1);
    m_wheels[1]->setRange(m0, m1);
    m_wheels[2]->setRange(g0, g1);
}

void CameraControlColourAdjustFull::showCategoryValues(int k, const ColourRGBY& rgby)
{
    // Kept unconverted as the starting point for the next adjustment, while wheelValue and
    // readoutValue produce what the two displays show.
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
    // The first component is 0 because luma is sent beside it. m_values is not changed here and
    // keeps the earlier colour until the setter of this column is called.
    const ColourYCbCr c(0, v.x(), v.y());
    if (k == 0)
        Q_EMIT liftYCbCrChanged(c, m_values[0].luma, true);
    else if (k == 1)
        Q_EMIT gammaYCbCrChanged(c, m_values[1].luma, true);
    else
        Q_EMIT gainYCbCrChanged(c, m_values[2].luma, true);
    Q_EMIT colourCategoryChanged(k);
}

void CameraControlColourAdjustFull::valueAdjusted(int k, qreal amount, Qt::KeyboardModifiers modifiers)
{
    if (isAlternateDragModifier(modifiers))
        m_values[k].luma += amount;
    else
        m_values[k].addToAll(amount);
    // Overshoot is cut from the stored value itself: after turning past a limit, the first step
    // back already has an effect.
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
    // Red, green and blue get the same number, the default of this category, and go out through
    // the ordinary change signal rather than a reset signal.
    const double d = colourCategoryDefaults[k];
    m_values[k].setRgb(ColourRGBY(d, d, d, 0));
    emitColumn(k);
}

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
    // Left checked under the cursor, since the click that dismissed the menu is about to toggle
    // the button; clearing it first would make that click reopen the menu.
    if (!isCursorOver(m_menuButton))
        m_menuButton->setChecked(false);
}

void CameraControlColourAdjustFull::menuItemClicked(int id)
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
        Q_EMIT contrastReset();
        break;
    case 4:
        // The two flags are hue and saturation, in that order: here hue is reset and saturation
        // kept, and the next case does the reverse.
        Q_EMIT colourAdjustReset(true, false);
        break;
    case 5:
        Q_EMIT colourAdjustReset(false, true);
        break;
    case 6:
        Q_EMIT luminanceReset();
        break;
    case 7:
        // Reset All is sent as six resets in turn, with both flags set so that hue and saturation
        // go in one signal.
        Q_EMIT liftReset();
        Q_EMIT gammaReset();
        Q_EMIT gainReset();
        Q_EMIT contrastReset();
        Q_EMIT colourAdjustReset(true, true);
        Q_EMIT luminanceReset();
        break;
    case 8:
        Q_EMIT copySettings(m_cameraIndex);
        break;
    case 9:
        Q_EMIT pasteSettings(m_cameraIndex);
        break;
    case 10:
        if (confirmPasteToAll(this))
            Q_EMIT pasteSettingsToAll();
        break;
    default:
        break;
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
    // Applies a pending grid layout first, because the column and slider container sizes read
    // below come from it.
    if (layout())
        layout()->activate();
    const QSizeF lift = m_columns[0]->size();
    // Wheel height, taken from the first column for all three so that they match. What the column
    // lacks of 400 comes off the maximum of 312: a column 350 high gives 262, unless it is
    // narrower than that. Under 88 the result is negative, which the max(0, s) below turns into 0.
    const int s = int(std::min(312 - std::max(400 - lift.height(), 0.0), lift.width()));
    for (int k = 0; k < 3; ++k) {
        const int i = int(m_columns[k]->size().width());
        m_wheels[k]->setPos(0, 24);
        m_wheels[k]->resize(i, std::max(0, s));
        m_resets[k]->resize(m_resets[k]->preferredSize());
        m_resets[k]->setPos(i - 10 - m_resets[k]->size().width(), 35);
        m_jogs[k]->resize(m_jogs[k]->preferredSize());
        // The jog wheel starts 14 below the colour wheel, whose own top is at 24: a wheel 262 high
        // puts it at 300.
        const int j = int(m_wheels[k]->size().height() + 14 + 24);
        m_jogs[k]->setPos((i - m_jogs[k]->size().width()) * 0.5, j);
        m_readouts[k]->resize(i, m_readouts[k]->preferredHeight());
        m_readouts[k]->setPos((i - m_readouts[k]->size().width()) * 0.5, int(m_jogs[k]->size().height() + 12 + j));
    }
    const double P = m_sliders[0]->preferredWidth();
    // Centres two slider columns with 100 between them: sliders 200 wide in a container of 900 put
    // the left column at 200 and the right one at 500.
    const int e = int((m_sliderContainer->size().width() - int(P * 2 + 100)) * 0.5);
    for (auto* sl : m_sliders)
        sl->resize(sl->preferredSize());
    m_sliders[0]->setPos(e, 19);
    m_sliders[1]->setPos(P + e + 100, 19);
    m_sliders[2]->setPos(e, 70);
    m_sliders[3]->setPos(m_sliders[2]->preferredWidth() + e + 100, 70);
}

void CameraControlColourAdjustFull::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    // Static, so the fonts are fetched at the first paint and reused by later ones and by other
    // panels.
    static const QFont captionFont = programFont(6, 2);
    static const QFont valueFont = programFont(4, 1);
    const char* names[3] = {"Lift", "Gamma", "Gain"};
    painter->setFont(captionFont);
    painter->setPen(UiColours::textLight);
    for (int k = 0; k < 3; ++k) {
        const QRectF g = m_columns[k]->geometry();
        painter->drawText(QRectF(g.x(), g.y(), g.width(), 15), Qt::AlignCenter, tr2("colour category", names[k]));
    }
    // Slider positions are relative to their container, so its own position is added to get panel
    // coordinates for the captions.
    const QPointF origin = m_sliderContainer->pos();
    const double w = m_sliders[0]->size().width();
    auto box = [&](int i) {
        const QPointF top = origin + m_sliders[i]->pos();
        return QRectF(top.x(), top.y() - 18, w, 18);
    };
    const char* ctx = "colour adjustment";
    painter->setPen(UiColours::labelText);
    const char* labels[4] = {"Contrast", "Saturation", "Hue", "RGB"};
    for (int i = 0; i < 4; ++i)
        painter->drawText(box(i), Qt::AlignLeft | Qt::AlignBottom, tr2(ctx, labels[i]));
    // The last slider has a label at either end in place of a number.
    painter->drawText(box(3), Qt::AlignRight | Qt::AlignBottom, tr2(ctx, "YRGB"));
    painter->setFont(valueFont);
    painter->setPen(UiColours::textLight);
    // The sliders run from 0 to 1: a contrast of 0.5 reads 50%, and a hue of 0.5 reads 180
    // degrees.
    painter->drawText(box(0), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1%").arg(qRound(m_contrast * 100)));
    painter->drawText(box(1), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1%").arg(qRound(m_saturation * 100)));
    painter->drawText(box(2), Qt::AlignRight | Qt::AlignBottom,
                      QStringLiteral("%1").arg(qRound(m_hue * 360)) + QChar(0x00B0));
}
