// The window table, window classes, the message queue and the timers: everything that is
// the same whether a display is present or not. The back ends (WindowSdl.cpp,
// WindowHeadless.cpp) only make the display's windows and turn its events into messages.
#include "Platform/Window/WindowInternal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Shortest timer interval, so that a zero interval cannot flood the queue.
constexpr unsigned kMinTimerIntervalMs = 10;
constexpr int kHeadlessDesktopWidth = 1920;
constexpr int kHeadlessDesktopHeight = 1080;

struct Timer {
    WindowRecord* window = nullptr;
    uintptr_t id = 0;
    unsigned intervalMs = 0;
    Clock::time_point due;
};

// The message queue: a vector read from `head`. Once it has grown to the most messages
// ever waiting, a steady stream of messages (a timer's ticks every frame) takes no memory,
// where a deque would take a block each time its back crossed into a new one.
class MessageQueue {
public:
    using iterator = std::vector<Message>::iterator;
    iterator begin() { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
    iterator end() { return items_.end(); }
    bool empty() const { return head_ == items_.size(); }
    const Message& front() const { return items_[head_]; }
    void push_back(const Message& message)
    {
        // The read part is dropped before it outgrows the unread part.
        if (head_ > 0 && head_ * 2 >= items_.size()) {
            items_.erase(items_.begin(), begin());
            head_ = 0;
        }
        items_.push_back(message);
    }
    void pop_front()
    {
        if (++head_ == items_.size())
            clear();
    }
    void erase(iterator first, iterator last)
    {
        items_.erase(first, last);
        if (empty())
            clear();
    }
    void clear()
    {
        items_.clear();
        head_ = 0;
    }

private:
    std::vector<Message> items_;
    size_t head_ = 0;
};

struct WindowSystem {
    std::optional<WindowBackend> chosen;
    std::unique_ptr<window_detail::Backend> backend;
    std::map<std::string, WindowProc, std::less<>> classes;
    std::vector<std::unique_ptr<WindowRecord>> windows;
    // Records of destroyed windows are kept until the reset, so that a stale handle never
    // names a newer window at the same address.
    std::vector<std::unique_ptr<WindowRecord>> destroyed;
    MessageQueue queue;
    std::vector<Timer> timers;
    // The timers due in a pump, kept so that a pump takes no memory once it has grown.
    std::vector<Timer*> dueTimers;
    bool quitPending = false;
    int quitCode = 0;
    // A close request that came while no top-level window existed (SDL's quit event): the
    // first top-level window to be made hears it.
    bool closeRequestKept = false;
    bool clipped = false;
    Rect clip;
    bool screenSaverEnabled = true;
    int cursorX = kHeadlessDesktopWidth / 2;
    int cursorY = kHeadlessDesktopHeight / 2;
    int headlessDesktopWidth = kHeadlessDesktopWidth;
    int headlessDesktopHeight = kHeadlessDesktopHeight;
    std::optional<std::string> headlessClipboard;
    // The display counter of the pointer: shown while 0 or more.
    int cursorShowCount = 0;
    std::vector<std::unique_ptr<CursorRecord>> cursors;

    ~WindowSystem();
    void Clear();
};

WindowSystem& WindowState()
{
    static WindowSystem state;
    return state;
}

WindowBackend ChooseFromEnvironment()
{
    const char* forced = std::getenv("VORANTE_WINDOW");
    if (forced && std::strcmp(forced, "headless") == 0)
        return WindowBackend::Headless;
    if (forced && std::strcmp(forced, "sdl") == 0)
        return WindowBackend::Sdl;
    auto present = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return present("DISPLAY") || present("WAYLAND_DISPLAY") ? WindowBackend::Sdl : WindowBackend::Headless;
}

window_detail::Backend& B()
{
    WindowSystem& s = WindowState();
    if (!s.chosen)
        s.chosen = ChooseFromEnvironment();
    if (!s.backend) {
        s.backend = *s.chosen == WindowBackend::Sdl ? window_detail::MakeSdlBackend()
                                                     : window_detail::MakeHeadlessBackend();
    }
    return *s.backend;
}

WindowRecord* Live(WindowHandle handle)
{
    if (!handle)
        return nullptr;
    for (auto& window : WindowState().windows) {
        if (window.get() == handle)
            return window.get();
    }
    return nullptr;
}

WindowRecord* TopLevelOf(WindowRecord* window)
{
    while (window->parent)
        window = window->parent;
    return window;
}

void PurgeQueue(WindowRecord* window, std::optional<uintptr_t> timerId = std::nullopt)
{
    auto& queue = WindowState().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Message& m) {
                                   if (m.window != window)
                                       return false;
                                   return !timerId || (m.message == kMsgTimer && m.wparam == *timerId);
                               }),
                queue.end());
}

