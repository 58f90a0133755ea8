// Arbitrary bytes as an engine file, read over a record and a setup. The torque table must
// never hold more points than it has room for, and the lookup must read only stored points.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("enginefile-fuzz", ".eng");
    if (!fuzz_files::Write(path, data, size))
        return 0;

    tarn::VehicleParams params;
    tarn::VehicleSetup setup;
    // A damaged container header fails the open; that is an answer like any other.
    params.ReadEngineFile(path.c_str(), setup);
    if (params.torquePointCount < 0 || params.torquePointCount > tarn::VehicleParams::kMaxTorquePoints)
        std::abort();
    for (const tarn::ModificationRange& range : setup.settings)
        if (range.stepCount < 0)
            std::abort();
    double brake = 0.0;
    double throttle = 0.0;
    for (double speed : {-1e9, 0.0, 100.0, 1000.0, 1e9})
        params.GetTorque(speed, brake, throttle);
    std::remove(path.c_str());
    return 0;
}
