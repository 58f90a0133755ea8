// The multiplayer and online lobby buttons. The session and the lobby keep every state;
// the buttons read it at the moment of use, and the joining buttons keep their countdown.
#include "App/Source/Menu/multibuttons.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/FileList.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {

// Hosting runs through in one release: settings are built, the session is opened, the driver slots
// are handed over and an Internet game is announced in the lobby. Joining takes two stages. A
// button starts the connection and a countdown, and its update hook then polls NetComm until the
// join fails, succeeds or runs out of time. After a success the game's content is checked, and for
// an online game the lobby is asked, before the profile, filter and slots change. The typed
// password passes between pages through MenuTextBuffers.
constexpr int32_t kClientInSession = 3;
constexpr int32_t kFlowJoinedClient = 2;
// A join failure's reason from the session, at most this many characters.
constexpr int kReasonSize = 128;
constexpr int kMaxMacroLine = 511;

// Null when there are no screens or no such gizmo. Callers pass the result through dynamic_cast,
// which keeps null as null, so one check afterwards covers a missing gizmo and one of another
// type.
Options_BaseGizmo* Unique(int32_t id)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? screens->GetGizmoById(id) : nullptr;
}

void ClearListRows(int32_t id)
{
    if (auto* list = dynamic_cast<Options_ScrollingSelect*>(Unique(id)))
        list->ClearRows();
}

void MultibuttonsShowFailure(const std::string& text)
{
    // The text is stored before the page changes, so that it is in place when the failure page
    // comes up.
    JoinPages::SetJoinFailureText(text.c_str());
    JoinPages::GoToPage(multiids::kJoinFailurePage);
}

void MultibuttonsDropPopupLayers()
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->DropPopupLayers();
}

// Every slot's car released, the slot count set, the vehicle list rebuilt, and the slot
// table marked as the network session's.
void HandSlotsToSession(int32_t slotCount)
{
    // Runs over all slot records and not just the active ones, so no slot beyond the new count
    // keeps a controller from before.
    for (int i = 0; i < DynMan::kSlotRecords; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
    gDynMan.SetActiveCount(slotCount);
    gDynMan.RebuildVehicleList();
    gGame.SetSessionLoadPending(true);
}

// The session's game database is one of the "*.GDB" files of the data folder.
bool IsGameDatabaseInstalled(const std::string& name)
{
    // An empty name is refused before the folder is scanned.
    if (name.empty())
        return false;
    FileList files;
    files.Scan("*.GDB", false, gConfig.seasonDir.c_str(), true);
    for (bool more = files.First(); more; more = files.Next()) {
        // Case is ignored, so a host whose file is spelled "Game.gdb" matches a local "GAME.GDB".
        // The folder is scanned anew on each call.
        if (strcasecmp(files.GetFileName(), name.c_str()) == 0)
            return true;
    }
    return false;
}

// Closes an open garage or time-trial lobby connection.
void CloseOnlineTargetLobby()
{
    NetComm::LobbyFlags& flags = NetComm::EditLobbyFlags();
    // Zero means no such connection is open; any other lobby connection is then left alone.
    if (flags.onlineTargetPage == 0)
        return;
    NetComm::GetLobby().Disconnect();
    flags.onlineTargetPage = 0;
    flags.loginPending = false;
}

} // namespace

// Used before hosting and after a successful join, so that no lines of an earlier session remain.
// Lists that don't exist are passed over.
void ClearChatLists()
{
    ClearListRows(multiids::kHostChatOutput);
    ClearListRows(multiids::kClientChatOutput);
    if (auto* rooms = dynamic_cast<Options_OnlineMultiChatList*>(Unique(lobbyids::kChatRooms)))
        rooms->ClearChannels();
}

// ---- Hosting ----

int Options_HostButton::OnReleaseHook()
{
    // Marks that the player has taken the host's way; the two join buttons set the same flag back
    // to false.
    NetComm::SetMenuHostFlag(true);
    return 0;
}

int Options_HostButton::OnUpdateHook()
{
    SetDisabled(NetComm::IsSpectating());
    return 0;
}

