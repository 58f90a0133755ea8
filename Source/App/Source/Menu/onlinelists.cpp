// The lobby lists: their rows, what a press on a row does, and the game list's sort and
// cars tooltip.
#include "App/Source/Menu/onlinelists.h"

#include <cstdio>
#include <cstring>

#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/serverfilter.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {
// The list that GetRegistered hands out. The constructor and OnPageEnter both write it, so the
// list created or entered last holds the registration.
Options_OnlineGameList* gRegisteredGameList = nullptr;

Options_BaseGizmo* GizmoById(Options_Screens* screens, int32_t id)
{
    // The null test lets callers look up a gizmo from a list that has no screens; they treat the
    // null result like a gizmo that isn't there.
    return screens ? screens->GetGizmoById(id) : nullptr;
}

// The lobby row under a press, when the selected row is one of the given type.
const Options_OnlineListItem* SelectedItemOfType(const Options_ScrollingSelect& list, int32_t typeTag)
{
    const auto* item = dynamic_cast<const Options_OnlineListItem*>(list.GetSelectedRow());
    return item && item->GetTypeTag() == typeTag ? item : nullptr;
}

const char* SessionName(uint8_t session)
{
    static const char* const kNames[] = {"OPEN PRACTICE", "PRACTICE 1", "PRACTICE 2", "QUALIFYING", "QUALIFYING 2",
                                         "WARMUP",        "RACE",       "SECOND RACE", "RESULTS"};
    // Tested before the table lookup, so the loading value wins over its use as an index.
    // Otherwise the session number picks the name directly: 6 gives "RACE", and 9 or more gives an
    // empty cell instead of reading past the table.
    if (session == Lobby::kSessionLoading)
        return Dictionary::Translate("LOADING");
    return session < sizeof kNames / sizeof kNames[0] ? Dictionary::Translate(kNames[session]) : "";
}

std::string CarsCell(const GameInfo& game)
{
    if (game.carFilter.empty())
        return "";
    CarSelection selection;
    const auto unresolved =
        selection.DecodeBytes(game.carFilter.data(), static_cast<int>(game.carFilter.size()), nullptr);
    // One entry with class id -1 turns the whole cell into "UNKNOWN". An unresolved car with a
    // real class id doesn't; BuildCarsTooltip counts that one under its class.
    for (const UnresolvedItem& item : unresolved) {
        if (item.classId == -1)
            return "UNKNOWN";
    }
    return selection.GetDisplayName();
}

// A text from the lobby as one cell of a TAB-separated row: a TAB or any other control
// byte in it would split the row or shift the cells the sort reads by position.
std::string OnlinelistsCell(std::string text)
{
    for (char& c : text) {
        // Without the cast, a platform with signed char would see bytes from 128 up as negative,
        // and accented or multi-byte letters would be blanked along with the control bytes.
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    }
    return text;
}

// The "TrackNameShort" of the game's track among the season races.
std::string TrackShortName(const GameInfo& game)
{
    char shortName[256] = {};
    if (RaceSetup::GetSeasonRaceString(shortName, sizeof shortName, "TrackNameShort", game.track.c_str()) != 0)
        return "UNKNOWN";
    return shortName;
}
} // namespace

Options_OnlineListItem::Options_OnlineListItem(int32_t itemId, int32_t tag) : id(itemId) { SetTypeTag(tag); }

// ---- Chat rooms ----

void Options_OnlineMultiChatList::AddChannel(uint32_t id, const char* name, bool hasPassword, bool flag)
{
    channels_.push_back(Channel{id, name ? name : "", hasPassword, flag});
    const std::string text = std::string(hasPassword ? "!" : "") + "\t" + channels_.back().name;
    // cellFonts holds one index into kFonts per cell: the mark takes entry 0, and the name takes
    // entry 2 or 1 depending on the flag.
    static const char* const kFonts[] = {"FT_MPSYMBOL", "FT_MAIN_MENU_SMALL_GREY", "FT_MAIN_MENU_SMALL_BLUE"};
    const int8_t cellFonts[] = {0, static_cast<int8_t>(flag ? 2 : 1)};
    InsertRow(text.c_str(), GetCaption2().CStr(), nullptr, kFonts, 3, cellFonts, 2,
              new Options_OnlineMultiChatList_Item(static_cast<int32_t>(id)), false);
}

void Options_OnlineMultiChatList::ClearChannels()
{
    // The stored channels and the visible rows are emptied together, so GetChannels doesn't report
    // rooms that have no row.
    channels_.clear();
    ClearRows();
}

