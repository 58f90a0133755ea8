// A race on the default content saved while it runs, the program ended and started again
// as a player would, the saved game loaded from the menu and the race continued to its
// chequered flag. The frames run on a clock that the test advances.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdstate.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/repairstate.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::FixedFrameClock;

namespace {

// A short race of a small field: long enough to save it on its second lap and still race
// a lap after loading it.
constexpr int kEntries = 6;
constexpr int kRaceLaps = 3;
// How long the test waits for each part of the race, in reference laps.
constexpr float kLapsToSecondLap = 3.0f;
constexpr float kLapsToFinish = 2.0f * kRaceLaps;
// The blocks of a slot's entry in the saved game that the test reads.
constexpr size_t kEntryPit = 13520, kEntryPitSize = 22376;
// Within an entry: the handicap, the car's pose in its snapshot (reference point and
// angles), and the computer driver's two steering limits in its run state.
constexpr size_t kEntryHandicap = 216, kEntryPose = 220 + 1120, kPoseSize = 24;
constexpr size_t kEntrySteerLimits = Slot::kSaveDriverOffset + 180 + 36;
// The times that the race status and the pit state keep from the clock: the lap's elapsed
// time, and (within the pit block) the state's start, the stop's arrival, service start and
// end, the refuelling's start and the jack's up and down times.
constexpr size_t kEntryLapElapsed = Slot::kSaveRaceStatusOffset + 188;
constexpr size_t kEntryPitTimes[] = {651, 657, 661, 665, 681, 733, 737};
// Within the steward's record: the session's start and end times.
constexpr size_t kStewardPhaseStart = 4, kStewardPhaseEnd = 8;

// What the test keeps of a car at the save.
struct SavedCar {
    int32_t laps = 0;
    int32_t position = 0;
    int32_t finishStatus = 0;
    float lastLapTime = 0.0f;
    float bestLap = 0.0f;
    int32_t penaltyCount = 0;
    float fuel = 0.0f;
    float damage = 0.0f;
    std::vector<uint8_t> pit;
    std::vector<uint8_t> repairs;
};

// The repair records of a slot as the save writes them.
std::vector<uint8_t> RepairBytes(const Slot& slot)
{
    std::vector<uint8_t> bytes(2 * RepairState::kSize);
    slot.GetConditionSnapshot().Write(bytes.data());
    slot.GetSessionStartSnapshot().Write(bytes.data() + RepairState::kSize);
    return bytes;
}

SavedCar Keep(const Slot& slot, const uint8_t* entry)
{
    SavedCar car;
    const RaceStatus& status = slot.GetRaceStatus();
    car.laps = status.laps;
    car.position = status.position;
    car.finishStatus = status.finishStatus;
    car.lastLapTime = status.lastLapTime;
    car.bestLap = status.bestLap;
    car.penaltyCount = status.penaltyCount;
    car.fuel = slot.GetVehicle().GetFuel();
    car.damage = slot.GetVehicle().GetAccumulatedDamage();
    // The pit state but for its times from the clock, which the image check compares.
    car.pit.assign(entry + kEntryPit, entry + kEntryPit + kEntryPitSize);
    for (const size_t at : kEntryPitTimes)
        std::fill_n(car.pit.begin() + static_cast<std::ptrdiff_t>(at), 4, uint8_t{0});
    car.repairs = RepairBytes(slot);
    return car;
}

// Where a byte of the image lies, for the messages.
std::string Where(size_t offset)
{
    char text[96];
    if (offset >= StateMan::kSlotEntries && offset < StateMan::kExtraSlot + Slot::kSaveRecordSize) {
        const size_t entry = (offset - StateMan::kSlotEntries) / Slot::kSaveRecordSize;
        std::snprintf(text, sizeof text, "slot entry %zu, offset %zu", entry,
                      (offset - StateMan::kSlotEntries) % Slot::kSaveRecordSize);
    } else {
        std::snprintf(text, sizeof text, "image offset %zu", offset);
    }
    return text;
}

class SavedRaceTest : public testing_support::DefaultContentProgramTest {
protected:

    std::string ReadFile(const std::filesystem::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The saved game's file as the game names it, and its garage copy.
    static std::filesystem::path NativePath(std::string path)
    {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    struct Range {
        size_t at;
        size_t size;
        bool Holds(size_t offset) const { return offset >= at && offset < at + size; }
    };
    static Range EntryRange(int entry)
    {
        return {StateMan::kSlotEntries + static_cast<size_t>(entry) * Slot::kSaveRecordSize, Slot::kSaveRecordSize};
    }

    // The image filled now against the saved one, byte by byte, but for the ranges left
    // out. Three kinds of value may differ, each by its own rule:
    // - clock times. The steward keeps session times: its start and end of the session
    //   are shifted by one amount, the difference between the clock at the restore and
    //   the saved clock. The race statuses and the pit states keep times from now (the
    //   lap's elapsed time, the pit stop's times), which follow the clock that has passed
    //   since the restore (the frame's end advances it after the resume step); so do the
    //   times of the weather's forecast points, which are kept from now;
    // - the cars' poses pass through the orientation matrix, and agree within 1e-5 (relative
//   to a position's size: a float 190 m out steps by 1.5e-5);
    // - what a block's own restore sets anew: the computer driver's steering limits, which
    //   its path tracking works out again from where the car stands, and a handicap of 0,
    //   which the car keeps as its token ballast of 0.1 kg.
    void CheckImageAsSaved(const uint8_t* saved, Range skipA, Range skipB, const char* when)
    {
        const uint8_t* now = StateMan::GetImage();
        std::vector<bool> checked(StateMan::kImageSize, false);
        auto value = [&checked](const uint8_t* image, size_t at) {
            for (size_t k = 0; k < 4; ++k)
                checked[at + k] = true;
            return le::GetFloat(image + at);
        };
        const size_t steward = StateMan::kSteward;
        const float shift = value(now, steward + kStewardPhaseStart) - value(saved, steward + kStewardPhaseStart);
        EXPECT_NEAR(value(now, steward + kStewardPhaseEnd) - value(saved, steward + kStewardPhaseEnd), shift,
                    1e-6f * std::fabs(le::GetFloat(saved + steward + kStewardPhaseEnd)) + 1e-3f)
            << when << ": the session's end moved by another amount than its start";
        const float passed = value(now, steward + StateMan::kStewardSavedClock) -
                             value(saved, steward + StateMan::kStewardSavedClock) - shift;
        // The clock may pass a frame either way: the paused game's frame takes its time back.
        EXPECT_LE(std::fabs(passed), 2.0f * FixedFrameClock::kFrameSeconds) << when;

        const int points = std::clamp(le::GetInt32(saved + StateMan::kWeather), 0, 144);
        for (int i = 0; i < points; ++i) {
            const size_t at = StateMan::kWeather + 4 + 12 * static_cast<size_t>(i);
            const float was = le::GetFloat(saved + at);
            EXPECT_NEAR(value(now, at), was - passed, 1e-6f * std::fabs(was) + 1e-3f)
                << when << ": weather point " << i;
        }

        const int entries = le::GetInt32(saved + StateMan::kSlotCount);
        for (int e = 0; e <= StateMan::kMaxSlotEntries; ++e) {
            if (e >= entries && e != StateMan::kMaxSlotEntries)
                continue;
            const size_t entry = e == StateMan::kMaxSlotEntries ? StateMan::kExtraSlot : EntryRange(e).at;
            if (skipA.Holds(entry) || skipB.Holds(entry))
                continue;
            auto fromNow = [&](size_t at, float sign) {
                const float was = le::GetFloat(saved + entry + at);
                EXPECT_NEAR(value(now, entry + at), was + sign * passed, 1e-6f * std::fabs(was) + 1e-3f)
                    << when << ": " << Where(entry + at);
            };
            fromNow(kEntryLapElapsed, 1.0f);
            for (const size_t at : kEntryPitTimes)
                fromNow(kEntryPit + at, -1.0f);
            for (size_t at = kEntryPose; at < kEntryPose + kPoseSize; at += 4) {
                const float was = le::GetFloat(saved + entry + at);
                EXPECT_NEAR(value(now, entry + at), was, 1e-5f * std::max(1.0f, std::fabs(was)))
                    << when << ": " << Where(entry + at);
            }
            value(now, entry + kEntrySteerLimits);
            value(now, entry + kEntrySteerLimits + 4);
            if (le::GetFloat(saved + entry + kEntryHandicap) == 0.0f) {
                EXPECT_EQ(value(now, entry + kEntryHandicap), 0.1f) << when << ": " << Where(entry);
            }
        }

        int reported = 0;
        for (size_t at = 0; at < StateMan::kImageSize; ++at) {
            if (now[at] == saved[at] || checked[at] || skipA.Holds(at) || skipB.Holds(at))
                continue;
            if (++reported <= 40)
                ADD_FAILURE() << when << ": " << Where(at) << " holds " << int(now[at]) << ", saved "
                              << int(saved[at]);
        }
        EXPECT_EQ(reported, 0) << when << ": bytes that differ from the save";
    }

    // Every car has its laps, position, lap times, penalties, fuel, damage, pit state and
    // repair records as saved.
    static void CheckCarAsSaved(const SavedCar& saved, const Slot& slot, int i)
    {
        SCOPED_TRACE(i);
        const uint8_t* entry = StateMan::GetImage() + EntryRange(i).at;
        const SavedCar now = Keep(slot, entry);
        EXPECT_EQ(now.laps, saved.laps);
        EXPECT_EQ(now.position, saved.position);
        EXPECT_EQ(now.finishStatus, saved.finishStatus);
        EXPECT_EQ(now.lastLapTime, saved.lastLapTime);
        EXPECT_EQ(now.bestLap, saved.bestLap);
        EXPECT_EQ(now.penaltyCount, saved.penaltyCount);
        EXPECT_EQ(now.fuel, saved.fuel);
        EXPECT_EQ(now.damage, saved.damage);
        EXPECT_TRUE(now.pit == saved.pit);
        EXPECT_TRUE(now.repairs == saved.repairs);
    }
};

TEST_F(SavedRaceTest, ARaceSavedOnItsSecondLapIsLoadedIntoAFreshGameAndRunsToItsEnd)
{
    // ---- The race, run until its leader starts its second lap ----
    ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(kRaceLaps);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, kEntries));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    const float referenceLap = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(referenceLap, 0.0f);