int Options_MultiSettingsOK::OnReleaseHook()
{
    PlayerFile& pf = gPlayerFile;
    // During a running session the button changes that session's settings and never hosts a second
    // one. The page changes only if NetComm accepts them.
    if (gGame.GetState() == kStateRunning) {
        if (NetComm::ChangeSessionSettings())
            GoToPage("MONITOR_MPHOST");
        return -1;
    }
    ClearChatLists();
    std::string name = MenuTextBuffers::gameName;
    // The typed name is preferred, then the network name, then the profile's name. The null test
    // is needed because building a std::string from a null pointer is undefined.
    if (name.empty())
        name = NetComm::GetNetworkName() ? NetComm::GetNetworkName() : "";
    if (name.empty())
        name = pf.GetProfileName().substr(0, 25);
    NetSessionSettings settings;
    NetComm::BuildSessionSettings(settings);
    // Whatever its source, the name is cut to 25 characters.
    settings.SetGameName(name.substr(0, 25));
    settings.SetU8(NetSessionSettings::kCollisionByte, pf[pf::CollisionsEnabled].Get() ? 1 : 0);
    // Just one kind of length is carried and the other is set to 0: a race of 30 laps is stored as
    // 30 laps and 0 minutes. Both fields are written, so nothing BuildSessionSettings put there
    // survives.
    if (pf[pf::RaceDistanceInLaps].Get()) {
        settings.SetI16(NetSessionSettings::kRaceLaps,
                        static_cast<int16_t>(pf.Mode(pf::RaceLaps, kModeMultiplayer).Get()));
        settings.SetI16(NetSessionSettings::kRaceMinutes, 0);
    } else {
        settings.SetI16(NetSessionSettings::kRaceLaps, 0);
        settings.SetI16(NetSessionSettings::kRaceMinutes,
                        static_cast<int16_t>(pf.Mode(pf::RaceTime, kModeMultiplayer).Get()));
    }
    settings.SetU8(NetSessionSettings::kSkipFormation, pf[pf::SkipFormationLap].Get() ? 1 : 0);
    settings.SetU8(NetSessionSettings::kStartHour, static_cast<uint8_t>(pf[pf::RaceStartHour].Get()));
    int port = 0;
    // A failure ends here, before the slots, menu result or page are touched. The port filled in
    // on success is needed for the lobby announcement below.
    if (!NetComm::HostSession(settings, MenuTextBuffers::gamePassword, &port))
        return -1;
    // Waits for the session to be open, since it takes every slot's car away from its controller.
    HandSlotsToSession(pf[pf::MaxMPPlayers].Get());
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SetMenuResult(1);
    SetLoadingText("");
    GoToPage("LOADING PAGE");
    // A game hosted from the online pages is announced in the lobby.
    if (NetComm::IsInternetGame()) {
        CarSelection& selection = CarClassManager::GetCurrentFilter();
        CarClassManager::NormalizeSelection(selection);
        const uint8_t* encoded = selection.EncodeBytes();
        // The settings are read back from NetComm, so the lobby is told what the session holds now
        // rather than what was asked for.
        NetComm::ReadSessionSettings(settings);
        // These strings must outlive the HostGame call, because the argument structure holds only
        // pointers to their text.
        const std::string gameName = settings.GetGameName();
        const std::string track = settings.GetTrack();
        const std::string database = settings.GetGameDatabase();
        HostedGameArguments game;
        game.gameName = gameName.c_str();
        game.track = track.c_str();
        game.gameDatabase = database.c_str();
        game.raceLengthMinutes = settings.I16(NetSessionSettings::kRaceMinutes);
        game.raceLaps = settings.I16(NetSessionSettings::kRaceLaps);
        game.maxPlayers = settings.U8(NetSessionSettings::kMaxPlayers);
        // The lobby learns only that there is a password, not the password itself.
        game.passwordSet = MenuTextBuffers::gamePassword[0] != '\0' ? 1 : 0;
        game.port = port;
        game.carFilter = encoded;
        game.carFilterLength = encoded ? selection.GetByteLength() : 0;
        // Set only when the lobby answers 0. A failed announcement doesn't close the session,
        // which goes on unannounced.
        NetComm::EditLobbyFlags().announcedInLobby = NetComm::GetLobby().HostGame(game) == 0;
    }
    return -1;
}

// ---- Game lists ----