void FireDueTimers()
{
    WindowSystem& s = WindowState();
    if (s.timers.empty())
        return;
    const Clock::time_point now = Clock::now();
    std::vector<Timer*>& due = s.dueTimers;
    due.clear();
    for (Timer& timer : s.timers) {
        if (timer.due <= now)
            due.push_back(&timer);
    }
    std::sort(due.begin(), due.end(), [](const Timer* a, const Timer* b) { return a->due < b->due; });
    for (Timer* timer : due) {
        // One waiting kMsgTimer per timer at most: a game that stalls gets one tick late,
        // not a burst of the ticks it missed.
        bool waiting = std::any_of(s.queue.begin(), s.queue.end(), [&](const Message& m) {
            return m.window == timer->window && m.message == kMsgTimer && m.wparam == timer->id;
        });
        if (!waiting)
            s.queue.push_back({timer->window, kMsgTimer, timer->id, 0});
        timer->due = now + std::chrono::milliseconds(timer->intervalMs);
    }
}

// Milliseconds until the next timer is due (0 when one is due now); -1 without timers.
int MsUntilNextTimer()
{
    WindowSystem& s = WindowState();
    if (s.timers.empty())
        return -1;
    Clock::time_point next = s.timers.front().due;
    for (const Timer& timer : s.timers)
        next = std::min(next, timer.due);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

void Collect()
{
    B().CollectEvents();
    FireDueTimers();
}

WindowSystem::~WindowSystem()
{
    Clear();
}

// Forgets everything without calling any window procedure: after a test the procedures
// may belong to state that is gone.
void WindowSystem::Clear()
{
    if (backend) {
        for (auto& window : windows) {
            if (window->ownsNative)
                backend->DestroyNative(*window);
        }
        if (!screenSaverEnabled)
            backend->ApplyScreenSaver(true);
    }
    windows.clear();
    destroyed.clear();
    classes.clear();
    queue.clear();
    timers.clear();
    quitPending = false;
    quitCode = 0;
    closeRequestKept = false;
    clipped = false;
    clip = Rect{};
    screenSaverEnabled = true;
    cursorX = kHeadlessDesktopWidth / 2;
    cursorY = kHeadlessDesktopHeight / 2;
    headlessDesktopWidth = kHeadlessDesktopWidth;
    headlessDesktopHeight = kHeadlessDesktopHeight;
    headlessClipboard.reset();
    cursorShowCount = 0;
    if (backend) {
        for (auto& cursor : cursors)
            backend->DestroyCursor(cursor->native);
    }
    cursors.clear();
    window_detail::ResetKeyboard();
    backend.reset();
    chosen.reset();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Services for the back ends

namespace window_detail {

void KeepCloseRequestForFirstWindow()
{
    WindowState().closeRequestKept = true;
}

void Post(WindowRecord* window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (window && !Live(window))
        return;
    WindowState().queue.push_back({window, message, wparam, lparam});
}

std::vector<WindowRecord*> TopLevelWindows()
{
    std::vector<WindowRecord*> result;
    for (auto& window : WindowState().windows) {
        if (!window->parent)
            result.push_back(window.get());
    }
    return result;
}

WindowRecord* FindTopLevelByNative(const void* native)
{
    if (!native)
        return nullptr;
    for (auto& window : WindowState().windows) {
        if (window->ownsNative && window->native == native)
            return window.get();
    }
    return nullptr;
}

bool ScreenSaverWanted()
{
    return WindowState().screenSaverEnabled;
}

const Rect* CurrentCursorClip()
{
    return WindowState().clipped ? &WindowState().clip : nullptr;
}

} // namespace window_detail

// ---------------------------------------------------------------------------------------
// Back end and classes

WindowBackend GetWindowBackend()
{
    WindowSystem& s = WindowState();
    if (!s.chosen)
        s.chosen = ChooseFromEnvironment();
    return *s.chosen;
}

bool SelectWindowBackend(WindowBackend backend)
{
    WindowSystem& s = WindowState();
    if (!s.windows.empty())
        return false;
    if (s.chosen != backend) {
        // The desktop gets its screen saver back from the back end that took it away.
        if (s.backend && !s.screenSaverEnabled)
            s.backend->ApplyScreenSaver(true);
        s.backend.reset();
        s.chosen = backend;
    }
    return true;
}

bool RegisterWindowClass(const char* className, WindowProc proc)
{
    if (!className || !*className || !proc)
        return false;
    return WindowState().classes.emplace(className, proc).second;
}

bool UnregisterWindowClass(const char* className)
{
    if (!className)
        return false;
    WindowSystem& s = WindowState();
    auto found = s.classes.find(className);
    if (found == s.classes.end())
        return false;
    // A class stays while windows of it exist, as their procedure is still in use.
    bool inUse = std::any_of(s.windows.begin(), s.windows.end(),
                             [&](const auto& window) { return window->className == className; });
    if (inUse)
        return false;
    s.classes.erase(found);
    return true;
}

// ---------------------------------------------------------------------------------------
// Windows

WindowHandle CreateWindow(const char* className, const char* title, uint32_t style,
                          int x, int y, int width, int height, WindowHandle parent)
{
    WindowSystem& s = WindowState();
    if (!className)
        return nullptr;
    auto found = s.classes.find(className);
    if (found == s.classes.end())
        return nullptr;
    WindowRecord* parentRecord = nullptr;
    if (parent) {
        parentRecord = Live(parent);
        if (!parentRecord || parentRecord->destroying)
            return nullptr;
    } else if (style & kStyleChild) {
        return nullptr;
    }

    auto window = std::make_unique<WindowRecord>();
    window->className = className;
    window->proc = found->second;
    window->title = title ? title : "";
    window->style = style;
    window->x = x;
    window->y = y;
    window->width = std::max(width, 0);
    window->height = std::max(height, 0);
    window->parent = parentRecord;
    window->visible = (style & kStyleVisible) != 0;
    if (parentRecord) {
        window->native = parentRecord->native;
        window->ownsNative = false;
    } else if (!B().CreateNative(*window)) {
        return nullptr;
    }
    s.windows.push_back(std::move(window));
    WindowRecord* created = s.windows.back().get();
    if (!parentRecord && s.closeRequestKept) {
        s.closeRequestKept = false;
        window_detail::Post(created, kMsgClose, 0, 0);
    }
    return created;
}

bool DestroyWindow(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    if (!window || window->destroying)
        return false;
    window->destroying = true;
    window->proc(window, kMsgDestroy, 0, 0);

    // Children go after their parent has heard of its end, as the game's procedures
    // expect; the procedure may have destroyed some of them itself.
    for (;;) {
        WindowRecord* child = nullptr;
        for (auto& other : WindowState().windows) {
            if (other->parent == window && !other->destroying) {
                child = other.get();
                break;
            }
        }
        if (!child)
            break;
        DestroyWindow(child);
    }

    WindowSystem& s = WindowState();
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                  [&](const Timer& t) { return t.window == window; }),
                   s.timers.end());
    PurgeQueue(window);
    if (window->ownsNative && s.backend)
        s.backend->DestroyNative(*window);
    auto it = std::find_if(s.windows.begin(), s.windows.end(),
                           [&](const auto& w) { return w.get() == window; });
    if (it != s.windows.end()) {
        s.destroyed.push_back(std::move(*it));
        s.windows.erase(it);
    }
    return true;
}

