// Multiplayer settings summaries, the online game's rules and the session start times.
#include "App/Source/Menu/settingsummary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Menu/drawbounds.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingboxes.h"
#include "Net/netcomm.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {
// The client pages' lists of the host's settings.
constexpr int32_t kClientDifficultyList = 15;
constexpr int32_t kClientRulesList = 16;

// Type indexes of the multiplayer summary.
constexpr int32_t kFirstAid = 961; // the eleven aids, 961 to 971
// The aids' type indexes run without a gap, so subtracting kFirstAid gives the aid's number: 963
// is aid 2. An index added inside this range would be read as an aid.
constexpr int32_t kLastAid = 971;
constexpr int32_t kAIStrength = 973;
constexpr int32_t kAIAggression = 974;
constexpr int32_t kDamage = 975;
constexpr int32_t kFlagRules = 976;
constexpr int32_t kFuelUsage = 977;
constexpr int32_t kTyreWear = 978;
constexpr int32_t kFailures = 979;
constexpr int32_t kDataRate = 980;
constexpr int32_t kNumAI = 981;
constexpr int32_t kWeather = 982;
constexpr int32_t kRaceLength = 983;

// Type indexes of the online rules.
constexpr int32_t kOnlineRaceLength = 987;
// These indexes must stay apart from the summary's own, since the helpers below tell the two sets
// apart by number alone.
constexpr int32_t kOnlineCollisions = 988;
constexpr int32_t kOnlineDataRate = 989;
constexpr int32_t kOnlineWeather = 990;
constexpr int32_t kOnlineTyreWear = 991;
constexpr int32_t kOnlineFuelUsage = 992;
constexpr int32_t kOnlineFlagRules = 993;
constexpr int32_t kOnlineFailures = 994;

// Serves both the profile's multiplayer weather and the weather of a listed online game, so both
// must use the same codes. A code outside 0 to 3 gives dots.
const char* WeatherText(int weather)
{
    switch (weather) {
    case 0: return "Changeable";
    case 1: return "Dry";
    case 2: return "Raining";
    case 3: return "Monsoon";
    default: return "...";
    }
}

// Takes the connection code from an online game's record. An unlisted code still gives a text, so
// callers can assign the result without a check.
const char* ConnectionText(int type)
{
    switch (type) {
    case 0: return "28k";
    case 1: return "56k";
    case 2: return "ISDN";
    case 3: return "Cable/DSL";
    case 4: return "LAN";
    default: return "Unknown";
    }
}

// Pairs the summary's and the online rules' indexes for the same setting, so both classes get the
// same two choice texts.
bool IsMultiplierType(int32_t typeIndex)
{
    return typeIndex == kFuelUsage || typeIndex == kTyreWear || typeIndex == kOnlineTyreWear ||
           typeIndex == kOnlineFuelUsage;
}
bool IsFlagRulesType(int32_t typeIndex) { return typeIndex == kFlagRules || typeIndex == kOnlineFlagRules; }
bool IsFailuresType(int32_t typeIndex) { return typeIndex == kFailures || typeIndex == kOnlineFailures; }

// The order of the texts is their meaning: ShowChoice uses the setting's value as the position, so
// flag rules 1 reads "Black Only". Reordering a list here would change what the stored values
// display. The last pair also goes to types whose Update writes the text directly and does not use
// it.
void AddChoicesFor(Options_BaseGizmo& gizmo, int32_t typeIndex)
{
    if (IsMultiplierType(typeIndex))
        gizmo.AddTextItems({"OFF", "Normal"});
    else if (IsFlagRulesType(typeIndex))
        gizmo.AddTextItems({"None", "Black Only", "Full"});
    else if (IsFailuresType(typeIndex))
        gizmo.AddTextItems({"OFF", "Normal", "Season"});
    else
        gizmo.AddTextItems({"Allowed", "Disallowed"});
}

PlayerFile& Profile() { return gPlayerFile; }
} // namespace

// ---- Options_MPSettingsDisplay ----

