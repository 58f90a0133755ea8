// Arbitrary bytes as a user folder's "GameInstallDir.ini", read as start-up reads it to
// find the user folder of this install. The record is never changed: the folder is either
// taken (when a line names this install) or passed over for the next numbered one, which
// gets a record of its own.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "App/Source/Frame/config.h"
#include "fuzz_files.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

// The data folder the user folders are made in, inside the run's own folder.
const std::string& DataHome()
{
    static const std::string folder = [] {
        const std::string home = fuzz_files::ContentFolder("installdir-fuzz") + "data/";
        std::filesystem::create_directories(home + "Vorante");
        unsetenv("VORANTE_USER_DIR");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        return home;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string first = DataHome() + "Vorante/";
    const std::string second = DataHome() + "Vorante Install 2/";
    const std::string record = first + tarn::Config::kInstallRecordName;
    if (!fuzz_files::Write(record, data, size))
        return 0;
    tarn::Config config;
    const std::string folder = config.GetUserDir();
    Check(folder == first || folder == second);
    Check(config.IsUserFolderCreated() == (folder == second));
    std::ifstream in(record, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Check(kept == std::string(reinterpret_cast<const char*>(data), size));
    std::error_code ec;
    std::filesystem::remove_all(second, ec);
    return 0;
}
