// Saved games: the image, its file and garage copy, the checks of a file read back, and
// the resume over the first frames of the continued race.
#include "App/Source/Profile/stateman.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "App/Source/Dynamics/hdstate.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/repairstate.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/FileReplace.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

using SM = StateMan;

// Slot entries: the fields this file reads itself.
constexpr size_t kEntryController = 1, kEntryDriver1 = 2, kEntryDriver2 = 34, kEntryVehicleFile = 66,
                 kEntrySecondFile = 130, kEntryHandicap = 216, kEntryPosition = 2356;
// Both sizes count the terminator, so a driver name holds at most 31 characters and a file name at
// most 63. The text fields touch each other: 2 + 32 = 34, 34 + 32 = 66, 66 + 64 = 130. A longer
// text would therefore run into the next field.
constexpr size_t kEntryNameSize = 32, kEntryFileSize = 64;
// The settings snapshot's numbers.
constexpr size_t kReconnaissance = 384, kGridWalkthrough = 388, kStartMode = 392, kFullCourseYellows = 396,
                 kFlagRules = 400, kWeatherSetting = 404, kTimeScaledWeather = 408, kDamageMultiplier = 412,
                 kDifficulty = 420, kAIRealism = 424, kAIDriverStrength = 428, kDifficultyType = 436,
                 kRaceLaps = 440, kRaceTime = 444, kRaceLength = 448, kEnduranceLength = 452,
                 kFuelMultiplier = 584, kWearMultiplier = 588, kClassFilter = 592, kFrontThreshold = 596,
                 kRearThreshold = 600;
// The steward's record: the queue's two lines of 104 (slot, value) entries from
// kStewardTables, then the counts, the two-line flag, the best-sector holders and the
// time of the last change. The rest of the record is zero.
constexpr size_t kQueueLineBytes = 8 * FieldOrderQueue::kLineLength;
// With 104 entries of 8 bytes a line takes 832 bytes, so the counts begin 1664 bytes after the
// tables.
constexpr size_t kStewardCounts = SM::kStewardTables + 2 * kQueueLineBytes;
// The flag takes one byte and the three sector holders the next three, which puts the last change
// exactly 4 bytes after the flag.
constexpr size_t kStewardTwoLines = kStewardCounts + 8, kStewardBestSectors = kStewardTwoLines + 1,
                 kStewardLastChange = kStewardTwoLines + 4;
static_assert(kStewardLastChange + 4 <= SM::kStewardSize, "the steward's record fits its block");
// Session types and the slot controllers a saved game may hold.
constexpr int32_t kHighestSessionType = kSessionEventResults;
// The controller is stored as one byte and has to be read back signed, or -1 would come out as 255
// and fail the range.
constexpr int kLowestController = -1, kHighestController = 4;
// View kinds of the camera manager.
constexpr int32_t kHighestViewKind = 12;
// A negative timer tells UpdateResume that the first of its two steps has not run yet. A clock
// reading stored there must be 0 or more to count as started.
constexpr float kResumeTimerIdle = -1.0f;
// The menus' music fades out over this when the player has no music on track.
constexpr float kMusicFadeSeconds = 2.0f;
constexpr int32_t kChampionshipMode = 4;

// The one state behind all the static methods: saving and reading fill the image, and the other
// three fields carry a resume from the read to its last frame.
struct State {
    std::unique_ptr<uint8_t[]> image;
    // Set once a file is read and applied, or by SetResuming. It stays on through both steps of
    // UpdateResume, and the second step clears it.
    bool resuming = false;
    // Taken from the saved game on a successful read, even when the read does not apply it; -2
    // stands until then.
    int32_t resumeSessionType = -2;
    // Holds the session clock's reading at the first resume step, so that the second step can tell
    // that the clock has moved on.
    float resumeTimer = kResumeTimerIdle;
};

// The state is built on the first call, so it does not depend on the order in which other global
// objects are initialised.
State& StatemanS()
{
    static State state;
    return state;
}

// Made on its first use: a session that neither saves nor resumes (a race run from the
// command line, a server) never holds the image's 4 MB.
uint8_t* Image()
{
    // The buffer is never replaced once made, so pointers into it stay good, but their contents
    // change with each save, accepted read or Reset.
    State& state = StatemanS();
    if (!state.image)
        state.image.reset(new uint8_t[SM::kImageSize]);
    return state.image.get();
}

// ---- Little helpers ----

void PutText(uint8_t* at, size_t size, const char* text)
{
    // The whole field is cleared first and at most size - 1 bytes are copied, so the text always
    // ends inside its field and nothing of a longer earlier text remains behind it. A null text
    // gives an empty field.
    std::memset(at, 0, size);
    if (text)
        std::memcpy(at, text, strnlen(text, size - 1));
}

// A stored text with its terminator forced inside its field.
std::string TextAt(const uint8_t* at, size_t size)
{
    // The search for the end stops at size - 1, so even a field filled to its last byte yields a
    // string that does not reach into the next field.
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), size - 1));
}

// Every number takes four bytes in the image, whatever its type in the player file: floating types
// as a float, all others, bool included, as a 32-bit integer. SetNumber relies on the same split.
template <class F> void PutNumber(uint8_t* at, const F& field)
{
    using N = typename F::Number;
    if constexpr (std::is_floating_point_v<N>)
        le::PutFloat(at, static_cast<float>(field.GetNumber()));
    else
        le::PutInt32(at, static_cast<int32_t>(field.GetNumber()));
}

// Into the field, clamped to its range by the field itself.
template <class F> void SetNumber(F& field, const uint8_t* at)
{
    using N = typename F::Number;
    // A bool needs only the first byte, because the integer was stored low byte first. For
    // unsigned types a negative value becomes 0 before the cast; otherwise -1 would wrap round to
    // the largest number and be clamped to the top of the range instead of the bottom.
    if constexpr (std::is_floating_point_v<N>)
        field.Set(le::GetFloat(at));
    else if constexpr (std::is_same_v<N, bool>)
        field.Set(at[0] != 0);
    else if constexpr (std::is_unsigned_v<N>)
        field.Set(static_cast<N>(std::max<int32_t>(le::GetInt32(at), 0)));
    else
        field.Set(static_cast<N>(le::GetInt32(at)));
}

