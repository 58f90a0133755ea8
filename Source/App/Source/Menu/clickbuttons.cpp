// The game's one-purpose click buttons and check boxes.
#include "App/Source/Menu/clickbuttons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Menu/infolists.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "App/Source/Profile/simulator.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace tarn {

namespace {
// The results lists the finish button refreshes, by type index.
constexpr int32_t kPostRaceGrid = 24;
constexpr int32_t kPostEnduranceGrid = 25;
// Fallback for OnReleaseHook: it is looked up when the endurance or race grid of the current event
// is not found. If this one is missing too, the press does nothing and a later press may try
// again, because the started flag is not yet set.
constexpr int32_t kRaceResults = 972;

constexpr const char* kFailurePage = "JOIN FAILURE PAGE";
// The visual states a button has a frame for.
constexpr int kFrameStates = 6;

int32_t TypeIndex(const char* name) { return FindGizmoType(name); }

int ClickbuttonsGameMode() { return gPlayerFile.GetGameMode(); }
int32_t ClickbuttonsCurrentGameState() { return gGame.GetState(); }

// The text is stored before the page change, so the failure page already has its message when it
// opens. With no screens object the text is still stored, but no page is shown.
void ClickbuttonsShowFailure(const char* text)
{
    JoinPages::SetJoinFailureText(text);
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(kFailurePage, false);
}

// The screens' page history forgotten: the way back starts here.
void ClearPageHistory()
{
    // DropLastHistoryEntry reports failure with a negative value. The loop stops on that, since a
    // count that no longer falls would keep it running forever.
    if (Options_Screens* screens = Options_Screens::Get())
        while (screens->GetHistoryCount() > 0)
            if (screens->DropLastHistoryEntry() < 0)
                break;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The race-finished button
// ---------------------------------------------------------------------------------------

Options_RaceFinishedButton::Options_RaceFinishedButton(int32_t finishKind) : Options_MultiLineButton(true), kind(finishKind)
{
}

// Clearing started arms the button again: OnReleaseHook refuses to run while it is set, so without
// this a second visit to the page could not simulate a session.
void Options_RaceFinishedButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    SetDisabled(false);
    started = 0;
}

int Options_RaceFinishedButton::OnUpdateHook()
{
    // Mode 5 hides the button. It is the mode for which Options_ButtonNav::PageForMode picks the
    // _MPHOST and _MPCLIENT pages.
    SetVisible(gPlayerFile.GetGameMode() != 5);
    const bool finished = Steward::AllSlotsFinished();
    // A button of kind 1 presses itself once all slots have finished. This has to come before the
    // SetDisabled call below: were the button disabled first, the IsDisabled test would fail and
    // the automatic press would not happen.
    if (kind == 1 && finished && !IsDisabled())
        OnReleaseHook();
    SetDisabled(finished);
    return 0;
}

// Only kind 1 acts, and only once per page visit. The method finds a results list, refreshes it if
// it is a race grid, and then runs the rest of the session through SimulateSession, returning when
// that loop has ended.
int Options_RaceFinishedButton::OnReleaseHook()
{
    if (kind != 1 || started)
        return 0;
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return 0;
    Options_BaseGizmo* list =
        screens->GetGizmoById(gPlayerFile[pf::EnduranceEvent].Get() ? kPostEnduranceGrid : kPostRaceGrid);
    if (!list)
        list = screens->GetGizmoById(kRaceResults);
    if (!list)
        return 0;
    // Set before SimulateSession because its loop updates the menu gizmos. If such an update leads
    // back to this method, the flag makes it return at once instead of starting a second
    // simulation inside the first.
    started = 1;
    SetDisabled(true);
    if (auto* grid = dynamic_cast<Options_SelboxRaceGrid*>(list))
        grid->Refresh(nullptr);
    SimulateSession(true);
    return 0;
}

// Runs the session to its end in one blocking call. Window messages are pumped after each
// successful step, and with drawMenus the screens are updated and redrawn too, so the menu keeps
// moving while the caller waits.
void Options_RaceFinishedButton::SimulateSession(bool drawMenus)
{
    SessionSimulator simulator;
    Sound::StopAll();
    const int32_t session = gGame.GetSessionType();
    // Session types 1 to 8 have a phase to measure, so a phase from 100 to 700 gives a span of
    // 600. Other types pass 0.
    const float span = session >= 1 && session <= 8 ? Steward::GetPhaseEnd() - Steward::GetPhaseStart() : 0.0f;
    bool done = false;
    // Two things end the loop: Step returning false, or Step setting done. In the second case the
    // step's work is finished but messages are pumped and the menu is drawn one last time only if
    // the loop body is entered, which a set done prevents.
    while (simulator.Step(&done, span) && !done) {
        gOSMan.PumpMessages();
        if (drawMenus) {
            // The screens object is fetched again on each pass rather than held across the loop,
            // so the code copes if it is no longer there after messages were pumped.
            if (Options_Screens* screens = Options_Screens::Get()) {
                screens->UpdateGizmos();
                screens->Draw();
            }
        }
    }
    if (session == 6 || session == 7)
        Steward::AllSlotsFinished();
    if (HillClimbStart::IsEnabled())
        HillClimbStart::SortOrders();
}

// ---------------------------------------------------------------------------------------
// Click buttons
// ---------------------------------------------------------------------------------------

bool Options_GameClickButton::IsKind(const char* typeName) const { return kind >= 0 && kind == TypeIndex(typeName); }

// Entering a page with the exit button drops the page history, so the player cannot step back from
// it to earlier pages. Other kinds of this button leave the history alone.
void Options_AppButton::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    if (IsKind("APP_Button_ExitGame"))
        ClearPageHistory();
}

// The exit kind hands the menu a result of -1 and stays on its page; the other kinds go back to
// the main menu. Note that the two paths also return different values to the caller.
int Options_AppButton::OnReleaseHook()
{
    if (IsKind("APP_Button_ExitGame")) {
        if (Options_Screens* screens = Options_Screens::Get())
            screens->SetMenuResult(-1);
        return 0;
    }
    Options::ReturnToMainMenu();
    return -1;
}

// The locale is read from the dictionary, so it follows the loaded language texts. The comparison
// ignores case, and a null translation counts as not American. Options_ButtonSeasonPreview uses
// the same test.
bool Options_AmericanOnlyButton::IsAmericanLocale()
{
    const char* locale = Dictionary::Translate("__OSC_LOCALE_STRING");
    return locale && strcasecmp(locale, "American") == 0;
}

// Calling the update hook here hides the button from the start, instead of leaving it visible
// until the first update comes round.
void Options_AmericanOnlyButton::Init()
{
    Options_GameClickButton::Init();
    OnUpdateHook();
}

int Options_AmericanOnlyButton::OnUpdateHook()
{
    // This hook only takes the button away. With an American locale it touches nothing, so a
    // disabled or hidden state set elsewhere stays as it is.
    if (!IsAmericanLocale()) {
        SetDisabled(true);
        SetVisible(false);
    }
    return 0;
}

int Options_ButtonSchoolVisible::OnUpdateHook()
{
    SetVisible(ClickbuttonsGameMode() == kModeDrivingSchool);
    return 0;
}

// The locale is tested here alone, while Options_AmericanOnlyButton repeats its test on each
// update. A locale that changes later does not affect this button until Init runs again.
void Options_ButtonSeasonPreview::Init()
{
    Options_GameClickButton::Init();
    if (!Options_AmericanOnlyButton::IsAmericanLocale()) {
        SetDisabled(true);
        SetVisible(false);
    }
}

int Options_ButtonSeasonPreview::OnPressHook()
{
    // The path is the movie folder and the second caption joined as they are. No separator is put
    // between them, so the folder setting has to end with one.
    const std::string movie = gConfig.movieDir + caption2.GetText();
    gVidMan.PlayMovie(movie.c_str(), true);
    return 0;
}

