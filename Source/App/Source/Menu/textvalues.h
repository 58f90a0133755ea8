#pragma once
// Small text gizmos that show a value of the game: the game mode, page headers with a
// second line, and the time-attack header with the difficulty.
#include <cstdint>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

// The current game mode's name, taken on page entry.
class Options_TextValueGameMode : public Options_Text {
public:
    Options_TextValueGameMode() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    int32_t GetCachedMode() const { return cachedMode; }

private:
    int32_t cachedMode = 3;
};

// Caption 1 in FONT1 at frame 0's place, caption 2 in FONT2 just below it.
class Options_Header : public Options_Text {
public:
    Options_Header() : Options_Text(1, -1) {}
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
};

// Caption 2 followed by the current mode's difficulty in brackets.
class Options_TimeAttackOnlineHeader : public Options_Text {
public:
    Options_TimeAttackOnlineHeader() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};

} // namespace tarn