void Trace(const char* what) { TRACE(1, "StateMan: the saved game was refused: %s", what); }

// The fresh image: an empty version, the steward's tables with no cars, reset repair
// records in every slot entry.
void FreshImage()
{
    uint8_t* image = Image();
    // Clearing also takes away the valid mark, so the image does not count as a saved game until
    // FillImage has set it again.
    std::memset(image, 0, SM::kImageSize);
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < FieldOrderQueue::kLineLength; ++i) {
            // An empty place in the queue is the no-car mark with a value of -1, not zeroes, so
            // each one has to be written after the clearing.
            uint8_t* at = image + SM::kSteward + SM::kStewardTables + line * kQueueLineBytes + 8 * i;
            le::PutInt32(at, FieldOrderQueue::kNoCar);
            le::PutFloat(at + 4, -1.0f);
        }
    RepairState reset;
    // The bound is inclusive: there is one entry more than the numbered slots can use, and
    // CheckImage tests that last entry whatever the slot count says.
    for (int i = 0; i <= SM::kMaxSlotEntries; ++i) {
        uint8_t* entry = image + SM::kSlotEntries + i * FieldServices::kSlotSaveRecordSize;
        reset.Write(entry + 36800);
        reset.Write(entry + 37456);
    }
}

// The index is not checked here. Callers keep it below kMaxSlotEntries by limiting their count
// first.
uint8_t* Entry(int i)
{
    return Image() + SM::kSlotEntries + static_cast<size_t>(i) * FieldServices::kSlotSaveRecordSize;
}

// Writes the record field by field at fixed offsets, so its layout in the file does not depend on
// how the compiler lays out the struct. ReadSteward must use the same offsets, and
// ApplySessionState reads the weather factor at 20 directly.
void WriteSteward(uint8_t* at)
{
    StewardSaveRecord r;
    Steward::SaveState(r);
    le::PutInt32(at + 0, r.raceLaps);
    le::PutFloat(at + 4, r.phaseStart);
    le::PutFloat(at + 8, r.phaseEnd);
    le::PutFloat(at + 12, r.savedAt);
    le::PutFloat(at + 16, r.raceTime);
    le::PutFloat(at + 20, r.weatherFactor);
    le::PutFloat(at + 24, r.timeOfDay);
    le::PutInt32(at + 28, r.flagState);
    le::PutInt32(at + 32, r.cautionLaps);
    le::PutInt32(at + 36, r.pitExitLightState);
    le::PutInt32(at + 40, r.secondPitLightState);
    le::PutFloat(at + 44, r.queueTimer);
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < FieldOrderQueue::kLineLength; ++i) {
            uint8_t* e = at + SM::kStewardTables + line * kQueueLineBytes + 8 * i;
            le::PutInt32(e, r.queue.lines[line][i].slot);
            le::PutFloat(e + 4, r.queue.lines[line][i].value);
        }
    le::PutInt32(at + kStewardCounts, r.queue.counts[0]);
    le::PutInt32(at + kStewardCounts + 4, r.queue.counts[1]);
    at[kStewardTwoLines] = r.queue.twoLines;
    std::memcpy(at + kStewardBestSectors, r.bestSectorHolders, 3);
    le::PutFloat(at + kStewardLastChange, r.queue.lastChange);
}

// The mirror of WriteSteward. The record is built up and tested in a local copy, so one that is
// refused here never reaches the steward. The result is false then, or whatever RestoreState
// returns.
bool ReadSteward(const uint8_t* at)
{
    StewardSaveRecord r;
    r.raceLaps = le::GetInt32(at + 0);
    r.phaseStart = le::GetFloat(at + 4);
    r.phaseEnd = le::GetFloat(at + 8);
    r.savedAt = le::GetFloat(at + 12);
    r.raceTime = le::GetFloat(at + 16);
    r.weatherFactor = le::GetFloat(at + 20);
    r.timeOfDay = le::GetFloat(at + 24);
    r.flagState = le::GetInt32(at + 28);
    r.cautionLaps = le::GetInt32(at + 32);
    r.pitExitLightState = le::GetInt32(at + 36);
    r.secondPitLightState = le::GetInt32(at + 40);
    r.queueTimer = le::GetFloat(at + 44);
    // The reset has to come before the loads below, which put the stored lines, counts and flag on
    // top of it.
    r.queue.Reset();
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < FieldOrderQueue::kLineLength; ++i) {
            const uint8_t* e = at + SM::kStewardTables + line * kQueueLineBytes + 8 * i;
            r.queue.lines[line][i].slot = le::GetInt32(e);
            r.queue.lines[line][i].value = le::GetFloat(e + 4);
        }
    r.queue.counts[0] = le::GetInt32(at + kStewardCounts);
    r.queue.counts[1] = le::GetInt32(at + kStewardCounts + 4);
    r.queue.twoLines = at[kStewardTwoLines] != 0;
    std::memcpy(r.bestSectorHolders, at + kStewardBestSectors, 3);
    r.queue.lastChange = le::GetFloat(at + kStewardLastChange);
    // A NaN compares false with everything, so a later range test could let it through and it
    // would spread through every time worked out from it. It is stopped here, before the steward
    // sees the record.
    for (const float f : {r.phaseStart, r.phaseEnd, r.savedAt, r.raceTime, r.weatherFactor, r.timeOfDay,
                          r.queueTimer, r.queue.lastChange})
        if (!std::isfinite(f)) {
            TRACE(1, "StateMan: the steward's saved record holds a time that is not finite");
            return false;
        }
    return Steward::RestoreState(r);
}

