#include "simcore.h"

#include <algorithm>
#include <vector>

namespace portavio::sim::detail {

struct Worker::State {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    Tick tick;
    std::chrono::nanoseconds period{std::chrono::milliseconds(40)};
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
    int manualTicks = 0;
    bool busy = false;
    bool quit = false;
    std::thread thread;
    std::thread::id threadId;

    bool isIdle() const { return tasks.empty() && manualTicks == 0 && !busy; }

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
            if (running && !manualClock() && tick) {
                auto now = std::chrono::steady_clock::now();
                if (now >= deadline) {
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
                wake.wait_until(lock, deadline);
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
    m_state->deadline = std::chrono::steady_clock::now();
    auto state = m_state;
    m_state->thread = std::thread([state] { state->run(); });
    {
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
    if (running && !m_state->running)
        m_state->deadline = std::chrono::steady_clock::now() + m_state->period;
    m_state->running = running;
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
    auto now = std::chrono::steady_clock::now();
    if (now <= m_state->deadline)
        return 0;
    return static_cast<std::uint32_t>((now - m_state->deadline) / m_state->period);
}

std::uint32_t Worker::dropBacklog()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::uint32_t dropped = static_cast<std::uint32_t>(m_state->manualTicks);
    m_state->manualTicks = 0;
    if (!manualClock() && m_state->running) {
        auto now = std::chrono::steady_clock::now();
        if (now > m_state->deadline) {
            dropped += static_cast<std::uint32_t>((now - m_state->deadline) / m_state->period);
            m_state->deadline = now + m_state->period;
        }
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

Worker& notifier()
{
    static Worker* worker = new Worker("portavio-notifier");
    return *worker;
}

void waitAllIdle()
{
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
