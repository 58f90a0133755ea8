#pragma once
// The framework's lock, and a guard that holds it for its own lifetime.
#include <chrono>
#include <mutex>
#include <thread>

namespace tarn {

// A lock that the thread holding it may take again (each Enter needs its Leave).
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Enters the lock on construction and leaves it on destruction.
class AutoLocker {
public:
    explicit AutoLocker(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~AutoLocker() { lock_.Leave(); }
    AutoLocker(const AutoLocker&) = delete;
    AutoLocker& operator=(const AutoLocker&) = delete;

private:
    Lock& lock_;
};

// Takes a lockable (a std::mutex, std::recursive_mutex, ...) when it comes free within
// the limit; false, and not taken, when it stays held. Built on try_lock, which every
// thread checker knows, rather than on a timed lock, which some of them do not.
template <typename Lockable>
bool TryLockFor(Lockable& lock, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace tarn
