// Whole-file data: opening through the locator or from memory, the error record on
// failure, and the position rules of the engine's seek and read.
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <string>

#include <gtest/gtest.h>

#include "Engine/cubeFileData.h"
#include "Engine/cubeTextReader.h"
#include "EngineTestSupport.h"
#include "Framework/BlowFishFile.h"
#include "Framework/SmartFile.h"

using tarn::cubeEngine;
using tarn::cubeErrorTrack;
using tarn::cubeFileData;

namespace {

// Adds to the engine fixture a clean-up for in-memory files and cipher keys, which the static
// Clear calls show to be shared state: without it, a name such as "?|ten", written by two tests,
// would carry over.
class FileDataTest : public engine_testing::EngineTest {
protected:
    void TearDown() override
    {
        KovUtility::MemoryFileList::Clear();
        KovUtility::BlowFishFile::ClearKeys();
        EngineTest::TearDown();
    }

    // The ASSERT macros return from this helper only, so after a failure here the test itself goes
    // on; that is why callers still check OpenFile's result before using it.
    static void PutMemoryFile(const char* name, const std::string& bytes)
    {
        KovUtility::SmartFile file;
        ASSERT_TRUE(file.OpenWrite(name, KovUtility::SmartFile::kMemory));
        ASSERT_EQ(file.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        ASSERT_TRUE(file.Close());
    }

    // Takes the length from size, not from the terminator, so a wrong size or a zero byte inside
    // the data shows up in the comparison. The file must not be null.
    static std::string Contents(const cubeFileData* file)
    {
        return std::string(file->data.get(), static_cast<size_t>(file->size));
    }

    static void ExpectError(int code, const std::string& text)
    {
        EXPECT_EQ(cubeErrorTrack::GetCode(), code);
        EXPECT_EQ(std::string(cubeErrorTrack::GetText()), text);
    }
};

TEST_F(FileDataTest, InMemoryFileIsReadWholeAndTerminated)
{
    PutMemoryFile("?|scene.txt", "A=(1)\nB=(2)");
    // Stored as scene.txt and opened as SCENE.TXT: in-memory names match without regard to case.
    cubeFileData* file = cubeEngine::OpenFile("?|SCENE.TXT", 7);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Contents(file), "A=(1)\nB=(2)");
    // The block holds size + 1 bytes. Here size is 11, and data[11] is the terminator.
    EXPECT_EQ(file->data[file->size], '\0');
    EXPECT_EQ(file->position, 0);
    // No folder search supplied this file, so both fields stay empty, unlike those of a located
    // file.
    EXPECT_STREQ(file->name, "");
    EXPECT_STREQ(file->directory.CStr(), "");

    // The block is what the text reader walks.
    tarn::cubeTextReader reader;
    reader.data = file->data.get();
    reader.size = file->size;
    int lines = 0;
    while (reader.ReadLine() != tarn::cubeTextReader::kEndOfData)
        ++lines;
    // The second line has no newline at its end and still counts.
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(cubeEngine::CloseFile(file), 0);
}

TEST_F(FileDataTest, EmptyInMemoryFileGivesAnEmptyTerminatedBlock)
{
    PutMemoryFile("?|empty", "");
    cubeFileData* file = cubeEngine::OpenFile("?|empty");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 0);
    // Even with size 0 there is a block of at least one byte, so data can be read as an empty
    // string.
    EXPECT_EQ(file->data[0], '\0');
    cubeEngine::CloseFile(file);
}

TEST_F(FileDataTest, MissingFileIsReportedWithItsName)
{
    EXPECT_EQ(cubeEngine::OpenFile("NOWHERE\\MISSING.SCN"), nullptr);
    ExpectError(-2, "Could not locate file NOWHERE\\MISSING.SCN");

    // An in-memory name that is not in memory is looked for like any other name.
    cubeErrorTrack::ClearError();
    EXPECT_EQ(cubeEngine::OpenFile("?|absent"), nullptr);
    ExpectError(-2, "Could not locate file ?|absent");

    // A null name is no error at all.
    cubeErrorTrack::ClearError();
    EXPECT_EQ(cubeEngine::OpenFile(nullptr), nullptr);
    // The record is still as ClearError left it, so a caller that gets null back must not assume
    // an error was recorded.
    ExpectError(0, "");
    EXPECT_EQ(cubeEngine::CloseFile(nullptr), 0);
}

