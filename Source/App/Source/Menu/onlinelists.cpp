#include "App/Source/Menu/onlinelists.h"

#include "App/Source/Menu/lobbyglue.h"
#include "NetCommon/GameRecords.h"

namespace tarn {

namespace {
Options_OnlineGameList* gRegisteredGameList = nullptr;
}

void Options_OnlineMultiChatList::AddChannel(uint32_t id, const char* name, bool hasPassword, bool flag)
{
    channels_.push_back(Channel{id, name ? name : "", hasPassword, flag});
}

void Options_OnlineMultiChatList::ClearChannels() { channels_.clear(); }

void Options_OnlinePlayers::AddPlayer(uint32_t id, const char* name) { players_.emplace_back(id, name ? name : ""); }

void Options_OnlinePlayers::ClearPlayers() { players_.clear(); }

Options_OnlineGameList::Options_OnlineGameList()
{
    gRegisteredGameList = this;
    LobbyGlue::SetLobbyGameList(true);
}

Options_OnlineGameList::~Options_OnlineGameList()
{
    if (gRegisteredGameList == this) {
        gRegisteredGameList = nullptr;
        LobbyGlue::SetLobbyGameList(false);
    }
}

Options_OnlineGameList* Options_OnlineGameList::GetRegistered() { return gRegisteredGameList; }

void Options_OnlineGameList::UpdateGameRow(uint32_t gameId, const GameInfo* game, int32_t pingMs)
{
    if (!game)
        return;
    GameRow& row = rows_[gameId];
    row.name = game->name;
    row.track = game->track;
    row.players = game->players;
    row.maxPlayers = game->maxPlayers;
    row.session = game->session;
    row.pingMs = pingMs;
}

void Options_OnlineGameList::ClearGameRows() { rows_.clear(); }

void Options_MultiChatOutput::Init()
{
    SetMaxRows(kMaxLines);
    Options_ScrollingSelect::Init();
}

} // namespace tarn
