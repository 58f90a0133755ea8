// The vehicle definition reader: what a definition and a car setup file change, the files
// a definition names and how they are found, the engine choice, the gears of a setup saved
// for another gearbox, and the lines that are refused.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "VehicleDefFixture.h"

namespace {

using namespace tarn;
using vehdef_test::VehicleDefTest;

// Radians in one degree. The definition gives camber in degrees and the record holds radians, so
// -3 in the text is expected as -3 * kDeg, about -0.0524.
constexpr double kDeg = M_PI / 180.0;

// Adds race tracks and a path comparison to the shared fixture. Load works on the same params and
// setup each time, so a second Load in one test adds to what the first one left. A test that needs
// a clean record assigns a new VehicleParams or VehicleSetup before it loads.
class VehicleParamsTest : public VehicleDefTest {
protected:
    // Tracks with their race databases; the first becomes the current track.
    void WriteTracks(std::initializer_list<std::pair<const char*, const char*>> tracks)
    {
        // Each track gets its own folder, named like the track, which holds the .TRK file and the
        // .gdb text.
        for (const auto& [name, database] : tracks) {
            WriteContentFile(std::string("GameData/Locations/") + name + "/" + name + ".TRK", "SceneFile=x.scn\n");
            WriteContentFile(std::string("GameData/Locations/") + name + "/" + name + ".gdb", database);
        }
        // A failed ASSERT leaves only this helper, not the test that called it. No track is then
        // made current, and the test runs on to its own checks.
        ASSERT_EQ(RaceSetup::LoadTrackList(), static_cast<int>(tracks.size()));
        RaceSetup::SetCurrentTrackIndex(0);
    }

