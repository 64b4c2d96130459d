// The framework every API wrapper is built on.
//
// An SDK object reports its changes by calling a COM sink on one of the
// SDK's threads. The sink forwards each call, under its own mutex, to the Qt
// object that owns it (the wrapper) while it has one; the wrapper re-reads
// the value from the SDK object and emits a change signal. Detaching clears
// the owner under the same mutex, so a detach that meets a notification in
// progress waits for it, and no notification reaches a detached wrapper.
// The signals a detached wrapper had already queued for the GUI thread are
// dropped there (APINoticeGate.h): they are news of the object it let go.
//
// The sink's mutex is a plain non-recursive std::mutex: a receiver connected
// directly runs under it and must not detach its wrapper. (std::mutex rather
// than QMutex so that ThreadSanitizer sees every hand-over.)
//
// Two shapes share this machinery: template wrappers (APICallback), which
// can be attached, re-attached and detached with setObject, and plain
// wrappers, which are attached from construction to destruction through an
// APIPlainLink member. Every concrete wrapper detaches first thing in its own
// destructor, before any part of it (its vtable included) is torn down.
#pragma once

#include "APINoticeGate.h"
#include "APITypes.h"
#include "COMPtr.h"

#include <QObject>

#include <mutex>

#include <type_traits>
#include <utility>

// ---------------------------------------------------------------- sinks

// The COM identity of every sink: an atomic reference count, and a
// QueryInterface that answers nothing, since the SDK only ever calls a sink
// through the callback interface it was given.
template <class CB>
class IUnknownImpl : public CB {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_FAIL;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        const ULONG n = m_refs.release();
        if (n == 0)
            delete this;
        return n;
    }
    virtual ~IUnknownImpl() = default;

private:
    com::RefCount m_refs{1};
};

// Sink of the template wrappers: forwards to the owner's callback-interface
// part (the wrapper implements the same interface).
template <class CB>
class APICallbackPrivate : public IUnknownImpl<CB> {
public:
    void setOwner(CB* owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = owner;
    }

protected:
    CB* m_owner = nullptr;
    std::mutex m_mutex;
};

namespace api {
template <class CB, class M = decltype(&CB::Notify)>
class ForwardingSink;
template <class CB, class C, class... A>
class ForwardingSink<CB, HRESULT (C::*)(A...)> : public APICallbackPrivate<CB> {
public:
    HRESULT Notify(A... args) override
    {
        std::lock_guard<std::mutex> lock(this->m_mutex);
        if (!this->m_owner)
            return S_OK;
        return this->m_owner->Notify(args...);
    }
};

// Sink of the plain wrappers: forwards to the owner's handleNotify.
template <class CB, class Owner, class M = decltype(&CB::Notify)>
class PlainSink;
template <class CB, class Owner, class C, class... A>
class PlainSink<CB, Owner, HRESULT (C::*)(A...)> : public IUnknownImpl<CB> {
public:
    HRESULT Notify(A... args) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner)
            m_owner->handleNotify(args...);
        return S_OK;
    }
    void setOwner(Owner* owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = owner;
    }

private:
    std::mutex m_mutex;
    Owner* m_owner = nullptr;
};

// Base of sinks whose callback interface has methods other than Notify: each
// method runs its step on the owner, under the mutex, while there is one.
template <class CB, class Owner>
class OwnedSink : public IUnknownImpl<CB> {
public:
    void setOwner(Owner* owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = owner;
    }

protected:
    template <class F>
    HRESULT withOwner(F&& step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner)
            step(m_owner);
        return S_OK;
    }

private:
    std::mutex m_mutex;
    Owner* m_owner = nullptr;
};
} // namespace api

// ---------------------------------------------------------------- template shape

template <class Obj, class CB, class Sink>
class APICallback : public QObject, public CB {
public:
    // Concrete classes attach at the end of their own constructors, once
    // their Notify can be called.
    explicit APICallback(QObject* parent = nullptr) : QObject(parent) {}
    ~APICallback() override { setObject(nullptr); }

    // Detaches from the held object, then attaches to the new one (null
    // leaves the wrapper detached).
    void setObject(Obj* object)
    {
        // A caller passing the object already held keeps its own reference;
        // hold one more across the detach so that it survives.
        COMPtr<Obj> keep(object);
        if (m_object) {
            m_object->RemoveCallback(m_sink);
            m_sink->setOwner(nullptr);
            api::dropQueuedNotices(this);
            m_sink->Release();
            m_sink = nullptr;
            Obj* old = m_object;
            m_object = nullptr;
            old->Release();
        }
        if (!object)
            return;
        api::prepareNoticeGate();
        m_sink = new Sink;
        m_sink->setOwner(this);
        m_object = object;
        m_object->AddRef();
        m_object->AddCallback(m_sink);
    }
    COMPtr<Obj> object() const { return COMPtr<Obj>(m_object); }

