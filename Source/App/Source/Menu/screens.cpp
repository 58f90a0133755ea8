/*
 * Runs the menus as a set of layers, each holding pages of linked gizmos, with the layers on show
 * joined in a stack from bottom_ to top_. ProcessFrameInput advances the menu clock and the fade,
 * reduces the mouse to one event kind, finds the gizmo under the cursor and passes it the event,
 * then handles the keys; Draw paints the stack from the bottom up, with messages, drag icon and
 * tooltip over it. Page changes go through SwitchToPage, which completes at once or leaves the
 * page in pending_ until RunFade reaches black. Gizmos are owned through raw chains, while the
 * hover, the focus and the tooltip only point at them, so ForgetGizmo has to run before a gizmo is
 * deleted. A page can stand for another through its alias, so code that wants a page's gizmos
 * calls Resolve first.
 */
#include "App/Source/Menu/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/scenedisplay.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"

namespace tarn {

namespace {
// Set by the constructor or SetCurrent, and reset by the destructor only if it still points at the
// object being destroyed.
Options_Screens* gScreensObject = nullptr;

// A null on either side never matches, not even another null, so lookups by a null name find
// nothing.
bool ScreensSameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

const char* NameOf(const Options_BaseLocation* location) { return location->GetName(); }

// Copies the text into a field of size bytes, cut to fit and terminated.
void CopyField(char* field, size_t size, const char* text)
{
    if (!text)
        text = "";
    std::strncpy(field, text, size - 1);
    // strncpy writes no terminator when the text has size - 1 characters or more, so the last byte
    // is set by hand. The size must be at least 1, or size - 1 would wrap around.
    field[size - 1] = '\0';
}

// Calls fn on every gizmo of the chain and, depth first, on their children.
template <typename Fn> void ForEachInTree(Options_BaseGizmo* first, Fn&& fn)
{
    // The sibling link is read after fn has run, so fn must neither delete nor unlink the gizmo it
    // is given. Use ForEachInChain for that.
    for (Options_BaseGizmo* g = first; g; g = g->GetNextSibling()) {
        fn(g);
        ForEachInTree(g->GetChild(0), fn);
    }
}

// The next link is taken before fn runs, so fn may delete its own gizmo, though not the one after
// it. Children are not visited.
template <typename Fn> void ForEachInChain(Options_BaseGizmo* first, Fn&& fn)
{
    for (Options_BaseGizmo* g = first; g;) {
        Options_BaseGizmo* next = g->GetNextSibling();
        fn(g);
        g = next;
    }
}

// The caller's head pointer is left dangling, so an owner that lives on has to null it, as
// DestroyAll does.
void ScreensDeleteChain(Options_BaseGizmo* first)
{
    ForEachInChain(first, [](Options_BaseGizmo* g) { delete g; });
}

// The last gizmo of the chain that contains the point.
Options_BaseGizmo* LastContaining(Options_BaseGizmo* first, int32_t x, int32_t y)
{
    Options_BaseGizmo* found = nullptr;
    // The walk goes on after a hit because chains are drawn in this same order: a later gizmo is
    // painted over an earlier one and should get the mouse.
    for (Options_BaseGizmo* g = first; g; g = g->GetNextSibling()) {
        if (g->Contains(x, y))
            found = g;
    }
    return found;
}

// The gizmo's old link is cut first, or siblings from an earlier chain would come along with it.
// Appending at the end also makes it the topmost of the chain when drawn.
void AppendToChain(Options_BaseGizmo*& first, Options_BaseGizmo* gizmo)
{
    gizmo->SetNextSibling(nullptr);
    if (!first) {
        first = gizmo;
        return;
    }
    Options_BaseGizmo* last = first;
    while (last->GetNextSibling())
        last = last->GetNextSibling();
    last->SetNextSibling(gizmo);
}
} // namespace

// Several things can happen in one frame but only one kind is returned, so later checks override
// earlier ones: wheel over right over middle over left. With the left button held while the right
// one goes down, the result is kMouseRightPress. The exception is a left release, which returns at
// once so that nothing can hide it.
int32_t ClassifyMouseEvent(const MouseButtons& now, const MouseButtons& before, float secondsSincePress)
{
    int32_t kind = kMouseNone;
    if (now.left && !before.left)
        kind = secondsSincePress > Options_Screens::kDoublePressTime ? kMousePress : kMouseDoublePress;
    else if (!now.left && before.left)
        return kMouseRelease;
    if (!now.left && !before.left)
        kind = kMouseMove;
    if (now.left && before.left)
        kind = kMouseHeld;
    if (now.middle && !before.middle)
        kind = kMouseMiddlePress;
    else if (!now.middle && before.middle)
        kind = kMouseMiddleRelease;
    else if (now.middle && before.middle)
        kind = kMouseMiddleHeld;
    if (now.right && !before.right)
        kind = kMouseRightPress;
    else if (!now.right && before.right)
        kind = kMouseRightRelease;
    else if (now.right && before.right)
        kind = kMouseRightHeld;
    if (now.wheel != 0)
        kind = now.wheel >= 1 ? kMouseWheelUp : kMouseWheelDown;
    return kind;
}

// Half of cx is the cursor's share of the screen width; the offset comes off and the scale is
// divided out. At width 1024, scale 1 and no offset, cx = 1 gives 512 + 1 = 513. With an offset of
// 128, cx = 0 gives -128 + 1 = -127, so a cursor outside the menu area yields values outside the
// virtual screen. Width, height and scales must not be zero.
void CursorToVirtual(const MenuSpace& space, float cx, float cy, int32_t* x, int32_t* y)
{
    const float w = static_cast<float>(space.screenWidth);
    const float h = static_cast<float>(space.screenHeight);
    *x = static_cast<int32_t>(std::trunc(w * (cx * 0.5f - space.offsetX / w) / space.scaleX)) + 1;
    *y = static_cast<int32_t>(std::trunc(h * (cy * 0.5f - space.offsetY / h) / space.scaleY)) + 1;
}

// Shrinks by 0.01 at a time and measures again at each step, so it needs no assumption that text
// width follows the scale exactly. If the width were 1000 times the scale and the screen 485 wide,
// a start of 0.50 would measure 500, then 490, then 480, and 0.48 would be returned. The result
// never falls below 0.01, even if the text is still too wide there.
float FitTooltipScale(float startScale, float screenWidth, float (*widestAt)(float scale, void* context),
                      void* context)
{
    constexpr float kStep = 0.01f;
    float scale = startScale;
    while (scale > kStep && widestAt(scale, context) >= screenWidth)
        scale -= kStep;
    return std::max(scale, kStep);
}

// ---- Options_Page ----

Options_Page::Options_Page(Options_Screens* owner) : screens(owner) {}

Options_Page::~Options_Page() { ScreensDeleteChain(firstGizmo); }

// Follows one alias step only: the target's own alias is ignored, so two pages naming each other
// cannot loop. An alias that matches no page falls back to the page itself. The name is looked up
// on each call, so the target may be added later than the alias.
Options_Page* Options_Page::Resolve()
{
    if (alias.empty() || !screens)
        return this;
    Options_Page* target = screens->FindPage(alias.c_str());
    return target ? target : this;
}

// Links and counts only. AddGizmoToPage is the call that also gives the gizmo its screens, page,
// layer and position.
void Options_Page::AppendGizmo(Options_BaseGizmo* gizmo)
{
    AppendToChain(firstGizmo, gizmo);
    ++gizmoCount;
}

// Finds only gizmos in the page's own chain, so a container's child gives false. On true the gizmo
// has been deleted and the caller's pointer is dead.
bool Options_Page::RemoveGizmo(Options_BaseGizmo* gizmo)
{
    if (!gizmo)
        return false;
    Options_BaseGizmo* before = nullptr;
    Options_BaseGizmo* g = firstGizmo;
    while (g && g != gizmo) {
        before = g;
        g = g->GetNextSibling();
    }
    if (!g)
        return false;
    if (before)
        before->SetNextSibling(gizmo->GetNextSibling());
    else
        firstGizmo = gizmo->GetNextSibling();
    gizmo->SetNextSibling(nullptr);
    --gizmoCount;
    if (highlight == gizmo)
        highlight = nullptr;
    if (screens) {
        // Both calls must come before the delete, since pointers to the gizmo or its children may
        // still be held. The gizmo is already unlinked here, so firstGizmo is a surviving gizmo or
        // null and can take over the hover.
        screens->DropGizmoReferences(gizmo, firstGizmo);
        screens->ForgetGizmo(gizmo);
    }
    delete gizmo;
    return true;
}

// One pass notes the first and last eligible gizmo, the current one and the eligible one before
// it; the target is then chosen from these. Both directions wrap around, and disabled or
// unfocusable gizmos are skipped.
void Options_Page::MoveRollOver(bool down)
{
    // Only the page's own chain: a container's children follow their container.
    auto eligible = [](Options_BaseGizmo* g) { return g->IsFocusable() && !g->IsDisabled(); };
    Options_BaseGizmo* first = nullptr;
    Options_BaseGizmo* last = nullptr;
    Options_BaseGizmo* current = nullptr;
    Options_BaseGizmo* beforeCurrent = nullptr;
    for (Options_BaseGizmo* g = firstGizmo; g; g = g->GetNextSibling()) {
        if (!eligible(g))
            continue;
        if (!first)
            first = g;
        last = g;
        // A visual state above kSelected is what marks the current gizmo, whether the mouse or the
        // keys put it there. The first such gizmo counts.
        if (!current && g->GetVisualState() > Options_BaseGizmo::kSelected)
            current = g;
        else if (!current)
            beforeCurrent = g;
    }
    Options_BaseGizmo* target = nullptr;
    if (down) {
        Options_BaseGizmo* start = current ? current : firstGizmo;
        // Circles the chain from the gizmo after start, going through null back to firstGizmo,
        // until it meets start again. For A, B, C with B disabled and C current, the step after C
        // is null, then A, which is taken. If only the current gizmo is eligible the loop finds
        // nothing and first, the same gizmo, is used.
        for (Options_BaseGizmo* g = start ? start->GetNextSibling() : nullptr; g != start;
             g = g ? g->GetNextSibling() : firstGizmo) {
            if (g && eligible(g)) {
                target = g;
                break;
            }
        }
        if (!target)
            target = first;
    } else {
        // Without a current gizmo, or with the current one first in line, going up lands on the
        // last.
        target = current && beforeCurrent ? beforeCurrent : last;
    }
    // Each gizmo of the page is told to leave before the target is entered, so a roll-over left by
    // the mouse does not stay lit beside the new one.
    ForEachInChain(firstGizmo, [](Options_BaseGizmo* g) { g->OnMouseLeave(); });
    // Remembered so that DispatchMouse can end the key-made roll-over when the mouse enters
    // another gizmo.
    highlight = target;
    if (!target)
        return;
    target->OnMouseEnter();
    // Enter then clicks what the keys have chosen.
    enterTarget = target->GetName();
}

// ---- Options_Layer ----

Options_Layer::Options_Layer() = default;

Options_Layer::~Options_Layer()
{
    ScreensDeleteChain(firstGizmo);
    for (Options_Page* page = firstPage; page;) {
        // The link lives inside the page, so it has to be read before the page is deleted.
        Options_Page* next = page->nextPage;
        delete page;
        page = next;
    }
}

// A layer without a current page, or whose page has no background, contains no point at all.
// Otherwise the point must lie in both the layer's and the page's area.
bool Options_Layer::Contains(int x, int y) const
{
    if (!currentPage || currentPage->background.empty())
        return false;
    return Options_BaseLocation::Contains(x, y) && currentPage->Contains(x, y);
}

// The order is background, page gizmos, then the layer's own gizmos on top. HitTest relies on this
// when it tries the layer's gizmos first.
int32_t Options_Layer::Draw()
{
    Options_Page* page = currentPage ? currentPage->Resolve() : nullptr;
    // The background waits while something on the layer is busy (a scene loading), so
    // that what is being prepared is not shown half done.
    if (page && !page->background.empty() && !IsBusy() && screens)
        screens->DrawPageBackground(page);
    if (page)
        ForEachInChain(page->firstGizmo, [](Options_BaseGizmo* g) { g->Draw(); });
    ForEachInChain(firstGizmo, [](Options_BaseGizmo* g) { g->Draw(); });
    return 0;
}

// Takes the page over, as the layer's destructor deletes it. The page does not become current
// here; CompleteSwitch does that.
void Options_Layer::AddPage(Options_Page* page)
{
    page->layer = this;
    page->nextPage = nullptr;
    if (!firstPage) {
        firstPage = page;
    } else {
        Options_Page* last = firstPage;
        while (last->nextPage)
            last = last->nextPage;
        last->nextPage = page;
    }
    ++pageCount;
}

void Options_Layer::AppendGizmo(Options_BaseGizmo* gizmo) { AppendToChain(firstGizmo, gizmo); }

void Options_Layer::SetFocusSound(const char* name) { CopyField(focusSound, sizeof(focusSound), name); }
void Options_Layer::SetLostFocusSound(const char* name) { CopyField(lostFocusSound, sizeof(lostFocusSound), name); }

void Options_Layer::LeavePage()
{
    ForEachInChain(firstGizmo, [](Options_BaseGizmo* g) { g->OnPageLeave(); });
    if (currentPage)
        ForEachInTree(currentPage->Resolve()->firstGizmo, [](Options_BaseGizmo* g) { g->OnPageLeave(); });
}

void Options_Layer::RunPendingPageEntry()
{
    if (!pageEntered)
        return;
    // Cleared before the handlers run: if one of them switches pages on this layer, CompleteSwitch
    // sets the flag again, and clearing it afterwards would lose that page's entry.
    pageEntered = false;
    ForEachInChain(firstGizmo, [](Options_BaseGizmo* g) { g->OnPageEnter(); });
    if (currentPage) {
        Options_Page* page = currentPage->Resolve();
        ForEachInTree(page->firstGizmo, [](Options_BaseGizmo* g) { g->OnPageEnter(); });
        page->ResetEnterTarget();
        // A roll-over chosen by the keys on an earlier visit does not carry over.
        page->highlight = nullptr;
    }
}

// Once one gizmo reports busy the rest are no longer asked, so IsBusy must not be relied on to do
// work for each gizmo.
bool Options_Layer::IsBusy() const
{
    bool busy = false;
    ForEachInChain(firstGizmo, [&](Options_BaseGizmo* g) { busy = busy || g->IsBusy(); });
    if (currentPage)
        ForEachInChain(currentPage->Resolve()->firstGizmo, [&](Options_BaseGizmo* g) { busy = busy || g->IsBusy(); });
    return busy;
}

// Only pointer values are compared, and children are searched too. CompleteSwitch uses this to
// decide whether the keyboard focus survives a page change.
bool Options_Layer::HoldsGizmo(const Options_BaseGizmo* gizmo) const
{
    bool found = false;
    ForEachInTree(firstGizmo, [&](Options_BaseGizmo* g) { found = found || g == gizmo; });
    if (currentPage)
        ForEachInTree(currentPage->Resolve()->firstGizmo, [&](Options_BaseGizmo* g) { found = found || g == gizmo; });
    return found;
}

int32_t Options_NormalLayer::UpdateGizmos()
{
    if (currentPage) {
        Options_Page* page = currentPage->Resolve();
        // A positive closeTimer makes the page close itself after that many seconds of menu time.
        // The limit must be passed, not just reached: with closeTimer 2.0 and steps of 0.5, the
        // fourth update gives 2.0 and the fifth closes.
        if (page->closeTimer > 0.0f && screens) {
            page->closeTime += screens->GetFrameDelta();
            if (page->closeTime > page->closeTimer) {
                page->closeTime = 0.0f;
                // This may take the layer itself off the stack, so the function returns without
                // updating gizmos that are no longer on show.
                screens->DropPopupLayers();
                return 0;
            }
        }
        ForEachInTree(page->firstGizmo, [](Options_BaseGizmo* g) { g->Update(); });
    }
    ForEachInChain(firstGizmo, [](Options_BaseGizmo* g) { g->Update(); });
    return 0;
}

// ---- Options_Screens: life ----

// ---- GizmoIterator ----

GizmoIterator::GizmoIterator(Options_Screens* screens) : screens_(screens)
{
    if (!screens_) {
        state_ = kFinished;
        return;
    }
    // Visits the always-updated gizmos, then for each layer its own gizmos and each page's chain.
    // Layers come in the order they were added, on the stack or not. Children are left to the
    // caller, and pages are taken without Resolve, so an alias does not make its target's gizmos
    // appear twice.
    current_ = screens_->alwaysUpdated_;
    Settle();
}

// Steps on through the present gizmo's link, so a loop body must not delete that gizmo.
void GizmoIterator::Next()
{
    if (IsDone())
        return;
    current_ = current_ ? current_->GetNextSibling() : nullptr;
    Settle();
}

void GizmoIterator::EnterNextLayer()
{
    // Coming from the always-updated chain the walk starts at layer 0; otherwise it moves one
    // layer on.
    layerIndex_ = state_ == kAlwaysUpdated ? 0 : layerIndex_ + 1;
    if (layerIndex_ >= screens_->layers_.size()) {
        state_ = kFinished;
        layer_ = nullptr;
        page_ = nullptr;
        return;
    }
    state_ = kLayerGizmos;
    layer_ = screens_->layers_[layerIndex_].layer;
    page_ = nullptr;
    current_ = layer_->firstGizmo;
}

// Moves on from an exhausted chain to the next chain that holds a gizmo.
void GizmoIterator::Settle()
{
    // Several empty chains may follow one another, hence the loop. With no always-updated gizmos
    // and a first layer that has none of its own, it goes from kAlwaysUpdated through kLayerGizmos
    // to kPageGizmos and stops at the first page's first gizmo. Afterwards there is either a gizmo
    // to return or the walk is finished.
    while (!current_ && !IsDone()) {
        switch (state_) {
        case kAlwaysUpdated:
            EnterNextLayer();
            break;
        case kLayerGizmos:
            state_ = kPageGizmos;
            page_ = layer_->firstPage;
            current_ = page_ ? page_->firstGizmo : nullptr;
            if (!page_)
                EnterNextLayer();
            break;
        case kPageGizmos:
            page_ = page_ ? page_->nextPage : nullptr;
            if (page_)
                current_ = page_->firstGizmo;
            else
                EnterNextLayer();
            break;
        default:
            state_ = kFinished;
            break;
        }
    }
}

// ---- ScreensEntry ----

void ScreensEntry::Reset()
{
    delete layer;
    // Nulling the pointer makes a second Reset harmless, as deleting null does nothing.
    layer = nullptr;
}

Options_Screens* Options_Screens::Get() { return gScreensObject; }

// The type's index doubles as the gizmo id. An unknown type gives a negative index and so null, as
// does a missing screens object.
Options_BaseGizmo* Options_Screens::FindUniqueGizmo(const char* typeName)
{
    const int32_t index = FindGizmoType(typeName);
    return gScreensObject && index >= 0 ? gScreensObject->GetGizmoById(index) : nullptr;
}

// The destructor resets the global itself, so a second call deletes null and does nothing. While
// the object is being torn down, Get still returns it.
void Options_Screens::Destroy() { delete gScreensObject; }

// Ownership does not move: the object that was current before is not deleted and has to be kept by
// someone else.
void Options_Screens::SetCurrent(Options_Screens* screens) { gScreensObject = screens; }

Options_Screens::Options_Screens()
{
    SetScreenSize(gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight(), gVidMan.IsTripleScreen(),
                  gVidMan.IsStretch());
    // The newest object becomes the current one. An older one stays alive, and its destructor then
    // leaves this pointer alone.
    gScreensObject = this;
    LoadTooltipLook();
}

// Neither part is required. Without the font DrawTooltip falls back to the default font, and
// without the background picture it fills a plain rectangle.
void Options_Screens::LoadTooltipLook()
{
    auto font = std::make_unique<MenuFont>();
    font->fileName = kTooltipFontFile;
    font->SetColour(0xFFFFFFFF);
    if (font->Load())
        tooltipFont_ = std::move(font);
    tooltipBackground_ = LoadSurface(kTooltipBackground, false, true, false);
}

Options_Screens::~Options_Screens()
{
    DestroyAll();
    if (gScreensObject == this)
        gScreensObject = nullptr;
}

void Options_Screens::SetScreenSize(int32_t width, int32_t height, bool tripleScreen, bool stretch)
{
    // Both sides are replaced together, so 0 x 600 becomes 1024 x 768. CursorToVirtual divides by
    // the width and height.
    if (width <= 0 || height <= 0) {
        width = 1024;
        height = 768;
    }
    space_ = MenuSpace::FromScreen(width, height, tripleScreen, stretch);
}

void Options_Screens::ForgetGizmo(const Options_BaseGizmo* gizmo)
{
    // A gizmo takes its children with it: the hover, the focus and the tooltip let go of
    // it and of anything inside it, or the next frame's input would reach into freed
    // memory (a list's rows are made again while the cursor rests on one).
    const auto going = [gizmo](const Options_BaseGizmo* g) {
        // Walks up through the parents, so a pointer to anything inside the gizmo matches as well.
        // With a null gizmo any pointer that is set matches at once, which is how DestroyAll drops
        // them all.
        for (; g; g = g->GetParent())
            if (!gizmo || g == gizmo)
                return true;
        return false;
    };
    if (going(hovered_))
        hovered_ = nullptr;
    if (going(keyboardFocus_))
        keyboardFocus_ = nullptr;
    if (going(tooltipGizmo_))
        tooltipGizmo_ = nullptr;
    std::erase_if(sceneDisplays_, going);
}

void Options_Screens::DropGizmoReferences(const Options_BaseGizmo* gizmo, Options_BaseGizmo* hoverInstead)
{
    if (!gizmo)
        return;
    // Must be read before ForgetGizmo clears the hover. Only a hover on the gizmo itself moves to
    // the replacement; a hover on one of its children simply ends.
    const bool hovered = hovered_ == gizmo;
    // The qualified name runs this class's own version, past any override.
    Options_Screens::ForgetGizmo(gizmo);
    if (hovered && hoverInstead != gizmo)
        hovered_ = hoverInstead;
}

void Options_Screens::SetMenuColorEntry(const char* name, uint32_t colour)
{
    if (!name)
        return;
    uint32_t kept = 0;
    // The first colour set for a name stays: a later call with the same name, in any case, changes
    // nothing.
    if (FindMenuColorEntry(name, &kept))
        return;
    std::string upper(name);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    menuColours_.emplace_back(upper, colour);
}

bool Options_Screens::FindMenuColorEntry(const char* name, uint32_t* colour) const
{
    for (const auto& [entry, value] : menuColours_) {
        if (name && ScreensSameName(entry.c_str(), name)) {
            if (colour)
                *colour = value;
            return true;
        }
    }
    return false;
}

int32_t Options_Screens::DestroyAll()
{
    // A null gizmo clears the hover, the focus, the tooltip and the scene displays before anything
    // is freed.
    ForgetGizmo(nullptr);
    // All gizmos hear of the end while the others still exist, so a handler may still look one up.
    // Deleting starts only after this loop.
    for (GizmoIterator it(this); !it.IsDone(); it.Next())
        it.Get()->OnScreensDestroy();
    for (ScreensEntry& entry : layers_)
        entry.Reset();
    layers_.clear();
    ScreensDeleteChain(alwaysUpdated_);
    alwaysUpdated_ = nullptr;
    alwaysUpdatedCount_ = 0;
    top_ = bottom_ = nullptr;
    keyboardFocus_ = hovered_ = tooltipGizmo_ = nullptr;
    pending_ = lastLeft_ = nullptr;
    historyCount_ = 0;
    // The pending page has been dropped above, so this only takes the black off the screen;
    // nothing is left to complete.
    StopFade();
    sceneDisplays_.clear();
    ClearDrag();
    dragPicture_ = {};
    tooltipPicture_.reset();
    // The pictures and the tooltip background are let go before the surfaces they refer to are
    // cleared.
    tooltipBackground_ = nullptr;
    surfaces_.Clear();
    ReleaseSounds();
    ReleaseFonts();
    attributeSets_.Clear();
    menuColours_.clear();
    return 0;
}

// ---- Adding and finding ----

void Options_Screens::AddLayer(Options_Layer* layer)
{
    if (!layer)
        return;
    layer->screens = this;
    layer->visible = true;
    // From here on the screens own the layer and DestroyAll deletes it. It is not on the stack
    // yet: it shows once SwitchToPage goes to one of its pages.
    layers_.push_back(ScreensEntry{layer});
}

void Options_Screens::AddGizmoToPage(Options_BaseGizmo* gizmo, Options_Page* page)
{
    if (!gizmo || !page)
        return;
    // A gizmo added to an alias page lands on the page behind it, and gets that page's layer and
    // position.
    Options_Page* target = page->Resolve();
    gizmo->SetScreens(this);
    gizmo->SetPage(target);
    gizmo->SetLayer(target->layer);
    // Turns a position relative to the page into one on the virtual screen, so a gizmo must be
    // added only once. Offset takes the top before the left.
    gizmo->Offset(target->GetTop(), target->GetLeft());
    target->AppendGizmo(gizmo);
}

void Options_Screens::AddGizmoToLayer(Options_BaseGizmo* gizmo, Options_Layer* layer)
{
    if (!gizmo || !layer)
        return;
    gizmo->SetScreens(this);
    gizmo->SetLayer(layer);
    gizmo->Offset(layer->GetTop(), layer->GetLeft());
    // The layer's own gizmos carry the layer as their page: they belong to no page of it.
    Options_Page* asPage = nullptr;
    // With no page set, DispatchMouse leaves a key-made roll-over on the page alone when the mouse
    // enters such a gizmo.
    gizmo->SetPage(asPage);
    layer->AppendGizmo(gizmo);
}

// These gizmos have neither page nor layer, and UpdateGizmos runs them even when the stack is
// empty. The chain owns them until DestroyAll.
Options_BaseGizmo* Options_Screens::AddAlwaysUpdatedGizmo(Options_BaseGizmo* gizmo, const char* name)
{
    if (!gizmo)
        return nullptr;
    gizmo->SetScreens(this);
    gizmo->SetName(name);
    AppendToChain(alwaysUpdated_, gizmo);
    ++alwaysUpdatedCount_;
    return gizmo;
}

// Covers all layers and pages, shown or not, with their children; the always-updated chain is not
// included. Returns the number of gizmos initialised.
int32_t Options_Screens::InitAllGizmos()
{
    int32_t count = 0;
    auto init = [&](Options_BaseGizmo* g) {
        g->Init();
        ++count;
    };
    for (const ScreensEntry& entry : layers_) {
        Options_Layer* layer = entry.layer;
        for (Options_Page* page = layer->firstPage; page; page = page->nextPage)
            ForEachInTree(page->firstGizmo, init);
        ForEachInTree(layer->firstGizmo, init);
    }
    return count;
}

// With a parent, only that page's own chain is searched, without children. Without one, everything
// is searched, children included. In both cases the first match wins.
Options_BaseGizmo* Options_Screens::FindGizmo(const char* name, Options_Page* parent)
{
    if (!name)
        return nullptr;
    Options_BaseGizmo* found = nullptr;
    auto match = [&](Options_BaseGizmo* g) {
        if (!found && ScreensSameName(g->GetName(), name))
            found = g;
    };
    if (parent) {
        ForEachInChain(parent->Resolve()->firstGizmo, match);
        return found;
    }
    for (GizmoIterator it(this); !it.IsDone() && !found; it.Next()) {
        match(it.Get());
        ForEachInTree(it.Get()->GetFirstChild(), match);
    }
    return found;
}

Options_Page* Options_Screens::FindPage(const char* name)
{
    Options_Page* found = nullptr;
    for (const ScreensEntry& entry : layers_) {
        Options_Layer* layer = entry.layer;
        for (Options_Page* page = layer->firstPage; page; page = page->nextPage) {
            // The search does not stop at a match, so of two pages with the same name the one
            // added later is returned. FindLayer, by contrast, returns the first.
            if (ScreensSameName(NameOf(page), name))
                found = page;
        }
    }
    return found;
}

Options_Layer* Options_Screens::FindLayer(const char* name)
{
    for (const ScreensEntry& entry : layers_) {
        Options_Layer* layer = entry.layer;
        if (ScreensSameName(NameOf(layer), name))
            return layer;
    }
    return nullptr;
}

// Applies to each gizmo of that name in all layers and pages, not just the first one found.
void Options_Screens::SetGizmosEnabled(const char* name, bool enabled)
{
    auto set = [&](Options_BaseGizmo* g) {
        if (ScreensSameName(g->GetName(), name))
            g->SetDisabled(!enabled);
    };
    for (GizmoIterator it(this); !it.IsDone(); it.Next()) {
        set(it.Get());
        ForEachInTree(it.Get()->GetFirstChild(), set);
    }
}

// Plays a press and a release on a gizmo of the top layer's current page and returns what
// OnRelease gives, or 0 if no such gizmo is there. The gizmo is used again after OnPress, so its
// press handler must leave it alive. The cursor moves only until the next ProcessFrameInput reads
// the mouse.
int32_t Options_Screens::SimulateClick(const char* name)
{
    if (!top_ || !top_->currentPage || !name || !*name)
        return 0;
    Options_BaseGizmo* gizmo = FindGizmo(name, top_->currentPage);
    if (!gizmo)
        return 0;
    gizmo->OnPress();
    SetKeyboardFocus(gizmo);
    SetCursorPosition(gizmo->GetLeft(), gizmo->GetTop());
    return gizmo->OnRelease();
}

// ---- Page switch ----

const char* Options_Screens::GetCurrentPageName()
{
    Options_Page* page = GetCurrentPage();
    return page ? NameOf(page) : nullptr;
}

Options_Page* Options_Screens::GetCurrentPage() { return top_ ? top_->currentPage : nullptr; }

int32_t Options_Screens::GoToPage(const char* name, bool fade)
{
    // The multiplayer settings have a page of their own for hill-climb tracks, whose
    // one-by-one start the race rules must know about before the session is set up.
    if (name && strcasecmp(name, kMultiplayerSettingsPage) == 0) {
        char category[64] = {};
        const bool hillClimb = RaceSetup::GetSeasonRaceString(category, sizeof category, "Category", nullptr) == 0 &&
                               strcasecmp(category, "HILLCLIMB") == 0;
        // Written in both cases, so choosing another kind of track switches off what an earlier
        // hill climb left on.
        HillClimbStart::SetEnabled(hillClimb);
        if (hillClimb)
            name = kHillClimbSettingsPage;
    }
    Options_Page* page = FindPage(name);
    if (!page)
        return 0;
    return SwitchToPage(page, true, fade) ? 1 : 0;
}

bool Options_Screens::SwitchToPage(Options_Page* page, bool recordHistory, bool fade)
{
    if (!page)
        return false;
    // Another switch is still fading to black. Asking for the same page again changes nothing; for
    // a different page the first switch is completed at once, so its leave handlers and history
    // are not lost.
    if (pending_) {
        if (pending_ == page)
            return false;
        CompleteSwitch();
        StopFade();
    }
    Options_Layer* target = nullptr;
    for (const ScreensEntry& entry : layers_) {
        Options_Layer* layer = entry.layer;
        if (layer == page->layer)
            target = layer;
    }
    // The page's layer must have been added to these screens, or the switch is refused before any
    // state changes.
    if (!target)
        return false;
    pending_ = page;
    // A running notice ends with the page change, and the new page then appears without a fade.
    if (noticeTime_ > 0.0f) {
        noticeTime_ = -1.0f;
        fade = false;
    }
    if (target->type == kLayerModal)
        fade = false;
    const bool topModal = top_ && top_->type == kLayerModal;
    // Popups stay out of the history. Going from page A to a popup records nothing but leaves A in
    // lastLeft_; going on from the popup to page B then pushes A, so GoBack on B returns to A and
    // not to the popup. Both flags are settled now because a faded switch completes frames later.
    pushHistory_ = recordHistory && !topModal && target->type != kLayerModal;
    pushLastLeft_ = topModal && target->type != kLayerModal;
    if (fade) {
        fading_ = true;
        fadeElapsed_ = 0.0f;
        fadeAlpha_ = 0;
    } else {
        CompleteSwitch();
    }
    return true;
}

void Options_Screens::PushHistory(Options_Page* page)
{
    if (!page)
        return;
    // When the array is full the oldest entry is shifted out, so going back reaches the latest
    // kHistorySize pages at most.
    if (historyCount_ == kHistorySize) {
        for (int i = 1; i < kHistorySize; ++i)
            history_[i - 1] = history_[i];
        --historyCount_;
    }
    history_[historyCount_++] = page;
}

void Options_Screens::CompleteSwitch()
{
    Options_Page* page = pending_;
    if (!page)
        return;
    Options_Layer* target = page->layer;
    if (top_) {
        if (pushHistory_)
            PushHistory(top_->currentPage);
        top_->LeavePage();
        // Has to come before lastLeft_ is overwritten below: here it still names the page that was
        // left when the popup opened.
        if (pushLastLeft_)
            PushHistory(lastLeft_);
        lastLeft_ = top_->currentPage;
        if (lastLeft_)
            ForEachInChain(lastLeft_->Resolve()->firstGizmo, [](Options_BaseGizmo* g) { g->ReleaseImages(); });
    }
    // The target may already be on the stack, even at the top when the new page is on the same
    // layer. Linking it a second time without removing it first would corrupt the up and down
    // links.
    TakeOffStack(target);
    PutOnTop(target);
    target->currentPage = page;
    // Checked only after the new page is in place, so the focus survives just when its gizmo is on
    // the layer and page now shown.
    if (keyboardFocus_ && !IsOnTopLayer(keyboardFocus_))
        keyboardFocus_ = nullptr;
    // Only a mark: the entry handlers run later, from whichever of UpdateGizmos or Draw comes
    // first.
    target->pageEntered = true;
    if (target->type == kLayerFullscreen) {
        // Nothing below a fullscreen layer would be seen, so those layers leave the stack and the
        // layer becomes both top_ and bottom_.
        while (target->down) {
            Options_Layer* below = target->down;
            below->LeavePage();
            TakeOffStack(below);
        }
    }
    pending_ = nullptr;
    pushHistory_ = false;
    pushLastLeft_ = false;
}

bool Options_Screens::IsOnTopLayer(Options_BaseGizmo* gizmo) const { return top_ && top_->HoldsGizmo(gizmo); }

void Options_Screens::TakeOffStack(Options_Layer* layer)
{
    // A layer alone on the stack has no links, so bottom_ has to be compared as well. A layer that
    // is not on the stack is ignored, and callers need not check.
    const bool onStack = layer == bottom_ || layer->down || layer->up;
    if (!onStack)
        return;
    // Joins the two neighbours: with A, B, C from bottom to top, removing B makes C the layer
    // above A and A the one below C.
    if (layer->down)
        layer->down->up = layer->up;
    if (layer->up)
        layer->up->down = layer->down;
    if (top_ == layer)
        top_ = layer->down;
    if (bottom_ == layer)
        bottom_ = layer->up;
    layer->up = layer->down = nullptr;
    // Otherwise the next drag or release would still reach a gizmo on a layer no longer shown.
    if (hovered_ && hovered_->GetLayer() == layer)
        hovered_ = nullptr;
}

// The layer must be off the stack, since its old links are overwritten without being undone.
void Options_Screens::PutOnTop(Options_Layer* layer)
{
    layer->down = top_;
    layer->up = nullptr;
    if (top_)
        top_->up = layer;
    top_ = layer;
    if (!bottom_)
        bottom_ = layer;
}

// One clock covers both halves: black rises until kFadeOutTime, the page is switched there, and
// the black then clears over kFadeInTime. While pending_ is set the first half is running.
void Options_Screens::RunFade(float dt)
{
    if (!fading_)
        return;
    fadeElapsed_ += dt;
    if (pending_) {
        if (fadeElapsed_ >= kFadeOutTime) {
            // Held at black until the new page is in place.
            fadeElapsed_ = kFadeOutTime;
            fadeAlpha_ = 255;
            Render::SetScreenFade(0, 0, 0, fadeAlpha_);
            CompleteSwitch();
            return;
        }
    }
    if (fadeElapsed_ <= kFadeOutTime) {
        // A quarter of the way out, 255 * 0.75 = 191.25 rounds to 191 and the alpha is 64. A
        // quarter of the way back in, the line below the next test gives 255 - 64 = 191.
        fadeAlpha_ = 255 - static_cast<int32_t>(std::lround(255.0f * (1.0f - fadeElapsed_ / kFadeOutTime)));
    } else if (fadeElapsed_ <= kFadeOutTime + kFadeInTime) {
        fadeAlpha_ = 255 - static_cast<int32_t>(std::lround(255.0f * (fadeElapsed_ - kFadeOutTime) / kFadeInTime));
    } else {
        fading_ = false;
        fadeAlpha_ = 0;
    }
    // The video layer draws the black over the finished frame.
    Render::SetScreenFade(0, 0, 0, fadeAlpha_);
}

// Leaves pending_ alone, so the caller has to complete or drop a waiting switch first; otherwise
// the page would stay pending with no fade to finish it.
void Options_Screens::StopFade()
{
    if (!fading_ && fadeAlpha_ == 0)
        return;
    fading_ = false;
    fadeAlpha_ = 0;
    Render::SetScreenFade(0, 0, 0, 0);
}

uint8_t Options_Screens::GoBack(bool fade)
{
    if (historyCount_ == 0)
        return 0;
    Options_Page* page = history_[historyCount_ - 1];
    // The entry is removed before the switch, and the switch is told not to record. With A and B
    // in the history and C shown, going back gives B, then A, instead of bouncing between B and C.
    --historyCount_;
    return SwitchToPage(page, false, fade) ? 1 : 0;
}

int32_t Options_Screens::DropLastHistoryEntry()
{
    if (historyCount_ > 0)
        --historyCount_;
    return historyCount_;
}

const char* Options_Screens::GetHistoryPageName(bool newest)
{
    if (newest)
        return historyCount_ >= 2 ? NameOf(history_[historyCount_ - 1]) : nullptr;
    return lastLeft_ ? NameOf(lastLeft_) : nullptr;
}

bool Options_Screens::DropPopupLayers()
{
    bool removed = false;
    // A popup with nothing beneath it stays, so this never empties the stack.
    while (top_ && top_->type == kLayerModal && top_->down) {
        TakeOffStack(top_);
        removed = true;
    }
    CloseDynamicPopup();
    return removed;
}

void Options_Screens::RemoveLayer(const char* name)
{
    if (Options_Layer* layer = FindLayer(name))
        RemoveLayer(layer);
}

// The layer is hidden, not deleted: it stays in layers_, can still be found by name and can be
// shown again by a page switch.
void Options_Screens::RemoveLayer(Options_Layer* layer)
{
    if (!layer)
        return;
    layer->LeavePage();
    if (layer->currentPage)
        ForEachInChain(layer->currentPage->Resolve()->firstGizmo, [](Options_BaseGizmo* g) { g->ReleaseImages(); });
    TakeOffStack(layer);
}

void Options_Screens::RemoveAllLayers()
{
    // Each top layer goes by itself, not by its name: two layers may share a name.
    while (top_)
        RemoveLayer(top_);
}

// ---- The input step ----

void Options_Screens::GetCursorPosition(int32_t* x, int32_t* y) const
{
    if (x)
        *x = cursorX_;
    if (y)
        *y = cursorY_;
}

void Options_Screens::SetCursorPosition(int32_t x, int32_t y)
{
    cursorX_ = x;
    cursorY_ = y;
}

// Only the top layer can be hit, even where lower layers are visible. The layer's own gizmos go
// first because they are drawn over the page's.
Options_BaseGizmo* Options_Screens::HitTest(int32_t x, int32_t y)
{
    if (!top_)
        return nullptr;
    Options_BaseGizmo* found = LastContaining(top_->firstGizmo, x, y);
    if (!found && top_->currentPage)
        found = LastContaining(top_->currentPage->Resolve()->firstGizmo, x, y);
    // Goes down one level: a child under the cursor is preferred to its container, but children of
    // that child are not looked at.
    if (found && found->GetChild(0)) {
        if (Options_BaseGizmo* child = LastContaining(found->GetChild(0), x, y))
            found = child;
    }
    return found;
}

int32_t Options_Screens::ProcessFrameInput()
{
    // The menus' own clock is the game's step, but a paused session (the monitor over a
    // waiting race) steps the game by 0: there the real frame time runs the menus, or a
    // page's fade, and the page change behind it, would never end.
    const double gameStep = gVidMan.GetFrameTimeStep();
    frameDelta_ = static_cast<float>(gameStep > 0.0 ? gameStep : gVidMan.GetInputTimeStep());
    totalTime_ += frameDelta_;
    RunFade(frameDelta_);
    state_ = 2;

    const MouseState& mouse = HWInput::GetMouseState();
    CursorToVirtual(space_, mouse.normalX, mouse.normalY, &cursorX_, &cursorY_);
    // Read before the fade test, so a wheel turn made during a fade is thrown away with the
    // buttons.
    buttons_.wheel = HWInput::TakeWheelDelta();
    // A button already down when the fade begins therefore shows up as a release, and as a new
    // press if it is still held when the fade ends.
    if (fading_) {
        // While the page fades nothing is pressed.
        buttons_ = MouseButtons{};
    } else {
        buttons_.left = mouse.buttons[0];
        buttons_.middle = mouse.buttons[1];
        buttons_.right = mouse.buttons[2];
    }
    // Advanced before classifying and reset after, so a press is judged by the time since the
    // press before it.
    sincePress_ += frameDelta_;
    eventKind_ = ClassifyMouseEvent(buttons_, previousButtons_, sincePress_);
    if (buttons_.left && !previousButtons_.left)
        sincePress_ = 0.0f;

    Options_BaseGizmo* previous = hovered_;
    const int32_t kind = eventKind_;
    // The hover is not looked up again on held or release frames, so a drag and its release go to
    // the gizmo that was pressed, even once the cursor has left it. kMouseMove stands for any
    // frame with the left button up and nothing else going on, so hovering is refreshed even when
    // the mouse rests.
    if (kind == kMousePress || kind == kMouseDoublePress || kind == kMouseMove || kind == kMouseRightPress ||
        kind == kMouseMiddlePress || !hovered_)
        hovered_ = HitTest(cursorX_, cursorY_);
    // A gizmo left for one of another layer is not told: the layer above covers it.
    if (hovered_ != previous && previous && (!hovered_ || hovered_->GetPage() == previous->GetPage()))
        previous->OnMouseLeave();
    if (hovered_ != previous || !hovered_)
        hoverTime_ = 0.0f;
    else if (hoverTime_ < kTooltipDelay + kTooltipFade)
        hoverTime_ += frameDelta_;

    DispatchMouse(kind, previous);
    ReadKeys();
    ProcessKeys(keyCodes_, keyCount_, 0);
    if (menuResult_ == 5)
        UpdateGizmos();

    // Updated only after DispatchMouse, which takes a value still at 0 as the first frame of a
    // left-button drag.
    heldTime_ = kind == kMouseHeld ? heldTime_ + frameDelta_ : 0.0f;
    StepFrameRate();
    StepTooltip();

    previousButtons_ = buttons_;
    previousCursorX_ = cursorX_;
    previousCursorY_ = cursorY_;
    previousEventKind_ = eventKind_;
    return 0;
}

// The gizmo is read again for its sound after its handler returns, so a handler must not delete
// its own gizmo. A press or release result of 0 is what lets the sound play.
void Options_Screens::DispatchMouse(int32_t kind, Options_BaseGizmo* previous)
{
    Options_BaseGizmo* g = hovered_;
    if (!g)
        return;
    switch (kind) {
    case kMousePress:
    case kMouseDoublePress:
    case kMouseRightPress: {
        const int32_t result = kind == kMouseRightPress ? g->OnRightPress() : g->OnPress();
        if (result == 0)
            PlayGizmoSound(g->GetClickSound(), true);
        // A double press is a full press as well: OnPress has already run, and OnDoubleClick comes
        // on top of it.
        if (kind == kMouseDoublePress)
            g->OnDoubleClick();
        break;
    }
    case kMouseRelease:
    case kMouseRightRelease: {
        const int32_t result = kind == kMouseRightRelease ? g->OnRightRelease() : g->OnRelease();
        if (result == 0)
            PlayGizmoSound(g->GetReleaseSound(), false);
        if (IsDragging()) {
            // The hover still names the gizmo the drag began on, so the drop target has to be
            // looked up at the cursor. The drag ends here whether or not anything accepts it.
            if (Options_BaseGizmo* under = HitTest(cursorX_, cursorY_)) {
                if (under->CanAcceptDrop(dragKind_.c_str()))
                    under->AcceptDrop(dragKind_.c_str(), dragData_.data(), static_cast<int32_t>(dragData_.size()));
            }
            ClearDrag();
        }
        break;
    }
    case kMouseMove:
        // Move events come on each idle frame; comparing with the previous hover makes
        // OnMouseEnter and its sound happen once per entry.
        if (g != previous) {
            // The mouse takes the roll-over back from the keys.
            Options_Page* page = g->GetPage();
            if (page && page->highlight && page->highlight != g) {
                page->highlight->OnMouseLeave();
                page->highlight = nullptr;
            }
            if (g->OnMouseEnter() == 0)
                PlayGizmoSound(g->GetFocusSound(), false);
        }
        break;
    case kMouseHeld:
    case kMouseRightHeld:
        if (heldTime_ == 0.0f)
            g->OnDragStart();
        g->OnDrag();
        PlayGizmoSound(g->GetDragSound(), false);
        break;
    case kMouseWheelUp:
        g->OnWheelUp();
        break;
    case kMouseWheelDown:
        g->OnWheelDown();
        break;
    default:
        break;
    }
}

void Options_Screens::ReadKeys()
{
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    // Cleared before the early return, or the last frame's keys would be processed a second time.
    keyCount_ = 0;
    if (!keysProcessed_)
        return;
    for (int i = 0; i < keyboard.eventCount && i < kMaxKeyEvents; ++i)
        keyCodes_[keyCount_++] = keyboard.events[i];
    keyRepeatTimer_ -= frameDelta_;
    if (!keyboardFocus_)
        return;
    static constexpr uint16_t kBackspace = 14;
    const bool backspaceHeld = (keyboard.status[kBackspace] & kKeyHeld) != 0;
    const bool backspaceFirst = keyCount_ > 0 && (keyCodes_[0] & 0xFF) == kBackspace;
    // Backspace repeats while held: one is sent, the timer is set to kBackspaceRepeat, and the
    // next goes out only when it has run down to 0. Other keys are passed on as a batch without
    // this limit, unless the batch begins with a backspace.
    if ((backspaceHeld || backspaceFirst) && keyRepeatTimer_ <= 0.0f) {
        keyboardFocus_->OnKeys(&kBackspace, 1);
        keyRepeatTimer_ = kBackspaceRepeat;
    } else if (keyCount_ > 0 && (keyCodes_[0] & 0xFF) != kBackspace) {
        keyboardFocus_->OnKeys(keyCodes_, keyCount_);
    }
}

void Options_Screens::ProcessKeys(const uint16_t* codes, int32_t count, uint8_t flags)
{
    for (int32_t i = 0; i < count; ++i) {
        // Fetched again for each key, because the click made by the key before may have changed
        // the page.
        Options_Page* page = GetCurrentPage();
        if (page)
            page = page->Resolve();
        switch (codes[i]) {
        // Code 1 clicks the page's escapeTarget and 28 its enterTarget, while 200 and 208 move the
        // roll-over up and down. An empty target makes SimulateClick do nothing.
        case 1:
            if (page)
                SimulateClick(page->escapeTarget.c_str());
            break;
        case 28:
            if (page)
                SimulateClick(page->enterTarget.c_str());
            break;
        case 200:
        case 208:
            if (page)
                page->MoveRollOver(codes[i] == 208);
            break;
        default:
            break;
        }
    }
    // Gets the whole batch, including the keys already acted on above.
    OnKeys(codes, count, flags);
}

void Options_Screens::StepFrameRate()
{
    for (int32_t i = 0; i < keyCount_; ++i) {
        if (keyCodes_[i] == kFrameRateKey) {
            frameRateShown_ = !frameRateShown_;
            frameRateFrames_ = 0;
            frameRateTime_ = 0.0f;
        }
    }
    if (!frameRateShown_)
        return;
    ++frameRateFrames_;
    frameRateTime_ += frameDelta_;
    // Averages over at least half a second to keep the number readable: 30 frames in 0.5 s show as
    // 60.
    if (frameRateTime_ >= 0.5f) {
        frameRate_ = static_cast<int32_t>(std::lround(frameRateFrames_ / frameRateTime_));
        frameRateFrames_ = 0;
        frameRateTime_ = 0.0f;
    }
}

void Options_Screens::StepTooltip()
{
    // Worked out afresh each frame, so the tooltip disappears as soon as the hover changes or the
    // option is turned off.
    tooltipGizmo_ = nullptr;
    tooltipOpacity_ = 0.0f;
    if (!hovered_ || hoverTime_ < kTooltipDelay || !TooltipsEnabled())
        return;
    tooltipGizmo_ = hovered_;
    // t runs from 0 to 1 over kTooltipFade and is squared for a soft start: halfway through, t is
    // 0.5 and the opacity 0.25.
    const float t = std::min(hoverTime_ - kTooltipDelay, kTooltipFade) / kTooltipFade;
    tooltipOpacity_ = t * t;
}

// ---- The update and draw steps ----

int32_t Options_Screens::UpdateGizmos()
{
    ForEachInChain(alwaysUpdated_, [](Options_BaseGizmo* g) { g->Update(); });
    if (!top_)
        return 0;
    // Only the top layer is updated; the layers beneath are still drawn but stand still. The
    // pending entry runs first so that gizmos see OnPageEnter before their first Update.
    top_->OnHover(cursorX_, cursorY_);
    top_->RunPendingPageEntry();
    top_->UpdateGizmos();
    return 0;
}

// Returns -1 when no menu is drawn, either because the stack is empty or because menuResult_ is
// outside 0 to 3 and 5.
int32_t Options_Screens::Draw()
{
    if (!top_) {
        DrawNoLayer();
        return -1;
    }
    if (menuResult_ < 0 || (menuResult_ >= 4 && menuResult_ != 5))
        return -1;
    // Needed here as well as in UpdateGizmos, since the input step calls that only while
    // menuResult_ is 5.
    top_->RunPendingPageEntry();
    ++pagesDrawn_;
    for (Options_Layer* layer = bottom_; layer; layer = layer->up) {
        if (layer->visible)
            layer->Draw();
    }
    // Messages and the notice age only on frames that are really drawn, so they do not run out
    // unseen while Draw returns early.
    AgeSystemMessages(frameDelta_);
    DrawSystemMessages();
    DrawDragIcon();
    DrawTooltip();
    if (frameRateShown_) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", frameRate_);
        DrawText(nullptr, text, 0.0f, 0.0f);
    }
    if (noticeTime_ > 0.0f)
        noticeTime_ -= frameDelta_;
    ReleaseIdleSurfaces();
    return 0;
}

