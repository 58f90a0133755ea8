// The menus' pictures that follow the game's data, and the live displays.
#include "App/Source/Menu/gamepictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Radial/Radial.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menuskin.h"
#include "App/Source/Menu/optionboxes.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/garagefigures.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/DXEffect.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/ConfigTree.h"
#include "Framework/LineParser.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// The game's modes and states the pictures look at.
constexpr int32_t kStateSetup = 2;
constexpr int32_t kGameModeMultiplayer = 5;
// This is 60 / (2 * pi), radians per second to turns per minute; a limit of 1000 rad/s becomes
// about 9549 rpm.
constexpr double kRadiansToRpm = 9.549296585513721;

// Cuts a text that is too long and still terminates it, and turns null into an empty text. With
// size 0 or less the buffer is left untouched, so the caller must not read it then.
void GamepicturesCopy(char* buffer, int size, const char* text)
{
    if (size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

// A player-file text with its leading blanks skipped.
const char* GamepicturesSkipBlanks(const char* text)
{
    while (text && (*text == ' ' || *text == '\t'))
        ++text;
    // Null comes back as an empty text, so the result can go straight into a "%s".
    return text ? text : "";
}

// Ignores case, and a null b counts as empty, so an unset player-file text equals a remembered
// empty one.
bool GamepicturesSameText(const KovUtility::SmartString& a, const char* b) { return strcasecmp(a.CStr(), b ? b : "") == 0; }

// The current track's scene path, or null when the current index is out of range.
const char* CurrentTrackFile()
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    // The pointer still belongs to the track's own record; callers here copy the text before they
    // change it.
    return track ? track->scenePath : nullptr;
}

// Points 0 and 1 of the gizmo in pixels when an engine draws, ordered top-left first;
// false when either is missing.
bool PixelRect(const Options_BaseGizmo& gizmo, int& x0, int& y0, int& x1, int& y1, bool order)
{
    // The outputs may be half written when this fails, so callers must leave on false without
    // using them.
    if (!gizmo.GetOffsetPoint(0, x0, y0) || !gizmo.GetOffsetPoint(1, x1, y1))
        return false;
    // Without screens or a device the points stay in menu units, and the ordering below still
    // applies to them.
    if (Options_Screens* screens = gizmo.GetScreens(); screens && cubeEngine::GetDevice()) {
        const MenuSpace& space = screens->GetSpace();
        // Menu units become pixels by scale, then offset, then rounding: 100 at a scale of 1.5
        // with an offset of 20 gives 170.
        x0 = static_cast<int>(std::lround(x0 * space.scaleX + space.offsetX));
        x1 = static_cast<int>(std::lround(x1 * space.scaleX + space.offsetX));
        y0 = static_cast<int>(std::lround(y0 * space.scaleY + space.offsetY));
        y1 = static_cast<int>(std::lround(y1 * space.scaleY + space.offsetY));
    }
    // The gear chart passes false because its axes run from point 0 to point 1, whichever way that
    // is on the screen; the input bars pass true because their loops count upwards.
    if (order) {
        if (x1 < x0)
            std::swap(x0, x1);
        if (y1 < y0)
            std::swap(y0, y1);
    }
    return true;
}

// The track map's hue effect, looked up once an engine with effects exists.
DXEffect* TrackMapEffect()
{
    cubeDirectX* device = cubeEngine::GetDirectX();
    return device ? device->FindEffect("TrackMap") : nullptr;
}

// The effect's program carries a position by c0-c3 to the clip space; the menus' quads hold
// the back buffer's pixels, so these rows take a pixel (x, y) to (2x / w - 1, 1 - 2y / h).
void SetScreenToClipConstants()
{
    cubeDirectX* device = cubeEngine::GetDirectX();
    // A back buffer without a size would divide by zero below; the constants then keep their
    // earlier values.
    if (!device || device->backBufferWidth <= 0 || device->backBufferHeight <= 0)
        return;
    const float w = static_cast<float>(device->backBufferWidth), h = static_cast<float>(device->backBufferHeight);
    // Four floats fill one register, and the last register holds the shift. On an 800 x 600 buffer
    // pixel (400, 300) gives (0, 0) and pixel (800, 600) gives (1, -1), with y turned over because
    // pixels count downwards.
    const float rows[16] = {2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, 0.0f,
                            0.0f,     0.0f, 1.0f, 0.0f, -1.0f, 1.0f,     0.0f, 1.0f};
    device->SetVertexConstants(0, rows, 4);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Track displays
// ---------------------------------------------------------------------------------------

Options_TrackDisplay::Options_TrackDisplay() = default;

// The surface was loaded through the screens, which also unload it by name; the frame merely
// points at it, so the pointer is let go here and nothing is freed.
Options_TrackDisplay::~Options_TrackDisplay() { frame.surface = nullptr; }

// Splits the text into lines by size, not by a terminator, and takes a spot from each "Coordinate"
// line that follows a positive "NumCoordinates". The list is emptied first, so a null text leaves
// no spots from the previous track.
void Options_TrackDisplay::ParseHotSpots(const char* text, size_t size, PtrList<TrackHotSpot>& spots)
{
    spots.Clear();
    if (!text)
        return;
    ::LineParser parser;
    // Acts as a gate, not as a limit: coordinates before a positive count are skipped, but a count
    // of 3 followed by five coordinate lines still gives five spots.
    int declared = 0;
    char line[kMaxHotSpotLine + 1];
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        // A longer line is read as its first part, as the line reader of the file layer does.
        const size_t length = std::min(end - at, static_cast<size_t>(kMaxHotSpotLine));
        std::memcpy(line, text + at, length);
        line[length] = '\0';
        // Steps over the newline. When the last line has none, this ends one past size and the
        // loop stops.
        at = end + 1;
        parser.SetLine(line);
        parser.ClassifyLine();
        int count = 0;
        if (parser.ReadInts("NumCoordinates", &count))
            declared = count;
        int x = 0, y = 0;
        if (declared > 0 && parser.ReadInts("Coordinate", &x, &y)) {
            auto* spot = new TrackHotSpot;
            spot->x = x;
            spot->y = y;
            spots.PushBack(spot, true);
        }
    }
}

void Options_TrackDisplay::ReadHotSpots(const char* path, PtrList<TrackHotSpot>& spots)
{
    spots.Clear();
    size_t size = 0;
    // A null or empty path is not passed to the file layer; it gives an empty list, the same as a
    // file that can't be loaded.
    char* text = path && *path ? VfsLoadFile(path, &size) : nullptr;
    if (!text)
        return;
    ParseHotSpots(text, size, spots);
    // The spots hold numbers copied out of the text, so the loaded buffer can go as soon as
    // parsing is done.
    std::free(text);
}

// Unloads by the remembered name, so the name may be cleared only afterwards. Clearing shownTrack
// is what makes FollowTrackFile load the track again, for instance when the page is entered after
// OnPageLeave dropped the image.
void Options_TrackDisplay::DropImage()
{
    if (screens && *surfaceName.CStr())
        screens->UnloadSurface(surfaceName.CStr());
    surfaceName = "";
    frame.surface = nullptr;
    shownTrack = "";
}

bool Options_TrackDisplay::LoadImage(const char* path)
{
    MenuSurface* surface = screens ? screens->LoadSurface(path, false, true, false) : nullptr;
    if (!surface)
        return false;
    // The name is kept only after a successful load, so that DropImage doesn't unload something
    // this display didn't get.
    surfaceName = path;
    // The picture takes the size of the gizmo's rectangle in place of its own, and an inverted
    // rectangle counts as 0 instead of going negative.
    surface->width = std::max(0, right - left);
    surface->height = std::max(0, bottom - top);
    frame.SetSurface(surface);
    return true;
}

void Options_TrackDisplay::LoadHotSpots(const char* path)
{
    ReadHotSpots(path, hotSpots);
    hotSpotCount = hotSpots.GetCount();
}

// Builds both file names from the track's own name: a file "abcdef.xyz" leads to "abcdef_thmb.tga"
// and "abcdefhs.txt" in the same folder. The old image and spots are dropped first, so a name that
// is too short leaves the display empty.
void Options_TrackDisplay::SetTrack(const char* trackFile)
{
    if (!DropTrack(trackFile))
        return;
    // The name without its extension; a player file edited down to a name shorter than
    // an extension names nothing.
    const char* namePart = GetFileNamePart(trackFile);
    // The last four characters are taken for the dot and extension without a look at them;
    // "abcdef.xyz" has 10 characters and keeps 6.
    const int nameLength = static_cast<int>(std::strlen(namePart)) - 4;
    if (nameLength <= 0)
        return;
    char name[kMaxTrackName + 1];
    StrCopyN(name, namePart, std::min(nameLength, kMaxTrackName));
    LoadTrackFiles(trackFile, name, "_thmb.tga");
}

// Returns whether the caller should go on to load. For a null track the picture disappears, but
// the surface stays loaded and the names and hot spots stay as they were.
bool Options_TrackDisplay::DropTrack(const char* trackFile)
{
    if (!trackFile) {
        frame.surface = nullptr;
        return false;
    }
    DropImage();
    hotSpots.Clear();
    hotSpotCount = 0;
    return true;
}

// The hot spots are read even when the image is missing. shownTrack is set only when the image
// loads, so after a failure FollowTrackFile calls SetTrack again the next time it runs.
void Options_TrackDisplay::LoadTrackFiles(const char* trackFile, const char* name, const char* imageSuffix)
{
    char folder[512];
    GamepicturesCopy(folder, sizeof folder, trackFile);
    StripFileName(folder);
    char path[768];
    std::snprintf(path, sizeof path, "%s%s%s", folder, name, imageSuffix);
    if (LoadImage(path))
        shownTrack = trackFile;
    std::snprintf(path, sizeof path, "%s%shs.txt", folder, name);
    LoadHotSpots(path);
}

// Differs from the plain display in using the first three characters of the file name, so tracks
// that share them share their pictures: "abcdef.xyz" leads to "abcInfo.jpg" and "abchs.txt".
void Options_TrackInfoDisplay::SetTrack(const char* trackFile)
{
    if (!DropTrack(trackFile))
        return;
    const char* namePart = GetFileNamePart(trackFile);
    if (std::strlen(namePart) < 4)
        return;
    char prefix[4];
    StrCopyN(prefix, namePart, 3);
    LoadTrackFiles(trackFile, prefix, "Info.jpg");
}

// Leaves the index of the spot under the cursor in hovered, or -1. Contains, OnPress and
// DrawContent rely on that result; where two spots overlap, the first one in the list wins.
void Options_TrackDisplay::UpdateHover() const
{
    hovered = -1;
    if (!screens)
        return;
    int32_t cx = 0, cy = 0;
    screens->GetCursorPosition(&cx, &cy);
    for (int i = 0; i < hotSpots.GetCount(); ++i) {
        const TrackHotSpot* spot = hotSpots.GetAt(i);
        // The reach is a square around the spot, not a circle, and its border is outside: a
        // distance equal to kHotSpotReach on either axis misses.
        if (std::abs(cx - (left + spot->x)) < kHotSpotReach && std::abs(cy - (top + spot->y)) < kHotSpotReach) {
            hovered = i;
            return;
        }
    }
}

void Options_TrackDisplay::FollowTrackFile()
{
    const char* trackFile = gPlayerFile[pf::TrackFile].Get();
    // An empty shownTrack means that nothing is loaded, which must lead to SetTrack even if the
    // player file's track is empty as well and the texts would compare equal.
    if (!*shownTrack.CStr() || !GamepicturesSameText(shownTrack, trackFile))
        SetTrack(trackFile);
    // Nothing turns the statistics flag on yet; the branch stays for the page that will.
    if (CurrentGameState() == kStateRunning && gPlayerFile.GetGameMode() == kGameModeMultiplayer && trackStats) {
        SetVisible(true);
        gPlayerFile[pf::DisplayTrackStats].SetClamped(true);
    }
    // Done after the possible reload, because a new track replaces the list that hovered points
    // into.
    UpdateHover();
}

void Options_TrackDisplay::OnPageEnter() { FollowTrackFile(); }

int Options_TrackDisplay::UpdateImage()
{
    FollowTrackFile();
    return 0;
}

void Options_TrackDisplay::OnPageLeave() { DropImage(); }

GizmoFrame* Options_TrackDisplay::GetImageFrame() { return frame.surface ? &frame : nullptr; }

bool Options_TrackDisplay::Contains(int x, int y) const
{
    (void)x;
    (void)y;
    // The arguments are ignored in favour of the screens' cursor, so the map counts as hit just
    // over a hot spot and not over the rest of its rectangle.
    UpdateHover();
    return hovered >= 0;
}

int Options_TrackDisplay::OnPress()
{
    // Uses the spot found by the last UpdateHover and doesn't search again; -1 reports that there
    // was nothing to press.
    if (hovered < 0)
        return -1;
    // The sound manager finds the track's "Comments\cornerN.mp3" from the track file.
    Sound::PlayCornerComment(hovered + 1);
    return 0;
}

// Draws the map through the hue effect when the effect and a texture are there and the effect
// accepts the texture. Otherwise it falls back to the plain picture and puts the hot spots on top.
void Options_TrackDisplay::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    DXEffect* effect = TrackMapEffect();
    cubeTexture* texture = frame.surface && screens ? frame.surface->GetTexture(screens->GetSurfaces().GetClock())
                                                    : nullptr;
    if (effect && texture && effect->SetTexture("DiffuseMap", texture)) {
        effect->SetFloat("HueReplaceValue", MenuSkin::GetTrackImageHue());
        SetScreenToClipConstants();
        const uint32_t passes = effect->Apply(0);
        // The map is drawn once per pass between BeginPass and EndPass, and End closes what Apply
        // opened after the last of them.
        for (uint32_t pass = 0; pass < passes; ++pass) {
            effect->BeginPass(static_cast<int>(pass));
            DrawImage(frame.surface, 0, 0, MenuDraw::GetTarget(), left, top, frame.right - frame.left,
                      frame.bottom - frame.top);
            effect->EndPass();
        }
        effect->End();
        // The base class's DrawContent is skipped on this path, so the bounds it would have
        // reported are filled in here.
        boundTop = top;
        boundBottom = bottom;
        boundLeft = left;
        boundRight = right;
        return;
    }
    Options_Picture::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
    for (int i = 0; i < hotSpots.GetCount(); ++i) {
        // Attribute frame 2 is the look of the spot under the cursor and frame 1 that of the
        // others; a missing frame leaves the spot undrawn.
        GizmoFrame* spotFrame = GetAttributeFrame(i == hovered ? 2 : 1);
        if (!spotFrame || !spotFrame->surface)
            continue;
        const int w = spotFrame->right - spotFrame->left, h = spotFrame->bottom - spotFrame->top;
        const TrackHotSpot* spot = hotSpots.GetAt(i);
        // The coordinates name the middle of the spot: with left 100, a spot at x 40 and a frame
        // 16 wide, drawing starts at 132.
        DrawImage(spotFrame->surface, spotFrame->left, spotFrame->top, MenuDraw::GetTarget(),
                  left + spot->x - w / 2, top + spot->y - h / 2, w, h);
    }
}

