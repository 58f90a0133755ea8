// The track's surfaces as the effects manager reads them from the track's effects file: the
// surface keys and their grip, the file's sections and limits, and the session steps
// that follow from the file (the height tree, the grid material, the computer cars'
// factors).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "App/Source/Frame/tweakvariable.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/tweak.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMaterial.h"
#include "Framework/ConfigTree.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"
#include "assetwriter/MasWriter.h"

using namespace tarn;

namespace {

// The multipliers that leave every value as the file writes it.
const char* const kUnitMultipliers =
    "[TERRAIN_DIFFICULTY_SETTINGS]\nDryGripMultiplier=1.0\nWetGripMultiplier=1.0\nResistanceMultiplier=1.0\n\n";

// Fixture for reading one track's effects file. Read writes the text into the track's folder and
// lets SpecialFX parse it into its static tables, which the tests then inspect. Those tables are
// shared and replaced by the next read, so a reference from ReadOne must not be used after another
// Read or ReadOne.
class TrackSurfacesTest : public testing_support::ProgramTest {
protected:
    // GetTecFilePath is given no folder, so the player file's track entry must point at this track
    // before Read runs. The directory is made first because an output stream creates no missing
    // folders.
    void SetUp() override
    {
        ProgramTest::SetUp();
        folder_ = ContentDir() + "/GameData/Locations/Testring/";
        std::filesystem::create_directories(folder_);
        gPlayerFile[pf::TrackFile].Set((folder_ + "Testring.TRK").c_str());
    }

    std::string TecPath() const { return folder_ + SpecialFX::kTecFileName; }

    // Writes the track's effects file and reads it; false when it did not open.
    bool Read(const std::string& text)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back. Binary mode keeps the line ends exactly as the test
        // wrote them.
        std::ofstream(TecPath(), std::ios::binary) << text;
        char path[512];
        // Checking the looked-up path against the written one separates a path error from a
        // parsing error. Without it, a wrong path would only show up later as missing surfaces.
        EXPECT_TRUE(SpecialFX::GetTecFilePath(path, sizeof path));
        EXPECT_EQ(std::string(path), TecPath());
        return SpecialFX::ReadTecFile(path);
    }

    // One surface of the given keys under unit multipliers.
    const TerrainMaterial& ReadOne(const std::string& body)
    {
        // The unit multipliers end in a blank line, which closes their section, so the surface
        // section starts on its own. The added line end finishes the last key line of the body.
        EXPECT_TRUE(Read(std::string(kUnitMultipliers) + "[FEEDBACK]\n" + body + "\n"));
        EXPECT_EQ(SpecialFX::materials.size(), 1u);
        // A failed EXPECT does not stop the test, and indexing an empty list would be undefined. A
        // default surface keeps the returned reference valid so the remaining checks can still
        // report.
        if (SpecialFX::materials.empty())
            SpecialFX::materials.emplace_back();
        return SpecialFX::materials[0];
    }

    std::string StartTrace()
    {
        const std::string folder = UserDir() + "/log";
        std::filesystem::create_directories(folder);
        // The folder must exist before the trace is directed there. Reads whose messages a test
        // wants to see have to come after this call and before FinishTrace.
        Trace::SetLevelFromCommandLine("trace=2", folder);
        return folder + "/trace.txt";
    }

    static std::string FinishTrace(const std::string& path)
    {
        // The trace is closed before it is read, so that buffered lines are in the file. Nothing
        // traced after this reaches the returned text.
        Trace::Close();
        return testing_support::ReadWholeFile(path);
    }

    // Makes Testring the current track, with its season race entry.
    ConfigNode* InstallTrack()
    {
        // The track file has to be on disk before the track list is loaded, since the list is
        // built from what is found there. The count of one confirms that index 0 below is this
        // track.
        WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
        RaceSetup::LoadTrackList();
        EXPECT_EQ(RaceSetup::GetTrackCount(), 1);
        // The race id is the same text as the node added under SeasonRaces below, which is how the
        // track finds its season race. Tests add their replacement values to the returned node.
        RaceSetup::SetTrackRaceId(0, "Testring");
        RaceSetup::SetCurrentTrackIndex(0);
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        return gGameDatabase.AddNode("Testring", "", "Test.gdb", races);
    }

    std::string folder_;
};

