#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

void Options_ScrollingSelect::AddRow(const char* text) { rows_.emplace_back(text ? text : ""); }

void Options_ScrollingSelect::ClearRows()
{
    rows_.clear();
    selected_ = -1;
}

int Options_ScrollingSelect::SelectRow(int position, bool)
{
    if (position < 1 || position > GetRowCount()) {
        selected_ = -1;
        return -1;
    }
    selected_ = position - 1;
    OnRowSelected(rows_[selected_].c_str());
    return 0;
}

const char* Options_ScrollingSelect::GetRowText(int index) const
{
    return index >= 0 && index < GetRowCount() ? rows_[index].c_str() : nullptr;
}

} // namespace tarn
