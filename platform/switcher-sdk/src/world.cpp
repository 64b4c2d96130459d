// The simulated world: scenario, addresses, switchers, the discovery class,
// fault injection and the call log.
#include "core.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qmxsim {

namespace {

struct FaultRule {
    std::string path;
    std::string method;
    Code code;
    HRESULT result;
    int remaining; // -1: forever
};

struct AddressState {
    std::string device; // empty: nothing answers
    std::vector<ConnectOutcome> outcomes;
    int attempts = 0;
};

struct DeviceEntry {
    std::string name;
    ModelSpec model;
};

struct World {
    std::mutex mu; // never held while taking a device's lock
    std::vector<DeviceEntry> entries;
    std::vector<std::shared_ptr<Device>> devices;
    std::map<std::string, AddressState> addresses;
    std::atomic<bool> manual{false};

    std::mutex controlMu; // faults and log
    std::vector<FaultRule> faults;
    std::vector<std::pair<std::string, IID>> refusals;
    bool logEnabled = true;
    std::deque<CallRecord> log;
    std::uint64_t sequence = 0;
    std::shared_ptr<const std::function<void(const CallRecord&)>> observer;

    // The scenario's own faults are added to those a test has made.
    void install(std::vector<DeviceEntry> e, std::map<std::string, AddressState> a,
                 std::vector<FaultRule> scenarioFaults = {})
    {
        {
            std::lock_guard<std::mutex> lock(controlMu);
            faults.insert(faults.end(), scenarioFaults.begin(), scenarioFaults.end());
        }
        std::vector<std::shared_ptr<Device>> old;
        std::vector<std::shared_ptr<Device>> fresh;
        for (auto& d : e)
            fresh.push_back(std::make_shared<Device>(d.name, d.model));
        {
            std::lock_guard<std::mutex> lock(mu);
            old.swap(devices);
            devices = fresh;
            entries = std::move(e);
            addresses = std::move(a);
        }
        for (auto& d : old) {
            d->disconnect();
            d->waitIdle();
            d->shutdown();
        }
        for (auto& d : fresh)
            d->start();
    }
    std::shared_ptr<Device> deviceNamed(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mu);
        if (devices.empty())
            return nullptr;
        if (name.empty())
            return devices.front();
        for (auto& d : devices)
            if (d->name() == name)
                return d;
        return nullptr;
    }
    std::vector<std::shared_ptr<Device>> allDevices()
    {
        std::lock_guard<std::mutex> lock(mu);
        return devices;
    }
};

World& world()
{
    static World* w = new World; // outlives every static that may release objects at exit
    return *w;
}

const char* const kDefaultAddress = "192.168.10.240";
constexpr std::size_t kLogLimit = 200000;

void builtInScenario(std::uint32_t product, std::vector<DeviceEntry>& e, std::map<std::string, AddressState>& a)
{
    DeviceEntry d;
    d.name = "main";
    d.model = presetModel(product);
    e.push_back(d);
    a[kDefaultAddress].device = "main";
    a["127.0.0.1"].device = "main";
}

