// Arbitrary bytes as a car's head physics file, read for a head body and settled against a
// still chassis. The springs must stay within their bound, and whatever the file says, the
// offset the cockpit camera reads must be a finite number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Source/Dynamics/headphysics.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("headphysics-fuzz", ".hph");
    if (!fuzz_files::Write(path, data, size))
        return 0;

    tarn::PModel::Body chassis;
    chassis.Init("CHASSIS", 1000.0, tarn::Vec3d(800.0, 1000.0, 300.0));
    tarn::PModel::Body head;
    head.Init("DRIVER_HEAD", 5.0, tarn::Vec3d(0.03, 0.03, 0.03));
    const tarn::Vec3d rest(0.3, 0.8, 0.2);
    head.position = rest;
    tarn::HeadPhysics physics;
    physics.Load(&head, path.c_str(), rest, tarn::Vec3d());
    if (physics.GetSpringCount() > tarn::HeadPhysics::kMaxSprings)
        std::abort();
    physics.Settle(chassis);
    tarn::Vec3d offset, angles;
    physics.GetOffset(chassis, offset, angles, true);
    if (!tarn::IsFinite(offset) || !tarn::IsFinite(angles))
        std::abort();
    std::remove(path.c_str());
    return 0;
}
