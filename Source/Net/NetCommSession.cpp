// The session's flow on every machine: entering a session and publishing that it is
// ready, the client's clock and session type kept in step with the host's, the track
// opened and changed, the finishing order the host hands out, each node's latency with
// the smoothing and collisions of its car, and the race facts the host keeps equal on all
// machines (ballast, best times, the drivers still to join the grid, the standings).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/LatencyTracker.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "NetCommon/Leaderboard.h"

namespace tarn {

namespace {

constexpr int kSlots = NetPlayerTable::kSlots;
// These numbers travel as the message type, so the machines of a session must agree on them.
// MayTakeFromSender lists several of them again as plain numbers, so a type that is renumbered
// here has to be changed there too.
constexpr int kSessionInfoRequest = 0;
constexpr int kSessionInfo = 2;
constexpr int kServerOkRequest = 3;
constexpr int kNextTrack = 5;
constexpr int kTrackClosed = 42;
constexpr int kTrackOpened = 43;
constexpr int kLatencyReport = 47;
constexpr int kWeightPenalties = 50;
constexpr int kBestTimesRequest = 51;
constexpr int kBestTimes = 52;
constexpr int kServerOkRequestAgain = 54;
constexpr int kDriverInCar = 55;
constexpr int kDriverOutOfCar = 56;
constexpr int kDriversNotInCar = 57;
constexpr int kSectorTimesRequest = 64;
constexpr int kSectorTimes = 65;
constexpr int kNoticeSeconds = 5;
constexpr int kNoticeType = 3;
constexpr float kServerOkResendSeconds = 2.0f;
constexpr float kTrackOpeningSeconds = 5.0f;
constexpr float kSettingsPollSeconds = 12.5f;
constexpr float kLatencyReportSeconds = 5.0f;
// A latency travels as a 16-bit count of this unit, so 0.08 becomes 320. SendLatencyReports clamps
// to 5 either way before it divides, which gives at most 20000 and fits the 16 bits.
constexpr float kLatencyUnit = 0.00025f;
// The size of the reply that GetClockSyncReply builds: the session type at byte 0, the counter at
// byte 4 and the restart flag at byte 8.
constexpr int kClockReplyBytes = 12;
constexpr int kTimesLength = 836;
// The times payload holds two float arrays, one from byte 4 and one from byte 420. Each has 416
// bytes, room for 104 floats, and the second ends exactly at kTimesLength.
constexpr int kTimesSecondArray = 420;
constexpr int kStandingsNameBytes = 64;
// Counted from the moment the table was cleared, not from the last row that came in.
constexpr float kStandingsBatchSeconds = 20.0f;

NetSessionFlow& FlowState()
{
    // Built on first use and not destroyed at exit, so code that runs late in shutdown can still
    // reach it.
    static NetSessionFlow* flow = new NetSessionFlow();
    return *flow;
}

Leaderboard& Standings()
{
    static Leaderboard* board = new Leaderboard();
    return *board;
}

void NetCommSessionNotice(const char* text) { MessageCenter::Post(text, kNoticeType, Game::kMessageColour, kNoticeSeconds); }

// A notice of the session (family 4, guaranteed) with its payload.
bool MakeNotice(NetMessage& record, int type, int length, int slot)
{
    return record.Init(kFamilyRaceControl, type, length, slot, SessionClock::Seconds(), kClassGuaranteed);
}

// Returns false without sending when the record cannot be set up for this length. The callers pass
// -1 as the destination when they address no single node.
bool SendNotice(int type, int slot, int32_t destination, const void* payload = nullptr, int length = 0)
{
    NetMessage record;
    if (!MakeNotice(record, type, length, slot))
        return false;
    if (payload && length > 0)
        std::memcpy(record.Payload(), payload, static_cast<size_t>(length));
    return NetComm::SendMessage(record, 2, destination, -1);
}

// True only when there is a connection, the read succeeds and the data has exactly the size of a
// record. On false the contents of own must not be used or published, which is why the callers
// leave off at once.
bool NetCommSessionReadOwn(NetPlayerInfo& own)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    int length = 0;
    return connection &&
           connection->GetLocalNodeData(own.Bytes(), NetPlayerInfo::kSize, &length) == VirIvevuv::kResultOk &&
           length == NetPlayerInfo::kSize;
}

// The result may be null, when the sender has no record in the player table.
const NetPlayerInfo* SenderRecord(const NetMessage& record) { return NetCommImpl::FindPlayerRecord(record.GetSender()); }

// The slot table that names each slot's node on this machine.
const int32_t* SlotNodes()
{
    const NetPlayerTable& table = NetCommImpl::Table();
    return NetComm::GetMode() == kNetDedicatedHost || NetComm::GetMode() == kNetPlayerHost ? table.hostSlots
                                                                                         : table.clientSlots;
}

// A computer's car counts as having its driver, since nobody has to climb in. With 10 active cars,
// 4 of them driven by the computer and 3 more with the driver seated, the result is 10 - 7 = 3.
int CountDriversNotInCar()
{
    int inCar = 0;
    int active = 0;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (!slot.IsActive())
            continue;
        ++active;
        if (slot.IsDriverInCar() || slot.GetVehicle().GetController() == kControllerComputer)
            ++inCar;
    }
    return active - inCar;
}

void BroadcastDriversNotInCar()
{
    const int32_t count = CountDriversNotInCar();
    SendNotice(kDriversNotInCar, NetMessage::kNoSlot, -1, &count, sizeof count);
}

// The settings carry at most 31 characters of a track's name, in any letter case.
bool SameTrack(const std::string& fromSettings, const std::string& current)
{
    // The loaded name is cut to the length the settings can hold before the two are compared;
    // otherwise a longer name would never match its own shortened form and the client would keep
    // changing track.
    const std::string cut = current.substr(0, NetSessionSettings::kTrackSize - 1);
    return fromSettings.size() == cut.size() && strcasecmp(fromSettings.c_str(), cut.c_str()) == 0;
}

// The current track as the session's settings name it: the scene's file name.
std::string CurrentTrackName()
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    if (!track)
        return std::string();
    std::string path = track->scenePath;
    // The directory goes first and the extension after it, so a dot in a directory name cannot cut
    // the path short: "Tracks\v1.2\Oval.scn" gives "Oval". Without a current track the name is
    // empty.
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos)
        path.erase(0, cut + 1);
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos)
        path.erase(dot);
    return path;
}

} // namespace

NetSessionFlow& NetCommImpl::Flow() { return FlowState(); }

// ---- Sending the session's notices ----

void NetCommImpl::SendSyncRequest() { SendNotice(kSessionInfoRequest, 0, -1); }

