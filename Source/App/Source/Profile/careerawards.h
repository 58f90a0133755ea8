#pragma once
// What the player's career has won and opened beyond its statistics file: a medal per
// difficulty and the tracks and championships it has unlocked. The career file does not
// keep them yet, so they start empty with each run.
#include <string>
#include <vector>

namespace tarn {

struct CareerAwards {
    // The medal of difficulties 0, 1 and 2: 0 gold, 1 silver, 2 bronze, anything else none.
    int medals[3] = {-1, -1, -1};
    // Race ids and championship files.
    std::vector<std::string> unlockedTracks;
    std::vector<std::string> unlockedChampionships;
};

CareerAwards& GetCareerAwards();

} // namespace tarn
