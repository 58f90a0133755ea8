// Game controllers through SDL2's joystick subsystem, or none at all (the null back end,
// which simply never finds a controller, so no handle ever exists there).
#include "Platform/Input/Input.h"

#include <SDL.h>

#include "Platform/Input/ForceFeedback.h"
#include "Platform/Input/HapticEffect.h"
#include "Platform/System/SdlStart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace plat::input {

// What a ControllerHandle points to. Each record is allocated on its own and owned by State::open,
// so its address stays the same while that vector grows, and Reattach can swap the joystick inside
// it without changing the caller's handle.
struct ControllerRecord {
    SDL_Joystick* joystick = nullptr;
    // Together with the name, this is what Reattach compares to recognise the device after it was
    // unplugged.
    SDL_JoystickGUID guid{};
    std::string name;
    // Set by Acquire, cleared by Unacquire and by GetState when the device has gone. GetState
    // refuses to read without it.
    bool acquired = false;
    // The update round of SDL's joystick states this controller was last read in.
    uint64_t readRound = UINT64_MAX; // never read: the first poll updates
    // The latest escape blocks, oldest first once the ring has wrapped.
    static constexpr int kEscapeRing = 16;
    std::vector<uint8_t> escapes[kEscapeRing];
    // Counts every block ever stored, not those kept; modulo the ring size it gives the next slot.
    int escapeCount = 0;
    // The null back end's controller this record stands for; -1 on SDL.
    int nullIndex = -1;
    // Force feedback: a haptic device, or a pad that only rumbles.
    SDL_Haptic* haptic = nullptr;
    // The bits SDL_HapticQuery gave; 0 when no haptic device is held. They decide which effect
    // kinds, gain, pause and centring calls reach SDL.
    unsigned int hapticFeatures = 0;
    bool rumbleOnly = false;
    bool squareNoted = false;
    // Devices without their own gain control get every level scaled here.
    double gainScale = 1.0;
    bool paused = false;
    // Owning raw pointers: ReleaseEffectRecord both removes an entry and deletes it, and
    // CloseRecord empties the list through it.
    std::vector<EffectRecord*> effects;
};

// One created effect. The description is a private copy that SetEffectParameters merges changes
// into and UploadSdl converts, so the caller's EffectDesc need not outlive the call.
struct EffectRecord {
    ControllerRecord* controller = nullptr;
    EffectDesc desc;
    // Negative until SDL has accepted the effect; it stays so on rumble pads and null controllers,
    // where nothing is uploaded.
    int sdlId = -1;
    int nullId = 0;
    // Set by RunEffect, cleared by StopEffect and UnloadEffect. UpdateRumble adds up the effects
    // that have it set.
    bool playing = false;
    // Marks an effect that PauseEffects stopped itself on a device without a pause control, so
    // ContinueEffects knows which ones to start again.
    bool resumeOnContinue = false;
};

namespace {

// Everything the input system shares. nullControllers and nullStates run in parallel: a record's
// nullIndex selects the same position in both, so they must grow and be cleared together.
struct State {
    // Empty until a back end is selected or first needed; fixed from then on until Clear.
    std::optional<InputBackend> chosen;
    bool sdlStarted = false;
    // SDL updates every joystick at once (and looks for newly attached ones, which costs
    // a system call); one update serves every controller read after it.
    uint64_t updateRound = 1;
    std::vector<std::unique_ptr<ControllerRecord>> open;
    std::vector<NullControllerDesc> nullControllers;
    std::vector<NullControllerState> nullStates;
    int nextNullEffect = 1;

    void Clear();
    ~State() { Clear(); }
};

State& InputState()
{
    static State state;
    return state;
}

void CloseRecord(ControllerRecord* record);

// Returns to the state before first use, for ResetInputSystem and for the destructor at program
// end.
void State::Clear()
{
    {
        // Records go first: closing one reaches into nullStates by index and calls SDL on its
        // joystick, so both the vectors and the subsystem must still be there.
        while (!open.empty()) {
            CloseRecord(open.back().get());
            open.pop_back();
        }
        nullControllers.clear();
        nullStates.clear();
        nextNullEffect = 1;
        // Balances the single start in StartSdl; on the null back end chosen without SDL there is
        // nothing to quit.
        if (sdlStarted)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        sdlStarted = false;
        // The next call that needs a back end chooses again, reading the environment afresh.
        chosen.reset();
    }
}

bool StartSdl()
{
    State& s = InputState();
    if (s.sdlStarted)
        return true;
    // The wheel is read while the game's window is in the background, as a driver
    // switching to a chat window would expect.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure sdlStarted stays false, so a later call tries the start again.
    if (!StartSdlSubsystem(SDL_INIT_JOYSTICK))
        return false;
    // The manager reads states itself once per frame; queued joystick events would only
    // pile up unread.
    SDL_JoystickEventState(SDL_IGNORE);
    s.sdlStarted = true;
    return true;
}

// Chooses on first use: the exact value "null" takes the null back end, otherwise SDL is started,
// and if that fails the null back end stands in. The result is stored, so a failed start is not
// repeated at every call.
InputBackend Backend()
{
    State& s = InputState();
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

// Compares addresses without reading through the pointer, so null and a handle whose record is
// already closed can be asked about. The public controller calls go through this before they touch
// a record's fields.
bool IsOpen(const ControllerRecord* record)
{
    for (const auto& owned : InputState().open) {
        if (owned.get() == record)
            return true;
    }
    return false;
}

// Null controllers have no joystick and count as attached, which keeps the reattach path away from
// them.
bool Attached(const ControllerRecord* record)
{
    if (record->nullIndex >= 0)
        return true;
    return record->joystick && SDL_JoystickGetAttached(record->joystick) == SDL_TRUE;
}

// Hundredths of a degree clockwise from up, as the manager's hat sources expect.
uint32_t HatAngle(Uint8 hat)
{
    // SDL reports diagonals as two direction bits joined, each with its own named value; the
    // centred hat and anything else fall to the default.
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
    // Lets SDL notice newly attached devices before they are counted.
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        // SDL may give no name for a device, so null is ruled out before the comparison with the
        // stored string.
        if (!SameGuid(SDL_JoystickGetDeviceGUID(i), record->guid) || !name || record->name != name)
            continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick)
            continue;
        // The new joystick is opened before the old one is closed, so when no candidate opens the
        // record keeps what it had.
        if (record->joystick)
            SDL_JoystickClose(record->joystick);
        record->joystick = joystick;
        return true;
    }
    return false;
}


