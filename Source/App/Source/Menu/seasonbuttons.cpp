// The championship's flow buttons and the fill of the standings lists. The lists are
// refilled from the season whenever a button or the end of a race weekend changes what
// they show; a fill reads each entry's car once, since a vehicle lookup walks the whole
// vehicle list.
#include "App/Source/Menu/seasonbuttons.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/championship.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Gizmo ids the fills look up on the loaded screens. The two driver lists are filled with kind 1
// and the two team lists with kind 0.
constexpr int32_t kPreRaceDriverStandings = 45;
constexpr int32_t kDriverResults = 47;
constexpr int32_t kPreRaceTeamStandings = 48;
constexpr int32_t kTeamResults = 50;

// The longest practice filter text the championship's filter takes.
constexpr int kModeFilterLength = 511;
// Each cell of a standings row holds at most this many characters.
constexpr size_t kCellSize = 32;
// Longer driver names are cut to this many characters and end in "...".
constexpr size_t kShownNameLength = 20;
constexpr float kPoundsPerKilogram = 2.2f;

// Without a screens object the request is dropped silently, so callers need no check of their own.
void SeasonbuttonsGoTo(const char* page)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(page, false);
}

// A season counts as custom by its database name alone. The match is case-sensitive and may sit
// anywhere in the name: "MyCustomCup" is custom, "customcup" is not.
bool SeasonIsCustom() { return std::strstr(gPlayerFile[pf::ChampGDB].Get(), "Custom") != nullptr; }

// A game-database number; false when the key is missing.
bool SeasonbuttonsDatabaseNumber(const char* key, long& value)
{
    // A missing key leaves value untouched, so callers must look at the result before using it.
    const char* text = gGameDatabase.GetValue(key);
    if (!text)
        return false;
    // Text that does not start with a number still counts as found and reads as 0; "12abc" reads
    // as 12.
    value = std::strtol(text, nullptr, 10);
    return true;
}

// The translation of an id, copied: the dictionary hands every translation out in one
// buffer, so a second lookup would overwrite the first.
std::string SeasonbuttonsTranslated(const char* id) { return Dictionary::Translate(id); }

// The cast gives null for a missing gizmo as well as for one of another type; both are skipped
// without a trace.
void FillList(int32_t id, int kind)
{
    Options_Screens* screens = Options_Screens::Get();
    if (auto* list = screens ? dynamic_cast<Options_SelBoxChampStandings*>(screens->GetGizmoById(id)) : nullptr)
        list->Fill(kind);
}

// Converting a double outside the int range is undefined behaviour, so the ends are clamped first.
// Values in range are cut toward zero: 12.9 becomes 12.
int SaturatedInt(double value)
{
    // The test is negated so that NaN, which fails every ordered comparison, lands here too; it is
    // then told apart by being unequal to itself and becomes 0.
    if (!(value > -2147483648.0))
        return value != value ? 0 : INT32_MIN;
    return value >= 2147483647.0 ? INT32_MAX : static_cast<int>(value);
}

} // namespace

void FillPreRaceStandings()
{
    FillList(kPreRaceDriverStandings, 1);
    FillList(kPreRaceTeamStandings, 0);
}

void FillResultStandings()
{
    FillList(kDriverResults, 1);
    FillList(kTeamResults, 0);
}

void StartOfficialChampionship()
{
    // The switch comes before the name is read, so the database loaded below is the one ChampGDB
    // names after it.
    SwitchToOfficialSeason();
    gPlayerFile.gameDatabaseReload = 0;
    // The file is named by the profile: it must stay a file below the season folder.
    const std::string name = gPlayerFile[pf::ChampGDB].Get();
    if (name.empty())
        return;
    // The empty check above must come first, since name[0] is read here. Two dots are refused
    // anywhere, even inside a plain name such as "a..b", as is a colon, which could name a drive.
    if (name.find("..") != std::string::npos || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) {
        TRACE(1, "Refused the championship database %s: it leaves the season folder", name.c_str());
        return;
    }
    const std::string path = gConfig.seasonDir + name;
    // Entries tagged with this path are removed before the same path is read again. When the read
    // then fails they stay removed, and only the trace tells of it.
    gGameDatabase.RemoveByTag(path.c_str());
    if (!gGameDatabase.LoadFile(path.c_str(), nullptr))
        TRACE(1, "The championship database %s was not read", path.c_str());
}

