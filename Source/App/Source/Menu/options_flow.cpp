// The way between the menus and the race: choosing a session, getting into the car and
// out of it, the monitor pages, the sessions of a race weekend and the end of an event,
// the movies of those moments, and what the menus make of a finish or a completed lap.
// The menu loop and the in-race step that call these are in options.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/infolists.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/options_local.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/seasonbuttons.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {

// A movie's path is built in a buffer of the size the file layer takes.
constexpr size_t kMoviePathSize = 260;

// The car's game message that tells the other nodes the player left the car.
constexpr int kFamilyCarEvent = 4;
constexpr int kTypeLeftCar = 24;

// The TV overlay page of the race leader's finish and lap.
constexpr int32_t kLeaderOverlayPage = 19;
// The race HUD page of the overlays.
constexpr int32_t kRaceHudOverlayPage = -1;

// Pit-radio messages: the win, a finish far down, any other finish, the position call of
// arcade races (the message of position p is p - 1, the last one for every place below).
constexpr int kRadioWin = 75;
constexpr int kRadioFinishFarDown = 74;
constexpr int kRadioFinish = 76;
constexpr int kRadioPositionIntro = 22;
constexpr int kRadioLastPositionMessage = 20;
constexpr int kLastCalledPosition = 10;
// Positions from here on count as far down in the pit radio's finish call.
constexpr int kFarDownPosition = 9;

// A leader who finished more than this before the player's finish leaves the player no
// reason to wait for the end of the session.
constexpr float kLeaderFinishLead = 60.0f;

// The unique chat windows of the multiplayer pages.
constexpr int32_t kHostChatOutput = 27;
constexpr int32_t kClientChatOutput = 28;
constexpr int kChatMessageSound = 4;

// The single-player modes take the difficulty preset only with this settings block.
constexpr int kPresetModeBlock = 3;

// Triple-head screens show a wider view.
constexpr float kTripleHeadFov = 0.55f;

// The camera view that follows a finished car from outside.
constexpr int kFinishView = 6;

// Getting into the car of a one-by-one race start more than this before the car's start
// waits on the grid page.
constexpr float kGridPageLead = 10.0f;

int OptionsFlowGameMode() { return gPlayerFile.GetGameMode(); }

bool PlayMovies() { return gPlayerFile[pf::PlayMovies].Get() != 0; }

// The player's car when it has a slot in the session, else null.
Slot* OptionsFlowPlayerCar()
{
    if (!gDynMan.IsLocalPlayerPresent())
        return nullptr;
    return gDynMan.GetPlayerSlot();
}

void OptionsFlowGoToPage(const char* name)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(name, false);
}

void OptionsFlowSetMenuResult(int32_t result)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SetMenuResult(result);
}

// Plays a movie of the movie folder. A path that does not fit plays nothing; a failed
// movie (-1) counts as played.
int PlayFolderMovie(const char* fileName)
{
    char path[kMoviePathSize];
    const int length = std::snprintf(path, sizeof path, "%s%s", gConfig.movieDir.c_str(), fileName);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        TRACE(1, "Movie name too long, not played: %s", fileName);
        return 1;
    }
    const int result = gVidMan.PlayMovie(path, true);
    return result == -1 ? 0 : result;
}

// The number of car categories of the game database.
int CountCategories()
{
    if (const ConfigNode* lists = gGameDatabase.Find("CategoryLists"))
        return std::atoi(lists->GetValue());
    const ConfigNode* categories = gGameDatabase.Find("CATEGORY");
    return categories ? categories->CountChildren() : 0;
}

// The movie of a championship's end for the player's overall and category places (the
// season ranks from 0 for the leader).
const char* ChampionshipMovie(const SeasonEntry& player, int categoryCount)
{
    static const char* const kOverall[] = {"ChampVictory.bik", "ChampSecond.bik", "ChampThird.bik"};
    static const char* const kCategory[] = {"ChampCategoryVictory.bik", "ChampCategorySecond.bik",
                                            "ChampCategoryThird.bik"};
    const int overall = player.pointsPosition;
    const int category = player.categoryPointsPosition;
    const char* movie = overall >= 0 && overall <= 2 ? kOverall[overall] : "EndSeason.bik";
    if (player.categoryIndex > 0 && player.categoryIndex <= categoryCount && category >= 0 && category <= 2 &&
        category < overall)
        movie = kCategory[category];
    return movie;
}

