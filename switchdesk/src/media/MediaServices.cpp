#include "MediaServices.h"

#include "MediaPlayerView.h"
#include "MediaPoolView.h"
#include "UiColours.h"

#include <QPainter>

SwitcherMediaPoolHold::~SwitcherMediaPoolHold()
{
    set(nullptr);
}

void SwitcherMediaPoolHold::set(IQMXSwitcher* switcher)
{
    if (m_mediaPool) {
        m_mediaPool->Release();
        m_mediaPool = nullptr;
    }
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
    if (switcher) {
        void* pool = nullptr;
        if (switcher->QueryInterface(IID_IQMXSwitcherMediaPool, &pool) >= 0)
            m_mediaPool = static_cast<IUnknown*>(pool);
    }
}

MediaWidget::MediaWidget(QWidget* parent)
    : QWidget(parent), m_poolView(new MediaPoolView(this)), m_playerView(new MediaPlayerView(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MediaWidget::~MediaWidget() = default;

void MediaWidget::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
    m_poolView->setSwitcher(COMPtr<IQMXSwitcher>(switcher));
    m_playerView->setSwitcher(switcher);
    layoutColumns();
}

void MediaWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
}

// The pool takes what the players' column leaves, with a one-pixel line
// between them.
void MediaWidget::layoutColumns()
{
    const int players = int(m_playerView->preferredWidth(QSizeF(width() / 5.0, height())));
    const int pool = qMax(0, width() - players - (players > 0 ? 1 : 0));
    m_poolView->setGeometry(0, 0, pool, height());
    m_playerView->setGeometry(width() - players, 0, players, height());
}

void MediaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}
