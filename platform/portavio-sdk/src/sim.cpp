// The simulation's registry: installed classes, plugged devices, discovery
// listeners, and the iterator, discovery and version objects of the SDK.
#include "simcore.h"

#include "com/fourcc.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace portavio::sim::detail {

namespace {

// One plugged device. plug() fills either card or enc, never both, and leaves the other pointer
// null, which findCard and findEncoder rely on. The configuration stays here so that replugLater
// and the control commands can plug an equal device again.
struct DeviceEntry {
    DeviceId id = 0;
    bool encoder = false;
    // Not the same as encoder: a card whose configuration sets announcedAsStreaming has this true
    // and encoder false. The iterator filters on encoder, the discovery reports on this flag.
    bool streamingSide = false; // reported by the streaming discovery
    CardConfig cardConfig;
    EncoderConfig encoderConfig;
    com::Ref<IPortavio> object;
    std::shared_ptr<CardCore> card;
    std::shared_ptr<EncoderCore> enc;
};

// One installed callback. The streaming flag tells which of the two references is set. It is held
// by shared pointer, so a task already queued on the notifier can still use it after
// removeListener has taken it off the list.
struct Listener {
    int token = 0;
    bool streaming = false;
    com::Ref<IPortavioDeviceNotificationCallback> cardCallback;
    com::Ref<IQMXStreamingDeviceNotificationCallback> streamingCallback;
    std::set<DeviceId> announced; // touched on the notifier thread only
};

// The mutex guards all members except manual, which is atomic so that manualClock() can read it
// without locking. No callback of a listener is made with the mutex held, since it is not
// recursive and the callback may come back into functions that lock it.
struct Sim {
    std::mutex mutex;
    std::map<DeviceId, DeviceEntry> devices;
    std::vector<std::shared_ptr<Listener>> listeners;
    // Ids go up and are not reused, not even after reset(). A device plugged again therefore
    // counts as a new one in the listeners' announced sets.
    DeviceId nextId = 1;
    // Starts at 1 because the discovery objects use token 0 for "no callback installed".
    int nextToken = 1;
    std::atomic<bool> manual{false};
    std::int64_t version = 0x0A050000;
    HRESULT versionResult = S_OK;
    bool registered = false;
};

Sim& sim()
{
    // Allocated once and not destroyed at exit, so that threads still running then, such as the
    // detached one that reads the control pipe, do not meet a dead registry.
    static Sim* s = new Sim();
    return *s;
}

// Copies the list so that callers can walk it and call out without the mutex, while listeners come
// and go.
std::vector<std::shared_ptr<Listener>> listenersSnapshot()
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    return sim().listeners;
}

// Asked again just before a callback, because the listener may have been removed since the
// snapshot was taken or the task was queued.
bool listenerInstalled(const std::shared_ptr<Listener>& l)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    for (auto& x : sim().listeners)
        if (x == l)
            return true;
    return false;
}

// Notifier thread: tell one listener about one present device.
void announce(const std::shared_ptr<Listener>& l, DeviceId id)
{
    // A device plugged while a listener is being added can be found by two tasks, the one from
    // addListener and the one from plug. This check keeps it to one arrival.
    if (l->announced.count(id))
        return;
    com::Ref<IPortavio> object;
    bool streamingSide = false;
    std::shared_ptr<EncoderCore> enc;
    {
        // Everything needed is copied under the lock and the callbacks run after it. A device
        // unplugged in the meantime is left out and not marked as announced, so no removal follows
        // for it either.
        std::lock_guard<std::mutex> lock(sim().mutex);
        auto it = sim().devices.find(id);
        if (it == sim().devices.end())
            return;
        object = it->second.object;
        streamingSide = it->second.streamingSide;
        enc = it->second.enc;
    }
    if (streamingSide != l->streaming)
        return;
    // Marked for this listener from here on; announceRemoval and the mode reports go to listeners
    // that have the id in this set.
    l->announced.insert(id);
    if (l->streaming) {
        l->streamingCallback->StreamingDeviceArrived(object.get());
        // The current mode follows at once, so the listener knows whether
        // the encoder is ready.
        if (enc && listenerInstalled(l))
            l->streamingCallback->StreamingDeviceModeChanged(object.get(), encoderMode(enc));
    } else {
        l->cardCallback->PortavioDeviceArrived(object.get());
    }
}