    // The wrapper's lifetime is Qt's, never COM's: only the sink is handed
    // to the SDK.
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    Obj* rawObject() const { return m_object; }
    // Takes the sink off the held object and hands it over again, so that
    // the object starts the sink's delivery afresh.
    void reattachSink()
    {
        if (!m_object)
            return;
        m_object->RemoveCallback(m_sink);
        m_object->AddCallback(m_sink);
    }

private:
    Obj* m_object = nullptr;
    Sink* m_sink = nullptr;
};

// ---------------------------------------------------------------- plain shape

// The object and sink of a plain wrapper. The wrapper attaches in its
// constructor and calls detach() first thing in its destructor.
// Callback interfaces without a Notify method bring their own sink, which
// offers setOwner(Owner*) as PlainSink does.
template <class Obj, class CB, class Owner, class SinkT = api::PlainSink<CB, Owner>>
class APIPlainLink {
public:
    using Sink = SinkT;
    APIPlainLink() = default;
    APIPlainLink(const APIPlainLink&) = delete;
    APIPlainLink& operator=(const APIPlainLink&) = delete;
    ~APIPlainLink() { detach(); }

    void attach(Obj* object, Owner* owner)
    {
        if (!object)
            return;
        api::prepareNoticeGate();
        m_sink = new Sink;
        m_sink->setOwner(owner);
        m_sender = owner;
        m_object = object;
        m_object->AddRef();
        m_object->AddCallback(m_sink);
    }
    void detach()
    {
        if (!m_object)
            return;
        m_object->RemoveCallback(m_sink);
        m_sink->setOwner(nullptr);
        api::dropQueuedNotices(m_sender);
        m_sink->Release();
        m_sink = nullptr;
        Obj* old = m_object;
        m_object = nullptr;
        old->Release();
    }
    Obj* get() const { return m_object; }

private:
    Obj* m_object = nullptr;
    Sink* m_sink = nullptr;
    // The wrapper whose signals the sink's notices become.
    const QObject* m_sender = nullptr;
};

// ---------------------------------------------------------------- reads

namespace api {

// Most reads succeed with any non-negative result; a few count only when
// the SDK answers exactly S_OK.
enum class Rule { NonNegative, ExactOk };
inline bool readSucceeded(HRESULT hr, Rule rule) { return rule == Rule::ExactOk ? hr == S_OK : hr >= 0; }

// SDK value -> signal argument: flags become bool, integers keep their low
// 32 bits when the signal takes an int, enumerations and ids pass as they are.
template <class To, class From>
To toSignalValue(From v)
{
    if constexpr (std::is_same_v<To, bool>)
        return v != 0;
    else if constexpr (std::is_same_v<To, int> && std::is_integral_v<From>)
        return int(std::uint32_t(std::uint64_t(v)));
    else
        return static_cast<To>(v);
}

// Reads one property with a getter of the SDK object and, when the read
// succeeded, emits the signal with it.
template <class W, class O, class T, class A>
void readEmit(W* w, O* o, HRESULT (O::*getter)(T*), void (W::*signal)(A), Rule rule = Rule::NonNegative)
{
    if (!o)
        return;
    T value{};
    if (readSucceeded((o->*getter)(&value), rule))
        (w->*signal)(toSignalValue<std::decay_t<A>>(value));
}

template <class W, class... A, std::size_t... I>
void emitArray(W* w, void (W::*signal)(A...), const double* v, std::index_sequence<I...>)
{
    (w->*signal)(v[I]...);
}

// Reads several double properties in order and emits them together; the
// first failed read stops it without emitting.
template <class W, class O, class... A, class... G>
void readEmitAll(W* w, O* o, void (W::*signal)(A...), Rule rule, G... getters)
{
    static_assert(sizeof...(A) == sizeof...(G), "one getter per signal argument");
    if (!o)
        return;
    double values[sizeof...(G)] = {};
    HRESULT (O::*list[])(double*) = {getters...};
    for (std::size_t i = 0; i < sizeof...(G); ++i) {
        // Out of the table before the call (see APICameraControl::emitGroup).
        const auto getter = list[i];
        if (!readSucceeded((o->*getter)(&values[i]), rule))
            return;
    }
    emitArray(w, signal, values, std::index_sequence_for<A...>{});
}

} // namespace api
