// The player's binary telemetry log, read back by a checker of its own: the header and its
// checksum, the sampling from the 400 Hz clock, the line crossings and conditions, and
// when no log is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"
#include "support/TelemetryLogs.h"

using namespace tarn;
using testing_support::ParsedLog;
using testing_support::ParseLog;
using testing_support::ReadBytes;

namespace {

// SetUp puts the player's car in this slot, so a test that changes the controller or the setup
// file has to address the same one.
constexpr int kPlayer = 0;

// Gives the raw bit pattern, since line crossings are stored XORed with a key. A cast would
// convert the value instead: 3.0f has to give 0x40400000 here, not 3.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The fixture sets up conditions under which a log opens: a car driven by the local player, a
// practice session, a path inside the user folder and a rate of 10. Tests then change what they
// need and call TelemetryLog::Open() themselves.
class TelemetryLogTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        Weather::Reset();
        Slot& slot = gDynMan.GetSlot(kPlayer);
        // The controller and the active state are set before the vehicle list is rebuilt, and the
        // local player is looked up last, after everything that marks this car as his.
        slot.GetVehicle().SetController(kControllerLocalPlayer, false);
        LooseObjectManager::ActivateVehicle(kPlayer);
        gDynMan.SetPlayerVehicle(kPlayer);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.DetectLocalPlayer();
        gGame.SetSessionType(kSessionPractice1);
        logPath_ = UserDir() + "/car.spt";
        gPlayerFile[pf::DataAcquisitionFile].Set(logPath_.c_str());
        gPlayerFile[pf::DataAcquisitionRate].Set(10);
        gPlayerFile[pf::TrackDescription].Set("Varlo");
    }

    void TearDown() override
    {
        // The rate test ends with a log still open, so the log is reset here, before the base
        // fixture is torn down.
        TelemetryLog::Reset();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // The log is closed first because its checksum is only filled in on closing. A parse failure
    // is an EXPECT, so the caller still goes on with whatever was read; callers therefore ASSERT
    // the number of records before they index them.
    ParsedLog CloseAndParse()
    {
        TelemetryLog::Close();
        const std::vector<uint8_t> bytes = ReadBytes(logPath_);
        ParsedLog log;
        EXPECT_TRUE(ParseLog(bytes, log));
        return log;
    }

    std::string logPath_;
};

TEST_F(TelemetryLogTest, TheHeaderNamesTheChannelsAndTheClosedFileCarriesItsChecksum)
{
    std::string setup = "FrontWing=3\n";
    // The explicit length of 3 keeps the leading zero byte; built from the bare literal, the
    // string would be empty. The setup is thus 12 bytes of text and 3 binary ones, and has to be
    // embedded as bytes rather than as text.
    setup += std::string("\0\xff\x01", 3);
    const std::string setupPath = UserDir() + "/car.svm";
    // The temporary stream is destroyed at the end of the statement, so the setup is complete on
    // disk before the log is opened.
    std::ofstream(setupPath, std::ios::binary) << setup;

    struct Case {
        const char* setupFile;
        std::string embedded;
    };
    const Case cases[] = {{"", ""}, {setupPath.c_str(), setup}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setupFile);
        gDynMan.GetSlot(kPlayer).SetSetupFile(c.setupFile);
        TelemetryLog::Open();
        ASSERT_TRUE(TelemetryLog::IsOpen());
        // Until the log closes the checksum's place holds 0.
        std::fflush(nullptr);
        // The log is still open, so its header may sit in a stream buffer; flushing all output
        // streams brings it to disk. The checksum takes the first 4 bytes of the file.
        EXPECT_EQ(le::GetUInt32(ReadBytes(logPath_).data()), 0u);
        HDVehicle::Get().time = 1.5;
        TelemetryLog::WriteSample();
        TelemetryLog::WriteLineCrossing(0, 2.0f);

        const ParsedLog log = CloseAndParse();
        EXPECT_FLOAT_EQ(log.period, 0.05f);
        EXPECT_EQ(log.strings[3], "Varlo");
        ASSERT_EQ(log.channelNames.size(), 63u);
        for (int i = 0; i < 63; ++i)
            EXPECT_EQ(log.channelNames[i], TelemetryLog::kChannelNames[i]);
        // The loop above compares the file with the table it was written from, so a reordered
        // table would pass it. These literals pin some channels to their places.
        EXPECT_EQ(log.channelNames[0], "Elapsed Time (s)");
        EXPECT_EQ(log.channelNames[18], "Ground Speed");
        EXPECT_EQ(log.channelNames[19], "FL Wheelspeed (m/s)");
        EXPECT_EQ(log.channelNames[58], "RR Corner Weight");
        EXPECT_EQ(log.channelNames[62], "Fuel Remaining");
        EXPECT_TRUE(log.allChannelsOfType4);
        EXPECT_EQ(log.setup, c.embedded);
        // The records follow the setup directly.
        ASSERT_EQ(log.records.size(), 2u);
        EXPECT_EQ(log.records[0].type, 0);
        EXPECT_FLOAT_EQ(log.records[0].values[0], 1.5f);
        EXPECT_EQ(log.records[1].type, 3);
        EXPECT_TRUE(log.checksumMatches);
        // Only samples raise the sample count, while a line crossing raises the record count
        // alone.
        EXPECT_EQ(TelemetryLog::GetSampleCount(), 1);
        EXPECT_EQ(TelemetryLog::GetRecordCount(), 2);
    }

    // A file edited after it was written no longer matches its checksum.
    std::vector<uint8_t> bytes = ReadBytes(logPath_);
    // Byte 40 lies behind the 4 checksum bytes, so the flipped bit changes the data and not the
    // checksum. The file must still parse: a wrong checksum is reported in the parsed log and is
    // no parse error.
    bytes[40] ^= 1;
    ParsedLog edited;
    ASSERT_TRUE(ParseLog(bytes, edited));
    EXPECT_FALSE(edited.checksumMatches);
}

