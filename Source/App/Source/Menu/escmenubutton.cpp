// The escape menu's buttons: what each group does on release, and the captions and
// enabled states they keep up to date while the menu is shown.
#include "App/Source/Menu/escmenubutton.h"

#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/instantreplayflag.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {
// The factory types in kind order, from 1017.
constexpr const char* kEscMenuTypes[] = {
    "APP_ESCMENU_CONTINUE",       "APP_ESCMENU_RESTART",       "APP_ESCMENU_QUIT",
    "APP_ESCMENU_REPLAY",         "APP_DSO_ESCMENU_VIEWAGAIN", "APP_DSO_ESCMENU_QUIT",
    "APP_DSO_ESCMENU_CONTINUE",   "APP_DST_ESCMENU_TRYAGAIN",  "APP_DST_ESCMENU_VIEWREPLAY",
    "APP_DST_ESCMENU_QUIT",       "APP_DST_ESCMENU_CONTINUE",  "APP_DSA_ESCMENU_TRYAGAIN",
    "APP_DSA_ESCMENU_VIEWREPLAY", "APP_DSA_ESCMENU_QUIT",      "APP_DSA_ESCMENU_CONTINUE",
    "APP_TT_ESCMENU_MIN",         "APP_TT_ESCMENU_CONTINUE",   "APP_TT_ESCMENU_RESTART",
    "APP_TT_ESCMENU_QUIT",        "APP_TT_ESCMENU_REPLAY",     "APP_CC_ESCMENU_CONTINUE",
    "APP_CC_ESCMENU_RESTART",     "APP_CC_ESCMENU_QUIT",       "APP_CC_ESCMENU_REPLAY",
};
static_assert(sizeof kEscMenuTypes / sizeof kEscMenuTypes[0] == Options_EscMenuButton::kLastKind - Options_EscMenuButton::kFirstKind + 1);

constexpr int kEscMenuKeyEscape = 0x01;

bool EscmenubuttonIsRace(int32_t session) { return session == kSessionRace1 || session == kSessionRace2; }

void Unpause()
{
    if (gGame.IsPaused())
        gVidMan.TogglePause();
}

void ResumeHud() { OnScreen::SetHudMode(OnScreen::GetPreviousDashMode()); }
} // namespace

int32_t Options_EscMenuButton::KindOfType(const char* typeName)
{
    if (!typeName)
        return -1;
    for (size_t i = 0; i < sizeof kEscMenuTypes / sizeof kEscMenuTypes[0]; ++i)
        if (std::strcmp(kEscMenuTypes[i], typeName) == 0)
            return kFirstKind + static_cast<int32_t>(i);
    return -1;
}

Options_EscMenuButton::Group Options_EscMenuButton::GroupOf(int32_t kind)
{
    switch (kind) {
    case 1017: case 1023: case 1027: case 1031: case 1033: case 1037: return kContinue;
    case 1018: case 1034: case 1038: return kRestart;
    case 1019: case 1035: case 1039: return kQuit;
    case 1020: case 1025: case 1029: case 1036: case 1040: return kReplay;
    case 1021: case 1024: case 1028: return kLessonAgain;
    case 1022: case 1026: case 1030: return kLessonQuit;
    default: return kNothing;
    }
}

Options_EscMenuButton::Options_EscMenuButton(int32_t buttonKind) : Options_MultiLineButton(true), kind(buttonKind) {}

void Options_EscMenuButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    if (kind != 1017)
        return;
    SetCaption2(gPlayerFile.GetGameMode() == kModeDriverDuel ? "RESUME THE DRIVER DUEL" : "RESUME CURRENT SESSION");
}

int Options_EscMenuButton::OnUpdateHook()
{
    const int32_t session = gGame.GetSessionType();
    if (kind == 1018) {
        const Slot* player = gDynMan.GetPlayerSlot();
        const bool lapDone = player && player->GetRaceStatus().laps >= 1;
        SetDisabled(session == kSessionQualify && lapDone && !HillClimbStart::IsEnabled());
    } else if (kind == 1019) {
        if (EscmenubuttonIsRace(session)) {
            SetCaption1Text(Dictionary::Translate(gGame.GetRacePhase() == kPhaseCheckered ? "CONTINUE TO RESULTS"
                                                                                           : "ABANDON RACE"));
            SetCaption2Text(Dictionary::Translate("END RACE AND SHOW RESULTS"));
        } else {
            SetCaption1Text(Dictionary::Translate("RETURN TO GARAGE"));
            SetCaption2Text(Dictionary::Translate("GO BACK TO YOUR GARAGE"));
        }
    } else if (GroupOf(kind) == kReplay) {
        SetDisabled(ReplayManager::GetState() != ReplayManager::kStateRecord);
    }
    return 0;
}

