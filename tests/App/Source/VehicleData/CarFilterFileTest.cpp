// The player's named car filters in the profile folder's "carfilter.caf".
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// Two classes: GTA [3] with A-Car 9 and A-Car2 12, GTB [4] with B-Car 30.
class CarFilterFileTest : public testing_support::ProgramTest {
protected:
    // The order matters: the class nodes and car files must exist before the vehicle list is read,
    // the list before the classes are loaded, and the player before its folder can give path_.
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
        // The inner AddNode runs first and returns the class node, which becomes the parent of its
        // ID. These IDs and the model IDs below appear as hex bytes in the filter lines.
        gGameDatabase.AddNode("ID", "3", "test", gGameDatabase.AddNode("GTA", "", "test", top));
        gGameDatabase.AddNode("ID", "4", "test", gGameDatabase.AddNode("GTB", "", "test", top));
        Car(1, "GTA", "A-Car", 9);
        Car(2, "GTA", "A-Car2", 12);
        Car(3, "GTB", "B-Car", 30);
        // A fatal failure here skips the test body, so no test runs on a partly built car list.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 3);
        CarClassManager::Load();
        ASSERT_EQ(gPlayerFile.Create("Tester"), 0);
        path_ = fs::path(gPlayerFile.GetUserFolder()) / "carfilter.caf";
    }

    // The number also forms the file name, so each car needs its own or it would share a file with
    // another.
    void Car(int number, const std::string& classes, const std::string& model, int modelId)
    {
        WriteContentFile("GameData/Teams/T/C" + std::to_string(number) + ".car",
                         "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + classes + "\"\nModel=\"" + model +
                             "\"\nModelID=" + std::to_string(modelId) + "\n");
    }

    // The text goes out as given, so each test decides about line feeds and carriage returns
    // itself.
    void WriteFilters(const std::string& text) { testing_support::WriteWholeFile(path_, text); }

    // Next takes no argument, so the position of the walk is kept by the manager. A second walk
    // started inside this loop would disturb it.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (CarSelection* f = CarClassManager::FirstUserFilter(); f; f = CarClassManager::NextUserFilter())
            names.push_back(f->GetName());
        return names;
    }

    fs::path path_;
};

