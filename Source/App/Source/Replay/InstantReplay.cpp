// The instant replay: during a recorded offline session the player stops the race and
// watches the last seconds of the running recording from the trackside cameras, in a
// modal loop of its own, and then the cars go back to the live session exactly as they
// were, the recording going on from where it stopped.
#include <algorithm>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/presentation_frame.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/instantreplayflag.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/letterbox.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayKeys.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Framework/Dictionary.h"
#include "Framework/SmartFile.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kInstantReplayControl = 24; // "Control - Instant Replay"
constexpr float kMinLength = 10.0f;
constexpr float kMaxLength = 180.0f;
constexpr float kDrivingSchoolLength = 120.0f;
constexpr int kTracksideView = 6;
constexpr int kInstantReplayHeader = 0;
constexpr int kNoHeader = -1;
constexpr uint32_t kScreenSavedColour = 0xffa2d700;
// ReadInstantReplayKeys also returns this value in mode 5. EndInstantReplay passes it for the
// closing frame at the live time.
constexpr int kPauseCommand = 2;

// True while the instant replay control is still held from the press that started it.
bool gControlLatch = false;

bool ControlDown() { return HWInput::GetControl(kInstantReplayControl).digitalValue != 0; }

// Every active slot of the session, the safety car included.
template <typename F>
void ForEachActiveSlot(F&& f)
{
    for (int id = 0; id < Slot::kSlotCount; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        if (slot.IsActive())
            f(slot);
    }
}

} // namespace

// Turns the running recording into a replay and puts the active cars under it. With nothing
// recorded it returns false before any car is touched, and RunInstantReplay then skips
// EndInstantReplay. What is saved here is put back there, so a new piece of saved state needs a
// line in both methods.
bool Replay::BeginInstantReplay()
{
    Finish();
    if (endTime_ - startTime_ <= 0.0f)
        return false;
    // The position is read after Finish, and EndInstantReplay seeks back to it so that the
    // recording goes on from there. -1 means there is no temporary file and suppresses the seek.
    instantTempPosition_ = tempFile_ ? tempFile_->Tell() : -1;
    instantReplay_ = true;
    instantSavedKind_ = kind_;
    kind_ = kReplayKindSession;

    instantSaved_.clear();
    const float now = static_cast<float>(SessionClock::Seconds());
    ForEachActiveSlot([&](Slot& slot) {
        Vehicle& vehicle = slot.GetVehicle();
        InstantReplaySlot saved;
        saved.slot = slot.GetId();
        saved.controller = vehicle.GetController();
        // The flags are read before SetShown below, so a car that was hidden is shown in the
        // replay and hidden again afterwards.
        saved.controlFlags = slot.GetControlFlags();
        VehGraphics& graphics = vehicle.GetGraphics();
        // The dents shown go back to the recording's start with the cars.
        graphics.AdvanceDamage(startTime_);
        for (int part = 0; part < VehGraphics::kPartStates; ++part)
            saved.partDetached[part] = graphics.GetPartState(part);
        // SaveState writes through a bare pointer, so the buffer must have its full size first.
        saved.pitAction.resize(PitAction::kSnapshotSize);
        vehicle.GetPitAction().SaveState(saved.pitAction.data(), now);
        instantSaved_.push_back(std::move(saved));
        slot.SetShown(true);
        // DispatchSoundEvent plays a car's recorded sounds only under this controller, and
        // DispatchVehicleEvent refuses recorded visual states for cars of the local player or the
        // computer.
        vehicle.SetController(kControllerReplay, false);
    });

    SetTime(now);
    TvOverlayMan::SelectHeader(kInstantReplayHeader);
    ForceUpdate();
    Letterbox::Show(0.0f);
    return true;
}

