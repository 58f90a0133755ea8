// The qualifying classification, the race classification with its hand-over to the lap of
// honour, and the hill-climb leaderboard.
#include <algorithm>
#include <cstdio>

#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Shows three timing lists: qualifying, which is handed to a menu page, and the race and
// hill-climb lists, which are drawn row by row. Their Draw methods settle the state of the page
// first, pass back 1 once it is done, and otherwise draw and take the frame's time off a timer.
// The race page counts its finishers in Advance, which can also start the lap of honour. The
// hill-climb page must choose its run index first, since times, order and row count depend on it.
constexpr int kTextFont = 2;
constexpr int kLapOfHonourPage = 17;
constexpr uint32_t kFirstTimeColour = 0xFF00FF00;
// Row geometry of both lists, in reference units.
constexpr float kLowBase = 107.0f;
constexpr float kRowTop = 20.0f;
constexpr float kRowHeight = 20.0f;
constexpr float kListLeft = 25.0f;
constexpr float kNameColumn = 20.0f;
constexpr float kTimeColumn = 150.0f;
// A name ends this far short of the time column, clear of the time's first glyph.
constexpr float kNameGap = 8.0f;
// 150 - 20 - 8 leaves 122 units. It is derived from the columns, so moving either one keeps names
// clear of the times.
constexpr float kNameWidth = kTimeColumn - kNameColumn - kNameGap;

float TvclassificationpagesFrameTime() { return static_cast<float>(gVidMan.GetFrameTimeStep()); }
const char* TvclassificationpagesDriverName(const Slot& car) { return car.GetDriver(car.GetCurrentDriver()).name; }

// Rows count from 0. Row 3 lies at 20 + 20 * 3 = 80 units, or at 187 in layouts 1, 2 and 5, before
// the vertical scale is applied.
float RowY(int row)
{
    const int layout = TvOverlayMan::GetHudLayout();
    const float base = layout == 1 || layout == 2 || layout == 5 ? kLowBase : 0.0f;
    return (base + kRowTop + kRowHeight * static_cast<float>(row)) * TvOverlayMan::GetScaleY();
}
float ListLeft() { return kListLeft * TvOverlayMan::GetScaleX() + TvOverlayMan::GetScreenLeft(); }

// The car at a classification index (0 the leader); null when no slot holds it. The
// steward answers above 104 for a place nobody holds, and below 0 the same.
Slot* CarAtPosition(int index)
{
    const int32_t id = Steward::GetSlotForGridPosition(index);
    if (id < 0 || id >= DynMan::kSlotRecords)
        return nullptr;
    return &gDynMan.GetSlot(id);
}

// The cars of the session, the safety car not among them.
template <class Visit>
void ForEachCar(Visit visit)
{
    // The scan ends at kDriverSlots, whereas CarAtPosition accepts ids up to kSlotRecords.
    // Inactive slots are passed over, so counts made through this are of active cars.
    for (int id = 0; id < DynMan::kDriverSlots; ++id) {
        Slot& car = gDynMan.GetSlot(id);
        if (car.IsActive())
            visit(car);
    }
}

// "12.500" under a minute, "1:15.500" from a minute on.
void FormatGap(char* out, size_t size, float gap)
{
    if (gap < 60.0f) {
        std::snprintf(out, size, "%.3f", gap);
        return;
    }
    int32_t minutes = 0;
    float seconds = 0.0f;
    OnScreen::SplitMinutes(gap, &minutes, &seconds);
    // The seconds are padded to six characters, so a gap of 65.5 reads "1:05.500" and not
    // "1:5.500".
    std::snprintf(out, size, "%d:%06.3f", minutes, seconds);
}

} // namespace

// ---- Qualifying ----

TvOverlayPageQualifyClassification::TvOverlayPageQualifyClassification()
    : TvOverlayPageBase(0, true), screens(kMenuFile, kMenuPage)
{
}

int TvOverlayPageQualifyClassification::Draw()
{
    screens.RunFrame();
    return 0;
}

// ---- The race ----

