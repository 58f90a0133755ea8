// The starting grid of the grid walk, the event title and the winner's lap of honour.
#include <algorithm>
#include <cstdio>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Draws the starting grid, the event title and the winner's result with race time and average
// speed. The grid keeps its own progress: OnShow resets it, and either OnNextSubject or a timer in
// Draw then moves it on one car at a time, with rows following at half that pace. The title and
// the lap of honour each run down a countdown and return 1 when it is spent; the lap of honour
// also ends when the viewed car is not the finished winner. Track names come from the season entry
// and are left out when missing.
constexpr int kTitleFont = 1;
constexpr int kGridWalkTextFont = 2;
constexpr int kHeadingFont = 6;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kGridAmber = 0xFFFFD307;
// The grid: two columns 314 reference units apart, rows of two places 32 units high, of
// which seven fit the background.
constexpr float kColumnStep = 314.0f;
constexpr float kColumnInset = 30.0f;
constexpr float kGridTop = 128.0f;
constexpr float kPlaceHeight = 32.0f;
// Draw subtracts one from this to find its first row, because its loop includes the last row.
constexpr int kVisibleRows = 7;
// The control that moves the grid walk on; its bound input is named in the prompt.
constexpr int kContinueControl = pf::kCtlMenuSelect;
constexpr float kMetresPerMile = 1609.344f;
constexpr float kSecondsPerHour = 3600.0f;

float TvgridwalkpagesFrameTime() { return static_cast<float>(gVidMan.GetFrameTimeStep()); }
float TvgridwalkpagesScreenWidth() { return static_cast<float>(gVidMan.GetScreenWidth()); }
bool TvgridwalkpagesCaptionCentred(int layout) { return layout == 1 || layout == 2 || layout == 5; }
const char* TvgridwalkpagesDriverName(const Slot& car) { return car.GetDriver(car.GetCurrentDriver()).name; }

// A key of the current track's season race entry; false when the entry or the key is
// missing.
bool SeasonRaceText(const char* key, std::string& value)
{
    const int track = RaceSetup::GetCurrentTrackIndex();
    const char* raceId = RaceSetup::GetTrackRaceId(track);
    char buffer[256] = {};
    // A result of 0 from GetSeasonRaceString counts as success. On failure the value is left
    // untouched, so callers must test the answer before using the string.
    if (!raceId || !*raceId || RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), key, raceId) != 0)
        return false;
    value = buffer;
    return true;
}

// The display name of the input bound to a control.
std::string BoundInputName(int control)
{
    const ControlState& state = HWInput::GetControl(control);
    const char* name = nullptr;
    // A key binding is looked up as a key, anything else by its digital source. A control with
    // neither has no name.
    if (state.kind == ControlState::kKey)
        name = HWInput::GetInputSourceName(kSourceKey, state.key);
    else if (state.digital)
        name = HWInput::GetInputSourceName(kSourceController, state.digital->source);
    // A null pointer cannot be made into a std::string, so a missing name becomes an empty one.
    return name ? name : "";
}

// The number of cars on the grid.
int GridCars()
{
    // This is the limit at which the timed reveal in Draw stops.
    int cars = 0;
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        if (gDynMan.GetSlot(id).IsActive())
            ++cars;
    return cars;
}

} // namespace

// ---- The starting grid ----

void TvOverlayPageGridWalk::OnShow()
{
    revealTimer = 0.0f;
    shownCars = 0;
    shownRows = 0;
    // The side is read once on showing and kept, so the columns cannot change places while the
    // page is up.
    poleOnLeft = AIDatabase::IsPoleOnNegativeSide();
}

// Moves on by hand. Clearing the timer gives the next timed step its full interval again.
int TvOverlayPageGridWalk::OnNextSubject()
{
    ++shownCars;
    revealTimer = 0.0f;
    // The division drops the remainder: 0 or 1 cars shown keep the last row at 0, 2 or 3 bring in
    // row 1. Row 0 is therefore visible from the start.
    shownRows = shownCars / 2;
    return 0;
}

