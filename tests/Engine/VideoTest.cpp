// The engine's videos on the scripted movie back end: the shared list, the open flags the
// movie layer receives, frame timing on a test clock, the copies into locked targets and
// the video textures of materials.
#include <algorithm>
#include <cstring>
#include <memory>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeVideo.h"
#include "EngineTestSupport.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Framework/StringUtil.h"
#include "Platform/Video/Video.h"
#include "MovieWriter.h"

namespace {

using namespace tarn;

// Movies here are small files whose text is a key to a scripted movie, and the picture of each
// scripted frame carries its own index, so a test can tell from a target's pixels which frame was
// copied. Time stands still until a test moves gNow, which makes it certain when a frame is due.
// VideoTest runs cubeVideo against LockDevice, which keeps the target memory and records the
// locks, while the scripted log records what reaches the movie layer. VideoStageTest goes through
// materials and textures on the null graphics back end, and VideoDecodeTest repeats the timing
// checks with FFmpeg. The movie back end, clock and ping-pong direction are process-wide, so the
// fixtures set and restore them.
double gNow = 0.0;
// The video layer takes a plain function as its clock, which is why the time it returns lives in a
// global and not in the fixture.
double TestClock() { return gNow; }

// A device whose locks hand out buffers the test owns, one per surface, sized by the
// surface's width, height and bytes per pixel, with a guard band after each that must stay
// untouched. A lock can be made to fail.
class LockDevice : public cubeGraphicsDevice {
public:
    // The value differs from the zeros a new buffer is filled with, so clearing too far shows up
    // as well as copying too far.
    static constexpr uint8_t kGuard = 0xA5;
    static constexpr size_t kGuardBytes = 64;

    void* LockSurface(cubeSurface* surface, uint32_t kind, int level, uint32_t) override
    {
        // The attempt is recorded before the failure check, so a test that counts locks also
        // counts those that failed.
        locks.push_back({surface, kind, level});
        if (failLocks > 0) {
            --failLocks;
            return nullptr;
        }
        std::vector<uint8_t>& pixels = Buffer(surface);
        // Rows are packed without padding: a 64-pixel row of a four-byte format has a pitch of
        // 256. The copy needs this pitch to step from row to row. The level is recorded but does
        // not change the buffer handed out.
        surface->lockPitch = surface->width * BytesOf(surface->format);
        return pixels.data();
    }
    void UnlockSurface(cubeSurface* surface, uint32_t, int, uint32_t) override { surface->lockPitch = 0; ++unlocks; }

    // Formats 5 and 6 take two bytes a pixel and 7 takes three. Anything else counts as four,
    // including format 3, which the tests use as one without a surface type of its own.
    static int BytesOf(int format) { return format == 5 || format == 6 ? 2 : format == 7 ? 3 : 4; }

    std::vector<uint8_t>& Buffer(cubeSurface* surface)
    {
        std::vector<uint8_t>& pixels = buffers[surface];
        const size_t size = size_t(surface->width) * size_t(surface->height) * size_t(BytesOf(surface->format));
        // The pixels are reset only when the size changes, so a picture survives from one lock to
        // the next and a test can see that it was left alone. A 64 x 48 target of four bytes a
        // pixel takes 12288 bytes plus the 64 of the guard.
        if (pixels.size() != size + kGuardBytes)
            pixels.assign(size + kGuardBytes, 0);
        // The guard is written afresh at each lock, so GuardIntact speaks for the writes since the
        // latest lock and must be asked before the next one.
        std::fill(pixels.end() - kGuardBytes, pixels.end(), kGuard);
        return pixels;
    }
    // The surface must have been locked before, since the buffer is made by the first lock and an
    // empty one has no last 64 bytes to look at.
    bool GuardIntact(cubeSurface* surface)
    {
        const std::vector<uint8_t>& pixels = buffers[surface];
        return std::all_of(pixels.end() - kGuardBytes, pixels.end(), [](uint8_t b) { return b == kGuard; });
    }

