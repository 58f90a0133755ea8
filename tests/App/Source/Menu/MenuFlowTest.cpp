// The way between the menus and the race: choosing a session, into the car and out of it,
// the monitor pages, the race weekend's sessions, the end of a championship, and what the
// menus do when a car finishes or completes a lap.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/infolists.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "Platform/Video/Video.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"

namespace {

using namespace tarn;

// Screens whose chat windows are lists the test holds.
class ChatScreens : public test::TestScreens {
public:
    // Ids 27 and 28 lead to the two chat lists; the theory list is found by the id FindGizmoType
    // gives its type name. Any other id gets null, so menu code asking for another gizmo by id has
    // to cope without one. The pointers lead to members of this object and must not be deleted or
    // kept beyond its life.
    Options_BaseGizmo* GetGizmoById(int32_t id) override
    {
        if (id == 27)
            return &hostChat;
        if (id == 28)
            return &clientChat;
        if (id == FindGizmoType("APP_Unique_Selbox_DrivingSchoolTheoryList"))
            return &theory;
        return nullptr;
    }
    // Held as plain members so that a test can fill, clear and count the lists directly, while the
    // menus reach the same lists through GetGizmoById.
    Options_ScrollingSelect hostChat;
    Options_ScrollingSelect clientChat;
    Options_DrivingSchoolTheoryList theory;
};

// Fixture for the tests below: a small set of screens with named but bare pages, and helpers that
// put the global game, player file and car slots into a wanted state. The tests drive the static
// Options functions and then read the outcome from those globals.
class MenuFlowTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the screens and everything after them are built on
        // the program state it prepares; TearDown goes the other way round and calls the base
        // last.
        ProgramTest::SetUp();
        screens_ = new ChatScreens();
        // Every page goes on the MAIN layer, and POPUP stays empty. A test that moves to a page or
        // expects one by name relies on that name being in this list, so a new page name in a test
        // has to be added here too.
        Options_Layer* layer = test::AddLayer(*screens_, "MAIN");
        for (const char* page :
             {"MAIN MENU", "POST RACE MONITOR", "ENDURANCE POST RACE MONITOR", "MONITOR_MPHOST", "MONITOR_MPCLIENT",
              "REPLAY STUDIO PAGE", "MONITOR_TIMETRIAL", "MONITOR_DRIVERDUEL", "MONITOR_SCHOOL", "MONITOR_SINGLE",
              "REPLAY_STUDIO_SIMMAIN", "GARAGE", "SECTORGRID_HC"})
            test::AddPage(*screens_, layer, page);
        test::AddLayer(*screens_, "POPUP");
        screens_->InitAllGizmos();
    }
    void TearDown() override
    {
        // The screens go first, while the rest of the program state still stands; screens_ must
        // not be used after this. The scripted movies and their back end are then undone for every
        // test, whether or not it called WriteMovies, so that no later test meets them.
        Options_Screens::Destroy();
        plat::ClearScriptedMovies();
        plat::SelectVideoBackend(plat::VideoBackend::Ffmpeg);
        ProgramTest::TearDown();
    }

    // Writes the mode straight into the player file without any of the steps the menus take around
    // a change of mode. The tests use it to set the starting point and leave those steps to the
    // function under test.
    static void SetGameMode(int mode) { gPlayerFile[pf::SettingsType].Set(mode); }
    // The movies are read from the content folder, as after start-up. Written before the
    // first look, since the content's folders are listed once.
    void WriteMovies(std::initializer_list<const char*> names)
    {
        // Each a one-frame movie of the scripted movie back end, at the name the game
        // gives with its ".bik" read as ".webm".
        plat::SelectVideoBackend(plat::VideoBackend::Scripted);
        // Names need a four-character extension, which is cut off: "PreRace.bik" is written as
        // "MovieFiles/PreRace.webm". The file's content, "movie:PreRace.bik", is the same text the
        // scripted movie is registered under, so the two strings have to stay equal.
        for (std::string name : names) {
            plat::ScriptedMovie movie;
            movie.frameCount = 1;
            plat::AddScriptedMovie("movie:" + name, movie);
            WriteContentFile("MovieFiles/" + name.substr(0, name.size() - 4) + ".webm", "movie:" + name);
        }
        SetPlatformFileSystemActive(1);
        SetPlatformFileSystemForReads(1);
    }
    std::string CurrentPage() const
    {
        // A null page name becomes an empty string, because building a std::string from null is
        // undefined; a test with no current page then fails on a plain comparison instead.
        const char* name = screens_->GetCurrentPageName();
        return name ? name : "";
    }
    // The player's car in slot 0, driven by the player, at a race position.
    Slot& PlacePlayer(int position, int classPosition = 1)
    {
        // The class position defaults to 1, so a test that gives just the overall place has the
        // player leading the class. That matters where the class place also decides the outcome,
        // as in the finish calls. The returned reference is to the slot inside gDynMan, not to a
        // copy.
        Slot& car = gDynMan.GetSlot(0);
        car.GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.SetPlayerVehicle(0);
        gDynMan.DetectLocalPlayer();
        car.GetRaceStatus().position = position;
        car.GetRaceStatus().classPosition = classPosition;
        return car;
    }
    Season& MakeSeason()
    {
        // The career owns the season and a further call replaces it, so a reference from an
        // earlier call must not be used afterwards. Loops call this once per case to start from
        // default fields rather than from what the last case left.
        gPlayerFile.career.SetSeason(std::make_unique<Season>());
        return *gPlayerFile.career.GetSeason();
    }

    ChatScreens* screens_ = nullptr;
};

