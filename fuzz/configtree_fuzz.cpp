// Arbitrary bytes as the text of a game-database file. The tree reads its files through
// the enciphered-container reader, which opens files on disk only, so the input goes to
// a temporary file; the saved text goes to an in-memory file. Besides not crashing:
// loading the same file twice must leave the tree as one load does, removing the file's
// tag must empty the tree, and the file loaded under a parent must give it the entries
// it gives the top level.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Framework/ConfigTree.h"
#include "Framework/SmartFile.h"
#include "fuzz_files.h"

namespace {

const char kOutput[] = "?|configtree_fuzz_out.gdb";
fuzz_files::InputFile gInput("configtree-fuzz", "input.gdb");

std::string GetFile(const char* name)
{
    std::string text;
    KovUtility::SmartFile file;
    if (!file.OpenRead(name))
        return text;
    char buffer[4096];
    for (int n; (n = file.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    file.Close();
    return text;
}

std::string Saved(ConfigTree& tree)
{
    if (!tree.SaveByTag(tree.GetTag(gInput.Path()), kOutput))
        std::abort();
    return GetFile(kOutput);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gInput.Put(data, size))
        return 0;

    ConfigTree once;
    once.LoadFile(gInput.Path(), nullptr);
    const std::string first = Saved(once);

    ConfigTree twice;
    twice.LoadFile(gInput.Path(), nullptr);
    twice.LoadFile(gInput.Path(), nullptr);
    if (Saved(twice) != first)
        std::abort();
    twice.RemoveByTag(gInput.Path());
    if (!Saved(twice).empty())
        std::abort();

    // Under a parent the file's top entries become its children, found by their names.
    ConfigTree nested;
    ConfigNode* parent = nested.AddNode("Parent", nullptr, "other", nullptr);
    nested.LoadFile(gInput.Path(), parent);
    for (int i = 0, n = parent->CountChildren(); i < n; ++i) {
        ConfigNode* child = parent->GetChild(i);
        if (!child || !once.Find(child->GetName()) || !parent->FindChild(child->GetName()))
            std::abort();
    }

    KovUtility::DeleteMemoryFile(kOutput);
    return 0;
}
