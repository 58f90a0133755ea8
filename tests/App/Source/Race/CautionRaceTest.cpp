// A full-course caution in a whole race without a display: ten computer cars and the
// safety car on the synthetic track with its timing lines, Race 1 offline. The caution is
// called as the leader starts its second lap and must run from the safety car's
// deployment to the green flag, with the race going on to its chequered flag.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "support/HeadlessRace.h"
#include "support/SyntheticRaceTest.h"

using namespace tarn;

namespace {

constexpr int kCars = 10;
constexpr int kRaceLaps = 6;
constexpr int kFramesPerSecond = headless_race::kFramesPerSecond;
constexpr int kSafetyCarSlot = DynMan::kSafetyCarSlot;

// What one caution race leaves to check.
struct CautionRun {
    bool called = false;
    float calledAt = -1.0f;
    float deployedAt = -1.0f;
    float leaderShareAtDeploy = -1.0f;
    float safetyCarLeadAtDeploy = 0.0f; // lap distance from the leader forward to it
    float waitingEndedAt = -1.0f;
    float leaderGapAtWaitEnd = 0.0f;
    float lightsOffAt = -1.0f;
    bool inPitLaneAtLightsOff = false;
    bool reachedPitLaneAfter = false;
    float greenAgainAt = -1.0f;
    int32_t phaseAfterGreen = -1;
    int mostQueued = 0;
    std::vector<int32_t> flagStates; // each change, in order
    bool phaseYellowUnderCaution = true;
    bool sawYellowPhase = false;
    float chequeredAt = -1.0f;
    bool controlsFinite = true;
};

class CautionRaceTest : public testing_support::SyntheticRaceTest {
protected:
    CautionRaceTest() : SyntheticRaceTest(kCars) {}

    void SetUp() override
    {
        SyntheticRaceTest::SetUp();
        // The profile's own range keeps the setting off; a user's edited file turns it on.
        *gPlayerFile.OfCurrentMode(pf::FullCourseYellows).ValueAddress() = true;
        gPlayerFile.OfCurrentMode(pf::RaceLaps).Set(kRaceLaps);
        gPlayerFile[pf::RaceDistanceInLaps].Set(true);
        // Box 51, the safety car's, at the pit exit end of the pit lane; the other boxes
        // the track does not use share the spots it has.
        const size_t have = track_.pits.size();
        for (size_t n = have; n < static_cast<size_t>(Steward::kPitCount); ++n) {
            track_.pits.push_back(track_.pits[n % have]);
            track_.garages.push_back(track_.garages[n % have]);
        }
        const float lineX = track_.pits[0].position.x + 0.5f * options_.pitLength - 20.0f;
        track_.pits.back().position.x = lineX + 0.5f * options_.pitLength - 25.0f;
        track_.garages.back().position.x = track_.pits.back().position.x;
    }

