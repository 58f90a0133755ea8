// Settings presets. A preset's lines are read in file order: "Setting" chooses the game
// mode the lines after it apply to, and every other line is a profile key and its value,
// given to the field's own text parser exactly as the player file would give it.
#include "App/Source/Menu/settingspreset.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kAllModes = -1;
constexpr char kCurrentMarker[] = "[Current] ";
constexpr size_t kMarkerLength = sizeof kCurrentMarker - 1;
constexpr char kTemplateMark[] = "QRLS";
constexpr char kPresetContainer[] = "SettingsPresetGizmoMaster";

// The game mode a "Setting" line selects; the previous choice for an unknown name.
int SelectedMode(const char* name, int previous)
{
    static const struct {
        const char* name;
        int mode;
    } kModes[] = {{"Practice", kModePractice},     {"QuickRace", kModeQuickRace},   {"RaceEvent", kModeRaceWeekend},
                  {"Championship", kModeChampionship}, {"Multiplayer", kModeMultiplayer}, {"Timetrial", kModeTimeTrial},
                  {"Arcade", kModeArcade},         {"All", kAllModes}};
    for (const auto& entry : kModes)
        if (strcasecmp(name, entry.name) == 0)
            return entry.mode;
    return previous;
}

// The text cut to the preset limit; a cut is traced, since the value then differs from
// what the database holds.
std::string Bounded(const char* text, const char* what)
{
    std::string bounded(text ? text : "");
    if (bounded.size() > kPresetTextLimit) {
        TRACE(1, "Settings preset %s cut to %zu characters: %.40s...", what, kPresetTextLimit, bounded.c_str());
        bounded.resize(kPresetTextLimit);
    }
    return bounded;
}

void ApplyValue(const char* key, const char* value)
{
    const std::string fieldKey = SettingsPresetKey(key);
    std::string text = Bounded(value, "value");
    std::string unquoted;
    for (char c : text)
        if (c != '"')
            unquoted += c;
    PFFieldList& fields = gPlayerFile.GetFieldList();
    for (int i = 0; i < fields.GetCount(); ++i) {
        BasePF* field = fields.GetAt(i);
        if (field && field->GetName()[0] && strcasecmp(field->GetName(), fieldKey.c_str()) == 0) {
            field->Parse(unquoted.c_str());
            return;
        }
    }
}

ConfigNode* FindPreset(const char* presetId)
{
    ConfigNode* presets = gGameDatabase.Find("SettingsPreset");
    if (!presets || !presetId)
        return nullptr;
    for (int i = 0; i < presets->CountChildren(); ++i) {
        ConfigNode* preset = presets->GetChild(i);
        if (preset && strcasecmp(preset->GetName(), presetId) == 0)
            return preset;
    }
    return nullptr;
}

// Pages whose preset buttons are made; a page's buttons are made once for the program.
std::set<std::string>& BuiltPages()
{
    static std::set<std::string> pages;
    return pages;
}

} // namespace

std::string SettingsPresetKey(const char* key)
{
    std::string bounded = Bounded(key, "key");
    // Only a marker at the start names the current mode's record; anywhere else the key
    // is left as written, and so names no field.
    if (bounded.size() > kMarkerLength && bounded.compare(0, kMarkerLength, kCurrentMarker) == 0) {
        char formatted[kPresetTextLimit + 16];
        if (PlayerFile::GetModePrefix(gPlayerFile.GetGameMode(), bounded.c_str() + kMarkerLength, formatted,
                                      sizeof formatted))
            return formatted;
    }
    return bounded;
}

void ApplySettingsPreset(const char* presetId)
{
    const ConfigNode* preset = FindPreset(presetId);
    if (!preset)
        return;
    int selected = kAllModes;
    for (int i = 0; i < preset->CountChildren(); ++i) {
        const ConfigNode* line = preset->GetChild(i);
        if (!line)
            continue;
        const char* key = line->GetName();
        if (strcasecmp(key, "Name") == 0)
            continue;
        if (strcasecmp(key, "Setting") == 0) {
            selected = SelectedMode(line->GetValue(), selected);
            continue;
        }
        if (selected == kAllModes || selected == gPlayerFile.GetGameMode())
            ApplyValue(key, line->GetValue());
    }
}

// ---- O_SettingsPreset ----

void O_SettingsPreset::Init()
{
    Options_MultiLineButton::Init();
    CreatePresetButtons();
    if (const ConfigNode* preset = FindPreset(GetPresetId()))
        if (const ConfigNode* name = preset->FindChild("Name"))
            SetCaption1(name->GetValue());
}

void O_SettingsPreset::CreatePresetButtons()
{
    Options_Page* ownPage = GetPage();
    if (!ownPage || !screens || BuiltPages().count(ownPage->GetName()) || !std::strstr(GetPresetId(), kTemplateMark))
        return;
    const ConfigNode* presets = gGameDatabase.Find("SettingsPreset");
    if (!presets)
        return;
    const std::string ownId = GetPresetId();
    for (int i = 0; i < presets->CountChildren(); ++i) {
        const ConfigNode* preset = presets->GetChild(i);
        if (!preset || strcasecmp(preset->GetName(), ownId.c_str()) == 0)
            continue;
        Options_BaseGizmo* container = screens->FindGizmo(kPresetContainer, ownPage);
        if (!container)
            continue;
        Options_BaseGizmo* button = screens->CreateGizmo("APP_SETTINGS_PRESET");
        if (!button)
            continue;
        button->SetAttributeSet(GetAttributeSet());
        button->ApplyAttributeGeometry(true, true);
        button->PreloadFrameImages();
        button->SetCaption1("");
        button->SetCaption3(preset->GetName());
        container->AddChild(button, false);
        if (auto* master = dynamic_cast<O_Gizmomaster*>(container))
            master->LayoutChildren();
        BuiltPages().insert(ownPage->GetName());
    }
}

void O_SettingsPreset::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    SetDisabled(gPlayerFile.GetGameMode() == kModeChampionship && gPlayerFile[pf::CustomChampionship].Get() == 0);
    if (const Season* season = gPlayerFile.career.GetSeason())
        if (strcasecmp(season->preset.c_str(), GetPresetId()) == 0)
            ApplySettingsPreset(GetPresetId());
}

int O_SettingsPreset::OnReleaseHook()
{
    ApplySettingsPreset(GetPresetId());
    return 0;
}

int O_SettingsPreset::OnUpdateHook()
{
    if (gPlayerFile.GetGameMode() == kModeMultiplayer)
        SetDisabled(NetComm::GetArcadeFlag());
    return Options_MultiLineButton::OnUpdateHook();
}

} // namespace tarn
