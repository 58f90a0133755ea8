#pragma once
// The category tabs: one row of text categories spread evenly across the gizmo, one of
// them selected. The pages that own the row fill it at run time (track categories, the
// base game and its add-ons) and read the selected text to decide what they show; a click
// selects the category under the cursor. An attribute set with a frame named "radio..."
// puts a radio-button image in front of each category.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_CategorySelect : public Options_BaseGizmo {
public:
    struct Category {
        std::string text;
        int32_t leftX = 0; // relative to the gizmo's left
        int32_t rightX = 0;
    };

    Options_CategorySelect();

    // Appends a category and lays the row out again.
    void AddCategory(const char* text);
    bool HasCategory(const char* text) const;
    // No categories, index 0 selected.
    void ClearCategories();
    // The first category of that text; false, with the selection kept, for null or none.
    bool SelectCategory(const char* text);
    // "" when the selected index is outside the list.
    const char* GetSelectedText() const;

    const std::vector<Category>& GetCategories() const { return categories; }
    int32_t GetSelectedIndex() const { return selected; }
    float GetScale() const { return scale; }
    bool IsRadioMode() const { return radioMode != 0; }

    void Init() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override;
    int OnReleaseHook() override;
    void Update() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;

private:
    void Layout();
    // The category whose span holds the screen x; -1 for none.
    int32_t CategoryAt(int32_t x) const;

    std::vector<Category> categories;
    int32_t selected = 0;
    float spacing = 32.0f;
    float scale = 1.0f;
    uint8_t radioMode = 0;
    int32_t radioFrame = -1;
    int32_t radioField = 0; // the radio image's width plus 4
};

} // namespace tarn