TEST_F(MenuFlowTest, ChoosingASessionAppliesTheDifficultyTheGameModeAsksFor)
{
    // Level 0 of the database: its AI strength shows that the limits were applied; the
    // active aids copied from the player's fields show that the preset was.
    gGameDatabase.AddNode("AIStrength", "90", "Test.gdb", gGameDatabase.AddNode("Novice", "", "Test.gdb",
                                                                                  gGameDatabase.AddNode("Difficulty", "", "Test.gdb", nullptr)));
    // A value no preset is expected to write, so that any change of the throttle aid away from 99
    // shows that the player's aids were copied.
    constexpr int kUntouched = 99;
    struct Case {
        int mode;
        int modeBlock; // the mode's "Difficulty Type"
        bool preset;
        bool limits;
    };
    // The mode decides, not just the block's number: practice and the time trial both have 0, yet
    // only the time trial gets the limits, and multiplayer has 3 like the quick race but gets no
    // preset. The driver duel and the driving school get both.
    const Case cases[] = {
        {kModePractice, 0, false, false},      {kModeQuickRace, 3, true, false},    {kModeChampionship, 3, true, false},
        {kModeArcade, 3, true, false},         {kModeMultiplayer, 3, false, false}, {kModeReplay, 3, false, false},
        {kModeTimeTrial, 0, false, true},      {kModeDriverDuel, 0, true, true},    {kModeDrivingSchool, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetGameMode(c.mode);
        gPlayerFile.Mode(pf::DifficultyType, c.mode).Set(c.modeBlock);
        // Starts above the 90 of the database's level 0, so applied limits show as 100 falling to
        // 90, and a mode without limits keeps its 100.
        gPlayerFile[pf::AIDriverStrength].Set(100);
        gPlayerFile.activeAids.throttleControl = kUntouched;
        // Menu flag, sound mode and race phase all start at the opposite of what is expected
        // below. Without that, a PrepareGameMode that left them alone would still pass.
        Options::SetMenuActive(false);
        Sound::SetMenuMode(true);
        gGame.SetRacePhase(kPhaseGreen);

        EXPECT_EQ(Options::PrepareGameMode(), 0);
        EXPECT_TRUE(Options::IsMenuActive());
        EXPECT_EQ(gPlayerFile.activeAids.throttleControl != kUntouched, c.preset);
        EXPECT_EQ(gPlayerFile[pf::AIDriverStrength].Get(), c.limits ? 90 : 100);
        EXPECT_FALSE(Sound::IsMenuMode());
        EXPECT_EQ(gGame.GetRacePhase(), kPhaseBefore);
    }
}

TEST_F(MenuFlowTest, IntoTheCarTheMenusLetGoOfScreenControlsAndCar)
{
    Slot& car = PlacePlayer(3);
    // PlacePlayer has just made this the player's own car; handing it to the computer afterwards
    // gives EnterPreRace something to take back, which the last check looks for.
    car.GetVehicle().SetController(kControllerComputer, false);
    SetGameMode(kModeQuickRace);
    Options::SetMenuActive(true);
    gGame.SetPaused(true);
    // The message, the pressed accelerator and the menu camera stand for what the menus can leave
    // behind. Each would otherwise reach the driver: old text on the screen, a car that starts
    // with the throttle held, or a view from outside the session.
    MessageCenter::Post("left over", 0, MessageCenter::kTypeColour, 5.0f);
    HWInput::GetControl(pf::kCtlAccelerate).digitalValue = 1;
    CamMan::menuView = true;

    EXPECT_EQ(Options::EnterPreRace(), 0);
    EXPECT_FALSE(Options::IsMenuActive());
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_TRUE(MessageCenter::GetMessages().empty());
    EXPECT_EQ(HWInput::GetControl(pf::kCtlAccelerate).digitalValue, 0);
    EXPECT_FALSE(CamMan::menuView);
    EXPECT_EQ(car.GetVehicle().GetController(), kControllerLocalPlayer);
}

TEST_F(MenuFlowTest, PreRaceMovieOfAChampionshipRacePlaysFromTheMovieFolder)
{
    WriteMovies({"PreRace.bik"});
    SetGameMode(kModeChampionship);
    gPlayerFile[pf::PlayMovies].Set(1);
    gGame.SetSessionType(kSessionRace1);
    EXPECT_EQ(Options::EnterPreRace(), 0);
    // The movie keeps the game's own name, with backslash and ".bik", even though the file read
    // from disk is the ".webm" one. Tests on GetLastMovie therefore compare with the name from
    // before the extension is swapped.
    EXPECT_EQ(gVidMan.GetLastMovie(), "MovieFiles\\PreRace.bik");
}

TEST_F(MenuFlowTest, PreRaceMovieIsOnlyForChampionshipRacesWithMoviesOn)
{
    struct Case {
        int mode;
        int32_t session;
        int playMovies;
    };
    // Each row breaks one condition and keeps the other two: the wrong mode, a session that is not
    // a race, and movies switched off. A row that broke two would not show which of them held the
    // movie back.
    const Case cases[] = {
        {kModeQuickRace, kSessionRace1, 1},
        {kModeChampionship, kSessionQualify, 1},
        {kModeChampionship, kSessionRace2, 0},
    };
    WriteMovies({"PreRace.bik"});
    for (const Case& c : cases) {
        SetGameMode(c.mode);
        gGame.SetSessionType(c.session);
        gPlayerFile[pf::PlayMovies].Set(c.playMovies);
        Options::EnterPreRace();
    }
    // One check after the loop is enough, since a movie played in any of the cases would have left
    // its name here.
    EXPECT_EQ(gVidMan.GetLastMovie(), "");
}

TEST_F(MenuFlowTest, MissingPreRaceMovieIsReportedByItsResult)
{
    // The same conditions as for a movie that plays, but WriteMovies is not called, so there is no
    // file to find. EnterPreRace then answers 1 instead of 0.
    SetGameMode(kModeChampionship);
    gPlayerFile[pf::PlayMovies].Set(1);
    gGame.SetSessionType(kSessionRace2);
    EXPECT_EQ(Options::EnterPreRace(), 1);
}

TEST_F(MenuFlowTest, IntoTheCarOfAFarOffOneByOneStartWaitsOnTheGridPage)
{
    SetGameMode(kModeQuickRace);
    HillClimbStart::SetEnabled(true);
    // Just the start of the phase is given, and the rest of the record keeps its defaults. The
    // green flag at 100 s is what the clock times in the cases are measured against.
    StewardSaveRecord green;
    green.phaseStart = 100.0f;
    ASSERT_TRUE(Steward::RestoreState(green));
    struct Case {
        int32_t session;
        double now;
        bool gridPage;
    };
    // The player's car, restarted on the way in, goes with the green flag at 100 s.
    const Case cases[] = {
        {kSessionRace1, 50.0, true},
        {kSessionRace2, 89.0, true},
        {kSessionRace1, 91.0, false}, // within the last ten seconds
        {kSessionPractice1, 50.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.session << " at " << c.now);
        // Back to a neutral page before every case, because a grid page still showing from the
        // last one counts as already shown and takes another way through EnterPreRace.
        screens_->GoToPage("GARAGE", false);
        gGame.SetSessionType(c.session);
        gVidMan.ResetClock(c.now);
        PlacePlayer(1);
        Options::SetMenuActive(true);

        Options::EnterPreRace();
        EXPECT_EQ(CurrentPage() == "SECTORGRID_HC", c.gridPage);
        // The grid page is a menu page over the session.
        EXPECT_EQ(Options::IsMenuActive(), c.gridPage);
    }
    // A grid page already shown is not gone to again: the session-menu flag stays clear.
    gGame.SetSessionType(kSessionRace1);
    gVidMan.ResetClock(50.0);
    // The same session and clock as the first case, which did open the page; the one difference is
    // that the page is already current, so the clear menu flag must come from that.
    screens_->GoToPage("SECTORGRID_HC", false);
    Options::EnterPreRace();
    EXPECT_FALSE(Options::IsMenuActive());
    // The one-by-one start is switched through a static call and not through the fixture, so the
    // test puts it back itself; left on, it would change the outcome of tests that expect the
    // usual start.
    HillClimbStart::SetEnabled(false);
}

TEST_F(MenuFlowTest, LeavingARaceShowsThePostRacePagesAndTellsThePeers)
{
    Slot& car = PlacePlayer(2);
    SetGameMode(kModeQuickRace);
    gGame.SetSessionType(kSessionRace1);
    // Two steps on purpose: mode 2 is the driver's own choice and the escape page is laid over it.
    // After the race the HUD has to be back at 2, so the mode before the escape page must have
    // been remembered.
    OnScreen::SetHudMode(2);
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    CamMan::menuView = false;

    EXPECT_EQ(Options::EnterPostRace(true), 0);
    // ASSERT and not EXPECT, because the message is read next and there would be nothing to read.
    // The queue is rewound before NextCopy so that reading starts at its first message.
    ASSERT_EQ(OutgoingMessages().GetCount(), 1);
    NetMessage sent;
    OutgoingMessages().Rewind();
    ASSERT_TRUE(OutgoingMessages().NextCopy(sent));
    EXPECT_EQ(sent.GetFamily(), 4);
    EXPECT_EQ(sent.GetType(), 24);
    EXPECT_EQ(sent.GetSlot(), car.GetId());
    EXPECT_EQ(CurrentPage(), "POST RACE MONITOR");
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), -1);
    EXPECT_EQ(OnScreen::GetHudMode(), 2);
    EXPECT_TRUE(Options::IsMenuActive());
    EXPECT_TRUE(CamMan::menuView);
}