// Runs one pass of the modal loop: input, the replay command, then the drawn frame. False asks the
// caller to stop, on Escape, on a new press of the control, at the recording's end or when there
// is no recording.
bool Replay::RunInstantReplayFrame(int command)
{
    if (endTime_ - startTime_ <= 0.0f)
        return false;
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if ((keyboard.focus & kFocusGameKeys) && HWInput::KeyEvent(replay_keys::kX))
        instantScreenshotAsked_ = true;

    // The keys and the control are read before the frame's own input update, which
    // gathers them afresh for the next frame.
    bool goOn = !HWInput::KeyEvent(replay_keys::kEscape);
    const bool down = ControlDown();
    // The press that started the replay is still held in the first frames, and the latch keeps it
    // from ending the replay at once. Releasing the control clears the latch, and the next press
    // then stops the replay.
    if (down && !gControlLatch)
        goOn = false;
    if (!down)
        gControlLatch = false;

    ApplyCommand(command, false);
    // Rewinding stops at the start of the window, even when the recording reaches further back.
    currentTime_ = std::max(currentTime_, instantReplayStart_);

    RunPresentationFrame();

    // Tested after the frame is drawn, so the last recorded moment is still shown.
    if (endTime_ <= currentTime_)
        goOn = false;

    // The request waits until the frame is drawn, so the picture holds the current frame.
    // SaveToFile returns 0 on success, and the message is posted after saving, so it is not in its
    // own picture.
    if (instantScreenshotAsked_) {
        instantScreenshotAsked_ = false;
        cubeSurface* const screen = cubeSurface::GetScreen();
        if (screen && screen->SaveToFile(nullptr, 0, 0, gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight()) == 0)
            MessageCenter::Post(Dictionary::Translate("Screen Saved"), 3, kScreenSavedColour, 5.0f);
    }
    return goOn;
}

// Undoes BeginInstantReplay and must only follow a call of it that returned true, since it relies
// on the saved kind, slots and file position.
void Replay::EndInstantReplay()
{
    const float now = static_cast<float>(SessionClock::Seconds());
    ForceUpdate();
    Letterbox::Hide(0.0f);
    SetTime(now);
    // One more frame runs at the live time while the cars are still under the replay controller.
    // Its result does not matter, as the loop is already over.
    RunInstantReplayFrame(kPauseCommand);
    TvOverlayMan::SelectHeader(kNoHeader);

    kind_ = instantSavedKind_;
    instantReplay_ = false;

    for (const InstantReplaySlot& saved : instantSaved_) {
        Slot& slot = gDynMan.GetSlot(saved.slot);
        Vehicle& vehicle = slot.GetVehicle();
        vehicle.SetController(saved.controller, false);
        VehGraphics& graphics = vehicle.GetGraphics();
        for (int part = 0; part < VehGraphics::kPartStates; ++part)
            graphics.SetPartState(part, saved.partDetached[part]);
        graphics.AdvanceDamage(now);
        // The three flags are set after the controller change, so the saved values are the ones
        // that remain.
        slot.SetShown((saved.controlFlags & Slot::kShown) != 0);
        slot.SetPlaybackDriven((saved.controlFlags & Slot::kPlaybackDriven) != 0);
        slot.SetPhysicsEnabled((saved.controlFlags & Slot::kPhysicsEnabled) != 0);
        vehicle.GetPitAction().RestoreState(saved.pitAction.data(), now);
    }
    instantSaved_.clear();

    for (int id = 0; id < Slot::kSlotCount; ++id)
        if (gDynMan.GetSlot(id).IsActive())
            LooseObjectManager::UpdateVehicleEntry(id);
    Sound::SetPitchScale(1.0f);
    if (tempFile_ && instantTempPosition_ >= 0)
        tempFile_->Seek(instantTempPosition_);
    // Equal times count as an empty recording in the checks of BeginInstantReplay and
    // RunInstantReplayFrame.
    startTime_ = 0.0f;
    endTime_ = 0.0f;
    instantTempPosition_ = -1;
}

// ---- The manager's side ----

