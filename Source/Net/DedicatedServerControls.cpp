// The operator pages' controls and what each does: the set-up, events and settings pages
// that lead to the start, the car filter tree, and the status page with its client rows,
// chat, kick, ban and handicap actions, the ban list and the log. Headless, a dialog is
// its controls' model; every action arrives as a message and is checked before it
// changes anything: a row, a slot or an entry that exists, a number that reads, a text
// that fits.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/GuaranteeTest.h"
#include "Net/NetPlayerInfo.h"
#include "Net/ServerPageIds.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"

namespace tarn {

using namespace page_ids;

namespace {

using Message = DedicatedServer::PageMessage;

std::string DedicatedServerControlsT(const char* text) { return Dictionary::Translate(text); }

std::string Number(int value) { return std::to_string(value); }

std::string Percent(int value) { return std::to_string(value) + "%"; }

// A whole number and nothing else (blanks around it allowed).
bool DedicatedServerControlsReadInt(const std::string& text, int* value)
{
    // strtol skips leading blanks by itself, so " 42 " reads as 42. "42x" and "4 2" stop at a
    // character that is neither blank nor the end and are refused, and an empty field is refused
    // because end never moves past begin.
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol reports an overflow of long only through errno, so errno is cleared first. Otherwise
    // an error left by an earlier call would make a good number look bad.
    errno = 0;
    const long read = std::strtol(begin, &end, 10);
    // The INT_MIN and INT_MAX tests matter where long is wider than int: 3000000000 is a valid
    // 64-bit long but would change its value in the cast. *value is written only on success, so
    // callers can preset a default or keep their old number.
    if (end == begin || errno != 0 || read < INT_MIN || read > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    *value = static_cast<int>(read);
    return true;
}

// A field's text up to its first line break.
std::string FirstLine(const std::string& text)
{
    // Either character counts as a break, so "a\r\nb" gives "a". A text that begins with a break
    // gives an empty string, which callers have to expect.
    const size_t cut = text.find_first_of("\r\n");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

// ---- Set-up page ----
constexpr int kSetUpInternet = 1006;
constexpr int kSetUpDifficulty = 1033;
constexpr int kSetUpVariant = 1034;
constexpr int kSetUpConnection = 1042;
constexpr int kSetUpUpload = 1200;
constexpr int kSetUpUploadText = 1043;
constexpr int kSetUpPlayers = 1201;
constexpr int kSetUpPlayersText = 1036;
constexpr int kSetUpAi = 1202;
constexpr int kSetUpAiText = 1037;
constexpr int kSetUpLiveUpdates = 1008;
constexpr int kSetUpLivePeriod = 1054;
constexpr int kSetUpFtp = 1007;
constexpr int kSetUpFtpPeriod = 1053;
constexpr int kSetUpCompetition = 1044;
constexpr int kSetUpCompetitionId = 1057;
constexpr int kSetUpServerId = 1055;
constexpr int kSetUpResultsIp = 1078;
constexpr int kSetUpResultsPort = 1056;
constexpr int kSetUpPassword = 1079;
constexpr int kSetUpNext = 1;
constexpr int kSetUpExit = 1004;
// The competition's text fields are enabled, disabled and cleared as one group. A field added here
// joins the loops that do so, but its text still has to be filled in FillSetUpPage and
// ShowCompetitionFields.
constexpr int kCompetitionFields[] = {kSetUpCompetitionId, kSetUpServerId, kSetUpResultsIp, kSetUpResultsPort,
                                      kSetUpPassword};

// The index in this table is what Settings::connectionType stores, and the same index picks the
// speed in kConnectionUploads. The two tables must keep the same order and length, with the custom
// entry last at kCustomConnection.
constexpr const char* kConnectionNames[] = {"56K Modem", "ISDN", "Cable/DSL 128 kbit/s upload",
                                            "Cable/DSL 256 kbit/s upload", "LAN", "Custom"};
// Upload speeds in kbit/s, one for each connection name. "Custom" starts at 102, and only that
// choice enables the upload slider to change it.
constexpr int kConnectionUploads[] = {22, 51, 102, 205, 10000, 102};
constexpr int kCustomConnection = 5;
constexpr int kMinUpload = 22;
constexpr int kMaxUpload = 10000;
constexpr int kMinPlayers = 2;
// The slider stops at 25, while SetMaxPlayers accepts up to 103 places when dsfm is set. That is
// why slider positions are clamped separately and the text beside the slider shows the real count:
// 60 places give a slider at 25 and the text "60".
constexpr int kMaxPlayersSlider = 25;
constexpr int kMaxPlayersDsfm = 103;
constexpr int kMaxAiSlider = 25;
constexpr int kMaxArcadeAi = 9;
constexpr size_t kMaxCompetitionPassword = 255;
// A competition reports to the results service's port on NetComm's default results host
// unless told otherwise.
constexpr int kBuiltInResultsPort = 812;
// The arcade mode's name on the page (the feature that brings it is the game's).
constexpr const char* kArcadeName = "KESTRO";
constexpr const char* kArcadeClass = "QRLS_EXTREME";
constexpr const char* kPasswordMissing = "Please provide a password for the competition";

// ---- Events page ----
constexpr int kMaxMovedRows = 256;
// A longer race in laps is stored as kMaxRaceLaps + 1, so 100 is the largest lap count these pages
// keep.
constexpr int kMaxRaceLaps = 99;
constexpr int kMaxRaceMinutes = 120;

// ---- Settings page ----
constexpr int kSettingsRaceName = 1024;
constexpr int kSettingsPassword = 1025;
constexpr int kSettingsFlags = 1028;
constexpr int kSettingsFuel = 1029;
constexpr int kSettingsTires = 1030;
constexpr int kSettingsFailures = 1031;
constexpr int kSettingsWeather = 1032;
constexpr int kSettingsCockpit = 1018;
constexpr int kSettingsDamage = 1199;
constexpr int kSettingsDamageText = 1038;
constexpr int kSettingsAi = 1203;
constexpr int kSettingsAiText = 1039;
constexpr int kSettingsCollisions = 1207;
constexpr int kSettingsClosedQualify = 1208;
constexpr int kSettingsTimetrial = 1209;
constexpr int kSettingsStandingStart = 1206;
constexpr int kSettingsFalseStarts = 1210;
constexpr int kSettingsForcePitstop = 1212;
constexpr int kSettingsSuperPole = 1213;
constexpr int kSettingsAutoShift = 1013;
constexpr int kSettingsAutoClutch = 1014;
constexpr int kSettingsAbs = 1008;
constexpr int kSettingsStability = 1010;
constexpr int kSettingsTraction = 1009;
constexpr int kSettingsStartHour = 1054;
constexpr int kSettingsStart = 1034;
constexpr int kSettingsBack = 1035;
constexpr size_t kMaxRaceName = 24;
constexpr size_t kMaxPassword = 15;
// The last row of the weather list. Row 0 is dry, rows 1 to 10 are 10% to 100% rain, and row 11 is
// changeable. FillSettingsPage and SettingsDialogProc both rely on this layout.
constexpr int kChangeableWeather = 11;

// The aid check boxes with the server's aid number each allows.
struct AidBox {
    int control;
    int aid;
};
// The aid number indexes sessionSettings_.aidAllowed. Numbers 0 to 2 are the ones a difficulty
// level can forbid and the arcade mode forces on; ShowAidChecks treats higher numbers as allowed
// at any level.
constexpr AidBox kAidBoxes[] = {{kSettingsTraction, 0},
                                {kSettingsAbs, 1},
                                {kSettingsStability, 2},
                                {kSettingsAutoShift, 3},
                                {kSettingsAutoClutch, 4}};
constexpr int kAidDriftControl = 11;

// ---- Status page ----
constexpr int kMaxWeight = 150;
constexpr size_t kMaxChatField = 80;
constexpr size_t kMaxSentLine = 1023;
constexpr const char* kStressTest = "/StressTest";
// Start Clients stays off until startClientsWatch_ has passed this value. Moving to the next event
// uses a longer wait than moving to the next session.
constexpr float kNextSessionDelay = 4.0f;
constexpr float kNextEventDelay = 20.0f;
constexpr int kKickReasonNone = 0;

// The labels of the controls that carry one, as the dialogs are made; the pages
// translate them (the car filter, ban list and log windows do not).
struct Label {
    int dialog;
    int control;
    // An empty text still makes the control exist. That matters because SendPageMessage refuses a
    // message for a control that is not in the model yet.
    const char* text;
    bool visible;
};
// CreateDialogControls walks this table once for each dialog. Controls without a row here, such as
// the lists and number fields, come into being when a fill function first calls Control() for
// them, and until then SendPageMessage refuses messages sent to them.
constexpr Label kLabels[] = {
    {DedicatedServer::kDialogSetUp, kSetUpInternet, "Internet Server", true},
    {DedicatedServer::kDialogSetUp, kSetUpDifficulty, "", true},
    {DedicatedServer::kDialogSetUp, kSetUpVariant, "", false},
    {DedicatedServer::kDialogSetUp, kSetUpConnection, "", true},
    {DedicatedServer::kDialogSetUp, kSetUpLiveUpdates, "Live Updates", true},
    {DedicatedServer::kDialogSetUp, kSetUpFtp, "FTP Reporting", true},
    {DedicatedServer::kDialogSetUp, kSetUpNext, "Next", true},
    {DedicatedServer::kDialogSetUp, kSetUpExit, "Exit", true},
    {DedicatedServer::kDialogEvents, kEventsToQueue, ">>", true},
    {DedicatedServer::kDialogEvents, kEventsToAvailable, "<<", true},
    {DedicatedServer::kDialogEvents, kEventsUp, "+", true},
    {DedicatedServer::kDialogEvents, kEventsDown, "-", true},
    {DedicatedServer::kDialogEvents, kEventsPractice1, "Practice 1", true},
    {DedicatedServer::kDialogEvents, kEventsPractice2, "Practice 2*", true},
    {DedicatedServer::kDialogEvents, kEventsQualify, "Qualify", true},
    {DedicatedServer::kDialogEvents, kEventsWarmup, "Warmup*", true},
    {DedicatedServer::kDialogEvents, kEventsRace1, "Race 1", true},
    {DedicatedServer::kDialogEvents, kEventsRace2, "Race 2", true},
    {DedicatedServer::kDialogEvents, kEventsMins, "mins", true},
    {DedicatedServer::kDialogEvents, kEventsLaps, "laps", true},
    {DedicatedServer::kDialogEvents, kEventsClasses, "", false},
    {DedicatedServer::kDialogEvents, kEventsCarFilter, "Car Filter", true},
    {DedicatedServer::kDialogEvents, kEventsBack, "Back", true},
    {DedicatedServer::kDialogEvents, kEventsNext, "Next", true},
    {DedicatedServer::kDialogSettings, kSettingsCockpit, "Force cockpit view", true},
    {DedicatedServer::kDialogSettings, kSettingsCollisions, "Enable collisions", true},
    {DedicatedServer::kDialogSettings, kSettingsClosedQualify, "Closed qualification", true},
    {DedicatedServer::kDialogSettings, kSettingsTimetrial, "Timetrial qualification", true},
    {DedicatedServer::kDialogSettings, kSettingsStandingStart, "Standing start", true},
    {DedicatedServer::kDialogSettings, kSettingsFalseStarts, "Prevent false starts", true},
    {DedicatedServer::kDialogSettings, kSettingsForcePitstop, "Force pitstop", true},
    {DedicatedServer::kDialogSettings, kSettingsSuperPole, "Super pole", true},
    {DedicatedServer::kDialogSettings, kSettingsAutoShift, "Automatic gears", true},
    {DedicatedServer::kDialogSettings, kSettingsAutoClutch, "Automatic clutch", true},
    {DedicatedServer::kDialogSettings, kSettingsAbs, "Anti-lock brakes", true},
    {DedicatedServer::kDialogSettings, kSettingsStability, "Stability help", true},
    {DedicatedServer::kDialogSettings, kSettingsTraction, "Traction control", true},
    {DedicatedServer::kDialogSettings, kSettingsStartHour, "24:00", false},
    {DedicatedServer::kDialogSettings, kSettingsStart, "Start", true},
    {DedicatedServer::kDialogSettings, kSettingsBack, "Back", true},
    {DedicatedServer::kDialogStatus, kStatusChat, "", true},
    {DedicatedServer::kDialogStatus, kStatusSend, "Send", true},
    {DedicatedServer::kDialogStatus, kStatusKick, "Kick", true},
    {DedicatedServer::kDialogStatus, kStatusKickBan, "Kick && Ban", true},
    {DedicatedServer::kDialogStatus, kStatusBans, "Bans...", true},
    {DedicatedServer::kDialogStatus, kStatusApply, "Apply", true},
    {DedicatedServer::kDialogStatus, kStatusApplyAll, "All", true},
    {DedicatedServer::kDialogStatus, kStatusClear, "Clear", true},
    {DedicatedServer::kDialogStatus, kStatusClearAll, "All", true},
    {DedicatedServer::kDialogStatus, kStatusNextSession, "Next Session", true},
    {DedicatedServer::kDialogStatus, kStatusNextEvent, "Next Event", true},
    {DedicatedServer::kDialogStatus, kStatusLog, "Log", true},
    {DedicatedServer::kDialogStatus, kStatusProfilerLog, "Profiler Log", true},
    {DedicatedServer::kDialogStatus, kStatusProfilerReset, "Profiler Reset", true},
    {DedicatedServer::kDialogStatus, kStatusExit, "Exit", true},
    {DedicatedServer::kDialogStatus, kStatusStartClients, "Start Clients", false},
    {DedicatedServer::kDialogStatus, kStatusReconfigure, "Reconfigure (HIDDEN)", false},
    {DedicatedServer::kDialogCarFilter, kOk, "OK", true},
    {DedicatedServer::kDialogBanList, kBanList, "", true},
    {DedicatedServer::kDialogBanList, kBanRemove, "Remove", true},
    {DedicatedServer::kDialogBanList, kOk, "OK", true},
    {DedicatedServer::kDialogLog, kLogText, "", true},
    {DedicatedServer::kDialogLog, kOk, "Close", true},
};

// PumpDialogs creates the dialogs from this list. One that is left out has no entry in the model,
// so SendPageMessage refuses messages for it until some other code touches one of its controls.
constexpr int kDialogs[] = {DedicatedServer::kDialogSetUp,     DedicatedServer::kDialogStatus,
                            DedicatedServer::kDialogEvents,    DedicatedServer::kDialogSettings,
                            DedicatedServer::kDialogCarFilter, DedicatedServer::kDialogClosing,
                            DedicatedServer::kDialogBanList,   DedicatedServer::kDialogLog,
                            DedicatedServer::kDialogInitialising};

// Decides whether a dialog's child controls go through the dictionary. The caption is translated
// for every dialog, whatever this returns.
bool Translated(int dialog)
{
    return dialog != DedicatedServer::kDialogCarFilter && dialog != DedicatedServer::kDialogBanList &&
           dialog != DedicatedServer::kDialogLog;
}

const char* CaptionOf(int dialog)
{
    switch (dialog) {
    case DedicatedServer::kDialogSetUp:
    case DedicatedServer::kDialogEvents: return "Dedicated Server";
    case DedicatedServer::kDialogSettings:
    case DedicatedServer::kDialogStatus: return "Zentra Dedicated Server";
    case DedicatedServer::kDialogCarFilter: return "Car Filter";
    case DedicatedServer::kDialogInitialising: return "Initializing Dedicated Server...";
    case DedicatedServer::kDialogClosing: return "Closing Dedicated Server...";
    case DedicatedServer::kDialogBanList: return "Ban List";
    case DedicatedServer::kDialogLog: return "Log";
    default: return "";
    }
}

// The dialog that shows each page number.
int DialogOfPage(int page)
{
    switch (page) {
    case DedicatedServer::kPageSetUp: return DedicatedServer::kDialogSetUp;
    case DedicatedServer::kPageStatus: return DedicatedServer::kDialogStatus;
    case DedicatedServer::kPageEvents: return DedicatedServer::kDialogEvents;
    case DedicatedServer::kPageSettings: return DedicatedServer::kDialogSettings;
    case DedicatedServer::kPageClosing: return DedicatedServer::kDialogClosing;
    default: return 0;
    }
}

// A race id's short name, "" when the content has none.
std::string ShortNameOf(const std::string& raceId)
{
    char text[80] = {};
    // GetSeasonRaceString returns 0 when the key was found. A failure and an empty id both end as
    // an empty string, which FillEventsPage uses to leave a track out of its lists.
    if (raceId.empty() || RaceSetup::GetSeasonRaceString(text, sizeof text, "TrackNameShort", raceId.c_str()) != 0)
        return std::string();
    return text;
}

// Asks only whether the race has the key; the value is read into a scratch buffer and dropped.
// FillEventsPage uses it for "NonMP", whose mere presence keeps a track off the page.
bool HasSeasonKey(const std::string& raceId, const char* key)
{
    char text[80] = {};
    return RaceSetup::GetSeasonRaceString(text, sizeof text, key, raceId.c_str()) == 0;
}

// Every selected row that exists, in list order, each once.
std::vector<int> SoundRows(const DedicatedServer::PageControl& list)
{
    // The selection comes from a message, so it may hold stale, repeated or unsorted rows. With
    // five items, {3, 1, 3, 9} becomes {1, 3}. MoveRows needs ascending unique rows, or its erase
    // loop would remove the wrong items.
    std::vector<int> rows;
    for (const int row : list.selected)
        if (row >= 0 && row < static_cast<int>(list.items.size()))
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The cut comes after sorting, so the lowest 256 rows are kept and the rest of the selection
    // does not move.
    if (rows.size() > static_cast<size_t>(kMaxMovedRows))
        rows.resize(kMaxMovedRows);
    return rows;
}

// Appends the selected rows to the other list in their list order, then removes them from the
// source. Both lists live in the page model, so the caller must hold pagesMutex_.
void MoveRows(DedicatedServer::PageControl& from, DedicatedServer::PageControl& to)
{
    const std::vector<int> rows = SoundRows(from);
    for (const int row : rows) {
        to.items.push_back(from.items[static_cast<size_t>(row)]);
        to.itemData.push_back(0);
    }
    // Erasing runs from the highest row down, so the rows still to be erased keep their positions.
    // For rows 1 and 3, removing 1 first would shift the old row 3 to 2 and the next erase would
    // hit its neighbour.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        from.items.erase(from.items.begin() + *it);
        // itemData can be shorter than items, so its entry is erased only when there is one.
        if (static_cast<size_t>(*it) < from.itemData.size())
            from.itemData.erase(from.itemData.begin() + *it);
    }
    // The old row numbers point at other items once the rows have gone, so the selection is
    // dropped.
    from.selected.clear();
}

// Looks a player up by node id with a linear walk of the player list. On success the record is in
// out and the result points to it, so it lives as long as the caller's variable. On null, out may
// still hold the last record read and must not be used.
const NetPlayerInfo* FindPlayer(int32_t id, NetPlayerInfo& out)
{
    for (int index = 0; index < NetComm::GetPlayerCount(); ++index) {
        int32_t node = 0;
        if (NetComm::GetPlayerRecord(index, out.Bytes(), node) && node == id)
            return &out;
    }
    return nullptr;
}

} // namespace

// ---- The model ----

DedicatedServer::PageControl& DedicatedServer::Control(int dialog, int control)
{
    // Creates the dialog and the control with default values when they are missing, so a mistyped
    // id quietly adds a new control. The caller must hold pagesMutex_.
    return controls_[dialog][control];
}

// The lookup that never creates anything, for const callers and for tests of whether a control
// exists. The caller must hold pagesMutex_, and the pointer should not be used after the lock is
// released.
const DedicatedServer::PageControl* DedicatedServer::FindControl(int dialog, int control) const
{
    const auto page = controls_.find(dialog);
    if (page == controls_.end())
        return nullptr;
    const auto found = page->second.find(control);
    return found == page->second.end() ? nullptr : &found->second;
}

// Returns a copy taken under the lock, so the caller can go on reading it while another thread
// changes the page. An unknown control gives a default PageControl instead of an error. It takes
// pagesMutex_ itself, so it must not be called with the lock held.
DedicatedServer::PageControl DedicatedServer::GetControl(int dialog, int control) const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    const PageControl* found = FindControl(dialog, control);
    return found ? *found : PageControl{};
}

// A dialog without an entry counts as enabled. The events page gets an entry when the car filter
// opens over it, and its value returns to true when the filter closes.
bool DedicatedServer::IsDialogEnabled(int dialog) const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    const auto found = dialogEnabled_.find(dialog);
    return found == dialogEnabled_.end() || found->second;
}

