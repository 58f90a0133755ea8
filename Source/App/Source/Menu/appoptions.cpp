/*
 * Builds the game's menus from their menu files, feeds them input and acts on the result of each
 * frame. RunMenu is the entry point: it registers the events, builds the screens if there are
 * none, lets them process the frame and returns a result code. While the files are read, a
 * short-lived second set of screens keeps a loading page on display. A result that starts a game
 * mode first has its cars and track checked against what is installed, and a quit result destroys
 * the screens and saves the player file. ProcessKeys turns keys, and in a session the controller,
 * into clicks on the current page.
 */
#include "App/Source/Menu/appoptions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Frame/addons.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Menu/championship.h"
#include "App/Source/Menu/classgrid.h"
#include "App/Source/Menu/listadvanced.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/pitpresets.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeEngine.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {
// The key codes the menus answer.
constexpr uint16_t kKeyEscape = 1;
constexpr uint16_t kKeyEnter = 28;
constexpr uint16_t kKeyUp = 200;
constexpr uint16_t kKeyDown = 208;

// A null array counts as no keys held, whatever the count says.
bool HasKey(const uint16_t* codes, int32_t count, uint16_t key)
{
    for (int32_t i = 0; codes && i < count; ++i) {
        if (codes[i] == key)
            return true;
    }
    return false;
}

bool ControlDown(int control) { return HWInput::GetControl(control).digitalValue != 0; }
} // namespace

// A higher rate shortens both numbers. Rate 0, like any rate outside 1 to 3, gets the slowest
// pair, 0.4 and 0.07.
KeyRepeatTiming GetKeyRepeatTiming(int32_t rate)
{
    switch (rate) {
    case 1:
        return {0.3f, 0.04f};
    case 2:
        return {0.2f, 0.02f};
    case 3:
        return {0.1f, 0.0f};
    default:
        return {0.4f, 0.07f};
    }
}

// Each enabled feature becomes a flag for the menu files, so ONLINECARSETUPS turns into
// FEATURE_ONLINECARSETUPS. Doing this in the constructor puts the flags in place before a file can
// be read, for the loading page as well as the real menus.
AppOptions::AppOptions()
{
    char flag[64];
    for (int i = 0; i < gGame.GetFeatureCount(); ++i) {
        const char* feature = Game::GetFeatureName(i);
        if (feature && gGame.IsFeatureEnabled(feature)) {
            std::snprintf(flag, sizeof flag, "FEATURE_%s", feature);
            AddFeatureFlag(flag);
        }
    }
}

// The unique gizmos belong to the pages they were added to.
AppOptions::~AppOptions() = default;

void AppOptions::ProcessKeys(const uint16_t* codes, int32_t count, uint8_t flags)
{
    // Only key events with flags of 0 move or click anything, but OnKeys below is called for all
    // of them. Escape has no controller counterpart here.
    if (flags == 0) {
        bool enter = HasKey(codes, count, kKeyEnter);
        bool up = HasKey(codes, count, kKeyUp);
        bool down = HasKey(codes, count, kKeyDown);
        const bool escape = HasKey(codes, count, kKeyEscape);
        // In a session the controller drives the menus shown over it.
        if (gGame.GetState() == kStateRunning) {
            enter = enter || ControlDown(pf::kCtlMenuSelect);
            up = up || ControlDown(pf::kCtlMenuUp);
            down = down || ControlDown(pf::kCtlMenuDown);
        }
        Options_Page* page = GetCurrentPage();
        if (page)
            page = page->Resolve();
        // One step per frame: Enter wins over the others, so Enter and Escape together
        // click only the Enter target.
        if (enter) {
            if (page)
                SimulateClick(page->enterTarget.c_str());
        } else if (up || down) {
            // The argument is true for down. When up and down are both held, up wins.
            if (page)
                page->MoveRollOver(!up);
        } else if (escape) {
            if (page)
                SimulateClick(page->escapeTarget.c_str());
        }
    }
    OnKeys(codes, count, flags);
}

void AppOptions::SetName(const char* name)
{
    std::snprintf(name_, sizeof name_, "%s", name ? name : "");
}

const char* AppOptions::GetName() { return name_; }
const char* AppOptions::GetMenuFileName() { return menuFileName_.c_str(); }
void AppOptions::SetMenuFileName(const char* fileName) { menuFileName_ = fileName ? fileName : ""; }

int AppOptions::ReadMenu(const char* fileName)
{
    // ReadMenuFile is given the screens but no file name, so the name has to be stored on them
    // first.
    SetMenuFileName(fileName);
    return GetReader().ReadMenuFile(this);
}

// Besides the gizmo itself, this clears each entry that has it as an ancestor, found by climbing
// the parents. It must run while those parents still exist, before any of them is deleted. A null
// gizmo clears the whole table.
void AppOptions::ForgetGizmo(const Options_BaseGizmo* gizmo)
{
    Options_Screens::ForgetGizmo(gizmo);
    // A gizmo takes its children with it.
    for (Options_BaseGizmo*& entry : uniqueGizmos_) {
        for (const Options_BaseGizmo* g = entry; g; g = g->GetParent()) {
            if (!gizmo || g == gizmo) {
                entry = nullptr;
                break;
            }
        }
    }
}

