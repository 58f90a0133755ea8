// The session's weather: conditions, wetness and temperatures, the forecast and the
// player's weather file, the saved-game block, the messages, and the sun and sky.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/SentMessages.h"
#include "support/TestFiles.h"

namespace tarn {
namespace {

using testing_support::ProgramTest;

constexpr float kDay = 86400.0f;

// Weather keeps its state in statics that outlive a test, so each test starts from the same reset,
// the same random seed and the same session type. A test that needs another session sets it
// itself, because ReadForecastFile picks its block of the file by the session type.
class WeatherTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The base set-up runs first, then tracing starts in the test's user folder. Tests that
        // expect a refused file, an ignored value or a dropped record look for its text in this
        // trace.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
        // A fixed seed makes what is drawn from this source come out the same on each run, so a
        // failing forecast can be repeated.
        gRandomSource.InitFromSeed(7);
        Weather::Reset();
        gGame.SetSessionType(kSessionPractice1);
    }

    // Each call writes over the same w.txt, so a test has one such file at a time and must be done
    // with it before it writes the next.
    std::string WriteWeatherFile(const std::string& text)
    {
        const std::string path = UserDir() + "/w.txt";
        testing_support::WriteWholeFile(path, text);
        return path;
    }

    // Takes the file whole, line ends included, since the layout is compared as well as the
    // values. A file that cannot be opened gives an empty string rather than an error.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The wetness of the racing line and off it, and the air and track temperatures.
    static void ExpectGround(float onPath, float offPath, float ambient, float track)
    {
        EXPECT_FLOAT_EQ(Weather::onPathWetness, onPath);
        EXPECT_FLOAT_EQ(Weather::offPathWetness, offPath);
        EXPECT_FLOAT_EQ(Weather::ambientTemperature, ambient);
        EXPECT_FLOAT_EQ(Weather::trackTemperature, track);
    }
    // Saves the steward's whole state, changes the one factor and restores it, so the rest of that
    // state goes back as it was. The player's time-scaled weather option is switched on in the
    // same call. A failing ASSERT leaves this helper, not the test that called it.
    static void SetSessionTimeScale(float scale)
    {
        StewardSaveRecord record;
        Steward::SaveState(record);
        record.weatherFactor = scale;
        ASSERT_TRUE(Steward::RestoreState(record));
        gPlayerFile.OfCurrentMode(pf::TimeScaledWeather).Set(true);
    }
};

// One number from 0 to 1 stands for the whole sky. The expected values fit cloud = (c - 0.6) /
// 0.05 and rain = (c - 0.7) / 0.3, each held to 0..1. So 0.64 gives cloud 0.8 and no rain, and
// 0.73 gives full cloud and rain 0.1. Rain therefore starts only after the cloud is complete.
TEST_F(WeatherTest, ConditionsGiveCloudAndRain)
{
    struct Case {
        const char* text;
        float cloud, rain;
    } cases[] = {
        {"64", 0.8f, 0.0f}, {"Drizzle", 1.0f, 0.1f}, {"73", 1.0f, 0.1f}, {"100", 1.0f, 1.0f},
        {"62.5", 0.5f, 0.0f}, {"Rain", 1.0f, 0.5f}, {"monsoon", 1.0f, 0.9f}, {"Clear", 0.0f, 0.0f},
        {"250", 1.0f, 1.0f},
    };
    // Text is either a word, matched whatever its case, or a percentage. SetConditions leaves its
    // result in Weather::cloud and Weather::rain, so they must be read before the next case. "250"
    // ends at the same full cloud and rain as "100".
    for (const Case& c : cases) {
        Weather::SetConditions(Weather::ParseConditions(c.text));
        EXPECT_NEAR(Weather::cloud, c.cloud, 1e-4f) << c.text;
        EXPECT_NEAR(Weather::rain, c.rain, 1e-4f) << c.text;
    }
    EXPECT_FLOAT_EQ(Weather::ParseConditions("73"), 0.73f);
    EXPECT_FLOAT_EQ(Weather::ParseWetness("Soaked"), 0.75f);
    // Temperatures differ from conditions and wetness: a number is taken as degrees and not
    // divided by 100, so "31.5" stays 31.5 while "73" above became 0.73.
    EXPECT_FLOAT_EQ(Weather::ParseTemperature("Cool"), 13.75f);
    EXPECT_FLOAT_EQ(Weather::ParseTemperature("31.5"), 31.5f);
}

