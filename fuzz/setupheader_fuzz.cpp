// Arbitrary bytes as a car setup file whose header the garage lists and the setup
// exchange read: every value read fits its line, and the reading ends.
#include <cstdint>
#include <string>

#include "App/Source/VehicleData/garage.h"
#include "Framework/LineParser.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("setupheader", ".svm");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    std::string createdBy;
    std::string car;
    std::string notes;
    Check(tarn::ReadSetupHeader(path.c_str(), &createdBy, &car, &notes));
    for (const std::string* value : {&createdBy, &car, &notes})
        Check(value->size() < static_cast<size_t>(LineParser::kLineSize) && value->find('\n') == std::string::npos);
    return 0;
}
