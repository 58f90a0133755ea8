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
    const Case cases[] = {
        {"trace=2 config=Other.ini -dev", "Other.ini"},
        {"config=../../etc/passwd", "Config.ini"},
        {"config=sub/Other.ini", "Config.ini"},
        {"config=sub\\Other.ini", "Config.ini"},
        {"config=", "Config.ini"},
        {"CONFIG=Other.ini", "Config.ini"}, // the switch is matched with its case
        {"lang=3 skin=Blue", "Config.ini"},
    };
    for (const Case& c : cases) {
        gConfig.Reset();
        ParseConfigCommandLine(c.commandLine, 1);
        EXPECT_EQ(gConfig.fileName, c.fileName) << c.commandLine;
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
