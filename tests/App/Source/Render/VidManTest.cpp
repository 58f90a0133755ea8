// The video manager: the adapter and mode choice with its set-up on a fresh machine, the
// start and end of the engine, presenting and a lost device, the clocks and the developer
// keys, the render options of each session type, video capture, and the track scene of a
// session.
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeAdapter.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Framework/Timer.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Window/Window.h"
#include "support/EffectReactions.h"
#include "support/ShownMessages.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"
#include "support/RecordingDevice.h"
#include "Engine/SceneTestSupport.h"

namespace {

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::ReadWholeFile;
namespace fs = std::filesystem;
namespace gfx = plat::gfx;

// The identifier text of the null back end's adapter.
constexpr const char* kNullAdapterId = "4C4C554E-0000-0000-0000-000000000000";

// An adapter with only the given modes (X8R8G8B8 unless the mode names a format) on a
// desktop of the given size and format.
gfx::NullAdapterScript Adapter(std::vector<gfx::DisplayMode> modes, int desktopWidth = 1920, int desktopHeight = 1080,
                               gfx::Format desktopFormat = gfx::kFormatX8R8G8B8)
{
    // Starts from the default null adapter, so the fields a test does not name keep valid values;
    // only the modes and the desktop are replaced.
    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    adapter.modes.clear();
    for (gfx::DisplayMode& mode : modes) {
        // A mode written as {800, 600, 60} names no format and is filed under X8R8G8B8. Modes are
        // appended per format in the order given, and the tests rely on that: a mode's number is
        // its position in the list.
        if (mode.format == gfx::kFormatUnknown)
            mode.format = gfx::kFormatX8R8G8B8;
        adapter.modes[mode.format].push_back(mode);
    }
    adapter.desktop = {desktopWidth, desktopHeight, 60, desktopFormat};
    return adapter;
}

// A device whose presents answer as the test says and whose texture evictions are
// counted, so that the video manager's side of a lost device and of a restart shows.
class LossyDevice : public cubeGraphicsDevice {
public:
    int Present() override
    {
        // The base class is not called, so presentResult is what the video manager sees as the
        // outcome of the present.
        ++presents;
        return presentResult;
    }
    int EvictAllTextures() override
    {
        // Counted first and then passed on, so the engine's own eviction still takes place.
        ++evictions;
        return cubeGraphicsDevice::EvictAllTextures();
    }
    int presentResult = 0;
    int presents = 0;
    int evictions = 0;

    // Makes the engine build this device through the factory, which has to be set before Create.
    // The result is null when the engine does not start or when its device is of another class, so
    // callers must check it.
    static LossyDevice* Start()
    {
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new LossyDevice; });
        cubeEngineInitRecord record;
        record.flags = kEngineInitNullDevice;
        cubeEngine* engine = nullptr;
        if (cubeEngine::Create(&engine, record) != 0)
            return nullptr;
        return dynamic_cast<LossyDevice*>(cubeEngine::GetDevice());
    }
};

// The engine's frame timer, driven by hand.
int64_t gFakeTicks = 0;
// One tick is a microsecond, as FakeFrequency gives 1000000 a second: a frame of 0.25 s adds
// 250000 ticks. Time stands still until a test adds to gFakeTicks, which makes exact comparisons
// of clocks possible.
int64_t ReadFakeTicks() { return gFakeTicks; }
int64_t FakeFrequency() { return 1000000; }

// Every test runs on the null graphics back end with tracing at level 2. The engine is not started
// here: a test either calls Enter with its own adapters or creates an engine itself.
class VidManTest : public ProgramTest {
protected:
    // The base set-up comes first because the trace folder lies below UserDir(). The back end is
    // forced before a test can create an engine.
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        gfx::ForceBackend(gfx::Backend::Null);
    }
    // Exit runs even when an assertion ended the test early, and before the base class clears up,
    // so no engine or window is left for the next test. Tests that already called Exit reach it a
    // second time here.
    void TearDown() override
    {
        gVidMan.Exit();
        ProgramTest::TearDown();
    }

    // The script has to be in place before gVidMan.Enter, which looks at the adapters. Returns
    // what Enter returns: 0 for a start that worked, 1 for one that failed.
    int Enter(std::vector<gfx::NullAdapterScript> adapters)
    {
        gfx::GetNullScript().adapters = std::move(adapters);
        return gVidMan.Enter();
    }
    // The configuration of the null adapter's mode n.
    static void Configure(int mode, bool windowed = false)
    {
        // Driver number and identifier must both match the null adapter. If either does not, Enter
        // treats the machine as a fresh one and replaces the mode given here.
        gConfig.videoDriver = 0;
        gConfig.videoGuid = kNullAdapterId;
        gConfig.videoMode = mode;
        gConfig.windowedMode = windowed;
    }
    std::string ConfigFile() const { return ReadWholeFile(fs::path(UserDir()) / "Config.ini"); }
};

