// Cinematic scripts: how events load, when they fire on the script's clocks, how a script
// ends and gives the camera back, and its saved state. The scripts are written by the
// tests; the cameras are a car's onboard cameras and a few trackside ones.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Random.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;
using Event = CinematicEventRecord;

namespace {

// A quarter second is exact in binary, so summed frame times do not round and tests can name exact
// frames: a time of 1 is reached in frame 4.
constexpr float kFrame = 0.25f;

// One "CinematicEvent" block of keys.
std::string EventBlock(const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string text = "  CinematicEvent\n  {\n";
    for (const auto& [key, value] : keys)
        text += "    " + key + " = " + value + "\n";
    return text + "  }\n";
}

class CinematicScriptTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Events can carry a probability, so the random generator starts each test from the same
        // state.
        ResetRand();
        ASSERT_EQ(scene_.CreateView(&mainView_, "MAINVIEW", 0), 0);
        gVidMan.SetTrackScene(&scene_);
        // Slot 0 is the player's car in position 1, slot 1 a computer car in position 2. Scripts
        // name a car by its position while the tests expect a slot index, so Position 2 means slot
        // 1.
        for (int i = 0; i < 2; ++i) {
            gDynMan.GetSlot(i).GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer,
                                                         false);
            gDynMan.GetSlot(i).GetRaceStatus().position = i + 1;
        }
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(0);
        CamMan::mainView = mainView_;
        CamMan::onboard = new AttachedCameraManager();
        ASSERT_EQ(CamMan::onboard->Load(Write("car.cam", testing_support::StandardLocalCams()).c_str()), 0);
        CamMan::activeManager = CamMan::onboard;
        const std::string track = Write("track.CAM", testing_support::StaticCam("S0", Vec3(500, 0, 0), 5.0f) +
                                                         testing_support::StaticCam("S1", Vec3(600, 0, 0), 5.0f));
        CamMan::staticCams = new StaticCameraManager();
        CamMan::staticCams->Load(track.c_str());
        CamMan::SelectCameraByName("COCKPIT", true);
        // Update takes no time argument; the script's clocks advance by the frame step held in
        // gVidMan.
        gVidMan.SetFrameTimeStep(kFrame);
    }

    void TearDown() override
    {
        // The script is released first, while the camera managers are still in place, and the
        // track scene pointer is dropped before scene_ is destroyed with the fixture.
        script_.Release();
        CamMan::Reset();
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // The temporary stream closes at the end of its statement, so the file is complete when the
    // path is returned. Writing the same name again replaces the file, as each Load does with
    // test.grd.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = ContentDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Loads a script "Test" of these event blocks into script and begins it.
    bool Load(CinematicScript& script, const std::string& events, const std::vector<float>& triggers = {})
    {
        const std::string path = Write("test.grd", "Test\n{\n" + events + "}\n");
        if (!script.LoadFile(path.c_str()))
            return false;
        // Trigger times must be set before Begin, because the first event's time is settled by
        // then: the TimeTrigger test reads it straight after Load.
        if (!triggers.empty())
            script.SetTriggerTimes(static_cast<int>(triggers.size()), triggers.data());
        return script.Begin("Test");
    }
    bool Play(const std::string& events)
    {
        return Load(script_, events) && script_.Start();
    }

    static std::string Current() { return CamMan::GetCurrentCameraName(); }

    // Runs frames, putting the camera on "S0" before each; the frames (1-based) after
    // which "S1" was current.
    std::vector<int> FramesSelectingS1(int frames)
    {
        std::vector<int> fired;
        for (int f = 1; f <= frames; ++f) {
            // Without this step S1 would stay current and later frames would count although
            // nothing fired. Several selections within one frame still count once.
            CamMan::SelectCameraByName("S0", true);
            script_.Update();
            if (Current() == "S1")
                fired.push_back(f);
        }
        return fired;
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
    CinematicScript script_;
};

TEST_F(CinematicScriptTest, EventsWithoutTheirArgumentLoadDoneAndPass)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        int32_t type;
        int32_t state;
        int32_t iterations;
        int32_t argument;
    };
    // The state, not the argument, tells a failed event from a good one: 0 stands both for a
    // camera that was not found and for the player's slot. Position 3 has no car here and gives
    // -1. A failed event loses its iterations, even DANCE with 4, while -2 on a valid WAIT becomes
    // 1.
    const Case cases[] = {
        {{{"Type", "CAMERA_SELECT"}, {"Camera", "<any trackside>"}}, Event::kCameraSelect, Event::kDone, 0, 0},
        {{{"Type", "CAMERA_SELECT"}, {"Camera", "NOWHERE"}}, Event::kCameraSelect, Event::kDone, 0, 0},
        {{{"Type", "DANCE"}, {"Iterations", "4"}}, Event::kUnknown, Event::kDone, 0, 0},
        {{{"Type", "CAMERA_TARGET_SELECT"}, {"Position", "3"}}, Event::kTargetSelect, Event::kDone, 0, -1},
        {{{"Type", "camera_target_select"}, {"Position", "2"}}, Event::kTargetSelect, Event::kReady, 1, 1},
        {{{"Type", "CAMERA_TARGET_SELECT"}, {"Driver", "<player>"}}, Event::kTargetSelect, Event::kReady, 1, 0},
        {{{"Type", "COMMENTARY_START"}, {"Commentary", "WEATHER"}}, Event::kCommentaryStart, Event::kReady, 1, 3},
        {{{"Type", "TV_OVERLAY_START"}}, Event::kOverlayStart, Event::kDone, 0, 0},
        {{{"Type", "WAIT"}, {"Iterations", "-2"}}, Event::kWait, Event::kReady, 1, 0},
    };
    for (const Case& c : cases) {
        CinematicScript script;
        ASSERT_TRUE(Load(script, EventBlock(c.keys)));
        const Event& e = *script.GetEvent();
        EXPECT_EQ(e.type, c.type) << c.keys[0].second;
        EXPECT_EQ(e.state, c.state) << c.keys[0].second;
        EXPECT_EQ(e.iterations, c.iterations) << c.keys[0].second;
        EXPECT_EQ(e.argument, c.argument) << c.keys[0].second;
    }
    // An event that does not load passes: the camera stays where it was.
    ASSERT_TRUE(Play(EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "<any trackside>"}})));
    script_.Update();
    EXPECT_EQ(script_.GetState(), CinematicScript::kEnded);
    EXPECT_EQ(Current(), "COCKPIT");
}