int Options_MultiRefreshList::OnReleaseHook()
{
    // One button serves both lists, and the current page's name decides which is meant.
    if (strcasecmp(JoinPages::GetCurrentPageName(), kLanListPage) == 0) {
        NetComm::SearchLan();
        return 0;
    }
    // Old rows go before the new request, so that games which have ended don't linger. Without a
    // connection the list simply stays empty.
    if (Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered())
        list->ClearGameRows();
    if (MasterServerConnection* connection = NetComm::GetLobby().GetConnection())
        connection->RequestGameList();
    return 0;
}

int Options_MultiRefreshStop::OnReleaseHook()
{
    NetComm::StopLanSearch();
    return 0;
}

int Options_MultiAddServer::OnReleaseHook()
{
    // With nothing typed there is no search, and the address kept in the profile isn't
    // overwritten.
    if (MenuTextBuffers::hostAddress[0] == '\0')
        return -1;
    NetComm::SearchLanAddress(MenuTextBuffers::hostAddress);
    gPlayerFile[pf::HostIPAddress].Set(MenuTextBuffers::hostAddress);
    return 0;
}

int Options_MultiMode::OnReleaseHook()
{
    // The connection of the former kind is closed before the new kind is stored.
    CloseOnlineTargetLobby();
    gPlayerFile[pf::MultiplayerEnumType].Set(kind);
    return 0;
}

// Returns true once one of the keys has matched and its value is stored. A line that fits none
// gives false and changes neither competition field.
bool Options_Online_Button_MP::ReadCustomData(LineParser* reader)
{
    if (ReadPageFade(reader, pageFade))
        return true;
    int value = 0;
    if (reader && reader->ReadInts("CompetitionMode", &value)) {
        competitionMode = value;
        return true;
    }
    if (reader && reader->ReadInts("CompetitionID", &value)) {
        competitionId = value;
        return true;
    }
    return false;
}

int Options_Online_Button_MP::OnReleaseHook()
{
    // The other kind of lobby connection is closed before ConnectToLobby is called for this one.
    CloseOnlineTargetLobby();
    gPlayerFile.SelectGameMode(kModeMultiplayer);
    // A password typed for an earlier game must not go along with the next join.
    MenuTextBuffers::gamePassword[0] = '\0';
    NetComm::Competition& competition = NetComm::EditCompetition();
    // The competition and the page to open after login are filled in before connecting, so the
    // login finds them ready.
    competition.mode = competitionMode;
    competition.lobbyCompetitionId = competitionId;
    competition.pageAfterLogin = kGameListId;
    NetComm::ConnectToLobby();
    return -1;
}

int Options_OnlineRulesButton::OnUpdateHook()
{
    const Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered();
    // There are no rules to show without a registered list and a selected row.
    SetDisabled(!list || list->GetSelectedIndex() < 0);
    return 0;
}

// ---- Joining ----

int32_t Options_JoinProgressButton::SelectedOnlineGameId(Options_Screens*)
{
    // Zero stands for no game: no list, no selected row, or a row of another type. Callers must
    // test for it before they look the game up.
    const Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered();
    if (!list)
        return 0;
    const auto* item = dynamic_cast<const Options_OnlineGameList_Item*>(list->GetSelectedRow());
    return item ? item->GetId() : 0;
}

bool Options_JoinProgressButton::JoinOnlineGame(int32_t gameId, const char* password)
{
    // The row may still be on show after the lobby has dropped the game; the join then fails here
    // without a connection attempt.
    const GameInfo* game = NetComm::GetLobby().FindGame(static_cast<uint32_t>(gameId));
    if (!game)
        return false;
    char address[32];
    // The highest byte is printed first. Four bytes of three digits, three dots, a colon and a
    // port of five digits make 21 characters, so the buffer has room to spare.
    std::snprintf(address, sizeof address, "%u.%u.%u.%u:%u", (game->address >> 24) & 0xFF,
                  (game->address >> 16) & 0xFF, (game->address >> 8) & 0xFF, game->address & 0xFF, game->port);
    return NetComm::JoinByAddress(address, password);
}

