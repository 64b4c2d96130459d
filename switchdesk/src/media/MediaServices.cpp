// The switcher reference and media pool interface held together by media
// area classes.
#include "MediaServices.h"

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
