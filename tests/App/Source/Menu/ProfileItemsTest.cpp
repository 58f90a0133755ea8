// The profile items: every ".PLR" file below the user folder, sorted by its upper-cased
// name and shown with its escapes decoded; the profile list that marks the current
// player, and the profile spin box that wraps at both ends and saves the profile it
// leaves before loading the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/profileitems.h"
#include "App/Source/Profile/plrfile.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Each case writes profile folders to disk first and then lets a scan, Init or a page entry read
// them, since a profile added later is not seen until the next page entry. Expected results come
// from the sorted order of the names, not the order of creation. The cases with a loaded player go
// through the global gPlayerFile, which the spin boxes change as they step, so the name it holds
// after a step shows which profile was loaded.
class ProfileItemsTest : public widget_test::WidgetTest {
protected:
    void AddProfile(const std::string& name)
    {
        // The file sits in a folder of its own name, as in "Bo/Bo.PLR". It is created empty, which
        // is enough to be listed and lets a later size above zero prove that a save took place.
        const fs::path folder = fs::path(gConfig.GetUserPath(0)) / name;
        fs::create_directories(folder);
        std::ofstream(folder / (name + ".PLR")) << "";
    }

    static std::vector<std::string> Shown(const ProfileItems& profiles)
    {
        std::vector<std::string> names;
        for (const auto& item : profiles.items)
            names.emplace_back(item->GetShownText());
        return names;
    }
};

TEST_F(ProfileItemsTest, ProfilesSortByTheirUpperCasedNamesAndShowTheirEscapesDecoded)
{
    // The mixed case is deliberate: plain byte order would give A, My, b, c, while comparing
    // upper-cased names puts b and c before MY+~20NAME.
    for (const char* name : {"b", "A", "My+~20Name", "c"})
        AddProfile(name);
    ProfileItems profiles;
    profiles.Scan(nullptr);
    EXPECT_EQ(Shown(profiles), (std::vector<std::string>{"A", "b", "c", "My Name"}));
    ASSERT_EQ(profiles.items.size(), 4u);
    // The sort key keeps the escape undecoded; "+~20" becomes a space in the shown text alone.
    EXPECT_STREQ(profiles.items[3]->GetSortKey(), "MY+~20NAME");
    EXPECT_STREQ(profiles.items[0]->GetItemText(), "");
    EXPECT_NE(std::string(profiles.items[1]->GetProfilePath()).find("b.PLR"), std::string::npos);
}

TEST_F(ProfileItemsTest, EqualNamesPutTheLaterItemFirst)
{
    std::vector<std::unique_ptr<Options_ProfileData>> items;
    // Both "Same" and "same" have the key SAME, so the sort must settle a tie. The paths are plain
    // strings here and no file is needed.
    for (const char* path : {"x\\one\\Same.PLR", "x\\two\\same.PLR", "x\\Alpha.PLR"}) {
        items.push_back(std::make_unique<Options_ProfileData>());
        items.back()->SetProfile(path, nullptr);
    }
    ProfileItems::MergeSort(items);
    std::vector<std::string> paths;
    for (const auto& item : items)
        paths.emplace_back(item->GetProfilePath());
    // The tie comes out reversed, two before one, so replacing MergeSort with a stable sort would
    // change the order.
    EXPECT_EQ(paths, (std::vector<std::string>{"x\\Alpha.PLR", "x\\two\\same.PLR", "x\\one\\Same.PLR"}));
}

TEST_F(ProfileItemsTest, TheListShowsEveryProfileAndMarksTheCurrentPlayer)
{
    for (const char* name : {"Zed", "Anna", "Bo"})
        AddProfile(name);
    // The player has to be loaded before the page is entered, because that is when the list looks
    // for the current one: Bo is index 1 of Anna, Bo, Zed.
    ASSERT_EQ(gPlayerFile.Load("Bo"), 0);
    auto* list = Place(new Options_ProfileList(), 0, 120, 0, 200);
    list->OnPageEnter();
    ASSERT_EQ(list->GetRowCount(), 3);
    EXPECT_STREQ(list->GetRowText(0), "Anna");
    EXPECT_STREQ(list->GetRowText(2), "Zed");
    EXPECT_EQ(list->GetProfiles().current, 1);
}

TEST_F(ProfileItemsTest, TheSpinBoxWrapsAndSavesTheProfileItLeaves)
{
    for (const char* name : {"Anna", "Bo", "Zed"})
        AddProfile(name);
    ASSERT_EQ(gPlayerFile.Load("Zed"), 0);
    auto* box = Place(new Options_PlayerProfileSelect(382), 0, 30, 0, 200);
    box->Init();
    EXPECT_EQ(box->GetSelectedIndex(), 2);
    EXPECT_STREQ(box->GetText(), "Zed");

    // An argument of 1 steps forward, from index 2 of three back round to 0.
    box->StepValue(1);
    EXPECT_EQ(box->GetSelectedIndex(), 0);
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Anna");
    EXPECT_STREQ(box->GetText(), "Anna");
    EXPECT_GT(fs::file_size(fs::path(gConfig.GetUserPath(0)) / "Zed" / "Zed.PLR"), 0u);

    // An argument of 0 steps backward, so index 0 wraps to 2.
    box->StepValue(0);
    EXPECT_EQ(box->GetSelectedIndex(), 2);
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Zed");

    // A profile made meanwhile is listed when the page is entered again.
    AddProfile("Cy");
    // Cy sorts between Bo and Zed, so the selection moves from 2 to 3 to stay on the loaded
    // profile.
    box->OnPageEnter();
    EXPECT_EQ(box->GetProfiles().items.size(), 4u);
    EXPECT_EQ(box->GetSelectedIndex(), 3);
}


TEST_F(ProfileItemsTest, TheIconSpinBoxLoadsTheProfileOfItsIconAndSavesTheOneItLeaves)
{
    for (const char* name : {"Bo", "Anna"})
        AddProfile(name);
    auto* box = Place(new Options_ProfileSelectIconSpinbox(), 0, 30, 0, 200);
    box->Init();
    // No profile folder holds an icon of its own.
    EXPECT_EQ(box->GetIconNames(), (std::vector<std::string>(2, Options_ProfileSelectIconSpinbox::kDefaultIcon)));
    // Nothing is loaded by the case itself: Init leaves Anna loaded, the first in sorted order
    // although Bo was created first.
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Anna");
    EXPECT_STREQ(box->GetCaption1().CStr(), "Anna");

    box->StepValue(1);
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Bo");
    EXPECT_STREQ(box->GetCaption1().CStr(), "Bo");
    EXPECT_GT(fs::file_size(fs::path(gConfig.GetUserPath(0)) / "Anna" / "Anna.PLR"), 0u);
    EXPECT_EQ(Options_ProfileSelectIconSpinbox::ProfileNameOf("x\\Bo\\Bo.PLR"), "Bo");
}

} // namespace
