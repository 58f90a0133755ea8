// The garage's loading side: the current setup loaded over the player's car definition,
// the working copy, the automatic setup choices of the ".gal" file and the setup files
// given to each slot of a session.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// Drives the garage through real files: cars, setups and ".gal" lists are written to the test's
// folders, the session's slots are filled, and the garage's state and the files it leaves behind
// are checked. A test needs its cars written first, then LoadCars, then FillField, since slots
// refer to cars by their place in the loaded list. The garage is one shared instance that keeps
// its setup, current path and entry list between calls, so tests that rewrite the ".gal" file
// reset the session lists or reload them. The second fixture adds a computer car in slot 1 and the
// sources its setup can come from.
constexpr const char* kRaceId = "Testring";

// A definition with a fuel range of 20 steps, leaving step 3 chosen.
constexpr const char* kDefinition = "[GENERAL]\nFuelRange=(5, 5, 20)\nFuelSetting=3\n";

// Holds the writers and readers the tests share. Expected paths are built from the same functions
// and constants the garage uses, so a test does not depend on where the user folder lies.
class GarageTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The trace goes to the test's own user folder, where ReadTrace can find the messages some
        // tests look for.
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        SetPlatformFileSystemActive(1); // the content is mounted, as at start-up
        // The profile must exist before any path is asked for: its folder holds the working copy,
        // and its name becomes the name of the ".gal" file.
        ASSERT_EQ(gPlayerFile.Create("Driver"), 0);
        // Automatic entries are matched against this track, so an entry made with kRaceId is one
        // for the current event.
        gPlayerFile[pf::TrackDescription].Set(kRaceId);
    }

    static Garage& TheGarage() { return Garage::Instance(); }
    static std::string ProfileFolder() { return gPlayerFile.GetUserFolder(); }
    static std::string WorkingCopy() { return ProfileFolder() + Garage::kWorkingCopyName; }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        // The folder is made first because a stream does not create it and would fail without a
        // message.
        fs::create_directories(fs::path(path).parent_path());
        // Binary mode keeps line feeds as they are, so texts can be compared byte for byte. The
        // temporary stream closes here, before anything reads the file.
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadFile(const std::string& path)
    {
        // A missing file reads as an empty string, so tests that care about the difference ask
        // fs::exists instead.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A car in "GameData/Teams/<folder>/" with its definition file; call LoadCars after.
    void WriteCar(const std::string& folder, const std::string& description, const std::string& classes,
                  const std::string& definition = kDefinition)
    {
        // The ".car" file names the definition through HDVehicle. The description is the key
        // CarIndex and the automatic entries use to find the car.
        WriteContentFile("GameData/Teams/" + folder + "/" + folder + ".car",
                         "Description=\"" + description + "\"\nClasses=\"" + classes + "\"\nHDVehicle=\"" + folder +
                             ".hdc\"\n");
        WriteContentFile("GameData/Teams/" + folder + "/" + folder + ".hdc", definition);
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so the test carries on
    // after the failure is recorded.
    static void LoadCars() { ASSERT_GT(RaceSetup::LoadVehicleList(), 0); }

    // The vehicle-list index of the car whose entry has that description.
    static int CarIndex(const char* description)
    {
        for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
            if (std::string(RaceSetup::GetVehicleAt(i)->description) == description)
                return i;
        // ASSERT macros need a function returning void, so the failure is recorded this way and -1
        // goes back to the caller.
        ADD_FAILURE() << "no car " << description;
        return -1;
    }

    // The field of a session: slot 0 the player's, then computer cars, each in the car of
    // that description.
    static void FillField(const char* playerCar, std::initializer_list<const char*> computerCars = {})
    {
        // Every slot needs both its car and its controller before the vehicle list is rebuilt
        // below, as the active count is taken from that rebuild.
        Slot& player = gDynMan.GetSlot(0);
        player.SetVehicleByIndex(CarIndex(playerCar));
        player.GetVehicle().SetController(kControllerLocalPlayer, false);
        int slot = 1;
        for (const char* car : computerCars) {
            gDynMan.GetSlot(slot).SetVehicleByIndex(CarIndex(car));
            gDynMan.GetSlot(slot).GetVehicle().SetController(kControllerComputer, false);
            ++slot;
        }
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        // Set again so that slot 0 is the player's when the local player is detected, whatever the
        // rebuild did with the earlier choice.
        gDynMan.SetPlayerVehicle(0);
        gDynMan.DetectLocalPlayer();
    }

    void WriteAutoLoadFile(const std::string& text)
    {
        std::string path;
        // The path comes from the garage itself, so the file lands exactly where
        // LoadAutoLoadEntries will look.
        ASSERT_TRUE(Garage::GetAutoLoadFilePath(path));
        WriteFile(path, text);
    }

    // Builds one entry in the exact layout the garage writes, including the empty line that ends
    // it. It serves both as input and as the expected file content, so a change of spacing or key
    // order here breaks the comparisons with the saved ".gal" file.
    static std::string Entry(const std::string& track, const std::string& classes, const std::string& vehicle,
                             int session, const std::string& file)
    {
        return "AutoLoadEntry\n{\n  Track=\"" + track + "\"\n  Classes=\"" + classes + "\"\n  Vehicle=\"" + vehicle +
               "\"\n  Session=" + std::to_string(session) + "\n  File=\"" + file + "\"\n}\n\n";
    }

    // Tells which source won: 3 is the definition's own choice, while the setup files in these
    // tests pick another step.
    static int FuelStep() { return TheGarage().GetSetup().GetSetting(kSettingFuel).chosenStep; }
};

// ---- Loading a setup ----

TEST_F(GarageTest, LoadSetupNeedsAPlayerSlotWithAVehicleEntry)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    const std::string setup = UserDir() + "/fast.svm";
    // The setup itself is readable, so the failures below can only come from the missing slot or
    // car.
    WriteFile(setup, "[GENERAL]\nFuelSetting=7\n");

    EXPECT_EQ(TheGarage().LoadSetup(setup.c_str(), true), 1) << "no player slot";

    gDynMan.SetPlayerVehicle(0); // a player slot without a car
    EXPECT_EQ(TheGarage().LoadSetup(setup.c_str(), true), 1) << "no vehicle entry";
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
}

