// The race-rule and session boxes. Each writes the current mode's copy at the press and
// re-reads it every frame; the limits of the difficulty and of the current race are
// applied on page entry or every frame as each box needs them.
#include "App/Source/Menu/ruleboxes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/optionboxes.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// At this difficulty the player's own lap count, starting position and weight penalty choice
// stand; at others the boxes below may force them.
constexpr int32_t kRuleFreeDifficulty = 3;
constexpr int32_t kSeasonPosition = 105;

int RuleboxesMode() { return gPlayerFile.GetGameMode(); }


// An empty item returns an empty text without asking the dictionary, so a blank choice stays
// blank.
const char* RuleboxesChoice(const Options_BaseGizmo* box, int index)
{
    const char* item = box->GetTextItem(index);
    return item && item[0] ? Dictionary::Translate(item) : "";
}

// Zero reads as the translated "OFF"; RuleboxesShowPercent would show "0%".
void ShowPercentOrOff(Options_TextInputBox* box, int percent)
{
    char text[32];
    if (percent == 0)
        std::snprintf(text, sizeof text, "%s", Dictionary::Translate("OFF"));
    else
        std::snprintf(text, sizeof text, "%d%%", percent);
    box->SetText(text);
}

void RuleboxesShowPercent(Options_TextInputBox* box, int percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", percent);
    box->SetText(text);
}

// An int of the current race's entry; false when the race or the key is missing.
bool RaceInt(const char* key, int* value)
{
    char text[64];
    // Any result but 0 means failure and leaves *value untouched. Options_SpinBoxOpponents depends
    // on that to keep its earlier maximum.
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, key, nullptr) != 0)
        return false;
    *value = std::atoi(text);
    return true;
}

bool InMultiplayerArcade() { return RuleboxesMode() == kModeMultiplayer && NetComm::GetArcadeFlag(); }

// The shortest championship race in percent: 50 at difficulty 3, 100 at 4 and 5, otherwise 0. A
// minimum of 100 equals the maximum, so the length cannot be changed there.
int ChampionshipLengthMinimum()
{
    const int difficulty = gPlayerFile[pf::Difficulty].Get();
    return difficulty == 3 ? 50 : (difficulty == 4 || difficulty == 5) ? 100 : 0;
}

// Adds a half and cuts the fraction: 49.6 becomes 50. This rounds correctly for values from zero
// up, such as the lengths and times here.
int Rounded(float value) { return static_cast<int>(value + 0.5f); }

} // namespace

// ---- Options_SpinBoxPercent ----

Options_SpinBoxPercent::Options_SpinBoxPercent(Type percentType) : Options_SpinBox(0, false), type(percentType)
{
    // StepValue applies these limits to the AI strength alone; the other types bring their own
    // bounds.
    if (type == kAIStrength) {
        minimum = 70;
        maximum = 110;
    }
}

void Options_SpinBoxPercent::OnPageEnter()
{
    switch (type) {
    case kDamage: {
        if (InMultiplayerArcade())
            return;
        PFData<int32_t>& damage = gPlayerFile.OfCurrentMode(pf::DamageMultiplier);
        int presetFloor = damage.GetMin();
        if (const ConfigNode* preset = gPlayerFile.GetDifficultyPresetKey("Damage"))
            presetFloor = std::atoi(preset->GetValue());
        const char* databaseDamage = gGameDatabase.GetValue("Damage");
        // The higher of the two floors counts: with a preset of 30 and a database value of 50, a
        // stored 20 is raised to 50. Without a preset the setting's own minimum takes its place.
        const int floor = std::max(presetFloor, databaseDamage ? std::atoi(databaseDamage) : 0);
        // The upper limit is lifted to the floor when needed, because std::clamp requires the low
        // bound not to exceed the high one.
        damage.Set(std::clamp(damage.Get(), floor, std::max(floor, damage.GetMax())));
        ShowPercentOrOff(this, damage.Get());
        break;
    }
    case kChampionshipLength:
        gPlayerFile[pf::RaceDistanceInLaps].SetClamped(true);
        // Lengths are stored as fractions of the full race, so 0.5 is shown as "50%".
        RuleboxesShowPercent(this, Rounded(gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Get() * 100.0f));
        break;
    case kMultiplayerLength: {
        const float length = gPlayerFile.Mode(pf::RaceLength, kModeMultiplayer).Get();
        const int time = gPlayerFile.Mode(pf::RaceTime, kModeMultiplayer).Get();
        char text[48];
        // The length is a share of the race time: 0.5 of 60 minutes reads "30 MIN (50%)".
        std::snprintf(text, sizeof text, "%d MIN (%d%%)", Rounded(length * time), Rounded(length * 100.0f));
        SetText(text);
        break;
    }
    default:
        RuleboxesShowPercent(this, gPlayerFile[pf::AIDriverStrength].Get());
        break;
    }
}