// Whether the player's team leads the constructors: the points of a team are those of
// its drivers, and no other team has more.
bool PlayerTeamLeadsConstructors(const Season& season)
{
    const std::string playerTeam = season.player.GetTeamName();
    std::map<std::string, float> teamPoints;
    teamPoints[playerTeam] += season.player.seasonPoints;
    for (const SeasonEntry& entry : season.entries) {
        if (!entry.name.empty())
            teamPoints[entry.GetTeamName()] += entry.seasonPoints;
    }
    const float playerPoints = teamPoints[playerTeam];
    for (const auto& [team, points] : teamPoints) {
        if (points > playerPoints)
            return false;
    }
    return true;
}

// The session after the current one in the weekend's order; 0 when none follows by
// itself.
int32_t NextSession(int32_t session, int mode)
{
    switch (session) {
    case kSessionPractice1:
        return kSessionPractice2;
    case kSessionPractice2:
        return kSessionQualify;
    case kSessionQualify:
        return mode == kModeArcade ? kSessionRace1 : kSessionQualify2;
    case kSessionQualify2:
        return kSessionWarmup;
    case kSessionWarmup:
        return kSessionRace1;
    case kSessionRace1:
        return gPlayerFile.Mode(pf::RunSecondRace, mode).Get() ? kSessionRace2 : kSessionEventResults;
    case kSessionRace2:
        return kSessionEventResults;
    default:
        return 0;
    }
}

// Whether a championship weekend runs the session, by the season's switches; sessions
// without a switch always run.
bool SeasonRunsSession(int32_t session)
{
    switch (session) {
    case kSessionPractice1:
        return Season::GetRunPractice1();
    case kSessionPractice2:
        return Season::GetRunPractice2();
    case kSessionQualify:
        return Season::GetRunQualify();
    case kSessionQualify2:
        return false;
    case kSessionWarmup:
        return Season::GetRunWarmup();
    case kSessionRace2:
        return Season::GetTwoRaceFormat();
    default:
        return true;
    }
}

bool IsQualifySession(int32_t session) { return session == kSessionQualify || session == kSessionQualify2; }

// Whether the game mode's weekend runs a session that may follow a qualifying, by the
// mode's session switches (a championship's by its season's).
bool ModeRunsSession(int32_t session, int mode)
{
    if (mode == kModeChampionship)
        return SeasonRunsSession(session);
    switch (session) {
    case kSessionQualify2:
        return gPlayerFile.Mode(pf::RunQualify2, mode).Get();
    case kSessionWarmup:
        return gPlayerFile.Mode(pf::RunWarmup, mode).Get();
    case kSessionRace1:
        return mode == kModeArcade || gPlayerFile.Mode(pf::RunRace, mode).Get();
    case kSessionRace2:
        return gPlayerFile.Mode(pf::RunSecondRace, mode).Get();
    default:
        return true;
    }
}

// The session the weekend runs after a qualifying: the event's results when no other
// session is switched on.
int32_t FollowingSession(int32_t qualifying, int mode)
{
    for (int32_t next = qualifying + 1; next < kSessionEventResults; ++next) {
        if (ModeRunsSession(next, mode))
            return next;
    }
    return kSessionEventResults;
}

} // namespace

// ---- The session's restart and end ----

void Options::Restart()
{
    OptionsFields& f = GetOptionsFields();
    f.endCountdownRunning = false;
    f.endCountdown = 0.0f;
    f.frameCounter = 0;
    f.escapeHoldTime = 0.0f;
    f.pendingPageChange = 0;
    f.escapeHoldOff = 0.0f;
    f.menuSkip = false;
    f.sessionOpen = true;
}

void Options::Post() { GetOptionsFields().frameCounter = 0; }

// ---- Choosing a session, into the car and out of it ----

