#pragma once
// The two linked lists of the class page that narrow the car filter: one row per vehicle
// class, one row per car model of the class last clicked. Each row has an add cell "+", a
// remove cell "-", a state mark ("#" outside the filter, "$" in it, "%" a class with only
// part of its models) and the name; the list font draws the three characters as images.
// The selection edited is the class manager's filter in use (a user filter, or the active
// selection).
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class CarClassNode;
class CarSelection;

// A scrolling list with clickable columns and a set of marked rows.
class Options_MultiScrollingSelect : public Options_ScrollingSelect {
public:
    // Caption 2 gives at most this many column offsets; more are ignored.
    static constexpr int kMaxColumns = 14;
    // Where a row's state mark stands in its text ("+", TAB, "-", TAB, mark).
    static constexpr int kMarkIndex = 4;

    Options_MultiScrollingSelect();
    ~Options_MultiScrollingSelect() override;

    int OnPress() override;
    int OnRightPress() override;
    int DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;

    // A click with the button (0 left, 1 right): the scroll bar beside the rows takes it
    // as the plain list does; else the row under the cursor is selected and its cell told.
    virtual int HandleClick(int button);
    // After every change of the marked rows.
    virtual void OnMarkChanged(int, bool) {}
    // A click on a cell; true when the row's mark is to be toggled.
    virtual bool OnCellClicked(int, int, int) { return true; }
    // The marks and row texts again from the filter.
    virtual void RefreshMarks() {}

    // The largest column j whose offset lies left of the screen x; -1 when none does or
    // caption 2 holds no offset.
    int ColumnAt(int x) const;
    // Reads the column offsets of a caption 2 text: numbers separated by blanks, up to
    // kMaxColumns of them; the count read.
    static int ParseColumnOffsets(const char* text, int* offsets);

    bool IsMarked(int row) const;
    // Row -1 stands for every row. Clearing removes marks only while more than the
    // minimum are left; setting adds when nothing was removed.
    void SetMarked(int row, bool flag);
    // True when the row is marked now.
    bool ToggleMark(int row);
    int CountMarked() const { return static_cast<int>(marked.size()); }
    void SetMinimumMarked(int count) { minimumMarked = count; }
    int GetCurrentIndex() const { return currentIndex; }

protected:
    // The filter the rows show and edit: the user filter in use, else the active selection.
    static CarSelection& EditedFilter();
    // "+", TAB, "-", TAB, "O", TAB, name.
    static std::string RowText(const std::string& name);
    // The row's caption 1 with the mark as its fifth character.
    void ShowMark(int row, char mark);
    // Removes a class with its models and sub-classes from the filter, and then every
    // ancestor left without a chosen child; nothing when that would leave the filter
    // without a branch.
    static void RemoveClassBranch(const CarClassNode& node, CarSelection& filter);
    Options_MultiScrollingSelect* FindPartner(const char* name) const;

    std::vector<int32_t> marked;
    int32_t minimumMarked = 0;
    uint8_t freezeCaptions = 0;
    int32_t currentIndex = 0;
};

// The class rows ("APP_MULTISEL_CLASS").
class Options_MultiClassSelect : public Options_MultiScrollingSelect {
public:
    Options_MultiClassSelect();

    void OnPageEnter() override;
    void Update() override;
    bool OnCellClicked(int row, int column, int button) override;
    void RefreshMarks() override;
    // The model list shows the class of the row at the current index.
    virtual void ShowClassModels();
};

// The model rows of one class ("APP_MULTISEL_MODEL").
class Options_MultiModelSelect : public Options_MultiScrollingSelect {
public:
    Options_MultiModelSelect();

    void OnPageEnter() override;
    void OnPageLeave() override;
    void Update() override;
    bool OnCellClicked(int row, int column, int button) override;
    void RefreshMarks() override;

    // The rows become the models of the class (none for null).
    void FillModels(CarClassNode* node);
    // The class shown, looked up again by name each time, since the class tree can be
    // rebuilt while the menus stand; null when none is shown or it is gone.
    CarClassNode* GetCurrentClass() const;

private:
    std::string currentClass;
};

} // namespace tarn
