// The setting sliders of the option pages.
#include "App/Source/Menu/settingsliders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {
constexpr int32_t kSliderSessionRunning = 5;
constexpr int32_t kDifficultyList = 12;
constexpr int32_t kMPDifficultyList = 13;
constexpr int32_t kRulesList = 14;

// The caption is a whole number followed by a percent sign; the doubled sign in the format prints
// a single one. Callers convert to percent first, so 40 comes out as "40%".
void SettingslidersShowPercent(Options_BaseGizmo& gizmo, int percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", percent);
    gizmo.SetCaption2(text);
}

// Called from the press handlers of the volume sliders, before the base handles the press, so
// touching a volume by hand sets BasicAudio back to 0.
void SettingslidersResetAudioPreset() { gPlayerFile[pf::BasicAudio].SetClamped(0); }

// A number key of the game database or of a difficulty preset; fallback when absent.
int SettingslidersDatabaseNumber(const char* key, int fallback)
{
    // The fallback serves only a missing key. A key whose text does not start with a number yields
    // 0, because that is what atoi returns.
    const char* value = gGameDatabase.GetValue(key);
    return value ? std::atoi(value) : fallback;
}

// Turns a field id into a plain function, so its address can serve as a FloatFieldAccess. A slider
// then looks the field up at each use and keeps no pointer into the player file.
template <FieldId<PFData<float>> Id>
PFData<float>& SettingslidersField()
{
    return gPlayerFile[Id];
}
// Has the signature of FloatFieldAccess, so the multiplayer slider can bind to a per-mode field
// that the template above cannot name.
PFData<float>& MultiplayerRaceLength() { return gPlayerFile.Mode(pf::RaceLength, kModeMultiplayer); }

// Volumes by the argument of the sound page, or by the type index of their menu names.
FloatFieldAccess VolumeField(int32_t argument, bool* music)
{
    *music = false;
    // Each volume answers to two numbers that must stay paired. An unknown number gives a null
    // accessor, which GetBoundValue turns into a null binding instead of calling it.
    switch (argument) {
    case 288:
    case 879: return SettingslidersField<pf::RadioCommsVolume>;
    case 289:
    case 882: return SettingslidersField<pf::EngineVolume>;
    case 290:
    case 883: *music = true; return SettingslidersField<pf::MusicVolume>;
    case 291:
    case 884: return SettingslidersField<pf::SoundFXVolume>;
    default: return nullptr;
    }
}
} // namespace

// The state is read once per call, and the sliders here call this from OnPageEnter.
void DisableWhileSessionRuns(Options_SliderBar& slider) { slider.SetActive(gGame.GetState() != kSliderSessionRunning); }

// ---- Options_HPercentSlider ----

int Options_HPercentSlider::OnValueShown()
{
    const void* bound = GetBoundValue();
    // An empty range would divide by zero below, so the caption is left as it was.
    if (!bound || maxValue <= minValue)
        return 0;
    // The bound memory holds an int32_t or a float, and integerValue is the only record of which.
    // A slider bound to an integer must have called SetIntegerValue(true), or its bits would be
    // read as a float.
    const float value = integerValue ? float(*static_cast<const int32_t*>(bound)) : *static_cast<const float*>(bound);
    // Rounds to the nearest percent of the range, not of the value itself: with limits 0.5 and
    // 1.5, a value of 0.75 shows 25%.
    SettingslidersShowPercent(*this, static_cast<int>(std::lround((value - minValue) * 100.0f / (maxValue - minValue))));
    return 0;
}

// ---- AI ----

Options_AIRealismSlider::Options_AIRealismSlider()
    : Options_FloatFieldSlider<Options_SBSlider>(SettingslidersField<pf::AIRealism>, 0.0f, 2.0f)
{
}

void Options_AIRealismSlider::Init()
{
    Options_SBSlider::Init();
    AddToSettingsList(this, kDifficultyList);
}

Options_AIDriverStrengthSlider::Options_AIDriverStrengthSlider() : Options_HSliderBar(70.0f, 120.0f)
{
    // The bound strength is an integer field, so the slider must treat the memory as int32_t and
    // not as float.
    SetIntegerValue(true);
}