// ---------------------------------------------------------------------------------------
// Relative images
// ---------------------------------------------------------------------------------------

void Options_PictureRelativeImageFile::SetCaption1(const char* text) { caption1.SetPlainText(text ? text : ""); }

// Gives the folder above the file's own folder, followed by that folder's name once more:
// "Data\Cars\Red\x.car" becomes "Data\Cars" and then "Data\Cars\Cars". The caption that
// DrawContent appends completes the file name.
void Options_PictureRelativeImageFile::TwoFoldersUp(const char* file, char* buffer, int size)
{
    // Set first so that the early returns below, for a path with fewer than two folders, leave an
    // empty text, for which DrawContent loads nothing.
    GamepicturesCopy(buffer, size, "");
    char folder[512];
    GamepicturesCopy(folder, sizeof folder, file);
    StripFileName(folder);
    size_t n = std::strlen(folder);
    if (n == 0)
        return;
    folder[n - 1] = '\0'; // the folder without its separator
    StripFileName(folder);
    n = std::strlen(folder);
    if (n == 0)
        return;
    folder[n - 1] = '\0'; // its parent without its separator
    std::snprintf(buffer, static_cast<size_t>(size), "%s\\%s", folder, GetFileNamePart(folder));
}

// Asks the derived class for a base path at each draw and reloads only when it differs from the
// last one. The file is the base without its extension plus caption 1: "Red\x.car" with the
// caption "Logo.tga" loads "Red\xLogo.tga".
void Options_PictureRelativeImageFile::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                   int32_t& boundRight)
{
    char base[kBaseSize] = {};
    GetBasePath(base, kBaseSize - 1);
    if (!GamepicturesSameText(lastBase, base)) {
        ReleaseImages();
        images.Clear();
        // Remembered before the extension is cut off. If the shortened text were kept, the
        // comparison above would differ at the next draw and the picture would be loaded again
        // each time.
        lastBase = base;
        frame.surface = nullptr;
        char* dot = std::strrchr(base, '.');
        if (dot)
            *dot = '\0';
        char path[kBaseSize + 256];
        std::snprintf(path, sizeof path, "%s%s", base, caption1.GetText());
        BeforeSurfaceLoad();
        MenuSurface* surface = screens && *base ? screens->LoadSurface(path, false, true, false) : nullptr;
        // Asks for the texture at once, so that this work falls between BeforeSurfaceLoad and
        // AfterSurfaceLoad together with the load itself.
        if (surface && screens)
            surface->GetTexture(screens->GetSurfaces().GetClock());
        AfterSurfaceLoad();
        // lastBase already holds the new path, so a missing picture isn't tried again until the
        // base path changes.
        if (!surface) {
            visualState = 0;
            return;
        }
        AddImage(surface, true);
        // The frame starts at the gizmo's corner but takes the picture's own size, unlike the
        // track map, which is fitted to its gizmo.
        frame.left = left;
        frame.right = left + surface->width;
        frame.top = top;
        frame.bottom = top + surface->height;
        frame.surface = surface;
        visualState = 1;
    } else {
        DetachImages();
    }
    if (!frame.surface)
        return;
    Options_Picture::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
}