// Erasing the id doubles as the test: a listener that had no arrival for this device gets no
// removal. The object comes from the caller because unplug has already taken the entry out of the
// registry.
void announceRemoval(const std::shared_ptr<Listener>& l, DeviceId id, const com::Ref<IPortavio>& object)
{
    if (!l->announced.erase(id))
        return;
    if (l->streaming)
        l->streamingCallback->StreamingDeviceRemoved(object.get());
    else
        l->cardCallback->PortavioDeviceRemoved(object.get());
}

// The listener enters the list before the task is posted. A device plugged around that moment is
// then seen by this task, by the one from plug, or by both, but is not missed. The devices already
// present are reported on the notifier thread, not in this call.
int addListener(std::shared_ptr<Listener> l)
{
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        l->token = sim().nextToken++;
        sim().listeners.push_back(l);
    }
    notifier().post([l] {
        std::vector<DeviceId> ids;
        {
            std::lock_guard<std::mutex> lock(sim().mutex);
            for (auto& d : sim().devices)
                ids.push_back(d.first);
        }
        // Tested anew for each device, since the listener may be uninstalled between two arrivals.
        for (DeviceId id : ids)
            if (listenerInstalled(l))
                announce(l, id);
    });
    return l->token;
}

void removeListener(int token)
{
    // Declared before the lock and so destroyed after the mutex is released; letting go of this
    // copy cannot run a callback's Release under the registry lock.
    std::shared_ptr<Listener> gone;
    std::lock_guard<std::mutex> lock(sim().mutex);
    auto& ls = sim().listeners;
    for (auto it = ls.begin(); it != ls.end(); ++it) {
        if ((*it)->token == token) {
            gone = *it;
            ls.erase(it);
            break;
        }
    }
    // The callback reference goes on the notifier thread, after any report
    // already queued for it.
    if (gone)
        notifier().post([gone] {});
}

// ---- SDK objects

class ApiInformation final : public ComObject<IPortavioAPIInformation> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioAPIInformation)
            return hand(static_cast<IPortavioAPIInformation*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT GetFlag(std::uint32_t, BOOL*) override { return E_INVALIDARG; }
    HRESULT GetInt(std::uint32_t id, std::int64_t* value) override
    {
        if (!value)
            return E_POINTER;
        if (id != qmxAPIInformationVersion)
            return E_INVALIDARG;
        // A negative versionResult is returned without writing the value. A success code other
        // than S_OK is passed on together with the version.
        std::lock_guard<std::mutex> lock(sim().mutex);
        if (sim().versionResult < 0)
            return sim().versionResult;
        *value = sim().version;
        return sim().versionResult;
    }
    HRESULT GetFloat(std::uint32_t, double*) override { return E_INVALIDARG; }
    // The version holds one part per byte from the top down: 0x0A050000 gives 10, 5 and 0, so
    // "10.5.0". The lowest byte does not appear in the text.
    HRESULT GetString(std::uint32_t id, BSTR* value) override
    {
        if (!value)
            return E_POINTER;
        if (id != qmxAPIInformationVersion)
            return E_INVALIDARG;
        std::int64_t v;
        {
            std::lock_guard<std::mutex> lock(sim().mutex);
            v = sim().version;
        }
        *value = bstr(std::to_string((v >> 24) & 0xFF) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                      std::to_string((v >> 8) & 0xFF));
        return S_OK;
    }
};

// Lists the devices as they were when the iterator was created; later plugging or unplugging does
// not change the list. The references held here keep the objects alive even if their devices are
// unplugged during the walk.
class Iterator final : public ComObject<IPortavioIterator> {
public:
    Iterator()
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        // The map is ordered by id, so the cards come in the order their ids were given out. Cards
        // announced on the streaming side are listed too, encoders are not.
        for (auto& d : sim().devices)
            if (!d.second.encoder)
                m_devices.push_back(d.second.object);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioIterator)
            return hand(static_cast<IPortavioIterator*>(this), ppv);
        // Answered with a separate object, not with the iterator itself. The reference it is
        // created with passes to the caller, so there is no AddRef here.
        if (riid == IID_IPortavioAPIInformation) {
            *ppv = static_cast<IPortavioAPIInformation*>(new ApiInformation());
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT Next(IPortavio** device) override
    {
        if (!device)
            return E_POINTER;
        *device = nullptr;
        // Guards m_next, so that two threads calling Next get different devices. At the end the
        // caller gets S_FALSE and a null pointer, on repeated calls as well.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_next >= m_devices.size())
            return S_FALSE;
        *device = m_devices[m_next++].get();
        (*device)->AddRef();
        return S_OK;
    }

private:
    std::mutex m_mutex;
    std::vector<com::Ref<IPortavio>> m_devices;
    std::size_t m_next = 0;
};

