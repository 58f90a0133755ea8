// The local player's in-car commands that are not driving controls, once per frame: the
// driving-aid keys, the pit limiter, brake bias, car reset, ignition and starter, the seat
// and field of view by keys and by mouse, the reload of a custom skin, the key states the
// plug-ins asked for, and the countdown of a pending hand-over of the player's car between
// the player and the computer.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/plugins.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Key codes of the keyboard's state table.
constexpr int kKeyF = 33;
constexpr int kKeyLeftCtrl = 29;
constexpr int kKeyRightCtrl = 157;
constexpr int kKeyLeftShift = 42;
constexpr int kKeyLeftAlt = 56;
constexpr int kKeyF1 = 59;
constexpr int kKeyF5 = 63;
constexpr int kKeyF6 = 64;

constexpr int kMouseLeft = 0;
constexpr int kMouseRight = 2;

constexpr int kAidShift = 3;
constexpr int kAidClutch = 4;
constexpr int kAidDamage = 5;
constexpr int kAidDriftControl = 11;
constexpr int kAidCount = 6;
constexpr const char* kAidLabels[kAidCount] = {"Traction Control:", "Anti-lock Brakes:", "Stability Help:",
                                               "Automatic Gearbox:", "Automatic Clutch:", "Damage:"};
// The automatic gearbox's first level is kept as its shift mode 3.
constexpr int32_t kShiftModeLow = 3;

constexpr int kMessageType = 3;
constexpr float kMessageSeconds = 5.0f;

constexpr float kSeatKeyStep = 0.01f;
constexpr float kSeatMouseStep = 0.0025f;
constexpr float kSeatHeightMouseStep = 0.001f;
constexpr float kFovMouseStep = 0.0025f;
// Without "Real Seat Positions" the seat goes this far beyond each of the car's limits.
constexpr float kSeatWidening = 0.2f;

constexpr uint32_t kPluginWantsKeyStates = 4;

const KeyboardDevice& Keyboard() { return HWInput::GetKeyboard(); }
bool KeyboardEnabled() { return (Keyboard().focus & kFocusGameKeys) != 0; }
bool KeyDown(int code) { return (Keyboard().status[code] & kKeyHeld) != 0; }
bool Pressed(int control) { return HWInput::GetControl(control).digitalValue != 0; }
// A translated word of its own: the dictionary's answer lasts only until its next call.
std::string DynmanCommandsTranslate(const char* word) { return Dictionary::Translate(word); }

void PostInCar(const char* text) { MessageCenter::Post(text, kMessageType, MessageCenter::kTypeColour, kMessageSeconds); }

// The seat limits of the current car: its vehicle entry's, or nothing without one.
struct SeatLimits {
    float aftMin, aftMax, upMin, upMax;
};

bool CurrentSeatLimits(SeatLimits& limits, bool widened)
{
    const VehicleInfo* entry = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get());
    if (!entry)
        return false;
    const float widen = widened ? kSeatWidening : 0.0f;
    limits = {entry->maxSeatFront - widen, entry->maxSeatRear + widen, entry->maxSeatDown - widen,
              entry->maxSeatUp + widen};
    return true;
}

bool SeatLimitsForMoves(SeatLimits& limits)
{
    return CurrentSeatLimits(limits, gPlayerFile[pf::RealSeatPositions].Get() != 1);
}

// Moves a seat option by step inside [low, high], then inside its own range.
void MoveSeat(PFData<float>& option, float step, float low, float high)
{
    option.Set(std::clamp(option.Get() + step, low, std::max(low, high)));
}

// The highest level F6 may set. Damage is stored as the player's "Invulnerability", the
// very value the active aid is copied from, so that value cannot also bound the toggle:
// a fresh profile (0) could never switch damage off. The option's own range bounds it;
// in multiplayer the server's mask decides, as for every aid.
int DamageAidMaximum()
{
    if (gPlayerFile.GetGameMode() == kModeMultiplayer)
        return std::min(gPlayerFile.GetDrivingAid(kAidDamage), 1);
    return gPlayerFile[pf::Invulnerability].GetMax();
}

