#pragma once
// The framework's lock, and a guard that holds it for its own lifetime.
#include <mutex>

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

} // namespace tarn