// ---- Messages, notice, drag ----

void Options_Screens::AddSystemMessage(const char* text)
{
    if (!text)
        return;
    // A text already listed is not added again, nor is its time renewed. Case matters here, unlike
    // in name lookups.
    for (int32_t i = 0; i < messageCount_; ++i) {
        if (std::strcmp(messages_[i].text.CStr(), text) == 0)
            return;
    }
    if (messageCount_ == kSystemMessageLines) {
        for (int32_t i = 1; i < kSystemMessageLines; ++i)
            messages_[i - 1].Copy(messages_[i]);
        --messageCount_;
    }
    messages_[messageCount_++].Set(text, kMessageTime);
}

int32_t Options_Screens::GetSystemMessageCount() const { return messageCount_; }

const char* Options_Screens::GetSystemMessage(int32_t line) const
{
    return line >= 0 && line < messageCount_ ? messages_[line].text.CStr() : nullptr;
}

// Closes the gaps in place and keeps the order. If the second of A, B, C runs out, C is copied to
// slot 1, slot 2 is cleared and the count becomes 2.
void Options_Screens::AgeSystemMessages(float dt)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < messageCount_; ++i) {
        messages_[i].Tick(dt);
        if (messages_[i].IsActive()) {
            if (kept != i)
                messages_[kept].Copy(messages_[i]);
            ++kept;
        }
    }
    for (int32_t i = kept; i < messageCount_; ++i)
        messages_[i].Clear();
    messageCount_ = kept;
}