int TvOverlayPageGridWalk::Draw()
{
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    const float middle = TvgridwalkpagesScreenWidth() / 2.0f;

    std::string track;
    if (SeasonRaceText("TrackNameShort", track)) {
        // The dictionary is asked for the upper-case form of the name.
        const std::string upper = StringToUpper(track);
        DrawText(Dictionary::Translate(upper.c_str()), middle - 82.0f * sx, 45.0f * sy, kBlack, kAlignLeft, kTitleFont,
                 sx, sy);
    }
    // Each translation is taken before the next: the dictionary hands out one buffer.
    std::string prompt = Dictionary::Translate("Press");
    prompt += " ";
    prompt += Dictionary::Translate(BoundInputName(kContinueControl).c_str());
    prompt += " ";
    prompt += Dictionary::Translate("to continue");
    DrawShadowText(prompt.c_str(), middle, 728.0f * sy, kGridAmber, kAlignCentre, kGridWalkTextFont, sx, sy);
    DrawShadowText(Dictionary::Translate("STARTING GRID"), middle + 78.0f * sx, 85.0f * sy, kGridAmber, kAlignCentre,
                   kHeadingFont, sx, sy);

    // With the middle at 512 and a scale of 1, the left column is at 228 and the right one at 542.
    // The odd places take the pole side, the even places the other.
    const float xFirst = poleOnLeft ? middle + (kColumnInset - kColumnStep) * sx : middle + kColumnInset * sx;
    const float xSecond = poleOnLeft ? xFirst + kColumnStep * sx : xFirst - kColumnStep * sx;
    const float y0 = kGridTop * sy;
    // Once more than seven rows are due, the oldest drop off the top: with shownRows at 8, first
    // is 2 and rows 2 to 8 are drawn.
    const int first = std::max(0, shownRows - (kVisibleRows - 1));
    const bool race1 = gGame.GetSessionType() == kSessionRace1;
    for (int row = first; row <= shownRows; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Row 0 holds places 1 and 2, row 1 places 3 and 4. The steward's index counts from 0,
            // hence place - 1.
            const int place = 2 * row + 1 + column;
            const int32_t id = Steward::GetSlotForGridPosition(place - 1);
            Slot* car = gDynMan.FindSlot(id);
            // An empty place is skipped but keeps its space, because the height comes from the
            // place number.
            if (!car || !car->IsActive())
                continue;
            const float x = column == 0 ? xFirst : xSecond;
            // Each place lies 32 units below the one before, which staggers the two columns. Place
            // 1 is at 128 + 32 = 160 and place 2 at 192; taking off 2 * first puts the first
            // visible row back at that height.
            const float y = y0 + static_cast<float>(place - 2 * first) * kPlaceHeight * sy;
            const RaceStatus& status = car->GetRaceStatus();
            char text[32];
            // The number drawn is the car's own grid position, not the place in the loop; a
            // negative one is left out.
            if (status.gridPosition >= 0) {
                std::snprintf(text, sizeof(text), "%d", status.gridPosition);
                DrawShadowText(text, x, y, highlightColour, kAlignLeft, kGridWalkTextFont, sx, sy);
            }
            DrawText(Dictionary::Translate(TvgridwalkpagesDriverName(*car)), x + 29.0f * sx, y, kBlack, kAlignLeft, kGridWalkTextFont, sx,
                     sy);
            DrawText(car->GetTeam(), x + 29.0f * sx, y + 20.0f * sy, kBlack, kAlignLeft, kGridWalkTextFont, sx, sy);
            if (race1) {
                // A time of zero or less means none was set, and the placeholder is shown. A time
                // of 125.25 reads "02:05.250".
                if (status.qualifyingTime > 0.0f) {
                    int32_t minutes = 0;
                    float seconds = 0.0f;
                    OnScreen::SplitMinutes(status.qualifyingTime, &minutes, &seconds);
                    std::snprintf(text, sizeof(text), "%.2d:%06.3f", minutes, seconds);
                } else {
                    std::snprintf(text, sizeof(text), "%s", OnScreen::kLongPlaceholder);
                }
                DrawShadowText(text, x + 29.0f * sx, y + 40.0f * sy, highlightColour, kAlignLeft, kGridWalkTextFont, sx, sy);
            }
        }
    }

    revealTimer += TvgridwalkpagesFrameTime();
    // An interval of zero or less switches the timed reveal off, leaving OnNextSubject to move the
    // grid on. The step comes after the drawing, so a new row is seen on the next call.
    if (revealInterval > 0.0f && revealTimer > revealInterval && shownCars < GridCars()) {
        revealTimer = 0.0f;
        ++shownCars;
        shownRows = shownCars / 2;
    }
    return 0;
}

// ---- The event title ----

int TvOverlayPageGrandPrixTitle::Draw()
{
    // Tested before the frame's time is taken off, so the call that brings the countdown below
    // zero still draws and the next one ends the page.
    if (countdown < 0.0f)
        return 1;
    countdown -= TvgridwalkpagesFrameTime();
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    std::string text;
    if (SeasonRaceText("VenueName", text))
        DrawText(Dictionary::Translate(text.c_str()), 512.0f * sx, 20.0f * sy, textColour, kAlignCentre, kGridWalkTextFont, sx,
                 sy);
    if (SeasonRaceText("TrackName", text))
        DrawText(Dictionary::Translate(text.c_str()), 512.0f * sx, 60.0f * sy, textColour, kAlignCentre, kGridWalkTextFont, sx,
                 sy);
    return 0;
}

