// Control-set files: the exact text a new set writes, how files are read back, saving
// that never loses or misplaces a player's set, the port remap of shipped sets, and the
// manager that loads, finds, copies and deletes sets.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "support/ProgramState.h"
#include "support/UnreadableFiles.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// Checks control sets from the outside: a test writes or saves an .rcs text file in the shipped or
// the user folder, then compares the fields or the file's bytes with what it expects. Sets are
// built either straight from a path or through the manager singleton, which loads folders and
// keeps the sets in memory. The manager, the input devices and gPlayerFile are shared by the whole
// program, and exact counts such as the first load of 0 files hold only when a test starts with
// them empty. Controllers must be attached before a set is built, because the port remap happens
// while the file is read.
class ControlSetTest : public testing_support::ProgramTest {
protected:
    // Binary mode keeps line endings as they are on disk, so comparisons are byte for byte. A
    // missing file gives an empty string, the same as an empty file, so tests that care check
    // existence separately.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Creates missing parent folders first, because opening a stream does not. The temporary
    // stream closes at the end of its statement, so the whole text is on disk when this returns,
    // and an earlier file of that name is replaced.
    static void WriteFile(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string UserFolder() const { return GetUserControlSetFolder(); }
    std::string ShippedFolder() const { return ContentDir() + "/GameData/ControlSet/"; }

    // A newline at the end of the text adds no empty last line, which the exact line count below
    // depends on.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::stringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Attaches a controller by its enumeration record, as the input manager stores it.
    static void Attach(int port, const char* product)
    {
        plat::input::ControllerInfo info;
        // Cuts a name that is too long for the record and still ends it with a zero.
        std::snprintf(info.productName, sizeof(info.productName), "%s", product);
        HWInput::GetInputDevice(port)->SetInstance(InputDevice::kTypeGameController, info);
    }
};

// Pins the text format: a changed key, a changed order, or an added or dropped field fails here. A
// deliberate format change has to update the head lines and the count together.
TEST_F(ControlSetTest, NewSetWritesTheBoxTheFieldsInFileOrderAnd333Lines)
{
    ControlSet set;
    set.SetFilePath((UserFolder() + "New.rcs").c_str());
    ASSERT_TRUE(set.Save());
    const std::vector<std::string> lines = Lines(ReadFile(UserFolder() + "New.rcs"));
    // Guards the indexing below, since head reads the first 15 lines.
    ASSERT_GT(lines.size(), 20u);
    const std::string stars(65, '*');
    // Box lines are 67 characters wide: 3 + 63 + 1 here, and 2 + 65 for the star lines. The titles
    // are padded to 66 before their closing star, for example 28 characters of text plus 38
    // blanks.
    const std::string blankBox = "//*" + std::string(63, ' ') + "*";
    const std::vector<std::string> head = {
        "//" + stars,
        blankBox,
        "//*  ZENTRA Control Set File" + std::string(66 - 28, ' ') + "*",
        blankBox,
        "//*  Feel free to edit!" + std::string(66 - 23, ' ') + "*",
        blankBox,
        "//" + stars,
        "",
        "[ Controls ]",
        "Name=\"Default Keyboard\"",
        "ReadOnly=\"0\"",
        "Device1=\"none\"",
        "Device2=\"none\"",
        "Device3=\"none\"",
        "Keyboard Steering=\"0.20000\"",
    };
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(lines[i], head[i]) << "line " << i;
        EXPECT_TRUE(i == 7 || i == 8 || i > 8 || lines[i].size() == 67) << "box line " << i;
    }
    int fieldLines = 0;
    int firstBinding = -1;
    // Starts after the seven box lines, the blank line and the section header, so 333 counted
    // lines mean a file of 342.
    for (size_t i = 9; i < lines.size(); ++i) {
        ++fieldLines;
        // Searching backwards from position 0 can match at the start of the line alone, which
        // makes this a prefix test.
        if (firstBinding < 0 && lines[i].rfind("Control - ", 0) == 0)
            firstBinding = static_cast<int>(i);
    }
    EXPECT_EQ(fieldLines, 333);
    // firstBinding stays -1 when no binding was found, and must not be used as an index then.
    ASSERT_GT(firstBinding, 0);
    EXPECT_EQ(lines[firstBinding], "Control - Accelerate=\"(0, 200)\"");
    // Compares whole lines, so the blank before "=" in one key and the remarks after some values
    // are part of the format too.
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("FFB steer force input max=\"11500.00000\" // Recommended: 11500 (-11500 if controller pulls in "
                    "the wrong direction)."));
    EXPECT_TRUE(has("Spectator - Previous camera =\"(0, 89)\""));
    EXPECT_TRUE(has("Axis [02, 07] Center=\"0.50000\""));
    EXPECT_TRUE(has("FFB Joy[02] Axis[07] Spring Coefficient Neg=\"0.50000\" // DirectInput Coefficient to use for "
                    "spring"));
}

