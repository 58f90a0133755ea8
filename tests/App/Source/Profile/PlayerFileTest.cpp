// The player profile: the catalogue as written, choosing, creating, loading and saving
// profiles, saves that cannot complete, the online password and the viewer launch.
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../../../support/ProgramState.h"
#include "../../../support/UnreadableFiles.h"
#include "App/Source/Profile/plrfile.h"
#include "Platform/Content/Identity.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

using testing_support::SplitLines;
using testing_support::WriteWholeFile;

// Index of the first line that starts with prefix, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& prefix)
{
    // The search stops at the first match, so a name that appears twice gives its earlier line. A
    // line shorter than the prefix does not match, because compare clamps the length to what the
    // line has.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    // The -1 is also used as an expected result, where a field must be absent from the text.
    return -1;
}

// Serialises the field list alone, in memory. The result has neither the banner of a saved file
// nor the online password, which is why tests compare it with the tail of a saved file rather than
// the whole.
std::string Written(PlayerFile& file)
{
    PFTextOutput out;
    // EXPECT is needed here, since the ASSERT macros return without a value and so only compile in
    // functions that return void.
    EXPECT_TRUE(file.GetFieldList().WriteAll(&out));
    return out.text;
}

// Shared ground for the profile tests: they work on the global gPlayerFile below the test's own
// user folder, with tracing switched on so that messages can be checked through ReadTrace().
class PlayerFileTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, as the trace path on the next line is built from its
        // UserDir().
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    }

    fs::path Profiles() const { return fs::path(gConfig.GetUserPath(0)); }
    // A profile is a folder holding a file of the same name, so "Player1" gives
    // Player1/Player1.PLR below the profiles folder.
    fs::path PlayerFilePath(const std::string& name) const { return Profiles() / name / (name + ".PLR"); }
};

TEST_F(PlayerFileTest, CatalogueIsWrittenInItsOrderWithItsDefaults)
{
    // Positions in this list are checked as well as contents, so moving a field in the catalogue
    // fails this test even if its value is unchanged.
    const std::vector<std::string> lines = SplitLines(Written(gPlayerFile));
    int sections = 0;
    int fields = 0;
    for (const std::string& line : lines) {
        // Only a heading starts with a bracket and a space. Axis fields also contain brackets, but
        // further along the line, so they fall through to the test for an equals sign.
        if (line.compare(0, 2, "[ ") == 0)
            ++sections;
        else if (line.find('=') != std::string::npos)
            ++fields;
    }
    EXPECT_EQ(sections, 12);
    // The catalogue holds 979 fields and writes 978 of them. The same 978 appears in the message
    // about a profile cut short, so both numbers change when a field is added.
    EXPECT_EQ(fields, 979 - 1); // every field but the online password
    EXPECT_EQ(FindLine(lines, "Online Password"), -1);

    EXPECT_EQ(lines[1], "[ TRACK ]");
    EXPECT_EQ(lines[2], "Track File=\"GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk\"");

    // The driving-aid blocks are declared mode by mode.
    const int aids = FindLine(lines, "CURNT Throttle Control=");
    // Zero is refused as well as -1, because the next check looks at the line before this one.
    ASSERT_GT(aids, 0);
    // The 28 characters are the field's name with its equals sign, so the position is checked and
    // the value is left open.
    EXPECT_EQ(lines[aids - 1].substr(0, 28), "Steering Help Functionality=");
    const char* const order[] = {"CURNT Throttle Control=", "CURNT Stability Control=", "CURNT Antilock Brakes=",
                                 "CURNT Drift Control=", "PRACT Throttle Control="};
    // A find result of 0 means the line starts with that name. The fifth entry shows that the four
    // CURNT aids come together before the first PRACT one, rather than one aid running through the
    // modes.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[aids + i].find(order[i]), 0u) << i;
    EXPECT_EQ(lines[FindLine(lines, "MULTI Drift Control=")], "MULTI Drift Control=\"2\"");
    // ARCAD is the last mode of the block, so the next field that is not per mode follows it
    // directly.
    EXPECT_EQ(FindLine(lines, "ARCAD Drift Control=") + 1, FindLine(lines, "Brake Help="));

    // The replay mode's weather comes after the rain amount.
    const int rain = FindLine(lines, "Rain Amount=");
    EXPECT_EQ(FindLine(lines, "ARCAD Weather=") + 1, rain);
    EXPECT_EQ(FindLine(lines, "RPLAY Weather="), rain + 1);

    // Per-mode defaults and values with a meaning of their own.
    EXPECT_EQ(lines[FindLine(lines, "QUICK Opponents=")], "QUICK Opponents=\"19\"");
    EXPECT_EQ(lines[FindLine(lines, "ARCAD Opponents=")], "ARCAD Opponents=\"6\"");
    EXPECT_EQ(lines[FindLine(lines, "AI Driver Strength=")], "AI Driver Strength=\"70\"");
    // Floating-point values are written with five decimals, which this small default needs to keep
    // its digits.
    EXPECT_EQ(lines[FindLine(lines, "Vehicle Scrubbing FreqSpeed=")],
              "Vehicle Scrubbing FreqSpeed=\"0.00195\"");
    // The note after the value is part of the written line, so comparing whole lines covers it
    // too.
    EXPECT_EQ(lines[FindLine(lines, "Axis [02, 00] Dead Zone=")],
              "Axis [02, 00] Dead Zone=\"0.00000\" // Controller 2 X");
    EXPECT_EQ(lines[FindLine(lines, "Axis [00, 07] Dead Zone=")],
              "Axis [00, 07] Dead Zone=\"0.00000\" // Controller 1 S1");
    // A control is a pair of numbers written as one quoted value in parentheses.
    EXPECT_EQ(lines[FindLine(lines, "Control - Accelerate=")], "Control - Accelerate=\"(0, 200)\"");
    EXPECT_EQ(FindLine(lines, "CUSTOM_SETTING_22=") + 1, FindLine(lines, "Control - Accelerate="));
    EXPECT_EQ(lines.back(), "CAMED_CAM_MAX_ANALOG_RZ_SPEED=\"4.50000\" // Maximum rotational speed allowed around "
                            "the Z axis (roll).");

    // Ranges do not appear in the text and have to be asked of the fields. They differ by mode:
    // arcade allows 1 to 9 opponents, while championship goes up to 103.
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeArcade).GetMin(), 1);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeArcade).GetMax(), 9);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).GetMax(), 103);
}

