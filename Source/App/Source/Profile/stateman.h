#pragma once
// Saved games: a race weekend stopped at any moment and continued later. The session is
// kept in one fixed-size image (settings, the steward's record, the safety car, the
// player's detailed car, one entry per car, cameras, weather), written raw to a ".sve" file
// in the player's "Save" folder with a copy of the player's car setup beside it. Loading
// rebuilds the slots from the menu; the first frames of the resumed race put back the rest.
//
// The file is outside input: players keep and share it. It is checked whole before anything
// of it is applied, and each block's owner checks its own values again.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

class StateMan {
public:
    static constexpr size_t kImageSize = 4007216;
    // The image's layout.
    static constexpr size_t kVersion = 0, kVersionText = 4, kVersionCapacity = 16, kVersionLength = 20,
                            kVersionCapacityWord = 24;
    static constexpr size_t kValid = 28;
    static constexpr size_t kSetupName = 29, kTextSize = 128;
    static constexpr size_t kSetupModified = 157;
    static constexpr size_t kTimeOfDay = 160, kGameState = 164, kSessionType = 168, kRacePhase = 172;
    static constexpr size_t kInMonitor = 176;
    static constexpr size_t kSettings = 180, kSettingsSize = 604;
    static constexpr size_t kSteward = 784, kStewardSize = 1840;
    static constexpr size_t kRaceControl = 2624, kRaceControlSize = 24;
    static constexpr size_t kPlayerModel = 2648, kPlayerModelSize = 904;
    static constexpr size_t kSlotCount = 3552;
    static constexpr size_t kSlotEntries = 3560;
    static constexpr int kMaxSlotEntries = 104;
    static constexpr size_t kExtraSlot = 3967208;
    static constexpr size_t kPlayerByComputer = 4005320;
    static constexpr size_t kViewKind = 4005324, kViewedVehicle = 4005328, kCameraName = 4005332;
    static constexpr size_t kWeather = 4005460, kWeatherSize = 1756;

    // The settings snapshot, from kSettings.
    static constexpr size_t kTrackFile = 0, kAIDatabaseFile = 128, kVehicleFile = 256, kGdb = 456;
    static constexpr size_t kSettingsRaceSession = 416, kSettingsSettingsType = 432;
    // Within the steward's record: its session end and saved clock, and its two per-slot
    // tables (the field-order queue's lines).
    static constexpr size_t kStewardSessionEnd = 8, kStewardSavedClock = 12, kStewardTimeScale = 20;
    static constexpr size_t kStewardTables = 48;

    // Results of ReadState.
    static constexpr int kRead = 0, kVersionMismatch = 1, kNoGame = 2;

    // "Game" + kind + ".sve"; withDifficulty takes the difficulty text from the current
    // mode's "Difficulty Type" (every caller of the game passes false). arcade stands for
    // the profile's "Arcade Mode", which the game never lets a player switch on.
    static void BuildSaveFileName(char* buffer, size_t size, bool withDifficulty);
    static void BuildSaveFileName(char* buffer, size_t size, bool withDifficulty, bool arcade);
    // The player's folder + "Save\" + the name; the garage copy's name beside it.
    static void BuildSavePath(char* buffer, size_t size, bool withDifficulty);
    static std::string GetSavePath();
    static std::string GetGarageCopyPath();

    // Fills the image and writes the ".sve" and the garage copy, each whole through a
    // temporary file: true when both were written. A failure leaves the previous files as
    // they were and writes a trace line.
    static bool SaveState();
    static void FillImage();
    // 0 read, 1 written by another version, 2 missing, of the wrong size, empty or not
    // sound (a trace line names the field). With apply, the settings and the slots are
    // rebuilt from it and the resume is pending.
    static int ReadState(bool apply);
    static bool SaveExists();
    static bool IsImageCurrent();
    static bool RestoreGarageCopy();
    static const char* GetReadErrorText(int code);

    static void ApplySettingsSnapshot();
    static void ApplySlotEntries();
    static void ApplySessionState();

    // The game's setup step and the race frame's resume steps.
    static void ResumeAtSetup();
    static void UpdateResume();
    static bool IsResuming();
    static void SetResuming(bool resuming);
    // The session type stored in the saved game being resumed; -2 when none.
    static int32_t GetResumeSessionType();
    static void SetResumeSessionType(int32_t session);
    // The garage's copy of the resumed game over the garage's working copy.
    static void RestoreGarageSetup();
    static float GetResumeTimer();

    // What the menus' information texts show (they ask only while the image is current).
    static int32_t GetSlotCount();
    static const char* GetSettingsSnapshot();
    static const char* GetSavedVehicleFile();
    static const char* GetSavedGdbName();
    static float GetSavedTimeOfDay();
    static int32_t GetSavedSessionType();
    static int32_t GetSavedRaceSession();
    static float GetSessionTimeLeft();
    static int32_t GetPlayerPosition();
    // "%d/%d" of position and count, empty when the saved "Race Session" is 0; the time
    // left as "%.2d:%.2d:%.2d", dashes when none is left.
    static std::string GetPositionText();
    static std::string GetTimeLeftText();

    // The image itself (tests and the bench read it).
    static const uint8_t* GetImage();
    // Back to program start: a fresh image, nothing pending.
    static void Reset();
};

} // namespace tarn
