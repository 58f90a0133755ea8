/*
 * Drives one Replay object through a game session, either recording the session or playing a saved
 * file back, with gReplayState choosing which. Setup settles the state at load, BeginSession opens
 * the recording or forces the first playback update, and EndSession closes it. During the session
 * UpdatePlayback moves the played clock, while RecordIncoming and Frame hand network messages and
 * the cars to the recorder. The Replay, the two gates, the source path and the human-driven flags
 * are file-level state shared by these static methods, so a file to be played must be named, and
 * the state set to playback, before Setup runs.
 */
#include "App/Source/Replay/Replay.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayKeys.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "Framework/MathUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Holds one of the ReplayManager::State values.
int32_t gReplayState = ReplayManager::kStateOff;
// Frame records only while both gates are open. BeginSession sets them, and OpenGate1 and
// OpenGate2 open them one at a time.
bool gGate1 = false;
bool gGate2 = false;
bool gOverlayOn = true;
std::unique_ptr<Replay> gReplay;
// Path of the file to play. LoadForPlayback hands it to the Replay and copies the file from there.
std::string gSourceFile;
bool gTimeAttack = false;
// One flag per slot id (0..104).
bool gHumanDriven[105] = {};

// Either option is enough to record, because a hot lap is cut from the full recording. EndSession
// then decides what is kept.
bool RecordingWanted() { return gPlayerFile[pf::RecordReplays].Get() || gPlayerFile[pf::RecordHotlaps].Get(); }

// The driving school records nothing while its in-race menu is open.
bool DrivingSchoolMenuOpen()
{
    return gPlayerFile.GetGameMode() == kModeDrivingSchool && Options::IsMenuActive();
}

void OpenRecording()
{
    Replay& replay = ReplayManager::GetReplay();
    if (!replay.Open(ReplayManager::MakeReplayFileName().c_str(), true))
        gReplayState = ReplayManager::kStateOff;
    replay.Reset();
    replay.SetQuality(gPlayerFile[pf::ReplayQuality].Get());
}

// Opens one gate; when it was closed and the other is open, the recording starts anew.
void OpenGate(bool& gate, bool other)
{
    if (gate)
        return;
    gate = true;
    // A network client starts with both gates closed. Opening the first only sets its flag;
    // opening the second finds the other open and restarts the recording. The early return above
    // keeps a repeated call from restarting it again, and on a host, where BeginSession opened
    // both, these calls change nothing.
    if (other && gReplayState == ReplayManager::kStateRecord) {
        ReplayManager::GetReplay().Restart();
    }
}
}

void ReplayManager::ClearState()
{
    gReplayState = kStateOff;
    // The suspension is kept in the Replay, not in the state variable, so it has to be lifted
    // separately. GetReplay builds the object if there is none yet.
    GetReplay().SuspendRecording(false);
    gTimeAttack = false;
    std::fill(std::begin(gHumanDriven), std::end(gHumanDriven), false);
}
int32_t ReplayManager::GetState() { return gReplayState; }
void ReplayManager::SetState(int32_t state) { gReplayState = state; }
bool ReplayManager::IsPlaybackState() { return gReplayState == kStatePlayback; }
bool ReplayManager::IsInstantReplayShown() { return false; }
void ReplayManager::Setup()
{
    // Playback must have been chosen before this call. In any other state the old value is
    // overwritten: the condition groups as (quick race or replay launch, or no recording wanted),
    // which gives off, and record otherwise.
    if (gReplayState == kStatePlayback)
        LoadForPlayback();
    else
        gReplayState = AutoLaunch::IsRunningQuickRaceOrReplay() || !RecordingWanted() ? kStateOff : kStateRecord;
    gOverlayOn = true;
}
void ReplayManager::LoadForPlayback()
{
    TRACE(1, "Loading VCR File for playback");
    Replay& replay = GetReplay();
    replay.SetSourcePath(gSourceFile);
    // Playback reads a temporary copy, not the source itself, so the copy has to succeed before
    // Open is given the temporary name. If either step fails the state drops to off and the
    // session runs without a replay.
    if (!replay.CopySourceToEventFile(nullptr) || !replay.Open(replay.GetTempFileName().c_str(), false)) {
        gReplayState = kStateOff;
        return;
    }
    replay.PrepareSession();
    gReplayState = kStatePlayback;
    // A loaded file starts paused; its clock waits for a key or a mode command.
    replay.SetMode(Replay::kModePause);
    // Flags from an earlier session or file must go first, since the loop below only ever sets
    // them.
    std::fill(std::begin(gHumanDriven), std::end(gHumanDriven), false);
    // A slot can have several records, for example when cars change during the session. One human
    // record among them is enough to mark the slot.
    for (int s = 0; s <= Replay::kMaxSlot; ++s)
        for (const ReplayVehicleRecord& record : replay.GetRecords(s))
            if (record.human)
                gHumanDriven[s] = true;
    const int player = replay.GetPlayerSlot();
    // The recording may name no valid player slot; the viewed and player vehicles are then left as
    // they were.
    if (player >= 0 && player <= Replay::kMaxSlot) {
        gDynMan.SetViewedVehicle(player);
        gDynMan.SetPlayerVehicle(player);
    }
    replay.SetPreviousTime(replay.GetStartTime());
    replay.SetTime(replay.GetStartTime());
}
// Closing the gates stops the recording's frames until BeginSession opens them again.
void ReplayManager::HoldRecording() { gGate1 = gGate2 = false; }
bool ReplayManager::IsRecordingHeld() { return !(gGate1 && gGate2); }

