#pragma once
// The spin boxes of the option pages that edit the race, session and rules settings of
// the player file, and the scroll boxes that gather the setting boxes of a page as rows.
//
// Many race settings exist once per game mode in the player file; "Settings Type" names
// the mode whose copy the pages show and edit (the current copy). Boxes that re-bind on
// every refresh follow a change of "Settings Type" from the next frame; those that bind on
// page entry keep their copy until their page is entered again.
//
// The presets "Basic Rules" and "Basic Display" name groups of settings; changing one
// setting of a group by hand makes its preset "Custom" (0, clamped into the preset's
// range).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "App/Source/Menu/racelength.h"
#include "App/Source/Menu/scrollbox.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFields.h"

namespace tarn {

class Vehicle;

// The factory's type indexes the setting boxes react to.
namespace settingtype {
// Unique scroll boxes that gather setting boxes.
constexpr int32_t kAdvDisplayList = 8;
constexpr int32_t kDifficultyList = 12;
constexpr int32_t kRulesList = 14;
constexpr int32_t kPenaltyBox = 69;
constexpr int32_t kPrivateTestDay = 488;
constexpr int32_t kOpponentDetail = 497;
constexpr int32_t kTextureDetail = 517;
constexpr int32_t kRaceDistance = 584;
constexpr int32_t kSpeedUnits = 583;
constexpr int32_t kStartingDriver = 585;
constexpr int32_t kAIControlsDriver2 = 586;
} // namespace settingtype

// A scroll box whose rows are the setting gizmos of its own page; presses, releases and
// drags inside a row go on to that row's gizmo.
class Options_SBGizmoScrollBox : public Options_ScrollBox {
public:
    void Init() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;