int Options::PrepareGameMode()
{
    ++GetOptionsFields().sessionStarts;
    GetOptionsFields().sessionOpen = true;
    const int mode = OptionsFlowGameMode();
    if (mode >= kModePractice && mode <= kModeArcade) {
        SetMenuActive(true);
        if (mode != kModeReplay) {
            HWInput::ApplyAxisSettings();
            HWInput::ApplyControlSet();
            switch (mode) {
            case kModeTimeTrial:
                gPlayerFile.ApplyDifficultyLimits(false);
                break;
            case kModeDriverDuel:
            case kModeDrivingSchool:
                gPlayerFile.ApplyDifficultyPreset(false);
                gPlayerFile.ApplyDifficultyLimits(false);
                break;
            case kModeMultiplayer:
                break;
            default:
                if (gPlayerFile.GetCurrentModeBlock() == kPresetModeBlock)
                    gPlayerFile.ApplyDifficultyPreset(false);
                break;
            }
        }
    }
    Sound::SetMenuMode(false);
    gGame.ResetSessionValues();
    return 0;
}

int Options::EnterPreRace()
{
    HWInput::HideCursor();
    const int mode = OptionsFlowGameMode();
    const int32_t session = gGame.GetSessionType();
    int result = 0;
    if (mode == kModeChampionship && IsRaceSession(session) && PlayMovies())
        result = PlayFolderMovie("PreRace.bik");
    else if (mode == kModeDrivingSchool)
        DrivingSchool::ResetForSession();
    SetMenuActive(false);
    gGame.SetPaused(false);
    gVidMan.ResetFade();
    HWInput::ResetControlStates();
    CamMan::menuView = false;
    CamMan::RestoreNormalView();
    CamMan::ViewPlayerVehicle();
    CamMan::SelectStartingView(true);
    CamMan::RefreshCamera();
    if (gPlayerFile[pf::LetterboxMode].Get())
        Letterbox::Show(1.0f);
    else
        Letterbox::Hide(0.0f);
    MessageCenter::Clear();
    if (Slot* car = OptionsFlowPlayerCar(); car && mode != kModeReplay) {
        car->GetVehicle().SetController(kControllerLocalPlayer, true);
        // The car is rebuilt from the working copy: it takes what the garage pages changed.
        Garage::Instance().SaveWorkingCopy();
        car->Restart(true);
        // A one-by-one race start still far off is waited for on the grid page, where
        // the others' runs are watched; its countdown hands the car back in time.
        if (HillClimbStart::IsEnabled() && IsRaceSession(session) && !HillClimbStart::IsSlotHeld(*car) &&
            !HillClimbStart::IsGridPageShown() &&
            HillClimbStart::GetOwnStartTime(*car) - kGridPageLead > SessionClock::Seconds())
            HillClimbStart::ShowGridPage();
        car->GetVehicle().GetPitAction().RestartCrews();
    }
    if (mode == kModeTimeTrial || mode == kModeDriverDuel)
        GhostManager::PrepareRun();
    if (gGame.IsFeatureEnabled("TRACKMAP"))
        TrackMap::ResetMarkers();
    TelemetryLog::Open();
    if (gPlayerFile[pf::MusicOnTrackSim].Get())
        Sound::StartMusic();
    Sound::StopSharedStream();
    AnimationManager::Restart();
    return result;
}

int Options::EnterPostRace(bool showPages)
{
    MessageCenter::Clear();
    HWInput::ShowCursor();
    gGame.SetPaused(false);
    const int mode = OptionsFlowGameMode();
    const int32_t session = gGame.GetSessionType();
    Slot* car = OptionsFlowPlayerCar();
    if (IsRaceSession(session) && mode != kModeReplay && showPages) {
        const int32_t controller = car ? car->GetVehicle().GetController() : kControllerNone;
        if (controller == kControllerLocalPlayer || controller == kControllerComputer)
            OutgoingMessages().Acquire().Init(kFamilyCarEvent, kTypeLeftCar, 0, car->GetId(),
                                              SessionClock::Seconds(), 0);
        OptionsFlowGoToPage(gPlayerFile[pf::EnduranceEvent].Get() ? "ENDURANCE POST RACE MONITOR" : "POST RACE MONITOR");
    }
    if (IsQualifySession(session)) {
        // A qualifying that ends the event shows its results as a race's are shown.
        if (FollowingSession(session, mode) == kSessionEventResults)
            OptionsFlowGoToPage("POST RACE MONITOR");
        // A Superpole run is a single lap: back in the car, the next lap is the last.
        const int32_t sessionLaps = Steward::GetRaceLaps();
        if (car && gPlayerFile.OfCurrentMode(pf::SuperPole).Get() && car->GetRaceStatus().laps > 0 &&
            sessionLaps > 0 && sessionLaps != Steward::kNoLapLimit)
            car->GetRaceStatus().laps = sessionLaps - 1;
    }
    TelemetryLog::Close();
    TelemetryLog::ExportLd();
    SetMenuActive(true);
    if (car) {
        car->GetVehicle().StopStarter();
        car->Restart(false);
    }
    // A time trial's one-by-one start keeps its ghosts at the start for the next run.
    if (mode == kModeTimeTrial && HillClimbStart::IsEnabled())
        GhostManager::HoldGhostsAtStart();
    Sound::StopSharedStream();
    PitRadio::StopMessages();
    // The menus show the cars from outside: every car's running loops stop, and its
    // sound set is the outside one.
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        gDynMan.GetSlot(id).GetVehicle().GetSounds().SetInsideView(false);
    CamMan::RestoreNormalView();
    CamMan::ViewPlayerVehicle();
    Letterbox::Hide(0.0f);
    CamMan::SetMouseLook(false);
    CamMan::menuView = true;
    TvOverlayMan::ShowPage(kRaceHudOverlayPage, 0);
    OnScreen::SetHudMode(OnScreen::GetPreviousDashMode());
    Sound::StopMusic();
    AnimationManager::Restart();
    if (mode == kModeDrivingSchool)
        Sound::StopAll();
    return 0;
}

