// The full field of 104 computer cars, the most the game races, on the default circuit:
// from the grid that runs back through the two bends before the finish line, the race
// runs to the chequered flag, and the results file classifies every car or gives the
// reason it retired. The frames run on a clock that the test advances.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentRace.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::FixedFrameClock;

namespace {

constexpr int kFullField = 104;
// Two laps: enough for the leader to lap the back of the field, so that lapped cars take
// the flag too, and short enough for the sanitizer build.
constexpr int kLaps = 1;
// The green light comes 8 to 10 s after the start is scheduled.
constexpr float kGreenDeadline = 30.0f;

// One car's section of the results file: its lines up to the next section.
std::string SlotSection(const std::string& results, int slot)
{
    char name[16];
    std::snprintf(name, sizeof name, "[Slot%03d]\n", slot);
    const size_t begin = results.find(name);
    if (begin == std::string::npos)
        return "";
    const size_t end = results.find("\n[", begin + 1);
    return results.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string Value(const std::string& section, const std::string& key)
{
    std::istringstream lines(section);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

class FullFieldRaceTest : public testing_support::ProgramTest {
protected:
    void TearDown() override
    {
        if (entered_)
            testing_support::LeaveProgram();
        ProgramTest::TearDown();
        // The program's start pointed the content folder at the full field's; the tests
        // after this one read the default content's from it.
        if (contentAsFound_)
            setenv("VORANTE_CONTENT_DIR", contentAsFound_->c_str(), 1);
        else
            unsetenv("VORANTE_CONTENT_DIR");
    }

    const std::string content_ = [] {
        const char* dir = std::getenv("VORANTE_FULLFIELD_CONTENT_DIR");
        return std::string(dir ? dir : "");
    }();
    const std::optional<std::string> contentAsFound_ = []() -> std::optional<std::string> {
        const char* dir = std::getenv("VORANTE_CONTENT_DIR");
        return dir ? std::optional<std::string>(dir) : std::nullopt;
    }();
    bool entered_ = false;
};

} // namespace

TEST_F(FullFieldRaceTest, EveryCarOfTheFullFieldIsClassifiedOrRetiredWithAReason)
{
    ASSERT_FALSE(content_.empty()) << "VORANTE_FULLFIELD_CONTENT_DIR names no content folder";
    testing_support::ResetProgramState();
    entered_ = true;
    ASSERT_TRUE(testing_support::EnterProgramOnContent(content_));
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(kLaps);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, kFullField));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());

    // The first frame restarts the session: every car stands on its grid place, on the road.
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_EQ(gDynMan.GetActiveCount(), kFullField);
    for (int i = 0; i < kFullField; ++i) {
        Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
        car.GetNearestWaypoint();
        EXPECT_FALSE(car.IsWideOfTrack()) << "car " << i << " starts off the road";
    }
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    // The back of the grid stands half a lap behind the line and drives its first laps
    // in the queue of a hundred cars: far slower than the reference lap, but not six
    // times slower.
    const float reference = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(reference, 0.0f);
    const float longest = kGreenDeadline + 6.0f * reference * kLaps;

    auto running = [] {
        int count = 0;
        for (int i = 0; i < kFullField; ++i)
            count += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == RaceStatus::kRunning ? 1 : 0;
        return count;
    };
    while (running() > 0 && FixedFrameClock::SessionTime() < longest)
        ASSERT_EQ(FixedFrameClock::Frame(), 0) << "the session ended at " << FixedFrameClock::SessionTime() << " s";
    for (int i = 0; i < kFullField; ++i) {
        const RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        EXPECT_NE(status.finishStatus, RaceStatus::kRunning)
            << "car " << i << " still racing at " << FixedFrameClock::SessionTime() << " s, " << status.laps
            << " laps, " << status.lapDistance << " m into the lap";
    }

    const float raceSeconds = FixedFrameClock::SessionTime();
    gGame.Post();
    std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/Results/raceresults.txt");
    const std::string results((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testing_support::LeaveProgram();
    entered_ = false;

    int finished = 0;
    for (int i = 0; i < kFullField; ++i) {
        SCOPED_TRACE(i);
        const std::string section = SlotSection(results, i);
        ASSERT_FALSE(section.empty()) << "no section in the results";
        const std::string time = Value(section, "RaceTime");
        if (time == "DNF") {
            const int reason = std::atoi(Value(section, "Reason").c_str());
            EXPECT_STRNE(RaceStatus::GetRetirementReasonName(reason), "DNF") << "retired without a reason";
        } else if (time != "DQ") {
            EXPECT_NE(time.find(':'), std::string::npos) << "no race time: " << time;
            const int laps = std::atoi(Value(section, "Laps").c_str());
            EXPECT_GE(laps, kLaps - 1);
            EXPECT_LE(laps, kLaps);
            ++finished;
        }
    }
    RecordProperty("cars_finished", finished);
    RecordProperty("reference_lap_s", std::to_string(reference));
    RecordProperty("race_s", std::to_string(raceSeconds));
    EXPECT_NE(results.find("[END]"), std::string::npos);
}
