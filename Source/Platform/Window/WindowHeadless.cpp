// The back end without a display: windows are only records, the desktop has a fixed size
// and messages come from PostMessage and the timers. The terminal's interrupt (Ctrl+C)
// is left to the process: it ends the program.
#include "Platform/Window/WindowInternal.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace plat::window_detail {

namespace {

class HeadlessBackend final : public Backend {
public:
    bool CreateNative(WindowRecord& window) override
    {
        window.native = nullptr;
        window.ownsNative = true;
        return true;
    }
    void DestroyNative(WindowRecord&) override {}
    void Show(WindowRecord&, bool) override {}
    void Minimize(WindowRecord&) override {}
    void Restore(WindowRecord&) override {}
    void Raise(WindowRecord&) override {}
    void TopLevelPosition(const WindowRecord& window, int* x, int* y) override
    {
        *x = window.x;
        *y = window.y;
    }
    void DesktopSize(int*, int*) override {}
    bool SetIcon(WindowRecord&, const char* path) override
    {
        // Nothing to show it on, but the caller still learns whether the file is usable.
        SDL_Surface* icon = SDL_LoadBMP(path);
        if (!icon)
            return false;
        SDL_FreeSurface(icon);
        return true;
    }
    void CollectEvents() override {}
    void WaitForEvents(int timeoutMs) override
    {
        if (timeoutMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    }
    // Nothing from outside can arrive: a headless program that waits for messages
    // without a timer is stuck, and is told the queue has ended instead.
    bool CanReceiveEvents() override { return false; }
    void ApplyCursorClip(const Rect*) override {}
    bool CursorPosition(int*, int*) override { return false; }
    void ApplyScreenSaver(bool) override {}
    int LayoutChar(int keyCode) override { return UsLayoutChar(keyCode, false); }
    bool ClipboardText(std::string* utf8) override { return HeadlessClipboardText(utf8); }
    void* CreateCursor(const char* path) override
    {
        // Nothing shows it, but a shape that could not be made must still fail.
        SDL_Surface* image = SDL_LoadBMP(path);
        if (!image)
            return nullptr;
        SDL_FreeSurface(image);
        return &cursorToken_;
    }
    void DestroyCursor(void*) override {}
    void SetCursor(void*) override {}
    void ShowPointer(bool) override {}
    void WarpPointer(int, int) override {}

private:
    int cursorToken_ = 0;
};

} // namespace

std::unique_ptr<Backend> MakeHeadlessBackend()
{
    return std::make_unique<HeadlessBackend>();
}

} // namespace plat::window_detail
