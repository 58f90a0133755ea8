// Plug-ins, loaded for real: small ".tnp" shared objects built with the tests are
// copied into the test content's "plugins/", and each writes the calls it gets to a log.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Frame/motion_records.h"
#include "App/Source/Frame/plugin_interface.h"
#include "App/Source/Frame/plugins.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace fs = std::filesystem;

namespace {

// Runs real shared objects through the plug-in manager and judges it by two texts: the log the
// plug-ins write and the program's trace. The fixture names the log in the environment and
// prepares the plug-in folder; a test then installs files, loads them, sends notifications and
// compares the log line by line. Installing has to come before loading, as loading is what reads
// the folder. The manager is shared by the whole process, so it is emptied after each test. The
// later fixture lets whole game frames send the notifications instead of calling the manager
// directly.
class PluginTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Tracing has to be on before plug-ins load, since several tests look for the manager's
        // messages in the trace.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
        logPath_ = (root_ / "plugin-calls.txt").string();
        // The plug-ins run inside this process, so its environment can tell them where to log; it
        // is set before a test can load one.
        setenv("VORANTE_TEST_PLUGIN_LOG", logPath_.c_str(), 1);
        fs::create_directories(PluginFolder());
        // The mode is set outright because create_directories obeys the umask: under 002 the
        // folder would be writable by its group, and the manager would refuse it.
        fs::permissions(PluginFolder(), fs::perms(0755));
    }

    void TearDown() override
    {
        // Unloading comes first, while the log variable and the test's folders still exist;
        // plug-ins left loaded would also get the next test's notifications.
        PluginManager::UnloadPlugins();
        unsetenv("VORANTE_TEST_PLUGIN_LOG");
        ProgramTest::TearDown();
    }

    std::string PluginFolder() const { return ContentDir() + "/plugins"; }

    // Copies a built test plug-in into a folder under another name, owner-writable only.
    static void Install(const std::string& built, const std::string& folder, const std::string& name)
    {
        // The built plug-ins lie beside the test binary. Going through /proc/self/exe finds them
        // whatever the working folder is.
        const fs::path from = fs::read_symlink("/proc/self/exe").parent_path() / (built + ".tnp");
        const fs::path to = fs::path(folder) / name;
        // Overwriting lets a test install the same plug-in repeatedly, as the loop over permission
        // cases does.
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // The mode no longer depends on how the build left its file; a group-writable copy would
        // be refused.
        fs::permissions(to, fs::perms(0755));
    }
    void Install(const std::string& built) { Install(built, PluginFolder(), built + ".tnp"); }

    std::vector<std::string> Calls() const
    {
        // If no plug-in has written yet there is no file: the stream fails to open, the loop ends
        // at once and the result is empty. Tests that expect silence rely on this.
        std::ifstream in(logPath_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> LoadedNames() const
    {
        std::vector<std::string> names;
        // Keeps the manager's own order, so that tests can check the order of loading as well as
        // the names.
        for (const auto& record : PluginManager::Instance().GetPlugins())
            names.push_back(fs::path(record->path).filename().string());
        return names;
    }

    static void NotifyAll()
    {
        // All-zero records make the logged text predictable. The notifications go out in a fixed
        // order, which the expected logs repeat: frame, motion, extended, contact, keys.
        const uint8_t frame[kPluginFrameRecordSize] = {};
        const uint8_t motion[kPluginMotionRecordSize] = {};
        const uint8_t extended[kPluginMotionExtendedRecordSize] = {};
        const uint8_t keys[kPluginKeysRecordSize] = {};
        const float point[3] = {}, vector[3] = {};
        PluginManager::NotifyFrame(frame);
        PluginManager::NotifyMotion(motion);
        PluginManager::NotifyMotionExtended(extended);
        PluginManager::NotifyContact(point, vector);
        PluginManager::NotifyKeys(keys);
    }

    std::string logPath_;
};

// A plug-in logs a frame record as two hexadecimal digits a byte, so a zero record is twice its
// size in zeros.
const std::string kZeroFrame(2 * kPluginFrameRecordSize, '0');

TEST_F(PluginTest, CapabilityBitsChooseTheRecordsAPluginGets)
{
    Install("alpha"); // frame and keys
    PluginManager::LoadPlugins();
    // 0x05 has two bits set, one for each kind of record alpha takes. Five notifications follow,
    // and just two may reach its log.
    EXPECT_EQ(PluginManager::GetCapabilities(), 0x05u);
    NotifyAll();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"alpha frame " + kZeroFrame, "alpha keys"}));
    // The load is traced with the full path and the bits.
    EXPECT_NE(ReadTrace().find("Loaded plug-in " + PluginFolder() + "/alpha.tnp, capabilities 0x05"),
              std::string::npos);
}

