// The steward's timing lines, trackside lights and crossing handlers, and a car that
// reaches a timing line through the engine: its scene instance, its swept collision
// points, the object query and the "TIMING" response.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Hud/indicators.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeActor.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/SceneTestSupport.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"
#include "support/SentMessages.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

// Instances named as the track's timing lines and lights, each with a small mesh.
std::string TrackScene(const std::vector<std::string>& names)
{
    // The wall is there even when no names are given, so TrackScene({}) still yields a scene with
    // a mesh in it but none of the steward's instances.
    std::string text = "INSTANCE=(WALL)\n{\nMESHFILE=(wall.ymk) COLLTARGET=(TRUE)\n}\n";
    for (const std::string& name : names)
        text += "INSTANCE=(" + name + ")\n{\nMESHFILE=(box.ymk)\n}\n";
    return text;
}

// Runs the real engine on a recording device and builds small tracks from files written under
// root_. The steward finds its lines and lights in whichever scene LoadTrack handed over last.
class TimingLineTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The engine has to be running before it can be given a search path, and the two shared
        // meshes have to be written before the first LoadTrack refers to them.
        device_ = testing_support::RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        cubeEngine::AddSearchPath(root_.string().c_str(), 0);
        Write("rock.dds", "image");
        WriteMesh("box.ymk", scene_testing::PointsMesh("BOX", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}}));
        WriteMesh("wall.ymk", scene_testing::PointsMesh("WALL", {{{-60, 0, -60}, {60, 3, -60}, {0, 3, 60}}}));
        Steward::Setup();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        // The tests for missing lines and lights read their answer from the trace, so it has to be
        // switched on before any search runs.
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    }

    void TearDown() override
    {
        // Undoes the setup from the cars outwards: car graphics go first, then the loose objects,
        // then the search grid that holds entries for them. The base class comes last, once
        // nothing here depends on it.
        for (int i = 0; i < Slot::kSlotCount; ++i)
            gDynMan.GetSlot(i).GetVehicle().GetGraphics().Release();
        LooseObjectManager::Release();
        SearchGrid::Destroy();
        AIDatabase::Reset();
        HatTree::Reset();
        ProgramTest::TearDown();
    }

    // Paths are relative to root_, which is also the engine's search path, so scene files can name
    // the meshes without a directory.
    void Write(const std::string& relative, const std::string& bytes)
    {
        testing_support::WriteWholeFile(root_ / relative, bytes);
    }
    void WriteMesh(const std::string& relative, const assetwriter::YmkMesh& mesh)
    {
        Write(relative, assetwriter::YmkBytes(mesh));
    }

    // Declared here but defined beside the pit-exit tests that use it.
    void LoadTrackWithPitExitLight();

    cubeScene* LoadTrack(const std::string& text)
    {
        Write("track.scn", text);
        cubeScene* track = nullptr;
        // An EXPECT is used because the function returns a value, where gtest's ASSERT macros do
        // not compile. After a failed load the failure is recorded with the engine's error text
        // and the test goes on.
        EXPECT_EQ(cubeEngine::LoadScene(&track, (root_ / "track.scn").string().c_str(), 0x200), 0)
            << cubeErrorTrack::GetText();
        // The steward looks for its instances in the scene registered here, so a Find call must
        // come after this.
        gVidMan.SetTrackScene(track);
        return track;
    }

    static int32_t IdOf(const cubeInstance* instance)
    {
        // -999 is no line id or slot used here, so an instance that was given no value cannot be
        // mistaken for the finish line, whose id is 0.
        int32_t value = -999;
        instance->GetSpecialValue(&value, 0x800);
        return value;
    }

    // A material whose first stage animates through eight frames, on the instance's mesh.
    void Animate(cubeInstance* instance)
    {
        // The material is shared by all animated instances and is set up on first use. Eight
        // frames leave room for frames 0 to 7, which covers the highest frame expected below, 6.
        if (material_.GetStage(0) == nullptr) {
            material_.AllocStages(1);
            material_.GetStage(0)->frameCount = 8;
            material_.GetStage(0)->frameList.assign(8, 0);
        }
        cubeGeometry* geometry = instance->geometries.GetAt(0);
        ASSERT_NE(geometry, nullptr);
        // The group is remembered because it now points at a material owned by the fixture and not
        // by the scene. ReleaseAnimated has to take that pointer back.
        animated_.push_back(&geometry->groups[0]);
        geometry->groups[0].material = &material_;
    }
    // Call this at the end of a test that used Animate, before the scene is torn down, so that no
    // vertex group is left pointing at the fixture's material.
    void ReleaseAnimated()
    {
        for (cubeVertexGroup* group : animated_)
            group->material = nullptr;
        animated_.clear();
    }

    // Reads the same first group that Animate changes, so the two must stay in step.
    static int Frame(cubeInstance* instance) { return instance->geometries.GetAt(0)->groups[0].animationFrame; }

    testing_support::RecordingDevice* device_ = nullptr;
    cubeMaterial material_;
    std::vector<cubeVertexGroup*> animated_;
};

