// The binary telemetry log: opening it for the player's car, the header with its channel
// names and integrity words, the records the 400 Hz clock and the timing write, and the
// running checksum that Close stores at the start of the file.
#include "App/Source/Replay/TelemetryLog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/setuptext.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Framework/LittleEndian.h"
#include "Framework/PathUtil.h"
#include "Platform/System/System.h"

namespace tarn {

// Records the player's drive into a checksummed binary file and turns that file into the export
// the viewer opens. Open writes a raw eight-byte head, takes the checksum weights from it and
// sends the rest of the header through WriteChecksummed; Sample, MarkLine and WriteConditions
// append records the same way until Close puts the final checksum at the front. These steps share
// one gLog, so a single log can be open at a time. The counts in gLog outlive Close because
// ExportLd needs them when it reads the log back from disk. Names here and values in a sample
// share one order.
const char* const TelemetryLog::kChannelNames[kValueCount] = {
    "Elapsed Time (s)", "Pos X (m)", "Pos Y (m)", "Pos Z (m)", "Yaw (rads)", "Lat Accel (m/s)",
    "Vert Accel (m/s)", "Long Accel (m/s)", "Engine RPM", "Clutch RPM", "Unfiltered Throttle", "Throttle",
    "Unfiltered Brake", "Brake", "Unfiltered Steering", "Steering", "Unfiltered Clutch", "Clutch", "Ground Speed",
#define TELEMETRY_WHEEL(prefix)                                                                               \
    prefix "Wheelspeed (m/s)", prefix "Suspension Deflection (m)", prefix "Suspension Speed (m/s)",           \
        prefix "Undertray Ride Height (m)", prefix "Tyre Left Temp (K)", prefix "Tyre Center Temp (K)",       \
        prefix "Tyre Right Temp (K)", prefix "Tyre Pressure (kPa)", prefix "Tyre Wear", prefix "Corner Weight"
    TELEMETRY_WHEEL("FL "), TELEMETRY_WHEEL("FR "), TELEMETRY_WHEEL("RL "), TELEMETRY_WHEEL("RR "),
#undef TELEMETRY_WHEEL
    "Gear", "Water Temperature", "Oil Temperature", "Fuel Remaining"};

namespace {

// The header's sample period: the same float whatever the rate.
constexpr float kHeaderPeriod = 0.05f;
constexpr double kKelvin = 273.16;
// The aid that reads as on whenever mechanical failures are off.
constexpr int kFailureAid = 5;

// State of the one log. The weights and checksum move on with each checksummed byte, so they
// belong to the current end of the file. recordCount takes in samples, crossings and conditions,
// sampleCount samples alone. path is the log's system path, while opened keeps the paths as the
// profile gave them, repeats included.
struct LogState {
    std::FILE* file = nullptr;
    std::string path;
    int32_t sampleInterval = 10;
    // Bits of the first value in the latest sample, zero until there is one; WriteLineCrossing
    // XORs its time with them.
    uint32_t crossingKey = 0;
    uint32_t weights[3] = {};
    uint32_t checksum = 0;
    int32_t recordCount = 0;
    int32_t sampleCount = 0;
    bool writeFailureTraced = false;
    // Starts at -1 because 0 is already the finish line.
    int lastMarkedLine = -1;
    float lastMarkedTime = 0.0f;
    std::vector<std::string> opened;
};
LogState gLog;

// Copies the float's bit pattern instead of converting its value, so 1.0f gives 0x3F800000 and not
// 1.
uint32_t TelemetryLogBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Writes past the checksum, which only the eight-byte head and the final checksum may do. The
// caller must have a file open. Only the first failure in a log is traced, so a full disk does not
// fill the trace at every sample; Open rearms the flag.
void RawWrite(const void* bytes, size_t length)
{
    if (std::fwrite(bytes, 1, length, gLog.file) != length && !gLog.writeFailureTraced) {
        gLog.writeFailureTraced = true;
        TRACE(1, "TelemetryLog: writing \"%s\" failed; the log is incomplete", gLog.path.c_str());
    }
}

void WriteU32(uint32_t value)
{
    uint8_t bytes[4];
    le::PutUInt32(bytes, value);
    TelemetryLog::WriteChecksummed(bytes, 4);
}

void WriteFloat(float value) { WriteU32(TelemetryLogBits(value)); }

// The terminating zero is written too, as a reader finds the end of the text by it. A null text
// becomes a single zero byte, which keeps the fields after it in their places.
void WriteString(const char* text)
{
    const char* t = text ? text : "";
    TelemetryLog::WriteChecksummed(t, std::strlen(t) + 1);
}

// The player's slot while the local player drives it; null otherwise.
Slot* LocalPlayerSlot()
{
    Slot* slot = gDynMan.GetPlayerSlot();
    if (!slot || slot->GetVehicle().GetController() != kControllerLocalPlayer)
        return nullptr;
    return slot;
}

// Step 7 of opening: the ticks between samples for a rate already checked.
int32_t SampleIntervalFor(int32_t rate)
{
    // The clock is counted in steps of 10 ticks, 40 to the second. Rate 10 gives 40 / 10 = 4
    // steps, so 40 ticks; rate 1 gives 400 ticks, one sample a second.
    const float ratio = 40.0f / static_cast<float>(rate);
    int32_t interval = static_cast<int32_t>(std::nearbyint(ratio)) * 10;
    // Rate 100 rounds 0.4 down to 0 steps, which would make Sample divide by zero. It is raised to
    // 10 ticks, the same interval that rate 50 gets from 0.8 rounded up.
    if (interval < 9)
        interval = 10;
    if (interval > 398 && interval != 400)
        interval = 400;
    return interval;
}

bool IsListedRate(int32_t rate)
{
    for (const int32_t listed : {1, 2, 5, 10, 20, 50, 100})
        if (rate == listed)
            return true;
    return false;
}

// The profile's folder, or the program's user folder before a profile is loaded.
std::string UserFolder()
{
    const std::string folder = gPlayerFile.GetUserFolder();
    return ToSystemPath(folder.empty() ? gConfig.GetUserDir() : folder);
}

// Where a path the profile names (the log, the export folder) lies on disk: a relative
// one under the profile's folder, never the working folder; an absolute one as it is.
// Empty for one that is or leads outside the user folder (a "..", a drive, a link out, an
// absolute path elsewhere): no menu lets the player choose a place for these files, so
// the user folder is the only one, and a profile from elsewhere cannot make the game
// write over the player's other files.
std::string InsideUserFolder(const std::string& profilePath)
{
    const std::string system = ToSystemPath(profilePath);
    const bool absolute = !system.empty() && system[0] == '/';
    // The check on the relative path comes before the join, while a leading ".." or a drive can
    // still be told from the folder's own part.
    if (!absolute && !IsPathUnderRoot(system))
        return std::string();
    // The two parts are joined without a separator, so the folder has to end in one.
    const std::string path = absolute ? system : UserFolder() + system;
    // Absolute and joined paths both pass this test, and it measures against the configured user
    // folder even when the profile has a folder of its own.
    return IsInsideFolder(path, gConfig.GetUserDir()) ? path : std::string();
}

// Returns 0 for a null or empty path and for a file whose checksum cannot be computed, so a
// missing file still yields a word and the header keeps its layout.
int32_t DataFileChecksum(const char* path)
{
    int32_t sum = 0;
    if (!path || !*path || !ComputeDataFileChecksum(path, 7, 1, &sum))
        return 0;
    return sum;
}

// The words tie the log to the content it was driven on: the car's physics file and the
// tyre file it names, the track's effects file and its data, and who drove what where. A
// checker recomputes them from the same content and undoes the constants.
void WriteIntegrityWords(const Slot& slot)
{
    const uint32_t draw = static_cast<uint32_t>(Rand()) | (static_cast<uint32_t>(Rand()) << 15);
    const VehicleInfo* info = RaceSetup::GetVehicleAt(slot.GetVehicleIndex());
    const uint32_t physics = static_cast<uint32_t>(DataFileChecksum(info ? info->GetHDVehicleFile() : nullptr));
    const uint32_t tyres = static_cast<uint32_t>(Garage::Instance().GetParams().tireBrandCheck);
    const uint32_t effects = static_cast<uint32_t>(SpecialFX::fileChecksum);
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    // Without a current track the word is 0xFFFFFFFF, unlike the 0 that DataFileChecksum gives for
    // a missing file.
    const uint32_t trackData = static_cast<uint32_t>(track ? track->databaseChecksum : -1);
    const uint32_t trackIndex = static_cast<uint32_t>(RaceSetup::GetCurrentTrackIndex());
    const uint32_t model = static_cast<uint32_t>(slot.GetModelId());
    const uint32_t car = static_cast<uint32_t>(slot.GetVehicleIndex());
    const uint32_t session = static_cast<uint32_t>(gGame.GetSessionType());
    // The order is part of the file format, and each entry pairs with the constant at the same
    // index. The first ten are the draw and the plain values; the last seven mix the draw into
    // values already listed, so changing one plain word breaks its partner. With draw 5 and model
    // 4 the fourteenth is 5 * 3 + 4 = 19 before its constant is applied. Unsigned arithmetic lets
    // the sums wrap.
    const uint32_t sources[TelemetryLog::kIntegrityWordCount] = {
        draw,
        physics,
        tyres,
        effects,
        trackData,
        static_cast<uint32_t>(DataFileChecksum(slot.GetVehicleFile())),
        model,
        car,
        session,
        trackIndex,
        draw ^ physics,
        draw ^ effects,
        draw ^ trackData,
        draw * 3u + model,
        ~draw ^ session,
        draw ^ trackIndex,
        draw + car,
    };
    for (int i = 0; i < TelemetryLog::kIntegrityWordCount; ++i)
        WriteU32(sources[i] ^ TelemetryLog::kIntegrityConstants[i]);
}

void WriteEmbeddedSetup(const char* setupPath)
{
    std::vector<uint8_t> bytes;
    std::FILE* setup = setupPath && *setupPath ? std::fopen(ToSystemPath(setupPath).c_str(), "rb") : nullptr;
    if (setup) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, setup)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(setup);
    }
    // The length goes first and unscrambled, so a reader knows how many bytes to take. It is 0
    // when the path is null or empty or the file cannot be opened.
    WriteU32(static_cast<uint32_t>(bytes.size()));
    // The three key bytes repeat from the start of the setup: bytes 0 and 3 use the first, byte 4
    // the second. XOR with the same key restores the text. The checksum covers the scrambled
    // bytes, since these are what the file holds.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= TelemetryLog::kSetupKey[i % 3];
    if (!bytes.empty())
        TelemetryLog::WriteChecksummed(bytes.data(), bytes.size());
}