class CardDiscovery final : public ComObject<IPortavioDiscovery> {
public:
    // Takes a callback still installed off the listener list; without one the call does nothing
    // and returns S_FALSE.
    ~CardDiscovery() override { UninstallDeviceNotifications(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioDiscovery)
            return hand(static_cast<IPortavioDiscovery*>(this), ppv);
        return E_NOINTERFACE;
    }
    // Null is an error here, whereas StreamingDiscovery takes it as a request to uninstall.
    HRESULT InstallDeviceNotifications(IPortavioDeviceNotificationCallback* callback) override
    {
        if (!callback)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_token)
            return E_FAIL; // one callback per discovery object
        auto l = std::make_shared<Listener>();
        l->cardCallback = com::Ref<IPortavioDeviceNotificationCallback>(callback);
        // A token other than 0 marks the slot as taken until UninstallDeviceNotifications sets it
        // back to 0, after which a new callback can be installed.
        m_token = addListener(std::move(l));
        return S_OK;
    }
    HRESULT UninstallDeviceNotifications() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_token)
            return S_FALSE;
        removeListener(m_token);
        m_token = 0;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    int m_token = 0;
};

class StreamingDiscovery final : public ComObject<IQMXStreamingDiscovery> {
public:
    ~StreamingDiscovery() override { UninstallDeviceNotifications(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingDiscovery)
            return hand(static_cast<IQMXStreamingDiscovery*>(this), ppv);
        if (riid == IID_IPortavioAPIInformation) {
            *ppv = static_cast<IPortavioAPIInformation*>(new ApiInformation());
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT InstallDeviceNotifications(IQMXStreamingDeviceNotificationCallback* callback) override
    {
        // Handled before m_mutex is locked, because UninstallDeviceNotifications locks it itself
        // and std::mutex is not recursive. With nothing installed the result is S_FALSE.
        if (!callback)
            return UninstallDeviceNotifications();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_token)
            return E_FAIL;
        auto l = std::make_shared<Listener>();
        // Selects streamingCallback in announce and announceRemoval, and limits the listener to
        // devices with streamingSide set.
        l->streaming = true;
        l->streamingCallback = com::Ref<IQMXStreamingDeviceNotificationCallback>(callback);
        m_token = addListener(std::move(l));
        return S_OK;
    }
    HRESULT UninstallDeviceNotifications() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_token)
            return S_FALSE;
        removeListener(m_token);
        m_token = 0;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    int m_token = 0;
};

template <class Object, class Interface>
com::ClassFactory factoryFor()
{
    return [](REFIID riid, void** ppv) -> HRESULT {
        auto* object = new Object();
        HRESULT hr = object->QueryInterface(riid, ppv);
        // Drops the reference the object was created with. After a successful query the caller's
        // reference keeps it alive; after a failed one this call destroys it.
        object->Release();
        return hr;
    };
}

// Also called by setInstalled and reset to bring back classes that were unregistered, which
// install() does not do after its first run.
void registerClasses()
{
    com::registerClass(CLSID_PortavioIterator, factoryFor<Iterator, IPortavioIterator>());
    com::registerClass(CLSID_PortavioDiscovery, factoryFor<CardDiscovery, IPortavioDiscovery>());
    com::registerClass(CLSID_QMXStreamingDiscovery, factoryFor<StreamingDiscovery, IQMXStreamingDiscovery>());
}

// Reserves an id, builds the device without the lock, enters it in the registry and then queues
// the arrival. The entry has to be in the map before the task is posted, because announce looks
// the device up by its id.
DeviceId plug(DeviceEntry entry)
{
    install();
    DeviceId id;
    {
        // Taken in a lock of its own, as the device is created with its id and outside the mutex.
        // Two threads plugging at once still get different ids.
        std::lock_guard<std::mutex> lock(sim().mutex);
        id = sim().nextId++;
    }
    entry.id = id;
    if (entry.encoder)
        entry.object = createEncoderDevice(id, entry.encoderConfig, entry.enc);
    else
        entry.object = createCardDevice(id, entry.cardConfig, entry.card);
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        sim().devices.emplace(id, entry);
    }
    notifier().post([id] {
        for (auto& l : listenersSnapshot())
            if (listenerInstalled(l))
                announce(l, id);
    });
    return id;
}

} // namespace