int Options_JoinButton::OnReleaseHook()
{
    NetComm::SetMenuHostFlag(false);
    auto* list = dynamic_cast<Options_ScrollingSelect*>(Unique(multiids::kLanGameList));
    // The row's name is its game's index in the LAN search (its text when it has none).
    const char* row = list && list->GetSelectedIndex() >= 0 ? list->GetSelectedName() : nullptr;
    if (row && !*row)
        row = list->GetSelectedText();
    if (row && *row) {
        // A row named "3" stands for game 3 of the LAN search.
        const int index = std::atoi(row);
        NetSessionSettings settings;
        char track[64] = {};
        bool notPlaying = false;
        // A game that needs a password sends the player to the entry page only while none is
        // typed; with one in the buffer the join goes ahead. If the game can't be read, the join
        // is still tried.
        if (NetComm::ReadLanGame(index, settings, track, sizeof track, &notPlaying) &&
            settings.HasFlag(NetSessionSettings::kFlagPassword) && MenuTextBuffers::gamePassword[0] == '\0') {
            GoToPage("Multi Client Password Entry");
            if (Options_Screens* screens = Options_Screens::Get())
                screens->SimulateClick("Client Password Entry");
            return -1;
        }
        // The countdown starts only if the attempt did. Without it the update hook would not watch
        // for the outcome.
        if (NetComm::JoinLanServer(index, MenuTextBuffers::gamePassword))
            StartCountdown();
    }
    // Used up by this attempt, so the next protected game asks again.
    MenuTextBuffers::gamePassword[0] = '\0';
    return -1;
}

int Options_OnlineJoinButton::OnReleaseHook()
{
    NetComm::SetMenuHostFlag(false);
    const int32_t gameId = SelectedOnlineGameId(screens);
    const GameInfo* game = gameId != 0 ? NetComm::GetLobby().FindGame(static_cast<uint32_t>(gameId)) : nullptr;
    if (!game)
        return -1;
    // A game that is still loading is refused before any connection is opened.
    if (game->session == Lobby::kSessionLoading) {
        MultibuttonsShowFailure(Dictionary::Translate("Cannot join game until loading is complete"));
        return -1;
    }
    // Unlike the LAN button, this one goes to the entry page even if the buffer already holds
    // text. The join itself is then made by Options_MultiplayerPasswordOK.
    if (game->password) {
        GoToPage("Online Client Password Entry");
        if (Options_Screens* screens = Options_Screens::Get())
            screens->SimulateClick("Online Client Password Entry");
        return -1;
    }
    if (JoinOnlineGame(gameId, MenuTextBuffers::gamePassword))
        StartCountdown();
    return -1;
}

int Options_MultiplayerPasswordOK::OnPressHook()
{
    // The game is read again from the list's selection, because this button isn't told which game
    // led to its page.
    const int32_t gameId = SelectedOnlineGameId(screens);
    if (gameId != 0 && JoinOnlineGame(gameId, MenuTextBuffers::gamePassword))
        StartCountdown();
    return 0;
}

// Ends an attempt that had already connected: the connection is closed, the reason shown, and the
// countdown set to 0 so the update hook stops polling.
void Options_JoinProgressButton::Refuse(const char* textId)
{
    NetComm::Close();
    MultibuttonsShowFailure(Dictionary::Translate(textId));
    countdown = 0.0f;
}