void Options_MPSettingsDisplay::Init()
{
    Options_Text::Init();
    // Each display joins both client lists, whatever its type, because the two pages show the
    // host's settings from separate lists.
    AddToSettingsList(this, kClientDifficultyList);
    AddToSettingsList(this, kClientRulesList);
}

// n is a position in the texts the derived class's constructor added through AddChoicesFor, so it
// counts from 0.
void Options_MPSettingsDisplay::ShowChoice(int n) { valueText.Assign(GetTextItem(n)); }

// Values 0 and 1 use the first two choice texts, "OFF" and "Normal"; other values are written as a
// factor, so 3 becomes "3x". It relies on the type having been given the multiplier texts.
void Options_MPSettingsDisplay::ShowMultiplier(int value)
{
    if (value == 0 || value == 1) {
        ShowChoice(value);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%dx", value);
    valueText.Assign(text);
}

void Options_MPSettingsDisplay::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                            int32_t& boundRight)
{
    // Done before the early returns, so the gizmo's own rectangle is reported even when no text is
    // drawn.
    ReportOwnRect(*this, boundTop, boundBottom, boundLeft, boundRight);
    if (!screens)
        return;
    const char* value = valueText.CStr();
    float width = 0.0f, height = 0.0f;
    int x = 0, y = 0;
    if (value && *value) {
        // The value starts at the gizmo's left edge unless offset point 0 lies further right. Only
        // the point's x counts; the text stays at the top edge.
        int valueX = left;
        if (GetOffsetPoint(0, x, y) && x > valueX)
            valueX = x;
        screens->DrawText(GetFont2Name(), value, static_cast<float>(valueX), static_cast<float>(top));
        // The bounds grow only when the text could be measured, and through max, so what was
        // reported earlier is not shrunk.
        if (screens->MeasureText(GetFont2Name(), value, &width, &height)) {
            boundRight = std::max(boundRight, valueX + static_cast<int32_t>(width));
            boundBottom = std::max(boundBottom, top + static_cast<int32_t>(height));
        }
    }
    const char* caption = caption1.GetText();
    if (!caption || !*caption)
        return;
    // The value's measurement used the same variables. Clearing them keeps its width out of the
    // caption's position if the caption cannot be measured.
    width = height = 0.0f;
    screens->MeasureText(GetFont1Name(), caption, &width, &height);
    int captionX = left, captionY = top;
    // Offset point 2 is the caption's right end, so the width is taken off: x 300 and width 80
    // start the text at 220. Without it, point 1 serves as the left end, but only if it lies right
    // of the gizmo's edge. Otherwise the caption starts at the top left corner.
    if (GetOffsetPoint(2, x, y)) {
        captionX = x - static_cast<int>(width);
        captionY = y;
    } else if (GetOffsetPoint(1, x, y) && x > left) {
        captionX = x;
        captionY = y;
    }
    screens->DrawText(GetFont1Name(), caption, static_cast<float>(captionX), static_cast<float>(captionY));
    // A right-aligned caption can begin left of the gizmo, so the left and top bounds must be
    // widened here too, which the value did not need.
    boundLeft = std::min(boundLeft, captionX);
    boundTop = std::min(boundTop, captionY);
    boundRight = std::max(boundRight, captionX + static_cast<int32_t>(width));
    boundBottom = std::max(boundBottom, captionY + static_cast<int32_t>(height));
}

// ---- Options_MultiplayerSettings ----

Options_MultiplayerSettings::Options_MultiplayerSettings(int32_t typeIndex) : Options_MPSettingsDisplay(typeIndex)
{
    // typeIndex here is the constructor's parameter. The texts have to be in place before the
    // first Update, which picks among them by position.
    AddChoicesFor(*this, typeIndex);
}

