// The track list: the scan of scene files, their race databases under "SeasonRaces", the
// season order, the race lookups, the time-of-day table and storing the track in the
// player file.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Writes small scene files and race databases into the content folder, has LoadTrackList build the
// list that RaceSetup holds, and then checks what the lookups return. The list and the current
// track index are state shared by the RaceSetup calls, so the list is loaded before a track is
// looked up, and a track is selected before its strings, times or files are asked for. The last
// test also creates a player file, because the selected track is copied into it.
class TrackListTest : public testing_support::ProgramTest {
protected:
    // A scene file and, unless database is null, its race database beside it.
    void WriteTrack(const std::string& folder, const std::string& name, const char* database)
    {
        WriteContentFile("GameData/Locations/" + folder + "/" + name + ".TRK", "SceneFile=x.scn\n");
        if (database)
            WriteContentFile("GameData/Locations/" + folder + "/" + name + ".gdb", database);
    }
};

TEST_F(TrackListTest, ScenesBecomeTracksInSeasonOrder)
{
    // Alpha's database names Zeta's race before its own; Gamma has no race at all.
    WriteTrack("Alpha", "Alpha", "Zeta\n{\nTrackNameShort = Ze\n}\nAlpha\n{\nTrackNameShort = Al\nIGAID = 26\n}\n");
    WriteTrack("Gamma", "Gamma", nullptr);
    WriteTrack("Zeta", "Zeta", nullptr);
    ASSERT_EQ(RaceSetup::LoadTrackList(), 3);
    // Zeta gets index 0 because Alpha's database names its race first; Gamma, which no database
    // names, comes after the named races.
    EXPECT_STREQ(RaceSetup::GetTrackRaceId(0), "Zeta");
    EXPECT_STREQ(RaceSetup::GetTrackRaceId(1), "Alpha");
    EXPECT_STREQ(RaceSetup::GetTrackRaceId(2), "Gamma");
    // The checksum belongs to a track's own database file: Zeta has a race in Alpha's database but
    // no file beside its scene, so it stays at -1.
    EXPECT_EQ(RaceSetup::GetTrackAt(0)->databaseChecksum, -1);
    EXPECT_NE(RaceSetup::GetTrackAt(1)->databaseChecksum, -1);
    EXPECT_STREQ(RaceSetup::GetTrackAt(1)->scenePath, "GameData/Locations/Alpha/Alpha");
    EXPECT_EQ(RaceSetup::GetTrackPath(1), "GameData/Locations/Alpha/Alpha.TRK");

    RaceSetup::SelectTrackByRaceId("ALPHA");
    EXPECT_EQ(RaceSetup::GetCurrentTrackIndex(), 1);
    EXPECT_TRUE(RaceSetup::GetTrackChosen());
    RaceSetup::SelectTrackByRaceId("Delta"); // no such race: nothing changes
    EXPECT_EQ(RaceSetup::GetCurrentTrackIndex(), 1);
    EXPECT_EQ(RaceSetup::FindTrackByShortName("ze"), RaceSetup::GetTrackAt(0));
    // The folder and extension are ignored and case does not matter, so a path from elsewhere
    // still finds Gamma. An empty name gives -1.
    EXPECT_EQ(RaceSetup::FindTrackIndexByFileName("c:\\x\\gamma.trk"), 2);
    EXPECT_EQ(RaceSetup::FindTrackIndexByFileName(""), -1);
    EXPECT_FALSE(RaceSetup::HasTrackWithRaceId("Delta"));
    std::string ids;
    EXPECT_EQ(RaceSetup::BuildAdvertisingIdList(ids), 3);
    // Alpha's IGAID of 26 is 1a in hexadecimal, the form it takes in this text.
    EXPECT_EQ(ids, "01a");
}

