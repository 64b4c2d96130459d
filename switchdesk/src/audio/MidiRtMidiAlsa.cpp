// The MIDI ports of the system through RtMidi on the ALSA sequencer.
#include "MidiDevice.h"

#include <QtGlobal>

#include <RtMidi.h>

#include <atomic>
#include <type_traits>
#include <unistd.h>

namespace {

template <class F>
auto guarded(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const RtMidiError& e) {
        throw MidiError(e.getMessage());
    }
}

// RtMidi writes every error to the error stream before it throws, which
// repeats a port that cannot be opened on every scan. With this callback
// it writes nothing; an error is thrown here as MidiError, and the program
// says what it means once. Warnings leave the call's answer standing.
class ErrorTrap {
public:
    template <class Port>
    void attach(Port& port)
    {
        port.setErrorCallback(&ErrorTrap::record, this);
    }

    template <class F>
    auto run(F&& f) -> decltype(f())
    {
        m_failed = false;
        m_message.clear();
        if constexpr (std::is_void_v<decltype(f())>) {
            guarded(f);
            throwIfFailed();
        } else {
            auto result = guarded(f);
            throwIfFailed();
            return result;
        }
    }

private:
    static void record(RtMidiError::Type type, const std::string& text, void* data)
    {
        auto* trap = static_cast<ErrorTrap*>(data);
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING || trap->m_failed)
            return;
        trap->m_failed = true;
        trap->m_message = text;
    }
    void throwIfFailed()
    {
        if (m_failed)
            throw MidiError(m_message);
    }
    bool m_failed = false;
    std::string m_message;
};

class RtInput : public MidiInputPort {
public:
    RtInput(const std::string& client, unsigned queue)
        : m_in(guarded([&] { return std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, client, queue); }))
    {
        m_trap.attach(*m_in);
    }
    unsigned portCount() override
    {
        return m_trap.run([&] { return m_in->getPortCount(); });
    }
    std::string portName(unsigned port) override
    {
        return m_trap.run([&] { return m_in->getPortName(port); });
    }
    void openPort(unsigned port, const std::string& name) override
    {
        m_trap.run([&] { m_in->openPort(port, name); });
    }
    void closePort() override
    {
        m_trap.run([&] { m_in->closePort(); });
    }
    void ignoreTypes(bool sysex, bool timing, bool activeSense) override
    {
        m_trap.run([&] { m_in->ignoreTypes(sysex, timing, activeSense); });
    }
    void setCallback(MidiInputCallback callback, void* userData) override
    {
        m_trap.run([&] { m_in->setCallback(callback, userData); });
    }
    void cancelCallback() override
    {
        m_trap.run([&] { m_in->cancelCallback(); });
    }

private:
    std::unique_ptr<RtMidiIn> m_in;
    ErrorTrap m_trap;
};

class RtOutput : public MidiOutputPort {
public:
    explicit RtOutput(const std::string& client)
        : m_out(guarded([&] { return std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client); }))
    {
        m_trap.attach(*m_out);
    }
    unsigned portCount() override
    {
        return m_trap.run([&] { return m_out->getPortCount(); });
    }
    std::string portName(unsigned port) override
    {
        return m_trap.run([&] { return m_out->getPortName(port); });
    }
    void openPort(unsigned port, const std::string& name) override
    {
        m_trap.run([&] { m_out->openPort(port, name); });
    }
    void closePort() override
    {
        m_trap.run([&] { m_out->closePort(); });
    }
    void sendMessage(const MidiMessage& message) override
    {
        m_trap.run([&] { m_out->sendMessage(&message); });
    }

private:
    std::unique_ptr<RtMidiOut> m_out;
    ErrorTrap m_trap;
};

class RtMidiAlsaBackend : public MidiBackend {
public:
    std::unique_ptr<MidiInputPort> createInput(const std::string& client, unsigned queue) override
    {
        requireSequencer();
        return std::make_unique<RtInput>(client, queue);
    }
    std::unique_ptr<MidiOutputPort> createOutput(const std::string& client) override
    {
        requireSequencer();
        return std::make_unique<RtOutput>(client);
    }

private:
    // Without the sequencer RtMidi would complain on the error stream at
    // every scan; the program says it once and lists no device.
    void requireSequencer()
    {
        if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
            return;
        if (!m_told.exchange(true))
            qInfo("MIDI: no ALSA sequencer (/dev/snd/seq); no control surface can be used");
        throw MidiError("no ALSA sequencer");
    }
    std::atomic<bool> m_told{false};
};

} // namespace

std::shared_ptr<MidiBackend> makeRtMidiBackend() { return std::make_shared<RtMidiAlsaBackend>(); }
