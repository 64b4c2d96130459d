// DeviceRef: one counted reference to a switcher, panel or GPI/tally box
// (anything with addRef and release), taken on construction or copy and
// given back on reset or destruction, so that no path can leak or drop one.
#pragma once

#include <utility>

namespace QMX::SwitcherConfig {

template <class T>
class DeviceRef {
public:
    DeviceRef() = default;
    // Takes a reference of its own; the caller keeps its own.
    explicit DeviceRef(T* device) : m_device(device)
    {
        if (m_device)
            m_device->addRef();
    }
    DeviceRef(const DeviceRef& other) : DeviceRef(other.m_device) {}
    DeviceRef(DeviceRef&& other) noexcept : m_device(std::exchange(other.m_device, nullptr)) {}
    DeviceRef& operator=(DeviceRef other) noexcept
    {
        std::swap(m_device, other.m_device);
        return *this;
    }
    ~DeviceRef() { reset(); }

    void reset()
    {
        if (T* device = std::exchange(m_device, nullptr))
            device->release();
    }
    T* get() const { return m_device; }
    T* operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }
    friend bool operator==(const DeviceRef& a, const T* b) { return a.m_device == b; }
    friend bool operator==(const T* a, const DeviceRef& b) { return a == b.m_device; }
    friend bool operator!=(const DeviceRef& a, const T* b) { return a.m_device != b; }
    friend bool operator!=(const T* a, const DeviceRef& b) { return a != b.m_device; }

private:
    T* m_device = nullptr;
};

} // namespace QMX::SwitcherConfig
