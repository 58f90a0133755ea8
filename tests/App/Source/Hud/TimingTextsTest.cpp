// The timing texts of the viewed car, as the dashes and the overlay pages print them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/waypoint.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

constexpr int kCar = 0;
constexpr int kOther = 1;
constexpr float kNow = 100.0f;
// The reference speed the test track's waypoints are timed with: a slow one, so that
// one lap lasts long enough for gaps of minutes.
constexpr float kReferenceSpeed = 5.0f;

using Formatter = int (*)(char*, size_t);

class TimingTextsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gVidMan.ResetClock(kNow);
        gDynMan.SetViewedVehicle(kCar);
        gDynMan.SetPlayerVehicle(kCar);
        Car().GetVehicle().SetController(kControllerLocalPlayer, false);
    }

    static Slot& Car() { return gDynMan.GetSlot(kCar); }
    static Slot& Other() { return gDynMan.GetSlot(kOther); }
    static RaceStatus& Status(int id = kCar) { return gDynMan.GetSlot(id).GetRaceStatus(); }

    // A car that has completed laps: each lap's start and time recorded.
    static void CompleteLaps(RaceStatus& status, const std::vector<float>& starts, const std::vector<float>& times)
    {
        status.RestartSession();
        status.laps = static_cast<int32_t>(times.size());
        for (size_t i = 0; i < starts.size(); ++i)
            status.SetLapStartTime(static_cast<int>(i) + 1, starts[i]);
        for (size_t i = 0; i < times.size(); ++i)
            status.SetLapTime(static_cast<int>(i), times[i]);
    }

    static std::string Text(Formatter format)
    {
        char out[OnScreen::kTextSize];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(format(out, sizeof out), 0);
        return out;
    }

    // The test track, its waypoints timed at the reference speed.
    void LoadTimedTrack()
    {
        track_ = synthetic_track::Build(options_);
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track_));
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
            if (Waypoint* w = AIDatabase::GetWaypoint(i))
                w->cumulativeTime = w->lapDistance / kReferenceSpeed;
        AIDatabase::SetReferenceLapTime(AIDatabase::GetLapLength() / kReferenceSpeed);
    }

    // Puts a car where the reference lap has run for the seconds given.
    void PlaceAtReferenceTime(Slot& slot, float seconds)
    {
        const synthetic_track::LinePoint at =
            synthetic_track::CentreLineAt(options_, seconds * kReferenceSpeed);
        slot.GetVehicle().SetPose(at.position, Vec3(0.0f, synthetic_track::detail::Heading(at.direction), 0.0f));
        slot.GetRaceStatus().lapSection = 1;
    }

    synthetic_track::Options options_;
    synthetic_track::Track track_;
};

// Every form shows its placeholder for a car that has not yet completed a lap and has
// no car around.
TEST_F(TimingTextsTest, CarWithoutCompletedLapShowsThePlaceholders)
{
    const Formatter longForms[] = {OnScreen::FormatLapTime, OnScreen::FormatBestLapTime, OnScreen::FormatSplitDelta,
                                   OnScreen::FormatGapAhead, OnScreen::FormatGapBehind};
    const Formatter shortForms[] = {OnScreen::FormatLapTimeShort, OnScreen::FormatBestLapTimeShort,
                                    OnScreen::FormatSplitDeltaShort, OnScreen::FormatGapAheadShort,
                                    OnScreen::FormatGapBehindShort};
    for (Formatter format : longForms)
        EXPECT_EQ(Text(format), " -:--.---");
    for (Formatter format : shortForms)
        EXPECT_EQ(Text(format), " -:--.-");
}

