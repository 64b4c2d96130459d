// The camera page's graphics view: one column per camera (header, colour
// panel, joystick, exposure controls) on a scrolling canvas.
#include "CameraControlView.h"

#include "CameraControlColourModel.h"
#include "CameraControlColourWidgets.h"
#include "CameraControlModel.h"
#include "CameraControlWidgets.h"
#include "GraphicsItems.h"
#include "UiColours.h"

#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>

#include <utility>

// ---------------------------------------------------------------- column

CameraControlUnit::CameraControlUnit() : QGraphicsWidget(nullptr)
{
    // Registering the pointer type by name lets Qt carry the unit argument of
    // showColourPanelRequest inside a QVariant or a queued connection.
    qRegisterMetaType<CameraControlUnit*>("CameraControlUnit*");
    setPreferredWidth(300);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_NoSystemBackground, true);
    auto* layout = new QGraphicsLinearLayout(Qt::Vertical, this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The one-pixel gap this leaves under the header is where paint() draws its black line.
    layout->setSpacing(1);

    m_header = new CameraControlHeader(this);
    m_header->setMinimumHeight(48);
    m_header->setMaximumHeight(48);
    m_header->installEventFilters(this);
    layout->addItem(m_header);

    m_colourPanel = new CameraControlColourAdjust(this);
    m_colourPanel->setPreferredHeight(45);
    layout->addItem(m_colourPanel);
    layout->setStretchFactor(m_colourPanel, 45);
    connect(m_colourPanel, &CameraControlColourAdjust::expandButtonClicked, this,
            &CameraControlUnit::onShowColourPanel);
    connect(m_colourPanel, &CameraControlColourAdjust::copySettings, this, &CameraControlUnit::onCopySettings);
    connect(m_colourPanel, &CameraControlColourAdjust::pasteSettings, this, &CameraControlUnit::onPasteSettings);
    connect(m_colourPanel, &CameraControlColourAdjust::pasteSettingsToAll, this,
            &CameraControlUnit::onPasteSettingsToAll);
    m_colourPanel->installEventFilterOnItems(this);

    m_exposure = new CameraControlExposureIrisWidget(this);
    m_exposure->setPreferredHeight(55);
    layout->addItem(m_exposure);
    layout->setStretchFactor(m_exposure, 55);
    m_exposure->installEventFilters(this);

    // Every item below the column selects its camera when clicked.
    QList<QObject*> pending = children();
    // Walks the QObject tree below the column breadth first. The walk runs once, here, so an
    // object created later gets no filter from it.
    while (!pending.isEmpty()) {
        QObject* o = pending.takeFirst();
        o->installEventFilter(this);
        pending += o->children();
    }
    // The item tree can differ from the QObject tree, so it is walked as well. Plain items cannot
    // take a filter, but their children are still visited. An object met in both walks is filtered
    // once, because Qt moves a filter that is installed twice instead of calling it twice.
    for (QGraphicsItem* item : childItems()) {
        QList<QGraphicsItem*> stack{item};
        while (!stack.isEmpty()) {
            QGraphicsItem* i = stack.takeFirst();
            if (QGraphicsObject* o = i->toGraphicsObject())
                o->installEventFilter(this);
            stack += i->childItems();
        }
    }
}

// Turns a left press on a filtered child into ccuSelected. Scene items deliver
// GraphicsSceneMousePress and ordinary widgets MouseButtonPress, so both are tested before the
// matching cast. The signal goes out before the child handles the press. The base call then
// returns false, so the child still receives its event.
bool CameraControlUnit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::GraphicsSceneMousePress) {
        if (static_cast<QGraphicsSceneMouseEvent*>(event)->button() == Qt::LeftButton)
            Q_EMIT ccuSelected(m_cameraIndex);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Q_EMIT ccuSelected(m_cameraIndex);
    }
    return QGraphicsWidget::eventFilter(watched, event);
}

