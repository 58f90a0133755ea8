// The session manager's side of the online lobby: the lobby with the callbacks that keep
// the multiplayer pages current (chat, users, chat rooms, the game list and its status
// line), the lobby login of the online pages, and the competition results of a dedicated
// server. Everything here runs on the main thread.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "Net/OnlineSettings.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"
#include "Platform/System/System.h"

namespace tarn {

namespace {

// The widgets of the lobby pages, found by id on the screens that show.
constexpr int32_t kStatusLineId = 34;
constexpr int32_t kChatListId = 37;
constexpr int32_t kChatRoomListId = 38;
constexpr int32_t kPlayersListId = 40;
constexpr unsigned kChatMessageSound = 4;
// The pieces of a whisper and its line are cut to fit buffers of this size.
constexpr size_t kWhisperBytes = 156;
constexpr const char* kWhisperFont = "FT_LISTBOX_SMALL_LIGHT";
constexpr const char* kChatFont = "FT_LISTBOX_SMALL";
constexpr const char* kOnlineRegistryKey = "SOFTWARE\\Vorante\\Online";
constexpr const char* kMasterServerValue = "MasterServer";
constexpr const char* kWrongRoomPasswordLine = "Incorrect Password.";
constexpr const char* kRoomPasswordFailurePage = "JOIN FAILURE PAGE";

// The map orders users by id, and RefillPlayers lists them in that order. It is kept apart from
// the widgets, so the names survive while the players page isn't showing.
struct LobbyGlueState {
    std::unique_ptr<Lobby> lobby;
    std::map<uint32_t, std::string> users;
    std::string lobbyPassword;
    std::string lanSearchAddress;
    bool gameListChanged = false;
};
LobbyGlueState& Glue()
{
    static LobbyGlueState state;
    return state;
}

// Gives null when no screens exist, when the id isn't found on them or when the gizmo has another
// type. The callbacks can arrive while a different page shows, so callers must be ready for null.
template <typename Widget>
Widget* FindWidget(int32_t id)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? dynamic_cast<Widget*>(screens->GetGizmoById(id)) : nullptr;
}

// bufferBytes includes the terminator: with 156 a text of 155 bytes stays whole and one of 156
// loses its last byte. The cut counts bytes, not characters.
std::string Cut(const std::string& text, size_t bufferBytes)
{
    return text.size() < bufferBytes ? text : text.substr(0, bufferBytes - 1);
}

// "message|name|" into its two pieces.
void SplitWhisper(const char* rest, std::string& message, std::string& name)
{
    // "hi|Ann|" gives the message "hi" and the name "Ann". Without any bar the whole text is the
    // message and the name is empty.
    const char* bar = std::strchr(rest, '|');
    if (!bar) {
        message = rest;
        name.clear();
        return;
    }
    message.assign(rest, bar);
    const char* end = std::strchr(bar + 1, '|');
    // When the closing bar is missing, the rest of the text is taken as the name.
    name = end ? std::string(bar + 1, end) : std::string(bar + 1);
}

// Rebuilds the whole list from the map instead of patching single rows, so the widget can't drift
// from Glue().users.
void RefillPlayers()
{
    auto* players = FindWidget<Options_OnlinePlayers>(kPlayersListId);
    if (!players)
        return;
    players->ClearPlayers();
    for (const auto& [id, name] : Glue().users)
        players->AddPlayer(id, name.c_str());
}

void SetStatusLine(const char* text)
{
    if (Options_BaseGizmo* line = FindWidget<Options_BaseGizmo>(kStatusLineId))
        line->SetCaption1Text(text);
}

// Each callback holds the session's lock for its handler, so that a menu frame never
// sees a half-updated widget. The lock is recursive: the callbacks run inside the
// lobby's update, which a menu frame may call while it holds the lock.
template <typename... Args>
struct Locked {
    // The handler is a template argument, so each Call is a plain static function that fits a
    // callback pointer. Args must match the handler's parameters exactly.
    template <void (*Handler)(Args...)>
    static void Call(Args... args)
    {
        std::lock_guard<std::recursive_mutex> lock(NetComm::GetMutex());
        Handler(args...);
    }
};

} // namespace

// ---- The lobby ----

bool ReadOnlineSetting(const char* name, std::string& value)
{
    return name && plat::ReadRegistryValue(gConfig.GetUserDir() + PlayerFile::kRegistryFileName, kOnlineRegistryKey,
                                           name, value);
}