// The mapping is not in numeric order at the low end: 3 gives 0x4 while 4 gives 0x2. From 32 to 39
// the bit is 0x10000 shifted left by the value less 32, so 35 gives 0x80000. Values in the gaps
// and outside the range, negative ones included, give 0.
TEST_F(VidManTest, FsaaValuesMapToTheEnginesMultisampleBits)
{
    const struct {
        int fsaa;
        uint32_t bits;
    } cases[] = {{2, 0x1},       {3, 0x4},       {4, 0x2},       {5, 0x8},       {6, 0x10},      {16, 0x4000},
                 {32, 0x10000},  {33, 0x20000},  {34, 0x40000},  {35, 0x80000},  {36, 0x100000}, {37, 0x200000},
                 {38, 0x400000}, {39, 0x800000}, {0, 0},         {1, 0},         {7, 0},         {17, 0},
                 {31, 0},        {40, 0},        {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VidMan::MultisampleBits(c.fsaa), c.bits) << "FSAA " << c.fsaa;
}

// A mode number means something only together with the current adapter, so FindMode changes that
// adapter when it finds the mode on another one. Callers must read GetAdapterIndex again after a
// search.
TEST_F(VidManTest, FindModeSearchesTheCurrentAdapterFirstAndLeavesTheOneItFoundCurrent)
{
    // Before an engine exists the depth falls back to 16 and GetModeInfo refuses, here even with
    // null for every output.
    EXPECT_EQ(gVidMan.GetModeBitDepth(), 16); // no current adapter
    EXPECT_FALSE(gVidMan.GetModeInfo(0, nullptr, nullptr, nullptr, nullptr));

    gfx::GetNullScript().adapters = {Adapter({{800, 600, 60}, {1024, 768, 60}}),
                                     Adapter({{800, 600, 60}, {1600, 900, 60}, {1600, 900, 75}})};
    cubeEngine* engine = nullptr;
    ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
    ASSERT_EQ(cubeEngine::GetAdapterCount(), 2);
    ASSERT_TRUE(gVidMan.SelectAdapter(0));
    EXPECT_FALSE(gVidMan.SelectAdapter(2));

    // The first adapter is current but has no 1600 x 900, so the search goes on to the second.
    // There the 60 Hz mode is number 1 and the 75 Hz one number 2. The 8 is the format number that
    // GetModeInfo reports for these modes further down.
    EXPECT_EQ(gVidMan.FindMode(1600, 900, 8, 75), 2);
    EXPECT_EQ(gVidMan.GetAdapterIndex(), 1);
    // From the second adapter, its own 800 x 600 comes first; the first adapter's
    // 1024 x 768 is found there after it.
    EXPECT_EQ(gVidMan.FindMode(800, 600, 8, 60), 0);
    EXPECT_EQ(gVidMan.GetAdapterIndex(), 1);
    EXPECT_EQ(gVidMan.FindMode(1024, 768, 8, 60), 1);
    EXPECT_EQ(gVidMan.GetAdapterIndex(), 0);
    // Neither adapter offers 1024 x 768 at 75 Hz, so the exact search gives -1. SelectMode still
    // answers with a mode for the same request: 1 is the number of the 60 Hz mode of that size on
    // the first adapter.
    EXPECT_EQ(gVidMan.FindMode(1024, 768, 8, 75), -1);
    EXPECT_EQ(gVidMan.SelectMode(1024, 768, 8, 75), 1);

    int32_t width = 0, height = 0, format = 0, refresh = 0;
    ASSERT_TRUE(gVidMan.SelectAdapter(1));
    ASSERT_TRUE(gVidMan.GetModeInfo(2, &width, &height, &format, &refresh));
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);
    EXPECT_EQ(format, 8);
    EXPECT_EQ(refresh, 75);
    // With an adapter selected, the depth is 32 for the configured mode instead of the fallback of
    // 16.
    gConfig.videoMode = 1;
    EXPECT_EQ(gVidMan.GetModeBitDepth(), 32);
}

