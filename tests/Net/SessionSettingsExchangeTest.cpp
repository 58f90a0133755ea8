// The host's settings record built from its profile, and the same record applied to a
// joining machine's profile.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Net/NetSessionSettings.h"
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using S = NetSessionSettings;
// Selects the multiplayer copy of options that the profile keeps once per game mode.
constexpr int kMp = kModeMultiplayer;

// Plays both ends of the exchange on one profile. BuildSessionSettings and ApplySessionSettings
// take only the record and work on the global profile, so a test acts as the host first, then
// changes or resets the same profile and acts as the joining machine.
class SessionSettingsExchangeTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        profile.SelectGameMode(kMp);
    }

    // One installed track, made current; a category makes it a hill climb or not.
    void InstallTrack(const char* category)
    {
        // The file has to exist before LoadTrackList looks for tracks.
        WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
        RaceSetup::LoadTrackList();
        ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
        RaceSetup::SetTrackRaceId(0, "Testring");
        RaceSetup::SetCurrentTrackIndex(0);
        // The race node bears the race ID given to the track above, and that is how the track
        // finds its category. With a null category the node is still made but has no Category
        // child, and the track counts as an ordinary one.
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        ConfigNode* race = gGameDatabase.AddNode("Testring", "", "Test.gdb", races);
        if (category)
            gGameDatabase.AddNode("Category", category, "Test.gdb", race);
        profile[pf::TrackFile].Set("Testring");
    }

    PlayerFile& profile = gPlayerFile;
};

// A host's profile whose every carried option differs from the defaults.
void SetHostOptions(PlayerFile& file)
{
    file.Mode(pf::Opponents, kMp).Set(7);
    file[pf::MaxMPPlayers].Set(20);
    file.Mode(pf::FuelConsumptionMultiplier, kMp).Set(3);
    file.Mode(pf::TireWearMultiplier, kMp).Set(2);
    file.Mode(pf::DamageMultiplier, kMp).Set(55);
    file.Mode(pf::FailureRate, kMp).Set(2);
    file.Mode(pf::Weather, kMp).Set(3);
    file.Mode(pf::FlagRules, kMp).Set(1);
    file[pf::ForceCockpitView].Set(1);
    file[pf::RealSeatPositions].Set(false);
    file[pf::AllowAIControl].Set(false);
    file[pf::TimescaleDedSessions].Set(true);
    file.Mode(pf::RaceLength, kMp).Set(0.5f);
    file[pf::RaceDistanceInLaps].Set(true);
    file[pf::ClassFilterIndex].Set(3u);
    file[pf::HalfRate].Set(1);
    file.Mode(pf::Reconnaissance, kMp).Set(1);
    file.Mode(pf::GridWalkthrough, kMp).Set(0);
    file.Mode(pf::StartMode, kMp).Set(1);
    file[pf::ReconPitOpen].Set(400);
    file[pf::ReconPitClosed].Set(200);
    file[pf::ForcePhysics].Set(8);
    // Travels as whole milliseconds, so 0.35 becomes 350 in the record.
    file[pf::CollisionThreshold].Set(0.35f);
    file[pf::DamageDynamics].Set(0);
    file.Mode(pf::RunPractice1, kMp).Set(false);
    file.Mode(pf::RunQualify2, kMp).Set(false);
    file.Mode(pf::RunSecondRace, kMp).Set(false);
    file.Mode(pf::AntilockBrakes, kMp).Set(1);
}

} // namespace

