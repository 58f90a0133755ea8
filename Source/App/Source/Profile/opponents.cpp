// Opponent generation, the single-event session field and the starting grid.
#include "App/Source/Profile/opponents.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// A lower score is drawn sooner. With no factory weights or class limits in play, the other cars
// start at 0 and the player's own at 3, so it is taken only once each of the others has been
// picked.
constexpr int kScorePlayerVehicle = 3;
constexpr int kScorePicked = 2;
// A class over its limit pushes its cars this far back per car too many.
constexpr int64_t kScoreOverLimitStep = 1024;
// Scores stay within int; a huge "FactoryWeight" saturates instead of wrapping.
constexpr int64_t kScoreMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kScoreMax = std::numeric_limits<int32_t>::max();
// A car's comparative time is a percentage; its key weighs it far above the driver.
constexpr float kKeyTimeWeight = 1000.0f;
constexpr float kAbilitySpread = 0.4f;
constexpr float kAbilitySpreadOffset = 0.2f;
constexpr float kUnratedAbility = 1.0f;

// Serves both as the number of list entries that are read and as the place of a driver who is not
// among them, so unlisted drivers sort with the last place.
constexpr int kQualifyingListLength = 104;
constexpr float kMinQualifyingTime = 10.0f;
constexpr float kNoQualifyingTime = -1.0f;
// "Quick Race Starting Pos": 0 a random place, 105 the track's qualifying order.
constexpr int kStartRandom = 0;
constexpr int kStartFromQualifying = 105;
// Car numbers from here on are not placed.
constexpr int kUnplacedCarNumber = 999;

int64_t SaturateScore(int64_t score) { return std::clamp(score, kScoreMin, kScoreMax); }

bool IsFastestSelection()
{
    // A database without this key counts as not "FASTEST", which leaves the random parts of the
    // draw switched on.
    const char* selection = gGameDatabase.GetValue("FieldSelection");
    return selection && strcasecmp(selection, "FASTEST") == 0;
}

const ConfigNode* CurrentRaceChild(const char* key)
{
    const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(nullptr);
    return race ? race->FindChild(key) : nullptr;
}

// The driver slots that take part, in slot order.
std::vector<Slot*> ActiveDriverSlots()
{
    std::vector<Slot*> slots;
    for (int i = 0; i < FieldServices::kDriverSlots; ++i)
        if (FieldServices::IsActive(FieldServices::GetSlot(i)))
            slots.push_back(&FieldServices::GetSlot(i));
    return slots;
}

// Once every position is written, each slot's class position follows from the others.
void DeriveClassPositions(const std::vector<Slot*>& slots)
{
    for (Slot* slot : slots)
        FieldServices::GetRaceStatus(*slot).SetPosition(FieldServices::GetRaceStatus(*slot).position, false);
}

} // namespace

