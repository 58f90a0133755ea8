// How a session comes into being: a host publishes its settings and opens its door by
// session type; a player joins by address, proving the password, and the automatic join
// of the command line waits for the host, asking again every 10 s until it is let in,
// refused or out of time. The join texts let a host with a track rotation turn away
// players who lack one of its tracks.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Replay/NetMessage.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/NetCommImpl.h"
#include "Net/WireProtocol.h"
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"
#include "Platform/System/System.h"

namespace tarn {

namespace {

// The session identity's compared text is "VNX" and the version; the tag is ours.
constexpr const char* kIdentityProduct = "VNX";
constexpr const char* kIdentityTag = "VRNT";
// The application id that the join request carries before its join text.
constexpr const char* kApplicationId = "VORANTE";
// Counted on JoinClock from the start of Join, so with a time limit of 35 s the request is
// repeated at 10, 20 and 30 s, four attempts with the first.
constexpr double kResendSeconds = 10.0;
constexpr double kMenuFrameSeconds = 1.0 / 60.0;
// Stored with a node's kick record by KickNode. While that record is listed, a second kick of the
// same node is refused.
constexpr float kKickSeconds = 5.0f;
constexpr float kClockResyncSeconds = 5.0f;
constexpr int kNextTrackType = 5;
constexpr int kKickType = 28;

// ResetHosting replaces the whole value with a fresh one, so a field added here needs a default
// that stands for nothing hosted and nothing joined.
struct HostingState {
    // Lets BeginAutoHost act once; only ResetHosting arms it again.
    bool autoHostDone = false;
    uint32_t joinAddress = 0;
    uint16_t joinPort = 0;
    NetLanResponder lanResponder;
    // 1 from the first round of Join's loop and one more with each resend. It keeps its last value
    // after Join returns.
    int joinAttempts = 0;
    // The port the transport reported as bound. It is written only when hosting succeeded and is 0
    // until then.
    uint16_t hostedPort = 0;
};
HostingState& Hosting()
{
    static HostingState state;
    return state;
}

// "%s %s %s"-style pieces of a refusal from a peer: every byte below 32 becomes a blank,
// so that a host cannot write lines into the joiner's trace.
std::string NetCommHostingPrintable(const char* text)
{
    std::string out = text ? text : "";
    // The test is made on the unsigned value: where char is signed, bytes from 128 up would count
    // as below 32, and accented or UTF-8 text would turn into blanks.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    return out;
}

// A number of the address text: an optional minus and one to six digits. Anything longer
// cannot survive the write-back comparison anyway.
bool ReadAddressNumber(const char*& at, long& out)
{
    // Kept in front of the minus, so that strtol reads the sign along with the digits.
    const char* begin = at;
    if (*at == '-')
        ++at;
    const char* digits = at;
    // Stops after a seventh digit, which is enough to know that the number is too long: 123456 is
    // taken, 1234567 is turned down. The limit also keeps strtol far from overflow.
    while (std::isdigit(static_cast<unsigned char>(*at)) && at - digits < 7)
        ++at;
    if (at == digits || at - digits > 6)
        return false;
    out = std::strtol(begin, nullptr, 10);
    return true;
}

// Four dotted numbers and a port: false unless all five were read.
bool ReadAddressText(const char* text, long parts[4], long& port)
{
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        if (!ReadAddressNumber(at, parts[i]))
            return false;
        // A dot must follow each of the first three parts and a colon the fourth. At the end of
        // the text the comparison fails on the zero byte, so nothing behind it is read.
        if (*at++ != (i < 3 ? '.' : ':'))
            return false;
    }
    return ReadAddressNumber(at, port);
}

void SetJoinStatus(double secondsLeft)
{
    // The fraction is cut off, so 29.7 s shows as 29, and a time that has run out shows as 0
    // instead of a negative number.
    const int whole = secondsLeft > 0.0 ? static_cast<int>(secondsLeft) : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%s: %d", Dictionary::Translate("Joining Session"), whole);
    NetCommImpl::SetJoinStatusText(text);
}

} // namespace

