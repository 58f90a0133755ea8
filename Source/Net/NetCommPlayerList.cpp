// The player list on every machine: each ready driver record with a slot gets that slot
// loaded with its car, a slot whose record is gone is unloaded, the host fills free
// places with computer drivers of its own, and a car shared by a driver and a co-driver
// changes hands at a pit stop.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <strings.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeDeferredObjects.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/LatencyTracker.h"
#include "Net/NetCommImpl.h"
#include "Net/NetOutQueue.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kPlayerListSlots = NetPlayerTable::kSlots;
// Same number as the driver swap row of the in-place table in NetCommMessages.cpp, which demands
// at least 4 bytes of payload. RequestDriverSwap writes exactly those 4 and ReadDriverSwap reads
// the last 2, so number and layout must change together in both files.
constexpr int kPlayerListDriverSwapType = 49;
constexpr int kPlayerListNoticeType = 3;
constexpr float kPlayerListNoticeSeconds = 5.0f;
constexpr const char* kPlayerListCustomVehicleMark = "CUSVEH_FILE";

// Reads this machine's record from the transport's local node data, not from the player table. The
// length must equal the record size exactly. When the result is false, own must not be used, since
// the transport may have written nothing or only part of it.
bool NetCommPlayerListReadOwn(NetPlayerInfo& own)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    int length = 0;
    return connection &&
           connection->GetLocalNodeData(own.Bytes(), NetPlayerInfo::kSize, &length) == VirIvevuv::kResultOk &&
           length == NetPlayerInfo::kSize;
}

// Decides two things here: whether a client puts off loading a joining car, and whether
// ProcessPlayerList keeps its interface sounds quiet.
bool GameRunning()
{
    return NetComm::IsNetworked() && !Options::IsMenuActive() && gGame.GetState() == kStateRunning;
}

// The name comes first and is not translated; only the phrase after it is. A line longer than 159
// characters is cut by snprintf and still ends properly.
void NoticeWithName(const char* name, const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %s", name, Dictionary::Translate(what));
    MessageCenter::Post(text, kPlayerListNoticeType, Game::kMessageColour, kPlayerListNoticeSeconds);
}

// Cuts at the last slash of either kind, so "GT\Team/car.veh" gives "car.veh". A path without a
// slash comes back whole, and one that ends in a slash gives an empty string.
std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// accented letters in names can produce where char is signed.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The game's default vehicle, shown for a car this machine lacks: the first of the list.
std::string DefaultVehicleName()
{
    // With no vehicles in the list this gives an empty name, not a null pointer, so callers can
    // pass it on without a check.
    const VehicleInfo* first = RaceSetup::GetVehicleAt(0);
    return first ? FileNameOf(first->filePath) : std::string();
}

constexpr unsigned kWelcomeSound = 0;
constexpr unsigned kPlayerLeftSound = 2;

} // namespace

// A peer's vehicle path names a file inside the content's vehicle folders, or nothing: a
// path that climbs out, starts at a root or a drive, or lies elsewhere is refused, so that
// a player's record never opens a file of another place.
bool IsContentVehiclePath(const std::string& path)
{
    if (path.empty())
        return false;
    std::string turned = path;
    // Peers may write either slash. Turning them all one way first lets the root, ".." and folder
    // tests below look for a single separator.
    std::replace(turned.begin(), turned.end(), '\\', '/');
    if (turned.front() == '/' || (turned.size() > 1 && turned[1] == ':'))
        return false;
    size_t start = 0;
    // Walks the path part by part. The bound is inclusive so that the last part, which has no
    // slash after it, is tested too: for "a/b" (size 3) start goes 0, 2, 4 and the loop ends. Only
    // a part that is exactly ".." is refused; a name such as "a..b" passes.
    while (start <= turned.size()) {
        const size_t end = std::min(turned.find('/', start), turned.size());
        const std::string part = turned.substr(start, end - start);
        if (part == "..")
            return false;
        start = end + 1;
    }
    std::string folder = RaceSetup::GetVehicleFolder();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.front() == '/')
        folder.erase(0, 1);
    // The closing slash makes the prefix test stop at a folder boundary: with the folder
    // "Vehicles/", a path in "Vehicles2/" does not match. The size test at the end also refuses
    // the bare folder, and an empty folder setting refuses all paths.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return !folder.empty() && Upper(turned).compare(0, folder.size(), Upper(folder)) == 0 &&
           turned.size() > folder.size();
}