// Reset declares the catalogue again over a profile that was used: values, ranges and
// names all come back, whether its field list was left alone or changed meanwhile.
TEST_F(PlayerFileTest, ResetPutsTheWholeCatalogueBack)
{
    // The text of an object that was never touched is the reference for the comparisons below.
    const std::string fresh = Written(*std::make_unique<PlayerFile>());
    enum class ListChange { kNone, kCleared, kGrown };
    for (const ListChange change : {ListChange::kNone, ListChange::kCleared, ListChange::kGrown}) {
        SCOPED_TRACE(static_cast<int>(change));
        // A new object for each kind of change keeps one pass from hiding what the previous one
        // left behind.
        auto used = std::make_unique<PlayerFile>();
        // Taken before the list is changed, so that a field lost or left over after Reset shows up
        // as a different count.
        const int count = used->GetFieldList().GetCount();
        // One plain field, one per-mode field and one axis field are changed, so the three ways of
        // declaring a field are covered.
        const std::string changed = "Track Description=\"Somewhere\"\nCURNT Opponents=\"3\"\nAxis [00, 00] Dead Zone=\"0.25\"\n";
        used->GetFieldList().ReadText(changed.data(), changed.size());
        (*used)[pf::SettingsType].SetRange(SettingsMode{}, SettingsMode{});
        // The name is part of the written text, so a rename that outlived Reset would make the
        // final comparison fail.
        used->Axis(0, 0, kAxisSensitivity).SetName("Renamed");
        // This field belongs to the test and is destroyed before the profile at the end of the
        // pass, so Reset has to drop it from the list by then.
        PFData<int32_t> stranger;
        if (change == ListChange::kCleared)
            used->GetFieldList().Clear();
        if (change == ListChange::kGrown)
            used->GetFieldList().Append(&stranger);
        // Shows that the changes are visible in the text; without this the comparison after Reset
        // could pass with nothing to put back.
        ASSERT_NE(Written(*used), fresh);

        used->Reset();
        EXPECT_EQ(used->GetFieldList().GetCount(), count);
        // As declared: the ranges are not in the text.
        EXPECT_EQ(static_cast<int32_t>((*used)[pf::SettingsType].GetMax()), 10);
        EXPECT_EQ(Written(*used), fresh);
        // Reset makes a list the registering one only while it declares the catalogue; none may
        // remain set once it returns.
        EXPECT_EQ(PFFieldList::GetRegistering(), nullptr);
    }
}

TEST_F(PlayerFileTest, ReadingOneModesFieldChangesNoOtherMode)
{
    ASSERT_EQ(gPlayerFile.Create("Reader"), 0);
    // Replaces the file that Create wrote with just two fields, so whatever else changes in memory
    // would be a side effect of reading these.
    WriteWholeFile(PlayerFilePath("Reader"), "CHAMP Opponents=\"7\"\nRUNS_VORANTE=\"-2\"\n");
    ASSERT_EQ(gPlayerFile.Load("Reader"), 0);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 7);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get(), 19);
    // The field is unsigned with 32 bits, so the text -2 wraps round to 4294967296 - 2 =
    // 4294967294 instead of being refused or clamped.
    EXPECT_EQ(gPlayerFile[pf::RUNS_VORANTE].Get(), 4294967294u);
}

TEST_F(PlayerFileTest, WithoutAnyProfilePlayer1IsCreatedAndLoaded)
{
    // No profile has been made in this test, so ChooseProfile has to take its creating path, which
    // raises the two flags checked next.
    ASSERT_EQ(gPlayerFile.ChooseProfile(), 0);
    EXPECT_EQ(gPlayerFile.createdOpenAddProfile, 1);
    EXPECT_EQ(gPlayerFile.createdRemoveFirstProfile, 1);
    EXPECT_EQ(gPlayerFile.GetFilePath(), PlayerFilePath("Player1").string());
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Player1");
    // The folder is returned with a trailing slash, so a file name can be appended to it directly.
    EXPECT_EQ(gPlayerFile.GetUserFolder(), (Profiles() / "Player1").string() + "/");
    const std::string text = testing_support::ReadWholeFile(PlayerFilePath("Player1"));
    EXPECT_EQ(text.compare(0, 68, "//*****************************************************************\n"), 0);
    // The newlines on both sides require the heading to stand alone on its line.
    EXPECT_NE(text.find("\n[ Controls ]\n"), std::string::npos);

    // Read back, every field is as it was saved.
    auto other = std::make_unique<PlayerFile>();
    other->GetFieldList().ReadText(text.data(), text.size());
    const std::string again = Written(*other);
    // The saved file has a banner in front, so it must be the longer text. The check also protects
    // the unsigned subtraction on the next line from wrapping.
    ASSERT_LT(again.size(), text.size());
    EXPECT_EQ(text.substr(text.size() - again.size()), again);
}

TEST_F(PlayerFileTest, ALoadTakesTheViewerFromTheRegistryWhenItNamesOne)
{
    ASSERT_EQ(gPlayerFile.Create("Viewer"), 0);
    // The file names its own viewer, which lets the test tell the two sources apart.
    WriteWholeFile(PlayerFilePath("Viewer"), "Data Acquisition EXE=\"/opt/own/viewer\"\n");
    // No registry value: the profile's own path stays.
    ASSERT_EQ(gPlayerFile.Load("Viewer"), 0);
    EXPECT_STREQ(gPlayerFile[pf::DataAcquisitionEXE].Get(), "/opt/own/viewer");
    WriteWholeFile(gConfig.GetUserDir() + PlayerFile::kRegistryFileName,
                   "[SOFTWARE\\MoTeC\\i2\\1.0]\nInstallDir=/opt/i2/\n");
    // Here the registry wins over the path in the profile. Its value is only a folder, and the
    // program name is appended: /opt/i2/ becomes /opt/i2/MoTeC.exe.
    ASSERT_EQ(gPlayerFile.Load("Viewer"), 0);
    EXPECT_STREQ(gPlayerFile[pf::DataAcquisitionEXE].Get(), "/opt/i2/MoTeC.exe");
}

