// The game browser of the multiplayer pages, the game info panel, the Internet list's
// filters and the page steps of a joined session.
#include "App/Source/Menu/mpbrowser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/classgrid.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/serverfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {

using S = NetSessionSettings;

// kCellFonts indexes this table, so their orders go together: the name in the third cell has index
// 1, the small menu font, and the class in the fourth has index 2, its grey variant.
const char* const kRowFonts[] = {"FT_MPSYMBOL", "FT_MAIN_MENU_SMALL", "FT_MAIN_MENU_SMALL_GREY"};
// A row holds four cell font indexes: the first four columns' (the symbols, the name and
// the class) are given, the rest draw in the list's own font.
const int8_t kCellFonts[] = {0, 0, 1, 2};

// Shared by the sort buttons. Each one compares itself with it while drawing, so pressing one
// button deselects the others without their being told.
Options_MPSortButton* gLastSortButton = nullptr;

// The filter gizmos that exist now, not owned here: the constructor adds each one and the
// destructor removes it. The vector is a local static so that it exists before the first filter
// registers.
std::vector<Options_ServerFilter*>& ServerFilters()
{
    static std::vector<Options_ServerFilter*> filters;
    return filters;
}


Options_Screens* MpbrowserScreens() { return Options_Screens::Get(); }

// Null without screens or without a gizmo of that name. Callers pass the result straight to
// dynamic_cast, which keeps null as null and also turns a gizmo of another type into null.
Options_BaseGizmo* MpbrowserGizmo(const char* name)
{
    Options_Screens* screens = MpbrowserScreens();
    return screens ? screens->FindGizmo(name) : nullptr;
}

const char* CurrentPage() { return JoinPages::GetCurrentPageName(); }

void MpbrowserGoBack()
{
    if (Options_Screens* screens = MpbrowserScreens())
        screens->GoBack(true);
}

// The text of the Internet list's name filter; "" without its input box.
std::string NameFilterText()
{
    auto* input = dynamic_cast<Options_TextInputBox*>(MpbrowserGizmo("APP_ServerFilterNameInput"));
    return input && input->GetText() ? input->GetText() : "";
}

int SelectionClassCount() { return CarClassManager::GetCarSelectionFilter().CountEntries(); }

// The vehicles of the session's first class, found by name in the class tree; 0 when the
// tree lacks it.
int FirstClassVehicleCount()
{
    const CarSelectionClass* entry = CarClassManager::GetCarSelectionFilter().GetEntryAt(0);
    if (!entry)
        return 0;
    CarClassNode* node = CarClassManager::FindClass(entry->GetClassName().c_str());
    if (!node)
        return 0;
    // A fresh selection holds this class's models alone, so the session's other classes don't add
    // to the count.
    CarSelection only;
    node->AddAllModelsToSelection(only);
    return CarClassManager::CountVehicles(only);
}

// The class grid steps up one level when it shows a sub-level; false when there is no
// grid or it shows the top level.
bool ClassGridStepUp()
{
    auto* grid = dynamic_cast<O_ClassGrid*>(MpbrowserGizmo("CLASSGRID"));
    if (!grid || !grid->GetOpenFolder())
        return false;
    // The true result tells the caller that the press is used up, so it must not also leave the
    // page.
    grid->GoUp();
    return true;
}

bool ClassBrowserOn()
{
    Options_Screens* screens = MpbrowserScreens();
    return screens && screens->HasFeatureFlag("CLASSBROWSER");
}

} // namespace

// ---- Options_MultiGameList ----

void Options_MultiGameList::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // A password typed for an earlier game must not stay in the box for the next one.
    if (auto* password = dynamic_cast<Options_TextInputBox*>(MpbrowserGizmo("TextInput_MultiGamePassword")))
        password->SetText("");
    // The servers are cleared before Rebuild so that the rows don't come from the last visit. A
    // search started below brings its results in through Update.
    NetComm::ClearLanServers();
    Rebuild();
    if (gPlayerFile[pf::GamelistAutoRefreshLAN].Get())
        NetComm::SearchLan();
}

// Rebuilds only on a reported change, because Rebuild throws away the rows and has to find the
// selection again.
void Options_MultiGameList::Update()
{
    if (NetComm::HasLanListChanged())
        Rebuild();
}

