#pragma once
// The layer over the desktop: one running instance, the screen saver, the main window
// and its procedure, the message pump with its sleep while inactive, and worker
// threads kept off the first processor, which belongs to the main thread.
#include <cstdint>
#include <string>

#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace tarn {

class OSMan {
public:
    static constexpr const char* kFrameClassName = "ZAVODir";
    static constexpr const char* kRenderClassName = "RIZAZuvivori";
    static constexpr const char* kInstanceLockName = "VORANTE_APP_MUTEX_";

    // 0, or 1 when another instance runs. Takes the single-instance lock unless start-up
    // has taken it already.
    int Enter();
    // The single-instance lock on the user folder; false when another instance holds it.
    bool AcquireInstanceLock();
    void ReleaseInstanceLock();
    void Exit();
    // 0 on success, 1 when a window class cannot be registered or a window made.
    int CreateMainWindow(long width, long height, long windowed);
    void DestroyMainWindow();
    static intptr_t WindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    // 0, or -1 when the quit message arrives or a stop signal was received.
    int PumpMessages();
    // Starts a worker on every processor the program was started with, even when the
    // main thread has been pinned (a new thread would otherwise inherit its one processor).
    plat::Thread* CreateWorkerThread(plat::ThreadRoutine routine, void* param, unsigned flags, uint32_t* threadId);
    // Keeps every thread of the program on the processors it was started with: a thread a
    // library widened beyond them (a graphics driver's queue that asks for every processor)
    // is brought back. Then, with "PINMAINTHREAD" on in the configuration, pins the calling
    // (main) thread to the first processor of that set, and later calls give the whole set
    // back to the threads started since, which inherit the pin; otherwise, and by default,
    // the system's scheduler places the threads inside the set, beside the graphics
    // driver's. Called at the end of the game's start and of each session load.
    void SettleThreadProcessors();
    const std::string& GetWindowTitle();
    void UpdateWindowRect();

    bool IsActive() const { return active_; }
    bool IsPausedByFocusLoss() const { return pausedByFocusLoss_; }
    plat::WindowHandle GetFrameWindow() const { return frameWindow_; }
    plat::WindowHandle GetRenderWindow() const { return renderWindow_; }
    const plat::Rect& GetRenderRect() const { return renderRect_; }
    bool HoldsInstanceLock() const { return instanceGuard_.IsHeld(); }
    // True once a close request (the window's, or Ctrl+C) has come while the program was
    // still starting: the program then ends as soon as its start-up is through.
    bool IsCloseRequestedAtStart() const { return closeRequestedAtStart_; }
    void Reset();

private:
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void OnActivate(bool activated);

    plat::SingleInstanceGuard instanceGuard_;
    plat::Rect renderRect_;
    plat::WindowHandle frameWindow_ = nullptr;
    plat::WindowHandle renderWindow_ = nullptr;
    bool frameClassRegistered_ = false;
    bool renderClassRegistered_ = false;
    bool active_ = false;
    bool screenSaverWasOn_ = false;
    bool pausedByFocusLoss_ = false;
    bool cursorInside_ = false;
    bool closeRequestedAtStart_ = false;
    bool mainThreadPinned_ = false;
    std::string windowTitle_;
};

extern OSMan gOSMan;

} // namespace tarn
