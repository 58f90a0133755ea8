#pragma once
// The game's one-purpose click buttons and check boxes.
#include <cstdint>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

// Finishes a session from the menus by simulating its rest ("App_FinishRace_Button",
// finish kind 1), or shows the finished state ("App_RaceFinished_Button", kind 0).
class Options_RaceFinishedButton : public Options_MultiLineButton {
public:
    explicit Options_RaceFinishedButton(int32_t finishKind);
    void OnPageEnter() override;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    // Runs the session simulator until it is done, keeping the menus alive meanwhile
    // (drawn too when drawMenus is set).
    static void SimulateSession(bool drawMenus);
    bool IsStarted() const { return started != 0; }

private:
    int32_t kind;
    uint8_t started = 0;
};

} // namespace tarn
