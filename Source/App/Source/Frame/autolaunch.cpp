// The auto-launch mode: idle time on the main menu starts an unattended quick race,
// which runs with changing cameras and music until Escape hands the program back.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "Framework/FileList.h"

namespace tarn {

namespace {

// Indexed by mode, so the names must stay in the order of the mode values. The array is sized by
// kModeCount: a mode added without a name would leave a null entry, which ModeFromName would pass
// to strcasecmp.
constexpr const char* kModeNames[AutoLaunch::kModeCount] = {"Off", "QuickRace", "Replay", "MultiServer",
                                                            "MultiClient"};
constexpr const char* kMainMenuPage = "MAIN MENU";
// The unattended race is short, and its cameras change every 1 to 15 seconds.
constexpr float kQuickRaceLength = 0.05f;
constexpr int32_t kCameraChangeMinimum = 1;
constexpr int32_t kCameraChangeMaximum = 15;
constexpr float kMusicFadeInSeconds = 3.0f;
constexpr int kHeaderPage = 1;
constexpr int kQuickRaceGameMode = 2;
// Must match the number of values that Update collects from the mouse, since it sizes both the
// snapshot and the array compared with it.
constexpr int kInputValues = 5;

// All state of the mode in one record, so that Reset can restore the start values with a single
// assignment.
struct AutoLaunchRecord {
    // The mouse cursor (x, y) and its three buttons as last seen.
    int32_t inputSnapshot[kInputValues] = {};
    // Set by Launch and cleared by ResetIdle or Reset. Update needs it to tell an unattended race
    // from one the player started.
    bool launched = false;
    // Keeps the start actions to the first running frame after a launch.
    bool raceHandled = false;
    float launchTime = AutoLaunch::kDefaultLaunchTime;
    float idle = 0.0f;
    int32_t mode = AutoLaunch::kOff;
    bool replayCycle = false;
    std::string address;
    std::vector<std::string> replays;
    // What a quick-race launch changes, to be put back when it stops.
    int32_t savedFlag = 0;
    int32_t savedGameMode = 0;
    // Wider than the keyboard's own focus field; Stop casts it back to 16 bits.
    int32_t savedInputFocus = AutoLaunch::kSavedInputFocusAtStart;
};

// Exists with its start values before main runs.
AutoLaunchRecord gRecord;

bool IsMusicOn() { return gPlayerFile[pf::MusicVolume].Get() > 0.0f; }

// Done once on the first frame of the unattended quick race.
void RunInRaceStartActions()
{
    // Nobody is at the session menus to choose to drive: the race starts at once.
    Options::EnterPreRace();
    CamMan::StartCameraTimer(kCameraChangeMinimum, kCameraChangeMaximum);
    TvOverlayMan::SelectHeader(kHeaderPage);
    if (IsMusicOn()) {
        Sound::StartMusic();
        Sound::FadeInMusic(kMusicFadeInSeconds);
    }
}

} // namespace

int AutoLaunch::GetMode() { return gRecord.mode; }
// An out-of-range mode such as -1 turns the feature off, so the stored mode can always index
// kModeNames.
void AutoLaunch::SetMode(int mode) { gRecord.mode = mode >= kOff && mode < kModeCount ? mode : kOff; }
float AutoLaunch::GetLaunchTime() { return gRecord.launchTime; }
void AutoLaunch::SetLaunchTime(float seconds) { gRecord.launchTime = seconds; }

// Case does not matter: "quickrace" gives kQuickRace. A null or unknown name gives kOff.
int AutoLaunch::ModeFromName(const char* name)
{
    if (!name)
        return kOff;
    for (int mode = 0; mode < kModeCount; ++mode) {
        if (strcasecmp(name, kModeNames[mode]) == 0)
            return mode;
    }
    return kOff;
}

const char* AutoLaunch::ModeName(int mode) { return kModeNames[mode >= 0 && mode < kModeCount ? mode : kOff]; }

// Null becomes an empty address, because a std::string must not be assigned from a null pointer.
void AutoLaunch::SetAddress(const char* address) { gRecord.address = address ? address : ""; }

void AutoLaunch::AddReplay(const char* fileName)
{
    if (fileName)
        gRecord.replays.emplace_back(fileName);
}

// Switching the cycle on replaces the list, including names added earlier with AddReplay, by the
// "*.Vcr" files found under the user path. Switching it off leaves the list alone.
void AutoLaunch::SetReplayCycle(bool cycle)
{
    gRecord.replayCycle = cycle;
    if (!cycle)
        return;
    gRecord.replays.clear();
    FileList files;
    files.Scan("*.Vcr", true, gConfig.GetUserPath(1).c_str(), true);
    if (!files.First())
        return;
    do {
        const char* path = files.GetPath();
        if (path && *path)
            gRecord.replays.emplace_back(path);
    } while (files.Next());
}

// Rearms the whole mode, unlike the resets inside Update, which clear the idle time but leave the
// launch flags.
void AutoLaunch::ResetIdle()
{
    gRecord.idle = 0.0f;
    gRecord.launched = false;
    gRecord.raceHandled = false;
}

// Called repeatedly, with two jobs by game state: in the menus it counts idle time up to a launch,
// and in a launched race it keeps the music going and runs the start actions once.
void AutoLaunch::Update()
{
    if (gRecord.mode == kOff)
        return;
    // Any page but the main menu, or one without a name, starts the count again. Without a screens
    // object the test is skipped and the game state alone decides.
    if (Options_Screens* screens = Options_Screens::Get()) {
        const char* page = screens->GetCurrentPageName();
        if (!page || strcasecmp(page, kMainMenuPage) != 0) {
            gRecord.idle = 0.0f;
            return;
        }
    }
    const int32_t state = gGame.GetState();
    if (state == kStateMenus) {
        const MouseState& mouse = HWInput::GetMouseState();
        const int32_t input[kInputValues] = {mouse.x, mouse.y, mouse.buttons[0], mouse.buttons[1], mouse.buttons[2]};
        if (std::equal(input, input + kInputValues, gRecord.inputSnapshot)) {
            // A clock step backwards counts as nothing, and one long frame adds at most
            // kMaxIdleStep, so a stall cannot use up the whole waiting time.
            const double step = std::clamp(gVidMan.GetInputTimeStep(), 0.0, static_cast<double>(kMaxIdleStep));
            gRecord.idle += static_cast<float>(step);
        } else {
            gRecord.idle = 0.0f;
        }
        // Must follow the comparison; copied earlier, the input would always look unchanged and
        // movement would never reset the count.
        std::copy(input, input + kInputValues, gRecord.inputSnapshot);
        // With a launch time of 0 this holds on the first menu frame, even while the mouse moves.
        if (gRecord.idle >= gRecord.launchTime) {
            Launch();
            // Without this the next menu frame could launch again, and that second Launch would
            // save the already changed settings as the ones to put back.
            gRecord.idle = 0.0f;
        }
    } else if (state == kStateRunning && gRecord.launched) {
        Sound::UpdateMusic(-1);
        if (!gRecord.raceHandled) {
            if (gRecord.mode == kQuickRace)
                RunInRaceStartActions();
            // Set in every mode, though only the quick race has start actions.
            gRecord.raceHandled = true;
        }
    }
}

void AutoLaunch::Launch()
{
    if (gRecord.mode == kQuickRace) {
        // Each value is saved before it is overwritten, for Stop to put back. The other modes skip
        // this block and only set the two flags at the end.
        gRecord.savedFlag = FieldServices::GetSessionFlag();
        FieldServices::SetSessionFlag(1);
        auto& gameMode = gPlayerFile[pf::SettingsType];
        gRecord.savedGameMode = gameMode.GetNumber();
        gameMode.Set(kQuickRaceGameMode);
        Options::LeaveMenuLoop();
        CamMan::StartCameraTimer(kCameraChangeMinimum, kCameraChangeMaximum);
        gPlayerFile.Working(pf::RaceLength).Set(kQuickRaceLength);
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        gRecord.savedInputFocus = keyboard.focus;
        keyboard.focus = kFocusAutoLaunch;
        // Comes last, when the game mode, the race length and the keyboard focus are already set.
        Options::PrepareGameMode();
    }
    gRecord.raceHandled = false;
    gRecord.launched = true;
}

bool AutoLaunch::IsLaunched() { return gRecord.launched; }

bool AutoLaunch::IsRunningQuickRaceOrReplay()
{
    return gRecord.launched && (gRecord.mode == kQuickRace || gRecord.mode == kReplay);
}

// The return to the main menu happens even when nothing was launched; the rest undoes a launch and
// depends on its mode. Changing the mode between Launch and Stop would therefore pick the wrong
// branch.
void AutoLaunch::Stop()
{
    Options::ReturnToMainMenu();
    if (!gRecord.launched)
        return;
    if (gRecord.mode == kQuickRace || gRecord.mode == kReplay)
        if (Options_Screens* screens = Options_Screens::Get())
            screens->GoToPage(kMainMenuPage, false);
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if (gRecord.mode == kQuickRace) {
        keyboard.focus = static_cast<uint16_t>(gRecord.savedInputFocus);
        FieldServices::SetSessionFlag(gRecord.savedFlag);
        gPlayerFile[pf::SettingsType].Set(gRecord.savedGameMode);
        CamMan::StopCameraTimer();
        if (IsMusicOn())
            Sound::StopMusic();
    } else if (gRecord.mode == kReplay) {
        keyboard.focus = static_cast<uint16_t>(gRecord.savedInputFocus);
    }
}

float AutoLaunch::GetIdle() { return gRecord.idle; }
bool AutoLaunch::IsRaceHandled() { return gRecord.raceHandled; }
bool AutoLaunch::GetReplayCycle() { return gRecord.replayCycle; }
const std::string& AutoLaunch::GetAddress() { return gRecord.address; }
const std::vector<std::string>& AutoLaunch::GetReplays() { return gRecord.replays; }
int AutoLaunch::GetSavedInputFocus() { return gRecord.savedInputFocus; }

// Also drops the saved session flag, game mode and focus without putting them back. After a
// launch, Stop has to run first.
void AutoLaunch::Reset() { gRecord = AutoLaunchRecord{}; }

} // namespace tarn