// Joins eight cells with tabs: password, dedicated, name, class, track, session, players and ping.
// A flag that is off leaves its cell empty but still writes the tab, otherwise the later cells
// would slip into the wrong columns and fonts.
std::string Options_MultiGameList::BuildRowText(const NetSessionSettings& settings, const char* trackName)
{
    std::string row;
    row += settings.HasFlag(S::kFlagPassword) ? "!" : "";
    row += '\t';
    row += settings.HasFlag(S::kFlagDedicated) ? " " : "";
    row += '\t';
    row += settings.GetGameName().substr(0, kMaxGameName);
    row += '\t';
    // A selection naming classes or vehicles that this installation lacks cannot be
    // named here.
    CarSelection cars;
    const std::vector<UnresolvedItem> missing = cars.DecodeBytes(settings.Bytes() + S::kAllowedCars, S::kAllowedCarsSize, nullptr);
    row += missing.empty() ? cars.GetDisplayName() : "UNKNOWN";
    row += '\t';
    row += Dictionary::Translate(trackName ? trackName : "");
    row += '\t';
    const char* session = GetSessionName(settings.I32(S::kLanSessionNumber), false, false);
    row += session ? session : "";
    row += '\t';
    char number[32];
    // The two counts are stored as bytes and read as signed, so a stored 255 would print as -1.
    std::snprintf(number, sizeof number, "%d/%d", static_cast<int8_t>(settings.U8(S::kHumanNodes)),
                  static_cast<int8_t>(settings.U8(S::kMaxPlayers)));
    row += number;
    row += '\t';
    std::snprintf(number, sizeof number, "%d", settings.I16(S::kLanPing));
    row += number;
    return row;
}

// Makes the rows anew from the LAN list, in the player's sort order, then tries to restore the
// selection. If no game was added, a single message row takes their place.
void Options_MultiGameList::Rebuild()
{
    const char* selectedText = GetSelectedText();
    // Copied before ClearRows, since the pointer may refer to the text of a row that is about to
    // go.
    const std::string remembered = selectedText ? selectedText : "";
    ClearRows();
    int added = 0;
    const int count = NetComm::GetLanServerCount();
    const bool searching = NetComm::IsLanSearching();
    // While a search runs, games already found are held back and the list shows the searching
    // message instead.
    if (count > 0 && !searching) {
        // Sorting comes before the loop because i is a position in the sorted list, and the row
        // names below store it.
        NetComm::SetLanSortMethod(gPlayerFile[pf::GameListSortMethod].Get(), false, false);
        for (int i = 0; i < count; ++i) {
            NetSessionSettings settings;
            char track[kTrackBufferSize] = {};
            if (!NetComm::ReadLanGame(i, settings, track, sizeof track, nullptr))
                continue;
            // Games with a ping of 9999 or more are left out; 9998 is still listed.
            if (settings.I16(S::kLanPing) >= 9999)
                continue;
            // The row's name is the game's index in the LAN list, such as "4", and
            // Options_MPGameInfo::Update turns it back into a number to read that game. The row
            // number wouldn't do, since skipped games make the two differ.
            char name[16];
            std::snprintf(name, sizeof name, "%d", i);
            InsertRow(BuildRowText(settings, track).c_str(), nullptr, name, kRowFonts,
                      static_cast<int>(std::size(kRowFonts)), kCellFonts, static_cast<int>(std::size(kCellFonts)),
                      nullptr, false);
            ++added;
        }
    }
    // The search uses the whole row text, which includes the players and the ping. SelectRow is
    // given a position one above the found index, so index 0 is passed as 1.
    if (!remembered.empty()) {
        int index = -1;
        if (FindRow(remembered.c_str(), &index))
            SelectRow(index + 1, false);
    }
    if (added > 0) {
        SetSelectMode(true);
        return;
    }
    // The message row is no game, so selecting is switched off for it.
    SetSelectMode(false);
    // Two tabs leave both symbol cells empty and put the message in the name column.
    std::string row = "\t\t";
    row += Dictionary::Translate(searching ? "SEARCHING..." : "NO GAMES AVAILABLE");
    AddRow(row.c_str());
}

// ---- Options_MPSortButton ----

