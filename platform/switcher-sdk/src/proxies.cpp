// The COM objects handed to the program: one proxy per node and connection.
#include "proxyimpl.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qmxsim {


// ------------------------------------------------------------------ ProxyBase

ProxyBase::~ProxyBase()
{
    // Sinks are moved here under the lock and released after it. The last Release on a sink may
    // run the program's own code, which could call back into a proxy and block on the
    // non-recursive device mutex.
    std::vector<IUnknown*> release;
    {
        // The proxy map and the sink list are both guarded by the device mutex. Until this lock is
        // taken, another thread inside proxyFor can still find this object in the map with its
        // count at zero.
        std::lock_guard<std::mutex> lock(session->device->mu);
        auto it = session->proxies.find(node);
        // The entry may no longer be ours. If proxyFor met this proxy after its count reached
        // zero, it has already stored a replacement under the same node, and erasing by node alone
        // would drop that live proxy from the map.
        if (it != session->proxies.end() && it->second == this)
            session->proxies.erase(it);
        // The swap empties the member list without copying, and the local list takes over the one
        // reference that addSink took for each sink.
        release.swap(sinks);
    }
    for (IUnknown* s : release)
        s->Release();
}

// Takes a reference only while at least one is still held. The map stores raw pointers without a
// reference, so a proxy found there may already be on its way to destruction, and a plain
// increment from 0 to 1 would revive it.
bool ProxyBase::tryAddRef()
{
    ULONG n = m_refs.load(std::memory_order_relaxed);
    // A failed exchange reloads n with the current count, so the zero test is repeated on fresh
    // data. With n at 2, a concurrent release makes the exchange fail, n becomes 1, and the next
    // round tries 1 to 2.
    while (n != 0)
        if (m_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
            return true;
    // Zero means the last reference is gone and destruction has begun; proxyFor reacts by building
    // a new proxy.
    return false;
}

// Compares by pointer identity and takes no lock itself, so the caller must hold the device mutex,
// as addSink does.
bool ProxyBase::hasSink(IUnknown* sink) const
{
    return std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
}

// Registers a callback and keeps one reference to it until removeSink or the destructor. A sink is
// listed at most once: adding it again returns S_FALSE and takes no second reference, so a single
// removeSink is enough afterwards.
HRESULT ProxyBase::addSink(const char* method, IUnknown* sink)
{
    // The guard is built before the lock and so destroyed after it. If it says stop, its own
    // result is returned and the sink list is left untouched.
    CallGuard g(*this, method, 0, false);
    if (g.stop)
        return g.result();
    if (!sink)
        return g.done(E_POINTER);
    {
        std::lock_guard<std::mutex> lock(dev().mu);
        // The duplicate test and the insertion share one lock, otherwise two threads adding the
        // same sink could both pass the test. Note that done is called with the mutex held here
        // and in other methods, so it must not take that mutex.
        if (hasSink(sink))
            return g.done(S_FALSE);
        // The reference is taken before the pointer becomes visible in the list, so a reader
        // holding the mutex finds only sinks that are kept alive.
        sink->AddRef();
        sinks.push_back(sink);
    }
    return g.done(S_OK);
}

// Takes a sink off the list and gives back the reference addSink took. A sink that is not listed,
// including null, which addSink refuses to store, gives E_INVALIDARG.
HRESULT ProxyBase::removeSink(const char* method, IUnknown* sink)
{
    CallGuard g(*this, method, 0, false);
    if (g.stop)
        return g.result();
    // Carries the outcome out of the locked block, so that Release can run after the mutex is
    // free; a final Release may execute the sink's destructor and whatever that calls.
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(dev().mu);
        auto it = std::find(sinks.begin(), sinks.end(), sink);
        if (it != sinks.end()) {
            sinks.erase(it);
            found = true;
        }
    }
    // Never waits for a notification in flight: the delivery holds its own reference.
    if (found)
        sink->Release();
    return g.done(found ? S_OK : E_INVALIDARG);
}

// Resolves an interface that lives on a related node. The facet lookup comes first, so an unknown
// interface yields E_NOINTERFACE even on a dropped connection, while a known one yields
// QMXSWITCHER_E_DISCONNECTED.
HRESULT ProxyBase::queryFacet(REFIID iid, void** out)
{
    std::lock_guard<std::mutex> lock(dev().mu);
    Node* f = node->facet(iid);
    if (!f)
        return E_NOINTERFACE;
    if (!session->connected.load())
        return QMXSWITCHER_E_DISCONNECTED;
    // Runs with the mutex still held, because proxyFor reads and changes the session's proxy map
    // without locking it.
    return proxyQuery(session, f, iid, out);
}

// ------------------------------------------------------------------ switcher

