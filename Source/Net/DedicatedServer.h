#pragma once
// The dedicated server: a host that takes no part in the race. It reads its settings from
// "DedicatedServer.ini", hosts the session, walks through the sessions of each event and
// the events of its track list, and takes orders from the admin console and the pipe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Framework/LockedValue.h"
#include "Net/ServerVote.h"

namespace plat {
struct Process;
} // namespace plat

namespace tarn {

struct NetAdminCommand;
class CarSelection;
class PipeServer;
class Thread;

class DedicatedServer {
public:
    static DedicatedServer& Instance();
    ~DedicatedServer();

    // The driving aids a server allows, by aid number 0..11.
    static constexpr int kAidCount = 12;
    static constexpr const char* kSettingsFileName = "DedicatedServer.ini";
    static constexpr const char* kBanFileName = "Bans.rtn";
    // The program beside ours that uploads the results files.
    static constexpr const char* kResultsReporter = "ResultReporter";
    static constexpr int kMaxLogLines = 500;
    static constexpr int kDefaultPortWords[4] = {48942, 48958, 48958, 48974};
    static constexpr float kDefaultShutdownDelay = 10.0f;
    // The last announced shutdown delay before any announcement.
    static constexpr float kNeverAnnounced = 3.4e38f;

    // The settings that the session's settings carry.
    struct SessionSettings {
        std::string gameDatabase; // "GameDatabase"
        // Traction, ABS, stability, auto shift, auto clutch and drift control allowed.
        bool aidAllowed[kAidCount] = {true, true, true, true, true, false, false, false, false, false, false, true};
        int32_t arcadeVariant = 0;   // "KestroSetting"
        int32_t sessionRaceLaps = 3; // "SessionRaceLaps"
        bool forcedPitStop = false;  // "ForcePitstop"
        bool superPole = false;      // "SuperPole"
    };

    // The rest of "DedicatedServer.ini"'s [SETTINGS], with their defaults.
    struct Settings {
        int32_t dsfm = 0;
        int32_t portRangeBegin = 0;
        int32_t portRangeEnd = 0;
        int32_t connectionType = 0;
        int32_t uploadSpeed = 22;
        int32_t maxPlayers = 3;
        int32_t maxAiPlayers = 0;
        int32_t aiStrength = 100;
        std::string raceName;
        std::string password;
        int32_t flagRules = 1;
        int32_t fuelUsage = 1;
        int32_t tireUsage = 1;
        int32_t mechFailures = 1;
        int32_t weather = 0;
        float rainAmount = 0.0f;
        bool forceCockpit = false;
        bool allowDupVehicles = false;
        int32_t damageMultiplier = 100;
        int32_t startHour = 12;
        bool lobbyBroadcast = true;
        bool ftpReporting = false;
        std::string ftpPeriod;
        bool liveUpdates = false;
        std::string liveUpdatePeriod;
        bool sessionPractice1 = true;
        bool sessionPractice2 = false;
        bool sessionQualify1 = false;
        bool sessionQualify2 = false;
        bool sessionWarmup = false;
        bool sessionRace = true;
        bool sessionSecondRace = true;
        int32_t sessionPractice1Mins = 30;
        int32_t sessionPractice2Mins = 30;
        int32_t sessionQualify1Mins = 30;
        int32_t sessionQualify2Mins = 30;
        int32_t sessionWarmupMins = 30;
        int32_t sessionRaceMins = 0;
        int32_t skipFormation = 1;
        bool preventFalseStart = false;
        int32_t difficultyMode = 0;
        bool arcadeMode = false;
        bool enableCollisions = true;
        bool closedQualification = false;
        bool oneLapQualify = false;
        int32_t competitionMode = 0;
        int32_t competitionId = 0;
        int32_t serverId = 0;
        std::string resultsReportingIp = "0.0.0.0";
        int32_t resultsReportingPort = 0;
        std::string competitionPassword;
        std::string filter;
        int32_t sessionResultsMins = 0; // read, never written
        // The admin console's password and the address it listens on.
        std::string adminPassword = "tkvb";
        std::string adminAddress = "127.0.0.1";
    };

    // A track of the list: its race id in "name", and its "IGAID" (-1 when it has none),
    // which the join check reads.
    struct Track {
        // The ids a join text can name: three hexadecimal digits each.
        static constexpr int32_t kHighestId = 0xFFF;
        int32_t igaId = -1;
        std::string name;
    };
    static constexpr int kNoEntry = -1;

