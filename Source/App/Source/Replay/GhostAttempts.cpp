// Time-trial and driver-duel attempts: each run of the player is recorded in memory, a
// better lap becomes the own ghost, attempts are saved as ".ta" files, and a driver duel
// stretches the own ghost to the track's record and is won by beating it.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/GhostManagerState.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/BlowFishFile.h"
#include "Framework/ContentScan.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

using namespace ghosts;

namespace {

constexpr int kCopyChunk = 1024;
constexpr float kAttemptKeyframeQuality = 4;
constexpr const char* kDuelWinPage = "DRIVERDUEL_WIN";
// An effect group per ghost line (12 own, 13 loaded) of the special effects.
constexpr int kRaceLineEffectGroup = 12;

// NaN, infinities, zero and negative values all fail, so a time that passes can be used as a
// divisor. The -1 that EndSession takes for a missing player fails as well.
bool IsValidTime(float seconds) { return std::isfinite(seconds) && seconds > 0.0f; }

// The whole buffer is cleared first and at most size - 1 characters are copied, so the result is
// terminated even when the text is cut: a 64-byte field takes 63 characters. The size must be at
// least 1, and the text must be neither null nor part of the output buffer.
void CopyText(char* out, size_t size, const char* text)
{
    std::memset(out, 0, size);
    std::memcpy(out, text, strnlen(text, size - 1));
}

// The name without its extension (the text after the last '.' of the last path part).
std::string GhostAttemptsWithoutExtension(const char* name)
{
    std::string text = name ? name : "";
    // A dot counts only behind the last separator: "laps\\best.ta" becomes "laps\\best", while
    // "v1.2\\best" keeps its dot because that one belongs to the folder. Null gives an empty text.
    const size_t dot = text.find_last_of('.');
    const size_t separator = text.find_last_of("\\/");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        text.resize(dot);
    return text;
}

// Copies one file into another in pieces; false when the source does not open, the
// destination does not open or take every byte, or the close fails.
bool CopyFile(const char* from, const char* to, int kind)
{
    KovUtility::SmartFile in;
    if (!in.OpenRead(from))
        return false;
    KovUtility::SmartFile out;
    if (!out.OpenWrite(to, kind)) {
        in.Close();
        return false;
    }
    char buffer[kCopyChunk];
    bool ok = true;
    int count = 0;
    while ((count = in.Read(buffer, kCopyChunk)) > 0)
        if (out.Write(buffer, count) != count) {
            // A short write ends the copy at once, but both files are still closed below before
            // the failure is reported.
            ok = false;
            break;
        }
    in.Close();
    // Close stands first in the condition so that it also runs after a failed write. With the
    // operands swapped, a false ok would skip it.
    return out.Close() && ok;
}

// The disk's path of a name the file layer resolves without regard to case; a file not
// there yet keeps its own name inside its resolved folder.
std::string LocalPath(const std::string& name)
{
    std::string out;
    if (VfsGetLocalPath(name.c_str(), out))
        return out;
    // The file does not resolve, so only its folder is looked up and the last part is added as
    // given. This is how the target of a first save gets its path. Without a separator or a
    // resolvable folder the name comes back unchanged.
    const size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos && VfsGetLocalPath(name.substr(0, separator).c_str(), out))
        return out + "/" + name.substr(separator + 1);
    return name;
}

bool CanOpen(const char* path)
{
    KovUtility::SmartFile file;
    if (!path || !file.OpenRead(path))
        return false;
    file.Close();
    return true;
}

