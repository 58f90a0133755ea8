#pragma once
// The gizmo master: a container that stacks its visible children one under the other,
// optionally centred, and closes the gap when one of them hides. Pages whose rows change
// at run time (the settings presets, the multiplayer settings, the handicap weights) are
// built on it. It can also draw its children again and again below themselves.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class O_Gizmomaster : public Options_PassiveGizmo {
public:
    enum Centring : uint8_t { kCentreX = 1, kCentreY = 2 };
    // Taller stacks than the menu screen are given the whole screen height.
    static constexpr int32_t kScreenHeight = 1024;

    O_Gizmomaster();

    // "vspacing", "repeatgizmo", "centerx" and "centery".
    bool ReadCustomData(LineParser* reader) override;
    void Init() override;
    int Draw() override;
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Update() override {}

    // Stacks the visible children again after one was added, shown or hidden.
    void LayoutChildren();
    // The data behind the children changed: each visible child shows it again.
    void SyncChildren();

    int32_t GetVerticalSpacing() const { return verticalSpacing; }
    int32_t GetRepeatCount() const { return repeatCount; }
    uint8_t GetCentring() const { return centring; }

private:
    // The attribute set's first offset pair, (0, 0) without one.
    void FirstOffset(int& x, int& y) const;

    int32_t verticalSpacing = 0;
    int32_t repeatCount = 0;
    uint8_t centring = 0;
};

} // namespace tarn