    // Takes a gizmo of the same page as a row (hidden until the list shows it); a gizmo
    // that already has its row keeps it.
    void AddGizmo(Options_BaseGizmo* gizmo);

private:
    // The gizmo of the hovered row when the cursor lies inside the item area and inside
    // that gizmo; else null.
    Options_BaseGizmo* HoveredChild() const;
};

// ---- Shared conventions of the setting boxes ----

// The preset reset: the preset field becomes 0 clamped into its range.
void ResetRulesPreset();
// Adds the gizmo to the unique settings list of that index when the screens have it.
void AddToSettingsList(Options_BaseGizmo* gizmo, int32_t listIndex);
void ResetDisplayPreset();
// The rules preset reset after a step of a rules box: skipped in the championship.
void ResetRulesPresetOutsideChampionship();
// Whether the settings of the current mode are fixed by its difficulty preset: a
// difficulty other than "free" (3) in the race weekend, the championship or time trial.
bool InPresetMode();

// The game-mode choice: test day, race weekend, championship and multiplayer, in a ring.
class Options_GameModeSpinBox : public Options_SpinBox {
public:
    Options_GameModeSpinBox();
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    void OnPageEnter() override;
    void OnPageLeave() override;

private:
    void Show(int32_t mode);
    int32_t shown = -1;
    int32_t remembered = -1;
};

// The rules preset: Casual or Season (Custom is only shown).
class Options_BasicRulesSpinBox : public Options_SpinBox {
public:
    Options_BasicRulesSpinBox();
    void Init() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;
};

// A setting box over a per-mode field that follows the current copy on every refresh.
class Options_PerModeSpinBox : public Options_SBSpinBox {
public:
    Options_PerModeSpinBox(int32_t typeIndex, bool disableInSession) : Options_SBSpinBox(typeIndex, 0, disableInSession) {}

protected:
    // Points the box at the current copy of the field, with the field's range.
    template <class F>
    void BindCurrent(F& field);
};

class Options_FlagRulesSpinBox : public Options_PerModeSpinBox {
public:
    Options_FlagRulesSpinBox();
    void Init() override;
    void SyncFromData() override;
    void StepValue(int direction) override;
};

class Options_WeatherConditionsSpinBox : public Options_PerModeSpinBox {
public:
    Options_WeatherConditionsSpinBox();
    void SyncFromData() override;
};

// The start of a race: standing or rolling; binds on page entry.
class Options_FormationLapSpinBox : public Options_PerModeSpinBox {
public:
    Options_FormationLapSpinBox();
    void Init() override;
    void OnPageEnter() override;
    void SyncFromData() override;
};

// The multiplayer start: the shown choice is the opposite of "Skip Formation Lap".
class Options_MPFormationLapSpinBox : public Options_SpinBox {
public:
    Options_MPFormationLapSpinBox();
    void StepValue(int direction) override;
    int OnUpdateHook() override;
};

class Options_TireWearSpinBox : public Options_PerModeSpinBox {
public:
    Options_TireWearSpinBox();
    void SyncFromData() override;
    void StepValue(int direction) override;
};

// Edits the test day's copy and hands it to the other modes' copies.
class Options_FuelUsageSpinBox : public Options_PerModeSpinBox {
public:
    Options_FuelUsageSpinBox();
    void Init() override;
    void SyncFromData() override;
    void StepValue(int direction) override;
};

class Options_MechFailuresSpinBox : public Options_PerModeSpinBox {
public:
    Options_MechFailuresSpinBox();
    void Init() override;
    void SyncFromData() override;
    void StepValue(int direction) override;
};

// A plain setting box over one field (the multiplayer copies, the test day, the start
// hour, the visibility of ghosts); labels and range as the factory gives them.
class Options_PlainSettingSpinBox : public Options_SBSpinBox {
public:
    Options_PlainSettingSpinBox(int32_t typeIndex, int32_t* setting, int32_t minimum, int32_t maximum,
                                std::initializer_list<const char*> labels);
};

class Options_PrivateTDSpinBox : public Options_PlainSettingSpinBox {
public:
    Options_PrivateTDSpinBox();
    void Init() override;
};

// The opponents' strength as a level: Easy 70, Medium 85, Hard 95, Real 100, Alien 110.
class Options_AIStrengthSpinBox : public Options_SBSpinBox {
public:
    Options_AIStrengthSpinBox();
    void SyncFromData() override;
    void StepValue(int direction) override;
    static int LevelOf(int32_t strength);
};

// The opponents' aggression as a level of "AI Realism".
class Options_AIAgressionSpinBox : public Options_SpinBox {
public:
    Options_AIAgressionSpinBox();
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    static int LevelOf(float realism);
};

// Nothing in the menus binds a time of day: unbound it shows "Day".
class Options_TimeOfDaySpinBox : public Options_SBSpinBox {
public:
    Options_TimeOfDaySpinBox();
    void SyncFromData() override;
};

class Options_SpinboxStartHour : public Options_SBSpinBox {
public:
    Options_SpinboxStartHour();
    void SyncFromData() override;
};

// A float setting chosen among fixed levels; a stored value that is no level shows the
// level 0 text.
class Options_FloatLevelSpinBox : public Options_SpinBox {
public:
    Options_FloatLevelSpinBox(float* setting, std::initializer_list<float> levelValues);
    void StepValue(int direction) override;
    void OnPageEnter() override;
    int GetLevel() const { return level; }

protected:
    virtual void ShowLevel();
    float* bound;
    float values[8] = {};
    int32_t levelCount;
    int32_t level = 0;
};

class Options_SpinboxLightingAcceleration : public Options_FloatLevelSpinBox {
public:
    Options_SpinboxLightingAcceleration();
};

class Options_SpinboxEnduranceRaceLength : public Options_FloatLevelSpinBox {
public:
    Options_SpinboxEnduranceRaceLength();
    // The text of a length in days: "N Hour(s)" and "M Minutes" of what is not 0.
    static std::string FormatLength(float days);

protected:
    void ShowLevel() override;
};

// The championship's race length as a percentage of each race.
class Options_CH_RaceLength : public Options_SpinBox {
public:
    Options_CH_RaceLength();
    void Init() override;
    void StepValue(int direction) override;
    void OnPageEnter() override;
    // Whole-number average of the championship tracks' "RaceLaps"; -1 when none gives it.
    static int AverageChampionshipLaps();

private:
    void Rebuild();
    uint8_t minimum = 0;
    uint8_t maximum = 255;
};

// A yes/no setting of the player file, by its type index.
class Options_BoolSpinBox : public Options_SpinBox {
public:
    explicit Options_BoolSpinBox(int32_t typeIndex);
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    void OnPageEnter() override;
    int32_t GetTypeIndex() const { return typeIndex; }

private:
    PFData<bool>* Field() const;
    int32_t typeIndex;
};

class Options_UnitsSpinBox : public Options_SBSpinBox {
public:
    Options_UnitsSpinBox();
    void Init() override;
    void SyncFromData() override;
    void StepValue(int direction) override;

private:
    int32_t seenValue = -1;
};

// The class filter of the championship standings: "ALL" or one entry of the game
// database's "CATEGORY" section.
class Options_ClassSpinBox : public Options_SpinBox {
public:
    explicit Options_ClassSpinBox(int32_t layoutMode);
    void OnPageEnter() override;
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    void SyncFromData() override;
    int32_t GetClassIndex() const { return classIndex; }
    // -1 without a "CATEGORY" section.
    int32_t GetHighestIndex() const { return highest; }

private:
    void RebuildLabels();
    std::vector<std::string> labels;
    int32_t classIndex = 0;
    int32_t highest = -1;
};

// The handicap weight of the car the race grid list binds to the box.
class Options_PenaltySpinBox : public Options_SpinBox {
public:
    static constexpr float kStepKg = 5.0f;
    static constexpr float kMaxKg = 150.0f;

    Options_PenaltySpinBox();
    void StepValue(int direction) override;
    int OnUpdateHook() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    // The car the box edits (null: none).
    void BindVehicle(Vehicle* vehicle) { bound = vehicle; }
    bool IsChangePending() const { return pending != 0; }
    void ClearPending() { pending = 0; }

private:
    Vehicle* bound = nullptr;
    uint8_t pending = 0;
};

} // namespace tarn
