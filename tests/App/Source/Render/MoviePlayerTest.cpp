// The full-screen movie player on the headless window, the null audio back end and the
// scripted movie back end, its clock running one frame per present: what it presents,
// its skip keys and buttons, the cursor, the volume and the menu quad afterwards.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeVideo.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "MovieWriter.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Video/Video.h"
#include "Platform/Window/Window.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// Locks hand out buffers of the surface's size; every present calls the test's hook.
class MovieDevice : public cubeGraphicsDevice {
public:
    // Gives each surface its own 32-bit buffer, made on the first lock, so the pitch is width * 4
    // bytes: 256 for a surface 64 pixels wide. The buffer stays in the map after the unlock, until
    // the surface's device objects are released, so buffers.size() tells how many surfaces hold
    // pixels at that moment.
    void* LockSurface(cubeSurface* surface, uint32_t, int, uint32_t) override
    {
        std::vector<uint32_t>& pixels = buffers[surface];
        pixels.resize(size_t(surface->width) * size_t(surface->height));
        surface->lockPitch = surface->width * 4;
        return pixels.data();
    }
    void UnlockSurface(cubeSurface* surface, uint32_t, int, uint32_t) override { surface->lockPitch = 0; }
    // A surface's bytes go with its device objects.
    int ReleaseSurfaceObjects(cubeSurface* surface) override
    {
        buffers.erase(surface);
        return cubeGraphicsDevice::ReleaseSurfaceObjects(surface);
    }
    int Present() override
    {
        // Counted before the hook runs, so the first present passes 1, not 0.
        ++presents;
        if (onPresent)
            onPresent(presents);
        return 0;
    }
    int presents = 0;
    std::function<void(int)> onPresent;
    std::map<cubeSurface*, std::vector<uint32_t>> buffers;
};

// The video clock is a plain function pointer and cannot capture a fixture, so its starting point
// is a global. A test that plays several movies moves it before each one.
int gPresentBase = 0;
// One present is 0.04 s, the frame time at 25 pictures a second: ten presents after the base the
// clock reads 0.4. No real time is involved, so the number of frames presented is exact on a
// machine of any speed.
double PresentClock() { return (gVidMan.GetPresentCount() - gPresentBase) * 0.04; }

// The cursor's display count, read without changing it.
int CursorCount()
{
    // Showing the cursor raises the count and returns the new value, so one less is the count
    // before the call; the hide that follows undoes the change. With the cursor hidden once, show
    // returns 0, this gives -1, and the hide brings the count back to -1. A negative count means
    // hidden.
    const int count = plat::ShowCursor(true) - 1;
    plat::ShowCursor(false);
    return count;
}