// Keeps the text in step with the stored value when something other than this box changes it, and
// refreshes the locks of the damage box.
int Options_SpinBoxPercent::OnUpdateHook()
{
    switch (type) {
    case kDamage:
        // In multiplayer the damage is locked in every game state but 2; in state 2 and in other
        // modes RealismLocked decides.
        if (RuleboxesMode() == kModeMultiplayer && CurrentGameState() != 2)
            SetDisabled(true);
        else
            SetDisabled(RealismLocked());
        ShowPercentOrOff(this, gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Get());
        break;
    case kChampionshipLength: {
        // The limits are applied each frame, so a change of difficulty takes effect without a
        // press: 40% at difficulty 3 becomes 50% and is stored as 0.5. The championship's copy and
        // the working copy are written together to stay equal.
        const int percent = std::clamp(Rounded(gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Get() * 100.0f),
                                       ChampionshipLengthMinimum(), 100);
        gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Set(percent / 100.0f);
        gPlayerFile.Working(pf::RaceLength).Set(percent / 100.0f);
        RuleboxesShowPercent(this, percent);
        break;
    }
    // Nothing is refreshed here; the text remains what OnPageEnter or StepValue last wrote.
    case kMultiplayerLength:
        break;
    default:
        RuleboxesShowPercent(this, gPlayerFile[pf::AIDriverStrength].Get());
        break;
    }
    return 0;
}

// Direction 1 steps up and any other value steps down.
void Options_SpinBoxPercent::StepValue(int direction)
{
    if (disabled)
        return;
    const bool up = direction == 1;
    switch (type) {
    case kDamage: {
        int32_t* damage = gPlayerFile.OfCurrentMode(pf::DamageMultiplier).ValueAddress();
        if (!up && *damage > 0)
            --*damage;
        else if (up && *damage < 100)
            ++*damage;
        ShowPercentOrOff(this, *damage);
        break;
    }
    case kChampionshipLength: {
        // The step is made in whole percent and turned back into a fraction, so the stored value
        // stays on full percents.
        int percent = Rounded(gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Get() * 100.0f);
        percent = up ? std::min(percent + 1, 100) : std::max(percent - 1, ChampionshipLengthMinimum());
        gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Set(percent * 0.01f);
        gPlayerFile.Working(pf::RaceLength).Set(percent * 0.01f);
        RuleboxesShowPercent(this, percent);
        break;
    }
    case kMultiplayerLength: {
        PFData<int32_t>& time = gPlayerFile.Mode(pf::RaceTime, kModeMultiplayer);
        PFData<float>& length = gPlayerFile.Mode(pf::RaceLength, kModeMultiplayer);
        // Guards the division by the race time further down.
        if (time.Get() <= 0)
            return;
        // Steps are whole minutes, not percents. With a race time of 60 and a length of 0.5, a
        // step up goes from 30 to 31 minutes, stores 31/60 and shows "31MIN(52%)".
        int minutes = Rounded(length.Get() * time.Get());
        minutes = up ? std::min(minutes + 1, time.Get()) : std::max(minutes - 1, time.GetMin());
        length.Set(static_cast<float>(minutes) / time.Get());
        char text[48];
        std::snprintf(text, sizeof text, "%dMIN(%d%%)", minutes, Rounded(length.Get() * 100.0f));
        SetText(text);
        break;
    }
    default: {
        PFData<int32_t>& strength = gPlayerFile[pf::AIDriverStrength];
        strength.Set(std::clamp(strength.Get() + (up ? 1 : -1), minimum, maximum));
        RuleboxesShowPercent(this, strength.Get());
        break;
    }
    }
}

// ---- Options_SpinBoxRaceLaps ----

Options_SpinBoxRaceLaps::Options_SpinBoxRaceLaps() : Options_SpinBox(0, false) {}

void Options_SpinBoxRaceLaps::Init()
{
    Options_SpinBox::Init();
    AddToSettingsList(this, settingtype::kRulesList);
}