// ---- Lines and lights ----

TEST_F(TimingLineTest, EachTimingInstanceCarriesItsLineId)
{
    // Pit lines have negative ids and corner lines start at 100, which keeps both apart from the
    // finish and the sectors at 0 to 2.
    const std::pair<const char*, int32_t> lines[] = {
        {"XFINISH", 0},      {"XSECTOR1", 1},     {"XSECTOR2", 2},      {"XPITIN", -11},
        {"XPITOUT", -25},    {"XCORNERL1", 100},  {"XCORNERLR1", 112},  {"XCORNERRL3", 117},
    };
    std::vector<std::string> names;
    for (const auto& line : lines)
        names.push_back(line.first);
    cubeScene* track = LoadTrack(TrackScene(names));
    Steward::FindTimingLines();
    for (const auto& [name, id] : lines)
        EXPECT_EQ(IdOf(track->FindInstance(name)), id) << name;
    EXPECT_EQ(Steward::GetTimingInstance(Steward::kTimingFinish), track->FindInstance("XFINISH"));
    // Entry 5 of group 2 is the line with id 112 + 5 = 117, counting from XCORNERLR1 as entry 0.
    EXPECT_EQ(Steward::GetTimingGroupInstance(2, 5), track->FindInstance("XCORNERRL3"));
    EXPECT_FALSE(HillClimbStart::IsEnabled());
    // All five required lines are present, so no complaint of the form "No ... poly found" may be
    // in the trace.
    EXPECT_EQ(ReadTrace().find("poly found"), std::string::npos);
}

TEST_F(TimingLineTest, MissingLinesAreTracedAndTheHillClimbFinishSwitchesTheOneByOneStart)
{
    // With just the pit-out line in the scene, the other four searches have to leave a message,
    // and the start procedure stays the normal one.
    LoadTrack(TrackScene({"XPITOUT"}));
    Steward::FindTimingLines();
    std::string trace = ReadTrace();
    for (const char* text : {"No finish poly found", "No sector 1 poly found", "No sector 2 poly found",
                             "No pit-in poly found"})
        EXPECT_NE(trace.find(text), std::string::npos) << text;
    EXPECT_FALSE(HillClimbStart::IsEnabled());

    // With a hill-climb finish the pit lines are not expected.
    cubeEngine::Reset();
    device_ = testing_support::RecordingDevice::StartEngine();
    cubeEngine::AddSearchPath(root_.string().c_str(), 0);
    // The first half has already traced a missing pit-in line. The trace must start empty, or the
    // checks for absent pit messages below would find that old one.
    Trace::Reset();
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    // The ordinary finish and sectors are kept, so the pit lines are the only ones missing and the
    // hill-climb finish is what silences their messages.
    LoadTrack(TrackScene({"XHCFINISH", "XFINISH", "XSECTOR1", "XSECTOR2"}));
    Steward::FindTimingLines();
    EXPECT_TRUE(HillClimbStart::IsEnabled());
    trace = ReadTrace();
    EXPECT_EQ(trace.find("pit-in"), std::string::npos);
    EXPECT_EQ(trace.find("pit-out"), std::string::npos);
}

