// The lists of prose, the book, the help and the lists that feed them.
#include "App/Source/Menu/infolists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/progress.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/FileList.h"
#include "Framework/Vfs.h"
#include "Platform/Window/Window.h"
#include "App/Source/Frame/osman.h"

namespace tarn {

namespace {
// The lists find one another by these type names at the moment of use instead of holding pointers.
// A list that is not found is treated as one with nothing selected.
constexpr const char* kLessonList = "APP_Unique_Selbox_DrivingSchoolFileList";
constexpr const char* kTheoryList = "APP_Unique_Selbox_DrivingSchoolTheoryList";
constexpr const char* kSchoolSection = "DrivingSchool";
// The lessons are driven in the full simulation's cars.
constexpr const char* kSchoolVehicleFilter = "AND: SIM_FULL";

const char* InfolistsT(const char* key) { return Dictionary::Translate(key); }

// The name cut at its last "." with ".txt" appended.
std::string TextFileOf(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".txt";
}

// A folder that isn't empty comes back with a separator at its end, so callers can append a file
// name directly. An empty setting stays empty, which leaves the appended name relative instead of
// turning it into a path from the root.
std::string DataFolder()
{
    std::string folder = gConfig.seasonDir;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder;
}

std::string LessonFolder()
{
    std::string folder;
    DrivingSchool::GetLessonFolder(folder);
    return folder;
}

// The selected row's name of a unique list; "" without one.
std::string SelectedNameOf(const char* typeName)
{
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>(typeName);
    const char* name = list ? list->GetSelectedName() : nullptr;
    return name ? name : "";
}

// The lesson chosen in the lesson list, without its extension.
std::string SelectedLesson()
{
    // The row name is the lesson's file name with its extension. The progress records are asked by
    // the name without it, the same form in which OnRowSelected of the lesson list passes a lesson
    // on.
    std::string name = SelectedNameOf(kLessonList);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string MinutesAndSeconds(double seconds)
{
    const int minutes = static_cast<int>(seconds / 60.0);
    char text[48];
    // The width of 6 with leading zeros keeps two digits before the point: 65.25 seconds become
    // "1:05.250".
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

// The unescaped file name, or the name itself when it holds no escapes.
std::string Unescaped(const char* fileName)
{
    char plain[256];
    return UnescapeFileName(fileName, plain, sizeof plain) ? std::string(plain) : std::string(fileName);
}

std::string WithoutExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
} // namespace

std::string FormatOrdinal(int number)
{
    const char* suffix = "th";
    // 11, 12 and 13 are left out of the lists on purpose of grammar and keep "th", which a test of
    // the last digit alone would get wrong. The suffix itself goes through the dictionary, so a
    // language can supply its own.
    switch (number) {
    case 1: case 21: case 31: case 41: case 51: case 61: suffix = "st"; break;
    case 2: case 22: case 32: case 42: case 52: case 62: suffix = "nd"; break;
    case 3: case 23: case 33: case 43: case 53: case 63: suffix = "rd"; break;
    default: break;
    }
    return std::to_string(number) + InfolistsT(suffix);
}

// Cuts the text at each newline, drops a carriage return with whatever follows it on that line,
// and shortens the line to maxLength. An empty line is stored as "!", so no entry is ever empty:
// "ab\r\n\r\ncd" gives "ab", "!" and "cd". A newline at the very end adds no further entry. The
// text needs no terminating zero, because size alone bounds the reading.
void SplitTextLines(const char* text, size_t size, size_t maxLength, std::vector<std::string>* lines)
{
    lines->clear();
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + start, end - start);
        const size_t cr = line.find('\r');
        if (cr != std::string::npos)
            line.resize(cr);
        if (line.size() > maxLength)
            line.resize(maxLength);
        lines->push_back(line.empty() ? std::string("!") : line);
        start = end + 1;
    }
}

// The lines are cleared before the load is tried, so a missing file or an empty name leaves an
// empty list and not the previous text. The loaded buffer belongs to this function, which frees it
// once the lines have been copied out.
bool LoadTextLines(const char* fileName, size_t maxLength, std::vector<std::string>* lines)
{
    lines->clear();
    size_t size = 0;
    char* text = fileName && *fileName ? VfsLoadFile(fileName, &size) : nullptr;
    if (!text)
        return false;
    SplitTextLines(text, size, maxLength, lines);
    std::free(text);
    return true;
}

// ---------------------------------------------------------------------------------------
// Info texts
// ---------------------------------------------------------------------------------------

Options_SelBoxInfo::Options_SelBoxInfo(int32_t infoKind) : kind(infoKind) {}

// Builds the path of the text that belongs to the current choice, where kind decides which list or
// player record names it. With nothing chosen, or with a kind not listed here, the result is "",
// which LoadTextLines turns down without touching the disk. Update calls this repeatedly to notice
// a changed choice, so it must give the same string for the same selection.
void Options_SelBoxInfo::GetTextFileName(char* buffer, int size)
{
    std::string source;
    std::string folder = DataFolder();
    switch (kind) {
    case 821: source = gPlayerFile[pf::GDB].Get(); break;
    case 822: source = SelectedNameOf("APP_Unique_Selbox_ChampionshipOfficial"); break;
    case 823: source = SelectedNameOf("APP_Unique_Selbox_ChampionshipCustom"); break;
    case 886:
        folder = LessonFolder();
        source = SelectedNameOf(kLessonList);
        break;
    case 887: {
        folder = gConfig.drivingSchoolDir;
        auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>(kTheoryList);
        // The theory list adds its rows with a text alone and no separate name, so the visible
        // text is what identifies the file here.
        const char* text = list ? list->GetSelectedText() : nullptr;
        source = text ? text : "";
        break;
    }
    default: break;
    }
    // The joined string is a temporary that lives until snprintf returns, so its pointer is valid
    // for the copy. A path longer than the buffer is cut.
    std::snprintf(buffer, size_t(size), "%s", source.empty() ? "" : (folder + TextFileOf(source)).c_str());
}

void Options_SelBoxInfo::GetLogoArchive(char* buffer, int size)
{
    if (kind == 75 || kind == 886 || kind == 887)
        std::snprintf(buffer, size_t(size), "%sDrivingSchool.ZRK", gConfig.drivingSchoolDir.c_str());
    else
        std::snprintf(buffer, size_t(size), "%sListAssets.ZRK", DataFolder().c_str());
}

bool Options_SelBoxInfo::Load(const char* fileName)
{
    // The name is remembered even when the load fails. Otherwise Update would see a difference
    // each time and try the same missing file again and again.
    loadedName = fileName ? fileName : "";
    return LoadTextLines(fileName, kMaxLine, &lines);
}

// Only the lines are loaded here; the rows are made from them in OnPageEnter.
void Options_SelBoxInfo::Init()
{
    Options_ScrollingSelect::Init();
    SetSelectMode(false);
    char name[512];
    GetTextFileName(name, sizeof name);
    Load(name);
}

// The rows are rebuilt on each entry even if the file is the same, since many tags show progress,
// medals or season standings that may have changed while another page was open.
void Options_SelBoxInfo::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
    rowsAdded = 0;
    firstVisible = 0;
    Render();
}

