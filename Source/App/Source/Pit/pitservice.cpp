// The service of a car standing at its pit box: the wait for the driver's confirmation,
// the choice of work, the stop's random durations, and then the work over time: the fuel,
// the jacks, the tyres, the repairs, the driver change or the stop/go penalty, and the
// release. Every duration draws from the shared random table, so two stops with the same
// work take slightly different times; a crew, when the car has one, is told the timings
// and animates them, and without one the stop runs on the same timings alone.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The pit radio's messages and noises of a stop.
constexpr int kRadioStopHere = 52;
constexpr int kRadioCarefulNewTyres = 53;
constexpr int kRadioHurryUp = 54;
constexpr int kRadioAllClear = 55;
constexpr int kRadioRepairsUnderway = 77;
constexpr int kSoundAirGunFront = 82;
constexpr int kSoundAirGunRear = 83;
constexpr int kSoundWheelFront = 84;
constexpr int kSoundWheelRear = 85;
constexpr int kSoundRepairKnock = 87;
constexpr int kSoundJackClank = 88;
constexpr int kSoundRepairWork = 89;
constexpr int kSoundFuelling = 90;

// A car moving faster than this (squared m/s) has not stopped; below the second value the
// crew tells the driver to stop.
constexpr float kStillSquared = 0.04f;
constexpr float kStopCallSquared = 150.0f;

// The allowances of a tyre change (s): the jacks going down and the release.
constexpr float kJackDownAllowance = 0.6f;
constexpr float kReleaseAllowance = 1.0f;
// Every stop's fixed part (s).
constexpr float kBaseStopTime = 1.5f;
// More than this many wheels chosen in the menu take the long wheel time.
constexpr int kServiceWheelsForLongChange = 2;
constexpr float kLongChangeFactor = 2.5f;
// The jacks: the front rises from 0.2 s after the jack-up time over 0.6 s, the rear from
// 1.4 s; the noises of a car without a crew sound in the first and last 5 s of a lift.
constexpr float kFrontLiftStart = 0.2f;
constexpr float kRearLiftStart = 1.4f;
constexpr float kLiftDuration = 0.6f;
constexpr float kLiftNoiseWindow = 5.0f;
constexpr float kClankWindow = 0.1f;
// The driver change: a base time and a random part (s), and the weight of the paired
// difference sum.
constexpr float kDriverChangeBase = 11.0f;
constexpr float kDriverChangeRandom = 1.5f;
constexpr float kDriverChangeWeight = 4.0f;
// The random parts of the repairs (s).
constexpr float kWingRepairRandom = 1.25f;
constexpr float kSuspensionRepairRandom = 2.5f;
// The message centre's line at the end of the player's stop.
constexpr int kStopMessageType = 3;
constexpr uint32_t kStopMessageColour = 0xffa2d700;
constexpr float kStopMessageDuration = 12.0f;
// The camera's pit view, and the fixed pit-side views.
constexpr int kServiceViewPit = 1;
constexpr int kServiceViewPitLeft = 11;
constexpr int kServiceViewPitRight = 10;
// The pit camera script is told to end this long before the service ends (s).
constexpr float kScriptEndLead = 2.0f;

float PitserviceDraw() { return gRandomSource.NextUniform(); }

int32_t PitserviceGameMode() { return static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get()); }

bool IsComputerCar(int32_t controller) { return controller == kControllerComputer; }

bool IsWingLost(const Vehicle& car, int wing)
{
    const auto& part = car.GetGraphics().Wing(wing);
    return part.instance && !part.attached;
}

// The tyre rule counts from its window on.
bool TyreRuleCounts(int32_t state) { return state >= 2 && state <= 4; }

// The drawn car follows its wheel-present bytes: a wheel the crew fitted in place of one
// torn off shows on the car again. Wheels already on are left alone.
void RefreshWheelParts(Vehicle& car)
{
    VehGraphics& graphics = car.GetGraphics();
    for (int wheel = 0; wheel < VehGraphics::kWheels; ++wheel)
        if (car.IsWheelPresent(wheel) && !graphics.wheels[wheel].tyre.attached)
            graphics.AttachWheel(wheel);
}

