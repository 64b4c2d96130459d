// Shared test helpers: a connection to the simulated switcher in manual
// time, and a log of the signals a wrapper emits as they arrive on this
// (the GUI) thread through queued connections.
#pragma once

#include "APITypes.h"
#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "qmxsdk/QMXSimTestSink.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testsupport {

qmxsim::Simulator& sim();

// Delivers what the simulator has queued, then what Qt has queued for this
// thread.
void settle();

// Connects every signal a QObject subclass declares to this log through a
// queued connection. A signal whose argument types are not registered meta
// types cannot be queued and so never reaches the log. Each entry reads
// "name(arg,arg)": bools and enumerations as integers, doubles with ten
// significant digits.
class QueuedSignalLog : public QObject {
public:
    explicit QueuedSignalLog(QObject* source);
    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

    QStringList entries;
    // Set when an entry arrived on a thread other than this object's.
    bool offThread = false;
    // Signals that could not be connected queued.
    QStringList unqueueable;
    void clear() { entries.clear(); }

private:
    QObject* m_source;
    QList<int> m_signals;
};

// Expands "{code}" to the simulator's value of that property on `path`, and
// "{other/path|code}" on another object, formatted as QueuedSignalLog does.
QString expand(const std::string& path, const QString& pattern);

// A connection to the simulated switcher of the default scenario, clock in
// manual mode, no faults.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    COMPtr<IQMXSwitcher> switcher;
    // (Re)connects `switcher` to the scenario's switcher at the default address.
    void connectToDefaultAddress();

    COMPtr<IQMXSwitcherMixEffectBlock> block(int index);
    COMPtr<IQMXSwitcherKey> key(int block, int index);
    COMPtr<IQMXSwitcherDownstreamKey> downstreamKey(int index);
    COMPtr<IQMXSwitcherInput> input(QMXSwitcherInputId id);
    COMPtr<IQMXSwitcherAudioMixer> mixer();
    COMPtr<IQMXSwitcherAudioInput> audioInput(QMXSwitcherAudioInputId id);
    COMPtr<IQMXSwitcherAudioMonitorOutput> monitor(int index);
    COMPtr<IQMXSwitcherMediaPool> pool();
    COMPtr<IQMXSwitcherStills> stills();
    COMPtr<IQMXSwitcherClip> clip(int index);
    COMPtr<IQMXSwitcherMediaPlayer> player(int index);
};

// A lock callback that counts its grants. It lives on the heap with a real
// count (makeSink), since the simulator may release it after a test returns.
struct CountingLock : TestSink<IQMXSwitcherLockCallback> {
    std::atomic<int> obtained{0};
    HRESULT LockObtained() override
    {
        ++obtained;
        return S_OK;
    }
};

std::string fourccText(std::uint32_t code);
QString hashText(const QMXSwitcherHash& hash);

} // namespace testsupport
