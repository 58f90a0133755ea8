// Arbitrary bytes as "Config.ini" in a user folder of the run's own, read as the program
// reads it at start. What it read is then written and read again: one such round must
// give a file that the next round writes to the same bytes, so that no value the reader
// takes changes or vanishes between two runs of the program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "App/Source/Frame/config.h"

namespace {

// The folder lives for the whole run (never destroyed, so the exit handler that removes
// it can still use its name).
const std::string& UserFolder()
{
    static const std::string* folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-configini-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        setenv("VORANTE_USER_DIR", path.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return new std::string(path.string() + "/");
    }();
    return *folder;
}

std::string ReadBack(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = UserFolder() + "Config.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }

    tarn::Config first;
    if (!first.ReadConfigIni(nullptr, false))
        std::abort();
    if (!first.WriteConfigIni(nullptr))
        std::abort();

    tarn::Config second;
    if (!second.ReadConfigIni(nullptr, false) || !second.WriteConfigIni(nullptr))
        std::abort();
    const std::string written = ReadBack(path);

    tarn::Config third;
    if (!third.ReadConfigIni(nullptr, false) || !third.WriteConfigIni(nullptr))
        std::abort();
    if (ReadBack(path) != written)
        std::abort();
    return 0;
}