// The recording of the player's current car as a new vehicle record of the own ghost,
// from the ghost's current time on.
void TakePlayerCarIntoOwnGhost()
{
    const Slot* player = gDynMan.GetPlayerSlot();
    Replay& own = PlayerOf(0);
    if (!player)
        return;
    const float now = own.GetCurrentTime();
    // Records still open or ending later are cut at the current time, so that none overlaps the
    // new one. At time 12, a record that ended at 5 stays as it is, while an open one now ends at
    // 12.
    for (ReplayVehicleRecord& record : own.GetRecords(1))
        if (record.endTime == kReplayOpenTime || record.endTime > now)
            record.endTime = now;
    ReplayVehicleRecord& record = *own.AppendRecord(1);
    record.slot = 1;
    record.human = true;
    record.ghost = true;
    record.kind = kReplayKindGhost;
    record.startTime = now;
    record.endTime = kReplayOpenTime;
    CopyText(record.vehicleFile, sizeof record.vehicleFile, player->GetVehicleFileName());
    CopyText(record.driverName, sizeof record.driverName, player->GetDriver(player->GetCurrentDriver()).name);
    // The records are applied only after the new one is filled in completely.
    own.ApplyVehicleRecords();
}

} // namespace

namespace ghosts {

// Waits for the time set through SetDuelFinishTime, then shows the win page and saves the attempt.
// With a finish time of 95, a call at 94.9 does nothing and one at 95 goes through. Zero or a
// negative time means that nothing is due.
void FinishDriverDuel()
{
    ManagerState& s = S();
    if (gPlayerFile.GetGameMode() != kModeDriverDuel || !(s.duelFinishTime > 0.0f) ||
        SessionClock::Seconds() < s.duelFinishTime)
        return;
    // Cleared before anything else, so that the next call returns early and the page and the save
    // happen once per finish.
    s.duelFinishTime = 0.0f;
    HWInput::ShowCursor();
    Options::SetMenuActive(true);
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(kDuelWinPage, false);
    if (!gGame.IsPaused())
        gGame.SetPaused(true);
    if (GhostManager::HasAttempt()) {
        // SanitizeFileName edits the text in place, so the constant is copied into a writable
        // buffer, including its terminating zero.
        std::vector<char> name(GhostManager::kDuelWinName, GhostManager::kDuelWinName + std::strlen(GhostManager::kDuelWinName) + 1);
        SanitizeFileName(name.data());
        const std::string path = s.ghostFolder + name.data() + GhostManager::kAttemptExtension;
        GhostManager::SaveAttempt(path.c_str());
    }
}

} // namespace ghosts

void GhostManager::PrepareRun()
{
    if (Slot* player = gDynMan.GetPlayerSlot()) {
        player->GetRaceStatus().Reset();
        player->PlaceAtStart(true, false);
    }
    // The next StartAttempt with started set consumes this flag: it posts the start message and,
    // in a driver duel, gives the ghost's car to the AI.
    S().startPending = true;
}

// Called in two phases: with started false it sets up a new attempt, with true it marks the moment
// the run begins. For index 0 both phases open a fresh recording, dropping the one before. An
// index other than 1 counts as 0.
void GhostManager::StartAttempt(int index, bool started)
{
    if (!IsAttemptMode())
        return;
    index = index == 1 ? 1 : 0;
    ManagerState& s = S();
    GhostSlot& ghost = Ghost(index);
    // 1. A line never built has its effect group removed once.
    if (ghost.lineBuilt == -1) {
        SpecialFX::StopGroup(kRaceLineEffectGroup + index);
        ghost.lineBuilt = 0;
    }
    // 2. A fresh recording of the player's car, held until the run starts.
    if (index == 0) {
        Replay& recorder = GetRecorder();
        recorder.End(false, nullptr);
        if (recorder.Open(kAttemptFile, true)) {
            // RecordAttemptFrame records only in state 1, so when the memory file cannot be opened
            // the run goes on without a recording.
            s.recorderState = 1;
            recorder.SetStorageLevel(0);
            recorder.Reset();
            recorder.SetQuality(static_cast<int>(kAttemptKeyframeQuality));
            // BeginRun lifts the suspension through SuspendAttemptRecording(false), so waiting at
            // the start adds no frames.
            recorder.SuspendRecording(true);
        } else {
            s.recorderState = 0;
        }
    }
    const int mode = gPlayerFile.GetGameMode();
    const int32_t ghostSlot = index + 1;
    if (started) {
        // 3.
        if (s.startPending) {
            if (mode == kModeDriverDuel)
                gDynMan.GetSlot(PlayerOf(0).GetGhostSlot()).SetAIControl(true);
            MessageCenter::Post(Dictionary::Translate(mode == kModeTimeTrial ? "Time Attack started" : "Driver Duel started"),
                                kMessageType, kMessageColour, kMessageSeconds);
            s.startPending = false;
        }
        return;
    }
    // 4. A new attempt is set up.
    if (mode == kModeDriverDuel)
        LoadDriverDuelOpponent();
    if (Options::IsMenuActive()) {
        // With the menu open the ghost only gets its slot, 1 or 2, and the player is not moved.
        // Outside the menu the player is put at the start and the start is marked as pending.
        PlayerOf(index).SetGhostSlot(ghostSlot);
        if (mode == kModeTimeTrial && index == 0)
            TakePlayerCarIntoOwnGhost();
    } else {
        s.startPending = true;
        if (Slot* player = gDynMan.GetPlayerSlot())
            player->PlaceAtStart(true, false);
        // With the hill climb start enabled, playback is left to BeginRun, which starts it with
        // its own offset.
        if (!HillClimbStart::IsEnabled())
            StartGhostPlayback(0.0f);
    }
    Slot& slot = gDynMan.GetSlot(ghostSlot);
    // Neither playback nor the AI has the ghost's car after the set-up. In a driver duel the AI
    // takes over once the start is reported above.
    slot.SetPlaybackDriven(false);
    slot.SetAIControl(false);
    PlayerOf(index).ForceUpdate();
}

