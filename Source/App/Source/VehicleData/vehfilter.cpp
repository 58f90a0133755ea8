// The vehicle and track filter lists, and the special classes the player ticks for the
// game vehicle filter.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/util.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

enum FilterMode { kModeAnd, kModeOr, kModeNot, kModeCount };

bool MatchesAny(const VehicleInfo& vehicle, const std::vector<std::string>& terms)
{
    for (const std::string& term : terms)
        if (FindTextNoCase(vehicle.classes, term.c_str()))
            return true;
    return false;
}

bool MatchesAll(const VehicleInfo& vehicle, const std::vector<std::string>& terms)
{
    for (const std::string& term : terms)
        if (!FindTextNoCase(vehicle.classes, term.c_str()))
            return false;
    return true;
}

uint32_t GetMask() { return gPlayerFile[pf::ClassFilterIndex].Get(); }
void StoreMask(uint32_t mask) { gPlayerFile[pf::ClassFilterIndex].Set(mask); }
uint32_t BitOf(int bit) { return 1u << (static_cast<unsigned>(bit) % 32u); }

const char* SpecialClassValue(const char* section, int n)
{
    const ConfigNode* node = gGameDatabase.Find(section);
    if (!node || n < 0)
        return nullptr;
    const int count = node->CountChildren();
    const ConfigNode* child = node->GetChild(n < count ? n : n - count);
    return child ? child->GetValue() : nullptr;
}

void CopyCut(char* buffer, int maxLength, const char* text)
{
    std::snprintf(buffer, static_cast<size_t>(maxLength) + 1, "%s", text ? text : "");
}

} // namespace

// ---- Vehicle filter lists ----

int VehicleFilterList::Apply(const char* filter)
{
    Clear();
    const int vehicles = RaceSetup::GetVehicleCount();
    if (!filter || !*filter) {
        for (int i = 0; i < vehicles; ++i)
            items_.push_back(i);
        return GetCount();
    }
    text_ = filter;
    if (text_.size() > kMaxFilterLength) {
        TRACE(1, "Vehicle filter of %zu characters cut to %zu", text_.size(), kMaxFilterLength);
        text_.resize(kMaxFilterLength);
    }

    std::vector<std::string> terms[kModeCount];
    FilterMode mode = kModeAnd;
    size_t start = 0;
    while (start < text_.size()) {
        const size_t begin = text_.find_first_not_of(" ,\t\n", start);
        if (begin == std::string::npos)
            break;
        const size_t end = std::min(text_.find_first_of(" ,\t\n", begin), text_.size());
        const std::string token = text_.substr(begin, end - begin);
        start = end;
        if (strcasecmp(token.c_str(), "AND:") == 0)
            mode = kModeAnd;
        else if (strcasecmp(token.c_str(), "OR:") == 0)
            mode = kModeOr;
        else if (strcasecmp(token.c_str(), "NOT:") == 0)
            mode = kModeNot;
        else if (terms[mode].size() < static_cast<size_t>(kMaxTermsPerMode))
            terms[mode].push_back(token);
    }

    std::vector<bool> listed(static_cast<size_t>(vehicles), false);
    for (int i = 0; i < vehicles; ++i) {
        if (!terms[kModeOr].empty() && MatchesAny(*RaceSetup::GetVehicleAt(i), terms[kModeOr])) {
            items_.push_back(i);
            listed[static_cast<size_t>(i)] = true;
        }
    }
    if (!terms[kModeOr].empty()) {
        if (!terms[kModeAnd].empty())
            std::erase_if(items_, [&](int i) { return !MatchesAny(*RaceSetup::GetVehicleAt(i), terms[kModeAnd]); });
    } else if (!terms[kModeAnd].empty()) {
        for (int i = 0; i < vehicles; ++i)
            if (!listed[static_cast<size_t>(i)] && MatchesAll(*RaceSetup::GetVehicleAt(i), terms[kModeAnd]))
                items_.push_back(i);
    }
    if (!terms[kModeNot].empty())
        std::erase_if(items_, [&](int i) { return MatchesAny(*RaceSetup::GetVehicleAt(i), terms[kModeNot]); });
    position_ = 0;
    return GetCount();
}

