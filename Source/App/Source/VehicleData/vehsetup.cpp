// The car setup record: its defaults, unit labels, the setters the garage uses and the
// rules that keep the settings consistent with each other and with the season's limits.
#include "App/Source/VehicleData/vehsetup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <strings.h>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// Wheels are numbered front left, front right, rear left, rear right, the order in which Save
// names them. That is why wheel ^ 1 gives the other side of the same axle and 2 and 3 are the rear
// wheels.
constexpr int kWheelCount = 4;
// A fast damper may exceed its slow partner by this factor before one of them is moved.
constexpr double kFastOverSlowTolerance = 1.0001;
// Least rear ride height the season rules allow (6 inches, in metres).
constexpr double kMinRearRideHeight = 0.1523746;

// Season race limits are short texts read as numbers.
constexpr int kSeasonNumberSize = 32;
constexpr int kTrackTypeSize = 64;

// Returns false, with value untouched, when the lookup fails, and the callers then skip that rule.
// A text that does not begin with a number reads as 0, because atof reports no error.
bool SeasonNumber(const char* key, double& value)
{
    char text[kSeasonNumberSize];
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, key, nullptr) != 0)
        return false;
    value = std::atof(text);
    return true;
}

// A failed lookup counts as no road course, so the rules for other tracks then apply. The
// comparison ignores case.
bool IsRoadCourse()
{
    char text[kTrackTypeSize];
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, "Track Type", nullptr) != 0)
        return false;
    return strcasecmp(text, "Road Course") == 0;
}

// Translations share one buffer, so each word is copied before the next is asked for.
void CopyLabel(char (&label)[VehicleSetup::kUnitLabelSize], const char* word)
{
    std::snprintf(label, sizeof label, "%s", Dictionary::Translate(word));
}

// Joins two or three translated words with slashes, as in "lbs/in" or "lbs/in/s". A result longer
// than the label is cut but still terminated.
void FormLabel(char (&label)[VehicleSetup::kUnitLabelSize], const char* a, const char* b, const char* c = nullptr)
{
    const std::string first = Dictionary::Translate(a);
    const std::string second = Dictionary::Translate(b);
    if (!c) {
        std::snprintf(label, sizeof label, "%s/%s", first.c_str(), second.c_str());
        return;
    }
    const std::string third = Dictionary::Translate(c);
    std::snprintf(label, sizeof label, "%s/%s/%s", first.c_str(), second.c_str(), third.c_str());
}

// Both members are indexes into the settings array, not step numbers.
struct DamperPair {
    int slow;
    int fast;
};

// The pairs in the order the rules visit them: the third springs, then per wheel its
// bump and rebound.
constexpr int kThirdSpringPairCount = 4;
// Four third spring pairs plus bump and rebound for each of four wheels make 12 pairs.
constexpr int kDamperPairCount = kThirdSpringPairCount + 2 * kWheelCount;
constexpr DamperPair kDamperPairs[kDamperPairCount] = {
    {kSettingFrontThirdSlowBump, kSettingFrontThirdFastBump},
    {kSettingFrontThirdSlowRebound, kSettingFrontThirdFastRebound},
    {kSettingRearThirdSlowBump, kSettingRearThirdFastBump},
    {kSettingRearThirdSlowRebound, kSettingRearThirdFastRebound},
    {WheelSetting(0, kItemSlowBump), WheelSetting(0, kItemFastBump)},
    {WheelSetting(0, kItemSlowRebound), WheelSetting(0, kItemFastRebound)},
    {WheelSetting(1, kItemSlowBump), WheelSetting(1, kItemFastBump)},
    {WheelSetting(1, kItemSlowRebound), WheelSetting(1, kItemFastRebound)},
    {WheelSetting(2, kItemSlowBump), WheelSetting(2, kItemFastBump)},
    {WheelSetting(2, kItemSlowRebound), WheelSetting(2, kItemFastRebound)},
    {WheelSetting(3, kItemSlowBump), WheelSetting(3, kItemFastBump)},
    {WheelSetting(3, kItemSlowRebound), WheelSetting(3, kItemFastRebound)},
};