    // ---- The settings file ----
    // Reads the file, the ban list and the port range; the admin console gets its password
    // and address. A file that is missing leaves the defaults (a first start); one that is
    // there but cannot be read, or names no "AdminPassword", is an error (traced and
    // written to standard error), the console stays off and the result is false, so that
    // a damaged file never brings back the public default password.
    bool LoadConfiguration();
    bool LoadSettings() { return LoadConfiguration(); }
    // The largest settings file and ban list read.
    static constexpr size_t kMaxSettingsFileBytes = 256 * 1024;
    static constexpr size_t kMaxBanFileBytes = 1024 * 1024;
    // False when the file is missing (*error empty) or refused (*error says why): not a
    // regular file, too large, not text, or holding no setting at all.
    bool ReadIni();
    bool ReadIni(const std::string& path, std::string* error = nullptr);
    // Whether the last file read had an "AdminPassword" line whose value reads.
    bool HasReadAdminPassword() const { return adminPasswordRead_; }
    bool WriteIni();
    bool WriteIni(const std::string& path);
    // The four port words that the session's transport takes its ranges from.
    const int* GetPortWords() const { return portWords_; }

    // ---- Ban list ----
    // False when the file is missing (*error empty; the list is then empty) or refused
    // (*error says why; the bans in memory stay).
    bool LoadBanList();
    bool LoadBanList(const std::string& path, std::string* error = nullptr);
    bool SaveBanList();
    bool SaveBanList(const std::string& path);
    bool IsBanned(uint32_t accountId) const;
    void Ban(uint32_t accountId, const std::string& name = std::string());
    void Unban(uint32_t accountId);
    std::map<uint32_t, std::string> GetBans() const;
    // Kicks the player (reason 0); with ban, the account that authentication verified for
    // the player's node is banned. False when no such player.
    bool KickPlayer(int32_t playerId, bool ban);
    bool KickPlayerInSlot(int slot, bool ban);

    // ---- Event log ----
    void LogEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& GetLogText() const { return logText_; }

    // ---- Track list ----
    void SetTracks(std::vector<Track> tracks);
    std::vector<Track> GetTracks() const;
    void AddTrack(const std::string& raceId);
    // Removes the entry; the cursor standing on it moves to the following entry.
    bool RemoveTrack(int index);
    int GetTrackCursor() const;
    void SetTrackCursor(int cursor);
    const std::string& GetCurrentEvent() const { return currentEvent_; }

    // ---- Admin console and pipe ----
    void RegisterAdminCommands();
    static void ExecuteAdminCommand(NetAdminCommand& entry);
    // The console's answer to "status".
    std::string StatusText() const;
    // The pipe's handler: the answer's length with its terminating zero.
    static int ExecuteStatusCommand(const char* request, int requestLength, char* answer, int answerSize,
                                    int* answerLength, void* context);

    // ---- The loop's commands and chat ----
    enum PageCommand : int32_t {
        kCommandNextSession = 1,
        kCommandNextEvent = 2,
        kCommandProfilerReset = 3,
        kCommandProfilerLog = 4,
        kCommandStartClients = 5,
        kCommandStart = 6,
    };
    enum State : uint32_t {
        kStateIdle = 0,
        kStateStart = 1,
        kStateLoadNext = 2,
        kStateReload = 3,
        kStateNextSession = 4,
        kStateRunning = 5,
        kStateShutDown = 8,
    };
    void PostCommand(int32_t code);
    void ProcessCommands();
    std::vector<int32_t> GetQueuedCommands() const;
    void SayAsServer(const std::string& text);
    std::string GetPendingChat() const;
    void SendChat(const std::string& text, int32_t node);
    void SendStartClients();
    // The shutdown countdown of one pass of the loop: announces the last five seconds and
    // asks the pages to close when it ran out.
    void StepShutdown(float seconds);
    void SetShutdown(float seconds);
    bool IsShutdownPending() const;
    int GetWindowState() const;
    void SetWindowState(int state);

    // The session position that comes after the current session type: practice 1 (1)
    // to results (8); on a hill climb practice 2, qualifying 2 and warm-up are passed over.
    int FindNextSessionPosition(int currentType, bool hillClimb) const;
    // The player file's connection type for the server's connection settings.
    static int ConnectionTypeFor(int connectionType, int uploadSpeed);

