#pragma once
// Windows, their message queue and the cursor. The game's window procedure receives
// the events of the display as messages with the numbers and parameter layouts it was
// written for (a mouse position as x in the low and y in the high 16 bits of lparam,
// activation state in wparam, and so on).
//
// Two back ends: SDL2 for a real display, and a headless one (no display, servers,
// tests) in which windows are records and messages come only from PostMessage and the
// timers. The back end is chosen once, on first use: headless when VORANTE_WINDOW is
// "headless", SDL when it is "sdl", else SDL when a display is present (DISPLAY or
// WAYLAND_DISPLAY set) and headless otherwise.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Message numbers.
enum : uint32_t {
    kMsgNull = 0,
    kMsgDestroy = 2,
    kMsgMove = 3,
    kMsgSize = 5,
    kMsgActivate = 6,       // wparam: 0 deactivated, 1 activated
    kMsgSetFocus = 7,
    kMsgKillFocus = 8,
    kMsgClose = 16,
    kMsgQuit = 18,
    kMsgEraseBackground = 20,
    kMsgSetCursor = 32,
    kMsgInputLangChange = 81, // lparam: keyboard layout handle
    kMsgSysCommand = 274,     // wparam: command
    kMsgTimer = 275,          // wparam: timer id
    kMsgMouseMove = 512,
    kMsgLButtonDown = 513,
    kMsgLButtonUp = 514,
    kMsgRButtonDown = 516,
    kMsgRButtonUp = 517,
    kMsgMButtonDown = 519,
    kMsgMButtonUp = 520,
    kMsgMouseWheel = 522,     // wparam: wheel delta (120 per notch) in the high 16 bits
};

// System commands carried by kMsgSysCommand.
enum : uint32_t {
    kScKeyMenu = 0xF100,
    kScScreenSave = 0xF140,
    kScMonitorPower = 0xF170,
    kScClose = 0xF060,
};

enum class WindowBackend { Sdl, Headless };

