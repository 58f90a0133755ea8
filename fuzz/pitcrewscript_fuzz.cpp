// Arbitrary text as a crew's script list and script: members beyond the array, broken
// blocks, keys without values, names too long, attach keys naming anything. The first
// zero byte splits the input into the list and the script. A load must hold at most
// twenty members, leave the search paths as it found them, and the loaded crew must go
// through a stop without touching anything outside its own records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitmod.h"
#include "Engine/cubeFileLocator.h"
#include "pitcrew_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string list = cut == std::string::npos ? "FUZZ.SCR\n" : input.substr(0, cut);
    const std::string script = cut == std::string::npos ? input : input.substr(cut + 1);
    pitcrew_files::Folder("pitcrewscript-fuzz");
    const std::vector<std::string> before = tarn::GetFileLocator().GetSearchPaths(0);
    {
        pitcrew_files::LoadedCrew loaded("pitcrewscript-fuzz", script, list);
        tarn::PitCrew& crew = *loaded.crew;
        if (crew.memberCount < 0 || crew.memberCount > tarn::PitCrew::kMaxMembers)
            std::abort();
        crew.Show(false, false);
        crew.StartService(0.0f);
        for (int task = 0; task <= tarn::kTaskChain; ++task)
            crew.TriggerTask(task);
        for (float t : {0.0f, 0.5f, 1.0f, 5.0f})
            crew.Update(t);
        crew.Release();
        crew.Update(6.0f);
        crew.Park(true);
    }
    if (tarn::GetFileLocator().GetSearchPaths(0) != before)
        std::abort();
    tarn::OutgoingMessages().Clear();
    return 0;
}
