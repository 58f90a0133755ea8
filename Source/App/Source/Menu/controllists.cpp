// The controls page's lists. The bindings live in the player's current control set;
// these lists show them and change them.
#include "App/Source/Menu/controllists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {
// Page p from 1 to 3 covers the controls from entry p - 1 up to, but not including, entry p: page
// 2 shows controls 10 to 21. Page 4 starts at the last entry, 33, and runs to the set's own count.
constexpr int kControlGroupEnds[] = {0, 10, 22, 33};
constexpr int kFallbackEnd = 9;
constexpr float kReservedKeyNotice = 2.0f;

ControlSet* CurrentSet() { return HWInput::GetCurrentControlSet(); }

int ControlCountOf(const ControlSet* set)
{
    // Without a set there are no controls to list. The stored count is clamped, so loops that run
    // up to it stay within the controls a set can hold.
    return set ? std::clamp(static_cast<int>(set->optionsNumControls.Get()), 0, kControlCount) : 0;
}

// The controller port and axis of an axis half, with the code of the other half; false
// for codes that are not axis halves.
bool AxisHalf(int32_t code, int* port, int* axis, int32_t* other)
{
    struct Range {
        int32_t first, last, port, firstAxis;
    };
    // Two codes share an axis, the first of a pair on an even offset from the start of its range.
    // Code 62 has offset 1 in the second range, so it is port 0, axis 6, and its other half is 61;
    // code 67 has offset 2 in the third, so it is port 1, axis 1, with 68 as its other half.
    static constexpr Range kRanges[] = {{1, 12, 0, 0}, {61, 64, 0, 6}, {65, 76, 1, 0}, {125, 128, 1, 6}};
    for (const Range& r : kRanges) {
        if (code < r.first || code > r.last)
            continue;
        const int offset = code - r.first;
        *port = r.port;
        *axis = r.firstAxis + offset / 2;
        *other = offset % 2 == 0 ? code + 1 : code - 1;
        return true;
    }
    return false;
}

Options_FFBPresetList* gCurrentPresetList = nullptr;
} // namespace

// ---- Controls ----

std::string Options_ControlConfigurationList::RowText(int control)
{
    std::string text = Dictionary::Translate(HWInput::GetControlName(control));
    text += '\t';
    if (const ControlSet* set = CurrentSet()) {
        const PFController& binding = set->controls[control];
        // An unbound control keeps the tab with nothing after it, so its row text still differs
        // from that of the same control when bound.
        if (binding.code != kNoInput) {
            const char* source = HWInput::GetInputSourceName(binding.device, binding.code);
            text += Dictionary::Translate(source ? source : "");
        }
    }
    return text;
}

bool Options_ControlConfigurationList::IsShown(int control) const
{
    if (control == pf::kCtlToggleRaceline)
        return gGame.IsFeatureEnabled("RACELINE");
    if (control == pf::kCtlToggleTrackMap)
        return gGame.IsFeatureEnabled("TRACKMAP");
    return true;
}

// Hidden controls get no row, so a row's position can differ from its control number. The number
// is therefore stored as the row's name, and the press handlers and Update read it back with atoi.
void Options_ControlConfigurationList::BuildRows()
{
    ClearRows();
    textItems.Clear();
    for (int i = firstControl; i < endControl; ++i) {
        if (!IsShown(i))
            continue;
        AddTextItem(HWInput::GetControlName(i), 0, true);
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        AddRow(RowText(i).c_str(), nullptr, nullptr, name);
    }
}

// Turns a page into a half-open range of controls and rebuilds the rows from it. The range stays
// in force until the next call, and later rebuilds reuse it.
void Options_ControlConfigurationList::SetPage(int page)
{
    const int count = ControlCountOf(CurrentSet());
    controlPage = page;
    if (page == 0) {
        firstControl = 0;
        endControl = count;
    } else if (page >= 1 && page <= 3) {
        firstControl = kControlGroupEnds[page - 1];
        endControl = kControlGroupEnds[page];
    } else if (page == 4) {
        firstControl = kControlGroupEnds[3];
        endControl = count;
    } else {
        firstControl = 0;
        endControl = kFallbackEnd;
        controlPage = 1;
    }
    // A set with fewer controls cuts the page short: with 20 controls page 2 shows 10 to 19, while
    // page 3 would run from 22 to 20 and so stays empty.
    endControl = std::min(endControl, count);
    BuildRows();
    ScrollTo(0);
}

