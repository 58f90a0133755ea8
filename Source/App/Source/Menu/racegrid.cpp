// The grids of the field, the qualifying-order panes, the season summary, last year's lists
// and the small championship lists.
#include "App/Source/Menu/racegrid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/clickbuttons.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

// One filter shared by all grids: 0 shows the overall order, another value just the cars of that
// class with their class positions.
int32_t Options_SelboxRaceGrid::classFilter = 0;
// Counts the updates in which a grid read the field, either for its rows or for the lap detail.
int64_t Options_SelboxRaceGrid::fieldReads = 0;
// Both panes live in static storage, so one pane object can take an entry out of the other. Each
// holds slot numbers packed from the front and ended by -1; Count, RemoveAt and InsertAt all rely
// on there being no holes.
int32_t Options_SelBoxMPQualOrder::panes[2][Options_SelBoxMPQualOrder::kPaneSize];
// The entry and the pane a drag began in. Both are -1 while nothing is dragged.
int32_t Options_SelBoxMPQualOrder::dragEntry = -1;
int32_t Options_SelBoxMPQualOrder::dragPane = -1;

namespace {
// The panes start empty (all -1), not as 104 entries of slot 0.
[[maybe_unused]] const bool gPanesCleared = (Options_SelBoxMPQualOrder::ClearPanes(), true);
} // namespace

namespace {

constexpr const char* kNoTime = "--:--.---";
// The unique gizmos the grid reaches.
constexpr int32_t kPenaltySpinBox = 69;
constexpr int32_t kKickPlayerButton = 138;
// Race sessions (the race and its warm-up laps) are types 6 to 8.
bool IsGridRaceSession(int32_t session) { return session >= 6 && session <= 8; }
constexpr int32_t kRaceGridMultiplayerMode = 5;

int32_t SettingsType() { return static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get()); }
bool OneByOneStart() { return HillClimbStart::IsEnabled(); }

// The columns each kind joins, -1 ended.
constexpr int kLayouts[10][9] = {
    {0, 1, 12, 13, 14, 19, -1}, {0, 1, 4, 14, -1},          {0, 1, 4, 8, 9, 11, 14, 19, -1},
    {0, 1, 5, 6, 7, 14, 19, -1}, {0, 1, 14, 20, -1},         {0, 1, 14, 21, -1},
    {0, 1, 22, -1},              {0, 1, 12, 20, 21, 22, -1}, {0, 1, 5, 16, 17, 18, 19, -1},
    {0, 1, 14, -1},
};

// The slot's row in the dynamics manager's vehicle list, whose timing texts the grid shows;
// -1 when it is not listed.
int ListRowOf(const Slot& slot)
{
    // The row is found by the slot's address, since a place in the list is not the slot number.
    for (int n = 0; n < DynMan::kSlotRecords; ++n)
        if (gDynMan.GetListEntry(n) == &slot)
            return n;
    return -1;
}

// The timing text of the slot at that row of the vehicle list (column 0 the lap, 1 and 2
// the sectors) and its highlight code; the empty time and code 0 for a car not in the list.
int SlotTime(int row, char* out, size_t size, int column, bool best)
{
    if (row < 0) {
        std::snprintf(out, size, "%s", kNoTime);
        return 0;
    }
    return gDynMan.FormatTimingText(row, out, size, column, best);
}

void PrintMinutes(char* out, size_t size, const char* format, double seconds)
{
    // The format must take an int and then a double. The minutes are cut, not rounded: 83.456
    // seconds gives 1 and 23.456.
    const int minutes = static_cast<int>(seconds / 60.0);
    std::snprintf(out, size, format, minutes, seconds - 60.0 * minutes);
}

const char* DriverName(const Slot& slot) { return slot.GetDriver(slot.GetCurrentDriver()).name; }

// Appends up to n characters of a cell to a row of at most kRowSize - 1 characters.
void AppendBounded(std::string* row, const char* text)
{
    // The inner minimum keeps the unsigned subtraction from wrapping round when the row is already
    // at or over the limit. A full row has room 0, and further cells are dropped.
    const size_t room = Options_SelboxRaceGrid::kRowSize - 1 - std::min<size_t>(row->size(), Options_SelboxRaceGrid::kRowSize - 1);
    row->append(text, std::min(std::strlen(text), room));
}

} // namespace

// ---------------------------------------------------------------------------------------
// The race grid
// ---------------------------------------------------------------------------------------

Options_SelboxRaceGrid::Options_SelboxRaceGrid(int32_t gridKind, bool selectMode) : kind(std::clamp(gridKind, 0, 9))
{
    SetSelectMode(selectMode);
    // The filter is shared, so creating any grid sets all of them back to the overall order.
    classFilter = 0;
}