const char* LevelWord(int type, int32_t level, int allowed)
{
    if (type == kAidDamage)
        return level == 0 ? "On" : "Off";
    if (level == 0)
        return "Off";
    if (level >= 2)
        return "High";
    if (type <= 1 || type == kAidDriftControl || allowed != 1)
        return "Low";
    return "On";
}

} // namespace

void DynMan::HandleCarCommands()
{
    // A hand-over pending from the last frame is taken; the countdown below sets it again
    // while it runs.
    const float pendingHandOver = handOverTime_;
    handOverTime_ = FLT_MAX;
    // Nobody drives here, or the monitor screen has the player's attention.
    if (!localPlayerPresent_ || Options::IsMonitorOpen() || Options::IsMenuActive())
        return;

    const bool keyboard = KeyboardEnabled();
    const int32_t gameMode = gPlayerFile.GetGameMode();

    if (keyboard && (KeyDown(kKeyLeftCtrl) || KeyDown(kKeyRightCtrl)) && KeyDown(kKeyF5) &&
        (gameMode == kModePractice || gameMode == kModeRaceWeekend))
        CustomSkinManager::ReloadSkin(viewedSlot_);

    if (gameMode != kModeTimeTrial && keyboard) {
        const KeyboardDevice& k = Keyboard();
        for (int i = 0; i < k.eventCount; ++i) {
            // The whole key word: F5 with Ctrl held is the skin reload, not an aid.
            const int code = k.events[i];
            if (code < kKeyF1 || code > kKeyF6)
                continue;
            const int type = code - kKeyF1;
            int32_t* level = type == kAidDamage ? gPlayerFile[pf::Invulnerability].ValueAddress()
                                                : &HDVehicle::Get().drivingAids[type];
            ToggleDrivingAid(type, level, kAidLabels[type]);
        }
    }

    HDVehicle::Record& car = HDVehicle::Get();
    if (Pressed(pf::kCtlSpeedLimiter) && !RaceServices::HillClimbStart::IsEnabled() && car.ignition &&
        car.hasPitLimiter)
        HDVehicle::SetPitLimiter(!HDVehicle::GetPitLimiter(), false);

    const ControlState& biasForward = HWInput::GetControl(pf::kCtlBiasForward);
    if (biasForward.kind == ControlState::kAnalog)
        HDVehicle::SetBrakeBiasFromControl(biasForward.analogValue);
    if (biasForward.digitalValue)
        HDVehicle::StepBrakeBias(-1);
    if (Pressed(pf::kCtlBiasRearward))
        HDVehicle::StepBrakeBias(+1);

    if (Pressed(pf::kCtlResetCar) && !NetComm::IsNetworked() && playerSlot_ &&
        playerSlot_->GetVehicle().GetController() == kControllerLocalPlayer)
        playerSlot_->GetVehicle().ResetToTrack();

    // The ignition switch toggles, except while the automatic pit stop holds the player's
    // own car: the stop switches the engine off and on itself.
    if (Pressed(pf::kCtlIgnition)) {
        const bool heldByAutopit = playerSlot_ && playerSlot_->GetVehicle().GetPitAction().automaticStop != 0 &&
                                   gPlayerFile[pf::Autopit].Get() != 0;
        if (!heldByAutopit) {
            if (car.ignition)
                HDVehicle::StopStarter();
            else
                car.ignition = 1;
        }
    }

    // The starter cranks an engine that may start: switched on, with fuel and life.
    if (Pressed(pf::kCtlStarter) && HDVehicle::CanAutoStart())
        HDVehicle::StartEngine(false);

    if (PluginManager::GetCapabilities() & kPluginWantsKeyStates) {
        uint8_t keys[kKeyTableSize] = {};
        if (keyboard)
            for (int code = 0; code < kKeyTableSize; ++code)
                keys[code] = KeyDown(code) ? 1 : 0;
        PluginManager::NotifyKeys(keys);
    }

    const ControlSet* controls = HWInput::GetCurrentControlSet();
    if (keyboard && KeyDown(kKeyLeftAlt) && KeyDown(kKeyF) && controls && controls->ffb.effectsLevel.GetNumber() != 0)
        HWInput::StartForceFeedback();

    SeatLimits limits{};
    if (viewedSlot_ && viewedSlot_->GetVehicle().GetGraphics().viewMode == VehGraphics::kViewModeCockpit &&
        SeatLimitsForMoves(limits)) {
        PFData<float>& aft = gPlayerFile[pf::SeatAdjustmentAft];
        PFData<float>& up = gPlayerFile[pf::SeatAdjustmentUp];
        if (Pressed(pf::kCtlAdjustSeatFore))
            MoveSeat(aft, -kSeatKeyStep, limits.aftMin, limits.aftMax);
        if (Pressed(pf::kCtlAdjustSeatAft))
            MoveSeat(aft, kSeatKeyStep, limits.aftMin, limits.aftMax);
        if (Pressed(pf::kCtlAdjustSeatUp))
            MoveSeat(up, kSeatKeyStep, limits.upMin, limits.upMax);
        if (Pressed(pf::kCtlAdjustSeatDown))
            MoveSeat(up, -kSeatKeyStep, limits.upMin, limits.upMax);
    }

    if (gPlayerFile[pf::AllowMouseFOVAdjustment].Get() && keyboard &&
        (KeyDown(kKeyLeftCtrl) || KeyDown(kKeyLeftShift)) && !CamMan::mouseLook)
        MouseAdjustFov();
    if (gPlayerFile[pf::AllowMouseSeatAdjustment].Get() && !CamMan::mouseLook)
        MouseAdjustSeat();

    if (!playerSlot_ || pendingHandOver == FLT_MAX)
        return;
    const std::string toComputer = DynmanCommandsTranslate("AI Control:");
    const std::string toPlayer = DynmanCommandsTranslate("Player Control:");
    // Each message starts with its label: one removal takes the last second's away.
    MessageCenter::RemoveMessage(toComputer.c_str(), true);
    MessageCenter::RemoveMessage(toPlayer.c_str(), true);
    const float now = SessionClock::Seconds();
    if (pendingHandOver < now) {
        playerSlot_->ToggleControl();
        return;
    }
    const int32_t controller = playerSlot_->GetVehicle().GetController();
    if (controller != kControllerLocalPlayer && controller != kControllerComputer)
        return; // nobody to hand the car to: the hand-over is dropped
    handOverTime_ = pendingHandOver;
    const long seconds = std::lrint(static_cast<double>(pendingHandOver) + 0.5 - now);
    char text[128];
    const std::string& label = controller == kControllerLocalPlayer ? toComputer : toPlayer;
    std::snprintf(text, sizeof text, "%s %ld %s", label.c_str(), seconds,
                  DynmanCommandsTranslate(seconds > 1 ? "seconds" : "second").c_str());
    PostInCar(text);
}