bool IsWindow(WindowHandle window)
{
    return Live(window) != nullptr;
}

void ShowWindow(WindowHandle handle, bool show)
{
    WindowRecord* window = Live(handle);
    if (!window)
        return;
    window->visible = show;
    if (window->ownsNative)
        B().Show(*window, show);
}

bool IsWindowVisible(WindowHandle handle)
{
    // Visible only when every ancestor is visible too.
    for (WindowRecord* window = Live(handle); window; window = window->parent) {
        if (!window->visible)
            return false;
        if (!window->parent)
            return true;
    }
    return false;
}

void MinimizeWindow(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    if (!window)
        return;
    window->minimized = true;
    if (window->ownsNative)
        B().Minimize(*window);
}

void RestoreWindow(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    if (!window)
        return;
    window->minimized = false;
    window->maximized = false;
    if (window->ownsNative)
        B().Restore(*window);
}

bool IsWindowMinimized(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    return window && window->minimized;
}

void SetForegroundWindow(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    if (window)
        B().Raise(*TopLevelOf(window));
}

Rect GetWindowScreenRect(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    if (!window)
        return Rect{};
    int left = window->x;
    int top = window->y;
    if (window->parent) {
        Rect parent = GetWindowScreenRect(window->parent);
        left += parent.left;
        top += parent.top;
    } else {
        B().TopLevelPosition(*window, &left, &top);
    }
    return Rect{left, top, left + window->width, top + window->height};
}