// Builds one row in two steps: the cells are written into an array indexed by column number, then
// those of the layout are joined in layout order. The start position matters only for a one-by-one
// start without a class filter. An empty font means that no highlight applies.
void Options_SelboxRaceGrid::FormatRow(const Slot& slot, int startPosition, std::string* text, std::string* font) const
{
    const RaceStatus& status = slot.GetRaceStatus();
    const int32_t session = gGame.GetSessionType();
    const int32_t phase = gGame.GetRacePhase();
    char columns[kColumns][kColumnSize] = {};
    // Only the columns of this kind's layout are written: the others are not shown.
    uint32_t shown = 0;
    // One bit for each column in the layout. Kind 1 joins columns 0, 1, 4 and 14, which gives 1 +
    // 2 + 16 + 16384 = 16403. The highest column is 22, so 32 bits are enough.
    for (int i = 0; kLayouts[kind][i] >= 0; ++i)
        shown |= 1u << kLayouts[kind][i];
    const auto shows = [shown](int column) { return (shown >> column & 1u) != 0; };
    // A text longer than its cell is cut to kColumnSize - 1 characters.
    auto put = [&](int column, const char* format, auto... args) {
        std::snprintf(columns[column], kColumnSize, format, args...);
    };

    // 0: the position.
    if (ReplayManager::IsTimeAttackContext())
        put(0, "%s", Dictionary::Translate(slot.IsGhost() ? "TTG" : "TTP"));
    else if (classFilter != 0)
        put(0, "%d", status.classPosition);
    else if (OneByOneStart() && startPosition > 0)
        put(0, "%d", startPosition);
    else
        put(0, "%d", status.position);

    // 1: the driver, starred in multiplayer for a driver of kind 2.
    put(1, SettingsType() == kRaceGridMultiplayerMode && slot.GetDriverKind() == 2 ? "*%s" : "%s",
        Dictionary::Translate(DriverName(slot)));
    if (shows(4))
        put(4, "%s", slot.GetEntryName().c_str());
    // The weight is held in kilograms: 1000 shows as "1000kg", or as "2200lbs" with the other
    // unit.
    if (shows(5)) {
        if (static_cast<int32_t>(gPlayerFile[pf::MeasurementUnits].Get()) == 1)
            put(5, "%.0f%s", slot.GetWeight() * 2.2, Dictionary::Translate("lbs"));
        else
            put(5, "%.0f%s", double(slot.GetWeight()), Dictionary::Translate("kg"));
    }

    // The lap column's highlight code picks the row's font whether or not it is shown.
    const int listRow = ListRowOf(slot);
    // Written straight into column 14 even if the layout lacks it, because the code is needed at
    // the end. A car missing from the vehicle list gets code 0 and so no highlight.
    const int lapCode = SlotTime(listRow, columns[14], kColumnSize, 0, false);
    // Each entry names the cell to fill, the timing to ask for and whether the best one is wanted:
    // {17, 2, true} puts the best second sector into column 17.
    static constexpr struct {
        int column;
        int timing;
        bool best;
    } kTimes[] = {{6, 1, false}, {7, 2, false}, {16, 1, true}, {17, 2, true}, {18, 0, true}};
    for (const auto& time : kTimes)
        if (shows(time.column))
            SlotTime(listRow, columns[time.column], kColumnSize, time.timing, time.best);

    // 8, 9, 11: the endurance checkpoints; the first two count half, the third nothing.
    if ((shows(8) || shows(9) || shows(11)) && gPlayerFile[pf::EnduranceEvent].Get()) {
        // With a class filter both the checkpoints and the final place are taken within the class,
        // so the points belong to the positions shown.
        const int32_t* checkpoints = classFilter != 0 ? status.quarterClassPositions : status.quarterPositions;
        const int32_t final = classFilter != 0 ? status.classPosition : status.position;
        for (int i = 0; i < 2; ++i) {
            if (checkpoints[i] < 0)
                put(i == 0 ? 8 : 9, "%s", "-");
            else
                put(i == 0 ? 8 : 9, "%d", checkpoints[i]);
        }
        // If the two checkpoints are worth 20 and 10 points and the final place 20, the sum is 10
        // + 5 + 20 and the cell reads "35.0". A checkpoint of 0 is shown as 0 but earns nothing.
        float points = 0.0f;
        for (int i = 0; i < 2; ++i)
            if (checkpoints[i] > 0)
                points += 0.5f * Season::GetPositionPoints(checkpoints[i], i);
        if (final > 0)
            points += Season::GetPositionPoints(final, 4);
        put(11, "%.1f", double(points));
    }

    if (shows(12))
        put(12, "%.47s", slot.GetDescription());
    if (shows(13)) {
        // A negative count shows as 0. In a race a car that runs on past the finish is held at the
        // race distance: lap 21 of 20 shows as 20. A distance of 0 or less sets no limit.
        int32_t laps = std::max(status.laps, 0);
        if (IsGridRaceSession(session) && !gPlayerFile[pf::NoAIControl].Get()) {
            const int32_t raceLaps = Steward::GetRaceLaps();
            if (raceLaps > 0)
                laps = std::min(laps, raceLaps);
        }
        put(13, "%d", laps);
    }
    if (shows(19))
        FormatGapOrSpeed(slot, columns[19], kColumnSize);

    // 20 to 22: the points of a race in progress or finished.
    if (shows(20) || shows(21) || shows(22)) {
        if (IsGridRaceSession(session) && (phase == kPhaseGreen || phase == kPhaseCheckered)) {
            const char* pts = Dictionary::Translate("pts");
            // Points are cut to whole numbers for display, and the total is cut after adding: 7.5
            // and 7.5 show as 7, 7 and 15.
            put(20, "%d %s", static_cast<int>(status.racePoints[0]), pts);
            if (gPlayerFile.Mode(pf::RunSecondRace, SettingsType()).Get())
                put(21, "%d %s", static_cast<int>(status.racePoints[1]), pts);
            else
                put(21, "%s", " - ");
            put(22, "%d %s", static_cast<int>(status.racePoints[0] + status.racePoints[1]), pts);
        } else {
            put(20, "%s", " - ");
            put(21, "%s", " - ");
            put(22, "%s", " - ");
        }
    }

    // An empty cell still gets its tab, so the cells after it keep their places.
    text->clear();
    for (int i = 0; kLayouts[kind][i] >= 0; ++i) {
        if (i > 0)
            AppendBounded(text, "\t");
        AppendBounded(text, columns[kLayouts[kind][i]]);
    }

    font->clear();
    // The ghost's font takes precedence over the lap highlight. In a one-by-one start a ghost is
    // treated like any other car unless the settings type is 7.
    if (slot.IsGhost() && !(OneByOneStart() && SettingsType() != 7)) {
        *font = GetFont2Name();
        return;
    }
    // Any other code leaves the font empty.
    if (lapCode == 1)
        *font = GetFont3Name();
    else if (lapCode == 2)
        *font = GetFont1Name();
    else if (lapCode == 3)
        *font = GetFont4Name();
}

