#pragma once
// The session's table of players: every node's player record as the transport last
// reported it, the nodes in the order reported, which record belongs to which node, and
// which node drives which slot (the host's own assignment and what a client learns from
// the records of ready drivers).
#include <atomic>
#include <functional>
#include <string>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Framework/Trace.h"
#include "Net/NetPlayerInfo.h"
#include "Net/NetSessionSettings.h"
#include "Net/VirIvevuv.h"

namespace tarn {

struct NetNodeEntry {
    int32_t node = -1;  // -1 in an empty entry
    int32_t kind = 0;   // as the transport reports it: 1, 2 or 3
    int32_t extra = 0;  // carried as reported
};

// How a remote car's drawn pose is pulled toward what it last reported: a spring with its
// damping, and the history the pull works from. One per slot and one for the safety car.
struct NetSmoothingRecord {
    static constexpr float kSpring = 10.0f;
    static constexpr float kDamping = 6.325f; // 2 x the square root of the spring, critical

    float spring = kSpring;
    float damping = kDamping;
    float receivedPosition[3] = {};
    float receivedVelocity[3] = {};
    float smoothedPosition[3] = {};
    float smoothedVelocity[3] = {};

    void Reset() { *this = NetSmoothingRecord{}; }
};

// Whether a vehicle path from a peer names a file inside the content's vehicle folders.
bool IsContentVehiclePath(const std::string& path);

// "Net Data Rate" for a connection type (0..4).
int32_t DataRateOfConnectionType(int32_t type);
bool IsHillClimbTrack();

// The options of the spring that pulls a remote car toward what it reported.
struct SmoothingOptions {
    float threshold = 0.1f;          // "VoreVorivo Threshold": below it no pull
    float collisionThreshold = 0.5f; // "Collision Threshold": at it the softest spring
    float minConstant = 25.0f;
    float maxConstant = 120.0f;
    float dampingMultiplier = 1.0f;
    static SmoothingOptions FromPlayerFile();
};

// Pulls a received position (changed in place) toward the record's smoothed path, with a
// stiffer spring the smaller the latency; snaps when more than 16 m apart. With no
// latency known, a latency within the threshold or no time passed, the position stays as
// received and the record restarts from it. True when the spring ran.
bool SmoothRemotePosition(NetSmoothingRecord& record, float position[3], bool hasLatency, float latency, float dt,
                          const SmoothingOptions& options);

struct NetPlayerTable {
    static constexpr int kRecords = 208;
    static constexpr int kSlots = 104;
    static constexpr int32_t kFreeSlot = -1;

    NetPlayerInfo records[kRecords];
    NetNodeEntry nodes[kRecords];
    int32_t playerCount = 0;
    std::map<int32_t, int32_t> nodeToRecord;
    int32_t hostSlots[kSlots];
    int32_t clientSlots[kSlots];
    static constexpr int kSmoothedSlots = 105;
    NetSmoothingRecord smoothing[kSmoothedSlots];
    // Seconds a lost connection is given before the session ends.
    float disconnectCountdown = 0.0f;
    // The node of the session's host, as the node reports named it; -1 before any.
    int32_t hostNode = -1;

    NetPlayerTable();
};

class NetMessage;

// Where the session stands on this machine: entered and ready, the track open or opening,
// the client's clock against the host's, the finishing order the host hands out, and the
// race-start notices.
struct NetSessionFlow {
    static constexpr int kPlaces = 104;
    static constexpr int32_t kNoSessionType = 9;
    static constexpr float kNoCountdown = -1.0f;

