// The game pictures: track maps with corner spots, pictures named after the car or track
// file, icons, the gear chart, the input bars and the live race view's pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/credits.h"
#include "App/Source/Menu/gamepictures.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/ConfigTree.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Pictures are tested from both ends. Most widget tests write small TGA images and spot files,
// place a gizmo, set the player file or base path it reads, and check the resulting surface, spots
// or visual state. The static helpers for names, scales and fills are called directly with
// numbers. Content is written with forward slashes, while the surface names checked carry the
// backslashes of the player's paths. The last test needs no page and only asks AppOptions to
// create each type by name.
std::string Tga(int w, int h) { return testing_support::TgaFile32(w, h, std::vector<uint32_t>(w * h, 0xFF808080u)); }

class GamePicturesTest : public widget_test::WidgetTest {
protected:
    void TearDown() override
    {
        // The pictures read these fields when they enter a page or update, so a track or car left
        // set here could reach the next test.
        gPlayerFile[pf::TrackFile].Set("");
        gPlayerFile[pf::VehicleFile].Set("");
        widget_test::WidgetTest::TearDown();
    }
};

TEST_F(GamePicturesTest, HotSpotsAreHoveredStrictlyWithinTwentyUnitsAndTakeTheClicks)
{
    // Both files are found from the track path without its extension: Oval.trk gives Ovalhs.txt
    // for the spots and Oval_thmb.tga for the picture. The .trk file itself is not needed.
    WriteContentFile("GameData/Tracks/Oval/Ovalhs.txt",
                     "Coordinate=(5,5)\nNumCoordinates=2\nCoordinate=(100,50)\nCoordinate=(300,200)\n");
    WriteContentFile("GameData/Tracks/Oval/Oval_thmb.tga", Tga(8, 8));
    // The order is top, bottom, left, right. With top 100 and left 200, spot (100,50) lies at
    // screen (300,150) and spot (300,200) at (500,300).
    auto* map = Place(new Options_TrackDisplay(), 100, 400, 200, 600);
    gPlayerFile[pf::TrackFile].Set("GameData\\Tracks\\Oval\\Oval.trk");
    map->OnPageEnter();
    // A spot before the count is given is not one.
    ASSERT_EQ(map->GetHotSpotCount(), 2);
    EXPECT_EQ(map->GetHotSpot(0)->x, 100);
    EXPECT_STREQ(map->GetSurfaceName(), "GameData\\Tracks\\Oval\\Oval_thmb.tga");
    EXPECT_EQ(map->Reserved(), FindGizmoType("APP_Picture_TrackDisplay"));

    // Each axis is tested by itself and 20 is already outside: 319 - 300 = 19 hits, 320 - 300 = 20
    // misses. The area is a square, since (319,169) is about 27 units from the spot and still
    // hits.
    struct Case {
        int x, y;
        bool hovered;
    } cases[] = {{300, 150, true}, {319, 169, true}, {281, 131, true}, {320, 150, false}, {300, 170, false},
                 {280, 150, false}, {0, 0, false}};
    for (const Case& c : cases) {
        // OnPress takes no position, so the cursor has to be moved before it is called.
        screens_->SetCursorPosition(c.x, c.y);
        EXPECT_EQ(map->Contains(c.x, c.y), c.hovered) << c.x << "," << c.y;
        EXPECT_EQ(map->OnPress(), c.hovered ? 0 : -1);
    }
    screens_->SetCursorPosition(500, 300);
    EXPECT_TRUE(map->Contains(500, 300));
    EXPECT_EQ(map->GetHoveredSpot(), 1);

    // Leaving the page lets the picture go; another track without a spot file takes no clicks.
    map->OnPageLeave();
    EXPECT_STREQ(map->GetShownTrack(), "");
    gPlayerFile[pf::TrackFile].Set("GameData\\Tracks\\Hill\\Hill.trk");
    // UpdateImage reads the player file again. The spots of the old track must go, or (300,150)
    // would still hit the first one.
    map->UpdateImage();
    EXPECT_EQ(map->GetHotSpotCount(), 0);
    EXPECT_FALSE(map->Contains(300, 150));
}