TEST_F(GarageTest, ASetupFileThatCannotBeReadLeavesTheDefinitionsSetup)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");

    // The result 1 speaks of the setup file only. The definition has been loaded all the same,
    // with its 20 steps and step 3, but no name is taken and no working copy made.
    EXPECT_EQ(TheGarage().LoadSetup((UserDir() + "/missing.svm").c_str(), true), 1);
    EXPECT_EQ(FuelStep(), 3);
    EXPECT_EQ(TheGarage().GetSetup().GetSetting(kSettingFuel).stepCount, 20);
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
    EXPECT_FALSE(fs::exists(WorkingCopy()));

    // An empty path behaves like a missing file, which lets other tests load the bare definition
    // by passing "" or nullptr and accepting the 1.
    EXPECT_EQ(TheGarage().LoadSetup("", false), 1);
    EXPECT_EQ(FuelStep(), 3);
}

TEST_F(GarageTest, ADefinitionThatCannotBeReadFailsTheLoad)
{
    // The car entry is valid but names a definition that does not exist, while the setup file is
    // fine, so the 1 can only come from the definition.
    WriteContentFile("GameData/Teams/A/A.car", "Description=\"Car A\"\nHDVehicle=\"gone.hdc\"\n");
    LoadCars();
    FillField("Car A");
    const std::string setup = UserDir() + "/fast.svm";
    WriteFile(setup, "[GENERAL]\nFuelSetting=7\n");
    EXPECT_EQ(TheGarage().LoadSetup(setup.c_str(), true), 1);
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
}

TEST_F(GarageTest, ALoadedSetupIsUnmodifiedAndWithItsNameBecomesTheWorkingCopy)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    const std::string setup = UserDir() + "/fast.svm";
    const std::string text = "[GENERAL]\nFuelSetting=7\n";
    WriteFile(setup, text);

    // Set beforehand so that the 0 checked below is the load's work and not a leftover.
    TheGarage().GetSetup().modified = 1;
    EXPECT_EQ(TheGarage().LoadSetup(setup.c_str(), false), 0);
    EXPECT_EQ(FuelStep(), 7);
    EXPECT_EQ(TheGarage().GetSetup().modified, 0);
    // With false as the second argument the settings are used but the file does not become the
    // current setup, and no working copy appears.
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
    EXPECT_FALSE(fs::exists(WorkingCopy()));

    EXPECT_EQ(TheGarage().LoadSetup(setup.c_str(), true), 0);
    EXPECT_EQ(TheGarage().GetCurrentSetupPath(), setup);
    // The working copy is the file's text unchanged, not a setup written out again from memory.
    EXPECT_EQ(ReadFile(WorkingCopy()), text);

    // Taking the working copy itself by name keeps its content.
    EXPECT_EQ(TheGarage().LoadSetup(WorkingCopy().c_str(), true), 0);
    // Source and target are one file here. A copy that opened its target for writing first would
    // empty the text it was about to read.
    EXPECT_EQ(ReadFile(WorkingCopy()), text);
    EXPECT_EQ(FuelStep(), 7);
}