std::uint32_t parseCode(const std::string& text)
{
    if (text.empty() || text == "ok" || text == "success")
        return 0;
    if (text.size() != 4)
        throw std::runtime_error("not a four-character code: \"" + text + "\"");
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// A value the file gives must read as its type: a typo is an error, not the default.
template <class T> T field(const boost::property_tree::ptree& s, const char* key, const T& fallback)
{
    auto child = s.get_child_optional(key);
    if (!child)
        return fallback;
    if (auto v = child->get_value_optional<T>(); v && child->empty())
        return *v;
    throw std::runtime_error(std::string("\"") + key + "\" has a value of the wrong type");
}

// The JSON reader descends once per bracket: a file of nothing but brackets
// would overflow the stack. Scenarios nest a few levels; far deeper ones are
// refused before reading.
constexpr int kMaxScenarioDepth = 32;

void checkNesting(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxScenarioDepth)
                throw std::runtime_error("the scenario nests deeper than " + std::to_string(kMaxScenarioDepth) +
                                         " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// "faults": writes the switcher refuses or keeps from the start, so that a
// program run on the scenario can be watched answering them, as the tests
// make them with Simulator::injectFault.
std::vector<FaultRule> parseFaults(const boost::property_tree::ptree& root)
{
    static const boost::property_tree::ptree kNone;
    std::vector<FaultRule> faults;
    for (auto& item : root.get_child("faults", kNone)) {
        FaultRule f;
        f.path = field<std::string>(item.second, "path", std::string());
        f.method = field<std::string>(item.second, "method", "*");
        f.code = 0;
        f.remaining = -1;
        const std::string answer = field<std::string>(item.second, "answer", std::string());
        if (answer == "refused")
            f.result = E_FAIL;
        else if (answer == "kept")
            f.result = S_FALSE;
        else
            throw std::runtime_error("a fault's answer is \"refused\" or \"kept\", not \"" + answer + "\"");
        if (f.path.empty() || f.method.empty())
            throw std::runtime_error("a fault names no object or method");
        faults.push_back(f);
    }
    return faults;
}

bool parseScenario(std::istream& in, std::vector<DeviceEntry>& entries, std::map<std::string, AddressState>& addresses,
                   std::vector<FaultRule>& faults, std::string* error)
{
    namespace pt = boost::property_tree;
    try {
        std::ostringstream text;
        text << in.rdbuf();
        checkNesting(text.str());
        std::istringstream json(text.str());
        pt::ptree root;
        pt::read_json(json, root);
        // An absent list reads as this one; a temporary default would not
        // outlive the loop that walks it.
        static const pt::ptree kNone;
        for (auto& item : root.get_child("switchers", kNone)) {
            const pt::ptree& s = item.second;
            DeviceEntry d;
            d.name = field<std::string>(s, "name", "switcher" + std::to_string(entries.size() + 1));
            bool known = true;
            d.model = presetModel(parseCode(field<std::string>(s, "model", "a4k2")), &known);
            if (!known && !s.get_optional<std::string>("productName"))
                throw std::runtime_error("unknown model for switcher \"" + d.name + "\"");
            ModelSpec& m = d.model;
            m.productName = field<std::string>(s, "productName", m.productName);
            m.meBlocks = field<int>(s, "mixEffectBlocks", m.meBlocks);
            m.keysPerBlock = field<int>(s, "keysPerBlock", m.keysPerBlock);
            m.downstreamKeys = field<int>(s, "downstreamKeys", m.downstreamKeys);
            m.externalInputs = field<int>(s, "externalInputs", m.externalInputs);
            m.auxOutputs = field<int>(s, "auxOutputs", m.auxOutputs);
            m.colorGenerators = field<int>(s, "colorGenerators", m.colorGenerators);
            m.mediaPlayers = field<int>(s, "mediaPlayers", m.mediaPlayers);
            m.superSource = field<bool>(s, "superSource", m.superSource);
            m.superSourceBoxes = field<int>(s, "superSourceBoxes", m.superSourceBoxes);
            m.multiViews = field<int>(s, "multiViews", m.multiViews);
            m.multiViewRoutable = field<bool>(s, "multiViewRoutable", m.multiViewRoutable);
            m.stinger = field<bool>(s, "stinger", m.stinger);
            m.dveTransition = field<bool>(s, "dveTransition", m.dveTransition);
            m.dveKey = field<bool>(s, "dveKey", m.dveKey);
            m.flyKey = field<bool>(s, "flyKey", m.flyKey);
            m.stills = field<int>(s, "stills", m.stills);
            m.clips = field<int>(s, "clips", m.clips);
            m.clipFrameTotal = field<int>(s, "clipFrameTotal", m.clipFrameTotal);
            m.filledClipFrames = field<int>(s, "filledClipFrames", m.filledClipFrames);
            m.cameras = field<int>(s, "cameras", m.cameras);
            m.cameraValuesKnown = field<bool>(s, "cameraValuesKnown", m.cameraValuesKnown);
            m.macros = field<int>(s, "macros", m.macros);
            m.monitorOutputs = field<int>(s, "monitorOutputs", m.monitorOutputs);
            if (auto audioInputs = s.get_child_optional("externalAudio")) {
                m.externalAudio.clear();
                for (auto& a : *audioInputs) {
                    std::string kind = a.second.get_value<std::string>();
                    if (kind != "XLR" && kind != "AES" && kind != "RCA")
                        throw std::runtime_error("unknown external audio connector \"" + kind + "\"");
                    m.externalAudio.push_back(kind == "XLR" ? 64u : kind == "AES" ? 128u : 256u);
                }
            }
            if (auto v = s.get_optional<std::string>("videoMode"))
                m.videoMode = parseCode(*v);
            for (auto& mode : s.get_child("videoModes", kNone))
                m.videoModes.push_back(parseCode(mode.second.get_value<std::string>()));
            for (auto& name : s.get_child("inputNames", kNone)) {
                int number = std::stoi(name.first);
                m.inputNames[number] = {name.second.get<std::string>("short"), name.second.get<std::string>("long")};
            }
            if (m.meBlocks < 1 || m.meBlocks > 2 || m.externalInputs < 0 || m.externalInputs > 40 ||
                m.keysPerBlock < 0 || m.keysPerBlock > 4 || m.downstreamKeys < 0 || m.downstreamKeys > 4 ||
                m.auxOutputs < 0 || m.auxOutputs > 24 || m.colorGenerators < 0 || m.colorGenerators > 2 ||
                m.mediaPlayers < 0 || m.mediaPlayers > 4 || m.superSourceBoxes < 0 || m.superSourceBoxes > 4 ||
                m.multiViews < 0 || m.multiViews > 4 || m.stills < 0 || m.stills > 64 || m.clips < 0 ||
                m.clips > 4 || m.clipFrameTotal < 0 || m.clipFrameTotal > 10000 || m.filledClipFrames < 0 || m.cameras > 40 ||
                m.macros < 0 || m.macros > 1000 || m.monitorOutputs < 0 || m.monitorOutputs > 4 ||
                m.externalAudio.size() > 8)
                throw std::runtime_error("topology of switcher \"" + d.name + "\" out of range");
            for (auto& n : m.inputNames)
                if (n.second.first.size() > 4 || n.second.second.size() > 20)
                    throw std::runtime_error("input name too long on switcher \"" + d.name + "\"");
            entries.push_back(d);
        }
        for (auto& item : root.get_child("addresses", kNone)) {
            AddressState a;
            a.device = field<std::string>(item.second, "switcher", std::string());
            int delay = field<int>(item.second, "delayMs", 0);
            for (auto& o : item.second.get_child("outcomes", kNone))
                a.outcomes.push_back({parseCode(o.second.get_value<std::string>()), delay});
            if (a.outcomes.empty() && delay > 0)
                a.outcomes.push_back({a.device.empty() ? std::uint32_t(qmxConnectToFailureNoResponse) : 0u, delay});
            if (!a.device.empty() &&
                std::none_of(entries.begin(), entries.end(), [&](const DeviceEntry& e) { return e.name == a.device; }))
                throw std::runtime_error("address \"" + item.first + "\" names an unknown switcher");
            addresses[item.first] = a;
        }
        if (entries.empty())
            throw std::runtime_error("the scenario has no switcher");
        faults = parseFaults(root);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

void loadFromEnvironmentOrDefault()
{
    std::vector<DeviceEntry> e;
    std::map<std::string, AddressState> a;
    if (const char* path = std::getenv("SWITCHDESK_SIM_SCENARIO"); path && *path) {
        std::ifstream in(path);
        std::string error = "cannot open the file";
        std::vector<FaultRule> faults;
        if (in && parseScenario(in, e, a, faults, &error)) {
            world().install(std::move(e), std::move(a), std::move(faults));
            return;
        }
        std::fprintf(stderr, "switcher simulator: scenario %s not used: %s\n", path, error.c_str());
        e.clear();
        a.clear();
    }
    builtInScenario(qmxProductWendra2, e, a);
    world().install(std::move(e), std::move(a));
}

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] { loadFromEnvironmentOrDefault(); });
}

} // namespace