// The path is kept in a member so that the returned pointer outlives the call. It holds until the
// next call rebuilds the string.
const char* AppOptions::GetDictionaryPath()
{
    dictionaryPath_ = gConfig.optionsDir + "options.dic";
    return dictionaryPath_.c_str();
}

const char* AppOptions::GetSecondDictionaryPath()
{
    secondDictionaryPath_ = gConfig.optionsDir + "uiassets.ZRK";
    return secondDictionaryPath_.c_str();
}

// Both ends of the index range are included, and the first index maps to entry 0. The result is
// also null for an entry that ForgetGizmo has cleared, so callers must check it.
Options_BaseGizmo* AppOptions::GetGizmoById(int32_t id)
{
    if (id < kFirstUniqueIndex || id > kLastUniqueIndex)
        return nullptr;
    return uniqueGizmos_[id - kFirstUniqueIndex];
}

int32_t AppOptions::OnKeys(const uint16_t*, int32_t, uint8_t) { return 0; }

void AppOptions::PrepareMenuInput()
{
    const KeyRepeatTiming timing = GetKeyRepeatTiming(gPlayerFile[pf::KeyRepeatRate].Get());
    HWInput::SetKeyRepeat(timing.delay, timing.interval);
    HWInput::ResetKeyModes();
}

} // namespace tarn

namespace tarn {

namespace {
// The menu files of the game, read in this order.
const char* const kMenuFiles[] = {
    "UIData\\qrls_ui.mnu",           "UIData\\RaceWeekend.mnu",        "UIData\\Quickrace.mnu",
    "UIData\\Practice.mnu",          "UIData\\Championship.mnu",       "UIData\\TimeAttack.mnu",
    "UIData\\Multiplayer.mnu",       "UIData\\PerformanceMonitor.mnu", "UIData\\PitMenu.mnu",
    "UIData\\Settings.mnu",          "UIData\\PyloxUI.mnu",            "UIData\\OptionsControls.mnu",
    "UIData\\CustomChampionship.mnu", "UIData\\PyloxAdditionalEvents.mnu", "UIData\\Competition.mnu",
};

// The pre-menu: the loading page shown while the real menus are read.
void ShowPreMenu()
{
    AppOptions* preMenu = new AppOptions();
    if (const MenuSkinRecord* skin = gGame.GetMenuSkin(); skin && !skin->textureFolder.empty())
        preMenu->AddFeatureFlag("MENUSKIN");
    cubeEngine::AddSearchPath("UIData", 0);
    cubeEngine::AddSearchPath("UIData\\Menu\\Textures", 0);
    cubeEngine::AddSearchPath("UIData\\Menu\\Videos", 0);
    preMenu->AddFeatureFlag("NOT_DEMO");
    preMenu->AddFeatureFlag("ONLINE");
    preMenu->ReadMenu("UIData\\PreMenu.mnu");
    gGame.PlayIntroMovies();
    preMenu->GoToPage("LOAD MENU", false);
    // One frame is drawn and presented by hand, because no menu frame runs while BuildMenus reads
    // its files. The loading page stays on display for that time.
    gVidMan.BeginFrame();
    preMenu->Draw();
    gVidMan.EndFrame();
    gVidMan.Present(true);
    // The menu tune, on the stream the main menus play it on when a session is left: the
    // play-list of the music folder is the track's, started on the way into the car.
    Sound::PlayMenuMusic(1);
    preMenu->DestroyAll();
    delete preMenu;
}

// The real menus, published as the screens.
AppOptions* BuildMenus()
{
    AppOptions* screens = new AppOptions();
    // All flags are set before the first file is read, and a new one belongs here too, ahead of
    // the loop.
    screens->AddFeatureFlag("NOT_DEMO");
    screens->AddFeatureFlag("STEAM");
    screens->AddFeatureFlag("MP_ENABLED");
    if (const MenuSkinRecord* skin = gGame.GetMenuSkin(); skin && !skin->textureFolder.empty())
        screens->AddFeatureFlag("MENUSKIN");
    if (AddonTable::Instance().GetAvailableAddons().empty())
        screens->AddFeatureFlag("NOADDON");
    // A file that is missing is skipped; the next one is read.
    for (const char* file : kMenuFiles)
        screens->ReadMenu(file);
    if (gGame.IsFeatureEnabled(Game::kArcadeFeature))
        screens->ReadMenu("UIData\\Arcade.mnu");
    if (gGame.IsFeatureEnabled("ONLINECARSETUPS")) {
        screens->ReadMenu("UIData\\CarsetupOnline.mnu");
        screens->ReadMenu("UIData\\FileTransferPopups.mnu");
    }
    // This waits until the last optional file has been read, so that the gizmos of every file are
    // covered.
    screens->InitAllGizmos();
    Options::SyncTripleHeadSetting();
    HWInput::ShowCursor();
    TRACE(2, "The menus are built");
    return screens;
}

// An empty prefix never matches. Without that check, a track entry with an empty path would accept
// any stored track.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return length > 0 && strncasecmp(text, prefix, length) == 0;
}
} // namespace

