#include "MediaServices.h"

#include "UiColours.h"

#include <QMutexLocker>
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

TransferCache::TransferCache() = default;
TransferCache::~TransferCache() = default;

TransferCache* TransferCache::instance()
{
    // Lives until the process ends, like the worker it will own.
    static TransferCache* cache = new TransferCache;
    return cache;
}

void TransferCache::setSwitcher(IQMXSwitcher* switcher)
{
    QMutexLocker lock(&m_mutex);
    m_hold.set(switcher);
}

IQMXSwitcher* TransferCache::switcher() const
{
    QMutexLocker lock(&m_mutex);
    return m_hold.switcher();
}

TransferQueue::TransferQueue() = default;
TransferQueue::~TransferQueue() = default;

TransferQueue* TransferQueue::instance()
{
    static TransferQueue* queue = new TransferQueue;
    qRegisterMetaType<TransferResult>("TransferResult");
    return queue;
}

void TransferQueue::setSwitcher(IQMXSwitcher* switcher)
{
    m_hold.set(switcher);
}

MediaWidget::MediaWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MediaWidget::~MediaWidget() = default;

void MediaWidget::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
}

void MediaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}

MediaSync::MediaSync(QObject* parent) : QObject(parent) {}
MediaSync::~MediaSync() = default;

void MediaSync::setSwitcher(IQMXSwitcher* switcher)
{
    m_hold.set(switcher);
}
