#pragma once
// Per-game-mode settings and the basic presets. The operations are members of PlayerFile
// (plrfile.h): SelectGameMode fills the working copy (mode 0, "CURNT ") from a mode's
// block entries, ApplyRaceDistance derives laps and minutes from the race's database
// entry, and the basic presets fill many detailed fields from one menu choice.
#include <string>

namespace tarn {

class PlayerFile;

// The vehicle filter of the AI opponents: the game filter, no vehicle marked "NotAI", and
// the current race's "AI Vehicle Filter" unless the game database holds
// "IgnoreTrackFilter". PlayerFile::CountAIVehicles counts the vehicles it lets through.
std::string BuildAIVehicleFilterText();

} // namespace tarn