class SwitcherProxy : public CallbackProxy<IQMXSwitcher, IQMXSwitcherCallback> {
public:
    using CallbackProxy::CallbackProxy;
    // The string is allocated for the caller, who must free it. The model is read without the
    // device mutex, unlike the settings further down, so this depends on the model staying
    // unchanged while proxies exist.
    HRESULT GetProductName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        CallGuard g(*this, "GetProductName", 0, true);
        if (g.stop)
            return g.result();
        *name = com::allocBstrUtf8(dev().model().productName);
        // An injected S_FALSE does not stop the call: the value is still delivered and only the
        // success code changes. A failed allocation takes priority over it and reports
        // E_OUTOFMEMORY.
        return g.done(*name ? (g.injected == S_FALSE ? S_FALSE : S_OK) : E_OUTOFMEMORY);
    }
    HRESULT GetVideoMode(QMXSwitcherVideoMode* mode) override
    {
        // The lambda only copies the field into m; videoGet supplies the null check, call guard,
        // lock and conversion to the enum type.
        return videoGet("GetVideoMode", mode, [](Device& d, std::uint32_t& m) {
            m = d.videoMode;
            return S_OK;
        });
    }
    HRESULT SetVideoMode(QMXSwitcherVideoMode mode) override
    {
        // The last argument is the mode as text for the call record, and the 0 before it stands
        // where other calls pass a property code or mode.
        return action("SetVideoMode", [&](Device& d) { return d.setVideoModeLocked(mode); }, 0, argText(mode));
    }
    HRESULT DoesSupportVideoMode(QMXSwitcherVideoMode mode, BOOL* supported) override
    {
        return support("DoesSupportVideoMode", supported, [&](Device& d) { return d.supportsVideoMode(mode); });
    }
    HRESULT GetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod* method) override
    {
        return videoGet("GetMethodForDownConvertedSD", method, [](Device& d, std::uint32_t& m) -> HRESULT {
            // Models flagged ultraHD have no such setting here. As videoGet writes the output only
            // on success, the caller's variable keeps its old value.
            if (d.model().ultraHD)
                return E_NOTIMPL;
            m = d.sdMethod;
            return S_OK;
        });
    }
    HRESULT SetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod method) override
    {
        return action("SetMethodForDownConvertedSD", [&](Device& d) { return d.setSDMethodLocked(method); }, 0,
                      argText(method));
    }
    HRESULT GetDownConvertedHDVideoMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode* mode) override
    {
        return videoGet("GetDownConvertedHDVideoMode", mode, [&](Device& d, std::uint32_t& m) -> HRESULT {
            // The check must come before the lookup by core, so a core mode without a
            // down-converted HD setting is refused rather than used as an index.
            if (!d.hasDownConvertedHD(core))
                return E_NOTIMPL;
            m = d.downConvertedHDMode[core];
            return S_OK;
        });
    }
    HRESULT SetDownConvertedHDVideoMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode) override
    {
        return action("SetDownConvertedHDVideoMode",
                      [&](Device& d) { return d.setDownConvertedHDModeLocked(core, mode); }, 0,
                      argText(core) + " " + argText(mode));
    }
    HRESULT DoesSupportDownConvertedHDVideoMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode,
                                                BOOL* supported) override
    {
        return support("DoesSupportDownConvertedHDVideoMode", supported,
                       [&](Device& d) { return d.supportsDownConvertedHDMode(core, mode); });
    }
    HRESULT GetMultiViewVideoMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode* mode) override
    {
        return videoGet("GetMultiViewVideoMode", mode, [&](Device& d, std::uint32_t& m) -> HRESULT {
            // Uses find rather than the subscript operator, which would insert an entry for an
            // unknown core mode and turn a read into a change of device state.
            auto it = d.multiViewMode.find(core);
            if (it == d.multiViewMode.end())
                return E_INVALIDARG;
            m = it->second;
            return S_OK;
        });
    }
    HRESULT SetMultiViewVideoMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode) override
    {
        return action("SetMultiViewVideoMode", [&](Device& d) { return d.setMultiViewModeLocked(core, mode); }, 0,
                      argText(core) + " " + argText(mode));
    }
    HRESULT DoesSupportMultiViewVideoMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode,
                                          BOOL* supported) override
    {
        return support("DoesSupportMultiViewVideoMode", supported,
                       [&](Device& d) { return d.supportsMultiViewMode(core, mode); });
    }
    // Picks the iterator by requested interface id and passes the name of the child group it
    // walks. The output is cleared before the guard runs, so a stopped call or an unknown id
    // leaves null instead of a stale pointer.
    HRESULT CreateIterator(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateIterator", 0, false);
        if (g.stop)
            return g.result();
        // The output is an untyped pointer, so the compiler cannot check the pairing. The iterator
        // type in each branch must match the id tested above it, or the caller would call through
        // the wrong interface.
        if (iid == IID_IQMXSwitcherMixEffectBlockIterator)
            return g.done(makeIterator<IQMXSwitcherMixEffectBlockIterator, IQMXSwitcherMixEffectBlock>(session, node, "me", out));
        if (iid == IID_IQMXSwitcherInputIterator)
            return g.done(makeIterator<IQMXSwitcherInputIterator, IQMXSwitcherInput>(session, node, "input", out));
        if (iid == IID_IQMXSwitcherDownstreamKeyIterator)
            return g.done(makeIterator<IQMXSwitcherDownstreamKeyIterator, IQMXSwitcherDownstreamKey>(session, node, "dsk", out));
        if (iid == IID_IQMXSwitcherMultiViewIterator)
            return g.done(makeIterator<IQMXSwitcherMultiViewIterator, IQMXSwitcherMultiView>(session, node, "multiview", out));
        if (iid == IID_IQMXSwitcherMediaPlayerIterator)
            return g.done(
                makeIterator<IQMXSwitcherMediaPlayerIterator, IQMXSwitcherMediaPlayer>(session, node, "mediaplayer", out));
        return g.done(E_NOINTERFACE);
    }

