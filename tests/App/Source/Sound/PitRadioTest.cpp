// The pit radio: one voice at a time, the gates of its messages, the message-centre
// lines, and the reports it schedules on its own timers.
#include <string>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Sound/SoundManagerFixture.h"

namespace sound_manager_test {
namespace {

using namespace tarn;

class PitRadioTest : public SoundManagerTest {
protected:
    void SetUp() override
    {
        SoundManagerTest::SetUp();
        for (int id : {0, 1, 9, 10, 12, 20, 21, 22, 23, 24, 28, 30, 31, 34, 37, 39, 40, 41, 45, 64, 65, 66, 67, 68, 73,
                       88, 90}) {
            std::string file = PitRadio::GetMessageFile(id);
            for (char& c : file)
                if (c == '\\')
                    c = '/';
            WriteSound(file);
        }
        Enter();
        gDynMan.SetPlayerVehicle(0);
        Player().GetVehicle().SetController(kControllerLocalPlayer, false);
        gPlayerFile[pf::MessageCenterDetail].Set(3);
        gGame.SetSessionType(kSessionRace1);
        // A paused game keeps its clock where the test puts it; the radio does not look.
        gGame.SetPaused(true);
        At(100.0);
    }

    static Slot& Player() { return gDynMan.GetSlot(0); }
    // The sound system's frame: requested messages start.
    static void Service() { Sound::GetSystem()->Update(); }
    static bool Sounding(int id)
    {
        beepSound* sound = PitRadio::GetMessage(id);
        return sound && sound->GetStatus() != beepSound::kStatusStopped;
    }
    static void Say(int id, Slot* slot = nullptr)
    {
        PitRadio::PlayMessage(id, slot);
        Service();
    }
    static void At(double seconds) { gVidMan.ResetClock(seconds); }
    static float Now() { return SessionClock::Seconds(); }
    // Seeds the generator so that its next draw is not the one in ten that asks the
    // driver to repeat.
    static void SeedAvoidingRepeat()
    {
        for (uint32_t seed = 1;; ++seed) {
            SeedRand(seed);
            if (Rand() % 10 != 5) {
                SeedRand(seed);
                return;
            }
        }
    }
};

TEST_F(PitRadioTest, SpeechNeverOverlapsButPitNoisesMay)
{
    Say(12);
    EXPECT_TRUE(Sounding(12));
    Say(31); // speech over speech is dropped
    EXPECT_FALSE(Sounding(31));
    Say(88); // a pit noise sounds over speech
    EXPECT_TRUE(Sounding(88));
    PitRadio::StopMessage(12, nullptr);
    Say(31); // only a noise plays now
    EXPECT_TRUE(Sounding(31));

    // With the radio's volume at 0 the noises still sound, speech does not.
    PitRadio::Restart();
    gPlayerFile[pf::RadioCommsVolume].Set(0.0f);
    Say(90);
    Say(12);
    EXPECT_TRUE(Sounding(90));
    EXPECT_FALSE(Sounding(12));
}

TEST_F(PitRadioTest, MessagesAreDroppedForOtherCarsInSilentModesAndAtTheMonitor)
{
    struct Case {
        const char* what;
        int32_t controller;
        int32_t mode;
        bool atMonitor;
        int id;
        bool sounds;
    };
    const Case cases[] = {
        {"the player", kControllerLocalPlayer, 4, false, 12, true},
        {"a computer car", kControllerComputer, 4, false, 12, false},
        {"time trial", kControllerLocalPlayer, 7, false, 12, false},
        {"driver duel", kControllerLocalPlayer, 8, false, 88, false},
        {"driving school", kControllerLocalPlayer, 9, false, 12, false},
        {"at the monitor", kControllerLocalPlayer, 4, true, 88, false},
        {"beyond the table", kControllerLocalPlayer, 4, false, 97, false},
    };
    for (const Case& c : cases) {
        PitRadio::Restart();
        Player().GetVehicle().SetController(c.controller, false);
        gPlayerFile[pf::SettingsType].Set(c.mode);
        Options::SetMonitorOpen(c.atMonitor);
        Say(c.id, &Player());
        EXPECT_EQ(Sounding(c.id), c.sounds) << c.what;
    }
    // A stop for another car, or of an id outside the table, is ignored.
    Player().GetVehicle().SetController(kControllerLocalPlayer, false);
    gPlayerFile[pf::SettingsType].Set(4);
    Options::SetMonitorOpen(false);
    PitRadio::Restart();
    Say(12);
    Slot& other = gDynMan.GetSlot(5);
    other.GetVehicle().SetController(kControllerComputer, false);
    PitRadio::StopMessage(12, &other);
    PitRadio::StopMessage(-1, nullptr);
    PitRadio::StopMessage(97, nullptr);
    EXPECT_TRUE(Sounding(12));
}

TEST_F(PitRadioTest, ALineWithTheTranslatedTextFollowsEveryMessageButTheSpeedingPenalty)
{
    const size_t before = MessageCenter::GetBox().messages.size();
    Say(12);
    ASSERT_EQ(MessageCenter::GetBox().messages.size(), before + 1);
    const MessageRecord& line = MessageCenter::GetBox().messages.front();
    EXPECT_EQ(line.text, "pit_in_this_lap_pTc");
    EXPECT_EQ(line.type, 3);
    EXPECT_EQ(line.colour, MessageCenter::GetBox().typeColour[3]); // 0xffa2d700 asks for it
    EXPECT_FLOAT_EQ(line.duration, 5.0f);

    for (int id : {34, 14, 37}) { // its text is never shown; no sound; no text
        PitRadio::Restart();
        Say(id);
        EXPECT_EQ(MessageCenter::GetBox().messages.size(), before + 1) << id;
    }
}

TEST_F(PitRadioTest, TheBleepAndAPositionAskedInOneFrameBothSound)
{
    // The bleep holds its channel but reads as stopped until the next update.
    PitRadio::PlayMessage(22);
    PitRadio::PlayMessage(1);
    Service();
    EXPECT_TRUE(Sounding(22));
    EXPECT_TRUE(Sounding(1));
}

TEST_F(PitRadioTest, AfterTheRaceEndsOnlyTheRaceOverMessageSounds)
{
    PitRadio::RaceOver();
    const float due = PitRadio::GetTimers().raceOver;
    EXPECT_GE(due, Now());
    EXPECT_LE(due, Now() + 10.0f);
    Say(12);
    EXPECT_FALSE(Sounding(12));
    PitRadio::ScheduleDamage(0);
    EXPECT_EQ(PitRadio::GetTimers().lostWheel[0], PitRadio::kDisarmed);

    At(due + 0.01);
    PitRadio::Update();
    Service();
    EXPECT_TRUE(Sounding(68));
    EXPECT_EQ(PitRadio::GetTimers().raceOver, PitRadio::kDisarmed);
}

TEST_F(PitRadioTest, ALostWheelCancelsAPunctureAndHoldsOffTheNextUntilItIsSaid)
{
    PitRadio::SchedulePuncture(64);
    EXPECT_NE(PitRadio::GetTimers().puncture[0], PitRadio::kDisarmed);
    PitRadio::ScheduleDamage(2); // the left rear wheel is gone
    EXPECT_EQ(PitRadio::GetTimers().puncture[0], PitRadio::kDisarmed);
    const float due = PitRadio::GetTimers().lostWheel[1];
    EXPECT_NE(due, PitRadio::kDisarmed);
    PitRadio::SchedulePuncture(65);
    EXPECT_EQ(PitRadio::GetTimers().puncture[2], PitRadio::kDisarmed);

    At(due + 0.01);
    PitRadio::UpdateTimers();
    Service();
    EXPECT_TRUE(Sounding(24)); // "damage_lost_lr"
    PitRadio::SchedulePuncture(65);
    EXPECT_NE(PitRadio::GetTimers().puncture[2], PitRadio::kDisarmed);

    // The right front puncture is said with its own message.
    PitRadio::StopMessage(24, nullptr);
    At(PitRadio::GetTimers().puncture[2] + 0.01);
    PitRadio::UpdateTimers();
    Service();
    EXPECT_TRUE(Sounding(65));
}

TEST_F(PitRadioTest, AYellowFlagIsSaidOncePerSectorAndOnlyAtSpeed)
{
    // The player's car as the radio reads its speed.
    Player().GetVehicle().SetController(kControllerComputer, false);
    const float fast[3] = {0.0f, 0.0f, 20.0f}; // 44.7 mph
    Player().GetVehicle().SetVelocity(fast);
    for (int report = 0; report < 20; ++report) {
        PitRadio::OnSectorFlag(0, 2);
        Service();
        PitRadio::StopMessage(41, nullptr); // the next report finds the radio quiet
    }
    EXPECT_EQ(PitRadio::GetPlayCount(41), 1);
    EXPECT_EQ(PitRadio::GetSectorFlagState(0), 2);

    // Below 30 mph a yellow is not said; reports outside the three sectors are ignored.
    const float slow[3] = {0.0f, 0.0f, 10.0f};
    Player().GetVehicle().SetVelocity(slow);
    for (int report = 0; report < 20; ++report) {
        PitRadio::OnSectorFlag(1, 2);
        PitRadio::OnSectorFlag(3, 2);
        PitRadio::OnSectorFlag(-1, 2);
    }
    EXPECT_EQ(PitRadio::GetPlayCount(39), 0);
    EXPECT_EQ(PitRadio::GetSectorFlagState(1), 0);
}

TEST_F(PitRadioTest, APositionReportSaysThePlaceUpToTenthAndNowhereBeyond)
{
    const struct {
        int32_t position;
        int message;
    } cases[] = {{1, 0}, {10, 9}, {12, 20}};
    for (const auto& c : cases) {
        PitRadio::Restart();
        Player().GetRaceStatus().position = c.position;
        PitRadio::GetTimers().positionReport = Now();
        SeedAvoidingRepeat();
        PitRadio::Update();
        Service();
        EXPECT_TRUE(Sounding(c.message)) << c.position;
        EXPECT_EQ(PitRadio::GetTimers().positionReport, PitRadio::kDisarmed);
    }
}

TEST_F(PitRadioTest, HoldingThePitRequestBleepsThenAsksForOrCancelsAStop)
{
    ControlState& request = HWInput::GetControl(pf::kCtlPitInRequest);
    request.digitalValue = 1;
    PitRadio::Update();
    Service();
    EXPECT_TRUE(Sounding(22));
    const float due = PitRadio::GetTimers().pitRequest;
    EXPECT_GE(due, Now());
    EXPECT_LE(due, Now() + 4.0f);
    request.digitalValue = 0;
    PitRadio::StopMessage(22, nullptr);

    At(due + 0.01);
    PitRadio::Update();
    Service();
    EXPECT_TRUE(Sounding(12));
    EXPECT_EQ(PitRadio::GetTimers().pitRequest, PitRadio::kDisarmed);

    // With a stop asked for, the same timer withdraws it.
    PitRadio::Restart();
    Player().GetComputerDriver().run.pitRequest = 1;
    PitRadio::GetTimers().pitRequest = Now();
    PitRadio::Update();
    Service();
    EXPECT_TRUE(Sounding(37));
    EXPECT_EQ(Player().GetComputerDriver().run.pitRequest, 0);
}

TEST_F(PitRadioTest, AWarningIsSaidOnItsChangeToOnAndNotRetried)
{
    PitRadio::SetEngineOverheating(true);
    Service();
    EXPECT_TRUE(Sounding(30));
    EXPECT_TRUE(PitRadio::IsEngineOverheating());

    // Low fuel while the crew speaks: kept as on, and not said later.
    PitRadio::SetLowFuel(true);
    Service();
    EXPECT_FALSE(Sounding(45));
    PitRadio::StopMessage(30, nullptr);
    PitRadio::SetLowFuel(true);
    Service();
    EXPECT_FALSE(Sounding(45));
    PitRadio::SetLowFuel(false);
    PitRadio::SetLowFuel(true);
    Service();
    EXPECT_TRUE(Sounding(45));
}

TEST_F(PitRadioTest, ARainyRaceOnDryTyresCallsForWetsOnceAnHour)
{
    Weather::hasBeenWet = true;
    PitRadio::CheckWetTyres();
    EXPECT_FLOAT_EQ(PitRadio::GetTimers().wetTyres, Now() + 20.0f);

    // Not raining enough: looked at again a minute later.
    Weather::rain = 0.1f;
    At(121.0);
    PitRadio::CheckWetTyres();
    EXPECT_FLOAT_EQ(PitRadio::GetTimers().wetTyres, Now() + 60.0f);
    EXPECT_EQ(PitPlan::GetWetMoveCount(), 0);

    Weather::rain = 0.5f;
    At(182.0);
    PitRadio::CheckWetTyres();
    EXPECT_EQ(PitRadio::GetPlayCount(94), 1);
    EXPECT_FLOAT_EQ(PitRadio::GetTimers().wetTyres, Now() + 3600.0f);
    EXPECT_EQ(PitPlan::GetWetMoveCount(), 1);

    // On wets already, nothing is asked for.
    PitPlan::GetCurrentCompound(0).wet = true;
    PitPlan::GetCurrentCompound(1).wet = true;
    At(3800.0);
    PitRadio::CheckWetTyres();
    EXPECT_EQ(PitRadio::GetPlayCount(94), 1);
    EXPECT_FLOAT_EQ(PitRadio::GetTimers().wetTyres, Now() + 60.0f);
}

} // namespace
} // namespace sound_manager_test
