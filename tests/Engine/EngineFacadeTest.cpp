// The engine facade: the error record, start-up by init flags, settings and load progress.
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Framework/Timer.h"

using namespace tarn;
using engine_testing::EngineTest;

namespace {

// Checks the engine's static entry points: error reporting, start-up and shutdown, the capture
// folder, load progress, group masks and adapter lists. Much of this state is process-wide, so one
// test's settings could reach the next, and steps that start an engine twice destroy the first one
// in between. Start-up tests pass an init record to Create and read the result back through the
// device, while stub devices installed through the device factory supply adapters or a failure.
// Callbacks are plain functions, so they leave what they heard in file-level variables that a test
// clears before it counts.
struct Heard {
    int calls = 0;
    int code = 0;
    std::string text;
};
Heard gHeard;

void Listen(int code, const char* text)
{
    ++gHeard.calls;
    gHeard.code = code;
    gHeard.text = text;
}

} // namespace

class ErrorRecordTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The listener writes to a global, so a previous test's calls would otherwise be counted
        // here.
        gHeard = Heard{};
    }
};

// Level -128 admits codes -1 to -3, -64 admits -1 and -2, and -32 admits only -1. The level is not
// a plain numeric threshold: -100 lies between -128 and -64, yet it admits nothing, not even -1.
TEST_F(ErrorRecordTest, CallbackLevelsAdmitCodesBySeverity)
{
    struct Case {
        int level;
        int code;
        bool heard;
    };
    const Case cases[] = {
        {-128, -1, true}, {-128, -2, true}, {-128, -3, true}, {-64, -1, true}, {-64, -2, true}, {-64, -3, false},
        {-32, -1, true},  {-32, -2, false}, {-32, -3, false}, {0, -1, false},  {-100, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " code " << c.code);
        // Cleared for each case, because the check expects exactly 0 or 1 calls and the count
        // would otherwise add up over the table.
        gHeard = Heard{};
        cubeEngine::SetErrorCallback(&Listen, c.level);
        cubeErrorTrack::SetError(c.code, "Could not locate file %s", "X.DDS");
        EXPECT_EQ(gHeard.calls, c.heard ? 1 : 0);
        if (c.heard) {
            EXPECT_EQ(gHeard.code, c.code);
            // The callback gets the finished message, with the arguments already put in, not the
            // format string.
            EXPECT_EQ(gHeard.text, "Could not locate file X.DDS");
        }
    }
}

TEST_F(ErrorRecordTest, GetErrorFillsWhatIsAskedAndCutsLongTexts)
{
    cubeErrorTrack::SetError(-2, "Could not locate file %s", "A.GFX");
    int code = 0;
    // Either output may be null; the other one is still filled.
    cubeErrorTrack::GetError(&code, nullptr);
    EXPECT_EQ(code, -2);

    char small[8];
    cubeErrorTrack::GetError(nullptr, small, sizeof small);
    // The size passed here counts the terminator: 8 bytes hold the 7 characters of "Could n" and
    // the closing zero.
    EXPECT_STREQ(small, "Could n");

    // A message longer than the record is cut at 1,055 characters, never overflowing it.
    const std::string name(5000, 'N');
    cubeErrorTrack::SetError(-1, "Path %s does not exist", name.c_str());
    EXPECT_EQ(std::strlen(cubeErrorTrack::GetText()), static_cast<size_t>(cubeErrorTrack::kTextSize - 1));

    cubeErrorTrack::ClearError();
    cubeErrorTrack::GetError(&code, small, sizeof small);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(small, "");
}

// The limit counts characters without the terminator, so a destination needs limit + 1 bytes. With
// limit 3, "ABCDE" writes "ABC" and a zero, 4 bytes in all, and returns 5; a result above the
// limit therefore tells the caller that the text was cut.
TEST_F(ErrorRecordTest, CopyTextBoundsTheCopyAndReturnsTheSourceLength)
{
    char buffer[8];
    // Filled with a non-zero byte so that the terminator has to come from CopyText and not from
    // memory that happened to be zero.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(cubeBase::CopyText(buffer, "ABCDE", 3), 5);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(cubeBase::CopyText(buffer, "AB", 3), 2);
    EXPECT_STREQ(buffer, "AB");
    // A null source counts as empty text: the destination is cleared and the length is 0.
    EXPECT_EQ(cubeBase::CopyText(buffer, nullptr, 3), 0);
    EXPECT_STREQ(buffer, "");
}