// Puts one ghost line back to its beginning. The recorder and the ghost's replay are ended first
// because StartAttempt opens the attempt file again, and the slot is reset afterwards because
// StartAttempt may have begun playback.
void GhostManager::RestartAttempt(int index)
{
    index = index == 1 ? 1 : 0;
    ManagerState& s = S();
    GhostSlot& ghost = Ghost(index);
    // 1.
    if (index == 0) {
        GetRecorder().End(false, nullptr);
        s.recorderState = 0;
    }
    PlayerOf(index).End(false, nullptr);
    StartAttempt(index, false);
    // 2.
    if (gPlayerFile.GetGameMode() == kModeTimeTrial) {
        if (index == 0) {
            TakePlayerCarIntoOwnGhost();
            // StartAttempt has just opened a new recording. In a time trial it is dropped again
            // and its file deleted, so nothing is recorded until BeginRun opens the next one.
            GetRecorder().End(false, nullptr);
            s.recorderState = 0;
            KovUtility::DeleteMemoryFile(kAttemptFile);
        } else {
            KovUtility::DeleteMemoryFile(kPlayFile);
        }
    }
    // 3.
    Slot& slot = gDynMan.GetSlot(index + 1);
    slot.SetPlaybackDriven(false);
    slot.SetAIControl(false);
    ghost.state = kStateNone;
    ghost.fromAttempt = ghost.fromFile = false;
    // 4.
    if (index == 0)
        if (Slot* player = gDynMan.GetPlayerSlot())
            player->GetRaceStatus().ResetBestTimes();
    // The ghost's own times are cleared for either index, but the player's only with index 0, so
    // restarting the loaded ghost leaves the player's best lap alone.
    slot.GetRaceStatus().ResetBestTimes();
    // 5.
    SpecialFX::StopGroup(kRaceLineEffectGroup + index);
    ghost.renderer.reset();
    // Zero rather than -1, since the effect group was just stopped and StartAttempt need not stop
    // it again.
    ghost.lineBuilt = 0;
    // 6.
    RemoveMarker(index);
    // 7.
    CamMan::ViewPlayerVehicle();
}

void GhostManager::SuspendAttemptRecording(bool suspended)
{
    Replay& recorder = GetRecorder();
    recorder.SuspendRecording(suspended);
    // When recording resumes, the ghost information is filled from the player's slot as it is at
    // that moment, so changes made to the car before the start are included.
    if (!suspended)
        if (const Slot* player = gDynMan.GetPlayerSlot())
            recorder.GetGhostInfo().Fill(*player);
}