// The levels do not follow the order of the tests: arcade is 0, pro is 1 and simulation is 2.
// Options_ModeDisplay reads the same numbers back to choose its frame. A button of another type
// leaves the difficulty unchanged.
int Options_ArcadeMode::OnReleaseHook()
{
    if (IsKind("App_Button_Arcade"))
        gPlayerFile.SetDifficulty(0);
    else if (IsKind("App_Button_Simulation"))
        gPlayerFile.SetDifficulty(2);
    else if (IsKind("App_Button_Pro"))
        gPlayerFile.SetDifficulty(1);
    return 0;
}

int Options_ButtonCockpit::OnReleaseHook()
{
    CamMan::ViewPlayerVehicle();
    CamMan::SelectCameraByName("COCKPIT", true);
    return 0;
}

// The third caption holds the seat position as two numbers, up first and then aft. The values are
// limited to what the chosen vehicle allows, stored in the player file, and shown by switching to
// the cockpit camera.
int Options_ButtonSeatPos::OnReleaseHook()
{
    char text[64];
    std::snprintf(text, sizeof text, "%s", caption3.GetText());
    float up = 0.0f, aft = 0.0f;
    char* end = nullptr;
    up = std::strtof(text, &end);
    // The second number is read from where the first one stopped, so "0.02 -0.05" gives up 0.02
    // and aft -0.05. If no first number was found, end still equals text and both values stay 0,
    // which means the neutral position.
    if (end && end != text)
        aft = std::strtof(end, nullptr);
    // Without a vehicle there are no limits to apply, and the numbers from the caption are stored
    // as read.
    if (const VehicleInfo* vehicle = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get())) {
        // std::clamp needs its lower bound to be no greater than its upper one, and the vehicle's
        // two limits may come in either order. With down at 0.05 and up at -0.03 the range becomes
        // -0.03 to 0.05, so a request of 0.08 is stored as 0.05.
        up = std::clamp(up, std::min(vehicle->maxSeatDown, vehicle->maxSeatUp), std::max(vehicle->maxSeatDown, vehicle->maxSeatUp));
        aft = std::clamp(aft, std::min(vehicle->maxSeatFront, vehicle->maxSeatRear),
                         std::max(vehicle->maxSeatFront, vehicle->maxSeatRear));
    }
    gPlayerFile[pf::SeatAdjustmentUp].Set(up);
    gPlayerFile[pf::SeatAdjustmentAft].Set(aft);
    CamMan::ViewPlayerVehicle();
    CamMan::SelectCameraByName("COCKPIT", true);
    return 0;
}

// The match is case-sensitive and finds "Custom" anywhere in the name. The hook hides the button
// but does not show it again when the name changes.
int Options_ButtonCustomChampInvisible::OnUpdateHook()
{
    if (std::strstr(gPlayerFile[pf::GDB].Get(), "Custom"))
        SetVisible(false);
    return 0;
}

int Options_ButtonCustomChampStart::OnReleaseHook()
{
    if (!std::strstr(gPlayerFile[pf::ChampGDB].Get(), "Custom"))
        return 0;
    gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Set(1.0f);
    gPlayerFile[pf::ENDURRaceLength].Set(1.0f);
    GoToPage("TEAM_SELECT_CUSTOMCHAMP");
    return -1;
}

// The car in use on entry is copied here, and the release puts it back. Whatever the player picks
// on the page in between is therefore undone by this button.
void Options_ButtonLastSelectedCar::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    remembered = gPlayerFile[pf::VehicleFile].Get();
}

int Options_ButtonLastSelectedCar::OnReleaseHook()
{
    gPlayerFile[pf::VehicleFile].Set(remembered.c_str());
    // In a championship the reserved car is left alone; in other modes it is brought back together
    // with the selected one so that the two stay equal.
    if (ClickbuttonsGameMode() != kModeChampionship)
        gPlayerFile[pf::ReservedVehicleFile].Set(remembered.c_str());
    return 0;
}

// Visibility depends on the mode and the disabled state on whether a save exists. Both are worked
// out on page entry, so a save made while the page is open shows up at the next entry.
void Options_ButtonLoadGame::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    const int mode = ClickbuttonsGameMode();
    SetVisible(mode != kModeTimeTrial && mode != kModeDriverDuel);
    SetDisabled(!StateMan::SaveExists());
}

// Both kinds of button call ReadState, but only the load kind passes true. A bad save sends either
// kind to the failure page; a good one starts the game for the load kind and changes no page for
// the other.
int Options_ButtonLoadGame::OnReleaseHook()
{
    const bool load = IsKind("APP_Button_LoadGame");
    const int code = StateMan::ReadState(load);
    if (code != StateMan::kRead) {
        ClickbuttonsShowFailure(Dictionary::Translate(StateMan::GetReadErrorText(code)));
        return -1;
    }
    if (!load)
        return 0;
    // A menu result of 1 is also what Options_JustRaceButton gives once its settings are ready.
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SetMenuResult(1);
    return -1;
}

int Options_ButtonSaveGame::OnReleaseHook()
{
    StateMan::SaveState();
    return 0;
}

// Shared by all buttons of this class, so one successful press disables the action for the others
// as well.
bool Options_ButtonMPEnactQualPositions::enacted = false;

// Kind 1 ignores the shared flag and is enabled only in session type 5. Other kinds are enabled
// until the order has been enacted.
int Options_ButtonMPEnactQualPositions::OnUpdateHook()
{
    if (kind == 1)
        SetDisabled(gGame.GetSessionType() != 5);
    else
        SetDisabled(enacted);
    return 0;
}

int Options_ButtonMPEnactQualPositions::OnReleaseHook()
{
    if (kind == 1 || enacted)
        return 0;
    enacted = true;
    // The right pane holds the host's chosen order; a full pane has no terminator.
    const int32_t* order = Options_SelBoxMPQualOrder::panes[0];
    // The entries are slot ids, read until a negative one or the end of the pane. With 4, 7, -1
    // slot 4 gets grid position 1 and slot 7 gets position 2. An id of kMaxSlots or more is
    // skipped, but its place stays used, so later cars do not move up.
    for (int i = 0; i < Options_SelBoxMPQualOrder::kPaneSize && order[i] >= 0; ++i)
        if (order[i] < Options_SelboxRaceGrid::kMaxSlots)
            gDynMan.GetSlot(order[i]).GetRaceStatus().gridPosition = i + 1;
    return 0;
}

// Builds a page name from a common stem and an ending for the current game mode. With stem
// "MONITOR_PAGE" and an endurance event in mode 2 the result is "MONITOR_PAGE_ENDURANCE". A mode
// without an ending gives an empty string, and a null stem counts as an empty one.
std::string Options_ButtonNav::PageForMode(const char* page)
{
    const char* suffix = nullptr;
    switch (ClickbuttonsGameMode()) {
    case 1: suffix = "_PRACTICE"; break;
    case 2:
    case 3: suffix = gPlayerFile[pf::EnduranceEvent].Get() ? "_ENDURANCE" : "_GRANDPRIX"; break;
    case 4: suffix = "_CHAMP"; break;
    case 5: suffix = NetComm::IsHost() ? "_MPHOST" : "_MPCLIENT"; break;
    case 7: suffix = "_GHOST"; break;
    case 8: suffix = "_DRIVERDUEL"; break;
    case 9: suffix = "_SCHOOL"; break;
    case 10: suffix = "_ARCADE"; break;
    default: return std::string();
    }
    // The finished name is cut at 63 characters, so a long stem can lose part of its ending. Page
    // names used with this method need to fit.
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", page ? page : "", suffix);
    return name;
}

// The stem comes from the button's release action, whose target is completed by PageForMode before
// the page change. Without an action there is nothing to complete, and the press is ignored.
int Options_ButtonNav::OnReleaseHook()
{
    const Options_GizmoAction* action = GetReleaseActions();
    if (!action)
        return 0;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(PageForMode(action->target.c_str()).c_str(), false);
    return -1;
}

// The popup is shared by several questions, so its text and the OK button's confirm kind are
// filled in before the page opens. The kind tells that button which question was answered: the
// download passes 2 and the install passes 3.
int Options_ButtonOnlineUpdate::Confirm(const char* question, int32_t confirmKind)
{
    if (auto* text = Options_Screens::FindUniqueGizmo("App_Unique_OK_Cancel_Text"))
        text->SetCaption1(Dictionary::Translate(question));
    if (auto* ok = Options_Screens::FindUniqueGizmoAs<Options_ButtonOKCancel_OK>("App_Button_OKCancel_OK"))
        ok->SetConfirmKind(confirmKind);
    GoToPage("OK CANCEL POPUP");
    return -1;
}

