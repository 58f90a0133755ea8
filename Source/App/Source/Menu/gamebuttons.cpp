// The game-mode, navigation and session-flow buttons. Everything they decide is read at
// the moment of use from the player file, the game, the season, the steward and the
// network session; the buttons keep nothing between frames but their kind and page names.
#include "App/Source/Menu/gamebuttons.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/seasonbuttons.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Profile/simulator.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The unique gizmo these buttons reach: the race grid list, which simulates the rest of a
// session.
constexpr int32_t kRaceGridList = 20;

// The restart buttons and their confirming twins (type indexes).
constexpr int32_t kRestartRaceConfirm = 840;
// Only a button built with this number resets the weekend in its release hook; with another kind
// the hook returns 0 before touching the game.
constexpr int32_t kRestartWeekendConfirm = 842;

// The own player record's state that lets the player drive.
constexpr int32_t kPlayerReady = 3;
// Page names are built in a buffer of this size.
constexpr size_t kPageNameSize = 32;

int GamebuttonsGameMode() { return gPlayerFile.GetGameMode(); }
int32_t Session() { return gGame.GetSessionType(); }

// Does nothing while there are no screens, so the buttons can call it without a check of their
// own. The same holds for GamebuttonsShowPage.
void GamebuttonsSetMenuResult(int32_t result)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SetMenuResult(result);
}

// Shows a page without fade.
void GamebuttonsShowPage(const char* name)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(name, false);
}

// Null when no local player is present, so callers must test the pointer before reading the race
// status through it.
Slot* PlayerSlot() { return gDynMan.IsLocalPlayerPresent() ? gDynMan.GetPlayerSlot() : nullptr; }

// A session switch of the mode, or of the season in a championship where it has one.
bool ModeRuns(BlockId<PFData<bool>> id, int mode) { return gPlayerFile.Mode(id, mode).Get(); }

// The rest of the session computed by the race grid list's simulation; skipped while the
// list is not on the menus.
void SimulateRestOfSession()
{
    Options_Screens* screens = Options_Screens::Get();
    // Leaving here means nothing has been computed: the session's results stand as they were, and
    // the caller carries on with them.
    if (!screens || !screens->GetGizmoById(kRaceGridList))
        return;
    SessionSimulator simulator;
    bool done = false;
    // The phase length in seconds, taken once before the loop so that every step gets the same
    // value. A phase from 600 to 1500 gives 900.
    const float length = Steward::GetPhaseEnd() - Steward::GetPhaseStart();
    // Two ways out: Step returns false, or it sets done. The whole simulation runs inside this one
    // call, with no frame drawn by the loop in between.
    while (simulator.Step(&done, length) && !done) {
    }
}

// A local player without a qualifying time starts from the back of the grid.
void SendPlayerWithoutTimeToBack()
{
    // A negative qualifying time stands for no time set. A player who has one, zero included,
    // keeps the present position.
    Slot* player = PlayerSlot();
    if (!player || player->GetRaceStatus().qualifyingTime >= 0.0f)
        return;
    // The last place is the number of active slots, the player's own included if active: 20 active
    // cars put the player 20th. Every slot is looked at because active ones need not be in a row.
    int32_t cars = 0;
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        cars += gDynMan.GetSlot(id).IsActive() ? 1 : 0;
    // Positions count from 1, so an empty field still gives 1 and not 0.
    player->GetRaceStatus().SetPosition(cars > 0 ? cars : 1, false);
}

// The player's finishing place 1, 2 or 3, or 0 (none, or disqualified).
int PodiumPlace()
{
    Slot* player = PlayerSlot();
    if (!player || player->GetRaceStatus().finishStatus == RaceStatus::kDisqualified)
        return 0;
    // Callers index their page tables with the result minus 1, so any position outside 1 to 3 has
    // to come back as 0 and be tested first.
    const int32_t position = player->GetRaceStatus().position;
    return position >= 1 && position <= 3 ? position : 0;
}
} // namespace

// ---- Game modes ----

Options_SelectGameModeButton::Options_SelectGameModeButton(int32_t kind) : Options_MultiLineButton(true), kind(kind)
{
    SetPageFade(true);
}