class EngineStartTest : public EngineTest {
protected:
    // Creates an engine on the null device with the given extra flags and a record whose
    // size words are (5, 6, 7, 8).
    cubeGraphicsDevice* Start(uint32_t flags)
    {
        cubeEngineInitRecord record;
        record.flags = kEngineInitNullDevice | flags;
        record.SetSizes(5, 6, 7, 8);
        record.SetShaderFolder(".\\Shaders\\");
        record.SetShaderArchive(".\\Shaders\\gfx.mas");
        cubeEngine* engine = nullptr;
        // EXPECT and not ASSERT, since a fatal gtest assertion needs a function returning void. A
        // caller that goes on to use the device must check it for null itself.
        EXPECT_EQ(cubeEngine::Create(&engine, record), 0);
        EXPECT_EQ(engine, cubeEngine::GetInstance());
        return cubeEngine::GetDevice();
    }

    static void ExpectSizes(const cubeGraphicsDevice* device, std::initializer_list<int32_t> sizes)
    {
        int n = 0;
        // The index moves on inside the check, so the failure message subtracts 1 to name the word
        // just compared.
        for (int32_t size : sizes)
            EXPECT_EQ(device->GetBufferSize(n++), size) << "size word " << n - 1;
    }
};

TEST_F(EngineStartTest, NewRecordHoldsTheDefaultSizes)
{
    const cubeEngineInitRecord record;
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.sizes[0], 0);
    EXPECT_EQ(record.sizes[1], 0);
    EXPECT_EQ(record.sizes[2], 16000);
    EXPECT_EQ(record.sizes[3], 12000);
    EXPECT_STREQ(record.shaderFolder, "");
}

// Without a mode flag the record's own words 5, 6, 7, 8 reach the device. With one they are
// ignored, and the last two words become 16000 and 12000. When both mode flags are given, mode 2
// wins.
TEST_F(EngineStartTest, InitFlagsChooseModeAndSizeWords)
{
    struct Case {
        uint32_t flags;
        int32_t mode;
        float factor;
        std::initializer_list<int32_t> sizes;
    };
    const Case cases[] = {
        {0, 0, 0.0f, {5, 6, 7, 8}},
        // A mode keeps the device's own first two words (0 on a new device).
        {kEngineInitMode2, 2, 0.5f, {0, 0, 16000, 12000}},
        {kEngineInitMode3, 3, 0.3334f, {0, 0, 16000, 12000}},
        {kEngineInitMode2 | kEngineInitMode3, 2, 0.5f, {0, 0, 16000, 12000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        cubeGraphicsDevice* device = Start(c.flags);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->mode, c.mode);
        EXPECT_FLOAT_EQ(device->modeFactors[0], c.factor);
        EXPECT_FLOAT_EQ(device->modeFactors[1], c.factor);
        ExpectSizes(device, c.sizes);
        EXPECT_TRUE(device->GetFlags() & kDeviceFlagNull);
        // Needed before the next case, because Create refuses to run while an engine is alive.
        EXPECT_EQ(cubeEngine::Destroy(cubeEngine::GetInstance()), 0);
    }
}

TEST_F(EngineStartTest, InitSetsTheDeviceAndEngineSwitches)
{
    // Switches a group off before start-up, so that the full mask read later can only come from
    // Init.
    cubeEngine::SetLoadGroups(0x4, false);
    cubeGraphicsDevice* device = Start(kEngineInitNoCopy | kEngineInitNoDeviceTextures | kEngineInitNoTimers);
    EXPECT_EQ(device->copy, 0);
    EXPECT_STREQ(device->GetShaderFolder(), ".\\Shaders\\");
    EXPECT_STREQ(device->GetShaderArchive(), ".\\Shaders\\gfx.mas");
    EXPECT_FALSE(cubeEngine::GetDeviceTextures());
    EXPECT_EQ(cubeEngine::GetLoadGroups(), 0xFFFFFFFFu); // Init restores every group
    EXPECT_EQ(cubeEngine::GetTimer(0, 0), nullptr);
    ASSERT_NE(cubeEngine::GetMath(), nullptr);
    EXPECT_NE(cubeSurface::GetScreen(), nullptr);
    EXPECT_EQ(cubeEngine::Destroy(cubeEngine::GetInstance()), 0);

    // A second start without the flags shows that the switches follow the new record and do not
    // stick from the engine before.
    device = Start(0);
    EXPECT_EQ(device->copy, 1);
    EXPECT_TRUE(cubeEngine::GetDeviceTextures());
    EXPECT_NE(cubeEngine::GetTimer(1, 2), nullptr);
    // Index 2 is the last one that yields a timer in group 1; one past it gives null, not a stray
    // pointer.
    EXPECT_EQ(cubeEngine::GetTimer(1, 3), nullptr);
}

TEST_F(EngineStartTest, ShaderTextsAreCutAt255Characters)
{
    cubeEngineInitRecord record;
    const std::string longText(400, 'S');
    record.SetShaderFolder(longText.c_str());
    EXPECT_EQ(std::strlen(record.shaderFolder), 255u);
    cubeGraphicsDevice device;
    device.SetShaderArchive(longText.c_str());
    EXPECT_EQ(std::strlen(device.GetShaderArchive()), 255u);
}

// The surface is deliberately not released by the test: Destroy has to empty the surface list as
// well as drop the instance, device and screen. Three rounds show that a new engine can start
// after each shutdown.
TEST_F(EngineStartTest, RepeatedLifeCyclesLeaveNothingBehind)
{
    for (int i = 0; i < 3; ++i) {
        Start(0);
        cubeSurface* surface = nullptr;
        EXPECT_EQ(cubeEngine::CreateSurface(&surface, 16, 16, 8), 0);
        EXPECT_EQ(cubeEngine::Destroy(cubeEngine::GetInstance()), 0);
        EXPECT_EQ(cubeEngine::GetInstance(), nullptr);
        EXPECT_EQ(cubeEngine::GetDevice(), nullptr);
        EXPECT_EQ(cubeSurface::GetScreen(), nullptr);
        EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 0);
    }
}

