// Arbitrary bytes as an official championship file, of which the championship list
// reads the "Name" line at its head: championship files come with add-ons. Besides not
// crashing: the name is never longer than a line of the file.
#include <cstdint>
#include <string>

#include "App/Source/Menu/championship.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("championshipname", ".bch");
    Check(fuzz_files::Write(path, data, size));
    const std::string name = tarn::O_ChampionshipLoader::ReadChampionshipName(path.c_str());
    Check(name.size() < 256);
    return 0;
}
