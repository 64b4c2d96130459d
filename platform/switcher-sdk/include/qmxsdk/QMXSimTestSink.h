// Sink objects for tests that drive the simulated switcher through the SDK.
// The simulator holds a reference to a sink for every notice queued for it
// and releases it once the notice is delivered or dropped, which can be after
// the test removed the sink, even after the test returned. So sinks live on
// the heap and go with their last reference.
#pragma once

#include "QMXSwitcherAPI.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

template <class CB> struct TestSink : CB {
    std::atomic<ULONG> refs{1};
    virtual ~TestSink() = default;
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_FAIL;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
};

// A new sink, held by the returned reference.
template <class T, class... Args> com::Ref<T> makeSink(Args&&... args)
{
    return com::Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// A switcher callback that, told of the switcher's loss, keeps the
// switcher's notification thread until release(): the notices queued behind
// it (the loss told to the other connections, those made later) wait
// meanwhile. Registered first, it holds back the loss told to the program.
struct HoldingLossSink : TestSink<IQMXSwitcherCallback> {
    void release()
    {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        cv.notify_all();
    }
    HRESULT Notify(QMXSwitcherEventType eventType, QMXSwitcherVideoMode) override
    {
        if (eventType == qmxSwitcherEventDisconnected) {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [this] { return released; });
        }
        return S_OK;
    }

private:
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
};
