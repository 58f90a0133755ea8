// The screens' resources: the menu surfaces with their search over the texture folders,
// the fonts and their text drawing, the interface sounds, and the skin's colours.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "App/Source/Menu/menuskin.h"
#include "App/Source/Menu/optionserror.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/beepMiles.h"
#include "Engine/cubeFont.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

using ::beepSoundSystem::beepSound;
using ::beepSoundSystem::beepStreamTrack;
using ::beepSoundSystem::kSoundCentred;
using ::beepSoundSystem::kSoundNoDistance;
using ::beepSoundSystem::kSoundNoDoppler;
using beepSoundSystem::beepObjectMiles;

// A null on either side is no match, so a lookup with a null name finds nothing. Letter case is
// ignored.
bool ScreensResourcesSameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Both kinds of slash count, since names may be written with either separator.
bool HasFolder(const char* name) { return std::strchr(name, '\\') || std::strchr(name, '/'); }

// Font records made by AddFont start white with no blue.
constexpr uint32_t kNewFontColour = 0xFFFFFF00;

// Sets an engine font's scales for one text and gives the old ones back at the end of scope:
// the engine font is shared, and its own scales are what other callers see.
class FontScaleForText {
public:
    // The font must not be null. Its scales are saved in the initialisers, before the body
    // overwrites them.
    FontScaleForText(cubeFont* font, float scaleX, float scaleY)
        : font_(font), keepX_(font->scaleX), keepY_(font->scaleY)
    {
        font_->scaleX = scaleX;
        font_->scaleY = scaleY;
    }
    ~FontScaleForText()
    {
        font_->scaleX = keepX_;
        font_->scaleY = keepY_;
    }
    // A copy would restore the scales a second time, at the end of its own scope, so copying is
    // ruled out.
    FontScaleForText(const FontScaleForText&) = delete;
    FontScaleForText& operator=(const FontScaleForText&) = delete;

private:
    cubeFont* font_;
    float keepX_;
    float keepY_;
};

} // namespace

// ---- Surfaces ----

std::vector<std::string> Options_Screens::GetTextureFolders()
{
    // The order is the search order: FindSurfacePath takes the first match, so a file in the
    // skin's folder wins over one of the same name in the menu's own folder.
    std::vector<std::string> folders{""};
    if (const char* skinFolder = MenuSkin::GetTextureFolder(); *skinFolder)
        folders.emplace_back(skinFolder);
    folders.emplace_back(kMenuTextureFolder);
    return folders;
}

// Turns a surface name into the path of an existing file, or an empty string when there is none. A
// name that already has a folder is only checked as it stands and never searched for.
std::string Options_Screens::FindSurfacePath(const char* name)
{
    if (!name || !*name)
        return {};
    if (HasFolder(name))
        return VfsFileExists(name) ? std::string(name) : std::string();
    for (const std::string& folder : GetTextureFolders()) {
        // Folder order counts before the prefix: a plain name in an earlier folder beats a
        // prefixed one in a later folder. The parts are joined without a separator, so a folder
        // has to bring its own trailing slash.
        for (const std::string& path : {folder + kSurfacePrefix + name, folder + name}) {
            if (VfsFileExists(path.c_str()))
                return path;
        }
    }
    return {};
}

// Expects the name the surface is kept under and does not search the folders. LoadSurface keeps a
// surface under its found path, CreateBlankSurface under the name as given.
MenuSurface* Options_Screens::FindSurface(const char* name) const { return surfaces_.Find(name); }

// Null means that no file was found for the name. With loadNow false the surface is listed without
// creating its texture here.
MenuSurface* Options_Screens::LoadSurface(const char* name, bool report, bool loadNow, bool unloadable,
                                          const int32_t* area)
{
    const std::string path = FindSurfacePath(name);
    if (path.empty())
        return nullptr;
    // The list is asked by path, so two names that lead to the same file share one surface. A
    // surface already kept comes back as it is: loadNow, unloadable and area have no effect on it.
    if (MenuSurface* loaded = FindSurface(path.c_str()))
        return loaded;

    auto* surface = new MenuSurface;
    surface->name = path.c_str();
    surface->unloadable = unloadable ? 1 : 0;
    // Idle time is counted from loading; without this start value ReleaseIdleSurfaces would have
    // nothing sound to compare with.
    surface->lastUse = surfaces_.GetClock();
    if (loadNow) {
        const bool made = area ? surface->CreateTexture(area[0], area[1], area[2], area[3])
                               : surface->CreateTexture(0, 0, 0, 0);
        if (!made && report) {
            delete surface;
            OptionsError("Unable to load surface \"%s\"", name);
        }
    }
    surfaces_.Add(surface);
    return surface;
}

