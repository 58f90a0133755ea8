// The effects file's screen sections for the windscreen, and the stone-chip test.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Presentation/screenfeed.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/windscreen.h"
#include "Framework/Random.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// The settings filled by the effects file are static and outlive a test, so the fixture puts them
// back to their defaults each time. The stone-chip tests further down do without it and build
// their own settings.
class ScreenFeedTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Copy 0 is filled by the plain sections and copy 1 by those with the HELMET_ prefix.
        for (int copy = 0; copy < Windscreen::kSettingsCopies; ++copy) {
            Windscreen::rainSettings[copy] = {};
            Windscreen::dirtSettings[copy] = {};
            Windscreen::spraySettings[copy] = {};
            Windscreen::stoneChipSettings[copy] = {};
        }
        SpecialFX::stoneChips = {};
    }
    bool Read(const std::string& text)
    {
        const std::string path = UserDir() + "/specialfx.tec";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the reader opens the file.
        std::ofstream(path, std::ios::binary) << text;
        return SpecialFX::ReadTecFile(path.c_str());
    }
};

} // namespace

TEST_F(ScreenFeedTest, AFileWithoutScreenSectionsLeavesTheDefaults)
{
    ASSERT_TRUE(Read("[LOOSE]\nREACTION=DUST MAX=4\n"));
    const RainScreenSettings& rain = Windscreen::rainSettings[0];
    EXPECT_EQ(rain.frequency, 100);
    EXPECT_EQ(rain.stayTime, 3.0f);
    EXPECT_EQ(rain.fadeTime, 1.8f);
    EXPECT_EQ(rain.size, 0.04f);
    EXPECT_EQ(rain.sizeVariation, 0.3f);
    EXPECT_EQ(rain.speedInfluence, 0.00001f);
    EXPECT_EQ(Windscreen::spraySettings[0].size, 0.1f);
    EXPECT_EQ(Windscreen::stoneChipSettings[0].windowCrackMaxVisible, 3);
    const StoneChipSettings& s = SpecialFX::stoneChips;
    // Both arrays list the fields in the same order. The last three are shares of a hundred, 80 +
    // 18 + 2, which is what lets Channel split one draw from 0 to 100.
    const float values[] = {s.maxAngleInDegrees, s.maxDistance,    s.probabilityMultiplier, s.speedInfluence,
                            s.slipInfluence,     s.percentageBody, s.percentageWindow,      s.percentageWindowCrack};
    const float expected[] = {45, 50, 0.2f, 1, 10, 80, 18, 2};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
}

TEST_F(ScreenFeedTest, EachSectionFillsItsCopyFromItsDefaults)
{
    // Planted to show that a copy goes back to its defaults only when its own section appears;
    // this text has no spray section, so 0.7 must survive.
    Windscreen::spraySettings[0].size = 0.7f; // from an earlier file
    // The stone-chip keys go to two places. MaxDistance lands in one set shared by both sections,
    // so 20 replaces 30, while WindowCrackMaxVisible goes to the windscreen's own copy and stays
    // 5.
    ASSERT_TRUE(Read("[HELMET_RAINSCREEN]\nFrequency=40 StickTime=0.5\n\n"
                     "[DIRTSCREEN]\nMinSpeed=12 FadeInTime=2 Size=0.06\nDirtTexture=\"se_dirt.tga\"\n\n"
                     "[HELMET_DIRTSCREEN]\nFadeInTime=3 BugSize=0.2\n\n"
                     "[STONECHIPS]\nMaxDistance=30 WindowCrackMaxVisible=5\n\n"
                     "[HELMET_STONECHIPS]\nMaxDistance=20\n\n"));
    EXPECT_EQ(Windscreen::rainSettings[0].frequency, 100);
    EXPECT_EQ(Windscreen::rainSettings[1].frequency, 40);
    EXPECT_EQ(Windscreen::rainSettings[1].stickTime, 0.5f);
    const DirtScreenSettings& dirt = Windscreen::dirtSettings[0];
    EXPECT_EQ(dirt.minSpeed, 12.0f);
    EXPECT_EQ(dirt.fadeInTime, 2.0f);
    EXPECT_EQ(dirt.bugSize, 0.06f); // the spots' size when not given
    EXPECT_STREQ(dirt.dirtTexture, "se_dirt.tga");
    EXPECT_EQ(dirt.maxBugs, 0);
    EXPECT_EQ(dirt.bugFrequency, 0.0f);
    EXPECT_EQ(Windscreen::dirtSettings[1].fadeInTime, 0.5f); // the visor keeps its default
    EXPECT_EQ(Windscreen::dirtSettings[1].bugSize, 0.2f);
    EXPECT_EQ(Windscreen::spraySettings[0].size, 0.7f); // no spray section: as it was
    EXPECT_EQ(Windscreen::stoneChipSettings[0].windowCrackMaxVisible, 5);
    EXPECT_EQ(SpecialFX::stoneChips.maxDistance, 20.0f); // the later section wins
}

