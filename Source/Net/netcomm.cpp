#include "Net/netcomm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/VehicleInterpolator.h"

#include "Framework/Trace.h"
#include "Net/NetCommImpl.h"
#include "Net/NetOutQueue.h"

namespace tarn {

namespace {
constexpr int kSlotInterpolators = 105;
// The ground clearance handed to the sample; unused while the clamp is off.
constexpr float kSampleClearance = 0.0f;

struct NetState {
    int32_t mode = kNetOff;
    bool serverNode = false;
    int32_t localNode = 0;
    int32_t hostNode = 0;
    int32_t slotNodes[105] = {};
    bool slotNodesSet = false;
    bool dedicatedSession = false;
    bool connectionLost = false;
    bool arcade = false;
    uint8_t forcedPitStop = 0;
    uint8_t superPole = 0;
    double clockCorrection = 0.0;
    int32_t watchedVehicle = -1;
    bool trackOpen = true;
    std::string guaranteeTestText;
};
NetState gNet;

// What the session layer keeps of its players and its sending.
struct SessionRecords {
    std::string gameName;
    NetComm::SlotPlayerInfo players[NetCommandLine::kMaxPlayers];
    bool playerKnown[NetCommandLine::kMaxPlayers] = {};
    bool platformIdentities = false;
    float sendInterval = NetComm::kDefaultSendInterval;
    int32_t playerCount = 0;
    std::vector<std::pair<int32_t, uint32_t>> nodeAccounts;
    std::vector<NetComm::SentRecord> sent;
};
SessionRecords gSessionRecords;
NetCommandLine gSwitches;

// The text after a switch and its blank, when that starts with a double quote: up to
// the next one, cut to maxLength. False when the switch or either quote is missing.
bool ReadQuoted(const char* commandLine, const char* key, size_t maxLength, std::string& value)
{
    const char* at = FindTextNoCase(commandLine, key);
    if (!at || at[std::strlen(key)] != '"')
        return false;
    const char* begin = at + std::strlen(key) + 1;
    const char* end = std::strchr(begin, '"');
    if (!end)
        return false;
    value.assign(begin, std::min(static_cast<size_t>(end - begin), maxLength));
    return true;
}

// One blank-free word after the switch, cut to maxLength.
bool ReadWord(const char* commandLine, const char* key, size_t maxLength, std::string& value)
{
    const char* at = FindTextNoCase(commandLine, key);
    if (!at)
        return false;
    const char* begin = at + std::strlen(key);
    const size_t length = std::strcspn(begin, " \t\r\n");
    if (length == 0)
        return false;
    value.assign(begin, std::min(length, maxLength));
    return true;
}

bool ReadNumber(const char* commandLine, const char* key, int32_t& value)
{
    const char* at = FindTextNoCase(commandLine, key);
    if (!at)
        return false;
    char* end = nullptr;
    const long number = std::strtol(at + std::strlen(key), &end, 10);
    if (end == at + std::strlen(key))
        return false;
    value = static_cast<int32_t>(std::clamp<long>(number, INT32_MIN, INT32_MAX));
    return true;
}
} // namespace

void NetComm::ParseCommandLine(const char* commandLine)
{
    if (!commandLine)
        return;
    NetCommandLine& s = gSwitches;
    ReadQuoted(commandLine, "+password ", 15, s.password);
    s.noGui = s.noGui || FindTextNoCase(commandLine, "+nogui");
    if (FindTextNoCase(commandLine, "+dedicated")) {
        s.dedicated = true;
        gConfig.windowedMode = true;
        // The dedicated server is not part of this build: the switch is kept, nothing
        // more happens.
        TRACE(1, "Dedicated server mode is not available in this build");
    }
    if (FindTextNoCase(commandLine, "+host")) {
        s.autoHost = true;
        TRACE(2, "NetComm activated autohost mode");
    }
    ReadQuoted(commandLine, "+gamename ", 63, s.gameName);
    if (!ReadQuoted(commandLine, "+name ", 30, s.playerName))
        ReadWord(commandLine, "+name ", 30, s.playerName);
    int32_t players = 0;
    if (ReadNumber(commandLine, "+maxplayers ", players))
        s.maxPlayers = std::clamp(players, NetCommandLine::kMinPlayers, NetCommandLine::kMaxPlayers);
    std::string passenger;
    if (ReadQuoted(commandLine, "+passenger ", 63, passenger) && !passenger.empty()) {
        s.passenger = passenger;
        TRACE(2, "Setting Passenger Slot to Passenger");
    }
    s.autoStart = s.autoStart || FindTextNoCase(commandLine, "+autostart");
    ReadWord(commandLine, "+master ", 255, s.master);
    s.adminActive = s.adminActive || FindTextNoCase(commandLine, "+naactive");
    ReadNumber(commandLine, "+naport ", s.adminPort);
    ReadNumber(commandLine, "+natimeout ", s.adminTimeout);
    s.openPipe = s.openPipe || FindTextNoCase(commandLine, "+openpipe");
}

const NetCommandLine& NetComm::GetCommandLine()
{
    return gSwitches;
}

void NetComm::CreateTransport()
{
    TRACE(2, "Entered NetComm::CreateTransport()");
}

int32_t NetComm::GetMode() { return gNet.mode; }
void NetComm::SetMode(int32_t mode)
{
    gNet.mode = mode;
    gNet.serverNode = mode == kNetDedicatedHost;
    gNet.dedicatedSession = mode == kNetDedicatedHost;
}
bool NetComm::IsNetworked() { return gNet.mode != kNetOff; }
bool NetComm::IsHost() { return gNet.mode == kNetDedicatedHost || gNet.mode == kNetPlayerHost; }
bool NetComm::IsServerNode() { return gNet.serverNode; }

// The transport's local-node data call fills the record once the transport exists; until
// then the record it gets back is the empty one it was handed.
bool NetComm::ResetOwnPlayerInfo() { return IsNetworked(); }

// The session's sending reads it once the session protocol carries car states.
void NetComm::SetWatchedVehicle(int32_t vehicleId) { gNet.watchedVehicle = vehicleId; }
int32_t NetComm::GetWatchedVehicle() { return gNet.watchedVehicle; }

double NetComm::AdjustFrameTime(double seconds)
{
    if (gNet.clockCorrection == 0.0)
        return seconds;
    const double limit = std::fabs(seconds) * 0.01;
    const double applied = std::clamp(gNet.clockCorrection, -limit, limit);
    gNet.clockCorrection -= applied;
    return seconds + applied;
}

void NetComm::AddClockCorrection(double seconds) { gNet.clockCorrection += seconds; }

VehicleInterpolator* NetComm::GetSlotInterpolator(int slot)
{
    // Built on first use: 105 records of two states each stay out of programs that never
    // join a session.
    static VehicleInterpolator* const interpolators = new VehicleInterpolator[kSlotInterpolators];
    if (slot < 0 || slot >= kSlotInterpolators)
        return nullptr;
    return &interpolators[slot];
}

namespace {
struct VelocityChange {
    float v[3] = {};
};
// Built on first use, like the interpolators.
VelocityChange* RemoteVelocityChanges()
{
    static VelocityChange* const changes = new VelocityChange[kSlotInterpolators];
    return changes;
}
} // namespace

void NetComm::ResetInterpolators()
{
    for (int slot = 0; slot < kSlotInterpolators; ++slot) {
        GetSlotInterpolator(slot)->Reset();
        RemoteVelocityChanges()[slot] = VelocityChange{};
    }
}

void NetComm::AddRemoteVelocityChange(int slot, const float change[3])
{
    if (slot < 0 || slot >= kSlotInterpolators)
        return;
    float* kept = RemoteVelocityChanges()[slot].v;
    for (int i = 0; i < 3; ++i)
        kept[i] += change[i];
}

void NetComm::GetRemoteVelocityChange(int slot, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    if (slot < 0 || slot >= kSlotInterpolators)
        return;
    const float* kept = RemoteVelocityChanges()[slot].v;
    for (int i = 0; i < 3; ++i)
        out[i] = kept[i];
}

bool NetComm::ApplyVehicleState(const NetMessage& record)
{
    VehicleInterpolator* interpolator = GetSlotInterpolator(record.GetSlot());
    if (!interpolator)
        return false;
    return interpolator->AddSnapshot(record, SessionClock::Seconds());
}

// The network layer samples with the ground clamp off: the received pose already lies on
// the sender's ground, and the slot applies its own ride height.
bool NetComm::PredictVehicleState(int slot, NetMessage& out, float time)
{
    VehicleInterpolator* interpolator = GetSlotInterpolator(slot);
    if (!interpolator)
        return false;
    // A slot's latency is 0 until the session measures it.
    return interpolator->SampleNetwork(time, slot, out, kSampleClearance, false);
}
bool NetComm::IsDedicatedSession() { return gNet.dedicatedSession; }
bool NetComm::GetArcadeFlag() { return gNet.arcade; }
void NetComm::SetArcadeFlag(bool on) { gNet.arcade = on; }
uint8_t NetComm::GetSessionForcedPitStop() { return gNet.forcedPitStop; }
uint8_t NetComm::GetSessionSuperPole() { return gNet.superPole; }
void NetComm::SetSessionForcedPitStop(uint8_t value) { gNet.forcedPitStop = value; }
void NetComm::SetSessionSuperPole(uint8_t value) { gNet.superPole = value; }

void NetComm::ReceiveStep() {}

bool NetComm::Update()
{
    if (gNet.connectionLost) {
        gNet.connectionLost = false;
        return false;
    }
    return true;
}

void NetComm::ExchangeState() {}
void NetComm::ResetSessionFlags() {}
void NetComm::StartSession() { TRACE(2, "Entered NetComm::StartSession()"); }
void NetComm::SynchronizeWithServer() {}
void NetComm::EndSession() { TRACE(2, "Entered NetComm::EndSession()"); }
void NetComm::Exit() { TRACE(2, "Entered NetComm::Exit()"); }
void NetComm::SendSlotOrder() {}
void NetComm::RequestSlotOrder() {}
const char* NetComm::GetSessionPlayerName() { return ""; }

bool NetComm::SetOwnPlayerInfo(uint8_t* info500)
{
    if (!info500 || !IsNetworked())
        return false;
    std::memset(info500, 0, 500);
    return true;
}

int32_t NetComm::GetLocalNodeId() { return gNet.localNode; }
int32_t NetComm::GetHostNodeId() { return gNet.hostNode; }

int32_t NetComm::GetSlotNodeId(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(std::size(gNet.slotNodes)))
        return kNoNode;
    // Until the session assigns cars, every car is driven from this node.
    return gNet.slotNodesSet ? gNet.slotNodes[slot] : gNet.localNode;
}

