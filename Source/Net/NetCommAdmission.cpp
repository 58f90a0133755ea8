// A host's admission of players: a node that asks to be placed gets a free slot of the
// host's table or a refusal it sees as a kick reason, and the vehicle names the nodes
// register back the unique-car rule. A client reads the kick notices meant for it. Every
// request comes from a peer: its bytes are read within their record, and a node is
// answered at most twice a second.
#include <algorithm>
#include <cstring>
#include <string>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/NetCommImpl.h"
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kServerVerifyType = 4;
constexpr int kServerNotReadyType = 53;
constexpr int kVehicleAcceptedType = 45;
constexpr int kVehicleInUseType = 46;
constexpr int kVerifyBytes = 836;
constexpr int kLapTimesOffset = 4;
constexpr int32_t kReasonDuplicateCar = 1;
constexpr int32_t kReasonBanned = 2;
constexpr int32_t kReasonNotReady = 3;
constexpr int32_t kReasonCarNotPresent = 4;
constexpr const char* kCustomVehicleMark = "CUSVEH_FILE";
// The node entries that a registration's owner is looked for among.
constexpr int kRegistrationNodes = 104;

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    if (part.empty())
        return false;
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The file-name part of a record's vehicle file.
std::string VehicleFileName(const NetPlayerInfo& record)
{
    const std::string path = record.GetVehiclePath();
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Whether a car of the session, driven by a placed node, is named by the file.
bool IsVehicleInSession(const std::string& file)
{
    const NetPlayerTable& table = NetCommImpl::Table();
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot) {
        const int32_t node = table.hostSlots[slot];
        const NetPlayerInfo* record = node >= 0 ? NetCommImpl::FindPlayerRecord(node) : nullptr;
        if (record && ContainsNoCase(record->GetVehicle(), file))
            return true;
    }
    return false;
}

bool IsNodePlaced(int32_t node)
{
    const NetPlayerTable& table = NetCommImpl::Table();
    return std::find(std::begin(table.hostSlots), std::end(table.hostSlots), node) != std::end(table.hostSlots);
}

void Answer(int type, int32_t node, int length)
{
    NetMessage record;
    if (record.Init(kFamilyRaceControl, type, length, NetMessage::kNoSlot, 0.0f, kClassGuaranteed)) {
        std::memset(record.Payload(), 0, static_cast<size_t>(length));
        NetComm::SendMessage(record, 2, node, -1);
    }
}

// The slot a request gets: a free one for a driver not placed yet, -1 for any other
// record; kicked (no slot, no answer) when a rule turns the car away.
bool PlaceDriver(const NetPlayerInfo& record, int32_t node, int32_t& slot)
{
    slot = -1;
    if (record.GetKind() != NetPlayerInfo::kKindDriver || IsNodePlaced(node))
        return true;
    const std::string file = VehicleFileName(record);
    if (gPlayerFile[pf::UniqueVehicleCheck].Get() && IsVehicleInSession(file)) {
        NetComm::KickNode(node, kReasonDuplicateCar);
        return false;
    }
    if (gPlayerFile[pf::ServerInstalledCarsOnly].Get() && !ContainsNoCase(file, kCustomVehicleMark) &&
        !RaceSetup::FindVehicleByFile(file.c_str())) {
        NetComm::KickNode(node, kReasonCarNotPresent);
        return false;
    }
    // With every slot of the table taken the driver gets none.
    slot = NetCommImpl::FindFreeSlot();
    if (slot >= 0)
        NetCommImpl::Table().hostSlots[slot] = node;
    return true;
}

} // namespace

void NetCommImpl::AdmitPlayer(const NetMessage& request, bool askedAgain)
{
    if (!IsHost())
        return;
    const int32_t node = request.GetSender();
    if (!AllowAdmission(node))
        return;
    const NetPlayerInfo* found = FindPlayerRecord(node);
    if (!found) {
        if (askedAgain)
            NetComm::KickNode(node, kReasonNotReady);
        else
            Answer(kServerNotReadyType, node, kVerifyBytes);
        return;
    }
    const NetPlayerInfo record = *found;
    if (NetComm::IsServerNode() && DedicatedServer::Instance().IsBanned(record.GetPlatformUserId())) {
        NetComm::KickNode(node, kReasonBanned);
        return;
    }
    NetMessage answer;
    if (!answer.Init(kFamilyRaceControl, kServerVerifyType, kVerifyBytes, NetMessage::kNoSlot, 0.0f, kClassGuaranteed))
        return;
    uint8_t* payload = answer.Payload();
    std::memset(payload, 0, kVerifyBytes);
    const bool holdsClientSlot = IsNodeInClientTable(node);
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot) {
        float time = -1.0f;
        const Slot& car = gDynMan.GetSlot(slot);
        if (!holdsClientSlot && car.IsActive())
            time = car.GetRaceStatus().bestLap;
        std::memcpy(payload + kLapTimesOffset + 4 * slot, &time, sizeof time);
    }
    int32_t slot = -1;
    if (!PlaceDriver(record, node, slot))
        return;
    std::memcpy(payload, &slot, sizeof slot);
    NetComm::SendMessage(answer, 2, node, -1);
    FileCheckList::SendSeeds(node);
    NetComm::SendPenalties();
    if (!askedAgain && NetComm::EditLobbyFlags().sessionActive && NetComm::IsDedicatedServerMode())
        AddAuthenticationWaiter(node);
}

void NetCommImpl::RegisterVehicleName(const NetMessage& record)
{
    if (!IsHost() || record.GetPayloadLength() < NetVehicleInUse::kNameBytes)
        return;
    const int32_t node = record.GetSender();
    if (!AllowAdmission(node))
        return;
    const char* text = reinterpret_cast<const char*>(record.Payload());
    const std::string name(text, strnlen(text, NetVehicleInUse::kNameBytes - 1));
    std::vector<NetVehicleInUse>& inUse = VehiclesInUse();
    if (gPlayerFile[pf::UniqueVehicleCheck].Get() && !inUse.empty()) {
        const NetPlayerTable& table = Table();
        for (auto it = inUse.begin(); it != inUse.end(); ++it) {
            if (!EqualNoCase(it->name, name))
                continue;
            const int looked = std::min(table.playerCount, kRegistrationNodes);
            const bool present = std::any_of(table.nodes, table.nodes + looked,
                                             [&](const NetNodeEntry& entry) { return entry.node == it->node; });
            if (present && it->node != node) {
                Answer(kVehicleInUseType, node, 0);
                return;
            }
            inUse.erase(it);
            break;
        }
    }
    // One record per node: a second registration replaces the first.
    inUse.erase(std::remove_if(inUse.begin(), inUse.end(), [node](const NetVehicleInUse& v) { return v.node == node; }),
                inUse.end());
    inUse.push_back(NetVehicleInUse{name, node});
    Answer(kVehicleAcceptedType, node, 0);
}

void NetCommImpl::ReadKick(const NetMessage& record)
{
    if (IsHost() || record.GetPayloadLength() < 5)
        return;
    int32_t node = -1;
    std::memcpy(&node, record.Payload(), sizeof node);
    if (node != NetComm::GetLocalNodeId())
        return;
    bool steam = false;
    const std::string reason = KickReasonText(record.Payload()[4], &steam);
    SESSION_TRACE(1, "KICK: %s", reason.c_str());
    if (VirIvevuv::Connection* connection = GetConnection())
        connection->LeaveSession();
    NetComm::SetDisconnectText(
        (steam ? reason : std::string(Dictionary::Translate("Server disconnect:")) + "|" + reason).c_str());
}

} // namespace tarn
