// The driving model's named constants: their defaults, the tweak file's values, the
// tweak window's list and the end of the program.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "App/Source/Frame/tweakvariable.h"
#include "App/Source/Frame/tweak.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

class TweakVariableTest : public testing_support::ProgramTest {
protected:
    // Loads a tweak file with these entries, as the window's reload does.
    void LoadTweaks(const std::string& entries)
    {
        const std::filesystem::path file = std::filesystem::path(ContentDir()) / "DefTweak.gdb";
        std::ofstream(file, std::ios::binary) << "Tweak\n{\n" << entries << "}\n";
        TweakRegistry::Instance().Load(file.string().c_str());
    }

    static size_t CountListed(const TweakVariable* tunable)
    {
        const auto& list = TweakRegistry::Instance().GetVariables();
        return static_cast<size_t>(std::count(list.begin(), list.end(), tunable));
    }
};

TEST_F(TweakVariableTest, ADefaultHoldsUntilTheTweakFileNamesTheTunableExactly)
{
    TweakVariable grip("testGrip", 1.25);
    EXPECT_TRUE(grip.IsRegistered());
    EXPECT_EQ(grip.GetName(), "testGrip");
    EXPECT_DOUBLE_EQ(grip.Get(), 1.25);
    EXPECT_EQ(CountListed(&grip), 1u);

    TweakVariable front("testGripFront", 7.0); // "testGrip" is only a prefix of its name
    LoadTweaks("testGri = 5\nTESTGRIP = 6\ntestGrip = 0.9\ntestGrip = 3\n");
    EXPECT_DOUBLE_EQ(grip.Get(), 0.9);
    EXPECT_DOUBLE_EQ(front.Get(), 7.0);

    // A second tunable of the same name is a second entry and takes the file's value
    // when it registers.
    TweakVariable twin("testGrip", 2.0);
    EXPECT_DOUBLE_EQ(twin.Get(), 0.9);
    EXPECT_EQ(CountListed(&twin), 1u);
    EXPECT_EQ(CountListed(&grip), 1u);
}

TEST_F(TweakVariableTest, RegisteringTwiceOrUnregisteringAnUnlistedTunableChangesNothing)
{
    const std::vector<TweakVariable*>& list = TweakRegistry::Instance().GetVariables();
    const size_t before = list.size();
    TweakVariable first("first", 1.0);
    TweakVariable second("second", 2.0);
    first.Register("other", 3.0);
    EXPECT_EQ(first.GetName(), "first");
    EXPECT_DOUBLE_EQ(first.Get(), 1.0);
    ASSERT_EQ(list.size(), before + 2);

    TweakWindow& window = TweakWindow::Instance();
    window.Unregister(&first);
    EXPECT_EQ(CountListed(&first), 0u);
    window.Unregister(&first);
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.back(), &second);
    {
        TweakVariable gone("gone", 1.0);
    }
    EXPECT_EQ(list.size(), before + 1);
    LoadTweaks("gone = 4\n"); // must not reach the destroyed tunable
}

TEST_F(TweakVariableTest, TheOpenWindowListsEveryTunableWithItsValue)
{
    TweakWindow& window = TweakWindow::Instance();
    TweakVariable shown("shown", 1.25);
    EXPECT_TRUE(window.GetListView().empty()); // closed: nothing is drawn
    window.Open();
    const auto listed = [&](const std::string& line) {
        const auto& view = window.GetListView();
        return std::count(view.begin(), view.end(), line);
    };
    EXPECT_EQ(listed("shown = 1.250000"), 1);
    LoadTweaks("shown = 0.5\n");
    EXPECT_EQ(listed("shown = 0.500000"), 1);
    {
        TweakVariable passing("passing", 3.0);
        EXPECT_EQ(listed("passing = 3.000000"), 1);
    }
    EXPECT_EQ(listed("passing = 3.000000"), 0);
    window.Close();
    EXPECT_TRUE(window.GetListView().empty());
}

// Left registered, a tunable would leave a dangling pointer in the window's list for
// whatever runs at exit after it.
TEST_F(TweakVariableTest, AFunctionLevelTunableLeavesTheListAtProgramExit)
{
    TweakWindow::Instance();
    EXPECT_EXIT(
        {
            // Exit handlers run in reverse order of registration, so this one runs after
            // the tunable below is destroyed.
            std::atexit([] {
                const auto& list = TweakRegistry::Instance().GetVariables();
                const bool listed = std::any_of(list.begin(), list.end(),
                                                [](const TweakVariable* t) { return t->GetName() == "exitTest"; });
                _exit(listed ? 4 : 3);
            });
            static TweakVariable atExit("exitTest", 1.0);
            if (CountListed(&atExit) == 1)
                std::exit(0);
            _exit(5);
        },
        testing::ExitedWithCode(3), "");
}

} // namespace