int Options_ButtonOnlineUpdate::OnReleaseHook() { return Confirm("Start downloading ZRK Update ?", 2); }

int Options_ButtonOnlineInstall::OnReleaseHook()
{
    return Confirm("ZRK will now close and the update will be installed.", 3);
}

int Options_HTTPButton::OnReleaseHook()
{
    // Only a web address goes to the desktop's opener; any other caption opens nothing.
    if (IsWebLink(caption2.GetText())) {
        // A full-screen game would cover the browser, so its window is minimised before the link
        // opens. A windowed game is left as it is.
        if (!gConfig.windowedMode)
            plat::MinimizeWindow(gOSMan.GetFrameWindow());
        OpenUrlIfUrl(caption2.GetText());
    }
    return -1;
}

// One generator serves all buttons of this type. It is seeded at the first call and keeps its
// state afterwards, so successive presses continue the same sequence instead of seeding again.
std::mt19937& Options_JustRaceButton::Random()
{
    static std::mt19937 random{std::random_device{}()};
    return random;
}

// Sets up a short race without practice, qualifying or warmup, then leaves the menu with result 1.
// The values are written to the race weekend settings themselves, so they replace what the player
// had chosen there.
int Options_JustRaceButton::OnReleaseHook()
{
    constexpr int kMode = kModeRaceWeekend;
    gPlayerFile[pf::DisplayTrackStats].Set(false);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kMode));
    gPlayerFile.Mode(pf::RunQualify, kMode).Set(false);
    gPlayerFile.Mode(pf::RunQualify2, kMode).Set(false);
    gPlayerFile.Mode(pf::RunPractice1, kMode).Set(false);
    gPlayerFile.Mode(pf::RunPractice2, kMode).Set(false);
    gPlayerFile.Mode(pf::RunWarmup, kMode).Set(false);
    gPlayerFile.Mode(pf::Weather, kMode).Set(1);
    gPlayerFile.Mode(pf::RaceLength, kMode).Set(0.1f);
    std::uniform_int_distribution<int> extra(0, 5);
    // The field is 8 opponents plus a draw from 0 to 5, so between 8 and 13 are requested.
    gPlayerFile.Mode(pf::Opponents, kMode).Set(8 + extra(Random()));
    // The count is read back from the setting, so the starting place below is worked out from the
    // number actually stored there.
    const int n = gPlayerFile.Mode(pf::Opponents, kMode).Get();
    // Fewer than two opponents leave no range to draw from: the random part is 0.
    int offset = 0;
    // The distribution needs an upper bound that is not below its lower one. For n = 1, n / 2 - 1
    // is -1 and the draw is skipped.
    if (n / 2 - 1 >= 0) {
        std::uniform_int_distribution<int> place(0, n / 2 - 1);
        offset = place(Random());
    }
    // Places the player in the rear half of the field. With 8 opponents the value runs from 4 to
    // 7, and with 13 it runs from 6 to 11, because n / 2 rounds down.
    gPlayerFile[pf::QuickRaceStartingPos].Set(n / 2 + offset);
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SetMenuResult(1);
    return -1;
}

// Turns the selected row of the host's chat grid into a network node, or returns -1 if that player
// cannot be kicked. The slot is written only on success, so the caller's value is unchanged
// otherwise.
int32_t Options_KickButton::SelectedNode(int* slot) const
{
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>("APP_Unique_SelBox_HostChatGrid");
    if (!list)
        return -1;
    const char* name = list->GetSelectedName();
    if (!name || !*name)
        return -1;
    char* end = nullptr;
    const long chosen = std::strtol(name, &end, 10);
    // The row's name has to be a plain slot number and nothing more. "12" is accepted if it is
    // below kMaxSlots, while "12a" is refused because the conversion stops at the letter.
    if (*end != '\0' || chosen < 0 || chosen >= Options_SelboxRaceGrid::kMaxSlots)
        return -1;
    uint8_t info[500];
    int32_t node = -1;
    // A slot without player information or with a negative node is refused, and so is the local
    // node, which keeps hosts from kicking themselves.
    if (!NetComm::GetSlotPlayerInfo(static_cast<int>(chosen), info, node) || node < 0 ||
        node == NetComm::GetLocalNodeId())
        return -1;
    *slot = static_cast<int>(chosen);
    return node;
}

int Options_KickButton::OnUpdateHook()
{
    int slot = -1;
    SetDisabled(SelectedNode(&slot) < 0);
    return 0;
}

// The selection is resolved again instead of reusing the result of the last update, since the
// player in that slot may have left in the meantime.
int Options_KickButton::OnReleaseHook()
{
    int slot = -1;
    const int32_t node = SelectedNode(&slot);
    if (node >= 0)
        NetComm::KickNode(node, 0);
    return 0;
}

void Options_MultiKickPlayer::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    SetVisible(NetComm::IsDedicatedSession());
}

// Called with the slot to act on, whose driver name becomes the button's caption. A null name
// gives an empty caption. The slot is kept until a kick has been requested or another one is
// chosen.
void Options_MultiKickPlayer::SelectSlot(int32_t slot, const char* driverName)
{
    selectedSlot = slot;
    SetCaption1(driverName ? driverName : "");
}

int Options_MultiKickPlayer::OnReleaseHook()
{
    if (!NetComm::IsNetworked())
        return 0;
    // Without a chosen slot there is nothing to ask for; the game's screens show no
    // message for it.
    if (selectedSlot < 0)
        return 0;
    NetComm::SendAdminRequest(NetComm::kAdminKick, selectedSlot);
    // Forgetting the slot makes a second press do nothing until a new player is picked, and the
    // caption goes back to asking for one.
    selectedSlot = -1;
    SetCaption1(Dictionary::Translate("select player"));
    return 0;
}

int Options_Online_Button_WhatsNew::OnPressHook()
{
    GoToPage("SIM_WHATS_NEW");
    return 0;
}

// The name and both passwords start out as empty strings on each visit, so text typed earlier does
// not reappear in the fields.
void Options_Online_Button_Register::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    MenuTextBuffers::onlineUserName[0] = '\0';
    MenuTextBuffers::onlinePassword[0] = '\0';
    MenuTextBuffers::confirmPassword[0] = '\0';
}

int Options_Online_Button_Register::OnPressHook()
{
    // The two entries must match exactly, including case. On a mismatch the failure page opens and
    // no connection is attempted.
    if (std::strcmp(MenuTextBuffers::onlinePassword, MenuTextBuffers::confirmPassword) != 0) {
        ClickbuttonsShowFailure(kMismatchText);
        return 0;
    }
    NetComm::ConnectToLobby();
    return 0;
}

int Options_ChangeDriver_Button::OnUpdateHook()
{
    SetDisabled(!NetComm::CanChangeDriver());
    return 0;
}

int Options_ChangeDriver_Button::OnReleaseHook()
{
    const Slot* car = gDynMan.GetPlayerSlot();
    const int32_t current = car ? car->GetCurrentDriver() : 0;
    // Swaps between drivers 0 and 1: from 0 the result is |0 - 1| = 1, and from 1 it is 0. With no
    // player slot the current driver is taken as 0, so driver 1 is requested.
    NetComm::RequestDriverChange(std::abs(current - 1));
    return 0;
}

// The game state is compared on page entry only. A change of state while the page is open does not
// show or hide the button.
void Options_OnlyDynPhaseButton::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    const bool shown = ClickbuttonsCurrentGameState() == wantedState;
    SetVisible(shown);
    SetDisabled(!shown);
}

void Options_PostRaceChat::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    SetVisible(ClickbuttonsGameMode() == kModeMultiplayer);
}

int Options_PostRaceChat::OnReleaseHook()
{
    if (ClickbuttonsGameMode() != kModeMultiplayer)
        return 0;
    GoToPage(NetComm::IsHost() ? "MPHOSTCHAT" : "MPCLIENTCHAT");
    return -1;
}

