// The letterbox headers over the in-game replay controls, the in-race escape menu, the
// driving-school prompts and the escape menu's choice ids.
#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/letterbox.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Draws the headers that sit in the letterbox, the escape menu and the driving-school prompts, and
// supplies the menu's choice ids. The demo and pit headers set a title and pass on to the common
// header, which draws it and in playback also arranges and runs the replay controls. The escape
// menu takes its page from the game mode, and GetEscMenuChoiceRange sorts the modes again for the
// ids, so a change to one may need the other. The school page follows the state of the current
// challenge from approach through countdown to the timed drive.
constexpr int kHeaderFont = 0;
constexpr int kSchoolFont = 2;
constexpr const char* kCurrentDriverGizmo = "INGAME_REPLAY_CURRENTDRIVER";
constexpr const char* kMonitorSplitGizmo = "INGAME_REPLAY_MONITORSPLIT";
constexpr const char* kLogoGizmos[] = {"INGAME_REPLAY_MAX_KELBRIXLOGO", "INGAME_REPLAY_KELBRIXLOGO"};
// The driving school's translucent prompts.
constexpr uint32_t kSchoolWhite = 0x60FFFFFF;
constexpr uint32_t kSchoolRed = 0x60FF0000;
constexpr float kApproachAtLine = 3.0f;
constexpr float kCountdownSeconds = 4.0f;
constexpr float kMetresPerSecondToKph = 3.6f;
// 3600 / 1609.344, as the factor above is 3600 / 1000.
constexpr float kMetresPerSecondToMph = 2.2369363f;
// The result words of a driving-school attempt, drawn opaque in their colours.
struct ResultWord {
    // Compared with the last result of the attempt; a result that has no entry in the table draws
    // no word.
    int32_t result;
    const char* word;
    uint32_t colour;
};
constexpr ResultWord kResultWords[] = {
    {DrivingSchool::kNoMedal, "FAILED", 0xFFFF3030},
    {DrivingSchool::kPass, "SUCCESS", 0xFFAAAAAA},
    {DrivingSchool::kGold, "GOLD", 0xFFFFFF30},
};

// Matches "Custom" anywhere in the name, with the case as written.
bool CustomChampionship() { return std::strstr(gPlayerFile[pf::ChampGDB].Get(), "Custom") != nullptr; }
int ReplayHud() { return static_cast<int>(gPlayerFile[pf::ReplayHUD].GetNumber()); }

} // namespace

// ---- Letterbox headers ----

TvOverlayPageLetterboxDependentHeader::TvOverlayPageLetterboxDependentHeader()
    : TvOverlayPageBase(0, false), screens(kMenuFile, kMenuPage)
{
}

// Each logo is looked up by name and skipped if the current screens do not have it, so either may
// be absent.
void TvOverlayPageLetterboxDependentHeader::SetLogoVisible(bool visible)
{
    for (const char* name : kLogoGizmos)
        if (Options_BaseGizmo* logo = screens.FindGizmo(name))
            logo->SetVisible(visible);
}

void TvOverlayPageLetterboxDependentHeader::PlaceReplayControls(int hud)
{
    // Beside the position box in the layouts that show it, else at the left edge.
    const int32_t x = hud == 1 || hud == 2 || hud == 5 ? 300 : 32;
    if (Options_BaseGizmo* driver = screens.FindGizmo(kCurrentDriverGizmo))
        driver->MoveTo(x, 15);
    if (Options_BaseGizmo* split = screens.FindGizmo(kMonitorSplitGizmo))
        split->MoveTo(x, 46);
}

int TvOverlayPageLetterboxDependentHeader::Draw()
{
    // Returns 1 when the letterbox has no height, before the title or the controls are touched.
    if (!(Letterbox::current > 0.0f))
        return 1;
    // An empty title skips the text alone; the replay controls below still run. The text sits 20
    // units above the lower edge of the bar.
    if (!title.empty())
        DrawText(Dictionary::Translate(title.c_str()), 40.0f, Letterbox::GetHeight() * TvOverlayMan::kReferenceHeight - 20.0f,
                 textColour, kAlignLeft, kHeaderFont, 1.0f, 1.0f);
    if (!ReplayManager::IsPlaybackState())
        return 0;
    const int hud = ReplayHud();
    SetLogoVisible(hud == 0 || hud == 4 || hud == 7);
    PlaceReplayControls(hud);
    // The maximised replay page covers the picture: the overlays do not move aside for it.
    const char* page = screens.GetCurrentPageName();
    // The current offset is handed back unchanged, so only the page is replaced.
    if (std::strstr(page, "MAX"))
        ReplayManager::SetScreenPage(page, ReplayManager::GetScreenPageOffset());
    if (ReplayManager::GetBorderFlag() == 1)
        screens.RunFrame();
    return 0;
}