TEST_F(PluginTest, PluginsAreCalledInNameOrderAndTheirBitsCombine)
{
    EXPECT_EQ(PluginManager::GetCapabilities(), 0u); // none loaded
    // Installed against name order, so that the order of copying cannot pass for the sorting
    // expected below.
    Install("beta");
    Install("alpha");
    PluginManager::LoadPlugins();
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"alpha.tnp", "beta.tnp"}));
    // 0x1F has five bits set: beta takes all five kinds, so alpha's 0x05 adds nothing new to the
    // union.
    EXPECT_EQ(PluginManager::GetCapabilities(), 0x1Fu);
    NotifyAll();
    // One notification goes to both plug-ins before the next begins, alpha first. Motion, extended
    // and contact skip alpha, whose bits leave them out.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"alpha frame " + kZeroFrame, "beta frame " + kZeroFrame,
                                                 "beta motion", "beta extended", "beta contact", "alpha keys",
                                                 "beta keys"}));
}

TEST_F(PluginTest, FilesThatAreNoUsablePluginAreSkipped)
{
    Install("noentry");
    Install("nullentry");
    // A working plug-in under another extension: its name alone must keep it out.
    Install("alpha", PluginFolder(), "plugin.dll");
    std::ofstream(PluginFolder() + "/x.tnp") << "just text\n";
    // Mode 0644 gives no write access to group or others, so the permission rule cannot be what
    // rejects this file; its content must be.
    fs::permissions(PluginFolder() + "/x.tnp", fs::perms(0644));
    Install("alpha", PluginFolder(), "Upper.TNP"); // the extension in any case
    PluginManager::LoadPlugins();
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"Upper.TNP"});
    // Loading by path reports a refusal as a null record, not as an exception.
    EXPECT_EQ(PluginManager::LoadPlugin(PluginFolder() + "/noentry.tnp"), nullptr);
}