// The joiner's failure text for a code and the host's message.
std::string NetCommImpl::MakeJoinFailureText(int32_t code, const char* hostMessage, bool timedOut)
{
    // Tested first, since a join that ran out of time may still carry the code and message of an
    // earlier refusal.
    if (timedOut)
        return Dictionary::Translate(NetComm::GetJoinFailureText(NetComm::kJoinTimedOut));
    // A host that locked the address out says how long to wait instead of "Bad password.".
    if (code == 4 && hostMessage && *hostMessage)
        return NetCommHostingPrintable(hostMessage);
    const std::string text = Dictionary::Translate(NetComm::GetJoinFailureText(code));
    // Only a refusal with code 1 goes on to add the host's message; the other codes are told by
    // their own text alone.
    if (code != 1)
        return text;
    const std::string message = NetCommHostingPrintable(hostMessage);
    // Matches the words CheckJoinText puts into its message, so the two must change together. Any
    // other message with code 1 is shown as the host's version.
    if (message.find("missing track") != std::string::npos)
        return text + " " + message;
    return text + " " + Dictionary::Translate("Server version:") + " " + message;
}

namespace {

// What a joined client does before its session loads: the host's settings become its
// own, every slot is freed, and the menus go on to the multiplayer pages.
void EnterJoinedSession(int attempt)
{
    SESSION_TRACE(1, "AutoJoin attempt %d succeeded", attempt);
    NetSessionSettings settings;
    NetComm::GetSessionSettings(settings);
    gPlayerFile.SyncNamesFromFields();
    NetComm::ApplySessionSettings(settings);
    NetCommImpl::UpdateLatencyThreshold();
    // Covers all kSlots slots whatever the active count is; the count and the vehicle list are
    // brought up to date once no slot has a controller.
    for (int i = 0; i < NetPlayerTable::kSlots; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
    gDynMan.SetActiveCount(0);
    gDynMan.RebuildVehicleList();
    gGame.SetSessionLoadPending(true);
    gGame.SetFlowValue(2);
    JoinPages::GoToMultiplayerSelectPage();
}

} // namespace

// Also arms BeginAutoHost again and puts a default LAN responder in place of the one set up by
// SetLanResponderPorts.
void NetCommImpl::ResetHosting() { Hosting() = HostingState{}; }
int NetCommImpl::GetJoinAttempts() { return Hosting().joinAttempts; }
const NetLanResponder& NetCommImpl::LanResponder() { return Hosting().lanResponder; }
NetLanResponder& NetCommImpl::EditLanResponder() { return Hosting().lanResponder; }
uint16_t NetCommImpl::GetHostedPort() { return Hosting().hostedPort; }

// Looks the reason up row by row and returns the translated text. The second argument may be null,
// as it is in KickNode. Numbers without a row, such as 6 and 10, get the general text at the end.
const char* KickReasonText(int32_t reason, bool* isSteamReason)
{
    struct Row {
        int32_t reason;
        bool steam;
        const char* text;
    };
    // The texts are the keys given to Dictionary::Translate, so rewording one also changes what is
    // looked up.
    static constexpr Row kRows[] = {
        {1, false, "Booted.  Duplicate car"},
        {2, false, "You have been voted off"},
        {3, false, "Server not ready"},
        {4, false, "Car not present on server."},
        {5, false, "Booted as possible cheat"},
        {7, true, "Invalid Steam version."},
        {8, true, "Generic Steam error."},
        {9, true, "You are not logged on to Steam."},
        {11, true, "Steam sais you are a cheater."},
        {12, true, "Someone logged on to Steam elsewhere using your account."},
        {13, true, "Steam unknown text error."},
        {14, true, "Incompatible Steam anti cheat."},
        {15, true, "Steam detected memory corruption."},
        {16, true, "Steam detected incompatible software."},
        {17, true, "Connection to Steam was lost."},
        {18, true, "Steam connection error."},
        {19, true, "Steam response timed out."},
        {20, true, "Steam validation stalled."},
        {21, true, "No response to Steam Authentication."},
        {22, true, "Steam authentication timed out."},
        {23, true, "Server has not connected to Steam."},
        {24, true, "Steam API failure."},
        {25, false, "Session is over"},
        {26, false, "Competition does not exist"},
        {27, false, "You are not registered"},
        {28, false, "You are not registered"},
        {29, false, "You have already qualified"},
        {30, false, "You are not qualified"},
        {31, false, "You are disqualified"},
        {32, false, "Wrong competition server"},
        {33, false, "Please try later"},
        {34, false, "Bad competition username"},
    };
    // Cleared before the search, so that the caller gets a definite answer for a reason that has
    // no row.
    if (isSteamReason)
        *isSteamReason = false;
    for (const Row& row : kRows) {
        if (row.reason == reason) {
            if (isSteamReason)
                *isSteamReason = row.steam;
            return Dictionary::Translate(row.text);
        }
    }
    return Dictionary::Translate("You have been booted");
}

// ---- The join texts ----

// "%03x" of the "IGAID" of every installed track that has one, within what the join
// request carries: whole ids only, the rest counted in one trace line.
std::string NetCommImpl::MakeJoinText()
{
    // What is left of the control text once "TCPReq" (6 characters), the application id (7) and
    // one more character are taken off.
    const size_t room = static_cast<size_t>(VirIvevuv::kMaxControlText) - std::strlen("TCPReq") -
                        std::strlen(kApplicationId) - 1;
    std::string text;
    int leftOut = 0;
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        const char* raceId = RaceSetup::GetTrackRaceId(i);
        char value[32] = {};
        // A track without a race id or without an IGAID entry is passed over without a trace, so a
        // host that lists it by id will find it missing.
        if (!raceId || !*raceId || RaceSetup::GetSeasonRaceString(value, sizeof value, "IGAID", raceId) != 0)
            continue;
        char* end = nullptr;
        const long id = std::strtol(value, &end, 10);
        // No digits at all leave end at value. The range has to hold before the number is written
        // below: 4096 is "1000" in hex, which the four-byte piece would cut to "100", the id 256
        // of another track.
        if (end == value || id < 0 || id > DedicatedServer::Track::kHighestId) {
            SESSION_TRACE(1, "Track \"%s\" has an IGAID of \"%s\", outside 0..4095: left out of the join text", raceId,
                          value);
            continue;
        }
        // The text only grows, so once an id does not fit none of the later ones do; the loop goes
        // on just to count them.
        if (text.size() + 3 > room) {
            ++leftOut;
            continue;
        }
        char piece[4];
        // Always three digits, because the reader splits the text by position: 10 becomes "00a"
        // and 4095 becomes "fff".
        std::snprintf(piece, sizeof piece, "%03lx", id);
        text += piece;
    }
    if (leftOut > 0)
        SESSION_TRACE(1, "%d track ids did not fit the join text", leftOut);
    return text;
}

