#include "App/Source/World/vehicle.h"

#include <algorithm>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/difficulty.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/waypoint.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {
constexpr int32_t kRacePhaseCountdown = 4;
}

Vehicle::Vehicle()
{
    // A new car stands at the origin: that too is a move of a car.
    MoveTo(Vec3());
    Reset();
}

void Vehicle::SetController(int32_t controller, bool handOver)
{
    const int32_t old = controller_;
    const bool pitLimiterWasOn = IsPitLimiterOn();
    controller_ = controller;

    bool gaveOrTook = false;
    if (handOver && controller == kControllerLocalPlayer && old != kControllerLocalPlayer &&
        gGame.GetState() == kStateRunning) {
        GiveToDetailedModel(pitLimiterWasOn);
        gaveOrTook = true;
    } else if (old == kControllerLocalPlayer && controller != kControllerLocalPlayer) {
        // Whatever the caller says, the wear, flats and starter of the detailed model come
        // back with the car, so that giving it up cannot repair it.
        TakeFromDetailedModel();
        gaveOrTook = true;
    }

    if (!gaveOrTook && old == kControllerGhost && controller == kControllerComputer) {
        if (slot_)
            slot_->GetComputerDriver().ResetTraffic();
        return;
    }

    // The computer takes the car during a race: its driver searches the line again from
    // where the car is, not from where it last drove.
    if (slot_ && old != kControllerComputer && controller == kControllerComputer &&
        gGame.GetState() == kStateRunning) {
        const Waypoint* nearest = GetNearestWaypoint();
        const int32_t branch = nearest ? nearest->pathId : 0; // the main track when lost
        const bool heldHillClimb = RaceServices::HillClimbStart::IsEnabled() && NetComm::IsServerNode();
        if (gGame.GetRacePhase() != kRacePhaseCountdown && !heldHillClimb)
            slot_->GetComputerDriver().RetrackPath();
        slot_->GetComputerDriver().SetWaypointBranch(branch);
    }
}

void Vehicle::GiveToDetailedModel(bool pitLimiterWasOn)
{
    Vec3 reference;
    Vec3 angles;
    GetPlacement(reference, angles);
    PlaceAt(reference, angles);
    const double velocity[3] = {velocity_.x, velocity_.y, velocity_.z};
    HDVehicle::SetInitialMotion(velocity);
    HDVehicle::SetFuel(fuel_);
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = HDVehicle::GetWheel(i);
        wheel.treadRemaining = wheels_[i].gripLevel;
        if (wheels_[i].flat)
            wheel.SetFlat(true);
    }
    HDVehicle::SetPitLimiter(pitLimiterWasOn, true);
}

void Vehicle::TakeFromDetailedModel()
{
    starterTimer_ = HDVehicle::GetStarterTimer();
    for (int i = 0; i < 4; ++i) {
        const HDWheel& wheel = HDVehicle::GetWheel(i);
        wheels_[i].gripLevel = static_cast<float>(wheel.treadRemaining);
        if (wheel.IsFlat())
            wheels_[i].flat = true;
    }
    if (!slot_)
        return;
    // Only a computer that takes the car searches its line again. A car released when the
    // session ends, or given to the network or a replay, has no line to search: the
    // waypoints may already be gone.
    if (controller_ == kControllerComputer)
        slot_->GetComputerDriver().OnHandedToComputer();
    else
        slot_->GetComputerDriver().ClearPitLaneBytes();
}