// Byte 0 is the session type. For the two races and the event results, byte 1 is the number of
// places and the node ids follow in order, four bytes each, so three places make 2 + 4 * 3 = 14
// bytes. Other sessions send the type byte alone. ReadSessionInfo relies on this layout.
void NetCommImpl::SendSessionInfo(int32_t node)
{
    NetSessionFlow& flow = Flow();
    const int32_t type = gGame.GetSessionType();
    uint8_t payload[2 + 4 * NetSessionFlow::kPlaces] = {};
    int length = 1;
    payload[0] = static_cast<uint8_t>(type);
    if (type == kSessionRace1 || type == kSessionRace2 || type == kSessionEventResults) {
        const int count = std::clamp(flow.placeCount, 0, NetSessionFlow::kPlaces);
        payload[1] = static_cast<uint8_t>(count);
        std::memcpy(payload + 2, flow.placeNodes, static_cast<size_t>(count) * 4);
        length = 2 + 4 * count;
    }
    NetMessage record;
    if (!MakeNotice(record, kSessionInfo, length, 0))
        return;
    std::memcpy(record.Payload(), payload, static_cast<size_t>(length));
    NetComm::SendMessage(record, 1, node, -1);
}

void NetCommImpl::SendServerOkRequest()
{
    const bool sent = SendNotice(kServerOkRequest, 0, -1);
    SESSION_TRACE(1, "Sending server OK request (ret=%s)", sent ? "OK" : "ERR");
}

// Raises the loading flag in this machine's published record; SetSelfAsReady clears it again when
// the machine enters the session. A dedicated host leaves its record as it is.
void NetCommImpl::MarkBetweenSessions()
{
    if (NetComm::GetMode() == kNetDedicatedHost)
        return;
    NetPlayerInfo own;
    if (!NetCommSessionReadOwn(own))
        return;
    own.SetFlags(own.GetFlags() | NetPlayerInfo::kFlagLoading);
    NetComm::SetOwnPlayerInfo(own.Bytes());
}

// The flag alone is not enough: a client may still have the previous track loaded while the
// settings already name the next one. Settings that cannot be read count as not open.
bool NetCommImpl::IsSessionTrackOpen()
{
    NetSessionSettings settings;
    return Flow().trackOpen && NetComm::ReadSessionSettings(settings) &&
           SameTrack(settings.GetTrack(), CurrentTrackName());
}

// A race starts with the drivers who are ready; the others are sent away.
void NetCommImpl::KickUnready()
{
    const int32_t own = NetComm::GetLocalNodeId();
    // The nodes are gathered first and sent away in a second loop, so that a change to the player
    // table during a kick cannot upset the walk over its map.
    std::vector<int32_t> unready;
    for (const auto& [node, index] : Table().nodeToRecord)
        if (node != own && !Table().records[index].HasFlag(NetPlayerInfo::kFlagReady))
            unready.push_back(node);
    for (int32_t node : unready)
        NetComm::KickNode(node, 0);
}

// Two requests, because the lap times and the sector times come back in separate answers;
// AnswerTimesRequest tells them apart by the request's type. Without an own car the requests go
// out under slot 0.
void NetCommImpl::RequestTimes()
{
    const int slot = gDynMan.GetPlayerSlot() ? gDynMan.GetPlayerSlot()->GetId() : 0;
    SendNotice(kBestTimesRequest, slot, -1);
    SendNotice(kSectorTimesRequest, slot, -1);
}

// Byte 0 names the highest active slot and one byte of weight per slot follows up to it. With only
// slots 0 and 3 active, the payload is 3 + 2 = 5 bytes and slots 1 and 2 read zero.
void NetCommImpl::SendPenalties()
{
    uint8_t payload[2 + kSlots] = {};
    int highest = 0;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (!slot.IsActive())
            continue;
        // The clamp comes before the cast because a float outside the range of a byte has no
        // defined conversion. The fraction is dropped, so 12.7 is sent as 12.
        const float kg = std::clamp(slot.GetVehicle().GetHandicapWeight(), 0.0f, 255.0f);
        payload[1 + i] = static_cast<uint8_t>(kg);
        highest = i;
    }
    payload[0] = static_cast<uint8_t>(highest);
    SESSION_TRACE(1, "Sending penalties for %d slots....", highest);
    NetMessage record;
    if (!MakeNotice(record, kWeightPenalties, highest + 2, 0))
        return;
    std::memcpy(record.Payload(), payload, static_cast<size_t>(highest + 2));
    NetComm::SendMessage(record, 2, -1, -1);
}

// ---- Whom a notice may come from ----

bool NetCommImpl::MayTakeFromSender(const NetMessage& record)
{
    // Messages of other families, and those this machine sent itself, are not judged here.
    if (record.GetFamily() != kFamilyRaceControl || record.GetSender() == NetComm::GetLocalNodeId())
        return true;
    const int type = record.GetType();
    const auto among = [type](std::initializer_list<int> types) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    // A host refuses the types in this list from whichever other node they come, since in a
    // session it is the host that gives them out.
    if (IsHost()) {
        if (!among({2, 4, 47, 50, 52, 53, 57, 61, 65}))
            return true;
        SESSION_TRACE(1, "Dropped notice %d from client node %d", type, record.GetSender());
        return false;
    }
    if (!among({2, 4, 5, 47, 50, 52, 53, 57, 61, 65}))
        return true;
    // On a client the listed types count only when the sender's record carries the server-node
    // flag, which SetSelfAsReady raises on the host. A sender without a record is refused as well,
    // so the host's record has to be in the table before its notices are taken.
    const NetPlayerInfo* sender = SenderRecord(record);
    if (sender && sender->HasFlag(NetPlayerInfo::kFlagServerNode))
        return true;
    SESSION_TRACE(1, "Dropped notice %d from node %d, which does not serve the session", type, record.GetSender());
    return false;
}

// ---- Handling the session's notices ----

void NetCommImpl::AnswerSessionInfoRequest(const NetMessage& record) { SendSessionInfo(record.GetSender()); }

void NetCommImpl::ReadSessionInfo(const NetMessage& record)
{
    if (NetComm::GetMode() != kNetClient)
        return;
    NetSessionFlow& flow = Flow();
    const int length = record.GetPayloadLength();
    const uint8_t* payload = record.Payload();
    flow.placesSessionType = payload[0];
    int count = length >= 2 ? payload[1] : 0;
    // The number of ids taken is limited by what the payload really carries: a notice of 10 bytes
    // that claims five places yields (10 - 2) / 4 = 2. The one-byte form, sent for sessions
    // without places, yields zero, and then nothing is copied below.
    count = std::min({count, (length - 2) / 4, NetSessionFlow::kPlaces - 1});
    count = std::max(count, 0);
    flow.placeCount = count;
    std::memcpy(flow.placeNodes, payload + 2, static_cast<size_t>(count) * 4);
    MarkBetweenSessions();
    // Brings the next clock request forward, as ChangeSessionToServers asks once this countdown
    // has run out. The reply also carries the new session's type and counter.
    ClockResyncCountdown() = 1.5f;
    // The next session starts the own car afresh.
    if (Slot* player = gDynMan.GetPlayerSlot())
        player->SetStartState(0);
    // While a sync is pending, this notice merely ends the wait, and the player is not told of a
    // next session.
    if (flow.syncPending) {
        flow.syncPending = false;
    } else {
        NetCommSessionNotice(Dictionary::Translate("Next Session"));
    }
    NetComm::SetNextSessionCountdown(5.0f);
}