// The cell has three uses: the gap to a reference car's best lap outside a race, the best lap
// itself in a results list, and the average speed of a finisher in a race. The empty time is
// written first, so each early return leaves it standing.
void Options_SelboxRaceGrid::FormatGapOrSpeed(const Slot& slot, char* out, size_t size) const
{
    std::snprintf(out, size, "%s", kNoTime);
    const RaceStatus& status = slot.GetRaceStatus();
    const int32_t session = gGame.GetSessionType();
    const bool oneByOne = OneByOneStart();
    // A one-by-one race is treated like a timed session until the checkered phase, as its runs are
    // compared by time.
    if (!IsGridRaceSession(session) || (oneByOne && gGame.GetRacePhase() != kPhaseCheckered)) {
        if (status.finishStatus == RaceStatus::kDisqualified)
            return;
        const Slot* reference = nullptr;
        if (oneByOne) {
            // The reference is the first slot in the starting order for a one-by-one start.
            // Otherwise it is the lowest active slot holding position 1.
            const int32_t first = HillClimbStart::GetSlotInOrder(0, 0);
            if (first >= 0 && first < kMaxSlots)
                reference = &gDynMan.GetSlot(first);
        } else {
            for (int id = 0; id < kMaxSlots && !reference; ++id)
                if (gDynMan.GetSlot(id).IsActive() && gDynMan.GetSlot(id).GetRaceStatus().position == 1)
                    reference = &gDynMan.GetSlot(id);
        }
        if (!reference)
            return;
        const float best = reference->GetRaceStatus().bestLap;
        // Both cars need a lap time. A best lap of 81.5 seconds against the reference's 80 gives
        // "00:01.500", and the reference itself shows "00:00.000".
        if (best > 0.0f && status.bestLap > 0.0f)
            PrintMinutes(out, size, "%02.2d:%06.3f", double(status.bestLap) - double(best));
        return;
    }
    // Results show the lap itself, not a gap: 83.456 seconds gives "01:23.456".
    if (resultsFlag) {
        if (status.bestLap > 0.0f)
            PrintMinutes(out, size, "%02.2d:%06.3f", double(status.bestLap));
        return;
    }
    if (status.finishStatus != RaceStatus::kFinished)
        return;
    const double length = AIDatabase::GetLapLength();
    double speed = 0.0;
    if (oneByOne) {
        if (status.bestLap <= 0.0f)
            return;
        speed = length / status.bestLap;
    } else {
        // Without a positive race time there is no speed, and the division below would be by zero.
        if (status.raceTime <= 0.0f)
            return;
        // Ten laps of 5000 metres in 1000 seconds make 50 metres per second.
        speed = status.laps * length / status.raceTime;
    }
    // 50 metres per second shows as "180.00" in kilometres per hour or "111.85" in miles per hour.
    const double shown = gPlayerFile[pf::SpeedUnits].Get() ? speed / 1000.0 * 3600.0 : speed / 1609.344 * 3600.0;
    std::snprintf(out, size, "%6.2f", shown);
}

// Places count from 1, and -1 means that nobody holds the place. The parameter hides the static
// member of the same name, so the filter used is the one passed in.
int32_t Options_SelboxRaceGrid::SlotAtPlace(int place, int32_t classFilter, bool byStartOrder)
{
    if (byStartOrder) {
        // The starting order counts from 0. Places number the whole order, not the class: with a
        // filter, a place held by a car of another class gives -1 and leaves a gap.
        const int32_t id = HillClimbStart::GetSlotInOrder(0, place - 1);
        if (id >= 0 && id < kMaxSlots && (classFilter == 0 || gDynMan.GetSlot(id).GetClassId() == classFilter))
            return id;
        return -1;
    }
    for (int id = 0; id < kMaxSlots; ++id) {
        const Slot& slot = gDynMan.GetSlot(id);
        if (!slot.IsActive())
            continue;
        const RaceStatus& status = slot.GetRaceStatus();
        if (classFilter == 0 ? status.position == place : slot.GetClassId() == classFilter && status.classPosition == place)
            return id;
    }
    return -1;
}

