// A car's pit record as the session loads it: the crew that "Pitcrew Detail" gives the
// car, the wheel meshes it carries out of the car's scene file, the pit camera script,
// and the camera, script and crew parts of the record's snapshot.
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

using namespace tarn;

namespace {

using Meshes = std::vector<std::pair<std::string, bool>>;

// A wheel's list as (mesh, shadow) pairs, front to back.
Meshes ListOf(const WheelMeshLists& lists, int wheel)
{
    Meshes meshes;
    for (const WheelMeshEntry* e = lists.heads[wheel]; e; e = e->next) {
        EXPECT_EQ(e->actorFile[0], '\0');
        meshes.emplace_back(e->meshFile, e->shadow != 0);
    }
    return meshes;
}

// The car's scene: the left front wheel inside the car's own instance, with a mesh for
// each case the crew's reader tells apart.
const char* const kCarScene = "INSTANCE=(SLOT<ID>)\n{\nMESHFILE=(body.ymk) LODIN=(0.0) LODOUT=(100.0)\n"
                              "INSTANCE=(lftire)\n{\n"
                              "MESHFILE=(lfwheel) LODIN=(0.0) LODOUT=(40.0)\n"
                              "MESHFILE=(lfrim.ymk) LODIN=(-1.0) LODOUT=(40.0)\n"
                              "MESHFILE=(lffar.ymk) LODIN=(40.0) LODOUT=(200.0)\n"
                              "MESHFILE=(lfnolod.ymk)\n"
                              "MESHFILE=(lfshadow) LODIN=(0.0) LODOUT=(40.0) SHADOWOBJECT=(TRUE,SOLID)\n"
                              "}\n}\n"
                              "INSTANCE=(RRTIRE)\n{\nMESHFILE=(rrwheel) LODIN=(0.0) LODOUT=(40.0)\n}\n"
                              "INSTANCE=(SPINDLE)\n{\nMESHFILE=(spindle) LODIN=(0.0) LODOUT=(40.0)\n}\n";

class PitSetupTest : public race_rules_fixture::RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        WriteMemoryFile("?|pitsetup.scn", kCarScene);
    }
    void TearDown() override
    {
        KovUtility::DeleteMemoryFile("?|pitsetup.scn");
        RaceRulesTest::TearDown();
    }

    static void WriteMemoryFile(const char* name, const std::string& text)
    {
        KovUtility::SmartFile file;
        ASSERT_TRUE(file.OpenWrite(name));
        ASSERT_EQ(file.Write(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        file.Close();
    }

    static PitAction& Pit(int slot) { return Car(slot).GetPitAction(); }
};

TEST_F(PitSetupTest, TheWheelListsTakeTheMeshesShownAtTheLevelNewestFirst)
{
    for (int detail : {1, 2}) {
        SCOPED_TRACE(detail);
        gPlayerFile[pf::PitcrewDetail].Set(detail);
        WheelMeshLists lists;
        ASSERT_TRUE(PitAction::LoadInstanceFile("?|pitsetup.scn", lists));
        // Left out: the far mesh (LODIN 40) and the one without LODOUT; the shadow mesh
        // only with every car's crew.
        Meshes front = {{"LFRIM.YMK", false}, {"LFWHEEL.YMK", false}};
        if (detail == 2)
            front.insert(front.begin(), {"LFSHADOW.YMK", true});
        EXPECT_EQ(ListOf(lists, 0), front);
        EXPECT_EQ(ListOf(lists, 1), Meshes{});
        EXPECT_EQ(ListOf(lists, 2), Meshes{});
        EXPECT_EQ(ListOf(lists, 3), (Meshes{{"RRWHEEL.YMK", false}}));
        PitCrew::FreeWheelMeshRecords(lists);
        EXPECT_EQ(lists.Count(0), 0);
    }
    WheelMeshLists none;
    EXPECT_FALSE(PitAction::LoadInstanceFile("?|missing.scn", none));
}

TEST_F(PitSetupTest, AWheelMeshNameTooLongForItsEntryIsRefusedWhole)
{
    const std::string fits(59, 'A');     // with ".YMK" 63 characters
    const std::string tooLong(60, 'B');  // ".YMK" would take it to 64
    const std::string named(60, 'C');    // 64 with its own ".YMK"
    const std::string withExt(59, 'D');  // 63 with its own ".YMK"
    WriteMemoryFile("?|long.scn", "INSTANCE=(LFTIRE)\n{\n" + [&] {
        std::string lines;
        for (const std::string& name : {fits, tooLong, named + ".YMK", withExt + ".YMK"})
            lines += "MESHFILE=(" + name + ") LODIN=(0.0) LODOUT=(1.0)\n";
        return lines;
    }() + "}\n");
    WheelMeshLists lists;
    ASSERT_TRUE(PitAction::LoadInstanceFile("?|long.scn", lists));
    EXPECT_EQ(ListOf(lists, 0), (Meshes{{withExt + ".YMK", false}, {fits + ".YMK", false}}));
    KovUtility::DeleteMemoryFile("?|long.scn");
}

TEST_F(PitSetupTest, InstancesNestedBeyondAnySceneArePassedOverAndTheRestIsRead)
{
    std::string text;
    for (int depth = 0; depth < 20000; ++depth)
        text += "INSTANCE=(LFTIRE)\n{\n";
    for (int depth = 0; depth < 20000; ++depth)
        text += "}\n";
    text += "INSTANCE=(RFTIRE)\n{\nMESHFILE=(rfwheel) LODIN=(0.0) LODOUT=(1.0)\n}\n";
    WriteMemoryFile("?|deep.scn", text);
    WheelMeshLists lists;
    ASSERT_TRUE(PitAction::LoadInstanceFile("?|deep.scn", lists));
    EXPECT_EQ(ListOf(lists, 1), (Meshes{{"RFWHEEL.YMK", false}}));
    KovUtility::DeleteMemoryFile("?|deep.scn");
}

TEST_F(PitSetupTest, TheCrewsFilesAreNamedByCarNumberPitsSideAndFuelCaps)
{
    const struct {
        int32_t number;
        const char* archive;
    } numbers[] = {{7, "007_TEX.ZRK"}, {42, "042_TEX.ZRK"}, {123, "123_TEX.ZRK"}, {0, "000_TEX.ZRK"}};
    for (const auto& c : numbers)
        EXPECT_EQ(PitAction::CrewTextureArchive(c.number), c.archive);

    const struct {
        bool leftPits, leftCap, rightCap;
        const char* list;
    } lists[] = {
        {false, true, true, "GameData\\PITCREWRB.ANI"},
        {true, true, true, "GameData\\PITCREWLB.ANI"},
        {false, false, true, "GameData\\PITCREWRR.ANI"},
        {false, false, false, "GameData\\PITCREWRR.ANI"},
        {true, true, false, "GameData\\PITCREWLL.ANI"},
    };
    for (const auto& c : lists)
        EXPECT_EQ(PitAction::CrewAnimationList("GameData", c.leftPits, c.leftCap, c.rightCap), c.list);
}

TEST_F(PitSetupTest, PitcrewDetailPicksTheCarsThatLoadACrew)
{
    // The test has no crew lists: each crew that is asked to load says so in the trace.
    const std::string logFolder = UserDir() + "/log/";
    Trace::SetLevelFromCommandLine("trace=2", logFolder);
    const auto asked = [&](const char* crewName) {
        std::ifstream in(logFolder + "trace.txt");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t count = 0;
        for (size_t at = text.find(crewName); at != std::string::npos; at = text.find(crewName, at + 1))
            ++count;
        return count;
    };
    const struct {
        int32_t detail;
        size_t player, computer; // the loads asked for by slots 0 and 1
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 1}};
    size_t player = 0, computer = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        gPlayerFile[pf::PitcrewDetail].Set(c.detail);
        for (int slot : {0, 1})
            Pit(slot).Init("?|pitsetup.scn");
        player += c.player;
        computer += c.computer;
        EXPECT_EQ(asked("PITCREWNORMAL00"), player);
        EXPECT_EQ(asked("PITCREWNORMAL01"), computer);
    }
    // A list that cannot be opened leaves the car without a crew: its stop runs on its
    // own timings.
    EXPECT_EQ(Pit(0).GetActiveCrew(), nullptr);

    // A remote car never loads one, and the folders opened for a crew are closed again.
    Car(2).SetController(kControllerRemote, false);
    const std::vector<std::string> before = GetFileLocator().GetSearchPaths(0);
    Pit(2).Init("?|pitsetup.scn");
    EXPECT_EQ(asked("PITCREWNORMAL02"), 0u);
    Pit(1).Init("?|pitsetup.scn");
    EXPECT_EQ(GetFileLocator().GetSearchPaths(0), before);
    Trace::Reset();
}