void Options_PictureTeamParentDirectoryDependent::GetBasePath(char* buffer, int size)
{
    TwoFoldersUp(gPlayerFile[pf::VehicleFile].Get(), buffer, size);
}

void Options_PictureTrackDependent::GetBasePath(char* buffer, int size) { GamepicturesCopy(buffer, size, CurrentTrackFile()); }

void Options_PictureTrackParentDirectoryDependent::GetBasePath(char* buffer, int size)
{
    const char* track = CurrentTrackFile();
    if (!track) {
        GamepicturesCopy(buffer, size, "");
        return;
    }
    TwoFoldersUp(track, buffer, size);
}

void Options_PictureTeamThemedDisplay::GetBasePath(char* buffer, int size)
{
    if (gPlayerFile.GetGameMode() == kModeChampionship && Season::GetStatus() == Season::kStatusRunning) {
        // Without a player entry in the running season the choice falls through to the player
        // file's car.
        if (const SeasonEntry* entry = Season::GetPlayerEntry()) {
            GamepicturesCopy(buffer, size, entry->vehicleFile.c_str());
            return;
        }
    }
    GamepicturesCopy(buffer, size, gPlayerFile[pf::VehicleFile].Get());
}

void Options_TrackSelectIconDisplay::GetBasePath(char* buffer, int size)
{
    const bool hidden = gPlayerFile.GetGameMode() == kModeChampionship && Season::GetStatus() == Season::kStatusFinished;
    SetVisible(!hidden);
    const char* track = CurrentTrackFile();
    GamepicturesCopy(buffer, size, track ? track : "");
    // The scene path is kept without its extension already; a name with one loses it.
    if (char* dot = std::strrchr(buffer, '.'); dot && !std::strpbrk(dot, "\\/"))
        *dot = '\0';
}

