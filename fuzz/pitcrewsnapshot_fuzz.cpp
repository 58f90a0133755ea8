// Arbitrary bytes as a crew's snapshot from a saved game, restored into a crew of every
// kind of member (short input padded with zeros). Counts, member, step and piece indices
// from the file must take no read or write outside the crew, the restored crew must save
// again and go on through a stop.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pitcrew_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pitcrew_files::LoadedCrew loaded("pitcrewsnapshot-fuzz");
    tarn::PitCrew& crew = *loaded.crew;
    std::vector<uint8_t> snapshot(tarn::PitCrew::kSnapshotSize, 0);
    if (size > 0) // an empty input may come as a null pointer
        std::memcpy(snapshot.data(), data, std::min(size, snapshot.size()));
    crew.RestoreState(snapshot.data());
    std::vector<uint8_t> again(tarn::PitCrew::kSnapshotSize);
    crew.SaveState(again.data());
    for (float t : {0.0f, 0.5f, 3.0f})
        crew.Update(t);
    crew.Park(true);
    tarn::OutgoingMessages().Clear();
    return 0;
}