void CloseFile()
{
    if (!gLog.file)
        return;
    // The checksum is stored with RawWrite because WriteChecksummed would count it into itself.
    // The seek returns to the four zero bytes that Open left for it.
    uint8_t bytes[4];
    le::PutUInt32(bytes, gLog.checksum);
    std::fseek(gLog.file, 0, SEEK_SET);
    RawWrite(bytes, 4);
    if (std::fclose(gLog.file) != 0)
        TRACE(1, "TelemetryLog: closing \"%s\" failed", gLog.path.c_str());
    // Clearing the pointer makes a second close do nothing and turns later record writes into
    // no-ops. The counts and the path are left as they are.
    gLog.file = nullptr;
}

} // namespace

// Neighbouring weights share a random byte. Bytes 10, 20, 30, 40 give 30 + 753 = 783, 50 + 437 =
// 487 and 70 + 967 = 1037. The addends keep every weight above zero, so no byte position drops out
// of the sum even when the random bytes are all zero.
void TelemetryLog::WeightsFromRandomBytes(const uint8_t bytes[4], uint32_t weights[3])
{
    weights[0] = bytes[0] + bytes[1] + kWeightAddends[0];
    weights[1] = bytes[2] + bytes[1] + kWeightAddends[1];
    weights[2] = bytes[3] + bytes[2] + kWeightAddends[2];
}

