/*
 * Checks the free helper functions for text, paths, lap times, checksums, rectangles, rays, links
 * and files. The first tests are plain calls that need no program state, many of them driven by
 * tables of inputs and expected results. Functions that fill a buffer are also tried with one that
 * is too small, where the result must be cut but still terminated. The tests at the end use
 * ProgramTest for its user folder, where they write real files and then provoke failures such as
 * missing sources and a full device.
 */
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "App/Source/Frame/util.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

TEST(Util, FindTextNoCase)
{
    const char* text = "xxabcxx";
    EXPECT_EQ(FindTextNoCase(text, "AbC"), text + 2);
    // An empty search text finds nothing, unlike strstr, which would return the start of the text.
    EXPECT_EQ(FindTextNoCase(text, ""), nullptr);
    EXPECT_EQ(FindTextNoCase(text, "abd"), nullptr);
    EXPECT_EQ(FindTextNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindTextNoCase("ab", "abc"), nullptr);
}

TEST(Util, SanitizedNamesNeverDecodeDifferently)
{
    // Dots and both kinds of slash become underscores and the plus becomes a minus. That breaks up
    // the +~41 sequence, so decoding the cleaned name gives back the same name.
    char name[] = "my.car/+~41\\x";
    SanitizeFileName(name);
    EXPECT_STREQ(name, "my_car_-~41_x");
    char decoded[32];
    ASSERT_TRUE(UnescapeFileName(name, decoded, sizeof decoded));
    EXPECT_STREQ(decoded, name);
}

// An escape is +~ followed by two hex digits: +~41 is 0x41, the letter A. Incomplete or non-hex
// sequences are copied as they stand, and +~00 is dropped, since a zero byte would end the name
// early. With 3 bytes only aA and the terminator fit, so the call fails but leaves readable text.
TEST(Util, UnescapeFileName)
{
    struct Case {
        const char* text;
        size_t size;
        bool ok;
        const char* result;
    };
    const Case cases[] = {
        {"a+~41b", 16, true, "aAb"},
        {"a+~41b", 3, false, "aA"},
        {"+~4", 16, true, "+~4"},
        {"+~zz", 16, true, "+~zz"},
        {"x+~00y", 16, true, "xy"},
        {"", 1, true, ""},
        {"a", 1, false, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        // Filling the buffer with a visible character exposes a missing terminator.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(UnescapeFileName(c.text, out, c.size), c.ok) << c.text;
        EXPECT_STREQ(out, c.result) << c.text;
    }
    char out[4];
    EXPECT_FALSE(UnescapeFileName(nullptr, out, sizeof out));
}

TEST(Util, SiblingPathStaysInItsBuffer)
{
    char out[32];
    // The folder ends at the last separator of either kind, here the forward slash after a
    // backslash.
    ASSERT_TRUE(SiblingPath("GameData\\Cars/car.veh", "car.hdv", out, sizeof out));
    EXPECT_STREQ(out, "GameData\\Cars/car.hdv");
    ASSERT_TRUE(SiblingPath("car.veh", "car.hdv", out, sizeof out));
    EXPECT_STREQ(out, "car.hdv");
    char small[8];
    EXPECT_FALSE(SiblingPath("folder\\x", "long-name.txt", small, sizeof small));
    // The cut text takes 7 characters and the terminator the eighth, so the buffer is exactly
    // full.
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST(Util, LapTimes)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // 75.5 seconds are one minute and 15.5 seconds. 3599.9994 rounds down to .999 and so does not
    // spill over into 60 seconds. A negative time carries its sign on the seconds, after the
    // minutes.
    const Case cases[] = {{75.5, "01:15.500"}, {5.25, "00:05.250"}, {0.0, "00:00.000"},
                          {3599.9994, "59:59.999"}, {-5.25, "00:-5.250"}};
    for (const Case& c : cases) {
        char buffer[32];
        FormatLapTime(buffer, sizeof buffer, c.seconds);
        EXPECT_STREQ(buffer, c.text) << c.seconds;
    }
}

TEST(Util, ChecksumTextIsBounded)
{
    EXPECT_STREQ(ChecksumText("abc", 3), "3307561668");
    // 511 bytes is the longest input accepted; one more gives null.
    const std::string longest(511, 'x');
    EXPECT_NE(ChecksumText(longest.data(), longest.size()), nullptr);
    const std::string tooLong(512, 'x');
    EXPECT_EQ(ChecksumText(tooLong.data(), tooLong.size()), nullptr);
}

TEST(Util, AlignRectAnchors)
{
    // Within each group of three the anchor means left, right, centre: x is 100, 100 - 20 = 80 or
    // 100 - 10 = 90. The groups mean top, bottom, middle: y is 100, 100 - 10 = 90 or 100 - 5 = 95.
    const float expected[9][2] = {{100, 100}, {80, 100}, {90, 100}, {100, 90}, {80, 90},
                                  {90, 90},   {100, 95}, {80, 95},  {90, 95}};
    for (int anchor = 0; anchor < 9; ++anchor) {
        float left = -1, top = -1;
        AlignRect(100, 100, 20, 10, anchor, &left, &top);
        EXPECT_EQ(left, expected[anchor][0]) << anchor;
        EXPECT_EQ(top, expected[anchor][1]) << anchor;
    }
    // An anchor past 8 writes neither output, so callers keep whatever they had there.
    float left = -1, top = -1;
    AlignRect(100, 100, 20, 10, 9, &left, &top);
    EXPECT_EQ(left, -1);
    EXPECT_EQ(top, -1);
}

TEST(Util, RayTriangle)
{
    const float a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 3, 0};
    const float centroid[3] = {1, 1, 5};
    float t = 0, u = 0, v = 0;
    // Looking down at the triangle: one-sided accepts it only from the side its winding
    // faces.
    const float down[3] = {0, 0, -1};
    const float up[3] = {0, 0, 1};
    const bool downHits = RayTriangleIntersect(centroid, down, a, b, c, &t, &u, &v, true);
    const float below[3] = {1, 1, -5};
    const bool upHits = RayTriangleIntersect(below, up, a, b, c, &t, &u, &v, true);
    // The two rays meet the triangle from opposite sides, so the one-sided test must accept
    // exactly one of them. Which one is left open here.
    EXPECT_NE(downHits, upHits);
    ASSERT_TRUE(RayTriangleIntersect(centroid, down, a, b, c, &t, &u, &v, false));
    // The ray starts at z = 5 with a direction of length 1, so t is the distance, 5. The hit at
    // (1, 1) is a third of the way along each edge of length 3 that leaves a.
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_FLOAT_EQ(u, 1.0f / 3);
    EXPECT_FLOAT_EQ(v, 1.0f / 3);
    // A ray parallel to the triangle's plane never meets it.
    const float along[3] = {1, 0, 0};
    EXPECT_FALSE(RayTriangleIntersect(centroid, along, a, b, c, &t, &u, &v, false));
    const float outside[3] = {5, 5, 5};
    EXPECT_FALSE(RayTriangleIntersect(outside, down, a, b, c, &t, &u, &v, false));
}