// Rebuilds the text from the player profile on each call. Fields kept per mode are read from the
// multiplayer record, whichever mode is current.
void Options_MultiplayerSettings::Update()
{
    PlayerFile& file = Profile();
    char text[32];
    if (typeIndex >= kFirstAid && typeIndex <= kLastAid) {
        // A non-zero aid is allowed and maps to text 0, "Allowed"; zero maps to text 1,
        // "Disallowed". The position is thus the reverse of the stored flag.
        ShowChoice(file.GetDrivingAid(typeIndex - kFirstAid) != 0 ? 0 : 1);
        return;
    }
    switch (typeIndex) {
    case kAIStrength:
    case kAIAggression: valueText.Assign("---"); break;
    case kDamage:
        // The damage value is printed as it stands, so 50 reads "50%", unlike the race length
        // below, which is scaled first.
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(file.Mode(pf::DamageMultiplier, kModeMultiplayer).Get()));
        valueText.Assign(text);
        break;
    case kFlagRules:
        // There are three flag rule texts, so the value is held to 0 to 2: a stored 3 shows
        // "Full".
        ShowChoice(std::clamp(static_cast<int>(file.Mode(pf::FlagRules, kModeMultiplayer).Get()), 0, 2));
        break;
    case kFuelUsage: ShowMultiplier(file.Mode(pf::FuelConsumptionMultiplier, kModeMultiplayer).Get()); break;
    case kTyreWear: ShowMultiplier(file.Mode(pf::TireWearMultiplier, kModeMultiplayer).Get()); break;
    case kFailures: ShowChoice(static_cast<int>(file.Mode(pf::FailureRate, kModeMultiplayer).Get())); break;
    // The data rate is read without a mode, unlike its neighbours.
    case kDataRate:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(file[pf::NetDataRateMax].Get()));
        valueText.Assign(text);
        break;
    case kNumAI:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(file.Mode(pf::Opponents, kModeMultiplayer).Get()));
        valueText.Assign(text);
        break;
    case kWeather: valueText.Assign(WeatherText(file.Mode(pf::Weather, kModeMultiplayer).Get())); break;
    case kRaceLength:
        // Race length is held as a fraction, so 0.5 is multiplied up and shown as "50%".
        std::snprintf(text, sizeof text, "%0.0f%%", file.Mode(pf::RaceLength, kModeMultiplayer).Get() * 100.0f);
        valueText.Assign(text);
        break;
    default: break;
    }
}

// ---- Options_OnlineRules ----

Options_OnlineRules::Options_OnlineRules(int32_t typeIndex) : Options_MPSettingsDisplay(typeIndex)
{
    AddChoicesFor(*this, typeIndex);
}

// Shows the rules of the game selected in the registered online list. When the lobby finds no such
// game, Show is not called and the previous text stays.
void Options_OnlineRules::Update()
{
    const Options_OnlineGameList* list = Options_OnlineGameList::GetRegistered();
    const int32_t gameId = list ? list->GetSelectedGameId() : 0;
    // The id is raised to at least 0 before the cast, since -1 would otherwise turn into
    // 4294967295 and be looked up as an id.
    if (const GameInfo* game = NetComm::GetLobby().FindGame(static_cast<uint32_t>(std::max(gameId, 0))))
        Show(*game);
}

void Options_OnlineRules::Show(const GameInfo& game)
{
    char text[64];
    switch (typeIndex) {
    case kOnlineRaceLength:
        // A positive length is in minutes and shown as hours and minutes, so 90 gives "1:30".
        // Otherwise the race is run by laps and the lap count is shown.
        if (game.raceLength > 0)
            std::snprintf(text, sizeof text, "%d:%.02d", game.raceLength / 60, game.raceLength % 60);
        else
            std::snprintf(text, sizeof text, "%d %s", game.raceLaps, Dictionary::Translate("laps"));
        valueText.Assign(text);
        break;
    case kOnlineCollisions: valueText.Assign("..."); break;
    case kOnlineDataRate: valueText.Assign(ConnectionText(game.connectionType)); break;
    case kOnlineWeather: valueText.Assign(WeatherText(game.weather)); break;
    case kOnlineTyreWear: ShowMultiplier(game.tyreWear); break;
    case kOnlineFuelUsage: ShowMultiplier(game.fuelUse); break;
    // Values above 2 are shown as the last text, "Full".
    case kOnlineFlagRules: ShowChoice(std::min<int>(game.flagRules, 2)); break;
    case kOnlineFailures: ShowChoice(game.failures); break;
    default: ShowChoice(0); break; // the aids: every online game allows them
    }
}