// Must step through the weights exactly as WriteChecksummed does. Bytes 1, 2, 3, 4 under weights
// a, b, c sum to 1a + 2b + 3c + 4a, modulo 2^32. For a log file, pass the bytes from offset 8 on,
// as the head is not covered.
uint32_t TelemetryLog::ChecksumOf(const uint8_t* bytes, size_t length, const uint32_t weights[3])
{
    uint32_t w0 = weights[0], w1 = weights[1], w2 = weights[2];
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += bytes[i] * w0;
        const uint32_t old = w0;
        w0 = w1;
        w1 = w2;
        w2 = old;
    }
    return sum;
}

void TelemetryLog::Open()
{
    // Runs before the checks below, so a call that opens nothing still finishes the previous log.
    CloseFile();

    Slot* slot = LocalPlayerSlot();
    if (!slot)
        return;
    const std::string path = gPlayerFile[pf::DataAcquisitionFile].Get();
    if (path.empty())
        return;
    PFData<int32_t>& rateField = gPlayerFile[pf::DataAcquisitionRate];
    // A rate of zero or less turns logging off, while another unlisted rate, such as 30, is
    // replaced by 10 in the profile field itself, where the export later reads it.
    if (rateField.Get() <= 0)
        return;
    if (!IsListedRate(rateField.Get()))
        rateField.Set(10);
    if (IsRaceSession(gGame.GetSessionType()) && gPlayerFile[pf::DataAcquisitionInRace].Get() == 0)
        return;

    const std::string systemPath = InsideUserFolder(path);
    if (systemPath.empty()) {
        TRACE(1, "TelemetryLog: no log is written to \"%s\", which is outside the user folder", path.c_str());
        return;
    }
    std::FILE* file = std::fopen(systemPath.c_str(), "wb");
    if (!file) {
        TRACE(2, "TelemetryLog: cannot open \"%s\"", systemPath.c_str());
        return;
    }
    // The file has to be in gLog before the header is written, because WriteChecksummed drops its
    // bytes while no file is set.
    gLog.file = file;
    gLog.path = systemPath;
    gLog.writeFailureTraced = false;
    gLog.opened.push_back(path);
    gLog.sampleInterval = SampleIntervalFor(rateField.Get());

    // Bytes 0 to 3 stay zero until Close puts the checksum there; bytes 4 to 7 are random and
    // stored in the open, so a reader can derive the same weights. The weights must be set before
    // the first checksummed byte.
    uint8_t head[8] = {};
    for (int i = 0; i < 4; ++i)
        head[4 + i] = static_cast<uint8_t>(Rand() & 0xFF);
    RawWrite(head, 8);
    WeightsFromRandomBytes(head + 4, gLog.weights);
    gLog.checksum = 0;

    WriteFloat(kHeaderPeriod);
    WriteString(slot->GetDriver(slot->GetCurrentDriver()).name);
    WriteString(slot->GetDescription());
    WriteString(slot->GetVehicleFile());
    WriteString(gPlayerFile[pf::TrackDescription].Get());
    WriteU32(kValueCount);
    // Each name follows a type byte, and the names come in the order in which WriteSample stores
    // the values.
    for (const char* name : kChannelNames) {
        const uint8_t type = 4;
        WriteChecksummed(&type, 1);
        WriteString(name);
    }
    WriteIntegrityWords(*slot);
    WriteEmbeddedSetup(slot->GetSetupFile());

    gLog.recordCount = 0;
    gLog.sampleCount = 0;
    gLog.crossingKey = 0;
}