void GetDesktopSize(int* width, int* height)
{
    int w = WindowState().headlessDesktopWidth;
    int h = WindowState().headlessDesktopHeight;
    B().DesktopSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

bool SetWindowIconFromFile(WindowHandle handle, const char* path)
{
    WindowRecord* window = Live(handle);
    if (!window || !path)
        return false;
    WindowRecord& topLevel = *TopLevelOf(window);
    if (!B().SetIcon(topLevel, path))
        return false;
    topLevel.hasIcon = true;
    return true;
}

bool WindowHasIcon(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    return window && TopLevelOf(window)->hasIcon;
}

std::string GetWindowTitle(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    return window ? window->title : std::string();
}

void* GetNativeWindow(WindowHandle handle)
{
    WindowRecord* window = Live(handle);
    return window ? window->native : nullptr;
}

// ---------------------------------------------------------------------------------------
// Timers

bool SetTimer(WindowHandle handle, uintptr_t timerId, unsigned intervalMs)
{
    WindowRecord* window = Live(handle);
    if (!window || window->destroying)
        return false;
    WindowSystem& s = WindowState();
    intervalMs = std::max(intervalMs, kMinTimerIntervalMs);
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(intervalMs);
    for (Timer& timer : s.timers) {
        if (timer.window == window && timer.id == timerId) {
            timer.intervalMs = intervalMs;
            timer.due = due;
            return true;
        }
    }
    s.timers.push_back({window, timerId, intervalMs, due});
    return true;
}

bool KillTimer(WindowHandle handle, uintptr_t timerId)
{
    WindowSystem& s = WindowState();
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.window == handle && t.id == timerId; });
    if (it == s.timers.end())
        return false;
    s.timers.erase(it);
    // A tick already waiting would reach a procedure that believes the timer gone.
    PurgeQueue(handle, timerId);
    return true;
}

// ---------------------------------------------------------------------------------------
// Cursor

void ClipCursor(const Rect* rect)
{
    WindowSystem& s = WindowState();
    s.clipped = rect != nullptr;
    s.clip = rect ? *rect : Rect{};
    B().ApplyCursorClip(rect);
}

bool GetCursorClip(Rect* rect)
{
    const WindowSystem& s = WindowState();
    if (rect)
        *rect = s.clipped ? s.clip : Rect{};
    return s.clipped;
}

void SetHeadlessDesktopSize(int width, int height)
{
    WindowSystem& s = WindowState();
    s.headlessDesktopWidth = width > 0 ? width : kHeadlessDesktopWidth;
    s.headlessDesktopHeight = height > 0 ? height : kHeadlessDesktopHeight;
}

bool IsCursorClipped()
{
    return WindowState().clipped;
}

