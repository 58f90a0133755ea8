// The replay, time-trial, hill-climb and other buttons. The replay manager, the ghosts and
// the file lists keep the state; the buttons keep their kind, the toolbar its held flag and
// glow.
#include "App/Source/Menu/replaybuttons.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/replaylist.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kReplayUserPath = 1;
// Replay rows are listed without their extension, so it is added to build a path. Time-trial rows
// are used as they stand, and ".ta" is added only to newly built names.
constexpr const char* kReplayExtension = ".Vcr";
constexpr const char* kTimeTrialExtension = ".ta";
// Compared with GetGhostState to decide whether a ghost can be unloaded.
constexpr int32_t kGhostLoaded = 2;

// Null when the menus do not exist, or when the id is unknown or belongs to another type of gizmo,
// so callers must test the result.
Options_ScrollingSelect* List(int32_t id)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? dynamic_cast<Options_ScrollingSelect*>(screens->GetGizmoById(id)) : nullptr;
}

// The selected row's text of a list; "" without one.
std::string SelectedName(int32_t listId)
{
    const Options_ScrollingSelect* list = List(listId);
    // A negative index means that no row is selected.
    const char* text = list && list->GetSelectedIndex() >= 0 ? list->GetSelectedText() : nullptr;
    return text ? text : "";
}

bool ReplaybuttonsFileExists(const std::string& path)
{
    // With the error code passed in, a file system error counts as "not there" instead of
    // throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder gives the bare name, and must be tested first because back() on an empty
    // string is undefined. "Replays" and "a.Vcr" give "Replays/a.Vcr"; a folder that already ends
    // in a slash gets no second one.
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

std::string ReplayFolder() { return gConfig.GetUserPath(kReplayUserPath); }

void RescanReplayList()
{
    // Does nothing when the list is absent or is not a replay list.
    if (auto* list = dynamic_cast<Options_ReplayList*>(List(replayids::kReplayList)))
        list->Scan();
}

bool ReplaybuttonsIsRaceSession()
{
    const int32_t session = gGame.GetSessionType();
    return session == kSessionRace1 || session == kSessionRace2;
}

} // namespace

void TimeTrialFileList::Rescan() { ++rescans; }

// ---- Replay toolbar ----

int Options_ButtonReplayToolbar::OnPressHook()
{
    // The held flag lasts until the release or until the mouse leaves; OnUpdateHook acts on it in
    // between.
    held = 1;
    // Kinds 742 to 748 step the free camera while held, so view 3 is selected at the press, before
    // the first step.
    if (kind >= 742 && kind <= 748)
        CamMan::SelectView(3, true);
    return 0;
}

int Options_ButtonReplayToolbar::OnReleaseHook()
{
    // Cleared for every kind before the switch, since some cases return early.
    held = 0;
    switch (kind) {
    case 188:
        return 0;
    case 189:
    case 190:
        // Kind 189 passes true and 190 false, for the two directions. The trackside camera is
        // chosen after the vehicle has changed.
        CamMan::ViewAdjacentVehicle(kind == 189);
        CamMan::ChooseTracksideCamera();
        break;
    case 191:
        CamMan::SelectView(5, true);
        break;
    case 689:
        CamMan::SelectView(6, true);
        CamMan::ChooseTracksideCamera();
        break;
    case 193:
    case 195:
    case 198:
        // Kind 193 sends command 0, 195 sends 5 and 198 sends 1; all three then silence the
        // sounds.
        ReplayManager::SetCommand(kind == 193 ? 0 : kind == 195 ? 5 : 1);
        Sound::StopAll();
        break;
    case 194:
        // A toggle: command 2 if the replay is in mode 3, otherwise command 3. Kind 197 does the
        // same with 8 and 7.
        ReplayManager::SetCommand(ReplayManager::GetMode() == 3 ? 2 : 3);
        break;
    case 196:
        ReplayManager::SetCommand(6);
        break;
    case 197:
        ReplayManager::SetCommand(ReplayManager::GetMode() == 7 ? 8 : 7);
        break;
    case 199:
    case 200:
    case 201:
    case 202:
    case 203:
    case 204: {
        // Indexed by kind minus 199, so kind 202 sends command 14. The case labels above must stay
        // the unbroken run 199 to 204, or the index leaves the table.
        static const int32_t kCommands[] = {9, 10, 11, 14, 12, 13};
        ReplayManager::SetCommand(kCommands[kind - 199]);
        break;
    }
    case 1047:
        ReplayManager::SetOverlayOn(!ReplayManager::IsOverlayOn());
        return 0;
    default:
        break;
    }
    return -1;
}