// The modes are 32-bit in each case and only the desktop's format changes. A window asked for on
// the R5G6B5 desktop is refused and the start goes on in full screen, still with return value 0.
TEST_F(VidManTest, EnterOpensTheConfiguredModeAndAWindowNeedsTheDesktopsFormat)
{
    const struct {
        const char* name;
        gfx::Format desktop;
        bool windowedAsked;
        bool windowed;
    } cases[] = {{"full screen", gfx::kFormatX8R8G8B8, false, false},
                 {"window on a 32-bit desktop", gfx::kFormatX8R8G8B8, true, true},
                 {"window on a 16-bit desktop", gfx::kFormatR5G6B5, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(1, c.windowedAsked);
        ASSERT_EQ(Enter({Adapter({{800, 600, 60}, {1024, 768, 60}}, 1920, 1080, c.desktop)}), 0);
        EXPECT_EQ(gVidMan.IsWindowed(), c.windowed);
        // The refusal is written back to the configuration, so gConfig and the video manager agree
        // on what was really opened.
        EXPECT_EQ(gConfig.windowedMode, c.windowed);
        // Mode 1 is the second in the list, 1024 x 768, and the window keeps that size too,
        // whatever the desktop measures.
        EXPECT_EQ(gVidMan.GetScreenWidth(), 1024);
        EXPECT_EQ(gVidMan.GetScreenHeight(), 768);
        EXPECT_NE(cubeEngine::GetCurrentAdapter(), nullptr);
        EXPECT_NE(gOSMan.GetRenderWindow(), nullptr);
        EXPECT_TRUE(MenuDraw::Exists());
        EXPECT_EQ(gVidMan.GetPresentCount(), 1); // the black screen
        // Exit ends the engine and Reset clears the manager's own state, so the next case starts
        // as a new program would.
        gVidMan.Exit();
        gVidMan.Reset();
    }
}

// An empty identifier or a driver number beyond the adapters is enough to start the set-up. The
// desktop is 1920 x 1080 in these cases: if that size is listed it is taken in full screen.
// Otherwise the choice is a window in the largest mode that fits, 1600 x 900 here, since 2560 x
// 1440 is bigger than the desktop.
TEST_F(VidManTest, AFreshMachineSetsUpItsVideoKeysAndKeepsEveryOtherKey)
{
    const struct {
        const char* name;
        std::string guid;
        int driver;
        std::vector<gfx::DisplayMode> modes;
        int width, height;
        bool windowed;
    } cases[] = {
        {"empty identifier", "", 0, {{1280, 720, 60}, {1920, 1080, 60}, {1920, 1080, 75}}, 1920, 1080, false},
        {"adapter 5 on a one-adapter machine", kNullAdapterId, 5, {{1920, 1080, 60}}, 1920, 1080, false},
        {"desktop size not listed", "", 0, {{1280, 720, 60}, {1600, 900, 60}, {2560, 1440, 60}}, 1600, 900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Grid size and movie folder are set to recognisable values, to be found again in the file
        // after the set-up has written it.
        gConfig.Reset();
        gConfig.gridSize = 20;
        gConfig.movieDir = "Films\\";
        gConfig.videoGuid = c.guid;
        gConfig.videoDriver = c.driver;
        // Mode 7 is beyond the end of each list, and the window setting is the opposite of the
        // expected one. Neither can pass the checks unless Enter has replaced it.
        gConfig.videoMode = 7;
        gConfig.windowedMode = !c.windowed;

        ASSERT_EQ(Enter({Adapter(c.modes)}), 0);
        EXPECT_EQ(gConfig.videoDriver, 0);
        EXPECT_EQ(gConfig.videoGuid, kNullAdapterId);
        EXPECT_EQ(gVidMan.GetScreenWidth(), c.width);
        EXPECT_EQ(gVidMan.GetScreenHeight(), c.height);
        EXPECT_EQ(gVidMan.IsWindowed(), c.windowed);
        EXPECT_NE(cubeEngine::GetCurrentAdapter(), nullptr);

        // Each key is searched for with its line end, so VIDEOMODE=1 cannot match a longer number
        // such as VIDEOMODE=12. The mode number is compared with gConfig, as the size checks above
        // already prove which mode it is.
        const std::string file = ConfigFile();
        EXPECT_NE(file.find("VIDEODRIVER=0\n"), std::string::npos) << file;
        EXPECT_NE(file.find(std::string("VIDEOGUID=") + kNullAdapterId + "\n"), std::string::npos) << file;
        EXPECT_NE(file.find("VIDEOMODE=" + std::to_string(gConfig.videoMode) + "\n"), std::string::npos) << file;
        EXPECT_NE(file.find(c.windowed ? "WINDOWEDMODE=1\n" : "WINDOWEDMODE=0\n"), std::string::npos) << file;
        EXPECT_NE(file.find("GRIDSIZE=20\n"), std::string::npos) << file;
        EXPECT_NE(file.find("MOVIEDIR=Films\\\n"), std::string::npos) << file;
        // The next start finds its choice and writes nothing.
        gVidMan.Exit();
        gVidMan.Reset();
        // The file is removed while gConfig still holds the choice. If the second start wrote
        // anything, the file would be there again.
        fs::remove(fs::path(UserDir()) / "Config.ini");
        ASSERT_EQ(Enter({Adapter(c.modes)}), 0);
        EXPECT_FALSE(fs::exists(fs::path(UserDir()) / "Config.ini"));
        gVidMan.Exit();
        gVidMan.Reset();
    }
}

// With no mode to choose, Enter gives up with 1 and leaves no half-made choice behind in
// Config.ini.
TEST_F(VidManTest, AnAdapterWithoutModesEndsTheStartWithTheVideoErrorBox)
{
    // The capture has to start before Enter, because the text of the error box is read from the
    // standard error stream.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Enter({Adapter({})}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Vorante Error: Video Device Error, Vorante will close."), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(fs::path(UserDir()) / "Config.ini"));
    gVidMan.Exit(); // an end after a failed start is safe
    EXPECT_EQ(cubeEngine::GetInstance(), nullptr);
}

// The instance is checked before Exit as well, so the null checks afterwards show a release and
// not an engine that never started.
TEST_F(VidManTest, ExitReleasesTheQuadTheEngineAndTheWindow)
{
    Configure(0);
    ASSERT_EQ(Enter({Adapter({{1024, 768, 60}})}), 0);
    ASSERT_NE(cubeEngine::GetInstance(), nullptr);
    gVidMan.Exit();
    EXPECT_FALSE(MenuDraw::Exists());
    EXPECT_EQ(cubeEngine::GetInstance(), nullptr);
    EXPECT_EQ(cubeEngine::GetDevice(), nullptr);
    EXPECT_EQ(gOSMan.GetRenderWindow(), nullptr);
    // This line reaches the log because SetUp turned tracing on.
    EXPECT_NE(ReadTrace().find("Entered VidMan::Exit()"), std::string::npos);
}

// ---- Frames, clocks and keys, on an engine whose frame timer the test drives ----

class VidManFrameTest : public VidManTest {
protected:
    // The engine is started directly with the lossy device and not through gVidMan.Enter, so no
    // adapter choice, window or menu quad exists unless a test makes it.
    void SetUp() override
    {
        VidManTest::SetUp();
        device_ = LossyDevice::Start();
        ASSERT_NE(device_, nullptr);
        // The timer is overwritten in place, so the engine goes on using the same object but reads
        // the test's ticks. Init comes after the assignment, as it has to work on the new counter.
        HiResTimer* timer = cubeEngine::GetTimer(1, 0);
        ASSERT_NE(timer, nullptr);
        *timer = HiResTimer(HiResTimer::Counter{&ReadFakeTicks, &FakeFrequency});
        timer->Init(1);
        HWInput::InitKeyboard(nullptr, false);
        gGame.SetSessionType(kSessionPractice1);
    }

    // One race frame of the given real length, with these keys pressed in it.
    void Frame(double seconds, std::vector<int> keys = {})
    {
        // Order matters here: the keys go down and are polled before UpdateFrame reads them, and
        // are released and polled again afterwards. Without the release, the same key in the next
        // frame would count as held and not as a new press.
        for (int key : keys)
            plat::PostKeyEvent(key, true);
        HWInput::PollKeyboard(0.0f);
        gFakeTicks += static_cast<int64_t>(seconds * FakeFrequency());
        gVidMan.UpdateFrame();
        for (int key : keys)
            plat::PostKeyEvent(key, false);
        HWInput::PollKeyboard(0.0f);
    }

    static constexpr int kCtrl = 0x1D;
    static constexpr int kG = 0x22;
    static constexpr int kT = 0x14;
    static constexpr int kF12 = 0x58;
    static constexpr int kEscape = 0x01;

    LossyDevice* device_ = nullptr;
};

// Real time plays no part while capturing: frames of 1 ms, 250 ms and 3 s all advance the game by
// the same amount, so the saved pictures play back evenly.
TEST_F(VidManFrameTest, WhileCapturingEveryFrameAdvancesOneCaptureFrameTimesTheScale)
{
    Frame(0.01, {kCtrl, kF12});
    ASSERT_TRUE(gVidMan.IsCapturing());
    // The steps build on each other: Ctrl+G turns slow motion on, the next Ctrl+G turns it off,
    // and Ctrl+T then sets 30 times speed.
    const struct {
        std::vector<int> keys;
        double scale;
    } steps[] = {{{}, 1.0}, {{kCtrl, kG}, VidMan::kSlowMotion}, {{kCtrl, kG}, 1.0}, {{kCtrl, kT}, 30.0}};
    for (const auto& step : steps) {
        Frame(0.01, step.keys);
        ASSERT_EQ(gVidMan.GetTimeScale(), step.scale);
        for (double real : {0.001, 0.25, 3.0}) {
            // Set back to zero before each measured frame, so the session clock afterwards equals
            // that single step and can be compared exactly.
            gVidMan.ResetClock(0.0);
            Frame(real);
            // A step is limited to half a second even when the scaled capture time is larger, and
            // in this mode the session clock is expected to match the limited step.
            const double expected = std::min(VidMan::kCaptureFrameTime * step.scale, 0.5);
            EXPECT_EQ(gVidMan.GetSessionClock(), expected) << "scale " << step.scale << ", real " << real;
            EXPECT_EQ(gVidMan.GetFrameTimeStep(), expected);
        }
    }
}

// The clocks and the simulation step part ways on a long frame: after 2 s both clocks are 2 s
// further, while the step handed to the simulation is cut to 0.5 s.
TEST_F(VidManFrameTest, ALongFrameCountsWholeButTheSimulationGetsHalfASecond)
{
    // A frame of no length sets the starting point, so the differences below hold only the long
    // frame.
    Frame(0.0);
    const double before = gVidMan.GetSessionClock();
    const double runningBefore = gVidMan.GetRunningClock();
    Frame(2.0);
    EXPECT_DOUBLE_EQ(gVidMan.GetSessionClock() - before, 2.0);
    EXPECT_DOUBLE_EQ(gVidMan.GetRunningClock() - runningBefore, 2.0);
    EXPECT_EQ(gVidMan.GetFrameTimeStep(), 0.5);
    EXPECT_EQ(gVidMan.GetFrameCount(), 2);

    // Paused, the game stands still and says so.
    gGame.SetPaused(true);
    // The paused frame lasts 0.1 s in real time, yet the step is exactly 0 and the clock stays 2 s
    // after its start.
    Frame(0.1);
    EXPECT_EQ(gVidMan.GetFrameTimeStep(), 0.0);
    EXPECT_DOUBLE_EQ(gVidMan.GetSessionClock() - before, 2.0);
    EXPECT_TRUE(testing_support::IsMessageShown("Paused"));
}

// Between frames GetSessionClock adds the stopwatch's reading to the last step. That reading has
// to be dropped on a pause and started afresh on resuming, or the world would jump by the length
// of the pause.
TEST_F(VidManFrameTest, AResumedGameGoesOnFromWhereItsPauseBegan)
{
    // The stopwatch that interpolates the clock between frames runs on the test's ticks.
    gVidMan.GetStopwatch() = HiResTimer(HiResTimer::Counter{&ReadFakeTicks, &FakeFrequency});
    gVidMan.GetStopwatch().Init(1);
    Frame(0.0);
    Frame(0.5);
    // Half a frame after the last step, the clock reads that far on; it stops there.
    gFakeTicks += FakeFrequency() / 20;
    // The frame brought the clock to 0.5 s, and the 50000 ticks added since are another 0.05 s,
    // which makes 0.55 s.
    const double pausedAt = gVidMan.GetSessionClock();
    // The stopwatch reads single-precision seconds.
    constexpr double kStopwatchPrecision = 1e-6;
    EXPECT_NEAR(pausedAt, 0.55, kStopwatchPrecision);
    gGame.SetPaused(true);
    // Sixty frames of 0.1 s are 6 s, and the whole second added after them makes seven. The clock
    // must show none of it.
    for (int i = 0; i < 60; ++i)
        Frame(0.1);
    gFakeTicks += FakeFrequency();
    EXPECT_DOUBLE_EQ(gVidMan.GetSessionClock(), pausedAt);

    // Resumed mid-frame, as the monitor's drive button does: the seven seconds spent
    // paused are not the world's to catch up.
    gGame.SetPaused(false);
    // Read before any tick passes, so the value has to be exactly the one from the pause. The
    // 20000 ticks that follow are 0.02 s.
    EXPECT_DOUBLE_EQ(gVidMan.GetSessionClock(), pausedAt);
    gFakeTicks += FakeFrequency() / 50;
    EXPECT_NEAR(gVidMan.GetSessionClock(), pausedAt + 0.02, kStopwatchPrecision);
}

// Ctrl+G and Ctrl+T act as toggles on one scale, which Restart sets back to 1 together with the
// session clock.
TEST_F(VidManFrameTest, TimeScaleKeys)
{
    // This is 0.12 rounded to single precision and widened again, so comparing with a plain 0.12
    // would fail.
    EXPECT_EQ(VidMan::kSlowMotion, 0.11999999731779099);
    Frame(0.01, {kCtrl, kG});
    EXPECT_EQ(gVidMan.GetTimeScale(), 0.11999999731779099);
    Frame(0.01, {kCtrl, kG});
    EXPECT_EQ(gVidMan.GetTimeScale(), 1.0);
    Frame(0.01, {kCtrl, kG, kT}); // both toggles in one frame: back to normal
    EXPECT_EQ(gVidMan.GetTimeScale(), 1.0);
    Frame(0.01, {kT}); // without Ctrl nothing happens
    EXPECT_EQ(gVidMan.GetTimeScale(), 1.0);

    Frame(0.01, {kCtrl, kT});
    EXPECT_EQ(gVidMan.GetTimeScale(), 30.0);
    gVidMan.Restart();
    EXPECT_EQ(gVidMan.GetTimeScale(), 1.0);
    EXPECT_EQ(gVidMan.GetSessionClock(), 0.0);

    // A network client cannot change its time scale or start a capture. The scale is 1 at this
    // point, so an accepted Ctrl+T would show as 30.
    NetComm::SetMode(kNetClient);
    Frame(0.01, {kCtrl, kT});
    EXPECT_EQ(gVidMan.GetTimeScale(), 1.0);
    Frame(0.01, {kCtrl, kF12});
    EXPECT_FALSE(gVidMan.IsCapturing());
}

// The frame that turns capturing on already counts as the first captured one, so the counter reads
// 1 at once and 2 after the next frame.
TEST_F(VidManFrameTest, CaptureMakesADatedFolderBelowTheUserFolder)
{
    Frame(0.01, {kCtrl, kF12});
    ASSERT_TRUE(gVidMan.IsCapturing());
    EXPECT_EQ(gVidMan.GetCaptureFrame(), 1);
    EXPECT_TRUE(std::regex_match(std::string(gVidMan.GetCaptureFolder()),
                                 std::regex(R"(VidCaps\\\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})")))
        << gVidMan.GetCaptureFolder();
    const fs::path folder = gVidMan.GetCaptureFolderPath();
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(folder.parent_path(), fs::path(gConfig.GetUserDir()) / "VidCaps");
    EXPECT_TRUE(testing_support::IsMessageShown("VideoCapturing enabled"));
    Frame(0.01);
    EXPECT_EQ(gVidMan.GetCaptureFrame(), 2);
    Frame(0.01, {kCtrl, kF12});
    EXPECT_FALSE(gVidMan.IsCapturing());
    EXPECT_TRUE(testing_support::IsMessageShown("VideoCapturing disabled"));
}

// A lost device is remembered past the first present that works again. The flag is cleared only by
// the next frame, which first has to drop the particles and put the menu quad's own texture back.
TEST_F(VidManFrameTest, AfterARecoveredDeviceTheNextFrameKillsTheParticlesAndRestoresTheMenuQuad)
{
    ASSERT_EQ(MenuDraw::CreateBuffers(), 0);
    // Fitting a movie changes the quad, so finding the scratch texture on it later proves that the
    // frame restored it.
    ASSERT_NE(MenuDraw::FitMovie(640, 480, true), nullptr); // a movie was showing
    testing_support::EffectReactions effects;
    Reaction& marks = effects.Add(kReactionSkid, 4);
    marks.AllocParticle();
    device_->presentResult = -2;
    EXPECT_EQ(gVidMan.Present(false), -2);
    EXPECT_TRUE(gVidMan.IsDeviceLost());
    device_->presentResult = 0;
    EXPECT_EQ(gVidMan.Present(false), 0);
    EXPECT_TRUE(gVidMan.IsDeviceLost()); // kept until the frame has dealt with it

    Frame(0.01);
    EXPECT_FALSE(gVidMan.IsDeviceLost());
    EXPECT_EQ(marks.activeCount, 0);
    EXPECT_EQ(MenuDraw::GetQuad()->texture, MenuDraw::GetScratch());
    // A particle made after the recovery must survive the next frame. If the flag were not
    // cleared, each frame would kill the particles again.
    marks.AllocParticle();
    Frame(0.01);
    EXPECT_EQ(marks.activeCount, 1); // only once
    MenuDraw::DestroyBuffers();
}

// The limit is chosen anew at each present. A frame counts as a menu frame when the caller says so
// or when a menu is active, and a limit of 0 means that the frame rate is not held back.
TEST_F(VidManFrameTest, MenuFramesArePacedAndTheRaceOnlyByItsOwnLimit)
{
    gConfig.maxFps = 0;
    gConfig.menuMaxFps = 60;
    ASSERT_EQ(gVidMan.Present(true), 0);
    EXPECT_EQ(gfx::GetFrameRateLimit(), 60.0);
    Options::SetMenuActive(false);
    ASSERT_EQ(gVidMan.Present(false), 0);
    EXPECT_EQ(gfx::GetFrameRateLimit(), 0.0) << "the race was slowed by the menus' limit";
    // A page over the running session is a menu frame.
    Options::SetMenuActive(true);
    ASSERT_EQ(gVidMan.Present(false), 0);
    EXPECT_EQ(gfx::GetFrameRateLimit(), 60.0);
    Options::SetMenuActive(false);
    gConfig.maxFps = 144;
    ASSERT_EQ(gVidMan.Present(false), 0);
    EXPECT_EQ(gfx::GetFrameRateLimit(), 144.0);
}

// The mask 448 covers the three bits 64, 128 and 256. Practice leaves out 64 (256 + 128 = 384),
// qualifying leaves out 128 (256 + 64 = 320), and warm-up, race and results leave out 256 (128 +
// 64 = 192). Loading has none of them.
TEST_F(VidManFrameTest, RestartSetsTheRenderOptionsOfTheSessionAndEmptiesTheTextureCache)
{
    const struct {
        int32_t session;
        uint32_t on;
    } cases[] = {{kSessionLoading, 0},       {kSessionOpenPractice, 384}, {kSessionPractice1, 384},
                 {kSessionPractice2, 384},   {kSessionQualify, 320},      {kSessionQualify2, 320},
                 {kSessionWarmup, 192},      {kSessionRace1, 192},        {kSessionRace2, 192},
                 {kSessionEventResults, 192}};
    for (const auto& c : cases) {
        gGame.SetSessionType(c.session);
        // Taken anew for each session, so that exactly one eviction per Restart is asked for. As
        // the cases run on one engine, bits of the session before must also be cleared and not
        // only new ones set.
        const int evictions = device_->evictions;
        gVidMan.Restart();
        EXPECT_EQ(cubeEngine::GetRenderGroups() & 448u, c.on) << "session " << c.session;
        EXPECT_EQ(device_->evictions, evictions + 1);
    }
}

TEST_F(VidManFrameTest, EscapeOpensTheEscapePagePausingAndASecondEscapeLeavesIt)
{
    // A looping voice does not end by itself, so a change in its state comes from the pause and
    // nothing else.
    std::unique_ptr<beepSoundSystem::beepSound> voice = testing_support::StartLoopingVoice(UserDir());
    ASSERT_NE(voice, nullptr);
    Frame(0.01, {kEscape}); // the HUD's escape mode shows the page at once
    EXPECT_EQ(OnScreen::GetHudMode(), OnScreen::kHudModeEscapePage);
    EXPECT_TRUE(TvOverlayMan::IsEscMenuShown());
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_TRUE(testing_support::IsPaused(*voice));

    Frame(0.01, {kEscape}); // back to the HUD mode it came from
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_FALSE(testing_support::IsPaused(*voice));

    // A network session never pauses.
    TvOverlayMan::SetEscMenuShown(false);
    NetComm::SetMode(kNetClient);
    gVidMan.TogglePause();
    EXPECT_FALSE(gGame.IsPaused());
}

// ---- The track scene ----

class TrackSceneTest : public VidManTest {
protected:
    // Builds a small track on disk whose instances share one triangle mesh and differ only in
    // their visibility groups. The files have to exist before the track list is loaded, and the
    // current track must be set before a test calls Init.
    void SetUp() override
    {
        VidManTest::SetUp();
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        SetPlatformFileSystemActive(1); // the content is mounted
        WriteContentFile("GameData/Locations/Varlo/rock.dds", "image");
        WriteContentFile("GameData/Locations/Varlo/box.ymk",
                         assetwriter::YmkBytes(scene_testing::PointsMesh("BOX", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}})));
        std::string scene;
        // An entry is a name with an optional group mask after the colon: "low:16" becomes
        // INSTANCE=(low) with VISGROUPS=(16), while "plain" gets no VISGROUPS line. PDOOR00 is
        // there for the pit door that Steward looks up.
        for (const char* instance : {"plain", "low:16", "lowextra:48", "far:1", "mid:6", "near:8", "PDOOR00"}) {
            const std::string text = instance;
            const size_t colon = text.find(':');
            scene += "INSTANCE=(" + text.substr(0, colon) + ")\n{\n";
            if (colon != std::string::npos)
                scene += "VISGROUPS=(" + text.substr(colon + 1) + ")\n";
            scene += "MESHFILE=(box.ymk)\n}\n";
        }
        WriteContentFile("GameData/Locations/Varlo/2031_Varlo.trk", scene);
        // The folder is written in other letter case and with backslashes than where the files
        // were created, so loading also depends on the file lookup accepting both.
        gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk");
        // The session's track: its folder is searched for the meshes.
        ASSERT_GT(RaceSetup::LoadTrackList(), 0);
        RaceSetup::SetCurrentTrackIndex(0);
    }

    // Asks for the names in a fixed order, so the result can be compared as a list whatever order
    // the scene keeps. The pit door is left out, as the test checks it through Steward.
    std::vector<std::string> LoadedInstances()
    {
        std::vector<std::string> names;
        for (const char* name : {"PLAIN", "LOW", "LOWEXTRA", "FAR", "MID", "NEAR"})
            if (gVidMan.GetTrackScene()->FindInstance(name))
                names.push_back(name);
        return names;
    }

    testing_support::RecordingDevice* device_ = nullptr;
};