TEST_F(GamePicturesTest, TheInfoDisplayNamesItsFilesAfterTheFirstThreeLettersAndShortNamesLoadNothing)
{
    WriteContentFile("F/ABCInfo.jpg", Tga(4, 4));
    WriteContentFile("F/ABChs.txt", "NumCoordinates=1\nCoordinate=(7,8)\n");
    auto* info = Place(new Options_TrackInfoDisplay(), 0, 100, 0, 100);
    // Only the file part is shortened: F\ABCdef.trk keeps its folder and gives F\ABCInfo.jpg and
    // F\ABChs.txt.
    info->SetTrack("F\\ABCdef.trk");
    EXPECT_STREQ(info->GetSurfaceName(), "F\\ABCInfo.jpg");
    EXPECT_STREQ(info->GetShownTrack(), "F\\ABCdef.trk");
    EXPECT_EQ(info->GetHotSpotCount(), 1);

    // A player file edited down to a name shorter than an extension names no file.
    for (const char* shortName : {"ab", "F\\abc", ""}) {
        // "F\abc" is longer than an extension as a whole, but its file part is not, so the length
        // that counts is that of the file part.
        auto* map = Place(new Options_TrackDisplay(), 0, 100, 0, 100);
        map->SetTrack(shortName);
        EXPECT_STREQ(map->GetSurfaceName(), "") << shortName;
        EXPECT_EQ(map->GetHotSpotCount(), 0);
        // The same info gizmo is used again, so its one spot from ABChs.txt must be dropped, not
        // merely never loaded.
        info->SetTrack(shortName);
        EXPECT_EQ(info->GetHotSpotCount(), 0);
    }
    EXPECT_EQ(info->GetImageFrame(), nullptr);
}

TEST_F(GamePicturesTest, BasePathsTwoFoldersUp)
{
    // The file and its folder are taken off, then the last folder left is written twice:
    // A\B\C\car.car becomes A\B and then A\B\B. X\car.car has nothing left after that and gives an
    // empty base.
    struct Case {
        const char* file;
        const char* base;
    } cases[] = {{"A\\B\\C\\car.car", "A\\B\\B"}, {"Teams\\Q\\q01.car", "Teams\\Teams"}, {"car.car", ""}, {"", ""},
                 {"X\\car.car", ""}};
    for (const Case& c : cases) {
        char base[256];
        Options_PictureRelativeImageFile::TwoFoldersUp(c.file, base, sizeof base);
        EXPECT_STREQ(base, c.base) << c.file;
    }
}

TEST_F(GamePicturesTest, RelativeImagesSwapTheExtensionForCaptionOneAndShowStateZeroWhenMissing)
{
    // Hands back whatever path the test stored last, so one picture can be given a new base
    // between two draws.
    struct Fixed : Options_PictureRelativeImageFile {
        std::string base;
        void GetBasePath(char* buffer, int size) override { std::snprintf(buffer, size, "%s", base.c_str()); }
    };
    WriteContentFile("F/x_thmb.tga", Tga(16, 8));
    auto* picture = Place(new Fixed(), 10, 50, 20, 60);
    picture->SetCaption1("_thmb.tga");
    picture->base = "F\\x.trk";
    int32_t t = 0, b = 0, l = 0, r = 0;
    // Drawing is what looks up the image: F\x.trk loses .trk and gains caption one, giving
    // F\x_thmb.tga. The frame takes the image's width of 16, not the 40 units of the gizmo.
    picture->DrawContent(t, b, l, r);
    EXPECT_EQ(picture->GetVisualState(), 1);
    GizmoFrame* frame = picture->GetImageFrame();
    ASSERT_NE(frame->surface, nullptr);
    EXPECT_STREQ(frame->surface->name.CStr(), "F\\x_thmb.tga");
    EXPECT_EQ(frame->right - frame->left, 16);
    EXPECT_EQ(picture->GetImageCount(), 1);

    picture->base = "F\\missing.trk";
    // A failed lookup must also release the earlier image, otherwise the picture of the last track
    // would stay on screen.
    picture->DrawContent(t, b, l, r);
    EXPECT_EQ(picture->GetVisualState(), 0);
    EXPECT_EQ(picture->GetImageFrame()->surface, nullptr);
    EXPECT_EQ(picture->GetImageCount(), 0);
}

