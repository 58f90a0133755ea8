// The class and model lists of the car filter.
#include "App/Source/Menu/multiselect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"

namespace tarn {

namespace {

bool HasFrame(const Options_BaseGizmo* gizmo, int n) { return gizmo->GetAttributeFrame(n) != nullptr; }

// A missing frame counts as width 0, so the row width in DrawRows needs no separate case for a
// list without that frame.
int FrameWidth(const Options_BaseGizmo* gizmo, int n)
{
    const GizmoFrame* frame = gizmo->GetAttributeFrame(n);
    return frame ? frame->right - frame->left : 0;
}

bool FilterInUse() { return gPlayerFile[pf::USEFILTER].Get(); }

} // namespace

// ---- Options_MultiScrollingSelect ----

Options_MultiScrollingSelect::Options_MultiScrollingSelect() = default;
Options_MultiScrollingSelect::~Options_MultiScrollingSelect() = default;

int Options_MultiScrollingSelect::OnPress() { return HandleClick(0); }
int Options_MultiScrollingSelect::OnRightPress() { return HandleClick(1); }

// Null text reads as empty. Reading stops at the first thing that is not a number, so "0 20 x 40"
// gives two offsets, 0 and 20.
int Options_MultiScrollingSelect::ParseColumnOffsets(const char* text, int* offsets)
{
    int count = 0;
    const char* p = text ? text : "";
    while (count < kMaxColumns) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char* end = nullptr;
        // strtol leaves end at p when it finds no digits, which covers both the end of the text
        // and a stray character.
        const long value = std::strtol(p, &end, 10);
        if (end == p)
            break;
        // The clamp comes before the cast, so an oversized number cannot wrap and left + offset in
        // ColumnAt stays a small sum.
        offsets[count++] = static_cast<int>(std::clamp<long>(value, -100000, 100000));
        p = end;
    }
    return count;
}

int Options_MultiScrollingSelect::ColumnAt(int x) const
{
    int offsets[kMaxColumns] = {};
    const int count = ParseColumnOffsets(caption2.GetText(), offsets);
    int column = -1;
    // The comparison is strict and the last match wins, so offsets should rise. With left 100 and
    // offsets "0 20 40", x = 125 gives column 1, x = 120 gives 0 and x = 100 gives -1.
    for (int j = 0; j < count; ++j)
        if (left + offsets[j] < x)
            column = j;
    return column;
}

bool Options_MultiScrollingSelect::IsMarked(int row) const
{
    return std::find(marked.begin(), marked.end(), row) != marked.end();
}