TEST_F(GarageTest, EachLoadStartsFromTheBareDefinition)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    const std::string setup = UserDir() + "/notes.svm";
    WriteFile(setup, "[GENERAL]\nNotes=\"Wet\"\nFuelSetting=9\n");
    ASSERT_EQ(TheGarage().LoadSetup(setup.c_str(), false), 0);
    ASSERT_EQ(TheGarage().LoadSetup(setup.c_str(), false), 0);
    // Two loads in a row must give the note once. If the second built on the first instead of on a
    // fresh definition, text from the first could remain in it.
    EXPECT_STREQ(TheGarage().GetSetup().notes.CStr(), "Wet");

    TheGarage().ResetSetup();
    EXPECT_EQ(FuelStep(), 3) << "back to the definition's choice";
}

TEST_F(GarageTest, ThePlayersUnitsOptionChoosesTheUnitLabels)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    const struct {
        int units;
        const char* pressure;
        const char* fuel;
    } cases[] = {{1, "psi", "gal"}, {0, "kPa", "L"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        gPlayerFile[pf::MeasurementUnits].Set(c.units);
        // The result is ignored because an empty path returns 1. The definition is still loaded,
        // and the labels checked below reflect the option just set.
        TheGarage().LoadSetup("", false);
        EXPECT_EQ(TheGarage().GetSetup().unitsFlag, c.units);
        EXPECT_STREQ(TheGarage().GetSetup().pressureUnit, c.pressure);
        EXPECT_STREQ(TheGarage().GetSetup().fuelUnit, c.fuel);
    }
}

// ---- The ".gal" file ----

TEST_F(GarageTest, AutoLoadEntriesAreReadUpToTheirEmptyLine)
{
    // Covers the loose forms the reader accepts: a header in any case, text after the session
    // number, and a last entry without closing brace or empty line. The stray File line follows
    // the empty line, so it belongs to no entry and must not change the first one.
    WriteAutoLoadFile("autoloadentry\n{\n  Track=\"Testring\"\n  Classes=\"GT\"\n  Vehicle=\"Car A\"\n"
                      "  Session=3,x\n  File=\"Setups\\a.svm\"\n}\n\n"
                      "  File=\"stray.svm\"\n"
                      "AUTOLOADENTRY\n{\n  Vehicle=\"Car B\"\n");
    TheGarage().LoadAutoLoadEntries();
    EXPECT_TRUE(TheGarage().AreEntriesLoaded());
    EXPECT_EQ(TheGarage().GetWorkingCopyPath(), WorkingCopy());
    ASSERT_EQ(TheGarage().GetEntries().GetCount(), 2);
    const AutoLoadEntry& first = *TheGarage().GetEntries().GetAt(0);
    EXPECT_STREQ(first.track.CStr(), "Testring");
    EXPECT_STREQ(first.classes.CStr(), "GT");
    EXPECT_STREQ(first.vehicle.CStr(), "Car A");
    EXPECT_EQ(first.session, 3);
    EXPECT_STREQ(first.file.CStr(), "Setups\\a.svm");
    const AutoLoadEntry& second = *TheGarage().GetEntries().GetAt(1);
    EXPECT_STREQ(second.vehicle.CStr(), "Car B");
    // The second entry has no Session line, so it keeps the default, just as its file name stays
    // empty.
    EXPECT_EQ(second.session, AutoLoadEntry::kSessionOther);
    EXPECT_STREQ(second.file.CStr(), "");

    // Reading again replaces the entries instead of adding to them.
    TheGarage().LoadAutoLoadEntries();
    EXPECT_EQ(TheGarage().GetEntries().GetCount(), 2);
}

TEST_F(GarageTest, AMissingAutoLoadFileGivesNoEntriesButCountsAsLoaded)
{
    TheGarage().LoadAutoLoadEntries();
    // Loaded means that the attempt was made, not that a file was found. The working copy's path
    // is set in this case too.
    EXPECT_TRUE(TheGarage().AreEntriesLoaded());
    EXPECT_EQ(TheGarage().GetEntries().GetCount(), 0);
    EXPECT_EQ(TheGarage().GetWorkingCopyPath(), WorkingCopy());
    std::string path;
    ASSERT_TRUE(Garage::GetAutoLoadFilePath(path));
    EXPECT_EQ(path, ProfileFolder() + "Driver.gal");
}

