#include "App/Source/World/dynman.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/extraslots.h"
#include "App/Source/Profile/opponents.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/race_services.h"
#include "Engine/cubeInstance.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

DynMan gDynMan;

namespace {
constexpr int32_t kGameModeChampionship = 4;
constexpr int32_t kGameModeTimeTrial = 7;
constexpr int32_t kNetPlayerInfoSize = 500;
constexpr int32_t kNetPlayerKindSpectator = 3;
constexpr float kFortyHzStep = 0.025f;
constexpr float kEightHzStep = 0.125f;
constexpr float kOneHzStep = 1.0f;
// The safety car's place in the pit lane and on the grid: behind every team's box and
// behind the whole field.
constexpr int32_t kSafetyCarPitBox = 51;
constexpr int32_t kSafetyCarGarageSpot = 0;
constexpr int32_t kSafetyCarGridPosition = 104;

// Solo qualifying: each car runs alone, so only the viewed one is in the world.
bool IsSoloQualifying()
{
    return gGame.GetSessionType() == kSessionQualify && gPlayerFile.OfCurrentMode(pf::SuperPole).Get();
}
} // namespace

DynMan::DynMan()
{
    ReleaseAllSlots();
    RebuildVehicleList();
}

void DynMan::Enter()
{
    TRACE(2, "Entered DynMan::Enter()");
    ReleaseAllSlots();
}

void DynMan::Setup()
{
    TRACE(2, "Entered DynMan::Setup()");
    DetectLocalPlayer();
}

void DynMan::Init()
{
    TRACE(2, "Entered DynMan::Init()");
    BuildDraftTable();
    DetectLocalPlayer();
    LooseObjectManager::Build();
    Driver::LoadSessionOptions();

    const int32_t gameMode = gPlayerFile.GetGameMode();
    bool playerFound = false;
    for (int i = 0; i < kDriverSlots; ++i) {
        // A championship keeps the grid its season set.
        if (gameMode != kGameModeChampionship)
            slots_[i].GetRaceStatus().gridPosition = i + 1;
        if (slots_[i].GetVehicle().GetController() == kControllerLocalPlayer) {
            viewedSlot_ = playerSlot_ = &slots_[i];
            playerFound = true;
            break;
        }
    }
    // With nobody at the wheel and no replay to show, the camera still needs a car.
    if (!playerFound && ReplayManager::GetState() != ReplayManager::kStatePlayback)
        viewedSlot_ = playerSlot_ = &slots_[0];

    SetUpExtraSlots();

    // The menus, the network, a replay or a saved game may have filled and ordered the
    // slots already; only a championship's first sessions then take the season's grid.
    if (!fieldPrepared_) {
        BuildStandardField();
    } else if (gameMode == kGameModeChampionship) {
        const int32_t session = gGame.GetSessionType();
        Season* season = gPlayerFile.career.GetSeason();
        if (season && (session == kSessionPractice1 || session == kSessionPractice2))
            season->ApplySettings();
    }

    activeCount_ = RebuildVehicleList();

    // The cars of one model read the same mesh files: while the field loads, each file is
    // read once and served from memory to every car after the first.
    const bool meshCacheWasOn = MeshFileCache::IsEnabled();
    MeshFileCache::SetEnabled(true);

    Slot& safetyCar = slots_[kSafetyCarSlot];
    vehicleList_[kSafetyCarSlot] = &safetyCar;
    if (safetyCar.IsActive()) {
        safetyCar.Init(true, true, false);
        safetyCar.SetSafetyCarFlag(true);
        safetyCar.SetPitSpot(kSafetyCarPitBox, kSafetyCarGarageSpot);
        safetyCar.GetRaceStatus().gridPosition = kSafetyCarGridPosition;
    }

    const bool hillClimbHold = RaceServices::HillClimbStart::IsEnabled() && gameMode != kGameModeTimeTrial;
    for (int i = 0; i < activeCount_; ++i) {
        Slot& slot = *vehicleList_[i];
        const bool held = hillClimbHold && slot.GetVehicle().GetController() != kControllerLocalPlayer;
        slot.Init(true, true, held);
        slot.SetSafetyCarFlag(false);
    }
    if (!meshCacheWasOn)
        MeshFileCache::Clear();

    // The profile may have changed since the last session: its automatic setup choices
    // are read afresh.
    Garage::Instance().ResetSessionLists();
    if (playerIndex_ >= 0 && playerIndex_ < kDriverSlots &&
        vehicleList_[playerIndex_]->GetVehicle().GetController() == kControllerLocalPlayer)
        Garage::Instance().AssignSlotSetups(playerIndex_);

    if (telemetryGeneration_ == 1)
        telemetryGeneration_ = 2;
    mouseLeftArmed_ = 0;
    mouseRightArmed_ = 0;
    // A seat moved into the widened range by keys comes back inside the car's limits.
    ClampSeatPosition();
}

