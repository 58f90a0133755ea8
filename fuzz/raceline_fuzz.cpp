// Arbitrary bytes as the race line of a ghost: read as a ghost-lap file when they are one,
// else as the file's point records (six floats each), then laid on the track. Whatever
// the points, the line counts no more quads than its laid length allows and writes none
// past its buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "Framework/SmartFile.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    const std::string& path = fuzz_files::ScratchFile("raceline-fuzz", ".ta");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    Replay& ghost = GhostManager::GetGhostPlayer(1);
    KovUtility::SmartFile file;
    bool read = false;
    if (file.OpenRead(path.c_str())) {
        read = ghost.Read(file);
        file.Close();
    }
    if (!read) {
        std::vector<RaceLinePoint>& line = ghost.GetRaceLine();
        line.clear();
        const size_t count = std::min<size_t>(size / 24, Replay::kMaxRaceLinePoints);
        for (size_t i = 0; i < count; ++i) {
            float v[6];
            std::memcpy(v, data + i * 24, sizeof v);
            line.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
        }
    }
    GhostManager::BuildRaceLine(0);
    const RaceLineRenderer* renderer = GhostManager::GetRaceLineRenderer(0);
    fuzz_check::Check(renderer != nullptr);
    // At most one quad per 4 m of a segment no longer than the jump limit.
    const size_t points = ghost.GetRaceLine().size();
    const size_t bound = points * static_cast<size_t>(GhostManager::kMaxSegment / GhostManager::kQuadLength + 1);
    fuzz_check::Check(static_cast<size_t>(renderer->line.capacity) <= bound);
    fuzz_check::Check(renderer->line.quads.size() <= static_cast<size_t>(renderer->line.capacity));
    fuzz_check::Check(renderer->gates.quads.size() <= static_cast<size_t>(renderer->gates.capacity));
    GhostManager::DestroyRaceLine(0);
    return 0;
}