// Each value is taken from the place that ApplySettingsSnapshot writes it back to: the working
// settings, those of the current mode, or the plain field. Changing the source of one here means
// changing it there too.
void FillSettings(uint8_t* s)
{
    PlayerFile& p = gPlayerFile;
    PutText(s + SM::kTrackFile, SM::kTextSize, p[pf::TrackFile].Get());
    PutText(s + SM::kAIDatabaseFile, SM::kTextSize, p[pf::AIDatabaseFile].Get());
    PutText(s + SM::kVehicleFile, SM::kTextSize, p[pf::VehicleFile].Get());
    PutNumber(s + kReconnaissance, p.Working(pf::Reconnaissance));
    PutNumber(s + kGridWalkthrough, p.Working(pf::GridWalkthrough));
    PutNumber(s + kStartMode, p.OfCurrentMode(pf::StartMode));
    PutNumber(s + kFullCourseYellows, p.Working(pf::FullCourseYellows));
    PutNumber(s + kFlagRules, p.Working(pf::FlagRules));
    PutNumber(s + kWeatherSetting, p.Working(pf::Weather));
    PutNumber(s + kTimeScaledWeather, p.Working(pf::TimeScaledWeather));
    PutNumber(s + kDamageMultiplier, p.Working(pf::DamageMultiplier));
    PutNumber(s + SM::kSettingsRaceSession, p[pf::RaceSession]);
    PutNumber(s + kDifficulty, p[pf::Difficulty]);
    PutNumber(s + kAIRealism, p[pf::AIRealism]);
    PutNumber(s + kAIDriverStrength, p[pf::AIDriverStrength]);
    PutNumber(s + SM::kSettingsSettingsType, p[pf::SettingsType]);
    PutNumber(s + kDifficultyType, p.OfCurrentMode(pf::DifficultyType));
    PutNumber(s + kRaceLaps, p.Working(pf::RaceLaps));
    PutNumber(s + kRaceTime, p.Working(pf::RaceTime));
    PutNumber(s + kRaceLength, p.Working(pf::RaceLength));
    PutNumber(s + kEnduranceLength, p[pf::ENDURRaceLength]);
    // This name is only reported by GetSavedGdbName; ApplySettingsSnapshot does not set it back.
    PutText(s + SM::kGdb, SM::kTextSize, p[pf::GDB].Get());
    PutNumber(s + kFuelMultiplier, p.Working(pf::FuelConsumptionMultiplier));
    PutNumber(s + kWearMultiplier, p.Working(pf::TireWearMultiplier));
    PutNumber(s + kClassFilter, p[pf::ClassFilterIndex]);
    PutNumber(s + kFrontThreshold, p[pf::FrontWheelsExchangeThreshold]);
    PutNumber(s + kRearThreshold, p[pf::RearWheelsExchangeThreshold]);
}

// Where the file can be wrong in a way no block's owner would see: sizes, counts, ranges
// and the texts' terminators (forced before use). Null when sound.
const char* CheckImage(uint8_t* image)
{
    // The check writes to the image it is given. ReadState passes its own copy of the file, so a
    // refused file leaves the shared image untouched.
    auto terminate = [image](size_t offset, size_t size) { image[offset + size - 1] = 0; };
    terminate(SM::kSetupName, SM::kTextSize);
    terminate(SM::kCameraName, SM::kTextSize);
    for (const size_t text : {SM::kTrackFile, SM::kAIDatabaseFile, SM::kVehicleFile, SM::kGdb})
        terminate(SM::kSettings + text, SM::kTextSize);
    const int32_t count = le::GetInt32(image + SM::kSlotCount);
    // A count equal to the maximum is valid, as the entries are then 0 to kMaxSlotEntries - 1. The
    // later loops index the image by this number.
    if (count < 0 || count > SM::kMaxSlotEntries)
        return "slot count";
    for (int i = 0; i <= SM::kMaxSlotEntries; ++i) {
        uint8_t* entry = image + SM::kSlotEntries + static_cast<size_t>(i) * FieldServices::kSlotSaveRecordSize;
        for (const size_t name : {kEntryDriver1, kEntryDriver2})
            entry[name + kEntryNameSize - 1] = 0;
        for (const size_t file : {kEntryVehicleFile, kEntrySecondFile})
            entry[file + kEntryFileSize - 1] = 0;
        // The cast to a signed byte turns a stored 255 into -1, the lowest controller allowed.
        const int controller = static_cast<int8_t>(entry[kEntryController]);
        // Entries from the count up are not applied, so their controller may hold anything. The
        // one at kMaxSlotEntries is tested in every case.
        if ((i < count || i == SM::kMaxSlotEntries) && (controller < kLowestController || controller > kHighestController))
            return "slot controller";
    }
    const int32_t session = le::GetInt32(image + SM::kSessionType);
    // This number and the three below are handed on as they stand to the game and the camera
    // manager, so their ranges are settled here.
    if (session < kSessionLoading || session > kHighestSessionType)
        return "session type";
    const int32_t state = le::GetInt32(image + SM::kGameState);
    if (state < kStateProgramStart || state > kStateProgramExit)
        return "game state";
    const int32_t phase = le::GetInt32(image + SM::kRacePhase);
    if (phase < kPhaseBefore || phase > kPhaseCheckered)
        return "race phase";
    const int32_t view = le::GetInt32(image + SM::kViewKind);
    if (view < 0 || view > kHighestViewKind)
        return "view kind";
    if (!std::isfinite(le::GetFloat(image + SM::kTimeOfDay)))
        return "time of day";
    return nullptr;
}

// The saved setup counts only as a bare name of a file in the player's setup folders.
bool IsBareSetupName(const std::string& name)
{
    // An empty name is not a setup name either, but RestoreGarageSetup tests for it beforehand, so
    // that a game saved without a setup name leaves no trace message.
    if (name.empty())
        return false;
    // With no separator, drive colon or double dot the name cannot lead out of a folder it is
    // added to: "wet2" passes, while "..\wet2", "C:wet2" and also "wet..2" do not.
    return name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

std::string ToNative(std::string path)
{
    // BuildSavePath joins the last part with a backslash, while SaveState cuts the folder off at
    // the last forward slash, so the path has to be converted before that cut.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The whole file, up to one byte more than an image (enough to tell a longer file).
bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(path.c_str()))
        return false;
    bytes.clear();
    std::vector<char> chunk(1 << 16);
    // Chunks are appended whole, so a longer file can leave up to 65536 bytes beyond the image
    // size in the result. That is enough for the caller, which asks only whether the size is
    // equal.
    while (bytes.size() <= SM::kImageSize) {
        const int got = file.Read(chunk.data(), static_cast<int>(chunk.size()));
        // The end of the file and a failed read both end the loop, and the function still returns
        // true. For a saved game the size test in ReadState then catches what is too short.
        if (got <= 0)
            break;
        bytes.append(chunk.data(), static_cast<size_t>(got));
    }
    file.Close();
    return true;
}

