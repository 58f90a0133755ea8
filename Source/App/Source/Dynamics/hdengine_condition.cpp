/*
 * Keeps one engine condition in a function-local static, shared by all callers.
 */
#include "App/Source/Dynamics/hdvehicle.h"

namespace tarn {

HDVehicle::EngineCondition& HDVehicle::GetEngineCondition()
{
    static EngineCondition condition;
    return condition;
}

} // namespace tarn
