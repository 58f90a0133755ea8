// The render module: its life-cycle lines, the visible-vehicle limit (the scores, the
// threshold, what a car gaining or losing its place gets), Alt+F12, the capture picture
// of each frame and the full-screen fade.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/TextureTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "Platform/Window/Window.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using testing_support::ProgramTest;
namespace fs = std::filesystem;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kLeftAlt = 0x38;
constexpr int kLeftCtrl = 0x1D;
constexpr int kF12 = 0x58;
// Every test car stands around this point, away from the origin.
const Vec3 kBase(1000.0f, 0.0f, 2000.0f);
// The garage spots of cars not meant to be at theirs.
const Vec3 kFarGarage(-9000.0f, 0.0f, -9000.0f);

// The visible-vehicle limit on a field of cars, each car's main instance with a child
// whose shadow is on, seen from an onboard camera (kind 0) that looks along +z.
class RenderLimitTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gVidMan.SetTrackScene(&scene_);
        camera_.orientation = Vec3(0.0f, kPi, 0.0f);
        CamMan::cameraOverride = &camera_;
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
    }

    void TearDown() override
    {
        CamMan::cameraOverride = nullptr;
        // The instances are the scene's, which goes with the fixture.
        for (int i = 0; i < DynMan::kSlotRecords; ++i)
            Graphics(i).root = nullptr;
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // Cars 0..count-1 in the list, the other slots free, car 0 viewed unless said
    // otherwise, every car drawn and standing at kBase.
    void MakeField(int count, bool viewed = true)
    {
        for (int i = count; i < DynMan::kDriverSlots; ++i)
            Car(i).SetController(kControllerNone, false);
        for (int i = 0; i < count; ++i) {
            Car(i).SetController(kControllerComputer, false);
            Steward::SetSlotGarageSpot(i, kFarGarage, Vec3());
            char name[16];
            std::snprintf(name, sizeof name, "SLOT%03d", i);
            cubeInstance* root = nullptr;
            cubeInstance* body = nullptr;
            ASSERT_EQ(scene_.CreateEmptyInstance(&root, name, kInstanceMoveable), 0);
            ASSERT_EQ(scene_.CreateEmptyInstance(&body, "BODY", 0), 0);
            root->AttachChild(body);
            auto* geometry = new cubeGeometry;
            geometry->owner = body;
            body->geometries.PushBack(geometry, false);
            ASSERT_EQ(body->CreateShadowObject(geometry, nullptr, 64, 64, 0), 0);
            body->SetShadowActive(true, false);
            Graphics(i).root = root;
            Place(i, Vec3());
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        ASSERT_EQ(gDynMan.GetActiveCount(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(gDynMan.GetListEntry(i), &gDynMan.GetSlot(i));
        if (viewed)
            gDynMan.SetViewedVehicle(0);
        Render::Restart();
    }

    static Vehicle& Car(int i) { return gDynMan.GetSlot(i).GetVehicle(); }
    static VehGraphics& Graphics(int i) { return Car(i).GetGraphics(); }
    static void Place(int i, const Vec3& offset) { Car(i).SetPose(kBase + offset, Vec3()); }
    // A car whose garage spot is where it stands.
    static void AtGarage(int i)
    {
        Vec3 reference, angles;
        Car(i).GetPlacement(reference, angles);
        Steward::SetSlotGarageSpot(i, reference, angles);
    }
    // A car the limit hid in an earlier frame.
    static void Hidden(int i)
    {
        Render::drawnFlags[i] = 0;
        Graphics(i).root->SetVisibility(0, 0, 1);
        Graphics(i).root->SetShadowActive(false, true);
    }

    static bool Shown(int i)
    {
        int visible = 0, rendered = 0;
        Graphics(i).root->GetVisibility(&visible, &rendered);
        return visible && rendered;
    }
    // Hidden the way the limit hides a car: the root and its child not visible, not
    // rendered, the child's shadow off.
    static void ExpectHiddenByLimit(int i)
    {
        cubeInstance* root = Graphics(i).root;
        cubeInstance* body = root->children.GetAt(0);
        int visible = 1, rendered = 1;
        root->GetVisibility(&visible, &rendered);
        EXPECT_EQ(visible + rendered, 0) << "car " << i;
        body->GetVisibility(&visible, &rendered);
        EXPECT_EQ(visible + rendered, 0) << "car " << i;
        EXPECT_FALSE(body->geometries.GetAt(0)->shadowObject->flags & cubeShadowObject::kActive) << "car " << i;
    }
    static std::vector<int> DrawnFlags(int count)
    {
        return std::vector<int>(Render::drawnFlags, Render::drawnFlags + count);
    }

    cubeScene scene_;
    kovCam::kovLocalCam camera_;
};

TEST_F(RenderLimitTest, LifeCycleLinesAreTracedAtLevelTwoAndRestartCountsEveryCarDrawn)
{
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        fs::remove(fs::path(UserDir()) / "UserData/Log/trace.txt");
        Trace::Reset();
        Trace::SetLevelFromCommandLine(("trace=" + std::to_string(level)).c_str(), UserDir() + "/UserData/Log/");
        Render::Init();
        Render::Restart();
        Render::Post();
        const std::string trace = ReadTrace();
        for (const char* line : {"Entered Render::Init()", "Entered Render::Restart()", "Entered Render::Post()"})
            EXPECT_EQ(trace.find(line) != std::string::npos, level == 2) << line;
    }
    for (uint8_t flag : Render::drawnFlags)
        ASSERT_EQ(flag, 1);
    EXPECT_EQ(Render::limitVehicles, 1);
}

TEST_F(RenderLimitTest, AnOnboardCameraDrawsTheLimitsNumberOfNearestCars)
{
    // Cars 10 m apart straight ahead; "Max Visible Vehicles" 10.
    const struct {
        const char* name;
        int cars;
        int32_t cameraKind;
        int drawn;
    } cases[] = {{"12 cars onboard", 12, kovCam::kLocal, 10},
                 {"10 cars onboard", 10, kovCam::kLocal, 10},
                 {"12 cars trackside static", 12, kovCam::kStatic, 12},
                 {"12 cars trackside tracking", 12, kovCam::kTracking, 12}};
    gPlayerFile[pf::MaxVisibleVehicles].Set(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeField(c.cars);
        for (int i = 1; i < c.cars; ++i)
            Place(i, Vec3(0.0f, 0.0f, 10.0f * i));
        camera_.kind = c.cameraKind;
        Render::LimitVisibleVehicles();
        for (int i = 0; i < c.cars; ++i) {
            EXPECT_EQ(Render::drawnFlags[i], i < c.drawn ? 1 : 0) << "car " << i;
            if (i < c.drawn)
                EXPECT_TRUE(Shown(i)) << "car " << i;
            else
                ExpectHiddenByLimit(i);
        }
        // Turned away, every car comes back.
        camera_.kind = kovCam::kStatic;
        Render::LimitVisibleVehicles();
        EXPECT_EQ(DrawnFlags(c.cars), std::vector<int>(c.cars, 1));
    }
}

TEST_F(RenderLimitTest, ScoresSetWhichCarsKeepTheirPlace)
{
    // Car 0 is viewed; every car drawn unless listed hidden. Two cars tied at the
    // threshold both lose their place, which shows their scores equal.
    struct CarEntry {
        Vec3 offset;
        bool hidden = false;
        bool atGarage = false;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        int limit;
        float cameraYaw;
        std::vector<CarEntry> cars;
        std::vector<int> drawn;
    } cases[] = {
        {"a drawn car 52 m ahead keeps its place before a hidden one at 49 m (-5, 47, 49)",
         2, kPi, {{}, {{0, 0, 52}}, {{0, 0, 49}, true}}, {1, 1, 0}},
        {"40 m behind scores as 8 m ahead: tied, both hidden",
         2, kPi, {{}, {{0, 0, -40}}, {{0, 0, 8}}, {{0, 0, 7.5f}}}, {1, 0, 0, 1}},
        {"40 m behind beats 8.5 m ahead",
         2, kPi, {{}, {{0, 0, -40}}, {{0, 0, 8.5f}}, {{0, 0, 9}}}, {1, 1, 0, 0}},
        {"only the camera's line counts a fifth: 40 m to the side is 40",
         2, kPi, {{}, {{40, 0, 0}}, {{0, 0, 39}}, {{0, 0, 41}}}, {1, 0, 1, 0}},
        {"the camera turned round: +z is behind it",
         2, 0.0f, {{}, {{0, 0, 40}}, {{0, 0, -8}}, {{0, 0, -7.5f}}}, {1, 0, 0, 1}},
        {"at its garage spot 10 m ahead scores as 20 m ahead: tied, both hidden",
         2, kPi, {{}, {{0, 0, 10}, false, true}, {{0, 0, 20}}}, {1, 0, 0}},
        {"at its garage spot 10 m ahead loses to 19 m ahead",
         2, kPi, {{}, {{0, 0, 10}, false, true}, {{0, 0, 19}}}, {1, 0, 1}},
        {"a hidden car 3 m nearer does not take a drawn car's place",
         2, kPi, {{}, {{0, 0, 30}}, {{0, 0, 27}, true}}, {1, 1, 0}},
        {"a hidden car more than 5 m nearer does",
         2, kPi, {{}, {{0, 0, 30}}, {{0, 0, 24}, true}}, {1, 0, 1}},
        {"a car placed nowhere (NaN) is hidden first; the others keep their order",
         3, kPi, {{}, {{nan, 0, 5}}, {{0, 0, 10}}, {{0, 0, 20}}}, {1, 0, 1, 1}},
        {"a car at infinity likewise",
         3, kPi, {{}, {{0, 0, 20}}, {{inf, 0, 0}}, {{0, 0, 10}}}, {1, 1, 0, 1}},
        {"a NaN car first among the surplus",
         2, kPi, {{}, {{0, 0, 10}}, {{0, nan, 0}}, {{0, 0, 20}}, {{0, 0, 5}}}, {1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gPlayerFile[pf::MaxVisibleVehicles].Set(c.limit);
        camera_.orientation = Vec3(0.0f, c.cameraYaw, 0.0f);
        const int count = static_cast<int>(c.cars.size());
        MakeField(count);
        for (int i = 0; i < count; ++i) {
            Place(i, c.cars[i].offset);
            if (c.cars[i].hidden)
                Hidden(i);
            if (c.cars[i].atGarage)
                AtGarage(i);
        }
        Render::LimitVisibleVehicles();
        EXPECT_EQ(DrawnFlags(count), c.drawn);
        for (int i = 0; i < count; ++i)
            if (!c.drawn[i])
                ExpectHiddenByLimit(i);
    }
}

TEST_F(RenderLimitTest, ACarRegainingItsPlaceReappliesItsViewModeAndTheLimitHidesWithoutTheExcludeBit)
{
    gPlayerFile[pf::MaxVisibleVehicles].Set(2);
    MakeField(3);
    Place(1, Vec3(0, 0, 10));
    Place(2, Vec3(0, 0, 30));
    Graphics(1).viewMode = 3;
    Graphics(2).viewMode = 1;
    Hidden(1);
    Render::LimitVisibleVehicles();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 0}));
    // Car 1 is drawn the way its own view mode draws it; the limit itself shows nothing.
    EXPECT_EQ(Graphics(1).viewMode, 3);
    EXPECT_FALSE(Shown(1));
    EXPECT_EQ(Graphics(2).viewMode, 1);
    ExpectHiddenByLimit(2);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Graphics(i).root->flags & kInstanceExcluded) << "car " << i;

    // Once its graphics are loaded, a car seen from outside comes back whole when it moves
    // nearer than another one, and a car seen from the cockpit keeps only its root shown.
    gDynMan.GetSlot(2).SetShown(true);
    Graphics(2).graphicsReady = true;
    Graphics(2).viewMode = VehGraphics::kViewModeExternal;
    Place(2, Vec3(0, 0, 3)); // nearer than car 1's 10 m less the drawn car's 5 m
    Render::LimitVisibleVehicles();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(Shown(2));
    int visible = 0, rendered = 0;
    Graphics(2).root->children.GetAt(0)->GetVisibility(&visible, &rendered);
    EXPECT_TRUE(visible && rendered);
    Graphics(2).SetViewMode(VehGraphics::kViewModeCockpit);
    Graphics(2).root->GetVisibility(&visible, &rendered);
    EXPECT_TRUE(visible && !rendered);
    Graphics(2).root->children.GetAt(0)->GetVisibility(&visible, &rendered);
    EXPECT_FALSE(visible || rendered);
    // A car whose slot has left the world stays hidden whatever it is asked for.
    gDynMan.GetSlot(2).SetShown(false);
    Graphics(2).SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_EQ(Graphics(2).viewMode, VehGraphics::kViewModeHidden);
    EXPECT_FALSE(Shown(2));
}

