// Per-game-mode settings blocks and the basic presets of the player profile (see
// gamemodes.h).
#include "App/Source/Profile/gamemodes.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cctype>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"

namespace tarn {

namespace {

// Working laps and minutes before the race's entry scales them.
constexpr int kDefaultQualifyLaps = 12;
constexpr int kDefaultRaceLaps = 10;
constexpr int kDefaultRaceMinutes = 30;
// Shortest race, as a fraction of the full distance, and the fewest laps a scaled race
// keeps.
constexpr float kMinRaceFraction = 0.03f;
constexpr int kMinScaledRaceLaps = 3;
// An endurance race lasts this many minutes at full length.
constexpr float kEnduranceMinutes = 1440.0f;
// Longest game filter text of the race set-up.
constexpr int kMaxFilterLength = 1023;
// Limit of AI opponents when the race names no "Max Vehicles".
constexpr int kDefaultMaxAIVehicles = 103;

// Vehicle paths compared as the game data names files: any case, either separator.
bool SameVehiclePath(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // The cast matters because tolower is undefined for a negative char. Both strings are
        // folded and walked in step, so a shorter one ends against a character of the longer one
        // and counts as different before either is read past its end. "Cars\GT\A.veh" and
        // "cars/gt/a.VEH" match.
        const char ca = *a == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
        const char cb = *b == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

int NodeInt(const ConfigNode* node) { return std::atoi(node->GetValue()); }

bool IsCurrentTrackValid()
{
    const int index = RaceSetup::GetCurrentTrackIndex();
    return index >= 0 && index < RaceSetup::GetTrackCount();
}

} // namespace

// Joins the parts in a fixed order: with the game filter "GT" and a race filter "Cup" the text is
// "GT NOT: NotAI  AND: Cup". Only the presence of "IgnoreTrackFilter" counts; its value is not
// read.
std::string BuildAIVehicleFilterText()
{
    char gameFilter[kMaxFilterLength + 1];
    RaceSetup::BuildGameFilterText(gameFilter, kMaxFilterLength);
    std::string text = gameFilter;
    text += " NOT: NotAI ";
    if (!gGameDatabase.Find("IgnoreTrackFilter")) {
        const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(nullptr);
        if (const ConfigNode* filter = race ? race->FindChild("AI Vehicle Filter") : nullptr) {
            text += " AND: ";
            text += filter->GetValue();
        }
    }
    return text;
}

// ---- Mode index and prefixes ----

bool PlayerFile::GetModePrefix(int mode, const char* name, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    const char* prefix = GetModePrefixText(mode);
    if (!prefix) {
        buffer[0] = '\0';
        return false;
    }
    // A null name gives the bare prefix. snprintf cuts a text that does not fit, and the result is
    // still true, so the caller must bring a large enough buffer.
    std::snprintf(buffer, size, "%s%s", prefix, name ? name : "");
    return true;
}

int PlayerFile::GetCurrentModeBlock() { return OfCurrentMode(pf::DifficultyType).GetNumber(); }

DifficultyMode* PlayerFile::GetModeDifficultyType(int mode)
{
    // A menu writes through the address: a bad index must not land in another mode.
    if (mode < 0 || mode >= kGameModeCount)
        return nullptr;
    return Mode(pf::DifficultyType, mode).ValueAddress();
}

// ---- Selecting a mode ----

namespace {

// Moves the value as a plain number, so one template serves blocks of different field types.
template <class F>
void CopyToWorkingCopy(PlayerFile& file, BlockId<F> block, int mode)
{
    file.Working(block).Set(file.Mode(block, mode).GetNumber());
}

} // namespace

bool PlayerFile::SelectGameMode(int mode)
{
    if (mode < kModePractice || mode >= kGameModeCount)
        return false;
    (*this)[pf::SettingsType].Set(mode);

    // The race reads these from the working copy; the other blocks (aids, session
    // switches, start mode, damage, difficulty) it reads by mode index.
    CopyToWorkingCopy(*this, pf::FailureRate, mode);
    CopyToWorkingCopy(*this, pf::Reconnaissance, mode);
    CopyToWorkingCopy(*this, pf::GridWalkthrough, mode);
    CopyToWorkingCopy(*this, pf::SafetyCarThreshold, mode);
    CopyToWorkingCopy(*this, pf::FlagRules, mode);
    CopyToWorkingCopy(*this, pf::Weather, mode);
    CopyToWorkingCopy(*this, pf::TimeScaledWeather, mode);
    CopyToWorkingCopy(*this, pf::QualifyLaps, mode);
    CopyToWorkingCopy(*this, pf::RaceLaps, mode);
    CopyToWorkingCopy(*this, pf::RaceTime, mode);
    CopyToWorkingCopy(*this, pf::RaceLength, mode);
    CopyToWorkingCopy(*this, pf::SpeedCompensation, mode);
    CopyToWorkingCopy(*this, pf::Opponents, mode);
    CopyToWorkingCopy(*this, pf::FuelConsumptionMultiplier, mode);
    CopyToWorkingCopy(*this, pf::TireWearMultiplier, mode);

    // These overrides must follow the copies above, which would otherwise bring back the mode's
    // stored flag rules. The flags are cleared only in the working copy, so the stored choice
    // survives. A case that sets no race session, like the default, keeps the one already in the
    // profile.
    switch (mode) {
    case kModeQuickRace:
        (*this)[pf::RaceSession].Set(6);
        break;
    case kModePractice:
        (*this)[pf::RaceSession].Set(1);
        break;
    case kModeTimeTrial:
    case kModeDriverDuel:
        // Alone on the track: no flags to enforce.
        Working(pf::FlagRules).Set(0);
        (*this)[pf::RaceSession].Set(1);
        break;
    case kModeDrivingSchool:
        Working(pf::FlagRules).Set(0);
        break;
    default:
        break;
    }
    // Comes last because it reads the race length just copied and may replace the copied laps and
    // minutes. The 0 asks for the profile's own length.
    ApplyRaceDistance(0.0f);
    return true;
}

// Rebuilds the working qualifying laps, race laps and race minutes in layers, each overriding the
// one before: fixed defaults, the race's database entry, laps fixed by the scene order, then the
// endurance rule. A fraction of 0 or less means the length stored in the profile.
void PlayerFile::ApplyRaceDistance(float fraction)
{
    // When the player sets the distance in laps, the numbers copied from the mode stand as they
    // are. A championship is derived from the race's data regardless.
    if ((*this)[pf::RaceDistanceInLaps].Get() && GetGameMode() != kModeChampionship)
        return;
    PFData<int32_t>& qualifyLaps = Working(pf::QualifyLaps);
    PFData<int32_t>& raceLaps = Working(pf::RaceLaps);
    PFData<int32_t>& raceTime = Working(pf::RaceTime);
    qualifyLaps.Set(kDefaultQualifyLaps);
    raceLaps.Set(kDefaultRaceLaps);
    raceTime.Set(kDefaultRaceMinutes);

    const bool endurance = (*this)[pf::EnduranceEvent].Get();
    if (fraction <= 0.0f)
        fraction = endurance ? (*this)[pf::ENDURRaceLength].Get() : Working(pf::RaceLength).Get();
    // The floor also applies to a stored length: an endurance race at 0.01 is scaled by 0.03 and
    // lasts 43 minutes.
    const float scale = std::max(fraction, kMinRaceFraction);

    if (const ConfigNode* race = RaceSetup::GetSeasonRaceEntry((*this)[pf::TrackDescription].Get())) {
        if (const ConfigNode* node = race->FindChild("QualifyLaps"))
            qualifyLaps.Set(NodeInt(node));
        if (const ConfigNode* node = race->FindChild("RaceLaps")) {
            raceLaps.Set(NodeInt(node));
            // Laps are cut down to whole ones: 15 at 0.5 give 7. The minimum holds at any scale,
            // so an entry of 2 laps becomes 3 even at full length.
            raceLaps.Set(std::max(static_cast<int>(static_cast<float>(raceLaps.Get()) * scale), kMinScaledRaceLaps));
        }
        if (const ConfigNode* node = race->FindChild("RaceTime")) {
            raceTime.Set(NodeInt(node));
            // Adding 0.5 before the cut rounds to the nearest minute: 45 minutes at 0.5 give 22.5
            // and so 23.
            raceTime.Set(static_cast<int>(static_cast<float>(raceTime.Get()) * scale + 0.5f));
        }
    }
    // A championship may fix the laps of a race outright.
    const ConfigNode* sceneOrder = gGameDatabase.Find(sceneOrderName.c_str());
    // The track index is checked before it is used to look up the race id. These laps are taken
    // unscaled and must therefore come after the scaling above.
    if (sceneOrder && IsCurrentTrackValid()) {
        const ConfigNode* race = sceneOrder->FindChild(RaceSetup::GetTrackRaceId(RaceSetup::GetCurrentTrackIndex()));
        if (const ConfigNode* node = race ? race->FindChild("RaceLaps") : nullptr)
            raceLaps.Set(NodeInt(node));
    }

    // Overrides the laps and minutes found above. At 0.5 the race lasts 720 minutes, and the lap
    // limit is set to the largest value so that it is not reached before the time is up.
    if (endurance) {
        raceTime.Set(static_cast<int>(scale * kEnduranceMinutes + 0.5f));
        raceLaps.Set(INT32_MAX);
    }
}

// Fills the entries of the given mode; the race sees its weather, wear, fuel, failures and flag
// rules once SelectGameMode has copied them. The setting itself is stored even when the mode is
// out of range, and then nothing else changes.
void PlayerFile::ApplyRCadeSetting(int value, int mode)
{
    (*this)[pf::KestroSetting].Set(value);
    if (mode < 0 || mode >= kGameModeCount)
        return;
    Mode(pf::RunPractice1, mode).Set(false);
    Mode(pf::RunPractice2, mode).Set(false);
    Mode(pf::RunQualify, mode).Set(false);
    Mode(pf::RunQualify2, mode).Set(false);
    Mode(pf::RunWarmup, mode).Set(false);
    Mode(pf::RunRace, mode).Set(false);
    Mode(pf::RunSecondRace, mode).Set(false);
    Mode(pf::Weather, mode).Set(1);
    Mode(pf::FuelConsumptionMultiplier, mode).Set(0);
    Mode(pf::TireWearMultiplier, mode).Set(0);
    Mode(pf::DamageMultiplier, mode).Set(100);
    Mode(pf::FailureRate, mode).Set(0);
    // An arcade session is a qualifying and one race, with every aid on.
    Mode(pf::RunQualify, mode).Set(true);
    Mode(pf::RunRace, mode).Set(true);
    Mode(pf::StabilityControl, mode).Set(1);
    Mode(pf::ThrottleControl, mode).Set(2);
    Mode(pf::AntilockBrakes, mode).Set(2);
    Mode(pf::DriftControl, mode).Set(2);
    Mode(pf::StartMode, mode).Set(1);
    Mode(pf::FlagRules, mode).Set(1);
}

int PlayerFile::CountAIVehicles()
{
    const std::string filter = BuildAIVehicleFilterText();
    VehicleFilterList list;
    int count = list.Apply(filter.c_str());
    // The player's own car is not an opponent.
    const char* playerVehicle = (*this)[pf::VehicleFile].Get();
    for (int i = 0; i < list.GetCount(); ++i) {
        // The break keeps a path listed twice from being taken off twice. If the filter has
        // already left the player's car out, nothing is subtracted.
        if (SameVehiclePath(RaceSetup::GetVehiclePath(list.GetIndexAt(i)).c_str(), playerVehicle)) {
            --count;
            break;
        }
    }
    int limit = kDefaultMaxAIVehicles;
    char text[32];
    if (RaceSetup::GetSeasonRaceString(text, sizeof(text), "Max Vehicles", nullptr) == 0)
        limit = std::atoi(text) - 1;
    // "Max Vehicles" 20 leaves 19 opponents, as one place is the player's. An entry of 0 would
    // make the limit -1, and std::clamp requires an upper bound that is not below the lower one,
    // hence the inner max.
    return std::clamp(count, 0, std::max(limit, 0));
}

// ---- Basic presets ----

void PlayerFile::ApplyBasicPresets(bool newProfile)
{
    if (newProfile) {
        const InputDevice* first = HWInput::GetInputDevice(0);
        const InputDevice* second = HWInput::GetInputDevice(1);
        // Device 0 is asked first: bit 0 of its source flags gives preset 2. Otherwise the same
        // bit on device 1 gives preset 3, and preset 1 is left when neither has it.
        const int preset = (first->sourceFlags & 1u) ? 2 : (second->sourceFlags & 1u) ? 3 : 1;
        ResetControlBindings(preset, 0);
    } else {
        (*this)[pf::BasicControls].Set(1);
    }
    // Must precede ApplyBasicDisplay below, which reads this value. A value of 0 or less stays,
    // and ApplyBasicDisplay then leaves the detailed display fields alone.
    if ((*this)[pf::BasicDisplay].Get() > 0)
        (*this)[pf::BasicDisplay].Set(gConfig.objDetail);
    if (IsCurrentTrackValid())
        RaceSetup::SelectTrackByRaceId(RaceSetup::GetTrackRaceId(RaceSetup::GetCurrentTrackIndex()));

    ApplyQuickAndChampionshipDifficulty();
    ApplyBasicRules();
    ApplyBasicDisplay();
    ApplyBasicAudio();
}

void PlayerFile::ApplyBasicRules()
{
    const int rules = (*this)[pf::BasicRules].Get();
    if (rules != 1 && rules != 2)
        return;
    const int opponents = gConfig.GetGridSize() - 1;
    for (int mode : {kModePractice, kModeQuickRace, kModeRaceWeekend, kModeTimeTrial, kModeDriverDuel}) {
        Mode(pf::FuelConsumptionMultiplier, mode).Set(1);
        Mode(pf::TireWearMultiplier, mode).Set(1);
    }
    for (int mode : {kModePractice, kModeQuickRace, kModeRaceWeekend}) {
        Mode(pf::Opponents, mode).Set(opponents);
        Mode(pf::FlagRules, mode).Set(rules == 1 ? 1 : 2);
    }
    Mode(pf::Opponents, kModeTimeTrial).Set(0);
    Mode(pf::Opponents, kModeDriverDuel).Set(0);
    Mode(pf::Opponents, kModeArcade).Set(9);
    (*this)[pf::QuickRaceStartingPos].Set(105);
    (*this)[pf::PrivateTestDay].Set(rules == 1 ? 1 : 0);
    // Rules 1 gives 5 percent of the full distance, rules 2 half of it. ApplyRaceDistance sees the
    // new length only once SelectGameMode has copied it.
    for (int mode : {kModeQuickRace, kModeRaceWeekend})
        Mode(pf::RaceLength, mode).Set(rules == 1 ? 0.05f : 0.5f);
}

void PlayerFile::ApplyBasicDisplay()
{
    const int display = (*this)[pf::BasicDisplay].Get();
    if (display < 1 || display > 4)
        return;
    // One column per "Basic Display" value 1..4.
    struct Row {
        FieldId<PFData<int32_t>> field;
        int values[4];
    };
    static constexpr Row kLongs[] = {
        {pf::TextureDetail, {0, 1, 2, 2}},     {pf::RearviewParticles, {0, 0, 1, 1}},
        {pf::PlayerDetail, {0, 1, 2, 3}},      {pf::OpponentDetail, {0, 1, 2, 3}},
        {pf::Shadows, {1, 2, 3, 4}},           {pf::HeadlightEffects, {0, 0, 1, 2}},
        {pf::SpecialFX, {1, 2, 3, 4}},         {pf::ReflectionEffects, {0, 1, 1, 1}},
        {pf::TrackDetail, {0, 1, 3, 3}},       {pf::TrackDrawDistance, {0, 1, 2, 3}},
        {pf::MirrorDrawDistance, {0, 1, 2, 3}}, {pf::EnvironmentMap, {0, 0, 0, 1}},
        {pf::Specular, {0, 1, 1, 1}},          {pf::PitcrewDetail, {0, 0, 1, 2}},
    };
    // These fields need a table of their own: a FieldId carries the type of its field, so the two
    // kinds cannot share one array.
    struct DetailRow {
        FieldId<PFData<DetailLevel>> field;
        int values[4];
    };
    static constexpr DetailRow kDetails[] = {
        {pf::DustDetail, {1, 1, 2, 3}},
        {pf::SmokeDetail, {1, 1, 2, 3}},
        {pf::SkidDetail, {1, 1, 2, 3}},
        {pf::ParticleDetail, {1, 1, 2, 3}},
    };
    static constexpr float kGarageDetail[] = {0.3f, 0.4f, 0.5f, 0.6f};
    static constexpr float kShadowMapSize[] = {0.0f, 1.0f, 2.0f, 3.0f};

    // Value 3 picks column 2, which gives shadows 3, track detail 3, dust detail 2 and a garage
    // detail of 0.5.
    const int column = display - 1;
    for (const Row& row : kLongs)
        (*this)[row.field].Set(row.values[column]);
    for (const DetailRow& row : kDetails)
        (*this)[row.field].Set(row.values[column]);
    (*this)[pf::GarageDetail].Set(kGarageDetail[column]);
    (*this)[pf::ShadowMapSize].Set(kShadowMapSize[column]);
}

void PlayerFile::ApplyBasicAudio()
{
    // Value 2 gives 14, and values 3 and 4 share the limit of 16. Anything outside 1 to 4 keeps
    // the stored limit.
    static constexpr int kMaximumEffects[] = {12, 14, 16, 16};
    const int audio = (*this)[pf::BasicAudio].Get();
    if (audio >= 1 && audio <= 4)
        (*this)[pf::MaximumEffects].Set(kMaximumEffects[audio - 1]);
}

void PlayerFile::ApplyBasicControls()
{
    const int controls = (*this)[pf::BasicControls].Get();
    if (controls >= 1 && controls <= 4)
        ResetControlBindings(controls, 0);
}

} // namespace tarn