int Options_OnlineMultiChatList::OnPressHook()
{
    const Options_OnlineListItem* item = SelectedItemOfType(*this, Options_OnlineMultiChatList_Item::kTypeTag);
    if (!item)
        return 0;
    Lobby& lobby = NetComm::GetLobby();
    const uint32_t room = static_cast<uint32_t>(item->GetId());
    // Id 0 counts as no room. Pressing the current room must stop here too, or the code below
    // would join it again and wipe its player list and chat.
    if (room == 0 || room == lobby.GetCurrentRoomId())
        return 0;
    // Nothing is joined on this path, so the player list, chat output and header keep showing the
    // current room while the password page is open.
    if (lobby.RoomHasPassword(room)) {
        GoToPage(kPasswordPage);
        return 0;
    }
    lobby.JoinChatRoom(room, "");
    // From here on, what belonged to the old room is dropped: its players, its chat lines, its
    // name in the header and the whisper name. Each gizmo is looked up by id and skipped when
    // absent.
    if (auto* players = dynamic_cast<Options_OnlinePlayers*>(GizmoById(screens, lobbyids::kLoggedPlayers)))
        players->ClearPlayers();
    if (auto* output = dynamic_cast<Options_ScrollingSelect*>(GizmoById(screens, lobbyids::kChatOutput)))
        output->ClearRows();
    if (Options_BaseGizmo* header = GizmoById(screens, lobbyids::kChatOutputHeader))
        header->SetCaption1Text(lobby.GetRoomName(room).c_str());
    lobby.ClearWhisperName();
    return 0;
}

void Options_OnlineMultiChatList::SelectChannel(uint32_t channelId)
{
    for (int i = 0; i < GetRowCount(); ++i) {
        const auto* item = dynamic_cast<const Options_OnlineMultiChatList_Item*>(GetRow(i));
        if (item && static_cast<uint32_t>(item->GetId()) == channelId) {
            // GetRow counts from 0 but SelectRow from 1, so the row at index 0 is selected with 1.
            SelectRow(i + 1, false);
            return;
        }
    }
}

// ---- Logged players ----

void Options_OnlinePlayers::AddPlayer(uint32_t id, const char* name)
{
    players_.emplace_back(id, name ? name : "");
    AddRow(players_.back().second.c_str(), GetCaption2().CStr(), nullptr, nullptr, false, nullptr, -1, -1, -1, -1,
           new Options_OnlinePlayers_Item(static_cast<int32_t>(id)));
}

void Options_OnlinePlayers::ClearPlayers()
{
    players_.clear();
    ClearRows();
}

void Options_OnlinePlayers::OnPageEnter()
{
    if (Options_BaseGizmo* header = GizmoById(screens, lobbyids::kChatOutputHeader))
        header->SetCaption1Text("");
}

int Options_OnlinePlayers::OnPressHook()
{
    int x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const auto* item = dynamic_cast<const Options_OnlineListItem*>(GetSelectedRow());
    // The selected row doesn't tell where the press landed, so the cursor position is tested as
    // well: a press to the right of the text area starts no whisper.
    if (!item || x > left + textAreaWidth)
        return 0;
    Lobby& lobby = NetComm::GetLobby();
    if (static_cast<uint32_t>(item->GetId()) == lobby.GetOwnUserId())
        return 0;
    std::string name = GetSelectedText() ? GetSelectedText() : "";
    // Keeps the text before the first TAB. Without a TAB, find returns npos and substr keeps the
    // whole text.
    name = name.substr(0, name.find('\t'));
    // The chat box is looked up on the first press and then remembered. A failed lookup leaves the
    // pointer null, so the next press tries again.
    if (!chatEntry && screens) {
        Options_Page* page = screens->FindPage(kLobbyPage);
        chatEntry = page ? dynamic_cast<Options_TextInputBox*>(screens->FindGizmo(kChatEntry, page)) : nullptr;
    }
    if (chatEntry) {
        chatEntry->OnPress();
        // For a player Ann the box receives "/w Ann " with a trailing space, ready for the message
        // to be typed after it.
        chatEntry->SetText(("/w " + name + " ").c_str());
    }
    // Set even when no chat box was found. The id goes along with the name, so the target doesn't
    // rest on the name alone.
    lobby.SetWhisperTarget(static_cast<uint32_t>(item->GetId()), name.c_str());
    return 0;
}

void Options_OnlinePlayers::Update()
{
    if (!NetComm::TakeLostConnectionReport())
        return;
    const char* reason = NetComm::GetDisconnectText();
    // A null or empty reason falls back to the general text. The text is set before the page
    // change, so that the failure page opens with it in place.
    JoinPages::SetJoinFailureText(reason && *reason ? reason : Dictionary::Translate("Lost connection with the Host"));
    GoToPage(kFailurePage);
}

