// Difficulty presets and driving aids of the player profile (see difficulty.h).
#include "App/Source/Profile/difficulty.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The AI strength of a level is kept inside this band before the field's own range
// applies.
constexpr int kAIStrengthLow = 70;
// Strength outside the band is moved to its nearer end: a level asking for 120 ends at 110 and one
// asking for 60 ends at 70.
constexpr int kAIStrengthHigh = 110;
// Levels without an "AIStrength" of their own, in the basic presets.
constexpr int kDefaultAIStrength = 70;

// Source kinds of the input system that are digital (keys, buttons).
bool IsDigitalSource(int32_t kind) { return kind == 0 || kind == 1; }

// The "Difficulty" child of the game database for a level; null when missing.
const ConfigNode* DifficultyLevelNode(int level)
{
    const ConfigNode* section = gGameDatabase.Find("Difficulty");
    // Levels are picked by position, not by name, so the order of the children in the database is
    // what gives each DifficultyType number its meaning. Moving a block moves the preset.
    return section ? section->GetChild(level) : nullptr;
}

// Accepts a null node so that callers can pass a level that may be missing straight on; a missing
// level and a missing key then look the same to them.
const ConfigNode* FindKey(const ConfigNode* node, const char* key)
{
    return node ? node->FindChild(key) : nullptr;
}

// A top-level number of the game database, or the fallback when it is missing.
int TopLevelInt(const char* key, int fallback)
{
    const char* value = gGameDatabase.GetValue(key);
    // The fallback covers a missing key only. Text that is present but does not begin with a
    // number reads as 0 through atoi.
    return value ? std::atoi(value) : fallback;
}

float TopLevelFloat(const char* key, float fallback)
{
    const char* value = gGameDatabase.GetValue(key);
    return value ? static_cast<float>(std::atof(value)) : fallback;
}

// Copies a level key, when present, into a field through its clamping store. A bool
// field takes 1 for any non-zero number.
template <class F>
void ApplyLevelKey(const ConfigNode* level, const char* key, F& field)
{
    const ConfigNode* node = FindKey(level, key);
    // An absent key leaves the field as it is, so a level overrides just the settings it names.
    if (!node)
        return;
    // The number is read as a whole one whatever the field's type, so "2.7" arrives as 2.
    const int number = std::atoi(node->GetValue());
    if constexpr (std::is_same_v<typename F::Number, bool>)
        field.Set(number != 0);
    else
        field.Set(static_cast<typename F::Number>(number));
}

// Every key of an aid block replaces the matching active value.
void ApplyAidBlock(const ConfigNode* block, ActiveDrivingAids& aids)
{
    // Levels need not have each block. The null check lets ApplyDifficultyPreset pass the result
    // of FindChild without looking at it first.
    if (!block)
        return;
    struct AidKey {
        const char* key;
        int32_t ActiveDrivingAids::*member;
    };
    // Pairs each database key with the member it fills. An aid missing from this table keeps the
    // player's own value even when a block names it, so a new aid needs a row here and a case in
    // ActiveAidValue.
    static constexpr AidKey kKeys[] = {
        {"BrakeHelp", &ActiveDrivingAids::brakeHelp},
        {"ThrottleControl", &ActiveDrivingAids::throttleControl},
        {"AntilockBrakes", &ActiveDrivingAids::antilockBrakes},
        {"DriftControl", &ActiveDrivingAids::driftControl},
        {"SpinRecovery", &ActiveDrivingAids::spinRecovery},
        {"Invulnerability", &ActiveDrivingAids::invulnerability},
        {"Autopit", &ActiveDrivingAids::autopit},
        {"OppositeLock", &ActiveDrivingAids::oppositeLock},
        {"StabilityControl", &ActiveDrivingAids::stabilityControl},
    };
    for (const AidKey& entry : kKeys) {
        // A key with the value 0 turns the aid off, while a missing key keeps what the player or
        // an earlier block set.
        if (const ConfigNode* node = block->FindChild(entry.key))
            aids.*entry.member = std::atoi(node->GetValue());
    }
}