// The acquire load pairs with the release store in setClockMode.
bool manualClock() { return sim().manual.load(std::memory_order_acquire); }

BSTR bstr(const std::string& text) { return com::allocBstrUtf8(text); }

// Gives null for an unknown id and also for an encoder's id, so a caller can use it to tell the
// kinds apart, as advanceFrames does.
std::shared_ptr<CardCore> findCard(DeviceId id)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    auto it = sim().devices.find(id);
    return it == sim().devices.end() ? nullptr : it->second.card;
}

std::shared_ptr<EncoderCore> findEncoder(DeviceId id)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    auto it = sim().devices.find(id);
    return it == sim().devices.end() ? nullptr : it->second.enc;
}

namespace {

// Mode reports kept back by delayEncoderModeReports, in the order made.
struct LateReports {
    std::mutex mutex;
    // Filled by delayEncoderModeReports, one device at a time, and emptied for all devices at once
    // by releaseLateReports.
    std::set<DeviceId> delayed;
    std::vector<std::pair<DeviceId, std::uint32_t>> held;
};

LateReports& lateReports()
{
    static auto* late = new LateReports();
    return *late;
}

// The mode is captured by value: listeners get the mode as it was when reported, even if the
// encoder has moved on before the task runs. The report is dropped if the device is gone by then.
void postEncoderMode(DeviceId id, std::uint32_t mode)
{
    notifier().post([id, mode] {
        com::Ref<IPortavio> object;
        {
            std::lock_guard<std::mutex> lock(sim().mutex);
            auto it = sim().devices.find(id);
            if (it == sim().devices.end())
                return;
            object = it->second.object;
        }
        // The announced set may be read without a lock because this runs on the notifier thread.
        // The test keeps a mode change from reaching a listener before the arrival of its device.
        for (auto& l : listenersSnapshot())
            if (l->streaming && l->announced.count(id) && listenerInstalled(l))
                l->streamingCallback->StreamingDeviceModeChanged(object.get(), mode);
    });
}

// Hands the reports kept back to the notifier, in their order; with drop,
// forgets them instead.
void releaseLateReports(bool drop)
{
    LateReports& late = lateReports();
    // Held while the reports are posted. reportEncoderMode takes the same mutex, so a new report
    // waits until the older ones are queued.
    std::lock_guard<std::mutex> lock(late.mutex);
    late.delayed.clear();
    if (!drop)
        for (const auto& r : late.held)
            postEncoderMode(r.first, r.second);
    late.held.clear();
}

} // namespace

void reportEncoderMode(DeviceId id, std::uint32_t mode)
{
    // Posted under the lock, so that no report overtakes those kept back.
    LateReports& late = lateReports();
    std::lock_guard<std::mutex> lock(late.mutex);
    if (late.delayed.count(id))
        late.held.emplace_back(id, mode);
    else
        postEncoderMode(id, mode);
}

void replugLater(DeviceId id)
{
    // The configuration is copied first because unplug erases the entry. The card comes back under
    // a new id, and listeners see a removal followed by an arrival.
    notifier().post([id] {
        CardConfig config;
        {
            std::lock_guard<std::mutex> lock(sim().mutex);
            auto it = sim().devices.find(id);
            if (it == sim().devices.end())
                return;
            config = it->second.cardConfig;
        }
        sim::unplug(id);
        sim::plugCard(config);
    });
}

} // namespace portavio::sim::detail