// Links copy and paste to the shared model. The unit's signals carry the camera index, so one
// model can serve all the columns. A null model leaves the column unlinked.
void CameraControlUnit::bindModel(CameraControlModel* model)
{
    if (!model)
        return;
    connect(this, &CameraControlUnit::copySettings, model, &CameraControlModel::copySettings);
    connect(this, &CameraControlUnit::pasteSettings, model, &CameraControlModel::pasteSettings);
    connect(this, &CameraControlUnit::pasteSettingsToAll, model, &CameraControlModel::pasteSettingsToAll);
    connect(model, &CameraControlModel::copyBufferHasContentChanged, m_colourPanel,
            &CameraControlColourAdjust::setPasteMenuItemEnabled);
    // The connection above reports later changes only, so a column built while the buffer already
    // holds settings has to ask for the current state.
    m_colourPanel->setPasteMenuItemEnabled(model->hasCopyBufferContent());
}

// Wires the exposure controls and the header to one camera in both directions: widget signals go
// to the userChange slots, and the submodel's change signals go back to the widget setters. Call
// it once per column, since a second call would double each connection. The shared pointer is not
// kept, so the column does not keep the submodel alive; Qt drops the connections when either end
// is destroyed.
void CameraControlUnit::bindSubmodel(const QSharedPointer<CameraControlSubmodel>& submodel)
{
    if (!submodel)
        return;
    // Taken before anything is connected, so that a signal the column sends from here on carries
    // the right index. Without a submodel the index stays -1.
    m_cameraIndex = submodel->cameraIndex();
    CameraControlSubmodel* s = submodel.data();
    CameraControlExposureIrisWidget* e = m_exposure;
    using S = CameraControlSubmodel;
    using E = CameraControlExposureIrisWidget;
    connect(e, &E::autoFocusPressed, s, &S::userTriggerAutoFocus);
    connect(e, &E::gainChanged, s, &S::userChangeSensorGain);
    connect(s, &S::sensorGainChanged, e, &E::setDecibelFromGain);
    connect(e, &E::shutterChanged, s, &S::userChangeExposure);
    connect(s, &S::sensorExposureChanged, e, &E::setShutter);
    connect(s, &S::framesPerSecondChanged, e, &E::setCameraFramesPerSecond);
    connect(s, &S::sensorExposureValuesChanged, e, &E::setShutterValues);
    connect(s, &S::sensorGainValuesChanged, e, &E::setDecibelValuesFromGain);
    connect(e, &E::whiteBalanceChanged, s, &S::userChangeManualWhiteBalance);
    connect(s, &S::manualWhiteBalanceChanged, e, &E::setWhiteBalance);
    connect(s, &S::manualWhiteBalanceValuesChanged, e, &E::setWhiteBalanceValues);
    connect(e, &E::irisChanged, s, &S::userChangeAperture);
    connect(e, &E::irisCoarseChanged, s, &S::userChangeApertureCoarse);
    connect(s, &S::apertureChanged, e, &E::setIris);
    connect(s, &S::apertureCoarseChanged, e, &E::setIrisCoarse);
    connect(e, &E::zoomSpeedChanged, s, &S::userChangeContinuousZoomSpeed);
    connect(e, &E::focusChanged, s, &S::userChangeFocus);
    connect(s, &S::focusChanged, e, &E::setFocus);
    connect(m_header, &CameraControlHeader::lockChanged, s, &S::userChangePreviewLock);
    // The lock goes to the column instead of straight to the header, because onLockChanged also
    // has to disable the controls and close an open colour panel.
    connect(s, &S::previewLockChanged, this, &CameraControlUnit::onLockChanged);
    connect(s, &S::previewOnAirChanged, m_header, &CameraControlHeader::setOnAir);
    connect(s, &S::previewOnAirChanged, e, &E::setOnAir);
    connect(s, &S::nameChanged, m_header, &CameraControlHeader::setName);
    // Must follow the connections: values the submodel emits during this call reach the widgets
    // only if they are already linked.
    s->flushUISetup();
}