// Null when no local player is present, so every caller has to test the result before using it.
Slot* PlayerSlot() { return FieldServices::IsLocalPlayerPresent() ? FieldServices::GetPlayerSlot() : nullptr; }

bool PlayerStillRacing()
{
    // Without a local player the answer is false, which sends UpdateResume to the monitor pages
    // and not back into the car.
    const Slot* player = PlayerSlot();
    return player && FieldServices::GetRaceStatus(*player).finishStatus == RaceStatus::kRunning;
}

} // namespace

// ---- Names ----

void StateMan::BuildSaveFileName(char* buffer, size_t size, bool withDifficulty)
{
    BuildSaveFileName(buffer, size, withDifficulty, gPlayerFile[pf::ArcadeMode].Get());
}

// The name follows the mode, so each listed settings type keeps its own saved game. Settings type
// 4 with difficulty type 1 gives "GamePROCHAMP.sve", or "GameSIMCHAMP.sve" without the difficulty.
// Arcade mode gives "GameARCADE.sve" whatever the other settings are. A type not listed adds
// nothing, which leaves "GameSIM.sve".
void StateMan::BuildSaveFileName(char* buffer, size_t size, bool withDifficulty, bool arcade)
{
    if (!buffer || size == 0)
        return;
    std::string kind;
    if (arcade) {
        kind = "ARCADE";
    } else {
        kind = "SIM";
        if (withDifficulty) {
            const int32_t type = gPlayerFile.OfCurrentMode(pf::DifficultyType).GetNumber();
            // Each difficulty type other than 0 and 1 shares the "SIM" prefix.
            kind = type == 0 ? "ARC" : (type == 1 ? "PRO" : "SIM");
        }
        switch (gPlayerFile[pf::SettingsType].GetNumber()) {
        case 1: kind += "PRACT"; break;
        case 2: kind += "QUICK"; break;
        case 3: kind += gPlayerFile[pf::EnduranceEvent].Get() ? "24H" : "WEEKEND"; break;
        case 4: kind += "CHAMP"; break;
        case 5: kind += "MULTI"; break;
        case 7: kind += "TIMET"; break;
        case 8: kind += "DDUEL"; break;
        case 10: kind += "ARCAD"; break;
        default: break;
        }
    }
    std::snprintf(buffer, size, "Game%s%s", kind.c_str(), ".sve");
}

void StateMan::BuildSavePath(char* buffer, size_t size, bool withDifficulty)
{
    if (!buffer || size == 0)
        return;
    char name[64];
    BuildSaveFileName(name, sizeof name, withDifficulty);
    // No separator is put between the user folder and "Save", so the folder's text has to end with
    // its own.
    std::snprintf(buffer, size, "%s%s\\%s", gPlayerFile.GetUserFolder().c_str(), "Save", name);
}

std::string StateMan::GetSavePath()
{
    char path[1024];
    // The difficulty is left out, so changing it does not hide a saved game. The path still
    // follows the arcade mode and the settings type in force at the time of the call.
    BuildSavePath(path, sizeof path, false);
    return path;
}

std::string StateMan::GetGarageCopyPath()
{
    const std::string path = GetSavePath();
    // The mark goes in front of the extension: "GameSIMCHAMP.sve" has its garage copy in
    // "GameSIMCHAMPGar.sve".
    const size_t dot = path.find_last_of('.');
    return (dot == std::string::npos ? path : path.substr(0, dot)) + "Gar.sve";
}

// ---- Saving ----

void StateMan::FillImage()
{
    // Starting from a fresh image keeps entries and texts of an earlier, larger game out of this
    // one.
    FreshImage();
    uint8_t* image = Image();
    PutText(image + kVersionText, kVersionCapacity, gGame.GetVersion().c_str());
    // The length is measured on the stored text, after PutText may have cut it, so it never points
    // past the field.
    le::PutInt32(image + kVersionLength,
                 static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(image + kVersionText), kVersionCapacity)));
    le::PutInt32(image + kVersionCapacityWord, static_cast<int32_t>(kVersionCapacity - 1));
    le::PutInt32(image + kRacePhase, gGame.GetRacePhase());
    le::PutInt32(image + kGameState, gGame.GetState());
    le::PutInt32(image + kSessionType, gGame.GetSessionType());
    image[kInMonitor] = Options::IsMonitorOpen() ? 1 : 0;
    le::PutFloat(image + kTimeOfDay, Steward::GetTimeOfDaySeconds());
    FillSettings(image + kSettings);
    WriteSteward(image + kSteward);
    SafetyCar::SaveState(image + kRaceControl);
    const int count = std::min(FieldServices::GetActiveCount(), kMaxSlotEntries);
    // Counted apart from the list index, because a list place without a slot is skipped. With
    // places 0 and 2 filled and 1 empty, entries 0 and 1 are written and the stored count is 2, so
    // the entries have no gaps.
    int written = 0;
    for (int i = 0; i < count; ++i)
        if (Slot* slot = FieldServices::GetListEntry(i)) {
            uint8_t* entry = Entry(written++);
            // The entry's first byte is this file's; the slot keeps it.
            FieldServices::SaveState(*slot, entry, FieldServices::kSlotSaveRecordSize);
        }
    HDVehicleState model;
    HDVehicle::GetState(model);
    // The model is stored whether or not there is a local player; ApplySessionState puts it back
    // only when there is one.
    std::memcpy(image + kPlayerModel, model.bytes, kPlayerModelSize);
    FieldServices::SaveState(FieldServices::GetSlot(FieldServices::kSafetyCarSlot), image + kExtraSlot,
                             FieldServices::kSlotSaveRecordSize);
    const Slot* player = PlayerSlot();
    // The comparison belongs to the condition: the byte is 1 only when a player exists and the
    // computer drives his car, and 0 in both other cases.
    image[kPlayerByComputer] = player && FieldServices::GetController(*player) == kControllerComputer ? 1 : 0;
    le::PutInt32(image + kViewKind, CamMan::GetViewKind());
    const Slot* viewed = FieldServices::GetViewedSlot();
    le::PutInt32(image + kViewedVehicle, viewed ? FieldServices::GetId(*viewed) : 0);
    PutText(image + kCameraName, kTextSize, CamMan::GetCurrentCameraName().c_str());
    Weather::SaveState(image + kWeather);
    // The mark goes on after the blocks are filled. ReadState and IsImageCurrent refuse an image
    // without it.
    image[kValid] = 1;
    le::PutInt32(image + kSlotCount, written);
}

