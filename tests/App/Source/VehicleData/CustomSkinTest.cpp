// Custom team skins: the line rules, the team files and their checks, the error log, the
// template and read-me files, the extra vehicle entries, the stand-ins for cars from
// outside and the reload command.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Fletcher.h"
#include "Platform/Graphics/ImageFiles.h"
#include "support/ProgramState.h"
#include "support/ShownMessages.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// A 4 x 4 DDS of one block in the format given.
std::string DdsBytes(plat::gfx::Format format)
{
    const uint8_t block[64] = {}; // the largest of the formats used: 4 x 4 pixels of 4 bytes
    plat::gfx::PixelView view;
    view.bits = block;
    // A DXT1 block takes 8 bytes and a DXT5 block 16. A row of four uncompressed 4-byte pixels
    // also takes 16, so one value serves both.
    view.pitch = format == plat::gfx::kFormatDXT1 ? 8 : 16;
    view.width = 4;
    view.height = 4;
    view.format = format;
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(plat::gfx::EncodeDds({view}, 1, false, &file, &error)) << error;
    return std::string(file.begin(), file.end());
}

// An uncompressed TGA of the size and bit depth given.
std::string TgaBytes(int width, int height, int bits)
{
    // The TGA header has 18 bytes, and those left at zero mean no ID text and no colour map. Type
    // 2 at offset 2 is uncompressed true colour.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Sizes are stored low byte first: a width of 1024 = 0x400 gives the bytes 0x00 and 0x04.
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = static_cast<char>(bits);
    // Bit 0x20 puts the first row at the top. The low four bits count the alpha bits, so 0x28 adds
    // 8 of them for 32-bit pictures.
    bytes[17] = static_cast<char>(bits == 32 ? 0x28 : 0x20);
    bytes.append(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bits / 8), '\x7f');
    return bytes;
}

class CustomSkinTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Graphics files are named from the car file's folder. Model "M" (two shipped
        // cars share its graphics file, named two ways) offers a body and 4 wheel
        // colours; model "N" a body and no wheel colours; "Plain" has no definition.
        WriteContentFile("GameData/Teams/A/A1.car", "Number=1\nModel=M\nTeam=\"Alpha\"\nDriver=\"Ann\"\n"
                                                    "Graphics=./m.gen\nGenString=xy\n");
        WriteContentFile("GameData/Teams/A/A2.car", "Number=2\nModel=M\nTeam=\"Alpha\"\nDriver=\"Al\"\n"
                                                    "Graphics=m.gen\n");
        WriteContentFile("GameData/Teams/B/B.car", "Number=3\nModel=N\nGraphics=n.gen\n");
        WriteContentFile("GameData/Teams/C/C.car", "Number=4\nModel=Plain\nGraphics=c.gen\n");
        // The definition lies beside the graphics file under the same base name, m.gen and m.ini.
        // CUSTOMWHEELS sets the highest wheel colour, and the other keys name replaceable
        // textures.
        WriteContentFile("GameData/Teams/A/m.ini", "# skinnable\nbody=m_body.dds\nCUSTOMWHEELS=4\nhelmet=m_helmet.dds\n");
        WriteContentFile("GameData/Teams/B/n.ini", "body=n_body.dds\n");
        WriteContentFile("GameData/Teams/C/c.ini", "# nothing to replace\n");
        // The list comes first because the models are found through the graphics files of the
        // listed cars. Later tests count on A1 at index 0 and on four shipped cars.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 4);
        CustomSkinManager::LoadModels();
    }

    fs::path Skins() const { return fs::path(UserDir()) / "CustomSkins"; }
    void WriteSkin(const std::string& relative, const std::string& bytes) { WriteWholeFile(Skins() / relative, bytes); }
    // A missing log reads as empty text, so tests can search it without first asking whether a
    // problem was logged.
    std::string ErrorLog() const
    {
        std::error_code ec;
        return fs::exists(Skins() / "Errors.log", ec) ? ReadWholeFile(Skins() / "Errors.log") : std::string();
    }
    // Gives the first record of that driver, even if the driver has several cars. The pointer
    // leads into the records vector and goes stale when that vector grows or is reloaded.
    static const CustomSkin* Record(const std::string& profile)
    {
        for (const CustomSkin& record : CustomSkinManager::records)
            if (record.profile == profile)
                return &record;
        return nullptr;
    }
    // Rebuilds the expected file name of a generated car: the fixed prefix and the Fletcher
    // checksum of the text in decimal. The caller supplies any padding.
    static std::string Checksum(const std::string& text)
    {
        return "CUSVEH_FILE_" + std::to_string(FletcherChecksum::Compute(text.data(), text.size()));
    }
};

