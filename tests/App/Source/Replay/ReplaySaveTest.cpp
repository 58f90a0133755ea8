// Saving recordings: which recordings become files, under which names, what the files
// hold, and that a save that fails leaves nothing behind. Also the replay manager's
// recording side: when it records at all, its gates and its automatic names.
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"
#include "support/ReplayRecords.h"

using namespace tarn;
using testing_support::CarState;
using testing_support::Notice;
using testing_support::ProgramTest;
namespace fs = std::filesystem;

namespace {

// Gives 4 May 2031, 09:08: tm_year counts from 1900 and tm_mon from 0, so month 4 is May. The
// dated name test expects exactly these digits, 310504_0908.
std::tm FixedLocalTime()
{
    std::tm t{};
    t.tm_year = 2031 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 8;
    return t;
}

void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }

// The names come back sorted because a directory iterator has no fixed order, so tests can compare
// whole lists. With the error code overload a folder that does not exist gives an empty list
// instead of an exception. Subfolders are listed by name too.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test the conditions under which a recording is saved: one local player's car in slot
// 0, a quick race, a session that is over and recording switched on. Tests change one of these to
// see the save refused or its trace fall silent.
class ReplaySaveTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The controller is set before the vehicle list is rebuilt, because the rebuild's result
        // becomes the active count. Tests that take the controller away again get recordings
        // without vehicle records.
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetPlayerVehicle(0);
        SetMode(kModeQuickRace);
        gGame.SetState(kStateSessionOver);
        gPlayerFile[pf::RecordReplays].Set(1);
        // Tracing is switched on here because several tests look for the save's messages through
        // ReadTrace.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave its recording open, so its event file
        // is deleted here, before the base fixture tears down. The time source is shared by the
        // whole program and would otherwise stay fixed for later tests.
        replay_.DeleteTempFile();
        Steward::SetLocalTimeSource(nullptr);
        ProgramTest::TearDown();
    }

    fs::path ReplayFolder() const { return fs::path(UserDir()) / "ReplayData"; }
    fs::path TempFolder() const { return fs::path(UserDir()) / "UserData" / "ReplayTempFiles"; }
    // An empty name gives the folder with its trailing separator, which the automatic name test
    // uses as the expected prefix.
    std::string InReplayFolder(const std::string& name) const { return (ReplayFolder() / name).string(); }

    // A recording of one car from time 0 to end, a frame every 0.1 s.
    void Record(const std::string& saveName, float end)
    {
        // The folder is made on each call because some tests remove it between recordings. A
        // failed assertion in this helper leaves only the helper; the calling test goes on.
        fs::create_directories(ReplayFolder());
        ASSERT_TRUE(replay_.Open(saveName.c_str(), true));
        replay_.Reset();
        replay_.SetQuality(3);
        replay_.RecordVehicleRecords(&gDynMan, 0.0f);
        // Adding 0.5 rounds to the nearest count, so a product just under a whole number does not
        // lose a frame. The loop includes both ends: 8.0 s gives 80 steps and 81 frames.
        const int frames = static_cast<int>(end * 10.0f + 0.5f);
        for (int i = 0; i <= frames; ++i) {
            // Each time is worked out from the index rather than by adding 0.1 repeatedly, which
            // would let rounding errors pile up over the recording.
            const float t = end * static_cast<float>(i) / static_cast<float>(frames);
            replay_.RecordFrame(nullptr, nullptr, t, true);
            // Each frame adds two events, a notice and a car state stamped 5 ms later. A recording
            // of 81 frames is therefore given 162 events, the figure the read-back test measures
            // thinning against.
            replay_.AddEvent(Notice(t), t);
            replay_.AddEvent(CarState(0, t + 0.005f, 1.0f), t);
        }
    }

    Replay replay_;
};