TEST_F(CinematicScriptTest, RepetitionsWaitForTheirTimeUnlessWaitIsOff)
{
    ASSERT_TRUE(Play(EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}, {"Time", "+1"}, {"Iterations", "3"}})));
    // A time of 1 is four frames and each repetition waits for it afresh, giving 4, 8 and 12.
    // Sixteen frames leave room for a fourth selection, which must not come.
    EXPECT_EQ(FramesSelectingS1(16), (std::vector<int>{4, 8, 12}));
    EXPECT_EQ(script_.GetState(), CinematicScript::kEnded);

    script_.Reset();
    ASSERT_TRUE(Play(EventBlock(
        {{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}, {"Time", "1"}, {"Iterations", "3"}, {"Wait", "no"}})));
    // With waiting off, all three repetitions are used up in frame 4, as soon as the time is
    // reached.
    EXPECT_EQ(FramesSelectingS1(16), (std::vector<int>{4}));
    EXPECT_EQ(script_.GetState(), CinematicScript::kEnded);
    EXPECT_EQ(script_.GetEvent()->state, Event::kNone);
}

TEST_F(CinematicScriptTest, ProbabilityZeroNeverFiresAndUsesUpItsRepetitions)
{
    // The long WAIT keeps the script running, so the test can see that it moved on to the second
    // event within three frames although the first never fired.
    ASSERT_TRUE(Play(EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}, {"Probability", "0"}, {"Iterations", "3"}}) +
                     EventBlock({{"Type", "WAIT"}, {"Time", "100"}})));
    EXPECT_TRUE(FramesSelectingS1(3).empty());
    EXPECT_EQ(script_.GetEvent()->type, Event::kWait);
}