void NetComm::SetNodeIds(int32_t localNode, int32_t hostNode)
{
    gNet.localNode = localNode;
    gNet.hostNode = hostNode;
}

void NetComm::SetSlotNodeId(int slot, int32_t node)
{
    if (slot < 0 || slot >= static_cast<int>(std::size(gNet.slotNodes)))
        return;
    if (!gNet.slotNodesSet) {
        for (int32_t& n : gNet.slotNodes)
            n = gNet.localNode;
        gNet.slotNodesSet = true;
    }
    gNet.slotNodes[slot] = node;
}

bool NetComm::IsOneLapQualifying() { return false; }
int32_t NetComm::GetSessionRaceMinutes() { return 0; }
int32_t NetComm::GetSessionRaceLaps() { return 0; }
int32_t NetComm::GetSessionSkipFormation() { return 0; }
uint8_t NetComm::GetSessionStartOption() { return 0; }
// The session protocol sets the flag once it carries it.
bool NetComm::GetStartFlag() { return false; }
int32_t NetComm::GetSessionMinutes(int32_t) { return -1; }

void NetComm::SetTrackOpen(bool open) { gNet.trackOpen = open; }
bool NetComm::IsTrackOpen() { return gNet.trackOpen; }
void NetComm::ReadGuaranteeTest(const uint8_t* payload, int length)
{
    const void* end = length > 0 ? std::memchr(payload, '\0', static_cast<size_t>(length)) : nullptr;
    if (!end)
        return;
    gNet.guaranteeTestText.assign(reinterpret_cast<const char*>(payload),
                                  static_cast<const uint8_t*>(end) - payload);
}
const std::string& NetComm::GetGuaranteeTestText() { return gNet.guaranteeTestText; }

