// The session manager's side of LAN discovery: the responder that answers searches with
// the hosted session's settings while this machine hosts, and the list of servers that
// the multiplayer pages search, read and join.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "Net/NetCommImpl.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "NetCommon/landiscovery.h"

namespace tarn {

namespace {

using S = NetSessionSettings;

constexpr const char* kProductName = "VORANTE";
constexpr const char* kStateOpen = "openplaying";
constexpr const char* kStateClosed = "closedplaying";
constexpr const char* kStateStaging = "openstaging";
constexpr size_t kMaxSearchText = 63;

// These numbers are the field keys that WriteLanField switches on and ReadLanGame asks for. A new
// field needs the same number in the writer's switch and in the reader.
constexpr int kSearchKeys[] = {1, 2, 3, 4, 5, 6, 8, 10, 36, 37, 11, 19, 38, 32, 13, 14, 29, 27, 39, 22, 28, 26, 25, 33, 34, 35};
constexpr int kResponderKeys[] = {1,  2,  3,  4,  5,  6,  8,  10, 36, 37, 11, 19, 38, 32, 13, 14, 29,
                                  27, 39, 22, 28, 26, 25, 33, 34, 35, 40, 41, 42, 44, 43, 45, 46};

// What the responder thread writes: a copy the main thread refreshes, so that the thread
// never reads the session's own state.
struct LanAnswerValues {
    // Holds the result of GetSessionSettings. While it is false, WriteLanField leaves out the
    // name, port, track and player counts, and the other settings fields are written from a
    // default NetSessionSettings.
    bool settingsReadable = false;
    S settings;
    uint16_t sessionPort = 0;
    int32_t session = 0;
    bool serverNode = false;
    bool acceptingJoins = false;
    bool passwordSet = false;
    int32_t connectionType = 0;
    bool dedicatedServerMode = false;
    bool arcadeFlag = false;
    uint8_t forcedPitStop = 0;
    uint8_t superPole = 0;
};

// Shared between the main thread and the discovery threads. valuesMutex guards values, statusMutex
// guards pendingStatus, and listChanged is atomic because the receiver thread sets it. The two
// pointers have no lock of their own.
struct LanState {
    std::unique_ptr<LanDiscovery> searchList;
    std::unique_ptr<LanDiscovery> responder;
    std::mutex valuesMutex;
    LanAnswerValues values;
    std::atomic<bool> listChanged{false};
    bool sortAscending = true;
    std::mutex statusMutex;
    std::string pendingStatus;
};
LanState& Lan()
{
    static LanState state;
    return state;
}

// Both objects get the same two callbacks, so WriteLanField and OnLanListEvent must work from the
// LanDiscovery they are handed rather than assume which of the two is calling.
std::unique_ptr<LanDiscovery> MakeDiscovery(const int* keys, size_t count)
{
    auto discovery = std::make_unique<LanDiscovery>(
        [](LanDiscovery& d) { NetComm::WriteLanField(d); },
        [](LanDiscovery& d, int kind, int row) { NetComm::OnLanListEvent(d, kind, row); });
    for (size_t i = 0; i < count; ++i)
        discovery->AddKey(keys[i]);
    return discovery;
}

} // namespace

// Created on first use and kept until DestroyLanDiscovery. A reference must not be held across
// that call, since the next request builds a new object.
LanDiscovery& NetComm::GetLanSearchList()
{
    if (!Lan().searchList)
        Lan().searchList = MakeDiscovery(kSearchKeys, std::size(kSearchKeys));
    return *Lan().searchList;
}

LanDiscovery& NetComm::GetLanResponder()
{
    if (!Lan().responder)
        Lan().responder = MakeDiscovery(kResponderKeys, std::size(kResponderKeys));
    return *Lan().responder;
}

void NetComm::DestroyLanDiscovery()
{
    // The responder is stopped while its object still exists, because StopLanResponder reaches it
    // through the pointer that the next line resets.
    StopLanResponder();
    Lan().responder.reset();
    Lan().searchList.reset();
    Lan().listChanged = false;
    Lan().sortAscending = true;
    // Taken after both objects are gone. OnLanListEvent locks the same mutex on the receiver
    // thread, so holding it while that thread is being ended could leave the two waiting for each
    // other.
    std::lock_guard<std::mutex> lock(Lan().statusMutex);
    Lan().pendingStatus.clear();
}

// ---- The responder ----

void NetComm::StartLanResponder()
{
    // On a machine that isn't hosting the call does nothing at all; it doesn't even stop a
    // responder that is already running.
    if (!IsHost())
        return;
    StopLanResponder();
    // The copy is filled before the thread starts, so that the first answer doesn't carry the
    // defaults or the values of an earlier session.
    RefreshLanAnswerValues();
    NetLanResponder& holder = NetCommImpl::EditLanResponder();
    // The result is kept as the running flag, so after a failed start StopLanResponder returns at
    // once.
    holder.running = GetLanResponder().StartResponder(holder.firstPort, holder.endPort);
}

void NetComm::StopLanResponder()
{
    NetLanResponder& holder = NetCommImpl::EditLanResponder();
    if (!holder.running)
        return;
    if (Lan().responder)
        Lan().responder->StopResponder();
    holder.running = false;
}

bool NetComm::IsLanResponderRunning() { return NetCommImpl::LanResponder().running; }

// Call this again whenever the hosted session changes, as the responder keeps sending the last
// copy until then. The values are gathered into a local without the lock, which is then held just
// for the assignment, so the responder thread waits briefly at most.
void NetComm::RefreshLanAnswerValues()
{
    LanAnswerValues values;
    values.settingsReadable = GetSessionSettings(values.settings);
    values.sessionPort = NetCommImpl::GetHostedPort();
    values.session = gGame.GetSessionType();
    values.serverNode = IsServerNode();
    values.acceptingJoins = IsAcceptingJoins();
    const char* password = GetPassword();
    // A null password and an empty one both count as no password.
    values.passwordSet = password && password[0] != '\0';
    values.connectionType = gPlayerFile[pf::NetConnectionType].GetNumber();
    values.dedicatedServerMode = IsDedicatedServerMode();
    values.arcadeFlag = GetArcadeFlag();
    values.forcedPitStop = GetSessionForcedPitStop();
    values.superPole = GetSessionSuperPole();
    std::lock_guard<std::mutex> lock(Lan().valuesMutex);
    Lan().values = values;
}

// Writes one field per call, the one that d names as its current key. The copy is taken under the
// lock and the writing is done after it is released. A case that breaks without writing leaves its
// field out of the answer, and so does an unknown key.
void NetComm::WriteLanField(LanDiscovery& d)
{
    LanAnswerValues v;
    {
        std::lock_guard<std::mutex> lock(Lan().valuesMutex);
        v = Lan().values;
    }
    const S& s = v.settings;
    const int key = d.GetCurrentKey();
    switch (key) {
    case 1:
        if (v.settingsReadable)
            d.WriteText(key, s.GetGameName().c_str());
        break;
    case 2: d.WriteText(key, kProductName); break;
    case 3: d.WriteText(key, "2"); break;
    case 4:
        if (v.settingsReadable)
            d.WriteInt(key, v.sessionPort);
        break;
    case 5:
        if (v.settingsReadable && !s.GetTrack().empty())
            d.WriteText(key, s.GetTrack().c_str());
        break;
    case 6: d.WriteInt(key, v.session); break;
    case 8:
        // A host that isn't a server node counts itself as one more player: 3 human nodes are sent
        // as 4, while a server node sends 3.
        if (v.settingsReadable)
            d.WriteInt(key, s.U8(S::kHumanNodes) + (v.serverNode ? 0 : 1));
        break;
    case 10:
        // The dedicated flag takes one place off the maximum, so 16 is sent as 15.
        if (v.settingsReadable)
            d.WriteInt(key, s.U8(S::kMaxPlayers) - (s.HasFlag(S::kFlagDedicated) ? 1 : 0));
        break;
    // Just two states are sent from here. The staging state is one that ReadLanGame recognises and
    // turns away.
    case 11: d.WriteText(key, v.acceptingJoins ? kStateOpen : kStateClosed); break;
    case 13: d.WriteInt(key, s.U8(S::kWeather)); break;
    case 14: d.WriteInt(key, s.U8(S::kDamageMultiplier)); break;
    case 19: d.WriteInt(key, v.passwordSet ? 1 : 0); break;
    case 22: d.WriteInt(key, s.U8(S::kRunSessions + S::kRace)); break;
    case 25: d.WriteInt(key, s.I16(S::kRaceMinutes)); break;
    case 26: d.WriteInt(key, s.U8(S::kFlagRules)); break;
    case 27: d.WriteInt(key, s.U8(S::kRunSessions + S::kPractice2)); break;
    case 28: d.WriteInt(key, s.U8(S::kRunSessions + S::kQualify)); break;
    case 29: d.WriteInt(key, v.connectionType); break;
    case 32: d.WriteInt(key, s.U8(S::kDifficulty)); break;
    case 33: d.WriteInt(key, s.I16(S::kRaceLaps)); break;
    case 34: d.WriteBlock(key, s.Bytes() + S::kAllowedCars, S::kAllowedCarsSize); break;
    case 35: d.WriteInt(key, s.I32(S::kClassFilterIndex)); break;
    case 36:
        if (v.settingsReadable)
            d.WriteInt(key, s.U8(S::kAiNodes));
        break;
    case 37:
        if (v.settingsReadable)
            d.WriteInt(key, s.U8(S::kOpponents));
        break;
    case 38: d.WriteInt(key, v.serverNode ? 1 : 0); break;
    case 39: d.WriteInt(key, s.U8(S::kRunSessions + S::kSecondRace)); break;
    case 40: d.WriteInt(key, s.U8(S::kTireWearMultiplier)); break;
    case 41: d.WriteInt(key, s.U8(S::kFuelMultiplier)); break;
    case 42: d.WriteInt(key, s.U8(S::kFailureRate)); break;
    case 43: d.WriteInt(key, v.dedicatedServerMode ? 1 : 0); break;
    case 44: d.WriteInt(key, v.arcadeFlag ? 1 : 0); break;
    case 45: d.WriteInt(key, v.forcedPitStop); break;
    case 46: d.WriteInt(key, v.superPole); break;
    default: break;
    }
}

// ---- The search list ----

void NetComm::SearchLan()
{
    LanDiscovery& list = GetLanSearchList();
    list.ClearServers();
    // With this setting at 1 no broadcast is sent, but the list is still emptied and marked as
    // changed, so that the page shows it empty.
    if (gPlayerFile[pf::MultiplayerEnumType].GetNumber() != 1) {
        const NetLanResponder& ports = NetCommImpl::LanResponder();
        list.StartBroadcastSearch(ports.firstPort, ports.endPort);
    }
    Lan().listChanged = true;
}

// Takes a host alone or a host with a port. "garage:5000" searches the host "garage" with first
// 5000 and end 5001, which is that single port; "garage" alone uses the responder's port range.
// Null is treated as empty text.
void NetComm::SearchLanAddress(const char* text)
{
    std::string address = text ? text : "";
    // The cut comes before the colon is looked for, so a port that lies beyond 63 characters is
    // lost and the default range applies.
    if (address.size() > kMaxSearchText)
        address.resize(kMaxSearchText);
    const NetLanResponder& ports = NetCommImpl::LanResponder();
    int first = ports.firstPort;
    int end = ports.endPort;
    const size_t colon = address.find(':');
    if (colon != std::string::npos) {
        // The port has to be read before the resize below removes it from the string. Text without
        // leading digits gives 0.
        first = std::atoi(address.c_str() + colon + 1);
        end = first + 1;
        address.resize(colon);
    }
    LanDiscovery& list = GetLanSearchList();
    // The old search is stopped before the rows are cleared, so that it doesn't put its servers
    // into the new list.
    list.StopSearch();
    list.ClearServers();
    list.StartAddressSearch(address, first, end);
    Lan().listChanged = true;
}

void NetComm::StopLanSearch() { GetLanSearchList().StopSearch(); }
void NetComm::ClearLanServers() { GetLanSearchList().ClearServers(); }
bool NetComm::IsLanSearching() { return GetLanSearchList().IsSearching(); }
int NetComm::GetLanServerCount() { return GetLanSearchList().GetServerCount(); }

// Meant to be polled by the main thread, which also moves the receiver thread's status text to the
// page here. During a search each call returns true once the flag is set; after the search ends
// there is one last true, and then false until something sets the flag again.
bool NetComm::HasLanListChanged()
{
    TakeLanStatusText();
    if (!Lan().listChanged)
        return false;
    if (!IsLanSearching())
        Lan().listChanged = false;
    return true;
}

void NetComm::SetLanSortMethod(int32_t method, bool toggle, bool refresh)
{
    PFData<int32_t>& sort = gPlayerFile[pf::GameListSortMethod];
    const int32_t kept = std::clamp(method, sort.GetMin(), sort.GetMax());
    // Choosing the current method again flips the direction, and choosing another starts
    // ascending. From method 2 ascending, 2 gives descending and 3 gives ascending. The comparison
    // needs the old value, so it must come before sort.Set.
    if (toggle)
        Lan().sortAscending = kept == sort.Get() ? !Lan().sortAscending : true;
    sort.Set(kept);
    if (refresh || IsLanSearching())
        Lan().listChanged = true;
}

int32_t NetComm::GetLanSortMethod() { return gPlayerFile[pf::GameListSortMethod].Get(); }
bool NetComm::IsLanSortAscending() { return Lan().sortAscending; }

void NetComm::OnLanListEvent(LanDiscovery& list, int kind, int row)
{
    Lan().listChanged = true;
    // This runs on the search's receiver thread: the translations go into buffers of its
    // own rather than the dictionary's shared one.
    static constexpr const char* kFormats[] = {"Added %s", "Updated %s", "Couldn't update %s",
                                               "Server deleted from list", "Update Complete"};
    // kind indexes kFormats, so the limits must follow the size of that array. The list is already
    // marked as changed by then, even for a kind without a text.
    if (kind < 0 || kind > 4)
        return;
    char format[128];
    Dictionary::Lookup(kFormats[kind], format, sizeof format);
    std::string value;
    // An updated server is shown by its name, an added or failed one by its address. Kinds 3 and 4
    // have no value to insert.
    if (kind == 1)
        value = list.GetText(row, 1, "(NONE)");
    else if (kind == 0 || kind == 2)
        value = list.GetText(row, LanDiscovery::kAddressKey, "");
    char text[256];
    // The translation serves as the format just for the kinds with a value. The others pass
    // through "%s", so a percent sign in their text is printed as it is.
    if (kind <= 2)
        std::snprintf(text, sizeof text, format, value.c_str());
    else
        std::snprintf(text, sizeof text, "%s", format);
    // Not the session's lock: the main thread may hold it while it waits for this thread
    // to end.
    std::lock_guard<std::mutex> lock(Lan().statusMutex);
    // Replaces a text that hasn't been taken yet, so of several events between two polls the last
    // one is shown.
    Lan().pendingStatus = text;
}

void NetComm::TakeLanStatusText()
{
    std::string text;
    {
        // The text is swapped out under the lock and shown after it is released, so the receiver
        // thread never waits for the status line to be set.
        std::lock_guard<std::mutex> lock(Lan().statusMutex);
        if (Lan().pendingStatus.empty())
            return;
        text.swap(Lan().pendingStatus);
    }
    SetStatusText(text.c_str());
}

// Returns false for a row out of range, another product, a staging session or a nameless game. In
// the first three cases settings is untouched; in the last it has already been overwritten, so a
// caller must not use it after a false result.
bool NetComm::ReadLanGame(int row, NetSessionSettings& settings, char* trackName, int trackNameSize, bool* notPlaying)
{
    LanDiscovery& list = GetLanSearchList();
    if (row < 0 || row >= list.GetServerCount())
        return false;
    const std::string product = list.GetText(row, 2, "");
    if (!product.empty() && strcasecmp(product.c_str(), kProductName) != 0)
        return false;
    // A server that sends no state is taken as open, just as one that sends no product passes the
    // check above.
    const std::string state = list.GetText(row, 11, kStateOpen);
    if (strcasecmp(state.c_str(), kStateStaging) == 0)
        return false;
    if (notPlaying)
        *notPlaying = strcasecmp(state.c_str(), kStateOpen) != 0;

    auto number = [&](int key, int32_t fallback = 0) { return list.GetInt(row, key, fallback); };
    // byte keeps the low eight bits, so 256 becomes 0, whereas flag turns any non-zero number into
    // 1.
    auto byte = [](int32_t value) { return static_cast<uint8_t>(value); };
    auto flag = [&](int key) { return static_cast<uint8_t>(number(key) != 0 ? 1 : 0); };
    settings.SetFlag(S::kFlagPassword, number(19) != 0);
    settings.SetFlag(S::kFlagDedicated, number(38) != 0);
    settings.SetGameName(list.GetText(row, 1, "").substr(0, S::kGameNameSize - 1));
    // Capped at the largest int16_t, since a ping of 40000 would otherwise turn negative.
    settings.SetI16(S::kLanPing, static_cast<int16_t>(std::min<uint32_t>(list.GetPing(row), 32767)));
    // Ports above 32767 are stored as negative numbers: 40000 becomes -25536. Converting the field
    // to uint16_t gives the port back.
    settings.SetI16(S::kLanPort, static_cast<int16_t>(number(4)));
    settings.SetU8(S::kHumanNodes, byte(number(8)));
    settings.SetU8(S::kMaxPlayers, byte(number(10)));
    settings.SetU8(S::kAiNodes, byte(number(36)));
    settings.SetU8(S::kOpponents, byte(number(37)));
    settings.SetU8(S::kDifficulty, byte(number(32)));
    settings.SetU8(S::kWeather, byte(number(13)));
    settings.SetI16(S::kLanConnectionType, static_cast<int16_t>(number(29)));
    settings.SetU8(S::kRunSessions + S::kPractice2, flag(27));
    settings.SetU8(S::kRunSessions + S::kQualify, flag(28));
    settings.SetU8(S::kDamageMultiplier, byte(number(14)));
    settings.SetU8(S::kFlagRules, byte(number(26)));
    settings.SetI32(S::kLanRaceMinutes, number(25));
    settings.SetI32(S::kRaceDistanceInLaps, number(33));
    settings.SetI32(S::kLanSessionNumber, number(6));
    settings.SetU8(S::kRunSessions + S::kRace, flag(22));
    settings.SetU8(S::kRunSessions + S::kSecondRace, flag(39));
    // The fallback of 1 applies when the row has no multiplier, so that the absence doesn't read
    // as 0.
    settings.SetU8(S::kTireWearMultiplier, byte(number(40, 1)));
    settings.SetU8(S::kFuelMultiplier, byte(number(41, 1)));
    settings.SetU8(S::kFailureRate, byte(number(42)));
    settings.SetU8(S::kArcadeFlag, flag(44));
    settings.SetU8(S::kForcedPitStop, flag(45));
    settings.SetU8(S::kSuperPole, flag(46));

    if (trackName && trackNameSize > 0) {
        const std::string track = list.GetText(row, 5, "");
        // One byte is kept for the terminator: a buffer of 16 takes at most 15 characters. A null
        // buffer or a size of 0 skips the copy.
        const size_t count = std::min(track.size(), static_cast<size_t>(trackNameSize - 1));
        std::memcpy(trackName, track.data(), count);
        trackName[count] = '\0';
    }
    std::vector<uint8_t> cars;
    // Without a block the caller's allowed cars stay as they were, and a short block replaces just
    // the first bytes. A longer one is cut to the field's size.
    if (list.GetBlock(row, 34, cars) && !cars.empty())
        std::memcpy(settings.Bytes() + S::kAllowedCars, cars.data(),
                    std::min<size_t>(cars.size(), S::kAllowedCarsSize));
    settings.SetI32(S::kClassFilterIndex, number(35));
    return !settings.GetGameName().empty();
}

bool NetComm::JoinLanServer(int row, const char* password)
{
    LanDiscovery& list = GetLanSearchList();
    if (row < 0 || row >= list.GetServerCount())
        return false;
    char address[96];
    // The port comes from key 4, the port of the hosted session, and not from the range in which
    // the responder listens for searches.
    std::snprintf(address, sizeof address, "%s:%d", list.GetText(row, LanDiscovery::kAddressKey, "").c_str(),
                  list.GetInt(row, 4, 0));
    if (gGame.GetState() != kStateRunning)
        SESSION_TRACE(1, "Sending Join Request to \"%s\"", address);
    NetCommImpl::ResetUniqueVehicleAnswer();
    return JoinByAddress(address, password);
}

// The pointer leads into one static string, so it holds until the next call. Copy the text to keep
// it longer.
const char* NetComm::GetHostedGameName()
{
    static std::string name;
    name = NetCommImpl::HostedSettings().GetGameName();
    return name.c_str();
}

} // namespace tarn