// A frameCounter of 0 marks the first frame of a visit to the menus. Registration comes first
// because the EVENT lines of a menu file make instances of events that are already registered.
int AppOptions::RunMenu(int frameCounter, bool quitRequest)
{
    PerfMan::Instance()->RegisterEvents();
    RegisterDynamicPopupEvents();
    O_ListAdvanced::RegisterEvents();
    O_ChampionshipLoadList::RegisterEvents();
    Options_Scroll_CustomTrack::RegisterEvents();
    O_ClassGrid::RegisterEvents();
    CarFilterWidgets::Instance()->RegisterEvents();
    PitPresetEditor::RegisterEvents();
    Options_Screens* screens = Options_Screens::Get();
    bool visitStart = frameCounter == 0;
    if (!screens) {
        // A dedicated server needs no menus, so it leaves before a profile is chosen or any screen
        // is made.
        if (NetComm::RunDedicatedServer() || NetComm::GetMode() == kNetDedicatedHost)
            return -1;
        // The profile chosen at start-up stands; without one the last used is loaded,
        // or "Player1" made.
        if (gPlayerFile.GetProfileName().empty())
            gPlayerFile.ChooseProfile();
        ShowPreMenu();
        screens = BuildMenus();
        if (screens->GetMenuResult() == -1)
            return -1;
        // The screens were just built: the visit starts without its entry step.
        if (visitStart) {
            visitStart = false;
            PrepareFirstFrameInput(screens);
        }
    }
    // The 5 marks a result nobody has touched. If it is still there after the input step it
    // becomes 0, meaning stay in the menus, while a 1 or 2 set by a click survives to the switch
    // below.
    screens->SetMenuResult(5);
    if (visitStart) {
        HWInput::ShowCursor();
        if (gGame.GetState() == kStateRunning)
            Options::EnterSessionMenus();
        else
            Options::EnterMainMenus();
        PrepareFirstFrameInput(screens);
    }

    screens->ProcessFrameInput();
    if (screens->GetMenuResult() == 5)
        screens->SetMenuResult(0);
    Sound::UpdateMusic(0);
    // This comes after the input step, so a quit request overrides a race start chosen in the same
    // frame: 1 becomes -1.
    if (quitRequest)
        screens->SetMenuResult(-1);

    // The result is copied because Shutdown deletes the screens, which must not be read after the
    // switch.
    const int result = screens->GetMenuResult();
    switch (result) {
    case -1:
        Shutdown();
        break;
    case 1:
        // Cars and track are mended before the game mode is prepared, so that the preparation does
        // not start from content that is no longer installed.
        FixSlotVehicles();
        EnsureValidTrack();
        Options::PrepareGameMode();
        break;
    case 2:
        Options::EnterPreRace();
        PerfMan::Instance()->SetSuspended(false);
        break;
    default:
        break;
    }
    return result;
}

// During replay playback in a session the control states are reset and the menus' key repeat is
// not set up.
void AppOptions::PrepareFirstFrameInput(Options_Screens* screens)
{
    if (gGame.GetState() == kStateRunning && ReplayManager::IsPlaybackState())
        HWInput::ResetControlStates();
    else
        screens->PrepareMenuInput();
}

void AppOptions::Shutdown()
{
    if (Options_Screens* screens = Options_Screens::Get()) {
        screens->DestroyAll();
        delete screens;
    }
    // The player file is saved even when no screens exist.
    gPlayerFile.Save();
}

// The stored track is valid if it begins with the scene path of an installed track, ignoring case:
// a path of tracks/oval accepts a stored Tracks/Oval/day. With no match, or no tracks at all, the
// choice is handed to RaceSetup with a null track.
void AppOptions::EnsureValidTrack()
{
    const std::string track = gPlayerFile[pf::TrackFile].Get();
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        const TrackInfo* entry = RaceSetup::GetTrackAt(i);
        if (entry && StartsWithNoCase(track.c_str(), entry->scenePath))
            return;
    }
    RaceSetup::StoreTrackInPlayerFile(nullptr);
}

void AppOptions::FixSlotVehicles()
{
    // With no vehicles installed there is no index 0 to fall back on, so the slots stay as they
    // are.
    if (RaceSetup::GetVehicleCount() <= 0)
        return;
    for (int id = 0; id < DynMan::kDriverSlots; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        const char* file = slot.GetVehicleFile();
        // An empty slot holds no car to mend.
        if (!file[0])
            continue;
        // A car that is no longer in the vehicle list is replaced by the first one in it.
        if (RaceSetup::FindVehicleIndex(file) < 0)
            slot.SetVehicleByIndex(0);
    }
}

} // namespace tarn
