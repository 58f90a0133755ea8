// Arbitrary bytes as an add-on information file, read into the add-on table after the
// built-in packs, as start-up reads one. Whatever the file says, the files a record names
// for the game and the menus to open stay inside the game's folders, and the built-in
// packs are still there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Frame/addons.h"
#include "Framework/ConfigTree.h"
#include "Framework/PathUtil.h"
#include "fuzz_files.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool StaysInside(const std::string& path) { return tarn::IsPathUnderRoot(path); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_files::ContentFolder("addoninfo-fuzz") + "GameData/Teams/Fuzz/Fuzz.gdb";
    if (!fuzz_files::Write(path, data, size))
        return 0;
    tarn::AddonTable::Destroy();
    tarn::AddonTable& table = tarn::AddonTable::Instance();
    table.Build();
    table.ReadAddonInfoFiles(path.c_str());
    for (const char* name : {"Quenmor", "Tarrow", "TOVA"})
        Check(table.FindByName(name) != nullptr);
    for (const tarn::AddonInfo* record : {table.FindByName("Quenmor"), table.FindByName("Tarrow"),
                                          table.FindByName("TOVA")})
        Check(StaysInside(record->Credits) && StaysInside(record->CustomGdb));
    // The record the file names, when it made or completed one.
    ConfigTree tree;
    if (tree.LoadFile(path.c_str(), nullptr))
        if (const tarn::AddonInfo* record = table.FindByName(tree.GetValue("Name")))
            Check(StaysInside(record->Credits) && StaysInside(record->CustomGdb));
    tarn::AddonTable::Destroy();
    return 0;
}