TEST_F(ReplaySaveTest, ASavedSessionReadsBackWhole)
{
    gPlayerFile[pf::SuperPlayerReplay].Set(false);
    const std::string name = InReplayFolder("Whole.Vcr");
    Record(name, 8.0f);
    // The name is taken while the recording is still open, since End removes the file it belongs
    // to.
    const std::string eventFile = replay_.GetTempFileName();
    ASSERT_TRUE(fs::exists(eventFile));
    replay_.End(true, nullptr);
    EXPECT_FALSE(fs::exists(eventFile)) << "the event file goes once the recording ends";
    EXPECT_EQ(FilesIn(ReplayFolder()), std::vector<std::string>{"Whole.Vcr"}) << "no partial file is left";

    Replay read;
    KovUtility::SmartFile file;
    ASSERT_TRUE(file.OpenRead(name.c_str()));
    ASSERT_TRUE(read.Read(file));
    EXPECT_EQ(read.CountRecords(), 1);
    // 8.0 s at ten frames a second, with the frames at 0 and at 8.0 s both counted.
    EXPECT_EQ(read.GetFrameCount(), 81);
    // The standing car's states are thinned; every race-control notice stays.
    EXPECT_GE(read.GetEventCount(), 81);
    // 162 would be two events for each of the 81 frames, so a smaller count proves that at least
    // one car state was dropped.
    EXPECT_LT(read.GetEventCount(), 162);
    EXPECT_FLOAT_EQ(read.GetStartTime(), 0.0f);
    EXPECT_NEAR(read.GetEndTime(), 8.0f, 1e-4f);
    // Starting below zero lets the first frame, at time 0, pass the same strict comparison as the
    // rest. Two frames with equal times would fail it.
    float previous = -1.0f;
    for (const FrameIndexEntry& entry : read.GetFrameIndex()) {
        EXPECT_GT(entry.time, previous);
        previous = entry.time;
    }
}

// Each row is a full recording that ends under one set of conditions. The rows at 5.0 and 5.1 s
// bracket the shortest length that is saved; the others use 6.0 s so that length cannot be what
// stops them. A pending restart works both ways: it lets the results session through in a quick
// race, but blocks the save in a time trial.
TEST_F(ReplaySaveTest, WhatIsSavedDependsOnLengthRecordsModeAndState)
{
    struct Case {
        const char* what;
        float length;
        int mode;
        int session;
        int state;
        const char* name;
        bool saved;
    };
    // The name xeventresultX shows that the event result check ignores case and finds the words
    // inside a longer name. In a time trial the same kind of name is saved.
    const Case cases[] = {
        {"5.0 s is too short", 5.0f, kModeQuickRace, kSessionRace1, kStateSessionOver, "A.Vcr", false},
        {"5.1 s is saved", 5.1f, kModeQuickRace, kSessionRace1, kStateSessionOver, "A.Vcr", true},
        {"an event result name in a race mode", 6.0f, kModeChampionship, kSessionRace1, kStateSessionOver,
         "xeventresultX.Vcr", false},
        {"an event result name in a time trial", 6.0f, kModeTimeTrial, kSessionRace1, kStateSessionOver,
         "EventResult.Vcr", true},
        {"the results session", 6.0f, kModeQuickRace, kSessionEventResults, kStateSessionOver, "A.Vcr", false},
        {"the results session with a restart pending", 6.0f, kModeQuickRace, kSessionEventResults,
         kStateRestartPending, "A.Vcr", true},
        {"a restart pending outside the race modes", 6.0f, kModeTimeTrial, kSessionRace1, kStateRestartPending,
         "A.Vcr", false},
    };
    for (const Case& c : cases) {
        // Without this a file left by an earlier row would make a refused save look successful,
        // and a repeated name would be saved under a numbered one.
        fs::remove_all(ReplayFolder());
        SetMode(c.mode);
        gGame.SetSessionType(c.session);
        gGame.SetState(c.state);
        Record(InReplayFolder(c.name), c.length);
        replay_.End(true, nullptr);
        EXPECT_EQ(fs::exists(InReplayFolder(c.name)), c.saved) << c.what;
        // The event file must be gone whether or not the replay was saved.
        EXPECT_TRUE(FilesIn(TempFolder()).empty()) << c.what;
    }

    // A recording without vehicle records is never saved.
    fs::remove_all(ReplayFolder());
    // With no controller slot 0 has no car to record. The mode, session and state set next are
    // those of the 5.1 s row, which was saved, so only the lack of vehicle records can stop this
    // recording.
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerNone, false);
    SetMode(kModeQuickRace);
    gGame.SetSessionType(kSessionRace1);
    gGame.SetState(kStateSessionOver);
    Record(InReplayFolder("A.Vcr"), 6.0f);
    replay_.End(true, nullptr);
    EXPECT_FALSE(fs::exists(InReplayFolder("A.Vcr")));
}

