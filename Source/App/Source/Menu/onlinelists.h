#pragma once
// The lists of the online lobby pages: the chat rooms, the logged-in players and the
// list of hosted games. Each keeps its rows as plain values, which the session's lobby
// callbacks fill and the pages draw; their drawing and selection come with the lobby
// pages themselves.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

struct GameInfo;

class Options_OnlineMultiChatList : public Options_ScrollingSelect {
public:
    struct Channel {
        uint32_t id = 0;
        std::string name;
        bool hasPassword = false;
        bool flag = false;
    };
    void AddChannel(uint32_t id, const char* name, bool hasPassword, bool flag);
    void ClearChannels();
    const std::vector<Channel>& GetChannels() const { return channels_; }

private:
    std::vector<Channel> channels_;
};

class Options_OnlinePlayers : public Options_ScrollingSelect {
public:
    void AddPlayer(uint32_t id, const char* name);
    void ClearPlayers();
    const std::vector<std::pair<uint32_t, std::string>>& GetPlayers() const { return players_; }

private:
    std::vector<std::pair<uint32_t, std::string>> players_;
};

// The game list registers itself while it exists, so that the lobby's rows find it.
class Options_OnlineGameList : public Options_ScrollingSelect {
public:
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

    // Adds the game's row or updates the row of that game id in place.
    void UpdateGameRow(uint32_t gameId, const GameInfo* game, int32_t pingMs);
    void ClearGameRows();
    const std::map<uint32_t, GameRow>& GetGameRows() const { return rows_; }

private:
    std::map<uint32_t, GameRow> rows_;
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