TEST_F(TrackSurfacesTest, GripRunsFromTheDryToTheWetValueAsTheSectionGivesThem)
{
    // Grip is interpolated linearly from dry to wet: 1.1 and 0.8 at wetness 0.5 give 0.95. Without
    // a WET key the wet end is 0, so 1.1 alone gives 0.55 at half wetness and nothing at full
    // wetness. Keys match in either letter case, and brackets and trailing comments are tolerated.
    const struct {
        const char* body;
        float wetness;
        float grip;
    } cases[] = {
        {"DRY=1.1", 0.0f, 1.1f},
        {"DRY=1.1", 0.5f, 0.55f},
        {"DRY=1.1", 1.0f, 0.0f},
        {"DRY=1.1 WET=0.8", 0.5f, 0.95f},
        {"DRY=1.1 WET=0.8", 1.0f, 0.8f},
        {"DRY=1.1\nWET=0.8", 1.0f, 0.8f},
        // A later "DRY" resets the grip when wet.
        {"WET=0.8\nDRY=1.1", 1.0f, 0.0f},
        {"WET=0.8\nDRY=1.1", 0.0f, 1.1f},
        {"dry=(1.2) // a comment\nWet=0.9", 1.0f, 0.9f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ReadOne(c.body).GetGrip(c.wetness), c.grip, 1e-6) << c.body << " at " << c.wetness;
}

TEST_F(TrackSurfacesTest, TheDifficultyMultipliersScaleGripAndResistanceWhereverTheSectionStands)
{
    // The multipliers stand after the surface here, so they cannot be applied while the surface's
    // own lines are being read in order. The expected values are 1.0 * 0.5 = 0.5 dry, 0.5 * 0.4 =
    // 0.2 wet and 2 * 3 = 6 for the resistance.
    ASSERT_TRUE(Read("[FEEDBACK]\nDRY=1.0 WET=0.5 RESISTANCE=2\n\n[TERRAIN_DIFFICULTY_SETTINGS]\n"
                     "DryGripMultiplier=0.5\nWetGripMultiplier=0.4\nResistanceMultiplier=3\n"));
    ASSERT_EQ(SpecialFX::materials.size(), 1u);
    const TerrainMaterial& m = SpecialFX::materials[0];
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(m.GetGrip(1.0f), 0.2f);
    EXPECT_FLOAT_EQ(m.resistance, 6.0f);

    // Without the section the multipliers stay 0: no surface grips.
    SpecialFX::Reset();
    ASSERT_TRUE(Read("[FEEDBACK]\nDRY=1.0 WET=0.5\n"));
    ASSERT_EQ(SpecialFX::materials.size(), 1u);
    EXPECT_EQ(SpecialFX::materials[0].GetGrip(0.0f), 0.0f);
    EXPECT_EQ(SpecialFX::materials[0].GetGrip(1.0f), 0.0f);
}

TEST_F(TrackSurfacesTest, SurfaceKeysAreStoredAsTheVehicleCodeReadsThem)
{
    // An empty body still makes a surface, so this shows the defaults that hold when a key is
    // absent. The reference is used only until the next ReadOne.
    const TerrainMaterial& fresh = ReadOne("");
    EXPECT_EQ(fresh.GetGrip(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(fresh.bumpWaveNumber, 62.831852f);
    EXPECT_FLOAT_EQ(fresh.stoneChipFactor, 0.1f);
    EXPECT_EQ(fresh.soundKinds[0], -1);
    EXPECT_FALSE(fresh.legal || fresh.sparks || fresh.scraping || fresh.wallSkids);
    EXPECT_EQ(fresh.reactionCount, 0);

    const float pi = std::numbers::pi_v<float>;
    // The stored wave number is pi divided by the length in the file: 0.2 gives about 15.7 and 2
    // gives pi. The default of 62.83 checked above therefore matches a length of 0.05.
    EXPECT_FLOAT_EQ(ReadOne("BUMPWAVELEN=0.2").bumpWaveNumber, 2.0f * pi / 0.4f);
    EXPECT_FLOAT_EQ(ReadOne("BUMPWAVELEN=2").bumpWaveNumber, pi);

    const TerrainMaterial& m =
        ReadOne("BUMPAMP=0.08 SPRING=5000 DAMPER=300 COLLFRICT=0.7 SINK=0.04 STONECHIPFACTOR=0.5\n"
                "SPARKS=1 SCRAPING=0 WALLSKIDS=2 LEGAL=true SOUND=GRAVEL\n"
                "REACTION=DUST TEX=dust MAX=20\n");
    // The amplitude is stored as a quarter of the file's value, 0.08 becoming 0.02, while the
    // other numbers on that line are kept as written.
    EXPECT_FLOAT_EQ(m.bumpAmplitude, 0.02f);
    EXPECT_FLOAT_EQ(m.spring, 5000.0f);
    EXPECT_FLOAT_EQ(m.damper, 300.0f);
    EXPECT_FLOAT_EQ(m.collisionFriction, 0.7f);
    EXPECT_FLOAT_EQ(m.sink, 0.04f);
    EXPECT_FLOAT_EQ(m.stoneChipFactor, 0.5f);
    // Number flags are true for a value other than zero, so 2 counts as set just as 1 does.
    EXPECT_TRUE(m.sparks);
    EXPECT_FALSE(m.scraping);
    EXPECT_TRUE(m.wallSkids);
    EXPECT_TRUE(m.legal);
    EXPECT_EQ(m.soundKinds[0], 27);
    EXPECT_EQ(m.soundKinds[1], 44);
    EXPECT_EQ(m.soundKinds[2], 51);
    // Its reaction line joins its list.
    EXPECT_EQ(m.reactionCount, 1);

    // One sound name fills three sound kinds together, and -1 is also what a surface without a
    // SOUND key holds. DRYISH shows that a name must match as a whole, as its beginning alone
    // would otherwise select DRY.
    const struct {
        const char* sound;
        int32_t kinds[3];
    } sounds[] = {{"DRY", {23, 40, 46}}, {"RUMBLE", {28, 40, 46}}, {"TIREWALL", {51, 51, 51}},
                  {"GUARDRAIL", {46, 46, 46}}, {"ICE", {-1, -1, -1}}, {"DRYISH", {-1, -1, -1}}};
    for (const auto& s : sounds) {
        const TerrainMaterial& read = ReadOne(std::string("SOUND=") + s.sound);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read.soundKinds[i], s.kinds[i]) << s.sound << " " << i;
    }
    // The word "true" sets the flag above, but YES is not recognised and leaves it off.
    EXPECT_FALSE(ReadOne("LEGAL=YES").legal);
}

TEST_F(TrackSurfacesTest, NameListsAreCleanedAndTheFirstMatchingSurfaceWins)
{
    // Cleaning raises the names to upper case, drops spaces and reduces runs of commas to one. A
    // trailing comma goes, but a leading one stays, as the second case shows.
    EXPECT_EQ(TerrainMaterial::CleanNameList("road, pitlane,,"), "ROAD,PITLANE");
    EXPECT_EQ(TerrainMaterial::CleanNameList(",kerb ,,, grass"), ",KERB,GRASS");
    EXPECT_EQ(TerrainMaterial::CleanNameList(""), "");

    ASSERT_TRUE(Read(std::string(kUnitMultipliers) +
                     "[FEEDBACK]\nMATERIALS=\"road, pitlane,,\" DRY=1\n\n"
                     "[FEEDBACK]\nMATERIALS=\"ROAD_W,SIDE\" DRY=0.5\n\n"
                     "[FEEDBACK]\nDRY=0.7\n"));
    ASSERT_EQ(SpecialFX::materials.size(), 3u);
    EXPECT_EQ(SpecialFX::materials[0].namePrefixes, "ROAD,PITLANE");
    // List entries are prefixes compared without regard to case. ROAD_WET fits both ROAD and
    // ROAD_W, and the earlier surface wins. SIDEROAD fits SIDE but not ROAD, since a match must
    // begin at the start of the name, and ROA is shorter than the prefix it would need.
    const struct {
        const char* name;
        int index;
    } cases[] = {{"ROAD_WET", 0}, {"pitlane01", 0}, {"SIDEROAD", 1}, {"ROA", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(SpecialFX::FindMaterialIndex(c.name), c.index) << c.name;
    // A surface without a name list is reachable only by its index.
    EXPECT_FLOAT_EQ(SpecialFX::GetMaterial(2)->GetGrip(0.0f), 0.7f);
    // An index equal to the number of surfaces is already out of range and gives null instead of
    // an invalid reference.
    EXPECT_EQ(SpecialFX::GetMaterial(3), nullptr);
}

TEST_F(TrackSurfacesTest, TheArcadeRoadTakesTheTunableDryGripWhateverTheFileSays)
{
    // The two surfaces differ only in their SOUND, so it is the DRY sound that marks the one whose
    // grip the arcade mode replaces.
    ASSERT_TRUE(Read(std::string(kUnitMultipliers) + "[FEEDBACK]\nDRY=1.3 WET=0.8 SOUND=DRY\n\n"
                                                     "[FEEDBACK]\nDRY=1.3 WET=0.8 SOUND=GRASS\n"));
    ASSERT_EQ(SpecialFX::materials.size(), 2u);
    const TerrainMaterial& road = SpecialFX::materials[0];
    const TerrainMaterial& grass = SpecialFX::materials[1];
    EXPECT_FLOAT_EQ(road.GetGrip(0.0f), 1.3f);
    // The surfaces are not read again after the mode changes. The same references answer
    // differently because the replacement is made when the grip is asked for, and it touches only
    // the dry end: the wet value stays at 0.8.
    ASSERT_TRUE(gPlayerFile.SelectGameMode(10));
    EXPECT_FLOAT_EQ(road.GetGrip(0.0f), TerrainMaterial::kDefaultRoadDryGrip);
    EXPECT_FLOAT_EQ(road.GetGrip(1.0f), 0.8f);
    EXPECT_FLOAT_EQ(grass.GetGrip(0.0f), 1.3f);
    const auto& variables = TweakRegistry::Instance().GetVariables();
    const auto tunable = std::find_if(variables.begin(), variables.end(), [](const TweakVariable* v) {
        return v->GetName() == TerrainMaterial::kRoadDryGripName;
    });
    ASSERT_NE(tunable, variables.end());
    {
        // The tunable is the one home of the value: the tweak file's entry reaches the
        // road through it. It lives to the end of the program, so put the default back.
        struct RestoreDefault {
            TweakVariable& tunable;
            // The destructor restores the default when the inner block is left, even by an
            // exception. Otherwise 0.9 would remain in the registry and change the road's grip in
            // later tests of the same run.
            ~RestoreDefault() { tunable.Set(TerrainMaterial::kDefaultRoadDryGrip); }
        } restore{**tunable};
        WriteContentFile("GameData/DefTweak.gdb", "Tweak\n{\nRoadDryGrip = 0.9\n}\n");
        TweakRegistry::Instance().Load((ContentDir() + "/GameData/DefTweak.gdb").c_str());
        EXPECT_DOUBLE_EQ((*tunable)->Get(), 0.9);
        // The new value reaches a surface that was read before the tweak file was loaded, so
        // GetGrip must take the tunable's current value and not a copy made at reading time.
        EXPECT_FLOAT_EQ(road.GetGrip(0.0f), 0.9f);
        EXPECT_FLOAT_EQ(road.GetGrip(1.0f), 0.8f);
        EXPECT_FLOAT_EQ(grass.GetGrip(0.0f), 1.3f);
    }
    EXPECT_FLOAT_EQ(road.GetGrip(0.0f), TerrainMaterial::kDefaultRoadDryGrip);

    // With the arcade effects on, surfaces spark, scrape and mark walls unless told not to.
    ASSERT_TRUE(gGame.IsFeatureEnabled("RCADE"));
    // This read replaces the list, so road and grass may not be used from here on. SCRAPING=0
    // shows that a key in the file overrides the arcade default.
    const TerrainMaterial& arcade = ReadOne("DRY=1 SCRAPING=0");
    EXPECT_TRUE(arcade.sparks);
    EXPECT_FALSE(arcade.scraping);
    EXPECT_TRUE(arcade.wallSkids);
    ASSERT_TRUE(gPlayerFile.SelectGameMode(1));
    // Unlike the road's dry grip, these flags are settled while the file is read, so the change of
    // mode shows only after a new read.
    EXPECT_FALSE(ReadOne("DRY=1").sparks);
}

// Every car's grip follows the local player car's surface-grip factors while that car
// takes part.
TEST_F(TrackSurfacesTest, GripTakesTheLocalPlayerCarsSurfaceFactors)
{
    const TerrainMaterial& m = ReadOne("DRY=1.0 WET=0.6");
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(UserDir(), params, setup);
    // The factors are set after MakeTestCar has filled the parameters and before the vehicle is
    // set up from them. They multiply the surface's values: 1.0 * 0.9 = 0.9 dry and 0.6 * 0.5 =
    // 0.3 wet.
    params.trackOverrides[VehicleParams::kRoadDryGrip] = 0.9f;
    params.trackOverrides[VehicleParams::kRoadWetGrip] = 0.5f;
    Slot& slot = gDynMan.GetSlot(0);
    slot.GetVehicle().SetupSimpleModel(params, setup);
    // The player's slot is chosen before the detection, which is then expected to find a local
    // player. Presence alone does not apply the factors; the controller set further down does.
    gDynMan.SetPlayerVehicle(0);
    gDynMan.DetectLocalPlayer();
    ASSERT_TRUE(gDynMan.IsLocalPlayerPresent());

    // Not taking part: no factors.
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 1.0f);
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    EXPECT_FLOAT_EQ(m.GetGrip(0.0f), 0.9f);
    EXPECT_FLOAT_EQ(m.GetGrip(1.0f), 0.3f);
}

TEST_F(TrackSurfacesTest, TrackVariablesStandForNumbersAndTheSeasonRaceMayReplaceThem)
{
    // The variables are defined with mixed case and spacing but used in upper case, so both must
    // be ignored in the lookup. The long definition has 33 characters with its value, just past
    // the limit.
    const std::string file = std::string(kUnitMultipliers) +
                             "[TRACKVARS]\nROUGH=0.3\nsoft = 2.5\nAVERYLONGTRACKVARIABLENAMEXY=4.00\n\n"
                             "[FEEDBACK]\nRESISTANCE=ROUGH DRY=SOFT SINK=AVERYLONGTRACKVARIABLENAMEXY "
                             "DAMPER=MISSING\n";
    const std::string trace = StartTrace();
    ASSERT_TRUE(Read(file));
    ASSERT_EQ(SpecialFX::materials.size(), 1u);
    EXPECT_FLOAT_EQ(SpecialFX::materials[0].resistance, 0.3f);
    EXPECT_FLOAT_EQ(SpecialFX::materials[0].dryGrip, 2.5f);
    // A line of 32 characters or more defines nothing; unknown names count as absent.
    EXPECT_EQ(SpecialFX::materials[0].sink, 0.0f);
    EXPECT_EQ(SpecialFX::materials[0].damper, 0.0f);
    const std::string text = FinishTrace(trace);
    EXPECT_NE(text.find("Could not find track variable \"AVERYLONGTRACKVARIABLENAMEXY\" referenced with keyword "
                        "\"SINK\" in terrain.ini"),
              std::string::npos);
    EXPECT_NE(text.find("Could not find track variable \"MISSING\" referenced with keyword \"DAMPER\" in terrain.ini"),
              std::string::npos);

    ConfigNode* race = InstallTrack();
    gGameDatabase.AddNode("ROUGH", "0.75", "Test.gdb", race);
    // Variables are resolved while the file is read, so the race's value needs a second read.
    // ROUGH now gives 0.75, while SOFT has no entry in the race and keeps the file's 2.5.
    ASSERT_TRUE(Read(file));
    EXPECT_FLOAT_EQ(SpecialFX::materials[0].resistance, 0.75f);
    EXPECT_FLOAT_EQ(SpecialFX::materials[0].dryGrip, 2.5f);
}

TEST_F(TrackSurfacesTest, IncludeAndExcludeListsChooseTheSurfacesOfTheTrack)
{
    // The track must be current before the read, because the include and exclude lists are
    // compared with it while the sections are loaded.
    InstallTrack();
    ASSERT_TRUE(Read(std::string(kUnitMultipliers) +
                     "[FEEDBACK]\nINCLUDETRACKS=OldTestring,Other DRY=0.1\n\n"     // first word names it
                     "[FEEDBACK]\nINCLUDETRACKS=Other,Testring DRY=0.2\n\n"        // only the second does
                     "[FEEDBACK]\nEXCLUDETRACKS=Testring DRY=0.3\n\n"
                     "[FEEDBACK] wet kerbs\nEXCLUDETRACKS=Other\nDRY=0.4\n\n"
                     "[FEEDBACK]\n\nDRY=0.5\n\n"                                   // an empty section
                     "[LOOSE]\n[FEEDBACK]\nDRY=9\n\n"                              // inside another body
                     "[FEEDBACK]\nDRY=0.6\n"));
    std::vector<float> grips;
    for (const TerrainMaterial& m : SpecialFX::materials)
        grips.push_back(m.GetGrip(0.0f));
    // The sections with 0.2 and 0.3 are filtered out. The 0.4 section survives the extra text
    // after its header. A blank line straight after a header ends the section, so 0.5 is never
    // read and the grip is 0. The header under [LOOSE] follows without a blank line and belongs to
    // that body, so 9 does not appear.
    EXPECT_EQ(grips, (std::vector<float>{0.1f, 0.4f, 0.0f, 0.6f}));
}

TEST_F(TrackSurfacesTest, TheChecksumIsTheDataFileChecksumOfTheEffectsFile)
{
    ASSERT_TRUE(Read(std::string(kUnitMultipliers) + "[FEEDBACK]\nDRY=1\n"));
    int32_t expected = 0;
    ASSERT_TRUE(ComputeDataFileChecksum(TecPath().c_str(), 94, 181, &expected));
    // Ruling out zero keeps the comparison below from passing merely because both values were left
    // unset.
    EXPECT_NE(expected, 0);
    EXPECT_EQ(SpecialFX::fileChecksum, expected);
    // Only one digit of the file differs, and its length is the same, so the checksum must depend
    // on the content.
    ASSERT_TRUE(Read(std::string(kUnitMultipliers) + "[FEEDBACK]\nDRY=2\n"));
    EXPECT_NE(SpecialFX::fileChecksum, expected);
}

TEST_F(TrackSurfacesTest, FilesBeyondTheLimitsLoadWithTheExcessRefused)
{
    // 600 surfaces: those after the 512th are dropped, so the last kept one is 512.
    std::string many = kUnitMultipliers;
    // The dry grip doubles as the section's number, so the value of the last kept surface tells
    // which sections were dropped.
    for (int i = 1; i <= 600; ++i)
        many += "[FEEDBACK]\nDRY=" + std::to_string(i) + "\n\n";
    const std::string trace = StartTrace();
    ASSERT_TRUE(Read(many));
    ASSERT_EQ(SpecialFX::materials.size(), 512u);
    EXPECT_FLOAT_EQ(SpecialFX::materials.back().dryGrip, 512.0f);

    // Ten reactions in one section, and a name list of 300 characters.
    std::string reactions = "[FEEDBACK]\nMATERIALS=\"ROAD\" DRY=1\n";
    for (int i = 0; i < 10; ++i)
        reactions += "REACTION=DUST MAX=" + std::to_string(i + 1) + "\n";
    const std::string longList(300, 'X');
    ASSERT_TRUE(Read(std::string(kUnitMultipliers) + reactions + "\n[FEEDBACK]\nMATERIALS=\"" + longList +
                     "\" DRY=0.5\nMATERIALS=\"X\"\n"));
    ASSERT_EQ(SpecialFX::materials.size(), 2u);
    // Lines that differ only in their count are one reaction; the list keeps eight.
    EXPECT_EQ(SpecialFX::materials[0].reactionCount, TerrainMaterial::kMaxReactions);
    EXPECT_EQ(SpecialFX::reactions.size(), 1u);
    EXPECT_EQ(SpecialFX::FindMaterialIndex("ROAD"), 0);
    // The later, shorter list stands; a refused list names nothing.
    EXPECT_EQ(SpecialFX::materials[1].namePrefixes, "X");
    ASSERT_TRUE(Read(std::string(kUnitMultipliers) + "[FEEDBACK]\nMATERIALS=\"" + longList + "\" DRY=0.5\n"));
    EXPECT_EQ(SpecialFX::materials[0].namePrefixes, "");
    // A refused list leaves the prefixes empty, and an empty list must match nothing; treating it
    // as a prefix would make it fit any name. The DRY key after it on the same line is still read.
    EXPECT_EQ(SpecialFX::FindMaterialIndex(longList.c_str()), -1);
    EXPECT_FLOAT_EQ(SpecialFX::materials[0].dryGrip, 0.5f);

    const std::string text = FinishTrace(trace);
    EXPECT_NE(text.find("the sections after the 512th are ignored"), std::string::npos);
    EXPECT_NE(text.find("[FEEDBACK] section 1 has 10 REACTION lines"), std::string::npos);
    EXPECT_NE(text.find(TecPath() + ", [FEEDBACK] section 2: MATERIALS text of 300 characters refused"),
              std::string::npos);
}

TEST_F(TrackSurfacesTest, WithoutAnEffectsFileTheSessionHasNoSurfacesAndNoGround)
{
    // The height file is present but no effects file is written. The empty tree below therefore
    // comes from the missing effects file and not from missing ground data.
    testing_support::WriteWholeFile(folder_ + "Testring.hat", testing_support::PlaneHatBytes(500.0));
    const std::string trace = StartTrace();
    SpecialFX::materials.emplace_back(); // left from elsewhere: the session starts without it
    SpecialFX::Init();
    EXPECT_TRUE(SpecialFX::materials.empty());
    EXPECT_TRUE(HatTree::GetTriangles().empty());
    HatQuery q;
    q.y = 1.0;
    q.maxRise = 10.0;
    EXPECT_EQ(HatTree::FindSurface(q), nullptr);
    EXPECT_EQ(SpecialFX::gridMaterial, nullptr);
    EXPECT_NE(FinishTrace(trace).find("Entered SpecialFX::Init()"), std::string::npos);
}

TEST_F(TrackSurfacesTest, ASessionTiesTheGroundAndTheGridToTheSurfacesAndPostUnties)
{
    ConfigNode* race = InstallTrack();
    gPlayerFile[pf::TrackFile].Set((folder_ + "Testring.TRK").c_str());
    // The ground file, the effects file, the scene and the engine materials all have to exist
    // before Init, which ties them together in one pass.
    testing_support::WriteWholeFile(folder_ + "Testring.hat", testing_support::PlaneHatBytes(500.0));
    std::ofstream(TecPath()) << kUnitMultipliers << "[FEEDBACK]\nMATERIALS=\"ROAD\" DRY=1.2 WET=0.9 SOUND=DRY\n";
    ASSERT_TRUE(synthetic_track::LoadIntoDatabase(synthetic_track::Build(synthetic_track::Options())));
    cubeMaterial* engineRoad = nullptr;
    cubeMaterial* engineSky = nullptr;
    // The lower-case name begins with the surface's prefix ROAD and should be tied to it. SKY
    // matches no prefix and must stay without a surface.
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("road_asphalt", &engineRoad, 0, 0, nullptr), 0);
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial("SKY", &engineSky, 0, 0, nullptr), 0);

    SpecialFX::Init();
    ASSERT_EQ(SpecialFX::materials.size(), 1u);
    // The engine material points straight into the surface list. Post must clear this pointer when
    // it empties the list, or it would be left dangling; the check after Post covers that.
    EXPECT_EQ(engineRoad->terrainMaterial, &SpecialFX::materials[0]);
    EXPECT_EQ(engineSky->terrainMaterial, nullptr);
    EXPECT_FALSE(HatTree::GetTriangles().empty());
    EXPECT_EQ(SpecialFX::gridMaterial, &SpecialFX::materials[0]);
    // Both grips come from the grid's surface, as the race has no entries for them yet. The tire
    // wear has no such source and stays at its default of 1.
    EXPECT_FLOAT_EQ(SpecialFX::aiDryGrip, 1.2f);
    EXPECT_FLOAT_EQ(SpecialFX::aiWetGrip, 0.9f);
    EXPECT_FLOAT_EQ(SpecialFX::aiTireWear, 1.0f);

    SpecialFX::Post();
    EXPECT_TRUE(SpecialFX::materials.empty());
    EXPECT_TRUE(HatTree::GetTriangles().empty());
    EXPECT_EQ(SpecialFX::gridMaterial, nullptr);
    EXPECT_EQ(engineRoad->terrainMaterial, nullptr);

    // The season race's values replace the grid's and the defaults.
    gGameDatabase.AddNode("AIWetGrip", "0.55", "Test.gdb", race);
    gGameDatabase.AddNode("PlayerFuelMult", "1.5", "Test.gdb", race);
    gGameDatabase.AddNode("AITireWear", "lots", "Test.gdb", race);
    // The second Init starts from what Post left and reads the same file. The race has no dry grip
    // entry, so the grid's 1.2 stands, while the wet grip is replaced. The text "lots" is not a
    // number and leaves the tire wear at 1.
    SpecialFX::Init();
    EXPECT_FLOAT_EQ(SpecialFX::aiDryGrip, 1.2f);
    EXPECT_FLOAT_EQ(SpecialFX::aiWetGrip, 0.55f);
    EXPECT_FLOAT_EQ(SpecialFX::playerFuelFactor, 1.5f);
    EXPECT_FLOAT_EQ(SpecialFX::aiTireWear, 1.0f);
    SpecialFX::Post();
}

// The engine's error texts while the session's effects are set up.
std::vector<std::string> gEngineErrors;
// A null text is kept as an empty string, because constructing a std::string from a null pointer
// is undefined. The list is global and only grows, so the test clears it before each Init it
// examines.
void KeepEngineError(int, const char* text) { gEngineErrors.emplace_back(text ? text : ""); }

// The particle textures of the session's time of day come from the archive named after its
// scene, open only while the particle systems are made.
TEST_F(TrackSurfacesTest, TheTimeOfDaysParticleArchiveIsOpenOnlyWhileTheSessionIsSetUp)
{
    ConfigNode* race = InstallTrack();
    ConfigNode* scenes = gGameDatabase.AddNode("TimeOfDayScene", "", "Test.gdb", race);
    gGameDatabase.AddNode("DAWN", "6:00", "Test.gdb", scenes);
    gGameDatabase.AddNode("DAY", "12:00", "Test.gdb", scenes);
    std::ofstream(TecPath()) << kUnitMultipliers << "[FEEDBACK]\nMATERIALS=\"ROAD\" DRY=1\n";
    // The callback is installed before the first Init, since the errors raised during set-up are
    // the only sign here of which archive was asked for.
    cubeErrorTrack::SetCallback(KeepEngineError, cubeErrorTrack::kLevelAll);
    const auto mentioned = [](const std::string& text) {
        return std::any_of(gEngineErrors.begin(), gEngineErrors.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };

    // No start time for the session (-1): no archive is asked for.
    gEngineErrors.clear();
    SpecialFX::Init();
    SpecialFX::Post();
    EXPECT_FALSE(mentioned("STEX")) << testing::PrintToString(gEngineErrors);

    // A start at 5:00 falls in the dawn's scene.
    const std::string startKey = std::string(GetSessionName(gGame.GetSessionType(), false, true)) + "Start";
    // The start time is stored in the race under the session's name followed by "Start". 5:00 lies
    // before the first scene's 6:00 and still selects DAWN, whose name completes the archive name
    // STEXDAWN.ZRK.
    gGameDatabase.AddNode(startKey.c_str(), "5:00", "Test.gdb", race);
    gEngineErrors.clear();
    SpecialFX::Init();
    SpecialFX::Post();
    // The archive does not exist yet, so the error about opening it proves that it was requested
    // by the right name.
    EXPECT_TRUE(mentioned("Error opening MAS file STEXDAWN.ZRK")) << testing::PrintToString(gEngineErrors);

    // With the archive there it opens, and the session's set-up leaves no reference to it.
    assetwriter::MasArchive archive;
    archive.entries.push_back({"DUST.TGA", "bytes", {}, 0});
    ASSERT_TRUE(assetwriter::WriteMas(folder_ + "STEXDAWN.ZRK", archive));
    // The archive is opened by its bare name, so the track's folder has to be on the engine's
    // search path before Init.
    ASSERT_EQ(cubeEngine::AddSearchPath(folder_.c_str(), 0), 0);
    gEngineErrors.clear();
    SpecialFX::Init();
    EXPECT_FALSE(mentioned("STEX")) << testing::PrintToString(gEngineErrors);
    cubeMasArchive* mine = nullptr;
    ASSERT_EQ(cubeEngine::OpenMASFile(&mine, "STEXDAWN.ZRK", 0), 0);
    // The count includes the reference just taken here. One therefore means that Init kept none; a
    // reference left open by the set-up would make it two.
    EXPECT_EQ(GetFileLocator().CountArchiveReferences(mine, 0), 1);
    cubeEngine::CloseMASFile(mine, 0);
    SpecialFX::Post();
    // The search path and the error callback belong to the engine and not to the fixture, so they
    // are undone here to keep them from affecting later tests.
    cubeEngine::RemoveSearchPath(folder_.c_str(), 0);
    cubeErrorTrack::Reset();
}

} // namespace
