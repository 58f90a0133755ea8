// The driving school: lesson files, the ghost line and its drawing, the start of an
// attempt, the medals and failures of Update, and what reaches the progress.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "assetwriter/MasWriter.h"
#include "assetwriter/YmkWriter.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;

using DS = DrivingSchool;

// A straight line along x: one sample per second, 10 m apart, with the header given.
std::string StraightLesson(const std::string& header, int seconds = 10)
{
    // The header comes first, so the settings are read before the samples. "Pedals" has to be the
    // last key of each group because it completes the sample.
    std::string text = header;
    // Both ends are included: 10 seconds give 11 samples and so 10 segments, ending at x = 100
    // with time 10. The speed is 20 plus the second, which lets a test tell the samples apart.
    for (int t = 0; t <= seconds; ++t) {
        text += "Pos=(" + std::to_string(10 * t) + ",0,0)\nPerp=(0,0,1)\nOri=(0,0,0)\nTime=" + std::to_string(t) +
                "\nSpeed=" + std::to_string(20 + t) + "\nGear=3\nPedals=(1.0,0.0)\n";
    }
    return text;
}

// Gives the position of the sample for a whole second, so tests can put the car exactly on the
// line made by StraightLesson.
Vec3 At(int second) { return Vec3(10.0f * static_cast<float>(second), 0.0f, 0.0f); }

// The school keeps its state in static members, so the results of one start stay visible to the
// next call. Tests that need a fresh session reset it themselves.
class DrivingSchoolTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Trace output is switched on because some tests look for a message in the log.
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        // The driving school has to be the selected game mode before a lesson is started.
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeDrivingSchool));
    }

    void WriteLesson(const std::string& name, const std::string& text)
    {
        WriteContentFile("GameData/DrivingSchool/" + name + ".ds", text);
    }

    // Starts the lesson in a mode and runs its first frame at the clock's time.
    void Start(const std::string& name, int mode, float clock)
    {
        // The mode is chosen before the lesson starts, because starting acts on it: observing, for
        // example, opens the reference drive.
        if (mode == DS::kObserve)
            DS::SetObserveMode();
        else if (mode == DS::kTraining)
            DS::SetTrainingMode();
        else
            DS::SetAttemptMode();
        // A failed assertion here only leaves this helper. The calling test runs on, so its own
        // checks have to hold the result.
        ASSERT_TRUE(DS::StartLesson(name.c_str()));
        const Vec3 first = DS::GetSamples().front().position;
        // The first frame fixes the clock's zero point. With a clock of 100 a countdown of four
        // seconds ends at 104, and the tests count their times from there.
        ASSERT_EQ(DS::UpdateAt(false, &first, clock), DS::kRunning);
    }

    bool MessageShown(const std::string& text) const
    {
        // The message centre wraps long texts at blanks.
        for (const MessageRecord& m : MessageCenter::GetMessages()) {
            // The text is copied because the stored message must keep its line breaks.
            std::string unwrapped = m.text;
            std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
            // The display time is part of the match: a message with the right text but another
            // duration doesn't count.
            if (unwrapped.find(text) != std::string::npos && m.duration == 5.0f)
                return true;
        }
        return false;
    }
};