private:
    // Shared path for the video getters. A null output is refused before the guard is built; after
    // that f runs under the device mutex, and its HRESULT decides whether the caller's variable is
    // written.
    template <class E, class F> HRESULT videoGet(const char* method, E* out, F&& f)
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, method, 0, true);
        if (g.stop)
            return g.result();
        // The value goes through this local, so a refusal from f leaves the output untouched and
        // the enum conversion is written once, for whichever enum E is.
        std::uint32_t m = 0;
        HRESULT hr;
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            hr = f(dev(), m);
        }
        // A failure from f is kept as it is; the injected S_FALSE replaces only a success.
        if (hr >= 0) {
            *out = static_cast<E>(m);
            if (g.injected == S_FALSE)
                hr = S_FALSE;
        }
        return g.done(hr);
    }
    // Shared path for the support queries. An unsupported mode is an answer, not an error: the
    // call succeeds and writes 0. The lambda's result is reduced to exactly 1 or 0 for the BOOL.
    template <class F> HRESULT support(const char* method, BOOL* out, F&& f)
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, method, 0, true);
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        *out = f(dev()) ? 1 : 0;
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
};

// Built on ProxyImpl rather than CallbackProxy, as there is no callback interface to pair with it.
// The code comes from the device model and is read without the device mutex.
class ProductIdProxy : public ProxyImpl<IQMXSwitcherProductId> {
public:
    using ProxyImpl::ProxyImpl;
    HRESULT GetProductId(std::uint32_t* code) override
    {
        if (!code)
            return E_POINTER;
        CallGuard g(*this, "GetProductId", 0, true);
        if (g.stop)
            return g.result();
        *code = dev().model().productCode;
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
};

// Save and Clear differ only in the number handed to store, 1 or 0, so both accept the same modes
// and fail in the same way.
class StartupStateProxy : public ProxyImpl<IQMXSwitcherStartupState> {
public:
    using ProxyImpl::ProxyImpl;
    HRESULT Save(QMXSwitcherStartupStateMode mode) override { return store("Save", mode, 1); }
    HRESULT Clear(QMXSwitcherStartupStateMode mode) override { return store("Clear", mode, 0); }

private:
    HRESULT store(const char* method, std::uint32_t mode, int saved)
    {
        return action(method, [&](Device&) -> HRESULT {
            // Only the switcher-state mode is accepted; any other value returns E_INVALIDARG
            // before the node is touched.
            if (mode != qmxStartupStateSwitcherState)
                return E_INVALIDARG;
            // The property is set directly on the node instead of through the device's write.
            // Because at throws for a missing key, the node must have been built with this
            // property.
            node->props.at(C("srss")).value = Value::ofInt(saved);
            return S_OK;
        }, mode);
    }
};

// ------------------------------------------------------------------ mix-effect block

class MixEffectProxy : public CallbackProxy<IQMXSwitcherMixEffectBlock, IQMXSwitcherMixEffectBlockCallback> {
public:
    using CallbackProxy::CallbackProxy;
    // BOOL is an ordinary integer type, so the pointer type alone does not mark a flag read. The
    // flag getters therefore pass an extra true, here and in InputProxy and MultiViewProxy.
    HRESULT GetFlag(QMXSwitcherMixEffectBlockPropertyId p, BOOL* v) override { return getValue("GetFlag", p, v, true); }
    HRESULT GetInt(QMXSwitcherMixEffectBlockPropertyId p, std::int64_t* v) override { return getValue("GetInt", p, v); }
    HRESULT GetFloat(QMXSwitcherMixEffectBlockPropertyId p, double* v) override { return getValue("GetFloat", p, v); }
    HRESULT SetFlag(QMXSwitcherMixEffectBlockPropertyId p, BOOL v) override { return setValue("SetFlag", p, v); }
    HRESULT SetInt(QMXSwitcherMixEffectBlockPropertyId p, std::int64_t v) override { return setValue("SetInt", p, v); }
    HRESULT SetFloat(QMXSwitcherMixEffectBlockPropertyId p, double v) override { return setValue("SetFloat", p, v); }
    // Cut, auto transition and fade to black hand the device this proxy's node, so each acts on
    // the one mix-effect block the proxy stands for.
    HRESULT PerformCut() override { return action("PerformCut", [&](Device& d) { return d.cut(node); }); }
    HRESULT PerformAutoTransition() override
    {
        return action("PerformAutoTransition", [&](Device& d) { return d.autoTransition(node); });
    }
    HRESULT PerformFadeToBlack() override
    {
        return action("PerformFadeToBlack", [&](Device& d) { return d.fadeToBlack(node); });
    }
    HRESULT CreateIterator(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateIterator", 0, false);
        if (g.stop)
            return g.result();
        // Keys are the only children that can be walked from a mix-effect block; any other id ends
        // in E_NOINTERFACE with the output left null.
        if (iid == IID_IQMXSwitcherKeyIterator)
            return g.done(makeIterator<IQMXSwitcherKeyIterator, IQMXSwitcherKey>(session, node, "key", out));
        return g.done(E_NOINTERFACE);
    }
};

// Style and selection each exist twice, under separate property codes: the current value and the
// one for the next transition. Only the next values have setters, so writing one does not write
// the current property.
class TransitionProxy
    : public CallbackProxy<IQMXSwitcherTransitionParameters, IQMXSwitcherTransitionParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    HRESULT GetTransitionStyle(QMXSwitcherTransitionStyle* v) override { return getValue("GetTransitionStyle", C("styC"), v); }
    HRESULT GetNextTransitionStyle(QMXSwitcherTransitionStyle* v) override
    {
        return getValue("GetNextTransitionStyle", C("nstC"), v);
    }
    HRESULT SetNextTransitionStyle(QMXSwitcherTransitionStyle v) override
    {
        return setValue("SetNextTransitionStyle", C("nstC"), v);
    }
    HRESULT GetTransitionSelection(QMXSwitcherTransitionSelection* v) override
    {
        return getValue("GetTransitionSelection", C("sltC"), v);
    }
    HRESULT GetNextTransitionSelection(QMXSwitcherTransitionSelection* v) override
    {
        return getValue("GetNextTransitionSelection", C("nslC"), v);
    }
    HRESULT SetNextTransitionSelection(QMXSwitcherTransitionSelection v) override
    {
        return setValue("SetNextTransitionSelection", C("nslC"), v);
    }
};

