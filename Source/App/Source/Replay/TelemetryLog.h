#pragma once
// The player's binary telemetry log (".spt") and its export as an ".ld" log for the
// data-analysis program.
//
// While the local player drives, the 400 Hz clock samples the detailed car into the log:
// 63 values per sample, the timing-line crossings and once a second the driving aids and
// the weather. Every byte from offset 8 on passes a weighted running checksum, stored at
// offset 0 when the log closes. At the end of the session the log is read back and turned
// into the ".ld" layout, whose last path the garage's viewer button opens.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn {

class Slot;

class TelemetryLog {
public:
    static constexpr int kValueCount = 63;
    static constexpr int kIntegrityWordCount = 17;
    static constexpr int kLdChannelCount = 53;
    // The record types of the log.
    enum RecordType : uint8_t {
        kRecordSample = 0,
        kRecordSector1 = 1,
        kRecordSector2 = 2,
        kRecordFinish = 3,
        kRecordConditions = 4,
        kRecordOtherLine = 255,
    };
    static constexpr size_t kSampleBytes = kValueCount * 4;
    static constexpr size_t kConditionsBytes = 24;
    static constexpr size_t kLineBytes = 4;

    // ---- The log ----
    // Closes a log still open, then opens one for the player's car when the profile and
    // the session allow it.
    static void Open();
    // Stores the checksum at offset 0 and closes the log; nothing when none is open.
    static void Close();
    static bool IsOpen();
    // From the 400 Hz clock with the tick's number 0..399 within the second.
    static void Sample(int32_t tick);
    static void WriteSample();
    // kind 0 start/finish line, 1 and 2 the sector lines, anything else another line;
    // time is the session time of the crossing.
    static void WriteLineCrossing(int kind, float time);
    static void WriteConditions();
    static void WriteChecksummed(const void* bytes, size_t length);
    // The timing's crossing of a line (its own line numbers) while the player drives.
    static void MarkLine(int line, float crossingTime);
    static int GetLastMarkedLine();
    static float GetLastMarkedTime();

    // "+gentelem": puts the player's slot on each car of the vehicle list in turn and writes
    // that car's log holding only its header, then puts the slot's car and the log's path
    // back.
    static void GenerateHeaders(Slot& playerSlot);

    static int32_t GetSampleInterval();
    static int32_t GetSampleCount();
    static int32_t GetRecordCount();
    static uint32_t GetChecksum();
    // The logs opened since the last Reset, by path as the profile named them.
    static const std::vector<std::string>& GetOpenedFiles();

    // ---- The export ----
    static void ExportLd();
    // Starts the viewer on the last export, or tells the player to install it.
    static void LaunchViewer();
    static const std::string& GetExportPath();
    // Where an export for this player's name goes now (step 5 of the export): the
    // profile's "MoTeC LogFolder" (relative to the profile's folder, or absolute), the
    // name made a plain file name. Empty when the folder is or leads outside the user
    // folder: no menu chooses another place, and the log ("Data Acquisition File") is
    // kept to the user folder in the same way.
    static std::string MakeExportPath(const std::string& playerName);

    // Closes what is open and forgets everything but nothing on disk (program end, tests).
    static void Reset();

    // ---- Constants every writer and checker of the log share ----
    static const char* const kChannelNames[kValueCount];
    static constexpr uint32_t kWeightAddends[3] = {0x2F1u, 0x1B5u, 0x3C7u};
    static constexpr uint8_t kSetupKey[3] = {0xA5u, 0x3Cu, 0x69u};
    static constexpr uint32_t kIntegrityConstants[kIntegrityWordCount] = {
        0x6D2B79F5u, 0x9E3779B9u, 0x85EBCA6Bu, 0xC2B2AE35u, 0x27D4EB2Fu, 0x165667B1u,
        0xD3A2646Cu, 0xFD7046C5u, 0xB55A4F09u, 0x7FEB352Du, 0x846CA68Bu, 0x1B873593u,
        0xCC9E2D51u, 0xE6546B64u, 0x5BD1E995u, 0x68E31DA4u, 0x3243F6A8u};
    // The three weights that the four random bytes of a header give.
    static void WeightsFromRandomBytes(const uint8_t bytes[4], uint32_t weights[3]);
    // The checksum of bytes under those weights (the running checksum of a whole file).
    static uint32_t ChecksumOf(const uint8_t* bytes, size_t length, const uint32_t weights[3]);

    // ---- The parts of an export, over a log held in memory ----
    // What the export takes from the game besides the log itself.
    struct LdDetails {
        int32_t rate = 10;
        int32_t sampleCount = 0;
        int32_t recordCount = 0;
        std::string date;       // "DD/MM/20YY"
        std::string time;       // "HH:MM:SS"
        std::string playerName;
        std::string carDescription;
        std::string engine;
        std::string carNumber;
        std::string track;
        std::string setupName;
        std::string eventName;
        std::string sessionName;
        bool wet = false;
        std::string venue;
        float trackLength = 0.0f;
        // The vehicle block's numbers, already as the block stores them before the
        // 16-bit cut: mass, slot value, drive type, final drive, the seven gear
        // settings, the three model values.
        double mass = 0.0;
        double slotValue = 0.0;
        int32_t driveType = 0;
        double finalDrive = 0.0;
        double gears[7] = {};
        double modelValues[3] = {};
        std::string setupSummary;
    };
    // The whole ".ld" image of a log; never reads past the log's bytes.
    static std::vector<uint8_t> BuildLd(const uint8_t* log, size_t size, const LdDetails& details);

    // The setup summary from the garage's display texts: setting(n) one setting's text,
    // wheels(k) the per-wheel setting of kind k for FL, FR, RL, RR.
    static std::string MakeSetupSummary(const std::string& title, const std::function<std::string(int)>& setting,
                                        const std::function<std::string(int)>& wheels);

    // Steps of the export (they work on the export under way).
    static int WriteLdChannels();
    static void WriteLdChannelData();
    static int32_t WriteLdEvent();
    static int32_t WriteLdVenue();
    static void WriteLdVehicle();
    static void WriteLdTrailer();
    static void WriteLdHead(int32_t dataOffset, int32_t eventOffset, int32_t trailerOffset);
    static void WriteLdHeaderTail(int32_t zero, int32_t channelCount);
    // Reading the log back: the offset of the first record (-1 when the header does not
    // fit in the file); the next sample's values (false at the end of the file or of a
    // record cut short); a conditions record skipped.
    static int64_t SkipLogHeader();
    static bool ReadNextSample(float values[kValueCount]);
    static bool SkipConditions();
};

} // namespace tarn