void Options_ControlConfigurationList::Init()
{
    Options_ScrollingSelect::Init();
    SetPage(0);
}

// Compares each row with the text it should have now, so code that changes a binding or the
// current set need not tell the list.
void Options_ControlConfigurationList::Update()
{
    for (int row = 0; row < GetRowCount(); ++row) {
        const char* name = GetRow(row)->GetRowName();
        const char* shown = GetRowText(row);
        if (!shown || RowText(std::atoi(name)) != shown) {
            // One stale row rebuilds them all. The loop must end here, because the rebuild has
            // replaced the rows it was walking through.
            BuildRows();
            break;
        }
    }
    if (Options_SelectBoxItem* hovered = RowAtCursor(left, left + textAreaWidth)) {
        for (int row = firstVisible; row < GetRowCount(); ++row) {
            if (GetRow(row) == hovered) {
                selected = row;
                break;
            }
        }
    }
}

// The result is true for every read-only set, even when no copy was returned, so the callers never
// go on to write into a preset.
bool Options_ControlConfigurationList::ReplacePresetSet()
{
    ControlSet* set = CurrentSet();
    if (!set || !set->readOnly.Get())
        return false;
    if (screens)
        screens->GoToPage(kCustomSetPopup, false);
    if (ControlSet* copy = ControlSetManager::Instance().GetCustomCopy(set)) {
        // The profile keeps both the pointer and the name, and the two must change together:
        // Rescan finds the set again by this name after a reload.
        gPlayerFile.controlSet = copy;
        gPlayerFile[pf::ControlSet].Set(copy->GetName());
    }
    return true;
}

int Options_ControlConfigurationList::OnPressHook()
{
    int x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const Options_SelectBoxItem* row = GetSelectedRow();
    if (!row || x > left + textAreaWidth)
        return 0;
    // Cleared before the preset check, so a press that only swaps in the custom copy clears it as
    // well.
    gPlayerFile[pf::BasicControls].Set(0);
    // On a preset the first press ends here, and the player has to press again to bind a key.
    if (ReplacePresetSet())
        return 0;
    controlIndex = std::atoi(row->GetRowName());
    bindingState = kArmed;
    // Only the arming step runs here, which opens the popup and leaves the state at kWaiting.
    // Polling and binding need further calls of RunBindingStep.
    RunBindingStep();
    return 0;
}

int Options_ControlConfigurationList::OnRightPress()
{
    int x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const int row = RowAtY(y);
    // Works on the row under the cursor, not the selected one. The row is tested first, so a right
    // press outside the rows does not swap a preset for its copy.
    if (row < 0 || ReplacePresetSet())
        return 0;
    ControlSet* set = CurrentSet();
    const int control = std::atoi(GetRow(row)->GetRowName());
    if (set && control >= 0 && control < kControlCount)
        set->controls[control].Set(capturedKind, kNoInput);
    return 0;
}

// Takes one step per call, from kArmed through kWaiting and kCaptured back to kIdle. An input
// caught in one call is bound in the next one.
void Options_ControlConfigurationList::RunBindingStep()
{
    switch (bindingState) {
    case kArmed: {
        returnPage = screens && screens->GetCurrentPageName() ? screens->GetCurrentPageName() : "";
        if (screens) {
            screens->GoToPage(kBindingPopup, false);
            // Stays off during the capture and is switched back on in the kCaptured step, so a new
            // way out of the binding must restore it too.
            screens->SetKeysProcessed(false);
        }
        // The dictionary gives one text at a time: each is copied before the next.
        std::string text = Dictionary::Translate("");
        text += ' ';
        text += Dictionary::Translate(HWInput::GetControlName(controlIndex));
        std::snprintf(prompt, sizeof prompt, "%s", text.c_str());
        firstPoll = 1;
        bindingState = kWaiting;
        break;
    }
    case kWaiting: {
        char name[64] = {};
        int32_t kind = 0, index = 0;
        const bool captured = HWInput::DetectInput(name, &kind, &index, firstPoll != 0);
        firstPoll = 0;
        if (captured)
            TakeInput(kind, index);
        break;
    }
    case kCaptured:
        // A capture that carries kNoInput changes no binding but still closes the popup and ends
        // the sequence.
        if (capturedCode != kNoInput)
            ApplyBinding(controlIndex, capturedKind, capturedCode);
        if (screens) {
            screens->SetKeysProcessed(true);
            screens->DropPopupLayers();
        }
        bindingState = kIdle;
        gPlayerFile.ApplyDifficultyPreset(false);
        break;
    default:
        break;
    }
}