    CautionRun Run(float seconds)
    {
        CautionRun run;
        WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
        WriteContentFile("GameData/Teams/Zed/SafetyCar.car", "Description=Safety car\n");
        EXPECT_EQ(RaceSetup::LoadVehicleList(), 2);
        const float referenceLap = headless_race::Start(root_.string(), track_, options_, kCars, true, true);
        EXPECT_GT(referenceLap, 0.0f) << "the track, its timing scene or the safety car did not load";
        if (referenceLap <= 0.0f)
            return run;

        const float length = AIDatabase::GetLapLength();
        Slot& safetyCar = gDynMan.GetSlot(kSafetyCarSlot);
        int32_t lastFlag = Steward::GetFlagState();
        bool wasOut = false;
        bool wasWaiting = false;
        const int frames = static_cast<int>(seconds * kFramesPerSecond);
        for (int frame = 1; frame <= frames; ++frame) {
            const float t = static_cast<float>(frame) / kFramesPerSecond;
            headless_race::BeginFrame(frame);
            const int32_t leaderId = Steward::GetSlotForGridPosition(0);
            Slot* leader = leaderId >= 0 && leaderId < kCars ? &gDynMan.GetSlot(leaderId) : nullptr;
            if (!run.called && gGame.GetRacePhase() == kPhaseGreen && leader && leader->GetRaceStatus().laps >= 1) {
                Steward::BroadcastFlag(Steward::kFlagCautionCalled, -1);
                run.called = true;
                run.calledAt = t;
            }
            headless_race::EndFrame();

            const int32_t flag = Steward::GetFlagState();
            if (flag != lastFlag) {
                run.flagStates.push_back(flag);
                lastFlag = flag;
                if (flag == Steward::kFlagGreen && run.called) {
                    run.greenAgainAt = t;
                    run.phaseAfterGreen = gGame.GetRacePhase();
                }
            }
            // The yellow phase lasts from the call until the green is to come.
            if (run.called && flag >= Steward::kFlagCautionCalled && flag <= Steward::kFlagSafetyCarComesIn) {
                run.sawYellowPhase = true;
                if (gGame.GetRacePhase() != kPhaseYellow)
                    run.phaseYellowUnderCaution = false;
            }
            const bool out = SafetyCar::IsOut();
            if (out && !wasOut && run.called && run.deployedAt < 0.0f && leader) {
                run.deployedAt = t;
                run.leaderShareAtDeploy = leader->GetRaceStatus().lapDistance / length;
                run.safetyCarLeadAtDeploy = leader->GetComputerDriver().GetLapDistanceTo(safetyCar.GetComputerDriver());
            }
            if (!out && wasOut && run.deployedAt >= 0.0f && run.lightsOffAt < 0.0f) {
                run.lightsOffAt = t;
                run.inPitLaneAtLightsOff = safetyCar.GetVehicle().IsInPitLane();
            }
            if (run.lightsOffAt >= 0.0f && safetyCar.GetVehicle().IsInPitLane())
                run.reachedPitLaneAfter = true;
            const bool waiting = SafetyCar::IsWaiting();
            if (wasWaiting && !waiting && run.waitingEndedAt < 0.0f) {
                run.waitingEndedAt = t;
                const int32_t queueLeader = Steward::GetFieldOrderQueue().GetEntry(0);
                if (queueLeader >= 0 && queueLeader < kCars)
                    run.leaderGapAtWaitEnd = gDynMan.GetSlot(queueLeader).GetComputerDriver().GetLapDistanceTo(
                        safetyCar.GetComputerDriver());
            }
            wasOut = out;
            wasWaiting = waiting;
            const FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
            run.mostQueued = std::max(run.mostQueued, static_cast<int>(queue.counts[0] + queue.counts[1]));

            for (int i = 0; i < kCars; ++i) {
                const Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
                if (!std::isfinite(car.GetSteering()) || !std::isfinite(car.GetThrottle()) ||
                    !std::isfinite(car.GetBrake()))
                    run.controlsFinite = false;
            }
            if (run.chequeredAt < 0.0f && gGame.GetRacePhase() == kPhaseCheckered) {
                run.chequeredAt = t;
                break;
            }
        }
        return run;
    }
};

TEST_F(CautionRaceTest, ACautionCalledOnTheSecondLapRunsToTheGreenFlagAndTheRaceFinishes)
{
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track_));
    headless_race::FitCar(root_.string(), gDynMan.GetSlot(0).GetVehicle(), false);
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    const float referenceLap = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(referenceLap, 0.0f);
    // Six laps, four or five of them at the formation speed behind the safety car.
    const float formationLap = AIDatabase::GetLapLength() / (80.0f / 3.6f);
    const CautionRun run = Run(60.0f + 2.0f * kRaceLaps * referenceLap + 6.0f * formationLap);

    ASSERT_TRUE(run.called);
    ASSERT_GE(run.deployedAt, 0.0f) << "the safety car never came out";
    EXPECT_GT(run.leaderShareAtDeploy, 0.85f);
    EXPECT_LT(run.leaderShareAtDeploy, 0.95f);
    EXPECT_GT(run.safetyCarLeadAtDeploy, 0.0f) << "the safety car came out behind the leader";
    EXPECT_GE(run.lightsOffAt, run.deployedAt) << "the safety car's lights never went off";
    ASSERT_GE(run.greenAgainAt, 0.0f) << "the caution never ended";
    EXPECT_GE(run.greenAgainAt, run.lightsOffAt);

    // The states of the caution, in order: called, led, the last laps, in, green.
    ASSERT_FALSE(run.flagStates.empty());
    EXPECT_EQ(run.flagStates.front(), Steward::kFlagCautionCalled);
    EXPECT_EQ(run.flagStates.back(), Steward::kFlagGreen);
    for (const int32_t state : {Steward::kFlagSafetyCarComesIn, Steward::kFlagGreenToCome})
        EXPECT_NE(std::find(run.flagStates.begin(), run.flagStates.end(), state), run.flagStates.end()) << state;
    EXPECT_TRUE(std::any_of(run.flagStates.begin(), run.flagStates.end(), [](int32_t s) {
        return s == Steward::kFlagSafetyCarLeads || s == Steward::kFlagOneLapToGo || s == Steward::kFlagAboutToComeIn;
    }));
    EXPECT_TRUE(run.sawYellowPhase);
    EXPECT_TRUE(run.phaseYellowUnderCaution);
    EXPECT_EQ(run.phaseAfterGreen, kPhaseGreen);

    EXPECT_GE(run.chequeredAt, run.greenAgainAt) << "the race never took its chequered flag";
    EXPECT_TRUE(run.controlsFinite);

    // The cars crossing the line join the queue behind the safety car, which waits for
    // its leader to close up, and the safety car comes back into the pit lane.
    EXPECT_GE(run.mostQueued, kCars / 2) << "the cars did not queue behind the safety car";
    ASSERT_GE(run.waitingEndedAt, run.deployedAt) << "the safety car never stopped waiting";
    EXPECT_LT(run.waitingEndedAt, run.greenAgainAt);
    EXPECT_GT(run.leaderGapAtWaitEnd, -50.0f);
    EXPECT_LT(run.leaderGapAtWaitEnd, 50.0f) << "the queue leader had not closed up";
    EXPECT_TRUE(run.reachedPitLaneAfter) << "the safety car never came back into the pit lane";
    RecordProperty("time_under_caution_s", std::to_string(run.greenAgainAt - run.calledAt));
    RecordProperty("cars_queued", run.mostQueued);
    RecordProperty("waiting_ended_s", std::to_string(run.waitingEndedAt));
    RecordProperty("queue_leader_gap_at_wait_end_m", std::to_string(run.leaderGapAtWaitEnd));
    RecordProperty("safety_car_back_in_pit_lane", run.reachedPitLaneAfter ? 1 : 0);
}

} // namespace

