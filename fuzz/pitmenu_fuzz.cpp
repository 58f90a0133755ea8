// Arbitrary bytes as one of the in-race pit menu's two files, the other one a well-formed file
// of its own: an even first byte makes the rest the layout ("PitMenu.ini"), an
// odd one the line file ("IngamePitMenu.mnu"). The menu is loaded, refreshed and drawn on
// the null device. Besides not crashing: every line has a kind the menu knows and finite
// coordinates, and the estimate is a text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Vfs.h"
#include "fuzz_engine.h"

namespace {

constexpr const char* kLayout = "[Main]\nMenuTop=100\nMenuLeft=700\nPresetLabelMaxLen=8\n[Font]\nTextScale=1.0\n"
                                "[Texture]\nMenuTop=piece.tga\nMenuMiddle=piece.tga\nMenuBottom=piece.tga\n";
constexpr const char* kLines = "PITMENUITEMFRAME=LINE\n{\nTEXTURE_NORMAL=piece.tga\nTEXTURE_DISABLED=piece.tga\n}\n"
                               "PITMENUOFFSET=POINTS\n{\nOFFSET=1,2\n}\n"
                               "PITMENUITEM=PITCONTROL\n{\nTYPE=FUEL\nTEXT=Fuel\nTOP=0\nFRAME=LINE\nOFFSET=POINTS\n}\n"
                               "PITMENUITEM=PITCONFIRM\n{\nTYPE=CONFIRM\nTOP=20\nFRAME=LINE\n}\n";

// A 2 x 2 picture, 32 bits a pixel, uncompressed.
const uint8_t kPicture[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8,
                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const std::string& content = fuzz_engine::StartNullEngine("pitmenu-fuzz");
        const std::string path = content + "UIData/PitMenu/";
        std::filesystem::create_directories(path);
        fuzz_files::Write(path + "piece.tga", kPicture, sizeof kPicture);
        tarn::gVidMan.SetScreenSize(1024, 768);
        return path;
    }();
    if (size == 0)
        return 0;
    const bool lineFile = (data[0] & 1) != 0;
    const std::string fixed = lineFile ? kLayout : kLines;
    if (!fuzz_files::Write(folder + (lineFile ? "IngamePitMenu.mnu" : "PitMenu.ini"), data + 1, size - 1) ||
        !fuzz_files::Write(folder + (lineFile ? "PitMenu.ini" : "IngamePitMenu.mnu"),
                           reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size()))
        return 0;
    VfsReset();
    SetPlatformFileSystemActive(1);

    tarn::PitMenu menu;
    if (!menu.Load())
        return 0;
    for (int i = 0; i < menu.GetLineCount(); ++i) {
        const tarn::PitMenuBaseItem* line = menu.GetLine(i);
        const int32_t kind = line->GetCustomData();
        if (kind < tarn::kPitLineFuel || kind > tarn::kPitLineOther)
            std::abort();
        if (!std::isfinite(line->GetX()) || !std::isfinite(line->GetY()))
            std::abort();
    }
    menu.ResetSelection();
    menu.SetVisible(true);
    menu.RefreshLines();
    for (int i = 0; i < menu.GetLineCount(); ++i)
        menu.GetLine(i)->Draw();
    if (menu.GetEstimateText().empty())
        std::abort();
    return 0;
}