TEST_F(PlayerFileTest, TheRegistrysLogFolderIsTheExportFoldersDefault)
{
    WriteWholeFile(gConfig.GetUserDir() + PlayerFile::kRegistryFileName,
                   "[SOFTWARE\\MoTeC\\Directories]\nLogged Data Files=/data/i2 logs\n");
    // The order of precedence is the reverse of the viewer's: the registry only fills in a log
    // folder that the profile leaves open, and a folder named in the profile wins.
    ASSERT_EQ(gPlayerFile.Create("Folderless"), 0);
    // Any file without the log folder field will do; this one carries an unrelated field.
    WriteWholeFile(PlayerFilePath("Folderless"), "Data Acquisition Rate=\"10\"\n");
    ASSERT_EQ(gPlayerFile.Load("Folderless"), 0);
    EXPECT_STREQ(gPlayerFile[pf::MoTeCLogFolder].Get(), "/data/i2 logs");
    // A folder the profile names is kept.
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Create("Foldered"), 0);
    WriteWholeFile(PlayerFilePath("Foldered"), "MoTeC LogFolder=\"Mine\"\n");
    ASSERT_EQ(gPlayerFile.Load("Foldered"), 0);
    EXPECT_STREQ(gPlayerFile[pf::MoTeCLogFolder].Get(), "Mine");
}

TEST_F(PlayerFileTest, SavedProfileReadsBackEveryField)
{
    ASSERT_EQ(gPlayerFile.Create("Roundtrip"), 0);
    // Give every field a value of its own, through the same parse as the file.
    PFFieldList& list = gPlayerFile.GetFieldList();
    for (int i = 0; i < list.GetCount(); ++i) {
        BasePF* field = list.GetAt(i);
        // The three shapes are a whole number, a small fraction and a pair: field 12 gets "1",
        // field 13 gets "0.0004" and field 14 gets "(1, 14)". What a field makes of an unsuitable
        // shape does not matter, since only its written form is compared.
        const std::string value = i % 3 == 0 ? std::to_string(i % 11) : i % 3 == 1 ? "0.0004" : "(1, " + std::to_string(i) + ")";
        field->Parse(value.c_str());
    }
    // Set after the loop, which would otherwise overwrite it. The inner quotes must come back
    // without ending the value early.
    gPlayerFile[pf::DriverName].Set("Mira \"Quick\" Sol");
    gPlayerFile[pf::OnlinePassword].Set("s3cret pass");
    // Larger than 2147483647, the highest signed 32-bit value, so the field has to be written and
    // read as unsigned.
    gPlayerFile[pf::RUNS_VORANTE].Set(3000000000u);
    ASSERT_EQ(gPlayerFile.Save(), 0);
    const std::string expected = Written(gPlayerFile);
    const std::string saved = testing_support::ReadWholeFile(PlayerFilePath("Roundtrip"));
    // Keeps the subtractions below from wrapping, as both sizes are unsigned.
    ASSERT_GT(saved.size(), expected.size());
    EXPECT_EQ(saved.substr(saved.size() - expected.size()), expected);
    // What lies in front of the fields is the banner alone; an extra line there would raise this
    // count.
    EXPECT_EQ(SplitLines(saved.substr(0, saved.size() - expected.size())).size(), 7u); // the banner

    // A second profile object reads the file into fields that all write the same again.
    auto other = std::make_unique<PlayerFile>();
    const std::string text = testing_support::ReadWholeFile(PlayerFilePath("Roundtrip"));
    other->GetFieldList().ReadText(text.data(), text.size());
    // Comparing the written text covers the whole list at once, apart from the password, which is
    // not written and is checked separately below.
    EXPECT_EQ(Written(*other), expected);
    EXPECT_STREQ((*other)[pf::DriverName].Get(), "Mira \"Quick\" Sol");
    EXPECT_EQ((*other)[pf::RUNS_VORANTE].Get(), 3000000000u);

    // The password comes from its own file.
    gPlayerFile.Reset();
    // Reset has emptied the memory, so the password can only have come from disk.
    ASSERT_EQ(gPlayerFile.Load("Roundtrip"), 0);
    EXPECT_STREQ(gPlayerFile[pf::OnlinePassword].Get(), "s3cret pass");
}

TEST_F(PlayerFileTest, EveryConnectionTypeThePageOffersSurvivesASaveAndALoad)
{
    // The multiplayer page offers 28k modem (0) to LAN (4); each must come back as chosen.
    ASSERT_EQ(gPlayerFile.Create("Connection"), 0);
    for (int type = 0; type <= 4; ++type) {
        // SetClamped makes the field's range part of the test: with a maximum of 3, type 4 would
        // be stored as 3 and the comparison would fail.
        gPlayerFile[pf::NetConnectionType].SetClamped(type);
        ASSERT_EQ(gPlayerFile.Save(), 0);
        // Without this, Load could pass on the value still in memory, since a load leaves fields
        // it does not find unchanged.
        gPlayerFile.Reset();
        ASSERT_EQ(gPlayerFile.Load("Connection"), 0);
        EXPECT_EQ(gPlayerFile[pf::NetConnectionType].Get(), type);
    }
}