    // ---- The server loop ----
    // Runs the loop until the server shuts down; false when it could not start.
    bool Run();
    bool RunLoop();
    bool Init();
    // One pass of the loop with the seconds since the last one; carry gathers the time
    // until a frame is due. False when the loop ends.
    bool Pass(float seconds, float& carry);
    bool RunFrame(float seconds);
    bool Start();
    bool LoadEvent(bool next);
    void NextSession();
    bool IsSessionFinished(int humans) const;
    void CheckSessionOver(float seconds);
    void ApplySettings();
    void LoadCarFilterAndTracks();
    // The aids the current difficulty level forbids are not allowed on the server either;
    // automatic gears bring the automatic clutch. The AI strength is kept within the
    // level's range.
    void ApplyAidRules();
    // Clamps the AI strength to the difficulty level's "AIStrength" (80 without one) up to
    // 110 and stores it.
    void SetAiStrength(int strength);
    static constexpr int kDefaultMinAiStrength = 80;
    static constexpr int kMaxAiStrength = 110;
    // Starts the window thread and waits until it made the pages, then fills them.
    bool StartWindowThread();
    bool IsResultsReporterRunning() const { return reporterRunning_; }
    bool IsLobbyConnected() const { return lobbyConnected_; }
    ServerVote& GetVote() { return vote_; }

    // ---- The operator pages (their own files fill them) ----
    enum Page : int {
        kPageNone = 0,
        kPageInitialising = 1,
        kPageClosing = 2,
        kPageSetUp = 3,
        kPageStatus = 4,
        kPageEvents = 5,
        kPageSettings = 6,
    };
    // The buttons whose state the loop sets.
    enum Button : int {
        kButtonNextSession = 0,
        kButtonNextEvent,
        kButtonStartClients,
        kButtonReconfigure,
        kButtonStart, // the settings page's
        kButtonCount,
    };
    // The texts of the status page that the loop refreshes.
    struct StatusTexts {
        std::string gameName;
        std::string version;
        std::string connection;
        std::string frameRate;
        std::string players;
        std::string track;
        std::string event;
        std::string session;
        std::string difficulty;
        std::string uptime;
        std::string vote;
        bool clientsEnabled = false;
    };
    static constexpr int kMaxChatLines = 128;
    void InitPage(int page);
    void ShowPage(int page);
    void ShowClosingPage();
    int GetCurrentPage() const;
    // With seconds, the refresh stopwatches move by that much (the loop's frame time).
    void UpdateStatusPage(float seconds = 0.0f);
    void UpdateButtons(bool forced = false, float seconds = 0.0f);
    bool IsButtonEnabled(int button) const;
    void SetButtonEnabled(int button, bool enabled);
    StatusTexts GetStatusTexts() const;
    // The status page's caption; a competition names its mode and ids.
    std::string GetStatusCaption() const;
    void AddChatLine(const std::string& line);
    std::vector<std::string> GetChatLines() const;
    // The chat line the list keeps in view: the newest while the operator has not
    // scrolled back; -1 while the list is empty.
    int GetChatView() const;
    // The events page's queue: the display names of the tracks the operator lined up.
    std::vector<std::string> GetEventsPageQueue() const;
    void SetEventsPageQueue(std::vector<std::string> queue);
    static const char* ConnectionTypeName(int uploadSpeed);
    // The difficulty level's name before translation: 0 "NOVICE", 1 "SEMI-PRO", 2 "PRO".
    static const char* DifficultyName(int level);
    // Names the status page after the server's competition mode.
    void SetStatusCaption();
    // The window thread's message loop: it runs until the pages close.
    void RunPageMessages();