// Goes the whole way round: host profile to record, record checked byte by byte, profile reset,
// record applied, profile checked. The offsets are plain numbers here, so a field constant that
// moved would be noticed even if both directions still agreed with each other.
TEST_F(SessionSettingsExchangeTest, BuildThenApplyGivesTheJoiningProfileTheHostsOptions)
{
    InstallTrack(nullptr);
    profile[pf::GDB].Set("GameData/Seasons/Base.gdb");
    SetHostOptions(profile);
    NetSessionSettings settings;
    NetComm::BuildSessionSettings(settings);

    EXPECT_EQ(settings.GetTrack(), "Testring");
    // The profile holds a path, but only the file name goes into the record.
    EXPECT_EQ(settings.GetGameDatabase(), "Base.gdb");
    const uint8_t* bytes = settings.Bytes();
    EXPECT_EQ(bytes[101], 7);
    EXPECT_EQ(bytes[103], 20);
    EXPECT_EQ(bytes[104], 3);
    EXPECT_EQ(bytes[105], 2);
    EXPECT_EQ(bytes[106], 55);
    EXPECT_EQ(bytes[107], 2);
    EXPECT_EQ(bytes[109], 3);
    EXPECT_EQ(bytes[110], 1);
    EXPECT_EQ(bytes[111], 1);
    EXPECT_EQ(bytes[112], 0);
    EXPECT_EQ(bytes[113], 1);
    EXPECT_EQ(bytes[114], 0);
    EXPECT_EQ(settings.F32(92), 0.5f);
    EXPECT_EQ(settings.I32(144), 1);
    EXPECT_EQ(settings.I32(156), 3);
    // Force physics 8, half rate, reconnaissance and the rolling start.
    EXPECT_EQ(bytes[448], 0x08);
    // 0x0B is 1 + 2 + 8, one bit for each of the three options. The grid walkthrough was set to 0
    // and adds no bit.
    EXPECT_EQ(bytes[449], 0x0B);
    EXPECT_EQ(settings.I16(450), 400);
    EXPECT_EQ(settings.I16(452), 200);
    // 350 is 0x015E, so 0x5E comes first and 0x01 after it.
    EXPECT_EQ(bytes[454], 350 & 0xFF);
    EXPECT_EQ(bytes[455], 350 >> 8);
    // The host is not a dedicated one and damage dynamics is off, so neither sets its bit.
    EXPECT_EQ(bytes[421], 0);
    // The three zeros are the sessions that SetHostOptions switched off; the other four keep their
    // default of on.
    const uint8_t runs[7] = {0, 1, 1, 0, 1, 1, 0};
    EXPECT_EQ(std::memcmp(bytes + 430, runs, 7), 0);
    // Read after the build, which rewrites this mask from the host's own aids, and before the
    // reset below, which would lose it.
    const int32_t hostAids = profile[pf::MultiAllowedAids].Get();
    EXPECT_EQ(settings.I16(428), static_cast<int16_t>(hostAids));

    // A second profile with the defaults takes every applied value.
    profile.Reset();
    // From here on, a value that differs from the defaults can only have come out of the record.
    profile.SelectGameMode(kMp);
    NetComm::ApplySessionSettings(settings);
    EXPECT_EQ(profile.Mode(pf::Opponents, kMp).Get(), 7);
    EXPECT_EQ(profile[pf::MaxMPPlayers].Get(), 20);
    EXPECT_EQ(profile.Mode(pf::FuelConsumptionMultiplier, kMp).Get(), 3);
    EXPECT_EQ(profile.Mode(pf::TireWearMultiplier, kMp).Get(), 2);
    EXPECT_EQ(profile.Mode(pf::DamageMultiplier, kMp).Get(), 55);
    EXPECT_EQ(profile.Mode(pf::FailureRate, kMp).GetNumber(), 2);
    EXPECT_EQ(profile.Mode(pf::Weather, kMp).GetNumber(), 3);
    EXPECT_EQ(profile.Mode(pf::FlagRules, kMp).GetNumber(), 1);
    EXPECT_EQ(profile[pf::ForceCockpitView].Get(), 1);
    // The host sent 0 for this one at byte 112, yet the default of true remains: the seat option
    // is carried but not applied.
    EXPECT_TRUE(profile[pf::RealSeatPositions].Get());
    EXPECT_FALSE(profile[pf::AllowAIControl].Get());
    EXPECT_TRUE(profile[pf::TimescaleDedSessions].Get());
    EXPECT_EQ(profile.Mode(pf::RaceLength, kMp).Get(), 0.5f);
    EXPECT_TRUE(profile[pf::RaceDistanceInLaps].Get());
    EXPECT_EQ(profile[pf::ClassFilterIndex].Get(), 3u);
    EXPECT_EQ(profile[pf::HalfRate].Get(), 1);
    EXPECT_EQ(profile.Mode(pf::Reconnaissance, kMp).Get(), 1);
    EXPECT_EQ(profile.Mode(pf::GridWalkthrough, kMp).Get(), 0);
    EXPECT_EQ(profile.Mode(pf::StartMode, kMp).Get(), 1);
    EXPECT_EQ(profile[pf::ReconPitOpen].Get(), 400);
    EXPECT_EQ(profile[pf::ReconPitClosed].Get(), 200);
    // Applied only because the force physics value 8 travels in the record and holds the bit that
    // permits it.
    EXPECT_FLOAT_EQ(profile[pf::CollisionThreshold].Get(), 0.35f);
    EXPECT_EQ(profile[pf::DamageDynamics].Get(), 0);
    // The record has 16 bits for the mask, so it comes back as the sign-extended low half of the
    // host's value.
    EXPECT_EQ(profile[pf::MultiAllowedAids].Get(), static_cast<int16_t>(hostAids));
    EXPECT_FALSE(profile.Mode(pf::RunPractice1, kMp).Get());
    EXPECT_TRUE(profile.Mode(pf::RunQualify, kMp).Get());
    EXPECT_FALSE(profile.Mode(pf::RunQualify2, kMp).Get());
    EXPECT_FALSE(profile.Mode(pf::RunSecondRace, kMp).Get());
    // The multiplayer block is the race's working copy again.
    EXPECT_EQ(profile.Working(pf::Opponents).Get(), 7);
}

