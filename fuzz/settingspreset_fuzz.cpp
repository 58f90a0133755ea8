// Arbitrary bytes as a game-database text holding "SettingsPreset": every preset the
// text gives is applied to a fresh player profile, in each game mode. The lines reach
// the profile's own text parsers, so whatever they hold must leave the profile readable.
#include <cstdint>
#include <cstdlib>

#include "App/Source/Menu/settingspreset.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "fuzz_files.h"

namespace {

fuzz_files::InputFile gInput("settingspreset-fuzz", "presets.gdb");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    if (!gInput.Put(data, size))
        return 0;
    gGameDatabase.Reset();
    gPlayerFile.Reset();
    gGameDatabase.LoadFile(gInput.Path(), nullptr);
    const ConfigNode* presets = gGameDatabase.Find("SettingsPreset");
    const int count = presets ? presets->CountChildren() : 0;
    for (int mode = 0; mode <= kModeArcade; ++mode) {
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode));
        for (int i = 0; i < count; ++i)
            if (const ConfigNode* preset = presets->GetChild(i))
                ApplySettingsPreset(preset->GetName());
    }
    if (gPlayerFile.GetGameMode() < 0 || gPlayerFile.GetGameMode() > kModeArcade)
        std::abort();
    gGameDatabase.Reset();
    return 0;
}