// The full distance is shown as "REAL (44)" when the maximum is 44. A maximum of 50 is the general
// limit used when no race distance sets one, so it reads as plain "50 LAPS". In arcade mode a
// stepped value is always plain, even at the maximum.
void Options_SpinBoxRaceLaps::ShowLaps(int32_t laps, bool stepped)
{
    char text[64];
    if (RuleboxesMode() == kModeArcade && stepped)
        std::snprintf(text, sizeof text, "%d %s", laps, Dictionary::Translate("LAPS"));
    else if (laps == maximumLaps && laps != 50)
        std::snprintf(text, sizeof text, "%s (%d)", Dictionary::Translate("REAL"), laps);
    else
        std::snprintf(text, sizeof text, "%d %s", laps, Dictionary::Translate(laps == 1 ? "LAP" : "LAPS"));
    SetText(text);
}

// Sets the limits that StepValue works with and brings the stored laps inside them, so it has to
// run before the first step.
void Options_SpinBoxRaceLaps::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    gPlayerFile[pf::RaceDistanceInLaps].SetClamped(true);
    PFData<int32_t>& laps = gPlayerFile.OfCurrentMode(pf::RaceLaps);
    int candidate = laps.Get();
    // At this difficulty the stored lap count is kept, within 2 to 50. At others the current
    // race's own count replaces it.
    if (gPlayerFile.GetDifficulty() == kRuleFreeDifficulty) {
        maximumLaps = 50;
    } else {
        int raceLaps = 0;
        if (!RaceInt("RaceLaps", &raceLaps))
            raceLaps = 0;
        // With a race of 44 laps both the value and the maximum become 44. A missing count, 0 or 1
        // opens the maximum to 50, and the clamp below then starts the value at 2.
        candidate = maximumLaps = raceLaps;
        if (raceLaps <= 1)
            maximumLaps = 50;
    }
    // Arcade overrides what was worked out above: 2 to 5 laps, starting again from 2 at each page
    // entry.
    if (RuleboxesMode() == kModeArcade) {
        minimumLaps = 2;
        maximumLaps = 5;
        laps.Set(2);
        ShowLaps(2, false);
        return;
    }
    minimumLaps = 2;
    laps.Set(std::clamp(candidate, minimumLaps, std::max(minimumLaps, maximumLaps)));
    ShowLaps(laps.Get(), false);
}

void Options_SpinBoxRaceLaps::StepValue(int direction)
{
    PFData<int32_t>& laps = gPlayerFile.OfCurrentMode(pf::RaceLaps);
    const int value = direction == 1 ? std::min(laps.Get() + 1, maximumLaps) : std::max(laps.Get() - 1, minimumLaps);
    laps.Set(value);
    // The working copy gets the same number, so it does not lag behind the mode's copy after a
    // step.
    gPlayerFile.Working(pf::RaceLaps).Set(value);
    ShowLaps(laps.Get(), true);
}

// ---- Options_SpinBoxOpponents ----

Options_SpinBoxOpponents::Options_SpinBoxOpponents(int32_t mode) : Options_SpinBox(0, false), type(mode) {}

// Works out the limits, then clamps, shows and stores the value. Both the frame update and the
// steps go through here, so the limits are fresh whenever a value is stored.
void Options_SpinBoxOpponents::Apply(int32_t value)
{
    if (RuleboxesMode() == kModeChampionship) {
        const Season* season = gPlayerFile.career.GetSeason();
        // One vehicle is the player's, so a season of 20 vehicles allows 19 opponents. Without a
        // season the limit is 103.
        maximum = season ? season->GetMaxVehicles() - 1 : 103;
    } else {
        int vehicles = 0;
        if (RaceInt("Max Vehicles", &vehicles))
            maximum = vehicles - 1;
        // The race's limit is raised to the number of AI vehicles when that is larger. If the race
        // names no limit, the maximum from the previous call is the starting point.
        maximum = std::max(maximum, gPlayerFile.CountAIVehicles());
    }
    minimum = 1;
    // Arcade comes last because its 9 replaces whatever was found above.
    if (RuleboxesMode() == kModeArcade)
        maximum = 9;
    value = std::clamp(value, minimum, std::max(minimum, maximum));
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetCaption2(text);
    SetText(text);
    gPlayerFile.OfCurrentMode(pf::Opponents).Set(value);
    // The box reads its value back from the copy of its own mode, which may differ from the
    // current mode, so both are written.
    gPlayerFile.Mode(pf::Opponents, type).Set(value);
}

