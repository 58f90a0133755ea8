// The ".ld" export of the telemetry log: its layout and offsets, the values of the
// channels built from samples and from the other records, the text fields, where the
// file goes, and the viewer's launch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "Framework/FileReplace.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"
#include "support/ShownMessages.h"
#include "support/TelemetryLogs.h"

using namespace tarn;
using testing_support::LdBytes;
using testing_support::LdChannelRecord;
using testing_support::LdInt16;
using testing_support::LdInt32;
using testing_support::LdValueCount;
using testing_support::LdValues;
using testing_support::ReadBytes;

namespace {

// Builds telemetry logs byte by byte, exports them, and reads the resulting ".ld" bytes back at
// fixed offsets. LogBytes feeds TelemetryLog::BuildLd directly, so the layout and value tests need
// no game state. The TelemetryExportFileTest cases instead set up a player, profile and vehicle,
// then run Open, WriteSample, Close and ExportLd through LogSession and inspect the file on disk.
// The order matters in both: a line record is encoded against the sample before it, and a session
// is closed before it is exported.
uint32_t Bits(float value)
{
    // Copying the bytes gives the exact IEEE pattern that goes into the log; reading the float
    // through an integer pointer would break the aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A log as the writer lays it out, built record by record.
class LogBytes {
public:
    // Writes the header up to and including the setup length, so the first record starts right
    // after the constructor's last word. ACutOrBrokenLogExportsZerosInItsLayout depends on that
    // position to find the length field and the first record's type byte.
    LogBytes()
    {
        Put32(0);
        Put32(0x01020304);
        Put32(Bits(0.05f));
        // These four single zero bytes bring the header to 16 bytes, and the value count that
        // follows to 20.
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(0);
        Put32(TelemetryLog::kValueCount);
        // Each name is stored as a byte 4, its characters and the terminating zero, hence the + 1
        // on the length.
        for (const char* name : TelemetryLog::kChannelNames) {
            bytes_.push_back(4);
            bytes_.insert(bytes_.end(), name, name + std::strlen(name) + 1);
        }
        bytes_.insert(bytes_.end(), TelemetryLog::kIntegrityWordCount * 4, 0);
        // The setup length: zero means no setup bytes follow, and the records begin at once.
        Put32(0);
    }
    // A sample whose elapsed time is time, with one more value set.
    LogBytes& Sample(float time, int value = 0, float x = 0.0f)
    {
        float values[TelemetryLog::kValueCount] = {};
        values[0] = time;
        // Index 0 is the time itself, so for value 0 the time is written again instead of letting
        // x, 0 by default, wipe it out.
        values[value] = value == 0 ? time : x;
        return Sample(values);
    }
    // Appends a type byte 0 and every value as raw float bits, 253 bytes in all, and makes this
    // sample's time the key for the line records that follow.
    LogBytes& Sample(const float (&values)[TelemetryLog::kValueCount])
    {
        bytes_.push_back(0);
        for (const float v : values)
            Put32(Bits(v));
        // The key has to change with each sample, because Line mixes it into its time.
        key_ = Bits(values[0]);
        ++samples_;
        ++records_;
        return *this;
    }
    // Appends a 5-byte record whose time is XORed with the bits of the last sample's time. Called
    // before any sample, the key is still 0 and the time is stored plain. The key itself is left
    // alone, so several lines in a row share one.
    LogBytes& Line(uint8_t type, float time)
    {
        bytes_.push_back(type);
        Put32(Bits(time) ^ key_);
        ++records_;
        return *this;
    }
    // Appends a type 4 record: one zero word, three zero floats, then the two temperatures in
    // kelvin. It counts as a record but not as a sample, and does not touch the key.
    LogBytes& Conditions(float airKelvin, float trackKelvin)
    {
        bytes_.push_back(4);
        Put32(0);
        for (const float v : {0.0f, 0.0f, 0.0f, airKelvin, trackKelvin})
            Put32(Bits(v));
        ++records_;
        return *this;
    }
    // Carries the counts of what was really written. The export sizes its layout from these and
    // not from the bytes, so a test can pair them with a damaged log.
    TelemetryLog::LdDetails Details(int rate) const
    {
        TelemetryLog::LdDetails d;
        d.rate = rate;
        d.sampleCount = samples_;
        d.recordCount = records_;
        return d;
    }
    std::vector<uint8_t> Export(TelemetryLog::LdDetails d) const
    {
        return TelemetryLog::BuildLd(bytes_.data(), bytes_.size(), d);
    }
    std::vector<uint8_t> Export(int rate) const { return Export(Details(rate)); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void Put32(uint32_t v)
    {
        uint8_t b[4];
        le::PutUInt32(b, v);
        bytes_.insert(bytes_.end(), b, b + 4);
    }
    std::vector<uint8_t> bytes_;
    uint32_t key_ = 0;
    int samples_ = 0;
    int records_ = 0;
};

// Uses 25 samples at 10 per second, so the per-second channels get 25 / 10 = 2 values and the
// leftover half second is dropped.
TEST(TelemetryExportLayoutTest, TheBlocksLieWhereTheHeadAndTheChannelRecordsSay)
{
    LogBytes log;
    for (int i = 0; i < 25; ++i)
        log.Sample(i * 0.1f, 9, 1000.0f + i);
    const std::vector<uint8_t> ld = log.Export(10);
    const int32_t s = 2, n = 25;

    EXPECT_EQ(LdInt32(ld, 0), 64);
    EXPECT_EQ(LdInt32(ld, 8), 2000);
    EXPECT_EQ(LdInt32(ld, 12), 12000);
    EXPECT_EQ(LdInt16(ld, 86), 53);
    EXPECT_EQ(LdInt16(ld, 90), 10);
    EXPECT_EQ(LdBytes(ld, 74, 8), "ADL     ");

    // Runs along as the expected start of each channel's values: every record must point to where
    // the previous channel's 2-byte values ended.
    int32_t data = 12000;
    for (int k = 0; k < 53; ++k) {
        SCOPED_TRACE(k);
        const size_t at = LdChannelRecord(k);
        // The records form a doubly linked list with a stride of 124 bytes; 0 ends it at both
        // sides.
        EXPECT_EQ(LdInt32(ld, at), k == 0 ? 0 : static_cast<int32_t>(at) - 124);
        EXPECT_EQ(LdInt32(ld, at + 4), k == 52 ? 0 : static_cast<int32_t>(at) + 124);
        EXPECT_EQ(LdInt32(ld, at + 8), data);
        // Channels 0 to 48 hold one value per sample, 49 to 51 one per whole second, and 52 four
        // more than the seconds. Here that is 25, 2 and 6 values.
        const int32_t count = k < 49 ? n : k < 52 ? s : s + 4;
        EXPECT_EQ(LdInt32(ld, at + 12), count);
        EXPECT_EQ(LdInt16(ld, at + 20), 2);
        EXPECT_EQ(LdInt16(ld, at + 22), k >= 49 && k <= 51 ? 1 : 10);
        data += 2 * count;
    }
    EXPECT_EQ(LdBytes(ld, LdChannelRecord(5) + 32, 12), std::string("Clutch Slip\0", 12));
    EXPECT_EQ(LdBytes(ld, LdChannelRecord(5) + 64, 8), "cltchSlp");
    EXPECT_EQ(LdInt32(ld, LdChannelRecord(52) + 84), -1);
    // Sample 3 was given 1000 + 3 in value 9, which channel 4 passes on unscaled.
    EXPECT_EQ(LdValues(ld, 4)[3], 1003);

    // The beacon's leading word lies outside the counts.
    const int32_t event = data + 2;
    EXPECT_EQ(LdInt32(ld, 36), event);
    // The blocks are chained: the event block points to the one 3156 bytes on, and that one, at
    // its offset 1098, to the vehicle block 3102 bytes further. The vehicle block takes 3316
    // bytes, and 16 zero bytes close the file.
    EXPECT_EQ(LdInt32(ld, event + 1152), event + 3156);
    EXPECT_EQ(LdInt32(ld, event + 3156 + 1098), event + 6258);
    EXPECT_EQ(LdInt32(ld, 20), event + 9574);
    EXPECT_EQ(ld.size(), static_cast<size_t>(event + 9590));
    EXPECT_EQ(LdBytes(ld, event + 9574, 16), std::string(16, '\0'));
}

TEST(TelemetryExportLayoutTest, SecondsChannelsAndTheBeaconFollowTheSampleCount)
{
    struct Case {
        int samples;
        int rate;
        int32_t seconds;
    };
    // Covers an empty log, an exact number of seconds, and a partial one: 99 samples at 20 per
    // second are 4.95 s and give 4.
    for (const Case& c : {Case{0, 10, 0}, Case{1000, 10, 100}, Case{99, 20, 4}}) {
        SCOPED_TRACE(c.samples);
        LogBytes log;
        for (int i = 0; i < c.samples; ++i)
            log.Sample(i / static_cast<float>(c.rate));
        const std::vector<uint8_t> ld = log.Export(c.rate);
        for (int k = 0; k < 49; ++k)
            EXPECT_EQ(LdValueCount(ld, k), c.samples);
        for (int k = 49; k < 52; ++k)
            EXPECT_EQ(LdValueCount(ld, k), c.seconds);
        EXPECT_EQ(LdValueCount(ld, 52), c.seconds + 4);
        // No crossing: only zeros in the beacon, with its leading one.
        EXPECT_EQ(LdValues(ld, 52, c.seconds + 5), std::vector<int16_t>(c.seconds + 5, 0));
        EXPECT_EQ(LdValues(ld, 49), std::vector<int16_t>(c.seconds, 0));
    }
}

TEST(TelemetryExportValuesTest, ConversionsTruncateTowardZeroAndKeepTheLow16Bits)
{
    struct Case {
        int channel;
        int value;
        float x;
        int16_t expected;
    };
    // The scales follow from the numbers: 70000.9 truncates to 70000 and wraps to 4464; 9.81 * 2.5
    // is 2.5 g, stored as 2500; 100 m/s is 360 km/h, stored in tenths; 0.0125 becomes -12.5 and
    // truncates to -12, not -13; 373.16 K less 273.16 is 100 degrees, stored in hundredths. 1e30
    // fits no integer type, and 0 is expected for it.
    const Case cases[] = {
        {4, 9, 70000.9f, static_cast<int16_t>(70000 & 0xFFFF)},
        {4, 9, -1.9f, -1},
        {6, 12, 0.99999f, 9999},
        {1, 5, 9.81f * 2.5f, 2500},
        {2, 7, 9.81f, -1000},
        {10, 8, 100.0f, 3600},
        {15, 20, 0.0125f, -12},
        {44, 60, 373.16f, 10000},
        {45, 61, 273.16f, 0},
        {43, 59, -1.0f, -1},
        {4, 9, 1e30f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        LogBytes log;
        log.Sample(1.0f, c.value, c.x);
        EXPECT_EQ(LdValues(log.Export(10), c.channel)[0], c.expected);
    }

    // A stopped engine has no clutch slip; a running one the share of its speed.
    float values[TelemetryLog::kValueCount] = {};
    LogBytes log;
    log.Sample(values);
    // The slip is (4000 - 3000) / 4000 = 0.25, stored as 2500. The first sample has value 9 at
    // zero, where the same division would have no result.
    values[9] = 4000.0f;
    values[10] = 3000.0f;
    log.Sample(values);
    EXPECT_EQ(LdValues(log.Export(10), 5), (std::vector<int16_t>{0, 2500}));
}

// Drives 70 s at 10 samples per second with one lap crossing at 65.5 s, so both the values before
// the line and the restart after it can be checked.
TEST(TelemetryExportValuesTest, LapsRestartTheTimerAndDistanceAndMarkTheBeacon)
{
    LogBytes log;
    float values[TelemetryLog::kValueCount] = {};
    // At 20 m/s and 0.1 s per sample, each sample adds 2 m to the distance.
    values[8] = 20.0f;
    for (int i = 0; i < 700; ++i) {
        // The clock starts at 10 s, which shows that the timer and the beacon count from the first
        // sample and not from zero time.
        values[0] = 10.0f + i * 0.1f;
        values[62] = 50.0f - i * 0.01f;
        log.Sample(values);
        // The conditions arrive only after the third sample, yet the temperature channels are
        // expected to hold them from the first second on.
        if (i == 2)
            log.Conditions(273.16f + 20.0f, 273.16f + 27.5f);
        // 65.5 s after the first sample, between two samples.
        if (i == 655)
            log.Line(3, 75.5f).Line(1, 75.55f);
    }
    const std::vector<uint8_t> ld = log.Export(10);
    const std::vector<int16_t> timer = LdValues(ld, 47);
    EXPECT_EQ(timer[0], 0);
    // Hundredths of a second: 65.5 s gives 6550. The timer restarts at the first sample after the
    // line, so sample 656 reads 0 and not the 0.1 s passed since the crossing.
    EXPECT_EQ(timer[655], 6550);
    EXPECT_EQ(timer[656], 0);
    EXPECT_EQ(timer[657], 10);
    const std::vector<int16_t> distance = LdValues(ld, 48);
    // A sample's own 2 m are included, so ten samples give 20 at index 9, and the first sample of
    // the new lap already reads 2, while its timer reads 0.
    EXPECT_EQ(distance[9], 20);
    EXPECT_EQ(distance[656], 2);

    // One lap: the fuel of the first sample minus that of the last sample before the line.
    EXPECT_EQ(LdValues(ld, 49), std::vector<int16_t>(70, static_cast<int16_t>((50.0f - (50.0f - 6.55f)) * 1000.0)));
    EXPECT_EQ(LdValues(ld, 50), std::vector<int16_t>(70, 200));
    EXPECT_EQ(LdValues(ld, 51), std::vector<int16_t>(70, 275));

    // 70 seconds plus 4 extra values plus the leading word make 75.
    std::vector<int16_t> beacon(75, 0);
    // The crossing at 65500 ms is split over three words, told apart by their top two bits. The
    // low 14 bits are 16348 and the rest is 3, since 3 * 16384 + 16348 = 65500; the third word's
    // 500 is the milliseconds within the second. They start at index 66: second 65, moved by one
    // for the leading word.
    beacon[66] = static_cast<int16_t>(0xC000 | 16348);
    beacon[67] = static_cast<int16_t>(0x8000 | 3);
    beacon[68] = static_cast<int16_t>(0x4000 | 500);
    EXPECT_EQ(LdValues(ld, 52, 75), beacon);
}

TEST(TelemetryExportValuesTest, TheTextFieldsArePaddedOrTerminatedAsTheirFormat)
{
    LogBytes log;
    TelemetryLog::LdDetails d = log.Details(10);
    d.playerName = "Ann";
    d.carDescription = "Touring car";
    d.track = "Varlo";
    d.setupName = "Quali*";
    d.sessionName = "RACE 1";
    d.wet = true;
    d.eventName = "Spring Cup";
    const std::vector<uint8_t> ld = log.Export(d);
    EXPECT_EQ(LdBytes(ld, 158, 64), "Ann" + std::string(61, '\0'));
    EXPECT_EQ(LdBytes(ld, 222, 64), "Touring car" + std::string(53, ' '));
    // Compares the two fields with each other only: they must carry the same bytes, whatever the
    // text.
    EXPECT_EQ(LdBytes(ld, 350, 64), LdBytes(ld, 414, 64));
    EXPECT_EQ(LdBytes(ld, 1508, 64), "ZRK" + std::string(61, ' '));
    EXPECT_EQ(LdBytes(ld, 1572, 64), "Quali*" + std::string(58, '\0'));
    const size_t event = static_cast<size_t>(LdInt32(ld, 36));
    EXPECT_EQ(LdBytes(ld, event, 64), "Spring Cup" + std::string(54, '\0'));
    // Padding differs from field to field, even between neighbours: the event name is filled with
    // zeros, the session name with spaces.
    EXPECT_EQ(LdBytes(ld, event + 64, 64), "RACE 1" + std::string(58, ' '));
    // 20 characters of text, 1001 spaces and 3 zeros fill the 1024 bytes exactly.
    EXPECT_EQ(LdBytes(ld, event + 128, 1024),
              "Track Condition: Wet" + std::string(1001, ' ') + std::string(3, '\0'));
    EXPECT_EQ(LdBytes(ld, event + 1156, 2000), std::string(2000, ' '));
    const size_t vehicle = event + 6258;
    EXPECT_EQ(LdBytes(ld, vehicle + 196, 32), "Car" + std::string(29, ' '));
    EXPECT_EQ(LdBytes(ld, vehicle + 228, 32), "Rear Wheel Drive" + std::string(16, ' '));
    EXPECT_EQ(LdBytes(ld, vehicle + 1316, 2000), "No Comment" + std::string(1990, ' '));
}

// A log cut anywhere, or with lengths that do not fit, still exports in the layout its
// counts give: the values it no longer holds are zeros.
TEST(TelemetryExportValuesTest, ACutOrBrokenLogExportsZerosInItsLayout)
{
    LogBytes whole;
    for (int i = 0; i < 30; ++i)
        whole.Sample(i * 0.1f, 9, 100.0f);
    whole.Line(3, 1.0f);
    const std::vector<uint8_t> bytes = whole.Bytes();
    const TelemetryLog::LdDetails d = whole.Details(10);
    // Walks back from the end over the 5-byte line record and the 30 samples of 253 bytes each.
    const size_t headerEnd = bytes.size() - 30 * 253 - 5;

    struct Case {
        const char* what;
        std::vector<uint8_t> log;
        int16_t firstRpm;
    };
    std::vector<uint8_t> negativeSetup = bytes;
    // The setup length is the header's last word, so it lies in the four bytes before headerEnd.
    le::PutInt32(negativeSetup.data() + headerEnd - 4, -5);
    std::vector<uint8_t> longSetup = bytes;
    le::PutInt32(longSetup.data() + headerEnd - 4, 0x7FFFFFFF);
    std::vector<uint8_t> unknownRecord = bytes;
    // Overwrites the first sample's type byte. Reading stops there, so even the intact samples
    // behind it come out as zeros.
    unknownRecord[headerEnd] = 9;
    // The cut at 20 bytes falls just before the first channel name. The cut 100 bytes into a
    // sample still contains value 9, at bytes 37 to 40, but 0 is expected: an incomplete sample
    // counts for nothing.
    const Case cases[] = {
        {"empty", {}, 0},
        {"inside the strings", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), 0},
        {"inside a sample", std::vector<uint8_t>(bytes.begin(), bytes.begin() + headerEnd + 100), 0},
        {"after three samples", std::vector<uint8_t>(bytes.begin(), bytes.begin() + headerEnd + 3 * 253), 100},
        {"negative setup length", negativeSetup, 0},
        {"setup length past the end", longSetup, 0},
        {"unknown record type", unknownRecord, 0},
    };
    const size_t expectedSize = whole.Export(d).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counts stay those of the whole log while the bytes vary. For the empty case data()
        // may be null, so the builder has to go by the size.
        const std::vector<uint8_t> ld = TelemetryLog::BuildLd(c.log.data(), c.log.size(), d);
        ASSERT_EQ(ld.size(), expectedSize);
        const std::vector<int16_t> rpm = LdValues(ld, 4);
        EXPECT_EQ(rpm[0], c.firstRpm);
        EXPECT_EQ(rpm[29], 0);
        EXPECT_EQ(LdInt32(ld, 36), LdInt32(whole.Export(d), 36));
    }

    // Counts the log was not written with: a rate of 0 (which the export itself refuses)
    // divides nothing, and counts below 0 lay out as none.
    TelemetryLog::LdDetails odd = d;
    odd.rate = 0;
    std::vector<uint8_t> ld = TelemetryLog::BuildLd(bytes.data(), bytes.size(), odd);
    EXPECT_EQ(LdValueCount(ld, 47), 30);
    // With a rate of 0 there are no seconds, which leaves the beacon its four fixed values.
    EXPECT_EQ(LdValueCount(ld, 52), 4);
    odd.rate = 10;
    odd.sampleCount = -5;
    odd.recordCount = -1;
    ld = TelemetryLog::BuildLd(bytes.data(), bytes.size(), odd);
    EXPECT_EQ(LdValueCount(ld, 0), 0);
    // With no samples, only the beacon's leading word and four values, 2 * 5 bytes, lie between
    // 12000 and the event block.
    EXPECT_EQ(ld.size(), 12000u + 2 * 5 + 9590);
}

class TelemetryExportFileTest : public testing_support::ProgramTest {
protected:
    // Makes slot 0 the local player's active vehicle in a practice session, with a fresh profile.
    // The slot gets its controller and is activated before the vehicle list is rebuilt and the
    // local player detected. A minimum time of 0 lets even an empty session export.
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
        Slot& slot = gDynMan.GetSlot(0);
        slot.GetVehicle().SetController(kControllerLocalPlayer, false);
        LooseObjectManager::ActivateVehicle(0);
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.DetectLocalPlayer();
        gGame.SetSessionType(kSessionPractice1);
        ASSERT_EQ(gPlayerFile.Create("Ann"), 0);
        gPlayerFile[pf::DataAcquisitionFile].Set((UserDir() + "/car.spt").c_str());
        gPlayerFile[pf::DataAcquisitionRate].Set(10);
        gPlayerFile[pf::MoTeCMinimumTime].Set(0);
        gPlayerFile[pf::MoTeCMultipleLogs].Set(false);
        gPlayerFile[pf::MoTeCLogFolder].Set("");
    }
    void TearDown() override
    {
        TelemetryLog::Reset();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }
    // A session of samples, closed and exported.
    static void LogSession(int samples, bool exportIt = true)
    {
        TelemetryLog::Open();
        for (int i = 0; i < samples; ++i) {
            // Steps of 0.1 s match the profile's rate of 10 per second.
            HDVehicle::Get().time = i * 0.1;
            TelemetryLog::WriteSample();
        }
        TelemetryLog::Close();
        // Without the export, a test can change the session or the profile between closing the log
        // and calling ExportLd itself.
        if (exportIt)
            TelemetryLog::ExportLd();
    }
    std::string ProfileFolder() const { return std::filesystem::path(gPlayerFile.GetUserFolder()).string(); }
};

TEST_F(TelemetryExportFileTest, TheExportGoesUnderTheUserFolderInThePlayersName)
{
    // No samples at all: the export still appears, with an all-zero beacon.
    LogSession(0);
    const std::string expected = ProfileFolder() + "MoTeC/Logged Data/Ann.ld";
    EXPECT_EQ(TelemetryLog::GetExportPath(), expected);
    const std::vector<uint8_t> ld = ReadBytes(expected);
    ASSERT_GT(ld.size(), 12000u);
    EXPECT_EQ(LdValues(ld, 52, 5), std::vector<int16_t>(5, 0));

    // With one name per player each export replaces the last.
    LogSession(20);
    EXPECT_EQ(LdValueCount(ReadBytes(expected), 0), 20);
    // Exactly one entry also shows that no temporary file is left beside the export.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ProfileFolder() + "MoTeC/Logged Data"),
                            std::filesystem::directory_iterator{}),
              1);

    // With multiple logs the name carries the time and the date.
    gPlayerFile[pf::MoTeCMultipleLogs].Set(true);
    LogSession(20);
    const std::string name = std::filesystem::path(TelemetryLog::GetExportPath()).filename().string();
    // Only the length and the separators are checked, as the digits depend on the clock. "Ann"
    // takes 0 to 2, the hour 3 and 4, so the first dash is at 5.
    ASSERT_EQ(name.size(), std::string("AnnHH-MM_MM-DD-YY.ld").size()) << name;
    EXPECT_EQ(name.substr(0, 3), "Ann");
    EXPECT_EQ(name[5], '-');
    EXPECT_EQ(name[8], '_');
    EXPECT_EQ(name[11], '-');
    EXPECT_EQ(name[14], '-');

    // A relative folder stays under the user folder, and a name cannot add a folder.
    struct Case {
        const char* folder;
        const char* player;
        bool exported;
    };
    // Separators in the player's name must not lead out of the folder, while a folder that climbs
    // up with ".." is refused as a whole, backslashes included.
    const Case cases[] = {{"Logs", "../x", true}, {"..\\..\\elsewhere", "Ann", false}, {"", "a/b\\c", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        gPlayerFile[pf::MoTeCLogFolder].Set(c.folder);
        const std::string path = TelemetryLog::MakeExportPath(c.player);
        EXPECT_EQ(!path.empty(), c.exported) << path;
        if (!path.empty()) {
            EXPECT_TRUE(IsInsideFolder(path, ProfileFolder() + (*c.folder ? c.folder : "MoTeC/Logged Data")))
                << path;
        }
    }
}

