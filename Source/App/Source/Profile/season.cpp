// The season file, the career file and the records they hold. Values read back from a
// file are checked before they index anything: these files are user files that a shared
// profile can carry, and a stray value must never reach past an array or cost a season.
#include "App/Source/Profile/season.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <strings.h>
#include <sys/stat.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/LineParser.h"
#include "Framework/MathUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

// Walks the lines of a file through the line reader, one classified line at a time.
class LineCursor {
public:
    // Splits the text into its own copies of the lines, so the text need not outlive the cursor.
    // The line feed is dropped; a final line feed adds no empty line, and an empty text has no
    // lines at all.
    explicit LineCursor(const std::string& text)
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines_.emplace_back(text, start, end - start);
            start = end + 1;
        }
    }
    // Takes the next line; false at the end of the file.
    bool Next()
    {
        // The mark is set only by asking for a line past the last one. A section closed by a blank
        // line leaves it false, and one that runs into the end of the file sets it, which is how
        // ReadSeasonFile recognises a season cut short.
        if (index_ >= lines_.size()) {
            ended = true;
            return false;
        }
        // The parser and the kind describe the line just taken. When Next() gives false they still
        // hold the line before, so a loop has to test the result before it looks at either.
        parser.SetLine(lines_[index_++].c_str());
        kind = parser.ClassifyLine();
        return true;
    }
    // Steps back one line so that the next Next() reads it again.
    void Back()
    {
        // Only the index moves: the parser and the kind keep the current line until the next call
        // of Next().
        if (index_ > 0)
            --index_;
    }
    // A key line of a section; a blank line or a line without a token ends a section.
    bool IsSectionEnd() const { return kind == LineParser::kLineBlank || kind == LineParser::kLineNoToken; }
    // The text may stand anywhere in the line and the comparison respects case, so it must be
    // written in the case in which the parser returns its line.
    bool Holds(const char* text) const { return std::strstr(parser.GetLine(), text) != nullptr; }
    // Whether a Next() has found the end of the file.
    bool ended = false;

    LineParser parser;
    int kind = LineParser::kLineBlank;

private:
    std::vector<std::string> lines_;
    // The line that the next Next() will take, one past the current one.
    size_t index_ = 0;
};