TEST_F(WeatherTest, DryingFollowsTrackTemperatureAndTraffic)
{
    // Conditions of 0.2 lie well under 0.7, where rain begins, so nothing wets the track and the
    // two drying rates can be measured alone.
    Weather::forecast.assign(1, ForecastPoint{0.0f, 30.0f, 0.2f});
    Weather::onPathWetness = Weather::offPathWetness = 0.5f;
    Weather::trackTemperature = 30.0f;
    Weather::Step(100.0f, 10.0f, 0);
    // The rate is 4 per day at a track temperature of 30: 100 x 4 / 86400 is about 0.0046, which
    // takes 0.5 to about 0.4954. With no cars both parts of the track dry alike and no dry line
    // forms.
    EXPECT_NEAR(Weather::offPathWetness, 0.5f - 100.0f * 4.0f / kDay, 1e-6f);
    EXPECT_NEAR(Weather::onPathWetness, 0.5f - 100.0f * 4.0f / kDay, 1e-6f);
    EXPECT_FLOAT_EQ(Weather::dryLine, 0.0f);

    // The step above changed both wetnesses and may have moved the track temperature, so all three
    // are set again. The dry line needs no reset because it was just checked to be 0.
    Weather::onPathWetness = Weather::offPathWetness = 0.5f;
    Weather::trackTemperature = 30.0f;
    Weather::Step(100.0f, 10.0f, 20);
    EXPECT_NEAR(Weather::offPathWetness, 0.5f - 100.0f * 4.0f / kDay, 1e-6f);
    // Twenty cars add 40 per day to the base rate of 4, but on the racing line alone: 100 x 44 /
    // 86400 is about 0.0509. The dry line grows by the share of the cars, about 0.0463, which is
    // just the gap that opens between the two wetnesses.
    EXPECT_NEAR(Weather::onPathWetness, 0.5f - 100.0f * 44.0f / kDay, 1e-6f);
    EXPECT_NEAR(Weather::dryLine, 100.0f * 40.0f / kDay, 1e-6f);

    // Rain wets both at once and holds them up.
    Weather::forecast.assign(1, ForecastPoint{0.0f, 20.0f, 1.0f});
    Weather::Step(1000.0f, 20.0f, 20);
    // Both values start below 0.5 and end at exactly 1, so full rain outweighs the drying of
    // twenty cars and the wetness is held at its upper limit.
    EXPECT_FLOAT_EQ(Weather::onPathWetness, 1.0f);
    EXPECT_FLOAT_EQ(Weather::offPathWetness, 1.0f);
}

TEST_F(WeatherTest, TrackTemperatureMovesTowardItsTarget)
{
    // The track moves toward a target instead of jumping to it, and the share of the gap it closes
    // is the step length over 500 s. With the target at 27.6, a step of 100 s from 10 closes a
    // fifth of 17.6 and gives 13.52.
    Weather::forecast.assign(1, ForecastPoint{0.0f, 20.0f, 0.2f});
    // Dry, no cars: target = 20 + 7 x 0.8 + 2.
    const float target = 20.0f + 7.0f * 0.8f + 2.0f;
    Weather::trackTemperature = 10.0f;
    Weather::Step(100.0f, 0.0f, 0);
    EXPECT_NEAR(Weather::trackTemperature, 10.0f + (target - 10.0f) * 0.2f, 1e-4f);
    // Set back to 10, because the first step left it near 13.52. A step of the full 500 s closes
    // the whole gap and lands on the target without passing it.
    Weather::trackTemperature = 10.0f;
    Weather::Step(500.0f, 0.0f, 0);
    EXPECT_NEAR(Weather::trackTemperature, target, 1e-4f);
}

TEST_F(WeatherTest, WetnessProfileAcrossTheTrack)
{
    Weather::onPathWetness = 0.2f;
    Weather::offPathWetness = 1.0f;
    // The wetness at a place is read from a table, not from the two values directly, so the table
    // has to be filled again after either of them changes and before GetWetnessAt is asked.
    Weather::ComputeWetnessProfile();
    EXPECT_FLOAT_EQ(Weather::GetWetnessAt(0.75f), 0.2f);
    EXPECT_FLOAT_EQ(Weather::GetWetnessAt(4.0f), 1.0f);
    // The samples lie 0.25 apart and are joined by straight lines: 0.125 falls halfway between the
    // first two, so the result is their mean.
    EXPECT_FLOAT_EQ(Weather::GetWetnessAt(0.125f), 0.5f * (Weather::wetnessTable[0] + Weather::wetnessTable[1]));
    // Before the line and no number at all read the first sample.
    EXPECT_FLOAT_EQ(Weather::GetWetnessAt(-3.0f), Weather::wetnessTable[0]);
    // A NaN has to be caught before it becomes a table index, since turning it into an integer is
    // undefined in C++.
    EXPECT_FLOAT_EQ(Weather::GetWetnessAt(std::nanf("")), Weather::wetnessTable[0]);
    EXPECT_FLOAT_EQ(Weather::GetOffLineFactor(2.4f), 0.6f);
    // The factor rises in steps: 4.9 still gives 0.8 where a straight line to 1.0 at 5.0 would
    // give 0.98.
    EXPECT_FLOAT_EQ(Weather::GetOffLineFactor(4.9f), 0.8f);
    EXPECT_FLOAT_EQ(Weather::GetOffLineFactor(5.0f), 1.0f);
}

