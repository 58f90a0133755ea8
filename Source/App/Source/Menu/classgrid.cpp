// The class grid, the class buttons and the class page's other buttons.
#include "App/Source/Menu/classgrid.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Builds and runs the class page: picture buttons are made from the class tree, laid out in a
// grid, and clicks on them are turned into a car selection and a next page. Entering the page
// settles the active selection first, then makes missing buttons, then arranges them. A click goes
// to the grid first, which may open or close a folder; otherwise the button copies the active
// selection into the car selection, narrows it to its class and picks the page from the makes
// found. Both selections live in CarClassManager, so the steps share state through it, along with
// the player file and the multiplayer host flag.
constexpr const char* kButtonType = "APP_BUTTON_SELECT_CLASS";
constexpr const char* kClassGridPage = "PAGE_SELECT_CLASS";
constexpr const char* kCarPage = "PAGE_SELECT_CAR_PYLOX";
constexpr const char* kExtremeClass = "QRLS_EXTREME";
// The five visual states: normal, pressed, rolled over, rolled over while pressed, disabled.
constexpr const char* kStatePictures[5] = {"Normal", "Normal", "MouseOver", "MouseOver", "Disabled"};

bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool InMultiplayer() { return gPlayerFile.GetGameMode() == kModeMultiplayer; }

// Builds a picture's file name, so "File" with state 2 gives
// "MenuButton_ClassSelect_File_MouseOver.tga". The state indexes a table of five without a check,
// so it must be 0 to 4. States 0 and 1 give the same name, as do 2 and 3.
std::string StatePicture(const char* kind, int state)
{
    return std::string("MenuButton_ClassSelect_") + kind + "_" + kStatePictures[state] + ".tga";
}

// A picture already loaded is found under its path, which LoadSurface resolves.
MenuSurface* Picture(Options_Screens* screens, const std::string& name)
{
    // Null without screens; callers test the result and skip a picture that is null.
    return screens ? screens->LoadSurface(name.c_str(), false, true, false) : nullptr;
}

// The car or driver page of a class click: the host's ("MP_"), the joiner's ("MPJOIN_")
// or the single player's.
std::string PageFor(const char* page)
{
    // In multiplayer "PAGE_SELECT_CAR_PYLOX" becomes "MP_PAGE_SELECT_CAR_PYLOX" for the host and
    // "MPJOIN_PAGE_SELECT_CAR_PYLOX" for a joiner.
    if (!InMultiplayer())
        return page;
    return std::string(NetComm::IsMenuHostFlagSet() ? "MP_" : "MPJOIN_") + page;
}

// The active selection holds just the one class; the car selection becomes a copy.
void SelectOnlyClass(const char* className, bool includeCustom)
{
    // A reference to the manager's own selection, so the changes below take effect at once for
    // every reader of it.
    CarSelection& active = CarClassManager::GetCurrentFilter();
    active.Clear();
    active.AddEntry(className, true);
    if (includeCustom)
        active.SetIncludeCustom(true);
    // Copied last, so that the car selection also receives the custom flag set just above.
    CarClassManager::GetCarSelectionFilter().Assign(active);
}

int OnGoBackToSelectExtreme(NamedEvent*, int, void*)
{
    // With the user filter off, a later class click in single player or as host rebuilds the
    // active selection from the clicked class.
    gPlayerFile[pf::USEFILTER].Set(false);
    SelectOnlyClass(kExtremeClass, false);
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return 0;
    screens->DropPopupLayers();
    // Unwinds the history until its newest entry is the class page or one entry is left. With the
    // class page followed by two further pages, both of those are dropped and the class page
    // stays.
    while (screens->GetHistoryCount() >= 2) {
        const char* newest = screens->GetHistoryPageName(true);
        if (newest && strcasecmp(newest, kClassGridPage) == 0)
            break;
        screens->DropLastHistoryEntry();
    }
    // The page just left comes off the history, so that going back from the car page
    // returns to the class page; without the car page nothing was recorded to take off.
    if (screens->GoToPage("MP_PAGE_SELECT_CAR_PYLOX", false) == 1)
        screens->DropLastHistoryEntry();
    return 0;
}

} // namespace

// ---- O_ClassGrid ----

