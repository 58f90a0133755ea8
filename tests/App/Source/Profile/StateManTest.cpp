// Saved games: the file names, the image's layout, the checks of a file read back, what a
// load applies, the information texts and a save that cannot be written.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdstate.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/repairstate.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

using SM = StateMan;

// Tests saved games at the level of their bytes. A small field of cars is set up in the global
// managers, StateMan gathers it into one image of fixed size and writes that to a save file and a
// garage copy, and the tests read or alter those files at known offsets. ReadState then checks the
// whole file. With true it also applies the contents to the profile and the slots and leaves a
// resume pending, and with false it just fills the image for the information texts. The file's
// name depends on the profile's current settings, so changing the mode between saving and loading
// can point to another file.
class StateManTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The version goes into each image and is compared on reading, so it has to be known
        // before anything is saved.
        gGame.ReadProgramVersion();
        gPlayerFile.Load("Player1");
        StateMan::Reset();
        ArmTrace();
    }
    void TearDown() override
    {
        // The image and a pending resume are static and would otherwise reach the next test.
        StateMan::Reset();
        ProgramTest::TearDown();
    }

    void ArmTrace() { Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log"); }
    std::string ReadTrace()
    {
        // The trace is shut down before its file is read, so that what was written is on disk.
        // Tracing has to be armed again before more output can be checked.
        Trace::Reset();
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData" / "Log" / "trace.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The settings stay changed after the call, and some tests use it just for that.
    static std::string Name(int settingsType, bool endurance, bool withDifficulty, bool arcade, int difficulty = 2)
    {
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(settingsType));
        // No profile reaches "Endurance Event" (its range is off..off): the test widens it.
        gPlayerFile[pf::EnduranceEvent].SetRange(false, true);
        gPlayerFile[pf::EnduranceEvent].Set(endurance);
        // The difficulty belongs to the current mode, so the settings type has to be set before
        // it.
        gPlayerFile.OfCurrentMode(pf::DifficultyType).Set(static_cast<DifficultyMode>(difficulty));
        char name[64];
        StateMan::BuildSaveFileName(name, sizeof name, withDifficulty, arcade);
        return name;
    }

    // The game builds its paths with backslashes, which are separators on Windows alone. Forward
    // slashes work for the standard streams there and elsewhere.
    static std::string NativeSavePath()
    {
        std::string path = StateMan::GetSavePath();
        for (char& c : path)
            if (c == '\\')
                c = '/';
        return path;
    }
    static std::string NativeCopyPath()
    {
        std::string path = StateMan::GetGarageCopyPath();
        for (char& c : path)
            if (c == '\\')
                c = '/';
        return path;
    }
    // A file that is missing gives an empty vector, not an error, so callers that compare contents
    // should make sure the file existed.
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Truncating matters when a shorter image replaces a longer one, as the old tail would
    // otherwise keep the file at its full length.
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A running field of count computer cars, slot 0 first.
    static void MakeField(int count)
    {
        for (int i = 0; i < count; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.SetId(i);
            slot.GetVehicle().SetController(kControllerComputer, false);
            slot.GetRaceStatus().position = i + 1;
        }
        // The count is set before the vehicle list is rebuilt, so that the list covers the new
        // field.
        gDynMan.SetActiveCount(count);
        gDynMan.RebuildVehicleList();
    }

    // A saved game of a small field, as bytes.
    std::vector<uint8_t> SavedGame(int count = 3)
    {
        MakeField(count);
        // A gtest ASSERT can be used only in functions returning void, so a failed save is
        // reported here and the function carries on.
        EXPECT_TRUE(StateMan::SaveState());
        return ReadFile(NativeSavePath());
    }
};