// The reverse of MakeJoinText: "00a0ff" gives 10 and 255. One or two characters left over at the
// end are ignored, and an empty text gives an empty list.
std::vector<int> NetCommImpl::ReadJoinTextIds(const std::string& text)
{
    std::vector<int> ids;
    for (size_t at = 0; at + 3 <= text.size(); at += 3) {
        const std::string piece = text.substr(at, 3);
        // strtol alone would also take a blank or a sign, reading "-1f" as -31. A piece that fails
        // is skipped whole, and the next one still starts at a multiple of three.
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            continue;
        ids.push_back(static_cast<int>(std::strtol(piece.c_str(), nullptr, 16)));
    }
    return ids;
}

// Runs on the host's network thread: it reads the rotation through its own lock.
bool NetCommImpl::CheckJoinText(const std::string& text, std::string& message)
{
    const std::vector<int> ids = ReadJoinTextIds(text);
    DedicatedServer& server = DedicatedServer::Instance();
    // Held as a list of its own, so a rotation changed on another thread does not disturb the
    // loop.
    const std::vector<DedicatedServer::Track> tracks = server.GetTracks();
    for (const DedicatedServer::Track& track : tracks) {
        // Told when the rotation was set (the trace is the main thread's).
        if (track.igaId < 0 || track.igaId > DedicatedServer::Track::kHighestId)
            continue;
        // Stops at the first missing track, so the player is told of one track at a time, in the
        // order of the rotation.
        if (std::find(ids.begin(), ids.end(), track.igaId) == ids.end()) {
            message = "Client is missing track: " + track.name;
            return false;
        }
    }
    // Reached when each track with a usable id was found; a rotation without such ids lets in a
    // player whose join text is empty.
    return true;
}