// The property list macro is expanded with IMPL_PROPERTY to produce the accessors. proxyFor
// instantiates the class, so the list has to cover each pure virtual method of the interface that
// the base does not implement.
class TransMixProxy : public CallbackProxy<IQMXSwitcherTransitionMixParameters, IQMXSwitcherTransitionMixParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_TRANSITION_MIX_PROPERTIES(IMPL_PROPERTY)
};
class TransDipProxy : public CallbackProxy<IQMXSwitcherTransitionDipParameters, IQMXSwitcherTransitionDipParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_TRANSITION_DIP_PROPERTIES(IMPL_PROPERTY)
};
class TransWipeProxy
    : public CallbackProxy<IQMXSwitcherTransitionWipeParameters, IQMXSwitcherTransitionWipeParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_TRANSITION_WIPE_PROPERTIES(IMPL_PROPERTY)
};
class TransStingerProxy
    : public CallbackProxy<IQMXSwitcherTransitionStingerParameters, IQMXSwitcherTransitionStingerParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_TRANSITION_STINGER_PROPERTIES(IMPL_PROPERTY)
};
// Combines generated accessors with two handwritten mask getters, which report a fixed
// availability constant rather than a property stored on the node.
class TransDVEProxy : public CallbackProxy<IQMXSwitcherTransitionDVEParameters, IQMXSwitcherTransitionDVEParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_TRANSITION_DVE_PROPERTIES(IMPL_PROPERTY)
    HRESULT GetFillInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetFillInputAvailabilityMask", qmxAvailabilityKeySourcesFill, m);
    }
    HRESULT GetCutInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetCutInputAvailabilityMask", qmxAvailabilityKeySourcesCut, m);
    }
};

// ------------------------------------------------------------------ keys

