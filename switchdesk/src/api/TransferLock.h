// TransferLock: the program's answer to a media-pool lock request. A work
// queue makes one per request and hands its callback interface to the
// stills or clip wrapper; the SDK calls lockObtained on one of its threads
// once the lock is granted, and the object forwards that as a signal that
// carries a reference to itself, so that a grant queued to the GUI thread
// keeps the object alive even when its queue has dropped it meanwhile.
#pragma once

#include "COMPtr.h"

#include <QMetaType>
#include <QObject>

#include "com/com.h"

class TransferLock : public QObject, public IQMXSwitcherLockCallback {
    Q_OBJECT
public:
    // The one reference it starts with belongs to the creator.
    TransferLock();

    // The SDK only ever calls the callback interface it was handed.
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override;
    // Deletes the object when the count reaches zero.
    ULONG Release() override;
    HRESULT LockObtained() override;

    IQMXSwitcherLockCallback* callback() { return this; }

    // Registers "COMPtr<TransferLock>"; harmless when repeated.
    static void registerMetaType();

Q_SIGNALS:
    void obtained(COMPtr<TransferLock> lock);

private:
    ~TransferLock() override = default;
    com::RefCount m_refs{1};
};

Q_DECLARE_METATYPE(COMPtr<TransferLock>)