// ---- Hosting ----

bool NetComm::HostSession(NetSessionSettings& settings, const char* password, int* udpPort)
{
    // The connection and its session description are both fetched before anything is changed, so
    // these two early failures leave the settings, the password and the mode as they were.
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return false;
    // Held until the unlock near the end. Success and refusal both run through it; a return added
    // in between would leave the description locked.
    VirIvevuv::SessionDescription* description = connection->LockSessionDescription();
    if (!description)
        return false;
    const int32_t maxPlayers = NetCommImpl::HostedMaxPlayers();
    // Changes the caller's settings too, so that the description's player limit, the settings data
    // it carries and the copy kept for the host all agree.
    settings.SetU8(NetSessionSettings::kMaxPlayers, static_cast<uint8_t>(maxPlayers));
    // The name field may fill all its bytes without a closing zero, so the length is searched for
    // only within the field.
    const std::string name(reinterpret_cast<const char*>(settings.Bytes()) + NetSessionSettings::kGameName,
                           strnlen(reinterpret_cast<const char*>(settings.Bytes()) + NetSessionSettings::kGameName,
                                   NetSessionSettings::kGameNameSize));
    std::memset(description->name, 0, sizeof description->name);
    // Copies at most one byte less than the field holds; the last byte stays zero from the memset
    // and closes a name that had to be cut.
    std::memcpy(description->name, name.data(), std::min(name.size(), sizeof description->name - 1));
    description->openFlag = 1;
    description->maxPlayers = static_cast<uint8_t>(maxPlayers);
    description->SetData(settings.Bytes(), NetSessionSettings::kSize);
    NetCommImpl::HostedSettings() = settings;

    // Has to come before the transport call, which is given GetPassword() and not the argument.
    SetPassword(password);
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    VirIvevuv::MakeSessionIdentity(identity, kIdentityProduct, kIdentityTag, GetVersionText());
    int boundPort = 0;
    const int result = connection->HostSession(identity, description, GetPassword(), &boundPort);
    if (udpPort)
        *udpPort = boundPort;
    if (result == VirIvevuv::kResultOk) {
        Hosting().hostedPort = static_cast<uint16_t>(boundPort);
        // The dedicated flag picks one of the two host modes, and NetCommImpl::IsHost is true for
        // both. The steps below run with the new mode in force.
        SetMode(settings.HasFlag(NetSessionSettings::kFlagDedicated) ? kNetDedicatedHost : kNetPlayerHost);
        // Published again now that the mode is a host's.
        SetPassword(password);
        SetSessionSettings(settings);
        NetPlayerTable& table = NetCommImpl::Table();
        // The table resets in NetCommImpl leave the host slots alone, so without this the nodes of
        // an earlier session would still hold theirs.
        std::fill(std::begin(table.hostSlots), std::end(table.hostSlots), NetPlayerTable::kFreeSlot);
        std::vector<NetVehicleInUse>& inUse = NetCommImpl::VehiclesInUse();
        inUse.clear();
        // The list starts empty, and a host that is not a server node enters its own vehicle
        // first, under its local node id.
        if (!IsServerNode()) {
            char vehicle[NetVehicleInUse::kNameBytes] = {};
            gPlayerFile.GetVehicleFileName(vehicle, sizeof vehicle);
            inUse.push_back(NetVehicleInUse{vehicle, GetLocalNodeId()});
        }
        FileCheckList::Init();
    } else {
        SESSION_TRACE(1, "The transport refused to host the session (%d)", result);
    }
    connection->UnlockSessionDescription(description);
    return result == VirIvevuv::kResultOk;
}