int Options_MPSortButton::ColumnOf(const char* id)
{
    // The position in this table is the sort method passed to NetComm, so the order matters:
    // "ping" in any letter case gives 1. A null or unknown id gives -1.
    static const char* const kColumns[] = {"GAME NAME", "PING", "TRACK", "PLAYERS"};
    for (int i = 0; i < 4; ++i)
        if (id && strcasecmp(id, kColumns[i]) == 0)
            return i;
    return -1;
}

int Options_MPSortButton::OnPressHook()
{
    gLastSortButton = this;
    // The caption's key is compared, not its shown text, so the match doesn't depend on the
    // player's language.
    const int column = ColumnOf(GetCaption1().GetKey());
    if (column >= 0)
        NetComm::SetLanSortMethod(column, true, true);
    return 0;
}

void Options_MPSortButton::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    // Worked out anew at each draw, which is how a button loses its highlight after another was
    // pressed.
    SetSelected(gLastSortButton == this);
    Options_Screens* screens = GetScreens();
    if (!screens)
        return;
    const char* text = GetCaption1().GetText();
    const char* font = GetFont1Name();
    float w = 0.0f, h = 0.0f;
    screens->MeasureText(font && *font ? font : nullptr, text, &w, &h);
    screens->DrawText(font && *font ? font : nullptr, text, static_cast<float>(GetLeft()), static_cast<float>(GetTop()));
    // The bounds are only ever widened, so what the caller has already gathered in them is kept.
    boundLeft = std::min(boundLeft, GetLeft());
    boundTop = std::min(boundTop, GetTop());
    boundRight = std::max(boundRight, GetLeft() + static_cast<int32_t>(w));
    boundBottom = std::max(boundBottom, GetTop() + static_cast<int32_t>(h));
}

Options_MPSortButton* Options_MPSortButton::GetLastPressed() { return gLastSortButton; }
// After this no sort button draws as selected until one is pressed.
void Options_MPSortButton::ResetLastPressed() { gLastSortButton = nullptr; }

// ---- Options_MPGameInfo ----

Options_MPGameInfo::Options_MPGameInfo() : Options_Text(1, -1)
{
    // DrawContent picks labels by their Label value, so the order here must match that enum.
    static const char* const kLabels[kLabelCount] = {
        "PRACTICE 2", "QUALIFYING", "RACE LENGTH", "LAPS", "DIFFICULTY", "FORCED COCKPIT VIEW", "TIRE WEAR",
        "FUEL USE", "MECHANICAL FAILURES", "DAMAGE SENSITIVITY", "FLAG RULES", "DATA RATE", "WEATHER", "RACE FORMAT"};
    for (int i = 0; i < kLabelCount; ++i)
        labels[i].SetKey(kLabels[i]);
}

void Options_MPGameInfo::OnPageEnter()
{
    Options_Text::OnPageEnter();
    // Update leaves the values alone when no game is selected. Without this clearing, the rules of
    // a game from the last visit would still show.
    for (DictString& value : values)
        value.Clear();
}

void Options_MPGameInfo::SetYesNo(Value value, int flag) { values[value].SetKey(flag ? "YES" : "NO"); }

// An index outside the table leaves the value as it was: with three ids, 0 to 2 set a text and 3
// changes nothing.
void Options_MPGameInfo::SetChoice(Value value, int index, const char* const* ids, int count)
{
    if (index >= 0 && index < count)
        values[value].SetKey(ids[index]);
}

void Options_MPGameInfo::SetNumber(Value value, const char* format, int number)
{
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    values[value].SetPlainText(text);
}