// OnMarkChanged is called on each call, even when the set of marks stays as it was.
void Options_MultiScrollingSelect::SetMarked(int row, bool flag)
{
    bool removed = false;
    if (!flag) {
        // The count is tested again before each erase, so clearing all rows stops at the minimum:
        // with five marks and a minimum of 2, the first three in marking order go. erase returns
        // the next element, hence no step forward in that branch.
        for (auto it = marked.begin(); it != marked.end() && CountMarked() > minimumMarked;) {
            if (row == -1 || *it == row) {
                it = marked.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    if (flag && !removed) {
        if (row == -1) {
            for (int i = 0; i < GetRowCount(); ++i)
                if (!IsMarked(i))
                    marked.push_back(i);
        } else if (!IsMarked(row)) {
            marked.push_back(row);
        }
    }
    OnMarkChanged(row, flag);
}

bool Options_MultiScrollingSelect::ToggleMark(int row)
{
    if (IsMarked(row)) {
        SetMarked(row, false);
        return false;
    }
    SetMarked(row, true);
    return true;
}

int Options_MultiScrollingSelect::HandleClick(int button)
{
    if (disabled)
        return 0;
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    // The scroll bar test precedes the rowSelection test, so a list without selectable rows still
    // scrolls. The base method is named explicitly because a plain OnPress() would come straight
    // back here.
    if (x > left + textAreaWidth)
        return Options_ScrollingSelect::OnPress();
    if (!rowSelection)
        return -1;
    if (rowHeight <= 0 || textHeight <= 0)
        return 0;
    selected = RowAtY(y);
    const int column = ColumnAt(x);
    if (Options_SelectBoxItem* row = GetRow(selected))
        OnRowSelected(row->GetCaption1().GetText(), row->GetCaption2().GetText(), row->GetFontName(0),
                      row->GetRowName());
    // This runs even when no row was found at the cursor, so overrides must cope with a row that
    // GetRow does not know. The class and model lists return false because their marks come from
    // the filter, not from toggling.
    if (OnCellClicked(selected, column, button))
        ToggleMark(selected);
    return 0;
}

// Returns -1 when the text or list height is below 1, else 0. The four bounds are written only
// once a text row is drawn; otherwise they keep the caller's values.
int Options_MultiScrollingSelect::DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                           int32_t& boundRight)
{
    Options_BaseGizmo* first = GetChild(firstVisible);
    LayoutRows();
    const int rowWidth = (right - left) - FrameWidth(this, 0) - 5;
    if (HasFrame(this, 4) && rowHeight > 0) {
        // Starting at the parity of the first visible row ties the stripes to even rows while
        // scrolling. With firstVisible = 3, slots 1, 3 and 5 are striped, which hold rows 4, 6 and
        // 8 if no logo row comes between.
        const int p = firstVisible % 2;
        for (int k = p; k < p + visibleRows; k += 2) {
            const int bandTop = top + k * rowHeight;
            DrawImageRect(4, left, bandTop, left + rowWidth, std::min(bandTop + rowHeight, bottom));
        }
    }
    if (textHeight < 1 || listHeight < 1)
        return -1;
    if (!first)
        return 0;
    bool anyRow = false;
    int index = firstVisible;
    int band = 0;
    for (Options_BaseGizmo* child = first; child && band < visibleRows; child = child->GetNextSibling(), ++index) {
        auto* row = static_cast<Options_SelectBoxItem*>(child);
        const int y = top + band * rowHeight + textOffset;
        // The caption is copied first so that the text passed in does not point into the caption
        // being replaced.
        if (freezeCaptions)
            row->SetCaption1Text(std::string(row->GetCaption1().GetText()).c_str());
        const char* font = row->GetFontName(0);
        // The row's own font is used if it is already known or can be added now; otherwise the
        // list's first font serves.
        if (font && font[0] && screens && (screens->FindFont(font) || screens->AddFont(font))) {
            screens->SelectFont(font);
        } else {
            font = GetFont1Name();
            if (font && font[0] && screens)
                screens->SelectFont(font);
        }
        row->SetDrawFont(font);

        std::string image;
        int placement = 0;
        // A caption that parses as a logo is not drawn as text, even when its image fails to load.
        if (ParseLogo(row->GetCaption1().GetText(), &image, &placement)) {
            if (MenuSurface* logo = LoadLogo(image)) {
                int h = logo->height;
                const int limit = GetFrameY(3);
                // The logo is cut off at the limit: with limit 300, y = 280 and a height of 64, 20
                // lines are drawn. A negative limit means no cut.
                if (limit >= 0 && h > limit - y)
                    h = std::max(0, limit - y);
                const int x = LogoX(logo, placement);
                DrawImage(logo, 0, 0, MenuDraw::GetTarget(), x, y, logo->width, h);
            }
            // A logo row takes no band: the next row is drawn at the same height.
            continue;
        }
        // index counts logo rows too, while band does not, so the highlight compares the index but
        // is placed by the band.
        if (index == currentIndex && HasFrame(this, 3))
            DrawImageRect(3, left, top + band * rowHeight, left + rowWidth, top + band * rowHeight + rowHeight);
        row->SetScreens(screens);
        row->SetLayer(layer);
        row->SetPage(page);
        row->SetRect(y, y + textHeight, left, right);
        int32_t t = y, b = y + textHeight, l = left, r = right;
        row->DrawContent(t, b, l, r);
        if (!anyRow) {
            boundTop = y;
            boundBottom = y + textHeight;
            boundLeft = left;
            boundRight = right;
            anyRow = true;
        } else {
            boundTop = std::min(boundTop, y);
            boundBottom = std::max(boundBottom, y + textHeight);
        }
        ++band;
    }
    return 0;
}

// Both lists edit through this one reference, so a change made in one shows in the other after
// RefreshMarks.
CarSelection& Options_MultiScrollingSelect::EditedFilter()
{
    CarSelection* filter = CarClassManager::GetActiveFilter();
    return filter ? *filter : CarClassManager::GetCurrentFilter();
}

// The "O" only holds the place of the mark until ShowMark overwrites it. Callers search for
// duplicates with this same text, so they must do so before the marks are refreshed.
std::string Options_MultiScrollingSelect::RowText(const std::string& name) { return "+\t-\tO\t" + name; }

void Options_MultiScrollingSelect::ShowMark(int row, char mark)
{
    Options_SelectBoxItem* item = GetRow(row);
    if (!item)
        return;
    std::string text = item->GetCaption1().GetText();
    if (text.size() <= kMarkIndex)
        return;
    text[kMarkIndex] = mark;
    item->SetCaption1Text(text.c_str());
}

// The check counts the class, its ancestors and its selected sub-classes as if all would go. With
// one ancestor and two sub-classes that is 4, so a filter of four entries is left alone and one of
// five is edited.
void Options_MultiScrollingSelect::RemoveClassBranch(const CarClassNode& node, CarSelection& filter)
{
    int ancestors = 0;
    node.CountAncestors(ancestors);
    // Sub-classes are counted in the active selection, as the class page offers them.
    const int children = node.CountSelectedChildren(CarClassManager::GetCurrentFilter());
    if (ancestors + children + 1 >= filter.CountEntries())
        return;
    // The class goes first, since PruneAncestors can find an ancestor childless only after that.
    node.RemoveFromSelection(filter, true);
    node.PruneAncestors(filter);
}

// Null without screens, when no gizmo has the name, or when it is another kind of gizmo; callers
// must check.
Options_MultiScrollingSelect* Options_MultiScrollingSelect::FindPartner(const char* name) const
{
    return screens ? dynamic_cast<Options_MultiScrollingSelect*>(screens->FindGizmo(name)) : nullptr;
}

// ---- Options_MultiClassSelect ----

Options_MultiClassSelect::Options_MultiClassSelect() { SetName("MULTISEL_CLASS"); }

void Options_MultiClassSelect::OnPageEnter()
{
    // With no user filter, or with filtering switched off, the page starts from a selection of all
    // classes, replacing whatever the current selection held.
    if (CarClassManager::CountUserFilters() == 0 || !FilterInUse()) {
        CarClassManager::FillWithAllClasses(CarClassManager::GetCurrentFilter());
        CarClassManager::SetActiveFilter(&CarClassManager::GetCurrentFilter());
    }
    ClearRows();
    marked.clear();

    CarClassNode* root = CarClassManager::FirstRootClass(true);
    if (auto* models = dynamic_cast<Options_MultiModelSelect*>(FindPartner("MULTISEL_MODEL"))) {
        if (!root) {
            RefreshMarks();
            return;
        }
        models->FillModels(root);
    }
    CarSelection& active = CarClassManager::GetCurrentFilter();
    // NextRootClass takes no argument, so the class manager holds the position of this walk;
    // starting another root walk inside the loop could disturb it.
    for (; root; root = CarClassManager::NextRootClass()) {
        for (CarClassNode* node = root; node; node = node->NextInTree()) {
            if (node->CountModels() == 0)
                continue;
            const std::string text = RowText(node->GetDisplayText());
            if (!FindRow(text.c_str(), nullptr))
                AddRow(text.c_str(), nullptr, nullptr, node->GetName().c_str());
            const CarSelectionClass* entry = active.FindEntry(node->GetName().c_str());
            // An entry that lists no vehicles is taken as the whole class and filled with its
            // models. This must precede RefreshMarks, which compares model counts.
            if (entry && entry->CountVehicles() == 0)
                node->AddAllModelsToSelection(active);
        }
    }
    RefreshMarks();
}

// Marks are rebuilt on each update, so filter changes made elsewhere also reach the rows.
void Options_MultiClassSelect::Update()
{
    SetVisible(FilterInUse());
    RefreshMarks();
}

// Each row is cleared and then marked again from the filter. Clearing relies on the minimum of
// marked rows being 0, its default; a higher one could keep stale marks.
void Options_MultiClassSelect::RefreshMarks()
{
    const CarSelection& filter = EditedFilter();
    for (int i = 0; i < GetRowCount(); ++i) {
        SetMarked(i, false);
        const CarClassNode* node = CarClassManager::FindClass(GetRow(i)->GetRowName());
        if (!node)
            continue;
        char mark = '#';
        if (node->IsInSelection(filter, false)) {
            SetMarked(i, true);
            // A class with five models shows "%" when three are selected and "$" when all five
            // are.
            mark = node->GetSelectedCount(filter, false) < node->CountModels() ? '%' : '$';
        }
        ShowMark(i, mark);
    }
}

// Column 0 adds the class and column 1 removes it, provided the model list exists; a click
// elsewhere only selects the row.
bool Options_MultiClassSelect::OnCellClicked(int row, int column, int)
{
    const Options_SelectBoxItem* item = GetRow(row);
    const CarClassNode* node = item ? CarClassManager::FindClass(item->GetRowName()) : nullptr;
    if ((column == 0 || column == 1) && FindPartner("MULTISEL_MODEL") && node) {
        CarSelection& filter = EditedFilter();
        if (column == 1 && node->IsInSelection(filter, false)) {
            RemoveClassBranch(*node, filter);
        } else if (column == 0) {
            filter.AddEntry(node->GetName().c_str(), true);
            // The ancestors go in with the class, so a selected class is not left without its
            // parents; RemoveClassBranch prunes them again.
            node->AddAncestorsToSelection(filter);
            node->AddSubtreeToSelection(filter);
        }
        RefreshMarks();
    }
    // ShowClassModels reads currentIndex, so it is set first. Refilling the models after the edit
    // also brings their marks up to date.
    currentIndex = row;
    ShowClassModels();
    return false;
}

void Options_MultiClassSelect::ShowClassModels()
{
    const Options_SelectBoxItem* item = GetRow(currentIndex);
    auto* models = dynamic_cast<Options_MultiModelSelect*>(FindPartner("MULTISEL_MODEL"));
    if (!item || !models)
        return;
    if (CarClassNode* node = CarClassManager::FindClass(item->GetRowName()))
        models->FillModels(node);
}

// ---- Options_MultiModelSelect ----

Options_MultiModelSelect::Options_MultiModelSelect()
{
    SetName("MULTISEL_MODEL");
    freezeCaptions = 1;
    // No class row index is tracked here, and -1 matches no row, so DrawRows paints no highlight.
    currentIndex = -1;
}

CarClassNode* Options_MultiModelSelect::GetCurrentClass() const
{
    return currentClass.empty() ? nullptr : CarClassManager::FindClass(currentClass.c_str());
}

void Options_MultiModelSelect::FillModels(CarClassNode* node)
{
    currentClass = node ? node->GetName() : std::string();
    ClearRows();
    // Marks are row indices, so they lose their meaning once the rows are cleared.
    marked.clear();
    for (int i = 0; node && i < node->CountModels(); ++i) {
        const std::string& name = node->GetModelAt(i)->GetName();
        const std::string text = RowText(name);
        if (!FindRow(text.c_str(), nullptr))
            AddRow(text.c_str(), nullptr, nullptr, name.c_str());
    }
    RefreshMarks();
}

void Options_MultiModelSelect::OnPageEnter() { FillModels(GetCurrentClass()); }

// currentClass is kept, so OnPageEnter can fill the list again with the same class.
void Options_MultiModelSelect::OnPageLeave()
{
    marked.clear();
    ClearRows();
}

void Options_MultiModelSelect::Update() { SetVisible(FilterInUse()); }

void Options_MultiModelSelect::RefreshMarks()
{
    const CarSelection& filter = EditedFilter();
    for (int i = 0; i < GetRowCount(); ++i) {
        SetMarked(i, false);
        char mark = '#';
        // The lookup goes by model name alone, while removal in OnCellClicked also needs the class
        // name to match.
        if (filter.FindEntryListingModel(GetRow(i)->GetRowName())) {
            mark = '$';
            SetMarked(i, true);
        }
        ShowMark(i, mark);
    }
}

bool Options_MultiModelSelect::OnCellClicked(int row, int column, int)
{
    if (column != 0 && column != 1)
        return false;
    const Options_SelectBoxItem* item = GetRow(row);
    const CarClassNode* node = GetCurrentClass();
    if (item && node) {
        CarSelection& filter = EditedFilter();
        const char* model = item->GetRowName();
        const char* className = node->GetName().c_str();
        if (column == 1) {
            if (const CarSelectionClass* entry = filter.ContainsVehicle(model, className)) {
                // Removing the last model takes the class out too, since an entry without vehicles
                // would be refilled with all its models on page entry. If RemoveClassBranch
                // declines, the model stays selected.
                if (entry->CountVehicles() == 1)
                    RemoveClassBranch(*node, filter);
                else
                    filter.RemoveVehicle(model, className);
            }
        } else {
            node->AddAncestorsToSelection(filter);
            filter.AddVehicle(model, className);
        }
    }
    RefreshMarks();
    // A model change can turn the class row from "$" to "%" or back, so the class list is
    // refreshed as well.
    if (Options_MultiScrollingSelect* classes = FindPartner("MULTISEL_CLASS"))
        classes->RefreshMarks();
    return false;
}

} // namespace tarn
