/*
 * Holds the state behind a network session and the operations that keep it consistent. Node
 * reports from the transport fill a player table, which maps nodes to records and slots; hosts
 * look slots up in one list and the other modes in another. A second object keeps the connection,
 * the kicks, the request limits and the competition timers, and its atomic members carry values
 * from the main thread to the network thread. PublishThreadValues has to run for those values to
 * follow the game, and UpdateCompetitionConnection has to be called regularly for its timers to
 * advance.
 */
#include "Net/NetCommImpl.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/plrfile.h"
#include "Net/NetOutQueue.h"
#include "Net/netcomm.h"

namespace tarn {

NetPlayerTable::NetPlayerTable()
{
    std::fill(std::begin(hostSlots), std::end(hostSlots), kFreeSlot);
    std::fill(std::begin(clientSlots), std::end(clientSlots), kFreeSlot);
}

NetPlayerTable& NetCommImpl::Table()
{
    // Allocated once and never freed, so the table stays valid while other static objects are
    // destroyed at exit.
    static NetPlayerTable* table = new NetPlayerTable();
    return *table;
}

// Clears what is known of the players but keeps the node list and the player count, which
// ResetTables clears in addition. The host slots are touched by neither.
void NetCommImpl::ResetPlayerRecords()
{
    NetPlayerTable& table = Table();
    for (NetPlayerInfo& record : table.records)
        record.Reset();
    table.nodeToRecord.clear();
    std::fill(std::begin(table.clientSlots), std::end(table.clientSlots), NetPlayerTable::kFreeSlot);
    table.hostNode = -1;
    NetComm::ResetInterpolators();
}

void NetCommImpl::ResetTables()
{
    // The records go first; the rest resets what belongs to the nodes themselves and to the
    // smoothing.
    ResetPlayerRecords();
    NetPlayerTable& table = Table();
    for (NetNodeEntry& entry : table.nodes)
        entry.node = -1;
    for (NetSmoothingRecord& record : table.smoothing)
        record.Reset();
    table.disconnectCountdown = kDisconnectCountdown;
    table.playerCount = 0;
}

// Appends at the current count. With a full table that index is kRecords, which StoreReportedNode
// turns down.
bool NetCommImpl::AddReportedNode(const NetNodeEntry& entry, const uint8_t* data, int length)
{
    return StoreReportedNode(Table().playerCount, entry, data, length);
}

// Returns true when the node was entered, even if its player record was missing or had the wrong
// size; false means only that the index was out of range.
bool NetCommImpl::StoreReportedNode(int index, const NetNodeEntry& entry, const uint8_t* data, int length)
{
    NetPlayerTable& table = Table();
    if (index < 0 || index >= NetPlayerTable::kRecords) {
        SESSION_TRACE(1, "Ignored the report of node %d at index %d: the player table holds %d", entry.node, index,
                      NetPlayerTable::kRecords);
        return false;
    }
    // A report that takes the place of another, or names a node already reported
    // elsewhere, leaves nothing of the earlier one pointing at a record it no longer owns.
    const auto forget = [&table](int32_t node) {
        // The node comes in by value, because the callers below pass the key of the very map entry
        // that is erased here, and it is still needed for the slots.
        table.nodeToRecord.erase(node);
        std::replace(std::begin(table.clientSlots), std::end(table.clientSlots), node, NetPlayerTable::kFreeSlot);
    };
    // The node that held this index is forgotten only if the map still leads it here; one that has
    // since been entered at another index keeps its newer record.
    if (const auto old = table.nodeToRecord.find(table.nodes[index].node);
        old != table.nodeToRecord.end() && old->second == index)
        forget(old->first);
    // The node may be mapped to another index. Dropping that link also frees its client slot, so
    // it cannot end up in two slots.
    if (table.nodeToRecord.count(entry.node) != 0)
        forget(entry.node);
    table.nodes[index] = entry;
    table.playerCount = std::min(table.playerCount + 1, static_cast<int32_t>(NetPlayerTable::kRecords));
    if (entry.kind == VirIvevuv::kNodeHost)
        table.hostNode = entry.node;
    NetPlayerInfo& record = table.records[index];
    // A node reported without data keeps its place in the node list but gets no entry in
    // nodeToRecord, so FindPlayerRecord returns null for it.
    if (!data || length <= 0) {
        record.Reset();
        return true;
    }
    // Only a record of exactly kSize bytes is read. Any other length is handled like missing data,
    // with a trace.
    if (length != NetPlayerInfo::kSize) {
        record.Reset();
        SESSION_TRACE(1, "Ignored the player record of node %d: %d bytes instead of %d", entry.node, length,
                      NetPlayerInfo::kSize);
        return true;
    }
    record.ReadReceived(data, length);
    // Entered only after the record was read, so each node in the map leads to a record that is
    // filled.
    table.nodeToRecord[entry.node] = index;
    if (record.IsReadyDriver())
        table.clientSlots[record.GetSlot()] = entry.node;
    return true;
}

namespace {

// What the session keeps beside its table: the connection and its callbacks, the values
// the network thread reads, the kick list and the authentication pieces received.
struct ImplState {
    // Read by the callbacks on the connection's network thread, which starts before the
    // connection is handed over here.
    std::atomic<VirIvevuv::Connection*> connection{nullptr};
    NetCommResponse response;
    std::atomic<int32_t> maxPlayers{16};
    std::atomic<int32_t> sessionType{0};
    std::atomic<int32_t> sessionCounter{0};
    std::atomic<int32_t> restart{0};
    // KickNode searches this list before it adds to it, so a node is listed once at a time.
    std::vector<NetKickRecord> kicks;
    std::vector<NetAuthPiece> authPieces;
    std::vector<std::string> waitingMessages;
    int32_t autoLaunchState = -1;
    float sinceLastPacket = 0.0f;
    NetSessionSettings hostedSettings;
    std::vector<NetVehicleInUse> vehiclesInUse;
    std::vector<int32_t> authenticationWaiters;
    float clockResyncCountdown = 0.0f;
    double joinClockOffset = 0.0;
    std::function<void(double)> joinRoundHook;
    // The admission requests of the current second, by node.
    double admissionWindowStart = -1.0;
    std::map<int32_t, int> admissions;
    // The nodes already traced in this window, which keeps a flood of requests from flooding the
    // trace as well.
    std::set<int32_t> admissionDropsTraced;
    // A competition server's wait for the results server's word on each node.
    std::map<int32_t, float> competitionTimers;
    float competitionRetryClock = 0.0f;
    NetChatInput chatInput;
    // The data-file checks of the current second, by node.
    double fileCheckWindowStart = -1.0;
    std::map<int32_t, int> fileChecks;
    std::set<int32_t> fileCheckDropsTraced;
};

ImplState& State()
{
    // Never freed, for the same reason as the table: a network thread still running at exit can go
    // on reading its atomics.
    static ImplState* state = new ImplState();
    return *state;
}

} // namespace

// Brings the state back to its start for a new session. The connection pointer is only dropped,
// not closed or deleted, so its owner has to do that. The player limit is read again from the
// command line or the profile and so is not a fixed default.
void NetCommImpl::ResetState()
{
    ImplState& state = State();
    state.connection = nullptr;
    state.maxPlayers = HostedMaxPlayers();
    state.sessionType = 0;
    state.sessionCounter = 0;
    state.restart = 0;
    state.kicks.clear();
    state.authPieces.clear();
    state.waitingMessages.clear();
    state.autoLaunchState = -1;
    state.sinceLastPacket = 0.0f;
    state.hostedSettings = NetSessionSettings{};
    state.vehiclesInUse.clear();
    state.authenticationWaiters.clear();
    ResetAuthentication();
    state.competitionTimers.clear();
    state.competitionRetryClock = 0.0f;
    state.clockResyncCountdown = 0.0f;
    state.joinClockOffset = 0.0;
    state.joinRoundHook = nullptr;
    state.admissionWindowStart = -1.0;
    state.admissions.clear();
    state.admissionDropsTraced.clear();
    state.chatInput = NetChatInput{};
    state.fileCheckWindowStart = -1.0;
    state.fileChecks.clear();
    state.fileCheckDropsTraced.clear();
}

NetSessionSettings& NetCommImpl::HostedSettings() { return State().hostedSettings; }
std::vector<NetVehicleInUse>& NetCommImpl::VehiclesInUse() { return State().vehiclesInUse; }
std::vector<int32_t>& NetCommImpl::EditAuthenticationWaiters() { return State().authenticationWaiters; }
// A node is listed once however often it is added, and the order of arrival is kept.
void NetCommImpl::AddAuthenticationWaiter(int32_t node)
{
    std::vector<int32_t>& waiters = State().authenticationWaiters;
    if (std::find(waiters.begin(), waiters.end(), node) == waiters.end())
        waiters.push_back(node);
}
const std::vector<int32_t>& NetCommImpl::AuthenticationWaiters() { return State().authenticationWaiters; }
float& NetCommImpl::ClockResyncCountdown() { return State().clockResyncCountdown; }

// Seconds since the first call, plus whatever AdvanceJoinClock has added. Callers use differences,
// so the starting point does not matter. The request limits below run on it too, so moving it
// ahead by a second also ends their windows.
double NetCommImpl::JoinClock()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count() + State().joinClockOffset;
}
void NetCommImpl::AdvanceJoinClock(double seconds) { State().joinClockOffset += seconds; }
void NetCommImpl::SetJoinRoundHook(std::function<void(double)> hook) { State().joinRoundHook = std::move(hook); }
void NetCommImpl::RunJoinRoundHook(double elapsed)
{
    // The hook is optional; calling an empty std::function would throw.
    if (State().joinRoundHook)
        State().joinRoundHook(elapsed);
}

