// Arbitrary bytes as a ".car" vehicle entry file in a content folder of the run's own,
// read through the vehicle list as the program reads it at start. The same bytes also
// stand in a second file that the entry may INCLUDE (and that may include the entry or
// itself), so include chains and loops are exercised. Every fixed-width text of the entry
// must end inside its field.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/VehicleData/racesetup.h"
#include "fuzz_files.h"

using fuzz_files::CheckTerminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz_files::ContentFolder("carfile-fuzz") + "GameData/Teams/Fuzz/";
    if (!fuzz_files::Write(folder + "Fuzz.car", data, size) || !fuzz_files::Write(folder + "Part.inc", data, size))
        return 0;

    tarn::RaceSetup::Reset();
    if (tarn::RaceSetup::LoadVehicleList() != 1)
        std::abort();
    const tarn::VehicleInfo& v = *tarn::RaceSetup::GetVehicleAt(0);
    CheckTerminated(v.genString);
    CheckTerminated(v.number);
    CheckTerminated(v.team);
    CheckTerminated(v.pitGroup);
    CheckTerminated(v.description);
    CheckTerminated(v.classes);
    CheckTerminated(v.model);
    CheckTerminated(v.fullTeamName);
    CheckTerminated(v.rimType);
    for (const tarn::DashDisplay& d : v.displays)
        CheckTerminated(d.instance);
    tarn::RaceSetup::Reset();
    return 0;
}
