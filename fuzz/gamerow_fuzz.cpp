// Arbitrary game descriptions and pings as the lobby hands them to the online game list:
// each becomes one row of eight TAB-separated cells whatever its texts hold, the same game
// id keeps its one row, and the filtered ping never lists a game. The first bytes choose
// the numbers; the rest splits at 0 bytes into the game's name, track and car bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/serverfilter.h"
#include "NetCommon/GameRecords.h"
#include "carclass_tree.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {
int CountTabs(const char* text)
{
    int tabs = 0;
    for (; text && *text; ++text)
        tabs += *text == '\t' ? 1 : 0;
    return tabs;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    carclass_tree::Load("gamerow-fuzz");
    if (size < 8)
        return 0;
    tarn::GameInfo game;
    game.session = data[0];
    game.players = data[1];
    game.maxPlayers = data[2];
    game.password = data[3] & 1;
    game.dedicated = (data[3] >> 1) & 1;
    game.competitionMode = (data[3] >> 2) & 1;
    const int32_t ping = static_cast<int8_t>(data[4]) * 37;
    const int32_t maxPing = data[5] & 0x80 ? data[5] & 0x7F : 0;
    const uint32_t gameId = data[6] | 1u;
    std::vector<std::string> parts(3);
    size_t part = 0;
    for (size_t i = 8; i < size; ++i) {
        if (data[i] == 0 && part < 2)
            ++part;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }
    game.name = parts[0];
    game.track = parts[1];
    game.carFilter.assign(parts[2].begin(), parts[2].end());

    tarn::SetMaxPingFilter(maxPing);
    tarn::Options_OnlineGameList list;
    list.UpdateGameRow(gameId, &game, ping);
    const bool listed = !(maxPing > 0 && ping > maxPing);
    Check(list.GetRowCount() == (listed ? 1 : 0));
    if (listed) {
        Check(CountTabs(list.GetRowText(0)) == 7);
        list.UpdateGameRow(gameId, &game, data[7]);
        Check(list.GetRowCount() == 1);
        Check(list.FindRowByGameId(gameId) != nullptr);
    }
    tarn::SetMaxPingFilter(0);
    return 0;
}