namespace portavio::sim {
using namespace detail;

namespace {

// The configurations a control command unplugged, so that "plug" brings the
// same device back.
struct Unplugged {
    std::mutex mutex;
    // Used as stacks: the device unplugged last by a command is the first to come back. Devices
    // removed by calling unplug() directly are not recorded here.
    std::vector<CardConfig> cards;
    std::vector<EncoderConfig> encoders;
};

Unplugged& unpluggedDevices()
{
    static auto* u = new Unplugged();
    return *u;
}

// Commands of devices outside this layer, by their line.
struct ExtraCommands {
    std::mutex mutex;
    std::map<std::string, std::function<bool()>> actions;
};

ExtraCommands& extraCommands()
{
    static auto* c = new ExtraCommands();
    return *c;
}

} // namespace

void addControlCommand(const std::string& line, std::function<bool()> action)
{
    ExtraCommands& c = extraCommands();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A line registered twice keeps the later action.
    c.actions[line] = std::move(action);
}

// True means the command was carried out. False stands for an unknown line, a number that cannot
// be used, or no plugged device of the kind asked for. Registered extra commands come first, so
// one with the same line replaces a built-in command.
bool runControlCommand(const std::string& line)
{
    std::function<bool()> extra;
    {
        // The action is copied under the lock and run after it, so it may itself call
        // addControlCommand.
        ExtraCommands& c = extraCommands();
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.actions.find(line);
        if (it != c.actions.end())
            extra = it->second;
    }
    if (extra)
        return extra();
    // The first plugged device of a kind, with its configuration; -1 when none.
    auto firstDevice = [](bool wantEncoder, EncoderConfig* config = nullptr) {
        // First means the lowest id. The configuration is written just when a device is found.
        std::lock_guard<std::mutex> lock(sim().mutex);
        for (auto& d : sim().devices)
            if (d.second.encoder == wantEncoder) {
                if (config)
                    *config = d.second.encoderConfig;
                return d.first;
            }
        return DeviceId(-1);
    };
    // "lose format card|encoder": the input signal goes away (a card then
    // hands over pictures flagged as having no input source; an encoder
    // reports that it no longer knows its input's mode and, when it was
    // encoding, stops by itself and goes idle); "regain format card|encoder"
    // brings it back as it was plugged in.
    const bool lose = line == "lose format card" || line == "lose format encoder";
    if (lose || line == "regain format card" || line == "regain format encoder") {
        // Compares the last seven characters, the length of "encoder"; "lose format card" ends in
        // "at card" and so selects the card.
        const bool wantEncoder = line.compare(line.size() - 7, 7, "encoder") == 0;
        EncoderConfig config;
        const DeviceId id = firstDevice(wantEncoder, &config);
        if (id < 0)
            return false;
        if (!wantEncoder)
            setSignalPresent(id, !lose);
        else
            setEncoderInputMode(id, lose ? std::uint32_t(qmxStreamingVideoInputUnknown) : config.inputMode);
        // An encoder that is not encoding keeps its mode. Regaining the signal restores the input
        // mode but does not start encoding again.
        if (wantEncoder && lose && encoderStats(id).mode == qmxStreamingDeviceEncoding)
            setEncoderMode(id, qmxStreamingDeviceIdle);
        return true;
    }
    // "card signal Hp25": the first card's input signal changes to that
    // display mode (the card reports it, as a card with format detection does).
    if (line.rfind("card signal ", 0) == 0 && line.size() == 16) {
        const DeviceId id = firstDevice(false);
        if (id < 0)
            return false;
        // The prefix has 12 characters and the code 4, which makes the 16 tested above.
        // string::copy writes no terminator, so the fifth byte, zeroed here, ends the text: "card
        // signal Hp25" gives "Hp25".
        char code[5] = {};
        line.copy(code, 4, 12);
        changeSignal(id, com::fourcc(code));
        return true;
    }
    // "mute card", "unmute card": the first card's frames come without their
    // audio, or with it again.
    if (line == "mute card" || line == "unmute card") {
        const DeviceId id = firstDevice(false);
        if (id < 0)
            return false;
        setAudioPresent(id, line == "unmute card");
        return true;
    }
    // "report card": the first card's counters, on the standard error.
    if (line == "report card") {
        const DeviceId id = firstDevice(false);
        if (id < 0)
            return false;
        const CardStats s = cardStats(id);
        std::fprintf(stderr,
                     "portavio sim: card %d delivered %llu dropped %llu frames; %d alive (%d at most) of %d allocated\n",
                     id, static_cast<unsigned long long>(s.framesDelivered),
                     static_cast<unsigned long long>(s.framesDropped), s.framesAlive, s.mostFramesAlive,
                     s.poolBuffers);
        return true;
    }
    // "stall card <ms>", "stall encoder <ms>": the first such device falls behind.
    const bool stallCardLine = line.compare(0, 11, "stall card ") == 0;
    const bool stall = stallCardLine || line.compare(0, 14, "stall encoder ") == 0;
    if (stall || line == "refuse encoder start") {
        // "refuse encoder start" leaves stallCardLine false, so it picks an encoder just as "stall
        // encoder" does.
        const DeviceId id = firstDevice(!stallCardLine);
        if (id < 0)
            return false;
        if (!stall) {
            failEncoderStarts(id, 1);
            return true;
        }
        const char* number = line.c_str() + (stallCardLine ? 11 : 14);
        char* end = nullptr;
        const long ms = std::strtol(number, &end, 10);
        // Refuses a missing number, trailing characters and values of zero or less: "stall card
        // 250" gives 250 ms, while "stall card 250ms" stops at the "m" and is refused.
        if (end == number || *end != '\0' || ms <= 0)
            return false;
        if (stallCardLine)
            stallCard(id, std::chrono::milliseconds(ms));
        else
            stallEncoder(id, std::chrono::milliseconds(ms));
        return true;
    }
    const bool card = line == "unplug card" || line == "plug card";
    const bool encoder = line == "unplug encoder" || line == "plug encoder";
    if (!card && !encoder)
        return false;
    Unplugged& u = unpluggedDevices();
    if (line.compare(0, 7, "unplug ") == 0) {
        DeviceId id = -1;
        {
            std::lock_guard<std::mutex> lock(sim().mutex);
            for (auto& d : sim().devices)
                if (d.second.encoder == encoder) {
                    id = d.first;
                    std::lock_guard<std::mutex> keep(u.mutex);
                    if (encoder)
                        u.encoders.push_back(d.second.encoderConfig);
                    else
                        u.cards.push_back(d.second.cardConfig);
                    break;
                }
        }
        if (id < 0)
            return false;
        // Called after the block above has released the registry mutex, which unplug locks itself.
        unplug(id);
        return true;
    }
    std::lock_guard<std::mutex> keep(u.mutex);
    if (card) {
        // Without a saved configuration a default card is plugged. The saved one is removed after
        // the call, since plugCard receives a reference to it and makes its own copy.
        plugCard(u.cards.empty() ? CardConfig() : u.cards.back());
        if (!u.cards.empty())
            u.cards.pop_back();
    } else {
        plugEncoder(u.encoders.empty() ? EncoderConfig() : u.encoders.back());
        if (!u.encoders.empty())
            u.encoders.pop_back();
    }
    return true;
}

void install()
{
    {
        // The work below is done once per process. Because the flag stays set, plugging a device
        // after setInstalled(false) does not register the classes again.
        std::lock_guard<std::mutex> lock(sim().mutex);
        if (sim().registered)
            return;
        sim().registered = true;
    }
    registerClasses();
    notifier();
    // A person or a script at the side of a running program plugs and
    // unplugs devices by writing commands into this pipe, one a line.
    const char* control = std::getenv("PORTAVIO_SIM_CONTROL");
    if (control && *control) {
        // Copied because the thread outlives this call and should not depend on the environment's
        // own storage.
        const std::string path = control;
        struct stat st {};
        // A path that already exists is used as it is. A new pipe can be read and written by its
        // owner alone.
        if (stat(path.c_str(), &st) != 0 && mkfifo(path.c_str(), 0600) != 0)
            std::fprintf(stderr, "portavio sim: cannot make the control pipe %s\n", path.c_str());
        std::thread([path] {
            for (;;) {
                // Opening waits for a writer; the pipe ends with each writer.
                std::ifstream in(path);
                // A path that cannot be opened ends the thread, and with it the control by
                // commands.
                if (!in)
                    return;
                std::string line;
                while (std::getline(in, line))
                    if (!line.empty() && !runControlCommand(line))
                        std::fprintf(stderr, "portavio sim: unknown control command \"%s\"\n", line.c_str());
            }
        }).detach();
    }
}

void setInstalled(bool installed)
{
    // Has to come first even when removing: a first install() run later, by plug for instance,
    // would register the classes again.
    install();
    if (installed) {
        registerClasses();
    } else {
        com::unregisterClass(CLSID_PortavioIterator);
        com::unregisterClass(CLSID_PortavioDiscovery);
        com::unregisterClass(CLSID_QMXStreamingDiscovery);
    }
}

void setClassInstalled(REFCLSID clsid, bool installed)
{
    install();
    if (!installed) {
        com::unregisterClass(clsid);
        return;
    }
    // Installing knows these three classes and ignores any other id; removing passes on whatever
    // id it is given.
    if (clsid == CLSID_PortavioIterator)
        com::registerClass(clsid, factoryFor<Iterator, IPortavioIterator>());
    else if (clsid == CLSID_PortavioDiscovery)
        com::registerClass(clsid, factoryFor<CardDiscovery, IPortavioDiscovery>());
    else if (clsid == CLSID_QMXStreamingDiscovery)
        com::registerClass(clsid, factoryFor<StreamingDiscovery, IQMXStreamingDiscovery>());
}

// A negative readResult makes GetInt fail with that code.
void setApiVersion(std::int64_t version, HRESULT readResult)
{
    std::lock_guard<std::mutex> lock(sim().mutex);
    sim().version = version;
    sim().versionResult = readResult;
}

// The mode is kept as two flags, manual here and the virtual clock elsewhere. Both are set on each
// change, so leaving one mode clears its flag; both off means FreeRunning.
void setClockMode(ClockMode mode)
{
    sim().manual.store(mode == ClockMode::Manual, std::memory_order_release);
    setVirtualClock(mode == ClockMode::Virtual);
}

ClockMode clockMode()
{
    if (manualClock())
        return ClockMode::Manual;
    return virtualClock() ? ClockMode::Virtual : ClockMode::FreeRunning;
}

DeviceId plugCard(const CardConfig& config)
{
    DeviceEntry e;
    e.cardConfig = config;
    e.streamingSide = config.announcedAsStreaming;
    return plug(std::move(e));
}

DeviceId plugEncoder(const EncoderConfig& config)
{
    DeviceEntry e;
    e.encoder = true;
    // Encoders are thus reported by the streaming discovery, and neither by the card discovery nor
    // by the iterator.
    e.streamingSide = true;
    e.encoderConfig = config;
    return plug(std::move(e));
}

void unplug(DeviceId id)
{
    // The entry is moved out and erased under the lock, then the cores are told without it. From
    // that point findCard and findEncoder return null for this id, and a second unplug of it does
    // nothing.
    DeviceEntry entry;
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        auto it = sim().devices.find(id);
        if (it == sim().devices.end())
            return;
        entry = std::move(it->second);
        sim().devices.erase(it);
    }
    if (entry.card)
        cardUnplugged(entry.card);
    if (entry.enc)
        encoderUnplugged(entry.enc);
    // The task holds its own reference, so the object is still there when the listeners hear of
    // its removal.
    com::Ref<IPortavio> object = entry.object;
    notifier().post([id, object] {
        for (auto& l : listenersSnapshot())
            announceRemoval(l, id, object);
    });
}