TEST_F(PlayerFileTest, OnlinePasswordIsKeptOwnerOnlyAndOutOfTheTextAndTrace)
{
    ASSERT_EQ(gPlayerFile.Create("Secret"), 0);
    // An older profile carried the password in its text; it moves to its own file.
    std::string text = testing_support::ReadWholeFile(PlayerFilePath("Secret"));
    // The line is added by hand because the writer never puts the password into the profile text.
    text += "Online Password=\"hunter2-pw\"\n";
    WriteWholeFile(PlayerFilePath("Secret"), text);
    ASSERT_EQ(gPlayerFile.Load("Secret"), 0);
    // Load has taken the password from the text into memory; this save writes it to its own file
    // and rewrites the profile without it.
    ASSERT_EQ(gPlayerFile.Save(), 0);

    EXPECT_EQ(testing_support::ReadWholeFile(PlayerFilePath("Secret")).find("hunter2-pw"), std::string::npos);
    const fs::path secrets = gPlayerFile.GetSecretsPath();
    EXPECT_EQ(secrets.parent_path(), PlayerFilePath("Secret").parent_path());
    // The file holds the bare password, with no field name, quotes or line end.
    EXPECT_EQ(testing_support::ReadWholeFile(secrets), "hunter2-pw");
    struct stat info {};
    ASSERT_EQ(::stat(secrets.c_str(), &info), 0);
    // The mask strips the file type from the mode and leaves the permission bits: read and write
    // for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadTrace().find("hunter2-pw"), std::string::npos);

    // It never passes to another profile.
    ASSERT_EQ(gPlayerFile.Create("Other"), 0);
    // There was no Reset in between, so Create itself has to drop the password of the profile that
    // was open before.
    EXPECT_STREQ(gPlayerFile[pf::OnlinePassword].Get(), "");
    ASSERT_EQ(gPlayerFile.Load("Secret"), 0);
    EXPECT_STREQ(gPlayerFile[pf::OnlinePassword].Get(), "hunter2-pw");
    // Ordinary fields missing from a file keep their values across a load, but the password must
    // not: loading a profile without a password file empties it.
    ASSERT_EQ(gPlayerFile.Load("Other"), 0);
    EXPECT_STREQ(gPlayerFile[pf::OnlinePassword].Get(), "");
    // GetSecretsPath follows the current profile, so this looks in the folder of "Other", not at
    // the path kept in secrets.
    EXPECT_FALSE(fs::exists(gPlayerFile.GetSecretsPath()));

    // Clearing the password removes its file.
    ASSERT_EQ(gPlayerFile.Load("Secret"), 0);
    gPlayerFile[pf::OnlinePassword].Set("");
    ASSERT_EQ(gPlayerFile.Save(), 0);
    // The path was stored while "Secret" was open, and that is again the profile just saved.
    EXPECT_FALSE(fs::exists(secrets));
}

TEST_F(PlayerFileTest, APasswordFileThatIsNoSmallFileIsRefusedAndKept)
{
    ASSERT_EQ(gPlayerFile.Create("Odd"), 0);
    const fs::path secrets = gPlayerFile.GetSecretsPath();
    // Each kind of unsuitable file is placed at the password's path in turn, and each comes with
    // the reason expected in the trace.
    for (const testing_support::UnreadableFile& file : testing_support::UnreadableFiles()) {
        SCOPED_TRACE(file.what);
        // Clears what the previous pass left. fs::remove also takes an empty folder, and a path
        // that does not exist is no error, as on the first pass.
        fs::remove(secrets);
        file.make(secrets);
        // symlink_status looks at a link itself rather than its target, so replacing a link with a
        // plain file would be noticed.
        const auto type = fs::symlink_status(secrets).type();
        // A refused password file does not fail the load; the profile opens with an empty password
        // and the reason goes to the trace.
        ASSERT_EQ(gPlayerFile.Load("Odd"), 0);
        EXPECT_STREQ(gPlayerFile[pf::OnlinePassword].Get(), "");
        EXPECT_NE(ReadTrace().find("Not reading the online password: " + secrets.string() + " is " + file.reason),
                  std::string::npos);
        // Saving the profile leaves it as it is.
        ASSERT_EQ(gPlayerFile.Save(), 0);
        EXPECT_EQ(fs::symlink_status(secrets).type(), type);
    }
    // A password the player sets replaces it.
    gPlayerFile[pf::OnlinePassword].Set("new-pw");
    // The last kind from the loop is still in place, so this save has to replace it. An empty
    // password leaves such a file alone, a new one does not.
    ASSERT_EQ(gPlayerFile.Save(), 0);
    EXPECT_EQ(testing_support::ReadWholeFile(secrets), "new-pw");
}

TEST_F(PlayerFileTest, NewestProfileIsChosen)
{
    ASSERT_EQ(gPlayerFile.Create("Older"), 0);
    ASSERT_EQ(gPlayerFile.Create("Newer"), 0);
    const auto now = fs::file_time_type::clock::now();
    // The times are set by hand because two profiles made one right after the other may carry
    // equal times. It is the time of the profile file that is changed, not that of its folder.
    fs::last_write_time(PlayerFilePath("Older"), now - std::chrono::hours(2));
    fs::last_write_time(PlayerFilePath("Newer"), now - std::chrono::hours(1));
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.ChooseProfile(), 0);
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Newer");
    // An existing profile was found, so the flag for a created one stays at 0, unlike in the test
    // without profiles.
    EXPECT_EQ(gPlayerFile.createdOpenAddProfile, 0);
}

TEST_F(PlayerFileTest, LoadTakesANameOrAPathInsideTheUserFolder)
{
    ASSERT_EQ(gPlayerFile.Create("Named"), 0);
    gPlayerFile[pf::DriverName].Set("Named Driver");
    ASSERT_EQ(gPlayerFile.Save(), 0);

    // What is given to Load and what it must return. The name is a std::string because some cases
    // are paths put together at run time.
    struct Case {
        std::string given;
        int result;
    };
    const Case cases[] = {
        {"Named", 0},
        {PlayerFilePath("Named").string(), 0},
        {"../Named", -1},
        {"/etc/passwd", -1},
        {(Profiles() / ".." / "Named" / "Named.PLR").string(), -1},
    };
    for (const Case& c : cases) {
        // Clears the driver name, so that a match after Load can only come from the file of this
        // case.
        gPlayerFile.Reset();
        EXPECT_EQ(gPlayerFile.Load(c.given.c_str()), c.result) << c.given;
        if (c.result == 0) {
            EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Named Driver") << c.given;
            // A bare name and a full path must end at the same file path.
            EXPECT_EQ(gPlayerFile.GetFilePath(), PlayerFilePath("Named").string());
        }
    }
}