bool NetComm::IsAuthority() { return !IsNetworked() || IsHost(); }
void NetComm::ReportRaceProgress(int) {}
namespace {
int gQualifyingLapReports = 0;
}
void NetComm::ReportQualifyingLap(int) { ++gQualifyingLapReports; }
int NetComm::GetQualifyingLapReports() { return gQualifyingLapReports; }

void NetComm::NotifyConnectionLost() { gNet.connectionLost = true; }
namespace {
// What the HUD reads of the session: the player records' flags, the next track and
// session, and each slot's node timing.
struct HudView {
    int flaggedPlayers = 0;
    bool nextTrack = false;
    float nextSessionCountdown = 0.0f;
    float ping[kSlotInterpolators] = {};
    float silence[kSlotInterpolators] = {};
};
HudView gHudView;
bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotInterpolators; }
} // namespace

void NetComm::UpdateFrame() {}
int NetComm::CountFlaggedPlayers() { return gHudView.flaggedPlayers; }
void NetComm::SetFlaggedPlayerCount(int count) { gHudView.flaggedPlayers = count; }
bool NetComm::IsNextTrackPending() { return gHudView.nextTrack; }
void NetComm::SetNextTrackPending(bool pending) { gHudView.nextTrack = pending; }
bool NetComm::IsNextSessionPending() { return gHudView.nextSessionCountdown > 0.0f; }
void NetComm::SetNextSessionCountdown(float seconds) { gHudView.nextSessionCountdown = seconds; }
float NetComm::GetNodePing(int slot) { return ValidSlot(slot) ? gHudView.ping[slot] : 0.0f; }
void NetComm::SetNodePing(int slot, float seconds)
{
    if (ValidSlot(slot))
        gHudView.ping[slot] = seconds;
}
bool NetComm::IsNodeSilent(int slot, float seconds) { return ValidSlot(slot) && gHudView.silence[slot] > seconds; }
void NetComm::SetNodeSilence(int slot, float seconds)
{
    if (ValidSlot(slot))
        gHudView.silence[slot] = seconds;
}