void TelemetryLog::Close() { CloseFile(); }

bool TelemetryLog::IsOpen() { return gLog.file != nullptr; }

void TelemetryLog::WriteChecksummed(const void* bytes, size_t length)
{
    if (!gLog.file)
        return;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // The rotation carries on from the previous call, so the way the data is split into writes
    // does not change the sum. Restarting from the first weight here would make the result differ
    // from ChecksumOf over the whole file.
    uint32_t w0 = gLog.weights[0], w1 = gLog.weights[1], w2 = gLog.weights[2];
    uint32_t sum = gLog.checksum;
    for (size_t i = 0; i < length; ++i) {
        sum += b[i] * w0;
        const uint32_t old = w0;
        w0 = w1;
        w1 = w2;
        w2 = old;
    }
    gLog.checksum = sum;
    gLog.weights[0] = w0;
    gLog.weights[1] = w1;
    gLog.weights[2] = w2;
    RawWrite(bytes, length);
}

void TelemetryLog::Sample(int32_t tick)
{
    // At rate 5 the interval is 80, so ticks 0, 80, 160, 240 and 320 pass, five a second. When the
    // local player is not driving, samples stop but the log stays open.
    if (tick % 10 != 0 || tick % gLog.sampleInterval != 0 || !gLog.file || !LocalPlayerSlot())
        return;
    WriteSample();
    // Tick 0 passes the test above at any interval, so conditions are written once a second, right
    // after that tick's sample.
    if (tick == 0)
        WriteConditions();
}

