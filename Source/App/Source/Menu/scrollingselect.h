#pragma once
// The scrolling list of text rows that chat windows, results and file lists are made
// of: rows are added at the end, one row at a time is selected (1-based positions, as the
// lists' callers count them), and a list subclass hears of each selection.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_ScrollingSelect : public Options_BaseGizmo {
public:
    void AddRow(const char* text);
    void ClearRows();
    // Selects row position (1 .. row count) and tells OnRowSelected; any other position
    // leaves no row selected and gives -1. The scroll flag brings the row into view once
    // the list draws its rows.
    int SelectRow(int position, bool scroll);
    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    // -1 while no row is selected.
    int GetSelectedIndex() const { return selected_; }
    const char* GetRowText(int index) const;
    // A row was selected: its text.
    virtual void OnRowSelected(const char*) {}

    // The rows are drawn once the list lays them out; until then nothing shows.
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    int OnPress() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override {}
    void Update() override {}

private:
    std::vector<std::string> rows_;
    int selected_ = -1;
};

} // namespace tarn