// While the time is above 0, the next SwitchToPage skips its fade and ends the notice.
void Options_Screens::SetNotice(const char* text, float seconds)
{
    notice_ = text ? text : "";
    noticeTime_ = seconds;
}

void Options_Screens::StartDrag(const char* kind, const void* data, int32_t size, const char* icon)
{
    if (!kind || !*kind)
        return;
    // The dragging gizmo's data may go away while the button is held (a list rebuilds
    // its rows), so the drop gets a copy of its own.
    if (size < 0 || size > kMaxDragData || (size > 0 && !data))
        return;
    dragKind_ = kind;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A size of 0 is allowed, even with null data, for a drag that is described by its kind alone.
    // Rejected arguments return earlier and leave a running drag as it was.
    dragData_.assign(bytes, bytes + size);
    dragIcon_ = icon ? icon : "";
}

void Options_Screens::ClearDrag()
{
    dragKind_.clear();
    dragData_.clear();
    dragIcon_.clear();
}

std::string Options_Screens::GetShownDragIcon()
{
    // The icon waits until the button has been held longer than kDragIconDelay, so a short click
    // does not flash one. A drag started without an icon shows none, not even kNoDropIcon.
    if (!IsDragging() || dragIcon_.empty() || heldTime_ <= kDragIconDelay)
        return {};
    Options_BaseGizmo* under = HitTest(cursorX_, cursorY_);
    if (under && under->CanAcceptDrop(dragKind_.c_str()))
        return dragIcon_;
    return kNoDropIcon;
}

