// Deleting a folder tree: read-only files, refused paths, and links that lead elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Framework/FolderTree.h"

namespace fs = std::filesystem;
using tarn::DeleteFolderTree;
using tarn::kMaxFolderTreePath;

namespace {

// Gives each test its own fresh base folder. The process id in the name keeps parallel test
// processes apart, while tests within one process reuse the name and rely on SetUp to clear it.
class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = fs::temp_directory_path() / ("vorante-foldertree-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The owner's rights come back first, since a folder without them could not be emptied.
        // The error code overloads keep a failed cleanup from throwing out of TearDown.
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }
    static void Write(const fs::path& path, const char* text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    fs::path base_;
};

TEST_F(FolderTreeTest, AFolderWithReadOnlyFilesAndSubFoldersGoesWhole)
{
    const fs::path profile = base_ / "Player1";
    Write(profile / "Player1.PLR", "profile");
    Write(profile / "Garage" / "deep" / "car.svm", "setup");
    // Replaces the permissions instead of adding to them, so the owner keeps the read right and
    // nothing else.
    fs::permissions(profile / "Player1.PLR", fs::perms::owner_read, fs::perm_options::replace);
    ASSERT_TRUE(DeleteFolderTree(profile.string().c_str()));
    EXPECT_FALSE(fs::exists(profile));

    // Windows-style separators and a closing separator are taken as well.
    Write(base_ / "Two" / "a.txt", "a");
    std::string windowsStyle = (base_ / "Two").string() + "\\";
    for (char& c : windowsStyle)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(DeleteFolderTree(windowsStyle.c_str()));
    EXPECT_FALSE(fs::exists(base_ / "Two"));
}

TEST_F(FolderTreeTest, EmptyOverlongAndMissingPathsAndFilesAreRefused)
{
    EXPECT_FALSE(DeleteFolderTree(nullptr));
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree((base_ / "missing").string().c_str()));
    Write(base_ / "file.txt", "x");
    EXPECT_FALSE(DeleteFolderTree((base_ / "file.txt").string().c_str()));
    // With its closing separator the path reaches the limit: refused, nothing touched.
    const std::string folder = base_.string() + "/";
    // Sized so that the path is one character short of the limit. If base_ has 40 characters,
    // folder has 41 and name has the limit minus 42, which makes the path the limit minus 1, and a
    // closing separator fills the last place.
    const std::string name(static_cast<size_t>(kMaxFolderTreePath) - folder.size() - 1, 'n');
    const fs::path longFolder = base_ / name;
    EXPECT_FALSE(DeleteFolderTree(longFolder.string().c_str()));
    EXPECT_TRUE(fs::exists(base_ / "file.txt"));
}

TEST_F(FolderTreeTest, ALinkInsideIsRemovedWithoutTouchingWhatItPointsTo)
{
    const fs::path outside = base_ / "outside";
    Write(outside / "keep.txt", "keep");
    const fs::path profile = base_ / "Player1";
    Write(profile / "a.txt", "a");
    // One link to a folder and one to a file: a delete that followed the first would empty
    // outside, and keep.txt would be gone.
    fs::create_directory_symlink(outside, profile / "linked");
    fs::create_symlink(outside / "keep.txt", profile / "file-link");
    ASSERT_TRUE(DeleteFolderTree(profile.string().c_str()));
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // A link to a folder is no folder of its own to delete.
    fs::create_directory_symlink(outside, base_ / "alias");
    EXPECT_FALSE(DeleteFolderTree((base_ / "alias").string().c_str()));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

} // namespace
