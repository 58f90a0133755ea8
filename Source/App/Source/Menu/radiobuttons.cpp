/*
 * Runs the menus' exclusive button groups and the race-length and difficulty settings chosen with
 * them. A group lays out its children, marks the first and gives each a release action; on release
 * that action finds the group by name on the button's page and moves the mark. The difficulty and
 * race-length buttons also write their choice to the player file and take their mark back from it,
 * on page entry or on updates. The race-length spin box compares its own kind with the stored one,
 * and edits the laps or the time of the current mode.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/racelength.h"
#include "App/Source/Menu/radiobuttoncontrol.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingspreset.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Dictionary.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

std::string RadiobuttonsUpper(const char* text)
{
    // A null text gives an empty string, so callers can search the result without a test.
    std::string upper = text ? text : "";
    // The cast matters: std::toupper is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Caption 3 upper-cased in place, as the menu files' kind words are compared.
std::string UpperCaption3(Options_BaseGizmo* gizmo)
{
    // The upper-cased copy is complete before SetCaption3 replaces the text it was read from.
    const std::string upper = RadiobuttonsUpper(gizmo->GetCaption3().GetText());
    gizmo->SetCaption3(upper.c_str());
    return upper;
}

// While this holds, both the race-length kind buttons and the spin box hide themselves, so neither
// setting can be changed from here.
bool ChampionshipScalesLaps()
{
    return gPlayerFile.GetGameMode() == kModeChampionship && gPlayerFile[pf::CHAMPUseDistance].Get() != 0;
}

} // namespace

// ---- The group ----

O_RadioButtonControl::O_RadioButtonAction::O_RadioButtonAction(const char* controlName)
    : Options_GizmoAction(0, controlName)
{
}

void O_RadioButtonControl::O_RadioButtonAction::Execute(Options_BaseGizmo* gizmo, bool)
{
    if (!gizmo || !gizmo->GetPage() || !gizmo->GetScreens())
        return;
    // The group is looked up at release time. A name that is missing or belongs to another type of
    // gizmo gives null, and the selection then stays as it was.
    auto* control =
        dynamic_cast<O_RadioButtonControl*>(gizmo->GetScreens()->FindGizmo(target.c_str(), gizmo->GetPage()));
    if (control)
        control->Select(gizmo);
}

// Returns true when the line was one of the two settings handled here, false for a null reader or
// other lines.
bool O_RadioButtonControl::ReadCustomData(LineParser* reader)
{
    if (!reader)
        return false;
    int value = 0;
    if (reader->ReadInts("spacing", &value)) {
        spacing = value;
        return true;
    }
    char text[64] = {};
    // The quoted form is tried first, then the bare word.
    if (reader->ReadQuoted("arrange", text, sizeof text) || reader->ReadStrings("arrange", text, sizeof text)) {
        const std::string upper = RadiobuttonsUpper(text);
        // VERTICAL wins if both words occur. A text with neither resets the group to no
        // arrangement, and Arrange then leaves the children where they are.
        arrangement = upper.find("VERTICAL") != std::string::npos     ? kVertical
                      : upper.find("HORIZONTAL") != std::string::npos ? kHorizontal
                                                                     : kNoArrangement;
        return true;
    }
    return false;
}

void O_RadioButtonControl::Arrange()
{
    if (arrangement == kNoArrangement)
        return;
    // Children keep their own size and are stacked from the group's top left corner. With top 100,
    // spacing 5 and three vertical buttons 20 high, their tops become 100, 125 and 150.
    int32_t x = left;
    int32_t y = top;
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling()) {
        const int32_t width = child->GetRight() - child->GetLeft();
        const int32_t height = child->GetBottom() - child->GetTop();
        child->SetRect(y, y + height, x, x + width);
        if (arrangement == kHorizontal)
            x += width + spacing;
        else
            y += height + spacing;
    }
}

void O_RadioButtonControl::Init()
{
    // The layout comes first, so each child's own Init already finds its final rectangle.
    Arrange();
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling()) {
        // The first button is only marked: running its release here would store its
        // choice over the player's each time the menus are built.
        if (auto* button = dynamic_cast<Options_ClickButton*>(child))
            button->SetSelected(child == firstChild);
        child->Init();
        child->AddReleaseAction(new O_RadioButtonAction(GetName()));
    }
}

// One pass both sets the chosen button and clears the others. If the chosen gizmo is not a child
// of this group, all its click buttons end up cleared.
void O_RadioButtonControl::Select(Options_BaseGizmo* chosen)
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        if (auto* button = dynamic_cast<Options_ClickButton*>(child))
            button->SetSelected(child == chosen);
}

int O_RadioButtonControl::Draw()
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        child->Draw();
    return 0;
}

// ---- Difficulty ----

void O_DifficultyRadioButton::Init()
{
    Options_MultiLineButton::Init();
    // The level comes from the caption's key. A missing or unknown key leaves the level unchanged.
    const char* key = caption1.GetKey();
    if (!key)
        return;
    // The position in this table is the level number handed to SetDifficulty, so "PRO" is 2;
    // reordering the words would change what is stored.
    static const char* const kLevels[] = {"NOVICE", "SEMI-PRO", "PRO", "CUSTOM"};
    for (int32_t n = 0; n < 4; ++n)
        if (strcasecmp(key, kLevels[n]) == 0)
            level = n;
}

int O_DifficultyRadioButton::OnReleaseHook()
{
    gPlayerFile.SetDifficulty(level);
    // Custom skips both calls, so choosing it does not replace the player's settings with a
    // difficulty's.
    if (level != kCustom) {
        gPlayerFile.ApplyDifficultyLimits(true);
        gPlayerFile.ApplyDifficultyPreset(true);
    }
    // The season's preset is applied last, for custom too, so where it and the difficulty preset
    // set the same thing the season's value stands.
    if (gPlayerFile.GetGameMode() == kModeChampionship)
        if (const Season* season = gPlayerFile.career.GetSeason())
            ApplySettingsPreset(season->preset.c_str());
    return 0;
}

void O_DifficultyRadioButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    SetDisabled(gPlayerFile.GetGameMode() == kModeChampionship && level == kCustom &&
                gPlayerFile[pf::CustomChampionship].Get() == 0);
    // The stored difficulty decides the mark here, replacing the one the group gave its first
    // button in Init.
    SetSelected(gPlayerFile.GetDifficulty() == level);
}

int O_RealismSettingsButton::OnUpdateHook()
{
    SetDisabled(gPlayerFile.GetGameMode() == kModeTimeTrial && gPlayerFile.GetDifficulty() != O_DifficultyRadioButton::kCustom);
    return 0;
}

// ---- Race-length kind ----

void O_RaceLenghtOnOffRadioButton::Init()
{
    Options_MultiLineButton::Init();
    const std::string word = UpperCaption3(this);
    // A caption with neither word counts as laps.
    kind = word.find("LAPS") != std::string::npos ? kLaps : word.find("TIME") != std::string::npos ? kTime : kLaps;
}

int O_RaceLenghtOnOffRadioButton::OnRelease()
{
    Options_MultiLineButton::OnRelease();
    gPlayerFile.OfCurrentMode(pf::RaceLengthType).Set(kind);
    return 0;
}

int O_RaceLenghtOnOffRadioButton::OnUpdateHook()
{
    if (ChampionshipScalesLaps()) {
        SetVisible(false);
        return 0;
    }
    SetVisible(true);
    // Reading the setting on each update keeps the mark right when another button or a change of
    // game mode alters it.
    SetSelected(gPlayerFile.OfCurrentMode(pf::RaceLengthType).GetNumber() == kind);
    return 0;
}

// ---- Race-length spin box ----

void O_RaceLength::Init()
{
    Options_SpinBox::Init();
    const std::string word = UpperCaption3(this);
    // The numbers must match those of the kind buttons, because both are compared with the same
    // RaceLengthType setting.
    kind = word.find("LAPS") != std::string::npos ? kLaps : word.find("TIME") != std::string::npos ? kTime : kLaps;
}

void O_RaceLength::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    if (ChampionshipScalesLaps()) {
        SetVisible(false);
        return;
    }
    SetVisible(true);
    char text[32] = {};
    // The real lap count is refreshed only on page entry; it is 0 when the lookup returns nonzero
    // or the text is no number.
    realLaps = RaceSetup::GetSeasonRaceString(text, sizeof text, "RaceLaps", nullptr) == 0 ? std::atoi(text) : 0;
    Load();
}

void O_RaceLength::Load()
{
    const PFData<int32_t>& setting = gPlayerFile.OfCurrentMode(kind == kLaps ? pf::RaceLaps : pf::RaceTime);
    value = setting.Get();
    minimum = setting.GetMin();
    maximum = setting.GetMax();
}

void O_RaceLength::StepValue(int direction)
{
    // Any direction other than 1 steps down. The limits start at 0 and 0, so Load must have run
    // before a step, or the value is clamped to 0.
    value = std::clamp(direction == 1 ? value + 1 : value - 1, minimum, maximum);
    gPlayerFile.OfCurrentMode(kind == kLaps ? pf::RaceLaps : pf::RaceTime).Set(value);
}

void O_RaceLength::Update()
{
    if (!visible)
        return;
    // Only the box whose kind is stored writes RaceDistanceInLaps; the other just disables itself,
    // so a laps box and a time box on one page do not overwrite each other.
    if (gPlayerFile.OfCurrentMode(pf::RaceLengthType).GetNumber() == kind) {
        SetDisabled(false);
        gPlayerFile[pf::RaceDistanceInLaps].Set(kind == kLaps);
    } else {
        SetDisabled(true);
    }
    // Reloading each time also picks up changes made outside this box.
    Load();
    RefreshText();
}

void O_RaceLength::RefreshText()
{
    char text[128];
    // Before translation, a real count of 44 shows 44 as "REAL (44)", 30 as "30 LAPS" and 1 as "1
    // LAP".
    if (kind == kTime)
        std::snprintf(text, sizeof text, "%d %s", value, Dictionary::Translate("MIN"));
    else if (value == realLaps)
        std::snprintf(text, sizeof text, "%s (%d)", Dictionary::Translate("REAL"), value);
    else
        std::snprintf(text, sizeof text, "%d %s", value, Dictionary::Translate(value == 1 ? "LAP" : "LAPS"));
    SetText(text);
}

} // namespace tarn