TEST_F(CarFilterFileTest, EveryLineIsReadTheLastWithOrWithoutItsLineFeed)
{
    // A hand edit may leave the last line without its line feed, or with a carriage
    // return alone; an empty end adds nothing.
    for (const char* end : {"", "\r", "\n", "\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        // After the common 1401, the bytes 03 01 09 read as class 3, one model, model 9 (A-Car).
        // In the same way 04 01 1e is class 4, one model, 0x1e = 30 (B-Car).
        WriteFilters(std::string("A\"1401030109\"\nLast\"140104011e\"") + end);
        EXPECT_TRUE(CarClassManager::LoadUserFilters());
        // The exact list in each of the four rounds also shows that loading replaces the earlier
        // filters instead of adding to them.
        EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Last"}));
    }

    // Equal names within the file are both kept, although AddUserFilter below refuses a name that
    // is already there.
    WriteFilters("Demo\"1401030109\"\nDemo\"140104011e\"\nLast\"140104011e\"");
    EXPECT_TRUE(CarClassManager::LoadUserFilters());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Demo", "Demo", "Last"}));
    // A read filter is normalised: the one model it names stays alone in GTA.
    CarSelection* first = CarClassManager::FirstUserFilter();
    EXPECT_EQ(first->FindEntry("GTA")->CountVehicles(), 1);

    auto twin = std::make_unique<CarSelection>();
    twin->SetName("Demo");
    // The refused filter stays with the test, hence get(). Only the accepted call further down
    // hands it over with release().
    EXPECT_FALSE(CarClassManager::AddUserFilter(twin.get()));
    // Names are compared with their case, so "demo" is new beside "Demo" and the count goes from 3
    // to 4.
    twin->SetName("demo");
    EXPECT_TRUE(CarClassManager::AddUserFilter(twin.release()));
    EXPECT_EQ(CarClassManager::CountUserFilters(), 4);
    EXPECT_TRUE(CarClassManager::RemoveUserFilter(CarClassManager::FindUserFilter("demo")));
    EXPECT_EQ(CarClassManager::FindUserFilter("demo"), nullptr);
    // This object lives on the stack and was never added, so removal has to report false and leave
    // it alone.
    CarSelection stranger;
    EXPECT_FALSE(CarClassManager::RemoveUserFilter(&stranger));
}

TEST_F(CarFilterFileTest, SavingWritesTheNormalisedFormAndReadsBackTheSame)
{
    auto whole = std::make_unique<CarSelection>();
    whole->SetName("Whole GTA");
    whole->AddEntry("GTA", true); // no chosen model: the whole class
    ASSERT_TRUE(CarClassManager::AddUserFilter(whole.release()));
    auto one = std::make_unique<CarSelection>();
    one->SetName("B");
    one->AddVehicle("B-Car", "GTB");
    ASSERT_TRUE(CarClassManager::AddUserFilter(one.release()));

    ASSERT_TRUE(CarClassManager::SaveUserFilters());
    // A whole class is written out as its models: 03 is GTA, 02 the number of models, 09 and 0c
    // are 9 and 12. The lines keep the order in which the filters were added.
    EXPECT_EQ(testing_support::ReadWholeFile(path_), "Whole GTA\"14010302090c\"\nB\"140104011e\"\n");
    EXPECT_EQ(CarClassManager::FindUserFilter("Whole GTA")->FindEntry("GTA")->CountVehicles(), 0); // unchanged

    // The same lines with carriage returns load the same filters.
    WriteFilters("Whole GTA\"14010302090c\"\r\nB\"140104011E\"\r\n");
    ASSERT_TRUE(CarClassManager::LoadUserFilters());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Whole GTA", "B"}));
    // The entry held 0 chosen models before saving. The file names both, so after loading it holds
    // 2. The capital E in the other line reads like the small one.
    EXPECT_EQ(CarClassManager::FindUserFilter("Whole GTA")->FindEntry("GTA")->CountVehicles(), 2);
    EXPECT_NE(CarClassManager::FindUserFilter("B")->ContainsVehicle("B-Car", "GTB"), nullptr);
}

TEST_F(CarFilterFileTest, TheActiveFilterFollowsUseFilterAndTheFile)
{
    struct Case {
        const char* what;
        bool file;
        bool useFilter;
        const char* filter;
        bool result;
        const char* active; // a user filter's name, "current" or null
        bool useFilterAfter;
    };
    // Only an exact name found in the file keeps USEFILTER on. A name that fails to match turns
    // the setting off, while a missing file leaves it on and the current filter active.
    const Case cases[] = {
        {"named filter", true, true, "B", true, "B", true},
        {"name not in the file", true, true, "Other", true, nullptr, false},
        {"name with another case", true, true, "b", true, nullptr, false},
        {"not in use", true, false, "B", true, nullptr, false},
        {"no file", false, true, "B", false, "current", true},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Each case starts without the file of the one before; the error code form does not throw
        // when there is none.
        fs::remove(path_, ec);
        if (c.file)
            WriteFilters("A\"1401030109\"\nB\"140104011e\"\n");
        gPlayerFile[pf::USEFILTER].Set(c.useFilter);
        gPlayerFile[pf::FILTER].Set(c.filter);
        // The current filter starts with both classes, so the single entry checked below shows
        // that its contents were replaced.
        CarClassManager::FillWithAllClasses(CarClassManager::GetCurrentFilter());
        EXPECT_EQ(CarClassManager::LoadUserFilters(), c.result) << c.what;
        EXPECT_EQ(gPlayerFile[pf::USEFILTER].Get(), c.useFilterAfter) << c.what;
        CarSelection* active = CarClassManager::GetActiveFilter();
        if (!c.active) {
            EXPECT_EQ(active, nullptr) << c.what;
        } else if (std::string(c.active) == "current") {
            EXPECT_EQ(active, &CarClassManager::GetCurrentFilter()) << c.what;
            EXPECT_EQ(CarClassManager::CountUserFilters(), 0) << c.what;
        } else {
            // The active filter is the very object in the list, while the current filter is a
            // separate object with the same contents.
            EXPECT_EQ(active, CarClassManager::FindUserFilter(c.active)) << c.what;
            // The filter in force became a copy of it.
            EXPECT_EQ(CarClassManager::GetCurrentFilter().CountEntries(), 1) << c.what;
            EXPECT_NE(CarClassManager::GetCurrentFilter().ContainsVehicle("B-Car", "GTB"), nullptr) << c.what;
        }
    }
}

TEST_F(CarFilterFileTest, LinesThatDoNotReadAreLeftOutWithTheirLineNumber)
{
    // The letter a is a valid hex digit, so this text can be refused only for its length, not for
    // its characters.
    const std::string tooLong(600, 'a');
    WriteFilters("A\"1401030109\"\nLong\"" + tooLong + "\"\nBad\"1401g4011e\"\nno quotes\nName only\"\n\"\"\nB\"140104011e\"\n" +
                 "Cut\"14010401\"\n");
    ASSERT_TRUE(CarClassManager::LoadUserFilters());
    // A filter of nothing this installation has still loads, empty.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "Cut"}));
    // The text ends after class 4 and a count of one model, with no model byte following, so no
    // entry comes of it.
    EXPECT_EQ(CarClassManager::FindUserFilter("Cut")->CountEntries(), 0);
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("line 2: car filter \"Long\" ignored"), std::string::npos) << trace;
    EXPECT_NE(trace.find("line 3: car filter \"Bad\" ignored"), std::string::npos) << trace;
}