// Does for colour what bindSubmodel does for exposure, with the same need to connect first and
// flush last. A null model leaves the colour panel unbound.
void CameraControlUnit::bindColourModel(const QSharedPointer<CameraControlColourModel>& colourModel)
{
    if (!colourModel)
        return;
    CameraControlColourModel* m = colourModel.data();
    CameraControlColourAdjust* c = m_colourPanel;
    using M = CameraControlColourModel;
    using C = CameraControlColourAdjust;
    connect(c, &C::flushRequest, m, &M::flush);
    connect(c, &C::liftReset, m, &M::userResetLift);
    connect(c, &C::gammaReset, m, &M::userResetGamma);
    connect(c, &C::gainReset, m, &M::userResetGain);
    connect(c, &C::liftYCbCrChanged, m, &M::userSetLiftYCbCr);
    connect(c, &C::liftChanged, m, &M::userSetLift);
    connect(c, &C::gammaYCbCrChanged, m, &M::userSetGammaYCbCr);
    connect(c, &C::gammaChanged, m, &M::userSetGamma);
    connect(c, &C::gainYCbCrChanged, m, &M::userSetGainYCbCr);
    connect(c, &C::gainChanged, m, &M::userSetGain);
    connect(c, &C::detailLevelChanged, m, &M::userSetDetailLevel);
    connect(c, &C::colourBarsChanged, m, &M::userSetColourBars);
    // Black level belongs to the colour model, but its control sits in the exposure widget, so
    // this pair of connections crosses over to m_exposure.
    connect(m_exposure, &CameraControlExposureIrisWidget::pedistalChanged, m, &M::userChangeBlackLevel);
    connect(m, &M::blackLevelChanged, m_exposure, &CameraControlExposureIrisWidget::setPedistal);
    connect(m, &M::colourRangesChanged, c, &C::setColourWheelRanges);
    connect(m, &M::liftChanged, c, &C::setLift);
    connect(m, &M::gammaChanged, c, &C::setGamma);
    connect(m, &M::gainChanged, c, &C::setGain);
    connect(m, &M::detailLevelChanged, c, &C::setDetailLevel);
    connect(m, &M::colourBarsChanged, c, &C::setColourBarsEnabled);
    m->flushUISetup();
}

// The flag is kept because the canvas, not the column, paints the background behind it. Whoever
// calls this must also update the canvas, as highlightCCU does.
void CameraControlUnit::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    m_header->setHighlighted(highlighted);
    m_exposure->setHighlighted(highlighted);
}

// Lets the view bring the column's button into line when it moves the full panel to another column
// by itself.
void CameraControlUnit::setColourButtonChecked(bool checked) { m_colourPanel->setExpanded(checked); }

void CameraControlUnit::onCopySettings() { Q_EMIT copySettings(m_cameraIndex); }
void CameraControlUnit::onPasteSettings() { Q_EMIT pasteSettings(m_cameraIndex); }
void CameraControlUnit::onPasteSettingsToAll() { Q_EMIT pasteSettingsToAll(); }
void CameraControlUnit::onShowColourPanel(bool show) { Q_EMIT showColourPanelRequest(show, this); }

void CameraControlUnit::onLockChanged(bool locked)
{
    m_header->setLock(locked);
    m_exposure->setEnabled(!locked);
    // The check for an expanded panel matters: the view closes whichever full panel is open,
    // without looking at the unit passed, so a locked column that is not expanded must not send
    // the request. Unlocking enables the controls again but does not reopen the panel.
    if (locked && m_colourPanel->isExpanded()) {
        m_colourPanel->setExpanded(false);
        Q_EMIT showColourPanelRequest(false, this);
    }
    m_colourPanel->setEnabled(!locked);
}

void CameraControlUnit::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    p.setPen(QPen(UiColours::black));
    // With a 48 pixel header the line lies at y = 48, in the layout gap, and a 300 pixel column
    // gets it from x = 0 to 299.
    const int y = int(m_header->size().height());
    p.drawAlignedLines({QLine(0, y, int(size().width()) - 1, y)});
}

// ---------------------------------------------------------------- canvas

CameraControlCanvas::CameraControlCanvas()
{
    // The left and right margins and the spacing are one pixel each, which leaves room for the
    // separators drawn in paint(). A column of width 300 starts at x = 1, the next at 302, then
    // 603.
    m_layout = new QGraphicsLinearLayout(Qt::Horizontal, this);
    m_layout->setSpacing(1);
    m_layout->setContentsMargins(1, 0, 1, 0);
}