TEST_F(RenderLimitTest, NothingChangesWithoutAViewedCarAndNothingIsLimitedInReplays)
{
    gPlayerFile[pf::MaxVisibleVehicles].Set(1);
    MakeField(3, false);
    Place(1, Vec3(0, 0, 10));
    Place(2, Vec3(0, 0, 30));
    HWInput::InitKeyboard(nullptr, false);

    // No viewed car: not even the surplus is hidden.
    ASSERT_EQ(gDynMan.GetViewedSlot(), nullptr);
    Render::Frame();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(Shown(2));
    gDynMan.SetViewedVehicle(0);

    // Replay mode, or a replay playing: the frame draws every car as it is.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeReplay));
    Render::Frame();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 1}));
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    Render::Frame();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 1}));
    ReplayManager::SetState(ReplayManager::kStateOff);

    // Without a track scene the frame does nothing at all.
    gVidMan.SetTrackScene(nullptr);
    Render::Frame();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 1}));
    gVidMan.SetTrackScene(&scene_);
    Render::Frame();
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 0, 0}));
}

TEST_F(RenderLimitTest, AltF12HidesEveryCarAndPressedAgainBringsThemBack)
{
    gPlayerFile[pf::MaxVisibleVehicles].Set(2);
    MakeField(3);
    Place(1, Vec3(0, 0, 10));
    Place(2, Vec3(0, 0, 30));
    HWInput::InitKeyboard(nullptr, false);
    auto frame = [](std::vector<int> keys) {
        for (int key : keys)
            plat::PostKeyEvent(key, true);
        HWInput::PollKeyboard(0.0f);
        Render::Frame();
        for (int key : keys)
            plat::PostKeyEvent(key, false);
        HWInput::PollKeyboard(0.0f);
    };

    frame({});
    ASSERT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 0}));
    frame({kF12}); // F12 alone is not the key
    frame({kLeftCtrl});
    ASSERT_EQ(Render::limitVehicles, 1);

    // The free slots behind the field have no car graphics: they are passed over.
    ASSERT_NE(gDynMan.GetListEntry(3), nullptr);
    ASSERT_EQ(gDynMan.GetListEntry(3)->GetVehicle().GetGraphics().root, nullptr);
    frame({kLeftAlt, kF12});
    EXPECT_EQ(Render::limitVehicles, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Graphics(i).root->flags & kInstanceExcluded) << "car " << i;
        ExpectHiddenByLimit(i);
    }
    // While off, no frame limits anything: car 2 stays as its view mode would show it.
    Graphics(2).root->SetVisibility(1, 1, 1);
    frame({});
    EXPECT_TRUE(Shown(2));

    Graphics(1).viewMode = 4;
    frame({kLeftAlt, kF12});
    EXPECT_EQ(Render::limitVehicles, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Graphics(i).root->flags & kInstanceExcluded) << "car " << i;
    EXPECT_EQ(Graphics(1).viewMode, 4);
    // Every car counts as drawn again, so the surplus car that its view mode shows is
    // hidden by the limit once more, in the frame of the key itself.
    EXPECT_EQ(DrawnFlags(3), (std::vector<int>{1, 1, 0}));
    ExpectHiddenByLimit(2);
}