TEST_F(CinematicScriptTest, WaitTriggerHoldsUntilTheOwnerAndItsTime)
{
    ASSERT_TRUE(Play(EventBlock({{"Type", "WAIT_TRIGGER"}, {"Time", "1"}}) +
                     EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}})));
    // Twenty frames are 5 s, well past the time of 1, so it is the unset flag that holds the
    // script.
    EXPECT_TRUE(FramesSelectingS1(20).empty());
    EXPECT_EQ(script_.GetEvent()->type, Event::kWaitTrigger);

    script_.Reset();
    ASSERT_TRUE(Play(EventBlock({{"Type", "WAIT_TRIGGER"}, {"Time", "1"}}) +
                     EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}})));
    // A flag set early is remembered but does not cut the time short: 1 s is reached in frame 4,
    // and the camera event, which has no time of its own, follows in the same frame.
    script_.triggerFlag = true; // before the time is reached
    EXPECT_EQ(FramesSelectingS1(6), (std::vector<int>{4}));
}

TEST_F(CinematicScriptTest, TimeTriggerTakesAnOwnersTimeOnlyWhenThereIsOne)
{
    const std::vector<float> four = {11.0f, 12.0f, 13.0f, 14.0f};
    const struct {
        const char* n;
        float time;
    } cases[] = {{"5", 7.0f}, {"2", 12.0f}, {"1", 11.0f}, {"4", 14.0f}, {"0", 7.0f}, {"-3", 7.0f}};
    // TimeTrigger counts from 1, so "2" takes the second owner's time, 12. Numbers outside 1 to 4,
    // here 5, 0 and -3, leave the event its own time of 7.
    for (const auto& c : cases) {
        CinematicScript script;
        ASSERT_TRUE(Load(script, EventBlock({{"Type", "WAIT"}, {"Time", "7"}, {"TimeTrigger", c.n}}), four));
        EXPECT_EQ(script.GetEvent()->time, c.time) << c.n;
    }
}

TEST_F(CinematicScriptTest, TheScriptEndsAfterItsLastEventOrAtScriptEnd)
{
    ASSERT_TRUE(Play(EventBlock({{"Type", "CAMERA_SET_LAST"}, {"Camera", "S0"}}) +
                     EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}})));
    script_.Update();
    EXPECT_EQ(script_.GetState(), CinematicScript::kEnded);
    EXPECT_FALSE(script_.IsRunning());
    EXPECT_EQ(Current(), "S1"); // the last camera waits for the owner's reset
    script_.Reset();
    EXPECT_EQ(Current(), "S0");

    ASSERT_TRUE(Play(EventBlock({{"Type", "CAMERA_SET_LAST"}, {"Camera", "S0"}}) +
                     EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}}) +
                     EventBlock({{"Type", "SCRIPT_END"}})));
    // Unlike the run above, SCRIPT_END selects the remembered camera within the Update, without
    // waiting for the owner's Reset.
    script_.Update();
    EXPECT_EQ(script_.GetState(), CinematicScript::kEndedByScript);
    EXPECT_EQ(Current(), "S0");
}

TEST_F(CinematicScriptTest, ABurstOfDueEventsSpreadsOverFrames)
{
    std::string events;
    for (int i = 0; i < 5; ++i)
        events += EventBlock({{"Type", "WAIT"}});
    ASSERT_TRUE(Play(events));
    // Three events pass in this Update and the fourth is triggered but not finished; the next
    // Update completes it and the fifth.
    script_.Update();
    uint8_t saved[CinematicScript::kStateSize];
    script_.SaveState(saved);
    EXPECT_EQ(saved[4], 3); // the fourth event
    EXPECT_EQ(script_.GetEvent()->state, Event::kTriggered);
    script_.Update();
    EXPECT_EQ(script_.GetState(), CinematicScript::kEnded);
}