// Returns true only on the call that starts the automatic hosting; later calls return false until
// ResetHosting. The session is not opened here: this prepares the profile and the connection and
// moves the menus to the page where hosting goes on.
bool NetComm::BeginAutoHost()
{
    HostingState& hosting = Hosting();
    if (!GetCommandLine().autoHost || hosting.autoHostDone)
        return false;
    hosting.autoHostDone = true;
    gPlayerFile.SelectGameMode(kModeMultiplayer);
    gPlayerFile[pf::AnnounceHost].Set(1);
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
        connection->ResumeThread();
    // Without a game name on the command line the player still has to fill in the create page;
    // with one the menus go straight to the choice of circuit.
    JoinPages::GoToPage(GetCommandLine().gameName.empty() ? "MULTIPLAYER_CREATEGAME" : "CIRCUIT_SELECT");
    return true;
}

// Moves a running session on to settings built anew, and announces it with a race control record.
// Returns false, with nothing changed, when there are no session settings to read.
bool NetComm::ChangeSessionSettings()
{
    NetSessionSettings current;
    if (!ReadSessionSettings(current))
        return false;
    // A host closes the track through CloseTrack; in any other mode a pending opening is stopped
    // and the open flag is cleared directly.
    if (NetCommImpl::IsHost()) {
        NetCommImpl::CloseTrack();
    } else {
        NetCommImpl::StopTrackOpening();
        SetTrackOpen(false);
    }
    NetSessionSettings settings;
    BuildSessionSettings(settings);
    SetSessionSettings(settings);
    NetMessage record;
    // Sent after the new settings are in place. The pending flag below is set even if the record
    // could not be made.
    if (record.Init(kFamilyRaceControl, kNextTrackType, 0, 0, 0.0f, kClassGuaranteed))
        SendMessage(record, 2, -1, -1);
    SetNextTrackPending(true);
    return true;
}

// Fills in the competition that the authentication code works from; in mode 0 that code neither
// queries nor keeps a connection. Null strings are stored as empty ones, and the trace names the
// results server but leaves out the password.
void NetComm::SetLobbyGame(int32_t competitionId, int32_t serverId, int32_t mode, const char* resultsServer,
                           const char* password)
{
    Competition& competition = EditCompetition();
    competition.competitionId = competitionId;
    competition.serverId = serverId;
    competition.mode = mode;
    competition.resultsServer = resultsServer ? resultsServer : "";
    competition.password = password ? password : "";
    competition.set = true;
    SESSION_TRACE(2, "Competition %d on server %d in mode %d, results to \"%s\"", competitionId, serverId, mode,
                  NetCommHostingPrintable(competition.resultsServer.c_str()).c_str());
}

// Only records the ports and marks the responder as not running; no socket is opened here.
void NetComm::SetLanResponderPorts(uint16_t firstPort, uint16_t endPort)
{
    NetLanResponder& responder = Hosting().lanResponder;
    responder.firstPort = firstPort;
    responder.endPort = endPort;
    responder.running = false;
}


// ---- Kicks ----

bool NetComm::KickNode(int32_t node, int32_t reason)
{
    if (!NetCommImpl::IsHost())
        return false;
    // A node with a kick already listed gets no second message, and the caller is told false.
    for (const NetKickRecord& kick : NetCommImpl::Kicks())
        if (kick.node == node)
            return false;
    NetMessage record;
    if (!record.Init(kFamilyRaceControl, kKickType, 5, NetMessage::kNoSlot, 0.0f, kClassGuaranteed))
        return false;
    // The five payload bytes are the node id in the first four, in this machine's byte order, and
    // the reason in the fifth, so a reason has to fit in 0 to 255.
    std::memcpy(record.Payload(), &node, sizeof node);
    record.Payload()[4] = static_cast<uint8_t>(reason);
    const bool taken = SendMessage(record, 1, -1, -1);
    // Listed whether or not the message was taken; the return value tells only about the message.
    NetCommImpl::AddKick(node, kKickSeconds);
    SESSION_TRACE(1, "Kicked node #%d. Reason: %s", node, KickReasonText(reason, nullptr));
    return taken;
}

// ---- Joining ----