int Options::ShowMonitorPage()
{
    const int mode = OptionsFlowGameMode();
    switch (mode) {
    case kModeMultiplayer:
        OptionsFlowGoToPage(NetComm::IsHost() ? "MONITOR_MPHOST" : "MONITOR_MPCLIENT");
        break;
    case kModeReplay:
        OptionsFlowGoToPage("REPLAY STUDIO PAGE");
        break;
    case kModeTimeTrial:
        OptionsFlowGoToPage("MONITOR_TIMETRIAL");
        break;
    case kModeDriverDuel:
        OptionsFlowGoToPage("MONITOR_DRIVERDUEL");
        break;
    case kModeDrivingSchool: {
        // Leaving the car hands an attempt's result to the progress, which chooses the
        // page (an unlock page when the medal opened championships).
        char page[64] = "MONITOR_SCHOOL";
        DrivingSchool::LeaveCar(page, sizeof page);
        // The theory list's medal counts (the technique texts read them) take the award in.
        if (auto* theory = Options_Screens::FindUniqueGizmoAs<Options_DrivingSchoolTheoryList>(
                "APP_Unique_Selbox_DrivingSchoolTheoryList"))
            theory->Refresh();
        OptionsFlowGoToPage(page);
        break;
    }
    default:
        if ((mode >= kModePractice && mode <= kModeChampionship) || mode == kModeArcade)
            OptionsFlowGoToPage("MONITOR_SINGLE");
        break;
    }
    CamMan::menuView = mode != kModeReplay;
    Sound::SetMenuMode(false);
    return 0;
}

int Options::ReturnToMainMenu()
{
    // The main menu is offline: the lobby is left and a registered game withdrawn.
    NetComm::GetLobby().Disconnect();
    NetComm::GetLobby().StopHosting();
    Options_Screens* screens = Options_Screens::Get();
    if (screens) {
        screens->RemoveAllLayers();
        while (screens->DropLastHistoryEntry() > 0) {
        }
    }
    if (gGame.GetState() == kStateRunning) {
        OptionsFlowSetMenuResult(3);
        gGame.SetPaused(false);
    }
    // The session that is left (running, or ended and showing its pages) hands its
    // results to the season here, once.
    FinishSession();
    switch (OptionsFlowGameMode()) {
    case kModeChampionship:
        gPlayerFile.Save();
        break;
    case kModeReplay:
        gPlayerFile[pf::SettingsType].Set(kModePractice);
        OptionsFlowGoToPage("MAIN MENU");
        OptionsFlowGoToPage("REPLAY_STUDIO_SIMMAIN");
        return 0;
    case kModeTimeTrial:
    case kModeDriverDuel:
        // The attempt's statistics belong to the session that was left.
        if (screens) {
            if (auto* stats = dynamic_cast<Options_ScrollingSelect*>(screens->FindGizmo("APP_TextValue_TimeTrialStats")))
                stats->ClearRows();
        }
        break;
    default:
        break;
    }
    OptionsFlowGoToPage("MAIN MENU");
    CamMan::menuView = false;
    return 0;
}

