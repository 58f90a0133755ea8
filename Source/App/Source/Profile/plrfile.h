#pragma once
// The player's profile: every game, driving and hardware option, and the saved-game,
// progress, driving-school and season services that hang off it.
#include <cstdint>
#include <string>

namespace tarn {

// The profile values the application frame reads. Each keeps the default of its
// profile field until the profile is read.
struct PlayerSettings {
    int32_t settingsType = 0;          // "Settings Type": the game mode
    bool reconTimer = true;            // "Recon Timer"
    bool skipFormationLap = false;     // "Skip Formation Lap"
    bool displayPitBoard = false;      // "Display Pit Board"
    bool runQualify = false;           // "Run Qualify" of the current game mode
    bool enduranceEvent = false;       // "Endurance Event"
    std::string gdb = "DOZ_EDODIDIZ.odi"; // "GDB"
    bool highProcessPriority = false;  // "High Process Priority"
    int32_t shadowsInTvCockpit = 0;    // "Shadows In TV Cockpit"
    int32_t shadowsInTvCockpitMin = 0;
    int32_t shadowsInTvCockpitMax = 1;
    bool pitDirectionIndicator = false; // "Pit Direction Indicator"
    int32_t letterboxMode = 0;         // "Letterbox Mode"
    bool performanceManager = false;   // "Perfomance Manager"
    float targetFrameRate = 30.0f;     // "Target frame rate"
    bool writeSharedMemory = false;    // "Write Shared Memory"
    int32_t inactiveSleepTime = 25;    // "Inactive Sleep Time"
    int32_t session = 0;               // the session setting
    int32_t sessionMin = 0;
    int32_t sessionMax = 8;
};

class PlayerFile {
public:
    void Enter();
    int Setup();
    void Restart();
    void Post();
    void ParseSwitches(const char* commandLine);
    // Milliseconds to sleep per message pump while the window is inactive: -1 on a
    // server node (no sleep), 0 while hosting, else "Inactive Sleep Time".
    int32_t GetInactiveSleepTime() const;
    // Stores the session type in the session setting, kept inside its range.
    void SetSession(int32_t session);

    PlayerSettings settings;
    void Reset() { *this = PlayerFile{}; }
};

extern PlayerFile gPlayerFile;

class StateMan {
public:
    static void ResumeAtSetup();
    static void UpdateResume();
    static bool IsResuming();
};

class PlayerProgress {
public:
    static void Load();
};

class DrivingSchool {
public:
    static void SetSessionValues();
    static void Frame();
    static void EndSession();
};

// The championship: career standings and per-driver records of the season.
class Season {
public:
    static void UpdateCareerStandings();
    static void SetDriverStartPlaces();
    static void SetDriverEventPlaces();
};

} // namespace tarn
