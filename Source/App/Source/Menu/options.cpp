#include "App/Source/Menu/options.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/instantreplayflag.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options_local.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "Engine/cubeSurface.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/NetAdminServer.h"
#include "Net/netcomm.h"
#include "NetCommon/lobby.h"
#include "NetCommon/online.h"
#include "Platform/System/StopSignal.h"

namespace tarn {

namespace {
// The DirectInput scan code of the Escape key, and control 1, the escape control.
constexpr int kEscapeScanCode = 1;
constexpr int kEscapeControl = 1;
// Holding the escape control this long in a multiplayer session leaves the car.
constexpr float kEscapeHoldSeconds = 1.0f;
constexpr float kEndCountdownSeconds = 5.0f;
// The race status of a player who has finished a network session.
constexpr int kStatusNetworkFinished = 3;
constexpr uint32_t kEscapeHoldColour = 0xffa2d700;
constexpr int kEscapeHoldLevel = 5;
constexpr float kEscapeHoldMessageSeconds = 3.0f;

// True when this frame's key buffer holds the key (whatever the modifiers).
bool KeyBufferHolds(const KeyboardDevice& keyboard, int scanCode)
{
    for (int i = 0; i < keyboard.eventCount && i < kMaxKeyEvents; ++i) {
        if ((keyboard.events[i] & 0xFF) == scanCode)
            return true;
    }
    return false;
}

// The player's race status, -1 without a player car.
int PlayerRaceStatus()
{
    Slot* player = gDynMan.GetPlayerSlot();
    return player ? player->GetRaceStatus().finishStatus : -1;
}

void ReportNoMenuPages()
{
    TRACE(1, "No menu pages found");
    std::fprintf(stderr, "VORANTE: No menu pages found\n");
}

// The reset the race frame runs for a session-reset request: the slots' results are
// written, the race standings start again, and the session restarts.
void RunSessionReset()
{
    OptionsFields& f = GetOptionsFields();
    const bool race = IsRaceSession(gGame.GetSessionType());
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        Steward::WriteSlotResults(id, false, race);
    f.resetRequest = false;
    if (race) {
        for (int id = 0; id < DynMan::kDriverSlots; ++id)
            gDynMan.GetSlot(id).GetRaceStatus().Reset();
    }
    if (f.postRaceAfterReset) {
        f.postRaceAfterReset = false;
        if (!f.menuActive) {
            Options::EnterPostRace(false);
            f.pendingPageChange = 0;
        }
    }
    if (HillClimbStart::IsEnabled() && !NetComm::IsNetworked() && gGame.GetSessionType() != kSessionRace2)
        HillClimbStart::AssignStartTimes();
    Slot* player = gDynMan.GetPlayerSlot();
    const int mode = gPlayerFile.GetGameMode();
    if (mode == kModeTimeTrial || mode == kModeDriverDuel) {
        if (player)
            player->GetRaceStatus().ResetBestTimes();
    } else {
        for (int id = 0; id < DynMan::kDriverSlots; ++id)
            gDynMan.GetSlot(id).GetRaceStatus().ResetBestTimes();
    }
    if (player && player->GetVehicle().GetController() == kControllerComputer)
        player->GetVehicle().SetController(kControllerLocalPlayer, true);
}

// The escape control of a multiplayer session: held for a second it leaves the car.
void StepEscapeHold(float dt)
{
    OptionsFields& f = GetOptionsFields();
    if (f.escapeHoldOff > 0.0f) {
        f.escapeHoldOff -= dt;
        return;
    }
    if (!Options::IsControlHeld(kEscapeControl, kFocusGameKeys)) {
        f.escapeHoldTime = 0.0f;
        return;
    }
    const std::string text = std::string("ESC 1 ") + Dictionary::Translate("second") + ": " +
                             Dictionary::Translate("RETURN TO GARAGE");
    MessageCenter::PostUnique(text.c_str(), kEscapeHoldLevel, kEscapeHoldColour, kEscapeHoldMessageSeconds);
    f.escapeHoldTime += dt;
    if (f.escapeHoldTime < kEscapeHoldSeconds)
        return;
    f.escapeHoldTime = 0.0f;
    f.pendingPageChange = 1;
    if (HillClimbStart::IsEnabled()) {
        if (Slot* player = gDynMan.GetPlayerSlot())
            player->GetVehicle().StopStarter();
        if (!IsRaceSession(gGame.GetSessionType()))
            HillClimbStart::AssignStartTimes();
    }
}

// Escape in a session outside multiplayer: an unattended race hands the program back,
// and a replay being watched is left for the post-race pages. In any other session the
// key is the escape menu's (the video manager opens and closes it, and pauses the
// session): the menu's own buttons leave the car, so Escape must not leave it as well,
// which would put the post-race pages over the menu a frame after it opened.
void OnEscapeKey()
{
    // The unattended race reads the key buffer only while it holds the keyboard.
    if (AutoLaunch::IsLaunched() && (HWInput::GetKeyboard().focus & kFocusAutoLaunch)) {
        gGame.SetState(kStateSessionOver);
        AutoLaunch::Stop();
        return;
    }
    if (!ReplayManager::IsPlaybackState())
        return;
    GetOptionsFields().pendingPageChange = 1;
}
} // namespace

OptionsFields& GetOptionsFields()
{
    static OptionsFields fields;
    return fields;
}

void Options::HandleCommandLine(const char* commandLine)
{
    if (commandLine && std::strstr(commandLine, "skipoptions"))
        GetOptionsFields().skipOptionsMode = 2;
}

int Options::Setup()
{
    TRACE(2, "Entered Options::Setup()");
    OptionsFields& f = GetOptionsFields();
    // Ctrl+C or SIGTERM ends the program from the menus as EXIT does, and after a session
    // instead of coming back to them.
    const bool stopRequested = plat::IsStopRequested();
    // A network start bypasses the menus and keeps the cars the slots hold.
    if (f.menuSkip && !stopRequested) {
        gDynMan.SetFieldPrepared(true);
        return 0;
    }
    // Started to race at once: the one session starts without menus, and when it ends
    // the program ends with it.
    if (f.skipOptionsMode != 0)
        return f.skipOptionsSetups++ == 0 && !stopRequested ? 0 : 1;
    AutoLaunch::ResetIdle();
    for (;;) {
        InputScript::RunFrame();
        HWInput::PollDevices(static_cast<float>(gVidMan.GetInputTimeStep()));
        int result = 0;
        bool noPages = false;
        {
            // The network callbacks take the same lock, so they never see a half-run
            // menu step; it is held until the frame has been presented.
            std::lock_guard<std::recursive_mutex> lock(NetComm::GetMutex());
            result = AppOptions::RunMenu(f.frameCounter++, f.quitRequest || plat::IsStopRequested());
            if (Options_Screens* screens = Options_Screens::Get()) {
                gVidMan.BeginFrame();
                if (cubeSurface* screen = cubeSurface::GetScreen())
                    screen->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, 0);
                screens->Draw();
                gVidMan.EndFrame();
                gVidMan.Present(true);
                noPages = screens->GetBottomLayer() == nullptr;
            }
        }
        gVidMan.UpdateFrameTime();
        AutoLaunch::Update();
        if (f.leaveLoop) {
            f.leaveLoop = false;
            return 0;
        }
        if (result == -1)
            return 1;
        if (result == 1)
            return 0;
        // Nothing can be chosen on screens without a page, and the window's close
        // request is ignored: the loop would never end.
        if (noPages) {
            ReportNoMenuPages();
            return 1;
        }
        gOSMan.PumpMessages();
        NetComm::GetLobby().Update();
        if (CompetitionStatusManager* competition = CompetitionStatusManager::Instance())
            competition->Update();
        NetAdminServer::Instance().Update(gVidMan.GetFrameTimeStep());
    }
}