TEST_F(StateManTest, FileNamesFollowTheModeTheDifficultyAndArcade)
{
    // With arcade set, the mode no longer shows in the name. Otherwise the mode picks the ending,
    // and types without one, such as 0 and 6, share a file. When the difficulty is asked for, 0, 1
    // and 2 give ARC, PRO and SIM.
    struct Case {
        int type;
        bool endurance, withDifficulty, arcade;
        int difficulty;
        const char* name;
    };
    const Case cases[] = {
        {3, false, false, false, 2, "GameSIMWEEKEND.sve"}, {3, true, false, false, 2, "GameSIM24H.sve"},
        {1, false, false, false, 2, "GameSIMPRACT.sve"},   {2, false, false, false, 2, "GameSIMQUICK.sve"},
        {4, false, false, false, 2, "GameSIMCHAMP.sve"},   {0, false, false, false, 2, "GameSIM.sve"},
        {6, false, false, false, 2, "GameSIM.sve"},        {9, false, false, false, 2, "GameSIM.sve"},
        {10, false, false, false, 2, "GameSIMARCAD.sve"},  {3, false, false, true, 2, "GameARCADE.sve"},
        {1, false, false, true, 2, "GameARCADE.sve"},      {4, false, false, true, 2, "GameARCADE.sve"},
        {4, false, true, false, 0, "GameARCCHAMP.sve"},    {4, false, true, false, 1, "GamePROCHAMP.sve"},
        {4, false, true, false, 2, "GameSIMCHAMP.sve"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(c.type, c.endurance, c.withDifficulty, c.arcade, c.difficulty), c.name)
            << c.type << " " << c.endurance << " " << c.withDifficulty << " " << c.arcade << " " << c.difficulty;

    // The returned name is not needed here: the call puts the profile in mode 4, on which both
    // paths below depend.
    Name(4, false, false, false);
    const std::string folder = gPlayerFile.GetUserFolder();
    EXPECT_EQ(StateMan::GetSavePath(), folder + "Save\\GameSIMCHAMP.sve");
    // The garage copy lies in the same folder, with "Gar" added before the extension.
    EXPECT_EQ(StateMan::GetGarageCopyPath(), folder + "Save\\GameSIMCHAMPGar.sve");
}

TEST_F(StateManTest, AFreshImageAndAFilledOneKeepTheirBlocksAtTheirOffsets)
{
    const uint8_t* image = StateMan::GetImage();
    EXPECT_EQ(image[SM::kVersionText], 0);
    EXPECT_EQ(image[SM::kValid], 0);
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < 104; ++i) {
            // Each record takes 8 bytes, an int and a float, and 104 of them make the 832 bytes of
            // one table. Record 2 of the second table thus starts 832 + 16 = 848 bytes in.
            const uint8_t* at = image + SM::kSteward + SM::kStewardTables + line * 832 + 8 * i;
            ASSERT_EQ(le::GetInt32(at), -2);
            ASSERT_EQ(le::GetFloat(at + 4), -1.0f);
        }
    // The expected bytes come from a default RepairState written by its own code, so the test does
    // not depend on the layout of that block.
    RepairState reset;
    std::vector<uint8_t> resetBytes(RepairState::kSize);
    reset.Write(resetBytes.data());
    // The bound is inclusive: the image has room for 105 entries, although a file that claims more
    // than 104 active slots is refused.
    for (int i = 0; i <= 104; ++i)
        for (const size_t record : {36800, 37456})
            ASSERT_EQ(std::memcmp(image + SM::kSlotEntries + i * Slot::kSaveRecordSize + record, resetBytes.data(),
                                  RepairState::kSize),
                      0)
                << i;

    // Filled: the safety car at 2624, the player's detailed model at 2648, the cameras and
    // the computer-driver flag at the end.
    uint8_t safetyCar[SafetyCar::kSaveSize] = {1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_TRUE(SafetyCar::RestoreState(safetyCar));
    // 17.5 is exact in binary, so the value read back can be compared without a tolerance.
    HDVehicle::Get().fuel = 17.5;
    // The field has to stand before FillImage, which takes its snapshot of the managers at that
    // moment.
    MakeField(2);
    StateMan::FillImage();
    EXPECT_EQ(std::memcmp(image + 2624, safetyCar, SafetyCar::kSaveSize), 0);
    HDVehicleState model;
    // The model's state is taken again after the fill. Nothing moves in between, so the two must
    // match byte for byte.
    HDVehicle::GetState(model);
    EXPECT_EQ(std::memcmp(image + 2648, model.bytes, HDVehicleState::kSize), 0);
    EXPECT_EQ(le::GetDouble(image + 2648 + HDVehicleState::kFuel), 17.5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 4)), gGame.GetVersion());
    // The text starts at 4 and its length is kept at 20. The 16 bytes between them hold at most 15
    // characters and the closing zero, which is why a length of 16 is refused on reading.
    EXPECT_EQ(le::GetInt32(image + 20), static_cast<int32_t>(gGame.GetVersion().size()));
    EXPECT_EQ(le::GetInt32(image + 24), 15);
    EXPECT_EQ(image[28], 1);
    EXPECT_EQ(le::GetInt32(image + 3552), 2);
    EXPECT_EQ(image[4005320], 0);
    EXPECT_EQ(le::GetInt32(image + 4005324), CamMan::GetViewKind());
    // Entries follow one another at the record size, so one record past the start is entry 1,
    // which MakeField put in second place.
    EXPECT_EQ(le::GetInt32(image + SM::kSlotEntries + Slot::kSaveRecordSize + 2356), 2); // entry 1's position
}