// ---- Hosted games ----

Options_OnlineGameList::Options_OnlineGameList()
{
    gRegisteredGameList = this;
    LobbyGlue::SetLobbyGameList(true);
}

Options_OnlineGameList::~Options_OnlineGameList()
{
    // Another list may have taken over the registration since. Destroying this one must then leave
    // the pointer and the lobby's flag alone, or the newer list would stop being found.
    if (gRegisteredGameList == this) {
        gRegisteredGameList = nullptr;
        LobbyGlue::SetLobbyGameList(false);
    }
}

Options_OnlineGameList* Options_OnlineGameList::GetRegistered() { return gRegisteredGameList; }

void Options_OnlineGameList::Init()
{
    Options_ScrollingSelect::Init();
    // The cars tooltip names the game of the row under the cursor.
    SetLiveTooltip(true, kLiveTooltipValue);
}

void Options_OnlineGameList::OnPageEnter()
{
    gRegisteredGameList = this;
    LobbyGlue::SetLobbyGameList(true);
    // The old rows go before the new list is requested, so games from an earlier visit don't mix
    // with the answer. Without a connection the list stays empty.
    ClearGameRows();
    if (MasterServerConnection* connection = NetComm::GetLobby().GetConnection())
        connection->RequestGameList();
}

int Options_OnlineGameList::OnPress()
{
    if (disabled)
        return -1;
    // The base press runs first, and the selection is read after it. A row that isn't a game row
    // sets the id to 0; a disabled list returned above and keeps its earlier id.
    const int result = Options_ScrollingSelect::OnPress();
    const Options_OnlineListItem* item = SelectedItemOfType(*this, Options_OnlineGameList_Item::kTypeTag);
    selectedGameId = item ? item->GetId() : 0;
    return result;
}

void Options_OnlineGameList::SetSort(int32_t column, bool up)
{
    sortColumn = column;
    ascending = up ? 1 : 0;
    SortByColumn();
}

void Options_OnlineGameList::SortByColumn()
{
    // Cells 0 and 1 of a row are the markers, so sort column n reads cell n + 2: column 0 is the
    // name, column 3 the session. The cell order built in UpdateGameRow must stay in step with
    // this.
    const int text = ascending ? 2 : 3;
    if (sortColumn >= 1 && sortColumn <= 4) {
        SortRows(text, sortColumn + 2);
    } else if (sortColumn == 5) {
        // Ping is written without leading zeros, and as text "100" would come before "20". It
        // therefore gets modes 0 and 1 instead of the text modes 2 and 3.
        SortRows(ascending ? 0 : 1, 7);
    } else {
        // Any other column, including the initial -1, is stored back as 0, so GetSortColumn
        // reports the column really sorted by.
        sortColumn = 0;
        SortRows(text, 2);
    }
}

void Options_OnlineGameList::Update()
{
    if (NetComm::TakeGameListChanged())
        SortByColumn();
    // Rebuilt on each update, because the row under the cursor can change through scrolling or
    // sorting without the mouse moving. Off the cars column, or when the game is no longer known,
    // the tooltip stays empty.
    tooltip.clear();
    if (const auto* item = dynamic_cast<const Options_OnlineListItem*>(RowAtCursor(kCarsColumnFrom, kCarsColumnTo))) {
        if (const GameInfo* game = NetComm::GetLobby().FindGame(static_cast<uint32_t>(item->GetId())))
            tooltip = BuildCarsTooltip(*game);
    }
    SetTooltipText(0, tooltip.c_str());
}

std::string Options_OnlineGameList::BuildCarsTooltip(const GameInfo& game)
{
    if (game.carFilter.empty())
        return "";
    CarSelection selection;
    const auto unresolved =
        selection.DecodeBytes(game.carFilter.data(), static_cast<int>(game.carFilter.size()), nullptr);
    const std::string unknown = Dictionary::Translate("UNKNOWN");
    std::string text;
    for (int i = 0; i < selection.CountEntries(); ++i) {
        const CarSelectionClass* entry = selection.GetEntryAt(i);
        // Entries without cars of their own are the classes above a chosen one.
        if (!entry || entry->CountVehicles() == 0)
            continue;
        const CarClassNode* node = CarClassManager::FindClass(entry->GetClassName().c_str());
        // A car of this class that this installation lacks still counts, so that the
        // player sees the game asks for something missing here.
        int missing = 0;
        for (const UnresolvedItem& item : unresolved)
            missing += node && item.classId != -1 && item.classId == node->GetId() ? 1 : 0;
        // Compares the chosen cars with the models installed here. With 3 models installed, 3
        // chosen and none missing, the class name stands alone; 2 chosen and 1 missing gives
        // "Class: A, B, UNKNOWN". A class without a node always has its cars listed.
        const bool whole = node && entry->CountVehicles() >= node->CountModels();
        if (!text.empty())
            text += "|";
        text += entry->GetClassName();
        if (whole && missing == 0)
            continue;
        text += ": ";
        for (size_t v = 0; v < entry->GetVehicles().size(); ++v)
            text += (v ? ", " : "") + entry->GetVehicles()[v];
        for (int m = 0; m < missing; ++m)
            text += ", " + unknown;
    }
    for (const UnresolvedItem& item : unresolved) {
        if (item.classId == -1)
            text += "|" + unknown;
    }
    return text;
}