TEST_F(TimingLineTest, LightsShowTheirStateAsTheFrameOfLightAndGlow)
{
    cubeScene* track = LoadTrack(TrackScene({"STLITE", "STGLOW", "PTLIT01", "PTGLOW01"}));
    // The search comes before Animate: it needs the instances by name alone, while the material is
    // what lets a later state show as a frame.
    Steward::FindLightsAndTimingLines();
    cubeInstance* parts[] = {track->FindInstance("STLITE"), track->FindInstance("STGLOW"),
                             track->FindInstance("PTLIT01"), track->FindInstance("PTGLOW01")};
    for (cubeInstance* part : parts)
        Animate(part);

    gPlayerFile.SelectGameMode(kModeQuickRace);
    // One call has to move both the light and its glow, and the stored state has to agree with the
    // frame shown.
    Steward::SetStartLights(3);
    EXPECT_EQ(Frame(parts[0]), 3);
    EXPECT_EQ(Frame(parts[1]), 3);
    EXPECT_EQ(Steward::GetStartLights().GetState(), 3);
    Steward::SetPitExitLight(2);
    EXPECT_EQ(Frame(parts[2]), 2);
    EXPECT_EQ(Frame(parts[3]), 2);
    EXPECT_EQ(Steward::GetPitExitLight().GetState(), 2);

    // Time trial, driver duel and driving school have no start procedure.
    for (const int mode : {kModeTimeTrial, kModeDriverDuel, kModeDrivingSchool}) {
        ASSERT_TRUE(gPlayerFile.SelectGameMode(mode));
        // State 2 is asked for, but frame 6 is shown in these modes, so the frame here does not
        // follow the state.
        Steward::SetStartLights(2);
        EXPECT_EQ(Frame(parts[0]), 6) << mode;
    }
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    // During playback the live call leaves the lights at frame 0 although 4 was asked for. The
    // replay state is cleared afterwards so that it does not reach later steps.
    Steward::SetStartLights(4);
    EXPECT_EQ(Frame(parts[0]), 0);
    ReplayManager::ClearState();

    // The second pit light is missing from this track.
    EXPECT_NE(ReadTrace().find("Could not find light \"PTLIT02\""), std::string::npos);
    ReleaseAnimated();
}

TEST_F(TimingLineTest, WithoutTheStartLightsTheFindTracesAndSettingThemIsHarmless)
{
    LoadTrack(TrackScene({}));
    EXPECT_FALSE(Steward::GetStartLights().Find("STLITE", "STGLOW"));
    EXPECT_NE(ReadTrace().find("Could not find light \"STLITE\""), std::string::npos);
    // With no instances to change, the state is still stored and can be read back.
    Steward::SetStartLights(5);
    EXPECT_EQ(Steward::GetStartLights().GetState(), 5);
}

// The synthetic track in the waypoint database with the pit-exit light beside it, 100 m
// along the start straight.
void TimingLineTest::LoadTrackWithPitExitLight()
{
    synthetic_track::Options options;
    const synthetic_track::Track trackData = synthetic_track::Build(options);
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(trackData));
    // The same 100 m point is worked out again in the test below, so the light and the expected
    // waypoint come from one geometry.
    const Vec3 near = synthetic_track::detail::At(synthetic_track::detail::Pieces(options), 100.0f).position;
    // Track meshes hold world coordinates: the light's mesh stands there.
    assetwriter::YmkMesh light = scene_testing::PointsMesh(
        "LIGHT", {{{near.x - 0.5f, 3.0f, near.z}, {near.x + 0.5f, 3.0f, near.z}, {near.x, 4.0f, near.z}}});
    // PointsMesh is given world coordinates, so both centres have to be moved to the light as
    // well. 3.5 is halfway between the vertices at heights 3 and 4.
    for (float* centre : {light.localCentre, light.worldCentre}) {
        centre[0] = near.x;
        centre[1] = 3.5f;
        centre[2] = near.z;
    }
    WriteMesh("light.ymk", light);
    LoadTrack("INSTANCE=(PTLIT01)\n{\nMESHFILE=(light.ymk)\n}\n");
    // The search turns the light's place into a lap distance through its nearest waypoint, so the
    // waypoints must already be in the database.
    Steward::FindLightsAndTimingLines();
}

TEST_F(TimingLineTest, ThePitExitDistanceIsThatOfTheWaypointNearestTheLight)
{
    LoadTrackWithPitExitLight();
    const Vec3 near = synthetic_track::detail::At(synthetic_track::detail::Pieces({}), 100.0f).position;
    const Waypoint* nearest = AIDatabase::FindNearestWaypoint(near, -1);
    ASSERT_NE(nearest, nullptr);
    EXPECT_FLOAT_EQ(Steward::GetPitExitDistance(), nearest->lapDistance);
    // Waypoints are spaced along the track, so the nearest one may lie a few metres from the
    // light; the result is a waypoint's distance and not exactly 100.
    EXPECT_NEAR(Steward::GetPitExitDistance(), 100.0f, 6.0f);

    // Searching a track without the light has to bring the distance back to 0 instead of keeping
    // the one from the track before.
    LoadTrack(TrackScene({}));
    Steward::FindLightsAndTimingLines();
    EXPECT_EQ(Steward::GetPitExitDistance(), 0.0f);
}

