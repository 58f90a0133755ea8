// The showroom: the car's scene written and loaded on the worker (cockpit and mirror
// hidden, wheels turned, the car centred between its wheels, its scene file removed), the
// turntable's zoom, tilt, easing back and spin, the reloads that follow the chosen car,
// the menu's own loads beside the worker's, and the mask fading off the loaded car.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/vehicledisplay.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "Engine/cubeErrorTrack.h"
#include "App/Source/Presentation/vehgfx.h"
#include "AppOptionsTestSupport.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"
#include "support/RecordingDevice.h"

namespace {
using namespace tarn;

constexpr float kStep = 0.125f; // exact in binary: the countdowns reach 0 exactly

// A car: the view, the body, the wheels of `wheels` at x = +-0.8 and z = 1.3 (front) or
// -1.2 (rear), a cockpit and a mirror.
std::string CarTemplate(const std::vector<const char*>& wheels)
{
    std::string text = "VIEW=(showroom)\n{\nPOS=(0,0,0)\n}\nINSTANCE=(CAR)\n{\nMOVEABLE=(TRUE)\nMESHFILE=(body.ymk)\n";
    for (const char* wheel : wheels) {
        const bool left = wheel[0] == 'L', front = wheel[1] == 'F';
        text += std::string("INSTANCE=(") + wheel + ")\n{\nMOVEABLE=(TRUE)\nMESHFILE=(wheel.ymk)\nPOS=(" +
                (left ? "-0.8" : "0.8") + ",0.3," + (front ? "1.3" : "-1.2") + ")\n}\n";
    }
    text += "INSTANCE=(COCKPIT)\n{\nMESHFILE=(wheel.ymk)\n}\nINSTANCE=(MIRROR)\n{\nMESHFILE=(wheel.ymk)\n}\n}\n";
    return text;
}

// The turntable's tests: an engine on the recording device (which has the meshes'
// shaders) and screens for the cursor and the frame time.
// Runs the display's frames until its worker has ended and its load is taken in.
void UpdateUntilSettled(Options_VehicleDisplay& display)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        display.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (display.IsWorkerRunning() && std::chrono::steady_clock::now() < end);
}

class TurntableTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        screens_ = new tarn::test::TestScreens();
        // The car's meshes lie in a folder the engine searches.
        const std::filesystem::path meshes = root_ / "meshes";
        cubeEngine::AddSearchPath(meshes.string().c_str(), 0);
        for (const char* mesh : {"BODY", "WHEEL"}) {
            assetwriter::YmkMesh made = scene_testing::PointsMesh(mesh, {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}}, "PAINT");
            made.materials = {assetwriter::SimpleMaterial("PAINT", "paint.dds")};
            std::string file = mesh;
            for (char& c : file)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            testing_support::WriteWholeFile(meshes / (file + ".ymk"), assetwriter::YmkBytes(made));
        }
        testing_support::WriteWholeFile(meshes / "paint.dds", "image");
        WriteContentFile("GameData/Teams/Alpha/Alpha.car", "Number=1\nDescription=Alpha car\n");
        WriteContentFile("GameData/Teams/Beta/Beta.car", "Number=2\nDescription=Beta car\n");
        testing_support::WriteWholeFile(root_ / "four.gen", CarTemplate({"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"}));
        testing_support::WriteWholeFile(root_ / "one.gen", CarTemplate({"LFTIRE"}));
        testing_support::WriteWholeFile(root_ / "broken.gen", "VIEW=(v)\n{\n}\nINSTANCE=(CAR)\n{\nMESHFILE=(missing.ymk)\n}\n");
        VfsReset();
        SetPlatformFileSystemActive(1);
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
        const char* teams[] = {"ALPHA", "BETA"};
        for (int i = 0; i < 2; ++i) {
            VehicleInfo* entry = RaceSetup::GetVehicleAt(i);
            std::snprintf(entry->team, sizeof entry->team, "%s", teams[i]);
            entry->graphicsFile = (root_ / "four.gen").string();
        }
        RaceSetup::SetCurrentVehicleIndex(0);
        gVidMan.SetInputTimeStep(kStep);
        screens_->SetFrameDelta(kStep);
    }

    void TearDown() override
    {
        gVidMan.SetInputTimeStep(0.0);
        displays_.clear();
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    Options_VehicleDisplay* PlaceDisplay()
    {
        displays_.push_back(std::make_unique<Options_VehicleDisplay>());
        Options_VehicleDisplay* display = displays_.back().get();
        display->SetRect(100, 300, 100, 400);
        display->SetScreens(screens_);
        display->Init();
        return display;
    }

    tarn::test::TestScreens* screens_ = nullptr;
    std::vector<std::unique_ptr<Options_VehicleDisplay>> displays_;


    // The first frame notices the car, the second starts its load.
    static void LoadCar(Options_VehicleDisplay& display)
    {
        display.Update();
        display.Update();
        ASSERT_EQ(display.GetLoadState(), Options_SceneDisplay::kLoading);
        UpdateUntilSettled(display);
        ASSERT_EQ(display.GetLoadState(), Options_SceneDisplay::kLoaded);
    }

    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(gConfig.GetUserPath(0)))
            if (entry.path().filename().string().rfind("tmpvehicle", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    }

    static std::array<float, 3> Position(cubeInstance* instance)
    {
        std::array<float, 3> p{};
        instance->GetPosition(&p[0], &p[1], &p[2]);
        return p;
    }
    static float Roll(cubeInstance* instance)
    {
        float position[3], angles[3];
        instance->GetPose(position, angles);
        return angles[2];
    }
    static float Yaw(cubeInstance* instance)
    {
        float position[3], angles[3];
        instance->GetPose(position, angles);
        return angles[1];
    }

    // One frame with the cursor at (x, y).
    void Frame(Options_3DSpinner& display, int x, int y)
    {
        screens_->SetCursorPosition(x, y);
        display.Update();
    }
};

// The mask and the menu's own loads: screens with a page on the recording display device.
class ShowroomTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        screens_->SetFrameDelta(kStep);
    }
};

TEST_F(TurntableTest, TheLoaderShowsTheCarTurningAboutTheMiddleOfItsWheels)
{
    auto* display = PlaceDisplay();
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    cubeScene* scene = display->GetScene();
    ASSERT_NE(scene, nullptr);
    cubeInstance* root = Options_3DSpinner::GetModelRoot();
    ASSERT_NE(root, nullptr) << cubeErrorTrack::GetText();
    EXPECT_EQ(root->scene, scene);
    for (const char* hidden : {"COCKPIT", "MIRROR"}) {
        int visible = -1, rendered = -1;
        scene->FindInstance(hidden, root)->GetVisibility(&visible, &rendered);
        EXPECT_EQ(visible, 0) << hidden;
    }
    const struct {
        const char* name;
        float roll, x, z;
    } wheels[] = {{"LFTIRE", 0.038f, -0.8f, 1.25f},
                  {"RFTIRE", -0.038f, 0.8f, 1.25f},
                  {"LRTIRE", 0.013f, -0.8f, -1.25f},
                  {"RRTIRE", -0.013f, 0.8f, -1.25f}};
    for (const auto& w : wheels) {
        cubeInstance* wheel = scene->FindInstance(w.name, root);
        ASSERT_NE(wheel, nullptr) << w.name;
        EXPECT_NEAR(Roll(wheel), w.roll, 1e-6f) << w.name;
        const auto p = Position(wheel);
        EXPECT_NEAR(p[0], w.x, 1e-5f) << w.name;
        EXPECT_NEAR(p[1], 0.3f, 1e-5f) << w.name;
        EXPECT_NEAR(p[2], w.z, 1e-5f) << w.name;
    }
    // The names the car's load used are gone again, and so is its scene file.
    EXPECT_EQ(GetFileLocator().GetNamePrefix(), "");
    EXPECT_TRUE(GetFileLocator().GetSearchPaths(1).empty());
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(Options_VehicleDisplay::GetShownVehicle(), 0);
}