// ---- Season starts ----

bool Options_CH_SeasonStartButton::IsLocked(bool* byPass)
{
    // Gold is tested first and against gold alone; that lock leaves byPass false. The second test
    // counts golds as passes too: with UnlockPass 5, 2 golds and 2 passes give 4, so the season is
    // locked and byPass becomes true. A key the database lacks locks nothing.
    const PlayerProgress& progress = gPlayerFile.progress;
    const long gold = progress.GetGoldCount();
    const long pass = progress.GetPassCount();
    long needed = 0;
    if (byPass)
        *byPass = false;
    if (SeasonbuttonsDatabaseNumber("UnlockGold", needed) && needed > gold)
        return true;
    if (SeasonbuttonsDatabaseNumber("UnlockPass", needed) && needed > gold + pass) {
        if (byPass)
            *byPass = true;
        return true;
    }
    return false;
}

// Joins the season's own filter, the practice filter and the exclusion of second cars. A season
// without "Game Filter" adds nothing, and the text is cut to size if it is longer.
void Options_CH_SeasonStartButton::BuildVehicleFilter(char* text, int size)
{
    char modeFilter[kModeFilterLength + 1] = {};
    gPlayerFile.GetGameFilter(kModePractice, modeFilter, sizeof modeFilter);
    const char* gameFilter = gGameDatabase.GetValue("Game Filter");
    std::snprintf(text, static_cast<size_t>(size), "%s %s NOT: 2ndCar", gameFilter ? gameFilter : "", modeFilter);
}

void Options_CH_SeasonStartButton::PrepareChampionshipSettings()
{
    gPlayerFile.Mode(pf::RaceLength, kModeChampionship).SetClamped(1.0f);
    gPlayerFile[pf::ENDURRaceLength].SetClamped(1.0f);
    char filter[VehicleFilterList::kMaxFilterLength + 1];
    BuildVehicleFilter(filter, sizeof filter);
    // This is the manager's own list, not a copy, so what it held before is cleared before the new
    // filter is applied.
    VehicleFilterList& list = CarClassManager::GetGameFilterList();
    list.Clear();
    const int passing = list.Apply(filter);
    // One of the passing cars is left for the player: 20 passing cars ask for 19 opponents. With
    // none passing the value is -1, which is left to SetClamped.
    gPlayerFile.Mode(pf::Opponents, kModeChampionship).SetClamped(passing - 1);
}

void Options_CH_SeasonStartButton::Init()
{
    // Clearing first keeps a repeated Init from piling up items. The caption is then stored twice
    // because OnUpdateHook shows item 0 normally and item 1 while a season is running, so both
    // must exist.
    ClearTextItems();
    const std::string caption = caption1.GetText();
    AddTextItem(caption.c_str(), 0, false);
    AddTextItem(caption.c_str(), 0, false);
    Options_MultiLineButton::Init();
}

int Options_CH_SeasonStartButton::OnUpdateHook()
{
    SetCaption1Text(GetTextItem(Season::GetStatus() == Season::kStatusRunning ? 1 : 0));
    const bool locked = IsLocked();
    if (locked != IsDisabled())
        SetDisabled(locked);
    return 0;
}

// True means a warning page has been requested and the caller must not start anything yet. A
// running season is asked about whatever its kind, a finished one only if it is custom; a finished
// official season is replaced without a question.
bool Options_CH_SeasonStartButton::AskBeforeReplacingSeason(const char* runningWarning)
{
    const int status = Season::GetStatus();
    if (status == Season::kStatusRunning) {
        SeasonbuttonsGoTo(runningWarning);
        return true;
    }
    if (status == Season::kStatusFinished && SeasonIsCustom()) {
        SeasonbuttonsGoTo("CHAMPIONSHIP CONFIRM NEW SEASON WARNING");
        return true;
    }
    return false;
}