// The race status's reason for a car that ran dry.
constexpr int32_t kReasonOutOfFuel = 9;

// A car that ran dry and is refuelled runs again: the fuel is no longer its reason to
// stop, and a later failure records its own.
void ClearOutOfFuel(Slot& slot, float fuelTarget)
{
    RaceStatus& status = slot.GetRaceStatus();
    if (fuelTarget > 0.0f && status.retirementReason == kReasonOutOfFuel)
        status.retirementReason = 0;
}

} // namespace

// ---- The wait at the box ----

void PitAction::UpdateAtBox(float now)
{
    if (!owner_)
        return;
    Vehicle& car = owner_->GetVehicle();
    const bool localPlayer = IsLocalPlayer();
    const int32_t controller = Controller();

    const float waited = now - arrivalTime_;
    if ((waited > 10.0f && waited < 11.0f) || (waited > 17.0f && waited < 18.0f))
        PitRadio::PlayMessage(kRadioHurryUp, owner_);

    confirmed_ = 1;
    const Vec3& v = car.GetVelocity();
    const float speedSquared = Vec3::Dot(v, v);
    if (speedSquared > kStillSquared) {
        if (speedSquared < kStopCallSquared)
            PitRadio::PlayMessage(kRadioStopHere, owner_);
        confirmed_ = 0;
    }
    car.HoldInBox(true);

    if (IsComputerCar(controller)) {
        car.ShiftGear(0);
        confirmed_ = owner_->GetComputerDriver().DecidePitWork() ? 1 : 0;
    } else {
        for (uint8_t& wanted : wanted_)
            wanted = 0;
    }

    const bool stopGoPending = items_[kItemStopGo].current != 0 && !stopGoPostponed_;
    if (!stopGoPending) {
        if (localPlayer && menu_) {
            confirmed_ = menu_->IsConfirmed() ? 1 : 0;
            if (!confirmed_ && waited > kConfirmWait) {
                LeaveBoxUnserved();
                return;
            }
        }
        if (confirmed_ && localPlayer) {
            PitMenuManager& plan = PitMenuManager::Instance();
            // Without a pit menu the player's axles follow the automatic tyre rules, as a
            // computer car's do; with one its wheel lines decide.
            wanted_[kWantFrontTires] = !menu_ && plan.Query(*owner_, 1, false) ? 1 : 0;
            wanted_[kWantRearTires] = !menu_ && plan.Query(*owner_, 2, false) ? 1 : 0;
            wanted_[kWantAnyTires] = plan.Query(*owner_, 3, false) ? 1 : 0;
            wanted_[kWantSuspension] = plan.Query(*owner_, 6, false) ? 1 : 0;
            wanted_[kWantFrontWing] = plan.Query(*owner_, 4, false) ? 1 : 0;
            wanted_[kWantRearWing] = plan.Query(*owner_, 5, false) ? 1 : 0;
            wanted_[kWantFuel] = plan.FuelNeeded(false) ? 1 : 0;
            bool anything = false;
            for (uint8_t wanted : wanted_)
                anything = anything || wanted != 0;
            if (!anything) {
                LeaveBoxUnserved();
                confirmed_ = 0;
                PitRadio::PlayMessage(kRadioAllClear, owner_);
                return;
            }
        }
    }
    if (!confirmed_)
        return;

    // A car without a crew stays where it stopped.
    if (activeCrew_) {
        const Vec3& at = car.GetPosition();
        float position[3], angles[3];
        if (activeCrew_->GetCarPlacement(position, angles)) {
            // The crew sets the car's place on the ground; its height stays its own.
            car.SetPose(Vec3(position[0], at.y, position[2]), Vec3(angles[0], angles[1], angles[2]));
        }
    }
    StartService(now, true);
    if (localPlayer && !cameraScriptLoaded_ && gPlayerFile[pf::PitcrewDetail].Get() > 0)
        LoadPitCameraScript();
    if (activeCrew_ && activeCrew_->IsOnDuty()) {
        activeCrew_->StartService(serviceStart_);
        activeCrew_->ApplyVisibility(true);
        // With the crew's wheels shown at the car, a view mode its graphics held back
        // meanwhile is applied.
        car.GetGraphics().RestorePendingViewMode();
    }
}

