// Inner workings of the simulated switcher: a device is a tree of nodes, each
// with a typed property store; one thread per device delivers notifications
// and, in free-running mode, runs the frame clock. COM objects handed to the
// program are per-connection proxies onto nodes.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "extras.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qmxsim {

using Code = std::uint32_t;

enum class NodeKind {
    Switcher,
    MixEffect,
    Transition,
    TransMix,
    TransDip,
    TransWipe,
    TransStinger,
    TransDVE,
    Key,
    KeyLuma,
    KeyChroma,
    KeyPattern,
    KeyDVE,
    KeyFly,
    KeyFrame,
    DownstreamKey,
    Input,
    Aux,
    Color,
    SuperSource,
    Box,
    MultiView,
    ProductId,
    StartupState,
    MediaPool,
    Stills,
    Clip,
    MediaPlayer,
    AudioMixer,
    AudioInput,
    AudioMonitor,
    CameraControl,
    MacroPool,
    MacroControl,
};

struct PropSpec {
    Value::Kind kind = Value::Int;
    bool flag = false;
    bool writable = true;
    double min = -1e12;
    double max = 1e12;
    const std::vector<std::uint32_t>* allowed = nullptr; // enumeration codes
    bool isInput = false;                                // value is an input id
    std::uint32_t inputMask = 0;                         // 'avlb' bits the input must carry
    std::size_t maxBytes = 0;                            // strings: UTF-8 byte limit
    bool ascii = false;
    bool silence = false;                                // floats: -infinity accepted (audio gains)
};

struct Prop {
    PropSpec rule;
    Value value;
};

// Running work of the frame clock on a node.
struct Run {
    bool active = false;
    bool autoMode = false;
    bool finishPending = false;
    bool direction = false; // FTB: to black; DSK: to on air
    int rate = 0;
    int frame = 0;
    std::uint32_t style = 0;
    std::uint32_t selection = 0;
    std::uint32_t target = 0;
    double from[5] = {};
    double to[5] = {};
};

struct Node {
    NodeKind kind;
    std::string path;
    Node* parent = nullptr;
    int index = 0;
    std::map<Code, Prop> props;
    std::vector<std::pair<IID, Node*>> facets;          // interface queries answered by other nodes
    std::map<std::string, std::vector<Node*>> lists;    // iterated children
    Run run;

    Prop* prop(Code c)
    {
        auto it = props.find(c);
        return it == props.end() ? nullptr : &it->second;
    }
    std::int64_t i(Code c) { return props.at(c).value.i; }
    double d(Code c) { return props.at(c).value.d; }
    void define(Code c, const Value& v, const PropSpec& s) { props[c] = Prop{s, v}; }
    Node* facet(REFIID iid)
    {
        for (auto& f : facets)
            if (f.first == iid)
                return f.second;
        return nullptr;
    }
};

struct ModelSpec {
    std::uint32_t productCode = 0;
    std::string productName;
    int meBlocks = 1;
    int keysPerBlock = 4;
    int downstreamKeys = 2;
    int externalInputs = 8;
    int auxOutputs = 1;
    int colorGenerators = 2;
    int mediaPlayers = 2;
    bool superSource = false;
    int superSourceBoxes = 4;
    int multiViews = 1;
    bool multiViewRoutable = true;
    bool stinger = true;
    bool dveTransition = true;
    bool dveKey = true;
    bool flyKey = true;
    bool ultraHD = false; // 4K modes and down-converted HD instead of SD down-conversion
    std::uint32_t videoMode = qmxVideoMode1080i50;
    std::vector<std::uint32_t> videoModes;           // empty: every mode of the model's class
    std::map<int, std::pair<std::string, std::string>> inputNames; // external input number -> short, long
    int stills = 20;
    int clips = 2;
    int clipFrameTotal = 300;     // frames shared by the clips
    int filledClipFrames = 0;     // > 0: every still and clip holds content from the start, each clip
                                  // this many frames and two seconds of audio
    int cameras = -1;             // -1: one per external input
    bool cameraValuesKnown = true; // false: cameras report nothing until written
    int macros = 100;
    std::vector<std::uint32_t> externalAudio = {64, 256}; // connector of each external audio input
    int monitorOutputs = 1;
};

ModelSpec presetModel(std::uint32_t productCode, bool* known = nullptr);

class Session;
class ProxyBase;

