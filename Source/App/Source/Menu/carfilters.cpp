// The class page's named car filters and their five events.
#include "App/Source/Menu/carfilters.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/multiselect.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Shown in the text box itself, in place of the name the player typed.
constexpr const char* kDuplicateText = "Filter name already exists!";
constexpr const char* kClassPage = "PAGE_SELECT_CLASS";

CarFilterWidgets* gCarFilterWidgets = nullptr;

bool UseFilter() { return gPlayerFile[pf::USEFILTER].Get(); }
void SetUseFilter(bool on) { gPlayerFile[pf::USEFILTER].Set(on); }

// The active selection becomes a copy of the filter the class lists edit.
void ApplyCurrentFilter()
{
    // The copy goes from the active filter into the current selection. With no active filter the
    // current selection stays as it was.
    if (CarSelection* filter = CarClassManager::GetActiveFilter())
        CarClassManager::GetCurrentFilter().Assign(*filter);
}

// This is what "no filter" means here: the current selection holds all classes.
void SelectEverything() { CarClassManager::FillWithAllClasses(CarClassManager::GetCurrentFilter()); }

// The first gizmo of the panel a gizmo sits on: its parent's children, or, for a gizmo
// placed straight on a page, the page's gizmos.
Options_BaseGizmo* FirstOfPanel(const Options_BaseGizmo* gizmo)
{
    if (!gizmo)
        return nullptr;
    if (const Options_BaseGizmo* parent = gizmo->GetParent())
        return parent->GetFirstChild();
    Options_Page* page = gizmo->GetPage();
    return page ? page->Resolve()->firstGizmo : nullptr;
}

// A gizmo of the same panel, by name (ignoring case).
Options_BaseGizmo* CarfiltersSibling(const Options_BaseGizmo* gizmo, const char* name)
{
    if (!name || !*name)
        return nullptr;
    // The walk includes the gizmo it started from, so a gizmo can find itself by name.
    for (Options_BaseGizmo* member = FirstOfPanel(gizmo); member; member = member->GetNextSibling())
        if (strcasecmp(member->GetName(), name) == 0)
            return member;
    return nullptr;
}

// The text box that the raising gizmo's first FRIENDGIZMO names.
Options_TextInputBox* FriendTextBox(const Options_BaseGizmo* raiser)
{
    // The cast yields null for a missing sibling and for one that is not a text box, and TakeName
    // refuses a null box.
    return raiser ? dynamic_cast<Options_TextInputBox*>(CarfiltersSibling(raiser, raiser->GetStringItem(0))) : nullptr;
}

O_CarFilterList* PanelList()
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? dynamic_cast<O_CarFilterList*>(screens->FindGizmo(O_CarFilterList::kPanelListName)) : nullptr;
}

// The typed name, when the filter file can hold it.
bool TakeName(const Options_TextInputBox* box, std::string& name)
{
    // Returns false and leaves the name unchanged for a missing box, an empty text or a text the
    // filter file cannot hold.
    const char* text = box ? box->GetText() : nullptr;
    if (!text || !*text)
        return false;
    if (!IsStorableFilterName(text)) {
        TRACE(1, "Car filter name refused: it holds a double quote or a line break");
        return false;
    }
    name = text;
    return true;
}

// The new filter starts with all classes, becomes active and is recorded in the player file. The
// panel list is optional: without it the filter is still created.
int CarfiltersOnCreate(NamedEvent* event, int, void*)
{
    Options_Screens* screens = Options_Screens::Get();
    O_CarFilterList* list = PanelList();
    Options_TextInputBox* box = FriendTextBox(event ? event->gizmo : nullptr);
    std::string name;
    if (!TakeName(box, name))
        return 0;
    if (CarClassManager::FindUserFilter(name.c_str())) {
        box->SetText(kDuplicateText);
        return 0;
    }
    auto* filter = new CarSelection();
    filter->SetName(name);
    CarClassManager::FillWithAllClasses(*filter);
    // Has to precede ApplyCurrentFilter, which copies from whatever filter is active.
    CarClassManager::SetActiveFilter(filter);
    ApplyCurrentFilter();
    if (!CarClassManager::AddUserFilter(filter)) {
        // The active pointer is cleared before the delete, or it would point at freed memory. Only
        // a refused filter is deleted here; after a successful add it belongs to the user filters.
        CarClassManager::SetActiveFilter(nullptr);
        delete filter;
        return 0;
    }
    if (list) {
        list->AddRow(name.c_str());
        // SelectRow counts from 1, so the row count is the number of the row just appended.
        list->SelectRow(list->GetRowCount(), true);
    }
    box->SetText("");
    if (screens)
        screens->DropPopupLayers();
    SetUseFilter(true);
    gPlayerFile[pf::FILTER].Set(name.c_str());
    return 0;
}

