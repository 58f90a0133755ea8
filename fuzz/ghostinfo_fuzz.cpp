// Arbitrary bytes as a ghost-lap file, summarised as the lists of ghost files and the
// online time trial summarise what they download. The summary's texts end inside their
// fields, and a file that is refused leaves the summary as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_files::CheckTerminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("ghostinfo-fuzz", ".ta");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    tarn::GhostInfo info;
    std::strcpy(info.driver, "before");
    if (tarn::ReplayManager::ReadGhostFileInfo(path.c_str(), info)) {
        CheckTerminated(info.vehicleDescription);
        CheckTerminated(info.vehicleNumber);
        CheckTerminated(info.team);
        CheckTerminated(info.driver);
        CheckTerminated(info.vehicleClass);
    } else {
        fuzz_check::Check(std::strcmp(info.driver, "before") == 0);
    }
    tarn::ReplayManager::CheckGhostTrack(path.c_str());
    return 0;
}
