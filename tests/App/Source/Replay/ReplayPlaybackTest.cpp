// Playing a saved replay: the clock and its modes, keys and markers, the manager's answers
// about the clock, the cars taken from the records and placed between the recorded
// states, the notices sent again, and the markers written back into the played file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "support/ProgramState.h"
#include "support/ReplayRecords.h"

using namespace tarn;
using KovUtility::SmartFile;
using testing_support::CarState;
using testing_support::Notice;
using testing_support::ProgramTest;

namespace {

// What a test replay file is to hold, written by Save: the cars with their records, the
// frames with their events, and the markers.
// A car names only what differs from a plain record: a slot, then its vehicle, its times and
// its lap pairs.
struct PlannedCar {
    // An open start or end time sets no limit on that side, so a car planned by slot alone is
    // active through the whole replay.
    explicit PlannedCar(int slot = 0, const char* vehicle = "GAMEDATA\\TEAMS\\TEST\\A.CAR",
                        float start = kReplayOpenTime, float end = kReplayOpenTime,
                        std::vector<ReplayLapPair> pairs = {})
        : slot(slot), vehicle(vehicle), start(start), end(end), pairs(std::move(pairs))
    {
    }
    int slot;
    const char* vehicle;
    float start;
    float end;
    std::vector<ReplayLapPair> pairs;
    bool human = false;
};

// A frame without events still gets its header and index entry in Save, which is enough to give a
// replay its length.
struct PlannedFrame {
    float time = 0.0f;
    std::vector<NetMessage> events;
};

struct PlannedReplay {
    // One car in slot 0 stands ready, so a plan that sets just its frames still has a record. A
    // test that wants other cars assigns or clears this list first, or slot 0 would be recorded
    // twice.
    std::vector<PlannedCar> records = {PlannedCar{}};
    std::vector<PlannedFrame> frames;
    std::vector<float> markers;
    // Mode 2 is neither a time attack nor a driving school to the manager; the game-mode test
    // below relies on that.
    int gameMode = 2;
    int kind = kReplayKindSession;
};

// Frames of every car state of the slots along x = 10 * t at the given times, with a notice
// of its own type in each frame.
std::vector<PlannedFrame> MovingCars(const std::vector<int>& slots, float from, float to, float step)
{
    std::vector<PlannedFrame> frames;
    // The margin keeps the last frame when repeated addition of the step rounds slightly above the
    // end. From 0 to 10 by 1 this gives 11 frames, both ends included.
    for (float t = from; t <= to + 1e-4f; t += step) {
        PlannedFrame frame{t, {}};
        // The slot number serves as a further coordinate, which keeps the cars apart, and the
        // speed of 10 agrees with the slope of x. A position carried on from a single state
        // therefore stays on the same line as one placed between two.
        for (int slot : slots)
            frame.events.push_back(CarState(slot, t, 10.0f * t, 0.0f, static_cast<float>(slot), 10.0f, 0.0f));
        frames.push_back(frame);
    }
    return frames;
}

// Save turns a plan into a real replay file, Play loads such a file through the manager, and Clock
// does both for tests that need a time span and no cars. Most state behind these helpers is
// static, so tests that load in a loop shut the manager down before the next round.
class PlaybackTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the content files and the lists read from them depend
        // on the program state it prepares.
        ProgramTest::SetUp();
        WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
        WriteContentFile("GameData/Teams/Test/A.car", "Description=Car A\n");
        WriteContentFile("GameData/Teams/Test/B.car", "Description=Car B\n");
        // The counts are asserted because the tests pick cars out of these lists. A fatal failure
        // here makes GoogleTest skip the test body.
        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
        gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Ring\\Ring.trk");
        // With both time steps at zero a playing clock stands still between frames, so it moves by
        // what a test sets or seeks. Tests of the running clock set the input step to 0.1
        // themselves.
        gVidMan.SetInputTimeStep(0.0);
        gVidMan.SetFrameTimeStep(0.0);
    }

    // The frames go to a temporary event file first, because the header needs the finished index,
    // records and markers before any frame can be copied behind it. The order is records and
    // markers, events with their index entries, header, then the copied frames. The path returned
    // is ready for Play.
    std::string Save(const char* name, const PlannedReplay& plan)
    {
        const std::string path = UserDir() + "/" + name;
        Replay replay(plan.kind);
        replay.SetTrackName("Ring.scn");
        replay.SetGameMode(plan.gameMode);
        for (const PlannedCar& r : plan.records) {
            ReplayVehicleRecord& record = *replay.AppendRecord(r.slot);
            record.slot = r.slot;
            record.kind = plan.kind;
            // The ghost flag and the format version both follow from the kind of the plan, so a
            // ghost file carries the ghost version in its records as well.
            record.ghost = plan.kind == kReplayKindGhost;
            record.version = record.ghost ? ReplayFormat::kGhostVersion : ReplayFormat::kVersion;
            record.human = r.human;
            // The size argument cuts a long text to the field and keeps its terminating zero.
            std::snprintf(record.driverName, sizeof record.driverName, "Driver %d", r.slot);
            std::snprintf(record.vehicleFile, sizeof record.vehicleFile, "%s", r.vehicle);
            std::snprintf(record.skin, sizeof record.skin, "SKIN");
            record.startTime = r.start;
            record.endTime = r.end;
            record.lapPairs = r.pairs;
        }
        for (float t : plan.markers)
            replay.GetMarkers().push_back({t, "m"});
        const std::string eventPath = path + ".events";
        SmartFile events;
        EXPECT_TRUE(events.OpenWrite(eventPath.c_str()));
        for (const PlannedFrame& frame : plan.frames) {
            // Taken before the header is written, so the index entry points at the frame's header
            // and not at its first event.
            const long position = events.Tell();
            // The layout is four bytes of time, one byte for the number of events and one zero
            // byte. The count is narrowed to a byte here while the index entry keeps 16 bits, so a
            // planned frame must hold at most 255 events for the two to agree.
            uint8_t header[6];
            le::PutFloat(header, frame.time);
            header[4] = static_cast<uint8_t>(frame.events.size());
            header[5] = 0;
            events.Write(header, 6);
            for (const NetMessage& event : frame.events)
                EXPECT_TRUE(WriteEvent(events, frame.time, event));
            replay.AppendIndexEntry(frame.time, static_cast<int32_t>(position),
                                    static_cast<uint16_t>(frame.events.size()));
        }
        // The same file object is opened again for reading below, so writing has to be finished
        // and flushed first.
        EXPECT_TRUE(events.Close());
        // An empty plan spans 0 to 0, because front and back must not be called on an empty
        // vector.
        const float start = plan.frames.empty() ? 0.0f : plan.frames.front().time;
        const float end = plan.frames.empty() ? 0.0f : plan.frames.back().time;
        SmartFile out;
        EXPECT_TRUE(out.OpenWrite(path.c_str()));
        EXPECT_TRUE(replay.WriteHeader(out, start, end));
        EXPECT_TRUE(events.OpenRead(eventPath.c_str()));
        // Starts out false, so the check below passes only if CopyFrames itself reports that the
        // whole span was copied.
        bool complete = false;
        replay.CopyFrames(events, out, start, end, &complete);
        EXPECT_TRUE(complete);
        EXPECT_TRUE(out.Close());
        events.Close();
        // Removed after closing, since an open file cannot be deleted on Windows. Only the
        // finished replay stays in the user folder.
        std::filesystem::remove(eventPath);
        return path;
    }

    // Chosen as the menus choose a replay, and loaded as the session load does.
    bool Play(const std::string& path)
    {
        // The source, the playback state and the settings mode must all stand before Setup, which
        // does the loading from them. When the file cannot be read Setup drops the playback state,
        // so the state afterwards tells whether the load succeeded.
        ReplayManager::SetSourceFile(path.c_str());
        ReplayManager::SetState(ReplayManager::kStatePlayback);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeReplay));
        ReplayManager::Setup();
        return ReplayManager::GetState() == ReplayManager::kStatePlayback;
    }

    // The clock of a played replay from start to end, of the given kind.
    Replay& Clock(float start, float end, int kind = kReplayKindSession)
    {
        // Two empty frames fix the start and the end; equal times give a replay of no length.
        PlannedReplay plan;
        plan.frames = {PlannedFrame{start, {}}, PlannedFrame{end, {}}};
        EXPECT_TRUE(Play(Save("clock.Vcr", plan)));
        Replay& replay = ReplayManager::GetReplay();
        // The file is written and loaded as a session, and the kind is changed on the loaded
        // replay alone. The clock rules of a ghost or a demonstration can so be tried without a
        // file of that kind.
        replay.SetKind(kind);
        return replay;
    }

    // A car without a state gives NAN, which fails any EXPECT_NEAR because no comparison with NAN
    // holds. A missing car thus cannot pass as one standing at x = 0.
    static float X(int slot)
    {
        NetMessage state;
        if (!ReplayManager::GetVehicleState(slot, state))
            return NAN;
        return le::GetFloat(state.Payload() + StateCodec::kPositionOffset);
    }
};

