// Arbitrary bytes as a game-database text holding "SettingsPreset": every preset the
// text gives is applied to a fresh player profile, in each game mode. The lines reach
// the profile's own text parsers, so whatever they hold must leave the profile readable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Menu/settingspreset.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"

namespace {

std::string gInput;

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(gInput).parent_path(), ec);
}

bool PutInput(const uint8_t* data, size_t size)
{
    if (gInput.empty()) {
        std::string folder = (std::filesystem::temp_directory_path() / "settingspreset-fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            return false;
        gInput = folder + "/presets.gdb";
        std::atexit(RemoveFolder);
    }
    FILE* file = std::fopen(gInput.c_str(), "wb");
    if (!file)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    if (!PutInput(data, size))
        return 0;
    gGameDatabase.Reset();
    gPlayerFile.Reset();
    gGameDatabase.LoadFile(gInput.c_str(), nullptr);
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
