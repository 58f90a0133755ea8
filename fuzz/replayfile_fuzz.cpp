// Arbitrary bytes as a recording file, read as the program reads shared replays, ghost
// laps and demonstrations. The first byte chooses the reading object's kind (its value
// mod 3) and, with bit 7 set, has the rest compressed into one gzip stream first, so that
// the compressed path sees the same files as the plain one. Whatever the bytes, what a
// read keeps stays within the format's limits.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "Framework/SmartFile.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {

using fuzz_check::Check;
using fuzz_files::CheckTerminated;

std::vector<uint8_t> Gzip(const uint8_t* data, size_t size)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<uint8_t> out(deflateBound(&z, size) + 64);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void CheckKept(const tarn::Replay& replay)
{
    using tarn::ReplayFormat;
    Check(replay.GetTrackName().size() <= ReplayFormat::kMaxNameLength);
    Check(replay.GetAIFileName().size() <= ReplayFormat::kMaxNameLength);
    Check(replay.GetPlayerSlot() >= 0 && replay.GetPlayerSlot() <= ReplayFormat::kMaxSlot);
    for (int slot = 0; slot < tarn::Replay::kSlotLists; ++slot)
        for (const tarn::ReplayVehicleRecord& record : replay.GetRecords(slot)) {
            Check(record.slot == slot);
            CheckTerminated(record.driverName);
            CheckTerminated(record.secondDriverName);
            CheckTerminated(record.vehicleFile);
            CheckTerminated(record.skin);
            Check(record.lapPairs.size() <= ReplayFormat::kMaxLapPairs);
        }
    Check(replay.GetMarkers().size() <= 255);
    Check(static_cast<int>(replay.GetFrameIndex().size()) == replay.GetFrameCount());
    Check(replay.GetRaceLine().size() <= ReplayFormat::kMaxRaceLinePoints);
    const tarn::GhostInfo& info = replay.GetGhostInfo();
    CheckTerminated(info.vehicleDescription);
    CheckTerminated(info.driver);
    CheckTerminated(info.vehicleClass);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = data[0] % 3;
    const bool compress = (data[0] & 0x80) != 0;
    const std::vector<uint8_t> body = compress ? Gzip(data + 1, size - 1) : fuzz_check::Copy(data + 1, size - 1);
    const std::string& path = fuzz_files::ScratchFile("replayfile-fuzz", ".Vcr");
    if (!fuzz_files::Write(path, body.data(), body.size()))
        return 0;

    tarn::gPlayerFile[tarn::pf::TrackFile].Set("GAMEDATA\\Locations\\Fuzz\\Fuzz.trk");
    tarn::Replay replay(kind);
    KovUtility::SmartFile file;
    if (file.OpenRead(path.c_str()) && replay.Read(file))
        CheckKept(replay);
    file.Close();
    // The list of replays looks at every file the same way.
    const int verdict = tarn::ReplayManager::ValidateReplayFile(path.c_str());
    Check(verdict >= 0 && verdict <= 4);
    return 0;
}