void DynMan::Restart(int restartMode)
{
    TRACE(2, "Entered DynMan::Restart()");
    DetectLocalPlayer();
    tickIndex_ = 0;
    tickPhase_ = 0;

    // Before the slots restart, so that each car loads the setup file given here.
    Garage::Instance().AssignSlotSetups(Garage::kAllSlots);

    Slot& safetyCar = slots_[kSafetyCarSlot];
    if (safetyCar.IsActive()) {
        safetyCar.Restart(restartMode != 0);
        // It waits in its box, ready to drive, except on a test day.
        RaceServices::SafetyCar::Park(gGame.GetSessionType() != kSessionOpenPractice);
    }
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->Restart(restartMode != 0);

    LooseObjectManager::Restart(0.0f);

    viewedIndex_ = playerIndex_;
    viewedSlot_ = vehicleList_[playerIndex_];

    if (telemetryGeneration_ == 2) {
        if (playerSlot_)
            TelemetryLog::GenerateHeaders(*playerSlot_);
        telemetryGeneration_ = 1;
    }
    handOverTime_ = FLT_MAX;
    mouseLeftArmed_ = 0;
    mouseRightArmed_ = 0;

    if (RaceServices::HillClimbStart::IsEnabled())
        RaceServices::HillClimbStart::AssignStartTimes();
}

void DynMan::Post()
{
    TRACE(2, "Entered DynMan::Post()");
    if (slots_[kSafetyCarSlot].IsActive())
        slots_[kSafetyCarSlot].Release();
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->Release();
    activeCount_ = 0;
    HDVehicle::Reset();
    ReleaseAllSlots();
    LooseObjectManager::Release();
}

void DynMan::Exit() { TRACE(2, "Entered DynMan::Exit()"); }

void DynMan::ForgetWaypoints()
{
    for (Slot& slot : slots_) {
        slot.GetComputerDriver().ForgetWaypoints();
        slot.GetVehicle().ForgetNearestWaypoint();
    }
    HDVehicle::ForgetWaypoints();
}

void DynMan::ReleaseAllSlots()
{
    fieldPrepared_ = false;
    for (int i = 0; i < kSlotRecords; ++i) {
        slots_[i].SetId(i);
        slots_[i].GetVehicle().SetController(kControllerNone, false);
    }
}

int DynMan::RebuildVehicleList()
{
    // Active slots first, in slot order, then every free driver slot, so that every
    // entry 0..103 always names a slot.
    ++listChanges_;
    int n = 0;
    for (int i = 0; i < kDriverSlots; ++i)
        if (slots_[i].IsActive())
            vehicleList_[n++] = &slots_[i];
    int next = n;
    for (int i = 0; i < kDriverSlots; ++i)
        if (!slots_[i].IsActive())
            vehicleList_[next++] = &slots_[i];

    viewedIndex_ = 0;
    playerIndex_ = 0;
    for (int i = 0; i < n; ++i) {
        if (vehicleList_[i] == viewedSlot_)
            viewedIndex_ = i;
        if (vehicleList_[i] == playerSlot_)
            playerIndex_ = i;
    }
    return n;
}

void DynMan::SetActiveCount(int count)
{
    // A count from a message or a saved game is never trusted as a list bound.
    if (count < 0 || count > kDriverSlots) {
        TRACE(1, "DynMan: active count %d ignored", count);
        return;
    }
    activeCount_ = count;
}

const ListGroundPoints& DynMan::GetListGroundPoints()
{
    if (groundPointsCount_ != activeCount_ || groundPointsMoveCount_ != Vehicle::GetMoveCount() ||
        groundPointsListChanges_ != listChanges_) {
        groundPoints_.Take(vehicleList_, activeCount_);
        groundPointsCount_ = activeCount_;
        groundPointsMoveCount_ = Vehicle::GetMoveCount();
        groundPointsListChanges_ = listChanges_;
    }
    return groundPoints_;
}

