// The track map on waypoints written here: its bounds and texture, its frame pieces, the
// fade, the window that follows the viewed car, the rotation lag and the markers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/screensprite.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// Each test gets a fresh HUD screen on the recording device. A lap has to be written before
// TrackMap::Create, since without waypoints Create fails, and markers can only be made once a map
// exists. Tests then call Update and read the results from the map state, the marker sprites or
// the recorded device calls.
class TrackMapTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes SetUp
        // stop as well, so no test body runs on a half-started screen.
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
        gVidMan.SetInputTimeStep(1.0); // no smoothing: each frame's window is taken whole
        for (const char* file : {"MapMarker.tga", "HudmapArrow.tga", "HudmapCircle.tga", "TrackMapSector.tga",
                                 "TrackMapFinish.tga", "TrackMapStart.tga"})
            WritePicture(file);
    }

    void TearDown() override
    {
        // The map is held by static calls, not by the fixture, so it is destroyed here, before the
        // base fixture takes down its own state.
        TrackMap::Destroy();
        ProgramTest::TearDown();
    }

    void WritePicture(const char* file)
    {
        WriteContentFile(std::string("GameData/Locations/") + file,
                         hud_screen::WhitePicture(16, 16));
    }

    // A closed lap through the points (x, -z), every node on the main path.
    static void WriteLap(const std::vector<std::pair<float, float>>& points, std::vector<int32_t> paths = {})
    {
        // When paths is shorter than points, the remaining nodes stay on path 0, so an empty list
        // gives a plain lap.
        const int n = static_cast<int>(points.size());
        Waypoint* w = AIDatabase::AllocateWaypoints(n);
        ASSERT_NE(w, nullptr);
        float distance = 0.0f;
        for (int i = 0; i < n; ++i) {
            // The map's second axis is the negated world z. Marker negates in the same way, so a
            // node and a marker given the same pair of numbers lie on the same spot.
            w[i].position = Vec3(points[i].first, 0.0f, -points[i].second);
            w[i].pathId = i < static_cast<int>(paths.size()) ? paths[i] : 0;
            w[i].nextIndex = (i + 1) % n;
            // The distance is stored before this node's own segment is added, so node 0 is at 0.
            // The rectangle used below gives 0, 3000, 3500 and 6500.
            w[i].lapDistance = distance;
            const auto& next = points[(i + 1) % n];
            distance += std::hypot(next.first - points[i].first, next.second - points[i].second);
        }
        // By now the loop has also added the closing segment from the last node to the first,
        // which makes 7000 for the rectangle.
        AIDatabase::SetLapLength(distance);
    }

    // The 3000 m x 500 m rectangle, the map placed and given its maximum alpha.
    void CreateMap()
    {
        WriteLap({{0.0f, 0.0f}, {3000.0f, 0.0f}, {3000.0f, 500.0f}, {0.0f, 500.0f}});
        // These two assertions can only leave this helper, not the test that called it. Position
        // and maximum alpha are given after Create, and the expected pixel and colour values in
        // the tests are worked out from 10, 300 and 0.75.
        ASSERT_TRUE(TrackMap::Create());
        TrackMap::SetPosition(10.0f, 300.0f);
        TrackMap::SetMaxAlpha(0.75f);
    }

    // A marker at (x, -z) that is active and drawn.
    static VehicleStatusBlock* Marker(int32_t kind, float x, float mapZ)
    {
        // A map must have been created first: without one CreateMarker returns null and there is
        // nothing to set.
        VehicleStatusBlock* m = TrackMap::CreateMarker(kind);
        m->SetValuesA(x, 0.0f, -mapZ, 2);
        m->SetFlagA(1);
        m->SetFlagB(1);
        return m;
    }

    static const TrackMapState& Map() { return TrackMap::GetState(); }
    static float WindowWidth() { return Map().windowRight - Map().windowLeft; }
    // Colours are packed as alpha, red, green, blue from the top byte down. Only the first corner
    // is read.
    static uint32_t AlphaOf(const VehicleStatusBlock* m) { return m->sprite->colour[0] >> 24; }

    // The map at its maximum alpha: faded in over one second.
    static void FadeInFully()
    {
        // FadeIn only starts the fade. The one-second Update completes it and also places the
        // window and the marker sprites, so all of them can be read afterwards.
        TrackMap::FadeIn(1.0f);
        TrackMap::Update(1.0f);
    }

    RecordingDisplayDevice* device_ = nullptr;
};