TEST_F(MenuFlowTest, PostRaceWithoutPagesOrOutsideARaceStaysOnThePageAndSendsNothing)
{
    PlacePlayer(2);
    struct Case {
        int mode;
        int32_t session;
        bool showPages;
    };
    // Each row lacks one thing the post-race pages need: the caller's wish for them, a race
    // session, or a mode other than the replay. In all three the menus still become active, so
    // leaving the car works the same with or without a page.
    const Case cases[] = {
        {kModeQuickRace, kSessionRace1, false},
        {kModeQuickRace, kSessionPractice1, true},
        {kModeReplay, kSessionRace2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.session);
        screens_->GoToPage("GARAGE", false);
        SetGameMode(c.mode);
        gGame.SetSessionType(c.session);
        Options::SetMenuActive(false);
        Options::EnterPostRace(c.showPages);
        EXPECT_EQ(CurrentPage(), "GARAGE");
        EXPECT_EQ(OutgoingMessages().GetCount(), 0);
        EXPECT_TRUE(Options::IsMenuActive());
    }
}

TEST_F(MenuFlowTest, EnduranceEventsHaveTheirOwnPostRacePage)
{
    // Mode, session and argument would give an ordinary race weekend the usual post-race page; the
    // endurance flag alone turns it into the other one.
    SetGameMode(kModeRaceWeekend);
    gGame.SetSessionType(kSessionRace2);
    *gPlayerFile[pf::EnduranceEvent].ValueAddress() = true;
    Options::EnterPostRace(true);
    EXPECT_EQ(CurrentPage(), "ENDURANCE POST RACE MONITOR");
}

TEST_F(MenuFlowTest, QualifyingThatEndsTheEventShowsThePostRacePage)
{
    PlacePlayer(3);
    struct Case {
        int mode;
        bool warmup;
        bool race;
        bool secondRace;
        bool resultsFollow;
    };
    // One session still to come is enough to hold the page back, be it the warm-up, the first race
    // or the second. The last two rows have nothing switched on either, but their modes race
    // regardless of those settings.
    const Case cases[] = {
        {kModeRaceWeekend, false, false, false, true},
        {kModeMultiplayer, false, false, false, true},
        {kModeRaceWeekend, true, false, false, false},
        {kModeRaceWeekend, false, true, false, false},
        {kModeRaceWeekend, false, false, true, false},
        {kModeArcade, false, false, false, false},       // an arcade weekend always races
        {kModeChampionship, false, false, false, false}, // and so does a championship's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " warm-up " << c.warmup << " races " << c.race
                                        << c.secondRace);
        screens_->GoToPage("GARAGE", false);
        SetGameMode(c.mode);
        // Off in every case, since a second qualifying would itself be a session to come and would
        // hide what the other three settings do.
        gPlayerFile.Mode(pf::RunQualify2, c.mode).Set(false);
        gPlayerFile.Mode(pf::RunWarmup, c.mode).Set(c.warmup);
        gPlayerFile.Mode(pf::RunRace, c.mode).Set(c.race);
        gPlayerFile.Mode(pf::RunSecondRace, c.mode).Set(c.secondRace);
        gGame.SetSessionType(kSessionQualify);
        Options::SetMenuActive(false);
        // Called with false, so the page in the first two rows comes from the event being over and
        // not from the caller asking for it.
        Options::EnterPostRace(false);
        EXPECT_EQ(CurrentPage(), c.resultsFollow ? "POST RACE MONITOR" : "GARAGE");
    }
}

TEST_F(MenuFlowTest, SuperpoleRunGoesBackOutOnItsLastLap)
{
    StewardSaveRecord laps;
    // With 5 race laps, a superpole car that has done 2 laps is set to 4, one short of the
    // distance, so the lap it goes out on is its last. A car with no lap yet keeps its 0, and so
    // does every car outside a superpole qualifying keep its count.
    laps.raceLaps = 5;
    ASSERT_TRUE(Steward::RestoreState(laps));
    SetGameMode(kModeRaceWeekend);
    struct Case {
        bool superPole;
        int32_t session;
        int lapsBefore;
        int lapsAfter;
    };
    const Case cases[] = {
        {true, kSessionQualify, 2, 4},   {true, kSessionQualify2, 1, 4}, {true, kSessionQualify, 0, 0},
        {false, kSessionQualify, 2, 2},  {true, kSessionPractice1, 2, 2}, {true, kSessionRace1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "superpole " << c.superPole << " session " << c.session << " laps "
                                        << c.lapsBefore);
        gPlayerFile.Mode(pf::SuperPole, kModeRaceWeekend).Set(c.superPole);
        gGame.SetSessionType(c.session);
        Slot& car = PlacePlayer(3);
        car.GetRaceStatus().laps = c.lapsBefore;
        Options::SetMenuActive(false);
        Options::EnterPostRace(false);
        EXPECT_EQ(car.GetRaceStatus().laps, c.lapsAfter);
    }
}