TEST_F(PlayerFileTest, ProfileNamesBecomeFolderNamesInsideTheUserFolder)
{
    struct Case {
        const char* name;
        const char* folder; // null: refused
    };
    // A dot inside a name becomes an underscore while a space is kept, so "Dr. Who" is accepted
    // under another name. Separators, a drive colon, a tab and names that are empty or blank are
    // refused outright.
    const Case cases[] = {
        {"Mira", "Mira"},       {"Dr. Who", "Dr_ Who"}, {"../escape", nullptr}, {"a/b", nullptr},
        {"a\\b", nullptr},      {"..", nullptr},        {"C:drive", nullptr},    {"", nullptr},
        {"   ", nullptr},       {"tab\there", nullptr},
    };
    for (const Case& c : cases) {
        gPlayerFile.Reset();
        const int result = gPlayerFile.Create(c.name);
        if (!c.folder) {
            EXPECT_EQ(result, -1) << c.name;
            // The checks below build a path from the folder name, which must not be null.
            continue;
        }
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_TRUE(fs::is_regular_file(PlayerFilePath(c.folder))) << c.name;
        EXPECT_EQ(gPlayerFile.GetProfileName(), c.folder);
    }
    EXPECT_EQ(gPlayerFile.Create(nullptr), -1);
    // A name of 300 characters is beyond the 255 bytes that common file systems allow for one path
    // component.
    EXPECT_EQ(gPlayerFile.Create(std::string(300, 'n').c_str()), -1);
    // Nothing was made outside the user folder.
    EXPECT_FALSE(fs::exists(Profiles().parent_path() / "escape"));
}

TEST_F(PlayerFileTest, ProfileNameIgnoresTheCaseOfItsExtension)
{
    ASSERT_EQ(gPlayerFile.Create("Lower"), 0);
    const fs::path lower = Profiles() / "Lower" / "Lower.plr";
    // Only the extension changes case; the folder and the stem stay, so the profile must still be
    // found as "Lower".
    fs::rename(PlayerFilePath("Lower"), lower);
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.ChooseProfile(), 0);
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Lower");
    char small[4];
    // Four bytes hold three characters and the terminator, so "Lower" is cut to "Low". Cutting the
    // name still counts as success.
    EXPECT_EQ(gPlayerFile.GetProfileName(small, sizeof(small)), 0);
    EXPECT_STREQ(small, "Low");
    // A null buffer is refused even when the size given with it is positive.
    EXPECT_EQ(gPlayerFile.GetUserFolder(nullptr, 10), -1);
}

// A save that cannot complete leaves the old profile as it was, byte for byte.
class FailedSaveTest : public PlayerFileTest {
protected:
    // The order matters: "Before" is saved and its bytes are recorded, then "After" is set in
    // memory only. A save that got through would therefore change the file.
    void SetUp() override
    {
        PlayerFileTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // saved profile.
        ASSERT_EQ(gPlayerFile.Create("Safe"), 0);
        gPlayerFile[pf::DriverName].Set("Before");
        ASSERT_EQ(gPlayerFile.Save(), 0);
        before_ = testing_support::ReadWholeFile(PlayerFilePath("Safe"));
        gPlayerFile[pf::DriverName].Set("After");
    }
    // Compares the file with the bytes recorded in SetUp. Pass false when the trace itself could
    // not be written, as under a file-size limit.
    void ExpectOldProfileKept(bool traced = true)
    {
        EXPECT_EQ(testing_support::ReadWholeFile(PlayerFilePath("Safe")), before_);
        if (traced) {
            EXPECT_NE(ReadTrace().find("Player file not saved"), std::string::npos);
        }
    }
    std::string before_;
};

TEST_F(FailedSaveTest, TemporaryNameTakenByAFolder)
{
    // A folder cannot be opened for writing as a file, so the save fails before it reaches the
    // profile. The inner folder keeps it from being empty, so a plain remove cannot clear it away
    // either.
    const fs::path temporary = Profiles() / "Safe" / "Safe.TMP";
    fs::create_directories(temporary / "inside");
    EXPECT_EQ(gPlayerFile.Save(), -1);
    ExpectOldProfileKept();
    EXPECT_TRUE(fs::is_directory(temporary / "inside"));
}

// Saves the profile with writes limited to that many bytes per file, as a full device
// would cut them; the limit and the signal it raises are put back afterwards.
void SaveWithFileSizeLimit(rlim_t bytes, int* result)
{
    // The result is handed back through a pointer because the ASSERT macros need a function that
    // returns void.
    struct sigaction ignore {};
    struct sigaction previous {};
    // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the
    // limit returns an error that Save can handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Copying the old limits keeps the hard limit as it was. Only the soft one is lowered, so it
    // can be raised again without special rights.
    struct rlimit tiny = old;
    tiny.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    *result = gPlayerFile.Save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
}

TEST_F(FailedSaveTest, DeviceFull)
{
    // A file-size limit makes the writes fail as a full device would.
    int result = 0;
    // An ASSERT inside the helper only leaves the helper, so the macro is needed to stop this test
    // as well. A profile of 978 fields is far larger than 1000 bytes, so the write breaks off
    // partway.
    ASSERT_NO_FATAL_FAILURE(SaveWithFileSizeLimit(1000, &result));
    EXPECT_EQ(result, -1);
    ExpectOldProfileKept(false); // the trace file was limited as well
    // The partly written temporary file has to be removed after the failure.
    EXPECT_FALSE(fs::exists(Profiles() / "Safe" / "Safe.TMP"));
}

TEST_F(FailedSaveTest, SessionSetupKeepsTheValuesInMemory)
{
    fs::create_directories(Profiles() / "Safe" / "Safe.TMP");
    // Setup succeeds although its save cannot, so a session still starts. The next check shows
    // that it did not fall back to the "Before" on disk.
    EXPECT_EQ(gPlayerFile.Setup(), 0);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "After");
    ExpectOldProfileKept();
}

