// The track choice of the quick race and the multiplayer pages.
#include "App/Source/Menu/trackselect.h"

#include <cstdio>
#include <cstring>

#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"

namespace tarn {

namespace {
// Icon paths are built in a buffer of this size.
constexpr size_t kIconPathSize = 260;
} // namespace

// Keeps the folder with its separator and puts the first four characters of the file name before
// "ICON.bmp": "TRACKS\OVAL\OVAL1.TRK" gives "TRACKS\OVAL\OVALICON.bmp". A null or empty path gives
// the default icon.
std::string Options_TrackSelectSpinBox::IconNameOf(const char* trackFile)
{
    if (!trackFile || !trackFile[0])
        return kDefaultIcon;
    const char* slash = std::strrchr(trackFile, '\\');
    const char* other = std::strrchr(trackFile, '/');
    // Both separators may occur in one path; the later one ends the folder.
    if (!slash || (other && other > slash))
        slash = other;
    const char* name = slash ? slash + 1 : trackFile;
    const int folderLength = static_cast<int>(name - trackFile);
    char path[kIconPathSize];
    const int length = std::snprintf(path, sizeof path, "%.*s%4.4sICON.bmp", folderLength, trackFile, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return kDefaultIcon;
    return path;
}

void Options_TrackSelectSpinBox::Init()
{
    ClearIcons();
    iconNames.clear();
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        std::string icon = IconNameOf(RaceSetup::GetTrackPath(i).c_str());
        MenuSurface* surface = screens ? screens->LoadSurface(icon.c_str(), false, true, true) : nullptr;
        if (!surface) {
            icon = kDefaultIcon;
            surface = screens ? screens->LoadSurface(icon.c_str(), false, true, true) : nullptr;
        }
        // Added even when the default icon fails to load too, so that icon index and track index
        // stay equal.
        iconNames.push_back(icon);
        AddIcon(surface);
    }
}

int Options_TrackSelectSpinBox::OnUpdateHook()
{
    RaceSetup::SelectTrackByRaceId(gPlayerFile[pf::TrackDescription].Get());
    const int index = RaceSetup::GetCurrentTrackIndex();
    // The player file decides which track is shown. A negative index leaves the present icon and
    // track file standing.
    if (index >= 0 && index != GetCurrent()) {
        SetCurrent(index);
        trackFile = RaceSetup::GetTrackPath(index);
        timeShown = 0.0f;
    }
    timeShown += screens ? screens->GetFrameDelta() : 0.0f;
    return 0;
}

void Options_TrackSelectSpinBox::OnIconSelected(int, int index)
{
    RaceSetup::SetCurrentTrackIndex(index);
    // Without this store the next OnUpdateHook would select the player file's old track again.
    RaceSetup::StoreTrackInPlayerFile(&gPlayerFile);
    timeShown = 0.0f;
}

} // namespace tarn