    bool sessionEntered = false;
    bool syncPending = false;
    bool sessionChanging = false;
    bool trackOpen = true;
    float trackOpeningCountdown = kNoCountdown;
    float settingsPollCountdown = 0.0f;
    float clockResyncInterval = 10.0f;
    double clockCorrection = 0.0;
    float clockTolerance = 0.01f;
    int32_t lastServerCounter = -1;
    float latencyReportTimer = 0.0f;
    // The host's answer "not ready" is asked again once this runs out; negative while none.
    float serverOkResendCountdown = kNoCountdown;
    // The place list: the session type it was made for, its count and node ids.
    int32_t placesSessionType = kNoSessionType;
    int32_t placeCount = 0;
    int32_t placeNodes[kPlaces] = {};
    uint16_t placesExtra = 0;
    float vehicleSendInterval = 0.1f;
    // Clock-sync replies taken, for the programs that report them.
    int clockReplies = 0;
    // The race-start notice: set once this machine told that its driver is in the car;
    // the steward's start reads it as the race-start flag.
    uint8_t raceStartNoticeSent = 0;
    // Drivers still to join the grid, as the host last broadcast it.
    int32_t driversNotInCar = 0;
    int32_t driversNotInCarSent = -1;

    void Reset() { *this = NetSessionFlow{}; }
};

// The transport's callbacks into the session. The clock-sync reply, the join request and
// the join admission run on the network thread and read only the transport's node table
// and the values the main thread published for them (NetCommImpl::PublishThreadValues).
class NetCommResponse final : public VirIvevuv::Response {
public:
    bool GetClockSyncReply(int32_t requesterNodeId, double* time, uint8_t* data, int* length) override;
    void OnJoinRequest(int reserved) override;
    bool CanAcceptJoin() override;
    void OnNodeInfo(int index, int32_t nodeId, int32_t kind, int32_t isLocal, const uint8_t* data,
                    int length) override;
};

// One piece of authentication data as it arrived: the transfer's total length, the
// piece's offset and its bytes.
struct NetAuthPiece {
    static constexpr int kBlock = 128;
    static constexpr int kMaxTotal = 4096;
    int32_t total = 0;
    int32_t offset = 0;
    std::vector<uint8_t> bytes;
};

// Whether a piece fits its transfer: a total of 1..4096, an offset on a block boundary
// within it, and at most one block's bytes that end within the total.
bool IsSoundAuthPiece(int32_t total, int32_t offset, int size);
// The transfer that the first piece names, when every one of its blocks has a piece: the
// first piece for a block wins, and pieces of another total or that do not fit are
// passed over. False, with nothing given, while a block is missing.
bool AssembleAuthPieces(const std::vector<NetAuthPiece>& pieces, int& outLength, std::vector<uint8_t>& out);

// One human car of a hosted session: the vehicle name it registered and its node.
struct NetVehicleInUse {
    static constexpr int kNameBytes = 128;
    std::string name;
    int32_t node = -1;
};

// The data-file check's list and its two seeds, which a placed player gets after its
// slot (message 31). A host builds it when hosting begins; a client fills one with the
// host's seeds to compute what it sends back.
class FileCheckList {
public:
    enum Kind : int { kPlain = 0, kVehicle = 1, kVehicleAllFiles = 2, kTyre = 3, kGameDatabase = 4 };
    struct Entry {
        std::string name; // without folder
        int32_t checksum = 0;
    };

    // The host's list: new seeds, then every game database, every vehicle's physics files,
    // every tyre file and the track's effects file.
    static void Init();
    // Message 31 with the host's seeds to a placed node.
    static void SendSeeds(int32_t node);
    // The host's list, and the seeds a client received from its host.
    static FileCheckList& Host();
    static FileCheckList& Received();

    void Clear() { entries_.clear(); }
    void SetSeeds(uint8_t seed0, uint8_t seed1)
    {
        seed0_ = seed0;
        seed1_ = seed1;
    }
    uint8_t Seed0() const { return seed0_; }
    uint8_t Seed1() const { return seed1_; }
    // Every file of the folder whose name matches the pattern ("*.gdb").
    void AddFiles(const char* pattern, const std::string& folder, int kind);
    // False when the file's checksum fails (nothing is added then).
    bool AddFile(const std::string& path, int kind);
    // Names compared without regard to case, folders stripped.
    bool Find(const std::string& name, int32_t* checksum) const;
    const std::vector<Entry>& Entries() const { return entries_; }

