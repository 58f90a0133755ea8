// The pit boxes: which team owns each box and how many cars share it (the game database's
// pit order), the team logos on the boxes, the door, tent and crew instances of each box,
// and the moves of garage spots and grid places when cars join or leave a session.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The archive of team logos, in the shared folder of the teams.
constexpr const char* kSharedFolder = "SHARED\\";
constexpr const char* kTeamMapsArchive = "TEAMMAPS.ZRK";
// The logo names are built from this many characters of the team and the game's name.
constexpr size_t kLogoPartLength = 4;

// Two independent halves share this struct: the pit order (loaded, count, teams, cars), read on
// demand and dropped by FreePitOrder, and the scene instances, filled by FindPitBoxInstances and
// cleared by ForgetPitBoxInstances. Clearing one half leaves the other as it was. The instance
// pointers are borrowed and never deleted here.
struct PitBoxes {
    bool loaded = false;
    int count = 0;
    std::string teams[Steward::kPitCount];
    int32_t cars[Steward::kPitCount] = {};
    cubeInstance* instances[Steward::kPitObjectKinds][Steward::kPitCount] = {};
};
PitBoxes gPitBoxes;

// A key of the current race's season entry, else of the game database's top level.
const ConfigNode* FindRaceKey(const char* key)
{
    // The fallback works per key: a season entry that lacks this one key still lets the game
    // database supply it.
    if (const ConfigNode* entry = RaceSetup::GetSeasonRaceEntry(nullptr))
        if (const ConfigNode* node = entry->FindChild(key))
            return node;
    return gGameDatabase.Find(key);
}

void StewardPitsSetShown(cubeInstance* instance, bool shown)
{
    if (instance)
        instance->SetVisibility(shown ? 1 : 0, shown ? 1 : 0, 1);
}