    auto leaderLaps = [] {
        int32_t most = 0;
        for (int i = 0; i < kEntries; ++i)
            most = std::max(most, gDynMan.GetSlot(i).GetRaceStatus().laps);
        return most;
    };
    while (leaderLaps() < 1 && FixedFrameClock::SessionTime() < kLapsToSecondLap * referenceLap)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_EQ(leaderLaps(), 1) << "no car started its second lap by " << FixedFrameClock::SessionTime() << " s";

    ASSERT_TRUE(StateMan::SaveState());
    const std::filesystem::path savePath = NativePath(StateMan::GetSavePath());
    EXPECT_EQ(savePath.filename(), "GameSIMQUICK.sve");
    EXPECT_EQ(savePath.parent_path().filename(), "Save");
    const std::string saved = ReadFile(savePath);
    ASSERT_EQ(saved.size(), StateMan::kImageSize);
    EXPECT_TRUE(std::filesystem::exists(savePath.parent_path() / "GameSIMQUICKGar.sve"));
    std::printf("saved at %.2f s of the session\n", FixedFrameClock::SessionTime());
    const uint8_t* savedImage = reinterpret_cast<const uint8_t*>(saved.data());
    std::vector<SavedCar> before;
    for (int i = 0; i < kEntries; ++i)
        before.push_back(Keep(*gDynMan.GetListEntry(i), savedImage + StateMan::kSlotEntries + i * Slot::kSaveRecordSize));
    QuitProgram();

    // ---- A fresh game: the menu loads the save, and the session starts from it ----
    ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
    ASSERT_EQ(StateMan::ReadState(true), StateMan::kRead);
    EXPECT_TRUE(StateMan::IsResuming());
    Options::LeaveMenuLoop();
    ASSERT_EQ(gGame.Setup(), 0);
    ASSERT_EQ(gDynMan.GetActiveCount(), kEntries);
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    while (StateMan::GetResumeTimer() < 0.0f && FixedFrameClock::SessionTime() < 5.0f)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_GE(StateMan::GetResumeTimer(), 0.0f) << "the first resume step never ran";
    // The replay recorder is held while the session is put back.
    EXPECT_TRUE(ReplayManager::IsRecordingSuspended());