// Counts the requests of each node within a window of one second that all nodes share. True means
// that the request may be handled; refused ones do not raise the count.
bool NetCommImpl::AllowAdmission(int32_t node)
{
    ImplState& state = State();
    const double now = JoinClock();
    // A window opened at 5.0 still holds at 5.9 and ends at 6.0. The last test covers a clock that
    // went back, as it does when ResetState clears the offset; without it the old window would
    // last until the clock caught up.
    if (state.admissionWindowStart < 0.0 || now - state.admissionWindowStart >= 1.0 || now < state.admissionWindowStart) {
        state.admissionWindowStart = now;
        state.admissions.clear();
        state.admissionDropsTraced.clear();
    }
    // A node not seen in this window is entered here with a count of 0.
    int& count = state.admissions[node];
    if (count < kAdmissionsPerNodePerSecond) {
        ++count;
        return true;
    }
    // insert reports true only for the first drop of the node, so there is one trace line for each
    // node and window.
    if (state.admissionDropsTraced.insert(node).second)
        SESSION_TRACE(1, "Dropped admission requests of node %d: more than %d a second", node,
                      kAdmissionsPerNodePerSecond);
    return false;
}

NetChatInput& NetCommImpl::ChatInput() { return State().chatInput; }

// The same scheme as AllowAdmission with its own window, counts and limit, so data-file checks do
// not use up a node's admission requests.
bool NetCommImpl::AllowFileCheck(int32_t node)
{
    ImplState& state = State();
    const double now = JoinClock();
    if (state.fileCheckWindowStart < 0.0 || now - state.fileCheckWindowStart >= 1.0 || now < state.fileCheckWindowStart) {
        state.fileCheckWindowStart = now;
        state.fileChecks.clear();
        state.fileCheckDropsTraced.clear();
    }
    int& count = state.fileChecks[node];
    if (count < kFileChecksPerNodePerSecond) {
        ++count;
        return true;
    }
    if (state.fileCheckDropsTraced.insert(node).second)
        SESSION_TRACE(1, "Dropped data-file checks of node %d: more than %d a second", node, kFileChecksPerNodePerSecond);
    return false;
}

