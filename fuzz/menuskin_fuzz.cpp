// Arbitrary bytes as a ".skin" file (skins come with mods). The skin reader opens files on
// disk only, so the input goes to a temporary file. Besides not crashing: a read skin's
// texture folder ends in a separator, its hue is a finite number, and every colour it
// kept is found again by its name, in any case.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Menu/menuskin.h"
#include "fuzz_files.h"

namespace {

fuzz_files::InputFile gInput("menuskin-fuzz", "input.skin");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gInput.Put(data, size))
        return 0;
    tarn::MenuSkinRecord skin;
    if (!tarn::MenuSkin::Read(gInput.Path(), skin))
        return 0;
    const std::string& folder = skin.textureFolder;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        std::abort();
    if (!std::isfinite(skin.trackImageHue))
        std::abort();

    tarn::MenuSkin::MakeCurrent(skin);
    for (const auto& [name, argb] : skin.menuColors) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The first colour of a name wins, so a later one of the same name may differ.
        const int32_t found = tarn::MenuSkin::GetMenuColor(lower.c_str());
        if (found == -1 && argb != 0xFFFFFFFFu)
            std::abort();
        if (tarn::MenuSkin::GetMenuColor(name.c_str()) != found)
            std::abort();
    }
    tarn::MenuSkin::Reset();
    return 0;
}