// ---- Loading and unloading ----

void NetComm::LoadSlot(int recordIndex, int slotIndex, int32_t nodeKind, bool nodeIsLocal)
{
    // Brings a slot to life once its vehicle file, skin and name have been set by
    // LoadRecordIntoSlot. It adds one to the active count, so a caller that replaces a car must
    // have taken the old one off the count first.
    NetPlayerTable& table = NetCommImpl::Table();
    if (recordIndex < 0 || recordIndex >= NetPlayerTable::kRecords || slotIndex < 0 || slotIndex >= kPlayerListSlots)
        return;
    (void)nodeKind;
    const NetPlayerInfo& record = table.records[recordIndex];
    // The smoothing, interpolation and latency values belong to whoever held the slot before. They
    // are cleared so that the new car does not start from another car's history.
    table.smoothing[slotIndex].Reset();
    if (VehicleInterpolator* interpolator = GetSlotInterpolator(slotIndex))
        interpolator->Reset();
    LatencyTracker::Instance().ResetNode(table.nodes[recordIndex].node);
    Slot& slot = gDynMan.GetSlot(slotIndex);
    // A local node is not necessarily the player: the host's computer drivers are local nodes too.
    // Only the local node in the own slot becomes the player's car, other local ones are computer
    // cars, and the rest are remote.
    const bool own = nodeIsLocal && slotIndex == GetOwnSlot();
    const int32_t controller = !nodeIsLocal ? kControllerRemote : own ? kControllerLocalPlayer : kControllerComputer;
    slot.GetVehicle().SetController(controller, false);
    if (own)
        gDynMan.SetPlayerVehicle(slotIndex);
    slot.GetRaceStatus().position = slotIndex + 1;
    SESSION_TRACE(1, "*** LOADING Slot (index %d, \"%s\") @ et=%8.4f", slotIndex, record.GetVehicle().c_str(),
                  SessionClock::Seconds());
    gDynMan.SetActiveCount(gDynMan.GetActiveCount() + 1);
    gDynMan.RebuildVehicleList();
    slot.Init(false, false, true);
    slot.Restart(true);
    Steward::OnSlotLoaded(slotIndex);
    if (own) {
        SESSION_TRACE(1, "*** Slot is tagged as player slot");
        // The cars take their view modes again for the player's own car, from the
        // starting view on.
        for (int i = 0; i < kPlayerListSlots; ++i) {
            Slot& car = gDynMan.GetSlot(i);
            if (car.IsActive())
                car.GetVehicle().GetGraphics().SetViewMode(0);
        }
        CamMan::lastViewedVehicle = -1;
        gDynMan.SetViewedVehicle(slotIndex);
        CamMan::SelectStartingView(true);
    }
}