void Options_SelboxRaceGrid::FindPlaces(int32_t classFilter, bool byStartOrder, int32_t* places)
{
    // The caller must supply kMaxSlots + 1 entries, because the array is indexed by place. Entry 0
    // stays -1.
    std::fill(places, places + kMaxSlots + 1, -1);
    if (byStartOrder) {
        for (int place = 1; place <= kMaxSlots; ++place)
            places[place] = SlotAtPlace(place, classFilter, true);
        return;
    }
    // One pass over the slots instead of one for every place: walked from the last slot,
    // the lowest slot holding a place is the one left there, as SlotAtPlace finds it.
    for (int id = kMaxSlots - 1; id >= 0; --id) {
        const Slot& slot = gDynMan.GetSlot(id);
        if (!slot.IsActive())
            continue;
        const RaceStatus& status = slot.GetRaceStatus();
        // A car outside the class gets place 0, which the range check below drops together with
        // unset or too large positions.
        const int32_t place = classFilter == 0 ? status.position
                                               : (slot.GetClassId() == classFilter ? status.classPosition : 0);
        if (place >= 1 && place <= kMaxSlots)
            places[place] = id;
    }
}

// The rows come out in order of place, not of slot. Kind 7 uses the race positions even in a
// one-by-one start; the other kinds then follow the starting order.
void Options_SelboxRaceGrid::BuildRows(std::vector<BuiltRow>* rows) const
{
    rows->clear();
    const int32_t session = gGame.GetSessionType();
    const bool byStartOrder = OneByOneStart() && kind != 7;
    int32_t atPlace[kMaxSlots + 1];
    FindPlaces(classFilter, byStartOrder, atPlace);
    for (int p = 1; p <= kMaxSlots; ++p) {
        const int32_t found = atPlace[p];
        if (found < 0 || !gDynMan.GetSlot(found).IsActive() || ReplayManager::IsSlotHumanDriven(found))
            continue;
        const Slot& slot = gDynMan.GetSlot(found);
        // In sessions 6 and 7 a results list leaves out cars without a timed lap. Session 8 keeps
        // them.
        if (resultsFlag && (session == 6 || session == 7) && slot.GetRaceStatus().bestLap <= 0.0f)
            continue;
        BuiltRow row{found, {}, {}};
        FormatRow(slot, p, &row.text, &row.font);
        rows->push_back(std::move(row));
    }
}

// Makes the rows anew on each call but touches the list only when something differs. Any name that
// is not null forces a rebuild; its text is not used.
void Options_SelboxRaceGrid::Refresh(const char* name)
{
    std::vector<BuiltRow> rows;
    BuildRows(&rows);
    // A results list shows its rows sorted by the best-lap column; the rows as built
    // are kept so that an unchanged field is recognised in either order.
    const int32_t wantedSort = resultsFlag ? (gPlayerFile[pf::EnduranceEvent].Get() ? 7 : 6) : -1;
    // The row count is compared too, so a list altered by other means, such as the loading line,
    // is rebuilt even if the field is the same.
    const bool unchanged = !name && builtValid && static_cast<int>(builtRows.size()) == GetRowCount() &&
                           std::equal(rows.begin(), rows.end(), builtRows.begin(), builtRows.end(),
                                      [](const BuiltRow& a, const BuiltRow& b) {
                                          return a.slot == b.slot && a.text == b.text && a.font == b.font;
                                      });
    if (unchanged && wantedSort == sortedColumn)
        return;
    // The rows are right and just need sorting. Going back from a sorted list to the order of
    // places takes the full rebuild below, since sorting has lost that order.
    if (unchanged && wantedSort >= 0) {
        SortRows(2, wantedSort);
        sortedColumn = wantedSort;
        return;
    }
    ClearRows();
    for (const BuiltRow& row : rows) {
        char rowName[16];
        // The row's name carries its slot number. SlotOfRow reads it back, so a row still leads to
        // its car after sorting.
        std::snprintf(rowName, sizeof rowName, "%d", row.slot);
        AddRow(row.text.c_str(), nullptr, nullptr, rowName);
        SetRowFont(GetRowCount() - 1, row.font.c_str());
    }
    builtRows = std::move(rows);
    builtValid = true;
    // New rows stand in order of place, so they count as unsorted until SortRows has run.
    sortedColumn = -1;
    if (wantedSort >= 0) {
        SortRows(2, wantedSort);
        sortedColumn = wantedSort;
    }
}