int Options_CH_NewSeason::OnReleaseHook()
{
    // The settings are prepared before the question is asked, so they are changed even when the
    // warning page takes over.
    PrepareChampionshipSettings();
    if (!gPlayerFile.career.GetSeason()) {
        StartOfficialChampionship();
        return 0;
    }
    if (AskBeforeReplacingSeason("CHAMPIONSHIP START NEW SEASON WANING"))
        return -1;
    StartOfficialChampionship();
    return 0;
}

int Options_CH_CustomSeason::OnReleaseHook()
{
    // Marks the database for reloading; StartOfficialChampionship clears the same flag. Like the
    // settings below, it is set before the question, while the two championship options further
    // down are set only when no warning is shown.
    gPlayerFile.gameDatabaseReload = 1;
    PrepareChampionshipSettings();
    if (AskBeforeReplacingSeason("CHAMPIONSHIP_NEW_CUSTOM_WARNING"))
        return -1;
    gPlayerFile[pf::CHAMPUseDistance].SetClamped(0);
    gPlayerFile[pf::CustomChampionship].SetClamped(true);
    return 0;
}

// ---- Resume ----

Options_CH_ResumeSeason::Options_CH_ResumeSeason() : Options_MultiLineButton(true)
{
    // Item 0, the word DescribeNextEvent puts between the season's name and the event numbers.
    AddTextItem("EVENT", 0, true);
}

void Options_CH_ResumeSeason::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    const Season* season = gPlayerFile.career.GetSeason();
    // A running or finished season in memory is kept as it is. Having no season at all leads to
    // the reload below, just like one not yet started.
    if (season && season->status != Season::kStatusNotStarted)
        return;
    // A season not yet started is the one "LastSeasonFile" names: it is read again.
    if (!gPlayerFile.LoadLastSeason())
        gPlayerFile[pf::LastSeasonFile].Set("");
}

// Fills caption 2 and the tooltip from the season's current race. Every lookup is checked before
// either is touched, so a false result leaves both as they were and the caller has to clear them.
bool Options_CH_ResumeSeason::DescribeNextEvent()
{
    const Season* season = gPlayerFile.career.GetSeason();
    if (!season)
        return false;
    const CurrentRaceRecord* race = Season::GetRaceEntry(season->currentRaceIndex);
    const ConfigNode* entry = race ? RaceSetup::GetSeasonRaceEntry(race->raceId.c_str()) : nullptr;
    const ConfigNode* trackName = entry ? entry->FindChild("TrackName") : nullptr;
    const ConfigNode* venueName = entry ? entry->FindChild("VenueName") : nullptr;
    if (!trackName || !venueName)
        return false;
    // Two races make up one event when the second race is on: race index 5 then gives 5 / 2 + 1 =
    // event 3, and without it event 6.
    const int perEvent = gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get() ? 2 : 1;
    const int event = season->currentRaceIndex / perEvent + 1;

    std::string name = SeasonbuttonsTranslated(season->name.c_str());
    // The cast matters: toupper is undefined for negative values, which plain char can give for
    // accented letters.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%d / %d", event, Season::GetRaceCount());
    const std::string line = name + " " + GetTextItem(0) + " " + numbers;

    const std::string venueLabel = SeasonbuttonsTranslated("Venue:");
    const std::string venue = SeasonbuttonsTranslated(venueName->GetValue());
    const std::string trackLabel = SeasonbuttonsTranslated("Track:");
    std::string track = SeasonbuttonsTranslated(trackName->GetValue());
    // Only the part before the first comma is shown: "Ring, Short" becomes "Ring". Without a comma
    // find gives npos and the whole name stays.
    track = track.substr(0, track.find(','));
    const std::string tooltip = venueLabel + " " + venue + "|" + trackLabel + " " + track;

    SetCaption2Text(line.c_str());
    SetTooltipText(0, tooltip.c_str());
    return true;
}

