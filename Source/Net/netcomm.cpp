/*
 * Runs the game's side of a network session, from the command-line switches over the transport's
 * creation to the frame work between race loop and connection. The static NetComm methods share a
 * few file-level records (gNet, gSwitches, gSessionRecords, gHudView), while messages and player
 * tables are left to NetCommImpl. CreateTransport makes the connection the networked methods look
 * for; Init, SynchronizeWithServer and Post then frame a session, with Receive, Update and Flush
 * working in between. Close leaves a session but keeps the connection, and Exit destroys it. Reset
 * calls Exit before it puts the records back to their defaults.
 */
#include "Net/netcomm.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Dictionary.h"
#include "NetCommon/landiscovery.h"
#include "NetCommon/lobby.h"
#include "Platform/Content/Identity.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/VehicleInterpolator.h"

#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/LatencyTracker.h"
#include "Net/GuaranteeTest.h"
#include "Net/NetCommImpl.h"
#include "Net/NetOutQueue.h"
#include "Net/NetSessionSettings.h"
#include "Net/WinsockConnection.h"

namespace tarn {

namespace {
// Also the length of the remote velocity changes and of the HUD's ping and silence arrays, so one
// bound serves all of them. The slotNodes array in NetState states the same 105 as a literal and
// has to follow a change here.
constexpr int kSlotInterpolators = 105;

// Reset assigns a fresh NetState, so each default given here is also the value after a reset.
struct NetState {
    int32_t mode = kNetOff;
    bool serverNode = false;
    int32_t localNode = 0;
    int32_t hostNode = 0;
    // Read only while there is no connection. Until slotNodesSet is true the entries do not count,
    // and GetSlotNodeId answers with localNode.
    int32_t slotNodes[105] = {};
    bool slotNodesSet = false;
    bool dedicatedSession = false;
    // A one-shot signal: NotifyConnectionLost raises it, and the next networked Update clears it
    // and returns false.
    bool connectionLost = false;
    bool arcade = false;
    uint8_t forcedPitStop = 0;
    uint8_t superPole = 0;
    int32_t watchedVehicle = -1;
    // The transport's port range as asked and as created, and whether it was.
    uint16_t firstPort = VirIvevuv::ConnectionSettings::kDefaultFirstPort;
    uint16_t lastPort = VirIvevuv::ConnectionSettings::kDefaultLastPort;
    // The range handed to the transport after the cut in CreateTransport, not the range asked for.
    // Both stay 0 until a creation has been tried, even if that attempt then fails.
    uint16_t createdFirstPort = 0;
    uint16_t createdLastPort = 0;
    char version[32] = {};
    bool transportCreated = false;
    // Locked in CreateTransport and given back in Exit, which has to happen while the connection
    // still exists.
    VirIvevuv::SessionDescription* description = nullptr;
    std::string password;
    std::string networkName;
    std::string statusText;
    std::string joinStatusText;
    std::string ownDriverName;
    // Holds CheckConnection to a single notice for a lost connection; Init clears it for the next
    // session.
    bool connectionLostShown = false;
    bool menusRequested = false;
    // The session's settings as last published here or read from the host; the race
    // code's getters read their rules from it.
    NetSessionSettings settings;
    NetComm::Competition competition;
    NetComm::LobbyFlags lobby;
    // Pairs of node id and status. A node has at most one entry, because
    // SetNodeAuthenticationStatus looks for a known node before it appends.
    std::vector<std::pair<int32_t, int32_t>> authenticationStatus;
};
NetState gNet;

// What the session layer keeps of its players and its sending.
struct SessionRecords {
    std::string gameName;
    // Indexed by slot and meaningful only where playerKnown is true. GetSlotPlayerInfo falls back
    // on these when the slot has no live player record.
    NetComm::SlotPlayerInfo players[NetCommandLine::kMaxPlayers];
    bool playerKnown[NetCommandLine::kMaxPlayers] = {};
    bool platformIdentities = false;
    // Pairs of node id and account, one per node. Two nodes may carry the same account;
    // FindNodeOfAccount then returns the one added first.
    std::vector<std::pair<int32_t, uint32_t>> nodeAccounts;
    std::vector<NetComm::SentRecord> sent;
};
SessionRecords gSessionRecords;
NetCommandLine gSwitches;
} // namespace

namespace {
// What the HUD reads of the session: the player records' flags, the next track and
// session, and each slot's node timing.
struct HudView {
    int flaggedPlayers = 0;
    bool nextTrack = false;
    // In seconds. CheckConnection keeps subtracting the frame time past zero, so readers must test
    // for a value above 0 and not for one equal to 0.
    float nextSessionCountdown = 0.0f;
    float ping[kSlotInterpolators] = {};
    float silence[kSlotInterpolators] = {};
};
HudView gHudView;
} // namespace

namespace {
// The longest join address text read from the command line.
constexpr size_t kMaxJoinAddress = 83;

// Accepts 0 to 104. The HUD setters ignore other slots, and the getters answer 0 or false for
// them.
bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotInterpolators; }

// The text after a switch and its blank, when that starts with a double quote: up to
// the next one, cut to maxLength. False when the switch or either quote is missing.
bool ReadQuoted(const char* commandLine, const char* key, size_t maxLength, std::string& value)
{
    // The key includes its own trailing blank, so the quote must be the very next character. One
    // blank before the quote matches; a second blank makes the read fail and leaves value
    // untouched.
    const char* at = FindTextNoCase(commandLine, key);
    if (!at || at[std::strlen(key)] != '"')
        return false;
    const char* begin = at + std::strlen(key) + 1;
    const char* end = std::strchr(begin, '"');
    if (!end)
        return false;
    // The closing quote is found before the cut, so an overlong text is shortened and not refused:
    // with a limit of 15, a quoted text of 20 characters yields its first 15.
    value.assign(begin, std::min(static_cast<size_t>(end - begin), maxLength));
    return true;
}

const char* SkipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// One word after the switch and any blanks, ending at a blank, tab, CR or LF; cut to
// maxLength.
bool ReadWord(const char* commandLine, const char* key, size_t maxLength, std::string& value)
{
    const char* at = FindTextNoCase(commandLine, key);
    if (!at)
        return false;
    const char* begin = SkipBlanks(at + std::strlen(key));
    // A line that ends or breaks right after the switch gives length 0. That counts as no word,
    // and value keeps what it held, which lets callers pass a setting directly.
    const size_t length = std::strcspn(begin, " \t\r\n");
    if (length == 0)
        return false;
    value.assign(begin, std::min(length, maxLength));
    return true;
}

// A name in double quotes (blanks kept) or one word, after any blanks.
bool ReadName(const char* commandLine, const char* key, size_t maxLength, std::string& value)
{
    const char* at = FindTextNoCase(commandLine, key);
    if (!at)
        return false;
    const char* begin = SkipBlanks(at + std::strlen(key));
    // Without an opening quote ReadWord searches for the key again and takes one word. So +name
    // Red Fox gives Red, while +name "Red Fox" gives Red Fox. An opening quote without a closing
    // one is refused outright, not read as a word.
    if (*begin != '"')
        return ReadWord(commandLine, key, maxLength, value);
    const char* end = std::strchr(begin + 1, '"');
    if (!end)
        return false;
    value.assign(begin + 1, std::min(static_cast<size_t>(end - begin - 1), maxLength));
    return true;
}

bool ReadNumber(const char* commandLine, const char* key, int32_t& value)
{
    const char* at = FindTextNoCase(commandLine, key);
    if (!at)
        return false;
    char* end = nullptr;
    const long number = std::strtol(at + std::strlen(key), &end, 10);
    // strtol leaves end at its starting point when it finds no digits, which separates a missing
    // number from a real 0. The value is then left alone, so a default survives.
    if (end == at + std::strlen(key))
        return false;
    // Where long has 64 bits, a number beyond the int32 range is pulled to the nearest limit
    // instead of losing its upper bits in the cast.
    value = static_cast<int32_t>(std::clamp<long>(number, INT32_MIN, INT32_MAX));
    return true;
}

// "+naport " and a text cut at the first blank, CR, LF, tab or full stop: "first-last"
// or one port. Ports name what the admin console listens on: a value outside 1..65535
// or a range that runs backwards is refused rather than wrapped.
void ReadPortRange(const char* commandLine, NetCommandLine& s)
{
    const char* at = FindTextNoCase(commandLine, "+naport ");
    if (!at)
        return;
    const char* begin = at + std::strlen("+naport ");
    const std::string text(begin, std::strcspn(begin, " \t\r\n."));
    long first = 0;
    long last = 0;
    const size_t hyphen = text.find('-');
    const auto number = [](const std::string& digits, long& out) {
        // Six digits at most keep strtol far from overflow, and the digit test rules out signs and
        // blanks, so no negative number gets as far as the range check.
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::strtol(digits.c_str(), nullptr, 10);
        return true;
    };
    bool read = false;
    if (hyphen == std::string::npos) {
        read = number(text, first);
        last = first;
    } else {
        read = number(text.substr(0, hyphen), first) && number(text.substr(hyphen + 1), last);
    }
    // With first at least 1, last at most 65535 and first not above last, both ends are in range.
    // "9000" stores 9000 twice and "9000-9010" stores both ends. "9010-9000", "0" and "9000-" are
    // refused, the last because the text after its hyphen is empty.
    if (!read || first < 1 || last > 65535 || first > last) {
        SESSION_TRACE(1, "NetComm refused the admin port text \"%s\"", text.c_str());
        return;
    }
    s.adminFirstPort = static_cast<int32_t>(first);
    s.adminLastPort = static_cast<int32_t>(last);
}

// "+openpipe " and the pipe's name. The name becomes part of a socket path: one that
// could leave its folder, or holds anything but a plain name's characters, is refused.
void ReadPipeName(const char* commandLine, NetCommandLine& s)
{
    std::string name;
    if (!ReadWord(commandLine, "+openpipe ", 255, name))
        return;
    // A single dot may stand in the name but two in a row may not, and a slash fails the character
    // test. The cast to unsigned char is needed because isalnum is undefined for negative char
    // values.
    const bool plain = name.find("..") == std::string::npos &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                       });
    if (!plain) {
        SESSION_TRACE(1, "NetComm refused the pipe name \"%s\"", name.c_str());
        return;
    }
    s.pipeName = name;
}