TEST_F(ControlSetTest, ANewSetBindsThePitMenuToKeysOfItsOwn)
{
    // The in-race pit menu is worked from the keyboard alone: its five controls each get
    // a key that no other control of the set shares and that a player could bind there.
    struct Case {
        int control;
        int32_t key;
    };
    const Case pitMenu[] = {{11, 50}, {13, 22}, {14, 36}, {15, 23}, {16, 21}}; // M, U, J, I, Y
    ControlSet set;
    for (const Case& c : pitMenu) {
        SCOPED_TRACE(ControlBindingKey(c.control));
        EXPECT_EQ(set.controls[c.control].device, kSourceKey);
        EXPECT_EQ(set.controls[c.control].code, c.key);
        // Getting the same key back means that the filter for player assignments accepts it.
        EXPECT_EQ(HWInput::FilterAssignKey(c.key), c.key);
    }
    // No two controls of a new set answer to the same key.
    for (int a = 0; a < kControlCount; ++a) {
        // Controls without a key are left out, as several unbound ones would otherwise count as
        // sharing.
        if (set.controls[a].device != kSourceKey || set.controls[a].code == kNoKey)
            continue;
        for (int b = a + 1; b < kControlCount; ++b)
            EXPECT_FALSE(set.controls[b] == set.controls[a])
                << ControlBindingKey(a) << " and " << ControlBindingKey(b) << " share key " << set.controls[a].code;
    }
}

TEST_F(ControlSetTest, ReadingMatchesKeysWithoutCaseAndClampsToTheFieldRanges)
{
    const std::string path = ShippedFolder() + "Read.rcs";
    // Each line tries one reading rule: letter case, a stray blank in a key, values out of range,
    // and bindings with missing or extra characters.
    WriteFile(path, "keyboard steering=\"0.7\"\n"
                    "Keyboard Throttle =\"0.9\"\n"
                    "Options Num Controls=\"12\"\n"
                    "FFB steer force input max=\"20000\"\n"
                    "FFB rumble strip wave type=\"5\"\n"
                    "FFB steer vibe wave type=\"5\"\n"
                    "Control - Brake=\"(1,2)\"\n"
                    "Control - Shift Up=\" (1,2)\"\n"
                    "Control - Shift Down=\"(7)\"\n"
                    "HMD Pitch Exponent=\"1e30\"\n");
    ControlSet set(path.c_str());
    EXPECT_FLOAT_EQ(set.keyboardSteering.Get(), 0.7f);
    EXPECT_FLOAT_EQ(set.keyboardThrottle.Get(), 0.5f); // a blank before "=" matches nothing
    // 12 lies below the field's range and is raised to 79, while the 20000 on the next line is
    // lowered to 11500.
    EXPECT_EQ(set.optionsNumControls.Get(), 79);
    EXPECT_FLOAT_EQ(set.ffb.steerForceInputMax.Get(), 11500.0f);
    // The two wave types have different upper limits: 5 is kept here but becomes 4 for the steer
    // vibe.
    EXPECT_EQ(set.ffb.rumbleStripWaveType.GetNumber(), 5);
    EXPECT_EQ(set.ffb.steerVibeWaveType.GetNumber(), 4);
    // The blank after the comma is optional on reading, although saving writes one.
    EXPECT_EQ(set.controls[1].device, 1);
    EXPECT_EQ(set.controls[1].code, 2);
    // A blank before the bracket stops the parse at once, so both numbers end up 0.
    EXPECT_EQ(set.controls[4].device, 0);
    EXPECT_EQ(set.controls[4].code, 0);
    // The numbers are taken one by one: the 7 is kept although the code is missing, and the code
    // becomes 0.
    EXPECT_EQ(set.controls[5].device, 7);
    EXPECT_EQ(set.controls[5].code, 0);
    EXPECT_EQ(set.hmdPitchExponent.Get(), 1e30f);
    EXPECT_EQ(set.GetFilePath(), path);

    // A huge value is written in full and reads back equal.
    set.readOnly.Set(false);
    set.SetFilePath((UserFolder() + "Huge.rcs").c_str());
    ASSERT_TRUE(set.Save());
    ControlSet again((UserFolder() + "Huge.rcs").c_str());
    // With a fixed number of decimals, 1e30 takes 31 digits before the point, so a short buffer
    // would cut it. The exact comparison shows that no digit that matters is lost.
    EXPECT_EQ(again.hmdPitchExponent.Get(), 1e30f);
}