// ---- The clock ----

TEST_F(PlaybackTest, SetTimeWrapsAFullReplayAndClampsTheOtherKinds)
{
    struct Case {
        const char* what;
        int kind;
        bool instant;
        bool hillClimb;
        float start, end, set, shows;
    };
    // Looping keeps the distance past the edge. With a span of 10 to 70, 75 is 5 past the end and
    // shows 10 + 5 = 15, while 5 is 5 before the start and shows 70 - 5 = 65. A jump to 200 takes
    // off the length of 60 three times: 140, 80, 20.
    const Case cases[] = {
        {"a full replay past its end loops round", kReplayKindSession, false, false, 10, 70, 75, 15},
        {"a full replay before its start loops round", kReplayKindSession, false, false, 10, 70, 5, 65},
        {"a far jump loops as often as it must", kReplayKindSession, false, false, 10, 70, 200, 20},
        {"an instant replay clamps to its start", kReplayKindSession, true, false, 10, 70, 5, 10},
        {"a demonstration stops at its end", kReplayKindDemo, false, false, 0, 90, 95, 90},
        {"a ghost lap runs on round its lap", kReplayKindGhost, false, false, 0, 90, 95, 5},
        {"a hill-climb ghost stops at its start", kReplayKindGhost, false, true, 0, 90, 95, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay& replay = Clock(c.start, c.end, c.kind);
        replay.SetInstantReplay(c.instant);
        // Set after Clock, because loading a file sets this switch from the file's race category
        // and would undo an earlier call.
        HillClimbStart::SetEnabled(c.hillClimb);
        replay.SetMode(Replay::kModePlay);
        // The laps are compared as a difference, so the count the slot already holds does not
        // matter.
        const int lapsBefore = gDynMan.GetSlot(replay.GetGhostSlot()).GetRaceStatus().laps;
        replay.SetTime(c.set);
        EXPECT_NEAR(replay.GetCurrentTime(), c.shows, 1e-4f);
        const int laps = gDynMan.GetSlot(replay.GetGhostSlot()).GetRaceStatus().laps;
        // A ghost going from its end to its start completes one lap and plays on. With the
        // hill-climb start it is put back and paused, and no lap is counted.
        if (c.kind == kReplayKindGhost) {
            EXPECT_EQ(laps - lapsBefore, c.hillClimb ? 0 : 1);
            EXPECT_EQ(replay.GetMode(), c.hillClimb ? Replay::kModePause : Replay::kModePlay);
        }
        // The switch is static and would carry over into the next case and into other tests.
        HillClimbStart::SetEnabled(false);
        ReplayManager::Shutdown();
    }
}

TEST_F(PlaybackTest, AReplayWithoutLengthStaysAtItsStartWhateverTheTime)
{
    // With a length of zero there is nothing to loop by, so wrapping by subtraction would never
    // end and a division would have no result. The infinities and NAN test the same rule for
    // values that no arithmetic brings back into the span, hence the exact comparison.
    for (int kind : {kReplayKindSession, kReplayKindGhost, kReplayKindDemo}) {
        Replay& replay = Clock(12.0f, 12.0f, kind);
        for (float t : {-1e30f, 11.0f, 13.0f, 1e30f, INFINITY, NAN}) {
            replay.SetTime(t);
            EXPECT_EQ(replay.GetCurrentTime(), 12.0f) << "kind " << kind << " set to " << t;
        }
        ReplayManager::Shutdown();
    }
}

TEST_F(PlaybackTest, ASeekIsAJumpFromItsOriginOnTheFirstFrameAndAStandstillOnTheSecond)
{
    Replay& replay = Clock(0.0f, 100.0f);
    // Setting the same time twice leaves the clock at rest at 20 s, which makes 20 the origin of
    // the seeks that follow.
    replay.SetTime(20.0f);
    replay.SetTime(20.0f);
    ReplayManager::SeekTo(50.0f);
    ReplayManager::SeekTo(80.0f); // the second seek of the frame keeps the first one's origin
    ReplayManager::UpdatePlayback();
    EXPECT_FLOAT_EQ(ReplayManager::GetTime(), 80.0f);
    // The elapsed time is 80 - 20 = 60. Had the second seek of the frame started a new origin at
    // 50, it would be 30.
    EXPECT_FLOAT_EQ(ReplayManager::GetElapsedTime(), 60.0f);
    ReplayManager::UpdatePlayback();
    EXPECT_FLOAT_EQ(ReplayManager::GetTime(), 80.0f);
    // The jump must be reported for one frame only; if it stayed, whatever uses the elapsed time
    // would see the cars move 60 s again.
    EXPECT_FLOAT_EQ(ReplayManager::GetElapsedTime(), 0.0f);
}

TEST_F(PlaybackTest, TheModeWordMovesTheClockEachFrame)
{
    struct Case {
        int mode;
        float expected; // the clock after one frame of 0.1 s from 50 s
        int modeAfter;
    };
    // Modes 0 and 1 jump to a point 0.001 s inside the start or the end and then pause. The others
    // step by a multiple of the 0.1 s frame: one frame for 4 and 6, 1.6667 frames for 3 and 7, and
    // 3.3333 frames for 2 and 8.
    const Case cases[] = {
        {0, 0.001f, 5},          {1, 99.999f, 5},        {2, 50.0f - 0.33333333f, 2}, {3, 50.0f - 0.16666667f, 3},
        {4, 49.9f, 4},           {5, 50.0f, 5},          {6, 50.1f, 6},               {7, 50.0f + 0.16666667f, 7},
        {8, 50.0f + 0.33333333f, 8},
    };
    gVidMan.SetInputTimeStep(0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Replay& replay = Clock(0.0f, 100.0f);
        replay.SetTime(50.0f);
        replay.SetTime(50.0f);
        EXPECT_TRUE(ReplayManager::SetCommand(c.mode));
        ReplayManager::UpdatePlayback();
        ReplayManager::UpdatePlayback(); // a seek settles over two frames
        // Two frames have passed, so a running mode has moved twice its single step: mode 8 stands
        // at 50 + 2 * 0.3333 = 50.6667. The jumps of modes 0 and 1 land once and stay, so their
        // expected time is used as it is.
        if (c.mode > 1)
            EXPECT_NEAR(ReplayManager::GetTime(), c.mode == 5 ? 50.0f : 50.0f + (c.expected - 50.0f) * 2.0f, 1e-4f);
        else
            EXPECT_NEAR(ReplayManager::GetTime(), c.expected, 1e-4f);
        EXPECT_EQ(ReplayManager::GetMode(), c.modeAfter);
        // Modes 6, 7 and 8 are the forward ones; pause and the backward modes lie below them.
        EXPECT_EQ(ReplayManager::IsPlayingForward(), c.modeAfter >= 6);
        ReplayManager::Shutdown();
    }
}

TEST_F(PlaybackTest, TheReplayKeysOverrideTheModeWord)
{
    struct Case {
        int key;
        float moved; // in frames of dt
        int mode;
    };
    // The distance counts frames of 0.1 s, so -3 means the clock goes from 50 to 49.7 s. The mode
    // reported need not match the speed: keys 200 and 203 both report mode 4 but move by one and
    // by three frames.
    const Case cases[] = {
        {200, -1.0f, 4},  {203, -3.0f, 4}, {208, 0.0f, 5}, {82, 1.0f / 3.0f, 6},
        {83, 0.1f, 6},    {57, 3.3333333f, 8}, {205, 4.0f, 7},
    };
    gVidMan.SetInputTimeStep(0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Replay& replay = Clock(0.0f, 100.0f);
        replay.SetTime(50.0f);
        // This mode alone would move the clock 0.3333 s forward, so a step back, a standstill or a
        // shorter step shows that the held key decided.
        ReplayManager::SetCommand(Replay::kModeFasterForward); // what the menu asked for
        HWInput::SetKeyStates(c.key, kKeyHeld);
        ReplayManager::UpdatePlayback();
        // Key states outlast the frame, so the key is released here; otherwise it would still be
        // held in the next case and in the check without keys.
        HWInput::SetKeyStates(c.key, 0);
        EXPECT_NEAR(ReplayManager::GetTime(), 50.0f + c.moved * 0.1f, 1e-4f);
        EXPECT_EQ(ReplayManager::GetMode(), c.mode);
        ReplayManager::Shutdown();
    }
    // With no key held the menu's mode word drives the clock.
    Replay& replay = Clock(0.0f, 100.0f);
    replay.SetTime(50.0f);
    ReplayManager::SetCommand(Replay::kModeFasterForward);
    ReplayManager::UpdatePlayback();
    EXPECT_NEAR(ReplayManager::GetTime(), 50.0f + 0.33333333f, 1e-4f);
}

TEST_F(PlaybackTest, UnknownMenuCodesChangeNothing)
{
    Replay& replay = Clock(0.0f, 100.0f);
    replay.SetMode(Replay::kModePlay);
    // Codes 0 to 8 are the modes and 9 to 13 the marker commands, so 14 is the first code past the
    // known ones. SetCommand still returns true for such codes, so its result does not tell
    // whether anything was done.
    for (int code : {14, -1, 100})
        EXPECT_TRUE(ReplayManager::SetCommand(code));
    EXPECT_EQ(ReplayManager::GetMode(), Replay::kModePlay);
    EXPECT_EQ(ReplayManager::GetMarkerCount(), 0);
}

// ---- Markers ----

TEST_F(PlaybackTest, MarkersReplaceTheirNeighboursAndTheNextOneWraps)
{
    Replay& replay = Clock(0.0f, 100.0f);
    // Command 9 sets a marker at the clock. The one at 11 s lies close to the one at 10 s and
    // takes its place, while the one at 50 s is far enough away to stay. The list comes out in
    // order of time, not in the order of setting.
    for (float t : {10.0f, 50.0f, 11.0f}) {
        replay.SetTime(t);
        ReplayManager::SetCommand(9);
    }
    ASSERT_EQ(ReplayManager::GetMarkerCount(), 2);
    EXPECT_FLOAT_EQ(ReplayManager::GetMarkerTime(0), 11.0f);
    EXPECT_FLOAT_EQ(ReplayManager::GetMarkerTime(1), 50.0f);
    // An index past the last marker answers -1, which no marker in a replay starting at 0 can have
    // as its time.
    EXPECT_EQ(ReplayManager::GetMarkerTime(2), -1.0f);

    struct Case {
        float at;
        int command;
        float goesTo;
    };
    // Command 12 goes to the next marker and 13 to the previous one, both wrapping round. A marker
    // close to the clock counts as the one it stands on: at 49 s that is the marker at 50, so next
    // wraps to 11, and at 12 s it is the one at 11, so previous wraps to 50.
    const Case cases[] = {{49.0f, 12, 11.0f}, {20.0f, 12, 50.0f}, {12.0f, 13, 50.0f}, {60.0f, 13, 50.0f}};
    for (const Case& c : cases) {
        replay.SetTime(c.at);
        ReplayManager::SetCommand(c.command);
        // The new time shows at once, without an update of the playback in between.
        EXPECT_FLOAT_EQ(ReplayManager::GetTime(), c.goesTo) << "from " << c.at << " command " << c.command;
    }
    // One second from the marker at 50 s is near enough for command 10 to delete one. Command 11
    // then clears whatever is left.
    replay.SetTime(49.0f);
    ReplayManager::SetCommand(10);
    EXPECT_EQ(ReplayManager::GetMarkerCount(), 1);
    ReplayManager::SetCommand(11);
    EXPECT_EQ(ReplayManager::GetMarkerCount(), 0);
    // Deleting markers is a change too: an empty list must still be marked as changed, or the old
    // markers would remain in the file.
    EXPECT_TRUE(replay.AreMarkersChanged());
}

TEST_F(PlaybackTest, AtMost255MarkersAreKeptAndTheSavedFileReadsThemBack)
{
    PlannedReplay plan;
    // The last marker is set at 1 + 3 * 255 = 766 s. The replay has to be longer than that, or the
    // clock would loop and set markers on top of earlier ones.
    plan.frames = {PlannedFrame{0.0f, {}}, PlannedFrame{800.0f, {}}};
    const std::string path = Save("markers.Vcr", plan);
    ASSERT_TRUE(Play(path));
    Replay& replay = ReplayManager::GetReplay();
    for (int i = 0; i < 256; ++i) {
        // A spacing of 3 s keeps the markers from replacing their neighbours, so a count of 255
        // comes from the limit.
        replay.SetTime(1.0f + 3.0f * static_cast<float>(i));
        ReplayManager::SetCommand(9);
    }
    EXPECT_EQ(ReplayManager::GetMarkerCount(), 255);
    ReplayManager::Save(false, nullptr);

    // A separate Replay reads the file from disk, so the check does not see the markers still in
    // memory. The end time and the two index entries show that the frames survived the rewriting.
    Replay reread;
    SmartFile file;
    ASSERT_TRUE(file.OpenRead(path.c_str()));
    ASSERT_TRUE(reread.Read(file));
    EXPECT_EQ(reread.GetMarkers().size(), 255u);
    EXPECT_FLOAT_EQ(reread.GetEndTime(), 800.0f);
    EXPECT_EQ(reread.GetFrameIndex().size(), 2u);
}

TEST_F(PlaybackTest, MarkersThatCannotBeSavedLeaveThePlayedFileAsItWas)
{
    PlannedReplay plan;
    plan.frames = {PlannedFrame{0.0f, {Notice(0.0f)}}, PlannedFrame{60.0f, {Notice(60.0f)}}};
    const std::string path = Save("r.Vcr", plan);
    // The new file cannot be written beside it (a folder stands in its way).
    std::filesystem::create_directories(path + ".part");
    // The bytes are taken before the file is played, so the comparison covers loading as well as
    // the failed save.
    std::ifstream in(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(Play(path));
    ReplayManager::GetReplay().SetTime(30.0f);
    ReplayManager::SetCommand(9);
    ReplayManager::Save(false, nullptr);
    std::ifstream again(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(after, before);
}

// ---- The manager ----

TEST_F(PlaybackTest, AFileThatCannotBeReadLeavesNothingToPlay)
{
    const std::string path = UserDir() + "/broken.Vcr";
    // The temporary stream closes at the end of this statement, so the text is on disk before Play
    // opens the file.
    std::ofstream(path) << "not a replay";
    EXPECT_FALSE(Play(path));
    EXPECT_EQ(ReplayManager::GetState(), ReplayManager::kStateOff);
    EXPECT_FALSE(Play(UserDir() + "/missing.Vcr"));
    // With no replay loaded the version is -1, so callers can tell this from the version of any
    // real file.
    EXPECT_EQ(ReplayManager::GetFileVersion(), -1.0f);
}

TEST_F(PlaybackTest, TheContextsFollowThePlayedFilesGameMode)
{
    struct Case {
        int recordedIn;
        bool timeAttack;
        bool drivingSchool;
    };
    // Play sets the same settings mode for all three files, so the differing answers can come only
    // from the game mode stored in each file.
    for (const Case& c : {Case{7, true, false}, Case{9, false, true}, Case{2, false, false}}) {
        PlannedReplay plan;
        plan.gameMode = c.recordedIn;
        plan.frames = {PlannedFrame{0.0f, {}}, PlannedFrame{10.0f, {}}};
        ASSERT_TRUE(Play(Save("mode.Vcr", plan)));
        EXPECT_EQ(ReplayManager::IsTimeAttackContext(), c.timeAttack) << c.recordedIn;
        EXPECT_EQ(ReplayManager::IsDrivingSchoolContext(), c.drivingSchool) << c.recordedIn;
        EXPECT_FLOAT_EQ(ReplayManager::GetFileVersion(), ReplayFormat::kVersion);
        ReplayManager::Shutdown();
    }
    // The manager has been shut down, so here the answer comes from the player's own settings
    // mode.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeDrivingSchool));
    EXPECT_TRUE(ReplayManager::IsDrivingSchoolContext());
}

// ---- Playback ----

TEST_F(PlaybackTest, PreparingTheSessionFillsTheSlotsAndTheSettingsFromTheFile)
{
    PlannedReplay plan;
    // The default car in slot 0 has to go, because the loop adds its own record for that slot.
    plan.records.clear();
    for (int s = 0; s < 12; ++s)
        plan.records.push_back(PlannedCar{s * 2, s == 5 ? "GAMEDATA\\TEAMS\\X\\NOTHERE.CAR" : "ELSEWHERE\\B.CAR"});
    plan.frames = MovingCars({0}, 0.0f, 10.0f, 1.0f);
    // Values that differ from the expected ones, so that an untouched setting would show up below.
    gPlayerFile.OfCurrentMode(pf::Opponents).Set(3);
    gPlayerFile.OfCurrentMode(pf::StartMode).Set(0);
    ASSERT_TRUE(Play(Save("twelve.Vcr", plan)));
    int replayCars = 0;
    // The records fill the even slots 0 to 22. Odd slots and those from 24 up must have no
    // controller, which also shows that nothing is left of an earlier field.
    for (int s = 0; s <= 104; ++s) {
        const int controller = gDynMan.GetSlot(s).GetVehicle().GetController();
        EXPECT_EQ(controller, s % 2 == 0 && s < 24 ? kControllerReplay : kControllerNone) << s;
        replayCars += controller == kControllerReplay;
    }
    EXPECT_EQ(replayCars, 12);
    // A record names its car by the file name alone; one not installed gets the default
    // vehicle, the list's first.
    const std::string b = RaceSetup::GetVehiclePath(RaceSetup::GetVehiclePath(0).find("B.") != std::string::npos ? 0 : 1);
    // The path of car B is looked up and not assumed, so the check holds whichever of the two cars
    // the list puts first.
    EXPECT_STREQ(gDynMan.GetSlot(2).GetVehicleFileName(), std::filesystem::path(b).filename().c_str());
    EXPECT_STREQ(gDynMan.GetSlot(10).GetVehicleFileName(),
                 std::filesystem::path(RaceSetup::GetVehiclePath(0)).filename().c_str());
    // The 12 recorded cars less one give 11 opponents, replacing the 3 set above.
    EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::Opponents).Get(), 11);
    EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::Reconnaissance).Get(), 0);
    EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Get(), 0);
    EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::StartMode).Get(), 1); // 2, clamped to 0..1
    EXPECT_TRUE(gDynMan.IsFieldPrepared());
}