// A page is visible because it is the current page, while the car filter, ban list, log and
// initialising notice depend on dialogVisible_. A dialog with no entry there is hidden, the
// opposite default to IsDialogEnabled.
bool DedicatedServer::IsDialogVisible(int dialog) const
{
    if (dialog == DialogOfPage(GetCurrentPage()))
        return true;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    const auto found = dialogVisible_.find(dialog);
    return found != dialogVisible_.end() && found->second;
}

std::string DedicatedServer::GetLastMessageBox() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return lastMessageBox_;
}

std::vector<DedicatedServer::CarFilterItem> DedicatedServer::GetCarFilterTree() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return carTree_;
}

// Headless a message box has nobody to click it: it goes to standard error and the trace,
// and the pages keep it for whoever looks.
void DedicatedServer::ShowMessageBox(const char* title, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    TRACE(1, "%s: %s", title, text);
    // The lock is taken only to store the text. A caller that already holds pagesMutex_ would
    // block here, because the mutex is not recursive.
    std::lock_guard<std::mutex> lock(pagesMutex_);
    lastMessageBox_ = std::string(title) + ": " + text;
}

void DedicatedServer::CreateDialogControls(int dialog)
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    // Control number 0 stands for the dialog window itself. Its text is the caption, and messages
    // with control 0 are meant for the window and not for one of its controls.
    PageControl& caption = Control(dialog, 0);
    caption.text = CaptionOf(dialog);
    caption.visible = false;
    for (const Label& label : kLabels) {
        if (label.dialog != dialog)
            continue;
        PageControl& control = Control(dialog, label.control);
        control.text = label.text;
        control.visible = label.visible;
    }
}

void DedicatedServer::TranslateChildText(int dialog)
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    auto page = controls_.find(dialog);
    if (page == controls_.end())
        return;
    for (auto& [id, control] : page->second) {
        // The race length field holds a number, never a text to translate.
        if (dialog == kDialogEvents && id == kEventsRaceLength)
            continue;
        // Captions have id 0 and are translated for every dialog; other texts only where
        // Translated allows it. The translation overwrites the source text, so this should run
        // once for each dialog, which PumpDialogs ensures.
        if (!control.text.empty() && (id == 0 || Translated(dialog)))
            control.text = DedicatedServerControlsT(control.text.c_str());
    }
}

// The window thread makes every dialog once, in the order the pages need them.
void DedicatedServer::PumpDialogs()
{
    for (const int dialog : kDialogs) {
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            // A dialog already in the model is skipped, so running this again does not reset its
            // controls or translate its texts a second time. The lock is released before the two
            // calls below because each of them takes it.
            if (controls_.count(dialog))
                continue;
        }
        CreateDialogControls(dialog);
        TranslateChildText(dialog);
    }
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        dialogVisible_[kDialogInitialising] = NetComm::GetCommandLine().dedicated && userInterface_;
        // The status page starts with an empty chat field, so Send starts disabled. From then on
        // the two change together: the field's change message enables Send for any text, and
        // sending clears the field and disables Send again.
        Control(kDialogStatus, kStatusChatField).text.clear();
        Control(kDialogStatus, kStatusSend).enabled = false;
        Control(kDialogStatus, kStatusWeight).rangeMax = kMaxWeight;
    }
    sessionSettings_.gameDatabase = "DOZ_EDODIDIZ.ODI";
    // The tree is built with every item excluded; the refresh then sets the check states from the
    // server's car selection. The order matters, because the refresh only updates items that
    // already exist.
    BuildCarFilterTree();
    RefreshCarFilterTree();
}

// The single entry for operator actions. It refuses unknown dialogs, missing or disabled controls
// and disabled dialogs, then passes the message to that dialog's handler. The result says whether
// the action was accepted. Handlers still check the message kind and value themselves, because
// this function looks at neither.
bool DedicatedServer::SendPageMessage(int dialog, const PageMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        if (!controls_.count(dialog))
            return false;
        // Messages for the window itself, such as show and close, carry control 0 and have no
        // enabled state to test.
        if (message.control != 0) {
            const PageControl* control = FindControl(dialog, message.control);
            // What is greyed out cannot be used.
            if (!control || !control->enabled)
                return false;
        }
        // This is what makes the car filter modal: while it is open the events page is disabled,
        // and every message to that page is refused, its close included.
        const auto enabled = dialogEnabled_.find(dialog);
        if (enabled != dialogEnabled_.end() && !enabled->second)
            return false;
    }
    // The lock must be released by this point, because the handlers take pagesMutex_ themselves
    // and a second lock from the same thread would hang.
    switch (dialog) {
    case kDialogSetUp: return WizardDialogProc(message);
    case kDialogEvents: return EventsDialogProc(message);
    case kDialogSettings: return SettingsDialogProc(message);
    case kDialogCarFilter: return CarFilterDialogProc(message);
    case kDialogStatus: return StatusDialogProc(message);
    case kDialogBanList: return BanListDialogProc(message);
    case kDialogLog: return LogDialogProc(message);
    case kDialogInitialising: return InitDialogProc(message);
    case kDialogClosing: return ClosingDialogProc(message);
    default: return false;
    }
}

// ---- Set-up page ----

