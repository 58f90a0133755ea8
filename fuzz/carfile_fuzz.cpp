// Arbitrary bytes as a ".car" vehicle entry file in a content folder of the run's own,
// read through the vehicle list as the program reads it at start. The same bytes also
// stand in a second file that the entry may INCLUDE (and that may include the entry or
// itself), so include chains and loops are exercised. Every fixed-width text of the entry
// must end inside its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "App/Source/VehicleData/racesetup.h"

namespace {

const std::string& ContentFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-carfile-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "GameData/Teams/Fuzz");
        setenv("VORANTE_CONTENT_DIR", path.c_str(), 1);
        return path.string() + "/";
    }();
    return folder;
}

void RemoveContentFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(ContentFolder(), ec);
}

bool Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

template <size_t N>
void CheckTerminated(const char (&field)[N])
{
    if (std::memchr(field, '\0', N) == nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (ContentFolder(), std::atexit(RemoveContentFolder) == 0);
    (void)registered;
    const std::string folder = ContentFolder() + "GameData/Teams/Fuzz/";
    if (!Write(folder + "Fuzz.car", data, size) || !Write(folder + "Part.inc", data, size))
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
