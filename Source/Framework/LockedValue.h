#pragma once
// A value shared between threads together with the mutex that guards it. Every access
// takes the mutex for the length of one call, so no caller can forget it or hold two.
#include <mutex>
#include <utility>

namespace tarn {

template <typename T>
class LockedValue {
public:
    LockedValue() = default;
    explicit LockedValue(T value) : value_(std::move(value)) {}
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;

    T Get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void Set(T value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }
    // Runs change on the value under the mutex and gives back what it returns.
    template <typename Change>
    auto With(Change&& change)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return change(value_);
    }
    template <typename Read>
    auto With(Read&& read) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return read(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

} // namespace tarn