// An instance without groups loads at each detail level. Level 0 takes only the group-16
// instances, LOWEXTRA among them since 48 is 16 + 32, and leaves out NEAR. Levels 1 to 3 drop
// those two and add NEAR, then MID, then FAR.
TEST_F(TrackSceneTest, TrackDetailChoosesTheVisibilityGroupsThatLoad)
{
    const struct {
        int32_t detail;
        std::vector<std::string> loaded;
    } cases[] = {
        {0, {"PLAIN", "LOW", "LOWEXTRA"}},
        {1, {"PLAIN", "NEAR"}},
        {2, {"PLAIN", "MID", "NEAR"}},
        {3, {"PLAIN", "FAR", "MID", "NEAR"}},
    };
    for (const auto& c : cases) {
        gPlayerFile[pf::TrackDetail].Set(c.detail);
        ASSERT_EQ(gVidMan.Init(), 0) << ReadTrace();
        EXPECT_EQ(LoadedInstances(), c.loaded) << "Track Detail " << c.detail;
        EXPECT_NE(Steward::GetPitObject(Steward::kPitDoor, 0), nullptr);
        // Steward lets go of its pit objects before the scene that holds them is destroyed. In the
        // other order it would still refer to objects of a scene that is gone.
        Steward::Post();
        gVidMan.Post();
        EXPECT_EQ(gVidMan.GetTrackScene(), nullptr);
        EXPECT_EQ(Steward::GetPitObject(Steward::kPitDoor, 0), nullptr);
    }
}

