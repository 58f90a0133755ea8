// The gizmos of the online competition pages.
#include "App/Source/Menu/competitionwidgets.h"

#include <cstdio>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/World/dynman.h"
#include "Framework/Dictionary.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "Platform/Content/Content.h"
#include "Platform/Content/Identity.h"
#include "Platform/System/Process.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace tarn {

namespace {

// Runs the widgets of the competition pages around one asynchronous exchange with the shared
// CompetitionStatusManager. A widget sends its request when its page is entered, gets the answer
// later through an On... callback, and cancels when the page is left or the widget is destroyed,
// because the manager was handed a pointer to it. The select button chains several steps: a status
// reply may lead to a server address query, the address enables the button, a press starts a join,
// and Step polls that join until it succeeds, fails or times out. When the player is not
// registered, a press instead runs an external program and then asks for the status again.
CompetitionStatusManager* Manager() { return CompetitionStatusManager::Instance(); }

// The competition server's host, without its port.
std::string CompetitionHost()
{
    // Without a colon find returns npos, and substr then yields the whole string, so an address
    // with no port works too. With a port, "host:1234" gives "host".
    const std::string& address = GetCompetitionServerAddress();
    return address.substr(0, address.find(':'));
}

// Tries the quoted form first and then parses the raw line itself. Returns true when the key was
// found, whatever its value, so the caller treats the line as used up; the flag is left untouched
// when the key is absent.
bool ReadYesNo(LineParser* reader, const char* key, uint8_t* flag)
{
    char text[16] = {};
    if (!reader->ReadQuoted(key, text, sizeof text)) {
        // Unquoted values: KEY=YES.
        const char* line = reader->GetLine();
        const size_t length = std::strlen(key);
        // strncasecmp stops at the end of a shorter line, so line[length] is read only after the
        // whole key has matched. The test for '=' keeps a longer key with the same beginning from
        // matching.
        if (!line || strncasecmp(line, key, length) != 0 || line[length] != '=')
            return false;
        // The value is cut to 15 characters and not trimmed, so the comparison below needs the
        // exact word right after the equals sign.
        std::snprintf(text, sizeof text, "%s", line + length + 1);
    }
    *flag = strcasecmp(text, "YES") == 0 || strcasecmp(text, "TRUE") == 0 || std::strcmp(text, "1") == 0 ? 1 : 0;
    // An unrecognised value still counts as read and has set the flag to 0.
    return true;
}

} // namespace

// ---- O_CompetitionController ----

void O_CompetitionController::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // The configured address supplies only the host; its own port is dropped and
    // kCompetitionServerPort is used instead.
    CompetitionManager::Instance().Connect(CompetitionHost() + ":" + std::to_string(kCompetitionServerPort));
}

void O_CompetitionController::OnPageLeave()
{
    CompetitionManager::Instance().Disconnect();
    Options_MultiLineButton::OnPageLeave();
}

// The connection opened in OnPageEnter is serviced from here, once for each update of this gizmo.
void O_CompetitionController::Update()
{
    Options_MultiLineButton::Update();
    CompetitionManager::Instance().Update();
}

// ---- CompetitionWidgetBase ----

bool CompetitionWidgetBase::ReadCompetitionId(LineParser* reader)
{
    int value = 0;
    // competitionId keeps its old value when the line holds another key, which lets each
    // ReadCustomData try this first and pass the line on if it fails.
    if (!reader || !reader->ReadInts("CompetitionId", &value))
        return false;
    competitionId = value;
    return true;
}

// ---- Options_CompetitionStatus ----

Options_CompetitionStatus::~Options_CompetitionStatus()
{
    // Destruction need not follow a page leave, so the queries are cancelled here as well;
    // otherwise a late reply could reach a deleted widget.
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
}

bool Options_CompetitionStatus::ReadCustomData(LineParser* reader)
{
    // The short circuit means the base class sees only the lines that are not a CompetitionId.
    return ReadCompetitionId(reader) || Options_Text::ReadCustomData(reader);
}

void Options_CompetitionStatus::OnPageEnter()
{
    Options_Text::OnPageEnter();
    if (CompetitionStatusManager* manager = Manager())
        manager->RequestStatus(this);
}

void Options_CompetitionStatus::OnPageLeave()
{
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
    Options_Text::OnPageLeave();
}