// Replaces the grid with one row for each lap of the car in detailSlot. If that car cannot be
// shown, detailSlot goes back to -1 and the next Update returns to the grid.
void Options_SelboxRaceGrid::FillLapDetail()
{
    if (detailSlot < 0 || detailSlot >= kMaxSlots) {
        detailSlot = -1;
        return;
    }
    const Slot& slot = gDynMan.GetSlot(detailSlot);
    const RaceStatus& status = slot.GetRaceStatus();
    const int32_t controller = slot.GetVehicle().GetController();
    if (!slot.IsActive() || status.laps <= 0 || controller == 4) {
        detailSlot = -1;
        return;
    }
    ClearRows();
    // The list no longer holds the grid's rows, so the kept copy must not be taken for its content
    // when the detail closes.
    builtValid = false;
    // The positions have their own capacity: the rows stop at the shorter list.
    const int rows = std::min({static_cast<int>(status.laps), static_cast<int>(status.lapTimes.size()),
                               static_cast<int>(status.lapPositions.size())});
    const bool timeAttack = ReplayManager::IsTimeAttackContext();
    int bestRow = -1;
    for (int i = 0; i < rows; ++i) {
        char cells[6][kColumnSize] = {};
        if (timeAttack)
            std::snprintf(cells[0], kColumnSize, "%s", i == 0 ? Dictionary::Translate("TTP") : " ");
        else
            std::snprintf(cells[0], kColumnSize, "%d", status.lapPositions[size_t(i)]);
        // Driver and description appear on the first row alone; the others get a blank so that the
        // columns stay in place.
        std::snprintf(cells[1], kColumnSize, "%s", i == 0 ? Dictionary::Translate(DriverName(slot)) : " ");
        std::snprintf(cells[2], kColumnSize, "%s", i == 0 ? slot.GetDescription() : " ");
        std::snprintf(cells[3], kColumnSize, "%d", i + 1);
        const float lap = status.lapTimes[size_t(i)];
        if (lap > 0.0f) {
            PrintMinutes(cells[4], kColumnSize, "%d:%06.3f", double(lap));
            // The sign is written apart from the size, so that minutes and seconds are both split
            // from a positive number. A lap of 84 seconds against a best of 82.5 gives
            // "+0:01.500".
            const double difference = double(lap) - double(status.bestLap);
            const double magnitude = difference < 0.0 ? -difference : difference;
            const int minutes = static_cast<int>(magnitude / 60.0);
            std::snprintf(cells[5], kColumnSize, "%s%d:%06.3f", difference >= 0.0 ? "+" : "-", minutes,
                          magnitude - 60.0 * minutes);
            // Both values were stored as floats, so the lap that set the best time differs by
            // exactly 0. Of equal laps the earliest is marked.
            if (difference == 0.0 && bestRow < 0)
                bestRow = i;
        } else {
            std::snprintf(cells[4], kColumnSize, "%s", kNoTime);
            std::snprintf(cells[5], kColumnSize, "%s", kNoTime);
        }
        std::string text;
        static constexpr int kAll[] = {0, 1, 2, 3, 4, 5, -1};
        static constexpr int kCompact[] = {0, 1, 4, -1};
        // Kind 1 shows just position, driver and lap time.
        const int* columns = kind == 1 ? kCompact : kAll;
        for (int c = 0; columns[c] >= 0; ++c) {
            if (c > 0)
                AppendBounded(&text, "\t");
            AppendBounded(&text, cells[columns[c]]);
        }
        AddRow(text.c_str());
    }
    if (bestRow >= 0)
        SelectRow(bestRow + 1, false);
}

void Options_SelboxRaceGrid::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
    builtValid = false;
    detailSlot = -1;
    resultsFlag = 0;
    // The loading line stands in until the first Refresh. As builtValid is false by then, that
    // call replaces it.
    if (SettingsType() == kRaceGridMultiplayerMode)
        AddRow(Dictionary::Translate("Loading Grid..."));
}

void Options_SelboxRaceGrid::Update()
{
    Options_ScrollingSelect::Update();
    // Fires once, on the update that takes the countdown from 1 to 0, and then rests at 0.
    if (countdown > 0) {
        --countdown;
        if (countdown == 0)
            Options_RaceFinishedButton::SimulateSession(true);
    }
    Options_Screens* screens = Options_Screens::Get();
    if (gGame.ShowsNothing()) {
        // A race run for its results alone shows no grid: its texts are not made, and
        // the first frame that shows the grid again rebuilds every row.
        builtValid = false;
    } else if (!screens || screens->GetMenuResult() != 1) {
        ++fieldReads;
        // An open detail is filled again on each such update, so new laps appear while it is
        // shown.
        if (detailSlot >= 0) {
            FillLapDetail();
        } else {
            Refresh(nullptr);
        }
    }
    // The penalty box was placed relative to the first visible row, so after scrolling it would
    // stand beside another car.
    if (firstVisible != lastFirstRow) {
        lastFirstRow = firstVisible;
        HidePenaltyBox();
    }
}

int Options_SelboxRaceGrid::SlotOfRow(int row) const
{
    const Options_SelectBoxItem* item = GetRow(row);
    if (!item)
        return -1;
    char* end = nullptr;
    const char* name = item->GetRowName();
    const long slot = std::strtol(name, &end, 10);
    // The whole name has to be a number in the slot range: "12" gives 12, while "12x", an empty
    // name or a negative number gives -1.
    if (end == name || *end != '\0' || slot < 0 || slot >= kMaxSlots)
        return -1;
    return static_cast<int>(slot);
}

void Options_SelboxRaceGrid::HidePenaltyBox()
{
    if (Options_Screens* screens = Options_Screens::Get())
        if (Options_BaseGizmo* box = screens->GetGizmoById(kPenaltySpinBox))
            box->SetVisible(false);
}

void Options_SelboxRaceGrid::MovePenaltyBox(int row)
{
    Options_Screens* screens = Options_Screens::Get();
    auto* box = screens ? dynamic_cast<Options_PenaltySpinBox*>(screens->GetGizmoById(kPenaltySpinBox)) : nullptr;
    if (!box)
        return;
    const int slot = SlotOfRow(row);
    if (slot < 0) {
        box->SetVisible(false);
        return;
    }
    // The height depends on the row's place in the visible part: row 7 with row 5 at the top puts
    // the box two steps below the grid's top edge, plus 2.
    box->MoveTo(box->GetLeft(), top + (row - firstVisible) * kPenaltyRowStep + 2);
    // The box is bound to the car and refreshed before it becomes visible, so that it does not
    // appear with the values of the car before.
    box->BindVehicle(&gDynMan.GetSlot(slot).GetVehicle());
    box->OnUpdateHook();
    box->SetVisible(true);
    // The host sends changed penalties on. The mark is cleared afterwards, so the same change is
    // not sent again on the next press.
    if (NetComm::IsHost() && box->IsChangePending()) {
        NetComm::SendPenalties();
        box->ClearPending();
    }
}