    struct Lock {
        cubeSurface* surface;
        uint32_t kind;
        int level;
    };
    std::vector<Lock> locks;
    int unlocks = 0;
    // How many of the coming locks return null; each failure counts it down, so 1 spoils just the
    // next lock.
    int failLocks = 0;
    std::map<cubeSurface*, std::vector<uint8_t>> buffers;
};

class VideoTest : public engine_testing::EngineTest {
protected:
    // The movie back end, clock and device factory are in place before the engine is created,
    // because Create builds its device through the factory. The cast then proves that the device
    // in use is the one whose locks the tests can inspect. The ping-pong direction is reset
    // because it outlives any single video.
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::SelectVideoBackend(plat::VideoBackend::Scripted);
        plat::ClearScriptedMovies();
        gNow = 0.0;
        plat::SetVideoClock(&TestClock);
        cubeVideo::ResetPingPongDirection();
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new LockDevice; });
        cubeEngineInitRecord record;
        record.flags = kEngineInitNullDevice;
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, record), 0);
        device_ = dynamic_cast<LockDevice*>(cubeEngine::GetDevice());
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override
    {
        // The base class goes first, while the scripted movies and the test clock still stand, and
        // the process-wide settings are put back after it.
        EngineTest::TearDown();
        plat::SetVideoClock(nullptr);
        plat::ClearScriptedMovies();
        plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
    }

    // A movie file in the test's folder holding the scripted movie's key; returns the name
    // the game would use for it (with ".bik").
    std::string Movie(const std::string& name, const plat::ScriptedMovie& movie)
    {
        // The file holds nothing but this key, by which the scripted back end finds the movie.
        // Movie("intro") writes intro.webm containing "scripted:intro" and returns a path ending
        // in intro.bik, so opening it also tests the step from the .bik name to the .webm file.
        const std::string key = "scripted:" + name;
        plat::AddScriptedMovie(key, movie);
        WriteFile(name + ".webm", key);
        return PathOf(name) + ".bik";
    }
    std::string Movie(const std::string& name, int frames = 100)
    {
        plat::ScriptedMovie movie;
        movie.frameCount = frames;
        return Movie(name, movie);
    }

    // A target of the given kind bits and pixel format.
    std::unique_ptr<cubeSurface> Target(uint32_t kinds, int format, int width = 64, int height = 48)
    {
        auto surface = std::make_unique<cubeSurface>();
        // The changed flag starts out set, so a test can tell a target that was copied into, where
        // it is cleared, from one that was passed over.
        surface->flags = kinds | kSurfaceChanged;
        surface->format = format;
        surface->width = width;
        surface->height = height;
        return surface;
    }
    // The frame index the scripted picture left in pixel (x, y) of an A8R8G8B8 target.
    int FrameAt(cubeSurface* target, int x = 0, int y = 0)
    {
        const std::vector<uint8_t>& pixels = device_->buffers[target];
        // The index sits in the lowest byte of the pixel, so it can tell apart frames 0 to 255.
        // The target must have been locked before, or there is no buffer to read.
        return pixels[(size_t(y) * size_t(target->width) + size_t(x)) * 4];
    }
    // One step of 0.04 s makes exactly one more frame of a scripted movie due.
    void Tick() { gNow += 0.04; }

    LockDevice* device_ = nullptr;
};

TEST_F(VideoTest, OneOpenVideoServesEveryHolderOfItsName)
{
    const std::string intro = Movie("intro");
    const std::string bare = intro.substr(0, intro.size() - 4);
    cubeVideo* first = nullptr;
    cubeVideo* second = nullptr;
    ASSERT_EQ(cubeEngine::OpenVideo(&first, bare.c_str(), 0, nullptr), 0);
    std::string upperBik = bare + ".bik";
    // The bare name and the one with its extension must lead to the same entry, because the list
    // keys its videos by the upper-case name with .BIK added where it is missing.
    ASSERT_EQ(cubeEngine::OpenVideo(&second, upperBik.c_str(), 0, nullptr), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->references, 2);
    EXPECT_EQ(std::string(first->name), StringToUpper(bare) + ".BIK");
    EXPECT_EQ(plat::GetScriptedVideoLog().openFlags.size(), 1u);

    // The result tells the outcomes apart: -2 while another holder remains, 0 when this was the
    // last one and the movie is closed, and -1 for a null video.
    EXPECT_EQ(cubeEngine::ReleaseVideo(first), -2);
    EXPECT_EQ(cubeEngine::FindVideo(bare.c_str()), first);
    EXPECT_EQ(cubeEngine::ReleaseVideo(first), 0);
    EXPECT_EQ(cubeEngine::FindVideo(bare.c_str()), nullptr);
    EXPECT_EQ(plat::GetScriptedVideoLog().closes, 1);
    EXPECT_EQ(cubeEngine::ReleaseVideo(nullptr), -1);

    EXPECT_EQ(cubeEngine::FindVideo(nullptr), nullptr);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Invalid video file name");
}

