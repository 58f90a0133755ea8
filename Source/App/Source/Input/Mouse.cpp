// The mouse as the main window reports it: a clamped position, movement for mouse look
// and mouse steering, three buttons and two wheel counters; the program's cursor shapes;
// and the characters of keys for the text boxes and the chat line.
#include <algorithm>
#include <cstdio>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/InputState.h"
#include "App/Source/Render/vidman.h"
#include "Net/netcomm.h"
#include "Platform/Content/Content.h"

namespace tarn {

using namespace input_detail;
using enum pf::ControlIndex;

namespace {

// The cursor shapes, by their resource numbers: small images under "UIData/Cursors/".
constexpr int kCursorResources[] = {105, 106, 107, 108};

// The name is joined directly to the content directory with nothing put between them. Resource 105
// gives "UIData/Cursors/cursor105.bmp" below it.
std::string CursorPath(int resource)
{
    char name[64];
    std::snprintf(name, sizeof(name), "UIData/Cursors/cursor%d.bmp", resource);
    return plat::content::GetContentDir() + name;
}

} // namespace

// Kinds 0 to 2 are buttons, with value as down or up; 3 is the wheel, with value as its step; any
// other kind is a movement to x, y.
void HWInput::OnMouseEvent(int x, int y, int kind, int value)
{
    MouseState& m = G().mouse;
    if (kind >= 0 && kind <= 2) {
        MouseButtonChanges& changes = G().mouseChanges;
        const bool down = value != 0;
        // What the button will be once the waiting changes are through: a message that
        // repeats it is no change.
        const bool willBeDown = (m.buttons[kind] != 0) != (changes.waiting[kind] % 2 == 1);
        if (down == willBeDown)
            return;
        // The first change after a settled read applies at once and later ones queue. In a quick
        // click the press shows at the next read and the release waits for the read after it, so
        // neither is lost between frames.
        if (changes.stage[kind] == MouseButtonChanges::kSettled && changes.waiting[kind] == 0) {
            m.buttons[kind] = down ? 1 : 0;
            changes.stage[kind] = MouseButtonChanges::kChangedByEvent;
        } else {
            ++changes.waiting[kind];
        }
        return;
    }
    if (kind == 3) {
        // Two counters take the same step because TakeWheelDelta and TakeViewWheelDelta each empty
        // their own.
        m.wheel[0] += value;
        m.wheel[1] += value;
        return;
    }
    if (x == m.x && y == m.y)
        return;
    // Adds up across messages, from the reported position before it is clamped.
    m.dx += x - m.x;
    m.dy += y - m.y;
    if (m.captured) {
        // The added 1 rounds up to match the middle of a window whose right edge is exclusive: an
        // area of 0 to 1919 gives 960, as does (0 + 1920) / 2.
        m.x = (m.left + m.right + 1) / 2;
        m.y = (m.top + m.bottom + 1) / 2;
        // The pointer goes back to the middle, so the next move again reports a
        // difference from there.
        if (G().window) {
            const plat::Rect r = plat::GetWindowScreenRect(G().window);
            plat::SetCursorScreenPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
    } else {
        m.x = std::clamp(x, m.left, m.right);
        m.y = std::clamp(y, m.top, m.bottom);
    }
    // For an area that starts at 0 this runs from 0 to 2, with 1 in the middle.
    m.normalX = m.scaleX * static_cast<float>(m.x);
    m.normalY = m.scaleY * static_cast<float>(m.y);
}

// The bounds are inclusive and must not be reversed, as std::clamp needs them in order. Pending
// movement is dropped and the position goes to the middle.
void HWInput::SetMouseArea(int left, int top, int right, int bottom)
{
    MouseState& m = G().mouse;
    m.left = left;
    m.top = top;
    m.right = right;
    m.bottom = bottom;
    m.x = (left + right) / 2;
    m.y = (top + bottom) / 2;
    m.dx = 0;
    m.dy = 0;
    const float halfWidth = static_cast<float>(right - left) / 2.0f;
    const float halfHeight = static_cast<float>(bottom - top) / 2.0f;
    // An area without width or height gets a scale of 0 rather than a division by zero.
    m.scaleX = halfWidth != 0.0f ? 1.0f / halfWidth : 0.0f;
    m.scaleY = halfHeight != 0.0f ? 1.0f / halfHeight : 0.0f;
}

void HWInput::InitMouse()
{
    // The screen size must be known to gVidMan by now.
    SetMouseArea(0, 0, gVidMan.GetScreenWidth() - 1, gVidMan.GetScreenHeight() - 1);
    for (int resource : kCursorResources)
        LoadCursor(resource);
    // A shape that fails to load leaves no gap, so shape 0 is the first one that did load.
    if (G().mouse.cursorCount > 0)
        SetCursorShape(0);
}

bool HWInput::LoadCursor(int resource)
{
    MouseState& m = G().mouse;
    // Checked before loading, so no handle is created that could not be kept.
    if (m.cursorCount >= MouseState::kCursorSlots)
        return false;
    plat::CursorHandle cursor = plat::LoadCursorFromFile(CursorPath(resource).c_str());
    if (!cursor)
        return false;
    m.cursors[m.cursorCount++] = cursor;
    return true;
}

void HWInput::DestroyCursors()
{
    MouseState& m = G().mouse;
    // The shape in use is taken off before its handle is destroyed.
    plat::SetCursorShape(nullptr);
    for (plat::CursorHandle& cursor : m.cursors) {
        if (cursor)
            plat::DestroyCursor(cursor);
        // Cleared handles make a second call harmless.
        cursor = nullptr;
    }
    m.cursorCount = 0;
}

bool HWInput::SetCursorShape(int index)
{
    MouseState& m = G().mouse;
    if (index < 0 || index >= m.cursorCount || !m.cursors[index])
        return false;
    plat::SetCursorShape(m.cursors[index]);
    // Remembered only on success, so SetCursor puts back the last shape that worked.
    m.currentCursor = index;
    return true;
}

void HWInput::SetCursor() { SetCursorShape(G().mouse.currentCursor); }

void HWInput::ShowCursor()
{
    if (NetComm::IsServerNode())
        return;
    // The call returns a running count, so it is repeated until the count reaches 1, however often
    // the cursor was hidden before.
    while (plat::ShowCursor(true) < 1) {
    }
}

void HWInput::HideCursor()
{
    if (NetComm::IsServerNode())
        return;
    // Counts down until the value is below 0; from 1 that takes two calls.
    while (plat::ShowCursor(false) >= 0) {
    }
}

bool HWInput::IsCursorInWindow()
{
    if (!G().window)
        return false;
    int x = 0, y = 0;
    plat::GetCursorScreenPos(&x, &y);
    const plat::Rect r = plat::GetWindowScreenRect(G().window);
    // The right and bottom edges lie outside the window.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Lets at most one waiting change per button through at each read, so every state lasts for at
// least one poll. PollDevices calls it once per frame.
void HWInput::ApplyWaitingMouseButtons()
{
    MouseState& m = G().mouse;
    MouseButtonChanges& changes = G().mouseChanges;
    for (int kind = 0; kind < 3; ++kind) {
        if (changes.stage[kind] == MouseButtonChanges::kChangedByEvent) {
            // This read is the first to show that change.
            changes.stage[kind] = MouseButtonChanges::kSettled;
        } else if (changes.waiting[kind] > 0) {
            // Changes come by turns, so flipping the button replays the oldest one.
            m.buttons[kind] = m.buttons[kind] != 0 ? 0 : 1;
            --changes.waiting[kind];
            changes.stage[kind] = MouseButtonChanges::kChangedAtRead;
        } else {
            changes.stage[kind] = MouseButtonChanges::kSettled;
        }
    }
}

// Also drops the waiting changes; otherwise an old press could come back at a later read.
void HWInput::ReleaseMouseButton(int kind)
{
    if (kind < 0 || kind > 2)
        return;
    G().mouse.buttons[kind] = 0;
    G().mouseChanges.stage[kind] = MouseButtonChanges::kSettled;
    G().mouseChanges.waiting[kind] = 0;
}

void HWInput::ClearMouseButtons()
{
    for (int kind = 0; kind < 3; ++kind)
        ReleaseMouseButton(kind);
}

void HWInput::SetMouseCapture(bool captured) { G().mouse.captured = captured ? 1 : 0; }

void HWInput::SetFreeLook(bool on) { G().mouse.freeLook = on ? 1 : 0; }

int HWInput::TakeWheelDelta()
{
    // Reading empties the counter, so a second call before the next wheel step gives 0.
    const int delta = G().mouse.wheel[0];
    G().mouse.wheel[0] = 0;
    return delta;
}

int HWInput::TakeViewWheelDelta()
{
    const int delta = G().mouse.wheel[1];
    G().mouse.wheel[1] = 0;
    return delta;
}

int HWInput::ScanCodeToChar(int code)
{
    return plat::GetKeyTypedChar((code % 0x8000) & 0xFF);
}

int HWInput::TypedChar(int eventWord)
{
    const KeyboardDevice& keyboard = G().keyboard;
    const int key = eventWord & 0xFF;
    // A key in mode 2 gives an event on every poll; only the one from its press may type a
    // character.
    if (keyboard.mode[key] == 2 && !(keyboard.status[key] & kKeyPressedNow))
        return 0;
    return ScanCodeToChar(eventWord);
}

int HWInput::ScanCodeToUsChar(int eventWord)
{
    // Of the modifiers Shift alone matters here. For letters PollKeyboard has already worked Caps
    // Lock into that bit.
    return plat::UsLayoutChar(eventWord & 0xFF, (eventWord & kEventShift) != 0);
}

// A reference to the live state, not a snapshot: later mouse messages show through it.
const MouseState& HWInput::GetMouseState() { return G().mouse; }

} // namespace tarn
