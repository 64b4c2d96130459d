// The connect loop, run off the GUI thread: it asks discovery for the switcher
// at the chosen address, retries on no response or old firmware, and tells the
// GUI what to show when a failure needs the user. A disconnect starts it again.
#include "SwitcherConnectThread.h"

#include "APIBstr.h"

SwitcherConnectThread::SwitcherConnectThread()
    : m_sleeper([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); })
{
    // The thread object lives on the GUI thread, so the wrapper's disconnect
    // (emitted on an SDK thread) reaches onDisconnect there, queued.
    connect(&m_switcher, &APISwitcher::disconnected, this, &SwitcherConnectThread::onDisconnect);
}

SwitcherConnectThread::~SwitcherConnectThread()
{
    m_stop.store(true);
    wait();
    detachSwitcher();
    if (m_discovery) {
        m_discovery->Release();
        m_discovery = nullptr;
    }
    if (m_comInitialised)
        CoUninitialize();
}

bool SwitcherConnectThread::createDiscovery()
{
    if (CoInitialize(nullptr) < 0)
        return false;
    m_comInitialised = true;
    void* out = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery, &out);
    if (hr < 0 || !out)
        return false;
    m_discovery = static_cast<IQMXSwitcherDiscovery*>(out);
    return true;
}

IQMXSwitcher* SwitcherConnectThread::takeSwitcher()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switcher.object().detach();
}

void SwitcherConnectThread::detachSwitcher()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switcher.setObject(nullptr);
}

void SwitcherConnectThread::setSleeper(Sleeper sleeper)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeper = std::move(sleeper);
}

void SwitcherConnectThread::startConnect(const QString& addr)
{
    m_stop.store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_address = addr;
    }
    // While a run is in progress this does nothing more: that run picks up
    // the new address at its next attempt.
    start();
}

void SwitcherConnectThread::killConnect() { m_stop.store(true); }

void SwitcherConnectThread::onDisconnect()
{
    m_stop.store(true);
    wait();
    detachSwitcher();
    Q_EMIT disconnected();
    m_preferencesOnNoResponse.store(false);
    m_stop.store(false);
    start();
}

void SwitcherConnectThread::run()
{
    for (;;) {
        BSTR address = nullptr;
        Sleeper sleeper;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_switcher.object())
                m_switcher.setObject(nullptr);
            address = qStringToBstr(m_address);
            sleeper = m_sleeper;
        }
        if (!m_discovery) {
            SysFreeString(address);
            return;
        }
        IQMXSwitcher* switcher = nullptr;
        QMXSwitcherConnectToFailure reason = qmxConnectToFailureNone;
        m_discovery->ConnectTo(address, &switcher, &reason);
        bool attached = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_switcher.setObject(switcher);
            attached = switcher != nullptr;
            // A switcher lost before the callback was in place never tells
            // its loss: it is let go and asked for again.
            if (attached && APISwitcher::connectionEnded(switcher)) {
                m_switcher.setObject(nullptr);
                attached = false;
                reason = qmxConnectToFailureNone;
            }
        }
        if (switcher)
            switcher->Release();
        SysFreeString(address);

        if (m_stop.load())
            return;
        if (attached) {
            Q_EMIT connected();
            return;
        }
        switch (reason) {
        case qmxConnectToFailureCorruptData:
        case qmxConnectToFailureStateSync:
            Q_EMIT displayPreferences();
            return;
        case qmxConnectToFailureIncompatibleFirmware:
            if (m_firmwarePopupArmed.exchange(false)) {
                m_preferencesOnNoResponse.store(false);
                Q_EMIT displayOldFirmware();
                return;
            }
            sleeper(kFirmwareRetryInterval);
            break;
        case qmxConnectToFailureNoResponse:
            if (m_preferencesOnNoResponse.exchange(false)) {
                Q_EMIT displayPreferences();
                return;
            }
            sleeper(kRetryInterval);
            break;
        default:
            sleeper(kRetryInterval);
            break;
        }
    }
}
