// Arbitrary bytes as the text of "Config.ini", read as the program reads it at start.
// What it read is then written and read again: one such round must give a text that the
// next round writes to the same bytes, so that no value the reader takes changes or
// vanishes between two runs of the program. The text is parsed from memory, as the file
// reader hands it over, so that many inputs run each second.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // "[AUTOLAUNCH]" goes into the auto-launch mode, which lists the user's replays for
    // "VCRCYCLE": a user folder of the run's own, and a fresh mode for every input.
    static const bool userFolderSet =
        setenv("VORANTE_USER_DIR", (fuzz_files::ContentFolder("configini-fuzz") + "user").c_str(), 1) == 0;
    (void)userFolderSet;
    tarn::AutoLaunch::Reset();

    tarn::Config first;
    first.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string once = first.Format();

    tarn::Config second;
    second.ReadText(once);
    const std::string written = second.Format();

    tarn::Config third;
    third.ReadText(written);
    if (third.Format() != written)
        std::abort();
    return 0;
}
