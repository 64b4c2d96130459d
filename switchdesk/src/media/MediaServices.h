// What the rest of the program holds of the media area: the transfer cache
// and the transfer queue (their own headers), the media page and the media
// sync. Each takes the connected switcher (or null) and keeps what it needs
// of it.
#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"
#include "TransferCache.h"
#include "MediaSync.h"
#include "MediaWidget.h"
#include "TransferQueue.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QWidget>

// A switcher reference and the media pool interface obtained from it.
class SwitcherMediaPoolHold {
public:
    SwitcherMediaPoolHold() = default;
    ~SwitcherMediaPoolHold();
    SwitcherMediaPoolHold(const SwitcherMediaPoolHold&) = delete;
    SwitcherMediaPoolHold& operator=(const SwitcherMediaPoolHold&) = delete;
    // Takes a reference to the switcher and queries its media pool.
    void set(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    IUnknown* mediaPool() const { return m_mediaPool; }

private:
    com::Ref<IQMXSwitcher> m_switcher;
    IUnknown* m_mediaPool = nullptr;
};

