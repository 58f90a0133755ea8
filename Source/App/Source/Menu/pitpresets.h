#pragma once
// The pit page's preset editor: the list of the player's pit presets, one box per item of
// the selected preset, the buttons that move a preset and switch it between offered and
// not offered, the four events that create, rename, delete and save presets, and the box
// that forces a pit stop in the current mode.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

class PitPreset;
class PitMenu;

class PitPresetEditor {
public:
    static constexpr const char* kListName = "PITMENU_PRESET_LIST";

    // The in-race pit menu whose presets are edited; null while the pit menu is disabled.
    static PitMenu* GetMenu();
    // The preset being edited (a plain pointer into the menu's list); null for none.
    static PitPreset* selected;
    // Registers "PITMENU_PRESET_CREATE", "PITMENU_PRESET_DELETE", "PITMENU_PRESET_RENAME"
    // and "PITMENU_LEAVE_PAGE".
    static void RegisterEvents();
    // The list row of a preset at a 0-based position.
    static std::string RowText(int position, const PitPreset& preset);
    // The description box shows the selected preset's description.
    static void ShowDescription();
};

class O_PitMenuList : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
    void Update() override;
    int OnPressHook() override;
    // Rewrites the selected row from its preset.
    void RewriteSelectedRow();
};

class O_PitMenuPresetSpinbox : public Options_SpinBox {
public:
    O_PitMenuPresetSpinbox() : Options_SpinBox(0, false) {}
    bool ReadCustomData(LineParser* reader) override;
    void Init() override;
    void OnPageEnter() override;
    void Update() override;
    void StepValue(int direction) override;
    virtual void RefreshText();

    void SetItemType(uint8_t type) { itemType = type; }
    uint8_t GetItemType() const { return itemType; }

protected:
    // The fuel text: amount in litres or gallons, and the laps it lasts when withLaps.
    std::string FuelText(float litres, bool withLaps) const;
    std::string NoFix() const;

    uint8_t itemType = 0;
    PitPreset* lastPreset = nullptr;
};

class O_PitMenuMoveItem : public Options_MultiLineButton {
public:
    void Init() override;
    int OnPressHook() override;
    bool MovesUp() const { return up != 0; }
    void SetUp(bool flag) { up = flag ? 1 : 0; }

protected:
    uint8_t up = 0;
};

class O_PitMenuToggleItem : public Options_MultiLineButton {
public:
    int OnUpdateHook() override;
    int OnPressHook() override;
};

// "YES"/"NO" for the current mode's "Force pit stop".
class O_ForcePitstop : public Options_SpinBox {
public:
    O_ForcePitstop() : Options_SpinBox(0, false) {}
    void OnPageEnter() override;
    void Update() override;
    void StepValue(int direction) override;
    virtual void RefreshText();
};

} // namespace tarn