float& NetCommImpl::SecondsSinceLastPacket() { return State().sinceLastPacket; }

VirIvevuv::Connection* NetCommImpl::GetConnection() { return State().connection; }
void NetCommImpl::SetConnection(VirIvevuv::Connection* connection) { State().connection = connection; }
NetCommResponse& NetCommImpl::Response() { return State().response; }

// Joining and joined clients are not hosts, so functions that choose a table by this use the
// client slots for them.
bool NetCommImpl::IsHost()
{
    const int32_t mode = NetComm::GetRawMode();
    return mode == kNetDedicatedHost || mode == kNetPlayerHost;
}

// A timed mutex, so that a caller can give up after a while instead of blocking; RefreshPlayerList
// does so. It is not recursive: a thread that holds it must not lock it again.
std::timed_mutex& NetCommImpl::TableMutex()
{
    static std::timed_mutex* mutex = new std::timed_mutex();
    return *mutex;
}

int32_t NetCommImpl::HostedMaxPlayers()
{
    const int32_t override = NetComm::GetCommandLine().maxPlayers;
    // A command line value of 1 or more wins; 0 or less means that the profile's limit applies.
    return override >= 1 ? override : static_cast<int32_t>(gPlayerFile[pf::MaxMPPlayers].Get());
}

// Copies game values into atomics, so that the network thread can read them without touching
// gGame.
void NetCommImpl::PublishThreadValues()
{
    ImplState& state = State();
    state.maxPlayers = HostedMaxPlayers();
    state.sessionType = gGame.GetSessionType();
    state.sessionCounter = gGame.GetSessionCounter();
    // The game's flag is cleared as it is passed on, so one restart is published once. The
    // published flag is never lowered here and waits until TakeRestartFlag collects it.
    if (gGame.GetSessionRestarted()) {
        state.restart = 1;
        gGame.SetSessionRestarted(false);
    }
}