// ---- Race weekends ----

int Options::GoToSession(int32_t type)
{
    const int mode = OptionsFlowGameMode();
    const int32_t current = gGame.GetSessionType();
    int32_t next = type;
    if (type == -1) {
        if (current == kSessionEventResults) {
            // A new event starts only on a host that races in it itself.
            if (NetComm::GetMode() != kNetPlayerHost)
                return 1;
            next = kSessionPractice1;
            gGame.SetEventRestart(true);
        } else {
            next = NextSession(current, mode);
            if (next == 0)
                return 1;
        }
    } else {
        if (type < kSessionOpenPractice || type > kSessionEventResults)
            return 1;
        if (NetComm::IsHost() && IsRaceSession(current))
            gGame.SetEventRestart(true);
    }
    // The session that is left hands its results to the season here, once.
    FinishSession();
    if (mode == kModeChampionship)
        gPlayerFile.SaveCareer(false);
    gGame.SetStartingGrid(next);
    return 0;
}

int Options::BeginRaceWeekend()
{
    gPlayerFile.SelectGameMode(kModeChampionship);
    OptionsFlowSetMenuResult(1);
    // The event takes the season's settings, and its field fills the driver slots that
    // the world set-up then keeps.
    Season* season = gPlayerFile.career.GetSeason();
    if (season)
        season->ApplySettings();
    gDynMan.SetFieldPrepared(true);
    int32_t session = Season::GetRaceSession();
    if (session < kSessionPractice1 || session > kSessionEventResults) {
        TRACE(1, "Race weekend begins at an unknown session %d; practice 1 instead", session);
        session = kSessionPractice1;
    }
    while (session < kSessionEventResults && !SeasonRunsSession(session))
        ++session;
    gGame.SetSessionType(session);
    gPlayerFile[pf::RaceSession].Set(session);
    if (season)
        season->raceSession = session;
    return 0;
}

int Options::FinishRaceWeekend()
{
    Slot* car = OptionsFlowPlayerCar();
    if (car && car->GetRaceStatus().position == 1 && car->GetRaceStatus().finishStatus == RaceStatus::kFinished &&
        PlayMovies())
        PlayFolderMovie("winRace.bik");
    Season* season = gPlayerFile.career.GetSeason();
    if (season) {
        if (season->status == Season::kStatusFinished) {
            const SeasonEntry& player = season->player;
            gPlayerFile.career.AddChampionship();
            gPlayerFile.career.RecordChampionshipResult(player.pointsPosition);
            if (PlayMovies())
                PlayFolderMovie(ChampionshipMovie(player, CountCategories()));
            // A custom championship's result opens what its places unlock; the award
            // pages that follow read it.
            gPlayerFile.progress.FinishCustomChampionship(static_cast<int32_t>(player.seasonPoints),
                                                          player.pointsPosition);
            FillResultStandings();
        } else {
            season->AdvanceRace();
        }
    }
    FillPreRaceStandings();
    OptionsFlowSetMenuResult(3);
    return 0;
}

// ---- Movies and championships ----

int Options::PlayConstructorsMovie()
{
    const Season* season = gPlayerFile.career.GetSeason();
    if (season && season->status == Season::kStatusFinished && PlayMovies() && PlayerTeamLeadsConstructors(*season))
        PlayFolderMovie("winconstructors.bik");
    return 0;
}

int Options::PlayTrackMovie()
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    if (!track)
        return 1;
    if (!PlayMovies())
        return 0;
    // A name too long for the movie path is refused, traced, by the folder's player.
    const std::string name = std::string(GetFileNamePart(track->scenePath)) + ".bik";
    return PlayFolderMovie(name.c_str());
}

int Options::StartChampionship()
{
    if (!gPlayerFile.career.GetSeason())
        return -1;
    gGame.SetStartingGrid(kSessionPractice1);
    gPlayerFile.SaveCareer(false);
    PlayTrackMovie();
    return 0;
}

int Options::ResumeChampionship()
{
    RaceSetup::SelectTrackByFileName(gPlayerFile[pf::TrackFile].Get());
    PlayTrackMovie();
    return 0;
}

int Options::SelectSeasonRaceTrack()
{
    if (!gPlayerFile.career.GetSeason())
        return 1;
    Season::SelectCurrentTrack();
    PlayTrackMovie();
    return 0;
}