void DedicatedServer::FillSetUpPage()
{
    Settings& s = settings_;
    // A competition needs an internet server, so a stored competition mode is dropped when the
    // broadcast is off. The toggle in WizardDialogProc keeps the same rule.
    if (!s.lobbyBroadcast)
        s.competitionMode = 0;
    const bool arcadeEntry = gGame.IsFeatureEnabled(Game::kArcadeFeature);
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSetUp, kSetUpInternet).checked = s.lobbyBroadcast;
        PageControl& difficulty = Control(kDialogSetUp, kSetUpDifficulty);
        difficulty.items.clear();
        // When the arcade feature is enabled its entry takes row 0 and pushes the three difficulty
        // levels to rows 1 to 3. The handler undoes the same shift when a row is selected.
        if (arcadeEntry)
            difficulty.items.push_back(DedicatedServerControlsT(kArcadeName) + "\xE2\x84\xA2");
        for (int level = 0; level < 3; ++level)
            difficulty.items.push_back(DedicatedServerControlsT(DifficultyName(level)));
        // With the arcade entry present, difficulty 1 is shown as row 2; without it, as row 1. A
        // stored arcade mode whose feature is disabled falls back to the row of the difficulty
        // level.
        difficulty.selection = s.arcadeMode && arcadeEntry ? 0 : s.difficultyMode + (arcadeEntry ? 1 : 0);
        PageControl& variant = Control(kDialogSetUp, kSetUpVariant);
        variant.items = {DedicatedServerControlsT("RACING"), DedicatedServerControlsT("DRIFT"), DedicatedServerControlsT("DRIFT EXTREME")};
        variant.selection = 0;
        PageControl& connection = Control(kDialogSetUp, kSetUpConnection);
        connection.items.clear();
        for (const char* name : kConnectionNames)
            connection.items.push_back(DedicatedServerControlsT(name));
        connection.selection = std::clamp(s.connectionType, 0, kCustomConnection);
        PageControl& upload = Control(kDialogSetUp, kSetUpUpload);
        upload.rangeMin = kMinUpload;
        upload.rangeMax = kMaxUpload;
        upload.enabled = s.connectionType == kCustomConnection;
        PageControl& players = Control(kDialogSetUp, kSetUpPlayers);
        players.rangeMin = kMinPlayers;
        players.rangeMax = kMaxPlayersSlider;
        // The slider position is clamped to its own range, but the text below shows the stored
        // number, which can be larger in dsfm mode.
        players.position = std::clamp(s.maxPlayers, kMinPlayers, kMaxPlayersSlider);
        Control(kDialogSetUp, kSetUpPlayersText).text = Number(s.maxPlayers);
        PageControl& ai = Control(kDialogSetUp, kSetUpAi);
        ai.rangeMin = 0;
        ai.rangeMax = kMaxAiSlider;
        ai.position = std::clamp(s.maxAiPlayers, 0, kMaxAiSlider);
        Control(kDialogSetUp, kSetUpAiText).text = Number(s.maxAiPlayers);
        Control(kDialogSetUp, kSetUpLiveUpdates).checked = s.liveUpdates;
        PageControl& live = Control(kDialogSetUp, kSetUpLivePeriod);
        live.text = s.liveUpdatePeriod;
        live.enabled = s.liveUpdates;
        Control(kDialogSetUp, kSetUpFtp).checked = s.ftpReporting;
        Control(kDialogSetUp, kSetUpFtpPeriod).text = s.ftpPeriod;
        PageControl& competition = Control(kDialogSetUp, kSetUpCompetition);
        competition.items = {DedicatedServerControlsT("No competition"), DedicatedServerControlsT("Qualification mode"), DedicatedServerControlsT("Race weekend mode")};
        competition.selection = std::clamp(s.competitionMode, 0, 2);
        competition.enabled = s.lobbyBroadcast;
        const bool inCompetition = s.competitionMode != 0;
        for (const int id : kCompetitionFields) {
            PageControl& field = Control(kDialogSetUp, id);
            // The fields are emptied first and filled again only in a competition, so no ids or
            // password from an earlier fill stay visible in disabled fields.
            field.enabled = inCompetition;
            field.text.clear();
        }
        if (inCompetition) {
            Control(kDialogSetUp, kSetUpCompetitionId).text = Number(s.competitionId);
            Control(kDialogSetUp, kSetUpServerId).text = Number(s.serverId);
            Control(kDialogSetUp, kSetUpResultsIp).text = s.resultsReportingIp;
            Control(kDialogSetUp, kSetUpResultsPort).text = Number(s.resultsReportingPort);
            Control(kDialogSetUp, kSetUpPassword).text = s.competitionPassword;
        }
    }
    // These calls come after the block because each function that updates a control takes
    // pagesMutex_ itself. LimitPlayersByUpload may lower the player count just shown, and
    // SetMaxAiPlayers then applies the computer car limits to the stored value.
    ShowUploadSpeed();
    gPlayerFile.SetDifficulty(s.difficultyMode);
    LimitPlayersByUpload();
    SetMaxAiPlayers(s.maxAiPlayers);
}

// Shows the stored speed and changes no setting. The position is clamped to the slider's range,
// while the text gives the number as stored.
void DedicatedServer::ShowUploadSpeed()
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kDialogSetUp, kSetUpUpload).position = std::clamp(settings_.uploadSpeed, kMinUpload, kMaxUpload);
    Control(kDialogSetUp, kSetUpUploadText).text = Number(settings_.uploadSpeed) + " kbits/s";
}

void DedicatedServer::LimitPlayersByUpload()
{
    // Each player costs upload in proportion to the square of the field.
    const double perPlayer = settings_.dsfm ? 0.155 : 0.2;
    // Solves perPlayer * n * n = uploadSpeed / 10 for n and rounds down. At 102 kbit/s this is
    // sqrt(10.2 / 0.2) = 7.14, so 7 players; at 205 it is 10; at the minimum of 22 it is 3. The
    // smaller cost under dsfm gives slightly larger fields.
    const int players = static_cast<int>(std::sqrt(static_cast<double>(settings_.uploadSpeed) / 10.0 / perPlayer));
    // The limit only lowers the count. Choosing a faster connection does not raise it again; the
    // operator has to move the slider. The computer cars are reduced afterwards so that they never
    // exceed the new number of places.
    if (players < settings_.maxPlayers) {
        SetMaxPlayers(players);
        if (settings_.maxAiPlayers > settings_.maxPlayers)
            SetMaxAiPlayers(settings_.maxPlayers);
    }
}

// Clamps to the range the mode allows and shows the result. It does not touch the computer cars,
// so a caller that lowers the count must also check maxAiPlayers, as LimitPlayersByUpload does.
void DedicatedServer::SetMaxPlayers(int players)
{
    settings_.maxPlayers = std::clamp(players, kMinPlayers, settings_.dsfm ? kMaxPlayersDsfm : kMaxPlayersSlider);
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kDialogSetUp, kSetUpPlayers).position = std::clamp(settings_.maxPlayers, kMinPlayers, kMaxPlayersSlider);
    Control(kDialogSetUp, kSetUpPlayersText).text = Number(settings_.maxPlayers);
}

// Clamps to 0 to 25, or 0 to 9 in arcade mode, then stores and shows the value. It does not
// compare with maxPlayers; the callers that change the places or move the slider make that
// comparison.
void DedicatedServer::SetMaxAiPlayers(int players)
{
    int value = std::clamp(players, 0, kMaxAiSlider);
    if (settings_.arcadeMode)
        value = std::min(value, kMaxArcadeAi);
    settings_.maxAiPlayers = value;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kDialogSetUp, kSetUpAi).position = value;
    Control(kDialogSetUp, kSetUpAiText).text = Number(value);
}

// Called after a competition mode was chosen and its session flags were set. It copies those flags
// to the events and settings pages and enables the competition fields, so that the pages show what
// the mode has just forced.
void DedicatedServer::ShowCompetitionFields()
{
    Settings& s = settings_;
    if (s.resultsReportingIp == "0.0.0.0" && s.resultsReportingPort == 0) {
        const std::string endpoint = NetComm::Competition().resultsServer;
        // The host is the part before the colon, and the port is replaced by the built-in one.
        // Without a colon find returns npos, and substr then keeps the whole text.
        s.resultsReportingIp = endpoint.substr(0, endpoint.find(':'));
        s.resultsReportingPort = kBuiltInResultsPort;
    }
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        const std::pair<int, bool> sessions[] = {{kEventsPractice1, s.sessionPractice1}, {kEventsPractice2, s.sessionPractice2},
                                                 {kEventsQualify, s.sessionQualify1},    {kEventsWarmup, s.sessionWarmup},
                                                 {kEventsRace1, s.sessionRace},          {kEventsRace2, s.sessionSecondRace}};
        for (const auto& [id, on] : sessions)
            Control(kDialogEvents, id).checked = on;
        Control(kDialogEvents, kEventsPractice1Mins).enabled = s.sessionPractice1;
        Control(kDialogEvents, kEventsPractice2Mins).enabled = s.sessionPractice2;
        Control(kDialogEvents, kEventsQualifyMins).enabled = s.sessionQualify1;
        Control(kDialogEvents, kEventsWarmupMins).enabled = s.sessionWarmup;
        for (const int id : {kEventsRaceLength, kEventsMins, kEventsLaps})
            Control(kDialogEvents, id).enabled = s.sessionRace;
        Control(kDialogSettings, kSettingsClosedQualify).checked = s.closedQualification;
        Control(kDialogSettings, kSettingsCollisions).checked = s.enableCollisions;
        Control(kDialogSettings, kSettingsTimetrial).checked = s.oneLapQualify;
        for (const int id : kCompetitionFields)
            Control(kDialogSetUp, id).enabled = true;
        Control(kDialogSetUp, kSetUpCompetitionId).text = Number(s.competitionId);
        Control(kDialogSetUp, kSetUpServerId).text = Number(s.serverId);
        Control(kDialogSetUp, kSetUpResultsIp).text = s.resultsReportingIp;
        Control(kDialogSetUp, kSetUpResultsPort).text = Number(s.resultsReportingPort);
        Control(kDialogSetUp, kSetUpPassword).text = s.competitionPassword;
    }
}