TEST_F(TurntableTest, OneWheelLeavesTheCarWhereItIsAndAFailedLoadLeavesNoModel)
{
    RaceSetup::GetVehicleAt(0)->graphicsFile = (root_ / "one.gen").string();
    auto* display = PlaceDisplay();
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    cubeInstance* root = Options_3DSpinner::GetModelRoot();
    ASSERT_NE(root, nullptr);
    const auto p = Position(display->GetScene()->FindInstance("LFTIRE", root));
    EXPECT_NEAR(p[0], -0.8f, 1e-6f);
    EXPECT_NEAR(p[2], 1.3f, 1e-6f);
    EXPECT_TRUE(TemporaryFiles().empty());

    // The other car's scene names a mesh that is not there.
    RaceSetup::GetVehicleAt(1)->graphicsFile = (root_ / "broken.gen").string();
    RaceSetup::SetCurrentVehicleIndex(1);
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    EXPECT_EQ(Options_3DSpinner::GetModelRoot(), nullptr);
    EXPECT_TRUE(TemporaryFiles().empty());
    // Without a model the turntable has nothing to do.
    display->OnPress();
    Frame(*display, 50, 50);
    display->OnPageLeave();
    EXPECT_EQ(display->GetLoadState(), Options_SceneDisplay::kNone);
}

TEST_F(TurntableTest, ZoomAndTiltStopAtTheirLimitsAndTheCameraDriftsBackAfterASecond)
{
    auto* display = PlaceDisplay();
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    Frame(*display, 200, 200);
    // The right button zooms by the cursor's vertical movement times the frame time.
    display->OnRightPress();
    Frame(*display, 200, 100); // 5 + 12.5, stopped at 10
    EXPECT_FLOAT_EQ(display->GetDistance(), 10.0f);
    Frame(*display, 200, 300); // 10 - 25, stopped at 4
    EXPECT_FLOAT_EQ(display->GetDistance(), 4.0f);
    display->OnRightRelease();
    // The left button tilts, within the camera's range.
    display->OnPress();
    Frame(*display, 200, 200); // up: -0.25 + 12.5
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetPitch(), Options_3DSpinner::kHighestPitch);
    Frame(*display, 200, 400); // down: -25 more
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetPitch(), Options_3DSpinner::kLowestPitch);
    EXPECT_FLOAT_EQ(display->GetDistance(), 4.0f);
    display->OnRelease();

    // For a second after the release nothing moves (the countdown reaches 0 after eight
    // frames and goes below it on the ninth).
    for (int i = 0; i < 9; ++i)
        Frame(*display, 200, 400);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetPitch(), Options_3DSpinner::kLowestPitch);
    EXPECT_FLOAT_EQ(display->GetDistance(), 4.0f);
    // Then pitch comes back at 1 radian and the distance at 5 units per second from below.
    Frame(*display, 200, 400);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetPitch(), Options_3DSpinner::kLowestPitch + kStep);
    EXPECT_FLOAT_EQ(display->GetDistance(), 4.0f + 5.0f * kStep);
    for (int i = 0; i < 10; ++i)
        Frame(*display, 200, 400);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetPitch(), Options_3DSpinner::kRestPitch);
    EXPECT_FLOAT_EQ(display->GetDistance(), 5.0f);

    // From above, 10 units per second, never passing 5.
    display->OnRightPress();
    Frame(*display, 200, 400);
    Frame(*display, 200, 360); // 5 + 5
    EXPECT_FLOAT_EQ(display->GetDistance(), 10.0f);
    display->OnRightRelease();
    for (int i = 0; i < 10; ++i)
        Frame(*display, 200, 360);
    EXPECT_FLOAT_EQ(display->GetDistance(), 10.0f - 10.0f * kStep);
    for (int i = 0; i < 5; ++i)
        Frame(*display, 200, 360);
    EXPECT_FLOAT_EQ(display->GetDistance(), 5.0f);
}

