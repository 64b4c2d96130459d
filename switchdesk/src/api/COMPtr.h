// COMPtr: the holder of one switcher SDK interface pointer. It owns one COM
// reference while non-null and is the type in which SDK objects travel
// through queued signals.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <QMetaType>

template <class T> class COMPtr {
public:
    COMPtr() = default;
    // Takes a new reference.
    COMPtr(T* p) : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    COMPtr(const COMPtr& other) : m_iid(other.m_iid), m_ptr(other.m_ptr)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    // The identifier is not copied by assignment: it names what this holder
    // was made for, not what it holds now.
    COMPtr& operator=(const COMPtr& other)
    {
        if (other.m_ptr == m_ptr)
            return *this;
        T* old = m_ptr;
        m_ptr = other.m_ptr;
        if (m_ptr)
            m_ptr->AddRef();
        if (old)
            old->Release();
        return *this;
    }
    ~COMPtr() { release(); }

    void release()
    {
        if (m_ptr) {
            T* old = m_ptr;
            m_ptr = nullptr;
            old->Release();
        }
    }
    // For SDK calls that hand an interface out through a parameter.
    T** releaseAndGetAddressOf()
    {
        release();
        return &m_ptr;
    }
    void** releaseAndGetVoidAddressOf() { return reinterpret_cast<void**>(releaseAndGetAddressOf()); }
    // Adopts a reference the caller already owns.
    void attach(T* p)
    {
        release();
        m_ptr = p;
    }
    // Hands the reference to the caller.
    T* detach()
    {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const COMPtr& o) const { return m_ptr == o.m_ptr; }
    bool operator!=(const COMPtr& o) const { return m_ptr != o.m_ptr; }
    const IID* iid() const { return m_iid; }

    // QueryInterface on the held object; null when it is null or refuses.
    template <class U> COMPtr<U> query() const
    {
        COMPtr<U> out;
        if (m_ptr)
            m_ptr->QueryInterface(iidOf<U>(), out.releaseAndGetVoidAddressOf());
        return out;
    }

private:
    const IID* m_iid = &IID_IUnknown;
    T* m_ptr = nullptr;
};

// Holders of SDK objects that cross threads in queued signals.
Q_DECLARE_METATYPE(COMPtr<IQMXSwitcher>)
