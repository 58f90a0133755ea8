#pragma once
// The special-class check list: one ticked or empty box per special class of the game
// database, labelled with the class's name. Ticking a box changes the game's vehicle
// filter at once and keeps the player's car within it.
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollbox.h"
#include "App/Source/Menu/settingboxes.h"
#include "Framework/SmartString.h"

namespace tarn {

// One check box of the list: the box's FRAME 7 image when ticked, FRAME 6 when not, with
// its label right-aligned 10 units left of the image.
class Options_FieldData : public Options_MenuItemSurface {
public:
    Options_FieldData(bool checked, const char* label);
    void DrawAt(int atX, int atY) override;

    bool IsChecked() const { return checked != 0; }
    void SetChecked(bool flag) { checked = flag ? 1 : 0; }
    const char* GetLabel() const { return label.CStr(); }
    void SetImage(MenuSurface* image);

protected:
    uint8_t checked;
    KovUtility::SmartString label;
};

class Options_FieldSelectScrollBox : public Options_SBGizmoScrollBox {
public:
    static constexpr int kFilterTextLength = 1023;

    void Init() override;
    void OnPageEnter() override;
    // A press on a class toggles it.
    int OnPressHook() override;
    // A right press keeps the class under the cursor alone.
    int OnRightPress() override;
    void Update() override;

    // One check item per special class, while the box's attribute set has FRAME 5.
    void RebuildItems();
    // A new game database brings other classes: the list starts again from the top.
    void CheckDataChanged();
    // Keeps the player's car the filter's current one.
    static void ReapplyCurrentVehicle();
    const std::string& GetSeenDatabase() const { return seenDatabase; }

private:
    void ToggleHovered();
    std::string seenDatabase;
};

} // namespace tarn