bool NetCommImpl::LoadRecordIntoSlot(int recordIndex, int slotIndex, int32_t nodeKind, bool nodeIsLocal, bool& loaded)
{
    // Called for each occupied slot on each pass, so the usual outcome is no load at all, just the
    // names refreshed at the end. The loaded flag reports that a vehicle was set in the slot, and
    // it is what ProcessPlayerList acts on; the return value is true only when LoadSlot also ran.
    loaded = false;
    const NetPlayerInfo& record = Table().records[recordIndex];
    Slot& slot = gDynMan.GetSlot(slotIndex);
    // Read in place: this runs for every car every frame.
    const char* vehicle = record.VehicleText();
    const char* carName = slot.GetVehicleFileName() ? slot.GetVehicleFileName() : "";
    const bool needsLoading = strcasecmp(carName, vehicle) != 0 || slot.GetVehicle().GetController() == kControllerNone;
    const bool custom = std::strstr(vehicle, kPlayerListCustomVehicleMark) != nullptr;
    bool result = false;
    // A custom vehicle is judged by whether the network has already loaded the slot, not by file
    // name. An ordinary one is loaded when the name differs, ignoring case, or when nothing
    // controls the slot.
    bool load = custom ? !slot.IsLoadedByNetwork() : needsLoading;
    if (load && !custom) {
        // A car this machine lacks is shown with the default one, so its file name keeps differing
        // from the record and needsLoading stays true. The fallback flag on an active slot is what
        // stops it from being loaded again on each pass.
        if (RaceSetup::FindVehicleByFile(vehicle)) {
            slot.SetFallbackVehicle(false);
            slot.SetFallbackPath("");
        } else if (slot.HasFallbackVehicle() && slot.IsActive()) {
            load = false; // already shown with the default car
        } else {
            slot.SetFallbackVehicle(true);
            slot.SetFallbackPath(record.GetVehiclePath().c_str());
        }
    }
    const int32_t delay = gPlayerFile[pf::DelayJoinLoading].Get();
    bool deferred = false;
    // Loading can be put off only on a client in a running game. With a delay setting of 2 the
    // load goes ahead when the player is below 1.5, or wide of the track and below the threshold;
    // any other nonzero setting waits until the game is no longer running. With 2, a player at
    // speed 1.0 gets the load now, one on the track at 10 does not. No player slot counts as speed
    // 0.
    if (load && !IsHost() && GameRunning() && delay != 0) {
        const Slot* player = gDynMan.GetPlayerSlot();
        const float speed = player ? std::fabs(player->GetVehicle().GetSpeed()) : 0.0f;
        const bool slowEnough = speed < 1.5f || (player && player->GetVehicle().IsWideOfTrack() &&
                                                 speed < gPlayerFile[pf::DelayJoinSpeedThreshold].Get());
        deferred = !(delay == 2 && slowEnough);
    }
    if (load && deferred) {
        // The arrival is announced even though the car itself comes later.
        slot.SetAnnouncePending(true);
    } else if (load) {
        const bool hadVehicle = slot.IsActive();
        // The old car leaves the count here because LoadSlot adds the new one: with 12 active cars
        // the count goes 12, 11, 12. The controller is set to none so that the slot counts as
        // empty in between.
        if (hadVehicle) {
            slot.Release();
            slot.GetVehicle().SetController(kControllerNone, false);
            gDynMan.SetActiveCount(std::max(0, gDynMan.GetActiveCount() - 1));
            gDynMan.RebuildVehicleList();
        }
        if (custom && RaceSetup::FindVehicleByFile(vehicle) == nullptr) {
            const std::string path = record.GetVehiclePath();
            bool registered = false;
            // The path comes from the peer's record, so it is checked before the file is opened.
            // The vehicle joins the list only if the path lies in the vehicle folder, Read returns
            // 0 and the list accepts it; failing any of these, the default car is shown.
            if (IsContentVehiclePath(path)) {
                auto entry = std::make_unique<VehicleInfo>();
                entry->filePath = Upper(path);
                std::replace(entry->filePath.begin(), entry->filePath.end(), '/', '\\');
                registered = entry->Read() == 0 && RaceSetup::AppendVehicle(std::move(entry)) != nullptr;
            }
            if (!registered) {
                SESSION_TRACE(1, "Custom vehicle of slot %d is not in the content's vehicles; the default car stands in",
                              slotIndex);
                slot.SetFallbackVehicle(true);
                slot.SetFallbackPath(path.c_str());
            }
        }
        const std::string name = slot.HasFallbackVehicle() ? DefaultVehicleName() : std::string(vehicle);
        slot.SetVehicleByName(name.c_str());
        slot.SetSkin(record.GetSkin().c_str());
        slot.SetNetworkName(record.GetOnlineName().c_str());
        slot.SetShown(true);
        loaded = true;
        const char* now = slot.GetVehicleFileName() ? slot.GetVehicleFileName() : "";
        if (Upper(now) != Upper(name) && hadVehicle) {
            result = false;
        } else {
            if (!(IsHost() && NetComm::IsServerNode())) {
                char text[160];
                std::snprintf(text, sizeof text, "%s - %s", Dictionary::Translate("Loading"),
                              record.GetDriverName().c_str());
                MessageCenter::Post(text, 1, Game::kMessageColour, kPlayerListNoticeSeconds);
                // The loading screen names the car being loaded as well.
                SetLoadingText(text);
            }
            NetComm::LoadSlot(recordIndex, slotIndex, nodeKind, nodeIsLocal);
            slot.SetLoadedByNetwork(true);
            if (HillClimbStart::IsEnabled())
                slot.GetRaceStatus().ResetForStart();
            if (slot.GetVehicle().GetController() != kControllerLocalPlayer)
                slot.SetAnnouncePending(true);
            result = true;
        }
    }
    // Done on each call, loaded or not, so a changed name or nationality in the record reaches the
    // slot without a reload.
    slot.SetDriverName(0, record.DriverNameText(), false);
    slot.SetDriverNationality(0, record.NationalityText());
    // Two flags keep the notice to one per stay: pending asks for it, announced records that it
    // was posted. UnloadSlot clears both, so a later player in the same slot is announced again.
    if (slot.IsAnnouncePending() && !slot.IsAnnounced()) {
        NoticeWithName(slot.GetDriver(0).name, "has entered the game.");
        slot.SetAnnounced(true);
    }
    return result;
}