TEST_F(StateManTest, AFileThatCannotBeRightIsRefusedAndNothingOfItApplied)
{
    const std::vector<uint8_t> good = SavedGame();
    const std::string path = NativeSavePath();
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Each damages
        // one thing in an otherwise good file.
        void (*spoil)(std::vector<uint8_t>&);
        int result;
    };
    // Result 1 stands for a version that does not match, and 2 for a file that cannot be used. The
    // slot count is tried just outside both ends of 0 to 104, and the controller byte is the
    // second byte of slot 1's record.
    const Case cases[] = {
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }, 2},
        {"one byte long", [](std::vector<uint8_t>& b) { b.push_back(0); }, 2},
        {"not valid", [](std::vector<uint8_t>& b) { b[28] = 0; }, 2},
        {"version length 0", [](std::vector<uint8_t>& b) { le::PutInt32(&b[20], 0); }, 1},
        {"version length 16", [](std::vector<uint8_t>& b) { le::PutInt32(&b[20], 16); }, 1},
        {"another version", [](std::vector<uint8_t>& b) { b[4] ^= 1; }, 1},
        {"105 slots", [](std::vector<uint8_t>& b) { le::PutInt32(&b[3552], 105); }, 2},
        {"-1 slots", [](std::vector<uint8_t>& b) { le::PutInt32(&b[3552], -1); }, 2},
        {"controller 9", [](std::vector<uint8_t>& b) { b[3560 + Slot::kSaveRecordSize + 1] = 9; }, 2},
        {"session type 9", [](std::vector<uint8_t>& b) { le::PutInt32(&b[168], 9); }, 2},
        {"view kind", [](std::vector<uint8_t>& b) { le::PutInt32(&b[4005324], 99); }, 2},
    };
    for (const Case& c : cases) {
        // Damage is done to a new copy, so the cases do not add up.
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        WriteFile(path, bad);
        // These two marks are set before each read. If they survive, the checks were finished
        // before anything was applied, even when the fault lies far into the file.
        gPlayerFile[pf::TrackFile].Set("untouched.trk");
        gDynMan.GetSlot(1).SetDriverName(0, "Kept Name", false);
        EXPECT_EQ(StateMan::ReadState(true), c.result) << c.what;
        EXPECT_FALSE(StateMan::IsResuming()) << c.what;
        EXPECT_STREQ(gPlayerFile[pf::TrackFile].Get(), "untouched.trk") << c.what;
        EXPECT_STREQ(gDynMan.GetSlot(1).GetDriver(0).name, "Kept Name") << c.what;
        // This bites for the version cases alone: an image of another version must not be taken
        // for a current one.
        EXPECT_FALSE(StateMan::IsImageCurrent() && c.result == 1) << c.what;
    }
    std::filesystem::remove(path);
    // A missing file gives the same result as an unusable one.
    EXPECT_EQ(StateMan::ReadState(true), 2);
    EXPECT_FALSE(StateMan::SaveExists());
    EXPECT_STREQ(StateMan::GetReadErrorText(0), "No join failure.");
    EXPECT_STREQ(StateMan::GetReadErrorText(1), "Incompatible game versions.");
    EXPECT_STREQ(StateMan::GetReadErrorText(2), "No Games Available");
}