void PitAction::LeaveBoxUnserved()
{
    if (state_ != PitStateLeaving)
        SetPitState(PitStateLeaving);
    Vehicle& car = owner_->GetVehicle();
    car.SetJackHeights(0.0f, 0.0f, 0.0f, 0.0f);
    car.HoldInBox(false);
}

// ---- The plan ----

void PitAction::StartService(float now, bool apply)
{
    serviceStart_ = now;
    const float duration = PlanService(apply);
    serviceEnd_ = serviceStart_ + duration;
    if (gPlayerFile[pf::DisplayPitBoard].Get() && !IsLocalPlayer())
        serviceEnd_ += 1.0f;
}

float PitAction::PlanService(bool)
{
    if (!owner_)
        return 0.0f;
    float total = 0.0f;
    if (items_[kItemStopGo].current != 0 && !stopGoPostponed_) {
        // The stop serves the penalty and nothing else.
        total = static_cast<float>(owner_->GetRaceStatus().ServePenalty());
        done_[kDoneStopGo] = 1;
        if (activeCrew_) {
            activeCrew_->SetStopGoTimings(total);
            activeCrew_->StartService(serviceStart_);
        }
    } else {
        total = PlanNormalStop();
    }
    if (IsComputerCar(Controller()) && owner_->GetComputerDriver().SkipsPitWork())
        total = 0.0f;
    return total;
}

