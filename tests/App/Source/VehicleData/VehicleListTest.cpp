// The vehicle list: the scan of ".car" files, the entry reader with its INCLUDE lines,
// the model-id registry and the lookups.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Writes ".car" files under GameData/Teams, lets LoadVehicleList read them into the list RaceSetup
// holds, and checks the entries and the lookups on them. An entry is read line by line, so the
// order of keys and INCLUDE lines can change the result, and many of the expected values rest on
// that. Include and file names are resolved from the folder of the file that holds the line. The
// last test needs no list: it fills a VehicleInfo by hand and asks it about gGameDatabase.
class VehicleListTest : public testing_support::ProgramTest {
protected:
    void WriteCar(const std::string& relative, const std::string& text)
    {
        WriteContentFile("GameData/Teams/" + relative, text);
    }

    // Loads a list of exactly one car and returns it.
    const VehicleInfo& LoadOne(const std::string& text)
    {
        WriteCar("Test/Test.car", text);
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(RaceSetup::LoadVehicleList(), 1);
        // Static, so the reference returned for a failed load stays valid and the caller's checks
        // fail without a null pointer being read.
        static const VehicleInfo kNone;
        const VehicleInfo* info = RaceSetup::GetVehicleAt(0);
        return info ? *info : kNone;
    }
};