// ---- Feature flags, scene displays ----

void Options_Screens::AddFeatureFlag(const char* name)
{
    if (!name || HasFeatureFlag(name))
        return;
    featureFlags_.emplace_back(name);
}

bool Options_Screens::HasFeatureFlag(const char* name) const
{
    for (const std::string& flag : featureFlags_) {
        if (ScreensSameName(flag.c_str(), name))
            return true;
    }
    return false;
}

void Options_Screens::AddSceneDisplay(Options_BaseGizmo* gizmo)
{
    // A view registers at each Init; it is listed once.
    if (gizmo && std::find(sceneDisplays_.begin(), sceneDisplays_.end(), gizmo) == sceneDisplays_.end())
        sceneDisplays_.push_back(gizmo);
}

void Options_Screens::RemoveSceneDisplay(Options_BaseGizmo* gizmo)
{
    sceneDisplays_.erase(std::remove(sceneDisplays_.begin(), sceneDisplays_.end(), gizmo), sceneDisplays_.end());
}

void Options_Screens::ResetSceneDisplays()
{
    // The loop runs over the live list, so ReleaseScene must not add or remove scene displays.
    for (Options_BaseGizmo* g : sceneDisplays_)
        g->ReleaseScene();
}

namespace {
// Kept outside the screens object, so a hold can be set before one exists and lasts beyond it.
bool gSceneLoadsHeld = false;
} // namespace