O_ClassGrid::O_ClassGrid() = default;
O_ClassGrid::~O_ClassGrid() = default;

void O_ClassGrid::RegisterEvents()
{
    NamedEventRegistry::Instance()->Register("GO_BACK_TO_SELECT_QRLS_EXTREME", &OnGoBackToSelectExtreme, nullptr,
                                             false);
}

void O_ClassGrid::PrepareActiveSelection()
{
    // A joiner leaves here with the active selection untouched; only the host or a single player
    // may change it on this path.
    const int mode = gPlayerFile.GetGameMode();
    if (mode == kModeMultiplayer && !NetComm::IsMenuHostFlagSet())
        return;
    CarSelection& active = CarClassManager::GetCurrentFilter();
    // A saved filter replaces the active selection only if it is still found by name; otherwise
    // the selection stays as it was.
    if (gPlayerFile[pf::USEFILTER].Get()) {
        if (const CarSelection* filter = CarClassManager::FindUserFilter(gPlayerFile[pf::FILTER].Get()))
            CarClassManager::SetCurrentFilter(*filter);
    } else {
        CarClassManager::FillWithAllClasses(active);
    }
    // Modes other than these four offer all classes. This runs last, so it overrides a user filter
    // put in place above.
    if (mode != kModeRaceWeekend && mode != kModeChampionship && mode != kModeMultiplayer && mode != kModeArcade)
        CarClassManager::FillWithAllClasses(active);
}

// Maps "QRLS_2019" to "QRLS19", ignoring case. A name not in the table comes back as the very
// pointer passed in, so the result lives only as long as the argument; null gives an empty string.
const char* O_ClassGrid::ShortCode(const char* className)
{
    static const struct {
        const char* name;
        const char* code;
    } kCodes[] = {{"QRLS_2031", "QRLS"},       {"QRLS_2019", "QRLS19"},       {"QRLS_2032", "QRLS32"},
                  {"BRANVOLD_200", "BVR200"}, {"BRANVOLD_260", "BVR260"}, {"BRANVOLD_320", "BVR320"}};
    if (!className)
        return "";
    for (const auto& entry : kCodes)
        if (strcasecmp(entry.name, className) == 0)
            return entry.code;
    return className;
}

// Strips the prefix, matched without regard to case: "CLASSGRID_BUTTON_CLASS_QRLS_2019" gives
// "QRLS_2019". This undoes the naming in CreateButton, so the two must change together.
std::string O_ClassGrid::ClassOfButtonName(const char* name)
{
    const size_t prefix = std::strlen(kButtonPrefix);
    if (!name || strncasecmp(name, kButtonPrefix, prefix) != 0)
        return std::string();
    return std::string(name + prefix);
}

Options_SelectClassButton* O_ClassGrid::FindButton(const char* name) const
{
    if (!name)
        return nullptr;
    for (Options_SelectClassButton* button : buttons)
        if (strcasecmp(button->GetName(), name) == 0)
            return button;
    return nullptr;
}

// Looks the stored name up anew on each call. Null means that no folder is open or that its class
// is no longer in the tree.
CarClassNode* O_ClassGrid::GetOpenFolder() const
{
    return openFolder.empty() ? nullptr : CarClassManager::FindClass(openFolder.c_str());
}

bool O_ClassGrid::QueryButton(Options_SelectClassButton*) { return false; }

// The order matters: ArrangeButtons checks the open folder against the active selection and can
// only place buttons that already exist.
void O_ClassGrid::OnPageEnter()
{
    PrepareActiveSelection();
    CreateButtons();
    ArrangeButtons();
}

void O_ClassGrid::CreateButtons()
{
    if (!screens || !page)
        return;
    // NextRootClass takes no argument, so the place in the walk is kept outside this loop;
    // starting another root walk inside it could disturb this one.
    for (CarClassNode* root = CarClassManager::FirstRootClass(true); root; root = CarClassManager::NextRootClass())
        for (CarClassNode* node = root; node; node = node->NextInTree())
            if (node->CountChildren() == 0 && !FindButton((kButtonPrefix + node->GetName()).c_str()))
                CreateButton(*node);
}