// Sets the caption only when the text differs, so repeated replies with the same status do not set
// it again.
void Options_CompetitionStatus::Show(const char* text)
{
    if (std::strcmp(GetCaption1().GetText(), text) != 0)
        SetCaption1Text(text);
}

void Options_CompetitionStatus::OnStatusText(std::string text) { Show(text.c_str()); }

void Options_CompetitionStatus::OnCompetitionStatus(std::string, uint8_t status, uint32_t, bool spectator, bool)
{
    // Indexed by status - 1: status 1 is "IN QUALIFYING", status 3 is "SEMI-FINALIST" and status 6
    // is "DISQUALIFIED". The order must follow the status numbers, which the select button also
    // tests as bare values.
    static const char* const kStatus[] = {"IN QUALIFYING", "SEMI-FINALIST (PENDING ACCEPT)", "SEMI-FINALIST",
                                          "FINALIST (PENDING ACCEPT)", "FINALIST", "DISQUALIFIED"};
    // Being a spectator takes precedence over the status number. For anyone else, a status outside
    // 1 to 6 leaves the current text standing.
    if (spectator)
        Show(Dictionary::Translate("spectator"));
    else if (status >= 1 && status <= 6)
        Show(Dictionary::Translate(kStatus[status - 1]));
}

// ---- Options_CompetitionLeaderboard ----

Options_CompetitionLeaderboard::~Options_CompetitionLeaderboard()
{
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
}

bool Options_CompetitionLeaderboard::ReadCustomData(LineParser* reader)
{
    return ReadCompetitionId(reader) || Options_ScrollingSelect::ReadCustomData(reader);
}

void Options_CompetitionLeaderboard::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // Rows from an earlier visit are removed at once, so they are not shown as current while the
    // new request is pending.
    ClearRows();
    if (CompetitionStatusManager* manager = Manager())
        manager->RequestLeaderboard(this);
}

void Options_CompetitionLeaderboard::OnPageLeave()
{
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
    Options_ScrollingSelect::OnPageLeave();
}

// Rebuilds the whole list from the reply. The player's row is highlighted in place if it lies
// within the received rows, and otherwise added at the end.
void Options_CompetitionLeaderboard::OnLeaderboard(const Leaderboard& board)
{
    ClearRows();
    const char* font1 = GetFont1Name();
    const char* font2 = GetFont2Name();
    // Tabs separate the three columns of a row. The time arrives in milliseconds and is formatted
    // from seconds, so 83456 becomes 83.456; the second font marks the player's own row.
    auto add = [&](int position, const std::string& name, int32_t timeMs, bool own) {
        char time[32];
        FormatLapTime(time, sizeof time, timeMs * 0.001);
        const std::string row = std::to_string(position) + "\t" + name + "\t" + time;
        AddRow(row.c_str(), nullptr, own ? font2 : font1);
    };
    const int own = board.ownRow.position;
    for (size_t i = 0; i < board.rows.size(); ++i) {
        const LeaderboardRow& entry = board.rows[i];
        // The own row is recognised by its place in the list, not by entry.position: index 3 is
        // highlighted when ownRow.position is 4. This relies on the rows starting at position 1
        // without gaps.
        add(entry.position, entry.name, entry.timeMs, static_cast<int>(i) + 1 == own);
    }
    // With 10 rows and an own position of 25, the player's row is appended as the eleventh. An own
    // position of 4 was already highlighted in the loop, and 0 adds nothing.
    if (own > static_cast<int>(board.rows.size()))
        add(own, board.ownRow.name, board.ownRow.timeMs, true);
}

// ---- Options_CompetitionUrlButton ----

Options_CompetitionUrlButton::~Options_CompetitionUrlButton()
{
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
}

bool Options_CompetitionUrlButton::ReadCustomData(LineParser* reader)
{
    return ReadCompetitionId(reader) || Options_MultiLineButton::ReadCustomData(reader);
}

void Options_CompetitionUrlButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // The button stays disabled until OnUrl has delivered an address to open.
    SetDisabled(true);
    // Saved only on the first visit, because status texts and the address overwrite the second
    // caption afterwards.
    if (!captionSaved) {
        savedCaption2 = GetCaption2().GetText();
        captionSaved = true;
    }
    if (CompetitionStatusManager* manager = Manager())
        manager->RequestUrl(this);
}

