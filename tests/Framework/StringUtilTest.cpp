/*
 * Table-driven checks of the path and text helpers. Functions that edit in place work on a
 * writable copy, and functions that return a pointer are checked by its offset in the input. The
 * bounded writers get a buffer filled with '#', so that a write past the allowed end shows. Null,
 * empty and cut input is covered where a function accepts it.
 */
#include "Framework/StringUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct PathCase {
    const char* path;
    const char* expected;
};

// Runs an in-place path function on a writable copy of each case.
void CheckInPlace(void (*function)(char*), std::initializer_list<PathCase> cases)
{
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The copy is not bounded, so a path in the tables may have at most 63 characters.
        char buffer[64];
        std::strcpy(buffer, c.path);
        function(buffer);
        EXPECT_STREQ(buffer, c.expected);
    }
}

} // namespace

TEST(StringUtil, StripFileNameKeepsTheLastSeparator)
{
    // With no separator the whole text is a file name and nothing remains; a path that ends in a
    // separator stays as it is.
    CheckInPlace(StripFileName, {
                                    {"a\\b\\c.txt", "a\\b\\"},
                                    {"a/b/c.txt", "a/b/"},
                                    {"a\\b/c.txt", "a\\b/"},
                                    {"file.txt", ""},
                                    {"dir\\", "dir\\"},
                                    {"", ""},
                                });
}

TEST(StringUtil, StripExtensionCutsAtTheLastDotButNeverTheFirstCharacter)
{
    CheckInPlace(StripExtension, {
                                     {"a\\b.txt", "a\\b"},
                                     {"a.b.c", "a.b"},
                                     {"dir.old\\file", "dir"}, // does not stop at separators
                                     {".hidden", ".hidden"},
                                     {"name", "name"},
                                     {"", ""},
                                 });
}

TEST(StringUtil, FileStemIsTheNameWithoutFolderOrExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b\\c.svm", "c"}, {"a/b.old/c", "c"}, {"x.y.z", "x.y"}, {".svm", ".svm"},
        {"dir\\", ""}, {"", ""}, {nullptr, ""},
    };
    // A null path is accepted and gives an empty stem, but it must not be streamed into the
    // message, hence the choice there.
    for (const auto& [path, stem] : cases)
        EXPECT_EQ(FileStem(path), stem) << (path ? path : "(null)");
}

TEST(StringUtil, GetFileNamePartPointsIntoThePath)
{
    const std::pair<const char*, size_t> cases[] = {
        {"c:\\a\\b.txt", 5}, {"x/y/z", 4}, {"a\\b/c", 4}, {"name", 0},
        {"\\name", 0}, // the first character is not searched
        {"dir\\", 4},  // nothing after the separator: the empty tail
        {"", 0},
    };
    for (const auto& [path, offset] : cases) {
        SCOPED_TRACE(path);
        // This compares addresses and not text: the result has to lie within the string that was
        // passed in, not in a copy.
        EXPECT_EQ(GetFileNamePart(path), path + offset);
    }

    char writable[] = "folder/file.txt";
    char* part = GetFileNamePart(writable);
    // "folder/" has seven characters. The writable overload returns a pointer through which the
    // original can be changed, as the next lines do.
    ASSERT_EQ(part, writable + 7);
    part[0] = 'F';
    EXPECT_STREQ(writable, "folder/File.txt");
}

TEST(StringUtil, StrCopyNTerminatesAtPositionN)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // n counts characters without the terminator, which goes to index n, so the buffer needs n + 1
    // bytes: four here.
    StrCopyN(buffer, "abcdef", 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#'); // writes nothing past n

    std::memset(buffer, '#', sizeof buffer);
    StrCopyN(buffer, "ab", 5);
    EXPECT_STREQ(buffer, "ab");
    // The text ended at index 2, yet index n is set to zero as well.
    EXPECT_EQ(buffer[5], '\0');
    EXPECT_EQ(buffer[6], '#');
}

TEST(StringUtil, FormatTextBoundedReportsCutOutput)
{
    struct Case {
        int n;
        const char* text;
        int result; // negative: cut
    };
    const Case cases[] = {
        {10, "v=42", 4},
        {4, "v=42", 4},
        {3, "v=4", -1},
        {1, "v", -1},
        {0, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // Here too n leaves out the terminator: "v=42" fits when n is 4, and with 3 it is cut to
        // "v=4" and the result is negative.
        const int result = FormatTextBounded(buffer, c.n, "v=%d", 42);
        if (c.result < 0)
            EXPECT_LT(result, 0);
        else
            EXPECT_EQ(result, c.result);
        EXPECT_STREQ(buffer, c.text);
        // Index n is zero even when the text ends earlier, as with n = 10. The byte after it must
        // be untouched, so the buffer has to be larger than the greatest n + 1.
        EXPECT_EQ(buffer[c.n], '\0');
        EXPECT_EQ(buffer[c.n + 1], '#');
    }

    char line[256];
    const std::string longName(400, 'x');
    // The limit is one less than the size of line, which leaves room for the terminator after 255
    // characters.
    EXPECT_LT(FormatTextBounded(line, 255, "Failed to open %s for writing", longName.c_str()), 0);
    EXPECT_EQ(std::strlen(line), 255u);
}

TEST(StringUtil, StringToUpperConvertsEveryCharacter)
{
    EXPECT_EQ(StringToUpper("Mixed-case 9_z\n"), "MIXED-CASE 9_Z\n");
    EXPECT_EQ(StringToUpper(""), "");
    // Bytes above 127 are passed as unsigned; the "C" locale leaves them alone.
    EXPECT_EQ(StringToUpper("caf\xe9"), "CAF\xe9");
}

TEST(StringUtil, SplitStringKeepsEmptyPieces)
{
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a\nb\n", "\n", {"a", "b", ""}},
        {"x/y\\z", "\\/", {"x", "y", "z"}},
        {"", "\n", {""}},
        {"plain", "\n", {"plain"}},
        {"a//b", "/", {"a", "", "b"}},
        {"/a", "/", {"", "a"}},
        {"a\\/b", "\\/", {"a", "", "b"}}, // any character of the set, not the sequence
        {"a\\/b", "/\\", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // There is one piece more than there are separators, so an empty text gives one empty
        // piece and "a//b" gives three.
        EXPECT_EQ(SplitString(c.text, c.separators), c.pieces);
    }
}

TEST(StringUtil, FindTextNoCaseFindsTheFirstPlaceInAnyLetterCase)
{
    struct Case {
        const char* text;
        const char* word;
        int at; // -1: not found
    };
    // The word "a\x01" runs one character past its text, so the search has to stop at the
    // terminator. An empty word is found at offset 0, even in an empty text. The bytes e9 and c9
    // differ by 0x20, just as 'a' and 'A' do, and would match if folding were not limited to
    // letters.
    const Case cases[] = {
        {"Press SPACE To Skip", "space", 6},
        {"abcabc", "CA", 2},
        {"aaab", "aab", 1}, // a partial match that fails is tried again one further on
        {"short", "shorter", -1},
        {"ends with a", "a\x01", -1},
        {"", "", 0},
        {"text", "", 0},
        {"", "x", -1},
        {"caf\xe9", "CAF\xc9", -1}, // only a..z fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        const char* found = FindTextNoCase(c.text, c.word);
        if (c.at < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, c.text + c.at);
    }
    // Null on either side counts as not found, so callers need no check of their own.
    EXPECT_EQ(FindTextNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindTextNoCase("a", nullptr), nullptr);
}