TEST_F(CarFilterFileTest, HexTexts)
{
    uint8_t bytes[4] = {};
    EXPECT_EQ(HexTextToBytes("0aFf7", bytes, 4), 2); // an odd last digit is not read
    EXPECT_EQ(bytes[0], 0x0a);
    EXPECT_EQ(bytes[1], 0xff);
    // Five bytes do not fit into four. The text is refused as a whole, and the last check still
    // finds 0a ff, so nothing was written over them.
    EXPECT_EQ(HexTextToBytes("0a0b0c0d0e", bytes, 4), -1);
    EXPECT_EQ(HexTextToBytes("0x", bytes, 4), -1);
    EXPECT_EQ(BytesToHexText(bytes, 2), "0aff");
}

// Saves the filters with writes limited to that many bytes per file, as a full device
// would cut them; the limit and the signal it raises are put back afterwards.
void SaveWithFileSizeLimit(rlim_t bytes, bool* result)
{
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // an error that the save can report.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tiny = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    tiny.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    *result = CarClassManager::SaveUserFilters();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
}

TEST_F(CarFilterFileTest, AFailedSaveKeepsTheOldFile)
{
    const std::string before = "A\"1401030109\"\n";
    WriteFilters(before);
    ASSERT_TRUE(CarClassManager::LoadUserFilters());
    // The first line takes 14 bytes and each new one at least 23: 14 + 2 * 23 = 60, so the third
    // new filter already crosses the limit of 64.
    for (int i = 0; i < 20; ++i) {
        auto filter = std::make_unique<CarSelection>();
        filter->SetName("Filter " + std::to_string(i));
        filter->AddEntry("GTA", true);
        ASSERT_TRUE(CarClassManager::AddUserFilter(filter.release()));
    }
    // Starting at true means that a result never filled in cannot pass for a failed save.
    bool result = true;
    ASSERT_NO_FATAL_FAILURE(SaveWithFileSizeLimit(64, &result));
    EXPECT_FALSE(result);
    EXPECT_EQ(testing_support::ReadWholeFile(path_), before);
    // A failed save must not leave a partial temporary file beside the filters.
    EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
}

} // namespace
