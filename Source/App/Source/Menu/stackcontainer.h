#pragma once
// The selection widgets' stacking container: a gizmo (type tag 1094) that lays its
// visible children out one below the other and does so again when one of them is shown
// or hidden. The layout itself comes with the selection widgets; until then the container
// counts the re-stack requests it gets.
#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class Options_StackingContainer : public Options_PassiveGizmo {
public:
    Options_StackingContainer() { typeTag = kStackingContainerTag; }

    void Restack() { ++restackCount; }
    int GetRestackCount() const { return restackCount; }

    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}

private:
    int restackCount = 0;
};

} // namespace tarn