TEST_F(GamePicturesTest, IconsFollowTheCarTheDatabaseAndTheFilter)
{
    char name[256];
    Options_DriverIconDisplay::IconName("Teams\\Q\\q01.CAR", name, sizeof name);
    EXPECT_STREQ(name, "Teams\\Q\\q01Icon.tga");

    WriteContentFile("DFCarIcon.bmp", Tga(4, 4));
    WriteContentFile("Teams/Q/q01Icon.tga", Tga(6, 6));
    auto* icon = Place(new Options_DriverIconDisplay(), 0, 50, 0, 50);
    gPlayerFile[pf::VehicleFile].Set("Teams\\Q\\q01.car");
    icon->Init();
    ASSERT_NE(icon->GetImageFrame()->surface, nullptr);
    EXPECT_STREQ(icon->GetImageFrame()->surface->name.CStr(), "Teams\\Q\\q01Icon.tga");
    // No icon was written for q02, so the shared car icon takes its place. Only the end of its
    // name is known here, hence the search instead of a full comparison.
    gPlayerFile[pf::VehicleFile].Set("Teams\\Q\\q02.car");
    icon->UpdateImage();
    ASSERT_NE(icon->GetImageFrame()->surface, nullptr);
    EXPECT_NE(std::string(icon->GetImageFrame()->surface->name.CStr()).find("DFCarIcon.bmp"), std::string::npos);

    // The database is global: a node left by other code is removed first, and the test's own node
    // is removed once the name has been built.
    gGameDatabase.Remove("Game Filter");
    gGameDatabase.AddNode("Game Filter", "OR: GT:Class", "Test.gdb", nullptr);
    Options_FieldIcon field;
    field.GetBasePath(name, sizeof name);
    gGameDatabase.Remove("Game Filter");
    // Colons cannot stand in a Windows file name, so they are dropped while the space stays: "OR:
    // GT:Class" becomes "OR GTClass".
    EXPECT_EQ(std::string(name), gConfig.seasonDir + "OR GTClass.tga");
    // The leading space must not end up in the path.
    gPlayerFile[pf::GDB].Set(" Touring.gdb");
    Options_ChampIcon champ;
    champ.GetBasePath(name, sizeof name);
    EXPECT_EQ(std::string(name), gConfig.seasonDir + "Touring.gdb");
}

