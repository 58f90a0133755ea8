#pragma once
// The paged list: a list whose rows are whole gizmos (a championship or a competition
// with its own texts and pictures), shown a fixed number to a page, with a next and a
// previous button and a "PAGE 1/3" text beside it. O_ListAdvancedItem is the base of its
// rows.
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class O_ListAdvancedItem : public Options_SelectBoxItem {
public:
    // Caption 1 in FONT1 at the first offset pair, caption 2 in FONT2 at the second.
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    // The list hands a release only to the row under the cursor.
    int OnRelease() override;
};

class O_ListAdvanced : public Options_ScrollingSelect {
public:
    // The page-index text is the gizmo of the list's page named after the list and this.
    static constexpr const char* kPageIndexSuffix = "_PAGEINDEX_TEXT";

    // "MaxItemsPerPage", "NextButton" and "PrevButton".
    bool ReadCustomData(LineParser* reader) override;
    void Init() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void Update() override;
    int OnRelease() override;

    // Places the row at the top of its page and takes it over; the new row count.
    int AddItem(O_ListAdvancedItem* row, bool atFront);
    // Drops every row; the page shown stays.
    void ClearItems();
    // Rows come only through AddItem.
    int AddRow(const char*, const char* = nullptr, const char* = nullptr, const char* = nullptr, bool = false,
               const char* = nullptr, int8_t = -1, int8_t = -1, int8_t = -1, int8_t = -1,
               Options_SelectBoxItem* = nullptr) override
    {
        return 0;
    }
    int AddWrappedText(const char*, const char*) override { return 0; }
    int RemoveRowByText(const char*) override { return 0; }
    int RemoveSelectedRow() override { return 0; }
    // Draws the current page's rows and hides the rows of the pages before it.
    int DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;

    void UpdatePageText();
    void UpdatePageButtons();
    // The next (or previous) page, when there is one; true when the page changed.
    bool NextPage();
    bool PreviousPage();
    int GetPageCount() const;

    int32_t GetItemsPerPage() const { return itemsPerPage; }
    int32_t GetPageIndex() const { return pageIndex; }
    Options_BaseGizmo* GetHoveredRow() const { return hoveredRow; }

    // "ADVLIST_NEXT" and "ADVLIST_PREV": the firing button's caption 3 names the list.
    static void RegisterEvents();

private:
    void ForgetHoveredRow();
    // The first shown row under the cursor, or null.
    Options_BaseGizmo* RowUnderCursor() const;

    int32_t nextRowY = 0;
    int32_t itemsPerPage = 1;
    int32_t pageIndex = 0;
    Options_BaseGizmo* hoveredRow = nullptr;
    Options_BaseGizmo* pageIndexText = nullptr;
    Options_BaseGizmo* nextButton = nullptr;
    Options_BaseGizmo* previousButton = nullptr;
    std::string nextButtonName;
    std::string previousButtonName;
    bool lookedUp = false;
};

} // namespace tarn