TEST_F(GarageTest, AnAutoLoadPathBeyond255CharactersIsNotUsed)
{
    const std::string name(150, 'n');
    // The name appears twice in the path, as folder and as file name, so 150 characters are enough
    // to pass 255 while each part remains a valid file name.
    ASSERT_EQ(gPlayerFile.Create(name.c_str()), 0);
    const std::string galPath = ProfileFolder() + name + ".gal";
    ASSERT_GT(galPath.size(), Garage::kMaxAutoLoadPathLength);
    // A matching entry is really there, so a count of 0 can only mean that the path was refused.
    WriteFile(galPath, Entry(kRaceId, "", "Car A", 6, "a.svm"));

    std::string path;
    EXPECT_FALSE(Garage::GetAutoLoadFilePath(path));
    TheGarage().LoadAutoLoadEntries();
    EXPECT_TRUE(TheGarage().AreEntriesLoaded());
    EXPECT_EQ(TheGarage().GetEntries().GetCount(), 0);
    EXPECT_NE(ReadTrace().find("too long"), std::string::npos);
}

TEST_F(GarageTest, ALineTooLongForTheReaderIsSkippedWhole)
{
    // Cut at the reader's 511 characters, the line's rest would read as a line of its
    // own and the file name as another, shorter one.
    const std::string prefix = "  File=\"";
    // The prefix has 8 characters and 503 x's follow, so "Session=3" starts exactly at character
    // 512. A reader that went on with the rest of a cut line would take it for a Session key.
    const std::string longLine = prefix + std::string(511 - prefix.size(), 'x') + "Session=3\"\n";
    WriteAutoLoadFile("AutoLoadEntry\n{\n  Vehicle=\"Car A\"\n" + longLine + "}\n\n");
    TheGarage().LoadAutoLoadEntries();
    ASSERT_EQ(TheGarage().GetEntries().GetCount(), 1);
    EXPECT_STREQ(TheGarage().GetEntries().GetAt(0)->file.CStr(), "");
    // A 3 here would mean that the tail of the long line had been read as a line of its own.
    EXPECT_EQ(TheGarage().GetEntries().GetAt(0)->session, AutoLoadEntry::kSessionOther);
}

TEST_F(GarageTest, TheAutomaticChoicePrefersThisTrackThenThisSession)
{
    WriteCar("A", "Car A", "GT");
    LoadCars();
    FillField("Car A");
    // Each case gives the session being run, the whole ".gal" text, and the expected result and
    // file. Among the entries, Session 3 goes with kSessionQualify and 6 with kSessionRace1. The
    // file names differ within a case, so the one returned shows which entry was chosen.
    const struct {
        const char* what;
        int32_t sessionType;
        std::string entries;
        int result;
        const char* file;
    } cases[] = {
        {"this track after another", kSessionRace1,
         Entry("Elsewhere", "", "Car A", 6, "other.svm") + Entry(kRaceId, "", "Car A", 6, "here.svm"), 0, "here.svm"},
        {"the first entry of the car without one for this track", kSessionRace1,
         Entry("Elsewhere", "", "car a", 6, "first.svm") + Entry("Far", "", "Car A", 6, "second.svm"), 0,
         "first.svm"},
        {"other cars and classes skipped, empty classes match", kSessionRace1,
         Entry(kRaceId, "", "Car B", 6, "b.svm") + Entry(kRaceId, "Touring", "Car A", 6, "touring.svm") +
             Entry(kRaceId, "gt", "Car A", 6, "gt.svm"),
         0, "gt.svm"},
        {"this session among this track's entries", kSessionQualify,
         Entry(kRaceId, "", "Car A", 6, "race.svm") + Entry(kRaceId, "", "Car A", 3, "qual.svm") +
             Entry(kRaceId, "", "Car A", 6, "race2.svm"),
         0, "qual.svm"},
        {"another track's entry of this session does not beat this track", kSessionRace1,
         Entry(kRaceId, "", "Car A", 3, "here.svm") + Entry("Elsewhere", "", "Car A", 6, "there.svm"), 0,
         "here.svm"},
        {"no entry of the car", kSessionRace1, Entry(kRaceId, "", "Car B", 6, "b.svm"), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gGame.SetSessionType(c.sessionType);
        WriteAutoLoadFile(c.entries);
        // Drops the entries of the case before, so that the search reads the file just written and
        // not the list already in memory.
        TheGarage().ResetSessionLists();
        // Filled beforehand to show that a search without a result empties the buffer: the last
        // case returns 1 and expects "".
        char file[260] = "untouched";
        EXPECT_EQ(TheGarage().FindAutoLoadSetup(file, sizeof(file)), c.result);
        EXPECT_STREQ(file, c.file);
    }
}

TEST_F(GarageTest, AnAutomaticSetupPathLongerThanTheCallersBufferIsNotCut)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    WriteAutoLoadFile(Entry(kRaceId, "", "Car A", 6, std::string(40, 'f') + ".svm"));
    char file[32] = "untouched";
    // The name has 44 characters and the buffer holds 32. A cut path would name some other file,
    // so the search reports failure and leaves the buffer empty.
    EXPECT_EQ(TheGarage().FindAutoLoadSetup(file, sizeof(file)), 1);
    EXPECT_STREQ(file, "");
}

