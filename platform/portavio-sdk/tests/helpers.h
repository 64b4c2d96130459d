// Small callback objects the tests hand to the SDK.
#pragma once

#include "portavio/sim.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

template <class... I> class Obj : public I... {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~Obj() = default;
    std::atomic<ULONG> m_refs{1};
};

struct Event {
    int kind; // 1 arrived, 2 removed, 3 mode
    IPortavio* device;
    std::uint32_t mode;
    std::thread::id thread;
};

class Notifications final : public Obj<IPortavioDeviceNotificationCallback, IQMXStreamingDeviceNotificationCallback> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioDeviceNotificationCallback) {
            *ppv = static_cast<IPortavioDeviceNotificationCallback*>(this);
        } else if (riid == IID_IQMXStreamingDeviceNotificationCallback) {
            *ppv = static_cast<IQMXStreamingDeviceNotificationCallback*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT PortavioDeviceArrived(IPortavio* d) override { return add({1, d, 0, std::this_thread::get_id()}); }
    HRESULT PortavioDeviceRemoved(IPortavio* d) override { return add({2, d, 0, std::this_thread::get_id()}); }
    HRESULT StreamingDeviceArrived(IPortavio* d) override { return add({1, d, 0, std::this_thread::get_id()}); }
    HRESULT StreamingDeviceRemoved(IPortavio* d) override { return add({2, d, 0, std::this_thread::get_id()}); }
    HRESULT StreamingDeviceModeChanged(IPortavio* d, std::uint32_t m) override
    {
        return add({3, d, m, std::this_thread::get_id()});
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::function<void(const Event&)> onEvent;

private:
    HRESULT add(Event e)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
        if (onEvent)
            onEvent(e);
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

} // namespace testing_support