int Options_ButtonReplayToolbar::OnMouseLeave()
{
    // Without this, a free-camera button would keep stepping after the pointer had left it with
    // the mouse button still down.
    held = 0;
    return Options_MultiLineButton::OnMouseLeave();
}

void Options_ButtonReplayToolbar::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // Restarts the fade-in of the corner colours each time the page is entered.
    glowTime = 0.0f;
}

int Options_ButtonReplayToolbar::OnUpdateHook()
{
    // The glow clock advances before the held test, so buttons that are not pressed fade in as
    // well.
    if (screens)
        glowTime += screens->GetFrameDelta();
    if (!held)
        return 0;
    const int32_t mode = ReplayManager::GetMode();
    switch (kind) {
    case 194:
        // Modes 2 and 3 are the two sides of this button's toggle, so either counts as active;
        // modes 7 and 8 do the same for kind 197.
        SetState(mode == 3 || mode == 2 ? 1 : 0);
        break;
    case 195:
        SetState(mode == 5 ? 1 : 0);
        break;
    case 196:
        SetState(mode == 6 ? 1 : 0);
        break;
    case 197:
        SetState(mode == 7 || mode == 8 ? 1 : 0);
        break;
    case 742:
        // One step is taken per update while the button is held, so the movement goes on until
        // release or mouse leave.
        CamMan::StepFreeCamera(CamMan::kFreeZoomIn);
        break;
    case 743:
        CamMan::StepFreeCamera(CamMan::kFreeZoomOut);
        break;
    case 744:
        CamMan::StepFreeCamera(CamMan::kFreePanLeft);
        break;
    case 745:
        CamMan::StepFreeCamera(CamMan::kFreePanRight);
        break;
    case 746:
        CamMan::StepFreeCamera(CamMan::kFreePanUp);
        break;
    case 747:
        CamMan::StepFreeCamera(CamMan::kFreePanDown);
        break;
    case 748:
        CamMan::StepFreeCamera(CamMan::kFreeReset);
        break;
    default:
        break;
    }
    return 0;
}

void Options_ButtonReplayToolbar::GetCornerColors(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3)
{
    // These are the full strengths, used once the fade-in is over.
    uint32_t a = 68, b = 170;
    if (glowTime < kGlowSeconds) {
        // Squaring the elapsed fraction makes the glow start slowly. At 0.44 of 0.88 seconds the
        // fraction is 0.5 and x is 0.25, which gives 17 and, cut down from 42.5, 42.
        const float x = (glowTime / kGlowSeconds) * (glowTime / kGlowSeconds);
        a = static_cast<uint32_t>(x * 68.0f);
        b = static_cast<uint32_t>(x * 170.0f);
    }
    // The strength goes into the top byte and the lower three stay white. Corners 0 and 3 get the
    // stronger value, 1 and 2 the weaker.
    c0 = c3 = (b << 24) | 0xFFFFFFu;
    c1 = c2 = (a << 24) | 0xFFFFFFu;
}

// ---- Instant replay ----

int Options_ButtonInstantReplaySave::OnUpdateHook()
{
    SetDisabled(ReplayButtonFlags::instantReplaySavable == 0);
    return 0;
}

int Options_ButtonInstantReplaySave::OnReleaseHook()
{
    // Clearing the flag makes the next update disable the button, until something sets the flag
    // again.
    ReplayButtonFlags::instantReplaySavable = 0;
    ReplayManager::SaveInstantReplay();
    return 0;
}

// ---- Replay files ----

std::string Options_ReplayFileButton::SelectedReplayPath()
{
    const std::string name = SelectedName(replayids::kReplayList);
    // Without a name the path stays empty; joining anyway would yield a file name made of the
    // extension alone.
    return name.empty() ? "" : JoinPath(ReplayFolder(), name + kReplayExtension);
}

int Options_ReplayFileButton::OnUpdateHook()
{
    SetDisabled(SelectedName(replayids::kReplayList).empty());
    return 0;
}

int Options_PlayReplayButton::OnReleaseHook()
{
    const std::string path = SelectedReplayPath();
    // The file may have gone since the list was filled; the button then does nothing.
    if (!ReplaybuttonsFileExists(path))
        return 0;
    const int check = ReplayManager::ValidateReplayFile(path.c_str());
    // Results 0 and 3 are accepted for playback; any other result leads to the popup below.
    if (check == 0 || check == 3) {
        // The source file, playback state and pending session load are all set before the loading
        // page is opened.
        ReplayManager::SetSourceFile(path.c_str());
        ReplayManager::SetState(ReplayManager::kStatePlayback);
        gGame.SetSessionLoadPending(true);
        gPlayerFile.SelectGameMode(kModeReplay);
        if (screens)
            screens->SetMenuResult(1);
        GoToPage("LOADING PAGE");
        return 0;
    }
    // Result 1 has its own message, while 2 and 4 share one.
    const char* id = check == 1 ? "Incompatible game versions." : (check == 2 || check == 4) ? "INCOMPATIBLE REPLAY MESSAGE" : "";
    ShowDynamicPopup(kIncompatiblePopup, Dictionary::Translate(id), 25, true);
    return 0;
}

