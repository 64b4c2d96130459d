// Internals shared by the simulated devices: COM object helper, the worker
// threads that pace frames and run reports, and the simulation's registry.
#pragma once

#include "portavio/sim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace portavio::sim::detail {

// Reference counting shared by every simulated object.
template <class... Interfaces> class ComObject : public Interfaces... {
public:
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        ULONG n = m_refs.release();
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~ComObject() = default;
    com::RefCount m_refs;
};

template <class T> HRESULT hand(T* object, void** out)
{
    object->AddRef();
    *out = object;
    return S_OK;
}

// One thread that runs posted tasks and frame ticks, in order. Its state is
// shared with the thread, so the owner may go away on the thread itself
// (the last Release inside a callback): the thread then finishes alone.
class Worker {
public:
    using Tick = std::function<void()>;
    explicit Worker(std::string name);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The tick runs once per frame period: free-running while `running`, or
    // once per manual tick.
    void setTick(Tick tick);
    void setPeriod(std::chrono::nanoseconds period);
    void setRunning(bool running);
    // The thread is busy elsewhere for that long: the periods that come due
    // meanwhile are delivered afterwards, back to back.
    void stall(std::chrono::nanoseconds duration);
    void post(std::function<void()> task);
    void addManualTicks(int n);
    // Frame periods that are due but not yet delivered (beyond the one in
    // progress).
    std::uint32_t backlog();
    std::uint32_t dropBacklog();
    bool onThread() const;
    std::uint32_t duePeriods(std::chrono::steady_clock::time_point now) const;
    void waitIdle();
    void stop();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The SDK's notification thread: discovery and mode reports.
Worker& notifier();

// Waits until no worker has tasks or asked-for ticks left.
void waitAllIdle();

bool manualClock();
// The virtual clock of ClockMode::Virtual (worker.cpp).
void setVirtualClock(bool on);
bool virtualClock();

// Text helpers.
BSTR bstr(const std::string& text);

// The simulated devices (card.cpp, encoder.cpp) and the registry (sim.cpp).
class CardCore;
class EncoderCore;
com::Ref<IPortavio> createCardDevice(DeviceId id, const CardConfig& config, std::shared_ptr<CardCore>& core);
void cardUnplugged(const std::shared_ptr<CardCore>& core);
void advanceCard(const std::shared_ptr<CardCore>& core, int n);
com::Ref<IPortavio> createEncoderDevice(DeviceId id, const EncoderConfig& config,
                                        std::shared_ptr<EncoderCore>& core);
void encoderUnplugged(const std::shared_ptr<EncoderCore>& core);
void advanceEncoder(const std::shared_ptr<EncoderCore>& core, int n);
std::uint32_t encoderMode(const std::shared_ptr<EncoderCore>& core);

std::shared_ptr<CardCore> findCard(DeviceId id);
std::shared_ptr<EncoderCore> findEncoder(DeviceId id);
// Queues a mode report of an encoder to every streaming listener that knows it.
void reportEncoderMode(DeviceId id, std::uint32_t mode);
// Unplugs and plugs the device again with the same configuration (a
// switcher restarting for an update).
void replugLater(DeviceId id);

} // namespace portavio::sim::detail