int Options_SpinBoxOpponents::OnUpdateHook()
{
    // Storing the value again each frame pulls it into the limits as soon as the race, season or
    // mode changes them.
    Apply(gPlayerFile.Mode(pf::Opponents, type).Get());
    return 0;
}

void Options_SpinBoxOpponents::StepValue(int direction)
{
    const int32_t value = gPlayerFile.Mode(pf::Opponents, type).Get();
    Apply(direction == 1 ? std::min(value + 1, maximum) : std::max(value - 1, minimum));
}

// ---- Options_PosSpinBox ----

Options_PosSpinBox::Options_PosSpinBox() : Options_SpinBox(0, false) { AddTextItems({"Random", "Season", "Last"}); }

// Besides showing the position, this changes settings each frame: the second qualifying is
// switched off, and in a locked race weekend or championship the position goes back to 0.
int Options_PosSpinBox::OnUpdateHook()
{
    gPlayerFile.OfCurrentMode(pf::RunQualify2).Set(false);
    const int mode = RuleboxesMode();
    if (gPlayerFile.GetDifficulty() == kRuleFreeDifficulty || (mode != kModeRaceWeekend && mode != kModeChampionship)) {
        // The position can be chosen just while qualifying is off.
        SetDisabled(gPlayerFile.OfCurrentMode(pf::RunQualify).Get());
    } else {
        SetDisabled(true);
        gPlayerFile[pf::QuickRaceStartingPos].Set(0);
    }
    const int value = gPlayerFile[pf::QuickRaceStartingPos].Get();
    const int opponents = gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get();
    char text[64];
    // With 20 opponents, 0 reads "Random", 1 to 20 read as numbers and 21 reads "Last". The season
    // value 105 must be tested before the comparison with the opponents, or it would show as
    // "Last" too.
    if (value == 0)
        std::snprintf(text, sizeof text, "%s", RuleboxesChoice(this, 0));
    else if (value == kSeasonPosition)
        std::snprintf(text, sizeof text, "%s", RuleboxesChoice(this, 1));
    else if (value > opponents)
        std::snprintf(text, sizeof text, "%s", RuleboxesChoice(this, 2));
    else
        std::snprintf(text, sizeof text, "%d", value);
    SetText(text);
    return 0;
}

void Options_PosSpinBox::StepValue(int direction)
{
    if (disabled)
        return;
    int32_t* value = gPlayerFile[pf::QuickRaceStartingPos].ValueAddress();
    const int opponents = gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get();
    // Stepping down stops at 0. Stepping up stops one above the number of opponents, the value
    // shown as "Last".
    int next = direction == 1 ? *value + 1 : std::max(*value - 1, 0);
    *value = std::min(next, opponents + 1);
}

// ---- Options_SBSessionSpinBox ----

Options_SBSessionSpinBox::Options_SBSessionSpinBox(int32_t sessionKind) : Options_SpinBox(0, false), kind(sessionKind)
{
}

// Binds the box to the run flag of its session in the current mode's copy. OnPageEnter calls it
// again because the mode, and with it the address, may have changed. Kind 6 and kinds outside 1 to
// 7 stay unbound, and Refresh and StepValue then do nothing.
void Options_SBSessionSpinBox::Init()
{
    Options_SpinBox::Init();
    BlockId<PFData<bool>> field{};
    switch (kind) {
    case 1: field = pf::RunPractice1; break;
    case 2: field = pf::RunPractice2; break;
    case 3: field = pf::RunQualify; break;
    case 4: field = pf::RunQualify2; break;
    case 5: field = pf::RunWarmup; break;
    case 7: field = pf::RunSecondRace; break;
    default: bound = nullptr; break;
    }
    // This test must name the same kinds as the switch: a kind let through without a case would
    // use an unset field.
    if (kind >= 1 && kind <= 7 && kind != 6)
        bound = gPlayerFile.OfCurrentMode(field).ValueAddress();
    // Init runs at each page entry, so the items are cleared or they would pile up.
    textItems.Clear();
    AddTextItems({"No", "Yes", ""});
}

