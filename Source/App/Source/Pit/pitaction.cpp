// A car's pit-lane states and the rules at the lane's ends: requests, the pit-state
// records that carry each change, the entry and exit lines, the per-frame step through
// the lane, the stop at the box, the box release and the mandatory tyre change.
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/indicators.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The visible computer crews: at most two show at once.
constexpr int kMaxVisibleComputerCrews = 2;
int gVisibleComputerCrews = 0;

// Events the pit code sends the detailed model.
constexpr int32_t kDetailedStoppedAtBox = 8;
constexpr int32_t kDetailedCrewIdle = 9;
// The detailed model's pit-control phase that waits for the crew, and the one that lets
// the crew go.
constexpr int32_t kPitPhaseWaitingForCrew = 8;
constexpr int32_t kPitPhaseReleased = 1;

// The stop at the box (squared distances and speeds, metres).
constexpr float kHeadingAgrees = 0.85f;
constexpr float kNearBoxSquared = 100.0f;
constexpr float kShortLimit = 1.5f;
constexpr float kPastLimit = -2.0f;
constexpr float kLateralLimit = 1.5f;
constexpr float kStandingSquared = 0.04f;
constexpr float kRollingSquared = 4.0f;

// The pit radio's comments on the approach.
constexpr int kRadioInThisLap = 12;
constexpr int kRadioLongBefore = 48;
constexpr int kRadioLongAfter = 49;
constexpr int kRadioSlowItUp = 50;
constexpr int kRadioSlowDown = 51;
constexpr int kRadioStartHerUp = 57;
constexpr int kRadioWatchForSpace = 62;

// The box release: cars arriving sooner than this keep the signal on hold.
constexpr float kReleaseWindow = 5.5f;

// The race status's car phases the pit code tests.
constexpr int32_t kStatusPhaseOne = 1;
constexpr int32_t kStatusPhaseThree = 3;

// Light state of a closed (red) pit light.
constexpr int32_t kLightRed = 2;

// The camera's pit-side views for left- and right-handed pits.
constexpr int kViewPitLeft = 11;
constexpr int kViewPitRight = 10;

// The once-a-second work runs in the frame whose ticks took the 400 Hz counter through a
// whole second. The frame's step runs six or seven ticks, so the counter is seldom at a
// whole second when the frame looks at it: at a steady 60 frames a second it is never,
// and the box release and the radio's comments would never come.
bool IsOnceASecondTick()
{
    const int32_t perSecond = static_cast<int32_t>(DynMan::kTicksPerSecond);
    const int32_t now = gDynMan.GetTickIndex();
    const int32_t first = now - std::max(gDynMan.GetTicksLastFrame() - 1, 0);
    return now >= 0 && now / perSecond * perSecond >= first;
}

int32_t RuleEnforcementLevel() { return static_cast<int32_t>(gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Get()); }

bool TyreChangeRuleOn() { return gPlayerFile.Mode(pf::ForcePitStop, kModeCurrent).Get(); }

// The one-run qualifying of the game mode: a run that ends in the pit lane ends the session's
// laps for the car.
bool QualifyingRunRuleOn() { return gPlayerFile.Mode(pf::SuperPole, kModeCurrent).Get(); }

// Which way the pit exit lies for a car at the end of its stop: none away from its garage
// spot, else the side of the track's pits.
int32_t PitExitDirection(const Vehicle& vehicle)
{
    if (!vehicle.IsAtGarageSpot())
        return PitExitIndicator::kNone;
    return AIDatabase::HasLeftHandedPits() ? PitExitIndicator::kLeft : PitExitIndicator::kRight;
}

// The track map's marker of the car when the map is on and the car is the one viewed.
VehicleStatusBlock* ViewedMapMarker(Slot& slot)
{
    if (!gGame.IsFeatureEnabled("TRACKMAP") || gDynMan.GetViewedSlot() != &slot)
        return nullptr;
    return slot.GetVehicle().GetGraphics().trackMapMarker;
}

int32_t PitactionGameMode() { return static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get()); }

bool AnyWheelMissing(const Vehicle& vehicle)
{
    const DetailedModelShare& share = const_cast<Vehicle&>(vehicle).GetDetailedModelShare();
    for (uint8_t attached : share.wheelAttached)
        if (attached == 0)
            return true;
    return false;
}

bool IsPitLaneWaypoint(const Waypoint* w) { return w && w->pathId == 1; }

