#pragma once
// Fires a registered named event the way a console command or the popup's button does:
// without a gizmo. False when no event of that name is registered.
#include "App/Source/Menu/actions.h"

namespace testing_support {

inline bool FireRegisteredEvent(const char* name)
{
    tarn::NamedEvent* event = tarn::NamedEventRegistry::Instance()->FindRegistered(name);
    if (!event)
        return false;
    event->Fire(nullptr);
    return true;
}

} // namespace testing_support
