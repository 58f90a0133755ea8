// The font description's faults stop the generator at their line, and a sheet the
// engine's sheet reader would refuse is never written.
#include <string>

#include <gtest/gtest.h>

#include "Content.h"
#include "Description.h"
#include "FontSheets.h"

namespace {

using contentgen::ContentFiles;
using contentgen::DescriptionError;

// A small font: the header lines 1 to 4, then one glyph and one sheet.
std::string Font(const std::string& glyph, const std::string& sheet)
{
    return "[strokefont]\n"
           "extent -3 8\n"
           "spacing 1\n"
           "glyph 32 3 \"\"\n" +
           glyph + "\n" + sheet + "\n";
}

const std::string kGlyph = "glyph 65 5 \"0,0 2.5,8 5,0 / 0.8,2.5 4.2,2.5\"";
const std::string kSheet = "sheet \"Small_12px.tga\" 12 1.5";

TEST(FontSheetGenerator, FaultyFontDescriptionNamesItsLine)
{
    struct Case {
        std::string text;
        int line;
        std::string reason;
    };
    const Case cases[] = {
        {Font("glyph 31 2 \"0,0\"", kSheet), 5, "a glyph's byte lies from 32 to 255, not 31"},
        {Font("glyph 256 2 \"0,0\"", kSheet), 5, "a glyph's byte lies from 32 to 255, not 256"},
        {Font("glyph 32 2 \"0,0\"", kSheet), 5, "the glyph of byte 32 was given before"},
        {Font("glyph 65 -1 \"\"", kSheet), 5, "a glyph's advance must be a finite number of at least 0"},
        {Font("glyph 65 inf \"\"", kSheet), 5, "a glyph's advance must be a finite number of at least 0"},
        {Font("glyph 65 5 \"0,0 6,8\"", kSheet), 5, "a stroke point leaves the glyph's box"},
        {Font("glyph 65 5 \"0,0 2,9\"", kSheet), 5, "a stroke point leaves the glyph's box"},
        {Font("glyph 65 5 \"0,-4\"", kSheet), 5, "a stroke point leaves the glyph's box"},
        {Font("glyph 65 5 \"0;0 2,2\"", kSheet), 5, "a stroke point is \"x,y\", not \"0;0\""},
        {Font("glyph 65 5 \"0,0 2,nan\"", kSheet), 5, "a stroke point is \"x,y\""},
        {Font("glyph 65 5 \"0,0 / \"", kSheet), 5, "a stroke has no point"},
        {Font("glyph 65 5 \"/ 0,0\"", kSheet), 5, "a stroke has no point"},
        {Font(kGlyph, "sheet \"Fonts/Small.tga\" 12 1.5"), 6, "a sheet is a \".tga\" file name without a folder"},
        {Font(kGlyph, "sheet \"Small.bmp\" 12 1.5"), 6, "a sheet is a \".tga\" file name without a folder"},
        {Font(kGlyph, "sheet \"Small.tga\" 3 1"), 6, "a sheet's size must lie from 4 to 254 pixels"},
        {Font(kGlyph, "sheet \"Small.tga\" 255 2"), 6, "a sheet's size must lie from 4 to 254 pixels"},
        {Font(kGlyph, "sheet \"Small.tga\" 12 11"), 6, "exceed its stroke width by more than one pixel"},
        {Font(kGlyph, "sheet \"Small.tga\" 12 0"), 6, "exceed its stroke width by more than one pixel"},
        {Font(kGlyph, kSheet + "\nsheet \"SMALL_12PX.TGA\" 14 1.5"), 7,
         "the sheet \"SMALL_12PX.TGA\" was given before, at line 6"},
        // Icons name a sheet given in the font and are read as glyphs are.
        {Font(kGlyph, kSheet + "\nicon \"Other.tga\" 65 5 \"0,0\""), 7, "an icon's sheet \"Other.tga\" is not given"},
        {Font(kGlyph, kSheet + "\nicon \"small_12PX.tga\" 31 5 \"0,0\""), 7, "an icon's byte lies from 32 to 255, not 31"},
        {Font(kGlyph, kSheet + "\nicon \"Small_12px.tga\" 66 2 \"0,0\"\nicon \"Small_12px.tga\" 66 3 \"\""), 8,
         "the icon of byte 66 was given before"},
        {Font(kGlyph, kSheet + "\nicon \"Small_12px.tga\" 65 2 \"0,0 3,0\""), 7, "a stroke point leaves the icon's box"},
        {Font(kGlyph, kSheet + "\nicon \"Small_12px.tga\" 65 -2 \"\""), 7, "an icon's advance must be a finite number"},
        {"[strokefont]\nextent 8 -3\nspacing 1\n" + kGlyph + "\n", 2, "the extent's bottom must lie below its top"},
        {"[strokefont]\nextent -3 8\nspacing -1\n" + kGlyph + "\n", 3, "the spacing must be a finite number"},
        {"[strokefont]\nextent -3 8\nspacing 1\n", 1, "the font has no glyph"},
        // A grid so fine that its pixels cannot be counted.
        {"[strokefont]\nextent 0 3e-308\nspacing 0\nglyph 65 0 \"0,0\"\n" + kSheet + "\n", 5,
         "would have cells wider than 256 pixels"},
        // A character so wide that its cell passes the reader's 256 pixels by one.
        {Font("glyph 65 291 \"0,0 291,0\"", kSheet), 6,
         "the sheet \"Small_12px.tga\" would have cells wider than 256 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ContentFiles files;
        try {
            contentgen::AddFontSheets(contentgen::ParseDescription(c.text, "font.desc"), files);
            ADD_FAILURE() << "accepted";
        } catch (const DescriptionError& error) {
            EXPECT_EQ(error.line, c.line);
            EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
        }
        EXPECT_TRUE(files.empty());
    }
}

// An icon takes its character's place on its own sheet only, with its own width and ink;
// a character the font lacks gets a cell of its own, and the other sheets keep the letter.
TEST(FontSheetGenerator, AnIconReplacesItsCharacterOnItsSheetOnly)
{
    const std::string text = Font(kGlyph, kSheet + "\nsheet \"Icons_12px.tga\" 12 1.5\n"
                                                   "icon \"ICONS_12px.tga\" 65 9 \"0,0 9,0\"\n"
                                                   "icon \"Icons_12px.tga\" 200 3 \"0,0 0,8\"");
    const contentgen::Description description = contentgen::ParseDescription(text, "font.desc");
    const contentgen::StrokeFont font = contentgen::ReadStrokeFont(description);
    ASSERT_EQ(font.sheets.size(), 2u);
    const contentgen::FontSheet letters = contentgen::DrawFontSheet(font, font.sheets[0], description);
    const contentgen::FontSheet icons = contentgen::DrawFontSheet(font, font.sheets[1], description);
    EXPECT_EQ(letters.widths[32], icons.widths[32]);
    EXPECT_GT(icons.widths[65], letters.widths[65]);
    EXPECT_EQ(letters.widths[200], 0);
    EXPECT_GT(icons.widths[200], 0);
    // The icon's one stroke runs along the baseline: no ink in the cell's upper half,
    // where the letter's strokes meet at its top.
    const auto inkAbove = [](const contentgen::FontSheet& sheet, int byte, int rows) {
        const int left = ((byte - 32) % 16) * sheet.cellWidth + 1, top = ((byte - 32) / 16) * sheet.cellHeight + 1;
        int ink = 0;
        for (int y = top + 1; y < top + rows; ++y)
            for (int x = left; x < left + sheet.widths[size_t(byte)]; ++x)
                ink += sheet.image.At(x, y)[0] == contentgen::kInkLevel ? 1 : 0;
        return ink;
    };
    EXPECT_GT(inkAbove(letters, 65, 6), 0);
    EXPECT_EQ(inkAbove(icons, 65, 6), 0);
}

// The widest character whose cell the reader still takes: 256 pixels across.
TEST(FontSheetGenerator, ACellOfTheReadersLargestWidthIsWritten)
{
    ContentFiles files;
    contentgen::AddFontSheets(contentgen::ParseDescription(Font("glyph 65 290 \"0,0 290,0\"", kSheet), "font.desc"),
                              files);
    ASSERT_EQ(files.count("UIData/Fonts/Small_12px.tga"), 1u);
    const std::string& tga = files["UIData/Fonts/Small_12px.tga"];
    const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
    EXPECT_EQ(width, 16 * contentgen::kMaxCellSide);
}

} // namespace