void ShowCameraPitView() { CamMan::SetTemporaryView(AIDatabase::HasLeftHandedPits() ? kViewPitLeft : kViewPitRight); }

} // namespace

// ---- Work items ----

void PitWorkItem::Clear()
{
    base = 0.0;
    step = 0.0;
    count = 0;
    current = 0;
    committed = 0;
    wrap = 1;
    tail[0] = 0;
    tail[1] = 0;
}

PitAction::PitAction()
    : cameraScript_(std::make_unique<CinematicScript>())
{
    for (PitWorkItem& item : items_)
        item.Clear();
    Reset();
    lapAtEntry_ = -1;
}

PitAction::~PitAction() = default;

void PitAction::SetOwner(Slot* slot, int32_t slotIndex)
{
    owner_ = slot;
    slotIndex_ = slotIndex;
}

int PitAction::GetVisibleComputerCrews() { return gVisibleComputerCrews; }
void PitAction::ResetVisibleComputerCrews() { gVisibleComputerCrews = 0; }

bool PitAction::IsLocalPlayer() const
{
    return owner_ && gDynMan.IsLocalPlayerPresent() && gDynMan.GetPlayerSlot() == owner_;
}

int32_t PitAction::Controller() const { return owner_ ? owner_->GetVehicle().GetController() : kControllerNone; }

void PitAction::Reset()
{
    for (PitWorkItem& item : items_)
        item.wrap = 1;
    // A pit menu belongs to the local player's car; the manager stops asking it.
    if (menu_) {
        PitMenuManager& manager = PitMenuManager::Instance();
        if (manager.menu == menu_) {
            manager.menu = nullptr;
            manager.menuActive = 0;
        }
        menu_ = nullptr;
    }
    ownedMenu_.reset();
    tireBrand_ = nullptr;
    messageTime_ = 0.0f;
    state_ = PitStateNone;
    stateStartTime_ = 0.0f;
    confirmed_ = 0;
    defaultFrontCompound_ = -1;
    defaultRearCompound_ = -1;
    plannedStopCount_ = -1;
    arrivalTime_ = serviceStart_ = serviceEnd_ = lastStopDuration_ = longestRepair_ = 0.0f;
    fuelAtStart_ = fuelStartTime_ = fuelTarget_ = 0.0f;
    for (int32_t& done : done_)
        done = 0;
    jackUpTime_ = jackDownTime_ = 0.0f;
    for (float& t : workTimes_)
        t = 0.0f;
    for (float& f : serviceSpare_)
        f = 0.0f;
    savedCameraView_ = -1;
    cameraScriptLoaded_ = 0;
    repairsCall_ = 0;
    cameraSwitched_ = 0;
    if (cameraScript_)
        cameraScript_->Reset();
    // The crews and the signal are cleared and let go; those this record loaded are
    // freed with them.
    activeCrew_ = nullptr;
    if (normalCrew_)
        normalCrew_->Clear();
    if (stopGoCrew_)
        stopGoCrew_->Clear();
    normalCrew_ = nullptr;
    stopGoCrew_ = nullptr;
    ownedNormalCrew_.reset();
    ownedStopGoCrew_.reset();
    if (signal_)
        signal_->Clear();
    signal_ = nullptr;
    ownedSignal_.reset();
    tyresChanged_ = 0;
    tyreRuleState_ = 0;
    tyreCheckAtExit_ = 0;
}

void PitAction::SetCrews(PitCrew* normal, PitCrew* stopGo)
{
    normalCrew_ = normal;
    stopGoCrew_ = stopGo;
    activeCrew_ = normal;
    // The crews serve this record's car.
    for (PitCrew* crew : {normal, stopGo})
        if (crew && !crew->car)
            crew->car = owner_;
}

void PitAction::StartInGarage()
{
    state_ = PitStateLeaving;
    inPitLane_ = 1;
    reachedPitLane_ = 0;
    if (signal_)
        signal_->SignalHold();
}

void PitAction::StartOnTrack()
{
    state_ = PitStateNone;
    inPitLane_ = 0;
    reachedPitLane_ = 0;
    if (signal_)
        signal_->SignalOff();
}

// ---- The pit-state records ----

