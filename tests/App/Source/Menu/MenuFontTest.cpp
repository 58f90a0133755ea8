// A menu font of a ".ttf" file: made by the engine as a TrueType font drawn as a glyph
// sheet, over the null graphics back end with the test machine's "DejaVu Sans" file.
#include <fstream>
#include <iterator>
#include <string>

#include "App/Source/Menu/menudraw.h"
#include "Engine/EngineTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "support/RecordingDevice.h"

using namespace tarn;

namespace {

class MenuFontTest : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        device_ = testing_support::RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        ASSERT_TRUE(in) << "install fonts-dejavu-core";
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    testing_support::RecordingDisplayDevice* device_ = nullptr;
    std::string bytes_;
};

TEST_F(MenuFontTest, ALowerCaseTtfFileIsATrueTypeFontThatMeasuresAndDraws)
{
    MenuFont menuFont;
    menuFont.fileName = WriteFile("x.ttf", bytes_).c_str();
    menuFont.SetColour(0xFFFFFFFFu);
    ASSERT_TRUE(menuFont.Load());
    ASSERT_NE(menuFont.font, nullptr);
    EXPECT_EQ(menuFont.font->flags & MenuFont::kTrueTypeFlags, MenuFont::kTrueTypeFlags);
    EXPECT_STREQ(menuFont.name.CStr(), "X");
    float width = 0.0f, height = 0.0f;
    menuFont.font->MeasureText("Menu", &width, &height, 0);
    EXPECT_GT(width, 0.0f);
    EXPECT_GT(height, 0.0f);
    device_->ClearCalls();
    EXPECT_EQ(menuFont.font->DrawText("Menu", 10.0f, 10.0f, nullptr), 0);
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 1);
}

TEST_F(MenuFontTest, AnUpperCaseTtfFileIsLoadedAsACodePageFont)
{
    MenuFont menuFont;
    menuFont.fileName = WriteFile("x.TTF", bytes_).c_str();
    // A code-page font is a sheet: the TrueType bytes are none.
    EXPECT_FALSE(menuFont.Load());
    for (int i = 0; i < cubeEngine::GetFontList().GetCount(); ++i)
        EXPECT_EQ(cubeEngine::GetFontList().GetAt(i)->flags & kFontGlyphSheet, 0u);
}

} // namespace