TEST_F(TrackMapTest, BoundsTextureAndWindowLimitsComeFromTheWaypoints)
{
    CreateMap();
    const TrackMapState& map = Map();
    EXPECT_EQ(map.textureWidth, 1024);
    EXPECT_EQ(map.textureHeight, 1024);
    // The long axis is 3000 m plus a 64 m margin at either end, 3128 m in all, spread over 1024
    // texels.
    EXPECT_FLOAT_EQ(map.metreScale, 1024.0f / 3128.0f);
    EXPECT_FLOAT_EQ(map.extentX, 3128.0f);
    EXPECT_FLOAT_EQ(map.boundsMinX, -64.0f);
    EXPECT_FLOAT_EQ(map.boundsMaxZ - map.boundsMinZ, 3128.0f) << "the short axis padded";
    // With margins the short axis is 500 + 128 = 628 m. The missing 2500 m are split evenly, so
    // the lower bound is 1250 m below the margin, at -1314.
    EXPECT_FLOAT_EQ(map.boundsMinZ, -64.0f - 1250.0f);
    // In texels, at 3128 / 1024 metres each, the narrowest window comes to 250 and the widest to
    // 500.
    EXPECT_FLOAT_EQ(map.minWindow, 763.671875f);
    EXPECT_FLOAT_EQ(map.maxWindow, 1527.34375f);
    ASSERT_NE(map.texture, nullptr);
    EXPECT_STRCASEEQ(map.texture->GetName(), "TrackMap");
    EXPECT_EQ(map.textureDirty, 0);

    // The frame: piece 4 the middle, piece 8 the lower-right corner.
    ASSERT_NE(map.pieces[4], nullptr);
    // The map is a 200 px square with a 10 px border, which leaves 180 px for the middle. Sprites
    // are stored by their centre, so half the size is subtracted to get an edge: 10 + 10 = 20
    // across and 300 + 10 = 310 down.
    EXPECT_FLOAT_EQ(map.pieces[4]->width, 180.0f);
    EXPECT_FLOAT_EQ(map.pieces[4]->centreX - 90.0f, 20.0f);
    EXPECT_FLOAT_EQ(map.pieces[4]->centreY - 90.0f, 310.0f);
    EXPECT_FLOAT_EQ(map.pieces[8]->width, 10.0f);
    // The last border strip begins 190 px into the square: 10 + 190 = 200 across, 300 + 190 = 490
    // down.
    EXPECT_FLOAT_EQ(map.pieces[8]->centreX - 5.0f, 200.0f);
    EXPECT_FLOAT_EQ(map.pieces[8]->centreY - 5.0f, 490.0f);
    EXPECT_EQ(map.pieces[2]->flip, 1);
    EXPECT_EQ(map.pieces[6]->flip, 1);
    EXPECT_EQ(map.pieces[0]->flip, 0);
}