void PitAction::SetPitState(int32_t state)
{
    if (state == state_)
        return;
    const float now = SessionClock::Seconds();
    if (state == PitStateRequested || (state == PitStateInLane && state_ != PitStateRequested))
        stateStartTime_ = now;
    if (state == PitStateInLane) {
        arrived_ = 1;
        requestedInLane_ = 1;
    } else if (state == PitStateAtBox) {
        arrived_ = 0;
    } else if (state == PitStateNone) {
        requestedInLane_ = 0;
    }
    NetMessage& message = OutgoingMessages().Acquire();
    message.Init(kFamilyPitStop, kStateMessageType, 1, slotIndex_ < 0 ? 0 : slotIndex_, now, kClassNormal);
    message.Payload()[0] = static_cast<uint8_t>(static_cast<int8_t>(state));
    ApplyPitStateMessage(message);
}

void PitAction::ApplyPitStateMessage(const NetMessage& message)
{
    // The records come from peers and replay files: a record whose state is no pit-lane
    // state, or whose time would keep a request from ever lapsing, changes nothing.
    if (message.GetPayloadLength() != 1) {
        TRACE(1, "PitAction: pit-state record of slot %d dropped: payload of %d bytes", message.GetSlot(),
              message.GetPayloadLength());
        return;
    }
    const int32_t state = static_cast<int8_t>(message.Payload()[0]);
    if (state < PitStateNone || state > PitStateLeaving) {
        TRACE(1, "PitAction: pit-state record of slot %d dropped: state %d", message.GetSlot(), state);
        return;
    }
    const float time = message.GetTime();
    if (!std::isfinite(time)) {
        TRACE(1, "PitAction: pit-state record of slot %d dropped: time not a number", message.GetSlot());
        return;
    }
    ApplyState(state);
    messageTime_ = time;
}

void PitAction::ApplyState(int32_t state)
{
    state_ = state;
    const int32_t controller = Controller();
    if (controller >= kControllerRemote) {
        if (state == PitStateNone)
            ExitPitLane();
        else if (state == PitStateInLane)
            EnterPitLane();
    }
    SelectCrew();

    const bool localPlayer = IsLocalPlayer();
    PitCrew* crew = activeCrew_;
    if (state == PitStateNone) {
        if (crew && crew->IsOnDuty()) {
            if (localPlayer)
                crew->Release();
            else
                ParkCrewOfOtherCar();
        }
        if (localPlayer) {
            CamMan::RestoreNormalView();
            HDVehicle::SetPitLimiter(false, false);
        }
        return;
    }
    if (state != PitStateRequested && state != PitStateInLane)
        return;
    if (crew && crew->IsOnDuty() && crew->phase == PitCrew::kPhaseClearUp && state == PitStateInLane) {
        if (localPlayer)
            crew->Park();
        else
            ParkCrewOfOtherCar();
    }
    if (crew && !crew->IsOnDuty()) {
        const bool entering = state == PitStateInLane;
        const bool noService = !IsCrewSession();
        if (localPlayer) {
            crew->Show(entering, noService);
        } else if (gVisibleComputerCrews < kMaxVisibleComputerCrews && gGame.GetSessionType() == kSessionRace1 &&
                   owner_ && owner_->GetRaceStatus().carPhase != kStatusPhaseOne) {
            crew->Show(entering, noService);
            ++gVisibleComputerCrews;
        }
    }
    if (state == PitStateInLane && localPlayer) {
        ShowCameraPitView();
        // The detailed model's own pit-lane driving starts its entry again: the last stop
        // left its phase at the finished exit, from which no entry would begin.
        HDVehicle::ResetPitPhase();
        HDVehicle::SetPitLimiter(true, false);
    }
}

void PitAction::ParkCrewOfOtherCar()
{
    activeCrew_->Park();
    if (gVisibleComputerCrews > 0)
        --gVisibleComputerCrews;
}

void PitAction::SelectCrew()
{
    if ((state_ == PitStateAtBox && confirmed_) || state_ == PitStateLeaving)
        return;
    PitCrew* wanted = items_[kItemStopGo].current != 0 && stopGoCrew_ ? stopGoCrew_ : normalCrew_;
    if (wanted == activeCrew_)
        return;
    const bool wasVisible = activeCrew_ && activeCrew_->IsOnDuty();
    if (activeCrew_)
        activeCrew_->Park();
    activeCrew_ = wanted;
    if (wanted && wasVisible)
        wanted->Show(state_ == PitStateInLane, !IsCrewSession());
}

// ---- Requests ----

bool PitAction::RequestStop()
{
    if (state_ != PitStateNone && state_ != PitStateLeaving)
        return false;
    driverRequest_ = 1;
    if (state_ != PitStateRequested) {
        stateStartTime_ = SessionClock::Seconds();
        SetPitState(PitStateRequested);
    }
    return true;
}