TEST_F(PlaybackTest, CarsStandBetweenTheirRecordedStatesAndChangeWhenTheirRecordsDo)
{
    PlannedReplay plan;
    // The records of slot 0 meet at 30 s: car A ends where car B begins. The states run through
    // without a gap, so only the car may change there and not the movement.
    plan.records = {PlannedCar{0, "A.CAR", 0.0f, 30.0f}, PlannedCar{0, "B.CAR", 30.0f, kReplayOpenTime},
                    PlannedCar{1, "A.CAR"}};
    plan.frames = MovingCars({0, 1}, 0.0f, 60.0f, 0.5f);
    ASSERT_TRUE(Play(Save("change.Vcr", plan)));
    Replay& replay = ReplayManager::GetReplay();

    struct Step {
        float at;
        const char* car;
    };
    // The third step goes back over the change, so the earlier car must return as well. At 45.25 s
    // the clock is midway between the states at 45 and 45.5 s, which puts x midway between 450 and
    // 455, at 452.5.
    for (const Step& step : {Step{29.9f, "A.car"}, Step{30.1f, "B.car"}, Step{29.95f, "A.car"}, Step{45.25f, "B.car"}}) {
        ReplayManager::SeekTo(step.at);
        ReplayManager::UpdatePlayback();
        ReplayManager::UpdatePlayback();
        // Case is ignored, since the record says A.CAR while the installed file is A.car.
        EXPECT_STRCASEEQ(gDynMan.GetSlot(0).GetVehicleFileName(), step.car) << step.at;
        // Both cars move along x = 10 t: halfway between two states is halfway along.
        EXPECT_NEAR(X(1), 10.0f * step.at, 1e-3f) << step.at;
        EXPECT_NEAR(X(0), 10.0f * step.at, 1e-3f) << step.at;
    }
    EXPECT_EQ(replay.GetCurrentTime(), 45.25f);
}

