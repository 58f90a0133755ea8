// The default track's sky and light as the weather sets them, on EGL with Mesa's software
// rasteriser: at noon the day sky shows at the top of the frame and the night lamp is
// off; at nine in the evening the night sky is dark and the lamp and its light are on;
// in the rain the scene's ambient colour and fog are the rainy day's; the sun's disc lies
// toward the sun; the lens flare finds its pictures and its occlusion queries.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeView.h"
#include "support/DefaultContentSession.h"
#include "support/Pictures.h"
#include "support/ReferencePictures.h"
#include "support/TrackPoses.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
using testing_support::Picture;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The rows at the top of the frame that show only sky from the level pose.
constexpr int kSkyRows = 20;

struct Colour {
    double r = 0, g = 0, b = 0;
};

class SkyPicturesTest : public testing_support::DefaultContentSession {
protected:
    void SetUp() override
    {
        testing_support::DefaultContentSession::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenDefaultTrack(kWidth, kHeight, kSoftwareEgl, 0, &view_));
        testing_support::PlaceAtPose(view_, testing_support::kTrackPoses[0]);
        // The sky box follows the eye of the camera manager's view.
        eye_.view = view_;
        CamMan::activeManager = &eye_;
        Weather::Init();
    }

    // The weather restarted with that Weather option, at that time of day.
    void StartWeather(int option, float timeOfDay)
    {
        Weather::ApplyMode(option, true);
        Weather::Restart(false);
        StewardSaveRecord record;
        Steward::SaveState(record);
        record.timeOfDay = timeOfDay;
        ASSERT_TRUE(Steward::RestoreState(record));
        // The lamps follow the light of the frame before.
        Weather::Update();
        Weather::Update();
    }

    // One frame; its picture, also kept for a person to look at under the name.
    Picture Draw(const std::string& name)
    {
        testing_support::DrawTrackFrame();
        const fs::path file = root_ / (name + ".bmp");
        EXPECT_EQ(cubeEngine::GetDevice()->SaveSurfaceToFile(cubeEngine::GetScreenSurface(0), file.c_str(), 0, 0,
                                                             kWidth, kHeight),
                  0);
        Picture picture;
        std::string error;
        EXPECT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(file), &picture, &error)) << error;
        testing_support::KeepPicture(name + ".bmp", picture);
        gVidMan.Present(false);
        return picture;
    }

    // The mean colour of the top rows.
    static Colour SkyColour(const Picture& picture)
    {
        Colour sum;
        int n = 0;
        for (int y = 0; y < kSkyRows && y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x, ++n) {
                const uint8_t* p = &picture.bgr[static_cast<size_t>((y * picture.width + x) * 3)];
                sum.b += p[0];
                sum.g += p[1];
                sum.r += p[2];
            }
        return {sum.r / n, sum.g / n, sum.b / n};
    }

    static cubeLight* NightLight()
    {
        cubeScene* scene = gVidMan.GetTrackScene();
        PtrList<cubeLight>& omni = scene->LightList(kLightOmni);
        for (int i = 0; i < omni.GetCount(); ++i)
            if (std::string(omni.GetAt(i)->GetName()) == "NIGHTLIGHT01")
                return omni.GetAt(i);
        return nullptr;
    }

    static bool Shown(cubeInstance* instance)
    {
        int visible = 0, rendered = 0;
        instance->GetVisibility(&visible, &rendered);
        return visible != 0 && rendered != 0;
    }

    void TearDown() override
    {
        CamMan::activeManager = nullptr;
        testing_support::DefaultContentSession::TearDown();
    }

    cubeView* view_ = nullptr;
    StaticCameraManager eye_;
};