void Options_SelBoxInfo::Update()
{
    Options_ScrollingSelect::Update();
    char name[512];
    GetTextFileName(name, sizeof name);
    // The file follows selections made in other lists, so a change is found by comparing names. An
    // unchanged name costs no reload and leaves the scroll position alone.
    if (loadedName != name) {
        Load(name);
        ClearRows();
        rowsAdded = 0;
        firstVisible = 0;
        Render();
    }
}

// Turns the loaded lines into rows. A tag counts only when it fills its whole line, in any case;
// some tags take the following line as their argument, others are replaced by values from the
// profile or the season, and every other line is wrapped as prose. A tag that has nothing to show
// adds no row. The old rows are not cleared here, so callers do that first.
void Options_SelBoxInfo::Render()
{
    const PlayerProgress& progress = gPlayerFile.progress;
    const char* font1 = GetFont1Name();
    const char* font2 = GetFont2Name();
    const char* font3 = GetFont3Name();
    std::string font = font1 ? font1 : "";
    auto row = [&](const std::string& text) { AddRow(text.c_str(), nullptr, font.c_str()); };
    auto logo = [&](const char* tag, const std::string& picture) { row(std::string(tag) + picture); };
    auto twoWords = [&](const char* label, const std::string& value) { row(std::string(InfolistsT(label)) + " " + value); };
    const std::string lesson = SelectedLesson();
    auto* theory = Options_Screens::FindUniqueGizmoAs<Options_DrivingSchoolTheoryList>(kTheoryList);
    const std::string custom = SelectedNameOf("APP_Unique_Selbox_ChampionshipCustom");
    // The player's entry is looked up only in season status 2, the one shown below as
    // "In-Progress". In any other state it is null, and the tags for position and category leave
    // their rows out.
    const SeasonEntry* player = Season::GetStatus() == 2 ? Season::GetPlayerEntry() : nullptr;

    for (size_t i = 0; i < lines.size(); ++i) {
        if (GetRowCount() > 0 && font1)
            SetRowFont(0, font1);
        const std::string& line = lines[i];
        const char* tag = line.c_str();
        const bool hasNext = i + 1 < lines.size();
        // Taking the argument moves the loop's own index, so that line is not handled a second
        // time as prose. It must be called only when hasNext is true, or it would read past the
        // last line.
        auto next = [&]() -> const std::string& { return lines[++i]; };
        if (!strcasecmp(tag, "<LOGO>") || !strcasecmp(tag, "<LOGO_RIGHT>") || !strcasecmp(tag, "<LOGO_CENTER>")) {
            // The row names the tag as the list draws it, whatever its case in the file.
            const char* canonical = !strcasecmp(tag, "<LOGO>")         ? "<LOGO>"
                                    : !strcasecmp(tag, "<LOGO_RIGHT>") ? "<LOGO_RIGHT>"
                                                                       : "<LOGO_CENTER>";
            if (hasNext)
                logo(canonical, next());
        } else if (!strcasecmp(tag, "<HEADER>")) {
            if (hasNext)
                AddWrappedText(next().c_str(), font2);
        } else if (!strcasecmp(tag, "<HEADER2>")) {
            if (hasNext) {
                if (GetRowCount() > 0 && font2)
                    SetRowFont(0, font2);
                AddWrappedText(next().c_str(), font3);
            }
        } else if (!strcasecmp(tag, "<SET_FONT>")) {
            // The row helper holds font by reference, so the new font applies to the prose and the
            // rows of all later lines until the next such tag. It goes back to the first font at
            // the next Render.
            if (hasNext)
                font = next().substr(0, 31);
        } else if (!strcasecmp(tag, "<STATUS>")) {
            const int32_t status = progress.GetChallengeResult(lesson.c_str());
            // A lesson whose result is kCompleted has no medal and is reported as failed. A result
            // outside these three values, or no selected lesson, adds no status row.
            if (!lesson.empty() && status == PlayerProgress::kCompleted)
                twoWords("Status:", InfolistsT("FAILED"));
            else if (!lesson.empty() && (status == PlayerProgress::kPassMedal || status == PlayerProgress::kGoldMedal))
                twoWords("Status:", InfolistsT("PASSED"));
        } else if (!strcasecmp(tag, "<BESTTIME>")) {
            const int32_t status = progress.GetChallengeResult(lesson.c_str());
            if (!lesson.empty() && (status == PlayerProgress::kPassMedal || status == PlayerProgress::kGoldMedal))
                twoWords("Best Time:", MinutesAndSeconds(progress.GetChallengeBestTime(lesson.c_str())));
        } else if (!strcasecmp(tag, "<TECHNIQUE_CHALLENGES_COMPLETE>")) {
            if (theory) {
                char text[128];
                // The gold and pass counts are separate, so the completed lessons are their sum: 3
                // gold and 5 passed out of 12 files read "8 / 12". All three numbers cover only
                // the lessons under the theory's filter.
                std::snprintf(text, sizeof text, "%s %d / %d", InfolistsT("Challenges Completed:"),
                              theory->GetGoldCount() + theory->GetPassCount(), theory->GetLessonFileCount());
                row(text);
            }
        } else if (!strcasecmp(tag, "<TECHNIQUE_GOLDENGEARS>") || !strcasecmp(tag, "<TECHNIQUE_GOLDENGEARS_CENTERED>")) {
            const bool centred = !strcasecmp(tag, "<TECHNIQUE_GOLDENGEARS_CENTERED>");
            logo(centred ? "<LOGO_CENTER>" : "<LOGO_RIGHT>", "GoldGear_large.tga");
            row("  ");
            char text[64];
            const int gold = theory ? theory->GetGoldCount() : 0;
            if (centred)
                std::snprintf(text, sizeof text, "            %d", gold);
            else
                std::snprintf(text, sizeof text, "%d  ", gold);
            AddRow(text, centred ? "c" : "r", font.c_str());
        } else if (!strcasecmp(tag, "<TECHNIQUE_GOLD>")) {
            if (!lesson.empty() && progress.GetChallengeResult(lesson.c_str()) == PlayerProgress::kGoldMedal)
                logo("<LOGO_RIGHT>", "GoldGear_large.tga");
        } else if (!strcasecmp(tag, "<CHAMP_ICON>") || !strcasecmp(tag, "<CHAMP_ICON_CENTERED>")) {
            std::string gdb = gPlayerFile[pf::GDB].Get();
            const size_t slash = gdb.find_last_of("\\/");
            if (slash != std::string::npos)
                gdb.erase(0, slash + 1);
            // A name made of spaces alone has no first other character, so the whole of it is
            // erased. Passing npos on without the test would do the same but hide the case.
            gdb.erase(0, gdb.find_first_not_of(' ') == std::string::npos ? gdb.size() : gdb.find_first_not_of(' '));
            logo(!strcasecmp(tag, "<CHAMP_ICON>") ? "<LOGO_RIGHT>" : "<LOGO_CENTER>",
                 DataFolder() + WithoutExtension(gdb) + "_Icon.tga");
        } else if (!strcasecmp(tag, "<TOUNLOCK>")) {
            // Looks for the entry of the championship selected in the custom list and stops there,
            // so at most one entry is reported. With no entry or no selection nothing is added.
            for (const PlayerProgress::Requirement& need : progress.GetRequirements()) {
                if (custom.empty() || strcasecmp(need.name.c_str(), custom.c_str()) != 0)
                    continue;
                const int gold = progress.GetGoldCount();
                // Gold medals count towards the pass total as well. A need of 2 gold and 5 passes
                // is met by 2 gold and 3 passes, since 2 + 3 reaches 5, and the tag then shows
                // nothing. If either part falls short, both thresholds are listed in full, apart
                // from those that are zero.
                if (gold >= need.gold && gold + progress.GetPassCount() >= need.pass)
                    break;
                row(InfolistsT("Driving School status needed to unlock:"));
                char text[128];
                if (need.pass > 0) {
                    std::snprintf(text, sizeof text, "   %s - %d", InfolistsT("Challenges complete"), need.pass);
                    row(text);
                }
                if (need.gold > 0) {
                    std::snprintf(text, sizeof text, "   %s - %d", InfolistsT("Gold Gears"), need.gold);
                    row(text);
                }
                break;
            }
        } else if (!strcasecmp(tag, "<DRIVER_NAME>")) {
            twoWords("Driver Name:", gPlayerFile.GetProfileName());
        } else if (!strcasecmp(tag, "<CHAMP_STATUS>")) {
            const int status = Season::GetStatus();
            const char* word = nullptr;
            // Status 2 and 3 are decided by the season itself. Any other status means that no
            // season is under way or finished, so the word depends on whether the medals unlock
            // the championship.
            if (status == 2) {
                word = "In-Progress";
            } else if (status == 3) {
                const int32_t result = progress.GetChampionshipResult(nullptr);
                word = result == PlayerProgress::kWon || result == PlayerProgress::kPlaced ? "Completed" : "Failed";
            } else {
                const int gold = progress.GetGoldCount();
                // The second number is gold and passes together, the same sum that <TOUNLOCK>
                // compares with the pass threshold, so the two tags work from the same total.
                word = progress.IsChampionshipLocked(gold, gold + progress.GetPassCount(), gPlayerFile[pf::GDB].Get())
                           ? "Locked"
                           : "Open";
            }
            twoWords("Championship Status:", InfolistsT(word));
        } else if (!strcasecmp(tag, "<BEST_FINISH>")) {
            const int32_t best = progress.GetChampionshipBestPos(nullptr);
            if (best > 0) {
                // The ordinal is translated first: the dictionary reuses one buffer.
                const std::string place = FormatOrdinal(best);
                char text[128];
                std::snprintf(text, sizeof text, "%s, %.0f %s", place.c_str(),
                              double(progress.GetChampionshipBestPoints(nullptr)), InfolistsT("points"));
                twoWords("Best Finish:", text);
            }
        } else if (!strcasecmp(tag, "<CHAMP_TROPHY>") || !strcasecmp(tag, "<CHAMP_TROPHY_CENTERED>")) {
            if (progress.GetChampionshipResult(nullptr) == PlayerProgress::kWon)
                logo(!strcasecmp(tag, "<CHAMP_TROPHY>") ? "<LOGO_RIGHT>" : "<LOGO_CENTER>", "trophy_small.tga");
        } else if (!strcasecmp(tag, "<DRIVER_POSITION>") || !strcasecmp(tag, "<CAT_DRIVER_POSITION>")) {
            if (player) {
                const bool category = !strcasecmp(tag, "<CAT_DRIVER_POSITION>");
                const std::string place =
                    FormatOrdinal(category ? player->categoryPointsPosition : player->pointsPosition);
                char text[128];
                std::snprintf(text, sizeof text, "%s, %.0f %s", place.c_str(),
                              double(category ? player->categorySeasonPoints : player->seasonPoints), InfolistsT("points"));
                // A negative category index means the player belongs to no category, so the
                // category row is left out while the overall row still appears.
                if (!category || player->categoryIndex >= 0)
                    twoWords(category ? "Category Position:" : "Position:", text);
            }
        } else if (!strcasecmp(tag, "<CATEGORY>")) {
            if (player && player->categoryIndex >= 0)
                twoWords("Category:", player->categoryName);
        } else if (!strcasecmp(tag, "<NEXT_ROUND>")) {
            if (Season::GetStatus() == 2) {
                if (const CurrentRaceRecord* race = Season::GetCurrentRaceEntry()) {
                    const ConfigNode* entry = RaceSetup::GetSeasonRaceEntry(race->raceId.c_str());
                    // This flag hides the outer string of the same name inside the block. It
                    // chooses which name the race entry is shown by: the venue if the
                    // championship's database name contains "Custom", in exactly that case, and
                    // the track otherwise.
                    const bool custom = std::strstr(gPlayerFile[pf::ChampGDB].Get(), "Custom") != nullptr;
                    const ConfigNode* name = entry ? entry->FindChild(custom ? "VenueName" : "TrackName") : nullptr;
                    if (name)
                        twoWords("Current Event:", name->GetValue());
                }
            }
        } else if (!strcasecmp(tag, "<TEAM_POSITION>") || !strcasecmp(tag, "<CAT_TEAM_POSITION>")) {
            // The standings pages' team is the make overall and the team within a category,
            // as in the season summary.
            const Season* season = gPlayerFile.career.GetSeason();
            if (player && season) {
                const bool category = !strcasecmp(tag, "<CAT_TEAM_POSITION>");
                const int position = category ? season->GetCategoryTeamPosition(player->GetTeamName(), player->categoryIndex)
                                              : season->GetTeamPosition(player->GetMake());
                const int points = category ? season->GetCategoryTeamPoints(player->GetTeamName(), player->categoryIndex)
                                            : season->GetTeamPoints(player->GetMake());
                // The ordinal is held in its own string before "points" is translated, because
                // both use the dictionary's one buffer.
                const std::string place = FormatOrdinal(position);
                char text[128];
                std::snprintf(text, sizeof text, "%s, %d %s", place.c_str(), points, InfolistsT("points"));
                if (!category || player->categoryIndex >= 0)
                    twoWords(category ? "Category Team Position:" : "Team Position:", text);
            }
        } else {
            AddWrappedText(tag, font.c_str());
        }
    }
}