int Options_DeleteReplayButton::OnReleaseHook()
{
    const std::string path = SelectedReplayPath();
    if (path.empty() || !ReplaybuttonsFileExists(path))
        return -1;
    DeleteFileForced(path.c_str());
    // The scan follows the deletion so that the list no longer offers the deleted file.
    RescanReplayList();
    return 0;
}

int RenameWithConfirm(const std::string& from, const std::string& to, uint8_t& confirmed, const char* confirmPage)
{
    // Case is ignored, so a change of letter case alone counts as the same name and nothing is
    // renamed. On a case-insensitive file system the target would otherwise be found to exist, and
    // the player would be asked about overwriting the very file being renamed.
    if (strcasecmp(from.c_str(), to.c_str()) == 0)
        return 0;
    // The first call with an existing target sets the flag and opens the confirm page; the second
    // finds it set and goes on. The flag is not cleared here: the button that starts a rename does
    // that.
    if (ReplaybuttonsFileExists(to) && !confirmed) {
        confirmed = 1;
        if (Options_Screens* screens = Options_Screens::Get())
            screens->GoToPage(confirmPage, true);
        return -1;
    }
    // The rename itself replaces an existing target, so a rename that fails leaves both
    // files as they were.
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return error ? 0 : 1;
}

int Options_ButtonReplayRename::OnUpdateHook()
{
    // The button that confirms the typed name also needs some text in the buffer; the other needs
    // only a selected row.
    SetDisabled(SelectedName(replayids::kReplayList).empty() || (kind == 0 && MenuTextBuffers::replayName[0] == '\0'));
    return 0;
}

int Options_ButtonReplayRename::OnReleaseHook()
{
    if (kind == 1) {
        // Starting a new rename drops a confirmation left from an earlier one, which would
        // otherwise let this one replace a file without asking.
        ReplayButtonFlags::replayRenameConfirmed = 0;
        return 0;
    }
    const std::string oldPath = Options_ReplayFileButton::SelectedReplayPath();
    if (oldPath.empty() || MenuTextBuffers::replayName[0] == '\0')
        return 0;
    // The name is changed in place, so this must come before the new path is built from the same
    // buffer.
    SanitizeFileName(MenuTextBuffers::replayName);
    const std::string newPath = JoinPath(ReplayFolder(), std::string(MenuTextBuffers::replayName) + kReplayExtension);
    const int renamed =
        RenameWithConfirm(oldPath, newPath, ReplayButtonFlags::replayRenameConfirmed, kOverwritePage);
    // A negative result means the confirm page was opened and no file has changed yet. Only a
    // completed rename calls for a rescan.
    if (renamed < 0)
        return -1;
    if (renamed > 0)
        RescanReplayList();
    return 0;
}

// ---- Time trial ----

int Options_ButtonTimeTrialActive::OnUpdateHook()
{
    const int mode = gPlayerFile.GetGameMode();
    SetVisible(mode == kModeTimeTrial || mode == kModeDriverDuel);
    return 0;
}

int Options_ButtonTimeTrialRestart::OnReleaseHook()
{
    // Ghost 0 is the player's own and ghost 1 the loaded one; both are restarted.
    GhostManager::RestartAttempt(0);
    GhostManager::RestartAttempt(1);
    return 0;
}

int Options_ButtonTimeTrialLoad::OnUpdateHook()
{
    SetDisabled(SelectedName(listId).empty());
    return 0;
}

int Options_ButtonTimeTrialLoad::OnReleaseHook()
{
    if (kind != 865 && kind != 866)
        return 0;
    const std::string name = SelectedName(listId);
    const std::string path = JoinPath(GhostManager::GetGhostFolder(), name);
    // The name is tested separately because an empty one would make the path the ghost folder
    // itself, which can exist.
    if (!name.empty() && ReplaybuttonsFileExists(path))
        GhostManager::LoadGhostFile(path.c_str());
    return 0;
}