// Handles the set-up page. Each case first checks the message kind, and the value where it selects
// a row, before it changes a setting; out-of-range slider values are clamped instead of refused.
// False means the message was refused.
bool DedicatedServer::WizardDialogProc(const PageMessage& message)
{
    Settings& s = settings_;
    const bool arcadeEntry = gGame.IsFeatureEnabled(Game::kArcadeFeature);
    switch (message.control) {
    case kSetUpInternet: {
        if (message.kind != PageMessage::kCommand)
            return false;
        s.lobbyBroadcast = !s.lobbyBroadcast;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSetUp, kSetUpInternet).checked = s.lobbyBroadcast;
        PageControl& competition = Control(kDialogSetUp, kSetUpCompetition);
        competition.enabled = s.lobbyBroadcast;
        // Turning the broadcast off also ends a competition and locks its fields. Turning it on
        // enables only the competition choice; the fields stay locked until a mode is picked
        // there.
        if (!s.lobbyBroadcast) {
            s.competitionMode = 0;
            competition.selection = 0;
            for (const int id : kCompetitionFields)
                Control(kDialogSetUp, id).enabled = false;
        }
        return true;
    }
    case kSetUpConnection: {
        if (message.kind != PageMessage::kSelect || message.value < 0 || message.value > kCustomConnection)
            return false;
        s.connectionType = message.value;
        // A selection always sets the table's speed, so picking "Custom" again resets a speed set
        // with the slider to 102. The new speed may then lower the player count.
        s.uploadSpeed = kConnectionUploads[message.value];
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSetUp, kSetUpConnection).selection = message.value;
            Control(kDialogSetUp, kSetUpUpload).enabled = message.value == kCustomConnection;
        }
        ShowUploadSpeed();
        LimitPlayersByUpload();
        return true;
    }
    case kSetUpUpload:
        if (message.kind != PageMessage::kScroll)
            return false;
        s.uploadSpeed = std::clamp(message.value, kMinUpload, kMaxUpload);
        ShowUploadSpeed();
        LimitPlayersByUpload();
        return true;
    case kSetUpPlayers:
        if (message.kind != PageMessage::kScroll)
            return false;
        s.maxPlayers = std::clamp(message.value, kMinPlayers, kMaxPlayersSlider);
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSetUp, kSetUpPlayers).position = s.maxPlayers;
            Control(kDialogSetUp, kSetUpPlayersText).text = Number(s.maxPlayers);
        }
        // Moving the players slider down pulls the computer cars down with it: 20 computer cars
        // and 12 places become 12 and 12.
        if (s.maxAiPlayers > s.maxPlayers)
            SetMaxAiPlayers(s.maxPlayers);
        return true;
    case kSetUpAi:
        if (message.kind != PageMessage::kScroll)
            return false;
        // The computer cars never outnumber the places.
        SetMaxAiPlayers(message.value > s.maxPlayers ? s.maxAiPlayers : message.value);
        return true;
    case kSetUpLiveUpdates:
    case kSetUpFtp: {
        if (message.kind != PageMessage::kCommand)
            return false;
        // The reference selects the setting that belongs to the clicked box, so both boxes share
        // one toggle. Only live updates lock their period field when switched off.
        bool& on = message.control == kSetUpLiveUpdates ? s.liveUpdates : s.ftpReporting;
        on = !on;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSetUp, message.control).checked = on;
        if (message.control == kSetUpLiveUpdates)
            Control(kDialogSetUp, kSetUpLivePeriod).enabled = on;
        return true;
    }
    case kSetUpLivePeriod:
    case kSetUpFtpPeriod:
    case kSetUpResultsIp:
    case kSetUpPassword: {
        // Typing only updates the control. The setting is stored when the field loses focus, so a
        // half-typed text never reaches the settings, and a text still being edited does not count
        // for the password check behind "Next".
        if (message.kind == PageMessage::kChange) {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSetUp, message.control).text = message.text;
            return true;
        }
        if (message.kind != PageMessage::kLoseFocus)
            return false;
        std::string text = FirstLine(message.text);
        if (message.control == kSetUpPassword && text.size() > kMaxCompetitionPassword)
            text.resize(kMaxCompetitionPassword);
        (message.control == kSetUpLivePeriod  ? s.liveUpdatePeriod
         : message.control == kSetUpFtpPeriod ? s.ftpPeriod
         : message.control == kSetUpResultsIp ? s.resultsReportingIp
                                              : s.competitionPassword) = text;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSetUp, message.control).text = text;
        return true;
    }
    case kSetUpCompetitionId:
    case kSetUpServerId:
    case kSetUpResultsPort: {
        if (message.kind == PageMessage::kChange) {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSetUp, message.control).text = message.text;
            return true;
        }
        if (message.kind != PageMessage::kLoseFocus)
            return false;
        int32_t& stored = message.control == kSetUpCompetitionId ? s.competitionId
                          : message.control == kSetUpServerId    ? s.serverId
                                                                 : s.resultsReportingPort;
        int value = 0;
        // A port outside 0..65535 is no port: the stored one comes back like unreadable text.
        const bool sound = DedicatedServerControlsReadInt(message.text, &value) &&
                           (message.control != kSetUpResultsPort || (value >= 0 && value <= 65535));
        if (sound)
            stored = value;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSetUp, message.control).text = Number(stored);
        return sound;
    }
    case kSetUpDifficulty: {
        const int levels = 3 + (arcadeEntry ? 1 : 0);
        if (message.kind != PageMessage::kSelect || message.value < 0 || message.value >= levels)
            return false;
        // Row 0 is the arcade entry only while the feature is enabled. Otherwise the row, less one
        // when the arcade entry is present, is the difficulty level, so row 3 with the entry is
        // level 2.
        if (arcadeEntry && message.value == 0) {
            s.arcadeMode = true;
            s.difficultyMode = 0;
        } else {
            s.arcadeMode = false;
            s.difficultyMode = message.value - (arcadeEntry ? 1 : 0);
        }
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSetUp, kSetUpDifficulty).selection = message.value;
        }
        gPlayerFile.SetDifficulty(s.difficultyMode);
        // These run after the difficulty has been set in the player file, because the aid checks
        // ask the player file which aids the level allows. ApplyArcadeMode comes last so that the
        // arcade mode's forced values win.
        ApplyAidRules();
        ApplyArcadeMode();
        return true;
    }
    case kSetUpVariant:
        if (message.kind != PageMessage::kSelect || message.value < 0 || message.value > 2)
            return false;
        // Only the racing variant runs on a server.
        sessionSettings_.arcadeVariant = 0;
        return true;
    case kSetUpCompetition: {
        if (message.kind != PageMessage::kSelect || message.value < 0 || message.value > 2)
            return false;
        s.competitionMode = message.value;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSetUp, kSetUpCompetition).selection = message.value;
            if (message.value == 0)
                for (const int id : kCompetitionFields)
                    Control(kDialogSetUp, id).enabled = false;
        }
        // Leaving the competition only locks its fields. The sessions and rules set by the earlier
        // mode stay as they are for the operator to change.
        if (message.value == 0)
            return true;
        // Race weekend mode (2) runs practice 1, a closed qualification and both races with
        // collisions on. Qualification mode (1) runs only an open one-lap qualification with
        // collisions off.
        const bool weekend = message.value == 2;
        s.sessionPractice1 = weekend;
        s.sessionPractice2 = false;
        s.sessionQualify1 = true;
        s.sessionQualify2 = false;
        s.sessionWarmup = false;
        s.sessionRace = weekend;
        s.sessionSecondRace = weekend;
        s.closedQualification = weekend;
        s.enableCollisions = weekend;
        s.oneLapQualify = !weekend;
        ShowCompetitionFields();
        return true;
    }
    case kSetUpNext:
        if (message.kind != PageMessage::kCommand)
            return false;
        // This tests the stored password, which changes only when its field loses focus. The
        // message box is shown with no lock held, because ShowMessageBox takes pagesMutex_.
        if (s.competitionMode != 0 && s.competitionPassword.empty()) {
            ShowMessageBox("Error", kPasswordMissing);
            return false;
        }
        ShowPage(kPageEvents);
        UpdateButtons(true);
        return true;
    case kSetUpExit:
        if (message.kind != PageMessage::kCommand)
            return false;
        ShowClosingPage();
        return true;
    case 0:
        if (message.kind == PageMessage::kClose) {
            ShowClosingPage();
            return true;
        }
        return false;
    default: return false;
    }
}

// ---- Events page ----

void DedicatedServer::FillEventsPage()
{
    const Settings& s = settings_;
    std::vector<std::string> available;
    TrackFilterList filter;
    filter.Build();
    for (int n = 0; n < filter.GetCount(); ++n) {
        const char* raceId = RaceSetup::GetTrackRaceId(filter.GetItemAt(n)->trackIndex);
        // Tracks without a race id, or marked by the "NonMP" key, are not offered. A queue entry
        // must also be found in this list, so the same rule removes such tracks from the queue.
        if (!raceId || HasSeasonKey(raceId, "NonMP"))
            continue;
        const std::string name = ShortNameOf(raceId);
        if (!name.empty())
            available.push_back(name);
    }
    // The queue lists the track list by the short names the operator knows; an entry the
    // content cannot offer stays off it.
    // A track the list names twice is queued twice.
    std::vector<std::string> queue;
    for (const Track& track : GetTracks()) {
        // The queue is matched by short name and not by id. Two races with the same short name
        // cannot be told apart on this page.
        const std::string name = ShortNameOf(track.name);
        if (!name.empty() && std::find(available.begin(), available.end(), name) != available.end())
            queue.push_back(name);
    }
    // A queued track leaves the available list, so it is shown on one side only. Every copy of its
    // name is removed, even if the content offered the name more than once.
    for (const std::string& name : queue)
        available.erase(std::remove(available.begin(), available.end(), name), available.end());
    std::lock_guard<std::mutex> lock(pagesMutex_);
    PageControl& availableList = Control(kDialogEvents, kEventsAvailable);
    availableList.items = std::move(available);
    // MoveRows and the row checks work on items, and itemData is kept at the same length next to
    // it. The events page stores 0 there because its rows are known by their text alone.
    availableList.itemData.assign(availableList.items.size(), 0);
    availableList.selected.clear();
    PageControl& queueList = Control(kDialogEvents, kEventsQueue);
    queueList.items = std::move(queue);
    queueList.itemData.assign(queueList.items.size(), 0);
    queueList.selected.clear();
    const std::pair<int, bool> sessions[] = {{kEventsPractice1, s.sessionPractice1}, {kEventsPractice2, s.sessionPractice2},
                                             {kEventsQualify, s.sessionQualify1},    {kEventsWarmup, s.sessionWarmup},
                                             {kEventsRace1, s.sessionRace},          {kEventsRace2, s.sessionSecondRace}};
    for (const auto& [id, on] : sessions)
        Control(kDialogEvents, id).checked = on;
    const std::tuple<int, bool, int> minutes[] = {{kEventsPractice1Mins, s.sessionPractice1, s.sessionPractice1Mins},
                                                  {kEventsPractice2Mins, s.sessionPractice2, s.sessionPractice2Mins},
                                                  {kEventsQualifyMins, s.sessionQualify1, s.sessionQualify1Mins},
                                                  {kEventsWarmupMins, s.sessionWarmup, s.sessionWarmupMins}};
    for (const auto& [id, on, value] : minutes) {
        PageControl& field = Control(kDialogEvents, id);
        field.enabled = on;
        field.text = Number(value);
    }
    for (const int id : {kEventsRaceLength, kEventsMins, kEventsLaps})
        Control(kDialogEvents, id).enabled = s.sessionRace;
    // A race is timed when sessionRaceMins is not 0 and counted in laps otherwise. ApplyRaceLength
    // keeps this unambiguous by setting the unused length to 0.
    const bool byMinutes = s.sessionRaceMins != 0;
    Control(kDialogEvents, kEventsMins).checked = byMinutes;
    Control(kDialogEvents, kEventsLaps).checked = !byMinutes;
    Control(kDialogEvents, kEventsRaceLength).text =
        Number(byMinutes ? s.sessionRaceMins : sessionSettings_.sessionRaceLaps);
}

// Moves the selected rows in one step under the lock, so no reader sees a track in both lists or
// in neither. Moved tracks go to the end of the queue. Button states are not touched; callers run
// UpdateButtons once the lock is released.
void DedicatedServer::MoveToQueue()
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    MoveRows(Control(kDialogEvents, kEventsAvailable), Control(kDialogEvents, kEventsQueue));
}

void DedicatedServer::MoveToAvailable()
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    MoveRows(Control(kDialogEvents, kEventsQueue), Control(kDialogEvents, kEventsAvailable));
}

// Collects the root class names before taking the lock, so the model is locked only for the swap.
// The selection is reset to none, because a row number from the old list may mean a different
// class in the new one.
void DedicatedServer::FillClassCombo()
{
    std::vector<std::string> names;
    for (CarClassNode* node = CarClassManager::FirstRootClass(true); node; node = CarClassManager::NextRootClass())
        names.push_back(node->GetName());
    std::lock_guard<std::mutex> lock(pagesMutex_);
    PageControl& combo = Control(kDialogEvents, kEventsClasses);
    combo.items = std::move(names);
    combo.selection = -1;
}

// The race length by minutes or laps, as the field and the radio buttons say: at least 1,
// at most 100 laps or 120 minutes; the field shows what was kept.
void DedicatedServer::ApplyRaceLength(const std::string& text)
{
    int value = 0;
    // Unreadable text, zero and negative numbers all become 1, so a race always has a length.
    // Typing goes through here too, so an emptied field shows 1 at once.
    if (!DedicatedServerControlsReadInt(text, &value) || value < 1)
        value = 1;
    // The radio button is read under its own short lock, and the text is written under another one
    // further down. The value is worked out between them.
    bool laps = false;
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        laps = Control(kDialogEvents, kEventsLaps).checked;
    }
    if (laps) {
        // In laps mode "250" is kept as 100, while in minutes mode "500" becomes 120.
        if (value > kMaxRaceLaps)
            value = kMaxRaceLaps + 1;
        sessionSettings_.sessionRaceLaps = value;
        // The length that is not in use is set to 0. FillEventsPage and the server settings then
        // agree on whether the race runs by laps or by time.
        settings_.sessionRaceMins = 0;
    } else {
        value = std::min(value, kMaxRaceMinutes);
        settings_.sessionRaceMins = value;
        sessionSettings_.sessionRaceLaps = 0;
    }
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kDialogEvents, kEventsRaceLength).text = Number(value);
}

// Sets one session's flag, its check box and the fields that depend on it. It does not enforce the
// rule linking the two races; EventsDialogProc does that with a second call. An id that is not a
// session box is ignored.
void DedicatedServer::SetSessionCheck(int control, bool on)
{
    Settings& s = settings_;
    int minutesField = 0;
    switch (control) {
    case kEventsPractice1: s.sessionPractice1 = on; minutesField = kEventsPractice1Mins; break;
    case kEventsPractice2: s.sessionPractice2 = on; minutesField = kEventsPractice2Mins; break;
    case kEventsQualify: s.sessionQualify1 = on; minutesField = kEventsQualifyMins; break;
    case kEventsWarmup: s.sessionWarmup = on; minutesField = kEventsWarmupMins; break;
    case kEventsRace1: s.sessionRace = on; break;
    case kEventsRace2: s.sessionSecondRace = on; break;
    default: return;
    }
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kDialogEvents, control).checked = on;
    if (minutesField != 0)
        Control(kDialogEvents, minutesField).enabled = on;
    if (control == kEventsRace1)
        for (const int id : {kEventsRaceLength, kEventsMins, kEventsLaps})
            Control(kDialogEvents, id).enabled = on;
}