// Renames the filter in place, so its class choice and its position in the list stay the same.
int CarfiltersOnRename(NamedEvent* event, int, void*)
{
    Options_Screens* screens = Options_Screens::Get();
    O_CarFilterList* list = PanelList();
    Options_TextInputBox* box = FriendTextBox(event ? event->gizmo : nullptr);
    std::string name;
    if (!list || !TakeName(box, name))
        return 0;
    const char* selected = list->GetSelectedText();
    CarSelection* filter = selected ? CarClassManager::FindUserFilter(selected) : nullptr;
    if (!filter)
        return 0;
    // The selected filter is among those searched, so entering its present name unchanged is also
    // answered as a duplicate.
    if (CarClassManager::FindUserFilter(name.c_str())) {
        box->SetText(kDuplicateText);
        return 0;
    }
    filter->SetName(name);
    // The row text must follow the new name, because selecting a row finds its filter by that
    // text.
    if (Options_SelectBoxItem* row = list->GetSelectedRow())
        row->SetCaption1Text(name.c_str());
    gPlayerFile[pf::FILTER].Set(name.c_str());
    if (screens)
        screens->DropPopupLayers();
    box->SetText("");
    return 0;
}

int CarfiltersOnDelete(NamedEvent*, int, void*)
{
    O_CarFilterList* list = PanelList();
    const char* selected = list ? list->GetSelectedText() : nullptr;
    if (!selected)
        return 0;
    // Copied because the selected text belongs to the list, and the row that holds it is removed
    // below while the name is still in use.
    const std::string name = selected;
    CarSelection* filter = CarClassManager::FindUserFilter(name.c_str());
    if (!filter || !CarClassManager::RemoveUserFilter(filter))
        return 0;
    list->RemoveRowByText(name.c_str());
    // If the list has moved its selection to another row, that row's filter becomes active and is
    // written to the player file.
    if (list->GetSelectedIndex() >= 0) {
        list->SelectFilterOfRow();
        return 0;
    }
    if (Options_Screens* screens = Options_Screens::Get())
        screens->SimulateClick("CARFILTER_ONOFF");
    // With no row selected, the active filter is the current selection itself, so it no longer
    // refers to the removed filter.
    CarClassManager::SetActiveFilter(&CarClassManager::GetCurrentFilter());
    return 0;
}

// Page enter of every gizmo of the page and of its lists' rows.
void EnterTree(Options_BaseGizmo* gizmo)
{
    // Siblings are walked by the loop and children by recursion, each parent entering before its
    // children.
    for (; gizmo; gizmo = gizmo->GetNextSibling()) {
        gizmo->OnPageEnter();
        EnterTree(gizmo->GetFirstChild());
    }
}

int OnUseFilter(NamedEvent*, int, void*)
{
    // The use flag cannot stay on without a user filter, so this comes before the choice below.
    if (CarClassManager::CountUserFilters() == 0)
        SetUseFilter(false);
    if (UseFilter())
        ApplyCurrentFilter();
    else
        SelectEverything();
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return 0;
    // Entering the class page's gizmos again lets them take up the selection that was just
    // changed, without leaving the page.
    if (Options_Page* page = screens->FindPage(kClassPage))
        EnterTree(page->firstGizmo);
    screens->DropPopupLayers();
    return 0;
}

int OnSaveFilter(NamedEvent*, int, void*)
{
    CarClassManager::SaveUserFilters();
    return 0;
}

} // namespace

