// The back end on a real display, through SDL2: each top-level window is an SDL window and
// SDL's events become the messages the game's window procedure was written for.
#include "Platform/Window/WindowInternal.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include "Platform/System/SdlStart.h"

namespace plat::window_detail {

namespace {

// Read by message boxes, which may be shown from any thread.
std::atomic<bool> gSdlWindowPresent{false};

// Mouse and modifier state in the layout of the game's mouse messages.
enum : uintptr_t {
    // Each value is a single bit, so a left drag with Shift held gives 0x1 | 0x4 = 0x5. All of
    // them fit in the low 16 bits, which leaves the high half free for the wheel's delta.
    kKeyLButton = 0x1,
    kKeyRButton = 0x2,
    kKeyShift = 0x4,
    kKeyControl = 0x8,
    kKeyMButton = 0x10,
};

// Translates an SDL button mask bit by bit, because the two layouts differ: SDL has the middle
// button at 0x2 and the right one at 0x4, while here the right is 0x2 and the middle 0x10.
uintptr_t KeyState(uint32_t buttons)
{
    uintptr_t keys = 0;
    if (buttons & SDL_BUTTON_LMASK)
        keys |= kKeyLButton;
    if (buttons & SDL_BUTTON_RMASK)
        keys |= kKeyRButton;
    if (buttons & SDL_BUTTON_MMASK)
        keys |= kKeyMButton;
    // The modifiers are those SDL holds while the event is being handled; either the left or the
    // right key of a pair sets the bit.
    SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        keys |= kKeyShift;
    if (mods & KMOD_CTRL)
        keys |= kKeyControl;
    return keys;
}

// A position the game passed as "let the system choose".
constexpr int kDefaultPosition = INT_MIN;

// SDL's video starts only when a call needs it, through EnsureVideo; until then most methods do
// nothing or give a fallback. Afterwards CollectEvents and WaitForEvents pass each SDL event to
// Handle, which finds the record by window id and posts the game's message or updates the keyboard
// state.
class SdlBackend final : public Backend {
public:
    ~SdlBackend() override
    {
        // Gives back only the start that EnsureVideo made, so a back end that never opened the
        // video leaves SDL's count alone.
        if (videoReady_)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        gSdlWindowPresent = false;
    }

    // The record is changed only on success: after false, native and ownsNative are as before and
    // nothing has been counted.
    bool CreateNative(WindowRecord& window) override
    {
        if (!EnsureVideo())
            return false;
        Uint32 flags = window.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        if (window.style & kStylePopup)
            flags |= SDL_WINDOW_BORDERLESS;
        if (window.style & kStyleTopmost)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        // Each axis is tested on its own, so a window can have a fixed x and leave y to the
        // system.
        int x = window.x == kDefaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : window.x;
        int y = window.y == kDefaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : window.y;
        // A record with zero or negative size still gets a window of at least one pixel each way.
        int w = std::max(window.width, 1);
        int h = std::max(window.height, 1);
        // The renderer draws with OpenGL into this window when the display offers it; a
        // display without OpenGL still gets a window.
        SDL_Window* native = SDL_CreateWindow(window.title.c_str(), x, y, w, h, flags | SDL_WINDOW_OPENGL);
        if (!native)
            native = SDL_CreateWindow(window.title.c_str(), x, y, w, h, flags);
        if (!native)
            return false;
        window.native = native;
        window.ownsNative = true;
        ++nativeCount_;
        gSdlWindowPresent = true;
        // A clip set earlier reached only the windows that existed then, so a new window takes it
        // over here.
        if (const Rect* clip = CurrentCursorClip())
            ClipWindow(native, clip);
        return true;
    }

    void DestroyNative(WindowRecord& window) override
    {
        // Besides guarding SDL, this keeps nativeCount_ balanced: a second call for the same
        // record finds native null and does not count down again.
        if (!window.native)
            return;
        SDL_DestroyWindow(static_cast<SDL_Window*>(window.native));
        window.native = nullptr;
        if (--nativeCount_ == 0)
            gSdlWindowPresent = false;
    }

    // Leaves the record's visible flag alone; PostWindowEvent sets it when SDL reports the window
    // shown or hidden.
    void Show(WindowRecord& window, bool show) override
    {
        if (auto* native = static_cast<SDL_Window*>(window.native))
            show ? SDL_ShowWindow(native) : SDL_HideWindow(native);
    }

    void Minimize(WindowRecord& window) override
    {
        if (auto* native = static_cast<SDL_Window*>(window.native))
            SDL_MinimizeWindow(native);
    }