bool NetCommImpl::UnloadSlot(int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= kPlayerListSlots)
        return false;
    Slot& slot = gDynMan.GetSlot(slotIndex);
    // A slot without a controller is already empty. Returning false lets ProcessPlayerList call
    // this for each unmarked slot on each pass and count only the cars that really left. The
    // active count is lowered by the caller, not here.
    if (slot.GetVehicle().GetController() == kControllerNone)
        return false;
    NoticeWithName(slot.GetDriver(slot.GetCurrentDriver()).name, "left the game.");
    SESSION_TRACE(1, "*** UNLOADING Slot (index %d) @ et=%8.4f", slotIndex, SessionClock::Seconds());
    if (IsHost()) {
        std::vector<NetVehicleInUse>& inUse = VehiclesInUse();
        // The name is copied before the slot is released, and its entries are dropped from the
        // host's list of vehicles in use.
        const std::string name = slot.GetVehicleFileName() ? slot.GetVehicleFileName() : "";
        inUse.erase(std::remove_if(inUse.begin(), inUse.end(),
                                   [&](const NetVehicleInUse& entry) { return entry.name == name; }),
                    inUse.end());
    }
    // Noted before the release, while the slot still holds its car. If the view was on this car it
    // moves to the player's own active car, or else to the first other active slot; with no active
    // car left the view is not changed.
    const bool viewed = gDynMan.GetViewedSlot() == &slot;
    // The onboard camera keeps the player's car's rear view; it must let go of it
    // before the car goes.
    if (gDynMan.GetPlayerSlot() == &slot)
        CamMan::ReleaseRearView();
    slot.Release();
    slot.GetVehicle().SetController(kControllerNone, false);
    slot.SetShown(false);
    slot.GetVehicle().SetHandicapWeight(0.0f);
    slot.SetLoadedByNetwork(false);
    slot.SetAnnouncePending(false);
    slot.SetAnnounced(false);
    if (viewed) {
        const Slot* player = gDynMan.GetPlayerSlot();
        if (player && player != &slot && player->IsActive()) {
            gDynMan.SetViewedVehicle(player->GetId());
        } else {
            for (int i = 0; i < kPlayerListSlots; ++i) {
                if (i != slotIndex && gDynMan.GetSlot(i).IsActive()) {
                    gDynMan.SetViewedVehicle(i);
                    break;
                }
            }
        }
    }
    SESSION_TRACE(1, "*** Unsetting Slot (index %d)", slotIndex);
    return true;
}

// ---- The host's computer drivers ----