void PitAction::CancelRequest()
{
    if (state_ != PitStateRequested)
        return;
    driverRequest_ = 0;
    requestedInLane_ = 0;
    SetPitState(PitStateNone);
}

void PitAction::RequestPlannedStop()
{
    if (!owner_ || !IsRaceSession(gGame.GetSessionType()))
        return;
    const RaceStatus& status = owner_->GetRaceStatus();
    if (status.lapSection == 0)
        return;
    const int32_t lap = status.laps + 1;
    const int count = std::min(std::max(plannedStopCount_, 0), kMaxPlannedStops);
    for (int k = 0; k < count; ++k) {
        if (plannedLaps_[k] != lap || state_ == PitStateRequested)
            continue;
        // A planned lap asks whatever the state, also from the lane or the box.
        stateStartTime_ = SessionClock::Seconds();
        SetPitState(PitStateRequested);
    }
}

// ---- The lane's ends ----

void PitAction::EnterPitLane()
{
    if (inPitLane_ || !owner_)
        return;
    RaceStatus& status = owner_->GetRaceStatus();
    const bool localPlayer = IsLocalPlayer();
    if (status.carPhase == RaceStatus::kCarPhaseCaution && localPlayer)
        status.CheckFollowing(0.0f, RaceStatus::kFollowPitEntry);
    lapAtEntry_ = status.laps;
    SetPitState(PitStateInLane);
    inPitLane_ = 1;
    reachedPitLane_ = 0;
    serviced_ = 0;
    Steward::ReportPitEntry(*owner_);
    status.OnPitLaneEntry();

    const int32_t controller = Controller();
    if (Steward::GetSecondPitLight().GetState() == kLightRed && RuleEnforcementLevel() != 0 &&
        (controller == kControllerLocalPlayer || controller == kControllerComputer) &&
        IsRaceSession(gGame.GetSessionType()))
        status.Disqualify("Entering Pits Under Red");

    if (VehicleStatusBlock* marker = ViewedMapMarker(*owner_))
        marker->SetInPitsUnderRed(1);
}

void PitAction::ExitPitLane()
{
    if (inPitLane_ && owner_) {
        RaceStatus& status = owner_->GetRaceStatus();
        if (tyreCheckAtExit_) {
            tyreCheckAtExit_ = 0;
            FailTyreRule();
        }
        SetPitState(PitStateNone);
        inPitLane_ = 0;
        reachedPitLane_ = 0;
        ++status.pitStops;
        lapAtEntry_ = -1;

        const int32_t controller = Controller();
        if (Steward::GetPitExitLight().GetState() == kLightRed && RuleEnforcementLevel() != 0 &&
            !HillClimbStart::IsEnabled() && (controller == kControllerLocalPlayer || controller == kControllerComputer) &&
            IsRaceSession(gGame.GetSessionType()))
            status.Disqualify("Exiting Pits Under Red");

        const int32_t phase = gGame.GetRacePhase();
        if (phase != 0 && phase != 1 && phase != 7 && status.finishStatus == RaceStatus::kRunning) {
            // The reference distance is where the pit exit rejoins the lap.
            const bool rejoinsAhead = owner_->GetVehicle().GetContinuousLapDistance() >= Steward::GetPitExitDistance();
            status.rejoinMarker = serviced_ && rejoinsAhead ? -1 : 0;
            Steward::ReportPitExit(*owner_, SessionClock::Seconds());
        }
    }
    if (signal_)
        signal_->SignalOff();
    if (owner_)
        if (VehicleStatusBlock* marker = ViewedMapMarker(*owner_))
            marker->SetInPitsUnderRed(0);
}

void PitAction::EnterPitLane(Slot& slot) { slot.GetVehicle().GetPitAction().EnterPitLane(); }
void PitAction::LeavePitLane(Slot& slot) { slot.GetVehicle().GetPitAction().ExitPitLane(); }

// ---- The gates ----

bool PitAction::IsServiceEnabled() const
{
    if (!owner_)
        return false;
    if (!IsLocalPlayer())
        return PitactionGameMode() != kModeDrivingSchool;
    const int32_t session = gGame.GetSessionType();
    if (session >= 3 && session <= 5)
        return false;
    if (AnyWheelMissing(owner_->GetVehicle()) && gPlayerFile[pf::NoAIControl].Get() == 0)
        return false;
    const int32_t phase = owner_->GetRaceStatus().carPhase;
    if (phase == kStatusPhaseOne || phase == kStatusPhaseThree)
        return false;
    return Steward::IsRaceStarted();
}

