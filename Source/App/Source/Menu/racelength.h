#pragma once
// The race-length spin box: laps or minutes of the current game mode's race, enabled
// only while the mode counts its races that way.
#include <cstdint>

#include "App/Source/Menu/textinput.h"

namespace tarn {

class O_RaceLength : public Options_SpinBox {
public:
    enum Kind : int32_t { kLaps = 0, kTime = 1 };

    O_RaceLength() : Options_SpinBox(0, false) {}

    void Init() override;
    void OnPageEnter() override;
    void StepValue(int direction) override;
    // Every frame while shown: enabled and marked as the race's measure while the mode
    // counts in this box's kind, then shows the stored value.
    void Update() override;

    // The value and its range from the current mode's "Race Laps" or "Race Time".
    void Load();
    void RefreshText();

    int32_t GetKind() const { return kind; }
    int32_t GetValue() const { return value; }
    int32_t GetRealLaps() const { return realLaps; }

private:
    int32_t kind = kLaps;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    // The real race's lap count at the current track.
    int32_t realLaps = 0;
};

} // namespace tarn