TEST(RenderCaptureName, TheNameIsTheFolderAndTheFrameNumberAndNeverCutShort)
{
    const std::string folder = "VidCaps\\2026-12-14_01-39-00";
    char name[64];
    ASSERT_TRUE(Render::CaptureFileName(name, sizeof name, folder.c_str(), 1));
    EXPECT_STREQ(name, "VidCaps\\2026-12-14_01-39-00\\VidCap_000001.bmp");
    ASSERT_TRUE(Render::CaptureFileName(name, sizeof name, folder.c_str(), 1234567));
    EXPECT_STREQ(name, "VidCaps\\2026-12-14_01-39-00\\VidCap_1234567.bmp");

    // Exactly filling the buffer with its terminator fits; one character more does not,
    // and nothing is left that could name another picture.
    const std::string exact = std::string(64 - 1 - 18, 'x');
    EXPECT_TRUE(Render::CaptureFileName(name, sizeof name, exact.c_str(), 7));
    EXPECT_EQ(std::string(name), exact + "\\VidCap_000007.bmp");
    EXPECT_FALSE(Render::CaptureFileName(name, sizeof name, (exact + "y").c_str(), 7));
    EXPECT_STREQ(name, "");
}

// ---- Pictures, on real OpenGL without a display ----

class RenderPictureTest : public ProgramTest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        device_ = texture_testing::StartHeadless320();
        ASSERT_NE(device_, nullptr) << "no EGL context: " << cubeErrorTrack::GetText();
        gVidMan.SetScreenSize(kWidth, kHeight);
        gVidMan.SetTrackScene(&scene_);
        view_ = cubeEngine::GetScreenView();
        view_->flags |= kViewClear;
        HWInput::InitKeyboard(nullptr, false);
    }
    void TearDown() override
    {
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // A race frame's drawing: the scene's picture cleared to a colour, the render module,
    // then what is drawn over it (here the fade quad, black) at the frame's end.
    void DrawFrame(uint32_t sceneColour)
    {
        gVidMan.BeginFrame();
        view_->SetClearColor(sceneColour);
        device_->Clear(view_, 0);
        Render::Frame();
        Render::SetScreenFade(0, 0, 0, 255);
        gVidMan.EndFrame();
        Render::SetScreenFade(0, 0, 0, 0);
    }
    void UpdateFrame(std::vector<int> keys = {})
    {
        for (int key : keys)
            plat::PostKeyEvent(key, true);
        HWInput::PollKeyboard(0.0f);
        gVidMan.UpdateFrame();
        for (int key : keys)
            plat::PostKeyEvent(key, false);
        HWInput::PollKeyboard(0.0f);
    }

    // The pixels of a 24-bit BMP file of the screen's size that are not the colour
    // (0xRRGGBB); -1 when the file is not such a picture.
    static int PixelsOtherThan(const fs::path& path, uint32_t colour)
    {
        const std::string bmp = testing_support::ReadWholeFile(path);
        if (bmp.size() < 54 || bmp.substr(0, 2) != "BM" || bmp[28] != 24)
            return -1;
        auto word = [&](size_t at) {
            return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
                   uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24;
        };
        if (word(18) != uint32_t(kWidth) || word(22) != uint32_t(kHeight))
            return -1;
        const size_t offset = word(10);
        const size_t pitch = (size_t(kWidth) * 3u + 3u) & ~size_t(3);
        if (bmp.size() < offset + pitch * kHeight)
            return -1;
        int others = 0;
        for (size_t y = 0; y < size_t(kHeight); ++y)
            for (size_t x = 0; x < size_t(kWidth); ++x) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(&bmp[offset + y * pitch + x * 3]);
                if (p[0] != (colour & 0xFF) || p[1] != ((colour >> 8) & 0xFF) || p[2] != ((colour >> 16) & 0xFF))
                    ++others;
            }
        return others;
    }
    // The back buffer's pixels whose channels are off the colour by more than 2.
    int BackBufferPixelsOtherThan(uint32_t colour) const
    {
        const std::vector<uint32_t> pixels = texture_testing::ReadBack(device_);
        if (pixels.size() != size_t(kWidth) * kHeight)
            return -1;
        int others = 0;
        for (uint32_t pixel : pixels)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 2) {
                    ++others;
                    break;
                }
        return others;
    }

    cubeDirectX* device_ = nullptr;
    cubeView* view_ = nullptr;
    cubeScene scene_;
};