// The active value of an aid with a member; false for numbers without one.
bool ActiveAidValue(const ActiveDrivingAids& aids, int aid, int* value)
{
    switch (aid) {
    case kAidThrottleControl: *value = aids.throttleControl; return true;
    case kAidAntilockBrakes: *value = aids.antilockBrakes; return true;
    case kAidStabilityControl: *value = aids.stabilityControl; return true;
    case kAidInvulnerability: *value = aids.invulnerability; return true;
    case kAidOppositeLock: *value = aids.oppositeLock; return true;
    case kAidBrakeHelp: *value = aids.brakeHelp; return true;
    case kAidSpinRecovery: *value = aids.spinRecovery; return true;
    case kAidAutopit: *value = aids.autopit; return true;
    case kAidDriftControl: *value = aids.driftControl; return true;
    // Numbers without a case, such as 3, 4 and kAidSteeringHelp, leave *value untouched. The
    // callers choose their own answer for them, and the answers differ between GetDrivingAid and
    // GetActiveDrivingAid.
    default: return false;
    }
}

} // namespace

ConfigNode* PlayerFile::GetDifficultyPresetKey(const char* key)
{
    // A null key, a missing section, a missing level and a missing key all end in null, so one
    // check by the caller is enough.
    if (!key)
        return nullptr;
    const ConfigNode* level = DifficultyLevelNode(OfCurrentMode(pf::DifficultyType).GetNumber());
    return level ? level->FindChild(key) : nullptr;
}

// Takes throttle control, antilock brakes, drift control and stability control from the current
// mode, and the other five from fields the modes share. activeAids holds plain copies, so a change
// of mode or of a field needs a new copy before it counts.
void PlayerFile::CopyActiveAids()
{
    activeAids.brakeHelp = (*this)[pf::BrakeHelp].Get();
    activeAids.throttleControl = OfCurrentMode(pf::ThrottleControl).GetNumber();
    activeAids.antilockBrakes = OfCurrentMode(pf::AntilockBrakes).GetNumber();
    activeAids.driftControl = OfCurrentMode(pf::DriftControl).GetNumber();
    activeAids.spinRecovery = (*this)[pf::SpinRecovery].Get();
    activeAids.invulnerability = (*this)[pf::Invulnerability].Get();
    activeAids.autopit = (*this)[pf::Autopit].Get();
    activeAids.oppositeLock = (*this)[pf::OppositeLock].Get();
    activeAids.stabilityControl = OfCurrentMode(pf::StabilityControl).GetNumber();
}

void PlayerFile::ApplyDifficultyPreset(bool writeBack)
{
    // Starting again from the player's own values keeps an earlier level's active values from
    // leaking into this one.
    CopyActiveAids();
    const int level = OfCurrentMode(pf::DifficultyType).GetNumber();
    // The custom level has nothing to write back either: the active values are the profile's own
    // at this point.
    if (level == kDifficultyCustom)
        return;

    // Later blocks win: the digital blocks help players whose throttle or steering is a
    // key or a button. Steering with the mouse is analogue whatever the input reports.
    if (const ConfigNode* node = DifficultyLevelNode(level)) {
        // Take a level with ThrottleControl=2 under Assist and AntilockBrakes=2 under
        // DigitalThrottleAssist. A key as throttle ends with both at 2; an analogue pedal gets
        // throttle control 2 and keeps the player's own antilock level.
        ApplyAidBlock(node->FindChild("Assist"), activeAids);
        if (IsDigitalSource(HWInput::GetThrottleSourceKind()))
            ApplyAidBlock(node->FindChild("DigitalThrottleAssist"), activeAids);
        // Without a control set the steering counts as not coming from the mouse, and the source
        // kind alone decides.
        const bool mouseSteering = controlSet && controlSet->mouseSteering.Get();
        if (IsDigitalSource(HWInput::GetSteeringSourceKind()) && !mouseSteering)
            ApplyAidBlock(node->FindChild("DigitalSteerAssist"), activeAids);
    }
    // Without write-back the preset lives in activeAids alone, and the stored levels are still
    // there when the player returns to the custom level.
    if (!writeBack)
        return;

    // "Autopit" stays the player's own choice.
    (*this)[pf::BrakeHelp].Set(activeAids.brakeHelp);
    (*this)[pf::SpinRecovery].Set(activeAids.spinRecovery);
    // These four go to the current mode's fields, so the other modes keep their own levels.
    OfCurrentMode(pf::StabilityControl).Set(activeAids.stabilityControl);
    OfCurrentMode(pf::ThrottleControl).Set(activeAids.throttleControl);
    OfCurrentMode(pf::AntilockBrakes).Set(activeAids.antilockBrakes);
    OfCurrentMode(pf::DriftControl).Set(activeAids.driftControl);
    (*this)[pf::OppositeLock].Set(activeAids.oppositeLock);
    (*this)[pf::Invulnerability].Set(activeAids.invulnerability);
}

