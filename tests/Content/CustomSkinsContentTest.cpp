// A new player's custom team on the default content: the first start lays out the
// "CustomSkins" folder, and a team file written from the template becomes a car of the
// vehicle list, while a faulty one only leaves its message in the error log.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/racesetup.h"
#include "Platform/Graphics/ImageFiles.h"
#include "support/DefaultContentSession.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

class CustomSkinsContentTest : public testing_support::DefaultContentSession {};

std::string Dxt1Texture()
{
    const uint8_t block[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    plat::gfx::PixelView view;
    view.bits = block;
    view.pitch = 8;
    view.width = 4;
    view.height = 4;
    view.format = plat::gfx::kFormatDXT1;
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(plat::gfx::EncodeDds({view}, 1, false, &file, &error)) << error;
    return std::string(file.begin(), file.end());
}

TEST_F(CustomSkinsContentTest, ATeamFileFromTheTemplateBecomesACarOfTheList)
{
    // The player's team file, as the template and the read-me say to write it, and one
    // with a mistake.
    const fs::path skins = fs::path(UserDir()) / "CustomSkins";
    const std::string model = "[Quorel QS Touring 2031]\n";
    WriteWholeFile(skins / "mine" / "team.ini", "[[[Garage Team]]]\n[[Tess]]\n" + model + "body=paint.dds\n");
    WriteWholeFile(skins / "mine" / "textures" / "paint.dds", Dxt1Texture());
    WriteWholeFile(skins / "broken.ini", "[[Nobody]]\n" + model + "roof=mine/textures/paint.dds\n");

    ASSERT_TRUE(Start("", kNullGraphics));
    // The game's start-up (with the lists of tracks and cars) runs as it enters.
    ASSERT_EQ(Enter(), 0);
    const std::string templateText = ReadWholeFile(skins / "Template.txt");
    EXPECT_EQ(templateText.rfind("### Custom skin template ###\n[[[TEAM_NAME]]]\n[[DRIVER_NAME]]\n", 0), 0u);
    EXPECT_NE(templateText.find(model + "body=\n\n"), std::string::npos) << templateText;
    EXPECT_NE(ReadWholeFile(skins / "Readme.txt").find("Template.txt"), std::string::npos);

    const VehicleInfo* mine = nullptr;
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
        if (std::string(RaceSetup::GetVehicleAt(i)->team) == "Garage Team")
            mine = RaceSetup::GetVehicleAt(i);
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine->driver[0], "Tess");
    EXPECT_NE(mine->filePath.find("CUSVEH_FILE_"), std::string::npos);
    EXPECT_NE(ReadWholeFile(skins / "Errors.log").find("Invalid parameter 'roof' for car [Quorel QS Touring 2031]\n"),
              std::string::npos);
    EXPECT_EQ(Finish(), 0);
}

} // namespace