Options_OnlineGameList_Item* Options_OnlineGameList::FindRowByGameId(uint32_t gameId) const
{
    // Searches by id, not by position, since sorting moves the rows about.
    for (int i = 0; i < GetRowCount(); ++i) {
        auto* item = dynamic_cast<Options_OnlineGameList_Item*>(GetRow(i));
        if (item && static_cast<uint32_t>(item->GetId()) == gameId)
            return item;
    }
    return nullptr;
}

void Options_OnlineGameList::UpdateGameRow(uint32_t gameId, const GameInfo* game, int32_t pingMs)
{
    if (!game)
        return;
    // A limit of 0 or less turns the filter off. An unknown ping of -1 passes any limit and is
    // shown as "---" below.
    const int maxPing = GetMaxPingFilter();
    if (maxPing > 0 && pingMs > maxPing)
        return;
    GameRow& row = rows_[gameId];
    row.name = game->name;
    row.track = TrackShortName(*game);
    row.players = game->players;
    row.maxPlayers = game->maxPlayers;
    row.session = game->session;
    row.pingMs = pingMs;

    // A competition's games carry no markers: its entry is decided elsewhere.
    const bool markers = game->competitionMode == 0;
    char players[16];
    // Two digits each, so that sorting this cell as text gives number order: "04/20" comes before
    // "12/20", where "4/20" would come after it.
    std::snprintf(players, sizeof players, "%02d/%02d", game->players, game->maxPlayers);
    const std::string ping = pingMs == -1 ? "---" : std::to_string(pingMs);
    const std::string text = std::string(markers && game->password ? "!" : "") + "\t" +
                             (markers && game->dedicated ? " " : "") + "\t" + OnlinelistsCell(game->name) + "\t" +
                             OnlinelistsCell(CarsCell(*game)) + "\t" + OnlinelistsCell(row.track) + "\t" + SessionName(game->session) + "\t" + players + "\t" + ping;
    // Taken before the row is changed or added, because the sort below moves rows and the
    // selection has to be found again by its text.
    const std::string selectedText = GetSelectedText() ? GetSelectedText() : "";
    if (Options_OnlineGameList_Item* item = FindRowByGameId(gameId)) {
        item->SetCaption1Text(text.c_str());
    } else {
        static const char* const kFonts[] = {"FT_MPSYMBOL", "FT_MAIN_MENU_SMALL", "FT_MAIN_MENU_SMALL_GREY"};
        InsertRow(text.c_str(), GetCaption2().CStr(), nullptr, kFonts, 3, nullptr, 0,
                  new Options_OnlineGameList_Item(static_cast<int32_t>(gameId)), false);
    }
    LayoutRows();
    SortByColumn();
    int index = -1;
    // If the updated game is the selected one, its old text may no longer exist, so the new text
    // is searched for. Otherwise the text saved above is. FindRow's index counts from 0, SelectRow
    // from 1.
    if (static_cast<int32_t>(gameId) == selectedGameId ? FindRow(text.c_str(), &index)
                                                         : FindRow(selectedText.c_str(), &index))
        SelectRow(index + 1, false);
    if (Options_BaseGizmo* count = screens ? screens->FindGizmo(kServerCountText) : nullptr) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "%d", GetRowCount());
        count->SetCaption1Text(shown);
    }
}

void Options_OnlineGameList::ClearGameRows()
{
    // The stored game data goes with the visible rows, so GetGameRows and the list agree after
    // clearing.
    rows_.clear();
    ClearRows();
}

// ---- Chat outputs ----

void Options_MultiChatOutput::Init()
{
    SetMaxRows(kMaxLines);
    Options_ScrollingSelect::Init();
}

} // namespace tarn