// Fills in the values that LAN and lobby games share. The race format is missing here because each
// caller derives it from its own data.
void Options_MPGameInfo::ShowRules(const Rules& r)
{
    SetYesNo(vPractice2, r.practice2);
    SetYesNo(vQualifying, r.qualifying);
    char text[96];
    // Laps win over time: 20 laps show as 20 and the word for laps, while 0 laps with 30 minutes
    // show as 30 and the word for minutes.
    if (r.raceLaps != 0)
        std::snprintf(text, sizeof text, "%d %s", r.raceLaps, Dictionary::Translate("LAPS"));
    else
        std::snprintf(text, sizeof text, "%d %s", r.raceMinutes, Dictionary::Translate("MINUTES"));
    values[vRaceLength].SetPlainText(text);
    static const char* const kDifficulty[] = {"NOVICE", "SEMI-PRO", "PRO"};
    // This flag replaces the difficulty text, whatever the difficulty index holds.
    if (r.velto)
        values[vDifficulty].SetKey("VELTO\x99");
    else
        SetChoice(vDifficulty, r.difficulty, kDifficulty, 3);
    SetYesNo(vForcedCockpitView, r.cockpit);
    SetNumber(vTireWear, "%dx", r.tireWear);
    SetNumber(vFuelUse, "%dx", r.fuelUse);
    static const char* const kFailures[] = {"OFF", "NORMAL", "SEASON"};
    SetChoice(vMechanicalFailures, r.failures, kFailures, 3);
    SetNumber(vDamageSensitivity, "%d%%", r.damage);
    static const char* const kFlags[] = {"NONE", "BLACK ONLY", "FULL"};
    SetChoice(vFlagRules, r.flagRules, kFlags, 3);
    static const char* const kWeather[] = {"RANDOM", "DRY", "RAIN", "MONSOON"};
    SetChoice(vWeather, r.weather, kWeather, 4);
    static const char* const kRates[] = {"MODEM 28k", "MODEM 56k", "ISDN", "CABLE DSL", "LAN"};
    SetChoice(vDataRate, r.dataRate, kRates, 5);
}

void Options_MPGameInfo::ShowLanGame(const NetSessionSettings& s)
{
    // A lap count below 1, negative ones included, is passed as 0, which makes ShowRules show the
    // minutes.
    const int laps = s.I32(S::kRaceDistanceInLaps);
    // The values are matched to the members of Rules by position alone, here and in Update, so a
    // change to that struct's order must be made in both lists.
    Rules rules{s.U8(S::kArcadeFlag),
                s.U8(S::kRunSessions + S::kPractice2),
                s.U8(S::kRunSessions + S::kQualify),
                laps >= 1 ? laps : 0,
                s.I32(S::kLanRaceMinutes),
                s.U8(S::kDifficulty),
                s.U8(S::kForceCockpitView),
                s.U8(S::kTireWearMultiplier),
                s.U8(S::kFuelMultiplier),
                s.U8(S::kFailureRate),
                s.U8(S::kDamageMultiplier),
                s.U8(S::kFlagRules),
                s.I16(S::kLanConnectionType),
                s.U8(S::kWeather)};
    ShowRules(rules);
    // The first match wins, so the longest format is tested first: a game with qualifying and one
    // race shows "1 RACE", and "TIME TRIAL" appears only when there is no race.
    if (s.U8(S::kRunSessions + S::kSecondRace))
        values[vRaceFormat].SetKey("2 RACE");
    else if (s.U8(S::kRunSessions + S::kRace))
        values[vRaceFormat].SetKey("1 RACE");
    else if (s.U8(S::kRunSessions + S::kQualify))
        values[vRaceFormat].SetKey("TIME TRIAL");
    else
        values[vRaceFormat].SetKey("PRACTICE");
}

// Reads the selected game again at each update, so the panel follows the selection without being
// notified. On the page shown after login it comes from the lobby's list, on other pages from the
// LAN list. When no game can be read, the values stay as they are.
void Options_MPGameInfo::Update()
{
    Options_Text::Update();
    const std::string& lobbyPage = NetComm::EditCompetition().pageAfterLogin;
    if (std::strcmp(CurrentPage(), lobbyPage.c_str()) == 0) {
        Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered();
        if (!list)
            return;
        const auto* row = dynamic_cast<const Options_OnlineGameList_Item*>(list->GetSelectedRow());
        // Without a selected row the lookup uses id 0, and a failed lookup ends the update.
        const GameInfo* game = NetComm::GetLobby().FindGame(row ? static_cast<uint32_t>(row->GetId()) : 0u);
        if (!game)
            return;
        Rules rules{game->arcadeVariant, game->runPractice2, game->runQualify, game->raceLaps, game->raceLength,
                    game->difficulty, game->forceCockpit, game->tyreWear, game->fuelUse, game->failures,
                    game->damage, game->flagRules, game->connectionType, game->weather};
        ShowRules(rules);
        values[vRaceFormat].SetKey(game->runSecondRace ? "2 RACE" : "1 RACE");
        return;
    }
    auto* list = dynamic_cast<Options_ScrollingSelect*>(Options_Screens::FindUniqueGizmo(Options_MultiGameList::kTypeName));
    const char* name = list ? list->GetSelectedName() : nullptr;
    // An empty name has to stop here: atoi would make it 0 and the panel would show the first LAN
    // game.
    if (!name || !*name)
        return;
    NetSessionSettings settings;
    char track[Options_MultiGameList::kTrackBufferSize] = {};
    if (!NetComm::ReadLanGame(std::atoi(name), settings, track, sizeof track, nullptr))
        return;
    ShowLanGame(settings);
}