bool PitAction::IsCrewSession() const
{
    if (!owner_)
        return false;
    const int32_t session = gGame.GetSessionType();
    if (session != 0 && session != kSessionRace1)
        return false;
    const int32_t phase = owner_->GetRaceStatus().carPhase;
    if (phase == kStatusPhaseOne || phase == kStatusPhaseThree || !Steward::IsRaceStarted())
        return false;
    return !(AnyWheelMissing(owner_->GetVehicle()) && gPlayerFile[pf::NoAIControl].Get() == 0);
}

// ---- The per-frame step ----

void PitAction::TickStep(float) {}

void PitAction::Update(float now)
{
    if (!owner_ || !owner_->IsActive())
        return;
    Vehicle& vehicle = owner_->GetVehicle();
    const bool localPlayer = IsLocalPlayer();
    const int32_t controller = Controller();

    if (localPlayer) {
        if (state_ == PitStateLeaving) {
            stopGoPostponed_ = 0;
            Steward::ShowBoxMarker(serviced_ ? Steward::kBoxMarkerServiced : Steward::kBoxMarkerNormal);
        } else if (state_ == PitStateNone || state_ > PitStateLeaving) {
            Steward::ShowBoxMarker(Steward::kBoxMarkerNormal);
        }
        if (gPlayerFile[pf::PitlaneControlSystem].Get() && HDVehicle::Get().pitLaneFlags[0] == 0 &&
            HDVehicle::Get().pitPhase == kPitPhaseWaitingForCrew && (!activeCrew_ || activeCrew_->IsIdle()))
            HDVehicle::SetPitPhase(kDetailedCrewIdle);
    }

    // On the track and on the way out the rest waits for the once-a-second tick.
    if (state_ == PitStateNone || state_ == PitStateLeaving) {
        if (!IsOnceASecondTick())
            return;
        if (state_ == PitStateLeaving) {
            if (localPlayer)
                PitExitIndicator::Set(PitExitDirection(vehicle), owner_);
            UpdateBoxRelease();
        }
    }

    if (IsServiceEnabled()) {
        switch (state_) {
        case PitStateRequested:
            if (now - messageTime_ > kRequestLapse) {
                requestedInLane_ = 0;
                SetPitState(PitStateNone);
            }
            break;
        case PitStateInLane:
            if (CheckStoppedAtBox()) {
                if (localPlayer)
                    HDVehicle::SetPitPhase(kDetailedStoppedAtBox);
                // A new stop: nothing confirmed and no work done yet.
                confirmed_ = 0;
                for (int32_t& done : done_)
                    done = 0;
                if (state_ != PitStateAtBox) {
                    arrived_ = 0;
                    SetPitState(PitStateAtBox);
                }
                arrivalTime_ = now;
                owner_->SetDriver(owner_->GetCurrentDriver());
                if (localPlayer && controller != kControllerRemote) {
                    // Not EnterPitBox: that takes the car out of the running and ends
                    // the stop before its service.
                    if (controller == kControllerComputer)
                        owner_->GetComputerDriver().OnStoppedAtBox();
                    gDynMan.SetViewedVehicle(owner_->GetId());
                }
                if (controller == kControllerLocalPlayer && OnScreen::GetHudMode() != OnScreen::kHudModeKeyHold) {
                    const RaceStatus& status = owner_->GetRaceStatus();
                    SelectPlannedFuel(status.laps + (status.lapSection == 2 ? 1 : 0));
                }
                if (gDynMan.GetViewedSlot() == owner_ && !gPlayerFile[pf::LetterboxMode].Get())
                    TvOverlayMan::SelectHeader(2);
                UpdateAtBox(now);
            }
            break;
        case PitStateAtBox:
            if (!confirmed_) {
                UpdateAtBox(now);
                overlayShown_ = 0;
            } else {
                if (localPlayer && !menu_ && !overlayShown_) {
                    TvOverlayMan::ShowPage(6, false);
                    overlayShown_ = 1;
                }
                serviced_ = 1;
                UpdateService(now);
            }
            break;
        case PitStateLeaving: {
            if (localPlayer)
                TvOverlayMan::ShowPage(TvOverlayMan::kRaceHudPage, false);
            const float sinceStart = now - (serviceStart_ + lastStopDuration_);
            if (vehicle.GetEngineSpeed() == 0.0f && sinceStart > 2.5f && sinceStart < 3.5f)
                PitRadio::PlayMessage(kRadioStartHerUp);
            Waypoint* w = vehicle.GetNearestWaypoint();
            if (activeCrew_ && activeCrew_->IsOnDuty() && IsPitLaneWaypoint(w)) {
                if (localPlayer && gPlayerFile[pf::PitlaneControlSystem].Get() && HDVehicle::Get().pitLaneFlags[0] == 0) {
                    if (HDVehicle::Get().pitPhase == kPitPhaseReleased)
                        activeCrew_->Release();
                } else {
                    const Vec3 d = vehicle.GetPosition() - w->position;
                    if (std::fabs(Vec3::Dot(d, w->unitDirection)) < 2.0f)
                        activeCrew_->Release();
                }
            }
            break;
        }
        default:
            break;
        }
    } else if (state_ == PitStateInLane && localPlayer && CheckStoppedAtBox()) {
        // Without the service the car drives on. In a one-run qualifying the run ends here.
        if (gGame.GetSessionType() == kSessionQualify && QualifyingRunRuleOn())
            owner_->GetRaceStatus().laps = Steward::GetRaceLaps();
        Steward::SetPitVisited();
        if (state_ != PitStateLeaving)
            SetPitState(PitStateLeaving);
    }

    // A car leaves the lane when it drives off its waypoints, not before it has reached
    // them: on the way in it still stands on the track's waypoints for a moment.
    if (inPitLane_) {
        if (IsPitLaneWaypoint(vehicle.GetNearestWaypoint())) {
            reachedPitLane_ = 1;
        } else if (reachedPitLane_) {
            vehicle.ForgetNearestWaypoint();
            Waypoint* found = vehicle.GetNearestWaypoint();
            // The detailed model steers the player's car along the lane from the waypoint
            // it tracks; it walks on from the new one rather than from where it lost it.
            if (localPlayer)
                HDVehicle::Get().pathWaypoint = found;
            if (!IsPitLaneWaypoint(found))
                ExitPitLane();
        }
    }

    // The stop is over for the camera too: a script still playing is stopped, which gives
    // back the camera it holds; otherwise (it ended, or it never ran and a fixed pit-side
    // view stands in for it) the normal view is restored.
    if (cameraScriptLoaded_ && state_ != PitStateAtBox) {
        cameraScriptLoaded_ = 0;
        if (cameraScript_->IsRunning())
            cameraScript_->Stop();
        else
            CamMan::RestoreNormalView();
    }
}