// The page name comes from the index, which stores it with its folder but without an extension:
// "Basics\01 Braking" becomes "Basics\01 Braking.txt" under the driving school folder. Before a
// page is chosen the result is "", so nothing is loaded.
void Options_SelBoxBook::GetTextFileName(char* buffer, int size)
{
    std::snprintf(buffer, size_t(size), "%s",
                  pageName.empty() ? "" : (gConfig.drivingSchoolDir + TextFileOf(pageName)).c_str());
}

// ---------------------------------------------------------------------------------------
// The book's index
// ---------------------------------------------------------------------------------------

Options_SelBoxBookIndex::Options_SelBoxBookIndex() { SetSelectMode(true); }

// Drops the extension and the first three characters, which serve to order the files: "01
// Braking.txt" is shown as "Braking". A name of three characters or fewer gives an empty title.
std::string Options_SelBoxBookIndex::ChapterTitle(const char* fileName)
{
    std::string title = WithoutExtension(fileName ? fileName : "");
    return title.size() > 3 ? title.substr(3) : std::string();
}

void Options_SelBoxBookIndex::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // The separator is stored in the member, so the test on its last character keeps a second
    // entry from adding another. An empty folder stays empty and means the driving school folder
    // itself.
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    ClearRows();
    FileList files;
    files.Scan("*.txt", false, (gConfig.drivingSchoolDir + folder).c_str(), true);
    files.Sort(FileList::kNameAscending);
    for (bool more = files.First(); more; more = files.Next()) {
        // The row keeps the full name, ordering prefix included, beside the shortened title. The
        // title alone could not lead back to the file.
        const std::string name = folder + WithoutExtension(files.GetFileName());
        AddRow(ChapterTitle(files.GetFileName()).c_str(), nullptr, GetFont1Name(), name.c_str());
    }
    if (GetRowCount() > 0)
        SelectRow(1, true);
}

