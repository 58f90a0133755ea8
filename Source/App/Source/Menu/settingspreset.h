#pragma once
// Settings presets: named groups of player-profile values kept in the game database
// under "SettingsPreset", each applied with one button. One template button on a page
// makes a button for every other preset the first time its page is initialised.
#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

// Longest preset key or value taken; a longer one is cut to this many characters.
constexpr size_t kPresetTextLimit = 127;

// Writes the values of the preset with that id (compared without regard to case) into
// the player profile; nothing when the game database has no such preset.
void ApplySettingsPreset(const char* presetId);

// The profile key a preset line names in the current game mode: the key itself, or for
// a key starting with "[Current] " the rest of it with the current mode's prefix.
std::string SettingsPresetKey(const char* key);

// A button that applies the preset named by its caption 3.
class O_SettingsPreset : public Options_MultiLineButton {
public:
    O_SettingsPreset() : Options_MultiLineButton(true) {}

    void Init() override;
    void OnPageEnter() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;

    const char* GetPresetId() const { return caption3.GetText(); }

private:
    // Makes one button per other preset in the page's "SettingsPresetGizmoMaster".
    void CreatePresetButtons();
};

} // namespace tarn
