// The player's statistics lists.
#include "App/Source/Menu/statstexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/careerawards.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {
// A copy of the translation: the dictionary's own buffer is overwritten by its next call,
// and rows join several translations.
std::string StatstextsT(const char* key) { return Dictionary::Translate(key); }

// Refers into the loaded player file, so the contents change with the profile. The lists below
// therefore remember the profile name they were filled for and compare it in Update.
CareerStats& Stats() { return gPlayerFile.career.stats; }

// A value of the race database entry of a track key; null when either is missing.
const char* StatstextsRaceValue(const std::string& key, const char* name)
{
    const ConfigNode* entry = RaceSetup::GetSeasonRaceEntry(key.c_str());
    const ConfigNode* value = entry ? entry->FindChild(name) : nullptr;
    return value ? value->GetValue() : nullptr;
}

// Null gives an empty string; the length is counted in bytes.
std::string Cut(const char* text, size_t length)
{
    std::string out = text ? text : "";
    if (out.size() > length)
        out.resize(length);
    return out;
}

// One row of the three difficulties' values, the third first.
template <class V>
void AddTriple(Options_ScrollingSelect* list, const V (&values)[CareerStats::kDifficulties], const char* format,
               const char* unit = nullptr)
{
    // The format has to suit the element type, and needs a second placeholder for text when a unit
    // is given. Laps of 5, 0 and 120 with "%i %s" and the unit LAPS give the cells "120 LAPS", "0
    // LAPS" and "5 LAPS", separated by tabs.
    std::string row;
    for (int d = 2; d >= 0; --d) {
        char cell[64];
        if (unit)
            std::snprintf(cell, sizeof cell, format, values[d], unit);
        else
            std::snprintf(cell, sizeof cell, format, values[d]);
        if (d != 2)
            row += '\t';
        row += cell;
    }
    list->AddRow(row.c_str());
}

// The condition of a track record by its difficulty.
std::string ConditionName(int mode)
{
    static const char* const kNames[] = {"Novice", "Semi-Pro", "Simulation", "Custom"};
    // A mode outside the table shows a dash instead of reading past its end.
    return mode >= 0 && mode <= 3 ? StatstextsT(kNames[mode]) : std::string("-");
}
} // namespace