// Whether the slow setting of a pair is the one the caller just changed.
bool SlowJustChanged(const DamperPair& pair, int group, int item)
{
    // Settings from kSettingFirstRow upward are reported as kGroupRows with a row number, those
    // below it as a wheel and an item, so each kind of pair needs its own test. When neither
    // matches, the answer is false and ApplyDamperPairs moves the slow side.
    if (pair.slow >= kSettingFirstRow)
        return group == VehicleSetup::kGroupRows && item == pair.slow - kSettingFirstRow;
    return group >= 0 && group < kWheelCount && WheelSetting(group, item) == pair.slow;
}

} // namespace

// ---- ModificationRange and SetupStateRecord ----

int32_t ModificationRange::ClampStep(int64_t n) const
{
    // The result lies between 0 and stepCount - 1, and is 0 for a range without steps. With
    // stepCount 10, a request for 12 gives 9 and one for -3 gives 0. The 64-bit parameter lets a
    // caller add one to a step without overflow.
    if (stepCount <= 0 || n <= 0)
        return 0;
    if (n >= stepCount)
        return stepCount - 1;
    return static_cast<int32_t>(n);
}

// Refuses a count that an int32_t cannot hold, since casting such a double is undefined;
// 2147483648.0 is the first value too large. A refusal leaves the record as it was. A fraction is
// dropped, so 10.9 becomes 10 steps. The chosen and default steps are not fitted to the new range
// here.
bool ModificationRange::SetRange(double newBase, double newStep, double newStepCount)
{
    if (!std::isfinite(newStepCount) || newStepCount < 0.0 || newStepCount >= 2147483648.0)
        return false;
    base = newBase;
    step = newStep;
    stepCount = static_cast<int32_t>(newStepCount);
    return true;
}

// Leaves the setting available but without steps, so ClampStep can only give 0 until SetRange
// supplies a range.
void SetupStateRecord::Reset(ModificationRange& record)
{
    record.base = 0.0;
    record.step = 0.0;
    record.stepCount = 0;
    record.chosenStep = 0;
    record.defaultStep = 0;
    record.available = 1;
    record.spare = 0;
    record.displayText[0] = '\0';
}

// ---- VehicleSetup ----

VehicleSetup::VehicleSetup() { SetUnitLabels(); }

VehicleSetup::VehicleSetup(const VehicleSetup& other) = default;

VehicleSetup& VehicleSetup::operator=(const VehicleSetup& other) = default;

VehicleSetup::~VehicleSetup() = default;

void VehicleSetup::ReleaseBuffers() { gears.Release(); }

// Only the labels are chosen here; no setting value is converted. The labels are copies, so this
// has to run again after unitsFlag or the language changes. A unitsFlag other than 1 selects the
// metric set.
void VehicleSetup::SetUnitLabels()
{
    if (unitsFlag == 1) {
        CopyLabel(pressureUnit, "psi");
        CopyLabel(lengthUnit, "in");
        CopyLabel(angleUnit, "deg");
        FormLabel(springRateUnit, "lbs", "in");
        FormLabel(damperRateUnit, "lbs", "in", "s");
        CopyLabel(fuelUnit, "gal");
    } else {
        CopyLabel(pressureUnit, "kPa");
        CopyLabel(lengthUnit, "cm");
        CopyLabel(angleUnit, "deg");
        FormLabel(springRateUnit, "N", "mm");
        FormLabel(damperRateUnit, "N", "m", "s");
        CopyLabel(fuelUnit, "L");
    }
}

// Takes the current steps as the ones ResetToDefaults goes back to, so it belongs after the steps
// have been loaded or chosen.
void VehicleSetup::RememberDefaults()
{
    for (ModificationRange& setting : settings)
        setting.defaultStep = setting.chosenStep;
}

