#pragma once
// Difficulty levels and driving aids. The operations are members of PlayerFile
// (plrfile.h); this header names the numbers their callers pass.
//
// Each game mode keeps its own aid levels and its own "Difficulty Type". Before a session
// the profile turns them into the active aid values the vehicle code asks for, and the
// chosen level pulls values from the game database's "Difficulty" section:
//
//   Difficulty
//   {
//     Novice                      // one child per level, in "Difficulty Type" order
//     {
//       AIStrength=90             // level keys, each optional
//       Assist { ThrottleControl=2 }          // aid blocks, each optional
//       DigitalThrottleAssist { AntilockBrakes=2 }
//       DigitalSteerAssist { StabilityControl=1 }
//       SettingText { Line1="..." }           // description lines for the menus
//     }
//   }
#include <cstdint>

namespace tarn {

// Driving aids by number, as the vehicle code and the network session ask for them.
enum DrivingAid : int32_t {
    kAidThrottleControl = 0,
    kAidAntilockBrakes = 1,
    kAidStabilityControl = 2,
    kAidInvulnerability = 5,
    kAidOppositeLock = 6,
    kAidSteeringHelp = 7,
    kAidBrakeHelp = 8,
    kAidSpinRecovery = 9,
    kAidAutopit = 10,
    kAidDriftControl = 11,
};

// "Difficulty Type" values; kDifficultyCustom keeps the player's own aid levels.
enum DifficultyLevel : int32_t {
    kDifficultyNovice = 0,
    kDifficultySemiPro = 1,
    kDifficultyPro = 2,
    kDifficultyCustom = 3,
};

} // namespace tarn
