/*
 * Moves camera text both ways: NextLine fills the parser's own buffer, the readers pick a key's
 * values out of that line, and Fixed and Indent build text for writing.
 */
#include "App/Source/Presentation/cameratext.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "Framework/SmartFile.h"

namespace cameratext {

int NextLine(KovUtility::SmartFile& file, LineParser& parser)
{
    char* buffer = parser.GetLineBuffer();
    if (!file.ReadLine(buffer, LineParser::kLineSize)) {
        // Emptied so that no text of an earlier line stays behind in the parser.
        buffer[0] = '\0';
        return kEndOfFile;
    }
    return parser.ClassifyLine();
}

bool ReadFloats(LineParser& parser, const char* key, float* values, int count)
{
    float read[3] = {};
    // The local array holds three, so other counts fail before the parser is asked; a count of 2
    // passes null as the third pointer.
    if (count < 1 || count > 3 ||
        !parser.ReadFloats(key, &read[0], count > 1 ? &read[1] : nullptr, count > 2 ? &read[2] : nullptr))
        return false;
    std::copy(read, read + count, values);
    return true;
}

bool ReadVec3(LineParser& parser, const char* key, Vec3& value)
{
    float read[3];
    if (!ReadFloats(parser, key, read, 3))
        return false;
    value = Vec3(read[0], read[1], read[2]);
    return true;
}

bool ReadInts(LineParser& parser, const char* key, int32_t* values, int count)
{
    int read[3] = {};
    if (count < 1 || count > 3 ||
        !parser.ReadInts(key, &read[0], count > 1 ? &read[1] : nullptr, count > 2 ? &read[2] : nullptr))
        return false;
    std::copy(read, read + count, values);
    return true;
}

Fixed::Fixed(float value)
{
    // to_chars writes no terminator, so one byte is held back for it; 1.5 gives "1.500000".
    const auto result = std::to_chars(text_, text_ + sizeof(text_) - 1, value, std::chars_format::fixed, 6);
    *result.ptr = '\0';
}

Indent::Indent(int indent)
{
    // 100 gives 64 blanks with the terminator in the last element, text_[64]; -3 gives an empty
    // string.
    const int blanks = std::clamp(indent, 0, kMax);
    std::memset(text_, ' ', static_cast<size_t>(blanks));
    text_[blanks] = '\0';
}

} // namespace cameratext
