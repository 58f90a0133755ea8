/*
 * Keeps lesson and championship records in two lists and derives the medal, win and credit totals
 * from them. Load deciphers the file and passes its text to ReadText; Save enciphers the text of
 * FormatText in a memory file, then replaces the file on disk. Unlocking compares the old totals
 * with those the new result would give, so it has to run before the result is recorded and
 * UpdateTotals recounts. The flags it leaves steer ChooseAwardMovie, which shows one page per
 * call. The current lesson and championship come from the global player file.
 */
#include "App/Source/Profile/progress.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/EncryptedSmartFile.h"
#include "Framework/ContentScan.h"
#include "Framework/FileReplace.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Largest progress file read: far beyond any real one, so a damaged file cannot fill
// memory.
constexpr size_t kMaxFileBytes = 4u * 1024u * 1024u;
// Save builds its enciphered bytes under this one fixed name, so two saves must not overlap.
constexpr const char* kMemoryName = "?|__stats.stc";

// Cuts the source to 63 characters plus the terminator and turns null into an empty name. The
// lookups compare the same 63 characters, so a cut name is still found by its full form.
void CopyName(char (&destination)[PlayerProgress::kNameSize], const char* source)
{
    std::snprintf(destination, sizeof destination, "%s", source ? source : "");
}

// A null prefix matches every text, and so does an empty one, because zero characters are
// compared.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    return !prefix || strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

void ProgressAppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ProgressAppendFormat(std::string& out, const char* format, ...)
{
    // Room enough for the longest line written here: a best time of FLT_MAX prints as 39 digits, a
    // point and 6 decimals, and a name has at most 63 characters.
    char line[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a cut line is clamped to the
    // 255 characters really in the buffer. A negative return is an error and appends nothing.
    if (length > 0)
        out.append(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
}

// The credits as the file's whole number: best points read from an edited file may be
// beyond any int, or not a number at all.
int CreditsAsWhole(float credits)
{
    // Written as a negated comparison so that NaN, which compares false with everything, gives 0
    // along with zero and negative values.
    if (!(credits > 0.0f))
        return 0;
    // This is the largest float below 2^31. The next float is 2^31 itself, which no int can hold
    // and whose conversion is undefined, so everything from here up becomes 2147483647.
    if (credits >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    return static_cast<int>(credits);
}

// The accepted codes are 0, 2, 3 and 4. The gap at 1 matters: that value is kWon, a championship
// result, and means nothing for a lesson.
bool IsChallengeCode(int32_t code)
{
    return code == PlayerProgress::kNoMedal || code == PlayerProgress::kCompleted ||
           code == PlayerProgress::kPassMedal || code == PlayerProgress::kGoldMedal;
}

// The accepted codes are 1, 2 and -1; 0 is not a championship result.
bool IsChampionshipCode(int32_t code)
{
    return code == PlayerProgress::kWon || code == PlayerProgress::kPlaced || code == PlayerProgress::kFailed;
}

// The fallback covers a missing key. A key whose text is not a number gives 0, as atoi does.
int GameDatabaseInt(const char* key, int fallback)
{
    const char* value = gGameDatabase.GetValue(key);
    return value ? std::atoi(value) : fallback;
}

// A championship's name: a bare file name, alone or after the official or custom
// championships folder text.
bool IsChampionshipFileName(const char* name)
{
    // An empty name passes here although IsBareFileName refuses one, so a block without a name is
    // still kept.
    if (!name[0])
        return true;
    // Compares without regard to case and with both slashes equal. For a folder text of "A\B\" the
    // name "a/b/Cup.gdb" matches, and what is left, "Cup.gdb", must then be a bare file name. A
    // name that only starts like the folder but goes on with ".." is refused by that second test.
    for (const std::string* folder : {&gConfig.championshipOfficialDir, &gConfig.championshipCustomDir}) {
        const size_t length = folder->size();
        // The name has to be longer than the folder text, which leaves at least one character for
        // the file and keeps the loop inside the name.
        bool same = std::strlen(name) > length;
        for (size_t i = 0; same && i < length; ++i) {
            const char a = name[i] == '/' ? '\\' : name[i];
            const char b = (*folder)[i] == '/' ? '\\' : (*folder)[i];
            same = std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }
        if (same)
            return IsBareFileName(name + length);
    }
    return IsBareFileName(name);
}

// This and CurrentChampionship supply the name whenever a caller passes null.
const char* CurrentLesson() { return gPlayerFile[pf::DrivingSchoolLesson].Get(); }
const char* CurrentChampionship() { return gPlayerFile[pf::ChampGDB].Get(); }

} // namespace

// Null is refused like an empty name. The ".." test looks at the whole text, so "a..b" is refused
// as well as "..".
bool IsBareFileName(const char* name)
{
    if (!name || !name[0])
        return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, ".."))
        return false;
    // "C:name" is relative to a drive's current folder.
    return std::strchr(name, ':') == nullptr;
}