bool clockIsManual() { return world().manual.load(); }

bool interfaceRefused(const std::string& path, REFIID iid)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    for (auto& r : w.refusals)
        if (r.first == path && r.second == iid)
            return true;
    return false;
}

std::string codeText(Code c)
{
    char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    for (int i = 0; i < 4; ++i)
        if (s[i] < 0x20 || s[i] > 0x7E)
            return std::to_string(c);
    return s;
}

// ------------------------------------------------------------------ CallGuard

CallGuard::CallGuard(ProxyBase& p, const char* method, Code code, bool getter, std::string argument)
    : m_method(method), m_code(code), m_argument(std::move(argument))
{
    init(p.node->path, p.session.get(), getter);
}

CallGuard::CallGuard(const std::string& path, const std::shared_ptr<Session>& s, const char* method, Code code,
                     bool getter, std::string argument)
    : m_method(method), m_code(code), m_argument(std::move(argument))
{
    init(path, s.get(), getter);
}

namespace {
// "*" names every method; a name ending in '*' every method it begins ("Set*").
bool methodMatches(const std::string& pattern, const char* method)
{
    if (pattern.empty() || pattern.back() != '*')
        return pattern == method;
    return std::string(method).compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
}
} // namespace

void CallGuard::init(const std::string& path, Session* s, bool getter)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    for (auto it = w.faults.begin(); it != w.faults.end(); ++it) {
        if (it->path != path || !methodMatches(it->method, m_method) || (it->code && it->code != m_code))
            continue;
        HRESULT r = it->result;
        if (it->remaining > 0 && --it->remaining == 0)
            w.faults.erase(it);
        if (getter && r == S_FALSE) {
            injected = S_FALSE;
        } else {
            stop = true;
            m_early = r;
        }
        break;
    }
    if (!stop && s && !s->connected.load()) {
        stop = true;
        m_early = QMXSWITCHER_E_DISCONNECTED;
    }
    if (w.logEnabled) {
        CallRecord r;
        r.sequence = ++w.sequence;
        r.path = path;
        r.method = m_method;
        r.code = m_code;
        r.argument = m_argument;
        r.result = m_early;
        r.onSimulatorThread = s && s->device->onOwnThread();
        m_record = r;
        w.log.push_back(std::move(r));
        if (w.log.size() > kLogLimit)
            w.log.pop_front();
        m_logIndex = w.sequence;
        m_logged = true;
    }
}