std::recursive_mutex& NetComm::GetMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void NetComm::Reset()
{
    gQualifyingLapReports = 0;
    gHudView = HudView{};
    gNet = NetState{};
    gSwitches = NetCommandLine{};
    gSessionRecords = SessionRecords{};
    ResetInterpolators();
    DedicatedServer::Instance().Reset();
    NetCommImpl::ResetTables();
    // A new program's queue: no session, and no rate override either.
    NetOutQueue::Instance() = NetOutQueue{};
}

const char* NetComm::GetGameName() { return gSessionRecords.gameName.c_str(); }
void NetComm::SetGameName(const char* name) { gSessionRecords.gameName = name ? name : ""; }

namespace {

// The player record of the node that drives a slot: a host goes by its own assignment, a
// client by what the ready drivers' records said. Null when no node drives it.
const NetPlayerInfo* PlayerRecordOfSlot(int slot)
{
    if (slot < 0 || slot >= NetPlayerTable::kSlots)
        return nullptr;
    const NetPlayerTable& table = NetCommImpl::Table();
    const int32_t node = NetComm::IsHost() ? table.hostSlots[slot] : table.clientSlots[slot];
    if (node < 0)
        return nullptr;
    const auto found = table.nodeToRecord.find(node);
    return found == table.nodeToRecord.end() ? nullptr : &table.records[found->second];
}

} // namespace

