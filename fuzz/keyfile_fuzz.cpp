// Arbitrary bytes as the data-file key file, loaded as start-up loads it. Either every key
// is registered or none is, and then the loader says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Framework/BlowFishFile.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using KovUtility::BlowFishFile;
    const std::string& path = fuzz_files::ScratchFile("keyfile-fuzz", ".txt");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    const bool loaded = BlowFishFile::LoadKeyFile(path.c_str());
    for (int index = 0; index < BlowFishFile::kKeyCount; ++index)
        if ((BlowFishFile::FindKey(index) != nullptr) != loaded)
            std::abort();
    if (loaded != BlowFishFile::GetKeyFileError().empty())
        std::abort();
    BlowFishFile::ClearKeys();
    return 0;
}
