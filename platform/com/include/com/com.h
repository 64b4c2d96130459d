// A small in-process stand-in for the COM runtime that the SDK bindings are
// written against: HRESULT codes, GUIDs, IUnknown, BSTR strings and a class
// registry behind CoCreateInstance. It is deliberately minimal: no apartments,
// no marshalling, no out-of-process servers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
bool operator<(const GUID& a, const GUID& b);

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace com {
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional). Invalid
// text yields false and leaves out untouched.
bool guidFromString(const char* text, GUID& out);
std::string guidToString(const GUID& g);
}

// Interfaces are plain abstract classes; the layout of a real vtable is
// irrelevant because every caller is compiled against these declarations.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// {00000000-0000-0000-C000-000000000046}, the identity every object answers.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Binds an interface type to its IID so QueryInterface helpers can be typed.
template <typename T> struct InterfaceId;
template <> struct InterfaceId<IUnknown> {
    static constexpr const IID& value = IID_IUnknown;
};
#define COM_DECLARE_IID(Interface, iid)                                                           \
    template <> struct InterfaceId<Interface> {                                                    \
        static constexpr const IID& value = iid;                                                   \
    };

template <typename T> constexpr const IID& iidOf() { return InterfaceId<T>::value; }

// Typed QueryInterface: returns the new reference or null.
template <typename T> T* queryInterface(IUnknown* object)
{
    if (!object)
        return nullptr;
    void* out = nullptr;
    if (object->QueryInterface(iidOf<T>(), &out) < 0)
        return nullptr;
    return static_cast<T*>(out);
}

// ---- BSTR: UTF-16 text with a 32-bit byte-length prefix and a terminating 0.
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
void SysFreeString(BSTR text);
std::uint32_t SysStringLen(BSTR text);
std::uint32_t SysStringByteLen(BSTR text);

// ---- Runtime: per-thread initialisation and the in-process class registry.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

namespace com {
// A factory creates one new object and answers QueryInterface for riid on it.
using ClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

// Registers (or replaces) the factory for a class. Returns false when the
// clsid was already registered and has been replaced.
bool registerClass(REFCLSID clsid, ClassFactory factory);
// Removes a class so CoCreateInstance reports it as not installed.
void unregisterClass(REFCLSID clsid);
bool isClassRegistered(REFCLSID clsid);

// Keeps a class unregistered for the lifetime of the guard (tests use this
// to simulate an SDK that is not installed).
class ScopedClassRemoval {
public:
    explicit ScopedClassRemoval(REFCLSID clsid);
    ~ScopedClassRemoval();
    ScopedClassRemoval(const ScopedClassRemoval&) = delete;
    ScopedClassRemoval& operator=(const ScopedClassRemoval&) = delete;

private:
    CLSID m_clsid;
    ClassFactory m_saved;
    bool m_had = false;
};

// Atomic reference count for objects that implement interfaces. Release()
// returns the new count; the owner deletes itself when it reaches 0.
class RefCount {
public:
    explicit RefCount(ULONG initial = 1) : m_count(initial) {}
    ULONG addRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    ULONG value() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<ULONG> m_count;
};

// Owning interface pointer used inside the platform layers (the program has
// its own COMPtr with the semantics its wrappers need).
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Adopts an existing reference.
    static Ref adopt(T* p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }
    // Takes a new reference.
    explicit Ref(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(const Ref& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(Ref&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~Ref() { reset(); }
    Ref& operator=(const Ref& o)
    {
        if (o.m_p != m_p) {
            T* old = m_p;
            m_p = o.m_p;
            if (m_p)
                m_p->AddRef();
            if (old)
                old->Release();
        }
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    void reset()
    {
        if (m_p) {
            T* old = m_p;
            m_p = nullptr;
            old->Release();
        }
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference to the caller.
    T* detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T** put()
    {
        reset();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

// QueryInterface, AddRef and Release for an object that implements one
// interface (and IUnknown). The object starts with one reference, held by
// its creator, and deletes itself when the last one goes.
template <typename Interface> class Implements : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == iidOf<Interface>()) {
            AddRef();
            *ppv = static_cast<Interface*>(this);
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

protected:
    Implements() = default;
    virtual ~Implements() = default;

private:
    RefCount m_refs;
};

// Converts between UTF-16 BSTR and UTF-8 std::string (layers that log or
// store names use narrow text).
std::string toUtf8(const char16_t* text, std::size_t length);
std::u16string fromUtf8(const std::string& text);
BSTR allocBstr(const std::u16string& text);
BSTR allocBstrUtf8(const std::string& text);
std::u16string bstrText(BSTR text);
} // namespace com