TEST_F(PlayerFileTest, ProfileThatCouldNotBeReadIsNotOverwritten)
{
    // A damaged enciphered container fails to open.
    const std::string damaged("\x0f\xb1\xff\xff\x02\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00\x00garbage", 23);
    // The content is 23 bytes, sixteen escaped ones and seven letters. Its length is given
    // explicitly because the zeros inside would end a C string early.
    WriteWholeFile(PlayerFilePath("Damaged"), damaged);
    EXPECT_EQ(gPlayerFile.Load("Damaged"), -1);
    // After a failed load the object refuses to save, as the file would otherwise be replaced by
    // values that never came from it.
    EXPECT_EQ(gPlayerFile.Save(), -1);
    // Setup fails here, in contrast to a save that merely cannot complete, where it returns 0.
    EXPECT_NE(gPlayerFile.Setup(), 0);
    EXPECT_EQ(testing_support::ReadWholeFile(PlayerFilePath("Damaged")), damaged);
}

TEST_F(PlayerFileTest, LoadedProfileNamesThePlayersIdentity)
{
    namespace content = plat::content;
    // The folder is set before the content layer starts, so that its identity data stays inside
    // the test's user folder.
    content::SetIdentityUserFolder(UserDir());
    ASSERT_TRUE(content::SteamAPI_Init());
    auto identityName = [] {
        char name[256] = {};
        uint32_t length = 0;
        content::SteamUserIdRecord id;
        content::SteamErrorRecord error;
        content::SteamGetUser(name, sizeof name, &length, &id, &error);
        // The string is built from the returned length, so a length of 0 gives an empty name.
        return std::string(name, length);
    };
    EXPECT_EQ(identityName(), "");
    ASSERT_EQ(gPlayerFile.Create("Driver One"), 0);
    // The name appears once a profile has been loaded; before that the query returned an empty
    // one.
    ASSERT_EQ(gPlayerFile.Load("Driver One"), 0);
    EXPECT_EQ(identityName(), "Driver One");

    // A profile that cannot be read names nobody.
    WriteWholeFile(PlayerFilePath("Damaged"), std::string("\x0f\xb1\xff\xff\x02\x00\x00\x00garbage", 15));
    // The failed load leaves the identity of the last good profile in place rather than clearing
    // it.
    EXPECT_EQ(gPlayerFile.Load("Damaged"), -1);
    EXPECT_EQ(identityName(), "Driver One");
}

TEST_F(PlayerFileTest, ReadOnlyProfileIsReplacedByTheNextSave)
{
    ASSERT_EQ(gPlayerFile.Create("ReadOnly"), 0);
    // Replaces the whole set of permissions, so the owner can read the file but not write it.
    fs::permissions(PlayerFilePath("ReadOnly"), fs::perms::owner_read);
    gPlayerFile[pf::DriverName].Set("Changed");
    // Replacing a file by renaming another over it needs write permission on the folder, not on
    // the file, so the save can succeed.
    ASSERT_EQ(gPlayerFile.Save(), 0);
    EXPECT_NE(testing_support::ReadWholeFile(PlayerFilePath("ReadOnly")).find("Driver Name=\"Changed\""), std::string::npos);
    // The new file does not take over the read-only permission, so the owner can write it again.
    EXPECT_NE(fs::status(PlayerFilePath("ReadOnly")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(PlayerFileTest, DamagedProfileLoadsWhatItCan)
{
    ASSERT_EQ(gPlayerFile.Create("Junk"), 0);
    static const char kBinary[] = "junk line\n\xff\xfe\x00 binary\n";
    // The length is passed because the text contains a zero byte; subtracting 1 drops only the
    // terminator that the compiler adds.
    std::string text(kBinary, sizeof(kBinary) - 1);
    // The closing quote is missing, so the value has to end with the line and must not swallow the
    // fields after it.
    text += "Driver Name=\"Unclosed\n";
    // Far longer than the field can hold; the value is cut to MaxValueLength() and the next line
    // is still read properly.
    text += "Nationality=\"" + std::string(10000, 'n') + "\"\n";
    text += "HUD=\"3\"\n";
    // The text ends inside the value, with neither a closing quote nor a newline, and the 1 must
    // still be read.
    text += "Maximum Effects=\"1";
    WriteWholeFile(PlayerFilePath("Junk"), text);
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("Junk"), 0);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Unclosed");
    EXPECT_EQ(std::strlen(gPlayerFile[pf::Nationality].Get()), gPlayerFile[pf::Nationality].MaxValueLength());
    EXPECT_EQ(gPlayerFile[pf::HUD].Get(), 3);
    EXPECT_EQ(gPlayerFile[pf::MaximumEffects].Get(), 1);
    EXPECT_STREQ(gPlayerFile[pf::TrackFile].Get(), "GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk");
    // Like the track file above, this field is not in the damaged text and so keeps its default.
    EXPECT_EQ(gPlayerFile[pf::InactiveSleepTime].Get(), 25);
}

TEST_F(PlayerFileTest, AProfileCutShortIsTracedAndKeptBesideItOnceBeforeItIsSavedOver)
{
    ASSERT_EQ(gPlayerFile.Create("Cut"), 0);
    // A driver name other than the default shows after the cut that the value was read from the
    // file.
    gPlayerFile[pf::DriverName].Set("Kept Driver");
    ASSERT_EQ(gPlayerFile.Save(), 0);
    const fs::path path = PlayerFilePath("Cut");
    const fs::path backup = path.string() + ".bak";
    const std::vector<std::string> lines = SplitLines(testing_support::ReadWholeFile(path));
    // The first lines of the file, and how many field lines the rest held.
    const auto cut = [&](size_t keep, int* missing) {
        // Returns the kept lines and, through missing, the number of dropped lines with an equals
        // sign. That number is what the trace message has to report.
        std::string text;
        *missing = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i < keep)
                text += lines[i] + "\n";
            else if (lines[i].find('=') != std::string::npos)
                ++*missing;
        }
        return text;
    };

    // A whole file is no cause for a copy.
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("Cut"), 0);
    ASSERT_EQ(gPlayerFile.Save(), 0);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(ReadTrace().find("is missing"), std::string::npos);

    int missing = 0;
    const std::string half = cut(lines.size() / 2, &missing);
    // Makes sure the cut really dropped many fields, so that the message and the copy below are
    // put to the test.
    ASSERT_GT(missing, 100);
    WriteWholeFile(path, half);
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("Cut"), 0);
    // The driver name lies in the half that was kept, so a file cut short still gives the values
    // it has.
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Kept Driver");
    EXPECT_NE(ReadTrace().find("The player file " + path.string() + " is missing " + std::to_string(missing) +
                               " of its 978 fields"),
              std::string::npos)
        << ReadTrace();
    ASSERT_EQ(gPlayerFile.Save(), 0);
    // The copy holds the short file exactly as it was found, taken before the save put a whole
    // profile in its place.
    EXPECT_EQ(testing_support::ReadWholeFile(backup), half);
    EXPECT_EQ(SplitLines(testing_support::ReadWholeFile(path)).size(), lines.size());
    // Only the first save after the read makes the copy.
    fs::remove(backup);
    // The earlier save has settled the matter for this read, so a copy that was deleted is not
    // made again.
    ASSERT_EQ(gPlayerFile.Save(), 0);
    EXPECT_FALSE(fs::exists(backup));

    // A second short file leaves the first copy as it is.
    WriteWholeFile(backup, half);
    WriteWholeFile(path, cut(lines.size() / 4, &missing));
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("Cut"), 0);
    ASSERT_EQ(gPlayerFile.Save(), 0);
    EXPECT_EQ(testing_support::ReadWholeFile(backup), half);
}

