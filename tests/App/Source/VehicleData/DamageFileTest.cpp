// The damage file: only its "[PHYSICAL]" blocks count, each up to an empty line; the part
// keys reach their own slots; instance names stay inside their fields; and the arcade mode
// rescales by the game's damage factors.
#include <cstring>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "VehicleDefFixture.h"

namespace {

using namespace tarn;
using vehdef_test::VehicleDefTest;

// Checks how the damage reader turns text into a VehicleDamageParams record. Each test hands text
// to Read, which writes it out as Car.dmg and calls ReadFile on the resulting path, and then
// compares fields of the one record the fixture holds. That record lives for the whole test, so
// several reads in a row act on the same object. ReadFile returns 0 for a file it has read and -1
// for a missing one.
class DamageFileTest : public VehicleDefTest {
protected:
    int Read(const std::string& text) { return damage.ReadFile(WriteCarFile("Car.dmg", text).c_str()); }

    static bool Same(const VehicleDamageParams& a, const VehicleDamageParams& b)
    {
        // The record is plain data; compared field by field through its bytes, which the
        // defaults and the reader fill completely.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

    VehicleDamageParams damage;
};

TEST_F(DamageFileTest, OnlyPhysicalBlocksAreRead)
{
    // A default-built record is the baseline: keys before the first header and keys under [OTHER]
    // must leave it byte for byte as it was, while the read still returns 0.
    const VehicleDamageParams fresh;
    ASSERT_EQ(Read("Engine=5\nPart3Pos=(1, 2, 3)\n[OTHER]\nAeroDiv=2\n"), 0);
    EXPECT_TRUE(Same(damage, fresh));

    ASSERT_EQ(Read("[PHYSICAL]\n"
                   "Engine=1\n"
                   "\n"
                   "AeroDiv=2\n"
                   "[Physical]\n"
                   "// a comment does not end the block\n"
                   "VertMult=3\n"),
              0);
    EXPECT_EQ(damage.engine, 1.0f);
    // The empty line after Engine closed the block, so AeroDiv=2 is dropped and the default 0
    // stays. The next header opens a new block although its case differs.
    EXPECT_EQ(damage.aeroDiv, 0.0f);
    EXPECT_EQ(damage.vertMult, 3.0f);

    EXPECT_EQ(damage.ReadFile(".\\GAMEDATA\\NONE.DMG"), -1);
    EXPECT_EQ(damage.engine, 1.0f);
}

TEST_F(DamageFileTest, PartKeysFillTheirOwnSlots)
{
    ASSERT_EQ(Read("[PHYSICAL]\n"
                   "Part3Pos=(1, 2, 3)\n"
                   "SuspRLPos=(4, 5, 6)\n"
                   "Part7Detach=7\n"
                   "SuspRRRandom=8\n"
                   "SuspFRMassInertia=(20, 2, 3, 4)\n"
                   "Part0CollParams=(1000, 50, 0.5)\n"
                   "Wheel2MassInertia=(15, 1.5, 1.5, 1.5)\n"
                   "FrontWingCollParams=(100, 10, 0.1)\n"
                   "RearWingPos=(0, 1, 2)\n"
                   "TireCutSharp=(500, 0.9)\n"
                   "WallSkidThresh=12\n"
                   "Wheel1MassInertia=(1, 2)\n"),
              0);
    EXPECT_EQ(damage.partPos[3][0], 1.0f);
    EXPECT_EQ(damage.partPos[3][2], 3.0f);
    // Numbered parts use their number as the index; the suspension names come after them, with
    // SuspFL at 8, SuspFR at 9, SuspRL at 10 and SuspRR at 11.
    EXPECT_EQ(damage.partPos[10][1], 5.0f);
    EXPECT_EQ(damage.partDetach[7], 7.0f);
    EXPECT_EQ(damage.partRandom[11], 8.0f);
    EXPECT_EQ(damage.parts[9].mass, 20.0f);
    EXPECT_EQ(damage.parts[9].inertia[2], 4.0f);
    // The file gives this part only a mass and inertia, so its collision values keep the default.
    EXPECT_EQ(damage.parts[9].collision[0], 2500.0f);
    EXPECT_EQ(damage.parts[0].collision[2], 0.5f);
    EXPECT_EQ(damage.wheels[2].mass, 15.0f);
    EXPECT_EQ(damage.frontWing.collision[1], 10.0f);
    EXPECT_EQ(damage.frontWing.mass, 10.0f);
    EXPECT_EQ(damage.rearWingPos[2], 2.0f);
    EXPECT_EQ(damage.tireCutSharp[1], 0.9f);
    EXPECT_EQ(damage.tireCutDull[0], 8000.0f);
    EXPECT_EQ(damage.wallSkidThresh, 12.0f);
    // A short line leaves the template whole.
    EXPECT_EQ(damage.wheels[1].mass, 10.0f);
}

TEST_F(DamageFileTest, InstanceNamesStayInsideTheirFields)
{
    ASSERT_EQ(Read("[PHYSICAL]\n"
                   "ActivateInstance=Hood,Extra\n"
                   "DeactivateInstance=" + std::string(40, 'x') + "\n"
                   "RadiatorCoverInstance=Cover\n"),
              0);
    // The name ends at the comma and is stored in upper case.
    EXPECT_STREQ(damage.activateInstance, "HOOD");
    // Of the 40 characters, 31 are kept.
    EXPECT_EQ(std::string(damage.deactivateInstance), std::string(31, 'X'));
    EXPECT_STREQ(damage.radiatorCoverInstance, "COVER");
}

TEST_F(DamageFileTest, TheArcadeModeRescalesByTheDamageFactors)
{
    const std::string text = "[PHYSICAL]\nRadiusAdd=8\nEngine=8\nFrontWingDetach=8\nRearWingDetach=8\n"
                             "Part7Detach=8\nSuspFLDetach=8\nWheelDetach=8\nWheelBend=8\nWallSkidThresh=8\n";
    ASSERT_EQ(Read(text), 0);
    const VehicleDamageParams plain = damage;

    gPlayerFile[pf::SettingsType].Set(kModeArcade);
    // If the mode had not taken effect, the comparison below would pass without testing the
    // rescaling.
    ASSERT_TRUE(gGame.IsMode10OrNetFlagged());
    // With every factor 1.0 nothing changes.
    ASSERT_EQ(Read(text), 0);
    EXPECT_TRUE(Same(damage, plain));

    for (int i = 0; i < Game::kDamageFactorCount; ++i)
        gGame.SetDamageFactor(i, 2.0f);
    // With 8 in the file, dividing by a factor of 2 gives 4. A value governed by factor 3 reaches
    // 4 only by multiplying, 8 * 0.5; dividing would give 16.
    gGame.SetDamageFactor(3, 0.5f);
    ASSERT_EQ(Read(text), 0);
    EXPECT_EQ(damage.radiusAdd, 4.0f);
    EXPECT_EQ(damage.engine, 4.0f);
    EXPECT_EQ(damage.frontWingDetach, 4.0f);
    EXPECT_EQ(damage.rearWingDetach, 4.0f);
    EXPECT_EQ(damage.partDetach[7], 4.0f);
    EXPECT_EQ(damage.partDetach[8], 8.0f); // the suspension parts keep theirs
    EXPECT_EQ(damage.wheelDetach, 4.0f);
    EXPECT_EQ(damage.wheelBend, 4.0f);
    EXPECT_EQ(damage.wallSkidThresh, 4.0f);
}

} // namespace