CallGuard::~CallGuard()
{
    if (!m_logged)
        return;
    std::shared_ptr<const std::function<void(const CallRecord&)>> observer;
    {
        World& w = world();
        std::lock_guard<std::mutex> lock(w.controlMu);
        observer = w.observer;
    }
    if (observer)
        (*observer)(m_record);
}

HRESULT CallGuard::done(HRESULT hr)
{
    if (m_logged) {
        m_record.result = hr;
        World& w = world();
        std::lock_guard<std::mutex> lock(w.controlMu);
        for (auto it = w.log.rbegin(); it != w.log.rend(); ++it)
            if (it->sequence == m_logIndex) {
                it->result = hr;
                break;
            }
    }
    return hr;
}

// ------------------------------------------------------------------ discovery

namespace {
class Discovery final : public com::Implements<IQMXSwitcherDiscovery> {
public:
    HRESULT ConnectTo(BSTR address, IQMXSwitcher** switcher, QMXSwitcherConnectToFailure* reason) override
    {
        if (!switcher || !reason)
            return E_POINTER;
        *switcher = nullptr;
        *reason = qmxConnectToFailureNoResponse;
        std::u16string text = com::bstrText(address);
        std::string addr = com::toUtf8(text.data(), text.size());
        CallGuard g("discovery", nullptr, "ConnectTo", 0, false, addr);
        if (g.stop) {
            *reason = qmxConnectToFailureNoResponse;
            return g.result();
        }
        ensureLoaded();
        World& w = world();
        ConnectOutcome outcome{qmxConnectToFailureNoResponse, 0};
        std::string deviceName;
        {
            std::lock_guard<std::mutex> lock(w.mu);
            auto it = w.addresses.find(addr);
            if (it != w.addresses.end()) {
                AddressState& a = it->second;
                deviceName = a.device;
                if (!a.outcomes.empty())
                    outcome = a.outcomes[std::min<std::size_t>(a.attempts, a.outcomes.size() - 1)];
                else if (!a.device.empty())
                    outcome = {0, 0};
                ++a.attempts;
            }
        }
        if (outcome.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(outcome.delayMs));
        if (outcome.failure != 0) {
            *reason = static_cast<QMXSwitcherConnectToFailure>(outcome.failure);
            return g.done(E_FAIL);
        }
        std::shared_ptr<Device> d = deviceName.empty() ? nullptr : w.deviceNamed(deviceName);
        if (d) {
            std::lock_guard<std::mutex> lock(d->mu);
            if (!d->answering)
                d = nullptr;
        }
        if (!d) {
            *reason = qmxConnectToFailureNoResponse;
            return g.done(E_FAIL);
        }
        std::shared_ptr<Session> s = d->connect();
        {
            std::lock_guard<std::mutex> lock(d->mu);
            *switcher = static_cast<IQMXSwitcher*>(static_cast<void*>(proxyFor(s, d->root)));
        }
        *reason = qmxConnectToFailureNone;
        return g.done(S_OK);
    }

};

HRESULT createDiscovery(REFIID riid, void** ppv)
{
    auto* d = new Discovery;
    HRESULT hr = d->QueryInterface(riid, ppv);
    d->Release();
    return hr;
}

struct Registrar {
    Registrar() { registerDiscoveryClass(); }
} g_registrar;
} // namespace

