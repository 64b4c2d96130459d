#pragma once
// Lets a callback from an SDK thread reach a receiver that may be taken away
// at any moment: taking the receiver away waits until no other thread is
// still inside a call to it. A thread that takes it away from inside its own
// callback does not wait for itself.
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <vector>

namespace MediaLib {

template <class T> class CallbackGate {
public:
    // Entered while a callback uses the receiver; empty when there is none.
    class Pass {
    public:
        Pass(CallbackGate& gate) : m_gate(gate), m_target(gate.enter()) {}
        ~Pass()
        {
            if (m_target) m_gate.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        T* get() const { return m_target; }
        explicit operator bool() const { return m_target != nullptr; }
        T* operator->() const { return m_target; }

    private:
        CallbackGate& m_gate;
        T* m_target;
    };

    T* current()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target;
    }
    // Replaces the receiver; when it changes, waits until every call into
    // the old one made on another thread has returned.
    void set(T* target)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_target == target) return;
        m_target = target;
        int own = ownDepth();
        m_cv.wait(lock, [&] { return m_inside <= own; });
    }

private:
    T* enter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_target) return nullptr;
        ++m_inside;
        entered().push_back(this);
        return m_target;
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_inside;
        auto& stack = entered();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (*it == this) {
                stack.erase(std::next(it).base());
                break;
            }
        m_cv.notify_all();
    }
    // Calls of this thread into this gate now in progress.
    int ownDepth()
    {
        int n = 0;
        for (const void* g : entered())
            if (g == this) ++n;
        return n;
    }
    static std::vector<const void*>& entered()
    {
        thread_local std::vector<const void*> stack;
        return stack;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    T* m_target = nullptr;
    int m_inside = 0;
};

} // namespace MediaLib
