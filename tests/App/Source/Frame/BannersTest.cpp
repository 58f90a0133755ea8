// The banner strip: its configuration file, its pictures, the wait / fade-in / stay /
// fade-out cycle over the running clock, and the strip's place on the screen.
#include <string>
#include <vector>

#include "App/Source/Frame/frame_services.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Framework/Random.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::RecordingDevice;

namespace {

constexpr double kFrame = 0.25; // exact in binary, so the timers reach their ends exactly

class BannersTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        device_->ScriptImage(256, 64, kPixelFormatA8R8G8B8, 1, false);
        gVidMan.SetScreenSize(1280, 720);
    }

    void TearDown() override
    {
        gBanners.Release();
        ProgramTest::TearDown();
    }

    // The configuration and three pictures, then the load as the game's start does it.
    void Load(const std::string& settings, int pictures = 3)
    {
        WriteContentFile("Banners/banners.ini", settings);
        for (int i = 1; i <= pictures; ++i)
            WriteContentFile("Banners/banner" + std::to_string(i) + ".tga", "picture");
        Remount();
        gBanners.Load();
    }

    // The content mounted as at start-up; mounted again, it sees the files the test wrote
    // since (the content's listings are cached).
    static void Remount()
    {
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    void Step(double dt = kFrame)
    {
        clock_ += dt;
        gVidMan.SetRunningClock(clock_);
        gBanners.Update();
    }

    // Runs until the clock reads the time.
    void RunUntil(double time)
    {
        while (clock_ < time)
            Step();
    }

    static uint32_t Alpha()
    {
        uint32_t colour = 0;
        EXPECT_EQ(gBanners.sprite->GetScreenVertex(0, nullptr, nullptr, nullptr, nullptr, nullptr, &colour), 0);
        return colour >> 24;
    }

    RecordingDevice* device_ = nullptr;
    double clock_ = 0.0;
};

TEST_F(BannersTest, EachPictureWaitsFadesInStaysAndFadesOut)
{
    Load("[BANNERS]\nENABLED=1\nSHUFFLE=0\n");
    ASSERT_TRUE(gBanners.enabled);
    ASSERT_NE(gBanners.sprite, nullptr);
    ASSERT_EQ(gBanners.pictureCount, 3);
    EXPECT_EQ(Alpha(), 0u);

    // When each state begins (seconds of the running clock), over two pictures.
    struct Change {
        double time;
        uint32_t state;
        int picture;
    };
    const Change expected[] = {{10, 1, 0}, {11, 2, 0}, {14, 3, 0}, {15, 0, 1},
                               {25, 1, 1}, {26, 2, 1}, {29, 3, 1}, {30, 0, 2}};
    std::vector<Change> seen;
    std::vector<uint32_t> fadeIn;
    std::vector<uint32_t> fadeOut;
    uint32_t state = gBanners.state;
    while (clock_ < 30.0) {
        Step();
        if (gBanners.state != state) {
            state = gBanners.state;
            seen.push_back({clock_, state, gBanners.current});
        }
        if (clock_ > 10.0 && clock_ <= 11.0)
            fadeIn.push_back(Alpha());
        if (clock_ > 14.0 && clock_ <= 15.0)
            fadeOut.push_back(Alpha());
    }
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_DOUBLE_EQ(seen[i].time, expected[i].time) << i;
        EXPECT_EQ(seen[i].state, expected[i].state) << i;
        EXPECT_EQ(seen[i].picture, expected[i].picture) << i;
    }
    // Each frame's alpha is taken before the fade's timer advances.
    EXPECT_EQ(fadeIn, (std::vector<uint32_t>{0, 63, 127, 191}));
    EXPECT_EQ(fadeOut, (std::vector<uint32_t>{255, 191, 127, 63}));
}

TEST_F(BannersTest, PicturesFollowInOrderOrShuffled)
{
    Load("[BANNERS]\nENABLED=1\nSHUFFLE=0\nFADEINTIME=0\nSTAYTIME=0\nFADEOUTTIME=0\nSHOWINTERVAL=0\n");
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        gBanners.NextPicture();
        order.push_back(gBanners.current);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1}));

    gBanners.shuffle = true;
    for (int i = 0; i < 50; ++i) {
        gBanners.NextPicture();
        EXPECT_GE(gBanners.current, 0);
        EXPECT_LT(gBanners.current, 3);
    }
}

