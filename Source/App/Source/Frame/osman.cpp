/*
 * Handles the program's dealings with the desktop: the single-instance lock, the screen saver, the
 * main window and its messages, and the processors its threads run on. Enter comes first and Exit
 * undoes it; CreateMainWindow and DestroyMainWindow pair up in between. PumpMessages dispatches
 * queued messages, which reach HandleMessage on the global object through the static WindowProc.
 * The active_ flag ties the two together: activation messages change it, and PumpMessages sleeps
 * while it is false.
 */
#include "App/Source/Frame/osman.h"

#include <cstdio>
#include <filesystem>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "Engine/cubeEngine.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "Platform/System/StopSignal.h"

namespace tarn {

OSMan gOSMan;

// Returns 0 on success and 1 when the instance lock cannot be had, in which case the screen saver
// is left as it was.
int OSMan::Enter()
{
    TRACE(2, "Entered OSMan::Enter()");
    // A dedicated server may run beside a game, so it takes no instance lock.
    if (!NetComm::IsServerNode() && !AcquireInstanceLock())
        return 1;
    if (plat::IsScreenSaverEnabled()) {
        plat::SetScreenSaverEnabled(false);
        // Remembered so that Exit turns the screen saver back on only if it was on before.
        screenSaverWasOn_ = true;
    }
    return 0;
}

// Succeeds at once when the lock is already held, so repeated calls do no harm. The lock file lies
// in the user directory, so copies running with different user directories do not exclude each
// other.
bool OSMan::AcquireInstanceLock()
{
    return instanceGuard_.IsHeld() ||
           instanceGuard_.Acquire(gConfig.GetUserDir() + kInstanceLockName + ".lock");
}

void OSMan::ReleaseInstanceLock() { instanceGuard_.Release(); }

void OSMan::Exit()
{
    TRACE(2, "Entered OSMan::Exit()");
    if (screenSaverWasOn_) {
        plat::SetScreenSaverEnabled(true);
        // Cleared so that a second Exit does not switch the screen saver on again.
        screenSaverWasOn_ = false;
    }
    ReleaseInstanceLock();
}

// The title is worked out on the first call and then cached, so a skin chosen later does not
// change it until Reset clears the text.
const std::string& OSMan::GetWindowTitle()
{
    if (windowTitle_.empty()) {
        const MenuSkinRecord* skin = gGame.GetMenuSkin();
        windowTitle_ = skin && !skin->applicationName.empty() ? skin->applicationName : "VORANTE";
    }
    return windowTitle_;
}

// Keeps the render window's screen rectangle current for the cursor test in the timer message.
// Without a window the old rectangle stays.
void OSMan::UpdateWindowRect()
{
    if (renderWindow_)
        renderRect_ = plat::GetWindowScreenRect(renderWindow_);
}

// Returns 0 on success and 1 on failure. Windowed mode builds a captioned frame with a child
// window to render into; full screen uses one window for both roles. A failure leaves earlier
// handles and class flags set, and DestroyMainWindow works from those to clean up.
int OSMan::CreateMainWindow(long width, long height, long windowed)
{
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (windowed) {
        if (!plat::RegisterWindowClass(kFrameClassName, &OSMan::WindowProc))
            return 1;
        frameClassRegistered_ = true;
        int desktopWidth = 0, desktopHeight = 0;
        plat::GetDesktopSize(&desktopWidth, &desktopHeight);
        // Centres the window: a 1280 wide window on a 1920 wide desktop starts at 960 - 640 = 320.
        // A window larger than the desktop starts at 0, so its caption stays reachable.
        const int left = std::max(0, desktopWidth / 2 - w / 2);
        const int top = std::max(0, desktopHeight / 2 - h / 2);
        frameWindow_ = plat::CreateWindow(kFrameClassName, GetWindowTitle().c_str(),
                                          plat::kStylePopup | plat::kStyleCaption | plat::kStyleSystemMenu |
                                              plat::kStyleMinimizeBox,
                                          left, top, w, h, nullptr);
        if (!frameWindow_)
            return 1;
        if (!plat::RegisterWindowClass(kRenderClassName, &OSMan::WindowProc))
            return 1;
        renderClassRegistered_ = true;
        renderWindow_ = plat::CreateWindow(kRenderClassName, "", plat::kStyleChild | plat::kStyleVisible, 0, 0, w,
                                           h, frameWindow_);
        if (!renderWindow_)
            return 1;
        plat::ClipCursor(nullptr);
    } else {
        if (!plat::RegisterWindowClass(kRenderClassName, &OSMan::WindowProc))
            return 1;
        renderClassRegistered_ = true;
        renderWindow_ = plat::CreateWindow(kRenderClassName, GetWindowTitle().c_str(),
                                           plat::kStylePopup | plat::kStyleTopmost, 0, 0, w, h, nullptr);
        if (!renderWindow_)
            return 1;
        // Both members hold the same handle here, which is why DestroyMainWindow compares them
        // before destroying the frame.
        frameWindow_ = renderWindow_;
        const plat::Rect clip{0, 0, w, h};
        plat::ClipCursor(&clip);
    }
    // This timer drives the cursor check under kMsgTimer.
    plat::SetTimer(frameWindow_, 0, 50);
    HWInput::SetMainWindow(frameWindow_);

    // The skin's icon, when it names one that can be shown. The window loads icons from
    // a plain file, so the icon is copied out of the file layer (which resolves the game
    // data's names) into a private temporary file first.
    if (const MenuSkinRecord* skin = gGame.GetMenuSkin(); skin && !skin->icon.empty()) {
        const std::string iconFile = plat::CreatePrivateTempFile("vorante-icon");
        if (!iconFile.empty()) {
            if (CopyFileFromVfs(skin->icon.c_str(), iconFile.c_str(), false))
                plat::SetWindowIconFromFile(frameWindow_, iconFile.c_str());
            std::remove(iconFile.c_str());
        }
    }

    // A server's window stays hidden and active_ is not set here, so PumpMessages can take its
    // sleeping path.
    if (NetComm::IsServerNode()) {
        plat::ShowWindow(frameWindow_, false);
    } else {
        plat::ShowWindow(frameWindow_, true);
        active_ = true;
        UpdateWindowRect();
    }
    HeadTracker::Init(renderWindow_);
    return 0;
}

void OSMan::DestroyMainWindow()
{
    HeadTracker::Shutdown();
    // The members are cleared before the windows go, because destroying a window can send messages
    // back into HandleMessage, whose helpers test renderWindow_. The child goes before its frame,
    // and each class is unregistered only after its window is gone.
    plat::WindowHandle render = renderWindow_;
    plat::WindowHandle frame = frameWindow_;
    renderWindow_ = nullptr;
    frameWindow_ = nullptr;
    HWInput::SetMainWindow(nullptr);
    if (render)
        plat::DestroyWindow(render);
    if (renderClassRegistered_)
        plat::UnregisterWindowClass(kRenderClassName);
    renderClassRegistered_ = false;
    if (frame && frame != render)
        plat::DestroyWindow(frame);
    if (frameClassRegistered_)
        plat::UnregisterWindowClass(kFrameClassName);
    frameClassRegistered_ = false;
    plat::ClipCursor(nullptr);
}

// The window system calls a plain function without an object, so this static one passes the
// message on to the global instance.
intptr_t OSMan::WindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return gOSMan.HandleMessage(window, message, wparam, lparam);
}

