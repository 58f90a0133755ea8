// The ghost players, their display switches and the ghost info. The race line lives in
// RaceLine.cpp, the attempts and the driver duel in GhostAttempts.cpp; this file holds
// the state all three share.
#include "App/Source/Replay/GhostManager.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/GhostManagerState.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/MathUtil.h"
#include "Framework/SmartFile.h"

namespace tarn {

namespace ghosts {

// Runs up to two ghost cars through Replay players: index 0 plays the current attempt in car slot
// 1, index 1 a loaded file in car slot 2. Setup prepares folders and display modes, the load
// methods open a recording and put it at its start, StartGhostPlayback sets it running, and
// UpdateGhosts advances it. Frame turns the toggles into visible flags and passes those to the car
// slots and race lines, while GetGhostVehicleState supplies a ghost car's state. All of it works
// on this one ManagerState, which is built on first use and emptied again by Reset.
ManagerState& S()
{
    static ManagerState state;
    return state;
}

// An index other than 1 falls back to ghost 0, so the array is never overrun, but a wrong number
// goes unnoticed. Callers holding ghost numbers 1 and 2 must subtract one first, as GetGhostSlot
// does.
GhostSlot& Ghost(int index) { return S().ghosts[index == 1 ? 1 : 0]; }

// The player is created on first use, so code that only reads a ghost checks the replay pointer
// instead of calling this. Index 0 gets car slot 1 and index 1 gets car slot 2; slot 0 goes to the
// recorder.
Replay& PlayerOf(int index)
{
    GhostSlot& ghost = Ghost(index);
    if (!ghost.replay) {
        ghost.replay = std::make_unique<Replay>(kReplayKindGhost);
        ghost.replay->SetGhostSlot(index == 1 ? 2 : 1);
    }
    return *ghost.replay;
}

// kMaxSlot itself counts as a valid slot. A ghost's slot is tested with this before it indexes the
// dynamics manager, because GetGhostSlot answers -1 when there is no player.
bool IsCarSlot(int32_t slot) { return slot >= 0 && slot <= Replay::kMaxSlot; }

bool IsAttemptMode()
{
    const int mode = gPlayerFile.GetGameMode();
    return mode == kModeTimeTrial || mode == kModeDriverDuel;
}

bool DualGhosts() { return gGame.IsFeatureEnabled("DUALGHOSTS"); }
bool RaceLines() { return gGame.IsFeatureEnabled("RACELINE"); }
bool TrackMapOn() { return gGame.IsFeatureEnabled("TRACKMAP"); }

// The four flags are derived from the two modes, so this has to run after a change to ghostMode or
// lineMode. The own ghost shows for kShowOwn and kShowBoth, the loaded one for kShowLoaded and
// kShowBoth; kShowNone clears both.
void DeriveVisibility()
{
    ManagerState& s = S();
    s.ghosts[0].visible = s.ghostMode == GhostManager::kShowOwn || s.ghostMode == GhostManager::kShowBoth;
    s.ghosts[1].visible = s.ghostMode == GhostManager::kShowLoaded || s.ghostMode == GhostManager::kShowBoth;
    s.ghosts[0].lineVisible = s.lineMode == GhostManager::kShowOwn || s.lineMode == GhostManager::kShowBoth;
    s.ghosts[1].lineVisible = s.lineMode == GhostManager::kShowLoaded || s.lineMode == GhostManager::kShowBoth;
}

// Stops the ghost but keeps its player object, map marker, race line renderer and visible flag.
// Clearing the state is what makes UpdateGhosts and Frame pass over it.
void EndGhost(int index)
{
    GhostSlot& ghost = Ghost(index);
    if (ghost.replay)
        ghost.replay->End(false, nullptr);
    ghost.state = GhostManager::kStateNone;
    ghost.fromAttempt = ghost.fromFile = false;
}

void RemoveMarker(int index)
{
    GhostSlot& ghost = Ghost(index);
    if (ghost.marker) {
        // The ghost car's graphics keep the marker for the dynamics manager to write.
        for (int id : {1, 2}) {
            // Both ghost slots are searched for the pointer before the marker is removed;
            // otherwise the graphics would go on holding a marker that is gone.
            VehGraphics& graphics = gDynMan.GetSlot(id).GetVehicle().GetGraphics();
            if (graphics.trackMapMarker == ghost.marker)
                graphics.trackMapMarker = nullptr;
        }
        TrackMap::RemoveMarker(ghost.marker);
    }
    // A null marker also lets CreateMarker make a new one later.
    ghost.marker = nullptr;
}

// The ghost's slot gets a map marker when its car has none yet; the dynamics manager
// writes it each frame as it writes every car's.
void CreateMarker(int index, Slot& slot)
{
    GhostSlot& ghost = Ghost(index);
    VehGraphics& graphics = slot.GetVehicle().GetGraphics();
    // A marker held by either the ghost or the car ends the call, so loading lap after lap keeps
    // one marker per ghost.
    if (!TrackMapOn() || ghost.marker || graphics.trackMapMarker)
        return;
    ghost.marker = TrackMap::CreateMarker(VehicleStatusBlock::kCircle);
    graphics.trackMapMarker = ghost.marker;
}

// The ghost slot's race status shows the ghost lap as its last and best lap.
void ShowGhostTimes(RaceStatus& status, const GhostInfo& info)
{
    status.lastLapTime = status.bestLap = info.lapTime;
    status.lastSplit1 = status.bestSplit1 = info.split1;
    status.lastSplit2 = status.bestSplit2 = info.split2;
    // Section 0 is the stretch before the first split; ReportSplitCrossings moves it to 1 and 2 as
    // the ghost passes the splits.
    status.laps = 0;
    status.lapSection = 0;
}

// With no current track the result is an empty string, which Setup takes as a reason to stay in
// the root folder.
std::string CurrentRaceId()
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    return track ? track->raceId : "";
}

void PostGhostMessage(const char* label, int32_t mode)
{
    static constexpr const char* kWords[] = {"Off", "Own", "Loaded", "Both"};
    // Messages under both headings are removed before the new one is posted, so toggling the race
    // line straight after the ghost car does not queue up notes.
    MessageCenter::RemoveMessage(Dictionary::Translate("Ghost Car"), true);
    MessageCenter::RemoveMessage(Dictionary::Translate("Raceline"), true);
    std::string text = Dictionary::Translate(label);
    text += ": ";
    // The word is picked by the mode's value, so the order of kWords must follow the display
    // modes. The mask keeps the index within the four words.
    text += Dictionary::Translate(kWords[mode & 3]);
    MessageCenter::Post(text.c_str(), GhostManager::kMessageType, GhostManager::kMessageColour,
                        GhostManager::kMessageSeconds);
}

// The race id as a folder name: each word capitalised (a word starts after anything that
// is not a letter), translated and made safe as a file name.
std::string TrackFolderName(const char* raceId)
{
    std::string name = raceId ? raceId : "";
    bool wordStart = true;
    for (char& c : name) {
        // The character functions accept only unsigned char values or EOF; a plain char above 127
        // could arrive negative.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            // For example "LAKE_ring2b" becomes "Lake_Ring2B": the underscore and the digit each
            // make the next letter a word start.
            c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    std::string translated = Dictionary::Translate(name.c_str());
    // SanitizeFileName edits the characters in place, so it gets a writable copy with its own
    // terminator. The returned string ends at the first terminator in that buffer.
    std::vector<char> buffer(translated.begin(), translated.end());
    buffer.push_back('\0');
    SanitizeFileName(buffer.data());
    return buffer.data();
}

} // namespace ghosts

using namespace ghosts;

// ---- Quad buffers ----

RaceLineRenderer::~RaceLineRenderer()
{
    // The renderer owns both quad systems, so resetting a ghost's renderer pointer, as Reset does,
    // also releases the line and its gates.
    ReleaseQuadSystem(line);
    ReleaseQuadSystem(gates);
}

// ---- Ghost players ----

void GhostManager::Setup()
{
    // In other game modes nothing is touched, so the folders and modes keep whatever values they
    // had.
    if (!IsAttemptMode())
        return;
    ManagerState& s = S();
    // 1. and 2. One folder per track under the time-attack folder; the track's own one
    // holds its saved attempts.
    const std::string root = gConfig.GetUserPath(2);
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        const std::string folder = TrackFolderName(RaceSetup::GetTrackRaceId(i));
        // An empty name would stand for the root folder itself and is skipped.
        if (!folder.empty())
            CreateDirectoryPath(root + folder);
    }
    s.ghostFolder = root;
    // The empty test comes first because back() must not be called on an empty string. The
    // separator is added only when the path does not already end in one.
    if (!s.ghostFolder.empty() && s.ghostFolder.back() != '\\' && s.ghostFolder.back() != '/')
        s.ghostFolder += '\\';
    const std::string raceId = CurrentRaceId();
    if (!raceId.empty() && RaceSetup::HasTrackWithRaceId(raceId.c_str())) {
        std::vector<char> safe(raceId.begin(), raceId.end());
        safe.push_back('\0');
        SanitizeFileName(safe.data());
        s.ghostFolder += safe.data();
        s.ghostFolder += '\\';
    }
    s.duelFolder = "GameData\\DriverDuel\\";