// Pulls the level's values into the session fields in a fixed order: AI strength, AI realism,
// damage, then the race rules. With force the player's own realism and damage no longer count as a
// lower bound.
void PlayerFile::ApplyDifficultyLimits(bool force)
{
    const bool serverNode = NetComm::IsServerNode();
    const int mode = GetGameMode();
    const ConfigNode* level = DifficultyLevelNode(OfCurrentMode(pf::DifficultyType).GetNumber());

    // AI strength: the level's, never below the game database's floor. A dedicated server
    // keeps what its host set.
    if (!serverNode) {
        PFData<int32_t>& strength = (*this)[pf::AIDriverStrength];
        int value = strength.Get();
        if (const ConfigNode* node = FindKey(level, "AIStrength"))
            value = std::atoi(node->GetValue());
        // The strength already set survives only when the level names none, and the floor still
        // applies to it. A level of 90 with a database floor of 95 gives 95.
        value = std::max(value, TopLevelInt("AIStrength", 0));
        strength.Set(std::clamp(value, kAIStrengthLow, kAIStrengthHigh));
    }

    // AI realism: the level's, never below the database's floor, nor (unless forced) below
    // what the player set.
    PFData<float>& realism = (*this)[pf::AIRealism];
    // Starting from the field's minimum makes a level without AIAggression neutral: the database
    // floor or the player's value then decides.
    float aiRealism = realism.GetMin();
    if (const ConfigNode* node = FindKey(level, "AIAggression"))
        aiRealism = static_cast<float>(std::atof(node->GetValue()));
    aiRealism = std::max(aiRealism, TopLevelFloat("AIRealism", realism.GetMin()));
    // With 0.4 from the level, 0.2 from the database and 0.7 from the player, the result is 0.7
    // unforced and 0.4 forced, before the field's own range applies.
    if (!force)
        aiRealism = std::max(aiRealism, realism.Get());
    realism.Set(aiRealism);

    // A dedicated server leaves here with its realism updated, and neither damage nor the race
    // rules below are touched.
    if (serverNode)
        return;

    // Damage of the current mode: at least the level's floor (the database's floor when
    // that is higher); forced, exactly the floor. A dedicated server keeps the damage its
    // host set, forced or not.
    PFData<int32_t>& damage = OfCurrentMode(pf::DamageMultiplier);
    int floor = damage.GetMin();
    if (const ConfigNode* node = FindKey(level, "Damage"))
        floor = std::atoi(node->GetValue());
    floor = std::max(floor, TopLevelInt("Damage", 0));
    // With a floor of 80, a player at 50 is raised to 80 and a player at 100 stays there; forced,
    // both get 80. The field's maximum is applied last, so a floor above it cannot get through.
    const int damageValue = force ? floor : std::max(damage.Get(), floor);
    damage.Set(std::min(damageValue, damage.GetMax()));

    // These keys overwrite the mode's fields whether or not force is set; the level's word
    // replaces the player's instead of limiting it.
    if (mode == kModeRaceWeekend || mode == kModeChampionship) {
        ApplyLevelKey(level, "NumOfLaps", Mode(pf::RaceLaps, mode));
        ApplyLevelKey(level, "RaceTime", Mode(pf::RaceTime, mode));
        ApplyLevelKey(level, "NumOfOpponents", Mode(pf::Opponents, mode));
        ApplyLevelKey(level, "Weather", Mode(pf::Weather, mode));
        // The gearbox setting is held once for the profile, not per mode, so a level of this mode
        // changes it for the others too.
        ApplyLevelKey(level, "AutoGearbox", (*this)[pf::ShiftMode]);
        ApplyLevelKey(level, "PracticeOne", Mode(pf::RunPractice1, mode));
        ApplyLevelKey(level, "PracticeTwo", Mode(pf::RunPractice2, mode));
        ApplyLevelKey(level, "Qualify", Mode(pf::RunQualify, mode));
        ApplyLevelKey(level, "Warmup", Mode(pf::RunWarmup, mode));
        ApplyLevelKey(level, "TwoRaceFormat", Mode(pf::RunSecondRace, mode));
        ApplyLevelKey(level, "FormationLap", Mode(pf::StartMode, mode));
        ApplyLevelKey(level, "MechFailures", Mode(pf::FailureRate, mode));
        ApplyLevelKey(level, "TireWear", Mode(pf::TireWearMultiplier, mode));
        ApplyLevelKey(level, "FuelUsage", Mode(pf::FuelConsumptionMultiplier, mode));
        ApplyLevelKey(level, "FlagRules", Mode(pf::FlagRules, mode));
        ApplyLevelKey(level, "FullCourseYellow", Mode(pf::FullCourseYellows, mode));
    } else if (mode == kModeTimeTrial) {
        // A time trial takes only weather and gearbox from its level; lengths, opponents and rules
        // stay as they are.
        ApplyLevelKey(level, "Weather", Mode(pf::Weather, mode));
        ApplyLevelKey(level, "AutoGearbox", (*this)[pf::ShiftMode]);
    }
}

