/*
 * Feeds command-line strings to two parsers and checks what they leave in shared state.
 * ParseConfigCommandLine takes a pass number, 1 for the file name and 2 for language and skin, and
 * writes to gConfig. NetComm::ParseCommandLine stores its values for GetCommandLine, and
 * "+dedicated" reaches into gConfig as well. Both states outlive a call, so the table loops reset
 * them before parsing each row.
 */
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

class CommandLineTest : public ProgramTest {};

TEST_F(CommandLineTest, FirstPassTakesOnlyABareConfigurationName)
{
    struct Case {
        const char* commandLine;
        const char* fileName;
    };
    // A refused name leaves the default "Config.ini" in place. Refused are names with either kind
    // of slash, an empty name, another extension and a bare ".ini".
    const Case cases[] = {
        {"trace=2 config=Other.ini -dev", "Other.ini"},
        {"config=../../etc/passwd", "Config.ini"},
        {"config=sub/Other.ini", "Config.ini"},
        {"config=sub\\Other.ini", "Config.ini"},
        {"config=", "Config.ini"},
        {"config=GameInstallDir.ini", "Config.ini"}, // the install record, never settings
        {"config=gameinstalldir.INI", "Config.ini"},
        {"config=a.txt", "Config.ini"},
        {"config=../x.ini", "Config.ini"},
        {"config=.ini", "Config.ini"},
        {"CONFIG=Other.ini", "Config.ini"}, // the switch is matched with its case
        {"lang=3 skin=Blue", "Config.ini"},
    };
    for (const Case& c : cases) {
        // Without this, "Other.ini" from the first row would still be set when the second row
        // expects the default.
        gConfig.Reset();
        ParseConfigCommandLine(c.commandLine, 1);
        EXPECT_EQ(gConfig.fileName, c.fileName) << c.commandLine;
        // The last row does carry lang=3 and skin=Blue; the first pass must leave both for the
        // second.
        EXPECT_EQ(gConfig.languageIndex, 0) << c.commandLine;
        EXPECT_EQ(gConfig.menuSkinFromCommandLine, "") << c.commandLine;
    }
}

TEST_F(CommandLineTest, SecondPassTakesLanguageAndSkin)
{
    struct Case {
        const char* commandLine;
        int language;
        const char* skin;
    };
    // A refused language leaves 0, whereas an overlong skin name is cut short and still used. The
    // prefix picks the number base, so "0x7" gives 7.
    const Case cases[] = {
        {"lang=3 skin=Blue", 3, "Blue"},
        {"lang=0x7", 7, ""},
        {"lang=012", 0, ""},   // octal 10: outside the languages, refused
        {"lang=12", 0, ""},
        {"lang=-1", 0, ""},
        {"lang=x skin=", 0, ""},
        {"skin=AVeryLongSkinNameThatGoesOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOn", 0,
         "AVeryLongSkinNameThatGoesOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAndOnAn"},
    };
    for (const Case& c : cases) {
        gConfig.Reset();
        ParseConfigCommandLine(c.commandLine, 2);
        EXPECT_EQ(gConfig.languageIndex, c.language) << c.commandLine;
        EXPECT_EQ(gConfig.menuSkinFromCommandLine, c.skin) << c.commandLine;
        EXPECT_EQ(gConfig.fileName, "Config.ini");
    }
}

TEST_F(CommandLineTest, NetworkSwitchesIgnoreCaseAndKeepTheirBounds)
{
    // Mixed-case switches in one line: 200 players come down to 104, and quotes keep the blank in
    // "Sunday Cup".
    NetComm::ParseCommandLine("+MaxPlayers 200 +PASSWORD \"0123456789abcdefXYZ\" +gamename \"Sunday Cup\" "
                              "+name Alice +nogui +Host +naport 27000");
    const NetCommandLine& s = NetComm::GetCommandLine();
    EXPECT_EQ(s.maxPlayers, 104);
    EXPECT_EQ(s.password, "0123456789abcde"); // at most 15 characters
    EXPECT_EQ(s.gameName, "Sunday Cup");
    EXPECT_EQ(s.playerName, "Alice");
    EXPECT_TRUE(s.noGui);
    EXPECT_TRUE(s.autoHost);
    EXPECT_FALSE(s.dedicated);
    // A single port number fills both ends of the range.
    EXPECT_EQ(s.adminFirstPort, 27000);
    EXPECT_EQ(s.adminLastPort, 27000);

    struct Case {
        const char* commandLine;
        int32_t maxPlayers;
        const char* playerName;
        const char* passenger;
    };
    // The lower player bound is 2, so 1 is raised to it.
    const Case cases[] = {
        {"+maxplayers 1", 2, "", ""},
        {"+maxplayers x", 0, "", ""},                        // unreadable: left as it was
        {"+name \"Bob the Builder\"", 0, "Bob the Builder", ""},
        {"+name \"An overly long network name of many words\"", 0, "An overly long network name of", ""},
        {"+passenger \"\"", 0, "", ""},                      // an empty name is no passenger
        {"+passenger \"Carol\"", 0, "", "Carol"},
        {"+password \"never closed", 0, "", ""},
    };
    for (const Case& c : cases) {
        // Otherwise the 2 players from the first row would remain when "+maxplayers x" expects 0.
        NetComm::Reset();
        NetComm::ParseCommandLine(c.commandLine);
        EXPECT_EQ(NetComm::GetCommandLine().maxPlayers, c.maxPlayers) << c.commandLine;
        EXPECT_EQ(NetComm::GetCommandLine().playerName, c.playerName) << c.commandLine;
        EXPECT_EQ(NetComm::GetCommandLine().passenger, c.passenger) << c.commandLine;
        // Matters for the last row, where an unclosed quote must yield no password at all.
        EXPECT_EQ(NetComm::GetCommandLine().password, "") << c.commandLine;
    }
}

TEST_F(CommandLineTest, DedicatedSwitchRunsWindowed)
{
    // Starts from false so that only the switch can account for the true checked below.
    gConfig.windowedMode = false;
    NetComm::ParseCommandLine("+dedicated");
    EXPECT_TRUE(NetComm::GetCommandLine().dedicated);
    EXPECT_TRUE(gConfig.windowedMode);
}