void Options_SBSessionSpinBox::Refresh()
{
    if (!bound)
        return;
    // Just a box whose own session is off steps in, and it may switch on another box's session.
    // With both practices off, the practice boxes turn qualifying on; with qualifying off and no
    // practice, the qualifying box turns practice 1 on.
    if (!*bound && RuleboxesMode() == kModeMultiplayer) {
        const bool practice = gPlayerFile.Mode(pf::RunPractice1, kModeMultiplayer).Get() ||
                              gPlayerFile.Mode(pf::RunPractice2, kModeMultiplayer).Get();
        // A multiplayer weekend keeps at least one session before the race.
        if ((kind == 1 || kind == 2) && !practice)
            gPlayerFile.Mode(pf::RunQualify, kModeMultiplayer).Set(true);
        else if (kind == 3 && !practice)
            gPlayerFile.Mode(pf::RunPractice1, kModeMultiplayer).Set(true);
    }
    SetDisabled(RealismLocked());
    // The second practice needs the first. This has to follow the general lock above, which could
    // otherwise enable the box again.
    if (kind == 2 && !gPlayerFile.OfCurrentMode(pf::RunPractice1).Get()) {
        SetDisabled(true);
        gPlayerFile.OfCurrentMode(pf::RunPractice2).Set(false);
    }
    // The flag is read last, since the steps above may have cleared the one this box is bound to.
    SetText(RuleboxesChoice(this, *bound ? 1 : 0));
}

void Options_SBSessionSpinBox::OnPageEnter()
{
    Init();
    Refresh();
}

int Options_SBSessionSpinBox::OnUpdateHook()
{
    Refresh();
    return 0;
}

// With two choices either direction flips the flag. Refresh then applies the session rules at once
// instead of on the next frame.
void Options_SBSessionSpinBox::StepValue(int)
{
    if (!bound || disabled)
        return;
    *bound = !*bound;
    Refresh();
}

// ---- Options_UseWeightSpinBox ----

Options_UseWeightSpinBox::Options_UseWeightSpinBox()
    : Options_SpinBox(0, false), bound(gPlayerFile.OfCurrentMode(pf::WeightPenalty).ValueAddress())
{
}

// The penalty is fixed to "Yes" outside race weekends and multiplayer unless the championship is
// custom, and for a custom championship at any difficulty but 3. The flag is stored as true each
// time, so the setting agrees with the text.
void Options_UseWeightSpinBox::Refresh()
{
    const int mode = RuleboxesMode();
    const bool custom = gPlayerFile[pf::CustomChampionship].Get();
    if ((mode != kModeRaceWeekend && mode != kModeMultiplayer && !custom) ||
        (custom && gPlayerFile.GetDifficulty() != kRuleFreeDifficulty)) {
        SetDisabled(true);
        SetText(RuleboxesChoice(this, 1));
        gPlayerFile.OfCurrentMode(pf::WeightPenalty).Set(true);
    } else {
        SetDisabled(false);
        SetText(RuleboxesChoice(this, *bound ? 1 : 0));
    }
}

void Options_UseWeightSpinBox::OnPageEnter()
{
    textItems.Clear();
    AddTextItems({"No", "Yes"});
    Refresh();
}

int Options_UseWeightSpinBox::OnUpdateHook()
{
    Refresh();
    return 0;
}

// Either direction flips the flag. Where the difficulty alone locks the box, the mode test lets
// the press through and Refresh stores true again.
void Options_UseWeightSpinBox::StepValue(int)
{
    const int mode = RuleboxesMode();
    if (mode != kModeRaceWeekend && mode != kModeMultiplayer && !gPlayerFile[pf::CustomChampionship].Get())
        return;
    *bound = !*bound;
    Refresh();
}

// ---- O_SuperPole ----

void O_SuperPole::ShowState()
{
    SetText(Dictionary::Translate(gPlayerFile.OfCurrentMode(pf::SuperPole).Get() ? "YES" : "NO"));
}

void O_SuperPole::OnPageEnter() { ShowState(); }

void O_SuperPole::StepValue(int)
{
    PFData<bool>& pole = gPlayerFile.OfCurrentMode(pf::SuperPole);
    pole.Set(!pole.Get());
    ShowState();
}

int O_SuperPole::OnUpdateHook()
{
    if (gPlayerFile.OfCurrentMode(pf::RunQualify).Get()) {
        SetDisabled(RealismLocked());
    } else {
        // Super pole is a part of qualifying.
        SetDisabled(true);
        gPlayerFile.OfCurrentMode(pf::SuperPole).Set(false);
    }
    // Shown last, because the branch above may just have cleared the setting.
    ShowState();
    return 0;
}

// ---- Options_SpinBoxVeltoSetting ----