// ---- Options_ReplayText ----

namespace {
// How long the split line shows the gap after a timing point.
constexpr float kSplitShown = 4.0f;
// The finish line's timing state once a lap is being timed.
constexpr int32_t kLapTimed = 2;

// The time a car set at a timing point: 0 its best lap, 1 and 2 its best splits.
float StoredSplit(const RaceStatus& status, int32_t point)
{
    // The point numbers match the positions of the 690 texts, so one number picks both the time
    // and its label.
    switch (point) {
    case 0: return status.bestLap;
    case 1: return status.bestSplit1;
    case 2: return status.bestSplit2;
    default: return -1.0f;
    }
}

// "mm:ss.sss" of a time without its sign.
std::string SplitTime(float seconds)
{
    const float t = std::fabs(seconds);
    // A time that is infinite or not a number cannot be turned into minutes, so it is shown as
    // zero.
    if (!std::isfinite(t))
        return "00:00.000";
    // The cap of 3.6e7 seconds, 600000 minutes, keeps the conversion within int. For 83.456
    // seconds this gives 1 minute, leaving 23.456, and the result is "01:23.456".
    const int minutes = static_cast<int>(std::min(t, 3.6e7f) / 60.0f);
    char text[48];
    std::snprintf(text, sizeof text, "%.2d:%06.3f", minutes, static_cast<double>(t - 60.0f * minutes));
    return text;
}
} // namespace

Options_ReplayText::Options_ReplayText(int32_t typeIndex) : Options_Text(1, -1), typeIndex(typeIndex)
{
    // Type 596 uses the replay mode as the position in its list, and type 690 uses the timing
    // point, with position 3 for a fastest lap. Neither list can be reordered alone.
    if (typeIndex == 596)
        AddTextItems({"Begin", "End", "Reverse scan fast", "Reverse scan", "PlayBackwards", "Stop", "Play",
                      "Forward scan", "Forward scan fast", "Drop bookmark", "Remove bookmark"});
    else if (typeIndex == 690)
        AddTextItems({"FINISH  ", "SECTOR 1", "SECTOR 2", "NEW FASTEST LAP"});
}

void Options_ReplayText::Update()
{
    char text[160];
    switch (typeIndex) {
    case 596: SetCaption1Text(GetTextItem(ReplayManager::GetMode())); break;
    case 597: {
        const std::string label = Dictionary::Translate("TIME:");
        // The time is counted from the replay's start: with start 100, time 112.5 and length 60
        // the line ends "12.50 / 60.00".
        std::snprintf(text, sizeof text, "%s %1.2f / %1.2f", label.c_str(),
                      ReplayManager::GetTime() - ReplayManager::GetStartTime(), ReplayManager::GetLength());
        SetCaption1Text(text);
        break;
    }
    case 598:
        std::snprintf(text, sizeof text, "%1.3f", ReplayManager::GetLength());
        SetCaption1Text(text);
        break;
    case 599: {
        const Slot* slot = gDynMan.GetViewedSlot();
        if (!slot) {
            SetCaption1Text("---");
            break;
        }
        const char* name = slot->GetDriver(slot->GetCurrentDriver()).name;
        if (ReplayManager::IsTimeAttackContext()) {
            const std::string label = Dictionary::Translate(slot->IsGhost() ? "Ghost:" : "Player:");
            std::snprintf(text, sizeof text, "%s  %s", label.c_str(), name);
        } else if (ReplayManager::IsDrivingSchoolContext()) {
            std::snprintf(text, sizeof text, "%s", slot->IsGhost() ? Dictionary::Translate("Instructor") : name);
        } else {
            const int32_t position = slot->GetRaceStatus().position;
            // A car without a position yet leaves the caption as it was, since the break skips the
            // assignment below.
            if (position < 1)
                break;
            const std::string label = Dictionary::Translate("P");
            std::snprintf(text, sizeof text, "%s %d  %s", label.c_str(), position, name);
        }
        SetCaption1Text(text);
        break;
    }
    case 600:
        std::snprintf(text, sizeof text, "%.3f", ReplayManager::GetFileVersion());
        SetCaption1Text(text);
        break;
    case 690: UpdateMonitorSplit(); break;
    default: break;
    }
}

