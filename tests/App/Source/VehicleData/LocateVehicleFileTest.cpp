// Finding a file that a vehicle definition names: the four folders in their order, and
// names that must not be looked up at all.
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

constexpr char kCarFolder[] = "GAMEDATA\\TEAMS\\ALPHA\\CAR1\\";
constexpr char kName[] = "GEARS\\ALPHA.GER";
constexpr char kUnchanged[] = "unchanged";

// The game data's folders are relative to the working folder, so each test works inside
// its content folder and goes back afterwards.
class LocateVehicleFileTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(ContentDir());
    }

    void TearDown() override
    {
        std::filesystem::current_path(before_);
        ProgramTest::TearDown();
    }

    // Writes the files, forgets the folder listings, and looks kName up from the car folder.
    int Locate(std::initializer_list<const char*> files, const char* name = kName)
    {
        std::filesystem::remove_all(std::filesystem::path(ContentDir()) / "GameData");
        for (const char* file : files)
            WriteContentFile(file, "");
        VfsReset();
        std::strcpy(out_, kUnchanged);
        return RaceSetup::LocateVehicleFile(name, kCarFolder, out_, sizeof out_);
    }

    std::filesystem::path before_;
    char out_[64];
};

TEST_F(LocateVehicleFileTest, TheFourFoldersAreSearchedInTheirOrder)
{
    struct Case {
        std::initializer_list<const char*> files;
        const char* found;
    };
    const Case cases[] = {
        {{"GameData/Teams/Alpha/Car1/Gears/Alpha.ger", "GameData/Teams/ALPHA.GER", "GameData/Teams/Alpha/Car1/ALPHA.GER"},
         ".\\GAMEDATA\\TEAMS\\ALPHA\\CAR1\\GEARS\\ALPHA.GER"},
        {{"GameData/Teams/Alpha.ger"}, ".\\GAMEDATA\\TEAMS\\ALPHA.GER"},
        {{"GameData/Teams/Alpha/Alpha.ger", "GameData/Teams/Alpha/Car1/Alpha.ger"}, ".\\GAMEDATA\\TEAMS\\ALPHA\\ALPHA.GER"},
        {{"GameData/Teams/Alpha/Car1/Alpha.ger"}, ".\\GAMEDATA\\TEAMS\\ALPHA\\CAR1\\ALPHA.GER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        EXPECT_EQ(Locate(c.files), 0);
        EXPECT_STREQ(out_, c.found);
    }

    // Not in any of the four; the working folder, outside the game data, is not one of them.
    EXPECT_EQ(Locate({"GameData/Teams/Alpha/Car1/Other.ger", "ALPHA.GER"}), -1);
    EXPECT_STREQ(out_, kUnchanged);
}

TEST_F(LocateVehicleFileTest, NamesLeadingOutOfTheGameDataAreNotLookedUp)
{
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    for (const char* name : {"..\\..\\..\\..\\x.ger", "/etc/x.ger", "\\x.ger", "C:\\x.ger", "..\\..\\..\\..\\..\\x.ger"}) {
        SCOPED_TRACE(name);
        // Even where the file is there to be found.
        EXPECT_EQ(Locate({"x.ger", "GameData/Teams/x.ger"}, name), -1);
        EXPECT_STREQ(out_, kUnchanged);
    }
    EXPECT_NE(ReadTrace().find("Refused vehicle file \"/etc/x.ger\""), std::string::npos);

    // Climbing within the game data is a name like any other.
    EXPECT_EQ(Locate({"GameData/Teams/Shared/x.ger"}, "..\\..\\SHARED\\X.GER"), 0);
    EXPECT_STREQ(out_, ".\\GAMEDATA\\TEAMS\\SHARED\\X.GER");
}

TEST_F(LocateVehicleFileTest, AFoundPathIsWrittenOnlyWhenItFits)
{
    Locate({"GameData/Teams/Alpha/Car1/Gears/Alpha.ger"});
    char small[20];
    std::strcpy(small, kUnchanged);
    EXPECT_EQ(RaceSetup::LocateVehicleFile(kName, kCarFolder, small, sizeof small), -1);
    EXPECT_STREQ(small, kUnchanged);
    char exact[sizeof ".\\GAMEDATA\\TEAMS\\ALPHA\\CAR1\\GEARS\\ALPHA.GER"];
    EXPECT_EQ(RaceSetup::LocateVehicleFile(kName, kCarFolder, exact, sizeof exact), 0);
    EXPECT_STREQ(exact, ".\\GAMEDATA\\TEAMS\\ALPHA\\CAR1\\GEARS\\ALPHA.GER");
}

} // namespace
