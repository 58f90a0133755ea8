// The player's pit presets: the record, the list's operations and the preset file in its
// current and its legacy form.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/pitpreset.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// Checks the player's presets from one record up to the file on disk. Some tests build lists in
// memory and change them through the preset pointers the list returns. Others save and load under
// the user directory, which comes from the base fixture along with the rest of the program state.
// The stop estimate at the end is a plain calculation and needs no fixture.
class PitPresetTest : public testing_support::ProgramTest {
protected:
    // The stream is a temporary, so the text is flushed and the file closed before the call
    // returns and a test can load it at once. A stream creates no folders, so `relative` must lie
    // in one that exists.
    void WriteUserFile(const std::string& relative, const std::string& text)
    {
        std::ofstream(UserDir() + "/" + relative) << text;
    }
};

TEST_F(PitPresetTest, ANewPresetHasItsNineUnmarkedEntriesAndAShortName)
{
    PitPreset preset;
    std::vector<int> kinds;
    for (const PitPreset::Entry& entry : preset.entries) {
        kinds.push_back(entry.kind);
        EXPECT_EQ(entry.marked, 0);
        EXPECT_EQ(entry.value, 0.0f);
    }
    // Comparing whole vectors fixes the order as well as the set. Kinds 2 and 3 have no entry, so
    // a lookup gives null, and asking for the mark of an unknown kind such as 11 gives false.
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(preset.GetEntry(2), nullptr);
    EXPECT_FALSE(preset.IsMarked(11));
    preset.SetName(std::string(40, 'x'));
    EXPECT_EQ(preset.GetName(), std::string(32, 'x'));
}

TEST_F(PitPresetTest, TheFileNameIsTheCarClassInCapitalsWithOtherCharactersMadeUnderscores)
{
    EXPECT_EQ(PitPresetList::FileName("Touring-cup a"), "PitMenuPresets/PRESET_TOURING_CUP_A.ppf");
    // The two dots and the slash each become an underscore after the one in "PRESET_", so a class
    // name can't lead out of the presets folder.
    EXPECT_EQ(PitPresetList::FileName("../x"), "PitMenuPresets/PRESET____X.ppf");
}

TEST_F(PitPresetTest, PresetsComeBackFromTheirFileAsTheyWereSaved)
{
    PitPresetList list;
    for (const char* name : {"AUTO", "Long stop", "Spare"}) {
        auto preset = std::make_unique<PitPreset>();
        preset->SetName(name);
        preset->description = std::string(name) + " stop";
        list.Add(std::move(preset));
    }
    list.Get(1)->Mark(kPitLineFuel);
    // 42.25 is exact in a float and lies halfway between 42.2 and 42.3. The lower value is
    // expected back, so a writer that rounds halves up would fail here.
    list.Get(1)->SetValue(kPitLineFuel, 42.25f);
    list.Get(1)->Mark(kPitLineWheelRearRight);
    list.Get(1)->SetValue(kPitLineWheelRearRight, 2.0f);
    list.Deactivate(list.Get(2));
    ASSERT_TRUE(list.Save(UserDir(), "Touring-cup a"));

    PitPresetList loaded;
    ASSERT_TRUE(loaded.Load(UserDir(), "Touring-cup a"));
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.ActiveCount(), 2);
    EXPECT_TRUE(loaded.Get(0)->IsAuto());
    const PitPreset& stop = *loaded.Find("Long stop");
    EXPECT_EQ(stop.description, "Long stop stop");
    EXPECT_TRUE(stop.IsMarked(kPitLineFuel));
    EXPECT_FLOAT_EQ(stop.GetValue(kPitLineFuel), 42.2f); // kept with one decimal
    EXPECT_TRUE(stop.IsMarked(kPitLineWheelRearRight));
    EXPECT_FLOAT_EQ(stop.GetValue(kPitLineWheelRearRight), 2.0f);
    EXPECT_FALSE(stop.IsMarked(kPitLineWheelFrontLeft));
    EXPECT_FALSE(loaded.Find("Spare")->active);

    // No presets: a file without a version, which reads back as none.
    PitPresetList().Save(UserDir(), "Empty");
    std::ifstream file(UserDir() + "/" + PitPresetList::FileName("Empty"));
    // A file that failed to open would also give a text without "Version", so the check below
    // means something only once the file is known to exist.
    ASSERT_TRUE(file.good());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Version"), std::string::npos);
    // The list still holds the three presets loaded above, so a count of 0 shows that a load
    // replaces the old contents.
    ASSERT_TRUE(loaded.Load(UserDir(), "Empty"));
    EXPECT_EQ(loaded.Count(), 0);
    // No file at all: no presets, and the load still succeeds.
    EXPECT_TRUE(loaded.Load(UserDir(), "Missing"));
    EXPECT_EQ(loaded.Count(), 0);
}