void registerDiscoveryClass()
{
    com::registerClass(CLSID_QMXSwitcherDiscovery, createDiscovery);
}

// ------------------------------------------------------------------ DeviceControl

std::string DeviceControl::name() const { return m_device ? m_device->name() : std::string(); }
std::uint32_t DeviceControl::productCode() const { return m_device ? m_device->model().productCode : 0; }

int DeviceControl::sessionCount() const
{
    if (!m_device)
        return 0;
    std::lock_guard<std::mutex> lock(m_device->mu);
    int n = 0;
    for (Session* s : m_device->sessions)
        n += s->connected.load() ? 1 : 0;
    return n;
}

bool DeviceControl::get(const std::string& path, std::uint32_t code, Value& out) const
{
    if (!m_device)
        return false;
    std::lock_guard<std::mutex> lock(m_device->mu);
    Node* n = m_device->find(path);
    Prop* p = n ? n->prop(code) : nullptr;
    if (!p)
        return false;
    out = p->value;
    return true;
}

std::int64_t DeviceControl::getInt(const std::string& path, std::uint32_t code) const
{
    Value v;
    return get(path, code, v) ? v.i : 0;
}

double DeviceControl::getFloat(const std::string& path, std::uint32_t code) const
{
    Value v;
    return get(path, code, v) ? v.d : 0.0;
}

HRESULT DeviceControl::set(const std::string& path, std::uint32_t code, const Value& value)
{
    if (!m_device)
        return E_HANDLE;
    std::lock_guard<std::mutex> lock(m_device->mu);
    Node* n = m_device->find(path);
    if (!n)
        return E_INVALIDARG;
    if (n == m_device->root && code == qmxSwitcherEventVideoModeChanged)
        return m_device->setVideoModeLocked(std::uint32_t(value.i));
    return m_device->write(n, code, value);
}

int DeviceControl::randomizeState(std::uint32_t seed, const std::string& pathPrefix)
{
    if (!m_device)
        return 0;
    std::lock_guard<std::mutex> lock(m_device->mu);
    return m_device->randomize(seed, pathPrefix);
}

namespace {
template <class F> HRESULT onNode(const std::shared_ptr<Device>& d, const std::string& path, F&& f)
{
    if (!d)
        return E_HANDLE;
    std::lock_guard<std::mutex> lock(d->mu);
    Node* n = d->find(path);
    return n ? f(n) : E_INVALIDARG;
}
} // namespace

HRESULT DeviceControl::notifyUnchanged(const std::string& path, std::uint32_t code)
{
    return onNode(m_device, path, [&](Node* n) {
        m_device->notify(n, code);
        return S_OK;
    });
}