TEST_F(SessionSettingsExchangeTest, AppliedValuesKeepToTheOptionsRanges)
{
    // A record byte can hold up to 255, more than many options allow. Here 200 opponents end at
    // the top of this range, 19, and a damage of 250 ends at 100.
    profile.Mode(pf::Opponents, kMp).SetRange(0, 19);
    NetSessionSettings settings;
    settings.SetU8(S::kOpponents, 200);
    settings.SetU8(S::kDamageMultiplier, 250);
    NetComm::ApplySessionSettings(settings);
    EXPECT_EQ(profile.Mode(pf::Opponents, kMp).Get(), 19);
    EXPECT_EQ(profile.Mode(pf::DamageMultiplier, kMp).Get(), 100);
}

TEST_F(SessionSettingsExchangeTest, TheCollisionThresholdIsAppliedOnlyWhenItsBitIsSet)
{
    profile[pf::CollisionThreshold].Set(0.5f);
    NetSessionSettings settings;
    // The record holds 350 for both calls; only the physics flags differ between them.
    settings.SetU16(S::kCollisionThresholdMs, 350);
    NetComm::ApplySessionSettings(settings);
    EXPECT_FLOAT_EQ(profile[pf::CollisionThreshold].Get(), 0.5f);
    // Replaces the whole flag word, so no other physics bit is set during the second call.
    settings.SetU16(S::kPhysicsFlags, S::kForceCollisionThreshold);
    NetComm::ApplySessionSettings(settings);
    EXPECT_FLOAT_EQ(profile[pf::CollisionThreshold].Get(), 0.35f);
}