TEST_F(PlaybackTest, ACarWithOneStateNearTheClockIsCarriedOnFromIt)
{
    PlannedReplay plan;
    plan.records = {PlannedCar{0}, PlannedCar{1}};
    plan.frames = MovingCars({0, 1}, 0.0f, 5.0f, 0.5f);
    // From 5 s on only car 1 is recorded.
    for (PlannedFrame& frame : MovingCars({1}, 5.5f, 10.0f, 0.5f))
        plan.frames.push_back(frame);
    ASSERT_TRUE(Play(Save("one.Vcr", plan)));
    // At 5.5 s car 1 has a state of its own, while the nearest one of car 0 lies behind the clock
    // and none follows.
    ReplayManager::SeekTo(5.5f);
    ReplayManager::UpdatePlayback();
    ReplayManager::UpdatePlayback();
    // Car 0's last state (x 50 at 5 s, moving at 10 m/s) is carried half a second on.
    EXPECT_NEAR(X(0), 55.0f, 0.5f);
    EXPECT_NEAR(X(1), 55.0f, 1e-3f);
}

TEST_F(PlaybackTest, TheSearchForStatesStopsAfter64FramesEachWay)
{
    PlannedReplay plan;
    plan.records = {PlannedCar{0}, PlannedCar{1}};
    // Car 1 is recorded only in the first frame; then 70 frames 40 s apart hold only car 0.
    plan.frames.push_back(PlannedFrame{0.0f, {CarState(0, 0.0f), CarState(1, 0.0f, 5.0f)}});
    for (int i = 1; i <= 70; ++i)
        plan.frames.push_back(PlannedFrame{40.0f * i, {CarState(0, 40.0f * i, static_cast<float>(i))}});
    ASSERT_TRUE(Play(Save("sparse.Vcr", plan)));
    Replay& replay = ReplayManager::GetReplay();
    // The interpolators are filled for a given time before a state is asked for at that time. One
    // second past frame 66 the search has to reach back to frame 0 for car 1, beyond its limit.
    replay.FillInterpolators(40.0f * 66 + 1.0f);
    NetMessage state;
    EXPECT_FALSE(replay.GetVehicleState(1, state, 40.0f * 66 + 1.0f)); // 66 frames back: not found
    replay.FillInterpolators(40.0f * 60 + 1.0f);
    // The limit counts frames and not seconds: the state found here is 2401 s old.
    EXPECT_TRUE(replay.GetVehicleState(1, state, 40.0f * 60 + 1.0f)); // 60 frames back: found
    EXPECT_TRUE(replay.GetVehicleState(0, state, 40.0f * 60 + 1.0f));
}

