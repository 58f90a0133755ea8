#pragma once
// The gizmo master: a container whose children the menus add at run time (the settings
// preset buttons, the rows of the multiplayer settings page). It owns no drawing of its
// own; laying its children out again after a change is its single service.
#include "App/Source/Menu/O_BaseGz.h"

namespace tarn {

class O_Gizmomaster : public Options_PassiveGizmo {
public:
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}

    // Places the children again after one was added, shown or hidden. The children keep
    // the positions their menu file gave them for now.
    void LayoutChildren() {}
};

} // namespace tarn
