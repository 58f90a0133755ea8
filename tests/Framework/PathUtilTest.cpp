/*
 * Checks the path helpers on literal strings: joining, splitting, taking the directory part,
 * normalizing and making one path relative to another. Both kinds of slash count as separators on
 * input, while normalized and relative results come out with backslashes. The cases use no files
 * and share no state.
 */
#include "Framework/PathUtil.h"

#include <gtest/gtest.h>

using namespace tarn;

TEST(PathUtil, JoinsAndSplitsWithEitherSeparator)
{
    EXPECT_EQ(JoinStrings({}, ","), "");
    EXPECT_EQ(JoinStrings({"a", "b", "c"}, ", "), "a, b, c");
    // The empty middle part still gets its separator, so the result has two backslashes in a row.
    EXPECT_EQ(JoinPathBackslash({"a", "", "b"}), "a\\\\b");
    EXPECT_EQ(SplitPath("a/b\\c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SplitPath("a/"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(ToForwardSlashes("a\\b/c\\"), "a/b/c/");
}

TEST(PathUtil, DirectoryPartEndsAtTheLastSeparatorOfEitherKind)
{
    EXPECT_EQ(GetDirectoryPart("file.txt"), "");
    EXPECT_EQ(GetDirectoryPart("a/b\\c.txt"), "a/b\\");
    EXPECT_EQ(GetDirectoryPart("a\\b/c.txt"), "a\\b/");
}

TEST(PathUtil, NormalizeDropsDotsAndCancelsParents)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a/./b/../c", "a\\c"}, {"../x", "..\\x"},   {"a/../../b", "..\\b"},
        {"a//b", "a\\\\b"},     {"./a/b/..", "a"},   {"../../a", "..\\..\\a"},
    };
    for (const auto& [path, normal] : cases)
        EXPECT_EQ(NormalizePath(path), normal) << path;
}

TEST(PathUtil, RelativePathNeedsASeparatorAtTheBaseEndAndACommonStart)
{
    std::string out = "unchanged";
    EXPECT_TRUE(MakeRelativePath("c:\\games\\data\\", "c:\\games\\save\\x.sav", out));
    EXPECT_EQ(out, "..\\save\\x.sav");
    EXPECT_TRUE(MakeRelativePath("C:\\Games\\", "c:\\games\\data\\x", out));
    EXPECT_EQ(out, "data\\x");
    // The sentinel shows that the two failing calls below do not write to the output.
    out = "unchanged";
    EXPECT_FALSE(MakeRelativePath("c:\\games\\data", "c:\\games\\save\\x.sav", out));
    EXPECT_FALSE(MakeRelativePath("c:\\games\\", "d:\\games\\x", out));
    EXPECT_EQ(out, "unchanged");
}
