// The sun's lens flare: its elements from the effects file, the visibility it measures,
// the horizon fade, and how its sprites are laid out on the screen.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/weather.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

namespace tarn {
namespace {

class LensFlareTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
        LensFlare::Reset();
    }

    static void Add(const char* text)
    {
        LineParser line;
        line.SetLine(text);
        line.ClassifyLine();
        LensFlare::AddElement(line);
    }
};

TEST_F(LensFlareTest, ElementsFromTheEffectsFile)
{
    Add("texture=flare1.dds SCALE=0.5 POSITION=0.3 OPACITY=0.7 ADDITIVE=1");
    Add("texture=flare1.dds POSITION=1.2");
    Add("SCALE=2");
    ASSERT_EQ(LensFlare::elementCount, 2);
    EXPECT_EQ(LensFlare::textureCount, 1); // shared
    EXPECT_EQ(LensFlare::elements[0].texture, LensFlare::elements[1].texture);
    EXPECT_FLOAT_EQ(LensFlare::elements[0].scale, 0.5f);
    EXPECT_FLOAT_EQ(LensFlare::elements[0].position, 0.3f);
    EXPECT_FLOAT_EQ(LensFlare::elements[0].opacity, 0.7f);
    EXPECT_EQ(LensFlare::elements[0].additive, 1);
    EXPECT_FLOAT_EQ(LensFlare::elements[1].scale, 1.0f);
    EXPECT_NE(ReadTrace().find("UError in lensflare in specialfx.tec \"SCALE=2\""), std::string::npos);

    for (int i = 0; i < 20; ++i)
        Add(("texture=f" + std::to_string(i) + ".dds").c_str());
    EXPECT_EQ(LensFlare::elementCount, LensFlare::kMaxElements);

    // A name longer than the table holds draws nothing rather than a cut name.
    LensFlare::Reset();
    Add(("texture=" + std::string(80, 'A') + ".dds").c_str());
    ASSERT_EQ(LensFlare::elementCount, 1);
    EXPECT_EQ(LensFlare::elements[0].texture, -1);
    EXPECT_EQ(LensFlare::textureCount, 0);
}

TEST_F(LensFlareTest, VisibilityDecaysAndFadesAtTheHorizon)
{
    LensFlare::maxPixels = 20;
    EXPECT_FLOAT_EQ(LensFlare::VisibilityOf(0, true, 40), 0.4f);
    EXPECT_EQ(LensFlare::maxPixels, 40u);
    EXPECT_FLOAT_EQ(LensFlare::VisibilityOf(0, true, 10), 0.1f);
    EXPECT_FLOAT_EQ(LensFlare::VisibilityOf(0, false, 0), 0.09f);
    EXPECT_FLOAT_EQ(LensFlare::VisibilityOf(0, false, 0), 0.081f);

    struct Case {
        float height, factor;
    } cases[] = {{60.0f, 0.0f}, {71.0f, 0.0f}, {81.15f, 0.5f}, {100.0f, 1.0f}};
    for (const Case& c : cases) {
        LensFlare::sunHeight = c.height;
        EXPECT_NEAR(LensFlare::HorizonFactor(), c.factor, 1e-5f) << c.height;
    }
    // Heights from the track that leave no range switch at the lower one.
    LensFlare::horizonMaxHeight = 50.0f;
    LensFlare::horizonMinHeight = 71.0f;
    LensFlare::sunHeight = 72.0f;
    EXPECT_FLOAT_EQ(LensFlare::HorizonFactor(), 1.0f);
    LensFlare::sunHeight = 70.0f;
    EXPECT_FLOAT_EQ(LensFlare::HorizonFactor(), 0.0f);

    for (int i = 0; i < LensFlare::kRingSize; ++i) {
        LensFlare::RecordSample(0, 0.4f);
        LensFlare::RecordSample(1, 0.2f);
    }
    EXPECT_FLOAT_EQ(LensFlare::RingVisibility(), 0.2f);
}

TEST_F(LensFlareTest, SpritesOnTheScreen)
{
    const LensFlare::Rect screen{0.0f, 0.0f, 1024.0f, 768.0f};
    std::vector<LensFlare::Piece> pieces;
    // The glow at full size factor 0.4 on a 768-high view.
    LensFlare::LayoutElement(500.0f, 300.0f, 128.0f * 0.4f, 100.0f, screen, nullptr, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].right - pieces[0].left, 51.2f, 1e-4f);
    EXPECT_FLOAT_EQ(pieces[0].alpha, 100.0f);

    // Half outside the left edge: half the alpha, the texture cut in proportion.
    pieces.clear();
    LensFlare::LayoutElement(0.0f, 300.0f, 128.0f, 200.0f, screen, nullptr, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FLOAT_EQ(pieces[0].alpha, 100.0f);
    EXPECT_FLOAT_EQ(pieces[0].u0, 0.5f);
    EXPECT_FLOAT_EQ(pieces[0].left, 0.0f);

    // Over the virtual mirror: drawn around it, never on it.
    pieces.clear();
    const LensFlare::Rect mirror{480.0f, 280.0f, 520.0f, 320.0f};
    LensFlare::LayoutElement(500.0f, 300.0f, 128.0f, 300.0f, screen, &mirror, pieces);
    ASSERT_EQ(pieces.size(), 4u);
    for (const LensFlare::Piece& p : pieces) {
        EXPECT_FLOAT_EQ(p.alpha, 255.0f);
        const bool overlaps = p.left < mirror.right && p.right > mirror.left && p.top < mirror.bottom &&
                              p.bottom > mirror.top;
        EXPECT_FALSE(overlaps);
    }
}

TEST_F(LensFlareTest, WithoutElementsTheFlareStaysOff)
{
    LensFlare::Init();
    EXPECT_FALSE(LensFlare::ready);
}

} // namespace
} // namespace tarn