// Reads and clears in one atomic step; with a separate read and write, a restart published in
// between would be lost.
int32_t NetCommImpl::TakeRestartFlag() { return State().restart.exchange(0); }
int32_t NetCommImpl::GetPublishedMaxPlayers() { return State().maxPlayers; }
int32_t NetCommImpl::GetPublishedSessionType() { return State().sessionType; }
int32_t NetCommImpl::GetPublishedSessionCounter() { return State().sessionCounter; }

// Asks the transport to report its nodes, after emptying the table if clear is set, and then frees
// the host slots of nodes that are gone. If the table lock cannot be had within kTableLockMs,
// nothing is refreshed at all.
void NetCommImpl::RefreshPlayerList(bool clear)
{
    VirIvevuv::Connection* connection = GetConnection();
    if (!connection)
        return;
    if (clear) {
        std::unique_lock<std::timed_mutex> lock(TableMutex(), std::chrono::milliseconds(kTableLockMs));
        if (!lock.owns_lock())
            return;
        // The slots' interpolators stay: the same cars go on being driven.
        NetPlayerTable& table = Table();
        for (NetPlayerInfo& record : table.records)
            record.Reset();
        table.nodeToRecord.clear();
        std::fill(std::begin(table.clientSlots), std::end(table.clientSlots), NetPlayerTable::kFreeSlot);
        // Back to 0, so that AddReportedNode fills the table from the first index again.
        table.playerCount = 0;
        table.hostNode = -1;
        for (NetNodeEntry& entry : table.nodes)
            entry.node = -1;
    }
    // The lock taken above ended with its block, so it is not held while the transport enumerates.
    connection->EnumerateNodes();
    if (NetComm::GetRawMode() == kNetClient)
        return;
    // A host frees the slots of nodes that left.
    NetPlayerTable& table = Table();
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot) {
        const int32_t node = table.hostSlots[slot];
        if (node < 0)
            continue;
        // Searches the whole node list. Cleared entries hold -1 and cannot match, since negative
        // nodes were skipped above.
        const bool present = std::any_of(std::begin(table.nodes), std::end(table.nodes),
                                         [node](const NetNodeEntry& entry) { return entry.node == node; });
        if (present)
            continue;
        SESSION_TRACE(1, "** Marking slot %d as unused, couldn't find nodeid %d in player list (et %8.3f)", slot, node,
                      SessionClock::Seconds());
        table.hostSlots[slot] = NetPlayerTable::kFreeSlot;
    }
}

// Returns null for a node without a readable record. The pointer leads into the table, where a
// later report or reset overwrites the record in place, so it should not be kept.
const NetPlayerInfo* NetCommImpl::FindPlayerRecord(int32_t node)
{
    const NetPlayerTable& table = Table();
    const auto found = table.nodeToRecord.find(node);
    return found == table.nodeToRecord.end() ? nullptr : &table.records[found->second];
}

// Returns -1 until a record of the local node has been stored.
int32_t NetCommImpl::GetOwnRecordIndex()
{
    const NetPlayerTable& table = Table();
    const auto found = table.nodeToRecord.find(NetComm::GetLocalNodeId());
    return found == table.nodeToRecord.end() ? -1 : found->second;
}

// Hosts search the slots they hand out, the other modes those taken from the reported records. The
// test for a negative node keeps an id that means no node from matching an entry.
int32_t NetCommImpl::SlotOfNode(int32_t node)
{
    const NetPlayerTable& table = Table();
    const int32_t* slots = IsHost() ? table.hostSlots : table.clientSlots;
    const int32_t* found = std::find(slots, slots + NetPlayerTable::kSlots, node);
    return node >= 0 && found != slots + NetPlayerTable::kSlots ? static_cast<int32_t>(found - slots) : kNoSlotOfHost;
}

// Gives the lowest free host slot, or -1 when all are taken. It does not reserve the slot: until
// the caller writes a node there, the next call returns the same one.
int32_t NetCommImpl::FindFreeSlot()
{
    const NetPlayerTable& table = Table();
    const int32_t* found = std::find(std::begin(table.hostSlots), std::end(table.hostSlots), NetPlayerTable::kFreeSlot);
    return found == std::end(table.hostSlots) ? -1 : static_cast<int32_t>(found - std::begin(table.hostSlots));
}