TEST_F(VideoTest, NamesThatCannotBeOpenedLeaveNothingInTheList)
{
    WriteFile("notamovie.webm", "some other file");
    WriteFile("empty.webm", "");
    plat::ScriptedMovie noFrames;
    noFrames.frameCount = 0;
    const std::string none = Movie("noframes", noFrames);
    plat::ScriptedMovie huge;
    // A width of 5000 is refused when the movie is opened, while the 3000 x 2000 movie of a later
    // test is accepted.
    huge.width = 5000;
    const std::string tooWide = Movie("toowide", huge);
    struct Case {
        std::string name;
        const char* error;
    };
    // The first case has no file at all and fails while being located. The others have a .webm
    // file, so they get as far as the open and report that error.
    const Case cases[] = {
        {PathOf("missing"), "Error locating BINK file %s"},
        {PathOf("notamovie.bik"), "Error opening BINK file %s"},
        {PathOf("empty.bik"), "Error opening BINK file %s"},
        {none, "Error opening BINK file %s"},
        {tooWide, "Error opening BINK file %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer starts out as a value that is not null, so finding null afterwards proves
        // that the failed open wrote it.
        cubeVideo* video = reinterpret_cast<cubeVideo*>(0x1);
        EXPECT_EQ(cubeEngine::OpenVideo(&video, c.name.c_str(), 0, nullptr), -1);
        EXPECT_EQ(video, nullptr);
        EXPECT_EQ(cubeEngine::FindVideo(c.name.c_str()), nullptr);
        // The error names the video as the engine's list knows it.
        std::string key = StringToUpper(c.name);
        // Only the first case comes without an extension and gets one here; the others already end
        // in .BIK once they are upper case.
        if (key.find(".BIK") == std::string::npos)
            key += ".BIK";
        char expected[512];
        std::snprintf(expected, sizeof expected, c.error, key.c_str());
        EXPECT_STREQ(cubeErrorTrack::GetText(), expected);
    }
}

TEST_F(VideoTest, AMovieFoundOnlyThroughTheEnginesFilesOpensFromMemoryUntilItsLastRelease)
{
    // Not beside the program: only the engine's search paths find it.
    plat::AddScriptedMovie("scripted:packed", plat::ScriptedMovie{});
    WriteFile("searched/packed.webm", "scripted:packed");
    cubeEngine::AddSearchPath(PathOf("searched").c_str(), 0);

    cubeVideo* video = nullptr;
    cubeVideo* again = nullptr;
    ASSERT_EQ(cubeEngine::OpenVideo(&video, "packed", 0, nullptr), 0) << cubeErrorTrack::GetText();
    ASSERT_EQ(cubeEngine::OpenVideo(&again, "PACKED.BIK", 0, nullptr), 0);
    ASSERT_NE(video->fileData, nullptr);
    // The bytes were read through the engine's files, so the layer is told to open from memory.
    // The other bits are masked out because they are not what this test is about.
    EXPECT_EQ(plat::GetScriptedVideoLog().openFlags.at(0) & plat::kVideoOpenFromMemory, plat::kVideoOpenFromMemory);
    EXPECT_EQ(cubeEngine::ReleaseVideo(video), -2);
    // The movie plays from these bytes, so they have to stay while a holder is left. The first
    // release gives -2 and must not drop them.
    EXPECT_NE(video->fileData, nullptr);
    EXPECT_EQ(cubeEngine::ReleaseVideo(video), 0);
    EXPECT_EQ(plat::GetScriptedVideoLog().closes, 1);
}

TEST_F(VideoTest, OpenFlagsReachTheMovieLayerAsTheTableGivesThem)
{
    const std::string name = Movie("flags");
    struct Case {
        int32_t open;
        bool sound;
        uint32_t layer;
    };
    // Sound output: any non-null handle stands for one.
    const Case cases[] = {
        {0x00, false, 0x104000},           {0x04, false, 0x30104000}, {0x08, false, 0x10104000},
        {0x0C, false, 0x40104000},         {0x10, false, 0x60104000}, {0x14, false, 0x70104000},
        {0x18, false, 0x20104000},         {0x1C, false, 0x50104000}, {0x01, true, 0x100000},
        {0x01, false, 0x104000},           {0x101, true, 0x100000},
    };
    int dummyOutput = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        // The log is emptied for each case, so its first entry belongs to the open that follows.
        plat::GetScriptedVideoLog().openFlags.clear();
        cubeVideo video;
        ASSERT_EQ(video.Open(name.c_str(), c.open, c.sound ? &dummyOutput : nullptr), 0);
        ASSERT_EQ(plat::GetScriptedVideoLog().openFlags.size(), 1u);
        EXPECT_EQ(plat::GetScriptedVideoLog().openFlags[0], c.layer);
        // Ping-pong is kept by the engine's video and not passed on: 0x101 gives the layer the
        // same flags as 0x01.
        EXPECT_EQ(video.flags, (c.open & 0x100) ? kVideoPingPong : 0u);
    }
    plat::ScriptedMovie withAlpha;
    withAlpha.alpha = true;
    cubeVideo alpha;
    ASSERT_EQ(alpha.Open(Movie("alpha", withAlpha).c_str(), 0, nullptr), 0);
    EXPECT_TRUE(alpha.HasAlpha());
    // The alpha flag comes from the movie itself, since the open flags given here are 0.
    EXPECT_EQ(alpha.flags, kVideoAlpha);

    // The second sound output does not exist here: the open fails with its sound error.
    cubeVideo second;
    EXPECT_EQ(second.Open(name.c_str(), 0x2, &dummyOutput), -1);
    EXPECT_STREQ(cubeErrorTrack::GetText(), "Error: no such sound output while setting DirectSound");
}

