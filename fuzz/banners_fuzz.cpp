// Arbitrary bytes as "Banners/banners.ini" in a content folder of the run's own, loaded
// as the game's start loads it (the folder holds no pictures, so the strip stays off).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/Vfs.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const std::string path = fuzz_files::ContentFolder("banners-fuzz") + "Banners/";
        std::filesystem::create_directories(path);
        return path;
    }();
    if (!fuzz_files::Write(folder + "banners.ini", data, size))
        return 0;
    SetPlatformFileSystemActive(1);

    tarn::gBanners.Reset();
    tarn::gBanners.Load();
    if (tarn::gBanners.enabled || tarn::gBanners.sprite || !tarn::gBanners.textures.empty())
        std::abort();
    tarn::gBanners.Update();
    // An enabled file leaves the folder among the search paths; each input starts afresh.
    tarn::GetFileLocator().Reset();
    return 0;
}
