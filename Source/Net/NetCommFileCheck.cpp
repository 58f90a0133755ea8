// The data-file check: before a client races, the host compares the client's car files,
// the track's effects file and databases with its own. The checksums are seeded with two
// bytes the host draws for each hosted session, so that a client cannot answer with
// values it stored earlier.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/ContentScan.h"
#include "Framework/Dictionary.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// SendSeeds sends type 31 to a client, which answers with type 32 from SendFileCheck; type 6 is a
// chat line and must equal kChatType in NetCommChat.cpp.
constexpr int kSeedsType = 31;
constexpr int kFileCheckType = 32;
constexpr int kFileCheckChatType = 6;
// The fixed part of the answer: check byte A at 0, a random byte at 2, check byte B at 4, then
// four-byte values for the car at 6, the effects at 10, the track database at 14 and the plain
// tyre file at 18, and the low byte of the game database's checksum at 22. A car name may follow
// from 24. The remaining bytes stay zero.
constexpr int kFileCheckBytes = 24;
constexpr int kNameOffset = 24;
constexpr int kMaxVehicleName = 63;
constexpr int32_t kKickPossibleCheat = 5;
constexpr int kFileCheckShownType = 3;
constexpr float kFileCheckShownSeconds = 5.0f;
constexpr size_t kMaxChat = 155;
constexpr int kNoSlot = 104;
constexpr const char* kEffectsFile = "specialfx.tec";

// The fixed numbers of the check; host and client must use the same ones.
// Check byte A: 5 x seed 0 + 11 x seed 1 + 17 x the session type + 3 (not compared).
// Check byte B: 7 x seed 0 + 13 x seed 1 + 3 x the loaded track's lap length in whole
// metres + 41.
// The effects value: the plain checksum + 31 x the effects file's checksum cycle + 0x2F1D.
// The tyre value: the plain checksum + the brand's own file checksum + 0x51A7.
constexpr int kByteAMultipliers[3] = {5, 11, 17};
constexpr int kByteAAddend = 3;
constexpr int kByteBMultipliers[3] = {7, 13, 3};
constexpr int kByteBAddend = 41;
constexpr int32_t kEffectsMultiplier = 31;
constexpr int32_t kEffectsConstant = 0x2F1D;
constexpr int32_t kTyreConstant = 0x51A7;

// Uses memcpy because the values lie at offsets such as 6 and 18, which are not aligned for a
// 32-bit read. The machine's own byte order is used, so both ends must share it.
int32_t ReadInt32(const uint8_t* bytes)
{
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void WriteInt32(uint8_t* bytes, int32_t value) { std::memcpy(bytes, &value, sizeof value); }

std::string NetCommFileCheckFilePart(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Cuts at the last dot: "a.b.gdb" gives "a.b". Callers remove the folders first, so a dot in a
// folder name is not mistaken for an extension.
std::string WithoutExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The paths of the files a vehicle definition names: five always, a sixth for all.
struct VehicleFiles {
    std::string tyre;
    std::string named[6];
};

bool ReadVehicleFiles(const std::string& definition, VehicleFiles& out)
{
    VehicleParams params;
    VehicleSetup setup;
    if (params.LoadFile(definition.c_str(), setup, VehicleLoadKind::NoSubFiles) != 0)
        return false;
    out.tyre = params.tireBrandPath.CStr();
    out.named[0] = params.gearFilePath.CStr();
    out.named[1] = params.damageFilePath.CStr();
    out.named[2] = params.physicalModelPath.CStr();
    out.named[3] = params.normalEnginePath.CStr();
    out.named[4] = params.tireBrandPath.CStr();
    // The restrictor engine has to stay last, because VehicleChecksum leaves it out by counting
    // five files instead of six.
    out.named[5] = params.restrictorEnginePath.CStr();
    return true;
}

// The scene file name of a track entry, as the session settings name tracks.
std::string TrackFileName(const TrackInfo& track) { return WithoutExtension(NetCommFileCheckFilePart(track.scenePath)); }

const TrackInfo* FindTrackOfSettings(const std::string& name)
{
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        const TrackInfo* track = RaceSetup::GetTrackAt(i);
        if (track && strcasecmp(TrackFileName(*track).c_str(), name.c_str()) == 0)
            return track;
    }
    return nullptr;
}

// An empty result is allowed for: PlainChecksum refuses an empty path, and EffectsValue then gives
// 0.
std::string EffectsPath()
{
    char path[512];
    return SpecialFX::GetTecFilePath(path, sizeof path) ? std::string(path) : std::string();
}

// The car a client checks: its slot's, or without one the player file's.
const VehicleInfo* OwnCar()
{
    const int32_t slot = NetComm::GetOwnSlot();
    if (slot >= 0 && slot < kNoSlot)
        return RaceSetup::GetVehicleAt(gDynMan.GetSlot(slot).GetVehicleIndex());
    return RaceSetup::FindVehicleByName(gPlayerFile[pf::VehicleFile].Get());
}

// Puts back the extension that SendFileCheck strips from the name: "stock07" is looked up as
// "stock07.hdc".
const VehicleInfo* FindCarByPhysicsName(const std::string& name)
{
    const std::string wanted = name + ".hdc";
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i) {
        const VehicleInfo* car = RaceSetup::GetVehicleAt(i);
        if (car && strcasecmp(NetCommFileCheckFilePart(car->GetHDVehicleFile()).c_str(), wanted.c_str()) == 0)
            return car;
    }
    return nullptr;
}