TEST_F(SkyPicturesTest, NoonShowsTheDaySkyAndNightTheDarkSkyWithTheLampOn)
{
    ASSERT_NE(Weather::skyBox, nullptr);
    ASSERT_EQ(Weather::nightLights.size(), 1u);
    ASSERT_NE(NightLight(), nullptr);

    StartWeather(1, 43200.0f);
    float weights[Weather::kPhaseCount];
    float sun[3];
    Weather::GetSunDirection(43200.0f, sun);
    Weather::ComputePhaseWeights(sun[1], 43200.0f, weights);
    EXPECT_FLOAT_EQ(weights[Weather::kDay], 1.0f);
    const Colour noon = SkyColour(Draw("sky_noon"));
    // Blue above, and bright.
    EXPECT_GT(noon.b, noon.r + 30);
    EXPECT_GT(noon.b, 120);
    EXPECT_FALSE(NightLight()->IsActive());
    EXPECT_FALSE(Shown(Weather::nightLights[0]));

    StartWeather(1, 75600.0f);
    Weather::GetSunDirection(75600.0f, sun);
    Weather::ComputePhaseWeights(sun[1], 75600.0f, weights);
    EXPECT_FLOAT_EQ(weights[Weather::kNight], 1.0f);
    EXPECT_FLOAT_EQ(weights[Weather::kDay], 0.0f);
    const Colour night = SkyColour(Draw("sky_night"));
    EXPECT_LT(night.r + night.g + night.b, 0.25 * (noon.r + noon.g + noon.b));
    EXPECT_TRUE(NightLight()->IsActive());
    EXPECT_TRUE(Shown(Weather::nightLights[0]));
}

TEST_F(SkyPicturesTest, TheSunsDiscLiesTowardTheSunFromTheEye)
{
    ASSERT_NE(Weather::sunInstance, nullptr);
    ASSERT_GT(Weather::sunInstance->geometries.GetCount(), 0);
    // Morning, afternoon and just below the horizon at dusk.
    for (const float timeOfDay : {30000.0f, 54000.0f, 68700.0f}) {
        SCOPED_TRACE(timeOfDay);
        StartWeather(1, timeOfDay);
        Draw("sky_sun");
        float sun[3];
        Weather::GetSunDirection(timeOfDay, sun);
        float eye[3];
        view_->GetPosition(&eye[0], &eye[1], &eye[2]);
        cubeGeometry* disc = Weather::sunInstance->geometries.GetAt(0);
        disc->GetCenter(nullptr, nullptr, nullptr);
        // The disc stands over the eye's height at the world's vertical axis, far enough
        // for the eye's own place on the track not to matter. It follows the sun light,
        // which always shines down: a sun below the horizon shows as high above it.
        float toward[3] = {disc->worldCentre[0], disc->worldCentre[1] + eye[1], disc->worldCentre[2]};
        const float length = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]);
        ASSERT_GT(length, 0.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(toward[c] / length, c == 1 ? std::fabs(sun[c]) : sun[c], 0.05f) << c;
    }
}

TEST_F(SkyPicturesTest, TheLensFlareLoadsBothPicturesAndItsQueries)
{
    ASSERT_TRUE(SpecialFX::ReadTecFile((generated_ + "/GameData/Locations/Varlo/specialfx.tec").c_str()));
    ASSERT_EQ(LensFlare::elementCount, 2);
    LensFlare::Init();
    EXPECT_TRUE(LensFlare::ready);
    for (int i = 0; i < LensFlare::elementCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(LensFlare::elements[i].texture, 0);
        EXPECT_NE(LensFlare::textures[LensFlare::elements[i].texture], nullptr);
        EXPECT_NE(LensFlare::elements[i].polygon, nullptr);
    }
    LensFlare::Post();
    EXPECT_FALSE(LensFlare::ready);
}

TEST_F(SkyPicturesTest, RainGivesTheRainyDaysAmbientAndFog)
{
    gPlayerFile[pf::RainAmount].Set(1.0f);
    StartWeather(2, 43200.0f);
    ASSERT_FLOAT_EQ(Weather::rain, 1.0f);
    cubeScene* scene = gVidMan.GetTrackScene();
    // The rainy day's colours: ambient 105, 105, 105 and fog 100, 104, 103.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(scene->ambientColor[c], 105.0f / 255.0f, 1e-6f);
    EXPECT_EQ(scene->GetFogColorPacked() & 0xFFFFFFu, (100u << 16) | (104u << 8) | 103u);
    Draw("sky_rain");
}

} // namespace