// Looks only at the client slots, on a host too, unlike SlotOfNode.
bool NetCommImpl::IsNodeInClientTable(int32_t node)
{
    const NetPlayerTable& table = Table();
    return node >= 0 && std::find(std::begin(table.clientSlots), std::end(table.clientSlots), node) !=
                            std::end(table.clientSlots);
}

bool NetCommImpl::IsInSession(const NetPlayerInfo& record)
{
    return record.HasFlag(NetPlayerInfo::kFlagReady) && !record.HasFlag(NetPlayerInfo::kFlagLoading);
}

int32_t NetCommImpl::FindNodeOfAccount(uint32_t account) { return NetComm::FindNodeOfAccount(account); }

// Adds without looking for the node; KickNode has made that check before it calls this.
void NetCommImpl::AddKick(int32_t node, float seconds) { State().kicks.push_back(NetKickRecord{seconds, node}); }
std::vector<NetKickRecord>& NetCommImpl::EditKicks() { return State().kicks; }
const std::vector<NetKickRecord>& NetCommImpl::Kicks() { return State().kicks; }
std::vector<NetAuthPiece>& NetCommImpl::AuthPieces() { return State().authPieces; }
std::vector<std::string>& NetCommImpl::EditWaitingMessages() { return State().waitingMessages; }
int32_t NetCommImpl::GetAutoLaunchState() { return State().autoLaunchState; }
void NetCommImpl::SetAutoLaunchState(int32_t state) { State().autoLaunchState = state; }

// ---- Competition authentication ----
namespace {
constexpr float kCompetitionAnswerSeconds = 10.0f;
constexpr float kCompetitionRetrySeconds = 2.0f;
constexpr int32_t kKickNoCompetitionAnswer = 27;
// Below this status a node still waits for the results server.
constexpr int32_t kStatusAnsweredByResults = 2;
} // namespace

std::map<int32_t, float>& NetCommImpl::CompetitionTimers() { return State().competitionTimers; }

// Sends the query for the account and starts the node's ten seconds. Asking again about the same
// node sets its time back to the full ten.
void NetCommImpl::AskCompetitionAbout(int32_t node, uint32_t account)
{
    if (NetComm::EditCompetition().mode == 0)
        return;
    // Without a client (none yet, or one being rebuilt) the question cannot go out; the
    // node is then left to its timer, as one whose answer never came.
    SendCompetitionUserQuery(account);
    State().competitionTimers[node] = kCompetitionAnswerSeconds;
}

// Keeps the link to the results server up and counts down the waiting nodes. It has to be called
// with the seconds since the last call, as both clocks advance by dt.
void NetCommImpl::UpdateCompetitionConnection(float dt)
{
    if (NetComm::EditCompetition().mode == 0)
        return;
    ImplState& state = State();
    if (!IsCompetitionConnectionAlive()) {
        CloseCompetitionConnection();
        // The retry clock also runs while the link is up, so a link lost after a minute is
        // reopened in the same call. If that fails, the next try waits until more than 2 s have
        // passed.
        if (state.competitionRetryClock > kCompetitionRetrySeconds) {
            OpenCompetitionConnection();
            state.competitionRetryClock = 0.0f;
        }
    } else {
        UpdateCompetitionLink(dt);
    }
    // The timers run whether or not the results server is reachable: a player approved
    // while it is away is sent off once its ten seconds are over.
    for (auto it = state.competitionTimers.begin(); it != state.competitionTimers.end();) {
        const int32_t node = it->first;
        // An answered node keeps its entry, but its time no longer runs down.
        if (NetComm::GetNodeAuthenticationStatus(node) >= kStatusAnsweredByResults) {
            ++it;
            continue;
        }
        // With a dt of 0.5 the twentieth call brings 10 s to 0, and the node is sent off in that
        // call.
        it->second -= dt;
        if (it->second > 0.0f) {
            ++it;
            continue;
        }
        TRACE(1, "Competition authentication timeout for %d", node);
        // Erased before the kick, so that the next update does not send the node off again. The
        // node id was copied above because the entry is gone from here on.
        it = state.competitionTimers.erase(it);
        NetComm::KickNode(node, kKickNoCompetitionAnswer);
    }
    state.competitionRetryClock += dt;
}

// True in every game state except kStateRunning.
bool SessionTracesAllowed() { return gGame.GetState() != kStateRunning; }

} // namespace tarn