int Options::RunRaceFrame()
{
    OptionsFields& f = GetOptionsFields();
    InputScript::RunFrame();
    if (f.resetRequest) {
        RunSessionReset();
        return kStateRestartPending;
    }
    if (f.endRequest) {
        // The slots' results are written by the session's end (Steward::Post), once.
        f.endRequest = false;
        return kStateSessionOver;
    }
    if (f.menuSkip)
        return kStateSessionOver;

    AutoLaunch::Update();
    const float dt = static_cast<float>(gVidMan.GetFrameTimeStep());
    if (f.menuActive) {
        const int result = AppOptions::RunMenu(f.frameCounter++, f.quitRequest);
        if (result == 3 || result == -1)
            return kStateSessionOver;
        if (result == 4)
            return kStateRestartPending;
        // A skip-options session whose menu pages do not exist would run on under an
        // empty menu with no way out but the window.
        Options_Screens* screens = Options_Screens::Get();
        if (f.skipOptionsMode != 0 && (!screens || !screens->GetBottomLayer())) {
            ReportNoMenuPages();
            return kStateSessionOver;
        }
    }

    if (f.endCountdownRunning) {
        f.endCountdown -= dt;
        if (f.endCountdown <= 0.0f) {
            f.endCountdownRunning = false;
            f.pendingPageChange = 1;
        }
    }
    if (f.pendingPageChange == 1) {
        if (!f.menuActive)
            EnterPostRace(true);
        f.pendingPageChange = 0;
    } else if (f.pendingPageChange == 2) {
        f.pendingPageChange = 1;
    }

    if (!f.menuActive) {
        if (gPlayerFile.GetGameMode() == kModeMultiplayer)
            StepEscapeHold(dt);
        else if (KeyBufferHolds(HWInput::GetKeyboard(), kEscapeScanCode))
            OnEscapeKey();
    }

    CheckSessionEnd();
    return gGame.GetState();
}