TEST_F(ReplaySaveTest, ANameInUseGetsTheFirstFreeNumber)
{
    fs::create_directories(ReplayFolder());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first save looks for a free name.
    std::ofstream(InReplayFolder("X.Vcr")) << "kept";
    Record(InReplayFolder("X.Vcr"), 6.0f);
    replay_.End(true, nullptr);
    Record(InReplayFolder("X.Vcr"), 6.0f);
    replay_.End(true, nullptr);
    // The first save finds X.Vcr taken and uses X_1.Vcr; the second finds both taken and uses
    // X_2.Vcr. The list is in sorted order, where a dot comes before an underscore.
    EXPECT_EQ(FilesIn(ReplayFolder()), (std::vector<std::string>{"X.Vcr", "X_1.Vcr", "X_2.Vcr"}));
    std::ifstream old(InReplayFolder("X.Vcr"));
    std::string text;
    old >> text;
    EXPECT_EQ(text, "kept");
    // The trace names the file that was really written, number included, not the name that was
    // asked for.
    EXPECT_NE(ReadTrace().find("Successfully created replay file: \"" + InReplayFolder("X_2.Vcr") + "\""),
              std::string::npos);
}

TEST_F(ReplaySaveTest, AnUnwritableFolderTracesTheFailureAndLeavesNothing)
{
    Record(InReplayFolder("Lost.Vcr"), 6.0f);
    // The event file lies in the temporary folder, outside the replay folder, so removing the
    // latter below does not delete it. Its absence afterwards is the work of End, even though the
    // save failed.
    const std::string eventFile = replay_.GetTempFileName();
    // The folder becomes a plain file: nothing can be created in it, whoever runs this.
    fs::remove_all(ReplayFolder());
    std::ofstream(ReplayFolder().string()) << "not a folder";
    replay_.End(true, nullptr);
    EXPECT_FALSE(fs::exists(eventFile));
    EXPECT_TRUE(fs::is_regular_file(ReplayFolder()));
    EXPECT_NE(ReadTrace().find("Failed to create replay file: \"" + InReplayFolder("Lost.Vcr") + "\""),
              std::string::npos);
    EXPECT_EQ(ReadTrace().find("Successfully created"), std::string::npos);
}

// A process killed the moment it writes to any file: a write that would make a file
// longer than the limit of 0 bytes raises SIGXFSZ, whose handler kills it outright.
void KillAtTheFirstWrite(int)
{
    ::kill(::getpid(), SIGKILL);
}

// The save runs in a forked child that is killed in the middle of it, while the parent keeps its
// own copy of the recording and looks at what is left on disk. This proves that the replay's own
// name appears only once its contents are written.
TEST_F(ReplaySaveTest, AKillWhileSavingLeavesNothingUnderTheReplaysNameAndTheNextStartTidiesUp)
{
    const std::string name = InReplayFolder("Killed.Vcr");
    Record(name, 8.0f);
    // Every frame reaches the event file before the kill can come: the second pass has
    // nothing left to write and puts what the first one buffered on disk.
    replay_.Finish();
    replay_.Finish();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The handler and the limit are set in the child alone, so the parent can still write.
        // SIGKILL cannot be caught, which means no destructor or exit handler gets a chance to
        // tidy up.
        std::signal(SIGXFSZ, KillAtTheFirstWrite);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        // Should End return, the child leaves through _exit with status 0, skipping the test
        // runner's exit work, and the parent's check for SIGKILL then reports that the save was
        // never interrupted.
        replay_.End(true, nullptr);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed while writing";
    EXPECT_FALSE(fs::exists(name)) << "a replay that was never written is no replay";
    // The kill came while the replay was being written, into a file of its own.
    const std::vector<std::string> left = FilesIn(ReplayFolder());
    ASSERT_EQ(left.size(), 1u);
    // The partial file has a name of its own, not one made from Killed.Vcr, so it cannot be taken
    // for the replay.
    EXPECT_TRUE(left[0].starts_with("rep") && left[0].ends_with(".part")) << left[0];

    // The next start removes what the killed one left, and a save works as before.
    EXPECT_GE(ReplayManager::RemoveLeftoverFiles(), 1) << "the event file at least";
    EXPECT_TRUE(FilesIn(ReplayFolder()).empty());
    EXPECT_TRUE(FilesIn(TempFolder()).empty());
    // Passing false ends the recording without saving it. Only the child's copy died with the
    // kill; the parent's is still open and has to be closed before the same object records again.
    replay_.End(false, nullptr); // this process's copy of the killed recording
    Record(name, 6.0f);
    replay_.End(true, nullptr);
    EXPECT_EQ(FilesIn(ReplayFolder()), std::vector<std::string>{"Killed.Vcr"});
}

