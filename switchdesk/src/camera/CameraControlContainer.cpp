// The camera page: the camera control view and the shadows at its edges,
// deepening as columns scroll out of sight.
#include "CameraControlContainer.h"

#include "CameraControlView.h"
#include "GraphicsItems.h"

#include <QScrollBar>

#include <algorithm>

namespace {
// The pages alive (GUI thread only). They all show the one camera model, so
// only the last to go may take the switcher from it.
int livePages = 0;
} // namespace

CameraControlContainer::CameraControlContainer(QWidget* parent) : QWidget(parent)
{
    ++livePages;
    m_view = new CameraControlView(this);
    m_view->move(0, 0);
    m_left = new ShadowOverlay(0, this);
    m_right = new ShadowOverlay(1, this);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CameraControlContainer::updateScrollAreaShadowDepth);
    connect(m_view->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &CameraControlContainer::updateScrollAreaShadowDepth);
    updateScrollAreaShadowDepth();
}

CameraControlContainer::~CameraControlContainer()
{
    if (--livePages == 0)
        m_view->setSwitcher(nullptr);
}

void CameraControlContainer::setSwitcher(IQMXSwitcher* switcher) { m_view->setSwitcher(switcher); }

void CameraControlContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void CameraControlContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateLayout();
}

void CameraControlContainer::updateLayout()
{
    m_view->resize(size());
    const int h = std::max(0, height() - 34);
    m_left->setGeometry(0, 34, 45, h);
    m_right->setGeometry(width() - 45, 34, 45, h);
    m_left->raise();
    m_right->raise();
}

void CameraControlContainer::updateScrollAreaShadowDepth()
{
    const QScrollBar* bar = m_view->horizontalScrollBar();
    const double m = bar->maximum(), v = bar->value();
    const double d = std::max(0.05 * m, 45.0);
    m_left->setDepth(v / d);
    m_right->setDepth((m - v) / d);
}