int Options_ButtonTimeTrialUnload::OnUpdateHook()
{
    // The ghost must be both loaded and visible. Unloading hides it, which disables this button
    // again.
    SetDisabled(!(GhostManager::GetGhostState(ghost) == kGhostLoaded && GhostManager::IsGhostVisible(ghost)));
    return 0;
}

int Options_ButtonTimeTrialUnload::OnReleaseHook()
{
    GhostManager::RestartAttempt(ghost);
    GhostManager::SetGhostVisible(ghost, false);
    return 0;
}

std::string Options_ButtonTimeTrialSave::FileName(const char* profile, float bestLap)
{
    // The fractions are cut off, not rounded. 83.25 seconds gives 1 minute, 83 % 60 = 23 seconds
    // and 250 milliseconds, so the name ends in "1_23_250".
    const int minutes = static_cast<int>(bestLap / 60.0f);
    const int whole = static_cast<int>(bestLap);
    const int milliseconds = static_cast<int>((bestLap - static_cast<float>(whole)) * 1000.0f);
    char name[128];
    std::snprintf(name, sizeof name, "%s - %01d_%02d_%03d", profile ? profile : "", minutes, whole % 60,
                  milliseconds);
    return name;
}

std::string Options_ButtonTimeTrialSave::SavePath()
{
    const Slot* entry = gDynMan.GetListEntry(1);
    // Without an entry the lap time is 0, and the name ends in "0_00_000".
    const float best = entry ? entry->GetRaceStatus().bestLap : 0.0f;
    // The limit of 63 characters leaves room for the separator and the time in FileName's 128-byte
    // buffer, so a long profile name cannot push the time out.
    const std::string profile = gPlayerFile.GetProfileName().substr(0, 63);
    return JoinPath(GhostManager::GetGhostFolder(), FileName(profile.c_str(), best) + kTimeTrialExtension);
}

int Options_ButtonTimeTrialSave::OnUpdateHook()
{
    // The path is rebuilt on each update, so the button is enabled again once a new best lap leads
    // to a name not yet on disk.
    SetDisabled(!GhostManager::HasAttempt() || ReplaybuttonsFileExists(SavePath()));
    return 0;
}

int Options_ButtonTimeTrialSave::OnReleaseHook()
{
    const std::string path = SavePath();
    // Kind 868 asks before it replaces a file; kind 869 saves without asking.
    if (kind == 868 && ReplaybuttonsFileExists(path)) {
        GoToPage(kOverwritePage);
        return -1;
    }
    if (kind == 868 || kind == 869) {
        GhostManager::SaveAttempt(path.c_str());
        TimeTrialFileList::Rescan();
    }
    return 0;
}

int Options_ButtonTimeTrialRename::OnUpdateHook()
{
    SetDisabled(SelectedName(replayids::kTimeTrialList).empty());
    return 0;
}

int Options_ButtonTimeTrialRename::OnReleaseHook()
{
    if (kind == 870) {
        // As for replays, a new rename must not inherit an earlier confirmation.
        ReplayButtonFlags::timeTrialRenameConfirmed = 0;
        return 0;
    }
    const std::string name = SelectedName(replayids::kTimeTrialList);
    if (kind != 871 || name.empty() || MenuTextBuffers::timeTrialRename[0] == '\0')
        return 0;
    SanitizeFileName(MenuTextBuffers::timeTrialRename);
    const std::string folder = GhostManager::GetGhostFolder();
    // The selected row already carries its extension, while the typed name needs one added.
    const int renamed = RenameWithConfirm(JoinPath(folder, name),
                                          JoinPath(folder, std::string(MenuTextBuffers::timeTrialRename) + kTimeTrialExtension),
                                          ReplayButtonFlags::timeTrialRenameConfirmed,
                                          Options_ButtonTimeTrialSave::kOverwritePage);
    if (renamed < 0)
        return -1;
    if (renamed > 0)
        TimeTrialFileList::Rescan();
    return 0;
}

int Options_ButtonTimeTrialDelete::OnUpdateHook()
{
    SetDisabled(SelectedName(replayids::kTimeTrialList).empty());
    return 0;
}

int Options_ButtonTimeTrialDelete::OnReleaseHook()
{
    if (kind != 873)
        return 0;
    const std::string name = SelectedName(replayids::kTimeTrialList);
    const std::string path = JoinPath(GhostManager::GetGhostFolder(), name);
    // An empty name would turn the path into the folder itself, so it must be ruled out before the
    // deletion.
    if (name.empty() || !ReplaybuttonsFileExists(path))
        return 0;
    DeleteFileForced(path.c_str());
    TimeTrialFileList::Rescan();
    // The statistics list is emptied too, so that it does not go on showing rows after the
    // deletion.
    if (Options_ScrollingSelect* stats = List(replayids::kTimeTrialStats))
        stats->ClearRows();
    return 0;
}

