// The pit crew: its scripts, the task times a stop hands it, the tasks it fires through
// the service, its records for replays and its snapshot for saved games, and the
// controllers that fit its motions to the car. The crew's figure is a "Bip01" root with a
// skinned square, written with the asset writer, in the test's content folder.
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/waypoint.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Motion.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/YmkWriter.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using namespace assetwriter;
namespace anim = plat::anim;

namespace {

const std::string kFolder = "GameData/Animations/Pit/";

std::vector<std::array<float, 3>> SquarePoints() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}; }

// "Body" carries the square skinned to it; "Bip01" is the root; further nodes as asked.
std::string FigureActor(const std::vector<AnimNode>& extra = {})
{
    AnimActorDesc desc;
    desc.nodes = {NodeAt("Body", ""), NodeAt("Bip01", "")};
    for (const AnimNode& n : extra)
        desc.nodes.push_back(n);
    AnimMesh mesh;
    mesh.node = 0;
    mesh.orgVertexCount = 4;
    AnimSubMesh sub;
    const auto points = SquarePoints();
    for (int i = 0; i < 4; ++i) {
        AnimVertex v;
        std::memcpy(v.position, points[static_cast<size_t>(i)].data(), sizeof v.position);
        v.org = i;
        sub.vertices.push_back(v);
    }
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    AnimSkin skin;
    skin.node = 0;
    skin.influences.assign(4, {AnimInfluence{1, 1.0f}});
    desc.skins = {skin};
    return ActorFileBytes(desc);
}

// A motion of "Bip01" through the given (time, z) keys.
std::string RootMotion(const std::vector<std::pair<float, float>>& keys)
{
    AnimMotionPart part;
    part.part.name = "Bip01";
    std::vector<AnimKey> track;
    for (const auto& k : keys)
        track.push_back(KeyAt(k.first, 0, 0, k.second));
    part.tracks = {{'P', track}};
    return MotionFileBytes({part});
}