// The shadow level runs against the size: 2.0 gives 0, 0.5 gives 1 and 0.0 gives 2. The headlight
// setting starts at 12 and grows by 6 for each step of the option.
TEST_F(TrackSceneTest, SceneSettingsFollowTheShadowAndHeadlightOptions)
{
    const struct {
        float mapSize;
        int32_t level;
        int32_t headlights;
        int32_t setting;
    } cases[] = {{0.5f, 1, 0, 12}, {0.0f, 2, 1, 18}, {2.0f, 0, 2, 24}};
    for (const auto& c : cases) {
        gPlayerFile[pf::ShadowMapSize].Set(c.mapSize);
        gPlayerFile[pf::HeadlightEffects].Set(c.headlights);
        ASSERT_EQ(gVidMan.Init(), 0);
        cubeScene* scene = gVidMan.GetTrackScene();
        EXPECT_EQ(scene->shadowSizeShift, c.level) << "Shadow Map Size " << c.mapSize;
        EXPECT_EQ(scene->headlightSetting, c.setting) << "Headlight Effects " << c.headlights;
        EXPECT_EQ(scene->renderGroups, (std::vector<std::string>{"COCKPIT", "MOTEC", "WHEEL", "FPDRIVER", "RAINSCREEN",
                                                                  "DRIVER_HELMET_FPVISOR"}));
        // The scene is released in each round, so the next Init reads the options again for a new
        // one.
        gVidMan.Post();
    }
}