// The command line as traced: the password's value never reaches the log.
std::string MaskPassword(const char* commandLine)
{
    // Works on a copy, because the readers after the trace need the real text. For example,
    // +password "abc" +host is traced as +password "***" +host.
    std::string text = commandLine;
    size_t from = 0;
    for (;;) {
        const char* at = FindTextNoCase(text.c_str() + from, "+password ");
        if (!at)
            return text;
        size_t begin = static_cast<size_t>(at - text.c_str()) + std::strlen("+password ");
        while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t'))
            ++begin;
        if (begin < text.size() && text[begin] == '"')
            ++begin;
        // An unquoted value has no closing quote of its own. The mask then runs to the next quote
        // on the line or to its end, hiding more than the value instead of less.
        size_t end = text.find('"', begin);
        if (end == std::string::npos)
            end = text.size();
        text.replace(begin, end - begin, "***");
        // Going on behind the three asterisks masks a repeated switch too, and keeps the search
        // from finding the same one for ever.
        from = begin + 3;
    }
}
} // namespace

// Calls add up: flags are turned on but not off again, and a switch that is missing or malformed
// leaves the earlier value in place.
void NetComm::ParseCommandLine(const char* commandLine)
{
    if (!commandLine)
        return;
    NetCommandLine& s = gSwitches;
    SESSION_TRACE(2, "NetComm checking command line: \"%s\"", MaskPassword(commandLine).c_str());
    // Only the length is traced, in keeping with the masked command line above.
    if (ReadQuoted(commandLine, "+password ", 15, s.password))
        SESSION_TRACE(2, "Setting Game Password (%d characters)", static_cast<int>(s.password.size()));
    s.noGui = s.noGui || FindTextNoCase(commandLine, "+nogui");
    // A dedicated server wins over +host: with both on the line autoHost is not set by this call.
    // It also switches the configuration to windowed mode.
    if (FindTextNoCase(commandLine, "+dedicated")) {
        s.dedicated = true;
        gConfig.windowedMode = true;
        SESSION_TRACE(2, "NetComm runs as a dedicated server");
    } else if (FindTextNoCase(commandLine, "+host")) {
        s.autoHost = true;
        SESSION_TRACE(2, "NetComm activated autohost mode");
    }
    std::string gameName;
    if (ReadQuoted(commandLine, "+gamename ", 63, gameName) && !gameName.empty()) {
        s.gameName = gameName;
        SESSION_TRACE(2, "Setting Game Name to: \"%s\"", s.gameName.c_str());
    }
    std::string playerName;
    if (ReadName(commandLine, "+name ", 30, playerName) && !playerName.empty()) {
        s.playerName = playerName;
        SESSION_TRACE(2, "NetComm set network name to \"%s\"", s.playerName.c_str());
    }
    int32_t players = 0;
    if (ReadNumber(commandLine, "+maxplayers ", players))
        s.maxPlayers = std::clamp(players, NetCommandLine::kMinPlayers, NetCommandLine::kMaxPlayers);
    std::string passenger;
    if (ReadQuoted(commandLine, "+passenger ", 63, passenger) && !passenger.empty()) {
        s.passenger = passenger;
        SESSION_TRACE(2, "Setting Passenger Slot to Passenger");
    }
    s.autoStart = s.autoStart || FindTextNoCase(commandLine, "+autostart");
    // The result can be ignored, since a failed read leaves the master address as it was. The same
    // holds for the admin timeout below.
    ReadWord(commandLine, "+master ", 79, s.master);
    s.adminActive = s.adminActive || FindTextNoCase(commandLine, "+naactive");
    ReadPortRange(commandLine, s);
    ReadNumber(commandLine, "+natimeout ", s.adminTimeout);
    ReadPipeName(commandLine, s);
    std::string joinAddress;
    // The join mode needs an address: +join with nothing after it changes neither autoJoin nor
    // joinAddress.
    if (ReadWord(commandLine, "+join ", kMaxJoinAddress, joinAddress)) {
        s.autoJoin = true;
        s.joinAddress = joinAddress;
        SESSION_TRACE(2, "NetComm activated autojoin of \"%s\"", s.joinAddress.c_str());
    }
}

const NetCommandLine& NetComm::GetCommandLine()
{
    return gSwitches;
}

void NetComm::CreateTransport()
{
    SESSION_TRACE(2, "Entered NetComm::CreateTransport()");
    // With a connection already there the call changes nothing, so ports set in the meantime wait
    // until Exit has destroyed it and the transport is created anew.
    if (NetCommImpl::GetConnection())
        return;
    VirIvevuv::ConnectionSettings settings;
    settings.response = &NetCommImpl::Response();
    // The upper end is computed as int, so it cannot wrap near the top of the port range, and the
    // minimum with lastPort keeps it a valid uint16. Asking for 65530 to 65535 gives a sum of
    // 65546 and therefore 65535; asking for 20000 to 20100 is cut to 20016.
    settings.firstPort = gNet.firstPort;
    // The transport's range is 17 ports; a wider one is cut to it.
    settings.lastPort = static_cast<uint16_t>(std::min<int>(
        gNet.lastPort, gNet.firstPort + (VirIvevuv::ConnectionSettings::kDefaultLastPort -
                                         VirIvevuv::ConnectionSettings::kDefaultFirstPort)));
    std::snprintf(settings.applicationId, sizeof settings.applicationId, "VORANTE");
    std::snprintf(gNet.version, sizeof gNet.version, "%s", gGame.GetVersion().c_str());
    gNet.createdFirstPort = settings.firstPort;
    gNet.createdLastPort = settings.lastPort;
    VirIvevuv::Connection* connection = nullptr;
    // The LAN ports are taken whether or not the connection comes about: the LAN pages
    // search with them all the same.
    SetLanResponderPorts(gPlayerFile.lanFirstPort, gPlayerFile.lanEndPort);
    if (!VirIvevuv::CreateConnection(settings, &connection)) {
        SESSION_TRACE(1, "NetComm could not create its connection");
        // With the mode off, IsNetworked answers false, and the frame methods do nothing after a
        // failed creation.
        gNet.transportCreated = false;
        gNet.mode = kNetOff;
        return;
    }
    NetCommImpl::SetConnection(connection);
    gNet.transportCreated = true;
    // The description stays locked for the program's life: the session's settings are
    // written into it in place.
    gNet.description = connection->LockSessionDescription();
    NetCommImpl::PublishThreadValues();
    // A joiner names its installed tracks; a host with a track rotation lets in only
    // joiners that have every track of it.
    connection->SetJoinTextProvider([](std::string& text) { text = NetCommImpl::MakeJoinText(); });
    connection->SetJoinTextCheck(
        [](const std::string& text, std::string& message) { return NetCommImpl::CheckJoinText(text, message); });
}