TEST_F(VideoTest, AHundredDueUpdatesShowEveryFrameAndReportTheWrap)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("hundred").c_str(), 0, nullptr), 0);
    auto target = Target(kSurfaceSystemTexture, 8);
    std::vector<int> shown, results;
    for (int i = 0; i < 100; ++i) {
        // The first call comes at time 0 and shows frame 0 at once. Each later call follows one
        // tick, so call i shows frame i, and the call that shows frame 99 returns 1 because the
        // movie then goes back to its start.
        results.push_back(video.UpdateTarget(target.get(), 0, 0, kVideoCopyOnlyNew | kVideoCopyWhole));
        shown.push_back(FrameAt(target.get()));
        Tick();
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(shown[size_t(i)], i);
        EXPECT_EQ(results[size_t(i)], i == 99 ? 1 : 0) << i;
    }
    EXPECT_EQ(video.GetCurrentFrame(), 0);
}

TEST_F(VideoTest, WithoutADueFrameOnlyNewFramesAreSkipped)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("due").c_str(), 0, nullptr), 0);
    auto target = Target(kSurfaceSystemTexture, 8);
    ASSERT_EQ(video.UpdateTarget(target.get(), 0, 0, kVideoCopyOnlyNew | kVideoCopyWhole), 0);
    EXPECT_EQ(device_->locks.size(), 1u);
    // Still within frame 0's time: nothing is due.
    device_->buffers[target.get()][0] = 0x77;
    EXPECT_EQ(video.UpdateTarget(target.get(), 0, 0, kVideoCopyOnlyNew | kVideoCopyWhole), 0);
    // The lock count and the marker byte 0x77 written into the first pixel both show that nothing
    // was copied.
    EXPECT_EQ(device_->locks.size(), 1u);
    EXPECT_EQ(device_->buffers[target.get()][0], 0x77);
    // Without 0x40 the frame standing is copied again.
    EXPECT_EQ(video.UpdateTarget(target.get(), 0, 0, kVideoCopyWhole), 0);
    EXPECT_EQ(device_->locks.size(), 2u);
    EXPECT_EQ(FrameAt(target.get()), 0);
    // The current frame is the one to be decoded next, so it stands at 1 while the target shows
    // frame 0.
    EXPECT_EQ(video.GetCurrentFrame(), 1);
}

TEST_F(VideoTest, TargetFormatsChooseTheSurfaceTypeAndCopyFlagsAddTheirBits)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("types").c_str(), 0, nullptr), 0);
    struct Case {
        int format;
        int32_t copyFlags;
        bool material;
        uint32_t type;
    };
    // The low digits follow the target's format, and copy flag 0x20 adds 0x80000000. Flag 0x10
    // adds 0x60000000 for a material texture but is ignored by UpdateTarget, so 0xB0 on a material
    // gives 0xE0000005. For format 3 the low bits are the copy flags themselves.
    const Case cases[] = {
        {5, 0x80, false, 9},           {6, 0x80, false, 10},          {7, 0x80, false, 1},
        {8, 0x80, false, 5},           {14, 0x80, false, 3},          {3, 0x80, false, 0x80},
        {8, 0xA0, false, 0x80000005},  {8, 0x90, false, 5},           {8, 0x90, true, 0x60000005},
        {8, 0xB0, true, 0xE0000005},   {3, 0xA0, false, 0x800000A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The clock does not move in this loop, so after the first round each call copies the
        // standing frame once more, and the log must hold that one entry.
        plat::GetScriptedVideoLog().copyTypes.clear();
        auto target = Target(kSurfaceSystemTexture, c.format);
        if (c.material)
            video.UpdateMaterialTexture(target.get(), 0, 0, c.copyFlags);
        else
            video.UpdateTarget(target.get(), 0, 0, c.copyFlags);
        ASSERT_EQ(plat::GetScriptedVideoLog().copyTypes.size(), 1u);
        EXPECT_EQ(plat::GetScriptedVideoLog().copyTypes[0], c.type);
        EXPECT_TRUE(device_->GuardIntact(target.get()));
    }
    // A single-frame copy adds the high bits too.
    plat::GetScriptedVideoLog().copyTypes.clear();
    auto target = Target(kSurfaceSystemTexture, 8);
    video.ShowFrame(target.get(), 5, 0, 0, 0x90);
    ASSERT_EQ(plat::GetScriptedVideoLog().copyTypes.size(), 1u);
    EXPECT_EQ(plat::GetScriptedVideoLog().copyTypes[0], 0x60000005u);
}