namespace {

// Index i is place i + 1. The same names are used for writing and for reading, so they must stay
// spelled as they are, "EightPlace" included: with another spelling the value of that place in
// existing files would no longer be found.
constexpr const char* kPlaceKeys[8] = {"FirstPlace", "SecondPlace", "ThirdPlace", "FourthPlace",
                                       "FifthPlace", "SixthPlace",  "SeventhPlace", "EightPlace"};
// The bracket is left open because the two-digit number follows it, as in "[OPPONENT05]".
constexpr const char* kOpponentHeader = "[OPPONENT";
// The race list that a season's track list becomes.
constexpr const char* kSeasonSceneOrder = "ChampionshipSceneOrder";
// Written with backslashes; ToSystemPath converts it before a file is opened.
constexpr const char* kOfficialFolder = "GameData\\Championships\\Official\\";

// Per-difficulty key prefixes of "Career.blt", as written: Simulation, Semi-Pro and
// Novice. Custom values are not stored.
struct CareerBlock {
    // Indexes the per-difficulty arrays of CareerStats, so a block both names the keys and picks
    // the element.
    int difficulty;
    const char* prefix;
    // Held apart from the prefix because it does not follow from it: the block with the prefix
    // "Pro" uses "SemiBestChampResult".
    const char* bestResultKey;
};
constexpr CareerBlock kCareerBlocks[] = {
    {2, "", "BestChampResult"}, {1, "Pro", "SemiBestChampResult"}, {0, "Arcade", "ArcadeBestChampResult"}};

// The attribute makes the compiler check every call's arguments against its format, with the
// format as the second parameter and the values from the third. It needs a declaration of its own,
// ahead of the definition.
void SeasonAppend(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SeasonAppend(std::string& out, const char* format, ...)
{
    // vsnprintf returns the length the text would have had, which can exceed the buffer, so the
    // append is bounded by what the buffer really holds. A negative result, a formatting error,
    // appends nothing.
    char line[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0)
        out.append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// Reads a whole file through the file access layer (names without a folder of the user's
// are found in the game data), refusing one larger than the bound.
bool ReadBoundedFile(const std::string& path, std::string& text)
{
    // On a false result the text may hold part of the file, so callers must not use it then.
    VfsFile* file = VfsOpen(path.c_str(), "rb");
    if (!file)
        return false;
    text.clear();
    char buffer[65536];
    bool fits = true;
    // The size is tested after each block of 64 KB, so no more than one block past the bound is
    // ever held, however large the file is. The flag in the loop condition stops the reading at
    // once.
    for (size_t got; fits && (got = VfsRead(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
        fits = text.size() <= Career::kMaxFileSize;
    }
    // Asked before the close, since the file handle is gone afterwards. A read error and the end
    // of the file both end the loop with zero bytes, and only this tells them apart.
    const bool failed = VfsReadFailed(file);
    VfsClose(file);
    if (!fits)
        TRACE(1, "Refused %s: larger than %zu bytes", path.c_str(), Career::kMaxFileSize);
    return fits && !failed;
}

// The text goes to a temporary name beside the target and then takes its place, so an interrupted
// or failed save leaves the earlier season or career file readable.
bool WriteWhole(const std::string& path, const std::string& text)
{
    std::string error;
    int renameResult = -1;
    if (!ReplaceFileAtomically(path, path + ".TMP", text, false, &error, &renameResult)) {
        TRACE(1, "Cannot write %s, the previous file is kept: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Tries the quoted form first, since a name may hold spaces, and then a single word. The result is
// empty both for a key that is not in the line and for an empty value; SeasonReadText looks for
// the key itself to tell them apart.
std::string QuotedOrWord(LineParser& parser, const char* key)
{
    char text[LineParser::kLineSize] = {};
    if (parser.ReadQuoted(key, text, sizeof text))
        return text;
    if (!parser.FindKey(key) || !parser.GetValueToken())
        return {};
    // An empty quoted text is no text.
    std::string value = parser.GetValueToken();
    // A value of two quote marks arrives here as a word of two characters and becomes an empty
    // text instead of the marks themselves.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// True means that the line holds the key, even with an empty value, which then replaces the
// earlier one. ReadSection uses this to stop trying other keys on a line.
bool SeasonReadText(LineParser& parser, const char* key, std::string& value)
{
    if (!parser.FindKey(key))
        return false;
    value = QuotedOrWord(parser, key);
    return true;
}

// The section readers try every key on every line, so these helpers depend on a value staying
// unchanged when the line holds another key. That also lets keys come in any order and lets absent
// ones keep their defaults.
bool ReadInt(LineParser& parser, const char* key, int& value) { return parser.ReadInts(key, &value); }
bool ReadFloat(LineParser& parser, const char* key, float& value) { return parser.ReadFloats(key, &value); }
// Read through an int because files store flags as numbers; any number but 0 counts as true.
bool ReadBool(LineParser& parser, const char* key, bool& value)
{
    int number = 0;
    if (!parser.ReadInts(key, &number))
        return false;
    value = number != 0;
    return true;
}

// The race index after a per-race key name in the line ("FINISHPOSITION07=..."); -1
// when the line holds no number there.
int RaceIndexAfter(const char* found, size_t nameLength)
{
    const char* digits = found + nameLength;
    // The first character must be a digit, because strtol alone would also accept leading spaces
    // and a sign.
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return -1;
    // Base 10 is given explicitly so that "08" is eight and not a broken octal number. A number
    // too large for a long comes back as its limit and fails the range test that follows.
    long value = std::strtol(digits, nullptr, 10);
    return value >= 0 && value < SeasonEntry::kMaxRaces ? static_cast<int>(value) : -1;
}

// Skips the key lines of a section that nothing may read, up to its blank line.
void SkipSection(LineCursor& lines)
{
    // The lines have to be consumed, not just ignored: ReadSection would otherwise take the keys
    // of a skipped opponent, such as its name, for settings of the season. The end of the file
    // also ends the loop.
    while (lines.Next())
        if (lines.IsSectionEnd())
            return;
}

int ClampInt(int value, int low, int high) { return std::clamp(value, low, high); }

void ReadTrackList(LineCursor& lines, Season& season)
{
    while (lines.Next() && !lines.IsSectionEnd()) {
        const std::string value = QuotedOrWord(lines.parser, "TRACK");
        if (value.empty())
            continue;
        // The value splits at its first comma: "Lakeside,LAKE_1" gives the track name "Lakeside"
        // and the race id "LAKE_1". Without a comma the whole value is the name and the race id
        // stays empty. The order of the lines becomes the order of the races.
        const size_t comma = value.find(',');
        SeasonTrack track;
        track.trackName = value.substr(0, comma);
        if (comma != std::string::npos)
            track.raceId = value.substr(comma + 1);
        season.tracks.push_back(track);
    }
}

// Keys not present leave the table's values as they were. Numbers are stored without a range check
// here; UpdateWeightPenalty is written to cope with any int.
void ReadWeightPenalties(LineCursor& lines, WeightPenaltyTable& table)
{
    while (lines.Next() && !lines.IsSectionEnd()) {
        LineParser& p = lines.parser;
        ReadInt(p, "Initial", table.initial);
        ReadInt(p, "Maximum", table.maximum);
        for (int i = 0; i < 8; ++i)
            ReadInt(p, kPlaceKeys[i], table.places[i]);
        ReadInt(p, "Default", table.defaultValue);
        ReadInt(p, "MaxPointPenalty", table.maxPointPenalty);
        ReadFloat(p, "KgPerPoint", table.kgPerPoint);
    }
}

// Taking the array by reference fixes its size at eight, the same as the key table, so both can
// share one index.
void ReadScoringInfo(LineCursor& lines, int (&points)[8])
{
    while (lines.Next() && !lines.IsSectionEnd())
        for (int i = 0; i < 8; ++i)
            ReadInt(lines.parser, kPlaceKeys[i], points[i]);
}

// A season-file "[PLAYERTRACKSTAT]" record, appended unless its track file is known.
void ReadSeasonTrackRecord(LineCursor& lines, std::vector<TrackRecord>& records)
{
    TrackRecord record;
    while (lines.Next() && !lines.IsSectionEnd()) {
        LineParser& p = lines.parser;
        ReadInt(p, "TotalNumLaps", record.totalLaps);
        ReadFloat(p, "BestLapTime", record.bestLap);
        SeasonReadText(p, "TrackName", record.trackName);
        SeasonReadText(p, "TrackFile", record.trackFile);
    }
    // The first record of a track wins and later ones are dropped, without regard to case. Records
    // without a track file all compare equal, so at most one of them is kept.
    for (const TrackRecord& known : records)
        if (strcasecmp(known.trackFile.c_str(), record.trackFile.c_str()) == 0)
            return;
    records.push_back(record);
}

// The blank line after each record is part of the format: ReadSeasonTrackRecord reads up to it and
// would otherwise take the next record's header and keys into the same record.
void WriteSeasonTrackRecords(std::string& out, const std::vector<TrackRecord>& records)
{
    for (const TrackRecord& record : records) {
        out += "[PLAYERTRACKSTAT]\n";
        SeasonAppend(out, "TrackName=%s\n", record.trackName.c_str());
        SeasonAppend(out, "TrackFile=%s\n", record.trackFile.c_str());
        SeasonAppend(out, "TotalNumLaps=%d\n", record.totalLaps);
        SeasonAppend(out, "BestLapTime=%f\n", static_cast<double>(record.bestLap));
        out += "\n";
    }
}

// The range of the championship block's race-distance field that a distance type names.
void ClampRaceDistance(Season& season)
{
    // The same number means laps for type 0, time for type 1 and a distance setting for anything
    // else, so the type must be final before this is called. The limits come from the player
    // file's own field.
    const PFData<int32_t>* field = nullptr;
    switch (season.raceDistanceType) {
    case 0: field = &gPlayerFile.Mode(pf::RaceLaps, kModeChampionship); break;
    case 1: field = &gPlayerFile.Mode(pf::RaceTime, kModeChampionship); break;
    default: field = &gPlayerFile[pf::CHAMPTrackDistance]; break;
    }
    season.raceDistanceValue = ClampInt(season.raceDistanceValue, field->GetMin(), field->GetMax());
}

// The ranges that the running averages are kept within.
struct Range {
    float low;
    float high;
};
constexpr Range kSeasonPositionRange{1.0f, 22.0f};
constexpr Range kLifetimePositionRange{1.0f, 56.0f};
constexpr Range kDistanceRange{5.0f, 100.0f};
constexpr Range kStrengthRange{70.0f, 120.0f};

// The average after counting value as the count-th one.
float RunningAverage(float average, float value, int count, Range range)
{
    // With an average of 4 over two values, a third value of 10 gives (4 * 2 + 10) / 3 = 6. A
    // count of 1 or less ignores the old average, which also rules out a division by zero.
    const float result = count <= 1 ? value : (average * static_cast<float>(count - 1) + value) / static_cast<float>(count);
    // The limited result is what the next average builds on. A first race distance of 2 is stored
    // as 5, and the true 2 is not remembered.
    return std::clamp(result, range.low, range.high);
}

// "SeasonScoringInfo"'s points for a 1-based place; 0 when it names none.
int ScoringInfoPoints(int place)
{
    // Places count from 1 and children from 0, so place 1 reads child 0. atoi drops a fraction
    // here, while PlacePoints keeps it: "7.5" is 7 in one and 7.5 in the other.
    const ConfigNode* scoring = gGameDatabase.Find("SeasonScoringInfo");
    const ConfigNode* entry = scoring && place >= 1 ? scoring->GetChild(place - 1) : nullptr;
    return entry ? std::atoi(entry->GetValue()) : 0;
}

// A place's points in a scoring section: its (place-1)-th child; 0 when missing.
float PlacePoints(const char* section, int place)
{
    const ConfigNode* scoring = gGameDatabase.Find(section);
    const ConfigNode* entry = scoring && place >= 1 ? scoring->GetChild(place - 1) : nullptr;
    return entry ? static_cast<float>(std::atof(entry->GetValue())) : 0.0f;
}

// The share of a place's points earned at the end of quarter q of an endurance race.
float QuarterShare(float points, int quarter)
{
    // A place worth 10 points at all four quarters earns 5 + 5 + 0 + 10 = 20. Quarter 4 gives the
    // points undivided, which is why races without quarters are scored with it.
    if (quarter == 1 || quarter == 2)
        return points / 2.0f;
    return quarter == 3 ? 0.0f : points;
}

// A finished season's file gains the prefix "_F", made writable and renamed, and
// "LastSeasonFile" follows it; the new name must stay in the profile folder too.
void MarkSeasonFileFinished()
{
    PFString& field = gPlayerFile[pf::LastSeasonFile];
    const std::string path = field.Get();
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        return;
    // The prefix goes before the file name and not before the path: "Seasons\Cup.blt" becomes
    // "Seasons\_FCup.blt". A path without any separator was turned away above.
    const std::string renamed = path.substr(0, separator + 1) + "_F" + path.substr(separator + 1);
    std::string from;
    std::string to;
    const std::string folder = gPlayerFile.GetUserFolder();
    // Both names are resolved before anything on disk is changed, so a path that is refused leaves
    // the file and the field untouched.
    if (!ResolveSeasonFilePath(path, folder, from) || !ResolveSeasonFilePath(renamed, folder, to))
        return;
    struct stat info;
    if (::stat(from.c_str(), &info) == 0)
        ::chmod(from.c_str(), info.st_mode | S_IWUSR);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        TRACE(1, "Cannot rename the finished season file %s: %s", from.c_str(), std::strerror(errno));
        return;
    }
    // The field gets the new name in the form in which the player file held the old one, not the
    // resolved system path. It is set only after the rename worked, so on a failure it still names
    // the file that exists.
    field.Set(renamed.c_str());
}

// The difficulty index of the current game mode, or -1 when it names none.
int CurrentDifficulty()
{
    // Callers take -1 as a sign to leave the per-difficulty statistics alone, while the running
    // totals of the season file are still counted.
    const DifficultyMode* mode = gPlayerFile.GetModeDifficultyType(gPlayerFile.GetGameMode());
    const int d = mode ? static_cast<int>(*mode) : -1;
    return d >= 0 && d < CareerStats::kDifficulties ? d : -1;
}

} // namespace

// ---- SeasonEntry ----

void SeasonEntry::Reset()
{
    // Clears results, points, grid places and penalties but keeps who the entry is: name, files,
    // model, category and the initial grid position stay. Unraced races get markers and not 0,
    // because Write treats a position of 0 or more as a recorded race.
    std::fill(std::begin(finishPosition), std::end(finishPosition), kNoPosition);
    std::fill(std::begin(finishPoints), std::end(finishPoints), kNoPoints);
    std::fill(std::begin(categoryFinishPosition), std::end(categoryFinishPosition), kNoPosition);
    std::fill(std::begin(categoryFinishPoints), std::end(categoryFinishPoints), kNoPoints);
    std::fill(std::begin(eventPosition), std::end(eventPosition), kNoPosition);
    seasonPoints = categorySeasonPoints = 0.0f;
    pointsPosition = categoryPointsPosition = 0;
    polesTaken = 0;
    currentGridPosition = tempGridPosition = 0;
    weightPenalty = pointsPenalty = 0;
    // RecordSessionResult gives an entry with this value place 999 and no points.
    controlType = -1;
    active = false;
}

// Any index may be passed, including the -1 that GetCurrentRace gives without a season; outside
// the array the answer is the marker for no result.
int SeasonEntry::GetFinishPosition(int race) const
{
    return race >= 0 && race < kMaxRaces ? finishPosition[race] : kNoPosition;
}

float SeasonEntry::GetFinishPoints(int race) const
{
    return race >= 0 && race < kMaxRaces ? finishPoints[race] : kNoPoints;
}

// The header comes from the caller because the player and the opponents share one layout. Read
// ends at the blank line written last, so nothing blank may be written in between.
void SeasonEntry::Write(std::string& out, const char* header) const
{
    SeasonAppend(out, "%s\n", header);
    SeasonAppend(out, "Name=\"%s\"\n", name.c_str());
    SeasonAppend(out, "VehFile=\"%s\"\n", vehicleFile.c_str());
    SeasonAppend(out, "RCDFile=\"%s\"\n", driverFile.c_str());
    SeasonAppend(out, "ModelDesc=\"%s\"\n", modelDescription.c_str());
    // Only the leading run of recorded races is stored.
    for (int i = 0; i < kMaxRaces && finishPosition[i] >= 0; ++i) {
        // The number is padded to two digits, so race 3 is "FinishPosition03", and Read builds its
        // key the same way. The five values of a race are written together and the run stops at
        // the first race without a position.
        SeasonAppend(out, "FinishPosition%2.2d=%d\n", i, finishPosition[i]);
        SeasonAppend(out, "FinishPoints%2.2d=%f\n", i, static_cast<double>(finishPoints[i]));
        SeasonAppend(out, "CategoryFinishPosition%2.2d=%d\n", i, categoryFinishPosition[i]);
        SeasonAppend(out, "CategoryFinishPoints%2.2d=%f\n", i, static_cast<double>(categoryFinishPoints[i]));
        SeasonAppend(out, "EventPosition%2.2d=%d\n", i, eventPosition[i]);
    }
    SeasonAppend(out, "SeasonPoints=%f\n", static_cast<double>(seasonPoints));
    SeasonAppend(out, "PointsPosition=%d\n", pointsPosition);
    SeasonAppend(out, "CategorySeasonPoints=%f\n", static_cast<double>(categorySeasonPoints));
    SeasonAppend(out, "CategoryPointsPosition=%d\n", categoryPointsPosition);
    SeasonAppend(out, "PolesTaken=%d\n", polesTaken);
    SeasonAppend(out, "OriginalGridPosition=%d\n", initialGridPosition);
    SeasonAppend(out, "CurrentGridPosition=%d\n", currentGridPosition);
    SeasonAppend(out, "TempGridPosition=%d\n", tempGridPosition);
    SeasonAppend(out, "WeightPenalty=%d\n", weightPenalty);
    SeasonAppend(out, "PointsPenalty=%d\n", pointsPenalty);
    // Several keys differ from the members they carry. This one holds lastRaceOut, the next the
    // plain number of laps from the last result, and "OriginalGridPosition" above holds
    // initialGridPosition. Read uses the same pairs, so both sides must change together.
    SeasonAppend(out, "LastRaceDQ=%d\n", lastRaceOut ? 1 : 0);
    SeasonAppend(out, "LastRaceLapsDown=%d\n", lastRaceLaps);
    SeasonAppend(out, "ControlType=%d\n", controlType);
    SeasonAppend(out, "Active=%d\n", active ? 1 : 0);
    out += "\n";
}

void SeasonEntry::Read(LineCursor& lines)
{
    // Longer names first: "CATEGORYFINISHPOSITION" holds "FINISHPOSITION".
    struct PerRace {
        // One row describes a family of numbered keys. Exactly one of the two pointers is set, and
        // it decides whether the value is read as an int or as a float.
        const char* key;
        int* ints;
        float* floats;
    };
    const PerRace perRace[] = {{"CATEGORYFINISHPOSITION", categoryFinishPosition, nullptr},
                               {"CATEGORYFINISHPOINTS", nullptr, categoryFinishPoints},
                               {"FINISHPOSITION", finishPosition, nullptr},
                               {"FINISHPOINTS", nullptr, finishPoints},
                               {"EVENTPOSITION", eventPosition, nullptr}};
    while (lines.Next() && !lines.IsSectionEnd()) {
        LineParser& p = lines.parser;
        const char* line = p.GetLine();
        bool perRaceKey = false;
        for (const PerRace& field : perRace) {
            // The key must begin the line; a longer key containing it is tried first.
            const size_t length = std::strlen(field.key);
            if (std::strncmp(line, field.key, length) != 0)
                continue;
            perRaceKey = true;
            const int race = RaceIndexAfter(line, length);
            // A number outside the season's races drops the line before it can index an array. The
            // flag set above keeps such a line from being tried against the plain keys below.
            if (race < 0)
                break;
            // The longest name has 22 characters, so the two digits and the terminator fit with
            // room to spare.
            char key[48];
            std::snprintf(key, sizeof key, "%s%2.2d", field.key, race);
            if (field.ints)
                ReadInt(p, key, field.ints[race]);
            else
                ReadFloat(p, key, field.floats[race]);
            break;
        }
        // A per-race line is finished here. The plain keys below overlap with those names in words
        // such as POSITION and POINTS, so they are only tried on other lines.
        if (perRaceKey)
            continue;
        SeasonReadText(p, "NAME", name);
        SeasonReadText(p, "VEHFILE", vehicleFile);
        SeasonReadText(p, "RCDFILE", driverFile);
        SeasonReadText(p, "MODELDESC", modelDescription);
        ReadFloat(p, "SEASONPOINTS", seasonPoints);
        ReadInt(p, "POINTSPOSITION", pointsPosition);
        ReadFloat(p, "CATEGORYSEASONPOINTS", categorySeasonPoints);
        ReadInt(p, "CATEGORYPOINTSPOSITION", categoryPointsPosition);
        ReadInt(p, "POLESTAKEN", polesTaken);
        ReadInt(p, "ORIGINALGRIDPOSITION", initialGridPosition);
        ReadInt(p, "CURRENTGRIDPOSITION", currentGridPosition);
        ReadInt(p, "TEMPGRIDPOSITION", tempGridPosition);
        ReadInt(p, "WEIGHTPENALTY", weightPenalty);
        ReadInt(p, "POINTSPENALTY", pointsPenalty);
        ReadBool(p, "LASTRACEDQ", lastRaceOut);
        ReadInt(p, "LASTRACELAPSDOWN", lastRaceLaps);
        ReadInt(p, "CONTROLTYPE", controlType);
        ReadBool(p, "ACTIVE", active);
    }
}

// Needs vehicleFile, so it runs after Read. For a car that is not installed the index is -1 and
// both names are empty; entries in that state compare as one category in the rankings.
void SeasonEntry::UpdateCategory(bool asPlayer)
{
    char nameText[64] = {};
    char shortText[8] = {};
    const VehicleInfo* vehicle = RaceSetup::FindVehicleByFile(vehicleFile.c_str());
    categoryIndex = vehicle ? vehicle->GetCategoryNames(nameText, sizeof nameText, shortText, sizeof shortText, asPlayer)
                            : -1;
    categoryName = nameText;
    categoryShortName = shortText;
}

namespace {
// The car is looked up anew on each call, so no pointer is kept that a change of the car list
// could leave behind. The getters below turn a null result into an empty text, which lets the
// tables compare names without a null test.
const VehicleInfo* EntryVehicle(const SeasonEntry& entry)
{
    return entry.vehicleFile.empty() ? nullptr : RaceSetup::FindVehicleByFile(entry.vehicleFile.c_str());
}
} // namespace

const char* SeasonEntry::GetTeamName() const
{
    const VehicleInfo* vehicle = EntryVehicle(*this);
    return vehicle ? vehicle->team : "";
}

const char* SeasonEntry::GetMake() const
{
    const VehicleInfo* vehicle = EntryVehicle(*this);
    return vehicle ? vehicle->make : "";
}

const char* SeasonEntry::GetModel() const
{
    const VehicleInfo* vehicle = EntryVehicle(*this);
    return vehicle ? vehicle->model : "";
}

// ---- Scoring ----

void SeasonEntry::RecordSessionResult(int race, bool noPoints, bool doublePoints, int session,
                                      const SlotResults& results)
{
    // In this method tempGridPosition is the entry's slot number in the session, the index of its
    // result. It is checked because it can come straight from a season file.
    const int slot = tempGridPosition;
    if (slot < 0 || slot >= SlotResults::kSlots) {
        TRACE(1, "Season entry %s names no slot (%d); its result is not recorded", name.c_str(), slot);
        return;
    }
    const SlotResult& result = results.slots[slot];
    if (session == kSessionQualify || session == kSessionQualify2) {
        // Results count places from 1 and the grid from 0, so pole is stored as 0. Only the second
        // qualifying session adds to polesTaken, which keeps a weekend from counting two poles.
        currentGridPosition = result.position - 1;
        if (session == kSessionQualify2 && result.position == 1)
            ++polesTaken;
        return;
    }
    if (!IsRaceSession(session))
        return;
    if (race < 0 || race >= kMaxRaces) {
        TRACE(1, "Race %d lies outside the season's races; its result is not recorded", race);
        return;
    }
    // Place 999 is a recorded position for Write, so the run of stored races does not break at
    // this race, and for the weight penalty it falls in the group beyond place 8.
    if (controlType == -1) {
        finishPoints[race] = categoryFinishPoints[race] = 0.0f;
        finishPosition[race] = categoryFinishPosition[race] = 999;
        return;
    }
    int position = result.position;
    int classPosition = result.classPosition;
    // In the second race the place at the fourth quarter takes precedence over the session's final
    // place. The value -1 means that no such place was recorded, and then the final one stands.
    if (session == kSessionRace2) {
        if (result.quarterPositions[3] != -1)
            position = result.quarterPositions[3];
        if (result.quarterClassPositions[3] != -1)
            classPosition = result.quarterClassPositions[3];
    }
    finishPosition[race] = position;
    categoryFinishPosition[race] = classPosition;
    lastRaceOut = result.out;
    lastRaceLaps = result.laps;

    int points = 0;
    int categoryPoints = 0;
    // When the distance is counted in laps, a car must complete a fifth of it to score: of 52 laps
    // that is 10, so 10 laps score and 9 do not. The place is recorded above either way.
    const bool tooFewLaps = gPlayerFile[pf::RaceDistanceInLaps].Get() &&
                            result.laps < SaturateToInt32(0.2 * static_cast<double>(results.raceLaps));
    if (!tooFewLaps && !result.out) {
        const char* category = result.categoryName.c_str();
        if (session == kSessionRace1 && gPlayerFile[pf::EnduranceEvent].Get()) {
            // Quarters are numbered from 1 and their arrays from 0. A quarter with no recorded
            // place holds -1 and adds nothing. The sum is brought back to an int after each
            // quarter, so fractions do not carry over from one to the next.
            for (int q = 1; q <= 4; ++q) {
                points = SaturateToInt32(points + Season::GetPlacePoints(result.quarterPositions[q - 1], q));
                categoryPoints = SaturateToInt32(
                    categoryPoints + Career::GetCategoryPlacePoints(category, result.quarterClassPositions[q - 1], q));
            }
        } else {
            points = SaturateToInt32(Season::GetPlacePoints(position, 4));
            categoryPoints = SaturateToInt32(Career::GetCategoryPlacePoints(category, classPosition, 4));
        }
    }
    if (doublePoints) {
        points = SaturateToInt32(2.0 * points);
        categoryPoints = SaturateToInt32(2.0 * categoryPoints);
    }
    // In a race without points the place is kept but the points stay at their marker.
    // ComputeEventPositions reads a marker of -1 as 0, so such a race neither helps nor harms in
    // the event ranking.
    if (!noPoints) {
        finishPoints[race] = static_cast<float>(points);
        categoryFinishPoints[race] = static_cast<float>(categoryPoints);
        seasonPoints += static_cast<float>(points);
        categorySeasonPoints += static_cast<float>(categoryPoints);
    }
    // A race uses up the qualifying result: until the next one sets it, the entry stands on its
    // initial place again.
    currentGridPosition = initialGridPosition;
}

void SeasonEntry::UpdateWeightPenalty(int race, const WeightPenaltyTable& table)
{
    if (race < 0 || race >= kMaxRaces)
        return;
    const bool twoRaces = gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get();
    // With two races per event the place is that of the whole event, so ComputeEventPositions has
    // to run first; UpdateStandings keeps that order.
    const int place = twoRaces ? eventPosition[race] : finishPosition[race];
    // With a default of -10 and 30 for the first place, a winner gains 30 and a driver in twelfth
    // place loses 10. A table value below the default is raised to it, and a place below 1 changes
    // nothing.
    int step = 0;
    if (place >= 9)
        step = table.defaultValue;
    else if (place >= 1)
        step = std::max(table.places[place - 1], table.defaultValue);
    // The ballast and the table come from the season file, which may hold any int: the sum
    // is taken in 64 bits, where it cannot overflow, and only the clamped result comes back.
    const int64_t sum = static_cast<int64_t>(weightPenalty) + static_cast<int64_t>(step);
    // With a maximum of 60, a car at 45 that gains 30 ends at 60, and one at 5 that loses 10 ends
    // at 0. A negative maximum is taken as 0, since std::clamp requires its lower bound not to
    // exceed its upper one.
    weightPenalty = static_cast<int>(std::clamp<int64_t>(sum, 0, std::max(table.maximum, 0)));
    // This part is worked out afresh from the season's total and does not add up from race to
    // race: 40 points at 0.5 kg each are 20 kg, or 15 kg under a limit of 15. The product is
    // formed in double and saturated, so large totals do not overflow.
    const double penalty = static_cast<double>(SaturateToInt32(seasonPoints)) * static_cast<double>(table.kgPerPoint);
    pointsPenalty = std::min(SaturateToInt32(penalty), table.maxPointPenalty);
}

namespace {
// Null while no season is loaded. The static getters below test it and give a neutral answer, so
// their callers can ask at any time.
Season* PlayerSeason() { return gPlayerFile.career.GetSeason(); }
} // namespace

int Season::GetStatus() { return PlayerSeason() ? PlayerSeason()->status : kStatusNotStarted; }
int Season::GetCurrentRace() { return PlayerSeason() ? PlayerSeason()->currentRaceIndex : -1; }
bool Season::GetRunPractice1() { return PlayerSeason() && PlayerSeason()->runPractice1; }
bool Season::GetRunPractice2() { return PlayerSeason() && PlayerSeason()->runPractice2; }
bool Season::GetRunQualify() { return PlayerSeason() && PlayerSeason()->runQualify; }
bool Season::GetRunWarmup() { return PlayerSeason() && PlayerSeason()->runWarmup; }
bool Season::GetTwoRaceFormat() { return PlayerSeason() && PlayerSeason()->twoRaceFormat; }
int Season::GetRaceCount() { return gPlayerFile.career.GetRaceCount(); }
int Season::GetRaceSession() { return PlayerSeason() ? PlayerSeason()->raceSession : 0; }
// Points into the loaded season, so it must not be kept across a load or a reset, which destroy
// that object.
SeasonEntry* Season::GetPlayerEntry() { return PlayerSeason() ? &PlayerSeason()->player : nullptr; }

const CurrentRaceRecord* Season::GetRaceEntry(int race)
{
    // The record returned is the season's single working record. Asking for another race
    // overwrites it and also selects that race's track, so a caller must copy what it wants to
    // keep.
    return PlayerSeason() ? PlayerSeason()->LookUpRace(race) : nullptr;
}

const CurrentRaceRecord* Season::GetCurrentRaceEntry() { return GetRaceEntry(GetCurrentRace()); }

bool Season::SelectCurrentTrack()
{
    // The lookup is needed for its side effect as well: it selects the race's track, and the call
    // at the end stores the selected track in the player file. An empty race id means that no
    // installed track matched, and then nothing is stored.
    const CurrentRaceRecord* race = GetCurrentRaceEntry();
    if (!race || race->raceId.empty())
        return false;
    return RaceSetup::StoreTrackInPlayerFile(&gPlayerFile) == 0;
}

float Season::GetClassQuarterPoints(const char* categoryName, int position, int quarter)
{
    return Career::GetCategoryPlacePoints(categoryName, position, quarter);
}

namespace {

// A place's points, overall and by category alike: in the championship the season's own
// table scores places 1 to 8, and the scoring section every other place and game mode.
float SeasonPlacePoints(const char* scoringSection, int position, int quarter)
{
    // A negative place stands for a quarter or race without a recorded position. Place 0 goes on
    // to PlacePoints, which gives 0 for anything below 1.
    if (position < 0)
        return 0.0f;
    const Season* season = gPlayerFile.career.GetSeason();
    float value = 0.0f;
    if (gPlayerFile.GetGameMode() == kModeChampionship && season && position >= 1 && position <= 8)
        value = static_cast<float>(season->points[position - 1]);
    else
        value = PlacePoints(scoringSection, position);
    return QuarterShare(value, quarter);
}

} // namespace

float Season::GetPlacePoints(int position, int quarter)
{
    return SeasonPlacePoints("SeasonScoringInfo", position, quarter);
}

const CurrentRaceRecord* Season::LookUpRace(int race)
{
    const ConfigNode* start = gGameDatabase.Find("StartMode");
    if (start && start->GetValue()[0]) {
        static constexpr const char* kStartModes[3] = {"StandingStart", "FormationRollingStart",
                                                       "FormationStandingStart"};
        const char* text = start->GetValue();
        // The comparison runs over the length of the configured text, so a shortened name is
        // accepted and the first match wins: "Formation" selects mode 1. A text that matches
        // nothing leaves the start mode as it was.
        for (int mode = 0; mode < 3; ++mode)
            if (strncasecmp(text, kStartModes[mode], std::strlen(text)) == 0) {
                currentRace.startMode = mode;
                break;
            }
    }
    const ConfigNode* list = gGameDatabase.Find(gPlayerFile.sceneOrderName.c_str());
    if (!list || race < 0)
        return nullptr;
    // With two races per event both share one entry of the list: races 6 and 7 both use child 3.
    const ConfigNode* child = list->GetChild(twoRaceFormat ? race / 2 : race);
    if (!child || !RaceSetup::GetSeasonRaceEntry(child->GetName()))
        return nullptr;
    // Without an installed track of that race id the record names no track: taking the
    // current one would put the season's race on another circuit.
    if (RaceSetup::HasTrackWithRaceId(child->GetName())) {
        // Changes the track selected for the whole program, not only this record.
        // SelectCurrentTrack builds on that.
        RaceSetup::SelectTrackByRaceId(child->GetName());
        const int track = RaceSetup::GetCurrentTrackIndex();
        currentRace.raceId = RaceSetup::GetTrackRaceId(track);
        currentRace.sceneFile = RaceSetup::GetTrackPath(track);
    } else {
        TRACE(1, "No installed track has the season race id %s", child->GetName());
        currentRace.raceId.clear();
        currentRace.sceneFile.clear();
    }
    const ConfigNode* special = child->FindChild("SpecialEvent");
    const char* words = special ? special->GetValue() : "";
    auto has = [words](const char* word) { return strcasestr(words, word) != nullptr; };
    // The flags are only added to here and stay set from an earlier lookup, so UpdateStandings
    // clears all six before it asks for the race it is about to score.
    currentRace.continueFlag |= has("CONTINUE");
    currentRace.discardDamaged |= has("DISCARDDAMAGED");
    currentRace.noPoints |= has("NOPOINTS");
    currentRace.lapsAdded |= has("LAPSADDED");
    currentRace.doublePoints |= has("DOUBLEPOINTS");
    currentRace.endurance |= has("ENDURANCE");
    // A key that is not given yields -1, which keeps it apart from a configured 0.
    auto number = [child](const char* key) {
        const ConfigNode* node = child->FindChild(key);
        return node ? std::atoi(node->GetValue()) : -1;
    };
    currentRace.qualifyLaps = number("QualifyLaps");
    currentRace.qualifyTime = number("QualifyTime");
    currentRace.raceLaps = number("RaceLaps");
    currentRace.raceTime = number("RaceTime");
    // Only races before the current one have a result to show. For the current and later ones the
    // field says -1.
    currentRace.playerFinishPosition = race < currentRaceIndex ? player.GetFinishPosition(race) : -1;
    return &currentRace;
}

void Season::UpdateStandings(const SlotResults& results)
{
    // Results are added to running totals, so the same race must not be counted twice. The flag
    // set at the end blocks a second call until AdvanceRace or AdvanceSession clears it.
    if (raceOver)
        return;
    // Cleared first because LookUpRace only sets flags. Without this, a race after one with double
    // points would be scored double as well.
    currentRace.continueFlag = currentRace.noPoints = currentRace.discardDamaged = false;
    currentRace.lapsAdded = currentRace.doublePoints = currentRace.endurance = false;
    LookUpRace(currentRaceIndex);
    const bool flags[6] = {currentRace.continueFlag, currentRace.noPoints,     currentRace.discardDamaged,
                           currentRace.lapsAdded,    currentRace.doublePoints, currentRace.endurance};
    std::copy(std::begin(flags), std::end(flags), eventFlags);
    const int session = gPlayerFile[pf::RaceSession].Get();
    // How a result is recorded goes by the session named in the player file, while the ranking
    // below goes by the season's own raceSession.
    player.RecordSessionResult(currentRaceIndex, currentRace.noPoints, currentRace.doublePoints, session, results);
    for (SeasonEntry& entry : entries)
        if (entry.active)
            entry.RecordSessionResult(currentRaceIndex, currentRace.noPoints, currentRace.doublePoints, session,
                                      results);
    if (raceSession == kSessionRace1) {
        Rank();
        // When a second race follows, the ballast waits until that race has been run, because it
        // then depends on the place over both.
        if (!gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get())
            UpdateWeightPenalties();
    } else if (raceSession == kSessionRace2) {
        // Must come before the weight penalties, which read the event positions written here.
        ComputeEventPositions();
        UpdateWeightPenalties();
        Rank();
    }
    raceOver = true;
}

// The positions are the number of drivers ahead, counted from 0, and equal points share one:
// totals of 30, 20, 20 and 10 give 0, 1, 1 and 3. Points are compared as whole numbers, so a
// difference that vanishes in the conversion is a tie.
void Season::Rank()
{
    std::vector<SeasonEntry*> field;
    if (player.active)
        field.push_back(&player);
    for (SeasonEntry& entry : entries)
        if (entry.active)
            field.push_back(&entry);
    for (SeasonEntry* entry : field) {
        int ahead = 0;
        int categoryAhead = 0;
        for (const SeasonEntry* other : field) {
            if (other == entry)
                continue;
            ahead += SaturateToInt32(other->seasonPoints) > SaturateToInt32(entry->seasonPoints);
            categoryAhead += other->categoryIndex == entry->categoryIndex &&
                             SaturateToInt32(other->categorySeasonPoints) > SaturateToInt32(entry->categorySeasonPoints);
        }
        entry->pointsPosition = ahead;
        entry->categoryPointsPosition = categoryAhead;
    }
}

void Season::ComputeEventPositions()
{
    const int r = currentRaceIndex;
    if (r < 0 || r >= SeasonEntry::kMaxRaces) {
        TRACE(1, "Race %d lies outside the season's races; no event positions", r);
        return;
    }
    // With the first race current the event is races 0 and 1.
    const int first = r == 0 ? 0 : r - 1;
    // Normally the event is the race before and the current one, such as 4 and 5 with race 5
    // current.
    const int second = r == 0 ? 1 : r;
    // The marker -1 for a race without points counts as 0, so it does not take a point off the
    // other race.
    auto points = [](const SeasonEntry& entry, int race) {
        const int value = SaturateToInt32(entry.finishPoints[race]);
        return value == -1 ? 0 : value;
    };
    std::vector<std::pair<SeasonEntry*, long long>> field;
    auto add = [&](SeasonEntry& entry) {
        if (entry.active)
            field.emplace_back(&entry, static_cast<long long>(points(entry, first)) + points(entry, second));
    };
    add(player);
    for (SeasonEntry& entry : entries)
        add(entry);
    // The sums are held as long long because two saturated ints may exceed an int. Drivers with
    // equal sums keep their order, with the player first, though they share the same number below.
    std::stable_sort(field.begin(), field.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    int number = 0;
    for (size_t i = 0; i < field.size(); ++i) {
        // The number moves on only when the points change, and then to the real place in the list:
        // sums of 40, 30, 30 and 10 give 1, 2, 2 and 4. Unlike the result of Rank, these places
        // count from 1.
        if (i == 0 || field[i].second != field[i - 1].second)
            number = static_cast<int>(i) + 1;
        // Both races of the event store the same place, so a lookup by either index finds it.
        field[i].first->eventPosition[first] = number;
        field[i].first->eventPosition[second] = number;
    }
}

void Season::UpdateWeightPenalties()
{
    // With the option off, ballast from earlier races stays as it is and is not set to zero.
    if (!gPlayerFile.OfCurrentMode(pf::WeightPenalty).Get())
        return;
    player.UpdateWeightPenalty(currentRaceIndex, weights);
    for (SeasonEntry& entry : entries)
        if (entry.active)
            entry.UpdateWeightPenalty(currentRaceIndex, weights);
}

void Season::LoadDefaultWeightPenalties()
{
    // A setting that the game database does not hold leaves the season's present value in place.
    auto value = [](const ConfigNode* node, int& target) {
        if (node)
            target = std::atoi(node->GetValue());
    };
    value(gGameDatabase.Find("DefaultInitialWeightPenalty"), weights.initial);
    if (const ConfigNode* table = gGameDatabase.Find("DefaultWeightPenalty")) {
        value(table->FindChild("MAXIMUM"), weights.maximum);
        value(table->FindChild("DEFAULT"), weights.defaultValue);
        // The places are taken by their order in the table and not by name: child 0 is passed over
        // and children 1 to 8 are the first to the eighth place. Reordering the table would change
        // the penalties.
        for (int i = 0; i < 8; ++i)
            value(table->GetChild(i + 1), weights.places[i]);
    }
    if (const ConfigNode* points = gGameDatabase.Find("DefaultPointsWeightPenalty")) {
        value(points->FindChild("MAXIMUM"), weights.maxPointPenalty);
        if (const ConfigNode* perPoint = points->FindChild("KgPerPoint"))
            weights.kgPerPoint = static_cast<float>(std::atof(perPoint->GetValue()));
    }
}

void Season::AdvanceSession(const SlotResults& results)
{
    // Sessions before the races simply count up, the last step leading from 5 to 6. A race is
    // scored and then left, and the results screen leads back to session 1 of the next event.
    if (raceSession >= 1 && raceSession <= 5) {
        ++raceSession;
    } else if (IsRaceSession(raceSession)) {
        // The scoring sets raceOver, and AdvanceRace does nothing without it, so these two calls
        // must stay in this order.
        UpdateStandings(results);
        AdvanceRace();
    } else if (raceSession == kSessionEventResults) {
        raceSession = 1;
    }
    raceOver = false;
}

void Season::AdvanceRace()
{
    if (!raceOver)
        return;
    // Counts races and not events, so an event of two races moves it by two. LookUpRace halves it
    // again to find the track.
    ++currentRaceIndex;
    raceSession = raceSession == kSessionRace1 && gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get()
                      ? kSessionRace2
                      : kSessionEventResults;
    // The race list holds one entry per event. Ten entries with two races each make 20 races, and
    // the season ends when the index reaches 20.
    const int races = gPlayerFile.career.GetRaceCount() * (twoRaceFormat ? 2 : 1);
    if (currentRaceIndex >= races) {
        status = kStatusFinished;
        // Runs only as the last race is passed, since the index does not reach the end before
        // that.
        MarkSeasonFileFinished();
    }
    raceOver = false;
    raceQuarter = 0;
}

// The entries that the make and team tables count: the player and the first n
// opponents, n the number of active opponents.
template <class Fn>
void ForScoredEntries(const Season& season, Fn fn)
{
    // The player counts here whether active or not. The opponents are taken from the front of the
    // array, so this relies on the active ones standing there without gaps.
    fn(season.player);
    const int count = season.CountActiveOpponents();
    for (int i = 0; i < count; ++i)
        fn(season.entries[i]);
}

int Season::GetMakePoints(const char* make) const
{
    if (!make)
        return 0;
    int total = 0;
    ForScoredEntries(*this, [&](const SeasonEntry& entry) {
        // The sum is formed in double and turned back into an int after each entry, so it stops at
        // the limits of an int and does not wrap round.
        if (strcasecmp(entry.GetMake(), make) == 0)
            total = SaturateToInt32(static_cast<double>(total) + entry.seasonPoints);
    });
    return total;
}

int Season::GetMakePosition(const char* make) const
{
    if (!make)
        return -1;
    const int own = GetMakePoints(make);
    std::vector<std::string> counted;
    int ahead = 0;
    ForScoredEntries(*this, [&](const SeasonEntry& entry) {
        const std::string other = entry.GetMake();
        if (strcasecmp(other.c_str(), make) == 0)
            return;
        // A make with several drivers is met several times but must be counted as one rival. With
        // 50 points against makes of 70, 70 and 40 the position is 1 + 2 = 3.
        for (const std::string& seen : counted)
            if (strcasecmp(seen.c_str(), other.c_str()) == 0)
                return;
        counted.push_back(other);
        // Only makes with more points count as ahead, so equal makes share a position. Cars that
        // are not installed all have an empty make and form one rival together.
        ahead += GetMakePoints(other.c_str()) > own;
    });
    return 1 + ahead;
}

namespace {
// The team name as the tables compare it: at most 31 characters.
std::string TeamKey(const SeasonEntry& entry) { return std::string(entry.GetTeamName()).substr(0, 31); }
} // namespace

int Season::GetCategoryTeamPoints(const char* team, int categoryIndex) const
{
    if (!team)
        return 0;
    int total = 0;
    ForScoredEntries(*this, [&](const SeasonEntry& entry) {
        // The text may stand anywhere in the team's name, without regard to case. Since that name
        // is cut at 31 characters, a caller must not pass a longer text: it could not be found.
        if (entry.categoryIndex == categoryIndex && strcasestr(TeamKey(entry).c_str(), team))
            total = SaturateToInt32(static_cast<double>(total) + entry.categorySeasonPoints);
    });
    return total;
}

int Season::GetCategoryTeamPosition(const char* team, int categoryIndex) const
{
    if (!team)
        return -1;
    const int own = GetCategoryTeamPoints(team, categoryIndex);
    std::vector<std::string> counted;
    int ahead = 0;
    ForScoredEntries(*this, [&](const SeasonEntry& entry) {
        // The shortened name is used both for telling teams apart and for asking for their points,
        // so it fits the comparison in GetCategoryTeamPoints.
        const std::string other = TeamKey(entry);
        if (strcasecmp(other.c_str(), team) == 0)
            return;
        for (const std::string& seen : counted)
            if (strcasecmp(seen.c_str(), other.c_str()) == 0)
                return;
        counted.push_back(other);
        // Teams that run only in other categories are asked too, but their sum in this category is
        // 0 and does not exceed an own total of 0 or more.
        ahead += GetCategoryTeamPoints(other.c_str(), categoryIndex) > own;
    });
    return 1 + ahead;
}

int Season::CountActiveOpponents() const
{
    return static_cast<int>(std::count_if(std::begin(entries), std::end(entries),
                                          [](const SeasonEntry& entry) { return entry.active; }));
}

// ---- Season ----

int Season::GetPointsForPosition(int position) const
{
    // Places 1 to 8 come from the season's own table and the places behind from the game database.
    // Unlike SeasonPlacePoints, this does not look at the game mode.
    if (position < 1)
        return 0;
    return position <= 8 ? points[position - 1] : ScoringInfoPoints(position);
}

const char* Season::GetSectionName() { return nullptr; }
const char* Season::GetRaceSectionName() { return nullptr; }

void Season::SetDriverStartPlaces(const int (&slotGrid)[SeasonEntry::kMaxSlots])
{
    auto take = [&slotGrid](SeasonEntry& entry) {
        // The slot number links an entry to the session's grid. Inactive entries, slots outside
        // the array and slots with a negative place are left with the grid position they had.
        const int slot = entry.tempGridPosition;
        if (!entry.active || slot < 0 || slot >= SeasonEntry::kMaxSlots || slotGrid[slot] < 0)
            return;
        // The session's places count from 1 and the season's from 0.
        entry.currentGridPosition = slotGrid[slot] - 1;
    };
    take(player);
    for (SeasonEntry& entry : entries)
        take(entry);
}

bool Season::BuildSceneOrder() const
{
    // An earlier list of the same name is taken out first, so that tracks of a season loaded
    // before do not remain among the new ones.
    gGameDatabase.Remove(kSeasonSceneOrder);
    const char* source = gPlayerFile[pf::GDB].Get();
    ConfigNode* list = gGameDatabase.AddNode(kSeasonSceneOrder, "", source, nullptr);
    if (!list) {
        TRACE(1, "Cannot add the season's race list %s", kSeasonSceneOrder);
        return false;
    }
    // The child's name carries the race id, which LookUpRace reads back. The order and the number
    // of children are the order and the number of events.
    for (const SeasonTrack& track : tracks)
        gGameDatabase.AddNode(track.raceId.c_str(), "", source, list);
    // Switched only after the list exists; when it cannot be added, the previous list stays in
    // use.
    gPlayerFile.sceneOrderName = kSeasonSceneOrder;
    return true;
}

bool Season::CheckContent()
{
    auto addOnce = [](std::vector<std::string>& list, const std::string& name) {
        for (const std::string& known : list)
            if (known == name)
                return;
        list.push_back(name);
    };
    std::vector<std::string> tracksMissing;
    // The race id decides whether a track is available, but the message shows the track's name,
    // once even if the season visits it several times.
    for (const SeasonTrack& track : tracks)
        if (!RaceSetup::GetSeasonRaceEntry(track.raceId.c_str()))
            addOnce(tracksMissing, track.trackName);
    std::vector<std::string> carsMissing;
    if (!RaceSetup::FindVehicleByFile(player.vehicleFile.c_str()))
        carsMissing.push_back(player.modelDescription);
    for (const SeasonEntry& entry : entries) {
        // Opponents fill the array from the front, so the first inactive one ends the list.
        if (!entry.active)
            break;
        if (!RaceSetup::FindVehicleByFile(entry.vehicleFile.c_str()))
            addOnce(carsMissing, entry.modelDescription);
    }
    if (tracksMissing.empty() && carsMissing.empty())
        return true;
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::string message = "FAILED TO LOAD CHAMPIONSHIP!\n";
    message += Dictionary::Translate("YOU ARE MISSING THE FOLLOWING COMPONENTS");
    message += "\n";
    if (!tracksMissing.empty())
        message += std::string(Dictionary::Translate("TRACKS")) + ": " + join(tracksMissing);
    if (!carsMissing.empty())
        message += std::string("\n") + Dictionary::Translate("CARS") + ": " + join(carsMissing);
    // The lists are shown to the player, and the false that follows makes LoadSeasonFile drop the
    // season.
    ShowDynamicPopup("DYNAMIC_POPUPC_CHAMP_MISSING_FILES", message.c_str(), 10, false);
    return false;
}

// The sections of the player and the opponents lie inside this one. Their readers consume their
// own closing blank lines, so only a blank line at this level ends the loop. The result tells
// whether the section held any line at all.
bool Season::ReadSection(LineCursor& lines)
{
    bool anyLine = false;
    while (lines.Next() && !lines.IsSectionEnd()) {
        anyLine = true;
        LineParser& p = lines.parser;
        const char* line = p.GetLine();
        if (const char* header = std::strstr(line, kOpponentHeader)) {
            const char* digits = header + std::strlen(kOpponentHeader);
            char* end = nullptr;
            const long number = std::strtol(digits, &end, 10);
            // When strtol finds no digit it leaves end at the start, which would otherwise pass as
            // opponent 0. The number is checked before it indexes the array.
            if (end == digits || number < 0 || number >= kOpponentCount) {
                TRACE(1, "Season file: skipped an opponent header outside 0..%d", kOpponentCount - 1);
                // Takes the rest of this opponent's lines out of the way, so that they are not
                // read as season settings.
                SkipSection(lines);
                continue;
            }
            entries[number].Read(lines);
            // The category depends on the car file that the line above has just read. The argument
            // tells the lookup that this is not the player's car.
            entries[number].UpdateCategory(false);
            continue;
        }
        if (std::strstr(line, "[PLAYER]")) {
            player.Read(lines);
            player.UpdateCategory(true);
            continue;
        }
        if (SeasonReadText(p, "Name", name) || SeasonReadText(p, "Class", carClass) || SeasonReadText(p, "Preset", preset))
            continue;
        if (ReadInt(p, "SEASONSTATUS", status))
            continue;
        int loadValue = 0;
        // Goes through a number because only 1 counts as true here, unlike ReadBool, which accepts
        // any number but 0.
        if (ReadInt(p, "LOADSTATE", loadValue))
            loadState = loadValue == 1;
        ReadInt(p, "RACESESSION", raceSession);
        ReadInt(p, "RACEQUARTER", raceQuarter);
        ReadBool(p, "RACEOVER", raceOver);
        ReadInt(p, "CURRENTRACE", currentRaceIndex);
        ReadBool(p, "SHOWRULES", showRules);
        ReadBool(p, "ALLOWCUSTOMSKINS", allowCustomSkins);
        ReadInt(p, "DIFFICULTYMODE", difficultyMode);
        // The spelling without the second C is the one WriteSettings puts into the file, so it
        // must stay the same on both sides.
        ReadBool(p, "RUNPRATICE1", runPractice1);
        ReadBool(p, "RUNPRATICE2", runPractice2);
        ReadBool(p, "RUNQUALIFY", runQualify);
        ReadBool(p, "RUNWARMUP", runWarmup);
        ReadBool(p, "TWORACEFORMAT", twoRaceFormat);
        ReadInt(p, "NUMOPPONENTS", numOpponents);
        ReadInt(p, "OPPONENTSKILL", opponentSkill);
        ReadInt(p, "STARTMODE", startMode);
        ReadBool(p, "MECHANICALFAILURE", mechanicalFailure);
        ReadInt(p, "TIREWEAR", tireWear);
        ReadInt(p, "FUELUSE", fuelUse);
        ReadInt(p, "DAMAGESENSITIVITY", damageSensitivity);
        ReadBool(p, "WEIGHTPENALTIES", weightPenalties);
        ReadBool(p, "AUTOGEAR", autoGear);
        ReadBool(p, "AUTOCLUTCH", autoClutch);
        ReadInt(p, "WEATHER", weather);
        ReadInt(p, "ABS", abs);
        ReadInt(p, "TRACTIONCONTROL", tractionControl);
        ReadInt(p, "STABILITYHELP", stabilityHelp);
        ReadInt(p, "FLAGRULES", flagRules);
        ReadBool(p, "FORCEDPITSTOP", forcedPitStop);
        ReadBool(p, "SUPERPOLE", superPole);
        if (ReadInt(p, "RACEDISTANCETYPE", raceDistanceType))
            raceDistanceType = ClampInt(raceDistanceType, 0, 2);
        ReadInt(p, "RACEDISTANCEVALUE", raceDistanceValue);
    }
    // The limits are applied after the loop, so they hold whatever the order of the keys and also
    // when a key was not given.
    difficultyMode = ClampInt(difficultyMode, 0, 3);
    weather = ClampInt(weather, 0, 3);
    abs = ClampInt(abs, 0, 2);
    tractionControl = ClampInt(tractionControl, 0, 2);
    stabilityHelp = ClampInt(stabilityHelp, 0, 2);
    flagRules = ClampInt(flagRules, 0, 2);
    // Has to wait for the end of the section: the range depends on the distance type, and the file
    // may give the value before the type.
    ClampRaceDistance(*this);
    return anyLine;
}

// The settings, the player and the opponents form one section. No blank line may stand between the
// settings and the player's header, because ReadSection would stop there and lose every driver.
void Season::WriteSettings(std::string& out) const
{
    out += "[CAREERSEASON]\n";
    SeasonAppend(out, "Name=\"%s\"\n", name.c_str());
    const struct {
        const char* key;
        int value;
    } keys[] = {{"SeasonStatus", status},
                {"RaceSession", raceSession},
                {"RaceQuarter", raceQuarter},
                {"RaceOver", raceOver},
                {"CurrentRace", currentRaceIndex},
                {"LoadState", loadState},
                {"DifficultyMode", difficultyMode},
                {"RunPratice1", runPractice1},
                {"RunPratice2", runPractice2},
                {"RunQualify", runQualify},
                {"RunWarmup", runWarmup},
                {"TwoRaceFormat", twoRaceFormat},
                {"RaceDistanceType", raceDistanceType},
                {"RaceDistanceValue", raceDistanceValue},
                {"NumOpponents", numOpponents},
                {"OpponentSkill", opponentSkill},
                {"StartMode", startMode},
                {"MechanicalFailure", mechanicalFailure},
                {"TireWear", tireWear},
                {"FuelUse", fuelUse},
                {"DamageSensitivity", damageSensitivity},
                {"WeightPenalties", weightPenalties},
                {"AutoGear", autoGear},
                {"AutoClutch", autoClutch},
                {"Weather", weather},
                {"ABS", abs},
                {"TractionControl", tractionControl},
                {"StabilityHelp", stabilityHelp},
                {"FlagRules", flagRules},
                {"ForcedPitStop", forcedPitStop},
                {"SuperPole", superPole}};
    for (const auto& key : keys)
        SeasonAppend(out, "%s=%d\n", key.key, key.value);
    player.Write(out, "[PLAYER]");
    for (int i = 0; i < kOpponentCount; ++i) {
        if (!entries[i].active)
            continue;
        char header[32];
        // The header keeps the opponent's place in the array, so each one returns to the same
        // index even though inactive ones are not written.
        std::snprintf(header, sizeof header, "%s%2.2d]", kOpponentHeader, i);
        entries[i].Write(out, header);
    }
    // This second blank line closes the season section itself, after the one that closes the last
    // driver. Without it the reader could run to the end of the file, mark the season as truncated
    // and have it refused.
    out += "\n";
}

// ---- CareerStats ----

void CareerStats::Reset() { *this = CareerStats(); }

// A record belongs to a track, a car and a mode together, so the same track can have several. The
// pointer is good only until the list grows or is sorted.
TrackRecord* CareerStats::FindTrackRecord(const char* trackFile, const char* carDescription, int mode)
{
    for (TrackRecord& record : trackRecords)
        if (record.mode == mode && strcasecmp(record.trackFile.c_str(), trackFile) == 0 &&
            strcasecmp(record.carDescription.c_str(), carDescription) == 0)
            return &record;
    return nullptr;
}

DriverDuelRecord* CareerStats::FindDriverDuelRecord(const char* trackFile)
{
    std::string name = trackFile ? trackFile : "";
    // The text from the last dot on is cut from the name asked for, so "Ridge.scn" finds a record
    // stored as "Ridge". Stored names are compared as they are.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    for (DriverDuelRecord& record : duelRecords)
        if (strcasecmp(record.trackFile.c_str(), name.c_str()) == 0)
            return &record;
    return nullptr;
}

// Creates the record under the shortened name when there is none, so the next search finds it. The
// reference is good only until another record is added.
DriverDuelRecord& CareerStats::GetDriverDuelRecord(const char* trackFile)
{
    if (DriverDuelRecord* record = FindDriverDuelRecord(trackFile))
        return *record;
    std::string name = trackFile ? trackFile : "";
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    duelRecords.push_back(DriverDuelRecord{name, 0, 0.0f});
    return duelRecords.back();
}

void CareerStats::SortTrackRecords()
{
    // Custom (mode 3) records sort after Novice ones; other modes have no prefix.
    auto key = [](const TrackRecord& record) {
        // The digit puts the modes in the order 2, 1, 0 and 3, ahead of the name: a record of mode
        // 2 on "Ridge" sorts by "1RIDGE" and so before every record of mode 1.
        static constexpr const char* kPrefixes[4] = {"3", "2", "1", "4"};
        std::string text = record.mode >= 0 && record.mode < 4 ? kPrefixes[record.mode] : "";
        for (char c : record.trackName)
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    std::stable_sort(trackRecords.begin(), trackRecords.end(), [&](const TrackRecord& a, const TrackRecord& b) {
        const std::string ka = key(a);
        const std::string kb = key(b);
        if (ka != kb)
            return ka < kb;
        // A record with a lap time comes before one with a slower or no lap.
        return a.bestLap > 0.0f && (b.bestLap <= 0.0f || a.bestLap < b.bestLap);
    });
}

// ---- Career ----

void Career::Reset()
{
    season_.reset();
    ClearTotals();
    seasonTrackRecords.clear();
    startedSeasonFile.clear();
    eventPoints = 0;
    stats.Reset();
}

// These are the totals kept in the season file; the lifetime figures by difficulty live in stats
// and are not touched.
void Career::ClearTotals()
{
    abortedSeasons = totalLaps = totalRaces = totalRacesWithAI = totalPointsScored = 0;
    totalChampionships = totalWins = totalPoles = totalLapRecords = 0;
    avgStartPosition = avgFinishPosition = avgRaceDistance = avgOpponentStrength = 0.0f;
}

// Makes room for another season. Unlike Reset it keeps the lifetime statistics, the name of the
// started season file and the points of the event.
void Career::ClearSeason()
{
    season_.reset();
    seasonTrackRecords.clear();
    ClearTotals();
}

TrackRecord* Career::FindTrackRecord(const char* trackFile)
{
    for (TrackRecord& record : seasonTrackRecords)
        if (strcasecmp(record.trackFile.c_str(), trackFile) == 0)
            return &record;
    return nullptr;
}

bool Career::WriteSeasonFile(const std::string& path, const std::string& userFolder) const
{
    // The folders have to exist before the temporary file can be written beside its target.
    CreateDirectoryPath(ToSystemPath(userFolder + gConfig.championshipCustomDir));
    // An official season lives in a folder of its own, which a fresh profile does not
    // have yet.
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        CreateDirectoryPath(ToSystemPath(path.substr(0, slash + 1)));
    std::string out;
    // Only avoids repeated growth of the string; a longer text is still taken.
    out.reserve(season_ ? 256 * 1024 : 4096);
    out += "[CAREER]\n";
    SeasonAppend(out, "AbortedSeasons=%d\n", abortedSeasons);
    SeasonAppend(out, "TotalLaps=%d\n", totalLaps);
    SeasonAppend(out, "TotalRaces=%d\n", totalRaces);
    SeasonAppend(out, "TotalRacesWithAI=%d\n", totalRacesWithAI);
    SeasonAppend(out, "TotalPointsScored=%d\n", totalPointsScored);
    SeasonAppend(out, "TotalChampionships=%d\n", totalChampionships);
    SeasonAppend(out, "TotalWins=%d\n", totalWins);
    SeasonAppend(out, "TotalPoles=%d\n", totalPoles);
    SeasonAppend(out, "TotalLapRecords=%d\n", totalLapRecords);
    SeasonAppend(out, "AvgStartPosition=%f\n", static_cast<double>(avgStartPosition));
    SeasonAppend(out, "AvgFinishPosition=%f\n", static_cast<double>(avgFinishPosition));
    SeasonAppend(out, "AvgRaceDistance=%f\n", static_cast<double>(avgRaceDistance));
    SeasonAppend(out, "AvgOpponentStrength=%f\n", static_cast<double>(avgOpponentStrength));
    // No blank line is written after the totals. At this level a blank line tells ReadSeasonFile
    // that the file is over, so the season's sections would not be read.
    if (season_) {
        out += "[TRACKLIST]\n";
        for (const SeasonTrack& track : season_->tracks)
            SeasonAppend(out, "Track=%s,%s\n", track.trackName.c_str(), track.raceId.c_str());
        // Closes the track list. The reader of the list consumes this line, so it does not end the
        // file.
        out += "\n";
        const WeightPenaltyTable& w = season_->weights;
        out += "[WEIGHTPENALTIES]\n";
        SeasonAppend(out, "Initial=%d\n", w.initial);
        SeasonAppend(out, "Maximum=%d\n", w.maximum);
        for (int i = 0; i < 8; ++i)
            SeasonAppend(out, "%s=%d\n", kPlaceKeys[i], w.places[i]);
        SeasonAppend(out, "Default=%d\n", w.defaultValue);
        SeasonAppend(out, "MaxPointPenalty=%d\n", w.maxPointPenalty);
        // Written with two decimals, so a finer value is rounded by a save: 0.333 comes back as
        // 0.33.
        SeasonAppend(out, "KgPerPoint=%1.2f\n", static_cast<double>(w.kgPerPoint));
        out += "\n";
        out += "[SCORINGINFO]\n";
        for (int i = 0; i < 8; ++i)
            SeasonAppend(out, "%s=%d\n", kPlaceKeys[i], season_->points[i]);
        out += "\n";
        season_->WriteSettings(out);
    }
    WriteSeasonTrackRecords(out, seasonTrackRecords);
    out += "\n";
    return WriteWhole(ToSystemPath(path), out);
}

bool Career::ReadSeasonFile(const std::string& text)
{
    // The season is built apart from the career and moved in only at the end. The totals and track
    // records, by contrast, go straight into the career, which is why LoadSeasonFile clears them
    // beforehand.
    auto season = std::make_unique<Season>();
    LineCursor lines(text);
    bool seasonRead = true;
    while (lines.Next()) {
        // Blank lines inside sections have been consumed by their readers, so one seen here stands
        // between sections and ends the file.
        if (lines.kind == LineParser::kLineBlank)
            break;
        if (lines.kind != LineParser::kLineContent)
            continue;
        LineParser& p = lines.parser;
        if (lines.Holds("[CAREERSEASON]")) {
            // False means an empty season section, and the whole file is then refused. A file
            // without any such section passes here, and LoadSeasonFile's check decides whether the
            // season can be run.
            if (!season->ReadSection(lines)) {
                seasonRead = false;
                break;
            }
            // True when the section ended only because the lines ran out and not at its closing
            // blank line. IsSoundSeason refuses such a season.
            season->truncated = lines.ended;
        } else if (lines.Holds("[PLAYERTRACKSTAT]")) {
            ReadSeasonTrackRecord(lines, seasonTrackRecords);
        } else if (lines.Holds("[TRACKLIST]")) {
            ReadTrackList(lines, *season);
        } else if (lines.Holds("[WEIGHTPENALTIES]")) {
            ReadWeightPenalties(lines, season->weights);
        } else if (lines.Holds("[SCORINGINFO]")) {
            ReadScoringInfo(lines, season->points);
        } else {
            // Any other content line is tried against all totals, since the header of this part
            // has no branch of its own.
            ReadInt(p, "ABORTEDSEASONS", abortedSeasons);
            ReadInt(p, "TOTALLAPS", totalLaps);
            ReadInt(p, "TOTALRACES", totalRaces);
            ReadInt(p, "TOTALRACESWITHAI", totalRacesWithAI);
            ReadInt(p, "TOTALPOINTSSCORED", totalPointsScored);
            ReadInt(p, "TOTALCHAMPIONSHIPS", totalChampionships);
            ReadInt(p, "TOTALWINS", totalWins);
            ReadInt(p, "TOTALPOLES", totalPoles);
            ReadInt(p, "TOTALLAPRECORDS", totalLapRecords);
            ReadFloat(p, "AVGSTARTPOSITION", avgStartPosition);
            ReadFloat(p, "AVGFINISHPOSITION", avgFinishPosition);
            ReadFloat(p, "AVGRACEDISTANCE", avgRaceDistance);
            ReadFloat(p, "AVGOPPONENTSTRENGTH", avgOpponentStrength);
        }
    }
    if (!seasonRead) {
        TRACE(1, "Season file without season settings; the previous season is kept");
        return false;
    }
    season_ = std::move(season);
    return true;
}

namespace {

// Whether a season read from a file can be run. The reader takes any number for each key,
// so a damaged or hand-edited file can hold a status or a session no season reaches, or
// lose its last drivers when it was cut short; half-accepting such a season would break it
// further and the next save would overwrite the file. Each refusal is traced with the file
// and the value.
bool IsSoundSeason(const Season& season, const std::string& path)
{
    if (season.status != Season::kStatusNotStarted && season.status != Season::kStatusRunning &&
        season.status != Season::kStatusFinished) {
        TRACE(1, "Season file %s refused: SeasonStatus %d", path.c_str(), season.status);
        return false;
    }
    // AdvanceSession can only lead on from a session it knows. One outside this range would leave
    // the season standing still.
    if (season.raceSession < 1 || season.raceSession > 8) {
        TRACE(1, "Season file %s refused: RaceSession %d", path.c_str(), season.raceSession);
        return false;
    }
    const int activeDrivers = season.CountActiveOpponents() + (season.player.active ? 1 : 0);
    // Tested before the number of drivers, so that a file cut off before its first driver is
    // reported as cut off and not as empty.
    if (season.truncated) {
        TRACE(1, "Season file %s refused: it ends inside the season section, after %d active drivers",
              path.c_str(), activeDrivers);
        return false;
    }
    if (activeDrivers == 0) {
        TRACE(1, "Season file %s refused: %d active drivers", path.c_str(), activeDrivers);
        return false;
    }
    return true;
}

} // namespace

bool Career::LoadSeasonFile(const std::string& path)
{
    // Clears first, so that the new file's totals and track records do not mix with the old ones.
    // A load that fails therefore leaves no season behind, not the earlier one.
    ClearSeason();
    std::string text;
    if (!ReadBoundedFile(ToSystemPath(path), text)) {
        TRACE(1, "Cannot read the season file %s", path.c_str());
        return false;
    }
    const bool read = ReadSeasonFile(text);
    // Comes before the content check, so the player sees the message about tracks and cars only
    // for a season that could otherwise be run.
    if (season_ && !IsSoundSeason(*season_, path)) {
        season_.reset();
        return false;
    }
    if (season_ && !season_->CheckContent()) {
        season_.reset();
        return false;
    }
    return read;
}

bool Career::LoadOfficialChampionship(const char* name)
{
    // The name must be a plain file name: separators and ".." could lead out of the folder it is
    // appended to. The test comes before any path is built.
    if (!name || std::strstr(name, "..") || std::strchr(name, '/') || std::strchr(name, '\\')) {
        TRACE(1, "Refused an official championship name that leaves its folder");
        return false;
    }
    std::string text;
    // A file that cannot be read also gives true and leaves the career as it was, so true alone
    // does not tell that a season was loaded.
    if (!ReadBoundedFile(ContentFilePath(ToSystemPath(std::string(kOfficialFolder) + name)), text))
        return true;
    auto season = std::make_unique<Season>();
    LineCursor lines(text);
    bool seasonRead = false;
    while (lines.Next()) {
        // Here a line without a token ends the file and blank lines are passed over, while
        // ReadSeasonFile stops at the first blank line between sections.
        if (lines.kind == LineParser::kLineNoToken)
            break;
        if (lines.kind != LineParser::kLineContent)
            continue;
        if (lines.Holds("[CAREERSEASON]"))
            seasonRead = season->ReadSection(lines);
        else if (lines.Holds("[TRACKLIST]"))
            ReadTrackList(lines, *season);
        else if (lines.Holds("[WEIGHTPENALTIES]"))
            ReadWeightPenalties(lines, season->weights);
        else if (lines.Holds("[SCORINGINFO]"))
            ReadScoringInfo(lines, season->points);
    }
    // Without a season section that holds at least one line, the season built here is discarded
    // and the present one stays.
    if (!seasonRead)
        return false;
    season_ = std::move(season);
    return true;
}

bool Career::WriteCareerFile(const std::string& path) const
{
    std::string out;
    out.reserve(64 * 1024);
    out += "[CAREER]\n";
    for (const CareerBlock& block : kCareerBlocks) {
        const int d = block.difficulty;
        const char* p = block.prefix;
        // This figure is not kept by difficulty, so it is written once, with the block that has no
        // prefix.
        if (d == 2)
            SeasonAppend(out, "AbortedSeasons=%d\n", stats.abortedSeasons);
        // The prefix keeps the blocks apart in one section: difficulty 2 writes "TotalLaps", 1
        // "ProTotalLaps" and 0 "ArcadeTotalLaps".
        SeasonAppend(out, "%sTotalLaps=%d\n", p, stats.laps[d]);
        SeasonAppend(out, "%sTotalRaces=%d\n", p, stats.races[d]);
        SeasonAppend(out, "%sTotalRacesWithAI=%d\n", p, stats.racesWithAI[d]);
        SeasonAppend(out, "%sTotalPointsScored=%d\n", p, stats.pointsScored[d]);
        SeasonAppend(out, "%sTotalChampionships=%d\n", p, stats.championships[d]);
        SeasonAppend(out, "%sTotalWins=%d\n", p, stats.wins[d]);
        SeasonAppend(out, "%sTotalPoles=%d\n", p, stats.poles[d]);
        SeasonAppend(out, "%sTotalLapRecords=%d\n", p, stats.lapRecords[d]);
        SeasonAppend(out, "%sCategoryPointsScored=%d\n", p, stats.categoryPointsScored[d]);
        SeasonAppend(out, "%sCategoryChampionships=%d\n", p, stats.categoryChampionships[d]);
        SeasonAppend(out, "%sCategoryWins=%d\n", p, stats.categoryWins[d]);
        SeasonAppend(out, "%sAvgStartPosition=%f\n", p, static_cast<double>(stats.avgStartPosition[d]));
        SeasonAppend(out, "%sAvgFinishPosition=%f\n", p, static_cast<double>(stats.avgFinishPosition[d]));
        SeasonAppend(out, "%sAvgRaceDistance=%f\n", p, static_cast<double>(stats.avgRaceDistance[d]));
        SeasonAppend(out, "%sAvgOpponentStrength=%f\n", p, static_cast<double>(stats.avgOpponentStrength[d]));
        SeasonAppend(out, "%s=%d\n", block.bestResultKey, stats.bestChampionshipResult[d]);
    }
    // Records follow each other without a blank line, unlike those of the season file.
    // ReadCareerText recognises the end of one by the bracket that begins the next.
    for (const TrackRecord& record : stats.trackRecords) {
        out += "[PLAYERTRACKSTAT]\n";
        SeasonAppend(out, "TrackName=%s\n", record.trackName.c_str());
        SeasonAppend(out, "TrackFile=%s\n", record.trackFile.c_str());
        SeasonAppend(out, "Mode=%d\n", record.mode);
        SeasonAppend(out, "CarDescription=%s\n", record.carDescription.c_str());
        SeasonAppend(out, "TotalNumLaps=%d\n", record.totalLaps);
        SeasonAppend(out, "BestLapTime=%f\n", static_cast<double>(record.bestLap));
    }
    for (const DriverDuelRecord& record : stats.duelRecords) {
        out += "[DRIVERDUELSTAT]\n";
        SeasonAppend(out, "TrackFile=%s\n", record.trackFile.c_str());
        SeasonAppend(out, "Difficulty=%d\n", record.difficulty);
        SeasonAppend(out, "BestLapTime=%f\n", static_cast<double>(record.bestLap));
    }
    out += "\n";
    return WriteWhole(ToSystemPath(path), out);
}

bool Career::ReadCareerFile(const std::string& profileFolder)
{
    std::string text;
    // The file name is appended directly, so the folder has to end with its separator. When the
    // file cannot be read the statistics stay as they are.
    if (!ReadBoundedFile(ToSystemPath(profileFolder + kCareerFileName), text))
        return false;
    ReadCareerText(text);
    return true;
}

// Adds to the present statistics and does not clear them: figures the text does not give keep
// their values, and records are appended to those already there.
void Career::ReadCareerText(const std::string& text)
{
    LineCursor lines(text);
    // A record's keys run to the next header, a blank line or the end.
    auto recordLines = [&lines](auto&& readKeys) {
        while (lines.Next()) {
            if (lines.IsSectionEnd())
                return;
            if (lines.parser.GetLine()[0] == '[') {
                // The header belongs to the next record, so it is handed back for the outer loop
                // to read and recognise.
                lines.Back();
                return;
            }
            readKeys(lines.parser);
        }
    };
    while (lines.Next()) {
        if (lines.kind == LineParser::kLineBlank)
            break;
        if (lines.kind != LineParser::kLineContent)
            continue;
        if (lines.Holds("[PLAYERTRACKSTAT]")) {
            TrackRecord record;
            recordLines([&record](LineParser& p) {
                ReadInt(p, "TOTALNUMLAPS", record.totalLaps);
                ReadFloat(p, "BESTLAPTIME", record.bestLap);
                ReadInt(p, "MODE", record.mode);
                SeasonReadText(p, "TRACKNAME", record.trackName);
                SeasonReadText(p, "TRACKFILE", record.trackFile);
                SeasonReadText(p, "CARDESCRIPTION", record.carDescription);
            });
            // The first record for a track, car and mode wins, and a repeated one is dropped,
            // because FindTrackRecord would never reach it.
            if (!stats.FindTrackRecord(record.trackFile.c_str(), record.carDescription.c_str(), record.mode))
                stats.trackRecords.push_back(record);
            continue;
        }
        if (lines.Holds("[DRIVERDUELSTAT]")) {
            DriverDuelRecord record;
            recordLines([&record](LineParser& p) {
                ReadFloat(p, "BESTLAPTIME", record.bestLap);
                ReadInt(p, "DIFFICULTY", record.difficulty);
                SeasonReadText(p, "TRACKFILE", record.trackFile);
            });
            // A record without a track file is left out, as it belongs to no track.
            if (!record.trackFile.empty())
                stats.duelRecords.push_back(record);
            continue;
        }
        LineParser& p = lines.parser;
        ReadInt(p, "ABORTEDSEASONS", stats.abortedSeasons);
        for (const CareerBlock& block : kCareerBlocks) {
            const int d = block.difficulty;
            // Joins the block's prefix and the name, the counterpart of how WriteCareerFile forms
            // its keys. Each line is tried against the keys of all three blocks.
            auto key = [&block](const char* name) { return std::string(block.prefix) + name; };
            ReadInt(p, key("TOTALLAPS").c_str(), stats.laps[d]);
            ReadInt(p, key("TOTALRACES").c_str(), stats.races[d]);
            ReadInt(p, key("TOTALRACESWITHAI").c_str(), stats.racesWithAI[d]);
            ReadInt(p, key("TOTALPOINTSSCORED").c_str(), stats.pointsScored[d]);
            ReadInt(p, key("TOTALCHAMPIONSHIPS").c_str(), stats.championships[d]);
            ReadInt(p, key("TOTALWINS").c_str(), stats.wins[d]);
            ReadInt(p, key("TOTALPOLES").c_str(), stats.poles[d]);
            ReadInt(p, key("TOTALLAPRECORDS").c_str(), stats.lapRecords[d]);
            ReadInt(p, key("CATEGORYPOINTSSCORED").c_str(), stats.categoryPointsScored[d]);
            ReadInt(p, key("CATEGORYCHAMPIONSHIPS").c_str(), stats.categoryChampionships[d]);
            ReadInt(p, key("CATEGORYWINS").c_str(), stats.categoryWins[d]);
            ReadFloat(p, key("AVGSTARTPOSITION").c_str(), stats.avgStartPosition[d]);
            ReadFloat(p, key("AVGFINISHPOSITION").c_str(), stats.avgFinishPosition[d]);
            ReadFloat(p, key("AVGRACEDISTANCE").c_str(), stats.avgRaceDistance[d]);
            ReadFloat(p, key("AVGOPPONENTSTRENGTH").c_str(), stats.avgOpponentStrength[d]);
            ReadInt(p, block.bestResultKey, stats.bestChampionshipResult[d]);
        }
    }
    // Sorted once after all records are in, not after each one.
    stats.SortTrackRecords();
}

void Career::AddRaceStart(const PlayerSessionOutcome& outcome)
{
    // Someone who only watches, a replay and sessions other than races change none of the figures.
    if (!outcome.takesPart || outcome.replayPlaying || !IsRaceSession(outcome.session))
        return;
    const int d = CurrentDifficulty();
    const int g = outcome.gridPosition;
    // Counted before the averages are formed, because RunningAverage expects a count that already
    // includes the new value.
    ++totalRaces;
    int lifetimeRaces = 0;
    if (d >= 0)
        lifetimeRaces = ++stats.races[d];
    // The first start position is kept as it is, even outside the range.
    avgStartPosition = totalRaces <= 1 ? static_cast<float>(g)
                                       : RunningAverage(avgStartPosition, static_cast<float>(g), totalRaces,
                                                        kSeasonPositionRange);
    if (d >= 0)
        stats.avgStartPosition[d] = lifetimeRaces <= 1 ? static_cast<float>(g)
                                                       : RunningAverage(stats.avgStartPosition[d], static_cast<float>(g),
                                                                        lifetimeRaces, kLifetimePositionRange);
    // Opponent strength has a count of its own: races without opponents do not enter its average.
    if (gPlayerFile.Mode(pf::Opponents, 0).Get() > 0) {
        ++totalRacesWithAI;
        const float strength = static_cast<float>(gPlayerFile[pf::AIDriverStrength].Get());
        avgOpponentStrength = RunningAverage(avgOpponentStrength, strength, totalRacesWithAI, kStrengthRange);
        if (d >= 0) {
            ++stats.racesWithAI[d];
            stats.avgOpponentStrength[d] =
                RunningAverage(stats.avgOpponentStrength[d], strength, stats.racesWithAI[d], kStrengthRange);
        }
    }
    // The race length is a share and the average is kept in percent, so 0.5 counts as 50.
    const float distance = 100.0f * gPlayerFile.Mode(pf::RaceLength, 0).Get();
    avgRaceDistance = RunningAverage(avgRaceDistance, distance, totalRaces, kDistanceRange);
    if (d >= 0)
        stats.avgRaceDistance[d] = RunningAverage(stats.avgRaceDistance[d], distance, lifetimeRaces, kDistanceRange);
    const int mode = gPlayerFile.GetGameMode();
    const bool weekend = mode == kModeRaceWeekend || mode == kModeChampionship;
    // Grid places count from 1 here. Poles are counted in race weekends and championships only,
    // and in the second race it is place 8 that counts as one.
    if (weekend && ((outcome.session == kSessionRace1 && g == 1) || (outcome.session == kSessionRace2 && g == 8))) {
        ++totalPoles;
        if (d >= 0)
            ++stats.poles[d];
    }
}

void Career::AddSessionResult(const PlayerSessionOutcome& outcome)
{
    if (!outcome.takesPart || outcome.replayPlaying)
        return;
    const int d = CurrentDifficulty();
    // A time of 0 or less stands for no lap: it does not beat a record, and any real lap beats a
    // record without a time.
    auto betterLap = [](float lap, float record) { return lap > 0.0f && (record <= 0.0f || lap < record); };

    TrackRecord* seasonRecord = FindTrackRecord(outcome.sceneFile.c_str());
    if (!seasonRecord) {
        TrackRecord record;
        record.trackName = outcome.raceId;
        record.trackFile = outcome.sceneFile;
        seasonTrackRecords.push_back(record);
        // Taken after the push_back, since growing the list may move its records and leave earlier
        // pointers dangling.
        seasonRecord = &seasonTrackRecords.back();
    }
    seasonRecord->totalLaps += outcome.laps;
    // Under arcade rules the laps still count towards the total, but a lap time is not taken as a
    // record.
    if (!outcome.arcadeRules && betterLap(outcome.bestLap, seasonRecord->bestLap))
        seasonRecord->bestLap = outcome.bestLap;

    if (d >= 0) {
        TrackRecord* lifetime =
            stats.FindTrackRecord(outcome.sceneFile.c_str(), outcome.carDescription.c_str(), d);
        if (!lifetime) {
            TrackRecord record;
            record.trackName = outcome.raceId;
            record.trackFile = outcome.sceneFile;
            record.carDescription = outcome.carDescription;
            record.mode = d;
            stats.trackRecords.push_back(record);
            stats.SortTrackRecords();
            // Both the insertion and the sort can move records, so the new one is searched for
            // again and not assumed to be the last.
            lifetime = stats.FindTrackRecord(outcome.sceneFile.c_str(), outcome.carDescription.c_str(), d);
        }
        lifetime->totalLaps += outcome.laps;
        if (!outcome.arcadeRules && betterLap(outcome.recordBestLap, lifetime->bestLap))
            lifetime->bestLap = outcome.recordBestLap;
    }

    totalLaps += outcome.laps;
    if (d >= 0 && outcome.laps > 0)
        stats.laps[d] += outcome.laps;

    // The laps and lap records above count for every session. What follows is only for races the
    // driver did not retire from, so a retirement leaves the finish average and the wins
    // unchanged.
    if (!IsRaceSession(outcome.session) || outcome.retired)
        return;
    const float finish = static_cast<float>(outcome.finishPosition);
    // Uses the number of races started as its count, so AddRaceStart must have run for this race
    // before.
    avgFinishPosition = RunningAverage(avgFinishPosition, finish, totalRaces, kSeasonPositionRange);
    if (d >= 0)
        stats.avgFinishPosition[d] =
            RunningAverage(stats.avgFinishPosition[d], finish, stats.races[d], kLifetimePositionRange);
    if (outcome.finishPosition == 1) {
        ++totalWins;
        if (d >= 0)
            ++stats.wins[d];
    }
    const int mode = gPlayerFile.GetGameMode();
    if (mode != kModeRaceWeekend && mode != kModeChampionship)
        return;
    int points = 0;
    // A fifth of the distance is required, in whole laps: 52 laps need 10. Below 5 laps the
    // division gives 0 and any number of laps is enough.
    if (!outcome.disqualified && outcome.laps >= outcome.raceLaps / 5) {
        // In a championship only the season's eight places score and later ones get 0, while the
        // race weekend takes every place from the game database.
        if (mode == kModeChampionship && season_)
            points = outcome.finishPosition >= 1 && outcome.finishPosition <= 8
                         ? season_->points[outcome.finishPosition - 1]
                         : 0;
        else
            points = ScoringInfoPoints(outcome.finishPosition);
    }
    totalPointsScored += points;
    if (d >= 0 && points > 0)
        stats.pointsScored[d] += points;
    // The first race starts the event's total anew and the second adds to it, so afterwards it
    // holds the points of both.
    eventPoints = outcome.session == kSessionRace1 ? points : eventPoints + points;
}

void Career::UpdateStandings(const SlotResults& results)
{
    if (season_)
        season_->UpdateStandings(results);
}

int Career::GetRaceCount() const
{
    // Without a season the answer is -1, which differs from the 0 given for a season whose race
    // list is not in the database.
    if (!season_)
        return -1;
    const ConfigNode* list = gGameDatabase.Find(gPlayerFile.sceneOrderName.c_str());
    return list ? list->CountChildren() : 0;
}

float Career::GetCategoryPlacePoints(const char* categoryName, int position, int quarter)
{
    // A category "GT" reads the section "GT_SeasonScoringInfo". In a championship places 1 to 8
    // are taken from the season's table before this section is looked at.
    const std::string section = std::string(categoryName ? categoryName : "") + "_SeasonScoringInfo";
    return SeasonPlacePoints(section.c_str(), position, quarter);
}

void Career::AddChampionship()
{
    ++totalChampionships;
    const int d = CurrentDifficulty();
    if (d >= 0)
        ++stats.championships[d];
}

void Career::RecordChampionshipResult(int pointsPosition)
{
    const int d = CurrentDifficulty();
    // A lower position is the better one, so the smaller of the two is kept.
    if (d >= 0)
        stats.bestChampionshipResult[d] = std::min(stats.bestChampionshipResult[d], pointsPosition);
}

// ---- The season file's place ----

bool ResolveSeasonFilePath(const std::string& value, const std::string& profileFolder, std::string& resolved)
{
    if (value.empty() || profileFolder.empty())
        return false;
    std::string path = value;
    // Separators are unified first, so that the checks below see a backslash path in the same form
    // as any other.
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool drive = path.size() >= 2 && path[1] == ':';
    bool parent = false;
    // Compares whole parts of the path, so ".." is refused as a folder, while a name that merely
    // contains two dots is not. After the last part the start lies past the end and the loop
    // stops.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            parent = true;
        start = end + 1;
    }
    if (drive || parent) {
        TRACE(1, "Refused the season file %s: it leaves the profile folder", value.c_str());
        return false;
    }
    std::string folder = ToSystemPath(profileFolder);
    // The closing separator keeps a sibling folder whose name begins with the same letters from
    // passing as the profile folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // A path that begins with a separator is taken as complete and must itself lie in the profile
    // folder; any other is placed below that folder.
    const std::string candidate = path[0] == '/' ? path : folder + path;
    if (!IsInsideFolder(candidate, folder)) {
        TRACE(1, "Refused the season file %s: it leaves the profile folder", value.c_str());
        return false;
    }
    // Written only after all checks, so a refused value leaves the caller's string unchanged.
    resolved = candidate;
    return true;
}

} // namespace tarn
