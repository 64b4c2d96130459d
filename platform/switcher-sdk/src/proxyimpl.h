// The templates every proxy is made of: value conversion, the call guard
// around getters and setters, callback sinks and iterators.
#pragma once

#include "core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace qmxsim {

namespace {
constexpr Code C(const char (&s)[5]) { return qmxFourCC(s); }

template <class T> constexpr Value::Kind kindOf() { return std::is_floating_point<T>::value ? Value::Float : Value::Int; }

template <class T> Value toValue(T v)
{
    if constexpr (std::is_floating_point<T>::value)
        return Value::ofFloat(double(v));
    else
        return Value::ofInt(static_cast<std::int64_t>(v));
}

template <class T> void fromValue(const Value& v, T* out)
{
    if constexpr (std::is_floating_point<T>::value)
        *out = static_cast<T>(v.d);
    else
        *out = static_cast<T>(v.i);
}

template <class T> std::string argText(T v)
{
    if constexpr (std::is_floating_point<T>::value) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", double(v));
        return buf;
    } else if constexpr (std::is_enum<T>::value) {
        return codeText(std::uint32_t(v));
    } else {
        return std::to_string(static_cast<long long>(v));
    }
}

// Calls the sink's Notify with the event type its interface declares.
template <class CB, class E> void callNotify(CB* sink, HRESULT (CB::*)(E), Code c)
{
    sink->Notify(static_cast<E>(c));
}
template <class CB> void callSink(CB* sink, Code c, std::uint32_t) { callNotify(sink, &CB::Notify, c); }
inline void callSink(IQMXSwitcherCallback* sink, Code c, std::uint32_t arg)
{
    sink->Notify(static_cast<QMXSwitcherEventType>(c), static_cast<QMXSwitcherVideoMode>(arg));
}
inline void callSink(IQMXSwitcherKeyFlyParametersCallback* sink, Code c, std::uint32_t arg)
{
    sink->Notify(static_cast<QMXSwitcherKeyFlyParametersEventType>(c), static_cast<QMXSwitcherFlyKeyFrame>(arg));
}
inline void callSink(IQMXSwitcherMultiViewCallback* sink, Code c, std::uint32_t arg)
{
    sink->Notify(static_cast<QMXSwitcherMultiViewEventType>(c), arg);
}
} // namespace

// ------------------------------------------------------------------ templates

template <class I> class ProxyImpl : public I, public ProxyBase {
public:
    ProxyImpl(std::shared_ptr<Session> s, Node* n) : ProxyBase(std::move(s), n) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (interfaceRefused(node->path, riid))
            return E_NOINTERFACE;
        if (riid == IID_IUnknown || riid == iidOf<I>()) {
            addRef();
            *ppv = static_cast<I*>(this);
            return S_OK;
        }
        return queryFacet(riid, ppv);
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override
    {
        ULONG n = release();
        if (n == 0)
            delete this;
        return n;
    }
    IUnknown* unknown() override { return static_cast<I*>(this); }
    void invoke(IUnknown*, Code, std::uint32_t) override {}

protected:
    template <class T> HRESULT getValue(const char* method, Code c, T* out, bool flag = false)
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, method, c, true);
        if (g.stop)
            return g.result();
        HRESULT hr;
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            Value v;
            hr = dev().read(node, c, v, kindOf<T>(), flag);
            if (hr >= 0)
                fromValue(v, out);
        }
        if (hr >= 0 && g.injected == S_FALSE)
            hr = S_FALSE;
        return g.done(hr);
    }
    template <class T> HRESULT setValue(const char* method, Code c, T value)
    {
        CallGuard g(*this, method, c, false, argText(value));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        return g.done(dev().write(node, c, toValue(value)));
    }
    HRESULT getMask(const char* method, std::uint32_t mask, std::int32_t* out)
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, method, 0, true);
        if (g.stop)
            return g.result();
        *out = std::int32_t(mask);
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    template <class F> HRESULT action(const char* method, F&& f, Code code = 0, std::string arg = {})
    {
        CallGuard g(*this, method, code, false, std::move(arg));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        return g.done(f(dev()));
    }
};

