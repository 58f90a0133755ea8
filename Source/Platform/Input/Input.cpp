// Game controllers through SDL2's joystick subsystem, or none at all (the null back end,
// which simply never finds a controller, so no handle ever exists there).
#include "Platform/Input/Input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace plat::input {

struct ControllerRecord {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickGUID guid{};
    std::string name;
    bool acquired = false;
    // The update round of SDL's joystick states this controller was last read in.
    uint64_t readRound = UINT64_MAX; // never read: the first poll updates
    // The latest escape blocks, oldest first once the ring has wrapped.
    static constexpr int kEscapeRing = 16;
    std::vector<uint8_t> escapes[kEscapeRing];
    int escapeCount = 0;
};

namespace {

struct State {
    std::optional<InputBackend> chosen;
    bool sdlStarted = false;
    // SDL updates every joystick at once (and looks for newly attached ones, which costs
    // a system call); one update serves every controller read after it.
    uint64_t updateRound = 1;
    std::vector<std::unique_ptr<ControllerRecord>> open;

    void Clear()
    {
        for (auto& record : open) {
            if (record->joystick)
                SDL_JoystickClose(record->joystick);
        }
        open.clear();
        if (sdlStarted)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        sdlStarted = false;
        chosen.reset();
    }
    ~State() { Clear(); }
};

State& S()
{
    static State state;
    return state;
}

bool StartSdl()
{
    State& s = S();
    if (s.sdlStarted)
        return true;
    // The wheel is read while the game's window is in the background, as a driver
    // switching to a chat window would expect.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    // The manager reads states itself once per frame; queued joystick events would only
    // pile up unread.
    SDL_JoystickEventState(SDL_IGNORE);
    s.sdlStarted = true;
    return true;
}

InputBackend Backend()
{
    State& s = S();
    if (!s.chosen) {
        const char* wanted = std::getenv("VORANTE_INPUT");
        if (wanted && std::strcmp(wanted, "null") == 0)
            s.chosen = InputBackend::Null;
        else
            s.chosen = StartSdl() ? InputBackend::Sdl : InputBackend::Null;
    }
    return *s.chosen;
}

bool SameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b)
{
    return std::memcmp(a.data, b.data, sizeof(a.data)) == 0;
}

bool IsOpen(const ControllerRecord* record)
{
    for (const auto& owned : S().open) {
        if (owned.get() == record)
            return true;
    }
    return false;
}

bool Attached(const ControllerRecord* record)
{
    return record->joystick && SDL_JoystickGetAttached(record->joystick) == SDL_TRUE;
}

// Hundredths of a degree clockwise from up, as the manager's hat sources expect.
uint32_t HatAngle(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
    }
}

// Looks for the unplugged device again: the same GUID and name, attached anywhere.
bool Reattach(ControllerRecord* record)
{
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        if (!SameGuid(SDL_JoystickGetDeviceGUID(i), record->guid) || !name || record->name != name)
            continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick)
            continue;
        if (record->joystick)
            SDL_JoystickClose(record->joystick);
        record->joystick = joystick;
        return true;
    }
    return false;
}

} // namespace

InputBackend GetInputBackend() { return Backend(); }

bool SelectInputBackend(InputBackend backend)
{
    State& s = S();
    if (s.chosen)
        return *s.chosen == backend;
    if (backend == InputBackend::Sdl && !StartSdl())
        return false;
    s.chosen = backend;
    return true;
}

int EnumerateControllers(ControllerInfo* out, int capacity)
{
    if (Backend() != InputBackend::Sdl)
        return 0;
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && out && i < capacity; ++i) {
        ControllerInfo& info = out[i];
        info = ControllerInfo{};
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        std::memcpy(info.guid, guid.data, sizeof(info.guid));
        const char* name = SDL_JoystickNameForIndex(i);
        std::snprintf(info.productName, sizeof(info.productName), "%s", name ? name : "");
        info.deviceIndex = i;
    }
    return std::max(count, 0);
}

ControllerHandle OpenController(const ControllerInfo& info)
{
    if (Backend() != InputBackend::Sdl || info.deviceIndex < 0)
        return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(info.deviceIndex);
    if (!joystick)
        return nullptr;
    auto record = std::make_unique<ControllerRecord>();
    record->joystick = joystick;
    std::memcpy(record->guid.data, info.guid, sizeof(info.guid));
    record->name = info.productName;
    S().open.push_back(std::move(record));
    return S().open.back().get();
}