    // 3. A clean slate.
    KovUtility::DeleteMemoryFile(kAttemptFile);
    s.duelFinishTime = 0.0f;
    s.recorderState = 0;
    // The players themselves survive; with the state at none they are no longer updated or
    // started.
    for (GhostSlot& ghost : s.ghosts) {
        ghost.state = kStateNone;
        ghost.fromAttempt = ghost.fromFile = false;
    }
    s.startPending = false;

    // 4. The display modes.
    s.ghostMode = DualGhosts() ? std::clamp(gPlayerFile[pf::ShowGhostCar].Get(), 0, 3) : kShowOwn;
    // A saved mode is clamped, so 7 becomes 3 and -1 becomes 0. Without its feature the race line
    // stays off, whereas the ghost mode above falls back to the own ghost.
    s.lineMode = RaceLines() ? std::clamp(gPlayerFile[pf::ShowRaceline].Get(), 0, 3) : kShowNone;
    DeriveVisibility();
}

void GhostManager::StartGhostPlayback(float offset)
{
    // On a hill climb start the ghosts wait on their first frame, so the offset is not used.
    if (HillClimbStart::IsEnabled()) {
        HoldGhostsAtStart();
        return;
    }
    const Slot* player = gDynMan.GetPlayerSlot();
    for (int i = 0; i < kGhosts; ++i) {
        GhostSlot& ghost = Ghost(i);
        if (ghost.state != kStatePlaying || !ghost.replay)
            continue;
        Replay& replay = *ghost.replay;
        replay.ForceUpdate();
        // The offset counts from the recording's own start: with a start time of 12.0 and an
        // offset of 0.5, playback begins at 12.5.
        replay.SetTime(replay.GetStartTime() + offset);
        replay.SetMode(Replay::kModePlay);
        const int32_t id = replay.GetGhostSlot();
        if (!IsCarSlot(id))
            continue;
        Slot& slot = gDynMan.GetSlot(id);
        // Control is switched on here whatever the display mode says; for ghosts from an attempt
        // or a file, Frame sets it again from the visible flag.
        slot.SetAIControl(true);
        RaceStatus& status = slot.GetRaceStatus();
        if (player)
            status.laps = player->GetRaceStatus().laps;
        // The player's lap count was copied so that the ghost counts as being on the same lap, and
        // the ghost begins before its first split. Without a player slot the old lap count stays.
        status.lapSection = 0;
    }
}

