// Arbitrary bytes as the crew's replay records: every 16 bytes a member record (type 7)
// and a crew record (type 6), applied in playback to a crew of every kind of member. A
// member index, step field or recorded time from the file must take no read or write
// outside the crew.
#include <cstdint>
#include <cstring>

#include "App/Source/Replay/Replay.h"
#include "pitcrew_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pitcrew_files::LoadedCrew* loaded = new pitcrew_files::LoadedCrew("pitcrewrecord-fuzz");
    tarn::PitCrew& crew = *loaded->crew;
    tarn::ReplayManager::SetViewingSession(true);
    for (size_t at = 0; at + tarn::PitCrew::kCrewMessageSize <= size; at += tarn::PitCrew::kCrewMessageSize) {
        crew.ApplyMemberRecord(data + at);
        crew.ApplyStateRecord(data + at);
    }
    tarn::ReplayManager::SetViewingSession(false);
    for (int i = 0; i < crew.memberCount; ++i) {
        uint8_t again[16];
        crew.members[i].WriteRecord(i, again);
    }
    return 0;
}