// Handles the events page. UpdateButtons is called after the lists or sessions change, and never
// while pagesMutex_ is held here. Typed numbers follow the set-up page's pattern, except the race
// length, which is applied with each change.
bool DedicatedServer::EventsDialogProc(const PageMessage& message)
{
    Settings& s = settings_;
    switch (message.control) {
    case kEventsAvailable:
    case kEventsQueue: {
        if (message.kind == PageMessage::kDoubleClick) {
            message.control == kEventsAvailable ? MoveToQueue() : MoveToAvailable();
            UpdateButtons(true);
            return true;
        }
        if (message.kind != PageMessage::kSelect)
            return false;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            PageControl& list = Control(kDialogEvents, message.control);
            // One bad row refuses the whole selection and leaves the old one in place, so the list
            // never holds a partly accepted selection.
            for (const int row : message.rows)
                if (row < 0 || row >= static_cast<int>(list.items.size()))
                    return false;
            list.selected = message.rows;
        }
        // "+" and "-" follow the queue's selection at once.
        UpdateButtons(true);
        return true;
    }
    case kEventsToQueue:
    case kEventsToAvailable:
        if (message.kind != PageMessage::kCommand)
            return false;
        message.control == kEventsToQueue ? MoveToQueue() : MoveToAvailable();
        UpdateButtons(true);
        return true;
    case kEventsUp:
    case kEventsDown: {
        if (message.kind != PageMessage::kCommand)
            return false;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        PageControl& queue = Control(kDialogEvents, kEventsQueue);
        const std::vector<int> rows = SoundRows(queue);
        // Moving is defined for a single row only. With none or several selected, the order would
        // be unclear and the message is refused.
        if (rows.size() != 1)
            return false;
        const int row = rows.front();
        // The row changes places with its neighbour. Row 0 cannot go up and the last row cannot go
        // down: in a queue of three, moving row 2 down would give 3, which is refused.
        const int other = message.control == kEventsUp ? row - 1 : row + 1;
        if (other < 0 || other >= static_cast<int>(queue.items.size()))
            return false;
        std::swap(queue.items[static_cast<size_t>(row)], queue.items[static_cast<size_t>(other)]);
        // The selection follows the moved track, so pressing the same button again moves it
        // further.
        queue.selected = {other};
        return true;
    }
    case kEventsPractice1:
    case kEventsPractice2:
    case kEventsQualify:
    case kEventsWarmup:
    case kEventsRace1:
    case kEventsRace2: {
        if (message.kind != PageMessage::kCommand)
            return false;
        // GetControl takes and releases the lock itself, so the state is read before
        // SetSessionCheck locks again to write it.
        const bool on = !GetControl(kDialogEvents, message.control).checked;
        SetSessionCheck(message.control, on);
        // The second race needs the first.
        if (message.control == kEventsRace1 && !on)
            SetSessionCheck(kEventsRace2, false);
        if (message.control == kEventsRace2 && on)
            SetSessionCheck(kEventsRace1, true);
        UpdateButtons(true);
        return true;
    }
    case kEventsPractice1Mins:
    case kEventsPractice2Mins:
    case kEventsQualifyMins:
    case kEventsWarmupMins: {
        // The reference picks the setting for the field that sent the message, so the four fields
        // share one path. Zero is accepted and there is no upper limit; text that cannot be read
        // puts the stored number back.
        int32_t& stored = message.control == kEventsPractice1Mins   ? s.sessionPractice1Mins
                          : message.control == kEventsPractice2Mins ? s.sessionPractice2Mins
                          : message.control == kEventsQualifyMins   ? s.sessionQualify1Mins
                                                                    : s.sessionWarmupMins;
        if (message.kind == PageMessage::kChange) {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogEvents, message.control).text = message.text;
            return true;
        }
        if (message.kind != PageMessage::kLoseFocus)
            return false;
        int value = 0;
        const bool sound = DedicatedServerControlsReadInt(message.text, &value) && value >= 0;
        if (sound)
            stored = value;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogEvents, message.control).text = Number(stored);
        return sound;
    }
    case kEventsRaceLength:
        if (message.kind != PageMessage::kChange && message.kind != PageMessage::kLoseFocus)
            return false;
        ApplyRaceLength(message.text);
        return true;
    case kEventsMins:
    case kEventsLaps: {
        if (message.kind != PageMessage::kCommand)
            return false;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            // The two boxes act as radio buttons: one comparison turns on and the other turns off.
            // The length text is read under the same lock and then applied again, so 110 minutes
            // switched to laps becomes 100.
            Control(kDialogEvents, kEventsMins).checked = message.control == kEventsMins;
            Control(kDialogEvents, kEventsLaps).checked = message.control == kEventsLaps;
            text = Control(kDialogEvents, kEventsRaceLength).text;
        }
        ApplyRaceLength(text);
        return true;
    }
    case kEventsClasses: {
        if (message.kind != PageMessage::kSelect)
            return false;
        std::string name;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            PageControl& combo = Control(kDialogEvents, kEventsClasses);
            if (message.value < 0 || message.value >= static_cast<int>(combo.items.size()))
                return false;
            combo.selection = message.value;
            name = combo.items[static_cast<size_t>(message.value)];
        }
        // GetServerCars creates the selection on first use, and the lines below use serverCars_
        // directly. Without this call they could reach a null pointer.
        GetServerCars();
        // Choosing a class here replaces the whole car selection with that one class, including
        // any choices made earlier in the car filter.
        serverCars_->Clear();
        serverCars_->AddEntry(name.c_str(), true);
        StoreServerCars();
        return true;
    }
    case kEventsCarFilter: {
        if (message.kind != PageMessage::kCommand)
            return false;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            // Blocks the events page while the filter is open. CarFilterDialogProc enables it
            // again when the filter is confirmed or closed.
            dialogEnabled_[kDialogEvents] = false;
        }
        // The show message goes straight to the handler instead of through SendPageMessage. The
        // lock above must be released first, because the handler takes it again.
        PageMessage show;
        show.kind = PageMessage::kShow;
        return CarFilterDialogProc(show);
    }
    case kEventsBack:
        if (message.kind != PageMessage::kCommand)
            return false;
        ShowPage(kPageSetUp);
        return true;
    case kEventsNext: {
        if (message.kind != PageMessage::kCommand)
            return false;
        // An event needs at least one practice or qualifying session and a track in the queue. A
        // set-up with only a warm-up or a race cannot leave this page.
        const bool practiceOrQualify = s.sessionPractice1 || s.sessionPractice2 || s.sessionQualify1 || s.sessionQualify2;
        if (GetEventsPageQueue().empty() || !practiceOrQualify)
            return false;
        ShowPage(kPageSettings);
        // Applies the session choices to the qualification boxes, which depend on flags the
        // operator may just have changed on this page.
        ShowSettingsPage();
        UpdateButtons(true);
        return true;
    }
    case 0:
        if (message.kind == PageMessage::kClose) {
            ShowClosingPage();
            return true;
        }
        return false;
    default: return false;
    }
}

// ---- Settings page ----

bool DedicatedServer::FilterRaceName(std::string& name)
{
    // The size before and after shows whether any character was removed, which is the return
    // value. Erasing cannot lengthen the text, so a length limit applied before the call still
    // holds.
    const size_t before = name.size();
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return !IsGameNameCharacter(c); }),
               name.end());
    return name.size() != before;
}

// Loads the stored settings into the page. The name and password are shortened for display only,
// while the start hour is clamped in the settings themselves. The AI strength, aid and arcade
// steps run after the lock is released, because they update controls under their own lock.
void DedicatedServer::FillSettingsPage()
{
    Settings& s = settings_;
    // The cut to 24 characters comes before the filter, so a name with forbidden characters can
    // end up shorter than 24 even if its full text had more usable ones.
    std::string name = FirstLine(s.raceName).substr(0, kMaxRaceName);
    FilterRaceName(name);
    s.startHour = std::clamp(s.startHour, 6, 18);
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSettings, kSettingsRaceName).text = name;
        Control(kDialogSettings, kSettingsPassword).text = s.password.substr(0, kMaxPassword);
        PageControl& flags = Control(kDialogSettings, kSettingsFlags);
        flags.items = {DedicatedServerControlsT("None"), DedicatedServerControlsT("Black Only"), DedicatedServerControlsT("Full")};
        flags.selection = std::clamp(s.flagRules, 0, 2);
        for (const auto& [id, value] : {std::pair<int, int>{kSettingsFuel, s.fuelUsage}, {kSettingsTires, s.tireUsage},
                                        {kSettingsFailures, s.mechFailures}}) {
            PageControl& combo = Control(kDialogSettings, id);
            combo.items = {DedicatedServerControlsT("Off"), DedicatedServerControlsT("Normal")};
            combo.selection = std::clamp(value, 0, 1);
        }
        PageControl& weather = Control(kDialogSettings, kSettingsWeather);
        weather.items = {DedicatedServerControlsT("Dry")};
        for (int n = 1; n <= 10; ++n)
            weather.items.push_back(Percent(n * 10));
        weather.items.push_back(DedicatedServerControlsT("Changeable"));
        // Turns the stored weather back into a list row: 0 is the changeable row, 1 is dry, and
        // any other value shows the rain amount in tenths, rounded down. A rain amount of 0.35
        // selects row 3, which reads "30%".
        weather.selection = s.weather == 0   ? kChangeableWeather
                            : s.weather == 1 ? 0
                                             : std::clamp(static_cast<int>(s.rainAmount * 10.0f), 0, 10);
        Control(kDialogSettings, kSettingsCockpit).checked = s.forceCockpit;
        PageControl& damage = Control(kDialogSettings, kSettingsDamage);
        damage.rangeMin = 0;
        damage.rangeMax = 100;
        damage.position = std::clamp(s.damageMultiplier, 0, 100);
        Control(kDialogSettings, kSettingsDamageText).text = Percent(damage.position);
        Control(kDialogSettings, kSettingsCollisions).checked = s.enableCollisions;
        Control(kDialogSettings, kSettingsClosedQualify).checked = s.closedQualification;
        Control(kDialogSettings, kSettingsTimetrial).checked = s.oneLapQualify;
        PageControl& standing = Control(kDialogSettings, kSettingsStandingStart);
        standing.checked = s.skipFormation != 0;
        standing.enabled = true;
        Control(kDialogSettings, kSettingsFalseStarts).checked = s.preventFalseStart;
        PageControl& pitstop = Control(kDialogSettings, kSettingsForcePitstop);
        pitstop.checked = sessionSettings_.forcedPitStop;
        pitstop.visible = gGame.IsFeatureEnabled("FORCEDPITSTOP");
        PageControl& pole = Control(kDialogSettings, kSettingsSuperPole);
        pole.checked = sessionSettings_.superPole;
        pole.visible = gGame.IsFeatureEnabled("SUPERPOLE");
        char hour[16];
        std::snprintf(hour, sizeof hour, "%02d:00", s.startHour);
        Control(kDialogSettings, kSettingsStartHour).text = hour;
        for (const AidBox& box : kAidBoxes)
            Control(kDialogSettings, box.control).checked = sessionSettings_.aidAllowed[box.aid];
    }
    SetAiStrength(s.aiStrength);
    ApplyAidRules();
    ApplyArcadeMode();
}

// The aid boxes follow what the difficulty level allows; the AI slider its range.
void DedicatedServer::ShowAidChecks()
{
    int minimum = kDefaultMinAiStrength;
    // The slider's lower end comes from the difficulty preset when it has one, else from the
    // default. atoi gives 0 for text that is no number, and the minimum is capped below so that it
    // cannot pass the maximum.
    if (const ConfigNode* node = gPlayerFile.GetDifficultyPresetKey("AIStrength"))
        minimum = std::atoi(node->GetValue());
    std::lock_guard<std::mutex> lock(pagesMutex_);
    // Control() would create the dialog here, and PumpDialogs would then take it as already made
    // and skip its labels. The check leaves a page that does not exist yet alone.
    if (!controls_.count(kDialogSettings))
        return;
    for (const AidBox& box : kAidBoxes) {
        // Only aids 0 to 2 are limited by the difficulty level. Automatic gears and clutch have
        // higher numbers and stay available at any level.
        const bool allowed = box.aid > 2 || gPlayerFile.GetAidLimit(box.aid, nullptr, true) != 0;
        PageControl& check = Control(kDialogSettings, box.control);
        check.enabled = allowed;
        // A forbidden aid is also unchecked, because ReadAidChecks copies the boxes as they stand,
        // whether enabled or not.
        if (!allowed)
            check.checked = false;
    }
    PageControl& shift = Control(kDialogSettings, kSettingsAutoShift);
    PageControl& clutch = Control(kDialogSettings, kSettingsAutoClutch);
    // Automatic gears imply the automatic clutch, so that box is checked and locked. This runs
    // after the loop, which has just enabled every permitted box and would otherwise undo the
    // lock.
    if (shift.checked) {
        clutch.checked = true;
        clutch.enabled = false;
    }
    PageControl& ai = Control(kDialogSettings, kSettingsAi);
    ai.rangeMin = std::min(minimum, kMaxAiStrength);
    ai.rangeMax = kMaxAiStrength;
    ai.position = settings_.aiStrength;
    Control(kDialogSettings, kSettingsAiText).text = Percent(settings_.aiStrength);
}

// Adjusts the three qualification boxes to the sessions chosen on the events page. Closed
// qualification can be changed only when a practice session exists, and super pole is ruled out by
// one-lap qualifying. Without a qualifying session all three are unchecked and locked.
void DedicatedServer::ShowSettingsPage()
{
    const Settings& s = settings_;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    PageControl& timetrial = Control(kDialogSettings, kSettingsTimetrial);
    PageControl& closed = Control(kDialogSettings, kSettingsClosedQualify);
    PageControl& pole = Control(kDialogSettings, kSettingsSuperPole);
    if (s.sessionQualify1) {
        timetrial.enabled = true;
        timetrial.checked = s.oneLapQualify;
        if (s.oneLapQualify) {
            sessionSettings_.superPole = false;
            pole.checked = false;
            pole.enabled = false;
        }
        closed.checked = s.closedQualification;
        closed.enabled = s.sessionPractice1 || s.sessionPractice2;
    } else {
        // Only the boxes are cleared here; the settings behind them keep their values. If
        // qualifying is switched on again, the branch above restores the closed and one-lap boxes
        // from those settings.
        for (PageControl* box : {&closed, &timetrial, &pole}) {
            box->checked = false;
            box->enabled = false;
        }
    }
}

// Copies the aid boxes into the session settings. SettingsDialogProc does not store aid clicks as
// they happen, so this has to run before the start command is posted. A box that does not exist
// leaves its aid unchanged.
void DedicatedServer::ReadAidChecks()
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    for (const AidBox& box : kAidBoxes)
        if (const PageControl* check = FindControl(kDialogSettings, box.control))
            sessionSettings_.aidAllowed[box.aid] = check->checked;
}