bool NetComm::IsTransportCreated() { return gNet.transportCreated; }

void NetComm::SetTransportPortsForTest(uint16_t firstPort, uint16_t lastPort) { SetTransportPorts(firstPort, lastPort); }

// Takes effect only at the next CreateTransport, which copies these values. GetTransportPorts goes
// on reporting the range of the last creation.
void NetComm::SetTransportPorts(uint16_t firstPort, uint16_t lastPort)
{
    gNet.firstPort = firstPort;
    gNet.lastPort = lastPort;
}

void NetComm::GetTransportPorts(uint16_t& firstPort, uint16_t& lastPort)
{
    firstPort = gNet.createdFirstPort;
    lastPort = gNet.createdLastPort;
}

const char* NetComm::GetVersionText() { return gNet.version; }

// Asking for the mode can change it: a joining client becomes a full client as soon as the
// connection reports that it has joined. IsNetworked and IsHost go through here and so may trigger
// the step; GetRawMode returns the stored value without it.
int32_t NetComm::GetMode()
{
    if (gNet.mode == kNetClientJoining) {
        VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
        if (connection && connection->GetState() == VirIvevuv::kStateJoined)
            gNet.mode = kNetClient;
    }
    return gNet.mode;
}
int32_t NetComm::GetRawMode() { return gNet.mode; }
// Both dedicated flags are derived from the mode on each call, so a change to any other mode
// clears them.
void NetComm::SetMode(int32_t mode)
{
    gNet.mode = mode;
    gNet.serverNode = mode == kNetDedicatedHost;
    gNet.dedicatedSession = mode == kNetDedicatedHost;
}
bool NetComm::IsNetworked() { return GetMode() != kNetOff; }
bool NetComm::IsHost()
{
    const int32_t mode = GetMode();
    return mode == kNetDedicatedHost || mode == kNetPlayerHost;
}
// The +dedicated switch is enough by itself, so this is already true before a session is hosted
// and remains true after Close has turned the mode off.
bool NetComm::IsServerNode() { return GetMode() == kNetDedicatedHost || gNet.serverNode || gSwitches.dedicated; }
bool NetComm::IsThrottling() { return NetCommImpl::IsHost() && gPlayerFile[pf::Throttling].Get(); }
bool NetComm::IsDedicatedServerMode() { return IsServerNode() && DedicatedServer::Instance().IsServerMode(); }
// The menu loop's first call hands the program to the server's loop; when that ends, the
// menus quit and the program leaves.
bool NetComm::RunDedicatedServer()
{
    DedicatedServer& server = DedicatedServer::Instance();
    // The second test stops a nested start: a call made while the server is in its server mode
    // returns false and does not run it again.
    if (!gSwitches.dedicated || server.IsServerMode())
        return false;
    server.Run();
    return true;
}

void NetComm::SetPassword(const char* text)
{
    // Null clears the password, and a longer text is cut to 31 characters. The explicit null
    // checks are needed because neither strlen nor std::string accepts a null pointer.
    gNet.password.assign(text ? text : "", 0, text ? std::min<size_t>(std::strlen(text), 31) : 0);
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    // Only a host passes the password on to the connection; on other machines it is just stored.
    if (connection && NetCommImpl::IsHost())
        connection->SetPassword(gNet.password.c_str());
}
const char* NetComm::GetPassword() { return gNet.password.c_str(); }
void NetComm::SetNetworkName(const char* text)
{
    gNet.networkName.assign(text ? text : "", 0, text ? std::min<size_t>(std::strlen(text), 79) : 0);
}
// An empty name comes back as null and not as an empty text, so callers have to test the pointer
// before they use it.
const char* NetComm::GetNetworkName() { return gNet.networkName.empty() ? nullptr : gNet.networkName.c_str(); }
bool NetComm::IsAcceptingJoins()
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    // The accepting state belongs to WinsockConnection. With no connection, or with one of another
    // kind, the cast gives null and the answer is false.
    auto* winsock = connection ? dynamic_cast<VirIvevuv::WinsockConnection*>(connection->GetImpl()) : nullptr;
    return winsock && winsock->IsAcceptingJoins();
}
int NetComm::CountNodesOfKind(int32_t kind)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    return connection ? connection->CountNodes(kind) : 0;
}
bool NetComm::IsNextSessionNoticeShown() { return gHudView.nextSessionCountdown > 0.0f; }
bool NetComm::IsTrackChangePending() { return gHudView.nextTrack; }
bool NetComm::SetViewedSlot(int32_t slot)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return false;
    NetPlayerInfo own;
    int length = 0;
    // Reads the own record back, compares, and publishes only a change, so repeated calls with the
    // same slot send nothing. False therefore also means that nothing had to be done, not only
    // that something failed. The slot is compared as one byte: -1 is kept as 255.
    if (connection->GetLocalNodeData(own.Bytes(), NetPlayerInfo::kSize, &length) != VirIvevuv::kResultOk ||
        length != NetPlayerInfo::kSize || own.GetViewedSlot() == static_cast<uint8_t>(slot))
        return false;
    own.SetViewedSlot(static_cast<uint8_t>(slot));
    return SetOwnPlayerInfo(own.Bytes());
}
void NetComm::SetStatusText(const char* text) { gNet.statusText = text ? text : ""; }
const char* NetComm::GetStatusText()
{
    // A LAN search's news arrive on its own thread and wait for the main thread here.
    TakeLanStatusText();
    // The pointer refers to the stored text and may go stale when that text changes, so callers
    // should copy what they want to keep.
    return gNet.statusText.c_str();
}
const char* NetComm::GetJoinStatusText() { return gNet.joinStatusText.c_str(); }
void NetCommImpl::SetJoinStatusText(const char* text) { gNet.joinStatusText = text ? text : ""; }
bool NetComm::IsNodeCompetitionApproved(int32_t node)
{
    // Competition mode 0 asks for no approval and lets any node pass. In other modes a node
    // without an entry counts as not approved.
    if (gNet.competition.mode == 0)
        return true;
    for (const auto& [known, status] : gNet.authenticationStatus)
        if (known == node)
            return status == kAuthenticationApproved;
    return false;
}
void NetComm::SetNodeAuthenticationStatus(int32_t node, int32_t status)
{
    for (auto& entry : gNet.authenticationStatus) {
        if (entry.first == node) {
            entry.second = status;
            return;
        }
    }
    gNet.authenticationStatus.emplace_back(node, status);
}
int32_t NetComm::GetNodeAuthenticationStatus(int32_t node)
{
    for (const auto& [known, status] : gNet.authenticationStatus)
        if (known == node)
            return status;
    // Also the answer for a node without an entry, so a stored 0 and an unknown node look the same
    // to the caller.
    return 0;
}
NetComm::Competition& NetComm::EditCompetition() { return gNet.competition; }
NetComm::LobbyFlags& NetComm::EditLobbyFlags() { return gNet.lobby; }