// Step counts the pause down and then sends the request once more, under its second type.
void NetCommImpl::ReadServerNotReady(const NetMessage&)
{
    NetComm::SetStatusText(Dictionary::Translate("Waiting for server..."));
    // The request is asked again after a pause that the frame counts down, so that the
    // window and the transport are served meanwhile.
    Flow().serverOkResendCountdown = kServerOkResendSeconds;
}

// The payload holds the slot the host gives this machine, then one best lap per slot as floats. A
// slot of -1, or one out of range that is turned into -1 here, still makes the machine ready, but
// SetSelfAsReady then leaves its slot alone.
void NetCommImpl::ReadServerVerify(const NetMessage& record)
{
    if (gGame.GetState() != kStateRunning)
        SESSION_TRACE(1, "Received server verify, setting self as ready...");
    const uint8_t* payload = record.Payload();
    int32_t slot = -1;
    std::memcpy(&slot, payload, sizeof slot);
    if (slot != -1 && (slot < 0 || slot > NetPlayerInfo::kMaxSlot)) {
        SESSION_TRACE(1, "Server verify named slot %d, which no car has", slot);
        slot = -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        float lap = 0.0f;
        std::memcpy(&lap, payload + 4 + 4 * i, sizeof lap);
        // A lap is stored only when it is a finite number and lies within the payload. A payload
        // of 12 bytes therefore updates slots 0 and 1, and the other slots keep what they had.
        if (std::isfinite(lap) && 4 + 4 * i + 4 <= record.GetPayloadLength())
            gDynMan.GetSlot(i).GetRaceStatus().bestLap = lap;
    }
    NetComm::SetSelfAsReady(slot);
    RequestTimes();
}

void NetCommImpl::ReadNextTrack(const NetMessage&)
{
    // The countdown starts with the first notice only. A repeated one would otherwise push back
    // the poll in which PollSessionSettings takes over the new track.
    if (!NetComm::IsTrackChangePending()) {
        NetComm::SetNextTrackPending(true);
        Flow().settingsPollCountdown = kSettingsPollSeconds;
    }
    MessageCenter::Post(Dictionary::Translate("Next Track"), kNoticeType, Game::kMessageColour, kNoticeSeconds);
}

void NetCommImpl::ReadLatencyReport(const NetMessage& record)
{
    int16_t reported = 0;
    std::memcpy(&reported, record.Payload(), sizeof reported);
    // This is the latency the host measured for this machine's messages; below it is set against
    // the latency this machine measures for the host's. Both depend on the clocks, so a large gap
    // between them points to clocks that have drifted apart.
    const float hostView = reported * kLatencyUnit;
    NetSessionFlow& flow = Flow();
    const NetPlayerTable& table = Table();
    for (const auto& [node, index] : table.nodeToRecord) {
        if (!table.records[index].HasFlag(NetPlayerInfo::kFlagServerNode))
            continue;
        float own = 0.0f;
        if (!LatencyTracker::Instance().GetLatency(node, own, true))
            continue;
        // With a tolerance of 0.05, a host view of 0.08 and an own view of 0.02, the gap of 0.06
        // is too large: a new clock request is due in one second and the tolerance grows to 0.075.
        // A negative latency means that a message seems to arrive before it was sent, so it asks
        // for the clock as well. The growing tolerance keeps an uneven connection from asking
        // again at each report.
        if (std::fabs(hostView - own) > flow.clockTolerance || hostView < 0.0f || own < 0.0f) {
            ClockResyncCountdown() = 1.0f;
            flow.clockTolerance += 0.025f;
        } else {
            // Agreement tightens the tolerance slowly, by a twentieth within fixed limits: 0.075
            // shrinks by 0.00375 to 0.07125. It stops at 0.01.
            const float shrink = std::clamp(flow.clockTolerance / 20.0f, 0.0005f, 0.01f);
            flow.clockTolerance = std::max(0.01f, flow.clockTolerance - shrink);
        }
    }
}