// Whole minutes are cut off first and the rest is printed six characters wide with leading zeros,
// so that seconds below ten keep two digits: 65.5 gives minutes 1 and a rest of 5.5, hence
// "1:05.500".
std::string FormatRecordLap(double seconds)
{
    const int minutes = static_cast<int>(seconds / 60.0);
    char text[48];
    std::snprintf(text, sizeof text, "%i:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

// Medals are numbered from 0 for gold; a value outside 0 to 2 stands for no medal.
const char* MedalWord(int medal)
{
    switch (medal) {
    case 0: return "GOLD";
    case 1: return "SILVER";
    case 2: return "BRONZE";
    default: return "-";
    }
}

// ---------------------------------------------------------------------------------------
// The career table
// ---------------------------------------------------------------------------------------

Options_DisplayCareerStats::Options_DisplayCareerStats()
{
    SetSelectMode(false);
    SetRowHeightOverride(17);
}

void Options_DisplayCareerStats::FillCareerTable()
{
    // Records which profile the rows belong to before they are replaced.
    folderSeen = gPlayerFile.GetProfileName();
    ClearRows();
    const CareerStats& stats = Stats();
    const std::string laps = StatstextsT("LAPS");
    // The rows hold values without captions, so their order and the blank rows between them are
    // the layout; adding or removing one moves everything below it.
    AddTriple(this, stats.laps, "%i %s", laps.c_str());
    AddRow(" ");
    AddTriple(this, stats.races, "%i");
    AddTriple(this, stats.wins, "%i");
    AddRow(" ");
    AddTriple(this, stats.poles, "%i");
    AddTriple(this, stats.pointsScored, "%i");
    AddTriple(this, stats.championships, "%i");
    AddRow(" ");
    AddRow(" ");
    AddTriple(this, stats.avgStartPosition, "%.1f");
    AddTriple(this, stats.avgFinishPosition, "%.1f");
    AddTriple(this, stats.avgRaceDistance, "%.1f");
    AddTriple(this, stats.avgOpponentStrength, "%.1f%%");
    AddRow(" ");
    AddRow(" ");
    // The medal row lists index 2 first and index 0 last, the same column order that AddTriple
    // uses for the rows above.
    const int* medal = GetCareerAwards().medals;
    const std::string medals = std::string(MedalWord(medal[2])) + "\t" + MedalWord(medal[1]) + "\t" + MedalWord(medal[0]);
    AddRow(medals.c_str());
    AddRow("\t");
}

void Options_DisplayCareerStats::Init()
{
    Options_ScrollingSelect::Init();
    FillCareerTable();
}

// Entering the page fills the table anew, so results gained since the last visit show up.
void Options_DisplayCareerStats::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    Init();
}

namespace {
// FillTrackRecords picks its captions from this table by number, 10 to 12, so an entry inserted
// before those would shift them.
const char* const kCareerLabels[] = {"EXPERIENCE", "STARTS", "AVG. STARTING POSITION", "AVG. FINISH POSITION",
                                     "AVG. RACE LENGTH", "AVG. OPPONENT STRENGTH", "POLE POSITIONS", "POINTS",
                                     "WINS", "WORLD CHAMPIONSHIPS", "CIRCUIT", "EXPERIENCE", "BEST LAP"};
} // namespace

void Options_TextValueCareerStats::FillTrackRecords()
{
    // Adds four rows for each record: circuit, laps driven, best lap and an empty separator row.
    auto block = [&](const char* name, const std::string& laps, const std::string& lap) {
        AddRow((std::string(StatstextsT(kCareerLabels[10])) + "\t" + name).c_str());
        AddRow((std::string(StatstextsT(kCareerLabels[11])) + "\t" + laps).c_str());
        AddRow((std::string(StatstextsT(kCareerLabels[12])) + "\t" + lap).c_str());
        AddRow("");
    };
    const std::vector<TrackRecord>& records = Stats().trackRecords;
    // A profile without records still gets one block, filled with dashes.
    if (records.empty()) {
        block("-", "-", "-");
        return;
    }
    for (const TrackRecord& record : records) {
        const char* prix = StatstextsRaceValue(record.trackName, "GrandPrixName");
        // The race database's name is preferred; a track it doesn't know is shown under the key
        // stored in the record.
        const std::string name = Cut(prix ? prix : record.trackName.c_str(), 63);
        block(name.c_str(), std::to_string(record.totalLaps) + " " + StatstextsT("LAPS"), FormatRecordLap(record.bestLap));
    }
}

void Options_TextValueCareerStats::Rebuild()
{
    profileSeen = gPlayerFile.GetProfileName();
    ClearRows();
    // The career table must come first: FillCareerTable clears the rows itself and would wipe out
    // track records added before it.
    FillCareerTable();
    FillTrackRecords();
}

void Options_TextValueCareerStats::Init()
{
    // The setting is switched off on every Init, so the list starts hidden and appears only after
    // something turns the setting on again; Update carries it over to the visibility.
    gPlayerFile[pf::DisplayDriverStats].Set(false);
    SetVisible(false);
    Options_ScrollingSelect::Init();
    Rebuild();
}

void Options_TextValueCareerStats::Update()
{
    Options_ScrollingSelect::Update();
    // The comparison runs while the list is hidden too, so its rows already fit the profile when
    // it is shown.
    if (profileSeen != gPlayerFile.GetProfileName())
        Rebuild();
    SetVisible(gPlayerFile[pf::DisplayDriverStats].Get());
}

// ---------------------------------------------------------------------------------------
// The profile page's short career list
// ---------------------------------------------------------------------------------------

void Options_SelboxCareerStats::Fill()
{
    profileSeen = gPlayerFile.GetProfileName();
    ClearRows();
    const CareerStats& stats = Stats();
    // This list shows a single difficulty, the third, which is also the first column of the career
    // table.
    const int d = 2;
    auto row = [&](const char* label, const std::string& value) {
        AddRow((StatstextsT(label) + "\t" + value).c_str());
    };
    // One buffer serves several rows; that works because row takes its value as a string, copied
    // before the next snprintf overwrites the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%i %s", stats.laps[d], StatstextsT("Laps").c_str());
    row("Experience:", text);
    row("Starts:", std::to_string(stats.races[d]));
    std::snprintf(text, sizeof text, "%.1f", double(stats.avgStartPosition[d]));
    row("Avg. Starting Position:", text);
    std::snprintf(text, sizeof text, "%.1f", double(stats.avgFinishPosition[d]));
    row("Avg. Finish Position:", text);
    row("Pole Positions:", std::to_string(stats.poles[d]));
    row("Points:", std::to_string(stats.pointsScored[d]));
    row("Wins:", std::to_string(stats.wins[d]));
    row("Lap Records:", std::to_string(stats.lapRecords[d]));
    row("Drivers Championships:", std::to_string(stats.championships[d]));
}

void Options_SelboxCareerStats::Init()
{
    Options_ScrollingSelect::Init();
    SetSelectMode(false);
    Fill();
}

void Options_SelboxCareerStats::Update()
{
    Options_ScrollingSelect::Update();
    // Only a change of profile refills the list here; new results within the same profile appear
    // at the next Init.
    if (profileSeen != gPlayerFile.GetProfileName())
        Fill();
}

// ---------------------------------------------------------------------------------------
// Track records
// ---------------------------------------------------------------------------------------

void Options_TextValuePlayerTrackStats::Init()
{
    // Init also serves as the periodic refresh called from Update, so it has to clear the rows
    // before adding them again.
    Options_ScrollingSelect::Init();
    SetSelectMode(false);
    ClearRows();
    driverSeen = gPlayerFile.GetProfileName();
    static const char* const kFonts[] = {nullptr, "FT_MAIN_MENU_SMALL_GREY"};
    for (const TrackRecord& record : Stats().trackRecords) {
        // A record can exist without a timed lap; such a track is left out instead of being listed
        // with a zero time.
        if (record.bestLap <= 0.0f)
            continue;
        const char* shortName = StatstextsRaceValue(record.trackName, "TrackNameShort");
        // Columns are track, condition, car and best lap. The short track name falls back to the
        // record's key, and either one goes through the dictionary.
        const std::string row = StatstextsT(shortName ? shortName : record.trackName.c_str()) + "\t" +
                                ConditionName(record.mode) + "\t" + Cut(record.carDescription.c_str(), 63) + "\t" +
                                FormatRecordLap(record.bestLap);
        AddRow(row.c_str(), nullptr, GetFont1Name(), nullptr, false, kFonts[1], 0, 1, 0, 1);
    }
}

void Options_TextValuePlayerTrackStats::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // Starts above the two-second limit in Update, so the first update after entering the page
    // refreshes at once instead of waiting.
    refreshTimer = 3.0f;
}