// Names are compared without case, so Ring and RING become one entry with B's path. Both databases
// still count: EventName comes from A's file and VenueName from B's, under the same race.
TEST_F(TrackListTest, ScenesOfTheSameNameShareOneEntryTheLaterPathWins)
{
    WriteTrack("A", "Ring", "Ring\n{\nEventName = First\n}\n");
    WriteTrack("B", "RING", "Ring\n{\nVenueName = Second\n}\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    EXPECT_STREQ(RaceSetup::GetTrackAt(0)->scenePath, "GameData/Locations/B/RING");
    RaceSetup::SetCurrentTrackIndex(0);
    char text[32];
    EXPECT_EQ(RaceSetup::GetEventName(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "First");
    EXPECT_EQ(RaceSetup::GetVenueName(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "Second");
}

TEST_F(TrackListTest, SeasonRaceStringIsBoundedAndReportsMissingKeys)
{
    WriteTrack("Ring", "Ring", "Ring\n{\nTrackName = Long Ring Name\n}\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // A size of 1 leaves room for the terminator only, so the call succeeds with an empty string
    // and the second byte keeps its 'x'.
    EXPECT_EQ(RaceSetup::GetSeasonRaceString(buffer, 1, "TrackName", nullptr), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    // A race id picks the race without regard to case; null means the current track's race. Eight
    // bytes hold seven characters and the terminator, hence "Long Ri".
    EXPECT_EQ(RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), "TrackName", "ring"), 0);
    EXPECT_STREQ(buffer, "Long Ri");
    // The buffer is refilled because a missing key or an unknown race returns 1 and leaves it as
    // it was, which the 'x' shows.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), "Missing", nullptr), 1);
    EXPECT_EQ(RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), "TrackName", "Other"), 1);
    EXPECT_EQ(buffer[0], 'x');
    RaceSetup::SetCurrentTrackIndex(5); // no current track
    EXPECT_EQ(RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), "TrackName", nullptr), 1);
}

TEST_F(TrackListTest, TimeOfDayPicksTheNextSceneAndWrapsAtMidnight)
{
    WriteTrack("Ring", "Ring", "Ring\n{\nTimeOfDayScene\n{\nDawn = 6:00\nDay = 10:00\nDusk = 18:30\n}\n}\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);
    struct Case {
        float time;
        const char* scene;
        float sceneTime;
    };
    // Times are seconds since midnight, so 18:30 is 66600. The scene chosen is the first one
    // strictly later: 8:00 gives Day at 10:00, exactly 10:00 already gives Dusk, and 20:00 is past
    // them all and wraps to Dawn.
    const Case cases[] = {
        {8.0f * 3600.0f, "Day", 36000.0f},
        {20.0f * 3600.0f, "Dawn", 21600.0f},
        {10.0f * 3600.0f, "Dusk", 66600.0f},
        {0.0f, "Dawn", 21600.0f},
    };
    for (const Case& c : cases) {
        char scene[16] = "junk";
        EXPECT_FLOAT_EQ(RaceSetup::GetTimeOfDayScene(c.time, scene, sizeof(scene)), c.sceneTime) << c.time;
        EXPECT_STREQ(scene, c.scene) << c.time;
    }
    char scene[3];
    RaceSetup::GetTimeOfDayScene(0.0f, scene, sizeof(scene));
    EXPECT_STREQ(scene, "Da");
    // Without a current track the answer is the end of the day, 24 * 3600 = 86400, and an empty
    // scene name.
    RaceSetup::SetCurrentTrackIndex(-1);
    EXPECT_FLOAT_EQ(RaceSetup::GetTimeOfDayScene(0.0f, scene, sizeof(scene)), 86400.0f);
    EXPECT_STREQ(scene, "");
}

TEST_F(TrackListTest, StoringTheTrackRefusesScenePathsThatDoNotFit)
{
    // With this folder the scene path comes to 98 characters, 19 + 70 + 9, which is more than the
    // player file's field takes.
    const std::string longFolder(70, 'f');
    WriteTrack("Ring", "Ring", nullptr);
    WriteTrack(longFolder, "Long", nullptr);
    ASSERT_EQ(RaceSetup::LoadTrackList(), 2);
    ASSERT_EQ(gPlayerFile.Create("Driver"), 0);

    RaceSetup::SelectTrackByRaceId("Ring");
    ASSERT_EQ(RaceSetup::StoreTrackInPlayerFile(nullptr), 0);
    EXPECT_STREQ(gPlayerFile[pf::TrackFile].Get(), "GameData/Locations/Ring/Ring.TRK");
    EXPECT_STREQ(gPlayerFile[pf::AIDatabaseFile].Get(), "GameData/Locations/Ring/Ring.AIW");
    EXPECT_STREQ(gPlayerFile[pf::TrackDescription].Get(), "Ring");

    // Selecting the long track works, but storing it fails as a whole: the fields and the stored
    // race id still name Ring, with no cut path left behind.
    RaceSetup::SelectTrackByRaceId("Long");
    EXPECT_EQ(RaceSetup::StoreTrackInPlayerFile(nullptr), -1);
    EXPECT_STREQ(gPlayerFile[pf::TrackFile].Get(), "GameData/Locations/Ring/Ring.TRK");
    EXPECT_STREQ(RaceSetup::GetStoredRaceId(), "Ring");
}

} // namespace