// ---- Force feedback ----

constexpr int kRumbleMotors = 2; // low frequency on X, high frequency on Y
constexpr Uint32 kRumbleHold = 0xFFFFFFFFu;

// Null for an SDL controller, which lets callers use the result as the test for the null back end.
// The pointer leads into a vector and must not be kept across AddNullController or Clear.
NullControllerState* NullState(const ControllerRecord* record)
{
    return record && record->nullIndex >= 0 ? &InputState().nullStates[record->nullIndex] : nullptr;
}

const NullControllerDesc* NullDesc(const ControllerRecord* record)
{
    return record && record->nullIndex >= 0 ? &InputState().nullControllers[record->nullIndex] : nullptr;
}

// The haptic device of the same joystick, or the pad's rumble motors. Opening a haptic
// device makes SDL switch its centring spring off.
void OpenHaptic(ControllerRecord* record)
{
    SDL_Joystick* joystick = record->joystick;
    // SDL_JoystickIsHaptic answers -1 on an error, hence the comparison with 1. The haptic
    // subsystem is started on the first joystick that needs it.
    if (SDL_JoystickIsHaptic(joystick) == 1 &&
        (SDL_WasInit(SDL_INIT_HAPTIC) || StartSdlSubsystem(SDL_INIT_HAPTIC))) {
        record->haptic = SDL_HapticOpenFromJoystick(joystick);
        if (record->haptic) {
            record->hapticFeatures = SDL_HapticQuery(record->haptic);
            const unsigned int forces = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE |
                                        SDL_HAPTIC_SAWTOOTHUP | SDL_HAPTIC_SAWTOOTHDOWN | SDL_HAPTIC_SPRING |
                                        SDL_HAPTIC_DAMPER | SDL_HAPTIC_FRICTION;
            // One real force kind is enough to keep the haptic device; rumbleOnly then stays false
            // and effects are uploaded to SDL.
            if (record->hapticFeatures & forces)
                return;
            // Left/right rumble only: the joystick's rumble call drives the same motors.
            SDL_HapticClose(record->haptic);
            record->haptic = nullptr;
            record->hapticFeatures = 0;
        }
    }
    // Reached when the joystick is not haptic, the haptic device did not open, or it offered none
    // of the forces above.
    record->rumbleOnly = SDL_JoystickHasRumble(joystick) == SDL_TRUE;
}

void ReleaseEffectRecord(EffectRecord* effect);

// Gives back everything the record holds, in the order the parts depend on each other: effects
// while their haptic device is open, then the haptic device, then the joystick it came from. The
// record itself remains; the caller erases it from State::open.
void CloseRecord(ControllerRecord* record)
{
    // Each release removes its own entry from the list, which is what ends this loop.
    while (!record->effects.empty())
        ReleaseEffectRecord(record->effects.back());
    // The wheel is not left limp: SDL cannot read the device's own strength, so the
    // spring goes back to full.
    if (NullControllerState* state = NullState(record))
        state->autocentreOn = true;
    if (record->haptic) {
        if (record->hapticFeatures & SDL_HAPTIC_AUTOCENTER)
            SDL_HapticSetAutocenter(record->haptic, 100);
        SDL_HapticClose(record->haptic);
        record->haptic = nullptr;
    }
    // Zero strength stops motors that an effect may have left running.
    if (record->rumbleOnly && record->joystick)
        SDL_JoystickRumble(record->joystick, 0, 0, 0);
    if (record->joystick)
        SDL_JoystickClose(record->joystick);
    record->joystick = nullptr;
}

