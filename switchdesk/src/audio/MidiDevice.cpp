// MIDI control surfaces: matching an input port to its output port by name,
// opening and watching a device, and the worker that scans for surfaces and
// hands each to its user. Ports are known by a hash of their name without
// ALSA's client and port numbers, which change between plug-ins.
#include "MidiDevice.h"

#include <QMetaObject>
#include <QMetaType>

#include <algorithm>
#include <regex>

Q_DECLARE_METATYPE(std::shared_ptr<MidiControlSurfaceUser>)

MidiInputPort::~MidiInputPort() = default;
MidiOutputPort::~MidiOutputPort() = default;
MidiBackend::~MidiBackend() = default;

std::uint32_t midiPortSignature(const std::string& portName)
{
    // "Surface X:Surface X MIDI 1 20:0": the trailing "20:0" is ALSA's
    // client and port number.
    static const std::regex alsaNumbers(R"(\s+\d+:\d+\s*$)");
    const std::string name = std::regex_replace(portName, alsaNumbers, "");
    std::uint32_t h = 2166136261u; // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

namespace {
std::vector<std::string> tokens(const std::string& s)
{
    std::vector<std::string> out;
    std::string current;
    for (char c : s) {
        if (c == ',' || c == ' ' || c == '(' || c == ')' || c == '[' || c == ']') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}
} // namespace

int bestMatchingOutput(const std::string& inputName, const std::vector<std::string>& outputNames)
{
    const std::vector<std::string> words = tokens(inputName);
    int best = -1, bestCount = 0;
    for (std::size_t i = 0; i < outputNames.size(); ++i) {
        int count = 0;
        for (const std::string& w : words)
            if (outputNames[i].find(w) != std::string::npos)
                ++count;
        if (count > bestCount) {
            best = int(i);
            bestCount = count;
        }
    }
    return best;
}

// ---------------------------------------------------------------- user

MidiControlSurfaceUser::MidiControlSurfaceUser() = default;

MidiControlSurfaceUser::~MidiControlSurfaceUser() { delete m_map; }

void MidiControlSurfaceUser::setMap(MidiMap* map)
{
    std::lock_guard<std::recursive_mutex> lock(m_userLock);
    delete m_map;
    m_map = map;
}

void MidiControlSurfaceUser::setDevice(MidiDevice* device)
{
    std::lock_guard<std::recursive_mutex> lock(m_userLock);
    m_device = device;
}

bool MidiControlSurfaceUser::hasDevice() const
{
    std::lock_guard<std::recursive_mutex> lock(m_userLock);
    return m_device != nullptr;
}

void MidiControlSurfaceUser::onMidiMessage(const MidiMessage& message)
{
    int action = 0;
    unsigned char channel = 0;
    short value = 0;
    bool decoded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_userLock);
        decoded = m_map && m_map->decode(message, &action, &channel, &value);
    }
    // Outside the lock: the action takes the user's own locks first.
    if (decoded)
        handleAction(action, channel, value);
}

void MidiControlSurfaceUser::sendAction(int action, unsigned char channel, short value)
{
    std::lock_guard<std::recursive_mutex> lock(m_userLock);
    if (!m_device || !m_map)
        return;
    std::deque<MidiMessage> messages;
    if (!m_map->encode(action, channel, value, messages))
        return;
    for (const MidiMessage& m : messages)
        m_device->send(m);
}

// ---------------------------------------------------------------- device

MidiDevice::MidiDevice(std::shared_ptr<MidiBackend> backend, std::shared_ptr<MidiControlSurfaceUser> user)
    : m_backend(std::move(backend)), m_user(std::move(user))
{}

MidiDevice::~MidiDevice() { close(); }

bool MidiDevice::open(unsigned port)
{
    close();
    m_portName.clear();
    m_failure.clear();
    try {
        m_input = m_backend->createInput("RtMidi Input Client", 100);
        if (m_input->portCount() == 0) {
            close();
            return false;
        }
        // Known before the open, so that a port that refuses it is named.
        const std::string inputName = m_input->portName(port);
        m_portName = inputName;
        m_input->openPort(port, "RtMidi Input");
        m_output = m_backend->createOutput("RtMidi Output Client");
        std::vector<std::string> outputNames;
        for (unsigned i = 0, n = m_output->portCount(); i < n; ++i)
            outputNames.push_back(m_output->portName(i));
        const int winner = bestMatchingOutput(inputName, outputNames);
        if (winner >= 0) {
            try {
                m_output->openPort(unsigned(winner), "RtMidi Output");
            } catch (const MidiError& e) {
                // Once for each opening of the surface, which then lasts.
                qWarning("MIDI: the output \"%s\" of the surface could not be opened (%s); it is used without one",
                         outputNames[std::size_t(winner)].c_str(), e.what());
                m_output.reset();
            }
        } else {
            m_output.reset(); // input only
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_user->m_userLock);
            m_failed = false;
        }
        m_user->setDevice(this);
        m_input->ignoreTypes(false, false, false);
        m_input->setCallback(&MidiDevice::onInput, this);
        m_user->setDeviceName(inputName);
        m_user->setConnected(true);
        m_inputSignature = midiPortSignature(inputName);
        m_outputSignature = m_output ? midiPortSignature(outputNames[std::size_t(winner)]) : 0;
        return true;
    } catch (const MidiError& e) {
        m_failure = e.what();
    } catch (const std::bad_alloc&) {
        m_failure = "out of memory";
    }
    close();
    return false;
}