bool StateMan::SaveState()
{
    // Saving in any other game state is noted in the trace but goes ahead.
    if (gGame.GetState() != kStateRunning)
        TRACE(1, "StateMan::SaveState()");
    // This has to come before the setup fields below, since it starts by clearing the whole image
    // and would wipe them.
    FillImage();
    const std::string path = ToNative(GetSavePath());
    CreateDirectoryPath(path.substr(0, path.find_last_of('/') + 1));
    uint8_t* image = Image();
    Garage& garage = Garage::Instance();
    image[kSetupModified] = garage.GetSetup().modified;
    const char* setupPath = garage.GetCurrentSetupPath();
    // Either kind of separator may come last in the path, so the later of the two is taken. With
    // neither, the whole text is the name.
    const char* slash = std::max(std::strrchr(setupPath, '\\'), std::strrchr(setupPath, '/'));
    PutText(image + kSetupName, kTextSize, slash ? slash + 1 : setupPath);

    // The garage copy is written beside its final name first, so that a save that fails
    // anywhere leaves the previous saved game and its copy as they were.
    std::string setup;
    // A missing working copy does not stop the save. An empty garage copy is written in that case,
    // so the new game is not paired with the setup of an earlier one.
    if (!ReadWholeFile(garage.GetWorkingCopyPath(), setup)) {
        TRACE(1, "StateMan: no setup to copy beside the saved game from %s", garage.GetWorkingCopyPath());
        setup.clear();
    }
    const std::string copy = ToNative(GetGarageCopyPath());
    const std::string staged = copy + ".new";
    std::string error;
    int renameResult = 0;
    if (!ReplaceFileAtomically(staged, staged + ".tmp", setup, false, &error, &renameResult)) {
        TRACE(1, "StateMan: the game was not saved, its garage copy %s could not be written: %s", copy.c_str(),
              error.c_str());
        return false;
    }
    // The length is given explicitly because the image is full of zero bytes, at the first of
    // which a plain text conversion would stop.
    const std::string bytes(reinterpret_cast<const char*>(image), kImageSize);
    if (!ReplaceFileAtomically(path, path + ".tmp", bytes, false, &error, &renameResult)) {
        TRACE(1, "StateMan: the game was not saved to %s: %s", path.c_str(), error.c_str());
        // The old game and its old garage copy are both still in place here, so only the staged
        // copy has to go.
        RemoveFile(staged);
        return false;
    }
    // The staged copy takes its final name last. Until the new image is in place, the old copy has
    // to stay beside the old game that it belongs to.
    if (!RenameFile(staged, copy)) {
        TRACE(1, "StateMan: the game was saved to %s, but its garage copy could not be put at %s", path.c_str(),
              copy.c_str());
        return false;
    }
    return true;
}

// ---- Reading ----

bool StateMan::SaveExists()
{
    // This tells only that the file can be opened. Whether it holds a usable game is decided by
    // ReadState.
    KovUtility::SmartFile file;
    if (!file.OpenRead(GetSavePath().c_str()))
        return false;
    file.Close();
    return true;
}

// ReadState also leaves an image of another game version in memory, for the information getters.
// This test keeps ApplySessionState from putting such an image into the session.
bool StateMan::IsImageCurrent()
{
    const uint8_t* image = Image();
    if (image[kValid] != 1)
        return false;
    const std::string& version = gGame.GetVersion();
    const int32_t length = le::GetInt32(image + kVersionLength);
    // The length is tested before the bytes are compared, so the comparison stays inside the
    // version field.
    return length >= 1 && length < static_cast<int32_t>(kVersionCapacity) &&
           static_cast<size_t>(length) == version.size() &&
           std::memcmp(image + kVersionText, version.data(), version.size()) == 0;
}

// The file passes through size, valid mark, version and contents in that order, and the shared
// image changes only at the end. With kNoGame the image in memory stays as it was. With
// kVersionMismatch it is replaced all the same, unchecked, so that the getters can report on it,
// but nothing is applied.
int StateMan::ReadState(bool apply)
{
    TRACE(1, "StateMan::ReadState()");
    std::string bytes;
    if (!ReadWholeFile(GetSavePath(), bytes))
        return kNoGame;
    // A file of any other size is not a saved game of this program.
    if (bytes.size() != kImageSize) {
        TRACE(1, "StateMan: the saved game holds %zu bytes, not %zu", bytes.size(), kImageSize);
        return kNoGame;
    }
    std::vector<uint8_t> read(bytes.begin(), bytes.end());
    if (read[kValid] == 0)
        return kNoGame;
    // The length must name a text inside its field: a length of 0 would match any version.
    const int32_t length = le::GetInt32(read.data() + kVersionLength);
    const std::string& version = gGame.GetVersion();
    if (length < 1 || length >= static_cast<int32_t>(kVersionCapacity) ||
        static_cast<size_t>(length) != version.size() ||
        std::memcmp(read.data() + kVersionText, version.data(), version.size()) != 0) {
        TRACE(1, "StateMan: the saved game was written by another version");
        std::memcpy(Image(), read.data(), kImageSize);
        return kVersionMismatch;
    }
    // The contents are checked only after the version matches, because these offsets and ranges
    // hold only for this version's layout.
    if (const char* why = CheckImage(read.data())) {
        Trace(why);
        return kNoGame;
    }
    std::memcpy(Image(), read.data(), kImageSize);
    StatemanS().resumeSessionType = le::GetInt32(Image() + kSessionType);
    if (apply) {
        // The settings go first: ApplySlotEntries stores the number of opponents in the fields of
        // the current mode, which depends on the settings type restored here.
        ApplySettingsSnapshot();
        ApplySlotEntries();
        // From here UpdateResume takes over and puts the running session back over the next
        // frames.
        StatemanS().resuming = true;
    }
    return kRead;
}