void O_ClassGrid::CreateButton(const CarClassNode& node)
{
    const std::string code = ShortCode(node.GetName().c_str());
    const std::string setName = "Button_SelectClass" + code;
    AttributeSetList& sets = screens->GetAttributeSets();
    Options_GizmoBaseAttributes* set = sets.Find(setName.c_str());
    // Sets are looked up by short code, so classes with the same code share one set, and a later
    // page entry finds the set made earlier.
    if (!set) {
        auto made = std::make_unique<Options_GizmoBaseAttributes>();
        made->SetName(setName.c_str());
        made->SetSoundClick("GAMEDATA\\SOUNDS\\click_1.wav");
        made->SetSoundFocus("GAMEDATA\\SOUNDS\\mouse_over.wav");
        made->SetFont1("FT_MAIN_MENU_NORMAL");
        made->SetFont2("FT_MAIN_MENU_SMALL_LIGHT");
        made->SetFont3("FT_MAIN_MENU_SMALL_LIGHT");
        made->SetFont4("FT_MAIN_MENU_SMALL_LIGHT");
        made->screens = screens;
        set = made.get();
        // After release this function no longer deletes the set; the plain pointer taken just
        // before stays in use below.
        sets.Add(made.release());
    }
    // A starting size only: FitFrames later writes the button's own width and height into the set.
    set->SetSize(220, 113);
    // A set shared by name (another class of the same short code, or menus made again)
    // already has its frames: both lists start anew, or they would grow with each button.
    set->RemoveFrames();
    set->RemoveBackgroundFrames();
    // These backgrounds are provisional; ArrangeButtons puts the pictures of the fitting kind over
    // them for each button it shows.
    for (int state = 0; state < 5; ++state)
        if (MenuSurface* surface = Picture(screens, StatePicture("Folder", state)))
            set->AddBackgroundFrame(0, surface->height, 0, surface->width, surface, true, nullptr);
    for (int state = 0; state < 5; ++state)
        if (MenuSurface* surface = Picture(screens, StatePicture(code.c_str(), state)))
            set->AddFrame(0, surface->height, 0, surface->width, surface, true, nullptr);

    auto* button = new Options_SelectClassButton();
    button->SetAttributeSet(set);
    button->ApplyAttributeGeometry(true, true);
    button->PreloadFrameImages();
    // The name carries the class for the grid's lookups, while caption 2 carries it for the
    // button's own page entry and click.
    button->SetName((kButtonPrefix + node.GetName()).c_str());
    button->SetCaption2(node.GetName().c_str());
    // A number other than 99 and 100, so a click takes the ordinary car or driver route.
    button->SetCaption3("1");
    button->SetTypeName(kButtonType);
    screens->AddGizmoToPage(button, page);
    button->Init();
    button->SetGrid(this);
    button->FitFrames();
    // The list holds plain pointers, and the grid's defaulted destructor does not delete the
    // buttons.
    buttons.push_back(button);
}

void O_ClassGrid::SetBackgrounds(Options_SelectClassButton* button, const char* kind)
{
    Options_GizmoBaseAttributes* set = button->GetAttributeSet();
    if (!set)
        return;
    // Each arrangement looks the pictures of a kind up once, not once per button.
    auto found = backgrounds.find(kind);
    if (found == backgrounds.end()) {
        std::array<MenuSurface*, 5> pictures{};
        for (int state = 0; state < 5; ++state)
            pictures[static_cast<size_t>(state)] = Picture(screens, StatePicture(kind, state));
        found = backgrounds.emplace(kind, pictures).first;
    }
    // This is the size before the new layout. ArrangeButtons sets the rectangle afterwards and
    // calls FitFrames, which brings frames and surfaces to the final size.
    const int w = std::max(button->GetRight() - button->GetLeft(), 0);
    const int h = std::max(button->GetBottom() - button->GetTop(), 0);
    for (int state = 0; state < 5; ++state) {
        MenuSurface* surface = found->second[static_cast<size_t>(state)];
        if (!surface)
            continue;
        // Buttons of one kind are given the same surface, so the size written last holds for all
        // of them. That suits a grid whose shown buttons end up equal in size.
        surface->width = w;
        surface->height = h;
        if (state < set->GetBackgroundFrameCount())
            set->GetBackgroundFrame(state)->SetSurface(surface);
        else
            set->AddBackgroundFrame(0, h, 0, w, surface, true, nullptr);
    }
}