void GhostManager::UpdateGhosts()
{
    for (GhostSlot& ghost : S().ghosts) {
        // A ghost whose recording failed to open has state none, so its player is not advanced.
        if (ghost.state != kStatePlaying || !ghost.replay)
            continue;
        ghost.replay->StepMode();
        ghost.replay->Update();
    }
}

// Opens the attempt held in the memory file and leaves it paused at its start; StartGhostPlayback
// sets it running. If the file does not open, the ghost is marked as not playing.
void GhostManager::LoadOwnGhost()
{
    ManagerState& s = S();
    GhostSlot& own = s.ghosts[0];
    // 1.
    Replay& replay = PlayerOf(0);
    replay.SetGhostSlot(1);
    replay.SetSourcePath(kAttemptFile);
    own.source = kAttemptFile;
    // 2. One ghost at a time without the second ghost.
    if (!DualGhosts()) {
        // With room for one ghost the loaded one gives way, and the mode must change with it or
        // the own ghost could stay hidden.
        EndGhost(1);
        s.ghostMode = kShowOwn;
        DeriveVisibility();
    }
    // SetGhostShown can change the flag apart from the mode, so it is worked out again here.
    own.visible = s.ghostMode == kShowOwn || s.ghostMode == kShowBoth;
    // 3.
    if (replay.Open(kAttemptFile, false)) {
        replay.SetMode(Replay::kModePause);
        replay.ForceUpdate();
        Slot& slot = gDynMan.GetSlot(replay.GetGhostSlot());
        ShowGhostTimes(slot.GetRaceStatus(), replay.GetGhostInfo());
        slot.SetPlaybackDriven(false);
        slot.SetAIControl(own.visible);
        CreateMarker(0, slot);
        own.state = kStatePlaying;
        own.fromAttempt = true;
        own.fromFile = false;
        own.lineBuilt = 1;
        // Previous and current time are set alike, so the first step does not span a jump from the
        // time of an earlier lap.
        replay.SetPreviousTime(replay.GetStartTime());
        replay.SetTime(replay.GetStartTime());
    } else {
        own.state = kStateNone;
        own.fromAttempt = false;
    }
    // 4.
    if (RaceLines()) {
        // This runs even when the recording did not open, and the renderer may still be null
        // afterwards.
        BuildRaceLine(0);
        if (own.renderer)
            own.renderer->active = true;
    }
    // 5.
    if (!DualGhosts())
        s.ghosts[1].fromAttempt = s.ghosts[1].fromFile = false;
}

