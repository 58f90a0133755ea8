// Arbitrary text as "Records.gdb", the driver-duel records of the tracks. A block's texts
// end inside their fields, its numbers are finite, and a track without a block has no
// record.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "App/Source/Replay/GhostManager.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    const std::string& folder = fuzz_files::ContentFolder("duelrecords-fuzz");
    std::filesystem::create_directories(folder + "GameData/DriverDuel");
    if (!fuzz_files::Write(folder + "GameData/DriverDuel/Records.gdb", data, size))
        return 0;
    for (const char* raceId : {"Ring", "RING.TRK", "Hill"}) {
        GhostManager::LoadDriverDuelRecord(raceId);
        if (const DriverDuelTrackRecord* record = GhostManager::FindDriverDuelRecord(raceId)) {
            fuzz_files::CheckTerminated(record->name);
            fuzz_files::CheckTerminated(record->track);
            fuzz_files::CheckTerminated(record->driver);
            fuzz_files::CheckTerminated(record->car);
            fuzz_files::CheckTerminated(record->occasion);
            fuzz_check::Check(std::isfinite(record->time) && std::isfinite(record->trackLength));
        }
    }
    GhostManager::Reset();
    return 0;
}
