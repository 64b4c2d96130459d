/*
 * Runs queued work, single-step ticks and periodic ticks on one thread per Worker, timed by either
 * the steady clock or a clock that a test moves by hand. A Worker is a handle: callers change the
 * shared State under its mutex and signal wake, and State::run acts on the change and signals
 * idle. Each State is also kept in a list of weak pointers, through which a clock change wakes the
 * threads and waitAllIdle visits them. The list's mutex is released before a State's mutex is
 * taken, so the two are not held together.
 */
#include "simcore.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace portavio::sim::detail {

namespace {
// The virtual clock: time that moves only when a test moves it, so frame
// periods come due exactly as the scenario says.
std::atomic<bool> g_virtualClock{false};
std::atomic<std::int64_t> g_virtualNow{0}; // steady-clock nanoseconds

std::chrono::steady_clock::time_point clockNow()
{
    if (g_virtualClock.load(std::memory_order_acquire))
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_virtualNow.load()));
    return std::chrono::steady_clock::now();
}

void wakeAllWorkers();
} // namespace

struct Worker::State {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    Tick tick;
    std::chrono::nanoseconds period{std::chrono::milliseconds(40)};
    // Due time of the earliest period not yet delivered. While the worker runs it moves by whole
    // periods, not to the present time, so a late tick does not shift the later ones.
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
    // Stalled (busy elsewhere) until then: periods come due but wait.
    std::chrono::steady_clock::time_point heldUntil{};
    int manualTicks = 0;
    bool busy = false;
    bool quit = false;
    std::thread thread;
    std::thread::id threadId;

    // On the virtual clock a period that has come due is work still to do.
    bool isIdle() const
    {
        // Needs the mutex held. Due periods count only on the virtual clock; on the real one a
        // free-running worker is idle between callbacks, as new periods keep coming due.
        return tasks.empty() && manualTicks == 0 && !busy &&
               !(g_virtualClock.load(std::memory_order_acquire) && ticking() && clockNow() >= deadline &&
                 clockNow() >= heldUntil);
    }
    bool ticking() const { return running && !manualClock() && tick; }

    // Takes one piece of work per round, in the order tasks, manual ticks, due periods, and looks
    // again from the top after each. The mutex is released around the callbacks, so a callback may
    // post, stop the worker or ask for its backlog without deadlock; busy covers that gap for
    // isIdle.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            if (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                busy = true;
                lock.unlock();
                task();
                task = nullptr; // captured references go before the idle report
                lock.lock();
                busy = false;
                idle.notify_all();
                continue;
            }
            if (manualTicks > 0) {
                --manualTicks;
                // A copy is called, since setTick or stop may replace the stored function while
                // this one runs.
                Tick t = tick;
                busy = true;
                lock.unlock();
                if (t)
                    t();
                t = nullptr;
                lock.lock();
                busy = false;
                idle.notify_all();
                continue;
            }
            if (ticking()) {
                auto now = clockNow();
                if (now >= deadline && now >= heldUntil) {
                    // Moved on before the callback, so a backlog read inside it leaves out the
                    // period being delivered. Moving by one period, not to now, makes overdue
                    // periods follow back to back.
                    deadline += period;
                    Tick t = tick;
                    busy = true;
                    lock.unlock();
                    t();
                    t = nullptr;
                    lock.lock();
                    busy = false;
                    idle.notify_all();
                    continue;
                }
                idle.notify_all();
                if (g_virtualClock.load(std::memory_order_acquire))
                    wake.wait(lock); // advanceClock wakes every worker
                else
                    wake.wait_until(lock, std::max(deadline, heldUntil));
                continue;
            }
            idle.notify_all();
            wake.wait(lock);
        }
        idle.notify_all();
    }
};

namespace {
std::mutex g_workersMutex;
std::vector<std::weak_ptr<Worker::State>>& workers()
{
    static auto* list = new std::vector<std::weak_ptr<Worker::State>>();
    return *list;
}
} // namespace

Worker::Worker(std::string name) : m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
    m_state->deadline = clockNow();
    auto state = m_state;
    m_state->thread = std::thread([state] { state->run(); });
    {
        // The new thread may already be running; the mutex orders this write against the reads in
        // onThread, stop and waitAllIdle.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->threadId = m_state->thread.get_id();
    }
    std::lock_guard<std::mutex> lock(g_workersMutex);
    auto& list = workers();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    list.push_back(m_state);
}

Worker::~Worker() { stop(); }

void Worker::setTick(Tick tick)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->tick = std::move(tick);
}

void Worker::setPeriod(std::chrono::nanoseconds period)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->period = period;
}

void Worker::setRunning(bool running)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Only a real start sets the deadline, one period ahead; asking again while running leaves the
    // rhythm alone.
    if (running && !m_state->running)
        m_state->deadline = clockNow() + m_state->period;
    m_state->running = running;
    m_state->wake.notify_all();
}

