#pragma once
// The application object: game state, session type, race phase and start mode, the
// feature table, and the life-cycle phases that drive every manager of the program in
// a fixed order.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Framework/SmartString.h"

namespace tarn {

struct NetAdminCommand;

enum GameState : int32_t {
    kStateProgramStart = 1,
    kStateMenus = 2,
    kStateLoading = 3,
    kStateRestartPending = 4,
    kStateRunning = 5,
    kStateSessionOver = 6,
    kStateProgramExit = 7,
};

enum SessionType : int32_t {
    kSessionLoading = -2,
    kSessionOpenPractice = 0,
    kSessionPractice1 = 1,
    kSessionPractice2 = 2,
    kSessionQualify = 3,
    kSessionQualify2 = 4,
    kSessionWarmup = 5,
    kSessionRace1 = 6,
    kSessionRace2 = 7,
    kSessionEventResults = 8,
};

// The race itself, first or second; every other session is timed without a race order.
inline bool IsRaceSession(int32_t session) { return session == kSessionRace1 || session == kSessionRace2; }

enum RacePhase : int32_t {
    kPhaseBefore = 0,
    kPhaseReconnaissance = 1,
    kPhaseWalkthrough = 2,
    kPhaseFormation = 3,
    kPhaseCountdown = 4,
    kPhaseGreen = 5,
    kPhaseYellow = 6,
    kPhaseRed = 7,
    kPhaseCheckered = 8,
};

enum StartMode : int32_t {
    kStandingStart = 0,
    kFormationRollingStart = 1,
    kFormationStandingStart = 2,
};

// The ".skin" record copied from the selected menu skin.
struct MenuSkinRecord {
    std::string name;
    std::string textureFolder;
    std::string icon;
    std::string applicationName;
    std::string intro;
    std::string music;
    // The hue the track pictures of the menus are turned to.
    float trackImageHue = 213.0f;
    // The skin's named menu colours (names upper case), packed as 0xAARRGGBB.
    std::vector<std::pair<std::string, uint32_t>> menuColors;
};

class Game {
public:
    static constexpr int kFeatureCount = 14;
    // The arcade feature's name in the feature table; the menus know the same feature as
    // their quick-dash feature, and ask for it by this name.
    static constexpr const char* kArcadeFeature = "RCADE";
    static constexpr uint32_t kMessageColour = 0xFFA2D700; // ARGB (255, 162, 215, 0)
    static constexpr int kDamageFactorCount = 15;
    static constexpr int kFuelFactorCount = 3;

    Game();

    // Game state, read and written under the game mutex when one exists.
    int32_t GetState() const;
    void SetState(int32_t state);

    // Life-cycle phases. Enter, Setup and RunFrame return nonzero to stop.
    int Enter();
    int Setup();
    // Loads a session on the main thread; the result of Init (nonzero: nothing to race on).
    int LoadSession();
    int Init();
    int Restart(int restartArgument, bool keepWeather);
    int RunFrame();
    void Post();
    void Exit();

    // Content check run inside Enter: tracks and vehicles must exist.
    int Startup();
    void SelectMenuSkin();
    void PlayIntroMovies();

    void SetRacePhase(int32_t phase);
    void SetStartingGrid(int32_t sessionType);

    bool IsFeatureEnabled(const char* name) const;
    bool EnableFeature(const char* name);
    // Turns a feature on or off; false for an unknown name.
    bool SetFeatureEnabled(const char* name, bool on);
    int GetFeatureCount() const { return kFeatureCount; }
    static const char* GetFeatureName(int index);

    bool IsRollingStart() const { return startMode_ == kFormationRollingStart; }
    bool IsFormationStart() const
    {
        return startMode_ == kFormationRollingStart || startMode_ == kFormationStandingStart;
    }
    bool IsMode10OrNetFlagged() const;

    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }

    // Nothing is shown of the race: a dedicated server, or a race run only for its
    // results (SetResultsOnly, asked for by whoever runs the program that way). Its frames
    // run the simulation alone: no scene, no drawn or heard upkeep of the cars, no sound,
    // no menu drawing and no camera, and the results are those the drawn race would have.
    bool ShowsNothing() const;
    void SetResultsOnly(bool on) { resultsOnly_ = on; }

