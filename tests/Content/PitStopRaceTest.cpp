// Pit stops of computer cars in races on the default content, through the program's own
// session load and restart: the drivers plan their race from the session's lap count, a
// car called in during the race drives down the pit lane, stops at its box, is served
// and leaves the lane to go on racing, and the default crew serves a car that has one, as
// its replay shows it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::FixedFrameClock;

namespace {

class PitStopRaceTest : public testing_support::DefaultContentProgramTest {
protected:
    // A race of the given laps and entries, loaded and restarted as the game does it: the
    // first frame after the load runs the session's restart.
    void StartRace(int laps, int entries, int32_t crewDetail = 0, bool playerDrives = false)
    {
        ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
        gPlayerFile[pf::PitcrewDetail].Set(crewDetail);
        gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(laps);
        // The race uses fuel, so its stops refuel.
        gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeQuickRace).Set(1);
        gPlayerFile[pf::RaceDistanceInLaps].Set(true);
        ASSERT_TRUE(testing_support::SetUpSession(kModeQuickRace, entries, playerDrives));
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_EQ(Steward::GetRaceLaps(), laps);
    }
};

TEST_F(PitStopRaceTest, TheDriversPlanTheRaceWithItsLapCount)
{
    constexpr int kLaps = 5;
    constexpr int kEntries = 6;
    StartRace(kLaps, kEntries);
    if (HasFatalFailure())
        return;
    for (int i = 0; i < kEntries; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        const Driver& driver = slot.GetComputerDriver();
        const Driver::PitPlan& plan = driver.pitPlan;
        ASSERT_GE(plan.stintCount, 1) << i;
        ASSERT_LE(plan.stintCount, Driver::kStints) << i;
        // The last stint ends with the race, and no stint before it ends on the start lap
        // or after the race.
        EXPECT_EQ(plan.stints[plan.stintCount - 1].pitLap, kLaps) << i;
        for (int s = 0; s + 1 < plan.stintCount; ++s) {
            EXPECT_GE(plan.stints[s].pitLap, 1) << i << " stint " << s;
            EXPECT_LT(plan.stints[s].pitLap, kLaps) << i << " stint " << s;
        }
        // Nobody is waiting for a stop before the start.
        EXPECT_EQ(slot.GetVehicle().GetPitAction().GetState(), PitStateNone) << i;
    }
    QuitProgram();
}

// What one car's called-in stop leaves to check.
struct StopRun {
    float requestedAt = -1.0f;
    float enteredLaneAt = -1.0f;
    float atBoxAt = -1.0f;
    float leavingAt = -1.0f;
    float leftLaneAt = -1.0f;
    float mostSpeedAtBox = 0.0f;
    float fuelAtArrival = -1.0f;
    float fuelAtRelease = -1.0f;
    int lapsAtRequest = -1;
    int lapsAtEnd = -1;
    std::vector<int32_t> states; // each change, in order
    bool finite = true;
};

