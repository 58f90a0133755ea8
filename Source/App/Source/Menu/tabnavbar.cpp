// The tab navigation bar.
#include "App/Source/Menu/tabnavbar.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"

namespace tarn {

namespace {

// Reads a tree of named tabs line by line from a menu file, lays it out in rows and draws the rows
// that are open. ReadCustomData builds the tree, OnLoaded then places the tabs and opens the first
// row, and from there OnPress and OnPageEnter choose the path through SelectTab. openRows holds
// bare pointers into the tree that root owns, so the rows must go when the tree does. What is seen
// of a tab depends on whether its row is open and on its offPath.
constexpr int32_t kScreenRight = 1024;
constexpr int kNameSize = 256;
// The anchor of a tab's name: its bottom centre.
constexpr int kNameAnchor = 5;

// Clamps each component to a byte before shifting, so that 300 or -1 from a menu file cannot spill
// into its neighbour: (128, 255, 255, 0) becomes 0x80FFFF00.
uint32_t PackArgb(int a, int r, int g, int b)
{
    auto byte = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// KEY=(a, r, g, b); components not given count as 255.
bool TabnavbarReadColour(LineParser* reader, const char* key, uint32_t* colour)
{
    if (!reader->FindKey(key))
        return false;
    int a = 255, r = 255, g = 255, b = 255;
    reader->ReadInts(key, &a, &r, &g, &b);
    *colour = PackArgb(a, r, g, b);
    return true;
}

bool LineHas(const LineParser* reader, char c) { return std::strchr(reader->GetLine(), c) != nullptr; }

} // namespace

Options_TabNavBar::Options_TabNavBar() = default;
Options_TabNavBar::~Options_TabNavBar() { ClearTree(); }

// Layout divides by this and moves rows by it, so the floor of 1 keeps the division defined and
// the loop moving when a file's sizes add up to zero or less.
int32_t Options_TabNavBar::Pitch() const { return std::max<int32_t>(1, tabWidth + tabSpaceHorizontal); }

// openRows and pending point into the tree, so they are cleared with it; a row left behind would
// be drawn through dangling pointers.
void Options_TabNavBar::ClearTree()
{
    openRows.clear();
    root.reset();
    pending = nullptr;
}

// ---- CUSTOMDATA ----

bool Options_TabNavBar::ReadCustomData(LineParser* reader)
{
    // One line is handled per call, and blocks carries the nesting between calls. A "Tab" line
    // makes its tab pending, the next "{" pushes that tab, the lines after it belong to the tab,
    // and "}" pops it.
    if (!reader)
        return false;
    if (blocks.empty() && !LineHas(reader, '{')) {
        // A block opened on the CUSTOMDATA line itself.
        ClearTree();
        blocks.push_back({nullptr, false});
    }
    if (LineHas(reader, '{')) {
        if (blocks.empty()) {
            // A new block replaces the old tree.
            ClearTree();
            blocks.push_back({nullptr, false});
        } else {
            // A brace without a pending tab, or inside a skipped block, is still pushed, so that
            // its closing brace is matched and does not end the block around it.
            const bool skipped = blocks.back().skipped || !pending;
            blocks.push_back({pending, skipped});
        }
        pending = nullptr;
    } else if (!blocks.empty() && !blocks.back().skipped) {
        ReadSettingsLine(reader);
    }
    if (LineHas(reader, '}') && !blocks.empty()) {
        blocks.pop_back();
        pending = nullptr;
    }
    return true;
}

void Options_TabNavBar::ReadSettingsLine(LineParser* reader)
{
    Tab* current = blocks.back().tab;
    char text[kNameSize] = {};
    if (reader->ReadQuoted("Tab", text, sizeof text)) {
        // Cleared first, so that a tab not taken (a second root, or one nested too deep) leaves
        // nothing pending and its block is skipped whole.
        pending = nullptr;
        if (!current) {
            // Only the first "Tab" of the block is the root.
            if (!root) {
                root = std::make_unique<Tab>();
                root->name = text;
                pending = root.get();
            }
        } else if (static_cast<int>(blocks.size()) <= kMaxTabDepth) {
            // blocks counts the outer block too: the root's children are read at size 2, so with a
            // limit of 32 the deepest tab lies 31 levels below the root. This also bounds the
            // recursion over the tree when it is laid out or written.
            auto child = std::make_unique<Tab>();
            child->name = text;
            child->parent = current;
            pending = child.get();
            current->children.push_back(std::move(child));
        }
        return;
    }
    if (current) {
        if (reader->ReadQuoted("Page", text, sizeof text))
            current->page = text;
        else if (reader->ReadQuoted("AutoSelectChild", text, sizeof text))
            current->autoSelectChild = text;
        return;
    }
    int value = 0;
    float real = 0.0f;
    if (reader->ReadInts("TabWidth", &value))
        tabWidth = value;
    else if (reader->ReadInts("TabHeight", &value))
        tabHeight = value;
    else if (reader->ReadInts("TabSpaceHorizontal", &value))
        tabSpaceHorizontal = value;
    else if (reader->ReadInts("TabSpaceVertical", &value))
        tabSpaceVertical = value;
    else if (reader->ReadFloats("RolloverPulseTime", &real))
        rolloverPulseTime = real;
    else if (reader->ReadFloats("TabFontScale", &real))
        tabFontScale = real;
    else if (reader->ReadQuoted("Texture", text, sizeof text))
        texture = text;
    else if (TabnavbarReadColour(reader, "ColorNotSelected_ARGB", &colorNotSelected) ||
             TabnavbarReadColour(reader, "ColorSelected_ARGB", &colorSelected) ||
             TabnavbarReadColour(reader, "ColorRollover_ARGB", &colorRollover) ||
             TabnavbarReadColour(reader, "TabFontColorNotSelected", &fontColorNotSelected) ||
             TabnavbarReadColour(reader, "TabFontColorSelected", &fontColorSelected) ||
             TabnavbarReadColour(reader, "TabFontColorRollover", &fontColorRollover)) {
    }
}

bool Options_TabNavBar::WriteCustomData(void* writer, int indentCount)
{
    // The cast is unchecked: writer must be a SmartFile. Braces are written on lines of their own,
    // after the tab's name, which is the form ReadCustomData can read back.
    auto* file = static_cast<KovUtility::SmartFile*>(writer);
    if (!file)
        return false;
    const std::string indent(size_t(std::clamp(indentCount, 0, 256)), ' ');
    const char* in = indent.c_str();
    auto colour = [&](const char* key, uint32_t argb) {
        file->Printf("  %s%s=(%d, %d, %d, %d)\n", in, key, int(argb >> 24), int(argb >> 16 & 0xFF),
                     int(argb >> 8 & 0xFF), int(argb & 0xFF));
    };
    file->Printf("%s%s\n", in, "CUSTOMDATA");
    file->Printf("%s{\n", in);
    file->Printf("  %s%s=%d\n", in, "TabWidth", tabWidth);
    file->Printf("  %s%s=%d\n", in, "TabHeight", tabHeight);
    file->Printf("  %s%s=%d\n", in, "TabSpaceHorizontal", tabSpaceHorizontal);
    file->Printf("  %s%s=%d\n", in, "TabSpaceVertical", tabSpaceVertical);
    colour("ColorNotSelected_ARGB", colorNotSelected);
    colour("ColorSelected_ARGB", colorSelected);
    colour("ColorRollover_ARGB", colorRollover);
    file->Printf("  %s%s=%.3f\n", in, "RolloverPulseTime", double(rolloverPulseTime));
    file->Printf("  %s%s=\"%s\"\n", in, "Texture", texture.c_str());
    file->Printf("  %s%s=%.3f\n", in, "TabFontScale", double(tabFontScale));
    colour("TabFontColorNotSelected", fontColorNotSelected);
    colour("TabFontColorSelected", fontColorSelected);
    colour("TabFontColorRollover", fontColorRollover);
    if (root)
        WriteTab(writer, root.get(), indent + "  ");
    file->Printf("%s}\n", in);
    return true;
}

void Options_TabNavBar::WriteTab(void* writer, const Tab* tab, const std::string& indent) const
{
    auto* file = static_cast<KovUtility::SmartFile*>(writer);
    const char* in = indent.c_str();
    file->Printf("%s%s=\"%s\"\n", in, "Tab", tab->name.c_str());
    file->Printf("%s{\n", in);
    file->Printf("  %s%s=\"%s\"\n", in, "Page", tab->page.c_str());
    if (!tab->autoSelectChild.empty())
        file->Printf("  %s%s=\"%s\"\n", in, "AutoSelectChild", tab->autoSelectChild.c_str());
    for (const auto& child : tab->children)
        WriteTab(writer, child.get(), indent + "  ");
    file->Printf("%s}\n", in);
}

// ---- Layout and selection ----

void Options_TabNavBar::OnLoaded()
{
    blocks.clear();
    if (!root) {
        root = std::make_unique<Tab>();
        root->name = "Root";
        auto empty = std::make_unique<Tab>();
        empty->name = "Empty";
        empty->parent = root.get();
        root->children.push_back(std::move(empty));
    }
    // Layout widens these over the whole tree, closed rows included, so the size set below also
    // covers rows that open later.
    laidRight = left;
    laidBottom = top;
    // The root is not drawn: its children's row starts at the gizmo's top.
    Layout(root.get(), left, top - tabHeight - tabSpaceVertical, false);
    SetSize(std::max(0, laidRight - left), std::max(0, laidBottom - top));
    openRows.clear();
    OpenRow(root.get());
    if (!root->autoSelectChild.empty()) {
        for (const auto& child : root->children) {
            if (child->name == root->autoSelectChild) {
                SelectTab(child.get(), false, true, true);
                break;
            }
        }
    }
}

void Options_TabNavBar::Layout(Tab* tab, int32_t x, int32_t y, bool centred)
{
    if (!tab)
        return;
    if (tab != root.get()) {
        tab->x = x;
        tab->y = y;
        laidRight = std::max(laidRight, x + tabWidth);
        laidBottom = std::max(laidBottom, y + tabHeight);
        tab->quad.Release();
        tab->quad.CreateScaled(GetFont1Name() ? GetFont1Name() : "", colorNotSelected, texture.c_str(),
                               float(x) / 1024.0f, float(y) / 768.0f, 0.0f, float(tabWidth) / 1024.0f,
                               float(tabHeight) / 768.0f, 0);
    }
    const int32_t count = static_cast<int32_t>(tab->children.size());
    if (count == 0)
        return;
    const int32_t pitch = Pitch();
    // Children are centred on their parent by whole tabs: with a pitch of 105 and the parent at
    // 200, three children and four children both start at 95.
    int64_t start = centred ? int64_t(x) - int64_t(pitch) * ((count - 1) / 2) : x;
    // A row starting left of the bar moves right, one pitch at a time.
    if (start < left) {
        // Rounds the gap up to whole pitches: left 0, start -115 and pitch 105 give 2 steps and a
        // new start of 95.
        const int64_t steps = std::clamp<int64_t>((left - start + pitch - 1) / pitch, 1, 99);
        start += steps * pitch;
    }
    // A row crossing the screen's right edge moves left by whole pitches, but never past
    // its left edge: a row wider than the screen starts there.
    const int64_t width = int64_t(pitch) * count - tabSpaceHorizontal;
    // Four tabs of 100 with gaps of 5 are 415 wide: a start of 700 would end at 1115, so it moves
    // to 595 and ends at 1010. The limit is the screen's edge, not left, so a long row may begin
    // left of the bar.
    while (start + width > kScreenRight && start > 0)
        start = std::max<int64_t>(0, start - pitch);
    const int32_t childY = y + tabHeight + tabSpaceVertical;
    for (int32_t i = 0; i < count; ++i)
        Layout(tab->children[size_t(i)].get(), static_cast<int32_t>(start + int64_t(i) * pitch), childY, true);
}

void Options_TabNavBar::OpenRow(Tab* parent)
{
    if (!parent || parent->children.empty())
        return;
    std::vector<Tab*> row;
    for (const auto& child : parent->children)
        row.push_back(child.get());
    for (const std::vector<Tab*>& open : openRows)
        if (open == row)
            return;
    openRows.push_back(std::move(row));
}

// Marks the tab as on the path and its siblings as off it, and opens the row they share.
// withParent repeats this upwards as far as the root's children. autoChild goes down to the child
// named in autoSelectChild or, if there is none, just opens the children's row. Rows are not
// closed here, so a caller that changes the path clears openRows first.
void Options_TabNavBar::SelectTab(Tab* tab, bool withParent, bool autoChild, bool goToPage)
{
    if (!tab)
        return;
    tab->offPath = 0;
    if (Tab* parent = tab->parent) {
        for (const auto& sibling : parent->children)
            if (sibling.get() != tab)
                sibling->offPath = 1;
        OpenRow(parent);
        if (withParent && parent != root.get())
            SelectTab(parent, true, false, false);
    }
    if (autoChild) {
        Tab* chosen = nullptr;
        for (const auto& child : tab->children)
            if (!tab->autoSelectChild.empty() && child->name == tab->autoSelectChild && !chosen)
                chosen = child.get();
        if (chosen)
            SelectTab(chosen, false, true, true);
        else
            OpenRow(tab);
    }
    // Runs after the automatic child has asked for its page, so when both tabs name a page, this
    // tab's page is asked for last.
    if (goToPage && !tab->page.empty() && screens)
        screens->GoToPage(tab->page.c_str(), false);
}

// Searches depth first and returns the first match, so of two tabs with the same page the one met
// earlier wins, a parent before its children.
Options_TabNavBar::Tab* Options_TabNavBar::FindTabForPage(Tab* tab, const char* pageName, int depth)
{
    if (!tab || depth > kMaxTabDepth)
        return nullptr;
    if (tab != root.get() && !tab->page.empty() && strcasecmp(tab->page.c_str(), pageName) == 0)
        return tab;
    for (const auto& child : tab->children)
        if (Tab* found = FindTabForPage(child.get(), pageName, depth + 1))
            return found;
    return nullptr;
}

void Options_TabNavBar::OnPageEnter()
{
    if (!screens || !root)
        return;
    const char* pageName = screens->GetCurrentPageName();
    if (!pageName)
        return;
    // A page without a tab leaves the open rows as they were. Otherwise the path to the tab is
    // opened without its children's row, and without a page change, since that page is the current
    // one.
    if (Tab* tab = FindTabForPage(root.get(), pageName, 0)) {
        openRows.clear();
        SelectTab(tab, true, false, false);
    }
}

bool Options_TabNavBar::CursorOver(const Tab* tab) const
{
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    // Right and bottom edges lie outside: a tab at 100 with width 100 takes 100 to 199, so
    // adjoining tabs do not both answer.
    return x >= tab->x && x < tab->x + tabWidth && y >= tab->y && y < tab->y + tabHeight;
}

int Options_TabNavBar::OnPress()
{
    for (const std::vector<Tab*>& row : openRows) {
        for (Tab* tab : row) {
            if (!CursorOver(tab))
                continue;
            // row refers into openRows and is invalid from here on, so the method must return
            // instead of going on with the loops. tab is a copied pointer and stays valid.
            openRows.clear();
            // A child may still be marked from an earlier visit, so the marks are reset before
            // SelectTab sets the automatic child's.
            for (const auto& child : tab->children)
                child->offPath = 1;
            OpenRow(tab);
            SelectTab(tab, true, true, true);
            return 0;
        }
    }
    return 0;
}

void Options_TabNavBar::GetTabColours(const Tab* tab, uint32_t* quadColour, uint32_t* fontColour) const
{
    if (tab->offPath == 0) {
        *quadColour = colorSelected;
        *fontColour = fontColorSelected;
    } else if (CursorOver(tab)) {
        *quadColour = colorRollover;
        *fontColour = fontColorRollover;
    } else {
        *quadColour = colorNotSelected;
        *fontColour = fontColorNotSelected;
    }
}

void Options_TabNavBar::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                    int32_t& boundRight)
{
    const MenuSpace space = screens ? screens->GetSpace() : MenuSpace{};
    // Tabs are laid out on a 1024 by 768 grid, so the text follows the real screen: at a width of
    // 2048, sx is twice tabFontScale.
    const float sx = tabFontScale * float(space.screenWidth) / 1024.0f;
    const float sy = tabFontScale * float(space.screenHeight) / 768.0f;
    for (const std::vector<Tab*>& row : openRows) {
        for (Tab* tab : row) {
            uint32_t quadColour = 0, fontColour = 0;
            GetTabColours(tab, &quadColour, &fontColour);
            tab->quad.SetColour(quadColour);
            tab->quad.Draw(nullptr);
            tab->quad.DrawTextFittedFraction(tab->name.c_str(), 0.5f, 1.1f, fontColour, kNameAnchor, sx, sy);
            boundTop = std::min(boundTop, tab->y);
            boundBottom = std::max(boundBottom, tab->y + tabHeight);
            boundLeft = std::min(boundLeft, tab->x);
            boundRight = std::max(boundRight, tab->x + tabWidth);
        }
    }
}

} // namespace tarn