// Returns whether the recording opened. The file is first copied to the memory file kPlayFile and
// played from there; a null or empty path fails before any copy is tried.
bool GhostManager::LoadGhostFile(const char* path)
{
    ManagerState& s = S();
    GhostSlot& loaded = s.ghosts[1];
    Replay& replay = PlayerOf(1);
    // 1.
    loaded.source = path ? path : "";
    replay.SetSourcePath(loaded.source);
    // Mirrors LoadOwnGhost: with a single ghost allowed, loading a file ends the own one, even if
    // the new file then fails to open.
    if (!DualGhosts())
        EndGhost(0);
    // 2.
    replay.End(false, nullptr);
    // The old lap is dropped before the new one is tried, so a failed load leaves no ghost playing
    // in slot 2.
    loaded.state = kStateNone;
    replay.SetGhostSlot(2);
    // 3.
    if (gPlayerFile.GetGameMode() != kModeDriverDuel) {
        // In a driver duel the visible flag and the mode are left as they were.
        if (!DualGhosts()) {
            s.ghosts[0].visible = false;
            s.ghostMode = kShowLoaded;
        }
        loaded.visible = s.ghostMode == kShowLoaded || s.ghostMode == kShowBoth;
    }
    // 4.
    Slot* player = gDynMan.GetPlayerSlot();
    // The best times are cleared before the file is opened, so they are gone even after a failed
    // load.
    if (!DualGhosts() && player)
        player->GetRaceStatus().ResetBestTimes();
    // 5.
    bool ok = !loaded.source.empty() && replay.CopySourceToEventFile(kPlayFile) && replay.Open(kPlayFile, false);
    if (ok) {
        // Unlike the own ghost, a loaded one is set to play at once, except on a hill climb start.
        replay.SetMode(HillClimbStart::IsEnabled() ? Replay::kModePause : Replay::kModePlay);
        replay.ForceUpdate();
        replay.RegisterCustomVehicles();
        replay.ApplyVehicleRecords();
        Slot& slot = gDynMan.GetSlot(replay.GetGhostSlot());
        if (DualGhosts())
            ShowGhostTimes(slot.GetRaceStatus(), replay.GetGhostInfo());
        slot.SetPlaybackDriven(false);
        slot.SetAIControl(loaded.visible);
        CreateMarker(1, slot);
    } else {
        // Opening can fail after the copy succeeded, so the copy is removed and no unusable
        // recording stays in memory.
        KovUtility::DeleteMemoryFile(kPlayFile);
    }
    // 6.
    if (ok) {
        loaded.state = kStatePlaying;
        loaded.fromFile = true;
        loaded.fromAttempt = false;
        loaded.lineBuilt = 1;
        replay.SetPreviousTime(replay.GetStartTime());
        replay.SetTime(replay.GetStartTime());
    } else {
        loaded.state = kStateNone;
        loaded.fromFile = false;
    }
    // 7.
    if (RaceLines()) {
        BuildRaceLine(1);
        if (loaded.renderer)
            loaded.renderer->active = true;
    }
    return ok;
}