void CloseController(ControllerHandle controller)
{
    auto& open = S().open;
    auto it = std::find_if(open.begin(), open.end(), [&](const auto& owned) { return owned.get() == controller; });
    if (it == open.end())
        return;
    if ((*it)->joystick)
        SDL_JoystickClose((*it)->joystick);
    open.erase(it);
}

int32_t Acquire(ControllerHandle controller)
{
    if (!IsOpen(controller))
        return kErrPointer;
    if (!Attached(controller) && !Reattach(controller))
        return kErrInputLost;
    controller->acquired = true;
    return kOk;
}

int32_t Unacquire(ControllerHandle controller)
{
    if (!IsOpen(controller))
        return kErrPointer;
    controller->acquired = false;
    return kOk;
}

int32_t Poll(ControllerHandle controller)
{
    if (!IsOpen(controller))
        return kErrPointer;
    State& s = S();
    // A controller not yet read since the last update is brought up to date by it.
    if (controller->readRound >= s.updateRound) {
        SDL_JoystickUpdate();
        ++s.updateRound;
    }
    return kOk;
}

int32_t GetState(ControllerHandle controller, ControllerState* state)
{
    if (!IsOpen(controller) || !state)
        return kErrPointer;
    if (!controller->acquired)
        return kErrNotAcquired;
    if (!Attached(controller)) {
        controller->acquired = false;
        return kErrInputLost;
    }
    controller->readRound = S().updateRound;
    SDL_Joystick* joystick = controller->joystick;
    const int axes = SDL_JoystickNumAxes(joystick);
    for (int i = 0; i < kAxisCount; ++i)
        state->axes[i] = i < axes ? static_cast<int32_t>(SDL_JoystickGetAxis(joystick, i)) + 32768 : 0;
    const int hats = SDL_JoystickNumHats(joystick);
    for (int i = 0; i < kHatCount; ++i)
        state->hats[i] = i < hats ? HatAngle(SDL_JoystickGetHat(joystick, i)) : kHatCentred;
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int i = 0; i < kButtonCount; ++i)
        state->buttons[i] = i < buttons && SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
    return kOk;
}

int32_t GetCapabilities(ControllerHandle controller, ControllerCaps* caps)
{
    if (!IsOpen(controller) || !caps)
        return kErrPointer;
    *caps = ControllerCaps{};
    if (!Attached(controller))
        return kOk;
    SDL_Joystick* joystick = controller->joystick;
    caps->flags = kCapsAttached;
    // Force feedback needs SDL's haptic subsystem, which starts on its own; without it
    // the controller simply reports none.
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick) == 1)
        caps->flags |= kCapsForceFeedback;
    caps->axes = std::clamp(SDL_JoystickNumAxes(joystick), 0, kAxisCount);
    caps->buttons = std::clamp(SDL_JoystickNumButtons(joystick), 0, kButtonCount);
    caps->hats = std::clamp(SDL_JoystickNumHats(joystick), 0, kHatCount);
    return kOk;
}

int32_t GetAxisRange(ControllerHandle controller, int axis, int32_t* minimum, int32_t* maximum)
{
    if (!IsOpen(controller) || !minimum || !maximum)
        return kErrPointer;
    if (axis < 0 || axis >= kAxisCount || !Attached(controller) || axis >= SDL_JoystickNumAxes(controller->joystick))
        return kErrObjectNotFound;
    *minimum = 0;
    *maximum = 65535;
    return kOk;
}

int32_t Escape(ControllerHandle controller, const uint8_t* block, int size)
{
    if (!controller || !IsOpen(controller))
        return kErrPointer;
    if (!block || size <= 0)
        return kErrFail;
    std::vector<uint8_t>& slot = controller->escapes[controller->escapeCount % ControllerRecord::kEscapeRing];
    slot.assign(block, block + size);
    ++controller->escapeCount;
    return kOk;
}

std::vector<std::vector<uint8_t>> SentEscapes(ControllerHandle controller)
{
    std::vector<std::vector<uint8_t>> sent;
    if (!controller || !IsOpen(controller))
        return sent;
    const int kept = std::min(controller->escapeCount, ControllerRecord::kEscapeRing);
    for (int i = controller->escapeCount - kept; i < controller->escapeCount; ++i)
        sent.push_back(controller->escapes[i % ControllerRecord::kEscapeRing]);
    return sent;
}

void ResetInputSystem()
{
    S().Clear();
}

} // namespace plat::input