void* Options_AIDriverStrengthSlider::GetBoundValue() { return gPlayerFile[pf::AIDriverStrength].ValueAddress(); }

void Options_AIDriverStrengthSlider::Update()
{
    // The floor: the preset's strength when it names one, raised to the game's own.
    int floor = static_cast<int>(minValue);
    if (const ConfigNode* preset = gPlayerFile.GetDifficultyPresetKey("AIStrength"))
        floor = std::atoi(preset->GetValue());
    // The higher of the two floors wins: a preset of 85 and a database value of 95 give 95. An
    // absent database key counts as 70, which raises nothing.
    floor = std::max(floor, SettingslidersDatabaseNumber("AIStrength", 70));
    // The clamp to 110 leaves at least ten steps of travel below the maximum of 120, however high
    // a preset or the database asks. The minimum is set before the base Update so that this frame
    // already works with it.
    SetMinimum(static_cast<float>(std::clamp(floor, 70, 110)));
    Options_HSliderBar::Update();
}

int Options_AIDriverStrengthSlider::OnValueShown()
{
    // Only the caption is shifted; the stored value is not. The range of 70 to 120 therefore reads
    // as 55% to 105%.
    SettingslidersShowPercent(*this, gPlayerFile[pf::AIDriverStrength].Get() - 15);
    return 0;
}

// ---- Damage ----

Options_DamageMultiplierSlider::Options_DamageMultiplierSlider() : Options_HSliderBar(20.0f, 200.0f)
{
    SetIntegerValue(true);
}

void Options_DamageMultiplierSlider::Init()
{
    Options_HSliderBar::Init();
    AddToSettingsList(this, kDifficultyList);
    AddToSettingsList(this, kMPDifficultyList);
}

void Options_DamageMultiplierSlider::OnPageEnter() { DisableWhileSessionRuns(*this); }

void* Options_DamageMultiplierSlider::GetBoundValue()
{
    // The mode is resolved at every call, so the slider edits the damage of whichever mode is
    // current, and the same must hold in Update and OnValueShown.
    return gPlayerFile.OfCurrentMode(pf::DamageMultiplier).ValueAddress();
}

void Options_DamageMultiplierSlider::Update()
{
    const PFData<int32_t>& damage = gPlayerFile.OfCurrentMode(pf::DamageMultiplier);
    // Starts from the field's own minimum every frame and not from the slider's, so the floor
    // comes down again once a preset no longer names one. The preset replaces this start value,
    // then the database can only raise it: preset 20 and database 40 give 40.
    int floor = damage.GetMin();
    if (const ConfigNode* preset = gPlayerFile.GetDifficultyPresetKey("Damage"))
        floor = std::atoi(preset->GetValue());
    SetMinimum(static_cast<float>(std::max(floor, SettingslidersDatabaseNumber("Damage", 0))));
    Options_HSliderBar::Update();
}

int Options_DamageMultiplierSlider::OnValueShown()
{
    SettingslidersShowPercent(*this, gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Get());
    return 0;
}

// ---- Race length ----

Options_RaceLengthSlider::Options_RaceLengthSlider(int32_t argument)
    // The endurance slider's menu name carries type index 858.
    : Options_SBSlider(0.03f, 1.0f), argument(argument == 858 ? kEndurance : argument == kEndurance ? kEndurance : kRace)
{
}

void Options_RaceLengthSlider::Init()
{
    Options_SBSlider::Init();
    AddToSettingsList(this, kRulesList);
}

void* Options_RaceLengthSlider::GetBoundValue()
{
    // The endurance event has a length field of its own; the single race edits the race weekend's
    // copy, which Update then spreads to the other modes.
    if (argument == kEndurance)
        return gPlayerFile[pf::ENDURRaceLength].ValueAddress();
    return gPlayerFile.Mode(pf::RaceLength, kModeRaceWeekend).ValueAddress();
}

