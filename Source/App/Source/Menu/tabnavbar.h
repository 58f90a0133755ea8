#pragma once
// The tab navigation bar: a tree of tabs read from the gizmo's CUSTOMDATA, each tab
// leading to a page. The tabs on the path to the selected one are highlighted, and the
// rows of their siblings and children are shown, one row of tabs under the other.
//
// The tree comes from a menu file, so its depth is bounded and its rows always fit the
// screen's left edge, whatever the sizes say.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Frame/screenquad.h"
#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_TabNavBar : public Options_PassiveGizmo {
public:
    // "Tab" blocks nested deeper than this are skipped.
    static constexpr int kMaxTabDepth = 32;

    struct Tab {
        std::string name;
        std::string page;
        std::string autoSelectChild;
        Tab* parent = nullptr;
        std::vector<std::unique_ptr<Tab>> children;
        // 0 on the selected path, 1 off it.
        int32_t offPath = 1;
        ScreenQuad quad;
        // Where the tab was laid out, in menu units.
        int32_t x = 0;
        int32_t y = 0;
    };

    Options_TabNavBar();
    ~Options_TabNavBar() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    bool ReadCustomData(LineParser* reader) override;
    // Writes the block (a KovUtility::SmartFile) with each line prefixed by indent spaces.
    bool WriteCustomData(void* writer, int indent) override;
    void OnPageEnter() override;
    void OnLoaded() override;
    int OnPress() override;
    void Init() override {}
    void Update() override {}

    void SelectTab(Tab* tab, bool withParent, bool autoChild, bool goToPage);
    // Lays out the tab's children (and theirs) in a row below (x, y).
    void Layout(Tab* tab, int32_t x, int32_t y, bool centred);

    Tab* GetRoot() const { return root.get(); }
    const std::vector<std::vector<Tab*>>& GetOpenRows() const { return openRows; }
    int32_t GetTabWidth() const { return tabWidth; }
    int32_t GetTabHeight() const { return tabHeight; }
    int32_t GetTabSpaceHorizontal() const { return tabSpaceHorizontal; }
    uint32_t GetColorSelected() const { return colorSelected; }
    float GetRolloverPulseTime() const { return rolloverPulseTime; }
    const char* GetTexture() const { return texture.c_str(); }
    // The colours a tab is drawn in now: quad and font.
    void GetTabColours(const Tab* tab, uint32_t* quadColour, uint32_t* fontColour) const;

private:
    // The distance from one tab's left edge to the next one's; at least 1.
    int32_t Pitch() const;
    void ClearTree();
    void OpenRow(Tab* parent);
    Tab* FindTabForPage(Tab* tab, const char* pageName, int depth);
    bool CursorOver(const Tab* tab) const;
    void WriteTab(void* writer, const Tab* tab, const std::string& indent) const;
    void ReadSettingsLine(LineParser* reader);

    std::unique_ptr<Tab> root;
    std::vector<std::vector<Tab*>> openRows;
    std::string texture;
    int32_t tabWidth = 100;
    int32_t tabHeight = 40;
    int32_t tabSpaceHorizontal = 5;
    int32_t tabSpaceVertical = 5;
    uint32_t colorNotSelected = 0x80000000u;
    uint32_t colorSelected = 0x80FFFF00u;
    uint32_t colorRollover = 0x80000000u;
    float rolloverPulseTime = 0.75f;
    float tabFontScale = 1.0f;
    uint32_t fontColorNotSelected = 0xFFFFFFFFu;
    uint32_t fontColorSelected = 0xFFFFFFFFu;
    uint32_t fontColorRollover = 0xFFFFFFFFu;

    // The CUSTOMDATA being read: the blocks open, each the tab it belongs to (null for
    // the block itself), or skipped; and the tab named on the line before a "{".
    struct OpenBlock {
        Tab* tab;
        bool skipped;
    };
    std::vector<OpenBlock> blocks;
    Tab* pending = nullptr;
    int32_t laidRight = 0;
    int32_t laidBottom = 0;
};

} // namespace tarn