void Options_MPGameInfo::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                     int32_t& boundRight)
{
    Options_Screens* screens = GetScreens();
    if (!screens)
        return;
    // Points 0 and 1 are where the two columns start, relative to the box. Point 2 is no position:
    // its x is the gap between label and value, its y the distance between rows. A missing point
    // counts as 0.
    int x[3] = {}, y[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!GetOffsetPoint(i, x[i], y[i]))
            x[i] = y[i] = 0;
    const char* font1 = GetFont1Name();
    const char* font2 = GetFont2Name();
    auto fontOf = [](const char* font) { return font && *font ? font : nullptr; };
    struct Row {
        Label label;
        Value value;
    };
    static const Row kColumnA[] = {{kRaceFormat, vRaceFormat}, {kPractice2, vPractice2},
                                   {kQualifying, vQualifying}, {kRaceLength, vRaceLength},
                                   {kDifficulty, vDifficulty}, {kForcedCockpitView, vForcedCockpitView}};
    static const Row kColumnB[] = {{kTireWear, vTireWear},
                                   {kFuelUse, vFuelUse},
                                   {kMechanicalFailures, vMechanicalFailures},
                                   {kDamageSensitivity, vDamageSensitivity},
                                   {kFlagRules, vFlagRules},
                                   {kDataRate, vDataRate},
                                   {kWeather, vWeather}};
    // Labels end at columnX and values start x[2] to its right. With columnX 300, a label 80 wide
    // and a gap of 10, the label starts at 220 and the value at 310. The bounds grow with each
    // row.
    auto drawColumn = [&](const Row* rows, int count, int columnX, int rowY) {
        for (int i = 0; i < count; ++i) {
            const char* label = labels[rows[i].label].GetText();
            float w = 0.0f, h = 0.0f;
            screens->MeasureText(fontOf(font1), label, &w, &h);
            screens->DrawText(fontOf(font1), label, static_cast<float>(columnX) - w, static_cast<float>(rowY));
            boundLeft = std::min(boundLeft, columnX - static_cast<int32_t>(w));
            const char* value = values[rows[i].value].GetText();
            float vw = 0.0f, vh = 0.0f;
            screens->MeasureText(fontOf(font2), value, &vw, &vh);
            screens->DrawText(fontOf(font2), value, static_cast<float>(columnX + x[2]), static_cast<float>(rowY));
            boundRight = std::max(boundRight, columnX + x[2] + static_cast<int32_t>(vw));
            boundTop = std::min(boundTop, rowY);
            boundBottom = std::max(boundBottom, rowY + static_cast<int32_t>(std::max(h, vh)));
            rowY += y[2];
        }
    };
    drawColumn(kColumnA, static_cast<int>(std::size(kColumnA)), GetLeft() + x[0], GetTop() + y[0]);
    drawColumn(kColumnB, static_cast<int>(std::size(kColumnB)), GetLeft() + x[1], GetTop() + y[1]);
}

// ---- Options_ServerFilter ----

Options_ServerFilter::Options_ServerFilter() : Options_SBSpinBox(542) { ServerFilters().push_back(this); }

Options_ServerFilter::~Options_ServerFilter()
{
    auto& filters = ServerFilters();
    filters.erase(std::remove(filters.begin(), filters.end(), this), filters.end());
    // The ping limit is held outside this gizmo, so it is reset here; otherwise it would go on
    // hiding games after its control is gone.
    if (kind == -1)
        SetMaxPingFilter(0);
}