TEST_F(RenderPictureTest, EachCapturedFrameWritesOneNumberedPictureOfTheSceneAlone)
{
    // Not capturing: no picture.
    DrawFrame(0x336699);
    UpdateFrame({kLeftCtrl, kF12});
    ASSERT_TRUE(gVidMan.IsCapturing());
    const fs::path folder = gVidMan.GetCaptureFolderPath();
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    const uint32_t colours[] = {0xFFFFFF, 0x20C040};
    for (uint32_t colour : colours) {
        DrawFrame(colour);
        UpdateFrame();
    }
    UpdateFrame({kLeftCtrl, kF12});
    ASSERT_FALSE(gVidMan.IsCapturing());
    DrawFrame(0x336699);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VidCap_000001.bmp", "VidCap_000002.bmp"}));
    // The fade drawn over each frame is not in its picture.
    EXPECT_EQ(PixelsOtherThan(folder / "VidCap_000001.bmp", colours[0]), 0);
    EXPECT_EQ(PixelsOtherThan(folder / "VidCap_000002.bmp", colours[1]), 0);
    EXPECT_EQ(BackBufferPixelsOtherThan(0x000000), 0);

    // Without a track scene nothing is written, capture or not.
    UpdateFrame({kLeftCtrl, kF12});
    ASSERT_TRUE(gVidMan.IsCapturing());
    const fs::path again = gVidMan.GetCaptureFolderPath();
    for (const auto& entry : fs::directory_iterator(again))
        fs::remove(entry.path());
    gVidMan.SetTrackScene(nullptr);
    DrawFrame(0xFFFFFF);
    EXPECT_TRUE(fs::is_empty(again));
}

TEST_F(RenderPictureTest, TheScreenFadeCoversTheFrameOnlyWithAlpha)
{
    const struct {
        int alpha;
        uint32_t expected;
    } cases[] = {{0, 0xFFFFFF}, {255, 0x000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        gVidMan.BeginFrame();
        view_->SetClearColor(0xFFFFFF);
        device_->Clear(view_, 0);
        Render::SetScreenFade(0, 0, 0, c.alpha);
        gVidMan.EndFrame();
        EXPECT_EQ(BackBufferPixelsOtherThan(c.expected), 0);
    }
}

} // namespace