// Restores the steps saved by RememberDefaults without running the constraints, and leaves the
// custom flag as it is.
void VehicleSetup::ResetToDefaults()
{
    for (ModificationRange& setting : settings)
        setting.chosenStep = setting.defaultStep;
    for (float& value : basicValues)
        value = 0.5f;
    // Set even if no step differed, so the next Save writes the file without being forced.
    modified = 1;
}

// Stores the clamped step, lets the rules adjust it, copies the result to the opposite wheel when
// the setup is symmetric, then runs the rules again. An unknown wheel or item is ignored.
void VehicleSetup::SetWheelSetting(int wheel, int item, int step)
{
    if (wheel < 0 || wheel >= kWheelCount || item < 0 || item >= kSettingWheelItems)
        return;
    ModificationRange& setting = settings[WheelSetting(wheel, item)];
    const int32_t before = setting.chosenStep;
    setting.chosenStep = setting.ClampStep(step);
    if (symmetric) {
        // The rules run before the copy so that the mirror receives the step they settled on, not
        // the raw request.
        ApplyConstraints(wheel, item);
        ModificationRange& mirror = settings[WheelSetting(wheel ^ 1, item)];
        // Equal step numbers are taken to mean equal amounts only when both ranges have the same
        // number of steps; otherwise the other wheel keeps its own step.
        if (mirror.stepCount == setting.stepCount && mirror.chosenStep != setting.chosenStep) {
            mirror.chosenStep = setting.chosenStep;
            custom = 1;
            modified = 1;
        }
    }
    // The mirror may have changed what the rules compute. With season rules on, front left at 0.10
    // and the rear left raised from 0.16 to 0.20, the first pass aims the front right at 0.10 -
    // 0.20 + 0.16 = 0.06. Once the rear right has followed to 0.20, this pass aims it at 0.10.
    ApplyConstraints(wheel, item);
    if (setting.chosenStep != before) {
        custom = 1;
        modified = 1;
    }
}

// Row settings belong to the whole car, so symmetry concerns only the two casters here. The other
// caster takes the requested step clamped to its own range.
void VehicleSetup::SetRowSetting(int row, int step)
{
    if (row < 0 || row >= kRowCount)
        return;
    ModificationRange& setting = settings[kSettingFirstRow + row];
    const int32_t before = setting.chosenStep;
    setting.chosenStep = setting.ClampStep(step);
    if (symmetric && (row == kRowLeftCaster || row == kRowRightCaster)) {
        const int other = row == kRowLeftCaster ? kSettingRightCaster : kSettingLeftCaster;
        settings[other].chosenStep = settings[other].ClampStep(step);
    }
    ApplyConstraints(kGroupRows, row);
    // The comparison comes after the rules, so a request they undo marks nothing. With
    // neighbouring gears at steps 4 and 6 and this gear at 5, asking for 9 brings it back to 5 and
    // the method returns here.
    if (setting.chosenStep == before)
        return;
    modified = 1;
    // Tyres, fuel and the pit-stop plan are chosen per race; they do not make the
    // car's setup a custom one.
    const bool raceChoice = row == kRowFrontCompound || row == kRowRearCompound || row == kRowFuel ||
                            (row >= kRowPitStopCount && row <= kRowLastPitStopFuel);
    if (!raceChoice)
        custom = 1;
}

// The group is a wheel number, or kGroupRows with a row number as the item; kGroupAll in either
// argument asks for the full set of rules. Gear order is checked only for a gear that changed,
// while all damper pairs are visited on each call. Season rules come last, and only when rules is
// 1.
void VehicleSetup::ApplyConstraints(int group, int item)
{
    const bool all = group == kGroupAll || item == kGroupAll;
    if (all) {
        for (int row = kRowFirstGear; row <= kRowLastGear; ++row)
            ApplyGearOrder(row);
    } else if (group == kGroupRows && item >= kRowFirstGear && item <= kRowLastGear) {
        ApplyGearOrder(item);
    }
    ApplyDamperPairs(group, item);
    if (rules == 1)
        ApplySeasonRules(group, item);
}