void Options_SelBoxBookIndex::OnRowSelected(const char*, const char*, const char*, const char* name)
{
    auto* book = Options_Screens::FindUniqueGizmoAs<Options_SelBoxBook>("APP_Unique_Selbox_Book");
    if (!book || !name)
        return;
    // The page name has to be set first, because GetTextFileName builds the path from it.
    // OnPageEnter comes last: it clears the old rows and renders the newly loaded lines from the
    // top.
    book->SetPageName(name);
    char file[512];
    book->GetTextFileName(file, sizeof file);
    book->Load(file);
    book->OnPageEnter();
}

// ---------------------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------------------

bool Options_SelBoxHelp::Load(const char* fileName) { return LoadTextLines(fileName, kMaxLine, &lines); }

// The help file is read once, here. Each later page entry only picks another section out of the
// lines already held.
void Options_SelBoxHelp::Init()
{
    Options_ScrollingSelect::Init();
    SetSelectMode(false);
    Load((DataFolder() + "help.txt").c_str());
    Options_Screens* screens = Options_Screens::Get();
    Render(screens ? screens->GetCurrentPageName() : nullptr);
}

void Options_SelBoxHelp::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    Options_Screens* screens = Options_Screens::Get();
    Render(screens ? screens->GetCurrentPageName() : nullptr);
}