float PitAction::PlanNormalStop()
{
    Vehicle& car = owner_->GetVehicle();
    PitMenuManager& plan = PitMenuManager::Instance();
    const bool localPlayer = IsLocalPlayer();
    const int32_t controller = Controller();
    PitServiceTimings timings;

    // 1. A stop the driver did not ask for starts late.
    if (!driverRequest_)
        serviceStart_ += kUnrequestedDelay;
    driverRequest_ = 0;

    // 2. The player's car: the tyre items to the compound class the driver wants.
    if (controller == kControllerLocalPlayer) {
        const int32_t wanted = owner_->GetComputerDriver().GetWantedCompoundClass();
        if (ClassifyCompound(car.GetTyreCompoundName()) != wanted)
            AlignTyreItems(wanted);
    }
    const float stopDelay = localPlayer ? static_cast<float>(Rand() % 8 + 2) * 0.1f : 0.0f;
    serviceSpare_[0] = stopDelay;
    timings.stopDelay = stopDelay;
    const float r1 = PitserviceDraw();
    const float hookUp = r1 < 0.25f ? 0.25f : PitserviceDraw();
    const float r2 = PitserviceDraw();
    const float finish = 1.5f * r2 < 0.75f ? 0.75f : 1.5f * PitserviceDraw();
    float tyreWork = 0.0f;
    longestRepair_ = 0.0f;
    float total = kBaseStopTime;

    // 3. Fuel.
    float tyreStart = stopDelay;
    workTimes_[kTimeFuelBlock] = 0.0f;
    if (wanted_[kWantFuel]) {
        const float now = car.GetFuel();
        if (localPlayer) {
            fuelTarget_ = std::min(plan.GetFuelToAdd() + now, car.GetFuelCapacity());
        } else {
            const PitWorkItem& fuel = items_[kItemFuel];
            fuelTarget_ = static_cast<float>(fuel.base + fuel.current * fuel.step);
        }
        done_[kDoneRefuel] = 1;
        const float duration = (fuelTarget_ - now) / plan.refuelRate;
        const float rig = 2.0f * PitserviceDraw();
        // The fuel work, from the service start until the rig is away: the tyres wait for
        // it, and the stop lasts at least as long.
        workTimes_[kTimeFuelBlock] = rig + stopDelay + duration + hookUp + finish;
        fuelStartTime_ = serviceStart_ + stopDelay + rig + hookUp;
        fuelAtStart_ = now;
        tyreStart = workTimes_[kTimeFuelBlock];
        wanted_[kWantFuel] = 0;
        timings.refuel = 1;
        timings.fuelRigTime = rig;
        timings.fuelHookUpTime = hookUp;
        timings.refuelDuration = duration;
        timings.fuelFinishTime = finish;
        // The crew counts its tasks from the service start.
        timings.fuelStartTime = fuelStartTime_ - serviceStart_;
    }

    // 4. Tyres by the automatic rules.
    const bool fromMenu = localPlayer && menu_;
    bool bothAxles = false;
    jackDownTime_ = serviceStart_;
    // A stop without tyre work has no tyre times of its own; the crew must not be handed
    // those of the stop before.
    workTimes_[kTimeFrontStart] = workTimes_[kTimeRearStart] = tyreStart;
    workTimes_[kTimeTyreBlock] = workTimes_[kTimeFrontTyres] = workTimes_[kTimeRearTyres] = 0.0f;
    if (!fromMenu && (wanted_[kWantFrontTires] || wanted_[kWantRearTires])) {
        const bool front = wanted_[kWantFrontTires] != 0;
        const bool rear = wanted_[kWantRearTires] != 0;
        bothAxles = front && rear;
        CountTyreChange();
        tyreWork = (front ? 0.5f * plan.frontTyreTime : 0.0f) + (rear ? 0.5f * plan.rearTyreTime : 0.0f);
        for (int wheel = 0; wheel < 4; ++wheel) {
            const bool changed = wheel < 2 ? front : rear;
            const float r = changed ? PitserviceDraw() : 0.0f;
            timings.wheelExtra[wheel] = changed ? 2.0f * r * r * r : 0.0f;
        }
        const float sideTime = std::max(timings.wheelExtra[0] + timings.wheelExtra[2],
                                        timings.wheelExtra[1] + timings.wheelExtra[3]);
        workTimes_[kTimeFrontStart] = tyreStart + 0.1f * PitserviceDraw();
        workTimes_[kTimeRearStart] = tyreStart + 0.1f * PitserviceDraw();
        tyreStart = std::max(workTimes_[kTimeFrontStart], workTimes_[kTimeRearStart]);
        const float block = kJackDownAllowance + tyreWork + kReleaseAllowance;
        total = std::max(total, sideTime + block);
        workTimes_[kTimeTyreBlock] = block;
        workTimes_[kTimeFrontTyres] = bothAxles ? 0.53f * block : (front ? block : 0.0f);
        workTimes_[kTimeRearTyres] = bothAxles ? 0.47f * block : (rear ? block : 0.0f);
        jackUpTime_ = serviceStart_ + tyreStart;
        jackDownTime_ = serviceStart_ + tyreStart + kJackDownAllowance + sideTime + tyreWork;
        // Choice k names compound k - 1 of the brand; one the brand lacks changes nothing.
        if (front && car.FitTyre(0, items_[kItemFrontTires].current - 1)) {
            car.FitTyre(1, items_[kItemFrontTires].current - 1);
            done_[kDoneFrontJack] = 1;
            timings.frontTyres = 1;
            if (activeCrew_)
                activeCrew_->SetTyreClass(0, GetCompoundClass(items_[kItemFrontTires].current));
        }
        if (rear && car.FitTyre(2, items_[kItemRearTires].current - 1)) {
            car.FitTyre(3, items_[kItemRearTires].current - 1);
            done_[kDoneRearJack] = 1;
            timings.rearTyres = 1;
            if (activeCrew_)
                activeCrew_->SetTyreClass(1, GetCompoundClass(items_[kItemRearTires].current));
        }
        wanted_[kWantFrontTires] = 0;
        wanted_[kWantRearTires] = 0;
    }

    // 5. Tyres chosen in the pit menu, wheel by wheel.
    if (fromMenu) {
        int marked = 0;
        float extraLeftFront = 0.0f;
        float extraLeftRear = 0.0f;
        for (int wheel = 0; wheel < PitMenu::kWheelLines; ++wheel) {
            const PitMenuBaseItem* line = menu_->GetItemByType(kPitLineWheelFrontLeft + wheel);
            if (!line || !line->IsMarked())
                continue;
            ++marked;
            // A value that names no compound of the brand fits nothing.
            const float compound = line->GetValue();
            car.FitTyre(wheel, compound >= 0.0f && compound < 64.0f ? static_cast<int>(compound) : -1);
            done_[wheel < 2 ? kDoneFrontJack : kDoneRearJack] = 1;
            (wheel < 2 ? timings.frontTyres : timings.rearTyres) = 1;
            const float r = PitserviceDraw();
            if (wheel == 0)
                extraLeftFront = 0.2f * r;
            else if (wheel == 2)
                extraLeftRear = 0.2f * r;
        }
        if (marked > 0) {
            bothAxles = done_[kDoneFrontJack] && done_[kDoneRearJack];
            const float wheelTime = marked > kServiceWheelsForLongChange ? kLongChangeFactor * plan.wheelSetTime : plan.wheelSetTime;
            tyreWork = wheelTime + extraLeftFront + extraLeftRear;
            workTimes_[kTimeFrontStart] = tyreStart + 0.1f * PitserviceDraw();
            workTimes_[kTimeRearStart] = tyreStart + 0.1f * PitserviceDraw();
            tyreStart = std::max(workTimes_[kTimeFrontStart], workTimes_[kTimeRearStart]);
            const float block = tyreWork + kJackDownAllowance + kReleaseAllowance;
            workTimes_[kTimeTyreBlock] = block;
            workTimes_[kTimeRearTyres] = block;
            total = std::max(total, block);
            jackUpTime_ = serviceStart_ + tyreStart;
            jackDownTime_ = serviceStart_ + tyreStart + kJackDownAllowance + tyreWork;
            if (marked > 1)
                CountTyreChange();
        }
    }
    workTimes_[kTimeTyreWork] = tyreWork;
    serviceSpare_[1] = tyreStart;
    timings.frontStart = workTimes_[kTimeFrontStart];
    timings.rearStart = workTimes_[kTimeRearStart];
    timings.tyreWorkTime = tyreWork;
    timings.jackDownAllowance = kJackDownAllowance;
    timings.releaseAllowance = kReleaseAllowance;

    // 6. The driver change, and the computer taking the player's second driver.
    const PitWorkItem& driver = items_[kItemDriver];
    const bool networked = NetComm::IsNetworked();
    const int drivers = owner_->GetDriver(1).name[0] != '\0' ? 2 : 1;
    if (driver.current != driver.committed && itemEnabled_[kItemDriver]) {
        float x = car.GetPairedDifferenceSum();
        x = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
        const float change = kDriverChangeWeight * x + kDriverChangeBase + kDriverChangeRandom * PitserviceDraw();
        workTimes_[kTimeDriverChange] = kDriverChangeWeight * x + kDriverChangeBase;
        done_[kDoneDriver] = 1;
        total = std::max(total, change + stopDelay);
        longestRepair_ = std::max(longestRepair_, change);
        const bool swapped = networked && drivers == 2 && NetComm::RequestDriverSwap(driver.current);
        if (!swapped) {
            owner_->SetDriver(driver.current == 1 && drivers == 2 ? 1 : 0);
            owner_->GetComputerDriver().LoadScript();
        }
    }
    if ((!networked || drivers == 1) && controller == kControllerLocalPlayer && owner_->GetCurrentDriver() == 1 &&
        gPlayerFile[pf::AIControlsDriver2].Get()) {
        car.SetController(kControllerComputer, true);
        owner_->GetComputerDriver().run.drivingState = Driver::kGarageRace;
    }

    // 7 to 9. The repairs: each is sent to the other nodes; only a part that is damaged
    // and still on the car takes time.
    float repairs = 0.0f;
    const auto candidate = [&](float duration) {
        total = std::max(total, duration);
        longestRepair_ = std::max(longestRepair_, duration - stopDelay);
    };
    if (wanted_[kWantFrontWing]) {
        done_[kDoneFrontWing] = 1;
        SendRepairRecord(1);
        const bool damaged = IsItemNeeded(kItemSplitter) || car.GetGraphics().deformation[1] > 0.0f;
        float duration = 0.0f;
        if (damaged && !IsWingLost(car, VehGraphics::kFrontWing)) {
            duration = plan.frontWingRepairTime + stopDelay + kWingRepairRandom * PitserviceDraw();
            workTimes_[kTimeFrontWing] = plan.frontWingRepairTime + stopDelay + kWingRepairRandom * PitserviceDraw();
            repairs = std::max(repairs, workTimes_[kTimeFrontWing]);
        }
        candidate(duration);
        car.RepairFrontWing();
        wanted_[kWantFrontWing] = 0;
    }
    if (wanted_[kWantRearWing]) {
        done_[kDoneRearWing] = 1;
        SendRepairRecord(2);
        float duration = 0.0f;
        if (IsItemNeeded(kItemRearWing) && !IsWingLost(car, VehGraphics::kRearWing)) {
            duration = plan.rearWingRepairTime + stopDelay + kWingRepairRandom * PitserviceDraw();
            workTimes_[kTimeRearWing] = plan.rearWingRepairTime + stopDelay + kWingRepairRandom * PitserviceDraw();
            repairs = std::max(repairs, workTimes_[kTimeRearWing]);
        }
        candidate(duration);
        car.RepairRearWing();
        wanted_[kWantRearWing] = 0;
    }
    if (wanted_[kWantSuspension]) {
        done_[kDoneSuspension] = 1;
        SendRepairRecord(3);
        const float duration = plan.suspensionRepairTime + stopDelay;
        workTimes_[kTimeSuspension] = duration + kSuspensionRepairRandom * PitserviceDraw();
        candidate(workTimes_[kTimeSuspension]);
        candidate(duration + kSuspensionRepairRandom * PitserviceDraw());
        repairs = std::max(repairs, workTimes_[kTimeSuspension]);
        SetItemNeeded(false, kItemSuspension);
        wanted_[kWantSuspension] = 0;
    }
    wanted_[kWantAnyTires] = 0;
    timings.longestRepair = std::max(longestRepair_, repairs - stopDelay);

    // 10.
    total += workTimes_[kTimeFuelBlock];
    if (activeCrew_)
        activeCrew_->SetServiceTimings(timings);
    const float firstStart = std::min(workTimes_[kTimeFrontStart], workTimes_[kTimeRearStart]);
    const bool rearOnly = done_[kDoneRearJack] && !done_[kDoneFrontJack];
    float values[4];
    values[0] = done_[kDoneRefuel] ? timings.fuelRigTime + timings.fuelStartTime : 0.0f;
    values[1] = done_[kDoneFrontJack] ? firstStart - values[0] : 0.0f;
    values[2] = bothAxles ? 0.5f * tyreWork : (rearOnly ? firstStart - values[0] : 0.0f);
    values[3] = bothAxles ? 0.5f * tyreWork : tyreWork;
    cameraScript_->SetTriggerTimes(4, values);
    workTimes_[kTimeTyreWorkAtEnd] = values[3];
    return total;
}