// Records one call on a null controller and does nothing for an SDL one, so the effect functions
// call it without asking which back end is in use. It copies the description as it stands, so
// changes must be merged in before the call.
void NullCall(EffectRecord* effect, const char* op, uint32_t value)
{
    NullControllerState* state = NullState(effect->controller);
    if (!state)
        return;
    // Counted apart from the list, so the number stays right when recordCalls is off.
    if (std::strcmp(op, "set") == 0)
        ++state->parameterUpdates;
    if (InputState().nullControllers[effect->controller->nullIndex].recordCalls)
        state->calls.push_back(NullEffectCall{op, effect->nullId, effect->desc, value});
}

// A rumble pad's motors follow the playing effects on their axes.
void UpdateRumble(ControllerRecord* record)
{
    if (!record->rumbleOnly || !record->joystick)
        return;
    // The levels are summed anew from all playing effects at each call, so whatever changes an
    // effect, its playing flag or the list must call this afterwards.
    double level[kRumbleMotors] = {};
    for (const EffectRecord* effect : record->effects) {
        if (!effect->playing)
            continue;
        const EffectDesc& d = effect->desc;
        // A periodic effect counts with its peak: an offset of -2000 and a magnitude of 3000 give
        // 5000. Friction, damper and spring do not get here, since CreateEffect refuses them on
        // rumble pads.
        const double strength = d.kind == EffectKind::ConstantForce
                                    ? std::abs(static_cast<double>(d.constantMagnitude))
                                    : std::abs(static_cast<double>(d.periodic.offset)) + d.periodic.magnitude;
        for (int a = 0; a < d.axisCount; ++a) {
            // Offset 0 is X and 4 is Y; other axes drive no motor. An effect on both axes adds its
            // full strength to each.
            if (d.axes[a] == 0)
                level[0] += strength;
            else if (d.axes[a] == 4)
                level[1] += strength;
        }
    }
    Uint16 motor[kRumbleMotors];
    // A sum of 5000 gives 32767, half power; two effects of 8000 sum to 16000 and are held at
    // 65535, where the bare cast would not fit a Uint16.
    for (int m = 0; m < kRumbleMotors; ++m)
        motor[m] = static_cast<Uint16>(std::clamp(level[m] / kFullScale * 65535.0, 0.0, 65535.0));
    SDL_JoystickRumble(record->joystick, motor[0], motor[1], kRumbleHold);
}

// The open check stands before the field reads, so a closed handle is turned away first. A null
// controller passes even without actuators.
bool OpenForEffects(const ControllerRecord* record)
{
    return record && IsOpen(record) && (record->haptic || record->rumbleOnly || record->nullIndex >= 0);
}

bool IsLive(const EffectRecord* effect)
{
    if (!effect || !effect->controller || !IsOpen(effect->controller))
        return false;
    const auto& list = effect->controller->effects;
    return std::find(list.begin(), list.end(), effect) != list.end();
}

// Shared by StartEffect and the start flag of SetEffectParameters. The effect is marked as playing
// once SDL has accepted the run; null controllers and rumble pads have nothing to ask and are
// marked at once.
int32_t RunEffect(EffectRecord* effect, uint32_t iterations)
{
    ControllerRecord* record = effect->controller;
    if (record->haptic) {
        const Uint32 runs = iterations == kInfinite ? SDL_HAPTIC_INFINITY : iterations;
        if (SDL_HapticRunEffect(record->haptic, effect->sdlId, runs) != 0)
            return kErrFail;
    }
    effect->playing = true;
    UpdateRumble(record);
    return kOk;
}

// Frees one effect, for ReleaseEffect and CloseRecord alike. The effect must be in its
// controller's list, because the result of the search is erased without a test.
void ReleaseEffectRecord(EffectRecord* effect)
{
    ControllerRecord* record = effect->controller;
    // Recorded first, while the effect and its description still exist.
    NullCall(effect, "release", 0);
    if (NullControllerState* state = NullState(record))
        --state->liveEffects;
    if (record->haptic && effect->sdlId >= 0)
        SDL_HapticDestroyEffect(record->haptic, effect->sdlId);
    auto& list = record->effects;
    list.erase(std::find(list.begin(), list.end(), effect));
    delete effect;
    // Comes after the removal so that the motors drop this effect's share.
    UpdateRumble(record);
}

} // namespace

InputBackend GetInputBackend() { return Backend(); }

bool SelectInputBackend(InputBackend backend)
{
    // Once a back end is chosen this changes nothing and merely tells whether it is the wanted
    // one; switching takes ResetInputSystem first. If SDL does not start, the choice stays open
    // and the caller can still select the null back end.
    State& s = InputState();
    if (s.chosen)
        return *s.chosen == backend;
    if (backend == InputBackend::Sdl && !StartSdl())
        return false;
    s.chosen = backend;
    return true;
}