class KeyProxy : public CallbackProxy<IQMXSwitcherKey, IQMXSwitcherKeyCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_KEY_PROPERTIES(IMPL_PROPERTY)
    QMX_KEY_GETTERS(IMPL_GETTER)
    HRESULT ResetMask() override { return action("ResetMask", [&](Device& d) { return d.resetMask(node); }); }
    HRESULT GetCutInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetCutInputAvailabilityMask", qmxAvailabilityKeySourcesCut, m);
    }
    HRESULT GetFillInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetFillInputAvailabilityMask", qmxAvailabilityKeySourcesFill, m);
    }
    HRESULT GetTransitionSelectionMask(QMXSwitcherTransitionSelection* m) override
    {
        std::int32_t v = 0;
        // The key's index selects its bit, starting at bit 1: index 0 gives 2, index 1 gives 4 and
        // index 3 gives 16. Bit 0 is not produced for a key.
        HRESULT hr = getMask("GetTransitionSelectionMask", 2u << node->index, &v);
        // getMask writes to a local integer because the caller's enum pointer has another type.
        // The null test is therefore made here, after the guarded call, and a null output returns
        // E_POINTER whatever getMask reported.
        if (hr >= 0 && m)
            *m = static_cast<QMXSwitcherTransitionSelection>(v);
        return m ? hr : E_POINTER;
    }
};

class KeyLumaProxy : public CallbackProxy<IQMXSwitcherKeyLumaParameters, IQMXSwitcherKeyLumaParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_KEY_LUMA_PROPERTIES(IMPL_PROPERTY)
};
class KeyChromaProxy : public CallbackProxy<IQMXSwitcherKeyChromaParameters, IQMXSwitcherKeyChromaParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_KEY_CHROMA_PROPERTIES(IMPL_PROPERTY)
};
class KeyPatternProxy
    : public CallbackProxy<IQMXSwitcherKeyPatternParameters, IQMXSwitcherKeyPatternParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_KEY_PATTERN_PROPERTIES(IMPL_PROPERTY)
};
// ResetMask uses the same device routine as KeyProxy and DownstreamKeyProxy but passes its own
// node, so the node decides which mask is reset.
class KeyDVEProxy : public CallbackProxy<IQMXSwitcherKeyDVEParameters, IQMXSwitcherKeyDVEParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_KEY_DVE_PROPERTIES(IMPL_PROPERTY)
    HRESULT ResetMask() override { return action("ResetMask", [&](Device& d) { return d.resetMask(node); }); }
};
// One proxy serves one stored key frame, each of which has a node of its own. Programs reach it
// through KeyFlyProxy::GetKeyFrameParameters.
class KeyFrameProxy : public ProxyImpl<IQMXSwitcherKeyFlyKeyFrameParameters> {
public:
    using ProxyImpl::ProxyImpl;
    QMX_KEY_FLY_KEY_FRAME_PROPERTIES(IMPL_PROPERTY)
};