// Shows the text on the host before sending it, so a message that cannot be set up still leaves it
// visible there. The network copy is cut to 155 characters and has the layout ShowChat reads, with
// the host's own node as speaker.
void NetCommFileCheckAnnounce(const std::string& text)
{
    NetCommImpl::AddWaitingMessage(text);
    MessageCenter::Post(text.c_str(), kFileCheckShownType, Game::kMessageColour, kFileCheckShownSeconds);
    const std::string cut = text.substr(0, kMaxChat);
    NetMessage record;
    if (!record.Init(kFamilyRaceControl, kFileCheckChatType, static_cast<int>(4 + cut.size()), 0, 0.0f, kClassGuaranteed))
        return;
    const int32_t own = NetComm::GetLocalNodeId();
    std::memcpy(record.Payload(), &own, sizeof own);
    std::memcpy(record.Payload() + 4, cut.c_str(), cut.size() + 1);
    NetComm::SendMessage(record, 0, -1, -1);
}

} // namespace

// ---- The list ----

FileCheckList& FileCheckList::Host()
{
    // Holds the host's seeds and the checksums its files have under them. The list is created on
    // first use and not deleted, so the reference stays valid until the process ends.
    static FileCheckList* list = new FileCheckList();
    return *list;
}

FileCheckList& FileCheckList::Received()
{
    // The client's counterpart: it holds the seeds received from the host and computes the answer
    // with them.
    static FileCheckList* list = new FileCheckList();
    return *list;
}

// Builds the host's list for a session. The seeds come first because AddFile computes a checksum
// at once from the seeds in force; changing them afterwards would leave stale values in the list.
void FileCheckList::Init()
{
    FileCheckList& list = Host();
    std::random_device random;
    // The first seed runs from 8 (remainder 0) to 254 (remainder 246), the second from 0 to 255.
    list.SetSeeds(static_cast<uint8_t>(random() % 247 + 8), static_cast<uint8_t>(random() & 0xFF));
    list.Clear();
    // The databases of the tracks sit in their folders below the game data.
    list.AddFiles("*.gdb", gConfig.seasonDir, kGameDatabase);
    // kVehicleAllFiles corresponds to the true that SendFileCheck passes to VehicleChecksum; with
    // different kinds on the two sides the sums would not agree.
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
        if (const VehicleInfo* car = RaceSetup::GetVehicleAt(i))
            list.AddFile(car->GetHDVehicleFile(), kVehicleAllFiles);
    for (int i = 0; i < TireManager::GetBrandCount(); ++i)
        if (const TireBrand* brand = TireManager::GetBrand(i))
            list.AddFile(brand->path, kTyre);
    // Stored as a plain checksum, because CompareFileCheck adds the effects terms itself.
    const std::string effects = EffectsPath();
    if (!effects.empty())
        list.AddFile(effects, kPlain);
}