TEST_F(GarageTest, RemovingAFileDropsEveryEntryNamingIt)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    WriteAutoLoadFile(Entry(kRaceId, "", "Car A", 6, "Gone.svm") + Entry("Far", "", "Car A", 6, "kept.svm") +
                      Entry("Near", "", "Car A", 6, "gone.SVM"));
    char file[260];
    // The search also stores its result as the current automatic choice, here the entry for this
    // track. The removal below has to clear that as well as the list.
    ASSERT_EQ(TheGarage().FindAutoLoadSetup(file, sizeof(file)), 0);
    ASSERT_STREQ(TheGarage().GetAutoLoadSetupPath(), "Gone.svm");

    // The spelling matches neither entry exactly, so both go only because case is ignored.
    TheGarage().RemoveAutoLoadEntries("GONE.svm");
    ASSERT_EQ(TheGarage().GetEntries().GetCount(), 1);
    EXPECT_STREQ(TheGarage().GetEntries().GetAt(0)->file.CStr(), "kept.svm");
    EXPECT_STREQ(TheGarage().GetAutoLoadSetupPath(), "");
}

// ---- Setup files of a session ----

TEST_F(GarageTest, ThePlayersSlotLoadsTheAutomaticChoiceThroughTheWorkingCopy)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    const std::string chosen = UserDir() + "/chosen.svm";
    WriteFile(chosen, "[GENERAL]\nFuelSetting=11\n");
    WriteAutoLoadFile(Entry(kRaceId, "", "Car A", 6, chosen));
    // Old content shows that the working copy is replaced and not merely created when absent.
    WriteFile(WorkingCopy(), "stale");

    // This call takes the slot's id, while AssignSlotSetups takes the slot's index or kAllSlots.
    TheGarage().AssignSlotSetupByKey(gDynMan.GetSlot(0).GetId());
    EXPECT_EQ(TheGarage().GetCurrentSetupPath(), chosen);
    EXPECT_EQ(ReadFile(WorkingCopy()), ReadFile(chosen));
    // The slot is given the working copy, not the chosen file; the garage remembers the chosen
    // path separately as the current setup.
    EXPECT_EQ(gDynMan.GetSlot(0).GetSetupFile(), WorkingCopy());
    EXPECT_EQ(FuelStep(), 11);
}

TEST_F(GarageTest, WithoutAUsableChoiceThePlayerGetsAnEmptyWorkingCopy)
{
    WriteCar("A", "Car A", "");
    LoadCars();
    FillField("Car A");
    const std::string present = UserDir() + "/present.svm";
    WriteFile(present, "[GENERAL]\nFuelSetting=11\n");

    // The chosen file cannot be copied: its entries go, and no setup is current.
    const std::string missing = UserDir() + "/missing.svm";
    // The second entry belongs to another car and track but names the same file. It must go too,
    // since the removal is by file name.
    WriteAutoLoadFile(Entry(kRaceId, "", "Car A", 6, missing) + Entry("Far", "", "Car B", 6, missing));
    WriteFile(WorkingCopy(), "stale");
    TheGarage().AssignSlotSetups(0);
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
    EXPECT_EQ(TheGarage().GetEntries().GetCount(), 0);
    // The old working copy is deleted, yet the slot still receives its path. The car then runs on
    // the definition's own settings, fuel step 3.
    EXPECT_FALSE(fs::exists(WorkingCopy()));
    EXPECT_EQ(gDynMan.GetSlot(0).GetSetupFile(), WorkingCopy());
    EXPECT_EQ(FuelStep(), 3);

    // A saved game being resumed brings its own setup; the automatic choice is not asked.
    WriteAutoLoadFile(Entry(kRaceId, "", "Car A", 6, present));
    TheGarage().ResetSessionLists();
    // Makes a setup current and creates a working copy, so the checks after the assignment show
    // that both are cleared while resuming.
    ASSERT_EQ(TheGarage().LoadSetup(present.c_str(), true), 0);
    StateMan::SetResuming(true);
    TheGarage().AssignSlotSetups(Garage::kAllSlots);
    // The new ".gal" entry names a readable file for this car and track. An empty path therefore
    // means that the entry was not consulted.
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
    EXPECT_FALSE(fs::exists(WorkingCopy()));
}

// ---- Writing setups and the automatic choices ----