bool IsStorableFilterName(const char* name)
{
    // Null and empty names are refused as well, so a caller needs no test of its own.
    return name && *name && !std::strpbrk(name, "\"\n\r");
}

// ---- The event object ----

CarFilterWidgets* CarFilterWidgets::Instance()
{
    // Made on first use and kept until ReleaseShared; a later call would make a new object, whose
    // events are not registered until RegisterEvents runs.
    if (!gCarFilterWidgets)
        gCarFilterWidgets = new CarFilterWidgets();
    return gCarFilterWidgets;
}

void CarFilterWidgets::ReleaseShared()
{
    delete gCarFilterWidgets;
    gCarFilterWidgets = nullptr;
}

void CarFilterWidgets::RegisterEvents()
{
    NamedEventRegistry* registry = NamedEventRegistry::Instance();
    // The object is passed as the event data, but the five handlers leave that argument unused and
    // work through the shared screens and the class manager.
    registry->Register("CARFILTER_CREATE", &CarfiltersOnCreate, this, false);
    registry->Register("CARFILTER_RENAME", &CarfiltersOnRename, this, false);
    registry->Register("CARFILTER_DELETE", &CarfiltersOnDelete, this, false);
    registry->Register("CARFILTER_USEFILTER", &OnUseFilter, this, false);
    registry->Register("CARFILTER_SAVEFILTER", &OnSaveFilter, this, false);
}

// ---- O_CarFilterList ----

uint8_t O_CarFilterList::sharedLastUseFilter = 0;

void O_CarFilterList::SelectFilterOfRow()
{
    const char* text = GetSelectedText();
    if (!text)
        return;
    // The row text is the only link between a row and its filter. If no filter has that name the
    // active filter becomes null, and ApplyCurrentFilter then does nothing.
    CarClassManager::SetActiveFilter(CarClassManager::FindUserFilter(text));
    gPlayerFile[pf::FILTER].Set(text);
    if (screens) {
        if (auto* classes = dynamic_cast<Options_MultiClassSelect*>(screens->FindGizmo("MULTISEL_CLASS")))
            classes->ShowClassModels();
    }
}

// Compares without regard to case and takes the first match. The result tells whether the player
// file's filter was found.
bool O_CarFilterList::SelectProfileFilterRow(bool scroll)
{
    int index = -1;
    for (int i = 0; i < GetRowCount(); ++i) {
        if (strcasecmp(GetRowText(i), gPlayerFile[pf::FILTER].Get()) == 0) {
            index = i;
            break;
        }
    }
    // Turns the index from 0 into a row number from 1: the third row has index 2 and is selected
    // as 3. No match leaves -1, which becomes 0 and selects no row.
    SelectRow(index + 1, scroll);
    return index >= 0;
}

// Rebuilds the rows from the user filters, so names added or removed elsewhere appear. A row is
// selected only while filtering is on.
void O_CarFilterList::OnPageEnter()
{
    const int count = CarClassManager::CountUserFilters();
    if (count == 0)
        SetUseFilter(false);
    ClearRows();
    for (CarSelection* filter = CarClassManager::FirstUserFilter(); filter; filter = CarClassManager::NextUserFilter())
        AddRow(filter->GetName().c_str());
    if (count > 0 && UseFilter()) {
        SelectProfileFilterRow(true);
        SelectFilterOfRow();
    } else {
        SelectRow(0, false);
    }
}

int O_CarFilterList::OnPressHook()
{
    SelectFilterOfRow();
    return 0;
}

void O_CarFilterList::Update()
{
    const uint8_t use = UseFilter() ? 1 : 0;
    // The work below runs only when the use flag has changed, so a row the player picks is not
    // overridden on every update.
    if (use == sharedLastUseFilter)
        return;
    if (CarClassManager::CountUserFilters() > 0 && use)
        SelectProfileFilterRow(false);
    else
        SelectRow(0, false);
    sharedLastUseFilter = use;
}