TEST_F(PitSetupTest, ASceneFileThatCannotBeOpenedLeavesAWorkingRecordWithoutACrew)
{
    gPlayerFile[pf::PitcrewDetail].Set(2);
    const std::vector<std::string> before = GetFileLocator().GetSearchPaths(0);
    Pit(1).Init("?|missing.scn");
    EXPECT_EQ(GetFileLocator().GetSearchPaths(0), before);
    EXPECT_EQ(Pit(1).GetActiveCrew(), nullptr);
    EXPECT_TRUE(Pit(1).RequestStop());
    EXPECT_EQ(Pit(1).GetState(), PitStateRequested);
}

TEST_F(PitSetupTest, ALockedPitCameraLoadsNoScriptAndAScriptIsTriedOnce)
{
    gPlayerFile[pf::LockedPitCam].Set(1);
    EXPECT_FALSE(Pit(0).LoadPitCameraScript());
    EXPECT_FALSE(Pit(0).GetCameraScript().IsRunning());
    EXPECT_TRUE(Pit(0).IsCameraScriptLoaded());

    gPlayerFile[pf::LockedPitCam].Set(0);
    Pit(0).Reset();
    EXPECT_FALSE(Pit(0).IsCameraScriptLoaded());
    // The script lies in the game data folder; one that does not load gives the fixed
    // pit view, and the stop does not ask again.
    EXPECT_FALSE(Pit(0).LoadPitCameraScript());
    EXPECT_FALSE(Pit(0).GetCameraScript().IsRunning());
    EXPECT_TRUE(Pit(0).IsCameraScriptLoaded());
    // With the game data's script the stop is filmed by it.
    WriteContentFile("GameData/pitstop.grd", "Pitstop\n{\n  CinematicEvent\n  {\n    Type = WAIT\n    Time = 100\n  }\n}\n");
    SetPlatformFileSystemActive(1); // the content folder is mounted, as at start-up
    Pit(0).Reset();
    EXPECT_TRUE(Pit(0).LoadPitCameraScript());
    EXPECT_TRUE(Pit(0).GetCameraScript().IsRunning());
}

