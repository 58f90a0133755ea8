#pragma once
// The driver's head on its springs inside the player's car. The head's motion feeds the
// cockpit camera; its springs pull on the chassis in every force pass of the detailed
// model. Only the calls of the detailed model exist so far: no head moves yet.
namespace tarn {

class PModel;

class HeadPhysics {
public:
    // Reads the head-physics file of the car with the driver's head position.
    static void Load(const char* file, const float headPosition[3]);
    // Adds the springs' pull to the chassis of the model.
    static void ApplySprings(PModel& model);
    static void Clear();
};

} // namespace tarn
