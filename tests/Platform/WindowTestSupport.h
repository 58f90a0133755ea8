#pragma once
// A window procedure that writes down what it receives, for the window tests.
#include "Platform/Window/Window.h"

#include <vector>

namespace platform_test {

struct Received {
    plat::WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;

    bool operator==(const Received&) const = default;
};

inline std::vector<Received>& ProcLog()
{
    static std::vector<Received> log;
    return log;
}

// Answers with a value that tells which message it had, so that a test can see the
// result travel back through DispatchMessage and SendMessage.
inline intptr_t RecordingProc(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    ProcLog().push_back({window, message, wparam, lparam});
    return 1000 + static_cast<intptr_t>(message);
}

// The game's usual procedure: defaults for everything, and the end of the message loop
// when a top-level window goes.
inline intptr_t MainWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    ProcLog().push_back({window, message, wparam, lparam});
    if (message == plat::kMsgDestroy)
        plat::PostQuitMessage(3);
    return plat::DefWindowProc(window, message, wparam, lparam);
}

// Takes every message that is waiting now, without waiting for more.
inline std::vector<plat::Message> TakeWaitingMessages()
{
    std::vector<plat::Message> taken;
    plat::Message message;
    while (plat::PeekMessage(nullptr) && plat::GetMessage(&message))
        taken.push_back(message);
    return taken;
}

} // namespace platform_test
