// Arbitrary bytes as a vehicle definition, read in each load kind over one record and
// setup, the way the garage and the vehicles read a definition and then a setup file. The
// same bytes also stand in the damage, engine, gear and physical model files the
// definition may name ("F.dmg", "F.eng", "F.gear", "F.pm"), so the reader's sub-file
// handling runs on them too. Every fixed-width text must end inside its field and the
// torque table must hold no more points than it has room for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/VehicleData/vehfilereader.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Vfs.h"
#include "fuzz_files.h"

namespace {

using fuzz_files::CheckTerminated;

void Check(const tarn::VehicleParams& params, const tarn::VehicleSetup& setup)
{
    CheckTerminated(params.tireBrandName);
    CheckTerminated(setup.tireBrandName);
    CheckTerminated(params.damage.radiatorCoverInstance);
    CheckTerminated(params.damage.deactivateInstance);
    CheckTerminated(params.damage.activateInstance);
    if (params.torquePointCount < 0 || params.torquePointCount > tarn::VehicleParams::kMaxTorquePoints)
        std::abort();
    for (const tarn::ModificationRange& range : setup.settings)
        if (range.stepCount < 0)
            std::abort();
    double brake = 0.0;
    double throttle = 0.0;
    params.GetTorque(500.0, brake, throttle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz_files::ContentFolder("vehdef-fuzz") + "GameData/Teams/Fuzz/";
    // Relative game-data names are found in the content folder, as in the game.
    SetPlatformFileSystemActive(1);
    for (const char* name : {"Fuzz.hdv", "F.dmg", "F.eng", "F.gear", "F.pm"})
        if (!fuzz_files::Write(folder + name, data, size))
            return 0;

    const char* path = ".\\GAMEDATA\\TEAMS\\FUZZ\\FUZZ.HDV";
    tarn::VehicleParams params;
    tarn::VehicleSetup setup;
    for (tarn::VehicleLoadKind kind : {tarn::VehicleLoadKind::Full, tarn::VehicleLoadKind::SetupFile,
                                       tarn::VehicleLoadKind::NoSubFiles, tarn::VehicleLoadKind::NoLookups}) {
        // A damaged container header fails the open; that is an answer like any other.
        params.LoadFile(path, setup, kind);
        Check(params, setup);
    }
    return 0;
}
