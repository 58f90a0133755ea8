// Feeds arbitrary bytes to the data-file readers: the header reader and line and block
// reads of an in-memory file, of a file on the disk read through the gzip reader (which
// takes plain and compressed data alike), and the layer's own line readers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Framework/SmartFile.h"
#include "Framework/Vfs.h"

namespace {

void Exercise(KovUtility::SmartFile& file, const uint8_t* data, size_t size)
{
    (void)file.HasHeader();
    (void)file.GetVersion();
    (void)file.Tell();
    char line[300];
    static const int kSizes[] = {1, 2, 7, 33, 300};
    int turns = 0;
    for (size_t i = 0; turns < 400; ++i, ++turns) {
        const int room = kSizes[(size ? data[i % size] : i) % 5];
        if (!file.ReadLine(line, room))
            break;
    }
    file.Rewind();
    char block[97];
    while (file.Read(block, sizeof(block)) > 0 && ++turns < 800) {
    }
    file.Seek(static_cast<long>(size / 2));
    file.Skip(-3);
    file.ReadLine(line, sizeof(line));
    file.Skip(1000);
    file.Read(block, sizeof(block));
    file.Rewind();
    file.ReadLine(line, sizeof(line));
    file.SeekEnd();
    (void)file.Tell();
}

// A file on the disk that is gone when the process ends, however it ends: made, unlinked
// at once, and reached through the open descriptor's name.
const std::string& TemporaryPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/vorante-datafile-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            return std::string();
        ::unlink(name);
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using KovUtility::SmartFile;
    {
        SmartFile out;
        if (out.OpenWrite("?|fuzz") && size > 0)
            out.Write(data, static_cast<int>(size));
        out.Close();
        SmartFile in;
        if (in.OpenRead("?|FUZZ"))
            Exercise(in, data, size);
        in.Close();
        KovUtility::DeleteMemoryFile("?|fuzz");
    }

    const std::string& path = TemporaryPath();
    if (path.empty())
        return 0;
    VfsFile* raw = VfsOpen(path.c_str(), "wb");
    if (!raw)
        return 0;
    if (size > 0)
        VfsWrite(data, 1, size, raw);
    VfsClose(raw);
    {
        SmartFile in;
        if (in.OpenRead(path.c_str()))
            Exercise(in, data, size);
    }
    for (int platform = 0; platform < 2; ++platform) {
        SetPlatformFileSystemActive(platform);
        VfsFile* file = VfsOpen(path.c_str(), "rb");
        if (!file)
            continue;
        char line[19];
        int turns = 0;
        while (VfsGets(line, sizeof(line), file) && ++turns < 1000) {
        }
        VfsRewind(file);
        char16_t wide[11];
        while (VfsGetws(wide, 11, file) && ++turns < 2000) {
        }
        (void)VfsEof(file);
        VfsClose(file);
    }
    SetPlatformFileSystemActive(0);
    return 0;
}