// The release is repeated on each update for as long as all slots are finished, because no flag
// records that it has already happened. The actions tied to this trigger must therefore tolerate
// being run again.
int Options_RaceFinishedTrigger::OnUpdateHook()
{
    if (Steward::AllSlotsFinished())
        OnRelease();
    return 0;
}

Options_Online_Button_SortGames* Options_Online_Button_SortGames::lastPressed = nullptr;

Options_Online_Button_SortGames::~Options_Online_Button_SortGames()
{
    // The shared pointer must not outlive its button. Left in place, it could match a new button
    // created at the same address, which would then appear selected without having been pressed.
    if (lastPressed == this)
        lastPressed = nullptr;
}

// The position in this table is the column number passed to the game list, so the order of the
// names matters. A button of an unlisted type sorts by column 0.
int32_t Options_Online_Button_SortGames::GetColumn() const
{
    static const char* const kColumns[] = {"App_Button_OnlineSortByGame",    "App_Button_OnlineSortByClass",
                                           "App_Button_OnlineSortByTrack",   "App_Button_OnlineSortBySession",
                                           "App_Button_OnlineSortByPlayers", "App_Button_OnlineSortByPing"};
    for (int c = 0; c < 6; ++c)
        if (IsKind(kColumns[c]))
            return c;
    return 0;
}

// Moves the button's frames to just behind its caption and widens the button to cover both.
// Options_Online_Button_SortPlayers uses it too. The new position is set, not added, so repeated
// calls with the same caption give the same result.
void Options_Online_Button_SortGames::PlaceSortMarker(Options_ClickButton* button)
{
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return;
    float w = 0.0f, h = 0.0f;
    screens->MeasureText(screens->GetCurrentFontName(), button->GetCaption1().GetText(), &w, &h);
    // The gap is 5 pixels after the rounded-down text width. A caption 40.7 wide gives x = 45, a
    // frame from 10 to 26 moves to 45 to 61, and the button becomes 61 wide.
    const int x = static_cast<int>(w) + 5;
    int lastWidth = 0;
    std::vector<GizmoFrame*> moved;
    for (int state = 0; state < kFrameStates; ++state) {
        GizmoFrame* frame = button->GetAttributeFrame(state);
        // Several states may share one frame, and a shared frame is handled once. The button's
        // final width therefore comes from the last distinct frame; with no frames at all it is
        // just x.
        if (!frame || std::find(moved.begin(), moved.end(), frame) != moved.end())
            continue;
        moved.push_back(frame);
        const int width = frame->right - frame->left;
        frame->left = x;
        frame->right = x + width;
        lastWidth = width;
    }
    button->SetSize(x + lastWidth, static_cast<int>(h));
}

void Options_Online_Button_SortGames::Init()
{
    Options_GameClickButton::Init();
    PlaceSortMarker(this);
}

int Options_Online_Button_SortGames::OnPressHook()
{
    // Recorded before the list is looked up, so this button shows as selected even when no game
    // list is registered.
    lastPressed = this;
    SetState(1);
    Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered();
    if (!list)
        return 0;
    const int32_t column = GetColumn();
    // A new column starts ascending, and the current column changes direction. Pressing column 2
    // while the list is sorted by column 0 gives 2 ascending, a second press gives 2 descending,
    // and a third gives ascending again.
    const bool ascending = column != list->GetSortColumn() || !list->IsSortAscending();
    list->SetSort(column, ascending);
    return 0;
}

int Options_Online_Button_SortGames::OnUpdateHook()
{
    // Comparing with the shared pointer leaves at most one sort button selected: pressing another
    // one clears this one at its next update.
    SetSelected(lastPressed == this);
    return 0;
}

void Options_Online_Button_SortPlayers::Init()
{
    Options_GameClickButton::Init();
    Options_Online_Button_SortGames::PlaceSortMarker(this);
}

int Options_Online_Button_SortPlayers::OnPressHook()
{
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>("App_Unique_Selbox_Online_LoggedPlayers");
    if (!list)
        return 0;
    const int32_t cell = IsKind("App_Unique_Players_InGame_Header") ? 1 : 0;
    ascending = cell != column || !ascending;
    column = cell;
    // SortRows receives the direction as a number, 2 for ascending and 3 for descending, followed
    // by the cell to sort by. Cell 1 belongs to the in-game header, and cell 0 to other types of
    // this button.
    list->SortRows(2 + (ascending ? 0 : 1), cell);
    return 0;
}

int Options_SelectEnduranceModeButton::OnReleaseHook()
{
    // The ordinary class filter is put aside once, when endurance mode is first chosen. With
    // filter 3 and endurance index 7, the first press saves 3 and selects 7. Without this test a
    // second press would save 7 over the 3 and lose the player's earlier choice.
    if (!gPlayerFile[pf::EnduranceEvent].Get()) {
        gPlayerFile[pf::NonChampIndex].Set(gPlayerFile[pf::ClassFilterIndex].Get());
        gPlayerFile[pf::ClassFilterIndex].Set(gPlayerFile[pf::Index24H].Get());
    }
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeRaceWeekend));
    gPlayerFile[pf::EnduranceEvent].Set(true);
    gPlayerFile.Mode(pf::StartMode, ClickbuttonsGameMode()).Set(1);
    // Refilled after the settings have changed, so the event list is built with the new filter and
    // endurance flag in place.
    if (auto* list = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampionship>("APP_Unique_Selbox_24HourEventSelect"))
        list->Refill();
    return 0;
}

// Taking the keyboard focus lets the splash page react to a key as well as to a click; OnKeys
// gives the focus up again.
void Options_SplashButton::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SetKeyboardFocus(this);
}

bool Options_SplashButton::OnKeys(const uint16_t*, int32_t count)
{
    if (count <= 0)
        return true;
    // The focus is released before the actions run, so a focus set by those actions is not wiped
    // out afterwards. It is cleared only while this button still holds it, which leaves another
    // gizmo's focus untouched.
    if (Options_Screens* screens = Options_Screens::Get())
        if (screens->GetKeyboardFocus() == this)
            screens->SetKeyboardFocus(nullptr);
    RunReleaseActions(0);
    return true;
}

int Options_ButtonBookPage::OnReleaseHook()
{
    if (auto* index = Options_Screens::FindUniqueGizmoAs<Options_SelBoxBookIndex>("APP_Unique_Selbox_Book_Index"))
        index->SetFolder(caption3.GetText());
    return 0;
}

int Options_ButtonChampNav::OnReleaseHook()
{
    // The buffer starts out zeroed, so it is an empty string if no award page is written into it.
    char page[64] = {};
    gPlayerFile.progress.ChooseAwardMovie(page, sizeof page);
    GoToPage(page);
    return 0;
}

// True only in championship mode, with a season present and its status at 3. The season is tested
// before the status, so the status is not asked for when there is no season.
bool Options_ButtonChampOptionsNav::IsSeasonOver()
{
    return ClickbuttonsGameMode() == kModeChampionship && gPlayerFile.career.GetSeason() && Season::GetStatus() == 3;
}

// The press clears race status and controller of all slots, and the release then leaves for the
// main menu. The cleanup is therefore done before the page changes.
int Options_ButtonChampOptionsNav::OnPressHook()
{
    for (int id = 0; id < Options_SelboxRaceGrid::kMaxSlots; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetRaceStatus().Reset();
        slot.GetVehicle().SetController(kControllerNone, false);
    }
    return 0;
}

int Options_ButtonChampOptionsNav::OnReleaseHook()
{
    // The history is dropped before the page change, so going back from the main menu does not
    // lead into the championship pages that were left.
    ClearPageHistory();
    GoToPage("MAIN MENU");
    return 0;
}

int Options_ButtonChampOptionsNav::OnUpdateHook()
{
    SetVisible(!IsSeasonOver());
    return 0;
}

void Options_ButtonDisableChampOver::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    SetVisible(!Options_ButtonChampOptionsNav::IsSeasonOver());
}