void Options_SpinBoxVeltoSetting::Init()
{
    // The items are added once, so a repeated Init does not double them.
    if (GetTextItemCount() == 0)
        AddTextItems({"RACING", "DRIFT", "DRIFT EXTREME"});
    auto& style = gPlayerFile[pf::KestroSetting];
    // The style is stored as a plain 32-bit number, which the box edits in place.
    BindSetting(reinterpret_cast<int32_t*>(style.ValueAddress()));
    // The upper end comes from the setting itself rather than from the number of names, so the two
    // have to agree.
    SetRange(0, style.GetMax());
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
    // Brings the page in line with the stored style before any step is made.
    Rearrange();
}

void Options_SpinBoxVeltoSetting::StepValue(int direction)
{
    Options_SBSpinBox::StepValue(direction);
    Rearrange();
}

// In multiplayer a change of style applies that style's settings and then changes which boxes the
// page shows. Other modes keep their settings and layout.
void Options_SpinBoxVeltoSetting::Rearrange()
{
    if (RuleboxesMode() != kModeMultiplayer)
        return;
    const int style = gPlayerFile[pf::KestroSetting].GetNumber();
    gPlayerFile.ApplyGameModeSettings(style, kModeMultiplayer);
    // The box may not have its screens yet, in which case the shared one is used. With neither,
    // the settings are already applied and just the layout is skipped.
    Options_Screens* owner = screens ? screens : Options_Screens::Get();
    if (!owner)
        return;
    static const char* const kRacingOnly[] = {"SPINBOX_RACE_LAPS_MP", "SPINBOX_RACE_TIME_MP",
                                              "SETTINGS_MP_RACELENGTH_RADIO", "SPINBOX_MAXIMUM_AI_PLAYERS_MP",
                                              "SPINBOX_AIDRIVERSTRENGTH_MP"};
    static const char* const kHidden[] = {
        "SPINBOX_RUNSECONDRACE_MP",       "SPINBOX_RUNPRACTICE1_MP",           "SPINBOX_RUNPRACTICE2_MP",
        "SPINBOX_RUNQUALIFY_MP",          "SPINBOX_RUNWARMUP_MP",              "RACECONDSTARTMODE_HOST",
        "SPINBOX_WEATHER_MP",             "SPINBOX_DAMAGEMULTIPLIER_MP",       "SPINBOX_MECHFAIL_MP",
        "SPINBOX_MULTIALLOWEDAID_AUTOSHIFT", "SPINBOX_MULTIALLOWEDAID_AUTOCLUTCH", "SPINBOX_TIREWEAR_MP",
        "SPINBOX_FUEL_MP",                "SPINBOX_FLAGRULES_MP",              "SPINBOX_COCKPIT_MP",
        "SPINBOX_CLOSEDQUALIFICATION_MP"};
    // These boxes show for style 0, "RACING", and are hidden for the two drift styles.
    for (const char* name : kRacingOnly)
        if (Options_BaseGizmo* gizmo = owner->FindGizmo(name))
            gizmo->SetVisible(style == 0);
    // These stay hidden whatever the style. Names the page does not have are passed over.
    for (const char* name : kHidden)
        if (Options_BaseGizmo* gizmo = owner->FindGizmo(name))
            gizmo->SetVisible(false);
    // The layout comes after all visibility changes, so it works with the final set of visible
    // boxes.
    if (auto* master = dynamic_cast<O_Gizmomaster*>(owner->FindGizmo("GIZMOMASTER_MP_SETTINGS")))
        master->LayoutChildren();
}

// ---- Options_SpinBoxTimeAttackFilter ----

void Options_SpinBoxTimeAttackFilter::Init()
{
    // The list is built anew at each Init and the choice goes back to the first item, "SHOW ALL",
    // since an old index could point to another model.
    textItems.Clear();
    selection = 0;
    BindSetting(&selection);
    SetSteps(1, 1);
    AddTextItem("SHOW ALL", 0, true);
    // NextRootClass takes no argument, so the position is kept by the manager; starting another
    // walk over the root classes inside the loop would disturb this one.
    for (CarClassNode* root = CarClassManager::FirstRootClass(true); root; root = CarClassManager::NextRootClass()) {
        root->ResetCursors();
        // The walk begins with the root itself, so models attached directly to it are listed along
        // with those of the classes below.
        for (CarClassNode* node = root; node; node = node->NextInTree())
            for (VehicleModel* model = node->FirstModel(); model; model = node->NextModel())
                AddTextItem(model->GetName().c_str(), 0, false);
    }
    // The range needs the finished list: 12 models and "SHOW ALL" make 13 items, numbered 0 to 12.
    SetRange(0, GetTextItemCount() - 1);
    SyncFromData();
}

} // namespace tarn