int Options_SelboxRaceGrid::OnPress()
{
    Options_Screens* screens = Options_Screens::Get();
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    // A press beside the text area counts as no row, even at the height of one.
    const bool inRows = x >= left && x <= left + textAreaWidth;
    const int row = inRows ? RowAtY(y) : -1;
    // In these cases a press is about penalties: it moves the box to the row, or hides it when no
    // row was hit. In the others it turns the camera to the pressed car.
    if ((kind == 3 && !OneByOneStart()) || detailSlot >= 0) {
        if (row >= 0) {
            selected = row;
            MovePenaltyBox(row);
        } else {
            HidePenaltyBox();
        }
    } else if (row >= 0) {
        const int slot = SlotOfRow(row);
        if (slot >= 0)
            CamMan::SetViewedVehicle(slot);
    }
    // A dedicated server's operator kicks the driver of the pressed row.
    if (row >= 0 && screens && NetComm::IsDedicatedSession()) {
        const int slot = SlotOfRow(row);
        auto* kick = dynamic_cast<Options_MultiKickPlayer*>(screens->GetGizmoById(kKickPlayerButton));
        if (slot >= 0 && kick)
            kick->SelectSlot(slot, gDynMan.GetSlot(slot).GetDriver(0).name);
    }
    // The base class handles the press while the row is still selected. The selection is dropped
    // afterwards, so the grid keeps no marked row.
    const int result = Options_ScrollingSelect::OnPress();
    selected = -1;
    return result;
}

