#pragma once
// What the file-reading fuzz targets share: a content folder, a scratch file or an input
// file of the run's own (removed at exit, also when the fuzzer ends the run between two
// inputs), the input written to a file, and the check that a fixed-width text ends inside
// its field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzz_files {

// A folder "vorante-<tag>-<pid>" with "GameData/Teams/Fuzz/" in it, made the program's
// content folder on first use. The path ends with "/".
// The removal is registered once the name is complete, so that it runs before the name
// is destroyed at exit.
inline const std::string& ContentFolder(const char* tag)
{
    static const std::string folder = [tag] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-" + std::string(tag) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "GameData/Teams/Fuzz");
        setenv("VORANTE_CONTENT_DIR", path.c_str(), 1);
        return path.string() + "/";
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

// A scratch file "vorante-<tag>-<pid><extension>" in the temporary folder, removed at exit.
inline const std::string& ScratchFile(const char* tag, const char* extension)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         (std::string("vorante-") + tag + "-" + std::to_string(::getpid()) + extension))
            .string();
    static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

// The input file of a target whose reader opens files on disk only: a file of the given
// name in a folder "<tag>-XXXXXX" made for this run alone, so that no other program can
// put a file or a link in its place. The folder is made on the first Put and removed at
// exit; a folder that could not be made is tried again with the next input.
class InputFile {
public:
    InputFile(const char* tag, const char* name) : tag(tag), name(name) {}
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile()
    {
        if (path.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }

    // True when the bytes are the whole of the file.
    bool Put(const uint8_t* data, size_t size)
    {
        if (path.empty()) {
            std::string folder = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
            if (!mkdtemp(folder.data()))
                return false;
            path = folder + "/" + name;
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }

    const char* Path() const { return path.c_str(); }

private:
    const std::string tag;
    const std::string name;
    std::string path;
};

// True when the bytes are on disk under path.
inline bool Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

template <size_t N>
void CheckTerminated(const char (&field)[N])
{
    if (std::memchr(field, '\0', N) == nullptr)
        std::abort();
}

} // namespace fuzz_files