namespace {
Options_ScrollingSelect* LessonList()
{
    return Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>("APP_Unique_Selbox_DrivingSchoolFileList");
}
} // namespace

// Loads and starts the lesson selected in the file list. The list, the name and the file are
// checked first, and a failed check returns false with the player file and the session unchanged.
bool Options_ButtonDrivingSchoolLoad::LoadSelectedLesson()
{
    Options_ScrollingSelect* list = LessonList();
    const char* name = list ? list->GetSelectedName() : nullptr;
    if (!name || !*name)
        return false;
    // The lesson's name is a file of the lesson folder and nothing else.
    std::string path;
    if (!DrivingSchool::GetLessonPath(name, "", path) || !VfsCanOpen(path.c_str()))
        return false;
    // The player file keeps the name with its extension, while the calls below get it without.
    // "Braking.txt" is stored whole and loaded as "Braking"; with several dots, as in "A.B.txt",
    // only the last part is removed.
    gPlayerFile[pf::DrivingSchoolLesson].Set(name);
    std::string lesson = name;
    const size_t dot = lesson.find_last_of('.');
    if (dot != std::string::npos)
        lesson.resize(dot);
    // The lesson's settings are loaded before the pre-race state is entered and the lesson starts,
    // so both steps work with the lesson's values rather than the previous ones.
    DrivingSchool::LoadLessonSettings(lesson.c_str(), false);
    Options::EnterPreRace();
    DrivingSchool::RememberCameraView();
    DrivingSchool::StartLesson(lesson.c_str());
    return true;
}

int Options_ButtonDrivingSchoolLoad::OnUpdateHook()
{
    Options_ScrollingSelect* list = LessonList();
    SetDisabled(!list || list->GetSelectedIndex() < 0);
    return 0;
}

int Options_ButtonDrivingSchoolLoad::OnReleaseHook()
{
    // Other types of this button share the update hook, which needs a selected lesson, but their
    // release loads nothing here.
    if (IsKind("APP_Button_DrivingSchoolLoad_Confirm"))
        LoadSelectedLesson();
    return 0;
}

int Options_ButtonDrivingSchoolStart::OnUpdateHook()
{
    Options_ScrollingSelect* list = LessonList();
    bool disabled = !list || list->GetSelectedIndex() < 0;
    // Observing has an extra condition that only the lesson list itself can answer. It is asked
    // only if a lesson is selected, and a list of another type leaves the button enabled.
    if (!disabled && IsKind("APP_Button_DrivingSchool_Observe"))
        if (auto* lessons = dynamic_cast<Options_DrivingSchoolList*>(list))
            disabled = lessons->IsObserveDisabled();
    SetDisabled(disabled);
    return 0;
}

// The mode is set first because LoadSelectedLesson also starts the lesson. Training is what
// remains for types other than attempt and observe.
int Options_ButtonDrivingSchoolStart::OnReleaseHook()
{
    if (IsKind("APP_Button_DrivingSchool_Attempt"))
        DrivingSchool::SetAttemptMode();
    else if (IsKind("APP_Button_DrivingSchool_Observe"))
        DrivingSchool::SetObserveMode();
    else
        DrivingSchool::SetTrainingMode();
    Options_ButtonDrivingSchoolLoad::LoadSelectedLesson();
    if (Options_Screens* screens = Options_Screens::Get())
        screens->StopAllSounds();
    return 0;
}

namespace {
constexpr const char* kGarageRemoteList = "APP_Unique_Selbox_GarageSettingsFolderContentDisplay_Online_Remote";
constexpr const char* kTimeTrialRemoteList = "APP_Unique_Selbox_TimeTrialSettingsFolderContentDisplay_Online_Remote";
} // namespace

int Options_ButtonGarageOnlineRate::OnUpdateHook()
{
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>(kGarageRemoteList);
    SetDisabled(!list || list->GetSelectedIndex() < 0);
    return 0;
}

// This button stays enabled even without a selection. The release therefore checks the list and
// its selected row itself.
int Options_ButtonGarageOnlineRateSetup::OnUpdateHook()
{
    SetDisabled(false);
    return 0;
}

int Options_ButtonGarageOnlineRateSetup::OnReleaseHook()
{
    // The remote list builds the setup's local path when it takes the press.
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>(kGarageRemoteList);
    if (list && list->GetSelectedIndex() >= 0)
        list->OnPressHook();
    return 0;
}

int Options_ButtonTimeTrialOnlineRateSetup::OnUpdateHook()
{
    SetDisabled(false);
    return 0;
}

int Options_ButtonTimeTrialOnlineDownloadSetupConfirm::OnReleaseHook()
{
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>(kTimeTrialRemoteList);
    // Without a selected row the popup stays open and the list is untouched. Otherwise the popups
    // are dropped and the old rows give way to a single placeholder line.
    if (!list || list->GetSelectedIndex() < 0)
        return -1;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->DropPopupLayers();
    list->ClearRows();
    list->AddRow(Dictionary::Translate("Reading Folder..."));
    return -1;
}

int Options_ButtonGarageTelemetry::OnReleaseHook()
{
    const char* viewer = gPlayerFile[pf::DataAcquisitionEXE].Get();
    bool found = viewer && *viewer && VfsGetPathKind(viewer) == kVfsPathFile;
    // The stored path is tried first, and the refresh is made only when it does not lead to a
    // file. The setting must then be read again, because the pointer fetched earlier belongs to
    // the value before the refresh.
    if (!found && gPlayerFile.RefreshViewerPath()) {
        viewer = gPlayerFile[pf::DataAcquisitionEXE].Get();
        found = viewer && *viewer && VfsGetPathKind(viewer) == kVfsPathFile;
    }
    if (!found) {
        // Gives the player's click time to be seen before the page goes on.
        plat::SleepMs(3000);
        return 0;
    }
    TelemetryLog::LaunchViewer();
    return 0;
}

// Kind 1 applies the player's axis settings and control set and then resets the control states.
// Other kinds prepare the input for the menu again, which makes the two kinds a pair around an
// input test.
int Options_ButtonTestInput::OnReleaseHook()
{
    if (kind == 1) {
        HWInput::ApplyAxisSettings();
        HWInput::ApplyControlSet();
        HWInput::ResetControlStates();
    } else if (Options_Screens* screens = Options_Screens::Get()) {
        screens->PrepareMenuInput();
    }
    return 0;
}

namespace {
Options_ControlConfigurationList* ControlList()
{
    return Options_Screens::FindUniqueGizmoAs<Options_ControlConfigurationList>("APP_Unique_SelBox_ControlConfigList");
}
} // namespace

// The buttons act as tabs: the one whose page is showing is disabled. Without a control list they
// all stay enabled, and a press then has no effect.
int Options_ControlListButton::OnUpdateHook()
{
    Options_ControlConfigurationList* list = ControlList();
    SetDisabled(list && list->GetPage() == kind);
    return 0;
}

int Options_ControlListButton::OnPressHook()
{
    if (Options_ControlConfigurationList* list = ControlList())
        list->SetPage(kind);
    return 0;
}

// Fills the driver and team standings for one category. The index is set before Init and Fill so
// that the rows are built for the new category. Fill gets 1 for drivers and 0 for teams, and a
// list that is not on the screens is skipped.
void Options_Button_CH_CategoryPoints::FillStandings(int32_t category)
{
    auto* drivers = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampStandings>("APP_Unique_Selbox_CH_PreraceDriverStandings");
    auto* teams = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampStandings>("APP_Unique_Selbox_CH_PreraceConstructorStandings");
    for (Options_SelBoxChampStandings* list : {drivers, teams}) {
        if (!list)
            continue;
        list->SetCategoryIndex(category);
        list->Init();
        list->Fill(list == drivers ? 1 : 0);
    }
}

int Options_Button_CH_CategoryPoints::OnUpdateHook()
{
    auto* drivers = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampStandings>("APP_Unique_Selbox_CH_PreraceDriverStandings");
    const bool byCategory = drivers && drivers->GetCategoryIndex() != 0;
    // The button for the view already shown is disabled. A category index of 2 disables the button
    // with shownCategory 1, and an index of 0 disables the other. With no driver list both stay
    // enabled.
    SetDisabled(shownCategory == 1 ? byCategory : drivers && !byCategory);
    return 0;
}