// The gizmo's name is a number that picks the kind, and for 0 to 7 also the slot in the request
// filter. Value 0 stands for "ANY" in each handled kind.
void Options_ServerFilter::Init()
{
    Options_SpinBox::Init();
    ClearTextItems();
    kind = std::atoi(GetName());
    value = 0;
    // The spin box works directly on this member, so value holds the choice without a copy back.
    BindSetting(&value);
    SetRange(0, 0);
    SetSteps(1, 1);
    switch (kind) {
    case 0: {
        AddTextItem("ANY", 0, false);
        const ConfigNode* classes = gGameDatabase.Find("SpecialClassesShort");
        // An item is added even when its entry is missing, so that the texts keep matching the
        // range 0 to 3.
        for (int i = 0; i < 3; ++i) {
            const ConfigNode* entry = classes ? classes->GetChild(i) : nullptr;
            AddTextItem(entry ? entry->GetName() : "", 0, true);
        }
        SetRange(0, 3);
        break;
    }
    case 1:
        for (const char* id : {"ANY", "NOVICE", "SEMI-PRO", "PRO"})
            AddTextItem(id, 0, false);
        SetRange(0, 3);
        break;
    case 2:
        AddTextItem("ANY", 0, false);
        // The loop starts at 1 after "ANY", so the item's position equals the session type and can
        // be sent unchanged.
        for (int type = 1; type <= 8; ++type) {
            const char* name = GetSessionName(type, false, false);
            AddTextItem(name ? name : "", 0, true);
        }
        SetRange(0, 8);
        break;
    case 6:
    case 7:
        for (const char* id : {"ANY", "NO", "YES"})
            AddTextItem(id, 0, false);
        SetRange(0, 2);
        break;
    case -1:
        // Only 0 has a text item in the numeric kinds; SyncFromData writes the other values as
        // numbers.
        AddTextItem("ANY", 0, false);
        SetRange(0, 600);
        break;
    case 3:
    case 4:
    case 5:
        AddTextItem("ANY", 0, false);
        SetRange(0, 51);
        break;
    default:
        // Unbinding makes SyncFromData stop after its base part for a kind not handled above.
        BindSetting(nullptr);
        break;
    }
    SyncFromData();
}

void Options_ServerFilter::SyncFromData()
{
    // The base class goes first because the number written below replaces its text. At 0 nothing
    // is written, so "ANY" stays.
    Options_SBSpinBox::SyncFromData();
    if (!GetBoundSetting())
        return;
    char text[16];
    if ((kind == 3 || kind == 5 || kind == -1) && value >= 1) {
        std::snprintf(text, sizeof text, "%d", value);
        // Kind 4 below is shifted by one because 0 is taken by "ANY": value 1 shows "0" and 51
        // shows "50".
        SetText(text);
    } else if (kind == 4 && value > 0) {
        std::snprintf(text, sizeof text, "%d", value - 1);
        SetText(text);
    }
    // The ping limit works as soon as it changes, without the apply button.
    if (kind == -1)
        SetMaxPingFilter(value);
}

// The ping filter moves through kPingSteps, the other kinds by the spin box's own step. A value
// between two steps goes to the nearest one in the chosen direction: with steps at 50 and 100, 70
// goes up to 100 or down to 50. At either end it stays put.
void Options_ServerFilter::StepValue(int direction)
{
    if (kind != -1) {
        Options_SBSpinBox::StepValue(direction);
        SyncFromData();
        return;
    }
    const int* begin = std::begin(kPingSteps);
    const int* end = std::end(kPingSteps);
    // This needs steps in rising order and a first step not above the value, or the pointer would
    // fall before the table.
    const int* at = std::upper_bound(begin, end, value) - 1; // the step at or below the value
    if (direction == 1)
        value = at + 1 < end ? at[1] : at[0];
    else if (at[0] < value)
        value = at[0];
    else
        value = at > begin ? at[-1] : at[0];
    SyncFromData();
}

int Options_ServerFilterReset::OnReleaseHook()
{
    ResetServerFilters();
    return 0;
}

int Options_ServerFilterApply::OnReleaseHook()
{
    ApplyServerFilters();
    return 0;
}

// Changes only the controls and, through SyncFromData, the ping limit. The request filter keeps
// its old contents until ApplyServerFilters runs.
void ResetServerFilters()
{
    for (Options_ServerFilter* filter : ServerFilters()) {
        filter->SetValue(0);
        filter->SyncFromData();
    }
    if (auto* input = dynamic_cast<Options_TextInputBox*>(MpbrowserGizmo("APP_ServerFilterNameInput")))
        input->SetText("");
}

