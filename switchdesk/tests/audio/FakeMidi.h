// A MIDI backend whose ports a test plugs in, unplugs, plays into and
// listens to.
#pragma once

#include "MidiDevice.h"

#include <mutex>
#include <string>
#include <vector>

class FakeMidiSystem : public MidiBackend {
public:
    std::unique_ptr<MidiInputPort> createInput(const std::string& client, unsigned queueSizeLimit) override;
    std::unique_ptr<MidiOutputPort> createOutput(const std::string& client) override;

    // The system's ports, in order.
    void setPorts(std::vector<std::string> inputs, std::vector<std::string> outputs);
    void unplugAll() { setPorts({}, {}); }
    // Every send fails from now on (true) or succeeds again (false).
    void failSends(bool fail);
    // The surface sends a message: the open input's callback runs on the
    // calling thread, as on the backend's input thread.
    bool play(const MidiMessage& message);
    // What was sent to the opened output port, oldest first; cleared.
    std::vector<MidiMessage> takeSent();
    // Name of the opened output port, "" when none is open.
    std::string openedOutput() const;
    int openInputs() const;
    // How many times an open input port was closed.
    int inputCloses() const;
    bool noService = false;   // createInput/createOutput throw, as without a sequencer
    std::string refuseInputs; // when set, opening an input port throws with this reason

private:
    friend class FakeIn;
    friend class FakeOut;
    mutable std::recursive_mutex m_mutex;
    std::vector<std::string> m_inputs, m_outputs;
    std::vector<MidiMessage> m_sent;
    bool m_failSends = false;
    MidiInputCallback m_callback = nullptr;
    void* m_userData = nullptr;
    int m_openInputs = 0;
    int m_inputCloses = 0;
    std::string m_openedOutput;
};