void PitAction::SendRepairRecord(int type)
{
    NetMessage& message = OutgoingMessages().Acquire();
    message.Init(kFamilyPitStop, type, 0, slotIndex_ < 0 ? 0 : slotIndex_, SessionClock::Seconds(), kClassNormal);
}

void PitAction::CountTyreChange()
{
    if (!TyreRuleCounts(tyreRuleState_) || tyresChanged_)
        return;
    if (PitserviceGameMode() == kModeMultiplayer) {
        NetMessage& message = OutgoingMessages().Acquire();
        message.Init(kFamilyRaceControl, kNoticeCarInBox, 0, slotIndex_ < 0 ? 0 : slotIndex_, SessionClock::Seconds(),
                     kClassGuaranteed);
    } else {
        MarkTyresChanged();
    }
}

void PitAction::MarkTyresChanged()
{
    tyresChanged_ = 1;
    if (owner_)
        owner_->GetVehicle().GetGraphics().ShowTyreChangeMarker();
}

// ---- The work over time ----

void PitAction::UpdateService(float now)
{
    if (!owner_)
        return;
    Vehicle& car = owner_->GetVehicle();
    const bool localPlayer = IsLocalPlayer();

    if (now >= serviceEnd_) {
        EndService(now);
        return;
    }
    if (localPlayer) {
        if (!cameraSwitched_) {
            savedCameraView_ = CamMan::GetViewKind();
            CamMan::SelectView(kServiceViewPit, false);
            cameraSwitched_ = 1;
        }
        if (done_[kDoneRefuel] && HDVehicle::GetStarterTimer() > 0.0f)
            HDVehicle::StopStarter();
    }

    if (cameraScriptLoaded_ && now >= serviceEnd_ - kScriptEndLead) {
        // A script that is not playing has nothing to give back: the stop restores the
        // normal view itself. A playing one waits at its trigger for the service's end.
        if (cameraScript_->GetState() == CinematicScript::kReset) {
            cameraScriptLoaded_ = 0;
            CamMan::RestoreNormalView();
        } else {
            cameraScript_->triggerFlag = true;
        }
    }

    // The repairs' radio and noises.
    if (done_[kDoneFrontWing] || done_[kDoneRearWing] || done_[kDoneSuspension]) {
        const float fuelBlock = workTimes_[kTimeFuelBlock];
        if (localPlayer && !done_[kDoneRefuel]) {
            if (!repairsCall_ && now >= serviceStart_ + fuelBlock) {
                PitRadio::PlayMessage(kRadioRepairsUnderway, owner_);
                repairsCall_ = 1;
            }
            if (repairsCall_ && now >= serviceStart_ + fuelBlock + longestRepair_ - 0.5f)
                done_[kDoneFrontWing] = done_[kDoneRearWing] = done_[kDoneSuspension] = 0;
        }
        if (now < serviceStart_ + longestRepair_) {
            if (static_cast<int64_t>(now) % 3 == 0)
                PitRadio::PlayMessage(kSoundRepairKnock, owner_);
            PitRadio::PlayMessage(kSoundRepairWork, owner_);
        }
    }

    // The fuel runs in at the rig's rate from its start.
    if (done_[kDoneRefuel]) {
        if (now > fuelStartTime_) {
            float fuel = (now - fuelStartTime_) * PitMenuManager::Instance().refuelRate + fuelAtStart_;
            if (fuelTarget_ < fuel) {
                fuel = fuelTarget_;
                PitRadio::StopMessage(kSoundFuelling, owner_);
                done_[kDoneRefuel] = 0;
                // The refuelling ends here, before the service does.
                ClearOutOfFuel(*owner_, fuelTarget_);
            } else {
                PitRadio::PlayMessage(kSoundFuelling, owner_);
            }
            car.SetFuel(std::min(fuel, car.GetFuelCapacity()));
        } else {
            PitRadio::StopMessage(kSoundFuelling, owner_);
        }
    }
    UpdateJacks(now);
}