// Adds the rows of one section and returns how many there were, 0 when the header is missing,
// since the second loop then starts past the end. Only a line that is exactly "[END]" closes a
// section; other lines starting with "[" are skipped. Headers can therefore share a text: "[A]",
// "[B]", "text", "[END]" shows "text" for both A and B.
int Options_SelBoxHelp::RenderSection(const std::string& header)
{
    const int before = rowsAdded;
    size_t i = 0;
    while (i < lines.size() && strcasecmp(lines[i].c_str(), header.c_str()) != 0)
        ++i;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[END]")
            break;
        const bool hasNext = i + 1 < lines.size();
        if (!strcasecmp(line.c_str(), "<LOGO>")) {
            if (hasNext)
                AddRow(("<LOGO>" + lines[++i]).c_str(), nullptr, GetFont1Name());
        } else if (!strcasecmp(line.c_str(), "<HEADER>")) {
            if (hasNext)
                AddWrappedText(lines[++i].c_str(), GetFont2Name());
        } else if (!strcasecmp(line.c_str(), "<HEADER2>")) {
            if (hasNext) {
                if (GetRowCount() > 0 && GetFont2Name())
                    SetRowFont(0, GetFont2Name());
                AddWrappedText(lines[++i].c_str(), GetFont3Name());
            }
        } else if (line[0] != '[') {
            AddWrappedText(line.c_str(), GetFont1Name());
        }
    }
    return rowsAdded - before;
}

