#include "FakeMidi.h"

class FakeIn : public MidiInputPort {
public:
    explicit FakeIn(FakeMidiSystem* s) : m_s(s) {}
    ~FakeIn() override { closePort(); }
    unsigned portCount() override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        return unsigned(m_s->m_inputs.size());
    }
    std::string portName(unsigned port) override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (port >= m_s->m_inputs.size())
            throw MidiError("no such input port");
        return m_s->m_inputs[port];
    }
    void openPort(unsigned port, const std::string&) override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (port >= m_s->m_inputs.size())
            throw MidiError("no such input port");
        if (!m_s->refuseInputs.empty())
            throw MidiError(m_s->refuseInputs);
        m_open = true;
        ++m_s->m_openInputs;
    }
    void closePort() override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (m_open) {
            --m_s->m_openInputs;
            ++m_s->m_inputCloses;
        }
        m_open = false;
    }
    void ignoreTypes(bool, bool, bool) override {}
    void setCallback(MidiInputCallback callback, void* userData) override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        m_s->m_callback = callback;
        m_s->m_userData = userData;
    }
    void cancelCallback() override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        m_s->m_callback = nullptr;
        m_s->m_userData = nullptr;
    }

private:
    FakeMidiSystem* m_s;
    bool m_open = false;
};

class FakeOut : public MidiOutputPort {
public:
    explicit FakeOut(FakeMidiSystem* s) : m_s(s) {}
    ~FakeOut() override { closePort(); }
    unsigned portCount() override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        return unsigned(m_s->m_outputs.size());
    }
    std::string portName(unsigned port) override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (port >= m_s->m_outputs.size())
            throw MidiError("no such output port");
        return m_s->m_outputs[port];
    }
    void openPort(unsigned port, const std::string&) override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (port >= m_s->m_outputs.size())
            throw MidiError("no such output port");
        m_open = true;
        m_s->m_openedOutput = m_s->m_outputs[port];
    }
    void closePort() override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (m_open)
            m_s->m_openedOutput.clear();
        m_open = false;
    }
    void sendMessage(const MidiMessage& message) override
    {
        std::lock_guard<std::recursive_mutex> l(m_s->m_mutex);
        if (m_s->m_failSends)
            throw MidiError("send failed");
        m_s->m_sent.push_back(message);
    }

private:
    FakeMidiSystem* m_s;
    bool m_open = false;
};

std::unique_ptr<MidiInputPort> FakeMidiSystem::createInput(const std::string&, unsigned)
{
    if (noService)
        throw MidiError("no MIDI service");
    return std::make_unique<FakeIn>(this);
}

std::unique_ptr<MidiOutputPort> FakeMidiSystem::createOutput(const std::string&)
{
    if (noService)
        throw MidiError("no MIDI service");
    return std::make_unique<FakeOut>(this);
}

void FakeMidiSystem::setPorts(std::vector<std::string> inputs, std::vector<std::string> outputs)
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    m_inputs = std::move(inputs);
    m_outputs = std::move(outputs);
}

void FakeMidiSystem::failSends(bool fail)
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    m_failSends = fail;
}

bool FakeMidiSystem::play(const MidiMessage& message)
{
    MidiInputCallback callback;
    void* userData;
    {
        std::lock_guard<std::recursive_mutex> l(m_mutex);
        callback = m_callback;
        userData = m_userData;
    }
    if (!callback)
        return false;
    std::vector<unsigned char> m = message;
    callback(0.0, &m, userData);
    return true;
}

std::vector<MidiMessage> FakeMidiSystem::takeSent()
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    std::vector<MidiMessage> out;
    out.swap(m_sent);
    return out;
}

std::string FakeMidiSystem::openedOutput() const
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    return m_openedOutput;
}

int FakeMidiSystem::openInputs() const
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    return m_openInputs;
}

int FakeMidiSystem::inputCloses() const
{
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    return m_inputCloses;
}
