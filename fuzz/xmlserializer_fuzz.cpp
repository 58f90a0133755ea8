// Arbitrary bytes as a resource document with its ".bin" companion, read by the XML
// serializer into a probe object that uses every read. The first byte tells how many of
// the following bytes are the companion; the rest is the document. Only crashes,
// overruns, leaks and endless loops count.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceStorage.h"
#include "Framework/XmlInSerializer.h"
#include "serializer_probe.h"

namespace {

struct Folder {
    std::string path;
    Folder()
    {
        path = (std::filesystem::temp_directory_path() / "xmlserializer_fuzz-XXXXXX").string();
        if (!mkdtemp(path.data()))
            std::abort();
        path += '/';
        // The storage takes names under its root, the current folder.
        if (chdir(path.c_str()) != 0)
            std::abort();
        fuzz_probe::RegisterProbe();
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    if (size == 0)
        return 0;
    const size_t companionSize = data[0] < size - 1 ? data[0] : size - 1;
    WriteFile(folder.path + "r.bin", data + 1, companionSize);
    WriteFile(folder.path + "r.xml", data + 1 + companionSize, size - 1 - companionSize);
    tarn::PcInFileStorage storage;
    tarn::XmlInSerializer serializer(nullptr);
    serializer.Open(storage.OpenSeekableInBuffer("r.bin", false),
                    storage.OpenInBuffer("r.xml", false), "/base");
    fuzz_probe::Probe probe;
    probe.Read(serializer);
    // The dependency tree keeps every object read for the life of the process; one
    // input's tree is all that matters here.
    tarn::ResourceManager::Instance().GetUtility().GetTree().Reset();
    return 0;
}