TEST_F(StateManTest, ALoadRebuildsTheSettingsAndTheSlotsAndLeavesTheResumePending)
{
    MakeField(12);
    // The name is longer than its field of 32 bytes, which starts at 2 in the record with the next
    // driver's at 34. It must be cut to 31 characters and a zero and leave its neighbour alone.
    gDynMan.GetSlot(0).SetDriverName(0, std::string(40, 'N').c_str(), false);
    gDynMan.GetSlot(0).SetDriverName(1, "Second Driver", false);
    gPlayerFile[pf::TrackFile].Set("Tracks\\Saved.trk");
    gPlayerFile[pf::GDB].Set("saved.gdb");
    // Modes 0 and 6 share the name "GameSIM.sve": the load finds the file while another
    // mode is in force.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(6));
    gPlayerFile.OfCurrentMode(pf::StartMode).Set(1);
    ASSERT_TRUE(StateMan::SaveState());
    std::vector<uint8_t> bytes = ReadFile(NativeSavePath());
    // The name is kept as its first 31 characters, its neighbour whole.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[3560 + 2])), std::string(31, 'N'));
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[3560 + 34]), "Second Driver");
    // A strength below the field's minimum, as another program might have written.
    const auto& strength = gPlayerFile[pf::AIDriverStrength];
    // The strength is patched in the file itself, since the profile would not hold a value below
    // its own minimum. The load has to bring it back into range.
    le::PutInt32(&bytes[180 + 428], strength.GetMin() - 5);
    WriteFile(NativeSavePath(), bytes);

    // What the save contains is now changed or cleared in memory, so a value that matches later
    // must have come from the file.
    gDynMan.Reset();
    gPlayerFile[pf::TrackFile].Set("other.trk");
    gPlayerFile[pf::GDB].Set("other.gdb");
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(0));
    // Both modes start from 0, which shows afterwards which of them received the saved start mode.
    gPlayerFile.Mode(pf::StartMode, 0).Set(0);
    gPlayerFile.Mode(pf::StartMode, 6).Set(0);
    ASSERT_EQ(StateMan::ReadState(true), 0);
    EXPECT_TRUE(StateMan::IsResuming());
    EXPECT_TRUE(StateMan::IsImageCurrent());
    EXPECT_STREQ(gPlayerFile[pf::GDB].Get(), "other.gdb"); // not written back
    EXPECT_EQ(gPlayerFile[pf::SettingsType].GetNumber(), 6);
    // The start mode went into the settings type in force before the snapshot's.
    EXPECT_EQ(gPlayerFile.Mode(pf::StartMode, 0).Get(), 1);
    EXPECT_EQ(gPlayerFile.Mode(pf::StartMode, 6).Get(), 0);
    EXPECT_EQ(gPlayerFile[pf::AIDriverStrength].Get(), strength.GetMin());
    const auto& opponents = gPlayerFile.OfCurrentMode(pf::Opponents);
    // Twelve cars leave eleven opponents beside the player's place, and the number is then held
    // within the field's own limits.
    EXPECT_EQ(opponents.Get(), std::clamp<int32_t>(11, opponents.GetMin(), opponents.GetMax()));
    EXPECT_EQ(gDynMan.GetActiveCount(), 12);
    EXPECT_EQ(std::string(gDynMan.GetSlot(0).GetDriver(0).name), std::string(31, 'N'));
    EXPECT_EQ(gDynMan.GetSlot(11).GetVehicle().GetController(), kControllerComputer);
    // Slot 12 is the first one past the saved field and must stay empty.
    EXPECT_EQ(gDynMan.GetSlot(12).GetVehicle().GetController(), kControllerNone);
    EXPECT_EQ(StateMan::GetResumeSessionType(), gGame.GetSessionType());
}