int Options::PrepareChampionshipEvent()
{
    // A loaded season's current race is the one still to run.
    return SelectSeasonRaceTrack();
}

// ---- The first menu frame of a visit ----

int Options::EnterSessionMenus()
{
    Sound::SetMenuMode(true);
    return 0;
}

int Options::EnterMainMenus()
{
    HWInput::ShowCursor();
    SetMenuActive(false);
    SyncTripleHeadSetting();
    Sound::PlayMenuMusic(1);
    return 0;
}

int Options::SyncTripleHeadSetting()
{
    const bool tripleHead = gVidMan.IsTripleScreen();
    PFData<bool>& detected = gPlayerFile[pf::TripleHeadDetected];
    const bool wasOn = detected.Get();
    detected.Set(tripleHead);
    PFData<float>& fov = gPlayerFile[pf::FOVMultiplier];
    if (tripleHead && !wasOn)
        fov.Set(kTripleHeadFov);
    else if (!tripleHead && wasOn)
        fov.Set(fov.GetDefault());
    return 0;
}

void Options::PostMultiplayerMessage(const char* text)
{
    int32_t id;
    switch (NetComm::GetMode()) {
    case kNetPlayerHost:
        id = kHostChatOutput;
        break;
    case kNetClient:
        id = kClientChatOutput;
        break;
    default:
        return;
    }
    Options_Screens* screens = Options_Screens::Get();
    auto* list = screens ? dynamic_cast<Options_ScrollingSelect*>(screens->GetGizmoById(id)) : nullptr;
    if (!list)
        return;
    list->AddRow(text);
    list->SelectRow(list->GetRowCount(), true);
    Sound::PlayInterfaceSound(kChatMessageSound, 1.0f);
}

// ---- Finishes and laps ----

void Options::OnSlotFinished(int slot)
{
    Slot* car = gDynMan.FindSlot(slot);
    if (!car)
        return;
    const bool hillClimb = HillClimbStart::IsEnabled();
    Slot* player = OptionsFlowPlayerCar();
    if (car == player) {
        CamMan::SelectView(kFinishView, true);
        car->GetVehicle().SetController(kControllerComputer, true);
        const RaceStatus& status = car->GetRaceStatus();
        if (status.position != 1) {
            const Slot* leader = gDynMan.FindSlot(Steward::GetSlotForGridPosition(0));
            if (leader && leader->GetRaceStatus().finishStatus == RaceStatus::kFinished && !hillClimb &&
                leader->GetRaceStatus().raceTime + Steward::GetSessionStartTime(false) - SessionClock::Seconds() >
                    kLeaderFinishLead &&
                TvOverlayMan::GetCurrentPage() != kLeaderOverlayPage)
                StartEndCountdown();
        }
        if (!hillClimb) {
            int message;
            if (status.position == 1)
                message = kRadioWin;
            else if (NetComm::IsNetworked())
                message = status.position >= kFarDownPosition ? kRadioFinishFarDown : kRadioFinish;
            else
                message = status.position >= kFarDownPosition && status.classPosition >= kFarDownPosition
                              ? kRadioFinishFarDown
                              : kRadioFinish;
            PitRadio::PlayMessage(message);
        }
    }
    if (car->GetRaceStatus().position == 1 && !hillClimb)
        TvOverlayMan::ShowPage(kLeaderOverlayPage, 0);
}

void Options::OnLapCompleted(int slot)
{
    Slot* car = gDynMan.FindSlot(slot);
    if (!car)
        return;
    const RaceStatus& status = car->GetRaceStatus();
    if (status.position == 1 && gPlayerFile[pf::HUD].GetNumber() != 0 && !HillClimbStart::IsEnabled())
        TvOverlayMan::ShowPage(kLeaderOverlayPage, 0);
    const int32_t raceLaps = Steward::GetRaceLaps();
    if (car == OptionsFlowPlayerCar() && raceLaps > 0 && raceLaps != Steward::kNoLapLimit && status.laps < raceLaps &&
        gPlayerFile[pf::ArcadeMode].Get()) {
        PitRadio::PlayMessage(kRadioPositionIntro);
        PitRadio::PlayMessage(status.position > kLastCalledPosition ? kRadioLastPositionMessage
                                                                    : status.position - 1);
    }
}

} // namespace tarn