Slot* DynMan::FindSlot(int id)
{
    if (id < 0 || id >= kSlotRecords)
        return nullptr;
    return &slots_[id];
}

int DynMan::CountActiveSlots() const
{
    int count = 0;
    for (int i = 0; i < kDriverSlots; ++i)
        if (slots_[i].IsActive())
            ++count;
    return count;
}

int DynMan::SetViewedVehicle(int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= kSlotRecords) {
        TRACE(1, "DynMan: viewed slot %d ignored", slotIndex);
        return kDriverSlots;
    }
    viewedSlot_ = &slots_[slotIndex];
    for (int i = 0; i < kDriverSlots; ++i) {
        if (vehicleList_[i] == viewedSlot_) {
            viewedIndex_ = i;
            return i;
        }
    }
    return kDriverSlots;
}

void DynMan::SetPlayerVehicle(int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= kSlotRecords) {
        TRACE(1, "DynMan: player slot %d ignored", slotIndex);
        return;
    }
    playerSlot_ = &slots_[slotIndex];
    for (int i = 0; i < kDriverSlots; ++i) {
        if (vehicleList_[i] == playerSlot_) {
            playerIndex_ = i;
            return;
        }
    }
}

void DynMan::DetectLocalPlayer()
{
    localPlayerPresent_ = true;
    uint8_t info[kNetPlayerInfoSize] = {};
    const bool published = NetComm::GetOwnPlayerInfo(info);
    const int32_t kind = static_cast<int32_t>(static_cast<uint32_t>(info[0]) | static_cast<uint32_t>(info[1]) << 8 |
                                              static_cast<uint32_t>(info[2]) << 16 |
                                              static_cast<uint32_t>(info[3]) << 24);
    if ((published && kind != kNetPlayerKindSpectator) || NetComm::IsServerNode())
        localPlayerPresent_ = false;
}

int DynMan::FirstSlotId()
{
    if (activeCount_ > 0) {
        slotCursor_ = 0;
        return vehicleList_[0]->GetId();
    }
    // The safety car is always the one extra slot.
    slotCursor_ = kSafetyCarSlot;
    return kSafetyCarSlot;
}

int DynMan::NextSlotId()
{
    if (slotCursor_ >= kSafetyCarSlot) {
        slotCursor_ = kEndOfSlots;
        return kEndOfSlots;
    }
    ++slotCursor_;
    if (slotCursor_ < activeCount_)
        return vehicleList_[slotCursor_]->GetId();
    slotCursor_ = kSafetyCarSlot;
    return kSafetyCarSlot;
}

void DynMan::SetTickFromTime(double sessionTime)
{
    const double tick = std::floor(sessionTime * kTicksPerSecond);
    // A clock outside the tick counter's range (or not a number) would be undefined to
    // convert; such a jump is ignored.
    if (!(tick >= 0.0 && tick <= static_cast<double>(INT32_MAX))) {
        TRACE(1, "DynMan: session time %f out of range", sessionTime);
        return;
    }
    tickIndex_ = static_cast<int32_t>(tick);
}

bool DynMan::IsPlayerPresent() const
{
    return localPlayerPresent_ && playerSlot_ && playerSlot_->IsActive();
}

bool DynMan::PlayerMayStep() const
{
    return IsPlayerPresent() && playerSlot_->GetVehicle().GetController() == kControllerLocalPlayer &&
           (playerSlot_->GetControlFlags() & Slot::kPhysicsEnabled) != 0;
}

