// Runs a fuzz target over every file of the folders and files given on the command
// line, so that a corpus of past findings is checked by the ordinary test run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
int RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file())
                    runs += RunFile(entry.path());
        } else if (std::filesystem::is_regular_file(path, ec)) {
            runs += RunFile(path);
        }
    }
    // An empty input is always worth a run: parsers meet it first.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("%d inputs ran\n", runs + 1);
    return 0;
}