// The running order's step watches the cars on the track that reach the pit exit within
// five seconds at their speed. It queues the warning notice when the answer changes; the
// warning itself, which the pit-exit light blinks from, changes only as the notice is
// applied.
TEST_F(TimingLineTest, ACarFiveSecondsFromThePitExitRaisesTheWarningThroughItsNotice)
{
    LoadTrackWithPitExitLight();
    const float exit = Steward::GetPitExitDistance();
    // A distance of 0 is what a track without the light gives, and the positions below would then
    // mean nothing.
    ASSERT_GT(exit, 50.0f);
    gGame.SetState(kStateMenus);
    gGame.SetSessionType(kSessionRace1);
    gGame.SetRacePhase(kPhaseGreen);
    gGame.SetState(kStateRunning);
    Slot& slot = gDynMan.GetSlot(0);
    slot.GetVehicle().SetController(kControllerComputer, false);
    slot.GetRaceStatus().lapSection = 0;
    // The vehicle list is rebuilt after slot 0 has its controller, and the active count is taken
    // from that rebuild.
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gVidMan.SetFrameTimeStep(0.25);
    OutgoingMessages().Clear();

    // One due step with the car on the centre line `before` metres short of the exit at
    // 10 m/s: which notices it queued (approaching, clear). The warning is read before
    // the notices are applied, and after.
    struct Step {
        bool near = false;
        bool clear = false;
        bool warningBefore = false;
        bool warningAfter = false;
    };
    const auto stepAt = [&](float before) {
        // The car is placed relative to the exit: a positive value is before it, and a negative
        // one, as in the last step, is beyond it.
        const synthetic_track::LinePoint line = synthetic_track::CentreLineAt({}, exit - before);
        Vehicle& car = slot.GetVehicle();
        car.SetPose(line.position, Vec3(0.0f, synthetic_track::detail::Heading(line.direction), 0.0f));
        const ::Vec3 velocity = line.direction * 10.0f;
        const float components[3] = {velocity.x, velocity.y, velocity.z};
        car.SetVelocity(components);
        Step step;
        Steward::UpdateRunningOrder();
        // The queue is inspected before Drain, which applies the notices and empties the queue, so
        // the next step sees just its own.
        step.near = !testing_support::OutgoingOf(kFamilyRaceControl, kNoticePitExitNear).empty();
        step.clear = !testing_support::OutgoingOf(kFamilyRaceControl, kNoticePitExitClear).empty();
        step.warningBefore = Steward::IsCarApproachingPitExit();
        OutgoingMessages().Drain();
        step.warningAfter = Steward::IsCarApproachingPitExit();
        return step;
    };
    // At 10 m/s five seconds cover 50 m. A car 60 m away takes 6 seconds and is too far, while 30
    // m takes 3 seconds and raises the warning.
    Step far = stepAt(60.0f);
    EXPECT_FALSE(far.near || far.clear || far.warningAfter);
    Step close = stepAt(30.0f);
    EXPECT_TRUE(close.near);
    EXPECT_FALSE(close.warningBefore) << "the step itself set the warning";
    EXPECT_TRUE(close.warningAfter);
    // With the warning up and the car still coming, nothing more is sent; past the exit
    // the clearing notice follows.
    Step still = stepAt(25.0f);
    EXPECT_FALSE(still.near || still.clear);
    EXPECT_TRUE(still.warningAfter);
    // The car is now 20 m past the exit, so the answer changes back and the clearing notice takes
    // the warning down when it is drained.
    Step past = stepAt(-20.0f);
    EXPECT_TRUE(past.clear);
    EXPECT_FALSE(past.warningAfter);
}

// ---- The handlers ----

class CrossingHandlerTest : public TimingLineTest {
protected:
    // The handlers are called directly with hits made by hand, so plain instances are enough and
    // nothing has to move. Two collision points are created so that the tests can use index 1 and
    // notice a handler that clears point 0 by mistake.
    void SetUp() override
    {
        TimingLineTest::SetUp();
        track_ = LoadTrack(TrackScene({"CAR", "LINE"}));
        car_ = track_->FindInstance("CAR");
        line_ = track_->FindInstance("LINE");
        const cubeCollisionPointEntry points[2] = {};
        car_->CreateCollisionPoints(points, 2);
    }