void DynMan::RunFrame()
{
    ticksLastFrame_ = 0;
    playerStepsLastFrame_ = 0;
    rateBlocksLastFrame_ = RateBlockCounts{};
    const double sessionClock = SessionClock::Now();

    if (ReplayManager::IsPlaybackState()) {
        LooseObjectManager::FrameStep(sessionClock);
        CloseOutForceFeedback();
        return;
    }

    HandleCarCommands();

    if (IsSoloQualifying())
        ShowOnlyViewedCar();
    if (RaceServices::HillClimbStart::IsEnabled() && gPlayerFile.GetGameMode() != kGameModeTimeTrial &&
        !gPlayerFile[pf::ShowOpponentsGhostsInHillclimb].Get())
        ShowOnlyViewedCar();

    // The world advances in fixed ticks up to the session clock; a frame that comes late
    // does at most 201 ticks and drops the rest of the backlog, so that one slow frame
    // cannot snowball into slower ones.
    const double target = std::floor(sessionClock * kTicksPerSecond);
    if (target >= 0.0 && target <= static_cast<double>(INT32_MAX)) {
        const int32_t g = static_cast<int32_t>(target);
        if (static_cast<int64_t>(g) - tickIndex_ > kMaxTicksPerFrame)
            tickIndex_ = g - kMaxTicksPerFrame;
        const bool halfRate = gPlayerFile[pf::HalfRate].Get() != 0;
        // Each tick hands on the absolute session time at its end, counted from this
        // frame's first tick in double precision so that no rounding builds up.
        const double frameStart = tickIndex_ / kTicksPerSecond;
        // The player's steps are counted on the car itself, so that a tick that skips
        // the step shows here. Without a player driving here (a server node, a computer
        // driver) there are none to count.
        const Vehicle* player = PlayerMayStep() ? &playerSlot_->GetVehicle() : nullptr;
        const int64_t stepsBefore = player ? player->GetDetailedStepCount() : 0;
        int k = 0;
        while (tickIndex_ < g) {
            ++k;
            RunTick(tickPhase_, static_cast<float>(frameStart + k * kTickLength), halfRate);
            tickPhase_ = tickPhase_ + 1 == 400 ? 0 : tickPhase_ + 1;
            ++tickIndex_;
        }
        ticksLastFrame_ = k;
        if (player)
            playerStepsLastFrame_ = static_cast<int>(player->GetDetailedStepCount() - stepsBefore);
    } else {
        TRACE(1, "DynMan: session clock %f out of range", sessionClock);
    }

    // The pit camera script films the player's own stop.
    if (playerSlot_)
        playerSlot_->GetVehicle().GetPitAction().UpdateCameraScript();
    if (gGame.IsFeatureEnabled("TRACKMAP"))
        WriteMapMarkers();
    CloseOutForceFeedback();
    LooseObjectManager::FrameStep(sessionClock);
}

void DynMan::WriteMapMarkers()
{
    TrackMap::SetRaceHighlight(!RaceServices::HillClimbStart::IsEnabled() && gGame.GetSessionType() > 5);
    for (int i = 0; i < activeCount_; ++i) {
        Slot* slot = vehicleList_[i];
        if (!slot)
            continue;
        Vehicle& car = slot->GetVehicle();
        VehicleStatusBlock* marker = car.GetGraphics().trackMapMarker;
        if (!marker)
            continue;
        // A hidden car away from its garage keeps what it had: it may only be between
        // two states of a network update.
        if (car.IsAtGarageSpot())
            marker->SetFlagA(0);
        else if (slot->IsShown())
            marker->SetFlagA(1);
        const Vec3& position = car.GetPosition();
        const Vec3& angles = car.GetAngles();
        const Vec3& velocity = car.GetVelocity();
        marker->SetValuesA(position.x, position.y, position.z, slot->GetRaceStatus().position);
        marker->SetValuesB(angles.x, angles.y, angles.z);
        marker->SetValuesC(velocity.x, velocity.y, velocity.z);
        marker->SetViewed(slot == viewedSlot_ ? 1 : 0);
        marker->SetFlagB((slot->GetControlFlags() & Slot::kShown) != 0 ? 1 : 0);
    }
}

void DynMan::RunTick(int32_t phase, float time, bool halfRate)
{
    if (phase % 10 != 0) {
        // Nine ticks of ten step the player's car alone (with "Half Rate" every other
        // one); the tenth steps it with every other car in the loose-object tick.
        if (PlayerMayStep() && (!halfRate || phase % 2 == 0))
            playerSlot_->GetVehicle().Step(time);
        return;
    }
    Run40Hz(phase, time);
}