void O_ClassGrid::ArrangeButtons()
{
    // The stored surface pointers serve one arrangement only, so each new one looks its pictures
    // up again.
    backgrounds.clear();
    // Everything is hidden first, so inside a folder a button that matches nothing below stays
    // hidden.
    for (Options_SelectClassButton* button : buttons)
        button->SetVisible(false);
    const CarSelection& active = CarClassManager::GetCurrentFilter();
    CarClassNode* open = GetOpenFolder();
    // A folder whose class has left the active selection is closed, and the page falls back to
    // showing all buttons.
    if (open && !open->IsInSelection(active, false)) {
        openFolder.clear();
        open = nullptr;
    }
    if (open) {
        for (int c = 0; c < open->CountChildren(); ++c) {
            const CarClassNode* sub = open->GetChildAt(c);
            for (Options_SelectClassButton* button : buttons) {
                const std::string name = ClassOfButtonName(button->GetName());
                if (SameNoCase(name, open->GetName())) {
                    button->SetVisible(true);
                    SetBackgrounds(button, "FolderOpen");
                } else if (SameNoCase(name, sub->GetName()) && (sub->CountModels() > 0 || sub->CountChildren() > 0)) {
                    button->SetVisible(true);
                    SetBackgrounds(button, sub->CountChildren() > 0 ? "Folder" : "File");
                }
            }
        }
    } else {
        // With no folder open every button is shown, even for a class outside the selection; such
        // a button is disabled in its own OnPageEnter instead.
        for (Options_SelectClassButton* button : buttons) {
            button->SetVisible(true);
            SetBackgrounds(button, "File");
        }
    }

    // Highest weight first; a button without a class of the tree goes after every other.
    std::vector<std::pair<long long, Options_SelectClassButton*>> weighted;
    weighted.reserve(buttons.size());
    for (Options_SelectClassButton* button : buttons) {
        const CarClassNode* node = CarClassManager::FindClass(ClassOfButtonName(button->GetName()).c_str());
        weighted.emplace_back(node ? node->GetSortingWeight() : LLONG_MIN, button);
    }
    // The stable sort keeps buttons of equal weight in their earlier order, so repeated
    // arrangements do not shuffle them.
    std::stable_sort(weighted.begin(), weighted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t n = 0; n < weighted.size(); ++n)
        buttons[n] = weighted[n].second;

    int visibleCount = 0;
    for (const Options_SelectClassButton* button : buttons)
        visibleCount += button->IsVisible() ? 1 : 0;
    // The added 1 avoids a division by zero when nothing is visible. Seven buttons give 2 + 1 = 3
    // columns, nine give 4. A grid 900 wide with 3 columns has cells of 300 by 172 and buttons of
    // 290 by 166.
    const int columns = static_cast<int>(std::sqrt(static_cast<double>(visibleCount))) + 1;
    const int cellWidth = (right - left) / columns;
    const int cellHeight = static_cast<int>(cellWidth / kCellAspect);
    const int buttonWidth = cellWidth - 10;
    const int buttonHeight = static_cast<int>(cellHeight - 5.7499998);
    int i = 0;
    bool first = true;
    for (Options_SelectClassButton* button : buttons) {
        if (!button->IsVisible())
            continue;
        // The index is the cell, not a running count: with 3 columns and an open folder the
        // buttons get 0, 3, 4 and so on, leaving cells 1 and 2 empty.
        button->SetGridIndex(i);
        const int x = left + (i % columns) * cellWidth;
        const int y = top + (i / columns) * cellHeight;
        button->SetRect(y, y + buttonHeight, x, x + buttonWidth);
        button->FitFrames();
        // An open folder's own button stands alone in the top row.
        i = first && open ? columns : i + 1;
        // Were this left set while a folder is open, all later buttons would land on the same
        // cell.
        first = false;
    }
}