namespace {

// The own player record as the transport holds it; false without a whole one.
bool ReadOwnRecord(NetPlayerInfo& own)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    int length = 0;
    // A success with a different length still counts as no record. The test on length must stay
    // behind the call that fills it.
    return connection &&
           connection->GetLocalNodeData(own.Bytes(), NetPlayerInfo::kSize, &length) == VirIvevuv::kResultOk &&
           length == NetPlayerInfo::kSize;
}

} // namespace

// Before the transport holds a record of this node, the record is the empty one.
bool NetComm::ResetOwnPlayerInfo()
{
    // Writes nothing and only reports: true when this machine is networked and its record is
    // missing or marked as having no car. Offline it is false.
    if (!IsNetworked())
        return false;
    NetPlayerInfo own;
    return !ReadOwnRecord(own) || own.GetKind() == NetPlayerInfo::kKindNoCar;
}

// The session's sending reads it once the session protocol carries car states.
void NetComm::SetWatchedVehicle(int32_t vehicleId) { gNet.watchedVehicle = vehicleId; }
int32_t NetComm::GetWatchedVehicle() { return gNet.watchedVehicle; }


// The array is created once and not deleted, so a returned pointer stays valid until the program
// ends.
VehicleInterpolator* NetComm::GetSlotInterpolator(int slot)
{
    // Built on first use: 105 records of two states each stay out of programs that never
    // join a session.
    static VehicleInterpolator* const interpolators = new VehicleInterpolator[kSlotInterpolators];
    // Callers must be ready for null; ResetInterpolators can skip the test because its loop stays
    // within the same bound.
    if (slot < 0 || slot >= kSlotInterpolators)
        return nullptr;
    return &interpolators[slot];
}

namespace {
// Wrapping the three components makes new[] start them at zero and lets a single assignment clear
// them.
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
    // Both stores are cleared in the same pass, so velocity changes gathered for earlier cars do
    // not outlive their interpolators. The first call also creates the two arrays.
    for (int slot = 0; slot < kSlotInterpolators; ++slot) {
        GetSlotInterpolator(slot)->Reset();
        RemoteVelocityChanges()[slot] = VelocityChange{};
    }
}

void NetComm::AddRemoteVelocityChange(int slot, const float change[3])
{
    if (slot < 0 || slot >= kSlotInterpolators)
        return;
    // Changes add up until ResetInterpolators clears them, and reading them does not use them up:
    // 0.5 and then 0.25 on one axis read back as 0.75 each time.
    float* kept = RemoteVelocityChanges()[slot].v;
    for (int i = 0; i < 3; ++i)
        kept[i] += change[i];
}

void NetComm::GetRemoteVelocityChange(int slot, float out[3])
{
    // Zeroed before the slot test, so the caller gets a defined result for a slot out of range as
    // well.
    out[0] = out[1] = out[2] = 0.0f;
    if (slot < 0 || slot >= kSlotInterpolators)
        return;
    const float* kept = RemoteVelocityChanges()[slot].v;
    for (int i = 0; i < 3; ++i)
        out[i] = kept[i];
}


// A dedicated host knows from its mode; the other machines from the host's settings.
bool NetComm::IsDedicatedSession()
{
    return gNet.dedicatedSession || gNet.settings.HasFlag(NetSessionSettings::kFlagDedicated);
}
bool NetComm::GetArcadeFlag() { return gNet.arcade; }
void NetComm::SetArcadeFlag(bool on) { gNet.arcade = on; }
uint8_t NetComm::GetSessionForcedPitStop() { return gNet.forcedPitStop; }
uint8_t NetComm::GetSessionSuperPole() { return gNet.superPole; }
void NetComm::SetSessionForcedPitStop(uint8_t value) { gNet.forcedPitStop = value; }
void NetComm::SetSessionSuperPole(uint8_t value) { gNet.superPole = value; }

void NetComm::Receive()
{
    if (!IsNetworked())
        return;
    NetCommImpl::PublishThreadValues();
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
        connection->Wake(256);
    NetCommImpl::ReceiveAll();
    // Follows the receiving, so the decision about collisions can build on what this frame's
    // messages brought.
    UpdateCollisionsByLatency();
}


bool NetComm::SetSessionSettings(const NetSessionSettings& settings)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return false;
    VirIvevuv::SessionDescription* description = connection->LockSessionDescription();
    if (!description)
        return false;
    // The current description is fetched first so that the fields not set here are published again
    // with the values they had.
    connection->GetSessionDescription(description);
    description->SetData(settings.Bytes(), NetSessionSettings::kSize);
    // The player limit stands both in the settings record and in the description itself. Writing
    // both from the same byte keeps them from drifting apart.
    description->maxPlayers = settings.U8(NetSessionSettings::kMaxPlayers);
    const bool published = connection->SetSessionDescription(description) == VirIvevuv::kResultOk;
    connection->UnlockSessionDescription(description);
    // The local copy changes only after a successful publish, so the rule getters do not run ahead
    // of what the session was given. The unlock above is reached on success and on failure alike.
    if (published)
        gNet.settings = settings;
    return published;
}

namespace {

// The description's data into the settings; the number of bytes copied, -1 when no
// description could be read.
int CopySessionSettings(VirIvevuv::Connection& connection, NetSessionSettings& settings, int& maxPlayers)
{
    VirIvevuv::SessionDescription* description = connection.LockSessionDescription();
    if (!description)
        return -1;
    // Stays -1 when the description cannot be read, which callers can tell from a readable
    // description without data, where the result is 0.
    int length = -1;
    if (connection.GetSessionDescription(description) == VirIvevuv::kResultOk) {
        uint8_t bytes[NetSessionSettings::kSize] = {};
        length = 0;
        description->GetData(bytes, &length, NetSessionSettings::kSize);
        // The reported length is brought within the buffer before it is used, so ReadReceived is
        // not told of more bytes than were provided. A short record is still read into settings,
        // and it is for the caller to judge the returned length.
        length = std::clamp(length, 0, NetSessionSettings::kSize);
        if (length > 0)
            settings.ReadReceived(bytes, length);
        maxPlayers = description->maxPlayers;
    }
    connection.UnlockSessionDescription(description);
    return length;
}

} // namespace

bool NetComm::GetSessionSettings(NetSessionSettings& settings)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return false;
    // A description without a whole record leaves the caller's settings as they were.
    NetSessionSettings read = settings;
    int maxPlayers = 0;
    if (CopySessionSettings(*connection, read, maxPlayers) != NetSessionSettings::kSize)
        return false;
    settings = read;
    // The node counts come from the connection and the limit from the description, replacing
    // whatever the record's bytes said about them.
    settings.SetU8(NetSessionSettings::kHumanNodes, static_cast<uint8_t>(connection->CountNodes(VirIvevuv::kNodeJoined)));
    settings.SetU8(NetSessionSettings::kAiNodes, static_cast<uint8_t>(connection->CountNodes(VirIvevuv::kNodeLocalExtra)));
    settings.SetU8(NetSessionSettings::kMaxPlayers, static_cast<uint8_t>(maxPlayers));
    // Refreshes the copy behind the rule getters, so a call made only for this effect, as in Init,
    // is useful even if its result is dropped.
    gNet.settings = settings;
    return true;
}

bool NetComm::ReadSessionSettings(NetSessionSettings& settings)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    int maxPlayers = 0;
    // Looser than GetSessionSettings: it writes directly into the caller's settings, accepts a
    // short or empty record, and leaves both the node counts and gNet.settings alone.
    return connection && CopySessionSettings(*connection, settings, maxPlayers) >= 0;
}