// Plays one second of ticks at each rate and compares the ticks that raised the sample count with
// the multiples of the expected interval.
TEST_F(TelemetryLogTest, TheRateSetsTheTicksThatSampleWithConditionsOnceASecond)
{
    struct Case {
        int rate;
        int interval;
        int rateAfter;
    };
    // Up to 20 the interval is 400 / rate, for example 400 / 5 = 80 ticks. The rates 50 and 100
    // both sample every 10 ticks. With 7 and 99 the log falls back to rate 10 and writes that back
    // to the profile, which rateAfter checks.
    const Case cases[] = {{1, 400, 1}, {2, 200, 2}, {5, 80, 5}, {10, 40, 10}, {20, 20, 20},
                          {50, 10, 50}, {100, 10, 100}, {7, 40, 10}, {99, 40, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        gPlayerFile[pf::DataAcquisitionRate].Set(c.rate);
        TelemetryLog::Open();
        ASSERT_TRUE(TelemetryLog::IsOpen());
        EXPECT_EQ(TelemetryLog::GetSampleInterval(), c.interval);
        EXPECT_EQ(gPlayerFile[pf::DataAcquisitionRate].Get(), c.rateAfter);

        std::vector<int> sampled;
        // 400 ticks are one second, so just one conditions record is due. Tick 0 already samples.
        for (int tick = 0; tick < 400; ++tick) {
            HDVehicle::Get().time = tick;
            const int before = TelemetryLog::GetSampleCount();
            TelemetryLog::Sample(tick);
            if (TelemetryLog::GetSampleCount() != before)
                sampled.push_back(tick);
        }
        std::vector<int> expected;
        for (int tick = 0; tick < 400; tick += c.interval)
            expected.push_back(tick);
        EXPECT_EQ(sampled, expected);

        const ParsedLog log = CloseAndParse();
        // The extra record is the conditions, which come second, straight after the first sample.
        // At rate 10 that makes 10 samples and 11 records.
        ASSERT_EQ(log.records.size(), expected.size() + 1);
        EXPECT_EQ(log.records[0].type, 0);
        EXPECT_EQ(log.records[1].type, 4);
        for (size_t i = 2; i < log.records.size(); ++i)
            EXPECT_EQ(log.records[i].type, 0);
    }

    // A log only samples while the local player drives.
    TelemetryLog::Open();
    // The controller changes only after Open, which refuses a car that the computer drives; this
    // way it is Sample itself that has to notice.
    gDynMan.GetSlot(kPlayer).GetVehicle().SetController(kControllerComputer, false);
    TelemetryLog::Sample(0);
    // The loop above left samples behind, so a 0 also shows that a new log does not carry on the
    // count of the last one.
    EXPECT_EQ(TelemetryLog::GetSampleCount(), 0);
}

TEST_F(TelemetryLogTest, LineCrossingsAreKeyedWithTheLastSampleTime)
{
    TelemetryLog::Open();
    // Before any sample the key is 0: the time's own bit pattern.
    TelemetryLog::MarkLine(RaceStatus::kFinishLine, 12.25f);
    // This sample makes the bits of 3.0f the key for the three crossings that follow.
    HDVehicle::Get().time = 3.0;
    TelemetryLog::WriteSample();
    TelemetryLog::MarkLine(1, 3.5f);
    TelemetryLog::MarkLine(2, 3.75f);
    TelemetryLog::MarkLine(RaceStatus::kStartLine, 3.8f);
    EXPECT_EQ(TelemetryLog::GetLastMarkedLine(), RaceStatus::kStartLine);

    const ParsedLog log = CloseAndParse();
    ASSERT_EQ(log.records.size(), 5u);
    struct Expected {
        int type;
        uint32_t word;
    };
    const Expected expected[] = {{3, Bits(12.25f)},
                                 {0, 0},
                                 {1, Bits(3.5f) ^ Bits(3.0f)},
                                 {2, Bits(3.75f) ^ Bits(3.0f)},
                                 {255, Bits(3.8f) ^ Bits(3.0f)}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.records[i].type, expected[i].type);
        // The sample's word in the table is only a filler, so it is not compared.
        if (expected[i].type != 0) {
            EXPECT_EQ(log.records[i].word, expected[i].word);
        }
    }
    EXPECT_EQ(TelemetryLog::GetSampleCount(), 1);
    EXPECT_EQ(TelemetryLog::GetRecordCount(), 5);
}