TEST_F(ControlSetTest, SavingNeverTouchesReadOnlySetsOrPathsOutsideTheUserFolder)
{
    const std::string shipped = ShippedFolder() + "Shipped.rcs";
    WriteFile(shipped, "Name=\"Shipped\"\nReadOnly=\"1\"\n");
    ControlSet readOnly(shipped.c_str());
    EXPECT_FALSE(readOnly.Save());
    EXPECT_EQ(ReadFile(shipped), "Name=\"Shipped\"\nReadOnly=\"1\"\n");

    // A shipped file that says it is writable is still not the player's to overwrite.
    const std::string writableShipped = ShippedFolder() + "Writable.rcs";
    WriteFile(writableShipped, "Name=\"Writable\"\nReadOnly=\"0\"\n");
    ControlSet outside(writableShipped.c_str());
    EXPECT_FALSE(outside.Save());
    EXPECT_EQ(ReadFile(writableShipped), "Name=\"Writable\"\nReadOnly=\"0\"\n");
    EXPECT_FALSE(ControlSetManager::Instance().DeleteByName("Writable", true)); // not loaded: nothing to delete
    ControlSetManager::Instance().LoadFolder(ShippedFolder().c_str());
    // True means that the set was removed from memory. The file outside the user folder stays, as
    // the next line checks.
    EXPECT_TRUE(ControlSetManager::Instance().DeleteByName("Writable", true));
    EXPECT_TRUE(fs::exists(writableShipped));

    // Names cannot lead out of the folder.
    for (const char* name : {"../x", "..\\..\\y", "C:\\z", "a/b"}) {
        SCOPED_TRACE(name);
        const std::string path = ControlSet::UserFilePath(name);
        // The user folder's path ends in a slash, so its parent_path is the folder itself without
        // that slash, the same form as the parent of a file in it.
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(UserFolder()).parent_path());
        ControlSet* set = ControlSetManager::Instance().CreateNew(name);
        EXPECT_TRUE(fs::exists(set->GetFilePath()));
        // The set keeps the name as typed; just the file name is changed to fit the folder.
        EXPECT_STREQ(set->GetName(), name);
    }
    EXPECT_FALSE(fs::exists(fs::path(UserFolder()).parent_path() / "x.rcs"));
}

