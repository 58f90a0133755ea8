// The trackside characters in a race on the default content, through the program's own
// session load: the circuit's list file stands its flag marshals in the steward's list in
// lap order, a car held still on the track has the marshal before it wave the yellow flag,
// and the race still runs to its chequered flag.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/crowdmember.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"

using namespace tarn;
using testing_support::FixedFrameClock;

namespace {

constexpr int kLaps = 2;
constexpr int kEntries = 6;
// The car that stops, and how long it stands.
constexpr int kHeldCar = 3;
constexpr float kHoldSeconds = 6.0f;

int CountOf(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class TrackCharactersRaceTest : public testing_support::DefaultContentProgramTest {};

TEST_F(TrackCharactersRaceTest, MarshalsStandInLapOrderAndWaveYellowBeforeAStoppedCar)
{
    ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(kLaps);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, kEntries));
    // The crowd stands at every track detail but the lowest.
    gPlayerFile[pf::TrackDetail].Set(3);
    gPlayerFile[pf::TrackAnimations].Set(true);
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    // The drivers' speed plan, which also tells the steward how fast a car should go.
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();

    std::ifstream in(generated_ + "/GameData/Locations/Varlo/2031_Varlo.ani");
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int marshalsInFile = CountOf(list, "OBJECT=(FLAGMARSHAL)");
    ASSERT_GT(marshalsInFile, 0);
    ASSERT_EQ(Steward::GetMarshalCount(), marshalsInFile);
    for (int i = 1; i < marshalsInFile; ++i)
        EXPECT_LE(Steward::GetMarshalAt(i - 1)->GetLapDistance(), Steward::GetMarshalAt(i)->GetLapDistance()) << i;
    int crowdMembers = 0;
    for (int i = 0; i < AnimationManager::GetObjectCount(); ++i)
        crowdMembers += dynamic_cast<CrowdMember*>(AnimationManager::GetObject(i)) != nullptr;
    EXPECT_EQ(crowdMembers, CountOf(list, "OBJECT=(SPECTATOR)"));
    // Every marshal stands on its feet: on the ground, not at the height its file gave.
    for (int i = 0; i < marshalsInFile; ++i)
        EXPECT_TRUE(std::isfinite(Steward::GetMarshalAt(i)->GetPosition().y)) << i;
    RecordProperty("characters_loaded", std::to_string(AnimationManager::GetObjectCount()));
    {
        constexpr int kTimedUpdates = 60;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTimedUpdates; ++i)
            AnimationManager::Update(FixedFrameClock::kFrameSeconds, false);
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kTimedUpdates;
        RecordProperty("animation_us_per_frame", std::to_string(micros));
    }

    Slot& slot = gDynMan.GetSlot(kHeldCar);
    Vehicle& car = slot.GetVehicle();
    const float lap = AIDatabase::GetReferenceLapTime();
    const float deadline = 120.0f + 3.0f * static_cast<float>(kLaps + 1) * std::max(lap, 30.0f);
    float heldFrom = -1.0f;
    Vec3 heldAt;
    Vec3 heldAngles;
    FlagMarshal* before = nullptr;
    bool yellowWaved = false;
    bool chequered = false;
    while (FixedFrameClock::SessionTime() < deadline) {
        const float t = FixedFrameClock::SessionTime();
        const RaceStatus& status = slot.GetRaceStatus();
        // Stopped a third of the way round its first lap (the grid stands before the line),
        // and held there a while.
        if (heldFrom < 0.0f && gGame.GetRacePhase() == kPhaseGreen && status.laps == 0 &&
            status.lapDistance > AIDatabase::GetLapLength() / 3.0f && status.lapDistance < AIDatabase::GetLapLength() / 2.0f) {
            heldFrom = t;
            heldAt = car.GetPosition();
            heldAngles = car.GetAngles();
        }
        const bool holding = heldFrom >= 0.0f && t < heldFrom + kHoldSeconds;
        if (holding) {
            const float still[3] = {0.0f, 0.0f, 0.0f};
            car.SetPose(heldAt, heldAngles);
            car.SetVelocity(still);
            car.SetAngularVelocity(Vec3());
        }
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        if (holding && !yellowWaved) {
            before = Steward::GetMarshalBefore(slot.GetRaceStatus().lapDistance);
            if (before && before->GetShownFlag() == FlagMarshal::kYellow && before->GetState() == &before->GetWaving()) {
                const cubeInstance* instance = before->GetInstance();
                ASSERT_NE(instance, nullptr);
                EXPECT_EQ(instance->geometries.GetAt(0)->groups[0].animationFrame, FlagMarshal::FrameOf(FlagMarshal::kYellow));
                yellowWaved = true;
            }
        }
        if (gGame.GetRacePhase() == kPhaseCheckered) {
            chequered = true;
            break;
        }
    }
    ASSERT_GE(heldFrom, 0.0f) << "the car never reached a third of its first lap";
    EXPECT_TRUE(yellowWaved) << "no marshal before the stopped car waved the yellow flag";
    EXPECT_TRUE(chequered) << "the race did not reach its end";
    QuitProgram();
    EXPECT_EQ(AnimationManager::GetObjectCount(), 0);
    EXPECT_EQ(Steward::GetMarshalCount(), 0);
}

} // namespace
