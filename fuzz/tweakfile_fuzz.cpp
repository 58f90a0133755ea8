// Arbitrary bytes as the tuning-value file. The file is read through the file layer's
// game-database reader, which opens files on disk, so the input goes to a scratch file.
// Besides not crashing: a value takes the first loaded entry of its exact name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Frame/tweakvariable.h"
#include "App/Source/Frame/tweak.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("tweakfile-fuzz", ".gdb");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    static tarn::TweakVariable probe("bodyMass", 12345.0);
    tarn::TweakRegistry& registry = tarn::TweakRegistry::Instance();
    registry.ClearLoaded();
    registry.Load(path.c_str());

    for (const auto& [name, value] : registry.GetLoaded()) {
        if (name == "bodyMass") {
            const bool bothNaN = value != value && probe.Get() != probe.Get();
            if (!bothNaN && probe.Get() != value)
                std::abort();
            break;
        }
    }
    return 0;
}