    int32_t GetAuthorityBits() const { return authorityBits_; }
    void SetAuthorityBits(int32_t bits) { authorityBits_ = bits; }
    int32_t GetSessionType() const { return sessionType_; }
    void SetSessionType(int32_t type) { sessionType_ = type; }
    int32_t GetPreviousSessionType() const { return previousSessionType_; }
    int32_t GetSessionCounter() const { return sessionCounter_; }
    // Where the menus go on after a multiplayer step: 2 on a machine that joined a host.
    int32_t GetFlowValue() const { return flowValue_; }
    void SetFlowValue(int32_t value) { flowValue_ = value; }
    // A session waits to be loaded at the next menu step (a join made it so).
    bool IsSessionLoadPending() const { return sessionLoadPending_; }
    void SetSessionLoadPending(bool pending) { sessionLoadPending_ = pending; }
    int32_t GetRacePhase() const { return racePhase_; }
    int32_t GetStartMode() const { return startMode_; }
    void SetStartMode(int32_t mode) { startMode_ = mode; }
    bool GetSessionRestarted() const { return sessionRestarted_; }
    // A state of the game that the player car's automatic engine restart reads: 2
    // forbids the restart.
    int32_t GetEngineRestartState() const { return engineRestartState_; }
    void SetEngineRestartState(int32_t state) { engineRestartState_ = state; }
    void SetSessionRestarted(bool restarted) { sessionRestarted_ = restarted; }
    // Set by the game frame in game mode 6 (replays) and cleared when a race is entered.
    bool GetModeSixFlag() const { return modeSixFlag_; }
    void SetModeSixFlag(bool on) { modeSixFlag_ = on; }
    // The driving-school lesson's state and its countdown (seconds) in game mode 9.
    int32_t GetLessonState() const { return lessonState_; }
    void SetLessonState(int32_t state) { lessonState_ = state; }
    float GetLessonCountdown() const { return lessonCountdown_; }
    void SetLessonCountdown(float seconds) { lessonCountdown_ = seconds; }
    // A host starts the event again from its first session; the flag goes once to the
    // other nodes with the next session state.
    bool GetEventRestart() const { return eventRestart_; }
    void SetEventRestart(bool on) { eventRestart_ = on; }
    // What a newly chosen session starts from: no race phase yet, not restarted, the
    // engine free to restart.
    void ResetSessionValues();

    // Game-wide factors, all 1.0 after start-up: the damage factors rescale the damage
    // files' values, the fuel factors go into a car's fuel use factor. An index out of
    // range reads 1.0 and changes nothing.
    float GetDamageFactor(int index) const;
    void SetDamageFactor(int index, float value);
    float GetFuelFactor(int index) const;
    void SetFuelFactor(int index, float value);

    const std::string& GetVersion() const { return version_; }
    void ReadProgramVersion();
    const char* GetDifficultyName(int index) const;
    const MenuSkinRecord* GetMenuSkin() const { return hasMenuSkin_ ? &menuSkin_ : nullptr; }
    // Makes a skin the game's menu skin (and the menus' current one).
    void SetMenuSkin(const MenuSkinRecord& skin);

    // Back to the state the program starts in (tests run in any order).
    void Reset();

    // Handles the admin console's camera commands.
    static void HandleConsoleCommand(NetAdminCommand& entry);
    // Engine error tracker hook: notices (kind -3) are shown once in the message centre,
    // a notice already shown only has its time restarted; errors and warnings are not shown.
    static void OnEngineNotice(int kind, const char* text);
    // Engine callback while a track loads: draws the loading page and pumps messages.
    static int LoadingProgressCallback(float progress, int first);

private:
    std::unique_ptr<std::mutex> mutex_;
    int32_t state_ = kStateProgramStart;
    int32_t authorityBits_ = 3;
    int32_t sessionType_ = kSessionPractice1;
    int32_t previousSessionType_ = -1;
    int32_t sessionCounter_ = 0;
    int32_t flowValue_ = 0;
    bool sessionLoadPending_ = false;
    bool sessionRestarted_ = false;
    bool eventRestart_ = false;
    int32_t racePhase_ = kPhaseBefore;
    int32_t engineRestartState_ = 0;
    bool modeSixFlag_ = false;
    int32_t lessonState_ = 0;
    float lessonCountdown_ = 0.0f;
    int32_t startMode_ = kFormationStandingStart;
    bool paused_ = false;
    bool resultsOnly_ = false;
    std::string version_ = "Undefined";
    KovUtility::SmartString difficultyNames_[4];
    MenuSkinRecord menuSkin_;
    bool hasMenuSkin_ = false;
    uint8_t features_[kFeatureCount];
    void* frameRateFont_ = nullptr;
    float damageFactors_[kDamageFactorCount];
    float fuelFactors_[kFuelFactorCount];

    void Race2Reversal(int reverseCount);
};

extern Game gGame;

// Name of a session type in one of four forms; "Unknown" outside the table.
const char* GetSessionName(int32_t sessionType, bool longName, bool untranslated);

} // namespace tarn