TEST_F(WeatherTest, PackedStateKeepsItsValuesAndIsSentWhenDue)
{
    // Each row holds cloud, rain, wetness on and off the path, air temperature and track
    // temperature. The first two rows try the ends of the 0..1 range and a temperature below zero,
    // the third tries values that do not fit the packed steps exactly.
    const float states[][6] = {{0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 22.0f},
                               {1.0f, 1.0f, 1.0f, 1.0f, -5.5f, 48.25f},
                               {0.3333f, 0.127f, 0.5f, 0.77f, 13.7f, 31.01f}};
    for (const auto& s : states) {
        Weather::cloud = s[0], Weather::rain = s[1], Weather::onPathWetness = s[2], Weather::offPathWetness = s[3];
        Weather::ambientTemperature = s[4], Weather::trackTemperature = s[5];
        uint8_t packed[Weather::kPackedStateSize];
        Weather::PackState(packed);
        // The four fractions are stored as unsigned 16-bit numbers, with 65535 for 1.0. GetInt16
        // returns a signed value, so without the cast a full 1.0 would read back as -1.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(static_cast<uint16_t>(le::GetInt16(packed + 2 * i)) / 65535.0f, s[i], 1.0f / 65535.0f);
        // Temperatures follow at byte 8 as signed 128ths of a degree. The tolerance of half a step
        // requires rounding: 13.7 x 128 is 1753.6, and 1754 is off by about 0.003 degrees, while
        // cutting it to 1753 would be off by about 0.005 and fail.
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(le::GetInt16(packed + 8 + 2 * i) / 128.0f, s[4 + i], 1.0f / 256.0f);
    }

    // Emptied first so that the count at the end covers these calls alone: four times are tried
    // with three different outcomes that send, and each true result stands for one message of type
    // 4.
    OutgoingMessages().Clear();
    EXPECT_TRUE(Weather::SendStateIfDue(10.0f)); // first after a reset
    // Two seconds after the last message with nothing changed is too soon. The message at 12.6
    // also becomes the new start of the wait, so the one at 12.7 can be due only because the rain
    // went from 0.127 to 0.5.
    EXPECT_FALSE(Weather::SendStateIfDue(12.0f));
    EXPECT_TRUE(Weather::SendStateIfDue(12.6f)); // 2.6 s on
    Weather::rain = 0.5f;
    EXPECT_TRUE(Weather::SendStateIfDue(12.7f)); // changed
    EXPECT_EQ(testing_support::OutgoingOf(kFamilyVehicleEvent, 4).size(), 3u);
}

TEST_F(WeatherTest, ForecastStepsAndConditions)
{
    // The span is 6.2 days, so it takes in several days and nights and both ranges of step length
    // are tried. Even steps of the longest kind, 2100 s, would need about 255 points to fill it.
    Weather::GenerateForecast(0.0f, 535680.0f);
    ASSERT_GT(Weather::forecast.size(), 100u);
    // Written as i + 1 < size() because each point is compared with the one after it. The last
    // point has no successor and is left out.
    for (size_t i = 0; i + 1 < Weather::forecast.size(); ++i) {
        const ForecastPoint& p = Weather::forecast[i];
        const float s = std::fmod(p.time, kDay);
        // Times of the later days keep about a hundredth of a second.
        const float step = Weather::forecast[i + 1].time - p.time;
        // Near 500000 s neighbouring floats are 1/32 s apart, so the difference of two stored
        // times can fall slightly outside the range that was drawn.
        constexpr float kSlack = 0.05f;
        // The time of day of the earlier point decides the range: 120 to 680 s between 8:00 and
        // 16:00, and 300 to 2100 s at other hours.
        if (s >= 28800.0f && s <= 57600.0f) {
            EXPECT_GE(step, 400.0f - 280.0f - kSlack);
            EXPECT_LE(step, 400.0f + 280.0f + kSlack);
        } else {
            EXPECT_GE(step, 1200.0f - 900.0f - kSlack);
            EXPECT_LE(step, 1200.0f + 900.0f + kSlack);
        }
        EXPECT_GE(p.conditions, 0.0f);
        EXPECT_LE(p.conditions, 1.0f);
        // The gap from 0.6 to 0.65 is where the cloud goes from none to full, so a generated point
        // has either a clear sky or a closed one.
        EXPECT_FALSE(p.conditions > 0.6f && p.conditions < 0.65f) << p.conditions;
    }
}

