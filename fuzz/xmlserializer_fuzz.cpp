// Arbitrary bytes as a resource document with its ".bin" companion, read by the XML
// serializer into a probe object that uses every read. The first byte tells how many of
// the following bytes are the companion; the rest is the document. Only crashes,
// overruns, leaks and endless loops count.
#include <cstdint>
#include <string>

#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceStorage.h"
#include "Framework/XmlInSerializer.h"
#include "fuzz_files.h"
#include "serializer_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_probe::WorkFolder folder("xmlserializer_fuzz");
    if (size == 0)
        return 0;
    const size_t companionSize = data[0] < size - 1 ? data[0] : size - 1;
    fuzz_files::Write(folder.path + "r.bin", data + 1, companionSize);
    fuzz_files::Write(folder.path + "r.xml", data + 1 + companionSize, size - 1 - companionSize);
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