// The export folder comes from the profile too: an absolute folder, or one that a link
// leads out of the user folder, takes no export; the log is not read back from outside.
TEST_F(TelemetryExportFileTest, NothingIsExportedOutsideTheUserFolder)
{
    // Tracing is switched on first, because the refusal is checked by its message in the trace.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    const std::filesystem::path outside = root_ / "elsewhere";
    std::filesystem::create_directories(outside);
    // The link itself lies inside the user folder, so comparing path text alone would accept
    // "out"; it has to be resolved first.
    std::filesystem::create_directory_symlink(outside, ProfileFolder() + "out");
    for (const std::string& folder : {outside.string(), std::string("out"), std::string("out/deeper"),
                                      ProfileFolder() + "out", std::string("/tmp")}) {
        SCOPED_TRACE(folder);
        gPlayerFile[pf::MoTeCLogFolder].Set(folder.c_str());
        EXPECT_EQ(TelemetryLog::MakeExportPath("Ann"), "");
        LogSession(10);
        EXPECT_EQ(TelemetryLog::GetExportPath(), "");
        EXPECT_NE(ReadTrace().find("the export folder \"" + folder + "\" is outside the user folder"),
                  std::string::npos);
    }
    // Checked before the next step puts its own file there. It also shows that "out/deeper" was
    // not created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(outside));

    // A log outside is neither written nor read back: the export holds zeros.
    std::ofstream(outside / "car.spt") << "not the player's log";
    gPlayerFile[pf::DataAcquisitionFile].Set((outside / "car.spt").string().c_str());
    gPlayerFile[pf::MoTeCLogFolder].Set("");
    LogSession(10);
    const std::vector<uint8_t> ld = ReadBytes(TelemetryLog::GetExportPath());
    ASSERT_GT(ld.size(), 12000u);
    EXPECT_EQ(LdValues(ld, 52, 5), std::vector<int16_t>(5, 0));
    EXPECT_EQ(ReadBytes((outside / "car.spt").string()).size(), std::string("not the player's log").size());
}

