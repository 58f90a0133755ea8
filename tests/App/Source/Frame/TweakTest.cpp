// Tuning values and their file, read through the file layer from a working folder of
// the test's own.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "App/Source/Frame/tweakvariable.h"
#include "App/Source/Frame/tweak.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace fs = std::filesystem;

namespace {

// The registry opens its file by a path relative to the working folder, so each test runs inside a
// folder of its own. That folder belongs to the whole process and must be put back afterwards, or
// later tests would start in the wrong place.
class TweakTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        previous_ = fs::current_path();
        fs::create_directories(root_ / "work/GameData");
        fs::current_path(root_ / "work");
    }

    void TearDown() override
    {
        fs::current_path(previous_);
        ProgramTest::TearDown();
    }

    void WriteTweakFile(const std::string& entries)
    {
        // The temporary stream closes at the end of the statement, so the entries are on disk
        // before the registry reads them.
        std::ofstream(root_ / "work/GameData/DefTweak.gdb", std::ios::binary) << "Tweak\n{\n" << entries << "}\n";
    }

    std::string ReadTweakFile() const
    {
        // Binary mode keeps the carriage returns that the created file is expected to contain.
        std::ifstream in(root_ / "work/GameData/DefTweak.gdb", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path previous_;
};

TEST_F(TweakTest, AMissingFileIsCreatedEmptyAndValuesKeepTheirDefaults)
{
    TweakVariable bodyMass("bodyMass", 1.0);
    TweakRegistry::Instance().Init();
    EXPECT_EQ(ReadTweakFile(), "Tweak\r\n{\r\n}\r\n");
    EXPECT_TRUE(TweakRegistry::Instance().GetLoaded().empty());
    EXPECT_DOUBLE_EQ(bodyMass, 1.0);
}

TEST_F(TweakTest, FileEntriesMatchNamesExactlyAndTheFirstWins)
{
    // Names match by case and in full, so neither bodymass nor body sets bodyMass. Of its two
    // exact entries 1.2 comes first and beats 9, and both variables of that name receive it.
    WriteTweakFile("bodymass = 5\nbody = 7\nbodyMass = 1.2\nbodyMass = 9\nrideheight = low\nunused = 3\n");
    TweakVariable bodyMass("bodyMass", 1.0);
    TweakVariable sameName("bodyMass", 2.0);
    TweakVariable bodyMassFactor("bodyMassFactor", 4.0); // "bodyMass" is only its prefix
    TweakVariable rideHeight("rideheight", 0.5);
    TweakRegistry::Instance().Init();

    EXPECT_DOUBLE_EQ(bodyMass, 1.2);
    EXPECT_DOUBLE_EQ(sameName, 1.2);
    EXPECT_DOUBLE_EQ(bodyMassFactor, 4.0);
    EXPECT_DOUBLE_EQ(rideHeight, 0.0); // text that is no number reads as 0
    // Names nothing declares stay listed, in file order.
    const auto& loaded = TweakRegistry::Instance().GetLoaded();
    // All six lines are kept, including the duplicate and the ones that match nothing.
    ASSERT_EQ(loaded.size(), 6u);
    EXPECT_EQ(loaded[5].first, "unused");
}

TEST_F(TweakTest, AValueTakesTheFileWhenItIsLoadedOrWhenItRegisters)
{
    WriteTweakFile("brakeTorque = 2.5\nlatReactionFrontFWD = -1\n");
    TweakVariable early("brakeTorque", 1.0);
    EXPECT_DOUBLE_EQ(early, 1.0);
    // The path differs from the written file in its separator and its case, and must still find
    // it.
    TweakRegistry::Instance().Load("GameData\\DEFTWEAK.gdb");
    EXPECT_DOUBLE_EQ(early, 2.5);
    // Declared after the load, as a function-level static is: filled at once.
    TweakVariable late("latReactionFrontFWD", 1.0);
    EXPECT_DOUBLE_EQ(late, -1.0);
}

TEST_F(TweakTest, ADestroyedValueLeavesTheRegistry)
{
    TweakRegistry& registry = TweakRegistry::Instance();
    const size_t before = registry.GetVariables().size();
    TweakVariable kept("kept", 1.0);
    {
        TweakVariable gone("gone", 1.0);
        EXPECT_EQ(registry.GetVariables().size(), before + 2);
    }
    // A fatal check, because calling back() on an empty list would be undefined.
    ASSERT_EQ(registry.GetVariables().size(), before + 1);
    EXPECT_EQ(registry.GetVariables().back(), &kept);
    WriteTweakFile("gone = 3\n");
    registry.Load("GameData/DefTweak.gdb"); // must not touch the destroyed value
    // The file has no entry for this name, so loading leaves the default.
    EXPECT_DOUBLE_EQ(kept, 1.0);
}

} // namespace
