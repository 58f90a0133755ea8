#pragma once
// A competition's standings as the results service gives them: the rows in the order they
// arrived and the player's own row, which may lie beyond them.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct LeaderboardRow {
    std::string name;
    int32_t timeMs = 0;
    int32_t position = 0;
    int32_t flag = 0;
};

struct Leaderboard {
    std::vector<LeaderboardRow> rows;
    LeaderboardRow ownRow;

    void Clear()
    {
        rows.clear();
        ownRow = LeaderboardRow{};
    }
};

} // namespace tarn