void Options_ControlConfigurationList::TakeInput(int32_t kind, int32_t code)
{
    // Inputs outside the waiting state are dropped, so a second one cannot overwrite a capture
    // that is not bound yet.
    if (bindingState != kWaiting)
        return;
    if (kind == kKeyboard) {
        code = HWInput::FilterAssignKey(code);
        // A refused key leaves the state at kWaiting, so the popup stays open and the player can
        // try another key.
        if (code == -1) {
            if (screens)
                screens->SetNotice(Dictionary::Translate("Reserved Key"), kReservedKeyNotice);
            capturedCode = kNoInput;
            return;
        }
    }
    capturedKind = kind;
    capturedCode = code;
    bindingState = kCaptured;
}

void Options_ControlConfigurationList::ApplyBinding(int control, int32_t kind, int32_t code)
{
    ControlSet* set = CurrentSet();
    if (!set || control < 0 || control >= kControlCount)
        return;
    // Must run before the new binding is set, since it clears every exact match, including one on
    // this same control, and would otherwise wipe the new binding.
    for (PFController& binding : set->controls) {
        if (binding.device == kind && binding.code == code)
            binding.Set(kKeyboard, kNoInput);
    }
    set->controls[control].Set(kind, code);
    int port = 0, axis = 0;
    int32_t otherHalf = 0;
    if (kind != kController || !AxisHalf(code, &port, &axis, &otherHalf))
        return;
    // If code 3 was just bound on the controller and some control uses code 4, axis 1 of port 0
    // gets its centre at 0.5. The control's old binding has been overwritten by now, so it cannot
    // count as the other half.
    for (const PFController& binding : set->controls) {
        if (binding.device == kController && binding.code == otherHalf)
            set->axis[port][axis][kAxisCenter].Set(0.5f);
    }
}

// Binding only edits the control set; the input layer is given the axis settings and the set when
// the page is left.
void Options_ControlConfigurationList::OnPageLeave()
{
    HWInput::ApplyAxisSettings();
    HWInput::ApplyControlSet();
    HWInput::ResetControlStates();
    // The cast yields null for null screens as well, so no separate test is needed.
    if (auto* options = dynamic_cast<AppOptions*>(screens))
        options->PrepareMenuInput();
}

// ---- Control sets ----

Options_FFBPresetList::Options_FFBPresetList() { gCurrentPresetList = nullptr; }

Options_FFBPresetList::~Options_FFBPresetList()
{
    // Only the list that is current clears the pointer, so destroying another list leaves the
    // current one in place.
    if (gCurrentPresetList == this)
        gCurrentPresetList = nullptr;
}

Options_FFBPresetList* Options_FFBPresetList::GetCurrent() { return gCurrentPresetList; }