TEST_F(TrackMapTest, TheMapFadesInAndShowsSoftCorners)
{
    CreateMap();
    Marker(VehicleStatusBlock::kArrow, 1500.0f, 250.0f);
    EXPECT_FALSE(TrackMap::IsShown());
    TrackMap::FadeIn(1.0f);
    EXPECT_TRUE(TrackMap::IsShown());
    // The fade starts just above zero instead of at zero, so the map already counts as shown
    // before its first Update.
    EXPECT_FLOAT_EQ(Map().alpha, 0.001f);
    TrackMap::Update(0.5f);
    // The remaining 0.749 up to the maximum is covered linearly over the second, so half of it has
    // been added here.
    EXPECT_NEAR(Map().alpha, 0.001f + 0.5f * 0.749f, 1e-5f);
    TrackMap::Update(0.5f);
    EXPECT_FLOAT_EQ(Map().alpha, 0.75f);
    EXPECT_EQ(Map().fadeState, 0);

    const TrackMapState& map = Map();
    // 0.75 x 255 is 191.25, cut to 191, which is 0xBF.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(map.pieces[4]->colour[c], 0xBFFFFFFFu) << c;
    // Only the alpha falls to zero towards the outside, while the colour stays white. Piece 0 is
    // clear at corner 0 and solid at corner 2; piece 5 is solid at corner 1 and clear at corner 2.
    EXPECT_EQ(map.pieces[0]->colour[0], 0x00FFFFFFu);
    EXPECT_EQ(map.pieces[0]->colour[2], 0xBFFFFFFFu);
    EXPECT_EQ(map.pieces[5]->colour[1], 0xBFFFFFFFu);
    EXPECT_EQ(map.pieces[5]->colour[2], 0x00FFFFFFu);

    // Nothing is drawn during the grid walk-through; the map fades in again after it.
    gGame.SetRacePhase(2);
    device_->ClearCalls();
    TrackMap::Update(0.1f);
    EXPECT_TRUE(device_->CallsOf("DrawPrimitives").empty());
    // The phase puts the alpha back to its starting value and marks the window as not ready, so
    // afterwards both begin anew instead of resuming where they were.
    EXPECT_FLOAT_EQ(Map().alpha, 0.001f);
    EXPECT_EQ(Map().windowReady, 0);
    gGame.SetRacePhase(5);
    device_->ClearCalls();
    TrackMap::Update(0.1f);
    EXPECT_EQ(device_->CallsOf("DrawPrimitives").size(), 10u) << "nine pieces and the marker";
}

TEST_F(TrackMapTest, ACarNearTheEdgeOfTheWindowStaysInItOnlyOnceIn)
{
    CreateMap();
    VehicleStatusBlock* focus = Marker(VehicleStatusBlock::kArrow, 1500.0f, 250.0f);
    // maxWindow is about 1527 m, so this car is some 687 m from the focus: inside the keeping
    // distance of half the window, 764 m, but too far to be let in.
    VehicleStatusBlock* other = Marker(VehicleStatusBlock::kCircle, 1500.0f + 0.45f * Map().maxWindow, 250.0f);
    FadeInFully();
    EXPECT_EQ(other->inWindow, 0) << "0.45 x maxWindow away and not in before";
    EXPECT_FLOAT_EQ(WindowWidth(), Map().minWindow);

    // At 0.35, about 535 m, the car is let in. Going back to 0.45 then keeps it, so the same
    // distance gives different answers depending on the previous frame.
    other->x = 1500.0f + 0.35f * Map().maxWindow;
    TrackMap::Update(0.02f);
    EXPECT_EQ(other->inWindow, 1);
    other->x = 1500.0f + 0.45f * Map().maxWindow;
    TrackMap::Update(0.02f);
    EXPECT_EQ(other->inWindow, 1) << "kept while within half of maxWindow";
    EXPECT_GT(Map().windowRight, other->x);

    // Paused: the window stands still, though the focus moves.
    const float left = Map().windowLeft, top = Map().windowTop;
    gGame.SetPaused(true);
    // A move of 30 m would shift the window of a running game, because the input time step of 1.0
    // leaves no smoothing.
    focus->x += 30.0f;
    TrackMap::Update(0.0f);
    EXPECT_FLOAT_EQ(Map().windowLeft, left);
    EXPECT_FLOAT_EQ(Map().windowTop, top);
    gGame.SetPaused(false);
    EXPECT_EQ(focus->inWindow, 1);
}