bool PitAction::CheckStoppedAtBox()
{
    // A slot without a pit spot is never at its box.
    const int box = owner_ ? owner_->GetPitBox() : -1;
    if (box < 0 || !AIDatabase::HasPitSpot(box))
        return false;
    Vec3 boxPosition, boxAngles;
    AIDatabase::GetPitSpot(box, boxPosition, boxAngles);
    const Matrix33 boxAxes = Matrix33FromEuler(boxAngles);
    // The box's longitudinal axis points back from its front: a car short of the box
    // has a positive offset along it, a car past it a negative one.
    const Vec3 longitudinal(boxAxes.m[0][2], boxAxes.m[1][2], boxAxes.m[2][2]);
    const Vec3 lateral(boxAxes.m[0][0], boxAxes.m[1][0], boxAxes.m[2][0]);
    Vehicle& vehicle = owner_->GetVehicle();
    const Matrix33& carAxes = vehicle.GetOrientation();
    const Vec3 carBack(carAxes.m[0][2], carAxes.m[1][2], carAxes.m[2][2]);
    const bool aligned = Vec3::Dot(carBack, longitudinal) > kHeadingAgrees;
    const Vec3 d = vehicle.GetPosition() - boxPosition;
    const float distanceSquared = Vec3::Dot(d, d);
    const float speedSquared = Vec3::Dot(vehicle.GetVelocity(), vehicle.GetVelocity());
    const float a = Vec3::Dot(d, longitudinal);
    const int32_t controller = Controller();

    if (controller == kControllerLocalPlayer) {
        if (speedSquared < kStandingSquared && IsOnceASecondTick() &&
            static_cast<float>(Rand()) / static_cast<float>(kRandMax) > 0.65f &&
            owner_->GetRaceStatus().carPhase != kStatusPhaseOne) {
            if (a > 1.5f)
                PitRadio::PlayMessage(kRadioLongBefore);
            else if (a < -2.0f)
                PitRadio::PlayMessage(kRadioLongAfter);
        }
        if (aligned) {
            if (distanceSquared > 55000.0f && distanceSquared < 60000.0f && speedSquared > 100.0f)
                PitRadio::PlayMessage(kRadioWatchForSpace);
            else if (distanceSquared > 28750.0f && distanceSquared < 34650.0f && speedSquared > 275.0f)
                PitRadio::PlayMessage(kRadioSlowItUp);
            if (distanceSquared < 4800.0f && speedSquared > 250.0f)
                PitRadio::PlayMessage(kRadioSlowDown);
        }
    }

    if (a < 0.0f)
        overshoot_ = 2;
    if (distanceSquared > kNearBoxSquared) {
        arrived_ = 0;
        return false;
    }
    if (a > kShortLimit)
        return false;
    const bool autopit = controller == kControllerLocalPlayer && gPlayerFile[pf::Autopit].Get() != 0;
    if (a < kPastLimit) {
        if (autopit && state_ != PitStateLeaving)
            SetPitState(PitStateLeaving);
        return false;
    }
    const float l = std::fabs(Vec3::Dot(d, lateral));
    if (l <= kLateralLimit && aligned) {
        if (a < 0.0f)
            return speedSquared <= kRollingSquared;
        if (speedSquared <= kStandingSquared) {
            overshoot_ = 1;
            return true;
        }
        return false;
    }
    if (a < 0.0f && autopit && state_ != PitStateLeaving)
        SetPitState(PitStateLeaving);
    return false;
}