// Just after the line the lap just completed stands in for the running time: ten
// seconds live, one second in a replay.
TEST_F(TimingTextsTest, LapTimeShowsTheLastLapJustAfterTheLine)
{
    struct Case {
        const char* name;
        bool replay;
        float at; // session time, or the replay's time
        const char* text;
        const char* shortText;
    };
    const Case cases[] = {
        {"live, 4 s after the line", false, 94.0f, " 1:20.000", " 1:20.0"},
        {"live, 12 s after the line", false, 102.0f, " 0:12.000", " 0:12.0"},
        {"replay, half a second after the line", true, 90.5f, " 1:20.000", nullptr},
        {"replay, 2 s after the line", true, 92.0f, " 0:02.000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetProgramState();
        gDynMan.SetViewedVehicle(kCar);
        RaceStatus& status = Status();
        CompleteLaps(status, {10.0f, 90.0f}, {80.0f});
        status.laps = 1;
        status.lapStartTime = 90.0f;
        status.lapValidity = 2;
        if (c.replay) {
            ReplayManager::SetState(ReplayManager::kStatePlayback);
            // The replay plays at that time.
            ReplayManager::SeekTo(c.at);
            ReplayManager::SetMode(6);
            status.laps = 2; // the replay recorded the lap that runs
            status.SetLapTime(1, -1.0f);
        } else {
            gVidMan.ResetClock(c.at);
        }
        EXPECT_EQ(Text(OnScreen::FormatLapTime), c.text);
        if (c.shortText) {
            EXPECT_EQ(Text(OnScreen::FormatLapTimeShort), c.shortText);
        }
    }
}

TEST_F(TimingTextsTest, GapsInTimeAndInLaps)
{
    LoadTimedTrack();
    const float lap = AIDatabase::GetReferenceLapTime();
    ASSERT_GT(lap, 140.0f);
    Other().GetVehicle().SetController(kControllerComputer, false);
    struct Case {
        const char* name;
        int32_t aheadLaps, carLaps;
        float aheadAt, carAt; // reference seconds into the lap
        Formatter format;
        const char* text;
        // Whether each car is on a lap begun at the line (lap validity not 0), and the lap
        // section each is in.
        bool aheadBegun = false, carBegun = false;
        int32_t aheadSection = 1, carSection = 1;
    };
    const Case cases[] = {
        {"seconds, short", 3, 3, 20.36f, 12.0f, OnScreen::FormatGapAheadShort, "-8.4"},
        {"minutes, short", 3, 3, 135.08f, 10.0f, OnScreen::FormatGapAheadShort, "-2:05.1"},
        {"seconds, long", 3, 3, 20.36f, 12.0f, OnScreen::FormatGapAhead, "-0:08.360"},
        // One lap down but not yet at the line the car ahead crossed last: a time gap.
        {"across the line", 4, 3, 5.0f, lap - 10.0f, OnScreen::FormatGapAhead, "-0:15.000"},
        {"one lap", 4, 3, 30.0f, 10.0f, OnScreen::FormatGapAhead, " -1 LAP"},
        {"two laps", 5, 3, 30.0f, 10.0f, OnScreen::FormatGapAheadShort, " -2 LAPS"},
        {"the car ahead has retired", 5, 3, 30.0f, 10.0f, nullptr, " -:--.---"},
        // The race has just started: the car ahead has crossed the line, the car is still
        // short of it. Neither has completed a lap; the gap is the second between them.
        {"the start", 0, 0, 0.5f, lap - 0.5f, OnScreen::FormatGapAhead, "-0:01.000", true, false, 0, 2},
        // A car on its out lap, short of the line, against one on its fourth lap.
        {"out lap", 3, 0, 30.0f, lap - 10.0f, OnScreen::FormatGapAhead, " -3 LAPS", true, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status(kCar).carAhead = &Other();
        Status(kCar).laps = c.carLaps;
        Status(kOther).laps = c.aheadLaps;
        Status(kOther).finishStatus = c.format ? RaceStatus::kRunning : RaceStatus::kRetired;
        PlaceAtReferenceTime(Other(), c.aheadAt);
        PlaceAtReferenceTime(Car(), c.carAt);
        Status(kOther).lapSection = c.aheadSection;
        Status(kCar).lapSection = c.carSection;
        Status(kOther).lapValidity = c.aheadBegun ? 2 : 0;
        Status(kCar).lapValidity = c.carBegun ? 2 : 0;
        const std::string text = Text(c.format ? c.format : OnScreen::FormatGapAhead);
        if (std::strchr(c.text, ':') && std::strlen(c.text) == 9) {
            // Interpolated positions: the thousandths may differ by a few.
            EXPECT_EQ(text.substr(0, 7), std::string(c.text).substr(0, 7)) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
    // Behind: the same gap with a plus sign.
    Status(kCar).carBehind = &Other();
    Status(kCar).laps = 3;
    Status(kOther).laps = 3;
    Status(kOther).finishStatus = RaceStatus::kRunning;
    Status(kCar).lapValidity = Status(kOther).lapValidity = 0;
    PlaceAtReferenceTime(Car(), 20.36f);
    PlaceAtReferenceTime(Other(), 12.0f);
    EXPECT_EQ(Text(OnScreen::FormatGapBehindShort), "+8.4");
}

// The leader's best stands in for the car's own with "Times Comparison" 1 or 3, and in
// time trials and driver duels; with 2 the car shows its own.
TEST_F(TimingTextsTest, BestLapFollowsTheLeaderRule)
{
    Other().GetVehicle().SetController(kControllerComputer, false);
    Steward::SetPositionTableEntry(0, kOther);
    Status(kCar).bestLap = 90.5f;
    Status(kOther).bestLap = 88.25f;
    struct Case {
        int32_t comparison;
        int mode;
        const char* text;
    };
    const Case cases[] = {
        {1, kModePractice, " 1:28.250"}, {3, kModePractice, " 1:28.250"}, {2, kModePractice, " 1:30.500"},
        {0, kModeTimeTrial, " 1:28.250"}, {0, kModeDriverDuel, " 1:28.250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "comparison " << c.comparison << ", mode " << c.mode);
        gPlayerFile[pf::TimesComparison].Set(c.comparison);
        gPlayerFile[pf::SettingsType].Set(c.mode);
        EXPECT_EQ(Text(OnScreen::FormatBestLapTime), c.text);
    }
}

TEST_F(TimingTextsTest, LapCounterShowsTheTotalOrTheTimeLeft)
{
    gGame.SetSessionType(kSessionRace1);
    Status().laps = 2;
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    gPlayerFile.OfCurrentMode(pf::RaceLaps).Set(10);
    EXPECT_EQ(Text(OnScreen::FormatLapCounter), "L 03/10");

    gPlayerFile[pf::RaceDistanceInLaps].Set(false);
    gGame.SetRacePhase(kPhaseGreen);
    Steward::SetSessionPhaseTimes(kPhaseGreen, kNow + 3724.9f);
    EXPECT_EQ(Text(OnScreen::FormatLapCounter), "L 03/   1:02:05");
}

TEST_F(TimingTextsTest, TemperatureInEitherUnits)
{
    struct Case {
        int units;
        float celsius;
        const char* text;
    };
    const Case cases[] = {
        {0, 37.0f, "  37"},
        {1, 37.0f, "  99"},
        {0, 90.0f, "  90"},
        {1, 90.0f, " 194"},
        {0, std::numeric_limits<float>::quiet_NaN(), "   -"},
        {1, std::numeric_limits<float>::infinity(), "   -"},
        {0, 1e30f, "2147483647"},
        {0, -1e30f, "-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " " << c.celsius);
        gPlayerFile[pf::MeasurementUnits].Set(c.units);
        char out[OnScreen::kTextSize];
        OnScreen::FormatTemperature(c.celsius, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
}

TEST_F(TimingTextsTest, LowFuelReachesThePitRadio)
{
    gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier).Set(1);
    Vehicle& car = Car().GetVehicle();
    car.SetFuelScale(0.5f);
    car.SetFuel(0.26f); // 0.13 weighed
    EXPECT_FALSE(OnScreen::IsFuelLow());
    EXPECT_FALSE(PitRadio::IsLowFuel());
    car.SetFuel(0.24f); // 0.12 weighed
    EXPECT_TRUE(OnScreen::IsFuelLow());
    EXPECT_TRUE(PitRadio::IsLowFuel());

    gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier).Set(0);
    EXPECT_FALSE(OnScreen::IsFuelLow());
}

TEST_F(TimingTextsTest, EngineOverheatsOnlyWithOilAboveItsOptimum)
{
    gPlayerFile.Working(pf::FailureRate).Set(1);
    HDVehicle::Record& engine = HDVehicle::Get();
    engine.optimumOil = 373.16;
    engine.oilTemperature = 360.0;
    EXPECT_FALSE(OnScreen::IsEngineOverheating());
    EXPECT_FALSE(PitRadio::IsEngineOverheating());
    engine.oilTemperature = 380.0;
    EXPECT_TRUE(OnScreen::IsEngineOverheating());
    EXPECT_TRUE(PitRadio::IsEngineOverheating());

    gPlayerFile.Working(pf::FailureRate).Set(0);
    EXPECT_FALSE(OnScreen::IsEngineOverheating());
    EXPECT_FALSE(PitRadio::IsEngineOverheating());
}

// Times sent by other players can be anything: every form stays inside its buffer and
// prints a placeholder for what is not a number.
TEST_F(TimingTextsTest, ExtremeTimesStayInsideTheBuffer)
{
    Other().GetVehicle().SetController(kControllerComputer, false);
    const float times[] = {1e12f, -1e12f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::max()};
    const Formatter all[] = {OnScreen::FormatLapTime,       OnScreen::FormatLapTimeShort,
                             OnScreen::FormatBestLapTime,   OnScreen::FormatBestLapTimeShort,
                             OnScreen::FormatSplitDelta,    OnScreen::FormatSplitDeltaShort,
                             OnScreen::FormatGapAhead,      OnScreen::FormatGapAheadShort,
                             OnScreen::FormatGapBehind,     OnScreen::FormatGapBehindShort,
                             OnScreen::FormatLapCounter};
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    for (float t : times) {
        SCOPED_TRACE(t);
        RaceStatus& status = Status();
        CompleteLaps(status, {t, t}, {t});
        status.lapStartTime = t;
        status.lapValidity = 2;
        status.bestLap = t;
        status.lastLapTime = t;
        status.lapSection = 0;
        status.carAhead = &Other();
        status.carBehind = &Other();
        Status(kOther).laps = 1;
        Steward::SetSessionPhaseTimes(kPhaseGreen, t);
        for (int sessionType : {kSessionRace1, kSessionPractice1}) {
            gGame.SetSessionType(sessionType);
            for (Formatter format : all) {
                char out[OnScreen::kTextSize + 8];
                std::memset(out, '#', sizeof out);
                format(out, OnScreen::kTextSize);
                EXPECT_NE(std::memchr(out, '\0', OnScreen::kTextSize), nullptr);
                for (size_t i = OnScreen::kTextSize; i < sizeof out; ++i)
                    EXPECT_EQ(out[i], '#');
                const bool ownTime = format == OnScreen::FormatLapTime || format == OnScreen::FormatLapTimeShort ||
                                     format == OnScreen::FormatBestLapTime ||
                                     format == OnScreen::FormatBestLapTimeShort;
                if (!std::isfinite(t) && ownTime) {
                    EXPECT_NE(std::strstr(out, "-:--"), nullptr) << out;
                }
            }
        }
    }
}

} // namespace