class PitCrewTest : public race_rules_fixture::RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        logFolder_ = UserDir() + "/log/";
        Trace::SetLevelFromCommandLine("trace=2", logFolder_);
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        gVidMan.SetTrackScene(scene_);
        cubeEngine::AddSearchPath(ContentDir().c_str(), 0);
        cubeEngine::AddSearchPath((ContentDir() + "/" + kFolder).c_str(), 0);
        WriteContentFile(kFolder + "crew.fxa", FigureActor());
        WriteContentFile(kFolder + "crew.ymk", YmkBytes(scene_testing::PointsMesh("CREW", SquarePoints(), "OVERALL")));
        WriteContentFile(kFolder + "wheel.ymk", YmkBytes(scene_testing::PointsMesh("WHEEL", SquarePoints(), "TYRE")));
        for (const char* motion : {"walkout4_l.fxm", "walkout1_r.fxm", "work.fxm", "clear.fxm", "wait.fxm", "gun.fxm"})
            WriteContentFile(kFolder + motion, RootMotion({{0.0f, 0.0f}, {2.0f, 0.0f}}));
        WriteContentFile(kFolder + "rock.dds", "image");
        wheels_.Push(0, "WHEEL.YMK", false);
    }

    void TearDown() override
    {
        crew_.reset();
        AnimationManager::Post();
        gVidMan.SetTrackScene(nullptr);
        Trace::Reset();
        RaceRulesTest::TearDown();
    }

    std::string TraceText() const
    {
        std::ifstream in(logFolder_ + "trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A crew for slot 0 read from one script.
    int Load(const std::string& script, int slot = 0)
    {
        WriteContentFile(kFolder + "crewtest.ani", "CREW.SCR\n");
        WriteContentFile(kFolder + "crew.scr", script);
        crew_ = std::make_unique<PitCrew>();
        const std::string list = ContentDir() + "/" + kFolder + "crewtest.ani";
        return crew_->Init(&gDynMan.GetSlot(slot), list.c_str(), wheels_, "PITCREWNORMAL00", false);
    }

    // A car entry with fuel caps, given to slot 0.
    void GiveCarEntry(int32_t fuelAnimations, int32_t rigType, const float capL[3])
    {
        auto entry = std::make_unique<VehicleInfo>();
        entry->fuelAnimations = fuelAnimations;
        entry->fuelRigType = rigType;
        std::copy(capL, capL + 3, entry->fuelCapPositionL);
        RaceSetup::AppendVehicle(std::move(entry));
        gDynMan.GetSlot(0).SetVehicleByIndex(RaceSetup::GetVehicleCount() - 1);
    }

    std::string logFolder_;
    cubeScene* scene_ = nullptr;
    WheelMeshLists wheels_;
    std::unique_ptr<PitCrew> crew_;
};

TEST_F(PitCrewTest, AStepLineReadsItsMotionTaskBlendAndCarriedObject)
{
    const float cap[3] = {0.2f, 0.8f, -1.0f};
    GiveCarEntry(0, 0, cap);
    ASSERT_EQ(Load("ACTOR \"WFLON\"\nMESH=X.YMK\n}\n"
                   "ACTOR TE\nMESH=\"crew.ymk\",crew.fxa\n"
                   "MOVE=WALKOUT$_L,SETUP BLENDIN=(0.5) ATTACH1=WFLON,45\n"
                   "MOVE=WORK,FOO TIMER=FOO BLOCK=CHAIN\n"
                   "}\n"
                   "MOVE=WORK,SETUP\n"),
              0)
        << TraceText();
    ASSERT_EQ(crew_->memberCount, 2) << TraceText();
    const PitCrewMember& te = crew_->members[1];
    EXPECT_EQ(crew_->lead, &te);
    EXPECT_EQ(crew_->members[0].role, kRoleWheel);
    EXPECT_TRUE(crew_->members[0].newWheel);
    EXPECT_EQ(crew_->members[0].wheel, 0);
    // The line after "}" belongs to no member.
    ASSERT_EQ(te.steps.size(), 2u);
    const PitCrewStep& walk = te.steps[0];
    EXPECT_EQ(walk.motionFile, "WALKOUT4_L.FXM");
    EXPECT_EQ(walk.task, kTaskSetup);
    EXPECT_FLOAT_EQ(walk.blendIn, 0.5f);
    EXPECT_EQ(walk.carried[0], 0);
    EXPECT_FLOAT_EQ(walk.takeTime[0], 1.5f);
    EXPECT_FLOAT_EQ(walk.releaseTime[0], kCrewNever);
    const PitCrewStep& work = te.steps[1];
    EXPECT_EQ(work.task, kTaskNone);
    EXPECT_EQ(work.timer, kTimerNever);
    EXPECT_EQ(work.blockingTask, kTaskChain);
}

TEST_F(PitCrewTest, TheFuelDigitAndLetterFollowTheCarsFiller)
{
    const struct {
        int32_t animations, rig;
        float cap[3];
        int digit;
        char letter;
    } cases[] = {
        {0, 0, {0.2f, 0.8f, -1.0f}, 4, 'R'},
        {0, 1, {0.9f, 0.5f, -1.0f}, 2, 'R'},
        {0, 2, {0.9f, 0.8f, -1.0f}, 1, 'F'},
        {3, 2, {0.9f, 0.8f, -1.0f}, 3, 'F'},
    };
    for (const auto& c : cases) {
        GiveCarEntry(c.animations, c.rig, c.cap);
        ASSERT_EQ(Load("ACTOR TE\n"), 0);
        EXPECT_EQ(crew_->FuelDigit(true), c.digit) << c.cap[0];
        EXPECT_EQ(crew_->FuelLetter(), c.letter);
    }
    // A "$" too near the end of the name takes the right side rather than reading past it.
    const float centre[3] = {0.0f, 0.8f, -1.0f};
    GiveCarEntry(0, 0, centre);
    WriteContentFile(kFolder + "wait4.fxm", RootMotion({{0.0f, 0.0f}, {1.0f, 0.0f}}));
    ASSERT_EQ(Load("ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=WAIT$,WAIT_CAR\n"), 0);
    ASSERT_EQ(crew_->members[0].steps.size(), 1u);
    EXPECT_EQ(crew_->members[0].steps[0].motionFile, "WAIT4.FXM");
}

TEST_F(PitCrewTest, ScriptFaultsLeaveOutTheirPartAndTheRestLoads)
{
    std::string script = "ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=MISSING,SETUP\nMOVE=WORK,WORK_START\n}\n"
                         "ACTOR TE\nMESH=crew.ymk,crew.fxa\n}\n"
                         "ACTOR WTL\nMESH=nomesh.ymk\n}\n"
                         "ACTOR FR\nMESH=crew.ymk\nLODOUT=(40)\n}\n"
                         "ACTOR FHL\nMESH=../../crew.ymk,crew.fxa\n}\n";
    // Twenty members fill the crew; the next is refused with its lines.
    for (int i = 0; i < 20; ++i)
        script += "ACTOR X" + std::to_string(i) + "\nMESH=crew.ymk\n}\n";
    ASSERT_EQ(Load(script), 0);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("Error loading animation file MISSING.FXM"), std::string::npos);
    const size_t meshError = trace.find("Pit-crew mesh error: ");
    ASSERT_NE(meshError, std::string::npos);
    EXPECT_NE(trace.find("NOMESH", meshError), std::string::npos);
    EXPECT_NE(trace.find("more than 20 members"), std::string::npos);
    // A mesh named outside the game's folders is not loaded.
    EXPECT_NE(trace.find("Pit-crew mesh ../../CREW.YMK ignored: outside the game's folders"), std::string::npos);
    ASSERT_EQ(crew_->memberCount, PitCrew::kMaxMembers);
    // The first "TE" leads; the member whose mesh failed is gone.
    EXPECT_EQ(crew_->lead, &crew_->members[0]);
    ASSERT_EQ(crew_->members[0].steps.size(), 1u);
    EXPECT_EQ(crew_->members[0].steps[0].task, kTaskWorkStart);
    EXPECT_EQ(crew_->members[2].name, "FR");
    cubeInstance* fr = crew_->members[2].instance;
    ASSERT_NE(fr, nullptr);
    EXPECT_FLOAT_EQ(fr->geometries.GetAt(0)->lodOut, 40.0f);
    EXPECT_FLOAT_EQ(crew_->members[0].instance->geometries.GetAt(0)->lodOut, 100.0f);

    // A missing list gives -1.
    crew_ = std::make_unique<PitCrew>();
    EXPECT_EQ(crew_->Init(&gDynMan.GetSlot(0), "absent.ani", wheels_, "PITCREWNORMAL00", false), -1);
}