bool HasWholeWord(const char* text, const char* word)
{
    // An empty word is refused here because a substring search would find it at the start of any
    // text.
    if (!text || !word || !word[0])
        return false;
    const size_t length = std::strlen(word);
    // The search resumes one character after a failed hit, since a later one may still stand
    // alone. Looking for "GT" in "GT3 GT", the hit at 0 fails on the '3' and the hit at 4
    // succeeds. Only a blank or an end of the text bounds a word; a comma does not.
    for (const char* at = strcasestr(text, word); at; at = strcasestr(at + 1, word)) {
        const bool startsWord = at == text || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

int FindVehicleIndexByFileName(const char* name)
{
    if (!name || !name[0])
        return -1;
    // Both sides are cut to their file name, so the folder plays no part, and of two vehicles that
    // share a file name the first in the list is found.
    const char* wanted = GetFileNamePart(name);
    const int count = RaceSetup::GetVehicleCount();
    for (int i = 0; i < count; ++i)
        if (strcasecmp(GetFileNamePart(RaceSetup::GetVehiclePath(i).c_str()), wanted) == 0)
            return i;
    return -1;
}

bool PlayerTakesPart() { return gPlayerFile.noPlayer == 0 && !NetComm::IsServerNode(); }

float GetFieldSelectionAbility(const char* driverName)
{
    const ConfigNode* driver = driverName && driverName[0] ? gGameDatabase.Find(driverName) : nullptr;
    const ConfigNode* ability = driver ? driver->FindChild("QualifyingAbility") : nullptr;
    if (!ability)
        return kUnratedAbility;
    float value = static_cast<float>(std::atof(ability->GetValue()));
    // A rated driver uses up one random value per call unless the selection is "FASTEST"; an
    // unrated one has already returned and uses none. An extra call would therefore shift the
    // later draws of a seeded run.
    if (!IsFastestSelection())
        value += gRandomSource.NextUniform() * kAbilitySpread - kAbilitySpreadOffset;
    return value;
}

int OpponentList::Generate(int wanted, const char* playerVehicle)
{
    // Both lists are emptied before the first return, so a failed call leaves no picks or limits
    // from an earlier one.
    picks_.clear();
    limits_.clear();
    const int allowed = CarClassManager::CountVehicles();
    if (allowed <= 0) {
        TRACE(1, "No vehicles exist that satisfy filter passed to GenerateOpponents");
        return 0;
    }
    wanted = std::max(wanted, 0);

    // A race without this section leaves the limits empty, and the draw then runs on the scores
    // alone. A value that does not start with a number reads as a maximum of 0.
    if (const ConfigNode* perClass = CurrentRaceChild("Max Vehicles Per Class"))
        for (const ConfigNode* child = perClass->GetChild(0); child; child = child->GetNext())
            limits_.push_back({child->GetName(), 0, std::atoi(child->GetValue())});

    struct Candidate {
        int vehicleIndex;
        const VehicleInfo* info;
        int64_t score;
        bool picked;
        std::vector<size_t> classes; // the limits whose class the car belongs to
    };
    const bool championship = gPlayerFile.GetGameMode() == kModeChampionship;
    const char* playerName = playerVehicle ? GetFileNamePart(playerVehicle) : "";
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<size_t>(allowed));
    for (int n = 0; n < allowed; ++n) {
        // Two numberings meet here: n counts the cars the class selection allows, while index is
        // the place in the full vehicle list. Picks carry the latter, which SetUpSessionField
        // hands to SetVehicleByIndex.
        const int index = CarClassManager::GetVehicleAt(n);
        const VehicleInfo* info = RaceSetup::GetVehicleAt(index);
        if (!info)
            continue;
        Candidate candidate{index, info, 0, false, {}};
        if (strcasecmp(GetFileNamePart(info->filePath.c_str()), playerName) == 0)
            candidate.score += kScorePlayerVehicle;
        if (championship)
            candidate.score = SaturateScore(candidate.score + info->factoryWeight);
        for (size_t l = 0; l < limits_.size(); ++l)
            if (HasWholeWord(info->classes, limits_[l].className.c_str()))
                candidate.classes.push_back(l);
        candidates.push_back(std::move(candidate));
    }
    if (candidates.empty()) {
        TRACE(1, "No vehicles exist that satisfy filter passed to GenerateOpponents");
        return 0;
    }

    // The player's car takes up room in its classes before the first opponent is drawn. It is
    // looked up in the whole vehicle list, so it counts even when the class selection does not
    // allow it.
    const int playerIndex = FindVehicleIndexByFileName(playerVehicle);
    if (const VehicleInfo* player = playerIndex >= 0 ? RaceSetup::GetVehicleAt(playerIndex) : nullptr) {
        for (ClassLimit& limit : limits_)
            if (HasWholeWord(player->classes, limit.className.c_str()))
                ++limit.count;
    } else {
        TRACE(1, "Could not find vehicle data for player");
    }

    const bool fastest = IsFastestSelection();
    std::vector<size_t> lowest;
    // Each round picks exactly one car, so a non-empty candidate list yields as many picks as
    // wanted, with repeats if need be. The limits only steer the choice: a class can still exceed
    // its maximum when no better car is left.
    for (int round = 0; round < wanted; ++round) {
        for (size_t l = 0; l < limits_.size(); ++l) {
            const ClassLimit& limit = limits_[l];
            if (limit.count <= limit.maximum)
                continue;
            // The subtraction is done in 64 bits so that an extreme maximum cannot overflow int. A
            // class with 5 cars and a maximum of 3 gets a floor of 2 * 1024 = 2048.
            const int64_t floor = SaturateScore((static_cast<int64_t>(limit.count) - limit.maximum) * kScoreOverLimitStep);
            for (Candidate& candidate : candidates) {
                if (candidate.score >= floor ||
                    std::find(candidate.classes.begin(), candidate.classes.end(), l) == candidate.classes.end())
                    continue;
                // Rounding up to whole steps lifts the car to the floor or just past it and keeps
                // its small differences from other cars. With a floor of 2048, a score of 2 needs
                // (2046 + 1023) / 1024 = 2 steps and becomes 2050, while 0 becomes 2048. A car
                // already at the floor is skipped, so later rounds do not add the same push again.
                const int64_t steps = (floor - candidate.score + kScoreOverLimitStep - 1) / kScoreOverLimitStep;
                candidate.score = SaturateScore(candidate.score + steps * kScoreOverLimitStep);
            }
        }

        // Scores never exceed this start value, so at least one car equals the minimum and the
        // list of lowest is not empty, even when every score is saturated. The modulo below
        // depends on that.
        int64_t best = kScoreMax;
        for (const Candidate& candidate : candidates)
            best = std::min(best, candidate.score);
        lowest.clear();
        for (size_t c = 0; c < candidates.size(); ++c)
            if (candidates[c].score == best)
                lowest.push_back(c);

        // "FASTEST" takes the first of the lowest in candidate order and uses no random number
        // here; otherwise each round draws one.
        const size_t j = fastest ? 0 : static_cast<size_t>(Rand()) % lowest.size();
        size_t chosen = lowest[j];
        if (candidates[chosen].picked) {
            // The free cars of the lowest score, bar the last; then any free car; and once
            // every car has run, a repeat.
            bool found = false;
            for (size_t c = 0; c + 1 < lowest.size() && !found; ++c)
                if (!candidates[lowest[c]].picked) {
                    chosen = lowest[c];
                    found = true;
                }
            for (size_t c = 0; c < candidates.size() && !found; ++c)
                if (!candidates[c].picked) {
                    chosen = c;
                    found = true;
                }
            if (!found)
                chosen = static_cast<size_t>(Rand()) % candidates.size();
        }

        Candidate& pick = candidates[chosen];
        pick.picked = true;
        pick.score = SaturateScore(pick.score + kScorePicked);
        // The raised counts take effect at the start of the next round, when cars of a class now
        // over its maximum are pushed back.
        for (size_t l : pick.classes)
            ++limits_[l].count;
        // Times of 100 and 101 give 100000 and 101000, so an ability near 1 decides only between
        // cars of practically equal time. A float still resolves steps below 0.01 at that size,
        // which keeps the ability from being rounded away.
        const float key = pick.info->comparativeTime * kKeyTimeWeight + GetFieldSelectionAbility(pick.info->driver[0]);
        picks_.push_back({pick.vehicleIndex, key});
    }

    std::stable_sort(picks_.begin(), picks_.end(),
                     [](const OpponentPick& a, const OpponentPick& b) { return a.key < b.key; });
    return GetCount();
}

void SetUpSessionField()
{
    // Multiplayer stops here, because ComputeSessionVehicleCount gives it a count of 0.
    int count = gPlayerFile.sessionVehicleCount;
    if (count <= 0)
        return;
    const int before = count;
    switch (gPlayerFile.GetGameMode()) {
    case kModePractice:
        // A practice session has 3 to 5 cars whatever count was set: a draw of 7 gives 7 % 3 + 3 =
        // 4. A private test day has one.
        count = gPlayerFile[pf::PrivateTestDay].Get() ? 1 : static_cast<int>(gRandomSource.NextInt() % 3u) + 3;
        break;
    case kModeTimeTrial:
    case kModeDriverDuel:
    case kModeDrivingSchool:
        count = 1;
        break;
    case kModeArcade:
        if (gPlayerFile[pf::KestroSetting].GetNumber() != 0)
            count = 1;
        break;
    default:
        break;
    }
    count = std::clamp(count, 1, static_cast<int>(FieldServices::kDriverSlots));

    char playerVehicle[256];
    gPlayerFile.GetVehicleFile(playerVehicle, sizeof playerVehicle);
    const bool withPlayer = PlayerTakesPart();
    const int first = withPlayer ? 1 : 0;
    const int opponents = count - first;
    if (opponents > 0) {
        OpponentList list;
        // Slots are filled only when the full number was generated; otherwise the field shrinks to
        // slot 0 alone.
        if (list.Generate(opponents, playerVehicle) == opponents) {
            for (int i = 0; i < opponents; ++i) {
                Slot& slot = FieldServices::GetSlot(first + i);
                FieldServices::SetId(slot, first + i);
                FieldServices::SetVehicleByIndex(slot, list.GetPick(i).vehicleIndex);
                FieldServices::SetController(slot, kControllerComputer, false);
            }
        } else {
            count = 1;
        }
    }

    // This comes after the opponents on purpose: when the player takes no part, they start at slot
    // 0, and the car generated there gives way to the player file's vehicle under computer
    // control.
    Slot& own = FieldServices::GetSlot(0);
    FieldServices::SetId(own, 0);
    FieldServices::SetVehicleByName(own, GetFileNamePart(playerVehicle));
    FieldServices::SetController(own, withPlayer ? kControllerLocalPlayer : kControllerComputer, false);
    if (count != before)
        gPlayerFile.sessionVehicleCount = count;
    FieldServices::SetActiveCount(FieldServices::RebuildVehicleList());
}

void BuildStandardField()
{
    char filter[512];
    gPlayerFile.GetGameFilter(gPlayerFile.GetGameMode(), filter, sizeof filter);
    // The filter has to be applied before the field is set up, because OpponentList::Generate
    // draws from the cars it allows. The car-number order comes next, and the settings then
    // replace it in the modes that take them; elsewhere it stands.
    CarClassManager::ApplyGameFilter(filter);
    SetUpSessionField();
    SetPositionsByCarNumber();
    SetStartingGridFromSettings();
}

int GetQualifyingListPosition(const char* driverName)
{
    const ConfigNode* list = CurrentRaceChild("Qualifying");
    int index = 0;
    for (const ConfigNode* child = list && driverName ? list->GetChild(0) : nullptr;
         child && index < kQualifyingListLength; child = child->GetNext(), ++index)
        if (strcasecmp(child->GetName(), driverName) == 0)
            return index + 1;
    return kQualifyingListLength;
}

float GetQualifyingListTime(const char* driverName)
{
    const ConfigNode* list = CurrentRaceChild("Qualifying");
    const ConfigNode* entry = list && driverName ? list->FindChild(driverName) : nullptr;
    if (!entry)
        return kNoQualifyingTime;
    // Text that is not a number reads as 0 and so falls under the 10 second minimum, ending up as
    // no time.
    const float time = static_cast<float>(std::atof(entry->GetValue()));
    return time >= kMinQualifyingTime ? time : kNoQualifyingTime;
}

int GetQualifyingListVehicle(int position)
{
    // Out-of-range places are pulled in, 0 to 1 and 200 to 104, before the place becomes a
    // zero-based child index.
    position = std::clamp(position, 1, kQualifyingListLength);
    const ConfigNode* list = CurrentRaceChild("Qualifying");
    const ConfigNode* entry = list ? list->GetChild(position - 1) : nullptr;
    if (!entry)
        return 0;
    const int count = RaceSetup::GetVehicleCount();
    for (int i = 0; i < count; ++i)
        if (strcasecmp(RaceSetup::GetVehicleAt(i)->driver[0], entry->GetName()) == 0)
            return i;
    return 0;
}

void SetStartingGridFromSettings()
{
    const int mode = gPlayerFile.GetGameMode();
    if (!((mode >= kModePractice && mode <= kModeMultiplayer) || mode == kModeArcade))
        return;
    const std::vector<Slot*> slots = ActiveDriverSlots();
    const int count = static_cast<int>(slots.size());
    if (count == 0)
        return;
    auto place = [](Slot* slot, int position, float qualifyingTime) {
        RaceStatus& status = FieldServices::GetRaceStatus(*slot);
        status.gridPosition = position;
        status.position = position;
        status.qualifyingTime = qualifyingTime;
    };

    const int setting = gPlayerFile[pf::QuickRaceStartingPos].Get();
    if (setting == kStartFromQualifying) {
        struct Entry {
            Slot* slot;
            int position;
            float time;
        };
        std::vector<Entry> order;
        for (Slot* slot : slots) {
            // The local player is looked up under the driver name in the player file, the others
            // under the current driver of their slot.
            const char* name = FieldServices::GetController(*slot) == kControllerLocalPlayer
                                   ? gPlayerFile[pf::DriverName].Get()
                                   : FieldServices::GetCurrentDriverName(*slot);
            order.push_back({slot, GetQualifyingListPosition(name), GetQualifyingListTime(name)});
        }
        // Each round swaps the first smallest remaining place forward, as the grid always
        // was ordered: equal places keep the order this gives.
        for (size_t k = 0; k < order.size(); ++k) {
            size_t smallest = k;
            for (size_t i = k + 1; i < order.size(); ++i)
                if (order[i].position < order[smallest].position)
                    smallest = i;
            // The swap can reorder equal places, so a stable sort would give another grid. With A
            // and B both at 104 and C at 1, the first round exchanges A and C, and the result is
            // C, B, A.
            std::swap(order[k], order[smallest]);
            place(order[k].slot, static_cast<int>(k) + 1, order[k].time);
        }
    } else {
        Slot* player = nullptr;
        for (Slot* slot : slots)
            if (FieldServices::GetController(*slot) == kControllerLocalPlayer) {
                player = slot;
                break;
            }
        int playerPlace = 0;
        if (player) {
            playerPlace = setting == kStartRandom ? Rand() % count + 1 : setting;
            // A setting beyond the field is pulled in: place 30 among 20 cars becomes 20.
            playerPlace = std::clamp(playerPlace, 1, count);
            place(player, playerPlace, kNoQualifyingTime);
        }
        int next = 1;
        for (Slot* slot : slots) {
            if (slot == player)
                continue;
            // The others fill the places around the player in slot order: with 4 cars and the
            // player at 2 they get 1, 3 and 4. Without a local player the place stays 0, which
            // next never equals, so no gap is left.
            if (next == playerPlace)
                ++next;
            place(slot, next++, kNoQualifyingTime);
        }
    }
    DeriveClassPositions(slots);
}

void SetPositionsByCarNumber()
{
    std::vector<Slot*> numbered;
    const std::vector<Slot*> slots = ActiveDriverSlots();
    for (Slot* slot : slots)
        if (FieldServices::GetNumber(*slot) < kUnplacedCarNumber)
            numbered.push_back(slot);
    // Slot order is kept among equal numbers.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Slot* a, const Slot* b) {
                         return FieldServices::GetNumber(*a) < FieldServices::GetNumber(*b);
                     });
    // Car numbers 7, 999 and 3 in slot order give positions 2, unchanged and 1. Only the running
    // position is written, not the grid position, and a slot left out still has its class position
    // derived below.
    for (size_t k = 0; k < numbered.size(); ++k)
        FieldServices::GetRaceStatus(*numbered[k]).position = static_cast<int32_t>(k) + 1;
    DeriveClassPositions(slots);
}

} // namespace tarn