TEST_F(TurntableTest, TheModelTurnsInTheDirectionOfTheLastDragAndAFlickFadesOutInThreeSeconds)
{
    auto* display = PlaceDisplay();
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    cubeInstance* root = Options_3DSpinner::GetModelRoot();
    ASSERT_NE(root, nullptr);
    const float turn = 0.5f * kStep; // rotate multiplier 1

    // Left alone after a load (velocity 1) the model turns towards negative yaw.
    float yaw = Options_3DSpinner::GetModelYaw();
    Frame(*display, 200, 200);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetModelYaw(), yaw - turn);
    EXPECT_FLOAT_EQ(Yaw(root), Options_3DSpinner::GetModelYaw());

    // A slow drag to the left (velocity -2 / 0.125 / 2 = -8) then the cursor leaving the
    // model: only the constant turn, towards positive yaw.
    display->OnPress();
    Frame(*display, 198, 200);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetSpinVelocity(), -8.0f);
    display->OnMouseLeave();
    yaw = Options_3DSpinner::GetModelYaw();
    Frame(*display, 198, 200);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetModelYaw(), yaw + turn);

    // A flick to the right (velocity 80): a momentum on top that fades over 3 s.
    display->OnPress();
    Frame(*display, 218, 200);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetSpinVelocity(), 80.0f);
    display->OnMouseLeave();
    yaw = Options_3DSpinner::GetModelYaw();
    Frame(*display, 218, 200);
    const float momentum = 80.0f * 0.0002f * (1.0f - kStep / 3.0f);
    EXPECT_NEAR(Options_3DSpinner::GetModelYaw(), yaw - (momentum + turn), 1e-6f);
    for (int i = 0; i < 30; ++i)
        Frame(*display, 218, 200);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetTimeSinceDrag(), 3.0f);
    yaw = Options_3DSpinner::GetModelYaw();
    Frame(*display, 218, 200);
    EXPECT_NEAR(Options_3DSpinner::GetModelYaw(), yaw - turn, 1e-6f);

    // Releasing the button sets the velocity back to 1.
    display->OnPress();
    Frame(*display, 210, 200);
    display->OnRelease();
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetSpinVelocity(), 1.0f);
}

TEST_F(TurntableTest, ARotateMultiplierOfTwoDoublesTheTurn)
{
    auto* display = PlaceDisplay();
    LineParser reader;
    reader.SetLine("RotateMultiplier=2.0");
    reader.ClassifyLine();
    EXPECT_TRUE(display->ReadCustomData(&reader));
    EXPECT_FLOAT_EQ(display->GetRotateMultiplier(), 2.0f);
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    const float yaw = Options_3DSpinner::GetModelYaw();
    Frame(*display, 200, 200);
    EXPECT_FLOAT_EQ(Options_3DSpinner::GetModelYaw(), yaw - 2.0f * 0.5f * kStep);
}

