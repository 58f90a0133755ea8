// The profile, resume and multiplayer pages' read-only texts.
#include "App/Source/Menu/profiletexts.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/infolists.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/progress.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"
#include "Net/netcomm.h"

namespace tarn {

namespace profile_text {

// A null name counts as empty. A cut name is 36 characters plus three dots, so the result stays
// within 39 either way: a name of 40 characters loses its last four and gains the dots.
std::string ShortGameName(const char* name)
{
    const std::string whole = name ? name : "";
    if (whole.size() <= 39)
        return whole;
    return whole.substr(0, 36) + "...";
}

// The name is split at both kinds of slash and each piece is looked at alone, so "cars/../x.gdb"
// and "cars\..\x.gdb" are both refused, while a piece such as "..." or "a..b" passes.
bool IsSafeDatabaseName(const char* name)
{
    // A colon is refused at any place, which also catches a drive without a slash, such as
    // "C:x.gdb".
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return false;
    // No piece of the path may be "..".
    const char* piece = name;
    while (true) {
        // The length runs up to the next slash or the end of the string. A doubled slash gives a
        // piece of length 0, which passes.
        const size_t length = std::strcspn(piece, "/\\");
        if (length == 2 && piece[0] == '.' && piece[1] == '.')
            return false;
        // The character after the piece is either the end of the string or a slash; the step below
        // skips just that slash.
        if (!piece[length])
            return true;
        piece += length + 1;
    }
}

} // namespace profile_text

namespace {
const PlayerProgress& Progress() { return gPlayerFile.progress; }

void ShowNumber(Options_BaseGizmo& gizmo, int32_t n) { gizmo.SetCaption1Number(n); }

// "<a> of <b>" with the translated "of".
void ShowOf(Options_BaseGizmo& gizmo, int32_t a, int32_t b)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d %s %d", a, Dictionary::Translate("of"), b);
    gizmo.SetCaption1Text(text);
}

// The list is looked up anew on each call and not kept. Null means there are no screens, the gizmo
// type is unknown, or the gizmo has another class; the callers then leave their caption as it was.
Options_DrivingSchoolTheoryList* TheoryList()
{
    Options_Screens* screens = Options_Screens::Get();
    const int32_t index = FindGizmoType("APP_Unique_Selbox_DrivingSchoolTheoryList");
    return screens && index >= 0 ? dynamic_cast<Options_DrivingSchoolTheoryList*>(screens->GetGizmoById(index))
                                 : nullptr;
}

// A text of the saved game, or empty when there is none this version can continue.
bool HasSavedGame(Options_BaseGizmo& gizmo)
{
    // The caption is emptied here on failure, so the callers can simply return.
    if (StateMan::IsImageCurrent())
        return true;
    gizmo.SetCaption1Text("");
    return false;
}

// The saved track's file name without folder and extension.
std::string SavedTrackName()
{
    char file[StateMan::kTextSize] = {};
    std::snprintf(file, sizeof file, "%s", StateMan::GetSettingsSnapshot() + StateMan::kTrackFile);
    return FileStem(file);
}
} // namespace

// ---- Progress counts ----

void Options_TextValueGold::Update() { ShowNumber(*this, Progress().GetGoldCount()); }

void Options_TextValuePass::Update()
{
    // A gold counts as a pass too: 3 golds and 4 passes in 20 lessons show as "7 of 20".
    ShowOf(*this, Progress().GetGoldCount() + Progress().GetPassCount(), Progress().GetLessonCount());
}

void Options_TextValueChampGold::Update() { ShowNumber(*this, Progress().GetWinCount()); }

void Options_TextValueChampPass::Update()
{
    ShowOf(*this, Progress().GetPlacingCount(), Progress().GetCustomChampionshipCount());
}

void Options_TextValueChampPoints::Update()
{
    char text[16];
    // The credits are rounded to a whole number, so 1234.6 shows as "1235".
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(Progress().GetCredits()));
    SetCaption1Text(text);
}

void Options_TextValueTechniqueGold::Update()
{
    if (const Options_DrivingSchoolTheoryList* list = TheoryList())
        ShowNumber(*this, list->GetGoldCount());
}

void Options_TextValueTechniquePass::Update()
{
    const Options_DrivingSchoolTheoryList* list = TheoryList();
    if (!list)
        return;
    char text[64];
    // Golds are added to the passes here as well: 2 passes and 3 golds of 10 lesson files give "5
    // / 10".
    std::snprintf(text, sizeof text, "%d / %d", list->GetPassCount() + list->GetGoldCount(),
                  list->GetLessonFileCount());
    SetCaption1Text(text);
}