void Options_CompetitionUrlButton::OnPageLeave()
{
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
    // Puts the designed caption back, so the next visit does not begin with the old address or
    // status text.
    if (captionSaved)
        SetCaption2Text(savedCaption2.c_str());
    Options_MultiLineButton::OnPageLeave();
}

int Options_CompetitionUrlButton::OnReleaseHook()
{
    OpenWebLink(url.c_str());
    return 0;
}

void Options_CompetitionUrlButton::OnStatusText(std::string text) { SetCaption2Text(text.c_str()); }

// Stores the address before enabling the button, since OnReleaseHook opens whatever url holds.
void Options_CompetitionUrlButton::OnUrl(std::string text)
{
    url = text;
    SetCaption2Text(text.c_str());
    SetDisabled(false);
}

// ---- Options_SelectOnlineCompetitionButton ----

Options_SelectOnlineCompetitionButton::Options_SelectOnlineCompetitionButton() { competitionId = -1; }

Options_SelectOnlineCompetitionButton::~Options_SelectOnlineCompetitionButton()
{
    if (CompetitionStatusManager* manager = Manager())
        manager->CancelQueriesOf(this);
}

// Each recognised key sets its field and returns true at once; only unrecognised lines reach the
// base class. CompetitionStatus fills stage, which is the page's stage and not the player's own
// status.
bool Options_SelectOnlineCompetitionButton::ReadCustomData(LineParser* reader)
{
    if (!reader)
        return false;
    if (ReadCompetitionId(reader))
        return true;
    int value = 0;
    if (reader->ReadInts("CompetitionStatus", &value)) {
        stage = value;
        return true;
    }
    if (reader->ReadInts("CompetitionMode", &value)) {
        competitionMode = value;
        return true;
    }
    if (ReadYesNo(reader, "EnableRegister", &registerEnabled))
        return true;
    // Page names longer than 127 characters do not fit this buffer.
    char text[128] = {};
    if (reader->ReadQuoted("LobbyPageName", text, sizeof text)) {
        lobbyPageName = text;
        return true;
    }
    return Options_MultiLineButton::ReadCustomData(reader);
}

void Options_SelectOnlineCompetitionButton::ShowCaption2(const char* text, bool translate)
{
    // Pass translate as false for text that is already final, such as a message from the manager,
    // and true for a dictionary key or an English text to look up.
    SetCaption2(translate ? Dictionary::Translate(text) : text);
}

// The saved caption may be a dictionary key, so it has to go through translation before it is
// shown.
void Options_SelectOnlineCompetitionButton::ShowSaved() { ShowCaption2(savedCaption2.c_str(), true); }

// Returns the button to its waiting state and asks for the status again. It runs on page entry,
// after kRefreshSeconds without a refresh, and after the registration program has ended.
void Options_SelectOnlineCompetitionButton::Refresh()
{
    timer.Reset();
    SetDisabled(true);
    // The captions are taken only once, since later the second one holds status messages. The key
    // is preferred over the text so that the caption can be translated anew each time; a caption
    // without a key falls back on its text.
    if (!captionsSaved) {
        const char* key1 = GetCaption1().GetKey();
        const char* key2 = GetCaption2().GetKey();
        savedCaption1 = key1 && *key1 ? key1 : GetCaption1().GetText();
        savedCaption2 = key2 && *key2 ? key2 : GetCaption2().GetText();
        captionsSaved = true;
    }
    if (CompetitionStatusManager* manager = Manager())
        manager->RequestStatus(this);
    // The old address must not outlive the query it came from: the button is disabled and the
    // address is zero until a new reply offers a server.
    joinCountdown = 0.0f;
    sinceQuery = 0.0f;
    serverAddress = 0;
    serverPort = 0;
}

void Options_SelectOnlineCompetitionButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    Refresh();
}

void Options_SelectOnlineCompetitionButton::OnPageLeave()
{
    if (CompetitionStatusManager* manager = Manager()) {
        // Unlike the other widgets, which cancel only their own queries, this one cancels through
        // CancelAll and closes the manager's connection too. Keep that in mind when placing it on
        // a page with other competition widgets.
        manager->CancelAll();
        manager->CloseConnection();
    }
    Options_MultiLineButton::OnPageLeave();
}

void Options_SelectOnlineCompetitionButton::OnStatusText(std::string text) { ShowCaption2(text.c_str(), false); }

