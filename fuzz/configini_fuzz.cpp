// Arbitrary bytes as the text of "Config.ini", read as the program reads it at start.
// What it read is then written and read again: one such round must give a text that the
// next round writes to the same bytes, so that no value the reader takes changes or
// vanishes between two runs of the program. The text is parsed from memory, as the file
// reader hands it over, so that many inputs run each second.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "App/Source/Frame/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarn::Config first;
    first.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string once = first.Format();

    tarn::Config second;
    second.ReadText(once);
    const std::string written = second.Format();

    tarn::Config third;
    third.ReadText(written);
    if (third.Format() != written)
        std::abort();
    return 0;
}