struct QueueItem {
    ProxyBase* proxy = nullptr; // one reference held
    IUnknown* sink = nullptr;   // one reference held
    Code code = 0;
    std::uint32_t arg = 0;
    bool force = false; // delivered even after the connection ended ('sedi')
    bool direct = false; // sink is not a registered callback (a lock grant)
    IUnknown* object = nullptr;  // carried object (frame, audio or transfer), one reference held
    IUnknown* object2 = nullptr; // second carried object, one reference held
    std::int32_t index = 0;
    double levels[4] = {};
};

class Device : public std::enable_shared_from_this<Device> {
public:
    Device(std::string name, const ModelSpec& model);
    ~Device();
    void start();
    void shutdown();

    const std::string& name() const { return m_name; }
    const ModelSpec& model() const { return m_spec; }

    // All state below is guarded by mu.
    std::mutex mu;
    Node* root = nullptr;
    Node* find(const std::string& path);
    Node* inputById(QMXSwitcherInputId id);
    std::vector<Node*>& list(const std::string& name) { return root->lists[name]; }

    std::uint32_t videoMode = 0;
    std::uint32_t sdMethod = qmxDownConversionMethodLetterbox;
    std::map<std::uint32_t, std::uint32_t> multiViewMode;
    std::map<std::uint32_t, std::uint32_t> downConvertedHDMode;
    bool supportsVideoMode(std::uint32_t mode) const;
    bool supportsMultiViewMode(std::uint32_t core, std::uint32_t mode) const;
    bool supportsDownConvertedHDMode(std::uint32_t core, std::uint32_t mode) const;
    bool hasDownConvertedHD(std::uint32_t core) const;
    HRESULT setVideoModeLocked(std::uint32_t mode);
    HRESULT setMultiViewModeLocked(std::uint32_t core, std::uint32_t mode);
    HRESULT setDownConvertedHDModeLocked(std::uint32_t core, std::uint32_t mode);
    HRESULT setSDMethodLocked(std::uint32_t method);

    // Property access with the switcher's rules (under mu).
    HRESULT read(Node* n, Code c, Value& out, Value::Kind kind, bool wantFlag = false);
    HRESULT write(Node* n, Code c, const Value& v);
    HRESULT cut(Node* me);
    HRESULT autoTransition(Node* me);
    HRESULT fadeToBlack(Node* me);
    HRESULT dskAuto(Node* dsk);
    HRESULT resetMask(Node* n);
    HRESULT resetCrop(Node* box);
    HRESULT flyStore(Node* fly, std::uint32_t kf, bool store);
    HRESULT flyRunTo(Node* fly, std::uint32_t kf);
    HRESULT flyReset(Node* fly, int what); // 0 rotation, 1 DVE, 2 DVE full
    Node* keyFrameNode(Node* fly, std::uint32_t kf);
    // Test control: every writable value of the objects under the path
    // prefix takes a random value the switcher accepts.
    int randomize(std::uint32_t seed, const std::string& prefix);

    // Queues the notification to every sink of every proxy on the node.
    void notify(Node* n, Code c, std::uint32_t arg = 0);
    // The same with a payload (objects are referenced per delivery); only
    // the given connection's sinks when one is named.
    void notifyItem(Node* n, const QueueItem& proto, Session* only = nullptr);
    // Queues a call to a sink that is not a registered callback (lock grants).
    void queueDirect(ProxyBase* proxy, IUnknown* sink, const QueueItem& proto);
    // Releases the object outside the lock, on the delivery thread.
    void releaseLater(IUnknown* object);
    // Releases what waits for release now (caller's thread, outside the lock).
    void flushReleases() { releaseLate(); }

    // Media pool, media players, audio, camera control and macros.
    std::unique_ptr<MediaState> media;
    std::unique_ptr<AudioState> audio;
    std::unique_ptr<CameraState> camera;
    std::unique_ptr<MacroState> macros;
    void buildMedia();
    void buildAudio();
    void buildCamera();
    void buildMacros();
    void tickMedia();
    void tickAudio();
    void tickCamera();
    void tickMacros();
    // A connection ends: its locks, requests, transfers and level switch go.
    void dropSessionLocked(Session* s);
    void dropMacroTransfers(Session* s);
    void videoModeChangedLocked();
    void recomputeMixedIn();
    // Appends an operation record to the macro being recorded (if any).
    void recordMacroOp(std::uint16_t opId, const std::vector<std::uint8_t>& fields);
    // Stores and notifies when the value changed.
    void set(Node* n, Code c, const Value& v) { setLocked(n, c, v); }
    Node* addNode(NodeKind kind, const std::string& path, Node* parent, int index) { return add(kind, path, parent, index); }
    std::uint32_t frameWidth() const;
    std::uint32_t frameHeight() const;

