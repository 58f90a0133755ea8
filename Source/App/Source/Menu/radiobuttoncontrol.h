#pragma once
// The radio-button group of the menus: it lays out its buttons with a spacing, one under
// the other or side by side. It starts with no spacing and no arrangement; what its menu
// data sets and how the group behaves come with the radio-button pages.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class O_RadioButtonControl : public Options_PassiveGizmo {
public:
    enum Arrangement : uint8_t { kNoArrangement = 0, kVertical = 1, kHorizontal = 2 };

    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}

    int32_t GetSpacing() const { return spacing; }
    uint8_t GetArrangement() const { return arrangement; }

protected:
    int32_t spacing = 0;
    uint8_t arrangement = kNoArrangement;
};

} // namespace tarn