void PitAction::UpdateJacks(float now)
{
    if (!done_[kDoneFrontJack] && !done_[kDoneRearJack])
        return;
    Vehicle& car = owner_->GetVehicle();
    if (now > jackDownTime_) {
        if (now - jackDownTime_ < kClankWindow)
            PitRadio::PlayMessage(kSoundJackClank, owner_);
        car.SetJackHeights(0.0f, 0.0f, 0.0f, 0.0f);
        done_[kDoneFrontJack] = done_[kDoneRearJack] = 0;
        return;
    }
    const bool crew = activeCrew_ && activeCrew_->IsOnDuty();
    const float j = jackUpTime_;
    // Without a crew the air guns and wheels sound from the car itself near the lift's ends.
    const auto noiseWindow = [&](float from) {
        return !crew && (now - from < kLiftNoiseWindow || jackDownTime_ - now < kLiftNoiseWindow);
    };
    float front = 0.0f;
    if (now > j + kFrontLiftStart + kLiftDuration) {
        front = kJackLift;
        if (noiseWindow(j + kFrontLiftStart + kLiftDuration)) {
            PitRadio::PlayMessage(kSoundAirGunFront, owner_);
            PitRadio::PlayMessage(kSoundWheelFront, owner_);
        }
    } else if (now > j + kFrontLiftStart) {
        front = (now - j - kFrontLiftStart) * kJackLift / kLiftDuration;
        PitRadio::PlayMessage(crew ? kSoundAirGunFront : kSoundJackClank, owner_);
        PitRadio::PlayMessage(kRadioCarefulNewTyres, owner_);
    }
    float rear = 0.0f;
    if (now > j + kRearLiftStart + kLiftDuration) {
        rear = kJackLift;
        if (noiseWindow(j + kRearLiftStart + kLiftDuration)) {
            PitRadio::PlayMessage(kSoundAirGunRear, owner_);
            PitRadio::PlayMessage(kSoundWheelRear, owner_);
        }
    } else if (now > j + kRearLiftStart) {
        rear = (now - j - kRearLiftStart) * kJackLift / kLiftDuration;
        PitRadio::PlayMessage(crew ? kSoundAirGunFront : kSoundWheelFront, owner_);
        PitRadio::PlayMessage(kRadioCarefulNewTyres, owner_);
    }
    car.SetJackHeights(std::max(front, 0.0f), std::max(front, 0.0f), std::max(rear, 0.0f), std::max(rear, 0.0f));
}