// The game's random numbers also pick the cameras and the race's events: loading the
// banners and shuffling them must leave that sequence where it was.
TEST_F(BannersTest, LoadingAndShufflingLeaveTheGamesRandomNumbersAlone)
{
    SeedRand(1234);
    std::vector<int> expected;
    for (int i = 0; i < 5; ++i)
        expected.push_back(Rand());

    SeedRand(1234);
    Load("[BANNERS]\nENABLED=1\nSHUFFLE=1\nFADEINTIME=0\nSTAYTIME=0\nFADEOUTTIME=0\nSHOWINTERVAL=0\n");
    ASSERT_TRUE(gBanners.enabled);
    std::vector<bool> shown(3, false);
    for (int i = 0; i < 60; ++i) {
        gBanners.NextPicture();
        ASSERT_GE(gBanners.current, 0);
        ASSERT_LT(gBanners.current, 3);
        shown[static_cast<size_t>(gBanners.current)] = true;
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true})); // still a shuffle of them all
    std::vector<int> after;
    for (int i = 0; i < 5; ++i)
        after.push_back(Rand());
    EXPECT_EQ(after, expected);
}

TEST_F(BannersTest, PauseEndsTheShowingAndHoldsTheFadeIn)
{
    Load("[BANNERS]\nENABLED=1\n");
    RunUntil(12.0);
    ASSERT_EQ(gBanners.state, Banners::kShowing);
    gGame.SetPaused(true);
    Step();
    EXPECT_EQ(gBanners.state, Banners::kFadingOut);
    RunUntil(13.0);
    EXPECT_EQ(gBanners.state, Banners::kWaiting);

    // Waiting: the timer runs on, but the fade-in waits for the pause to end.
    RunUntil(40.0);
    EXPECT_EQ(gBanners.state, Banners::kWaiting);
    EXPECT_GT(gBanners.waitTimer, gBanners.showInterval);
    gGame.SetPaused(false);
    Step();
    EXPECT_EQ(gBanners.state, Banners::kFadingIn);
}

TEST_F(BannersTest, ASessionRestartCountsAsNoTime)
{
    Load("[BANNERS]\nENABLED=1\n");
    RunUntil(5.0);
    EXPECT_FLOAT_EQ(gBanners.waitTimer, 5.0f);
    clock_ = 0.0; // the video manager's restart
    Step(0.0);
    EXPECT_FLOAT_EQ(gBanners.waitTimer, 5.0f);
    Step();
    EXPECT_FLOAT_EQ(gBanners.waitTimer, 5.25f);
}

TEST_F(BannersTest, MaximumAlphaAndFadesOfNoTime)
{
    struct Case {
        const char* maxAlpha;
        uint32_t full;
    };
    // Above 100 % the alpha would run into the colour's other bytes.
    for (const Case& c : {Case{"50", 127}, Case{"100", 255}, Case{"400", 255}, Case{"-20", 0}}) {
        gBanners.Release();
        gBanners.Reset();
        clock_ = 0.0;
        Load(std::string("[BANNERS]\nENABLED=1\nSHUFFLE=0\nFADEINTIME=0\nFADEOUTTIME=0\nMAXALPHA=") + c.maxAlpha + "\n");
        RunUntil(10.0);
        ASSERT_EQ(gBanners.state, Banners::kFadingIn);
        // A fade of no time ends within the frame at its end value.
        Step();
        EXPECT_EQ(gBanners.state, Banners::kShowing) << c.maxAlpha;
        EXPECT_EQ(Alpha(), c.full) << c.maxAlpha;
        uint32_t colour = 0;
        gBanners.sprite->GetScreenVertex(2, nullptr, nullptr, nullptr, nullptr, nullptr, &colour);
        EXPECT_EQ(colour & 0x00FFFFFFu, 0x00FFFFFFu) << c.maxAlpha;
        RunUntil(13.25);
        ASSERT_EQ(gBanners.state, Banners::kFadingOut);
        Step();
        EXPECT_EQ(gBanners.state, Banners::kWaiting);
        EXPECT_EQ(Alpha(), 0u);
        EXPECT_EQ(gBanners.current, 1);
    }
}

TEST_F(BannersTest, ValuesAreWholeNumbers)
{
    Load("// the banner rotation\n[banners]\nENABLED=1 STAYTIME=1.5\nSHOWINTERVAL=20 // seconds\nUNKNOWN=3\n"
         "\nFADEINTIME=7\n");
    EXPECT_FLOAT_EQ(gBanners.stayTime, 1.0f);
    EXPECT_FLOAT_EQ(gBanners.showInterval, 20.0f);
    EXPECT_FLOAT_EQ(gBanners.fadeInTime, 1.0f); // after the blank line the section is over
}