TEST(Util, OnlyWellFormedWebLinksAreOpened)
{
    struct Case {
        const char* text;
        bool link;
    };
    // The whole text has to be a link: http or https in any case, then a host, with no spaces or
    // quotes and nothing in front.
    const Case cases[] = {
        {"http://example.org", true},
        {"HTTPS://example.org:8080/news?id=3#top", true},
        {"https://", false},
        {"ftp://example.org", false},
        {"www.example.org", false},
        {"file:///etc/passwd", false},
        {"see http://example.org", false},
        {"http://example.org/a b", false},
        {"http://-rf /", false},
        {"http://example.org/\"; rm -rf ~", false},
        {"http://exa mple.org", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWebLink(c.text), c.link) << c.text;
    // Only refused texts are passed, so running the test never starts a browser.
    EXPECT_FALSE(OpenUrlIfUrl("file:///etc/passwd"));
    EXPECT_FALSE(OpenUrlIfUrl(nullptr));
}

class UtilFileTest : public ProgramTest {};

TEST_F(UtilFileTest, UniqueNamesDifferWithinOneMillisecond)
{
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string name = MakeUniqueFileName(UserDir().c_str(), "shot", ".tga");
        EXPECT_EQ(name.rfind(UserDir() + "/shot", 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 4), ".tga");
        // insert reports false for a name already in the set, so a repeat fails at once.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

TEST_F(UtilFileTest, CopiesReportEveryFailure)
{
    const std::string source = UserDir() + "/source.bin";
    std::string bytes;
    // Since 7 and 256 share no factor, the values run through all 256 bytes, including zero and
    // line ends that a text-mode copy could change.
    for (int i = 0; i < 30000; ++i)
        bytes += static_cast<char>(i * 7);
    std::ofstream(source, std::ios::binary) << bytes;

    const std::string copy = UserDir() + "/copy.bin";
    ASSERT_TRUE(CopyDataFile(source.c_str(), copy.c_str()));
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    EXPECT_FALSE(CopyDataFile((UserDir() + "/missing").c_str(), copy.c_str()));
    EXPECT_FALSE(CopyDataFile(source.c_str(), (UserDir() + "/no/such/folder/x").c_str()));
    // This Linux device opens normally but fails on writing, which checks that a copy reports
    // write errors too. It is skipped where the device does not exist.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(CopyDataFile(source.c_str(), "/dev/full"));
    }

    EXPECT_FALSE(CopyFileFromVfs(source.c_str(), copy.c_str(), true)); // kept as it is
    EXPECT_TRUE(CopyFileFromVfs(source.c_str(), (UserDir() + "/second.bin").c_str(), true));
    EXPECT_TRUE(DeleteFileForced(copy.c_str()));
    // The first call removed the file, so a second one has nothing to delete and says so.
    EXPECT_FALSE(DeleteFileForced(copy.c_str()));
}

TEST_F(UtilFileTest, DataFileChecksumIsStable)
{
    const std::string path = UserDir() + "/car.hdv";
    std::ofstream(path, std::ios::binary) << std::string(10000, '\x90') << "tail";
    int32_t first = 0, again = 0, other = 0;
    ASSERT_TRUE(ComputeDataFileChecksum(path.c_str(), 5, 3, &first));
    ASSERT_TRUE(ComputeDataFileChecksum(path.c_str(), 5, 3, &again));
    // Same file with a different second argument: that value must take part in the checksum.
    ASSERT_TRUE(ComputeDataFileChecksum(path.c_str(), 6, 3, &other));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_FALSE(ComputeDataFileChecksum((UserDir() + "/missing").c_str(), 5, 3, &first));
    // A failed call overwrites the earlier checksum with 0, so no stale value is left behind.
    EXPECT_EQ(first, 0);
}
