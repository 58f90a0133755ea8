// The in-race HUD of the default content as a player sees it: the program started without
// menus ("skipoptions") on EGL with Mesa's software rasteriser in a 1024 x 768 window, its
// session on the grid before the start and seen from the starting view, a frame drawn as
// the race frame draws it with the HUD, the pit board and a message over the track, and
// that frame compared with the stored reference picture. The HUD shows: the message's
// letters, the pit board and the race HUD page's boxes (position, start lights, rev
// counter) change their rectangles against the same frame without them, and the sky
// between them stays as it was.
//
// The reference lives compressed in tests/data/render/ with the track's pictures; the
// build target render_reference_update writes it anew with VORANTE_WRITE_RENDER_REFERENCES=1.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "support/DefaultContentRace.h"
#include "support/DefaultContentSession.h"
#include "support/Pictures.h"
#include "support/ReferencePictures.h"
#include "support/TrackPoses.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
using testing_support::Picture;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The message box across the top of the screen: its height is 0.14 of the screen's. The
// message centre draws its text lines only, never the box's quad, so the message shows
// as letters in its first line (0.035 of the screen's height).
constexpr int kMessageBoxHeight = 108;
constexpr int kMessageLineHeight = 26;
// The letters of the one-line message change at least this many pixels.
constexpr int kLeastMessagePixels = 500;
// The pit board stands in the top right corner, high or below the timing column.
constexpr int kPitBoardLeft = kWidth - 300;
constexpr int kPitBoardBottom = 240;
// The race HUD page's boxes in the player's default layout: the position box at the top
// left, the start lights in the middle at 0.32 of the height, the rev counter at the
// bottom right; and the sky between the boxes and above the lights, where none draws.
struct Area {
    int left, top, right, bottom;
};
constexpr Area kPositionBox = {0, 0, 240, 110};
constexpr Area kStartLights = {490, 200, 535, 290};
constexpr Area kRevCounter = {770, 530, kWidth, kHeight};
constexpr Area kOpenSky = {250, 40, 780, 190};
// The posted message and its colour, far from anything the track shows.
constexpr const char* kMessage = "HUD PICTURE CHECK";
constexpr uint32_t kMessageColour = 0xFF20E0E0;
constexpr int kColourTolerance = 8;
// Frames run before the picture: the session settles on the grid well before its start.
constexpr int kSettleFrames = 30;

class HudPicturesTest : public testing_support::DefaultContentSession {
protected:
    void TearDown() override
    {
        if (sessionLoaded_)
            gGame.Post();
        DefaultContentSession::TearDown();
    }

    // The program without menus on EGL at 1024 x 768, its session loaded and run on the
    // fixed frame clock until it has settled on the grid.
    void StartSession()
    {
        ASSERT_NO_FATAL_FAILURE(StartInWindow(kWidth, kHeight, "skipoptions", kSoftwareEgl));
        cubeDirectX* device = cubeEngine::GetDirectX();
        ASSERT_TRUE(device && device->GetAPI());
        ASSERT_STREQ(device->GetAPI()->BackendName(), "egl");
        // The game seeds its random numbers from the clock; the picture's session takes a
        // fixed seed, so that the field stands the same on every run.
        gRandomSource.InitFromSeed(26);
        gPlayerFile[pf::LabelsNumberOfLabels].Set(3);
        ASSERT_EQ(gGame.Setup(), 0);
        ASSERT_EQ(gGame.LoadSession(), 0);
        sessionLoaded_ = true;
        ASSERT_EQ(gVidMan.GetScreenWidth(), kWidth);
        ASSERT_EQ(gVidMan.GetScreenHeight(), kHeight);
        ASSERT_TRUE(testing_support::FixedFrameClock::Drive());
        for (int i = 0; i < kSettleFrames; ++i)
            ASSERT_EQ(testing_support::FixedFrameClock::Frame(), 0) << "frame " << i;
        ASSERT_EQ(gGame.GetState(), kStateRunning);
    }

    // One frame as the race frame draws it, with or without the HUD's step and a message,
    // saved after the HUD and the message centre drew and before the frame ends.
    Picture DrawFrame(bool withHud)
    {
        MessageCenter::Clear();
        gVidMan.BeginFrame();
        Render::Frame();
        if (withHud) {
            OnScreen::Update();
            MessageCenter::Post(kMessage, 0, kMessageColour, 5.0f);
        }
        MessageCenter::Update();
        Picture picture;
        const fs::path file = root_ / (withHud ? "hud.bmp" : "track.bmp");
        EXPECT_EQ(cubeEngine::GetDevice()->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), file.c_str(), 0, 0,
                                                             kWidth, kHeight),
                  0)
            << cubeErrorTrack::GetText();
        std::string error;
        EXPECT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(file), &picture, &error)) << error;
        gVidMan.EndFrame();
        gVidMan.Present(true);
        return picture;
    }

    // The picture against its reference (or, with references being written, as it).
    static void MatchReference(const std::string& name, const Picture& picture)
    {
        testing_support::MatchReference(name, picture, name);
    }

    // The pixels of the rectangle that differ between the pictures.
    static int CountChanged(const Picture& a, const Picture& b, int left, int top, int right, int bottom)
    {
        int changed = 0;
        for (int y = std::max(0, top); y < std::min(a.height, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(a.width, right); ++x)
                changed += testing_support::PixelsDiffer(a.At(x, y), b.At(x, y));
        return changed;
    }

    // The pixels of the rectangle within the tolerance of the colour.
    static int CountColour(const Picture& picture, uint32_t rgb, int left, int top, int right, int bottom)
    {
        const uint8_t bgr[3] = {uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF)};
        int count = 0;
        for (int y = std::max(0, top); y < std::min(picture.height, bottom); ++y)
            for (int x = std::max(0, left); x < std::min(picture.width, right); ++x)
                count += !testing_support::PixelsDiffer(picture.At(x, y), bgr, kColourTolerance);
        return count;
    }

    bool sessionLoaded_ = false;
};

TEST_F(HudPicturesTest, HudOverTheGridShowsAndMatchesItsReference)
{
    StartSession();
    ASSERT_FALSE(HasFatalFailure());
    TvOverlayMan::ShowPitBoard(true);
    const Picture track = DrawFrame(false);
    const Picture hud = DrawFrame(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(hud.width, kWidth);
    ASSERT_EQ(hud.height, kHeight);
    MatchReference("hud", hud);

    // Between the position box and the pit board, the message's first line.
    const int inLine = CountChanged(track, hud, kPositionBox.right, 0, kPitBoardLeft, kMessageLineHeight);
    EXPECT_GE(inLine, kLeastMessagePixels)
        << "the message hardly shows; the pictures are " << testing_support::KeepPicture("hud.bmp", hud) << " and "
        << testing_support::KeepPicture("hud_without.bmp", track);
    const auto changed = [&](const Area& a) { return CountChanged(track, hud, a.left, a.top, a.right, a.bottom); };
    EXPECT_GT(changed(kPositionBox), 0) << "no position box";
    EXPECT_GT(changed(kStartLights), 0) << "no start lights";
    EXPECT_GT(changed(kRevCounter), 0) << "no rev counter";
    EXPECT_EQ(changed(kOpenSky), 0) << "drawn between the HUD's boxes";
    EXPECT_GT(CountChanged(track, hud, kPitBoardLeft, 0, kWidth, kPitBoardBottom), 0) << "no pit board";
    EXPECT_GT(CountColour(hud, kMessageColour & 0xFFFFFF, 0, 0, kWidth, kMessageBoxHeight), 20)
        << "the message's letters are not in its colour";
}

} // namespace