void ReplayManager::BeginSession()
{
    gGate1 = gGate2 = false;
    // In a network session the host opens both gates at once, while a client leaves them closed
    // until OpenGate1 and OpenGate2 are called. The state is also decided afresh here, replacing
    // whatever Setup chose. Offline, the state from Setup stands and the gates are simply open.
    if (NetComm::IsNetworked()) {
        if (NetComm::IsHost())
            gGate1 = gGate2 = true;
        gReplayState = RecordingWanted() ? kStateRecord : kStateOff;
    } else {
        gGate1 = gGate2 = true;
    }
    if (gReplayState == kStateRecord)
        OpenRecording();
    else if (gReplayState == kStatePlayback && !NetComm::IsNetworked()) {
        // A loaded file sits paused at its start, so the first update is forced instead of waiting
        // for the clock to move.
        GetReplay().ForceUpdate();
        GetReplay().Update();
    }
    gOverlayOn = true;
    if (HillClimbStart::IsEnabled())
        GhostManager::HoldGhostsAtStart();
}
void ReplayManager::EndSession()
{
    Replay& replay = GetReplay();
    // The hot lap is cut from the recording, so it has to be saved before End closes that
    // recording and its event file goes.
    if (gReplayState == kStateRecord && gPlayerFile[pf::RecordHotlaps].Get())
        replay.SaveHotLap();
    replay.End(gPlayerFile[pf::RecordReplays].Get() != 0, nullptr);
}
void ReplayManager::DeleteTempFile()
{
    // Tests the pointer directly because GetReplay would build a Replay just to delete a file it
    // never had.
    if (gReplay)
        gReplay->DeleteTempFile();
}
void ReplayManager::UpdatePlayback()
{
    if (gReplayState != kStatePlayback)
        return;
    Replay& replay = GetReplay();
    // Replay keys are read here only when no instant replay is shown. Command 3 means that no key
    // command is given: the mode word then moves the clock through StepMode, at normal sound
    // pitch. Other commands go straight to ApplyCommand. Update runs in either case, after the
    // clock has been dealt with.
    if (!IsPlaying()) {
        const int command = ReadReplayKeys();
        if (command == 3) {
            Sound::SetPitchScale(1.0f);
            replay.StepMode();
        } else {
            replay.ApplyCommand(command, true);
        }
    }
    replay.Update();
}

int ReplayManager::ReadReplayKeys()
{
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if (!(keyboard.focus & kFocusGameKeys))
        return 3;
    // The first held key in table order wins, so its place in kHeldCommands is its priority. The
    // overlay key is looked at only when none of these is held.
    for (const replay_keys::KeyCommand& entry : replay_keys::kHeldCommands)
        if (keyboard.status[entry.key] & kKeyHeld)
            return entry.command;
    if (HWInput::KeyEvent(replay_keys::kDelete))
        gOverlayOn = !gOverlayOn;
    return 3;
}

bool ReplayManager::SetCommand(int32_t code)
{
    Replay& replay = GetReplay();
    switch (code) {
    case 9: replay.AddMarker(); break;
    case 10: replay.DeleteMarkersNear(); break;
    // Clearing also sets the changed flag explicitly; the other marker commands leave that to the
    // Replay.
    case 11:
        replay.ClearMarkers();
        replay.SetMarkersChanged(true);
        break;
    case 12: replay.GotoNextMarker(); break;
    case 13: replay.GotoPreviousMarker(); break;
    default:
        // Codes outside the mode range and the marker commands are ignored, yet the call still
        // returns true.
        if (code >= Replay::kModeGoToStart && code <= Replay::kModeFasterForward)
            replay.SetMode(code);
        break;
    }
    return true;
}

int ReplayManager::GetMarkerCount() { return static_cast<int>(GetReplay().GetMarkers().size()); }

float ReplayManager::GetMarkerTime(int index)
{
    const auto& markers = GetReplay().GetMarkers();
    // An index outside the list gives -1, so a caller must test for it before using the result as
    // a time.
    if (index < 0 || index >= static_cast<int>(markers.size()))
        return -1.0f;
    return std::next(markers.begin(), index)->time;
}

