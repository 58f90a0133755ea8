#include "App/Source/Menu/appoptions.h"

#include <cstdio>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"

namespace tarn {

namespace {
// The key codes the menus answer.
constexpr uint16_t kKeyEscape = 1;
constexpr uint16_t kKeyEnter = 28;
constexpr uint16_t kKeyUp = 200;
constexpr uint16_t kKeyDown = 208;

bool HasKey(const uint16_t* codes, int32_t count, uint16_t key)
{
    for (int32_t i = 0; codes && i < count; ++i) {
        if (codes[i] == key)
            return true;
    }
    return false;
}

bool ControlDown(int control) { return HWInput::GetControl(control).digitalValue != 0; }
} // namespace

KeyRepeatTiming GetKeyRepeatTiming(int32_t rate)
{
    switch (rate) {
    case 1:
        return {0.3f, 0.04f};
    case 2:
        return {0.2f, 0.02f};
    case 3:
        return {0.1f, 0.0f};
    default:
        return {0.4f, 0.07f};
    }
}

AppOptions::AppOptions()
{
    char flag[64];
    for (int i = 0; i < gGame.GetFeatureCount(); ++i) {
        const char* feature = Game::GetFeatureName(i);
        if (feature && gGame.IsFeatureEnabled(feature)) {
            std::snprintf(flag, sizeof flag, "FEATURE_%s", feature);
            AddFeatureFlag(flag);
        }
    }
}

// The unique gizmos belong to the pages they were added to.
AppOptions::~AppOptions() = default;

void AppOptions::ProcessKeys(const uint16_t* codes, int32_t count, uint8_t flags)
{
    if (flags == 0) {
        bool enter = HasKey(codes, count, kKeyEnter);
        bool up = HasKey(codes, count, kKeyUp);
        bool down = HasKey(codes, count, kKeyDown);
        const bool escape = HasKey(codes, count, kKeyEscape);
        // In a session the controller drives the menus shown over it.
        if (gGame.GetState() == kStateRunning) {
            enter = enter || ControlDown(pf::kCtlMenuSelect);
            up = up || ControlDown(pf::kCtlMenuUp);
            down = down || ControlDown(pf::kCtlMenuDown);
        }
        Options_Page* page = GetCurrentPage();
        if (page)
            page = page->Resolve();
        // One step per frame: Enter wins over the others, so Enter and Escape together
        // click only the Enter target.
        if (enter) {
            if (page)
                SimulateClick(page->enterTarget.c_str());
        } else if (up) {
            MoveHighlight(false);
        } else if (down) {
            MoveHighlight(true);
        } else if (escape) {
            if (page)
                SimulateClick(page->escapeTarget.c_str());
        }
    }
    OnKeys(codes, count, flags);
}

void AppOptions::SetName(const char* name)
{
    std::snprintf(name_, sizeof name_, "%s", name ? name : "");
}

const char* AppOptions::GetName() { return name_; }
const char* AppOptions::GetMenuFileName() { return menuFileName_.c_str(); }
void AppOptions::SetMenuFileName(const char* fileName) { menuFileName_ = fileName ? fileName : ""; }

const char* AppOptions::GetDictionaryPath()
{
    dictionaryPath_ = gConfig.optionsDir + "options.dic";
    return dictionaryPath_.c_str();
}

const char* AppOptions::GetSecondDictionaryPath()
{
    secondDictionaryPath_ = gConfig.optionsDir + "uiassets.ZRK";
    return secondDictionaryPath_.c_str();
}

Options_BaseGizmo* AppOptions::CreateGizmo(const char*) { return nullptr; }

Options_BaseGizmo* AppOptions::GetGizmoById(int32_t id)
{
    if (id < kFirstUniqueIndex || id > kLastUniqueIndex)
        return nullptr;
    return uniqueGizmos_[id - kFirstUniqueIndex];
}

int32_t AppOptions::OnKeys(const uint16_t*, int32_t, uint8_t) { return 0; }

void AppOptions::PrepareMenuInput()
{
    const KeyRepeatTiming timing = GetKeyRepeatTiming(gPlayerFile[pf::KeyRepeatRate].Get());
    HWInput::SetKeyRepeat(timing.delay, timing.interval);
    HWInput::ResetKeyModes();
}

} // namespace tarn