namespace {

constexpr float kConnectionLostSeconds = 5.0f;
// Update posts its notice under this type through PostUnique on each frame with an idle
// connection, while CheckConnection posts once under the HUD type.
constexpr int kConnectionLostFrameType = 1;
constexpr int kConnectionLostHudType = 3;

// Remote cars of a lost session stay where they are, unseen and not to be hit.
void HideRemoteCars()
{
    // Update repeats this on each frame while the connection is idle, so a remote car that enters
    // the active list later is treated as well.
    for (int i = 0; i < gDynMan.GetActiveCount(); ++i) {
        Slot* slot = gDynMan.GetListEntry(i);
        if (slot && slot->GetVehicle().GetController() == kControllerRemote) {
            slot->SetAIControl(false);
            slot->SetPlaybackDriven(false);
        }
    }
}

} // namespace

namespace {

// The own player record as this machine enters a session: who drives (or rides along, or
// watches) with which car.
void PublishOwnRecord()
{
    NetPlayerInfo own;
    own.Reset();
    // The order decides: a spectator has no car even with +passenger given, and a host is never a
    // co-driver, because the switch counts only on machines that join.
    if (NetComm::IsSpectating()) {
        own.SetKind(NetPlayerInfo::kKindNoCar);
    } else if (!NetComm::IsHost() && !gSwitches.passenger.empty()) {
        own.SetKind(NetPlayerInfo::kKindCoDriver);
        own.SetSwapState(0);
        own.SetSlot(1);
    } else {
        own.SetKind(NetPlayerInfo::kKindDriver);
        own.SetSwapState(3);
    }
    // The network name set for the session comes first, with the profile's name as the fallback.
    // Post clears the network name, so the choice does not carry over to a later session by
    // itself.
    own.SetDriverName(gNet.networkName.empty() ? gPlayerFile.GetProfileName() : gNet.networkName);
    own.SetNationality(gPlayerFile[pf::Nationality].Get());
    char vehicle[256] = {};
    gPlayerFile.GetVehicleFile(vehicle, sizeof vehicle);
    // Without a vehicle in the profile this whole block is skipped, so the skin, the online name
    // and the platform id are left as Reset made them.
    if (vehicle[0] != '\0') {
        char fileName[256] = {};
        gPlayerFile.GetVehicleFileName(fileName, sizeof fileName);
        own.SetVehicle(fileName);
        own.SetVehiclePath(vehicle);
        // The livery goes by its file name alone: each machine finds it in its own folders.
        if (const Slot* player = gDynMan.GetPlayerSlot())
            own.SetSkin(GetFileNamePart(player->GetSkin()));
        own.SetOnlineName(NetComm::GetLobby().GetLoginName());
        // A Steam profile's name stands for the lobby login, and its id goes along.
        char persona[64] = {};
        uint32_t personaLength = 0;
        plat::content::SteamUserIdRecord user;
        plat::content::SteamErrorRecord error;
        // A result of 0 is the success case. On failure or with an empty name, the lobby login set
        // just before remains.
        if (plat::content::SteamGetUser(persona, sizeof persona, &personaLength, &user, &error) == 0 &&
            personaLength > 0) {
            // The length is reported by the call, so it is limited to 63, the buffer's 64 bytes
            // less the terminator, before any characters are copied.
            own.SetOnlineName(std::string(persona, std::min<size_t>(personaLength, sizeof persona - 1)));
            own.SetPlatformUserId(user.accountId);
        }
    }
    // The record is handed over in one piece after all fields are set, so the transport never
    // holds a half-filled one. On success this also rebuilds the vehicle list.
    NetComm::SetOwnPlayerInfo(own.Bytes());
}

} // namespace

// True means that the session goes on, or that there is none. False tells the caller to end it,
// either because a loss was signalled or because the wait on an idle connection has run out.
bool NetComm::Update()
{
    if (!IsNetworked())
        return true;
    if (gNet.connectionLost) {
        // Cleared before the return so that one signal ends one session only. The rest of the
        // frame's work is skipped.
        gNet.connectionLost = false;
        return false;
    }
    const float dt = static_cast<float>(gVidMan.GetFrameTimeStep());
    NetPlayerTable& table = NetCommImpl::Table();
    // A host alone in its session has nobody to hear from, so its silence timer stands still until
    // a second player is in the table.
    if (!NetCommImpl::IsHost() || table.playerCount > 1)
        NetCommImpl::SecondsSinceLastPacket() += dt;
    NetCommImpl::PublishThreadValues();
    bool keep = true;
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection()) {
        if (connection->GetState() != VirIvevuv::kStateIdle) {
            NetCommImpl::UpdateCoDriver();
            NetCommImpl::UpdateDriverSwap();
            // The list must be refreshed before it is processed, otherwise the processing would
            // work on the previous frame's players.
            NetCommImpl::RefreshPlayerList(true);
            NetCommImpl::ProcessPlayerList();
            // Only clients poll, since the host is the one that publishes the settings.
            if (!IsHost())
                NetCommImpl::PollSessionSettings();
            NetCommImpl::UpdateLatency(dt);
            NetCommImpl::UpdateTrackOpening(dt);
            NetCommImpl::Step(dt);
            NetSessionFlow& flow = NetCommImpl::Flow();
            // Runs once per entry: Init or SynchronizeWithServer raises the flag and this block
            // lowers it. The host marks itself ready, while a client asks the server first.
            if (flow.sessionEntered) {
                if (IsHost())
                    SetSelfAsReady(-1);
                else
                    NetCommImpl::SendServerOkRequest();
                flow.sessionEntered = false;
                if (IsHost() && !flow.trackOpen)
                    NetCommImpl::OpenTrack();
            }
            if (gGame.GetSessionType() == kSessionRace1 || gGame.GetSessionType() == kSessionRace2)
                NetCommImpl::SendRaceStartNotices();
            GuaranteeTest::Update(dt);
        } else {
            HideRemoteCars();
            MessageCenter::PostUnique(Dictionary::Translate("Connection lost"), kConnectionLostFrameType,
                                      Game::kMessageColour, kConnectionLostSeconds);
            // The countdown leaves the notice on screen for a while before the menus are asked
            // for. It moves only while the connection is idle, and the session ends when it drops
            // below zero, not at zero.
            table.disconnectCountdown -= dt;
            if (table.disconnectCountdown < 0.0f) {
                // The menus come back: the session ends here.
                gNet.menusRequested = true;
                keep = false;
            }
        }
    }
    // From here on the work is independent of the connection's state: chat, lobby, LAN answers and
    // kicks are also served on frames where the connection is idle.
    NetCommImpl::UpdateChatInput(dt);
    NetCommImpl::UpdateQuickChat(dt);
    NetCommImpl::PostWaitingMessages();
    GetLobby().Update();
    if (IsLanResponderRunning())
        RefreshLanAnswerValues();
    std::vector<NetKickRecord>& kicks = NetCommImpl::EditKicks();
    // The index advances only past entries that stay, because erasing moves the next one into the
    // freed place. With 0.01 and 2.0 seconds left and a step of 0.02, the first is erased and the
    // second, now at index 0, drops to 1.98 in the same pass.
    for (size_t i = 0; i < kicks.size();) {
        kicks[i].secondsLeft -= dt;
        if (kicks[i].secondsLeft > 0.0f) {
            ++i;
            continue;
        }
        // The record is dropped below whether or not there is a connection to remove the node
        // from, so an expired kick is not tried again.
        if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
            connection->RemoveNode(kicks[i].node);
        kicks.erase(kicks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The call stands left of the && so that authentication is updated even on a frame where keep
    // is already false.
    return NetCommImpl::UpdateAuthentication(dt) && keep;
}

void NetComm::Flush()
{
    if (IsNetworked()) {
        // Outgoing messages go first, so what was queued in this frame is sent before a change of
        // session is carried out.
        NetCommImpl::SendOutgoing();
        ChangeSessionToServers(static_cast<float>(gVidMan.GetFrameTimeStep()));
    }
    // Cleared offline as well, so the mark does not last beyond the next Flush.
    NetCommImpl::Flow().sessionChanging = false;
}


void NetComm::CheckConnection()
{
    const int32_t mode = GetMode();
    // Relies on the order of the mode values: those from dedicated host to client are handled. Any
    // other mode returns here, and the next-session countdown stands still.
    if (mode < kNetDedicatedHost || mode > kNetClient)
        return;
    gHudView.nextSessionCountdown -= static_cast<float>(gVidMan.GetFrameTimeStep());
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection || connection->GetState() != VirIvevuv::kStateIdle || gNet.connectionLostShown)
        return;
    MessageCenter::Post(Dictionary::Translate("Connection lost"), kConnectionLostHudType, Game::kMessageColour,
                        kConnectionLostSeconds);
    gNet.connectionLostShown = true;
}