// Paints in two passes, backgrounds first and separators second, so that no fill covers a line.
void CameraControlCanvas::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    SwitcherPainter p(painter);
    const int h = int(size().height());
    p->setPen(Qt::NoPen);
    for (int i = 0; i < m_layout->count(); ++i) {
        QGraphicsLayoutItem* item = m_layout->itemAt(i);
        const QRectF g = item->geometry();
        // The layout also holds the full colour panel while it is open. The cast gives null for
        // it, and it gets the plain background.
        auto* unit = dynamic_cast<CameraControlUnit*>(item);
        p->setBrush(unit && unit->isHighlighted() ? UiColours::cameraHeader : UiColours::viewBackground);
        // QRect built from two points includes both corners, hence the -1 terms: an item at x = 1
        // with width 300 fills pixels 1 to 300.
        p.drawAlignedRect(QRect(QPoint(int(g.x()), 0), QPoint(int(g.x() + g.width() - 1), h - 1)));
    }
    p.setPen(QPen(UiColours::black));
    p->setBrush(Qt::NoBrush);
    QVector<QLine> lines{QLine(0, 0, 0, h)};
    for (int i = 0; i < m_layout->count(); ++i) {
        QGraphicsLayoutItem* item = m_layout->itemAt(i);
        // The separator goes at x - 1, just past the item: for a column at 1 with width 300 that
        // is 301, the gap before the next column at 302. The line at 0 covers the left margin.
        const int x = int(item->geometry().x() + item->preferredWidth() + 1);
        lines.append(QLine(x - 1, 0, x - 1, h));
    }
    p.drawAlignedLines(lines);
}

// ---------------------------------------------------------------- view

CameraControlView::CameraControlView(QWidget* parent)
    : CustomGraphicsView(parent), m_model(CameraControlModel::instance())
{
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(UiColours::viewBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCornerWidget(nullptr);
    // The program's slim bar over the bottom row the scene leaves free (see
    // updateSceneRect); the platform's own bar is light over the dark page.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new CustomScrollBar(Qt::Horizontal, this);
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    // Made without a parent, because addItem hands the bar to the scene, which then owns it. The
    // canvas is handed over in the same way.
    m_auxBar = new CameraControlAUXBar(nullptr);
    m_auxBar->setModel(m_model);
    m_auxBar->setPos(0, 0);
    m_scene->addItem(m_auxBar);
    m_canvas = new CameraControlCanvas;
    m_canvas->setPos(0, m_auxBar->y() + m_auxBar->preferredHeight());
    m_scene->addItem(m_canvas);
    // Direct connections run in the order they were made, so the selector bar has the new list
    // before the columns are rebuilt. The start-up code below keeps the same order.
    connect(m_model, &CameraControlModel::cameraListChanged, m_auxBar, &CameraControlAUXBar::setCameras);
    connect(m_model, &CameraControlModel::cameraListChanged, this, &CameraControlView::setCameras);
    connect(m_auxBar, &CameraControlAUXBar::indexPressed, this, &CameraControlView::onAuxIndexChanged);
    // The model is shared: a page made after another, or after the switcher
    // was handed over, starts from the cameras it already lists.
    const QList<int> cameras = m_model->cameraList();
    if (!cameras.isEmpty()) {
        m_auxBar->setCameras(cameras);
        setCameras(cameras);
    }
}

CameraControlView::~CameraControlView()
{
    // The animation's slots touch the panel and the canvas, so it is stopped before the scene is
    // torn down.
    if (m_animation)
        m_animation->stop();
    // The shared model outlives this page. Its links to the view and to the bar are cut here,
    // while both still exist.
    disconnect(m_model, nullptr, this, nullptr);
    disconnect(m_model, nullptr, m_auxBar, nullptr);
}

void CameraControlView::setSwitcher(IQMXSwitcher* switcher)
{
    m_model->setSwitcher(switcher);
    if (switcher && m_model->monitorModel())
        m_model->monitorModel()->flush();
}

QAbstractAnimation* CameraControlView::runningAnimation() const { return m_animation.data(); }

// Returns the columns from left to right, leaving out the colour panel. Although const, it first
// builds any columns that were put off, so a hidden page also gives the full list.
QList<CameraControlUnit*> CameraControlView::units() const
{
    ensureUnits();
    QList<CameraControlUnit*> out;
    QGraphicsLinearLayout* layout = m_canvas->canvasLayout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* u = dynamic_cast<CameraControlUnit*>(layout->itemAt(i)))
            out.append(u);
    return out;
}

// Gives the position among all layout items, an open colour panel included, or -1 if the item is
// not in the layout. A position found before an insert or a removal is stale afterwards.
int CameraControlView::indexInLayout(QGraphicsLayoutItem* item) const
{
    QGraphicsLinearLayout* layout = m_canvas->canvasLayout();
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i) == item)
            return i;
    return -1;
}