// Sets up an engine on a MovieDevice with the menu's buffers, since the player draws through the
// menu quad, and a clock tied to the presents. Tests write their movies with AddMovie, play them
// by the .bik name and compare Presents() with the frame count.
class MoviePlayerTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        gfx::ForceBackend(gfx::Backend::Null);
        SetPlatformFileSystemActive(1);
        plat::SelectVideoBackend(plat::VideoBackend::Scripted);
        plat::ClearScriptedMovies();
        // The factory must be in place before Create, which takes its device from it; the cast
        // below then proves that the engine runs on the MovieDevice the tests hook into.
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new MovieDevice; });
        cubeEngineInitRecord record;
        record.flags = kEngineInitNullDevice;
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, record), 0);
        device_ = dynamic_cast<MovieDevice*>(cubeEngine::GetDevice());
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(MenuDraw::CreateBuffers(), 0);
        HWInput::InitKeyboard(nullptr, false);
        // The present count belongs to the global player and may already have advanced in an
        // earlier test, so the base is taken anew before the clock starts to use it.
        gPresentBase = gVidMan.GetPresentCount();
        plat::SetVideoClock(&PresentClock);
    }
    void TearDown() override
    {
        // The clock, the scripted movies and the chosen back end are process-wide, so they are put
        // back here; otherwise the next test in the same program would start with them.
        MenuDraw::DestroyBuffers();
        plat::SetVideoClock(nullptr);
        plat::ClearScriptedMovies();
        plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
        gVidMan.Exit();
        ProgramTest::TearDown();
    }

    // A scripted movie of that many frames at the content path (".webm") of the name.
    void AddMovie(const std::string& folder, const std::string& relative, int frames = 100)
    {
        // The same key is registered with the scripted back end and written as the whole content
        // of the file, which ties the two together. It includes the folder, so the same relative
        // name under two folders gives two different movies.
        const std::string key = "movie:" + folder + relative;
        plat::ScriptedMovie movie;
        movie.frameCount = frames;
        plat::AddScriptedMovie(key, movie);
        testing_support::WriteWholeFile(std::filesystem::path(folder) / relative, key);
    }
    int Presents() const { return gVidMan.GetPresentCount() - gPresentBase; }
    // Runs the press inside the given present, once, because the device's counter must equal it
    // exactly. That counter goes on across movies, so a test that plays several sets
    // device_->presents to 0 first. Any earlier hook is replaced.
    void PressAt(int present, std::function<void()> press)
    {
        device_->onPresent = [present, press](int n) {
            if (n == present)
                press();
        };
    }

    MovieDevice* device_ = nullptr;
};

// A movie that cannot be opened gives 1, apart from the 0 of a finished movie and the -1 of
// Escape. The cursor must not be left hidden on this early return, and the name is remembered even
// though nothing played.
TEST_F(MoviePlayerTest, AMissingMovieReturnsAtOnceAndIsNamedInTheTrace)
{
    EXPECT_EQ(gVidMan.PlayMovie("UIData\\Movies\\Nothing.bik", true), 1);
    EXPECT_EQ(Presents(), 0);
    EXPECT_GE(CursorCount(), 0);
    EXPECT_NE(ReadTrace().find("Movie not played: UIData\\Movies\\Nothing.bik"), std::string::npos) << ReadTrace();
    EXPECT_EQ(gVidMan.GetLastMovie(), "UIData\\Movies\\Nothing.bik");
}

TEST_F(MoviePlayerTest, AMovieNotSkippedPresentsAllButItsLastFrameWithTheCursorHidden)
{
    AddMovie(ContentDir(), "UIData/Movies/Intro.webm");
    std::vector<int> cursorWhilePlaying;
    device_->onPresent = [&](int) { cursorWhilePlaying.push_back(CursorCount()); };
    EXPECT_EQ(gVidMan.PlayMovie("UIData\\Movies\\Intro.bik", false), 0);
    // AddMovie's default is 100 frames, and the last one is not presented, which leaves 99. The
    // other tests follow the same rule of one present fewer than frames.
    EXPECT_EQ(Presents(), 99);
    EXPECT_TRUE(std::all_of(cursorWhilePlaying.begin(), cursorWhilePlaying.end(), [](int c) { return c < 0; }));
    EXPECT_GE(CursorCount(), 0);
    // The movie left the list, and the quad shows the menu's scratch buffer again.
    EXPECT_EQ(cubeEngine::FindVideo("UIData\\Movies\\Intro.bik"), nullptr);
    EXPECT_EQ(MenuDraw::GetQuad()->texture, MenuDraw::GetScratch());
}