// ---- The file ----

void PlayerProgress::Reset()
{
    // Clears what belongs to one player's progress. The lesson count, the scanned requirements,
    // the lists of new tracks and championships and the chosen movie stay as they are.
    challenges_.clear();
    championships_.clear();
    credits_ = 0.0f;
    goldCount_ = passCount_ = winCount_ = placingCount_ = 0;
    lastResult_ = -1;
    // True means no page is waiting to be shown; FinishCustomChampionship sets both flags to false
    // to queue its pages.
    awardShown_ = true;
    unlockShown_ = true;
    tracksUnlocked_ = false;
    championshipsUnlocked_ = false;
}

// The lines may come in any order, and a repeated name takes the last value. After a false return
// the keys may be half filled and must not be used.
bool PlayerProgress::ReadCipherKeys(CipherKeys& keys)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(ContentFilePath(kKeysFile).c_str(), true)) {
        TRACE(1, "No progress is kept: no cipher values in %s", kKeysFile);
        return false;
    }
    bool haveFile = false;
    bool haveCipher = false;
    char line[128];
    while (file.ReadLine(line, sizeof line)) {
        char name[16] = {};
        unsigned int value = 0;
        char rest = 0;
        // The trailing %c catches extra text: "File 1A" converts two items and is taken, while
        // "File 1A x" converts three and is skipped, as are comments and lines without a hex
        // value.
        if (line[0] == '#' || std::sscanf(line, "%15s %x %c", name, &value, &rest) != 2)
            continue;
        if (strcasecmp(name, "File") == 0) {
            keys.file = value;
            haveFile = true;
        } else if (strcasecmp(name, "Cipher") == 0) {
            keys.cipher = value;
            haveCipher = true;
        }
    }
    if (haveFile && haveCipher)
        return true;
    TRACE(1, "No progress is kept: %s lacks the File or the Cipher value", kKeysFile);
    return false;
}