void NetCommImpl::ReadWeightPenalties(const NetMessage& record)
{
    const uint8_t* payload = record.Payload();
    // A peer's count may name more slots than there are, or than its payload carries.
    const int highest = std::min({static_cast<int>(payload[0]), NetPlayerInfo::kMaxSlot, record.GetPayloadLength() - 2});
    SESSION_TRACE(1, "Received server penalty sync...maximium slot:%d", static_cast<int>(payload[0]));
    // The weights of all slots are cleared first, because the notice ends at the sender's highest
    // active slot, and a car above it would otherwise keep an old weight.
    for (int i = 0; i < kSlots; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetHandicapWeight(0.0f);
    for (int i = 0; i <= highest; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetHandicapWeight(static_cast<float>(payload[1 + i]));
}

// One layout serves both answers. For laps the two arrays hold the best lap and the first of the
// best-lap times; for sectors they hold the second and third. ReadTimes must unpack them in the
// same order.
void NetCommImpl::AnswerTimesRequest(const NetMessage& request)
{
    const bool laps = request.GetType() == kBestTimesRequest;
    NetMessage answer;
    answer.Copy(request);
    answer.Init(kFamilyRaceControl, laps ? kBestTimes : kSectorTimes, kTimesLength, NetMessage::kNoSlot,
                SessionClock::Seconds(), kClassGuaranteed);
    // Every entry reads "none" unless a car gives it a time.
    uint8_t* payload = answer.Payload();
    const float none = -1.0f;
    for (int i = 0; i < kSlots; ++i) {
        std::memcpy(payload + 4 + 4 * i, &none, 4);
        std::memcpy(payload + kTimesSecondArray + 4 * i, &none, 4);
    }
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        // An inactive slot keeps the -1 written above, and the receiver stores that too, which
        // replaces a time left from an earlier car.
        if (!slot.IsActive())
            continue;
        const RaceStatus& status = slot.GetRaceStatus();
        float first = status.bestLap;
        float second = status.bestLapTimes[0];
        // A best-lap time that is not above zero does not exist yet, so the latest split or lap is
        // sent in its place. With bestLapTimes[1] at 0 and lastSplit2 at 61.5, the answer carries
        // 61.5.
        if (!laps) {
            first = status.bestLapTimes[1] > 0.0f ? status.bestLapTimes[1] : status.lastSplit2;
            second = status.bestLapTimes[2] > 0.0f ? status.bestLapTimes[2] : status.lastLapTime;
        }
        std::memcpy(payload + 4 + 4 * i, &first, 4);
        std::memcpy(payload + kTimesSecondArray + 4 * i, &second, 4);
    }
    NetComm::SendMessage(answer, 2, request.GetSender(), -1);
}

// Writes the times of all slots, those of this machine's own car included, so the answer replaces
// what was known here before.
void NetCommImpl::ReadTimes(const NetMessage& record)
{
    SESSION_TRACE(1, "Received Best Times...");
    const bool laps = record.GetType() == kBestTimes;
    const uint8_t* payload = record.Payload();
    for (int i = 0; i < kSlots; ++i) {
        float first = 0.0f;
        float second = 0.0f;
        std::memcpy(&first, payload + 4 + 4 * i, 4);
        std::memcpy(&second, payload + kTimesSecondArray + 4 * i, 4);
        RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        if (laps) {
            status.bestLap = first;
            status.bestLapTimes[0] = second;
        } else {
            status.bestLapTimes[1] = first;
            status.bestLapTimes[2] = second;
        }
    }
}

void NetCommImpl::ReadDriverInCar(const NetMessage& record, bool inCar)
{
    if (!IsHost())
        return;
    // A node that holds no slot says nothing of any car.
    if (record.GetSlot() >= kSlots)
        return;
    // The flag is set before the count is taken, so that the number sent out already includes this
    // driver's change.
    gDynMan.GetSlot(record.GetSlot()).SetDriverInCar(inCar);
    BroadcastDriversNotInCar();
}

void NetCommImpl::ReadDriversNotInCar(const NetMessage& record)
{
    int32_t count = 0;
    std::memcpy(&count, record.Payload(), sizeof count);
    Flow().driversNotInCar = count;
}

// Each notice brings one row, and no notice marks the start of a table. A new table is recognised
// by time: when the last clearing was at 100, a row at 119 joins the table and a row at 121 clears
// it first. The largest float stands for a table that has not been cleared yet.
void NetCommImpl::ReadStandingsRow(const NetMessage& record)
{
    NetComm::Competition& competition = NetComm::EditCompetition();
    const float now = SessionClock::Seconds();
    Leaderboard& board = Standings();
    if (competition.standingsClearedAt == std::numeric_limits<float>::max() ||
        now - competition.standingsClearedAt > kStandingsBatchSeconds) {
        board.Clear();
        competition.standingsClearedAt = now;
    }
    const uint8_t* payload = record.Payload();
    LeaderboardRow row;
    // The fields are packed without padding: the time at 0, the position at 4, the own-row mark at
    // 8, the name from 9 to 72 and the flag at 73. They are copied byte by byte because a field at
    // 73 is not aligned for a direct read.
    std::memcpy(&row.timeMs, payload, 4);
    std::memcpy(&row.position, payload + 4, 4);
    char name[kStandingsNameBytes];
    std::memcpy(name, payload + 9, sizeof name);
    // The name comes from another machine and may fill its whole field; the forced end keeps the
    // string from reading past the array.
    name[kStandingsNameBytes - 1] = '\0';
    row.name = name;
    std::memcpy(&row.flag, payload + 73, 4);
    // The marked row is kept apart and does not enter the list, so a reader who wants the whole
    // table has to look at both.
    if (payload[8] != 0)
        board.ownRow = row;
    else
        board.rows.push_back(row);
}

// ---- The race-start notices ----

void NetCommImpl::SendRaceStartNotices()
{
    // Meant to be called repeatedly: it sends only when the state differs from the one last
    // announced, which raceStartNoticeSent remembers.
    NetSessionFlow& flow = Flow();
    const bool inCar = !Options::IsMenuActive() && gGame.GetState() == kStateRunning;
    if (inCar == (flow.raceStartNoticeSent != 0))
        return;
    flow.raceStartNoticeSent = inCar ? 1 : 0;
    // The host sends itself no notice. It marks its own slot directly and then gives out the new
    // count, as ReadDriverInCar does for a client.
    if (IsHost()) {
        if (Slot* own = gDynMan.GetPlayerSlot())
            own->SetDriverInCar(inCar);
        BroadcastDriversNotInCar();
    } else {
        SendNotice(inCar ? kDriverInCar : kDriverOutOfCar, 0, -1);
    }
}

// ---- The clock ----

double NetComm::ApplyClockCorrection(double dt)
{
    double& correction = NetCommImpl::Flow().clockCorrection;
    if (correction == 0.0)
        return dt;
    const double step = 0.01 * dt;
    if (correction < 0.0 && step < -correction) {
        correction += step;
        return dt - step;
    }
    if (correction > 0.0 && step < correction) {
        correction -= step;
        return dt + step;
    }
    // What remains is no larger than one step, so it is paid in full and the correction becomes
    // exactly zero. Subtracting another whole step would overshoot and make the sign swing back
    // and forth.
    const double rest = correction;
    correction = 0.0;
    return dt + rest;
}

double NetComm::GetClockCorrection() { return NetCommImpl::Flow().clockCorrection; }
void NetComm::SetClockCorrection(double seconds) { NetCommImpl::Flow().clockCorrection = seconds; }

// Does two things with one reply: it follows the host into another session when the reply shows
// one, and then brings the local clock to the host's.
void NetCommImpl::ApplyClockReply(float hostClock, const uint8_t* data, int length)
{
    // The reply comes from a peer: one too short to hold the session's bytes, or a clock
    // that is no number, would move the session to nonsense.
    if (!data || length < kClockReplyBytes || !std::isfinite(hostClock)) {
        SESSION_TRACE(1, "Ignored a clock reply of %d bytes", length);
        return;
    }
    NetSessionFlow& flow = Flow();
    ++flow.clockReplies;
    const int32_t type = data[0];
    int32_t counter = 0;
    std::memcpy(&counter, data + 4, sizeof counter);
    const bool restart = data[8] != 0;
    // The first reply sets the baseline. A client that joins when the counter stands at 7 would
    // otherwise take the 7 for a new session.
    if (flow.lastServerCounter == -1)
        flow.lastServerCounter = counter;
    // The counter shows that a session of the same type has begun anew, which the type alone
    // cannot show, and the restart flag forces the change even when both are equal. A type from
    // kNoSessionType up names no session to follow, and only the clock is used.
    if (type < NetSessionFlow::kNoSessionType &&
        (type != gGame.GetSessionType() || counter != flow.lastServerCounter || restart)) {
        // Stored before the change is carried out, so the next reply with this counter does not
        // start the session a second time.
        flow.lastServerCounter = counter;
        flow.sessionChanging = true;
        if (!Options::IsMenuActive())
            Options::ShowMonitorPage();
        gGame.SetSessionType(type);
        gGame.SetStartingGrid(type);
        Options::RequestSessionReset();
        Options::ShowMonitorPage();
        if (NetComm::GetMode() == kNetClient) {
            NetPlayerInfo own;
            // A record that cannot be read counts as a driver's.
            const bool nonDriver = NetCommSessionReadOwn(own) && own.GetKind() == NetPlayerInfo::kKindNoCar;
            if (type == kSessionRace2) {
                // A hill climb's second race keeps the monitor page.
                if (nonDriver)
                    JoinPages::RunNonDriverRaceTwoStep();
                else if (!IsHillClimbTrack())
                    NetComm::GoToPage("REPAIRPAGE_MPCLIENT");
            } else {
                NetComm::GoToPage(type == kSessionEventResults ? "RACE_WEEKEND_RESULTS_MPCLIENT" : "MONITOR_MPCLIENT");
            }
        }
        ClockResyncCountdown() = 2.0f;
    }
    const double local = gVidMan.GetSessionClock();
    // Positive when the host is ahead. Each branch below replaces the outstanding correction
    // instead of adding to it, because the difference is measured against the clock as it stands
    // now, with the part already worked off included.
    const double d = hostClock - local;
    const double magnitude = std::fabs(d);
    if (magnitude > 1.0) {
        gVidMan.ResetClock(hostClock);
        flow.clockCorrection = 0.0;
        // Beyond one second the clock jumps to the host's, and any correction still running is
        // dropped, as it belonged to the old clock.
        NetCommSessionNotice(Dictionary::Translate("Synchronizing game"));
    } else if (magnitude > 0.5) {
        // The clock jumps only part of the way and the last half second is worked off gradually.
        // With the host 0.8 ahead, the clock moves by 0.3, the notice shows 300 ms, and
        // ApplyClockCorrection adds the other 0.5.
        const double half = d > 0.0 ? 0.5 : -0.5;
        gVidMan.ResetClock(hostClock - half);
        flow.clockCorrection = half;
        char text[128];
        std::snprintf(text, sizeof text, "%s (%d ms)", Dictionary::Translate("Synchronizing game"),
                      static_cast<int>(std::lround((d - half) * 1000.0)));
        NetCommSessionNotice(text);
    } else {
        // Up to half a second the clock does not jump, and the player gets no notice.
        flow.clockCorrection = d;
    }
    ReplayManager::OnClockJump(gVidMan.GetSessionClock());
}

// The clock step of a frame: a host reports latencies, while a client asks for the host's clock at
// intervals and takes in the reply. Asking and reading are separate because the reply arrives some
// frames later.
void NetComm::ChangeSessionToServers(float dt)
{
    if (NetCommImpl::IsHost()) {
        NetCommImpl::SendLatencyReports(dt);
        return;
    }
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    float& countdown = NetCommImpl::ClockResyncCountdown();
    countdown -= dt;
    if (countdown < 0.0f) {
        // While a track change is pending the request is left out, but the countdown starts again
        // all the same, so the next attempt comes a full interval later.
        if (!IsTrackChangePending() && connection)
            connection->RequestClockSync();
        countdown = NetCommImpl::Flow().clockResyncInterval;
    }
    float hostClock = 0.0f;
    const uint8_t* data = nullptr;
    int length = 0;
    if (connection && connection->GetSyncedClock(&hostClock, &data, &length))
        NetCommImpl::ApplyClockReply(hostClock, data, length);
}

void NetCommImpl::SendLatencyReports(float dt)
{
    NetSessionFlow& flow = Flow();
    flow.latencyReportTimer += dt;
    if (flow.latencyReportTimer <= kLatencyReportSeconds)
        return;
    flow.latencyReportTimer = 0.0f;
    const NetPlayerTable& table = Table();
    for (const auto& [node, index] : table.nodeToRecord) {
        const NetPlayerInfo& record = table.records[index];
        // Reports go to nodes that are ready and do not serve the session, since the receiver
        // compares the value with its own latency to the server node.
        if (!record.HasFlag(NetPlayerInfo::kFlagReady) || record.HasFlag(NetPlayerInfo::kFlagServerNode))
            continue;
        float latency = 0.0f;
        // A node without a measured latency gets no report this round; a made-up value could make
        // the client resync its clock for nothing.
        if (!LatencyTracker::Instance().GetLatency(node, latency, true))
            continue;
        const int16_t value = static_cast<int16_t>(std::lround(std::clamp(latency, -5.0f, 5.0f) / kLatencyUnit));
        NetMessage report;
        // Sent with class 0 and not with the guaranteed class of the other notices, as a lost
        // report is replaced by a newer one about five seconds later.
        if (!report.Init(kFamilyRaceControl, kLatencyReport, sizeof value, NetMessage::kNoSlot, SessionClock::Seconds(),
                         0))
            continue;
        std::memcpy(report.Payload(), &value, sizeof value);
        NetComm::SendMessage(report, 2, node, -1);
    }
}

// ---- Ready and places ----

void NetComm::SetSelfAsReady(int32_t slot)
{
    NetPlayerInfo own;
    if (!NetCommSessionReadOwn(own))
        return;
    own.SetFlags(static_cast<uint8_t>((own.GetFlags() & ~NetPlayerInfo::kFlagLoading) | NetPlayerInfo::kFlagReady));
    SESSION_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as ready");
    own.SetConnectionType(static_cast<uint8_t>(gPlayerFile[pf::NetConnectionType].Get()));
    const bool host = NetCommImpl::IsHost();
    const int32_t kind = own.GetKind();
    // A co-driver has no car of his own, so the car he shares becomes this machine's player car
    // and the one in view, provided it is driven from another machine.
    if (kind == NetPlayerInfo::kKindCoDriver && own.GetSlot() < kSlots) {
        Slot& car = gDynMan.GetSlot(own.GetSlot());
        if (car.GetVehicle().GetController() == kControllerRemote) {
            gDynMan.SetPlayerVehicle(own.GetSlot());
            gDynMan.SetViewedVehicle(own.GetSlot());
        }
    }
    if (kind != NetPlayerInfo::kKindDriver) {
        if (host) {
            // A host that does not drive needs the server-node flag too, because clients take the
            // host's notices only from a node that carries it.
            own.SetFlags(own.GetFlags() | NetPlayerInfo::kFlagServerNode);
            SESSION_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as non-participant server node");
        }
    } else if (host) {
        // Runs only while the host has no slot yet, so becoming ready again keeps the slot. The
        // host enters itself in hostSlots, the table SlotNodes uses on a host. When no slot is
        // free the record stays without one.
        if (own.GetSlot() == NetPlayerInfo::kNoSlot) {
            const int32_t free = NetCommImpl::FindFreeSlot();
            if (free >= 0) {
                own.SetSlot(static_cast<uint8_t>(free));
                own.SetViewedSlot(static_cast<uint8_t>(free));
                NetCommImpl::Table().hostSlots[free] = GetLocalNodeId();
                SESSION_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as slot %d", free);
            }
        }
        own.SetFlags(own.GetFlags() | NetPlayerInfo::kFlagServerNode);
        SESSION_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as server node");
    } else if (slot != -1) {
        // A car the host gave away before is in the way of the own one.
        if (NetCommImpl::UnloadSlot(slot)) {
            // The unloaded car no longer counts as active, and the vehicle list is built anew so
            // that it does not hold on to it.
            gDynMan.SetActiveCount(std::max(0, gDynMan.GetActiveCount() - 1));
            gDynMan.RebuildVehicleList();
        }
        own.SetSlot(static_cast<uint8_t>(slot));
        own.SetViewedSlot(static_cast<uint8_t>(slot));
        SESSION_TRACE(1, "NetComm::SetSelfAsReady(): Setting self as slot %d", slot);
    } else {
        SESSION_TRACE(1, "NetComm::SetSelfAsReady(): UNKNOWN NODE ID passed back from server.  No need to set slot");
    }
    SetOwnPlayerInfo(own.Bytes());
}

// Ranks the drivers in the player table and turns the ranks into grid positions. The order is also
// kept as node ids for SendSessionInfo; ApplyPlaces turns the ids back into slots on the receiving
// machine.
void NetComm::BuildPlaces()
{
    struct Place {
        int32_t slot;
        int32_t node;
        int32_t position;
    };
    Place places[NetPlayerTable::kRecords];
    int count = 0;
    const NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i < table.playerCount && i < NetPlayerTable::kRecords; ++i) {
        const NetPlayerInfo& record = table.records[i];
        if (record.GetKind() != NetPlayerInfo::kKindDriver)
            continue;
        // A driver who is not ready, or has no valid slot, still gets an entry, but with slot and
        // position -1, since there is no car to look up.
        const bool placed = record.HasFlag(NetPlayerInfo::kFlagReady) && record.GetSlot() < kSlots;
        const int32_t slot = placed ? record.GetSlot() : -1;
        const int32_t position = slot >= 0 ? gDynMan.GetSlot(slot).GetRaceStatus().position : -1;
        places[count++] = Place{slot, table.nodes[i].node, position};
    }
    // Drivers with a position come first, in the order of that position, and the rest follow by
    // slot. Positions 2, none and 1 thus give the third driver, the first, then the second. The
    // sort is stable, so equal entries keep the order of the player table.
    std::stable_sort(places, places + count, [](const Place& a, const Place& b) {
        const bool aHas = a.position >= 0;
        const bool bHas = b.position >= 0;
        if (aHas != bHas)
            return aHas;
        return aHas ? a.position < b.position : a.slot < b.slot;
    });
    // A starting value for all slots, so that a car without an entry in the ranking also has a
    // grid position. The ranked drivers overwrite theirs below.
    for (int i = 0; i < kSlots; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().gridPosition = i + 1;
    NetSessionFlow& flow = NetCommImpl::Flow();
    count = std::min(count, NetSessionFlow::kPlaces);
    for (int k = 0; k < count; ++k) {
        flow.placeNodes[k] = places[k].node;
        if (places[k].slot >= 0)
            gDynMan.GetSlot(places[k].slot).GetRaceStatus().gridPosition = k + 1;
    }
    flow.placeCount = count;
}

// Places arrive as node ids because a slot is known here only through this machine's own table. If
// the first id is 12 and slot 4 belongs to node 12, slot 4 gets grid position 1. Slots that match
// no id keep their position.
void NetComm::ApplyPlaces()
{
    const NetSessionFlow& flow = NetCommImpl::Flow();
    const NetPlayerTable& table = NetCommImpl::Table();
    const int32_t local = GetLocalNodeId();
    for (int k = 0; k < flow.placeCount; ++k) {
        for (int s = 0; s < kSlots; ++s) {
            SESSION_TRACE(3, "       comparing NODEIDs (nodemap[%d]=%d,pos[%d]=%d)", s, table.clientSlots[s], k,
                          flow.placeNodes[k]);
            // An empty slot has a negative node and must not match a place that is negative too.
            if (table.clientSlots[s] != flow.placeNodes[k] || table.clientSlots[s] < 0)
                continue;
            gDynMan.GetSlot(s).GetRaceStatus().gridPosition = k + 1;
            SESSION_TRACE(2, "--Set slot %d to place %d %s", s, k + 1,
                          flow.placeNodes[k] == local ? "(local)" : "");
        }
    }
}

// ---- The track ----

void NetCommImpl::OpenTrack()
{
    SendNotice(kTrackOpened, NetMessage::kNoSlot, -1);
    Flow().trackOpen = true;
    SESSION_TRACE(1, "*** Opening %s", CurrentTrackName().c_str());
}

void NetCommImpl::CloseTrack()
{
    SendNotice(kTrackClosed, NetMessage::kNoSlot, -1);
    Flow().trackOpen = false;
    SESSION_TRACE(1, "*** Closing track");
}

void NetCommImpl::StopTrackOpening() { Flow().trackOpeningCountdown = NetSessionFlow::kNoCountdown; }

// A host opens or closes at once and tells the others. A client closes at once too, but opens only
// after a countdown that UpdateTrackOpening runs. Closing also stops that countdown, which would
// otherwise open the track again.
void NetComm::SetTrackOpen(bool open)
{
    NetSessionFlow& flow = NetCommImpl::Flow();
    if (NetCommImpl::IsHost()) {
        if (open)
            NetCommImpl::OpenTrack();
        else
            NetCommImpl::CloseTrack();
        return;
    }
    if (open) {
        flow.trackOpeningCountdown = kTrackOpeningSeconds;
    } else {
        flow.trackOpen = false;
        flow.trackOpeningCountdown = NetSessionFlow::kNoCountdown;
    }
}

bool NetComm::IsTrackOpen() { return NetCommImpl::Flow().trackOpen; }

void NetCommImpl::UpdateTrackOpening(float dt)
{
    NetSessionFlow& flow = Flow();
    if (IsHost() || flow.trackOpeningCountdown < 0.0f)
        return;
    // The countdown equals its starting value only in the first frame, because the step below is
    // at least 0.01. The exact comparison therefore asks for the clock once per opening, early
    // enough for the reply to arrive before the track opens.
    if (flow.trackOpeningCountdown == kTrackOpeningSeconds && !NetComm::IsTrackChangePending())
        if (VirIvevuv::Connection* connection = GetConnection())
            connection->RequestClockSync();
    // The limits keep a frame without duration from stalling the countdown and a long pause from
    // skipping it: a frame of 3 seconds counts as 0.5, so the opening takes at least ten frames.
    const float step = std::clamp(dt, 0.01f, 0.5f);
    flow.trackOpeningCountdown -= step;
    SESSION_TRACE(2, "Applying frame time %.3f toward opening track (%.3f)", step, flow.trackOpeningCountdown);
    if (flow.trackOpeningCountdown <= 0.0f) {
        flow.trackOpen = true;
        flow.trackOpeningCountdown = NetSessionFlow::kNoCountdown;
    }
}

// A track change takes two polls unless a next-track notice has already announced it. The first
// poll finds that the names differ and marks the change pending, and a later one applies the
// settings and leads to the loading page.
void NetCommImpl::PollSessionSettings()
{
    if (NetComm::GetMode() != kNetClient)
        return;
    NetSessionFlow& flow = Flow();
    flow.settingsPollCountdown -= static_cast<float>(gVidMan.GetInputTimeStep());
    if (flow.settingsPollCountdown >= 0.0f)
        return;
    NetSessionSettings settings;
    if (!NetComm::GetSessionSettings(settings))
        return; // asked again next frame
    const int difficulty = settings.U8(NetSessionSettings::kDifficulty);
    if (gPlayerFile.GetDifficulty() != difficulty)
        gPlayerFile.SetDifficulty(difficulty);
    if (NetComm::IsTrackChangePending()) {
        NetComm::ApplySessionSettings(settings);
        UpdateLatencyThreshold();
        RaceSetup::StoreTrackInPlayerFile(nullptr);
        HillClimbStart::SetEnabled(IsHillClimbTrack());
        NetComm::SetPendingTrackChange(true);
        if (!Options::IsMenuActive())
            JoinPages::RunTrackMapStep();
        NetComm::GoToPage(gGame.GetSessionType() == kSessionRace2 ? "REPAIRPAGE_MPCLIENT" : "MONITOR_MPCLIENT");
        SetLoadingText("");
        NetComm::GoToPage("LOADING PAGE");
        // Cleared after the settings have been applied; until then the clock requests in
        // ChangeSessionToServers are held back.
        NetComm::SetNextTrackPending(false);
    } else if (!SameTrack(settings.GetTrack(), CurrentTrackName())) {
        SESSION_TRACE(1, "The host's track \"%s\" is not the one loaded (\"%s\"): it follows",
                      settings.GetTrack().c_str(), CurrentTrackName().c_str());
        NetComm::SetNextTrackPending(true);
    }
    flow.settingsPollCountdown = kSettingsPollSeconds;
}

// Moves the host on and tells the others. When the game refuses the session, nothing has been
// changed or sent here and the result is false.
bool NetComm::NextSession(int32_t sessionType)
{
    if (Options::GoToSession(sessionType) != 0)
        return false;
    for (int i = 0; i < kSlots; ++i)
        gDynMan.GetSlot(i).SetDriverInCar(false);
    // Read back from the game instead of taken from the argument, so the check below goes by the
    // session actually entered.
    const int32_t type = gGame.GetSessionType();
    // The drivers who are not ready go before the session is announced, so the announcement and
    // the penalties are sent to those who stay.
    if (type == kSessionRace1 || type == kSessionRace2)
        NetCommImpl::KickUnready();
    NetCommImpl::MarkBetweenSessions();
    NetCommImpl::SendSessionInfo(-1);
    NetCommImpl::SendPenalties();
    NetCommImpl::Flow().sessionChanging = true;
    return true;
}

// ---- Latency, sending rate, smoothing and collisions ----

void NetCommImpl::UpdateLatencyThreshold() { LatencyTracker::Instance().UpdateThreshold(); }
void NetCommImpl::UpdateLatency(float dt) { LatencyTracker::Instance().Update(dt); }
void NetCommImpl::NoteLatency(const NetMessage& record)
{
    LatencyTracker::Instance().OnReceive(const_cast<NetMessage&>(record), SessionClock::Seconds());
}

float NetComm::GetSlotLatency(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return LatencyTracker::kUnknownLatency;
    const int32_t node = SlotNodes()[slot];
    float latency = LatencyTracker::kUnknownLatency;
    LatencyTracker::Instance().GetLatency(node, latency, false);
    return latency;
}

bool NetComm::IsSlotSilentLongerThan(int slot, float seconds)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    // A negative time asks for the player's own collision threshold.
    if (seconds < 0.0f)
        seconds = gPlayerFile[pf::CollisionThreshold].Get();
    return LatencyTracker::Instance().GetSilence(SlotNodes()[slot]) > seconds;
}