void Options_SelBoxHelp::Render(const char* pageName)
{
    ClearRows();
    rowsAdded = 0;
    const std::string header = "[" + std::string(pageName && *pageName ? pageName : "MAIN_SIMULATION") + "]";
    // The second call runs only if the page's own section added no rows, and the fallback message
    // only if the general section added none either.
    if (RenderSection(header) == 0 && RenderSection("[GENERAL]") == 0)
        AddRow("No Help available", nullptr, GetFont1Name());
}

// ---------------------------------------------------------------------------------------
// What's new
// ---------------------------------------------------------------------------------------

void Options_SelBoxWhatsNew::Init()
{
    Options_ScrollingSelect::Init();
    SetSelectMode(false);
}

void Options_SelBoxWhatsNew::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
    rowsAdded = 0;
    // Only a web address is handed to the opener: the file is the user's to edit, and
    // anything else would have the system run what it names.
    const std::string& address = gConfig.whatsNewUrl;
    // In full screen the game's window is minimised before the address is opened, so that it does
    // not cover what appears.
    if (IsWebLink(address.c_str())) {
        if (!gConfig.windowedMode)
            plat::MinimizeWindow(gOSMan.GetFrameWindow());
        OpenUrlIfUrl(address.c_str());
    }
    // The page is left again at once, whether or not an address was opened.
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage("MAIN MENU", false);
    for (const std::string& line : lines)
        if (!line.empty() && line[0] != '[')
            AddRow(line.c_str(), nullptr, GetFont1Name());
}

// ---------------------------------------------------------------------------------------
// The driving school's lists
// ---------------------------------------------------------------------------------------

void Options_DrivingSchoolTheoryList::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    const char* chosen = GetSelectedText();
    // The text is copied before ClearRows, because the row it was read from is about to go.
    const std::string remembered = chosen ? chosen : "";
    ClearRows();
    FileList files;
    files.Scan("*.dst", true, gConfig.drivingSchoolDir.c_str(), true);
    files.Sort(FileList::kNameAscending);
    for (bool more = files.First(); more; more = files.Next())
        AddRow(WithoutExtension(Unescaped(files.GetFileName())).c_str());
    int index = -1;
    // FindRow gives an index from 0 while SelectRow counts from 1, so index 4 is selected as row
    // 5. If the remembered file has disappeared, the choice falls back to the first row.
    if (remembered.empty() || !FindRow(remembered.c_str(), &index))
        SelectRow(1, true);
    else
        SelectRow(index + 1, true);
}

// Stores the prefix that lesson files of this theory share and counts medals and files for it. The
// counts are zeroed first, so they never belong to an earlier filter.
void Options_DrivingSchoolTheoryList::SetLessonFilter(const char* filter)
{
    std::snprintf(lessonFilter, sizeof lessonFilter, "%s", filter ? filter : "");
    goldCount = passCount = lessonFileCount = 0;
    // Without this return an empty prefix would make the pattern "*.ds" and count every lesson as
    // part of a theory that has not been chosen.
    if (!lessonFilter[0])
        return;
    const PlayerProgress& progress = gPlayerFile.progress;
    goldCount = progress.CountChallenges(PlayerProgress::kGoldMedal, lessonFilter);
    passCount = progress.CountChallenges(PlayerProgress::kPassMedal, lessonFilter);
    FileList files;
    files.Scan((std::string(lessonFilter) + "*.ds").c_str(), true, gConfig.drivingSchoolDir.c_str(), true);
    lessonFileCount = files.GetCount();
}

// Counts again under the unchanged filter, which brings the medal counts up to date with the
// progress made since.
void Options_DrivingSchoolTheoryList::Refresh()
{
    // SetLessonFilter starts by clearing the counts: it is given a copy of the filter.
    char filter[sizeof lessonFilter];
    // Passing the member directly would have snprintf read and write the same buffer, which is
    // undefined.
    std::snprintf(filter, sizeof filter, "%s", lessonFilter);
    SetLessonFilter(filter);
}