TEST_F(StateManTest, TheInformationTextsReadTheImage)
{
    std::vector<uint8_t> bytes = SavedGame(12);
    struct Case {
        int raceSession;
        int count;
        int playerEntry; // the entry of controller 0, -1 for none
        float end, clock;
        const char* position;
        int32_t positionValue;
        const char* time;
    };
    // The first time left is 4000 - 277 = 3723 s, or 1 h 2 min 3 s. Equal times, or an end before
    // the clock, give dashes. Outside a race the position text is empty, though the position
    // itself is still 3.
    const Case cases[] = {
        {1, 12, 2, 4000.0f, 277.0f, "3/12", 3, "01:02:03"},
        {0, 12, 2, 100.0f, 100.0f, "", 3, "--:--:--"},
        {1, 12, -1, 90.0f, 100.0f, "12/12", 12, "--:--:--"}, // the last entry scanned
        {1, 0, -1, 10.0f, 0.0f, "0/0", 0, "00:00:10"},
    };
    for (const Case& c : cases) {
        // The cases patch a saved image directly, so the texts are tested without driving a
        // session to that state.
        std::vector<uint8_t> b = bytes;
        le::PutInt32(&b[180 + 416], c.raceSession);
        le::PutInt32(&b[3552], c.count);
        for (int i = 0; i < 12; ++i) {
            uint8_t* entry = &b[3560 + static_cast<size_t>(i) * Slot::kSaveRecordSize];
            // The player is recognised by controller 0. Entry 2 holds place 3, because places are
            // written as index + 1.
            entry[1] = i == c.playerEntry ? 0 : 1;
            le::PutInt32(entry + 2356, i + 1);
        }
        le::PutFloat(&b[784 + 8], c.end);
        le::PutFloat(&b[784 + 12], c.clock);
        WriteFile(NativeSavePath(), b);
        // Passing false loads the image for display and applies nothing, so no resume may be
        // pending afterwards.
        ASSERT_EQ(StateMan::ReadState(false), 0);
        EXPECT_FALSE(StateMan::IsResuming());
        EXPECT_EQ(StateMan::GetPositionText(), c.position) << c.playerEntry;
        EXPECT_EQ(StateMan::GetPlayerPosition(), c.positionValue) << c.playerEntry;
        EXPECT_EQ(StateMan::GetTimeLeftText(), c.time) << c.end;
    }
}

TEST_F(StateManTest, ASaveThatCannotBeWrittenLeavesThePreviousOneWhole)
{
    const std::vector<uint8_t> first = SavedGame();
    const std::vector<uint8_t> firstCopy = ReadFile(NativeCopyPath());
    // The size is checked because ReadFile returns an empty vector for a missing file, and later
    // comparisons would then pass for the wrong reason.
    ASSERT_EQ(first.size(), SM::kImageSize);
    // A folder where a temporary file must go stops the write at that file, as a full
    // disk or a folder without rights would (and whoever runs the test).
    for (const std::string& obstacle : {NativeSavePath() + ".tmp", NativeCopyPath() + ".new.tmp"}) {
        std::filesystem::create_directories(obstacle);
        // The fuel is changed so that a file written by mistake would differ from the first one.
        HDVehicle::Get().fuel = 3.0; // a different game
        // ReadTrace shut the trace down in the previous round, so it is armed again for this one.
        ArmTrace();
        EXPECT_FALSE(StateMan::SaveState()) << obstacle;
        EXPECT_NE(ReadTrace().find("was not saved"), std::string::npos) << obstacle;
        EXPECT_EQ(ReadFile(NativeSavePath()), first) << obstacle;
        EXPECT_EQ(ReadFile(NativeCopyPath()), firstCopy) << obstacle;
        // The folder is removed so that the next round is blocked at its own file and the final
        // save can succeed.
        std::filesystem::remove_all(obstacle);
    }
    // A save interrupted after its temporary file was written leaves the previous one whole.
    WriteFile(NativeSavePath() + ".tmp", std::vector<uint8_t>(10, 1));
    EXPECT_EQ(StateMan::ReadState(false), 0);
    EXPECT_TRUE(StateMan::SaveState());
    EXPECT_NE(ReadFile(NativeSavePath()), first);
}

} // namespace