// Moves only the given gear, never its neighbours: first below the next gear, then above the
// previous one, so the lower neighbour wins a conflict. With previous 4, next 5 and this gear at
// 7, it drops to 4 and is then lifted to 5. Called in ascending order, each gear is tested against
// a predecessor already settled.
void VehicleSetup::ApplyGearOrder(int row)
{
    ModificationRange& gear = settings[kSettingFirstRow + row];
    if (row < kRowLastGear) {
        const ModificationRange& next = settings[kSettingFirstRow + row + 1];
        // An unavailable next gear sets no ceiling. A next gear at step 0 leaves nothing below it,
        // so this gear goes to 0 as well.
        if (next.available && gear.chosenStep >= next.chosenStep)
            gear.chosenStep = next.chosenStep > 0 ? next.chosenStep - 1 : 0;
    }
    if (row > kRowFirstGear) {
        const ModificationRange& previous = settings[kSettingFirstRow + row - 1];
        // The sum is made in 64 bits so that it cannot overflow. At the top of the range the clamp
        // wins: with 10 steps and the previous gear at 9, this gear also stays at 9.
        if (gear.chosenStep <= previous.chosenStep)
            gear.chosenStep = gear.ClampStep(static_cast<int64_t>(previous.chosenStep) + 1);
    }
}

// Works in one of two modes: either the fast setting copies its slow partner's step, or fast may
// be anything up to the slow value, with one side moved when it exceeds that.
void VehicleSetup::ApplyDamperPairs(int group, int item)
{
    for (const DamperPair& pair : kDamperPairs) {
        ModificationRange& slow = settings[pair.slow];
        ModificationRange& fast = settings[pair.fast];
        if (applySlowToFastDampers) {
            // Step numbers are copied only between ranges of equal length. A pair with different
            // lengths is left alone, as the limit below is not tested in this mode.
            if (slow.stepCount == fast.stepCount && slow.chosenStep != fast.chosenStep) {
                fast.chosenStep = slow.chosenStep;
                custom = 1;
                modified = 1;
            }
            continue;
        }
        // The setting the player just moved keeps its place; its partner gives way.
        const bool slowChanged = SlowJustChanged(pair, group, item);
        // The small tolerance keeps rounding in two equal values from counting as an excess. With
        // values in steps of 250, slow just set to 3000 and fast at 3500, fast falls to 3250 and
        // then 3000. Had fast been the one moved, slow would climb to 3500 instead.
        while (fast.GetValue() > slow.GetValue() * kFastOverSlowTolerance) {
            if (slowChanged && fast.chosenStep > 0) {
                --fast.chosenStep;
            } else {
                // Also reached when slow was the one moved but fast is already at step 0. The
                // break ends the loop when slow is at its last step, even if the pair still
                // exceeds the limit.
                if (slow.chosenStep >= slow.stepCount - 1)
                    break;
                ++slow.chosenStep;
            }
        }
    }
}

// Stops at the first step that reaches the minimum, or at the last step if none does. A range
// without steps is left untouched.
void VehicleSetup::RaiseUntil(int n, double minimum)
{
    ModificationRange& setting = settings[n];
    while (setting.GetValue() < minimum && setting.chosenStep < setting.stepCount - 1)
        ++setting.chosenStep;
}