int Options_EscMenuButton::OnReleaseHook()
{
    switch (GroupOf(kind)) {
    case kContinue: Continue(); break;
    case kRestart: Restart(); break;
    case kQuit: Quit(); break;
    case kReplay: Replay(); break;
    case kLessonAgain: LessonAgain(); break;
    case kLessonQuit: LessonQuit(); break;
    case kNothing: break;
    }
    OnScreen::SetLastEscMenuChoice(kind);
    return 0;
}

void Options_EscMenuButton::ResetControls()
{
    // Escape's two states go to 2. A button clicked with the mouse leaves no Escape press
    // behind, though: the race frame reads the key before the keyboard is read again, and
    // would take that state for a press and open the menu again over the race it resumed.
    const bool escapeHeld = (HWInput::GetKeyboard().status[kEscMenuKeyEscape] & kKeyHeld) != 0;
    HWInput::SetKeyStates(kEscMenuKeyEscape, 2);
    if (!escapeHeld)
        HWInput::GetKeyboard().status[kEscMenuKeyEscape] = 0;
}

void Options_EscMenuButton::Continue()
{
    Unpause();
    ResumeHud();
    ResetControls();
    // Measuring the frame rate goes on where the menu stopped it.
    PerfMan::Instance()->SetSuspended(false);
}

void Options_EscMenuButton::Restart()
{
    if (gPlayerFile.GetGameMode() == kModeDriverDuel)
        GoToPage("MONITOR_DRIVERDUEL");
    Options::RequestSessionReset();
    if (HillClimbStart::IsEnabled() && EscmenubuttonIsRace(gGame.GetSessionType()))
        Options::ShowMonitorPage();
    if (gPlayerFile[pf::MusicOnTrackSim].Get()) {
        Sound::StopMusic();
        Sound::StartMusic();
        Sound::FadeInMusic(2.0f);
        Sound::UpdateMusic(-1.0f);
    }
    ResumeHud();
    ResetControls();
}

void Options_EscMenuButton::Quit()
{
    // In a race, ABANDON RACE leaves the car for the post-race pages (the results it
    // promises) as the race's end does, the session running on under them; a hill climb's
    // one-by-one starts and the other sessions end the session.
    if (EscmenubuttonIsRace(gGame.GetSessionType()) && !HillClimbStart::IsEnabled()) {
        Unpause();
        OnScreen::SetHudMode(0);
        ResetControls();
        Options::SetPendingPageChange(1);
        return;
    }
    Options::RequestSessionEnd();
    OnScreen::SetHudMode(0);
    ResetControls();
    if (HillClimbStart::IsEnabled()) {
        HDVehicle::StopStarter();
        if (!EscmenubuttonIsRace(gGame.GetSessionType()))
            HillClimbStart::AssignStartTimes();
    }
}

void Options_EscMenuButton::Replay()
{
    if (ReplayManager::GetState() != ReplayManager::kStateRecord)
        return;
    Unpause();
    ResumeHud();
    InstantReplayFlag::SetShown(true);
    CamMan::GetViewKind();
    CamMan::SetAllowSwitching(true);
    HWInput::ShowCursor();
    // 120 seconds in the driving school, else the profile's instant replay length.
    ReplayManager::StartInstantReplay();
    CamMan::SetEditMode(0);
    CamMan::SetAllowSwitching(false);
    HWInput::HideCursor();
    if (!Options::IsMenuActive())
        OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
}

void Options_EscMenuButton::LessonAgain()
{
    if (!DrivingSchool::RequestRestart())
        return;
    Unpause();
    ResetControls();
}

void Options_EscMenuButton::LessonQuit()
{
    DrivingSchool::RemoveGoalPost();
    Sound::StopDrivingSchoolVoice();
    ResetControls();
    Options::RequestSessionEnd();
}

} // namespace tarn