void FileCheckList::SendSeeds(int32_t node)
{
    NetMessage record;
    if (!record.Init(kFamilyRaceControl, kSeedsType, 2, NetMessage::kNoSlot, 0.0f, kClassGuaranteed))
        return;
    record.Payload()[0] = Host().Seed0();
    record.Payload()[1] = Host().Seed1();
    NetComm::SendMessage(record, 2, node, -1);
}

// Turns a pattern into an extension by removing one leading star, so "*.gdb" becomes ".gdb"; a
// null pattern becomes an empty extension.
void FileCheckList::AddFiles(const char* pattern, const std::string& folder, int kind)
{
    std::string extension = pattern ? pattern : "";
    if (extension.rfind('*', 0) == 0)
        extension.erase(0, 1);
    for (const std::string& path : FindContentFiles(folder, extension.c_str(), true))
        AddFile(ContentFilePath(path), kind);
}

// A file whose checksum cannot be computed gets no entry. If Find then has nothing under its name,
// CompareFileCheck counts that as a mismatch.
bool FileCheckList::AddFile(const std::string& path, int kind)
{
    int32_t checksum = 0;
    if (!Checksum(path, kind, &checksum))
        return false;
    entries_.push_back(Entry{NetCommFileCheckFilePart(path), checksum});
    return true;
}

// Compares file names without folders or case; with duplicate names the first entry added wins.
// The checksum pointer may be null.
bool FileCheckList::Find(const std::string& name, int32_t* checksum) const
{
    const std::string wanted = NetCommFileCheckFilePart(name);
    for (const Entry& entry : entries_) {
        if (strcasecmp(entry.name.c_str(), wanted.c_str()) == 0) {
            if (checksum)
                *checksum = entry.checksum;
            return true;
        }
    }
    return false;
}

bool FileCheckList::Checksum(const std::string& path, int kind, int32_t* out) const
{
    switch (kind) {
    case kVehicle: return VehicleChecksum(path, false, out);
    case kVehicleAllFiles: return VehicleChecksum(path, true, out);
    case kTyre: return TyreChecksum(path, out);
    case kGameDatabase: return GameDatabaseChecksum(path, out);
    default: return PlainChecksum(path, out);
    }
}

bool FileCheckList::PlainChecksum(const std::string& path, int32_t* out) const
{
    *out = 0;
    return !path.empty() && ComputeDataFileChecksum(path.c_str(), seed0_, seed1_, out);
}

// The definition's own checksum is required; the files it names are added where they can be read
// and skipped where they cannot. If the definition cannot be loaded, its own checksum stands
// alone. Both ends must therefore be able to read the same files for the sums to agree.
bool FileCheckList::VehicleChecksum(const std::string& path, bool allFiles, int32_t* out) const
{
    if (!PlainChecksum(path, out))
        return false;
    VehicleFiles files;
    if (!ReadVehicleFiles(path, files))
        return true;
    const int count = allFiles ? 6 : 5;
    // Summed as unsigned because the total may overflow: it then wraps, where signed overflow
    // would be undefined.
    uint32_t sum = static_cast<uint32_t>(*out);
    for (int i = 0; i < count; ++i) {
        int32_t part = 0;
        if (PlainChecksum(files.named[i], &part))
            sum += static_cast<uint32_t>(part);
    }
    *out = static_cast<int32_t>(sum);
    return true;
}