TEST_F(GarageTest, ASavedSetupLoadsAgainWithItsSettingsAndBlanksForLineFeeds)
{
    WriteCar("A", "Car A", "", "[GENERAL]\nFuelRange=(5, 5, 20)\nFuelSetting=3\nGear1Range=(1, 1, 9)\n"
                                  "Gear1Setting=4\n");
    LoadCars();
    FillField("Car A");
    // A null path returns 1 but loads the definition, which gives the setup its ranges before the
    // test edits it.
    ASSERT_EQ(TheGarage().LoadSetup(nullptr, false), 1);
    VehicleSetup& setup = TheGarage().GetSetup();
    setup.GetSetting(kSettingFuel).chosenStep = 11;
    // In the file the notes stand on one line between quotes, so a line feed would split the
    // value. It is saved as a blank.
    setup.notes.Assign("dry\nlate");
    const std::string path = UserDir() + "/Testring/fast.svm";
    fs::create_directories(fs::path(path).parent_path());

    // Unmodified and not forced: nothing is written.
    setup.modified = 0;
    // Having nothing to save counts as success, so 0 does not prove that a file was written.
    EXPECT_EQ(setup.Save(path.c_str(), false), 0);
    EXPECT_FALSE(fs::exists(path));

    setup.modified = 1;
    ASSERT_EQ(TheGarage().SaveSetupAs(path.c_str(), true), 0);
    EXPECT_EQ(setup.modified, 0);
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), path.c_str());
    // The replacement is made in the setup itself, so memory and file agree after saving.
    EXPECT_STREQ(setup.notes.CStr(), "dry late");
    const std::string text = ReadFile(path);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test of how the file begins.
    EXPECT_EQ(text.rfind("[GENERAL]\nNotes=\"dry late\"\nCreatedBy=\"Driver\"\nCar=\"", 0), 0u) << text;
    EXPECT_NE(text.find("FuelSetting=11\n"), std::string::npos);
    EXPECT_NE(text.find("[DRIVELINE]\n"), std::string::npos);
    EXPECT_NE(text.find("[BASIC]\nDownforce=0.500000\n"), std::string::npos);

    // Puts the definition's step back, so that the 11 after loading must come from the saved file.
    TheGarage().ResetSetup();
    EXPECT_EQ(FuelStep(), 3);
    ASSERT_EQ(TheGarage().LoadSetup(path.c_str(), true), 0);
    EXPECT_EQ(FuelStep(), 11);
}

TEST_F(GarageTest, GearsAreWrittenNonDecreasingAndOnlyForTheCarsGears)
{
    VehicleSetup setup;
    for (int n = kSettingFirstGear; n <= kSettingLastGear; ++n) {
        setup.GetSetting(n).stepCount = 10;
        // Only the first five gears are available, so Gear5Setting must be written and
        // Gear6Setting must not.
        setup.GetSetting(n).available = n < kSettingFirstGear + 5;
    }
    setup.GetSetting(kSettingFirstGear).chosenStep = 5;
    setup.GetSetting(kSettingFirstGear + 1).chosenStep = 2;
    setup.GetSetting(kSettingFirstGear + 2).chosenStep = 7;
    const std::string path = UserDir() + "/gears.svm";
    ASSERT_EQ(setup.Save(path.c_str(), true), 0);
    // A gear below the one before it is raised to it: steps 5, 2, 7 become 5, 5, 7. The setup in
    // memory is corrected as well as the file.
    EXPECT_EQ(setup.GetSetting(kSettingFirstGear + 1).chosenStep, 5);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("Gear1Setting=5\nGear2Setting=5\nGear3Setting=7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Gear5Setting="), std::string::npos);
    EXPECT_EQ(text.find("Gear6Setting="), std::string::npos);
}

TEST_F(GarageTest, ASetupThatCannotBeWrittenStaysModified)
{
    VehicleSetup setup;
    setup.modified = 1;
    EXPECT_EQ(setup.Save((UserDir() + "/no/such/folder/x.svm").c_str(), true), -1);
    // The flag stays set after the failure, so a later save that is not forced still has something
    // to write.
    EXPECT_EQ(setup.modified, 1);
    // Save reports the failure as -1 and SaveSetupAs as 1, and the path that could not be written
    // does not become the current setup.
    EXPECT_EQ(TheGarage().SaveSetupAs((UserDir() + "/no/such/folder/x.svm").c_str(), true), 1);
    EXPECT_STREQ(TheGarage().GetCurrentSetupPath(), "");
}