int Options_JoinProgressButton::OnUpdateHook()
{
    Options_Screens* owner = Options_Screens::Get();
    // Lowered before busy is worked out, so the button is free again in the frame the time runs
    // out: 0.02 left and a frame of 0.03 gives -0.01, which is not busy.
    if (countdown > 0.0f)
        countdown -= owner ? owner->GetFrameDelta() : 0.0f;
    bool busy = countdown > 0.0f;
    Options_OnlineGameList* onlineList = Options_OnlineGameList::GetRegistered();
    bool selected = true;
    if (joinKind == Kind::kLan) {
        auto* list = dynamic_cast<Options_ScrollingSelect*>(Unique(multiids::kLanGameList));
        // The LAN button is also locked while no row is selected.
        busy = busy || !list || list->GetSelectedIndex() < 0;
    } else {
        selected = SelectedOnlineGameId(screens) != 0;
        // The list is locked during an attempt because FollowJoin reads the game id from its
        // selection. A changed selection would have the lobby asked about a different game.
        if (onlineList)
            onlineList->SetDisabled(busy);
        // The selected game's row is refreshed from the lobby on every update. The ping already
        // measured is passed back in, or -1 if there is no row yet, so the refresh doesn't lose
        // it.
        if (joinKind == Kind::kOnline && onlineList && selected) {
            const uint32_t id = static_cast<uint32_t>(SelectedOnlineGameId(screens));
            if (const GameInfo* game = NetComm::GetLobby().FindGame(id))
                onlineList->UpdateGameRow(id, game, onlineList->GetGameRows().count(id)
                                                        ? onlineList->GetGameRows().at(id).pingMs
                                                        : -1);
        }
    }
    SetDisabled(busy || !selected);
    // No attempt is under way, or its time has run out, so neither failure nor success is looked
    // for.
    if (countdown <= 0.0f)
        return 0;

    // Zeroed, so the tests below see an empty text if no reason is written.
    char reason[kReasonSize] = {};
    const int32_t failure = NetComm::GetJoinFailure(reason, sizeof reason);
    // The order of the cases matters. A reason that is a whole message stands alone, the password
    // page leaves the reason out, and a missing LAN track has it added as it is. What remains
    // treats the reason as the host's version and labels it so.
    if (failure != 0) {
        const std::string text = Dictionary::Translate(NetComm::GetJoinFailureText(failure));
        if (failure == 4 && reason[0])
            MultibuttonsShowFailure(reason); // the host's wait after too many wrong passwords
        else if (joinKind == Kind::kPassword)
            MultibuttonsShowFailure(text);
        else if (joinKind == Kind::kLan && std::strstr(reason, "missing track"))
            MultibuttonsShowFailure(text + " " + reason);
        else
            MultibuttonsShowFailure(text + " " + Dictionary::Translate("Server version:") + " " + reason);
        // Ends the polling, so one failure is shown once and not again on every update.
        countdown = 0.0f;
        return 0;
    }
    // Still connecting; the next update looks again for as long as the countdown lasts.
    if (NetComm::GetMode() != kClientInSession)
        return 0;
    FollowJoin();
    return 0;
}

// Two of its returns are not final: while the settings haven't arrived or the lobby hasn't
// consented, the countdown runs on and the next update calls it again. A refusal or a completed
// join sets the countdown to 0.
void Options_JoinProgressButton::FollowJoin()
{
    NetSessionSettings settings;
    if (!NetComm::GetSessionSettings(settings))
        return;
    if (gGame.GetState() != kStateRunning)
        TRACE(2, "Join Session was successful, setting local session description:");
    if (gGame.GetState() != kStateRunning)
        TRACE(2, " ** Session Name:  %s", settings.GetGameName().c_str());
    if (gGame.GetState() != kStateRunning)
        TRACE(2, " ** Scene Base:    %s", settings.GetTrack().c_str());
    if (gGame.GetState() != kStateRunning)
        TRACE(2, " ** AI Opp:        %d", settings.U8(NetSessionSettings::kAiNodes));
    if (gGame.GetState() != kStateRunning)
        TRACE(2, " ** Human Opp:     %d", settings.U8(NetSessionSettings::kHumanNodes));
    if (gGame.GetState() != kStateRunning)
        TRACE(2, " ** Max Players:   %d", settings.U8(NetSessionSettings::kMaxPlayers));

    // Decoded into a local selection, so a refused join leaves the player's own filter as it was.
    CarSelection decoded;
    int resolved = 0;
    bool accepted = false;
    // The database must be installed before the allowed cars are decoded. Without it accepted
    // stays false and the join is refused.
    if (IsGameDatabaseInstalled(settings.GetGameDatabase())) {
        decoded.DecodeBytes(settings.Bytes() + NetSessionSettings::kAllowedCars, NetSessionSettings::kAllowedCarsSize,
                            &resolved);
        CarClassManager::NormalizeSelection(decoded);
        const std::string track = settings.GetTrack();
        // An empty selection names no cars to judge by, so the track must be found instead.
        // Otherwise one resolved entry is enough: resolved = 1 is accepted and 0 refused.
        accepted = decoded.CountEntries() == 0 ? RaceSetup::FindTrackByFileName(track.c_str()) != nullptr
                                               : resolved > 0;
    }
    if (!accepted) {
        Refuse("Game not available.  Host may be running an updated or modified game");
        return;
    }
    // A LAN game isn't known to the lobby, so only the online kinds need its consent.
    if (joinKind != Kind::kLan) {
        const int32_t gameId = SelectedOnlineGameId(screens);
        const std::string track = settings.GetTrack();
        const int consent = NetComm::GetLobby().JoinGame(static_cast<uint32_t>(gameId), track.c_str());
        // A missing track is a final answer: the popups are dropped and the join is given up.
        if (consent == Lobby::kTrackMissing) {
            MultibuttonsDropPopupLayers();
            Refuse("You need the Expansion Pack");
            return;
        }
        // Any other answer but 0 is not yet a consent. The countdown keeps running, and the next
        // update asks again.
        if (consent != 0)
            return;
    }
    // From here on the join stands, so the lists it was chosen from are emptied.
    if (joinKind == Kind::kLan) {
        ClearListRows(multiids::kLanGameList);
    } else {
        if (Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered())
            list->ClearGameRows();
        MultibuttonsDropPopupLayers();
    }
    ClearChatLists();
    gPlayerFile.SyncNamesFromFields();
    NetComm::ApplySessionSettings(settings);
    // The host's allowed cars become the current filter only now that every check has passed.
    CarClassManager::GetCurrentFilter().Assign(decoded);
    // A client starts with no active slots, whereas the host sets as many as its player limit.
    HandSlotsToSession(0);
    gGame.SetFlowValue(kFlowJoinedClient);
    JoinPages::GoToMultiplayerSelectPage();
    // Without this the next update would find the client in the session and go through the whole
    // join again.
    countdown = 0.0f;
}