void Options_DrivingSchoolTheoryList::OnRowSelected(const char* text, const char*, const char*, const char*)
{
    // The text becomes part of a path below, so it must be a plain file name without a folder.
    // Otherwise the filter and its counts are emptied and the database section is left as it was.
    if (!text || !IsBareFileName(text)) {
        SetLessonFilter(nullptr);
        return;
    }
    // The chosen theory is the game database's "DrivingSchool" section, which the lesson
    // and the session read later; an earlier choice is replaced whole.
    gGameDatabase.Remove(kSchoolSection);
    ConfigNode* theory = gGameDatabase.AddNode(kSchoolSection, "", kSchoolSection, nullptr);
    gGameDatabase.LoadFile((gConfig.drivingSchoolDir + text + ".dst").c_str(), theory);
    // Gives null both when the section could not be made and when the file lacks the key, so each
    // of the settings below is optional and a missing one leaves the current choice alone.
    auto value = [&](const char* key) -> const char* {
        const ConfigNode* node = theory ? theory->FindChild(key) : nullptr;
        return node ? node->GetValue() : nullptr;
    };
    if (const char* track = value("Track")) {
        RaceSetup::SelectTrackByRaceId(track);
        RaceSetup::StoreTrackInPlayerFile(nullptr);
    }
    if (const char* car = value("Car")) {
        RaceSetup::SelectVehicleByPrefix(car);
        if (const VehicleInfo* vehicle = RaceSetup::GetCurrentVehicle()) {
            // The player file takes the vehicle and its first driver before the filter list is
            // narrowed to the school's cars. SelectByFile comes after Apply because it has to find
            // the vehicle in the list that Apply has just built.
            gPlayerFile[pf::VehicleFile].Set(vehicle->filePath.c_str());
            gPlayerFile[pf::DriverName].Set(vehicle->driver[0]);
            VehicleFilterList& filter = CarClassManager::GetGameFilterList();
            filter.Apply(kSchoolVehicleFilter);
            filter.SelectByFile(vehicle->filePath.c_str());
        }
    }
    // A theory file without this key passes null, which clears the filter and sets the counts to
    // zero.
    SetLessonFilter(value("Filter"));
}

void Options_DrivingSchoolList::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    const char* chosen = GetSelectedText();
    const std::string remembered = chosen ? chosen : "";
    ClearRows();
    auto* theory = Options_Screens::FindUniqueGizmoAs<Options_DrivingSchoolTheoryList>(kTheoryList);
    // The lessons depend on the theory chosen on the other list. If that list is missing or has no
    // filter, the pattern is just "*.ds" and every lesson in the folder is shown.
    const std::string filter = theory ? theory->GetLessonFilter() : "";
    FileList files;
    files.Scan((filter + "*.ds").c_str(), true, LessonFolder().c_str(), true);
    files.Sort(FileList::kNameAscending);
    for (bool more = files.First(); more; more = files.Next()) {
        const std::string name = Unescaped(files.GetFileName());
        const std::string title = WithoutExtension(name);
        // "02 Late Apex.ds" is shown as "Late Apex" but keeps its full file name as the row name,
        // which the info text and SelectedLesson read. The temporary title lasts until AddRow
        // returns.
        AddRow(title.size() > 3 ? title.substr(3).c_str() : "", nullptr, nullptr, name.c_str());
    }
    int index = -1;
    if (remembered.empty() || !FindRow(remembered.c_str(), &index))
        SelectRow(1, true);
    else
        SelectRow(index + 1, true);
}

void Options_DrivingSchoolList::OnRowSelected(const char*, const char*, const char*, const char* name)
{
    const std::string lesson = WithoutExtension(name ? name : "");
    selectionResult = DrivingSchool::SelectLesson(lesson.c_str()) ? 1 : 0;
    // The lesson is asked about observing only if it could be selected; after a failed selection
    // the flag is false.
    observeDisabled = selectionResult && DrivingSchool::IsObserveDisabled(lesson.c_str());
}

// ---------------------------------------------------------------------------------------
// Tracks and vehicles
// ---------------------------------------------------------------------------------------

Options_SelBoxTrack::Options_SelBoxTrack() { SetSelectMode(true); }

// Makes the track stored in the player file current again and selects the row of its venue,
// scrolled to the top of the view. When the venue has no name or no row, the selection and the
// scroll position stay as they are.
void Options_SelBoxTrack::SelectCurrentVenue()
{
    RaceSetup::SelectTrackByFileName(gPlayerFile[pf::TrackFile].Get());
    char venue[128] = {};
    RaceSetup::GetVenueName(venue, sizeof venue);
    int index = -1;
    if (venue[0] && FindRow(venue, &index)) {
        SelectRow(index + 1, false);
        firstVisible = index;
    }
}