TEST_F(MenuFlowTest, OutOfTheCarEveryCarIsHeardFromOutside)
{
    PlacePlayer(2);
    // The first slot, one from the middle and the last valid index, so that a loop stopping short
    // or reaching just the player's car is noticed.
    const int ids[] = {0, 7, DynMan::kDriverSlots - 1};
    for (int id : ids)
        gDynMan.GetSlot(id).GetVehicle().GetSounds().insideView = true;
    Options::EnterPostRace(false);
    for (int id : ids)
        EXPECT_FALSE(gDynMan.GetSlot(id).GetVehicle().GetSounds().insideView) << id;
}

TEST_F(MenuFlowTest, OutOfTheCarOfAOneByOneTimeTrialTheGhostsWaitAtTheStart)
{
    struct Case {
        int mode;
        bool hillClimb;
        bool held;
    };
    // Both conditions are needed: the time trial mode and the one-by-one start. The other two rows
    // drop one of them each, and the ghost plays on.
    const Case cases[] = {
        {kModeTimeTrial, true, true},
        {kModeTimeTrial, false, false},
        {kModeDriverDuel, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " hill climb " << c.hillClimb);
        Replay& ghost = GhostManager::GetGhostPlayer(1);
        // Set to playing again for each case, since the first one leaves the ghost paused and the
        // later rows would then look held.
        ghost.SetMode(Replay::kModePlay);
        SetGameMode(c.mode);
        HillClimbStart::SetEnabled(c.hillClimb);
        Options::EnterPostRace(false);
        EXPECT_EQ(ghost.GetMode() == Replay::kModePause, c.held);
    }
    HillClimbStart::SetEnabled(false);
}

TEST_F(MenuFlowTest, MonitorPageFollowsTheGameMode)
{
    struct Case {
        int mode;
        int32_t netMode;
        const char* page;
        bool menuView;
    };
    // The net mode picks the page within multiplayer, host or client; the other rows run off the
    // net. Practice, championship and arcade share MONITOR_SINGLE, and the replay studio is the
    // one row that ends without the menu camera.
    const Case cases[] = {
        {kModeMultiplayer, kNetPlayerHost, "MONITOR_MPHOST", true},
        {kModeMultiplayer, kNetClient, "MONITOR_MPCLIENT", true},
        {kModeReplay, kNetOff, "REPLAY STUDIO PAGE", false},
        {kModeTimeTrial, kNetOff, "MONITOR_TIMETRIAL", true},
        {kModeDriverDuel, kNetOff, "MONITOR_DRIVERDUEL", true},
        {kModeDrivingSchool, kNetOff, "MONITOR_SCHOOL", true},
        {kModePractice, kNetOff, "MONITOR_SINGLE", true},
        {kModeChampionship, kNetOff, "MONITOR_SINGLE", true},
        {kModeArcade, kNetOff, "MONITOR_SINGLE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        screens_->GoToPage("GARAGE", false);
        SetGameMode(c.mode);
        NetComm::SetMode(c.netMode);
        // Starts at the opposite of the expected value, so the check fails if ShowMonitorPage
        // leaves the camera alone. The page and the sound mode are set apart from their expected
        // values for the same reason.
        CamMan::menuView = !c.menuView;
        Sound::SetMenuMode(true);
        EXPECT_EQ(Options::ShowMonitorPage(), 0);
        EXPECT_EQ(CurrentPage(), c.page);
        EXPECT_EQ(CamMan::menuView, c.menuView);
        EXPECT_FALSE(Sound::IsMenuMode());
    }
}

// Leaving a driving-school lesson for its monitor hands the lesson's medal to the progress;
// the theory list counts its lessons' medals again then, so that the technique texts show
// the new one and not the counts from when the theory was chosen.
TEST_F(MenuFlowTest, LeavingALessonForTheMonitorCountsTheTheorysMedalsAgain)
{
    ASSERT_EQ(gPlayerFile.Create("Pupil"), 0);
    SetGameMode(kModeDrivingSchool);
    // The filter is chosen before any medal exists, so the counts begin at 0. Both results
    // recorded next belong to lessons whose names start with "BA"; counts of one gold and one pass
    // can therefore come from a new count only, not from the one made here.
    screens_->theory.SetLessonFilter("BA");
    ASSERT_EQ(screens_->theory.GetGoldCount(), 0);
    gPlayerFile.progress.RecordChallengeResult(PlayerProgress::kGoldMedal, 61.5f, "BA1");
    gPlayerFile.progress.RecordChallengeResult(PlayerProgress::kPassMedal, 70.0f, "BA2");
    EXPECT_EQ(Options::ShowMonitorPage(), 0);
    EXPECT_EQ(CurrentPage(), "MONITOR_SCHOOL");
    EXPECT_STREQ(screens_->theory.GetLessonFilter(), "BA");
    EXPECT_EQ(screens_->theory.GetGoldCount(), 1);
    EXPECT_EQ(screens_->theory.GetPassCount(), 1);
}

TEST_F(MenuFlowTest, BackToTheMainMenusEndsARunningSessionOnce)
{
    SetGameMode(kModeQuickRace);
    // Two pages are visited first so that there is a history to drop; without them the checks on
    // the layer stack and the history count would pass by themselves.
    screens_->GoToPage("MONITOR_SINGLE", false);
    screens_->GoToPage("POST RACE MONITOR", false);
    gGame.SetState(kStateRunning);
    Options::Restart(); // as the session starts
    gGame.SetPaused(true);
    CamMan::menuView = true;
    // The count runs on over sessions, so it is compared with its value from before the call.
    // Exactly one more means the session was ended, and not ended twice on the way through.
    const int finishes = Options::GetSessionFinishCount();

    EXPECT_EQ(Options::ReturnToMainMenu(), 0);
    EXPECT_EQ(screens_->GetMenuResult(), 3);
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_EQ(Options::GetSessionFinishCount(), finishes + 1);
    EXPECT_EQ(CurrentPage(), "MAIN MENU");
    // Only the main menu's own layer is back on the stack, with nothing to go back to.
    EXPECT_EQ(screens_->GetTopLayer(), screens_->FindLayer("MAIN"));
    EXPECT_EQ(screens_->GetTopLayer()->down, nullptr);
    EXPECT_LE(screens_->GetHistoryCount(), 1);
    EXPECT_FALSE(CamMan::menuView);
}

TEST_F(MenuFlowTest, BackToTheMainMenusBetweenSessionsLeavesNoResult)
{
    SetGameMode(kModePractice);
    // In the menus state there is no session to end, so the result stays 0 and the finish count
    // stands still, where a running session gives 3 and one more finish.
    gGame.SetState(kStateMenus);
    screens_->SetMenuResult(0);
    const int finishes = Options::GetSessionFinishCount();
    Options::ReturnToMainMenu();
    EXPECT_EQ(screens_->GetMenuResult(), 0);
    EXPECT_EQ(Options::GetSessionFinishCount(), finishes);
}

TEST_F(MenuFlowTest, LeavingTheReplayStudioGoesToItsOwnMainPageInPracticeMode)
{
    SetGameMode(kModeReplay);
    Options::ReturnToMainMenu();
    // The replay does not go to MAIN MENU like the other modes, and the player file is left in
    // practice mode, so a later return from there would take the ordinary way.
    EXPECT_EQ(CurrentPage(), "REPLAY_STUDIO_SIMMAIN");
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModePractice);
}