// DrawContent cuts the name at its last dot and appends caption 1. The ".tga" added here is what
// gets cut, so a dot inside the filter's name survives.
void Options_FieldIcon::GetBasePath(char* buffer, int size)
{
    char text[512];
    std::snprintf(text, sizeof text, "%s%s.tga", gConfig.seasonDir.c_str(), GamepicturesSkipBlanks(gGameDatabase.GetValue("Game Filter")));
    // The colons are squeezed out in place; out can't overtake in, so no second buffer is needed.
    char* out = text;
    for (const char* in = text; *in; ++in)
        if (*in != ':')
            *out++ = *in;
    *out = '\0';
    GamepicturesCopy(buffer, size, text);
}

void Options_ChampIcon::GetBasePath(char* buffer, int size)
{
    if (size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s%s", gConfig.seasonDir.c_str(),
                      GamepicturesSkipBlanks(gPlayerFile[pf::GDB].Get()));
}

// ---------------------------------------------------------------------------------------
// Icons and backgrounds
// ---------------------------------------------------------------------------------------

namespace {
// Loads the surface (or the fallback) into the frame; null surface when neither loads.
void LoadInto(Options_Screens* screens, GizmoFrame& frame, const char* name, const char* fallback)
{
    // Cleared before anything is tried, so a failed load shows nothing rather than the previous
    // picture.
    frame.surface = nullptr;
    if (!screens)
        return;
    MenuSurface* surface = name && *name ? screens->LoadSurface(name, false, true, false) : nullptr;
    if (!surface && fallback)
        surface = screens->LoadSurface(fallback, false, true, false);
    if (surface)
        frame.SetSurface(surface);
}
} // namespace