    // Letter case is ignored because a stored path need not be spelled like the file on disk:
    // Free.ENG is expected as FREE.ENG. The whole path still has to match, so an empty expectation
    // accepts only an empty path.
    static bool SamePath(const KovUtility::SmartString& path, const std::string& expected)
    {
        return strcasecmp(path.CStr(), expected.c_str()) == 0;
    }
};

TEST_F(VehicleParamsTest, AFileThatCannotBeOpenedChangesOnlyTheNotesAndFlags)
{
    // All these values differ from what the load is expected to write, so a field that changes can
    // be told from one that was left alone.
    params.mass = 1234.0;
    setup.notes.Assign("old notes");
    setup.custom = 0;
    setup.symmetric = 0;
    setup.settings[kSettingFuel].chosenStep = 3;
    // This test writes no NONE.HDV, so the load ends with -1. By then the notes are empty and both
    // flags are 1, while the mass and the fuel step keep the values given above.
    EXPECT_EQ(params.LoadFile(".\\GAMEDATA\\TEAMS\\ALPHA\\CAR1\\NONE.HDV", setup, VehicleLoadKind::Full), -1);
    EXPECT_EQ(params.mass, 1234.0);
    EXPECT_STREQ(setup.notes.CStr(), "");
    EXPECT_EQ(setup.custom, 1);
    EXPECT_EQ(setup.symmetric, 1);
    EXPECT_EQ(setup.settings[kSettingFuel].chosenStep, 3);
}

TEST_F(VehicleParamsTest, ADefinitionFillsTheRecordAndTheSettings)
{
    // One definition covers plain numbers, vectors, repeated notes, ranges and chosen steps. Two
    // of the chosen steps lie outside their ranges on purpose: camber asks for 20 of 13 steps and
    // the rev limit for -4.
    ASSERT_EQ(Load("// a small car\n"
                   "[GENERAL]\n"
                   "Mass=850.5\n"
                   "Inertia=(1000, 1100, 300)\n"
                   "Notes=\"Fast \"\n"
                   "Notes=\"and light\"\n"
                   "Symmetric=0\n"
                   "Rules=2\n"
                   "AIMinPassesPerTick=40\n"
                   "FuelRange=(5, 5, 20)\n"
                   "FuelSetting=7\n"
                   "[FRONTLEFT]\n"
                   "CamberRange=(-3, 0.5, 13)\n"
                   "CamberSetting=20\n"
                   "BrakeTorque=2500\n"
                   "[ENGINE]\n"
                   "RevLimitRange=(6000, 100, 11)\n"
                   "RevLimitSetting=-4\n"
                   "[CONTROLS]\n"
                   "UpshiftAlgorithm=(0.95, 600)\n"
                   "[BASIC]\n"
                   "Downforce=0.25\n"
                   "Custom=0\n"),
              0);
    EXPECT_EQ(params.mass, 850.5);
    EXPECT_EQ(params.inertia[2], 300.0);
    EXPECT_EQ(params.aiMinPassesPerTick, 40);
    EXPECT_EQ(params.wheels[0].brakeTorque, 2500.0);
    // The text has no section for this wheel. 1000 is what it holds without one, so the torque
    // under FRONTLEFT must reach wheel 0 alone.
    EXPECT_EQ(params.wheels[1].brakeTorque, 1000.0);
    // Engine speeds are given per minute and kept in radians per second: 600 becomes about 62.83.
    // The first number of the pair is no speed.
    EXPECT_DOUBLE_EQ(params.upshiftAlgorithm[1], 600 * 2 * M_PI / 60);
    // Two notes join without a separator.
    EXPECT_STREQ(setup.notes.CStr(), "Fast and light");
    EXPECT_EQ(setup.symmetric, 0);
    EXPECT_EQ(setup.rules, 2);
    // A new setup has custom at 1, and even a failed load sets it to 1, so the 0 must come from
    // the Custom line.
    EXPECT_EQ(setup.custom, 0);
    EXPECT_EQ(setup.basicValues[0], 0.25f);

    const ModificationRange& camber = setup.settings[WheelSetting(0, kItemCamber)];
    // Base and step are both converted to radians, while the count stays a plain number.
    EXPECT_DOUBLE_EQ(camber.base, -3 * kDeg);
    EXPECT_DOUBLE_EQ(camber.step, 0.5 * kDeg);
    EXPECT_EQ(camber.stepCount, 13);
    // Step 20 is cut to the last of 13 steps, which is 12 because steps count from 0.
    EXPECT_EQ(camber.chosenStep, 12);
    const ModificationRange& revLimit = setup.settings[kSettingRevLimit];
    EXPECT_DOUBLE_EQ(revLimit.base, 6000 * 2 * M_PI / 60);
    // A negative step becomes the lowest one instead of an index below the range.
    EXPECT_EQ(revLimit.chosenStep, 0);
    EXPECT_EQ(setup.settings[kSettingFuel].chosenStep, 7);

    // The pit-stop plan: nine stops, and stops without a range fuel like the third.
    EXPECT_EQ(setup.settings[kSettingPitStopCount].stepCount, 9);
    // The definition has no line for this stop. Its base of 5 and its 20 steps match FuelRange=(5,
    // 5, 20).
    const ModificationRange& stop8 = setup.settings[kSettingLastPitStopFuel];
    EXPECT_EQ(stop8.base, 5.0);
    EXPECT_EQ(stop8.stepCount, 20);
}

// The drive word is matched whole, in any letter case and with or without quotes. A word that is
// not known leaves the drive as it was, and the load still succeeds.
TEST_F(VehicleParamsTest, WheelDriveWordsAndUndertrayKeys)
{
    struct Case {
        const char* line;
        int32_t wheelDrive;
        bool fourCorners;
    };
    // The record starts with front drive (2) each time.
    const Case cases[] = {
        {"WheelDrive=rear", 0, true},  {"WheelDrive=\"Four\"", 1, true}, {"WheelDrive=FRONT", 2, true},
        {"WheelDrive=AWD", 2, true},   {"WheelDrive=REARWARD", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        params = VehicleParams();
        // With 2 as the start, rear and four have to change the value, while AWD and REARWARD have
        // to leave it. REARWARD also shows that a word which merely begins with rear does not
        // count.
        params.wheelDrive = 2;
        ASSERT_EQ(Load(std::string("[DRIVELINE]\n") + c.line + "\n"), 0);
        EXPECT_EQ(params.wheelDrive, c.wheelDrive);
    }

    // The three loads below share one record, so each check also sees what the earlier loads
    // wrote. The flag follows the kind of key read last: a corner key sets it and a numbered key
    // clears it.
    params = VehicleParams();
    ASSERT_EQ(Load("[GENERAL]\nFLUndertray=(1, 2, 3)\n"), 0);
    EXPECT_TRUE(params.fourCornerUndertray);
    EXPECT_EQ(params.undertray[0][2], 3.0);
    ASSERT_EQ(Load("[GENERAL]\nUndertray05=(4, 5, 6)\n"), 0);
    EXPECT_FALSE(params.fourCornerUndertray);
    // The number in the key is the index itself, so Undertray05 fills point 5 and not point 4.
    EXPECT_EQ(params.undertray[5][0], 4.0);
    EXPECT_EQ(params.undertray[0][2], 3.0); // the corner point is kept
    // The corner keys share their storage with the first numbered points.
    ASSERT_EQ(Load("[GENERAL]\nUndertray01=(7, 8, 9)\n"), 0);
    // Point 1 can be reached by its number although the corner keys use the same array. The middle
    // value of (7, 8, 9) lands in element 1.
    EXPECT_EQ(params.undertray[1][1], 8.0);
}

TEST_F(VehicleParamsTest, KeysAndSectionsMatchInAnyLetterCase)
{
    // One definition, its section names and keys rewritten in another case; values keep
    // theirs, so the notes and the drive word read the same in every file.
    const char* const lines[] = {
        "[GENERAL]",           "Mass=850.5",          "Inertia=(1000, 1100, 300)",
        "Notes=\"Fast Car\"",  "FeelersAtCGHeight=0", "Undertray05=(4, 5, 6)",
        "FuelRange=(5, 5, 20)", "FuelSetting=7",      "[FRONTLEFT]",
        "BrakeTorque=2500",    "CamberRange=(-3, 0.5, 13)", "CamberSetting=4",
        "[DRIVELINE]",         "WheelDrive=\"Front\"", "ForwardGears=5",
        "[OVERRIDES]",         "RoadDryGrip_Ring=0.8",
    };
    // AsWritten gives the reference record. The other three spellings are compared with it field
    // by field.
    enum class KeyCase { AsWritten, Upper, Lower, Mixed };
    // Builds the definition text with the letters of names and keys changed. Values are left out
    // of the change because notes and drive words would otherwise differ between the files.
    const auto write = [&](KeyCase keyCase) {
        std::string text;
        // The line is taken by value, as its letters are rewritten in place and the table must
        // stay as it is for the next spelling.
        for (std::string line : lines) {
            // For a section the letters between the brackets are changed, for a key those before
            // the equals sign. The bracket and the equals sign mark where to stop.
            const size_t end = line[0] == '[' ? line.size() - 1 : line.find('=');
            for (size_t i = line[0] == '[' ? 1 : 0; i < end; ++i) {
                // toupper and tolower are undefined for negative values, which a plain char can
                // hold.
                const unsigned char c = static_cast<unsigned char>(line[i]);
                // Mixed raises the letters at even positions: Mass becomes MaSs, and [GENERAL]
                // becomes [gEnErAl] because its first letter is at position 1.
                const bool upper = keyCase == KeyCase::Upper || (keyCase == KeyCase::Mixed && i % 2 == 0);
                if (keyCase != KeyCase::AsWritten)
                    line[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
            }
            text += line + "\n";
        }
        return text;
    };
    // RoadDryGrip_Ring counts only while Ring is the current track. The track name is part of the
    // key, so its letter case changes along with the rest.
    WriteTracks({{"Ring", "Ring\n{\n}\n"}});

    ASSERT_EQ(Load(write(KeyCase::AsWritten)), 0);
    const VehicleParams expected = params;
    const VehicleSetup expectedSetup = setup;
    // These checks prove that the reference load took the values. Without them two records full of
    // defaults would compare as equal.
    EXPECT_EQ(expected.mass, 850.5);
    EXPECT_EQ(expected.wheelDrive, 2);
    EXPECT_FALSE(expected.fourCornerUndertray);
    EXPECT_EQ(expected.trackOverrides[VehicleParams::kRoadDryGrip], 0.8f);

    for (const KeyCase keyCase : {KeyCase::Upper, KeyCase::Lower, KeyCase::Mixed}) {
        const std::string text = write(keyCase);
        SCOPED_TRACE(text);
        // Both records start anew for each spelling. Otherwise values from the load before would
        // stay and hide a key that was not recognised.
        params = VehicleParams();
        setup = VehicleSetup();
        ASSERT_EQ(Load(text), 0);
        EXPECT_EQ(params.mass, expected.mass);
        EXPECT_EQ(params.inertia[1], expected.inertia[1]);
        EXPECT_EQ(params.feelersAtCGHeight, expected.feelersAtCGHeight);
        EXPECT_EQ(params.fourCornerUndertray, expected.fourCornerUndertray);
        EXPECT_EQ(params.undertray[5][2], expected.undertray[5][2]);
        EXPECT_EQ(params.wheels[0].brakeTorque, expected.wheels[0].brakeTorque);
        EXPECT_EQ(params.wheelDrive, expected.wheelDrive);
        EXPECT_EQ(params.forwardGears, expected.forwardGears);
        EXPECT_EQ(params.trackOverrides[VehicleParams::kRoadDryGrip],
                  expected.trackOverrides[VehicleParams::kRoadDryGrip]);
        EXPECT_STREQ(setup.notes.CStr(), expectedSetup.notes.CStr());
        // One setting from the general section and one from a wheel section, since a wheel setting
        // depends on the section name as well as on the key.
        for (const int n : {int(kSettingFuel), WheelSetting(0, kItemCamber)}) {
            EXPECT_EQ(setup.settings[n].base, expectedSetup.settings[n].base);
            EXPECT_EQ(setup.settings[n].stepCount, expectedSetup.settings[n].stepCount);
            EXPECT_EQ(setup.settings[n].chosenStep, expectedSetup.settings[n].chosenStep);
        }
    }

    // A setup file in lower case still changes settings, and only settings.
    ASSERT_EQ(Load("[general]\nmass=5\nfuelsetting=2\n[frontleft]\ncambersetting=1\n", VehicleLoadKind::SetupFile,
                   "Mine.svm"),
              0);
    // The setup text asks for a mass of 5, but the mass is still the one from the definition. The
    // two chosen steps in the same text are taken.
    EXPECT_EQ(params.mass, expected.mass);
    EXPECT_EQ(setup.settings[kSettingFuel].chosenStep, 2);
    EXPECT_EQ(setup.settings[WheelSetting(0, kItemCamber)].chosenStep, 1);
}

TEST_F(VehicleParamsTest, LinesOfTheWrongFormAreRefused)
{
    // A plain 0 is taken here, so the key itself works. The 2 further down is refused because of
    // its value.
    ASSERT_EQ(Load("[SUSPENSION]\nAllowNoAntiSway=0\n"), 0);
    EXPECT_FALSE(params.allowNoAntiSway);
    setup.allowNoAntiRoll = 1;
    params.allowNoAntiSway = true;
    // Vector keys are all or nothing: two numbers for FWLeft and four for FWRot leave even the
    // first element at 0. The load still returns 0, as a refused line does not end the reading.
    ASSERT_EQ(Load("[SUSPENSION]\nAllowNoAntiSway=2\n"
                   "[FRONTWING]\nFWLeft=(0.5, 1)\n"
                   "FWRot=(1, 2, 3, 4)\n"
                   "[GENERAL]\nMass=(1, 2)\n"),
              0);
    EXPECT_TRUE(params.allowNoAntiSway);
    EXPECT_EQ(setup.allowNoAntiRoll, 1);
    EXPECT_EQ(params.frontWing.velocity[kAeroLeft][0], 0.0);
    EXPECT_EQ(params.frontWing.rotation[0], 0.0);
    // A plain key takes the values it has targets for before it refuses the rest.
    EXPECT_EQ(params.mass, 1.0);

    // A step count that cannot be a count leaves the range alone.
    for (const char* count : {"-1", "1e10", "inf", "nan", "4294967296"}) {
        SCOPED_TRACE(count);
        // The range starts with base 0 and four steps. If only the count were refused, the base
        // would become 5, so the two checks show that the whole line is dropped.
        setup.settings[kSettingFuel] = ModificationRange();
        setup.settings[kSettingFuel].stepCount = 4;
        // 4294967296 is 2 to the power 32 and would turn into 0 if it were cut to 32 bits. It has
        // to be refused before any conversion, like the values that are not finite.
        ASSERT_EQ(Load(std::string("[GENERAL]\nFuelRange=(5, 5, ") + count + ")\n"), 0);
        EXPECT_EQ(setup.settings[kSettingFuel].stepCount, 4);
        EXPECT_EQ(setup.settings[kSettingFuel].base, 0.0);
    }
}

// A refused value is traced with the file, the line and the key, so that the author of
// a car can find the line among hundreds.
TEST_F(VehicleParamsTest, ARefusedValueIsTracedWithItsFileLineAndKey)
{
    struct Case {
        const char* line; // the fourth line of the definition
        const char* key;
        const char* why;
    };
    // The last case names column 14, counted from 1: "inertia=(1200" takes 13 characters and the
    // first semicolon is the next. The key is reported as the line spells it, here in lower case.
    const Case cases[] = {
        {"Mass=nan", "Mass", "\"nan\" is not a finite number"},
        {"Inertia=(1200, 1e999, 600)", "Inertia", "\"1e999\" is not a finite number"},
        {"Inertia=(1200, 1500, 600", "Inertia", "is not a well-formed value (the line ends inside it)"},
        {"inertia=(1200; 1500; 600)", "inertia", "is not a well-formed value (column 14)"},
    };
    // The trace gives the path in quotes, with the car's folder in front of the file name.
    const std::string file = std::string("\"") + kCarFolderName + "Alpha.hdv\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StartTrace();
        params = VehicleParams();
        params.mass = 900.0;
        // The comment line and the section line are counted too, which puts the tested line
        // fourth. Good lines stand before and after it, so the test sees that reading goes on.
        ASSERT_EQ(Load(std::string("// test car\n[GENERAL]\nCGHeight=0.3\n") + c.line + "\nWedgePushrod=0.01\n"), 0);
        EXPECT_EQ(params.mass, 900.0);
        EXPECT_EQ(params.inertia[1], 0.0);
        // The lines around the refused one still count.
        EXPECT_EQ(params.cgHeight, 0.3);
        EXPECT_EQ(params.wedgePushrod, 0.01);
        const std::string trace = ReadTrace();
        const std::string expected = file + " line 4: keyword " + c.key + ": ";
        // The reason is searched for from this position onward, so it has to follow the file, line
        // and key. The same words earlier in the trace do not count.
        const size_t at = trace.find(expected);
        ASSERT_NE(at, std::string::npos) << trace;
        EXPECT_NE(trace.find(c.why, at), std::string::npos) << trace;
        // Each case needs a trace of its own. If the file stayed, messages of an earlier case
        // could satisfy the search of a later one.
        Trace::Reset();
        std::filesystem::remove(std::filesystem::path(UserDir()) / "UserData/Log/trace.txt");
    }
}

TEST_F(VehicleParamsTest, ASetupFileChangesOnlySettings)
{
    // The damage file really exists, so an engine value of 0 later on means that the setup's line
    // was ignored, not that the file was missing.
    WriteCarFile("Car.dmg", "[PHYSICAL]\nEngine=7\n");
    ASSERT_EQ(Load("[GENERAL]\nMass=900\nFuelRange=(5, 5, 20)\n"
                   "[RIGHTFENDER]\nFenderFlareRange=(0, 1, 5)\n"),
              0);
    // The text mixes lines a setup may change, such as chosen steps, notes and Custom, with lines
    // that only a definition may give. The refused lines must not spoil the others.
    ASSERT_EQ(Load("[GENERAL]\n"
                   "Mass=5\n"
                   "DamageFile=Car.dmg\n"
                   "Rules=1\n"
                   "FuelSetting=3\n"
                   "Notes=\"mine\"\n"
                   "[RIGHTFENDER]\n"
                   "FenderFlareSetting=2\n"
                   "FenderFlareRange=(0, 1, 9)\n"
                   "[OVERRIDES]\n"
                   "AIDryGrip_x=3\n"
                   "[BASIC]\n"
                   "Custom=0\n",
                   VehicleLoadKind::SetupFile, "Mine.svm"),
              0);
    EXPECT_EQ(params.mass, 900.0);
    EXPECT_EQ(params.damage.engine, 0.0f);
    EXPECT_STREQ(params.damageFilePath.CStr(), "");
    EXPECT_EQ(setup.rules, 0);
    EXPECT_EQ(setup.settings[kSettingFuel].chosenStep, 3);
    EXPECT_EQ(setup.settings[kSettingRightFenderFlare].chosenStep, 2);
    // The range in the setup would give nine steps. The definition's five remain, and step 2 is
    // chosen within them.
    EXPECT_EQ(setup.settings[kSettingRightFenderFlare].stepCount, 5);
    EXPECT_STREQ(setup.notes.CStr(), "mine");
    EXPECT_EQ(setup.custom, 0);
}

TEST_F(VehicleParamsTest, TireBrandNamesTheBrandAndKeepsWhatAnUnknownOneCannotGive)
{
    // These values are set by hand so that the loads below can be seen to keep or replace each of
    // them.
    std::strcpy(params.tireBrandName, "Keep");
    params.tireBrandPath.Assign("kept.tyr");
    params.tireBrandCheck = 77;
    setup.settings[kSettingFrontCompound].stepCount = 3;
    setup.settings[kSettingRearCompound].stepCount = 3;
    ASSERT_EQ(Load("[GENERAL]\nMass=1\n"), 0);
    EXPECT_STREQ(params.tireBrandName, "Keep");

    // The extension is dropped, and the name goes to the car and to the setup even though no such
    // brand is loaded. The path, the check value and the compound counts could only come from a
    // loaded brand, so they stay.
    ASSERT_EQ(Load("[GENERAL]\nTireBrand=\"Unknown.tbc\"\n"), 0);
    EXPECT_STREQ(params.tireBrandName, "Unknown");
    EXPECT_STREQ(setup.tireBrandName, "Unknown");
    EXPECT_STREQ(params.tireBrandPath.CStr(), "kept.tyr");
    EXPECT_EQ(params.tireBrandCheck, 77);
    EXPECT_EQ(setup.settings[kSettingFrontCompound].stepCount, 3);
    EXPECT_EQ(setup.settings[kSettingRearCompound].stepCount, 3);

    // A known brand gives the compound counts, its path and its check value.
    WriteContentFile("GameData/Teams/Brands/Grip.tyr", "[COMPOUND]\nName=\"Soft\"\n\n[COMPOUND]\nName=\"Hard\"\n\n");
    // A brand can be found only after the manager has read the files. The two [COMPOUND] blocks
    // written above become the count of 2.
    TireManager::Load();
    const TireBrand* grip = TireManager::FindBrand("GRIP");
    ASSERT_NE(grip, nullptr);
    // The car asks for Grip.tbc while the brand was read from Grip.tyr, so the names are matched
    // without their extensions.
    ASSERT_EQ(Load("[GENERAL]\nTireBrand=Grip.tbc\n"), 0);
    EXPECT_STREQ(params.tireBrandName, "Grip");
    EXPECT_EQ(setup.settings[kSettingFrontCompound].stepCount, 2);
    EXPECT_EQ(setup.settings[kSettingRearCompound].stepCount, 2);
    EXPECT_EQ(params.tireBrandPath.CStr(), grip->path);
    EXPECT_EQ(params.tireBrandCheck, grip->fileChecksum + kTireBrandCheckOffset);

    // A name longer than the field is not taken at all.
    ASSERT_EQ(Load("[GENERAL]\nTireBrand=\"" + std::string(64, 'B') + "\"\n"), 0);
    EXPECT_STREQ(params.tireBrandName, "Grip");

    // A season race may put every car on one brand.
    WriteTracks({{"Ring", "Ring\n{\nTireBrandOverride = Control.tyr\n}\n"}});
    // The current track's override wins over the brand in the definition. Control is not loaded
    // either, yet its name is taken.
    ASSERT_EQ(Load("[GENERAL]\nTireBrand=\"Unknown.tbc\"\n"), 0);
    EXPECT_STREQ(params.tireBrandName, "Control");
}

TEST_F(VehicleParamsTest, TrackOverridesCountForTheCurrentTrackOnly)
{
    const std::string text = "[OVERRIDES]\nAIDryGrip_Ring=0.5\nAIDryGrip_Oval=0.7\nPlayerFuelMult_Ring=2\n"
                             "RearTireHeatMult_Oval=3\n";
    // Without a current track the section holds nothing.
    ASSERT_EQ(Load(text), 0);
    // 1 is the value of an override that was not given.
    EXPECT_EQ(params.trackOverrides[VehicleParams::kAIDryGrip], 1.0f);

    WriteTracks({{"Ring", "Ring\n{\n}\n"}, {"Oval", "Oval\n{\n}\n"}});
    // The tracks are looked up by file name, so the test does not depend on the order in which the
    // list was loaded.
    const int ring = RaceSetup::FindTrackIndexByFileName("Ring.TRK");
    const int oval = RaceSetup::FindTrackIndexByFileName("Oval.TRK");
    RaceSetup::SetCurrentTrackIndex(ring);
    ASSERT_EQ(Load(text), 0);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kAIDryGrip], 0.5f);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kPlayerFuelMult], 2.0f);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kRearTireHeatMult], 1.0f);

    // Without a new record the fuel factor of 2 from Ring would remain, as the text has no such
    // line for Oval.
    params = VehicleParams();
    RaceSetup::SetCurrentTrackIndex(oval);
    ASSERT_EQ(Load(text), 0);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kAIDryGrip], 0.7f);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kPlayerFuelMult], 1.0f);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kRearTireHeatMult], 3.0f);

    // They are no setting: a setup file cannot change them.
    params = VehicleParams();
    // Oval is still the current track, so the same text would change the grip to 0.7 if it were
    // loaded as a definition.
    ASSERT_EQ(Load(text, VehicleLoadKind::SetupFile), 0);
    EXPECT_EQ(params.trackOverrides[VehicleParams::kAIDryGrip], 1.0f);
}