// The vehicle block comes from the player's current setup and the physics file loaded
// with it; the summary's texts are the garage's, formatted without changing the garage.
TEST_F(TelemetryExportFileTest, TheVehicleBlockCarriesTheSetupsMassDriveAndSummary)
{
    Garage& garage = Garage::Instance();
    garage.GetParams().mass = 1000.0;
    garage.GetParams().wheelDrive = 1;
    VehicleSetup& setup = garage.GetSetup();
    ASSERT_TRUE(setup.GetSetting(kSettingFuel).SetRange(0.0, 1.0, 101));
    setup.GetSetting(kSettingFuel).SetChosenStep(50);
    ASSERT_TRUE(setup.GetSetting(kSettingRadiator).SetRange(0.0, 1.0, 5));
    setup.GetSetting(kSettingRadiator).SetChosenStep(2);
    // Each wheel gets a different step, 40 to 43, so all four have a pressure to print.
    for (int wheel = 0; wheel < 4; ++wheel) {
        ASSERT_TRUE(setup.GetWheelSetting(wheel, kItemPressure).SetRange(100.0, 1.0, 100));
        setup.GetWheelSetting(wheel, kItemPressure).SetChosenStep(40 + wheel);
    }
    LogSession(10);
    const std::vector<uint8_t> ld = ReadBytes(TelemetryLog::GetExportPath());
    const size_t event = static_cast<size_t>(LdInt32(ld, 36));
    const size_t venue = static_cast<size_t>(LdInt32(ld, event + 1152));
    const size_t vehicle = static_cast<size_t>(LdInt32(ld, venue + 1098));
    ASSERT_LE(vehicle + 3316, ld.size());
    // 1000 + 50 * 0.74 = 1037.
    EXPECT_EQ(LdInt16(ld, vehicle + 192), 1037); // 50 litres of fuel at 0.74 kg and the base mass
    EXPECT_EQ(LdBytes(ld, vehicle + 228, 16), "Four Wheel Drive");

    // Passing through c_str() cuts the field at its first zero byte, so the searches below see
    // only the text.
    const std::string summary = LdBytes(ld, vehicle + 288, 1024).c_str();
    const size_t radiator = summary.find("Radiator Opening: ");
    ASSERT_NE(radiator, std::string::npos) << summary;
    // 18 is the length of "Radiator Opening: "; two tabs right after it would mean that no value
    // was printed.
    EXPECT_NE(summary.compare(radiator + 18, 2, "\t\t"), 0) << "the radiator's text is empty";
    const size_t pressure = summary.find("\r\nPressure\t\t");
    ASSERT_NE(pressure, std::string::npos);
    // 12 skips the line break, the label and its two tabs. The search for the end starts at + 2,
    // past the line break that opens this same line.
    const std::string pressures = summary.substr(pressure + 12, summary.find("\r\n", pressure + 2) - pressure - 12);
    int separators = 0;
    for (size_t at = pressures.find("\t\t"); at != std::string::npos; at = pressures.find("\t\t", at + 2))
        ++separators;
    // Four wheel texts have three separators between them; four tabs in a row would be a wheel
    // with nothing printed.
    EXPECT_EQ(separators, 3) << pressures;
    EXPECT_EQ(pressures.find("\t\t\t\t"), std::string::npos) << "a wheel without a text: " << pressures;
    // The garage's own texts stay as they were.
    EXPECT_EQ(setup.GetSetting(kSettingRadiator).displayText[0], '\0');
}