// Returns the number of controllers present, not the number written: with three attached and a
// capacity of 2 it fills two and returns 3. A null out gives the count alone.
int EnumerateControllers(ControllerInfo* out, int capacity)
{
    if (Backend() != InputBackend::Sdl) {
        const auto& nulls = InputState().nullControllers;
        const int count = static_cast<int>(nulls.size());
        for (int i = 0; i < count && out && i < capacity; ++i) {
            out[i] = ControllerInfo{};
            std::snprintf(out[i].productName, sizeof(out[i].productName), "%s", nulls[i].name.c_str());
            out[i].deviceIndex = i;
        }
        return count;
    }
    // Refreshes SDL's device list, so that a controller plugged in since the last call is found.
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
    // SDL_NumJoysticks is negative on an error; callers get 0 instead.
    return std::max(count, 0);
}

// Takes an entry filled by EnumerateControllers. The index picks the device, so it should be used
// before the device list changes; the GUID and name are copied from the entry and later serve
// Reattach.
ControllerHandle OpenController(const ControllerInfo& info)
{
    if (info.deviceIndex < 0)
        return nullptr;
    if (Backend() != InputBackend::Sdl) {
        if (info.deviceIndex >= static_cast<int>(InputState().nullControllers.size()))
            return nullptr;
        auto record = std::make_unique<ControllerRecord>();
        record->nullIndex = info.deviceIndex;
        record->name = info.productName;
        // As SDL does on opening a haptic device, the centring spring goes off.
        if (!InputState().nullControllers[info.deviceIndex].actuators.empty())
            InputState().nullStates[info.deviceIndex].autocentreOn = false;
        // The handle is read back from the vector because the local pointer is empty after the
        // move.
        InputState().open.push_back(std::move(record));
        return InputState().open.back().get();
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(info.deviceIndex);
    if (!joystick)
        return nullptr;
    auto record = std::make_unique<ControllerRecord>();
    record->joystick = joystick;
    std::memcpy(record->guid.data, info.guid, sizeof(info.guid));
    record->name = info.productName;
    // Runs before the record joins the open list, so a handle handed out already has its
    // force-feedback fields settled.
    OpenHaptic(record.get());
    InputState().open.push_back(std::move(record));
    return InputState().open.back().get();
}

// An unknown, null or already closed handle is ignored. The SDL objects must be given back by
// CloseRecord before the erase, since ControllerRecord has no destructor that would do it.
void CloseController(ControllerHandle controller)
{
    auto& open = InputState().open;
    auto it = std::find_if(open.begin(), open.end(), [&](const auto& owned) { return owned.get() == controller; });
    if (it == open.end())
        return;
    CloseRecord(it->get());
    open.erase(it);
}

int32_t Acquire(ControllerHandle controller)
{
    if (!IsOpen(controller))
        return kErrPointer;
    // A controller that has been unplugged is searched for here, so repeated Acquire calls after
    // kErrInputLost are how the program gets it back.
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
    if (controller->nullIndex >= 0)
        return kOk;
    State& s = InputState();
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
        // Dropping the acquisition sends the caller back to Acquire, which looks for the device
        // again; until then GetState answers kErrNotAcquired.
        controller->acquired = false;
        return kErrInputLost;
    }
    // Tells Poll that this controller has now used the current update.
    controller->readRound = InputState().updateRound;
    if (controller->nullIndex >= 0) {
        *state = ControllerState{};
        // The middle of the range 0 to 65535 that GetAxisRange reports, so a null controller reads
        // as a stick at rest.
        for (int32_t& axis : state->axes)
            axis = 32768;
        return kOk;
    }
    SDL_Joystick* joystick = controller->joystick;
    const int axes = SDL_JoystickNumAxes(joystick);
    // Moves SDL's range of -32768 to 32767 up to 0 to 65535, so a centred stick reads 32768. Axes
    // the device lacks read 0, not the centre.
    for (int i = 0; i < kAxisCount; ++i)
        state->axes[i] = i < axes ? static_cast<int32_t>(SDL_JoystickGetAxis(joystick, i)) + 32768 : 0;
    const int hats = SDL_JoystickNumHats(joystick);
    for (int i = 0; i < kHatCount; ++i)
        state->hats[i] = i < hats ? HatAngle(SDL_JoystickGetHat(joystick, i)) : kHatCentred;
    const int buttons = SDL_JoystickNumButtons(joystick);
    // A pressed button is 0x80, the high bit of its byte; buttons the device lacks read as
    // released.
    for (int i = 0; i < kButtonCount; ++i)
        state->buttons[i] = i < buttons && SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
    return kOk;
}

int32_t GetCapabilities(ControllerHandle controller, ControllerCaps* caps)
{
    if (!IsOpen(controller) || !caps)
        return kErrPointer;
    *caps = ControllerCaps{};
    // An unplugged controller is not an error here: the caller gets kOk with cleared capabilities
    // and no attached flag.
    if (!Attached(controller))
        return kOk;
    caps->flags = kCapsAttached;
    if (controller->haptic || controller->rumbleOnly ||
        (controller->nullIndex >= 0 && !InputState().nullControllers[controller->nullIndex].actuators.empty()))
        caps->flags |= kCapsForceFeedback;
    if (controller->nullIndex >= 0) {
        caps->axes = kAxisCount;
        caps->buttons = kButtonCount;
        caps->hats = 1;
        return kOk;
    }
    SDL_Joystick* joystick = controller->joystick;
    // The lower bound catches SDL's negative error answers, the upper one keeps the counts within
    // the arrays of ControllerState.
    caps->axes = std::clamp(SDL_JoystickNumAxes(joystick), 0, kAxisCount);
    caps->buttons = std::clamp(SDL_JoystickNumButtons(joystick), 0, kButtonCount);
    caps->hats = std::clamp(SDL_JoystickNumHats(joystick), 0, kHatCount);
    return kOk;
}