TEST_F(VehicleParamsTest, TheRestrictorOptionChoosesTheEngine)
{
    // The two fuel figures act as marks: the value found in the record tells which engine file was
    // read.
    WriteCarFile("Plate.eng", "FuelConsumption=1\n");
    WriteCarFile("Free.ENG", "FuelConsumption=2\n");
    WriteTracks({{"Plate", "Plate\n{\nRestrictorPlate = Yes\n}\n"},
                 {"Open", "Open\n{\nRestrictorPlate = 0\n}\n"},
                 {"One", "One\n{\nRestrictorPlate = 1.0\n}\n"}});
    // The names come with and without an extension and with and without quotes. All these forms
    // have to lead to the same files.
    const std::string both = "[ENGINE]\nRestrictorPlate=Plate\nNormal=\"Free.eng\"\n";
    const std::string normalOnly = "[ENGINE]\nNormal=Free\n";
    struct Case {
        const char* track;
        const std::string& text;
        double fuelConsumption; // 0.000044: no engine file read
        bool restrictorPath;
    };
    // With the restrictor on and no restrictor engine named, no engine file is read at all; the
    // normal one does not step in. Yes and 1.0 both switch the option on.
    const Case cases[] = {
        {"Plate.TRK", both, 1.0, true},      {"One.TRK", both, 1.0, true},
        {"Open.TRK", both, 2.0, true},       {"Plate.TRK", normalOnly, 0.000044, false},
        {"Open.TRK", normalOnly, 2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.track) + " " + c.text);
        RaceSetup::SetCurrentTrackIndex(RaceSetup::FindTrackIndexByFileName(c.track));
        params = VehicleParams();
        ASSERT_EQ(Load(c.text), 0);
        EXPECT_EQ(params.fuelConsumption, c.fuelConsumption);
        // The paths are stored for every engine the definition names, whichever of them is read.
        EXPECT_TRUE(SamePath(params.normalEnginePath, std::string(kCarFolderName) + "FREE.ENG"));
        EXPECT_TRUE(SamePath(params.restrictorEnginePath,
                             c.restrictorPath ? std::string(kCarFolderName) + "PLATE.ENG" : std::string()));
    }
}