// A car that leaves its box while the pit camera script still films it: the script is
// stopped, which gives back the camera it holds, and is not stepped again.
TEST_F(PitSetupTest, ThePitCameraScriptStillPlayingIsStoppedWhenTheCarLeavesItsBox)
{
    gPlayerFile[pf::LockedPitCam].Set(0);
    WriteContentFile("GameData/pitstop.grd", "Pitstop\n{\n  CinematicEvent\n  {\n    Type = WAIT\n    Time = 100\n  }\n}\n");
    SetPlatformFileSystemActive(1); // the content folder is mounted, as at start-up
    ASSERT_TRUE(Pit(0).LoadPitCameraScript());
    ASSERT_TRUE(Pit(0).GetCameraScript().IsRunning());
    Pit(0).SetStateDirectly(PitStateLeaving);
    Pit(0).Update(10.0f);
    EXPECT_FALSE(Pit(0).IsCameraScriptLoaded());
    EXPECT_FALSE(Pit(0).GetCameraScript().IsRunning());
    EXPECT_EQ(Pit(0).GetCameraScript().GetState(), CinematicScript::kReset);
}

TEST_F(PitSetupTest, TheSnapshotKeepsTheScriptAndTheCrewAndBringsThemBack)
{
    constexpr size_t kCameraFlag = 793;
    constexpr size_t kScriptLoaded = 794;
    constexpr size_t kScript = 795;
    constexpr size_t kCrewPresent = kScript + CinematicScript::kStateSize;

    // A crew in the middle of a stop: its phase, its service 2 s old, its task times.
    PitCrew crew;
    crew.phase = 4;
    crew.variant = 3;
    crew.taskTimes[kTaskFuelFill] = 1.25f;
    crew.serviceStart = 98.0f;
    Pit(0).SetCrews(&crew, nullptr);
    gPlayerFile[pf::LockedPitCam].Set(0);
    WriteContentFile("GameData/pitstop.grd", "Pitstop\n{\n  CinematicEvent\n  {\n    Type = WAIT\n    Time = 100\n  }\n}\n");
    SetPlatformFileSystemActive(1); // the content folder is mounted, as at start-up
    ASSERT_TRUE(Pit(0).LoadPitCameraScript());
    const float values[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    Pit(0).GetCameraScript().SetTriggerTimes(4, values);
    uint8_t saved[PitAction::kSnapshotSize];
    Pit(0).SaveState(saved, 100.0f);
    EXPECT_EQ(saved[kScriptLoaded], 1);
    EXPECT_EQ(le::GetInt32(saved + kScript + 17), 4);
    EXPECT_EQ(le::GetFloat(saved + kScript + 21 + 4), 2.5f);
    EXPECT_EQ(le::GetInt32(saved + kCrewPresent), 1);

    // Restored into a car with a crew: the script is loaded again with its own values,
    // and the crew takes its snapshot.
    PitCrew other;
    PitAction restored;
    restored.SetCrews(&other, nullptr);
    ASSERT_TRUE(restored.RestoreState(saved, 10.0f));
    EXPECT_TRUE(restored.IsCameraScriptLoaded());
    EXPECT_TRUE(restored.GetCameraScript().IsRunning());
    EXPECT_EQ(restored.GetCameraScript().GetTriggerTimeCount(), 4);
    EXPECT_EQ(other.phase, 4);
    EXPECT_EQ(other.variant, 3);
    EXPECT_FLOAT_EQ(other.taskTimes[kTaskFuelFill], 1.25f);
    uint8_t again[PitAction::kSnapshotSize];
    restored.SaveState(again, 10.0f);
    EXPECT_EQ(std::vector<uint8_t>(saved + kCameraFlag, saved + sizeof saved),
              std::vector<uint8_t>(again + kCameraFlag, again + sizeof again));

    // Without a crew in the snapshot the crew is left as it is; a script record with a
    // value that is no number refuses the whole snapshot.
    le::PutInt32(saved + kCrewPresent, 0);
    other.phase = 1;
    ASSERT_TRUE(restored.RestoreState(saved, 10.0f));
    EXPECT_EQ(other.phase, 1);
    le::PutFloat(saved + kScript + 21, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(restored.RestoreState(saved, 10.0f));
    Pit(0).SetCrews(nullptr, nullptr);
}

} // namespace