// Copies the controls into the lasting request filter, then asks the master server for a new list.
void ApplyServerFilters()
{
    MasterServerConnection* connection = NetComm::GetLobby().GetConnection();
    GameListFilter& filter = GetServerListFilter();
    for (Options_ServerFilter* gizmo : ServerFilters()) {
        const int kind = gizmo->GetKind();
        const int value = gizmo->GetValue();
        // The maximum ping is applied by the list itself; the request has no slot for it.
        if (kind < 0 || kind > 7)
            continue;
        // The filter outlives this call, so "ANY" has to clear its slot, or the value from the
        // last use would still be sent.
        if (value == 0) {
            filter.ClearPresent(kind);
            continue;
        }
        uint32_t sent = 0;
        // Turns the control's value into the one sent. Kinds 1 and 4 drop the place taken by
        // "ANY", so "NOVICE" goes from 1 to 0. For kinds 6 and 7, "NO" is 1 and sent as 0, "YES"
        // is 2 and sent as 1.
        switch (kind) {
        case 0: sent = 0; break;
        case 1:
        case 4: sent = static_cast<uint32_t>(value - 1); break;
        case 6:
        case 7: sent = value == 2 ? 1u : 0u; break;
        default: sent = static_cast<uint32_t>(value); break;
        }
        filter.SetValue(kind, sent);
        filter.SetPresent(kind);
    }
    const std::string name = NameFilterText();
    if (!name.empty()) {
        filter.SetName(name);
        filter.SetPresent(GameListFilter::kNameSlot);
    } else {
        filter.SetName("");
        filter.ClearPresent(GameListFilter::kNameSlot);
    }
    // The rows go even without a connection, since they were fetched under the previous filter.
    NetComm::ClearGameRows();
    if (!connection)
        return;
    // The filter must be set before the request that is to use it.
    connection->SetGameListFilter(filter);
    connection->RequestGameList();
}

GameListFilter& GetServerListFilter()
{
    // One object for the whole run, handed out by reference, so changes last from one call to the
    // next.
    static GameListFilter filter;
    return filter;
}

// ---- The pages of a joined session ----

void LeaveMultiplayerSession()
{
    NetComm::Close();
    gDynMan.ReleaseAllSlots();
    MpbrowserGoBack();
    if (NetComm::IsInternetGame())
        NetComm::GetLobby().KeepLobbyConnected();
    // The page is read after going back, so the test is about the page returned to, not the one
    // left. Elsewhere than on this page, the old rows are dropped and a new list is requested if
    // there is a connection.
    if (std::strcmp(CurrentPage(), "SUMMARY_MPLIST") != 0) {
        NetComm::ClearGameRows();
        if (MasterServerConnection* connection = NetComm::GetLobby().GetConnection())
            connection->RequestGameList();
    }
}

// Decides whether the button steps up in the class grid, goes back a page or leaves the session.
// Only a client in game mode 5 can leave the session here; for others it just moves between pages.
int Options_MPLeaveClientCarSelectButton::OnReleaseHook()
{
    const int classes = SelectionClassCount();
    const bool onClassPage = std::strcmp(CurrentPage(), "PAGE_SELECT_CLASS") == 0;
    if (gPlayerFile.GetGameMode() != 5 || NetComm::IsHost()) {
        if (ClassBrowserOn() && onClassPage) {
            // The grid uses the press while it shows a sub-level, and the page is left only from
            // its top level.
            if (MpbrowserGizmo("CLASSGRID") && !ClassGridStepUp())
                MpbrowserGoBack();
            return 0;
        }
        MpbrowserGoBack();
        return 0;
    }
    if (classes > 1) {
        // With several classes to choose from, the class page is the last stop before leaving:
        // other pages go back, and this one leaves the session unless the grid can still step up.
        if (!onClassPage)
            MpbrowserGoBack();
        else if (!(ClassBrowserOn() && ClassGridStepUp()))
            LeaveMultiplayerSession();
    } else if (classes == 1) {
        // With a single class, going back makes sense only from the driver page and with at least
        // two vehicles to choose from. With three vehicles the press goes back from there; with
        // one it leaves the session.
        if (FirstClassVehicleCount() < 2 || std::strcmp(CurrentPage(), "MPJOIN_PAGE_SELECT_DRIVER_PYLOX") != 0)
            LeaveMultiplayerSession();
        else
            MpbrowserGoBack();
    }
    return 0;
}

} // namespace tarn