void PlayerFile::SetDifficulty(int level)
{
    (*this)[pf::Difficulty].Set(2);
    // Numbers outside the levels go to the nearest one: -1 becomes novice and 7 becomes custom.
    // The aids are then rebuilt without write-back, so browsing levels does not overwrite the
    // stored aid levels.
    OfCurrentMode(pf::DifficultyType).Set(std::clamp(level, 0, static_cast<int>(kDifficultyCustom)));
    ApplyDifficultyPreset(false);
}

const char* PlayerFile::GetDifficultyText(int level, int line)
{
    const int remembered = OfCurrentMode(pf::DifficultyType).GetNumber();
    if (level != -1)
        SetDifficulty(level);
    const char* text = nullptr;
    if (const ConfigNode* node = DifficultyLevelNode(OfCurrentMode(pf::DifficultyType).GetNumber())) {
        if (line == 0) {
            text = node->GetName();
        } else if (line > 0) {
            const ConfigNode* lines = node->FindChild("SettingText");
            const ConfigNode* entry = lines ? lines->GetChild(line - 1) : nullptr;
            text = entry ? entry->GetValue() : nullptr;
        }
    }
    // Runs on each path, also when no text was found, so that the mode's level and the active aids
    // match again. The text points into the database node and is not affected by the switch.
    SetDifficulty(remembered);
    return text;
}

int PlayerFile::GetDrivingAid(int aid)
{
    if (GetGameMode() == kModeMultiplayer) {
        // The server's mask decides: an allowed aid runs at its full level.
        const uint32_t allowed = static_cast<uint32_t>((*this)[pf::MultiAllowedAids].Get());
        // The range is tested before the shift, because shifting a 32-bit value by 32 or more, or
        // by a negative count, is undefined.
        if (aid < 0 || aid > 31 || !(allowed & (1u << aid)))
            return 0;
        // With a mask of 7, aids 0 and 1 run at 2 and aid 2 at 1, while aid 5 is refused with 0.
        return aid == kAidThrottleControl || aid == kAidAntilockBrakes || aid == kAidDriftControl ? 2 : 1;
    }
    int value = 0;
    if (ActiveAidValue(activeAids, aid, &value))
        return value;
    if (aid == 3 || aid == 4)
        return 1;
    if (aid == kAidSteeringHelp)
        return 0;
    return aid;
}

// Gives the values set by the last copy or preset and, unlike GetDrivingAid, does not look at the
// server's mask.
int PlayerFile::GetActiveDrivingAid(int aid)
{
    int value = 0;
    if (ActiveAidValue(activeAids, aid, &value))
        return value;
    return aid == kAidSteeringHelp ? 0 : 1;
}

void PlayerFile::SetMultiplayerAidAllowed(int aid, bool allowed)
{
    if (GetGameMode() != kModeMultiplayer || aid < 0 || aid > 31)
        return;
    PFData<int32_t>& mask = (*this)[pf::MultiAllowedAids];
    // The bits are worked on unsigned so that aid 31 does not touch a sign. Withdrawing aid 2 from
    // a mask of 5 leaves 1.
    uint32_t bits = static_cast<uint32_t>(mask.Get());
    if (allowed)
        bits |= 1u << aid;
    else
        bits &= ~(1u << aid);
    mask.Set(static_cast<int32_t>(bits));
}

// Gives the preset's level when raising; otherwise the lower of the preset's and the player's own.
// With 2 active and 1 stored, raising gives 2 and not raising gives 1.
int PlayerFile::GetAidLimit(int aid, uint8_t* destination, bool raise)
{
    int own = 0;
    int limit = 0;
    bool lowerable = true;
    switch (aid) {
    case kAidStabilityControl:
        limit = activeAids.stabilityControl;
        own = OfCurrentMode(pf::StabilityControl).GetNumber();
        break;
    case kAidInvulnerability:
        limit = activeAids.invulnerability;
        own = (*this)[pf::Invulnerability].Get();
        break;
    case kAidOppositeLock:
        limit = activeAids.oppositeLock;
        own = (*this)[pf::OppositeLock].Get();
        break;
    case kAidSpinRecovery:
        limit = activeAids.spinRecovery;
        own = (*this)[pf::SpinRecovery].Get();
        break;
    case kAidAutopit:
        limit = activeAids.autopit;
        own = (*this)[pf::Autopit].Get();
        break;
    case kAidSteeringHelp:
        // Steering help has no active value, so the field's maximum stands in as the limit;
        // without raise the result is simply the player's value.
        limit = (*this)[pf::SteeringHelp].GetMax();
        own = (*this)[pf::SteeringHelp].Get();
        break;
    default:
        limit = raise ? 3 : 0;
        lowerable = false;
        break;
    }
    if (lowerable && !raise && own < limit)
        limit = own;
    // The destination is optional and receives one byte; the return value carries the full number.
    if (destination)
        *destination = static_cast<uint8_t>(limit);
    return limit;
}