    void Restore(WindowRecord& window) override
    {
        if (auto* native = static_cast<SDL_Window*>(window.native))
            SDL_RestoreWindow(native);
    }

    void Raise(WindowRecord& window) override
    {
        if (auto* native = static_cast<SDL_Window*>(window.native))
            SDL_RaiseWindow(native);
    }

    // The record's values are written first, so both outputs are set even when the record has no
    // SDL window to ask.
    void TopLevelPosition(const WindowRecord& window, int* x, int* y) override
    {
        *x = window.x;
        *y = window.y;
        if (auto* native = static_cast<SDL_Window*>(window.native))
            SDL_GetWindowPosition(native, x, y);
    }

    void DesktopSize(int* width, int* height) override
    {
        // Asks for display 0. When the video cannot start or the mode is unusable, width and
        // height stay untouched, so the caller must fill in defaults beforehand.
        SDL_DisplayMode mode;
        if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            *width = mode.w;
            *height = mode.h;
        }
    }

    bool SetIcon(WindowRecord& window, const char* path) override
    {
        SDL_Surface* icon = SDL_LoadBMP(path);
        if (!icon)
            return false;
        // The result tells whether the file could be loaded: a record without an SDL window still
        // returns true. SDL keeps its own copy of the image, so the surface can be freed right
        // after.
        if (auto* native = static_cast<SDL_Window*>(window.native))
            SDL_SetWindowIcon(native, icon);
        SDL_FreeSurface(icon);
        return true;
    }

    void CollectEvents() override
    {
        if (!videoReady_)
            return;
        SDL_Event event;
        // Empties the queue completely, so one call handles everything that is pending.
        while (SDL_PollEvent(&event))
            Handle(event);
    }