void Options_RaceLengthSlider::Update()
{
    // The base runs first, so the length copied below is the one after this frame's changes. The
    // endurance slider stops here, since its field has no copies to keep in step.
    Options_SBSlider::Update();
    if (argument != kRace)
        return;
    // The weekend's sessions all run the length the slider shows.
    const float length = gPlayerFile.Mode(pf::RaceLength, kModeRaceWeekend).Get();
    for (int mode : {kModeCurrent, kModePractice, kModeRaceWeekend})
        gPlayerFile.Mode(pf::RaceLength, mode).SetClamped(length);
}

int Options_RaceLengthSlider::OnPress()
{
    // Changing the length by hand resets the rules preset, except in championship mode, where the
    // preset is left as it is.
    if (gPlayerFile.GetGameMode() != kModeChampionship)
        ResetRulesPreset();
    return Options_SBSlider::OnPress();
}

Options_MP_RaceLengthSlider::Options_MP_RaceLengthSlider()
    : Options_FloatFieldSlider<Options_SBSlider>(MultiplayerRaceLength, 0.03f, 1.0f)
{
}

void Options_MP_RaceLengthSlider::Update()
{
    Options_SBSlider::Update();
    PFData<float>& length = MultiplayerRaceLength();
    // The slider writes straight to the field's memory through its address. Storing the value
    // again passes it through the field's own clamp.
    length.SetClamped(length.Get());
}

// ---- Volumes ----

Options_VolumeSlider::Options_VolumeSlider(int32_t argument)
    : Options_FloatFieldSlider<Options_SBSlider>(nullptr, 0.0f, 1.0f)
{
    // The base is built with a null accessor and the field filled in here, because VolumeField
    // also writes music. Called from the initializer list, its result would be overwritten when
    // music takes its default of false.
    field = VolumeField(argument, &music);
}

void Options_VolumeSlider::Update()
{
    Options_SBSlider::Update();
    // Passed on every frame, so the playing music follows the knob while it moves and needs no
    // separate apply step.
    if (music)
        Sound::SetMusicVolume(gPlayerFile[pf::MusicVolume].Get());
}

int Options_VolumeSlider::OnPress()
{
    SettingslidersResetAudioPreset();
    return Options_SBSlider::OnPress();
}

Options_OtherVolumeSlider::Options_OtherVolumeSlider(int32_t argument)
    : Options_FloatFieldSlider<Options_SBSlider>(
          argument == 653 || argument == 889 ? SettingslidersField<pf::PlayerVolumeRatio> : SettingslidersField<pf::OtherVolumeRatio>, 0.0f, 2.0f)
{
}

void Options_OtherVolumeSlider::OnPageEnter() { DisableWhileSessionRuns(*this); }

int Options_OtherVolumeSlider::OnValueShown()
{
    const void* bound = GetBoundValue();
    // Adding 0.25 before truncating absorbs small float errors without rounding up at the half:
    // 0.998 gives 100.05 and shows 100%, while 0.996 gives 99.85 and shows 99%. The range of 0 to
    // 2 reads as 0% to 200%.
    if (bound)
        SettingslidersShowPercent(*this, static_cast<int>(*static_cast<const float*>(bound) * 100.0f + 0.25f));
    return 0;
}

int Options_OtherVolumeSlider::OnPress()
{
    SettingslidersResetAudioPreset();
    return Options_SBSlider::OnPress();
}

Options_TireVolumeSlider::Options_TireVolumeSlider(int32_t argument) : Options_SBSlider(0.0f, 1.0f)
{
    // By the sound page's argument, or by the type index of the menu name.
    switch (argument) {
    // Any other number falls to the scrubbing volume, so field is never null. OnPageEnter and
    // Update rely on that and call it unchecked.
    case 758:
    case 903: field = SettingslidersField<pf::VehicleSkiddingVolMult>; break;
    case 759:
    case 904: field = SettingslidersField<pf::VehicleRoadnoiseVolMult>; break;
    default: field = SettingslidersField<pf::VehicleScrubbingVolMult>; break;
    }
}