bool NetComm::AreMenusRequested() { return gNet.menusRequested; }

void NetComm::ResetMode()
{
    // The mode survives only if the transport exists and the profile is set to multiplayer; in all
    // other cases the program is taken as offline.
    if (!gNet.transportCreated || gPlayerFile.GetGameMode() != kModeMultiplayer)
        gNet.mode = kNetOff;
}

void NetComm::Init()
{
    SESSION_TRACE(2, "Entered NetComm::Init()");
    NetSessionFlow& flow = NetCommImpl::Flow();
    flow.clockCorrection = 0.0;
    gNet.competition.standingsClearedAt = std::numeric_limits<float>::max();
    gNet.connectionLostShown = false;
    // Offline only the tables are cleared. What follows, from the own record to the LAN responder
    // and the send queue, is for networked sessions.
    if (!IsNetworked()) {
        NetCommImpl::ResetTables();
        return;
    }
    flow.lastServerCounter = -1;
    gGame.SetFlowValue(IsHost() ? 3 : 2);
    // While a track change is pending the players stay in the session, so the own record and the
    // tables are carried over to the next track.
    if (!IsTrackChangePending()) {
        PublishOwnRecord();
        NetCommImpl::ResetTables();
    }
    // The session being loaded runs by the host's rules as they stand now.
    if (!IsHost()) {
        // The local record is thrown away; the call is made because GetSessionSettings stores what
        // it read in gNet.settings.
        NetSessionSettings settings;
        GetSessionSettings(settings);
    }
    // Makes the following SynchronizeWithServer take its first-entry branch and the next Update do
    // its entry work.
    flow.sessionEntered = true;
    StartLanResponder();
    flow.placesSessionType = NetSessionFlow::kNoSessionType;
    flow.placeCount = 0;
    const int32_t connectionType = gPlayerFile[pf::NetConnectionType].Get();
    gPlayerFile[pf::NetDataRate].Set(DataRateOfConnectionType(connectionType));
    NetOutQueue& queue = NetOutQueue::Instance();
    queue.Reset(connectionType);
    // Set after Reset so that the override is applied to the queue in the state Reset leaves it
    // in.
    queue.SetRates(gPlayerFile[pf::ThrottleUpstreamOverride].Get(), -1);
    if (IsHost()) {
        // The rate's value and range become the maximum's; the field keeps its own name.
        const PFData<int32_t>& rate = gPlayerFile[pf::NetDataRate];
        PFData<int32_t>& maximum = gPlayerFile[pf::NetDataRateMax];
        // The range goes first, then the default and the value, so that both are set under the
        // range they belong to.
        maximum.SetRange(rate.GetMin(), rate.GetMax());
        maximum.SetDefault(rate.GetDefault());
        maximum.Set(rate.Get());
    }
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
        connection->SetBundleLimit(gPlayerFile[pf::NetFlushThreshold].Get());
    if (IsHost() && gNet.lobby.sessionActive)
        GetLobby().SetHostedGameState(static_cast<uint8_t>(gGame.GetSessionType()));
    ClearStandings();
}

// The session's place: the door of a hosted session by the session that runs (open in
// practice, open in qualifying unless "Closed MP Qualify Sessions" shuts it, closed from
// the warm-up on), the client's request for the session's state, and the rate of car
// states.
void NetComm::SynchronizeWithServer()
{
    if (!IsNetworked())
        return;
    NetSessionFlow& flow = NetCommImpl::Flow();
    const int32_t type = gGame.GetSessionType();
    const bool host = NetCommImpl::IsHost();
    if (!host && (type == kSessionRace1 || type == kSessionRace2)) {
        flow.raceStartNoticeSent = 0;
        NetMessage record;
        // The notice is sent only if the record could be built. Post sends the same message again
        // when a race session ends with raceStartNoticeSent not 0.
        if (record.Init(kFamilyRaceControl, 56, 0, 0, SessionClock::Seconds(), kClassGuaranteed))
            SendMessage(record, 2, -1, -1);
    }
    // The flag is still up when Init was the last to touch it: the records are then rebuilt and a
    // client asks for the session's state. If an Update has lowered it since, another session has
    // begun without a new Init, so it is raised again and the interpolators are emptied.
    if (flow.sessionEntered) {
        NetCommImpl::ResetPlayerRecords();
        NetCommImpl::RefreshPlayerList(true);
        if (!host) {
            SESSION_TRACE(1, "Entering \"SynchronizeWithServer()\"");
            flow.syncPending = true;
            NetCommImpl::SendSyncRequest();
        }
    } else {
        flow.sessionEntered = true;
        ResetInterpolators();
    }
    flow.raceStartNoticeSent = 0;
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (host) {
        // Starts from the practice sessions; qualifying is decided by the setting below, and any
        // other type, such as a race or the warm-up, leaves the door shut.
        bool open = type == kSessionOpenPractice || type == kSessionPractice1 || type == kSessionPractice2;
        if (type == kSessionQualify || type == kSessionQualify2)
            open = !gPlayerFile[pf::ClosedMPQualifySessions].Get();
        if (connection)
            connection->SetAcceptingJoins(open);
    } else {
        NetCommImpl::ClockResyncCountdown() = 5.0f;
        flow.clockTolerance = 0.01f;
    }
    // Turns a rate per second into seconds between sends: a rate of 20 gives an interval of 0.05.
    SetSendInterval(1.0f / GetVehicleSendRate(gPlayerFile[pf::NetDataRate].Get(), gPlayerFile[pf::NetDataRateMax].Get()));
    NetCommImpl::SecondsSinceLastPacket() = 0.0f;
    // Takes down a next-session notice left from the previous session, since it shows while the
    // countdown is above 0.
    SetNextSessionCountdown(0.0f);
    LatencyTracker::Instance().Reset(true);
    if (gNet.mode == kNetClientJoining && connection && connection->GetState() == VirIvevuv::kStateJoined)
        gNet.mode = kNetClient;
    gNet.competition.standingsClearedAt = std::numeric_limits<float>::max();
}

void NetComm::Post()
{
    SESSION_TRACE(2, "Entered NetComm::Post()");
    NetCommImpl::EndChatInput();
    // A driver who sat in the car leaves it with the session.
    NetSessionFlow& flow = NetCommImpl::Flow();
    if (flow.raceStartNoticeSent != 0 && IsNetworked() && IsRaceSession(gGame.GetSessionType())) {
        NetMessage record;
        if (record.Init(kFamilyRaceControl, 56, 0, 0, SessionClock::Seconds(), kClassGuaranteed))
            SendMessage(record, 2, -1, -1);
    }
    flow.raceStartNoticeSent = 0;
    // With a track change pending the connection, the LAN responder and the network name must
    // outlive this call, so the teardown below is left out.
    if (IsTrackChangePending())
        return;
    if (IsNetworked())
        Close();
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
        connection->SuspendThread();
    StopLanResponder();
    // A session started from the lobby returns to it, so its connection and the LAN search list
    // are kept. The flag is used up by this test and cleared afterwards, whichever way it went.
    if (!gNet.lobby.sessionActive) {
        GetLanSearchList().ClearServers();
        GetLobby().Disconnect();
        gNet.lobby.loginPending = false;
        gNet.lobby.gameListRequested = false;
    }
    gNet.lobby.sessionActive = false;
    gNet.networkName.clear();
}