int ReplayManager::ReadInstantReplayKeys()
{
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if (keyboard.focus & kFocusGameKeys) {
        // The first held key in table order wins when several are down, and it goes before the
        // overlay key.
        for (const replay_keys::KeyCommand& entry : replay_keys::kHeldCommands)
            if (keyboard.status[entry.key] & kKeyHeld)
                return entry.command;
        if (HWInput::KeyEvent(replay_keys::kDelete)) {
            SetOverlayOn(!IsOverlayOn());
            return 3;
        }
    }
    // With no key held, the command follows from the replay's present mode, so the mode decides
    // what the next frame does.
    switch (GetReplay().GetMode()) {
    case 0:
    case 2:
    case 3: return 1;
    case 4: return 0;
    case 5: return 2;
    case 7:
    case 8: return 6;
    default: return 3;
    }
}

// Starts a replay on a fresh press of the control. A control that stays down starts nothing more
// until a call finds it released.
void ReplayManager::InstantReplayTrigger()
{
    if (GetState() != kStateRecord || NetComm::IsNetworked() || OnScreen::GetHudMode() == OnScreen::kHudModeEscapePage ||
        Options::IsMenuActive())
        return;
    if (!ControlDown()) {
        gControlLatch = false;
        return;
    }
    if (gControlLatch)
        return;
    if (MotionSeat::IsRunning())
        MotionSeat::Stop();
    InstantReplayFlag::SetShown(true);
    SetOverlayOn(true);
    // Set before the call below, which returns only when the replay is over; the frames inside it
    // already read the latch.
    gControlLatch = true;
    RunInstantReplay(static_cast<float>(gPlayerFile[pf::InstantReplayLength].Get()));
}

// Unlike the control, this start does not look at the menu or the escape page, and the driving
// school uses a fixed length instead of the player's setting.
void ReplayManager::StartInstantReplay()
{
    if (GetState() != kStateRecord || NetComm::IsNetworked())
        return;
    const float length = gPlayerFile.GetGameMode() == kModeDrivingSchool
                             ? kDrivingSchoolLength
                             : static_cast<float>(gPlayerFile[pf::InstantReplayLength].Get());
    RunInstantReplay(length);
}

void ReplayManager::RunInstantReplay(float length)
{
    gGame.SetPaused(true);
    const int savedView = CamMan::GetViewKind();

    // Both ways of starting a replay require the record state, so none can start inside this one.
    SetState(kStatePlayback);
    Replay& replay = GetReplay();
    // A length of 5 gives 10 seconds and 300 gives 180. With the clock at 65 and a length of 5,
    // the replay is asked to start at 55.
    const float seconds = std::clamp(length, kMinLength, kMaxLength);
    replay.SetInstantReplayWindow(replay.GetInstantReplayStart(), length);
    const Slot* viewed = gDynMan.GetViewedSlot();
    // -1 stands for no viewed car, and the viewed vehicle is then left alone at the end.
    const int32_t viewedId = viewed ? viewed->GetId() : -1;

    if (replay.BeginInstantReplay()) {
        replay.SetTime(static_cast<float>(SessionClock::Seconds()) - seconds);
        replay.SetInstantReplayWindow(replay.GetCurrentTime(), length);
        CamMan::SelectView(kTracksideView, false);

        bool first = true;
        bool goOn = true;
        while (goOn) {
            const int command = ReadInstantReplayKeys();
            Sound::UpdateMusic(static_cast<float>(gVidMan.GetFrameTimeStep()));
            goOn = replay.RunInstantReplayFrame(command);
            // The first frame keeps the view selected above; from the second on, the trackside
            // camera is chosen again after each frame.
            if (first)
                first = false;
            else
                CamMan::ChooseTracksideCamera();
        }

        replay.SetTime(static_cast<float>(SessionClock::Seconds()));
        if (viewedId >= 0)
            CamMan::SetViewedVehicle(viewedId);
        CamMan::SetEditMode(0);
        CamMan::SelectView(savedView, false);
        replay.EndInstantReplay();
    }

    // Reached with or without a replay, so the manager returns to recording even when
    // BeginInstantReplay refused.
    SetState(kStateRecord);
    Sound::PauseAll();
}

} // namespace tarn
