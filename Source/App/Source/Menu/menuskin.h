#pragma once
// The menu skin: a ".skin" file (mods bring their own) that renames the program and gives
// the menus another texture folder, intro, music, track picture hue and named colours.
// One skin is current at a time; without one the menus keep their own look.
//
// A skin file is a game-database text read on its own tree:
//
//   Name = "Blue"
//   TextureFolder = "skins\blue"
//   TrackImageHue = 180.0
//   MenuColors
//   {
//     RED = COLORARGB=(255, 10, 20, 30)
//   }
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"

namespace tarn {

class MenuSkin {
public:
    static constexpr float kDefaultTrackImageHue = 213.0f;
    // Largest skin file read; a skin is a few lines, and anything larger is not one.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    // Reads one ".skin" file into a record (keys it lacks keep the record's defaults).
    // True when the file opened and held at least one line.
    static bool Read(const char* fileName, MenuSkinRecord& skin);
    // Reads every "*.skin" file below a folder (with subfolders), in a stable order: a
    // folder's entries by name, each subfolder where its name falls. Unreadable files are
    // left out.
    static std::vector<MenuSkinRecord> ReadAll(const std::string& folder);

    static void MakeCurrent(const MenuSkinRecord& skin);
    // The current skin; null while none was made current.
    static const MenuSkinRecord* GetCurrent();
    // Back to no skin.
    static void Reset();

    // The current skin's colour of that name (any case) as 0xAARRGGBB; -1 when there is
    // no skin or no such colour.
    static int32_t GetMenuColor(const char* name);
    // The current skin's track picture hue; the default without a skin.
    static float GetTrackImageHue();
    // The current skin's texture folder ending in a separator; "" without one.
    static const char* GetTextureFolder();

    // Reads "COLORARGB=(a, r, g, b)" (any case, blanks allowed) into 0xAARRGGBB; each
    // part is held to 0..255 so one cannot spill into its neighbour. False unless the
    // key and four integers are there.
    static bool ParseColor(const char* text, uint32_t& argb);
};

} // namespace tarn