// Must run before the first Update: that writes the copy over the field, and an unloaded copy
// would store its initial 0.
void Options_TireVolumeSlider::OnPageEnter() { copy = field().Get(); }

void Options_TireVolumeSlider::Update()
{
    Options_SBSlider::Update();
    // The knob moves only the copy, so this is the step that changes the player file. The clamp
    // applies to the field; the copy keeps the knob's value.
    field().SetClamped(copy);
}

Options_LODMultiplierSlider::Options_LODMultiplierSlider()
    : Options_FloatFieldSlider<Options_SBSlider>(SettingslidersField<pf::LODMultiplierMultiplier>, 0.75f, 1.25f)
{
}

void Options_LODMultiplierSlider::OnPageEnter() { DisableWhileSessionRuns(*this); }

// ---- Quick-race start position ----

Options_QRPosSlider::Options_QRPosSlider() : Options_HSliderBar(0.0f, 104.0f)
{
    SetIntegerValue(true);
    // OnValueShown picks these by index: 0 for a random place, 1 for the season's, 2 for the last.
    // Their order must not change.
    AddTextItems({"Random", "Season", "Last"});
}

void* Options_QRPosSlider::GetBoundValue() { return gPlayerFile[pf::QuickRaceStartingPos].ValueAddress(); }

void Options_QRPosSlider::Update()
{
    // Qualifying decides the grid when it runs.
    SetActive(!gPlayerFile.OfCurrentMode(pf::RunQualify).Get() && !gPlayerFile.OfCurrentMode(pf::RunQualify2).Get());
    // The season's place lies beyond the knob's end: placing the knob must not turn it into
    // the last place.
    int32_t& stored = *gPlayerFile[pf::QuickRaceStartingPos].ValueAddress();
    // Taken before the base Update, which may pull a stored 105 back to the maximum of 104.
    const int32_t before = stored;
    Options_HSliderBar::Update();
    if (before == kSeasonPosition) {
        // Restored through the reference, past the field's clamp. The caption is made again
        // because the base may already have shown the knob's place.
        stored = before;
        OnValueShown();
    }
}

int Options_QRPosSlider::OnValueShown()
{
    const int32_t position = gPlayerFile[pf::QuickRaceStartingPos].Get();
    // The season must be tested before the opponent count, or 105 would read as the last place.
    // With 20 opponents, 1 to 20 show as numbers, and 21 to 104 all show "Last", since the field
    // has 21 places.
    if (position == 0) {
        SetCaption2(GetTextItem(0));
    } else if (position == kSeasonPosition) {
        SetCaption2(GetTextItem(1));
    } else if (position <= gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get()) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", position);
        SetCaption2(text);
    } else {
        SetCaption2(GetTextItem(2));
    }
    return 0;
}

// ---- Championship opponents ----

Options_CH_OpponentSlider::Options_CH_OpponentSlider() : Options_HSliderBar(3.0f, 37.0f) { SetIntegerValue(true); }

// Joins the game's own filter, the mode's filter and a fixed exclusion into one text. A missing
// game filter becomes an empty string, since a null must not reach the %s. snprintf cuts text that
// would overrun the buffer.
int Options_CH_OpponentSlider::ApplyFilter()
{
    char modeFilter[VehicleFilterList::kMaxFilterLength + 1] = {};
    gPlayerFile.GetGameFilter(kModePractice, modeFilter, sizeof modeFilter);
    const char* gameFilter = gGameDatabase.GetValue("Game Filter");
    char text[2 * VehicleFilterList::kMaxFilterLength + 32];
    std::snprintf(text, sizeof text, "%s %s NOT: 2ndCar", gameFilter ? gameFilter : "", modeFilter);
    VehicleFilterList& list = CarClassManager::GetGameFilterList();
    // The list belongs to CarClassManager and is not a private copy. It is emptied first so that
    // the returned count comes from this filter alone, and other users of the list see this result
    // afterwards.
    list.Clear();
    return list.Apply(text);
}