// Replaces the first ".car", in upper or lower case, by "Icon.tga" and keeps what follows it:
// "Red\12.car" becomes "Red\12Icon.tga". A name without ".car" is copied unchanged.
void Options_DriverIconDisplay::IconName(const char* vehicleFile, char* buffer, int size)
{
    GamepicturesCopy(buffer, size, vehicleFile);
    for (char* at = buffer; *at; ++at)
        if (strncasecmp(at, ".car", 4) == 0) {
            char rest[512];
            // The tail is set aside first because the longer replacement is written over the place
            // where it stands.
            GamepicturesCopy(rest, sizeof rest, at + 4);
            *at = '\0';
            const int used = static_cast<int>(at - buffer);
            std::snprintf(at, static_cast<size_t>(size - used), "Icon.tga%s", rest);
            return;
        }
}

void Options_DriverIconDisplay::Init()
{
    char name[512];
    IconName(gPlayerFile[pf::VehicleFile].Get(), name, sizeof name);
    LoadInto(screens, frame, name, kFallback);
    // These three texts are the state the picture was made from; UpdateImage compares them with
    // the player file and calls Init when one has changed.
    gdb = gPlayerFile[pf::GDB].Get();
    vehicleFile = gPlayerFile[pf::VehicleFile].Get();
    driverName = gPlayerFile[pf::DriverName].Get();
}

int Options_DriverIconDisplay::UpdateImage()
{
    if (!GamepicturesSameText(gdb, gPlayerFile[pf::GDB].Get()) || !GamepicturesSameText(vehicleFile, gPlayerFile[pf::VehicleFile].Get()) ||
        !GamepicturesSameText(driverName, gPlayerFile[pf::DriverName].Get()))
        Init();
    return 0;
}

// Works out the name alone; GetImageFrame does the loading. With no current vehicle the name stays
// empty, which makes LoadInto take the fallback picture.
void Options_TeamIconDisplay::Init()
{
    driverName = gPlayerFile[pf::DriverName].Get();
    iconName = "";
    const VehicleInfo* vehicle = RaceSetup::GetCurrentVehicle();
    if (!vehicle)
        return;
    char name[512];
    GamepicturesCopy(name, sizeof name, vehicle->GetHDVehicleFile());
    StripFileName(name);
    // StripFileName leaves the folder with its separator, so the vehicle's icon text and the
    // ending can follow directly.
    std::string text = std::string(name) + vehicle->iconText + "Icon.tga";
    iconName = text.c_str();
}

GizmoFrame* Options_TeamIconDisplay::GetImageFrame()
{
    LoadInto(screens, frame, iconName.CStr(), Options_DriverIconDisplay::kFallback);
    return &frame;
}

int Options_TeamIconDisplay::UpdateImage()
{
    // Just the driver's name is watched here, so a change of car shows up once the driver's name
    // changes with it or Init runs again.
    if (!GamepicturesSameText(driverName, gPlayerFile[pf::DriverName].Get()))
        Init();
    return 0;
}

void Options_TeamThemeBGDisplay::Remember()
{
    gdb = gPlayerFile[pf::GDB].Get();
    vehicleFile = gPlayerFile[pf::VehicleFile].Get();
    driverName = gPlayerFile[pf::DriverName].Get();
}

// Loads nothing by itself; the frame stays without a surface, and GetImageFrame then hides the
// gizmo, unless a derived class fills the frame.
void Options_TeamThemeBGDisplay::Init() { Remember(); }

GizmoFrame* Options_TeamThemeBGDisplay::GetImageFrame()
{
    SetVisible(frame.surface != nullptr);
    return frame.surface ? &frame : nullptr;
}

int Options_TeamThemeBGDisplay::UpdateImage()
{
    if (!GamepicturesSameText(gdb, gPlayerFile[pf::GDB].Get()) || !GamepicturesSameText(vehicleFile, gPlayerFile[pf::VehicleFile].Get()) ||
        !GamepicturesSameText(driverName, gPlayerFile[pf::DriverName].Get()))
        Init();
    return 0;
}

void Options_TeamThemeMainPageBGDisplay::Init()
{
    // Comes before the vehicle lookup, so an unknown vehicle is noted too and UpdateImage doesn't
    // find a difference each time. The frame keeps its previous picture in that case.
    Remember();
    const VehicleInfo* vehicle = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get());
    if (!vehicle)
        return;
    char name[512];
    GamepicturesCopy(name, sizeof name, vehicle->GetHDVehicleFile());
    StripFileName(name);
    const std::string text = std::string(name) + vehicle->themeText + "MainBK.jpg";
    LoadInto(screens, frame, text.c_str(), kFallback);
}

