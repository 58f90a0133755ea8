#pragma once
// The lists of the controls page: every game control with the key or controller source
// it is bound to (a press on a row captures the next key or axis and binds it), and the
// control sets that fit the connected controllers.
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class ControlSet;

class Options_ControlConfigurationList : public Options_ScrollingSelect {
public:
    enum BindingState : int32_t { kIdle = 0, kArmed = 1, kWaiting = 2, kCaptured = 3 };
    static constexpr int32_t kKeyboard = 0;
    static constexpr int32_t kController = 1;
    static constexpr int32_t kNoInput = 89;
    static constexpr size_t kPromptSize = 80;
    static constexpr const char* kBindingPopup = "POPUP_CONTROL_SET";
    static constexpr const char* kCustomSetPopup = "POPUP_CUSTOM_CONTROLSET";

    void Init() override;
    void Update() override;
    int OnPressHook() override;
    int OnRightPress() override;
    void OnPageLeave() override;

    // Shows the controls of a page (0 all; 1..4 one group; any other value the first
    // nine, recorded as page 1) from the top.
    void SetPage(int page);
    // One step of the binding: arming opens the popup, waiting polls the devices for a
    // new key or source, a capture is bound and the popup closed.
    void RunBindingStep();
    // What the waiting step does with an input the devices report.
    void TakeInput(int32_t kind, int32_t code);
    // Binds the input to the control in the current set: whatever else had exactly this
    // binding is unbound, and a controller axis half paired with the other half of that
    // axis elsewhere splits the axis in the middle.
    static void ApplyBinding(int control, int32_t kind, int32_t code);

    int32_t GetState() const { return bindingState; }
    int32_t GetPage() const { return controlPage; }
    int32_t GetFirstControl() const { return firstControl; }
    int32_t GetEndControl() const { return endControl; }
    const char* GetPrompt() const { return prompt; }

protected:
    // The row text of control i: its translated name, a tab and its input's name.
    static std::string RowText(int control);
    bool IsShown(int control) const;
    void BuildRows();
    // A preset set is never changed: the custom copy takes its place and the popup that
    // says so opens. True when that happened.
    bool ReplacePresetSet();

    char prompt[kPromptSize] = {};
    int32_t controlIndex = -1;
    std::string returnPage;
    int32_t bindingState = kIdle;
    int32_t capturedKind = kKeyboard;
    int32_t capturedCode = kNoInput;
    uint8_t firstPoll = 0;
    int32_t firstControl = 0;
    int32_t endControl = 0;
    int32_t controlPage = 0;
};

// The control sets: those made for a connected controller, the keyboard sets ("none")
// and the current one (every set with the show-all flag).
class Options_FFBPresetList : public Options_ScrollingSelect {
public:
    static constexpr float kRescanSeconds = 0.5f;
    static constexpr const char* kKeyboardDevice = "none";
    // The texts that name the controllers of ports 1 to 3 (the port number follows).
    static constexpr const char* kControllerNameText = "TEXT_INPUT_JOY";

    Options_FFBPresetList();
    ~Options_FFBPresetList() override;

    void OnPageEnter() override { Rescan(); }
    void OnPageLeave() override;
    void Update() override;
    int OnPress() override;
    int OnPressHook() override;

    // Notices controllers connected or removed (restarting the input devices), reloads the
    // sets when the folder gained files, and lists the sets.
    void Rescan();
    void SetShowAll(bool flag) { showAll = flag ? 1 : 0; }
    bool IsShowingAll() const { return showAll != 0; }
    // The list the control-set buttons act on; null until a list rescans.
    static Options_FFBPresetList* GetCurrent();

protected:
    float rescanCountdown = 0.0f;
    uint8_t showAll = 0;

private:
    // The controller-name texts show the product names of the ports after a restart.
    void ShowControllerNames();
};

} // namespace tarn