TEST_F(CinematicScriptTest, ResetAndStopGiveTheCameraBack)
{
    ASSERT_TRUE(Play(EventBlock({{"Type", "CAMERA_ACQUIRE_CONTROL"}}) +
                     EventBlock({{"Type", "CAMERA_TARGET_SELECT"}, {"Position", "2"}}) +
                     EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}}) +
                     EventBlock({{"Type", "WAIT"}, {"Time", "100"}})));
    // The first three events have no time and run in this one Update, while the WAIT of 100 keeps
    // the script running with the camera held.
    script_.Update();
    EXPECT_TRUE(CamMan::holdTemporaryView);
    EXPECT_EQ(gDynMan.GetViewedSlot()->GetId(), 1);
    EXPECT_EQ(Current(), "S1");
    script_.Reset();
    EXPECT_FALSE(CamMan::holdTemporaryView);
    EXPECT_EQ(gDynMan.GetViewedSlot()->GetId(), 0);
    EXPECT_EQ(Current(), "COCKPIT");
    EXPECT_EQ(script_.GetState(), CinematicScript::kReset);

    // Stopped in the middle of a grid walk, the walk is finished.
    ASSERT_TRUE(Play(EventBlock({{"Type", "GRIDWALK"}})));
    script_.Update();
    script_.Update();
    ASSERT_EQ(script_.GetEvent()->type, Event::kGridWalk);
    ASSERT_TRUE(script_.GetGridWalk().running);
    // Stop also leaves the script in its reset state, so no separate Reset follows.
    script_.Stop();
    EXPECT_TRUE(script_.GetGridWalk().finished);
    EXPECT_EQ(script_.GetState(), CinematicScript::kReset);
}

TEST_F(CinematicScriptTest, WithoutACameraManagerTheFirstCameraEventEndsTheScript)
{
    ASSERT_TRUE(Play(EventBlock({{"Type", "WAIT"}}) + EventBlock({{"Type", "CAMERA_ACQUIRE_CONTROL"}}) +
                     EventBlock({{"Type", "WAIT"}, {"Time", "100"}})));
    // Cleared after Start, so the script is already running when the manager goes. The last WAIT
    // would hold it for 100 s, so kEnded shows that it stopped at the acquire event.
    CamMan::activeManager = nullptr;
    script_.Update();
    EXPECT_EQ(script_.GetState(), CinematicScript::kEnded);
    EXPECT_FALSE(CamMan::holdTemporaryView);
}