TEST_F(DrivingSchoolTest, ALessonFileFillsTheSettingsAndTheGhostLine)
{
    DS::ReadGhostLineText("TiresSurfaceTemp=80\nLineTimeTolerance=2.5\nStartSpeed=30\nGhostline=2\n"
                          "TrackName=\"" + std::string(200, 't') + "\"\nVehicleName=\"Coupe\"\n"
                          "Pos=(1,2,3)\nGear=4\nPedals=(0.5,0.25)\n"
                          "Pos=(4,5,6)\nPedals=(0,1)\n"
                          "Gear=2\n");
    const DS::LessonSettings& s = DS::GetSettings();
    // The file gives degrees Celsius and the setting holds kelvin: 80 + 273.16 = 353.16.
    EXPECT_FLOAT_EQ(s.tyreTemperature, 353.16f);
    EXPECT_FLOAT_EQ(s.lineTimeTolerance, 2.5f);
    EXPECT_EQ(s.ghostLineStyle, 2);
    // The track name is cut to 63 characters, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(s.trackName), std::string(63, 't'));
    EXPECT_STREQ(s.vehicleName, "Coupe");
    // Each "Pedals" line completes a sample; a key a sample lacks repeats the one before.
    ASSERT_EQ(DS::GetSamples().size(), 2u);
    // The second sample names no gear and repeats the 4 before it. The "Gear=2" after the last
    // "Pedals" completes no sample and changes neither of the two.
    EXPECT_EQ(DS::GetSamples()[1].gear, 4);
    EXPECT_FLOAT_EQ(DS::GetSamples()[1].position.z, 6.0f);
    EXPECT_FLOAT_EQ(DS::GetSamples()[0].pedals[1], 0.25f);
    // A new lesson resets the style and the goal offsets, and keeps other settings.
    EXPECT_FALSE(DS::ReadGhostLineText("GoalXOffset=3\n"));
    // The style was 2 and falls back to 1 because the new text doesn't name it. The text also has
    // no samples, so reading it returns false.
    EXPECT_EQ(DS::GetSettings().ghostLineStyle, 1);
    EXPECT_FLOAT_EQ(DS::GetSettings().lineTimeTolerance, 2.5f);
}

TEST_F(DrivingSchoolTest, ATracksLessonsLiveInTheSchoolSubfolderOfTheTracksFolder)
{
    WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
    // The loader returns the number of tracks found. A track has to be loaded and selected before
    // its folder name can become part of a lesson path.
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);
    std::string lesson;
    ASSERT_TRUE(DS::GetLessonPath("Hairpin", ".ds", lesson));
    EXPECT_EQ(lesson, "GameData\\DrivingSchool\\Ring\\Hairpin.ds");
    // The extension is passed by the caller and kept as written, so one function serves both the
    // lesson and its reference drive.
    ASSERT_TRUE(DS::GetLessonPath("Hairpin", ".DSI", lesson));
    EXPECT_EQ(lesson, "GameData\\DrivingSchool\\Ring\\Hairpin.DSI");

    // The file is written with forward slashes and found through the backslash path checked above.
    WriteContentFile("GameData/DrivingSchool/Ring/Hairpin.ds", StraightLesson("DisableObserve=1\n"));
    EXPECT_TRUE(DS::IsObserveDisabled("Hairpin"));
    DS::SetTrainingMode();
    EXPECT_TRUE(DS::StartLesson("Hairpin"));
}

TEST_F(DrivingSchoolTest, AMissingOrEscapingLessonIsNotLoadedAndSaysSo)
{
    // The names cover a file that doesn't exist, a step to the parent folder with either slash, a
    // drive letter and an empty name.
    for (const char* name : {"Missing", "..\\x", "../x", "C:x", ""}) {
        // The messages are cleared for each name, so a message from the name before can't satisfy
        // the check.
        MessageCenter::Reset();
        DS::SetTrainingMode();
        EXPECT_FALSE(DS::StartLesson(name)) << name;
        EXPECT_TRUE(MessageShown("Driving school: can't find this file! (")) << name;
        EXPECT_EQ(OnScreen::GetHudMode(), 5);
        EXPECT_EQ(OnScreen::GetHudMessage(), 200);
        // A lesson that can't be loaded counts as one that can't be observed.
        EXPECT_TRUE(DS::IsObserveDisabled(name));
    }
    // A file outside the lesson folder exists but is never reached.
    WriteContentFile("GameData/x.ds", StraightLesson(""));
    EXPECT_FALSE(DS::StartLesson("..\\x"));
    // The refused start also leaves no samples behind, so no line from an earlier lesson could be
    // driven against.
    EXPECT_TRUE(DS::GetSamples().empty());
}

TEST_F(DrivingSchoolTest, ASetupNamedOutsideTheLessonFolderIsNotLoaded)
{
    WriteLesson("Setup", StraightLesson("SetupFile=..\\..\\Secret.svm\nWeatherMode=7\nTimeOfDay=3600\n"));
    // Loading still succeeds. Only the set-up is passed over, and the settings after it in the
    // file are applied.
    EXPECT_TRUE(DS::LoadLessonSettings("Setup", true));
    EXPECT_NE(ReadTrace().find("names a set-up outside its folder"), std::string::npos);
    // The file's 7 lies beyond the weather range and ends as 3.
    EXPECT_EQ(gPlayerFile.Working(pf::Weather).Get(), 3);
    EXPECT_FLOAT_EQ(DS::GetSettings().timeOfDay, 3600.0f);
}