// Leaves the old mode and enters the one in kind. The class filter index is put away first, while
// the player file still describes the old mode; then the mode is switched, the settings are
// reloaded, and the switch at the end does what is special to the new mode.
int Options_SelectGameModeButton::OnReleaseHook()
{
    PlayerFile& pf = gPlayerFile;
    // An endurance event keeps its filter index apart from the other modes, and a championship's
    // index is not put away at all. Leaving an endurance event with index 7 while NonChampIndex is
    // 2 stores 7 in Index24H and goes on with 2.
    if (pf[pf::EnduranceEvent].Get())
        pf[pf::Index24H].Set(pf[pf::ClassFilterIndex].Get());
    else if (GamebuttonsGameMode() != kModeChampionship)
        pf[pf::NonChampIndex].Set(pf[pf::ClassFilterIndex].Get());
    pf[pf::ClassFilterIndex].Set(pf[pf::NonChampIndex].Get());

    // Arcade becomes the stored mode only when its feature is enabled; every other kind is stored
    // without a condition.
    if (kind != kModeArcade || gGame.IsFeatureEnabled(Game::kArcadeFeature))
        pf[pf::SettingsType].Set(static_cast<SettingsMode>(kind));
    // Must stay below the index handling above, which reads this flag to choose where the old
    // index goes.
    pf[pf::EnduranceEvent].Set(false);

    // Practice goes without these three steps. For the rest the order counts: the limits depend on
    // the difficulty type, which is read after the mode switch and the reload, so it is the new
    // mode's type that is compared with 3.
    if (kind != kModePractice) {
        pf.ReloadSettingsDatabase();
        pf.ApplyDifficultyLimits(pf.OfCurrentMode(pf::DifficultyType).GetNumber() != 3);
        pf.ApplyDifficultyPreset(true);
    }

    // Works on the button's kind rather than on the mode read back from the player file. Kinds
    // without a case, such as the driving school, need nothing more.
    switch (kind) {
    case kModePractice:
    case kModeRaceWeekend:
    case kModeMultiplayer:
    case kModeTimeTrial:
        pf.gameDatabaseReload = 1;
        break;
    case kModeQuickRace:
        pf.gameDatabaseReload = 1;
        pf.ApplyDifficultyTypeDefaults();
        break;
    case kModeChampionship:
        // A championship saved by an earlier release becomes a season once.
        pf.ConvertOldChampionship();
        pf.WriteChampionshipSeason();
        break;
    case kModeDriverDuel: {
        // The filter is applied and the car replaced by the reserved vehicle file before the
        // selection is narrowed below.
        RaceSetup::ApplyVehicleFilter(0);
        pf[pf::VehicleFile].Set(pf[pf::ReservedVehicleFile].Get());
        // The working selection is emptied, filled and only then assigned to the current filter,
        // so the filter receives the finished selection and no class left from an earlier choice.
        CarSelection& working = CarClassManager::GetCarSelectionFilter();
        working.Clear();
        working.AddEntry("QRLS_2031", true);
        working.SetIncludeCustom(true);
        CarClassManager::GetCurrentFilter().Assign(working);
        break;
    }
    case kModeArcade: {
        pf.SetDifficulty(0);
        // The third caption serves as a parameter here: the text RACING, in upper or lower case,
        // brings in the arcade mode's own game settings.
        if (strcasecmp(caption3.GetText(), "RACING") == 0)
            pf.ApplyGameModeSettings(0, kModeArcade);
        pf[pf::USEFILTER].Set(false);
        CarSelection& working = CarClassManager::GetCarSelectionFilter();
        working.Clear();
        working.AddEntry("QRLS_EXTREME", true);
        working.SetIncludeCustom(true);
        CarClassManager::GetCurrentFilter().Assign(working);
        // These two switches belong to arcade's own set of mode settings, so other modes keep
        // theirs. They come after ApplyGameModeSettings, which could otherwise have the last word
        // on them.
        pf.Mode(pf::ForcePitStop, kModeArcade).Set(false);
        pf.Mode(pf::SuperPole, kModeArcade).Set(false);
        break;
    }
    default:
        break;
    }
    return 0;
}

int Options_SelectGameModeButton::OnUpdateHook()
{
    // The kind is tested first on purpose: taking the report is left to the multiplayer button,
    // and buttons of other kinds do not ask for it.
    if (kind != kModeMultiplayer || !NetComm::TakeLostConnectionReport())
        return 0;
    const char* reason = NetComm::GetDisconnectText();
    // The menu text is set before the page is shown. An empty reason is replaced by the translated
    // general message, so the page has something to say.
    Options::SetMenuText(reason[0] ? reason : Dictionary::Translate("Lost connection with the Host"));
    GamebuttonsShowPage("Join Failure Page");
    return 0;
}

Options_ButtonChampLocked::Options_ButtonChampLocked() : Options_SelectGameModeButton(kModeDrivingSchool) {}

int Options_ButtonChampLocked::OnUpdateHook()
{
    // A key missing from the game database counts as met. A value that does not start with a
    // number reads as 0 through atoi and is met by any count from 0 up.
    const auto met = [](const char* key, int have) {
        const ConfigNode* node = gGameDatabase.Find(key);
        return !node || have >= std::atoi(node->GetValue());
    };
    const int golds = gPlayerFile.progress.GetGoldCount();
    // Golds count toward both conditions. With UnlockGold 5 and UnlockPass 12, 5 golds and 7
    // passes meet both and disable the button; 5 golds and 6 passes make 11, so it stays enabled.
    SetDisabled(met("UnlockGold", golds) && met("UnlockPass", golds + gPlayerFile.progress.GetPassCount()));
    return 0;
}

Options_ButtonTrackLocked::Options_ButtonTrackLocked() : Options_SelectGameModeButton(kModeChampionship) {}

int Options_ButtonTrackLocked::OnUpdateHook()
{
    // The reverse of Options_CircuitSelectButton, which is disabled while the track is locked: of
    // the two, one is enabled at a time.
    SetDisabled(!RaceSetup::IsTrackLocked(nullptr));
    return 0;
}

Options_GotoByGameModeButton::Options_GotoByGameModeButton() : Options_MultiLineButton(true) { SetPageFade(true); }

// The second caption is a plain caption here: the page list must never show.
void Options_GotoByGameModeButton::SetCaption2(const char* text) { Options_BaseGizmo::SetCaption2(text); }

// The third caption carries a comma-separated list of page names, one per game mode in the order
// of the mode numbers. It is split on the first page entry and the captions are then blanked.
void Options_GotoByGameModeButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // Later entries must stop here: the caption is blank by then, and splitting it again would
    // overwrite the first name with an empty one.
    if (!pageNames[0].empty())
        return;
    const std::string list = caption3.GetText();
    size_t start = 0;
    // "A,B,C" gives mode 0 the name A, mode 1 B and mode 2 C. Modes beyond the list keep an empty
    // name and names beyond kModes are ignored. The start can equal the size after a trailing
    // comma, which substr accepts and turns into an empty name.
    for (int mode = 0; mode < kModes && start <= list.size(); ++mode) {
        const size_t comma = list.find(',', start);
        pageNames[mode] = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    caption2.SetPlainText("");
    caption3.SetPlainText("");
}

int Options_GotoByGameModeButton::OnReleaseHook()
{
    const int mode = GamebuttonsGameMode();
    // The mode number indexes the names directly, so a mode outside the array falls back to the
    // first page.
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(pageNames[mode >= 0 && mode < kModes ? mode : 0].c_str(), GetPageFade());
    return 0;
}

