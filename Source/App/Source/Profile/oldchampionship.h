#pragma once
// The line rewriting that turns a championship saved by an earlier release into a season
// file of today's format. The player file's ConvertOldChampionship reads the old file,
// runs it through here, loads the result as the player's season and names it.
#include <string>

namespace tarn {

// The race settings the player file contributes in front of the "[PLAYER]" block.
struct OldChampionshipSettings {
    int trackDistance = 100; // "CHAMP track distance"
    int autoGear = 0;
    int autoClutch = 0;
    int flagRules = 2;
    int forcedPitStop = 0;
    int superPole = 0;
};

struct OldChampionshipText {
    std::string season;     // the rewritten text
    std::string seasonName; // the quoted "Name" before the first "[PLAYER]"; empty when none
};

// Lines longer than this many bytes are read in pieces, as the old reader did.
constexpr int kOldChampionshipLineSize = 256;

OldChampionshipText RewriteOldChampionship(const std::string& oldText, const OldChampionshipSettings& settings);

} // namespace tarn