void CameraControlView::setCameras(QList<int> cameras)
{
    // Stopping an animation midway does not emit finished, so neither finishing slot runs and the
    // pointer has to be cleared here. DeleteWhenStopped deletes only later, so the QPointer would
    // not yet be null. A half-open panel goes with the columns in clearUnits.
    if (m_animation) {
        m_animation->stop();
        m_animation = nullptr;
    }
    // The old columns go at once: they are bound to the cameras of the old
    // list. A hidden page builds the new ones (many items) when it is first
    // shown or asked for them, so connecting does not wait for it.
    m_pendingCameras = cameras;
    // An empty list is never put off: buildUnits handles it at once and simply clears the canvas.
    m_camerasPending = !cameras.isEmpty() && !isVisible();
    if (m_camerasPending) {
        clearUnits();
        m_model->flush();
        return;
    }
    buildUnits(cameras);
}

// Removing an item from the layout does not delete it, so both steps are needed. An open colour
// panel sits in the same layout and is deleted by this loop too, which is why m_colourPanel is
// reset afterwards.
void CameraControlView::clearUnits()
{
    QGraphicsLinearLayout* layout = m_canvas->canvasLayout();
    while (layout->count() > 0) {
        QGraphicsLayoutItem* item = layout->itemAt(0);
        layout->removeAt(0);
        delete item;
    }
    m_colourPanel = nullptr;
}

void CameraControlView::ensureUnits() const
{
    if (!m_camerasPending)
        return;
    auto* self = const_cast<CameraControlView*>(this);
    // Cleared before the build starts, so a call to units() made while the columns are being built
    // does not begin a second build.
    self->m_camerasPending = false;
    // The list is moved out of the member because buildUnits clears m_pendingCameras and takes its
    // argument by reference. Given the member itself, it would loop over an empty list.
    const QList<int> cameras = std::exchange(self->m_pendingCameras, {});
    self->buildUnits(cameras);
}

// Replaces all the columns with one per listed camera, in list order. Updates stay off meanwhile,
// so the page does not repaint for each column.
void CameraControlView::buildUnits(const QList<int>& cameras)
{
    m_camerasPending = false;
    m_pendingCameras.clear();
    setUpdatesEnabled(false);
    clearUnits();
    QGraphicsLinearLayout* layout = m_canvas->canvasLayout();
    for (int index : cameras) {
        auto* unit = new CameraControlUnit;
        unit->bindModel(m_model);
        unit->bindSubmodel(m_model->submodel(index));
        unit->bindColourModel(m_model->colourModel(index));
        // Connected after the bind calls, so a panel request or selection raised while a column is
        // being bound does not reach the view.
        connect(unit, &CameraControlUnit::showColourPanelRequest, this, &CameraControlView::showColourPanel);
        connect(unit, &CameraControlUnit::ccuSelected, this, &CameraControlView::onCCUSelected);
        unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
        layout->addItem(unit);
    }
    // Flushed once, after the last column is connected, so that no column misses what the model
    // sends.
    if (!cameras.isEmpty())
        m_model->flush();
    updateSceneRect();
    setUpdatesEnabled(true);
}

// The column was clicked, so it is already in view and nothing scrolls; only the selector bar has
// to follow.
void CameraControlView::onCCUSelected(int index)
{
    highlightCCU(index, false);
    m_auxBar->setIndex(index);
}

void CameraControlView::onAuxIndexChanged(int index) { highlightCCU(index, true); }

// Common path for both ways of choosing a camera. It points the monitor at the camera, if there is
// a monitor model, and sets the flag on each column, so the previous highlight is cleared in the
// same loop.
void CameraControlView::highlightCCU(int index, bool moveViewToCCU)
{
    if (auto monitor = m_model->monitorModel())
        monitor->setPreviewCamera(index);
    // units() returns a separate list, so focusOnCCU may insert and remove layout items during the
    // loop.
    for (CameraControlUnit* u : units()) {
        u->setHighlighted(u->cameraIndex() == index);
        if (moveViewToCCU && u->cameraIndex() == index)
            focusOnCCU(u);
    }
    m_canvas->update();
}