    // ---- The pages' controls and their procedures ----
    // Headless, every dialog is this model: its controls by id, what each shows and
    // whether the operator may use it. Whatever drives the pages (a window back end, the
    // tests) sends the operator's actions to the dialog's procedure as messages.
    enum Dialog : int {
        kDialogStatus = 102,
        kDialogEvents = 103,
        kDialogSettings = 104,
        kDialogInitialising = 105,
        kDialogClosing = 106,
        kDialogSetUp = 108,
        kDialogCarFilter = 113,
        kDialogBanList = 124,
        kDialogLog = 125,
    };
    struct PageControl {
        bool enabled = true;
        bool visible = true;
        bool checked = false;
        std::string text;
        int position = 0;
        int rangeMin = 0;
        int rangeMax = 0;
        // Lists and combo boxes: the rows, each row's item data, the chosen row (-1 for
        // none) and, in lists of multiple selection, the chosen rows.
        std::vector<std::string> items;
        std::vector<int64_t> itemData;
        int selection = -1;
        std::vector<int> selected;
    };
    struct PageMessage {
        enum Kind : int {
            kCommand,     // a button, check box or radio button pressed
            kSelect,      // a combo box or list row chosen: value, or rows for a list
            kScroll,      // a slider or up-down moved to value
            kChange,      // a field's text changed to text
            kLoseFocus,   // a field left with text
            kDoubleClick, // a list row double-clicked
            kRightClick,  // a tree item right-clicked (value)
            kExpand,      // a tree item opened (value)
            kCollapse,    // a tree item closed (value)
            kEscape,      // the Escape key, which a dialog receives as its cancel command
            kShow,
            kClose,
        };
        Kind kind = kCommand;
        int control = 0;
        int value = 0;
        std::string text;
        std::vector<int> rows;
    };
    // The car filter tree: the root "Classes", its classes, each class's cars and then its
    // sub-classes. parent is the index of the item's parent (-1 for the root).
    struct CarFilterItem {
        enum Kind : int { kRoot, kClass, kCar };
        enum Check : int { kExcluded, kIncluded, kPartial };
        Kind kind = kRoot;
        std::string name;
        std::string className; // a car's class
        int parent = -1;
        Check check = kExcluded;
        bool expanded = false;
    };
    // Sends one operator action to a dialog; false when the dialog, the control or the
    // value does not exist or the control cannot be used now.
    bool SendPageMessage(int dialog, const PageMessage& message);
    PageControl GetControl(int dialog, int control) const;
    bool IsDialogEnabled(int dialog) const;
    bool IsDialogVisible(int dialog) const;
    // The last message box the pages showed ("" for none), as "title: text".
    std::string GetLastMessageBox() const;
    std::vector<CarFilterItem> GetCarFilterTree() const;
    bool WizardDialogProc(const PageMessage& message);
    bool EventsDialogProc(const PageMessage& message);
    bool SettingsDialogProc(const PageMessage& message);
    bool CarFilterDialogProc(const PageMessage& message);
    bool StatusDialogProc(const PageMessage& message);
    bool BanListDialogProc(const PageMessage& message);
    bool LogDialogProc(const PageMessage& message);
    bool InitDialogProc(const PageMessage& message);
    bool ClosingDialogProc(const PageMessage& message);
    void SetMaxPlayers(int players);
    void SetMaxAiPlayers(int players);
    void ShowUploadSpeed();
    void LimitPlayersByUpload();
    void ReadAidChecks();
    void ApplyArcadeMode();
    // Keeps the characters a server name may hold; true when any was removed.
    static bool FilterRaceName(std::string& name);
    void ShowCompetitionFields();
    void MoveToQueue();
    void MoveToAvailable();
    void FillClassCombo();
    void BuildCarFilterTree();
    void RefreshCarFilterTree();
    // False when the item does not exist or the change would leave no car at all.
    bool ToggleCarFilterItem(int item, bool exclusive);
    void InitCarFilterImages();
    void TranslateChildText(int dialog);
    bool CanKick(int32_t playerId) const;
    void FillBanList();
    void ShowTrackAndEvent();
    void PumpDialogs();
    // The car selection the server runs with, which the car filter dialog edits.
    const CarSelection& GetServerCars() const;
    // What the process exits with: 1 when hosting, an event or the competition's
    // password failed.
    int GetExitStatus() const { return exitStatus_; }
    int GetConnectionType() const { return connectionType_; }
    const std::string& GetServerName() const { return serverName_; }
    // Off, the loop leaves the game's own phases alone (the event and session flow alone).
    void SetGameDriven(bool on) { runGame_ = on; }
    // The program's stop request (Platform/System/StopSignal.h), which Ctrl+C and
    // SIGTERM set: the loop closes at its next pass.
    static void RequestStop();
    static bool IsStopRequested();
    static void ClearStopRequest();

    uint32_t GetState() const { return state_; }
    void SetState(uint32_t state) { state_ = state; }
    float GetUptime() const { return uptime_; }
    bool IsUserInterfaceOn() const { return userInterface_; }
    void SetUserInterfaceOn(bool on) { userInterface_ = on; }
    bool IsAutoStart() const { return autoStart_; }
    void SetAutoStart(bool on) { autoStart_ = on; }

    // Whether the server runs in its server mode (the dedicated server's loop).
    bool IsServerMode() const { return serverMode_; }
    void SetServerMode(bool on) { serverMode_ = on; }

