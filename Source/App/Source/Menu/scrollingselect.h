#pragma once
// The scrolling list of text rows that chat windows, results, file lists and the game's
// other lists are made of, and its row gizmo. The rows are the list's children in display
// order; a row's caption 1 holds its cells (separated by TAB or newline) and caption 2 the
// column layout its cells are drawn in. One row at a time is selected (1-based positions,
// as the lists' callers count them), and a list subclass hears of each selection.
//
// A row whose text carries a logo tag ("<LOGO>", "<LOGO_RIGHT>", "<LOGO_CENTER>") shows
// the image named after the tag. Rows carry names and chat lines other machines send, so
// only a bare file name is taken as a logo; any other such row is drawn as text.
#include <cstdint>
#include <memory>
#include <string>

#include "App/Source/Menu/O_BaseGz.h"
#include "Framework/SmartString.h"

namespace tarn {

class MenuSurface;
class Options_Text;

// One row of a list: its cells drawn in columns.
class Options_SelectBoxItem : public Options_PassiveGizmo {
public:
    static constexpr int kFontSlots = 4;
    static constexpr int kMaxColumns = 15;
    static constexpr int kMaxLayoutText = 63;
    static constexpr int kMaxCellText = 255;

    Options_SelectBoxItem();
    ~Options_SelectBoxItem() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    void Init() override {}
    void Update() override {}

    // Draws the cells of caption 1 in the columns of caption 2.
    void DrawCells(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight);

    // One column of a layout text: its start (relative to the row's left), its
    // alignment (0 left, 1 centre, 2 right) and the gap taken off the next column's end.
    struct Column {
        int32_t x = 0;
        int32_t alignment = 0;
        int32_t gap = 0;
    };
    // Reads up to kMaxColumns columns of a layout text; the count read.
    static int ParseColumns(const char* layout, Column* columns, int maxColumns);
    // The horizontal span of cell i of n columns in a row from left to right.
    static void CellSpan(const Column* columns, int count, int i, int rowLeft, int rowRight, int* from, int* to);

    const char* GetFontName(int slot) const;
    void SetFontName(int slot, const char* font);
    const char* GetRowName() const { return rowName.CStr(); }
    void SetRowName(const char* text) { rowName = text ? text : ""; }
    int8_t GetCellFont(int cell) const;
    void SetCellFont(int cell, int8_t index);
    // The font the list draws the row in (its FONT1, FONT2 when selected, or slot 0);
    // cells without a font index of their own use it.
    void SetDrawFont(const char* font) { drawFont = font ? font : ""; }
    const std::string& GetDrawFont() const { return drawFont; }

protected:
    // The text gizmo a cell is drawn through, with the cell's text, place and alignment
    // set. A row is drawn every frame: the one gizmo and its text's room are made once.
    Options_Text& CellText(const char* cell, size_t length, int32_t alignment, int32_t maxWidth, int32_t from,
                           int32_t to);

private:
    std::string drawFont;
    std::unique_ptr<Options_Text> cellText_;
    std::string cellBuffer_;
    KovUtility::SmartString fontNames[kFontSlots];
    KovUtility::SmartString rowName;
    int8_t cellFonts[kFontSlots] = {-1, -1, -1, -1};
    int32_t spare1 = -1;
    int32_t spare2 = -1;
};

class Options_ScrollingSelect : public Options_BaseGizmo {
public:
    static constexpr int kColumnTextSize = 250;
    static constexpr const char* kLogoArchiveName = "ListAssets.ZRK";
    // Held arrows repeat once per frame after this long.
    static constexpr float kArrowRepeatDelay = 0.25f;

    Options_ScrollingSelect();
    ~Options_ScrollingSelect() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnWheelUp() override;
    int OnWheelDown() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override {}

    // A row with the list's defaults: InsertRow with the two font names and four cell
    // font indexes (-1 = the list's FONT1).
    virtual int AddRow(const char* text, const char* layout = nullptr, const char* font0 = nullptr,
                       const char* rowName = nullptr, bool atFront = false, const char* font1 = nullptr,
                       int8_t cell0 = -1, int8_t cell1 = -1, int8_t cell2 = -1, int8_t cell3 = -1,
                       Options_SelectBoxItem* row = nullptr);
    // Adds a row (a new row gizmo unless one is given): -1 for a null text, which deletes
    // the given row. Rows past the maximum row count go from the front.
    virtual int InsertRow(const char* text, const char* layout, const char* rowName, const char* const* fontNames,
                          int nameCount, const int8_t* cellFonts, int indexCount, Options_SelectBoxItem* row,
                          bool atFront);
    // Breaks a text into rows no wider than the list's text column.
    virtual int AddWrappedText(const char* text, const char* font);
    virtual int RemoveRowByText(const char* text);
    virtual int RemoveSelectedRow();
    virtual int DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight);
    virtual int DrawList(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight);
    virtual int DrawOverhangLogos(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                  int32_t& boundRight);
    // A row was selected: its text, column layout, font 0 and row name.
    virtual void OnRowSelected(const char*, const char* = nullptr, const char* = nullptr, const char* = nullptr) {}
    virtual void OnRowAdded(const char*) {}
    // The logo archive's path: the options folder and kLogoArchiveName.
    virtual void GetLogoArchive(char* buffer, int size);

