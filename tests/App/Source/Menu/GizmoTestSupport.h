#pragma once
// Gizmo and action classes that record what the gizmo base calls on them.
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/screens.h"
#include "support/MenuScreens.h"

namespace gizmo_test {

using tarn::test::TestScreens;

// Counts Init and DrawContent, and keeps the bounds DrawContent was handed.
class ProbeGizmo : public tarn::Options_BaseGizmo {
public:
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override
    {
        ++drawContentCalls;
        bounds = {boundTop, boundBottom, boundLeft, boundRight};
    }
    int OnPress() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override { ++initCalls; }
    void Update() override {}

    int initCalls = 0;
    int drawContentCalls = 0;
    std::vector<int32_t> bounds;
};

// An action that notes, each time it runs, its own mark, the gizmo's trigger kind and
// the fade flag it was given.
class RecordingAction : public tarn::Options_GizmoAction {
public:
    struct Run {
        int mark;
        int trigger;
        bool fade;
        bool operator==(const Run&) const = default;
    };
    RecordingAction(std::vector<Run>* log, int mark)
        : Options_GizmoAction(DO_LAYER, ""), log_(log), mark_(mark)
    {
    }
    void Execute(tarn::Options_BaseGizmo* gizmo, bool fade) override
    {
        log_->push_back({mark_, gizmo->GetTriggerKind(), fade});
    }

private:
    std::vector<Run>* log_;
    int mark_;
};

} // namespace gizmo_test