void DynMan::ToggleDrivingAid(int type, int32_t* level, const char* label)
{
    if (!level || !label)
        return;
    const int allowed = type == kAidDamage ? DamageAidMaximum() : gPlayerFile.GetDrivingAid(type);
    char text[128];
    if (allowed == 0) {
        std::snprintf(text, sizeof text, "%s %s", DynmanCommandsTranslate(label).c_str(), DynmanCommandsTranslate("Disallowed").c_str());
        MessageCenter::PostUnique(text, kMessageType, MessageCenter::kTypeColour, kMessageSeconds);
        return;
    }
    int32_t next = *level + 1;
    if (next > allowed || next < 0)
        next = 0;
    // The clutch aid stays on while the gearbox aid is.
    if (type == kAidClutch && next == 0 && HDVehicle::Get().drivingAids[kAidShift] > 0)
        next = 1;
    const char* word = LevelWord(type, next, allowed);

    if (type == kAidShift) {
        if (next == 1)
            next = kShiftModeLow;
        gPlayerFile[pf::ShiftMode].Set(next);
    }
    *level = next;
    // The collision code and the car's aid levels read the active value, which is otherwise
    // copied from the setting only when a session is prepared.
    if (type == kAidDamage)
        gPlayerFile.activeAids.invulnerability = next;

    MessageCenter::Clear();
    std::snprintf(text, sizeof text, "%s %s", DynmanCommandsTranslate(label).c_str(), DynmanCommandsTranslate(word).c_str());
    PostInCar(text);
    HDVehicle::LoadDrivingAids();
}