// When the program ends without the session's end, the engine takes the track scene down
// with every instance in it before the cars let their crews go. A crew let go then frees
// nothing twice, whether the video manager still names the freed scene or a new one stands
// at the same place; a scene still up loses the crew's instances and keeps its own.
TEST_F(PitCrewTest, ACrewLetGoAfterItsSceneIsGoneFreesNothingTwice)
{
    const std::string script = "ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=WORK,SETUP\n}\n"
                               "ACTOR WTL\nMESH=crew.ymk\n}\n";
    for (const bool newScene : {false, true}) {
        SCOPED_TRACE(newScene ? "a new scene stands" : "the scene is gone");
        ASSERT_EQ(Load(script), 0) << TraceText();
        ASSERT_EQ(crew_->memberCount, 2);
        ASSERT_NE(crew_->members[0].instance, nullptr);
        ASSERT_NE(crew_->root, nullptr);
        ASSERT_EQ(cubeEngine::DestroyScene(scene_), 0);
        if (newScene) {
            ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
            cubeInstance* own = nullptr;
            ASSERT_EQ(scene_->CreateEmptyInstance(&own, "OWN", 0), 0);
            gVidMan.SetTrackScene(scene_);
            crew_.reset();
            EXPECT_EQ(scene_->GetInstanceCount(), 1);
            EXPECT_EQ(scene_->GetInstance(0), own);
        } else {
            // The video manager still names the scene the engine has freed.
            crew_.reset();
            ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
            gVidMan.SetTrackScene(scene_);
        }
    }
    // A crew whose scene is still up takes its instances out of it.
    const int before = scene_->GetInstanceCount();
    ASSERT_EQ(Load(script), 0);
    EXPECT_EQ(scene_->GetInstanceCount(), before + 1); // the root, the members below it
    crew_.reset();
    EXPECT_EQ(scene_->GetInstanceCount(), before);
}

// ---- Task times ----