TEST_F(WeatherTest, WrittenFileReadsBackPerSession)
{
    Weather::GenerateForecast(0.0f, 535680.0f);
    const std::string path = UserDir() + "/weather.txt";
    ASSERT_EQ(Weather::WriteForecastFile(path), 0);
    const std::string text = ReadFile(path);
    // rfind with start position 0 can match only at the very beginning, which makes this a test
    // for the opening text, blanks and line ends included.
    EXPECT_EQ(text.rfind("Weather\n{\n TestDay\n {\n  Conditions=", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 5), " }\n}\n");
    size_t at = 0;
    for (int session = 0; session < Weather::kSessionTypes; ++session) {
        const std::string header = std::string("\n ") + GetSessionName(session, false, true) + "\n {\n";
        // The search goes on from just past the last header found, so the blocks must stand in the
        // order of the session numbers as well as be present. A missing one stops the test before
        // npos could be used as a position.
        const size_t found = text.find(header, at);
        ASSERT_NE(found, std::string::npos) << session;
        at = found + 1;
    }
    // Each session's values as the file gives them.
    for (const int session : {kSessionPractice1, kSessionQualify, kSessionRace1}) {
        const std::string header = std::string("\n ") + GetSessionName(session, false, true) + "\n {\n";
        std::istringstream block(text.substr(text.find(header) + header.size()));
        std::string line;
        // The five lines are conditions, wetness on the path, wetness off it, air temperature and
        // track temperature. This order is relied on below, as the names before the equals signs
        // are not checked.
        float values[5] = {};
        for (float& v : values) {
            std::getline(block, line);
            // Should a line lack its equals sign, npos + 1 wraps to 0, the whole line goes to
            // stof, and its exception fails the test.
            v = std::stof(line.substr(line.find('=') + 1));
        }
        gGame.SetSessionType(session);
        ASSERT_EQ(Weather::ReadForecastFile(path), 0);
        const float c = Weather::forecast.front().conditions;
        // The file holds percentages and the program fractions, hence the factor of 100. The
        // tolerance is just over half a hundredth, the most that rounding to two decimals can take
        // away.
        EXPECT_NEAR(c * 100.0f, values[0], 0.006f);
        EXPECT_NEAR(Weather::onPathWetness * 100.0f, values[1], 0.006f);
        // Reading raises the wetness off the path to that on it: with 40 on the path and 30 off it
        // in the file, both come back as 40.
        EXPECT_NEAR(Weather::offPathWetness * 100.0f, std::max(values[1], values[2]), 0.006f);
        EXPECT_NEAR(Weather::ambientTemperature, values[3], 0.006f);
        EXPECT_NEAR(Weather::trackTemperature, values[4], 0.006f);
    }
}

TEST_F(WeatherTest, UnwritableFileIsTracedAndTheSessionFallsBack)
{
    // The folders in this path are not created, so the file cannot be opened for writing. The
    // failure has to show in the return value and in the trace, and reading the same path reports
    // -1 too.
    const std::string path = UserDir() + "/no/such/folder/weather.txt";
    EXPECT_EQ(Weather::WriteForecastFile(path), -1);
    EXPECT_NE(ReadTrace().find("Could not write to file " + path), std::string::npos);
    EXPECT_EQ(Weather::ReadForecastFile(path), -1);
}

TEST_F(WeatherTest, SessionBlocksAndTheirKeys)
{
    // The first block tries words, numbers, a value that is not a number and the two kinds of
    // later point, Minute and Lap. The three Race1 blocks differ in the number after their name,
    // and each has its own conditions, so the value read tells which one was taken.
    const std::string path = WriteWeatherFile("Weather\n{\n"
                                              " Practice1\n {\n  Conditions=Drizzle\n  TrackWetness=Soaked\n"
                                              "  OnPathWetness=90\n  AmbientTemp=Warm\n"
                                              "  Minute=10\n  {\n   Conditions=nan\n   AmbientTemp=15\n  }\n"
                                              "  Lap=3\n  {\n   Conditions=20\n  }\n }\n"
                                              " Race1=100\n {\n  Conditions=10\n }\n"
                                              " Race1=50\n {\n  Conditions=50\n }\n"
                                              " Race1=25\n {\n  Conditions=25\n }\n"
                                              "}\n");
    gGame.SetSessionType(kSessionPractice2); // takes Practice1's block
    ASSERT_EQ(Weather::ReadForecastFile(path), 0);
    // TrackWetness sets both parts to 0.75, then OnPathWetness raises the path to 0.9 and the rest
    // of the track follows, as it may not be drier than the path. With no track temperature in the
    // block, it becomes the air's 26.25 plus 2.
    ExpectGround(0.9f, 0.9f, 26.25f, 28.25f);
    ASSERT_EQ(Weather::forecast.size(), 3u);
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.73f);
    EXPECT_FLOAT_EQ(Weather::forecast[1].time, 600.0f);
    // The point keeps the 0.73 of the block it stands in, while the 15 degrees given beside the
    // bad value are still taken.
    EXPECT_FLOAT_EQ(Weather::forecast[1].conditions, 0.73f); // "nan" ignored
    EXPECT_FLOAT_EQ(Weather::forecast[1].ambientTemperature, 15.0f);
    // Points stay in the order of the file: the one at 276 s comes after the one at 600 s and is
    // not sorted before it.
    EXPECT_FLOAT_EQ(Weather::forecast[2].time, 276.0f); // 3 laps of 92 s
    EXPECT_FLOAT_EQ(Weather::forecast[2].conditions, 0.2f);
    EXPECT_NE(ReadTrace().find("Conditions value ignored"), std::string::npos);

    gGame.SetSessionType(kSessionRace1);
    ASSERT_EQ(Weather::ReadForecastFile(path), 0);
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.1f);
    // The block wanted is 100 divided by the scale. At 2 that is the one marked 50, whose
    // conditions are 0.5.
    SetSessionTimeScale(2.0f);
    ASSERT_EQ(Weather::ReadForecastFile(path), 0);
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.5f);
    // A scale that is no positive number counts as 1.
    SetSessionTimeScale(0.0f);
    ASSERT_EQ(Weather::ReadForecastFile(path), 0);
    // The read before this one gave 0.5, so 0.1 shows that the block was chosen anew. Taken as it
    // stands, a scale of 0 would divide by zero.
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.1f);
}