const char* StateMan::GetReadErrorText(int code)
{
    // Any other code gets the default text, and that includes kRead.
    switch (code) {
    case kVersionMismatch: return "Incompatible game versions.";
    case kNoGame: return "No Games Available";
    default: return "No join failure.";
    }
}

bool StateMan::RestoreGarageCopy()
{
    const char* working = Garage::Instance().GetWorkingCopyPath();
    // An empty working path means there is nowhere to copy to, and the result is false without a
    // copy being tried.
    return working[0] && CopyDataFile(GetGarageCopyPath().c_str(), working);
}

// ---- Applying ----

void StateMan::ApplySettingsSnapshot()
{
    const uint8_t* s = Image() + kSettings;
    PlayerFile& p = gPlayerFile;
    p[pf::TrackFile].Set(TextAt(s + kTrackFile, kTextSize).c_str());
    p[pf::AIDatabaseFile].Set(TextAt(s + kAIDatabaseFile, kTextSize).c_str());
    p[pf::VehicleFile].Set(TextAt(s + kVehicleFile, kTextSize).c_str());
    SetNumber(p.Working(pf::Reconnaissance), s + kReconnaissance);
    SetNumber(p.Working(pf::GridWalkthrough), s + kGridWalkthrough);
    // Into the settings type in force now, before the snapshot's type replaces it.
    SetNumber(p.OfCurrentMode(pf::StartMode), s + kStartMode);
    SetNumber(p.Working(pf::FullCourseYellows), s + kFullCourseYellows);
    SetNumber(p.Working(pf::FlagRules), s + kFlagRules);
    SetNumber(p.Working(pf::Weather), s + kWeatherSetting);
    SetNumber(p.Working(pf::TimeScaledWeather), s + kTimeScaledWeather);
    SetNumber(p.Working(pf::DamageMultiplier), s + kDamageMultiplier);
    SetNumber(p[pf::RaceSession], s + kSettingsRaceSession);
    SetNumber(p[pf::Difficulty], s + kDifficulty);
    SetNumber(p[pf::AIRealism], s + kAIRealism);
    SetNumber(p[pf::AIDriverStrength], s + kAIDriverStrength);
    // From this line on, the fields of the current mode are those of the saved settings type.
    // Moving it changes which mode the lines around it write to.
    SetNumber(p[pf::SettingsType], s + kSettingsSettingsType);
    SetNumber(p.Working(pf::RaceLaps), s + kRaceLaps);
    SetNumber(p.Working(pf::RaceTime), s + kRaceTime);
    SetNumber(p.Working(pf::RaceLength), s + kRaceLength);
    SetNumber(p[pf::ENDURRaceLength], s + kEnduranceLength);
    SetNumber(p[pf::ClassFilterIndex], s + kClassFilter);
    SetNumber(p[pf::FrontWheelsExchangeThreshold], s + kFrontThreshold);
    SetNumber(p[pf::RearWheelsExchangeThreshold], s + kRearThreshold);
    auto& difficultyType = p.OfCurrentMode(pf::DifficultyType);
    // The stored number is brought into the field's range first, because it goes through
    // SetDifficulty and not through the field's own clamping Set.
    p.SetDifficulty(difficultyType.Clamp(le::GetInt32(s + kDifficultyType)));
    // The two multipliers come after SetDifficulty, so that the saved values are the ones left
    // standing whatever the change of difficulty does.
    SetNumber(p.Working(pf::FuelConsumptionMultiplier), s + kFuelMultiplier);
    SetNumber(p.Working(pf::TireWearMultiplier), s + kWearMultiplier);
    // The track is looked up by the file name just restored, and the selection is then written
    // back to the player file.
    RaceSetup::SelectTrackByFileName(p[pf::TrackFile].Get());
    RaceSetup::StoreTrackInPlayerFile(&p);
}

void StateMan::ApplySlotEntries()
{
    // The count is limited here once more, as the method can be called without a read, and each
    // number below it is used as an index.
    const int32_t count = std::clamp(le::GetInt32(Image() + kSlotCount), 0, kMaxSlotEntries);
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = Entry(i);
        // Entry i goes into slot i, whichever slot it was saved from. The id becomes i and the
        // position i + 1, so entry 0 stands first.
        Slot& slot = FieldServices::GetSlot(i);
        FieldServices::SetVehicleByName(slot, TextAt(entry + kEntryVehicleFile, kEntryFileSize).c_str());
        FieldServices::SetDriverName(slot, 0, TextAt(entry + kEntryDriver1, kEntryNameSize).c_str(), true);
        FieldServices::SetDriverName(slot, 1, TextAt(entry + kEntryDriver2, kEntryNameSize).c_str(), true);
        FieldServices::SetId(slot, i);
        FieldServices::GetRaceStatus(slot).SetPosition(i + 1, true);
        const float handicap = le::GetFloat(entry + kEntryHandicap);
        // A weight that is not finite is passed over, and the slot keeps the one it has.
        if (std::isfinite(handicap))
            FieldServices::SetHandicapWeight(slot, handicap);
        FieldServices::SetController(slot, static_cast<int8_t>(entry[kEntryController]), false);
    }
    // Slots past the saved count may still hold cars of the field that was there before. They lose
    // their controller, so that only the saved cars remain.
    for (int i = count; i < FieldServices::kDriverSlots; ++i)
        if (FieldServices::IsActive(FieldServices::GetSlot(i)))
            FieldServices::SetController(FieldServices::GetSlot(i), kControllerNone, false);
    FieldServices::SetActiveCount(count);
    FieldServices::RebuildVehicleList();
    FieldServices::SetFieldPrepared(true);
    // The player is not his own opponent: 20 entries give 19. An empty field gives 0 and not -1.
    const int32_t opponents = std::max(count - 1, 0);
    gPlayerFile.OfCurrentMode(pf::Opponents).Set(opponents);
    gPlayerFile.Working(pf::Opponents).Set(opponents);
}