void PitAction::UpdateBoxRelease()
{
    if (!signal_ || !owner_)
        return;
    Vehicle& vehicle = owner_->GetVehicle();
    const Waypoint* w = vehicle.GetNearestWaypoint();
    if (!w || !w->next)
        return;
    Vec3 lane = w->next->position - w->position;
    const float length = std::sqrt(Vec3::Dot(lane, lane));
    if (!(length > 0.0f))
        return;
    lane = lane * (1.0f / length);
    const float own = Vec3::Dot(vehicle.GetPosition(), lane);
    bool clear = vehicle.GetEngineSpeed() > 0.0f;
    for (int i = 0; clear && i < DynMan::kDriverSlots; ++i) {
        Slot& other = gDynMan.GetSlot(i);
        if (&other == owner_ || !other.IsActive())
            continue;
        const Vehicle& car = other.GetVehicle();
        if (!car.IsInPitLane())
            continue;
        const float along = Vec3::Dot(car.GetVelocity(), lane);
        if (along == 0.0f)
            continue;
        const float t = (own - Vec3::Dot(car.GetPosition(), lane)) / along;
        if (t > 0.0f && t < kReleaseWindow)
            clear = false;
    }
    if (clear && signal_->signal == PitCrewMember::kSignalHold)
        signal_->SignalRelease();
    else if (!clear && signal_->signal == PitCrewMember::kSignalRelease)
        signal_->SignalHold();
}

// ---- The mandatory tyre change ----

void PitAction::UpdateTyreRule(bool reset)
{
    if (!TyreChangeRuleOn() || Steward::GetRaceLaps() <= 1) {
        tyreRuleState_ = 0;
        return;
    }
    Steward::GetMandatoryPitWindow();
    const int32_t first = Steward::GetPitWindowFirstLap();
    const int32_t last = Steward::GetPitWindowLastLap();
    if (first == -1 || last == -1) {
        tyreRuleState_ = 0;
        return;
    }
    if (reset) {
        tyreRuleState_ = 1;
        tyreCheckAtExit_ = 0;
    }
    if (!owner_)
        return;
    const int32_t laps = owner_->GetRaceStatus().laps;
    if (laps < first - 1) {
        tyreRuleState_ = 1;
    } else if (laps < last - 1) {
        tyreRuleState_ = 2;
    } else if (laps < last) {
        tyreRuleState_ = 3;
        if (!driverRequest_ && IsLocalPlayer() && !inPitLane_ && !tyresChanged_) {
            PitRadio::PlayMessage(kRadioInThisLap);
            owner_->RequestPitStop();
        }
    } else if (tyreRuleState_ != 4) {
        if (inPitLane_)
            tyreCheckAtExit_ = 1;
        else
            FailTyreRule();
    }
}

void PitAction::FailTyreRule()
{
    tyreRuleState_ = 4;
    if (TyreChangeRuleOn() && !tyresChanged_ && owner_)
        owner_->GetRaceStatus().Disqualify("No Tire Change");
}

// ---- Work items ----