// Chooses between four captions for the viewed car: blank, the driver's name before a first lap is
// complete, the gap at the point just passed, or the running time against the leader's next point.
void Options_ReplayText::UpdateMonitorSplit()
{
    const int count = gDynMan.GetActiveCount();
    const Slot* slot = gDynMan.GetViewedSlot();
    if (count <= 0 || !slot) {
        SetCaption1Text("");
        return;
    }
    const RaceStatus& status = slot->GetRaceStatus();
    // A section outside 0 to 2 counts as the finish line, which keeps the point usable for both
    // the texts and the stored times.
    const int32_t point = status.lapSection >= 0 && status.lapSection <= 2 ? status.lapSection : 0;
    const bool finished = status.finishStatus == RaceStatus::kFinished;
    // After the finish, only the finish line's result may still be shown, so a finished car at a
    // split gets a blank line.
    if (slot->HasNoSplits() || (finished && point != 0)) {
        SetCaption1Text("");
        return;
    }
    // The leader is the first active car in position 1. It may be the viewed car itself, or
    // absent, in which case its times count as 0.
    const Slot* leader = nullptr;
    for (int i = 0; i < count && !leader; ++i) {
        const Slot* other = gDynMan.GetListEntry(i);
        if (other && other->GetRaceStatus().position == 1)
            leader = other;
    }
    if (status.laps < 1) {
        SetCaption1Text(Dictionary::Translate(slot->GetDriver(slot->GetCurrentDriver()).name));
        return;
    }
    // The points follow each other as 1, 2, 0: after the second split comes the finish line.
    const int32_t next = point == 2 ? 0 : point + 1;
    // At the finish line the car's own time is the lap just completed, the last of the counted
    // laps; at a split it is the time set there in this lap.
    const float own = point == 0 ? status.GetLapTime(status.laps - 1)
                                 : (point == 1 ? status.lastSplit1 : status.lastSplit2);
    const float leaderAt = leader ? StoredSplit(leader->GetRaceStatus(), point) : 0.0f;
    const float leaderNext = leader ? StoredSplit(leader->GetRaceStatus(), next) : 0.0f;
    const float elapsed = SessionClock::Seconds() - status.lapStartTime;
    char text[160];
    // The gap shows for four seconds after the point. A split at 31 seconds shows while the lap
    // clock is between 31 and 35. The second test covers the finish line, where the clock has
    // restarted and is far below the completed lap's time.
    if ((own < elapsed && elapsed < own + kSplitShown) || elapsed < kSplitShown) {
        const float gap = leaderNext > 0.0f ? own - leaderAt : own;
        // With a leader's time to compare, a zero gap at the finish line means this lap equals the
        // leader's best, as when the leader has just set it. The comparison is exact.
        if (gap == 0.0f && point == 0) {
            std::snprintf(text, sizeof text, "%s  %s", GetTextItem(3), SplitTime(own).c_str());
        } else {
            // SplitTime drops the sign, so it is written separately. An own time of 31.25 against
            // 30.75 at point 1 gives "SECTOR 1   00:30.750   +00:00.500".
            std::snprintf(text, sizeof text, "%s   %s   %c%s", GetTextItem(point), SplitTime(leaderAt).c_str(),
                          gap < 0.0f ? '-' : '+', SplitTime(gap).c_str());
        }
        SetCaption1Text(text);
        return;
    }
    if (status.lapValidity != kLapTimed || finished) {
        SetCaption1Text("");
        return;
    }
    // Between points, the label and the leader's time belong to the point ahead, with the car's
    // running lap time beside them.
    std::snprintf(text, sizeof text, "%s   %s    %s", GetTextItem(next), SplitTime(leaderNext).c_str(),
                  SplitTime(elapsed).c_str());
    SetCaption1Text(text);
}