TEST_F(BannersTest, NoBannersWithoutConfigurationOrPictures)
{
    struct Case {
        const char* settings; // null: no file
        int pictures;
    };
    const Case cases[] = {
        {nullptr, 3},
        {"ENABLED=1\n", 3},
        {"[BANNERS]\nSHUFFLE=0\n", 3},
        {"[BANNERS]\nENABLED=0\n", 3},
        {"[BANNERS]\nENABLED=1\n", 0},
    };
    for (const Case& c : cases) {
        gBanners.Reset();
        std::filesystem::remove_all(std::filesystem::path(ContentDir()) / "Banners");
        Remount();
        if (c.settings)
            Load(c.settings, c.pictures);
        else
            gBanners.Load();
        EXPECT_FALSE(gBanners.enabled) << (c.settings ? c.settings : "no file");
        EXPECT_EQ(gBanners.sprite, nullptr);
        EXPECT_TRUE(gBanners.textures.empty());
        gBanners.Update(); // does nothing
    }
    // Without a picture the folder stays among the search paths.
    const std::vector<std::string> paths = GetFileLocator().GetSearchPaths(0);
    EXPECT_EQ(paths, (std::vector<std::string>{cubeFileLocator::NormalizePath("Banners")}));
}

TEST_F(BannersTest, PicturesThatDoNotLoadAreSkipped)
{
    device_->ScriptImageFor("banner2.tga", 0, 0, 0, 0, false);
    Load("[BANNERS]\nENABLED=1\n");
    EXPECT_EQ(gBanners.pictureCount, 2);
    EXPECT_TRUE(GetFileLocator().GetSearchPaths(0).empty());
}

TEST_F(BannersTest, TheStripSitsAtTheTopCentredOrAtTheLeft)
{
    struct Case {
        const char* align;
        float left, right;
    };
    for (const Case& c : {Case{"1", 320, 960}, Case{"0", 0, 640}, Case{"2", 0, 640}}) {
        gBanners.Release();
        gBanners.Reset();
        Load(std::string("[BANNERS]\nENABLED=1\nWIDTH=50\nHEIGHT=10\nALIGN=") + c.align + "\n");
        ASSERT_NE(gBanners.sprite, nullptr);
        const float corners[4][4] = {
            {c.left, 0, 0, 0}, {c.left, 72, 0, 1}, {c.right, 72, 1, 1}, {c.right, 0, 1, 0}};
        for (int i = 0; i < 4; ++i) {
            float x = -1, y = -1, u = -1, v = -1;
            uint32_t colour = 1;
            ASSERT_EQ(gBanners.sprite->GetScreenVertex(i, &x, &y, nullptr, &u, &v, &colour), 0);
            EXPECT_FLOAT_EQ(x, corners[i][0]) << c.align << " corner " << i;
            EXPECT_FLOAT_EQ(y, corners[i][1]) << c.align << " corner " << i;
            EXPECT_FLOAT_EQ(u, corners[i][2]) << c.align << " corner " << i;
            EXPECT_FLOAT_EQ(v, corners[i][3]) << c.align << " corner " << i;
            EXPECT_EQ(colour, 0x00FFFFFFu); // white, not yet visible
        }
    }
}

TEST_F(BannersTest, ReleaseFreesEveryPictureAndTheStrip)
{
    Load("[BANNERS]\nENABLED=1\n");
    ASSERT_EQ(cubeEngine::GetTextureList().GetCount(), 3);
    gBanners.Release();
    EXPECT_EQ(gBanners.sprite, nullptr);
    EXPECT_TRUE(gBanners.textures.empty());
    EXPECT_EQ(cubeEngine::GetTextureList().GetCount(), 0);
    gBanners.Update(); // nothing left to draw
}

TEST_F(BannersTest, StartState)
{
    const Banners banners;
    EXPECT_FALSE(banners.enabled);
    EXPECT_TRUE(banners.shuffle);
    EXPECT_EQ(banners.state, Banners::kWaiting);
    EXPECT_FLOAT_EQ(banners.fadeInTime, 1.0f);
    EXPECT_FLOAT_EQ(banners.fadeOutTime, 1.0f);
    EXPECT_FLOAT_EQ(banners.stayTime, 3.0f);
    EXPECT_FLOAT_EQ(banners.showInterval, 10.0f);
    EXPECT_FLOAT_EQ(banners.maxAlpha, 100.0f);
    EXPECT_EQ(banners.align, 1);
    EXPECT_FLOAT_EQ(banners.width, 1024.0f);
    EXPECT_FLOAT_EQ(banners.height, 256.0f);
    EXPECT_TRUE(banners.textures.empty());
    EXPECT_EQ(banners.sprite, nullptr);
}

} // namespace