void Options::SetMenuActive(bool active)
{
    OptionsFields& f = GetOptionsFields();
    if (f.menuActive != active)
        f.frameCounter = 0;
    f.menuActive = active;
}

bool Options::IsMenuActive() { return GetOptionsFields().menuActive; }
bool Options::IsMonitorOpen() { return GetOptionsFields().monitorOpen; }
void Options::SetMonitorOpen(bool open) { GetOptionsFields().monitorOpen = open; }
bool InstantReplayFlag::WasShown() { return GetOptionsFields().instantReplayShown; }
void InstantReplayFlag::SetShown(bool shown) { GetOptionsFields().instantReplayShown = shown; }
void Options::SetLessonResultShown(bool shown) { GetOptionsFields().lessonResultShown = shown; }
bool Options::IsLessonResultShown() { return GetOptionsFields().lessonResultShown; }
void Options::LeaveMenuLoop() { GetOptionsFields().leaveLoop = true; }
void Options::RequestSessionReset() { GetOptionsFields().resetRequest = true; }

bool Options::RequestResetAndPostRace()
{
    GetOptionsFields().postRaceAfterReset = true;
    GetOptionsFields().resetRequest = true;
    return true;
}

void Options::RequestSessionEnd() { GetOptionsFields().endRequest = true; }

void Options::SkipMenus()
{
    GetOptionsFields().menuSkip = true;
    HWInput::HideCursor();
}

void Options::RequestQuit() { GetOptionsFields().quitRequest = true; }
void Options::SetMenuText(const char* text) { GetOptionsFields().menuText = text ? text : ""; }
const char* Options::GetMenuText() { return GetOptionsFields().menuText.c_str(); }
int Options::SkipOptions() { return GetOptionsFields().skipOptionsMode; }
void Options::SetEscapeHoldOff(float seconds) { GetOptionsFields().escapeHoldOff = seconds; }
void Options::SetPendingPageChange(int change) { GetOptionsFields().pendingPageChange = change; }
int Options::StartEndCountdown()
{
    OptionsFields& f = GetOptionsFields();
    if (AutoLaunch::IsLaunched()) {
        gGame.SetState(kStateSessionOver);
        AutoLaunch::Stop();
        return 0;
    }
    if (HillClimbStart::IsEnabled() || f.endCountdownRunning)
        return 0;
    // In a network session only the player's own finish starts the countdown.
    if (!NetComm::IsNetworked() || PlayerRaceStatus() == kStatusNetworkFinished) {
        f.endCountdownRunning = true;
        f.endCountdown = kEndCountdownSeconds;
    }
    return 0;
}

int Options::CheckSessionEnd()
{
    const int status = PlayerRaceStatus();
    if (GetOptionsFields().menuActive || (status != 1 && status != kStatusNetworkFinished))
        return 0;
    if (NetComm::IsNetworked() && status != kStatusNetworkFinished)
        return 0;
    StartEndCountdown();
    return 0;
}

bool Options::IsControlHeld(int control, int deviceMask)
{
    return (HWInput::GetKeyboard().focus & deviceMask) == deviceMask && HWInput::GetControl(control).digitalValue == 1;
}

void Options::FinishSession()
{
    OptionsFields& f = GetOptionsFields();
    if (!f.sessionOpen)
        return;
    f.sessionOpen = false;
    ++f.sessionFinishes;
    gPlayerFile.UpdateSeasonAfterSession(Steward::HasPassedHalfTime(), RaceStatus::TakeSeasonResults());
}

int Options::GetSessionStartCount() { return GetOptionsFields().sessionStarts; }
int Options::GetSessionFinishCount() { return GetOptionsFields().sessionFinishes; }

namespace {
// The loading screen comes with the menu screens; its text is kept until then.
std::string gLoadingText;
} // namespace


void Options::Reset()
{
    GetOptionsFields() = OptionsFields{};
    InputScript::Reset();
    gLoadingText.clear();
    MenuDraw::DestroyBuffers();
    NamedEventRegistry::Destroy();
    Options_Screens::Destroy();
}

void SetLoadingText(const char* text) { gLoadingText = text ? text : ""; }
const char* GetLoadingText() { return gLoadingText.c_str(); }


} // namespace tarn