// The notices that PlayEvents re-sends, read from the outgoing pool.
std::vector<float> SentTimes()
{
    std::vector<float> times;
    MessagePool& pool = OutgoingMessages();
    pool.Rewind();
    NetMessage record;
    while (pool.NextCopy(record))
        times.push_back(record.GetTime());
    // Emptied after reading, so each check sees only the notices of its own PlayEvents call.
    pool.Clear();
    return times;
}

TEST_F(PlaybackTest, AFarJumpResendsOnlyTheNoticesOfTheSpanNextToItsTarget)
{
    PlannedReplay plan;
    // Each frame carries a notice and a car state at the same time. The expected lists below hold
    // each time once, so the car states are not sent again.
    for (int i = 0; i <= 100; ++i)
        plan.frames.push_back(PlannedFrame{0.5f * i, {Notice(0.5f * i), CarState(0, 0.5f * i)}});
    ASSERT_TRUE(Play(Save("notices.Vcr", plan)));
    Replay& replay = ReplayManager::GetReplay();
    // Loading may have left messages in the pool, and they would be counted in the first check.
    OutgoingMessages().Clear();

    // Going forward to 20 s sends what lies less than 2 s before the target: 18.5 is in, 18.0 is
    // not.
    replay.PlayEvents(2.0f, 20.0f, true);
    EXPECT_EQ(SentTimes(), (std::vector<float>{18.5f, 19.0f, 19.5f, 20.0f}));
    // The times are given in rising order and the flag tells the direction. Going back from 30 to
    // 10 s the target is the lower end, so the notices from 10 up to but not including 12 are
    // sent.
    replay.PlayEvents(10.0f, 30.0f, false);
    EXPECT_EQ(SentTimes(), (std::vector<float>{10.0f, 10.5f, 11.0f, 11.5f}));
    // A span shorter than 2 s is sent whole, with the notices at both of its ends.
    replay.PlayEvents(3.0f, 4.0f, true);
    EXPECT_EQ(SentTimes(), (std::vector<float>{3.0f, 3.5f, 4.0f}));
    // An empty span sends nothing, although there is a notice at exactly 4 s. A clock at rest thus
    // does not repeat its notice frame after frame.
    replay.PlayEvents(4.0f, 4.0f, true);
    EXPECT_TRUE(SentTimes().empty());
}