// Finds the loaded brand by file name and adds its file checksum and the constant to the plain
// checksum: 1000 plain and 500 for the brand give 1000 + 500 + 20903 = 22403. Without a matching
// brand or a readable file the result is false.
bool FileCheckList::TyreChecksum(const std::string& path, int32_t* out) const
{
    *out = 0;
    const std::string name = NetCommFileCheckFilePart(path);
    for (int i = 0; i < TireManager::GetBrandCount(); ++i) {
        const TireBrand* brand = TireManager::GetBrand(i);
        if (!brand || strcasecmp(NetCommFileCheckFilePart(brand->path).c_str(), name.c_str()) != 0)
            continue;
        int32_t plain = 0;
        if (!PlainChecksum(path, &plain))
            return false;
        *out = static_cast<int32_t>(static_cast<uint32_t>(plain) + static_cast<uint32_t>(brand->fileChecksum) +
                                    static_cast<uint32_t>(kTyreConstant));
        return true;
    }
    return false;
}

// A database that shares its stem with a track's scene file gets that track's databaseChecksum
// added; another keeps the plain value and still succeeds.
bool FileCheckList::GameDatabaseChecksum(const std::string& path, int32_t* out) const
{
    if (!PlainChecksum(path, out))
        return false;
    const std::string stem = WithoutExtension(NetCommFileCheckFilePart(path));
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        const TrackInfo* track = RaceSetup::GetTrackAt(i);
        if (track && strcasecmp(TrackFileName(*track).c_str(), stem.c_str()) == 0) {
            *out = static_cast<int32_t>(static_cast<uint32_t>(*out) + static_cast<uint32_t>(track->databaseChecksum));
            break;
        }
    }
    return true;
}

// CompareFileCheck repeats this formula on the host's stored plain checksum, so the two must
// change together. An unreadable file gives 0 without the added terms.
int32_t FileCheckList::EffectsValue(const std::string& path) const
{
    int32_t plain = 0;
    if (!PlainChecksum(path, &plain))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(plain) +
                                static_cast<uint32_t>(kEffectsMultiplier * SpecialFX::kChecksumCycle) +
                                static_cast<uint32_t>(kEffectsConstant));
}

// The cast keeps the low byte: seeds 10 and 20 with session type 1 give 50 + 220 + 17 + 3 = 290,
// sent as 34.
uint8_t FileCheckList::CheckByteA() const
{
    return static_cast<uint8_t>(kByteAMultipliers[0] * seed0_ + kByteAMultipliers[1] * seed1_ +
                                kByteAMultipliers[2] * gGame.GetSessionType() + kByteAAddend);
}

uint8_t FileCheckList::CheckByteB() const
{
    // The fraction of the lap length is dropped: seeds 10 and 20 with 5000.7 m give 70 + 260 +
    // 15000 + 41 = 15371, whose low byte is 11.
    const int lapMetres = static_cast<int>(AIDatabase::GetLapLength());
    return static_cast<uint8_t>(kByteBMultipliers[0] * seed0_ + kByteBMultipliers[1] * seed1_ +
                                kByteBMultipliers[2] * lapMetres + kByteBAddend);
}

// ---- The client's side ----

void NetCommImpl::ReadCheckSeeds(const NetMessage& record)
{
    // A host ignores seeds, and a client ignores a message with fewer than two bytes. The seeds
    // are stored before the answer is built, since its checksums depend on them.
    if (IsHost() || record.GetPayloadLength() < 2)
        return;
    FileCheckList::Received().SetSeeds(record.Payload()[0], record.Payload()[1]);
    SendFileCheck(true);
}

// Repeats a client's check without the car name, so the host takes the car from the client's slot.
void NetComm::CheckFiles()
{
    if (GetMode() == kNetClient)
        NetCommImpl::SendFileCheck(false);
}

