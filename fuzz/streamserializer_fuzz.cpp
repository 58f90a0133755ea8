// Arbitrary bytes as a ".tnrc" resource file, read by the binary serializer into a probe
// object that uses every read. Only crashes, overruns, leaks, huge allocations and
// endless loops count.
#include <cstdint>

#include "Framework/InStream.h"
#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceStorage.h"
#include "Framework/StreamInSerializer.h"
#include "fuzz_files.h"
#include "serializer_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_probe::WorkFolder folder("streamserializer_fuzz");
    if (!fuzz_files::Write(folder.path + "r.tnrc", data, size))
        return 0;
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