TEST_F(FileDataTest, SeekKeepsThePositionInsideTheBlock)
{
    PutMemoryFile("?|ten", "0123456789");
    cubeFileData* file = cubeEngine::OpenFile("?|ten");
    ASSERT_NE(file, nullptr);
    struct Case {
        int start, offset, origin, expected;
    };
    // Origin 0 counts from the start, 1 from the current position, and 2 backwards from the end:
    // offset 4 gives 10 - 4 = 6, and offset -3 gives 13, clamped to 10. With INT32_MAX, 5 + offset
    // does not fit in 32 bits, yet the result must still be 10.
    const Case cases[] = {
        {0, 4, 2, 6},   // counted back from the end
        {0, 3, 0, 3},   {5, 2, 1, 7},  {5, -2, 1, 3},
        {0, 40, 0, 10}, {0, -1, 0, 0}, // clamped to the block
        {8, 5, 1, 10},  {2, -5, 1, 0}, {0, 11, 2, 0}, {0, -3, 2, 10},
        {5, INT32_MAX, 1, 10}, {5, INT32_MIN, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
        file->position = c.start;
        EXPECT_EQ(cubeEngine::SeekFile(file, c.offset, c.origin), 0);
        EXPECT_EQ(cubeEngine::TellFile(file), c.expected);
    }
    file->position = 4;
    // An unknown origin is refused and the position stays at 4, whereas an offset out of range is
    // clamped and reported as success.
    EXPECT_EQ(cubeEngine::SeekFile(file, 1, 3), -1);
    EXPECT_EQ(cubeEngine::TellFile(file), 4);
    EXPECT_EQ(cubeEngine::SeekFile(nullptr, 1, 0), -1);
    cubeEngine::CloseFile(file);
}

TEST_F(FileDataTest, ReadCopiesAtMostWhatIsLeft)
{
    PutMemoryFile("?|ten", "0123456789");
    cubeFileData* file = cubeEngine::OpenFile("?|ten");
    ASSERT_NE(file, nullptr);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);

    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(cubeEngine::TellFile(file), 4);

    // Three back from the end of ten bytes is position 7.
    cubeEngine::SeekFile(file, 3, 2);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, 16), 3);
    // Only three of the 16 bytes asked for are copied. The fourth still holds the filler, so
    // ReadFile adds no terminator and callers must go by the returned count.
    EXPECT_EQ(std::string(buffer, 4), "789#");
    EXPECT_EQ(cubeEngine::TellFile(file), 10);
    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, 1), 0);

    cubeEngine::SeekFile(file, 0, 0);
    // A negative count is treated like zero: nothing is copied and the position does not move.
    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, -5), 0);
    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, 0), 0);
    EXPECT_EQ(cubeEngine::TellFile(file), 0);

    // A position set by hand outside the block reads nothing.
    file->position = -4;
    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, 2), 0);
    // Position 10 is the legal end of this block; 11 is the first one past it. Without a check,
    // size - position would be negative here.
    file->position = 11;
    EXPECT_EQ(cubeEngine::ReadFile(buffer, file, 2), 0);
    cubeEngine::CloseFile(file);
}

TEST_F(FileDataTest, LocatedFileKeepsItsNameAndFolder)
{
    WriteFile("scenes/track.scn", "MASFILE=(track.mas)\n");
    ASSERT_EQ(cubeEngine::AddSearchPath(PathOf("scenes").c_str(), 1), 0);
    cubeFileData* file = cubeEngine::OpenFile("TRACK.SCN");
    ASSERT_NE(file, nullptr) << cubeErrorTrack::GetText();
    EXPECT_EQ(Contents(file), "MASFILE=(track.mas)\n");
    EXPECT_EQ(file->data[file->size], '\0');
    // Compared without case, so the test does not fix whether the name asked for or the name on
    // disk is recorded.
    EXPECT_STRCASEEQ(file->name, "track.scn");
    // The folder, with its separator, as the locator joined it with the name.
    const std::string directory = file->directory.CStr();
    // Must stop the test on failure, because back() on an empty string is undefined.
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(directory.back() == '\\' || directory.back() == '/') << directory;
    EXPECT_NE(directory.find("scenes"), std::string::npos) << directory;
    cubeEngine::CloseFile(file);
}

TEST_F(FileDataTest, EncipheredFileReadsLikeAPlainOne)
{
    const uint8_t key[] = "engine test key";
    // sizeof key - 1 leaves out the literal's terminator, giving a key of 15 bytes. No other key
    // is registered, so this one serves both writing and reading back.
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key - 1));
    const std::string content = "SHADERNAME=(water)\n{\n}\n";
    {
        KovUtility::BlowFishFile out;
        std::filesystem::create_directories(root_ / "data");
        ASSERT_TRUE(out.OpenWrite(PathOf("data/water.gfx").c_str()));
        ASSERT_EQ(out.Write(content.data(), static_cast<int>(content.size())), static_cast<int>(content.size()));
        ASSERT_TRUE(out.Close());
    }
    cubeEngine::AddSearchPath(PathOf("data").c_str(), 1);
    cubeFileData* file = cubeEngine::OpenFile("water.gfx");
    ASSERT_NE(file, nullptr) << cubeErrorTrack::GetText();
    // The content is 23 bytes, not a multiple of Blowfish's 8-byte block, so padding left in the
    // size would show here.
    EXPECT_EQ(Contents(file), content);
    cubeEngine::CloseFile(file);
}

TEST_F(FileDataTest, FileFoundButUnreadableCountsAsMissing)
{
    // An enciphered file whose header promises more than it holds fails to open.
    const std::string truncated("\x0F\xB1\xFF\xFF\x02\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\x01\x02", 18);
    // The string was built with an explicit length of 18, so its zero bytes reach the disk too.
    WriteFile("data/broken.gfx", truncated);
    cubeEngine::AddSearchPath(PathOf("data").c_str(), 1);
    // The file is there, but callers get the same null and code -2 as for an absent one and cannot
    // tell the two apart.
    EXPECT_EQ(cubeEngine::OpenFile("broken.gfx"), nullptr);
    ExpectError(-2, "Could not locate file broken.gfx");
}

TEST_F(FileDataTest, LongFoundNameIsCutToTheRecord)
{
    const std::string longName = std::string(90, 'n') + ".txt";
    WriteFile("long/" + longName, "x");
    cubeEngine::AddSearchPath(PathOf("long").c_str(), 1);
    cubeFileData* file = cubeEngine::OpenFile(longName.c_str());
    ASSERT_NE(file, nullptr) << cubeErrorTrack::GetText();
    // The name asked for has 94 characters. The record keeps kNameSize - 1 of them plus the
    // terminator, so if kNameSize grows past 94, longName must grow too.
    EXPECT_EQ(std::strlen(file->name), size_t{cubeFileData::kNameSize - 1});
    EXPECT_EQ(strncasecmp(file->name, longName.c_str(), cubeFileData::kNameSize - 1), 0) << file->name;
    cubeEngine::CloseFile(file);
}

} // namespace
