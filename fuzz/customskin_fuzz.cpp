// Arbitrary bytes as a player's custom team file and a car model's definition file: the
// bytes before the first 0 are the model definition of the one shipped car, the rest the
// team file in the user's "CustomSkins" folder (beside a DXT1 texture and a TGA picture
// it may name). Reading and checking the files must keep every named file inside the
// skins folder and leave only records with a driver and usable textures.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/FileReplace.h"
#include "Platform/Graphics/ImageFiles.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;

namespace {

const std::string& SkinsFolder()
{
    // The initialiser runs once per process, so the folder is made and the variable set on the
    // first call, ahead of any loading in the entry function. Later calls return the same string.
    // The process id in the name keeps fuzz processes running side by side out of each other's
    // files.
    static const std::string folder = [] {
        const std::filesystem::path user =
            std::filesystem::temp_directory_path() / ("vorante-customskin-user-" + std::to_string(::getpid()));
        std::filesystem::create_directories(user / "CustomSkins" / "textures");
        setenv("VORANTE_USER_DIR", user.c_str(), 1);
        // The path is built again here because atexit takes a plain function, so the lambda can't
        // capture it. The static string is no help either: it is destroyed before this handler
        // runs, since its construction ends after the handler is registered.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("vorante-customskin-user-" + std::to_string(::getpid())),
                                        ec);
        });
        // The closing slash matters, as callers append file names directly.
        return (user / "CustomSkins").string() + "/";
    }();
    return folder;
}

void WriteFixtures(const std::string& skins)
{
    // A 4 x 4 DXT1 picture is a single block of 8 bytes, hence the pitch of 8.
    const uint8_t block[8] = {};
    plat::gfx::PixelView view;
    view.bits = block;
    view.pitch = 8;
    view.width = 4;
    view.height = 4;
    view.format = plat::gfx::kFormatDXT1;
    std::vector<uint8_t> dds;
    std::string error;
    if (!plat::gfx::EncodeDds({view}, 1, false, &dds, &error) ||
        !fuzz_files::Write(skins + "textures/s.dds", dds.data(), dds.size()))
        std::abort();
    // An 18-byte TGA header and 4 x 4 pixels of 4 bytes make 82 bytes. The header is cleared
    // first, then marked as uncompressed true colour, 4 wide and 4 high, 32 bits a pixel, with 8
    // alpha bits and the top row first.
    std::vector<uint8_t> tga(18 + 4 * 4 * 4, 0x40);
    std::memset(tga.data(), 0, 18);
    tga[2] = 2;
    tga[12] = tga[14] = 4;
    tga[16] = 32;
    tga[17] = 0x28;
    if (!fuzz_files::Write(skins + "f.tga", tga.data(), tga.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string cars = fuzz_files::ContentFolder("customskin-fuzz") + "GameData/Teams/Fuzz/";
    const std::string& skins = SkinsFolder();
    // The car list and the fixtures are set up once per process; each input then replaces only
    // m.ini and team.ini.
    static const bool listed = [&] {
        const char car[] = "Model=M\nGraphics=m.gen\n";
        if (!fuzz_files::Write(cars + "Fuzz.car", reinterpret_cast<const uint8_t*>(car), sizeof car - 1))
            return false;
        WriteFixtures(skins);
        tarn::RaceSetup::Reset();
        return tarn::RaceSetup::LoadVehicleList() == 1;
    }();
    if (!listed)
        std::abort();
    // The bytes "AB", 0, "CD" give a model of 2 bytes and a team of 5 - 2 - 1 = 2 bytes starting
    // at offset 3. Without a zero the model is empty and the team file gets everything. The size
    // test keeps memchr from being handed a null pointer on empty input.
    const uint8_t* cut = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t modelSize = cut ? static_cast<size_t>(cut - data) : 0;
    const uint8_t* team = cut ? cut + 1 : data;
    const size_t teamSize = cut ? size - modelSize - 1 : size;
    if (!fuzz_files::Write(cars + "m.ini", data, modelSize) || !fuzz_files::Write(skins + "team.ini", team, teamSize))
        return 0;

    using tarn::CustomSkinManager;
    // The records are static and would carry over from the previous input without this reset. The
    // checks below apply to what remains after Validate, so they must follow it.
    CustomSkinManager::Reset();
    CustomSkinManager::LoadModels();
    CustomSkinManager::LoadTeams();
    CustomSkinManager::WriteTemplate();
    CustomSkinManager::Validate();
    for (const tarn::CustomSkin& record : CustomSkinManager::records) {
        Check(!record.profile.empty());
        for (const tarn::SkinTexture& texture : record.textures)
            Check(tarn::IsInsideFolder(texture.folder + texture.fileName, skins));
        const std::pair<const std::string*, const std::string*> pictures[] = {
            {&record.menuImage, &record.menuImageFolder},
            {&record.menuFlag, &record.menuFlagFolder},
            {&record.ingameFlag, &record.ingameFlagFolder}};
        // An empty name means no picture and passes, whereas a listed texture has no such
        // exception above.
        for (const auto& [name, where] : pictures)
            Check(name->empty() || tarn::IsInsideFolder(*where + *name, skins));
    }
    return 0;
}