    // Sessions (connections).
    std::shared_ptr<Session> connect();
    void disconnectLocked(std::vector<IUnknown*>& releaseLater);
    void disconnect();
    std::vector<Session*> sessions;
    std::int64_t disconnectAtFrame = -1;
    bool answering = true; // false: connection attempts get no response (cable pulled)

    // Clock and delivery.
    void tickLocked();
    bool advance(int frames); // manual mode, caller's thread
    void waitIdle();
    bool onOwnThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    void wake() { m_cv.notify_all(); }
    std::deque<QueueItem> queue;
    std::int64_t frameCount = 0;

private:
    void threadMain();
    void build();
    Node* add(NodeKind kind, const std::string& path, Node* parent, int index);
    void recomputeTallies();
    void recomputeDveUse();
    void recomputeAtKeyFrames(Node* fly);
    void setLocked(Node* n, Code c, const Value& v); // store and notify when changed
    std::uint32_t styleRate(Node* me, std::uint32_t style);
    void refreshFramesRemaining(Node* me);
    void startTransition(Node* me, bool autoMode);
    void finishTransition(Node* me);
    double framePeriodSeconds() const;

    void releaseLate();
    std::string m_name;
    ModelSpec m_spec;
    std::vector<std::unique_ptr<std::vector<std::uint32_t>>> m_owned;
    std::vector<IUnknown*> m_lateRelease; // sinks to release outside the lock
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::map<std::string, Node*> m_byPath;
    std::condition_variable m_cv;
    std::condition_variable m_idle;
    bool m_delivering = false;
    bool m_stop = false;
    bool m_started = false;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

class Session {
public:
    explicit Session(std::shared_ptr<Device> d) : device(std::move(d)) {}
    ~Session();
    std::shared_ptr<Device> device;
    std::atomic<bool> connected{true};
    std::unordered_map<Node*, ProxyBase*> proxies; // guarded by device->mu
};

// Shared by every COM object bound to a node.
class ProxyBase {
public:
    ProxyBase(std::shared_ptr<Session> s, Node* n) : session(std::move(s)), node(n) {}
    virtual ~ProxyBase();
    virtual IUnknown* unknown() = 0;
    virtual void invoke(IUnknown* sink, Code code, std::uint32_t arg) = 0;
    virtual void invokeItem(const QueueItem& item) { invoke(item.sink, item.code, item.arg); }

    ULONG addRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG release() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    bool tryAddRef();

    Device& dev() { return *session->device; }
    HRESULT addSink(const char* method, IUnknown* sink);
    HRESULT removeSink(const char* method, IUnknown* sink);
    bool hasSink(IUnknown* sink) const; // under device mu
    HRESULT queryFacet(REFIID iid, void** out);

    std::shared_ptr<Session> session;
    Node* node;
    std::vector<IUnknown*> sinks; // guarded by device mu

private:
    std::atomic<ULONG> m_refs{1};
};

// Proxies of the media, audio, camera and macro objects.
ProxyBase* makeExtraProxy(const std::shared_ptr<Session>& s, Node* n);

// Gives the session's proxy for a node (creating it), with a new reference.
IUnknown* proxyFor(const std::shared_ptr<Session>& s, Node* n); // under device mu
// The same, asked for a specific interface.
HRESULT proxyQuery(const std::shared_ptr<Session>& s, Node* n, REFIID iid, void** out); // under device mu

// ---- calls: log, faults and the connection check.
// Made before any lock of the call is taken, so that its end (which tells
// the call observer) comes after they are released.
struct CallGuard {
    CallGuard(ProxyBase& p, const char* method, Code code, bool getter, std::string argument = {});
    CallGuard(const std::string& path, const std::shared_ptr<Session>& s, const char* method, Code code,
              bool getter, std::string argument = {});
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    bool stop = false;     // return result() without doing anything
    HRESULT injected = S_OK;
    HRESULT result() const { return m_early; }
    HRESULT done(HRESULT hr);

private:
    void init(const std::string& path, Session* s, bool getter);
    HRESULT m_early = S_OK;
    std::size_t m_logIndex = 0;
    bool m_logged = false;
    CallRecord m_record; // what the observer is told, once logged
    const char* m_method;
    Code m_code;
    std::string m_argument;
};

// World-wide switches the devices consult.
bool clockIsManual();
bool interfaceRefused(const std::string& path, REFIID iid);
std::string codeText(Code c);

} // namespace qmxsim