TEST_F(DrivingSchoolTest, AStandingStartBeginsAfterTheCountdownAndMovingEarlyIsAFalseStart)
{
    // A start speed of 0 is what makes this a standing start.
    WriteLesson("Stand", StraightLesson("StartSpeed=0\nLineTimeTolerance=2\n"));
    Start("Stand", DS::kAttempt, 100.0f);
    EXPECT_TRUE(DS::IsStandingStart());
    const Vec3 first = At(0);
    // The countdown lasts four seconds from the first frame at 100. At 103.9 the lesson still
    // waits, and at 104.0 it starts.
    EXPECT_EQ(DS::UpdateAt(false, &first, 103.9f), DS::kRunning);
    EXPECT_FALSE(DS::IsStarted());
    EXPECT_EQ(DS::UpdateAt(false, &first, 104.0f), DS::kRunning);
    EXPECT_TRUE(DS::IsStarted());

    // Starting again sets the countdown and the started flag back, so the second half of the test
    // needs no reset.
    Start("Stand", DS::kAttempt, 200.0f);
    // A small creep during the countdown is tolerated: 0.15 m passes, while 0.25 m ends the
    // attempt.
    const Vec3 crept(0.15f, 0.0f, 0.0f);
    EXPECT_EQ(DS::UpdateAt(false, &crept, 201.0f), DS::kRunning);
    const Vec3 rolled(0.25f, 0.0f, 0.0f);
    EXPECT_EQ(DS::UpdateAt(false, &rolled, 202.0f), DS::kFalseStart);
    EXPECT_TRUE(DS::IsFinished());
    EXPECT_EQ(DS::GetViewKind(), DS::kViewTrackside);
    EXPECT_EQ(OnScreen::GetHudMessage(), 300);
}

TEST_F(DrivingSchoolTest, ARollingStartBeginsTimingAtTheSixSecondSample)
{
    WriteLesson("Roll", StraightLesson("StartSpeed=40\n"));
    Start("Roll", DS::kTraining, 100.0f);
    EXPECT_FALSE(DS::IsStandingStart());
    // The car is put on the line at the matching second, so the cursor can move along the samples.
    // Timing still must not begin before the sample at six seconds.
    for (int second : {1, 3, 5}) {
        const Vec3 car = At(second);
        EXPECT_EQ(DS::UpdateAt(false, &car, 100.0f + static_cast<float>(second)), DS::kRunning);
        EXPECT_FALSE(DS::IsStarted()) << second;
    }
    const Vec3 car = At(6);
    DS::UpdateAt(false, &car, 106.0f);
    // This frame brings the cursor to the sample. The test gives the lesson one more frame before
    // it expects timing to run.
    ASSERT_EQ(DS::GetCursor(), 6u);
    DS::UpdateAt(false, &car, 106.1f);
    EXPECT_TRUE(DS::IsStarted());
    EXPECT_EQ(DS::GetSuggestedGear(), 3);
    // The suggestions come from the sample at the cursor: its speed is 20 + 6 = 26.
    EXPECT_FLOAT_EQ(DS::GetSuggestedSpeed(), 26.0f);
}

