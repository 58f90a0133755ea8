// The keyboard state the window layer keeps for the input manager: which keys are held
// (by the game's key numbers), the key transitions that wait for the frame's read, the
// character each key typed, and the tables that translate SDL's scancodes and the US
// layout.
#include "Platform/Window/WindowInternal.h"

#include <SDL.h>

#include <array>
#include <cstring>

namespace plat {

namespace {

struct KeyTransition {
    uint8_t key = 0;
    bool down = false;
    uint8_t typed = 0; // the character a press typed
};

// Transitions kept for the frame's read. A program that stops reading (a long load)
// would fill it: the oldest is then applied to the frame at once, so that the keys still
// end as they are and only the order of the oldest is given up.
constexpr int kWaitingTransitions = 128;

struct KeyboardState {
    // The keyboard as it is now.
    std::array<uint8_t, kKeyCount> held{};
    // The character of each key's latest press.
    std::array<uint8_t, kKeyCount> typed{};
    int lastPressed = 0;
    // The keyboard as the frame reads it, the transitions not read yet, in the order
    // they arrived, and how many of them are presses of each key.
    KeyboardFrame frame;
    std::array<KeyTransition, kWaitingTransitions> waiting{};
    int waitingCount = 0;
    std::array<uint8_t, kKeyCount> waitingPresses{};
    // The character of the press each key has in the frame.
    std::array<uint8_t, kKeyCount> frameTyped{};
};

KeyboardState& K()
{
    static KeyboardState state;
    return state;
}

struct ScancodeKey {
    SDL_Scancode scancode;
    uint8_t keyCode;
};

// Every SDL scancode that has a key number.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIONEXT, 0x99}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0}, {SDL_SCANCODE_AUDIOPLAY, 0xA2}, {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xB0}, {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
};

// Windows-1252 bytes 0x80..0x9F and the code points they stand for (0: unused byte).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

struct UsKey {
    uint8_t keyCode;
    char plain;
    char shifted;
};

constexpr UsKey kUsLayout[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'}, {0x07, '6', '^'},
    {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x0D, '=', '+'},
    {0x0F, '\t', '\t'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},
    {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},
    {0x1B, ']', '}'}, {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},
    {0x23, 'h', 'H'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},
    {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},
    {0x37, '*', '*'}, {0x39, ' ', ' '}, {0x47, '7', '7'}, {0x48, '8', '8'}, {0x49, '9', '9'}, {0x4A, '-', '-'},
    {0x4B, '4', '4'}, {0x4C, '5', '5'}, {0x4D, '6', '6'}, {0x4E, '+', '+'}, {0x4F, '1', '1'}, {0x50, '2', '2'},
    {0x51, '3', '3'}, {0x52, '0', '0'}, {0x53, '.', '.'}, {0xB5, '/', '/'},
};

bool InRange(int keyCode) { return keyCode >= 0 && keyCode < kKeyCount; }

// A transition becomes part of the frame.
void ApplyToFrame(KeyboardState& k, const KeyTransition& t)
{
    k.frame.state[t.key] = t.down ? kFrameKeyHeld : 0;
    if (t.down) {
        k.frameTyped[t.key] = t.typed;
        --k.waitingPresses[t.key];
    }
}

void AddWaiting(KeyboardState& k, const KeyTransition& t)
{
    if (k.waitingCount == kWaitingTransitions) {
        ApplyToFrame(k, k.waiting[0]);
        std::memmove(&k.waiting[0], &k.waiting[1], sizeof(KeyTransition) * (kWaitingTransitions - 1));
        --k.waitingCount;
    }
    k.waiting[static_cast<size_t>(k.waitingCount++)] = t;
    if (t.down)
        ++k.waitingPresses[t.key];
}

void DropWaiting(KeyboardState& k)
{
    k.waitingCount = 0;
    k.waitingPresses.fill(0);
}

} // namespace

namespace window_detail {

void OnKeyEvent(int keyCode, bool down)
{
    if (!InRange(keyCode) || keyCode == 0)
        return;
    KeyboardState& k = K();
    const size_t key = static_cast<size_t>(keyCode);
    const bool wasDown = k.held[key] != 0;
    k.held[key] = down ? 0x80 : 0;
    if (down) {
        k.lastPressed = keyCode;
        k.typed[key] = 0;
    }
    // A second press of a held key (a caller's, the display sends no repeats here) is no
    // transition.
    if (down != wasDown)
        AddWaiting(k, KeyTransition{static_cast<uint8_t>(keyCode), down, 0});
}

void OnTypedChar(int character)
{
    KeyboardState& k = K();
    if (k.lastPressed <= 0)
        return;
    const auto c = static_cast<uint8_t>(character);
    k.typed[static_cast<size_t>(k.lastPressed)] = c;
    // The character belongs to the key's latest press, also when that waits for a read.
    for (int i = k.waitingCount - 1; i >= 0; --i) {
        KeyTransition& t = k.waiting[static_cast<size_t>(i)];
        if (t.key == k.lastPressed && t.down) {
            t.typed = c;
            break;
        }
    }
}

void ReleaseAllKeys()
{
    KeyboardState& k = K();
    k.held.fill(0);
    // Transitions from before the focus went are stale: the keys read released at once.
    DropWaiting(k);
    for (uint8_t& state : k.frame.state)
        state = 0;
}

int CodePointToCp1252(uint32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == codePoint)
            return 0x80 + i;
    }
    return 0;
}

