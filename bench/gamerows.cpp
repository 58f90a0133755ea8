// The online game list's rows: 1,000 games added to the list one by one (each addition
// sorts the list and finds the remembered selection again), and one refresh of a listed
// game's row, each as a share of a 60 Hz frame.
#include <cstdio>
#include <string>

#include "App/Source/Menu/onlinelists.h"
#include "BenchSupport.h"
#include "NetCommon/GameRecords.h"

using namespace tarn;

namespace {
constexpr double kFrameNs = 1e9 / 60.0;
constexpr uint32_t kGames = 1000;

GameInfo Game(uint32_t id)
{
    GameInfo game;
    game.gameId = id;
    game.name = "Game " + std::to_string(id);
    game.track = "Eastfield";
    game.players = static_cast<uint8_t>(id % 12);
    game.maxPlayers = 12;
    game.session = static_cast<uint8_t>(id % 9);
    return game;
}
} // namespace

int main()
{
    const double fill = bench::NanosecondsPer(3, [](long n) {
        for (long i = 0; i < n; ++i) {
            Options_OnlineGameList list;
            list.SetSort(1, true);
            for (uint32_t id = 1; id <= kGames; ++id) {
                const GameInfo game = Game(id);
                list.UpdateGameRow(id, &game, static_cast<int32_t>(id % 200));
            }
            bench::Keep(list);
        }
    });
    std::printf("UpdateGameRow, 1000 games into an empty list: %.2f ms (%.1f%% of a 60 Hz frame)\n", fill / 1e6,
                100.0 * fill / kFrameNs);

    Options_OnlineGameList list;
    for (uint32_t id = 1; id <= kGames; ++id) {
        const GameInfo game = Game(id);
        list.UpdateGameRow(id, &game, 50);
    }
    const GameInfo refreshed = Game(500);
    const double one = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i)
            list.UpdateGameRow(500, &refreshed, static_cast<int32_t>(i % 200));
    });
    std::printf("UpdateGameRow, one refresh in a list of 1000: %.2f us (%.3f%% of a 60 Hz frame)\n", one / 1e3,
                100.0 * one / kFrameNs);
    return 0;
}
