// Arbitrary bytes as one received or recorded car state: the first byte picks the
// receiving car's controller (remote 2, recorded 3, playback 4) and the next four the
// time it is applied at; the rest is the record, header and payload. Nothing that is not
// a finite number may reach the car, its graphics or its sound set.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "fuzz_check.h"

namespace {

using namespace tarn;
using fuzz_check::Check;

bool Finite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void CheckCar(Slot& slot)
{
    const Vehicle& vehicle = slot.GetVehicle();
    Check(Finite(vehicle.GetPosition()) && Finite(vehicle.GetAngles()) && Finite(vehicle.GetVelocity()));
    Check(Finite(vehicle.GetAngularVelocity()) && Finite(vehicle.GetAcceleration()));
    Check(std::isfinite(vehicle.GetEngineSpeed()) && std::isfinite(vehicle.GetThrottle()) &&
          std::isfinite(vehicle.GetSteering()));
    for (int w = 0; w < 4; ++w)
        Check(std::isfinite(vehicle.GetWheelSpin(w)) && std::isfinite(vehicle.GetWheel(w).spinSpeed) &&
              std::isfinite(vehicle.GetWheel(w).compression));
    const VehGraphics& graphics = slot.GetVehicle().GetGraphics();
    Check(Finite(graphics.position, 3) && Finite(graphics.angles, 3) && Finite(&graphics.orientation[0][0], 9));
    Check(std::isfinite(graphics.steerInput));
    for (int w = 0; w < VehGraphics::kWheels; ++w)
        Check(std::isfinite(graphics.wheelTravel[w]) && std::isfinite(graphics.wheels[w].spinAngle) &&
              std::isfinite(graphics.wheels[w].steerOffset));
    VehicleSoundSet& sound = slot.GetVehicle().GetSounds();
    Check(Finite(sound.posePosition, 3) && Finite(sound.poseVelocity, 3) && Finite(&sound.poseOrientation[0][0], 9));
    Check(std::isfinite(sound.poseEngineSpeed) && std::isfinite(sound.poseThrottle));
    Check(slot.GetSenderViewedSlot() >= 0 && slot.GetSenderViewedSlot() < 128);
    Check(slot.GetLightBits() >= 0 && slot.GetLightBits() < 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    static const int32_t kControllers[] = {kControllerRemote, kControllerReplay, kControllerGhost};
    Slot& slot = gDynMan.GetSlot(3);
    slot.GetVehicle().SetController(kControllers[data[0] % 3], false);
    const float time = le::GetFloat(data + 1);
    NetMessage record;
    const size_t rest = size - 5;
    std::memcpy(record.Bytes(), data + 5, rest < NetMessage::kSize ? rest : NetMessage::kSize);
    slot.ApplyVehicleState(record, time);
    CheckCar(slot);
    return 0;
}