void NetComm::Close()
{
    // The connection object itself stays and can serve another session; only Exit destroys it.
    // Clearing the settings puts the rule getters back to their defaults.
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection())
        connection->LeaveSession();
    NetCommImpl::ResetTables();
    gNet.mode = kNetOff;
    gNet.serverNode = false;
    gNet.dedicatedSession = false;
    gNet.settings = NetSessionSettings{};
}

void NetComm::Exit()
{
    SESSION_TRACE(2, "Entered NetComm::Exit()");
    StopLanResponder();
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    // Makes a second call harmless: with no connection left, the description and the mode are not
    // touched.
    if (!connection)
        return;
    // The order matters: the description is unlocked while its connection lives, then the shared
    // pointer is cleared so that nobody finds a connection being destroyed, and only then is it
    // destroyed through the local pointer.
    if (gNet.description)
        connection->UnlockSessionDescription(gNet.description);
    gNet.description = nullptr;
    NetCommImpl::SetConnection(nullptr);
    VirIvevuv::DestroyConnection(&connection);
    gNet.transportCreated = false;
    gNet.mode = kNetOff;
}

const char* NetComm::GetSessionPlayerName()
{
    NetPlayerInfo own;
    // The name is kept in gNet so that the returned pointer outlives this function. The next call
    // overwrites it, and without a whole record the text is empty.
    gNet.ownDriverName = ReadOwnRecord(own) ? own.GetDriverName() : std::string();
    return gNet.ownDriverName.c_str();
}

bool NetComm::GetOwnPlayerInfo(uint8_t* info500)
{
    if (!info500)
        return false;
    NetPlayerInfo own;
    if (!ReadOwnRecord(own)) {
        // A caller that ignores the result still gets a defined, zeroed record. The buffer must
        // have room for NetPlayerInfo::kSize bytes.
        std::memset(info500, 0, NetPlayerInfo::kSize);
        return false;
    }
    std::memcpy(info500, own.Bytes(), NetPlayerInfo::kSize);
    return true;
}

bool NetComm::SetOwnPlayerInfo(const uint8_t* info500)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!info500 || !connection ||
        connection->SetLocalNodeData(info500, NetPlayerInfo::kSize) != VirIvevuv::kResultOk)
        return false;
    // Reached only when the transport took the record, so the vehicle list is not rebuilt for a
    // change that was refused.
    gDynMan.RebuildVehicleList();
    return true;
}

// With a connection the node ids are the transport's and the player table's; offline
// they are what a test set up.
int32_t NetComm::GetLocalNodeId()
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    return connection ? connection->GetLocalNodeId() : gNet.localNode;
}

int32_t NetComm::GetHostNodeId()
{
    if (!NetCommImpl::GetConnection())
        return gNet.hostNode;
    // A host answers with its own id; other machines use the one in the player table.
    return NetCommImpl::IsHost() ? GetLocalNodeId() : NetCommImpl::Table().hostNode;
}

int32_t NetComm::GetSlotNodeId(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(std::size(gNet.slotNodes)))
        return kNoNode;
    if (NetCommImpl::GetConnection()) {
        // The transport's tables have their own slot limit, so a slot that passed the first test
        // is checked again before it indexes them.
        if (slot >= NetPlayerTable::kSlots)
            return kNoNode;
        const NetPlayerTable& table = NetCommImpl::Table();
        return NetCommImpl::IsHost() ? table.hostSlots[slot] : table.clientSlots[slot];
    }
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
        // The first assignment gives all slots the local node, so the others keep the answer they
        // had before. With local node 5 and slot 3 set to 9, slot 3 reads 9 and the rest 5. The id
        // is copied at this moment, so SetNodeIds has to come first.
        for (int32_t& n : gNet.slotNodes)
            n = gNet.localNode;
        gNet.slotNodesSet = true;
    }
    gNet.slotNodes[slot] = node;
}

// The race rules of the session's settings record. The record may be a peer's: a count
// below 0 reads as none.
bool NetComm::IsOneLapQualifying() { return gNet.settings.U8(NetSessionSettings::kOneLapQualifying) != 0; }
int32_t NetComm::GetSessionRaceMinutes()
{
    return std::max<int32_t>(0, gNet.settings.I16(NetSessionSettings::kRaceMinutes));
}
int32_t NetComm::GetSessionRaceLaps() { return std::max<int32_t>(0, gNet.settings.I16(NetSessionSettings::kRaceLaps)); }
int32_t NetComm::GetSessionSkipFormation() { return gNet.settings.U8(NetSessionSettings::kSkipFormation); }
uint8_t NetComm::GetSessionStartOption() { return gNet.settings.U8(NetSessionSettings::kStartOption); }
// The session protocol sets the flag once it carries it.
int32_t NetComm::GetSessionMinutes(int32_t sessionType)
{
    int index = -1;
    switch (sessionType) {
    case kSessionPractice1: index = 0; break;
    case kSessionPractice2: index = 1; break;
    case kSessionQualify: index = 2; break;
    case kSessionQualify2: index = 3; break;
    case kSessionWarmup: index = 4; break;
    case kSessionEventResults: index = 5; break;
    case kSessionRace1:
    case kSessionRace2: return GetSessionRaceMinutes();
    default: return -1;
    }
    // Without a length for practice 1 the settings carry no session lengths at all.
    if (gNet.settings.I16(NetSessionSettings::kSessionMinutes) == -1)
        return -1;
    // Lengths are 16-bit values stored one after the other, hence two bytes per index: the
    // warm-up, index 4, is read 8 bytes after practice 1. A negative length reads as 0, while -1
    // from this function means that no length is known.
    return std::max<int32_t>(0, gNet.settings.I16(NetSessionSettings::kSessionMinutes + 2 * index));
}


bool NetComm::IsAuthority() { return !IsNetworked() || IsHost(); }
void NetComm::ReportRaceProgress(int) {}
namespace {
int gQualifyingLapReports = 0;
}
void NetComm::ReportQualifyingLap(int) { ++gQualifyingLapReports; }
int NetComm::GetQualifyingLapReports() { return gQualifyingLapReports; }

void NetComm::NotifyConnectionLost() { gNet.connectionLost = true; }

namespace {
// What the menus' session-flow buttons read of the session.
struct MenuFlowState {
    bool advanceRefused = false;
    // Below 0 means that no state has been set, and GetOwnPlayerInfo then returns false.
    int32_t ownPlayerState = -1;
    bool spectating = false;
    bool lostConnectionReport = false;
    std::string disconnectText;
    int penaltiesSent = 0;
    bool menuHostFlag = false;
    bool hillClimbCountdown = false;
};
MenuFlowState& GetMenuFlowState()
{
    // Created when first asked for, so it is ready whichever method needs it first.
    static MenuFlowState state;
    return state;
}
} // namespace