    // A report of collision point 1 of a car in the slot crossing a line of that id.
    cubeCollisionHit Hit(int32_t slot, int32_t line)
    {
        // Car and line carry their number under the same key: on the car it is the slot, on the
        // line its id. The handlers get both from the hit's prober and target.
        car_->SetSpecialValue(slot, 0x800);
        line_->SetSpecialValue(line, 0x800);
        // Marks the point as the engine would for a hit, so that PointClear tells whether the
        // handler reset it.
        car_->collision->points[1].flags = kPointHit;
        cubeCollisionHit hit;
        hit.prober = car_;
        hit.target = line_;
        hit.pointIndex = 1;
        return hit;
    }
    bool PointClear() const { return !(car_->collision->points[1].flags & kPointHit); }
    // The counts add up over a test, and they are kept by the slot's computer driver even when a
    // local player has the car.
    static int Events(int slot, int code) { return gDynMan.GetSlot(slot).GetComputerDriver().GetReceivedEventCount(code); }

    cubeScene* track_ = nullptr;
    cubeInstance* car_ = nullptr;
    cubeInstance* line_ = nullptr;
};

TEST_F(CrossingHandlerTest, ATimingCrossingReachesTheCarsDriverAsLinePlusOne)
{
    cubeCollisionHit hit = Hit(3, Steward::kLineSector1);
    Steward::OnTimingCrossing(&hit);
    // Sector 1 has id 1 and arrives as event 2. Event 1 belongs to the finish, whose id is 0, so
    // it must not have been counted.
    EXPECT_EQ(Events(3, 2), 1);
    EXPECT_EQ(Events(3, 1), 0);
    EXPECT_TRUE(PointClear());
}

TEST_F(CrossingHandlerTest, TheSafetyCarReportsANewLineOnlyWhileTheComputerDrivesIt)
{
    Slot& safetyCar = gDynMan.GetSlot(104);
    struct Case {
        int32_t slot;
        int32_t controller;
        int32_t line;
        size_t queued;
    } cases[] = {
        {105, kControllerComputer, 1, 0}, // no such slot
        {200, kControllerComputer, 1, 0},
        {104, kControllerLocalPlayer, 1, 0},
        {104, kControllerComputer, 1, 1},
        {104, kControllerComputer, 1, 0}, // the same line again
        {104, kControllerComputer, 2, 1},
    };
    for (const Case& c : cases) {
        // Clearing the queue makes the expected number that of this case alone.
        OutgoingMessages().Clear();
        safetyCar.GetVehicle().SetController(c.controller, false);
        cubeCollisionHit hit = Hit(c.slot, c.line);
        Steward::OnTimingCrossing(&hit);
        // The point has to be cleared for slots that do not exist too, and when no notice is sent.
        EXPECT_TRUE(PointClear()) << c.slot;
        const std::vector<NetMessage> sent = testing_support::OutgoingOf(kFamilyRaceControl, kNoticeLineCrossing);
        ASSERT_EQ(sent.size(), c.queued) << c.slot << " " << c.controller << " " << c.line;
        if (c.queued) {
            EXPECT_EQ(sent[0].GetSlot(), 104);
            EXPECT_EQ(sent[0].GetClass(), kClassNormal);
            // The payload is a four-byte float followed by two 16-bit numbers, low byte first: the
            // line crossed and then -1.
            ASSERT_EQ(sent[0].GetPayloadLength(), 8);
            const uint8_t* p = sent[0].Payload();
            EXPECT_EQ(le::GetFloat(p), 0.0f);
            EXPECT_EQ(static_cast<int16_t>(p[4] | (p[5] << 8)), c.line);
            EXPECT_EQ(static_cast<int16_t>(p[6] | (p[7] << 8)), -1);
        }
    }
    // The remembered line is already 2 although the queued notices were never drained in this
    // test.
    EXPECT_EQ(SafetyCar::GetLapSection(), 2);
}

