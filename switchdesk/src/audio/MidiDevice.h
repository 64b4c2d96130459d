// The MIDI layer under the control surfaces: a worker thread looks for a
// surface once a second, opens the first input port with the output port
// whose name matches it best, hands every incoming message to the surface's
// user and sends the user's messages back.
//
// Ports are reached through a small backend interface: RtMidi on ALSA in
// the program, a fake in the tests.
#pragma once

#include "MidiMap.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// A port operation that failed.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using MidiInputCallback = void (*)(double deltaTime, std::vector<unsigned char>* message, void* userData);

// One client of the system's MIDI inputs (as RtMidiIn is). Every operation
// may throw MidiError.
class MidiInputPort {
public:
    virtual ~MidiInputPort();
    virtual unsigned portCount() = 0;
    virtual std::string portName(unsigned port) = 0;
    virtual void openPort(unsigned port, const std::string& name) = 0;
    virtual void closePort() = 0;
    virtual void ignoreTypes(bool sysex, bool timing, bool activeSense) = 0;
    // The callback runs on the backend's own input thread.
    virtual void setCallback(MidiInputCallback callback, void* userData) = 0;
    virtual void cancelCallback() = 0;
};

class MidiOutputPort {
public:
    virtual ~MidiOutputPort();
    virtual unsigned portCount() = 0;
    virtual std::string portName(unsigned port) = 0;
    virtual void openPort(unsigned port, const std::string& name) = 0;
    virtual void closePort() = 0;
    virtual void sendMessage(const MidiMessage& message) = 0;
};

class MidiBackend {
public:
    virtual ~MidiBackend();
    // Throw MidiError when the system has no MIDI service.
    virtual std::unique_ptr<MidiInputPort> createInput(const std::string& clientName, unsigned queueSizeLimit) = 0;
    virtual std::unique_ptr<MidiOutputPort> createOutput(const std::string& clientName) = 0;
};

// RtMidi on the ALSA sequencer. Without a sequencer it creates no ports and
// says so once in the log.
std::shared_ptr<MidiBackend> makeRtMidiBackend();

// A port's signature: it recognises the same port after the ports were
// listed again, whatever its number now. Made from the port's name without
// the ALSA client and port numbers, which change when a surface is
// plugged in again.
std::uint32_t midiPortSignature(const std::string& portName);

class MidiDevice;

// The object a surface drives. Its lock guards the map and the device; it
// is always taken after any lock of the user's own.
class MidiControlSurfaceUser : public QObject {
    Q_OBJECT
public:
    MidiControlSurfaceUser();
    ~MidiControlSurfaceUser() override;

    // Takes ownership; deletes the previous map.
    void setMap(MidiMap* map);
    void setDevice(MidiDevice* device);
    bool hasDevice() const;

    virtual void setDeviceName(std::string name) = 0;
    virtual void setConnected(bool connected) = 0;
    // Encodes the action and sends it to the surface, when there is one.
    virtual void sendAction(int action, unsigned char channel, short value);
    virtual void handleAction(int action, unsigned char channel, short value) = 0;

    // From the backend's input thread.
    void onMidiMessage(const MidiMessage& message);

protected:
    friend class MidiDevice;
    mutable std::recursive_mutex m_userLock;
    MidiMap* m_map = nullptr;
    MidiDevice* m_device = nullptr;
};

class MidiDevice {
public:
    MidiDevice(std::shared_ptr<MidiBackend> backend, std::shared_ptr<MidiControlSurfaceUser> user);
    ~MidiDevice();

    bool open(unsigned port);
    void close();
    bool isPresent();
    // Called with the user's lock held. A failed send marks the device
    // failed; the worker's next scan closes it on its own thread.
    void send(const MidiMessage& message);

    const std::shared_ptr<MidiControlSurfaceUser>& user() const { return m_user; }
    bool hasOutput() const { return m_output != nullptr; }
    bool hasFailed() const;
    // After an open: the input port's name ("" when there was no port) and
    // why the open failed ("" when it did not).
    const std::string& portName() const { return m_portName; }
    const std::string& failure() const { return m_failure; }

private:
    static void onInput(double deltaTime, std::vector<unsigned char>* message, void* userData);

    std::shared_ptr<MidiBackend> m_backend;
    std::unique_ptr<MidiInputPort> m_input;
    std::unique_ptr<MidiOutputPort> m_output;
    std::uint32_t m_inputSignature = 0;
    std::uint32_t m_outputSignature = 0;
    std::shared_ptr<MidiControlSurfaceUser> m_user;
    bool m_failed = false; // under the user's lock
    std::string m_portName, m_failure;
};

// The index of the output port whose name shares the most tokens with the
// input's name; -1 when none shares any.
int bestMatchingOutput(const std::string& inputName, const std::vector<std::string>& outputNames);

// Lives on the MIDI worker thread.
class Midi : public QObject {
    Q_OBJECT
public:
    explicit Midi(std::shared_ptr<MidiBackend> backend);
    ~Midi() override;
    int deviceCount() const { return int(m_devices.size()); }

public Q_SLOTS:
    void open(std::shared_ptr<MidiControlSurfaceUser> user);
    void close(std::shared_ptr<MidiControlSurfaceUser> user);
    void scanForDevices();

private:
    void tellOpenFailure(const MidiDevice& device);

    std::shared_ptr<MidiBackend> m_backend;
    std::set<std::shared_ptr<MidiControlSurfaceUser>> m_users;
    std::vector<std::unique_ptr<MidiDevice>> m_devices;
    std::string m_toldPort; // the port whose failure to open was last logged
};

// Owns the worker thread, which scans for surfaces every second.
class MidiController : public QObject {
    Q_OBJECT
public:
    explicit MidiController(std::shared_ptr<MidiBackend> backend = {});
    ~MidiController() override;
    void open(std::shared_ptr<MidiControlSurfaceUser> user);

private:
    QTimer* m_timer;
    QThread* m_thread;
    Midi* m_worker;
};