void Options_TextValuePlayerTrackStats::Update()
{
    Options_ScrollingSelect::Update();
    // Adds up frame time, so the list is rebuilt about every two seconds whatever the frame rate.
    // This picks up new records without comparing them.
    refreshTimer += static_cast<float>(gVidMan.GetFrameTimeStep());
    if (refreshTimer > 2.0f) {
        refreshTimer = 0.0f;
        Init();
    }
}

void Options_PlayerTrackStats::Init()
{
    Options_ScrollingSelect::Init();
    // Forces the next Update to fill the list even if driver and track are the same as before.
    // Without the flag, empty names would equal the initial empty strings and the rows would never
    // be built.
    built = false;
}

void Options_PlayerTrackStats::Update()
{
    Options_ScrollingSelect::Update();
    const std::string driver = gPlayerFile.GetProfileName();
    const std::string track = gPlayerFile[pf::TrackDescription].Get();
    // Both names decide what is shown, so a change in either one causes a refill; otherwise the
    // record search is skipped.
    if (built && driver == driverSeen && track == trackSeen)
        return;
    built = true;
    driverSeen = driver;
    trackSeen = track;
    ClearRows();
    // Points into the profile's record vector and is used only within this call, while the records
    // stay unchanged. It remains null when the track has no record, and both values then show a
    // dash.
    const TrackRecord* found = nullptr;
    for (const TrackRecord& record : Stats().trackRecords)
        if (strcasecmp(record.trackName.c_str(), track.c_str()) == 0) {
            found = &record;
            break;
        }
    AddRow("");
    AddRow((std::string(StatstextsT("Experience:")) + "\t" +
            (found ? std::to_string(found->totalLaps) + " " + StatstextsT("Laps") : std::string("-")))
               .c_str());
    AddRow((std::string(StatstextsT("Best Lap:")) + "\t" + (found ? FormatRecordLap(found->bestLap) : std::string("-"))).c_str());
}

// ---------------------------------------------------------------------------------------
// The chosen track's facts
// ---------------------------------------------------------------------------------------

Options_TrackStatsText::Options_TrackStatsText(int32_t abbreviatedKind) : abbreviated(abbreviatedKind == 1)
{
    SetSelectMode(false);
}