int32_t GetAxisRange(ControllerHandle controller, int axis, int32_t* minimum, int32_t* maximum)
{
    if (!IsOpen(controller) || !minimum || !maximum)
        return kErrPointer;
    // The nullIndex test must stay ahead of the SDL call, because a null controller has no
    // joystick to ask.
    if (axis < 0 || axis >= kAxisCount || !Attached(controller) ||
        (controller->nullIndex < 0 && axis >= SDL_JoystickNumAxes(controller->joystick)))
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
    // Blocks are kept for SentEscapes in a ring: with 16 stored the next index is 16 % 16 = 0, so
    // the 17th block replaces the oldest.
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
    // After 20 blocks, i runs from 4 to 19 and reads slots 4 to 15 and then 0 to 3, which gives
    // the last sixteen in the order they were sent.
    for (int i = controller->escapeCount - kept; i < controller->escapeCount; ++i)
        sent.push_back(controller->escapes[i % ControllerRecord::kEscapeRing]);
    return sent;
}

// ---- Force feedback ----

namespace {

// The distance between two axes' state offsets: index 1 gives 4 for Y and index 7 gives 28.
constexpr int32_t kAxisOffsetStep = 4;

// The record must not be null; callers have passed OpenForEffects. SDL's negative error answer
// becomes 0.
int ActuatorCount(const ControllerRecord* record)
{
    if (const NullControllerDesc* desc = NullDesc(record))
        return static_cast<int>(desc->actuators.size());
    if (record->haptic)
        return std::clamp(SDL_HapticNumAxes(record->haptic), 0, kAxisCount);
    return record->rumbleOnly ? kRumbleMotors : 0;
}

// The index must be below ActuatorCount, as a null controller's list is read without a bounds
// check. Real devices are taken to carry their actuators on the first axes in order.
int32_t ActuatorOffset(const ControllerRecord* record, int index)
{
    if (const NullControllerDesc* desc = NullDesc(record))
        return desc->actuators[index];
    return index * kAxisOffsetStep;
}

// Decides between pausing the whole device and stopping effects one by one; PauseEffects and
// ContinueEffects must get the same answer. Rumble pads have no such control.
bool HasPauseControl(const ControllerRecord* record)
{
    if (const NullControllerDesc* desc = NullDesc(record))
        return desc->hasPause;
    return record->haptic && (record->hapticFeatures & SDL_HAPTIC_PAUSE);
}

// Uploads the effect's description to SDL (a new effect when it has none yet).
int32_t UploadSdl(EffectRecord* effect)
{
    ControllerRecord* record = effect->controller;
    // Rumble pads and null controllers have nothing to upload and succeed, so CreateEffect and
    // SetEffectParameters need no separate path for them.
    if (!record->haptic)
        return kOk;
    // The device gain goes into a copy: a gain of 10000 at a scale of 0.5 is sent as 5000 while
    // the stored description keeps 10000, so repeated uploads do not shrink it further.
    EffectDesc scaled = effect->desc;
    if (record->gainScale != 1.0)
        scaled.gain = static_cast<uint32_t>(scaled.gain * record->gainScale);
    SDL_HapticEffect sdl;
    if (!ToSdlHapticEffect(scaled, &sdl))
        return kErrFail;
    // Logged once per controller, since this runs at every parameter change.
    if (scaled.kind == EffectKind::Square && !record->squareNoted) {
        record->squareNoted = true;
        SDL_Log("%s: square waves play as sine waves", record->name.c_str());
    }
    if (effect->sdlId < 0) {
        effect->sdlId = SDL_HapticNewEffect(record->haptic, &sdl);
        return effect->sdlId >= 0 ? kOk : kErrFail;
    }
    return SDL_HapticUpdateEffect(record->haptic, effect->sdlId, &sdl) >= 0 ? kOk : kErrFail;
}

} // namespace

bool IsActuatorAxis(ControllerHandle controller, int32_t axisOffset)
{
    if (!OpenForEffects(controller))
        return false;
    const int count = ActuatorCount(controller);
    for (int i = 0; i < count; ++i) {
        if (ActuatorOffset(controller, i) == axisOffset)
            return true;
    }
    return false;
}

int EnumerateActuatorAxes(ControllerHandle controller, int32_t* offsets, int capacity)
{
    // -1 means the question could not be answered; 0 is the valid answer of a controller without
    // actuators.
    if (!OpenForEffects(controller) || !offsets)
        return -1;
    const int count = std::min(ActuatorCount(controller), capacity);
    for (int i = 0; i < count; ++i)
        offsets[i] = ActuatorOffset(controller, i);
    return count;
}