namespace {

void AddComputerDrivers()
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return;
    const int32_t type = gGame.GetSessionType();
    int places = 0;
    const bool practice = type == kSessionPractice1 || type == kSessionPractice2;
    const bool qualify = type == kSessionQualify || type == kSessionQualify2;
    // Computer drivers are added in practice, and in qualifying unless it is closed; other
    // sessions leave places at 0. The smaller of two gaps counts: with 20 places, 18 players, 10
    // opponents wanted and 4 already present, min(2, 6) adds 2.
    if (practice || (qualify && !gPlayerFile[pf::ClosedMPQualifySessions].Get())) {
        const int mode = gPlayerFile.GetGameMode();
        places = std::min(gPlayerFile[pf::MaxMPPlayers].Get() - NetCommImpl::Table().playerCount,
                          gPlayerFile.Mode(pf::Opponents, mode).Get() - NetComm::CountNodesOfKind(VirIvevuv::kNodeLocalExtra));
    }
    if (places <= 0)
        return;
    const int vehicles = RaceSetup::GetVehicleCount();
    if (vehicles <= 0)
        return;
    static std::mt19937 random{std::random_device{}()};
    std::vector<bool> drawn(static_cast<size_t>(vehicles), false);
    int drawnCount = 0;
    for (int p = 0; p < places; ++p) {
        int32_t node = -1;
        if (connection->AddLocalNode(&node) != VirIvevuv::kResultOk)
            return;
        const int32_t slot = NetCommImpl::FindFreeSlot();
        if (slot < 0)
            return;
        // Every allowed car once before any is drawn again.
        if (drawnCount == vehicles) {
            std::fill(drawn.begin(), drawn.end(), false);
            drawnCount = 0;
        }
        int index = static_cast<int>(random() % static_cast<unsigned>(vehicles));
        // Steps on from a drawn car to the next free one, wrapping at the end: with 3 vehicles and
        // number 2 drawn, a second 2 gives 0. The refill above guarantees a free entry, without
        // which this loop would never end. The marks last for one call only.
        while (drawn[static_cast<size_t>(index)])
            index = (index + 1) % vehicles;
        drawn[static_cast<size_t>(index)] = true;
        ++drawnCount;
        const VehicleInfo* car = RaceSetup::GetVehicleAt(index);
        NetPlayerInfo record;
        record.Reset();
        // The record is filled as a joined player's would be. Ready flag, slot and vehicle name
        // are the three things ProcessPlayerList requires before it loads a car.
        record.SetKind(NetPlayerInfo::kKindDriver);
        record.SetSwapState(3);
        record.SetDriverName(car->driver[0]);
        record.SetNationality(car->GetNationality());
        record.SetVehicle(FileNameOf(car->filePath));
        record.SetVehiclePath(car->filePath);
        record.SetSlot(static_cast<uint8_t>(slot));
        record.SetViewedSlot(static_cast<uint8_t>(slot));
        record.SetFlags(NetPlayerInfo::kFlagReady);
        record.SetPlatformUserId(0);
        connection->SetNodeData(node, record.Bytes(), NetPlayerInfo::kSize);
        NetCommImpl::Table().hostSlots[slot] = node;
    }
    // ProcessPlayerList goes through the player table right after this returns, so the table is
    // refreshed here for the new nodes.
    NetCommImpl::RefreshPlayerList(true);
}

} // namespace