// Runs on page entry and then every kRescanSeconds from Update. The order matters: devices first,
// then the set files, then the rows, which depend on both.
void Options_FFBPresetList::Rescan()
{
    gCurrentPresetList = this;
    ControlSetManager& manager = ControlSetManager::Instance();
    if (HWInput::CountConnectedControllers() != HWInput::GetControllerCount()) {
        HWInput::Post();
        HWInput::Setup();
        HWInput::Init();
        HWInput::Restart();
        ShowControllerNames();
        for (int i = 0; i < manager.GetSetCount(); ++i)
            manager.GetSetAt(i)->RemapDevices();
    }
    if (manager.CountFiles(GetUserControlSetFolder().c_str()) > manager.CountSets(false) - manager.CountSets(true)) {
        // The sets in memory are saved before the files are read again, so that the reload finds
        // current files.
        manager.SaveAll();
        manager.LoadAllFiles(true);
        // The pointer is looked up again by name, because the reload may have replaced the set it
        // pointed to.
        gPlayerFile.controlSet = manager.FindByName(gPlayerFile[pf::ControlSet].Get());
    }
    HWInput::ApplyControlSet();

    // Fetched only after the reload, so that it is the set now in use and not an earlier one.
    const ControlSet* current = CurrentSet();
    ClearRows();
    for (int i = 0; i < manager.GetSetCount(); ++i) {
        const ControlSet* set = manager.GetSetAt(i);
        bool listed = showAll != 0 || set == current || strcasecmp(set->device[0].Get(), kKeyboardDevice) == 0;
        // Compares the set's first device with the product name of each slot, ignoring case, and
        // stops at the first match. A slot without a device or with an empty product name matches
        // nothing.
        for (int port = 1; !listed && port <= HWInput::kControllerSlotCount; ++port) {
            const InputDevice* device = HWInput::GetInputDevice(port - 1);
            const char* product = device ? device->GetProductName() : nullptr;
            listed = product && *product && strcasecmp(set->device[0].Get(), product) == 0;
        }
        if (listed)
            AddRow(set->GetName());
    }
    if (!current || SelectRowByName(current->GetName(), true) < 0)
        SelectRow(1, true);
}

void Options_FFBPresetList::ShowControllerNames()
{
    if (!screens)
        return;
    for (int port = 1; port <= HWInput::kControllerSlotCount; ++port) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%d", kControllerNameText, port);
        Options_BaseGizmo* text = screens->FindGizmo(name);
        if (!text)
            continue;
        const InputDevice* device = HWInput::GetInputDevice(port - 1);
        // Slots above the controller count show an empty text even if a device entry exists there,
        // so the name of a removed controller disappears.
        const char* product = device && port <= HWInput::GetControllerCount() ? device->GetProductName() : nullptr;
        text->SetCaption1Text(product ? product : "");
    }
}

void Options_FFBPresetList::Update()
{
    gCurrentPresetList = this;
    if (!screens)
        return;
    rescanCountdown += screens->GetFrameDelta();
    if (rescanCountdown >= kRescanSeconds) {
        rescanCountdown = 0.0f;
        Rescan();
    }
}

int Options_FFBPresetList::OnPress()
{
    if (disabled)
        return 0;
    int x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    // Moves the selection to the row under the cursor before the base class handles the press.
    // Presses right of the inner left edge, up to and including the right edge, leave the
    // selection alone.
    if (textHeight != 0 && !(x > GetInnerLeft() && x <= right)) {
        const int row = RowAtY(y);
        if (row >= 0)
            selected = row;
    }
    return Options_ScrollingSelect::OnPress();
}

int Options_FFBPresetList::OnPressHook()
{
    const char* name = GetSelectedText();
    ControlSet* set = name ? ControlSetManager::Instance().FindByName(name) : nullptr;
    // A name that matches no set leaves the profile and the current set as they were.
    if (!set)
        return 0;
    gPlayerFile.controlSet = set;
    gPlayerFile[pf::ControlSet].Set(set->GetName());
    HWInput::ApplyControlSet();
    return 0;
}

void Options_FFBPresetList::OnPageLeave()
{
    // Saving comes before the popup test, so the sets are written even when the page is left for
    // the binding popup.
    ControlSetManager::Instance().SaveAll();
    if (screens && screens->GetCurrentPageName() &&
        std::strcmp(screens->GetCurrentPageName(), Options_ControlConfigurationList::kBindingPopup) == 0)
        return;
    // A requested restart is put off while the binding popup is up, because the devices are being
    // polled for a capture there.
    if (HWInput::IsRestartRequested()) {
        HWInput::Post();
        HWInput::Setup();
        HWInput::Init();
        HWInput::Restart();
    }
}

} // namespace tarn
