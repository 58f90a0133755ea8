// Arbitrary bytes as the clipboard's UTF-8 text (anything another program put there),
// converted to the program's character set. Besides not crashing: the result is never
// longer than the input, holds no zero byte, and ASCII-only input comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Window/Window.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input = fuzz_check::Copy(data, size);
    const std::string_view utf8(reinterpret_cast<const char*>(input.data()), input.size());
    const std::string converted = plat::Utf8ToCp1252(utf8);
    fuzz_check::Check(converted.size() <= utf8.size());
    fuzz_check::Check(converted.find('\0') == std::string::npos);
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && c != '\0' && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        fuzz_check::Check(converted == utf8);
    return 0;
}