// Takes the same group and item as ApplyConstraints and runs a rule only when a setting it depends
// on has changed. A limit the season does not supply is skipped.
void VehicleSetup::ApplySeasonRules(int group, int item)
{
    const bool all = group == kGroupAll || item == kGroupAll;
    const bool rows = group == kGroupRows;
    double limit = 0.0;

    if (all || (rows && item == kRowRearWing)) {
        ModificationRange& wing = settings[kSettingRearWing];
        if (SeasonNumber("MinRearSpoilerAngle", limit)) {
            // The limit itself is not allowed: with a minimum of 10 and one degree per step, a
            // wing at 8 climbs to 11.
            while (wing.GetValue() <= limit && wing.chosenStep < wing.stepCount - 1)
                ++wing.chosenStep;
        }
        // Tested after the minimum, so the maximum prevails when no step satisfies both. It too
        // excludes the limit itself.
        if (SeasonNumber("MaxRearSpoilerAngle", limit)) {
            while (wing.GetValue() >= limit && wing.chosenStep > 0)
                --wing.chosenStep;
        }
    }

    if (all || ((group == 2 || group == 3) && item == kItemSpring)) {
        if (SeasonNumber("MinRearSpring", limit)) {
            for (int wheel = 2; wheel < kWheelCount; ++wheel) {
                // A change to one rear spring checks that wheel alone; only a call for everything
                // checks both.
                if (!all && wheel != group)
                    continue;
                ModificationRange& spring = settings[WheelSetting(wheel, kItemSpring)];
                while (spring.GetValue() <= limit && spring.chosenStep < spring.stepCount - 1)
                    ++spring.chosenStep;
            }
        }
    }

    if (all || (rows && item == kRowWeightRear)) {
        ModificationRange& weight = settings[kSettingWeightRear];
        if (SeasonNumber("MaxRearWeight", limit)) {
            // Moves down until the value is below the limit, or to step 0 if no step is.
            while (weight.GetValue() >= limit && weight.chosenStep > 0)
                --weight.chosenStep;
        }
    }

    if (all || (rows && item == kRowFuel)) {
        ModificationRange& fuel = settings[kSettingFuel];
        // The tank holds no more than the season allows, and outside open practice the
        // car starts with it full.
        if (SeasonNumber("MaxFuelCapacity", limit)) {
            // The range itself is shortened, so later clamps respect the limit too, and this
            // function never lengthens it again. With base 1, step 1, 100 steps and a limit of 80,
            // the count falls to 79, whose top step holds 79. At least one step remains.
            while (fuel.stepCount > 1 && fuel.base + (fuel.stepCount - 1) * fuel.step >= limit)
                --fuel.stepCount;
            // The chosen step may now lie beyond the shortened range.
            fuel.chosenStep = fuel.ClampStep(fuel.chosenStep);
        }
        // This replaces the step SetRowSetting has just stored, whatever the caller asked for. The
        // count test keeps an empty range from giving step -1.
        if (gGame.GetSessionType() != kSessionOpenPractice && fuel.stepCount >= 1)
            fuel.chosenStep = fuel.stepCount - 1;
    }

    const bool roadCourse = IsRoadCourse();
    const bool rideHeight = all || (group < kGroupRows && item == kItemRideHeight);
    const int rearLeft = WheelSetting(2, kItemRideHeight);
    const int rearRight = WheelSetting(3, kItemRideHeight);

    // One rear corner at or above the minimum is enough; the rule acts only when both are below
    // it.
    if (rideHeight && settings[rearLeft].GetValue() < kMinRearRideHeight &&
        settings[rearRight].GetValue() < kMinRearRideHeight) {
        // Off a road course the rear right is raised. On one, it is the rear wheel just changed,
        // or else the higher of the two, with the right taken on a tie: left at 0.14 and right at
        // 0.13 raises the left.
        int raised = rearRight;
        if (roadCourse) {
            if (group == 2 || group == 3)
                raised = WheelSetting(group, kItemRideHeight);
            else if (settings[rearRight].GetValue() < settings[rearLeft].GetValue())
                raised = rearLeft;
        }
        RaiseUntil(raised, kMinRearRideHeight);
    }

    // Away from road courses both compounds go back to step 0, whichever of them was changed.
    if (!roadCourse && (all || (rows && (item == kRowFrontCompound || item == kRowRearCompound)))) {
        settings[kSettingFrontCompound].chosenStep = 0;
        settings[kSettingRearCompound].chosenStep = 0;
    }

    // Has to follow the rear height rule, whose result it reads. A change to any wheel's ride
    // height leads here, so a height set directly on the front right is replaced as well. Front
    // left 0.10, rear left 0.16 and rear right 0.18 give a target of 0.12, the same left to right
    // difference as at the rear.
    if (rideHeight) {
        // The front right follows the others so that the car sits level across.
        const double target = settings[WheelSetting(0, kItemRideHeight)].GetValue() - settings[rearLeft].GetValue() +
                              settings[rearRight].GetValue();
        ModificationRange& frontRight = settings[WheelSetting(1, kItemRideHeight)];
        if (frontRight.stepCount > 0) {
            int32_t nearest = 0;
            float nearestDifference = 0.0f;
            // Tries each step and keeps the closest to the target. The strict comparison leaves a
            // tie with the lower step.
            for (int32_t n = 0; n < frontRight.stepCount; ++n) {
                const float difference = static_cast<float>(std::fabs(frontRight.base + n * frontRight.step - target));
                if (n == 0 || difference < nearestDifference) {
                    nearest = n;
                    nearestDifference = difference;
                }
            }
            frontRight.chosenStep = nearest;
        }
    }
}