void GhostManager::RecordAttemptFrame(float sessionTime)
{
    if (S().recorderState != 1)
        return;
    // Only the driving school leaves out the frames under an open menu; the other modes go on
    // recording.
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool && Options::IsMenuActive())
        return;
    GetRecorder().RecordFrame(nullptr, &gDynMan, sessionTime, true);
}

bool GhostManager::HasAttempt()
{
    const GhostSlot& own = Ghost(0);
    // The playing ghost is checked first because it has the attempt file open; its presence then
    // follows from the ghost's state without opening the file a second time.
    if (own.state == kStatePlaying && strcasecmp(own.source.c_str(), kAttemptFile) == 0)
        return true;
    return CanOpen(kAttemptFile);
}

bool GhostManager::SaveAttempt(const char* path)
{
    if (!path || !*path)
        return false;
    GhostSlot& own = Ghost(0);
    // The own ghost holds the attempt open while it plays it.
    const bool reload = own.state == kStatePlaying && strcasecmp(own.source.c_str(), kAttemptFile) == 0;
    if (reload)
        EndGhost(0);
    // The copy goes to a name of its own beside the target and replaces an older file
    // only once it is whole, so a failed save never costs the player the older attempt.
    const std::string target = path;
    const std::string temporary = target + ".part";
    bool ok = CopyFile(kAttemptFile, temporary.c_str(), KovUtility::SmartFile::kGzip9);
    // Renaming works on paths of the disk, so both names are resolved first. For "lap.ta" the
    // finished copy "lap.ta.part" takes the target's name.
    if (ok)
        ok = RenameFile(LocalPath(temporary), LocalPath(target));
    if (!ok) {
        RemoveFile(LocalPath(temporary));
        TRACE(1, "Could not save the attempt as %s", path);
    }
    // The ghost is loaded again whether the save worked or not; otherwise a failed save would also
    // take it off the track.
    if (reload)
        LoadOwnGhost();
    return ok;
}

bool GhostManager::LoadDriverDuelOpponent()
{
    ManagerState& s = S();
    const std::string raceId = CurrentRaceId();
    // 1.
    const std::string path = ContentFilePath(ToSystemPath(s.duelFolder + raceId + kOpponentExtension));
    // Without a race id or a readable opponent file no duel is started, and the own ghost stays as
    // it was.
    if (raceId.empty() || !CanOpen(path.c_str()))
        return false;
    // 2.
    LoadGhostFile(path.c_str());
    // 3. The own ghost runs at the record's pace. A ghost without a lap (or a record
    // without a time) cannot be stretched: it keeps its own times.
    const DriverDuelTrackRecord* record = FindDriverDuelRecord(raceId.c_str());
    Replay& own = PlayerOf(0);
    const float lap = own.GetGhostInfo().lapTime;
    if (record && IsValidTime(record->time) && IsValidTime(lap)) {
        // With a record of 90 seconds and a ghost lap of 100 the factor is 0.9, so the ghost
        // completes its lap in 90 seconds.
        const float factor = record->time / lap;
        own.ScaleTime(factor);
        const int32_t slot = own.GetGhostSlot();
        if (IsCarSlot(slot)) {
            RaceStatus& status = gDynMan.GetSlot(slot).GetRaceStatus();
            // The information is read again after the scaling; the variable lap still holds the
            // time from before it.
            const GhostInfo& info = own.GetGhostInfo();
            status.lastLapTime = status.bestLap = info.lapTime;
            status.lastSplit1 = status.bestSplit1 = info.split1;
            status.lastSplit2 = status.bestSplit2 = info.split2;
        }
    }
    // 4.
    if (record)
        own.SetDriverName(record->driver);
    // The duel starts even without a usable record; its record time is then 0.
    StartDuel(raceId.c_str(), record && IsValidTime(record->time) ? record->time : 0.0f);
    // 5.
    gPlayerFile[pf::TimeTrialPersistent].Set(true);
    return true;
}

void GhostManager::LoadDriverDuelRecords()
{
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i)
        LoadDriverDuelRecord(RaceSetup::GetTrackRaceId(i));
}