bool PlayerProgress::Load(const char* fileName)
{
    // Done before the first early return, so a failed load leaves an empty progress instead of the
    // previous player's. UpdateTotals still runs because the profile code can raise the totals
    // without a single record.
    Reset();
    UpdateTotals();
    if (!fileName)
        return false;
    CipherKeys keys;
    if (!ReadCipherKeys(keys))
        return false;
    KovUtility::EncryptedSmartFile file;
    if (!file.OpenReadKeyed(fileName, keys.file))
        return false;
    // Save sets up its cipher with the same calls in the same order and with the same keys; a
    // change on one side alone makes existing files unreadable.
    file.SetCipherOn(true);
    file.GetCipher().Init(keys.cipher);
    std::string text;
    char buffer[1024];
    int count = 0;
    while ((count = file.Read(buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(count));
        // Tested after each block of 1024 bytes, so memory use stays within one block of the
        // limit. The text is then dropped whole, and Load still returns true with an empty
        // progress.
        if (text.size() > kMaxFileBytes) {
            TRACE(1, "The progress file %s is too large and was not read", fileName);
            text.clear();
            break;
        }
    }
    file.Close();
    ReadText(text);
    return true;
}

// Splits the text into lines first, then walks them with one shared index that the lambdas below
// advance.
void PlayerProgress::ReadText(const std::string& text)
{
    Reset();
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed; it then ends with the text.
        if (end == std::string::npos)
            end = text.size();
        // A longer line is cut to kLineSize - 1 characters, and the rest of it is dropped rather
        // than read as a line of its own.
        lines.emplace_back(text, start, std::min<size_t>(end - start, LineParser::kLineSize - 1));
        start = end + 1;
    }
    LineParser parser;
    size_t index = 0;
    // Moves on by one line with each call, so callers check the index against the line count
    // first.
    auto next = [&]() -> int {
        parser.SetLine(lines[index++].c_str());
        return parser.ClassifyLine();
    };
    // A block's keys run to the next empty line or the end of the file.
    auto readBlock = [&](auto&& readKeys) {
        // Every line up to the empty one belongs to the block, even another block's heading. That
        // is why FormatText ends each block with an empty line.
        while (index < lines.size()) {
            if (next() == LineParser::kLineBlank)
                return;
            readKeys();
        }
    };
    while (index < lines.size()) {
        if (next() != LineParser::kLineContent)
            continue;
        int credits = 0;
        // This value lasts only until UpdateTotals at the end, which sums the credits again from
        // the championship records.
        if (parser.ReadInts("CREDITS", &credits))
            credits_ = static_cast<float>(credits);
        if (std::strstr(parser.GetLine(), "[CHALLENGE]")) {
            ChallengeRecord record;
            record.result = kNoMedal;
            // Replaces the record's default of 0, which no later time could beat. With FLT_MAX the
            // first real time becomes the best one.
            record.bestTime = FLT_MAX;
            readBlock([&] {
                parser.ReadQuoted("CHALLENGE", record.name, sizeof record.name);
                parser.ReadInts("RESULT", &record.result);
                parser.ReadFloats("BESTTIME", &record.bestTime);
            });
            challenges_.push_back(record);
        } else if (std::strstr(parser.GetLine(), "[CHAMPIONSHIP]")) {
            // Keys missing from the block keep the defaults: failed, no position (-1) and no
            // points.
            ChampionshipRecord record;
            readBlock([&] {
                parser.ReadQuoted("CHAMPIONSHIP", record.name, sizeof record.name);
                parser.ReadInts("RESULT", &record.result);
                parser.ReadInts("BESTPOS", &record.bestPos);
                parser.ReadFloats("BESTPOINTS", &record.bestPoints);
            });
            // The name becomes part of a path when the championship is chosen again.
            if (IsChampionshipFileName(record.name))
                championships_.push_back(record);
            else
                TRACE(1, "Progress file: the championship name %s is not a file name and was dropped", record.name);
        }
    }
    // Needed after the records are in, since the medal, win and credit totals are not taken from
    // the file.
    UpdateTotals();
}

// A lesson "Oval" with gold and 61.5 seconds becomes Challenge="Oval", Result=4 and
// BestTime=61.500000, each on its own line below the [CHALLENGE] heading. The second line feed
// after the last key makes the empty line that closes the block for ReadText.
std::string PlayerProgress::FormatText() const
{
    std::string out;
    ProgressAppendFormat(out, "Credits=%d\n\n", CreditsAsWhole(credits_));
    for (const ChallengeRecord& record : challenges_) {
        out += "[CHALLENGE]\n";
        ProgressAppendFormat(out, "Challenge=\"%s\"\n", record.name);
        ProgressAppendFormat(out, "Result=%d\n", record.result);
        ProgressAppendFormat(out, "BestTime=%f\n\n", static_cast<double>(record.bestTime));
    }
    for (const ChampionshipRecord& record : championships_) {
        out += "[CHAMPIONSHIP]\n";
        ProgressAppendFormat(out, "Championship=\"%s\"\n", record.name);
        ProgressAppendFormat(out, "Result=%d\n", record.result);
        ProgressAppendFormat(out, "BestPos=%d\n", record.bestPos);
        ProgressAppendFormat(out, "BestPoints=%f\n\n", static_cast<double>(record.bestPoints));
    }
    return out;
}

