#pragma once
// The multiplayer session: modes, the session's life-cycle steps and the per-frame
// network steps.
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {

enum NetMode : int32_t {
    kNetOff = 0,
    kNetDedicatedHost = 1,
    kNetPlayerHost = 2,
    kNetClient = 3,
    kNetClientJoining = 4,
};

// The network switches of the command line (searched without regard to case; values
// that cannot be read leave the setting as it was).
struct NetCommandLine {
    static constexpr int kMinPlayers = 2;
    static constexpr int kMaxPlayers = 104;
    std::string password;     // "+password \"...\"", at most 15 characters; never traced
    std::string gameName;     // "+gamename \"...\"", at most 63
    std::string playerName;   // "+name " and a quoted text or one word, at most 30
    int32_t maxPlayers = 0;   // "+maxplayers ", kept in 2..104; 0 when not given
    std::string passenger;    // "+passenger \"...\"": a name makes this player a passenger
    std::string master;       // "+master " and a word of at most 79 characters
    // "+naport " and "first-last" or one port, each 1..65535 and first <= last; 0 unset.
    int32_t adminFirstPort = 0;
    int32_t adminLastPort = 0;
    int32_t adminTimeout = 0; // "+natimeout "
    bool dedicated = false;   // "+dedicated"
    bool noGui = false;       // "+nogui"
    bool autoHost = false;    // "+host"
    bool autoStart = false;   // "+autostart"
    bool adminActive = false; // "+naactive"
    // "+openpipe " and the pipe's name: letters, digits, '_', '-' and '.', never "..".
    std::string pipeName;
    // "+join " and the host's address text ("a.b.c.d:port", at most 83 characters): the
    // automatic join at start-up, with "+password "'s password.
    bool autoJoin = false;
    std::string joinAddress;
};

// Why a host let a node go (the kick notice's reason byte). isSteamReason is set for the
// platform authentication's reasons, whose text is shown alone.
const char* KickReasonText(int32_t reason, bool* isSteamReason);

class NetMessage;
class NetSessionSettings;
class Lobby;
class LanDiscovery;
struct GameInfo;
struct Leaderboard;
class Slot;
class VehicleInterpolator;

class NetComm {
public:
    static void ParseCommandLine(const char* commandLine);
    static const NetCommandLine& GetCommandLine();
    static void CreateTransport();

    // Makes the session's connection: the settings (the port range kept within the
    // transport's own, the application id "VORANTE" and the version), the connection
    // with the session's callbacks, and the session description locked for the program's
    // life. A connection that cannot be made leaves the game offline.
    static bool IsTransportCreated();
    // The ports a test's transport is made with, and the range it was made with.
    static void SetTransportPortsForTest(uint16_t firstPort, uint16_t lastPort);
    // The server's settings file may name the range the transport is made with.
    static void SetTransportPorts(uint16_t firstPort, uint16_t lastPort);
    static void GetTransportPorts(uint16_t& firstPort, uint16_t& lastPort);
    // The version text handed to the session, at most 31 characters.
    static const char* GetVersionText();

    // The mode. While joining (4), the first query after the connection reports the join
    // done (state 3) makes the mode 3.
    static int32_t GetMode();
    // The mode as stored, without that step.
    static int32_t GetRawMode();
    // Sets the mode as hosting and joining do; a test's set-up of a session.
    static void SetMode(int32_t mode);
    static bool IsNetworked();
    // Hands the car to driver a of the slot's driver list, a player of the session: false
    // when no other player record has that driver's name.
    static bool RequestDriverSwap(int32_t driver);
    // Networked and the own record is a driver's.
    static bool IsOwnRecordDriver();
    // The last step of loading a player record's car into a slot.
    static void LoadSlot(int recordIndex, int slot, int32_t nodeKind, bool nodeIsLocal);
    static bool IsHost();
    // Mode 1, or a machine started with "+dedicated".
    static bool IsServerNode();
    // A host with the "Throttling" option relays through the outgoing throttle.
    static bool IsThrottling();
    // A server node whose dedicated server runs in its server mode.
    static bool IsDedicatedServerMode();
    // Runs the dedicated server's loop on a "+dedicated" machine; false when it does not
    // take the menus over.
    static bool RunDedicatedServer();

    // ---- Accessors of the session ----
    // At most 31 characters; while hosting the transport gets it too. Null empties it.
    static void SetPassword(const char* text);
    static const char* GetPassword();
    // At most 79 characters; GetNetworkName is null while the name is empty.
    static void SetNetworkName(const char* text);
    static const char* GetNetworkName();
    static bool IsAcceptingJoins();
    static int CountNodesOfKind(int32_t kind);
    static bool IsNextSessionNoticeShown();
    static bool IsTrackChangePending();
    // The camera's viewed car into the own player record, published when it changed.
    static bool SetViewedSlot(int32_t slot);
    static void SetStatusText(const char* text);
    static const char* GetStatusText();
    static const char* GetJoinStatusText();
    // Every node is approved while no competition runs; in a competition only the nodes
    // whose authentication ended approved (status 5).
    static bool IsNodeCompetitionApproved(int32_t node);
    static constexpr int32_t kAuthenticationApproved = 5;
    static void SetNodeAuthenticationStatus(int32_t node, int32_t status);
    // The node's authentication status; 0 when none was recorded.
    static int32_t GetNodeAuthenticationStatus(int32_t node);

    // What a competition server and the lobby hand over when the game goes online.
    struct Competition {
        std::string resultsServer = "127.0.0.1:812"; // the results service, "address:port"
        std::string password;
        int32_t competitionId = 0;
        int32_t serverId = 0;
        int32_t mode = 0; // 0 none, 1 qualification, 2 race weekend
        bool set = false; // handed over by a dedicated server
        int32_t lobbyCompetitionId = 0;
        int32_t onlineKind = 0; // 1 while the player is on a competition's server
        std::string pageAfterLogin = "ZRK_ONLINE_GAMELIST";
        // When the standings were last cleared; never at the largest float.
        float standingsClearedAt = std::numeric_limits<float>::max();
    };
    static Competition& EditCompetition();
    // The lobby's state as the menus drive it. While the lobby session is active, a
    // session's end leaves the lobby connected.
    struct LobbyFlags {
        bool loginPending = false;
        bool showGameListAfterLogin = false;
        bool gameListRequested = false;
        bool sessionActive = false;
        int32_t onlineTargetPage = 0; // 0 none, 1 car-setup exchange, 2 online time trial
        // The hosted game was registered with the lobby.
        bool announcedInLobby = false;
    };
    static LobbyFlags& EditLobbyFlags();
    // The answer to a vehicle-name registration: 0 none, 2 accepted, 3 in use.
    static int32_t GetUniqueVehicleAnswer();
    // Whether this node's own player record has no car (kind 0): false when not
    // networked. The camera then treats the player's own car as one to leave the driver
    // views for.
    static bool ResetOwnPlayerInfo();
    // Which vehicle this node watches (the session sends the watched car's state more
    // often); -1 until one is named.
    static void SetWatchedVehicle(int32_t vehicleId);
    static int32_t GetWatchedVehicle();
    // The frame time with the session's pending clock correction applied, at most 1% of
    // the frame time per frame (the correction shrinks by what was applied); unchanged
    // when none is pending.
    static double ApplyClockCorrection(double seconds);
    static double GetClockCorrection();
    static void SetClockCorrection(double seconds);
    // The state of a remote participant's car at a time: the slot's interpolator sampled
    // for that time, its position pulled toward the received one by the slot's spring.
    // False before any state of the car has arrived, and for a slot outside 0..104.
    static bool GetRemoteVehicleState(int slot, NetMessage& out, float time);
    // A received car state (family 1, a full or brief state) for its slot's interpolator,
    // with the session clock; false when the slot is outside 0..104 or the interpolator
    // refused the record.
    static bool StoreRemoteVehicleState(const NetMessage& record);
    // The slot's last stored state; null when it has none.
    static const NetMessage* GetLatestRemoteState(int slot);
    // The delay of the slot's node in seconds (9.999 while unknown), and whether it has
    // been silent for longer than the seconds given (negative: "Collision Threshold").
    static float GetSlotLatency(int slot);
    static bool IsSlotSilentLongerThan(int slot, float seconds);
    // The network interpolator of a slot 0..104 (one per slot); null outside.
    static VehicleInterpolator* GetSlotInterpolator(int slot);
    // Every slot's interpolator back to empty (a new session, a change of cars), and no
    // velocity change pending.
    static void ResetInterpolators();
    // A contact on a remote car changed its velocity here: the change is kept for the
    // slot's remote state (summed until the state is next predicted). Slots outside
    // 0..104 are ignored; their change reads 0.
    static void AddRemoteVelocityChange(int slot, const float change[3]);
    static void GetRemoteVelocityChange(int slot, float out[3]);
    static bool IsDedicatedSession();
    // The session's three bytes that the host's settings carry: the arcade flag, the
    // forced pit stop and the super pole.
    static bool GetArcadeFlag();
    static void SetArcadeFlag(bool on);
    static uint8_t GetSessionForcedPitStop();
    static uint8_t GetSessionSuperPole();
    static void SetSessionForcedPitStop(uint8_t value);
    static void SetSessionSuperPole(uint8_t value);

    // ---- The session's settings through the transport's description ----
    // Publishes the settings as the session description's data (a host's transport sends
    // it to every node); its maximum players from byte 103.
    static bool SetSessionSettings(const NetSessionSettings& settings);
    // The published settings with bytes 102 (joined nodes), 100 (computer drivers) and
    // 103 (the description's maximum players) counted from the transport; false unless a
    // whole record was read. A record from a peer: its texts are terminated.
    static bool GetSessionSettings(NetSessionSettings& settings);
    // The same copy without the counts; false when no description could be read.
    static bool ReadSessionSettings(NetSessionSettings& settings);

    // The host's settings for its session, from its player file (and, on a server node,
    // the dedicated server's settings), into a record reset first.
    static void BuildSessionSettings(NetSessionSettings& settings);
    // The host's settings into this machine's player file: every value through its
    // option's own range. The record came from a peer: its texts are terminated before
    // any is read.
    static void ApplySessionSettings(const NetSessionSettings& settings);

    // ---- Hosting and joining ----
    // Hosts a session with the settings (the game name from byte 0) and the password:
    // the description's maximum players are the command line's "+maxplayers " when given,
    // else "Max MP Players". The door stays closed until the session is synchronised.
    // False (mode unchanged) when the transport refused.
    static bool HostSession(NetSessionSettings& settings, const char* password, int* udpPort);
    // The menu loop's automatic hosting of "+host": its steps on the first call that finds
    // it set; false on every other call.
    static bool BeginAutoHost();
    // A host's new settings for the running session: published, the next track told to
    // every node and the track change set pending. False when the settings cannot be read.
    static bool ChangeSessionSettings();
    // The automatic join of "+join ": waits for the host, asking again every 10 s, until it
    // is in, refused or "Net Join Timeout" has passed. True when joined.
    static bool Join();
    // Asks the host at "a.b.c.d:port" (each part 0..255, the port 1..65535, written
    // without leading zeros) to be let in; the mode becomes 4. False for any other text,
    // or when the transport could not send.
    static bool JoinByAddress(const char* addressText, const char* password);
    // The join's failure code (0 none or still waiting, 1 versions, 2 full, 3 not now,
    // 4 password, 5 timed out) with the host's message, written within size bytes.
    static int32_t GetJoinFailure(char* message, int size);
    static const char* GetJoinFailureText(int32_t code);
    static constexpr int32_t kJoinTimedOut = 5;
    // A dedicated server's competition data, handed over for the authentication and the
    // results reporting.
    static void SetLobbyGame(int32_t competitionId, int32_t serverId, int32_t mode, const char* resultsServer,
                             const char* password);
    // A host removes a node: the reason goes to every node and the node leaves the
    // session 5 s later. False on a client, for a node already being kicked, or when the
    // transport did not take the notice.
    static bool KickNode(int32_t node, int32_t reason);
    // A client's data-file check for its host (the menus call it as they enter the race).
    static void CheckFiles();
    // A request to a dedicated server's administration: kind 3 kicks the driver of the
    // slot. The server's side of these requests is not spoken yet, so the request is kept
    // (the last one) and false says it was not sent.
    static constexpr int32_t kAdminKick = 3;
    static bool SendAdminRequest(int32_t request, int32_t slot);
    // A chat line to every node as it is typed (no vote commands read from it): message
    // 6 with the own node id and at most 155 characters of the text.
    static bool SendChatMessage(const char* text);
    static bool TakeAdminRequest(int32_t* request, int32_t* slot);
    // The local player's car may go to its other driver, and the request that hands it
    // over; the session's driver changes come with the multiplayer driver swap.
    static bool CanChangeDriver();
    static void SetCanChangeDriver(bool allowed);
    static void RequestDriverChange(int32_t driver);
    // The driver last asked for; -1 when none was.
    static int32_t TakeRequestedDriverChange();
    // The host's choice that players may ride as passengers.
    static inline uint8_t passengers = 0;
    // The LAN responder's port range [first, end), from the player file's LAN ports; the
    // responder is not running afterwards.
    static void SetLanResponderPorts(uint16_t firstPort, uint16_t endPort);

    // ---- The online lobby ----
    // The program's lobby, made on first use with the callbacks that keep the
    // multiplayer pages current.
    static Lobby& GetLobby();
    static void CreateLobby();
    static void DestroyLobby();
    // The password typed for the lobby; emptied at each login.
    static const std::string& GetLobbyPassword();
    static void SetLobbyPassword(const char* text);
    // The address the game list's LAN search goes to after a login.
    static const std::string& GetLanSearchAddress();
    static void SetLanSearchAddress(const char* text);
    // The session came through the online lobby ("INTERNET GAME" rather than "LAN GAME").
    static bool IsInternetGame();
    // The lobby login of the online pages: the target page, the game list with its LAN
    // search, or the lobby itself.
    static void ConnectToLobby();
    // What the lobby's callbacks do, each under the session's lock. A handler whose
    // widget is not on show does nothing; the user list is kept all the same.
    static void ShowChatLine(const char* text);
    static void AddLobbyUser(uint32_t id, const char* name);
    static void RemoveLobbyUser(uint32_t id);
    static void ClearLobbyUsers();
    static void ClearChatRooms();
    static void AddChatRoom(uint32_t id, const char* name, bool hasPassword, bool flag);
    static void ShowGameListPopulating();
    static void ClearGameListStatus();
    static void ClearGameRows();
    static void ShowGameRow(uint32_t gameId, const GameInfo* game, int32_t pingMs);
    // Whether a game row came or went since the last call; taking it clears it.
    static bool TakeGameListChanged();
    // The lobby's users as the players list shows them, by id.
    static std::vector<std::pair<uint32_t, std::string>> GetLobbyUsers();
    // A competition server's results, through the results reporter of the lobby.
    static void QueueQualificationResult(int slot);
    static void QueueRaceWeekendResult(int slot);
    static void QueueGridResult();

    // ---- The LAN server list ----
    // The list the multiplayer pages search with; made on first use.
    static LanDiscovery& GetLanSearchList();
    // The hosted session's responder; made on first use.
    static LanDiscovery& GetLanResponder();
    static void StartLanResponder();
    static void StopLanResponder();
    static bool IsLanResponderRunning();
    // Writes the responder's field for its current key (the responder thread).
    static void WriteLanField(LanDiscovery& discovery);
    // The values the field writer reads, taken on the main thread at each session load
    // and each Update while the responder runs.
    static void RefreshLanAnswerValues();
    static void SearchLan();
    static void SearchLanAddress(const char* text);
    static void StopLanSearch();
    static void ClearLanServers();
    static bool IsLanSearching();
    static int GetLanServerCount();
    static bool HasLanListChanged();
    static void SetLanSortMethod(int32_t method, bool toggle, bool refresh);
    static int32_t GetLanSortMethod();
    static bool IsLanSortAscending();
    // Told of a new row on the search's thread: the list is marked changed and the
    // status text of the event waits for the main thread (TakeLanStatusText).
    static void OnLanListEvent(LanDiscovery& list, int kind, int row);
    // Makes a waiting LAN status text the session's status text (main thread).
    static void TakeLanStatusText();
    // The row's game into a reset record; the track name into the buffer (size - 1
    // characters at most). False for a row that is missing, another product's, staging or
    // without a name.
    static bool ReadLanGame(int row, NetSessionSettings& settings, char* trackName, int trackNameSize,
                            bool* notPlaying);
    static bool JoinLanServer(int row, const char* password);
    static const char* GetHostedGameName();
    // Both lists go (the program's end, a test's reset).
    static void DestroyLanDiscovery();

    // ---- The session's life cycle and its frame ----
    // Each race frame, first: every packet that arrived.
    static void Receive();
    // False when the connection is gone and the session must end.
    static bool Update();
    // Each race frame, after Update: the frame's outgoing records.
    static void Flush();
    // Each HUD frame: the next-session notice runs down and a lost connection is told
    // once.
    static void CheckConnection();
    // Back to offline when no transport was made or the game left the multiplayer mode.
    static void ResetMode();
    // A session loaded: its tables empty and the throttle set for it.
    static void Init();
    static void SynchronizeWithServer();
    // The end of a session: unless a track change keeps the players, the session closes.
    static void Post();
    // Leaves the session and goes offline; the connection stays for the next one.
    static void Close();
    // The program's end: the connection goes.
    static void Exit();

    // Whether a lost connection asked for the menus back (its countdown ran out).
    static bool AreMenusRequested();
    // Remote cars whose data are stale are made harmless, then hidden; fresh ones are
    // shown and collide as the host's settings say.
    static void UpdateCollisionsByLatency();
    // The client's clock and session type kept in step with the host's; the host's
    // latency reports.
    static void ChangeSessionToServers(float frameSeconds);
    // Publishes the own record as ready, in the given slot (-1 none).
    static void SetSelfAsReady(int32_t slot);
    // The host moves the session on; false when the menus refuse the session.
    static bool NextSession(int32_t sessionType);
    // The page the session last sent the menus to, and a session's pending track change
    // for the menus.
    static void GoToPage(const char* name);
    static const std::string& GetRequestedPage();
    static void SetPendingTrackChange(bool pending);
    static bool IsPendingTrackChangeSet();

    // ---- Messages ----
    // Handles one received record: in place, into the incoming pool, or dropped.
    static void DispatchMessage(NetMessage& record);
    // Authentication data to a node in pieces of at most 128 bytes (1..4096 bytes).
    static void SendAuthPieces(bool toServer, int32_t node, const uint8_t* data, int length);
    // The host's finishing order into the place list and the grid places; a client's grid
    // places from the host's list.
    static void BuildPlaces();
    static void ApplyPlaces();
    // The own 500-byte player record as the transport holds it; false (the buffer
    // zeroed) until this node has published a whole one.
    static bool GetOwnPlayerInfo(uint8_t* info500);
    // Publishes the own 500-byte player record to every node of the session; on success
    // the vehicle list is rebuilt, since the record decides which cars are driven here.
    static bool SetOwnPlayerInfo(const uint8_t* info500);
    // The local player's name in the network session; "" when none.
    static const char* GetSessionPlayerName();

    // Node ids. With a connection they are the transport's local node, the host's node
    // and the player table's slot owners (the host's own assignment on a host, the ready
    // drivers' records on a client). Without one this node is node 0 and runs the race
    // itself. -1 for a slot no node drives.
    static constexpr int32_t kNoNode = -1;
    static int32_t GetLocalNodeId();
    static int32_t GetHostNodeId();
    static int32_t GetSlotNodeId(int slot);
    // The node ids of a node without a connection (a test's set-up).
    static void SetNodeIds(int32_t localNode, int32_t hostNode);
    static void SetSlotNodeId(int slot, int32_t node);
    // Whether this node decides race control: offline, or the host of a session.
    static bool IsAuthority();
    // The session settings: one-lap qualifying, race minutes and laps (0 = none), the
    // skip-formation value and start option byte, and the per-session minutes of a
    // dedicated session (-1 when the settings carry none).
    static bool IsOneLapQualifying();
    static int32_t GetSessionRaceMinutes();
    static int32_t GetSessionRaceLaps();
    static int32_t GetSessionSkipFormation();
    static uint8_t GetSessionStartOption();
    // The session's race-start flag.
    static bool GetStartFlag();
    // Drivers still to join the grid as the host last said.
    static int32_t GetDriversNotInCar();
    // The competition's standings as the results service sent them.
    static const Leaderboard& GetStandings();
    static void ClearStandings();
    static int32_t GetSessionMinutes(int32_t sessionType);
    // The track opened or closed to the clients.
    static void SetTrackOpen(bool open);
    static bool IsTrackOpen();
    // Tells the online results service how a car stands (server nodes).
    static void ReportRaceProgress(int slot);
    // A qualifying lap for the online results; counted until that reporting exists.
    static void ReportQualifyingLap(int slot);
    static int GetQualifyingLapReports();

    // The session's lock: the menus hold it around each menu frame and the network
    // callbacks take it, so that neither sees the other half done. Recursive, because a
    // callback run on the main thread inside a menu frame takes it again.
    static std::recursive_mutex& GetMutex();

    // Makes the next Update report the connection lost at once.
    static void NotifyConnectionLost();

    // ---- What the menus' session-flow buttons ask of the session ----
    // A host moves the session on (1 forward in a quick-dash arcade session, -1 in the
    // weekend's order); false when the session refuses, as it does while the advance is
    // set to be refused.
    static bool AdvanceSession(int32_t direction);
    static void SetAdvanceRefused(bool refused);
    // Set while the player sets up a game to host from the menus (the host button and the
    // class pages' multiplayer button set it, the join buttons clear it); the class pages
    // choose the host's or the joiner's car pages by it.
    static bool IsMenuHostFlagSet();
    static void SetMenuHostFlag(bool on);
    // The own player record's state (3 ready to drive; 0 and 2 not); false while there is
    // no record to read.
    static bool GetOwnPlayerInfo(int32_t* state);
    static void SetOwnPlayerState(int32_t state);
    // A spectator watches the session without a car.
    static bool IsSpectating();
    static void SetSpectating(bool spectating);
    // A hill-climb session whose races count down two minutes before the first start.
    static bool HasHillClimbCountdown();
    static void SetHillClimbCountdown(bool on);
    // A lost connection the menus have not shown yet; taking it clears it.
    static void ReportLostConnection();
    static bool TakeLostConnectionReport();
    // Why the host let this node go; empty when it said nothing.
    static const char* GetDisconnectText();
    static void SetDisconnectText(const char* text);
    // Sends the handicap weights the host set to the clients; the count sent so far.
    static void SendPenalties();
    static int GetPenaltiesSentCount();

    // ---- What the HUD reads of the session ----
    // The session's step of each HUD frame; the next-session countdown and the lost
    // connection's notice come with the session's messages.
    static void UpdateFrame();
    // Player records whose flags have value 2 set.
    static int CountFlaggedPlayers();
    static void SetFlaggedPlayerCount(int count);
    static bool IsNextTrackPending();
    static void SetNextTrackPending(bool pending);
    // The next-session countdown runs (above 0).
    static bool IsNextSessionPending();
    static void SetNextSessionCountdown(float seconds);
    // The round trip of a slot's node in seconds; 0 for a slot no connected node drives.
    static float GetNodePing(int slot);
    static void SetNodePing(int slot, float seconds);
    // Whether nothing arrived from the slot's node for longer than the seconds given.
    static bool IsNodeSilent(int slot, float seconds);
    static void SetNodeSilence(int slot, float seconds);
    static void Reset();

    // ---- What the results files and the car states ask of the session ----
    // A participant's network player record as the session keeps it.
    struct SlotPlayerInfo {
        std::string userName;
        uint64_t userId = 0;
    };
    // The session's game name; "" offline.
    static const char* GetGameName();
    static void SetGameName(const char* name);
    // The player record of the participant in a slot; false when the session has none.
    static bool GetSlotPlayerInfo(int slot, SlotPlayerInfo& out);
    static void SetSlotPlayerInfo(int slot, const SlotPlayerInfo& info);
    // Whether the session's players carry platform identities.
    static bool UsesPlatformIdentities();
    static void SetPlatformIdentities(bool on);
    // How often a slot's car state goes to the other nodes: at most kMaxSendInterval.
    static constexpr float kMaxSendInterval = 0.5f;
    static constexpr float kDefaultSendInterval = 0.1f;
    // Seconds between two states of a slot's car: the base (or, at 0, the session's
    // interval) longer for slow and unseen cars, within 0..0.5.
    static float GetVehicleSendInterval(int slot, float base);
    // States per second for "Net Data Rate" and "Net Data Rate Max".
    static float GetVehicleSendRate(int32_t dataRate, int32_t dataRateMax);
    // The session's interval between two states of a car, within 0..0.5.
    static void SetSendInterval(float seconds);

    // ---- The session's player table ----
    // Records with the ready flag.
    static int32_t CountReadyPlayers();
    // The index-th node the transport reported: its id, kind and third value; false
    // beyond the player count.
    static bool GetNodeEntry(int index, int32_t& node, int32_t& kind, int32_t& extra);
    // The index-th player record (500 bytes) and its node; false beyond the player count.
    static bool GetPlayerRecord(int index, uint8_t* info500, int32_t& node);
    // The record (500 bytes) and node of the player driving a slot 0..103: a host goes by
    // its own slot assignment, a client by the ready drivers' records. False for any other
    // slot and for a slot no known node drives.
    static bool GetSlotPlayerInfo(int slot, uint8_t* info500, int32_t& node);
    // The client-table slot of this node; -1 when it drives none.
    static int32_t GetOwnSlot();
    // The car of a node's slot; null when the node drives none.
    static Slot* GetSlotOfNode(int32_t node);
    // The driver name of a node's record; "" (traced) when no record has the node.
    static std::string GetNodeName(int32_t node);

    // ---- What the lobby connection asks of the session ----
    // The session's player count (the local player not counted on a client).
    static int32_t GetPlayerCount();
    static void SetPlayerCount(int32_t count);
    // The platform account that the server's authentication recorded for a node, and the
    // node of an account (kNoNode when none has it).
    static uint32_t GetAccountOfNode(int32_t node);
    static int32_t FindNodeOfAccount(uint32_t account);
    static void SetAccountOfNode(int32_t node, uint32_t account);
    // Sends one record now: kind 1 bundled on channel 1, kind 2 at once on channel 2, any
    // other bundled on channel 0; to one node or to all (-1); guaranteed for class 3. A
    // full car state goes compressed. True when the transport took it. Without a
    // connection (a program that never went online) the record is kept in the order it
    // was sent, so that what the session would say can be read back.
    static bool SendMessage(const NetMessage& record, int32_t kind, int32_t destination, int32_t tag);
    static bool KeepUnsentRecord(const NetMessage& record, int32_t kind, int32_t destination, int32_t tag);
    struct SentRecord {
        std::vector<uint8_t> bytes; // the header and payload as sent
        int32_t kind = 0;
        int32_t destination = -1;
        int32_t tag = -1;
    };
    static const std::vector<SentRecord>& GetSentRecords();
};

} // namespace tarn
