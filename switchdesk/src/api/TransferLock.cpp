// The lock callback handed to the SDK: reference counted by hand and deleted
// on the last release; a granted lock is sent on as a signal holding itself.
#include "TransferLock.h"

TransferLock::TransferLock() { registerMetaType(); }

HRESULT TransferLock::QueryInterface(REFIID, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    return E_FAIL;
}

ULONG TransferLock::AddRef() { return m_refs.addRef(); }

ULONG TransferLock::Release()
{
    const ULONG n = m_refs.release();
    if (n == 0)
        delete this;
    return n;
}

HRESULT TransferLock::LockObtained()
{
    COMPtr<TransferLock> self(this);
    Q_EMIT obtained(self);
    return S_OK;
}

void TransferLock::registerMetaType() { qRegisterMetaType<COMPtr<TransferLock>>("COMPtr<TransferLock>"); }