int Options_Button_CH_CategoryPoints::OnReleaseHook()
{
    FillStandings(shownCategory);
    return 0;
}

// Builds the choices as "ALL" at index 0 followed by the database categories from index 1. The
// highest index therefore equals the number of categories, unless the database lowers it.
void Options_CategoryList::OnPageEnter()
{
    Options_GameClickButton::OnPageEnter();
    if (IsKind("App_CH_ListDescription_Button"))
        return;
    ClearTextItems();
    AddTextItem("ALL", 0, false);
    int32_t count = 0;
    if (const ConfigNode* categories = gGameDatabase.Find("CATEGORY"))
        for (int i = 0; i < categories->CountChildren(); ++i, ++count)
            AddTextItem(categories->GetChild(i)->GetValue(), 0, false);
    highest = count;
    // The database may limit how many categories the button steps through. With 5 categories, "3"
    // lowers the highest index to 3, while "0", "9" or text without a leading number leaves it at
    // 5.
    if (const char* lists = gGameDatabase.GetValue("CategoryLists")) {
        char* end = nullptr;
        const long n = std::strtol(lists, &end, 10);
        if (end != lists && n >= 1 && n <= count)
            highest = static_cast<int32_t>(n);
    }
    if (current > highest)
        current = 0;
    if (Options_Screens::FindUniqueGizmo("APP_Unique_SelBox_RaceGrid")) {
        // The release hook advances by one, so stepping back first makes it land on the grid's
        // filter. With filter 2 current becomes 1 and the release returns it to 2; with filter 0
        // it goes to -1 and back to 0. A filter above the highest index wraps to 0.
        current = Options_SelboxRaceGrid::classFilter - 1;
        OnReleaseHook();
    }
}

int Options_CategoryList::OnReleaseHook()
{
    if (IsKind("App_CH_ListDescription_Button")) {
        if (auto* drivers = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampStandings>("APP_Unique_Selbox_CH_PreraceDriverStandings")) {
            // The filter belongs to the driver standings and is changed through a pointer.
            // Options_CheckBoxChampTeamCar can be bound to the same value, so the two controls
            // affect each other. The list has to be rebuilt afterwards to show the change.
            int32_t* filter = drivers->CategoryFilter();
            *filter = *filter ? 0 : 1;
            drivers->Init();
            drivers->Fill(1);
        }
        return 0;
    }
    if (IsKind("App_DescriptionList_Button"))
        return 0;
    // Steps through the choices in a circle: with a highest index of 3 the sequence is 0, 1, 2, 3
    // and then 0 again. If the race grid exists, its shared class filter follows.
    current = current + 1 > highest ? 0 : current + 1;
    if (Options_Screens::FindUniqueGizmo("APP_Unique_SelBox_RaceGrid"))
        Options_SelboxRaceGrid::classFilter = current;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Check boxes
// ---------------------------------------------------------------------------------------

void ShowCheckState(Options_CheckBox* box, bool on)
{
    // States 0 and 1 are the enabled frames for on and off, and 4 and 5 are the disabled ones. The
    // choice depends on the disabled flag, so a caller has to set that flag before calling this.
    if (box->IsDisabled())
        box->SetState(on ? 4 : 5);
    else
        box->SetState(on ? 0 : 1);
}

namespace {
// The bound settings of the check boxes, by type name.
enum Binding : int32_t {
    kShowAllPlayers, kDistanceInLaps, kCollisions, kHud, kMessageDetail, kPlayMovies, kBroadcastOverlay,
    kRearview, kFullCourseYellow, kRecordReplays, kPitboard, kCornerMarkers, kPitExitMarkers,
    kSpecialClasses, kSingleMakeClasses, kWheelVisible, kVirtualMirror, kWindscreen, kVertexDamage,
    kDriverAnimations, kTrackAnimations, kLetterbox, kPassengers, kUniqueVehicles, kChatInCar,
    kAllowAIControl, kReplaysDated, kSwayingTrees, kHoldGearButton, kMoTeC, kHDWheels, kMenuSounds,
    kScaleTOD, kMonitorSounds, kMouseSteer, kMouseThrottle, kMouseBrakes, kMouseGears, kTimeTrialPersistent,
    kBindingCount
};

// Links a gizmo type to the setting it switches. A locked row is disabled when its page is entered
// in game state 5.
struct BindingRow {
    const char* typeName;
    Binding binding;
    bool locked;
};

// The names are lookup keys and have to keep their exact spelling to match the gizmo types. The
// order of the rows is free, since each one carries its own binding.
constexpr BindingRow kBindings[] = {
    {"App_SpinBox_Players_Online_ShowAll", kShowAllPlayers, false},
    {"APP_CheckBox_DistanceInLaps", kDistanceInLaps, false},
    {"APP_CheckBox_Collisions", kCollisions, false},
    {"APP_SpinBox_GameOpt_HUD", kHud, false},
    {"App_SpinBox_GameOpt_MessageCenterDetail", kMessageDetail, false},
    {"APP_SpinBox_GameOpt_PlayMovies", kPlayMovies, false},
    {"APP_SpinBox_GraphOpt_BroadcastOverlay", kBroadcastOverlay, false},
    {"APP_SpinBox_GraphOpt_Rearveiw", kRearview, false},
    {"APP_SpinBox_RaceCond_FullCourseYellow", kFullCourseYellow, true},
    {"APP_ToggleButton_Replay", kRecordReplays, false},
    {"App_Checkbox_Pitboard", kPitboard, false},
    {"App_Checkbox_CornerMarkers", kCornerMarkers, true},
    {"App_Checkbox_PitExitMarkers", kPitExitMarkers, true},
    {"App_CheckBox_ShowSpecialClasses", kSpecialClasses, false},
    {"App_CheckBox_ShowSMClasses", kSingleMakeClasses, false},
    {"App_Checkbox_VisibleSteeringWheel", kWheelVisible, true},
    {"App_Checkbox_VirtualMirror", kVirtualMirror, true},
    {"App_Checkbox_WindScreen", kWindscreen, true},
    {"App_Checkbox_VertexDamage", kVertexDamage, true},
    {"App_Checkbox_DriverAnimations", kDriverAnimations, true},
    {"App_Checkbox_TrackAnimations", kTrackAnimations, true},
    {"App_Checkbox_Letterbox", kLetterbox, false},
    {"App_Checkbox_MultiPassenger", kPassengers, false},
    {"App_Checkbox_MultiUniqueVehicles", kUniqueVehicles, false},
    {"App_Checkbox_MultiAllowIncarChat", kChatInCar, false},
    {"App_Checkbox_AllowAIControl", kAllowAIControl, false},
    {"App_Checkbox_UniqueReplay", kReplaysDated, false},
    {"App_Checkbox_SwayingTrees", kSwayingTrees, false},
    {"App_Checkbox_HoldGearButton", kHoldGearButton, false},
    {"App_Checkbox_MoTeCADL", kMoTeC, false},
    {"App_Checkbox_HDWheels", kHDWheels, true},
    {"App_Checkbox_MenuSounds", kMenuSounds, false},
    {"App_Checkbox_ScaleTOD", kScaleTOD, false},
    {"App_Checkbox_MonitorSounds", kMonitorSounds, false},
    {"App_Checkbox_MouseSteer", kMouseSteer, false},
    {"App_Checkbox_MouseThrottle", kMouseThrottle, false},
    {"App_Checkbox_MouseBrakes", kMouseBrakes, false},
    {"App_Checkbox_MouseGears", kMouseGears, false},
    {"APP_Checkbox_TimeTrialPersistent", kTimeTrialPersistent, false},
};

// Gives the address of a field in the player's control set, or null if there is no set. The
// pointer is valid only as long as that set exists, so the callers fetch it again for each use
// instead of keeping it.
PFData<bool>* ControlSetByte(PFData<bool> ControlSet::*field)
{
    ControlSet* set = gPlayerFile.controlSet;
    return set ? &(set->*field) : nullptr;
}
} // namespace

// The type is resolved to a binding once, here, and the other methods work from that binding. A
// type missing from the table keeps the member's default.
Options_SBCheckBox::Options_SBCheckBox(int32_t type) : typeIndex(type)
{
    for (const BindingRow& row : kBindings)
        if (TypeIndex(row.typeName) == type) {
            binding = row.binding;
            break;
        }
}

// This method, BoundByte and BoundRawByte divide the settings by storage type, and no binding
// appears in more than one of them. The HUD is in none, because its setting is an enumeration and
// needs a cast, so the callers handle it separately.
PFData<int32_t>* Options_SBCheckBox::BoundInteger() const
{
    switch (binding) {
    case kMessageDetail: return &gPlayerFile[pf::MessageCenterDetail];
    case kPlayMovies: return &gPlayerFile[pf::PlayMovies];
    case kBroadcastOverlay: return &gPlayerFile[pf::BroadcastOverlay];
    case kRearview: return &gPlayerFile[pf::Rearview];
    case kRecordReplays: return &gPlayerFile[pf::RecordReplays];
    default: return nullptr;
    }
}

PFData<bool>* Options_SBCheckBox::BoundByte() const
{
    switch (binding) {
    case kShowAllPlayers: return &gPlayerFile[pf::ShowAllLobbyPlayers];
    case kDistanceInLaps: return &gPlayerFile[pf::RaceDistanceInLaps];
    case kCollisions: return &gPlayerFile[pf::CollisionsEnabled];
    // This setting is kept per game mode, so the address returned depends on the mode in force at
    // the time of the call.
    case kFullCourseYellow: return &gPlayerFile.Mode(pf::FullCourseYellows, kModeCurrent);
    case kPitboard: return &gPlayerFile[pf::DisplayPitBoard];
    case kCornerMarkers: return &gPlayerFile[pf::CornerMarkers];
    case kPitExitMarkers: return &gPlayerFile[pf::PitDirectionIndicator];
    case kSpecialClasses: return &gPlayerFile[pf::ShowSpecialClasses];
    case kSingleMakeClasses: return &gPlayerFile[pf::ShowSingleMakeClasses];
    case kWheelVisible: return &gPlayerFile[pf::SteeringWheelVisibleInCockpit];
    case kVirtualMirror: return &gPlayerFile[pf::VirtualMirrors];
    case kWindscreen: return &gPlayerFile[pf::WindscreenDirtBuildup];
    case kVertexDamage: return &gPlayerFile[pf::VertexDamage];
    case kDriverAnimations: return &gPlayerFile[pf::DriverAnimations];
    case kTrackAnimations: return &gPlayerFile[pf::TrackAnimations];
    case kLetterbox: return &gPlayerFile[pf::LetterboxMode];
    case kUniqueVehicles: return &gPlayerFile[pf::UniqueVehicleCheck];
    case kChatInCar: return &gPlayerFile[pf::AllowChatInCar];
    case kAllowAIControl: return &gPlayerFile[pf::AllowAIControl];
    case kReplaysDated: return &gPlayerFile[pf::ReplaysDated];
    case kSwayingTrees: return &gPlayerFile[pf::SwayingTrees];
    case kHoldGearButton: return ControlSetByte(&ControlSet::gearSelectButtonHold);
    case kMoTeC: return &gPlayerFile[pf::ShowMoTeCInCockpit];
    case kMenuSounds: return &gPlayerFile[pf::MenuMouseSounds];
    case kMouseSteer: return ControlSetByte(&ControlSet::mouseSteering);
    case kMouseThrottle: return ControlSetByte(&ControlSet::mouseThrottle);
    case kMouseBrakes: return ControlSetByte(&ControlSet::mouseBrakes);
    case kMouseGears: return ControlSetByte(&ControlSet::mouseGears);
    case kTimeTrialPersistent: return &gPlayerFile[pf::TimeTrialPersistent];
    default: return nullptr;
    }
}

// These two switches are plain bytes outside the player file, so they are written directly instead
// of through Set.
uint8_t* Options_SBCheckBox::BoundRawByte() const
{
    switch (binding) {
    case kPassengers: return &NetComm::passengers;
    case kMonitorSounds: return &Sound::monitorSounds;
    default: return nullptr;
    }
}

void Options_SBCheckBox::Init()
{
    Options_CheckBox::Init();
    for (const BindingRow& row : kBindings)
        if (row.binding == binding && row.locked)
            locked = 1;
}

// Reads the bound setting afresh and draws it. The HUD is tested first and then the three storage
// types in turn; a box with no setting behind it is drawn as off.
void Options_SBCheckBox::Reshow()
{
    bool on = false;
    if (binding == kHud)
        on = static_cast<int32_t>(gPlayerFile[pf::HUD].Get()) != 0;
    else if (PFData<int32_t>* number = BoundInteger())
        on = number->Get() != 0;
    else if (PFData<bool>* byte = BoundByte())
        on = byte->Get();
    else if (uint8_t* raw = BoundRawByte())
        on = *raw == 1;
    ShowCheckState(this, on);
}

void Options_SBCheckBox::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    SetDisabled(locked && ClickbuttonsCurrentGameState() == 5);
    Init();
    // Comes last because the frame depends on the disabled flag set above as well as on the value.
    Reshow();
}