const char* Options_GameIconDisplay::Current() { return gPlayerFile[pf::GDB].Get(); }

int Options_GameIconDisplay::UpdateImage()
{
    if (!GamepicturesSameText(gdb, Current()))
        Init();
    return 0;
}

void Options_PhasePicture::OnPageEnter()
{
    const bool shown = CurrentGameState() == wantedState;
    SetVisible(shown);
    SetDisabled(!shown);
}

// ---------------------------------------------------------------------------------------
// Gear chart
// ---------------------------------------------------------------------------------------

int32_t Options_PictureGarageGearRatios::RevRange(double rpm)
{
    // Finds the next multiple of 2000 strictly above rpm, so that the red line stays below the
    // chart's end: 9500 gives 10000, while exactly 10000 gives 12000.
    for (int i = 1; i <= 12; ++i)
        if (i * 2000 > rpm)
            return i * 2000;
    return 2000;
}

// Draws the saw-tooth of shifting up at the rev limit. First gear climbs from the origin to yRed;
// each later gear drops at the previous gear's top speed to its own line, then climbs to yRed. The
// result is the number of segments written, at most maxOut.
int Options_PictureGarageGearRatios::ChartSegments(int x0, int y0, int yRed, const int32_t* gearX, int gears,
                                                   Segment* out, int maxOut)
{
    int n = 0;
    auto add = [&](int a, int b, int c, int d) {
        if (n < maxOut)
            out[n] = {a, b, c, d};
        // Counts on even when out is full; the std::min at the end brings the count back to what
        // was stored.
        ++n;
    };
    if (gears <= 0)
        return 0;
    add(x0, y0, gearX[0], yRed);
    for (int j = 1; j < gears; ++j) {
        const int t = gearX[j - 1];
        const int xj = gearX[j];
        if (xj == x0) {
            // A gear without speed has no slope to follow: drawn through (10, 10).
            add(t, yRed, 10, 10);
            add(10, 10, xj, yRed);
        } else {
            // The height of gear j's line at the previous gear's x, measured back from its top
            // end. With x0 = y0 = 0, yRed = 100, t = 50 and xj = 100 it is 100 - 1 * 50 = 50, so
            // the revs fall by half.
            const int e = yRed - static_cast<int>(static_cast<double>(yRed - y0) / (xj - x0) * (xj - t));
            add(t, yRed, t, e);
            add(t, e, xj, yRed);
        }
    }
    return std::min(n, maxOut);
}

void Options_PictureGarageGearRatios::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                  int32_t& boundRight)
{
    Options_Picture::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
    int x0, y0, x1, y1;
    if (!PixelRect(*this, x0, y0, x1, y1, false))
        return;
    Garage& garage = Garage::Instance();
    const VehicleSetup& setup = garage.GetSetup();
    // gearX holds seven gears; a gearbox with more is cut off here, which also bounds the segment
    // array below.
    const int gears = std::min(GarageFigures::GetAvailableGearCount(setup), 7);
    const double rpm = setup.GetSettingValue(kSettingRevLimit) * kRadiansToRpm;
    const int32_t range = RevRange(rpm);
    if (screens)
        for (int i = 1; i <= 4; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "RPMText%i", i);
            // The labels mark the quarters of the range: for 10000 they read 2500, 5000, 7500 and
            // 10000. A page may leave some of them out.
            if (Options_BaseGizmo* text = screens->FindGizmo(label))
                text->SetCaption1Number(i * (range / 4));
        }
    // Interpolates from point 0 to point 1 in either direction: rpm 9500 of 10000 with y0 = 400
    // and y1 = 200 gives 210.
    const int yRed = static_cast<int>(rpm / range * (y1 - y0) + y0);
    // Metres per second to km/h when the player file's speed units are set, otherwise to miles per
    // hour.
    const double factor = gPlayerFile[pf::SpeedUnits].Get() ? 3.6 : 2.236936292054402;
    int32_t gearX[7] = {};
    for (int j = 0; j < gears; ++j) {
        const double speed = GarageFigures::GetGearSpeed(garage.GetParams(), setup, j) * factor;
        gearX[j] = static_cast<int32_t>((x1 - x0) * speed / 100.0 + x0);
    }
    // Seven gears need 1 + 2 * 6 = 13 segments; raising the gear limit above means enlarging this
    // array as well.
    Segment segments[13];
    const int count = ChartSegments(x0, y0, yRed, gearX, gears, segments, 13);
    for (int i = 0; i < count; ++i)
        MenuDraw::DrawLine(static_cast<float>(segments[i].x1), static_cast<float>(segments[i].y1),
                           static_cast<float>(segments[i].x2), static_cast<float>(segments[i].y2), kLineColour,
                           nullptr);
}

// ---------------------------------------------------------------------------------------
// Input bars
// ---------------------------------------------------------------------------------------