    // The checksums of each kind with this list's seeds; false when the file (for a
    // vehicle, its definition) cannot be read.
    bool Checksum(const std::string& path, int kind, int32_t* out) const;
    bool PlainChecksum(const std::string& path, int32_t* out) const;
    bool VehicleChecksum(const std::string& path, bool allFiles, int32_t* out) const;
    bool TyreChecksum(const std::string& path, int32_t* out) const;
    bool GameDatabaseChecksum(const std::string& path, int32_t* out) const;
    // The effects file's value as message 32 carries it (0 when it cannot be read), and
    // the check bytes: A from the running game, B from the loaded track.
    int32_t EffectsValue(const std::string& path) const;
    uint8_t CheckByteA() const;
    uint8_t CheckByteB() const;

private:
    uint8_t seed0_ = 8;
    uint8_t seed1_ = 0;
    std::vector<Entry> entries_;
};

// The chat line being typed, the timer that spaces quick-chat lines, and the counter of
// this player's vote tokens.
struct NetChatInput {
    static constexpr size_t kMaxLine = 27;
    bool typing = false;
    std::string line;
    uint16_t savedFocus = 0;
    // Seconds since the last chat line went out; quick chat waits for kQuickChatSeconds.
    float repeatTimer = 1.0f;
    uint32_t voteCounter = 0;
};

// The LAN responder of a hosted session: it answers searches on the ports [first, end)
// while it runs. The ports come from the player file when the transport is made.
struct NetLanResponder {
    bool running = false;
    uint16_t firstPort = 0;
    uint16_t endPort = 0;
};

// A node to be removed from the session once its seconds have run out.
struct NetKickRecord {
    float secondsLeft = 0.0f;
    int32_t node = -1;
};

class NetCommImpl {
public:
    static constexpr float kDisconnectCountdown = 5.0f;
    // How long the node reports wait for the player table before they give up.
    static constexpr int kTableLockMs = 250;
    // Packets taken per frame at most, so that a flood cannot hold the frame.
    static constexpr int kMaxPacketsPerFrame = 4096;
    static constexpr int32_t kNoSlotOfHost = 104;

    // The session's one table, built on first use.
    static NetPlayerTable& Table();

    // Every record empty, no node known, the client slot table free, and every slot's
    // interpolator empty.
    static void ResetPlayerRecords();
    // The start of a session: as ResetPlayerRecords, every node entry empty, every slot's
    // smoothing back to its spring and without history, no players counted and the
    // disconnect countdown full.
    static void ResetTables();
    // The n-th node the transport reports, with its data block (empty: an empty record).
    // The block is a peer's: it is read through the record's checked reader. A ready
    // driver with a slot of the race enters the client slot table. False when the table
    // is full.
    static bool AddReportedNode(const NetNodeEntry& entry, const uint8_t* data, int length);
    // The node report of table entry index: the entry written and the player count
    // raised. A data block of exactly one record is taken (its texts terminated) and
    // enters the node map; an empty block, or one of another size (traced), leaves an
    // empty record outside the map. An index beyond the table is ignored with a trace.
    static bool StoreReportedNode(int index, const NetNodeEntry& entry, const uint8_t* data, int length);
    // Back to no connection, no kicks, no pieces, no published values (tests, program
    // start).
    static void ResetState();

    // ---- The connection ----
    static VirIvevuv::Connection* GetConnection();
    static void SetConnection(VirIvevuv::Connection* connection);
    static NetCommResponse& Response();
    // The raw mode is a host's (1 or 2), without the lazy step of the mode queries.
    static bool IsHost();
    // The guard of the player table against the node reports.
    static std::timed_mutex& TableMutex();
    // The player limit of a hosted session: "+maxplayers" when given, else the player's
    // "Max MP Players". The session advertises it and the join check holds to it.
    static int32_t HostedMaxPlayers();
    // Copies what the network thread's callbacks read: the hosted player limit, the
    // session type and counter, and the game's restart flag (handed over once, then
    // cleared in the game).
    static void PublishThreadValues();
    static int32_t TakeRestartFlag();
    static int32_t GetPublishedMaxPlayers();
    static int32_t GetPublishedSessionType();
    static int32_t GetPublishedSessionCounter();