TEST_F(ReplaySaveTest, AtStartOnlyTheLeftoversOfASaveOrARecordingGo)
{
    const fs::path timeAttack = fs::path(UserDir()) / "TimeAttack";
    for (const fs::path& folder : {ReplayFolder(), timeAttack, TempFolder()})
        fs::create_directories(folder);
    // This file matches the .part ending but lies outside the folders that are searched. It is
    // also the target of the link below, so following the link would show as its loss.
    const fs::path outside = fs::path(UserDir()) / "outside.part";
    std::ofstream(outside) << "kept";
    struct Case {
        fs::path path;
        enum { kFile, kFolder, kLink } kind;
        bool removed;
    };
    // In the replay and time attack folders a plain file goes when its name ends in .part with
    // something before it, so a bare .part stays, as do a folder and a link. In the temporary
    // folder rep99881.vcr goes while other.vcr stays.
    const Case cases[] = {
        {ReplayFolder() / "rep123450.part", Case::kFile, true},
        {ReplayFolder() / "Monza.Vcr.part", Case::kFile, true},
        {timeAttack / "Lap.gst.part", Case::kFile, true},
        {TempFolder() / "rep99881.vcr", Case::kFile, true},
        {ReplayFolder() / "Monza.Vcr", Case::kFile, false},
        {ReplayFolder() / ".part", Case::kFile, false},
        {ReplayFolder() / "notes.part.txt", Case::kFile, false},
        {ReplayFolder() / "old.part", Case::kFolder, false},
        {ReplayFolder() / "link.part", Case::kLink, false},
        {TempFolder() / "other.vcr", Case::kFile, false},
    };
    for (const Case& c : cases) {
        if (c.kind == Case::kFile)
            std::ofstream(c.path) << "x";
        else if (c.kind == Case::kFolder)
            fs::create_directories(c.path);
        else
            fs::create_symlink(outside, c.path);
    }
    // Four rows are marked as removed, and the return value counts files actually deleted.
    EXPECT_EQ(ReplayManager::RemoveLeftoverFiles(), 4);
    // symlink_status looks at the link itself. A plain exists would follow it and report on the
    // target, which has its own check below.
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), !c.removed) << c.path;
    EXPECT_TRUE(fs::exists(outside)) << "a link's target is never touched";
}

// The state is the point here: with the game running the file is still written, but silently. Both
// the success and the failure message contain the words searched for, so neither can have been
// traced.
TEST_F(ReplaySaveTest, NoSaveTraceWhileTheGameRuns)
{
    gGame.SetState(kStateRunning);
    SetMode(kModeTimeTrial);
    Record(InReplayFolder("Quiet.Vcr"), 6.0f);
    replay_.End(true, nullptr);
    EXPECT_TRUE(fs::exists(InReplayFolder("Quiet.Vcr")));
    EXPECT_EQ(ReadTrace().find("replay file: "), std::string::npos);
}

