// The T-bar: the model between the switcher's transition position and the
// bar's value (flipping direction after each transition), the fader widget,
// and the view joining them.
#include "TBar.h"

#include "APIMixEffectBlock.h"
#include "APITransition.h"
#include "Artwork.h"
#include "Settings.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

// ================================================================ model

TBarModel::TBarModel(IQMXSwitcher* switcher, int blockIndex, QObject* parent) : QObject(parent)
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (switcher &&
        switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) >= 0 &&
        blocks) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        for (int position = 0; blocks->Next(block.releaseAndGetAddressOf()) == S_OK && block; ++position)
            if (position == blockIndex)
                m_block = block;
    }
    if (!m_block)
        return;
    m_parameters = m_block.query<IQMXSwitcherTransitionParameters>();
    if (!m_parameters)
        return;
    m_parametersCallback.reset(new APITransitionParametersCallback(m_parameters.get(), nullptr));
    m_transition.reset(new APITransitionCallback(m_block.get(), nullptr));
    connect(m_transition.data(), &APITransitionCallback::positionChanged, this, &TBarModel::onPositionChanged);
    connect(m_parametersCallback.data(), &APITransitionParametersCallback::styleChanged, this,
            &TBarModel::onTransitionStyleChanged);
}

TBarModel::~TBarModel()
{
    m_transition.reset();
    m_parametersCallback.reset();
}

void TBarModel::start()
{
    m_inverted = true;
    m_lastPosition = 0.0;
    m_lastWritten = 0.0;
    Q_EMIT positionChanged(10000);
    Q_EMIT lightsOriginTopChanged(false);
    Q_EMIT lightsVisiblityChanged(true);
    if (m_transition)
        m_transition->flush();
    if (m_parametersCallback)
        m_parametersCallback->flush();
}

void TBarModel::onPositionChanged(double p)
{
    if (!(p >= 0.0 && p <= 1.0))
        return;
    // Reports re-read the switcher's position, so one end of a transition
    // can arrive twice; only the first may turn the bar round.
    const bool repeatedEnd = p >= 1.0 && m_lastPosition >= 1.0;
    m_lastPosition = p;
    if (repeatedEnd)
        return;
    int v = int(p * 10000.0);
    if (m_inverted)
        v = 10000 - v;
    if (p >= 1.0) {
        // A completed transition leaves the handle where it ended; the next
        // one runs back the other way.
        m_inverted = !m_inverted;
        Q_EMIT lightsOriginTopChanged(!m_inverted);
    }
    Q_EMIT positionChanged(v);
    updateLightsVisible();
}

void TBarModel::onTransitionStyleChanged(QMXSwitcherTransitionStyle) { updateLightsVisible(); }

void TBarModel::updateLightsVisible()
{
    if (!m_parameters)
        return;
    QMXSwitcherTransitionStyle style{};
    if (m_parameters->GetTransitionStyle(&style) < 0)
        return;
    bool visible = true;
    if (style == qmxTransitionStyleStinger) {
        double position = 0.0;
        if (!m_block || m_block->GetFloat(qmxMETransitionPosition, &position) < 0)
            return;
        visible = !(position == 0.0 || position == 1.0);
    }
    Q_EMIT lightsVisiblityChanged(visible);
}

void TBarModel::userChangePosition(int pos)
{
    double x = m_inverted ? (10000 - pos) / 10000.0 : pos / 10000.0;
    if (x > 1.0)
        x = 1.0;
    if (!(x > 0.0))
        x = 0.0;
    // The end written a second time in a row (the release re-sends the last
    // value) would start a new transition if the first had already finished.
    if (x >= 1.0 && m_lastWritten >= 1.0)
        return;
    if (!m_block || m_block->SetFloat(qmxMETransitionPosition, x) == S_OK) {
        m_lastWritten = x;
        return;
    }
    // A position the switcher refused or kept brings no report (and an end it
    // did not take is no end to guard): the handle, once let go, goes where
    // the switcher holds the transition. One it took is reported, and only
    // the report may turn the bar round at the end.
    double held = 0.0;
    if (m_block->GetFloat(qmxMETransitionPosition, &held) >= 0)
        onPositionChanged(held);
}