bool ReplayManager::IsPlaying() { return GetReplay().IsInstantReplay(); }

bool ReplayManager::IsPlayingForward()
{
    const int32_t mode = GetReplay().GetMode();
    // Outside playback this is true whatever the mode word holds.
    return !(gReplayState == kStatePlayback && (mode < Replay::kModePlay || mode > Replay::kModeFasterForward));
}

float ReplayManager::GetTime() { return GetReplay().GetCurrentTime(); }
bool ReplayManager::GetVehicleState(int32_t slot, NetMessage& out)
{
    if (gReplayState != kStatePlayback)
        return false;
    // The lookup runs in double precision: long replays have large times.
    const int previous = SetFpuPrecision(kFpuPrecisionDouble);
    const bool found = GetReplay().GetVehicleState(slot, out, Replay::kCurrentTime);
    SetFpuPrecision(previous);
    return found;
}
float ReplayManager::GetPreviousTime() { return GetReplay().GetPreviousTime(); }
float ReplayManager::GetFileVersion()
{
    // A recording or a fresh manager has read no file.
    const float version = GetReplay().GetVersion();
    return version > 0.0f ? version : -1.0f;
}
void ReplayManager::SeekTo(float time) { GetReplay().SeekTo(time); }

void ReplayManager::SetSourceFile(const char* path)
{
    // A null path counts as an empty one. The comparison must come before the assignment, as the
    // track name is cleared only when the choice really changes.
    const std::string chosen = path ? path : "";
    if (chosen != gSourceFile)
        GetReplay().SetTrackName("");
    gSourceFile = chosen;
}

const std::string& ReplayManager::GetSourceFile() { return gSourceFile; }

bool ReplayManager::IsDrivingSchoolContext()
{
    const int mode = gPlayerFile.GetGameMode();
    // Game mode alone does not tell what a replay shows, so for a replay the mode stored in the
    // played recording is asked.
    return mode == kModeDrivingSchool ||
           (mode == kModeReplay && gReplayState == kStatePlayback && GetReplay().GetGameMode() == kModeDrivingSchool);
}
void ReplayManager::RecordIncoming()
{
    // Incoming messages are recorded without the vehicle manager; Frame passes it along with the
    // outgoing ones.
    if (gReplayState != kStateRecord || IsInstantReplayShown() || DrivingSchoolMenuOpen())
        return;
    GetReplay().RecordFrame(&IncomingMessages(), nullptr, SessionClock::Seconds(), false);
}

void ReplayManager::Frame()
{
    if (gReplayState == kStatePlayback && !IsPlaying())
        SpecialFX::Update();
    if (gReplayState != kStateRecord)
        return;
    // Pausing the game or closing a gate skips this frame's recording, but the instant replay
    // control below is still polled.
    if (gGate1 && gGate2 && !gGame.IsPaused() && !DrivingSchoolMenuOpen())
        GetReplay().RecordFrame(&OutgoingMessages(), &gDynMan, SessionClock::Seconds(), false);
    InstantReplayTrigger();
}


void ReplayManager::OpenGate1() { OpenGate(gGate1, gGate2); }
void ReplayManager::OpenGate2() { OpenGate(gGate2, gGate1); }
bool ReplayManager::IsGate1Open() { return gGate1; }
bool ReplayManager::IsGate2Open() { return gGate2; }
bool ReplayManager::IsOverlayOn() { return gOverlayOn; }
void ReplayManager::SetOverlayOn(bool on) { gOverlayOn = on; }

Replay& ReplayManager::GetReplay()
{
    // Built on demand, so callers never see null. After Shutdown the next call makes a new, empty
    // Replay.
    if (!gReplay)
        gReplay = std::make_unique<Replay>(kReplayKindSession);
    return *gReplay;
}

void ReplayManager::Save(bool save, const char* newSaveName) { GetReplay().End(save, newSaveName); }
float ReplayManager::GetLength() { return GetReplay().GetEndTime() - GetReplay().GetStartTime(); }
float ReplayManager::GetStartTime() { return GetReplay().GetStartTime(); }
float ReplayManager::GetEndTime() { return GetReplay().GetEndTime(); }

bool ReplayManager::IsEnhancedReplayOn()
{
    return gGame.IsFeatureEnabled("ENHANCEDREPLAY") && gPlayerFile[pf::ReplayQuality].Get() == 4;
}

bool ReplayManager::IsEnhancedReplayOn(const Replay& replay)
{
    return gGame.IsFeatureEnabled("ENHANCEDREPLAY") && replay.GetQuality() == 4;
}

void ReplayManager::SaveHotLap()
{
    if (gPlayerFile[pf::RecordHotlaps].Get())
        GetReplay().SaveHotLap();
}