// Returns -1 after changing the open folder, which makes the button's OnReleaseHook stop there,
// and 0 when the click should go on to a page. A null button or a class missing from the tree also
// gives 0.
int O_ClassGrid::OnClassButton(Options_SelectClassButton* button)
{
    CarClassNode* node =
        button ? CarClassManager::FindClass(ClassOfButtonName(button->GetName()).c_str()) : nullptr;
    if (!node)
        return 0;
    const CarClassNode* open = GetOpenFolder();
    auto openAt = [this](const CarClassNode* folder) { openFolder = folder ? folder->GetName() : std::string(); };
    // A class without subclasses has nothing to open, so its click is left to the button unless it
    // is itself the open one, in which case its parent opens.
    if (node->CountChildren() == 0) {
        if (node != open)
            return 0;
        openAt(node->GetParent());
    } else {
        // Clicking the open folder steps out to its parent, or to no folder at the top; clicking
        // another folder opens that one.
        openAt(node == open ? node->GetParent() : node);
    }
    ArrangeButtons();
    return -1;
}

void O_ClassGrid::GoUp()
{
    const CarClassNode* open = GetOpenFolder();
    if (!open)
        return;
    openFolder = open->GetParent() ? open->GetParent()->GetName() : std::string();
    ArrangeButtons();
}

void O_ClassGrid::Update()
{
    if (gPlayerFile.GetGameMode() != kModeArcade || !screens)
        return;
    // In arcade mode the class is fixed, so it is selected before the page change and the car page
    // finds the selection ready.
    SelectOnlyClass(kExtremeClass, true);
    const char* current = screens->GetCurrentPageName();
    // Coming from elsewhere this goes forward to the car page; if the car page is already current
    // it goes back instead.
    if (!current || strcasecmp(current, kCarPage) != 0)
        screens->GoToPage(kCarPage, false);
    else
        screens->GoBack(false);
}

// ---- Options_SelectClassButton ----

Options_SelectClassButton::Options_SelectClassButton() = default;

// Places the class picture inside the button and stretches the background over all of it. At 220
// by 113 the picture is 176 by 79, from 22 to 198 across and 22 to 101 down. Surfaces are resized
// in place, so a surface used by several sets takes the size written last.
void Options_SelectClassButton::FitFrames()
{
    Options_GizmoBaseAttributes* set = GetAttributeSet();
    if (!set)
        return;
    const int w = right - left;
    const int h = bottom - top;
    set->SetSize(w, h);
    for (int n = 0; n < set->GetFrameCount(); ++n) {
        GizmoFrame* frame = set->GetFrame(n);
        if (frame->surface) {
            frame->surface->width = static_cast<int32_t>(0.8 * w);
            frame->surface->height = static_cast<int32_t>(0.7 * h);
        }
        frame->left = static_cast<int32_t>(0.1 * w);
        frame->right = static_cast<int32_t>(0.9 * w);
        frame->top = static_cast<int32_t>(0.2 * h);
        frame->bottom = static_cast<int32_t>(0.9 * h);
    }
    for (int n = 0; n < set->GetBackgroundFrameCount(); ++n) {
        GizmoFrame* frame = set->GetBackgroundFrame(n);
        if (frame->surface) {
            frame->surface->width = std::max(w, 0);
            frame->surface->height = std::max(h, 0);
        }
        frame->left = 0;
        frame->right = w;
        frame->top = 0;
        frame->bottom = h;
    }
}

void Options_SelectClassButton::OnPageEnter()
{
    // Starts disabled, so a class missing from the tree or from the active selection stays that
    // way through either exit.
    SetDisabled(true);
    const bool browser = gGame.IsFeatureEnabled("CLASSBROWSER");
    // The button prepares the selection itself, because one placed by hand in a menu file has no
    // grid to do it.
    if (!browser && (!InMultiplayer() || NetComm::IsMenuHostFlagSet()))
        O_ClassGrid::PrepareActiveSelection();
    const CarClassNode* node = CarClassManager::FindClass(caption2.GetText());
    if (!node)
        return;
    const CarSelection& active = CarClassManager::GetCurrentFilter();
    if (node->IsInSelection(active, false))
        SetDisabled(false);
    if (browser) {
        // Narrowing is done on a copy, since the active selection is shared with the other class
        // buttons. A class that leaves no vehicles is disabled again.
        CarSelection narrowed;
        narrowed.Assign(active);
        narrowed.RestrictToClass(node->GetName().c_str());
        if (CarClassManager::CountVehicles(narrowed) == 0)
            SetDisabled(true);
    }
}