TEST_F(SessionSettingsExchangeTest, AHillClimbHostSendsNoFlagsNoWalkthroughAndNoExtraSessions)
{
    InstallTrack("Hillclimb");
    SetHostOptions(profile);
    // SetHostOptions leaves the walkthrough and the second qualifying off. They are switched on
    // here, so that zeros in the record must come from the hill climb rule and not from the
    // profile.
    profile.Mode(pf::GridWalkthrough, kMp).Set(1);
    profile.Mode(pf::RunPractice2, kMp).Set(true);
    profile.Mode(pf::RunWarmup, kMp).Set(true);
    profile.Mode(pf::RunQualify2, kMp).Set(true);
    NetSessionSettings settings;
    NetComm::BuildSessionSettings(settings);
    EXPECT_EQ(settings.U8(S::kFlagRules), 0);
    EXPECT_EQ(settings.U16(S::kPhysicsFlags) & (S::kPhysicsReconnaissance | S::kPhysicsGridWalkthrough), 0);
    EXPECT_EQ(settings.U8(S::kRunSessions + S::kPractice2), 0);
    EXPECT_EQ(settings.U8(S::kRunSessions + S::kQualify2), 0);
    EXPECT_EQ(settings.U8(S::kRunSessions + S::kWarmup), 0);
    // The rule drops only the extra sessions; the first qualifying still runs.
    EXPECT_EQ(settings.U8(S::kRunSessions + S::kQualify), 1);

    // Without this the race node with the hill climb category would still be there when the track
    // is installed again under the same ID.
    gGameDatabase.Reset();
    InstallTrack("ROAD");
    NetComm::BuildSessionSettings(settings);
    // The profile is unchanged since the first build, so the track's category alone brings the
    // flags and the warmup back.
    EXPECT_EQ(settings.U8(S::kFlagRules), 1);
    EXPECT_EQ(settings.U8(S::kRunSessions + S::kWarmup), 1);
}

TEST_F(SessionSettingsExchangeTest, TheDataRateFollowsTheConnectionType)
{
    // Widened so that type 7 reaches the build as it is instead of being clamped to a known type.
    profile[pf::NetConnectionType].SetRange(static_cast<MultiConnectionType>(0), static_cast<MultiConnectionType>(9));
    // Types 1 to 4 have rates of their own; 0 and 7 both fall back to 6.
    const struct {
        int type;
        int rate;
    } rows[] = {{1, 8}, {2, 12}, {3, 14}, {4, 32}, {0, 6}, {7, 6}};
    for (const auto& row : rows) {
        profile[pf::NetConnectionType].Set(row.type);
        NetSessionSettings settings;
        NetComm::BuildSessionSettings(settings);
        EXPECT_EQ(settings.U8(S::kDataRate), row.rate) << "type " << row.type;
        // Building is not read-only: the chosen rate is also stored in the host's profile.
        EXPECT_EQ(profile[pf::NetDataRateMax].Get(), row.rate);
    }
    // Clamped to the option's range.
    profile[pf::NetDataRateMax].SetRange(10, 20);
    profile[pf::NetConnectionType].Set(4);
    NetSessionSettings settings;
    NetComm::BuildSessionSettings(settings);
    // Type 4 asks for 32, the option stops at 20, and the record carries the clamped value.
    EXPECT_EQ(settings.U8(S::kDataRate), 20);
}