// An index out of range reads as 0.0, which a caller cannot tell from a real value of zero.
double VehicleSetup::GetSettingValue(int n) const
{
    if (n < 0 || n >= kSettingCount)
        return 0.0;
    return settings[n].GetValue();
}

void VehicleSetup::SetTireBrandName(const char* name)
{
    // A null name clears the stored one, and a long name is cut to fit.
    std::snprintf(tireBrandName, sizeof tireBrandName, "%s", name ? name : "");
}

void VehicleSetup::SetWheelTemperature(int wheel, float temperature)
{
    if (wheel >= 0 && wheel < kWheelCount)
        tireData[wheel].temperature = temperature;
}

void VehicleSetup::SetWheelWear(int wheel, float wear)
{
    if (wheel >= 0 && wheel < kWheelCount)
        tireData[wheel].wear = wear;
}

void VehicleSetup::SetTreadTemperature(int wheel, int which, float temperature)
{
    // Each wheel has three tread readings, numbered 0 to 2; other indexes are ignored.
    if (wheel >= 0 && wheel < kWheelCount && which >= 0 && which < 3)
        tireData[wheel].treadTemperature[which] = temperature;
}

// Puts the fluids back to the same default temperature as the tyres and gives each wheel a fresh
// record, wear and tread readings included.
void VehicleSetup::ResetTireData()
{
    waterTemperature = WheelTireData::kDefaultTemperature;
    oilTemperature = WheelTireData::kDefaultTemperature;
    for (WheelTireData& wheel : tireData)
        wheel = WheelTireData();
}

// ---- The setup file ----

namespace {

// The model text of the player's vehicle entry; "" without one.
const char* PlayerCarModel()
{
    const Slot* slot = FieldServices::GetPlayerSlot();
    const VehicleInfo* entry = slot ? RaceSetup::GetVehicleAt(FieldServices::GetVehicleIndex(*slot)) : nullptr;
    return entry ? entry->model : "";
}

// Ties a key in the file to an index into settings. What gets written is the chosen step, not its
// physical value, so a saved file means the same car only with the same ranges.
struct SettingLine {
    const char* key;
    int setting;
};

void WriteSettings(VfsFile* file, const VehicleSetup& setup, const SettingLine* lines, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        VfsPrintf(file, "%s=%d\n", lines[i].key, setup.GetSetting(lines[i].setting).chosenStep);
}

// N is deduced from the array or the braced list, so the line count cannot drift from the table.
// The blank line closes the section.
template <size_t N>
void WriteSection(VfsFile* file, const VehicleSetup& setup, const char* section, const SettingLine (&lines)[N])
{
    VfsPrintf(file, "[%s]\n", section);
    WriteSettings(file, setup, lines, N);
    VfsPuts("\n", file);
}

} // namespace