// ---- Chat and lobby ----

int32_t Options_MultiChatMacro::VoteRequestOf(const char* macro)
{
    // The two callvote commands must be the entire macro, in any case. The votes are found
    // anywhere in it but only in lower case, so "/vote yes please" gives 4, while "/Vote yes"
    // gives 0 and goes out as chat.
    if (!macro)
        return 0;
    if (strcasecmp(macro, "/callvote nextsession") == 0)
        return 1;
    if (strcasecmp(macro, "/callvote nextevent") == 0)
        return 2;
    if (std::strstr(macro, "/vote yes"))
        return 4;
    if (std::strstr(macro, "/vote no"))
        return 5;
    return 0;
}

int Options_MultiChatMacro::OnReleaseHook()
{
    // Outside a network session the button does nothing.
    if (!NetComm::IsNetworked())
        return 0;
    const char* macro = caption3.GetText();
    // A vote goes out as an admin request in place of a chat message, so its command text isn't
    // sent as chat.
    if (const int32_t request = VoteRequestOf(macro)) {
        NetComm::SendAdminRequest(request, 0);
        return 0;
    }
    NetComm::SendChatMessage(macro);
    return 0;
}

int Options_CreateChatRoom::OnReleaseHook()
{
    // A room must have a name; its password and message may be left empty.
    if (MenuTextBuffers::chatRoomName[0] == '\0')
        return -1;
    MultibuttonsDropPopupLayers();
    Lobby& lobby = NetComm::GetLobby();
    // The lobby announces the new room in its room list, from which the player joins it.
    lobby.CreateChatRoom(MenuTextBuffers::chatRoomName, MenuTextBuffers::chatRoomPassword,
                         MenuTextBuffers::chatRoomMessage);
    return 0;
}

int Options_MultiplayerChatPasswordOK::OnPressHook()
{
    auto* rooms = dynamic_cast<Options_OnlineMultiChatList*>(Unique(lobbyids::kChatRooms));
    const auto* item = rooms ? dynamic_cast<const Options_OnlineMultiChatList_Item*>(rooms->GetSelectedRow()) : nullptr;
    // An id of 0 marks no real room, just as it marks no game in the online list.
    if (!item || item->GetId() == 0)
        return 0;
    MultibuttonsDropPopupLayers();
    Lobby& lobby = NetComm::GetLobby();
    const uint32_t room = static_cast<uint32_t>(item->GetId());
    // The room's password stays with the lobby, which answers a wrong one with the chat
    // line "Incorrect Password." (the failure page then shows it).
    if (lobby.JoinChatRoom(room, MenuTextBuffers::chatPassword) != 0)
        return 0;
    // Players and chat lines belong to the room left behind. They are cleared only after the lobby
    // has taken the join, so a refused one leaves them standing.
    if (auto* players = dynamic_cast<Options_OnlinePlayers*>(Unique(lobbyids::kLoggedPlayers)))
        players->ClearPlayers();
    ClearListRows(lobbyids::kChatOutput);
    if (Options_BaseGizmo* header = Unique(lobbyids::kChatOutputHeader))
        header->SetCaption1Text(lobby.GetRoomName(room).c_str());
    return 0;
}

