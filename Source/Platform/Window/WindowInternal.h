#pragma once
// Shared between the window table (Window.cpp) and its two back ends. Not for callers
// outside Platform/Window.
#include "Platform/Window/Window.h"

#include <memory>
#include <vector>

namespace plat {

struct WindowRecord {
    std::string className;
    WindowProc proc = nullptr;
    std::string title;
    uint32_t style = 0;
    // Client area: relative to the parent's client area for a child, to the screen for a
    // top-level window.
    int x = 0, y = 0, width = 0, height = 0;
    WindowRecord* parent = nullptr;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool destroying = false;
    bool hasIcon = false;
    // The display's window: a top-level window owns its own; a child lies in the one of
    // its top-level ancestor.
    void* native = nullptr;
    bool ownsNative = false;
};

struct CursorRecord {
    void* native = nullptr; // the back end's cursor; a token when headless
};

namespace window_detail {

// What differs between a real display and none. Every call runs on the main thread.
class Backend {
public:
    virtual ~Backend() = default;
    // Makes the display's window of a top-level record; false when the display refuses.
    virtual bool CreateNative(WindowRecord& window) = 0;
    virtual void DestroyNative(WindowRecord& window) = 0;
    virtual void Show(WindowRecord& window, bool show) = 0;
    virtual void Minimize(WindowRecord& window) = 0;
    virtual void Restore(WindowRecord& window) = 0;
    virtual void Raise(WindowRecord& window) = 0;
    // Screen position of a top-level window's client area (the record holds the last
    // known values; a display may know better).
    virtual void TopLevelPosition(const WindowRecord& window, int* x, int* y) = 0;
    virtual void DesktopSize(int* width, int* height) = 0;
    virtual bool SetIcon(WindowRecord& window, const char* path) = 0;
    // Turns the display's pending events into queued messages.
    virtual void CollectEvents() = 0;
    // Waits for the display's next event, up to timeoutMs (negative: no limit), and turns
    // what arrived into queued messages.
    virtual void WaitForEvents(int timeoutMs) = 0;
    // True when events can still arrive from outside, so that waiting without a timer
    // cannot hang for good.
    virtual bool CanReceiveEvents() = 0;
    virtual void ApplyCursorClip(const Rect* rect) = 0;
    // False when the back end does not track the cursor itself.
    virtual bool CursorPosition(int* x, int* y) = 0;
    virtual void ApplyScreenSaver(bool enabled) = 0;
    // The layout's character on a key (Windows-1252), 0 when none.
    virtual int LayoutChar(int keyCode) = 0;
    // The clipboard's text as UTF-8; false when it holds none.
    virtual bool ClipboardText(std::string* utf8) = 0;
    // Cursor shapes: a native cursor made from a BMP file (null on failure), its release,
    // making one current, showing or hiding the pointer and moving it.
    virtual void* CreateCursor(const char* path) = 0;
    virtual void DestroyCursor(void* cursor) = 0;
    virtual void SetCursor(void* cursor) = 0;
    virtual void ShowPointer(bool show) = 0;
    virtual void WarpPointer(int x, int y) = 0;
};

std::unique_ptr<Backend> MakeHeadlessBackend();
std::unique_ptr<Backend> MakeSdlBackend();

// Window table services for the back ends.
void Post(WindowRecord* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// A close request that came while no top-level window exists: the first one to be
// created hears it.
void KeepCloseRequestForFirstWindow();
std::vector<WindowRecord*> TopLevelWindows();
WindowRecord* FindTopLevelByNative(const void* native);
bool ScreenSaverWanted();
const Rect* CurrentCursorClip();

// The keyboard state the window layer keeps (Keyboard.cpp).
void OnKeyEvent(int keyCode, bool down);
// A character typed by the latest key press.
void OnTypedChar(int character);
void ReleaseAllKeys();
// Forgets every key and typed character (program start state).
void ResetKeyboard();
// The SDL scancode of a key number; SDL_SCANCODE_UNKNOWN (0) when none.
int ScancodeOfKey(int keyCode);
// The Windows-1252 byte of a Unicode code point; 0 when the code page has none.
int CodePointToCp1252(uint32_t codePoint);
// The code point of the UTF-8 sequence at text[0..size): its length in bytes, or 0 when
// the bytes there are no whole, shortest-form sequence.
size_t DecodeUtf8(const unsigned char* text, size_t size, uint32_t* code);
// The first code point of a UTF-8 text; 0 for an empty or broken text.
uint32_t FirstCodePoint(const char* utf8);
// The headless clipboard's text (UTF-8); false when it holds none.
bool HeadlessClipboardText(std::string* utf8);

// x in the low and y in the high 16 bits, as the game reads positions and sizes.
inline intptr_t PackPoint(int x, int y)
{
    uint32_t packed = (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
    return static_cast<intptr_t>(packed);
}

} // namespace window_detail
} // namespace plat