void Options_CH_OpponentSlider::OnPageEnter()
{
    // The default limits are set again on every entry, so limits from an earlier database do not
    // linger when the current one lacks the keys.
    SetMinimum(3.0f);
    SetMaximum(37.0f);
    vehicles = ApplyFilter();
    // A "full" field is one more than the most opponents the knob names.
    if (gGameDatabase.GetValue("SliderMaxOpponents"))
        SetMaximum(static_cast<float>(SettingslidersDatabaseNumber("SliderMaxOpponents", 36) + 1));
    if (gGameDatabase.GetValue("SliderMinOpponents"))
        SetMinimum(static_cast<float>(SettingslidersDatabaseNumber("SliderMinOpponents", 3)));
    // From here the knob edits count, and OnValueShown carries it back to the player file.
    count = gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get();
}

void Options_CH_OpponentSlider::Update()
{
    // A game that fixes its field shows no slider.
    SetVisible(gGameDatabase.GetValue("ForcedOpponents") == nullptr);
    // Refreshed before the base Update so that a caption made during it uses the current number of
    // cars.
    vehicles = ApplyFilter();
    Options_HSliderBar::Update();
}

int Options_CH_OpponentSlider::OnValueShown()
{
    PFData<int32_t>& opponents = gPlayerFile.Mode(pf::Opponents, kModeChampionship);
    // Showing the value is also what stores it. With a maximum of 37 and 52 cars passing the
    // filter, a count of 36 stores 36, while 37 shows the full caption and stores 52, subject to
    // the field's clamp. The count itself stays at 37, so the knob remains at its end.
    if (static_cast<float>(count) < maxValue) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", count);
        SetCaption2(text);
        opponents.SetClamped(count);
    } else {
        SetCaption2(Dictionary::Translate("FULL"));
        opponents.SetClamped(vehicles);
    }
    // Highlights a count that reaches or exceeds the number of cars the filter lets through.
    SetValueHighlight(count >= vehicles);
    return 0;
}

// ---- Wetness ----

Options_WetnessSlider::Options_WetnessSlider() : Options_SBSlider(0.0f, 11.0f) { SetIntegerValue(true); }

void Options_WetnessSlider::OnPageEnter()
{
    DisableWhileSessionRuns(*this);
    // The reverse of the mapping in OnValueShown, and the two must agree: weather 1 is no rain, 0
    // is changeable, and other values take the knob from the rain amount, so 0.5 becomes 5.
    const int weather = gPlayerFile.OfCurrentMode(pf::Weather).Get();
    if (weather == 1)
        wetness = 0;
    else if (weather == 0)
        wetness = 11;
    else
        wetness = static_cast<int32_t>(gPlayerFile[pf::RainAmount].Get() * 10.0f);
}

int Options_WetnessSlider::OnValueShown()
{
    // Both weather and rain are stored here, as the knob moves only the local wetness. A 4 shows
    // 40%, sets weather to 2 and the rain amount to 0.4. The two end positions leave the rain
    // amount untouched.
    auto& weather = gPlayerFile.OfCurrentMode(pf::Weather);
    if (wetness <= 0) {
        SetCaption2("NONE");
        weather.SetClamped(1);
    } else if (wetness >= 11) {
        SetCaption2("CHANGEABLE");
        weather.SetClamped(0);
    } else {
        SettingslidersShowPercent(*this, wetness * 10);
        weather.SetClamped(2);
        gPlayerFile[pf::RainAmount].SetClamped(static_cast<float>(wetness) / 10.0f);
    }
    return 0;
}

// ---- Replay position ----

void Options_ReplayPosition::Update()
{
    const float length = ReplayManager::GetLength();
    // An empty replay has no length to divide by, so the knob rests at the start.
    if (length > 0.0f) {
        const float time = ReplayManager::GetTime();
        // Measured from the replay's start, which need not be 0: start 30, length 120 and time 60
        // give 0.25.
        value = (time - ReplayManager::GetStartTime()) / length;
        if (time > ReplayManager::GetEndTime())
            ReplayManager::SeekTo(ReplayManager::GetEndTime());
    } else {
        value = 0.0f;
    }
    Options_HSliderBar::Update();
}