// Second step of the exchange: the answer arrives in OnServerAddress, and the button stays
// disabled until then.
void Options_SelectOnlineCompetitionButton::Query(uint32_t serverId)
{
    if (CompetitionStatusManager* manager = Manager())
        manager->RequestServerAddress(this, serverId);
    ShowCaption2("Requesting server information...", true);
}

// Decides from the page's stage and the player's status whether the button is enabled at once,
// needs a server address first, or only explains why it cannot be used. Refresh has disabled the
// button beforehand, so branches that merely show a message leave it that way.
void Options_SelectOnlineCompetitionButton::OnCompetitionStatus(std::string name, uint8_t status, uint32_t serverId,
                                                                bool isSpectator, bool e)
{
    if (captionsSaved)
        SetCaption1(Dictionary::Translate(savedCaption1.c_str()));
    // A status reply ends register mode, so the next press joins instead of starting the
    // registration program. The values stored here are checked again when the server address
    // arrives.
    registerMode = 0;
    playerStatus = status;
    spectator = isSpectator ? 1 : 0;
    secondFlag = e ? 1 : 0;
    playerName = name;
    auto enable = [this] { SetDisabled(false); };
    if (spectator) {
        // A spectator's status is not looked at, only the stage. Stages 1, 3 and 5 need a server,
        // and a serverId of 0 means there is none to ask about; the other stages enable the button
        // directly.
        if (stage == 1)
            serverId ? Query(serverId) : ShowCaption2("Can't join qualification server as spectator", true);
        else if (stage == 3 || stage == 5)
            serverId ? Query(serverId) : ShowCaption2("Semi-final has not yet started.", true);
        else {
            enable();
            ShowSaved();
        }
        return;
    }
    switch (stage) {
    // Stage 0 turns away only disqualified players; every other status gets the saved caption and
    // an enabled button.
    case 0:
        if (status == 6)
            ShowCaption2("You are disqualified", true);
        else {
            enable();
            ShowSaved();
        }
        break;
    // Only status 1, still in qualifying, may ask for a qualification server. Status 2 to 5 has
    // already moved past this stage.
    case 1:
        if (status == 1)
            Query(serverId);
        else if (status == 6)
            ShowCaption2("You are disqualified", true);
        else if (status >= 2 && status <= 5)
            ShowCaption2("You are already qualified.", true);
        break;
    // Here the button serves status 2, a semi-finalist who has yet to accept. Status 3 to 5 has
    // done so already.
    case 2:
        if (status == 1)
            ShowCaption2("You are not qualified.", true);
        else if (status == 2) {
            enable();
            ShowSaved();
        } else if (status == 6)
            ShowCaption2("You are disqualified", true);
        else if (status >= 3 && status <= 5)
            ShowCaption2("You are already activated.", true);
        break;
    // Status 3 is the one that can join the semi-final, and only once a nonzero serverId exists.
    // For example, status 3 with serverId 0 shows that the semi-final has not started.
    case 3:
        if (status == 1)
            ShowCaption2("You are not qualified.", true);
        else if (status == 2)
            ShowCaption2("You are qualified but are not activated.", true);
        else if (status == 3)
            serverId ? Query(serverId) : ShowCaption2("Semi-final has not yet started.", true);
        else if (status == 6)
            ShowCaption2("You are disqualified", true);
        else if (status == 4 || status == 5)
            ShowCaption2("You have advanced to the finals.", true);
        break;
    // For players who are not spectators these stages end here with the button disabled.
    case 4:
    case 5:
    case 6: ShowCaption2("NOT SUPPORTED YET", false); break;
    default: break;
    }
}

// Uses the stage, status and spectator flag left by OnCompetitionStatus to accept the reply, and
// ignores an address that does not fit them. An accepted address enables the button for
// OnReleaseHook to join.
void Options_SelectOnlineCompetitionButton::OnServerAddress(uint32_t address, uint16_t port)
{
    // Both parts must be nonzero; an address with port 0 counts as no server.
    const bool offered = address != 0 && port != 0;
    if (stage == 1 && (playerStatus == 1 || spectator)) {
        if (offered) {
            serverAddress = address;
            serverPort = port;
            spectator ? ShowCaption2("Join qualification as a spectator", true) : ShowSaved();
            SetDisabled(false);
        } else {
            ShowCaption2("No servers available at the moment", true);
        }
    } else if (stage == 3 && (playerStatus == 3 || spectator)) {
        if (offered) {
            SetDisabled(false);
            spectator ? ShowCaption2("Join server as a spectator", true) : ShowSaved();
            serverAddress = address;
            serverPort = port;
        } else {
            ShowCaption2("Semi-final has not yet started.", true);
        }
    }
}

