// One frame of a loaded session.
#include <algorithm>

#include "App/Radial/Radial.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/motion_records.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Frame/plugin_interface.h"
#include "App/Source/Frame/plugins.h"
#include "App/Source/Frame/presentation_frame.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Presentation/raceexport.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeEngine.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/NetAdminServer.h"
#include "Net/netcomm.h"
#include "NetCommon/online.h"
#include "Platform/System/StopSignal.h"

namespace tarn {

// Advances a loaded session by one frame: input and incoming messages go in first, the simulation
// steps, then its results go out to plug-ins, motion seat, network, replay, camera, picture and
// sound. Game::RunFrame returns nonzero to stop the session and otherwise ends in a tail of
// window, menu and message work that also runs when the session does not. The game state decides
// whether the session part runs. RunPresentationFrame is a shorter variant without network,
// replay, menu or state handling. The helpers build the records handed to plug-ins and seat from
// the current player, vehicle and clocks.
MotionVehicleEntry PlayerMotionVehicleEntry()
{
    MotionVehicleEntry entry;
    const Slot* player = gDynMan.GetPlayerSlot();
    const VehicleInfo* vehicle = player ? RaceSetup::GetVehicleAt(player->GetVehicleIndex()) : nullptr;
    // Without a player slot or a matching vehicle, the entry keeps its default values, so callers
    // always get a usable record.
    if (vehicle) {
        entry.engine = vehicle->engine;
        entry.horsepower = static_cast<float>(vehicle->horsepower);
        entry.torque = static_cast<float>(vehicle->torque);
        entry.modelId = vehicle->modelId;
    }
    return entry;
}

namespace {

constexpr int kScreenshotKey = 0x58; // F12

// The frame record is built only when some plug-in wants it.
void NotifyPluginsOfFrame(bool inRaceMenu, bool paused)
{
    if (!(PluginManager::GetCapabilities() & kPluginWantsFrame))
        return;
    PluginFrameValues values;
    values.frameTimeStep = static_cast<float>(gVidMan.GetFrameTimeStep());
    values.inputTimeStep = static_cast<float>(gVidMan.GetInputTimeStep());
    values.sessionClock = gVidMan.GetSessionClock();
    values.runningClock = gVidMan.GetRunningClock();
    values.paused = paused;
    // Either slot may be missing: no viewed slot reads as not viewing the local player, and no
    // player slot gives the id -1.
    const Slot* viewed = gDynMan.GetViewedSlot();
    values.viewingLocalPlayer = viewed && viewed->IsLocalPlayer();
    values.inRaceMenu = inRaceMenu;
    const Slot* player = gDynMan.GetPlayerSlot();
    values.playerSlotId = player ? player->GetId() : -1;
    values.replayMode = ReplayManager::GetState();
    uint8_t record[kPluginFrameRecordSize];
    BuildPluginFrameRecord(values, record);
    PluginManager::NotifyFrame(record);
}

// Pause wins over the race menu, and both stop the seat before any telemetry is posted. Otherwise
// a stopped seat is resumed, and telemetry goes out only while it runs.
void RunMotionSeat(bool inRaceMenu, bool paused)
{
    if (paused) {
        MotionSeat::Pause();
        return;
    }
    if (inRaceMenu) {
        if (MotionSeat::IsRunning())
            MotionSeat::Pause();
        return;
    }
    if (!MotionSeat::IsRunning()) {
        // The vehicle description is posted before Resume, and only when a start was requested;
        // resuming after a pause or a menu visit skips it.
        if (MotionSeat::IsStartRequested()) {
            uint8_t description[kMotionDescriptionSize];
            BuildMotionDescription(HDVehicle::GetMotion(), PlayerMotionVehicleEntry(), description);
            MotionSeat::PostVehicleInfo(description, kMotionDescriptionSize);
        }
        MotionSeat::Resume();
    }
    // Asked again rather than assumed, because Resume may have just changed the answer; a seat
    // that starts here gets its first telemetry in the same frame.
    if (MotionSeat::IsRunning()) {
        uint8_t frame[kMotionFrameSize];
        BuildMotionFrame(HDVehicle::GetMotion(), frame);
        MotionSeat::PostTelemetry(frame, kMotionFrameSize);
    }
}

} // namespace

int Game::RunFrame()
{
    // A restart chosen in the menu ends its own frame early and is carried out here, at the start
    // of the next one. The state is then running again, so this same frame already simulates the
    // restarted session.
    if (GetState() == kStateRestartPending) {
        Restart(1, false);
        SetState(kStateRunning);
    }
    // Ctrl+C or SIGTERM ends the session, and the set-up after it the program. A
    // dedicated server's loop has its own way out of the session.
    if (plat::IsStopRequested() && !NetComm::IsServerNode()) {
        TRACE(2, "A stop signal ends the session");
        return 1;
    }

    bool screenshot = false;
    gVidMan.BeginFrame();
    // The screen is null while no engine runs: then there is nothing to clear or capture.
    if (cubeSurface* screen = cubeSurface::GetScreen())
        screen->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, 0);

    const bool serverNode = NetComm::IsServerNode();
    const bool showsNothing = gGame.ShowsNothing();
    bool inRaceMenu = false;
    bool runSession = GetState() == kStateRunning;
    bool connectionKept = true;