void PitAction::EndService(float now)
{
    Vehicle& car = owner_->GetVehicle();
    const bool localPlayer = IsLocalPlayer();
    if (localPlayer && cameraSwitched_) {
        if (savedCameraView_ != -1 && savedCameraView_ != kServiceViewPit)
            CamMan::SelectView(savedCameraView_, false);
        cameraSwitched_ = 0;
    }
    if (done_[kDoneRefuel]) {
        car.SetFuel(std::min(fuelTarget_, car.GetFuelCapacity()));
        done_[kDoneRefuel] = 0;
        ClearOutOfFuel(*owner_, fuelTarget_);
    }
    car.GetGraphics().RestartPostStopEffect();
    if (state_ != PitStateLeaving)
        SetPitState(PitStateLeaving);
    if (localPlayer) {
        if (!(HDVehicle::GetStarterTimer() > 0.0f))
            car.StartEngine(false);
        PitRadio::PlayMessage(kRadioAllClear, owner_);
    } else {
        car.StartEngine(false);
    }
    for (int sound : {kSoundFuelling, kSoundRepairKnock, kSoundRepairWork})
        PitRadio::StopMessage(sound, owner_);
    lastStopDuration_ = now - arrivalTime_;
    if (localPlayer) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %.1f", Dictionary::Translate("PIT STOP"), lastStopDuration_);
        MessageCenter::Post(text, kStopMessageType, kStopMessageColour, kStopMessageDuration);
    }
    if (IsComputerCar(Controller())) {
        Driver& driver = owner_->GetComputerDriver();
        driver.OnPitStopDone();
        driver.PostEvent(Driver::kEventPitWorkDone, 0);
    }
    car.SetJackHeights(0.0f, 0.0f, 0.0f, 0.0f);
    done_[kDoneFrontJack] = done_[kDoneRearJack] = 0;
    car.HoldInBox(false);
    if (activeCrew_ && activeCrew_->IsOnDuty()) {
        activeCrew_->ApplyVisibility(false);
        RefreshWheelParts(car);
    }
}

// ---- The pit camera ----

bool PitAction::LoadPitCameraScript()
{
    // Tried once a stop: a script that does not load is not asked for again each frame.
    cameraScriptLoaded_ = 1;
    if (!gPlayerFile[pf::LockedPitCam].Get()) {
        std::string path = gConfig.GetGameDataFolder();
        if (!path.empty() && path.back() != '\\')
            path += '\\';
        path += "pitstop.grd";
        if (cameraScript_->LoadFile(path.c_str()) && cameraScript_->Begin("Pitstop")) {
            cameraScript_->Start();
            return true;
        }
    }
    CamMan::SetTemporaryView(AIDatabase::HasLeftHandedPits() ? kServiceViewPitLeft : kServiceViewPitRight);
    return false;
}

void PitAction::UpdateCameraScript()
{
    if (cameraScriptLoaded_ && cameraScript_->IsRunning())
        cameraScript_->Update();
}

} // namespace tarn