// Gives slow and hidden cars longer gaps between their states, since their motion is easier to
// predict or not seen. A positive base replaces the session's interval.
float NetComm::GetVehicleSendInterval(int slot, float base)
{
    float interval = base > 0.0f ? base : NetCommImpl::Flow().vehicleSendInterval;
    if (slot < 0 || slot >= kSlots)
        return std::clamp(interval, 0.0f, kMaxSendInterval);
    Slot& car = gDynMan.GetSlot(slot);
    const float speed = std::fabs(car.GetVehicle().GetSpeed());
    // The factor falls from 2.25 at rest to exactly 1 at a speed of 25, so there is no jump at the
    // limit. At a speed of 5 it is 2.25 - 0.25 = 2, which doubles the interval.
    if (speed < 25.0f)
        interval *= 2.25f - 0.05f * speed;
    if (!car.IsShown())
        interval *= 4.0f;
    return std::clamp(interval, 0.0f, kMaxSendInterval);
}

float NetComm::GetVehicleSendRate(int32_t dataRate, int32_t dataRateMax)
{
    // The maximum is applied last and wins even when it is below 4. A rate of 32 with a maximum of
    // 14 becomes 14 and gives 10 per second; a rate the table does not list gives 6.
    const int32_t rate = std::min(dataRateMax, std::max(dataRate, 4));
    switch (rate) {
    case 8: return 8.0f;
    case 12:
    case 14: return 10.0f;
    case 32: return 20.0f;
    default: return 6.0f;
    }
}

