#include "App/Source/Input/hwinput.h"

#include <strings.h>

#include "Framework/Trace.h"

namespace tarn {

namespace {
struct InputState {
    bool focus = false;
    intptr_t layout = 0;
    HWInput::MouseState mouse;
    std::vector<int> pressed;
    std::vector<int> queued;
    bool keyboardActive = true;
    ControllerSlot slots[HWInput::kControllerSlotCount];
    int32_t throttleSourceKind = 0;
    int32_t steeringSourceKind = 0;
};
InputState gInput;

struct SeatState {
    bool open = false;
    bool running = false;
    bool descriptionDue = false;
    bool resetMarked = false;
};
SeatState gSeat;
}

int HWInput::Enter()
{
    TRACE(2, "Entered HWInput::Enter()");
    return 0;
}

void HWInput::Setup() { TRACE(2, "Entered HWInput::Setup()"); }
void HWInput::Init() { TRACE(2, "Entered HWInput::Init()"); }
void HWInput::Restart() { TRACE(2, "Entered HWInput::Restart()"); }
void HWInput::Post() { TRACE(2, "Entered HWInput::Post()"); }
void HWInput::Exit() { TRACE(2, "Entered HWInput::Exit()"); }
void HWInput::ApplyControlSet() {}

void HWInput::RunFrame()
{
    gInput.pressed.swap(gInput.queued);
    gInput.queued.clear();
}

void HWInput::OnMouseEvent(int x, int y, int kind, int value)
{
    MouseState& mouse = gInput.mouse;
    ++mouse.events;
    if (kind == 3) {
        mouse.wheel += value;
        return;
    }
    mouse.x = x;
    mouse.y = y;
    if (kind >= 0 && kind <= 2)
        mouse.buttons[kind] = value != 0;
}

void HWInput::ResetMouseState()
{
    gInput.mouse = MouseState{};
}

void HWInput::SetCursor() {}
void HWInput::SetWindowHasFocus(bool focus) { gInput.focus = focus; }
bool HWInput::GetWindowHasFocus() { return gInput.focus; }
void HWInput::SetKeyboardLayout(intptr_t layout) { gInput.layout = layout; }
intptr_t HWInput::GetKeyboardLayout() { return gInput.layout; }
const HWInput::MouseState& HWInput::GetMouseState() { return gInput.mouse; }
const std::vector<int>& HWInput::GetKeysPressedThisFrame() { return gInput.pressed; }
bool HWInput::IsKeyboardActive() { return gInput.keyboardActive; }
void HWInput::QueueKeyPress(int keyCode) { gInput.queued.push_back(keyCode); }
void HWInput::Reset() { gInput = InputState{}; }

ControllerSlot* HWInput::GetControllerSlot(int index)
{
    return index >= 0 && index < kControllerSlotCount ? &gInput.slots[index] : nullptr;
}

int32_t HWInput::GetThrottleSourceKind() { return gInput.throttleSourceKind; }
void HWInput::SetThrottleSourceKind(int32_t kind) { gInput.throttleSourceKind = kind; }
int32_t HWInput::GetSteeringSourceKind() { return gInput.steeringSourceKind; }
void HWInput::SetSteeringSourceKind(int32_t kind) { gInput.steeringSourceKind = kind; }

ControlSetManager& ControlSetManager::Instance()
{
    static ControlSetManager instance;
    return instance;
}

void ControlSetManager::LoadAllFiles(bool) { TRACE(2, "Entered ControlSetManager::LoadAllFiles()"); }
void ControlSetManager::ReconcileDevices() {}
void ControlSetManager::FinalPass() {}
void ControlSetManager::Destroy()
{
    TRACE(2, "Entered ControlSetManager::Destroy()");
    Instance().sets_.clear();
}

ControlSet* ControlSetManager::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& set : sets_) {
        if (strcasecmp(set->name.c_str(), name) == 0)
            return set.get();
    }
    return nullptr;
}

ControlSet* ControlSetManager::CreateSet(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // The set's file is written by the control-set files' own code when the set is saved.
    auto set = std::make_unique<ControlSet>();
    set->name = name;
    sets_.push_back(std::move(set));
    return sets_.back().get();
}

ControlSet* ControlSetManager::GetDefaultForAttachedDevices()
{
    for (int i = 0; i < HWInput::kControllerSlotCount; ++i) {
        const ControllerSlot* slot = HWInput::GetControllerSlot(i);
        if (slot->deviceKind != ControllerSlot::kGameController || slot->productName.empty())
            continue;
        for (const auto& set : sets_) {
            if (strcasecmp(set->deviceName.c_str(), slot->productName.c_str()) == 0)
                return set.get();
        }
    }
    return nullptr;
}

int ControlSetManager::CheckDevices(const ControlSet* set) const
{
    if (!set || set->deviceName.empty())
        return 0;
    for (int i = 0; i < HWInput::kControllerSlotCount; ++i) {
        if (strcasecmp(HWInput::GetControllerSlot(i)->productName.c_str(), set->deviceName.c_str()) == 0)
            return i + 1;
    }
    return 0;
}

ControlSet* ControlSetManager::GetFirst()
{
    return sets_.empty() ? nullptr : sets_.front().get();
}

void HeadTracking::AttachWindow(plat::WindowHandle) {}
void HeadTracking::DetachWindow() {}

bool MotionSeat::Open()
{
    gSeat.open = false;
    return false;
}

void MotionSeat::Close() { gSeat = SeatState{}; }
void MotionSeat::Stop() { gSeat.running = false; }
void MotionSeat::DescriptionDue() { gSeat.descriptionDue = true; }
bool MotionSeat::IsDescriptionDue() { return gSeat.descriptionDue; }
bool MotionSeat::IsOpen() { return gSeat.open; }
bool MotionSeat::IsRunning() { return gSeat.running; }

void MotionSeat::Resume()
{
    if (gSeat.open)
        gSeat.running = true;
}

void MotionSeat::Pause() { gSeat.running = false; }

bool MotionSeat::SendDescription(const uint8_t*, int)
{
    if (!gSeat.open)
        return false;
    gSeat.descriptionDue = false;
    return true;
}

bool MotionSeat::SendFrame(const uint8_t*, int)
{
    return gSeat.open;
}

void MotionSeat::MarkForReset() { gSeat.resetMarked = true; }
bool MotionSeat::IsResetMarked() { return gSeat.resetMarked; }
void MotionSeat::Reset() { gSeat = SeatState{}; }

bool HWInput::HasForceFeedbackDevice() { return false; }
void HWInput::UpdateForceFeedback() {}

} // namespace tarn
