// The telemetry log: the cost of one sample record through the checksummed writer, per
// sample and per second of logging at rate 100 (40 samples and a conditions record), and
// the time to export a one-hour log at rate 10 as an ".ld" image.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"

using namespace tarn;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A one-hour log at rate 10 as the writer lays it out: samples, a lap every 90 s and the
// conditions once a second.
std::vector<uint8_t> HourLog(int32_t& samples, int32_t& records)
{
    std::vector<uint8_t> log(12, 0);
    for (int i = 0; i < 4; ++i)
        log.push_back(0);
    uint8_t word[4];
    // The 63 has to agree with the number of channel names and with the floats written per sample
    // below.
    le::PutInt32(word, 63);
    log.insert(log.end(), word, word + 4);
    for (const char* name : TelemetryLog::kChannelNames) {
        log.push_back(4);
        // The extra byte copies the terminating null, which ends each name.
        log.insert(log.end(), name, name + std::strlen(name) + 1);
    }
    log.insert(log.end(), 68 + 4, 0);
    samples = records = 0;
    // 36000 samples at 10 per second make the hour. Each takes 1 + 63 * 4 = 253 bytes, about 9.1
    // MB in all; with 3600 conditions and 40 lap records the record count comes to 39640.
    for (int i = 0; i < 36000; ++i) {
        log.push_back(0);
        for (int v = 0; v < 63; ++v) {
            // Channel 0 carries the time in seconds, and the others hold constants from 101 to
            // 162.
            le::PutFloat(word, v == 0 ? i * 0.1f : 100.0f + v);
            log.insert(log.end(), word, word + 4);
        }
        ++samples;
        ++records;
        if (i % 10 == 0) {
            log.push_back(4);
            log.insert(log.end(), 24, 0);
            ++records;
        }
        // 900 samples are 90 s, so the first lap record follows sample 899 and the last one
        // follows the final sample.
        if (i % 900 == 899) {
            log.push_back(3);
            log.insert(log.end(), 4, 0);
            ++records;
        }
    }
    return log;
}

} // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorante-bench-telemetry";
    std::filesystem::create_directories(folder);
    Slot& slot = gDynMan.GetSlot(0);
    // Slot 0 is made the local player's car and activated before the vehicle list is rebuilt and
    // the local player looked for.
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    LooseObjectManager::ActivateVehicle(0);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.DetectLocalPlayer();
    // File and rate are put into the profile before Open, so that the log is opened with them in
    // place.
    gPlayerFile[pf::DataAcquisitionFile].Set((folder / "bench.spt").c_str());
    gPlayerFile[pf::DataAcquisitionRate].Set(100);
    TelemetryLog::Open();
    if (!TelemetryLog::IsOpen()) {
        std::printf("telemetry log: cannot open the log\n");
        return 1;
    }

    constexpr int kSamples = 100000;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSamples; ++i) {
        // Moves the time on by a 40 Hz step, so that successive samples carry different times.
        HDVehicle::Get().time = i * 0.025;
        TelemetryLog::WriteSample();
    }
    const double perSample = Seconds(Clock::now() - start) / kSamples;
    const Clock::time_point secondStart = Clock::now();
    constexpr int kSeconds = 1000;
    for (int s = 0; s < kSeconds; ++s)
        for (int tick = 0; tick < 400; tick += 10)
            TelemetryLog::Sample(tick);
    const double perSecond = Seconds(Clock::now() - secondStart) / kSeconds;
    // Both timings are already taken, so the cost of closing the log is in neither.
    TelemetryLog::Close();

    int32_t samples = 0, records = 0;
    const std::vector<uint8_t> log = HourLog(samples, records);
    TelemetryLog::LdDetails details;
    // Describes the log made by HourLog, not the one just written at rate 100.
    details.rate = 10;
    details.sampleCount = samples;
    details.recordCount = records;
    const Clock::time_point exportStart = Clock::now();
    // Only the conversion from memory to memory is timed; the input was built before the clock
    // started.
    const std::vector<uint8_t> ld = TelemetryLog::BuildLd(log.data(), log.size(), details);
    const double exportTime = Seconds(Clock::now() - exportStart);

    std::printf("WriteSample with checksum: %.0f ns per sample\n", perSample * 1e9);
    std::printf("logging at rate 100: %.1f us per second of driving\n", perSecond * 1e6);
    std::printf("ExportLd of a one-hour log at rate 10 (%d samples, %.1f MB in, %.1f MB out): %.1f ms\n", samples,
                log.size() / 1e6, ld.size() / 1e6, exportTime * 1e3);
    TelemetryLog::Reset();
    std::error_code ec;
    // With the error code a folder that cannot be removed does not throw, and the run still ends
    // normally.
    std::filesystem::remove_all(folder, ec);
    return 0;
}