// Puts the image over a session that is already loaded. UpdateResume calls it twice, so it has to
// give the same result when repeated; it reads the image and never changes it.
void StateMan::ApplySessionState()
{
    if (!IsImageCurrent())
        return;
    const uint8_t* image = Image();
    if (le::GetInt32(image + kSettings + kSettingsSettingsType) == kChampionshipMode)
        if (Season* season = gPlayerFile.career.GetSeason())
            season->ApplySettings();
    gGame.SetRacePhase(le::GetInt32(image + kRacePhase));
    gGame.SetState(le::GetInt32(image + kGameState));
    gGame.SetStartingGrid(le::GetInt32(image + kSessionType));
    ReadSteward(image + kSteward);
    // This is the weather factor of the steward's record, read straight from its offset in
    // WriteSteward.
    const float scale = le::GetFloat(image + kSteward + 20);
    // The scale counts only while time-scaled weather is on and the number is finite and above
    // zero: a saved 4 gives 4 with the setting on and 1 with it off, and a saved 0 gives 1.
    Weather::timeScale = gPlayerFile.OfCurrentMode(pf::TimeScaledWeather).Get() && std::isfinite(scale) && scale > 0.0f
                             ? scale
                             : 1.0f;
    Weather::LoadState(image + kWeather);
    SafetyCar::RestoreState(image + kRaceControl);
    // The loaded field may be smaller than the saved one, so the smallest of the three numbers
    // limits the loop. Saved entries beyond it are left out.
    const int count =
        std::min(le::GetInt32(image + kSlotCount), std::min(FieldServices::GetActiveCount(), kMaxSlotEntries));
    for (int i = 0; i < count; ++i)
        if (Slot* slot = FieldServices::GetListEntry(i))
            FieldServices::RestoreState(*slot, Entry(i), FieldServices::kSlotSaveRecordSize);
    FieldServices::RestoreState(FieldServices::GetSlot(FieldServices::kSafetyCarSlot), image + kExtraSlot,
                                FieldServices::kSlotSaveRecordSize);
    if (PlayerSlot()) {
        HDVehicleState model;
        std::memcpy(model.bytes, image + kPlayerModel, kPlayerModelSize);
        HDVehicle::SetState(model);
        // The controller follows the image's own mark and is set after the slot's state is
        // restored, so this choice is the one that stands.
        FieldServices::SetController(
            *PlayerSlot(), image[kPlayerByComputer] ? kControllerComputer : kControllerLocalPlayer, false);
    }
    CamMan::SetViewedVehicle(le::GetInt32(image + kViewedVehicle));
    // The name is used in place, which relies on its terminator: CheckImage forces one into a file
    // read back, and PutText leaves one in a game just saved.
    CamMan::SelectCameraByName(reinterpret_cast<const char*>(image + kCameraName), false);
    CamMan::SelectView(le::GetInt32(image + kViewKind), false);
    // The refresh comes last, so that it works with the vehicle, camera and view chosen above.
    CamMan::RefreshCamera();
}

// ---- Resuming ----

void StateMan::ResumeAtSetup()
{
    // The file is read and applied again, so the settings and the field are those of the saved
    // game even if something changed them since the first read.
    if (StatemanS().resuming)
        ReadState(true);
    // Idle again in every case, so that the next resume begins with its first step.
    StatemanS().resumeTimer = kResumeTimerIdle;
}

void StateMan::RestoreGarageSetup()
{
    const uint8_t* image = Image();
    Garage& garage = Garage::Instance();
    // The saved setup name names a file the garage loads: only a bare name counts.
    const std::string name = TextAt(image + kSetupName, kTextSize);
    if (!name.empty() && !IsBareSetupName(name))
        TRACE(1, "StateMan: the saved setup name \"%s\" is not a bare setup name: no setup is loaded", name.c_str());
    if (!RestoreGarageCopy())
        TRACE(1, "StateMan: the saved garage copy could not be restored");
    else
        garage.LoadSetup(garage.GetWorkingCopyPath(), false);
    // The mark is set after the load, so the saved value stands and not the one the load leaves.
    garage.GetSetup().modified = image[kSetupModified] ? 1 : 0;
}

