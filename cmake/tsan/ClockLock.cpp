// Linked into every program of a ThreadSanitizer build, and only there.
//
// The C++ library takes a std::timed_mutex with a deadline on the monotonic clock through
// pthread_mutex_clocklock, which this toolchain's race detector does not follow: it then
// takes such a lock as never held, reports its unlock as an error, and cannot order the
// data that the lock guards (the session's player table is one). Here the same lock is
// taken through pthread_mutex_timedlock, which the detector follows, with the deadline
// carried over to the real-time clock. The wait stays as long as the caller asked.
#include <pthread.h>
#include <time.h>

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline)
{
    if (clock == CLOCK_REALTIME)
        return pthread_mutex_timedlock(mutex, deadline);
    constexpr long long kNanoseconds = 1000000000LL;
    timespec now{};
    timespec realDeadline{};
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &realDeadline);
    long long left = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * kNanoseconds +
                     (deadline->tv_nsec - now.tv_nsec);
    if (left < 0)
        left = 0;
    const long long total = realDeadline.tv_nsec + left;
    realDeadline.tv_sec += static_cast<time_t>(total / kNanoseconds);
    realDeadline.tv_nsec = static_cast<long>(total % kNanoseconds);
    return pthread_mutex_timedlock(mutex, &realDeadline);
}
