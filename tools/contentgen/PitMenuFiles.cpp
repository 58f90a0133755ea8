// The in-race pit menu's files: its layout, its line file and its pictures, a dark panel
// in three pieces with one bar per line in five states. The lines are the work a stop can
// do, the preset line and the request line, in the order a player goes through them.
#include <cstdint>
#include <string>

#include "Content.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

using assetwriter::RgbaImage;

const char* const kPitMenuFolder = "UIData/PitMenu/";

using assetwriter::Rgba;
constexpr Rgba kPanel = {12, 14, 18, 210};
constexpr Rgba kEdge = {255, 211, 7, 255};

// A plain bar, with an edge of its own colour along its left side when it has one.
RgbaImage Bar(int width, int height, Rgba fill, Rgba edge, int edgeWidth)
{
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = x < edgeWidth ? edge : fill;
            image.Put(x, y, c);
        }
    return image;
}

// The layout: the panel 256 wide, 24 from the right edge and below the timing column.
constexpr const char* kLayout = "[Main]\n"
                                "MenuTop=260\n"
                                "MenuLeft=744\n"
                                "EstTextOffsetX=0\n"
                                "EstTextOffsetY=0\n"
                                "PresetLabelMaxLen=14\n"
                                "\n"
                                "[Font]\n"
                                "Text=\"UIData\\Fonts\\KeelGrotsk_Md_KX_17px.tga\"\n"
                                "TextScale=1.0\n"
                                "\n"
                                "[Texture]\n"
                                "MenuTop=PitMenu_Top.tga\n"
                                "MenuMiddle=PitMenu_Middle.tga\n"
                                "MenuBottom=PitMenu_Bottom.tga\n";

struct Line {
    const char* lineClass;
    const char* type;
    const char* text;
};
constexpr Line kLines[] = {
    {"PITCONFIRM", "CONFIRM", "Pit In Request"}, {"PITPRESET", "PRESET", "NO PRESETS"},
    {"PITCONTROL", "FUEL", "Fuel"},              {"PITCONTROL", "WHEEL_FL", "FL"},
    {"PITCONTROL", "WHEEL_FR", "FR"},            {"PITCONTROL", "WHEEL_RL", "RL"},
    {"PITCONTROL", "WHEEL_RR", "RR"},            {"PITCONTROL", "FRONTWING", "Front Wing"},
    {"PITCONTROL", "REARWING", "Rear Wing"},     {"PITCONTROL", "SUSPENSION", "Suspension"},
};
constexpr int kLineStep = 26;
constexpr int kLineLeft = 8;

std::string LineFile()
{
    std::string text = "PITMENUITEMFRAME=PITLINE\n{\n"
                       "TEXTURE_NORMAL=PitMenu_Line.tga\n"
                       "TEXTURE_NORMAL_SELECTED=PitMenu_Line_Selected.tga\n"
                       "TEXTURE_MARKED=PitMenu_Line_Marked.tga\n"
                       "TEXTURE_MARKED_SELECTED=PitMenu_Line_Marked_Selected.tga\n"
                       "TEXTURE_DISABLED=PitMenu_Line_Disabled.tga\n"
                       "}\n";
    int top = 4;
    for (const Line& line : kLines) {
        text += std::string("PITMENUITEM=") + line.lineClass + "\n{\n";
        text += std::string("TYPE=") + line.type + "\n";
        text += std::string("TEXT=") + line.text + "\n";
        text += "TOP=" + std::to_string(top) + "\n";
        text += "LEFT=" + std::to_string(kLineLeft) + "\n";
        text += "MAXWIDTH=230\nFRAME=PITLINE\nTEXTVALIGN=LEFT\nTEXTHALIGN=MIDDLE\n}\n";
        top += kLineStep;
    }
    return text;
}

} // namespace

void AddPitMenuFiles(ContentFiles& files)
{
    const std::string folder = kPitMenuFolder;
    files[folder + "PitMenu.ini"] = kLayout;
    files[folder + "IngamePitMenu.mnu"] = LineFile();
    files[folder + "PitMenu_Top.tga"] = assetwriter::TgaBytes(Bar(256, 16, kEdge, kEdge, 0));
    files[folder + "PitMenu_Middle.tga"] = assetwriter::TgaBytes(Bar(256, 8, kPanel, kPanel, 0));
    files[folder + "PitMenu_Bottom.tga"] = assetwriter::TgaBytes(Bar(256, 32, kPanel, kEdge, 0));
    const Rgba dark = {30, 34, 42, 220};
    const Rgba selected = {120, 90, 10, 240};
    const Rgba disabled = {30, 30, 34, 140};
    files[folder + "PitMenu_Line.tga"] = assetwriter::TgaBytes(Bar(240, 24, dark, dark, 0));
    files[folder + "PitMenu_Line_Selected.tga"] = assetwriter::TgaBytes(Bar(240, 24, selected, selected, 0));
    files[folder + "PitMenu_Line_Marked.tga"] = assetwriter::TgaBytes(Bar(240, 24, dark, kEdge, 6));
    files[folder + "PitMenu_Line_Marked_Selected.tga"] = assetwriter::TgaBytes(Bar(240, 24, selected, kEdge, 6));
    files[folder + "PitMenu_Line_Disabled.tga"] = assetwriter::TgaBytes(Bar(240, 24, disabled, disabled, 0));
}

} // namespace contentgen