TEST_F(PitStopRaceTest, AComputerCarCalledInStopsAtItsBoxIsServedAndRejoins)
{
    constexpr int kLaps = 3;
    constexpr int kEntries = 3;
    constexpr int kCar = 1;
    StartRace(kLaps, kEntries);
    if (HasFatalFailure())
        return;
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    const float lap = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(lap, 0.0f);
    const float lapLength = AIDatabase::GetLapLength();
    ASSERT_GT(lapLength, 0.0f);

    Slot& slot = gDynMan.GetSlot(kCar);
    Vehicle& car = slot.GetVehicle();
    const PitAction& pit = car.GetPitAction();
    StopRun run;
    int32_t lastState = pit.GetState();
    const float deadline = 60.0f + 2.0f * static_cast<float>(kLaps + 1) * lap;
    while (FixedFrameClock::SessionTime() < deadline && FixedFrameClock::Frame() == 0) {
        const float t = FixedFrameClock::SessionTime();
        const RaceStatus& status = slot.GetRaceStatus();
        // Called in a quarter of the way round its first lap, well before the pit entry.
        if (run.requestedAt < 0.0f && gGame.GetRacePhase() == kPhaseGreen && status.laps == 0 &&
            status.lapDistance > 0.25f * lapLength && status.lapDistance < 0.5f * lapLength) {
            // Half its fuel gone, the car comes in short of what its stint needs.
            car.SetFuel(0.5f * car.GetFuel());
            ASSERT_TRUE(slot.RequestPitStop());
            run.requestedAt = t;
            run.lapsAtRequest = status.laps;
        }
        const int32_t state = pit.GetState();
        if (state != lastState) {
            run.states.push_back(state);
            lastState = state;
            if (state == PitStateAtBox && run.atBoxAt < 0.0f) {
                run.atBoxAt = t;
                run.fuelAtArrival = car.GetFuel();
            }
            if (state == PitStateLeaving && run.leavingAt < 0.0f) {
                run.leavingAt = t;
                run.fuelAtRelease = car.GetFuel();
            }
        }
        if (run.requestedAt >= 0.0f && run.enteredLaneAt < 0.0f && car.IsInPitLane())
            run.enteredLaneAt = t;
        if (run.enteredLaneAt >= 0.0f && run.leftLaneAt < 0.0f && !car.IsInPitLane())
            run.leftLaneAt = t;
        // The car is held while it is served: from a second after its arrival, so that the
        // last of its braking does not count, until the release.
        if (run.atBoxAt >= 0.0f && run.leavingAt < 0.0f && t > run.atBoxAt + 1.0f)
            run.mostSpeedAtBox = std::max(run.mostSpeedAtBox, std::fabs(car.GetSpeed()));
        run.finite = run.finite && std::isfinite(car.GetSteering()) && std::isfinite(car.GetThrottle()) &&
                     std::isfinite(car.GetBrake()) && std::isfinite(car.GetFuel());
        // A lap after it left the lane the car is racing again.
        if (run.leftLaneAt >= 0.0f && status.laps > run.lapsAtRequest + 1)
            break;
        if (gGame.GetRacePhase() == kPhaseCheckered)
            break;
    }
    run.lapsAtEnd = slot.GetRaceStatus().laps;

    ASSERT_GE(run.requestedAt, 0.0f) << "the car never reached the quarter of its first lap";
    ASSERT_GE(run.enteredLaneAt, 0.0f) << "the car never turned into the pit lane";
    ASSERT_GE(run.atBoxAt, 0.0f) << "the car never stopped at its box; states seen: "
                                  << ::testing::PrintToString(run.states);
    ASSERT_GE(run.leavingAt, run.atBoxAt) << "the car was never released from its box";
    ASSERT_GE(run.leftLaneAt, run.leavingAt) << "the car never left the pit lane";
    // Requested, in the lane, at the box, leaving and back on track, in that order.
    const std::vector<int32_t> expected = {PitStateRequested, PitStateInLane, PitStateAtBox, PitStateLeaving, PitStateNone};
    EXPECT_EQ(run.states, expected);
    EXPECT_LT(run.mostSpeedAtBox, 0.5f) << "the car moved while it was served";
    // The quick race uses fuel, so a car short of its stint's fuel is refuelled.
    EXPECT_GT(run.fuelAtRelease, run.fuelAtArrival) << "the stop added no fuel";
    EXPECT_GT(run.lapsAtEnd, run.lapsAtRequest + 1) << "the car did not race on after its stop";
    EXPECT_FALSE(car.IsInPitLane());
    EXPECT_EQ(slot.GetComputerDriver().run.pitRequest, 0);
    EXPECT_TRUE(run.finite);
    RecordProperty("seconds_at_box", std::to_string(run.leavingAt - run.atBoxAt));
    RecordProperty("seconds_in_lane", std::to_string(run.leftLaneAt - run.enteredLaneAt));
    RecordProperty("fuel_added", std::to_string(run.fuelAtRelease - run.fuelAtArrival));
    QuitProgram();
}