int Options_CH_ResumeSeason::OnUpdateHook()
{
    bool byPass = false;
    const bool locked = Options_CH_SeasonStartButton::IsLocked(&byPass);
    const bool running = Season::GetStatus() == Season::kStatusRunning;
    const bool disabled = !running || locked;
    if (disabled != IsDisabled())
        SetDisabled(disabled);
    // Caption 2 is emptied on each update and written again by DescribeNextEvent, so no old event
    // stays on a locked or idle button.
    SetCaption2Text("");
    if (locked && byPass) {
        SetTooltipText(0, "");
        return 0;
    }
    // The order of the tests matters: DescribeNextEvent is called for its effect on the texts, and
    // only when the button can be used.
    if (running && !locked && !DescribeNextEvent()) {
        SetCaption2Text("");
        SetTooltipText(0, "");
    }
    return 0;
}

int Options_CH_ResumeSeason::OnReleaseHook()
{
    // The season is resumed before the lists are filled, since the fill reads the player file's
    // current season.
    Options::ResumeChampionship();
    FillPreRaceStandings();
    return 0;
}

// ---- Through a race weekend ----

int Options_CH_AdvanceTrackIntro::OnReleaseHook()
{
    FillPreRaceStandings();
    return 0;
}

int Options_CH_AdvancePreRaceContructorStandings::OnUpdateHook()
{
    const bool shown = gPlayerFile.GetGameMode() == kModeChampionship;
    if (shown != IsVisible())
        SetVisible(shown);
    const Season* season = gPlayerFile.career.GetSeason();
    const bool disabled = !season || season->status == 1;
    if (disabled != IsDisabled())
        SetDisabled(disabled);
    return 0;
}

int Options_CH_AdvancePreRaceContructorStandings::OnReleaseHook()
{
    const Season* season = gPlayerFile.career.GetSeason();
    if (!season)
        return 0;
    // A finished season has no weekend left to begin, so the button leads to the page
    // ChooseAwardMovie writes instead.
    if (season->status == Season::kStatusFinished) {
        char page[64] = {};
        gPlayerFile.progress.ChooseAwardMovie(page, sizeof page);
        SeasonbuttonsGoTo(page);
        return 0;
    }
    Options::BeginRaceWeekend();
    SetPageFade(false);
    SeasonbuttonsGoTo("LOADING PAGE");
    return 0;
}

int Options_CH_AdvancePostRaceMonitor::OnUpdateHook()
{
    const bool finished = Steward::AllSlotsFinished();
    // The button should be disabled exactly when not finished, so equal values mean the two are
    // out of step. SetDisabled is thus called only on a change.
    if (finished == IsDisabled())
        SetDisabled(!finished);
    return 0;
}

int Options_CH_AdvancePostRaceMonitor::OnReleaseHook()
{
    Options::SelectSeasonRaceTrack();
    Options::FinishRaceWeekend();
    return 0;
}

int Options_CH_AdvancePostRaceDriverStandings::OnReleaseHook()
{
    Options::PlayConstructorsMovie();
    return 0;
}

int Options_CH_AdvancePostRaceContructorStandings::OnReleaseHook()
{
    Options::SelectSeasonRaceTrack();
    // While races remain the hook ends here; after the last one it plays the closing movie and
    // picks the next page itself.
    if (Season::GetStatus() != Season::kStatusFinished)
        return 0;
    const std::string movie = gConfig.movieDir + "ORMShort.bik";
    gVidMan.PlayMovie(movie.c_str(), true);
    SeasonbuttonsGoTo("CHAMPIONSHIP MAIN");
    return -1;
}

// ---- The standings lists ----

int32_t Options_SelBoxChampStandings::GetCategoryCount()
{
    // One child of CATEGORY is not counted, and a missing node gives -1. "CategoryLists" can only
    // lower the result: with 5 children the count is 4, a value of 2 makes it 2, and a value of 6
    // is ignored.
    const ConfigNode* categories = gGameDatabase.Find("CATEGORY");
    const int32_t count = categories ? categories->CountChildren() - 1 : -1;
    long lists = 0;
    if (SeasonbuttonsDatabaseNumber("CategoryLists", lists) && lists >= 0 && lists < count)
        return static_cast<int32_t>(lists);
    return count;
}