TEST_F(PlaybackTest, RecordsWithOpenTimesAreActiveThroughoutAndLapPairsReachTheRaceStatus)
{
    PlannedReplay plan;
    plan.records = {
        PlannedCar{0, "A.CAR", kReplayOpenTime, kReplayOpenTime, {{1.0f, 80.0f}, {81.0f, -1.0f}, {82.0f, 79.5f}}}};
    plan.frames = MovingCars({0}, 0.0f, 300.0f, 50.0f);
    ASSERT_TRUE(Play(Save("laps.Vcr", plan)));
    Replay& replay = ReplayManager::GetReplay();
    // Preparing the session made the record count from 0.
    for (float t : {0.0f, 150.0f, 300.0f, 1e6f})
        EXPECT_NE(replay.FindActiveRecord(0, t, false), nullptr) << t;
    ReplayManager::SeekTo(100.0f);
    ReplayManager::UpdatePlayback();
    const RaceStatus& status = gDynMan.GetSlot(0).GetRaceStatus();
    EXPECT_EQ(status.laps, 3);
    // The two indices are one apart: the first pair gives start time 1 and lap time 0, the third
    // gives start time 3 and lap time 2.
    EXPECT_FLOAT_EQ(status.GetLapStartTime(1), 1.0f);
    EXPECT_FLOAT_EQ(status.GetLapTime(0), 80.0f);
    EXPECT_FLOAT_EQ(status.GetLapStartTime(3), 82.0f);
    EXPECT_FLOAT_EQ(status.GetLapTime(2), 79.5f);
    EXPECT_TRUE(ReplayManager::CountsCurrentLap(0));
}

