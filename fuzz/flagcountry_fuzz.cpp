// Arbitrary bytes as the path of a picture in the menus' texture folders, where add-ons
// put their flags: the country is read from inside the path, or the path is passed over.
#include <cstdint>
#include <string>

#include "App/Source/Menu/dynbuttons.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::string country;
    if (tarn::CountryFromFlagPath(path, &country)) {
        Check(country.size() < path.size());
        Check(path.find(country) != std::string::npos);
        Check(country.find('.') == std::string::npos);
    }
    return 0;
}