    // The player table from the transport's node reports: emptied (with clearing) and
    // reported again.
    static void RefreshPlayerList(bool clear);
    // The player record of a node; null when the node has none.
    static const NetPlayerInfo* FindPlayerRecord(int32_t node);
    // The index of the own record in the table; -1 when the local node has none.
    static int32_t GetOwnRecordIndex();
    // The slot a node drives (the host's own table on a host, the client table
    // otherwise); kNoSlotOfHost when none.
    static int32_t SlotOfNode(int32_t node);
    // The first slot of the host's table that no node drives; -1 when all are taken.
    static int32_t FindFreeSlot();
    static bool IsNodeInClientTable(int32_t node);
    // Whether a record is ready and not between sessions.
    static bool IsInSession(const NetPlayerInfo& record);
    static int32_t FindNodeOfAccount(uint32_t account);

    // ---- The message paths ----
    // The frame's outgoing pool to the other machines.
    static void SendOutgoing();
    // Every packet that arrived, then the host's relay.
    static void ReceiveAll();
    // One packet as the transport handed it over, from the sending node: checked, its
    // slot and sender words written, and dispatched. Refused packets are traced and
    // dropped.
    static void HandlePacket(const uint8_t* bytes, int size, int32_t sender);
    // Keeps one authentication piece (type 58 or 59 payload) of the current transfer;
    // false when it was dropped.
    static bool KeepAuthPiece(const uint8_t* payload, int length);
    static std::vector<NetAuthPiece>& AuthPieces();

    // Seconds since a packet last arrived.
    static float& SecondsSinceLastPacket();

    // ---- Kicks ----
    static void AddKick(int32_t node, float seconds);
    static const std::vector<NetKickRecord>& Kicks();
    static std::vector<NetKickRecord>& EditKicks();

    // ---- Hosting and admission ----
    // The settings the host published when it began hosting.
    static NetSessionSettings& HostedSettings();
    // The host's human cars, one record per node.
    static std::vector<NetVehicleInUse>& VehiclesInUse();
    // The nodes that wait for their server authentication, each once.
    static void AddAuthenticationWaiter(int32_t node);
    static const std::vector<int32_t>& AuthenticationWaiters();
    // Seconds until the clock is synchronised again with the host.
    static float& ClockResyncCountdown();
    // A host's answer to a request to be placed (message 3, or 54 when asked again).
    static void AdmitPlayer(const NetMessage& request, bool askedAgain);
    // A host's vehicle name registration (message 44).
    static void RegisterVehicleName(const NetMessage& record);
    // A client's kick notice (message 28).
    static void ReadKick(const NetMessage& record);
    // A chat line (message 6) as it arrives: a command for this machine, a line for the
    // dedicated server's chat handler, or a line shown to the player. True when the record
    // goes on to the ring (and so a host relays it).
    static bool ShowChat(NetMessage& record);
    // The game's auto-launch state: -1 idle, 2 once the host's "/startclient" line sent
    // this client into the race.
    static int32_t GetAutoLaunchState();
    static void SetAutoLaunchState(int32_t state);
    // The texts that wait for the menus' multiplayer message list, the oldest first; at
    // most kMaxWaitingMessages are kept.
    static constexpr size_t kMaxWaitingMessages = 64;
    static void AddWaitingMessage(const std::string& text);
    static void TrimMessageList();
    static const std::vector<std::string>& WaitingMessages() { return EditWaitingMessages(); }
    static std::vector<std::string>& EditWaitingMessages();
    // Hands every waiting text to the menus and forgets it.
    static void PostWaitingMessages();
    // The server's authentication verified the account of a node: a banned account is
    // kicked, any other is recorded for the node, which counts as authenticated, and its
    // vote tokens start afresh. False when the node was kicked.
    static bool AcceptAuthenticatedAccount(int32_t node, uint32_t account);
    // Admission requests a node may make per second; more are dropped.
    static constexpr int kAdmissionsPerNodePerSecond = 2;
    // Counts one admission request of a node against the second's budget, by the join
    // clock; false when it is spent.
    static bool AllowAdmission(int32_t node);
    // The join's stopwatch: real seconds, plus what a test moved it on by.
    static double JoinClock();
    static void AdvanceJoinClock(double seconds);
    // Called once every round of the join's wait with the seconds the join has waited;
    // a test moves the clock and the host from it.
    static void SetJoinRoundHook(std::function<void(double)> hook);
    static void RunJoinRoundHook(double elapsed);
    static void SetJoinStatusText(const char* text);
    // The join target and the automatic hosting back to none.
    static void ResetHosting();
    // The join requests the last automatic join sent.
    static int GetJoinAttempts();
    static const NetLanResponder& LanResponder();
    static NetLanResponder& EditLanResponder();
    // The answer to a vehicle-name registration back to none.
    static void ResetUniqueVehicleAnswer();
    // The port the hosted session took.
    static uint16_t GetHostedPort();
    // The join text's pieces: three hexadecimal digits per id, ids 0..4095.
    static std::string MakeJoinText();
    static bool CheckJoinText(const std::string& text, std::string& message);
    static std::vector<int> ReadJoinTextIds(const std::string& text);
    // What a refused joiner is told: the code's text (1 with the host's message, which
    // comes from a peer and is shown without its control characters), or the timeout's.
    static std::string MakeJoinFailureText(int32_t code, const char* hostMessage, bool timedOut);