namespace {
// One reading of the controls, shared by the bars: steering, throttle, brake and clutch, in that
// order. frame is the menu clock it belongs to, and -1 marks it as out of date.
struct InputSamples {
    double frame = -1.0;
    float values[4] = {};
};
InputSamples& Samples()
{
    static InputSamples samples;
    return samples;
}
} // namespace

// A new bar discards the shared reading, so the next draw asks the hardware again.
Options_TestInput::Options_TestInput(int32_t controlKind) : kind(controlKind) { Samples().frame = -1.0; }

// Supplies a reading from outside. DrawContent uses it as long as the menu clock equals frame and
// replaces it with the hardware's values once the clock differs.
void Options_TestInput::SetSamples(float steering, float throttle, float brake, float clutch, int32_t frame)
{
    InputSamples& samples = Samples();
    samples.values[0] = steering;
    samples.values[1] = throttle;
    samples.values[2] = brake;
    samples.values[3] = clutch;
    samples.frame = frame;
}

// Fills from the middle towards the side steered to, for s from -1 to 1. With x0 = 100 and x1 =
// 201 the middle is 150: s = 1 fills 151 to 201, s = 0.5 fills 151 to 176, and s = -1 fills 101 to
// 150.
Options_TestInput::Fill Options_TestInput::SteeringFill(int x0, int x1, float s)
{
    const int c = (x0 + x1) / 2;
    Fill fill;
    if (s >= 0.0f) {
        fill.from = c + 1;
        fill.to = c + 1 + static_cast<int>(s * (x1 - c - 1) + 0.5f);
        fill.any = s > 0.0f;
    } else {
        // Both s and the bracket are negative, so the product is a positive width and the 0.5
        // rounds it to the nearest pixel.
        fill.from = c - static_cast<int>(s * (x0 - c + 1) + 0.5f);
        fill.to = c;
        fill.any = true;
    }
    return fill;
}

// Fills from the left edge inwards, for v from 0 to 1. With x0 = 100 and x1 = 201, v = 0.5 fills
// 101 to 150 and v = 1 fills 101 to 200; v = 0 ends at 100, before its start, and so draws
// nothing.
Options_TestInput::Fill Options_TestInput::PedalFill(int x0, int x1, float v)
{
    Fill fill;
    fill.from = x0 + 1;
    fill.to = x0 + static_cast<int>((x1 - x0 - 1) * v + 0.5f);
    fill.any = fill.to >= fill.from;
    return fill;
}

void Options_TestInput::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                    int32_t& boundRight)
{
    Options_Picture::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
    const uint32_t colour = static_cast<uint32_t>(Options_Screens::GetMenuColor("MENUNORMAL"));
    int x0, y0, x1, y1;
    if (!PixelRect(*this, x0, y0, x1, y1, true))
        return;
    InputSamples& samples = Samples();
    const double menuFrame = screens ? screens->GetSurfaces().GetClock() : 0.0;
    // The first bar drawn in a menu frame reads the controls and the others reuse its values, so
    // they show the same moment and the frame's time step goes into the reading once.
    if (samples.frame != menuFrame) {
        samples.frame = menuFrame;
        HWInput::UpdateControls();
        float handbrake = 0.0f;
        int32_t gear = 0;
        // Handbrake and gear are taken because the call delivers them; no bar shows them.
        HWInput::GetDriverControls(screens ? screens->GetFrameDelta() : 0.0f, &samples.values[0], &samples.values[1],
                                   &samples.values[2], &handbrake, &samples.values[3], &gear);
    }
    Fill fill;
    if (kind == kSteering) {
        const int c = (x0 + x1) / 2;
        MenuDraw::DrawLine(static_cast<float>(c), static_cast<float>(y0 + 1), static_cast<float>(c),
                           static_cast<float>(y1), colour, nullptr);
        fill = SteeringFill(x0, x1, samples.values[0]);
    } else {
        // Slot 0 is the steering, so the clamp keeps another kind within the three pedal values.
        fill = PedalFill(x0, x1, samples.values[std::clamp(kind, 1, 3)]);
    }
    if (!fill.any)
        return;
    // One horizontal line per pixel row, leaving out the top and bottom rows of the rectangle.
    for (int y = y0 + 1; y <= y1 - 1; ++y)
        MenuDraw::DrawLine(static_cast<float>(fill.from), static_cast<float>(y), static_cast<float>(fill.to),
                           static_cast<float>(y), colour, nullptr);
}

void Options_TestInput::OnPageEnter()
{
    // Puts the player's current axis and control settings in force and clears the old control
    // states before the bars take their first reading.
    HWInput::ApplyAxisSettings();
    HWInput::ApplyControlSet();
    HWInput::ResetControlStates();
}

void Options_TestInput::OnPageLeave()
{
    if (screens)
        screens->PrepareMenuInput();
}

// ---------------------------------------------------------------------------------------
// Live race view
// ---------------------------------------------------------------------------------------

namespace {
// Kept outside the gizmo because IsFullScreen and GetLastViewport are asked without one; with
// several displays, the last one to write wins.
struct LiveView {
    bool fullScreen = false;
    float viewport[4] = {};
};
LiveView& Live()
{
    static LiveView live;
    return live;
}
bool InList(const char* page, std::initializer_list<const char*> names)
{
    if (!page)
        return false;
    for (const char* name : names)
        if (strcasecmp(page, name) == 0)
            return true;
    return false;
}
} // namespace