bool NetComm::AdvanceSession(int32_t) { return IsHost() && !GetMenuFlowState().advanceRefused; }
void NetComm::SetAdvanceRefused(bool refused) { GetMenuFlowState().advanceRefused = refused; }
bool NetComm::IsMenuHostFlagSet() { return GetMenuFlowState().menuHostFlag; }
void NetComm::SetMenuHostFlag(bool on) { GetMenuFlowState().menuHostFlag = on; }
bool NetComm::GetOwnPlayerInfo(int32_t* state)
{
    const int32_t own = GetMenuFlowState().ownPlayerState;
    if (!IsNetworked() || own < 0)
        return false;
    // A null pointer is allowed and turns the call into a plain question whether a state is known.
    if (state)
        *state = own;
    return true;
}
void NetComm::SetOwnPlayerState(int32_t state) { GetMenuFlowState().ownPlayerState = state; }
bool NetComm::IsSpectating() { return GetMenuFlowState().spectating; }
void NetComm::SetSpectating(bool spectating) { GetMenuFlowState().spectating = spectating; }
bool NetComm::HasHillClimbCountdown() { return GetMenuFlowState().hillClimbCountdown; }
void NetComm::SetHillClimbCountdown(bool on) { GetMenuFlowState().hillClimbCountdown = on; }
void NetComm::ReportLostConnection() { GetMenuFlowState().lostConnectionReport = true; }
bool NetComm::TakeLostConnectionReport()
{
    const bool report = GetMenuFlowState().lostConnectionReport;
    // Reading the report uses it up, so one loss is reported once however often the menus ask.
    GetMenuFlowState().lostConnectionReport = false;
    return report;
}
const char* NetComm::GetDisconnectText() { return GetMenuFlowState().disconnectText.c_str(); }
void NetComm::SetDisconnectText(const char* text) { GetMenuFlowState().disconnectText = text ? text : ""; }
void NetComm::SendPenalties()
{
    // Counts each request, even offline or on a client, where nothing is sent.
    ++GetMenuFlowState().penaltiesSent;
    if (IsNetworked() && NetCommImpl::IsHost())
        NetCommImpl::SendPenalties();
}
int NetComm::GetPenaltiesSentCount() { return GetMenuFlowState().penaltiesSent; }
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
// The silence must be longer than the limit, not equal to it; a slot out of range never counts as
// silent.
bool NetComm::IsNodeSilent(int slot, float seconds) { return ValidSlot(slot) && gHudView.silence[slot] > seconds; }
void NetComm::SetNodeSilence(int slot, float seconds)
{
    if (ValidSlot(slot))
        gHudView.silence[slot] = seconds;
}

std::recursive_mutex& NetComm::GetMutex()
{
    // Recursive, so a thread that already holds it may lock it again when one locking method calls
    // another.
    static std::recursive_mutex mutex;
    return mutex;
}

void NetComm::Reset()
{
    // Has to come first: Exit needs gNet.description to unlock it, and assigning a fresh NetState
    // beforehand would lose that pointer.
    Exit();
    DestroyLanDiscovery();
    DestroyLobby();
    gQualifyingLapReports = 0;
    gHudView = HudView{};
    gNet = NetState{};
    gSwitches = NetCommandLine{};
    gSessionRecords = SessionRecords{};
    GetMenuFlowState() = MenuFlowState{};
    int32_t request = 0, slot = 0;
    // Called only to use up a waiting request, so the values it returns are dropped. The same goes
    // for the driver change taken below.
    TakeAdminRequest(&request, &slot);
    SetCanChangeDriver(false);
    TakeRequestedDriverChange();
    passengers = 0;
    ResetInterpolators();
    DedicatedServer::Instance().Reset();
    NetCommImpl::ResetTables();
    NetCommImpl::ResetState();
    NetCommImpl::ResetHosting();
    NetCommImpl::Flow().Reset();
    LatencyTracker::Instance() = LatencyTracker{};
    ClearStandings();
    // A new program's queue: no session, and no rate override either.
    NetOutQueue::Instance() = NetOutQueue{};
}

const char* NetComm::GetGameName() { return gSessionRecords.gameName.c_str(); }
void NetComm::SetGameName(const char* name) { gSessionRecords.gameName = name ? name : ""; }

int32_t NetComm::CountReadyPlayers()
{
    const NetPlayerTable& table = NetCommImpl::Table();
    int32_t ready = 0;
    for (int i = 0; i < table.playerCount; ++i)
        ready += table.records[i].HasFlag(NetPlayerInfo::kFlagReady) ? 1 : 0;
    return ready;
}

bool NetComm::GetNodeEntry(int index, int32_t& node, int32_t& kind, int32_t& extra)
{
    const NetPlayerTable& table = NetCommImpl::Table();
    if (index < 0 || index >= table.playerCount)
        return false;
    node = table.nodes[index].node;
    kind = table.nodes[index].kind;
    extra = table.nodes[index].extra;
    return true;
}

bool NetComm::GetPlayerRecord(int index, uint8_t* info500, int32_t& node)
{
    const NetPlayerTable& table = NetCommImpl::Table();
    if (!info500 || index < 0 || index >= table.playerCount)
        return false;
    std::memcpy(info500, table.records[index].Bytes(), NetPlayerInfo::kSize);
    node = table.nodes[index].node;
    return true;
}

bool NetComm::GetSlotPlayerInfo(int slot, uint8_t* info500, int32_t& node)
{
    if (!info500 || slot < 0 || slot >= NetPlayerTable::kSlots)
        return false;
    const NetPlayerTable& table = NetCommImpl::Table();
    // The host and its clients keep their slot tables apart, so the side decides which is read. A
    // negative entry means that nobody drives the slot; info500 and node then stay unchanged.
    const int32_t driver = IsHost() ? table.hostSlots[slot] : table.clientSlots[slot];
    const NetPlayerInfo* record = driver < 0 ? nullptr : NetCommImpl::FindPlayerRecord(driver);
    if (!record)
        return false;
    std::memcpy(info500, record->Bytes(), NetPlayerInfo::kSize);
    node = driver;
    return true;
}

int32_t NetComm::GetOwnSlot()
{
    const NetPlayerTable& table = NetCommImpl::Table();
    const int32_t own = GetLocalNodeId();
    // Gives the lowest slot if the own node should stand in several, and -1 if it stands in none.
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot)
        if (table.clientSlots[slot] == own)
            return slot;
    return -1;
}

Slot* NetComm::GetSlotOfNode(int32_t node)
{
    const int32_t slot = NetCommImpl::SlotOfNode(node);
    return slot >= 0 && slot < NetPlayerTable::kSlots ? &gDynMan.GetSlot(slot) : nullptr;
}

std::string NetComm::GetNodeName(int32_t node)
{
    if (const NetPlayerInfo* record = NetCommImpl::FindPlayerRecord(node))
        return record->GetDriverName();
    SESSION_TRACE(1, " *** Could not find name for nodeid %d", node);
    return std::string();
}

// The results file's view of a slot's player: the name and platform id of its record.
bool NetComm::GetSlotPlayerInfo(int slot, SlotPlayerInfo& out)
{
    NetPlayerInfo record;
    int32_t node = kNoNode;
    // A live record wins over what SetSlotPlayerInfo stored, so the stored entry matters only for
    // slots without one, such as after a player has gone.
    if (GetSlotPlayerInfo(slot, record.Bytes(), node)) {
        out.userName = record.GetDriverName();
        out.userId = record.GetPlatformUserId();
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


} // namespace tarn

namespace tarn {

int32_t NetComm::GetPlayerCount() { return NetCommImpl::Table().playerCount; }
// This count bounds the loops over the table's records and nodes, so it must be neither negative
// nor larger than the table.
void NetComm::SetPlayerCount(int32_t count) { NetCommImpl::Table().playerCount = count; }

uint32_t NetComm::GetAccountOfNode(int32_t node)
{
    for (const auto& [known, account] : gSessionRecords.nodeAccounts)
        if (known == node)
            return account;
    return 0;
}

int32_t NetComm::FindNodeOfAccount(uint32_t account)
{
    // 0 is what GetAccountOfNode returns for an unknown node. Refusing it here keeps a node stored
    // with account 0 from being found as a match.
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

bool NetComm::KeepUnsentRecord(const NetMessage& record, int32_t kind, int32_t destination, int32_t tag)
{
    const int length = record.GetPayloadLength();
    SentRecord sent;
    // Header and payload are copied, so the caller may reuse the record at once. The entries pile
    // up in sending order until Reset clears them.
    sent.bytes.assign(record.Bytes(), record.Bytes() + NetMessage::kHeaderSize + static_cast<size_t>(length));
    sent.kind = kind;
    sent.destination = destination;
    sent.tag = tag;
    gSessionRecords.sent.push_back(std::move(sent));
    return true;
}

const std::vector<NetComm::SentRecord>& NetComm::GetSentRecords() { return gSessionRecords.sent; }

} // namespace tarn