void Options_SelectOnlineCompetitionButton::OnNotRegistered()
{
    // Registration has to be allowed by EnableRegister or SetRegistrationEnabled; otherwise the
    // caption and the disabled state stay as they are.
    if (!registerEnabled)
        return;
    ShowCaption2("REGISTER", true);
    registerMode = 1;
    SetDisabled(false);
}

// Takes one of three paths: request the registration program, join the offered server directly
// when no lobby page is named, or log in to the lobby with the page to open afterwards.
int Options_SelectOnlineCompetitionButton::OnReleaseHook()
{
    if (registerMode) {
        SetDisabled(true);
        SetCaption2("Waiting for Registration application...");
        // The launch blocks until the program ends, so it is left to Step and this hook returns
        // right away.
        launchRequested = 1;
        return 0;
    }
    // A competition race is never the player's custom championship.
    gPlayerFile[pf::CustomChampionship].Set(false);
    char name[65] = {};
    uint32_t length = 0;
    bool named = false;
    // Only stages 1 and 3 ask for the user name. With an empty lobbyPageName, any other stage
    // leaves named false and stops at the error message below.
    if (stage == 1 || stage == 3) {
        plat::content::SteamUserIdRecord id{};
        plat::content::SteamErrorRecord error{};
        // The returned length includes the terminating zero, so the four-letter name "Anna" must
        // report 5. An empty report or a mismatch counts as no name.
        named = plat::content::SteamGetUser(name, sizeof name, &length, &id, &error) == 0 && length > 0 &&
                length == std::strlen(name) + 1;
    }
    NetComm::Competition& competition = NetComm::EditCompetition();
    if (lobbyPageName.empty()) {
        if (!named) {
            ShowCaption2("Failed to acquire Steam username", true);
            return 0;
        }
        competition.onlineKind = 1;
        competition.lobbyCompetitionId = competitionId;
        char address[32];
        // The highest byte of serverAddress is printed first: 0x0A in bits 24 to 31 becomes a
        // leading 10.
        std::snprintf(address, sizeof address, "%u.%u.%u.%u:%u", serverAddress >> 24, (serverAddress >> 16) & 0xFF,
                      (serverAddress >> 8) & 0xFF, serverAddress & 0xFF, serverPort);
        // Success here means only that the attempt has begun. The countdown makes Step watch for
        // the actual outcome, and the button is disabled so that a second press cannot start
        // another join.
        if (NetComm::JoinByAddress(address, "")) {
            SetDisabled(true);
            ShowCaption2("Joining server...", true);
            joinCountdown = kJoinSeconds;
        } else {
            ShowCaption2("Failed to join server.", true);
        }
        return 0;
    }
    if (!named && (stage == 1 || stage == 3))
        ShowCaption2("Failed to acquire Steam username", true);
    NetComm::SetSpectating(false);
    // The competition's fields are filled in before ConnectToLobby is called, including the page
    // that is to follow the login.
    competition.onlineKind = 1;
    competition.lobbyCompetitionId = competitionId;
    competition.pageAfterLogin = lobbyPageName;
    NetComm::ConnectToLobby();
    return 0;
}