TEST_F(CrossingHandlerTest, PitLinesGiveTheDriverItsEventsTheRadioAndOneEntrySoundPerThreeSeconds)
{
    // The radio and the entry sound depend on the slot being the local player's, which takes the
    // controller, the player vehicle and the detection together. The assertion stops the test if
    // that setup did not work.
    Slot& slot = gDynMan.GetSlot(0);
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.DetectLocalPlayer();
    ASSERT_TRUE(slot.IsLocalPlayer());
    gVidMan.ResetClock(50.0);
    cubeCollisionHit in = Hit(0, Steward::kLinePitIn);
    Steward::OnPitLineCrossing(&in);
    EXPECT_EQ(Events(0, Driver::kEventEnteredPitLane), 1);
    EXPECT_EQ(PitRadio::GetPlayCount(13), 1); // the limiter is off
    EXPECT_TRUE(PointClear());
    gVidMan.ResetClock(52.0);
    in = Hit(0, Steward::kLinePitIn);
    Steward::OnPitLineCrossing(&in);
    // The second crossing comes 2 seconds after the sound and adds none. The queue is not drained
    // here, so these counts are totals.
    EXPECT_EQ(testing_support::OutgoingOf(kFamilySoundEvent, 3).size(), 1u);
    gVidMan.ResetClock(53.5);
    in = Hit(0, Steward::kLinePitIn);
    // 53.5 is 3.5 seconds after the sound at 50 but just 1.5 after the silent crossing at 52. The
    // pause is therefore measured from the last sound, not from the last crossing.
    Steward::OnPitLineCrossing(&in);
    const std::vector<NetMessage> sounds = testing_support::OutgoingOf(kFamilySoundEvent, 3);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1].GetSlot(), 0);
    EXPECT_EQ(sounds[1].GetPayloadLength(), 0);

    // A computer car gets no radio message.
    gDynMan.GetSlot(1).GetVehicle().SetController(kControllerComputer, false);
    in = Hit(1, Steward::kLinePitIn);
    Steward::OnPitLineCrossing(&in);
    // The radio has no such pause: the player's three crossings gave three messages, and the
    // computer car's crossing added none.
    EXPECT_EQ(PitRadio::GetPlayCount(13), 3);
    EXPECT_EQ(Events(1, Driver::kEventEnteredPitLane), 1);

    cubeCollisionHit out = Hit(0, Steward::kLinePitOut);
    Steward::OnPitLineCrossing(&out);
    EXPECT_EQ(Events(0, Driver::kEventLeftPitLane), 1);
    EXPECT_TRUE(PointClear());

    // No slot of the race: nothing but the cleared point.
    cubeCollisionHit none = Hit(104, Steward::kLinePitIn);
    Steward::OnPitLineCrossing(&none);
    // The safety car's slot is accepted by the timing handler, but pit lines give it no event.
    EXPECT_EQ(Events(104, Driver::kEventEnteredPitLane), 0);
    EXPECT_TRUE(PointClear());
}

TEST_F(CrossingHandlerTest, TheCornerIconShowsOnlyForTheLocalPlayerAndInARaceOnlyWhileRacing)
{
    Slot& slot = gDynMan.GetSlot(2);
    // The last case is a session before the first race. There the icon shows even before the start
    // and for a car that has finished, so phase and finish status count in races alone.
    struct Case {
        int32_t session;
        int32_t phase;
        int32_t controller;
        int32_t finish;
        bool shown;
    } cases[] = {
        {kSessionRace1, kPhaseGreen, kControllerLocalPlayer, RaceStatus::kRunning, true},
        {kSessionRace1, kPhaseCheckered, kControllerLocalPlayer, RaceStatus::kRunning, true},
        {kSessionRace1, kPhaseCheckered, kControllerLocalPlayer, RaceStatus::kFinished, false},
        {kSessionRace1, kPhaseFormation, kControllerLocalPlayer, RaceStatus::kRunning, false},
        {kSessionRace2, kPhaseGreen, kControllerComputer, RaceStatus::kRunning, false},
        {kSessionRace1 - 1, kPhaseBefore, kControllerLocalPlayer, RaceStatus::kFinished, true},
    };
    for (const Case& c : cases) {
        // Without the reset an icon from the previous case would remain, and a case that expects
        // none would fail.
        CornerIndicator::Reset();
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        slot.GetVehicle().SetController(c.controller, false);
        slot.GetRaceStatus().finishStatus = c.finish;
        cubeCollisionHit hit = Hit(2, 107);
        Steward::OnCornerCrossing(&hit);
        // Line 107 is icon 7; no icon leaves the index at -1.
        EXPECT_EQ(CornerIndicator::GetIndex(), c.shown ? 7 : -1) << c.session << " " << c.phase << " " << c.controller;
        EXPECT_TRUE(PointClear());
    }
}

// ---- Through the engine ----

// A computer car with its throttle held on a flat straight, driving towards -z through
// "XFINISH" at z = 0.
class EngineCrossingTest : public TimingLineTest {
protected:
    // The slot number appears again as "SLOT007", the instance name the engine test looks for.
    static constexpr int kSlot = 7;
    // One fortieth of a second, used for the time given to each step.
    static constexpr float kTick = 0.025f;