std::vector<DeviceId> pluggedDevices()
{
    std::vector<DeviceId> ids;
    std::lock_guard<std::mutex> lock(sim().mutex);
    for (auto& d : sim().devices)
        ids.push_back(d.first);
    return ids;
}

void advanceFrames(DeviceId id, int n)
{
    if (auto c = findCard(id))
        advanceCard(c, n);
    else if (auto e = findEncoder(id))
        advanceEncoder(e, n);
}

void delayEncoderModeReports(DeviceId id)
{
    LateReports& late = lateReports();
    std::lock_guard<std::mutex> lock(late.mutex);
    late.delayed.insert(id);
}

// The reports held back are queued before the wait, so that it covers them too. This also ends the
// delay for all devices.
void waitIdle()
{
    releaseLateReports(false);
    waitAllIdle();
}

// Brings devices, version, clock mode and class registration back to their starting state.
// Installed listeners, added control commands and the id counter stay as they are.
void reset()
{
    install();
    holdCodingAhead(false);
    releaseLateReports(true);
    waitAllIdle();
    // Walks a copy of the ids, because unplug erases from the map.
    for (DeviceId id : pluggedDevices())
        unplug(id);
    // Waits once more, as the unplugging above has queued removal reports.
    waitAllIdle();
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        sim().version = 0x0A050000;
        sim().versionResult = S_OK;
    }
    setClockMode(ClockMode::FreeRunning);
    // Needed because install() returns early after its first run and would not restore classes
    // taken out by setInstalled or setClassInstalled.
    registerClasses();
    waitAllIdle();
}

} // namespace portavio::sim
