#pragma once
// What the detailed model's own files share and nothing outside them needs: the plan of a
// step's sub-steps and the corner record of a saved game.
#include <cstdint>

#include "App/Source/Dynamics/hdvehicle.h"

namespace tarn {

// The corner record of a saved game.
struct HDWheel::State {
    double discThickness, maxBrakeTorque, discTemperature, carcassTemperature, pressure, treadRemaining;
    double treadTemperature[3];
    double springBase, damper, referenceDryLatGrip, dryLatGrip, referenceDryLongGrip, dryLongGrip;
    double pressurePerKelvin;
    uint8_t flat, detached;
};

// The sub-steps that cover one step: each new one tries the whole rest of the step.
struct HDVehicle::SubStepPlan {
    double whole;
    double remaining;
    double h; // the sub-step being taken; a rerun shortens it
    explicit SubStepPlan(double stepLength) : whole(stepLength), remaining(stepLength), h(stepLength) {}
    // After the sub-step h: false when it finished the step, else h becomes the rest.
    bool Advance()
    {
        if (remaining <= h)
            return false;
        remaining -= h;
        h = remaining;
        return true;
    }
};

} // namespace tarn
