// Moving a finished file to its name without ever replacing what the name holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Framework/FileReplace.h"
#include "support/TestFolder.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Returns the whole file as one string. A file that can't be opened gives an empty string, so a
// comparison with the expected text fails instead of throwing.
std::string Text(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RenameFileToFreeName, TakesAFreeNameAndNeverReplacesATakenOne)
{
    const fs::path root = testing_support::FreshTestFolder();
    const fs::path from = root / "rep1.part";
    std::ofstream(root / "other.txt") << "other";
    struct Case {
        const char* name;
        enum { kNothing, kFile, kFolder, kLink } there;
    };
    // Both link rows use kLink, so the setup below tells them apart by name: link.Vcr points to
    // other.txt, which exists, and dangling.Vcr points to a name with nothing behind it.
    const Case cases[] = {
        {"free.Vcr", Case::kNothing},
        {"file.Vcr", Case::kFile},
        {"folder.Vcr", Case::kFolder},
        {"link.Vcr", Case::kLink},
        {"dangling.Vcr", Case::kLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path to = root / c.name;
        // Written again in each round, because the free-name round moves the source away.
        std::ofstream(from) << "whole replay";
        if (c.there == Case::kFile)
            std::ofstream(to) << "kept";
        else if (c.there == Case::kFolder)
            fs::create_directory(to);
        else if (c.there == Case::kLink)
            fs::create_symlink(std::string(c.name) == "link.Vcr" ? root / "other.txt" : root / "absent", to);
        // Starts as true, so the free-name round passes only if the call itself writes false.
        bool taken = true;
        const bool moved = RenameFileToFreeName(from.string(), to.string(), &taken);
        EXPECT_EQ(moved, c.there == Case::kNothing);
        EXPECT_EQ(taken, c.there != Case::kNothing);
        if (moved) {
            EXPECT_EQ(Text(to), "whole replay");
            EXPECT_FALSE(fs::exists(from));
        } else {
            EXPECT_EQ(Text(from), "whole replay") << "the file stays under its temporary name";
        }
    }
    EXPECT_EQ(Text(root / "file.Vcr"), "kept");
    // Had a move written through link.Vcr, other.txt would now hold the replay text instead of its
    // own.
    EXPECT_EQ(Text(root / "other.txt"), "other");
    EXPECT_TRUE(fs::is_directory(root / "folder.Vcr"));
    EXPECT_FALSE(fs::exists(root / "absent")) << "a dangling link is not followed to make its target";

    // A source that is not there moves nothing, and no name is called taken.
    bool taken = true;
    EXPECT_FALSE(RenameFileToFreeName((root / "none.part").string(), (root / "x.Vcr").string(), &taken));
    EXPECT_FALSE(taken);
    fs::remove_all(root);
}

} // namespace