TEST_F(TelemetryExportFileTest, TheExportIsSkippedAsTheProfileAndSessionSay)
{
    struct Case {
        const char* what;
        int minimum;
        int32_t session;
        int inRace;
        bool exported;
    };
    // 15 samples at 10 per second last about 1.5 s, which lies between the minimums of 1 and 2.
    const Case cases[] = {
        {"long enough", 1, kSessionPractice1, 0, true},
        {"too short", 2, kSessionPractice1, 0, false},
        {"race", 0, kSessionRace1, 0, false},
        {"race allowed", 0, kSessionRace2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the path left by the case before; a skipped export would otherwise still show it
        // and look like a success.
        TelemetryLog::Reset();
        gPlayerFile[pf::MoTeCMinimumTime].Set(c.minimum);
        // Logging always runs with the race setting on and in practice; the case's own values are
        // set only after the log is closed, so they affect the export alone.
        gPlayerFile[pf::DataAcquisitionInRace].Set(1);
        LogSession(15, false);
        gGame.SetSessionType(c.session);
        gPlayerFile[pf::DataAcquisitionInRace].Set(c.inRace);
        TelemetryLog::ExportLd();
        gGame.SetSessionType(kSessionPractice1);
        EXPECT_EQ(!TelemetryLog::GetExportPath().empty(), c.exported);
    }
}

TEST_F(TelemetryExportFileTest, AFailedExportKeepsTheLastGoodOne)
{
    LogSession(10);
    const std::string good = TelemetryLog::GetExportPath();
    ASSERT_FALSE(good.empty());
    // A folder that cannot hold the file.
    const std::string blocked = UserDir() + "/blocked";
    std::ofstream(blocked) << "a file, not a folder";
    gPlayerFile[pf::MoTeCLogFolder].Set(blocked.c_str());
    LogSession(10);
    // The path changes only on success, so it still names the first session's file.
    EXPECT_EQ(TelemetryLog::GetExportPath(), good);
    EXPECT_FALSE(std::filesystem::exists(blocked + "/Ann.ld"));
}

TEST_F(TelemetryExportFileTest, TheViewerGetsTheExportAsOneArgumentOrThePlayerIsTold)
{
    // No viewer, none in the registry: the message, once.
    gPlayerFile[pf::DataAcquisitionEXE].Set((UserDir() + "/missing.exe").c_str());
    TelemetryLog::LaunchViewer();
    EXPECT_EQ(testing_support::ShownMessageCount(), 1);
    EXPECT_EQ(testing_support::NewestMessageText(), "Install MoTeC i2 Pro Software to use this feature");

    // The registry names the viewer's folder: the viewer is found there.
    const std::string folder = UserDir() + "/viewer dir/";
    std::filesystem::create_directories(folder);
    const std::string received = UserDir() + "/received.txt";
    const std::string viewer = folder + "MoTeC.exe";
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << received << ".tmp' && mv '" << received
                          << ".tmp' '" << received << "'\n";
    ::chmod(viewer.c_str(), 0755);
    std::ofstream(gConfig.GetUserDir() + PlayerFile::kRegistryFileName)
        << "[SOFTWARE\\MoTeC\\i2\\1.0]\nInstallDir=" << folder << "\n";

    // The space in the folder name would split the path into two arguments if it were passed
    // unquoted.
    gPlayerFile[pf::MoTeCLogFolder].Set("My Logs");
    LogSession(10);
    const std::string exported = TelemetryLog::GetExportPath();
    ASSERT_NE(exported.find("My Logs"), std::string::npos);
    TelemetryLog::LaunchViewer();
    // Still the one message from the first launch: finding the viewer through the registry shows
    // none, and the path found is stored in the profile.
    EXPECT_EQ(testing_support::ShownMessageCount(), 1);
    EXPECT_STREQ(gPlayerFile[pf::DataAcquisitionEXE].Get(), viewer.c_str());
    // The script is a separate process: wait for its file (the bound only ends a broken run).
    for (int i = 0; i < 3000 && !std::filesystem::exists(received); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(received);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A leading 1 proves that the whole path, space included, arrived as a single argument.
    EXPECT_EQ(text, "1|" + exported + "|");
}

} // namespace