TEST_F(TurntableTest, LoadsFollowTheChosenCar)
{
    auto* display = PlaceDisplay();
    // No car chosen: nothing loads.
    RaceSetup::SetCurrentVehicleIndex(-1);
    display->Update();
    display->Update();
    EXPECT_EQ(display->GetLoadState(), Options_SceneDisplay::kNone);
    EXPECT_FALSE(display->IsWorkerRunning());

    RaceSetup::SetCurrentVehicleIndex(0);
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    // Another car: the frame that notices it asks, the next one loads.
    RaceSetup::SetCurrentVehicleIndex(1);
    display->Update();
    EXPECT_TRUE(display->IsReloadRequested());
    display->Update();
    EXPECT_EQ(display->GetLoadState(), Options_SceneDisplay::kLoading);
    // A change during the load throws the running load away; the car chosen last is
    // loaded after it, so the view does not stay empty.
    RaceSetup::SetCurrentVehicleIndex(0);
    display->Update();
    display->Update();
    UpdateUntilSettled(*display);
    UpdateUntilSettled(*display);
    EXPECT_EQ(display->GetLoadState(), Options_SceneDisplay::kLoaded);
    EXPECT_NE(Options_3DSpinner::GetModelRoot(), nullptr);
    EXPECT_EQ(Options_VehicleDisplay::GetShownVehicle(), 0);
    EXPECT_TRUE(TemporaryFiles().empty());
    // Leaving the page drops the car; coming back loads it again.
    display->OnPageLeave();
    EXPECT_EQ(Options_3DSpinner::GetModelRoot(), nullptr);
    EXPECT_EQ(Options_VehicleDisplay::GetShownVehicle(), -1);
}

TEST_F(TurntableTest, TheMenusLetTheirCarGoBeforeTheEngineShutsDown)
{
    auto* display = PlaceDisplay();
    ASSERT_NO_FATAL_FAILURE(LoadCar(*display));
    ASSERT_NE(Options_3DSpinner::GetModelRoot(), nullptr);
    // The program's end: the video's shut-down, the engine's (which frees every scene it
    // lists), then the menus.
    gVidMan.Exit();
    EXPECT_EQ(display->GetScene(), nullptr);
    EXPECT_EQ(Options_3DSpinner::GetModelRoot(), nullptr);
    cubeEngine::Destroy(cubeEngine::GetInstance());
    displays_.clear();
}

TEST_F(TurntableTest, ASessionLoadWaitsForTheCarsLoadAndTheCarLoadsAgainAfterIt)
{
    auto* display = PlaceDisplay();
    display->Update();
    display->Update();
    ASSERT_EQ(display->GetLoadState(), Options_SceneDisplay::kLoading);
    Options_Screens::HoldSceneLoads(true);
    // The car's worker has ended and what it made is gone, before the session loads.
    EXPECT_FALSE(display->IsWorkerRunning());
    EXPECT_EQ(display->GetLoadState(), Options_SceneDisplay::kNone);
    EXPECT_EQ(display->GetScene(), nullptr);
    EXPECT_EQ(Options_3DSpinner::GetModelRoot(), nullptr);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(GetFileLocator().GetNamePrefix(), "");
    // No load starts while the session loads.
    for (int i = 0; i < 3; ++i)
        display->Update();
    EXPECT_FALSE(display->IsWorkerRunning());
    EXPECT_TRUE(display->IsReloadRequested());

    Options_Screens::HoldSceneLoads(false);
    display->Update();
    ASSERT_EQ(display->GetLoadState(), Options_SceneDisplay::kLoading);
    UpdateUntilSettled(*display);
    EXPECT_EQ(display->GetLoadState(), Options_SceneDisplay::kLoaded);
    EXPECT_NE(Options_3DSpinner::GetModelRoot(), nullptr);
}