TEST_F(VehicleParamsTest, LowDetailDamageReadsTheLowFileAndKeepsTheGivenPath)
{
    WriteCarFile("Car.dmg", "[PHYSICAL]\nEngine=1\n");
    WriteCarFile("Car_LOW.DMG", "[PHYSICAL]\nEngine=2\n");
    ASSERT_EQ(Load("[GENERAL]\nDamageFile=Car.dmg\n"), 0);
    EXPECT_EQ(params.damage.engine, 1.0f);

    // The profile's range for this option is false..false, so the test sets it in place.
    *gPlayerFile[pf::LowDamageFile].ValueAddress() = true;
    // A new record removes the 1 that the normal damage file gave.
    params = VehicleParams();
    ASSERT_EQ(Load("[GENERAL]\nDamageFile=Car.dmg\n"), 0);
    EXPECT_EQ(params.damage.engine, 2.0f);
    EXPECT_TRUE(SamePath(params.damageFilePath, std::string(kCarFolderName) + "CAR.DMG"));

    // A name whose low-detail form no longer fits its buffer is not looked up.
    StartTrace();
    params = VehicleParams();
    // Dropping four letters leaves a name four characters shorter than the buffer, so the name
    // itself fits. The four characters of _LOW then fill the buffer and leave no room for the
    // terminator.
    const std::string longName = std::string(VehicleFileReader::kNameBufferSize - 4, 'd') + ".dmg";
    ASSERT_EQ(Load("[GENERAL]\nDamageFile=\"" + longName.substr(4) + "\"\n"), 0);
    // The plain file is not tried instead, and no path is stored.
    EXPECT_EQ(params.damage.engine, 0.0f);
    EXPECT_STREQ(params.damageFilePath.CStr(), "");
    EXPECT_NE(ReadTrace().find("too long for its low-detail form"), std::string::npos);
}