struct WindowRecord;
using WindowHandle = WindowRecord*;
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Message {
    WindowHandle window = nullptr;
    uint32_t message = kMsgNull;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// Window styles (only what the game uses).
enum : uint32_t {
    kStylePopup = 0x1,
    kStyleCaption = 0x2,
    kStyleSystemMenu = 0x4,
    kStyleMinimizeBox = 0x8,
    kStyleChild = 0x10,
    kStyleVisible = 0x20,
    kStyleTopmost = 0x40,
};

WindowBackend GetWindowBackend();
// Chooses the back end before the first window; false once a window exists.
bool SelectWindowBackend(WindowBackend backend);

// Window classes: a name bound to a window procedure. Registering a name twice fails.
bool RegisterWindowClass(const char* className, WindowProc proc);
bool UnregisterWindowClass(const char* className);

// Creates a window of a registered class; a child lies inside its parent (on SDL the
// child shares the parent's native window). Null on failure.
WindowHandle CreateWindow(const char* className, const char* title, uint32_t style,
                          int x, int y, int width, int height, WindowHandle parent);
// Sends kMsgDestroy to the window procedure, then frees the window.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
void ShowWindow(WindowHandle window, bool show);
bool IsWindowVisible(WindowHandle window);
void MinimizeWindow(WindowHandle window);
void RestoreWindow(WindowHandle window);
bool IsWindowMinimized(WindowHandle window);
void SetForegroundWindow(WindowHandle window);
// Screen rectangle of the window's client area.
Rect GetWindowScreenRect(WindowHandle window);
// Size of the desktop (1920 x 1080 when headless, unless set below).
void GetDesktopSize(int* width, int* height);
// The headless desktop's size (tests); 0 or below puts 1920 x 1080 back.
void SetHeadlessDesktopSize(int width, int height);
// Sets the window's icon from a BMP file; false when it cannot be loaded.
bool SetWindowIconFromFile(WindowHandle window, const char* path);
// True once an icon was set on the window's top-level window.
bool WindowHasIcon(WindowHandle window);
std::string GetWindowTitle(WindowHandle window);
// The display's window the window lies in (an SDL_Window*, for the graphics and input
// layers); null when headless.
void* GetNativeWindow(WindowHandle window);

// Timers post kMsgTimer with the timer id to the window every intervalMs.
bool SetTimer(WindowHandle window, uintptr_t timerId, unsigned intervalMs);
bool KillTimer(WindowHandle window, uintptr_t timerId);

// Cursor confinement: a rectangle in screen coordinates, or null to free the cursor.
void ClipCursor(const Rect* rect);
bool IsCursorClipped();
// The confining rectangle (all 0 when the cursor is free); true while it is clipped.
bool GetCursorClip(Rect* rect);
void GetCursorScreenPos(int* x, int* y);

// ---- Keyboard ----
// Keys are named by the game's key numbers (Q 0x10, Up 0xC8, keypad Enter 0x9C, ...).
constexpr int kKeyCount = 256;

// The keyboard as 256 bytes indexed by key number, bit 7 set while the key is held. The
// layer keeps it from the key events the window receives; every key reads released
// once the window loses the focus. This is the keyboard as it is now: a press and its
// release between two reads leave nothing here (the frame's read is ReadKeyboardFrame).
void GetKeyboardState(uint8_t state[kKeyCount]);

// The keyboard as one frame sees it. Between two reads the layer keeps every key
// transition in the order it arrived; a read applies them in order, except that a key
// changes at most once a read: its next transition (a release right after its press)
// waits for the next read, and so does every press that arrived after a waiting press,
// so that typed keys keep their order. A press is so held for at least one frame
// however short it was, and its release comes a frame later.
enum : uint8_t {
    kFrameKeyHeld = 0x80,      // the key reads held in this frame
    kFrameKeyPressedNow = 0x01 // its press was applied by this read
};
struct KeyboardFrame {
    uint8_t state[kKeyCount] = {};
    // The keys pressed at this read, in the order their presses arrived.
    uint8_t pressed[kKeyCount] = {};
    int pressedCount = 0;
};
// The next frame's keyboard; for the one reader that runs once a frame (the input
// manager): each call takes what arrived since the previous one. Focus loss releases
// every key and forgets the transitions still waiting.
const KeyboardFrame& ReadKeyboardFrame();

// A key event as the display delivers it: for the headless back end, and for tests.
// typedChar is the Windows-1252 character the press typed (0: the layer works it out
// from the US layout and the Shift keys).
void PostKeyEvent(int keyCode, bool down, int typedChar = 0);
// The character on the key in the current layout, without modifiers, in Windows-1252;
// 0 when there is none. Headless, the layout is the US one.
int GetKeyLayoutChar(int keyCode);
// The character the key typed at its latest press, with the modifiers held then; while
// a newer press waits for the frame's read, the one of the press the frame shows. 0 when
// it typed none.
int GetKeyTypedChar(int keyCode);
// The character of a key on the US layout (main block, space bar, numpad digits, point,
// minus, plus, multiply and divide; the numpad ignores Shift); 0 for other keys.
int UsLayoutChar(int keyCode, bool shift);
// The key number of an SDL scancode; 0 when the scancode has none.
int KeyCodeFromScancode(int scancode);

// ---- Cursor shapes and the pointer ----
struct CursorRecord;
using CursorHandle = CursorRecord*;
// A cursor shape from a small BMP image (hot spot at its top left); null when the file
// cannot be read.
CursorHandle LoadCursorFromFile(const char* path);
void SetCursorShape(CursorHandle cursor);
void DestroyCursor(CursorHandle cursor);
// Counts show requests against hide requests, as the desktop's cursor display counter
// does: the pointer shows while the count is 0 or more. Returns the new count.
int ShowCursor(bool show);
// Moves the pointer to a screen position.
void SetCursorScreenPos(int x, int y);

// The message queue of the calling (main) thread.
// True when a message for the window (or any window when null) is waiting; the message
// stays queued. Events of the display are collected first. With a null window a posted
// quit counts as waiting, so that a loop peeking before GetMessage sees it.
bool PeekMessage(WindowHandle window);
// Takes the next message (waiting for one); false when it is the quit message. When
// nothing is queued, no timer runs and no display window could send an event (always so
// when headless), nothing can ever arrive: it then returns false with kMsgQuit and exit
// code 0 instead of waiting for good.
bool GetMessage(Message* message);
void TranslateMessage(const Message* message);
intptr_t DispatchMessage(const Message* message);
void PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void PostQuitMessage(int exitCode);
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The default handling: kMsgClose destroys the window; kMsgSysCommand with kScClose
// posts kMsgClose; everything else returns 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// ---- The clipboard ----
// The clipboard's text in Windows-1252, the program's character set: characters that have
// no byte there are left out. False, with text empty, when the clipboard holds no text.
bool GetClipboardText(std::string* text);
// The headless back end's clipboard (UTF-8), which tests fill; null empties it.
void SetHeadlessClipboardText(const char* utf8);
// UTF-8 to Windows-1252: characters without a byte there, and bytes that are no UTF-8,
// are left out.
std::string Utf8ToCp1252(std::string_view utf8);

// The screen saver of the desktop session.
bool IsScreenSaverEnabled();
void SetScreenSaverEnabled(bool enabled);

// Shows a modal message box on the display when the SDL back end has a window;
// false when it cannot (then the caller's text on standard error is all there is).
bool ShowDisplayMessageBox(const char* caption, const char* text, int icon);

// Destroys every window (without calling the window procedures) and class, empties the
// queue, stops the timers and forgets the chosen back end, so that each test starts from
// the program's initial state.
void ResetWindowSystem();

} // namespace plat