// Key frames are separate nodes, found from the fly key's node by keyFrameNode. The methods here
// therefore work either on the fly node itself or on the key frame node picked by the argument.
class KeyFlyProxy : public CallbackProxy<IQMXSwitcherKeyFlyParameters, IQMXSwitcherKeyFlyParametersCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_KEY_FLY_PROPERTIES(IMPL_PROPERTY)
    QMX_KEY_FLY_GETTERS(IMPL_GETTER)
    HRESULT IsKeyFrameStored(QMXSwitcherFlyKeyFrame kf, BOOL* stored) override
    {
        if (!stored)
            return E_POINTER;
        CallGuard g(*this, "IsKeyFrameStored", 0, true, argText(std::uint32_t(kf)));
        if (g.stop)
            return g.result();
        // Covers both the lookup and the read, so the key frame's state cannot change between them
        // for anyone who respects the mutex.
        std::lock_guard<std::mutex> lock(dev().mu);
        Node* n = dev().keyFrameNode(node, kf);
        // An identifier that has no key frame node, such as one that cannot be stored, is reported
        // as a bad argument and leaves the output unwritten.
        if (!n)
            return g.done(E_INVALIDARG);
        *stored = BOOL(n->i(C("stor")));
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT IsAtKeyFrames(QMXSwitcherFlyKeyFrame* kfs) override { return getValue("IsAtKeyFrames", C("akfC"), kfs); }
    HRESULT IsRunning(BOOL* running, QMXSwitcherFlyKeyFrame* destination) override
    {
        if (!running || !destination)
            return E_POINTER;
        CallGuard g(*this, "IsRunning", 0, true);
        if (g.stop)
            return g.result();
        // Both values are read under one lock, so the running state and its destination belong to
        // the same moment. Two separate getValue calls could straddle a change.
        std::lock_guard<std::mutex> lock(dev().mu);
        *running = BOOL(node->i(C("rngC")));
        *destination = static_cast<QMXSwitcherFlyKeyFrame>(node->i(C("rngD")));
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT StoreAsKeyFrame(QMXSwitcherFlyKeyFrame kf) override
    {
        // Storing and clearing share flyStore; true stores and false clears, so both follow the
        // same rules for which key frames are accepted.
        return action("StoreAsKeyFrame", [&](Device& d) { return d.flyStore(node, kf, true); }, 0,
                      argText(std::uint32_t(kf)));
    }
    HRESULT ClearKeyFrame(QMXSwitcherFlyKeyFrame kf) override
    {
        return action("ClearKeyFrame", [&](Device& d) { return d.flyStore(node, kf, false); }, 0,
                      argText(std::uint32_t(kf)));
    }
    HRESULT RunToKeyFrame(QMXSwitcherFlyKeyFrame kf) override
    {
        return action("RunToKeyFrame", [&](Device& d) { return d.flyRunTo(node, kf); }, 0, argText(std::uint32_t(kf)));
    }
    HRESULT GetKeyFrameParameters(QMXSwitcherFlyKeyFrame kf, IQMXSwitcherKeyFlyKeyFrameParameters** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "GetKeyFrameParameters", 0, true, argText(std::uint32_t(kf)));
        if (g.stop)
            return g.result();
        // Must be held across keyFrameNode and proxyFor, as the latter works on the session's
        // proxy map without locking.
        std::lock_guard<std::mutex> lock(dev().mu);
        Node* n = dev().keyFrameNode(node, kf);
        if (!n)
            return g.done(E_INVALIDARG);
        *out = static_cast<IQMXSwitcherKeyFlyKeyFrameParameters*>(static_cast<void*>(proxyFor(session, n)));
        return g.done(S_OK);
    }
    // The three resets share one device routine and differ in the number passed: 0 for rotation, 1
    // for the DVE and 2 for the full DVE reset.
    HRESULT ResetRotation() override { return action("ResetRotation", [&](Device& d) { return d.flyReset(node, 0); }); }
    HRESULT ResetDVE() override { return action("ResetDVE", [&](Device& d) { return d.flyReset(node, 1); }); }
    HRESULT ResetDVEFull() override { return action("ResetDVEFull", [&](Device& d) { return d.flyReset(node, 2); }); }
};

// ------------------------------------------------------------------ downstream keys

class DownstreamKeyProxy : public CallbackProxy<IQMXSwitcherDownstreamKey, IQMXSwitcherDownstreamKeyCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_DOWNSTREAM_KEY_PROPERTIES(IMPL_PROPERTY)
    QMX_DOWNSTREAM_KEY_GETTERS(IMPL_GETTER)
    HRESULT PerformAutoTransition() override
    {
        // Unlike the mix-effect block's method of the same name, this runs the device's downstream
        // key transition on the key's own node.
        return action("PerformAutoTransition", [&](Device& d) { return d.dskAuto(node); });
    }
    HRESULT ResetMask() override { return action("ResetMask", [&](Device& d) { return d.resetMask(node); }); }
    HRESULT GetCutInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetCutInputAvailabilityMask", qmxAvailabilityKeySourcesCut, m);
    }
    HRESULT GetFillInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetFillInputAvailabilityMask", qmxAvailabilityKeySourcesFill, m);
    }
};

// ------------------------------------------------------------------ inputs

class InputProxy : public CallbackProxy<IQMXSwitcherInput, IQMXSwitcherInputCallback> {
public:
    using CallbackProxy::CallbackProxy;
    HRESULT GetInputId(QMXSwitcherInputId* id) override { return getValue("GetInputId", C("inid"), id); }
    HRESULT GetFlag(QMXSwitcherInputPropertyId p, BOOL* v) override { return getValue("GetFlag", p, v, true); }
    HRESULT GetInt(QMXSwitcherInputPropertyId p, std::int64_t* v) override
    {
        // The input's id is stored as a property like the others, but is readable only through
        // GetInputId. Without this test the generic getter would expose it too.
        if (p == C("inid")) // internal
            return E_INVALIDARG;
        return getValue("GetInt", p, v);
    }
    HRESULT SetInt(QMXSwitcherInputPropertyId p, std::int64_t v) override { return setValue("SetInt", p, v); }
    // Reads the text under the lock and allocates the caller's string after releasing it. The read
    // asks for the String type, and the output is written only if the read succeeds.
    HRESULT GetString(QMXSwitcherInputPropertyId p, BSTR* out) override
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, "GetString", p, true);
        if (g.stop)
            return g.result();
        Value v;
        HRESULT hr;
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            hr = dev().read(node, p, v, Value::String);
        }
        if (hr >= 0) {
            *out = com::allocBstr(v.s);
            // A null result means the allocation failed, which must win over an injected S_FALSE,
            // since a success code would promise a string.
            if (!*out)
                hr = E_OUTOFMEMORY;
            else if (g.injected == S_FALSE)
                hr = S_FALSE;
        }
        return g.done(hr);
    }
    HRESULT SetString(QMXSwitcherInputPropertyId p, BSTR value) override
    {
        // The text is copied first because the guard needs it as UTF-8 for its argument text,
        // while the property keeps the UTF-16 form.
        std::u16string text = com::bstrText(value);
        CallGuard g(*this, "SetString", p, false, com::toUtf8(text.data(), text.size()));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        return g.done(dev().write(node, p, Value::ofString(text)));
    }
};

