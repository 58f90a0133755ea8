// The twenty cars of the default field loaded into the default track as a session loads
// them, each with its cube map of the track around it, drawn frame after frame from the
// first grid spot on EGL (Mesa's software rasteriser) and on the null back end: the maps
// come due once a second of frames, only near the camera, each refresh draws six faces,
// and a refresh leaves the frame the camera sees as it was.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "App/Source/Render/vidman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/DefaultContentRace.h"
#include "support/DefaultContentSession.h"
#include "support/TrackPoses.h"

namespace {

using namespace tarn;

// The maps' clock: 20 ms a frame.
int64_t gMapperTicks = 0;
int64_t ReadMapperTicks() { return gMapperTicks; }
int64_t MapperFrequency() { return 1000000000; }
constexpr int64_t kFrameTicks = 20000000;

// What the device was asked to draw for the maps: each refresh opens with the draw
// lists emptied (false) and closes with them emptied (true); the views drawn between.
struct MapDraws {
    int refreshes = 0;
    std::vector<cubeView*> faces;
    bool open = false;
};
MapDraws gDraws;

// The display device, counting the maps' refreshes and their face passes.
class CountingDevice : public cubeDirectX {
public:
    void ResetDrawLists(bool reset) override
    {
        gDraws.open = !reset;
        gDraws.refreshes += reset ? 0 : 1;
        cubeDirectX::ResetDrawLists(reset);
    }
    int RenderScene(cubeScene* scene, cubeView* view, bool clear) override
    {
        if (gDraws.open)
            gDraws.faces.push_back(view);
        return cubeDirectX::RenderScene(scene, view, clear);
    }
};

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// A kilometre above the first grid spot: beyond every map's range.
constexpr testing_support::TrackPose kFarAbove{"far_above", 1000.0f, 0.0f};

class CarReflectionMapsTest : public testing_support::DefaultContentSession {
protected:
    // The program on the back end with the default field's twenty computer-driven cars
    // loaded by the session load; the track's main view the only active one.
    void OpenSession(const char* graphics)
    {
        testing_support::UseSmallDisplay(kWidth, kHeight);
        cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* {
            return testing_support::SmallModeDevice(new CountingDevice, kWidth, kHeight);
        });
        ASSERT_TRUE(Start("trace=1", graphics));
        ASSERT_EQ(Enter(), 0);
        ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, testing_support::kDefaultEntries));
        gMapperTicks = 0;
        static const HiResTimer::Counter counter{&ReadMapperTicks, &MapperFrequency};
        cubeEngine::SetMapperCounter(&counter);
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        track_ = gVidMan.GetTrackScene();
        ASSERT_NE(track_, nullptr);
        view_ = testing_support::ShowOnlyMainView(track_, kWidth, kHeight);
        ASSERT_NE(view_, nullptr);
    }

    void CloseSession()
    {
        gGame.Post();
        EXPECT_EQ(Finish(), 0);
        testing_support::ResetProgramState();
        cubeEngine::SetMapperCounter(nullptr);
    }

    // The map that follows the car of the slot.
    cubeReflectionMapper* MapOf(const char* slot) const
    {
        for (int m = 0; m < track_->reflectionMappers.GetCount(); ++m) {
            cubeReflectionMapper* mapper = track_->reflectionMappers.GetAt(m);
            if (mapper->tracking && std::string(mapper->tracking->GetName()) == slot)
                return mapper;
        }
        return nullptr;
    }

    // Frames of 20 ms as the race frame draws them: the frames (from 1) in which the map
    // was refreshed, each checked to draw its six faces; refreshed counts every map's
    // refreshes. With a picture frame, that frame's back buffer and the one before it.
    std::vector<int> Frames(int count, const cubeReflectionMapper* mapper, int* refreshed,
                            int pictureFrame = 0, std::pair<std::vector<uint32_t>, std::vector<uint32_t>>* pictures = nullptr)
    {
        std::vector<int> frames;
        for (int frame = 1; frame <= count; ++frame) {
            gMapperTicks += kFrameTicks;
            gDraws = MapDraws();
            testing_support::DrawTrackFrame();
            *refreshed += gDraws.refreshes;
            int faces = 0;
            for (const cubeView* face : gDraws.faces)
                faces += face >= mapper->views && face < mapper->views + mapper->viewCount ? 1 : 0;
            if (faces > 0) {
                EXPECT_EQ(faces, 6) << "frame " << frame;
                frames.push_back(frame);
            }
            if (pictures && (frame == pictureFrame - 1 || frame == pictureFrame)) {
                int width = 0, height = 0;
                std::vector<uint32_t>& picture = frame == pictureFrame ? pictures->second : pictures->first;
                EXPECT_EQ(cubeEngine::GetDevice()->GetAPIDevice()->ReadBackBuffer(&picture, &width, &height),
                          plat::gfx::kOk);
            }
        }
        return frames;
    }

    cubeScene* track_ = nullptr;
    cubeView* view_ = nullptr;
};

TEST_F(CarReflectionMapsTest, TheFirstCarsMapComesDueOnceASecondNearTheCameraAndNeverFarFromIt)
{
    for (const char* graphics : {kSoftwareEgl, kNullGraphics}) {
        SCOPED_TRACE(graphics);
        OpenSession(graphics);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(track_->reflectionMappers.GetCount(), testing_support::kDefaultEntries);
        cubeReflectionMapper* first = MapOf("SLOT000");
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->GetName(), "CARENV");
        EXPECT_EQ(first->reflectorList.GetCount(), 4);

        testing_support::PlaceAtPose(view_, testing_support::kTrackPoses[0]);
        int refreshed = 0;
        std::pair<std::vector<uint32_t>, std::vector<uint32_t>> pictures;
        const bool drawn = std::string(graphics) == kSoftwareEgl;
        EXPECT_EQ(Frames(500, first, &refreshed, drawn ? 100 : 0, drawn ? &pictures : nullptr),
                  (std::vector<int>{50, 100, 150, 200, 250, 300, 350, 400, 450, 500}));
        EXPECT_GE(refreshed, 10);
        ASSERT_NE(first->GetTexture(), nullptr);
        EXPECT_EQ(first->GetTexture()->width, 64);
        if (drawn) {
            // Nothing moves between the frames: the refresh in the second of them drew only
            // into the maps.
            ASSERT_EQ(pictures.first.size(), size_t(kWidth) * kHeight);
            EXPECT_TRUE(pictures.first == pictures.second) << "a map's refresh changed the camera's frame";
        }

        testing_support::PlaceAtPose(view_, kFarAbove);
        refreshed = 0;
        EXPECT_TRUE(Frames(500, first, &refreshed).empty());
        EXPECT_EQ(refreshed, 0);
        for (int m = 0; m < track_->reflectionMappers.GetCount(); ++m)
            EXPECT_TRUE(track_->reflectionMappers.GetAt(m)->flags & kMapperOutOfRange) << m;
        CloseSession();
    }
}

} // namespace