int Options_ReplayPosition::SeekToKnob()
{
    // The inverse of the fraction in Update: 0.25 of a length of 120 from a start of 30 seeks to
    // 60. The clamp keeps a knob dragged past the bar within the replay.
    ReplayManager::SeekTo(ReplayManager::GetStartTime() +
                          ReplayManager::GetLength() * std::clamp(GetFraction(), 0.0f, 1.0f));
    return 0;
}

// Every way of moving the knob has to seek. Update recomputes value from the replay's time each
// frame, so a move without a seek would be lost.
int Options_ReplayPosition::OnDragUpdate() { return SeekToKnob(); }
// The press actions run as well.
int Options_ReplayPosition::OnPressHook() { return SeekToKnob(); }
int Options_ReplayPosition::OnStepUp() { return SeekToKnob(); }
int Options_ReplayPosition::OnStepDown() { return SeekToKnob(); }

void Options_ReplayPosition::DrawExtras()
{
    const float start = ReplayManager::GetStartTime();
    const float end = ReplayManager::GetEndTime();
    const int markers = ReplayManager::GetMarkerCount();
    // Also keeps the division by end - start below from meeting zero.
    if (markers <= 0 || end <= start)
        return;
    const MenuSpace space = screens ? screens->GetSpace() : MenuSpace{};
    const int innerLeft = GetInnerLeft(), innerRight = GetInnerRight();
    const int innerTop = GetInnerTop(), innerHeight = GetInnerBottom() - innerTop;
    // The marks span the middle 80% of the bar's inner height, leaving a tenth free above and
    // below.
    const int y1 = innerTop + static_cast<int>(innerHeight * 0.1f);
    const int y2 = innerTop + static_cast<int>(innerHeight * 0.9f);
    for (int i = 0; i < markers; ++i) {
        // A marker halfway between start and end gets 0.5 and lands in the middle of the inner
        // width.
        const float share = (ReplayManager::GetMarkerTime(i) - start) / (end - start);
        const int x = innerLeft + static_cast<int>(static_cast<float>(innerRight - innerLeft) * share);
        // The three lines lie one menu unit apart before scaling, so with a scaleX of 2 they are
        // drawn two target units apart.
        for (int k = 0; k < 3; ++k) {
            // The colours are given without alpha: the marks are opaque.
            const float lineX = space.offsetX + space.scaleX * static_cast<float>(x - 1 + k);
            MenuDraw::DrawLine(lineX, space.offsetY + space.scaleY * static_cast<float>(y1), lineX,
                               space.offsetY + space.scaleY * static_cast<float>(y2),
                               0xFF000000u | kMarkerColours[k], MenuDraw::GetTarget());
        }
    }
}

// ---- Input axis sliders ----

Options_InputAxisControlSlider::AxisOfCode Options_InputAxisControlSlider::AxisOf(int32_t code)
{
    // Each controller's codes: twelve for the six main axes, two directions each, then
    // four for the two sliders, each block at the controller's base.
    static constexpr int32_t kBases[] = {0, 64, 138};
    // Code 67 has offset 67 from base 0, which fits neither block, then offset 3 from base 64:
    // controller 1, axis 1. Code 62 is controller 0, axis 6. The blocks of the three bases do not
    // overlap, so at most one controller matches.
    for (int controller = 0; controller < 3; ++controller) {
        const int32_t offset = code - kBases[controller];
        if (offset >= 1 && offset <= 12)
            return {controller, (offset - 1) / 2};
        if (offset >= 61 && offset <= 64)
            return {controller, 6 + (offset - 61) / 2};
    }
    return {};
}