TEST_F(TrackMapTest, StaticWindowStaysInsideTheBoundsAndTheRedFlagPitsShowTheWidest)
{
    CreateMap();
    // This is 4 m inside the left bound. A window of at least 764 m centred here would start near
    // -442, so it has to be pushed right to begin no further left than -64.
    VehicleStatusBlock* focus = Marker(VehicleStatusBlock::kArrow, -60.0f, -60.0f);
    focus->SetValuesC(-40.0f, 0.0f, 40.0f); // looking ahead beyond the corner of the map
    FadeInFully();
    EXPECT_GE(Map().windowLeft, Map().boundsMinX);
    EXPECT_GE(Map().windowTop, Map().boundsMinZ);
    EXPECT_GE(Map().uvLeft, 0.0f);
    EXPECT_GE(Map().uvTop, 0.0f);

    focus->SetValuesA(1500.0f, 0.0f, -250.0f, 1);
    focus->SetValuesC(0.0f, 0.0f, 0.0f);
    focus->SetInPitsUnderRed(1);
    gDynMan.SetViewedVehicle(0); // pit state 0: the byte goes
    TrackMap::Update(0.02f);
    // A focus on its own would get the narrowest window, so this width comes from the pits byte.
    // Both results hold after the same Update: the width still reflects the byte, and the byte
    // itself has been cleared.
    EXPECT_FLOAT_EQ(WindowWidth(), Map().maxWindow);
    EXPECT_EQ(focus->inPitsUnderRed, 0);
}

TEST_F(TrackMapTest, RotationFollowsTheHeadingWithALag)
{
    CreateMap();
    VehicleStatusBlock* focus = Marker(VehicleStatusBlock::kArrow, 1500.0f, 250.0f);
    TrackMap::SetRotating(true);
    FadeInFully();
    EXPECT_EQ(Map().lag, 0.0f);
    // The fade above ran with a step of 1.0, which leaves no lag. A small step is needed for the
    // turn to trail behind the heading.
    gVidMan.SetInputTimeStep(0.02);
    focus->SetValuesB(0.0f, 0.1f, 0.0f);
    TrackMap::Update(0.02f);
    // The value equals -0.1 x (1 - 0.02 x 0.02): after one short frame almost the whole turn is
    // still outstanding.
    EXPECT_NEAR(Map().lag, -0.09996f, 1e-6f);
    // The focus arrow shows the lag alone; the window's texture corners have turned.
    EXPECT_NEAR(focus->sprite->angle, Map().lag, 1e-6f);
    // The right-hand side is the corner an unturned map would have: the middle piece starts 10 px
    // into 200, which is 5% of the window.
    EXPECT_NE(Map().pieces[4]->texCoords[0][0], Map().uvLeft + 0.05f * (Map().uvRight - Map().uvLeft));
}