void PlayerFile::ApplyQuickAndChampionshipDifficulty()
{
    const int difficulty = (*this)[pf::Difficulty].Get();
    // Rows of the presets by "Difficulty" 2, 3 and 4; 5 leaves the player's own values.
    const int preset = difficulty - 2;
    // "Difficulty" 3 is row 1: a quick race with 9 opponents from position 7, and a championship
    // with 12 opponents over 0.66 of the distance. The test also keeps other values from indexing
    // past the three-entry tables.
    const bool presetLevel = preset >= 0 && preset <= 2;

    if (presetLevel) {
        constexpr float kQuickRaceLength[] = {0.3f, 0.3f, 1.0f};
        constexpr int kQuickOpponents[] = {5, 9, 13};
        constexpr int kQuickStartingPos[] = {4, 7, 9};
        const int quick = kModeQuickRace;
        Mode(pf::FailureRate, quick).Set(0);
        Mode(pf::StartMode, quick).Set(0);
        Mode(pf::SafetyCarThreshold, quick).Set(1.0f);
        Mode(pf::FlagRules, quick).Set(1);
        Mode(pf::Weather, quick).Set(1);
        Mode(pf::TimeScaledWeather, quick).Set(false);
        // The third row leaves the player's choice of distance unit alone.
        if (preset < 2)
            (*this)[pf::RaceDistanceInLaps].Set(true);
        Mode(pf::RaceLaps, quick).Set(2);
        Mode(pf::RaceTime, quick).Set(32767);
        Mode(pf::RaceLength, quick).Set(kQuickRaceLength[preset]);
        Mode(pf::SpeedCompensation, quick).Set(1);
        Mode(pf::Opponents, quick).Set(kQuickOpponents[preset]);
        Mode(pf::FuelConsumptionMultiplier, quick).Set(1);
        Mode(pf::TireWearMultiplier, quick).Set(1);
        (*this)[pf::QuickRaceStartingPos].Set(kQuickStartingPos[preset]);
    }
    // From here to the strength the settings apply for each "Difficulty", also for one without a
    // preset row.
    Mode(pf::Reconnaissance, kModeQuickRace).Set(0);
    Mode(pf::GridWalkthrough, kModeQuickRace).Set(0);
    (*this)[pf::SettingsType].Set(kModeQuickRace);
    // The game database's own strength comes first, then the quick race's level.
    int strength = kDefaultAIStrength;
    // Here the database's number replaces the level's instead of being a floor under it: 80 in the
    // database and 95 in the level give 80, where ApplyDifficultyLimits would give 95.
    if (const char* value = gGameDatabase.GetValue("AIStrength"))
        strength = std::atoi(value);
    else if (const ConfigNode* node = GetDifficultyPresetKey("AIStrength"))
        strength = std::atoi(node->GetValue());
    (*this)[pf::AIDriverStrength].Set(std::clamp(strength, kAIStrengthLow, kAIStrengthHigh));

    if (presetLevel) {
        constexpr float kChampRaceLength[] = {0.33f, 0.66f, 1.0f};
        constexpr int kChampOpponents[] = {5, 12, 24};
        constexpr int kChampFlagRules[] = {1, 2, 2};
        const int champ = kModeChampionship;
        Mode(pf::RaceLength, champ).Set(kChampRaceLength[preset]);
        Mode(pf::SpeedCompensation, champ).Set(1);
        Mode(pf::Opponents, champ).Set(kChampOpponents[preset]);
        Mode(pf::FuelConsumptionMultiplier, champ).Set(0);
        Mode(pf::TireWearMultiplier, champ).Set(1);
        Mode(pf::FlagRules, champ).Set(kChampFlagRules[preset]);
        Mode(pf::StartMode, champ).Set(0);
    }
}

} // namespace tarn