void VehicleFilterList::Clear()
{
    text_.clear();
    items_.clear();
    position_ = 0;
}

bool VehicleFilterList::Contains(int index) const
{
    return std::find(items_.begin(), items_.end(), index) != items_.end();
}

void VehicleFilterList::SetPosition(int n)
{
    if (n >= 0 && n < GetCount())
        position_ = n;
}

VehicleInfo* VehicleFilterList::SelectAt(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    position_ = n;
    return RaceSetup::GetVehicleAt(items_[static_cast<size_t>(n)]);
}

int VehicleFilterList::GetIndexAt(int n)
{
    if (n < 0 || n >= GetCount())
        return 0;
    position_ = n;
    return items_[static_cast<size_t>(n)];
}

int VehicleFilterList::GetCurrent() const
{
    if (items_.empty())
        return 0;
    return items_[position_ >= 0 && position_ < GetCount() ? static_cast<size_t>(position_) : 0];
}

void VehicleFilterList::SelectByFile(const char* path)
{
    position_ = 0;
    if (!path)
        return;
    for (int n = 0; n < GetCount(); ++n) {
        const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(items_[static_cast<size_t>(n)]);
        if (vehicle && strcasecmp(vehicle->filePath.c_str(), path) == 0) {
            position_ = n;
            return;
        }
    }
}

// ---- Track filter lists ----

namespace {

bool TrackItemBefore(const TrackFilterItem& a, const TrackFilterItem& b)
{
    if (a.marker != b.marker)
        return a.marker < b.marker;
    return strcasecmp(RaceSetup::GetTrackRaceId(a.trackIndex), RaceSetup::GetTrackRaceId(b.trackIndex)) < 0;
}

// Top-down merge sort, the first half the first ⌊n/2⌋ items; on equal keys the second
// half's item is taken first, so that the menus list tracks as they always have.
void MergeSortTracks(std::vector<TrackFilterItem>& items, size_t begin, size_t end, std::vector<TrackFilterItem>& scratch)
{
    const size_t count = end - begin;
    if (count < 2)
        return;
    const size_t middle = begin + count / 2;
    MergeSortTracks(items, begin, middle, scratch);
    MergeSortTracks(items, middle, end, scratch);
    size_t left = begin;
    size_t right = middle;
    size_t out = begin;
    while (left < middle && right < end) {
        if (TrackItemBefore(items[left], items[right]))
            scratch[out++] = std::move(items[left++]);
        else
            scratch[out++] = std::move(items[right++]);
    }
    while (left < middle)
        scratch[out++] = std::move(items[left++]);
    while (right < end)
        scratch[out++] = std::move(items[right++]);
    for (size_t i = begin; i < end; ++i)
        items[i] = std::move(scratch[i]);
}

} // namespace

int TrackFilterList::Build()
{
    Clear();
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        TrackFilterItem item;
        item.trackIndex = i;
        const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(RaceSetup::GetTrackRaceId(i));
        if (const ConfigNode* properties = race ? race->FindChild("Filter Properties") : nullptr) {
            item.filterProperties = properties->GetValue();
            if (item.filterProperties.size() > TrackFilterItem::kMaxPropertiesLength)
                item.filterProperties.resize(TrackFilterItem::kMaxPropertiesLength);
        }
        items_.push_back(std::move(item));
    }
    std::vector<TrackFilterItem> scratch(items_.size());
    MergeSortTracks(items_, 0, items_.size(), scratch);
    position_ = 0;
    return GetCount();
}

void TrackFilterList::Clear()
{
    text_.clear();
    ClearItems();
    position_ = 0;
}

void TrackFilterList::ClearItems() { items_.clear(); }

TrackInfo* TrackFilterList::SelectAt(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    position_ = n;
    return RaceSetup::GetTrackAt(items_[static_cast<size_t>(n)].trackIndex);
}

const TrackFilterItem* TrackFilterList::GetItemAt(int n) const
{
    return n >= 0 && n < GetCount() ? &items_[static_cast<size_t>(n)] : nullptr;
}

// ---- Special classes ----

int RaceSetup::CountSpecialClasses()
{
    const ConfigNode* node = gGameDatabase.Find("SpecialClasses");
    return node ? node->CountChildren() : 0;
}