TEST_F(MoviePlayerTest, NoMovieFrameIsHeldAfterTheMovieAndTheNextMovieHasItsBufferAgain)
{
    AddMovie(ContentDir(), "Movies/First.webm", 6);
    AddMovie(ContentDir(), "Movies/Second.webm", 4);
    struct Case {
        const char* name;
        int presents;
    };
    const Case cases[] = {{"Movies\\First.bik", 5}, {"Movies\\Second.bik", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t heldWhilePlaying = 0;
        // Keeps the largest number of surfaces holding pixels at any present. The expected 1 means
        // that the movie buffer alone was locked, and that no second copy of a frame was kept.
        device_->onPresent = [&](int) { heldWhilePlaying = std::max(heldWhilePlaying, device_->buffers.size()); };
        // Moves the base to the present count of this moment, so that the second movie also starts
        // at clock 0 and its presents are counted on their own.
        gPresentBase = gVidMan.GetPresentCount();
        EXPECT_EQ(gVidMan.PlayMovie(c.name, false), 0);
        EXPECT_EQ(Presents(), c.presents);
        EXPECT_EQ(heldWhilePlaying, 1u);
        // The menus and the race that follow hold no screen of movie pixels.
        EXPECT_TRUE(device_->buffers.empty());
        // The surface itself outlives the movie while its pixels are gone, so the next pass can
        // lock it and get a fresh buffer.
        ASSERT_NE(MenuDraw::GetMovieBuffer(), nullptr);
        EXPECT_EQ(MenuDraw::GetQuad()->texture, MenuDraw::GetScratch());
        // The hook refers to heldWhilePlaying, a local of this pass, so it is taken off before
        // that variable goes out of scope.
        device_->onPresent = nullptr;
    }
}

TEST_F(MoviePlayerTest, AMovieMissingInTheGameFolderPlaysFromTheInstallFolder)
{
    // The closing slash is needed because AddMovie joins folder and relative name as plain text to
    // form the key.
    const std::string install = (root_ / "install").string() + "/";
    AddMovie(install, "UIData/Movies/Intro.webm", 5);
    gConfig.installFrom = install;
    EXPECT_EQ(gVidMan.PlayMovie("UIData\\Movies\\Intro.bik", false), 0);
    EXPECT_EQ(Presents(), 4);
}

TEST_F(MoviePlayerTest, SkipKeysAndButtonsEndASkippableMovieOnly)
{
    constexpr int kEscape = 0x01;
    constexpr int kA = 0x1E;
    AddMovie(ContentDir(), "Movies/Skip.webm", 30);
    struct Case {
        const char* name;
        bool skippable;
        std::function<void()> press;
        int result;
        int presents;
    };
    // The press comes at present 10 of a 30-frame movie. A skip ends it there with 10 presents;
    // when the movie is not skippable the same press changes nothing and 29 are presented. Escape
    // alone gives -1, so a caller can tell it from another key or a button, which give 0 like a
    // movie that ran to its end.
    const Case cases[] = {
        {"escape", true, [] { plat::PostKeyEvent(kEscape, true); }, -1, 10},
        {"key", true, [] { plat::PostKeyEvent(kA, true); }, 0, 10},
        {"button", true, [] { HWInput::OnMouseEvent(0, 0, 1, 1); }, 0, 10},
        {"escape, not skippable", false, [] { plat::PostKeyEvent(kEscape, true); }, 0, 29},
        {"button, not skippable", false, [] { HWInput::OnMouseEvent(0, 0, 0, 1); }, 0, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPresentBase = gVidMan.GetPresentCount();
        // PressAt compares with the device's own counter, which would otherwise stand at 10 or
        // more after the first case, and the press would not come at the tenth present of this
        // movie.
        device_->presents = 0;
        PressAt(10, c.press);
        EXPECT_EQ(gVidMan.PlayMovie("Movies\\Skip.bik", c.skippable), c.result);
        EXPECT_EQ(Presents(), c.presents);
        if (c.result == -1) {
            // Escape stays blocked a quarter of a second, so the menu does not see it.
            const double blocked = HWInput::GetKeyboard().ignoreUntil[kEscape] - HWInput::RealTime();
            // ignoreUntil is a point in real time, so the time left is a little under the quarter
            // second by now. The lower bound leaves 0.05 s for the code that ran since the skip.
            EXPECT_GT(blocked, 0.2);
            EXPECT_LE(blocked, 0.25);
            // No release has been posted yet, so a status of 0 shows that the player cleared the
            // key itself.
            EXPECT_EQ(HWInput::GetKeyboard().status[kEscape], 0);
        }
        // The name is needed here because the "key" case has the same skippable flag and result.
        // The button is still down as far as the events go, so zeros mean that the player cleared
        // the mouse state and the menu will not take the skip as a click.
        if (c.skippable && c.result == 0 && c.name == std::string("button")) {
            const MouseState& mouse = HWInput::GetMouseState();
            EXPECT_EQ(mouse.buttons[0] | mouse.buttons[1] | mouse.buttons[2], 0);
        }
        device_->onPresent = nullptr;
        // Lets go of everything the case pressed, so that the next one does not begin with a held
        // key or button, or with Escape still blocked.
        plat::PostKeyEvent(kEscape, false);
        plat::PostKeyEvent(kA, false);
        HWInput::ResetKeyboard();
        for (int button = 0; button < 3; ++button)
            HWInput::OnMouseEvent(0, 0, button, 0);
    }
}

TEST_F(MoviePlayerTest, TheMovieTakesTheMasterAndEffectsVolumes)
{
    AddMovie(ContentDir(), "Movies/Loud.webm", 3);
    gPlayerFile[pf::MasterVolume].Set(0.5f);
    gPlayerFile[pf::SoundFXVolume].Set(0.75f);
    EXPECT_EQ(gVidMan.PlayMovie("Movies\\Loud.bik", false), 0);
    // The two volumes multiply: 0.5 * 0.75 = 0.375, and 0.375 * 32768 = 12288. Comparing the whole
    // log also shows that the volume was set once and not again for each frame.
    EXPECT_EQ(plat::GetScriptedVideoLog().volumes, (std::vector<std::pair<int, int>>{{0, 12288}}));
}

TEST_F(MoviePlayerTest, MusicIsPausedForTheMovieAndResumedAfter)
{
    testing_support::WriteToneWav(std::filesystem::path(gConfig.GetUserPath(5)) / "long.wav", 441000);
    ASSERT_EQ(Sound::Enter(), 0);
    Sound::StartMusic();
    Sound::UpdateMusic(0.1f);
    ASSERT_TRUE(Sound::IsMusicPlaying());
    // Each call mixes the next 441 stereo frames, a hundredth of a second at 44100 Hz, and returns
    // the largest absolute sample, so 0 means complete silence.
    auto loudest = [] {
        std::vector<int16_t> mixed(441 * 2);
        plat::RenderNullAudio(mixed.data(), 441);
        int peak = 0;
        for (int16_t v : mixed)
            peak = std::max(peak, std::abs(int(v)));
        return peak;
    };
    // Without sound before the movie, the silence during it would prove nothing.
    ASSERT_GT(loudest(), 100);

    AddMovie(ContentDir(), "Movies/Quiet.webm", 5);
    std::vector<int> peaks;
    device_->onPresent = [&](int) { peaks.push_back(loudest()); };
    EXPECT_EQ(gVidMan.PlayMovie("Movies\\Quiet.bik", false), 0);
    // Five frames give four presents. The size is checked first because all_of is also true for an
    // empty vector.
    ASSERT_EQ(peaks.size(), 4u);
    EXPECT_TRUE(std::all_of(peaks.begin(), peaks.end(), [](int peak) { return peak == 0; }));
    EXPECT_TRUE(Sound::IsMusicPlaying());
    EXPECT_GT(loudest(), 100);
    Sound::Exit();
}

// The movie's own file, its pictures and tone decoded by FFmpeg and its sound mixed on the
// null back end, on a screen that presents a tenth of a second apart (slower than the
// movie's 25 pictures a second): the two-second movie and its tone end after two seconds,
// not after the fifty presents its fifty pictures would take.
int gSlowPresentBase = 0;
// At 0.1 s a present the two-second movie lasts about 20 presents, so pictures have to be dropped
// to keep to the clock.
double SlowPresentClock() { return (gVidMan.GetPresentCount() - gSlowPresentBase) * 0.1; }

TEST_F(MoviePlayerTest, OnASlowScreenAMoviesToneEndsWithTheMovie)
{
    if (!plat::HasFfmpegVideo() || !contentgen::CanEncodeMovies())
        GTEST_SKIP() << "built without FFmpeg";
    contentgen::MoviePlan plan;
    plan.width = 64;
    plan.height = 48;
    plan.toneHertz = 440.0;
    testing_support::WriteWholeFile(std::filesystem::path(ContentDir()) / "Movies/Toned.webm",
                                    contentgen::EncodeMovie(plan));
    plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
    gSlowPresentBase = gVidMan.GetPresentCount();
    plat::SetVideoClock(&SlowPresentClock);
    ASSERT_EQ(Sound::Enter(), 0);
    ASSERT_NE(Sound::GetSystem(), nullptr);

    std::vector<int16_t> mixed;
    // Each call mixes 4410 frames, 0.1 s of sound, the same step as the clock takes per present.
    // Position in the mixed data is therefore the movie's time, and no real waiting is needed.
    auto render = [&] {
        std::vector<int16_t> slice(4410 * 2);
        plat::RenderNullAudio(slice.data(), 4410);
        mixed.insert(mixed.end(), slice.begin(), slice.end());
    };
    // One slice per present keeps sound and picture in step. The ten slices rendered after the
    // movie add one more second, in which a tone that did not stop with the movie would still be
    // heard.
    device_->onPresent = [&](int) { render(); };
    EXPECT_EQ(gVidMan.PlayMovie("Movies\\Toned.bik", false), 0);
    EXPECT_LE(Presents(), 21);
    device_->onPresent = nullptr;
    for (int n = 0; n < 10; ++n)
        render();
    Sound::Exit();

    size_t last = 0;
    bool heard = false;
    // Looks at the first of the two channels only, hence the step of 2, and i / 2 is the frame
    // number. The last sample louder than 2000 marks the end of the tone: frame 88200 would be 2.0
    // s.
    for (size_t i = 0; i < mixed.size(); i += 2) {
        if (std::abs(int(mixed[i])) > 2000) {
            heard = true;
            last = i / 2;
        }
    }
    ASSERT_TRUE(heard);
    // The lower bound catches a tone cut short, the upper one a tone that runs on past the movie;
    // the margins leave room for the step of 0.1 s.
    EXPECT_GT(double(last) / 44100.0, 1.5);
    EXPECT_LT(double(last) / 44100.0, 2.3);
}

TEST_F(MoviePlayerTest, AMovieWhoseCopiesFailStillEnds)
{
    class FailingDevice : public MovieDevice {
    public:
        // Every lock fails, so no frame can be copied to a surface. The player must still follow
        // the clock to the end and not stop early or wait for a copy that succeeds.
        void* LockSurface(cubeSurface*, uint32_t, int, uint32_t) override { return nullptr; }
    };
    // The buffers were made on the engine from SetUp, so they go before that engine is reset. The
    // new factory, engine and buffers then follow in the same order as in SetUp. device_ still
    // names the earlier device, which is why this test sets no hook.
    MenuDraw::DestroyBuffers();
    cubeEngine::Reset();
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new FailingDevice; });
    cubeEngineInitRecord record;
    record.flags = kEngineInitNullDevice;
    cubeEngine* engine = nullptr;
    ASSERT_EQ(cubeEngine::Create(&engine, record), 0);
    ASSERT_EQ(MenuDraw::CreateBuffers(), 0);
    AddMovie(ContentDir(), "Movies/Broken.webm", 20);
    gPresentBase = gVidMan.GetPresentCount();
    EXPECT_EQ(gVidMan.PlayMovie("Movies\\Broken.bik", false), 0);
    EXPECT_EQ(Presents(), 19);
}

} // namespace