TEST_F(PluginTest, CodeThatOthersCanChangeIsNotLoaded)
{
    // Whoever may write the file, its folder or a folder above may swap the code: the
    // user's own group is no exception, and only a sticky folder (as /tmp) lets others
    // add names without touching the user's.
    const std::string file = PluginFolder() + "/alpha.tnp";
    const std::string folderLine = "No plug-ins loaded from " + PluginManager::GetFolder() + ": ";
    const std::string fileLine = "Plug-in " + file + " not loaded: ";
    struct Case {
        // The three modes belong to the content folder, the plug-in folder and the file, from the
        // outside in. Each refused case loosens just one of them, so the expected line names one
        // cause.
        const char* name;
        fs::perms content;
        fs::perms folder;
        fs::perms file;
        std::string line; // empty: the plug-in loads
    };
    // In these octal modes the last digit is for others and the one before it for the group; 2 is
    // the write bit. So 0757 opens a path to others, 0775 to the group, and the leading 1 of 01777
    // is the sticky bit.
    const Case cases[] = {
        {"file writable by others", fs::perms(0755), fs::perms(0755), fs::perms(0757), fileLine + "others may write it"},
        {"file writable by its group", fs::perms(0755), fs::perms(0755), fs::perms(0775),
         fileLine + "its group may write it"},
        {"folder writable by others", fs::perms(0755), fs::perms(0757), fs::perms(0755),
         folderLine + "others may write it"},
        {"folder writable by its group", fs::perms(0755), fs::perms(0775), fs::perms(0755),
         folderLine + "its group may write it"},
        {"content folder writable by others", fs::perms(0757), fs::perms(0755), fs::perms(0755),
         folderLine + "the folder " + ContentDir() + " on the way to it: others may write it"},
        {"content folder writable by its group", fs::perms(0775), fs::perms(0755), fs::perms(0755),
         folderLine + "the folder " + ContentDir() + " on the way to it: its group may write it"},
        {"sticky content folder", fs::perms(01777), fs::perms(0755), fs::perms(0755), ""},
        {"read-only for others", fs::perms(0755), fs::perms(0755), fs::perms(0755), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the file afresh with mode 0755, so a mode from the former case does not linger;
        // the case's own modes follow.
        Install("alpha");
        fs::permissions(file, c.file);
        fs::permissions(PluginFolder(), c.folder);
        fs::permissions(ContentDir(), c.content);
        PluginManager::LoadPlugins();
        // The modes matter only while loading. They are put back before the checks, so the next
        // case can install into ordinary folders.
        fs::permissions(ContentDir(), fs::perms(0755));
        fs::permissions(PluginFolder(), fs::perms(0755));
        if (c.line.empty()) {
            EXPECT_EQ(LoadedNames(), std::vector<std::string>{"alpha.tnp"});
        } else {
            EXPECT_TRUE(LoadedNames().empty());
            // The trace keeps growing over the loop, but the expected lines all differ, so a
            // message from an earlier case cannot satisfy a later one.
            EXPECT_NE(ReadTrace().find(c.line), std::string::npos) << c.line;
        }
        PluginManager::UnloadPlugins();
    }
}

TEST_F(PluginTest, TheWorkingFolderIsNoPluginSource)
{
    const fs::path working = root_ / "working";
    fs::create_directories(working / "plugins");
    // A plug-in that would load from the proper folder. That folder stays empty, so a loaded name
    // could only have come from the working folder.
    Install("alpha", (working / "plugins").string(), "alpha.tnp");
    const fs::path before = fs::current_path();
    fs::current_path(working);
    PluginManager::LoadPlugins();
    // The working folder belongs to the whole process, so it is restored before the check.
    fs::current_path(before);
    EXPECT_TRUE(LoadedNames().empty());
}

TEST_F(PluginTest, EachNotificationAsksForTheBitsAgain)
{
    Install("dropper"); // stops wanting frames after the first
    PluginManager::LoadPlugins();
    const uint8_t frame[kPluginFrameRecordSize] = {};
    PluginManager::NotifyFrame(frame);
    PluginManager::NotifyFrame(frame);
    // The first frame is logged. By the second the plug-in no longer reports the frame bit, so
    // nothing is sent; bits remembered from loading would give two lines.
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(PluginManager::GetCapabilities(), 0u);
}

TEST_F(PluginTest, APluginThatThrowsIsNotCalledAgain)
{
    Install("thrower");
    Install("alpha");
    PluginManager::LoadPlugins();
    const uint8_t frame[kPluginFrameRecordSize] = {};
    PluginManager::NotifyFrame(frame);
    PluginManager::NotifyFrame(frame);
    // By name alpha goes first. In the first frame both log, and thrower throws after writing its
    // line; in the second only alpha is called, so one plug-in's exception does not cost another
    // its records.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"alpha frame " + kZeroFrame, "thrower frame " + kZeroFrame,
                                                 "alpha frame " + kZeroFrame}));
    // The bits of the plug-in that threw no longer count, which leaves alpha's 0x05.
    EXPECT_EQ(PluginManager::GetCapabilities(), 0x05u);
    EXPECT_NE(ReadTrace().find("thrower.tnp threw from OnFrame and is not called again"), std::string::npos);
}

TEST_F(PluginTest, UnloadingEmptiesTheManagerForGood)
{
    Install("alpha");
    PluginManager::LoadPlugins();
    ASSERT_EQ(LoadedNames().size(), 1u);
    PluginManager::UnloadPlugins();
    EXPECT_TRUE(PluginManager::Instance().GetPlugins().empty());
    EXPECT_EQ(PluginManager::GetCapabilities(), 0u);
    // Notifying an empty manager must do nothing. The log is still empty here because loading
    // itself writes no line.
    NotifyAll();
    EXPECT_TRUE(Calls().empty());
}