    // ---- The session's flow ----
    static NetSessionFlow& Flow();
    static void SendSyncRequest();
    // Message 2 to one node, or to all with -1.
    static void SendSessionInfo(int32_t node);
    static void MarkBetweenSessions();
    static void KickUnready();
    static void SendPenalties();
    static void RequestTimes();
    // The session's own notices of this part, handled where they arrive.
    static void AnswerSessionInfoRequest(const NetMessage& record);
    static void ReadSessionInfo(const NetMessage& record);
    static void ReadServerVerify(const NetMessage& record);
    static void ReadServerNotReady(const NetMessage& record);
    static void ReadNextTrack(const NetMessage& record);
    static void ReadLatencyReport(const NetMessage& record);
    static void ReadDriverSwap(const NetMessage& record);
    static void ReadWeightPenalties(const NetMessage& record);
    static void AnswerTimesRequest(const NetMessage& record);
    static void ReadTimes(const NetMessage& record);
    static void ReadDriverInCar(const NetMessage& record, bool inCar);
    static void ReadDriversNotInCar(const NetMessage& record);
    static void ReadStandingsRow(const NetMessage& record);
    // Whether a notice of the type may come from its sender: on a client some come only
    // from a server node, and a host takes none of them from a client.
    static bool MayTakeFromSender(const NetMessage& record);
    // The step of the client's clock with one clock-sync reply.
    static void ApplyClockReply(float hostClock, const uint8_t* data, int length);
    static void SendLatencyReports(float dt);
    static void Step(float dt);

    // ---- The player list and the slots ----
    static bool LoadRecordIntoSlot(int recordIndex, int slot, int32_t nodeKind, bool nodeIsLocal, bool& loaded);
    static bool UnloadSlot(int slot);

    static void CloseTrack();
    static void StopTrackOpening();
    static void UpdateLatencyThreshold();
    static void UpdateCoDriver();
    static void UpdateDriverSwap();
    static void ProcessPlayerList();
    static void PollSessionSettings();
    static void UpdateTrackOpening(float dt);
    static void OpenTrack();
    static void UpdateLatency(float dt);
    static void SendRaceStartNotices();

    // ---- Chat, votes and kicks ----
    // Message 6 with the own node id and the text (at most kMaxChatText characters);
    // shown here as well with showLocally. The vote commands go out as votes instead.
    static constexpr size_t kMaxChatText = 155;
    static constexpr float kQuickChatSeconds = 0.667f;
    static bool SendChat(const std::string& text, bool showLocally);
    // Message 60: the token, the kind and the value.
    static bool SendVote(int kind, int value);
    static void BeginChatInput();
    static void EndChatInput();
    static void UpdateChatInput(float dt);
    static void UpdateQuickChat(float dt);
    static NetChatInput& ChatInput();
    // The low 32 bits of the local player's platform id; 0 without one.
    static uint32_t LocalAccountId();

