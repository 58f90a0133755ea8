// Arbitrary bytes as the vehicle file that another player or a replay names for a custom
// car (and, after the first 0, the file name it asks for), over a fixed vehicle list. A
// stand-in is made only for a generated custom car name inside the vehicles folder, from
// a car of that folder, and the session's end removes it again.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz_files::ContentFolder("remotevehicle-fuzz") + "GameData/Teams/";
    static const bool listed = [&folder] {
        const char a[] = "Model=A\n";
        const char b[] = "Model=B\n";
        if (!fuzz_files::Write(folder + "Fuzz/A.car", reinterpret_cast<const uint8_t*>(a), sizeof a - 1))
            return false;
        std::filesystem::create_directories(folder + "Other/Deep");
        if (!fuzz_files::Write(folder + "Other/Deep/B.car", reinterpret_cast<const uint8_t*>(b), sizeof b - 1))
            return false;
        tarn::RaceSetup::Reset();
        return tarn::RaceSetup::LoadVehicleList() == 2;
    }();
    if (!listed)
        std::abort();
    const uint8_t* cut = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const std::string path =
        size ? std::string(reinterpret_cast<const char*>(data), cut ? static_cast<size_t>(cut - data) : size) : "";
    const std::string name = cut ? std::string(reinterpret_cast<const char*>(cut + 1), size - path.size() - 1) : "";

    using tarn::CustomSkinManager;
    CustomSkinManager::Reset();
    const tarn::VehicleInfo* entry =
        CustomSkinManager::EnsureRemoteVehicle(path.c_str(), cut ? name.c_str() : nullptr);
    if (entry) {
        Check(tarn::RaceSetup::GetVehicleCount() == 3);
        Check(strncasecmp(entry->filePath.c_str(), "GAMEDATA/TEAMS/", 15) == 0);
        Check(entry->filePath.find("..") == std::string::npos);
        // Paths compare without case, as the game's file layer does.
        std::string upper = entry->filePath;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Check(upper.find("CUSVEH_FILE_") != std::string::npos);
        Check(CustomSkinManager::records.size() == 1);
    } else {
        Check(tarn::RaceSetup::GetVehicleCount() == 2);
    }
    CustomSkinManager::RemoveTemplates();
    Check(tarn::RaceSetup::GetVehicleCount() == 2);
    Check(CustomSkinManager::records.empty());
    return 0;
}