// Returns 0 when the file was written or there was nothing to save, and -1 on failure, which
// leaves modified set so that a later call tries again. Saving also edits the setup itself: the
// notes lose their line feeds, and gear steps 3, 2, 4 become 3, 3, 4.
int VehicleSetup::Save(const char* path, bool force)
{
    if (!force && !modified)
        return 0;
    VfsFile* file = path && path[0] ? VfsOpen(path, "wt") : nullptr;
    if (!file) {
        TRACE(1, "Failed to open %s for writing", path ? path : "");
        return -1;
    }

    // A quoted value ends at its line: a line feed in the notes would cut the file's
    // grammar, so it becomes a blank, in the setup as in the file.
    std::string text = notes.CStr();
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    notes.Assign(text.c_str());

    // Gears never step down from one to the next.
    for (int n = kSettingFirstGear + 1; n <= kSettingLastGear; ++n)
        if (settings[n].chosenStep < settings[n - 1].chosenStep)
            settings[n].chosenStep = settings[n - 1].chosenStep;

    VfsPuts("[GENERAL]\n", file);
    VfsPrintf(file, "Notes=\"%s\"\n", notes.CStr());
    VfsPrintf(file, "CreatedBy=\"%s\"\n", gPlayerFile.GetProfileName().c_str());
    VfsPrintf(file, "Car=\"%s\"\n", PlayerCarModel());
    VfsPrintf(file, "Symmetric=%d\n", symmetric ? 1 : 0);
    static const SettingLine kGeneral[] = {
        {"CGRightSetting", kSettingWeightRight},          {"CGRearSetting", kSettingWeightRear},
        {"WedgeSetting", kSettingWedge},                  {"FrontTireCompoundSetting", kSettingFrontCompound},
        {"RearTireCompoundSetting", kSettingRearCompound}, {"FuelSetting", kSettingFuel},
        {"NumPitstopsSetting", kSettingPitStopCount},
    };
    WriteSettings(file, *this, kGeneral, std::size(kGeneral));
    // Keys count the stops from 1 to 8, the settings from 0 to 7.
    for (int stop = 0; stop < 8; ++stop)
        VfsPrintf(file, "Pitstop%dSetting=%d\n", stop + 1, settings[kSettingFirstPitStopFuel + stop].chosenStep);
    VfsPuts("\n", file);

    WriteSection(file, *this, "LEFTFENDER", {{"FenderFlareSetting", kSettingLeftFenderFlare}});
    WriteSection(file, *this, "RIGHTFENDER", {{"FenderFlareSetting", kSettingRightFenderFlare}});
    WriteSection(file, *this, "FRONTWING", {{"FWSetting", kSettingFrontWing}});
    WriteSection(file, *this, "REARWING", {{"RWSetting", kSettingRearWing}});
    WriteSection(file, *this, "BODYAERO", {{"RadiatorSetting", kSettingRadiator}, {"BrakeDuctSetting", kSettingBrakeDucts}});
    static const SettingLine kSuspension[] = {
        {"FrontAntiSwaySetting", kSettingFrontAntiRoll},
        {"RearAntiSwaySetting", kSettingRearAntiRoll},
        {"FrontToeInSetting", kSettingFrontToeIn},
        {"RearToeInSetting", kSettingRearToeIn},
        {"LeftCasterSetting", kSettingLeftCaster},
        {"RightCasterSetting", kSettingRightCaster},
        {"LeftTrackBarSetting", kSettingLeftTrackBar},
        {"RightTrackBarSetting", kSettingRightTrackBar},
        {"Front3rdPackerSetting", kSettingFrontThirdPacker},
        {"Front3rdSpringSetting", kSettingFrontThirdSpring},
        {"Front3rdSlowBumpSetting", kSettingFrontThirdSlowBump},
        {"Front3rdFastBumpSetting", kSettingFrontThirdFastBump},
        {"Front3rdSlowReboundSetting", kSettingFrontThirdSlowRebound},
        {"Front3rdFastReboundSetting", kSettingFrontThirdFastRebound},
        {"Rear3rdPackerSetting", kSettingRearThirdPacker},
        {"Rear3rdSpringSetting", kSettingRearThirdSpring},
        {"Rear3rdSlowBumpSetting", kSettingRearThirdSlowBump},
        {"Rear3rdFastBumpSetting", kSettingRearThirdFastBump},
        {"Rear3rdSlowReboundSetting", kSettingRearThirdSlowRebound},
        {"Rear3rdFastReboundSetting", kSettingRearThirdFastRebound},
    };
    WriteSection(file, *this, "SUSPENSION", kSuspension);
    WriteSection(file, *this, "CONTROLS",
                 {{"SteerLockSetting", kSettingSteeringLock},
                  {"RearBrakeSetting", kSettingRearBrakeBias},
                  {"BrakePressureSetting", kSettingBrakePressure},
                  {"HandbrakePressSetting", kSettingHandbrakePressure}});
    WriteSection(file, *this, "ENGINE",
                 {{"RevLimitSetting", kSettingRevLimit},
                  {"EngineMapSetting", kSettingEngineMap},
                  {"EngineBrakingMapSetting", kSettingEngineBrakeMap}});

    VfsPuts("[DRIVELINE]\n", file);
    VfsPrintf(file, "FinalDriveSetting=%d\n", settings[kSettingFinalDrive].chosenStep);
    VfsPrintf(file, "ReverseSetting=%d\n", settings[kSettingReverseGear].chosenStep);
    // Unavailable gears get no line, yet the others keep their own number: if the second is
    // missing, Gear1Setting is followed by Gear3Setting.
    for (int n = kSettingFirstGear; n <= kSettingLastGear; ++n)
        if (settings[n].available)
            VfsPrintf(file, "Gear%dSetting=%d\n", n - kSettingFirstGear + 1, settings[n].chosenStep);
    static const SettingLine kDiff[] = {
        {"DiffPumpSetting", kSettingDiffPump},
        {"DiffPowerSetting", kSettingDiffPower},
        {"DiffCoastSetting", kSettingDiffCoast},
        {"DiffPreloadSetting", kSettingDiffPreload},
    };
    WriteSettings(file, *this, kDiff, std::size(kDiff));
    VfsPuts("\n", file);

    // The order must match the wheel numbers, as the loop uses the same index for the name and the
    // settings.
    static const char* const kWheels[] = {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"};
    for (int wheel = 0; wheel < 4; ++wheel) {
        // Built anew for each wheel because the setting indexes depend on it, unlike the static
        // tables above.
        const SettingLine lines[] = {
            {"CamberSetting", WheelSetting(wheel, kItemCamber)},
            {"PressureSetting", WheelSetting(wheel, kItemPressure)},
            {"PackerSetting", WheelSetting(wheel, kItemPacker)},
            {"SpringSetting", WheelSetting(wheel, kItemSpring)},
            {"RideHeightSetting", WheelSetting(wheel, kItemRideHeight)},
            {"SlowBumpSetting", WheelSetting(wheel, kItemSlowBump)},
            {"FastBumpSetting", WheelSetting(wheel, kItemFastBump)},
            {"SlowReboundSetting", WheelSetting(wheel, kItemSlowRebound)},
            {"FastReboundSetting", WheelSetting(wheel, kItemFastRebound)},
            {"BrakeDiscSetting", WheelSetting(wheel, kItemBrakeDisc)},
            {"BrakePadSetting", WheelSetting(wheel, kItemBrakePad)},
        };
        WriteSection(file, *this, kWheels[wheel], lines);
    }

    VfsPuts("[BASIC]\n", file);
    VfsPrintf(file, "Downforce=%f\nBalance=%f\nRide=%f\nGearing=%f\n", basicValues[0], basicValues[1],
              basicValues[2], basicValues[3]);
    VfsPrintf(file, "Custom=%d\n\n", custom ? 1 : 0);
    // A file cut short (a full disk) is no saved setup.
    const bool failed = VfsError(file) != 0;
    // The error state is read before closing, while the handle is still valid. VfsClose stands
    // first in the condition so that the file is closed even after a failed write, and its own
    // failure counts too.
    if (VfsClose(file) != 0 || failed) {
        TRACE(1, "Failed to write %s", path);
        return -1;
    }
    // Cleared only once the close has succeeded, so a failed save is not mistaken for a finished
    // one.
    modified = 0;
    return 0;
}

} // namespace tarn