void Vehicle::Load()
{
    Reset(); // for the player's car, the detailed model first
    tractionControlLevel_ = gPlayerFile.GetActiveDrivingAid(kAidThrottleControl);
    if (controller_ < kControllerLocalPlayer || controller_ > kControllerGhost)
        return;

    // The detailed model belongs to the local player's slot, also while the computer
    // drives it, so that the player can take the car over.
    if (slot_ && gDynMan.IsLocalPlayerPresent() && gDynMan.GetPlayerSlot() == slot_)
        HDVehicle::Load(slot_);

    VehicleSetup setup;
    VehicleParams params;
    VehicleInfo* entry = slot_ ? RaceSetup::GetVehicleAt(slot_->GetVehicleIndex()) : nullptr;
    // A file that cannot be read leaves the empty record's values; the car still runs.
    if (entry)
        params.LoadFile(entry->GetHDVehicleFile(), setup, VehicleLoadKind::Full);
    if (slot_ && slot_->GetSetupFile()[0]) {
        // A computer driver's setup file may carry any key of a definition.
        const VehicleLoadKind kind =
            controller_ == kControllerComputer ? VehicleLoadKind::Full : VehicleLoadKind::SetupFile;
        params.LoadFile(slot_->GetSetupFile(), setup, kind);
    }

    for (int i = 0; i < 3; ++i)
        graphics_.graphicalOffset[i] = static_cast<float>(params.graphicalOffset[i]);
    graphics_.displayCount = 0;
    if (entry) {
        if (entry->digitalDisplays < 0 || entry->digitalDisplays > VehGraphics::kMaxDisplays)
            entry->digitalDisplays = 0;
        // The entry holds fewer displays than a count may name; no more are read.
        constexpr int kEntryDisplays = static_cast<int>(sizeof(entry->displays) / sizeof(entry->displays[0]));
        graphics_.displayCount = std::min(entry->digitalDisplays, kEntryDisplays);
        for (int i = 0; i < graphics_.displayCount; ++i) {
            const DashDisplay& display = entry->displays[i];
            VehDisplayDefinition& shown = graphics_.displays[i];
            shown.rpmBars[0] = static_cast<float>(display.rpmBars);
            shown.rpmBars[1] = display.rpmBarsRange[0];
            shown.rpmBars[2] = display.rpmBarsRange[1];
            shown.rpmLights[0] = static_cast<float>(display.rpmLights);
            shown.rpmLights[1] = display.rpmLightsRange[0];
            shown.rpmLights[2] = display.rpmLightsRange[1];
        }
        graphics_.exhaustAmount = entry->exhaustAmount;
    }
    graphics_.engineStartTime = -1.0f;

    SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
    stateTime_ = static_cast<float>(SessionClock::Now());

    SetupSimpleModel(params, setup);
    BuildPerformanceTables();
    pitAction_.SetupForVehicle(setup);
}

void Vehicle::SetPasses(int32_t minPasses, float rotationThreshold)
{
    minPassesPerTick_ = std::clamp(minPasses, 1, kMaxPassesPerTick);
    rotationThresholdSquared_ = rotationThreshold * rotationThreshold;
    passLength_ = 1.0f / (40.0f * static_cast<float>(minPassesPerTick_));
    fastPassLength_ = 1.0f / (40.0f * static_cast<float>(minPassesPerTick_) + 40.0f);
    tickLength_ = passLength_;
}

const HatTriangle* Vehicle::GetWheelGroundContact(int index, bool* onGround) const
{
    if (controller_ == kControllerLocalPlayer) {
        const HDWheel& wheel = HDVehicle::Get().wheels[index & 3];
        if (onGround)
            *onGround = wheel.load > 0.0;
        return wheel.groundTriangle;
    }
    const VehicleWheel& wheel = wheels_[index & 3];
    if (onGround)
        *onGround = wheel.deflection >= 0.0f;
    return wheel.groundNode;
}

void Vehicle::Step(float time)
{
    switch (controller_) {
    case kControllerLocalPlayer:
        pitAction_.TickStep(time);
        HDVehicle::Step(time);
        ++detailedSteps_;
        stateTime_ = time;
        CopyFromDetailedModel();
        break;
    case kControllerComputer:
        pitAction_.TickStep(time);
        StepSimpleModel(time);
        break;
    case kControllerRemote:
        stateTime_ = time;
        UpdateRemote(time);
        break;
    case kControllerGhost:
        stateTime_ = time;
        break;
    default: // replay cars stand where the replay puts them
        break;
    }
}

void Vehicle::SetVelocity(const float velocity[3])
{
    velocity_ = Vec3(velocity[0], velocity[1], velocity[2]);
}

} // namespace tarn
