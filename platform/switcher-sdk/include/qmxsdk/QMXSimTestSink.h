// Sink objects for tests that drive the simulated switcher through the SDK.
// The simulator holds a reference to a sink for every notice queued for it
// and releases it once the notice is delivered or dropped, which can be after
// the test removed the sink, even after the test returned. So sinks live on
// the heap and go with their last reference.
#pragma once

#include "QMXSwitcherAPI.h"

#include <atomic>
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