    void WaitForEvents(int timeoutMs) override
    {
        // Without video there is no SDL event to wait for, so a positive timeout is simply slept
        // through. A negative one returns at once instead of blocking for good.
        if (!videoReady_) {
            if (timeoutMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return;
        }
        SDL_Event event;
        // Both calls return 1 when they filled in an event; 0 means a timeout or an error, and
        // event must then not be read.
        int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
        if (got == 1)
            Handle(event);
        // The wait hands over a single event, so whatever arrived along with it is drained here.
        CollectEvents();
    }

    bool CanReceiveEvents() override { return videoReady_ && nativeCount_ > 0; }

    // A null rect lifts the clip. Going through the top-level windows is enough, since children
    // lie inside their ancestor's SDL window.
    void ApplyCursorClip(const Rect* rect) override
    {
        for (WindowRecord* window : TopLevelWindows())
            ClipWindow(static_cast<SDL_Window*>(window->native), rect);
    }

    bool CursorPosition(int* x, int* y) override
    {
        if (!videoReady_)
            return false;
        SDL_GetGlobalMouseState(x, y);
        return true;
    }

    void ApplyScreenSaver(bool enabled) override
    {
        if (!videoReady_)
            return; // applied when the video starts
        enabled ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver();
    }

    bool ClipboardText(std::string* utf8) override
    {
        // The clipboard belongs to the display, which SDL reaches once its video is up.
        if (!videoReady_ || !SDL_HasClipboardText())
            return false;
        char* text = SDL_GetClipboardText();
        if (!text)
            return false;
        // A null utf8 is allowed and merely asks whether there is text.
        if (utf8)
            *utf8 = text;
        // SDL hands over an allocated string that must go back through SDL_free, after the copy
        // has been taken.
        SDL_free(text);
        return true;
    }

    int LayoutChar(int keyCode) override
    {
        // Before the display starts, SDL knows no layout: the US one stands in.
        if (!videoReady_)
            return UsLayoutChar(keyCode, false);
        const SDL_Scancode scancode = static_cast<SDL_Scancode>(ScancodeOfKey(keyCode));
        if (scancode == SDL_SCANCODE_UNKNOWN)
            return 0;
        // The key code follows the active layout without modifiers. The letter a (0x61) passes the
        // test below, F1 fails on bit 30, Escape (0x1B) lies below 0x20, and Delete (0x7F) has to
        // be named because it passes the other checks.
        const SDL_Keycode key = SDL_GetKeyFromScancode(scancode);
        // Printable keys carry their Unicode character; the others have bit 30 set.
        if (key <= 0 || (key & SDLK_SCANCODE_MASK) || key == SDLK_DELETE || key < 0x20)
            return 0;
        return CodePointToCp1252(static_cast<uint32_t>(key));
    }

    void* CreateCursor(const char* path) override
    {
        // The file is loaded before the video is asked for, so an unreadable one fails without
        // starting SDL's video. The hot spot is the image's top left corner.
        SDL_Surface* image = SDL_LoadBMP(path);
        if (!image)
            return nullptr;
        SDL_Cursor* cursor = EnsureVideo() ? SDL_CreateColorCursor(image, 0, 0) : nullptr;
        SDL_FreeSurface(image);
        return cursor;
    }

    void DestroyCursor(void* cursor) override
    {
        if (cursor)
            SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
    }

    void SetCursor(void* cursor) override
    {
        // Null selects the system's default pointer.
        if (videoReady_)
            SDL_SetCursor(cursor ? static_cast<SDL_Cursor*>(cursor) : SDL_GetDefaultCursor());
    }

    void ShowPointer(bool show) override
    {
        if (videoReady_)
            SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }

    void WarpPointer(int x, int y) override
    {
        // Takes screen coordinates, the same ones CursorPosition returns.
        if (videoReady_)
            SDL_WarpMouseGlobal(x, y);
    }

private:
    // Can be called any number of times. A failed start leaves videoReady_ false, so the next call
    // tries again.
    bool EnsureVideo()
    {
        if (videoReady_)
            return true;
        // A close request reaches the game as kMsgClose per window; SDL's own quit on the
        // last closed window would send a second one.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The game decides about the screen saver itself (SetScreenSaverEnabled).
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (!StartSdlSubsystem(SDL_INIT_VIDEO))
            return false;
        // Must be set before the next line: ApplyScreenSaver returns early while videoReady_ is
        // false, and the wanted setting would be lost.
        videoReady_ = true;
        ApplyScreenSaver(ScreenSaverWanted());
        return true;
    }

    static void ClipWindow(SDL_Window* native, const Rect* rect)
    {
        if (!native)
            return;
        if (!rect) {
            SDL_SetWindowMouseRect(native, nullptr);
            return;
        }
        // The clip is in screen coordinates but SDL wants it relative to the window. With the
        // window at x 80, a clip from 100 to 500 becomes x 20, width 400; an empty or reversed
        // clip is widened to one pixel.
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(native, &wx, &wy);
        SDL_Rect area{rect->left - wx, rect->top - wy, std::max(rect->right - rect->left, 1),
                      std::max(rect->bottom - rect->top, 1)};
        SDL_SetWindowMouseRect(native, &area);
    }

    // Null when the event belongs to no window or to one the table does not know; the callers then
    // drop the event.
    static WindowRecord* WindowOf(Uint32 windowId)
    {
        if (windowId == 0)
            return nullptr;
        return FindTopLevelByNative(SDL_GetWindowFromID(windowId));
    }

    static void PostButton(const SDL_MouseButtonEvent& event)
    {
        WindowRecord* window = WindowOf(event.windowID);
        if (!window)
            return;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t message = 0;
        switch (event.button) {
        case SDL_BUTTON_LEFT: message = down ? kMsgLButtonDown : kMsgLButtonUp; break;
        case SDL_BUTTON_RIGHT: message = down ? kMsgRButtonDown : kMsgRButtonUp; break;
        case SDL_BUTTON_MIDDLE: message = down ? kMsgMButtonDown : kMsgMButtonUp; break;
        // Further buttons, such as the side ones, have no message here.
        default: return;
        }
        // A button event names just the one button that changed, so the mask of all held buttons
        // is asked from SDL.
        Post(window, message, KeyState(SDL_GetMouseState(nullptr, nullptr)), PackPoint(event.x, event.y));
    }

    static void PostWheel(const SDL_MouseWheelEvent& event)
    {
        WindowRecord* window = WindowOf(event.windowID);
        // A purely horizontal scroll has y 0 and sends nothing.
        if (!window || event.y == 0)
            return;
        // With flipped scrolling SDL reports the opposite sign; negating it restores the usual
        // direction.
        int notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.y : event.y;
        // One notch counts 120. The clamp keeps the product within a signed 16-bit value: 274
        // notches would be 32880 and become 32767.
        int delta = std::clamp(notches * 120, -32768, 32767);
        // The delta passes through uint16_t so that a negative one does not spread its sign over
        // higher bits: one notch down is -120, or 0xFF88, giving 0xFF880000 plus the key bits.
        uintptr_t wparam = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) |
                           KeyState(SDL_GetMouseState(nullptr, nullptr));
        // The wheel message carries the cursor's screen position.
        int wx = 0, wy = 0;
        if (auto* native = static_cast<SDL_Window*>(window->native))
            SDL_GetWindowPosition(native, &wx, &wy);
        Post(window, kMsgMouseWheel, wparam, PackPoint(wx + event.mouseX, wy + event.mouseY));
    }