int TvOverlayPageRaceClassification::Advance()
{
    if (phase == 0)
        phase = 2;
    Slot* leader = CarAtPosition(0);
    // The leader's laps are taken once and then held, so the mark does not rise if the leader
    // drives on. While the value is still 0 the read is repeated on the next call.
    if (leaderLaps == 0 && leader)
        leaderLaps = leader->GetRaceStatus().laps;
    int atLeaderLaps = 0;
    int cars = 0;
    bool allFinished = true;
    ForEachCar([&](Slot& car) {
        const RaceStatus& status = car.GetRaceStatus();
        ++cars;
        // Arrival is judged by laps, not by finish status: with leaderLaps at 20, a car on 20
        // counts and one on 19 does not.
        if (status.laps >= leaderLaps)
            ++atLeaderLaps;
        // Any status other than kRunning will do, so a retired car does not hold up the list.
        if (status.finishStatus == RaceStatus::kRunning)
            allFinished = false;
    });
    const Slot* player = gDynMan.GetPlayerSlot();
    // While cars are still to come, the list waits for them.
    if ((player && player->GetRaceStatus().position >= atLeaderLaps) || !allFinished)
        endTimer = kWaitTime;
    // Draw picks its page of rows from this count, so Advance has to run before the rows are
    // drawn.
    finishers = atLeaderLaps;

    const bool leaderFinished = leader && leader->GetRaceStatus().finishStatus == RaceStatus::kFinished;
    // Done when the wait has run out, when every active car has reached the leader's laps, or when
    // layout 0 is chosen before the leader has finished. After the leader's finish, layout 0 no
    // longer ends the page.
    const bool complete =
        endTimer <= 0.0f || atLeaderLaps == cars || (!leaderFinished && TvOverlayMan::GetHudLayout() == 0);
    if (!complete)
        return 0;
    if (gPlayerFile[pf::NoAIControl].Get() != 0 || !leaderFinished || !player ||
        player->GetRaceStatus().finishStatus == RaceStatus::kRunning)
        return 1;
    // The field is in: the computer brings the player's car home while the camera follows
    // the winner on the lap of honour.
    Slot* playerCar = gDynMan.GetPlayerSlot();
    // A car under any other controller is left as it is.
    if (playerCar->GetVehicle().GetController() == kControllerLocalPlayer)
        playerCar->GetVehicle().SetController(kControllerComputer, true);
    CamMan::SelectView(CamMan::kKindTrackside, false);
    CamMan::SetViewedVehicle(leader->GetId());
    TvOverlayMan::ShowPage(kLapOfHonourPage, false);
    // Returning 0 lets Draw go on and list the rows in this same call.
    return 0;
}

int TvOverlayPageRaceClassification::Draw()
{
    // Advance runs during playback too; its answer is then passed on with nothing drawn and the
    // timer untouched.
    const int advance = Advance();
    if (ReplayManager::IsPlaybackState() || advance == 1)
        return advance;
    DrawBackground();
    if (endTimer > 0.0f)
        endTimer -= TvclassificationpagesFrameTime();
    if (phase != 2)
        return 0;
    // Shows the last page that has a car on it. With kRows finishers the quotient is 0 and the
    // first page is full; with one more it is 1, and the list starts afresh at index kRows.
    const int first = finishers > 0 ? kRows * ((finishers - 1) / kRows) : 0;
    for (int i = 0; i < kRows && first + i < finishers; ++i) {
        const Slot* car = CarAtPosition(first + i);
        if (!car)
            return 1;
        DrawRow(i, first + i + 1, *car);
    }
    return 0;
}

// The row counts from 0 on the visible page, the position from 1 in the whole classification.
void TvOverlayPageRaceClassification::DrawRow(int row, int position, const Slot& car)
{
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    const float x0 = ListLeft();
    const float y = RowY(row);
    char text[32];
    std::snprintf(text, sizeof(text), "%d", position);
    DrawText(text, x0, y, highlightColour, kAlignRight, kTextFont, sx, sy);
    DrawTextWithin(Dictionary::Translate(TvclassificationpagesDriverName(car)), x0 + kNameColumn * sx, y, kNameWidth * sx, textColour,
                   kTextFont, sx, sy);
    // Clears the position number from the shared buffer; a car without a usable gap then gets an
    // empty time column.
    text[0] = '\0';
    if (position == 1) {
        const char* word = Dictionary::Translate(leaderLaps == 1 ? "LAP" : "LAPS");
        std::snprintf(text, sizeof(text), "%d %s", leaderLaps, word);
    } else if (const Slot* leader = CarAtPosition(0)) {
        // The start of the lap after leaderLaps is the moment that lap ended, so both cars are
        // timed at the same point. A negative time means there is none to compare.
        const float own = car.GetRaceStatus().GetLapStartTime(leaderLaps + 1);
        const float leaders = leader->GetRaceStatus().GetLapStartTime(leaderLaps + 1);
        if (own >= 0.0f && leaders >= 0.0f && own > leaders)
            FormatGap(text, sizeof(text), own - leaders);
    }
    DrawText(text, x0 + kTimeColumn * sx, y, highlightColour, kAlignLeft, kTextFont, sx, sy);
}

// ---- The hill climb ----

float TvOverlayPageHillclimbLeaderboard::RunTime(const Slot& car) const
{
    const RaceStatus& status = car.GetRaceStatus();
    // The index selects the full run (0), the first split (1) or the second split (2), and is
    // clamped because it subscripts bestLapTimes.
    const int run = std::clamp(runIndex, 0, 2);
    const float best = status.bestLapTimes[run];
    // In time trial the player's own car counts its best only.
    if (gPlayerFile.GetGameMode() == kModeTimeTrial && car.GetVehicle().GetController() == kControllerLocalPlayer)
        return best;
    const float current = run == 0 ? status.lastLapTime : run == 1 ? status.lastSplit1 : status.lastSplit2;
    if (best > 0.0f && current > 0.0f)
        return std::min(best, current);
    // With one time missing the other is used. With both missing the result is zero or less, which
    // callers read as no time.
    return best > 0.0f ? best : current;
}

