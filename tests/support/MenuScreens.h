#pragma once
// A screens object for tests, with gizmos that write what happens to them into a shared
// log, and helpers that build layers and pages and drive the mouse through the input
// layer.
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"

namespace tarn::test {

// The screens' application slots with nothing of an application behind them.
class TestScreens : public Options_Screens {
public:
    void SetName(const char* name) override { name_[0] = name ? name[0] : '\0'; }
    const char* GetName() override { return name_; }
    const char* GetMenuFileName() override { return ""; }
    const char* GetDictionaryPath() override { return ""; }
    const char* GetSecondDictionaryPath() override { return ""; }
    Options_BaseGizmo* CreateGizmo(const char*) override { return nullptr; }
    Options_BaseGizmo* GetGizmoById(int32_t id) override
    {
        const auto found = gizmosById.find(id);
        return found == gizmosById.end() ? nullptr : found->second;
    }
    int32_t OnKeys(const uint16_t*, int32_t, uint8_t) override { return 0; }
    void PrepareMenuInput() override {}

    // The unique gizmos a test has made, by id.
    std::map<int32_t, Options_BaseGizmo*> gizmosById;
};

// A gizmo that logs its events as "NAME:Event".
class LogGizmo : public Options_BaseGizmo {
public:
    LogGizmo(std::vector<std::string>* log, const char* name, int top, int left, int size = 50)
        : log_(log)
    {
        SetName(name);
        SetRect(top, top + size, left, left + size);
    }

    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override { Note("Draw"); }
    int OnPress() override { return Note("OnPress"); }
    int OnRelease() override { return Note("OnRelease"); }
    int OnDrag() override { return Note("OnDrag"); }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override { Note("Init"); }
    void Update() override { Note("Update"); }
    int OnMouseEnter() override
    {
        if (showsRollover)
            SetState(kRollover);
        return Note("OnMouseEnter");
    }
    int OnMouseLeave() override
    {
        if (showsRollover)
            SetState(kNormal);
        return Note("OnMouseLeave");
    }
    int OnDoubleClick() override { return Note("OnDoubleClick"); }
    void OnPageEnter() override { Note("OnPageEnter"); }
    void OnPageLeave() override { Note("OnPageLeave"); }
    void OnDragStart() override { Note("OnDragStart"); }
    bool IsFocusable() override { return focusable; }
    // Shows the roll-over state between enter and leave, as a button does.
    bool showsRollover = false;
    bool IsBusy() override { return busy; }
    bool CanAcceptDrop(const char* kind) override { return accepts == kind; }
    bool AcceptDrop(const char* kind, const void* data, int size) override
    {
        dropKind = kind;
        dropData.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        return true;
    }

    bool focusable = false;
    bool busy = false;
    std::string accepts;
    std::string dropKind;
    std::string dropData;

private:
    int Note(const char* what)
    {
        if (log_)
            log_->push_back(std::string(GetName()) + ":" + what);
        return 0;
    }
    std::vector<std::string>* log_;
};

inline Options_Layer* AddLayer(Options_Screens& screens, const char* name, int32_t type = kLayerNormal)
{
    auto* layer = new Options_NormalLayer();
    layer->SetName(name);
    layer->SetRect(0, 767, 0, 1023);
    layer->type = type;
    screens.AddLayer(layer);
    return layer;
}

inline Options_Page* AddPage(Options_Screens& screens, Options_Layer* layer, const char* name)
{
    auto* page = new Options_Page(&screens);
    page->SetName(name);
    page->SetRect(0, 767, 0, 1023);
    layer->AddPage(page);
    return page;
}

// New screens with one normal layer holding the named pages, none of them shown yet.
inline TestScreens* MakeMenuScreens(std::initializer_list<const char*> pages)
{
    auto* screens = new TestScreens();
    Options_Layer* layer = AddLayer(*screens, "MAIN");
    for (const char* page : pages)
        AddPage(*screens, layer, page);
    return screens;
}

// Screens at 1024 x 768, so that a virtual unit is a pixel, with the mouse area the same.
inline void SetMenuScreen(float frameTime)
{
    gVidMan.SetScreenSize(1024, 768);
    gVidMan.SetFrameTimeStep(frameTime);
    HWInput::SetMouseArea(0, 0, 1023, 767);
}

// Moves the mouse to the pixel and sets the left button, as the window's messages before
// a menu frame followed by the frame's read of the devices.
inline void Mouse(int x, int y, int left)
{
    HWInput::OnMouseEvent(x, y, -1, 0);
    HWInput::OnMouseEvent(x, y, 0, left);
    HWInput::ApplyWaitingMouseButtons();
}

} // namespace tarn::test