void Options_TrackStatsText::Fill()
{
    // Stored before the early return below, so a track without a race entry is looked up once and
    // not again on every Update.
    trackSeen = RaceSetup::GetCurrentTrackIndex();
    ClearRows();
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    const ConfigNode* entry = track ? RaceSetup::GetSeasonRaceEntry(track->raceId) : nullptr;
    if (!entry)
        return;
    // A missing child reads as empty text instead of null, so the number conversion and the
    // character loop below can use the result directly.
    auto value = [&](const char* name) -> const char* {
        const ConfigNode* node = entry->FindChild(name);
        return node ? node->GetValue() : "";
    };
    // The short form is a single row with the event date, or no row when the entry has none.
    if (abbreviated) {
        if (*value("EventDate"))
            AddRow(StatstextsT(value("EventDate")).c_str());
        return;
    }
    const char* header = GetFont2Name();
    AddRow(StatstextsT("LOCATION").c_str(), nullptr, header);
    AddRow(StatstextsT(value("Location")).c_str());
    AddRow(StatstextsT("TRACK LENGTH").c_str(), nullptr, header);
    // The database gives the length in miles. It is printed as it is when the unit setting is 1
    // and converted otherwise: 3.0 becomes 3.0 * 1609.344 / 1000, shown as 4.8 km.
    const double miles = std::atof(value("Length"));
    char length[64];
    if (gPlayerFile[pf::MeasurementUnits].Get() == 1)
        std::snprintf(length, sizeof length, "%0.1f %s", miles, StatstextsT("miles").c_str());
    else
        std::snprintf(length, sizeof length, "%0.1f %s", miles * 1609.344 / 1000.0, StatstextsT("km").c_str());
    AddRow(length);
    AddRow(StatstextsT("RECORDS").c_str(), nullptr, header);
    // The record text is split at commas and line feeds: the first piece, then up to
    // three more indented under it.
    std::vector<std::string> pieces;
    std::string piece;
    // The loop has no condition because the terminating zero also ends a piece; the last piece is
    // stored before the break. "A, B" gives "A" and " B", with the space kept, and an empty record
    // gives one empty piece.
    for (const char* c = value("Track Record");; ++c) {
        if (*c == ',' || *c == '\n' || *c == '\0') {
            pieces.push_back(piece.substr(0, 47));
            piece.clear();
            if (*c == '\0')
                break;
        } else {
            piece += *c;
        }
    }
    // The indent grows with the length of the translated heading: a heading of seven bytes gives
    // 1.75 * 7 = 12.25, cut to 12 spaces.
    const std::string indent(static_cast<size_t>(1.75 * double(StatstextsT("RECORDS").size())), ' ');
    for (size_t i = 0; i < pieces.size() && i < 4; ++i)
        AddRow((i == 0 ? pieces[i] : indent + pieces[i]).c_str());
}

void Options_TrackStatsText::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    Fill();
}

void Options_TrackStatsText::Update()
{
    Options_ScrollingSelect::Update();
    // The track can change while the page is open, so the index is compared on every update; Fill
    // stores the new one.
    if (RaceSetup::GetCurrentTrackIndex() != trackSeen)
        Fill();
}

// Entering the page empties the list, and no rows are added here.
void Options_TeamStatsText::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
}

// ---------------------------------------------------------------------------------------
// The time-trial record
// ---------------------------------------------------------------------------------------

namespace {
// Read by number through Label, so the order is fixed: 0 to 4 caption the single values, 6 to 9
// name the driving aids, 10 and 11 the two graded aids, and 12 to 14 their levels.
const char* const kTimeTrialLabels[] = {"Player:",      "Car:",          "Lap Time:",      "Weather:", "Mode:",
                                        "Assists:",     "Braking Help",  "Auto Gearbox",   "Steering Help",
                                        "Stability Help", "TCS",         "ABS",            "OFF",      "Low", "High"};
std::string Label(int n) { return StatstextsT(kTimeTrialLabels[n]); }
} // namespace

void Options_TextValueTimeTrialStats::Init()
{
    Options_ScrollingSelect::Init();
    // Makes the next Update read the selected file again. With nothing selected the empty name
    // matches at once and the rows stay as they are.
    selectedSeen.clear();
}