TEST_F(CinematicScriptTest, ASavedStateResumesInAFreshScript)
{
    const std::string events = EventBlock({{"Type", "CAMERA_ACQUIRE_CONTROL"}}) +
                               EventBlock({{"Type", "CAMERA_TARGET_SELECT"}, {"Position", "2"}}) +
                               EventBlock({{"Type", "CAMERA_SET_LAST"}, {"Camera", "S0"}}) +
                               EventBlock({{"Type", "WAIT"}, {"Time", "1.5"}}) +
                               EventBlock({{"Type", "CAMERA_SELECT"}, {"Camera", "S1"}, {"Time", "0.5"}}) +
                               EventBlock({{"Type", "SCRIPT_END"}});
    ASSERT_TRUE(Play(events));
    const float triggers[2] = {3.0f, 4.0f};
    script_.SetTriggerTimes(2, triggers);
    script_.Update();
    script_.Update(); // 0.5 s into the wait
    uint8_t saved[CinematicScript::kStateSize];
    script_.SaveState(saved);

    // A fresh session: nothing held, the player's car viewed.
    CamMan::holdTemporaryView = false;
    // Both scripts share CamMan and gDynMan, so without clearing them the checks below would pass
    // on what the first script had set.
    gDynMan.SetViewedVehicle(0);
    CinematicScript fresh;
    ASSERT_TRUE(Load(fresh, events));
    // The record goes onto a script that has loaded the same events, because its event index picks
    // the current one from them.
    ASSERT_TRUE(fresh.LoadState(saved));
    EXPECT_EQ(fresh.GetState(), script_.GetState());
    EXPECT_EQ(fresh.GetEventClock(), script_.GetEventClock());
    EXPECT_EQ(fresh.GetScriptClock(), script_.GetScriptClock());
    EXPECT_EQ(fresh.GetTriggerTimeCount(), 2);
    EXPECT_TRUE(fresh.IsAcquired());
    EXPECT_TRUE(CamMan::holdTemporaryView);
    EXPECT_EQ(gDynMan.GetViewedSlot()->GetId(), 1);
    EXPECT_EQ(fresh.GetEvent()->type, Event::kWait);

    // Both go on alike: the wait ends after four more frames, the camera 0.5 s later, and
    // the end selects the remembered "S0".
    std::vector<std::string> original, resumed;
    for (int f = 0; f < 8; ++f) {
        script_.Update();
        original.push_back(Current() + std::to_string(script_.GetState()));
    }
    // The first run left its last camera selected, so the resumed run starts again from COCKPIT,
    // which was current at the save.
    CamMan::SelectCameraByName("COCKPIT", true);
    for (int f = 0; f < 8; ++f) {
        fresh.Update();
        resumed.push_back(Current() + std::to_string(fresh.GetState()));
    }
    EXPECT_EQ(resumed, original);
    // Each entry joins the camera name and the state number, so "S05" is camera S0 with state 5,
    // the state after SCRIPT_END. This rules out two runs that are equal but both wrong.
    EXPECT_EQ(original.back(), "S05");
    fresh.Reset();
}

TEST_F(CinematicScriptTest, ASavedStateThatDoesNotFitRestoresNothing)
{
    const std::string events = EventBlock({{"Type", "WAIT"}, {"Time", "5"}}) + EventBlock({{"Type", "WAIT"}});
    ASSERT_TRUE(Play(events));
    script_.Update();
    uint8_t good[CinematicScript::kStateSize];
    script_.SaveState(good);
    // Each bad record is a copy of the good one with a single field changed. Fields such as the
    // one at offset 17 are not aligned, so the bytes are copied in rather than written through a
    // typed pointer.
    const auto withInt = [&](size_t at, int32_t value) {
        std::vector<uint8_t> record(good, good + sizeof good);
        std::memcpy(record.data() + at, &value, 4);
        return record;
    };
    const auto withFloat = [&](size_t at, float value) {
        std::vector<uint8_t> record(good, good + sizeof good);
        std::memcpy(record.data() + at, &value, 4);
        return record;
    };
    // Offset 4 is the event index: with two events, 2 is past the end and -1 before the start.
    // Offset 17 is the count of trigger times, where 5 is too many. The float fields must be
    // finite.
    const std::vector<std::vector<uint8_t>> bad = {
        withInt(4, 2),  withInt(4, -1),  withInt(17, -1), withInt(17, 5),
        withFloat(8, NAN), withFloat(12, INFINITY), withFloat(21, NAN), withInt(0, 0x1e000004), withInt(0, -2),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        CinematicScript fresh;
        ASSERT_TRUE(Load(fresh, events));
        std::vector<uint8_t> record = bad[i];
        // Record 6 has its NaN in the first trigger time, which matters only if the count at
        // offset 17 covers it; the good record has none, so the count becomes 1.
        if (i == 6)
            std::memcpy(record.data() + 17, "\x01\x00\x00\x00", 4);
        EXPECT_FALSE(fresh.LoadState(record.data())) << i;
        // A refused record must leave the script as Load left it. The saved clock stood at 0.25
        // after one frame, so a partly restored record would show in the zero check.
        EXPECT_EQ(fresh.GetState(), CinematicScript::kLoaded) << i;
        EXPECT_EQ(fresh.GetEventClock(), 0.0f) << i;
    }
}

} // namespace