bool PlayerProgress::Save(const char* fileName) const
{
    // The longest path accepted has 254 characters.
    if (!fileName || std::strlen(fileName) >= 255)
        return false;
    // The enciphered bytes are made in memory, so that the file on disk is replaced in one
    // step by a complete new one.
    CipherKeys keys;
    if (!ReadCipherKeys(keys)) {
        TRACE(1, "The progress file %s was not saved: no cipher keys", fileName);
        return false;
    }
    // Clears away a memory file left under this name before a new one is written.
    KovUtility::MemoryFileList::Remove(kMemoryName);
    KovUtility::EncryptedSmartFile file;
    if (!file.OpenWriteKeyed(kMemoryName, KovUtility::SmartFile::kPlain, keys.file, false, false)) {
        TRACE(1, "The progress file %s was not saved: no memory file", fileName);
        return false;
    }
    file.SetCipherOn(true);
    file.GetCipher().Init(keys.cipher);
    const std::string text = FormatText();
    const bool written = file.Write(text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
    // Closed before the bytes are fetched back, so that the writer is finished with the memory
    // file when it is opened for reading.
    file.Close();
    std::string bytes;
    if (const auto memory = KovUtility::MemoryFileList::OpenRead(kMemoryName)) {
        bytes.resize(static_cast<size_t>(memory->GetSize()));
        memory->Read(bytes.data(), static_cast<int>(bytes.size()));
    }
    // Removed before the checks below, so the memory file goes away on failure too.
    KovUtility::MemoryFileList::Remove(kMemoryName);
    // Empty bytes cover a memory file that could not be opened again. Either failure returns
    // before the file on disk is touched.
    if (!written || bytes.empty()) {
        TRACE(1, "The progress file %s was not saved: it could not be enciphered", fileName);
        return false;
    }
    std::string error;
    int renameResult = 0;
    if (!ReplaceFileAtomically(fileName, std::string(fileName) + ".tmp", bytes, false, &error, &renameResult)) {
        TRACE(1, "The progress file %s was not saved, the previous one is kept: %s", fileName, error.c_str());
        return false;
    }
    return true;
}

// ---- Results ----

void PlayerProgress::RecordChallengeResult(int32_t code, float time, const char* lessonName)
{
    // The totals are left alone here; they show the new result after the next UpdateTotals.
    const char* name = lessonName ? lessonName : CurrentLesson();
    ChallengeRecord* record = FindChallenge(name);
    // A first result is stored as it is, whatever its code.
    if (!record) {
        ChallengeRecord added;
        CopyName(added.name, name);
        added.result = code;
        added.bestTime = time;
        challenges_.push_back(added);
        return;
    }
    // Results only rise, in the order completed, pass, gold. With a pass held, completed changes
    // nothing and gold replaces it; kNoMedal replaces nothing.
    if (code == kGoldMedal || (code == kPassMedal && record->result != kGoldMedal) ||
        (code == kCompleted && record->result != kPassMedal && record->result != kGoldMedal))
        record->result = code;
    // The time improves independently of the medal: a faster run with a lower result still counts.
    record->bestTime = std::min(record->bestTime, time);
}

void PlayerProgress::RecordChampionshipResult(int32_t code, int32_t position, float points,
                                              const char* championshipName)
{
    const char* name = championshipName ? championshipName : CurrentChampionship();
    ChampionshipRecord* record = FindChampionship(name);
    if (!record) {
        ChampionshipRecord added;
        CopyName(added.name, name);
        added.result = code;
        added.bestPos = position;
        added.bestPoints = points;
        championships_.push_back(added);
        return;
    }
    // The ranking is won, placed, failed. The codes 1, 2 and -1 do not follow that order, so a
    // plain comparison of the numbers would rank a placing above a win.
    if (code == kWon || (code == kPlaced && record->result != kWon) ||
        (code == kFailed && record->result != kWon && record->result != kPlaced))
        record->result = code;
    record->bestPoints = std::max(record->bestPoints, points);
    // A negative best position means none is held yet, and 0 is the winner's. From -1, a result of
    // 4 is taken, then 2 replaces it, and a later 3 leaves it at 2.
    if (record->bestPos < 0 || position < record->bestPos)
        record->bestPos = position;
}

bool PlayerProgress::FinishCustomChampionship(int32_t points, int32_t position)
{
    // The state of the previous championship is cleared before the test below, so one that is not
    // custom leaves no old award or unlock waiting.
    lastResult_ = -1;
    awardShown_ = true;
    unlockShown_ = true;
    tracksUnlocked_ = false;
    championshipsUnlocked_ = false;
    if (!std::strstr(CurrentChampionship(), "Custom"))
        return false;
    const int minPlacement = GameDatabaseInt("MinPlacement", 0);
    // Positions count from 0 here. With a MinPlacement of 3, position 0 wins, 1 and 2 are placed
    // and 3 fails; without the key only a win counts as success.
    const int32_t code = position == 0 ? kWon : position < minPlacement ? kPlaced : kFailed;
    lastResult_ = code;
    const float previous = std::max(0.0f, GetChampionshipBestPoints(nullptr));
    // The credits already hold this championship's best points, so only the improvement is new.
    // With a best of 40, a result of 55 gains 15 and a result of 30 gains nothing.
    const float gained = std::max(0.0f, static_cast<float>(points) - previous);
    const int32_t held = GetChampionshipResult(nullptr);
    // A win or placing that is already in the totals must not be added again by a repeat. A
    // championship won before passes kFailed, which adds nothing, and so does a second placing.
    const int32_t unlockCode = (held == kWon || (held == kPlaced && code != kWon)) ? kFailed : code;
    // Runs while the records and totals are still the old ones; after the two calls below, the
    // gain would be in the totals already and be added twice.
    UnlockTracks(unlockCode, gained);
    RecordChampionshipResult(code, position, static_cast<float>(points), nullptr);
    UpdateTotals();
    // Queues the pages: ChooseAwardMovie shows the award first and then, if tracks were unlocked,
    // the unlock page.
    awardShown_ = false;
    unlockShown_ = false;
    return true;
}

// ---- Unlocking ----

void PlayerProgress::UnlockChampionships(int32_t code)
{
    // Has to be called before the lesson's new result is recorded. Otherwise the held medal would
    // be the new one, and the gain would be taken for a repeat.
    const int32_t held = GetChallengeResult(nullptr);
    // A medal that is no better than the held one adds nothing to the totals, so it is treated as
    // merely completed.
    if ((held == kPassMedal && code != kGoldMedal) || held == kGoldMedal)
        code = kCompleted;
    newChampionships_.clear();
    const int32_t gold = goldCount_;
    // A requirement's pass figure is met by gold and pass medals together.
    const int32_t both = goldCount_ + passCount_;
    const int32_t newGold = gold + (code == kGoldMedal ? 1 : 0);
    const int32_t newBoth = both + (code == kPassMedal || code == kGoldMedal ? 1 : 0);
    for (const Requirement& entry : requirements_) {
        // Lists only what this medal opens. With 1 gold and 3 pass medals, a championship asking
        // for 2 gold and 5 in all is locked; a gold in a lesson without a medal makes 2 and 5 and
        // opens it. One that was open already is not announced again.
        const bool wasLocked = gold < entry.gold || both < entry.pass;
        const bool isOpen = newGold >= entry.gold && newBoth >= entry.pass;
        if (wasLocked && isOpen) {
            newChampionships_.push_back(entry.name);
            championshipsUnlocked_ = true;
        }
    }
}

// Works out the totals as they would be with the new result and leaves the stored ones unchanged.
// The list of new tracks is rebuilt on each call.
bool PlayerProgress::UnlockTracks(int32_t code, float pointsGained)
{
    newTracks_.clear();
    const int32_t wins = winCount_ + (code == kWon ? 1 : 0);
    const int32_t placings = placingCount_ + (code == kWon || code == kPlaced ? 1 : 0);
    const float credits = credits_ + pointsGained;
    const int count = RaceSetup::GetTrackCount();
    for (int i = 0; i < count; ++i) {
        const TrackInfo* track = RaceSetup::GetTrackAt(i);
        if (!track)
            continue;
        RaceSetup::TrackUnlock unlock;
        // Tracks that are not locked are skipped, so they are not announced as new. For a locked
        // one the call also supplies the requirement tested below.
        if (!RaceSetup::IsTrackLocked(track->raceId, &unlock))
            continue;
        // All three conditions must hold. For a track asking for 2 wins, 3 placings and 100
        // points, totals of 1, 2 and 80 with a win that gains 25 become 2, 3 and 105, which opens
        // it.
        if (wins >= unlock.gold && placings >= unlock.pass && static_cast<float>(unlock.points) <= credits)
            newTracks_.emplace_back(track->raceId);
    }
    tracksUnlocked_ = !newTracks_.empty();
    return tracksUnlocked_;
}

void PlayerProgress::UpdateTotals()
{
    goldCount_ = passCount_ = winCount_ = placingCount_ = 0;
    credits_ = 0.0f;
    for (const ChallengeRecord& record : challenges_) {
        // Unknown codes can come from the file, which is read without checking results. The record
        // is kept but counts in nothing.
        if (!IsChallengeCode(record.result)) {
            TRACE(1, "Progress: the lesson %s holds the unknown result %d and counts in no total", record.name,
                  record.result);
            continue;
        }
        goldCount_ += record.result == kGoldMedal ? 1 : 0;
        passCount_ += record.result == kPassMedal ? 1 : 0;
    }
    int32_t placed = 0;
    for (const ChampionshipRecord& record : championships_) {
        if (!IsChampionshipCode(record.result)) {
            TRACE(1, "Progress: the championship %s holds the unknown result %d and counts in no total", record.name,
                  record.result);
            continue;
        }
        winCount_ += record.result == kWon ? 1 : 0;
        placed += record.result == kPlaced ? 1 : 0;
        // The best points count for failed championships too, not just for won or placed ones.
        credits_ += record.bestPoints;
    }
    // A win is also a placing: 2 wins and 3 placed championships give 5.
    placingCount_ = winCount_ + placed;
    // Replaces the totals counted above and leaves the records as they are. The pass count can be
    // 0 because gold medals count towards the pass requirement too.
    if (gConfig.profileCodeUnlock && std::strstr(gPlayerFile.GetFilePath(), kProfileCode)) {
        credits_ = 10000.0f;
        goldCount_ = 1000;
        passCount_ = 0;
        winCount_ = 1000;
        placingCount_ = 1000;
    }
}

// ---- Pages and movies ----

std::string PlayerProgress::MovieOf(const char* key, const char* fixedName) const
{
    // A null key goes straight to the fixed name, for movies the game database cannot replace. An
    // empty value counts as absent.
    const char* value = key ? gGameDatabase.GetValue(key) : nullptr;
    if (value && value[0])
        return gConfig.movieDir + value;
    char name[512];
    // The fixed name is itself the format and must hold exactly one %s, which takes the movie
    // folder: "%sWin.bik" becomes the folder text followed by Win.bik.
    std::snprintf(name, sizeof name, fixedName, gConfig.movieDir.c_str());
    return name;
}

void PlayerProgress::PlayChosenMovie()
{
    // With movies switched off the choice stays readable through GetChosenMovie; it is just not
    // played.
    if (!chosenMovie_.empty() && gPlayerFile[pf::PlayMovies].Get())
        gVidMan.PlayMovie(chosenMovie_.c_str(), true);
}

// Shows one step per call and returns true while it has a page of its own to show. After a custom
// championship that opened tracks, the first call gives the award, the second UNLOCK_TRACKS, and
// the third returns false with CUSTOM_CHAMP. Without new tracks the second call already gives
// CUSTOM_CHAMP.
bool PlayerProgress::ChooseAwardMovie(char* page, size_t pageSize)
{
    chosenMovie_.clear();
    // The page may be null or of size zero; the movie and the flags are handled all the same.
    auto setPage = [page, pageSize](const char* name) {
        if (page && pageSize > 0)
            std::snprintf(page, pageSize, "%s", name);
    };
    bool chosen = false;
    const int mode = gPlayerFile.GetGameMode();
    if (mode == kModeChampionship) {
        if (Options::IsMonitorOpen()) {
            const Season* season = gPlayerFile.career.GetSeason();
            // This finish position counts from 1, unlike the one given to
            // FinishCustomChampionship. Without a season it is -1, which selects no movie.
            const int position = season ? season->currentRace.playerFinishPosition : -1;
            // A win needs at least one opponent, and a podium place at least 4 cars. This branch
            // sets no page and returns false.
            const int cars = gPlayerFile.sessionVehicleCount;
            if (position == 1 && cars > 1)
                chosenMovie_ = MovieOf("WinMovie", "%sWin.bik");
            else if ((position == 2 || position == 3) && cars >= 4)
                chosenMovie_ = MovieOf("PodiumMovie", "%sPodium.bik");
        } else if (awardShown_ || unlockShown_) {
            if (!tracksUnlocked_ || unlockShown_) {
                setPage(std::strstr(CurrentChampionship(), "Custom") ? "CUSTOM_CHAMP" : "RESUMEORNEW_CHAMP");
            } else {
                setPage("UNLOCK_TRACKS");
                chosenMovie_ = MovieOf(nullptr, "%sTrackUnlock.bik");
                // Both flags change so that the unlock page appears once and the next call moves
                // on to the championship page.
                tracksUnlocked_ = false;
                unlockShown_ = true;
                chosen = true;
            }
        } else {
            // A negative result is a failed championship and gets a page without a movie.
            if (lastResult_ < 0) {
                setPage("CHALLENGE_FAILED");
            } else if (lastResult_ == kWon) {
                setPage("CHALLENGE_AWARD");
                chosenMovie_ = MovieOf("GoldAwardMovie", "%sGoldAward.bik");
            } else {
                setPage("CHALLENGE_PASS");
                chosenMovie_ = MovieOf("PassAwardMovie", "%sPassAward.bik");
            }
            // Marks the award as shown, which sends the next call to the unlock branch.
            awardShown_ = true;
            chosen = true;
        }
    } else if (mode == kModeDrivingSchool) {
        if (Options::IsMonitorOpen()) {
            if (championshipsUnlocked_) {
                setPage("UNLOCK_CHAMPIONSHIPS");
                chosenMovie_ = MovieOf(nullptr, "%sChampionshipUnlock.bik");
                // Lowered once shown, so that the next call gives the normal monitor page.
                championshipsUnlocked_ = false;
            } else {
                setPage("MONITOR_SCHOOL");
            }
            chosen = true;
        } else {
            setPage("DRIVERSTANDING_SCHOOL");
        }
    }
    PlayChosenMovie();
    return chosen;
}

// ---- Requirements and lessons ----

int PlayerProgress::ScanChampionshipRequirements()
{
    // Rebuilt from the files on each call. UnlockChampionships and IsChampionshipLocked read this
    // list, so until the scan has run nothing is locked and nothing can be newly opened.
    requirements_.clear();
    const std::string folder = gConfig.seasonDir + gConfig.championshipCustomDir;
    const std::vector<std::string> files = FindContentFiles(folder, ".GDB", false);
    for (const std::string& path : files) {
        ConfigTree database;
        database.LoadFile(ContentFilePath(path).c_str(), nullptr);
        Requirement entry;
        const size_t slash = path.find_last_of("\\/");
        // Puts the custom folder text before the bare file name, the form in which
        // IsChampionshipLocked compares it with the current championship. Either slash may end the
        // folder, and a path without one is used whole.
        entry.name = gConfig.championshipCustomDir + path.substr(slash == std::string::npos ? 0 : slash + 1);
        const char* gold = database.GetValue("UnlockGold");
        const char* pass = database.GetValue("UnlockPass");
        // A missing key asks for 0 medals, which any player meets.
        entry.gold = gold ? std::atoi(gold) : 0;
        entry.pass = pass ? std::atoi(pass) : 0;
        requirements_.push_back(std::move(entry));
    }
    customChampionshipCount_ = static_cast<int32_t>(files.size());
    return customChampionshipCount_;
}

int PlayerProgress::CountLessons()
{
    lessonCount_ = static_cast<int32_t>(FindContentFiles(gConfig.drivingSchoolDir, ".ds", true).size());
    return lessonCount_;
}

bool PlayerProgress::IsChampionshipLocked(int32_t gold, int32_t goldAndPass, const char* championshipName) const
{
    // A championship without a scanned requirement is open. For one asking for 2 gold and 5 in
    // all, 2 and 4 is still locked and 2 and 5 is open.
    const char* name = championshipName ? championshipName : CurrentChampionship();
    for (const Requirement& entry : requirements_)
        if (strcasecmp(entry.name.c_str(), name) == 0)
            return gold < entry.gold || goldAndPass < entry.pass;
    return false;
}

// ---- Lookups ----

PlayerProgress::ChallengeRecord* PlayerProgress::FindChallenge(const char* name)
{
    // Runs the const search so that both forms match names alike. Casting const away is valid
    // because this overload is called on an object that is not const.
    return const_cast<ChallengeRecord*>(static_cast<const PlayerProgress*>(this)->FindChallenge(name));
}

const PlayerProgress::ChallengeRecord* PlayerProgress::FindChallenge(const char* name) const
{
    if (!name)
        name = CurrentLesson();
    // Ignores case and compares at most 63 characters, all that a stored name can hold. The
    // pointer returned is good only until the list next grows or is cleared.
    for (const ChallengeRecord& record : challenges_)
        if (strncasecmp(record.name, name, kNameSize - 1) == 0)
            return &record;
    return nullptr;
}

PlayerProgress::ChampionshipRecord* PlayerProgress::FindChampionship(const char* name)
{
    return const_cast<ChampionshipRecord*>(static_cast<const PlayerProgress*>(this)->FindChampionship(name));
}

const PlayerProgress::ChampionshipRecord* PlayerProgress::FindChampionship(const char* name) const
{
    if (!name)
        name = CurrentChampionship();
    for (const ChampionshipRecord& record : championships_)
        if (strncasecmp(record.name, name, kNameSize - 1) == 0)
            return &record;
    return nullptr;
}

int32_t PlayerProgress::GetChallengeResult(const char* name) const
{
    const ChallengeRecord* record = FindChallenge(name);
    // A stored -2 reads like no record, so callers test for the single value -1.
    return !record || record->result == -2 ? -1 : record->result;
}

float PlayerProgress::GetChallengeBestTime(const char* name) const
{
    const ChallengeRecord* record = FindChallenge(name);
    // No record gives -1; a record read from a file without a time gives FLT_MAX.
    return record ? record->bestTime : -1.0f;
}

int32_t PlayerProgress::GetChampionshipResult(const char* name) const
{
    const ChampionshipRecord* record = FindChampionship(name);
    // Here -1 is also kFailed, so a failed championship and one never finished look the same to
    // the caller.
    return !record || record->result == -2 ? -1 : record->result;
}

float PlayerProgress::GetChampionshipBestPoints(const char* name) const
{
    const ChampionshipRecord* record = FindChampionship(name);
    // No record and negative points both give 0, so the result can be used in sums directly.
    return !record || record->bestPoints < 0.0f ? 0.0f : record->bestPoints;
}

int32_t PlayerProgress::GetChampionshipBestPos(const char* name) const
{
    const ChampionshipRecord* record = FindChampionship(name);
    return record ? record->bestPos : -1;
}

int PlayerProgress::CountChallenges(int32_t code, const char* prefix) const
{
    int count = 0;
    // The code -2 stands for any result from 0 up, lessons without a medal included: results 4, 2
    // and 0 count as 3, while code 4 counts 1.
    for (const ChallengeRecord& record : challenges_)
        if (StartsWithNoCase(record.name, prefix) && (code == -2 ? record.result >= 0 : record.result == code))
            ++count;
    return count;
}

int PlayerProgress::CountChampionships(int32_t code, const char* prefix) const
{
    int count = 0;
    // With the code -2, failed championships are left out because kFailed is negative; won and
    // placed ones count.
    for (const ChampionshipRecord& record : championships_)
        if (StartsWithNoCase(record.name, prefix) && (code == -2 ? record.result >= 0 : record.result == code))
            ++count;
    return count;
}

} // namespace tarn
