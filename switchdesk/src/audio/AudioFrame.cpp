#include "AudioFrame.h"

#include "UiColours.h"

#include <QPainter>

AudioFrame::AudioFrame(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

AudioFrame::~AudioFrame() = default;

void AudioFrame::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
}

void AudioFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}