// ---- Navigation ----

Options_MainPageNavButton::Options_MainPageNavButton() : Options_MultiLineButton(true) { SetPageFade(true); }

int Options_MainPageNavButton::OnReleaseHook()
{
    Options::ReturnToMainMenu();
    return 0;
}

O_BackButton::O_BackButton() : Options_MultiLineButton(true) { SetPageFade(true); }

// Takes over the release itself instead of the OnReleaseHook the other buttons use, and reports 1
// whether or not there are screens to go back on.
int O_BackButton::OnRelease()
{
    if (screens)
        screens->GoBack(true);
    return 1;
}

Options_CircuitSelectButton::Options_CircuitSelectButton() : Options_MultiLineButton(true) { SetPageFade(true); }

int Options_CircuitSelectButton::OnReleaseHook()
{
    gPlayerFile[pf::DisplayTrackStats].Set(false);
    // Multiplayer goes on to the rules page and sets no menu result; the other modes set result 1
    // and show the loading page.
    if (GamebuttonsGameMode() == kModeMultiplayer) {
        GamebuttonsShowPage("MPRULESSETTINGS");
    } else {
        GamebuttonsSetMenuResult(1);
        GoToPage("LOADING PAGE");
    }
    return -1;
}

// In a championship the circuit cannot be chosen here, so the button is hidden. Both states are
// worked out again on every update, which lets them follow a change of mode or track.
int Options_CircuitSelectButton::OnUpdateHook()
{
    SetVisible(GamebuttonsGameMode() != kModeChampionship);
    SetDisabled(RaceSetup::IsTrackLocked(nullptr));
    return 0;
}

Options_TeamDriverButton::Options_TeamDriverButton() : Options_MultiLineButton(true) { SetPageFade(true); }

// Moves on from the driver choice by game mode. Practice, quick race and race weekend go to the
// circuit choice, a championship starts its season, and a network client goes to loading or, with
// its connection gone, to the failure page. Modes without a case change nothing and return 0.
int Options_TeamDriverButton::OnReleaseHook()
{
    const int mode = GamebuttonsGameMode();
    Options_Screens* screens = Options_Screens::Get();
    switch (mode) {
    case kModePractice:
    case kModeQuickRace:
    case kModeRaceWeekend:
        GoToPage("CIRCUIT_SELECT");
        return -1;
    case kModeChampionship:
        // The championship is started before the pre-race standings are filled, and both are done
        // before the page appears.
        Options::StartChampionship();
        FillPreRaceStandings();
        GoToPage("NEXTROUND_CHAMP");
        return -1;
    case kModeMultiplayer: {
        // Players in any other network mode, the host included, get no page change from this
        // button.
        if (NetComm::GetMode() != kNetClient)
            return -1;
        if (NetComm::IsNetworked()) {
            SetLoadingText("");
            GamebuttonsShowPage("LOADING PAGE");
            char category[16] = {};
            // A result of 0 means the category was read. HILLCLIMB has nine letters, so comparing
            // ten characters takes in the terminator as well: "HillClimb" matches, while
            // "HILLCLIMB2" does not.
            if (RaceSetup::GetSeasonRaceString(category, 11, "Category", nullptr) == 0 &&
                strncasecmp(category, "HILLCLIMB", 10) == 0)
                HillClimbStart::SetEnabled(true);
            GamebuttonsSetMenuResult(1);
        } else {
            // The client has lost its connection: the screens step back first, and the failure
            // page is then shown from there.
            if (screens)
                screens->GoBack(true);
            const char* reason = NetComm::GetDisconnectText();
            Options::SetMenuText(reason[0] ? reason : Dictionary::Translate("Lost connection with the Host"));
            GamebuttonsShowPage("Join Failure Page");
        }
        return -1;
    }
    default:
        return 0;
    }
}

int Options_TeamDriverButton::OnUpdateHook()
{
    // A spectator has nothing to choose, so the update performs the release itself, without a
    // press.
    if (NetComm::IsSpectating())
        OnReleaseHook();
    return 0;
}

// ---- Into the car ----

Options_ToRealtimeButton::Options_ToRealtimeButton() : Options_MultiLineButton(true) { SetPageFade(true); }

int Options_ToRealtimeButton::OnReleaseHook()
{
    GamebuttonsSetMenuResult(2);
    if (screens)
        screens->StopAllSounds();
    return -1;
}