    // Seconds between two rewrites of the live results file; 0 writes none.
    float GetLiveResultsInterval() const { return liveResultsInterval_; }
    void SetLiveResultsInterval(float seconds) { liveResultsInterval_ = seconds; }
    const SessionSettings& GetSessionSettings() const { return sessionSettings_; }
    SessionSettings& EditSessionSettings() { return sessionSettings_; }
    const Settings& GetSettings() const { return settings_; }
    Settings& EditSettings() { return settings_; }
    void Reset();

private:
    std::string SettingsPath() const;
    std::string BanPath() const;
    void ReadSettingLine(const std::string& line);
    void AnswerAdminCommand(NetAdminCommand& entry);
    std::string FormatTrackList() const;
    float SessionLengthSeconds(int type) const;
    int CountHumans() const;
    void KickEveryPlayer(int reason);
    std::vector<int> HumanSlots() const;
    void RegisterWithLobby();
    void StartResultsReporter();
    void StopResultsReporter();
    void StopWindowThread();
    void RebuildTracksFromEventsPage();

    mutable std::mutex listMutex_;
    bool adminPasswordRead_ = false;
    bool serverMode_ = false;
    std::vector<Track> tracks_;
    int trackCursor_ = kNoEntry;
    int currentIndex_ = 0;
    std::string currentEvent_;
    std::map<uint32_t, std::string> bans_;
    float liveResultsInterval_ = 0.0f;
    SessionSettings sessionSettings_;
    Settings settings_;
    int portWords_[4] = {kDefaultPortWords[0], kDefaultPortWords[1], kDefaultPortWords[2], kDefaultPortWords[3]};
    std::string logText_;
    int logLines_ = 0;
    bool userInterface_ = true;
    bool autoStart_ = false;
    uint32_t state_ = kStateIdle;
    float uptime_ = 0.0f;
    bool profilerReset_ = false;
    bool profilerLog_ = false;
    int frameCounter_ = 0;
    float sessionSeconds_ = 0.0f;
    float sessionOverTimer_ = 0.0f;
    int lastHumans_ = 0;
    std::string serverName_;
    int udpPort_ = 0;
    int connectionType_ = 1;
    int exitStatus_ = 0;
    bool runGame_ = true;
    std::unique_ptr<PipeServer> pipe_;
    ServerVote vote_;
    bool lobbyConnected_ = false;
    bool reporterRunning_ = false;
    plat::Process* reporter_ = nullptr;
    std::unique_ptr<Thread> windowThread_;

    // The pages' model: written by the loop and the page commands, read by the window
    // thread's back end.
    mutable std::mutex pagesMutex_;
    int currentPage_ = kPageNone;
    std::string statusCaption_;
    StatusTexts statusTexts_;
    std::vector<std::string> chatLines_;
    int chatView_ = -1;
    std::map<int, std::map<int, PageControl>> controls_;
    std::map<int, bool> dialogEnabled_;
    std::map<int, bool> dialogVisible_;
    std::string lastMessageBox_;
    std::vector<CarFilterItem> carTree_;
    // Made from the car filter in force when first asked for.
    mutable std::unique_ptr<CarSelection> serverCars_;
    // The status page's client rows by player id: seen in this refresh, and the text.
    std::map<int32_t, std::pair<bool, std::string>> clientRows_;
    // "Start Clients" waits this long after "Next Session" or "Next Event".
    float startClientsDelay_ = 0.0f;
    float startClientsWatch_ = 0.0f;
    PageControl& Control(int dialog, int control);
    const PageControl* FindControl(int dialog, int control) const;
    void CreateDialogControls(int dialog);
    void FillSetUpPage();
    void FillEventsPage();
    void FillSettingsPage();
    void ShowSettingsPage();
    void ShowAidChecks();
    void UpdateClientRows();
    void UpdateStartClients();
    void ShowMessageBox(const char* title, const char* text);
    void ApplyRaceLength(const std::string& text);
    void SetSessionCheck(int control, bool on);
    void StoreServerCars();
    void GiveHandicap(bool all, float kg);
    CarFilterItem::Check CheckOfClass(const std::string& name) const;
    float sinceStatusRefresh_ = 0.0f;
    float sinceButtonRefresh_ = 0.0f;
    int lastStatusState_ = -1;
    bool startClientsPaused_ = false;

    // Shared with the pipe's thread and the pages: the command queue with the shutdown
    // countdown that the pipe sets through it, the pending console chat and the window
    // state word.
    struct CommandQueue {
        std::vector<int32_t> commands;
        bool shutdownPending = false;
        float shutdownDelay = kDefaultShutdownDelay;
        float lastAnnounced = kNeverAnnounced;
    };
    LockedValue<CommandQueue> commandQueue_;
    LockedValue<std::string> pendingChat_;
    LockedValue<int> windowState_;
};

} // namespace tarn