TEST_F(PitPresetTest, TheActiveListMovesWithoutWrappingAndSwapsWholePresets)
{
    PitPresetList list;
    for (const char* name : {"A", "B"}) {
        auto preset = std::make_unique<PitPreset>();
        preset->SetName(name);
        list.Add(std::move(preset));
    }
    EXPECT_FALSE(list.Previous());
    EXPECT_TRUE(list.Next());
    EXPECT_EQ(list.Current()->GetName(), "B");
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(list.Current()->GetName(), "B");

    // The mark, the description and the active flag are made to differ between A and B, so the
    // swap shows whether each one travels with its name.
    list.Get(0)->Mark(kPitLineSuspension);
    list.Get(0)->description = "first";
    list.Deactivate(list.Get(1));
    PitPresetList::Swap(*list.Get(0), *list.Get(1));
    EXPECT_EQ(list.Get(0)->GetName(), "B");
    EXPECT_FALSE(list.Get(0)->active);
    EXPECT_FALSE(list.Get(0)->IsMarked(kPitLineSuspension));
    EXPECT_EQ(list.Get(1)->GetName(), "A");
    EXPECT_EQ(list.Get(1)->description, "first");
    EXPECT_TRUE(list.Get(1)->IsMarked(kPitLineSuspension));

    PitPreset stranger;
    EXPECT_FALSE(list.Delete(&stranger));
    EXPECT_TRUE(list.Delete(list.Get(0)));
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(PitPresetTest, ALegacyFileReadsItsWheelCodesAndOldNumbers)
{
    // Here type 4 carries a wheel code and type 5 the value for the wheels it picks: code 5 with
    // value 3 marks both front wheels at 3. Numbering has a gap after PRESET_1, which ends the
    // reading, so PRESET_3 is left out and the count is 2.
    WriteUserFile("legacy.ppf", "PRESET_0\n{\nname=Old\nactive=1\ndesc=From before\n"
                                "item\n{\ntype=4\nmarked=1\nvalue=5\n}\n"
                                "item\n{\ntype=5\nvalue=3\n}\n"
                                "item\n{\ntype=6\nmarked=1\nvalue=1\n}\n"
                                "item\n{\ntype=3\nmarked=1\nvalue=1\n}\n}\n"
                                "PRESET_1\n{\nname=Unmarked wheels\n"
                                "item\n{\ntype=4\nmarked=0\nvalue=0\n}\n"
                                "item\n{\ntype=5\nvalue=2\n}\n"
                                "item\n{\ntype=4\nmarked=1\nvalue=1e30\n}\n"
                                "item\n{\ntype=1\nmarked=1\nvalue=nan\n}\n}\n"
                                "PRESET_3\n{\nname=Never read\n}\n");
    PitPresetList list;
    ASSERT_TRUE(list.LoadFile(UserDir() + "/legacy.ppf"));
    ASSERT_EQ(list.Count(), 2);
    const PitPreset& old = *list.Get(0);
    EXPECT_EQ(old.GetName(), "Old");
    EXPECT_EQ(old.description, "From before");
    for (int kind : {kPitLineWheelFrontLeft, kPitLineWheelFrontRight}) {
        EXPECT_TRUE(old.IsMarked(kind));
        EXPECT_FLOAT_EQ(old.GetValue(kind), 3.0f);
    }
    EXPECT_FALSE(old.IsMarked(kPitLineWheelRearLeft));
    EXPECT_TRUE(old.IsMarked(kPitLineFrontWing));
    EXPECT_EQ(old.GetEntry(3), nullptr);

    const PitPreset& second = *list.Get(1);
    // Neither the unmarked code 0 nor 1e30, far beyond any integer code, picks a wheel, so the
    // type 5 value of 2 reaches none of them.
    for (int kind = kPitLineWheelFrontLeft; kind <= kPitLineWheelRearRight; ++kind) {
        EXPECT_FALSE(second.IsMarked(kind)) << kind;
        EXPECT_EQ(second.GetValue(kind), 0.0f) << kind;
    }
    EXPECT_TRUE(second.IsMarked(kPitLineFuel));
    // The "nan" is read as 0 while the line keeps its mark.
    EXPECT_EQ(second.GetValue(kPitLineFuel), 0.0f);
}

} // namespace

namespace {

TEST(PitStopEstimateTest, TheMenusEstimateFromItsMarkedLines)
{
    const struct {
        float fuel;
        int wheels;
        float other;
        const char* text;
    } cases[] = {
        {8.0f, 0, 30.0f, "PIT STOP EST: 42s"}, // fuel and the front wing
        {0.0f, 3, 0.0f, "PIT STOP EST: 15s"},  // three wheels alone
        {8.0f, 2, 0.0f, "PIT STOP EST: 12s"},  // fuel and two wheels
        {0.0f, 0, 0.0f, "PIT STOP EST: 0s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPitStopEstimate(EstimatePitStop(c.fuel, c.wheels, c.other, 6.0f)), c.text);
}

} // namespace