// A part of a file name taken from content: no folder, no drive, no way up, nothing that
// is not printable.
bool IsPlainNamePart(const std::string& part)
{
    if (part.find_first_of("/\\:") != std::string::npos || part.find("..") != std::string::npos)
        return false;
    for (const char c : part)
        if (std::iscntrl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The game's name part of the logo names: its last group of four digits after the first
// character (the year of a title such as "Touring Cup 2031"), else its first four
// characters.
std::string GameNamePart(const char* name)
{
    const std::string text = name ? name : "";
    std::string part = text.substr(0, kLogoPartLength);
    // There is no early exit, so a later group replaces an earlier one. In "Touring Cup 2031" the
    // window at i = 12 gives "2031"; a longer run such as "GT 20315" ends with "0315". Adding to
    // i, rather than subtracting from the size, keeps the bound right for names shorter than four
    // characters.
    for (size_t i = 1; i + kLogoPartLength <= text.size(); ++i) {
        bool digits = true;
        for (size_t k = 0; k < kLogoPartLength && digits; ++k)
            digits = std::isdigit(static_cast<unsigned char>(text[i + k])) != 0;
        if (digits)
            part = text.substr(i, kLogoPartLength);
    }
    return part;
}

} // namespace

void Steward::LoadPitOrder()
{
    if (gPitBoxes.loaded)
        return;
    // Set before the lookup, so a database without a pit order is searched once and not on each
    // query. Only FreePitOrder makes the next query read again.
    gPitBoxes.loaded = true;
    gPitBoxes.count = 0;
    const ConfigNode* order = FindRaceKey("PITORDER");
    if (!order)
        return;
    std::string teams[kPitCount];
    int32_t cars[kPitCount];
    const auto& perPit = gPlayerFile[pf::VehiclesPerPit];
    int count = 0;
    for (; count < kPitCount && count < order->CountChildren(); ++count)
        teams[count] = order->GetChild(count)->GetValue();
    // Each box starts with the player file's number; a sharing entry replaces it only when it lies
    // in that setting's range, so a bad or absent entry keeps the default.
    for (int32_t& n : cars)
        n = perPit.Get();
    if (const ConfigNode* sharing = FindRaceKey("NUMBERSHARINGPIT"))
        for (int i = 0; i < kPitCount && i < sharing->CountChildren(); ++i) {
            const int value = std::atoi(sharing->GetChild(i)->GetValue());
            if (value >= perPit.GetMin() && value <= perPit.GetMax())
                cars[i] = value;
        }
    const ConfigNode* reverse = FindRaceKey("ReversePitOrder");
    // A missing key means the listed order; a present key reverses it unless its value is "False"
    // in any letter case.
    const bool reversed = reverse && strcasecmp(reverse->GetValue(), "False") != 0;
    for (int j = 0; j < count; ++j) {
        // Mirrored over the boxes listed, not over kPitCount: with three teams, box 0 takes entry
        // 2, box 1 entry 1 and box 2 entry 0. The car count moves along with its team.
        const int from = reversed ? count - 1 - j : j;
        gPitBoxes.teams[j] = teams[from];
        gPitBoxes.cars[j] = cars[from];
    }
    gPitBoxes.count = count;
}

// Null for a box outside the pit order. The text belongs to the cached order, so the pointer must
// not be kept across FreePitOrder.
const char* Steward::GetPitBoxTeam(int box)
{
    LoadPitOrder();
    return box >= 0 && box < gPitBoxes.count ? gPitBoxes.teams[box].c_str() : nullptr;
}

int Steward::GetPitBoxCarCount(int box)
{
    LoadPitOrder();
    if (box >= 0 && box < gPitBoxes.count)
        return gPitBoxes.cars[box];
    return gPlayerFile[pf::VehiclesPerPit].Get();
}

void Steward::FreePitOrder()
{
    gPitBoxes.loaded = false;
    gPitBoxes.count = 0;
    for (std::string& team : gPitBoxes.teams)
        team.clear();
}

// Fills the names from the most specific to the most general: team "Falcon" in "Touring Cup 2031"
// at box 7 gives "LogoFalc2031.bmp", "LogoFalc.bmp" and "PBOX07.bmp". On false the names are left
// unwritten, so the caller must not read them.
bool Steward::GetPitBoxLogoNames(int box, char names[kLogoNames][kLogoNameSize])
{
    const char* team = GetPitBoxTeam(box);
    if (!team || !team[0])
        return false;
    const std::string teamPart = std::string(team).substr(0, kLogoPartLength);
    const std::string yearPart = GameNamePart(gGameDatabase.GetValue("Game Name"));
    if (!IsPlainNamePart(teamPart) || !IsPlainNamePart(yearPart)) {
        TRACE(1, "Pit box %d gets no logo: team \"%s\" or game name part \"%s\" is no file name", box, teamPart.c_str(),
              yearPart.c_str());
        return false;
    }
    std::snprintf(names[0], kLogoNameSize, "Logo%s%s.bmp", teamPart.c_str(), yearPart.c_str());
    std::snprintf(names[1], kLogoNameSize, "Logo%s.bmp", teamPart.c_str());
    std::snprintf(names[2], kLogoNameSize, "PBOX%02d.bmp", box);
    return true;
}

// Returns how many boxes took one of their three names. The archive is not handed to the texture
// calls; it is merely held open around them, so the close has to stay after the loop.
int Steward::ApplyPitBoxLogos()
{
    const std::string archivePath = gConfig.seasonDir + gConfig.vehiclesDir + kSharedFolder + kTeamMapsArchive;
    cubeMasArchive* archive = nullptr;
    if (cubeEngine::OpenMASFile(&archive, archivePath.c_str(), 0) != 0 || !archive)
        return 0;
    int applied = 0;
    for (int box = 0; box < kPitCount; ++box) {
        char names[kLogoNames][kLogoNameSize];
        if (!GetPitBoxLogoNames(box, names))
            continue;
        char material[16];
        std::snprintf(material, sizeof material, "PBOX%02d", box);
        const int chosen = AdjustMaterialTexture(material, 0, names[0], names[1], names[2], false, false);
        if (chosen >= 0 && chosen < kLogoNames)
            ++applied;
    }
    cubeEngine::CloseMASFile(archive, 0);
    return applied;
}

void Steward::FindPitBoxInstances(cubeScene* scene)
{
    // Indexed by kind, so the order here must match the values of kPitDoor, kPitTent and kPitCrew.
    static constexpr const char* kPatterns[kPitObjectKinds] = {"PDOOR%02d", "PTENT%02d", "PCREW%02d"};
    // Comes before the null check, so that a call without a scene still drops the pointers into
    // the previous one.
    ForgetPitBoxInstances();
    if (!scene)
        return;
    ApplyPitBoxLogos();
    for (int kind = 0; kind < kPitObjectKinds; ++kind)
        for (int box = 0; box < kPitCount; ++box) {
            char name[16];
            std::snprintf(name, sizeof name, kPatterns[kind], box);
            gPitBoxes.instances[kind][box] = scene->FindInstance(name);
        }
}

void Steward::ForgetPitBoxInstances()
{
    for (auto& kind : gPitBoxes.instances)
        for (cubeInstance*& instance : kind)
            instance = nullptr;
}

cubeInstance* Steward::GetPitObject(int kind, int box)
{
    if (kind < 0 || kind >= kPitObjectKinds || box < 0 || box >= kPitCount)
        return nullptr;
    return gPitBoxes.instances[kind][box];
}

void Steward::SetPitObject(int kind, int box, cubeInstance* instance)
{
    if (kind >= 0 && kind < kPitObjectKinds && box >= 0 && box < kPitCount)
        gPitBoxes.instances[kind][box] = instance;
}

// Occupancy is gathered for all boxes first and applied afterwards, since several cars can share a
// box. An occupied box shows its tent, a free one its door. Every crew is hidden as well, so
// ShowPitCrew has to come after this call to have an effect.
void Steward::UpdatePitBoxes()
{
    bool occupied[kPitCount] = {};
    const auto mark = [&occupied](const Slot& slot) {
        const int32_t box = slot.GetPitBox();
        if (box >= 0 && box < kPitCount)
            occupied[box] = true;
    };
    for (int i = 0; i < gDynMan.GetActiveCount(); ++i)
        if (const Slot* slot = gDynMan.GetListEntry(i))
            mark(*slot);
    // Looked up by its own slot, so its box counts as occupied whether or not the active list
    // holds it; marking a box twice does no harm.
    const Slot& safetyCar = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
    if (safetyCar.IsActive())
        mark(safetyCar);
    for (int box = 0; box < kPitCount; ++box) {
        StewardPitsSetShown(gPitBoxes.instances[kPitTent][box], occupied[box]);
        StewardPitsSetShown(gPitBoxes.instances[kPitDoor][box], !occupied[box]);
        StewardPitsSetShown(gPitBoxes.instances[kPitCrew][box], false);
    }
}

void Steward::ShowPitCrew(int box) { StewardPitsSetShown(GetPitObject(kPitCrew, box), true); }
void Steward::HidePitCrew(int box) { StewardPitsSetShown(GetPitObject(kPitCrew, box), false); }

// Works in two passes so that every listed car has given up its old spot before the first one is
// assigned a new one; in a single pass, early cars would choose among spots still held by later
// ones.
void Steward::ReassignGarageSpots()
{
    const int count = gDynMan.GetActiveCount();
    bool atGarage[DynMan::kDriverSlots] = {};
    for (int i = 0; i < count && i < DynMan::kDriverSlots; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i)) {
            // Asked before the spot is cleared on the next line. The flag is kept by list index,
            // not slot id, so the list order must not change between the two loops.
            atGarage[i] = slot->GetVehicle().IsAtGarageSpot();
            slot->SetPitSpot(-1, -1);
        }
    for (int i = 0; i < count && i < DynMan::kDriverSlots; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i)) {
            slot->AssignPitBox();
            Vec3 position;
            Vec3 angles;
            GetSlotGarageSpot(*slot, position, angles);
            // Only a car that stood at its garage spot is moved to the new one; a car elsewhere
            // gets the new assignment but stays where it is.
            if (atGarage[i])
                slot->GetVehicle().PlaceAt(position, angles);
        }
    UpdatePitBoxes();
}

// Closes the gap a leaving car makes in the grid and puts that car last. With five cars and place
// 2 leaving, places 3, 4 and 5 become 2, 3 and 4, and the leaver gets 5. It must run while the
// leaver still counts as active: with a count of four it would get 4, the place the former fifth
// car moves to.
void Steward::ShiftGridPositions(int32_t slotId)
{
    if (!NetComm::IsAuthority())
        return;
    Slot* leaving = gDynMan.FindSlot(slotId);
    if (!leaving)
        return;
    const int count = gDynMan.GetActiveCount();
    // Read before the next line overwrites it, as the loop compares every other place with the old
    // one.
    const int32_t left = leaving->GetRaceStatus().gridPosition;
    leaving->GetRaceStatus().gridPosition = count;
    for (int i = 0; i < count; ++i) {
        Slot* slot = gDynMan.GetListEntry(i);
        if (!slot || slot == leaving)
            continue;
        int32_t& place = slot->GetRaceStatus().gridPosition;
        // The lower bound matters when the leaver had no valid place: with 0, a car at place 1
        // would otherwise drop to 0.
        if (place > left)
            place = std::clamp(place - 1, 1, count);
    }
}

} // namespace tarn