// Fills the entry of one race, adding it if needed. Loading a race again updates its entry in
// place, so the list keeps one entry per id.
void GhostManager::LoadDriverDuelRecord(const char* raceId)
{
    if (!raceId || !*raceId)
        return;
    std::vector<DriverDuelTrackRecord>& records = S().records;
    size_t at = 0;
    while (at < records.size() && std::strcmp(records[at].name, raceId) != 0)
        ++at;
    if (at == records.size()) {
        records.emplace_back();
        CopyText(records.back().name, sizeof records.back().name, raceId);
    }
    // Taken only after a possible emplace_back, which can move the entries and would leave an
    // earlier reference dangling.
    DriverDuelTrackRecord& record = records[at];

    bool matched = false;
    KovUtility::BlowFishFile file;
    if (file.OpenRead(ContentFilePath(ToSystemPath(kRecordsFile)).c_str(), true)) {
        LineParser parser;
        bool inBlock = false;
        // Lines are read into the parser's own buffer: a longer line is cut, never spilled.
        while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
            const int kind = parser.ClassifyLine();
            if (!inBlock) {
                // Lines are skipped until one equals the race id, ignoring case. The lines after
                // it are read as keys up to the block's end, where reading stops, so a second
                // block of the same name has no effect.
                if (kind == LineParser::kLineContent && strcasecmp(parser.GetLine(), raceId) == 0)
                    inBlock = matched = true;
                continue;
            }
            if (kind == LineParser::kLineBlockEnd)
                break;
            if (kind != LineParser::kLineContent)
                continue;
            // A missing key leaves the field untouched, since each line is tried for every key. A
            // key with an unreadable or non-finite number sets 0, which IsValidTime later rejects.
            auto number = [&](const char* key, float& field) {
                if (!parser.FindKey(key))
                    return;
                float value = 0.0f;
                field = parser.ReadFloats(key, &value) && std::isfinite(value) ? value : 0.0f;
            };
            parser.ReadQuoted("TRACK", record.track, sizeof record.track);
            parser.ReadQuoted("DRIVER", record.driver, sizeof record.driver);
            parser.ReadQuoted("CAR", record.car, sizeof record.car);
            parser.ReadQuoted("OCCATION", record.occasion, sizeof record.occasion);
            number("TRACKLENGTH", record.trackLength);
            number("TIME", record.time);
        }
        file.Close();
    }
    // Without a block, or when the file does not open, the entry is removed again, even one loaded
    // earlier. The reference above must not be used after this.
    if (!matched)
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
}

// Case and extensions are ignored on both sides, so "Track.GDB" finds "track". The pointer leads
// into the list itself and holds only until LoadDriverDuelRecord adds or removes an entry.
const DriverDuelTrackRecord* GhostManager::FindDriverDuelRecord(const char* raceId)
{
    const std::string wanted = GhostAttemptsWithoutExtension(raceId);
    if (wanted.empty())
        return nullptr;
    for (const DriverDuelTrackRecord& record : S().records)
        if (strcasecmp(GhostAttemptsWithoutExtension(record.name).c_str(), wanted.c_str()) == 0)
            return &record;
    return nullptr;
}

bool GhostManager::IsGhostActive(int index)
{
    const GhostSlot& ghost = Ghost(index);
    return ghost.state == kStatePlaying && ghost.fromAttempt;
}

bool GhostManager::IsFileGhostActive(int index)
{
    const GhostSlot& ghost = Ghost(index);
    return ghost.state == kStatePlaying && ghost.fromFile;
}