TEST_F(SessionSettingsExchangeTest, APlayerHostAllowsAidsByItsOwnValuesAndAServerByItsSwitches)
{
    // Reads one aid's bit from the profile at the time of the call, so the same lambda serves
    // after each build.
    const auto allowed = [&](int aid) { return (profile[pf::MultiAllowedAids].Get() >> aid) & 1; };
    // Starts with every bit set, so that each 0 found below is a bit the build cleared.
    profile[pf::MultiAllowedAids].Set(-1);
    profile.Mode(pf::AntilockBrakes, kMp).Set(1);
    profile.Mode(pf::ThrottleControl, kMp).Set(0);
    profile.Mode(pf::StabilityControl, kMp).Set(1);
    // The multiplayer block keeps drift control at 2; a profile that allows 0 shows
    // that the host's own value decides.
    profile.Mode(pf::DriftControl, kMp).SetRange(static_cast<DrivingAidValue>(0), static_cast<DrivingAidValue>(2));
    profile.Mode(pf::DriftControl, kMp).Set(0);
    NetSessionSettings settings;
    NetComm::BuildSessionSettings(settings);
    for (const int aid : {7, 8, 5, 9, 0, 11})
        EXPECT_EQ(allowed(aid), 0) << "aid " << aid;
    for (const int aid : {10, 1, 2})
        EXPECT_EQ(allowed(aid), 1) << "aid " << aid;
    EXPECT_EQ(settings.I16(S::kAllowedAids), static_cast<int16_t>(profile[pf::MultiAllowedAids].Get()));
    EXPECT_FALSE(settings.HasFlag(S::kFlagDedicated));

    // The same profile is now built as a dedicated server's. The aids come from the server's
    // switches, no longer from the driving aid values set above.
    NetComm::SetMode(kNetDedicatedHost);
    DedicatedServer::SessionSettings& server = DedicatedServer::Instance().EditSessionSettings();
    server.gameDatabase = "Server/League.gdb";
    std::fill(std::begin(server.aidAllowed), std::end(server.aidAllowed), false);
    server.aidAllowed[7] = true;
    server.aidAllowed[3] = true;
    server.sessionRaceLaps = 2;
    profile[pf::RaceDistanceInLaps].Set(false);
    NetComm::BuildSessionSettings(settings);
    // Aid 10 is allowed although its switch is off, just as it was for the player host. Aid 6 is
    // left out of the comparison.
    for (int aid = 0; aid < 12; ++aid) {
        if (aid != 6) {
            EXPECT_EQ(allowed(aid), aid == 7 || aid == 3 || aid == 10 ? 1 : 0) << "aid " << aid;
        }
    }
    EXPECT_TRUE(settings.HasFlag(S::kFlagDedicated));
    EXPECT_EQ(settings.GetGameDatabase(), "League.gdb");
    // The server's lap setting of 2 arrives as 1, because the field only says whether laps count.
    // The profile says false, so the value is the server's.
    EXPECT_EQ(settings.I32(S::kRaceDistanceInLaps), 1);
}

TEST_F(SessionSettingsExchangeTest, PitRulesAndTheArcadeFlagNeedTheirFeatures)
{
    // Switched off explicitly, so the outcome does not depend on which features are enabled at the
    // start.
    for (const char* feature : {"FORCEDPITSTOP", "SUPERPOLE", "RCADE"})
        gGame.SetFeatureEnabled(feature, false);
    profile.Mode(pf::ForcePitStop, kMp).Set(true);
    profile.Mode(pf::SuperPole, kMp).Set(true);
    NetComm::SetArcadeFlag(true);
    NetSessionSettings settings;
    NetComm::BuildSessionSettings(settings);
    EXPECT_EQ(settings.U8(S::kForcedPitStop), 0);
    EXPECT_EQ(settings.U8(S::kSuperPole), 0);
    EXPECT_EQ(settings.U8(S::kArcadeFlag), 0);

    gGame.EnableFeature("FORCEDPITSTOP");
    gGame.EnableFeature("SUPERPOLE");
    NetComm::BuildSessionSettings(settings);
    EXPECT_EQ(settings.U8(S::kForcedPitStop), 1);
    EXPECT_EQ(settings.U8(S::kSuperPole), 1);

    // A client without the arcade feature drops the host's arcade flag, and takes the
    // pit rules into its profile and its session.
    settings.SetU8(S::kArcadeFlag, 1);
    // Cleared first, so that finding it true after the call proves the record set it.
    profile.Mode(pf::ForcePitStop, kMp).Set(false);
    NetComm::ApplySessionSettings(settings);
    // The flag was set to true at the top of the test, so applying the record has to clear it and
    // not merely leave it alone.
    EXPECT_FALSE(NetComm::GetArcadeFlag());
    EXPECT_TRUE(profile.Mode(pf::ForcePitStop, kMp).Get());
    EXPECT_EQ(NetComm::GetSessionForcedPitStop(), 1);
    EXPECT_EQ(NetComm::GetSessionSuperPole(), 1);

    gGame.EnableFeature("RCADE");
    // The same record again: the feature alone decides whether its arcade flag is taken.
    NetComm::ApplySessionSettings(settings);
    EXPECT_TRUE(NetComm::GetArcadeFlag());
}