int Options_SBCheckBox::OnPressHook()
{
    PFData<int32_t>* number = BoundInteger();
    PFData<bool>* byte = BoundByte();
    uint8_t* raw = BoundRawByte();
    // A box without a setting behind it ignores the press. This covers mouse and gear boxes too
    // when the player has no control set, as their pointers are then null.
    if (!number && !byte && !raw && binding != kHud)
        return 0;
    // A press on a disabled box changes no setting; the stored value is merely drawn again.
    if (IsDisabled()) {
        Reshow();
        return 0;
    }
    if (binding == kHud) {
        const bool on = static_cast<int32_t>(gPlayerFile[pf::HUD].Get()) != 0;
        gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(on ? 0 : 1));
    } else if (number) {
        // Message detail has more than two levels, so switching it on picks 3 where the others use
        // 1. A box at level 2 goes to 0 on the first press and to 3 on the second; the level in
        // between is not restored.
        if (binding == kMessageDetail)
            number->Set(number->Get() != 0 ? 0 : 3);
        else
            number->Set(number->Get() != 0 ? 0 : 1);
    } else if (raw) {
        *raw = *raw ? 0 : 1;
    } else {
        byte->Set(!byte->Get());
        // The rows shown were gathered under the old setting, so the list is emptied when the
        // choice of players changes.
        if (binding == kShowAllPlayers) {
            if (auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>("App_Unique_Selbox_Online_LoggedPlayers"))
                list->ClearRows();
        }
    }
    Reshow();
    // Runs after the new value has been stored, so the preset is applied with the changed steering
    // choice in place.
    if (binding == kMouseSteer)
        gPlayerFile.ApplyDifficultyPreset(false);
    return 0;
}

void Options_TimeAccelCheckBox::Update()
{
    // A scale of exactly 1.0 is normal speed and shows as off; anything else shows as on. The box
    // is hidden in multiplayer and in sessions 6 and 7, which SimulateSession also singles out.
    SetState(gVidMan.GetTimeScale() == 1.0 ? 1 : 0);
    const int32_t session = gGame.GetSessionType();
    SetVisible(ClickbuttonsGameMode() != kModeMultiplayer && session != 6 && session != 7);
}

int Options_TimeAccelCheckBox::OnPressHook()
{
    gVidMan.SetTimeScale(gVidMan.GetTimeScale() == 1.0 ? 1 : 0);
    Update();
    return 0;
}

// The state comes from the camera manager and is not kept in the box, so it is right even if the
// timer was started or stopped elsewhere.
void Options_RandomCameraCheckBox::Update() { SetState(CamMan::IsCameraTimerArmed() ? 0 : 1); }

int Options_RandomCameraCheckBox::OnPressHook()
{
    if (CamMan::IsCameraTimerArmed())
        CamMan::StopCameraTimer();
    else
        CamMan::StartCameraTimer(1, 15);
    Update();
    return 0;
}