    // After the first step the game's image is the saved one. The pre-race sequence that
    // the step enters gives the player's slot back to the player and restarts it, as it
    // does for every drive: that slot and the detailed car are compared once the second
    // step has applied the session state again.
    StateMan::FillImage();
    CheckImageAsSaved(savedImage, {StateMan::kPlayerModel, StateMan::kPlayerModelSize}, EntryRange(0), "first step");
    for (int i = 1; i < kEntries; ++i)
        CheckCarAsSaved(before[static_cast<size_t>(i)], *gDynMan.GetListEntry(i), i);
    // The check filled the one image that the second step applies from: the saved game
    // goes back into it, as it was loaded.
    ASSERT_EQ(StateMan::ReadState(false), StateMan::kRead);

    // The second step, a frame later: the session state once more, then the game paused on
    // the player's escape page, in the saved gear.
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_FALSE(StateMan::IsResuming());
    EXPECT_FALSE(ReplayManager::IsRecordingSuspended());
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_EQ(OnScreen::GetHudMode(), OnScreen::kHudModeEscapePage);
    EXPECT_EQ(HDVehicle::Get().selectedGear,
              le::GetInt32(savedImage + StateMan::kPlayerModel + HDVehicleState::kSelectedGear));
    StateMan::FillImage();
    CheckImageAsSaved(savedImage, {0, 0}, {0, 0}, "second step");
    for (int i = 0; i < kEntries; ++i)
        CheckCarAsSaved(before[static_cast<size_t>(i)], *gDynMan.GetListEntry(i), i);

    // ---- Continued, as the player unpauses, to the chequered flag ----
    gGame.SetPaused(false);
    const float resumedAt = FixedFrameClock::SessionTime();
    std::vector<float> lastLap(kEntries);
    for (int i = 0; i < kEntries; ++i)
        lastLap[static_cast<size_t>(i)] = gDynMan.GetListEntry(i)->GetRaceStatus().lastLapTime;
    bool chequered = false;
    int finished = 0;
    while (finished < kEntries && FixedFrameClock::SessionTime() < resumedAt + kLapsToFinish * referenceLap) {
        ASSERT_EQ(FixedFrameClock::Frame(), 0) << "the session ended at " << FixedFrameClock::SessionTime() << " s";
        chequered = chequered || gGame.GetRacePhase() == kPhaseCheckered;
        finished = 0;
        for (int i = 0; i < kEntries; ++i) {
            const RaceStatus& status = gDynMan.GetListEntry(i)->GetRaceStatus();
            finished += status.finishStatus == RaceStatus::kFinished ? 1 : 0;
            float& last = lastLap[static_cast<size_t>(i)];
            if (status.lastLapTime != last) {
                last = status.lastLapTime;
                EXPECT_GT(last, 0.0f) << "car " << i << " on lap " << status.laps;
                EXPECT_LE(last, 2.0f * referenceLap) << "car " << i << " on lap " << status.laps;
            }
        }
    }
    EXPECT_TRUE(chequered);
    EXPECT_EQ(finished, kEntries) << "by " << FixedFrameClock::SessionTime() << " s";
    for (int i = 0; i < kEntries; ++i) {
        const RaceStatus& status = gDynMan.GetListEntry(i)->GetRaceStatus();
        EXPECT_EQ(status.laps, kRaceLaps) << "car " << i << " had " << before[static_cast<size_t>(i)].laps
                                          << " laps at the save";
        EXPECT_GE(status.laps, before[static_cast<size_t>(i)].laps) << i;
    }
    std::printf("finishing order:");
    for (int p = 0; p < kEntries; ++p)
        std::printf(" %d", Steward::GetPositionTableEntry(p));
    std::printf("\n");
    gGame.Post();
    const std::filesystem::path results = std::filesystem::path(UserDir()) / "UserData/Log/Results/raceresults.txt";
    const std::string text = ReadFile(results);
    EXPECT_NE(text.find("[Slot"), std::string::npos) << "no results written to " << results;
    Options::RequestQuit();
    EXPECT_EQ(gGame.Setup(), 1);
    testing_support::LeaveProgram();
    entered_ = false;
}

} // namespace
