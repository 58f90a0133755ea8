/*
 * Drives the ghost replay system through its public calls: race line geometry and colours, ghost
 * loading and display, lap attempts, the driver duel and saving. GhostManager, gDynMan,
 * gPlayerFile and gGame are global state, so a test selects its game mode and features before
 * calling Setup or Frame, and the fixture prepares the program again for each test. Race line
 * tests lay a ground plane first, then hand points to a ghost and read the finished quads back.
 * Ghost and duel tests build their laps, attempts and records as small files, in memory or under
 * the test's own folders. Ghost numbers start at 1 for the own ghost and 2 for the loaded one,
 * while the calls that take an index start at 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/SmartFile.h"
#include "Platform/Window/Window.h"
#include "support/ProgramState.h"
#include "support/ShownMessages.h"
#include "support/SimpleCar.h"

namespace {

using namespace tarn;
using testing_support::ProgramTest;

// A race line point along the track, with the heading of travel towards +x.
RaceLinePoint Point(float x, float z, float brake = 0.0f, float throttle = 0.0f, float slope = 0.0f)
{
    RaceLinePoint p;
    // The height is the plane's height at x plus 0.3, so a point lies above the ground as long as
    // the slope matches the one given to Ground.
    p.x = x;
    p.y = slope * x + 0.3f;
    p.z = z;
    p.heading = static_cast<float>(-M_PI / 2); // atan2(-vx, -vz) with v along +x
    p.brake = brake;
    p.throttle = throttle;
    return p;
}

// The mean of the four corners is the quad's centre whatever order the corners come in.
float CentreX(const RaceLineQuad& q) { return (q.corners[0][0] + q.corners[1][0] + q.corners[2][0] + q.corners[3][0]) / 4; }

float Distance(const float* a, const float* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A ghost lap of the given length on the track "Ring.trk": the car along x at 40 m/s.
void WriteGhostLap(const char* name, float length)
{
    // The current track is set to the same Ring.trk that the replay names, so the ghost belongs to
    // the track being driven.
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Ring\\Ring.trk");
    Replay replay(kReplayKindGhost);
    replay.SetTrackName("Ring.trk");
    ReplayVehicleRecord& record = *replay.AppendRecord(0);
    record.ghost = true;
    record.kind = kReplayKindGhost;
    record.version = ReplayFormat::kGhostVersion;
    std::snprintf(record.vehicleFile, sizeof record.vehicleFile, "RING.CAR");
    replay.GetGhostInfo().lapTime = length;
    // The events go to a memory file first, because the header and the frame index must be
    // complete before the final file is written. The frames are then copied behind that header.
    KovUtility::SmartFile events;
    ASSERT_TRUE(events.OpenWrite("?|ghost-events"));
    // Half seconds are exact in binary, so t reaches the length without rounding and the last
    // sample lies on the finish. A 90 s lap gives 181 samples, the one at 0 included.
    for (float t = 0.0f; t <= length; t += 0.5f) {
        // The position is taken before the frame header is written, because the index entry has to
        // point at the start of the frame and not at its event.
        const long position = events.Tell();
        uint8_t header[6];
        le::PutFloat(header, t);
        header[4] = 1;
        header[5] = 0;
        events.Write(header, 6);
        NetMessage state;
        state.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, 0, t, kClassNormal);
        // Only x is set in the state: 40 m for each second, so the sample at 2.5 s lies at x =
        // 100.
        le::PutFloat(state.Payload() + StateCodec::kPositionOffset, 40.0f * t);
        WriteEvent(events, t, state);
        replay.AppendIndexEntry(t, static_cast<int32_t>(position), 1);
    }
    events.Close();
    KovUtility::SmartFile out;
    ASSERT_TRUE(out.OpenWrite(name));
    // The header must come before CopyFrames, which appends the frames to the same open file. The
    // events file has to be closed and opened again for reading in between.
    replay.WriteHeader(out, 0.0f, length);
    ASSERT_TRUE(events.OpenRead("?|ghost-events"));
    replay.CopyFrames(events, out, 0.0f, length, nullptr);
    out.Close();
    events.Close();
    KovUtility::DeleteMemoryFile("?|ghost-events");
}

class GhostTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that the features are switched on in the state it
        // prepares. A test that needs a single ghost turns DUALGHOSTS off again itself.
        ProgramTest::SetUp();
        for (const char* feature : {"DUALGHOSTS", "RACELINE", "TRACKMAP"})
            gGame.SetFeatureEnabled(feature, true);
    }

    // The own ghost's race line built from these points.
    const RaceLineRenderer& Build(const std::vector<RaceLinePoint>& points, int index = 0)
    {
        // Index 0 belongs to ghost player 1, hence the plus one. The points replace that ghost's
        // whole line, and the renderer returned is the one GhostManager holds, so building the
        // same index again changes what an earlier reference shows.
        GhostManager::GetGhostPlayer(index + 1).GetRaceLine() = points;
        GhostManager::BuildRaceLine(index);
        const RaceLineRenderer* renderer = GhostManager::GetRaceLineRenderer(index);
        EXPECT_NE(renderer, nullptr);
        return *renderer;
    }

    // The plane reaches to x = 100 and rises by slopeX for each metre of x. Quads are laid only
    // over ground, so a race line test without this call would find none.
    void Ground(double slopeX = 0.0) { ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 100.0, slopeX)); }

    void PressControl(int control)
    {
        // The control is down for one Frame and released afterwards, so one call is one press and
        // the next call presses it anew.
        HWInput::GetControl(control).digitalValue = 1;
        GhostManager::Frame();
        HWInput::GetControl(control).digitalValue = 0;
    }

    // A track whose race id the duel uses, made current.
    std::string CurrentTrack()
    {
        // The list must hold this one track, since index 0 is then made current. The race id
        // returned is the name under which the duel looks up its record block and its opponent
        // file.
        WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
        EXPECT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SetCurrentTrackIndex(0);
        return RaceSetup::GetTrackRaceId(0);
    }
};

// ---- The race line ----

TEST_F(GhostTest, RaceLineQuadsFillEachStepAlongTheLine)
{
    Ground();
    struct Case {
        const char* what;
        std::vector<float> xs;
        std::vector<float> centres;
        std::vector<float> lengths;
    };
    // Quads are 4 m long and a rest of 3 m or less lays nothing. From 0 to 10 they sit at 4 and 8,
    // and the last 2 m are left over. The next point at 20 is measured from 8, so its 12 m give
    // quads at 12, 16 and 20 with no gap at the point between. A rest of 3.5 m gives one shorter
    // quad centred on the point.
    const Case cases[] = {
        {"10 m gives two 4 m quads", {0, 10}, {4, 8}, {4, 4}},
        {"the third point counts from the last placed one", {0, 10, 20}, {4, 8, 12, 16, 20}, {4, 4, 4, 4, 4}},
        {"within 3 m nothing", {0, 2.5f}, {}, {}},
        {"between 3 and 4 m one quad of its own length at the point", {0, 3.5f}, {3.5f}, {3.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RaceLinePoint> points;
        for (float x : c.xs)
            points.push_back(Point(x, 0));
        const RaceLineRenderer& line = Build(points);
        ASSERT_EQ(line.line.quads.size(), c.centres.size());
        // On a plane that holds the whole line the capacity equals the number of quads. The two
        // differ only where ground is lacking.
        EXPECT_EQ(line.line.capacity, static_cast<int>(c.centres.size()));
        for (size_t i = 0; i < c.centres.size(); ++i) {
            const RaceLineQuad& q = line.line.quads[i];
            EXPECT_NEAR(CentreX(q), c.centres[i], 1e-3);
            // Corners 1 and 2 bound the quad along the direction of travel; its width lies between
            // corners 0 and 1.
            EXPECT_NEAR(Distance(q.corners[1], q.corners[2]), c.lengths[i], 1e-3);
        }
    }
}

TEST_F(GhostTest, QuadsLieOnTheGroundAndNeedGroundUnderTheirCentre)
{
    Ground(0.1);
    // The first quad stands inside the plane; the second has its far corners beyond its
    // edge at x = 100; the third is beyond it altogether.
    const RaceLineRenderer& line =
        Build({Point(90, 0, 0, 0, 0.1f), Point(93.5f, 0, 0, 0, 0.1f), Point(97, 0, 0, 0, 0.1f), Point(103.5f, 0, 0, 0, 0.1f)});
    // Capacity counts the quads the distances call for, before the ground is looked up. The last
    // step of about 6.5 m calls for one quad near x = 101 and leaves some 2.5 m, too short for
    // another, which makes three. That quad has no ground under its centre and is left out.
    ASSERT_EQ(line.line.capacity, 3);
    ASSERT_EQ(line.line.quads.size(), 2u);
    const RaceLineQuad& inside = line.line.quads[0];
    EXPECT_NEAR(Distance(inside.corners[0], inside.corners[1]), 1.4f, 1e-3);
    // The points lie 0.3 above the plane but the corners only 0.05, so the heights come from the
    // ground under each corner and not from the recorded points.
    for (const auto& corner : inside.corners)
        EXPECT_NEAR(corner[1], 0.1f * corner[0] + 0.05f, 1e-3);
    const RaceLineQuad& edge = line.line.quads[1];
    // A corner past the edge has no ground of its own and takes the height of the centre instead,
    // here 0.1 * 97 + 0.05 = 9.75.
    const float centreHeight = 0.1f * 97.0f + 0.05f;
    for (const auto& corner : edge.corners)
        EXPECT_NEAR(corner[1], corner[0] > 100.0f ? centreHeight : 0.1f * corner[0] + 0.05f, 1e-3);
}

TEST_F(GhostTest, ColoursFollowThePedalsForEachLine)
{
    struct Case {
        int brake, throttle;
        uint32_t own, loaded;
    };
    // The larger pedal picks the colour and a tie goes to the throttle, as 200 and 200 show. One
    // colour byte drops by the whole pedal value and another by half of it, rounded down: own
    // throttle 255 takes 255 and 127 from 0xFFFFFF00, giving 0xFF008000. For the own line the
    // brake lowers one byte only, so 255 gives 0xFFFF0000.
    const Case cases[] = {
        {0, 0, 0xFFFFFF00u, 0xFFFFFFFFu},
        {0, 255, 0xFFFFFF00u - 127u * 0x100u - 255u * 0x10000u, 0xFFFFFFFFu - 255u * 0x10001u},
        {100, 200, 0xFFFFFF00u - 100u * 0x100u - 200u * 0x10000u, 0xFFFFFFFFu - 200u * 0x10001u},
        {200, 200, 0xFFFFFF00u - 100u * 0x100u - 200u * 0x10000u, 0xFFFFFFFFu - 200u * 0x10001u},
        {255, 0, 0xFFFFFF00u - 255u * 0x100u, 0xFFFFFFFFu - 127u * 0x100u - 255u},
        {201, 200, (0xFFFFFFFFu - 201u) * 0x100u, 0xFFFFFFFFu - 100u * 0x100u - 201u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B " << c.brake << " T " << c.throttle);
        EXPECT_EQ(GhostManager::RaceLineColour(0, c.brake, c.throttle), c.own);
        EXPECT_EQ(GhostManager::RaceLineColour(1, c.brake, c.throttle), c.loaded);
    }

    // A single lift to nothing after much throttle keeps the throttle's colour: the quads
    // up to a point take the colour of the point before.
    Ground();
    // The points are 3.5 m apart, so each step lays one quad. Quad 1 ends at the first point
    // without throttle and still has the full colour; quad 2 follows that point and is the first
    // to show the lift.
    const RaceLineRenderer& line = Build({Point(0, 0, 0, 1), Point(3.5f, 0, 0, 1), Point(7, 0, 0, 0), Point(10.5f, 0, 0, 0)});
    ASSERT_EQ(line.line.quads.size(), 3u);
    const uint32_t full = GhostManager::RaceLineColour(0, 0, 255);
    EXPECT_EQ(line.line.quads[1].colour, full);
    EXPECT_EQ(line.line.quads[2].colour, GhostManager::RaceLineColour(0, 0, 0));
}

TEST_F(GhostTest, BrakeGatesMarkWhereBrakingStarts)
{
    Ground();
    // Coasting, then full brake at once: one gate (two posts) at that point.
    const RaceLineRenderer& line = Build({Point(0, 0), Point(10, 0), Point(20, 0, 1), Point(30, 0, 0.5f),
                                          Point(40, 0, 1)});
    // The brake goes 1, 0.5, 1 from the third point on. It never falls low enough to count as
    // released, so the second press to 1 opens no further gate, and two posts are all the capacity
    // needed.
    EXPECT_EQ(line.gates.capacity, 2);
    ASSERT_EQ(line.gates.quads.size(), 2u);
    EXPECT_EQ(line.gates.name, "BrakeGateOwn");
    for (const RaceLineQuad& post : line.gates.quads) {
        EXPECT_EQ(post.colour, 0xFFFF0000u);
        // A post stands across the track at the braking point, 2 m high and 0.5 m wide, from 1.5
        // to 2 m off the line. The two posts lie on opposite sides, so absolute values and min and
        // max make the check independent of side and corner order.
        EXPECT_NEAR(post.corners[0][0], 20.0f, 1e-3);
        EXPECT_NEAR(std::fabs(post.corners[3][1] - post.corners[0][1]), 2.0f, 1e-3);
        const float inner = std::fabs(post.corners[0][2]), outer = std::fabs(post.corners[1][2]);
        EXPECT_NEAR(std::min(inner, outer), 1.5f, 1e-3);
        EXPECT_NEAR(std::max(inner, outer), 2.0f, 1e-3);
    }
    // Released below 10/255 in between: a second gate.
    const RaceLineRenderer& again = Build({Point(0, 0, 1), Point(10, 0, 0), Point(20, 0, 1)}, 1);
    EXPECT_EQ(again.gates.quads.size(), 4u);
    EXPECT_EQ(again.gates.name, "BrakeGateLoaded");
    EXPECT_EQ(again.gates.quads[0].colour, 0xFFFF8000u);
}

TEST_F(GhostTest, PointsFromAFileCannotMakeTheLineCountBeyondItsLength)
{
    Ground();
    const float inf = std::numeric_limits<float>::infinity();
    RaceLinePoint far = Point(0, 0);
    far.x = inf;
    RaceLinePoint nan = Point(4, 0);
    nan.heading = std::numeric_limits<float>::quiet_NaN();
    // The infinite position and the undefined heading must both be passed over, since a distance
    // or direction worked out from them would be no usable number. At 4 m for each quad the jump
    // alone would ask for about 2500 quads, while the last 10 m ask for two.
    const RaceLineRenderer& line = Build({Point(0, 0), far, nan, Point(10000, 0), Point(10010, 0)});
    // Only the last step of 10 m is laid; the jump of 10 km is not.
    EXPECT_EQ(line.line.capacity, 2);
    EXPECT_EQ(line.line.quads.size(), 0u); // beyond the ground
}

TEST_F(GhostTest, TheCaptureKeepsOnlyPointsThatChangeTheLine)
{
    Slot& player = gDynMan.GetSlot(0);
    Vehicle& car = player.GetVehicle();
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The rotation stays the identity, so the heading changes only through the velocity. With 10
    // m/s towards -z, a sideways speed of 0.35 turns it by about 2.0 degrees and 0.55 by about
    // 3.1.
    auto at = [&](float x, float vx, float brake, float throttle) {
        car.SetMotionState({x, 0, 0}, {0, 0, 0}, identity, {vx, 0, -10}, {0, 0, 0}, {0, 0, 0}, 1);
        car.SetControls(throttle, 0.0f, brake);
    };
    std::vector<RaceLinePoint> line;
    at(0, 0, 0, 0.5f);
    GhostManager::CaptureRaceLinePoint(line, player, false);
    struct Step {
        const char* what;
        float x, vx, brake, throttle;
        bool added;
    };
    // Each step is compared with the last point kept, not with the step before. The turn to 3.1
    // degrees is only 1.1 more than the step before it, which was dropped, yet it counts in full
    // against the kept heading of 0. In the same way x = 56 is 50 m from the point kept at x = 6.
    const Step steps[] = {
        {"nothing changed", 1, 0, 0, 0.5f, false},
        {"throttle by less than 0.1", 2, 0, 0, 0.55f, false},
        {"throttle by 0.1", 3, 0, 0, 0.65f, true},
        {"brake by 0.1", 4, 0, 0.1f, 0.65f, true},
        {"heading by 2 degrees", 5, 0.35f, 0.1f, 0.65f, false},
        {"heading by 3 degrees", 6, 0.55f, 0.1f, 0.65f, true},
        {"50 m on", 56, 0.55f, 0.1f, 0.65f, true},
    };
    size_t expected = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        at(s.x, s.vx, s.brake, s.throttle);
        GhostManager::CaptureRaceLinePoint(line, player, false);
        expected += s.added ? 1 : 0;
        EXPECT_EQ(line.size(), expected);
    }
    // Forced steps always add, up to the limit.
    line.resize(Replay::kMaxRaceLinePoints - 1);
    GhostManager::CaptureRaceLinePoint(line, player, true);
    GhostManager::CaptureRaceLinePoint(line, player, true);
    EXPECT_EQ(line.size(), static_cast<size_t>(Replay::kMaxRaceLinePoints));
}

// ---- Ghost players and switches ----

TEST_F(GhostTest, WithoutReplayObjectsTheGhostsAnswerNone)
{
    for (int ghost : {1, 2}) {
        EXPECT_EQ(GhostManager::GetGhostSlot(ghost), -1);
        EXPECT_EQ(GhostManager::GetGhostDriverEntry(ghost), nullptr);
        EXPECT_EQ(GhostManager::GetGhostLapTime(ghost, 0), -1.0f);
    }
    // Asking for the ghost player is enough to create it, which is why the loop above must not
    // call GetGhostPlayer. From then on ghost 2 has slot 2 and a driver entry, and lap time part 2
    // reads the second split.
    GhostManager::GetGhostPlayer(2).GetGhostInfo().split2 = 31.0f;
    EXPECT_EQ(GhostManager::GetGhostSlot(2), 2);
    EXPECT_EQ(GhostManager::GetGhostLapTime(2, 2), 31.0f);
    EXPECT_NE(GhostManager::GetGhostDriverEntry(2), nullptr);
}

TEST_F(GhostTest, TheGhostToggleCyclesThroughItsModesWithOneMessage)
{
    gPlayerFile.SelectGameMode(kModeTimeTrial);
    struct Case {
        bool dual;
        std::vector<std::string> words;
    };
    // The cycle starts at Own, so each list names the modes reached by the presses that follow.
    // With two ghosts it takes four presses to come round; with one, Loaded and Both are skipped
    // and it takes two.
    const Case cases[] = {{true, {"Loaded", "Both", "Off", "Own"}}, {false, {"Off", "Own", "Off", "Own"}}};
    for (const Case& c : cases) {
        gGame.SetFeatureEnabled("DUALGHOSTS", c.dual);
        MessageCenter::Clear();
        GhostManager::Setup();
        for (const std::string& word : c.words) {
            PressControl(pf::kCtlToggleGhostCar);
            // A new press replaces the message of the last one although that still has time to
            // run, so quick presses do not pile up lines on the screen.
            ASSERT_EQ(MessageCenter::GetMessages().size(), 1u);
            const MessageRecord& shown = MessageCenter::GetMessages().front();
            EXPECT_EQ(shown.text, "Ghost Car: " + word);
            EXPECT_EQ(shown.type, 3);
            EXPECT_EQ(shown.duration, 5.0f);
        }
    }
    // Visibility follows the mode: "Own" shows ghost 1 only.
    EXPECT_TRUE(GhostManager::IsGhostVisible(0));
    // This call counts from 0, so 1 here is the loaded ghost.
    EXPECT_FALSE(GhostManager::IsGhostVisible(1));
}

TEST_F(GhostTest, WithoutDualGhostsLoadingAFileEndsTheOwnGhost)
{
    gPlayerFile.SelectGameMode(kModeTimeTrial);
    gGame.SetFeatureEnabled("DUALGHOSTS", false);
    GhostManager::Setup();
    // The own ghost is set playing by hand, so that its return to no state can be seen to come
    // from the load.
    GhostManager::SetGhostState(1, GhostManager::kStatePlaying);
    // The file does not exist, and the own ghost ends all the same: it gives way when a load is
    // asked for, not when one succeeds. The display mode moves to the loaded ghost too.
    EXPECT_FALSE(GhostManager::LoadGhostFile((UserDir() + "/missing.ta").c_str()));
    EXPECT_EQ(GhostManager::GetGhostState(1), GhostManager::kStateNone);
    EXPECT_EQ(GhostManager::GetGhostState(2), GhostManager::kStateNone);
    EXPECT_EQ(GhostManager::GetGhostDisplayMode(), GhostManager::kShowLoaded);
    EXPECT_FALSE(GhostManager::IsFileGhostActive(1));
}

TEST_F(GhostTest, TheOwnGhostShowsAsItsSwitchSaysAndIsReplacedOnlyByAFasterLap)
{
    gPlayerFile.SelectGameMode(kModeTimeTrial);
    GhostManager::Setup();
    // LoadOwnGhost takes its lap from the attempt file, so the lap must be written before the
    // call.
    WriteGhostLap(GhostManager::kAttemptFile, 90.0f);
    GhostManager::LoadOwnGhost();
    ASSERT_TRUE(GhostManager::IsGhostActive(0));
    EXPECT_TRUE(GhostManager::HasAttempt());
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), 90.0f);
    // The lap time also reaches the race status of slot 1, the ghost's own car, as its best lap.
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().bestLap, 90.0f);
    EXPECT_EQ(GhostManager::GetRaceLineBuilt(0), 1);

    // Every frame the ghost car shows as the ghost switch says.
    Slot& ghostCar = gDynMan.GetSlot(1);
    ghostCar.SetAIControl(false);
    GhostManager::Frame();
    EXPECT_TRUE(ghostCar.IsShown());
    // With one ghost the switch has only Own and Off, so a single press hides the car and the next
    // brings it back.
    gGame.SetFeatureEnabled("DUALGHOSTS", false);
    PressControl(pf::kCtlToggleGhostCar); // Own -> Off
    EXPECT_FALSE(ghostCar.IsShown());
    PressControl(pf::kCtlToggleGhostCar); // Off -> Own
    EXPECT_TRUE(ghostCar.IsShown());

    // A slower lap leaves the ghost; a faster one takes its place.
    EXPECT_FALSE(GhostManager::TakeAttemptAsOwnGhost(95.0f));
    // The ghost stands at 90 s: 95 was refused above and 85 is taken.
    EXPECT_TRUE(GhostManager::TakeAttemptAsOwnGhost(85.0f));
    EXPECT_TRUE(GhostManager::IsGhostActive(0));

    // Without a replay of its own the ghost clock starts the player's lap count.
    gDynMan.SetPlayerVehicle(0);
    // The count is set to a value the ghost could not have by itself, so finding 3 on the ghost
    // car shows that it was copied from the player.
    gDynMan.GetSlot(0).GetRaceStatus().laps = 3;
    GhostManager::StartGhostPlayback(10.0f);
    EXPECT_EQ(GhostManager::GetGhostPlayer(1).GetCurrentTime(), 10.0f);
    EXPECT_EQ(GhostManager::GetGhostPlayer(1).GetMode(), Replay::kModePlay);
    EXPECT_EQ(ghostCar.GetRaceStatus().laps, 3);
}

TEST_F(GhostTest, TheFirstLapBecomesTheOwnGhostAndOnlyFasterLapsReplaceIt)
{
    gPlayerFile.SelectGameMode(kModeTimeTrial);
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Ring\\Ring.trk");
    gDynMan.SetPlayerVehicle(0);
    Slot& player = gDynMan.GetSlot(0);
    player.GetVehicle().SetController(kControllerComputer, false);
    // The active count comes from the rebuilt vehicle list, so the player's car is among the
    // vehicles before any frame is recorded.
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    GhostManager::Setup();
    // One lap driven from 0 to its length, sampled every half second.
    auto drive = [&](float length) {
        GhostManager::BeginRun(0.0f);
        // The run begins at 0, so sampling starts at 0.5; the small margin keeps the sample on the
        // finish itself. A lap of 20 s records 40 frames.
        for (float t = 0.5f; t <= length + 1e-3f; t += 0.5f)
            GhostManager::RecordAttemptFrame(t);
        // No finish line is crossed here, so the lap time is entered by hand before the attempt is
        // offered as a ghost. The recording is saved whether or not the lap was taken, before the
        // next run begins.
        player.GetRaceStatus().lastLapTime = length;
        const bool taken = GhostManager::TakeAttemptAsOwnGhost(length);
        GhostManager::SaveAttemptRecording();
        return taken;
    };
    EXPECT_TRUE(drive(20.0f));
    ASSERT_TRUE(GhostManager::IsGhostActive(0));
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), 20.0f);
    // The refused lap must also leave the stored time alone: it stays at 20 until the lap of 15 s
    // replaces it.
    EXPECT_FALSE(drive(25.0f));
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), 20.0f);
    EXPECT_TRUE(drive(15.0f));
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), 15.0f);
}

// ---- Attempts and the duel ----

TEST_F(GhostTest, DuelRecordsComeFromTheirTrackBlock)
{
    // The block named Other comes first, so a reader that ignored block names would return its
    // driver. The Ring block holds the awkward values: a time that is no number reads as 0, a car
    // name of 200 characters is cut to fit its field with the terminator, and the accented byte in
    // the driver's name is kept.
    WriteContentFile("GameData/DriverDuel/Records.gdb",
                     "Other\n{\nDRIVER=\"Wrong\"\nTIME=(50.0)\n}\n"
                     "Ring\n{\nTRACK=\"Ring Circuit\"\nTRACKLENGTH=(4.2)\nDRIVER=\"Ren\xE9 Van der Berg\"\n"
                     "TIME=(notanumber)\nCAR=\"" +
                         std::string(200, 'C') + "\"\nOCCATION=\"Spring cup\"\n}\n");
    // The name matches whatever its case, and the lookup below also accepts it with the .trk
    // ending. A track without a block adds no record, which leaves one in the list.
    GhostManager::LoadDriverDuelRecord("RING");
    GhostManager::LoadDriverDuelRecord("Nowhere");
    ASSERT_EQ(GhostManager::GetDriverDuelRecords().size(), 1u);
    const DriverDuelTrackRecord* record = GhostManager::FindDriverDuelRecord("ring.trk");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->track, "Ring Circuit");
    EXPECT_FLOAT_EQ(record->trackLength, 4.2f);
    EXPECT_STREQ(record->driver, "Ren\xE9 Van der Berg");
    EXPECT_EQ(record->time, 0.0f);
    EXPECT_EQ(std::string(record->car), std::string(DriverDuelTrackRecord::kTextSize - 1, 'C'));
    EXPECT_STREQ(record->occasion, "Spring cup");
    EXPECT_EQ(GhostManager::FindDriverDuelRecord("Nowhere"), nullptr);
}

TEST_F(GhostTest, TheDuelOpponentStretchesTheOwnGhostToTheRecord)
{
    gPlayerFile.SelectGameMode(kModeDriverDuel);
    const std::string raceId = CurrentTrack();
    GhostManager::Setup();
    // Without an opponent file there is no duel.
    EXPECT_FALSE(GhostManager::LoadDriverDuelOpponent());
    EXPECT_FALSE(GhostManager::IsDuelRunning());

    WriteContentFile("GameData/DriverDuel/Records.gdb", raceId + "\n{\nDRIVER=\"Rival\"\nTIME=(100.0)\n}\n");
    // The opponent file has to exist for a duel, but its content here cannot be read as a ghost.
    // The duel then falls back on the own ghost, stretched to the record time.
    WriteContentFile("GameData/DriverDuel/" + raceId + ".ddg", "not a ghost");
    GhostManager::LoadDriverDuelRecords();
    struct Case {
        float lap;
        float scale;
    };
    // The scale is the record divided by the ghost's lap: 100 / 80 = 1.25, so frames at 0, 40 and
    // 80 move to 0, 50 and 100. A lap of 0 gives nothing to divide by and leaves the times as they
    // are.
    for (const Case c : {Case{80.0f, 1.25f}, Case{0.0f, 1.0f}}) {
        SCOPED_TRACE(c.lap);
        Replay& own = GhostManager::GetGhostPlayer(1);
        // The pass before has stretched these entries, so they are cleared first; otherwise the
        // second pass would find six of them.
        own.ClearIndex();
        for (float t : {0.0f, 40.0f, 80.0f})
            own.AppendIndexEntry(t, 0, 0);
        own.GetGhostInfo().lapTime = c.lap;
        EXPECT_TRUE(GhostManager::LoadDriverDuelOpponent());
        std::vector<float> times;
        for (const FrameIndexEntry& entry : own.GetFrameIndex())
            times.push_back(entry.time);
        EXPECT_EQ(times, (std::vector<float>{0.0f, 40.0f * c.scale, 80.0f * c.scale}));
        EXPECT_EQ(own.GetGhostInfo().lapTime, c.lap * c.scale);
        EXPECT_TRUE(GhostManager::IsDuelRunning());
        EXPECT_EQ(GhostManager::GetDuelRecordTime(), 100.0f);
    }
}

TEST_F(GhostTest, SavingAnAttemptReplacesAnOlderFileOnlyWhenWhole)
{
    const std::string target = UserDir() + "/best.ta";
    // The stream is a temporary, so the file is closed at the end of this statement and its text
    // is on disk before the first save.
    std::ofstream(target) << "older";
    auto fileText = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // No attempt: nothing to save, the older file stays.
    EXPECT_FALSE(GhostManager::HasAttempt());
    EXPECT_FALSE(GhostManager::SaveAttempt(target.c_str()));
    EXPECT_EQ(fileText(target), "older");

    KovUtility::SmartFile attempt;
    ASSERT_TRUE(attempt.OpenWrite(GhostManager::kAttemptFile));
    ASSERT_EQ(attempt.Write("attempt bytes", 13), 13);
    attempt.Close();
    EXPECT_TRUE(GhostManager::HasAttempt());

    // A copy that cannot be written keeps the older file.
    std::filesystem::create_directory(target + ".part");
    EXPECT_FALSE(GhostManager::SaveAttempt(target.c_str()));
    EXPECT_EQ(fileText(target), "older");
    std::filesystem::remove(target + ".part");

    EXPECT_TRUE(GhostManager::SaveAttempt(target.c_str()));
    KovUtility::SmartFile saved;
    ASSERT_TRUE(saved.OpenRead(target.c_str()));
    // The 13 bytes are stored without a terminator, so the zeroed buffer supplies the one the text
    // comparison needs.
    char bytes[32] = {};
    EXPECT_EQ(saved.Read(bytes, sizeof bytes), 13);
    EXPECT_STREQ(bytes, "attempt bytes");
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST_F(GhostTest, AWonDuelShowsItsPageAndKeepsTheWinningAttempt)
{
    gPlayerFile.SelectGameMode(kModeDriverDuel);
    CurrentTrack();
    GhostManager::Setup();
    // The folder name comes with backslashes, which are turned so that the standard file calls
    // find the same folder on every platform. The file name is appended directly, so the folder
    // name has to end in a separator.
    std::string folder = GhostManager::GetGhostFolder();
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    std::filesystem::create_directories(folder);
    const std::string saved = folder + "DriverDuelRecord.ta";
    // The lap was won at 100 s; the page comes 3 s on.
    gVidMan.ResetClock(103.0);
    const float now = 103.0f;
    // The finish time is the moment the page is due. At 104 it lies ahead of the clock at 103, so
    // this Frame must show nothing.
    GhostManager::SetDuelFinishTime(now + 1.0f);
    GhostManager::Frame();
    EXPECT_FALSE(Options::IsMenuActive());

    // Without an attempt the page shows, with the cursor, and nothing is saved.
    while (plat::ShowCursor(false) >= 0) {
    }
    GhostManager::SetDuelFinishTime(now);
    GhostManager::Frame();
    // The finish time returns to 0 once the page is up, so later frames do not open it again.
    EXPECT_EQ(GhostManager::GetDuelFinishTime(), 0.0f);
    EXPECT_TRUE(Options::IsMenuActive());
    EXPECT_TRUE(gGame.IsPaused());
    // The loop above left the cursor count below zero, so a count of zero or more here means that
    // the page raised it.
    EXPECT_GE(plat::ShowCursor(false), 0);
    EXPECT_FALSE(std::filesystem::exists(saved));

    // With one it replaces an older record.
    gGame.SetPaused(false);
    Options::SetMenuActive(false);
    KovUtility::SmartFile attempt;
    ASSERT_TRUE(attempt.OpenWrite(GhostManager::kAttemptFile));
    attempt.Write("lap", 3);
    attempt.Close();
    std::ofstream(saved) << "older";
    GhostManager::SetDuelFinishTime(now);
    GhostManager::Frame();
    KovUtility::SmartFile read;
    ASSERT_TRUE(read.OpenRead(saved.c_str()));
    char bytes[8] = {};
    EXPECT_EQ(read.Read(bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "lap");
}

TEST_F(GhostTest, EndingTheSessionKeepsTheDuelsBestLapAndDropsTheAttempts)
{
    gPlayerFile.SelectGameMode(kModeDriverDuel);
    GhostManager::StartDuel("Ring", 90.0f);
    Slot& player = gDynMan.GetSlot(0);
    gDynMan.SetPlayerVehicle(0);
    for (const char* name : {GhostManager::kAttemptFile, GhostManager::kPlayFile}) {
        // The two files may stay empty, as only their presence matters for the check that the
        // session's end removes them.
        KovUtility::SmartFile file;
        ASSERT_TRUE(file.OpenWrite(name));
        file.Close();
    }
    DriverDuelRecord& entry = gPlayerFile.career.stats.GetDriverDuelRecord("Ring");
    struct Case {
        float before, best, after;
    };
    // A stored time of 0 means no best lap yet, so 88 is taken; 90 is beaten by 88, while 85
    // stands. A best lap of -1 means that no lap was completed, and it must not pass for a faster
    // time than 85.
    for (const Case c : {Case{0.0f, 88.0f, 88.0f}, Case{90.0f, 88.0f, 88.0f}, Case{85.0f, 88.0f, 85.0f},
                         Case{85.0f, -1.0f, 85.0f}}) {
        entry.bestLap = c.before;
        player.GetRaceStatus().bestLap = c.best;
        // EndSession closes the duel, so each case starts one again; without that, the later cases
        // would have no duel whose lap could be kept.
        GhostManager::StartDuel("Ring", 90.0f);
        GhostManager::EndSession();
        EXPECT_EQ(gPlayerFile.career.stats.GetDriverDuelRecord("Ring").bestLap, c.after);
    }
    KovUtility::SmartFile file;
    EXPECT_FALSE(file.OpenRead(GhostManager::kAttemptFile));
    EXPECT_FALSE(file.OpenRead(GhostManager::kPlayFile));
}

TEST_F(GhostTest, RestartingTheAttemptDropsItAndItsBestTimes)
{
    gPlayerFile.SelectGameMode(kModeTimeTrial);
    gDynMan.SetPlayerVehicle(0);
    GhostManager::Setup();
    KovUtility::SmartFile attempt;
    ASSERT_TRUE(attempt.OpenWrite(GhostManager::kAttemptFile));
    attempt.Close();
    gDynMan.GetSlot(0).GetRaceStatus().bestLap = 80.0f;
    gDynMan.GetSlot(1).GetRaceStatus().bestLap = 82.0f;
    // The view is moved to the ghost's car first, so that its return to the player's slot is the
    // work of the restart.
    gDynMan.SetViewedVehicle(1);
    GhostManager::RestartAttempt(0);
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(0));
    EXPECT_EQ(GhostManager::GetGhostState(1), GhostManager::kStateNone);
    EXPECT_EQ(GhostManager::GetRecorderState(), 0);
    EXPECT_FALSE(GhostManager::HasAttempt());
    // A negative best lap stands for none. The ghost's car loses its time along with the player's,
    // so no lap of the dropped attempt remains to be beaten.
    EXPECT_LT(gDynMan.GetSlot(0).GetRaceStatus().bestLap, 0.0f);
    EXPECT_LT(gDynMan.GetSlot(1).GetRaceStatus().bestLap, 0.0f);
    EXPECT_EQ(GhostManager::GetRaceLineBuilt(0), 0);
}

} // namespace