TEST_F(WeatherTest, WeatherOptionsAtRestart)
{
    // ApplyMode sets the option and the forecast is checked only after Restart has run. Option 3
    // gives conditions of 0.97, which become rain of (0.97 - 0.7) / 0.3 = 0.9.
    Weather::ApplyMode(3, true);
    Weather::Restart(false);
    ASSERT_EQ(Weather::forecast.size(), 1u);
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.97f);
    EXPECT_NEAR(Weather::rain, 0.9f, 1e-5f);
    ASSERT_FALSE(Weather::events.empty());
    // Events have to be in order of time, equal times allowed. Starting at 1 gives each one a
    // predecessor to be compared with.
    for (size_t i = 1; i < Weather::events.size(); ++i)
        EXPECT_LE(Weather::events[i - 1].time, Weather::events[i].time);

    Weather::ApplyMode(1, true);
    Weather::Restart(false);
    // This option replaces the heavy rain of the one before, so its events must be gone too, not
    // merely its forecast.
    EXPECT_TRUE(Weather::events.empty());
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.2f);

    Weather::ApplyMode(2, true);
    // The player's amount spreads over the rainy part of the scale as 0.7 + 0.3 x amount, so an
    // amount of 0 sits right where rain begins. Restart reads the amount again each time without
    // another ApplyMode.
    for (const auto& [amount, conditions] : {std::pair{0.0f, 0.7f}, std::pair{1.0f, 1.0f}}) {
        gPlayerFile[pf::RainAmount].Set(amount);
        Weather::Restart(false);
        EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, conditions);
    }
    gPlayerFile[pf::SettingsType].Set(4);
    gPlayerFile[pf::RainAmount].Set(0.0f);
    Weather::Restart(false);
    // With this settings type the amount of 0 has no say, or the result would be 0.7 as above. The
    // fixed 0.85 means rain of 0.5.
    EXPECT_FLOAT_EQ(Weather::forecast[0].conditions, 0.85f);
}

TEST_F(WeatherTest, ForecastIcons)
{
    // The times matter as much as the conditions: three points lie inside the next 3000 s, one is
    // the first after it, and the last, a clear sky, lies further on and would lower the outlook
    // if it were counted.
    Weather::forecast = {{0.0f, 20.0f, 0.5f}, {100.0f, 20.0f, 0.8f}, {200.0f, 20.0f, 0.95f}, {9000.0f, 20.0f, 0.9f},
                         {20000.0f, 20.0f, 0.0f}};
    Weather::currentPoint = 0;
    EXPECT_EQ(Weather::GetForecastIcon(), 1); // at time 0
    Weather::projectionBias = 0.0f;
    // (0.5 + 0.95) / 2: the first point after 3000 s counts, the one after it not.
    EXPECT_EQ(Weather::GetProjectedIcon(), 2);
    // With no forecast both icons are taken from the present sky instead: no cloud gives 1, and
    // full cloud with rain of 0.7 gives 3.
    Weather::forecast.clear();
    Weather::cloud = 0.0f;
    EXPECT_EQ(Weather::GetForecastIcon(), 1);
    Weather::cloud = 1.0f;
    Weather::rain = 0.7f;
    EXPECT_EQ(Weather::GetForecastIcon(), 3);
    EXPECT_EQ(Weather::GetProjectedIcon(), 3);
}

TEST_F(WeatherTest, SavedBlockRoundTripsAndRefusesBadBlocks)
{
    Weather::forecast = {{0.0f, 18.0f, 0.3f}, {600.0f, 19.0f, 0.7f}, {1200.0f, 21.0f, 0.9f}};
    Weather::currentPoint = 0;
    Weather::cloud = 1.0f, Weather::rain = 0.4f, Weather::onPathWetness = 0.5f, Weather::offPathWetness = 0.6f;
    Weather::ambientTemperature = 17.0f, Weather::trackTemperature = 19.5f;
    uint8_t block[Weather::kSaveBlockSize];
    Weather::SaveState(block);
    EXPECT_EQ(le::GetInt32(block), 3);

    // The reset wipes out the values set above, so what is found after LoadState can have come
    // only from the block.
    Weather::Reset();
    ASSERT_TRUE(Weather::LoadState(block));
    EXPECT_FLOAT_EQ(Weather::cloud, 1.0f);
    EXPECT_FLOAT_EQ(Weather::rain, 0.4f);
    ExpectGround(0.5f, 0.6f, 17.0f, 19.5f);
    ASSERT_EQ(Weather::forecast.size(), 3u);
    EXPECT_FLOAT_EQ(Weather::forecast[1].time, 600.0f);
    EXPECT_FLOAT_EQ(Weather::forecast[2].conditions, 0.9f);

    uint8_t bad[Weather::kSaveBlockSize];
    std::memcpy(bad, block, sizeof bad);
    // The forecast's part of the block is 1732 bytes: 4 for the count and 12 for each of 144
    // points. A count of 145 is thus the first that would run into the values behind it.
    le::PutInt32(bad, 145);
    EXPECT_FALSE(Weather::LoadState(bad));
    // A refused block does not leave the earlier three points in place: the forecast is down to a
    // single one.
    EXPECT_EQ(Weather::forecast.size(), 1u);
    // Copied afresh so that the count is good again and the NaN is the one thing wrong. Eight
    // bytes past the forecast is the third float, the wetness on the path.
    std::memcpy(bad, block, sizeof bad);
    le::PutFloat(bad + 1732 + 8, std::nanf(""));
    EXPECT_FALSE(Weather::LoadState(bad));
    EXPECT_TRUE(std::isfinite(Weather::onPathWetness));
    EXPECT_NE(ReadTrace().find("saved weather refused"), std::string::npos);
}