void GhostManager::Frame()
{
    if (!IsAttemptMode())
        return;
    ManagerState& s = S();
    // The attempt's recording.
    if (s.recorderState == 1 && !gGame.IsPaused() && s.recorder)
        s.recorder->RecordFrame(&OutgoingMessages(), &gDynMan, SessionClock::Seconds(), false);
    // The duel check comes after the recorder has taken this frame.
    FinishDriverDuel();

    // The display toggles, while the in-race menu is closed.
    if (!Options::IsMenuActive()) {
        if (HWInput::GetControl(pf::kCtlToggleGhostCar).digitalValue) {
            // With two ghosts the order is none, own, loaded, both and back to none; with one it
            // switches between none and own. From kShowLoaded, which LoadGhostFile can set in the
            // single case, the next press gives none. The new mode is kept in the manager state
            // and not written to the player file here.
            s.ghostMode = (s.ghostMode + 1) > (DualGhosts() ? kShowBoth : kShowOwn) ? kShowNone : s.ghostMode + 1;
            PostGhostMessage("Ghost Car", s.ghostMode);
            DeriveVisibility();
        }
        if (RaceLines() && HWInput::GetControl(pf::kCtlToggleRaceline).digitalValue) {
            // The race line runs through all four modes, whether or not a second ghost is allowed.
            s.lineMode = s.lineMode + 1 > kShowBoth ? kShowNone : s.lineMode + 1;
            PostGhostMessage("Raceline", s.lineMode);
            DeriveVisibility();
        }
    }
    for (GhostSlot& ghost : s.ghosts) {
        // Lines are touched only when a renderer exists and the line is marked as built. The
        // hidden flag is set every frame, so changes to lineVisible need no other call.
        if (ghost.renderer && ghost.lineBuilt == 1) {
            ghost.renderer->line.SetHidden(!ghost.lineVisible);
            ghost.renderer->gates.SetHidden(!ghost.lineVisible);
        }
    }
    // The ghost cars show as their switches say.
    for (int i = 0; i < kGhosts; ++i) {
        GhostSlot& ghost = s.ghosts[i];
        // Playing is not enough: the own ghost must come from an attempt and the loaded one from a
        // file. A player started through SetGhostState alone keeps the control its slot already
        // has.
        const bool shows = ghost.state == kStatePlaying && (i == 0 ? ghost.fromAttempt : ghost.fromFile);
        if (shows && ghost.replay && IsCarSlot(ghost.replay->GetGhostSlot()))
            gDynMan.GetSlot(ghost.replay->GetGhostSlot()).SetAIControl(ghost.visible);
    }
}

// Takes ghost numbers 1 and 2, not indexes. The range check is needed because Ghost would turn a
// wrong number into ghost 0. The answer is -1 for a wrong number or a player not yet created.
int32_t GhostManager::GetGhostSlot(int ghost)
{
    if (ghost < 1 || ghost > kGhosts)
        return -1;
    const GhostSlot& g = Ghost(ghost - 1);
    return g.replay ? g.replay->GetGhostSlot() : -1;
}

// The entry is that of the driver now at the wheel, so it can change when the slot's current
// driver does. Callers must expect null when the ghost has no car slot.
const SlotDriverRecord* GhostManager::GetGhostDriverEntry(int ghost)
{
    const int32_t slot = GetGhostSlot(ghost);
    if (!IsCarSlot(slot))
        return nullptr;
    const Slot& s = gDynMan.GetSlot(slot);
    return &s.GetDriver(s.GetCurrentDriver());
}