TEST_F(GamePicturesTest, TheGearChartScalesToTheRevLimitAndStartsEachGearWhereTheLastEnded)
{
    // The range is the next multiple of 2000 strictly above the limit, so 8000 gives 10000 and not
    // 8000. A limit of 30000 is beyond the chart and falls back to 2000.
    struct Case {
        double rpm;
        int32_t range;
    } cases[] = {{7300.0, 8000}, {8000.0, 10000}, {0.0, 2000}, {23999.0, 24000}, {30000.0, 2000}};
    for (const Case& c : cases)
        EXPECT_EQ(Options_PictureGarageGearRatios::RevRange(c.rpm), c.range) << c.rpm;

    using Segment = Options_PictureGarageGearRatios::Segment;
    const int32_t gearX[] = {100, 150, 10};
    Segment out[8];
    // The origin is (10,300), the red line is at y 100 and out has room for 8 segments. The first
    // gear needs one segment and each later gear two, a drop and a climb: 1 + 2 + 2 = 5.
    const int n = Options_PictureGarageGearRatios::ChartSegments(10, 300, 100, gearX, 3, out, 8);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(out[0], (Segment{10, 300, 100, 100}));
    // Gear 2 leaves the red line where gear 1 reached it, at the height of its own line.
    const int e = 100 - static_cast<int>(static_cast<double>(100 - 300) / (150 - 10) * (150 - 100));
    // Gear 2's line rises 200 over 140 units of x. At x 100 it is 50 units short of its end, so e
    // is 100 + 71 = 171, the cast cutting 71.4 to 71.
    EXPECT_EQ(out[1], (Segment{100, 100, 100, e}));
    EXPECT_EQ(out[2], (Segment{100, e, 150, 100}));
    // A gear whose x is the origin's is drawn through (10, 10), as the chart always did.
    EXPECT_EQ(out[3], (Segment{150, 100, 10, 10}));
    // The slope of such a gear would divide by 10 - 10 = 0, which is why it needs a fixed point.
    EXPECT_EQ(out[4], (Segment{10, 10, 10, 100}));
}

TEST_F(GamePicturesTest, InputBarsFillFromTheCentreOrTheLeftEdge)
{
    using Fill = Options_TestInput::Fill;
    // Rectangle x 100..200, centre 150.
    const Fill left = Options_TestInput::SteeringFill(100, 200, -1.0f);
    // The two halves do not overlap: full left fills 101 to 150 and full right 151 to 200. Column
    // 100, the left edge, stays unfilled.
    EXPECT_EQ(left.from, 101);
    EXPECT_EQ(left.to, 150);
    const Fill right = Options_TestInput::SteeringFill(100, 200, 1.0f);
    EXPECT_EQ(right.from, 151);
    EXPECT_EQ(right.to, 200);
    EXPECT_FALSE(Options_TestInput::SteeringFill(100, 200, 0.0f).any);

    const Fill throttle = Options_TestInput::PedalFill(100, 200, 0.5f);
    EXPECT_EQ(throttle.from, 101);
    // 99 columns can be filled and the result is rounded: half gives 49.5 + 0.5 = 50, so the bar
    // ends at 150.
    EXPECT_EQ(throttle.to, 100 + static_cast<int>(99 * 0.5f + 0.5f));
    EXPECT_FALSE(Options_TestInput::PedalFill(100, 200, 0.0f).any);

    // Without offset points nothing beyond the picture is drawn.
    auto* bars = Place(new Options_TestInput(Options_TestInput::kThrottle), 0, 50, 0, 50);
    // The samples belong to the class, not to one bar, so they can be set without going through
    // the gizmo.
    Options_TestInput::SetSamples(0.0f, 1.0f, 0.0f, 0.0f, -2);
    const size_t before = device_->Calls().size();
    int32_t t = 0, b = 0, l = 0, r = 0;
    bars->DrawContent(t, b, l, r);
    EXPECT_EQ(device_->Calls().size(), before);
}