void TelemetryLog::WriteSample()
{
    if (!gLog.file)
        return;
    HDVehicle::TelemetrySample sample;
    HDVehicle::GetTelemetrySample(sample);
    // One type byte and 63 four-byte values make 253 bytes; value i starts at offset 1 + 4 * i.
    uint8_t record[1 + kSampleBytes];
    record[0] = kRecordSample;
    for (int i = 0; i < kValueCount; ++i)
        le::PutUInt32(record + 1 + 4 * i, TelemetryLogBits(sample.values[i]));
    WriteChecksummed(record, sizeof record);
    // Later crossings are encoded with this sample's first value, so a reader must keep the value
    // from the last sample record before the crossing.
    gLog.crossingKey = TelemetryLogBits(sample.values[0]);
    ++gLog.sampleCount;
    ++gLog.recordCount;
}

void TelemetryLog::WriteLineCrossing(int kind, float time)
{
    if (!gLog.file)
        return;
    uint8_t record[1 + kLineBytes];
    record[0] = kind == 0 ? kRecordFinish : kind == 1 ? kRecordSector1 : kind == 2 ? kRecordSector2 : kRecordOtherLine;
    // If the latest sample's first value is 12.0 (0x41400000) and the crossing is at 12.5
    // (0x41480000), the record holds 0x00080000. XOR with the same key gives the time back. A
    // crossing before the first sample is stored as it is, since the key is still 0.
    le::PutUInt32(record + 1, TelemetryLogBits(time) ^ gLog.crossingKey);
    WriteChecksummed(record, sizeof record);
    ++gLog.recordCount;
}

void TelemetryLog::WriteConditions()
{
    if (!gLog.file)
        return;
    const HDVehicle::Record& car = HDVehicle::Get();
    uint32_t aids = 0;
    for (int n = 0; n < HDVehicle::kDrivingAidCount; ++n) {
        // Each aid takes two bits: aid 5 at level 1 sets bit 10. A level above 3 loses its higher
        // bits, and an aid numbered 12 or more would run into the steering bits at 24.
        uint32_t level = static_cast<uint32_t>(car.drivingAids[n]) & 3u;
        if (n == kFailureAid && gPlayerFile.Working(pf::FailureRate).Get() == 0)
            level = 1;
        aids |= level << (2 * n);
    }
    aids |= (static_cast<uint32_t>(gPlayerFile[pf::SteeringHelpFunctionality].Get()) & 3u) << 24;
    aids |= (static_cast<uint32_t>(gPlayerFile[pf::HalfRate].Get()) & 1u) << 26;
    // Bit 27 tells of the slot's second physics mode, which this program does not have.

    const float onLine = Weather::GetOnPathWetness();
    const float offLine = Weather::GetOffPathWetness();
    // The track temperature is one of two fixed values chosen by the mean wetness: 0.08 on the
    // line and 0.04 off it give 0.06, so 20. GatherDetails uses the same mean and limit for its
    // wet flag.
    const float trackCelsius = (onLine + offLine) * 0.5f > 0.05f ? 20.0f : 27.0f;
    uint8_t record[1 + kConditionsBytes];
    record[0] = kRecordConditions;
    le::PutUInt32(record + 1, aids);
    le::PutUInt32(record + 5, TelemetryLogBits(Weather::GetRain()));
    le::PutUInt32(record + 9, TelemetryLogBits(onLine));
    le::PutUInt32(record + 13, TelemetryLogBits(offLine));
    le::PutUInt32(record + 17, TelemetryLogBits(static_cast<float>(Weather::ambientTemperature + kKelvin)));
    le::PutUInt32(record + 21, TelemetryLogBits(static_cast<float>(trackCelsius + kKelvin)));
    WriteChecksummed(record, sizeof record);
    ++gLog.recordCount;
}

