// Arbitrary bytes as a player's "carfilter.caf": read as the program reads it whenever a
// profile loads, over a fixed class tree, with a filter named for activation. Whatever
// loads must save again.
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "carclass_tree.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

const std::string& FilterFile()
{
    // The static initialiser runs once per process, so every input goes through the same path and
    // profile. The folder and the environment variable are set up before the profile is created.
    static const std::string path = [] {
        const std::filesystem::path user =
            std::filesystem::temp_directory_path() / ("vorante-carfilter-user-" + std::to_string(::getpid()));
        std::filesystem::create_directories(user);
        setenv("VORANTE_USER_DIR", user.c_str(), 1);
        // The exit handler is a plain function pointer and cannot capture user, so it builds the
        // same path again from the process id. The error code overload keeps a failed removal from
        // throwing during exit.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("vorante-carfilter-user-" + std::to_string(::getpid())),
                                        ec);
        });
        tarn::gPlayerFile.Create("Fuzz");
        return tarn::gPlayerFile.GetUserFolder() + tarn::CarClassManager::kUserFilterFile;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    carclass_tree::Load("carfilter-fuzz");
    const std::string& path = FilterFile();
    if (!fuzz_files::Write(path, data, size))
        return 0;
    // Set before the load, and for each input, so the filter named for activation does not depend
    // on what an earlier input left.
    tarn::gPlayerFile[tarn::pf::USEFILTER].Set(true);
    tarn::gPlayerFile[tarn::pf::FILTER].Set("A");
    // Malformed or empty bytes must still load: a false return counts as a failure, not as a
    // rejected input.
    Check(tarn::CarClassManager::LoadUserFilters());
    for (tarn::CarSelection* f = tarn::CarClassManager::FirstUserFilter(); f; f = tarn::CarClassManager::NextUserFilter())
        Check(f->GetName().find('\n') == std::string::npos);
    Check(tarn::CarClassManager::SaveUserFilters());
    return 0;
}