int TvOverlayPageDemoModeHeader::Draw()
{
    // When a session is being viewed the blink follows the replay's time, otherwise the session
    // clock.
    const double t = ReplayManager::IsViewingSession() ? ReplayManager::GetTime() : gVidMan.GetSessionClock();
    const long whole = static_cast<long>(t);
    // Shown during odd seconds and blank during even ones: 13.0 to 13.99 shows it, 14.0 clears it.
    // Testing for non-zero also works for a negative odd value, whose remainder is -1.
    title = whole % 2 != 0 ? "DEMO MODE" : "";
    return TvOverlayPageLetterboxDependentHeader::Draw();
}

int TvOverlayPagePitTimerHeader::Draw()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    // The header lasts only while the viewed car is at its box; any other pit state, or no viewed
    // car, ends it.
    if (!viewed || viewed->GetVehicle().GetPitState() != PitStateAtBox)
        return 1;
    char text[32];
    // The time since the pit state began: a start at 100.0 and a clock of 105.3 give "5.3".
    std::snprintf(text, sizeof(text), "%.1f",
                  gVidMan.GetSessionClock() - viewed->GetVehicle().GetPitAction().GetStateStartTime());
    title = text;
    return TvOverlayPageLetterboxDependentHeader::Draw();
}

// ---- The escape menu ----

const char* TvEscMenu::PageOfMode()
{
    switch (gPlayerFile.GetGameMode()) {
    case kModeChampionship: return CustomChampionship() ? "CCESC MENU" : "ESC MENU";
    case kModeDrivingSchool:
        // The same grouping of school modes appears in GetEscMenuChoiceRange; modes 0 and 3 share
        // a page here and a range there.
        switch (DrivingSchool::GetMode()) {
        case 1: return "DST MENU";
        case 2: return "DSA MENU";
        case 0:
        case 3: return "DSO MENU";
        default: return nullptr;
        }
    default: return "ESC MENU";
    }
}

// The page is chosen once, at construction. A later change of game mode does not alter the page of
// an existing menu.
TvEscMenu::TvEscMenu() : TvOverlayPageBase(11, false), screens(kMenuFile, PageOfMode()) {}

int TvEscMenu::Draw()
{
    // Mouse look is switched off on every call that finds it on, so it cannot stay active behind
    // the menu.
    if (CamMan::mouseLook)
        CamMan::SetMouseLook(false);
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool && DrivingSchool::GetMode() == DrivingSchool::kAttempt) {
        for (const ResultWord& result : kResultWords)
            if (result.result == DrivingSchool::GetLastResult()) {
                const float x = static_cast<float>(static_cast<int>(gVidMan.GetScreenWidth() / 4)) - 8.0f;
                const float y = static_cast<float>(gVidMan.GetScreenHeight()) / 7.0f - 110.0f;
                DrawText(Dictionary::Translate(result.word), x, y, result.colour, kAlignCentre, kHeaderFont, 1.8f,
                         1.8f);
            }
    }
    screens.RunFrame();
    // The clicks went to the menu: none is left for the driving controls.
    HWInput::ReleaseMouseButton(0);
    return 0;
}

// ---- The driving school ----

