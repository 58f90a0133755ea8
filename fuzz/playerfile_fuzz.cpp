// Arbitrary bytes as a player file ".PLR": loaded into the profile as the program loads it
// at start (open, parse, and everything a read sets up). Reading the fields alone must
// also settle: what a second profile object reads from the written text writes
// the same text again, so no value changes between runs of the program once it was saved.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Trace.h"

namespace {

const std::string& UserFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-playerfile-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        setenv("VORANTE_USER_DIR", path.c_str(), 1);
        return path.string() + "/";
    }();
    return folder;
}

void RemoveUserFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(UserFolder(), ec);
}

// Writes the fields into a buffer that is kept from input to input: a full profile is
// some 46 KB of text, too much to allocate and copy several times for every input.
const std::string& Written(tarn::PlayerFile& file, tarn::PFTextOutput& out)
{
    out.text.clear();
    file.GetFieldList().WriteAll(&out);
    return out.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The folder's name is made before the clean-up is registered, so that it still
    // exists when the clean-up runs at exit.
    // Start-up as the program's without "trace=": the trace level is decided, so trace
    // entries are neither formatted nor kept in memory input after input.
    static const bool registered = (UserFolder(), Trace::SetLevelFromCommandLine("", UserFolder()),
                                    std::atexit(RemoveUserFolder) == 0);
    (void)registered;
    const std::string folder = tarn::gConfig.GetUserPath(0) + "Fuzz/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder + "Fuzz.PLR", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }

    // The whole load of the program.
    tarn::gPlayerFile.Reset();
    tarn::gPlayerFile.Load("Fuzz");

    // The field text alone settles after one write.
    static std::unique_ptr<tarn::PlayerFile> reader = std::make_unique<tarn::PlayerFile>();
    static tarn::PFTextOutput texts[2];
    reader->Reset();
    reader->GetFieldList().ReadText(reinterpret_cast<const char*>(data), size);
    const std::string& first = Written(*reader, texts[0]);
    reader->Reset();
    reader->GetFieldList().ReadText(first.data(), first.size());
    const std::string& second = Written(*reader, texts[1]);
    reader->Reset();
    reader->GetFieldList().ReadText(second.data(), second.size());
    if (Written(*reader, texts[0]) != second)
        std::abort();
    return 0;
}
