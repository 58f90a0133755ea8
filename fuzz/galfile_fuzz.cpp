// Arbitrary bytes as a player's automatic setup file (".gal"), read into the garage's
// entries as the program reads it when it first needs an automatic setup choice. Every
// entry's texts must come from within one line of the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/VehicleData/garage.h"
#include "Framework/LineParser.h"
#include "fuzz_files.h"

namespace {

void CheckText(const KovUtility::SmartString& text)
{
    if (std::strlen(text.CStr()) >= static_cast<size_t>(LineParser::kLineSize))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("galfile-fuzz", ".gal");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    tarn::Garage& garage = tarn::Garage::Instance();
    if (garage.ReadAutoLoadEntries(path.c_str()) != 0)
        std::abort();
    PtrList<tarn::AutoLoadEntry>& entries = garage.GetEntries();
    for (int i = 0; i < entries.GetCount(); ++i) {
        const tarn::AutoLoadEntry* entry = entries.GetAt(i);
        CheckText(entry->track);
        CheckText(entry->classes);
        CheckText(entry->vehicle);
        CheckText(entry->file);
    }
    garage.RemoveAutoLoadEntries("a.svm");
    garage.ResetSessionLists();
    return 0;
}