    // The flat ground has to be there for the car to settle on, and the vehicle list must hold an
    // entry because Prepare takes vehicle 0.
    void SetUp() override
    {
        TimingLineTest::SetUp();
        ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 1000.0));
        WriteMesh("line.ymk", scene_testing::LineAcrossRoad(0.0f));
        WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
        ASSERT_GE(RaceSetup::LoadVehicleList(), 1);
    }

    // Puts the whole chain in place for one car template: the scene, the search grid, the
    // steward's lines, the triggers and a car already at speed. The template is a parameter so
    // that a test can leave out the instance the car looks for.
    void Prepare(const std::string& carTemplate)
    {
        Write("car.gen", carTemplate);
        RaceSetup::GetVehicleAt(0)->graphicsFile = (root_ / "car.gen").string();
        // The line is invisible but still a collision target. Its response names VEHICLE, the
        // actor given in the car template, and TIMING, the response that leads to the steward.
        LoadTrack("INSTANCE=(WALL)\n{\nMESHFILE=(wall.ymk) COLLTARGET=(TRUE)\n}\n"
                  "INSTANCE=(XFINISH)\n{\nMESHFILE=(line.ymk) COLLTARGET=(TRUE) VISIBLE=(FALSE)\n"
                  "RESPONSE=(VEHICLE,TIMING)\n}\n");
        // The game's order: the grid, the steward's lines, then the objects and the cars.
        SearchGrid::Build();
        Steward::FindLightsAndTimingLines();
        LooseObjectManager::Build();
        Slot& slot = gDynMan.GetSlot(kSlot);
        slot.SetVehicleByIndex(0);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.Init(false, false, false);
        // The synthetic car stands in for the files a restart loads.
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        // Thirteen points around the body, the foremost 2.2 m ahead of the middle. The engine test
        // expects the same number of collision points on the car's instance.
        const float feelers[13][3] = {{-0.9f, 0.3f, -2.0f}, {0.9f, 0.3f, -2.0f}, {-0.9f, 0.3f, 2.0f},
                                      {0.9f, 0.3f, 2.0f},   {-0.9f, 0.3f, 0.0f}, {0.9f, 0.3f, 0.0f},
                                      {0.0f, 0.3f, -2.2f},  {0.0f, 0.3f, 2.2f},  {-0.8f, 1.1f, -1.0f},
                                      {0.8f, 1.1f, -1.0f},  {-0.8f, 1.1f, 1.0f}, {0.8f, 1.1f, 1.0f},
                                      {0.0f, 1.3f, 0.0f}};
        std::memcpy(params.feelers, feelers, sizeof feelers);
        params.feelersAtCGHeight = false;
        Vehicle& car = vehicle();
        car.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car.SetupSimpleModel(params, setup);
        car.BuildPerformanceTables(false);
        // The car starts 20 m before the line, facing it. After settling, the pose is set again
        // with the settled position and no rotation, so that it drives straight.
        car.SetPose(Vec3(0.0f, 0.6f, 20.0f), Vec3());
        car.SettleOnGround();
        car.SetPose(car.GetPosition(), Vec3());
        // At 25 m/s the car covers 0.625 m in a tick and reaches the line after about 32 of them,
        // well within the 80 the tests run.
        car.LaunchAtVelocity(Vec3(0.0f, 0.0f, -25.0f));
        // The graphics pose is brought to the launch position so that the first tick does not
        // sweep from an older place.
        car.UpdateGraphicsPose();
    }

    Vehicle& vehicle() { return gDynMan.GetSlot(kSlot).GetVehicle(); }
    cubeInstance* root() { return vehicle().GetGraphics().root; }
    // Event 1 is the finish line's id 0 plus one.
    int FinishEvents() { return gDynMan.GetSlot(kSlot).GetComputerDriver().GetReceivedEventCount(1); }

    // One 40 Hz tick of the car as the loose-object tick and the contact step run it.
    void Tick(float time)
    {
        vehicle().SetControls(1.0f, 0.0f, 0.0f);
        // The order matters: the step moves the body, the graphics pose carries that to the scene
        // instance, and the contact step then sweeps the instance's points against the scene.
        vehicle().Step(time);
        vehicle().UpdateGraphicsPose();
        vehicle().UpdateContacts();
    }

    // An entry may rest in the overflow list or in a cell of the grid, so both have to be searched
    // before the answer is no.
    static bool IsResting(const CollisionEntry* entry)
    {
        if (SearchGrid::GetOverflow().lists[SearchGridCell::kResting].Contains(entry))
            return true;
        for (int ix = 0; ix < SearchGrid::GetCellCountX(); ++ix)
            for (int iz = 0; iz < SearchGrid::GetCellCountZ(); ++iz)
                if (SearchGrid::GetCell(ix, iz)->lists[SearchGridCell::kResting].Contains(entry))
                    return true;
        return false;
    }
};