void GhostManager::EndSession()
{
    ManagerState& s = S();
    // 1. The duel's best lap goes into the career.
    if (gPlayerFile.GetGameMode() == kModeDriverDuel) {
        const Slot* player = gDynMan.GetPlayerSlot();
        const float best = player ? player->GetRaceStatus().bestLap : -1.0f;
        const std::string raceId = s.duelRaceId.empty() ? CurrentRaceId() : s.duelRaceId;
        if (IsValidTime(best) && !raceId.empty()) {
            DriverDuelRecord& entry = gPlayerFile.career.stats.GetDriverDuelRecord(raceId.c_str());
            // A stored 0 means no lap yet. With 0 stored, a lap of 92.5 is entered; with 91
            // stored, it is not.
            if (entry.bestLap == 0.0f || entry.bestLap > best)
                entry.bestLap = best;
        }
    }
    // 2.
    GetRecorder().End(false, nullptr);
    EndGhost(0);
    EndGhost(1);
    // The memory files are deleted only after the recorder and both ghosts that may have them open
    // have ended.
    KovUtility::DeleteMemoryFile(kAttemptFile);
    KovUtility::DeleteMemoryFile(kPlayFile);
    // 3.
    s.recorderState = 0;
    for (int i = 0; i < kGhosts; ++i) {
        RemoveMarker(i);
        DestroyRaceLine(i);
    }
    s.duelRunning = false;
    s.duelRecordTime = 0.0f;
    s.duelFinishTime = 0.0f;
}

// ---- What the race rules call ----

void GhostManager::BeginRun(float offset)
{
    // The order matters: StartAttempt opens a suspended recording, the suspension is lifted, and
    // only then can the first frame be recorded at the current session time. The ghost's playback
    // starts last.
    GetRecorder().End(false, nullptr);
    StartAttempt(0, true);
    SuspendAttemptRecording(false);
    RecordAttemptFrame(SessionClock::Seconds());
    StartGhostPlayback(offset);
}

void GhostManager::SaveAttemptRecording()
{
    ManagerState& s = S();
    Replay& recorder = GetRecorder();
    // While the own ghost plays the attempt file, that file holds the best lap: a lap that
    // did not beat it is not kept.
    const GhostSlot& own = Ghost(0);
    const bool held = own.state == kStatePlaying && strcasecmp(own.source.c_str(), kAttemptFile) == 0;
    // The lap times go into the recording before End closes it.
    if (const Slot* player = gDynMan.GetPlayerSlot())
        recorder.GetGhostInfo().SetLapTimes(*player);
    recorder.End(!held, nullptr);
    s.recorderState = 0;
}

bool GhostManager::TakeAttemptAsOwnGhost(float lapTime)
{
    const bool dual = DualGhosts();
    // Chooses the ghost to beat: the one loaded from a file when it runs and dual ghosts are off,
    // otherwise the own ghost. If the chosen one is not active, any lap is taken.
    const int g = !dual && IsFileGhostActive(1) ? 1 : 0;
    const bool present = g == 0 ? IsGhostActive(0) : IsFileGhostActive(1);
    const Replay& ghost = PlayerOf(g);
    // The lap must be strictly faster: against a ghost lasting 92 seconds, a lap of 92 is refused
    // and one of 91.9 is taken.
    if (present && !(ghost.GetEndTime() - ghost.GetStartTime() > lapTime))
        return false;
    // The own ghost must end first. While it plays the attempt file, SaveAttemptRecording treats
    // that file as holding the best lap and would discard the new one.
    EndGhost(0);
    SaveAttemptRecording();
    LoadOwnGhost();
    StartGhostPlayback(0.0f);
    return true;
}

bool GhostManager::IsDuelRunning() { return S().duelRunning; }

void GhostManager::StartDuel(const char* raceId, float recordTime)
{
    ManagerState& s = S();
    s.duelRunning = true;
    s.duelRecordTime = recordTime;
    s.duelRaceId = raceId ? raceId : "";
}
float GhostManager::GetDuelRecordTime() { return S().duelRecordTime; }
// The pointer belongs to the stored text and is good only until the next StartDuel.
const char* GhostManager::GetDuelRaceId() { return S().duelRaceId.c_str(); }
// Arms FinishDriverDuel, which acts once the session clock reaches this time; 0 disarms it.
void GhostManager::SetDuelFinishTime(float sessionTime) { S().duelFinishTime = sessionTime; }
float GhostManager::GetDuelFinishTime() { return S().duelFinishTime; }
const std::vector<DriverDuelTrackRecord>& GhostManager::GetDriverDuelRecords() { return S().records; }
void GhostManager::SetGhostGap(float gap) { S().ghostGap = gap; }
float GhostManager::GetGhostGap() { return S().ghostGap; }

} // namespace tarn