// A member of the default crew by its name.
PitCrewMember* Member(PitCrew& crew, const char* name)
{
    for (int i = 0; i < crew.memberCount; ++i)
        if (crew.members[i].name == name)
            return &crew.members[i];
    return nullptr;
}

float Distance(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// With "Pitcrew Detail" at 2 every car has the default crew. The called-in car's crew walks
// out of the garage, directs the car in, refuels it and changes its four wheels for as
// long as the planned service, sends it off, is released once the car has gone, walks back
// to the garage and is parked.
TEST_F(PitStopRaceTest, TheDefaultCrewServesTheStoppedCarAndWalksBackOnceItHasGone)
{
    constexpr int kLaps = 3;
    constexpr int kEntries = 3;
    constexpr int kCar = 1;
    StartRace(kLaps, kEntries, 2);
    if (HasFatalFailure())
        return;
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    const float lapLength = AIDatabase::GetLapLength();
    const float lap = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(lap, 0.0f);
    Slot& slot = gDynMan.GetSlot(kCar);
    Vehicle& car = slot.GetVehicle();
    PitAction& pit = car.GetPitAction();
    PitCrew* crew = pit.GetActiveCrew();
    ASSERT_NE(crew, nullptr) << "the default content gave the car no crew";
    // The lead, a wheel man each side and the car's eight wheels, old and new.
    ASSERT_EQ(crew->memberCount, 11);
    ASSERT_NE(crew->lead, nullptr);
    for (const char* name : {"TE", "WTL", "WTR"}) {
        const PitCrewMember* member = Member(*crew, name);
        ASSERT_NE(member, nullptr) << name;
        EXPECT_TRUE(member->HasActor()) << name;
    }
    PitCrewMember* oldWheel = Member(*crew, "WFLOFF");
    PitCrewMember* newWheel = Member(*crew, "WFLON");
    ASSERT_NE(oldWheel, nullptr);
    ASSERT_NE(newWheel, nullptr);
    EXPECT_FALSE(crew->onDuty);

    std::vector<int32_t> phases;
    bool requested = false, crewShown = false;
    float atBoxAt = -1.0f, leavingAt = -1.0f, leftLaneAt = -1.0f, parkedAt = -1.0f, releasedAt = -1.0f;
    float serviceStart = -1.0f, serviceEnd = -1.0f, fuelAtBox = -1.0f, fuelAtRelease = -1.0f;
    float fuelDoneAt = -1.0f;
    bool walkedBack = false;
    float oldOnCar[3] = {}, newBefore[3] = {}, oldAfter[3] = {}, newAfter[3] = {}, rotation[4];
    bool oldTakenOff = false, newPutOn = false;
    const float deadline = 60.0f + 2.0f * static_cast<float>(kLaps + 1) * lap;
    while (FixedFrameClock::SessionTime() < deadline && FixedFrameClock::Frame() == 0) {
        const float t = FixedFrameClock::SessionTime();
        const RaceStatus& status = slot.GetRaceStatus();
        if (!requested && gGame.GetRacePhase() == kPhaseGreen && status.laps == 0 &&
            status.lapDistance > 0.25f * lapLength && status.lapDistance < 0.5f * lapLength) {
            car.SetFuel(0.5f * car.GetFuel());
            pit.SetServiceFlag(PitAction::kWantFrontTires, 1);
            pit.SetServiceFlag(PitAction::kWantRearTires, 1);
            ASSERT_TRUE(slot.RequestPitStop());
            requested = true;
        }
        ASSERT_EQ(pit.GetActiveCrew(), crew);
        if (crew->onDuty && (phases.empty() || phases.back() != crew->phase))
            phases.push_back(crew->phase);
        const int32_t state = pit.GetState();
        if (state == PitStateAtBox && atBoxAt < 0.0f) {
            atBoxAt = t;
            fuelAtBox = car.GetFuel();
            oldWheel->GetPose(oldOnCar, rotation);
            newWheel->GetPose(newBefore, rotation);
            crewShown = Member(*crew, "TE")->IsVisible() && Member(*crew, "WTL")->IsVisible() &&
                        Member(*crew, "WTR")->IsVisible();
        }
        // When the car is sent the wheels are where the change left them.
        if (state == PitStateLeaving && leavingAt < 0.0f) {
            leavingAt = t;
            serviceStart = pit.GetServiceStart();
            serviceEnd = pit.GetServiceEnd();
            fuelAtRelease = car.GetFuel();
            fuelDoneAt = crew->taskTimes[kTaskFuelFill] + crew->delays[kTimerFuelFill];
            oldTakenOff = oldWheel->putDown && !oldWheel->attached;
            newPutOn = newWheel->putDown && !newWheel->attached;
            oldWheel->GetPose(oldAfter, rotation);
            newWheel->GetPose(newAfter, rotation);
        }
        if (leavingAt >= 0.0f && leftLaneAt < 0.0f && state == PitStateNone)
            leftLaneAt = t;
        if (leavingAt >= 0.0f && releasedAt < 0.0f && (crew->flags & PitCrew::kReleased))
            releasedAt = t;
        if (crew->onDuty && crew->phase == PitCrew::kPhaseClearUp)
            for (int i = 0; i < crew->memberCount; ++i)
                walkedBack = walkedBack || (crew->members[i].active && crew->members[i].walk.walking);
        if (leavingAt >= 0.0f && parkedAt < 0.0f && !crew->onDuty)
            parkedAt = t;
        if (parkedAt >= 0.0f || gGame.GetRacePhase() == kPhaseCheckered)
            break;
    }
    ASSERT_GE(atBoxAt, 0.0f) << "the car never stopped at its box";
    ASSERT_GE(leavingAt, atBoxAt);
    ASSERT_GE(parkedAt, leavingAt) << "the crew never parked; phases: " << ::testing::PrintToString(phases);
    // Out of the garage, waiting, directing, stopping, working, sending the car off and,
    // once the car has gone, clearing up.
    const std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(phases, expected);
    // The crew is released while the car drives off down the lane, and walks back.
    EXPECT_GE(releasedAt, leavingAt);
    if (leftLaneAt >= 0.0f) {
        EXPECT_LE(releasedAt, leftLaneAt) << "the crew was not released before the car left the lane";
    }
    EXPECT_TRUE(walkedBack) << "nobody walked back to the garage";
    // The stop lasts the planned service: the car is sent when the service ends, with the
    // fuel in.
    ASSERT_GT(serviceStart, 0.0f);
    EXPECT_NEAR(leavingAt, serviceEnd, 0.1f) << "service " << serviceStart << " to " << serviceEnd;
    EXPECT_LT(fuelDoneAt, 99999.0f) << "the stop planned no refuelling";
    EXPECT_GE(serviceEnd - serviceStart, fuelDoneAt);
    EXPECT_GT(fuelAtRelease, fuelAtBox);
    EXPECT_NEAR(pit.GetLastStopDuration(), leavingAt - atBoxAt, 0.1f);
    EXPECT_TRUE(crewShown) << "the crew was not out when the car stopped";
    // The old wheel comes off the car onto the ground; the new one goes from the ground
    // onto the car where the old one was.
    EXPECT_EQ(crew->variant, 3);
    EXPECT_TRUE(oldTakenOff) << "the old wheel was never taken off";
    EXPECT_TRUE(newPutOn) << "the new wheel was never put on";
    EXPECT_GT(Distance(oldAfter, oldOnCar), 0.3f);
    EXPECT_GT(Distance(newBefore, oldOnCar), 1.0f);
    EXPECT_LT(Distance(newAfter, oldOnCar), 0.05f);
    EXPECT_TRUE(crew->IsIdle());
    EXPECT_FALSE(Member(*crew, "TE")->IsVisible());
    RecordProperty("seconds_at_box", std::to_string(leavingAt - atBoxAt));
    QuitProgram();
}

// A test that fails half-way ends the program without the session's end: the engine takes
// the track scene down with the crews' instances before the reset lets the cars and their
// crews go, which must then free nothing a second time.
TEST_F(PitStopRaceTest, AProgramEndedMidRaceLetsItsCrewsGoOnce)
{
    StartRace(3, 3, 2);
    if (HasFatalFailure())
        return;
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_NE(gDynMan.GetSlot(1).GetVehicle().GetPitAction().GetActiveCrew(), nullptr);
    testing_support::LeaveProgram();
    entered_ = false;
    testing_support::ResetProgramState();
}

// A recorded stop played back shows the crew where it was: two seconds into the service
// every man out at the car stands where he stood, within the member record's 1 cm.
TEST_F(PitStopRaceTest, AReplayedStopShowsTheCrewWhereItWas)
{
    constexpr int kCar = 1;
    StartRace(3, 3, 2);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(ReplayManager::GetState(), ReplayManager::kStateRecord);
    const float lapLength = AIDatabase::GetLapLength();
    Slot& slot = gDynMan.GetSlot(kCar);
    Vehicle& car = slot.GetVehicle();
    PitAction& pit = car.GetPitAction();
    PitCrew* crew = pit.GetActiveCrew();
    ASSERT_NE(crew, nullptr);

    struct Seen {
        std::string name;
        float position[3];
    };
    std::vector<Seen> seen;
    bool requested = false;
    float lookAt = -1.0f, leavingAt = -1.0f;
    while (FixedFrameClock::SessionTime() < 400.0f && FixedFrameClock::Frame() == 0) {
        const float t = FixedFrameClock::SessionTime();
        const RaceStatus& status = slot.GetRaceStatus();
        if (!requested && gGame.GetRacePhase() == kPhaseGreen && status.laps == 0 &&
            status.lapDistance > 0.25f * lapLength && status.lapDistance < 0.5f * lapLength) {
            pit.SetServiceFlag(PitAction::kWantFrontTires, 1);
            pit.SetServiceFlag(PitAction::kWantRearTires, 1);
            ASSERT_TRUE(slot.RequestPitStop());
            requested = true;
        }
        if (lookAt < 0.0f && (crew->flags & PitCrew::kServiceRunning) && t >= crew->serviceStart + 2.0f) {
            lookAt = t;
            for (int i = 0; i < crew->memberCount; ++i) {
                PitCrewMember& member = crew->members[i];
                if (!member.active || !member.IsVisible() || !member.HasActor())
                    continue;
                Seen one{member.name, {}};
                float rotation[4];
                member.GetPose(one.position, rotation);
                seen.push_back(one);
            }
        }
        if (pit.GetState() == PitStateLeaving && leavingAt < 0.0f)
            leavingAt = t;
        if (leavingAt >= 0.0f && t > leavingAt + 2.0f)
            break;
    }
    ASSERT_GE(lookAt, 0.0f) << "the car was never served";
    ASSERT_EQ(seen.size(), 3u) << "the lead and the two wheel men";
    gGame.Post();

    // Watched as the replay viewer shows a saved replay.
    ASSERT_EQ(testing_support::LoadSavedRaceReplay(UserDir(), true), "");
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ReplayManager::SetCommand(ReplayManager::kModePaused);
    ReplayManager::SeekTo(lookAt);
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    PitCrew* played = gDynMan.GetSlot(kCar).GetVehicle().GetPitAction().GetActiveCrew();
    ASSERT_NE(played, nullptr) << "the replayed car has no crew";
    for (const Seen& one : seen) {
        SCOPED_TRACE(one.name);
        PitCrewMember* member = Member(*played, one.name.c_str());
        ASSERT_NE(member, nullptr);
        EXPECT_TRUE(member->IsVisible());
        float position[3], rotation[4];
        member->GetPose(position, rotation);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(position[k], one.position[k], 0.011f) << k;
    }
    QuitProgram();
}

// The player's car at "Pitcrew Detail" 1, handed to the computer and called in, makes a
// stop like any other: it is held at its box with its crew out, then sent off, and stays
// in the race; the crew parks once it has gone. Arriving must not park the car out of the
// race as a computer car's end-of-race return to its garage does.
TEST_F(PitStopRaceTest, ThePlayersCarHandedToTheComputerStaysInItsStopWithItsCrew)
{
    constexpr int kLaps = 3;
    StartRace(kLaps, 3, 1, true);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(gDynMan.GetSlot(1).GetVehicle().GetPitAction().GetActiveCrew(), nullptr);
    Slot& slot = gDynMan.GetSlot(0);
    Vehicle& car = slot.GetVehicle();
    PitAction& pit = car.GetPitAction();
    PitCrew* crew = pit.GetActiveCrew();
    ASSERT_NE(crew, nullptr);
    car.SetController(kControllerComputer, true);
    car.BuildSpeedProfile();
    const float lapLength = AIDatabase::GetLapLength();
    const float lap = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(lap, 0.0f);

    bool requested = false, crewShown = false;
    float atBoxAt = -1.0f, leavingAt = -1.0f, leftLaneAt = -1.0f, parkedAt = -1.0f, mostSpeedAtBox = 0.0f;
    const float deadline = 60.0f + 2.0f * static_cast<float>(kLaps + 1) * lap;
    while (FixedFrameClock::SessionTime() < deadline && FixedFrameClock::Frame() == 0) {
        const float t = FixedFrameClock::SessionTime();
        const RaceStatus& status = slot.GetRaceStatus();
        if (!requested && gGame.GetRacePhase() == kPhaseGreen && status.laps == 0 &&
            status.lapDistance > 0.25f * lapLength && status.lapDistance < 0.5f * lapLength) {
            ASSERT_TRUE(slot.RequestPitStop());
            requested = true;
        }
        const int32_t state = pit.GetState();
        if (state == PitStateAtBox && atBoxAt < 0.0f) {
            atBoxAt = t;
            crewShown = crew->lead && crew->lead->IsVisible();
        }
        if (state == PitStateLeaving && leavingAt < 0.0f)
            leavingAt = t;
        if (atBoxAt >= 0.0f && leavingAt < 0.0f && t > atBoxAt + 1.0f)
            mostSpeedAtBox = std::max(mostSpeedAtBox, std::fabs(car.GetSpeed()));
        if (leavingAt >= 0.0f && leftLaneAt < 0.0f && state == PitStateNone)
            leftLaneAt = t;
        if (leavingAt >= 0.0f && parkedAt < 0.0f && !crew->onDuty)
            parkedAt = t;
        if (parkedAt >= 0.0f || gGame.GetRacePhase() == kPhaseCheckered)
            break;
    }
    ASSERT_GE(atBoxAt, 0.0f) << "the car never stopped at its box";
    ASSERT_GE(leavingAt, atBoxAt);
    ASSERT_GE(parkedAt, leavingAt) << "the crew never parked";
    EXPECT_TRUE(crewShown) << "the crew was not out when the car stopped";
    EXPECT_LT(mostSpeedAtBox, 0.5f) << "the car moved while it was served";
    EXPECT_FALSE(slot.GetComputerDriver().IsParkedInPitBox());
    EXPECT_EQ(slot.GetRaceStatus().finishStatus, RaceStatus::kRunning);
    QuitProgram();
}

} // namespace