TEST_F(DrivingSchoolTest, TheFinishTimeAgainstTheReferenceEarnsGoldAPassOrNothing)
{
    WriteLesson("Medal", StraightLesson("StartSpeed=0\nLineTimeTolerance=2\nGhostRelativeTime=0\n"));
    struct Case {
        float secondsAfterReference;
        int32_t code;
    };
    // The start is released at 104 and the reference takes 10 seconds, so 114 is the reference
    // finish. Times of 9, 11 and 13 seconds follow: faster earns gold, 1 second over lies within
    // the tolerance of 2, and 3 over earns nothing.
    const Case cases[] = {{-1.0f, DS::kGold}, {1.0f, DS::kPass}, {3.0f, DS::kNoMedal}};
    for (const Case& c : cases) {
        Start("Medal", DS::kAttempt, 100.0f);
        const Vec3 first = At(0);
        DS::UpdateAt(false, &first, 104.0f);
        ASSERT_TRUE(DS::IsStarted());
        const Vec3 last = At(10);
        EXPECT_EQ(DS::UpdateAt(false, &last, 114.0f + c.secondsAfterReference), c.code) << c.secondsAfterReference;
        EXPECT_TRUE(DS::IsFinished());
        // A finished lesson is not judged again on later frames.
        EXPECT_EQ(DS::UpdateAt(false, &last, 130.0f), DS::kRunning);
    }
    // The best result outlives later starts: the pass and the miss after the gold don't replace
    // it, and the time stays at 9 seconds.
    EXPECT_EQ(DS::GetBestMedal(), PlayerProgress::kGoldMedal);
    EXPECT_FLOAT_EQ(DS::GetBestTime(), 9.0f);
}

TEST_F(DrivingSchoolTest, OnlyAttemptResultsReachTheProgress)
{
    WriteLesson("Medal", StraightLesson("StartSpeed=0\nLineTimeTolerance=2\n"));
    // Progress is kept under the lesson name in the profile, so it has to match the name read back
    // below.
    gPlayerFile[pf::DrivingSchoolLesson].Set("Medal");
    for (int mode : {DS::kTraining, DS::kAttempt}) {
        // Both the session's best result and the stored progress are cleared. Otherwise the
        // training gold could still be there when the attempt runs.
        DS::ResetForSession();
        gPlayerFile.progress.Reset();
        Start("Medal", mode, 100.0f);
        const Vec3 first = At(0);
        DS::UpdateAt(false, &first, 104.0f);
        const Vec3 last = At(10);
        ASSERT_EQ(DS::UpdateAt(false, &last, 113.0f), DS::kGold);
        // Training earns the same medal within the session. The difference shows only when the car
        // is left.
        EXPECT_EQ(DS::GetBestMedal(), PlayerProgress::kGoldMedal);
        char page[64] = {};
        // Leaving the car is the step that passes the session's result on to the progress.
        DS::LeaveCar(page, sizeof page);
        // A gold is stored as 4, and -1 means that nothing was recorded for the lesson.
        EXPECT_EQ(gPlayerFile.progress.GetChallengeResult("Medal"), mode == DS::kAttempt ? 4 : -1) << mode;
        EXPECT_EQ(gPlayerFile.progress.GetGoldCount(), mode == DS::kAttempt ? 1 : 0);
    }
    // Without a medal the progress records exactly that.
    DS::ResetForSession();
    gPlayerFile.progress.Reset();
    DS::SetAttemptMode();
    // The page buffer may be null with size 0.
    DS::LeaveCar(nullptr, 0);
    // An attempt without a medal is stored as 0, which differs from the -1 of a lesson never
    // recorded. Its best time stays at the largest float, so a real time would be lower.
    EXPECT_EQ(gPlayerFile.progress.GetChallengeResult("Medal"), 0);
    EXPECT_EQ(gPlayerFile.progress.GetChallengeBestTime("Medal"), FLT_MAX);
}

// Each drive from the monitor starts the lesson's session afresh: the last drive's medal
// is forgotten and the lesson waits to be started again.
TEST_F(DrivingSchoolTest, GoingToTheCarFromTheMenusStartsTheSessionAfresh)
{
    WriteLesson("Medal", StraightLesson("StartSpeed=0\nLineTimeTolerance=2\n"));
    Start("Medal", DS::kTraining, 100.0f);
    const Vec3 first = At(0);
    DS::UpdateAt(false, &first, 104.0f);
    const Vec3 last = At(10);
    // The session must hold a medal first, or the check that it is forgotten would prove nothing.
    ASSERT_EQ(DS::UpdateAt(false, &last, 113.0f), DS::kGold);
    Options::EnterPreRace();
    EXPECT_EQ(DS::GetBestMedal(), 0);
    // Until the lesson is started again, a frame does nothing and returns 0.
    EXPECT_EQ(DS::UpdateAt(false, &first, 120.0f), 0);
}