void Options_TextValueTimeTrialStats::Update()
{
    Options_ScrollingSelect::Update();
    // The file list is looked up on each update, and a missing list counts as no selection.
    auto* list = Options_Screens::FindUniqueGizmoAs<Options_ScrollingSelect>("APP_Unique_Selbox_TimeTrialFileList");
    const char* name = list ? list->GetSelectedName() : nullptr;
    const std::string selected = name ? name : "";
    if (selected == selectedSeen)
        return;
    // Remembered before the file is read, so a file that can't be read leaves the list empty and
    // isn't opened again on every update.
    selectedSeen = selected;
    ClearRows();
    GhostInfo info;
    if (selected.empty() || !ReplayManager::ReadGhostFileInfo((gConfig.GetUserPath(2) + selected + ".ta").c_str(), info))
        return;
    const char* labelFont = GetFont4Name();
    // Caption and value share one row but have separate fonts, the fourth for the caption and the
    // first for the value.
    auto row = [&](int label, const std::string& value) {
        AddRow((std::string(Label(label)) + "\t " + value).c_str(), nullptr, labelFont, nullptr, false, GetFont1Name(), 0,
               1, 0, 1);
    };
    row(0, info.driver);
    row(1, info.vehicleDescription);
    row(2, FormatRecordLap(info.lapTime));
    static const char* const kWeather[] = {"Changeable", "Dry", "Raining", "Monsoon"};
    // The number comes from the file, so it is checked against the table; a value outside it
    // leaves the cell empty.
    row(3, info.weather >= 0 && info.weather <= 3 ? StatstextsT(kWeather[info.weather]) : std::string());
    static const char* const kModes[] = {"NOVICE", "SEMI-PRO", "PROFESSIONAL", "CUSTOM"};
    row(4, info.difficulty >= 0 && info.difficulty <= 3 ? StatstextsT(kModes[info.difficulty]) : std::string());
    const char* on = GetFont2Name();
    const char* off = GetFont3Name();
    // Puts two aids in one row. The words stay the same in either state; only the font tells
    // whether an aid was on, the second font for on and the third for off.
    auto aids = [&](int first, bool firstOn, int second, bool secondOn) {
        AddRow((std::string(Label(first)) + "\t" + Label(second)).c_str(), nullptr, firstOn ? on : off, nullptr, false,
               secondOn ? on : off, 0, 1, 0, 1);
    };
    aids(6, info.brakeHelp != 0, 7, info.shiftMode != 0);
    aids(8, info.steeringHelp != 0, 9, info.stabilityControl != 0);
    // Clamping keeps 12 + level within the captions 12 to 14: a stored 5 becomes 2 and shows
    // "High", a negative value becomes 0 and shows "OFF". Level 0 also selects the font for off.
    const int tcs = std::clamp(info.throttleControl, 0, 2);
    const int abs = std::clamp(info.antilockBrakes, 0, 2);
    const std::string levels = std::string(Label(10)) + ": " + Label(12 + tcs) + "\t" + Label(11) + ": " + Label(12 + abs);
    AddRow(levels.c_str(), nullptr, tcs ? on : off, nullptr, false, abs ? on : off, 0, 1, 0, 1);
}

// ---------------------------------------------------------------------------------------
// Unlocks
// ---------------------------------------------------------------------------------------

void Options_TextValueToUnlockTrack::Init()
{
    Options_ScrollingSelect::Init();
    // No valid track index equals -1, so the next Update checks the current track even if it is
    // the same as before.
    trackSeen = -1;
}

void Options_TextValueToUnlockTrack::Update()
{
    Options_ScrollingSelect::Update();
    const int32_t index = RaceSetup::GetCurrentTrackIndex();
    if (index == trackSeen)
        return;
    // The lock is looked up only when the index changes; a track unlocked while it stays selected
    // keeps its row until then.
    trackSeen = index;
    ClearRows();
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    if (track && RaceSetup::IsTrackLocked(track->raceId))
        AddRow(StatstextsT("LOCKED").c_str(), "c");
}

void Options_TextValueUnlockedTracks::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
    // A track whose race entry has no venue name is skipped; unlike the record lists, there is no
    // fallback to the key.
    for (const std::string& raceId : GetCareerAwards().unlockedTracks)
        if (const char* venue = StatstextsRaceValue(raceId, "VenueName"))
            AddRow(Cut(venue, 127).c_str());
}

void Options_TextValueUnlockedChampionships::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
    for (const std::string& file : GetCareerAwards().unlockedChampionships) {
        // A fresh tree for each file keeps one championship's values from turning up under the
        // next.
        ConfigTree tree;
        tree.LoadFile((gConfig.seasonDir + file).c_str(), nullptr);
        const char* name = tree.GetValue("Game Name");
        // Without a "Game Name" in the tree, the file name stands in, so each unlocked
        // championship still gets a row.
        AddRow(name ? name : file.c_str());
    }
}

} // namespace tarn