// Locks or unlocks the controls the arcade mode takes over and, when it is on, forces the
// sessions, weather, wear, damage and aids it needs. Leaving the mode unlocks the controls but
// does not bring back the earlier values, so the operator continues from the forced ones.
void DedicatedServer::ApplyArcadeMode()
{
    Settings& s = settings_;
    const bool arcade = s.arcadeMode;
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        for (const int id : {kEventsPractice1, kEventsPractice2, kEventsQualify, kEventsRace1, kEventsRace2, kEventsLaps,
                             kEventsMins, kEventsCarFilter, kEventsRaceLength})
            Control(kDialogEvents, id).enabled = !arcade;
        for (const int id : {kSettingsWeather, kSettingsFuel, kSettingsTires, kSettingsFlags, kSettingsFailures,
                             kSettingsFalseStarts, kSettingsStandingStart, kSettingsDamage})
            Control(kDialogSettings, id).enabled = !arcade;
        Control(kDialogSetUp, kSetUpVariant).enabled = arcade;
    }
    if (arcade) {
        GetServerCars();
        // The car selection is replaced by the one arcade class and stored at once, so a selection
        // made before is lost when the mode is switched on.
        serverCars_->Clear();
        serverCars_->AddEntry(kArcadeClass, true);
        StoreServerCars();
        s.sessionPractice1 = s.sessionPractice2 = s.sessionQualify2 = s.sessionWarmup = s.sessionSecondRace = false;
        s.sessionRace = true;
        s.sessionQualify1 = true;
        int laps = 0;
        // The lap count comes from the events page field if it holds a positive number, then from
        // the stored laps, then 1. A field of "12" gives 12, and anything above 100 is cut to 100.
        const std::string field = GetControl(kDialogEvents, kEventsRaceLength).text;
        if (!DedicatedServerControlsReadInt(field, &laps) || laps < 1)
            laps = sessionSettings_.sessionRaceLaps > 0 ? sessionSettings_.sessionRaceLaps : 1;
        s.sessionRaceMins = 0;
        sessionSettings_.sessionRaceLaps = std::min(laps, kMaxRaceLaps + 1);
        s.weather = 1;
        s.rainAmount = 0.0f;
        s.fuelUsage = 0;
        s.tireUsage = 0;
        s.damageMultiplier = 0;
        s.mechFailures = 0;
        s.preventFalseStart = true;
        for (const int aid : {0, 1, 2})
            sessionSettings_.aidAllowed[aid] = true;
        // The mode allows at most nine computer cars, so a larger number chosen before is lowered
        // here. SetMaxAiPlayers takes the lock, so this comes before the lock below.
        if (s.maxAiPlayers > kMaxArcadeAi)
            SetMaxAiPlayers(kMaxArcadeAi);
        std::lock_guard<std::mutex> lock(pagesMutex_);
        // The first loop disabled the race length with the other event controls. It is enabled
        // again because the number of laps is the one race setting the operator can still change
        // in this mode.
        Control(kDialogEvents, kEventsRaceLength).enabled = true;
        Control(kDialogEvents, kEventsLaps).checked = true;
        Control(kDialogEvents, kEventsMins).checked = false;
        Control(kDialogEvents, kEventsRaceLength).text = Number(sessionSettings_.sessionRaceLaps);
        const std::pair<int, bool> sessions[] = {{kEventsPractice1, false}, {kEventsPractice2, false},
                                                 {kEventsQualify, true},    {kEventsWarmup, false},
                                                 {kEventsRace1, true},      {kEventsRace2, false}};
        for (const auto& [id, on] : sessions)
            Control(kDialogEvents, id).checked = on;
        Control(kDialogEvents, kEventsPractice1Mins).enabled = false;
        Control(kDialogEvents, kEventsPractice2Mins).enabled = false;
        Control(kDialogEvents, kEventsQualifyMins).enabled = true;
        Control(kDialogEvents, kEventsWarmupMins).enabled = false;
        Control(kDialogSettings, kSettingsWeather).selection = 0;
        Control(kDialogSettings, kSettingsFuel).selection = 0;
        Control(kDialogSettings, kSettingsTires).selection = 0;
        Control(kDialogSettings, kSettingsFailures).selection = 0;
        Control(kDialogSettings, kSettingsFalseStarts).checked = true;
        for (const int id : {kSettingsTraction, kSettingsAbs, kSettingsStability})
            Control(kDialogSettings, id).checked = true;
        Control(kDialogSettings, kSettingsDamage).position = 0;
        Control(kDialogSettings, kSettingsDamageText).text = Percent(0);
    }
    // Set on both paths, so leaving the arcade mode takes this aid and the network flag away
    // again.
    sessionSettings_.aidAllowed[kAidDriftControl] = arcade;
    NetComm::SetArcadeFlag(arcade);
}

// Handles the settings page. Name and password are stored when their field loses focus; lists,
// boxes and sliders take effect at once, except the aids, which wait for ReadAidChecks. Start and
// Back both leave the page.
bool DedicatedServer::SettingsDialogProc(const PageMessage& message)
{
    Settings& s = settings_;
    switch (message.control) {
    case kSettingsRaceName:
    case kSettingsPassword: {
        const bool name = message.control == kSettingsRaceName;
        if (message.kind != PageMessage::kChange && message.kind != PageMessage::kLoseFocus)
            return false;
        // A line break ends the text; the name keeps only what a server name may hold.
        std::string text = FirstLine(message.text).substr(0, name ? kMaxRaceName : kMaxPassword);
        if (name)
            FilterRaceName(text);
        if (message.kind == PageMessage::kLoseFocus)
            (name ? s.raceName : s.password) = text;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSettings, message.control).text = text;
        return true;
    }
    case kSettingsFlags:
    case kSettingsFuel:
    case kSettingsTires:
    case kSettingsFailures: {
        if (message.kind != PageMessage::kSelect)
            return false;
        // The flag rules have three choices and the other lists two. The limit matches the items
        // FillSettingsPage puts into them.
        const int count = message.control == kSettingsFlags ? 3 : 2;
        if (message.value < 0 || message.value >= count)
            return false;
        (message.control == kSettingsFlags  ? s.flagRules
         : message.control == kSettingsFuel ? s.fuelUsage
         : message.control == kSettingsTires ? s.tireUsage
                                             : s.mechFailures) = message.value;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSettings, message.control).selection = message.value;
        return true;
    }
    case kSettingsWeather: {
        if (message.kind != PageMessage::kSelect || message.value < 0 || message.value > kChangeableWeather)
            return false;
        const int index = message.value;
        // The inverse of the selection made in FillSettingsPage: row 0 stores weather 1 with no
        // rain, row 11 stores weather 0, and row 4 stores weather 2 with a rain amount of 0.4.
        s.weather = index == 0 ? 1 : index == kChangeableWeather ? 0 : 2;
        s.rainAmount = index >= 1 && index <= 10 ? static_cast<float>(index) / 10.0f : 0.0f;
        gPlayerFile[pf::RainAmount].Set(s.rainAmount);
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogSettings, kSettingsWeather).selection = index;
        return true;
    }
    case kSettingsCockpit:
    case kSettingsCollisions:
    case kSettingsClosedQualify:
    case kSettingsTimetrial:
    case kSettingsStandingStart:
    case kSettingsFalseStarts:
    case kSettingsForcePitstop:
    case kSettingsSuperPole:
    case kSettingsAutoShift:
    case kSettingsAutoClutch:
    case kSettingsAbs:
    case kSettingsStability:
    case kSettingsTraction: {
        if (message.kind != PageMessage::kCommand)
            return false;
        // The lock covers the whole toggle, because some boxes also change a second one. Nothing
        // called inside this block may take pagesMutex_.
        std::lock_guard<std::mutex> lock(pagesMutex_);
        PageControl& box = Control(kDialogSettings, message.control);
        box.checked = !box.checked;
        const bool on = box.checked;
        switch (message.control) {
        case kSettingsCockpit: s.forceCockpit = on; break;
        case kSettingsCollisions: s.enableCollisions = on; break;
        case kSettingsClosedQualify: s.closedQualification = on; break;
        case kSettingsStandingStart: s.skipFormation = on ? 1 : 0; break;
        case kSettingsFalseStarts: s.preventFalseStart = on; break;
        case kSettingsForcePitstop: sessionSettings_.forcedPitStop = on; break;
        case kSettingsSuperPole: sessionSettings_.superPole = on; break;
        case kSettingsTimetrial: {
            s.oneLapQualify = on;
            // Super pole needs a qualifying of more than one lap.
            PageControl& pole = Control(kDialogSettings, kSettingsSuperPole);
            if (on) {
                pole.checked = false;
                sessionSettings_.superPole = false;
            }
            // Turning one-lap qualifying off makes super pole available again but does not check
            // it, even if it was checked before.
            pole.enabled = !on;
            break;
        }
        case kSettingsAutoShift: {
            // Automatic gears bring the automatic clutch.
            PageControl& clutch = Control(kDialogSettings, kSettingsAutoClutch);
            if (on)
                clutch.checked = true;
            // Turning automatic gears off gives the clutch box back to the operator but leaves it
            // checked.
            clutch.enabled = !on;
            break;
        }
        default: break; // the aids are read when the server starts
        }
        return true;
    }
    case kSettingsDamage:
        if (message.kind != PageMessage::kScroll)
            return false;
        s.damageMultiplier = std::clamp(message.value, 0, 100);
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogSettings, kSettingsDamage).position = s.damageMultiplier;
            Control(kDialogSettings, kSettingsDamageText).text = Percent(s.damageMultiplier);
        }
        return true;
    case kSettingsAi:
        if (message.kind != PageMessage::kScroll)
            return false;
        SetAiStrength(message.value);
        ShowAidChecks();
        return true;
    case kSettingsStart:
        if (message.kind != PageMessage::kCommand)
            return false;
        // The aids must be copied before the start command is posted, because the command can be
        // picked up as soon as it is in the queue and would then start with old aid settings.
        ReadAidChecks();
        PostCommand(kCommandStart);
        SetButtonEnabled(kButtonStart, false);
        ShowPage(kPageStatus);
        return true;
    case kSettingsBack:
        if (message.kind != PageMessage::kCommand)
            return false;
        ShowPage(kPageEvents);
        UpdateButtons(true);
        return true;
    case 0:
        if (message.kind == PageMessage::kShow) {
            ShowSettingsPage();
            return true;
        }
        if (message.kind == PageMessage::kClose) {
            ShowClosingPage();
            return true;
        }
        return false;
    default: return false;
    }
}

// ---- Car filter ----

const CarSelection& DedicatedServer::GetServerCars() const
{
    // The selection is created on first use as a copy of the current filter. Functions that use
    // serverCars_ directly call this first. Later changes go through StoreServerCars, which keeps
    // the filter and the saved setting in step.
    if (!serverCars_) {
        serverCars_ = std::make_unique<CarSelection>();
        serverCars_->Assign(CarClassManager::GetCurrentFilter());
    }
    return *serverCars_;
}