void Options_Screens::HoldSceneLoads(bool held)
{
    // Set before the loads are dropped, so anything that asks AreSceneLoadsHeld during the drop
    // already gets the new answer. Lifting the hold restarts nothing here.
    gSceneLoadsHeld = held;
    if (!held || !gScreensObject)
        return;
    for (Options_BaseGizmo* g : gScreensObject->sceneDisplays_) {
        if (auto* display = dynamic_cast<Options_SceneDisplay*>(g))
            display->DropRunningLoad();
    }
}

bool Options_Screens::AreSceneLoadsHeld() { return gSceneLoadsHeld; }

void Options_Screens::DropSceneDisplays()
{
    for (Options_BaseGizmo* g : sceneDisplays_) {
        if (auto* display = dynamic_cast<Options_SceneDisplay*>(g))
            display->DropScene();
    }
}

} // namespace tarn

namespace tarn {

// ---- Sounds and drawing ----

bool Options_Screens::TooltipsEnabled()
{
    // Both settings must be on. They are read at each call, so a changed option works without a
    // restart.
    return gPlayerFile[pf::MessageCenterDetail].Get() != 0 && gPlayerFile[pf::TooltipEnabled].Get();
}

void Options_Screens::DrawPageBackground(Options_Page* page)
{
    DrawPicture(page->backgroundPicture, page->background.c_str(), static_cast<float>(page->GetLeft()),
                static_cast<float>(page->GetTop()));
}

bool Options_Screens::DrawPicture(ScreensPicture& picture, const char* name, float x, float y)
{
    // The folders are searched for a new name, for one not found yet, and once the surface
    // found has been unloaded; a name drawn before is its loaded surface at once.
    MenuSurface* surface = nullptr;
    if (picture.requested == name && !picture.path.empty())
        surface = FindSurface(picture.path.c_str());
    // Also reached when the surface was unloaded since the last draw. A failed load leaves the
    // path empty, so the next call searches again.
    if (!surface) {
        surface = LoadSurface(name, false, true, true);
        picture.requested = name;
        picture.path = surface ? surface->name.CStr() : "";
    }
    if (!surface)
        return false;
    SurfaceRef* quad = PrepareQuad(picture.quad, surface->name.CStr(), x, y, static_cast<float>(surface->width),
                                 static_cast<float>(surface->height));
    return quad && quad->Draw(surfaces_);
}

// The quad is made on first use and then reused. If creation fails the pointer is emptied again,
// so the next call retries instead of drawing a half-made quad. It stores the surface's name, not
// a pointer, and so outlives an unloaded surface.
SurfaceRef* Options_Screens::PrepareQuad(std::unique_ptr<SurfaceRef>& quad, const char* surfaceName, float x, float y,
                                       float w, float h)
{
    if (!quad) {
        quad = std::make_unique<SurfaceRef>();
        if (!quad->Create(true)) {
            quad.reset();
            return nullptr;
        }
    }
    quad->name = surfaceName;
    quad->SetPosition(space_, x, y);
    quad->SetSize(space_, w, h);
    return quad.get();
}

void Options_Screens::DrawNoLayer()
{
    int width = 0;
    int height = 0;
    MenuDraw::GetTargetSize(&width, &height);
    if (cubeSurface* target = MenuDraw::GetTarget())
        MenuDraw::FillSurfaceRect(target, 0, 0, width, height, kNoLayerColour);
    DrawText(nullptr, "No draw stack available", 0.0f, 0.0f);
}

void Options_Screens::DrawSystemMessages()
{
    if (messageCount_ == 0)
        return;
    // A lower limit for the row height; all rows then share the height of the tallest. Two rows of
    // 16 make a box of 2 * 16 + 8 = 40, with the second text at 4 + 16 = 20.
    float lineHeight = 16.0f;
    float width = 0.0f;
    for (int32_t i = 0; i < messageCount_; ++i) {
        float w = 0.0f, h = 0.0f;
        if (MeasureText(nullptr, messages_[i].text.CStr(), &w, &h)) {
            width = std::max(width, w);
            lineHeight = std::max(lineHeight, h);
        }
    }
    constexpr float kMargin = 4.0f;
    const float boxWidth = std::min(width + 2.0f * kMargin, MenuSpace::kWidth);
    const float boxHeight = std::min(lineHeight * messageCount_ + 2.0f * kMargin, MenuSpace::kHeight);
    if (cubeSurface* target = MenuDraw::GetTarget()) {
        const MenuSpace& s = space_;
        const float x0 = s.offsetX, y0 = s.offsetY;
        // The box is laid out in virtual units and turned into pixels here, because the fill and
        // line calls work on the target directly, while DrawText is given virtual positions.
        const float x1 = x0 + s.scaleX * boxWidth, y1 = y0 + s.scaleY * boxHeight;
        MenuDraw::FillSurfaceRect(target, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                  static_cast<int>(y1 - y0), kMessageBackground);
        MenuDraw::DrawLine(x0, y0, x1, y0, kMessageFrame, target);
        MenuDraw::DrawLine(x1, y0, x1, y1, kMessageFrame, target);
        MenuDraw::DrawLine(x1, y1, x0, y1, kMessageFrame, target);
        MenuDraw::DrawLine(x0, y1, x0, y0, kMessageFrame, target);
    }
    for (int32_t i = 0; i < messageCount_; ++i)
        DrawText(nullptr, messages_[i].text.CStr(), kMargin, kMargin + lineHeight * i);
}
void Options_Screens::DrawDragIcon()
{
    const std::string icon = GetShownDragIcon();
    if (!icon.empty())
        DrawPicture(dragPicture_, icon.c_str(), static_cast<float>(cursorX_), static_cast<float>(cursorY_));
}

namespace {
// Travels through the untyped context of FitTooltipScale. The font and lines are input; lineHeight
// is a result that WidestTooltipLine fills in.
struct TooltipMeasure {
    MenuFont* font;
    const std::vector<std::string>* lines;
    float lineHeight;
};

// The widest line at the scale, in virtual units.
float WidestTooltipLine(float scale, void* context)
{
    auto* m = static_cast<TooltipMeasure*>(context);
    float widest = 0.0f;
    for (const std::string& line : *m->lines) {
        float w = 0.0f, h = 0.0f;
        if (Options_Screens::MeasureWith(m->font, line.c_str(), &w, &h, scale, scale)) {
            widest = std::max(widest, w);
            m->lineHeight = std::max(m->lineHeight, h);
        }
    }
    return widest;
}
} // namespace

void Options_Screens::DrawTooltip()
{
    // Chosen by StepTooltip during the input step. ForgetGizmo clears it if the gizmo goes away
    // before drawing, so it can be used here.
    Options_BaseGizmo* g = tooltipGizmo_;
    const DictString* tip = g ? g->GetTooltip(0) : nullptr;
    const char* text = tip ? tip->GetText() : nullptr;
    if (!text || !*text)
        return;
    const Options_BaseGizmo::TooltipLook& look = g->GetTooltipLook();
    // The gizmo's own tooltip font when the menus loaded it, else the screens' tooltip font.
    MenuFont* font = FindFont(look.fontName.CStr());
    if (!font)
        font = tooltipFont_.get();
    if (!font)
        font = GetDefaultFont();
    if (!font)
        return;
    std::vector<std::string> lines;
    // Splits at each bar and keeps empty parts: "a||b" gives three lines, the middle one blank.
    for (const char* p = text;;) {
        const char* bar = std::strchr(p, '|');
        lines.emplace_back(p, bar ? bar - p : std::strlen(p));
        if (!bar)
            break;
        p = bar + 1;
    }
    TooltipMeasure measure{font, &lines, 0.0f};
    const float scale = FitTooltipScale(look.fontScaleX, MenuSpace::kWidth, WidestTooltipLine, &measure);
    // Measured again at the final scale, since FitTooltipScale returns only the scale and measures
    // nothing when it starts at 0.01 or less. The line height used below comes from these
    // measurements.
    const float width = WidestTooltipLine(scale, &measure);
    const float height = measure.lineHeight * static_cast<float>(lines.size());
    constexpr float kMargin = 3.0f;
    float x = static_cast<float>(cursorX_);
    float y = static_cast<float>(cursorY_) + 20.0f;
    // Keeps the box inside the margins. The inner max stops the upper bound from falling below the
    // lower one, which std::clamp does not allow, so a tooltip too wide to fit starts at the left
    // margin.
    x = std::clamp(x, kMargin, std::max(kMargin, MenuSpace::kWidth - kMargin - width));
    y = std::clamp(y, kMargin, std::max(kMargin, MenuSpace::kHeight - kMargin - height));
    const uint32_t alpha = static_cast<uint32_t>(std::lround(tooltipOpacity_ * 255.0f));
    SurfaceRef* quad =
        tooltipBackground_ ? PrepareQuad(tooltipPicture_, tooltipBackground_->name.CStr(), x, y, width, height) : nullptr;
    if (quad) {
        // Replaces the top byte of the colour with the fade's alpha: 0xFF112233 at alpha 64
        // becomes 0x40112233.
        quad->SetColour((kTooltipBackgroundColour & 0x00FFFFFF) | (alpha << 24));
        quad->Draw(surfaces_);
    } else if (cubeSurface* target = MenuDraw::GetTarget()) {
        const uint32_t background = (look.backgroundColour & 0x00FFFFFF) | (alpha << 24);
        MenuDraw::FillSurfaceRect(target, static_cast<int>(space_.offsetX + space_.scaleX * x),
                                  static_cast<int>(space_.offsetY + space_.scaleY * y),
                                  static_cast<int>(space_.scaleX * width), static_cast<int>(space_.scaleY * height),
                                  background);
    }
    for (size_t i = 0; i < lines.size(); ++i)
        DrawWith(font, lines[i].c_str(), x, y + measure.lineHeight * static_cast<float>(i), scale, scale);
}

} // namespace tarn