// Works out from the session, the network state and the player's race status whether the player
// may drive, and chooses the captions to match. The tests gather in one local flag that later ones
// can set but not clear, so any single reason is enough to disable the button.
int Options_ToRealtimeButton::OnUpdateHook()
{
    const int mode = GamebuttonsGameMode();
    if (mode == kModeDrivingSchool) {
        SetVisible(false);
        return 0;
    }
    const int32_t session = Session();
    const bool networked = NetComm::IsNetworked();
    int32_t ownState = -1;
    const bool infoRead = networked && NetComm::GetOwnPlayerInfo(&ownState);
    // Off the network there is nobody to wait for, so the player counts as ready. On it, the own
    // record must have been read and hold state 3.
    const bool ready = !networked || (infoRead && ownState == kPlayerReady);
    const bool noAI = gPlayerFile[pf::NoAIControl].Get() != 0;
    Slot* player = PlayerSlot();
    const RaceStatus* status = player ? &player->GetRaceStatus() : nullptr;

    bool disabled = false;
    // The three branches exclude one another: the tests on laps and finish status below are
    // reached only if neither this one nor the disqualification test applied.
    if (!noAI && Steward::AllSlotsFinished() && ready) {
        disabled = true;
    } else if (status && status->finishStatus == RaceStatus::kDisqualified && !(!networked && noAI)) {
        // A disqualified player is shut out, except off the network with NoAIControl set.
        disabled = true;
    } else if (status) {
        const bool retired = status->finishStatus == RaceStatus::kRetired;
        if (session == kSessionQualify || session == kSessionQualify2) {
            // Qualifying closes one lap before the race lap count: with GetRaceLaps at 4, a player
            // with 3 laps done can no longer go out. Retired players and NoAIControl are exempt.
            if (!retired && !noAI && status->laps >= Steward::GetRaceLaps() - 1)
                disabled = true;
        } else if (session == kSessionRace1 || session == kSessionRace2) {
            // In a race a running car may be driven, and a retired one leaves the button enabled
            // too; any other finish status closes it.
            if (!retired && status->finishStatus != RaceStatus::kRunning)
                disabled = true;
        }
    }
    if (session == kSessionEventResults)
        disabled = true;
    // An unread record blocks as well as states 0 and 2, because without it nothing is known of
    // the player's state on the network.
    if (networked && (!infoRead || ownState == 0 || ownState == 2))
        disabled = true;
    const int32_t phase = gGame.GetRacePhase();
    // In the green and checkered phases, time running past the phase end closes the track. The
    // comparison is strict: at exactly the end the button is still enabled.
    if ((phase == kPhaseGreen || phase == kPhaseCheckered) && SessionClock::Seconds() > Steward::GetPhaseEnd())
        disabled = true;
    if (networked && (!player || !player->IsActive()))
        disabled = true;

    // The captions follow the session first. The default case covers the practice sessions and any
    // other without a case, where the game mode decides.
    switch (session) {
    case kSessionQualify:
    case kSessionQualify2:
        SetCaption1("DRIVE");
        SetCaption2("SET YOUR QUALIFYING TIME");
        break;
    case kSessionWarmup:
        SetCaption1("DRIVE");
        SetCaption2("WARMUP BEFORE THE RACE");
        break;
    case kSessionRace1:
    case kSessionRace2:
        SetCaption1("RACE");
        SetCaption2("START THE RACE");
        break;
    default:
        if (mode == kModeDriverDuel) {
            SetCaption1("START DUEL");
            SetCaption2("HIT THE TRACK AND START THE DUEL");
        } else if (mode == kModeTimeTrial) {
            SetCaption1("RACE");
            SetCaption2("START THE TIME ATTACK RACE");
        } else {
            SetCaption1("DRIVE");
            SetCaption2("DO A PRACTICE RUN ON THE TRACK");
        }
        break;
    }
    // Shown again explicitly, since an earlier update in driving school mode may have hidden it.
    SetVisible(true);
    SetDisabled(disabled);
    return 0;
}

// ---- Pages by game mode ----

Options_ButtonRTNav::Options_ButtonRTNav() : Options_MultiLineButton(true) { SetPageFade(true); }

int Options_ButtonRTNav::OnReleaseHook() { return ShowSuffixedPage(*this); }

// Builds the page name from the target of the button's release action and a suffix for the game
// mode: the target MONITOR becomes MONITOR_SINGLE in a race weekend and MONITOR_MPHOST on a host.
// It takes the button as a parameter so that the restart buttons can use it too.
int Options_ButtonRTNav::ShowSuffixedPage(Options_ClickButton& button)
{
    const Options_GizmoAction* action = button.GetReleaseActions();
    Options_Screens* screens = Options_Screens::Get();
    // Without a release action there is no target to build on.
    if (!action || !screens)
        return -1;
    const char* suffix = nullptr;
    switch (GamebuttonsGameMode()) {
    case kModePractice:
    case kModeQuickRace:
    case kModeRaceWeekend:
    case kModeChampionship:
    case kModeArcade:
        suffix = "_SINGLE";
        break;
    case kModeMultiplayer:
        suffix = NetComm::IsHost() ? "_MPHOST" : "_MPCLIENT";
        break;
    case kModeTimeTrial:
        suffix = "_TIMETRIAL";
        break;
    case kModeDriverDuel:
        suffix = "_DRIVERDUEL";
        break;
    case kModeDrivingSchool:
        suffix = "_SCHOOL";
        break;
    default:
        break;
    }
    // Room for 31 characters and the terminator; snprintf cuts a longer name. The longest suffix,
    // _DRIVERDUEL, takes 11 of them and leaves 20 for the target.
    char name[kPageNameSize] = {};
    if (suffix)
        std::snprintf(name, sizeof name, "%s%s", action->target.c_str(), suffix);
    screens->GoToPage(name, button.GetPageFade());
    return -1;
}

// ---- Restarts ----

Options_ButtonRestartRace::Options_ButtonRestartRace(int32_t kind) : Options_MultiLineButton(true), kind(kind)
{
    SetPageFade(true);
}

int Options_ButtonRestartRace::OnReleaseHook()
{
    // The plain restart button does nothing in this hook. Its confirming twin requests the reset
    // first and then changes the page.
    if (kind != kRestartRaceConfirm)
        return 0;
    Options::RequestSessionReset();
    Options_ButtonRTNav::ShowSuffixedPage(*this);
    return 0;
}

int Options_ButtonRestartRace::OnUpdateHook()
{
    if (NetComm::IsNetworked())
        SetVisible(false);
    return 0;
}

Options_ButtonRestartWeekend::Options_ButtonRestartWeekend(int32_t kind) : Options_MultiLineButton(true), kind(kind)
{
    SetPageFade(true);
}

