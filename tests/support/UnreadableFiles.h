#pragma once
// What can stand at the name of a small file the program reads whole, other than such a
// file: a FIFO no one writes to (a plain open would wait for ever), a link to an endless
// device, and a file far beyond any size limit (sparse, so it costs no disk). Each reader
// must refuse them at once, say why, and leave them as they are.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <sys/stat.h>

namespace testing_support {

struct UnreadableFile {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason; // part of the text that says why it was refused
};

inline std::vector<UnreadableFile> UnreadableFiles()
{
    namespace fs = std::filesystem;
    return {
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"a 50 MB file",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary).put('x');
             fs::resize_file(p, 50u * 1024 * 1024);
         },
         "larger than"},
    };
}

} // namespace testing_support