MenuSurface* Options_Screens::LoadSurfaceArea(const char* name, bool report, bool unloadable, const int32_t area[4])
{
    // The kept surface has to go first, otherwise LoadSurface would return it and ignore the new
    // area.
    UnloadSurface(FindSurfacePath(name).c_str());
    return LoadSurface(name, report, true, unloadable, area);
}

// Gives up the texture but keeps the surface in the list. True means the surface is known, even if
// it held no texture.
bool Options_Screens::ReleaseSurfaceTexture(const char* name)
{
    MenuSurface* surface = FindSurface(name);
    if (!surface)
        return false;
    surface->ReleaseTexture(true);
    return true;
}

bool Options_Screens::UnloadSurface(const char* name)
{
    MenuSurface* surface = FindSurface(name);
    return surface && surfaces_.Remove(surface);
}

MenuSurface* Options_Screens::CreateBlankSurface(const char* name, int32_t width, int32_t height)
{
    if (!name || !*name)
        return nullptr;
    // A name already in use returns the surface kept under it, whatever its size; width and height
    // count only for a new one.
    if (MenuSurface* loaded = FindSurface(name))
        return loaded;
    return surfaces_.CreateBlank(name, width, height);
}

void Options_Screens::ReleaseIdleSurfaces()
{
    // The surfaces' clock is the screens' running time.
    surfaces_.SetClock(totalTime_);
    const double now = totalTime_;
    surfaces_.GetList().ForEach([now](MenuSurface* surface) {
        // Only surfaces marked unloadable that still hold a texture are touched, and an idle time
        // of exactly kSurfaceIdleSeconds is not yet enough. The surface itself stays listed, so
        // pointers to it remain good.
        if (surface->unloadable && surface->texture && now - surface->lastUse > kSurfaceIdleSeconds)
            surface->ReleaseTexture(true);
    });
}

// ---- Fonts and text ----

MenuFont* Options_Screens::FindFont(const char* name) const
{
    for (const FontRecord& record : fonts_)
        if (ScreensResourcesSameName(record.name.c_str(), name))
            return record.font.get();
    return nullptr;
}

// Returns the font only if its engine font is there. A name that failed to load stays in the list,
// so asking again returns null at once instead of trying the file a second time.
MenuFont* Options_Screens::AddFont(const char* name)
{
    if (!name || !*name)
        return nullptr;
    if (MenuFont* known = FindFont(name))
        return known->font ? known : nullptr;
    auto font = std::make_unique<MenuFont>();
    font->fileName = name;
    font->SetColour(kNewFontColour);
    const bool loaded = font->Load();
    // The record is added whether or not loading worked. It owns the font through a unique_ptr, so
    // font pointers handed out earlier survive when the list grows.
    fonts_.push_back({std::move(font), name});
    // The first font added becomes the current one, and stays so until SelectFont picks another.
    if (currentFont_ < 0)
        currentFont_ = 0;
    return loaded ? fonts_.back().font.get() : nullptr;
}

// AddFont runs first so that the name is in the list when the loop looks for its index. A null or
// empty name matches nothing new and gives null.
MenuFont* Options_Screens::SetDefaultFont(const char* name)
{
    MenuFont* font = AddFont(name);
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (ScreensResourcesSameName(fonts_[i].name.c_str(), name))
            defaultFont_ = static_cast<int32_t>(i);
    return font;
}

// Takes over the font in every case. If the name is already known, the font passed in is destroyed
// and the known one returned, so callers must go on with the result and not with their old
// pointer.
MenuFont* Options_Screens::AddLoadedFont(std::unique_ptr<MenuFont> font, const char* name)
{
    if (!font || !name || !*name)
        return nullptr;
    if (MenuFont* known = FindFont(name))
        return known;
    fonts_.push_back({std::move(font), name});
    if (currentFont_ < 0)
        currentFont_ = 0;
    return fonts_.back().font.get();
}