void DynMan::ClampSeatPosition()
{
    SeatLimits limits{};
    if (!CurrentSeatLimits(limits, false))
        return;
    // Written in place: the car's limits first, then the options' own ranges.
    PFData<float>& aft = gPlayerFile[pf::SeatAdjustmentAft];
    PFData<float>& up = gPlayerFile[pf::SeatAdjustmentUp];
    float* aftValue = aft.ValueAddress();
    float* upValue = up.ValueAddress();
    *aftValue = std::clamp(std::clamp(*aftValue, limits.aftMin, std::max(limits.aftMin, limits.aftMax)),
                           aft.GetMin(), aft.GetMax());
    *upValue = std::clamp(std::clamp(*upValue, limits.upMin, std::max(limits.upMin, limits.upMax)), up.GetMin(),
                          up.GetMax());
}

void DynMan::MouseAdjustFov()
{
    const MouseState& mouse = HWInput::GetMouseState();
    if (!mouse.buttons[kMouseLeft]) {
        mouseLeftArmed_ = 0;
        return;
    }
    const bool keyboard = KeyboardEnabled();
    PFData<float>& fov = gPlayerFile[pf::FOVMultiplier];
    if (keyboard && KeyDown(kKeyLeftCtrl)) {
        const float y = static_cast<float>(mouse.y);
        if (!mouseLeftArmed_) {
            mouseAnchorY_ = y;
            mouseLeftArmed_ = 1;
            return;
        }
        // The anchor stays where the drag began: the value runs on while the mouse
        // stays above or below it.
        mouseLastY_ = y;
        if (y < mouseAnchorY_)
            fov.Set(fov.Get() - kFovMouseStep);
        else if (y > mouseAnchorY_)
            fov.Set(fov.Get() + kFovMouseStep);
    } else if (keyboard && KeyDown(kKeyLeftShift)) {
        fov.Set(fov.GetDefault());
    } else {
        mouseLeftArmed_ = 0;
    }
}

void DynMan::MouseAdjustSeat()
{
    // The field-of-view drag has the mouse.
    if (KeyboardEnabled() && (KeyDown(kKeyLeftCtrl) || KeyDown(kKeyLeftShift)))
        return;
    if (OnScreen::IsInputBlocked() || !HWInput::IsCursorInWindow()) {
        mouseLeftArmed_ = 0;
        mouseRightArmed_ = 0;
        return;
    }
    const ControlSet* controls = HWInput::GetCurrentControlSet();
    if (controls && (controls->mouseThrottle.Get() || controls->mouseBrakes.Get()))
        return;

    const MouseState& mouse = HWInput::GetMouseState();
    const float y = static_cast<float>(mouse.y);
    SeatLimits limits{};
    const bool haveLimits = SeatLimitsForMoves(limits);
    if (mouse.buttons[kMouseLeft]) {
        if (!mouseLeftArmed_) {
            mouseAnchorY_ = y;
            mouseLeftArmed_ = 1;
        } else if (haveLimits && y != mouseAnchorY_) {
            mouseLastY_ = y;
            // Window rows grow downwards: above the anchor moves the seat forward.
            MoveSeat(gPlayerFile[pf::SeatAdjustmentAft], y < mouseAnchorY_ ? -kSeatMouseStep : kSeatMouseStep,
                     limits.aftMin, limits.aftMax);
        }
    } else {
        mouseLeftArmed_ = 0;
    }
    if (mouse.buttons[kMouseRight]) {
        if (!mouseRightArmed_) {
            mouseAnchorY_ = y;
            mouseRightArmed_ = 1;
        } else if (haveLimits && y != mouseAnchorY_) {
            mouseLastY_ = y;
            MoveSeat(gPlayerFile[pf::SeatAdjustmentUp], y < mouseAnchorY_ ? kSeatHeightMouseStep : -kSeatHeightMouseStep,
                     limits.upMin, limits.upMax);
        }
    } else {
        mouseRightArmed_ = 0;
    }
}

} // namespace tarn