TEST_F(PlaybackTest, ScaleTimeStretchesEverythingAfterTheFirstFrame)
{
    Replay& replay = Clock(10.0f, 70.0f);
    replay.GetGhostInfo().lapTime = 60.0f;
    replay.GetGhostInfo().split1 = 20.0f;
    replay.GetGhostInfo().split2 = 40.0f;
    replay.ScaleTime(1.25f);
    EXPECT_FLOAT_EQ(replay.GetFrameIndex().front().time, 10.0f);
    // The first frame is the fixed point: 10 + (70 - 10) * 1.25 = 85.
    EXPECT_FLOAT_EQ(replay.GetFrameIndex().back().time, 85.0f);
    EXPECT_FLOAT_EQ(replay.GetEndTime(), 85.0f);
    EXPECT_FLOAT_EQ(replay.GetLength(), 75.0f);
    // The lap time and the splits are durations, so they are multiplied directly: 60 becomes 75,
    // 20 becomes 25 and 40 becomes 50.
    EXPECT_FLOAT_EQ(replay.GetGhostInfo().lapTime, 75.0f);
    EXPECT_FLOAT_EQ(replay.GetGhostInfo().split1, 25.0f);
    EXPECT_FLOAT_EQ(replay.GetGhostInfo().split2, 50.0f);
}

// ---- Notices of the race sent again ----

TEST_F(PlaybackTest, ARecordedRacePhaseIsNotAppliedAgainButTheReplayedSafetyCarCrossesItsLine)
{
    PlannedReplay plan;
    plan.records = {PlannedCar{0}, PlannedCar{DynMan::kSafetyCarSlot}};
    plan.frames = MovingCars({0, DynMan::kSafetyCarSlot}, 0.0f, 5.0f, 0.5f);
    NetMessage phase;
    // The payload of 8 bytes holds the phase as a 32-bit integer and a float after it. Init has to
    // come first, since it sets the payload size that the writes below rely on.
    ASSERT_TRUE(phase.Init(kFamilyRaceControl, kNoticeRacePhase, 8, NetMessage::kNoSlot, 1.0f, kClassNormal));
    le::PutInt32(phase.Payload(), kPhaseCheckered);
    le::PutFloat(phase.Payload() + 4, 100.0f);
    // The safety car crosses the finish line after its last sector: a lap of the caution.
    NetMessage crossing;
    ASSERT_TRUE(crossing.Init(kFamilyRaceControl, kNoticeLineCrossing, RaceStatus::kCrossingPayloadSize,
                              DynMan::kSafetyCarSlot, 1.0f, kClassNormal));
    // The crossing holds its time in the first four bytes, then the line and a further number as
    // 16-bit values.
    le::PutFloat(crossing.Payload(), 1.0f);
    le::PutInt16(crossing.Payload() + 4, static_cast<int16_t>(RaceStatus::kFinishLine));
    le::PutInt16(crossing.Payload() + 6, 0);
    // With a step of 0.5 s the third frame stands at 1.0 s, the time given to both notices.
    plan.frames[2].events.push_back(phase);
    plan.frames[2].events.push_back(crossing);
    ASSERT_TRUE(Play(Save("notices.Vcr", plan)));
    ASSERT_EQ(gDynMan.GetSlot(DynMan::kSafetyCarSlot).GetVehicle().GetController(), kControllerReplay);
    // The finish line counts as a lap only after the last sector, so the safety car is put there.
    // This follows the load, which prepares the session anew.
    SafetyCar::AcceptLine(RaceStatus::kFinishLine + 2); // its last sector
    const int32_t phaseBefore = gGame.GetRacePhase();
    // The phase must differ from the recorded one and lie before green, or the check that it stays
    // unchanged would prove nothing.
    ASSERT_NE(phaseBefore, kPhaseCheckered);
    ASSERT_LT(phaseBefore, kPhaseGreen);
    const int32_t lapsBefore = SafetyCar::GetLaps();

    // The seek from 0 to 2 s passes the frame at 1.0 s near enough to its target for both notices
    // to be sent again.
    ReplayManager::SeekTo(2.0f);
    ReplayManager::UpdatePlayback();
    ReplayManager::UpdatePlayback();
    EXPECT_EQ(gGame.GetRacePhase(), phaseBefore);
    EXPECT_EQ(SafetyCar::GetLaps(), lapsBefore + 1);
    EXPECT_EQ(OutgoingMessages().GetCount(), 0); // sent and handled within the frame

    // The same phase notice outside playback is applied: the file held a sound one.
    ReplayManager::StopPlayback();
    phase.Dispatch();
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseCheckered);
}

// ---- Ghost laps ----