// The code point of the UTF-8 sequence at text[0..size): its length in bytes, or 0 when
// the bytes there are no whole, shortest-form sequence.
size_t DecodeUtf8(const unsigned char* text, size_t size, uint32_t* code)
{
    if (size == 0)
        return 0;
    const unsigned char lead = text[0];
    size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length == 0 || length > size)
        return 0;
    uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((text[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (text[k] & 0x3Fu);
    }
    // A code point written with more bytes than it needs is not accepted.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length])
        return 0;
    *code = value;
    return length;
}

uint32_t FirstCodePoint(const char* utf8)
{
    if (!utf8)
        return 0;
    uint32_t code = 0;
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8), std::strlen(utf8) + 1, &code) != 0 ? code : 0;
}

} // namespace window_detail

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = 0;
        const size_t length = window_detail::DecodeUtf8(p + i, utf8.size() - i, &code);
        if (length == 0) {
            ++i; // a byte that starts no whole sequence is skipped
            continue;
        }
        i += length;
        const int byte = window_detail::CodePointToCp1252(code);
        if (byte != 0)
            out.push_back(static_cast<char>(byte));
    }
    return out;
}

void GetKeyboardState(uint8_t state[kKeyCount])
{
    if (state)
        std::memcpy(state, K().held.data(), kKeyCount);
}

const KeyboardFrame& ReadKeyboardFrame()
{
    KeyboardState& k = K();
    KeyboardFrame& frame = k.frame;
    for (uint8_t& state : frame.state)
        state &= static_cast<uint8_t>(~kFrameKeyPressedNow);
    frame.pressedCount = 0;
    // Keys changed (or held back) by this read; what waits stays in order at the front.
    std::array<bool, kKeyCount> settled{};
    bool pressWaits = false;
    int kept = 0;
    for (int i = 0; i < k.waitingCount; ++i) {
        const KeyTransition t = k.waiting[static_cast<size_t>(i)];
        if (settled[t.key] || (t.down && pressWaits)) {
            settled[t.key] = true;
            pressWaits = pressWaits || t.down;
            k.waiting[static_cast<size_t>(kept++)] = t;
            continue;
        }
        settled[t.key] = true;
        ApplyToFrame(k, t);
        if (t.down) {
            frame.state[t.key] |= kFrameKeyPressedNow;
            frame.pressed[static_cast<size_t>(frame.pressedCount++)] = t.key;
        }
    }
    k.waitingCount = kept;
    return frame;
}

void PostKeyEvent(int keyCode, bool down, int typedChar)
{
    if (!InRange(keyCode))
        return;
    window_detail::OnKeyEvent(keyCode, down);
    if (!down)
        return;
    if (typedChar == 0) {
        const KeyboardState& k = K();
        typedChar = UsLayoutChar(keyCode, (k.held[0x2A] | k.held[0x36]) != 0);
    }
    window_detail::OnTypedChar(typedChar & 0xFF);
}

int GetKeyTypedChar(int keyCode)
{
    if (!InRange(keyCode))
        return 0;
    const KeyboardState& k = K();
    const size_t key = static_cast<size_t>(keyCode);
    // While a newer press of the key waits, the frame still shows the older one, and its
    // character is the one typed ("aA" quicker than a frame types "a" first).
    if (k.waitingPresses[key] > 0 && (k.frame.state[key] & kFrameKeyHeld))
        return k.frameTyped[key];
    return k.typed[key];
}

int UsLayoutChar(int keyCode, bool shift)
{
    for (const UsKey& key : kUsLayout) {
        if (key.keyCode == keyCode)
            return static_cast<unsigned char>(shift ? key.shifted : key.plain);
    }
    return 0;
}

int KeyCodeFromScancode(int scancode)
{
    for (const ScancodeKey& entry : kScancodeKeys) {
        if (entry.scancode == scancode)
            return entry.keyCode;
    }
    return 0;
}

namespace window_detail {

int ScancodeOfKey(int keyCode)
{
    for (const ScancodeKey& entry : kScancodeKeys) {
        if (entry.keyCode == keyCode)
            return entry.scancode;
    }
    return SDL_SCANCODE_UNKNOWN;
}

void ResetKeyboard()
{
    K() = KeyboardState{};
}

} // namespace window_detail

} // namespace plat