TEST_F(SessionSettingsExchangeTest, AReceivedTrackWithoutATerminatorIsReadAsItsFirst31Characters)
{
    // The file bears exactly the 31 characters that remain when a full field is cut, so the track
    // is found only if the text ends there.
    WriteContentFile("GameData/Locations/Long/" + std::string(31, 'L') + ".TRK", "SceneFile=x.scn\n");
    RaceSetup::LoadTrackList();
    ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
    // No track is current beforehand, so index 0 at the end must be the work of
    // ApplySessionSettings.
    RaceSetup::SetCurrentTrackIndex(-1);
    NetSessionSettings settings;
    std::memset(settings.Bytes() + S::kTrack, 'L', S::kTrackSize);
    // This field has no zero either, so a read that ran on would pick up 'G' characters and match
    // no track.
    std::memset(settings.Bytes() + S::kGameDatabase, 'G', S::kGameDatabaseSize);
    NetComm::ApplySessionSettings(settings);
    EXPECT_EQ(RaceSetup::GetCurrentTrackIndex(), 0);
}

// The allowed cars travel completed: a class chosen without models arrives with every
// model of it, while the host's own filter keeps what was chosen in it.
TEST_F(SessionSettingsExchangeTest, TheAllowedCarsTravelCompletedAndTheHostsFilterStaysAsChosen)
{
    ConfigNode* classes = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
    gGameDatabase.AddNode("ID", "3", "test", gGameDatabase.AddNode("GTA", "GT A", "test", classes));
    gGameDatabase.AddNode("ID", "5", "test", gGameDatabase.AddNode("OTH", "Others", "test", classes));
    // Two models belong to GTA and the third to another class, so a completed GTA entry must hold
    // two vehicles, not three.
    WriteContentFile("GameData/Teams/T/C1.car", "Number=\"1\"\nClasses=\"GTA\"\nModel=\"A-Car\"\nModelID=9\n");
    WriteContentFile("GameData/Teams/T/C2.car", "Number=\"2\"\nClasses=\"GTA\"\nModel=\"A-Car2\"\nModelID=12\n");
    WriteContentFile("GameData/Teams/T/C3.car", "Number=\"3\"\nClasses=\"OTH\"\nModel=\"O-Car\"\nModelID=50\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 3);
    ASSERT_EQ(CarClassManager::Load(), 0);
    CarSelection& hostFilter = CarClassManager::GetCurrentFilter();
    hostFilter.Clear();
    // Adds the class without naming any of its models.
    hostFilter.AddEntry("GTA", true);

    NetSessionSettings settings;
    // Filled with a nonzero byte, so that whatever the build fails to overwrite shows up in the
    // checks at the end.
    std::memset(settings.Bytes() + S::kAllowedCars, 0xEE, S::kAllowedCarsSize);
    NetComm::BuildSessionSettings(settings);

    CarSelection received;
    EXPECT_TRUE(received.DecodeBytes(settings.Bytes() + S::kAllowedCars, S::kAllowedCarsSize, nullptr).empty());
    ASSERT_EQ(received.CountEntries(), 1);
    CarSelectionClass* entry = received.FirstEntry();
    EXPECT_EQ(entry->GetClassName(), "GTA");
    EXPECT_EQ(entry->GetVehicles().size(), 2u);
    // Completion has to work on a copy: the host's live filter still lists no models.
    EXPECT_EQ(hostFilter.FirstEntry()->GetVehicles().size(), 0u);
    // The field holds the form and zeros after it, nothing left from before.
    EXPECT_EQ(settings.U8(S::kAllowedCars + 6), 0);
    EXPECT_EQ(settings.U8(S::kAllowedCars + S::kAllowedCarsSize - 1), 0);
}