TEST_F(PitCrewTest, ServiceTimingsPlaceEachTaskInTheStop)
{
    PitServiceTimings base;
    base.frontStart = 3.0f;
    base.rearStart = 3.5f;
    base.tyreWorkTime = 2.5f;
    base.jackDownAllowance = 0.6f;
    base.releaseAllowance = 1.0f;
    base.stopDelay = 0.2f;
    struct Expect {
        int task;
        float time;
    };
    struct Case {
        const char* name;
        PitServiceTimings t;
        int variant;
        std::vector<Expect> times;
    };
    PitServiceTimings front = base, rear = base, fuel = base;
    front.frontTyres = 1;
    rear.rearTyres = 1;
    fuel.refuel = 1;
    fuel.fuelRigTime = 1.0f;
    fuel.fuelStartTime = 1.45f;
    fuel.fuelHookUpTime = 0.25f;
    fuel.refuelDuration = 6.0f;
    fuel.fuelFinishTime = 0.75f;
    const Case cases[] = {
        {"front",
         front,
         1,
         {{kTaskFrontJackUp, 3.0f},
          {kTaskWheelLeftFront, 3.0f},
          {kTaskWheelRightFront, 3.5f},
          {kTaskFrontJackDown, 6.6f},
          {kTaskPitboardDown, 0.0f},
          {kTaskPitboardUp, 4.0f},
          {kTaskNoFuel, kCrewNever},
          {kTaskRearJackUp, kCrewNever}}},
        {"rear",
         rear,
         2,
         {{kTaskRearJackUp, 3.0f},
          {kTaskWheelLeftRear, 3.0f},
          {kTaskWheelRightRear, 3.5f},
          {kTaskRearJackDown, 6.6f},
          {kTaskNoFuel, 0.2f},
          {kTaskFrontJackUp, 0.0f},
          {kTaskFrontJackDown, 5.6f}}},
        {"fuel",
         fuel,
         0,
         {{kTaskFuelFill, 2.45f},
          {kTaskFuelVent, 2.45f},
          {kTaskPitboardUp, 5.85f},
          {kTaskFrontJackUp, 0.0f},
          {kTaskFrontJackDown, 7.45f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PitCrew crew;
        crew.SetServiceTimings(c.t);
        EXPECT_EQ(crew.variant, c.variant);
        for (const Expect& e : c.times)
            EXPECT_NEAR(crew.taskTimes[e.task], e.time, 1e-4f) << e.task;
        if (c.t.refuel) {
            EXPECT_FLOAT_EQ(crew.delays[kTimerFuelFill], 6.0f);
            EXPECT_FLOAT_EQ(crew.delays[kTimerFuelVent], 6.0f);
        }
    }
    PitServiceTimings nuts = front;
    nuts.wheelExtra[0] = 0.4f;
    PitCrew crew;
    crew.SetServiceTimings(nuts);
    EXPECT_FLOAT_EQ(crew.delays[kTimerFrontLeft], 0.7f);
    EXPECT_FLOAT_EQ(crew.delays[kTimerFrontRight], 0.5f);
}

TEST_F(PitCrewTest, AStopAndGoTimesItsOwnTasks)
{
    PitCrew crew;
    crew.SetStopGoTimings(20.0f);
    for (int task = 0; task < kTaskCount; ++task) {
        float expected = kCrewNever;
        switch (task) {
        case kTaskStopGoPitboardUp: expected = 16.4f; break;
        case kTaskStopGoRearMan2:
        case kTaskStopGoSideMan3: expected = 10.0f; break;
        case kTaskStopGoSideMan2: expected = 5.0f; break;
        case kTaskStopGoSideMan4: expected = 15.0f; break;
        case kTaskStopGoPitboardDown:
        case kTaskStopGoFuelManLeft:
        case kTaskStopGoNoseMan:
        case kTaskStopGoRearMan:
        case kTaskStopGoSideMan:
        case kTaskStopGoStarterRear: expected = 0.0f; break;
        default: break;
        }
        EXPECT_NEAR(crew.taskTimes[task], expected, 1e-4f) << task;
    }
}

TEST_F(PitCrewTest, TasksFireWhenTheServiceClockReachesThemAndWaitOutAPause)
{
    ASSERT_EQ(Load("ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=WAIT,SETUP LOOP=(-1)\n"
                   "MOVE=WORK,PITBOARD_DOWN LOOP=(-1)\nMOVE=GUN,PITBOARD_UP LOOP=(-1)\n"),
              0);
    crew_->PlaceAtStop();
    crew_->Show(false, false);
    PitCrewMember& te = crew_->members[0];
    EXPECT_EQ(te.currentStep, 0);
    PitServiceTimings t;
    t.releaseAllowance = 1.0f;
    crew_->SetServiceTimings(t);
    crew_->taskTimes[kTaskPitboardUp] = 1.5f;
    gVidMan.ResetClock(100.0);
    crew_->StartService(100.0f);
    // A time of 0 fires in the first frame after the start.
    crew_->Update(100.0f);
    EXPECT_EQ(te.currentStep, 1);
    crew_->Update(101.4f);
    EXPECT_EQ(te.currentStep, 1);
    // Paused at the time: nothing moves, and the task fires on the next live frame.
    gGame.SetPaused(true);
    crew_->Update(101.5f);
    EXPECT_EQ(te.currentStep, 1);
    gGame.SetPaused(false);
    crew_->Update(101.6f);
    EXPECT_EQ(te.currentStep, 2);
}

TEST_F(PitCrewTest, ThePhasesFollowTheCarThroughItsStop)
{
    ASSERT_EQ(Load("ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=WAIT,SETUP LOOP=(-1)\nMOVE=WAIT,WAIT_CAR LOOP=(-1)\n"
                   "MOVE=WORK,DIRECT_CAR LOOP=(-1)\nMOVE=WORK,STOP_CAR LOOP=(-1)\nMOVE=WORK,WORK_START LOOP=(-1) PARAM=(1)\n"
                   "MOVE=GUN,SEND_CAR LOOP=(-1)\nMOVE=GUN,OVERSHOOT_START LOOP=(-1)\nMOVE=CLEAR,CLEARUP PARAM=(3)\n}\n"),
              0);
    PitCrew& crew = *crew_;
    crew.PlaceAtStop();
    EXPECT_TRUE(crew.IsIdle()); // off duty
    crew.Show(false, false);
    const PitCrewMember& te = *crew.lead;
    EXPECT_FALSE(crew.IsIdle());
    crew.Update(0.0f);
    EXPECT_EQ(crew.phase, 1);
    EXPECT_EQ(te.currentStep, 1);
    EXPECT_TRUE(crew.ready);

    // The lead directs a car in the pit lane within 75 m.
    PitAction& pit = Car(0).GetPitAction();
    pit.SetStateDirectly(PitStateInLane);
    float lead[3];
    te.instance->GetWorldPosition(&lead[0], &lead[1], &lead[2]);
    const Vec3 ref = Car(0).GetReferenceOffset();
    for (float away : {75.1f, 74.9f}) {
        Car(0).SetPose(Vec3(lead[0] + away - ref.x, lead[1] - ref.y, lead[2] - ref.z), Vec3());
        crew.Update(0.0f);
        EXPECT_EQ(crew.phase, away < 75.0f ? 2 : 1) << away;
    }
    pit.SetStateDirectly(PitStateAtBox);
    crew.Update(0.0f);
    EXPECT_EQ(crew.phase, 3);
    crew.Update(0.0f);
    EXPECT_EQ(crew.phase, 4);
    EXPECT_EQ(te.currentStep, 4);
    // The detailed car's overshoot notice starts the lead's step for it.
    crew.SetOvershoot(true);
    EXPECT_EQ(te.currentStep, 6);
    crew.TriggerTask(kTaskWorkStart);

    // Sent once the car leaves with its engine running.
    pit.SetStateDirectly(PitStateLeaving);
    crew.Update(0.0f);
    EXPECT_EQ(crew.phase, 4);
    Car(0).SetEngineSpeed(800.0f);
    crew.Update(0.0f);
    EXPECT_EQ(crew.phase, 5);
    EXPECT_EQ(te.currentStep, 5);

    // Released: the crew clears up, and parks once its last member is done (a walk home
    // ends its member's last step).
    crew.Release();
    crew.Update(0.0f);
    EXPECT_EQ(crew.phase, PitCrew::kPhaseClearUp);
    EXPECT_EQ(te.currentStep, 7);
    crew.Update(0.0f);
    EXPECT_TRUE(crew.IsOnDuty());
    crew.lead->currentStep = PitCrewMember::kNoStep;
    crew.Update(0.0f);
    EXPECT_FALSE(crew.IsOnDuty());
    EXPECT_TRUE(crew.IsIdle());
}

TEST_F(PitCrewTest, ACarComingDownThePitLaneKeepsTheStoppedCarWaiting)
{
    LoadTrack();
    ASSERT_EQ(Load("ACTOR TE\nMESH=crew.ymk,crew.fxa\n}\n"), 0);
    PlaceOnTrack(0, 300.0f, 0.0f);
    Car(1).GetPitAction().SetInPitLaneFlag(true);
    for (float behind : {49.0f, 51.0f}) {
        PlaceOnTrack(1, 300.0f - behind, 10.0f);
        EXPECT_EQ(crew_->IsPitLaneClear(), behind > 50.0f) << behind;
    }
    // Off the pit lane, or driving away, a car is no obstacle.
    PlaceOnTrack(1, 290.0f, -10.0f);
    EXPECT_TRUE(crew_->IsPitLaneClear());
}

TEST_F(PitCrewTest, AWheelManClearsUpByTheWheelsChangedAndNewWheelsTakeTheCompound)
{
    ASSERT_EQ(Load("ACTOR WFLON\nMESH=X\n}\nACTOR WFLOFF\nMESH=X\n}\n"
                   "ACTOR WTL\nMESH=crew.ymk,crew.fxa\nMOVE=WAIT,SETUP LOOP=(-1)\n"
                   "MOVE=CLEAR,CLEARUP\nMOVE=WORK,CLEARUP\nMOVE=GUN,CLEARUP\nMOVE=CLEAR,CLEARUP\n}\n"),
              0);
    PitCrew& crew = *crew_;
    crew.PlaceAtStop();
    crew.Show(false, false);
    PitServiceTimings front;
    front.frontTyres = 1;
    crew.SetServiceTimings(front);
    crew.members[2].TriggerTask(kTaskClearUp);
    EXPECT_EQ(crew.members[2].currentStep, 2);

    const struct {
        int32_t compoundClass;
        int frame;
    } classes[] = {{5, 1}, {6, 2}, {7, 3}, {4, 0}, {8, 0}};
    for (const auto& c : classes) {
        crew.SetTyreClass(0, c.compoundClass);
        EXPECT_EQ(crew.members[0].tyreFrame, c.frame) << c.compoundClass;
    }
    // The old wheel and the rear axle's class leave the front's new wheel alone.
    crew.SetTyreClass(1, 5);
    EXPECT_EQ(crew.members[0].tyreFrame, 0);
    EXPECT_EQ(crew.members[1].tyreFrame, 0);
}

// Wheels have no actor, yet each frame puts them where the change has got to: the old
// wheel upright on the car until it is taken off, the new one flat on the ground beside
// it until it has been put on the car.
TEST_F(PitCrewTest, EveryFramePutsTheWheelsOnTheCarOrOnTheGround)
{
    ASSERT_EQ(Load("ACTOR WFLON\nMESH=X\nOFFSET 1.5 0 0\n}\nACTOR WFLOFF\nMESH=X\n}\n"), 0);
    gDynMan.GetSlot(0).GetVehicle().GetWheel(0).localPosition = Vec3(0.8f, 0.3f, -1.3f);
    PitCrew& crew = *crew_;
    crew.PlaceAtStop();
    crew.Show(false, false);
    PitCrewMember& fresh = crew.members[0];
    PitCrewMember& old = crew.members[1];
    ASSERT_TRUE(fresh.newWheel);
    ASSERT_FALSE(old.newWheel);
    const auto pose = [](const PitCrewMember& m) {
        float p[3], a[3];
        m.instance->GetPose(p, a);
        return std::array<float, 4>{p[0], p[1], p[2], a[2]};
    };
    const struct {
        bool newPutOn, oldTakenOff;
        std::array<float, 4> fresh, old;
    } frames[] = {
        // Before the change: the new wheel lies flat at its place beside the car.
        {false, false, {2.3f, 0.3f, -1.3f, 1.5708897f}, {0.8f, 0.3f, -1.3f, 0.0f}},
        // Put on: the new wheel stands at the old one's spot.
        {true, false, {0.8f, 0.3f, -1.3f, 0.0f}, {0.8f, 0.3f, -1.3f, 0.0f}},
    };
    for (const auto& f : frames) {
        fresh.putDown = f.newPutOn;
        old.putDown = f.oldTakenOff;
        fresh.Update(1.0f / 60.0f);
        old.Update(1.0f / 60.0f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(pose(fresh)[k], f.fresh[k], 1e-4f) << f.newPutOn << " " << k;
            EXPECT_NEAR(pose(old)[k], f.old[k], 1e-4f) << f.newPutOn << " " << k;
        }
    }
}

// At the end of the stop the crew hides its car-side parts: a new wheel put on stands
// for the car's own wheel of its index, so a wheel torn off before the stop is on the car
// again, in its present byte and on the drawn car; a new wheel the crew did not put on
// leaves the car's wheel lost.
TEST_F(PitCrewTest, ANewWheelPutOnGivesTheCarItsOwnWheelBackAtTheEndOfTheStop)
{
    ASSERT_EQ(Load("ACTOR WFLON\nMESH=X\nOFFSET 1.5 0 0\n}\nACTOR WFLOFF\nMESH=X\n}\n"), 0);
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    PitAction& pit = car.GetPitAction();
    PitCrew& crew = *crew_;
    pit.SetCrews(&crew, nullptr);
    crew.PlaceAtStop();
    PitCrewMember& fresh = crew.members[0];
    for (bool putOn : {false, true}) {
        SCOPED_TRACE(putOn ? "put on" : "not put on");
        crew.Show(false, false);
        ASSERT_TRUE(fresh.newWheel);
        ASSERT_EQ(fresh.wheel, 0);
        // The left front wheel was torn off on the way in.
        car.SetWheelPresent(0, false);
        car.GetGraphics().DetachWheel(0, false);
        pit.SetStateDirectly(PitStateAtBox);
        pit.StartService(50.0f, true);
        crew.ApplyVisibility(true);
        fresh.putDown = putOn;
        pit.UpdateService(pit.GetServiceEnd());
        ASSERT_EQ(pit.GetState(), PitStateLeaving);
        int visible = 0, rendered = 0;
        fresh.instance->GetVisibility(&visible, &rendered);
        EXPECT_EQ(visible != 0, !putOn);
        EXPECT_EQ(car.IsWheelPresent(0), putOn);
        EXPECT_EQ(car.GetGraphics().wheels[0].tyre.attached, putOn);
        EXPECT_TRUE(car.GetGraphics().wheels[1].tyre.attached);
    }
    pit.SetCrews(nullptr, nullptr);
}

// When the service starts, the crew shows its wheels at the car; a view mode the car's
// graphics held back meanwhile is applied then, and only when a crew shows.
TEST_F(PitCrewTest, AViewModeTheCarHeldBackIsAppliedOnceTheCrewShowsAtTheCar)
{
    ASSERT_EQ(Load("ACTOR WFLON\nMESH=X\n}\n"), 0);
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    PitAction& pit = car.GetPitAction();
    VehGraphics& graphics = car.GetGraphics();
    pit.SetCrews(crew_.get(), nullptr);
    crew_->PlaceAtStop();
    const int32_t before = graphics.viewMode;
    ASSERT_NE(before, VehGraphics::kViewModeHidden);
    for (bool crewShown : {false, true}) {
        SCOPED_TRACE(crewShown ? "crew shown" : "no crew shown");
        if (crewShown)
            crew_->Show(false, false);
        ASSERT_EQ(crew_->IsOnDuty(), crewShown);
        graphics.pendingViewMode = VehGraphics::kViewModeHidden;
        // A stop that serves a penalty needs no confirmation from the menu.
        pit.SetStateDirectly(PitStateAtBox);
        pit.SetItemNeeded(true, PitAction::kItemStopGo);
        pit.SetArrivalTime(10.0f);
        pit.UpdateAtBox(10.0f);
        ASSERT_TRUE(pit.IsConfirmed());
        EXPECT_EQ(graphics.viewMode, crewShown ? VehGraphics::kViewModeHidden : before);
        EXPECT_EQ(graphics.pendingViewMode, crewShown ? -1 : VehGraphics::kViewModeHidden);
    }
    graphics.SetViewMode(before, true);
    pit.SetCrews(nullptr, nullptr);
}

// ---- Records and snapshots ----

TEST_F(PitCrewTest, AMemberRecordCarriesItsPoseAndIsAppliedOnlyInPlayback)
{
    ASSERT_EQ(Load("ACTOR FR\nMESH=crew.ymk\n}\n"), 0);
    PitCrewMember& m = crew_->members[0];
    m.active = true;
    m.instance->Show();
    m.instance->SetPose(-2.5f, 0.5f, 10.0f, 0.0f, 0.0f, 0.0f);
    uint8_t record[16];
    m.WriteRecord(0, record);
    EXPECT_EQ(le::GetUInt32(record + 4), 0x3E8CEF06u);
    EXPECT_EQ(le::GetUInt32(record) & 0x80000000u, 0x80000000u);

    m.instance->SetPose(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // Live, the record changes nothing.
    crew_->ApplyMemberRecord(record);
    float p[3], a[3];
    m.instance->GetPose(p, a);
    EXPECT_FLOAT_EQ(p[2], 0.0f);
    ReplayManager::SetViewingSession(true);
    crew_->ApplyMemberRecord(record);
    m.instance->GetPose(p, a);
    EXPECT_NEAR(p[0], -2.5f, 0.011f);
    EXPECT_NEAR(p[1], 0.5f, 0.011f);
    EXPECT_NEAR(p[2], 10.0f, 0.011f);
    // An inactive member's record leaves the pose as it is.
    uint8_t inactive[16];
    std::memcpy(inactive, record, 16);
    le::PutUInt32(inactive, le::GetUInt32(record) | 0x40000000u);
    le::PutUInt32(inactive + 4, 0);
    crew_->ApplyMemberRecord(inactive);
    m.instance->GetPose(p, a);
    EXPECT_NEAR(p[2], 10.0f, 0.011f);
    EXPECT_FALSE(m.active);
    ReplayManager::SetViewingSession(false);
}

TEST_F(PitCrewTest, ARecordedStepRestartsAtItsTimeAndAStrangeStepStartsNothing)
{
    ASSERT_EQ(Load("ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=WAIT,SETUP\nMOVE=WORK,WORK_START\n"), 0);
    PitCrewMember& te = crew_->members[0];
    ReplayManager::SetViewingSession(true);
    const struct {
        uint32_t stepField;
        float time;
        int32_t step;
        float expected;
    } cases[] = {
        {2, 0.75f, 1, 0.75f},
        {1, std::nanf(""), 0, 0.0f},
        {40, 0.5f, PitCrewMember::kNoStep, 0.0f},
    };
    for (const auto& c : cases) {
        uint8_t record[16] = {};
        le::PutUInt32(record, (c.stepField << 5) | 0x80000000u);
        le::PutFloat(record + 12, c.time);
        te.currentStep = PitCrewMember::kNoStep;
        crew_->ApplyMemberRecord(record);
        EXPECT_EQ(te.currentStep, c.step) << c.stepField;
        if (c.step != PitCrewMember::kNoStep) {
            ASSERT_NE(te.instanceOfStep, nullptr);
            EXPECT_FLOAT_EQ(te.instanceOfStep->GetCurrentTime(), c.expected);
        }
    }
    ReplayManager::SetViewingSession(false);
}

TEST_F(PitCrewTest, ASnapshotKeepsTheServiceAgeAndRestoresItsMembers)
{
    ASSERT_EQ(Load("ACTOR TE\nMESH=crew.ymk,crew.fxa\nMOVE=WAIT,SETUP LOOP=(-1)\nMOVE=WORK,WORK_START\n"), 0);
    crew_->PlaceAtStop();
    crew_->Show(false, false);
    gVidMan.ResetClock(50.0);
    crew_->StartService(48.0f);
    crew_->phase = 4;
    std::vector<uint8_t> saved(PitCrew::kSnapshotSize);
    crew_->SaveState(saved.data());

    gVidMan.ResetClock(150.0);
    PitCrew& crew = *crew_;
    crew.members[0].Hide(true);
    crew.RestoreState(saved.data());
    EXPECT_FLOAT_EQ(150.0f - crew.serviceStart, 2.0f);
    EXPECT_EQ(crew.phase, 4);
    EXPECT_TRUE(crew.members[0].active);
    EXPECT_EQ(crew.members[0].currentStep, 0);
    std::vector<uint8_t> again(PitCrew::kSnapshotSize);
    crew.SaveState(again.data());
    EXPECT_EQ(again, saved);

    // Counts and indices beyond what the crew holds are taken as none.
    const size_t member0 = 4 * 4 + 4 * 2 + 4 * kTaskCount + 4 * kTimerKinds + 4;
    const size_t carried = member0 + 5 + 4 * 17;
    const size_t step = member0 + PitCrewMemberSnapshot::kSize - (4 + 16 * 21) - (4 + 4 * 4 + 4 * 2 + 1 + 4);
    le::PutInt32(again.data() + carried, 7);
    le::PutInt32(again.data() + step, 5);
    le::PutInt32(again.data() + member0 + PitCrewMemberSnapshot::kSize - (4 + 16 * 21), 17);
    crew.RestoreState(again.data());
    EXPECT_EQ(crew.members[0].carried[0], -1);
    EXPECT_EQ(crew.members[0].currentStep, PitCrewMember::kNoStep);
    le::PutInt32(again.data() + member0 - 4, 21);
    crew.members[0].active = false;
    crew.RestoreState(again.data());
    EXPECT_FALSE(crew.members[0].active);
}

// ---- Controllers ----

TEST_F(PitCrewTest, AWalkIsStretchedToTheAxleDistance)
{
    anim::Motion motion("walk");
    auto part = std::make_unique<anim::MotionPart>();
    part->name = "Bip01";
    for (const auto& k : std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {0.5f, 1.2f}, {1.0f, 2.4f}, {1.5f, 3.0f}})
        part->positionKeys.push_back({k.first, anim::Vec3(0.0f, 0.0f, k.second)});
    motion.AddPart(std::move(part));
    motion.UpdateMaxTime();
    StretchWalk(motion, 1, 2.6f, 0.0f, 1.0f);
    const auto& keys = motion.FindPart("Bip01")->positionKeys;
    EXPECT_NEAR(keys[1].value.z, 1.3f, 1e-5f);
    EXPECT_NEAR(keys[2].value.z, 2.6f, 1e-5f);
    EXPECT_NEAR(keys[3].value.z, 3.2f, 1e-5f);
}

TEST_F(PitCrewTest, TheFuelControllerEasesTheNozzleOnHoldsItAndEasesItOff)
{
    anim::Actor actor("fuel");
    anim::Motion motion("reach");
    auto part = std::make_unique<anim::MotionPart>();
    part->name = "Bip01";
    part->positionKeys = {{0.0f, anim::Vec3()}, {2.0f, anim::Vec3()}};
    motion.AddPart(std::move(part));
    motion.UpdateMaxTime();
    FuelController fuel(&actor, nullptr, -1);
    anim::PlayBackInfo once;
    once.numLoops = 1;
    once.blendInTime = 0.0f;
    fuel.instance = actor.GetMotionSystem().PlayMotion(&motion, &once);
    fuel.state = FuelController::kReaching;
    fuel.instance->SetCurrentTime(0.27f);
    fuel.UpdateWeight();
    EXPECT_NEAR(fuel.weight, 1.0f - (1.0f - 0.135f) * (1.0f - 0.135f), 1e-5f);
    actor.GetMotionSystem().StopMotion(fuel.instance, 0.0f);
    fuel.UpdateWeight();
    EXPECT_EQ(fuel.state, FuelController::kHolding);
    EXPECT_FLOAT_EQ(fuel.weight, 1.0f);
    fuel.UpdateWeight();
    EXPECT_FLOAT_EQ(fuel.weight, 1.0f);

    fuel.instance = actor.GetMotionSystem().PlayMotion(&motion, &once);
    fuel.state = FuelController::kReleasing;
    fuel.instance->SetCurrentTime(0.5f);
    fuel.UpdateWeight();
    EXPECT_NEAR(fuel.weight, 0.75f * 0.75f, 1e-5f);
    actor.GetMotionSystem().StopMotion(fuel.instance, 0.0f);
    fuel.UpdateWeight();
    EXPECT_EQ(fuel.state, FuelController::kOff);
    EXPECT_FLOAT_EQ(fuel.weight, 0.0f);
    EXPECT_EQ(fuel.GetType(), 0xBBBBBBBBu);
    EXPECT_STREQ(fuel.GetTypeString(), "FuelController");
}

TEST_F(PitCrewTest, AHoseNeedsFourBonesAndLaysItsMiddleOnTheCurve)
{
    const auto hoseActor = [](int bones) {
        std::vector<AnimNode> chain;
        for (int n = 1; n <= bones; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "Bone%02d", n);
            chain.push_back(NodeAt(name, n == 1 ? "" : chain.back().name, n == 1 ? 0.0f : 0.3f, 0, 0));
        }
        return FigureActor(chain);
    };
    WriteContentFile(kFolder + "hose3.fxa", hoseActor(3));
    WriteContentFile(kFolder + "hose6.fxa", hoseActor(6));
    ASSERT_EQ(Load("ACTOR FHL\nMESH=crew.ymk,hose3.fxa\n}\nACTOR FHR\nMESH=crew.ymk,hose6.fxa\n}\n"), 0);
    crew_->SetupMembers();
    EXPECT_EQ(crew_->members[0].controllers.hose, nullptr);
    HoseController* hose = crew_->members[1].controllers.hose;
    ASSERT_NE(hose, nullptr);
    EXPECT_EQ(hose->GetType(), 0xCCCCCCCCu);
    EXPECT_STREQ(hose->GetTypeString(), "HoseController");
    anim::Actor& kit = *crew_->members[1].actor->GetActor();
    EXPECT_EQ(kit.GetMultiplicationOrder(), 2);
    EXPECT_FLOAT_EQ(kit.GetNode(hose->bones[1])->position.y, -0.1f);

    const float end[3] = {-0.9f, 2.05f, 1.0f};
    hose->SetTarget(end);
    kit.UpdateAllWorldMatrices();
    const anim::Mat4 last = kit.GetNode(hose->bones[5])->localMatrix;
    hose->Update(0.0f);
    // Bone 5 at the hose end with its first axis up; bone 6 keeps its own frame on it.
    const anim::Mat4& fifth = kit.GetNode(hose->bones[4])->worldMatrix;
    EXPECT_NEAR(fifth.GetTranslation().x, -0.6f, 1e-5f);
    EXPECT_NEAR(fifth.GetTranslation().y, 2.05f, 1e-5f);
    EXPECT_NEAR(fifth.Row(0).y, 1.0f, 1e-5f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(kit.GetNode(hose->bones[5])->localMatrix.m[i], last.m[i]);
    // Bone 2 stays where it hangs: the curve starts there.
    const anim::Vec3 second = kit.GetNode(hose->bones[1])->worldMatrix.GetTranslation();
    const anim::Vec3 third = kit.GetNode(hose->bones[2])->worldMatrix.GetTranslation();
    EXPECT_GT((third - second).Length(), 0.0f);
}

} // namespace