TEST(CustomSkinLines, EachLineIsClassifiedAfterTrimming)
{
    using M = CustomSkinManager;
    // The closing brackets count as well: "[[[A]]" has only two, so it is a driver line whose key
    // keeps the spare "[". A key ends at the first "=", so "k= a = b" keeps "a = b" as its value.
    const struct {
        const char* line;
        M::LineKind kind;
        const char* key;
        const char* value;
    } cases[] = {
        {"[[[A]]]", M::kLineTeam, "A", ""},
        {"[[B]]", M::kLineDriver, "B", ""},
        {"[C]", M::kLineModel, "C", ""},
        {"  # x", M::kLineComment, "", ""},
        {" k = v \r\n", M::kLineKeyValue, "k", "v"},
        {"\tk= a = b\t", M::kLineKeyValue, "k", "a = b"},
        {"[[[A]]", M::kLineDriver, "[A", ""},
        {"[[[]]]", M::kLineTeam, "", ""},
        {"x", M::kLineOther, "", ""},
        {"[", M::kLineOther, "", ""},
        {"", M::kLineEmpty, "", ""},
        {" \t\n", M::kLineEmpty, "", ""},
    };
    for (const auto& c : cases) {
        // The stale contents show that both outputs are overwritten for every kind of line,
        // including comments and empty ones.
        std::string key = "stale", value = "stale";
        EXPECT_EQ(M::ClassifyLine(c.line, key, value), c.kind) << c.line;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST_F(CustomSkinTest, ModelDefinitionsComeOncePerGraphicsFileAndModel)
{
    // m.gen is named two ways by A1 and A2 and gives one model; c.ini has no key=value
    // line and gives none.
    ASSERT_EQ(CustomSkinManager::models.size(), 2u);
    const CustomSkin& m = CustomSkinManager::models[0];
    EXPECT_EQ(m.model, "M");
    EXPECT_EQ(m.wheelColor, 4);
    // Only body and helmet count as textures, in file order; CUSTOMWHEELS went into wheelColor
    // instead.
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[0].parameter, "body");
    EXPECT_EQ(m.textures[0].baseTexture, "m_body.dds");
    EXPECT_EQ(CustomSkinManager::models[1].model, "N");
    // Model and parameter names are matched without regard to case, which lets team files write
    // BODY or body.
    EXPECT_EQ(CustomSkinManager::GetModelTexture("m", "BODY"), "m_body.dds");
    EXPECT_TRUE(CustomSkinManager::HasModelParameter("M", "Helmet"));
    EXPECT_FALSE(CustomSkinManager::HasModelParameter("Plain", "body"));
}

TEST_F(CustomSkinTest, TeamFilesAreReadAndEveryProblemLogged)
{
    const std::string dxt1 = DdsBytes(plat::gfx::kFormatDXT1);
    // Each bad line breaks one rule: wheel colour 0 lies outside 1 to 4, M offers no roof,
    // missing.dds does not exist, and N defines no wheel colours.
    WriteSkin("a.ini", "[[[Red]]]\n[[Rita]]\n[M]\nbody=first.dds\nBODY = sub.dds\nwheelcolor=0\nroof=x.dds\n"
                       "helmet=missing.dds\n[N]\nWHEELCOLOR=2\nbody=..\\..\\outside.dds\n");
    WriteSkin("first.dds", dxt1);
    WriteSkin("textures/sub.dds", dxt1);
    // This picture exists, so the roof line can fail only because of its parameter name.
    WriteSkin("x.dds", dxt1);
    // Seen from the "textures" subfolder, ..\..\outside.dds would lead to exactly this file. The
    // message about it therefore comes from the path leaving the skins folder, not from an absent
    // picture.
    WriteWholeFile(fs::path(UserDir()) / "outside.dds", dxt1);
    // Read after a.ini (files in subfolders come first, so this one lies beside it): no
    // team line, so the team carries over.
    WriteSkin("b.ini", "[[Bob]]\n[M]\nwheelcolor=3\nbody=/etc/passwd\n");
    CustomSkinManager::LoadTeams();

    const std::string log = ErrorLog();
    for (const char* line : {"WARNING! Custom wheels color value can't be 0 and has a max value of 4 for car [M] "
                             "Custom wheels disabled...\n",
                             "Invalid parameter 'roof' for car [M]\n", "Could not find texture file [missing.dds]!\n",
                             "WARNING! Custom wheels color is not defined for car [N]\n",
                             "Could not find texture file [..\\..\\outside.dds]!\n",
                             "Could not find texture file [/etc/passwd]!\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;

    // Rita has two car sections, M and then N. The first match is the M record, which the
    // following checks describe.
    const CustomSkin* rita = Record("Rita");
    ASSERT_NE(rita, nullptr);
    EXPECT_EQ(rita->team, "Red");
    // The refused wheel colour ends as 0, meaning no custom wheels, and the record itself is kept.
    EXPECT_EQ(rita->wheelColor, 0);
    // The second body line replaced the first; the file was found in "textures".
    ASSERT_EQ(rita->textures.size(), 1u);
    EXPECT_EQ(rita->textures[0].fileName, "sub.dds");
    EXPECT_EQ(rita->textures[0].folder, Skins().string() + "/textures/");
    EXPECT_EQ(rita->textures[0].baseTexture, "m_body.dds");
    const CustomSkin* bob = Record("Bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->team, "Red");
    EXPECT_EQ(bob->wheelColor, 3);
    // A refused texture line leaves the record in place without that texture; reading alone does
    // not drop it.
    EXPECT_TRUE(bob->textures.empty());
}

TEST_F(CustomSkinTest, TheFirstFileWithoutATeamLineIsTheCustomTeam)
{
    WriteSkin("only.ini", "[[Zoe]]\n[M]\nWHEELCOLOR=1\n");
    CustomSkinManager::LoadTeams();
    ASSERT_NE(Record("Zoe"), nullptr);
    // No earlier file supplied a team to carry over, so the default name is used.
    EXPECT_EQ(Record("Zoe")->team, "CUSTOM TEAM");
}

TEST_F(CustomSkinTest, ValidationDropsBadRecordsAndUnfitPictures)
{
    WriteSkin("good.dds", DdsBytes(plat::gfx::kFormatDXT5));
    WriteSkin("plain.dds", DdsBytes(plat::gfx::kFormatA8R8G8B8));
    WriteSkin("rgb.tga", TgaBytes(4, 4, 24));
    // Only the width breaks the 512 x 512 limit, so one side too large is enough.
    WriteSkin("big.tga", TgaBytes(1024, 512, 32));
    // The same 64 x 64 picture serves twice: it fits as a menu flag but is too high for the
    // in-game flag, which allows 64 x 32.
    WriteSkin("flag.tga", TgaBytes(64, 64, 32));
    // The text starts with the DDS signature but has no header behind it, so the file is found and
    // then fails to load.
    WriteSkin("broken.dds", "DDS nothing more");
    WriteSkin("t.ini", "[[[T]]]\n[[Good]]\n[M]\nbody=good.dds\nMENUIMAGE=big.tga\nMENUFLAG=flag.tga\nINGAMEFLAG=flag.tga\n"
                       "[[Tga]]\n[M]\nbody=rgb.tga\n"
                       "[[TwoBad]]\n[M]\nbody=plain.dds\nhelmet=broken.dds\n");
    // A car section before any driver line has no profile.
    WriteSkin("sub/u.ini", "[M]\nbody=../good.dds\n");
    CustomSkinManager::LoadTeams();
    // Reading only collects: Good, Tga, TwoBad and the section without a driver are all present
    // until Validate runs. The subfolder file is read first, so no driver from t.ini reaches it.
    ASSERT_EQ(CustomSkinManager::records.size(), 4u);
    CustomSkinManager::Validate();

    const std::string folder = Skins().string() + "/";
    const std::string log = ErrorLog();
    for (const std::string& line :
         {std::string("Missing profile name for car [M] Load failed!\n"),
          "Texture format for texture '" + folder + "rgb.tga' is invalid. It should be DXT1 or DXT5. DDS file format\n",
          "Texture format for texture '" + folder + "plain.dds' is invalid. It should be DXT1 or DXT5. DDS file format\n",
          "Failed to load texture '" + folder + "broken.dds' for car [M]\n",
          "Texture size is invalid for texture '" + folder +
              "big.tga' Size is restricted to max 512x512px. TGA file format\n",
          "Texture size is invalid for texture '" + folder +
              "flag.tga' Size is restricted to max 64x32px. TGA file format\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    // The menu flag must draw no complaint about its own size limit, though the same picture is
    // refused as an in-game flag.
    EXPECT_EQ(log.find("64x64px"), std::string::npos);

    // An unfit car texture drops the whole record. Both textures of TwoBad appear in the log, so
    // checking goes on after the first bad one.
    ASSERT_EQ(CustomSkinManager::records.size(), 1u);
    const CustomSkin& good = CustomSkinManager::records[0];
    EXPECT_EQ(good.profile, "Good");
    // An unfit menu picture or flag costs only its own field and the record stays. The file name
    // and its folder are cleared together.
    EXPECT_EQ(good.menuImage, "");
    EXPECT_EQ(good.menuImageFolder, "");
    EXPECT_EQ(good.menuFlag, "flag.tga");
    EXPECT_EQ(good.ingameFlag, "");
}

TEST_F(CustomSkinTest, TemplateReadmeAndErrorLogFiles)
{
    // One model with one texture keeps the expected text short. The wheel count of 2 does not
    // appear in it; the template only offers an empty WHEELCOLOR line.
    CustomSkinManager::models.resize(1);
    CustomSkinManager::models[0].textures.resize(1);
    CustomSkinManager::models[0].wheelColor = 2;
    WriteSkin("Template.txt", "old text that is longer than the new template, to be sure it is replaced\n");
    CustomSkinManager::WriteTemplate();
    EXPECT_EQ(ReadWholeFile(Skins() / "Template.txt"),
              "### Custom skin template ###\n[[[TEAM_NAME]]]\n[[DRIVER_NAME]]\n[M]\nbody=\nWHEELCOLOR=\n\n");

    // The first call copies the shipped file into the user's folder. The second finds a file there
    // and leaves the user's text alone.
    WriteContentFile("CustomSkins/Readme.txt", "shipped");
    CustomSkinManager::InstallReadme();
    EXPECT_EQ(ReadWholeFile(Skins() / "Readme.txt"), "shipped");
    WriteSkin("Readme.txt", "mine");
    CustomSkinManager::InstallReadme();
    EXPECT_EQ(ReadWholeFile(Skins() / "Readme.txt"), "mine");

    // An empty message must not create the log, so the existence of Errors.log means that
    // something was reported.
    CustomSkinManager::LogError("");
    EXPECT_FALSE(fs::exists(Skins() / "Errors.log"));
    CustomSkinManager::LogError("one\n");
    CustomSkinManager::LogError("two\n");
    EXPECT_EQ(ErrorLog(), "one\ntwo\n");
    // Reading the team files starts a fresh log.
    CustomSkinManager::LoadTeams();
    // The old log is removed, and with no team files there is nothing to report, so no new one
    // appears.
    EXPECT_FALSE(fs::exists(Skins() / "Errors.log"));
}

TEST_F(CustomSkinTest, EntriesAreCopiesOfTheFirstCarOfTheModel)
{
    WriteSkin("s.dds", DdsBytes(plat::gfx::kFormatDXT1));
    WriteSkin("t.ini", "[[[Red]]]\n[[Rita]]\n[M]\nbody=s.dds\nWHEELCOLOR=3\n"
                       "[[Rob]]\n[M]\nbody=s.dds\n"
                       "[[[Blue]]]\n[[Rita]]\n[M]\nbody=s.dds\n"
                       "[[Pia]]\n[Ghost]\nMENUFLAG=flag.tga\n");
    WriteSkin("flag.tga", TgaBytes(16, 16, 32));
    CustomSkinManager::LoadTeams();
    // The same driver, team and model twice gives the same generated name.
    CustomSkinManager::records.push_back(CustomSkinManager::records[0]);
    CustomSkinManager::CreateEntries();
    // The second call must add nothing. Five records give four entries because Ghost has no base
    // car, and the total stays 4 + 4.
    CustomSkinManager::CreateEntries();

    EXPECT_NE(ErrorLog().find("Non existent vehicle model: [Ghost] referenced in in profile [[Pia]].\n"),
              std::string::npos);
    ASSERT_EQ(RaceSetup::GetVehicleCount(), 4 + 4);
    const VehicleInfo* base = RaceSetup::GetVehicleAt(0);
    const VehicleInfo* red = RaceSetup::GetVehicleAt(4);
    const VehicleInfo* rob = RaceSetup::GetVehicleAt(5);
    const VehicleInfo* blue = RaceSetup::GetVehicleAt(6);
    const VehicleInfo* again = RaceSetup::GetVehicleAt(7);
    EXPECT_STREQ(red->number, "01000");
    EXPECT_STREQ(rob->number, "01001");
    // Numbers run on from 1000 in the order of creation. Blue takes the one between Rob and this
    // entry, so Ghost used up none.
    EXPECT_STREQ(again->number, "01003");
    EXPECT_STREQ(red->team, "Red");
    EXPECT_STREQ(red->driver[0], "Rita");
    EXPECT_STREQ(red->driver[1], "");
    EXPECT_STREQ(red->model, "M");
    // A1 and A2 both have model M. The entry takes its graphics file from A1, the first in the
    // list.
    EXPECT_EQ(red->graphicsFile, base->graphicsFile);
    // The wheel colour replaces the first character of the base car's string, so "xy" becomes
    // "3y". Rob chose no colour and keeps "xy".
    EXPECT_EQ(red->genString[0], '3');
    EXPECT_STREQ(rob->genString, base->genString);
    // "RitaRedM" has an even length; "RobRedM" is checksummed with a "0" appended.
    EXPECT_EQ(red->filePath, "GAMEDATA/TEAMS/A/" + Checksum("RitaRedM"));
    EXPECT_EQ(rob->filePath, "GAMEDATA/TEAMS/A/" + Checksum("RobRedM0"));
    // The team is part of the checksummed text, so the same driver and model in another team get
    // another path.
    EXPECT_NE(blue->filePath, red->filePath);
    // The path depends on driver, team and model but not on the number, so 01000 and 01003 share
    // one.
    EXPECT_EQ(again->filePath, red->filePath);
    EXPECT_EQ(CustomSkinManager::records[0].vehicleFile, red->filePath);
    // The lookup leads from a car's path back to its skin record, which works because
    // CreateEntries stored the path in the record.
    EXPECT_EQ(CustomSkinManager::FindRecordByVehicleFile(rob->filePath.c_str()), &CustomSkinManager::records[1]);
}

TEST_F(CustomSkinTest, ACarFromOutsideGetsAStandInForTheSession)
{
    // The name arrives with backslashes and mixed case; the entry's path uses slashes and
    // capitals.
    const std::string name = "GameData\\Teams\\A\\CUSVEH_FILE_123";
    VehicleInfo* entry = CustomSkinManager::EnsureRemoteVehicle(name.c_str(), nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->team, "TEMPLATE_TEAM");
    EXPECT_STREQ(entry->driver[0], "TEMPLATE_PROFILE");
    EXPECT_STREQ(entry->number, "02000");
    EXPECT_STREQ(entry->model, "M");
    ASSERT_EQ(CustomSkinManager::records.size(), 1u);
    const CustomSkin& stand = CustomSkinManager::records[0];
    ASSERT_EQ(stand.textures.size(), 1u);
    EXPECT_EQ(stand.textures[0].fileName, "default.dds");
    EXPECT_EQ(stand.textures[0].baseTexture, "m_body.dds");
    EXPECT_EQ(stand.vehicleFile, entry->filePath);

    // The same car again: its template record serves again.
    EXPECT_EQ(CustomSkinManager::GetTemplateRecord(RaceSetup::GetVehicleAt(0)->filePath, nullptr),
              &CustomSkinManager::records[0]);
    // Null here means that nothing new was made, because the car is already in the list. It is not
    // only a sign of a refused path.
    EXPECT_EQ(CustomSkinManager::EnsureRemoteVehicle(entry->filePath.c_str(), nullptr), nullptr);
    EXPECT_EQ(CustomSkinManager::records.size(), 1u);
    EXPECT_EQ(RaceSetup::GetVehicleCount(), 5);

    // Record and list entry go together. The reference and pointer taken above must not be used
    // after this call.
    CustomSkinManager::RemoveTemplates();
    EXPECT_TRUE(CustomSkinManager::records.empty());
    EXPECT_EQ(RaceSetup::GetVehicleCount(), 4);
}

TEST_F(CustomSkinTest, ReceivedPathsOutsideTheVehiclesOrNotGeneratedMakeNothing)
{
    // A path has to name a folder within GameData\Teams and end in the prefix followed by digits.
    // "TeamsX" shows that the whole folder name is compared, and "Teams\..\Teams" that dots are
    // refused even where they lead back inside.
    for (const char* path : {
             "GameData\\Teams\\A\\A1.car",              // not a generated name
             "GameData\\Teams\\A\\CUSVEH_FILE_",        // no digits
             "GameData\\Teams\\A\\CUSVEH_FILE_12345678901", // too many
             "GameData\\Teams\\A\\CUSVEH_FILE_1x",
             "CUSVEH_FILE_1",                           // no folder
             "GameData\\Teams\\..\\Teams\\A\\CUSVEH_FILE_1",
             "GameData\\Teams\\A\\..\\..\\..\\CUSVEH_FILE_1",
             "/GameData/Teams/A/CUSVEH_FILE_1",
             "C:\\GameData\\Teams\\A\\CUSVEH_FILE_1",
             "GameData\\Other\\CUSVEH_FILE_1",
             "GameData\\TeamsX\\CUSVEH_FILE_1",
             "GameData\\Teams\\D\\CUSVEH_FILE_1", // no car in that folder
         })
        EXPECT_EQ(CustomSkinManager::EnsureRemoteVehicle(path, nullptr), nullptr) << path;
    // The path alone would be accepted here; the second argument is what makes the call fail.
    EXPECT_EQ(CustomSkinManager::EnsureRemoteVehicle("GameData\\Teams\\A\\CUSVEH_FILE_1", "../../x"), nullptr);
    // A refusal must leave no trace: neither a record nor a list entry.
    EXPECT_TRUE(CustomSkinManager::records.empty());
    EXPECT_EQ(RaceSetup::GetVehicleCount(), 4);
    // The vehicles folder itself is a place: its first car by path is A1.
    const VehicleInfo* entry = CustomSkinManager::EnsureRemoteVehicle("GameData/Teams/CUSVEH_FILE_9", "CUSVEH_FILE_9");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->filePath, "GAMEDATA/TEAMS/A/CUSVEH_FILE_9");
}

TEST_F(CustomSkinTest, TheReloadCommandAnswersForShippedAndDisabledCars)
{
    gPlayerFile[pf::MessageCenterDetail].Set(3);
    Slot& slot = gDynMan.GetSlot(0);
    // Index 1 is the shipped car A2, which has no skin record behind it.
    slot.SetVehicleByIndex(1);
    CustomSkinManager::ReloadSkin(&slot);
    EXPECT_EQ(testing_support::NewestMessageText(), "Selected car is not a custom skin car");
    const MessageRecord* shown = testing_support::NewestMessage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->type, 3);
    // The slot still holds the same shipped car, so the different answer shows that the switch is
    // tested before the car.
    CustomSkinManager::enabled = false;
    CustomSkinManager::ReloadSkin(&slot);
    EXPECT_EQ(testing_support::NewestMessageText(), "Reload skin disallowed");
}

} // namespace
