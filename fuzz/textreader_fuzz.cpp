// Arbitrary bytes as an engine text block, stepped through line by line with the engine's
// text reader, every getter tried on each line. The reader walks the input bytes
// themselves (not a terminated copy), and text destinations are heap blocks of their
// exact size, so that any read or write past either is caught. The same bytes are also
// opened as an in-memory file and read back through the engine's whole-file calls.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeTextReader.h"
#include "Framework/SmartFile.h"

namespace {

using tarn::cubeTextOut;
using tarn::cubeTextReader;

const char kInput[] = "?|textreader_fuzz.txt";

// Heap text outputs of one size; each must come back terminated inside its block.
struct Outputs {
    explicit Outputs(size_t bytes) : size(bytes)
    {
        for (auto& block : blocks) {
            block.reset(new char[bytes ? bytes : 1]);
            std::memset(block.get(), '#', bytes ? bytes : 1);
        }
    }
    cubeTextOut operator[](int i) const { return cubeTextOut(blocks[i].get(), size); }
    void Check() const
    {
        if (size == 0)
            return;
        for (const auto& block : blocks)
            if (!std::memchr(block.get(), '\0', size) && block[size - 1] != '#')
                std::abort();
    }
    size_t size;
    std::unique_ptr<char[]> blocks[8];
};

void ExerciseKey(cubeTextReader& reader, const char* key)
{
    const std::string before = reader.GetLine();
    float f[4];
    int32_t i[4];
    reader.FindKey(key);
    reader.GetFloats(key, &f[0], &f[1], &f[2], &f[3]);
    reader.GetFloats(key, &f[0]);
    reader.GetInts(key, &i[0], &i[1], &i[2], &i[3]);
    for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{256}}) {
        Outputs out(size);
        reader.GetValues(key, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
        out.Check();
        reader.GetValues(key, out[0], nullptr, out[2]);
        reader.GetQuoted(key, out[0]);
        out.Check();
        reader.GetMixedValues(key, out[0], out[1], &i[0], &i[1], out[2], out[3]);
        out.Check();
        reader.GetMixedValues(key, out[0], out[1], nullptr, &i[1], out[2], out[3]);
        const int items = reader.GetIntAndValues(key, &i[0], out[0], out[1], out[2], out[3], out[4], out[5],
                                                 out[6], out[7]);
        if (items < 0 || items > 9)
            std::abort();
        reader.GetIntAndValues(key, nullptr, out[0]);
        out.Check();
    }
    if (before != reader.GetLine())
        std::abort(); // look-ups never change the line
}

void ReadBlock(const char* bytes, int32_t size)
{
    cubeTextReader reader;
    reader.data = bytes;
    reader.size = size;
    int32_t last = 0;
    for (;;) {
        const int32_t status = reader.ReadLine();
        if (status < 0 || status > 3 || std::strlen(reader.GetLine()) > cubeTextReader::kLineSize - 2)
            std::abort();
        if (status == cubeTextReader::kEndOfData)
            break;
        if (reader.position <= last || reader.position > size)
            std::abort(); // every line moves on, and never past the block
        last = reader.position;

        char key[cubeTextReader::kLineSize];
        const size_t keyLength = std::strcspn(reader.GetLine(), "=");
        std::memcpy(key, reader.GetLine(), keyLength);
        key[keyLength] = '\0';
        ExerciseKey(reader, key);
        // The second key of the line, when there is one.
        if (const char* blank = std::strchr(reader.GetLine(), ' ')) {
            const size_t secondLength = std::strcspn(blank + 1, "=");
            std::memcpy(key, blank + 1, secondLength);
            key[secondLength] = '\0';
            ExerciseKey(reader, key);
        }
        ExerciseKey(reader, "NOSUCHKEY");
        ExerciseKey(reader, "");
    }
}

bool PutFile(const uint8_t* data, size_t size)
{
    KovUtility::SmartFile file;
    if (!file.OpenWrite(kInput, KovUtility::SmartFile::kMemory))
        return false;
    const bool written = file.Write(data, static_cast<int>(size)) == static_cast<int>(size);
    return file.Close() && written;
}

void ReadAsFile(const uint8_t* data, size_t size)
{
    if (!PutFile(data, size))
        return;
    tarn::cubeFileData* file = tarn::cubeEngine::OpenFile(kInput);
    if (!file)
        std::abort();
    if (file->size < 0 || file->data[file->size] != '\0')
        std::abort();
    // Seeks and reads driven by the input's first bytes stay inside the block.
    char chunk[64];
    for (size_t k = 0; k + 2 < size && k < 24; k += 3) {
        const int offset = static_cast<int8_t>(data[k]) * 8;
        tarn::cubeEngine::SeekFile(file, offset, data[k + 1] % 3);
        const int before = tarn::cubeEngine::TellFile(file);
        const int got = tarn::cubeEngine::ReadFile(chunk, file, data[k + 2] % sizeof chunk);
        if (before < 0 || before > file->size || got < 0 || before + got > file->size)
            std::abort();
    }
    tarn::cubeEngine::CloseFile(file);
    KovUtility::DeleteMemoryFile(kInput);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ReadBlock(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    ReadAsFile(data, size);
    return 0;
}
