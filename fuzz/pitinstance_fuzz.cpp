// Arbitrary bytes as a car's scene file read for the pit crew's wheels. Besides not
// crashing: every wheel mesh kept has a terminated name of less than 64 characters that
// names a ".YMK" file, and its actor name is empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/SmartFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // Every car's crew, so that shadow meshes are read too.
        tarn::gPlayerFile[tarn::pf::PitcrewDetail].Set(2);
        return true;
    }();
    (void)ready;
    constexpr const char* kName = "?|pitinstance-fuzz.scn";
    {
        KovUtility::SmartFile file;
        if (!file.OpenWrite(kName))
            return 0;
        if (size > 0 && file.Write(data, static_cast<int>(size)) != static_cast<int>(size))
            std::abort();
        file.Close();
    }
    tarn::WheelMeshLists lists;
    if (!tarn::PitAction::LoadInstanceFile(kName, lists))
        std::abort();
    for (const tarn::WheelMeshEntry* head : lists.heads) {
        for (const tarn::WheelMeshEntry* e = head; e; e = e->next) {
            const size_t length = strnlen(e->meshFile, sizeof e->meshFile);
            if (length >= sizeof e->meshFile || !strcasestr(e->meshFile, ".YMK") || e->actorFile[0] != '\0')
                std::abort();
        }
    }
    KovUtility::DeleteMemoryFile(kName);
    return 0;
}