TEST_F(ControlSetTest, FailedSaveKeepsTheOldFileByteForByte)
{
    // CreateNew writes the file at once, so there is an old version to keep.
    ControlSet* set = ControlSetManager::Instance().CreateNew("Tuned");
    const std::string before = ReadFile(set->GetFilePath());
    // Makes the set differ from its file, so that a save that went through would show in the
    // bytes.
    set->keyboardSteering.Set(0.9f);
    // The new text cannot be written where it goes first (as in a full or read-only
    // folder, also for a user who may write anywhere).
    fs::create_directories(set->GetFilePath() + ".tmp");
    EXPECT_FALSE(set->Save());
    EXPECT_EQ(ReadFile(set->GetFilePath()), before);
    // SaveAll counts the sets it really wrote, so the failed one adds nothing.
    EXPECT_EQ(ControlSetManager::Instance().SaveAll(), 0);
}

TEST_F(ControlSetTest, ReplaceWithKeepsAReadOnlySourcesFileAndMovesAWritableOne)
{
    const std::string shipped = ShippedFolder() + "Pad.rcs";
    WriteFile(shipped, "Name=\"Pad\"\nReadOnly=\"1\"\nKeyboard Steering=\"0.3\"\n");
    ControlSet source(shipped.c_str());
    ControlSet target;
    // The target takes over the source's values under the new name, with a path in the user
    // folder, and is written to disk straight away. It becomes writable even though the source was
    // read-only.
    ASSERT_TRUE(target.ReplaceWith(source, "My Pad"));
    EXPECT_TRUE(fs::exists(shipped));
    EXPECT_EQ(target.GetFilePath(), UserFolder() + "My Pad.rcs");
    EXPECT_FALSE(target.readOnly.Get());
    // Reads the file anew, which shows that the values reached the disk and not just memory.
    EXPECT_FLOAT_EQ(ControlSet(target.GetFilePath().c_str()).keyboardSteering.Get(), 0.3f);

    ControlSet renamed;
    // The target is now a writable set with a user file, so as a source its file is removed once
    // the renamed one exists.
    ASSERT_TRUE(renamed.ReplaceWith(target, "Renamed"));
    EXPECT_FALSE(fs::exists(UserFolder() + "My Pad.rcs"));
    EXPECT_TRUE(fs::exists(UserFolder() + "Renamed.rcs"));
    EXPECT_STREQ(target.GetName(), "My Pad"); // the source stays in memory as it was
}

TEST_F(ControlSetTest, RemapMovesTheBindingsOfAReadOnlySetToWhereItsControllerIsNow)
{
    const std::string shipped = ShippedFolder() + "Wheel.rcs";
    // Codes 1 to 64 belong to the first controller and 65 to 128 to the second. The bindings test
    // a code inside the first block, its last one, and the first of the next.
    WriteFile(shipped, "Name=\"Wheel\"\nReadOnly=\"1\"\nDevice1=\"Wheel X\"\nDevice2=\"none\"\n"
                       "Control - Accelerate=\"(1, 3)\"\nControl - Brake=\"(1, 64)\"\n"
                       "Control - Shift Up=\"(1, 65)\"\n");

    ControlSet unplugged(shipped.c_str());
    EXPECT_EQ(unplugged.controls[0].code, 3); // nothing attached: nothing moves

    Attach(0, "Other Stick");
    // The wheel named as Device1 now sits in the second place, and the names match although their
    // case differs.
    Attach(1, "wheel x");
    ControlSet set(shipped.c_str());
    // One place further means 64 added: 3 becomes 67, and 64 becomes 128.
    EXPECT_EQ(set.controls[0].code, 3 + 64);
    EXPECT_EQ(set.controls[1].code, 64 + 64);
    EXPECT_EQ(set.controls[4].code, 65);  // already the second controller's
    // The file does not mention this control, so it still has the default key of a new set.
    EXPECT_EQ(set.controls[2].device, 0); // keyboard bindings stay
    EXPECT_EQ(set.controls[2].code, 203);
    // The name is copied to the new place in the file's spelling, and the old entry is left as it
    // was.
    EXPECT_STREQ(set.device[1].Get(), "Wheel X");
    EXPECT_STREQ(set.device[0].Get(), "Wheel X");
}