// The hot lap is cut from the open recording by the best lap's start and length: 3.0 s plus 2.0 s
// gives the frames from 3.0 to 5.0 s, 21 with both ends. It gets the recording's name with HOT LAP
// added.
TEST_F(ReplaySaveTest, TheHotLapHoldsTheBestLapAndIsNeverWrittenOver)
{
    RaceStatus& status = gDynMan.GetSlot(0).GetRaceStatus();
    status.bestLap = 2.0f;
    status.bestLapStartTime = 3.0f;
    Record(InReplayFolder("Lap.Vcr"), 8.0f);
    ASSERT_TRUE(replay_.SaveHotLap());
    const std::string hotLap = InReplayFolder("Lap HOT LAP.Vcr");

    Replay read;
    KovUtility::SmartFile file;
    ASSERT_TRUE(file.OpenRead(hotLap.c_str()));
    ASSERT_TRUE(read.Read(file));
    ASSERT_EQ(read.GetFrameCount(), 21) << "frames 3.0 to 5.0 s";
    EXPECT_NEAR(read.GetFrameIndex().front().time, 3.0f, 1e-4f);
    EXPECT_NEAR(read.GetFrameIndex().back().time, 5.0f, 1e-4f);
    file.Close();

    // The recording goes on, and a second hot lap of that name is not written.
    const auto size = fs::file_size(hotLap);
    // This picks another stretch, 1.0 to 3.0 s, but the file name stays the same. Unlike an
    // ordinary save, SaveHotLap refuses a name in use instead of adding a number.
    status.bestLapStartTime = 1.0f;
    EXPECT_FALSE(replay_.SaveHotLap());
    EXPECT_EQ(fs::file_size(hotLap), size);
    replay_.End(true, nullptr);
    EXPECT_TRUE(fs::exists(InReplayFolder("Lap.Vcr")));

    // No lap, no file.
    status.bestLap = -1.0f;
    // The lap's start time still holds 1.0 from above, so the negative lap time alone makes
    // SaveHotLap refuse.
    Record(InReplayFolder("NoLap.Vcr"), 6.0f);
    EXPECT_FALSE(replay_.SaveHotLap());
    EXPECT_FALSE(fs::exists(InReplayFolder("NoLap HOT LAP.Vcr")));
}

class ReplayNameTest : public ReplaySaveTest {
protected:
    // Writes one track into the content folder, loads the list, which must then hold exactly that
    // track, and makes it current. The given name reaches the track file unaltered, so a test can
    // pass one that is no proper file name.
    void GiveTrack(const std::string& trackName)
    {
        WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=x.scn\n");
        WriteContentFile("GameData/Locations/Ring/Ring.gdb", "Ring\n{\nTrackName = " + trackName + "\n}\n");
        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SetCurrentTrackIndex(0);
    }
};

TEST_F(ReplayNameTest, TheAutomaticNameIsBuiltFromTrackDateAndSession)
{
    // Before a track is loaded only the folder part is compared, by cutting the name to the length
    // of the folder with its separator.
    const std::string folder = ReplayManager::MakeReplayFileName().substr(0, InReplayFolder("").size());
    EXPECT_EQ(folder, InReplayFolder(""));
    GiveTrack("Varlo Ring, North");
    Steward::SetLocalTimeSource(FixedLocalTime);
    gGame.SetSessionType(kSessionRace1);

    gPlayerFile[pf::ReplaysDated].Set(false);
    // The track name is cut at its comma, so Varlo Ring, North becomes Varlo Ring.
    EXPECT_EQ(ReplayManager::MakeReplayFileName(), InReplayFolder("Varlo Ring.Vcr"));

    gPlayerFile[pf::ReplaysDated].Set(true);
    const std::string session = GetSessionName(kSessionRace1, false, false);
    // The date reads year, month, day: 31, 05, 04, then hour and minute as 0908, each padded to
    // two digits.
    EXPECT_EQ(ReplayManager::MakeReplayFileName(), InReplayFolder("Varlo Ring_310504_0908_" + session + ".Vcr"));

    NetComm::SetMode(kNetDedicatedHost);
    gPlayerFile[pf::ReplaysDated].Set(false);
    EXPECT_EQ(ReplayManager::MakeReplayFileName(), InReplayFolder("Dedi_Varlo Ring.Vcr"));
    // The network mode belongs to the whole program, so it is put back before another test runs.
    NetComm::SetMode(kNetOff);
}

TEST_F(ReplayNameTest, ATrackNameFromContentStaysInsideTheReplayFolder)
{
    GiveTrack("../../x");
    gPlayerFile[pf::ReplaysDated].Set(false);
    const std::string name = ReplayManager::MakeReplayFileName();
    // Each of the six characters in ../../ becomes an underscore, which leaves no separator to
    // climb out of the folder with. The save below confirms that the name also works on disk.
    EXPECT_EQ(name, InReplayFolder("______x.Vcr"));
    Record(name, 6.0f);
    replay_.End(true, nullptr);
    EXPECT_EQ(FilesIn(ReplayFolder()), std::vector<std::string>{"______x.Vcr"});
}