void NetCommImpl::ProcessPlayerList()
{
    // Runs in a fixed order: the host adds its drivers, ready records load their slots and mark
    // them, and then each unmarked slot is unloaded. Nothing is touched while the session is
    // changing.
    NetSessionFlow& flow = Flow();
    if (flow.sessionChanging)
        return;
    const bool host = IsHost();
    if (host)
        AddComputerDrivers();
    NetPlayerTable& table = Table();
    // The cars loaded in this frame enter the scene together.
    cubeDeferredObjects::SetHandling(true);
    bool marked[kPlayerListSlots] = {};
    int counted = 0;
    int loadedCount = 0;
    bool ownLoaded = false;
    const int32_t local = NetComm::GetLocalNodeId();
    for (int i = 0; i < table.playerCount && i < NetPlayerTable::kRecords; ++i) {
        const NetPlayerInfo& record = table.records[i];
        const NetNodeEntry& entry = table.nodes[i];
        NetOutQueue::Instance().SetPeerConnectionType(entry.node, record.GetConnectionType());
        // A record skipped here leaves its slot unmarked, so a car whose record loses its ready
        // flag, slot or vehicle name is unloaded further down in this same pass.
        if (!record.HasFlag(NetPlayerInfo::kFlagReady) || record.GetSlot() >= kPlayerListSlots || record.VehicleText()[0] == '\0')
            continue;
        ++counted;
        const int slot = record.GetSlot();
        // Several records can name one slot, as a driver and co-driver do. The first in the table
        // decides the load; later ones are passed over.
        if (marked[slot])
            continue;
        marked[slot] = true;
        // Computer drivers are nodes of the host's own: on a client they are remote cars.
        const bool isLocal = entry.node == local || (host && entry.kind == VirIvevuv::kNodeLocalExtra);
        bool loaded = false;
        LoadRecordIntoSlot(i, slot, entry.kind, isLocal, loaded);
        if (!loaded)
            continue;
        ++loadedCount;
        Slot& car = gDynMan.GetSlot(slot);
        if (car.GetVehicle().GetController() == kControllerLocalPlayer)
            ownLoaded = true;
        if (host && entry.kind == VirIvevuv::kNodeLocalExtra)
            car.GetVehicle().SetController(kControllerComputer, false);
    }
    const int missing = counted - gDynMan.CountActiveSlots();
    if (missing > 0 && !Options::IsMenuActive()) {
        // Translate hands out one buffer; the line's words are copied out first.
        char load[32];
        char car[32];
        char cars[32];
        char garage[64];
        Dictionary::Lookup("LOAD", load, sizeof load);
        Dictionary::Lookup("CAR", car, sizeof car);
        Dictionary::Lookup("CARS", cars, sizeof cars);
        Dictionary::Lookup("RETURN TO GARAGE", garage, sizeof garage);
        char old[96];
        // These two texts are the tail of the line posted below, without the leading word and the
        // number, so they fit an earlier line whatever count it gave.
        std::snprintf(old, sizeof old, " %s. %s", car, garage);
        MessageCenter::RemoveMessage(old, true);
        std::snprintf(old, sizeof old, " %s. %s", cars, garage);
        MessageCenter::RemoveMessage(old, true);
        char text[128];
        std::snprintf(text, sizeof text, "%s %d %s. %s", load, missing, missing == 1 ? car : cars, garage);
        MessageCenter::PostUnique(text, kPlayerListNoticeType, Game::kMessageColour, kPlayerListNoticeSeconds);
    }
    if (counted > 0)
        ReplayManager::OnSlotsLoaded();
    cubeDeferredObjects::Flush();
    cubeDeferredObjects::SetHandling(false);
    if (loadedCount > 0) {
        // A joining client becomes a full client only once a car has been loaded and the transport
        // reports the session as joined.
        if (NetComm::GetMode() == kNetClientJoining) {
            VirIvevuv::Connection* connection = GetConnection();
            if (connection && connection->GetState() == VirIvevuv::kStateJoined)
                NetComm::SetMode(kNetClient);
        }
        if (!host)
            RequestTimes();
        if (HillClimbStart::IsEnabled())
            HillClimbStart::SortOrders();
    }
    int unloaded = 0;
    for (int s = 0; s < kPlayerListSlots; ++s)
        if (!marked[s] && UnloadSlot(s))
            ++unloaded;
    if (unloaded > 0) {
        RefreshPlayerList(true);
        // UnloadSlot leaves the count alone, so the cars that left are taken off together, and the
        // vehicle list is rebuilt once rather than per car.
        gDynMan.SetActiveCount(std::max(0, gDynMan.GetActiveCount() - unloaded));
        gDynMan.RebuildVehicleList();
        if (HillClimbStart::IsEnabled())
            HillClimbStart::SortOrders();
    }
    if (NetComm::IsServerNode() && NetComm::GetMode() == kNetDedicatedHost)
        return;
    // No sound while the race runs under the player's hands.
    if (GameRunning())
        return;
    if (ownLoaded)
        Sound::PlayInterfaceSound(kWelcomeSound, 1.0f);
    if (unloaded > 0)
        Sound::PlayInterfaceSound(kPlayerLeftSound, 1.0f);
}

// ---- Co-drivers and driver swaps ----