// Makes a full panel tied to one camera's colour model, so changing columns means making a new
// one. The caller must insert it into the canvas layout, since clearUnits finds it only there.
CameraControlColourAdjustFull* CameraControlView::createColourPanel(CameraControlUnit* unit)
{
    auto* panel = new CameraControlColourAdjustFull(unit, m_canvas);
    panel->setCameraModel(m_model);
    panel->setColourModel(m_model->colourModel(unit->cameraIndex()));
    connect(panel, &CameraControlColourAdjustFull::colourCategoryChanged, unit->colourPanel(),
            &CameraControlColourAdjust::setColourCategory);
    return panel;
}

// Brings a column into view. With a colour panel open, the panel is rebuilt beside the column and
// the scene rectangle jumps to it at once. Without one, the view scrolls there over 300 ms, or
// stays put if the column is already fully visible.
void CameraControlView::focusOnCCU(CameraControlUnit* unit)
{
    if (m_colourPanel) {
        m_colourPanel->unit()->setColourButtonChecked(false);
        const QSizeF size = m_colourPanel->size();
        m_canvas->canvasLayout()->removeItem(m_colourPanel);
        delete m_colourPanel;
        m_colourPanel = nullptr;
        // Looked up after the old panel is removed, since that shifts the items behind it. With
        // columns A and B, the panel, then column C, C moves from 3 to 2 and the new panel goes in
        // at 3.
        const int i = indexInLayout(unit);
        if (i < 0)
            return;
        m_colourPanel = createColourPanel(unit);
        m_colourPanel->setPreferredSize(size);
        m_canvas->canvasLayout()->insertItem(i + 1, m_colourPanel);
        unit->setColourButtonChecked(true);
        // Runs the layout now instead of at the next event, because the column's new left edge is
        // read just below.
        m_canvas->canvasLayout()->activate();
        QRectF r = sceneRect();
        // One pixel is kept for the separator: a column at 302 puts the left edge of the scene at
        // 301.
        r.moveLeft(unit->geometry().left() - 1);
        setSceneRect(r);
        updateAuxBarGeometry();
        return;
    }
    const double left = mapToScene(0, 0).x();
    const double width = viewport()->width();
    const QRectF g = unit->geometry().translated(m_canvas->pos());
    // The start rectangle is the column's size placed at the edge of the current view where it is
    // cut off, so the scroll begins from what is already visible.
    QRectF from, to;
    if (g.left() < left) {
        from = g;
        from.moveLeft(left);
        to = g;
    } else if (g.right() + 1 > left + width) {
        // The extra pixel brings in the separator on the right. With a view 800 wide at 0, a
        // column from 603 to 903 is cut off: the rectangle travels from 500 to 800 over to 604 to
        // 904.
        from = g;
        from.moveLeft(left + width - g.width());
        to = g.translated(1, 0);
    } else {
        return;
    }
    // Not stored in m_animation, so input and updateSceneRect keep working while it runs.
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, &CameraControlView::ccuFocusAnimationValueChanged);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CameraControlView::ccuFocusAnimationValueChanged(QVariant value) { ensureVisible(value.toRectF(), 0, 0); }