// ---- Hill-climb start ----

int Options_ButtonHCTimingButton::OnUpdateHook()
{
    // The start text is optional on a page, so each use below tests it.
    Options_BaseGizmo* text = screens ? screens->FindGizmo(kStartText) : nullptr;
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!ReplaybuttonsIsRaceSession()) {
        SetVisible(true);
        SetDisabled(false);
        SetCaption1Text("GARAGE");
        if (text)
            text->SetVisible(false);
        return 0;
    }
    // A held slot comes before the network test, so the player can continue in a networked race as
    // well.
    if (player && HillClimbStart::IsSlotHeld(*player)) {
        SetVisible(true);
        SetDisabled(false);
        SetCaption1Text("CONTINUE");
        if (text)
            text->SetVisible(false);
        return 0;
    }
    // In a race without a held slot, a network player gets no button, only the start text; offline
    // the button remains as "GARAGE".
    const bool networked = NetComm::IsNetworked();
    SetVisible(!networked);
    SetDisabled(networked);
    if (!networked)
        SetCaption1Text("GARAGE");
    if (text) {
        text->SetVisible(true);
        // The waiting text needs a networked race with a countdown and a session clock below 120
        // seconds; from 120 on it reads "START IN".
        const bool waiting = networked && NetComm::HasHillClimbCountdown() && SessionClock::Seconds() < 120.0;
        text->SetCaption1Text(Dictionary::Translate(waiting ? "WAITING FOR PLAYERS" : "START IN"));
    }
    return -1;
}

int Options_ButtonHCTimingButton::OnReleaseHook()
{
    Slot* player = gDynMan.GetPlayerSlot();
    if (ReplaybuttonsIsRaceSession()) {
        // Mirrors the captions set by OnUpdateHook: a held slot continues by leaving the menu
        // loop, otherwise a reset is requested and the monitor page shown. Both ways set the HUD
        // mode to 0.
        if (player && HillClimbStart::IsSlotHeld(*player)) {
            Options::LeaveMenuLoop();
        } else {
            Options::RequestResetAndPostRace();
            Options::ShowMonitorPage();
        }
        OnScreen::SetHudMode(0);
        return -1;
    }
    if (player) {
        Vec3 position, angles;
        // Fills position and angles, which PlaceAt then uses to put the car on its garage spot.
        RaceServices::Steward::GetSlotGarageSpot(*player, position, angles);
        player->GetVehicle().PlaceAt(position, angles);
        player->GetVehicle().StopStarter();
    }
    // Shown even when there is no player slot to move.
    Options::ShowMonitorPage();
    return -1;
}

// ---- Pit menu, movies and links ----

void Options_PitMenuPresetsButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    int32_t state = 0;
    // Own player info is asked for only in a networked session. Just its success counts; the state
    // it fills in is not used.
    const bool noOwnInfo = NetComm::IsNetworked() && !NetComm::GetOwnPlayerInfo(&state);
    SetDisabled(noOwnInfo || HillClimbStart::IsEnabled());
}

int Options_FullScreenBink::OnPressHook()
{
    // Caption 3 names the movie to play.
    gVidMan.PlayMovie(caption3.GetText(), true);
    return 0;
}

int Options_LinkButton::OnReleaseHook()
{
    const char* target = caption3.GetText();
    // A refused target is only traced. The fallback text keeps a null pointer out of the %s
    // format.
    if (!OpenUrlIfUrl(target))
        TRACE(1, "The link \"%s\" is no web address and is not opened", target ? target : "");
    return 0;
}

void Options_OpenUserFolderButton::Init()
{
    Options_LinkButton::Init();
    // Runs after the base Init, so the configured folder replaces the captions set up to then.
    const std::string& folder = gConfig.GetUserDir();
    SetCaption2Text(folder.c_str());
    caption3.SetPlainText(folder.c_str());
}

int Options_OpenUserFolderButton::OnReleaseHook()
{
    // The configured folder, not the caption, which a menu file may have set.
    OpenFolder(gConfig.GetUserDir().c_str());
    return 0;
}

int Options_UrlButton::OnReleaseHook()
{
    // An empty address is passed over silently, without the trace that a refused one gets.
    if (url_.empty())
        return 0;
    if (!OpenUrlIfUrl(url_.c_str()))
        TRACE(1, "The address \"%s\" is no web address and is not opened", url_.c_str());
    return 0;
}

} // namespace tarn