bool NetComm::IsOwnRecordDriver()
{
    NetPlayerInfo own;
    return IsNetworked() && NetCommPlayerListReadOwn(own) && own.GetKind() == NetPlayerInfo::kKindDriver;
}

void NetCommImpl::UpdateCoDriver()
{
    NetPlayerInfo own;
    if (!NetCommPlayerListReadOwn(own) || own.GetKind() != NetPlayerInfo::kKindCoDriver)
        return;
    const NetPlayerTable& table = Table();
    // The co-driver follows the car by vehicle name: the first driver record with the same name
    // gives the slot. The own record is sent again only when the slot really changed. If no driver
    // has that vehicle any more, the co-driver is left without a car.
    const std::string vehicle = own.GetVehicle();
    for (int i = 0; i < table.playerCount && i < NetPlayerTable::kRecords; ++i) {
        const NetPlayerInfo& record = table.records[i];
        if (record.GetKind() != NetPlayerInfo::kKindDriver || record.GetVehicle() != vehicle)
            continue;
        if (record.GetSlot() != own.GetSlot()) {
            own.SetSlot(record.GetSlot());
            NetComm::SetOwnPlayerInfo(own.Bytes());
        }
        return;
    }
    own.SetKind(NetPlayerInfo::kKindNoCar);
    NetComm::SetOwnPlayerInfo(own.Bytes());
}