// An auxiliary output has a single routable property, its source, read and written under the same
// code.
class AuxProxy : public CallbackProxy<IQMXSwitcherInputAux, IQMXSwitcherInputAuxCallback> {
public:
    using CallbackProxy::CallbackProxy;
    HRESULT GetInputSource(QMXSwitcherInputId* v) override { return getValue("GetInputSource", C("ipsC"), v); }
    HRESULT SetInputSource(QMXSwitcherInputId v) override { return setValue("SetInputSource", C("ipsC"), v); }
    HRESULT GetInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetInputAvailabilityMask", qmxAvailabilityAuxOutputs, m);
    }
};

class ColorProxy : public CallbackProxy<IQMXSwitcherInputColor, IQMXSwitcherInputColorCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_INPUT_COLOR_PROPERTIES(IMPL_PROPERTY)
};

// Fill and cut report the same availability constant. Boxes are child nodes reached through
// CreateIterator, each with its own proxy.
class SuperSourceProxy : public CallbackProxy<IQMXSwitcherInputSuperSource, IQMXSwitcherInputSuperSourceCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_SUPER_SOURCE_PROPERTIES(IMPL_PROPERTY)
    HRESULT GetFillInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetFillInputAvailabilityMask", qmxAvailabilitySuperSourceArt, m);
    }
    HRESULT GetCutInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetCutInputAvailabilityMask", qmxAvailabilitySuperSourceArt, m);
    }
    HRESULT CreateIterator(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateIterator", 0, false);
        if (g.stop)
            return g.result();
        if (iid == IID_IQMXSwitcherSuperSourceBoxIterator)
            return g.done(
                makeIterator<IQMXSwitcherSuperSourceBoxIterator, IQMXSwitcherSuperSourceBox>(session, node, "box", out));
        return g.done(E_NOINTERFACE);
    }
};

// Each box carries its own properties; ResetCrop passes the box's node, so neighbouring boxes are
// not addressed by it.
class BoxProxy : public CallbackProxy<IQMXSwitcherSuperSourceBox, IQMXSwitcherSuperSourceBoxCallback> {
public:
    using CallbackProxy::CallbackProxy;
    QMX_SUPER_SOURCE_BOX_PROPERTIES(IMPL_PROPERTY)
    HRESULT ResetCrop() override { return action("ResetCrop", [&](Device& d) { return d.resetCrop(node); }); }
    HRESULT GetInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetInputAvailabilityMask", qmxAvailabilitySuperSourceBox, m);
    }
};

// ------------------------------------------------------------------ multiviews

class MultiViewProxy : public CallbackProxy<IQMXSwitcherMultiView, IQMXSwitcherMultiViewCallback> {
public:
    using CallbackProxy::CallbackProxy;
    // Sets both the count reported to programs and the range accepted by the window methods. Valid
    // windows are 0 to 9, and 10 is refused.
    static constexpr std::uint32_t kWindows = 10;
    // Window codes follow one another, so window 3 has the code of wd00 plus 3. No range check is
    // made here; callers must compare with kWindows before using the code on the node.
    static Code windowCode(std::uint32_t w) { return qmxFourCC("wd00") + w; }
    HRESULT GetLayout(QMXSwitcherMultiViewLayout* v) override { return getValue("GetLayout", C("lotC"), v); }
    HRESULT SetLayout(QMXSwitcherMultiViewLayout v) override { return setValue("SetLayout", C("lotC"), v); }
    HRESULT GetWindowCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        CallGuard g(*this, "GetWindowCount", 0, true);
        if (g.stop)
            return g.result();
        *count = kWindows;
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT GetWindowInput(std::uint32_t window, QMXSwitcherInputId* input) override
    {
        // Refused before getValue, so a code beyond the last window is not looked up on the node,
        // where it could name nothing or something else.
        if (window >= kWindows)
            return E_INVALIDARG;
        return getValue("GetWindowInput", windowCode(window), input);
    }
    HRESULT SetWindowInput(std::uint32_t window, QMXSwitcherInputId input) override
    {
        // Refusals pass the call guard too, so they are logged and can be faulted.
        CallGuard g(*this, "SetWindowInput", windowCode(window), false, argText(input));
        if (g.stop)
            return g.result();
        // The guard above has already used the unchecked window number, but only to label the
        // call. This test stands between that and the write.
        if (window >= kWindows)
            return g.done(E_INVALIDARG);
        std::lock_guard<std::mutex> lock(dev().mu);
        return g.done(dev().write(node, windowCode(window), toValue(input)));
    }
    HRESULT GetInputAvailabilityMask(std::int32_t* m) override
    {
        return getMask("GetInputAvailabilityMask", qmxAvailabilityMultiView, m);
    }
    HRESULT CanRouteInputs(BOOL* v) override { return getValue("CanRouteInputs", C("rout"), v, true); }
};