void MidiDevice::close()
{
    if (m_input) {
        try {
            m_input->cancelCallback();
        } catch (const MidiError&) {}
        // The user hears about it outside its own lock (its handlers take
        // their locks first); only the device pointer changes under it.
        m_user->setConnected(false);
        m_user->setDevice(nullptr);
        m_user->setDeviceName(std::string());
        try {
            m_input->closePort();
        } catch (const MidiError&) {}
        m_input.reset();
    }
    if (m_output) {
        try {
            m_output->closePort();
        } catch (const MidiError&) {}
        m_output.reset();
    }
}

bool MidiDevice::hasFailed() const
{
    std::lock_guard<std::recursive_mutex> lock(m_user->m_userLock);
    return m_failed;
}

bool MidiDevice::isPresent()
{
    if (!m_input)
        return false;
    // Senders use the ports under the user's lock; so do we.
    std::lock_guard<std::recursive_mutex> lock(m_user->m_userLock);
    if (m_failed)
        return false;
    try {
        bool input = false;
        for (unsigned i = 0, n = m_input->portCount(); i < n && !input; ++i)
            input = midiPortSignature(m_input->portName(i)) == m_inputSignature;
        if (!input)
            return false;
        if (!m_output)
            return true;
        for (unsigned i = 0, n = m_output->portCount(); i < n; ++i)
            if (midiPortSignature(m_output->portName(i)) == m_outputSignature)
                return true;
    } catch (const MidiError&) {}
    return false;
}

void MidiDevice::send(const MidiMessage& message)
{
    std::lock_guard<std::recursive_mutex> lock(m_user->m_userLock);
    if (!m_output || m_failed)
        return;
    try {
        m_output->sendMessage(message);
    } catch (const MidiError&) {
        // Closing here could tear the input down from inside its own
        // callback; the worker closes it at its next scan instead.
        m_failed = true;
    }
}

void MidiDevice::onInput(double, std::vector<unsigned char>* message, void* userData)
{
    auto* device = static_cast<MidiDevice*>(userData);
    if (message)
        device->m_user->onMidiMessage(*message);
}

// ---------------------------------------------------------------- worker

Midi::Midi(std::shared_ptr<MidiBackend> backend) : m_backend(std::move(backend)) {}

Midi::~Midi() { m_devices.clear(); }

void Midi::open(std::shared_ptr<MidiControlSurfaceUser> user)
{
    if (!m_users.empty())
        close(*m_users.begin());
    if (user)
        m_users.insert(std::move(user));
}

void Midi::close(std::shared_ptr<MidiControlSurfaceUser> user) { m_users.erase(user); }

void Midi::scanForDevices()
{
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if ((*it)->isPresent() && m_users.count((*it)->user()))
            ++it;
        else
            it = m_devices.erase(it);
    }
    if (m_users.size() > m_devices.size()) {
        auto device = std::make_unique<MidiDevice>(m_backend, *m_users.begin());
        if (device->open(0)) {
            m_devices.push_back(std::move(device));
            m_toldPort.clear();
        } else {
            tellOpenFailure(*device);
        }
    }
}

void Midi::tellOpenFailure(const MidiDevice& device)
{
    // The scan retries every second: a port that keeps refusing is said
    // once, and again only when another port (or none) takes its place.
    // Without a port name nothing was opened (no port, or no MIDI service,
    // which the backend says itself).
    const std::string& port = device.portName();
    if (port.empty() || device.failure().empty()) {
        m_toldPort.clear();
        return;
    }
    if (port == m_toldPort)
        return;
    m_toldPort = port;
    qWarning("MIDI: the surface \"%s\" could not be opened: %s", port.c_str(), device.failure().c_str());
}

MidiController::MidiController(std::shared_ptr<MidiBackend> backend)
    : m_timer(new QTimer), m_thread(new QThread), m_worker(new Midi(backend ? backend : makeRtMidiBackend()))
{
    qRegisterMetaType<std::shared_ptr<MidiControlSurfaceUser>>("std::shared_ptr<MidiControlSurfaceUser>");
    m_thread->setObjectName(QStringLiteral("MIDI"));
    m_timer->setInterval(1000);
    m_timer->moveToThread(m_thread);
    m_worker->moveToThread(m_thread);
    QObject::connect(m_timer, &QTimer::timeout, m_worker, &Midi::scanForDevices);
    QObject::connect(m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    // finished is emitted on the MIDI thread itself, where the timer lives.
    QObject::connect(m_thread, &QThread::finished, m_timer, &QTimer::stop, Qt::DirectConnection);
    m_thread->start();
}

MidiController::~MidiController()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker; // closes the devices, telling their users
    delete m_thread;
    delete m_timer;
}

void MidiController::open(std::shared_ptr<MidiControlSurfaceUser> user)
{
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, user]() { w->open(user); }, Qt::AutoConnection);
}
