// Arbitrary bytes as a line file, read line by line through the data-file layer from an
// in-memory file and put through every reader of the line parser. Text destinations are
// heap blocks of their exact size, so that any write past them is caught. A classified
// line must classify to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"

namespace {

const char kInput[] = "?|lineparser_fuzz.txt";

bool PutFile(const uint8_t* data, size_t size)
{
    KovUtility::SmartFile file;
    if (!file.OpenWrite(kInput, KovUtility::SmartFile::kMemory))
        return false;
    while (size > 0) {
        const int chunk = size > (1u << 20) ? (1 << 20) : static_cast<int>(size);
        if (file.Write(data, chunk) != chunk)
            return false;
        data += chunk;
        size -= static_cast<size_t>(chunk);
    }
    return file.Close();
}

void ExerciseKey(LineParser& parser, const char* key)
{
    int i[4];
    bool b[4];
    float f[8];
    double d[4];
    parser.FindKey(key);
    parser.ReadInts(key, &i[0]);
    parser.ReadInts(key, &i[0], &i[1], &i[2], &i[3]);
    parser.ReadBools(key, &b[0], &b[1]);
    parser.ReadFloats(key, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
    parser.ReadFloats(key, &f[0]);
    parser.ReadDoubles(key, &d[0], &d[1], &d[2]);
    for (size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{600}}) {
        std::unique_ptr<char[]> first(new char[size ? size : 1]);
        std::unique_ptr<char[]> second(new char[size ? size : 1]);
        parser.ReadQuoted(key, first.get(), size);
        parser.ReadStrings(key, first.get(), size, second.get(), size);
        parser.ReadIfdefSymbol(first.get(), size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!PutFile(data, size))
        return 0;
    KovUtility::SmartFile file;
    if (!file.OpenRead(kInput, true))
        return 0;
    LineParser parser;
    char canonical[LineParser::kLineSize];
    while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
        const int kind = parser.ClassifyLine();
        if (kind < 0 || kind > 7 || std::strlen(parser.GetLine()) >= LineParser::kLineSize)
            std::abort();
        std::strcpy(canonical, parser.GetLine());
        parser.ClassifyLine();
        if (std::strcmp(canonical, parser.GetLine()) != 0)
            std::abort();

        // The line's own first key, a key that is absent, and the empty key.
        char key[LineParser::kLineSize];
        const size_t keyLength = std::strcspn(canonical, "=");
        std::memcpy(key, canonical, keyLength);
        key[keyLength] = '\0';
        ExerciseKey(parser, key);
        ExerciseKey(parser, "NOSUCHKEY");
        ExerciseKey(parser, "");
    }
    file.Close();
    KovUtility::DeleteMemoryFile(kInput);
    return 0;
}