TEST_F(VehicleListTest, FilesOfTheSameNameGiveOneEntryTheFirstInScanOrder)
{
    WriteCar("B/Car.car", "Team=\"Second\"\n");
    WriteCar("A/CAR.CAR", "Team=\"First\"\n");
    WriteCar("C/Other.car", "Team=\"Other\"\nNumber=\"9\"\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
    // B was written first, but the scan reaches A first and its entry stays. The names match
    // although their case differs, and the stored path is in capitals. Tracks with equal names do
    // the opposite and take the later path.
    EXPECT_STREQ(RaceSetup::GetVehicleAt(0)->team, "First");
    EXPECT_EQ(RaceSetup::GetVehicleAt(0)->filePath, "GAMEDATA/TEAMS/A/CAR.CAR");
    EXPECT_STREQ(RaceSetup::GetVehicleAt(1)->team, "Other");
    EXPECT_EQ(RaceSetup::GetVehicleAt(2), nullptr);
    EXPECT_EQ(RaceSetup::GetVehicleAt(-1), nullptr);
}

TEST_F(VehicleListTest, EntryKeysFollowTheirReadingRules)
{
    struct Case {
        const char* what;
        const char* text;
        std::function<void(const VehicleInfo&)> check;
    };
    // Several rows depend on the order of the keys. BodyTintR replaces the whole tint, so a green
    // value given before it is lost: 16 gives 0x100000 and blue adds 3, making 0x100003. PitGroup
    // beats Team in either order, because Team does not overwrite a pit group that is already set.
    const Case cases[] = {
        {"defaults", "Number=\"1\"\n",
         [](const VehicleInfo& v) {
             // Only the number is given here, so these are the values an entry has when its file
             // leaves the keys out; -1 stands for no id.
             EXPECT_EQ(v.bodyTint, 0x393939u);
             EXPECT_EQ(v.color, 0xFFFFFFFFu);
             EXPECT_EQ(v.modelId, -1);
             EXPECT_EQ(v.classId, -1);
             EXPECT_FLOAT_EQ(v.comparativeTime, 1.0f);
             EXPECT_FLOAT_EQ(v.steeringWheelAxis[2], 1.0f);
             EXPECT_FLOAT_EQ(v.displays[0].modesScale, 1.0f);
             EXPECT_TRUE(v.leftSideSteering);
         }},
        {"G before R is lost", "BodyTintG=200\nBodyTintR=16\nBodyTintB=3\n",
         [](const VehicleInfo& v) { EXPECT_EQ(v.bodyTint, 0x100003u); }},
        {"R, G, B in order", "BodyTintR=1\nBodyTintG=2\nBodyTintB=3\n",
         [](const VehicleInfo& v) { EXPECT_EQ(v.bodyTint, 0x010203u); }},
        {"missing description", "Number=\"12\"\nTeam=\"Blue Racing\"\n",
         [](const VehicleInfo& v) { EXPECT_STREQ(v.description, "#12 Blue Racing"); }},
        {"description kept", "Number=\"12\"\nDescription=\"Mine\"\n",
         [](const VehicleInfo& v) { EXPECT_STREQ(v.description, "Mine"); }},
        {"team after pit group keeps it", "PitGroup=\"Pits\"\nTeam=\"T\"\n",
         [](const VehicleInfo& v) { EXPECT_STREQ(v.pitGroup, "Pits"); }},
        {"pit group after team replaces it", "Team=\"T\"\nPitGroup=\"Pits\"\n",
         [](const VehicleInfo& v) { EXPECT_STREQ(v.pitGroup, "Pits"); }},
        {"mirror derived from eyepoint", "Eyepoint=(1.0,2.0,3.0)\n",
         [](const VehicleInfo& v) {
             // The eyepoint fills in the camera target and places the mirror 0.09 below it in the
             // second value and 0.95 in the third, about 1.91 and 2.05 here. The subtraction is
             // done in double and then rounded to float.
             EXPECT_FLOAT_EQ(v.cameraTarget[1], 2.0f);
             EXPECT_FLOAT_EQ(v.mirrorPos[1], static_cast<float>(2.0 - static_cast<double>(0.09f)));
             EXPECT_FLOAT_EQ(v.mirrorPos[2], static_cast<float>(3.0 - static_cast<double>(0.95f)));
         }},
        {"mirror before eyepoint survives", "MirrorPos=(5,6,7)\nCameraTarget=(8,8,8)\nEyepoint=(1,2,3)\n",
         [](const VehicleInfo& v) {
             // Values given before the eyepoint are kept, so the derived ones fill only what has
             // not been set.
             EXPECT_FLOAT_EQ(v.mirrorPos[1], 6.0f);
             EXPECT_FLOAT_EQ(v.cameraTarget[0], 8.0f);
         }},
        {"short tuple is ignored", "Eyepoint=(1,2)\n",
         [](const VehicleInfo& v) { EXPECT_FLOAT_EQ(v.mirrorPos[1], 0.0f); }},
        {"colour and comparative time", "Color=(1,2,3)\nComparativeTime=250\n",
         [](const VehicleInfo& v) {
             // Three colour parts get a full alpha of FF in front. The comparative time is a
             // percentage, so 250 becomes 2.5.
             EXPECT_EQ(v.color, 0xFF010203u);
             EXPECT_FLOAT_EQ(v.comparativeTime, 2.5f);
         }},
        {"files in the entry's folder", "HDVehicle=\"Phys.hdv\"\nCameraFile=\"\"\n2ndVEHFile=\"second.veh\"\n",
         [](const VehicleInfo& v) {
             // The physics file gets the entry's folder in capitals while its own name keeps its
             // case. An empty name stays empty and does not become the bare folder, and the second
             // vehicle file is put in capitals without a folder.
             EXPECT_EQ(v.physicsFile, "GAMEDATA/TEAMS/TEST/Phys.hdv");
             EXPECT_STREQ(v.GetHDVehicleFile(), "GAMEDATA/TEAMS/TEST/Phys.hdv");
             EXPECT_EQ(v.cameraFile, "");
             EXPECT_EQ(v.secondVehicleFile, "SECOND.VEH");
         }},
        {"track liveries in reverse order", "TrackLivery=\" Ring , Red \"\nTrackLivery=\"Oval,Blue\"\nTrackLivery=\"NoComma\"\n",
         [](const VehicleInfo& v) {
             // Three lines give two liveries, since the one without a comma is skipped. The later
             // line comes first, and the spaces around both names are trimmed.
             ASSERT_EQ(v.trackLiveries.size(), 2u);
             EXPECT_EQ(v.trackLiveries[0].trackName, "Oval");
             EXPECT_EQ(v.trackLiveries[1].trackName, "Ring");
             EXPECT_EQ(v.trackLiveries[1].liveryName, "Red");
         }},
        {"display and gauge keys",
         "Display2SpeedHeadingParams=LARGE,CENTER\nDisplay2SpeedPos=(10,20)\nDisplay1SessionRace=(3,4)\n"
         "HUDTachometerRange=(1,2,3,4)\nTachometerNeedle=(5,6,7,8)\n",
         [](const VehicleInfo& v) {
             // Display2 is displays[1], as the keys count from one. The heading line sets the size
             // and alignment, and the position line also switches the value on.
             EXPECT_EQ(v.displays[1].fields[1].headingSize, 2);
             EXPECT_EQ(v.displays[1].fields[1].headingAlignment, 2);
             EXPECT_EQ(v.displays[1].fields[1].valueOn, 1);
             EXPECT_EQ(v.displays[1].fields[1].valueY, 20);
             EXPECT_EQ(v.displays[0].sessionFlags, 4);
             // The third and fourth numbers of the range are kept in hudRange34, so its second
             // element is the 4.
             EXPECT_FLOAT_EQ(v.gauges[VehicleInfo::kTachometer].hudRange34[1], 4.0f);
             EXPECT_FLOAT_EQ(v.gauges[VehicleInfo::kTachometer].needle[3], 8.0f);
         }},
        // Texts longer than their fields are cut to the field and terminated.
        {"long texts are bounded", "Number=\"123456789012\"\nGenString=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n",
         [](const VehicleInfo& v) {
             // Seven characters and the terminator fit in the number, fifteen and the terminator
             // in genString.
             EXPECT_STREQ(v.number, "1234567");
             EXPECT_STREQ(v.genString, "ABCDEFGHIJKLMNO");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row writes the same Test.car, so the list is reset first and nothing is carried
        // over from the row before.
        RaceSetup::Reset();
        c.check(LoadOne(c.text));
    }
}

TEST_F(VehicleListTest, ModelIdsAreNeverSharedByTwoModelNames)
{
    WriteCar("A/A.car", "Number=\"1\"\nModel=\"Alpha\"\nModelID=\"7\"\n");
    WriteCar("B/B.car", "Number=\"2\"\nModel=\"Beta\"\nModelID=\"7\"\n");
    WriteCar("C/C.car", "Number=\"3\"\nModel=\"Alpha\"\nModelID=\"7\"\n");
    WriteCar("D/D.car", "Number=\"4\"\nModelID=\"9\"\nModel=\"Delta\"\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 4);
    // The first model name to use an id owns it. Alpha takes 7, Beta is refused and gets -1, and
    // the second Alpha car may share 7 because the name is the same.
    EXPECT_EQ(RaceSetup::GetVehicleAt(0)->modelId, 7);
    EXPECT_EQ(RaceSetup::GetVehicleAt(1)->modelId, -1);
    EXPECT_EQ(RaceSetup::GetVehicleAt(2)->modelId, 7);
    EXPECT_EQ(RaceSetup::GetVehicleAt(3)->modelId, -1); // ModelID before Model
    // Two entries have id 7, and the lookup returns the first of them. Delta's 9 was not kept, so
    // it finds nothing.
    EXPECT_EQ(RaceSetup::FindVehicleById(7), RaceSetup::GetVehicleAt(0));
    EXPECT_EQ(RaceSetup::FindVehicleById(9), nullptr);
}

TEST_F(VehicleListTest, ListIsSortedByNumberWithTheSecondHalfFirstOnTies)
{
    WriteCar("A/A.car", "Number=\"5\"\n");
    WriteCar("B/B.car", "Number=\"5\"\n");
    WriteCar("C/C.car", "Number=\"2\"\n");
    WriteCar("D/D.car", "Number=\"X\"\n"); // not numeric: 0
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 4);
    // The numbers in this order are 0, 2, 5 and 5. B stands before A although A is scanned first,
    // so equal numbers do not keep the scan order.
    const char* expected[] = {"D.CAR", "C.CAR", "B.CAR", "A.CAR"};
    for (int i = 0; i < 4; ++i) {
        const std::string& path = RaceSetup::GetVehiclePath(i);
        EXPECT_EQ(path.substr(path.size() - 5), expected[i]) << i;
    }
}

TEST_F(VehicleListTest, LookupsSelectTheCurrentVehicle)
{
    WriteCar("A/Alpha.car", "Number=\"1\"\n");
    WriteCar("B/Beta.car", "Number=\"2\"\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
    EXPECT_EQ(RaceSetup::FindVehicleIndex("gamedata/teams/b/beta.car"), 1);
    EXPECT_EQ(RaceSetup::FindVehicleIndex(nullptr), -1);
    // GetVehicle also makes the entry it finds the current one, which is why the unknown name
    // below returns entry 1. Null as the name gives null instead.
    EXPECT_EQ(RaceSetup::GetVehicle("GAMEDATA/TEAMS/B/BETA.CAR"), RaceSetup::GetVehicleAt(1));
    // A name not in the list yields the current entry, not null.
    EXPECT_EQ(RaceSetup::GetVehicle("nothing.car"), RaceSetup::GetVehicleAt(1));
    EXPECT_EQ(RaceSetup::GetVehicle(nullptr), nullptr);
    RaceSetup::SelectVehicleByPrefix("alp");
    EXPECT_EQ(RaceSetup::GetCurrentVehicle(), RaceSetup::GetVehicleAt(0));
    RaceSetup::SelectVehicleByPrefix("Beta");
    // A prefix that matches nothing makes entry 0 current again and does not keep Beta.
    RaceSetup::SelectVehicleByPrefix("Gamma");
    EXPECT_EQ(RaceSetup::GetCurrentVehicle(), RaceSetup::GetVehicleAt(0));
    // Part of a path is enough here, without the extension and in any case.
    EXPECT_EQ(RaceSetup::FindVehicleByFile("b/beta"), RaceSetup::GetVehicleAt(1));
}

TEST_F(VehicleListTest, IncludesResolveRelativeToTheIncludingFile)
{
    // "Sub/Deeper.inc" is looked for below Shared, where this file lies, not in the car's folder.
    WriteContentFile("GameData/Shared/Base.inc", "INCLUDE=\"Sub/Deeper.inc\"\nTeam=\"Base\"\n");
    WriteContentFile("GameData/Shared/Sub/Deeper.inc", "Make=\"Deep\"\nHDVehicle=\"x.hdv\"\n");
    // From GameData/Teams/Test two steps up lead to GameData, and the "." step is dropped, which
    // gives GameData/Shared/Base.inc.
    const VehicleInfo& v = LoadOne("INCLUDE=\"..\\..\\Shared\\.\\Base.inc\"\nNumber=\"3\"\n");
    EXPECT_STREQ(v.team, "Base");
    EXPECT_STREQ(v.make, "Deep");
    // The folder is that of the include holding the line, not that of the car.
    EXPECT_EQ(v.physicsFile, "GAMEDATA/SHARED/SUB/x.hdv");
    // Reading goes on with the next line once an include is finished.
    EXPECT_STREQ(v.number, "3");
}

TEST_F(VehicleListTest, IncludesOutsideTheGameDataOrLoopingAreSkipped)
{
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    // Lies beside GameData in the content folder. Three steps up from Teams/Loop reach it, so the
    // team would be "Leaked" if that include were followed.
    WriteContentFile("Secret.txt", "Team=\"Leaked\"\n");
    WriteContentFile("GameData/Teams/Loop/B.inc", "INCLUDE=\"A.car\"\nMake=\"FromB\"\n");
    // A names itself and also B, which names A again, so both a direct and an indirect loop are
    // tried. The other includes leave the game data by three steps, by four steps and by two
    // absolute paths.
    WriteContentFile("GameData/Teams/Loop/A.car",
                     "INCLUDE=\"A.car\"\nINCLUDE=\"B.inc\"\nINCLUDE=\"..\\..\\..\\Secret.txt\"\n"
                     "INCLUDE=\"..\\..\\..\\..\\Secret.txt\"\nINCLUDE=\"/etc/passwd\"\nINCLUDE=\"C:\\Secret.txt\"\n"
                     "Number=\"1\"\nTrackLivery=\"Ring,Red\"\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
    const VehicleInfo& v = *RaceSetup::GetVehicleAt(0);
    // Skipping B's include of A does not end B: its next line is still read.
    EXPECT_STREQ(v.make, "FromB");
    EXPECT_STREQ(v.team, "");
    // A file already being read is not read again inside itself.
    EXPECT_EQ(v.trackLiveries.size(), 1u);
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("already being read"), std::string::npos);
    EXPECT_NE(trace.find("outside the game data"), std::string::npos);
}

TEST_F(VehicleListTest, IncludesNestAtMostEightDeep)
{
    // L1 .. L8 are eight nested includes below the entry's file; L9 would be the ninth.
    for (int i = 1; i <= 9; ++i) {
        char name[64];
        char text[128];
        std::snprintf(name, sizeof(name), "GameData/Teams/Deep/L%d.inc", i);
        // Each file includes the next one before its own key. Only L8 and L9 set a value, so the
        // two fields tell how deep the reading went.
        std::snprintf(text, sizeof(text), "INCLUDE=\"L%d.inc\"\n%s\n", i + 1,
                      i == 8 ? "Valves=8" : i == 9 ? "Horsepower=9" : "");
        WriteContentFile(name, text);
    }
    const VehicleInfo& v = LoadOne("INCLUDE=\"..\\Deep\\L1.inc\"\n");
    // The eighth include was read. The ninth was skipped without failing the entry, so horsepower
    // keeps its 0.
    EXPECT_EQ(v.valves, 8);
    EXPECT_EQ(v.horsepower, 0);
}

TEST_F(VehicleListTest, CategoryAndNationalityComeFromTheGameDatabase)
{
    VehicleInfo v;
    std::snprintf(v.classes, sizeof(v.classes), "%s", "Series GT3 Pro");
    std::snprintf(v.driver[0], sizeof(v.driver[0]), "%s", "Ann Driver");
    char name[8];
    char value[8];
    // Without a "Category" section the name is empty and the value is a dash.
    EXPECT_EQ(v.GetCategoryNames(name, sizeof(name), value, sizeof(value), false), 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "-");
    EXPECT_STREQ(v.GetNationality(), "Custom");

    ConfigNode* categories = gGameDatabase.AddNode("Category", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("Formula", "Open", "Test.gdb", categories);
    gGameDatabase.AddNode("gt3", "Grand Touring", "Test.gdb", categories);
    EXPECT_EQ(v.GetCategoryNames(name, sizeof(name), value, sizeof(value), false), 2);
    // The class word GT3 matches the key gt3 without regard to case, and the name is given as the
    // database writes it.
    EXPECT_STREQ(name, "gt3");
    EXPECT_STREQ(value, "Grand T"); // cut to the buffer
    // Touring is part of a category's value but of no category's key, so the entry falls back to
    // "Default". That word and its terminator just fill the eight bytes.
    std::snprintf(v.classes, sizeof(v.classes), "%s", "Touring");
    EXPECT_EQ(v.GetCategoryNames(name, sizeof(name), value, sizeof(value), false), 3);
    EXPECT_STREQ(name, "Default");
    EXPECT_STREQ(value, "Default");

    // The nationality is read from a section named after the first driver. Before that section
    // existed the answer was "Custom".
    ConfigNode* driver = gGameDatabase.AddNode("Ann Driver", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("Nationality", "Nowhere", "Test.gdb", driver);
    EXPECT_STREQ(v.GetNationality(), "Nowhere");
}

} // namespace