// Opens the lap detail of the car under the cursor, or closes an open one. Only kinds 0, 1, 2 and
// 7 get past the first check.
int Options_SelboxRaceGrid::OnRightPress()
{
    if ((kind >= 3 && kind <= 6) || kind == 8 || kind == 9)
        return 0;
    if (detailSlot >= 0) {
        detailSlot = -1;
        Refresh("detail closed");
        return 0;
    }
    // For kind 0 a right press also does what a left press does, before the detail opens.
    if (kind == 0)
        OnPress();
    int x = -1, y = -1;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GetCursorPosition(&x, &y);
    const int slot = SlotOfRow(RowAtY(y));
    if (slot < 0)
        return 0;
    const Slot& chosen = gDynMan.GetSlot(slot);
    // These are the conditions FillLapDetail checks as well, so a detail opened here is not given
    // up at once.
    if (chosen.IsActive() && chosen.GetRaceStatus().laps > 0 && chosen.GetVehicle().GetController() != 4) {
        detailSlot = slot;
        FillLapDetail();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The qualifying-order panes
// ---------------------------------------------------------------------------------------

Options_SelBoxMPQualOrder::Options_SelBoxMPQualOrder(int32_t paneNumber) : pane(paneNumber == 1 ? 1 : 0)
{
    SetSelectMode(true);
}

void Options_SelBoxMPQualOrder::ClearPanes()
{
    std::fill(&panes[0][0], &panes[0][0] + 2 * kPaneSize, -1);
    // The drag markers point into the panes and would be stale once these are emptied.
    dragEntry = dragPane = -1;
}

// Counts up to the first -1; a full pane has no end mark and gives kPaneSize.
int Options_SelBoxMPQualOrder::Count(int which)
{
    int n = 0;
    while (n < kPaneSize && panes[which][n] >= 0)
        ++n;
    return n;
}

// Closes the gap and returns the slot taken out: removing index 0 from 4, 7, 9 returns 4 and
// leaves 7, 9. A bad index returns -1 and changes nothing.
int32_t Options_SelBoxMPQualOrder::RemoveAt(int which, int index)
{
    const int count = Count(which);
    if (index < 0 || index >= count)
        return -1;
    const int32_t slot = panes[which][index];
    for (int i = index; i + 1 < count; ++i)
        panes[which][i] = panes[which][i + 1];
    panes[which][count - 1] = -1;
    return slot;
}

// Inserting 9 at index 1 of 4, 7 gives 4, 9, 7. An index beyond the entries is drawn back to their
// end, so that no hole forms.
void Options_SelBoxMPQualOrder::InsertAt(int which, int index, int32_t slot)
{
    const int count = Count(which);
    index = std::clamp(index, 0, count);
    if (index >= kPaneSize)
        return; // a full pane: the new entry itself falls off the end
    // In a full pane the shift starts at the last place, so the entry there is overwritten and
    // lost.
    const int last = std::min(count, kPaneSize - 1);
    for (int i = last; i > index; --i)
        panes[which][i] = panes[which][i - 1];
    panes[which][index] = slot;
}

void Options_SelBoxMPQualOrder::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    int n = 0;
    std::fill(panes[pane], panes[pane] + kPaneSize, -1);
    // Pane 1 starts with all active slots in order of their numbers. Pane 0 starts empty and loads
    // the picture used for dragging.
    if (pane == 1) {
        for (int id = 0; id < kPaneSize; ++id)
            if (gDynMan.GetSlot(id).IsActive())
                panes[pane][n++] = id;
    } else if (Options_Screens* screens = Options_Screens::Get()) {
        screens->LoadSurface(kDragImage, false, false, true);
    }
    // No count equals -1, so the next Update fills the list.
    shownCount = -1;
}

void Options_SelBoxMPQualOrder::Update()
{
    Options_ScrollingSelect::Update();
    int inUse = 0;
    for (int id = 0; id < kPaneSize; ++id)
        inUse += gDynMan.GetSlot(id).IsActive() ? 1 : 0;
    // The list is left alone only if it shows all of its entries and these are as many as the
    // active slots. With 20 active slots split 8 and 12, both panes are filled again on each
    // update.
    if (shownCount == Count(pane) && shownCount == inUse)
        return;
    ClearRows();
    int i = 0;
    while (i < kPaneSize && panes[pane][i] >= 0) {
        const int32_t id = panes[pane][i];
        const char* name = id < kPaneSize ? DriverName(gDynMan.GetSlot(id)) : "";
        // A slot without a driver name is taken out of the order. The index does not advance,
        // because the next entry has moved into its place.
        if (!name[0]) {
            RemoveAt(pane, i);
            continue;
        }
        AddRow(name);
        ++i;
    }
    shownCount = Count(pane);
}

// Gives -1 for an empty pane and 0 for a cursor above the rows. The result can equal the entry
// count, so callers that need an existing entry must check for that.
int Options_SelBoxMPQualOrder::EntryAtCursor() const
{
    const int count = Count(pane);
    if (count == 0)
        return -1;
    int x = -1, y = -1;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GetCursorPosition(&x, &y);
    if (rowHeight <= 0 || y < top)
        return 0;
    // Below the last row is past the last entry: a drop there appends.
    const int row = firstVisible + (y - textYOffset - top) / rowHeight;
    // With row 2 at the top, rows 20 high and the cursor 45 below the start of the text, the row
    // is 2 + 2 = 4.
    return std::min(row, count);
}

int Options_SelBoxMPQualOrder::OnDoubleClick()
{
    const int entry = EntryAtCursor();
    // A double click below the last entry hits nothing, unlike a drop there.
    if (entry < 0 || entry >= Count(pane))
        return 0;
    const int32_t slot = RemoveAt(pane, entry);
    // The entry goes to the end of the other pane, whose own Update notices the changed count.
    InsertAt(1 - pane, Count(1 - pane), slot);
    shownCount = -1;
    return 0;
}

void Options_SelBoxMPQualOrder::OnDragStart()
{
    const int count = Count(pane);
    if (count < 1)
        return;
    // A drag begun below the last entry takes the last one. The entry stays in its pane until a
    // drop is accepted, so a drag that ends elsewhere loses nothing.
    dragEntry = std::min(EntryAtCursor(), count - 1);
    dragPane = pane;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->StartDrag(kDragName, nullptr, 0, kDragImage);
}

bool Options_SelBoxMPQualOrder::CanAcceptDrop(const char* kind)
{
    return kind && std::strcmp(kind, kDragName) == 0;
}

bool Options_SelBoxMPQualOrder::AcceptDrop(const char* kind, const void*, int)
{
    // Without a drag started from one of the panes there is no entry to move.
    if (!CanAcceptDrop(kind) || dragPane < 0)
        return false;
    int target = EntryAtCursor();
    if (target < 0)
        target = 0;
    // The target was worked out before this removal. Dragging the first of 4, 7, 9 onto index 2
    // leaves 7, 9 and a target of 1, which gives 7, 4, 9.
    const int32_t slot = RemoveAt(dragPane, dragEntry);
    // Taking the entry from above the target in the same pane moves the target up.
    if (dragPane == pane && dragEntry < target)
        --target;
    if (slot >= 0)
        InsertAt(pane, target, slot);
    dragEntry = dragPane = -1;
    shownCount = -1;
    return true;
}

// ---------------------------------------------------------------------------------------
// The season summary
// ---------------------------------------------------------------------------------------

Options_SelBoxChampPlayerSeasonSummary::Options_SelBoxChampPlayerSeasonSummary() { SetSelectMode(false); }

void Options_SelBoxChampPlayerSeasonSummary::Init()
{
    Options_ScrollingSelect::Init();
    static const char* const kLabels[7] = {"Selected Player:", "Driver Position:", "Team Position:", "Next Race:",
                                           "Overall",          "Category:",        "points"};
    // These are dictionary keys that Update translates when it writes the rows, and it picks them
    // by index, so their order matters.
    for (int i = 0; i < 7; ++i)
        labels[i] = kLabels[i];
}

void Options_SelBoxChampPlayerSeasonSummary::Update()
{
    Options_ScrollingSelect::Update();
    // The list is written anew on each update. Every path below adds seven rows, so the next race
    // stays on the last one.
    ClearRows();
    auto label = [&](int n) { return Dictionary::Translate(labels[n].c_str()); };
    char row[Options_SelboxRaceGrid::kRowSize];
    SeasonEntry* player = Season::GetPlayerEntry();
    const CurrentRaceRecord* race = Season::GetCurrentRaceEntry();
    Season* season = gPlayerFile.career.GetSeason();
    const ConfigNode* raceEntry = race ? RaceSetup::GetSeasonRaceEntry(race->raceId.c_str()) : nullptr;
    const ConfigNode* trackName = raceEntry ? raceEntry->FindChild("TrackName") : nullptr;
    if (Season::GetStatus() == 2 && player && race && season) {
        // Position 3 with 42 points gives the label, a tab and "3 / 42" followed by the word for
        // points.
        auto valueRow = [&](int text, int position, int points) {
            char value[64];
            std::snprintf(value, sizeof value, "%d / %d", position, points);
            std::snprintf(row, sizeof row, "%s%s%s %s", label(text), "\t", value, label(6));
            AddRow(row);
        };
        // The stored position counts from 0 and is shown from 1.
        valueRow(1, player->pointsPosition + 1, static_cast<int>(player->seasonPoints));
        const char* make = player->GetMake();
        valueRow(2, season->GetTeamPosition(make), season->GetTeamPoints(make));
        // This is the highest category index, not a count: starting from -1, three CATEGORY nodes
        // give 2. A CategoryLists value is taken as that index directly.
        int categories = -1;
        if (const ConfigNode* lists = gGameDatabase.Find("CategoryLists")) {
            categories = std::atoi(lists->GetValue());
        } else {
            // Top-level nodes of one name share a bucket chain.
            for (const ConfigNode* node = gGameDatabase.Find("CATEGORY"); node; node = node->GetNext())
                categories += strcasecmp(node->GetName(), "CATEGORY") == 0 ? 1 : 0;
        }
        // A player whose category is not in the database gets four blank rows, as many as the
        // category part would fill.
        if (categories < player->categoryIndex) {
            for (int i = 0; i < 4; ++i)
                AddRow("");
        } else {
            std::snprintf(row, sizeof row, "%s\t%s", label(5), player->categoryName.c_str());
            AddRow(row);
            valueRow(1, player->categoryPointsPosition + 1, static_cast<int>(player->categorySeasonPoints));
            const char* team = player->GetTeamName();
            valueRow(2, season->GetCategoryTeamPosition(team, player->categoryIndex),
                     season->GetCategoryTeamPoints(team, player->categoryIndex));
            AddRow("");
        }
        std::snprintf(row, sizeof row, "%s\t%s", label(3), trackName ? Dictionary::Translate(trackName->GetValue()) : "-");
        AddRow(row);
        // Rows 2 to 4 hold the category and its two standings; the second font sets them apart
        // from the overall ones.
        for (int i = 2; i <= 4 && i < GetRowCount(); ++i)
            SetRowFont(i, GetFont2Name());
        return;
    }
    // Without a running season, a player entry or a current race, the values are dashes.
    std::snprintf(row, sizeof row, "\t%s\t-", label(1));
    AddRow(row);
    std::snprintf(row, sizeof row, "\t%s\t-", label(2));
    AddRow(row);
    for (int i = 0; i < 4; ++i)
        AddRow("");
    std::snprintf(row, sizeof row, "%s\t-", label(3));
    AddRow(row);
}

// ---------------------------------------------------------------------------------------
// Last year's lists
// ---------------------------------------------------------------------------------------

Options_LastYearList::Options_LastYearList(const char* sectionName) : section(sectionName) { SetSelectMode(false); }

void Options_LastYearList::Fill()
{
    // The description is remembered so that Update can tell a change of track and fill the list
    // just then.
    trackDescription = gPlayerFile[pf::TrackDescription].Get();
    FillFrom(RaceSetup::GetSeasonRaceEntry(nullptr));
}

// Reads the drivers and times of the given section below "PrevYear". Any missing node leaves the
// list empty, since the old rows are cleared first.
void Options_LastYearList::FillFrom(const ConfigNode* entry)
{
    ClearRows();
    const ConfigNode* previous = entry ? entry->FindChild("PrevYear") : nullptr;
    const ConfigNode* list = previous ? previous->FindChild(section) : nullptr;
    const ConfigNode* drivers = list ? list->FindChild("Drivers") : nullptr;
    const ConfigNode* times = list ? list->FindChild("Times") : nullptr;
    // Names and times are paired by index, so lists of different length cannot be matched and
    // nothing is shown.
    if (!drivers || !times || drivers->CountChildren() != times->CountChildren())
        return;
    std::string last;
    for (int i = 0; i < drivers->CountChildren(); ++i) {
        const ConfigNode* driver = drivers->GetChild(i);
        const ConfigNode* time = times->GetChild(i);
        // The text outlives the pass: a pair with a missing node repeats the row before it, or
        // gives a blank row at the start.
        if (driver && time)
            last = std::string(driver->GetValue()) + "\t" + time->GetValue();
        AddRow(last.c_str());
    }
}

void Options_LastYearList::Init()
{
    Options_ScrollingSelect::Init();
    Fill();
}

void Options_LastYearList::Update()
{
    Options_ScrollingSelect::Update();
    if (trackDescription != gPlayerFile[pf::TrackDescription].Get())
        Fill();
}

// ---------------------------------------------------------------------------------------
// The lists filled by other code
// ---------------------------------------------------------------------------------------

Options_DynamicTextbox::Options_DynamicTextbox() { SetSelectMode(false); }

void Options_DynamicTextbox::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ClearRows();
    // The text shown is the caption as it stands when the page is entered, broken into rows.
    AddWrappedText(caption1.GetText(), nullptr);
}

void Options_SelBoxChampStandings::Init()
{
    Options_ScrollingSelect::Init();
    ClearRows();
    SetSelectMode(false);
}

int Options_OpponentSelect::OnRelease()
{
    // The release actions are run directly, without going through a base class release.
    RunReleaseActions(0);
    return 0;
}

} // namespace tarn