TEST_F(MenuFlowTest, BackToTheMainMenusForgetsTheTimeAttackStatistics)
{
    // Allocated here and handed to the page; the test keeps the bare pointer just to fill and
    // count rows. The name has to match exactly, since the test gives the menus no other link to
    // this list.
    auto* stats = new Options_ScrollingSelect();
    stats->SetName("APP_TextValue_TimeTrialStats");
    screens_->AddGizmoToPage(stats, screens_->FindPage("MONITOR_TIMETRIAL"));
    for (int mode : {kModeTimeTrial, kModeDriverDuel, kModeQuickRace}) {
        SCOPED_TRACE(mode);
        // Emptied before the row is added, so that each case starts with exactly one row. The
        // quick race keeps that row, which shows that the clearing depends on the mode left.
        stats->ClearRows();
        stats->AddRow("Best 1:23.456");
        SetGameMode(mode);
        Options::ReturnToMainMenu();
        EXPECT_EQ(stats->GetRowCount(), mode == kModeQuickRace ? 1 : 0);
    }
}

TEST_F(MenuFlowTest, NextSessionFollowsTheWeekendsOrder)
{
    struct Case {
        int32_t from;
        int mode;
        bool raceTwo;
        int32_t netMode;
        int result;
        int32_t to;
        bool eventRestart;
    };
    // Some steps depend on more than the session: qualifying leads to the second qualifying on a
    // race weekend but straight to race 1 in the arcade mode, and race 1 leads to race 2 only with
    // the second race switched on. Past the event results, just a playing host starts the event
    // over; the others get 1 and stay.
    const Case cases[] = {
        {kSessionPractice1, kModeRaceWeekend, false, kNetOff, 0, kSessionPractice2, false},
        {kSessionPractice2, kModeRaceWeekend, false, kNetOff, 0, kSessionQualify, false},
        {kSessionQualify, kModeRaceWeekend, false, kNetOff, 0, kSessionQualify2, false},
        {kSessionQualify, kModeArcade, false, kNetOff, 0, kSessionRace1, false},
        {kSessionQualify2, kModeRaceWeekend, false, kNetOff, 0, kSessionWarmup, false},
        {kSessionWarmup, kModeRaceWeekend, false, kNetOff, 0, kSessionRace1, false},
        {kSessionRace1, kModeRaceWeekend, true, kNetOff, 0, kSessionRace2, false},
        {kSessionRace1, kModeRaceWeekend, false, kNetOff, 0, kSessionEventResults, false},
        {kSessionRace2, kModeRaceWeekend, false, kNetOff, 0, kSessionEventResults, false},
        {kSessionOpenPractice, kModeRaceWeekend, false, kNetOff, 1, kSessionOpenPractice, false},
        {kSessionEventResults, kModeMultiplayer, false, kNetPlayerHost, 0, kSessionPractice1, true},
        {kSessionEventResults, kModeMultiplayer, false, kNetDedicatedHost, 1, kSessionEventResults, false},
        {kSessionEventResults, kModeMultiplayer, false, kNetClient, 1, kSessionEventResults, false},
        {kSessionEventResults, kModeRaceWeekend, false, kNetOff, 1, kSessionEventResults, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " mode " << c.mode << " net " << c.netMode);
        // The event-restart flag is among the things compared, and the host's row sets it; the
        // reset keeps it from showing up in the rows after it.
        gGame.Reset();
        SetGameMode(c.mode);
        gPlayerFile.Mode(pf::RunSecondRace, c.mode).Set(c.raceTwo);
        NetComm::SetMode(c.netMode);
        gGame.SetSessionType(c.from);
        // With -1 the function is asked for the next session in order; a session number asks for
        // that one directly, as the following test does.
        EXPECT_EQ(Options::GoToSession(-1), c.result);
        EXPECT_EQ(gGame.GetSessionType(), c.to);
        EXPECT_EQ(gGame.GetEventRestart(), c.eventRestart);
    }
}

TEST_F(MenuFlowTest, ExplicitSessionChangeIsRefusedForAnUnknownType)
{
    gGame.SetSessionType(kSessionRace1);
    Options::Restart(); // as the session starts
    const int finishes = Options::GetSessionFinishCount();
    // A refused change must have no side effects: the session type is the same and the running
    // session has not been counted as finished. The accepted change below does both, and as a host
    // also asks for the event to restart.
    EXPECT_EQ(Options::GoToSession(9), 1);
    EXPECT_EQ(gGame.GetSessionType(), kSessionRace1);
    EXPECT_EQ(Options::GetSessionFinishCount(), finishes);

    NetComm::SetMode(kNetPlayerHost);
    EXPECT_EQ(Options::GoToSession(kSessionQualify), 0);
    EXPECT_EQ(gGame.GetSessionType(), kSessionQualify);
    EXPECT_TRUE(gGame.GetEventRestart());
    EXPECT_EQ(Options::GetSessionFinishCount(), finishes + 1);
}