// ---- Sun and sky ----

TEST_F(WeatherTest, SunPath)
{
    // This is 23.5 degrees in radians, how far north the sun stands near the June solstice. 0.47
    // of a year is about day 172.
    const float d = 0.41015238f;
    Weather::ComputeSunPath(0.0f, 0.0f, 0.47f);
    float sun[3];
    Weather::GetSunDirection(43200.0f, sun);
    // Up is +y and the sun's northern offset shows as -z. Seen from the equator at noon it is 23.5
    // degrees off the zenith. By midnight the height changes sign while z stays the same.
    EXPECT_NEAR(sun[0], 0.0f, 1e-4f);
    EXPECT_NEAR(sun[1], std::cos(d), 1e-4f);
    EXPECT_NEAR(sun[2], -std::sin(d), 1e-4f);
    Weather::GetSunDirection(0.0f, sun);
    EXPECT_NEAR(sun[1], -std::cos(d), 1e-4f);
    EXPECT_NEAR(sun[2], -std::sin(d), 1e-4f);
    // The first argument is in degrees, unlike d. Moving 23.5 degrees north puts the noon sun
    // straight overhead. The path must be computed again before the direction is asked.
    Weather::ComputeSunPath(23.5f, 0.0f, 0.47f);
    Weather::GetSunDirection(43200.0f, sun);
    EXPECT_NEAR(sun[0], 0.0f, 1e-4f);
    EXPECT_NEAR(sun[1], 1.0f, 1e-4f);
    EXPECT_NEAR(sun[2], 0.0f, 1e-3f);
}

TEST_F(WeatherTest, RaceDate)
{
    // Days are counted over a year of 365.25: Jul 1 is day 1 plus 180.75. The month must be its
    // three-letter form, in either case, so "July" is not known and gives the fallback 0.22.
    EXPECT_FLOAT_EQ(Weather::ParseRaceDate("Jul 1"), 181.75f / 365.25f);
    EXPECT_FLOAT_EQ(Weather::ParseRaceDate("July 1"), 0.22f);
    EXPECT_FLOAT_EQ(Weather::ParseRaceDate("dec 31"), std::min(1.0f, (31 + 333.75f) / 365.25f));
    // A word longer than its buffer is read in pieces, never past it.
    EXPECT_FLOAT_EQ(Weather::ParseRaceDate(std::string(300, 'J').c_str()), 0.22f);
}

TEST_F(WeatherTest, PhaseWeightsByElevation)
{
    // The elevation is passed as its sine, which is the y of the sun's direction.
    const auto s = [](float degrees) { return std::sin(degrees * 3.14159265f / 180.0f); };
    float w[Weather::kPhaseCount];
    Weather::ComputePhaseWeights(s(5.0f), 30000.0f, w);
    EXPECT_FLOAT_EQ(w[Weather::kSunrise], 1.0f);
    EXPECT_FLOAT_EQ(w[Weather::kDay], 0.0f);
    // The blend from sunrise to day runs from 11.5 to 25.5 degrees and is even in the sine, not in
    // the angle. The halfway point is the mean of the two sines, about 0.315, or 18.4 degrees
    // rather than 18.5.
    Weather::ComputePhaseWeights(0.5f * (s(11.5f) + s(25.5f)), 30000.0f, w);
    EXPECT_NEAR(w[Weather::kSunrise], 0.5f, 1e-5f);
    EXPECT_NEAR(w[Weather::kDay], 0.5f, 1e-5f);
    Weather::ComputePhaseWeights(s(30.0f), 30000.0f, w);
    EXPECT_FLOAT_EQ(w[Weather::kDay], 1.0f);
    EXPECT_FLOAT_EQ(w[Weather::kSunrise] + w[Weather::kSunset] + w[Weather::kNight], 0.0f);
    // The same 5 degrees as in the first case, but at 16:40 instead of 8:20: a low sun counts as
    // sunrise before noon and as sunset after it.
    Weather::ComputePhaseWeights(s(5.0f), 60000.0f, w);
    EXPECT_FLOAT_EQ(w[Weather::kSunset], 1.0f);
    EXPECT_FLOAT_EQ(w[Weather::kSunrise], 0.0f);
    Weather::ComputePhaseWeights(s(-30.0f), 80000.0f, w);
    EXPECT_FLOAT_EQ(w[Weather::kNight], 1.0f);
}