TEST_F(VideoTest, TargetsAreLockedWholeOrByRectangleByTheirKind)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("kinds").c_str(), 0, nullptr), 0);
    struct Case {
        uint32_t kinds;
        int32_t copyFlags;
        size_t locks;
        uint32_t lockKind;
    };
    // A target without a kind is not locked at all, and one that is both a system and a video
    // texture is locked as the system texture.
    const Case cases[] = {
        {0, 0, 0, 0},
        {kSurfaceSystemTexture, 0x80, 1, kSurfaceSystemTexture},
        {kSurfaceSystemSurface, 0, 1, kSurfaceSystemSurface},
        {kSurfaceVideoSurface, 0, 1, kSurfaceVideoSurface},
        {kSurfaceSystemTexture | kSurfaceVideoTexture, 0, 1, kSurfaceSystemTexture},
        {kSurfaceSystemTexture, 0, 1, kSurfaceSystemTexture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        // A rectangle copy needs a newly decoded frame, so time moves on before each case.
        Tick();
        device_->locks.clear();
        auto target = Target(c.kinds, 8);
        video.UpdateTarget(target.get(), 0, 0, c.copyFlags);
        ASSERT_EQ(device_->locks.size(), c.locks);
        if (c.locks) {
            EXPECT_EQ(device_->locks[0].kind, c.lockKind);
            EXPECT_EQ(device_->locks[0].level, 0);
            EXPECT_EQ(target->flags & kSurfaceChanged, 0u);
            // The video already stands one frame past the picture it copied, hence the minus one.
            EXPECT_EQ(FrameAt(target.get()), video.GetCurrentFrame() - 1);
        } else {
            EXPECT_NE(target->flags & kSurfaceChanged, 0u);
        }
    }
    // A rectangle copy happens once per decoded frame: the next call has none to copy.
    auto surface = Target(kSurfaceSystemSurface, 8);
    video.UpdateTarget(surface.get(), 0, 0, 0);
    device_->locks.clear();
    video.UpdateTarget(surface.get(), 0, 0, 0);
    EXPECT_TRUE(device_->locks.empty());
}

TEST_F(VideoTest, AFailedLockEndsOnlyThatFrame)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("fail").c_str(), 0, nullptr), 0);
    auto target = Target(kSurfaceSystemSurface, 8);
    device_->failLocks = 1;
    // The frame whose lock failed is lost and not tried again: frame 0 was decoded for this call,
    // and after one tick the next call shows frame 1.
    EXPECT_EQ(video.UpdateTarget(target.get(), 0, 0, 0), -1);
    Tick();
    EXPECT_EQ(video.UpdateTarget(target.get(), 0, 0, 0), 0);
    EXPECT_EQ(FrameAt(target.get()), 1);

    // A material texture skips the rectangle it could not lock and goes on.
    cubeVideo material;
    ASSERT_EQ(material.Open(Movie("material").c_str(), 0, nullptr), 0);
    auto texture = Target(kSurfaceSystemTexture, 8);
    device_->failLocks = 1;
    material.UpdateMaterialTexture(texture.get(), 0, 0, 0);
    Tick();
    material.UpdateMaterialTexture(texture.get(), 0, 0, 0);
    EXPECT_EQ(FrameAt(texture.get()), 1);
}