// Pulls the shown position toward the received one like a damped spring, and softer the later the
// car's messages arrive. The result replaces position in place. True means that the smoothing ran,
// false that the received state was passed through; in both cases the record is ready for the next
// call.
bool SmoothRemotePosition(NetSmoothingRecord& record, float position[3], bool hasLatency, float latency, float dt,
                          const SmoothingOptions& options)
{
    float velocity[3];
    const bool moving = dt > 0.0f;
    // The velocity comes from two received positions and not from the shown one, so the smoothing
    // does not feed on its own output. Without time between them, the last velocity is kept and
    // the division by zero avoided.
    for (int i = 0; i < 3; ++i)
        velocity[i] = moving ? (position[i] - record.receivedPosition[i]) / dt : record.receivedVelocity[i];
    const float span = options.collisionThreshold - options.threshold;
    if (!moving || !hasLatency || latency <= options.threshold || span <= 0.0f) {
        // Two states in one frame give no velocity to pull with: the state stays as it came.
        for (int i = 0; i < 3; ++i) {
            record.receivedPosition[i] = record.smoothedPosition[i] = position[i];
            record.receivedVelocity[i] = record.smoothedVelocity[i] = velocity[i];
        }
        return false;
    }
    const float r = std::min((latency - options.threshold) / span, 1.0f);
    // With thresholds of 0.1 and 0.3, constants from 20 to 60 and a latency of 0.2, r is 0.5 and k
    // is 20 + 0.5 * 40 = 40. From the collision threshold up, the softest constant applies.
    const float k = options.minConstant + (1.0f - r) * (options.maxConstant - options.minConstant);
    // The constants in use change only when the wanted one is more than 5 away, so small swings in
    // latency do not alter the feel of the car. Twice the root of the spring constant is critical
    // damping for a unit mass: 40 gives about 12.6, and the car settles without swinging when the
    // multiplier is 1.
    if (std::fabs(k - record.spring) > 5.0f) {
        record.spring = k;
        record.damping = 2.0f * std::sqrt(k) * options.dampingMultiplier;
    }
    float predicted[3];
    float feedForward[3];
    float feedLength = 0.0f;
    float error[3];
    float errorSquared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        predicted[i] = record.smoothedPosition[i] + dt * record.smoothedVelocity[i];
        // The acceleration of the received motion, added so that the shown car follows a turn or
        // braking at once instead of waiting for an error to build up.
        feedForward[i] = (velocity[i] - record.receivedVelocity[i]) / dt;
        feedLength += feedForward[i] * feedForward[i];
        error[i] = position[i] - predicted[i];
        errorSquared += error[i] * error[i];
    }
    feedLength = std::sqrt(feedLength);
    // A late or uneven state can give an enormous acceleration. The vector is shortened to a
    // length of 50 with its direction kept.
    if (feedLength > 50.0f)
        for (float& a : feedForward)
            a *= 50.0f / feedLength;
    // The squared limit is a distance of 16. Beyond it the car is set straight onto the received
    // state, since the spring would drag it visibly across the track.
    if (errorSquared > 256.0f) {
        for (int i = 0; i < 3; ++i) {
            record.smoothedPosition[i] = position[i];
            record.smoothedVelocity[i] = velocity[i];
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            const float a = record.spring * error[i] + record.damping * (velocity[i] - record.smoothedVelocity[i]) +
                            feedForward[i];
            const float newVelocity = record.smoothedVelocity[i] + dt * a;
            // Moves by the mean of the old and the new velocity, so the old one must not be
            // overwritten until the next line.
            record.smoothedPosition[i] += dt * 0.5f * (record.smoothedVelocity[i] + newVelocity);
            record.smoothedVelocity[i] = newVelocity;
        }
    }
    for (int i = 0; i < 3; ++i) {
        // The received position is saved before the last line of this loop replaces it with the
        // smoothed one; in the other order the next velocity would come from the wrong position.
        record.receivedPosition[i] = position[i];
        record.receivedVelocity[i] = velocity[i];
        position[i] = record.smoothedPosition[i];
    }
    return true;
}

