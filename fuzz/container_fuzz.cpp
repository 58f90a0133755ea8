// Arbitrary bytes as a game data file read through BlowFishFile (a plain file or an
// enciphered container, under test keys registered for every key index) and as a
// progress file read line by line through EncryptedSmartFile with its cipher on.
// Besides not crashing or overrunning: an opened file must deliver the same bytes
// through Read as through ReadLine, its size must be what Read delivers, and a container
// written from that content must read back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Framework/BlowFishFile.h"
#include "Framework/EncryptedSmartFile.h"
#include "Framework/SmartFile.h"

namespace {

using KovUtility::BlowFishFile;

struct Setup {
    std::string folder;
    std::string input;
    std::string output;
    Setup()
    {
        // The test keys: index i's key is the bytes i + 1, i + 2, ... (20 bytes for index
        // 0, 16 for the others), as the corpus containers were made with.
        for (int index = 0; index < BlowFishFile::kKeyCount; ++index) {
            uint8_t key[20];
            const size_t length = index == 0 ? 20 : 16;
            for (size_t i = 0; i < length; ++i)
                key[i] = static_cast<uint8_t>(index + 1 + static_cast<int>(i));
            BlowFishFile::RegisterKey(index, key, length);
        }
        folder = (std::filesystem::temp_directory_path() / "container_fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            std::abort();
        input = folder + "/in.bin";
        output = folder + "/out.bin";
    }
    ~Setup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Setup& GetSetup()
{
    static const Setup setup;
    return setup;
}

bool PutFile(const char* name, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(name, "wb");
    if (!file)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

std::string ReadAll(BlowFishFile& file)
{
    std::string out;
    char chunk[333];
    for (int n; (n = file.Read(chunk, sizeof(chunk))) > 0;)
        out.append(chunk, static_cast<size_t>(n));
    return out;
}

void ReadDataFile(const Setup& setup)
{
    BlowFishFile file;
    if (!file.OpenRead(setup.input.c_str()))
        return;
    const std::string content = ReadAll(file);
    if (!file.Rewind())
        std::abort();
    // Line reads of a container deliver exactly the content. Lines are texts, so the
    // comparison holds only for content without zero bytes; a plain file's line reads go
    // through the text layer, so only containers are compared.
    std::string lines;
    char line[97];
    while (file.ReadLine(line, sizeof(line)))
        lines.append(line);
    const bool container = file.GetMode() == BlowFishFile::kContainerRead;
    if (container && file.GetSize() != static_cast<long>(content.size()))
        std::abort();
    if (container && content.find('\0') == std::string::npos && lines != content)
        std::abort();
    file.Skip(-5);
    file.Seek(3);
    file.SeekEnd();
    file.Tell();
    file.Close();
    if (!container)
        return;

    BlowFishFile out;
    if (!out.OpenWrite(setup.output.c_str()))
        std::abort();
    if (!content.empty() && out.Write(content.data(), static_cast<int>(content.size())) != static_cast<int>(content.size()))
        std::abort();
    if (!out.Close())
        std::abort();
    BlowFishFile again;
    if (!again.OpenRead(setup.output.c_str()) || ReadAll(again) != content)
        std::abort();
}

void ReadProgressFile(const uint8_t* data, size_t size)
{
    static const char kName[] = "?|container_fuzz.stc";
    {
        KovUtility::SmartFile memory;
        if (!memory.OpenWrite(kName, KovUtility::SmartFile::kMemory))
            return;
        if (size > 0 && memory.Write(data, static_cast<int>(size)) != static_cast<int>(size))
            std::abort();
        memory.Close();
    }
    for (int lineSize : {1, 7, 600}) {
        KovUtility::EncryptedSmartFile file;
        if (!file.OpenReadKeyed(kName, 0x5EED))
            std::abort();
        file.SetCipherOn(true);
        char line[600];
        for (int guard = 0; guard < 100000 && file.ReadLine(line, lineSize); ++guard) {
        }
        file.Close();
    }
    KovUtility::DeleteMemoryFile(kName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const Setup& setup = GetSetup();
    if (!PutFile(setup.input.c_str(), data, size))
        std::abort();
    ReadDataFile(setup);
    ReadProgressFile(data, size);
    return 0;
}