TEST(PluginFrameRecord, FieldsAreLittleEndianAndTheSpareByteIsZero)
{
    PluginFrameValues values;
    values.frameTimeStep = 0.25f;
    values.inputTimeStep = 0.5f;
    values.sessionClock = 2.0;
    values.runningClock = -1.0;
    values.paused = true;
    values.viewingLocalPlayer = true;
    values.inRaceMenu = false;
    values.playerSlotId = -1;
    values.replayMode = 2;
    uint8_t record[kPluginFrameRecordSize];
    // The filler 0xAB exposes a byte the builder fails to write, above all the spare one, which
    // must come out as zero.
    std::memset(record, 0xAB, sizeof record);
    BuildPluginFrameRecord(values, record);
    // The floats start at bytes 0 and 4, the doubles at 8 and 16, the flags at 24 to 26, the spare
    // byte at 27 and the integers at 28 and 32. For example 0.25f is 0x3E800000, stored as 00 00
    // 80 3E.
    const uint8_t expected[kPluginFrameRecordSize] = {
        0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x3F,                   // 0.25f, 0.5f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,                   // 2.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF,                   // -1.0
        1,    1,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}; // flags, -1, 2
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
}

// Puts a local player's car into a running session, so that the game's own frame builds the record
// and sends it.
class PluginRaceFrameTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Slot 3 and not 0, so that a record whose slot number was never filled in would fail the
        // comparison.
        gDynMan.GetSlot(3).GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.Setup();
        gDynMan.Init();
        gGame.SetState(kStateRunning);
    }

    // The frame records the plug-in got, as hexadecimal texts.
    std::vector<std::string> FrameRecords() const
    {
        std::vector<std::string> records;
        // rfind from position 0 tests for a prefix, and 12 is the length of "alpha frame ". The
        // keys lines drop out here.
        for (const std::string& call : Calls())
            if (call.rfind("alpha frame ", 0) == 0)
                records.push_back(call.substr(12));
        return records;
    }
};

TEST_F(PluginRaceFrameTest, EachRunningFrameHandsTheRecordToAPluginThatWantsIt)
{
    Install("alpha");
    PluginManager::LoadPlugins();
    ReplayManager::SetState(ReplayManager::kStateRecord);
    gGame.SetPaused(true);
    ASSERT_EQ(gGame.RunFrame(), 0);
    ASSERT_EQ(gGame.RunFrame(), 0);

    const std::vector<std::string> records = FrameRecords();
    ASSERT_EQ(records.size(), 2u);
    // The expected values are read after both frames have run, so they can match only the last
    // record; the first is merely counted.
    PluginFrameValues values;
    values.frameTimeStep = static_cast<float>(gVidMan.GetFrameTimeStep());
    values.inputTimeStep = static_cast<float>(gVidMan.GetInputTimeStep());
    values.sessionClock = gVidMan.GetSessionClock();
    values.runningClock = gVidMan.GetRunningClock();
    values.paused = true;
    values.viewingLocalPlayer = true;
    values.inRaceMenu = false;
    values.playerSlotId = 3;
    values.replayMode = ReplayManager::kStateRecord;
    uint8_t expected[kPluginFrameRecordSize];
    BuildPluginFrameRecord(values, expected);
    std::ostringstream hex;
    // High half first, as the plug-in writes it: 0x3E gives "3e". The shift and the mask yield
    // ints, so the stream prints digits and not characters.
    for (uint8_t byte : expected)
        hex << std::hex << (byte >> 4) << (byte & 15);
    EXPECT_EQ(records[1], hex.str());
}

TEST_F(PluginRaceFrameTest, NoRecordWithoutAPluginThatWantsFrames)
{
    Install("dropper");
    PluginManager::LoadPlugins();
    ASSERT_EQ(gGame.RunFrame(), 0); // the dropper takes one record and stops wanting them
    ASSERT_EQ(gGame.RunFrame(), 0);
    // A second line would mean that the running frame went on sending records after the plug-in
    // had dropped its bit.
    EXPECT_EQ(Calls().size(), 1u);
}

} // namespace