TEST_F(WeatherTest, RainFactorsAndFog)
{
    Weather::RainFactors f = Weather::ComputeRainFactors(1.0f, 1.0f);
    // The factors tell how much of the fair-weather look is left, so 0 is the worst weather and
    // gives the full rain values checked below.
    EXPECT_FLOAT_EQ(f.light, 0.0f);
    EXPECT_FLOAT_EQ(f.fog, 0.0f);
    EXPECT_FLOAT_EQ(f.fogColour, 0.0f);
    const float day[Weather::kPhaseCount] = {0.0f, 1.0f, 0.0f, 0.0f};
    const PhaseLighting wet = Weather::MixLighting(day, f);
    EXPECT_FLOAT_EQ(wet.ambient[0], 105.0f);
    EXPECT_FLOAT_EQ(wet.fogColour[1], 104.0f);
    EXPECT_FLOAT_EQ(wet.fogOut, 1000.0f);

    f = Weather::ComputeRainFactors(0.36f, 0.0f);
    // The first argument works through its square root: 0.36 gives 0.6, leaving 0.4 of the light.
    // The fog reaches its limit sooner, at 0.95, and keeps about 0.37.
    EXPECT_NEAR(f.light, 0.4f, 1e-5f);
    EXPECT_NEAR(f.fog, 1.0f - 0.6f / 0.95f, 1e-5f);

    float in = 700.0f, out = 1400.0f;
    Weather::ScaleFog(in, out, 3, 0.5f);
    EXPECT_FLOAT_EQ(in, 700.0f);
    EXPECT_FLOAT_EQ(out, 1400.0f);
    // ScaleFog changes both distances in place. They are still 700 and 1400 here because the first
    // call left them alone. This one pulls the near limit in harder than the far one, to 280 and
    // 980.
    Weather::ScaleFog(in, out, 1, 0.0f);
    EXPECT_FLOAT_EQ(in, 700.0f * 0.4f);
    EXPECT_FLOAT_EQ(out, 1400.0f * 0.7f);
}

TEST_F(WeatherTest, SkyBrightnessAndShadowDirection)
{
    // Halfway through dawn, at 5:00, the brightness is one half, and 127.5 rounds up to 128.
    EXPECT_EQ(std::lround(255.0f * Weather::SkyBrightness(18000.0f)), 128);
    EXPECT_FLOAT_EQ(Weather::SkyBrightness(14000.0f), 0.0f);
    EXPECT_FLOAT_EQ(Weather::SkyBrightness(43200.0f), 1.0f);

    const float e = 0.1f;
    // Chosen so that the direction has length 1: the squares of 0.6 and 0.8 add up to 1, leaving h
    // squared plus e squared.
    const float h = std::sqrt(1.0f - e * e);
    const float sun[3] = {h * 0.6f, e, h * 0.8f};
    float shadow[3];
    Weather::ComputeShadowDirection(sun, shadow);
    const float ten = 10.0f * 3.14159265f / 180.0f;
    // This sun stands at about 5.7 degrees, and shadows are cast as if it were no lower than 10,
    // which keeps them from growing without bound. The level part is scaled to cos 10 to keep
    // length 1, and its heading stays that of the sun.
    EXPECT_NEAR(shadow[1], -std::sin(ten), 1e-5f);
    EXPECT_NEAR(std::hypot(shadow[0], shadow[2]), std::cos(ten), 1e-5f);
    EXPECT_NEAR(shadow[0] / shadow[2], 0.75f, 1e-5f);
}