Options_ReplayDisplay::Options_ReplayDisplay() = default;

// Covers the full-screen pages below as well as two that keep the picture in a window,
// "GRIDMONITOR_NOLIST" and "INGAME REPLAY PAGE". A new full-screen page with camera control has to
// go into both lists.
bool Options_ReplayDisplay::IsCameraPage(const char* page)
{
    return InList(page, {"GRIDMONITOR_FULLSCREEN", "GRIDMONITOR_NOLIST", "REPLAY STUDIO PAGE", "REPLAY STUDIO MAXIMIZED",
                         "INGAME REPLAY PAGE", "INGAME REPLAY MAXIMIZED"});
}

bool Options_ReplayDisplay::IsFullScreenPage(const char* page)
{
    return InList(page, {"GRIDMONITOR_FULLSCREEN", "INGAME REPLAY MAXIMIZED", "REPLAY STUDIO PAGE",
                         "REPLAY STUDIO MAXIMIZED"});
}

bool Options_ReplayDisplay::IsFullScreen() { return Live().fullScreen; }

// Reports the rectangle of the last Draw in back buffer pixels. It is all zeros before the first
// one and isn't cleared when the page is left.
void Options_ReplayDisplay::GetLastViewport(float* x, float* y, float* w, float* h)
{
    const LiveView& live = Live();
    *x = live.viewport[0];
    *y = live.viewport[1];
    *w = live.viewport[2];
    *h = live.viewport[3];
}

void Options_ReplayDisplay::OnPageEnter()
{
    const char* pageName = page ? page->GetName() : "";
    if (IsCameraPage(pageName))
        CamMan::SetAllowSwitching(true);
    if (IsFullScreenPage(pageName) && screens) {
        Live().fullScreen = true;
        const MenuSpace& space = screens->GetSpace();
        // Converts the screen back to menu units so that Draw's scaling covers it exactly. For a
        // width of 1920, a scale of 1.5 and an offset of 240 this gives a width of 1280 and a left
        // edge of -160, which Draw turns into 1920 and 0.
        SetSize(static_cast<int32_t>(space.screenWidth / space.scaleX),
                static_cast<int32_t>(space.screenHeight / space.scaleY));
        MoveTo(static_cast<int32_t>(-space.offsetX / space.scaleX), static_cast<int32_t>(-space.offsetY / space.scaleY));
    } else {
        Live().fullScreen = false;
    }
    // Caption 2, when it isn't empty, names the camera this page starts with, and the monitor
    // sounds are switched off along with it.
    if (*caption2.GetText()) {
        CamMan::SelectCameraByName(caption2.GetText(), true);
        Sound::monitorSounds = 0;
    }
    CamMan::RefreshCamera();
    words[0] = words[1] = words[2] = 0;
}

void Options_ReplayDisplay::OnPageLeave()
{
    // When the current page is itself a camera page, edit mode and camera switching are left
    // alone, so they carry over between such pages.
    if (screens && !IsCameraPage(screens->GetCurrentPageName())) {
        CamMan::SetEditMode(0);
        CamMan::SetAllowSwitching(false);
    }
    Live().fullScreen = false;
    if (screens)
        screens->PrepareMenuInput();
}

int Options_ReplayDisplay::Draw()
{
    cubeScene* scene = gVidMan.GetTrackScene();
    cubeView* view = scene ? scene->FindView("MAINVIEW") : nullptr;
    // Without a viewed car, a running race, the main view or the screens nothing is touched, so
    // the view keeps its settings.
    if (!gDynMan.GetViewedSlot() || CurrentGameState() != kStateRunning || !view || !screens)
        return 0;
    // The cockpit's displays follow the viewed car in the menus' picture of the race too.
    OnScreen::UpdateCockpitDisplays();
    const MenuSpace& space = screens->GetSpace();
    // The race shares this view, so its flags are saved here and put back after the frame has been
    // drawn.
    const uint32_t flags = view->flags;
    float horizontal = 0.0f, vertical = 0.0f;
    view->GetFieldOfView(&horizontal, &vertical);
    LiveView& live = Live();
    live.viewport[0] = left * space.scaleX + space.offsetX;
    live.viewport[1] = top * space.scaleY + space.offsetY;
    live.viewport[2] = (right - left) * space.scaleX;
    live.viewport[3] = (bottom - top) * space.scaleY;
    view->SetViewport(live.viewport[0], live.viewport[1], live.viewport[2], live.viewport[3], 0);
    // The vertical angle read before the viewport changed is set again, so the picture's height
    // shows the same angle whatever the shape of the gizmo. The horizontal one is read just
    // because the call returns both.
    view->SetVerticalFOV(vertical);
    if (gPlayerFile[pf::ReflectionEffects].Get())
        ReflectedViewsMgr::Update();
    // The effects, like the reflections above, are brought up to date before the frame that shows
    // them is rendered.
    SpecialFX::Update();
    Render::Frame();
    if (Radial* radial = Radial::GetInstance())
        radial->UpdateCells(false);
    // The race's own frames draw over the whole back buffer again.
    view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, kViewportFractions);
    // Flags and viewport are both back in place before Update runs, so the view is refreshed with
    // the race's own settings and not with the menu's.
    view->flags = flags;
    view->Update(kViewUpdateFlags);
    return 0;
}

} // namespace tarn