// Called by Step once the join has succeeded. It copies the server's settings into the local game,
// clears the driver slots and moves on to the multiplayer page.
void Options_SelectOnlineCompetitionButton::EnterJoinedSession()
{
    NetSessionSettings settings;
    NetComm::ReadSessionSettings(settings);
    // Only the trace output depends on the game state; everything below runs in any case.
    if (gGame.GetState() != 5) {
        TRACE(2, "Join Session was successful, setting local session description:");
        TRACE(2, " ** Session Name:  %s", settings.GetGameName().c_str());
        TRACE(2, " ** Scene Base:    %s", settings.GetTrack().c_str());
        TRACE(2, " ** AI Opp:        %d", settings.U8(NetSessionSettings::kAiNodes));
        TRACE(2, " ** Human Opp:     %d", settings.U8(NetSessionSettings::kHumanNodes));
        TRACE(2, " ** Max Players:   %d", settings.U8(NetSessionSettings::kMaxPlayers));
    }
    gPlayerFile.SyncNamesFromFields();
    NetComm::ApplySessionSettings(settings);
    CarSelection& cars = CarClassManager::GetCarSelectionFilter();
    // The server's allowed cars replace the contents of the shared car filter, which is then
    // normalised before the pages use it.
    cars.DecodeBytes(settings.Bytes() + NetSessionSettings::kAllowedCars, NetSessionSettings::kAllowedCarsSize, nullptr);
    CarClassManager::NormalizeSelection(cars);
    // Every slot loses its controller and the active count drops to 0 before the vehicle list is
    // rebuilt, so that no driver from an earlier session is carried over.
    for (int i = 0; i < DynMan::kDriverSlots; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
    gDynMan.SetActiveCount(0);
    gDynMan.RebuildVehicleList();
    gGame.SetSessionLoadPending(true);
    gGame.SetFlowValue(2);
    JoinPages::GoToMultiplayerSelectPage();
    // Stops Step from polling the join; otherwise the next frame would enter the session again.
    joinCountdown = 0.0f;
    NetComm::EditLobbyFlags().sessionActive = true;
    // Uses the role from the last status reply, so a spectator enters as one.
    NetComm::SetSpectating(spectator != 0);
}

void Options_SelectOnlineCompetitionButton::LaunchRegistration()
{
    // Cleared first, so one press leads to one launch even if starting the program fails.
    launchRequested = 0;
    const plat::WindowHandle window = gOSMan.GetFrameWindow();
    plat::MinimizeWindow(window);
    const std::string program = plat::content::GetContentDir() + "/" + kRegistrationProgram;
    std::string error;
    // The host, port and competition id go to the program as separate arguments, which avoids any
    // quoting of the values.
    plat::Process* process =
        plat::StartProcess({program, "/host", CompetitionHost(), "/port", std::to_string(kCompetitionServerPort),
                            "/competition", std::to_string(competitionId)},
                           std::string(), &error);
    if (!process) {
        const std::string text = "Couldn't launch Registration:\n" + error;
        plat::ShowMessageBox("Error", text.c_str(), plat::MessageBoxIcon::Error);
    } else {
        int status = 0;
        // Blocks the calling thread, and with it the menu, until the registration program exits;
        // the window was minimised for that time.
        if (!plat::WaitForProcess(process, &status, &error)) {
            const std::string text = "Error while waiting for Registration to finish:\n" + error;
            plat::ShowMessageBox("Error", text.c_str(), plat::MessageBoxIcon::Error);
        }
        plat::CloseProcess(process);
    }
    // Reached after a failed launch as well, so the game window always comes back.
    plat::RestoreWindow(window);
    SetDisabled(false);
    // Asks for the status again, so that a registration just completed shows on the button.
    Refresh();
}

// Advances the timers and settles a pending join. While a join is pending no refresh takes place,
// because Refresh would zero the countdown and the address.
void Options_SelectOnlineCompetitionButton::Step(float dt)
{
    sinceQuery += dt;
    if (joinCountdown > 0.0f) {
        joinCountdown -= dt;
        char message[256] = {};
        int32_t failure = 0;
        NetSessionSettings settings;
        // The timeout is tested first: with 0.02 seconds left and a dt of 0.03 the join is given
        // up, even if the session became ready in that same frame.
        if (joinCountdown <= 0.0f) {
            joinCountdown = 0.0f;
            SetDisabled(false);
            ShowCaption2("Connection to server timed out.", true);
        } else if ((failure = NetComm::GetJoinFailure(message, sizeof message)) != 0) {
            joinCountdown = 0.0f;
            SetDisabled(false);
            ShowCaption2(NetComm::GetJoinFailureText(failure), true);
        } else if (NetComm::GetMode() == 3 && NetComm::ReadSessionSettings(settings)) {
            EnterJoinedSession();
        }
    } else if (sinceQuery > kRefreshSeconds) {
        Refresh();
    }
    if (launchRequested)
        LaunchRegistration();
}

int Options_SelectOnlineCompetitionButton::OnUpdateHook()
{
    // Elapsed time comes from the button's own timer, which Refresh resets; Step takes it as a
    // parameter and does not read a clock.
    timer.Update();
    Step(timer.GetElapsed());
    return Options_MultiLineButton::OnUpdateHook();
}

} // namespace tarn