namespace {

// One entry of the fill with what its car says, read once.
struct StandingsEntry {
    // Points into the season rather than copying, so it holds only while that season's entries
    // stay in place; Fill uses it within one call.
    const SeasonEntry* entry = nullptr;
    std::string team;
    std::string driver;
    bool player = false;
};

// A value's cell: "-" below 1.
std::string NumberCell(int value)
{
    // Zero and negative values look the same in the list: no points and an unknown position both
    // show "-".
    if (value < 1)
        return "-";
    char text[kCellSize];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// Cuts to 31 characters, one less than the cell size.
std::string SeasonbuttonsCell(const std::string& text) { return text.substr(0, kCellSize - 1); }

} // namespace

// Works in four steps: gather the entries with their cars, total the teams, build one text row per
// entry, then sort. The vehicle index current at the start is put back on both ways out.
void Options_SelBoxChampStandings::Fill(int32_t kind)
{
    ClearTextItems();
    const int keptVehicle = RaceSetup::GetCurrentVehicleIndex();
    ClearRows();
    listKind = kind;
    const int32_t categories = GetCategoryCount();
    // Without categories the list falls back to index 0, which makes the rows show season points
    // instead of category points.
    if (categories < 1)
        categoryIndex = 0;
    const Season* season = gPlayerFile.career.GetSeason();
    if (!season) {
        RaceSetup::SetCurrentVehicleIndex(keptVehicle);
        return;
    }

    std::vector<StandingsEntry> field;
    field.reserve(Season::kOpponentCount + 1);
    auto add = [&](const SeasonEntry& entry, bool player) {
        StandingsEntry item;
        item.entry = &entry;
        item.player = player;
        // An entry without a vehicle file, or with one that is not found, keeps an empty team and
        // driver but stays in the standings.
        if (const VehicleInfo* vehicle =
                entry.vehicleFile.empty() ? nullptr : RaceSetup::FindVehicleByFile(entry.vehicleFile.c_str())) {
            item.team = vehicle->team;
            item.driver = vehicle->driver[0];
        }
        field.push_back(std::move(item));
    };
    // The player goes in first. Duplicate rows are dropped further down in favour of the earliest,
    // so a team row shared with a teammate keeps the player's font.
    add(season->player, true);
    for (const SeasonEntry& entry : season->entries)
        if (!entry.name.empty())
            add(entry, false);

    // A team's totals are made from its own cars: the team of each entry, by name.
    auto teamPoints = [&](const std::string& team) {
        // Points are summed as doubles and cut only once at the end: two cars with 2.5 each give
        // 5, not 4. Names are compared ignoring case, and cars with no team name add up as one
        // team.
        double total = 0.0;
        for (const StandingsEntry& other : field)
            if (strcasecmp(other.team.c_str(), team.c_str()) == 0)
                total += other.entry->seasonPoints;
        return SaturatedInt(total);
    };
    auto teamCategoryPoints = [&](const std::string& team, int category) {
        double total = 0.0;
        for (const StandingsEntry& other : field)
            if (other.entry->categoryIndex == category && strcasecmp(other.team.c_str(), team.c_str()) == 0)
                total += other.entry->categorySeasonPoints;
        return SaturatedInt(total);
    };
    // Worked out once per entry, because teamPosition compares them again for each pair of
    // entries.
    std::vector<int> totals(field.size());
    for (size_t i = 0; i < field.size(); ++i)
        totals[i] = teamPoints(field[i].team);
    // Counts the distinct teams with a higher total. With A 30, A 30, B 20, B 20, C 10, team C
    // finds A and B ahead once each and is third. Teams with equal totals share a position.
    auto teamPosition = [&](size_t index) {
        int ahead = 0;
        for (size_t i = 0; i < field.size(); ++i) {
            if (totals[i] <= totals[index] || strcasecmp(field[i].team.c_str(), field[index].team.c_str()) == 0)
                continue;
            // Each team ahead counts once: at its first car.
            bool seen = false;
            for (size_t j = 0; j < i && !seen; ++j)
                seen = strcasecmp(field[j].team.c_str(), field[i].team.c_str()) == 0;
            ahead += seen ? 0 : 1;
        }
        return ahead + 1;
    };

    const bool imperial = gPlayerFile[pf::MeasurementUnits].Get() == 1;
    const std::string weightUnit = SeasonbuttonsTranslated(imperial ? "lbs" : "kg");
    const std::string normalFont = GetFont1Name() ? GetFont1Name() : "";
    const std::string playerFont = GetFont2Name() ? GetFont2Name() : "";

    for (size_t i = 0; i < field.size(); ++i) {
        const StandingsEntry& item = field[i];
        const SeasonEntry& entry = *item.entry;
        // An entry whose category lies beyond the count has no category points to show: with 4
        // categories, index 5 gets "-".
        const bool byCategory = categories >= 1 && categories >= entry.categoryIndex;
        const std::string points = NumberCell(SaturatedInt(entry.seasonPoints));
        const std::string categoryPoints = byCategory ? NumberCell(SaturatedInt(entry.categorySeasonPoints)) : "-";

        std::string row;
        if (kind == 0) {
            const std::string teamTotal =
                categoryIndex != 0 ? (byCategory ? NumberCell(teamCategoryPoints(item.team, entry.categoryIndex)) : "-")
                                   : NumberCell(totals[i]);
            row = NumberCell(teamPosition(i)) + "\t" + SeasonbuttonsCell(item.team) + "\t" + teamTotal;
        } else {
            std::string name = entry.name;
            // A shortened name is 23 characters with its dots, so it still fits a cell whole.
            if (name.size() > kShownNameLength)
                name = name.substr(0, kShownNameLength) + "...";
            const int weight = entry.weightPenalty + entry.pointsPenalty;
            std::string weightCell = "-";
            if (weight >= 1) {
                char text[kCellSize];
                // Pounds are rounded to whole numbers: 3 kg is 6.6 and shows as "7lbs" where the
                // unit is not translated.
                if (imperial)
                    std::snprintf(text, sizeof text, "%.0f%s", static_cast<double>(weight * kPoundsPerKilogram),
                                  weightUnit.c_str());
                else
                    std::snprintf(text, sizeof text, "%d%s", weight, weightUnit.c_str());
                weightCell = text;
            }
            // pointsPosition counts from 0, so the leader shows 1; a position of -1 becomes 0 and
            // shows "-".
            row = NumberCell(entry.pointsPosition + 1) + "\t" + SeasonbuttonsCell(name) + "\t" + SeasonbuttonsCell(item.driver) + "\t" +
                  weightCell + "\t" + (categoryIndex != 0 ? categoryPoints : points);
        }
        // Skipped here and not while gathering, so that cars of other categories still count in
        // the team totals and positions.
        if (categoryFilter != 0 && entry.categoryIndex != categoryIndex)
            continue;
        // Cars of one team usually build the same team row; the first one stands for the team and
        // the rest are dropped.
        if (FindRow(row.c_str(), nullptr))
            continue;
        AddRow(row.c_str(), nullptr, item.player ? playerFont.c_str() : normalFont.c_str());
    }

    // SortRows keeps equal rows in their order, so the last call decides and the earlier ones only
    // settle ties. Changing the order of the calls changes the ranking.
    if (kind == 0) {
        if (categoryIndex < 1) {
            SortRows(2, 1);
            SortRows(1, 2);
            SortRows(1, 3);
        } else {
            SortRows(1, 3);
            SortRows(1, 2);
            SortRows(2, 1);
        }
    } else {
        SortRows(2, 3);
        SortRows(1, 4);
        SortRows(1, 5);
    }
    // Must follow the sorting, or the font would mark the row that was added first instead of the
    // one on top. It replaces the player's font if that row is the player's.
    if (GetRowCount() > 0)
        SetRowFont(0, GetFont3Name());
    RaceSetup::SetCurrentVehicleIndex(keptVehicle);
}

} // namespace tarn
