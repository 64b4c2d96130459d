// Connects to the switcher on a thread of its own: the SDK's connect call
// blocks until the switcher answers or the attempt fails. Retries until the
// switcher answers or the answer calls for the user, and starts again by
// itself when the connected switcher reports that it has gone.
#pragma once

#include "APISwitcher.h"

#include <mutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class SwitcherConnectThread : public QThread {
    Q_OBJECT
public:
    // Waits between attempts; tests replace it so that nothing really sleeps.
    using Sleeper = std::function<void(int milliseconds)>;

    SwitcherConnectThread();
    ~SwitcherConnectThread() override;

    // CoInitialize and the SDK's discovery object; false when the SDK is
    // missing. Called once, on the GUI thread.
    bool createDiscovery();

    // A new reference to the connected switcher for the caller, or null.
    IQMXSwitcher* takeSwitcher();
    void detachSwitcher();

    // Set by the main window around its preferences dialog.
    void setStop(bool stop) { m_stop.store(stop); }
    void setFirmwarePopupArmed(bool armed) { m_firmwarePopupArmed.store(armed); }
    void setPreferencesOnNoResponse(bool on) { m_preferencesOnNoResponse.store(on); }
    bool firmwarePopupArmed() const { return m_firmwarePopupArmed.load(); }
    bool preferencesOnNoResponse() const { return m_preferencesOnNoResponse.load(); }

    void setSleeper(Sleeper sleeper);

    // What a loss the switcher tells does: let go of it, tell
    // `disconnected` and connect again to the same address. For a switcher
    // found gone before its own notice came (which is then dropped).
    void reconnect() { onDisconnect(); }

    // Milliseconds between attempts.
    static constexpr int kRetryInterval = 250;
    static constexpr int kFirmwareRetryInterval = 1000;

Q_SIGNALS:
    void connected();
    void disconnected();
    void displayPreferences();
    void displayOldFirmware();

public Q_SLOTS:
    void startConnect(const QString& addr);
    void killConnect();

protected Q_SLOTS:
    void onDisconnect();

protected:
    void run() override;

private:
    IQMXSwitcherDiscovery* m_discovery = nullptr;
    APISwitcher m_switcher;
    bool m_comInitialised = false;
    // Written by the GUI thread, read by the connection thread between attempts.
    std::atomic<bool> m_preferencesOnNoResponse{true};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_firmwarePopupArmed{true};
    QString m_address;
    std::mutex m_mutex; // the address and every attach and detach of the wrapper
    Sleeper m_sleeper;
};