// ================================================================ widget

TBarWidget::TBarWidget(QWidget* parent)
    : QWidget(parent), m_trackPen(UiColours::frameDark, 14, Qt::SolidLine, Qt::RoundCap),
      m_groovePen(UiColours::black, 6, Qt::SolidLine, Qt::RoundCap)
{
    initWidgetArtwork();
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_lightOn.load(QStringLiteral(":/Switcher_Fader_Light_On.png"));
    m_lightOff.load(QStringLiteral(":/Switcher_Fader_Light_Off.png"));
    m_markPoints.load(QStringLiteral(":/Switcher_Fader_Mark_Points.png"));
    m_handle.load(QStringLiteral(":/Switcher_T-Bar.png"));
    m_held = new HeldPressWatch(this, [this] { endDrag(); });
}

void TBarWidget::setMaximum(int maximum)
{
    m_maximum = maximum;
    update();
}

void TBarWidget::emitEnd(int v)
{
    if (v == 0)
        Q_EMIT positionTopChanged(true);
    else if (v == m_maximum)
        Q_EMIT positionTopChanged(false);
}

void TBarWidget::setValue(int value)
{
    m_switcherValue = qBound(0, value, m_maximum);
    if (!m_dragging && m_switcherValue != m_value) {
        m_value = m_switcherValue;
        emitEnd(m_value);
    }
    // Also while dragging: the lights follow the switcher, the handle the mouse.
    update();
}

void TBarWidget::setLightsVisible(bool on)
{
    if (on == m_lightsOn)
        return;
    m_lightsOn = on;
    update();
}

void TBarWidget::setLightsOriginTop(bool atTop)
{
    m_lightsFromBottom = !atTop;
    update();
}

int TBarWidget::litCount() const
{
    if (!m_lightsOn || m_maximum <= 0)
        return 0;
    const int s = m_lightsFromBottom ? m_maximum - m_switcherValue : m_switcherValue;
    const int n = int(double(s) / m_maximum * kLightCount + 1);
    return qBound(1, n, kLightCount - 1);
}

void TBarWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_handleRect.isNull() || !m_handleRect.contains(event->pos())) {
        QWidget::mousePressEvent(event);
        return;
    }
    grabMouse();
    m_dragging = true;
    m_held->start(this);
    mouseMoveEvent(event);
}

void TBarWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const double height = m_trackRect.height();
    if (height <= 0)
        return;
    const double t = qBound(0.0, event->localPos().y() - m_trackRect.top(), height);
    const int v = qBound(0, int(std::lround(t / height * m_maximum)), m_maximum);
    if (v == m_value)
        return;
    m_value = v;
    emitEnd(v);
    Q_EMIT valueChanged(v);
    update();
}

void TBarWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_held->stop();
    endDrag();
}

void TBarWidget::endDrag()
{
    // The bar's explicit grab would otherwise take every later press in the
    // program, and move the bar with the next drag anywhere.
    releaseMouse();
    m_dragging = false;
    Q_EMIT valueChanged(m_value);
}

void TBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColours::viewBackground);
    p.drawRect(rect());

    const QRect cr = contentsRect();
    const int w = cr.width(), h = cr.height();
    p.translate(cr.topLeft());

    // The well: a dark rim, a plain strip for the lights and a shaded
    // channel for the handle, one rim-coloured column between them.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(UiColours::controlShadow);
    p.drawRoundedRect(QRectF(0, 0, w, h), 5.5, 5.5);
    const QRectF inner(2, 2, w - 4, h - 4);
    const int third = w / 3;
    p.save();
    p.setClipRect(QRectF(0, 0, third, h));
    p.setBrush(UiColours::viewBackground);
    p.drawRoundedRect(inner, 4.5, 4.5);
    p.restore();
    p.save();
    p.setClipRect(QRectF(third + 1, 0, w - third - 1, h));
    QLinearGradient shade(0, 0, 0, h);
    shade.setColorAt(0.0, QColor(0x1d, 0x1d, 0x1d));
    shade.setColorAt(0.5, QColor(0x24, 0x24, 0x24));
    shade.setColorAt(1.0, QColor(0x1d, 0x1d, 0x1d));
    p.setBrush(shade);
    p.drawRoundedRect(inner, 4.5, 4.5);
    p.restore();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipping(false);

    // The track.
    const double tx = 2.0 * w / 3.0;
    const double length = h - 48;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(m_trackPen);
    p.drawLine(QPointF(tx, 24), QPointF(tx, h - 24));
    p.setPen(m_groovePen);
    p.drawLine(QPointF(tx, 24), QPointF(tx, h - 24));
    p.setRenderHint(QPainter::Antialiasing, false);
    m_trackRect = QRectF(cr.left() + tx, cr.top() + 24, 0, length);

    // The lights.
    const int lit = litCount();
    const double step = (m_lightsFromBottom ? -length : length) / 32.0;
    const double startY = m_lightsFromBottom ? h - 24 : 24;
    const double lightsX = w / 6.0 + 1 - (m_lightOn.logicalWidth() / 2);
    for (int i = 0; i < kLightCount; ++i) {
        const SwitcherPixmap& img = i < lit ? m_lightOn : m_lightOff;
        const double cy = startY + i * step;
        p.drawPixmap(QPointF(lightsX, cy - img.logicalHeight() / 2.0), img);
    }

    // Mark points either side of the track at its ends and middle.
    for (int k = 0; k < 3; ++k) {
        const double cy = 24 + k * length / 2.0;
        for (int side : {-20, 20})
            p.drawPixmap(
                QPointF(tx + side - m_markPoints.logicalWidth() / 2.0, cy - m_markPoints.logicalHeight() / 2.0),
                m_markPoints);
    }

    // The handle.
    const int pw = m_handle.logicalWidth(), ph = m_handle.logicalHeight();
    const int hx = int(tx + 2 - pw / 2);
    const int hy = int(double(m_value) / qMax(1, m_maximum) * length + 24 - (ph - 15) / 2);
    p.drawPixmap(hx, hy, m_handle);
    m_handleRect = QRect(QPoint(cr.left() + hx + 6, 0), QPoint(cr.left() + hx + pw - 12, height() - 1));
}

// ================================================================ view

TBarView::TBarView(int blockIndex, QWidget* parent) : QWidget(parent), m_blockIndex(blockIndex)
{
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new TBarWidget(this);
    m_bar->setMaximum(10000);
    m_layout->addWidget(m_bar, 100);
    connect(Settings::instance(), &Settings::isABModeChanged, this, &TBarView::onABModeChanged);
}

TBarView::~TBarView() { delete m_model.data(); }

void TBarView::setSwitcher(IQMXSwitcher* switcher)
{
    delete m_model.data();
    if (!switcher)
        return; // the bar keeps its last picture
    m_model = new TBarModel(switcher, m_blockIndex, this);
    connect(m_model.data(), &TBarModel::positionChanged, m_bar, &TBarWidget::setValue);
    connect(m_bar, &TBarWidget::valueChanged, m_model.data(), &TBarModel::userChangePosition);
    connect(m_model.data(), &TBarModel::lightsVisiblityChanged, m_bar, &TBarWidget::setLightsVisible);
    connect(m_model.data(), &TBarModel::lightsOriginTopChanged, m_bar, &TBarWidget::setLightsOriginTop);
    connect(m_bar, &TBarWidget::positionTopChanged, this, &TBarView::transitionPositionTopChanged,
            Qt::UniqueConnection);
    m_model->start();
}

void TBarView::setBarContentsMargins(int left, int top, int right, int bottom)
{
    m_bar->setContentsMargins(left, top, right, bottom);
}

void TBarView::onABModeChanged(bool isABMode)
{
    if (isABMode && m_model)
        Q_EMIT transitionPositionTopChanged(!m_model->isInverted());
}