int32_t CreateEffect(ControllerHandle controller, const EffectDesc& desc, EffectHandle* effect)
{
    if (!effect)
        return kErrPointer;
    *effect = nullptr;
    if (!OpenForEffects(controller))
        return kErrPointer;
    // These kinds answer to the position or motion of an axis, which a rumble motor cannot follow,
    // so pads refuse them below.
    const bool condition =
        desc.kind == EffectKind::Friction || desc.kind == EffectKind::Damper || desc.kind == EffectKind::Spring;
    if (const NullControllerDesc* nullDesc = NullDesc(controller)) {
        if (nullDesc->failCreate)
            return kErrFail;
    } else if (controller->rumbleOnly) {
        if (condition)
            return kErrFail;
    } else if (!(controller->hapticFeatures & SdlHapticType(desc.kind))) {
        return kErrFail;
    }
    auto* record = new EffectRecord;
    record->controller = controller;
    record->desc = desc;
    // The upload comes before the record is listed, so a failure needs no more than the delete.
    if (UploadSdl(record) != kOk) {
        delete record;
        return kErrFail;
    }
    controller->effects.push_back(record);
    if (NullControllerState* state = NullState(controller)) {
        // Numbered before the "create" entry is recorded so that the entry carries the id. The
        // counter is shared, so ids do not repeat between null controllers.
        record->nullId = InputState().nextNullEffect++;
        ++state->liveEffects;
    }
    NullCall(record, "create", 0);
    *effect = record;
    return kOk;
}

int32_t DownloadEffect(EffectHandle effect)
{
    if (!IsLive(effect))
        return kErrPointer;
    // Nothing is left to send: CreateEffect and SetEffectParameters upload at once. The call is
    // recorded for the null back end.
    NullCall(effect, "download", 0);
    return kOk;
}

int32_t StartEffect(EffectHandle effect, uint32_t iterations)
{
    if (!IsLive(effect))
        return kErrPointer;
    NullCall(effect, "start", iterations);
    // An explicit start overrides a pending resume; otherwise ContinueEffects would start the
    // effect a second time.
    effect->resumeOnContinue = false;
    return RunEffect(effect, iterations);
}

int32_t StopEffect(EffectHandle effect)
{
    if (!IsLive(effect))
        return kErrPointer;
    NullCall(effect, "stop", 0);
    effect->playing = false;
    // Needs the SDL id, which is valid here because CreateEffect keeps no effect on a haptic
    // device whose upload failed.
    if (effect->controller->haptic)
        SDL_HapticStopEffect(effect->controller->haptic, effect->sdlId);
    UpdateRumble(effect->controller);
    return kOk;
}

// Merges the parts named by the flags into the stored description, uploads it whole and, if asked,
// starts it. Kind, duration, gain, axes and envelope keep the values given at creation.
int32_t SetEffectParameters(EffectHandle effect, const EffectDesc& desc, uint32_t flags)
{
    if (!IsLive(effect))
        return kErrPointer;
    if (flags & kParamTypeSpecific) {
        effect->desc.periodic = desc.periodic;
        effect->desc.constantMagnitude = desc.constantMagnitude;
        effect->desc.conditionCount = desc.conditionCount;
        std::copy(std::begin(desc.conditions), std::end(desc.conditions), effect->desc.conditions);
    }
    if (flags & kParamDirection)
        std::copy(std::begin(desc.directions), std::end(desc.directions), effect->desc.directions);
    // Recorded after the merge, so the entry holds the full description now in force and not just
    // the caller's changes.
    NullCall(effect, "set", flags);
    if (UploadSdl(effect) != kOk)
        return kErrFail;
    if (flags & kParamStart)
        return RunEffect(effect, 1);
    // The strength of a playing effect may have changed; with the start flag RunEffect has already
    // done this.
    UpdateRumble(effect->controller);
    return kOk;
}

int32_t UnloadEffect(EffectHandle effect)
{
    if (!IsLive(effect))
        return kErrPointer;
    NullCall(effect, "unload", 0);
    // Stops the effect but keeps its record and SDL id, so StartEffect can play it again without a
    // new creation.
    effect->playing = false;
    if (effect->controller->haptic)
        SDL_HapticStopEffect(effect->controller->haptic, effect->sdlId);
    UpdateRumble(effect->controller);
    return kOk;
}

void ReleaseEffect(EffectHandle effect)
{
    if (IsLive(effect))
        ReleaseEffectRecord(effect);
}