// The sun light follows the sun in every race; the shadows follow it only while somebody
// watches, and the first watched frame aims them.
TEST_F(WeatherTest, AShownRaceAimsTheShadowsAndARaceThatShowsNothingLeavesThem)
{
    cubeScene scene;
    cubeShadowObject shadow;
    scene.dynamicShadows.PushBack(&shadow, false);
    Weather::scene = &scene;
    Weather::lightsScene = true;
    const float noon = 43200.0f;
    float sun[3], expected[3];
    Weather::GetSunDirection(noon, sun);
    Weather::ComputeShadowDirection(sun, expected);
    cubeLight* light = scene.LightList(kLightDirectional).GetAt(0);
    // One shadow object serves both passes, so the race that shows nothing goes first, while the
    // object's directional flag is still clear.
    for (const bool showsNothing : {true, false}) {
        SCOPED_TRACE(showsNothing ? "shows nothing" : "shown");
        gGame.SetResultsOnly(showsNothing);
        light->direction[0] = 0.0f;
        Weather::UpdateLighting(noon, 1.0f / 60.0f, 1.0f);
        EXPECT_FLOAT_EQ(light->direction[0], sun[0]);
        EXPECT_EQ((shadow.flags & cubeShadowObject::kDirectional) != 0, !showsNothing);
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(shadow.direction[k], expected[k]);
    gGame.SetResultsOnly(false);
    // The list holds the address of a local, which is destroyed before the scene, so it has to
    // come out first. The static scene pointer must not outlive this test either. The checks above
    // are EXPECTs, so a failing one still gets here.
    scene.dynamicShadows.Remove(&shadow, false);
    Weather::scene = nullptr;
    Weather::lightsScene = false;
}

TEST_F(WeatherTest, NightLightFlicker)
{
    // Times since the switch at 0.8 s, latest first, at which the lamp changes: on from 0, off
    // from 0.15, on from 0.3, off from 0.5 and on for good from 0.55. At t = 0.96 it is 0.16 s
    // after the switch, in the first dark gap.
    const float pattern[5] = {0.55f, 0.5f, 0.3f, 0.15f, 0.0f};
    struct Case {
        float t;
        bool on;
    } cases[] = {{0.5f, false}, {0.85f, true},  {0.96f, false}, {1.05f, false}, {1.15f, true},
                 {1.25f, true}, {1.32f, false}, {1.36f, true},  {5.0f, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Weather::IsNightLightOn(true, c.t, 0.8f, pattern), c.on) << c.t;
    // Going off has no flicker: the lamp burns until the delay of 0.8 is over and is then dark.
    EXPECT_TRUE(Weather::IsNightLightOn(false, 0.7f, 0.8f, pattern));
    EXPECT_FALSE(Weather::IsNightLightOn(false, 0.9f, 0.8f, pattern));

    // With no lights the state changes at once.
    Weather::lightLevel = 0.1f;
    Weather::nightLightsState = 0;
    Weather::UpdateNightLights(100.0f);
    EXPECT_EQ(Weather::nightLightsState, 1);
}

TEST_F(WeatherTest, SkyTextureNamesFromPeers)
{
    const std::filesystem::path folder = std::filesystem::path(UserDir()) / "SKIES";
    std::filesystem::create_directories(folder);
    testing_support::WriteWholeFile(folder / "DYTEX01.dds", "x");
    const std::string shared = folder.string() + "/";
    // A name has to begin with the given prefix, end in .dds, hold no path parts and belong to a
    // file in the folder. The file here contains a single letter, so its presence is what counts.
    // Each name below breaks at least one of these rules.
    EXPECT_TRUE(Weather::IsAcceptableSkyName("DYTEX01.dds", "DYTEX", shared));
    for (const char* bad : {"DYTEX02.dds", "SRTEX01.dds", "DYTEX01.png", "..\\DYTEX01.dds", "DYTEX/../01.dds",
                            "C:DYTEX01.dds"})
        EXPECT_FALSE(Weather::IsAcceptableSkyName(bad, "DYTEX", shared)) << bad;
    EXPECT_FALSE(Weather::IsAcceptableSkyName("DYTEX" + std::string(300, 'A') + ".dds", "DYTEX", shared));
}

TEST_F(WeatherTest, ReceivedSkyTextureRecords)
{
    const auto record = [](const std::string& payload) {
        NetMessage message;
        EXPECT_TRUE(message.Init(kFamilyVehicleEvent, 5, static_cast<int>(payload.size()), NetMessage::kNoSlot, 0.0f,
                                 kClassGuaranteed));
        std::memcpy(message.Payload(), payload.data(), payload.size());
        return message;
    };
    Weather::skyNames[0] = "DYTEX01.dds", Weather::skyNames[1] = "SRTEX01.dds", Weather::skyNames[2] = "SSTEX01.dds";
    // Three names of 11 letters, each with its closing zero, make 36 bytes. The length must be
    // given, because a string built from the literal alone would end at the first zero.
    const std::string same("DYTEX01.dds\0SRTEX01.dds\0SSTEX01.dds\0", 36);
    gGame.SetSessionType(kSessionQualify);
    // The same set stores only its session, and only once a session is stored.
    EXPECT_TRUE(Weather::ReceiveSkyTextures(record(same)));
    EXPECT_EQ(Weather::skySessionType, -1);
    Weather::skySessionType = kSessionPractice1;
    EXPECT_TRUE(Weather::ReceiveSkyTextures(record(same)));
    EXPECT_EQ(Weather::skySessionType, kSessionQualify);
    // A set with a name outside the shared folder is dropped whole.
    const std::string bad("DYTEX02.dds\0..\\SRTEX01.dds\0SSTEX01.dds\0", 39);
    // True means that the record could be read, not that its names were taken. False is kept for a
    // payload that ends before the three names do, as in the last check.
    EXPECT_TRUE(Weather::ReceiveSkyTextures(record(bad)));
    EXPECT_EQ(Weather::skyNames[0], "DYTEX01.dds");
    EXPECT_EQ(Weather::skyNames[1], "SRTEX01.dds");
    EXPECT_NE(ReadTrace().find("received sky textures dropped"), std::string::npos);
    // Names not all within the payload.
    EXPECT_FALSE(Weather::ReceiveSkyTextures(record(std::string("DYTEX01.dds", 11))));
}

} // namespace
} // namespace tarn