TEST_F(EngineStartTest, OnlyOneEngineLivesAtATime)
{
    Start(0);
    cubeEngine* second = nullptr;
    // The refused call must leave the running engine alone and hand back no second one.
    EXPECT_EQ(cubeEngine::Create(&second, cubeEngineInitRecord()), -1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(cubeEngine::Destroy(nullptr), -1);
}

class CaptureFolderTest : public EngineTest {};

// A refused path returns -1 and leaves the stored folder as it was, so the same folder is read
// back after each failure. Only the empty text, which is accepted with 0, clears it.
TEST_F(CaptureFolderTest, RefusesFilesAndMissingPathsAndKeepsThePreviousFolder)
{
    const std::string folder = PathOf("Shots") + "/";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(cubeEngine::SetCaptureFolder(folder.c_str()), 0);
    EXPECT_EQ(std::string(cubeEngine::GetCaptureFolder()), folder); // absolute: case kept

    const std::string file = WriteFile("note.txt", "x");
    EXPECT_EQ(cubeEngine::SetCaptureFolder(file.c_str()), -1);
    EXPECT_EQ(std::string(cubeErrorTrack::GetText()), "Path " + file + " is not a directory");
    EXPECT_EQ(std::string(cubeEngine::GetCaptureFolder()), folder);

    const std::string missing = PathOf("Nowhere");
    EXPECT_EQ(cubeEngine::SetCaptureFolder(missing.c_str()), -1);
    EXPECT_EQ(std::string(cubeErrorTrack::GetText()), "Path " + missing + " does not exist");
    EXPECT_EQ(std::string(cubeEngine::GetCaptureFolder()), folder);

    const std::string tooLong = "/" + std::string(300, 'a');
    EXPECT_EQ(cubeEngine::SetCaptureFolder(tooLong.c_str()), -1);
    EXPECT_EQ(std::string(cubeEngine::GetCaptureFolder()), folder);

    EXPECT_EQ(cubeEngine::SetCaptureFolder(""), 0);
    EXPECT_STREQ(cubeEngine::GetCaptureFolder(), "");
}

// The directories on disk are spelled UserData/Shots while the request uses lower case and
// backslashes, so the lookup has to bridge both differences. What is stored is the request in
// upper case, not the spelling on disk.
TEST_F(CaptureFolderTest, RelativeFolderIsStoredUpperCased)
{
    std::filesystem::create_directories(root_ / "UserData" / "Shots");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    const int result = cubeEngine::SetCaptureFolder("userdata\\shots\\");
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked.
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(cubeEngine::GetCaptureFolder(), "USERDATA\\SHOTS\\");
}

namespace {
// A hand-moved clock at 1000 ticks per second, so one tick is a millisecond and the rate test does
// not depend on real time.
int64_t gFakeTicks = 0;
int64_t ReadFakeCounter() { return gFakeTicks; }
int64_t FakeFrequency() { return 1000; }
int gProgressCalls = 0;
int gFirstFlags = 0;
int CountProgress(float progress, int first)
{
    EXPECT_EQ(progress, 0.0f);
    ++gProgressCalls;
    // Adds up the first argument, so the sum tells how many reports were marked as the first of a
    // load.
    gFirstFlags += first;
    return 0;
}
} // namespace

// At 10 reports a second, 100 calls spaced 10 ticks apart cover 1000 ticks, or one second, and
// should give about 10 reports. The opening call adds one more, and the bounds of 10 and 12 leave
// room for one report either way at the edges.
TEST_F(EngineTest, LoadProgressIsRateLimited)
{
    cubeEngine::LoadProgress(1); // no callback: nothing happens
    cubeEngine::SetLoadCallback(&CountProgress, 10.0f);
    HiResTimer& timer = cubeEngine::GetLoadTimer();
    // Swaps the load timer's clock for the fake one; Init then runs on the fake counter.
    timer = HiResTimer(HiResTimer::Counter{&ReadFakeCounter, &FakeFrequency});
    timer.Init(1);
    gProgressCalls = gFirstFlags = 0;

    cubeEngine::LoadProgress(1);
    for (int i = 1; i <= 100; ++i) {
        gFakeTicks += 10; // 100 calls over one second
        cubeEngine::LoadProgress(0);
    }
    EXPECT_EQ(gFirstFlags, 1);
    EXPECT_GE(gProgressCalls, 9 + 1);
    EXPECT_LE(gProgressCalls, 11 + 1);

    cubeEngine::SetLoadCallback(nullptr, 1.0f);
    const int before = gProgressCalls;
    // Even an opening call stays silent once the callback is null.
    cubeEngine::LoadProgress(1);
    EXPECT_EQ(gProgressCalls, before);
}

// The callback draws the loading screen: a load on a worker (the menus' car) must not
// call it from there, while the thread that set it is told as before.
TEST_F(EngineTest, OnlyTheThreadThatSetTheLoadCallbackReportsProgress)
{
    cubeEngine::SetLoadCallback(&CountProgress, 10.0f);
    gProgressCalls = gFirstFlags = 0;
    // Passes 1, the same argument that is reported from the main thread below, so the calling
    // thread is what makes the difference.
    std::thread worker([] { cubeEngine::LoadProgress(1); });
    // Joining first also makes it sound to read the plain int counter here.
    worker.join();
    EXPECT_EQ(gProgressCalls, 0);
    cubeEngine::LoadProgress(1);
    EXPECT_EQ(gProgressCalls, 1);
    cubeEngine::SetLoadCallback(nullptr, 1.0f);
}

// The return value is not simply the new mask. Clearing 0x3 from a full mask returns 0xFFFFFFFC,
// which is also what remains, but setting 0x1 again returns 0 while the mask becomes 0xFFFFFFFD.
// Code that needs the mask must ask the getter.
TEST_F(EngineTest, GroupMasksReportTheirChange)
{
    EXPECT_EQ(cubeEngine::SetLoadGroups(0x3, false), ~0x3u);
    EXPECT_EQ(cubeEngine::GetLoadGroups(), ~0x3u);
    EXPECT_EQ(cubeEngine::SetLoadGroups(0x1, true), 0u);
    EXPECT_EQ(cubeEngine::GetLoadGroups(), ~0x2u);
    EXPECT_EQ(cubeEngine::SetRenderOption(0x10, false), ~0x10u);
    // The load groups changed above do not show here: the render mask is kept separately.
    EXPECT_EQ(cubeEngine::GetRenderGroups(), ~0x10u);
}

namespace {
// A device that lists two adapters, as a display device would find them.
class TwoAdapterDevice : public cubeGraphicsDevice {
public:
    int EnumerateAdapters(int) override
    {
        for (const char* name : {"First adapter", "Second adapter"}) {
            auto* info = new cubeAdapterInfo;
            // CopyText adds the terminator beyond its limit, hence the 1 taken off the array size.
            cubeBase::CopyText(info->description, name, cubeAdapterInfo::kDescriptionSize - 1);
            info->maxTextureWidth = info->maxTextureHeight = 4096;
            AddAdapter(info);
        }
        return 0;
    }
    int EnumerateModes(cubeAdapter* adapter) override
    {
        adapter->modes.PushBack(new cubeVideoMode{0, 0, 1024, 768, 32, 8, 60}, true);
        return 0;
    }
};
} // namespace

// The current index is -1 for an empty list and becomes 0 with the first record; adding a second
// does not move it. Removing the first record shifts the second down to position 0, so the index
// stays 0 but now names another record.
TEST_F(EngineTest, AdapterListKeepsItsFirstRecordCurrent)
{
    cubeGraphicsDevice device;
    EXPECT_EQ(device.GetCurrentAdapterIndex(), -1);
    EXPECT_EQ(device.GetAdapter(0), nullptr);
    auto* first = new cubeAdapterInfo;
    auto* second = new cubeAdapterInfo;
    device.AddAdapter(first);
    device.AddAdapter(second);
    EXPECT_EQ(device.GetAdapterCount(), 2);
    EXPECT_EQ(device.GetCurrentAdapterIndex(), 0);
    EXPECT_EQ(device.GetAdapter(1), second);
    EXPECT_EQ(device.GetAdapter(2), nullptr);
    EXPECT_EQ(device.GetAdapter(-1), nullptr);
    device.RemoveAdapter(first);
    EXPECT_EQ(device.GetAdapter(0), second);
    EXPECT_EQ(device.GetCurrentAdapterIndex(), 0);
    device.RemoveAdapter(second);
    EXPECT_EQ(device.GetCurrentAdapterIndex(), -1);
}

// Create takes its device from the factory and builds the engine's own adapter list from the
// device's records, in the same order: the description carries over, the ordinal is the position,
// and the modes come from EnumerateModes.
TEST_F(EngineTest, InitBuildsOneAdapterRecordPerDeviceAdapter)
{
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new TwoAdapterDevice; });
    cubeEngineInitRecord record;
    record.flags = kEngineInitNullDevice;
    cubeEngine* engine = nullptr;
    ASSERT_EQ(cubeEngine::Create(&engine, record), 0);
    PtrList<cubeAdapter>& adapters = engine->GetAdapters();
    ASSERT_EQ(adapters.GetCount(), 2);
    EXPECT_STREQ(adapters.GetAt(1)->description, "Second adapter");
    EXPECT_EQ(adapters.GetAt(1)->ordinal, 1);
    EXPECT_EQ(adapters.GetAt(0)->modes.GetCount(), 1);
    EXPECT_EQ(cubeEngine::GetDevice()->GetAdapter(0)->maxTextureWidth, 4096);
}

namespace {
class FailingDevice : public cubeGraphicsDevice {
public:
    int InitAPI() override
    {
        // Sets the error text before failing, so that the caller of Create can still read the
        // cause.
        SetError(-1, "Error creating the Direct3D9 object");
        return -1;
    }
};
} // namespace

TEST_F(EngineTest, DeviceThatCannotStartLeavesNoEngine)
{
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new FailingDevice; });
    // Starts as a non-null dummy that is never dereferenced, so the null check below proves that
    // Create wrote to it on failure.
    cubeEngine* engine = reinterpret_cast<cubeEngine*>(&engine);
    EXPECT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), -1);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(cubeEngine::GetInstance(), nullptr);
    EXPECT_EQ(cubeEngine::GetDevice(), nullptr);
    // The device's own message must survive the clean-up after the failed start.
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error creating the Direct3D9 object");
}