    void LayoutRows();
    Options_SelectBoxItem* GetSelectedRow() const;
    int GetSelectedIndex() const { return selected; }
    const char* GetSelectedText() const;
    const char* GetSelectedName() const;
    const char* GetRowText(int index) const;
    Options_SelectBoxItem* GetRow(int index) const;
    int GetRowCount() const { return childCount; }
    bool FindRow(const char* text, int* index) const;
    bool SetRowFont(int index, const char* font);
    const char* GetRowFont(int index) const;
    // Cell n of the selected row's text, cut to kColumnTextSize - 1 characters; null
    // without a selection or such a cell.
    const char* GetSelectedColumn(int n);
    // Selects row position (1 .. row count) and tells OnRowSelected; any other position
    // leaves no row selected and gives -1. With scroll the row is brought into view.
    int SelectRow(int position, bool scroll);
    int SelectRowByName(const char* text, bool scroll);
    void ClearRows();
    // 0 by number ascending, 1 descending, 2 by text ascending, 3 descending (ignoring
    // case), by cell column (the whole text for column < 0); equal rows keep their order
    // and the selected row stays selected.
    void SortRows(int kind, int column);
    int RowAtY(int y) const;
    Options_SelectBoxItem* RowAtCursor(int xFrom, int xTo) const;
    void ScrollUp();
    void ScrollDown();
    void PageUp();
    void PageDown();
    void SetSelectMode(bool flag) { rowSelection = flag ? 1 : 0; }
    void SetMaxRows(int n) { maxRows = n; }
    void SetRowHeightOverride(int n) { rowHeightOverride = n; }
    // Appends a TAB to a cell text being built; -1 for null.
    static int AppendTab(std::string* text);

    // A logo row's tag: the image name after it and where it goes (0 left, 1 right,
    // 2 centre); false for a row that is not a logo row or whose name is not a bare file
    // name, which is then drawn as text.
    static bool ParseLogo(const char* text, std::string* image, int* placement);

    int32_t GetRowHeight() const { return rowHeight; }
    int32_t GetTextHeight() const { return textHeight; }
    int32_t GetVisibleRows() const { return visibleRows; }
    int32_t GetFirstVisibleRow() const { return firstVisible; }
    int32_t GetLastFirstRow() const { return lastFirstRow; }
    int32_t GetThumbPosition() const { return thumbPosition; }
    int32_t GetTrackLength() const { return trackLength; }
    int32_t GetTextAreaWidth() const { return textAreaWidth; }
    float GetHeldTime() const { return heldTime; }

protected:
    // Keeps the thumb and the first visible row in step after a scroll.
    void PlaceThumb();
    void ScrollTo(int first);
    // The logo of a logo row, from the logo archive or the menu folders; null when it is
    // not found.
    MenuSurface* LoadLogo(const std::string& image);
    // The logo's left edge for its placement.
    int LogoX(const MenuSurface* logo, int placement) const;
    void DeleteRow(Options_BaseGizmo* row);

    int32_t rowHeightOverride = 0;
    uint8_t rowSelection = 1;
    char columnText[kColumnTextSize] = {};
    MenuSurface* lastLogo = nullptr;
    int32_t textYOffset = 0;
    int32_t widthValue = 0;
    int32_t rowHeight = 20;
    int32_t textAreaWidth = 100;
    int32_t textOffset = 0;
    int32_t leftMargin = 5;
    uint8_t upHeld = 0;
    uint8_t downHeld = 0;
    uint8_t thumbDragged = 0;
    float heldTime = 0.0f;
    int32_t firstVisible = 0;
    int32_t thumbPosition = 0;
    int32_t trackLength = 0;
    int32_t textHeight = 0;
    int32_t thumbHeight = 100;
    int32_t lastFirstRow = 0;
    int32_t visibleRows = 0;
    int32_t selected = -1;
    int32_t listHeight = 0;
    int32_t maxRows = -1;
};

} // namespace tarn
