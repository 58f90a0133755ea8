/*
 * Checks the copy of a path into a buffer of kSearchPathCapacity bytes that turns forward slashes
 * into backslashes. A copy that fits returns the destination; a source that is null or too long
 * returns null and leaves the buffer alone.
 */
#include "Net/PathSeparators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CopyPathWithBackslashes, TurnsEveryForwardSlashIntoABackslashAndNothingElse)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"GameData/Vehicles/Open/*.veh", "GameData\\Vehicles\\Open\\*.veh"},
        {"GameData\\Locations\\*.*", "GameData\\Locations\\*.*"},
        {"Mixed\\case/Path/file?.TXT", "Mixed\\case\\Path\\file?.TXT"},
        {"NoSeparator.ini", "NoSeparator.ini"},
        {"", ""},
        {"/", "\\"},
        {"////", "\\\\\\\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char destination[kSearchPathCapacity];
        // The filler makes a write beyond the terminating zero visible, which the last check in
        // the loop looks for.
        std::memset(destination, 'x', sizeof destination);
        EXPECT_EQ(CopyPathWithBackslashes(destination, c.source), destination);
        EXPECT_STREQ(destination, c.expected);
        // The copy ends at the source's terminating zero.
        EXPECT_EQ(destination[std::strlen(c.source) + 1], 'x');
    }
}

TEST(CopyPathWithBackslashes, TakesTheLongestPathThatFitsWithItsZero)
{
    // Capacity - 2 letters and one slash make capacity - 1 characters, so the zero takes the last
    // byte. The slash at the very end must still be converted.
    const std::string source = std::string(kSearchPathCapacity - 2, 'a') + "/";
    char destination[kSearchPathCapacity];
    ASSERT_EQ(CopyPathWithBackslashes(destination, source.c_str()), destination);
    EXPECT_EQ(std::string(destination), std::string(kSearchPathCapacity - 2, 'a') + "\\");
}

TEST(CopyPathWithBackslashes, RefusesAPathOfThePathLimitOrLongerBeforeCopying)
{
    // A path of exactly the capacity is already too long, as its zero would not fit.
    for (const std::size_t length : {kSearchPathCapacity, kSearchPathCapacity + 1, 4 * kSearchPathCapacity}) {
        SCOPED_TRACE(length);
        const std::string source(length, '/');
        char destination[kSearchPathCapacity];
        // The old text must survive, so the length has to be checked before the first byte is
        // written.
        std::strcpy(destination, "kept");
        EXPECT_EQ(CopyPathWithBackslashes(destination, source.c_str()), nullptr);
        EXPECT_STREQ(destination, "kept");
    }
    char destination[kSearchPathCapacity] = "kept";
    EXPECT_EQ(CopyPathWithBackslashes(destination, nullptr), nullptr);
    EXPECT_STREQ(destination, "kept");
}
