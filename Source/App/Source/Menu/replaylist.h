#pragma once
// The list of recorded replays: the ".Vcr" files of the player's replay folder, looked
// at again every few seconds while the page shows, with type-ahead to jump to a name.
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class Options_ReplayList : public Options_ScrollingSelect {
public:
    static constexpr float kRescanSeconds = 3.0f;
    // Keys typed this soon after the last one add to the search text.
    static constexpr float kTypeAheadSeconds = 0.5f;
    // While the button has been held this long (a drag or a held arrow) the list stays.
    static constexpr float kHeldSeconds = 0.25f;
    static constexpr size_t kMaxSearch = 32;
    static constexpr size_t kMaxRemembered = 63;
    static constexpr size_t kMaxRowText = 127;

    bool OnKeys(const uint16_t* codes, int32_t count) override;
    int OnPressHook() override;
    int OnWheelUp() override;
    int OnWheelDown() override;
    void OnPageEnter() override { Scan(); }
    void OnPageLeave() override;
    void Update() override;

    // Lists the replay files again, keeping the selected name selected.
    void Scan();
    const std::string& GetSearchText() const { return searchText; }

protected:
    float rescanCountdown = kRescanSeconds;
    std::string searchText;
    float countdownLength = kRescanSeconds;
};

} // namespace tarn