TEST_F(TelemetryLogTest, TheConditionsRecordPacksTheAidsAndTheWeather)
{
    HDVehicle::Record& car = HDVehicle::Get();
    // Each aid takes two bits of the word, aid n at bit 2n, so the levels stay within 0 to 3. Aid
    // 3 gets level 3 and is read back at bit 6.
    for (int n = 0; n < HDVehicle::kDrivingAidCount; ++n)
        car.drivingAids[n] = n % 4;
    gPlayerFile[pf::SteeringHelpFunctionality].Set(2);
    gPlayerFile[pf::HalfRate].Set(1);
    Weather::ambientTemperature = 15.0f;

    struct Case {
        int failureRate;
        float onLine, offLine;
        uint32_t aid5;
        float trackKelvin;
    };
    // With air at 15 degrees, a dry track is logged at 27, which is 12 above it, and the wet one
    // of the second row at 20, only 5 above it. The third row, 0.05 on both, still counts as dry.
    const Case cases[] = {{0, 0.0f, 0.0f, 1, 27.0f + 273.16f},
                          {1, 0.04f, 0.08f, 1, 20.0f + 273.16f},
                          {1, 0.05f, 0.05f, 1, 27.0f + 273.16f},
                          {2, 0.0f, 0.0f, 1, 27.0f + 273.16f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failureRate);
        gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(c.failureRate));
        Weather::onPathWetness = c.onLine;
        Weather::offPathWetness = c.offLine;
        TelemetryLog::Open();
        // Called directly rather than through Sample, so the conditions are the only record in the
        // file.
        TelemetryLog::WriteConditions();
        const ParsedLog log = CloseAndParse();
        ASSERT_EQ(log.records.size(), 1u);
        const uint32_t aids = log.records[0].word;
        // Aid 5 is the car's own level (5 % 4 = 1) unless failures are off, which forces 1.
        EXPECT_EQ((aids >> 10) & 3u, c.aid5);
        EXPECT_EQ(aids & 3u, 0u);
        EXPECT_EQ((aids >> 6) & 3u, 3u);
        // Above the aids come the steering help in bits 24 and 25 and the half rate in bit 26. The
        // top four bits stay 0.
        EXPECT_EQ((aids >> 24) & 3u, 2u);
        EXPECT_EQ((aids >> 26) & 1u, 1u);
        EXPECT_EQ(aids >> 28, 0u);
        EXPECT_FLOAT_EQ(log.records[0].values[2], c.onLine);
        EXPECT_FLOAT_EQ(log.records[0].values[3], c.offLine);
        EXPECT_FLOAT_EQ(log.records[0].values[4], 15.0f + 273.16f);
        EXPECT_FLOAT_EQ(log.records[0].values[5], c.trackKelvin);
    }
}