TEST_F(TrackSceneTest, ReducedTexturesOpenTheLowTexArchiveBesideTheTrackFile)
{
    // The extension is replaced when there is one, and the suffix is simply added when there is
    // none. The name of 250 letters would become 261 characters with the suffix, and an empty
    // string is returned for it.
    EXPECT_EQ(VidMan::GetLowTexArchiveName("GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk"),
              "GAMEDATA\\Locations\\Varlo\\2031_Varlo_LowTex.ZRK");
    EXPECT_EQ(VidMan::GetLowTexArchiveName("GAMEDATA\\Locations\\Varlo\\Varlo"),
              "GAMEDATA\\Locations\\Varlo\\Varlo_LowTex.ZRK");
    // A name that would not fit is not used rather than cut into another's.
    EXPECT_EQ(VidMan::GetLowTexArchiveName(std::string(250, 'a').c_str()), "");

    // The archive is missing here: the scene loads all the same.
    gPlayerFile[pf::ReducedTrackTextures].Set(true);
    EXPECT_EQ(gVidMan.Init(), 0);
    gVidMan.Post();
}

// The track folder is the track's path without the file name and without the separator before it,
// so code that adds a file name must add its own separator.
TEST_F(TrackSceneTest, TheTrackFolderIsSearchedForTheSessionOnly)
{
    const std::string path = RaceSetup::GetTrackPath(0);
    ASSERT_TRUE(path.ends_with("2031_Varlo.trk")) << path;
    EXPECT_EQ(VidMan::GetTrackFolder(), path.substr(0, path.size() - std::string("/2031_Varlo.trk").size()));
}

// A missing track file makes Init return 1, and the trace names the file as it was configured,
// followed by the reason.
TEST_F(TrackSceneTest, ASceneThatCannotLoadIsTracedAndInitFails)
{
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Varlo\\missing.trk");
    EXPECT_EQ(gVidMan.Init(), 1);
    EXPECT_NE(ReadTrace().find("CUBE error loading TRK file GAMEDATA\\Locations\\Varlo\\missing.trk: "),
              std::string::npos)
        << ReadTrace();
    // Post is also valid after a failed Init. Afterwards neither the manager nor the engine's
    // scene list holds a partly loaded scene.
    gVidMan.Post();
    EXPECT_EQ(gVidMan.GetTrackScene(), nullptr);
    EXPECT_EQ(cubeEngine::GetSceneList().GetCount(), 0);
}

} // namespace