int Options_SelectClassButton::OnReleaseHook()
{
    // The grid comes first: a click that opened or closed a folder must change neither the
    // selections nor the page.
    if (grid && grid->OnClassButton(this) != 0)
        return -1;
    const int number = std::atoi(caption3.GetText());
    const int mode = gPlayerFile.GetGameMode();
    const bool useFilter = gPlayerFile[pf::USEFILTER].Get();
    // Decides whether the clicked class replaces the active selection. A user filter prevents it
    // in the four named modes, a joiner never does it, and other modes always do.
    bool rebuild = true;
    if (mode == kModeRaceWeekend || mode == kModeChampionship || mode == kModeArcade)
        rebuild = !useFilter;
    else if (mode == kModeMultiplayer)
        rebuild = NetComm::IsMenuHostFlagSet() && !useFilter;
    CarSelection& active = CarClassManager::GetCurrentFilter();
    const std::string className = caption2.GetText();
    if (rebuild) {
        active.Clear();
        active.AddEntry(className.c_str(), true);
        CarClassManager::NormalizeSelection(active);
    }
    CarSelection& cars = CarClassManager::GetCarSelectionFilter();
    // Copied before narrowing, so the active selection keeps its other classes when it was not
    // rebuilt.
    cars.Assign(active);
    cars.RestrictToClass(className.c_str());

    if (number == 99 || number == 100) {
        GoToPage(number == 99 ? "PAGE_SELECT_CLASS_VEX" : "PAGE_SELECT_CLASS_Branvold");
        return 0;
    }
    // The make page only when the class's cars come in more than one make.
    int makes = 0;
    const VehicleInfo* previous = nullptr;
    // Counts changes of make between neighbours rather than distinct makes, which is enough to
    // tell one from several: A, A, B counts 1, 1, 2 and the loop stops. No vehicles leaves 0,
    // which leads to the driver page.
    for (const VehicleInfo* vehicle = CarClassManager::FirstVehicle(cars); vehicle && makes <= 1;
         vehicle = CarClassManager::NextVehicle(cars)) {
        if (!previous || strcasecmp(previous->make, vehicle->make) != 0)
            ++makes;
        previous = vehicle;
    }
    GoToPage(PageFor(makes > 1 ? "PAGE_SELECT_CAR_PYLOX" : "PAGE_SELECT_DRIVER_PYLOX").c_str());
    return 0;
}

int Options_SelectClassButton::OnUpdateHook()
{
    const int result = Options_MultiLineButton::OnUpdateHook();
    const int number = std::atoi(caption3.GetText());
    // Brings the number into 0 to 31 even when negative, since % keeps the sign of the dividend:
    // -1 gives 31 and 99 gives 3. Text that is not a number counts as 0.
    SetSelected(RaceSetup::IsGameFilterBitSet(((number % 32) + 32) % 32));
    return result;
}

// ---- Options_GotoPageByClassButton ----

int Options_GotoPageByClassButton::OnReleaseHook()
{
    if (!InMultiplayer())
        return 0;
    // Set before the page change, so the page that opens already sees this player as host.
    NetComm::SetMenuHostFlag(true);
    const CarSelectionClass* entry = CarClassManager::GetCarSelectionFilter().GetEntryAt(0);
    const CarClassNode* node = entry ? CarClassManager::FindClass(entry->GetClassName().c_str()) : nullptr;
    // A class with exactly one model skips the car page. An empty selection or an unknown class
    // goes to the car page.
    GoToPage(node && node->CountModels() == 1 ? "MP_PAGE_SELECT_DRIVER_PYLOX" : "MP_PAGE_SELECT_CAR_PYLOX");
    return 0;
}

// ---- Options_DriverInfoButton ----

void Options_DriverInfoButton::OnPageEnter()
{
    // Only the first entry of the car selection is looked at; with an empty selection the button
    // is hidden.
    const CarSelectionClass* entry = CarClassManager::GetCarSelectionFilter().GetEntryAt(0);
    SetVisible(entry && (SameNoCase(entry->GetClassName(), "QRLS_2031") || SameNoCase(entry->GetClassName(), "QRLS_2032")));
}

} // namespace tarn