// The <ID> is filled in with the slot number as three digits, so slot 7 gets an instance called
// SLOT007. The actor name has to match the one in the line's response.
constexpr const char* kCarTemplate = "// the test car\n"
                                     "INSTANCE=(SLOT<ID>)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n";

TEST_F(EngineCrossingTest, ACarReportsTheFinishLineOnceInTheTickItPassesIt)
{
    Prepare(kCarTemplate);
    cubeInstance* car = root();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car, gVidMan.GetTrackScene()->FindInstance("SLOT007"));
    // The slot number is stored on the root instance, where the crossing handlers read it.
    EXPECT_EQ(IdOf(car), kSlot);
    ASSERT_NE(car->actor, nullptr);
    EXPECT_STREQ(car->actor->name, "VEHICLE");
    ASSERT_NE(car->collision, nullptr);
    ASSERT_EQ(car->collision->points.size(), 13u);

    // The finish line is the one trigger of this scene; the wall is a collision target but has no
    // response. It must be resting in the grid for the car's query to meet it.
    ASSERT_EQ(LooseObjectManager::GetTriggerCount(), 1);
    EXPECT_TRUE(IsResting(LooseObjectManager::GetTriggerEntry(0)));

    // A segment runs from where the body origin was a tick before to a point now: it
    // reports the line in every tick that begins with the origin in front of the line and
    // ends with some point behind it, and in no other.
    std::vector<int> reporting;
    for (int n = 1; n <= 80; ++n) {
        // Position and event count are read before the tick because the swept segments begin where
        // the body origin was then.
        const float originBefore = vehicle().GetPosition().z;
        const int events = FinishEvents();
        Tick(n * kTick);
        // The instance's world matrix must be current before the points are transformed with it
        // for comparison with the physics.
        car->UpdateTransform();
        const Vec3& p = vehicle().GetPosition();
        const Matrix33& m = vehicle().GetOrientation();
        // The car drives towards -z, so the leading point is the one with the smallest z, and the
        // search starts from a value larger than any.
        float leading = 1e9f; // the point farthest along the way the car drives
        for (int i = 0; i < 13; ++i) {
            float world[3];
            cubeMath::TransformPoint(car->collision->points[static_cast<size_t>(i)].localB, world, &car->world);
            const Vec3 expected = m.TransformPoint(p, vehicle().GetBodyPoint(i));
            EXPECT_NEAR(world[0], expected.x, 1e-4f) << n << " " << i;
            EXPECT_NEAR(world[1], expected.y, 1e-4f) << n << " " << i;
            EXPECT_NEAR(world[2], expected.z, 1e-4f) << n << " " << i;
            // The crossing handler has already cleared the hit, so none may be left on any point
            // after the tick.
            EXPECT_EQ(car->GetCollisionHit(i, nullptr), 0) << n << " " << i;
            leading = std::min(leading, expected.z);
        }
        const bool reported = FinishEvents() > events;
        // The front is about 2.2 m ahead of the origin and a tick covers about 0.6 m, so the line
        // is reported in a run of four or five ticks, not in a single one.
        EXPECT_EQ(reported, originBefore > 0.0f && leading < 0.0f) << "tick " << n;
        if (reported)
            reporting.push_back(n);
    }
    ASSERT_FALSE(reporting.empty()) << "the car never reported the line";
    // The reports are one run of ticks: the car crossed the line once.
    EXPECT_EQ(reporting.back() - reporting.front() + 1, static_cast<int>(reporting.size()));
    // The car must really have driven past the line, or a run of reports that was still going on
    // would pass as well.
    EXPECT_LT(vehicle().GetPosition().z, -5.0f);
}

TEST_F(EngineCrossingTest, WithoutItsRootTheCarDrivesOnWithoutCrossings)
{
    // The template gives an instance with another name, so the search for SLOT007 fails, the root
    // stays null and a trace message is left.
    Prepare("INSTANCE=(SOMETHINGELSE)\n{\nMESHFILE=(box.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n");
    EXPECT_EQ(root(), nullptr);
    EXPECT_NE(ReadTrace().find("Could not find instance \"SLOT007\""), std::string::npos);
    // The same ticks as above must run without a root: the physics carries the car past the line,
    // while no instance is there to sweep and so no event arrives.
    for (int n = 1; n <= 80; ++n)
        Tick(n * kTick);
    EXPECT_EQ(FinishEvents(), 0);
    EXPECT_LT(vehicle().GetPosition().z, -5.0f);
}

} // namespace