void OSMan::OnActivate(bool activated)
{
    // Focus changes pause only a running single-player session; a network race goes on
    // for the others, and a replay has its own pause.
    const bool pausable = gGame.GetState() == kStateRunning && !NetComm::IsNetworked() &&
                          ReplayManager::GetState() != ReplayManager::kStatePlayback;
    if (activated) {
        active_ = true;
        cubeGraphicsDevice::SetInactive(false);
        if (renderWindow_) {
            plat::SetForegroundWindow(renderWindow_);
            plat::RestoreWindow(renderWindow_);
        }
        // Only a pause made by losing focus is lifted here; one the player set stays in force.
        if (pausable && pausedByFocusLoss_) {
            pausedByFocusLoss_ = false;
            gGame.SetPaused(false);
            Sound::ResumeAll();
        }
    } else {
        active_ = false;
        cubeGraphicsDevice::SetInactive(true);
        // A full-screen window is minimised, which frees the desktop for the program that took the
        // focus.
        if (!gVidMan.IsWindowed() && renderWindow_)
            plat::MinimizeWindow(renderWindow_);
        // A game that is already paused is not marked, so regaining focus will not resume it.
        if (pausable && !gGame.IsPaused()) {
            pausedByFocusLoss_ = true;
            gGame.SetPaused(true);
            Sound::PauseAll();
        }
    }
}