void NetCommImpl::SendFileCheck(bool withName)
{
    FileCheckList& list = FileCheckList::Received();
    list.Clear();
    // The answer needs the track: check byte B uses its lap length, and its database is one of the
    // files compared.
    if (!IsSessionTrackOpen())
        return;
    NetMessage record;
    if (!record.Init(kFamilyRaceControl, kFileCheckType, kFileCheckBytes, 0, 0.0f, kClassGuaranteed))
        return;
    uint8_t* payload = record.Payload();
    std::memset(payload, 0, kFileCheckBytes + 1 + kMaxVehicleName);
    payload[0] = list.CheckByteA();
    payload[2] = static_cast<uint8_t>(std::random_device{}() & 0xFF);
    payload[4] = list.CheckByteB();

    const VehicleInfo* car = OwnCar();
    int32_t carSum = 0;
    bool carOk = false;
    if (car) {
        carOk = list.VehicleChecksum(car->GetHDVehicleFile(), true, &carSum);
        VehicleFiles files;
        if (carOk && ReadVehicleFiles(car->GetHDVehicleFile(), files)) {
            int32_t tyre = 0;
            // The tyre value goes into the car's sum because CompareFileCheck adds the two list
            // entries before comparing. The tyre file's plain checksum is sent separately at 18,
            // where CheckDataFile tests it.
            list.TyreChecksum(files.tyre, &tyre);
            carSum = static_cast<int32_t>(static_cast<uint32_t>(carSum) + static_cast<uint32_t>(tyre));
            int32_t additional = 0;
            list.PlainChecksum(files.tyre, &additional);
            WriteInt32(payload + 18, additional);
        }
    }
    WriteInt32(payload + 6, carOk ? carSum : 0);
    WriteInt32(payload + 10, list.EffectsValue(EffectsPath()));
    int32_t trackDatabase = 0;
    if (const TrackInfo* track = RaceSetup::GetCurrentTrack())
        list.GameDatabaseChecksum(std::string(track->scenePath) + ".gdb", &trackDatabase);
    WriteInt32(payload + 14, trackDatabase);
    int32_t gameDatabase = 0;
    list.GameDatabaseChecksum(ContentFilePath(gConfig.seasonDir + gPlayerFile[pf::GDB].Get()), &gameDatabase);
    payload[22] = static_cast<uint8_t>(gameDatabase & 0xFF);

    int length = kFileCheckBytes;
    // The name changes the length, by which CheckDataFile tells the two forms apart: "stock07"
    // gives 24 + 7 + 1 = 32, while an answer without a name stays at 24.
    if (withName && carOk) {
        const std::string name = WithoutExtension(NetCommFileCheckFilePart(car->GetHDVehicleFile())).substr(0, kMaxVehicleName);
        std::memcpy(payload + kNameOffset, name.c_str(), name.size() + 1);
        length = static_cast<int>(name.size()) + kNameOffset + 1;
    }
    record.SetPayloadLength(length);
    NetComm::SendMessage(record, 2, -1, -1);
}

// ---- The host's side ----

int NetCommImpl::CompareFileCheck(const NetMessage& record, const std::string& vehicleFile,
                                  const std::string& additionalFile)
{
    // The result is a set of bits, 0 when everything matched: 1 for the car, 2 for check byte B, 4
    // for the effects file, 8 for the track database. CheckDataFile uses the bit numbers as
    // indices into its texts.
    const FileCheckList& list = FileCheckList::Host();
    const uint8_t* payload = record.Payload();
    int flags = 0;
    if (list.CheckByteB() != payload[4])
        flags |= 2;

    int32_t car = 0;
    int32_t additional = 0;
    // An empty name or a file absent from the list counts as a mismatch, just as a wrong sum does.
    if (vehicleFile.empty() || additionalFile.empty() || !list.Find(vehicleFile, &car) ||
        !list.Find(additionalFile, &additional) ||
        static_cast<int32_t>(static_cast<uint32_t>(car) + static_cast<uint32_t>(additional)) != ReadInt32(payload + 6))
        flags |= 1;

    int32_t effects = 0;
    if (!list.Find(kEffectsFile, &effects) ||
        static_cast<int32_t>(static_cast<uint32_t>(effects) +
                             static_cast<uint32_t>(kEffectsMultiplier * SpecialFX::kChecksumCycle) +
                             static_cast<uint32_t>(kEffectsConstant)) != ReadInt32(payload + 10))
        flags |= 4;

    NetSessionSettings settings;
    const TrackInfo* track = nullptr;
    int32_t trackDatabase = 0;
    // The order of the conditions matters: track is assigned after the settings were read, and
    // used once it is known not to be null.
    if (!NetComm::ReadSessionSettings(settings) || !(track = FindTrackOfSettings(settings.GetTrack())) ||
        !list.Find(TrackFileName(*track) + ".gdb", &trackDatabase) || trackDatabase != ReadInt32(payload + 14))
        flags |= 8;
    return flags;
}