HRESULT DeviceControl::performCut(int me)
{
    return onNode(m_device, "me/" + std::to_string(me), [&](Node* n) { return m_device->cut(n); });
}
HRESULT DeviceControl::performAutoTransition(int me)
{
    return onNode(m_device, "me/" + std::to_string(me), [&](Node* n) { return m_device->autoTransition(n); });
}
HRESULT DeviceControl::performFadeToBlack(int me)
{
    return onNode(m_device, "me/" + std::to_string(me), [&](Node* n) { return m_device->fadeToBlack(n); });
}
HRESULT DeviceControl::performDownstreamKeyAuto(int dsk)
{
    return onNode(m_device, "dsk/" + std::to_string(dsk), [&](Node* n) { return m_device->dskAuto(n); });
}

namespace {
template <class F> auto locked(const std::shared_ptr<Device>& d, F&& f) -> decltype(f(*d))
{
    std::lock_guard<std::mutex> lock(d->mu);
    return f(*d);
}
} // namespace

HRESULT DeviceControl::lockAsOtherClient(const std::string& areaPath, bool lock)
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return mediacontrol::lockAsOtherClient(d, areaPath, lock); });
}

HRESULT DeviceControl::forceTransferOutcome(const std::string& areaPath, std::uint32_t outcome, int atFrame)
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return mediacontrol::forceOutcome(d, areaPath, outcome, atFrame); });
}

bool DeviceControl::stillContent(std::uint32_t index, std::vector<std::uint8_t>& bytes, std::u16string& name) const
{
    return m_device && locked(m_device, [&](Device& d) { return mediacontrol::stillContent(d, index, bytes, name); });
}

bool DeviceControl::cameraValues(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                 std::vector<double>& values) const
{
    return m_device &&
           locked(m_device, [&](Device& d) { return cameracontrol::values(d, camera, category, parameter, values); });
}

HRESULT DeviceControl::setCameraValues(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                       const std::vector<double>& values)
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return cameracontrol::setValues(d, camera, category, parameter, values); });
}

void DeviceControl::forgetCameraValues(std::uint32_t camera)
{
    if (m_device)
        locked(m_device, [&](Device& d) {
            cameracontrol::forget(d, camera);
            return 0;
        });
}

void DeviceControl::forgetCameraValue(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter)
{
    if (m_device)
        locked(m_device, [&](Device& d) {
            cameracontrol::forget(d, camera, category, parameter);
            return 0;
        });
}

HRESULT DeviceControl::startMacroRecording(std::uint32_t index, const std::u16string& name,
                                           const std::u16string& description)
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return macrocontrol::startRecording(d, index, name, description); });
}

HRESULT DeviceControl::stopMacroRecording()
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return macrocontrol::stopRecording(d); });
}

HRESULT DeviceControl::addMacroPause(std::uint32_t frames)
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return macrocontrol::addPause(d, frames); });
}

HRESULT DeviceControl::addMacroUserWait()
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return macrocontrol::addUserWait(d); });
}

HRESULT DeviceControl::runMacro(std::uint32_t index)
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return macrocontrol::run(d, index); });
}

HRESULT DeviceControl::resumeMacro()
{
    if (!m_device)
        return E_HANDLE;
    return locked(m_device, [&](Device& d) { return macrocontrol::resume(d); });
}

bool DeviceControl::macroContent(std::uint32_t index, std::vector<std::uint8_t>& bytes) const
{
    return m_device && locked(m_device, [&](Device& d) { return macrocontrol::content(d, index, bytes); });
}

void DeviceControl::disconnect()
{
    if (m_device)
        m_device->disconnect();
}

void DeviceControl::setAnswering(bool answering)
{
    if (!m_device)
        return;
    std::lock_guard<std::mutex> lock(m_device->mu);
    m_device->answering = answering;
}

void DeviceControl::scheduleDisconnect(int frames)
{
    if (!m_device)
        return;
    std::lock_guard<std::mutex> lock(m_device->mu);
    m_device->disconnectAtFrame = m_device->frameCount + std::max(0, frames);
}

// ------------------------------------------------------------------ Simulator

Simulator::Simulator() { ensureLoaded(); }

Simulator& Simulator::instance()
{
    static Simulator s;
    return s;
}

void Simulator::reset()
{
    ensureLoaded();
    loadFromEnvironmentOrDefault();
}

bool Simulator::loadScenarioText(const std::string& json, std::string* error)
{
    std::istringstream in(json);
    std::vector<DeviceEntry> e;
    std::map<std::string, AddressState> a;
    std::vector<FaultRule> faults;
    if (!parseScenario(in, e, a, faults, error))
        return false;
    world().install(std::move(e), std::move(a), std::move(faults));
    return true;
}

