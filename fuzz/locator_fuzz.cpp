// Arbitrary bytes as a search folder, a file name and a name prefix (the input split at
// its first two line feeds), put through folder normalisation and the look-up. The look-up
// runs in a small game-data tree of the run's own, mounted as the game content. Outputs are
// heap blocks of exactly the look-up's size, so that any write past them is caught; a
// normalised folder must have its stored form, and a found path must end in the found name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "Engine/cubeFileLocator.h"
#include "Framework/Vfs.h"

namespace {

const std::string& WorkFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-locator-fuzz-" + std::to_string(::getpid()));
        for (const char* file : {"GameData/Teams/BODY.DDS", "GameData/Teams/ALPHA_BODY.DDS", "GameData/Teams/car.ymk",
                                 "GameData/README", "Data/ALPHA_x.tga", "a.b"}) {
            std::filesystem::create_directories((path / file).parent_path());
            std::ofstream(path / file) << "x";
        }
        setenv("VORANTE_CONTENT_DIR", (path.string() + "/").c_str(), 1);
        return path.string();
    }();
    return folder;
}

void RemoveWorkFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(WorkFolder(), ec);
}

bool IsAbsolute(const std::string& text)
{
    return !text.empty() && (text[0] == '/' || text[0] == '\\' || (text.size() > 1 && text[1] == ':'));
}

void CheckStoredForm(const std::string& path, const std::string& stored)
{
    if (path.empty() || path[0] == '\0') {
        if (!stored.empty())
            std::abort();
        return;
    }
    if (stored.empty() || stored.back() != '\\' || stored.find("\\\\") != std::string::npos ||
        stored.find('/') != std::string::npos || stored.size() > 767 + 3)
        std::abort();
    const bool systemFolder = path[0] == '/' || path[0] == '\\';
    if (!systemFolder && stored.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        std::abort();
    if (!systemFolder && stored.compare(0, 2, ".\\") != 0 && !(stored.size() > 1 && stored[1] == ':'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool prepared = (WorkFolder(), std::atexit(RemoveWorkFolder) == 0);
    (void)prepared;

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const std::string path = input.substr(0, first);
    const size_t second = first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
    const std::string name = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
    const std::string prefix = second == std::string::npos ? std::string() : input.substr(second + 1);

    CheckStoredForm(path, tarn::cubeFileLocator::NormalizePath(path.c_str()));

    // Absolute names would ask the whole machine's disk; the look-up's own work is the
    // same for relative ones.
    if (IsAbsolute(path) || IsAbsolute(name))
        return 0;
    VfsReset(); // the listing cache would otherwise keep every folder ever named
    SetPlatformFileSystemActive(1);
    tarn::cubeFileLocator locator;
    locator.AddSearchPath(path.c_str(), 1);
    locator.AddSearchPath("GameData/Teams", 0);
    locator.AddSearchPath(path.c_str(), 0);
    locator.SetNamePrefix(prefix.c_str());
    for (int searchGeneral = 0; searchGeneral < 2; ++searchGeneral) {
        std::unique_ptr<char[]> fullPath(new char[tarn::cubeFileLocator::kPathSize]);
        std::unique_ptr<char[]> foundName(new char[tarn::cubeFileLocator::kPathSize]);
        if (!locator.Locate(searchGeneral, name.c_str(), fullPath.get(), foundName.get()))
            continue;
        const size_t pathLength = strnlen(fullPath.get(), tarn::cubeFileLocator::kPathSize);
        const size_t nameLength = strnlen(foundName.get(), tarn::cubeFileLocator::kPathSize);
        if (pathLength >= static_cast<size_t>(tarn::cubeFileLocator::kPathSize) || nameLength > pathLength ||
            std::memcmp(fullPath.get() + pathLength - nameLength, foundName.get(), nameLength) != 0)
            std::abort();
    }
    locator.RemoveSearchPath(path.c_str(), 0);
    locator.RemoveSearchPath(path.c_str(), 1);
    // An empty folder is stored, but removing "" removes nothing.
    const bool emptyPath = path.c_str()[0] == '\0';
    if (!emptyPath && (!locator.GetSearchPaths(1).empty() || locator.GetSearchPaths(0).size() != 1))
        std::abort();
    return 0;
}