void ReplayManager::SaveInstantReplay()
{
    if (gGame.IsFeatureEnabled("INSTANTREPLAYSAVE"))
        GetReplay().SaveInstantReplay();
}

void ReplayManager::Shutdown()
{
    // The temporary file is deleted through the Replay, so this must come before the reset.
    DeleteTempFile();
    gReplay.reset();
    GhostManager::Shutdown();
    gReplayState = kStateOff;
    gGate1 = gGate2 = false;
    gOverlayOn = true;
}

int32_t ReplayManager::GetLapCount() { return gReplayState == kStatePlayback ? GetReplay().GetLapCount() : -1; }
float ReplayManager::GetStartTimeOfDay()
{
    return gReplayState == kStatePlayback ? GetReplay().GetStartTimeOfDay() : -1.0f;
}

bool ReplayManager::CountsCurrentLap(int32_t slot)
{
    if (gReplayState != kStatePlayback)
        return false;
    Replay& replay = GetReplay();
    // Looks up the record in force for the slot at the current replay time, so the answer can
    // change as the clock moves.
    const ReplayVehicleRecord* record = replay.FindActiveRecord(slot, replay.GetCurrentTime(), false);
    if (!record || record->lapPairs.empty())
        return false;
    const ReplayLapPair& last = record->lapPairs.back();
    // A value of -1 marks a missing time. A last pair with start 95.0 and lap time -1 is an
    // unfinished lap and gives false; with lap time 82.5 it gives true.
    return last.startTime != -1.0f && last.lapTime != -1.0f;
}

void ReplayManager::StopPlayback()
{
    if (gReplayState == kStatePlayback)
        gReplayState = kStateOff;
}


bool ReplayManager::IsPlaybackHeld()
{
    return gReplayState == kStatePlayback && GetReplay().GetMode() == Replay::kModePause;
}
float ReplayManager::GetElapsedTime() { return GetReplay().GetCurrentTime() - GetReplay().GetPreviousTime(); }
void ReplayManager::SetElapsedTime(float seconds)
{
    // With the clock at 120.0 and 0.5 seconds given, the previous time becomes 119.5 and
    // GetElapsedTime returns 0.5. The current time does not move.
    GetReplay().SetPreviousTime(GetReplay().GetCurrentTime() - seconds);
}

int32_t ReplayManager::GetMode() { return GetReplay().GetMode(); }

bool ReplayManager::AllowsNewEffects()
{
    if (!IsPlaybackState())
        return true;
    const int32_t mode = GetMode();
    return mode >= 6 && mode <= 8;
}
void ReplayManager::SetMode(int32_t mode) { GetReplay().SetMode(mode); }

bool ReplayManager::IsTimeAttackContext()
{
    const int mode = gPlayerFile.GetGameMode();
    // An explicit flag or the live game mode settles it first; only then is a played file asked
    // for the mode it was recorded in.
    if (gTimeAttack || mode == kModeTimeTrial || mode == kModeDriverDuel)
        return true;
    return mode == kModeReplay && gReplayState == kStatePlayback && GetReplay().GetGameMode() == kModeTimeTrial;
}
void ReplayManager::SetTimeAttackContext(bool on) { gTimeAttack = on; }
bool ReplayManager::IsSlotHumanDriven(int32_t slot)
{
    // Outside a time-attack context the answer is false even for a slot whose flag is set. Slots
    // out of range are also false, and SetSlotHumanDriven ignores them.
    if (slot < 0 || slot >= static_cast<int32_t>(std::size(gHumanDriven)) || !IsTimeAttackContext())
        return false;
    return gHumanDriven[slot];
}
void ReplayManager::SetSlotHumanDriven(int32_t slot, bool human)
{
    if (slot >= 0 && slot < static_cast<int32_t>(std::size(gHumanDriven)))
        gHumanDriven[slot] = human;
}

void ReplayManager::SuspendRecording(bool suspended) { GetReplay().SuspendRecording(suspended); }
bool ReplayManager::IsRecordingSuspended() { return GetReplay().IsRecordingSuspended(); }

} // namespace tarn

namespace tarn {

namespace {
// These counts run for the life of the program: neither ClearState nor Shutdown resets them.
int64_t gClockJumps = 0;
double gLastClockJump = 0.0;
int64_t gSlotsLoaded = 0;
} // namespace

void ReplayManager::OnClockJump(double sessionTime)
{
    ++gClockJumps;
    gLastClockJump = sessionTime;
}
void ReplayManager::OnSlotsLoaded() { ++gSlotsLoaded; }
int64_t ReplayManager::GetClockJumpCount() { return gClockJumps; }
double ReplayManager::GetLastClockJump() { return gLastClockJump; }
int64_t ReplayManager::GetSlotsLoadedCount() { return gSlotsLoaded; }

} // namespace tarn
