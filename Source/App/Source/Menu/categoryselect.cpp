// The category tabs: layout, selection by name or click, and the drawing of the row.
#include "App/Source/Menu/categoryselect.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Framework/DictString.h"

namespace tarn {

namespace {

// Layout measures through this and DrawContent draws through it, so each span fits the text that
// is shown rather than the stored id.
std::string CategoryselectTranslated(const std::string& id) { return DictString(id.c_str()).GetText(); }

} // namespace

Options_CategorySelect::Options_CategorySelect()
{
    // Frame 0 is stretched to the whole gizmo on page entry, beyond its image's size.
    SetStretch(true);
}

void Options_CategorySelect::ClearCategories()
{
    // Both are reset together: an index kept from the old row would pick an unrelated category
    // once the row is filled again.
    categories.clear();
    selected = 0;
}

void Options_CategorySelect::AddCategory(const char* text)
{
    // A null text is stored as an empty one, since building a std::string from null is undefined.
    // The whole row is laid out again because it is centred, so one more category moves those
    // already there.
    categories.push_back({text ? text : "", 0, 0});
    Layout();
}

bool Options_CategorySelect::HasCategory(const char* text) const
{
    if (!text)
        return false;
    // Compares the stored id exactly, case included, and not its translation.
    return std::any_of(categories.begin(), categories.end(), [&](const Category& c) { return c.text == text; });
}

bool Options_CategorySelect::SelectCategory(const char* text)
{
    if (!text)
        return false;
    // With duplicate texts the first one wins, so a later twin can only be selected by a click.
    for (size_t i = 0; i < categories.size(); ++i) {
        if (categories[i].text == text) {
            selected = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

const char* Options_CategorySelect::GetSelectedText() const
{
    // The index can outlive the list: leaving the page empties the categories but keeps the
    // selection, so the bounds are tested here. The pointer returned belongs to the category and
    // holds only until the list changes.
    if (selected < 0 || selected >= static_cast<int32_t>(categories.size()))
        return "";
    return categories[selected].text.c_str();
}

void Options_CategorySelect::Init()
{
    if (!attributes)
        return;
    for (int n = 0; n < attributes->GetFrameCount(); ++n) {
        const GizmoFrame* frame = attributes->GetFrame(n);
        // The first frame whose name starts with "radio", in any case, switches the mode on. Its
        // index is kept because DrawContent counts the other radio images from it.
        if (frame && strncasecmp(frame->name.CStr(), "radio", 5) == 0) {
            radioMode = 1;
            radioFrame = n;
            return;
        }
    }
}

void Options_CategorySelect::OnPageEnter()
{
    if (GizmoFrame* frame = GetAttributeFrame(0)) {
        // Sized from the gizmo's current bounds; a gizmo with its edges swapped gives an empty
        // frame instead of a negative size.
        frame->right = frame->left + std::max(right - left, 0);
        frame->bottom = frame->top + std::max(bottom - top, 0);
    }
}

// The owner fills the row again on each entry.
void Options_CategorySelect::OnPageLeave() { categories.clear(); }

// Places the categories side by side and centres the row. With a width of 400, the spacing of 32
// and texts 100 and 60 wide, the row takes 192, so it starts at 104: the spans are 104 to 204 and
// 236 to 296.
void Options_CategorySelect::Layout()
{
    if (categories.empty())
        return;
    const char* font = GetFont1Name();
    std::vector<float> widths;
    float total = 0.0f;
    for (const Category& category : categories) {
        float w = 0.0f;
        // Without screens or a font the width stays 0, and the category still gets its entry, so
        // that widths and categories keep matching indexes.
        if (screens && font)
            screens->MeasureText(font, CategoryselectTranslated(category.text).c_str(), &w, nullptr);
        widths.push_back(w);
        total += w;
    }
    const float count = static_cast<float>(categories.size());
    const float width = static_cast<float>(std::max(right - left, 0));
    // One spacing before, between and after the categories is set aside, which is count + 1 of
    // them.
    float room = width - spacing * (count + 1.0f);
    // Cleared on each layout so that only radio mode reserves room in front of the texts.
    radioField = 0;
    if (radioMode) {
        const GizmoFrame* radio = GetAttributeFrame(radioFrame);
        const int32_t radioWidth = radio ? radio->right - radio->left : 0;
        room -= count * static_cast<float>(radioWidth);
        radioField = radioWidth + 4;
    }
    // Nothing to measure leaves the texts at their own size.
    scale = total > 0.0f ? std::min(room / total, 1.0f) : 1.0f;

    const int32_t row = static_cast<int32_t>(static_cast<float>(radioField) * count + total * scale +
                                             spacing * (count - 1.0f));
    int32_t x = (static_cast<int32_t>(width) - row) / 2;
    for (size_t i = 0; i < categories.size(); ++i) {
        Category& category = categories[i];
        category.leftX = x;
        // Positions are whole pixels relative to the gizmo's left edge, so CategoryAt and
        // DrawContent add that edge themselves.
        category.rightX = static_cast<int32_t>(widths[i] * scale) + radioField + x;
        x += static_cast<int32_t>(spacing) + category.rightX - category.leftX;
    }
}

int32_t Options_CategorySelect::CategoryAt(int32_t x) const
{
    for (size_t i = 0; i < categories.size(); ++i) {
        // The right end is exclusive, and the spacing between two spans belongs to no category, so
        // a click there returns -1 and keeps the selection.
        if (x >= left + categories[i].leftX && x < left + categories[i].rightX)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// A click only selects: the row runs no actions.
int Options_CategorySelect::OnPress()
{
    if (!screens)
        return 0;
    int32_t x = 0, y = 0;
    screens->GetCursorPosition(&x, &y);
    const int32_t hit = CategoryAt(x);
    if (hit >= 0)
        selected = hit;
    return 0;
}

int Options_CategorySelect::OnRelease() { return 0; }
int Options_CategorySelect::OnDrag() { return 0; }
int Options_CategorySelect::OnPressHook() { return 0; }
int Options_CategorySelect::OnReleaseHook() { return 0; }
void Options_CategorySelect::Update() {}

// The row stays inside the gizmo: the bounds need no widening.
void Options_CategorySelect::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&)
{
    const char* font1 = GetFont1Name();
    if (!screens || !font1 || !screens->FindFont(font1))
        return;

    int32_t hovered = -1;
    // A row with a single category offers no choice, so it gets no hover effect.
    if (categories.size() > 1) {
        int32_t x = 0, y = 0;
        screens->GetCursorPosition(&x, &y);
        const int32_t margin = static_cast<int32_t>(spacing);
        if (y > top && y < bottom && x >= left + margin && x <= right - margin)
            hovered = CategoryAt(x);
    }
    // Drawn before the texts, so that the highlight lies behind them. In radio mode the hover
    // shows in the radio image instead.
    if (hovered >= 0 && !radioMode) {
        if (const GizmoFrame* frame = GetAttributeFrame(1)) {
            const Category& category = categories[hovered];
            DrawImage(frame->surface, 0, 0, MenuDraw::GetTarget(),
                      static_cast<int>(static_cast<float>(left + category.leftX) - spacing / 2.0f), top,
                      category.rightX - category.leftX, bottom - top);
        }
    }

    for (size_t i = 0; i < categories.size(); ++i) {
        const Category& category = categories[i];
        const bool isSelected = static_cast<int32_t>(i) == selected;
        const std::string text = CategoryselectTranslated(category.text);
        float boxTop = static_cast<float>(top), boxBottom = static_cast<float>(bottom);
        float boxLeft = static_cast<float>(left + category.leftX);
        if (radioMode) {
            // Four consecutive frames are expected from radioFrame on: plain, selected, hovered,
            // and selected with hover. With radioFrame 2, the selected category under the cursor
            // uses frame 2 + 1 + 2 = 5.
            const int32_t index = radioFrame + (isSelected ? 1 : 0) + (static_cast<int32_t>(i) == hovered ? 2 : 0);
            if (const GizmoFrame* frame = GetAttributeFrame(index)) {
                const int32_t w = frame->right - frame->left, h = frame->bottom - frame->top;
                // The image is centred vertically, and the text box then takes the image's top and
                // bottom so that text and image line up.
                const int32_t y = top + (bottom - top - h) / 2;
                DrawImage(frame->surface, 0, 0, MenuDraw::GetTarget(), left + category.leftX, y, w, h);
                boxTop = static_cast<float>(y);
                boxBottom = static_cast<float>(y + h);
            }
            boxLeft += static_cast<float>(radioField);
            screens->SelectFont(font1);
        } else {
            const char* font2 = GetFont2Name();
            // The second font marks the selection only if the attributes name one; otherwise the
            // first font serves for both states. Radio mode keeps the first font because its image
            // already shows the selection.
            screens->SelectFont(isSelected && font2 && *font2 ? font2 : font1);
        }
        screens->DrawTextLeft(text.c_str(), boxTop, boxBottom, boxLeft, static_cast<float>(left + category.rightX));
    }
}

} // namespace tarn
