#include "CameraControlContainer.h"

#include "UiColours.h"

#include <QPainter>

CameraControlContainer::CameraControlContainer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraControlContainer::~CameraControlContainer() = default;

void CameraControlContainer::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
}

void CameraControlContainer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}