intptr_t OSMan::HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Mouse messages pack x into the low 16 bits and y into the next 16: 0x00640032 gives x 50 and
    // y 100.
    const int x = static_cast<int>(static_cast<uint16_t>(lparam & 0xFFFF));
    const int y = static_cast<int>(static_cast<uint16_t>((lparam >> 16) & 0xFFFF));
    switch (message) {
    case plat::kMsgDestroy:
        plat::ShowWindow(window, false);
        plat::PostQuitMessage(0);
        return 0;
    case plat::kMsgMove:
    case plat::kMsgSize:
        UpdateWindowRect();
        return 0;
    case plat::kMsgActivate: {
        const bool activated = (wparam & 0xFFFF) != 0;
        if (NetComm::IsServerNode())
            return 1;
        // Repeated notices of the same state are dropped, so OnActivate sees only real changes.
        if (activated == active_)
            return 1;
        OnActivate(activated);
        return 1;
    }
    case plat::kMsgEraseBackground:
        // Reports the background as erased, which keeps the system from painting over the rendered
        // picture.
        return 1;
    case plat::kMsgSetFocus:
        HWInput::SetWindowHasFocus(true);
        return 1;
    case plat::kMsgKillFocus:
        HWInput::SetWindowHasFocus(false);
        return 1;
    case plat::kMsgClose:
        // Closing the window ends the program only once the game is leaving; before
        // that the menus decide when to quit.
        if (gGame.GetState() == kStateProgramExit) {
            DestroyMainWindow();
        } else if (gGame.GetState() == kStateProgramStart) {
            // No menu is up yet to quit from: the request is kept for the end of start-up.
            closeRequestedAtStart_ = true;
        }
        // The message counts as handled in every state. Default handling would destroy the window
        // at once.
        return 0;
    case plat::kMsgSetCursor:
        HWInput::SetCursor();
        return 1;
    case plat::kMsgInputLangChange:
        HWInput::SetKeyboardLayout(lparam);
        return 1;
    case plat::kMsgSysCommand: {
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing.
        const uint32_t command = static_cast<uint32_t>(wparam & 0xFFF0);
        // Swallowing these three keeps the menu key, the screen saver and monitor power-down from
        // interrupting the game.
        if (command == plat::kScKeyMenu || command == plat::kScScreenSave || command == plat::kScMonitorPower)
            return 0;
        return plat::DefWindowProc(window, message, wparam, lparam);
    }
    case plat::kMsgTimer: {
        int cx = 0, cy = 0;
        plat::GetCursorScreenPos(&cx, &cy);
        // The right and bottom edges lie outside the rectangle: with left 0 and right 800, column
        // 799 is inside and 800 is not.
        const bool inside = cx >= renderRect_.left && cx < renderRect_.right && cy >= renderRect_.top &&
                            cy < renderRect_.bottom;
        // Clears the buttons whenever the cursor crosses the edge, in either direction, since a
        // button released outside might otherwise stay down.
        if (inside != cursorInside_)
            HWInput::ClearMouseButtons();
        cursorInside_ = inside;
        return 0;
    }
    case plat::kMsgMouseMove:
        // The third argument tells the events apart: -1 for movement, 0 left, 1 middle, 2 right
        // and 3 the wheel. The fourth is 1 for pressed and 0 for released, or the wheel's
        // direction.
        HWInput::OnMouseEvent(x, y, -1, 0);
        return 0;
    case plat::kMsgLButtonDown:
    case plat::kMsgLButtonUp:
        HWInput::OnMouseEvent(x, y, 0, message == plat::kMsgLButtonDown ? 1 : 0);
        return 0;
    case plat::kMsgRButtonDown:
    case plat::kMsgRButtonUp:
        HWInput::OnMouseEvent(x, y, 2, message == plat::kMsgRButtonDown ? 1 : 0);
        return 0;
    case plat::kMsgMButtonDown:
    case plat::kMsgMButtonUp:
        HWInput::OnMouseEvent(x, y, 1, message == plat::kMsgMButtonDown ? 1 : 0);
        return 0;
    case plat::kMsgMouseWheel:
        // The signed wheel distance sits in the upper half of the low 32 bits, so their sign is
        // its sign: 0x00780000 gives 1 and 0xFF880000 gives -1.
        HWInput::OnMouseEvent(x, y, 3, static_cast<int32_t>(static_cast<uint32_t>(wparam)) > 0 ? 1 : -1);
        return 0;
    default:
        return plat::DefWindowProc(window, message, wparam, lparam);
    }
}

