// The MIDI ports of the system through RtMidi on the ALSA sequencer.
#include "MidiDevice.h"

#include <QtGlobal>

#include <RtMidi.h>

#include <atomic>
#include <unistd.h>

namespace {

template <class F> auto guarded(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const RtMidiError& e) {
        throw MidiError(e.getMessage());
    }
}

class RtInput : public MidiInputPort {
public:
    RtInput(const std::string& client, unsigned queue)
        : m_in(guarded([&] { return std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, client, queue); }))
    {
    }
    unsigned portCount() override { return guarded([&] { return m_in->getPortCount(); }); }
    std::string portName(unsigned port) override { return guarded([&] { return m_in->getPortName(port); }); }
    void openPort(unsigned port, const std::string& name) override
    {
        guarded([&] { m_in->openPort(port, name); });
    }
    void closePort() override { guarded([&] { m_in->closePort(); }); }
    void ignoreTypes(bool sysex, bool timing, bool activeSense) override
    {
        guarded([&] { m_in->ignoreTypes(sysex, timing, activeSense); });
    }
    void setCallback(MidiInputCallback callback, void* userData) override
    {
        guarded([&] { m_in->setCallback(callback, userData); });
    }
    void cancelCallback() override { guarded([&] { m_in->cancelCallback(); }); }

private:
    std::unique_ptr<RtMidiIn> m_in;
};

class RtOutput : public MidiOutputPort {
public:
    explicit RtOutput(const std::string& client)
        : m_out(guarded([&] { return std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client); }))
    {
    }
    unsigned portCount() override { return guarded([&] { return m_out->getPortCount(); }); }
    std::string portName(unsigned port) override { return guarded([&] { return m_out->getPortName(port); }); }
    void openPort(unsigned port, const std::string& name) override
    {
        guarded([&] { m_out->openPort(port, name); });
    }
    void closePort() override { guarded([&] { m_out->closePort(); }); }
    void sendMessage(const MidiMessage& message) override { guarded([&] { m_out->sendMessage(&message); }); }

private:
    std::unique_ptr<RtMidiOut> m_out;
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
