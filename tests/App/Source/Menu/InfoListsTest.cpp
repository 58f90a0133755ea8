// The prose lists: loading text lines, the info markup's tags, the help's sections and
// fallbacks, the ordinals, the book index's chapter titles and the filtered vehicles'
// classes two to a row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/infolists.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Checks how text files, the season and the game database become the rows of the prose lists. Most
// tests place a list, feed it lines or files, trigger it through Render or a page or row event,
// and compare the complete rows, so an extra row fails as surely as a missing one. Some lists read
// shared globals such as gPlayerFile and gGameDatabase, which a test fills before it triggers the
// list. The ordinal and chapter title tests call plain functions and place nothing.
class InfoListsTest : public widget_test::WidgetTest {
protected:
    template <typename G>
    G* Put(G* gizmo)
    {
        // Gives the list an area before use and returns it in its own type, so a test can create,
        // place and keep it in one statement.
        Place(gizmo, 100, 400, 0, 1000);
        return gizmo;
    }
};

TEST_F(InfoListsTest, LinesAreCutAtTheirCarriageReturnAndEmptyLinesKeptAsABang)
{
    // With a limit of 10 the last line keeps "Third line", which is exactly ten characters. The
    // middle line holds only its carriage return and becomes "!".
    WriteContentFile("GameData/info.txt", "First\r\n\r\nThird line that is long\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadTextLines("GameData\\info.txt", 10, &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"First", "!", "Third line"}));
    // A failed load also empties the vector, so the three lines of the earlier load cannot be
    // taken for the missing file's.
    EXPECT_FALSE(LoadTextLines("GameData\\missing.txt", 10, &lines));
    EXPECT_TRUE(lines.empty());
}

TEST_F(InfoListsTest, TheMarkupPlacesLogosAndHeadersAndATagAtTheEndAddsNothing)
{
    auto* info = Put(new Options_SelBoxInfo(821));
    // A logo tag takes the following line as its argument and both form one row. Tags match in any
    // case and come out in upper case. The closing header tag has no line after it, so it yields
    // no row.
    info->SetLines({"<LOGO>", "car.tga", "Plain words", "!", "<logo_center>", "flag.tga", "<HEADER>"});
    info->Render();
    EXPECT_EQ(Rows(*info), (std::vector<std::string>{"<LOGO>car.tga", "Plain words", "!", "<LOGO_CENTER>flag.tga"}));

    // The info file of a game database is its name with ".txt" in the data folder.
    gPlayerFile[pf::GDB].Set("Touring.gdb");
    char name[256];
    info->GetTextFileName(name, sizeof name);
    EXPECT_EQ(std::string(name), gConfig.seasonDir + "Touring.txt");
}

TEST_F(InfoListsTest, TeamPositionsFollowTheRunningSeasonsStandings)
{
    auto* info = Put(new Options_SelBoxInfo(821));
    info->SetLines({"<TEAM_POSITION>", "<CAT_TEAM_POSITION>"});
    info->Render();
    EXPECT_TRUE(Rows(*info).empty()); // no season: no rows

    // The profile has to exist before a season is put into its career.
    ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    Season* season = gPlayerFile.career.GetSeason();
    season->status = 2;
    // Without vehicles every entry is of the same make and team, so the player's team
    // leads with the points of all.
    season->player.active = true;
    // The team's totals add the player and the entry: 25 + 18 gives 43 points, and 7 + 5 gives 12
    // in the category.
    season->player.seasonPoints = 25.0f;
    season->player.categorySeasonPoints = 7.0f;
    season->player.categoryIndex = 0;
    season->entries[0].active = true;
    season->entries[0].seasonPoints = 18.0f;
    season->entries[0].categorySeasonPoints = 5.0f;
    season->entries[0].categoryIndex = 0;
    info->Render();
    EXPECT_EQ(Rows(*info), (std::vector<std::string>{"Team Position: 1st, 43 points",
                                                     "Category Team Position: 1st, 12 points"}));

    // A player outside every category has no category row.
    season->player.categoryIndex = -1;
    // Drops the rows of the previous Render, so the comparison sees only what the changed category
    // index produces.
    info->ClearRows();
    info->Render();
    EXPECT_EQ(Rows(*info), std::vector<std::string>{"Team Position: 1st, 43 points"});
}

TEST_F(InfoListsTest, AChosenTheoryReplacesTheGameDatabasesDrivingSchoolSection)
{
    WriteContentFile("GameData/DrivingSchool/Basics.dst", "Filter=BA\nNote=first\n");
    WriteContentFile("GameData/DrivingSchool/Racing.dst", "Filter=RC\n");
    for (const char* lesson : {"BA1.ds", "BA2.ds", "RC1.ds"})
        WriteContentFile(std::string("GameData/DrivingSchool/") + lesson, "");
    auto* theory = Put(new Options_DrivingSchoolTheoryList());
    theory->OnPageEnter();
    ASSERT_EQ(Rows(*theory), (std::vector<std::string>{"Basics", "Racing"}));

    // Finds the section afresh on each call, because choosing a theory replaces it and a kept node
    // could be gone.
    auto child = [](const char* key) -> std::string {
        const ConfigNode* section = gGameDatabase.Find("DrivingSchool");
        const ConfigNode* node = section ? section->FindChild(key) : nullptr;
        return node ? node->GetValue() : "<none>";
    };
    theory->OnRowSelected("Basics", nullptr, nullptr, nullptr);
    EXPECT_EQ(child("Filter"), "BA");
    EXPECT_EQ(child("Note"), "first");
    EXPECT_STREQ(theory->GetLessonFilter(), "BA");
    // The filter BA matches BA1.ds and BA2.ds but not RC1.ds.
    EXPECT_EQ(theory->GetLessonFileCount(), 2);

    // The next choice leaves nothing of the first behind.
    theory->OnRowSelected("Racing", nullptr, nullptr, nullptr);
    EXPECT_EQ(child("Filter"), "RC");
    EXPECT_EQ(child("Note"), "<none>");
    EXPECT_EQ(theory->GetLessonFileCount(), 1);
}

TEST_F(InfoListsTest, HelpFallsBackToTheGeneralSectionAndThenToNoHelp)
{
    auto* help = Put(new Options_SelBoxHelp());
    // A section runs from its bracketed name to [END]. The page name matches in any case, and the
    // header tag itself gives no row.
    help->SetLines({"[PAGE A]", "About A", "[END]", "[GENERAL]", "<HEADER>", "Everywhere", "[END]"});
    help->Render("page a");
    EXPECT_EQ(Rows(*help), (std::vector<std::string>{"About A"}));
    help->Render("PAGE B");
    EXPECT_EQ(Rows(*help), (std::vector<std::string>{"Everywhere"}));

    help->SetLines({"[PAGE A]", "About A"});
    help->Render("PAGE B");
    EXPECT_EQ(Rows(*help), (std::vector<std::string>{"No Help available"}));
    // No lines and no page name at all still end in the fallback row.
    help->SetLines({});
    help->Render(nullptr);
    EXPECT_EQ(Rows(*help), (std::vector<std::string>{"No Help available"}));
}

TEST_F(InfoListsTest, OrdinalsTakeTheirSuffixFromTheTable)
{
    // 11 to 13 take "th", although 21 to 23 follow their last digit.
    struct Case {
        int number;
        const char* text;
    } cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"},
                 {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"},
                 {63, "63rd"}, {71, "71th"}, {101, "101th"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatOrdinal(c.number), c.text);
}

TEST_F(InfoListsTest, TheBookIndexNamesChaptersWithoutTheirNumber)
{
    EXPECT_EQ(Options_SelBoxBookIndex::ChapterTitle("01_Braking.txt"), "Braking");
    // A name without a chapter number gives an empty title, not its stem.
    EXPECT_EQ(Options_SelBoxBookIndex::ChapterTitle("ab.txt"), "");
}

TEST_F(InfoListsTest, FilteredVehiclesShowTheirClassesTwoToARow)
{
    auto* vehicles = Put(new Options_ScrollboxFilteredVehicles());
    // The second GT is dropped and first appearance sets the order. Three classes remain, so the
    // last row holds one; a tab parts the two in a full row.
    vehicles->FillClasses({"GT", "Touring", "GT", "Cup"});
    EXPECT_EQ(Rows(*vehicles), (std::vector<std::string>{"GT\tTouring", "Cup"}));
    vehicles->FillClasses({"GT", "Touring", "Cup", "Prototype"});
    EXPECT_EQ(Rows(*vehicles), (std::vector<std::string>{"GT\tTouring", "Cup\tPrototype"}));
}

} // namespace