bool NetComm::GetSlotPlayerInfo(int slot, SlotPlayerInfo& out)
{
    if (const NetPlayerInfo* record = PlayerRecordOfSlot(slot)) {
        out.userName = record->GetDriverName();
        out.userId = record->GetPlatformUserId();
        return true;
    }
    if (slot < 0 || slot >= NetCommandLine::kMaxPlayers || !gSessionRecords.playerKnown[slot])
        return false;
    out = gSessionRecords.players[slot];
    return true;
}

void NetComm::SetSlotPlayerInfo(int slot, const SlotPlayerInfo& info)
{
    if (slot < 0 || slot >= NetCommandLine::kMaxPlayers)
        return;
    gSessionRecords.players[slot] = info;
    gSessionRecords.playerKnown[slot] = true;
}

bool NetComm::UsesPlatformIdentities() { return gSessionRecords.platformIdentities; }
void NetComm::SetPlatformIdentities(bool on) { gSessionRecords.platformIdentities = on; }

// The session's own rate control comes with the vehicle-state exchange; until then every
// slot sends at the session's one interval.
float NetComm::GetSlotSendInterval(int) { return gSessionRecords.sendInterval; }
void NetComm::SetSendInterval(float seconds)
{
    gSessionRecords.sendInterval = std::clamp(seconds, 0.0f, kMaxSendInterval);
}

NetAdminServer& NetAdminServer::Instance()
{
    static NetAdminServer instance;
    return instance;
}

bool NetAdminServer::OpenListener()
{
    TRACE(2, "Entered NetAdminServer::OpenListener()");
    return false;
}

bool NetAdminServer::AddCommand(const char* name, const char* help, CommandHandler handler, void* context)
{
    if (!name || commandCount_ >= kMaxCommands)
        return false;
    commands_[commandCount_++] = Command{name, help ? help : "", handler, context};
    return true;
}

const char* NetAdminServer::GetCommandName(int index) const
{
    return index >= 0 && index < commandCount_ ? commands_[index].name : nullptr;
}

void NetAdminServer::Broadcast(const char*) {}
void NetAdminServer::Update(double) {}
void NetAdminServer::Reset() { commandCount_ = 0; }

DedicatedServer& DedicatedServer::Instance()
{
    static DedicatedServer instance;
    return instance;
}

bool DedicatedServer::LoadSettings()
{
    TRACE(2, "Entered DedicatedServer::LoadSettings()");
    return false;
}

} // namespace tarn

namespace tarn {

int32_t NetComm::GetPlayerCount() { return gSessionRecords.playerCount; }
void NetComm::SetPlayerCount(int32_t count) { gSessionRecords.playerCount = count; }

uint32_t NetComm::GetAccountOfNode(int32_t node)
{
    for (const auto& [known, account] : gSessionRecords.nodeAccounts)
        if (known == node)
            return account;
    return 0;
}

int32_t NetComm::FindNodeOfAccount(uint32_t account)
{
    if (account == 0)
        return kNoNode;
    for (const auto& [node, known] : gSessionRecords.nodeAccounts)
        if (known == account)
            return node;
    return kNoNode;
}

void NetComm::SetAccountOfNode(int32_t node, uint32_t account)
{
    for (auto& entry : gSessionRecords.nodeAccounts) {
        if (entry.first == node) {
            entry.second = account;
            return;
        }
    }
    gSessionRecords.nodeAccounts.emplace_back(node, account);
}

bool NetComm::SendMessage(const NetMessage& record, int32_t kind, int32_t destination, int32_t tag)
{
    const int length = record.GetPayloadLength();
    if (length > NetMessage::kMaxPayload)
        return false;
    SentRecord sent;
    sent.bytes.assign(record.Bytes(), record.Bytes() + NetMessage::kHeaderSize + static_cast<size_t>(length));
    sent.kind = kind;
    sent.destination = destination;
    sent.tag = tag;
    gSessionRecords.sent.push_back(std::move(sent));
    return true;
}

const std::vector<NetComm::SentRecord>& NetComm::GetSentRecords() { return gSessionRecords.sent; }

} // namespace tarn