TEST_F(MenuFlowTest, RaceWeekendStartsAtTheFirstSessionTheSeasonRuns)
{
    struct Case {
        int first;
        bool practice1, practice2, qualify, warmup, twoRaces;
        int32_t expected;
    };
    // Starting from the season's session, those switched off are passed over. The first row goes
    // from practice 1 past practice 2 to qualifying; 7 without the two-race format runs on to the
    // event results. Numbers outside the known range, 0 and 12, start the search at practice 1
    // again.
    const Case cases[] = {
        {1, false, false, true, false, false, kSessionQualify},
        {1, true, false, true, false, false, kSessionPractice1},
        {4, false, false, false, true, false, kSessionWarmup}, // qualify 2 always moves on
        {4, false, false, false, false, false, kSessionRace1},
        {7, false, false, false, false, false, kSessionEventResults},
        {7, false, false, false, false, true, kSessionRace2},
        {0, false, true, false, false, false, kSessionPractice2}, // unknown: from practice 1
        {12, true, false, false, false, false, kSessionPractice1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " -> " << c.expected);
        Season& season = MakeSeason();
        season.raceSession = c.first;
        season.runPractice1 = c.practice1;
        season.runPractice2 = c.practice2;
        season.runQualify = c.qualify;
        season.runWarmup = c.warmup;
        season.twoRaceFormat = c.twoRaces;
        screens_->SetMenuResult(0);
        // Cleared for every case, since the first call leaves the field prepared and later cases
        // would pass on that alone.
        gDynMan.SetFieldPrepared(false);

        EXPECT_EQ(Options::BeginRaceWeekend(), 0);
        EXPECT_EQ(gGame.GetSessionType(), c.expected);
        // The chosen session is kept in three places, the game, the player file and the season,
        // and they have to agree; a season left at its old number would start the weekend
        // elsewhere next time.
        EXPECT_EQ(gPlayerFile[pf::RaceSession].Get(), c.expected);
        EXPECT_EQ(season.raceSession, c.expected);
        EXPECT_EQ(screens_->GetMenuResult(), 1);
        EXPECT_TRUE(gDynMan.IsFieldPrepared());
    }
}

TEST_F(MenuFlowTest, ChampionshipEndPlaysTheMovieOfTheBetterPlace)
{
    WriteMovies({"ChampVictory.bik", "ChampSecond.bik", "ChampThird.bik", "EndSeason.bik", "ChampCategoryVictory.bik",
                 "ChampCategorySecond.bik"});
    // Two categories are entered, so the valid category numbers are 1 and 2. The cases with 3 and
    // 0 lie just outside on either side and fall back to the overall place.
    ConfigNode* categories = gGameDatabase.AddNode("CATEGORY", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("GT", "", "Test.gdb", categories);
    gGameDatabase.AddNode("Touring", "", "Test.gdb", categories);
    struct Case {
        int overall; // places, 1 for the first
        int category;
        int categoryNumber;
        const char* movie;
    };
    // The better of the two places picks the movie, and the overall one wins a tie: 2nd overall
    // and 1st in category gives the category victory, 1st in both the overall victory. With 7th
    // and 4th neither place has a movie of its own, so the season's general ending plays.
    const Case cases[] = {
        {2, 1, 1, "ChampCategoryVictory.bik"},
        {1, 1, 1, "ChampVictory.bik"},
        {3, 2, 2, "ChampCategorySecond.bik"},
        {2, 1, 3, "ChampSecond.bik"}, // category number beyond the category count
        {2, 1, 0, "ChampSecond.bik"},
        {3, 3, 1, "ChampThird.bik"},
        {7, 4, 1, "EndSeason.bik"},
    };
    gPlayerFile[pf::PlayMovies].Set(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        Season& season = MakeSeason();
        season.status = Season::kStatusFinished;
        // The season ranks its drivers from 0 for the leader.
        season.player.pointsPosition = c.overall - 1;
        // One less than the place in the table, as for the overall position, whereas the category
        // number beside it counts from 1 and is taken as it is.
        season.player.categoryPointsPosition = c.category - 1;
        season.player.categoryIndex = c.categoryNumber;
        screens_->SetMenuResult(0);
        EXPECT_EQ(Options::FinishRaceWeekend(), 0);
        EXPECT_EQ(gVidMan.GetLastMovie(), std::string("MovieFiles\\") + c.movie);
        EXPECT_EQ(screens_->GetMenuResult(), 3);
    }
}

TEST_F(MenuFlowTest, RaceWeekendRunsOnTheChampionshipsOwnSettings)
{
    SetGameMode(kModePractice);
    // The championship's own block says 7 opponents while the working settings say 2. Finding 7 in
    // the working settings afterwards shows that the championship's block was loaded over them and
    // not the other way round.
    gPlayerFile.Mode(pf::Opponents, kModeChampionship).Set(7);
    gPlayerFile.Working(pf::Opponents).Set(2);
    MakeSeason();
    Options::BeginRaceWeekend();
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModeChampionship);
    EXPECT_EQ(gPlayerFile.Working(pf::Opponents).Get(), 7);
}