TEST_F(GamePicturesTest, TheLiveViewKnowsItsPagesIgnoringCaseAndDrawsNothingWithoutARace)
{
    // A camera page need not be a full screen page, so the two questions are asked separately.
    EXPECT_TRUE(Options_ReplayDisplay::IsCameraPage("gridmonitor_nolist"));
    EXPECT_FALSE(Options_ReplayDisplay::IsFullScreenPage("GRIDMONITOR_NOLIST"));
    EXPECT_TRUE(Options_ReplayDisplay::IsFullScreenPage("Replay Studio Page"));
    EXPECT_FALSE(Options_ReplayDisplay::IsCameraPage("MAIN MENU"));

    tarn::Options_Page* full = tarn::test::AddPage(*screens_, layer_, "GRIDMONITOR_FULLSCREEN");
    auto* view = new Options_ReplayDisplay();
    view->SetRect(100, 200, 100, 300);
    // The view must be on the page before OnPageEnter, because the page's name decides whether its
    // own rectangle gives way to the whole 1024 by 768 screen.
    screens_->AddGizmoToPage(view, full);
    view->OnPageEnter();
    EXPECT_TRUE(Options_ReplayDisplay::IsFullScreen());
    EXPECT_EQ(view->GetLeft(), 0);
    EXPECT_EQ(view->GetTop(), 0);
    EXPECT_EQ(view->GetRight() - view->GetLeft(), 1024);
    EXPECT_EQ(view->GetBottom() - view->GetTop(), 768);
    const size_t before = device_->Calls().size();
    EXPECT_EQ(view->Draw(), 0);
    EXPECT_EQ(device_->Calls().size(), before) << "no viewed car: nothing drawn";
    // The full screen state is static. Leaving the page has to clear it, or it would outlive this
    // view.
    view->OnPageLeave();
    EXPECT_FALSE(Options_ReplayDisplay::IsFullScreen());
}

class GamePictureFactory : public testing_support::ProgramTest {};

TEST_F(GamePictureFactory, EveryTypeNameMakesItsClassWithItsArgument)
{
    AppOptions screens;
    const char* pictures[] = {"APP_Picture_TrackDisplay", "APP_Picture_TrackInfoDisplay",
                              "APP_Picture_TeamParentDirectoryDependent", "APP_Picture_TrackDependent",
                              "APP_Picture_TrackParentDirectoryDependent", "APP_Picture_TeamThemedDisplay",
                              "APP_Picture_TrackSelectIconDisplay", "APP_Picture_MP_TrackSelectIconDisplay",
                              "App_FieldIcon", "App_ChampIcon", "APP_Picture_DriverDisplay",
                              "APP_Picture_TeamIconDisplay", "APP_Picture_TeamThemeMainBackground",
                              "APP_Picture_TeamThemeBackground", "APP_Picture_GameIconDisplay",
                              "APP_Picture_OnlyDynPhase", "APP_Picture_OnlySetupPhase", "APP_Picture_GearRatios",
                              "APP_Picture_ReplayDisplay"};
    for (const char* name : pictures) {
        // The caller owns a gizmo that is on no page, so it is freed here. A name the factory does
        // not know would give null and fail the cast as well.
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(name));
        EXPECT_NE(dynamic_cast<Options_Picture*>(gizmo.get()), nullptr) << name;
    }
    const char* inputs[] = {"APP_Picture_TestSteering", "APP_Picture_TestThrottle", "APP_Picture_TestBrake",
                            "APP_Picture_TestClutch"};
    // The order of the names is the order of the kinds, steering 0 to clutch 3, so the loop index
    // is also the expected kind.
    for (int kind = 0; kind < 4; ++kind) {
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(inputs[kind]));
        auto* input = dynamic_cast<Options_TestInput*>(gizmo.get());
        ASSERT_NE(input, nullptr) << inputs[kind];
        EXPECT_EQ(input->GetKind(), kind);
    }
    std::unique_ptr<Options_BaseGizmo> credits(screens.CreateGizmo("APP_Animation_Credits"));
    EXPECT_NE(dynamic_cast<Options_Credits*>(credits.get()), nullptr);
    std::unique_ptr<Options_BaseGizmo> colored(screens.CreateGizmo("APP_Picture_TeamColoredBink"));
    EXPECT_NE(dynamic_cast<Options_PictureTeamColoredBink*>(colored.get()), nullptr);
    std::unique_ptr<Options_BaseGizmo> theme(screens.CreateGizmo("APP_Picture_TeamThemeMainBink"));
    EXPECT_NE(dynamic_cast<Options_TeamThemeMainPageBinkDisplay*>(theme.get()), nullptr);
}

} // namespace
