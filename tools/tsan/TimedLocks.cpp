// Mutex waits with a deadline told to ThreadSanitizer, linked into every
// program and test of a -DSD_SANITIZE_THREAD=ON build (with QtHandovers.cpp).
//
// std::timed_mutex and std::recursive_timed_mutex wait on the steady clock
// through pthread_mutex_clocklock, which the TSan runtime of our Clang does
// not intercept: a lock taken that way is invisible to it, so everything the
// holder touches looks raced with the thread that held the mutex before.
// This definition takes the place of the C library's for our code and
// reports the lock as the runtime reports pthread_mutex_timedlock.
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) noexcept
{
    using Real = int (*)(pthread_mutex_t*, clockid_t, const struct timespec*);
    static const Real real = [] {
        auto f = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_mutex_clocklock"));
        if (!f) {
            std::fprintf(stderr, "tsan timed locks: pthread_mutex_clocklock not found\n");
            std::abort();
        }
        return f;
    }();
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    const int result = real(mutex, clock, deadline);
    __tsan_mutex_post_lock(mutex, result == 0 ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
    return result;
}