bool Simulator::loadScenarioFile(const std::string& path, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::vector<DeviceEntry> e;
    std::map<std::string, AddressState> a;
    std::vector<FaultRule> faults;
    if (!parseScenario(in, e, a, faults, error))
        return false;
    world().install(std::move(e), std::move(a), std::move(faults));
    return true;
}

void Simulator::loadDefaultScenario() { loadPresetScenario(qmxProductWendra2); }

void Simulator::loadPresetScenario(std::uint32_t productCode)
{
    std::vector<DeviceEntry> e;
    std::map<std::string, AddressState> a;
    builtInScenario(productCode, e, a);
    world().install(std::move(e), std::move(a));
}

std::vector<std::uint32_t> Simulator::presetProductCodes()
{
    return {qmxProductCorrin, qmxProductHalden1, qmxProductHalden2, qmxProductWendraS,
            qmxProductWendra1, qmxProductWendra2, qmxProductLorvic2};
}

std::string Simulator::defaultAddress() { return kDefaultAddress; }

void Simulator::setAddressOutcomes(const std::string& address, std::vector<ConnectOutcome> outcomes)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mu);
    AddressState& a = w.addresses[address];
    a.outcomes = std::move(outcomes);
    a.attempts = 0;
}

void Simulator::resetConnectAttempts()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mu);
    for (auto& a : w.addresses)
        a.second.attempts = 0;
}

int Simulator::connectAttempts(const std::string& address) const
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mu);
    auto it = w.addresses.find(address);
    return it == w.addresses.end() ? 0 : it->second.attempts;
}

DeviceControl Simulator::device(const std::string& name) const { return DeviceControl(world().deviceNamed(name)); }

DeviceControl Simulator::deviceAt(const std::string& address) const
{
    std::string name;
    {
        World& w = world();
        std::lock_guard<std::mutex> lock(w.mu);
        auto it = w.addresses.find(address);
        if (it == w.addresses.end() || it->second.device.empty())
            return DeviceControl();
        name = it->second.device;
    }
    return DeviceControl(world().deviceNamed(name));
}

void Simulator::setClockMode(ClockMode mode)
{
    world().manual = (mode == ClockMode::Manual);
    for (auto& d : world().allDevices())
        d->wake();
}

ClockMode Simulator::clockMode() const { return world().manual ? ClockMode::Manual : ClockMode::FreeRunning; }

bool Simulator::advanceFrames(int n)
{
    if (!world().manual)
        return false;
    auto devices = world().allDevices();
    for (auto& d : devices)
        if (d->onOwnThread())
            return false;
    for (int f = 0; f < n; ++f)
        for (auto& d : devices)
            d->advance(1);
    return true;
}

void Simulator::drain()
{
    for (auto& d : world().allDevices())
        d->waitIdle();
}

void Simulator::injectFault(const std::string& path, const std::string& method, HRESULT result, int count,
                            std::uint32_t code)
{
    if (count == 0)
        return;
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    w.faults.push_back({path, method, code, result, count});
}

void Simulator::refuseInterface(const std::string& path, REFIID iid)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    w.refusals.push_back({path, iid});
}

void Simulator::clearFaults()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    w.faults.clear();
    w.refusals.clear();
}

void Simulator::setCallLogEnabled(bool on)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    w.logEnabled = on;
}

std::vector<CallRecord> Simulator::callLog() const
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    return std::vector<CallRecord>(w.log.begin(), w.log.end());
}

void Simulator::clearCallLog()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    w.log.clear();
}

void Simulator::setCallObserver(std::function<void(const CallRecord&)> observer)
{
    auto held = observer ? std::make_shared<const std::function<void(const CallRecord&)>>(std::move(observer))
                         : nullptr;
    World& w = world();
    std::lock_guard<std::mutex> lock(w.controlMu);
    w.observer = std::move(held);
}

} // namespace qmxsim

// Referenced by the link options of the library so that the registrar above
// is linked into every program that uses the SDK.
extern "C" {
int qmxsdk_link_discovery = 1;
}
