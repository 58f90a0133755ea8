#pragma once
// The lists of the online lobby pages: the chat rooms, the logged-in players, the list of
// hosted games and the chat outputs. The session's lobby callbacks fill them with row
// gizmos that carry the id of what they stand for (a game, a player, a room), and the
// lists decide what choosing a row does: join the room, whisper to the player, pick the
// game to join.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

struct GameInfo;
class Options_TextInputBox;

// A lobby row and the id it stands for. Its type tag is the factory index of its row
// type, which the lists test to tell their own rows from others.
class Options_OnlineListItem : public Options_SelectBoxItem {
public:
    Options_OnlineListItem(int32_t id, int32_t typeTag);
    int32_t GetId() const { return id; }

protected:
    int32_t id;
};

class Options_OnlinePlayers_Item : public Options_OnlineListItem {
public:
    static constexpr int32_t kTypeTag = 1041;
    explicit Options_OnlinePlayers_Item(int32_t playerId) : Options_OnlineListItem(playerId, kTypeTag) {}
};

class Options_OnlineGameList_Item : public Options_OnlineListItem {
public:
    static constexpr int32_t kTypeTag = 1043;
    explicit Options_OnlineGameList_Item(int32_t gameId) : Options_OnlineListItem(gameId, kTypeTag) {}
};

class Options_OnlineMultiChatList_Item : public Options_OnlineListItem {
public:
    static constexpr int32_t kTypeTag = 1044;
    explicit Options_OnlineMultiChatList_Item(int32_t channelId) : Options_OnlineListItem(channelId, kTypeTag) {}
};

// The unique lobby gizmos these lists reach by id.
namespace lobbyids {
constexpr int32_t kChatOutputHeader = 29;
constexpr int32_t kChatOutput = 37;
constexpr int32_t kChatRooms = 38;
constexpr int32_t kLoggedPlayers = 40;
} // namespace lobbyids

class Options_OnlineMultiChatList : public Options_ScrollingSelect {
public:
    static constexpr const char* kPasswordPage = "ONLINE CLIENT CHAT PASSWORD ENTRY";

    struct Channel {
        uint32_t id = 0;
        std::string name;
        bool hasPassword = false;
        bool flag = false;
    };
    // A row "!" (when marked) TAB name: the mark in the symbol font, the name blue when
    // highlighted, else grey.
    void AddChannel(uint32_t id, const char* name, bool hasPassword, bool flag);
    void ClearChannels();
    const std::vector<Channel>& GetChannels() const { return channels_; }
    // Selects the first row of that room; nothing when no row has it.
    void SelectChannel(uint32_t channelId);

    // A room row other than the current room: a room with a password asks for it, any
    // other is joined at once.
    int OnPressHook() override;

private:
    std::vector<Channel> channels_;
};

class Options_OnlinePlayers : public Options_ScrollingSelect {
public:
    static constexpr const char* kLobbyPage = "ZRK_ONLINE_LOBBY";
    static constexpr const char* kChatEntry = "APP_ONLINE_CHATINPUT_TEXTENTRY";
    static constexpr const char* kFailurePage = "Join Failure Page";

    void AddPlayer(uint32_t id, const char* name);
    void ClearPlayers();
    const std::vector<std::pair<uint32_t, std::string>>& GetPlayers() const { return players_; }

    void OnPageEnter() override;
    // A click on another player's row starts a whisper to them in the lobby chat box.
    int OnPressHook() override;
    // A lost session connection ends on the failure page with its reason.
    void Update() override;

private:
    std::vector<std::pair<uint32_t, std::string>> players_;
    int32_t mode = 1;
    int32_t spare = -1;
    Options_TextInputBox* chatEntry = nullptr;
};

// The hosted games. The list registers itself while it exists and on each page entry, so
// that the lobby's rows find it.
class Options_OnlineGameList : public Options_ScrollingSelect {
public:
    // The cars column, in units right of the list's left edge.
    static constexpr int kCarsColumnFrom = 274;
    static constexpr int kCarsColumnTo = 372;
    static constexpr int32_t kLiveTooltipValue = 30;
    // The text that shows how many games are listed.
    static constexpr const char* kServerCountText = "LobbyTextNumberOfServers";

    struct GameRow {
        std::string name;
        std::string track;
        uint8_t players = 0;
        uint8_t maxPlayers = 0;
        uint8_t session = 0;
        int32_t pingMs = 0;
    };
    Options_OnlineGameList();
    ~Options_OnlineGameList() override;
    static Options_OnlineGameList* GetRegistered();

    void Init() override;
    void OnPageEnter() override;
    int OnPress() override;
    void Update() override;

    // Adds the game's row or updates the row of that game id in place; a game slower than
    // the player's maximum ping is not listed.
    void UpdateGameRow(uint32_t gameId, const GameInfo* game, int32_t pingMs);
    void ClearGameRows();
    const std::map<uint32_t, GameRow>& GetGameRows() const { return rows_; }
    Options_OnlineGameList_Item* FindRowByGameId(uint32_t gameId) const;

    int32_t GetSelectedGameId() const { return selectedGameId; }
    // Column 0..5 (other values sort as 0) and the direction; the sort buttons set them.
    void SetSort(int32_t column, bool ascending);
    int32_t GetSortColumn() const { return sortColumn; }
    bool IsSortAscending() const { return ascending != 0; }
    void SortByColumn();
    // The tooltip of the cars column: the game's classes separated by "|", each with its
    // chosen cars (and one "UNKNOWN" per car of it missing here) when not all of the class
    // is chosen; then one "UNKNOWN" per class missing here.
    static std::string BuildCarsTooltip(const GameInfo& game);

private:
    std::map<uint32_t, GameRow> rows_;
    int32_t selectedGameId = -1;
    std::string tooltip;
    int32_t sortColumn = -1;
    uint8_t ascending = 1;
};

// The chat and race-report outputs: chat lines come from other machines without end, so
// the list keeps the newest kMaxLines and lets every further line push out the oldest.
class Options_MultiChatOutput : public Options_ScrollingSelect {
public:
    static constexpr int kMaxLines = 64;
    void Init() override;
};

class Options_OnlineMultiChatOutput : public Options_MultiChatOutput {};

} // namespace tarn