SmoothingOptions SmoothingOptions::FromPlayerFile()
{
    SmoothingOptions options;
    options.threshold = gPlayerFile[pf::VoreVorivoThreshold].Get();
    options.collisionThreshold = gPlayerFile[pf::CollisionThreshold].Get();
    options.minConstant = gPlayerFile[pf::VoreVorivoMinConstant].Get();
    options.maxConstant = gPlayerFile[pf::VoreVorivoMaxConstant].Get();
    options.dampingMultiplier = gPlayerFile[pf::DampingMultiplier].Get();
    return options;
}

bool NetComm::GetRemoteVehicleState(int slot, NetMessage& out, float time)
{
    VehicleInterpolator* interpolator = GetSlotInterpolator(slot);
    // Nothing can be shown without an interpolator or a sample for this time, and out must not be
    // used then.
    if (!interpolator || !interpolator->SampleNetwork(time, slot, out, 0.0f, false))
        return false;
    // A state too short to hold three floats at the position's offset is handed out as
    // interpolated, without smoothing, and still counts as a success.
    if (slot >= kSlots || out.GetPayloadLength() < StateCodec::kPositionOffset + 12)
        return true;
    float position[3];
    std::memcpy(position, out.Payload() + StateCodec::kPositionOffset, sizeof position);
    const int32_t node = SlotNodes()[slot];
    float latency = 0.0f;
    const bool hasLatency = LatencyTracker::Instance().GetLatency(node, latency, true);
    // A long frame counts as at most a thirtieth of a second, which keeps the spring's steps small
    // enough to stay stable.
    const float dt = std::clamp(static_cast<float>(gVidMan.GetInputTimeStep()), 0.0f, 1.0f / 30.0f);
    SmoothRemotePosition(NetCommImpl::Table().smoothing[slot], position, hasLatency, latency, dt,
                         SmoothingOptions::FromPlayerFile());
    // Only the position is written back; the rest of the state stays as the interpolator gave it.
    std::memcpy(out.Payload() + StateCodec::kPositionOffset, position, sizeof position);
    return true;
}

