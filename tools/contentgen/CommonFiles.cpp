// Files shared by every track and car.
#include <cstdio>

#include "Content.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

// Formats numbers for the text files and adds the shared checker texture and skin guide to the
// content set. ValueList builds on ValueText, while AddCommonFiles stands apart and only fills the
// map it is given, replacing an entry already under the same path. Nothing is written to disk
// here.
std::string ValueText(double value)
{
    char text[32];
    // Large or tiny values switch to an exponent: 0.1234567 becomes 0.123457, but 1234567 becomes
    // 1.23457e+06.
    std::snprintf(text, sizeof(text), "%.6g", value);
    return text;
}

std::string ValueList(std::initializer_list<double> values)
{
    std::string text = "(";
    for (double v : values) {
        // Longer than the opening bracket means a value is already there, so a comma is due. 1,
        // 0.5 and 20 give "(1,0.5,20)", and an empty list gives "()".
        if (text.size() > 1)
            text += ',';
        text += ValueText(v);
    }
    text += ')';
    return text;
}

void AddCommonFiles(ContentFiles& files)
{
    // A missing stage texture shows this: a loud checker that nobody takes for a surface.
    constexpr int kSize = 64, kCell = 8;
    assetwriter::RgbaImage checker(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Neighbouring cells differ in parity: x = 8, y = 0 gives 1 and magenta, x = 8, y = 8
            // gives 2 and dark grey.
            const bool odd = ((x / kCell) + (y / kCell)) % 2 != 0;
            uint8_t* p = checker.At(x, y);
            p[0] = odd ? 255 : 60;
            p[1] = odd ? 0 : 60;
            p[2] = odd ? 255 : 60;
            p[3] = 255;
        }
    // DXT1 packs blocks of 4 by 4 pixels. Cells of 8 line up with them, so each block holds a
    // single colour and no edge blurs.
    files["GameData/debug_g.dds"] = assetwriter::DdsBytes(checker, assetwriter::DdsFormat::Dxt1);

    // Copied into the player's "CustomSkins" folder at the first start.
    files["CustomSkins/Readme.txt"] =
        "Custom team skins\r\n"
        "=================\r\n\r\n"
        "Drive the cars in liveries of your own. Copy \"Template.txt\" in this folder to a\r\n"
        "file ending in \".ini\" (any name, in this folder or a folder below it), then fill\r\n"
        "it in:\r\n\r\n"
        "  [[[TEAM_NAME]]]    your team's name\r\n"
        "  [[DRIVER_NAME]]    the driver's name\r\n"
        "  [MODEL]            a car model, as the template lists them\r\n"
        "  body=mine.dds      a texture of the model and your file for it (DDS, DXT1 or DXT5)\r\n"
        "  MENUIMAGE=x.tga    optional: the menu picture (32-bit TGA, at most 512 x 512)\r\n"
        "  MENUFLAG=x.tga     optional: the menu flag (32-bit TGA, at most 64 x 64)\r\n"
        "  INGAMEFLAG=x.tga   optional: the flag in the race (32-bit TGA, at most 64 x 32)\r\n"
        "  WHEELCOLOR=n       optional: a wheel colour the model offers\r\n\r\n"
        "Your files go beside the .ini file or in its \"textures\" folder. Each car of your\r\n"
        "team appears in the vehicle list at the next start. Whatever cannot be used is\r\n"
        "written to \"Errors.log\" in this folder. In practice, Ctrl+F5 reloads the viewed\r\n"
        "car's textures from disk.\r\n";
}

} // namespace contentgen
