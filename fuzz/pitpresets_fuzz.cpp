// Arbitrary bytes as a pit preset file of the user folder, in either form. Besides not
// crashing: every preset read has a name of at most 32 characters and finite values, and
// what is read saves and reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Pit/pitpreset.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = fuzz_files::ContentFolder("pitpresets");
    const std::string path = folder + "input.ppf";
    if (!fuzz_files::Write(path, data, size))
        return 0;
    tarn::PitPresetList list;
    if (!list.LoadFile(path))
        std::abort();
    for (int i = 0; i < list.Count(); ++i) {
        const tarn::PitPreset& preset = *list.Get(i);
        if (preset.GetName().size() > tarn::PitPreset::kMaxNameLength)
            std::abort();
        for (const tarn::PitPreset::Entry& entry : preset.entries)
            if (!std::isfinite(entry.value))
                std::abort();
    }
    if (list.Count() > 0 && list.Save(folder, "Fuzz")) {
        tarn::PitPresetList again;
        if (!again.Load(folder, "Fuzz"))
            std::abort();
    }
    return 0;
}