TEST_F(GarageTest, AutomaticEntriesAreAddedReplacedOrKeptAndWrittenToTheGalFile)
{
    WriteCar("A", "Car A", "GT");
    LoadCars();
    FillField("Car A");
    std::string gal;
    ASSERT_TRUE(Garage::GetAutoLoadFilePath(gal));

    EXPECT_EQ(TheGarage().SetAutoLoadEntry("one.svm"), 0);
    EXPECT_STREQ(TheGarage().GetAutoLoadSetupPath(), "one.svm");
    // The track, class and description are taken from the current event and car, and the file is
    // written by the call itself.
    EXPECT_EQ(ReadFile(gal), Entry(kRaceId, "GT", "Car A", 6, "one.svm"));

    // The same event, car and class: kept without replace, updated with it.
    EXPECT_EQ(TheGarage().SetAutoLoadEntry("two.svm", "TESTRING", false), 1);
    // The track matched although its case differs, and without replace the call returns 1 and
    // leaves the saved entry alone.
    EXPECT_EQ(ReadFile(gal), Entry(kRaceId, "GT", "Car A", 6, "one.svm"));
    // A null track stands for the current one. The existing entry is updated in place, while the
    // next call names another track and adds a second entry after it.
    EXPECT_EQ(TheGarage().SetAutoLoadEntry("two.svm", nullptr, true), 0);
    EXPECT_EQ(TheGarage().SetAutoLoadEntry("far.svm", "Elsewhere", true), 0);
    EXPECT_EQ(ReadFile(gal), Entry(kRaceId, "GT", "Car A", 6, "two.svm") + Entry("Elsewhere", "GT", "Car A", 6, "far.svm"));

    // What is written reads back.
    TheGarage().ResetSessionLists();
    TheGarage().LoadAutoLoadEntries();
    ASSERT_EQ(TheGarage().GetEntries().GetCount(), 2);
    EXPECT_STREQ(TheGarage().GetEntries().GetAt(1)->file.CStr(), "far.svm");
    char found[64];
    // Both entries fit the car, but the one for this track is preferred.
    ASSERT_EQ(TheGarage().FindAutoLoadSetup(found, sizeof found), 0);
    EXPECT_STREQ(found, "two.svm");

    TheGarage().RemoveAutoLoadEntries("TWO.svm");
    EXPECT_STREQ(TheGarage().GetAutoLoadSetupPath(), "");
    // The ".gal" file is compared after this explicit save, so it must hold the list as the
    // removal left it.
    ASSERT_EQ(TheGarage().SaveAutoLoadEntries(), 0);
    EXPECT_EQ(ReadFile(gal), Entry("Elsewhere", "GT", "Car A", 6, "far.svm"));
}

// Sets up a player in Car A and one computer car, Car B in slot 1, and checks which setup file
// that slot receives. The candidates are files beside the car and the values of the season race in
// the game database. Only paths are compared, so the setup files may be empty.
class AISetupTest : public GarageTest {
protected:
    void SetUp() override
    {
        GarageTest::SetUp();
        WriteCar("A", "Car A", "");
        WriteCar("B", "Car B", "");
        LoadCars();
        FillField("Car A", {"Car B"});
    }

    static void SetRaceValue(const char* key, const char* value)
    {
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
        // The race's node is reused when present, so keys set one after another lie under the same
        // race and compete with each other.
        ConfigNode* race = races->FindChild(kRaceId);
        if (!race)
            race = gGameDatabase.AddNode(kRaceId, "", "test.gdb", races);
        gGameDatabase.AddNode(key, value, "test.gdb", race);
    }

    static std::string ComputerSetup()
    {
        // The assignment runs anew on every call, so a test can change one source and ask again to
        // see whether the choice moves.
        Garage::Instance().AssignAISetups(Garage::kAllSlots);
        return gDynMan.GetSlot(1).GetSetupFile();
    }