TEST_F(ControlSetTest, ManagerLoadsFindsCopiesAndDeletes)
{
    ControlSetManager& manager = ControlSetManager::Instance();
    EXPECT_EQ(manager.LoadAllFiles(true), 0);
    EXPECT_EQ(manager.FindByName("Default Keyboard"), nullptr);

    for (const char* name : {"Wheel", "Pad", "Stick"})
        WriteFile(ShippedFolder() + name + ".rcs", std::string("Name=\"") + name + "\"\nReadOnly=\"1\"\n");
    // Lies in a subfolder, so the count of 5 below also shows that loading goes down into folders.
    WriteFile(UserFolder() + "Sub/Mine.rcs", "Name=\"Mine\"\n");
    // Has no Name line, so the set keeps the default name and is found as "Default Keyboard", not
    // by its file name.
    WriteFile(UserFolder() + "Default.rcs", "Keyboard Steering=\"0.4\"\n");
    // With a null folder just the three shipped files are counted, not the two in the user folder.
    EXPECT_EQ(manager.CountFiles(nullptr), 3);
    EXPECT_EQ(manager.LoadAllFiles(true), 5);
    EXPECT_NE(manager.FindByName("mine"), nullptr);
    ASSERT_NE(manager.FindByName("default keyboard"), nullptr);
    EXPECT_STREQ(manager.FindByName("default keyboard")->GetName(), "Default Keyboard");
    // The three shipped sets are read-only and left out, which leaves the two user sets; SaveAll
    // writes the same two.
    EXPECT_EQ(manager.CountSets(true), 2);
    EXPECT_EQ(manager.SaveAll(), 2);

    // The custom copy is made once and found afterwards, whatever it holds by then.
    ControlSet* wheel = manager.FindByName("Wheel");
    ControlSet* custom = manager.GetCustomCopy(wheel);
    ASSERT_NE(custom, nullptr);
    EXPECT_STREQ(custom->GetName(), "Wheel Custom");
    EXPECT_TRUE(fs::exists(UserFolder() + "Wheel Custom.rcs"));
    custom->keyboardBrake.Set(0.9f);
    // The copy is looked up by its name, so changing its values neither makes a second copy nor
    // resets this one.
    EXPECT_EQ(manager.GetCustomCopy(wheel), custom);

    // A shipped set leaves memory but keeps its file, and comes back with the next load.
    EXPECT_TRUE(manager.DeleteByName("pad", true));
    EXPECT_EQ(manager.FindByName("Pad"), nullptr);
    EXPECT_TRUE(fs::exists(ShippedFolder() + "Pad.rcs"));
    manager.LoadAllFiles(true);
    EXPECT_NE(manager.FindByName("Pad"), nullptr);

    // A user set's file goes with it.
    EXPECT_TRUE(manager.DeleteByName("Wheel Custom", true));
    EXPECT_FALSE(fs::exists(UserFolder() + "Wheel Custom.rcs"));
    EXPECT_FALSE(manager.DeleteByName("Wheel Custom", true));
}

TEST_F(ControlSetTest, PortLookUpsFollowTheAttachedControllers)
{
    ControlSetManager& manager = ControlSetManager::Instance();
    // 0 is the answer when no attached controller has the name.
    EXPECT_EQ(ControlSetManager::PortOfDevice("Pedals"), 0);
    Attach(0, "Stick");
    Attach(1, "Pedals");
    Attach(2, "PEDALS");
    EXPECT_EQ(ControlSetManager::PortOfDevice("pedals"), 2);
    ControlSet* set = manager.CreateNew("For Pedals");
    // Set in memory without saving: the look-ups below read the manager's loaded sets, not their
    // files.
    set->ffb.deviceName.Set("Pedals");
    EXPECT_EQ(ControlSetManager::PortOfFFBDevice(set), 2);
    EXPECT_EQ(manager.FindForDevice(1), nullptr);
    EXPECT_EQ(manager.FindForDevice(2), set);
    EXPECT_EQ(manager.FindForAttachedControllers(), set);
}