TEST_F(VehicleParamsTest, LoadKindsDecideWhatIsLookedUpAndRead)
{
    WriteCarFile("Car.dmg", "[PHYSICAL]\nEngine=3\n");
    WriteCarFile("Car.eng", "FuelConsumption=0.5\nFuelEstimate=4\n");
    WriteCarFile("Car.gear", "[GEAR_RATIOS]\nRatio=(10,30)\nRatio=(10,20)\n\n[FINAL_DRIVE]\nRatio=(10,40)\n");
    // An empty file is enough, because the test checks only that its path is found.
    WriteCarFile("Car.pm", "");
    const std::string text = "[GENERAL]\nDamageFile=Car.dmg\n"
                             "[SUSPENSION]\nPhysicalModelFile=Car.pm\n"
                             "[ENGINE]\nNormal=Car\n"
                             "[DRIVELINE]\nGearFile=Car.gear\nForwardGears=2\n";
    struct Case {
        VehicleLoadKind kind;
        bool paths;
        bool read;
    };
    // Full finds the files and reads them, NoSubFiles only finds them, and NoLookups does neither.
    // The text is the same each time, so the kind alone makes the difference.
    for (const Case c : {Case{VehicleLoadKind::Full, true, true}, Case{VehicleLoadKind::NoSubFiles, true, false},
                         Case{VehicleLoadKind::NoLookups, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        params = VehicleParams();
        setup = VehicleSetup();
        ASSERT_EQ(Load(text, c.kind), 0);
        const std::string folder = c.paths ? kCarFolderName : "";
        EXPECT_TRUE(SamePath(params.damageFilePath, c.paths ? folder + "CAR.DMG" : ""));
        EXPECT_TRUE(SamePath(params.physicalModelPath, c.paths ? folder + "CAR.PM" : ""));
        EXPECT_TRUE(SamePath(params.normalEnginePath, c.paths ? folder + "CAR.ENG" : ""));
        EXPECT_TRUE(SamePath(params.gearFilePath, c.paths ? folder + "CAR.GEAR" : ""));
        EXPECT_EQ(params.damage.engine, c.read ? 3.0f : 0.0f);
        EXPECT_EQ(params.fuelConsumption, c.read ? 0.5 : 0.000044);
        EXPECT_EQ(setup.gears.GetGearCount(), c.read ? 2 : 0);
        EXPECT_EQ(setup.settings[kSettingFirstGear].stepCount, c.read ? 2 : 0);
        // Gears beyond the car's forward gears are unavailable whatever the kind.
        EXPECT_EQ(setup.settings[kSettingFirstGear + 1].available, 1);
        EXPECT_EQ(setup.settings[kSettingFirstGear + 2].available, 0);
    }
}

TEST_F(VehicleParamsTest, NamesOutsideTheGameDataAreNotFound)
{
    // The file exists and would set the engine to 9. Both ways of naming it, climbing up by
    // folders and giving a full path, have to fail because of where it lies.
    WriteContentFile("Outside.dmg", "[PHYSICAL]\nEngine=9\n");
    params.damageFilePath.Assign("before");
    ASSERT_EQ(Load("[GENERAL]\nDamageFile=\"..\\..\\..\\..\\Outside.dmg\"\n"), 0);
    EXPECT_EQ(params.damage.engine, 0.0f);
    EXPECT_STREQ(params.damageFilePath.CStr(), "before");
    ASSERT_EQ(Load("[GENERAL]\nDamageFile=\"" + ContentDir() + "/Outside.dmg\"\n"), 0);
    EXPECT_EQ(params.damage.engine, 0.0f);
}

TEST_F(VehicleParamsTest, FuelUseFactorComesFromTheEngineAndTheFuelOption)
{
    WriteCarFile("Car.eng", "FuelConsumption=0.5\nFuelEstimate=0.25\n");
    ASSERT_EQ(Load("[ENGINE]\nNormal=Car.eng\n"), 0);
    // The 8 equals 1 / (0.5 * 0.25), from the two figures in the engine file. Doubling the fuel
    // option below halves it to 4.
    EXPECT_DOUBLE_EQ(setup.fuelUseFactor, 8.0);
    gPlayerFile.Working(pf::FuelConsumptionMultiplier).Set(2);
    ASSERT_EQ(Load("[ENGINE]\nNormal=Car.eng\n"), 0);
    EXPECT_DOUBLE_EQ(setup.fuelUseFactor, 4.0);
    // No fuel use: no laps to tell.
    gPlayerFile.Working(pf::FuelConsumptionMultiplier).Set(0);
    // With the option at 0 the factor is a plain 0, not the result of a division by zero.
    ASSERT_EQ(Load("[ENGINE]\nNormal=Car.eng\n"), 0);
    EXPECT_EQ(setup.fuelUseFactor, 0.0);
}

TEST_F(VehicleParamsTest, SavedGearsAreSpreadOverAnotherGearCount)
{
    std::string gears = "[GEAR_RATIOS]\n";
    // Sixteen ratios give each gear sixteen steps, so the saved steps, at most 12, are never cut
    // by the range.
    for (int i = 0; i < 16; ++i)
        gears += "Ratio=(10," + std::to_string(40 - i) + ")\n";
    WriteCarFile("Car.gear", gears + "\n[FINAL_DRIVE]\nRatio=(10,40)\n");
    const std::string sixGears =
        "[DRIVELINE]\nGear1Setting=2\nGear2Setting=4\nGear3Setting=6\nGear4Setting=8\nGear5Setting=10\nGear6Setting=12\n";
    struct Case {
        int forwardGears;
        std::string setupText;
        std::vector<int> steps;
    };
    // The first and last saved gears keep their steps and the others are read between them. Six
    // gears onto five: gear 2 falls at 1 * 5 / 4 = 1.25 saved gears, which is 4.5 and rounds to 5.
    // Onto seven, gear 2 falls at 5 / 6, which is 3.67 and rounds to 4.
    const Case cases[] = {
        {5, sixGears, {2, 5, 7, 10, 12}},
        {7, sixGears, {2, 4, 5, 7, 9, 10, 12}},
        {6, sixGears, {2, 4, 6, 8, 10, 12}},
        // One saved gear, or a car of one gear: nothing to spread (spreading the one
        // step would give 2, 3, 4, 5, 6 once the gears are put in order).
        {5, "[DRIVELINE]\nGear1Setting=3\n", {0, 1, 2, 3, 4}},
        {1, sixGears, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forwardGears);
        params = VehicleParams();
        setup = VehicleSetup();
        // The definition has to come first. It gives the gears their steps and the number of
        // forward gears, and the saved steps are fitted to both.
        ASSERT_EQ(Load("[DRIVELINE]\nGearFile=Car.gear\nForwardGears=" + std::to_string(c.forwardGears) + "\n"), 0);
        ASSERT_EQ(setup.settings[kSettingFirstGear].stepCount, 16);
        ASSERT_EQ(Load(c.setupText, VehicleLoadKind::SetupFile, "Car.svm"), 0);
        for (size_t g = 0; g < c.steps.size(); ++g)
            EXPECT_EQ(setup.settings[kSettingFirstGear + static_cast<int>(g)].chosenStep, c.steps[g]) << "gear " << g + 1;
    }
}

} // namespace