TEST_F(TelemetryLogTest, NoLogIsKeptWithoutAPlayerAPathARateOrPermissionInARace)
{
    struct Case {
        const char* what;
        int32_t controller;
        const char* path;
        int rate;
        int32_t session;
        int inRace;
        bool opens;
    };
    const std::string path = logPath_;
    // Each refused row changes one thing in the first row, so the row's name tells the reason.
    // "race allowed" repeats "race" with the profile's permission set.
    const Case cases[] = {
        {"practice", kControllerLocalPlayer, path.c_str(), 10, kSessionPractice1, 0, true},
        {"computer-driven", kControllerComputer, path.c_str(), 10, kSessionPractice1, 0, false},
        {"empty path", kControllerLocalPlayer, "", 10, kSessionPractice1, 0, false},
        {"rate 0", kControllerLocalPlayer, path.c_str(), 0, kSessionPractice1, 0, false},
        {"race", kControllerLocalPlayer, path.c_str(), 10, kSessionRace1, 0, false},
        {"race 2", kControllerLocalPlayer, path.c_str(), 10, kSessionRace2, 0, false},
        {"race allowed", kControllerLocalPlayer, path.c_str(), 10, kSessionRace1, 1, true},
        {"unwritable", kControllerLocalPlayer, "/nonexistent-folder/x.spt", 10, kSessionPractice1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every input is set again for each row, because the slot, the profile and the session
        // keep what the row before left in them.
        gDynMan.GetSlot(kPlayer).GetVehicle().SetController(c.controller, false);
        gPlayerFile[pf::DataAcquisitionFile].Set(c.path);
        gPlayerFile[pf::DataAcquisitionRate].Set(c.rate);
        gGame.SetSessionType(c.session);
        gPlayerFile[pf::DataAcquisitionInRace].Set(c.inRace);
        TelemetryLog::Open();
        EXPECT_EQ(TelemetryLog::IsOpen(), c.opens);
        // Writes without a log are skipped.
        const int32_t before = TelemetryLog::GetSampleCount();
        TelemetryLog::WriteSample();
        EXPECT_EQ(TelemetryLog::GetSampleCount(), c.opens ? 1 : before);
        TelemetryLog::Close();
        EXPECT_FALSE(TelemetryLog::IsOpen());
    }
}

// The profile names the log, and a profile can come from anyone: the log is written
// only inside the user folder, wherever the name points.
TEST_F(TelemetryLogTest, TheLogIsWrittenOnlyInsideTheUserFolder)
{
    // Tracing is switched on because the refusals are read back from the trace.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    const std::filesystem::path victim = root_ / "victim.txt";
    std::filesystem::create_directories(std::filesystem::path(UserDir()) / "logs");
    // Both links lie inside the user folder but lead out of it, one as a file and one as a
    // directory. A check of the path's text alone would let them through.
    std::filesystem::create_symlink(victim, std::filesystem::path(UserDir()) / "logs" / "link.spt");
    std::filesystem::create_directory_symlink(root_, std::filesystem::path(UserDir()) / "up");
    struct Case {
        std::string path;
        std::string written; // empty: nothing is opened
    };
    // The refused rows leave the folder by an absolute path, by "..", by backslashes or a drive
    // letter, and through the links. The last two rows stay inside; a relative name counts from
    // the user folder.
    const Case cases[] = {
        {victim.string(), ""},
        {"../victim.txt", ""},
        {"logs/../../victim.txt", ""},
        {"..\\victim.txt", ""},
        {"C:\\victim.txt", ""},
        {"logs/link.spt", ""},
        {"up/victim.txt", ""},
        {UserDir() + "/logs/link.spt", ""},
        {UserDir() + "/../victim.txt", ""},
        {"logs/car.spt", UserDir() + "/logs/car.spt"},
        {UserDir() + "/logs/abs.spt", UserDir() + "/logs/abs.spt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The victim is written afresh for each row, so damage done in one cannot show up in the
        // next.
        std::ofstream(victim, std::ios::trunc) << "the player's own file";
        gPlayerFile[pf::DataAcquisitionFile].Set(c.path.c_str());
        TelemetryLog::Open();
        EXPECT_EQ(TelemetryLog::IsOpen(), !c.written.empty());
        TelemetryLog::WriteSample();
        TelemetryLog::Close();
        // The size is enough to tell: a log's header with its 63 channel names is far longer than
        // these 21 bytes.
        EXPECT_EQ(std::filesystem::file_size(victim), std::string("the player's own file").size());
        if (!c.written.empty()) {
            ParsedLog log;
            EXPECT_TRUE(ParseLog(ReadBytes(c.written), log));
        } else {
            EXPECT_NE(ReadTrace().find("TelemetryLog: no log is written to \"" + c.path +
                                       "\", which is outside the user folder"),
                      std::string::npos);
        }
    }
}

} // namespace