TEST_F(MenuFlowTest, EndOfARankedSeasonPlaysThePlayersMovieAndClosesTheSeason)
{
    WriteMovies({"ChampVictory.bik", "ChampSecond.bik", "ChampCategoryVictory.bik"});
    ConfigNode* categories = gGameDatabase.AddNode("CATEGORY", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("GT", "", "Test.gdb", categories);
    gGameDatabase.AddNode("Touring", "", "Test.gdb", categories);
    gPlayerFile[pf::PlayMovies].Set(1);
    gPlayerFile[pf::ChampGDB].Set("Custom\\Sprint.gdb");
    struct Case {
        float playerPoints;
        float rivalPoints;
        int rivalCategory; // the player's is 1
        const char* movie;
        int32_t result;
    };
    // In the last row the player has 30 points to the rival's 50, so is 2nd overall, but the rival
    // is in category 2 and the player leads category 1 alone. The category movie plays, yet the
    // championship is recorded as failed: the result goes by the overall place.
    const Case cases[] = {
        {50.0f, 30.0f, 1, "ChampVictory.bik", PlayerProgress::kWon},
        {30.0f, 50.0f, 1, "ChampSecond.bik", PlayerProgress::kFailed},
        {30.0f, 50.0f, 2, "ChampCategoryVictory.bik", PlayerProgress::kFailed}, // 2nd overall, 1st in GT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        Season& season = MakeSeason();
        season.status = Season::kStatusFinished;
        // The same points go into the overall and the category totals, so the two rankings differ
        // just by who is in which category.
        auto enter = [](SeasonEntry& entry, float points, int category) {
            entry.active = true;
            entry.seasonPoints = entry.categorySeasonPoints = points;
            entry.categoryIndex = category;
        };
        enter(season.player, c.playerPoints, 1);
        enter(season.entries[0], c.rivalPoints, c.rivalCategory);
        // Ranking comes after all points and categories are entered, since it works out the places
        // from them. The test before this writes the places by hand; here they have to come from
        // the season itself.
        season.Rank();
        // The career total carries over from case to case, so each one is measured against its own
        // starting value.
        const int championships = gPlayerFile.career.totalChampionships;

        EXPECT_EQ(Options::FinishRaceWeekend(), 0);
        EXPECT_EQ(gVidMan.GetLastMovie(), std::string("MovieFiles\\") + c.movie);
        EXPECT_EQ(gPlayerFile.career.totalChampionships, championships + 1);
        EXPECT_EQ(gPlayerFile.progress.GetLastResult(), c.result);
    }
}

TEST_F(MenuFlowTest, TrackMovieIsNamedAfterTheTrackFile)
{
    WriteMinimalContent();
    // Has to follow WriteMinimalContent: it ends by switching the platform file system on, and
    // folders are listed once, so content written after that could be missed.
    WriteMovies({"Testring.bik"});
    EXPECT_EQ(Options::PlayTrackMovie(), 1); // no current track yet
    ASSERT_GT(RaceSetup::LoadTrackList(), 0);
    RaceSetup::SetCurrentTrackIndex(0);
    gPlayerFile[pf::PlayMovies].Set(0);
    // Movies switched off count as success, with 0 and nothing played; 1 is kept for cases such as
    // having no current track, as in the first call.
    EXPECT_EQ(Options::PlayTrackMovie(), 0);
    EXPECT_EQ(gVidMan.GetLastMovie(), "");
    gPlayerFile[pf::PlayMovies].Set(1);
    EXPECT_EQ(Options::PlayTrackMovie(), 0);
    EXPECT_EQ(gVidMan.GetLastMovie(), "MovieFiles\\Testring.bik");
}

TEST_F(MenuFlowTest, MovieNameThatDoesNotFitPlaysNothing)
{
    WriteMinimalContent();
    ASSERT_GT(RaceSetup::LoadTrackList(), 0);
    RaceSetup::SetCurrentTrackIndex(0);
    gPlayerFile[pf::PlayMovies].Set(1);
    // The trace is opened before the call because its message is the one sign of why nothing
    // played: the return value of 1 is the same as for a missing track.
    const std::string logFolder = UserDir() + "/log/";
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    // The folder alone is 301 characters, 300 letters and the backslash, so the full name is too
    // long whatever the track is called.
    gConfig.movieDir = std::string(300, 'M') + "\\";
    EXPECT_EQ(Options::PlayTrackMovie(), 1);
    EXPECT_EQ(gVidMan.GetLastMovie(), "");
    // Closed before the file is read, so that everything traced has reached the disk.
    Trace::Close();
    EXPECT_NE(testing_support::ReadWholeFile(logFolder + "trace.txt").find("too long"), std::string::npos);
}

TEST_F(MenuFlowTest, PlayerFinishGivesTheCarToTheComputerAndCallsThePlace)
{
    struct Case {
        int position;
        int classPosition;
        int32_t netMode;
        int message;
    };
    // Off the net a good place in either ranking is enough for message 76: 9th overall but 2nd in
    // class, or 4th overall but 9th in class. On a net client the class place is left out, so 9th
    // with 2nd in class drops to 74, while 8th overall still gets 76.
    const Case cases[] = {
        {1, 1, kNetOff, 75}, {9, 9, kNetOff, 74},    {9, 2, kNetOff, 76},
        {4, 9, kNetOff, 76}, {9, 2, kNetClient, 74}, {8, 9, kNetClient, 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << "/" << c.classPosition << " net " << c.netMode);
        PitRadio::Reset();
        // The car is placed with the net off and the case's net mode set afterwards, so that the
        // setup is the same for every row and OnSlotFinished alone meets the net mode.
        NetComm::SetMode(kNetOff);
        Slot& car = PlacePlayer(c.position, c.classPosition);
        NetComm::SetMode(c.netMode);
        Options::OnSlotFinished(car.GetId());
        EXPECT_EQ(car.GetVehicle().GetController(), kControllerComputer);
        EXPECT_EQ(PitRadio::GetPlayCount(c.message), 1);
        // Together the three calls come to one, so the driver does not hear a second place message
        // beside the expected one.
        EXPECT_EQ(PitRadio::GetPlayCount(75) + PitRadio::GetPlayCount(74) + PitRadio::GetPlayCount(76), 1);
    }
}

TEST_F(MenuFlowTest, AWinnerShowsTheLeaderPageOutsideHillClimbs)
{
    SetGameMode(kModeQuickRace);
    TvOverlayMan::CreateOverlays(); // the quick race's pages, the leader's among them
    // A computer car in another slot, to show that the page depends on the finishing position and
    // not on who is driving. Its controller must also be left as it was.
    Slot& other = gDynMan.GetSlot(5);
    other.GetVehicle().SetController(kControllerComputer, false);
    other.GetRaceStatus().position = 1;
    Options::OnSlotFinished(other.GetId());
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), 19);
    EXPECT_EQ(other.GetVehicle().GetController(), kControllerComputer);

    // The leader page from the first finish is taken off again; otherwise the hill climb check
    // would see that old page and could not tell whether a new one was shown.
    TvOverlayMan::ShowPage(-1, 0);
    HillClimbStart::SetEnabled(true);
    Options::OnSlotFinished(other.GetId());
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), -1);
    HillClimbStart::SetEnabled(false);

    other.GetRaceStatus().position = 2;
    Options::OnSlotFinished(other.GetId());
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), -1);
}

TEST_F(MenuFlowTest, LeadersLapShowsTheLeaderPageWhenTheHudIsOn)
{
    SetGameMode(kModeQuickRace);
    TvOverlayMan::CreateOverlays(); // the quick race's pages, the leader's among them
    Slot& leader = gDynMan.GetSlot(4);
    leader.GetRaceStatus().position = 1;
    // Taken from the program instead of assumed, so the first half checks that the lap changes
    // nothing while the HUD is off, whichever page was current.
    const int32_t before = TvOverlayMan::GetCurrentPage();
    gPlayerFile[pf::HUD].Set(0);
    Options::OnLapCompleted(leader.GetId());
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), before);
    gPlayerFile[pf::HUD].Set(1);
    Options::OnLapCompleted(leader.GetId());
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), 19);
}