const char* RaceSetup::GetSpecialClassName(int n) { return SpecialClassValue("SpecialClasses", n); }
const char* RaceSetup::GetSpecialClassShortName(int n) { return SpecialClassValue("SpecialClassesShort", n); }

bool RaceSetup::IsGameFilterBitSet(int bit) { return (GetMask() & BitOf(bit)) != 0; }

uint32_t RaceSetup::SetGameFilterBit(int bit, bool on)
{
    const uint32_t value = on ? GetMask() | BitOf(bit) : GetMask() & ~BitOf(bit);
    if (value == 0)
        return 0;
    StoreMask(value);
    return value;
}

uint32_t RaceSetup::ApplyDefaultClassIndex()
{
    const char* text = gGameDatabase.GetValue("DefaultClassIndex");
    const uint32_t value = text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
    if (value == 0)
        return 0;
    StoreMask(value);
    return value;
}

int RaceSetup::SelectOnlySpecialClass(int n)
{
    const int count = CountSpecialClasses();
    StoreMask(1);
    StoreMask(GetMask() | BitOf(n));
    for (int i = 0; i < count; ++i) {
        if (i == n)
            continue;
        const uint32_t value = GetMask() & ~BitOf(i);
        if (value != 0)
            StoreMask(value);
    }
    return count;
}

int RaceSetup::SelectFirstSpecialClass()
{
    const int count = CountSpecialClasses();
    for (int i = 0; i < count; ++i) {
        if (IsGameFilterBitSet(i)) {
            SelectOnlySpecialClass(i);
            return i;
        }
    }
    return -1;
}

bool RaceSetup::BuildGameFilterText(char* buffer, int maxLength)
{
    if (!buffer || maxLength < 0)
        return false;
    buffer[0] = '\0';
    const ConfigNode* classes = gGameDatabase.Find("SpecialClasses");
    if (!classes) {
        CopyCut(buffer, maxLength, gGameDatabase.GetValue("Game Filter"));
        return false;
    }
    std::string text;
    int i = 0;
    for (const ConfigNode* child = classes->GetChild(0); child; child = child->GetNext(), ++i) {
        if (!IsGameFilterBitSet(i))
            continue;
        text = text + " OR: " + child->GetName();
        if (text.size() > static_cast<size_t>(maxLength))
            text.resize(static_cast<size_t>(maxLength));
    }
    CopyCut(buffer, maxLength, text.c_str());
    return true;
}

void RaceSetup::ChangeSpecialClass(int n)
{
    SelectOnlySpecialClass(n);
    char text[VehicleFilterList::kMaxFilterLength + 1];
    BuildGameFilterText(text, static_cast<int>(VehicleFilterList::kMaxFilterLength));
    VehicleFilterList& filter = CarClassManager::GetGameFilterList();
    filter.Clear();
    filter.Apply(text);

    const int candidateIndex = filter.GetCount() > 0 ? filter.GetIndexAt(0) : 0;
    const int playerIndex = FindVehicleIndex(gPlayerFile[pf::VehicleFile].Get());
    bool found = false;
    for (int i = 0; i < filter.GetCount() && !found; ++i) {
        filter.SetPosition(i);
        found = filter.GetCurrent() == playerIndex;
    }
    // An empty vehicle list has no car to offer: the player's stays as it is.
    const VehicleInfo* candidate = GetVehicleAt(candidateIndex);
    if (!found && candidate) {
        gPlayerFile[pf::VehicleFile].Set(candidate->filePath.c_str());
        gPlayerFile[pf::ProfileVehicleFile].Set(candidate->filePath.c_str());
        gPlayerFile[pf::DriverName].Set(candidate->driver[0]);
        const int mode = gPlayerFile.GetGameMode();
        if (mode != kModeChampionship && mode != kModeDrivingSchool)
            gPlayerFile[pf::ReservedVehicleFile].Set(candidate->filePath.c_str());
        SetCurrentVehicleIndex(candidateIndex);
    }
    if (ConfigNode* node = gGameDatabase.Find("Game Filter"))
        node->SetValue(text);
}

} // namespace tarn