void GetCursorScreenPos(int* x, int* y)
{
    WindowSystem& s = WindowState();
    int px = s.cursorX;
    int py = s.cursorY;
    B().CursorPosition(&px, &py);
    if (s.clipped) {
        // The clip rectangle's right and bottom edges lie outside it.
        px = std::clamp(px, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
        py = std::clamp(py, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
    }
    s.cursorX = px;
    s.cursorY = py;
    if (x)
        *x = px;
    if (y)
        *y = py;
}

// ---------------------------------------------------------------------------------------
// Messages

bool PeekMessage(WindowHandle window)
{
    Collect();
    WindowSystem& s = WindowState();
    if (!window)
        return !s.queue.empty() || s.quitPending;
    return std::any_of(s.queue.begin(), s.queue.end(), [&](const Message& m) { return m.window == window; });
}

// Returns false for the quit message. With nothing queued, no timer running and no display
// that could still send events, nothing can ever arrive, so it answers as if quit had been
// posted instead of waiting for good.
bool GetMessage(Message* message)
{
    Message scratch;
    if (!message)
        message = &scratch;
    WindowSystem& s = WindowState();
    for (;;) {
        Collect();
        if (!s.queue.empty()) {
            *message = s.queue.front();
            s.queue.pop_front();
            return message->message != kMsgQuit;
        }
        if (s.quitPending) {
            s.quitPending = false;
            *message = Message{nullptr, kMsgQuit, static_cast<uintptr_t>(s.quitCode), 0};
            return false;
        }
        int wait = MsUntilNextTimer();
        if (wait < 0 && !B().CanReceiveEvents()) {
            *message = Message{nullptr, kMsgQuit, 0, 0};
            return false;
        }
        B().WaitForEvents(wait);
    }
}

void TranslateMessage(const Message*)
{
    // Character messages come from the input layer's text events; nothing to add here.
}

intptr_t DispatchMessage(const Message* message)
{
    if (!message)
        return 0;
    WindowRecord* window = Live(message->window);
    if (!window)
        return 0;
    return window->proc(window, message->message, message->wparam, message->lparam);
}

void PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    window_detail::Post(window, message, wparam, lparam);
}

void PostQuitMessage(int exitCode)
{
    // Delivered after every message already queued, like a flag rather than a message.
    WindowState().quitPending = true;
    WindowState().quitCode = exitCode;
}

intptr_t SendMessage(WindowHandle handle, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    WindowRecord* window = Live(handle);
    if (!window)
        return 0;
    return window->proc(window, message, wparam, lparam);
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t)
{
    switch (message) {
    case kMsgClose:
        DestroyWindow(window);
        return 0;
    case kMsgSysCommand:
        // The low four bits of a system command are the system's own.
        if ((wparam & 0xFFF0u) == kScClose)
            PostMessage(window, kMsgClose, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------

bool GetClipboardText(std::string* text)
{
    std::string utf8;
    const bool has = B().ClipboardText(&utf8);
    if (text)
        *text = has ? Utf8ToCp1252(utf8) : std::string();
    return has;
}

void SetHeadlessClipboardText(const char* utf8)
{
    if (utf8)
        WindowState().headlessClipboard = utf8;
    else
        WindowState().headlessClipboard.reset();
}

bool window_detail::HeadlessClipboardText(std::string* utf8)
{
    const std::optional<std::string>& text = WindowState().headlessClipboard;
    if (text && utf8)
        *utf8 = *text;
    return text.has_value();
}

bool IsScreenSaverEnabled()
{
    return WindowState().screenSaverEnabled;
}

void SetScreenSaverEnabled(bool enabled)
{
    WindowState().screenSaverEnabled = enabled;
    B().ApplyScreenSaver(enabled);
}

// ---------------------------------------------------------------------------------------
// Keyboard layout, cursor shapes and the pointer

int GetKeyLayoutChar(int keyCode)
{
    if (keyCode <= 0 || keyCode >= kKeyCount)
        return 0;
    return B().LayoutChar(keyCode);
}

CursorHandle LoadCursorFromFile(const char* path)
{
    if (!path)
        return nullptr;
    void* native = B().CreateCursor(path);
    if (!native)
        return nullptr;
    auto cursor = std::make_unique<CursorRecord>();
    cursor->native = native;
    WindowState().cursors.push_back(std::move(cursor));
    return WindowState().cursors.back().get();
}

namespace {

std::vector<std::unique_ptr<CursorRecord>>::iterator FindCursor(CursorHandle cursor)
{
    auto& cursors = WindowState().cursors;
    return std::find_if(cursors.begin(), cursors.end(), [&](const auto& owned) { return owned.get() == cursor; });
}

} // namespace

void SetCursorShape(CursorHandle cursor)
{
    if (!cursor) {
        B().SetCursor(nullptr);
        return;
    }
    if (FindCursor(cursor) != WindowState().cursors.end())
        B().SetCursor(cursor->native);
}

void DestroyCursor(CursorHandle cursor)
{
    auto it = FindCursor(cursor);
    if (it == WindowState().cursors.end())
        return;
    B().DestroyCursor((*it)->native);
    WindowState().cursors.erase(it);
}

int ShowCursor(bool show)
{
    WindowSystem& s = WindowState();
    s.cursorShowCount += show ? 1 : -1;
    B().ShowPointer(s.cursorShowCount >= 0);
    return s.cursorShowCount;
}

void SetCursorScreenPos(int x, int y)
{
    WindowSystem& s = WindowState();
    s.cursorX = x;
    s.cursorY = y;
    B().WarpPointer(x, y);
}

void ResetWindowSystem()
{
    WindowState().Clear();
}

} // namespace plat