TEST_F(TurntableTest, AShowroomDestroyedDuringTheCarsLoadOutlivesItsWorker)
{
    // The worker writes the car it loaded into the showroom: the showroom waits for it
    // while it is still whole (the sanitizer build sees a worker that writes into a
    // showroom whose own part is gone).
    for (int round = 0; round < 5; ++round) {
        auto* display = PlaceDisplay();
        display->Update();
        display->Update();
        ASSERT_TRUE(display->IsWorkerRunning());
        displays_.clear();
        EXPECT_EQ(Options_3DSpinner::GetModelRoot(), nullptr);
    }
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ShowroomTest, TheMenusOwnLoadsAreNeverResolvedThroughTheCarsNames)
{
    // With the car's name prefix in force "pic.tga" would be found as "ALPHA_pic.tga".
    WriteContentFile("UIData/Menu/Textures/pic.tga", testing_support::TgaFile32(4, 4, std::vector<uint32_t>(16, ~0u)));
    WriteContentFile("UIData/Menu/Textures/ALPHA_pic.tga", testing_support::TgaFile32(8, 8, std::vector<uint32_t>(64, ~0u)));
    WriteContentFile("GameData/Teams/Alpha/Alpha.car", "Number=1\nDescription=Alpha car\n");
    WriteContentFile("GameData/Teams/Beta/Beta.car", "Number=2\nDescription=Beta car\n");
    testing_support::WriteWholeFile(root_ / "car.gen", CarTemplate({"LFTIRE", "RFTIRE"}));
    VfsReset();
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
    const char* teams[] = {"ALPHA", "BETA"};
    for (int i = 0; i < 2; ++i) {
        std::snprintf(RaceSetup::GetVehicleAt(i)->team, sizeof RaceSetup::GetVehicleAt(i)->team, "%s", teams[i]);
        RaceSetup::GetVehicleAt(i)->graphicsFile = (root_ / "car.gen").string();
    }
    auto* display = Place(new Options_VehicleDisplay(), 100, 300, 100, 400);
    display->Init();
    MenuSurface* surface = screens_->LoadSurface("pic.tga", false, false, true);
    ASSERT_NE(surface, nullptr);
    for (int round = 0; round < 20; ++round) {
        RaceSetup::SetCurrentVehicleIndex(round % 2);
        display->Update();
        display->Update();
        ASSERT_TRUE(display->IsWorkerRunning());
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(surface->CreateTexture(0, 0, 0, 0));
            EXPECT_EQ(surface->width, 4) << round;
        }
        UpdateUntilSettled(*display);
    }
}

TEST_F(ShowroomTest, TheMaskStaysForAMomentThenFadesInThirteenSteps)
{
    auto* mask = Place(new Options_ShowroomMask(), 0, 100, 0, 100);
    mask->OnPageEnter();
    EXPECT_EQ(mask->GetAlpha(), 255);
    EXPECT_TRUE(mask->IsVisible());
    // 0.6 s: five frames of 0.125 s.
    for (int i = 0; i < 5; ++i) {
        mask->Update();
        EXPECT_EQ(mask->GetAlpha(), 255) << i;
    }
    // Then one step of 20 per frame, the last to 0, which hides the mask.
    std::vector<int> alphas;
    while (mask->IsVisible() && alphas.size() < 20) {
        mask->Update();
        alphas.push_back(mask->GetAlpha());
    }
    std::vector<int> expected;
    for (int a = 235; a >= 15; a -= 20)
        expected.push_back(a);
    expected.push_back(0);
    EXPECT_EQ(alphas, expected);
    EXPECT_FALSE(mask->IsVisible());
    // Leaving the page fades it in again.
    mask->OnPageLeave();
    EXPECT_TRUE(mask->IsFadingIn());
    mask->Update();
    EXPECT_EQ(mask->GetAlpha(), 20);
    // Coming back starts over.
    mask->OnPageEnter();
    EXPECT_EQ(mask->GetAlpha(), 255);
    EXPECT_FALSE(mask->IsFadingIn());
}

// The factory's names are tried on the game's own screens, not on the widget screens.
class ShowroomFactoryTest : public app_options_test::AppOptionsTest {};

TEST_F(ShowroomFactoryTest, TheTypeNamesMakeTheShowroomClassesAndTheMaskOnce)
{
    for (const char* name : {"APP_Picture_VehicleDisplay", "APP_Picture_MainPageVehicleDisplay"})
        Make<Options_VehicleDisplay>(name);
    // The screens only remember their unique gizmos; the page that takes one owns it.
    const std::unique_ptr<Options_ShowroomMask> mask = Make<Options_ShowroomMask>("App_Unique_ShowroomMask");
    EXPECT_EQ(screens_->CreateGizmo("App_Unique_ShowroomMask"), nullptr);
}

} // namespace