Options_InputAxisControlSlider::Options_InputAxisControlSlider(int32_t typeIndex) : Options_SBSlider(0.0f, 1.0f)
{
    // The menu's pairs: sensitivity then dead zone of steering, throttle, brake, clutch
    // and handbrake (896 lies between brake and clutch and is no slider of these).
    static const struct {
        // keyboardField is 0 in the dead-zone rows and in both handbrake rows, because the
        // keyboard has no such setting; GetBoundValue hides the slider for them when no axis is
        // bound.
        int32_t typeIndex, control, keyboardField;
        bool deadZone;
    } kInputs[] = {{890, 2, 1, false}, {891, 2, 0, true}, {892, 0, 2, false}, {893, 0, 0, true},
                   {894, 1, 3, false}, {895, 1, 0, true}, {897, 7, 4, false}, {898, 7, 0, true},
                   {899, 42, 0, false}, {900, 42, 0, true}};
    // A type index without a row keeps the member defaults: control 2, sensitivity, no keyboard
    // field.
    for (const auto& input : kInputs)
        if (input.typeIndex == typeIndex) {
            control = input.control;
            keyboardField = input.keyboardField;
            deadZone = input.deadZone;
        }
}

void Options_InputAxisControlSlider::Init()
{
    Options_SBSlider::Init();
    // Emptied first, so "DIGITAL" is the only text however often Init runs.
    textItems.Clear();
    AddTextItem("DIGITAL", 0, true);
}

void* Options_InputAxisControlSlider::GetBoundValue()
{
    // Looked up at each call, because the current control set can change. This getter also sets
    // the slider's minimum and visibility, so both follow the binding whenever the value is asked
    // for.
    ControlSet* set = CurrentControlSet();
    if (!set)
        return nullptr;
    const PFController& binding = set->controls[control];
    const AxisOfCode axis = AxisOf(binding.code);
    // Both conditions are needed: a device other than 0 may be bound through a code that is no
    // axis, such as code 20. Such a binding takes the keyboard path below.
    if (binding.device != 0 && axis.controller >= 0) {
        minValue = 0.0f;
        SetVisible(true);
        return set->axis[axis.controller][axis.axis][deadZone ? kAxisDeadZone : kAxisSensitivity].ValueAddress();
    }
    // Keyboard rates stop at 0.1, whereas an axis setting may go down to 0. The minimum is
    // therefore set on both paths, since a rebinding can switch between them.
    minValue = 0.1f;
    PFData<float>* keyboard = nullptr;
    if (!deadZone) {
        switch (keyboardField) {
        case 1: keyboard = &set->keyboardSteering; break;
        case 2: keyboard = &set->keyboardThrottle; break;
        case 3: keyboard = &set->keyboardBrake; break;
        case 4: keyboard = &set->keyboardClutch; break;
        default: break;
        }
    }
    // Without a keyboard field there is nothing to edit, so the slider is hidden and the binding
    // is null.
    SetVisible(keyboard != nullptr);
    return keyboard ? keyboard->ValueAddress() : nullptr;
}

int Options_InputAxisControlSlider::OnDrag()
{
    // The base goes first, so dragging and the bound value are up to date when the devices are
    // told.
    const int result = Options_SBSlider::OnDrag();
    // The devices follow the knob while it moves.
    if (dragging) {
        HWInput::ApplyAxisSettings();
        HWInput::ApplyControlSet();
    }
    return result;
}

int Options_SetupRatingSlider::OnValueShown()
{
    char text[16];
    // The rating already runs from 0 to 100, so it is printed as it stands, with a space before
    // the sign.
    std::snprintf(text, sizeof text, "%d %%", rating);
    SetCaption2(text);
    return 0;
}

// ---- Relative view sliders ----

Options_LookaheadAngleSlider::Options_LookaheadAngleSlider()
    : Options_FloatFieldSlider<Options_HPercentSlider>(SettingslidersField<pf::LookaheadAngle>, 0.0f, 1.0f)
{
}
// With limits of 0 and 1 the inherited caption is simply the value times 100, so 0.4 shows 40%.
Options_HeadPhysicsSlider::Options_HeadPhysicsSlider()
    : Options_FloatFieldSlider<Options_HPercentSlider>(SettingslidersField<pf::HeadPhysics>, 0.0f, 1.0f)
{
}
Options_WorldMovementSlider::Options_WorldMovementSlider()
    : Options_FloatFieldSlider<Options_HPercentSlider>(SettingslidersField<pf::WorldMovement>, 0.0f, 1.0f)
{
}

} // namespace tarn