TEST_F(MenuFlowTest, ArcadeRadioCallsThePlayersPlaceBeforeTheLastLap)
{
    StewardSaveRecord laps;
    laps.raceLaps = 5;
    ASSERT_TRUE(Steward::RestoreState(laps));
    struct Case {
        int position;
        int laps;
        bool arcade;
        int message; // -1: nothing called
    };
    // The message is the place less one up to 10th, so 3rd is 2 and 10th is 9; from 11th on they
    // share message 20. With 5 race laps, a car on its 5th gets no call, and neither does one
    // outside the arcade mode.
    const Case cases[] = {
        {3, 2, true, 2}, {1, 4, true, 0}, {10, 1, true, 9}, {11, 1, true, 20}, {17, 1, true, 20},
        {3, 5, true, -1}, {3, 2, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " lap " << c.laps << " arcade " << c.arcade);
        PitRadio::Reset();
        *gPlayerFile[pf::ArcadeMode].ValueAddress() = c.arcade;
        Slot& car = PlacePlayer(c.position);
        car.GetRaceStatus().laps = c.laps;
        Options::OnLapCompleted(car.GetId());
        // Message 22 goes with every place call, once, so its count tells a lap with a call from a
        // silent one without knowing the place.
        EXPECT_EQ(PitRadio::GetPlayCount(22), c.message < 0 ? 0 : 1);
        if (c.message >= 0) {
            EXPECT_EQ(PitRadio::GetPlayCount(c.message), 1);
        }
    }
}

TEST_F(MenuFlowTest, TripleHeadScreensWidenTheViewOnceAndNarrowItAgain)
{
    PFData<float>& fov = gPlayerFile[pf::FOVMultiplier];
    const float normal = fov.GetDefault();
    struct Case {
        bool screens;
        bool settingBefore;
        float fovBefore;
        float fovAfter;
    };
    // The view changes just when the screens and the stored setting disagree: newly found screens
    // give 0.55, lost ones the default again. Where the two agree, 0.8 is left alone, so running
    // this at each start does not undo the player's choice.
    const Case cases[] = {
        {true, false, normal, 0.55f},
        {true, true, 0.8f, 0.8f}, // already known: the player's own choice stays
        {false, true, 0.55f, normal},
        {false, false, 0.8f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screens << c.settingBefore);
        gVidMan.SetTripleScreen(c.screens);
        gPlayerFile[pf::TripleHeadDetected].Set(c.settingBefore);
        fov.Set(c.fovBefore);
        EXPECT_EQ(Options::SyncTripleHeadSetting(), 0);
        // The setting follows the screens in all four cases; if it did not, the next run would
        // take the same screens for new and widen the view again.
        EXPECT_EQ(gPlayerFile[pf::TripleHeadDetected].Get(), c.screens);
        EXPECT_FLOAT_EQ(fov.Get(), c.fovAfter);
    }
}

TEST_F(MenuFlowTest, ChatMessageGoesToTheChatWindowOfTheNodesRole)
{
    struct Case {
        int32_t netMode;
        int hostRows;
        int clientRows;
    };
    // A playing host and a joined client have a chat window each. A dedicated host, a client still
    // joining and a program off the net drop the message, and then no sound is played either.
    const Case cases[] = {
        {kNetPlayerHost, 1, 0}, {kNetClient, 0, 1}, {kNetDedicatedHost, 0, 0}, {kNetClientJoining, 0, 0}, {kNetOff, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netMode);
        screens_->hostChat.ClearRows();
        screens_->clientChat.ClearRows();
        const int sounds = Sound::GetInterfaceSoundCount();
        NetComm::SetMode(c.netMode);
        Options::PostMultiplayerMessage("hello");
        EXPECT_EQ(screens_->hostChat.GetRowCount(), c.hostRows);
        EXPECT_EQ(screens_->clientChat.GetRowCount(), c.clientRows);
        const bool posted = c.hostRows + c.clientRows > 0;
        EXPECT_EQ(Sound::GetInterfaceSoundCount(), sounds + (posted ? 1 : 0));
    }
    // The last case cleared both lists and posted nothing, so these two messages are rows 0 and 1
    // of the host's list. The selection has to follow the newest, which keeps it in view as the
    // list grows.
    NetComm::SetMode(kNetPlayerHost);
    Options::PostMultiplayerMessage("first");
    Options::PostMultiplayerMessage("second");
    EXPECT_EQ(screens_->hostChat.GetSelectedIndex(), 1);
    EXPECT_STREQ(screens_->hostChat.GetRowText(1), "second");
    EXPECT_EQ(Sound::GetLastInterfaceSound().sound, 4);
    EXPECT_FLOAT_EQ(Sound::GetLastInterfaceSound().volume, 1.0f);
}

TEST_F(MenuFlowTest, FirstMenuFrameBetweenSessionsOpensTheMainMenus)
{
    // The menu music the main menus start, on the null audio output.
    testing_support::WriteToneWav(std::filesystem::path(ContentDir()) / "GameData/Sounds/Menu/menu2.mp3");
    // Switched on after the music file is written, since the content folders are listed once; the
    // sound is entered after that so it can find the file.
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(Sound::Enter(), 0);
    Options::SetMenuActive(true);
    EXPECT_EQ(Options::EnterMainMenus(), 0);
    EXPECT_FALSE(Options::IsMenuActive());
    // Stops the test here if no stream was made, as the next line goes through the pointer.
    ASSERT_NE(Sound::GetSharedStream(), nullptr);
    EXPECT_TRUE(Sound::GetSharedStream()->IsPlaying());
    EXPECT_EQ(Options::EnterSessionMenus(), 0);
    EXPECT_TRUE(Sound::IsMenuMode());
}

TEST_F(MenuFlowTest, SeasonStepsNeedASeason)
{
    // No season is made in this test, and the two steps report that differently: -1 from starting
    // the championship, 1 from choosing the race track. A caller checking for one fixed error
    // value would miss the other.
    EXPECT_EQ(Options::StartChampionship(), -1);
    EXPECT_EQ(Options::SelectSeasonRaceTrack(), 1);
}

} // namespace