// Opens or closes the full panel with two parallel 250 ms animations, one for the panel's width
// and one for the scene rectangle. When closing, the unit is not looked at: whichever panel is
// open closes.
void CameraControlView::showColourPanel(bool show, CameraControlUnit* unit)
{
    // A request while the panel moves (a lock arriving from elsewhere) acts
    // on the panel as it will be: the running animation ends first.
    if (m_animation)
        m_animation->setCurrentTime(m_animation->totalDuration());
    // The finishing slots clear m_animation when the animation ends. If it is somehow still set,
    // the request is dropped, so two animations never drive the same panel.
    if (m_animation)
        return;
    if (show) {
        const int i = indexInLayout(unit);
        if (i < 0)
            return;
        if (m_colourPanel) {
            // Another column's panel moves here at once.
            focusOnCCU(unit);
            return;
        }
        m_colourPanel = createColourPanel(unit);
        // Starts at zero width, so inserting the panel does not push the following columns aside
        // in one jump.
        m_colourPanel->setPreferredWidth(0);
        m_canvas->canvasLayout()->insertItem(i + 1, m_colourPanel);
        const double unitHeight = unit->size().height();
        // Column and panel together fill the view. The 3 stands for the left separator, the gap
        // between them and the right margin: a 1200 pixel view and a 300 pixel column leave 897,
        // as 1 + 300 + 1 + 897 + 1 = 1200.
        const double finalWidth = viewport()->width() - (unit->size().width() + 3);
        m_animation = new QParallelAnimationGroup(this);
        connect(m_animation, &QParallelAnimationGroup::finished, this, &CameraControlView::expandColourPanelFinished);
        auto* grow = new QPropertyAnimation(m_colourPanel, "preferredSize", m_animation);
        grow->setDuration(250);
        grow->setStartValue(QSizeF(0, unitHeight));
        grow->setEndValue(QSizeF(finalWidth, unitHeight));
        connect(grow, &QVariantAnimation::valueChanged, this, &CameraControlView::panelAnimationValueChanged);
        m_animation->addAnimation(grow);
        const QPointF topLeft = mapToScene(0, 0);
        const QRectF start(topLeft.x(), sceneRect().y(), viewport()->width(), sceneRect().height());
        QRectF end = start;
        end.moveLeft(unit->x() - 1);
        auto* scroll = new QVariantAnimation(m_animation);
        scroll->setDuration(250);
        scroll->setStartValue(start);
        scroll->setEndValue(end);
        connect(scroll, &QVariantAnimation::valueChanged, this, &CameraControlView::sceneAnimationValueChanged);
        m_animation->addAnimation(scroll);
        // The scene rectangle is first cut down to what is on screen. From then on, moving the
        // rectangle moves the view.
        setSceneRect(start);
        updateAuxBarGeometry();
        // Holds the panel's inner layout at its final width while the panel grows around it.
        // expandColourPanelFinished lifts this minimum again.
        if (m_colourPanel->panelLayout())
            m_colourPanel->panelLayout()->setMinimumWidth(finalWidth);
        m_animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    if (!m_colourPanel)
        return;
    m_animation = new QParallelAnimationGroup(this);
    connect(m_animation, &QParallelAnimationGroup::finished, this, &CameraControlView::contractColourPanelFinished);
    auto* shrink = new QPropertyAnimation(m_colourPanel, "preferredSize", m_animation);
    shrink->setDuration(250);
    shrink->setStartValue(m_colourPanel->size());
    shrink->setEndValue(QSizeF(0, m_colourPanel->size().height()));
    connect(shrink, &QVariantAnimation::valueChanged, this, &CameraControlView::panelAnimationValueChanged);
    m_animation->addAnimation(shrink);
    QRectF end = sceneRect();
    end.moveLeft(0);
    // The width the canvas has once the panel and its one-pixel gap are gone, but at least the
    // view's. Three 300 pixel columns with an 897 pixel panel take 1802; 1802 - 897 - 1 gives 904,
    // so a 1200 pixel view uses 1200.
    end.setWidth(std::max<double>(viewport()->width(), m_canvas->preferredWidth() - m_colourPanel->size().width() - 1));
    auto* scroll = new QVariantAnimation(m_animation);
    scroll->setDuration(250);
    scroll->setStartValue(sceneRect());
    scroll->setEndValue(end);
    connect(scroll, &QVariantAnimation::valueChanged, this, &CameraControlView::sceneAnimationValueChanged);
    m_animation->addAnimation(scroll);
    if (m_colourPanel->panelLayout())
        m_colourPanel->panelLayout()->setMinimumWidth(m_colourPanel->size().width());
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CameraControlView::expandColourPanelFinished()
{
    m_animation = nullptr;
    // The minimum must go, or the panel could not become narrower when the window does.
    if (m_colourPanel && m_colourPanel->panelLayout())
        m_colourPanel->panelLayout()->setMinimumWidth(0);
}

void CameraControlView::contractColourPanelFinished()
{
    // Cleared first, because updateSceneRect below returns at once while an animation is set.
    m_animation = nullptr;
    if (m_colourPanel) {
        m_canvas->canvasLayout()->removeItem(m_colourPanel);
        delete m_colourPanel;
        m_colourPanel = nullptr;
    }
    updateSceneRect();
}

// The panel's preferred width has changed, so the canvas is resized to its layout's new preferred
// size at each step.
void CameraControlView::panelAnimationValueChanged(QVariant) { m_canvas->adjustSize(); }

void CameraControlView::sceneAnimationValueChanged(QVariant value)
{
    const QRectF r = value.toRectF();
    QRectF current = sceneRect();
    current.setWidth(r.width());
    setSceneRect(current);
    setSceneRect(r);
    // Puts the view at the left end of the new rectangle, so the rectangle's position alone
    // decides what is shown.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    updateAuxBarGeometry();
}

// The bar is an ordinary scene item and would scroll away with the columns. Placing it at the
// scene point under the view's top left corner keeps it fixed on screen, so this has to run after
// each scroll or change of the scene rectangle.
void CameraControlView::updateAuxBarGeometry()
{
    m_auxBar->setPos(mapToScene(0, 0));
    m_auxBar->setPreferredWidth(viewport()->width());
    m_auxBar->adjustSize();
}

void CameraControlView::scrollContentsBy(int dx, int dy)
{
    // Updates are held so that the scroll and the moved bar appear together. The base call comes
    // first, as the bar's position is read from the new scroll offset.
    setUpdatesEnabled(false);
    CustomGraphicsView::scrollContentsBy(dx, dy);
    updateAuxBarGeometry();
    setUpdatesEnabled(true);
}

// Fits the scene, the canvas and the selector bar to the view's size. It does nothing during a
// panel animation, which sets the scene rectangle itself; contractColourPanelFinished calls it
// afterwards.
void CameraControlView::updateSceneRect()
{
    if (m_animation)
        return;
    const int e = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Height is given up for the scroll bar only when the columns do not fit: three columns need
    // 904 pixels, so a view 800 wide gives it up and one 1000 wide does not.
    const int c = m_canvas->preferredWidth() > width() ? e : 0;
    if (m_colourPanel) {
        // An open panel keeps the scene where it was scrolled to, and only the size follows the
        // view.
        const QRectF r = sceneRect();
        setSceneRect(r.x(), r.y(), width(), height() - c);
    } else {
        setSceneRect(0, 0, m_canvas->preferredWidth(), height() - c);
    }
    updateAuxBarGeometry();
    // The bottom margin is kept whether or not the bar is needed, so the columns do not change
    // height when it appears.
    m_canvas->canvasLayout()->setContentsMargins(1, 0, 1, e);
    m_canvas->setPreferredHeight(height() - m_auxBar->preferredHeight());
    m_canvas->adjustSize();
}

void CameraControlView::resizeEvent(QResizeEvent* event)
{
    CustomGraphicsView::resizeEvent(event);
    // The panel takes up the whole change in width, and the columns keep theirs: going from 1200
    // to 1300, a panel of 897 becomes 997. The first resize has no earlier size to compare with
    // and is skipped.
    if (m_colourPanel && m_lastSize.width() >= 0)
        m_colourPanel->setPreferredWidth(m_colourPanel->preferredWidth() + (width() - m_lastSize.width()));
    m_lastSize = QSizeF(size());
    updateSceneRect();
}

void CameraControlView::showEvent(QShowEvent* event)
{
    CustomGraphicsView::showEvent(event);
    // Builds the columns put off while the page was hidden, before the scene is measured below.
    ensureUnits();
    m_lastSize = QSizeF(size());
    updateSceneRect();
}

void CameraControlView::mousePressEvent(QMouseEvent* event)
{
    // Presses are dropped while the panel moves, so that a click cannot land on a control sliding
    // under the pointer.
    if (!m_animation)
        CustomGraphicsView::mousePressEvent(event);
}

void CameraControlView::mouseReleaseEvent(QMouseEvent* event)
{
    // A release ends a drag begun before the panel started to move; the
    // scene hands it to the item holding the mouse only, so it clicks
    // nothing new.
    CustomGraphicsView::mouseReleaseEvent(event);
}

void CameraControlView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_animation)
        CustomGraphicsView::mouseDoubleClickEvent(event);
}

void CameraControlView::keyPressEvent(QKeyEvent* event)
{
    if (!m_animation)
        CustomGraphicsView::keyPressEvent(event);
}

void CameraControlView::keyReleaseEvent(QKeyEvent* event)
{
    // Key releases are held back as well, unlike mouse releases, which always go through.
    if (!m_animation)
        CustomGraphicsView::keyReleaseEvent(event);
}