// Index 0 is the lap time, 1 and 2 are the split times. A wrong ghost number, a player not yet
// created or another index gives -1.
float GhostManager::GetGhostLapTime(int ghost, int index)
{
    if (ghost < 1 || ghost > kGhosts || !Ghost(ghost - 1).replay)
        return -1.0f;
    const GhostInfo& info = Ghost(ghost - 1).replay->GetGhostInfo();
    switch (index) {
    case 0: return info.lapTime;
    case 1: return info.split1;
    case 2: return info.split2;
    default: return -1.0f;
    }
}

// ---- State ----

Replay& GhostManager::GetGhostPlayer(int ghost) { return PlayerOf(ghost == 2 ? 1 : 0); }

// Made on first use like the ghost players, but tied to slot 0. Frame tests the pointer itself, so
// it never creates a recorder.
Replay& GhostManager::GetRecorder()
{
    ManagerState& s = S();
    if (!s.recorder) {
        s.recorder = std::make_unique<Replay>(kReplayKindGhost);
        s.recorder->SetGhostSlot(0);
    }
    return *s.recorder;
}

int32_t GhostManager::GetGhostState(int ghost) { return ghost == 1 || ghost == 2 ? Ghost(ghost - 1).state : kStateNone; }

// Changes the state and nothing else, so the player must already be set up; other numbers are
// ignored.
void GhostManager::SetGhostState(int ghost, int32_t state)
{
    if (ghost == 1 || ghost == 2)
        Ghost(ghost - 1).state = state;
}

int32_t GhostManager::GetRecorderState() { return S().recorderState; }
// These accessors take indexes 0 and 1, while GetGhostState and SetGhostState take numbers 1 and
// 2.
bool GhostManager::IsGhostVisible(int index) { return Ghost(index).visible; }
// The override lasts only until the flag is next derived from the display mode, for example by a
// toggle in Frame.
void GhostManager::SetGhostShown(int index, bool shown) { Ghost(index).visible = shown; }
bool GhostManager::IsRaceLineVisible(int index) { return Ghost(index).lineVisible; }
int32_t GhostManager::GetGhostDisplayMode() { return S().ghostMode; }
int32_t GhostManager::GetRaceLineDisplayMode() { return S().lineMode; }
int32_t GhostManager::GetRaceLineBuilt(int index) { return Ghost(index).lineBuilt; }
// The pointer is null until a renderer exists and must not be kept across Reset, which destroys
// the renderer.
const RaceLineRenderer* GhostManager::GetRaceLineRenderer(int index) { return Ghost(index).renderer.get(); }
const std::string& GhostManager::GetGhostFolder() { return S().ghostFolder; }
const std::string& GhostManager::GetDriverDuelFolder() { return S().duelFolder; }

bool GhostManager::GetGhostVehicleState(int32_t slot, NetMessage& out, float& time)
{
    // A lesson's demonstration drives the player's own slot from the lesson's recording,
    // whose clock the driving school has already moved by the lesson's offset.
    for (GhostSlot& ghost : S().ghosts) {
        if (ghost.state != kStatePlaying || !ghost.replay || ghost.replay->GetGhostSlot() != slot)
            continue;
        // The lookup runs with the floating-point unit at double precision. The caller's setting
        // is restored before the result is tested, so both outcomes leave it as it was.
        const int previous = SetFpuPrecision(kFpuPrecisionDouble);
        const bool found = ghost.replay->GetVehicleState(slot, out, Replay::kCurrentTime);
        SetFpuPrecision(previous);
        if (found) {
            // The time is written only on success; after a miss the search goes on to the other
            // ghost.
            time = ghost.replay->GetCurrentTime();
            return true;
        }
    }
    return false;
}

// Every existing player is paused, but only playing ghosts are rewound. Their state stays at
// playing, so Frame still handles their cars.
void GhostManager::HoldGhostsAtStart()
{
    for (GhostSlot& ghost : S().ghosts) {
        if (!ghost.replay)
            continue;
        Replay& replay = *ghost.replay;
        if (ghost.state == kStatePlaying) {
            replay.ForceUpdate();
            replay.SetTime(replay.GetStartTime());
        }
        replay.SetMode(Replay::kModePause);
    }
}