// Returns the session a restarted weekend begins with, or -1 for modes that have none, where the
// caller leaves the starting session alone.
int32_t Options_ButtonRestartWeekend::FirstSessionOfWeekend(int mode)
{
    switch (mode) {
    case kModePractice:
        return kSessionOpenPractice;
    case kModeRaceWeekend:
        // An endurance event or an enabled first practice starts at practice 1. Otherwise the
        // first enabled session in running order is taken: with just qualifying and warm-up on,
        // that is qualifying. With everything off, race 1 remains.
        if (!gPlayerFile[pf::EnduranceEvent].Get() && !ModeRuns(pf::RunPractice1, mode)) {
            if (ModeRuns(pf::RunPractice2, mode))
                return kSessionPractice2;
            if (ModeRuns(pf::RunQualify, mode))
                return kSessionQualify;
            if (ModeRuns(pf::RunQualify2, mode))
                return kSessionQualify2;
            if (ModeRuns(pf::RunWarmup, mode))
                return kSessionWarmup;
            return kSessionRace1;
        }
        return kSessionPractice1;
    case kModeChampionship:
        // The season's switches are not consulted here. Options_NextSessionButton steps over the
        // sessions a season leaves out once its update runs.
        return kSessionPractice1;
    case kModeArcade:
        return ModeRuns(pf::RunQualify, mode) ? kSessionQualify : kSessionRace1;
    case kModeQuickRace:
        return kSessionRace1;
    default:
        return -1;
    }
}

int Options_ButtonRestartWeekend::OnReleaseHook()
{
    if (kind != kRestartWeekendConfirm)
        return 0;
    const int32_t first = FirstSessionOfWeekend(GamebuttonsGameMode());
    // The first session has to be set before the reset is requested below. A mode that answers -1
    // is reset without changing it.
    if (first >= 0)
        gGame.SetStartingGrid(first);
    Sound::StopSharedStream();
    Options::RequestSessionReset();
    Options_ButtonRTNav::ShowSuffixedPage(*this);
    return 0;
}

int Options_ButtonRestartWeekend::OnUpdateHook()
{
    // A networked weekend and a championship round cannot be restarted from here, so the button is
    // both hidden and disabled.
    if (NetComm::IsNetworked() || GamebuttonsGameMode() == kModeChampionship) {
        SetVisible(false);
        SetDisabled(true);
    }
    return 0;
}

// ---- Ending and advancing sessions ----

int Options_NextSessionButton::StepSession(bool simulate)
{
    // Ends the current session and moves to the next. On the network only the host may do so, and
    // 1 comes back when nothing was advanced. Offline the rest of qualifying may be simulated
    // first, and when the weekend is over the step ends at the main menu or in the championship
    // standings.
    Sound::StopAll();
    const int mode = GamebuttonsGameMode();
    // The session as it was before the step; the page choices below go by this one, not by the
    // session reached.
    const int32_t session = Session();
    if (NetComm::IsNetworked()) {
        if (!NetComm::IsHost())
            return 1;
        // An arcade host with a nonzero KestroSetting passes 1 to the network session; in every
        // other case -1 is passed.
        const bool quickDash = mode == kModeArcade && gPlayerFile[pf::KestroSetting].GetNumber() != 0;
        // A refused advance leaves the pages and the menu result untouched.
        if (!NetComm::AdvanceSession(quickDash ? 1 : -1))
            return 1;
        if (session == kSessionRace2 && !HillClimbStart::IsEnabled()) {
            if (gPlayerFile.Mode(pf::RunSecondRace, mode).Get())
                GoToPage("REPAIRPAGE");
        } else if (session == kSessionEventResults) {
            GoToPage("RACE_WEEKEND_RESULTS_SINGLE");
        } else {
            GamebuttonsShowPage("MONITOR_MPHOST");
        }
        GamebuttonsSetMenuResult(4);
        return 0;
    }

    // The game is paused before the simulation takes over the rest of the session.
    gGame.SetPaused(true);
    // In a championship either the mode's own switch or the season's is enough for qualifying to
    // count as run; the second qualifying goes by the mode's switch alone.
    const bool qualify = session == kSessionQualify &&
                         (ModeRuns(pf::RunQualify, mode) || (mode == kModeChampionship && Season::GetRunQualify()));
    const bool qualify2 = session == kSessionQualify2 && ModeRuns(pf::RunQualify2, mode);
    // Skipping a switched-off session passes false, so no results are made up for it. The player
    // is sent to the back last, after the simulation has had its chance to change the qualifying
    // times.
    if (simulate && (qualify || qualify2)) {
        SimulateRestOfSession();
        Steward::FinishFirstRunningSlot();
        SendPlayerWithoutTimeToBack();
    } else if (session == kSessionWarmup) {
        SendPlayerWithoutTimeToBack();
    }

    // Zero means the weekend goes on with another session. Anything else means it is over, which
    // the rest of the method handles.
    if (Options::GoToSession(-1) == 0) {
        GamebuttonsSetMenuResult(4);
        return 0;
    }
    if (mode != kModeChampionship) {
        GoToPage("MAIN MENU");
        GamebuttonsSetMenuResult(3);
        return 0;
    }
    // The season is brought up to date and saved before its status is read, because finishing this
    // weekend may be what completes the season.
    Options::SelectSeasonRaceTrack();
    Options::FinishRaceWeekend();
    gPlayerFile.Save();
    if (Season::GetStatus() == Season::kStatusFinished) {
        GoToPage("DRIVERRESULTS_CHAMP");
        static const char* const kPodium[] = {"CHAMP_WIN", "CHAMP_PODIUM_2ND", "CHAMP_PODIUM_3RD"};
        const SeasonEntry* entry = Season::GetPlayerEntry();
        // Points positions count from 0, so 1 is second place and picks CHAMP_PODIUM_2ND. The
        // podium page is requested after the results page and so takes its place; drivers further
        // down stay with the results.
        if (entry && entry->pointsPosition >= 0 && entry->pointsPosition <= 2)
            GoToPage(kPodium[entry->pointsPosition]);
    } else {
        GoToPage("DRIVERSTANDING_CHAMP");
    }
    return 0;
}