TEST_F(DrivingSchoolTest, CollisionsAndCutsBeyondTheLessonsLimitsEndAnAttempt)
{
    struct Case {
        const char* header;
        float impulse;
        bool carContact;
        bool cut;
        int32_t code;
    };
    // A limit of 0 means no limit, so even an impulse of a million lets the lesson run. Otherwise
    // the impulse has to exceed the limit: 600 over 500 and 150 over 100 end it, 50 under 100
    // doesn't. Contact with a car is held against the ghost limit.
    const Case cases[] = {
        {"MaxTrackCollisionImpulse=0\n", 1e6f, false, false, DS::kRunning},
        {"MaxTrackCollisionImpulse=500\n", 600.0f, false, false, DS::kCollision},
        {"MaxGhostCollisionImpulse=100\n", 150.0f, true, false, DS::kCollision},
        {"MaxGhostCollisionImpulse=100\n", 50.0f, true, false, DS::kRunning},
        {"", 0.0f, false, true, DS::kCollision},
    };
    for (const Case& c : cases) {
        // Settings a lesson doesn't name carry over from the one before, so both limits are first
        // set to 0. The row's own line comes later in the text and overrides that.
        WriteLesson("Hit", StraightLesson(std::string("StartSpeed=0\nMaxTrackCollisionImpulse=0\n"
                                                      "MaxGhostCollisionImpulse=0\n") + c.header));
        Start("Hit", DS::kAttempt, 100.0f);
        const Vec3 first = At(0);
        DS::UpdateAt(false, &first, 104.0f);
        ASSERT_TRUE(DS::IsStarted());
        // Impacts and cuts are only noted here. The next frame judges them and returns the code.
        if (c.impulse > 0.0f)
            DS::AddImpact(c.impulse, c.carContact);
        if (c.cut)
            DS::NoteTrackCut();
        // The car is where the line has it two seconds after the start at 104, so only the impact
        // or the cut can end the attempt.
        const Vec3 car = At(2);
        EXPECT_EQ(DS::UpdateAt(false, &car, 106.0f), c.code) << c.header;
        EXPECT_EQ(DS::IsFinished(), c.code == DS::kCollision);
    }
    // Outside an attempt a cut only counts.
    DS::NoteTrackCut();
    // One cut comes from the last row and one from the call above. That attempt had already ended,
    // so the second cut is just added.
    EXPECT_EQ(DS::GetTrackCutCount(), 2);
}

TEST_F(DrivingSchoolTest, TheGhostLineIsColouredByThePedalsAndFadesIn)
{
    DS::Sample sample;
    struct Case {
        float p1, p2, previousP2;
        uint32_t rgb;
    };
    // The fourth row has no pedal pressed, but the sample before braked fully, so the segment
    // stays blue. In the last row NaN counts as 0 and 7 as 1, which makes the brake the larger
    // pedal.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0xFF0000},  // throttle: red
        {0.0f, 1.0f, 0.0f, 0x0000FF},  // brake: blue
        {0.0f, 0.0f, 0.0f, 0xFFFFFF},  // coasting: white
        {0.0f, 0.0f, 1.0f, 0x0000FF},  // a hard brake just released still shows
        {1.0f, 0.5f, 0.0f, 0xFF0000},  // the larger pedal wins
        {NAN, 7.0f, 0.0f, 0x0000FF},   // a damaged file's values are held to 0..1
    };
    for (const Case& c : cases) {
        sample.pedals[0] = c.p1;
        sample.pedals[1] = c.p2;
        DS::Sample before;
        before.pedals[1] = c.previousP2;
        // The 7 lies past the fade-in, so the colour is fully opaque and only its rgb part varies
        // between rows.
        EXPECT_EQ(DS::SegmentColour(sample, &before, 7, 1), 0xFF000000u | c.rgb) << c.p1 << " " << c.p2;
    }
    // Style 2 ignores the pedals and gives one fixed green. The sample before may be null.
    EXPECT_EQ(DS::SegmentColour(sample, nullptr, 9, 2), 0xFF20FF20u);

    WriteLesson("Line", StraightLesson("StartSpeed=0\nGhostline=0\n"));
    DS::SetTrainingMode();
    ASSERT_TRUE(DS::StartLesson("Line"));
    const auto& line = DS::GetDrawnLine();
    // Eleven samples make ten segments, one between each pair of neighbours.
    ASSERT_EQ(line.size(), 10u);
    // The first segment is invisible. From 1 to 6 the alpha is 255 / (7 - k) rounded down, so k =
    // 1 gives 255 / 6 = 42 and k = 5 gives 127. From 6 on the line is opaque.
    const uint32_t alphas[] = {0, 42, 51, 63, 85, 127, 255, 255};
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(line[k].colour >> 24, alphas[k]) << k;
}