// The line and its time are remembered even when no log is open; only the record depends on that.
void TelemetryLog::MarkLine(int line, float crossingTime)
{
    gLog.lastMarkedLine = line;
    gLog.lastMarkedTime = crossingTime;
    // The timing numbers its lines finish 0, sectors 1 and 2, start 3; the start line is a
    // line of another kind here.
    WriteLineCrossing(line == RaceStatus::kStartLine ? -1 : line, crossingTime);
}

int TelemetryLog::GetLastMarkedLine() { return gLog.lastMarkedLine; }
float TelemetryLog::GetLastMarkedTime() { return gLog.lastMarkedTime; }
int32_t TelemetryLog::GetSampleInterval() { return gLog.sampleInterval; }
int32_t TelemetryLog::GetSampleCount() { return gLog.sampleCount; }
int32_t TelemetryLog::GetRecordCount() { return gLog.recordCount; }
uint32_t TelemetryLog::GetChecksum() { return gLog.checksum; }
// This is a reference into gLog, so the caller sees later opens in it, and Reset empties it.
const std::vector<std::string>& TelemetryLog::GetOpenedFiles() { return gLog.opened; }

} // namespace tarn

// ---- The export at the end of a session, and the viewer ----

namespace tarn {

namespace {

constexpr const char* kViewerMissing = "Install MoTeC i2 Pro Software to use this feature";
constexpr int kViewerMissingWaitMs = 3000;
constexpr const char* kDefaultLogFolder = "MoTeC\\Logged Data";
constexpr size_t kMaxPath = 255;
constexpr size_t kMaxName = 63;

// Set only once an export has been written, so after a failed one it still names the last good
// file. It is empty before the first.
std::string gExportPath;

// The formatted text has to fit in 31 characters; the longest format used here gives ten.
std::string TimeText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The export folder as a system path: the profile's folder, an empty one the default,
// both inside the user folder. Empty when the folder is or leads outside it.
std::string ExportFolder()
{
    std::string folder = gPlayerFile[pf::MoTeCLogFolder].Get();
    folder = folder.substr(0, kMaxPath);
    if (folder.empty())
        folder = kDefaultLogFolder;
    const std::string system = InsideUserFolder(folder);
    if (system.empty())
        TRACE(1, "TelemetryLog: the export folder \"%s\" is outside the user folder; nothing is exported",
              folder.c_str());
    return system;
}

// The name is cut to 63 characters and then cleaned in place. Without multiple logs "Ann" gives
// "Ann.ld" every time, so a new export takes the place of the last. With them the local time and
// date follow the name, to the minute, so two exports within one minute still share a name.
std::string ExportFileName(const std::string& playerName)
{
    char name[kMaxName + 1] = {};
    std::snprintf(name, sizeof name, "%s", playerName.c_str());
    SanitizeFileName(name);
    std::string file = name;
    if (gPlayerFile[pf::MoTeCMultipleLogs].Get())
        file += TimeText("%H-%M") + "_" + TimeText("%m-%d-%y");
    return file + ".ld";
}

// The vehicle block from the player's current setup and the physics file loaded with it.
// The texts are formatted on a copy, as the garage would show them, so that the export
// leaves the garage's setup as it was.
void GatherVehicleDetails(TelemetryLog::LdDetails& d)
{
    Garage& garage = Garage::Instance();
    VehicleSetup setup = garage.GetSetup();
    const VehicleParams& params = garage.GetParams();
    const bool damperValues = gPlayerFile[pf::DamperUnits].Get();
    // The display texts have to be formatted before the lambdas below read them for the summary.
    for (int row = 0; row < kRowCount; ++row)
        SetupText::FormatRow(setup, row, damperValues);
    for (int wheel = 0; wheel < 4; ++wheel)
        for (int item = 0; item < kSettingWheelItems; ++item)
            SetupText::FormatWheelItem(setup, wheel, item, damperValues);

    d.mass = setup.GetSettingValue(kSettingFuel) * Vehicle::kFuelDensity + params.mass;
    d.driveType = params.wheelDrive;
    d.finalDrive = setup.GetFinalDriveRatio();
    for (int g = 0; g < 7; ++g)
        d.gears[g] = setup.GetGearRatio(kRowFirstGear + g);
    // Takes the file name without folder and extension: "setups/dry.txt" becomes "dry".
    d.setupName = std::filesystem::path(garage.GetCurrentSetupPath()).stem().string();
    const auto row = [&](int r) { return std::string(setup.GetSetting(kSettingFirstRow + r).displayText); };
    // Joins the four wheels' texts with two tabs between neighbours, in wheel order 0 to 3, with
    // none before the first.
    const auto wheels = [&](int item) {
        std::string text;
        for (int wheel = 0; wheel < 4; ++wheel)
            text += (wheel ? "\t\t" : "") + std::string(setup.GetWheelSetting(wheel, item).displayText);
        return text;
    };
    d.setupSummary = TelemetryLog::MakeSetupSummary(d.setupName, row, wheels);
    // The block's slot value and three model values mean nothing to this program's car
    // model; they stay 0, which the viewer reads as not given.
}

// Names that cannot be had stay empty: without a player slot the car's description, number and
// engine do, and an event or venue is taken only when its call returns 0.
TelemetryLog::LdDetails GatherDetails(int32_t rate)
{
    TelemetryLog::LdDetails d;
    d.rate = rate;
    d.sampleCount = gLog.sampleCount;
    d.recordCount = gLog.recordCount;
    d.date = TimeText("%d/%m/20%y");
    d.time = TimeText("%H:%M:%S");
    d.playerName = gPlayerFile.GetProfileName();
    d.track = gPlayerFile[pf::TrackDescription].Get();
    if (const Slot* slot = gDynMan.GetPlayerSlot()) {
        d.carDescription = slot->GetDescription();
        d.carNumber = slot->GetNumberText();
        if (const VehicleInfo* info = RaceSetup::GetVehicleAt(slot->GetVehicleIndex()))
            d.engine = info->engine;
    }
    char text[64] = {};
    if (RaceSetup::GetEventName(text, sizeof text) == 0)
        d.eventName = text;
    text[0] = '\0';
    if (RaceSetup::GetVenueName(text, sizeof text) == 0)
        d.venue = text;
    GatherVehicleDetails(d);
    d.sessionName = GetSessionName(gGame.GetSessionType(), true, false);
    d.wet = (Weather::GetOnPathWetness() + Weather::GetOffPathWetness()) * 0.5f > 0.05f;
    d.trackLength = RaceServices::AIDatabase::GetLapLength();
    return d;
}

// Appends to bytes, so the caller passes an empty vector. False means the file could not be
// opened; an empty file gives true and no bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

} // namespace

std::string TelemetryLog::MakeExportPath(const std::string& playerName)
{
    const std::string folder = ExportFolder();
    if (folder.empty())
        return std::string();
    const std::string file = ExportFileName(playerName);
    std::string path = folder + (folder.back() == '/' ? "" : "/") + file;
    if (path.size() > kMaxPath)
        path.resize(kMaxPath);
    return path;
}

// Reads the log from disk without closing it, so Close has to come first; otherwise the last
// buffered records and the checksum may not be in the file yet.
void TelemetryLog::ExportLd()
{
    if (gPlayerFile[pf::ArcadeMode].Get())
        return;
    const std::string logPath = gPlayerFile[pf::DataAcquisitionFile].Get();
    const int32_t rate = gPlayerFile[pf::DataAcquisitionRate].Get();
    // All three settings must be unset to stop here; a path, a rate or an export folder alone lets
    // the later checks decide.
    if (logPath.empty() && rate == 0 && std::strlen(gPlayerFile[pf::MoTeCLogFolder].Get()) == 0)
        return;
    if (IsRaceSession(gGame.GetSessionType()) && gPlayerFile[pf::DataAcquisitionInRace].Get() == 0)
        return;
    // The minimum time becomes a number of samples: 30 at rate 10 asks for 300. A shorter log is
    // not exported.
    if (gLog.sampleCount < gPlayerFile[pf::MoTeCMinimumTime].Get() * rate)
        return;
    // Every channel's count is a share of the rate; without one there is nothing to lay out.
    if (rate <= 0)
        return;

    const std::string path = MakeExportPath(gPlayerFile.GetProfileName());
    if (path.empty())
        return;
    CreateDirectoryPath(path.substr(0, path.find_last_of('/') + 1));

    // An unreadable log leaves an export of zeros in the layout its counts give.
    std::vector<uint8_t> log;
    const std::string logSystemPath = logPath.empty() ? std::string() : InsideUserFolder(logPath);
    if (!logPath.empty() && (logSystemPath.empty() || !ReadWholeFile(logSystemPath, log)))
        TRACE(1, "TelemetryLog: cannot read \"%s\" back for the export", logPath.c_str());
    const std::vector<uint8_t> image = BuildLd(log.data(), log.size(), GatherDetails(rate));

    std::string error;
    int renameResult = 0;
    // The image goes to a ".part" file beside the target first, so an export that fails midway
    // does not leave a half-written file under the final name.
    if (!ReplaceFileAtomically(path, path + ".part", std::string(image.begin(), image.end()), false, &error,
                               &renameResult)) {
        TRACE(1, "TelemetryLog: the export \"%s\" failed: %s", path.c_str(), error.c_str());
        return;
    }
    gExportPath = path;
}

void TelemetryLog::LaunchViewer()
{
    // Reads the program path from the profile on each call, so the second check below sees what
    // RefreshViewerPath may have changed.
    auto viewerReadable = [] {
        const std::string program = ToSystemPath(gPlayerFile[pf::DataAcquisitionEXE].Get());
        std::FILE* file = program.empty() ? nullptr : std::fopen(program.c_str(), "rb");
        if (file)
            std::fclose(file);
        return file != nullptr;
    };
    // The refresh is tried only when the stored path cannot be opened. If that does not help, the
    // message is posted and the calling thread sleeps for three seconds before returning.
    if (!viewerReadable() && (!gPlayerFile.RefreshViewerPath() || !viewerReadable())) {
        MessageCenter::Post(Dictionary::Translate(kViewerMissing), 0, MessageCenter::kTypeColour, 3.0f);
        plat::SleepMs(kViewerMissingWaitMs);
        return;
    }
    if (!gPlayerFile.StartDataViewer(gExportPath.c_str()))
        TRACE(2, "TelemetryLog: the viewer could not be started");
}

const std::string& TelemetryLog::GetExportPath() { return gExportPath; }

// The file is closed here directly, without storing a checksum, so the four bytes at offset 0 stay
// zero. It must be closed before gLog is replaced, or the handle would be lost.
void TelemetryLog::Reset()
{
    if (gLog.file)
        std::fclose(gLog.file);
    gLog = LogState{};
    gExportPath.clear();
}

} // namespace tarn