    if (runSession) {
        // Stays true on a server node, which skips the race menu and so never clears it.
        bool noSceneWork = true;
        if (!serverNode) {
            const int menu = Options::RunRaceFrame();
            inRaceMenu = Options::IsMenuActive();
            noSceneWork = inRaceMenu || showsNothing;
            // The menu answers in GameState values. 4 stores the pending restart and ends the
            // frame, 6 stops the session, 5 runs it, and any other value, such as 2, skips the
            // session this frame but still reaches the tail.
            if (menu == kStateRestartPending) {
                SetState(kStateRestartPending);
                gVidMan.EndFrame();
                return 0;
            }
            if (menu == kStateSessionOver) {
                gVidMan.EndFrame();
                return 1;
            }
            runSession = menu == kStateRunning;
        }

        if (runSession) {
            // Playback, ghosts and network put their messages in before Drain handles them, and
            // all of this precedes the simulation step, which therefore works with this frame's
            // messages and input.
            ReplayManager::UpdatePlayback();
            GhostManager::UpdateGhosts();
            NetComm::Receive();
            ReplayManager::RecordIncoming();
            IncomingMessages().Drain();
            AIDatabase::Update();
            Steward::Update();
            HWInput::Update(static_cast<float>(gVidMan.GetFrameTimeStep()));
            // Only remembered here; the picture is saved in the tail, once the scene and menus
            // have been drawn.
            screenshot = HWInput::KeyEvent(kScreenshotKey);

            gDynMan.RunFrame();
            NotifyPluginsOfFrame(inRaceMenu, paused_);

            RunMotionSeat(inRaceMenu, paused_);

            // Vehicle states are sent after the simulation step, so other nodes receive this
            // frame's result. A lost connection is only noted, letting replay, sound and clocks
            // finish the frame before the session stops.
            SendAllVehicleStates();
            connectionKept = NetComm::Update();
            NetComm::Flush();
            ReplayManager::Frame();
            GhostManager::Frame();
            OutgoingMessages().Drain();
            StateMan::UpdateResume();
            PerfMan::Instance()->Update();
            AnimationManager::Update(static_cast<float>(gVidMan.GetFrameTimeStep()), false);

            if (!StateMan::IsResuming()) {
                // With the race menu open on a drawing client, noSceneWork is true and
                // showsNothing false, so just the camera is updated. A client that shows nothing
                // gets neither scene nor camera.
                if (!noSceneWork) {
                    CamMan::Update();
                    ReflectedViewsMgr::Update();
                    SpecialFX::Update();
                    Render::Frame();
                    Radial::GetInstance()->UpdateCells(false);
                    OnScreen::Update();
                    PitMenuManager::Instance().UpdateMenu();
                    gBanners.Update();
                } else if (serverNode ? NetComm::IsDedicatedSession() : !showsNothing) {
                    // A dedicated session's server keeps its camera for the admin
                    // console's camera commands.
                    CamMan::Update();
                }
            }

            Sound::Update();
            gVidMan.UpdateFrame();
            if (gPlayerFile[pf::WriteSharedMemory].Get())
                RaceExport::Update();
            Weather::Update();
            DrivingSchool::Frame();
            if (!connectionKept) {
                gVidMan.EndFrame();
                return 1;
            }
            // A server node leaves here while its session runs, so the window, menu, message
            // centre and admin server calls of the tail are not reached from this path.
            if (serverNode)
                return 0;
        }
    }

    // The tail runs in every state, so that the window stays alive between sessions.
    gOSMan.PumpMessages();
    Options_Screens* screens = Options_Screens::Get();
    if (!showsNothing && screens && Options::IsMenuActive())
        screens->Draw();
    MessageCenter::Update();
    if (CompetitionStatusManager* competition = CompetitionStatusManager::Instance())
        competition->Update();
    NetAdminServer::Instance().Update(gVidMan.GetFrameTimeStep());
    cubeSurface* const screen = cubeSurface::GetScreen();
    // The picture is taken before Present, while the finished frame is still on this surface.
    // SaveToFile returns 0 on success, and only then is the notice posted, so it cannot appear in
    // its own picture.
    if (screenshot && screen &&
        screen->SaveToFile(nullptr, 0, 0, gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight()) == 0)
        MessageCenter::Post(Dictionary::Translate("Screen Saved"), 3, kMessageColour, 5.0f);
    gVidMan.EndFrame();
    gVidMan.Present(0);
    return 0;
}

// Each call finishes the frame that is already open and opens the next one at its end. BeginFrame
// must therefore have run before the first call, and a frame is still open after the last.
void RunPresentationFrame()
{
    SpecialFX::Update();
    AIDatabase::Update();
    Steward::Update();
    HWInput::Update(static_cast<float>(gVidMan.GetFrameTimeStep()));
    // Input is read before the step and the camera follows after it, so the view and the sound are
    // built from the positions just computed.
    gDynMan.RunFrame();
    CamMan::Update();
    Sound::Update();
    ReflectedViewsMgr::Update();
    Render::Frame();
    OnScreen::Update();
    gVidMan.UpdateFrame();
    AnimationManager::Update(gVidMan.GetFrameTimeStep(), 0);
    Weather::Update();
    gOSMan.PumpMessages();
    Radial::GetInstance()->UpdateCells(false);
    MessageCenter::Update();
    gVidMan.EndFrame();
    gVidMan.Present(0);
    gVidMan.BeginFrame();
}

} // namespace tarn