void Worker::stall(std::chrono::nanoseconds duration)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The later end wins, so a short stall cannot cut a longer one. The deadline stays put, which
    // is why the periods passed meanwhile count as backlog.
    m_state->heldUntil = std::max(m_state->heldUntil, clockNow() + duration);
    m_state->wake.notify_all();
}

void Worker::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->quit)
        return;
    m_state->tasks.push_back(std::move(task));
    m_state->wake.notify_all();
}

void Worker::addManualTicks(int n)
{
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->manualTicks += n;
    m_state->wake.notify_all();
}

std::uint32_t Worker::backlog()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (manualClock() || !m_state->running)
        return static_cast<std::uint32_t>(m_state->manualTicks);
    return duePeriods(clockNow());
}

// Periods whose start has passed but which have not been delivered: the one
// starting at the deadline and each whole period after it up to `now`.
std::uint32_t Worker::duePeriods(std::chrono::steady_clock::time_point now) const
{
    // The caller holds the mutex, and the period must not be zero. With the deadline at 40 ms, a
    // 40 ms period and now at 130 ms, 90 / 40 gives 2, plus 1 makes 3: the periods due at 40, 80
    // and 120.
    if (now < m_state->deadline)
        return 0;
    return static_cast<std::uint32_t>((now - m_state->deadline) / m_state->period) + 1;
}

std::uint32_t Worker::dropBacklog()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::uint32_t dropped = static_cast<std::uint32_t>(m_state->manualTicks);
    m_state->manualTicks = 0;
    if (!manualClock() && m_state->running) {
        // Every due period is lost and counted, and the next one starts where
        // it would have anyway: the frame count keeps pace with real time.
        std::uint32_t due = duePeriods(clockNow());
        dropped += due;
        m_state->deadline += m_state->period * due;
    }
    m_state->idle.notify_all();
    return dropped;
}

bool Worker::onThread() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::this_thread::get_id() == m_state->threadId;
}

void Worker::waitIdle()
{
    // The thread cannot wait for itself: busy stays set until the callback that called this
    // returns.
    if (onThread())
        return;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->quit || m_state->isIdle(); });
}

void Worker::stop()
{
    std::thread thread;
    bool self = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->quit)
            return;
        m_state->quit = true;
        m_state->tasks.clear();
        m_state->tick = nullptr;
        m_state->wake.notify_all();
        self = std::this_thread::get_id() == m_state->threadId;
        // Moved out under the lock but joined after it is released, because run needs the mutex to
        // see quit and leave.
        thread = std::move(m_state->thread);
    }
    if (!thread.joinable())
        return;
    // On its own thread (the owner went away inside a callback) the thread
    // finishes by itself once the callback returns.
    if (self)
        thread.detach();
    else
        thread.join();
}

namespace {
void wakeAllWorkers()
{
    std::vector<std::shared_ptr<Worker::State>> live;
    {
        std::lock_guard<std::mutex> lock(g_workersMutex);
        for (auto& w : workers())
            if (auto s = w.lock())
                live.push_back(std::move(s));
    }
    for (auto& s : live) {
        // Notifying under the worker's mutex closes a gap: the clock moves without that mutex, so
        // a worker that has read the old time but is not yet waiting would otherwise miss the
        // signal.
        std::lock_guard<std::mutex> lock(s->mutex);
        s->wake.notify_all();
        s->idle.notify_all();
    }
}
} // namespace

void setVirtualClock(bool on)
{
    if (on && !g_virtualClock.load()) {
        // It starts at the present, so deadlines already set stay near.
        g_virtualNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    }
    g_virtualClock.store(on, std::memory_order_release);
    wakeAllWorkers();
}

bool virtualClock() { return g_virtualClock.load(std::memory_order_acquire); }

Worker& notifier()
{
    static Worker* worker = new Worker("portavio-notifier");
    return *worker;
}

void waitAllIdle()
{
    // A worker that finishes may have posted to one already checked, so only a pass that found
    // nobody at work ends the wait early. The limit of 1000 passes ends it even if work keeps
    // coming.
    for (int pass = 0; pass < 1000; ++pass) {
        std::vector<std::shared_ptr<Worker::State>> live;
        {
            std::lock_guard<std::mutex> lock(g_workersMutex);
            for (auto& w : workers())
                if (auto s = w.lock())
                    live.push_back(std::move(s));
        }
        bool allIdle = true;
        for (auto& s : live) {
            std::unique_lock<std::mutex> lock(s->mutex);
            if (std::this_thread::get_id() == s->threadId)
                continue;
            if (!s->isIdle() && !s->quit) {
                allIdle = false;
                s->idle.wait(lock, [&] { return s->quit || s->isIdle(); });
            }
        }
        if (allIdle)
            return;
    }
}

} // namespace portavio::sim::detail

namespace portavio::sim {

void advanceClock(std::chrono::nanoseconds by)
{
    if (by.count() <= 0 || !detail::virtualClock())
        return;
    detail::g_virtualNow += by.count();
    detail::wakeAllWorkers();
}

} // namespace portavio::sim