// Tells whether a session is to be stepped over. A championship mostly asks the season, the other
// modes their own switches. Race 1 and the event results fall to the default and are never off,
// which stops the loops that skip ahead.
bool Options_NextSessionButton::IsSessionSwitchedOff(int32_t session, int mode)
{
    const bool champ = mode == kModeChampionship;
    switch (session) {
    case kSessionPractice1:
        return champ ? !Season::GetRunPractice1() : !ModeRuns(pf::RunPractice1, mode);
    case kSessionPractice2:
        return champ ? !Season::GetRunPractice2() : !ModeRuns(pf::RunPractice2, mode);
    case kSessionQualify:
        return champ ? !Season::GetRunQualify() : !ModeRuns(pf::RunQualify, mode);
    case kSessionQualify2:
        // The mere presence of the key in the game database switches the session off for a
        // championship; its value is not looked at.
        return champ ? gGameDatabase.Find("SkipQualifying2") != nullptr : !ModeRuns(pf::RunQualify2, mode);
    case kSessionWarmup: {
        if (champ ? Season::GetRunWarmup() : ModeRuns(pf::RunWarmup, mode))
            return false;
        // A host who runs none of the sessions before it keeps the warm-up.
        const bool noneBefore = !ModeRuns(pf::RunPractice1, mode) && !ModeRuns(pf::RunPractice2, mode) &&
                                !ModeRuns(pf::RunQualify, mode) && !ModeRuns(pf::RunQualify2, mode);
        return !(NetComm::IsHost() && noneBefore);
    }
    case kSessionRace2:
        // A championship never reports its second race as switched off here.
        return !champ && !ModeRuns(pf::RunSecondRace, mode);
    default:
        return false;
    }
}

Options_NextSessionButton::Options_NextSessionButton() : Options_MultiLineButton(true) { SetPageFade(true); }

int Options_NextSessionButton::OnReleaseHook() { return StepSession(true); }

// Does more than refresh the button: it advances a host's overdue session, steps over switched-off
// sessions, and then picks the caption from what would come next. The session is therefore read
// again after each step.
int Options_NextSessionButton::OnUpdateHook()
{
    const int mode = GamebuttonsGameMode();
    int32_t session = Session();
    const bool host = NetComm::IsHost();
    const bool endurance = gPlayerFile[pf::EnduranceEvent].Get();

    if (host && session >= kSessionPractice1 && session <= kSessionWarmup) {
        const float now = SessionClock::Seconds();
        // Seconds since the phase ended, negative while it still runs. With an end at 900 and a
        // timeout of 30, the host waits at 925 and advances at 931.
        const float past = now - Steward::GetPhaseEnd();
        const int32_t timeout = gPlayerFile[pf::ServerSessionEndTimeout].Get();
        if (past > static_cast<float>(timeout)) {
            // The condition covers the trace line alone; the step below it is taken whatever the
            // game's state.
            if (gGame.GetState() != kStateRunning)
                TRACE(2, "Auto Advancing Server Session (%d) at et %.3f after %d seconds past session end", session,
                      now, static_cast<int>(past));
            StepSession(true);
            session = Session();
        }
    }

    const bool hiddenSession = session == kSessionPractice1 || session == kSessionPractice2 ||
                               session == kSessionQualify || session == kSessionWarmup ||
                               session == kSessionEventResults;
    const bool hiddenMode =
        mode == kModeQuickRace || mode == kModeRaceWeekend || mode == kModeChampionship || mode == kModeArcade;
    // A host never sees the button in any mode, as its sessions advance by the timeout above. In
    // the listed modes it is hidden for the listed sessions.
    const bool hidden = (hiddenMode && hiddenSession) || host;
    SetVisible(!hidden);
    SetDisabled(hidden);

    const bool client = NetComm::IsNetworked() && !host;
    // A client must wait for its host and steps nothing by itself. Endurance events keep all their
    // sessions, except where the mode is a championship.
    if (!client && (!endurance || mode == kModeChampionship)) {
        // A step that leaves the session where it was (a host whose session refuses to
        // move on) ends the loop: the next frame tries again.
        while (IsSessionSwitchedOff(session, mode)) {
            StepSession(false);
            const int32_t after = Session();
            if (after == session)
                break;
            session = after;
        }
    }

    if (session == kSessionOpenPractice || session == kSessionRace1 || session == kSessionRace2) {
        caption1.SetPlainText(Dictionary::Translate("CONTINUE"));
        return 0;
    }
    // Looks ahead without stepping: from practice 1 with practice 2 off and qualifying on, next
    // ends at qualifying. The search stops at race 1 at the latest.
    int32_t next = session + 1;
    if (!endurance) {
        while (next < kSessionRace1) {
            // For the caption a championship passes over the second qualifying regardless of the
            // game database key that IsSessionSwitchedOff consults.
            const bool off = mode == kModeChampionship && next == kSessionQualify2
                                 ? true
                                 : IsSessionSwitchedOff(next, mode);
            if (!off)
                break;
            ++next;
        }
        if (next == kSessionRace2 && IsSessionSwitchedOff(next, mode))
            ++next;
    }
    // From the event results the next number lies beyond the last session, so the caption becomes
    // MAIN MENU, the page StepSession goes to when such a weekend is over. Multiplayer and
    // championship keep CONTINUE.
    const bool ends = next >= kSessionEventResults && mode != kModeMultiplayer && mode != kModeChampionship;
    caption1.SetPlainText(Dictionary::Translate(ends ? "MAIN MENU" : "CONTINUE"));
    return 0;
}

Options_FinishSessionButton::Options_FinishSessionButton() : Options_MultiLineButton(true) { SetPageFade(true); }