int TvOverlayPageDrivingSchool::Draw()
{
    DrivingSchool::Challenge& challenge = DrivingSchool::GetChallenge();
    if (gPlayerFile.GetGameMode() != kModeDrivingSchool || DrivingSchool::GetMode() > 3 || !challenge.active ||
        ReplayManager::IsPlaybackState() || challenge.over)
        return 0;
    char text[32];
    if (!challenge.controlHanded) {
        if (!challenge.countdownRunning) {
            // Far from the line the driver is told to hold the accelerator; under 3 the text
            // changes to the warning that manual control is near.
            if (challenge.approach < kApproachAtLine) {
                DrawText(Dictionary::Translate("Get Ready for Manual Control"), 600.0f, 500.0f, kSchoolWhite,
                         kAlignCentre, kSchoolFont, 1.0f, 1.0f);
            } else {
                DrawText(Dictionary::Translate("Hold down Accelerator"), 600.0f, 500.0f, kSchoolWhite, kAlignCentre,
                         kSchoolFont, 1.0f, 1.0f);
                // The flag is cleared after the call, so StartChallenge runs once and not on each
                // frame of the approach.
                if (challenge.waitingForAccelerator) {
                    DrivingSchool::StartChallenge(0);
                    challenge.waitingForAccelerator = false;
                }
            }
            return 0;
        }
        const double now = gVidMan.GetSessionClock();
        // With a start at 100, a clock of 100.5 gives int(3.5) + 1 = 4 and 101.5 gives 3. Numbers
        // above 3 are not drawn, so the first second stays blank. Just past the end the cast still
        // yields 0, which holds the display at 1.
        const int n = static_cast<int>(challenge.countdownStart + kCountdownSeconds - now) + 1;
        if (n <= 3) {
            std::snprintf(text, sizeof(text), "%d", n);
            DrawText(text, 600.0f, 500.0f, kSchoolWhite, kAlignCentre, kSchoolFont, 1.0f, 1.0f);
        }
        return 0;
    }
    // Shown for one second after goTime, together with the texts below.
    if (gVidMan.GetSessionClock() < challenge.goTime + 1.0)
        DrawText(Dictionary::Translate("GO!"), 600.0f, 500.0f, kSchoolRed, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
    if (challenge.suggestionsShown) {
        DrawText(Dictionary::Translate("SUGGESTED"), 280.0f, 180.0f, kSchoolWhite, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
        DrawText(Dictionary::Translate("  GEAR"), 280.0f, 220.0f, kSchoolWhite, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
        DrawText(Dictionary::Translate("  SPEED"), 280.0f, 260.0f, kSchoolWhite, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
        if (challenge.suggestedGear == 0)
            std::snprintf(text, sizeof(text), "N");
        else
            std::snprintf(text, sizeof(text), "%d", challenge.suggestedGear);
        DrawText(text, 530.0f, 220.0f, kSchoolWhite, kAlignRight, kSchoolFont, 1.0f, 1.0f);
        const float factor = gPlayerFile[pf::SpeedUnits].Get() ? kMetresPerSecondToKph : kMetresPerSecondToMph;
        // The cast drops the fraction: 50 metres per second in mph is 111.8 and reads 111.
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(challenge.suggestedSpeed * factor));
        DrawText(text, 530.0f, 260.0f, kSchoolWhite, kAlignRight, kSchoolFont, 1.0f, 1.0f);
    }
    DrawText(Dictionary::Translate("TIME LEFT"), 280.0f, 340.0f, kSchoolWhite, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
    if (challenge.timeLeft > 0.0f) {
        const int minutes = static_cast<int>(challenge.timeLeft / 60.0f);
        // The whole minutes are taken off to leave the seconds: 75.25 gives "01:15.250".
        std::snprintf(text, sizeof(text), "%.2d:%06.3f", minutes, challenge.timeLeft - 60.0f * minutes);
        DrawText(text, 280.0f, 380.0f, kSchoolWhite, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
    } else {
        // At or below zero the clock is held at "00:00.000" and turns red, so a negative time is
        // not shown.
        std::snprintf(text, sizeof(text), "%.2d:%06.3f", 0, 0.0);
        DrawText(text, 280.0f, 380.0f, kSchoolRed, kAlignLeft, kSchoolFont, 1.0f, 1.0f);
    }
    return 0;
}

// ---- The escape menu's choices ----

void GetEscMenuChoiceRange(int32_t* first, int32_t* last, int32_t* preset)
{
    struct Range {
        int32_t first, last, preset;
    };
    const int mode = gPlayerFile.GetGameMode();
    bool known = true;
    // These ids stand for each mode not singled out below, including a championship that is not
    // custom.
    Range range{0, 4, 2};
    if (mode == kModeChampionship && CustomChampionship()) {
        range = {500, 504, 502};
    } else if (mode == kModeTimeTrial || mode == kModeDriverDuel) {
        range = {400, 404, 402};
    } else if (mode == kModeDrivingSchool) {
        switch (DrivingSchool::GetMode()) {
        case 1: range = {200, 204, 202}; break;
        // Once there is a result, the last id drops by one: 300 to 304 becomes 300 to 303, with
        // the preset still at 302.
        case 2: range = {300, 304, 302}; break;
        case 0:
        case 3: range = {100, 103, 101}; break;
        default: known = false; break;
        }
    }
    if (known) {
        // Any of the three pointers may be null, so a caller can ask for just the values it needs.
        if (first)
            *first = range.first;
        if (last)
            *last = range.last;
        if (preset)
            *preset = range.preset;
    }
    // A challenge with a result has no entry to try it again.
    if (mode == kModeDrivingSchool && DrivingSchool::GetLastResult() != 0 && last)
        --*last;
}

} // namespace tarn