int TvOverlayPageHillclimbLeaderboard::RowsToShow() const
{
    int timed = 0;
    ForEachCar([&](Slot& car) {
        const int32_t state = car.GetRaceStatus().finishStatus;
        // Retired and disqualified cars are left out of the count even if they have a time.
        if (state != RaceStatus::kRetired && state != RaceStatus::kDisqualified && RunTime(car) > 0.0f)
            ++timed;
    });
    const Slot* viewed = gDynMan.GetViewedSlot();
    int viewedIndex = -1;
    for (int i = 0; viewed && i < HillClimbStart::kOrderLength; ++i)
        if (HillClimbStart::GetSlotInOrder(runIndex, i) == viewed->GetId()) {
            viewedIndex = i;
            break;
        }
    // Leaves room for two places behind the viewed car: at index 6 with 12 timed cars the result
    // is 9, so the last order drawn is 8.
    if (viewedIndex > 3)
        return std::min(viewedIndex + 3, timed);
    return std::min(timed, kRows);
}

int TvOverlayPageHillclimbLeaderboard::Draw()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    // Set before anything else, since RunTime, RowsToShow and the order lookup all read it.
    // Without a viewed car it stays at the first split.
    runIndex = 1;
    if (viewed && HillClimbStart::IsSlotHeld(*viewed))
        runIndex = 0;
    else if (viewed && (viewed->GetRaceStatus().lapSection == 2 || viewed->GetRaceStatus().lapSection == -1))
        runIndex = 2;
    if (phase == 0)
        phase = 1;
    const int finished = phase == 1 && (showTime <= 0.0f || TvOverlayMan::GetHudLayout() == 0) ? 1 : 0;
    if (ReplayManager::IsPlaybackState() || finished)
        return finished;
    DrawBackground();
    if (showTime > 0.0f)
        showTime -= TvclassificationpagesFrameTime();

    const auto carInOrder = [this](int order) -> Slot* {
        const int32_t id = HillClimbStart::GetSlotInOrder(runIndex, order);
        return id >= 0 && id < DynMan::kSlotRecords ? &gDynMan.GetSlot(id) : nullptr;
    };
    // Every gap is measured from the first car, so without its time no row is drawn, but the page
    // stays up.
    const Slot* first = carInOrder(0);
    if (!first || RunTime(*first) <= 0.0f)
        return 0;
    const float firstTime = RunTime(*first);
    DrawRow(0, 0, *first, firstTime);
    const int end = RowsToShow();
    int row = 1;
    // The leader already has row 0, so at most kRows - 1 others follow. The window slides with the
    // end, and i + 1 keeps the leader from being listed twice.
    for (int i = std::max(0, end - kRows); i < end - 1; ++i) {
        const Slot* car = carInOrder(i + 1);
        if (!car || RunTime(*car) <= 0.0f)
            break;
        DrawRow(row++, i + 1, *car, firstTime);
    }
    return 0;
}

void TvOverlayPageHillclimbLeaderboard::DrawRow(int row, int order, const Slot& car, float firstTime)
{
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    const float x0 = ListLeft();
    const float y = RowY(row);
    char text[32];
    std::snprintf(text, sizeof(text), "%d", order + 1);
    DrawText(text, x0, y, textColour, kAlignRight, kTextFont, sx, sy);
    // Compares addresses, so the car must be the slot held by gDynMan and not a copy.
    const bool viewed = &car == gDynMan.GetViewedSlot();
    DrawTextWithin(Dictionary::Translate(TvclassificationpagesDriverName(car)), x0 + kNameColumn * sx, y, kNameWidth * sx,
                   viewed ? highlightColour : textColour, kTextFont, sx, sy);
    int32_t minutes = 0;
    float seconds = 0.0f;
    // The first car shows its full time and the others their gap: with 75.5 in front, a run of
    // 77.75 reads "+0:02.250". The leading space stands where the others have a plus sign.
    if (order == 0) {
        OnScreen::SplitMinutes(firstTime, &minutes, &seconds);
        std::snprintf(text, sizeof(text), " %.1d:%06.3f", minutes, seconds);
        DrawText(text, x0 + kTimeColumn * sx, y, kFirstTimeColour, kAlignLeft, kTextFont, sx, sy);
        return;
    }
    OnScreen::SplitMinutes(RunTime(car) - firstTime, &minutes, &seconds);
    std::snprintf(text, sizeof(text), "+%.1d:%06.3f", minutes, seconds);
    DrawText(text, x0 + kTimeColumn * sx, y, textColour, kAlignLeft, kTextFont, sx, sy);
}

} // namespace tarn
