// Arbitrary bytes as a damage file. The instance names must end inside their fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Source/VehicleData/vehparams.h"
#include "fuzz_files.h"

using fuzz_files::CheckTerminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("damagefile-fuzz", ".dmg");
    if (!fuzz_files::Write(path, data, size))
        return 0;

    tarn::VehicleDamageParams damage;
    // A damaged container header fails the open; that is an answer like any other.
    damage.ReadFile(path.c_str());
    CheckTerminated(damage.radiatorCoverInstance);
    CheckTerminated(damage.deactivateInstance);
    CheckTerminated(damage.activateInstance);
    std::remove(path.c_str());
    return 0;
}