bool NetComm::RequestDriverSwap(int32_t driver)
{
    NetPlayerInfo own;
    if (!NetCommPlayerListReadOwn(own) || own.GetSlot() >= kPlayerListSlots)
        return false;
    Slot& slot = gDynMan.GetSlot(own.GetSlot());
    const std::string wanted = slot.GetDriver(driver).name;
    const NetPlayerTable& table = NetCommImpl::Table();
    const int32_t ownIndex = NetCommImpl::GetOwnRecordIndex();
    int found = -1;
    for (int i = 0; i < table.playerCount && i < NetPlayerTable::kRecords; ++i) {
        // An empty name never matches, so a car with no second driver entered cannot start a swap
        // with a player whose name is empty.
        if (i != ownIndex && !wanted.empty() && table.records[i].GetDriverName() == wanted) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return false;
    // Swap state 2 means the driver is ready to hand over; it is what the co-driver's machine
    // waits for in UpdateDriverSwap.
    own.SetSwapState(2);
    SetOwnPlayerInfo(own.Bytes());
    slot.SetCurrentDriver(driver);
    NetMessage& record = OutgoingMessages().Acquire();
    record.Init(kFamilyRaceControl, kPlayerListDriverSwapType, 4, own.GetSlot(), SessionClock::Seconds(), kClassGuaranteed);
    const int16_t a = static_cast<int16_t>(driver);
    const int16_t index = static_cast<int16_t>(found);
    // Payload layout: the driver's number in bytes 0 and 1, the addressed player's record index in
    // bytes 2 and 3. Receivers compare that index with their own record index, so it relies on the
    // player table having the same order on each machine.
    std::memcpy(record.Payload(), &a, 2);
    std::memcpy(record.Payload() + 2, &index, 2);
    return true;
}

void NetCommImpl::ReadDriverSwap(const NetMessage& message)
{
    int16_t index = 0;
    std::memcpy(&index, message.Payload() + 2, sizeof index);
    const int slot = message.GetSlot();
    NetPlayerTable& table = Table();
    // A peer's request is taken only for a car of the race, a record of the table, and a
    // co-driver of that very car.
    if (slot < 0 || slot >= kPlayerListSlots || index < 0 || index >= table.playerCount || index >= NetPlayerTable::kRecords)
        return;
    const NetPlayerInfo& addressed = table.records[index];
    const char* carName = gDynMan.GetSlot(slot).GetVehicleFileName();
    if (addressed.GetKind() != NetPlayerInfo::kKindCoDriver || !carName || Upper(addressed.GetVehicle()) != Upper(carName))
        return;
    // The addressed machine marks itself with state 1 and UpdateDriverSwap takes it from there. On
    // a host that is not addressed, the slot is given to the co-driver's node instead, because
    // HandlePacket uses hostSlots to decide which node may speak for a car.
    if (index == GetOwnRecordIndex()) {
        NetPlayerInfo own;
        if (NetCommPlayerListReadOwn(own)) {
            own.SetSwapState(1);
            NetComm::SetOwnPlayerInfo(own.Bytes());
        }
        return;
    }
    if (IsHost())
        table.hostSlots[slot] = table.nodes[index].node;
}

void NetCommImpl::UpdateDriverSwap()
{
    NetPlayerInfo own;
    if (!NetCommPlayerListReadOwn(own) || own.GetSlot() >= kPlayerListSlots)
        return;
    const NetPlayerTable& table = Table();
    const int32_t ownIndex = GetOwnRecordIndex();
    const int slotIndex = own.GetSlot();
    Slot& slot = gDynMan.GetSlot(slotIndex);
    // Finds another record in the same slot; -1 for kind or swap state matches anything. The own
    // record is left out, since it would otherwise satisfy its own wait.
    const auto findOther = [&](int32_t kind, int32_t swap) {
        for (int i = 0; i < table.playerCount && i < NetPlayerTable::kRecords; ++i) {
            const NetPlayerInfo& r = table.records[i];
            if (i != ownIndex && r.GetSlot() == slotIndex && (kind < 0 || r.GetKind() == kind) &&
                (swap < 0 || r.GetSwapState() == swap))
                return i;
        }
        return -1;
    };
    const int32_t kind = own.GetKind();
    const int32_t swap = own.GetSwapState();
    // The swap goes in three steps, each waiting to see the other's record. In slot 7, A drives
    // with state 2 and B is co-driver with state 1. B sees the 2 and becomes a driver, still at 1.
    // A sees a driver at 1 and becomes co-driver at 0. B sees no other driver and goes to 3. For a
    // short while both are drivers, but the slot is never without one.
    if (kind == NetPlayerInfo::kKindCoDriver && swap == 1) {
        if (findOther(-1, 2) < 0)
            return;
        own.SetKind(NetPlayerInfo::kKindDriver);
        own.SetVehicle(slot.GetVehicleFileName() ? slot.GetVehicleFileName() : "");
        NetComm::SetOwnPlayerInfo(own.Bytes());
        const std::string name = own.GetDriverName();
        // Moves the slot to whichever of its first two driver entries carries this player's exact
        // name; with no match the current driver stays.
        for (int d = 0; d < 2; ++d)
            if (d != slot.GetCurrentDriver() && name == slot.GetDriver(d).name)
                slot.SetCurrentDriver(d);
    } else if (kind == NetPlayerInfo::kKindDriver && swap == 2) {
        const int other = findOther(NetPlayerInfo::kKindDriver, 1);
        if (other < 0)
            return;
        if (IsHost())
            Table().hostSlots[slotIndex] = table.nodes[other].node;
        own.SetKind(NetPlayerInfo::kKindCoDriver);
        own.SetSwapState(0);
        NetComm::SetOwnPlayerInfo(own.Bytes());
        // From here the car follows the other machine's states, as any remote car does.
        slot.GetVehicle().SetController(kControllerRemote, false);
        // The new driver's machine runs the car now: the detailed model here goes.
        if (gDynMan.GetPlayerSlot() == &slot)
            HDVehicle::Reset();
    } else if (kind == NetPlayerInfo::kKindDriver && swap == 1) {
        // Waits until the former driver's record no longer says driver, so that two machines do
        // not both take control of the car.
        if (findOther(NetPlayerInfo::kKindDriver, -1) >= 0)
            return;
        if (IsHost())
            Table().hostSlots[slotIndex] = NetComm::GetLocalNodeId();
        own.SetSwapState(3);
        NetComm::SetOwnPlayerInfo(own.Bytes());
        if (slot.IsActive())
            HDVehicle::Load(&slot);
        slot.GetVehicle().SetController(kControllerLocalPlayer, false);
        slot.SetShown(true);
        slot.SetPlaybackDriven(true);
        MessageCenter::Post("set vehicle visible true", kPlayerListNoticeType, Game::kMessageColour, kPlayerListNoticeSeconds);
    }
}

} // namespace tarn