    // Where an event changes the record, that happens before the message is posted, so a window
    // procedure reading the record finds the new values.
    static void PostWindowEvent(const SDL_WindowEvent& event)
    {
        WindowRecord* window = WindowOf(event.windowID);
        if (!window)
            return;
        switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Only a request: the SDL window and its record stay until the game destroys them.
            Post(window, kMsgClose, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Activation comes before the focus; the loss below goes the other way round, focus
            // first.
            Post(window, kMsgActivate, 1, 0);
            Post(window, kMsgSetFocus, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys released while another window has the focus never reach us.
            ReleaseAllKeys();
            Post(window, kMsgKillFocus, 0, 0);
            Post(window, kMsgActivate, 0, 0);
            break;
        case SDL_WINDOWEVENT_MOVED:
            window->x = event.data1;
            window->y = event.data2;
            // PackPoint keeps 16 bits of each coordinate, so a window at x -8 sends 0xFFF8 in the
            // low half.
            Post(window, kMsgMove, 0, PackPoint(event.data1, event.data2));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window->width = event.data1;
            window->height = event.data2;
            // The first parameter is 0 for a normal size, 1 for minimized and 2 for maximized; a
            // resize while maximized must therefore keep saying 2.
            Post(window, kMsgSize, window->maximized ? 2 : 0, PackPoint(event.data1, event.data2));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            window->minimized = true;
            // The message carries size 0, but the record keeps its width and height, which the
            // restore below sends again.
            Post(window, kMsgSize, 1, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            window->minimized = false;
            window->maximized = true;
            Post(window, kMsgSize, 2, PackPoint(window->width, window->height));
            break;
        case SDL_WINDOWEVENT_RESTORED:
            window->minimized = false;
            window->maximized = false;
            Post(window, kMsgSize, 0, PackPoint(window->width, window->height));
            break;
        case SDL_WINDOWEVENT_SHOWN:
            window->visible = true;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            window->visible = false;
            break;
        default:
            break;
        }
    }

    static void Handle(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            // The session asks the program to end: every
            // top-level window hears a close request, as when the user closes it.
            if (TopLevelWindows().empty())
                KeepCloseRequestForFirstWindow();
            // TopLevelWindows returns its vector by value, so the loop runs over a copy of the
            // list.
            for (WindowRecord* window : TopLevelWindows())
                Post(window, kMsgClose, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            PostWindowEvent(event.window);
            break;
        case SDL_MOUSEMOTION:
            // A motion event brings its own button mask, so the buttons match the moment of the
            // move.
            if (WindowRecord* window = WindowOf(event.motion.windowID))
                Post(window, kMsgMouseMove, KeyState(event.motion.state), PackPoint(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            PostButton(event.button);
            break;
        case SDL_MOUSEWHEEL:
            PostWheel(event.wheel);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat is left out, so a held key gives one press and one release. Repeated
            // characters still arrive as text input.
            if (event.key.repeat == 0)
                OnKeyEvent(KeyCodeFromScancode(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT:
            // Only the first code point of the text is used, and one that Windows-1252 lacks is
            // passed on as 0.
            OnTypedChar(CodePointToCp1252(FirstCodePoint(event.text.text)));
            break;
        case SDL_KEYMAPCHANGED:
            // The layout belongs to the whole keyboard, so every top-level window is told.
            for (WindowRecord* window : TopLevelWindows())
                Post(window, kMsgInputLangChange, 0, 0);
            break;
        default:
            break;
        }
    }

    // True once EnsureVideo has started SDL's video; it stays true for the rest of this object's
    // life.
    bool videoReady_ = false;
    // SDL windows created and not yet destroyed; gSdlWindowPresent goes false when it falls to 0.
    int nativeCount_ = 0;
};

} // namespace

// Touches no display yet: the video starts with the first call that needs it.
std::unique_ptr<Backend> MakeSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

} // namespace plat::window_detail

namespace plat {

// False means no box was shown, either because no SDL window exists or because SDL failed. Reading
// the atomic flag instead of the window table is what lets other threads call this.
bool ShowDisplayMessageBox(const char* caption, const char* text, int icon)
{
    if (!window_detail::gSdlWindowPresent)
        return false;
    // The icon numbers are those of plat::MessageBoxIcon (System.h).
    Uint32 flags = 0;
    // Any other number leaves the flags at 0, and the box is shown without a particular icon.
    switch (icon) {
    case 1: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case 2: flags = SDL_MESSAGEBOX_WARNING; break;
    case 3: flags = SDL_MESSAGEBOX_ERROR; break;
    default: break;
    }
    // No parent window: the box may come from any thread, and a parent could be
    // destroyed under it.
    return SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr) == 0;
}

} // namespace plat