const char* GetPitItemName(int index)
{
    static constexpr const char* kNames[PitAction::kItemCount] = {
        "Driver", "Stop/Go:", "Fuel", "Front Tires", "Rear Tires", "Aero", "Splitter", "Rear Wing", "Suspension", "Brakes",
    };
    return index >= 0 && index < PitAction::kItemCount ? Dictionary::Translate(kNames[index]) : nullptr;
}

const PitWorkItem* PitAction::GetItem(int index) const
{
    return index >= 0 && index < kItemCount ? &items_[index] : nullptr;
}

PitWorkItem* PitAction::GetItem(int index) { return index >= 0 && index < kItemCount ? &items_[index] : nullptr; }

void PitAction::SetItemEnabled(int index, bool enabled)
{
    if (index >= 0 && index < kItemCount)
        itemEnabled_[index] = enabled ? 1 : 0;
}

bool PitAction::IsItemEnabled(int index) const { return index >= 0 && index < kItemCount && itemEnabled_[index]; }

void PitAction::SetItemNeeded(bool needed, int index)
{
    PitWorkItem* item = GetItem(index);
    if (!item)
        return;
    if (needed) {
        if (item->count >= 2 && item->current != 0)
            return;
        item->count = 2;
        item->current = 1;
        item->committed = 1;
        if (index == kItemSuspension)
            PitRadio::ScheduleSuspensionDamage();
    } else {
        item->count = 1;
        item->current = 0;
        item->committed = 0;
    }
}

bool PitAction::IsItemNeeded(int index) const
{
    const PitWorkItem* item = GetItem(index);
    return item && item->IsNeeded();
}

void PitAction::SetStopGoNeeded(bool needed)
{
    SetItemNeeded(needed, kItemStopGo);
    SelectCrew();
}

void PitAction::RecountTyreChoices(int index)
{
    if ((index == kItemFrontTires || index == kItemRearTires) && tireBrand_)
        items_[index].count = tireBrand_->GetCompoundCount() + 1;
}

void PitAction::StepChoice(int index, int direction)
{
    PitWorkItem* item = GetItem(index);
    if (!item)
        return;
    RecountTyreChoices(index);
    // An item without choices has nothing to step through.
    if (item->count < 1)
        return;
    const int64_t next = static_cast<int64_t>(item->current) + direction;
    if (next >= item->count)
        item->current = item->wrap ? 0 : item->count - 1;
    else if (next < 0)
        item->current = item->wrap ? item->count - 1 : 0;
    else
        item->current = static_cast<int32_t>(next);
    if (index == kItemStopGo)
        SelectCrew();
}

void PitAction::NextChoice(int index) { StepChoice(index, 1); }
void PitAction::PreviousChoice(int index) { StepChoice(index, -1); }

void PitAction::SetDriverChoice(int32_t driver)
{
    PitWorkItem& item = items_[kItemDriver];
    const bool second = owner_ && owner_->GetDriver(1).name[0] != '\0';
    item.count = second ? 2 : 1;
    const int32_t choice = item.count == 1 ? 0 : (driver == 1 ? 1 : 0);
    item.current = choice;
    item.committed = choice;
}

void PitAction::SetServiceFlag(int position, uint8_t value)
{
    if (position < 0 || position >= kWantCount)
        return;
    wanted_[position] = value;
    if (Controller() != kControllerComputer || (position != kWantFrontTires && position != kWantRearTires) || !owner_)
        return;
    AlignTyreItems(owner_->GetComputerDriver().GetWantedCompoundClass());
}

void PitAction::AlignTyreItems(int32_t wanted)
{
    for (int32_t k = 0; k < 8; ++k) {
        if (GetCompoundClass(k) != wanted)
            continue;
        // One counter for both items: together they take at most nine steps per k.
        int steps = 0;
        for (int index : {kItemFrontTires, kItemRearTires}) {
            while (items_[index].current != k && steps <= 8) {
                if (items_[index].current < k)
                    NextChoice(index);
                else
                    PreviousChoice(index);
                ++steps;
            }
        }
    }
}

uint8_t PitAction::GetServiceFlag(int position) const
{
    return position >= 0 && position < kWantCount ? wanted_[position] : 0;
}

int32_t PitAction::GetCompoundClass(int32_t choice) const
{
    if (choice <= 0 || !tireBrand_)
        return 0;
    const TireCompound* compound =
        choice - 1 < tireBrand_->GetCompoundCount() ? tireBrand_->GetCompound(choice - 1) : nullptr;
    return compound ? ClassifyCompound(compound->name.c_str()) : 0;
}

} // namespace tarn