int Options_OnlineChatButton::OnUpdateHook()
{
    // Set on every update without a condition, so the button can't be used.
    SetDisabled(true);
    return 0;
}

int Options_OnlineNewChatButton::OnReleaseHook()
{
    GoToPage(kCreatePage);
    return 0;
}

int Options_Online_Button_Exit::OnReleaseHook()
{
    // Without a lobby connection no game is announced any more, so the flag is cleared too;
    // otherwise Options_Button_MPClient_Back would try to withdraw one.
    NetComm::GetLobby().Disconnect();
    NetComm::EditLobbyFlags().announcedInLobby = false;
    return 0;
}

int Options_Button_MPClient_Back::OnReleaseHook()
{
    // Only a game the lobby accepted from the host button has to be withdrawn.
    if (NetComm::EditLobbyFlags().announcedInLobby)
        NetComm::GetLobby().StopHosting();
    if (Options_Screens* owner = Options_Screens::Get())
        owner->GoBack(true);
    return 0;
}

// Entering the page leads straight on to the lobby page; a release of the button does the same.
void Options_Online_Button_Login_OK::OnPageEnter() { GoToPage(kLobbyPage); }

int Options_Online_Button_Login_OK::OnReleaseHook()
{
    GoToPage(kLobbyPage);
    return 0;
}

// ---- Track settings ----

int Options_ButtonMP_TrackLocked::OnUpdateHook()
{
    SetDisabled(RaceSetup::IsTrackLocked(nullptr));
    return 0;
}

// The cases are tried in order: hill climb, arcade, then the ordinary race. The first two return
// early, so a hill climb never reaches the arcade car test.
int Options_ButtonMP_TrackLocked::OnReleaseHook()
{
    PlayerFile& pf = gPlayerFile;
    constexpr int mp = kModeMultiplayer;
    if (HillClimbStart::IsEnabled()) {
        // A hill climb overrides the player's choices in the profile: one lap, no second practice
        // or warm-up, no formation lap, flag rules at 0, and no forced pit stop or super pole.
        pf.Mode(pf::RaceLengthType, mp).Set(0);
        pf.Mode(pf::RaceLaps, mp).Set(1);
        pf.Mode(pf::RunPractice2, mp).Set(false);
        pf.Mode(pf::RunWarmup, mp).Set(false);
        pf[pf::SkipFormationLap].Set(true);
        pf.Mode(pf::FlagRules, mp).Set(0);
        pf.Mode(pf::ForcePitStop, mp).Set(false);
        pf.Mode(pf::SuperPole, mp).Set(false);
        pf[pf::ClosedMPQualifySessions].Set(false);
        return 0;
    }
    if (NetComm::GetArcadeFlag()) {
        const VehicleInfo* vehicle = RaceSetup::FindVehicleByName(pf[pf::VehicleFile].Get());
        // An unknown car and one of another kind both lead to the popup. This comes before the
        // filter is changed, so a player turned back here keeps the old one.
        if (!vehicle || vehicle->vehicleKind != kArcadeVehicleKind) {
            GoToPage(kNeedCarPopup);
            return -1;
        }
        pf[pf::USEFILTER].Set(false);
        CarSelection& working = CarClassManager::GetCarSelectionFilter();
        // Cleared first, so the single entry added below is all that is allowed when the selection
        // is copied to the current filter.
        working.Clear();
        working.AddEntry("QRLS_EXTREME", true);
        CarClassManager::GetCurrentFilter().Assign(working);
        return 0;
    }
    // With the feature off, a value chosen earlier could still be in force, so it is taken out of
    // both the profile and the session. With it on, the player's choice stays.
    if (!gGame.IsFeatureEnabled("FORCEDPITSTOP")) {
        pf.Mode(pf::ForcePitStop, mp).Set(false);
        NetComm::SetSessionForcedPitStop(0);
    }
    if (gGame.IsFeatureEnabled("SUPERPOLE"))
        return 0;
    // Reached only with the feature off; like the pit stop, the setting is cleared in the profile
    // and in the session.
    pf.Mode(pf::SuperPole, mp).Set(false);
    NetComm::SetSessionSuperPole(0);
    return 0;
}

} // namespace tarn