TEST_F(TrackMapTest, MarkersFadeOutBeyondTheMapEdgeAndTakeTheirColours)
{
    CreateMap();
    VehicleStatusBlock* focus = Marker(VehicleStatusBlock::kArrow, 1500.0f, 250.0f);
    VehicleStatusBlock* circle = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    VehicleStatusBlock* leader = Marker(VehicleStatusBlock::kArrow, 1500.0f, 250.0f);
    circle->SetFlagA(0);
    leader->SetFlagA(0);
    leader->SetViewed(0);
    leader->layer = 1;
    TrackMap::SetRaceHighlight(true);
    FadeInFully();
    // Markers reach 254 and are not held to the map's maximum alpha, which would give 191.
    EXPECT_EQ(AlphaOf(focus), 254u);
    EXPECT_EQ(focus->sprite->colour[0] & 0xFFFFFF, 0x00B000u);
    EXPECT_EQ(circle->sprite->colour[0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(leader->sprite->colour[0] & 0xFFFFFF, 0x78E478u);
    EXPECT_GT(focus->sprite->width, leader->sprite->width) << "the focus is drawn larger";

    // Place the circle e pixels right of the map square (200 px from currentX = 10).
    const auto placeOutside = [&](float e) {
        const float px = 10.0f + 200.0f + e;
        // The 200 px of the square span the window's width in metres, so an offset in pixels is
        // scaled by WindowWidth() / 200. Alpha is worked out in Update, which is why one runs
        // before the value is read.
        circle->x = Map().windowLeft + (px - 10.0f) * WindowWidth() / 200.0f;
        TrackMap::Update(0.02f);
        return AlphaOf(circle);
    };
    // The fade is linear over 10 px: 254 x 0.5 = 127 at 5 px, 254 x 0.75 = 190.5 cut to 190 at 2.5
    // px, and nothing at 10 px. Further out it stays at zero.
    EXPECT_EQ(placeOutside(5.0f), 127u);
    EXPECT_EQ(placeOutside(2.5f), 190u);
    EXPECT_EQ(placeOutside(10.0f), 0u);
    device_->ClearCalls();
    EXPECT_EQ(placeOutside(15.0f), 0u);
    EXPECT_EQ(device_->CallsOf("DrawPrimitives").size(), 11u) << "nine pieces and two markers: a faded-out one costs no draw";

    // With a one-by-one start the other cars are at half strength.
    HillClimbStart::SetEnabled(true);
    circle->x = 1500.0f;
    TrackMap::Update(0.02f);
    EXPECT_EQ(AlphaOf(circle), 126u);
    EXPECT_EQ(AlphaOf(focus), 254u);
    // The switch is static state, so it is turned off again here. The checks above are EXPECTs,
    // which do not leave the test early.
    HillClimbStart::SetEnabled(false);
}

TEST_F(TrackMapTest, TheTextureIsDrawnAgainAfterADeviceLossAndWhenItsBrushComes)
{
    // Path 0 around, one node of path 1 and one of the pit lane (200).
    WriteLap({{0.0f, 0.0f}, {3000.0f, 0.0f}, {3000.0f, 500.0f}, {0.0f, 500.0f}, {100.0f, 100.0f}, {200.0f, 100.0f}},
             {0, 0, 0, 0, 1, Waypoint::kPitBranchPath});
    // The lap closes on the main path.
    AIDatabase::GetWaypoint(3)->nextIndex = 0;
    // WriteLap also counted the segments through the two branch nodes, so the length is put back
    // to the rectangle's 7000 m.
    AIDatabase::SetLapLength(7000.0f);
    cubeTexture* brush = nullptr;
    // Loading the files here first gives the test the same texture objects the map will use, and
    // the counts below depend on comparing those pointers.
    ASSERT_EQ(cubeEngine::LoadTexture(&brush, TrackMap::kBrushFile, 0, 0, 0, 0, 0, ScreenSprite::kTextureCreationFlags,
                                      kTextureLoadFullSize),
              0);
    cubeTexture* finish = nullptr;
    ASSERT_EQ(cubeEngine::LoadTexture(&finish, TrackMap::kFinishFile, 0, 0, 0, 0, 0,
                                      ScreenSprite::kTextureCreationFlags, kTextureLoadFullSize),
              0);
    const auto drawsWith = [&](const cubeTexture* texture) {
        size_t n = 0;
        for (const auto& call : device_->CallsOf("DrawPrimitives"))
            n += call.pointers[2] == texture ? 1 : 0;
        return n;
    };
    // Create itself draws the texture, so the recording is emptied before it.
    device_->ClearCalls();
    ASSERT_TRUE(TrackMap::Create());
    EXPECT_EQ(drawsWith(brush), 12u) << "an outline and a fill for each of the six nodes";
    EXPECT_EQ(drawsWith(finish), 1u);
    EXPECT_EQ(Map().textureDirty, 0);

    gVidMan.NotifyDeviceReset();
    EXPECT_EQ(Map().textureDirty, 1);
    TrackMap::SetPosition(10.0f, 300.0f);
    device_->ClearCalls();
    TrackMap::Update(0.02f);
    EXPECT_EQ(Map().textureDirty, 0);
    EXPECT_EQ(drawsWith(brush), 12u);
    // The test's own references are given up before the map is destroyed and the file is replaced,
    // so that the next Create has to read the new content.
    cubeEngine::ReleaseTexture(brush);
    cubeEngine::ReleaseTexture(finish);

    // Without its brush the texture stays dirty and is tried again.
    TrackMap::Destroy();
    WriteContentFile("GameData/Locations/MapMarker.tga", "not a picture");
    // An unreadable brush does not make Create fail. The map exists, and only the dirty mark shows
    // that its picture is still owed.
    ASSERT_TRUE(TrackMap::Create());
    EXPECT_EQ(Map().textureDirty, 1);
    TrackMap::Update(0.02f);
    EXPECT_EQ(Map().textureDirty, 1);
}

TEST_F(TrackMapTest, NoWaypointsNoMapAndDestroyLeavesNothing)
{
    AIDatabase::AllocateWaypoints(0);
    EXPECT_FALSE(TrackMap::Create());
    EXPECT_EQ(TrackMap::CreateMarker(VehicleStatusBlock::kArrow), nullptr);
    device_->ClearCalls();
    // Both calls have to be harmless without a map.
    TrackMap::FadeIn(1.0f);
    TrackMap::Update(0.1f);
    EXPECT_TRUE(device_->CallsOf("DrawPrimitives").empty());

    CreateMap();
    VehicleStatusBlock* arrow = TrackMap::CreateMarker(VehicleStatusBlock::kArrow);
    VehicleStatusBlock* circle = TrackMap::CreateMarker(VehicleStatusBlock::kCircle);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(Map().markers.front(), circle) << "circles first";
    EXPECT_EQ(Map().markers.back(), arrow);
    // The arrow made first becomes the focus. Circles do not take that role.
    EXPECT_EQ(arrow->focus, 1);
    EXPECT_EQ(circle->focus, 0);
    EXPECT_FLOAT_EQ(arrow->baseScale, 0.9f);
    TrackMap::RemoveMarker(circle);
    EXPECT_EQ(Map().markers.size(), 1u);
    // The car that keeps the marker outlives the map: it lets go of it.
    VehicleStatusBlock*& kept = gDynMan.GetSlot(3).GetVehicle().GetGraphics().trackMapMarker;
    // kept is a reference to the car's own pointer, so the null check below sees what Destroy
    // wrote there. A copy would still hold the old address.
    kept = arrow;
    TrackMap::Destroy();
    EXPECT_EQ(kept, nullptr);
    // -1 stands for a map that has no position yet.
    EXPECT_EQ(Map().currentX, -1.0f);
    EXPECT_EQ(Map().currentY, -1.0f);
    EXPECT_EQ(Map().texture, nullptr);
    EXPECT_TRUE(Map().markers.empty());
    for (const auto& piece : Map().pieces)
        EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(Map().alpha, 1.0f);
}

} // namespace

TEST_F(TrackMapTest, MarkersAreDrawnByLayerFromTheBackWithTheFocusOnTop)
{
    CreateMap();
    VehicleStatusBlock* focus = Marker(VehicleStatusBlock::kArrow, 1500.0f, 250.0f);
    VehicleStatusBlock* second = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    VehicleStatusBlock* third = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    VehicleStatusBlock* alsoSecond = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    VehicleStatusBlock* leader = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    VehicleStatusBlock* hidden = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    VehicleStatusBlock* beyond = Marker(VehicleStatusBlock::kCircle, 1500.0f, 250.0f);
    focus->layer = 2;
    second->layer = 2;
    third->layer = 3;
    alsoSecond->layer = 2;
    leader->layer = 1;
    hidden->layer = 4;
    hidden->SetFlagB(0);
    beyond->layer = 8; // past the field of seven: never drawn
    for (VehicleStatusBlock* m : {second, third, alsoSecond, leader, hidden, beyond})
        m->SetViewed(0);
    FadeInFully();
    device_->ClearCalls();
    TrackMap::Update(0.02f);

    // Each draw is told apart by the vertex range its polygon last filled.
    std::vector<const VehicleStatusBlock*> drawn;
    // The hidden marker and the one beyond the field are listed too, so a draw of either would
    // turn up in the result.
    const std::vector<const VehicleStatusBlock*> all = {focus, second, third, alsoSecond, leader, hidden, beyond};
    // The outer loop follows the order of the draw calls, so drawn comes out in drawing order. The
    // nine frame pieces match no marker and drop out.
    for (const auto& call : device_->CallsOf("DrawPrimitives"))
        for (const VehicleStatusBlock* m : all)
            if (call.pointers[0] == m->sprite->polygon->buffer && call.ints[0] == m->sprite->polygon->firstVertex)
                drawn.push_back(m);
    // Within a layer the list's order holds: circles go to its front, the newest first.
    const std::vector<const VehicleStatusBlock*> expected = {third, alsoSecond, second, leader, focus};
    // The list runs beyond, hidden, leader, alsoSecond, third, second, focus. Taken from layer 3
    // down to 1 this gives third, then alsoSecond before second, then leader. The focus has layer
    // 2 and still comes last.
    EXPECT_EQ(drawn, expected);
}