bool NetComm::JoinByAddress(const char* addressText, const char* password)
{
    if (!addressText)
        return false;
    long parts[4] = {};
    long port = 0;
    bool sound = ReadAddressText(addressText, parts, port);
    if (sound) {
        char written[64];
        std::snprintf(written, sizeof written, "%ld.%ld.%ld.%ld:%ld", parts[0], parts[1], parts[2], parts[3], port);
        sound = std::strcmp(written, addressText) == 0 && port >= 1 && port <= 65535 &&
                std::all_of(std::begin(parts), std::end(parts), [](long part) { return part >= 0 && part <= 255; });
    }
    if (!sound) {
        SESSION_TRACE(1,
                      "Join address has wrong format '%s'. Format should be ipA.ipB.ipC.ipD:port where ipX can be "
                      "max 255 and port max 65535.",
                      NetCommHostingPrintable(addressText).c_str());
        return false;
    }
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return false;
    HostingState& hosting = Hosting();
    hosting.joinAddress = static_cast<uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
    hosting.joinPort = static_cast<uint16_t>(port);
    // Set before the request, which passes on GetPassword().
    SetPassword(password);
    if (connection->JoinSession(addressText, GetPassword()) != VirIvevuv::kResultOk)
        return false;
    // From here on the request is with the transport. Join calls this function again for each
    // resend, so these steps have to bear repeating: the mode goes back to joining, and old kicks
    // and the last disconnect text are cleared.
    SetTrackOpen(true);
    NetCommImpl::ClockResyncCountdown() = kClockResyncSeconds;
    SetMode(kNetClientJoining);
    NetCommImpl::EditKicks().clear();
    SetDisconnectText("");
    return true;
}

// Returns the English text, which MakeJoinFailureText hands to the dictionary. The codes 1 to 4
// come from GetJoinFailure; the timeout is found by Join's own clock.
const char* NetComm::GetJoinFailureText(int32_t code)
{
    switch (code) {
    case 1: return "Incompatible game versions.";
    case 2: return "The game is full.";
    case 3: return "You can only join during practice or qualify sessions";
    case 4: return "Bad password.";
    case kJoinTimedOut: return "Join timed out.";
    default: return "No join failure.";
    }
}

// Returns 0 while there is nothing to report: no connection, a transport that is not idle, or no
// result yet. The message is emptied first, so a caller who polls does not see an old one.
int32_t NetComm::GetJoinFailure(char* message, int size)
{
    if (message && size > 0)
        message[0] = '\0';
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection || connection->GetState() != VirIvevuv::kStateIdle)
        return 0;
    char hostMessage[VirIvevuv::kJoinMessageBytes] = {};
    const int result = connection->GetJoinResult(hostMessage);
    // Closes the buffer whatever the transport wrote, before it is read as a string.
    hostMessage[sizeof hostMessage - 1] = '\0';
    if (message && size > 0)
        std::snprintf(message, static_cast<size_t>(size), "%s", NetCommHostingPrintable(hostMessage).c_str());
    switch (result) {
    case VirIvevuv::kJoinNoResult: return 0;
    case VirIvevuv::kJoinRefusedWithMessage: return 1;
    case VirIvevuv::kJoinRefusedFull: return 2;
    case VirIvevuv::kJoinRefusedPassword: return 4;
    // Any other result counts as a host that is not letting players in now, the one refusal after
    // which Join keeps asking.
    default: return 3;
    }
}