void NetCommImpl::CheckDataFile(const NetMessage& record)
{
    if (!IsHost())
        return;
    const int32_t node = record.GetSender();
    const NetPlayerInfo* sender = FindPlayerRecord(node);
    if (sender && sender->GetKind() == NetPlayerInfo::kKindNoCar)
        return;
    // Asked before the vehicle definition is loaded and files are read, so a refused node costs
    // none of that work.
    if (!AllowFileCheck(node))
        return;

    const int length = record.GetPayloadLength();
    const VehicleInfo* car = nullptr;
    if (length <= kNameOffset) {
        const int32_t slot = SlotOfNode(node);
        // A node without a slot has no car; the safety car's slot is not its.
        if (slot >= 0 && slot < kNoSlot)
            car = RaceSetup::GetVehicleAt(gDynMan.GetSlot(slot).GetVehicleIndex());
    } else {
        const char* text = reinterpret_cast<const char*>(record.Payload() + kNameOffset);
        // The name need not be terminated: a length of 32 leaves room for 8 bytes, and strnlen
        // stops there or at the first zero.
        const size_t room = std::min<size_t>(static_cast<size_t>(length - kNameOffset), kMaxVehicleName);
        car = FindCarByPhysicsName(std::string(text, strnlen(text, room)));
    }
    std::string vehicleFile;
    std::string additionalFile;
    if (car) {
        vehicleFile = NetCommFileCheckFilePart(car->GetHDVehicleFile());
        VehicleFiles files;
        if (ReadVehicleFiles(car->GetHDVehicleFile(), files))
            additionalFile = NetCommFileCheckFilePart(files.tyre);
    }

    int flags = CompareFileCheck(record, vehicleFile, additionalFile);
    if (car) {
        VehicleFiles files;
        int32_t plain = 0;
        // The tyre checksum is computed afresh, not taken from the list, whose tyre entries
        // include the brand's terms. If the definition cannot be read this test is skipped, but
        // the empty additionalFile has already set the car bit.
        if (ReadVehicleFiles(car->GetHDVehicleFile(), files) &&
            (!FileCheckList::Host().PlainChecksum(files.tyre, &plain) || plain != ReadInt32(record.Payload() + 18)))
            flags |= 32;
    }
    if (flags == 0)
        return;

    const std::string name = NetComm::GetNodeName(node);
    NetSessionSettings settings;
    std::string trackDatabase;
    if (NetComm::ReadSessionSettings(settings))
        if (const TrackInfo* track = FindTrackOfSettings(settings.GetTrack()))
            trackDatabase = TrackFileName(*track) + ".gdb";
    // Index n is the text for bit n of flags, so the order must follow the bit values: flags of
    // 36, that is 4 + 32, announces entries 2 and 5.
    const std::string texts[6] = {
        vehicleFile.empty() ? std::string("Car Physics") : vehicleFile,
        Dictionary::Translate("Track Geometry"),
        Dictionary::Translate(kEffectsFile),
        trackDatabase,
        gConfig.seasonDir + gPlayerFile[pf::GDB].Get(),
        additionalFile,
    };
    const std::string mismatch = Dictionary::Translate("mismatch");
    for (int bit = 0; bit < 6; ++bit) {
        if (!(flags & (1 << bit)))
            continue;
        char line[256];
        std::snprintf(line, sizeof line, "%s \"%s\" %s", name.c_str(), texts[bit].c_str(), mismatch.c_str());
        NetCommFileCheckAnnounce(line);
    }
    char line[256];
    std::snprintf(line, sizeof line, "%s %s", name.c_str(), Dictionary::Translate("Booted as possible cheat"));
    NetCommFileCheckAnnounce(line);
    // The kick comes last, after the node's name was read and the reasons were announced.
    NetComm::KickNode(node, kKickPossibleCheat);
}

} // namespace tarn
