// Arbitrary bytes as a replay that is played: the first byte chooses the kind (its value
// mod 3), the next eight the clock's steps and seeks, the rest is the file. Once a file is
// loaded for playback its clock is driven through every mode, key command and a few seeks.
// Nothing may hang, the clock stays finite, and only the slots 0..104 exist to be touched
// (the sanitizer build sees any other).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "Framework/SmartFile.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {

using fuzz_check::Check;

constexpr size_t kControlBytes = 9;
constexpr const char* kCopyName = "?|playback-fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kControlBytes)
        return 0;
    const int kind = data[0] % 3;
    const std::string& path = fuzz_files::ScratchFile("replayplayback-fuzz", ".Vcr");
    if (!fuzz_files::Write(path, data + kControlBytes, size - kControlBytes))
        return 0;

    tarn::gPlayerFile[tarn::pf::TrackFile].Set("GAMEDATA\\Locations\\Fuzz\\Fuzz.trk");
    tarn::gVidMan.SetInputTimeStep(static_cast<double>(data[1]) / 64.0);
    tarn::gVidMan.SetFrameTimeStep(static_cast<double>(data[2]) / 64.0);
    {
        tarn::Replay replay(kind);
        replay.SetSourcePath(path);
        if (replay.CopySourceToEventFile(kCopyName) && replay.Open(kCopyName, false)) {
            const float start = replay.GetStartTime();
            const float span = replay.GetEndTime() - start;
            replay.SetInstantReplay((data[3] & 1) != 0);
            for (int mode = 0; mode <= 8; ++mode) {
                replay.SetMode(mode);
                for (int frame = 0; frame < 3; ++frame) {
                    replay.StepMode();
                    replay.Update();
                    Check(std::isfinite(replay.GetCurrentTime()));
                }
            }
            for (int command = 0; command <= 6; ++command) {
                replay.ApplyCommand(command, (data[3] & 2) != 0);
                replay.Update();
            }
            for (size_t i = 4; i < kControlBytes; ++i) {
                replay.SeekTo(start + span * (static_cast<float>(data[i]) / 128.0f - 0.5f));
                replay.Update();
                replay.Update();
                Check(std::isfinite(replay.GetCurrentTime()));
            }
            replay.AddMarker();
            replay.GotoNextMarker();
            replay.GotoPreviousMarker();
            replay.Update();
        }
        replay.End(false, nullptr);
        replay.DeleteTempFile();
    }
    KovUtility::DeleteMemoryFile(kCopyName);
    return 0;
}