TEST_F(DrivingSchoolTest, ASideHeightFarFromWhatTheOtherSidePredictsIsReplaced)
{
    struct Case {
        float centre, first, second;
        float height, halfHeight;
    };
    // A side is predicted by mirroring the other through the centre. In the last row 2 * 1.0 - 0.5
    // predicts 1.5, and 1.3 is near enough to stay, so the half height is (1.3 - 0.5) / 2 = 0.4.
    // In the first row 1.0 is too far from the predicted 0, and the band lies flat.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},   // a kerb on the second side
        {0.0f, 1.0f, 0.0f, 0.0f, 0.0f},   // a kerb on the first side
        {0.0f, -0.1f, 0.1f, 0.0f, 0.1f},  // a steady camber stays
        {1.0f, 0.5f, 1.3f, 1.0f, 0.4f},   // within 0.35 of the prediction
    };
    for (const Case& c : cases) {
        // The start height of 9 has to be overwritten: the result depends on the heights passed in
        // and not on the point's own.
        Vec3 point(5.0f, 9.0f, 5.0f);
        Vec3 halfWidth(0.0f, 0.0f, 2.0f);
        DS::LayOnHeights(point, halfWidth, c.centre, c.first, c.second, 0.04f);
        // The height is that of the centre, not the mean of the two sides, plus the lift of 0.04
        // passed in.
        EXPECT_FLOAT_EQ(point.y, c.height + 0.04f) << c.first << " " << c.second;
        EXPECT_FLOAT_EQ(halfWidth.y, c.halfHeight) << c.first << " " << c.second;
    }
}

TEST_F(DrivingSchoolTest, SamplesAtOneSpotGiveNoNaN)
{
    // Both samples lie at one spot with a perpendicular of length zero, so neither the line's
    // direction nor its side can be normalised. The goal offsets make the post's place depend on
    // both.
    DS::ReadGhostLineText("StartSpeed=0\nGoalXOffset=2\nGoalYOffset=3\n"
                          "Pos=(5,0,5)\nPerp=(0,0,0)\nPedals=(0,0)\nPedals=(0,0)\n");
    DS::DrawGhostLine();
    const DS::GoalPost& goal = DS::GetGoalPost();
    // The post is still placed, so its position has to be usable numbers.
    EXPECT_TRUE(goal.placed);
    EXPECT_FALSE(std::isnan(goal.position.x) || std::isnan(goal.position.y) || std::isnan(goal.position.z));
    const Vec3 car(7.0f, 1.0f, 5.0f);
    // With no direction there is no end to cross, so the car doesn't count as having arrived.
    EXPECT_FALSE(DS::IsAtLineEnd(car));
    EXPECT_EQ(DS::GetLineDistance(), 0.0f);
}