TEST_F(VideoTest, GoingToAFrameTakesOnlyFramesThatExist)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("goto").c_str(), 0, nullptr), 0);
    auto target = Target(kSurfaceSystemTexture, 8);
    // The movie has frames 0 to 99, so 100 and -1 are both ignored and the position stays at 0.
    video.GotoFrame(100);
    video.GotoFrame(-1);
    EXPECT_EQ(video.GetCurrentFrame(), 0);
    video.UpdateTarget(target.get(), 0, 0, kVideoCopyWhole);
    EXPECT_EQ(FrameAt(target.get()), 0);

    video.GotoFrame(40);
    EXPECT_EQ(video.GetCurrentFrame(), 40);
    // No tick comes before this call: the frame gone to is shown at once, without waiting for its
    // time.
    video.UpdateTarget(target.get(), 0, 0, kVideoCopyWhole);
    EXPECT_EQ(FrameAt(target.get()), 40);

    // ShowFrame counts from one, unlike GotoFrame, so 40 shows the frame with index 39 and leaves
    // the movie at index 40.
    video.ShowFrame(target.get(), 40, 0, 0, kVideoCopyWhole);
    EXPECT_EQ(FrameAt(target.get()), 39);
    EXPECT_EQ(video.GetCurrentFrame(), 40);
    // The movie stands at the frame after the one shown.
    Tick();
    video.UpdateTarget(target.get(), 0, 0, kVideoCopyWhole);
    EXPECT_EQ(FrameAt(target.get()), 40);

    const auto locks = device_->locks.size();
    // Numbers 0 and 100 are both turned down before a lock is taken, and the position of 41 left
    // by the last update does not move.
    video.ShowFrame(target.get(), 0, 0, 0, kVideoCopyWhole);
    video.ShowFrame(target.get(), 100, 0, 0, kVideoCopyWhole);
    EXPECT_EQ(device_->locks.size(), locks);
    EXPECT_EQ(video.GetCurrentFrame(), 41);
}

TEST_F(VideoTest, PingPongVideosShareOneDirection)
{
    cubeVideo shortOne, longOne, single;
    ASSERT_EQ(shortOne.Open(Movie("three", 3).c_str(), kVideoOpenPingPong, nullptr), 0);
    ASSERT_EQ(longOne.Open(Movie("ten", 10).c_str(), kVideoOpenPingPong, nullptr), 0);
    ASSERT_EQ(single.Open(Movie("one", 1).c_str(), kVideoOpenPingPong, nullptr), 0);
    auto a = Target(kSurfaceSystemTexture, 8);
    auto b = Target(kSurfaceSystemTexture, 8);
    auto c = Target(kSurfaceSystemTexture, 8);
    std::vector<int> shownA, shownB;
    // The three-frame video is updated first and decides where both turn. It shows 1 and 2, turns
    // back on its third update, and the ten-frame video follows with 1 although it could go on to
    // 3. Both reach 0 and then go forward again. Swapping the two calls would change which video
    // sees the turn first.
    for (int step = 0; step < 5; ++step) {
        shortOne.UpdateTarget(a.get(), 0, 0, kVideoCopyWhole);
        shownA.push_back(FrameAt(a.get()));
        longOne.UpdateTarget(b.get(), 0, 0, kVideoCopyWhole);
        shownB.push_back(FrameAt(b.get()));
        Tick();
    }
    EXPECT_EQ(shownA, (std::vector<int>{1, 2, 1, 0, 1}));
    EXPECT_EQ(shownB, (std::vector<int>{1, 2, 1, 0, 1}));
    // With a single frame there is no neighbour to step to in either direction, so the video has
    // to stay at 0 and still copy its picture.
    for (int step = 0; step < 3; ++step) {
        single.UpdateTarget(c.get(), 0, 0, kVideoCopyWhole);
        EXPECT_EQ(single.GetCurrentFrame(), 0);
        EXPECT_EQ(FrameAt(c.get()), 0);
        Tick();
    }
}

TEST_F(VideoTest, VolumeIsPassedOnOnlyWhenItChangesWithinRange)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("volume").c_str(), 0, nullptr), 0);
    // Values outside 0 to 1 are dropped and not clamped, so nothing reaches the layer.
    video.SetVolume(1.5f);
    video.SetVolume(-0.1f);
    EXPECT_TRUE(plat::GetScriptedVideoLog().volumes.empty());
    video.SetVolume(0.5f);
    video.SetVolume(0.5f);
    // The volume is scaled by 32768, so 0.5 arrives as 16384. The second call with the same value
    // adds no entry.
    EXPECT_EQ(plat::GetScriptedVideoLog().volumes, (std::vector<std::pair<int, int>>{{0, 16384}}));
}