int32_t SetDeviceGain(ControllerHandle controller, int32_t gain)
{
    if (!OpenForEffects(controller))
        return kErrPointer;
    gain = std::clamp(gain, 0, kFullScale);
    // The null controller notes the gain whether or not it has the control; without the control
    // the scale is kept as well, as on SDL.
    if (NullControllerState* state = NullState(controller)) {
        state->gain = gain;
        if (!NullDesc(controller)->hasGain)
            controller->gainScale = static_cast<double>(gain) / kFullScale;
        return kOk;
    }
    // SDL's gain runs from 0 to 100, so 7500 becomes 75 and 7550 does too.
    if (controller->haptic && (controller->hapticFeatures & SDL_HAPTIC_GAIN))
        return SDL_HapticSetGain(controller->haptic, gain / 100) == 0 ? kOk : kErrFail;
    // Without a device control the factor is kept for UploadSdl, so an effect takes it up when it
    // is created or next set.
    controller->gainScale = static_cast<double>(gain) / kFullScale;
    return kOk;
}

int32_t SetAutocentre(ControllerHandle controller, bool on)
{
    if (!OpenForEffects(controller))
        return kErrPointer;
    if (NullControllerState* state = NullState(controller)) {
        const NullControllerDesc* desc = NullDesc(controller);
        // A failure is played only by a controller that has the control; without it the call
        // succeeds, as the SDL path does.
        if (desc->hasAutocentre && desc->failAutocentre)
            return kErrFail;
        state->autocentreOn = on;
        return kOk;
    }
    // Without the control there is no spring SDL could reach: nothing fights the effects.
    if (!controller->haptic || !(controller->hapticFeatures & SDL_HAPTIC_AUTOCENTER))
        return kOk;
    return SDL_HapticSetAutocenter(controller->haptic, on ? 100 : 0) == 0 ? kOk : kErrFail;
}

int32_t PauseEffects(ControllerHandle controller)
{
    if (!OpenForEffects(controller))
        return kErrPointer;
    if (HasPauseControl(controller)) {
        controller->paused = true;
        if (NullControllerState* state = NullState(controller))
            state->paused = true;
        if (controller->haptic)
            return SDL_HapticPause(controller->haptic) == 0 ? kOk : kErrFail;
        return kOk;
    }
    // Without a pause control the playing effects are stopped one by one and marked; those already
    // stopped stay unmarked and are not started by ContinueEffects.
    for (EffectRecord* effect : controller->effects) {
        if (effect->playing) {
            StopEffect(effect);
            effect->resumeOnContinue = true;
        }
    }
    return kOk;
}

int32_t ContinueEffects(ControllerHandle controller)
{
    if (!OpenForEffects(controller))
        return kErrPointer;
    if (HasPauseControl(controller)) {
        controller->paused = false;
        if (NullControllerState* state = NullState(controller))
            state->paused = false;
        if (controller->haptic)
            return SDL_HapticUnpause(controller->haptic) == 0 ? kOk : kErrFail;
        return kOk;
    }
    // StartEffect clears the mark, so a second ContinueEffects restarts nothing.
    for (EffectRecord* effect : controller->effects) {
        if (effect->resumeOnContinue)
            StartEffect(effect, kInfinite);
    }
    return kOk;
}

int AddNullController(const NullControllerDesc& desc)
{
    State& s = InputState();
    // Both vectors grow together to keep their indices matched. Growing may move them, so a
    // pointer from GetNullControllerState has to be fetched again afterwards.
    s.nullControllers.push_back(desc);
    s.nullStates.emplace_back();
    return static_cast<int>(s.nullControllers.size()) - 1;
}

NullControllerState* GetNullControllerState(int index)
{
    State& s = InputState();
    return index >= 0 && index < static_cast<int>(s.nullStates.size()) ? &s.nullStates[index] : nullptr;
}

// ---- The SDL form of an effect ----

namespace {

// Maps the signed scale of 10000 to SDL's signed 16 bits: 10000 gives 32767 and -5000 gives
// -16383. Values past full scale are held at the ends, so the cast cannot overflow.
Sint16 Level(double value)
{
    return static_cast<Sint16>(std::clamp(value / kFullScale * 32767.0, -32767.0, 32767.0));
}

// Envelope levels are unsigned in SDL but share the range of its signed levels, so they end at
// 32767 and not 65535.
Uint16 UnsignedLevel(double value)
{
    return static_cast<Uint16>(std::clamp(value / kFullScale * 32767.0, 0.0, 32767.0));
}

// Uses the whole unsigned range: 10000 gives 65535 and 5000 gives 32767.
Uint16 Saturation(double value)
{
    return static_cast<Uint16>(std::clamp(value / kFullScale * 65535.0, 0.0, 65535.0));
}

Uint32 Millis(uint32_t micros)
{
    // kInfinite must be caught before the division, which would turn it into a finite 4294967 ms.
    // Otherwise 1500000 us gives 1500, and anything under 1000 us gives 0.
    return micros == kInfinite ? SDL_HAPTIC_INFINITY : micros / 1000;
}

// Periods and the envelope's times: a time that is not zero lasts at least 1 ms.
Uint16 ShortMillis(uint32_t micros)
{
    if (micros == 0)
        return 0;
    // 500 us would divide to 0 and is raised to 1 ms; 70000000 us would be 70000 ms and is held at
    // 65535 to fit SDL's 16-bit field.
    return static_cast<Uint16>(std::clamp<uint32_t>(micros / 1000, 1, 65535));
}

void FillDirection(const EffectDesc& desc, SDL_HapticDirection* dir)
{
    dir->type = SDL_HAPTIC_CARTESIAN;
    // SDL directions have three components; axes beyond the third are left out and missing ones
    // are zero.
    for (int i = 0; i < 3; ++i)
        dir->dir[i] = i < desc.axisCount ? desc.directions[i] : 0;
}

} // namespace