// Does nothing when the lobby already exists, so a changed host setting takes effect after
// DestroyLobby and a new creation. The host is set before the Lobby is constructed.
void NetComm::CreateLobby()
{
    if (Glue().lobby)
        return;
    // The master server's host is a setting of the user's registry file; "+master" on
    // the command line overrides it.
    std::string host;
    if (ReadOnlineSetting(kMasterServerValue, host) && !host.empty())
        MasterServerConnection::SetMasterServerHost(host);
    const std::string& master = GetCommandLine().master;
    // Just the host part is used here: "host:7000" gives "host". Without a colon, find returns
    // npos and substr keeps the whole text.
    if (!master.empty())
        MasterServerConnection::SetMasterServerHost(master.substr(0, master.find(':')));
    LobbyUiCallbacks callbacks;
    callbacks.onChatLine = &Locked<const char*>::Call<&NetComm::ShowChatLine>;
    callbacks.onWhisperTarget = nullptr;
    callbacks.onUsersCleared = &Locked<>::Call<&NetComm::ClearLobbyUsers>;
    callbacks.onServerListCleared = &Locked<>::Call<&NetComm::ClearGameRows>;
    callbacks.onUserAdded = &Locked<uint32_t, const char*>::Call<&NetComm::AddLobbyUser>;
    callbacks.onGameRow = &Locked<uint32_t, const GameInfo*, int32_t>::Call<&NetComm::ShowGameRow>;
    callbacks.onUserRemoved = &Locked<uint32_t>::Call<&NetComm::RemoveLobbyUser>;
    callbacks.onGameListStarted = &Locked<>::Call<&NetComm::ShowGameListPopulating>;
    callbacks.onGameListComplete = &Locked<>::Call<&NetComm::ClearGameListStatus>;
    callbacks.onChatRoomsCleared = &Locked<>::Call<&NetComm::ClearChatRooms>;
    callbacks.onChatRoom = &Locked<uint32_t, const char*, bool, bool>::Call<&NetComm::AddChatRoom>;
    Glue().lobby = std::make_unique<Lobby>(callbacks);
    // The lobby address carries a port: "host:7000" goes through as typed, while a bare "host"
    // gets kLobbyPort appended. The temporary string lives until the end of the statement, so its
    // c_str is valid for the length of the call.
    if (!master.empty())
        Glue().lobby->SetLobbyAddress(master.find(':') == std::string::npos
                                          ? (master + ":" + std::to_string(MasterServerConnection::kLobbyPort)).c_str()
                                          : master.c_str());
}

// Creates the lobby when needed, so the reference is always to a live object. Calling this after
// DestroyLobby builds a new lobby; don't keep the reference across that call.
Lobby& NetComm::GetLobby()
{
    CreateLobby();
    return *Glue().lobby;
}

void NetComm::DestroyLobby()
{
    // The lobby goes first, so that whatever its callbacks might still add to the users is cleared
    // with the rest.
    Glue().lobby.reset();
    Glue().users.clear();
    Glue().lobbyPassword.clear();
    Glue().lanSearchAddress.clear();
}

bool NetComm::IsInternetGame() { return EditLobbyFlags().sessionActive; }

const std::string& NetComm::GetLobbyPassword() { return Glue().lobbyPassword; }
const std::string& NetComm::GetLanSearchAddress() { return Glue().lanSearchAddress; }
void NetComm::SetLanSearchAddress(const char* text) { Glue().lanSearchAddress = text ? text : ""; }
void NetComm::SetLobbyPassword(const char* text) { Glue().lobbyPassword = text ? text : ""; }

// Picks one of three paths. A target page comes first and leaves the login pending, then the game
// list with its address search, and otherwise the login is made here and the session becomes
// active. The stored lobby password is dropped in each case.
void NetComm::ConnectToLobby()
{
    LobbyFlags& flags = EditLobbyFlags();
    const std::string name = gPlayerFile.GetProfileName();
    Glue().lobbyPassword.clear();
    // The same condition as the last branch below: the login is requested before sessionActive is
    // set and the page changes. The other two paths don't log in here.
    if (flags.onlineTargetPage == 0 && !flags.showGameListAfterLogin) {
        const Competition& competition = EditCompetition();
        GetLobby().Login(name.c_str(), competition.onlineKind, competition.lobbyCompetitionId);
    }
    if (flags.onlineTargetPage != 0) {
        flags.loginPending = true;
        SetStatusLine(Dictionary::Translate("Please Wait..."));
        // 2 selects the time trial page; any other value that isn't 0 leads to the garage page.
        GoToPage(flags.onlineTargetPage == 2 ? "TIMETRIAL_ONLINE_PAGE" : "GARAGEONLINEPAGE");
    } else if (flags.showGameListAfterLogin) {
        GoToPage("SUMMARY_MPLIST");
        flags.gameListRequested = true;
        SearchLanAddress(GetLanSearchAddress().c_str());
    } else {
        // This is the flag that IsInternetGame returns.
        flags.sessionActive = true;
        GoToPage(EditCompetition().pageAfterLogin.c_str());
    }
}

