// The overlay fonts of the TV overlay manager: which file each font kind is, and the
// scale it is drawn at.
#include <cstdint>
#include <string>

#include "App/Source/Hud/tvoverlayman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"

namespace tarn {

namespace {

constexpr const char* kFontFolder = "UIData\\Fonts\\";
// The theme font: the overlay pages' own font.
constexpr const char* kThemeFontName = "NorvaSans_Semibold_30px";
constexpr const char* kThemeFontExtension = ".TGA";
// Sheet fonts drawn from a texture of their own.
constexpr uint32_t kFontFlags = 0x1;
// The overlay's fonts go by names of their own. The menus load the same sheets as
// surface-mode fonts, and the engine hands out a font of the same name as it is: shared,
// the race HUD's text would be copied glyph by glyph onto the screen, reading the whole
// screen back for each glyph on a GL device and drawn without the colours and scales the
// pages set, while the scales the pages set would be left on the menus' text.
constexpr const char* kOwnNamePrefix = "TV_";

// The files the fonts are loaded from. Kinds share a font where they name the same file.
enum FontFile { kTheme, kSemibold30, kSemibold18, kGrotesk17, kGrotesk29, kHudIcons, kFileCount };

struct FontFileName {
    const char* name;
    const char* extension; // null: the name carries its own
};
constexpr FontFileName kFontFiles[kFileCount] = {
    {kThemeFontName, kThemeFontExtension},
    {"NorvaSans_Semibold_30px.tga", nullptr},
    {"NorvaSans_Semibold_18px.tga", nullptr},
    {"KeelGrotsk_Md_KX_17px.tga", nullptr},
    {"KeelGrotsk_Md_KX_29px", kThemeFontExtension},
    {"HUDIcons", kThemeFontExtension},
};

struct OverlayFonts {
    cubeFont* fonts[kFileCount] = {};
    // The engine's count of destroyed fonts when each font was last found listed: while
    // it stands, the font is listed still and the list is not searched for it again.
    uint32_t listedAt[kFileCount] = {};
    bool listedKnown[kFileCount] = {};
    uint32_t listSearches = 0;
    bool loaded = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

OverlayFonts& Fonts()
{
    static OverlayFonts fonts;
    return fonts;
}

// The file of a font kind.
int FileOfKind(int kind)
{
    switch (kind) {
    case 1: return kSemibold30;
    case 2: return kSemibold18;
    case 3: return kGrotesk17;
    case 4: return kHudIcons;
    case 6: return kGrotesk29;
    default: return kTheme;
    }
}

bool UsesManagerScale(int kind) { return FileOfKind(kind) == kTheme; }

// A font the engine let go of (at its shutdown) is no longer the manager's.
bool IsLive(const cubeFont* font) { return font && cubeEngine::GetFontList().Find(font); }

// Every text of the overlay asks for its font: the list is searched only after a font was
// destroyed somewhere since this one was last found in it.
bool StillListed(OverlayFonts& state, int file)
{
    const uint32_t gone = cubeFont::Destroyed();
    if (state.listedKnown[file] && state.listedAt[file] == gone)
        return true;
    ++state.listSearches;
    const bool listed = IsLive(state.fonts[file]);
    state.listedKnown[file] = listed;
    state.listedAt[file] = gone;
    return listed;
}

} // namespace

uint32_t TvOverlayMan::FontListSearches() { return Fonts().listSearches; }

int TvOverlayMan::LoadFonts()
{
    ReleaseFonts();
    OverlayFonts& state = Fonts();
    for (bool& known : state.listedKnown)
        known = false;
    for (int file = 0; file < kFileCount; ++file) {
        std::string path = kFontFolder;
        path += kFontFiles[file].name;
        if (kFontFiles[file].extension)
            path += kFontFiles[file].extension;
        std::string ownName = kOwnNamePrefix;
        ownName += kFontFiles[file].name;
        if (const size_t dot = ownName.rfind('.'); dot != std::string::npos)
            ownName.resize(dot);
        cubeFont* font = nullptr;
        if (cubeEngine::CreateFont(path.c_str(), kFontFlags, &font, ownName.c_str(), false) == 0)
            state.fonts[file] = font;
    }
    state.loaded = true;
    return 0;
}

cubeFont* TvOverlayMan::GetFont(int kind)
{
    OverlayFonts& state = Fonts();
    const int file = FileOfKind(kind);
    if (file < 0)
        return nullptr;
    if (!state.loaded || (state.fonts[file] && !StillListed(state, file)))
        LoadFonts();
    cubeFont* font = state.fonts[file];
    if (!font)
        return nullptr;
    const bool managerScale = UsesManagerScale(kind);
    font->scaleX = managerScale ? state.scaleX : 1.0f;
    font->scaleY = managerScale ? state.scaleY : 1.0f;
    return font;
}

void TvOverlayMan::ReleaseFonts()
{
    OverlayFonts& state = Fonts();
    for (cubeFont*& font : state.fonts) {
        if (IsLive(font))
            cubeEngine::ReleaseFont(font);
        font = nullptr;
    }
    state.loaded = false;
}

float TvOverlayMan::GetScaleX() { return Fonts().scaleX; }
float TvOverlayMan::GetScaleY() { return Fonts().scaleY; }
void TvOverlayMan::SetScale(float x, float y)
{
    Fonts().scaleX = x;
    Fonts().scaleY = y;
}

} // namespace tarn
