// Arbitrary bytes as a ".tnrc" resource file, read by the binary serializer into a probe
// object that uses every read. Only crashes, overruns, leaks, huge allocations and
// endless loops count.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Framework/InStream.h"
#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceStorage.h"
#include "Framework/StreamInSerializer.h"
#include "serializer_probe.h"

namespace {

struct Folder {
    std::string path;
    Folder()
    {
        path = (std::filesystem::temp_directory_path() / "streamserializer_fuzz-XXXXXX").string();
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    {
        std::ofstream out(folder.path + "r.tnrc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tarn::PcInFileStorage storage;
    tarn::SafePointer<tarn::InBuffer> file = storage.OpenInBuffer("r.tnrc", false);
    tarn::StreamInSerializer serializer(tarn::SafePointer<tarn::InStream>(new tarn::BinaryInStream(file)), nullptr);
    fuzz_probe::Probe probe;
    probe.Read(serializer);
    // The dependency tree keeps every object read for the life of the process; one
    // input's tree is all that matters here.
    tarn::ResourceManager::Instance().GetUtility().GetTree().Reset();
    return 0;
}