// ---- The callbacks' handlers ----

void NetComm::ShowChatLine(const char* text)
{
    // The lobby keeps the rooms' passwords and refuses a wrong one with this line: the
    // attempt ends on the failure page as a refused join does.
    if (text && std::strcmp(text, kWrongRoomPasswordLine) == 0) {
        // The text is set before the page is opened, so that the page has it from the start.
        JoinPages::SetJoinFailureText(Dictionary::Translate(kWrongRoomPasswordLine));
        JoinPages::GoToPage(kRoomPasswordFailurePage);
    }
    // The refused password line isn't used up above: it goes on to here and is added as a plain
    // chat line if the chat list is found after the page change.
    auto* list = FindWidget<Options_ScrollingSelect>(kChatListId);
    if (!list || !text)
        return;
    std::string line;
    const char* font = kWhisperFont;
    std::string message;
    std::string partner;
    // Each translation is copied at once: the dictionary hands out one shared buffer.
    if (text[0] == '/' && text[1] == '/') {
        // Two slashes must be tested before one, as both kinds start with a slash. "//hi|Ann|"
        // becomes "You whispered 'hi' to Ann" before translation.
        SplitWhisper(text + 2, message, partner);
        const std::string you = Dictionary::Translate("You");
        const std::string whispered = Dictionary::Translate("whispered");
        const std::string to = Dictionary::Translate("to");
        line = you + " " + whispered + " '" + Cut(message, kWhisperBytes) + "' " + to + " " + Cut(partner, kWhisperBytes);
    } else if (text[0] == '/') {
        SplitWhisper(text + 1, message, partner);
        const std::string whispers = Dictionary::Translate("whispers");
        // One slash marks a whisper received: "/hi|Ann|" becomes "Ann whispers 'hi'".
        line = Cut(partner, kWhisperBytes) + " " + whispers + " '" + Cut(message, kWhisperBytes) + "'";
    } else {
        line = text;
        font = kChatFont;
    }
    // Compares pointers, which works because font is assigned from one of the two constants. Each
    // piece may have 155 bytes, so the joined line can be far longer and is cut once more.
    if (font == kWhisperFont)
        line = Cut(line, kWhisperBytes);
    list->AddRow(line.c_str(), nullptr, font);
    list->SelectRow(list->GetRowCount(), true);
    Sound::PlayInterfaceSound(kChatMessageSound, 1.0f);
}

void NetComm::AddLobbyUser(uint32_t id, const char* name)
{
    // emplace keeps an existing entry: adding a known id again leaves its first name in place.
    Glue().users.emplace(id, name ? name : "");
    RefillPlayers();
}

void NetComm::RemoveLobbyUser(uint32_t id)
{
    Glue().users.erase(id);
    RefillPlayers();
}

void NetComm::ClearLobbyUsers()
{
    Glue().users.clear();
    RefillPlayers();
}

std::vector<std::pair<uint32_t, std::string>> NetComm::GetLobbyUsers()
{
    // Returns a copy in id order, which stays valid while later callbacks change the map.
    return {Glue().users.begin(), Glue().users.end()};
}

void NetComm::ClearChatRooms()
{
    if (auto* rooms = FindWidget<Options_OnlineMultiChatList>(kChatRoomListId))
        rooms->ClearChannels();
}

void NetComm::AddChatRoom(uint32_t id, const char* name, bool hasPassword, bool flag)
{
    // Rooms aren't stored on this side, unlike users. One that is reported while the list isn't
    // showing isn't added later by this code.
    if (auto* rooms = FindWidget<Options_OnlineMultiChatList>(kChatRoomListId))
        rooms->AddChannel(id, name, hasPassword, flag);
}

void NetComm::ShowGameListPopulating() { SetStatusLine(Dictionary::Translate("(Populating...)")); }

void NetComm::ClearGameListStatus() { SetStatusLine(Dictionary::Translate("")); }

void NetComm::ClearGameRows()
{
    Glue().gameListChanged = true;
    if (Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered())
        list->ClearGameRows();
}

void NetComm::ShowGameRow(uint32_t gameId, const GameInfo* game, int32_t pingMs)
{
    // Set before the list is looked up, so that a caller of TakeGameListChanged learns of the
    // change even when no list is registered.
    Glue().gameListChanged = true;
    if (Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered())
        list->UpdateGameRow(gameId, game, pingMs);
}