// Finishes the session without leaving it: the remaining time is simulated and the first running
// slot finished, but no session step or page change follows.
int Options_FinishSessionButton::OnReleaseHook()
{
    gGame.SetPaused(true);
    SimulateRestOfSession();
    Steward::FinishFirstRunningSlot();
    SetDisabled(true);
    return 0;
}

int Options_FinishSessionButton::OnUpdateHook()
{
    const int mode = GamebuttonsGameMode();
    const int32_t session = Session();
    // Finishing early is offered in a race weekend or championship, outside the two races, and
    // only while time is left. At exactly the phase end the remainder is 0 and the button is
    // already disabled.
    bool disabled = !((mode == kModeRaceWeekend || mode == kModeChampionship) && session != kSessionRace1 &&
                      session != kSessionRace2);
    if (Steward::GetPhaseEnd() - SessionClock::Seconds() <= 0.0f)
        disabled = true;
    SetDisabled(disabled);
    return 0;
}

// ---- After a race ----

Options_ButtonPostRaceNav::Options_ButtonPostRaceNav() : Options_MultiLineButton(true) { SetPageFade(true); }

// Leads from a finished session to the next page, by mode and session. After a race it may take
// two releases: the first shows the podium page, the second advances the session. Multiplayer
// changes pages alone and leaves the advancing to the host.
int Options_ButtonPostRaceNav::OnReleaseHook()
{
    // Turned off before any page change below, and left off for later releases of this button.
    SetPageFade(false);
    const int mode = GamebuttonsGameMode();
    if (mode != kModeArcade)
        gPlayerFile.SaveCareer(false);
    const int32_t session = Session();
    Options_Screens* screens = Options_Screens::Get();

    // The first release after a podium finish shows the podium page.
    const auto podium = [&]() {
        // Returns true when it has changed the page, and the caller must then stop, so that the
        // session is not advanced yet. All three pages have to exist; a menu lacking one of them
        // goes straight on.
        static const char* const kPages[] = {"RACE_WIN", "RACE_PODIUM_2ND", "RACE_PODIUM_3RD"};
        if (!screens)
            return false;
        for (const char* name : kPages) {
            if (!screens->FindPage(name))
                return false;
        }
        const char* current = screens->GetCurrentPageName();
        // A release made while a podium page is showing is the second one: false lets the caller
        // advance the session instead of showing the same page again.
        for (const char* name : kPages) {
            if (current && strcasecmp(current, name) == 0)
                return false;
        }
        const int place = PodiumPlace();
        if (place == 0)
            return false;
        GoToPage(kPages[place - 1]);
        Sound::PlayMenuMusic(1);
        return true;
    };
    const auto weekendPodium = [&]() {
        static const char* const kPages[] = {"WEEKEND_WIN", "WEEKEND_PODIUM_2ND", "WEEKEND_PODIUM_3RD"};
        // Called after the results page has been requested, which the podium page then replaces
        // for places 1 to 3. Menu result 4 is set for every player.
        if (const int place = PodiumPlace())
            GoToPage(kPages[place - 1]);
        GamebuttonsSetMenuResult(4);
    };

    switch (mode) {
    case kModeQuickRace:
    case kModeRaceWeekend:
    case kModeArcade:
        switch (session) {
        case kSessionQualify:
        case kSessionQualify2:
            Options::ShowMonitorPage();
            return 0;
        case kSessionEventResults:
            GoToPage("MAIN MENU");
            GamebuttonsSetMenuResult(3);
            return 0;
        case kSessionRace1:
            if (podium())
                return 0;
            // With no second race the weekend ends here: the session advances and the results page
            // follows, with the weekend podium on top. With one, the way leads through the repair
            // page, or the monitor page for a hill climb.
            if (!gPlayerFile.Mode(pf::RunSecondRace, mode).Get()) {
                Options::GoToSession(-1);
                GoToPage("RACE_WEEKEND_RESULTS_SINGLE");
                weekendPodium();
            } else {
                Options::GoToSession(-1);
                if (HillClimbStart::IsEnabled())
                    Options::ShowMonitorPage();
                else
                    GoToPage("REPAIRPAGE");
                GamebuttonsSetMenuResult(4);
            }
            return 0;
        case kSessionRace2:
            if (podium())
                return 0;
            GoToPage("RACE_WEEKEND_RESULTS_SINGLE");
            Options::GoToSession(-1);
            weekendPodium();
            return 0;
        default:
            return 0;
        }
    case kModeChampionship:
        switch (session) {
        case kSessionQualify:
        case kSessionQualify2:
            Options::ShowMonitorPage();
            return 0;
        case kSessionRace1:
            if (podium())
                return 0;
            Options::GoToSession(-1);
            // The session is read anew because the line above may have advanced it: if race 2 has
            // come, the repair page is due, otherwise the weekend results.
            GoToPage(Session() == kSessionRace2 ? "REPAIRPAGE" : "RACE_WEEKEND_RESULTS_SINGLE");
            GamebuttonsSetMenuResult(4);
            return 0;
        case kSessionRace2:
            if (podium())
                return 0;
            Options::GoToSession(-1);
            GoToPage("RACE_WEEKEND_RESULTS_SINGLE");
            weekendPodium();
            return 0;
        case kSessionEventResults:
            // The round is closed before the season status is read, since the last round is the
            // one that turns it to finished.
            Options::SelectSeasonRaceTrack();
            Options::FinishRaceWeekend();
            GoToPage(Season::GetStatus() == Season::kStatusFinished ? "DRIVERRESULTS_CHAMP" : "DRIVERSTANDING_CHAMP");
            return 0;
        default:
            return 0;
        }
    case kModeMultiplayer: {
        const char* monitor = NetComm::IsHost() ? "MONITOR_MPHOST" : "MONITOR_MPCLIENT";
        if (session == kSessionRace2)
            GoToPage(monitor);
        else if (session == kSessionEventResults)
            GoToPage("RACE_WEEKEND_RESULTS_SINGLE");
        else
            GamebuttonsShowPage(monitor);
        return 0;
    }
    default:
        GoToPage("MAIN MENU");
        GamebuttonsSetMenuResult(3);
        return 0;
    }
}