TEST_F(ControlSetTest, AProfileWithoutAnySetGetsANewKeyboardSetOnDisk)
{
    // Names a set that does not exist, with nothing loaded to fall back on.
    gPlayerFile[pf::ControlSet].Set("Gone");
    gPlayerFile.SelectControlSet();
    ASSERT_NE(gPlayerFile.controlSet, nullptr);
    // Spelled out from the user directory instead of taken from UserFolder(), so the location
    // itself is tested as well.
    const std::string path = UserDir() + "/UserData/ControlSet/Keyboard.rcs";
    ASSERT_TRUE(fs::exists(path));
    ControlSet reread(path.c_str());
    // Comparing the written text of both sets covers the fields a file holds, without listing them
    // here.
    PFTextOutput written, read;
    gPlayerFile.controlSet->WriteText(&written);
    reread.WriteText(&read);
    EXPECT_EQ(read.text, written.text);
}

TEST_F(ControlSetTest, AnUnreadablePlayerSetIsUsedAsDefaultsAndNeverWrittenOver)
{
    // Turns the trace on, as the test later looks for messages in it.
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    const std::string path = UserFolder() + "Keyboard.rcs";
    std::vector<testing_support::UnreadableFile> kinds = testing_support::UnreadableFiles();
    // An enciphered container whose key is not loaded and whose body is cut short.
    const std::string damaged("\x0f\xb1\xff\xff\x02\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00\x00garbage", 23);
    kinds.insert(kinds.begin(), {"a damaged container", [&](const fs::path& p) { WriteFile(p.string(), damaged); },
                                 ""});
    const ControlSet defaults;
    for (const testing_support::UnreadableFile& kind : kinds) {
        SCOPED_TRACE(kind.what);
        ControlSetManager& manager = ControlSetManager::Instance();
        // Drops the set of the round before; otherwise it could be found by name and the new file
        // would not be tested.
        manager.Clear();
        fs::remove(path);
        kind.make(path);
        // Looks at the entry itself and does not follow a link, so a link replaced by a regular
        // file would be noticed.
        const fs::file_status before = fs::symlink_status(path);
        // Compares the type for each kind, and the content or size for regular files. The large
        // ones are compared by size alone, which spares reading 50 MiB.
        const auto sameAsMade = [&] {
            const fs::file_status now = fs::symlink_status(path);
            EXPECT_EQ(now.type(), before.type());
            if (now.type() == fs::file_type::regular) {
                if (std::string(kind.what) == "a damaged container")
                    EXPECT_EQ(ReadFile(path), damaged);
                else
                    EXPECT_EQ(fs::file_size(path), 50u * 1024 * 1024);
            }
        };

        manager.LoadAllFiles(true);
        gPlayerFile[pf::ControlSet].Set("Keyboard");
        gPlayerFile.SelectControlSet();
        ASSERT_NE(gPlayerFile.controlSet, nullptr);
        // The profile keeps its choice; the session drives on the default bindings.
        EXPECT_STREQ(gPlayerFile[pf::ControlSet].Get(), "Keyboard");
        // The set keeps the path of the file it could not read, so saving has to be refused by the
        // set itself; the path alone would allow it.
        EXPECT_EQ(gPlayerFile.controlSet->GetFilePath(), path);
        EXPECT_EQ(gPlayerFile.controlSet->controls[0].code, defaults.controls[0].code);
        EXPECT_NE(ReadTrace().find("Control set file \"" + path + "\" cannot be read"), std::string::npos);

        EXPECT_FALSE(gPlayerFile.controlSet->Save());
        EXPECT_EQ(manager.SaveAll(), 0);
        EXPECT_NE(ReadTrace().find("Not saving over the unread control set file " + path), std::string::npos);
        sameAsMade();
        // Nor does a new set of that name take its place.
        manager.CreateNew("Keyboard");
        sameAsMade();
    }
}

} // namespace
