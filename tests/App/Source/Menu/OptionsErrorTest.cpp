// The menus' fatal error ends the program at once, with the box text on standard error.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/optionserror.h"

namespace {

TEST(OptionsErrorDeathTest, ShowsTheBoxAndEndsWithCodeOneWithoutRunningExitHandlers)
{
    // An exit handler stands for whatever would save the profile on a normal exit: it
    // must not run.
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(7); });
            tarn::OptionsError("Unable to load surface \"%s\"", "menu_back.tga");
        },
        testing::ExitedWithCode(1), "Options Error: Unable to load surface \"menu_back.tga\"");
}

TEST(OptionsErrorDeathTest, ALongTextIsCutToTheBox)
{
    // 127 characters: the 24 of the words and quote, then 103 of the name and no more.
    const std::string name(300, 'x');
    EXPECT_EXIT(tarn::OptionsError("Unable to load surface \"%s\"", name.c_str()), testing::ExitedWithCode(1),
                "surface \"x{103}($|[^x])");
}

} // namespace