    // The listing of the mounted content is kept for good: mount it afresh after a change.
    static void Remount()
    {
        // The old listing has to go before the content is mounted again, or files added or removed
        // since would not be noticed.
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    void RemoveContentFile(const std::string& relative)
    {
        fs::remove(fs::path(ContentDir()) / relative);
        Remount();
    }
};

TEST_F(AISetupTest, PerCarSetupsAreFoundBesideTheCarForTheSession)
{
    gPlayerFile[pf::VehicleSpecificAISetups].Set(true);
    // Files for both kinds of session are present, so each case below shows a real preference and
    // not just the only file available.
    WriteContentFile("GameData/Teams/B/Testring.race.svm", "");
    WriteContentFile("GameData/Teams/B/Testring.svm", "");
    Remount();
    // The first practice session uses the race file like the races and the warm-up. The second
    // practice and both qualifying sessions take the event's plain file, as no qualifying file
    // exists yet.
    const struct {
        int32_t sessionType;
        const char* file;
    } cases[] = {
        {kSessionRace1, "GAMEDATA/TEAMS/B/Testring.race.svm"},
        {kSessionRace2, "GAMEDATA/TEAMS/B/Testring.race.svm"},
        {kSessionWarmup, "GAMEDATA/TEAMS/B/Testring.race.svm"},
        {kSessionPractice1, "GAMEDATA/TEAMS/B/Testring.race.svm"},
        {kSessionPractice2, "GAMEDATA/TEAMS/B/Testring.svm"},
        {kSessionQualify, "GAMEDATA/TEAMS/B/Testring.svm"},
        {kSessionQualify2, "GAMEDATA/TEAMS/B/Testring.svm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionType);
        gGame.SetSessionType(c.sessionType);
        EXPECT_EQ(ComputerSetup(), c.file);
    }

    // A qualifying file in the folder above comes before the event's plain file.
    WriteContentFile("GameData/Teams/Testring.qual.svm", "");
    Remount();
    // The session is still the last of the table, kSessionQualify2. The folder above is reached by
    // adding "..\" to the car's folder, so the expected path mixes both separators.
    EXPECT_EQ(ComputerSetup(), "GAMEDATA/TEAMS/B/..\\Testring.qual.svm");
    // The player's slot is not a computer's.
    EXPECT_STREQ(gDynMan.GetSlot(0).GetSetupFile(), "");
}

TEST_F(AISetupTest, OtherwiseTheSeasonRacesDefaultSetupIsTaken)
{
    gPlayerFile[pf::VehicleSpecificAISetups].Set(false);
    WriteContentFile("GameData/Teams/B/ai.svm", "");
    Remount();
    // The "ai.svm" beside the car exists but is not considered while the option is off.
    EXPECT_EQ(ComputerSetup(), "") << "no default and the per-car option off";

    SetRaceValue("SettingsCopy", "Settings\\copy.svm");
    gGame.SetSessionType(kSessionQualify);
    // The value is joined to the user folder as it stands, with its own separators. SettingsCopy
    // is the fallback when the session has no key of its own.
    EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\copy.svm");
    SetRaceValue("SettingsAIQual", "Settings\\qual.svm");
    EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\qual.svm");
    SetRaceValue("SettingsAI", "Settings\\ai.svm");
    // Adding SettingsAI changes nothing in qualifying, where SettingsAIQual comes first. In the
    // race below SettingsAI wins over SettingsCopy.
    EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\qual.svm");
    gGame.SetSessionType(kSessionRace1);
    EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\ai.svm");

    // With the option on but no file of the event, the car's own "ai.svm" comes first.
    gPlayerFile[pf::VehicleSpecificAISetups].Set(true);
    EXPECT_EQ(ComputerSetup(), "GAMEDATA/TEAMS/B/ai.svm");
    RemoveContentFile("GameData/Teams/B/ai.svm");
    // With the car's file gone, the choice falls back to the season race's value although the
    // option is still on.
    EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\ai.svm");
}

TEST_F(AISetupTest, SeasonRaceSetupsOutsideTheUserFolderDoNotCount)
{
    SetRaceValue("SettingsCopy", "Settings\\copy.svm");
    SetRaceValue("SettingsAI", "Settings\\..x.svm");
    // Two dots lead upwards only as a whole path component, so "..x.svm" must be accepted as an
    // ordinary name.
    EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\..x.svm") << "a dotted name is a name";

    // The existing node is changed in place, so the race keeps a single SettingsAI key whose value
    // the loop replaces.
    ConfigNode* ai = RaceSetup::GetSeasonRaceEntry(kRaceId)->FindChild("SettingsAI");
    // Covers climbing with backslashes, a rooted path, a server share, a drive letter, and a path
    // that enters one folder and then climbs two.
    const char* refused[] = {"..\\..\\etc\\passwd", "/etc/passwd", "\\\\server\\share\\x.svm", "C:\\x.svm",
                             "Settings/../../x.svm"};
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        ai->SetValue(value);
        // A refused value counts as absent, so the search goes on to SettingsCopy instead of
        // leaving the slot without a setup.
        EXPECT_EQ(ComputerSetup(), gConfig.GetUserDir() + "Settings\\copy.svm");
    }
    EXPECT_NE(ReadTrace().find("leads outside the user folder"), std::string::npos);
}

TEST_F(AISetupTest, APathTooLongForTheSlotLeavesItWithoutSetup)
{
    // An earlier path shows that the slot is cleared, and neither keeps its old file nor gets a
    // cut name.
    gDynMan.GetSlot(1).SetSetupFile("old.svm");
    // The name fills the joined path to exactly 300 characters. The user folder's own path must be
    // shorter than that, since the unsigned subtraction would otherwise wrap to a huge length.
    const std::string name(300 - gConfig.GetUserDir().size(), 's');
    SetRaceValue("SettingsCopy", name.c_str());
    EXPECT_EQ(ComputerSetup(), "");
    EXPECT_NE(ReadTrace().find("too long for slot"), std::string::npos);
}

} // namespace