unsigned int SdlHapticType(EffectKind kind)
{
    switch (kind) {
    case EffectKind::ConstantForce: return SDL_HAPTIC_CONSTANT;
    case EffectKind::Sine:
    case EffectKind::Square: return SDL_HAPTIC_SINE;
    case EffectKind::Triangle: return SDL_HAPTIC_TRIANGLE;
    case EffectKind::SawtoothUp: return SDL_HAPTIC_SAWTOOTHUP;
    case EffectKind::SawtoothDown: return SDL_HAPTIC_SAWTOOTHDOWN;
    case EffectKind::Friction: return SDL_HAPTIC_FRICTION;
    case EffectKind::Damper: return SDL_HAPTIC_DAMPER;
    case EffectKind::Spring: return SDL_HAPTIC_SPRING;
    }
    // A value outside the enumeration has no type bit: CreateEffect then finds no matching feature
    // and ToSdlHapticEffect answers false.
    return 0;
}

bool ToSdlHapticEffect(const EffectDesc& desc, SDL_HapticEffect* out)
{
    if (!out)
        return false;
    // SDL_HapticEffect is a union and the branches fill just part of one member, so the rest, such
    // as delay, trigger button and an absent envelope, relies on being zero.
    SDL_zerop(out);
    const unsigned int type = SdlHapticType(desc.kind);
    if (type == 0)
        return false;
    // SDL effects have no gain field, so the gain is multiplied into the levels: a gain of 5000
    // with a constant magnitude of 8000 makes 4000, which Level turns into 13106.
    const double gain = static_cast<double>(desc.gain) / kFullScale;
    switch (desc.kind) {
    case EffectKind::ConstantForce: {
        SDL_HapticConstant& c = out->constant;
        c.type = static_cast<Uint16>(type);
        FillDirection(desc, &c.direction);
        c.length = Millis(desc.duration);
        c.level = Level(desc.constantMagnitude * gain);
        if (desc.hasEnvelope) {
            c.attack_level = UnsignedLevel(desc.envelope.attackLevel * gain);
            c.attack_length = ShortMillis(desc.envelope.attackTime);
            c.fade_level = UnsignedLevel(desc.envelope.fadeLevel * gain);
            c.fade_length = ShortMillis(desc.envelope.fadeTime);
        }
        return true;
    }
    case EffectKind::Sine:
    case EffectKind::Square:
    case EffectKind::Triangle:
    case EffectKind::SawtoothUp:
    case EffectKind::SawtoothDown: {
        SDL_HapticPeriodic& p = out->periodic;
        p.type = static_cast<Uint16>(type);
        FillDirection(desc, &p.direction);
        p.length = Millis(desc.duration);
        p.period = ShortMillis(desc.periodic.period);
        p.magnitude = Level(desc.periodic.magnitude * gain);
        p.offset = Level(desc.periodic.offset * gain);
        // Whole turns are dropped to keep the value within 16 bits: 45000 becomes 9000, a quarter
        // turn.
        p.phase = static_cast<Uint16>(desc.periodic.phase % 36000);
        if (desc.hasEnvelope) {
            p.attack_level = UnsignedLevel(desc.envelope.attackLevel * gain);
            p.attack_length = ShortMillis(desc.envelope.attackTime);
            p.fade_level = UnsignedLevel(desc.envelope.fadeLevel * gain);
            p.fade_length = ShortMillis(desc.envelope.fadeTime);
        }
        return true;
    }
    case EffectKind::Friction:
    case EffectKind::Damper:
    case EffectKind::Spring: {
        SDL_HapticCondition& c = out->condition;
        c.type = static_cast<Uint16>(type);
        FillDirection(desc, &c.direction);
        c.length = Millis(desc.duration);
        // SDL's condition arrays hold three axes while a description may carry up to eight; the
        // rest are left out.
        const int count = std::min(desc.conditionCount, 3);
        for (int i = 0; i < count; ++i) {
            const EffectCondition& in = desc.conditions[i];
            c.right_sat[i] = Saturation(in.positiveSaturation * gain);
            c.left_sat[i] = Saturation(in.negativeSaturation * gain);
            c.right_coeff[i] = Level(in.positiveCoefficient * gain);
            c.left_coeff[i] = Level(in.negativeCoefficient * gain);
            // The dead band and centre are positions on the axis, not forces, so the gain is left
            // out of both.
            c.deadband[i] = Saturation(in.deadBand);
            c.center[i] = Level(in.offset);
        }
        return true;
    }
    }
    return false;
}

void ResetInputSystem()
{
    // Closes every open controller, so handles and effects obtained before this are invalid, and a
    // back end can be selected anew.
    InputState().Clear();
}

} // namespace plat::input