// Empties the message queue without waiting for new messages. Returns -1 when the program should
// quit and 0 to carry on.
int OSMan::PumpMessages()
{
    while (plat::PeekMessage(nullptr)) {
        plat::Message message;
        if (!plat::GetMessage(&message))
            return -1;
        plat::TranslateMessage(&message);
        plat::DispatchMessage(&message);
    }
    // Ctrl+C or SIGTERM is the program's quit as well: waits on a movie or a join end.
    if (plat::IsStopRequested())
        return -1;
    if (active_)
        return 0;
    const int32_t sleepMs = gPlayerFile.GetInactiveSleepTime();
    // A negative setting turns off the sleep for an inactive program.
    if (sleepMs >= 0)
        plat::SleepMs(sleepMs);
    return 0;
}

plat::Thread* OSMan::CreateWorkerThread(plat::ThreadRoutine routine, void* param, unsigned flags, uint32_t* threadId)
{
    plat::Thread* thread = plat::CreateThread(routine, param, flags, threadId);
    // A new thread can inherit the main thread's pin to one processor, so it is given the whole
    // program's set again. A failed creation is returned as null.
    if (thread && mainThreadPinned_)
        plat::SetThreadAffinity(plat::GetThreadId(thread), plat::GetProcessAffinityMask());
    return thread;
}

// Belongs on the main thread: the caller is skipped in the loop and is the thread that gets pinned
// at the end.
void OSMan::SettleThreadProcessors()
{
    // A thread a library widened beyond the program's set goes back to it; with the main
    // thread pinned, so does every thread started since, which inherited the pin.
    const plat::CpuMask program = plat::GetProcessAffinityMask();
    const int self = plat::GetCurrentThreadId();
    for (int threadId : plat::ListProcessThreads()) {
        if (threadId == self)
            continue;
        const plat::CpuMask mask = plat::GetThreadAffinity(threadId);
        // With a program set of 0x0F, a thread at 0xFF is always brought back. One at 0x03 is left
        // alone until the main thread is pinned, and is then widened to 0x0F.
        if ((mask & ~program) || (mainThreadPinned_ && mask != program))
            plat::SetThreadAffinity(threadId, program);
    }
    // Pins at most once. A refused pin leaves the flag false, so the next call tries again.
    if (!gConfig.pinMainThread || mainThreadPinned_)
        return;
    mainThreadPinned_ = plat::PinCurrentThreadToFirstProcessor();
    TRACE(2, "Main thread pinned to the first processor: %s", mainThreadPinned_ ? "yes" : "refused");
}

// Forgets the state and releases the lock, but destroys no window, unregisters no class and does
// not restore the screen saver. DestroyMainWindow and Exit therefore have to run first, while the
// handles and flags still exist.
void OSMan::Reset()
{
    instanceGuard_.Release();
    closeRequestedAtStart_ = false;
    renderRect_ = plat::Rect{};
    frameWindow_ = renderWindow_ = nullptr;
    frameClassRegistered_ = renderClassRegistered_ = false;
    active_ = screenSaverWasOn_ = pausedByFocusLoss_ = cursorInside_ = false;
    mainThreadPinned_ = false;
    windowTitle_.clear();
}

} // namespace tarn