// Drives the replay manager through Setup, BeginSession, Frame and EndSession in place of a bare
// Replay. Shutdown comes first in the teardown, while the folders and game state of the base
// fixture still exist.
class ReplayManagerTest : public ReplaySaveTest {
protected:
    void SetUp() override
    {
        ReplaySaveTest::SetUp();
        // No car: the frames record only the messages the tests give.
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerNone, false);
    }
    void TearDown() override
    {
        ReplayManager::Shutdown();
        NetComm::SetMode(kNetOff);
        ReplaySaveTest::TearDown();
    }
    // Adds up the events in every list of every frame bucket, so a test sees whether a message was
    // recorded without knowing which bucket it went to.
    int RingEvents()
    {
        int count = 0;
        for (const FrameBucket& bucket : ReplayManager::GetReplay().GetRing())
            for (const auto& list : bucket.events)
                count += static_cast<int>(list.size());
        return count;
    }
    // The outgoing queue is emptied first so that the frame sees exactly one message, and emptied
    // again so that the next frame does not record it twice.
    void RecordOneFrame()
    {
        OutgoingMessages().Clear();
        OutgoingMessages().Acquire() = Notice(1.0f);
        ReplayManager::Frame();
        OutgoingMessages().Clear();
    }
};

// With both settings off, the calls for a whole session are made and must leave neither events nor
// files. Setup reads the settings, so it has to run again after the hot lap setting is turned on,
// which by itself is enough to start recording.
TEST_F(ReplayManagerTest, NothingIsRecordedWithBothSettingsOff)
{
    gPlayerFile[pf::RecordReplays].Set(0);
    gPlayerFile[pf::RecordHotlaps].Set(0);
    ReplayManager::Setup();
    EXPECT_EQ(ReplayManager::GetState(), ReplayManager::kStateOff);
    ReplayManager::BeginSession();
    RecordOneFrame();
    EXPECT_EQ(RingEvents(), 0);
    EXPECT_TRUE(FilesIn(TempFolder()).empty());
    ReplayManager::EndSession();
    EXPECT_TRUE(FilesIn(ReplayFolder()).empty());

    gPlayerFile[pf::RecordHotlaps].Set(1);
    ReplayManager::Setup();
    EXPECT_EQ(ReplayManager::GetState(), ReplayManager::kStateRecord);
    ReplayManager::BeginSession();
    EXPECT_EQ(FilesIn(TempFolder()).size(), 1u);
}

TEST_F(ReplayManagerTest, ANetworkClientRecordsOnlyOnceBothGatesOpen)
{
    NetComm::SetMode(kNetClient);
    ReplayManager::Setup();
    ReplayManager::BeginSession();
    ASSERT_EQ(ReplayManager::GetState(), ReplayManager::kStateRecord);
    const std::string saveName = ReplayManager::GetReplay().GetSaveName();
    RecordOneFrame();
    EXPECT_EQ(RingEvents(), 0) << "both gates closed";

    ReplayManager::OpenGate1();
    RecordOneFrame();
    EXPECT_EQ(RingEvents(), 0) << "one gate open";

    ReplayManager::OpenGate2();
    // Opening the second gate restarts the recording, so the event file's name is read only now;
    // the one in use before has been replaced.
    const std::string eventFile = ReplayManager::GetReplay().GetTempFileName();
    EXPECT_EQ(ReplayManager::GetReplay().GetSaveName(), saveName) << "started anew under the same name";
    RecordOneFrame();
    // Just the message sent after the restart is in the ring; the two from before were dropped.
    EXPECT_EQ(RingEvents(), 1);

    // Opening an open gate does nothing more: the ring and the event file stay.
    ReplayManager::OpenGate1();
    ReplayManager::OpenGate2();
    EXPECT_EQ(RingEvents(), 1);
    EXPECT_EQ(ReplayManager::GetReplay().GetTempFileName(), eventFile);
    EXPECT_EQ(FilesIn(TempFolder()).size(), 1u) << "the first event file went with the restart";
}

} // namespace