// Only the replay mode changes; the ghost's state stays as it is.
void GhostManager::PauseGhostInSlot(int32_t slot)
{
    for (GhostSlot& ghost : S().ghosts)
        if (ghost.replay && ghost.replay->GetGhostSlot() == slot)
            ghost.replay->SetMode(Replay::kModePause);
}

void GhostManager::ReportSplitCrossings(const Replay& ghost, float from, float to)
{
    const int32_t slot = ghost.GetGhostSlot();
    // An interval that is empty or runs backwards, as after a rewind, reports nothing; written
    // this way, the test also rejects NaN.
    if (!IsCarSlot(slot) || !(to > from))
        return;
    // Splits count from the lap's start. With start 10 and split 30, a step from 39.5 to 40 covers
    // 29.5 to 30 and passes; the next step begins at 30 and does not, so adjoining steps report a
    // split once.
    const float start = ghost.GetStartTime();
    const GhostInfo& info = ghost.GetGhostInfo();
    // A split of 0 or less is one the lap did not record.
    auto passes = [&](float split) { return split > 0.0f && from - start < split && split <= to - start; };
    RaceStatus& status = gDynMan.GetSlot(slot).GetRaceStatus();
    if (passes(info.split1))
        status.lapSection = 1;
    // Tested last, so a step long enough to pass both splits ends in section 2.
    if (passes(info.split2))
        status.lapSection = 2;
}

void GhostManager::Reset()
{
    ManagerState& s = S();
    for (int i = 0; i < kGhosts; ++i) {
        // The marker must go while the ghost still holds its pointer; once the state is replaced,
        // the car's graphics could not be cleared of it.
        RemoveMarker(i);
        s.ghosts[i].renderer.reset();
        if (s.ghosts[i].replay)
            s.ghosts[i].replay->End(false, nullptr);
    }
    if (s.recorder)
        s.recorder->End(false, nullptr);
    // Assigning a fresh state destroys the players and the recorder and also forgets folders and
    // display modes, so Setup has to run again before they are used.
    s = ManagerState{};
    DeriveVisibility();
}

// The state object itself lives on, so later calls still find a valid, empty manager.
void GhostManager::Shutdown() { Reset(); }

// ---- Ghost info ----

void GhostInfo::Fill(const Slot& player)
{
    SetVehicle(RaceSetup::FindVehicleByFile(player.GetVehicleFileName()));
    const SlotDriverRecord& driverRecord = player.GetDriver(player.GetCurrentDriver());
    // The field is cleared and at most its size less one is copied, so the name always ends in a
    // terminator and a long one is cut. No bytes of an earlier name remain behind a shorter one.
    std::memset(driver, 0, sizeof driver);
    std::memcpy(driver, driverRecord.name, strnlen(driverRecord.name, sizeof driver - 1));
    weather = static_cast<int32_t>(gPlayerFile.OfCurrentMode(pf::Weather).Get());
    timeOfDay = static_cast<int32_t>(Steward::GetTimeOfDaySeconds());
    difficulty = gPlayerFile.GetDifficulty();
    brakeHelp = gPlayerFile[pf::BrakeHelp].Get();
    steeringHelp = gPlayerFile[pf::SteeringHelp].Get();
    // This aid and the other values read through Mode come from the time trial settings even
    // during a driver duel, while the weather follows the current mode.
    stabilityControl = static_cast<int32_t>(gPlayerFile.Mode(pf::StabilityControl, kModeTimeTrial).Get());
    shiftMode = gPlayerFile[pf::ShiftMode].Get();
    throttleControl = static_cast<int32_t>(gPlayerFile.Mode(pf::ThrottleControl, kModeTimeTrial).Get());
    antilockBrakes = static_cast<int32_t>(gPlayerFile.Mode(pf::AntilockBrakes, kModeTimeTrial).Get());
    damageMultiplier = gPlayerFile.Mode(pf::DamageMultiplier, kModeTimeTrial).Get();
}

// Takes the player's last lap, not the best one, so call it once the finished lap is in the race
// status and before the next one replaces it.
void GhostInfo::SetLapTimes(const Slot& player)
{
    const RaceStatus& status = player.GetRaceStatus();
    lapTime = status.lastLapTime;
    split1 = status.lastSplit1;
    split2 = status.lastSplit2;
}

} // namespace tarn