// ---- Options_TextValueSessionInfo ----

namespace {
// A whole number at text, kept within int; moves text past it. False when there is none.
bool SettingsummaryReadNumber(const char*& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    // strtol leaves end at the start when it finds no digits; text and value are then unchanged,
    // so the caller's defaults hold.
    if (end == text)
        return false;
    value = std::clamp<long>(number, -1000000L, 1000000L);
    text = end;
    return true;
}

// The names are the stems of the configuration keys: kind 3 gives "QualifyStart" and "QualifyDay".
// Other kinds give null, and the caption is left alone.
const char* SessionKeyName(int32_t kind)
{
    switch (kind) {
    case 1: return "Practice1";
    case 2: return "Practice2";
    case 3: return "Qualify";
    case 4: return "Qualify2";
    case 5: return "Warmup";
    case 6: return "Race1";
    case 7: return "Race2";
    default: return nullptr;
    }
}

// The value of a key of a section; null when either is missing.
const char* KeyValue(const ConfigNode* section, const char* key)
{
    const ConfigNode* node = section ? section->FindChild(key) : nullptr;
    return node ? node->GetValue() : nullptr;
}
} // namespace

// Turns a 24-hour start into a 12-hour one: "14:05" gives hour 14 and minute 5, shown as "2:05pm"
// after the day. A missing or unreadable start counts as midnight, and an hour without minutes as
// the full hour.
std::string Options_TextValueSessionInfo::FormatStart(const char* day, const char* start)
{
    long hour = 0, minute = 0;
    const char* cursor = start ? start : "";
    if (SettingsummaryReadNumber(cursor, hour) && *cursor == ':') {
        ++cursor;
        if (!SettingsummaryReadNumber(cursor, minute))
            minute = 0;
    }
    char dayText[32] = {};
    std::snprintf(dayText, sizeof dayText, "%s", day ? day : "");
    const std::string translatedDay = Dictionary::Translate(dayText);
    const char* suffix = Dictionary::Translate(hour < 12 ? "am" : "pm");
    char time[64];
    // Hours 0 and 12 both leave remainder 0 in the division below, so they are written as 12 here:
    // "0:30" becomes "12:30am".
    if (hour == 0 || hour == 12)
        std::snprintf(time, sizeof time, "12:%.2ld%s", minute, suffix);
    else
        std::snprintf(time, sizeof time, "%ld:%.2ld%s", hour % 12, minute, suffix);
    return translatedDay + " - " + time;
}

void Options_TextValueSessionInfo::OnPageEnter()
{
    const char* keyName = SessionKeyName(sessionKind);
    if (!keyName)
        return;
    char startKey[32], dayKey[32];
    std::snprintf(startKey, sizeof startKey, "%sStart", keyName);
    std::snprintf(dayKey, sizeof dayKey, "%sDay", keyName);
    // The season's race overrides the default scoring, key by key.
    const ConfigNode* scoring = gGameDatabase.Find("DefaultScoring");
    const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(nullptr);
    const char* start = KeyValue(race, startKey);
    if (!start)
        start = KeyValue(scoring, startKey);
    // The day falls back separately from the start, so a race that sets only its start time still
    // takes its day from the default scoring.
    const char* day = KeyValue(race, dayKey);
    if (!day)
        day = KeyValue(scoring, dayKey);
    // Without a start time there is nothing to show.
    if (!start)
        return;
    SetCaption1Text(FormatStart(day, start).c_str());
}

} // namespace tarn