TEST_F(ScreenFeedTest, ATextureNameTooLongIsRefusedAndItsEffectIsNotDrawn)
{
    // The limit is 31 characters: the name of 32 is dropped whole rather than cut, and the one of
    // 31 is kept in full.
    ASSERT_TRUE(Read("[SPRAYSCREEN]\nSprayTexture=\"" + std::string(32, 'a') + "\"\n\n"
                     "[STONECHIPS]\nWindowCrackTexture=\"" + std::string(31, 'c') + "\"\n\n"));
    EXPECT_STREQ(Windscreen::spraySettings[0].sprayTexture, "");
    // An empty name alone could also mean that none was given, so the refusal has its own flag.
    EXPECT_TRUE(Windscreen::spraySettings[0].textureRefused);
    EXPECT_EQ(std::strlen(Windscreen::stoneChipSettings[0].windowCrackTexture), 31u);
    EXPECT_FALSE(Windscreen::stoneChipSettings[0].textureRefused);
}

TEST(StoneChipTest, TheChanceFollowsDistanceAngleSpeedSurfaceAndSlip)
{
    const StoneChipSettings s;
    const Vec3 viewed(0, 0, 0), forward(0, 0, -1);
    const Vec3 ahead(0, 0, -25);
    // The multiplier 0.2, the two arguments 0.1 and 0.01, and one half for 25 m out of a reach of
    // 50 m give 0.0001. With grip 0.7 the slip term adds three times that, 0.0004 in all.
    const float p = 0.2f * 0.1f * 0.01f * 0.5f;
    // Full grip: q = p at full speed.
    EXPECT_NEAR(StoneChips::WheelChance(s, viewed, forward, ahead, 50.0f, 0.1f, 1.0f, 0.01f), p, 1e-9f);
    // Slipping adds p x 10 x (1 - grip).
    EXPECT_NEAR(StoneChips::WheelChance(s, viewed, forward, ahead, 50.0f, 0.1f, 0.7f, 0.01f), p + p * 10 * 0.3f,
                1e-8f);
    // Behind, too slow, out of reach or at the same place: none.
    EXPECT_EQ(StoneChips::WheelChance(s, viewed, forward, Vec3(0, 0, 25), 50.0f, 0.1f, 1.0f, 0.01f), 0.0f);
    // A wheel straight to the side is 90 degrees off the view, beyond the limit of 45.
    EXPECT_EQ(StoneChips::WheelChance(s, viewed, forward, Vec3(25, 0, 0), 50.0f, 0.1f, 1.0f, 0.01f), 0.0f);
    EXPECT_EQ(StoneChips::WheelChance(s, viewed, forward, ahead, 4.0f, 0.1f, 1.0f, 0.01f), 0.0f);
    EXPECT_EQ(StoneChips::WheelChance(s, viewed, forward, Vec3(0, 0, -60), 50.0f, 0.1f, 1.0f, 0.01f), 0.0f);
    // At distance zero there is no direction to measure an angle from, so this case must give a
    // plain 0 and not a NaN.
    EXPECT_EQ(StoneChips::WheelChance(s, viewed, forward, viewed, 50.0f, 0.1f, 1.0f, 0.01f), 0.0f);
}

TEST(StoneChipTest, HitsLandOnBodyWindowOrCrack)
{
    const StoneChipSettings s;
    // The shares add up along the draw: body below 80, window from 80 to below 98, crack from 98.
    // A draw exactly on a limit belongs to the upper range.
    EXPECT_EQ(StoneChips::Channel(s, 79.9f, true), kChannelStoneBody);
    EXPECT_EQ(StoneChips::Channel(s, 80.0f, true), kChannelStoneWindow);
    EXPECT_EQ(StoneChips::Channel(s, 97.9f, true), kChannelStoneWindow);
    EXPECT_EQ(StoneChips::Channel(s, 98.0f, true), kChannelStoneCrack);
    // When no crack can be shown the hit counts as a window hit; it is not lost.
    EXPECT_EQ(StoneChips::Channel(s, 98.0f, false), kChannelStoneWindow);
    int cracks = 0;
    constexpr int kHits = 100000;
    // A share of 2 % means about 2000 cracks with a spread near 44, so the limits of 1000 and 3000
    // are not met by chance.
    for (int i = 0; i < kHits; ++i)
        cracks += StoneChips::Channel(s, RandomRange(0.0f, 100.0f), true) == kChannelStoneCrack;
    EXPECT_GT(cracks, kHits / 100);
    EXPECT_LT(cracks, 3 * kHits / 100);
}

TEST(StoneChipTest, AWindscreenWithoutItsGlassShowsNoCrack)
{
    // Stones that would crack it hit the window instead.
    Windscreen::stoneChipSettings[0] = {};
    Windscreen screen;
    EXPECT_FALSE(screen.CanShowCrack());
    // The call has to refuse by itself and leave the count alone, even for a caller that did not
    // ask CanShowCrack first.
    EXPECT_FALSE(screen.AddWindowCrack());
    EXPECT_EQ(screen.crackCount, 0);
}