template <class I, class CB> class CallbackProxy : public ProxyImpl<I> {
public:
    CallbackProxy(std::shared_ptr<Session> s, Node* n) : ProxyImpl<I>(std::move(s), n) {}
    void invoke(IUnknown* sink, Code code, std::uint32_t arg) override { callSink(static_cast<CB*>(sink), code, arg); }
    HRESULT AddCallback(CB* cb) override { return this->addSink("AddCallback", cb); }
    HRESULT RemoveCallback(CB* cb) override { return this->removeSink("RemoveCallback", cb); }
};

#define IMPL_PROPERTY(Name, T, code)                                                               \
    HRESULT Get##Name(T* value) override { return this->getValue("Get" #Name, qmxFourCC(code), value); } \
    HRESULT Set##Name(T value) override { return this->setValue("Set" #Name, qmxFourCC(code), value); }
#define IMPL_GETTER(Name, T, code)                                                                 \
    HRESULT Get##Name(T* value) override { return this->getValue("Get" #Name, qmxFourCC(code), value); }

// Iterators belong to a connection, not to a node.
template <class IIter, class IItem> class IteratorProxy : public IIter {
public:
    IteratorProxy(std::shared_ptr<Session> s, std::string path, std::vector<Node*> items)
        : m_session(std::move(s)), m_path(std::move(path)), m_items(std::move(items))
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == iidOf<IIter>()) {
            AddRef();
            *ppv = static_cast<IIter*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        ULONG n = m_refs.release();
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Next(IItem** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(m_path, m_session, "Next", 0, true);
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(m_session->device->mu);
        if (m_pos >= m_items.size())
            return g.done(S_FALSE);
        Node* n = m_items[m_pos++];
        *out = static_cast<IItem*>(static_cast<void*>(proxyFor(m_session, n)));
        return g.done(S_OK);
    }

protected:
    virtual ~IteratorProxy() = default;
    std::shared_ptr<Session> m_session;
    std::string m_path;
    std::vector<Node*> m_items;
    std::size_t m_pos = 0;
    com::RefCount m_refs;
};

class InputIteratorProxy : public IteratorProxy<IQMXSwitcherInputIterator, IQMXSwitcherInput> {
public:
    using IteratorProxy::IteratorProxy;
    HRESULT GetById(QMXSwitcherInputId id, IQMXSwitcherInput** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(m_path, m_session, "GetById", 0, true, std::to_string(id));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(m_session->device->mu);
        for (Node* n : m_items)
            if (n->i(C("inid")) == id) {
                *out = static_cast<IQMXSwitcherInput*>(static_cast<void*>(proxyFor(m_session, n)));
                return g.done(S_OK);
            }
        return g.done(E_INVALIDARG);
    }
};

template <class IIter, class IItem>
HRESULT makeIterator(const std::shared_ptr<Session>& s, Node* owner, const char* list, void** out)
{
    std::vector<Node*> items;
    {
        std::lock_guard<std::mutex> lock(s->device->mu);
        items = owner->lists[list];
    }
    IIter* it;
    if constexpr (std::is_same<IIter, IQMXSwitcherInputIterator>::value)
        it = new InputIteratorProxy(s, owner->path + "/" + list + "s", std::move(items));
    else
        it = new IteratorProxy<IIter, IItem>(s, owner->path + "/" + list + "s", std::move(items));
    *out = it;
    return S_OK;
}

// A proxy whose callback interface is not the one-code Notify of the
// property objects: deliveries go through invokeItem.
template <class I, class CB> class SinkProxy : public ProxyImpl<I> {
public:
    SinkProxy(std::shared_ptr<Session> s, Node* n) : ProxyImpl<I>(std::move(s), n) {}
    HRESULT AddCallback(CB* cb) override { return this->addSink("AddCallback", cb); }
    HRESULT RemoveCallback(CB* cb) override { return this->removeSink("RemoveCallback", cb); }
    void invoke(IUnknown*, Code, std::uint32_t) override {}
};

// Factories of the media, audio, camera and macro proxies.
ProxyBase* makeMediaProxy(const std::shared_ptr<Session>& s, Node* n);
ProxyBase* makeAudioProxy(const std::shared_ptr<Session>& s, Node* n);
ProxyBase* makeCameraProxy(const std::shared_ptr<Session>& s, Node* n);
ProxyBase* makeMacroProxy(const std::shared_ptr<Session>& s, Node* n);

} // namespace qmxsim