void Options_SelBoxTrack::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    RaceSetup::SelectTrackByFileName(gPlayerFile[pf::TrackFile].Get());
    ClearRows();
    std::vector<std::string> raceIds;
    const ConfigNode* order = gGameDatabase.Find("QRLS_2031_SceneOrder");
    // An endurance event takes its tracks from the scene order in the game database, if there is
    // one. Otherwise they come from the track filter, with the indices it cannot supply left out.
    if (gPlayerFile[pf::EnduranceEvent].Get() && order) {
        for (int i = 0; i < order->CountChildren(); ++i)
            raceIds.emplace_back(order->GetChild(i)->GetName());
    } else {
        TrackFilterList tracks;
        tracks.Build();
        for (int i = 0; i < tracks.GetCount(); ++i)
            if (const TrackInfo* track = tracks.SelectAt(i))
                raceIds.emplace_back(track->raceId);
    }
    const bool multiplayer = gPlayerFile.GetGameMode() == kModeMultiplayer;
    for (const std::string& raceId : raceIds) {
        const ConfigNode* entry = RaceSetup::GetSeasonRaceEntry(raceId.c_str());
        if (multiplayer && entry && entry->FindChild("NonMP"))
            continue;
        // The venue name is read from the current track, so each track is made current in turn.
        // This overwrites the player's choice for the length of the loop, and SelectCurrentVenue
        // restores it from the player file at the end.
        RaceSetup::SelectTrackByRaceId(raceId.c_str());
        char venue[128] = {};
        RaceSetup::GetVenueName(venue, sizeof venue);
        AddRow(venue, nullptr, RaceSetup::IsTrackLocked(raceId.c_str()) ? GetFont3Name() : GetFont1Name(),
               Dictionary::Translate(raceId.c_str()));
    }
    // Sorting has to come before the selection, since it moves rows and an index found earlier
    // could then point to another venue.
    SortRows(2, -1);
    SelectCurrentVenue();
}

void Options_SelBoxTrack::OnRowSelected(const char*, const char*, const char*, const char* name)
{
    if (!name)
        return;
    RaceSetup::SelectTrackByRaceId(name);
    // The choice must reach the player file before SelectCurrentVenue runs, because that reads the
    // file back and would otherwise return to the previous track.
    RaceSetup::StoreTrackInPlayerFile(nullptr);
    SelectCurrentVenue();
}

void Options_ScrollboxFilteredVehicles::Init()
{
    Options_ScrollingSelect::Init();
    // An empty remembered name differs from any database name that isn't empty, so the first
    // Update with a database set fills the list.
    seenDatabase.clear();
    scrollTimer = kScrollPause;
    downwards = 1;
}

// Lists each class text once, in order of first appearance, two to a row with a tab between them.
// For "A", "B", "A", "C" the row "A" is added, then replaced by "A" and "B" together, the repeated
// "A" is skipped, and "C" ends up alone on the last row.
void Options_ScrollboxFilteredVehicles::FillClasses(const std::vector<std::string>& classes)
{
    ClearRows();
    std::vector<std::string> seen;
    std::string pending;
    for (const std::string& name : classes) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        if (seen.size() % 2 == 1) {
            AddRow(name.c_str());
            pending = name;
        } else {
            // The second class of a row joins the first.
            RemoveRowByText(pending.c_str());
            AddRow((pending + "\t" + name).c_str());
        }
    }
}

void Options_ScrollboxFilteredVehicles::Fill()
{
    char modeFilter[512] = {};
    gPlayerFile.GetGameFilter(gPlayerFile.GetGameMode(), modeFilter, sizeof modeFilter);
    const char* gameFilter = gGameDatabase.GetValue("Game Filter");
    // The mode's filter, the database's own filter and two fixed exclusions are joined into one
    // expression. A database without a "Game Filter" adds an empty part, and the spaces keep
    // neighbouring terms from running together.
    const std::string filter = std::string(modeFilter) + " " + (gameFilter ? gameFilter : "") +
                               " NOT: NotAI " + " NOT: NotSelectable ";
    VehicleFilterList list;
    list.Apply(filter.c_str());
    std::vector<std::string> classes;
    for (int i = 0; i < list.GetCount(); ++i)
        if (const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(list.GetIndexAt(i)))
            classes.emplace_back(vehicle->classes);
    FillClasses(classes);
}

void Options_ScrollboxFilteredVehicles::Update()
{
    Options_ScrollingSelect::Update();
    // Filtering the vehicles is repeated only when the player's database has changed, not on every
    // update.
    if (seenDatabase != gPlayerFile[pf::GDB].Get()) {
        seenDatabase = gPlayerFile[pf::GDB].Get();
        Fill();
    }
    scrollTimer -= static_cast<float>(gVidMan.GetFrameTimeStep());
    if (scrollTimer > 0.0f)
        return;
    scrollTimer = kScrollPause;
    // The furthest scroll position that still fills the view: 10 rows with 4 visible give 6. If
    // all rows fit it is 0, and the clamp below then holds the list still.
    const int last = std::max(0, GetRowCount() - GetVisibleRows());
    firstVisible = std::clamp(firstVisible + (downwards ? 1 : -1), 0, last);
    // The direction turns at either end, so the list runs down to the last position, back up to
    // the first and down again, one row for each pause.
    if (firstVisible >= last)
        downwards = 0;
    else if (firstVisible <= 0)
        downwards = 1;
}

} // namespace tarn