// The selection runs the server and goes into the settings file as its hex form.
void DedicatedServer::StoreServerCars()
{
    // serverCars_ must exist before this is called, so callers run GetServerCars first.
    CarClassManager::SetCurrentFilter(*serverCars_);
    const uint8_t* bytes = serverCars_->EncodeBytes();
    const int length = serverCars_->GetByteLength();
    std::string hex;
    static const char kDigits[] = "0123456789ABCDEF";
    // Each byte becomes two upper-case digits, high half first, so 0x3F is written as "3F". If the
    // encoder returns no bytes, the stored filter is an empty text.
    for (int i = 0; bytes && i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    settings_.filter = hex;
}

void DedicatedServer::InitCarFilterImages()
{
    // Headless the check images are the items' check states.
}

// Lays the class hierarchy out as a flat list, depth first: a class, its own cars, then its
// sub-classes. Each item stores its parent's index, which is always lower than its own, with the
// root at 0. Checks start as excluded and are set by RefreshCarFilterTree.
void DedicatedServer::BuildCarFilterTree()
{
    std::vector<CarFilterItem> tree;
    tree.push_back(CarFilterItem{CarFilterItem::kRoot, "Classes", std::string(), -1, CarFilterItem::kExcluded, true});
    // A lambda cannot name itself, so it receives itself as the first argument in order to
    // recurse.
    const auto addClass = [&tree](auto&& self, CarClassNode* node, int parent) -> void {
        // The parent is remembered as an index because the push_back calls below may move the
        // vector's storage, which would invalidate a pointer or reference to the item.
        const int index = static_cast<int>(tree.size());
        tree.push_back(CarFilterItem{CarFilterItem::kClass, node->GetName(), std::string(), parent, CarFilterItem::kExcluded});
        for (int m = 0; m < node->CountModels(); ++m)
            tree.push_back(CarFilterItem{CarFilterItem::kCar, node->GetModelAt(m)->GetName(), node->GetName(), index,
                                         CarFilterItem::kExcluded});
        for (int c = 0; c < node->CountChildren(); ++c)
            self(self, node->GetChildAt(c), index);
    };
    for (CarClassNode* node = CarClassManager::FirstRootClass(true); node; node = CarClassManager::NextRootClass())
        addClass(addClass, node, 0);
    std::lock_guard<std::mutex> lock(pagesMutex_);
    carTree_ = std::move(tree);
}

// Works out a class's state from its own cars and, by recursion, from its sub-classes. A class
// with three cars of which two are chosen has in = 2 and out = 1 and is partial. A name the class
// manager does not know counts as excluded.
DedicatedServer::CarFilterItem::Check DedicatedServer::CheckOfClass(const std::string& name) const
{
    const CarClassNode* node = CarClassManager::FindClass(name.c_str());
    const CarSelection& cars = GetServerCars();
    if (!node)
        return CarFilterItem::kExcluded;
    int in = 0;
    int out = 0;
    bool partial = false;
    const CarSelectionClass* entry = cars.FindEntry(name.c_str());
    for (int m = 0; m < node->CountModels(); ++m) {
        const std::string& model = node->GetModelAt(m)->GetName();
        // An entry that names no model takes the whole class.
        const bool chosen = entry && (entry->CountVehicles() == 0 || entry->FindVehicle(model.c_str()));
        ++(chosen ? in : out);
    }
    for (int c = 0; c < node->CountChildren(); ++c) {
        const CarFilterItem::Check child = CheckOfClass(node->GetChildAt(c)->GetName());
        // A partial sub-class is counted under out as well, so the flag is needed: without it, a
        // class whose only child is partial would have in = 0 and look excluded.
        if (child == CarFilterItem::kPartial)
            partial = true;
        ++(child == CarFilterItem::kIncluded ? in : out);
    }
    // A class with no cars and no sub-classes has nothing to count, so its state depends only on
    // whether the selection has an entry for it.
    if (in + out == 0)
        return entry ? CarFilterItem::kIncluded : CarFilterItem::kExcluded;
    if (partial || (in > 0 && out > 0))
        return CarFilterItem::kPartial;
    return in > 0 ? CarFilterItem::kIncluded : CarFilterItem::kExcluded;
}

// Recomputes every check state from the current selection. It works on a copy and swaps it in at
// the end, because the class lookups run without the lock. Items keep their order and their
// expanded state.
void DedicatedServer::RefreshCarFilterTree()
{
    std::vector<CarFilterItem> tree = GetCarFilterTree();
    const CarSelection& cars = GetServerCars();
    int in = 0;
    int out = 0;
    for (CarFilterItem& item : tree) {
        if (item.kind == CarFilterItem::kClass) {
            item.check = CheckOfClass(item.name);
            // Only top-level classes are counted for the root, since each of them already includes
            // the state of its sub-classes.
            if (tree[static_cast<size_t>(item.parent)].kind == CarFilterItem::kRoot)
                ++(item.check == CarFilterItem::kIncluded ? in : out);
        } else if (item.kind == CarFilterItem::kCar) {
            const CarSelectionClass* entry = cars.FindEntry(item.className.c_str());
            const bool chosen = entry && (entry->CountVehicles() == 0 || entry->FindVehicle(item.name.c_str()));
            item.check = chosen ? CarFilterItem::kIncluded : CarFilterItem::kExcluded;
        }
    }
    bool anyPartial = false;
    for (const CarFilterItem& item : tree)
        anyPartial = anyPartial || (item.kind == CarFilterItem::kClass && item.check == CarFilterItem::kPartial);
    if (!tree.empty())
        tree.front().check = in > 0 && out == 0 && !anyPartial ? CarFilterItem::kIncluded
                             : in > 0 || anyPartial         ? CarFilterItem::kPartial
                                                            : CarFilterItem::kExcluded;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    carTree_ = std::move(tree);
}

// Changes the selection for one tree item. A plain toggle adds or removes it, while an exclusive
// one clears the selection first and leaves only that item. The check states used are those of the
// last refresh, so the caller refreshes the tree after each call.
bool DedicatedServer::ToggleCarFilterItem(int item, bool exclusive)
{
    const std::vector<CarFilterItem> tree = GetCarFilterTree();
    if (item < 0 || item >= static_cast<int>(tree.size()))
        return false;
    const CarFilterItem& target = tree[static_cast<size_t>(item)];
    GetServerCars();
    // The change is made on a copy. A refusal further down, such as an unknown class or an empty
    // result, then leaves the server's real selection untouched.
    CarSelection changed;
    changed.Assign(*serverCars_);
    CarClassManager::NormalizeSelection(changed);
    if (exclusive)
        changed.Clear();
    switch (target.kind) {
    case CarFilterItem::kRoot:
        // The whole tree can be chosen; removing it all would leave no car.
        if (target.check == CarFilterItem::kIncluded && !exclusive)
            return false;
        CarClassManager::FillWithAllClasses(changed);
        break;
    case CarFilterItem::kClass: {
        const CarClassNode* node = CarClassManager::FindClass(target.name.c_str());
        if (!node)
            return false;
        // A fully or partly chosen class is removed with one click; a partly chosen one is not
        // completed first. PruneAncestors then deals with the parent classes the removal may have
        // affected.
        if (!exclusive && target.check != CarFilterItem::kExcluded) {
            node->RemoveFromSelection(changed, true);
            node->PruneAncestors(changed);
        } else {
            node->AddAncestorsToSelection(changed);
            changed.AddEntry(target.name.c_str(), true);
            node->AddSubtreeToSelection(changed);
        }
        break;
    }
    case CarFilterItem::kCar: {
        const CarClassNode* node = CarClassManager::FindClass(target.className.c_str());
        if (!node)
            return false;
        if (!exclusive && target.check == CarFilterItem::kIncluded) {
            changed.RemoveVehicle(target.name.c_str(), target.className.c_str());
            const CarSelectionClass* entry = changed.FindEntry(target.className.c_str());
            // A class left with no car of its own and no chosen sub-class leaves the selection.
            if (entry && entry->CountVehicles() == 0 && node->CountModels() > 0 && !node->HasSelectedDescendant(changed)) {
                node->RemoveFromSelection(changed, false);
                node->PruneAncestors(changed);
            }
        } else {
            node->AddAncestorsToSelection(changed);
            changed.AddVehicle(target.name.c_str(), target.className.c_str());
        }
        break;
    }
    }
    // The server must keep at least one class, so removing the last one is refused and the old
    // selection stays in force.
    if (changed.CountEntries() == 0)
        return false;
    serverCars_->Assign(changed);
    StoreServerCars();
    return true;
}

// Handles the car filter window. Here the message kind decides first, not the control, because
// most messages name a tree item through their value. Selections take effect at once, so "OK" and
// closing do the same thing and there is no way to cancel.
bool DedicatedServer::CarFilterDialogProc(const PageMessage& message)
{
    switch (message.kind) {
    case PageMessage::kShow: {
        GetServerCars();
        // The selection is normalised before the tree is refreshed, so the check states and the
        // later toggles start from the same form.
        CarClassManager::NormalizeSelection(*serverCars_);
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            dialogVisible_[kDialogCarFilter] = true;
        }
        RefreshCarFilterTree();
        return true;
    }
    case PageMessage::kCommand:
        // "OK" (1) or closing gives the events page back.
        if (message.control != kOk && message.control != 0)
            return false;
        [[fallthrough]];
    case PageMessage::kClose: {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        dialogVisible_[kDialogCarFilter] = false;
        // Gives the events page back. Without this, that page would refuse every further message.
        dialogEnabled_[kDialogEvents] = true;
        return true;
    }
    case PageMessage::kExpand:
    case PageMessage::kCollapse: {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        if (message.value < 0 || message.value >= static_cast<int>(carTree_.size()))
            return false;
        CarFilterItem& item = carTree_[static_cast<size_t>(message.value)];
        // The root stays open: a closed root would hide every class.
        if (item.kind == CarFilterItem::kRoot && message.kind == PageMessage::kCollapse)
            return false;
        item.expanded = message.kind == PageMessage::kExpand;
        return true;
    }
    case PageMessage::kSelect:
    case PageMessage::kRightClick: {
        const std::vector<CarFilterItem> tree = GetCarFilterTree();
        if (message.value < 0 || message.value >= static_cast<int>(tree.size()))
            return false;
        const bool exclusive = message.kind == PageMessage::kRightClick;
        // A right click chooses an item alone. For the root that would mean everything, so it is
        // refused and the plain click is left to choose the whole tree.
        if (exclusive && tree[static_cast<size_t>(message.value)].kind == CarFilterItem::kRoot)
            return false;
        const bool changed = ToggleCarFilterItem(message.value, exclusive);
        // The refresh runs even when the change was refused, so the tree always shows the
        // selection that is really in force.
        RefreshCarFilterTree();
        return changed;
    }
    default: return false;
    }
}

// ---- Status page ----

bool DedicatedServer::CanKick(int32_t playerId) const
{
    NetPlayerInfo record;
    if (!FindPlayer(playerId, record))
        return false;
    const int32_t kind = record.GetKind();
    // A driver or co-driver without a slot is still joining and cannot be kicked yet. Players of
    // another kind need no slot, so they can be kicked at any time. An id that is no longer in the
    // list gives false.
    const bool seated = kind == NetPlayerInfo::kKindDriver || kind == NetPlayerInfo::kKindCoDriver;
    return !(seated && record.GetSlot() == NetPlayerInfo::kNoSlot);
}

// Brings the client list in line with the network's player list without rebuilding it, so rows
// keep their place and the selection survives. Every known row is marked unseen, the players are
// walked and marked, and rows still unseen are removed at the end. clientRows_ holds the mark and
// the last text for each id.
void DedicatedServer::UpdateClientRows()
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    PageControl& list = Control(kDialogStatus, kStatusClients);
    for (auto& [id, row] : clientRows_)
        row.first = false;
    // The server's own record comes first in a host's list.
    const int32_t own = NetComm::GetLocalNodeId();
    // Index 0 is skipped for the host's own record, and the id test below also drops that record
    // if it appears elsewhere.
    for (int index = 1; index < NetComm::GetPlayerCount(); ++index) {
        NetPlayerInfo record;
        int32_t id = 0;
        if (!NetComm::GetPlayerRecord(index, record.Bytes(), id) || id == own)
            continue;
        char text[160];
        const int slot = record.GetSlot();
        if (record.GetKind() == NetPlayerInfo::kKindDriver && slot <= NetPlayerInfo::kMaxSlot + 1 &&
            slot < DynMan::kSlotRecords) {
            const Slot& car = gDynMan.GetSlot(slot);
            std::snprintf(text, sizeof text, "%s (id: %d) (s: %d) (w: %.0f kg)", FieldServices::GetCurrentDriverName(car), id, slot,
                          static_cast<double>(car.GetVehicle().GetHandicapWeight()));
        } else {
            // The label depends on the state: a player without a car is a spectator, one without a
            // slot is still joining, and the rest show their driver name. The id is added in each
            // case, so equal names can be told apart.
            const std::string name = record.GetKind() == NetPlayerInfo::kKindNoCar ? DedicatedServerControlsT("SPECTATOR")
                                     : slot == NetPlayerInfo::kNoSlot               ? DedicatedServerControlsT("Joining Server...")
                                                                                    : record.GetDriverName();
            std::snprintf(text, sizeof text, "%s (id: %d)", name.c_str(), id);
        }
        auto found = clientRows_.find(id);
        if (found == clientRows_.end()) {
            clientRows_[id] = {true, text};
            list.items.push_back(text);
            list.itemData.push_back(id);
            continue;
        }
        found->second.first = true;
        // Unchanged rows are left alone. A changed text, such as a new weight, replaces the old
        // one in place, so the row does not move.
        if (found->second.second == text)
            continue;
        const auto at = std::find(list.items.begin(), list.items.end(), found->second.second);
        if (at != list.items.end()) {
            *at = text;
            list.itemData[static_cast<size_t>(at - list.items.begin())] = id;
        }
        found->second.second = text;
    }
    for (auto it = clientRows_.begin(); it != clientRows_.end();) {
        if (it->second.first) {
            ++it;
            continue;
        }
        const auto at = std::find(list.itemData.begin(), list.itemData.end(), it->first);
        if (at != list.itemData.end()) {
            const auto row = at - list.itemData.begin();
            list.items.erase(list.items.begin() + row);
            list.itemData.erase(at);
            // Row numbers below the removed row move up by one. With row 3 selected, removing row
            // 1 makes the selection 2, and removing row 3 itself clears it. Otherwise a kick or a
            // weight could reach the wrong player.
            if (list.selection == row)
                list.selection = -1;
            else if (list.selection > row)
                --list.selection;
        }
        // erase returns the next element, so the loop goes on from there; the old iterator is no
        // longer valid.
        it = clientRows_.erase(it);
    }
}

// Decides whether the operator may start the clients. Nothing changes until startClientsWatch_ has
// passed the delay set by the last session or event change, so the button stays off while clients
// are still loading.
void DedicatedServer::UpdateStartClients()
{
    if (startClientsWatch_ <= startClientsDelay_)
        return;
    const int32_t players = NetComm::GetPlayerCount();
    const int32_t ready = NetComm::CountReadyPlayers();
    int readyCars = 0;
    for (int n = 0; n < gDynMan.GetActiveCount(); ++n) {
        const Slot* slot = gDynMan.GetListEntry(n);
        if (slot && slot->IsActive() && slot->IsMarkedReady())
            ++readyCars;
    }
    // Everyone must be ready, with at least two players counted, and the ready cars may be one
    // fewer than the players. With five players, five must be ready and at least four cars marked.
    // A pause or the event results also keep the button off.
    const bool enable = ready == players && ready >= 2 && readyCars >= players - 1 && !startClientsPaused_ &&
                        gGame.GetSessionType() != kSessionEventResults;
    SetButtonEnabled(kButtonStartClients, enable);
}

