// Arbitrary bytes as a saved car: an odd first byte reads the rest as the car's saved
// record (of any length), an even one as the graphics snapshot (padded or cut to its
// 10,933 bytes, any event count), on a loaded car with wings, body parts and tyres. No
// value of the record may take a read or a write outside it or leave the car's state
// not finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"

namespace {

using namespace tarn;

Vehicle& Car() { return gDynMan.GetSlot(3).GetVehicle(); }

void Piece(cubeScene& scene, PartRecord& record, const char* name)
{
    cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, name, kInstanceMoveable);
    Car().GetGraphics().root->AttachChild(instance);
    record.instance = instance;
    record.Capture(true, false, 0);
}

void LoadCar()
{
    static cubeScene scene;
    Vehicle& car = Car();
    car.SetController(kControllerComputer, false);
    VehGraphics& g = car.GetGraphics();
    scene.CreateEmptyInstance(&g.root, "SLOT003", kInstanceMoveable);
    Piece(scene, g.frontWing, "FWING");
    Piece(scene, g.rearWing, "RWING");
    Piece(scene, g.bodyParts[2], "DEBRIS2");
    Piece(scene, g.wheels[1].tyre, "RFTIRE");
    // A plain car: the definition's defaults with a body to move.
    VehicleParams params;
    VehicleSetup setup;
    params.mass = 1000.0;
    params.inertia[0] = 1500.0;
    params.inertia[1] = 1700.0;
    params.inertia[2] = 500.0;
    params.frontWheelTrack = params.rearWheelTrack = 1.6;
    params.leftWheelBase = params.rightWheelBase = 2.6;
    car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
    car.SetupSimpleModel(params, setup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = (LoadCar(), true);
    (void)loaded;
    if (size == 0)
        return 0;
    Vehicle& car = Car();
    if (data[0] & 1) {
        std::vector<uint8_t> record(data + 1, data + size); // exactly the bytes given
        car.RestoreSnapshot(record.data(), record.size());
        const Vec3& p = car.GetPosition();
        const Vec3& v = car.GetVelocity();
        for (float value : {p.x, p.y, p.z, v.x, v.y, v.z, car.GetFuel()})
            if (!std::isfinite(value))
                std::abort();
        return 0;
    }
    std::vector<uint8_t> block(VehGraphics::kSnapshotSize, 0);
    std::memcpy(block.data(), data + 1, std::min(size - 1, block.size()));
    VehGraphics& g = car.GetGraphics();
    g.RestoreSnapshot(block.data());
    for (const DamageSet& set : g.damageSets)
        if (set.eventCount < 0 || set.eventCount > DamageSet::kMaxEvents)
            std::abort();
    g.AttachAll();
    return 0;
}