TEST_F(VideoTest, CopiesStayInsideTheirTarget)
{
    plat::ScriptedMovie big;
    big.width = 3000;
    big.height = 2000;
    big.frameCount = 2;
    cubeVideo video;
    ASSERT_EQ(video.Open(Movie("big", big).c_str(), 0, nullptr), 0);
    auto abuf = Target(kSurfaceSystemTexture | kSurfaceVideoTexture, 8, 2048, 1024);
    EXPECT_EQ(video.UpdateTarget(abuf.get(), 0, 0, kVideoCopyOnlyNew | kVideoCopyWhole), 0);
    EXPECT_TRUE(device_->GuardIntact(abuf.get()));
    // This is the last pixel of the target, right before the guard band. The frame is larger both
    // ways, so it must be cut to 2048 x 1024 and still fill the corner.
    EXPECT_EQ(FrameAt(abuf.get(), 2047, 1023), 0);

    // A small frame placed so that it reaches past each edge.
    cubeVideo small;
    ASSERT_EQ(small.Open(Movie("small").c_str(), 0, nullptr), 0);
    // In the 64 x 48 target, the first place runs over the right and lower edges and the second
    // over the left and top. The last two start wholly outside, at x = 100 and y = 100.
    const int places[][2] = {{40, 30}, {-20, -20}, {100, 0}, {0, 100}};
    for (const auto& place : places) {
        auto target = Target(kSurfaceSystemSurface, 8);
        Tick();
        small.UpdateTarget(target.get(), place[0], place[1], kVideoCopyWhole);
        EXPECT_TRUE(device_->GuardIntact(target.get())) << place[0] << "," << place[1];
    }
}

} // namespace

namespace {

using namespace tarn;

// Material video stages on the display device over the graphics layer's null back end,
// whose system textures lock for real.
class VideoStageTest : public engine_testing::EngineTest {
protected:
    // The null back end is forced before the engine is created, since the device is built on it.
    // The textures need a video mode to exist, and root_ becomes a search path because the
    // material names its movie without a folder.
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::SelectVideoBackend(plat::VideoBackend::Scripted);
        plat::ClearScriptedMovies();
        gNow = 0.0;
        plat::SetVideoClock(&TestClock);
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0), 0);
        cubeEngine::AddSearchPath(root_.c_str(), 0);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        // The graphics layer is reset only once the base class has finished, so nothing it tears
        // down finds the layer already gone.
        plat::gfx::ResetGraphicsLayer();
        plat::SetVideoClock(nullptr);
        plat::ClearScriptedMovies();
        plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
    }
    cubeMaterial* Material(const char* name, const char* texture)
    {
        cubeMaterial* material = nullptr;
        cubeMaterialLib::Get().CreateMaterial(name, &material, 0, 0, texture);
        return material;
    }
    // The scripted frame index in the texture's first pixel.
    static int FrameIn(cubeTexture* texture)
    {
        const auto* texels = static_cast<const uint8_t*>(texture->Lock(kSurfaceSystemTexture, 0, 0));
        // A texture that cannot be locked gives -1, which no frame has as its index.
        const int frame = texels ? texels[0] : -1;
        texture->Unlock(kSurfaceSystemTexture, 0, 0);
        return frame;
    }
};

TEST_F(VideoStageTest, AVideoStagePlaysWhileVideoTexturesAreEnabledAndIsSharedByItsCopies)
{
    // Material textures are made at the movie's size, which must be a power of two.
    plat::ScriptedMovie movie;
    movie.width = 64;
    movie.height = 64;
    plat::AddScriptedMovie("scripted:screen", movie);
    WriteFile("screen.webm", "scripted:screen");
    cubeMaterial* screen = Material("SCREEN", "screen");
    // The stage is marked as a video before LoadTextures, because the load looks at this type to
    // decide whether to open a movie under the texture's name.
    screen->stages[0].animationType = kAnimationVideo;
    ASSERT_EQ(screen->LoadTextures(), 0) << cubeErrorTrack::GetText();
    cubeVideo* video = screen->stages[0].video;
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->references, 1);
    const plat::ScriptedVideoLog& log = plat::GetScriptedVideoLog();
    // Flags 0: no sound, no ping-pong (found through the search path, it is read whole).
    ASSERT_EQ(log.openFlags.size(), 1u);
    EXPECT_EQ(log.openFlags[0] & ~plat::kVideoOpenFromMemory, 0x104000u);
    // Material videos are the stage's own, not the engine's list's.
    EXPECT_EQ(cubeEngine::FindVideo("screen"), nullptr);

    cubeEngine::SetVideoTexturesEnabled(true);
    std::vector<int> shown;
    for (int use = 0; use < 3; ++use) {
        // Asking for the stage's texture is what advances the movie: each use after a step of the
        // clock decodes the frame now due and copies it in.
        cubeTexture* texture = screen->GetStageTexture(nullptr, 0);
        ASSERT_NE(texture, nullptr);
        shown.push_back(FrameIn(texture));
        gNow += 0.04;
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));

    // "Play Movies" off: the picture stays as it is.
    cubeEngine::SetVideoTexturesEnabled(false);
    gNow += 0.04;
    screen->GetStageTexture(nullptr, 0);
    // Although another frame was due, the log still counts the three decoded before, so switching
    // video textures off stops the decoding and not just the copy.
    EXPECT_EQ(log.decodedFrames.size(), 3u);
    EXPECT_EQ(FrameIn(screen->stages[0].texture), 2);

    cubeMaterial* copy = Material("COPY", nullptr);
    // The copy takes a reference to the same video instead of opening the file again. Freeing the
    // first material therefore closes nothing, and the movie closes when the second lets go.
    copy->stages[0].CopyTextures(screen->stages[0]);
    EXPECT_EQ(copy->stages[0].video, video);
    EXPECT_EQ(video->references, 2);
    screen->FreeStages();
    EXPECT_EQ(log.closes, 0);
    copy->FreeStages();
    EXPECT_EQ(log.closes, 1);
}

} // namespace