// ---- The saved game ----

void Options_TextValueStateGame::OnPageEnter()
{
    if (!HasSavedGame(*this))
        return;
    // The name comes from a file players pass around: it stays below the season folder.
    const char* database = StateMan::GetSavedGdbName();
    // Stays null when the name is refused, the file does not load or it holds no such value; the
    // caption then becomes empty.
    const char* name = nullptr;
    ConfigTree tree;
    if (profile_text::IsSafeDatabaseName(database) && tree.LoadFile((gConfig.seasonDir + database).c_str(), nullptr))
        name = tree.GetValue("Game Name");
    SetCaption1Text(profile_text::ShortGameName(name).c_str());
}

void Options_TextValueStateVehicle::OnPageEnter()
{
    if (!HasSavedGame(*this))
        return;
    // A saved vehicle that is no longer among the known ones gives a negative index, which must
    // not reach GetVehicleAt.
    const int index = RaceSetup::FindVehicleIndex(StateMan::GetSavedVehicleFile());
    const VehicleInfo* vehicle = index >= 0 ? RaceSetup::GetVehicleAt(index) : nullptr;
    if (!vehicle) {
        SetCaption1Text("");
        return;
    }
    char text[320];
    // The first two characters of the description stand as a short year: "67 Coupe" begins the
    // text with "67'".
    std::snprintf(text, sizeof text, "%.2s' %s %s", vehicle->description, vehicle->make, vehicle->model);
    SetCaption1Text(text);
}

void Options_TextValueStateTrack::OnPageEnter()
{
    if (!HasSavedGame(*this))
        return;
    // Tracks are compared by file stem without regard to case, so the folder and extension in the
    // saved path do not matter. The stem is also the text shown when no venue name is found.
    const std::string name = SavedTrackName();
    TrackFilterList tracks;
    tracks.Build();
    for (int i = 0; i < tracks.GetCount(); ++i) {
        const TrackFilterItem* item = tracks.GetItemAt(i);
        const TrackInfo* track = item ? RaceSetup::GetTrackAt(item->trackIndex) : nullptr;
        if (!track || strcasecmp(FileStem(track->scenePath).c_str(), name.c_str()) != 0)
            continue;
        char venue[256] = {};
        // A result of 0 is taken as success. Otherwise the loop ends at this first matching track
        // and the stem is shown.
        if (RaceSetup::GetSeasonRaceString(venue, sizeof venue, "VenueName", track->raceId) == 0) {
            SetCaption1Text(venue);
            return;
        }
        break;
    }
    SetCaption1Text(name.c_str());
}

void Options_TextValueStatePosition::OnPageEnter()
{
    if (HasSavedGame(*this))
        SetCaption1Text(StateMan::GetPositionText().c_str());
}

void Options_TextValueStateSession::OnPageEnter()
{
    if (HasSavedGame(*this))
        SetCaption1Text(GetSessionName(StateMan::GetSavedSessionType(), true, false));
}

void Options_TextValueStateTime::OnPageEnter()
{
    if (HasSavedGame(*this))
        SetCaption1Text(StateMan::GetTimeLeftText().c_str());
}

// ---- The network session ----

void Options_EnumProgress::Update()
{
    const char* status = NetComm::GetStatusText();
    // An empty or null status bypasses the dictionary and clears the line.
    SetCaption1Text(status && *status ? Dictionary::Translate(status) : "");
}

void Options_JoinProgress::Update()
{
    const char* status = NetComm::GetJoinStatusText();
    SetCaption1Text(status && *status ? Dictionary::Translate(status) : "");
}

void Options_JoinFailureMessage::OnPageEnter() { Update(); }

void Options_JoinFailureMessage::Update() { SetCaption1Text(Dictionary::Translate(JoinPages::GetJoinFailureText())); }

void Options_TextValueMPStatus::Update() { SetCaption1Text("Driver"); }

// The registration is withdrawn only while it still names this gizmo, so another line that
// registered later keeps its place.
Options_OnlineLobbyConnectionStatus::~Options_OnlineLobbyConnectionStatus()
{
    // The lobby must not write into a line that is gone.
    if (LobbyGlue::GetConnectionStatusGizmo() == this)
        LobbyGlue::SetConnectionStatusGizmo(nullptr);
}

// The last line whose page was entered receives the lobby's state, replacing the one registered
// before.
void Options_OnlineLobbyConnectionStatus::OnPageEnter() { LobbyGlue::SetConnectionStatusGizmo(this); }

} // namespace tarn