void DynMan::Run40Hz(int32_t phase, float time)
{
    ++rateBlocksLastFrame_.fortyHz;
    // The safety car is driven by its own computer driver, outside the active list.
    Slot& safetyCar = slots_[kSafetyCarSlot];
    if (safetyCar.IsActive())
        safetyCar.GetComputerDriver().Update();
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->GetComputerDriver().Update();

    LooseObjectManager::Tick(time);

    HDVehicle::ClearExternalForces();

    if (safetyCar.IsActive())
        safetyCar.GetVehicle().UpdateContacts();
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->GetVehicle().UpdateContacts();
    if (safetyCar.IsActive())
        safetyCar.GetVehicle().UpdateEffects();
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->GetVehicle().UpdateEffects();

    TelemetryLog::Sample(phase);
    if (phase % 400 == 0)
        Run1Hz();
    if (phase % 50 == 0)
        Run8Hz();

    if (NetComm::IsNetworked() && NetComm::IsHost() && NetComm::IsServerNode()) {
        for (int i = 0; i < activeCount_; ++i)
            vehicleList_[i]->GetRaceStatus().CheckBlueFlags(kFortyHzStep);
    } else if (playerSlot_ && playerSlot_->GetVehicle().GetController() == kControllerLocalPlayer) {
        playerSlot_->GetRaceStatus().CheckConduct(kFortyHzStep);
    }

    // The race status keeps the lap distance the timing reads; a retired car's stays
    // where it stopped.
    for (int i = 0; i < activeCount_; ++i) {
        RaceStatus& status = vehicleList_[i]->GetRaceStatus();
        if (status.finishStatus != RaceStatus::kRetired)
            status.lapDistance = vehicleList_[i]->GetVehicle().GetLapDistance();
    }
}

void DynMan::ShowOnlyViewedCar()
{
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->SetShown(vehicleList_[i] == viewedSlot_);
}

void DynMan::Run1Hz()
{
    ++rateBlocksLastFrame_.oneHz;
    for (int i = 0; i < activeCount_; ++i) {
        Vehicle& vehicle = vehicleList_[i]->GetVehicle();
        if (vehicle.GetController() == kControllerComputer)
            vehicle.UpdateWearAndFailures(kOneHzStep);
    }
}

void DynMan::Run8Hz()
{
    ++rateBlocksLastFrame_.eightHz;
    UpdateDrafting();
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->GetVehicle().UpdateRecovery(kEightHzStep);
    for (int i = 0; i < activeCount_; ++i) {
        Vehicle& vehicle = vehicleList_[i]->GetVehicle();
        if (vehicle.GetController() == kControllerComputer)
            vehicle.UpdateBrakeTemperatures(kEightHzStep);
    }
    for (int i = 0; i < activeCount_; ++i)
        vehicleList_[i]->AddDrivingTime(kEightHzStep);
}

void DynMan::CloseOutForceFeedback()
{
    if (gGame.GetState() == kStateRunning) {
        if (HWInput::HasForceFeedbackDevice())
            HWInput::UpdateForceFeedback();
        forceFeedbackRunning_ = true;
    } else if (forceFeedbackRunning_) {
        // Once more after the session stops running, so that the effects pause.
        HWInput::UpdateForceFeedback();
        forceFeedbackRunning_ = false;
    }
}

void DynMan::ResetFields()
{
    for (Slot*& entry : vehicleList_)
        entry = nullptr;
    ++listChanges_;
    activeCount_ = 0;
    viewedSlot_ = nullptr;
    separateSlot_ = nullptr;
    viewedIndex_ = 0;
    playerSlot_ = nullptr;
    playerIndex_ = 0;
    localPlayerPresent_ = false;
    tickIndex_ = 0;
    tickPhase_ = 0;
    handOverTime_ = FLT_MAX;
    fieldPrepared_ = false;
    sessionFlag_ = 0;
    telemetryGeneration_ = 0;
    stuckLimit_ = kDefaultStuckLimit;
    playerStuckTestBlocked_ = false;
    playerStranded_ = false;
    slotCursor_ = 0;
    mouseAnchorY_ = 0.0f;
    mouseLastY_ = 0.0f;
    mouseLeftArmed_ = 0;
    mouseRightArmed_ = 0;
    forceFeedbackRunning_ = false;
    ticksLastFrame_ = 0;
    playerStepsLastFrame_ = 0;
    rateBlocksLastFrame_ = RateBlockCounts{};
    draftingParams_ = DraftingParams{};
    for (auto& row : draftTable_)
        for (float& value : row)
            value = 0.0f;
}

void DynMan::Reset()
{
    // The loose-object manager's car entries point at these slots.
    LooseObjectManager::Release();
    for (Slot& slot : slots_) {
        slot.~Slot();
        new (&slot) Slot();
    }
    ResetFields();
    ReleaseAllSlots();
    RebuildVehicleList();
}

} // namespace tarn
