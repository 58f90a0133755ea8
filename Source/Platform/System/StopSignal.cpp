#include "Platform/System/StopSignal.h"

#include <signal.h>

#include <atomic>

namespace plat {

namespace {

// Read by the main thread, set from whichever thread the signal lands on: a lock-free
// atomic is both async-signal-safe and visible across threads.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void OnStopSignal(int signal)
{
    if (!gStopRequested.exchange(true))
        return;
    // The program did not stop after the first request: this one takes the default
    // action. The signal is blocked while its handler runs, so the raised one lands as
    // soon as the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

void InstallStopSignalHandler()
{
    for (const int signal : kStopSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = &OnStopSignal;
        sigemptyset(&action.sa_mask);
        // A read or a wait that the signal interrupts carries on.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

void RequestStop() { gStopRequested.store(true); }

bool IsStopRequested() { return gStopRequested.load(std::memory_order_relaxed); }

void ClearStopRequest() { gStopRequested.store(false); }

} // namespace plat