#undef IMPL_PROPERTY
#undef IMPL_GETTER

// ------------------------------------------------------------------ factory

IUnknown* proxyFor(const std::shared_ptr<Session>& s, Node* n)
{
    // Returns the node's existing proxy if it is still alive, so repeated queries on one session
    // give the same COM identity. The caller must hold the device mutex, which also keeps a dying
    // proxy's destructor from finishing while it is inspected here.
    auto it = s->proxies.find(n);
    // On success tryAddRef has already taken the caller's reference. A zero count falls through to
    // the switch, and the dying entry is replaced below.
    if (it != s->proxies.end() && it->second->tryAddRef())
        return it->second->unknown();
    ProxyBase* p = nullptr;
    // A new proxy is returned without an extra AddRef, so its initial count serves as the caller's
    // reference. A new node kind needs a case here or support in makeExtraProxy.
    switch (n->kind) {
    case NodeKind::Switcher: p = new SwitcherProxy(s, n); break;
    case NodeKind::ProductId: p = new ProductIdProxy(s, n); break;
    case NodeKind::StartupState: p = new StartupStateProxy(s, n); break;
    case NodeKind::MixEffect: p = new MixEffectProxy(s, n); break;
    case NodeKind::Transition: p = new TransitionProxy(s, n); break;
    case NodeKind::TransMix: p = new TransMixProxy(s, n); break;
    case NodeKind::TransDip: p = new TransDipProxy(s, n); break;
    case NodeKind::TransWipe: p = new TransWipeProxy(s, n); break;
    case NodeKind::TransStinger: p = new TransStingerProxy(s, n); break;
    case NodeKind::TransDVE: p = new TransDVEProxy(s, n); break;
    case NodeKind::Key: p = new KeyProxy(s, n); break;
    case NodeKind::KeyLuma: p = new KeyLumaProxy(s, n); break;
    case NodeKind::KeyChroma: p = new KeyChromaProxy(s, n); break;
    case NodeKind::KeyPattern: p = new KeyPatternProxy(s, n); break;
    case NodeKind::KeyDVE: p = new KeyDVEProxy(s, n); break;
    case NodeKind::KeyFly: p = new KeyFlyProxy(s, n); break;
    case NodeKind::KeyFrame: p = new KeyFrameProxy(s, n); break;
    case NodeKind::DownstreamKey: p = new DownstreamKeyProxy(s, n); break;
    case NodeKind::Input: p = new InputProxy(s, n); break;
    case NodeKind::Aux: p = new AuxProxy(s, n); break;
    case NodeKind::Color: p = new ColorProxy(s, n); break;
    case NodeKind::SuperSource: p = new SuperSourceProxy(s, n); break;
    case NodeKind::Box: p = new BoxProxy(s, n); break;
    case NodeKind::MultiView: p = new MultiViewProxy(s, n); break;
    // Kinds not listed above are left to makeExtraProxy, which has to return a proxy, because p is
    // dereferenced right after the switch.
    default: p = makeExtraProxy(s, n); break;
    }
    // Stores a plain pointer without a reference, so the map does not keep proxies alive; the
    // destructor removes the entry. Overwriting a dying proxy here is what the identity test in
    // ~ProxyBase allows for.
    s->proxies[n] = p;
    return p->unknown();
}

// Hands the reference obtained from proxyFor straight to the caller, and needs the device mutex
// held, as queryFacet does. The pointer is stored untyped, so unknown() must yield the address of
// the node's interface itself.
HRESULT proxyQuery(const std::shared_ptr<Session>& s, Node* n, REFIID, void** out)
{
    // A node's proxy answers its node's one interface; the facet table only
    // maps an interface to the node that implements it.
    *out = proxyFor(s, n);
    return S_OK;
}

} // namespace qmxsim