// A reference drive of the ghost car (slot 1) from 0 to end seconds, saved as the replay
// writer saves a demonstration, without events.
void WriteReferenceDrive(const std::string& path, float end)
{
    // The replay is built in memory first. Its header and its frames are written separately below,
    // and the frames have to come from a file.
    Replay replay(kReplayKindDemo);
    replay.SetTrackName("Ring.scn");
    replay.SetGameMode(kModeDrivingSchool);
    ReplayVehicleRecord& record = *replay.AppendRecord(1);
    record.slot = 1;
    record.kind = kReplayKindDemo;
    record.version = ReplayFormat::kVersion;
    std::snprintf(record.driverName, sizeof record.driverName, "Teacher");
    // The replay names the car by its game path in capitals, while the test writes the file in
    // mixed case.
    std::snprintf(record.vehicleFile, sizeof record.vehicleFile, "GAMEDATA\\TEAMS\\TEST\\A.CAR");
    // The frames go into a temporary file beside the target, because CopyFrames reads them from a
    // file.
    const std::string eventPath = path + ".events";
    KovUtility::SmartFile events;
    ASSERT_TRUE(events.OpenWrite(eventPath.c_str()));
    // Two frames are enough, one at each end, since only the length of the drive matters.
    for (float t : {0.0f, end}) {
        // The position is taken before the write because the index points to where a frame begins.
        const long position = events.Tell();
        // A frame header is six bytes: the time as a four-byte float, then two bytes left at zero.
        uint8_t header[6] = {};
        le::PutFloat(header, t);
        events.Write(header, 6);
        replay.AppendIndexEntry(t, static_cast<int32_t>(position), 0);
    }
    // The file has to be closed before it is opened again for reading, so that all frames have
    // reached it.
    ASSERT_TRUE(events.Close());
    KovUtility::SmartFile out;
    ASSERT_TRUE(out.OpenWrite(path.c_str()));
    // The header has to be written before the frames, which follow it in the file.
    ASSERT_TRUE(replay.WriteHeader(out, 0.0f, end));
    ASSERT_TRUE(events.OpenRead(eventPath.c_str()));
    bool complete = false;
    replay.CopyFrames(events, out, 0.0f, end, &complete);
    EXPECT_TRUE(complete);
    ASSERT_TRUE(out.Close());
    // The events file is closed before it is removed, because Windows doesn't delete an open file.
    events.Close();
    std::filesystem::remove(eventPath);
}

