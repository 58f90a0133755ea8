/*
 * Drives the program from start to end by calling the other subsystems in a fixed order. Enter
 * loads content and opens the subsystems, Setup readies them for the menus, LoadSession runs Init
 * to load a session, Restart puts the loaded session at its beginning, Post takes it down and Exit
 * closes the program. These steps record their stage in the state value, which GetState and
 * SetState guard with a mutex when there is one. Start-up and loading steps report failure with a
 * nonzero result, and the steps after the failed one are not run. Small lookups for session names,
 * features, difficulty names and damage and fuel factors sit beside this and answer bad input with
 * a fixed fallback.
 */
#include "App/Source/Frame/game.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/resource.h>

#include "App/Radial/Radial.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/addons.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Frame/plugins.h"
#include "App/Source/Frame/tweak.h"
#include "App/Source/Hud/indicators.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Race/tracksectors.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/Presentation/raceexport.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/searchgrid.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Net/DedicatedServer.h"
#include "Net/NetAdminServer.h"
#include "Net/netcomm.h"
#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/online.h"
#include "Platform/System/StopSignal.h"

#ifndef VORANTE_VERSION
#define VORANTE_VERSION "0.1.0.0"
#endif

namespace tarn {

Game gGame;

namespace {

// The position of a name here is its index in features_, so the order and the number of entries
// must match kFeatureCount. A missing entry would be a null pointer, which the name searches below
// hand to strcasecmp.
const char* const kFeatureNames[Game::kFeatureCount] = {
    "CARSPINNER",       "CLASSBROWSER",    "PROFILENATIONALITY", "RCADE",          "PRESETRULES",
    "FORCEDPITSTOP",    "SUPERPOLE",       "INSTANTREPLAYSAVE",  "TRACKMAP",       "RACELINE",
    "DUALGHOSTS",       "ENHANCEDREPLAY",  "ONLINECARSETUPS",    "FOURCROWDNOISES",
};

// One session type with its three texts: display is the long untranslated name, identifier the
// short one and also the dictionary key of the short translated name, translatedId the key of the
// long translated name.
struct SessionNameRow {
    int32_t type;
    const char* display;
    const char* identifier;
    const char* translatedId;
};

const SessionNameRow kSessionNames[] = {
    {kSessionLoading, "Loading", "Loading", "LOADING"},
    {kSessionOpenPractice, "Open Practice", "TestDay", "OPEN PRACTICE"},
    {kSessionPractice1, "Practice 1", "Practice1", "PRACTICE 1"},
    {kSessionPractice2, "Practice 2", "Practice2", "PRACTICE 2"},
    {kSessionQualify, "Qualify", "Qualify", "QUALIFYING"},
    {kSessionQualify2, "Qualify 2", "Qualify2", "QUALIFYING 2"},
    {kSessionWarmup, "Warmup", "Warmup", "WARMUP"},
    {kSessionRace1, "Race 1", "Race1", "RACE 1"},
    {kSessionRace2, "Race 2", "Race2", "RACE 2"},
    {kSessionEventResults, "Event Results", "EventResults", "EVENT RESULTS"},
};

bool LoadDatabase(const std::string& file)
{
    return gGameDatabase.LoadFile(file.c_str(), nullptr);
}

} // namespace

// Finds the row of the type and picks the text by the two flags; untranslated is tested first. For
// kSessionRace1 the untranslated names are "Race 1" (long) and "Race1" (short), while the
// translated ones are looked up under "RACE 1" and "Race1".
const char* GetSessionName(int32_t sessionType, bool longName, bool untranslated)
{
    for (const SessionNameRow& row : kSessionNames) {
        if (row.type != sessionType)
            continue;
        if (untranslated)
            return longName ? row.display : row.identifier;
        if (longName)
            return Dictionary::Translate(row.translatedId);
        // The dictionary key for the short event results name is "EventResult", without the final
        // s of the identifier, so this one type cannot use its row.
        return Dictionary::Translate(sessionType == kSessionEventResults ? "EventResult" : row.identifier);
    }
    // A type without a row gets this text as it is, whatever the flags ask for.
    return "Unknown";
}

Game::Game()
{
    Reset();
}

// Puts the members back to their start values; the constructor uses it too. It destroys the mutex,
// so no other thread may be inside GetState or SetState meanwhile, and both work without a lock
// afterwards until a mutex exists again.
void Game::Reset()
{
    mutex_.reset();
    state_ = kStateProgramStart;
    // The value for a game that is not a network client; Init lowers it to 2 for a networked
    // player who is not the host, and Post puts 3 back.
    authorityBits_ = 3;
    sessionType_ = kSessionPractice1;
    previousSessionType_ = -1;
    sessionCounter_ = 0;
    flowValue_ = 0;
    sessionLoadPending_ = false;
    sessionRestarted_ = false;
    eventRestart_ = false;
    racePhase_ = kPhaseBefore;
    engineRestartState_ = 0;
    modeSixFlag_ = false;
    lessonState_ = 0;
    lessonCountdown_ = 0.0f;
    startMode_ = kFormationStandingStart;
    paused_ = false;
    resultsOnly_ = false;
    version_ = "Undefined";
    difficultyNames_[0].Assign("NOVICE");
    difficultyNames_[1].Assign("SEMI-PRO");
    difficultyNames_[2].Assign("PRO");
    difficultyNames_[3].Assign("CUSTOM");
    menuSkin_ = MenuSkinRecord{};
    hasMenuSkin_ = false;
    std::fill(std::begin(features_), std::end(features_), uint8_t{1});
    std::fill(std::begin(damageFactors_), std::end(damageFactors_), 1.0f);
    std::fill(std::begin(fuelFactors_), std::end(fuelFactors_), 1.0f);
    // The engine's font must be given back before the pointer is cleared, or nothing could release
    // it any more.
    if (frameRateFont_)
        cubeEngine::ReleaseFont(static_cast<cubeFont*>(frameRateFont_));
    frameRateFont_ = nullptr;
}

// Clears only the values tied to the progress of one session; the session type, the session
// counter and the pause state stay as they are.
void Game::ResetSessionValues()
{
    racePhase_ = kPhaseBefore;
    sessionRestarted_ = false;
    engineRestartState_ = 0;
}

// An index out of range reads as 1.0, the same value Reset gives every factor, so a caller needs
// no check of its own.
float Game::GetDamageFactor(int index) const
{
    return index >= 0 && index < kDamageFactorCount ? damageFactors_[index] : 1.0f;
}

// A write outside the range is dropped without a report; the value itself is stored unchecked.
void Game::SetDamageFactor(int index, float value)
{
    if (index >= 0 && index < kDamageFactorCount)
        damageFactors_[index] = value;
}

float Game::GetFuelFactor(int index) const
{
    return index >= 0 && index < kFuelFactorCount ? fuelFactors_[index] : 1.0f;
}

void Game::SetFuelFactor(int index, float value)
{
    if (index >= 0 && index < kFuelFactorCount)
        fuelFactors_[index] = value;
}

// Locks only when a mutex exists. The pointer itself is read outside the lock, so it may be
// created or dropped only while no other thread calls here.
int32_t Game::GetState() const
{
    if (mutex_) {
        std::lock_guard<std::mutex> lock(*mutex_);
        return state_;
    }
    return state_;
}

void Game::SetState(int32_t state)
{
    if (mutex_) {
        std::lock_guard<std::mutex> lock(*mutex_);
        state_ = state;
        return;
    }
    state_ = state;
}

// Null outside the table, so a caller can count upwards from 0 until null to list the features.
const char* Game::GetFeatureName(int index)
{
    return index >= 0 && index < kFeatureCount ? kFeatureNames[index] : nullptr;
}

// Compares without case. A null or unknown name counts as switched off, so a misspelt name in a
// caller disables its feature silently.
bool Game::IsFeatureEnabled(const char* name) const
{
    if (!name)
        return false;
    for (int i = 0; i < kFeatureCount; ++i)
        if (strcasecmp(name, kFeatureNames[i]) == 0)
            return features_[i] != 0;
    return false;
}

bool Game::EnableFeature(const char* name) { return SetFeatureEnabled(name, true); }

// The result tells whether the name is known, not the new setting: switching a known feature off
// returns true as well.
bool Game::SetFeatureEnabled(const char* name, bool on)
{
    if (!name)
        return false;
    for (int i = 0; i < kFeatureCount; ++i) {
        if (strcasecmp(name, kFeatureNames[i]) == 0) {
            features_[i] = on ? 1 : 0;
            return true;
        }
    }
    return false;
}

// Mode 10 counts by itself; mode 5 counts only while the network's arcade flag is set.
bool Game::IsMode10OrNetFlagged() const
{
    const int32_t mode = gPlayerFile.GetGameMode();
    return mode == 10 || (mode == 5 && NetComm::GetArcadeFlag());
}

// A server node has no display of its own: whoever watches its race does so on their
// own machine.
bool Game::ShowsNothing() const { return resultsOnly_ || NetComm::IsServerNode(); }

void Game::SetPaused(bool paused)
{
    // The clock is settled while it still reads as running or as paused.
    if (paused != paused_)
        gVidMan.SettleClock();
    // Both are told on every call, even when the value stays the same; only the clock is limited
    // to a real change.
    VehGraphics::SetPaused(paused);
    SpecialFX::SetPaused(paused);
    paused_ = paused;
}

void Game::ReadProgramVersion()
{
    // The version is stamped into the program when it is built.
    version_ = VORANTE_VERSION;
}

// Valid for 0 to 3, null otherwise. The pointer belongs to this object's own name, so the caller
// must not free it.
const char* Game::GetDifficultyName(int index) const
{
    return index >= 0 && index < 4 ? difficultyNames_[index].CStr() : nullptr;
}

// The command line's skin name goes before the file's. An empty name or "vorante" means no skin
// and skips reading the skin folder; a name that matches no skin there leaves the current state
// unchanged.
void Game::SelectMenuSkin()
{
    const std::string& name =
        !gConfig.menuSkinFromCommandLine.empty() ? gConfig.menuSkinFromCommandLine : gConfig.menuSkinFromFile;
    if (name.empty() || strcasecmp(name.c_str(), "vorante") == 0)
        return;
    for (const MenuSkinRecord& skin : MenuSkin::ReadAll(gConfig.optionsDir + "MenuSkins")) {
        if (strcasecmp(skin.name.c_str(), name.c_str()) == 0) {
            SetMenuSkin(skin);
            return;
        }
    }
}

void Game::SetMenuSkin(const MenuSkinRecord& skin)
{
    menuSkin_ = skin;
    hasMenuSkin_ = true;
    // Hands over the member and not the argument, which in SelectMenuSkin is an element of a
    // temporary list that is gone after the loop.
    MenuSkin::MakeCurrent(menuSkin_);
}

void Game::PlayIntroMovies()
{
    gVidMan.PlayMovie("UIData\\Movies\\Vexira.bik", true);
    gVidMan.PlayMovie("UIData\\Movies\\partner.bik", true);
    gVidMan.PlayMovie("UIData\\Movies\\Halvik.bik", true);
    // A menu skin replaces only this last movie, and only when it names a file that exists;
    // otherwise the standard intro plays.
    if (hasMenuSkin_ && !menuSkin_.intro.empty() && VfsFileExists(menuSkin_.intro.c_str()))
        gVidMan.PlayMovie(menuSkin_.intro.c_str(), true);
    else
        gVidMan.PlayMovie("UiData\\Movies\\Zentra_Intro.bik", true);
}

// Registered with the engine in Enter. Only notices of kind -3 that carry a text reach the player;
// the rest are dropped here.
void Game::OnEngineNotice(int kind, const char* text)
{
    if (kind == -3 && text)
        MessageCenter::PostUnique(Dictionary::Translate(text), 3, kMessageColour, 5.0f);
}

// Keeps the window alive while Init loads: each call draws one complete frame of the menu screens,
// if they exist, and then handles waiting system messages. The progress values passed in are not
// used. It must run on a thread that may draw.
int Game::LoadingProgressCallback(float, int)
{
    if (Options_Screens* screens = Options_Screens::Get()) {
        gVidMan.BeginFrame();
        screens->UpdateGizmos();
        screens->Draw();
        gVidMan.EndFrame();
        gVidMan.Present(0);
    }
    gOSMan.PumpMessages();
    return 0;
}

// Serves all six console commands registered in Enter and tells them apart by name, compared with
// case. Without a current camera none of them does anything, the "cameras" list included.
void Game::HandleConsoleCommand(NetAdminCommand& entry)
{
    const char* command = entry.name.c_str();
    const char* argument = entry.argument.c_str();
    kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();
    if (!camera)
        return;
    if (std::strcmp(command, "staticcameras") == 0) {
        CamMan::SelectStatic();
    } else if (std::strcmp(command, "trackingcameras") == 0) {
        CamMan::SelectTrackside();
    } else if (std::strcmp(command, "normalmode") == 0) {
        CamMan::SetEditMode(0);
    } else if (std::strcmp(command, "setcamera") == 0) {
        if (argument && *argument)
            CamMan::SelectCameraByName(argument, true);
    } else if (std::strcmp(command, "zoom") == 0) {
        float fovX = 0.0f, fovY = 0.0f;
        // Both numbers are needed: "60:45" sets 60 and 45, "200:0" is clamped to 179 and 1, and
        // "60" alone changes nothing.
        if (argument && std::sscanf(argument, "%f:%f", &fovX, &fovY) == 2) {
            camera->fov[0] = std::clamp(fovX, 1.0f, 179.0f);
            camera->fov[1] = std::clamp(fovY, 1.0f, 179.0f);
        }
    } else if (std::strcmp(command, "cameras") == 0) {
        // Each name goes out as a broadcast of its own, with a blank behind it to separate it from
        // the next.
        std::vector<std::string> names;
        CamMan::GetCameraNames(names);
        for (const std::string& name : names)
            NetAdminServer::Instance().Broadcast((name + " ").c_str());
    }
}

// Loads the content lists that the rest of Enter builds on. Without at least one track and one
// vehicle the game cannot go on, so either empty list returns 1, which makes Enter fail too.
int Game::Startup()
{
    gRandomSource.Init();
    TireManager::Load();
    RaceSetup::LoadTrackList();
    if (RaceSetup::GetTrackCount() == 0) {
        TRACE(1, "No scene files found");
        return 1;
    }
    RaceSetup::LoadVehicleList();
    if (RaceSetup::GetVehicleCount() == 0) {
        TRACE(1, "No vehicle files found");
        return 1;
    }
    gPlayerFile.progress.ScanChampionshipRequirements();
    gPlayerFile.progress.CountLessons();
    CustomSkinManager::LoadModels();
    CustomSkinManager::LoadTeams();
    CustomSkinManager::WriteTemplate();
    CustomSkinManager::InstallReadme();
    return 0;
}

// Opens the subsystems once per program run. The order matters: the system layer comes before the
// content lists, these before the video, and the player's profile before the databases, because
// the profile names the database to load. A required step that fails returns 1 at once.
int Game::Enter()
{
    SetState(kStateProgramStart);
    TRACE(2, "Entered Game::Enter()");

    SelectMenuSkin();
    if (gOSMan.Enter() != 0)
        return 1;
    TweakRegistry::Instance().Init();
    Radial::GetInstance()->Init(148);
    PluginManager::LoadPlugins();
    if (Startup() != 0)
        return 1;
    if (gVidMan.Enter() != 0)
        return 1;

    // With the default folders this is "UserData/ScreenShots/" below the user folder. It is
    // created before the engine is told of it.
    const std::string screenshots = gConfig.GetUserPath(0) + "ScreenShots/";
    CreateDirectoryPath(screenshots);
    cubeEngine::SetCaptureFolder(screenshots.c_str());
    cubeEngine::SetErrorCallback(&Game::OnEngineNotice, -128);

    SpecialFX::Enter();
    gDynMan.Enter();
    TRACE(2, "ControlSetManager::Instance()->LoadAllFiles(true)");
    ControlSetManager::Instance().LoadAllFiles(true);
    gPlayerFile.Enter();
    if (gPlayerFile[pf::HighProcessPriority].Get())
        setpriority(PRIO_PROCESS, 0, -10); // refused without the right; the game runs on

    // The game databases: the global one, then the player's; when the player's cannot
    // be loaded, the default and then the first database found stand in, and the
    // official, championship and add-on databases are left out.
    LoadDatabase(gConfig.seasonDir + "Global.gdb");
    if (LoadDatabase(gConfig.seasonDir + gPlayerFile[pf::GDB].Get())) {
        LoadDatabase("GameData\\SIM_OFFICIAL_PYLOX.gdb");
        LoadDatabase("GameData/Championships/Official/CUSTOM_CHAMPIONSHIP_OFFICIAL.gdb");
        for (const AddonInfo* addon : AddonTable::Instance().GetAvailableAddons())
            if (!addon->CustomGdb.empty())
                LoadDatabase(addon->CustomGdb);
    } else {
        gPlayerFile[pf::GDB].Set("DOZ_EDODIDIZ.odi");
        if (!LoadDatabase(gConfig.seasonDir + gPlayerFile[pf::GDB].Get())) {
            const std::vector<std::string> found = FindContentFiles(gConfig.seasonDir, ".gdb", false);
            if (!found.empty()) {
                const std::string& path = found.front();
                // The setting holds a name without its folder, since seasonDir is put before it
                // when it is loaded. For a path without any slash, find_last_of gives npos, and
                // npos + 1 wraps to 0, so the whole text is kept.
                gPlayerFile[pf::GDB].Set(path.substr(path.find_last_of('/') + 1).c_str());
                LoadDatabase(path);
            }
        }
    }
    // The driver files go into the same database object as the files above, whichever of the two
    // branches was taken.
    for (const std::string& talent : FindContentFiles("GameData\\Talent\\", ".rcd", true))
        LoadDatabase(talent);

    // The frame-rate readout's font is a Windows font drawn through a texture.
    cubeFont* font = nullptr;
    // Zero means success. A failure is tolerated: the pointer stays null, and Reset and Exit then
    // have nothing to release.
    if (cubeEngine::CreateFont("FTFRAMERATE", kFontTextureMode, &font) == 0)
        frameRateFont_ = font;

    if (Sound::Enter() != 0)
        return 1;
    if (HWInput::Enter() != 0)
        return 1;

    GhostManager::LoadDriverDuelRecords();
    OnScreen::Enter();
    // A dedicated server whose settings cannot be read does not start on defaults: they
    // include the console's public password. A player's game goes on without them.
    if (!DedicatedServer::Instance().LoadSettings() && NetComm::GetCommandLine().dedicated)
        return 1;
    NetComm::CreateTransport();
    RaceExport::Open();
    CustomSkinManager::CreateEntries();
    gBanners.Load();
    CarClassManager::Load();
    if (!NetComm::IsServerNode())
        CarClassManager::LoadUserFilters();

    // All six commands share one handler that recognises them by these exact names, so a name
    // changed here must be changed in HandleConsoleCommand too.
    NetAdminServer& admin = NetAdminServer::Instance();
    admin.OpenListener();
    admin.AddCommand("staticcameras", "Selects static cameras", &Game::HandleConsoleCommand, this);
    admin.AddCommand("trackingcameras", "Selects tracking cameras", &Game::HandleConsoleCommand, this);
    admin.AddCommand("normalmode", "", &Game::HandleConsoleCommand, this);
    admin.AddCommand("setcamera", "Sets current camera in the active group", &Game::HandleConsoleCommand, this);
    admin.AddCommand("zoom", " sets FOV to x:y", &Game::HandleConsoleCommand, this);
    admin.AddCommand("cameras", "Lists all cameras", &Game::HandleConsoleCommand, this);

    MotionSeat::Open();
    // The graphics driver's threads exist by now.
    gOSMan.SettleThreadProcessors();
    return 0;
}

// Prepares the subsystems for the menus. A result of 1 means that the program should not go on,
// either because of an early request to end or because the options or the profile could not be set
// up.
int Game::Setup()
{
    // The first set-up is where start-up gives way: a close request or a stop signal that
    // came while the program was starting (messages are not read until here) ends it
    // now, as a quit from the menus would, without a menu or a session.
    if (GetState() == kStateProgramStart) {
        gOSMan.PumpMessages();
        if (gOSMan.IsCloseRequestedAtStart()) {
            TRACE(2, "A close request came during start-up: the program ends");
            return 1;
        }
        if (plat::IsStopRequested()) {
            TRACE(2, "A stop signal came during start-up: the program ends");
            return 1;
        }
    }
    // Leaving the program start state here makes the check above a matter of the first call only;
    // later calls find another state and skip it.
    SetState(kStateMenus);
    TRACE(2, "Entered Game::Setup()");
    gVidMan.SelectAdapter(gConfig.videoDriver);
    HWInput::Setup();
    ControlSetManager::Instance().ReconcileDevices(gPlayerFile.controlSet);
    ReplayManager::ClearState();
    StateMan::ResumeAtSetup();
    if (Options::Setup() != 0)
        return 1;
    HDVehicle::RefreshDrivingAids();
    SpecialFX::Setup();
    Steward::Setup();
    gDynMan.Setup();
    Sound::Setup();
    OnScreen::Setup();
    gOSMan.PumpMessages();
    gVidMan.Setup();
    if (gPlayerFile.Setup() != 0)
        return 1;
    NetComm::ResetMode();
    return 0;
}

int Game::LoadSession()
{
    SetState(kStateLoading);
    // The session loads its cars with the same engine-wide names and folders the menus'
    // car uses on its worker: that load ends (or is dropped) first, none starts during
    // this one, and the menus' car loads again when the menus come back.
    Options_Screens::HoldSceneLoads(true);
    // The result is kept so that the hold on the menus' loads is lifted after a failed load as
    // well as after a good one.
    const int result = Init();
    Options_Screens::HoldSceneLoads(false);
    // The threads the load started (sound, replay, the driver's) join the program's set.
    gOSMan.SettleThreadProcessors();
    return result;
}

// Loads everything one session needs; the scene comes first because the steps after it read it.
// Returns -1 when the scene or the AI database fails, with the later steps not run. On success the
// state is left at restart pending, and Restart is what sets the session running.
int Game::Init()
{
    TRACE(2, "Entered Game::Init()");
    // Every way out of this method must take the callback off again, or later engine loads would
    // go on drawing the loading screens.
    cubeEngine::SetLoadCallback(&Game::LoadingProgressCallback, 10.0f);

    // "Shadows In TV Cockpit" starts every session at 0, kept inside its range.
    gPlayerFile[pf::ShadowsInTVCockpit].Set(0);
    const int32_t gameMode = gPlayerFile.GetGameMode();

    ReplayManager::Setup();
    if (gameMode == 7 || gameMode == 8)
        GhostManager::Setup();
    if (gameMode == 9)
        DrivingSchool::SetSessionValues();

    // 3 for a local game or the network host, 2 for a client in someone else's session.
    authorityBits_ = (!NetComm::IsNetworked() || NetComm::IsHost()) ? 3 : 2;

    // Must come before the scene scan below, which asks the video manager for the track scene.
    if (gVidMan.Init() != 0) {
        cubeEngine::SetLoadCallback(nullptr, 1.0f);
        return -1;
    }

    Radial::GetInstance()->ScanScene(gVidMan.GetTrackScene());
    SearchGrid::Build();
    Weather::Init();
    if (AIDatabase::Init() != 0) {
        cubeEngine::SetLoadCallback(nullptr, 1.0f);
        return -1;
    }
    Steward::Init();
    // The map is created only when the feature is on, and placed only when the creation worked.
    if (IsFeatureEnabled("TRACKMAP") && TrackMap::Create()) {
        TrackMap::SetPosition(10.0f, 300.0f);
        TrackMap::SetMaxAlpha(0.75f);
    }
    HWInput::Init();
    SpecialFX::Init();
    gDynMan.Init();
    GarageTraffic::Init();
    SetLoadingText(Dictionary::Translate("INITIALIZING"));
    LensFlare::Init();
    CamMan::Init();
    Sound::Init();
    Render::Init();
    PitPlan::Reset();
    OnScreen::Init();
    NetComm::Init();
    CornerIndicator::Load();
    if (gPlayerFile[pf::PitDirectionIndicator].Get())
        PitExitIndicator::Load();
    Sound::FadeOutMusic(2.0f);
    AnimationManager::Init();
    ReflectedViewsMgr::Init();

    // Taken off before the layers are removed, as the callback draws those same screens.
    cubeEngine::SetLoadCallback(nullptr, 1.0f);
    if (Options_Screens* screens = Options_Screens::Get())
        screens->RemoveAllLayers();
    Options::ShowMonitorPage();

    // A networked player without a car of its own may switch between the cars freely.
    CamMan::SetAllowSwitching(NetComm::ResetOwnPlayerInfo());

    SetState(kStateRestartPending);
    // Everyone but the host begins at time zero here; the host's clock is left alone.
    if (!NetComm::IsHost())
        gVidMan.ResetClock(0.0);
    if (gPlayerFile[pf::PerfomanceManager].Get() && (gameMode == 2 || gameMode == 3 || gameMode == 4)) {
        PerfMan* perfMan = PerfMan::Instance();
        perfMan->Start(gPlayerFile[pf::TargetFrameRate].Get(), 0.0f);
        // Start leaves the measuring unsuspended, so the suspension has to follow it; the time
        // before the race is then not counted.
        perfMan->SetSuspended(true);
    }
    MotionSeat::Start();
    return 0;
}

// Brings the loaded session back to its beginning without loading the scene again, so it needs a
// successful Init before it. The argument goes to the dynamics manager alone, and keepWeather
// skips only the weather's restart. The result is 0 in every case.
int Game::Restart(int restartArgument, bool keepWeather)
{
    SetState(kStateRestartPending);
    TRACE(2, "Entered Game::Restart()");
    Radial::GetInstance()->Shutdown();
    NetComm::SynchronizeWithServer();
    Sound::Restart();
    PitPlan::Restart();
    GarageTraffic::Restart();
    Options::Restart();
    Steward::Restart();
    // Skipping this step carries the present weather over into the restarted session.
    if (!keepWeather)
        Weather::Restart(false);
    AIDatabase::Restart();
    SpecialFX::Restart();
    HWInput::Restart();
    HWInput::ApplyControlSet();
    gDynMan.Restart(restartArgument);
    // The slots have their boxes now: the occupied boxes open their tents and shut their
    // doors for this session.
    Steward::UpdatePitBoxes();
    CamMan::Restart();
    Render::Restart();
    OnScreen::Restart();
    gVidMan.Restart();
    ReplayManager::BeginSession();
    GhostManager::StartAttempt(0, false);
    GhostManager::StartAttempt(1, false);
    gOSMan.PumpMessages();
    gPlayerFile.Restart();
    RaceExport::Reset();
    CornerIndicator::Reset();
    if (gPlayerFile[pf::PitDirectionIndicator].Get())
        PitExitIndicator::Reset();
    TrackSectors::Build();
    if (gPlayerFile[pf::LetterboxMode].Get())
        Letterbox::Show(1.0f);
    // No telemetry log is opened while a menu is active.
    if (!Options::IsMenuActive())
        TelemetryLog::Open();
    AnimationManager::Restart();
    ReflectedViewsMgr::Restart();
    // Set last, so that whoever reads the state sees a running session only after every subsystem
    // has been restarted.
    SetState(kStateRunning);
    return 0;
}

// Takes down what Init and Restart built, one subsystem after another, and leaves the program able
// to return to the menus or load another session.
void Game::Post()
{
    SetState(kStateSessionOver);
    TRACE(2, "Entered Game::Post()");
    MotionSeat::Stop();
    Radial::GetInstance()->Shutdown();
    Radial::GetInstance()->CheckKit();
    CustomSkinManager::RemoveTemplates();
    DrivingSchool::EndSession();
    ReplayManager::EndSession();
    GhostManager::EndSession();
    SearchGrid::Clear();
    Sound::Post();
    Weather::Post();
    SpecialFX::Post();
    ReflectedViewsMgr::Release();
    LensFlare::Post();
    AIDatabase::Post();
    Options::Post();
    Steward::Post();
    // Asks the feature again instead of remembering what Init did, so the switch must keep its
    // value during a session for the map to be destroyed. The pit direction setting below follows
    // the same rule.
    if (IsFeatureEnabled("TRACKMAP"))
        TrackMap::Destroy();
    PitMenuManager::Release();
    HWInput::Post();
    gDynMan.Post();
    AnimationManager::Post();
    CamMan::Post();
    Render::Post();
    OnScreen::Post();
    gVidMan.Post();
    gOSMan.PumpMessages();
    gPlayerFile.Post();
    NetComm::Post();
    RaceExport::Reset();
    CornerIndicator::Release();
    if (gPlayerFile[pf::PitDirectionIndicator].Get())
        PitExitIndicator::Release();
    // Instance creates the manager when it does not exist yet, so this also works after a session
    // in which Init did not start it.
    PerfMan::Instance()->Stop();
    authorityBits_ = 3;
}

// Closes the program's subsystems; the system layer, opened near the start of Enter, goes last.
// Settings and control sets are saved on the way, so this must run for changes made during the run
// to be kept.
void Game::Exit()
{
    SetState(kStateProgramExit);
    TRACE(2, "Entered Game::Exit()");
    MotionSeat::Close();
    gBanners.Release();
    FileTransferConnection::DestroyInstance();
    if (frameRateFont_) {
        cubeEngine::ReleaseFont(static_cast<cubeFont*>(frameRateFont_));
        // Cleared so that a later Reset does not release the same font twice.
        frameRateFont_ = nullptr;
    }
    Sound::Exit();
    SpecialFX::Exit();
    HWInput::Exit();
    gDynMan.Exit();
    SearchGrid::Destroy();
    ReplayManager::DeleteTempFile();
    OnScreen::Exit();
    gVidMan.Exit();
    TimeTrialOnline::DestroyInstance();
    NetComm::Exit();
    RaceExport::Close();
    RaceSetup::Exit();
    NamedEventRegistry::Destroy();
    TireManager::Clear();
    // Written after the subsystems above have closed, so a setting that one of them changes while
    // closing is still saved.
    gConfig.WriteConfigIni(nullptr);
    // The sets must be saved before the next line destroys the manager that holds them.
    ControlSetManager::Instance().SaveAll();
    ControlSetManager::DestroyInstance();
    gPlayerFile.SetControlSet(nullptr); // the sets are gone; the profile must not keep one
    PerfMan::Destroy();
    Radial::GetInstance()->Stop();
    Radial::Release();
    PluginManager::UnloadPlugins();
    gOSMan.Exit();
}

} // namespace tarn