    // ---- The data-file check ----
    // A client's message 32 with the seeds it was given (nothing before its track is
    // open); with withName the car's physics file name goes along.
    static void SendFileCheck(bool withName);
    // The track is open and it is the one the session's settings name.
    static bool IsSessionTrackOpen();
    static void ReadCheckSeeds(const NetMessage& record);
    // A host's check of a node's message 32: the mismatches told to everybody and the node
    // kicked as a possible cheat.
    static void CheckDataFile(const NetMessage& record);
    // The flags of what differs: 1 the car, 2 the track geometry, 4 the effects file, 8 the
    // track database; 32 (added by the caller) the additional file.
    static int CompareFileCheck(const NetMessage& record, const std::string& vehicleFile,
                                const std::string& additionalFile);
    // Data-file checks a node may ask per second; more are dropped.
    static constexpr int kFileChecksPerNodePerSecond = 2;
    static bool AllowFileCheck(int32_t node);

    // ---- Authentication of joining players (a competition's dedicated server asks the
    // identity provider about every node that joins; a joining machine answers) ----
    class ServerAuthenticationTask;
    class ClientAuthenticatorNotices;
    class CompetitionAuthenticatorConnectionCallbackHandler;
    class NetCommCompetitionAuthenticatorCallbacks;
    // Once per frame: the server's tasks and the joining machine's answers. False only
    // when the server's identity logon could not be started this frame.
    static bool UpdateAuthentication(float dt);
    // A type-58 piece from the server: kept for the client's authenticator, which is made
    // and started with the first one.
    static void ReadAuthRequestPiece(const uint8_t* payload, int length);
    // A type-59 piece: it reaches only the task of the node that sent it.
    static void ReadAuthAnswerPiece(int32_t sender, const uint8_t* payload, int length);
    // The server's tasks by node id; null when the node has none.
    static ServerAuthenticationTask* FindAuthenticationTask(int32_t node);
    static size_t CountAuthenticationTasks();
    static bool HasServerAuthenticatorManager();
    static bool HasClientAuthenticator();
    // The lobby session counts as active while the menus' lobby session is, and on a
    // dedicated server once its own lobby login has succeeded.
    static bool IsLobbySessionActive();
    // Every task, the manager, the client's authenticator and the results server's
    // connection gone, and both waiting clocks back to 0.
    static void ResetAuthentication();
    static std::vector<int32_t>& EditAuthenticationWaiters();
    // The collecting of one piece into a list, as KeepAuthPiece does for the client's.
    static bool KeepAuthPiece(std::vector<NetAuthPiece>& pieces, const uint8_t* payload, int length);
    // ---- Competition authentication (a competition server asks the results server
    // about every account that joins) ----
    // Sends the results server's user query for the account and gives the node ten
    // seconds for the answer; nothing outside a competition.
    static void AskCompetitionAbout(int32_t node, uint32_t account);
    // Keeps the results server's connection (rebuilt at most every two seconds) and
    // kicks, with reason 27, every node still waiting when its ten seconds are over.
    static void UpdateCompetitionConnection(float dt);
    static void CloseCompetitionConnection();
    static bool IsCompetitionConnectionAlive();
    // The live connection's own step.
    static void UpdateCompetitionLink(float dt);
    static void OpenCompetitionConnection();
    static void SendCompetitionUserQuery(uint32_t account);
    static NetCommCompetitionAuthenticatorCallbacks& CompetitionCallbacks();
    static CompetitionAuthenticatorConnectionCallbackHandler& CompetitionConnectionCallbacks();
    static ClientAuthenticatorNotices& SteamNotices();
    // The seconds each waiting node has left, by node id.
    static std::map<int32_t, float>& CompetitionTimers();
    static void SendServerOkRequest();
    static void NoteLatency(const NetMessage& record);
};

// The session's traces are written only while no race runs: a running race's frame must
// not wait on the log.
bool SessionTracesAllowed();
#define SESSION_TRACE(level, ...)        \
    do {                                 \
        if (tarn::SessionTracesAllowed()) \
            TRACE((level), __VA_ARGS__); \
    } while (0)

} // namespace tarn