// Reading clears the flag, so several changes between two calls give a single true, and a second
// reader would miss it.
bool NetComm::TakeGameListChanged()
{
    const bool changed = Glue().gameListChanged;
    Glue().gameListChanged = false;
    return changed;
}

// ---- Competition results ----

namespace {

// The reporter and the account of the slot's player; null when nothing is to be queued.
ResultsReporter* ReporterFor(int32_t mode, int slot, uint32_t* account)
{
    // The caller's mode must match the competition's: 1 for qualification, 2 for a race weekend
    // and its grid. Otherwise the result is dropped without a message.
    const NetComm::Competition& competition = NetComm::EditCompetition();
    if (!competition.set || competition.mode != mode)
        return nullptr;
    ResultsReporter* reporter = NetComm::GetLobby().GetConnection()->GetResultsReporter();
    if (!reporter)
        return nullptr;
    // A negative slot asks for the reporter alone. No player is looked up and *account is left as
    // the caller set it.
    if (slot < 0)
        return reporter;
    uint8_t info[500];
    int32_t node = NetComm::kNoNode;
    if (!NetComm::GetSlotPlayerInfo(slot, info, node))
        return nullptr;
    *account = NetComm::GetAccountOfNode(node);
    // Account 0 means that the player has no account to credit, so nothing is queued.
    return *account != 0 ? reporter : nullptr;
}

} // namespace

void NetComm::QueueQualificationResult(int slot)
{
    uint32_t account = 0;
    ResultsReporter* reporter = ReporterFor(1, slot, &account);
    Slot* car = gDynMan.FindSlot(slot);
    if (!reporter || !car)
        return;
    const RaceStatus& status = car->GetRaceStatus();
    // Without a completed lap there is no time to report, so the slot is skipped.
    if (status.laps < 1)
        return;
    uint8_t info[500];
    int32_t node = kNoNode;
    // Looked up again because ReporterFor returns the account but not the node, which the
    // authentication status below needs.
    GetSlotPlayerInfo(slot, info, node);
    const Competition& competition = EditCompetition();
    // The lap time is converted from seconds to whole milliseconds by rounding: 83.4567 is sent as
    // 83457.
    reporter->QueueQualificationResults(competition.competitionId, competition.serverId, gGame.GetSessionType(), account,
                                        static_cast<int32_t>(std::lround(status.lastLapTime * 1000.0)), 0, 0,
                                        GetNodeAuthenticationStatus(node), gPlayerFile[pf::Difficulty].Get(), 0);
}

void NetComm::QueueRaceWeekendResult(int slot)
{
    uint32_t account = 0;
    ResultsReporter* reporter = ReporterFor(2, slot, &account);
    Slot* car = gDynMan.FindSlot(slot);
    if (!reporter || !car)
        return;
    const RaceStatus& status = car->GetRaceStatus();
    uint8_t info[500];
    int32_t node = kNoNode;
    GetSlotPlayerInfo(slot, info, node);
    const Competition& competition = EditCompetition();
    const int32_t session = gGame.GetSessionType();
    // Session 6 reports the first race's points, 7 the second's and 8 the sum: with 10 and 6
    // points they give 10, 6 and 16. Any other session reports 0.
    const float points = session == 6   ? status.racePoints[0]
                         : session == 7 ? status.racePoints[1]
                         : session == 8 ? status.racePoints[0] + status.racePoints[1]
                                        : 0.0f;
    // Unlike in qualification, a car without a lap is still queued here, with -1 in place of the
    // lap time.
    const int32_t lastLap = status.laps >= 1 ? static_cast<int32_t>(std::lround(status.lastLapTime * 1000.0)) : -1;
    // The units differ: the last lap is in milliseconds, but raceTime is just rounded to a whole
    // number without scaling. Points are truncated, so 12.5 is sent as 12.
    reporter->QueueRaceWeekendResults(competition.competitionId, competition.serverId, session, account, status.position,
                                      lastLap, status.laps, static_cast<int32_t>(std::lround(status.raceTime)),
                                      static_cast<int32_t>(points), status.finishStatus, 0, 0,
                                      GetNodeAuthenticationStatus(node));
}

// Queued once for the session rather than per slot, which is why -1 is passed and account stays 0
// and unused.
void NetComm::QueueGridResult()
{
    uint32_t account = 0;
    ResultsReporter* reporter = ReporterFor(2, -1, &account);
    if (!reporter)
        return;
    const Competition& competition = EditCompetition();
    reporter->QueueGridResults(competition.competitionId, competition.serverId, gGame.GetSessionType(), 0);
}

} // namespace tarn