TEST_F(DrivingSchoolTest, ObservingEndsWhenTheReferenceDriveEnds)
{
    // The reference drive names this track's scene and this car, so both are loaded before the
    // lesson starts.
    WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
    WriteContentFile("GameData/Teams/Test/A.car", "Description=Car A\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);
    WriteContentFile("GameData/DrivingSchool/Ring/Watch.ds", StraightLesson("StartSpeed=0\n"));
    // The reference drive is written directly to its path, so its folder has to exist first.
    std::filesystem::create_directories(ContentDir() + "/GameData/DrivingSchool/Ring");
    // The drive lasts 12 seconds and the lesson's line only 10, so the end found below is that of
    // the drive.
    WriteReferenceDrive(ContentDir() + "/GameData/DrivingSchool/Ring/Watch.DSI", 12.0f);

    DS::SetObserveMode();
    ASSERT_TRUE(DS::StartLesson("Watch"));
    DemoReplayPlayer& reference = DS::GetReferencePlayer();
    // Starting in observe mode has opened the drive that lies beside the lesson under the same
    // name. The state falls back to 0 when observing ends.
    ASSERT_EQ(reference.GetState(), 2);
    // The camera follows the vehicle in slot 1, the one the recorded drive was saved for.
    EXPECT_EQ(DS::GetFollowedVehicle(), 1);
    // Observing has no countdown, although the lesson's start speed is 0.
    EXPECT_TRUE(DS::IsStarted());
    // No car is driven while observing, so the position may be null.
    EXPECT_EQ(DS::UpdateAt(false, nullptr, 100.0f), DS::kRunning);
    EXPECT_EQ(DS::UpdateAt(false, nullptr, 101.0f), DS::kRunning);

    // The replay's own time decides the end. The frame clock has moved on only two seconds by
    // then.
    reference.GetReplay().SetTime(12.0f);
    EXPECT_EQ(DS::UpdateAt(false, nullptr, 102.0f), DS::kObserveEnded);
    EXPECT_TRUE(DS::IsFinished());
    EXPECT_EQ(DS::GetViewKind(), DS::kViewTrackside);
    EXPECT_EQ(OnScreen::GetHudMode(), 5);
    EXPECT_EQ(OnScreen::GetHudMessage(), 101);
    EXPECT_EQ(reference.GetState(), 0);
    EXPECT_EQ(DS::GetLastResult(), DS::kObserveEnded);
}

TEST_F(DrivingSchoolTest, TheLineIsDrawnAsWorldPolygonsAndTheGoalPostStandsInTheScene)
{
    // The engine has to run on the recording device before a scene can be created.
    ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
    cubeScene* scene = nullptr;
    ASSERT_EQ(cubeEngine::CreateScene(&scene, 0), 0);
    // The goal post is put into the scene that the video manager holds, so this has to come before
    // the lesson starts.
    gVidMan.SetTrackScene(scene);
    // The school's archive is opened for the post; its mesh and texture lie beside it.
    assetwriter::MasArchive archive;
    archive.entries.push_back({"GOALPOST.TXT", "post", {}, 0});
    // The archive writer gets a plain path, so the folder is made first.
    std::filesystem::create_directories(ContentDir() + "/GameData/DrivingSchool");
    ASSERT_TRUE(assetwriter::WriteMas(ContentDir() + "/GameData/DrivingSchool/DrivingSchool.ZRK", archive));
    WriteContentFile("GameData/DrivingSchool/GOALPOST.YMK",
                     assetwriter::YmkBytes(scene_testing::PointsMesh("GOAL", {{{0, 0, 0}, {1, 0, 0}, {0, 3, 0}}})));
    WriteContentFile("GameData/DrivingSchool/rock.dds", "image");
    WriteLesson("Goal", StraightLesson("StartSpeed=0\nGhostline=0\nGoalXOffset=2\n"));

    DS::SetTrainingMode();
    ASSERT_TRUE(DS::StartLesson("Goal"));
    ASSERT_TRUE(DS::HasGoalPostInstance()) << ReadTrace();
    cubeInstance* goal = scene->FindInstance("DSGOAL");
    ASSERT_NE(goal, nullptr);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    goal->GetPosition(&x, &y, &z);
    // The line ends at sample 10, which is x = 100.
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(z, 2.0f); // across the line, along the perpendicular

    // One band per drawn segment, its corners the laid points either side of the line,
    // in the segment's colour.
    const auto& line = DS::GetDrawnLine();
    const auto& polygons = DS::GetLinePolygons();
    ASSERT_EQ(polygons.size(), line.size());
    for (size_t k = 0; k < line.size(); ++k) {
        const cubePolygon& band = *polygons[k];
        EXPECT_EQ(band.vertexKind, kPolygonWorld);
        ASSERT_EQ(band.GetCount(), 4);
        float corner[3];
        uint32_t colour = 0;
        // The vertices are one raw byte buffer, so fields are copied out at their byte offset. The
        // third corner is read, whose x is that of the segment's end.
        std::memcpy(corner, band.vertices.get() + 2 * cubePolygon::kWorldVertexSize, sizeof corner);
        std::memcpy(&colour, band.vertices.get() + 2 * cubePolygon::kWorldVertexSize + cubePolygon::kWorldColorOffset,
                    sizeof colour);
        EXPECT_FLOAT_EQ(corner[0], line[k].to.x);
        EXPECT_FLOAT_EQ(corner[2], line[k].to.z + line[k].halfWidth.z);
        EXPECT_EQ(colour, line[k].colour);
    }

    // Starting again replaces the line instead of adding to it; the goal post stays one.
    const int listed = cubeEngine::GetPolygonList().GetCount();
    ASSERT_TRUE(DS::StartLesson("Goal"));
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), listed);
    EXPECT_EQ(scene->GetInstanceCount(), 1);

    // Ten seconds after a result the goal post leaves the scene.
    const Vec3 first = At(0);
    // The second start needs its own first frame, which sets the clock to 100. The countdown then
    // ends at 104 as usual.
    DS::UpdateAt(false, &first, 100.0f);
    DS::UpdateAt(false, &first, 104.0f);
    const Vec3 last = At(10);
    ASSERT_EQ(DS::UpdateAt(false, &last, 113.0f), DS::kGold);
    // The result came at 113, so 123.5 is half a second past the ten seconds the post remains.
    DS::UpdateAt(false, &last, 123.5f);
    EXPECT_FALSE(DS::HasGoalPostInstance());
    EXPECT_EQ(scene->FindInstance("DSGOAL"), nullptr);
    // The manager is global and outlives this test, so it must not keep pointing at the test's
    // scene.
    gVidMan.SetTrackScene(nullptr);
}

} // namespace