TEST_F(PlaybackTest, AGhostLapMovesItsSlotsLapSectionAtItsSplitsAndLapsRound)
{
    Replay& ghost = Clock(0.0f, 90.0f, kReplayKindGhost);
    ghost.GetGhostInfo().split1 = 30.0f;
    ghost.GetGhostInfo().split2 = 60.0f;
    RaceStatus& status = gDynMan.GetSlot(ghost.GetGhostSlot()).GetRaceStatus();
    // Laps and section are set to zero because the steps compare absolute values.
    status.laps = 0;
    status.lapSection = 0;
    struct Step {
        const char* what;
        float set, shows;
        int laps, section;
    };
    // Each step goes on from the clock the one before left, so their order matters. From 5 s, a
    // time of 125 goes round the 90 s lap to 35: one more lap, section back to 0, then past the
    // split at 30 to section 1. A step back to 25 leaves the section alone.
    const Step steps[] = {
        {"before the first split", 20, 20, 0, 0},
        {"past split 1", 35, 35, 0, 1},
        {"a step back passes nothing", 25, 25, 0, 1},
        {"past both splits in one step", 65, 65, 0, 2},
        {"round the lap", 95, 5, 1, 0},
        {"round the lap and past split 1 of the next", 125, 35, 2, 1},
        {"past split 2", 61, 61, 2, 2},
    };
    for (const Step& step : steps) {
        ghost.SetTime(step.set);
        EXPECT_NEAR(ghost.GetCurrentTime(), step.shows, 1e-4f) << step.what;
        EXPECT_EQ(status.laps, step.laps) << step.what;
        EXPECT_EQ(status.lapSection, step.section) << step.what;
    }
    // A ghost without recorded splits leaves the lap section to the lap.
    ghost.GetGhostInfo().split1 = ghost.GetGhostInfo().split2 = 0.0f;
    // The clock goes back to 2 s first, so the step to 80 passes 30 and 60, where the splits used
    // to be.
    ghost.SetTime(2.0f);
    status.lapSection = 0;
    ghost.SetTime(80.0f);
    EXPECT_EQ(status.lapSection, 0);
}

TEST_F(PlaybackTest, AHillClimbStartHoldsTheGhostPlayersAtTheirStart)
{
    PlannedReplay plan;
    plan.kind = kReplayKindGhost;
    plan.records = {PlannedCar{1}};
    plan.frames = MovingCars({1}, 0.0f, 90.0f, 1.0f);
    const std::string path = Save("lap.gst", plan);
    gPlayerFile[pf::TrackFile].Set("Ring.scn"); // a ghost plays only on its own track
    // Player 1 gets a real ghost file, while player 2 has just its mode set. That is enough to see
    // which players a hill-climb start stops.
    Replay& own = GhostManager::GetGhostPlayer(1);
    ASSERT_TRUE(own.Open(path.c_str(), false));
    GhostManager::SetGhostState(1, GhostManager::kStatePlaying);
    Replay& loaded = GhostManager::GetGhostPlayer(2);
    EXPECT_EQ(GhostManager::GetGhostSlot(1), 1);
    EXPECT_EQ(GhostManager::GetGhostSlot(2), 2);
    // Called again before the second half, because the hill-climb start has by then paused both
    // players and put the first back to 0.
    auto play = [&] {
        own.SetMode(Replay::kModePlay);
        own.SetTime(40.0f);
        loaded.SetMode(Replay::kModePlay);
    };

    // Without the hill-climb start a new session leaves the ghosts running.
    play();
    ReplayManager::BeginSession();
    EXPECT_FLOAT_EQ(own.GetCurrentTime(), 40.0f);
    EXPECT_EQ(own.GetMode(), Replay::kModePlay);

    HillClimbStart::SetEnabled(true);
    // The same call as before, now with the switch on, puts the ghost at its start and pauses both
    // players.
    ReplayManager::BeginSession();
    EXPECT_FLOAT_EQ(own.GetCurrentTime(), 0.0f);
    EXPECT_EQ(own.GetMode(), Replay::kModePause);
    EXPECT_EQ(loaded.GetMode(), Replay::kModePause);

    // A hill-climb ghost at its end stops the player that shows its slot, not the other.
    play();
    Replay& clock = Clock(0.0f, 90.0f, kReplayKindGhost);
    HillClimbStart::SetEnabled(true); // the played file's race category switched it off
    // Slot 2 is the one player 2 shows. When this clock passes its end, the pause has to reach
    // player 2 through the shared slot number and leave player 1 running.
    clock.SetGhostSlot(2);
    clock.SetTime(95.0f);
    EXPECT_EQ(loaded.GetMode(), Replay::kModePause);
    EXPECT_EQ(own.GetMode(), Replay::kModePlay);
    HillClimbStart::SetEnabled(false);
}

} // namespace

namespace {

// ---- Driving-school demonstrations ----

TEST_F(PlaybackTest, ADemonstrationStartsAtItsOffsetInTheGhostSlotAndLeavesNothingBehind)
{
    PlannedReplay plan;
    plan.kind = kReplayKindDemo;
    plan.records = {PlannedCar{1}};
    plan.frames = MovingCars({1}, 0.0f, 20.0f, 0.5f);
    const std::string path = Save("demo.Vcr", plan);

    DemoReplayPlayer player;
    // The 4 s given here is where playback begins, well inside the 20 s recorded.
    ASSERT_TRUE(player.Load(path.c_str(), 4.0f, true));
    EXPECT_EQ(player.GetState(), 2);
    EXPECT_FLOAT_EQ(player.GetReplay().GetCurrentTime(), 4.0f);
    EXPECT_EQ(player.GetReplay().GetMode(), Replay::kModePlay);
    EXPECT_EQ(gDynMan.GetSlot(player.GetReplay().GetGhostSlot()).GetVehicle().GetController(), kControllerGhost);
    // While loaded, the demonstration is held as a memory file under a fixed name. End has to
    // remove it, or it would still be found under that name after the player is done.
    EXPECT_NE(KovUtility::MemoryFileList::Find(DemoReplayPlayer::kMemoryFile), nullptr);
    player.End();
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(KovUtility::MemoryFileList::Find(DemoReplayPlayer::kMemoryFile), nullptr);

    const std::string broken = UserDir() + "/broken.Vcr";
    std::ofstream(broken) << "not a demonstration";
    // A failed load must leave the player as End does, in state 0 and without a memory file, since
    // the caller gets false and has nothing to end.
    EXPECT_FALSE(player.Load(broken.c_str(), 0.0f, true));
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(KovUtility::MemoryFileList::Find(DemoReplayPlayer::kMemoryFile), nullptr);
}

} // namespace