TEST_F(PlayerFileTest, AShortProfileWhoseCopyCannotBeMadeIsNotSavedOver)
{
    ASSERT_EQ(gPlayerFile.Create("NoCopy"), 0);
    const fs::path path = PlayerFilePath("NoCopy");
    // One field makes the profile short, and the slashes bring it to 4020 bytes, well above the
    // limit of 1000 used below, so copying it cannot finish.
    const std::string text = "Driver Name=\"Only\"\n" + std::string(4000, '/') + "\n";
    WriteWholeFile(path, text);
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("NoCopy"), 0);
    // A file-size limit makes the copy fail as a full device would.
    int result = 0;
    ASSERT_NO_FATAL_FAILURE(SaveWithFileSizeLimit(1000, &result));
    // Without a copy the save is given up altogether, because it would replace the only text there
    // is.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(testing_support::ReadWholeFile(path), text);
    EXPECT_FALSE(fs::exists(path.string() + ".bak")); // no copy cut short is left
    // Once the copy can be made, the save goes ahead.
    ASSERT_EQ(gPlayerFile.Save(), 0);
    // The failed attempt did not use up the need for a copy: the next save still makes it from the
    // short file before writing.
    EXPECT_EQ(testing_support::ReadWholeFile(path.string() + ".bak"), text);
}

TEST_F(PlayerFileTest, EmptyProfileFileLoadsDefaults)
{
    WriteWholeFile(PlayerFilePath("Empty"), "");
    // Differs from the default of 1, so a value that was kept can be told from one that was reset.
    gPlayerFile[pf::HUD].Set(5);
    ASSERT_EQ(gPlayerFile.Load("Empty"), 0);
    EXPECT_EQ(gPlayerFile[pf::HUD].Get(), 5); // values not in the file stay as they were
    // Loading alone does not return to defaults; whoever wants them has to call Reset first.
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("Empty"), 0);
    EXPECT_EQ(gPlayerFile[pf::HUD].Get(), 1);
    EXPECT_EQ(gPlayerFile.Save(), 0);
}

TEST_F(PlayerFileTest, VehicleCountIsLimitedByTheRace)
{
    WriteMinimalContent();
    RaceSetup::LoadTrackList();
    ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
    // The race id ties the track to the node of the same name under SeasonRaces, where the vehicle
    // limit is looked up.
    RaceSetup::SetTrackRaceId(0, "Testring");
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Testring", "", "test.gdb", races);

    gPlayerFile[pf::SettingsType].Set(kModeQuickRace); // 19 opponents
    // Nineteen opponents and the player make 20, as the race has no limit yet.
    EXPECT_EQ(gPlayerFile.ComputeSessionVehicleCount(), 20);
    gGameDatabase.AddNode("Max Vehicles", "12", "test.gdb", race);
    // The smaller number wins: 20 are asked for and the race allows 12.
    EXPECT_EQ(gPlayerFile.ComputeSessionVehicleCount(), 12);
    // Every read of the profile sets the session's count.
    ASSERT_EQ(gPlayerFile.Create("Count"), 0);
    gPlayerFile[pf::SettingsType].Set(kModeQuickRace);
    gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Set(19);
    ASSERT_EQ(gPlayerFile.Save(), 0);
    ASSERT_EQ(gPlayerFile.Load("Count"), 0);
    // Load has stored the limited count by itself; nothing here called ComputeSessionVehicleCount
    // after the read.
    EXPECT_EQ(gPlayerFile.sessionVehicleCount, 12);
    gPlayerFile.noPlayer = 1;
    gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Set(0);
    // Without a player or opponents a quick race still counts one vehicle, whereas multiplayer
    // below counts none.
    EXPECT_EQ(gPlayerFile.ComputeSessionVehicleCount(), 1);
    gPlayerFile[pf::SettingsType].Set(kModeMultiplayer);
    EXPECT_EQ(gPlayerFile.ComputeSessionVehicleCount(), 0);
}

TEST_F(PlayerFileTest, MultiplayerCopiesAreReadBackIntoTheSecondFieldOfEachName)
{
    ASSERT_EQ(gPlayerFile.Create("Multi"), 0);
    gPlayerFile[pf::GDB].Set("Online.gdb");
    // Keeps a copy of the current game database in PreviousGameDatabase, before the server's value
    // replaces it on the next line.
    gPlayerFile.RememberBeforeMultiplayer();
    gPlayerFile[pf::GDB].Set("Server.gdb");
    ASSERT_EQ(gPlayerFile.Save(), 0);
    const std::string text = testing_support::ReadWholeFile(PlayerFilePath("Multi"));
    EXPECT_NE(text.find("GDB=\"Online.gdb\""), std::string::npos);
    // The copy is written under the name GDB as well, so the text has two lines of that name and
    // none with the copy's declared name.
    EXPECT_EQ(text.find("Previous Game Database="), std::string::npos);
    // The two values are cleared by hand because Reset would also put the declared names back, and
    // the second GDB line would then have no field of its own.
    gPlayerFile[pf::GDB].Set("");
    gPlayerFile[pf::PreviousGameDatabase].Set("");
    ASSERT_EQ(gPlayerFile.Load("Multi"), 0);
    // The two lines of one name are told apart by order: the first goes to the live field, the
    // second to the copy.
    EXPECT_STREQ(gPlayerFile[pf::GDB].Get(), "Server.gdb");
    EXPECT_STREQ(gPlayerFile[pf::PreviousGameDatabase].Get(), "Online.gdb");
    EXPECT_STREQ(gPlayerFile[pf::PreviousGameDatabase].GetName(), "GDB");
}