void StateMan::UpdateResume()
{
    // Called again and again while a resume is pending, this works in two steps. The first, with
    // the timer idle, restores the setup and the session and opens the right screen. The second
    // waits until the session clock has moved on, restores the session once more and ends the
    // resume.
    State& s = StatemanS();
    if (!s.resuming)
        return;
    // The recorder keeps nothing of the frames in which the saved session is put back.
    ReplayManager::SuspendRecording(true);
    const uint8_t* image = Image();
    const float clock = SessionClock::Seconds();
    const bool inMonitor = image[kInMonitor] != 0;
    if (s.resumeTimer < 0.0f) {
        // The setup is loaded before the session state, so that the car's saved condition is laid
        // over the loaded setup and not the other way round.
        RestoreGarageSetup();
        s.resumeTimer = clock;
        ApplySessionState();
        const int32_t session = le::GetInt32(image + kSessionType);
        // A player who was still racing and not at the monitor goes to the pre-race screen; anyone
        // else is taken to a monitor page.
        if (PlayerStillRacing() && !inMonitor) {
            Options::EnterPreRace();
        } else {
            gGame.SetPaused(false);
            const char* page = "MONITOR_SINGLE";
            // The post-race pages need a race session whose phase began before the current clock.
            // With a phase start of 600 and a clock of 900 the post-race page opens; with a start
            // of 950 it does not, and the session type decides between the other two pages.
            if (IsRaceSession(session) && Steward::GetPhaseStart() < clock)
                page = gPlayerFile[pf::EnduranceEvent].Get() ? "ENDURANCE POST RACE MONITOR" : "POST RACE MONITOR";
            else if (session == kSessionRace2)
                page = "REPAIRPAGE";
            if (Options_Screens* screens = Options_Screens::Get())
                screens->GoToPage(page, false);
        }
        // Repeated after the change of screen, so that the computer still has the car if it had it
        // when the game was saved.
        if (image[kPlayerByComputer])
            if (Slot* player = PlayerSlot())
                FieldServices::SetController(*player, kControllerComputer, false);
        const bool musicOnTrack = gPlayerFile[pf::ArcadeMode].Get() ? gPlayerFile[pf::MusicOnTrackArcade].Get()
                                                                     : gPlayerFile[pf::MusicOnTrackSim].Get();
        if (!musicOnTrack)
            Sound::FadeOutMusic(kMusicFadeSeconds);
        // Leaving here keeps the resume pending and the recording suspended until the second step.
        return;
    }
    // The clock has to pass the stored reading, not just equal it. With 312.50 stored, calls at
    // 312.50 do nothing and the first one at a later time goes on.
    if (clock <= s.resumeTimer)
        return;
    s.resumeTimer = kResumeTimerIdle;
    s.resuming = false;
    // The session has run between the two steps and may have altered what the first one restored,
    // so the image is laid over it a second time.
    ApplySessionState();
    // A player who was driving gets a paused game with the escape page up, so the race goes on
    // only when he is ready.
    if (!inMonitor && PlayerStillRacing()) {
        gGame.SetPaused(true);
        OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
        // The gear is read from the saved model's bytes and requested as a manual shift, so that
        // the car resumes in the gear it was saved in.
        HDVehicle::RequestGear(le::GetInt32(image + kPlayerModel + HDVehicleState::kSelectedGear),
                               HDVehicle::kRequestManual);
    } else if (inMonitor && le::GetInt32(image + kRacePhase) == 2) {
        gGame.SetPaused(true);
    }
    // Reached only in the second step, when the session is back in place, so the recorder starts
    // with restored frames.
    ReplayManager::SuspendRecording(false);
}

bool StateMan::IsResuming() { return StatemanS().resuming; }
// Turning this on without a read is enough to make ResumeAtSetup read and apply the file.
void StateMan::SetResuming(bool resuming) { StatemanS().resuming = resuming; }
int32_t StateMan::GetResumeSessionType() { return StatemanS().resumeSessionType; }
void StateMan::SetResumeSessionType(int32_t session) { StatemanS().resumeSessionType = session; }
float StateMan::GetResumeTimer() { return StatemanS().resumeTimer; }

// ---- The information texts ----

int32_t StateMan::GetSlotCount() { return le::GetInt32(Image() + kSlotCount); }
// The text getters return pointers into the image. A caller that needs the text past the next
// save, read or Reset has to copy it.
const char* StateMan::GetSettingsSnapshot() { return reinterpret_cast<const char*>(Image() + kSettings); }
const char* StateMan::GetSavedVehicleFile()
{
    return reinterpret_cast<const char*>(Image() + kSettings + kVehicleFile);
}
const char* StateMan::GetSavedGdbName() { return reinterpret_cast<const char*>(Image() + kSettings + kGdb); }
float StateMan::GetSavedTimeOfDay() { return le::GetFloat(Image() + kTimeOfDay); }
int32_t StateMan::GetSavedSessionType() { return le::GetInt32(Image() + kSessionType); }
int32_t StateMan::GetSavedRaceSession() { return le::GetInt32(Image() + kSettings + kSettingsRaceSession); }

float StateMan::GetSessionTimeLeft()
{
    const uint8_t* steward = Image() + kSteward;
    // Both times lie on the same session clock. An end of 3600 and a save at 1500 leave 2100
    // seconds, shown as "00:35:00".
    return le::GetFloat(steward + kStewardSessionEnd) - le::GetFloat(steward + kStewardSavedClock);
}

int32_t StateMan::GetPlayerPosition()
{
    // The limit is needed here as well, because an image of another version comes into memory
    // without passing CheckImage.
    const int32_t count = std::min(GetSlotCount(), kMaxSlotEntries);
    if (count < 1)
        return 0;
    int32_t position = 0;
    for (int i = 0; i < count; ++i) {
        position = le::GetInt32(Entry(i) + kEntryPosition);
        // The search ends at the first entry whose controller byte is 0. If there is none, the
        // position of the last entry looked at is returned.
        if (Entry(i)[kEntryController] == 0)
            break;
    }
    return position;
}

std::string StateMan::GetPositionText()
{
    // A saved race session of 0 has no position to show, and the text is empty.
    if (GetSavedRaceSession() == 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", GetPlayerPosition(), GetSlotCount());
    return text;
}

std::string StateMan::GetTimeLeftText()
{
    const float left = GetSessionTimeLeft();
    // Written as a negated test so that a NaN also ends here, as well as zero and negative times.
    if (!(left > 0.0f))
        return "--:--:--";
    // The cap of 3.6e7 seconds is 10000 hours. It keeps an infinite or huge time within what the
    // rounding can return and the buffer can hold. A time of 3725.4 rounds to 3725 and gives
    // "01:02:05".
    const long seconds = std::lround(std::min(left, 3.6e7f));
    char text[32];
    std::snprintf(text, sizeof text, "%.2ld:%.2ld:%.2ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

const uint8_t* StateMan::GetImage() { return Image(); }

void StateMan::Reset()
{
    State& s = StatemanS();
    // The image is emptied and not freed, so it counts as no saved game, and the getters read
    // cleared values.
    FreshImage();
    s.resuming = false;
    s.resumeSessionType = -2;
    s.resumeTimer = kResumeTimerIdle;
}

} // namespace tarn