// Builds a font from a face and a point size and lists it under the given name. The map record
// only points to the font; fonts_ owns it.
MenuFont* Options_Screens::CreateFontMap(const char* name, const char* face, int32_t pointSize)
{
    if (!name || !*name || !face)
        return nullptr;
    FontMapRecord record;
    record.name = name;
    record.face = face;
    record.height = cubeFont::PixelHeight(pointSize);
    auto font = std::make_unique<MenuFont>();
    font->name = name;
    font->fileName = face;
    font->SetColour(kNewFontColour);
    if (font->LoadFace(face, pointSize))
        record.font = AddLoadedFont(std::move(font), name);
    // The record is kept even when the face does not load. The result is read back from it because
    // record has been moved from.
    fontMaps_.push_back(std::move(record));
    return fontMaps_.back().font;
}

// An unknown name returns false and leaves the current font as it was.
bool Options_Screens::SelectFont(const char* name)
{
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (ScreensResourcesSameName(fonts_[i].name.c_str(), name)) {
            currentFont_ = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

// The text belongs to the font's record, so it must not be kept past a change to the font list.
// Null when no font is current.
const char* Options_Screens::GetCurrentFontName() const
{
    return currentFont_ >= 0 ? fonts_[static_cast<size_t>(currentFont_)].name.c_str() : nullptr;
}

MenuFont* Options_Screens::GetDefaultFont() const
{
    if (fonts_.empty())
        return nullptr;
    // Until a default has been set, the first font in the list stands in for it.
    return fonts_[static_cast<size_t>(defaultFont_ >= 0 ? defaultFont_ : 0)].font.get();
}

bool Options_Screens::MeasureText(const char* font, const char* text, float* width, float* height) const
{
    // A null font name asks for the default font. A name that is not listed does not fall back to
    // it: FindFont gives null and MeasureWith returns false.
    return MeasureWith(font ? FindFont(font) : GetDefaultFont(), text, width, height);
}

bool Options_Screens::DrawText(const char* font, const char* text, float x, float y, uint32_t)
{
    return DrawWith(font ? FindFont(font) : GetDefaultFont(), text, x, y);
}

// The size is in menu units, without the scale of the menu space that DrawWith adds. Either output
// may be null, and on false neither is written.
bool Options_Screens::MeasureWith(const MenuFont* record, const char* text, float* width, float* height,
                                  float factorX, float factorY)
{
    if (!record || !record->font || !text)
        return false;
    // Measured at the record's scales: a caller that narrows the record measures narrower.
    float w = 0.0f, h = 0.0f;
    {
        FontScaleForText scale(record->font, record->scaleX * factorX, record->scaleY * factorY);
        record->font->MeasureText(text, &w, &h, 0);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

// Maps menu units to the target: the text scale and the position both take the space's scale, and
// the position its offset too. With scaleX 2 and offsetX 10, an x of 100 lands at 210. True means
// the engine's draw call returned 0.
bool Options_Screens::DrawWith(MenuFont* record, const char* text, float x, float y, float factorX, float factorY)
{
    if (!record || !record->font || !text)
        return false;
    const MenuSpace& space = GetSpace();
    FontScaleForText scale(record->font, record->scaleX * factorX * space.scaleX,
                           record->scaleY * factorY * space.scaleY);
    return record->font->DrawText(text, space.offsetX + space.scaleX * x, space.offsetY + space.scaleY * y,
                                  nullptr) == 0;
}

MenuFont* Options_Screens::GetCurrentFont() const
{
    return currentFont_ >= 0 ? fonts_[static_cast<size_t>(currentFont_)].font.get() : nullptr;
}

bool Options_Screens::DrawFittedAt(const char* text, float width, Placement placement, float top, float bottom,
                                   float left, float right)
{
    MenuFont* font = GetCurrentFont();
    float w = 0.0f, h = 0.0f;
    if (!MeasureWith(font, text, &w, &h))
        return false;
    // Only a text wider than its box is narrowed; the line height stays.
    float narrowing = 1.0f;
    // A text 300 wide in a box of 200 gets a narrowing of 2/3, and w becomes 200 so that the
    // placement below uses the drawn width. The tests against zero keep the division and the scale
    // meaningful.
    if (w > width && w > 0.0f && width > 0.0f) {
        narrowing = width / w;
        w = width;
    }
    float x = left, y = top;
    switch (placement) {
    case Placement::Centred:
        // Between left 100 and right 300, a text 80 wide starts at 100 + (200 - 80) / 2 = 160. A
        // text higher than the box sticks out equally above and below.
        x = left + (right - left - w) * 0.5f;
        y = top + (bottom - top - h) * 0.5f;
        break;
    case Placement::LeftMiddle:
        // Unlike Centred, a text higher than the box starts at its top and runs over at the bottom
        // only.
        if (bottom - top > h)
            y = top + (bottom - top - h) * 0.5f;
        break;
    case Placement::RightAligned:
        x = right - w;
        break;
    case Placement::Left:
        break;
    }
    return DrawWith(font, text, x, y, narrowing);
}

bool Options_Screens::DrawTextCentered(const char* text, float top, float bottom, float left, float right)
{
    return DrawFittedAt(text, right - left, Placement::Centred, top, bottom, left, right);
}

// Has no right edge, so the text is never narrowed. With top 10, bottom 50 and a height of 20 it
// is drawn at y 20.
bool Options_Screens::DrawTextInBox(const char* text, float top, float bottom, float x)
{
    MenuFont* font = GetCurrentFont();
    float w = 0.0f, h = 0.0f;
    if (!MeasureWith(font, text, &w, &h))
        return false;
    const float y = bottom - top > h ? top + (bottom - top - h) * 0.5f : top;
    return DrawWith(font, text, x, y);
}

bool Options_Screens::DrawTextFitted(const char* text, float y, float left, float right)
{
    // y is passed as both top and bottom because this placement reads only the top. The same holds
    // for DrawTextRightAligned.
    return DrawFittedAt(text, right - left, Placement::Left, y, y, left, right);
}

bool Options_Screens::DrawTextLeft(const char* text, float top, float bottom, float left, float right)
{
    return DrawFittedAt(text, right - left, Placement::LeftMiddle, top, bottom, left, right);
}

bool Options_Screens::DrawTextRightAligned(const char* text, float y, float left, float right)
{
    return DrawFittedAt(text, right - left, Placement::RightAligned, y, y, left, right);
}

void Options_Screens::ReleaseFonts()
{
    // The font maps point to fonts that fonts_ owns, so they are dropped before the fonts are
    // destroyed. The indices go back to -1, since the getters would otherwise index an empty list.
    fontMaps_.clear();
    fonts_.clear();
    currentFont_ = -1;
    defaultFont_ = -1;
}

// ---- Interface sounds ----

beepSound* Options_Screens::FindSound(const char* name) const
{
    for (const SoundRecord& record : sounds_)
        if (ScreensResourcesSameName(record.name.c_str(), name))
            return record.sound.get();
    return nullptr;
}

// A sound already kept is returned without loading it again. A failed load leaves no record, so
// the next call for that name tries again.
beepSound* Options_Screens::LoadSound(const char* name)
{
    if (!name || !*name)
        return nullptr;
    if (beepSound* kept = FindSound(name))
        return kept;
    beepStreamTrack track;
    track.name = name;
    track.volume = 1.0f;
    // Interface sounds sit at the listener: no distance, no pan.
    std::unique_ptr<beepSound> sound(
        beepObjectMiles::Instance()->CreateSound(&track, 0, kSoundNoDistance | kSoundCentred | kSoundNoDoppler));
    // A sound whose file does not load could never play: it is not kept.
    if (!sound || sound->Load() != 0)
        return nullptr;
    sounds_.push_back({name, std::move(sound)});
    return sounds_.back().sound.get();
}

void Options_Screens::StopAllSounds()
{
    for (SoundRecord& record : sounds_)
        record.sound->Stop();
}

// Read at each play, so a changed setting is heard from the next sound on.
float Options_Screens::GetInterfaceVolume()
{
    return std::clamp(gPlayerFile[pf::SoundFXVolume].Get(), 0.0f, 1.0f);
}

// Plays only what LoadSound has kept; a name not yet loaded returns false and is not loaded here.
bool Options_Screens::PlayInterfaceSound(const char* name)
{
    beepSound* sound = FindSound(name);
    if (!sound)
        return false;
    sound->Play(0, nullptr, nullptr, GetInterfaceVolume(), 1.0f, 1);
    return true;
}

// A gizmo's sound for a mouse event, while "Menu Mouse Sounds" is on: a click sound stops
// every interface sound first. Nothing for a name not kept.
void Options_Screens::PlayGizmoSound(const char* name, bool click)
{
    // The name is checked before anything is stopped, so a click with an unknown sound does not
    // silence the others.
    if (!gPlayerFile[pf::MenuMouseSounds].Get() || !FindSound(name))
        return;
    if (click)
        StopAllSounds();
    PlayInterfaceSound(name);
}

// Destroys the sounds, so pointers from LoadSound and FindSound must not be used afterwards.
void Options_Screens::ReleaseSounds() { sounds_.clear(); }

int32_t Options_Screens::GetMenuColor(const char* name) { return MenuSkin::GetMenuColor(name); }

} // namespace tarn
