// Runs one fuzz target over every file of the folders and files given on the command
// line, so that a corpus of past findings is checked by the ordinary test run:
//     fuzz_corpus <target> <folder or file>...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/fuzz_targets.h"

namespace {
using RunInput = int (*)(const uint8_t* data, size_t size);

const FuzzTarget* FindTarget(const char* name)
{
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
        if (std::strcmp(kFuzzTargets[i].name, name) == 0)
            return &kFuzzTargets[i];
    return nullptr;
}

int RunFile(RunInput run, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzTarget* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_corpus <target> <folder or file>...\nknown targets:");
        for (size_t i = 0; i < kFuzzTargetCount; ++i)
            std::fprintf(stderr, " %s", kFuzzTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int runs = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file())
                    runs += RunFile(target->run, entry.path());
        } else if (std::filesystem::is_regular_file(path, ec)) {
            runs += RunFile(target->run, path);
        }
    }
    // An empty input is always worth a run: parsers meet it first.
    target->run(nullptr, 0);
    std::printf("%d inputs ran\n", runs + 1);
    return 0;
}