bool NetComm::StoreRemoteVehicleState(const NetMessage& record)
{
    VehicleInterpolator* interpolator = GetSlotInterpolator(record.GetSlot());
    if (!interpolator)
        return false;
    return interpolator->AddSnapshot(record, SessionClock::Seconds());
}

// Prefers the later of the two snapshots the interpolator holds. The pointer leads into the
// interpolator, not to a copy, so the caller must not free it.
const NetMessage* NetComm::GetLatestRemoteState(int slot)
{
    const VehicleInterpolator* interpolator = GetSlotInterpolator(slot);
    if (!interpolator)
        return nullptr;
    if (interpolator->HasAfter())
        return &interpolator->GetAfter();
    return interpolator->HasBefore() ? &interpolator->GetBefore() : nullptr;
}

void NetComm::SetSendInterval(float seconds)
{
    NetCommImpl::Flow().vehicleSendInterval = std::clamp(seconds, 0.0f, kMaxSendInterval);
}

// Decides for each remote car whether its reports are fresh enough for contact. The host's
// collision setting is looked up only when a car with a good connection is found, and at most once
// per call.
void NetComm::UpdateCollisionsByLatency()
{
    const float threshold = gPlayerFile[pf::CollisionThreshold].Get();
    const int32_t* nodes = SlotNodes();
    LatencyTracker& tracker = LatencyTracker::Instance();
    bool settingsRead = false;
    bool collide = true;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (slot.GetVehicle().GetController() != kControllerRemote || nodes[i] == -1)
            continue;
        const float silence = tracker.GetSilence(nodes[i]);
        float excess = 0.0f;
        // Either a silence beyond the threshold or an excess reported by the tracker is enough to
        // take the car out of playback, whatever the host's setting. After more than 3 seconds of
        // silence AI control is withdrawn as well; the next call that finds the car in order
        // restores it.
        if (silence > threshold || tracker.GetExcess(nodes[i], excess)) {
            slot.SetPlaybackDriven(false);
            slot.SetNetworkTime(SessionClock::Seconds());
            if (silence > 3.0f)
                slot.SetAIControl(false);
            continue;
        }
        slot.SetAIControl(true);
        if (!settingsRead) {
            settingsRead = true;
            // Settings that cannot be read leave collisions on.
            static NetSessionSettings settings;
            collide = !ReadSessionSettings(settings) || settings.U8(NetSessionSettings::kCollisionByte) == 1;
        }
        slot.SetPlaybackDriven(collide);
    }
}

// ---- The per-frame steps of this machine's session ----

void NetCommImpl::Step(float dt)
{
    NetSessionFlow& flow = Flow();
    // A negative countdown means that no request is waiting. On running out it is set back to that
    // value, so the request goes out once; another not-ready answer starts the pause again.
    if (flow.serverOkResendCountdown >= 0.0f) {
        flow.serverOkResendCountdown -= dt;
        if (flow.serverOkResendCountdown < 0.0f) {
            flow.serverOkResendCountdown = NetSessionFlow::kNoCountdown;
            const bool sent = SendNotice(kServerOkRequestAgain, 0, -1);
            SESSION_TRACE(1, "Resending server OK request (ret=%s)", sent ? "OK" : "ERR");
        }
    }
}

namespace {
std::string gRequestedPage;
// Kept apart from the pending mark that ReadNextTrack sets: PollSessionSettings raises this one
// after it has applied the new track's settings.
bool gPendingTrackChange = false;
} // namespace

// The menus' multiplayer pages come later; the page asked for is kept for them and for
// the programs that report it, and handed to the screens when there are any.
void NetComm::GoToPage(const char* name)
{
    // A null name is kept as an empty one, so the string and the call below stay valid.
    gRequestedPage = name ? name : "";
    JoinPages::GoToPage(gRequestedPage.c_str());
}
const std::string& NetComm::GetRequestedPage() { return gRequestedPage; }
void NetComm::SetPendingTrackChange(bool pending) { gPendingTrackChange = pending; }
bool NetComm::IsPendingTrackChangeSet() { return gPendingTrackChange; }

const Leaderboard& NetComm::GetStandings() { return Standings(); }
void NetComm::ClearStandings() { Standings().Clear(); }
int32_t NetComm::GetDriversNotInCar() { return NetCommImpl::Flow().driversNotInCar; }
// Reports the state last announced by SendRaceStartNotices, not the state at this moment.
bool NetComm::GetStartFlag() { return NetCommImpl::Flow().raceStartNoticeSent != 0; }

} // namespace tarn