// ---- The lap of honour ----

int FormatRaceTime(char* out, size_t size, float raceTime)
{
    // Each translation is taken before the next: the dictionary hands out one buffer.
    const std::string label = Dictionary::Translate("TIME");
    int32_t hours = 0, minutes = 0;
    float seconds = 0.0f;
    // Exactly 3600 seconds already takes the form with hours. A race of 5025.5 seconds gives
    // "1:23:45.500" after the label, one of 3599.5 gives "59:59.500".
    if (raceTime >= kSecondsPerHour) {
        OnScreen::SplitHours(raceTime, &hours, &minutes, &seconds);
        return std::snprintf(out, size, "%s: %d:%.2d:%06.3f", label.c_str(), hours, minutes, seconds);
    }
    OnScreen::SplitMinutes(raceTime, &minutes, &seconds);
    // Like snprintf, the function returns the length the full text needs, which can exceed the
    // buffer when the text was cut.
    return std::snprintf(out, size, "%s: %d:%06.3f", label.c_str(), minutes, seconds);
}

int FormatAverageSpeed(char* out, size_t size, int laps, float lapLength, float raceTime, bool kph)
{
    // A race time of zero or less gives a speed of 0 instead of a division by zero.
    const float metresPerSecond = raceTime > 0.0f ? static_cast<float>(laps) * lapLength / raceTime : 0.0f;
    // 52 laps of 5000 metres in 5200 seconds are 50 metres per second, which is 180 kph or about
    // 111.847 mph.
    const float speed =
        kph ? metresPerSecond / 1000.0f * kSecondsPerHour : metresPerSecond / kMetresPerMile * kSecondsPerHour;
    const std::string label = Dictionary::Translate("AVG. SPEED");
    const std::string unit = Dictionary::Translate(kph ? "kph" : "mph");
    return std::snprintf(out, size, "%s: %7.3f %s", label.c_str(), speed, unit.c_str());
}

int TvOverlayPageLapOfHonor::Draw()
{
    // Here the time comes off before the test, so the call that reaches zero draws nothing.
    countdown -= TvgridwalkpagesFrameTime();
    const Slot* viewed = gDynMan.GetViewedSlot();
    // The null test must stay first, as the others read the viewed car. Moving the view to any car
    // but the finished winner ends the page.
    if (!viewed || viewed->GetRaceStatus().finishStatus != RaceStatus::kFinished ||
        viewed->GetRaceStatus().position != 1 || !(countdown > 0.0f) || ReplayManager::IsViewingSession())
        return 1;
    const RaceStatus& status = viewed->GetRaceStatus();
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    // At a width of 1024 and a scale of 1 the centred block starts at (1024 - 200) / 2 = 412,
    // otherwise at 40.
    const float x = TvgridwalkpagesCaptionCentred(TvOverlayMan::GetHudLayout()) ? (TvgridwalkpagesScreenWidth() - 200.0f * sx) / 2.0f : 40.0f * sx;
    const float y = 20.0f * sy;
    char text[96];
    std::snprintf(text, sizeof(text), "%d", status.position);
    DrawText(text, x, y, highlightColour, kAlignLeft, kGridWalkTextFont, sx, sy);
    DrawText(Dictionary::Translate(TvgridwalkpagesDriverName(*viewed)), x + 29.0f * sx, y, textColour, kAlignLeft, kGridWalkTextFont, sx, sy);
    DrawText(viewed->GetTeam(), x + 29.0f * sx, y + 20.0f * sy, highlightColour, kAlignLeft, kGridWalkTextFont, sx, sy);
    // The one buffer serves position, time and speed in turn, so each text has to be drawn before
    // the next is formatted.
    FormatRaceTime(text, sizeof(text), status.raceTime);
    DrawText(text, x + 29.0f * sx, y + 40.0f * sy, highlightColour, kAlignLeft, kGridWalkTextFont, sx, sy);
    FormatAverageSpeed(text, sizeof(text), status.laps, AIDatabase::GetLapLength(), status.raceTime,
                       gPlayerFile[pf::SpeedUnits].Get());
    DrawText(text, x + 29.0f * sx, y + 60.0f * sy, textColour, kAlignLeft, kGridWalkTextFont, sx, sy);
    return 0;
}

} // namespace tarn
