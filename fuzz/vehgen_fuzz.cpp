// Arbitrary bytes as a car's graphics template, expanded into the in-memory scene file as
// a race's slot set-up does: long lines, "<" without ">", many and unknown tags. With the
// first byte's bit 0 set the bytes after the first 0x1E are the preview's set file
// (gzip-compressed with bit 1), appended after the template. The expansion must stay
// inside its buffers and leave a file that ends with a newline.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/GzStream.h"
#include "Framework/SmartFile.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz_files::ContentFolder("vehgen-fuzz") + "GameData/Teams/Fuzz/";
    static const bool listed = [&folder] {
        if (!fuzz_files::Write(folder + "Fuzz.car", reinterpret_cast<const uint8_t*>("Description=Fuzz\n"), 17))
            return false;
        tarn::RaceSetup::Reset();
        return tarn::RaceSetup::LoadVehicleList() == 1;
    }();
    if (!listed)
        std::abort();
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* body = size > 0 ? data + 1 : data;
    size_t templateSize = size > 0 ? size - 1 : 0;
    const char* setFile = nullptr;
    const std::string setPath = folder + "Fuzz.set";
    if (flags & 1) {
        const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(body, 0x1E, templateSize));
        const size_t setSize = cut ? static_cast<size_t>(body + templateSize - cut - 1) : 0;
        templateSize = cut ? static_cast<size_t>(cut - body) : templateSize;
        if (flags & 2) {
            KovUtility::GzStream* gz = KovUtility::GzStream::OpenWrite(setPath.c_str(), 6, false);
            if (!gz)
                return 0;
            const bool written = setSize == 0 || gz->Write(cut + 1, static_cast<int>(setSize)) == static_cast<int>(setSize);
            const bool closed = gz->Close() == 0;
            delete gz;
            if (!written || !closed)
                return 0;
        } else if (!fuzz_files::Write(setPath, cut ? cut + 1 : body, setSize)) {
            return 0;
        }
        setFile = setPath.c_str();
    }
    const std::string templatePath = folder + "Fuzz.gen";
    if (!fuzz_files::Write(templatePath, body, templateSize))
        return 0;
    tarn::VehicleInfo& entry = *tarn::RaceSetup::GetVehicleAt(0);
    entry.graphicsFile = templatePath;
    std::snprintf(entry.rimType, sizeof entry.rimType, "%s", "RIM<ID>");

    const char* out = "?|vehgenfuzz.scn";
    tarn::VehGraphics::BuildSceneFile(out, 0, 7, setFile);
    KovUtility::SmartFile in;
    if (!in.OpenRead(out))
        std::abort();
    std::string text;
    char buffer[4096];
    for (int n; (n = in.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    in.Close();
    if (text.empty() || text.back() != '\n')
        std::abort();
    KovUtility::DeleteMemoryFile(out);
    return 0;
}