void O_CarFilterList::OnPageLeave()
{
    Options_ScrollingSelect::OnPageLeave();
    const bool any = CarClassManager::CountUserFilters() > 0;
    // Only the list with the panel's name copies the active filter into the current selection;
    // another list of this class leaves that step out.
    if (any && strcasecmp(GetName(), kPanelListName) == 0)
        ApplyCurrentFilter();
    if (!any)
        SetUseFilter(false);
    // Comes after the copy above, so with filtering off the current selection ends up with all
    // classes whatever was copied.
    if (!UseFilter())
        SelectEverything();
    CarClassManager::SaveUserFilters();
}

// ---- O_CarFilterOnOffButton ----

void O_CarFilterOnOffButton::Init()
{
    Options_MultiLineButton::Init();
    lastShown = 0;
}

int O_CarFilterOnOffButton::OnUpdateHook()
{
    // The flag can also change outside this button, for instance in the use-filter event, so it is
    // compared here and the button redoes its caption and its panel.
    const uint8_t use = UseFilter() ? 1 : 0;
    if (use != lastShown) {
        lastShown = use;
        OnPageEnter();
    }
    return Options_MultiLineButton::OnUpdateHook();
}

// Shows the state of the flag on the whole panel: on enables every gizmo beside the button, off
// disables them except the back button, the OK button and this one.
void O_CarFilterOnOffButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    if (UseFilter()) {
        for (Options_BaseGizmo* member = FirstOfPanel(this); member; member = member->GetNextSibling())
            member->SetDisabled(false);
        SetCaption1Text((std::string("$ ") + Dictionary::Translate("CAR FILTER ON")).c_str());
        return;
    }
    SetCaption1Text((std::string("# ") + Dictionary::Translate("CAR FILTER OFF")).c_str());
    for (Options_BaseGizmo* member = FirstOfPanel(this); member; member = member->GetNextSibling())
        if (strcasecmp(member->GetName(), "CARFILTER_backbutton") != 0)
            member->SetDisabled(true);
    // The loop above disables this button too, as it is one of the panel's gizmos. Without this
    // line the filter could not be switched on again.
    SetDisabled(false);
    if (Options_BaseGizmo* ok = CarfiltersSibling(this, "CARFILTER_OKBUTTON"))
        ok->SetDisabled(false);
    // Only the off state resets the current selection; switching on leaves it to the chosen
    // filter.
    SelectEverything();
}

// Switching off needs just the flag and a refresh. Switching on also makes sure that a filter
// exists and is selected.
int O_CarFilterOnOffButton::OnPressHook()
{
    if (UseFilter()) {
        SetUseFilter(false);
        OnPageEnter();
        return 0;
    }
    SetUseFilter(true);
    // The panel is enabled before the simulated click and the list work below.
    OnPageEnter();
    if (CarClassManager::CountUserFilters() == 0 && screens)
        screens->SimulateClick("CARFILTER_CREATE");
    // Tested again because the page entry and the click above may have run code that cleared the
    // flag.
    if (UseFilter()) {
        // The button can sit on the filter panel or on the class page, whose lists have different
        // names, so both are tried.
        auto* list = dynamic_cast<O_CarFilterList*>(CarfiltersSibling(this, O_CarFilterList::kPanelListName));
        if (!list)
            list = dynamic_cast<O_CarFilterList*>(CarfiltersSibling(this, O_CarFilterList::kClassPageListName));
        if (list) {
            // A stored filter name is looked up among the rows; with none stored, the first row is
            // taken.
            if (*gPlayerFile[pf::FILTER].Get())
                list->SelectProfileFilterRow(true);
            else
                list->SelectRow(1, true);
            // Selecting the row does not itself make its filter active here, so this call does it
            // and also updates the player file and the class models.
            list->SelectFilterOfRow();
        }
    }
    OnPageEnter();
    return 0;
}

// ---- O_CarFilterButton ----

void O_CarFilterButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    const int mode = gPlayerFile[pf::SettingsType].Get();
    // The button is enabled for the three listed settings types, and in multiplayer only while the
    // menu host flag is set. The test is made on page entry, so a later change shows at the next
    // entry.
    SetDisabled(!(mode == 3 || mode == 4 || mode == 10 || (mode == kModeMultiplayer && NetComm::IsMenuHostFlagSet())));
}

} // namespace tarn