// Looks up the long track and event names for the current event; a name the content lacks becomes
// empty. Only these two fields are written back under the lock, so other status texts changed in
// the meantime are kept.
void DedicatedServer::ShowTrackAndEvent()
{
    StatusTexts texts = GetStatusTexts();
    char text[80] = {};
    texts.track = RaceSetup::GetSeasonRaceString(text, sizeof text, "TrackName", currentEvent_.c_str()) == 0 ? text : "";
    texts.event = RaceSetup::GetSeasonRaceString(text, sizeof text, "EventName", currentEvent_.c_str()) == 0 ? text : "";
    std::lock_guard<std::mutex> lock(pagesMutex_);
    statusTexts_.track = texts.track;
    statusTexts_.event = texts.event;
}

// Sets the handicap weight on every active car or on the selected client's car, then sends the
// penalties to the clients. If there is no valid selection or no car, it returns before sending
// anything. A weight of 0 is how the clear buttons remove a handicap.
void DedicatedServer::GiveHandicap(bool all, float kg)
{
    if (all) {
        for (int n = 0; n < gDynMan.GetActiveCount(); ++n)
            if (Slot* slot = gDynMan.GetListEntry(n); slot && slot->IsActive())
                FieldServices::SetHandicapWeight(*slot, kg);
    } else {
        const PageControl list = GetControl(kDialogStatus, kStatusClients);
        if (list.selection < 0 || list.selection >= static_cast<int>(list.itemData.size()))
            return;
        // A player without a car of its own gets no weight.
        Slot* slot = NetComm::GetSlotOfNode(static_cast<int32_t>(list.itemData[static_cast<size_t>(list.selection)]));
        if (!slot)
            return;
        FieldServices::SetHandicapWeight(*slot, kg);
    }
    NetComm::SendPenalties();
}

// Handles the status page. Actions on a client take the selected row and read its node id from
// itemData. Work for the server loop is posted as a command, while kicks, weights and chat are
// carried out directly.
bool DedicatedServer::StatusDialogProc(const PageMessage& message)
{
    // Turns the selected row into a node id, or returns false if no valid row is selected. It
    // takes the lock through GetControl, so it must be called before a case locks pagesMutex_.
    const auto selectedId = [this](int32_t* id) {
        const PageControl list = GetControl(kDialogStatus, kStatusClients);
        if (list.selection < 0 || list.selection >= static_cast<int>(list.itemData.size()))
            return false;
        *id = static_cast<int32_t>(list.itemData[static_cast<size_t>(list.selection)]);
        return true;
    };
    // Escape reaches the page as its cancel command, which is also "Exit": alone it must
    // not close the server.
    if (message.kind == PageMessage::kEscape)
        return false;
    switch (message.control) {
    case kStatusClients: {
        if (message.kind != PageMessage::kSelect)
            return false;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            PageControl& list = Control(kDialogStatus, kStatusClients);
            // A value of -1 is accepted and clears the selection, which disables the four buttons
            // that need a client.
            if (message.value < -1 || message.value >= static_cast<int>(list.items.size()))
                return false;
            list.selection = message.value;
        }
        int32_t id = 0;
        const bool selected = selectedId(&id);
        // CanKick asks the network layer and runs without the page lock. Banning also needs an
        // internet server, so that button has one more condition.
        const bool kickable = selected && CanKick(id);
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogStatus, kStatusKick).enabled = kickable;
        Control(kDialogStatus, kStatusKickBan).enabled = kickable && settings_.lobbyBroadcast;
        Control(kDialogStatus, kStatusApply).enabled = selected;
        Control(kDialogStatus, kStatusClear).enabled = selected;
        return true;
    }
    case kStatusChat: {
        // The operator scrolls the chat to the line to keep in view.
        if (message.kind != PageMessage::kScroll)
            return false;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        if (message.value < 0 || message.value >= static_cast<int>(chatLines_.size()))
            return false;
        chatView_ = message.value;
        return true;
    }
    case kStatusChatField: {
        if (message.kind != PageMessage::kChange)
            return false;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        PageControl& field = Control(kDialogStatus, kStatusChatField);
        // The text is cut to 80 bytes and Send follows whether any is left. A text that starts
        // with a line break still enables Send, but the send case finds an empty first line and
        // refuses it.
        field.text = message.text.substr(0, kMaxChatField);
        Control(kDialogStatus, kStatusSend).enabled = !field.text.empty();
        return true;
    }
    case kStatusSend: {
        if (message.kind != PageMessage::kCommand)
            return false;
        const std::string line = FirstLine(GetControl(kDialogStatus, kStatusChatField).text).substr(0, kMaxSentLine);
        if (line.empty())
            return false;
        if (strncasecmp(line.c_str(), kStressTest, std::strlen(kStressTest)) == 0) {
            char word[256] = {};
            float rate = 0.0f;
            // The test starts only if a word and a finite, non-negative rate can both be read:
            // "/StressTest 2.5" starts it at 2.5, and the word alone does not. In both cases the
            // line also goes out as chat.
            if (std::sscanf(line.c_str(), "%255s %f", word, &rate) == 2 && std::isfinite(rate) && rate >= 0.0f)
                GuaranteeTest::Start(rate);
        }
        // SayAsServer keeps the line as the pending chat (with its blank) and lists it.
        SayAsServer(line);
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogStatus, kStatusChatField).text.clear();
        Control(kDialogStatus, kStatusSend).enabled = false;
        return true;
    }
    case kStatusKick:
    case kStatusKickBan: {
        if (message.kind != PageMessage::kCommand)
            return false;
        int32_t id = 0;
        // The button's state may be out of date, since the player can have left after being
        // selected, so the selection and the right to kick are checked again here.
        if (!selectedId(&id) || !CanKick(id))
            return false;
        const bool ban = message.control == kStatusKickBan;
        if (ban && !settings_.lobbyBroadcast)
            return false;
        if (ban) {
            // A ban is written to disk at once, after the list window's rows have been rebuilt. A
            // plain kick leaves no lasting entry.
            KickPlayer(id, true);
            FillBanList();
            SaveBanList();
        } else {
            NetComm::KickNode(id, kKickReasonNone);
        }
        std::lock_guard<std::mutex> lock(pagesMutex_);
        // The button stays off until a client is selected again, so a second press does not repeat
        // the kick while the player is still being removed.
        Control(kDialogStatus, message.control).enabled = false;
        return true;
    }
    case kStatusWeight: {
        if (message.kind != PageMessage::kScroll)
            return false;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        PageControl& weight = Control(kDialogStatus, kStatusWeight);
        // Clamped to 0 to 150 kg and shown in the field. No car changes until one of the apply
        // buttons reads this position.
        weight.position = std::clamp(message.value, 0, kMaxWeight);
        Control(kDialogStatus, kStatusWeightField).text = Number(weight.position);
        return true;
    }
    case kStatusApply:
    case kStatusApplyAll:
    case kStatusClear:
    case kStatusClearAll: {
        if (message.kind != PageMessage::kCommand)
            return false;
        const bool all = message.control == kStatusApplyAll || message.control == kStatusClearAll;
        // The id is only used to check that a client is selected; GiveHandicap reads the selection
        // again by itself.
        int32_t id = 0;
        if (!all && !selectedId(&id))
            return false;
        const bool clear = message.control == kStatusClear || message.control == kStatusClearAll;
        const float kg = clear ? 0.0f : static_cast<float>(GetControl(kDialogStatus, kStatusWeight).position);
        GiveHandicap(all, kg);
        return true;
    }
    case kStatusNextSession:
    case kStatusNextEvent: {
        if (message.kind != PageMessage::kCommand)
            return false;
        const bool session = message.control == kStatusNextSession;
        PostCommand(session ? kCommandNextSession : kCommandNextEvent);
        // Start Clients is switched off and its watch restarted together. UpdateStartClients then
        // leaves the button alone until the new delay has passed, even if the old session's
        // players still count as ready.
        SetButtonEnabled(kButtonStartClients, false);
        startClientsWatch_ = 0.0f;
        startClientsDelay_ = session ? kNextSessionDelay : kNextEventDelay;
        return true;
    }
    case kStatusStartClients:
        if (message.kind != PageMessage::kCommand || gGame.GetSessionType() == kSessionEventResults)
            return false;
        PostCommand(kCommandStartClients);
        return true;
    case kStatusProfilerLog:
    case kStatusProfilerReset:
        if (message.kind != PageMessage::kCommand)
            return false;
        PostCommand(message.control == kStatusProfilerLog ? kCommandProfilerLog : kCommandProfilerReset);
        return true;
    case kStatusBans: {
        if (message.kind != PageMessage::kCommand || !settings_.lobbyBroadcast)
            return false;
        PageMessage show;
        show.kind = PageMessage::kShow;
        return BanListDialogProc(show);
    }
    case kStatusLog: {
        if (message.kind != PageMessage::kCommand)
            return false;
        PageMessage show;
        show.kind = PageMessage::kShow;
        return LogDialogProc(show);
    }
    case kStatusReconfigure:
        if (message.kind != PageMessage::kCommand)
            return false;
        ShowPage(kPageEvents);
        UpdateButtons(true);
        return true;
    case kStatusExit:
        if (message.kind != PageMessage::kCommand)
            return false;
        ShowClosingPage();
        return true;
    case 0:
        if (message.kind == PageMessage::kShow) {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogStatus, kStatusBans).enabled = settings_.lobbyBroadcast;
            return true;
        }
        // Escape alone never closes the server; the window's own close does.
        if (message.kind == PageMessage::kClose) {
            ShowClosingPage();
            return true;
        }
        return false;
    default: return false;
    }
}

// ---- Ban list, log and the notices ----

void DedicatedServer::FillBanList()
{
    // Works on a copy of the bans, fetched before the page lock is taken.
    const std::map<uint32_t, std::string> bans = GetBans();
    std::lock_guard<std::mutex> lock(pagesMutex_);
    PageControl& list = Control(kDialogBanList, kBanList);
    list.items.clear();
    list.itemData.clear();
    for (const auto& [account, name] : bans) {
        char row[128];
        std::snprintf(row, sizeof row, "%u - %s", account, name.c_str());
        list.items.push_back(row);
        // The account number is kept beside the row, so removing a ban does not depend on parsing
        // the text, which may be cut to fit its buffer.
        list.itemData.push_back(account);
    }
    // The rows may have moved, so the old selection is dropped and Remove stays off until a row is
    // picked again.
    list.selection = -1;
    Control(kDialogBanList, kBanRemove).enabled = false;
}

// Handles the ban list window. Showing it loads the bans from disk and fills the list. Removing
// one changes the bans and the list at once but not the file; the file is written when the window
// is closed, with "OK" or otherwise.
bool DedicatedServer::BanListDialogProc(const PageMessage& message)
{
    switch (message.kind) {
    case PageMessage::kShow:
        LoadBanList();
        FillBanList();
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            dialogVisible_[kDialogBanList] = true;
        }
        return true;
    case PageMessage::kSelect: {
        if (message.control != kBanList)
            return false;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        PageControl& list = Control(kDialogBanList, kBanList);
        if (message.value < -1 || message.value >= static_cast<int>(list.items.size()))
            return false;
        list.selection = message.value;
        Control(kDialogBanList, kBanRemove).enabled = message.value >= 0;
        return true;
    }
    case PageMessage::kCommand:
        if (message.control == kBanRemove) {
            const PageControl list = GetControl(kDialogBanList, kBanList);
            if (list.selection < 0 || list.selection >= static_cast<int>(list.itemData.size()))
                return false;
            Unban(static_cast<uint32_t>(list.itemData[static_cast<size_t>(list.selection)]));
            FillBanList();
            return true;
        }
        if (message.control != kOk)
            return false;
        [[fallthrough]];
    case PageMessage::kClose: {
        SaveBanList();
        std::lock_guard<std::mutex> lock(pagesMutex_);
        dialogVisible_[kDialogBanList] = false;
        return true;
    }
    default: return false;
    }
}

// Shows the log as it was when the window opened. The text is copied once and not refreshed while
// the window is open, so newer lines appear after it is opened again.
bool DedicatedServer::LogDialogProc(const PageMessage& message)
{
    switch (message.kind) {
    case PageMessage::kShow: {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        PageControl& text = Control(kDialogLog, kLogText);
        text.text = logText_;
        dialogVisible_[kDialogLog] = true;
        return true;
    }
    case PageMessage::kCommand:
        // "Close" keeps the bans of this run as well.
        if (message.control != kOk)
            return false;
        SaveBanList();
        [[fallthrough]];
    case PageMessage::kClose: {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        dialogVisible_[kDialogLog] = false;
        return true;
    }
    default: return false;
    }
}

// The initialising notice can only be closed. PumpDialogs decides whether it is shown at first,
// and nothing else depends on it.
bool DedicatedServer::InitDialogProc(const PageMessage& message)
{
    if (message.kind != PageMessage::kClose)
        return false;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    dialogVisible_[kDialogInitialising] = false;
    return true;
}

bool DedicatedServer::ClosingDialogProc(const PageMessage& message)
{
    if (message.kind != PageMessage::kClose)
        return false;
    // The closing notice's close ends the window thread's loop and the reporter with it.
    StopResultsReporter();
    // The state is only ever raised here, so a shutdown that has already gone past this step is
    // not set back.
    if (GetWindowState() < 3)
        SetWindowState(3);
    return true;
}

} // namespace tarn