void Options_QualifyingCameraCheckBox::Update() { SetState(CamMan::followQualifying ? 0 : 1); }

int Options_QualifyingCameraCheckBox::OnPressHook()
{
    CamMan::followQualifying = !CamMan::followQualifying;
    Update();
    return 0;
}

// The direction has no flag of its own: a negative steering force means reversed and shows as on.
// Without a control set the box shows as off.
void Options_FFBReverseCheckBox::Update()
{
    const ControlSet* set = gPlayerFile.controlSet;
    SetState(set && set->ffb.steerForceInputMax.Get() < 0.0f ? 0 : 1);
}

int Options_FFBReverseCheckBox::OnPressHook()
{
    ControlSet* set = gPlayerFile.controlSet;
    if (!set)
        return 0;
    const float steer = set->ffb.steerForceInputMax.Get();
    const bool negative = !(steer < 0.0f);
    // Both values are given the same sign from their absolute size, not simply negated, so they
    // cannot end up opposed. A steer of 100 with a pull of -0.5 becomes -100 and -0.5, and the
    // next press gives 100 and 0.5.
    set->ffb.steerForceInputMax.Set(negative ? -std::fabs(steer) : std::fabs(steer));
    const float pull = set->ffb.rumbleStripPullFactor.Get();
    set->ffb.rumbleStripPullFactor.Set(negative ? -std::fabs(pull) : std::fabs(pull));
    Update();
    // With the menu active, the input system is also run through its restart sequence. Otherwise
    // the new signs are just stored in the control set.
    if (Options::IsMenuActive()) {
        HWInput::Post();
        HWInput::Setup();
        HWInput::Init();
        HWInput::Restart();
    }
    return 0;
}

namespace {
// Arcade and simulation keep separate music settings. Returning a reference lets the check box
// read and flip the one that applies now, while the other keeps its value.
PFData<bool>& InCarMusic()
{
    return gPlayerFile[pf::ArcadeMode].Get() ? gPlayerFile[pf::MusicOnTrackArcade] : gPlayerFile[pf::MusicOnTrackSim];
}
} // namespace

void Options_InCarMusicCheckBox::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    ShowCheckState(this, InCarMusic().Get());
}

int Options_InCarMusicCheckBox::OnPressHook()
{
    PFData<bool>& music = InCarMusic();
    music.Set(!music.Get());
    ShowCheckState(this, music.Get());
    return 0;
}

void Options_ModeDisplay::Update()
{
    const int level = gPlayerFile.GetDifficulty();
    SetState(level == 0 ? 0 : level == 1 ? 1 : 2);
}

// The box works from its own copy of the setting, taken when it is created. A press flips the copy
// and then writes it to the player file, so the two agree after each press.
Options_MultiAnnounceCheckBox::Options_MultiAnnounceCheckBox() : announce(gPlayerFile[pf::AnnounceHost].Get()) {}

void Options_MultiAnnounceCheckBox::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    ShowCheckState(this, announce);
}

int Options_MultiAnnounceCheckBox::OnPressHook()
{
    announce = !announce;
    gPlayerFile[pf::AnnounceHost].Set(announce);
    ShowCheckState(this, announce);
    return 0;
}

void Options_ReplayFidelityCheckBox::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    ShowCheckState(this, gPlayerFile[pf::SuperPlayerReplay].Get());
}

int Options_ReplayFidelityCheckBox::OnPressHook()
{
    PFData<bool>& byte = gPlayerFile[pf::SuperPlayerReplay];
    byte.Set(!byte.Get());
    ShowCheckState(this, byte.Get());
    return 0;
}

// Binds the box either to the race grid's switch or to the driver standings' filter. The address
// is taken once and points into another gizmo, so that gizmo has to exist before this box is
// created and stay alive as long as the box is used.
Options_CheckBoxChampTeamCar::Options_CheckBoxChampTeamCar(int32_t typeIndex)
    : gridKind(typeIndex == TypeIndex("App_Checkbox_TeamCar_Grid"))
{
    if (gridKind) {
        if (auto* grid = Options_Screens::FindUniqueGizmoAs<Options_SelboxRaceGrid>("APP_Unique_SelBox_RaceGrid"))
            bound = &grid->teamCarSwitch;
    } else if (auto* standings = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampStandings>("APP_Unique_Selbox_CH_PreraceDriverStandings")) {
        bound = standings->CategoryFilter();
    }
}

void Options_CheckBoxChampTeamCar::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    ShowCheckState(this, bound && *bound != 0);
}

int Options_CheckBoxChampTeamCar::OnPressHook()
{
    if (!bound)
        return 0;
    *bound = *bound ? 0 : 1;
    // The standings have to be rebuilt to show the changed filter. The grid kind only flips the
    // switch and leaves the grid to read it.
    if (!gridKind) {
        if (auto* standings = Options_Screens::FindUniqueGizmoAs<Options_SelBoxChampStandings>("APP_Unique_Selbox_CH_PreraceDriverStandings")) {
            standings->Init();
            standings->Fill(1);
        }
    }
    ShowCheckState(this, *bound != 0);
    return 0;
}

void Options_CheckBoxRaceBestLaps::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    SetState(1);
}

int Options_CheckBoxRaceBestLaps::OnPressHook()
{
    // The endurance flag chooses between the two result grids, as it does for the race-finished
    // button. A missing grid, or a gizmo of another type under that name, makes the press do
    // nothing.
    auto* grid = Options_Screens::FindUniqueGizmoAs<Options_SelboxRaceGrid>(gPlayerFile[pf::EnduranceEvent].Get() ? "APP_Unique_SelBox_PostEnduranceGrid"
                                                                                      : "APP_Unique_SelBox_PostRaceGrid");
    if (!grid)
        return 0;
    grid->SetResultsList(!grid->IsResultsList());
    // The grid is asked again after the change, so the box shows the mode the grid reports and not
    // the one that was requested. State 0 stands for the results list.
    SetState(grid->IsResultsList() ? 0 : 1);
    return 0;
}

// A type that is neither the championship nor the multiplayer box is bound to quick race and
// counts as plain. The plain flag is computed from boundMode, so boundMode has to be declared
// before it in the class, because members are initialised in declaration order.
Options_CheckBoxTimeScaleWeather::Options_CheckBoxTimeScaleWeather(int32_t typeIndex)
    : boundMode(typeIndex == TypeIndex("App_Checkbox_CH_TimeScaledWeather")   ? kModeChampionship
                : typeIndex == TypeIndex("App_Checkbox_MP_TimeScaledWeather") ? kModeMultiplayer
                                                                              : kModeQuickRace),
      plainKind(boundMode == kModeQuickRace)
{
}

void Options_CheckBoxTimeScaleWeather::Reshow()
{
    ShowCheckState(this, gPlayerFile.OfCurrentMode(pf::TimeScaledWeather).Get());
}

void Options_CheckBoxTimeScaleWeather::OnPageEnter()
{
    Options_CheckBox::OnPageEnter();
    SetDisabled(Options::IsMenuActive());
    Reshow();
}

int Options_CheckBoxTimeScaleWeather::OnPressHook()
{
    if (IsDisabled()) {
        Reshow();
        return 0;
    }
    PFData<bool>& bound = gPlayerFile.Mode(pf::TimeScaledWeather, boundMode);
    bound.Set(!bound.Get());
    // The plain box stands for five modes at once. The other four receive a copy of the new value
    // instead of being flipped themselves, so they end up equal: with quick race off and practice
    // on, one press leaves both on.
    if (plainKind)
        for (int mode : {kModePractice, kModeRaceWeekend, kModeTimeTrial, kModeDriverDuel})
            gPlayerFile.Mode(pf::TimeScaledWeather, mode).Set(bound.Get());
    Reshow();
    return 0;
}

void Options_WeatherIcon::Update()
{
    // One flag decides whether the projected or the forecast weather is shown. Condition 2 uses
    // frame 1, condition 3 uses frame 2, and other values fall back to frame 0.
    const int condition = projected ? Weather::GetProjectedIcon() : Weather::GetForecastIcon();
    SetState(condition == 2 ? 1 : condition == 3 ? 2 : 0);
}

} // namespace tarn
