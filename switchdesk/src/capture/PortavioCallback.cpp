// The capture card's frame callback, reference counted by hand; each frame
// arrival becomes a Qt signal.
#include "PortavioCallback.h"

HRESULT PortavioCallback::QueryInterface(REFIID, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG PortavioCallback::AddRef() { return ++m_refCount; }

ULONG PortavioCallback::Release()
{
    const ULONG count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

HRESULT PortavioCallback::DrawFrame(IPortavioVideoFrame*)
{
    Q_EMIT frameFromPortavio(QString());
    return S_OK;
}