namespace {

using namespace tarn;

// The same videos decoded for real: movies made by the content generator's writer, copied
// through the engine into A8R8G8B8 targets and read back by the index each frame shows.
class VideoDecodeTest : public VideoTest {
protected:
    void SetUp() override
    {
        // The base fixture selects the scripted back end, so the switch to FFmpeg has to come
        // after it. The device and the test clock stay as they were, which lets the same timing
        // checks run on decoded frames.
        VideoTest::SetUp();
        if (!plat::HasFfmpegVideo() || !contentgen::CanEncodeMovies())
            GTEST_SKIP() << "built without FFmpeg";
        plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
        contentgen::MoviePlan plan;
        plan.width = 64;
        plan.height = 48;
        plan.frameCount = 100;
        plan.toneHertz = 440.0;
        WriteFile("real.webm", contentgen::EncodeMovie(plan));
    }
    int Shown(cubeSurface* target)
    {
        const auto* pixels = reinterpret_cast<const uint32_t*>(device_->buffers[target].data());
        // The index is read from the picture as a whole and not from one byte as in FrameAt. The
        // sizes are fixed, so this suits only the default 64 x 48 target.
        return contentgen::ReadMovieFrameIndex(pixels, 64, 48, 64);
    }
};

TEST_F(VideoDecodeTest, FramesReadBackInOrderAfterAGoToAndBackAndForth)
{
    cubeVideo video;
    ASSERT_EQ(video.Open(PathOf("real.bik").c_str(), 0, nullptr), 0) << cubeErrorTrack::GetText();
    EXPECT_EQ(video.GetWidth(), 64);
    EXPECT_EQ(video.GetHeight(), 48);
    ASSERT_EQ(video.GetFrameCount(), 100);
    auto target = Target(kSurfaceSystemTexture, 8);
    std::vector<int> shown;
    for (int i = 0; i < 100; ++i) {
        // The time is computed from i and not added up, so rounding errors cannot build up over a
        // hundred frames and move one across its due time.
        gNow = i * 0.04;
        EXPECT_EQ(video.UpdateTarget(target.get(), 0, 0, kVideoCopyOnlyNew | kVideoCopyWhole), i == 99 ? 1 : 0);
        shown.push_back(Shown(target.get()));
    }
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(shown, expected);

    video.GotoFrame(70);
    video.UpdateTarget(target.get(), 0, 0, kVideoCopyWhole);
    EXPECT_EQ(Shown(target.get()), 70);

    // The direction is shared by all ping-pong videos, so it is set back to forward before the
    // expected order is laid out.
    cubeVideo::ResetPingPongDirection();
    cubeVideo pingPong;
    ASSERT_EQ(pingPong.Open(PathOf("real.bik").c_str(), kVideoOpenPingPong, nullptr), 0);
    shown.clear();
    expected.clear();
    for (int i = 1; i <= 99; ++i)
        expected.push_back(i);
    for (int i = 98; i >= 0; --i)
        expected.push_back(i);
    // The order is 1 to 99, back from 98 to 0, then 1 again, 199 steps in all. Frame 99 and frame
    // 0 appear once at each turn, and frame 0 is not shown at the start because the video steps
    // before it shows.
    expected.push_back(1);
    for (size_t step = 0; step < expected.size(); ++step) {
        Tick();
        pingPong.UpdateTarget(target.get(), 0, 0, kVideoCopyWhole);
        shown.push_back(Shown(target.get()));
    }
    EXPECT_EQ(shown, expected);
}

} // namespace