// The loop runs on the main thread until the join ends by itself or the program is asked
// to quit; it reads only the transport's state and join result, which the network thread
// writes under their own locks.
bool NetComm::Join()
{
    const NetCommandLine& line = GetCommandLine();
    if (!line.autoJoin)
        return false;
    gPlayerFile.SelectGameMode(kModeMultiplayer);
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
        connection->ResumeThread();
    // Copies, so that each resend uses the address and password Join started with.
    const std::string address = line.joinAddress;
    const std::string password = line.password;
    if (!JoinByAddress(address.c_str(), password.c_str())) {
        SESSION_TRACE(1, "Could not autojoin session @ \"%s\"", NetCommHostingPrintable(address.c_str()).c_str());
        return false;
    }
    if (!JoinPages::GoToPage(JoinPages::kWaitPage)) {
        SESSION_TRACE(1, "Could not switch to AutoJoin wait page...  Autojoin was not attempted");
        return false;
    }
    const double timeout = gPlayerFile[pf::NetJoinTimeout].Get();
    const double start = NetCommImpl::JoinClock();
    SESSION_TRACE(2, "AutoJoin started");
    // Draws the waiting page with the full time before the first round of the loop.
    SetJoinStatus(timeout);
    JoinPages::DrawMenuFrame();
    int attempt = 1;
    double nextResend = kResendSeconds;
    int32_t lastCode = 0;
    char hostMessage[VirIvevuv::kJoinMessageBytes] = {};
    for (;;) {
        // Real time for pacing the frame, apart from JoinClock, which AdvanceJoinClock can move
        // ahead.
        const auto roundStart = std::chrono::steady_clock::now();
        Hosting().joinAttempts = attempt;
        // Looked at before the clock, so a player let in during the last moment still joins.
        if (GetMode() == kNetClient) {
            EnterJoinedSession(attempt);
            return true;
        }
        const double elapsed = NetCommImpl::JoinClock() - start;
        const bool timedOut = elapsed > timeout;
        // Once the time is up the transport is not asked again, and the timeout text is shown
        // whatever code came last.
        if (!timedOut)
            lastCode = GetJoinFailure(hostMessage, sizeof hostMessage);
        if (timedOut || lastCode != 0) {
            JoinPages::SetJoinFailureText(NetCommImpl::MakeJoinFailureText(lastCode, hostMessage, timedOut).c_str());
            // A host that is not letting players in now is asked again until the time is
            // up; the last answer before then does not keep the loop going.
            if (timedOut || lastCode != 3) {
                SESSION_TRACE(1, "AutoJoin failed: %s", JoinPages::GetJoinFailureText());
                JoinPages::GoToPage(JoinPages::kFailurePage);
                JoinPages::SetFailurePageClose(true);
                return false;
            }
        }
        // The next time is moved by a fixed step and not counted from now, so a slow round does
        // not shift the later resends.
        if (elapsed >= nextResend) {
            nextResend += kResendSeconds;
            ++attempt;
            SESSION_TRACE(2, "AutoJoin attempt %d", attempt);
            // The result is not needed: if this request cannot go out, the loop goes on until the
            // next resend or the timeout.
            JoinByAddress(address.c_str(), password.c_str());
        }
        SetJoinStatus(timeout - elapsed);
        NetCommImpl::RunJoinRoundHook(elapsed);
        JoinPages::DrawMenuFrame();
        if (gOSMan.PumpMessages() < 0) {
            SESSION_TRACE(1, "AutoJoin ended: the program is quitting");
            return false;
        }
        const double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - roundStart).count();
        // Sleeps off the rest of a 60 Hz frame: after 5 ms of work 11.67 ms remain, cut to 11 and
        // raised to 12. The extra millisecond makes up for the cut, so the sleep is never 0.
        if (spent < kMenuFrameSeconds)
            plat::SleepMs(static_cast<int>((kMenuFrameSeconds - spent) * 1000.0) + 1);
    }
}

namespace {
// A mailbox for one request: a newer one replaces one not yet taken, and a negative number means
// that it is empty.
int32_t adminRequest = -1;
int32_t adminSlot = -1;
bool driverChangeAllowed = false;
int32_t requestedDriver = -1;
} // namespace

bool NetComm::SendAdminRequest(int32_t request, int32_t slot)
{
    adminRequest = request;
    adminSlot = slot;
    return false;
}

// Hands the waiting request over once. Both pointers must be valid when one is waiting; with none
// they are left untouched.
bool NetComm::TakeAdminRequest(int32_t* request, int32_t* slot)
{
    if (adminRequest < 0)
        return false;
    *request = adminRequest;
    *slot = adminSlot;
    adminRequest = adminSlot = -1;
    return true;
}

bool NetComm::CanChangeDriver() { return driverChangeAllowed; }
void NetComm::SetCanChangeDriver(bool allowed) { driverChangeAllowed = allowed; }
void NetComm::RequestDriverChange(int32_t driver) { requestedDriver = driver; }

// Returns -1 when no change was asked for. Reading empties the request, so each one is acted on
// once.
int32_t NetComm::TakeRequestedDriverChange()
{
    const int32_t driver = requestedDriver;
    requestedDriver = -1;
    return driver;
}

} // namespace tarn