// Holds the player on the page while other cars are still racing. Qualifying does not wait, and in
// multiplayer no slot is checked.
int Options_ButtonPostRaceNav::OnUpdateHook()
{
    const int32_t session = Session();
    if (session == kSessionQualify || session == kSessionQualify2) {
        SetDisabled(false);
        return 0;
    }
    bool waiting = false;
    if (GamebuttonsGameMode() != kModeMultiplayer) {
        for (int id = 0; id < DynMan::kDriverSlots && !waiting; ++id) {
            const Slot& slot = gDynMan.GetSlot(id);
            // The player's own car is left out, and one other active car still running is enough;
            // the loop condition then ends the search.
            waiting = slot.IsActive() && slot.GetRaceStatus().finishStatus == RaceStatus::kRunning &&
                      !slot.IsLocalPlayer();
        }
    }
    SetDisabled(waiting);
    return 0;
}

// ---- Back to the monitor ----

Options_BasicControlNavButton::Options_BasicControlNavButton() : Options_MultiLineButton(true) { SetPageFade(true); }

// Returns from the basic controls page to the page fitting the mode and session, then sets the
// input devices up again. Outside the running state it does neither.
int Options_BasicControlNavButton::OnReleaseHook()
{
    if (gGame.GetState() != kStateRunning)
        return -1;
    const int mode = GamebuttonsGameMode();
    const int32_t session = Session();
    switch (mode) {
    case kModeMultiplayer:
        // For a hill climb the monitor page is shown; otherwise the repair page, if a second race
        // is on. With neither the page stays, but the devices are still made anew.
        if (session == kSessionRace2) {
            if (HillClimbStart::IsEnabled())
                Options::ShowMonitorPage();
            else if (gPlayerFile.Mode(pf::RunSecondRace, mode).Get())
                GoToPage("REPAIRPAGE_MPCLIENT");
        } else {
            GoToPage(NetComm::IsHost() ? "MONITOR_MPHOST" : "MONITOR_MPCLIENT");
        }
        break;
    case kModeTimeTrial:
        GoToPage("MONITOR_TIMETRIAL");
        break;
    case kModeDriverDuel:
        GoToPage("MONITOR_DRIVERDUEL");
        break;
    case kModeDrivingSchool:
        GoToPage("MONITOR_SCHOOL");
        break;
    default:
        GoToPage(session == kSessionRace1 ? "REPAIRPAGE" : "MONITOR_SINGLE");
        break;
    }
    // Changed basic controls take effect with the devices made anew.
    HWInput::Post();
    HWInput::Setup();
    HWInput::Init();
    HWInput::Restart();
    // The menu's input is prepared last, once the devices have been restarted.
    if (screens)
        screens->PrepareMenuInput();
    return -1;
}

Options_RaceMonitorNavButton::Options_RaceMonitorNavButton() : Options_MultiLineButton(true) { SetPageFade(true); }

int Options_RaceMonitorNavButton::OnReleaseHook()
{
    // Both flags are static and shared with the camera and sound code; the hook changes no page
    // itself.
    CamMan::menuView = false;
    Sound::menuAmbience = true;
    return 0;
}

// The race waits on the monitor with its game clock stopped, where a fade would never
// end: the way back from the garage changes pages at once.
Options_ButtonGarageNavigateBackToMonitor::Options_ButtonGarageNavigateBackToMonitor()
    : Options_MultiLineButton(false)
{
}

int Options_ButtonGarageNavigateBackToMonitor::OnReleaseHook()
{
    // The garage's camera state is undone before the monitor page is shown: edit mode and the
    // second monitor go off, the normal view returns, and the camera is put on the player's car
    // before its starting view is selected.
    CamMan::SetEditMode(0);
    CamMan::secondMonitor = false;
    CamMan::RestoreNormalView();
    CamMan::ViewPlayerVehicle();
    CamMan::SelectStartingView(true);
    Options::ShowMonitorPage();
    // The time-trial tables refresh themselves once their classes come; until then the
    // screens have no such gizmos.
    if (GamebuttonsGameMode() == kModeTimeTrial && screens) {
        screens->FindGizmo("TIMETRIAL_TABLE_DOWNLOAD");
        screens->FindGizmo("TIMETRIAL_TABLE_UPLOAD");
        screens->FindGizmo("TIME_TRIAL_TABLE_LOCAL");
    }
    return -1;
}

// ---- Leaving ----

Options_ButtonLeaveTrack::Options_ButtonLeaveTrack() : Options_MultiLineButton(true) { SetPageFade(true); }

void Options_ButtonLeaveTrack::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    const int mode = GamebuttonsGameMode();
    // At the event results of a championship there is no leaving by this button. Visibility is
    // decided on page entry, so it holds until the page is entered again.
    SetVisible(!(mode == kModeChampionship && Session() == kSessionEventResults));
    switch (mode) {
    case kModePractice:
    case kModeDrivingSchool:
        SetCaption1("LEAVE TRACK");
        break;
    case kModeChampionship:
        SetCaption1("LEAVE CHAMPIONSHIP");
        break;
    case kModeTimeTrial:
    case kModeDriverDuel:
        // Time trial and driver duel keep the caption the button already has.
        break;
    default:
        SetCaption1("LEAVE EVENT");
        break;
    }
}

int Options_ButtonLeaveTrack::OnReleaseHook()
{
    // The third caption holds the text for the page that follows. When it is empty the menu text
    // is left as it was rather than blanked.
    if (caption3.GetText()[0])
        Options::SetMenuText(caption3.GetText());
    return 0;
}

} // namespace tarn