TEST_F(PlayerFileTest, QueriesAndSwitches)
{
    ASSERT_EQ(gPlayerFile.Create("Query"), 0);
    gPlayerFile[pf::VehicleFile].Set("GameData\\Teams\\Alpha\\alpha.car");
    char buffer[64];
    gPlayerFile.GetVehicleFileName(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "alpha.car");
    // Ten bytes hold the nine characters of the folder with its backslash and the terminator.
    // Unlike the call above, this one returns the path from its start and cuts it.
    gPlayerFile.GetVehicleFile(buffer, 10);
    EXPECT_STREQ(buffer, "GameData\\");

    gPlayerFile.Mode(pf::AllowedVehicles, kModeChampionship).Set("GT");
    gGameDatabase.AddNode("Game Filter", "OFFICIAL", "test.gdb", nullptr);
    // The profile's allowed vehicles and the database's filter are joined with a space.
    gPlayerFile.GetGameFilter(kModeChampionship, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "GT OFFICIAL");
    // "GT OFFICIAL" has 11 characters and needs 12 bytes with its terminator. One byte short, the
    // second part is dropped whole instead of being cut in the middle.
    gPlayerFile.GetGameFilter(kModeChampionship, buffer, 11); // both need 12
    EXPECT_STREQ(buffer, "GT");

    EXPECT_EQ(gPlayerFile.GetInactiveSleepTime(), 25);
    // Switches are taken with a minus or a plus in front and in either case.
    gPlayerFile.ParseSwitches("game.exe -NOPLAYER +GenTelem");
    EXPECT_EQ(gPlayerFile.noPlayer, 1);
    // The flag is static, so a switch parsed by one profile object holds for all of them.
    EXPECT_TRUE(PlayerFile::generateTelemetry);
}

TEST_F(PlayerFileTest, LifeCyclePhasesAreTraced)
{
    gPlayerFile.Enter();
    // Setup also saves the profile, which is where the message about the attempt to save comes
    // from.
    EXPECT_EQ(gPlayerFile.Setup(), 0);
    gPlayerFile.Restart();
    gPlayerFile.Post();
    const std::string trace = ReadTrace();
    for (const char* phase : {"Enter", "Setup", "Restart", "Post"})
        EXPECT_NE(trace.find(std::string("Entered PlayerFile::") + phase + "()"), std::string::npos) << phase;
    EXPECT_NE(trace.find("Attempting to save to"), std::string::npos);
}

TEST_F(PlayerFileTest, DataViewerGetsItsArgumentsWithoutAShell)
{
    const fs::path viewer = fs::path(UserDir()) / "viewer.sh";
    const fs::path out = fs::path(UserDir()) / "viewer.out";
    // The script writes the number of its arguments and the first of them to a temporary file and
    // then renames it, so the output is complete as soon as it exists.
    WriteWholeFile(viewer, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out.string() + ".tmp'\nmv '" + out.string() +
                          ".tmp' '" + out.string() + "'\n");
    fs::permissions(viewer, fs::perms::owner_all);

    // An empty path and a program that does not exist are both reported as false, so the caller
    // learns that nothing was started.
    gPlayerFile[pf::DataAcquisitionEXE].Set("");
    EXPECT_FALSE(gPlayerFile.StartDataViewer("log.ld"));
    gPlayerFile[pf::DataAcquisitionEXE].Set((fs::path(UserDir()) / "missing").c_str());
    EXPECT_FALSE(gPlayerFile.StartDataViewer("log.ld"));

    gPlayerFile[pf::DataAcquisitionEXE].Set(viewer.c_str());
    // A shell would split this text at the spaces, run touch after the semicolon and expand the
    // $(id). Passed on directly, it is one plain argument.
    const std::string argument = "run 1; touch '" + UserDir() + "/injected' $(id)";
    ASSERT_TRUE(gPlayerFile.StartDataViewer(argument.c_str()));
    // The viewer runs as a process of its own, so the test waits for its output, at most 200 times
    // 10 ms, or about two seconds.
    for (int i = 0; i < 200 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The leading 1 shows that the spaces did not split the argument, and the rest that it arrived
    // unchanged.
    EXPECT_EQ(testing_support::ReadWholeFile(out), "1|" + argument);
    EXPECT_FALSE(fs::exists(fs::path(UserDir()) / "injected"));
}

} // namespace

TEST_F(PlayerFileTest, ANewProfileStartsOnTheSelectedTrackAndVehicle)
{
    WriteMinimalContent();
    RaceSetup::LoadTrackList();
    ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
    // The selection has to be made before Create, which takes the new profile's track and vehicle
    // from it.
    RaceSetup::SetCurrentTrackIndex(0);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
    const VehicleInfo* vehicle = RaceSetup::GetCurrentVehicle();
    ASSERT_NE(vehicle, nullptr);

    ASSERT_EQ(gPlayerFile.Create("Picked"), 0);
    // Wipes the values from memory, so the checks below see what Create wrote to the file.
    gPlayerFile.Reset();
    ASSERT_EQ(gPlayerFile.Load("Picked"), 0);
    // The scene path has no extension, so .TRK is added before comparing. Case is ignored for the
    // track, while the vehicle path must match exactly.
    EXPECT_STRCASEEQ(gPlayerFile[pf::TrackFile].Get(),
                     (std::string(RaceSetup::GetCurrentTrack()->scenePath) + ".TRK").c_str());
    EXPECT_EQ(std::string(gPlayerFile[pf::VehicleFile].Get()), vehicle->filePath);
    // Rules out that the comparison above passed only because both paths were empty.
    EXPECT_NE(std::string(gPlayerFile[pf::VehicleFile].Get()), "");
}
