#pragma once
// A worker thread that handles posted items in order, plus periodic items.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

namespace MediaLib {

template <class T>
class MessageQueue {
public:
    using Handler = std::function<void(const T&)>;

    MessageQueue() : m_state(std::make_shared<State>()) {}
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    virtual ~MessageQueue() { stop(); }

    void start(Handler handler)
    {
        std::lock_guard<std::mutex> threadLock(m_threadMutex);
        {
            std::lock_guard<std::mutex> lock(m_state->queueMutex);
            if (m_state->running) return;
            m_state->running = true;
            m_state->handler = std::move(handler);
        }
        // The thread shares the state, so the queue object may go away (even
        // from inside a handler) while the thread finishes its last step.
        try {
            m_worker = std::thread(&MessageQueue::run, m_state);
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(m_state->queueMutex);
            m_state->running = false; // no thread: posted items stay unhandled
        }
    }

    // Ends the worker; items still queued are not handled. Called from the
    // worker itself, it does not wait for itself.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->queueMutex);
            m_state->running = false;
        }
        m_state->queueWake.notify_all();
        std::lock_guard<std::mutex> threadLock(m_threadMutex);
        if (!m_worker.joinable()) return;
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }

    void post(T item)
    {
        {
            std::lock_guard<std::mutex> lock(m_state->queueMutex);
            m_state->queue.push_back(std::move(item));
        }
        m_state->queueWake.notify_one();
    }

    void postTimed(T item, int periodMs)
    {
        periodMs = std::max(periodMs, 1);
        {
            std::lock_guard<std::mutex> lock(m_state->timerMutex);
            m_state->timers.push_back(Timer{periodMs, periodMs, std::move(item)});
            sortTimers(*m_state);
        }
        {
            std::lock_guard<std::mutex> lock(m_state->queueMutex);
            m_state->timersChanged = true;
        }
        m_state->queueWake.notify_one();
    }

    bool isRunning() const
    {
        std::lock_guard<std::mutex> lock(m_state->queueMutex);
        return m_state->running;
    }

private:
    struct Timer {
        int remaining;
        int period;
        T item;
    };
    struct State {
        std::mutex queueMutex;
        std::condition_variable queueWake;
        std::deque<T> queue;
        Handler handler;
        std::atomic<bool> running{false};
        bool timersChanged = false;
        std::mutex timerMutex;
        std::vector<Timer> timers;
    };

    static int64_t nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static void sortTimers(State& s)
    {
        std::stable_sort(s.timers.begin(), s.timers.end(),
                         [](const Timer& a, const Timer& b) { return a.remaining < b.remaining; });
    }

    // Advances every timer by n ms; each one that is due fires once. Handlers
    // run with neither lock held.
    static void advance(State& s, std::unique_lock<std::mutex>& queueLock, int64_t n)
    {
        std::vector<T> due;
        {
            std::lock_guard<std::mutex> timerLock(s.timerMutex);
            for (Timer& t : s.timers) {
                if (n < t.remaining) {
                    t.remaining -= int(n);
                } else {
                    t.remaining = t.period;
                    due.push_back(t.item);
                }
            }
            sortTimers(s);
        }
        if (due.empty()) return;
        Handler handler = s.handler;
        queueLock.unlock();
        for (const T& item : due) {
            if (!s.running) break;
            handler(item);
        }
        queueLock.lock();
    }

    static void run(std::shared_ptr<State> state)
    {
        State& s = *state;
        std::unique_lock<std::mutex> lock(s.queueMutex);
        while (s.running) {
            int timeout = -1;
            {
                std::lock_guard<std::mutex> timerLock(s.timerMutex);
                if (!s.timers.empty()) timeout = s.timers.front().remaining;
            }
            auto ready = [&] { return !s.running || !s.queue.empty() || s.timersChanged; };
            if (timeout >= 0) {
                int64_t started = nowMs();
                bool woken = s.queueWake.wait_for(lock, std::chrono::milliseconds(timeout), ready);
                if (!s.running) break;
                s.timersChanged = false;
                int64_t passed = nowMs() - started;
                if (!woken) passed = timeout;
                if (passed > 0) advance(s, lock, passed);
            } else {
                s.queueWake.wait(lock, ready);
                s.timersChanged = false;
            }
            while (s.running && !s.queue.empty()) {
                std::deque<T> batch;
                batch.swap(s.queue);
                Handler handler = s.handler;
                lock.unlock();
                for (const T& item : batch) {
                    if (!s.running) break;
                    handler(item);
                }
                batch.clear();
                lock.lock();
            }
        }
    }

    std::shared_ptr<State> m_state;
    std::mutex m_threadMutex;
    std::thread m_worker;
};

} // namespace MediaLib
