// The dedicated server's operator pages as the loop sees them: which page shows, the
// status page's caption and texts, its chat list, the events page's queue and the state
// of the buttons that the loop switches. The window thread owns the pages; headless it
// has no window to draw them in, so its message loop only waits for the pages to close,
// and the model is what the console, the tests and a later window back end read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "App/Source/Frame/game.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/Dictionary.h"
#include "Framework/Thread.h"
#include "Net/DedicatedServer.h"
#include "Net/NetSessionSettings.h"
#include "Net/ServerPageIds.h"
#include "Net/netcomm.h"

namespace tarn {

using namespace page_ids;

namespace {

// The states run in this order and are compared with "less than", so a new one must go in at its
// place in time. StartWindowThread waits for kPagesCreated, and whatever is at or past
// kPagesClosing ends the message loop.
enum WindowState : int {
    kWindowThreadCreated = 0,
    kPagesCreated = 1,
    kPagesFilled = 2,
    kPagesClosing = 3,
    kWindowThreadEnded = 4,
};

// The thread keeps a reference to the server and calls into it until the pages close, so the
// server must outlive it. StopWindowThread joins the thread before it drops the object.
class WindowThread : public Thread {
public:
    explicit WindowThread(DedicatedServer& server) : server_(server) {}
    uint32_t Run() override
    {
        server_.PumpDialogs();
        for (const int page : {DedicatedServer::kPageClosing, DedicatedServer::kPageSetUp,
                               DedicatedServer::kPageStatus, DedicatedServer::kPageEvents,
                               DedicatedServer::kPageSettings})
            server_.InitPage(page);
        // Set only after the pages are filled, because StartWindowThread sleeps until it sees this
        // state and then works on the same pages.
        server_.SetWindowState(kPagesCreated);
        server_.RunPageMessages();
        server_.SetWindowState(kWindowThreadEnded);
        return 0;
    }

private:
    DedicatedServer& server_;
};

} // namespace

// Returns false if the thread does not start; windowThread_ then stays empty and StopWindowThread
// has nothing to do. The state goes back to kWindowThreadCreated before the start: an old
// kWindowThreadEnded (4) would let the wait below pass at once and end the new message loop as
// soon as it began.
bool DedicatedServer::StartWindowThread()
{
    SetWindowState(kWindowThreadCreated);
    auto thread = std::make_unique<WindowThread>(*this);
    if (!thread->Start("ServerPages", Thread::kNormal, 0))
        return false;
    windowThread_ = std::move(thread);
    while (GetWindowState() < kPagesCreated)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pages are filled a second time, now from the calling thread. The closing page is left
    // out, as InitPage has no case for it and would do nothing.
    for (const int page : {kPageSetUp, kPageStatus, kPageEvents, kPageSettings})
        InitPage(page);
    SetWindowState(kPagesFilled);
    return true;
}

// Closing the pages ends the window thread's message loop.
void DedicatedServer::StopWindowThread()
{
    if (!windowThread_)
        return;
    // The state only moves forward here: a window thread that has already reached
    // kWindowThreadEnded is not put back to closing.
    if (GetWindowState() < kPagesClosing)
        SetWindowState(kPagesClosing);
    windowThread_->Join(0.0f);
    windowThread_.reset();
}

// Headless, the message loop has no messages: it waits until the loop or a signal closes
// the pages.
void DedicatedServer::RunPageMessages()
{
    // The state is polled, so the loop notices a close only after its current sleep of about 10
    // ms.
    while (GetWindowState() < kPagesClosing)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

constexpr float kStatusRefreshSeconds = 0.9f;
constexpr float kButtonRefreshSeconds = 0.1f;
constexpr size_t kMaxCaption = 255;
constexpr size_t kMaxTrackText = 79;

std::string DedicatedServerPagesT(const char* text) { return Dictionary::Translate(text); }

// Gives an empty text when there is no race id or when the lookup returns anything but zero, so
// the page shows a blank and not an error. The buffer holds 79 characters and the closing zero.
std::string SeasonText(const char* key, const std::string& raceId)
{
    char text[kMaxTrackText + 1] = {};
    if (raceId.empty() || RaceSetup::GetSeasonRaceString(text, sizeof text, key, raceId.c_str()) != 0)
        return std::string();
    return text;
}

// Types 1 to 8 have their own name and any other value falls back to the first: 6 gives "Race",
// while 0 and 9 both give "Testing". The result is a key that the caller still has to translate.
const char* StatusSessionName(int type)
{
    static const char* const kNames[] = {"Testing", "Practice 1", "Practice 2", "Qualifying", "Qualifying 2",
                                         "Warmup",  "Race",       "SecondRace", "Results"};
    return type >= 1 && type <= 8 ? kNames[type] : kNames[0];
}

// The status page shows the program's version with this number after it.
constexpr int kStatusVersionSuffix = 2;

// Works like StatusSessionName: 5 gives " - Green", and 0 or 9 gives " - Before". The leading dash
// belongs to the dictionary key, so the suffix is translated whole and appended without a
// separator.
const char* RacePhaseSuffix(int phase)
{
    static const char* const kPhases[] = {" - Before",    " - Reconnaissance", " - Walkthrough", " - Formation",
                                          " - Countdown", " - Green",          " - Yellow",      " - Red",
                                          " - Checkered"};
    return phase >= 1 && phase <= 8 ? kPhases[phase] : kPhases[0];
}

} // namespace

// Each limit belongs to the faster class: 35 is "Modem", 36 is "ISDN", 76 up to 9999 is
// "Broadband" and 10000 is "LAN".
const char* DedicatedServer::ConnectionTypeName(int uploadSpeed)
{
    // 36 and 76 lie halfway between the modem, ISDN and broadband rates.
    if (uploadSpeed < 36)
        return "Modem";
    if (uploadSpeed < 76)
        return "ISDN";
    if (uploadSpeed > 9999)
        return "LAN";
    return "Broadband";
}

// The level is clamped before it indexes the table, so -1 reads as "NOVICE" and 7 as "PRO".
const char* DedicatedServer::DifficultyName(int level)
{
    static const char* const kLevels[] = {"NOVICE", "SEMI-PRO", "PRO"};
    return kLevels[std::clamp(level, 0, 2)];
}

// Runs on both the window thread and the thread that starts it. Only the status case takes
// pagesMutex_ here; the fill methods are called without it. Pages with no case are left alone.
void DedicatedServer::InitPage(int page)
{
    switch (page) {
    case kPageSetUp: return FillSetUpPage();
    case kPageEvents: return FillEventsPage();
    case kPageSettings: return FillSettingsPage();
    case kPageStatus: {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogStatus, kStatusBans).enabled = settings_.lobbyBroadcast;
        return;
    }
    default: return;
    }
}

// Only records the page. UpdateButtons reads it on its next refresh to decide which controls to
// work out.
void DedicatedServer::ShowPage(int page)
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    currentPage_ = page;
}

// The inner block releases pagesMutex_ before the window state changes. State 3 is kPagesClosing,
// which lets RunPageMessages return; a state already at or past it is kept.
void DedicatedServer::ShowClosingPage()
{
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        currentPage_ = kPageClosing;
    }
    if (GetWindowState() < 3)
        SetWindowState(3);
}

int DedicatedServer::GetCurrentPage() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return currentPage_;
}

std::string DedicatedServer::GetStatusCaption() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return statusCaption_;
}

// The copy is made under the lock, and UpdateStatusPage replaces the whole set under the same
// lock, so a reader gets the texts of one refresh and not a mix of two.
DedicatedServer::StatusTexts DedicatedServer::GetStatusTexts() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return statusTexts_;
}

namespace {

// Where each button that the loop switches sits.
constexpr std::pair<int, int> kButtonControls[DedicatedServer::kButtonCount] = {
    {DedicatedServer::kDialogStatus, 1005}, // Next Session
    {DedicatedServer::kDialogStatus, 1185}, // Next Event
    {DedicatedServer::kDialogStatus, 1004}, // Start Clients
    {DedicatedServer::kDialogStatus, 1035}, // Reconfigure (HIDDEN)
    {DedicatedServer::kDialogSettings, 1034}, // Start
};

} // namespace

// A number outside the table and a control that does not exist both count as disabled.
bool DedicatedServer::IsButtonEnabled(int button) const
{
    if (button < 0 || button >= kButtonCount)
        return false;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    const PageControl* control = FindControl(kButtonControls[button].first, kButtonControls[button].second);
    return control && control->enabled;
}

// Takes pagesMutex_ itself, so a caller must not hold it already: a std::mutex cannot be locked
// twice by one thread. UpdateButtons closes its own locked blocks before calling this.
void DedicatedServer::SetButtonEnabled(int button, bool enabled)
{
    if (button < 0 || button >= kButtonCount)
        return;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kButtonControls[button].first, kButtonControls[button].second).enabled = enabled;
}

// Builds the texts in a local copy, mostly without the lock, and publishes them in one step at the
// end. The start and loading states rebuild the texts on each call; the next-session and running
// states are throttled; any other state leaves the page as it was.
void DedicatedServer::UpdateStatusPage(float seconds)
{
    StatusTexts texts = GetStatusTexts();
    switch (state_) {
    case kStateStart:
        texts = StatusTexts{};
        texts.gameName = DedicatedServerPagesT("Starting server...");
        break;
    case kStateLoadNext:
    case kStateReload:
        texts = StatusTexts{};
        texts.gameName = DedicatedServerPagesT("Loading...");
        texts.track = SeasonText("TrackName", currentEvent_);
        texts.event = SeasonText("EventName", currentEvent_);
        break;
    case kStateNextSession:
    case kStateRunning: {
        float since = 0.0f;
        // Counted before the throttle can return, so the watch gets the time of every call and not
        // just of those that refresh.
        startClientsWatch_ += seconds;
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            sinceStatusRefresh_ += seconds;
            // A refresh needs more than 0.9 seconds since the last one, or a state other than the
            // one last published, so a change of state shows at once.
            if (sinceStatusRefresh_ <= kStatusRefreshSeconds && lastStatusState_ == static_cast<int>(state_))
                return;
            // The real time since the last refresh is kept, because the frame rate divides by it:
            // 90 frames in 1.25 seconds show as "72 fps". frameCounter_ restarts with each refresh
            // to match.
            since = sinceStatusRefresh_;
            sinceStatusRefresh_ = 0.0f;
        }
        texts.clientsEnabled = true;
        NetSessionSettings record;
        texts.gameName = NetComm::GetSessionSettings(record) ? record.GetGameName() : std::string();
        texts.version = std::string(NetComm::GetVersionText()) + "/" + std::to_string(kStatusVersionSuffix);
        texts.connection = std::string(DedicatedServerPagesT(ConnectionTypeName(settings_.uploadSpeed))) + " (" +
                           std::to_string(settings_.uploadSpeed) + " kbps)";
        if (gDynMan.GetActiveCount() == 0 || since <= 0.0f)
            texts.frameRate = DedicatedServerPagesT("N/A");
        else
            texts.frameRate = std::to_string(static_cast<int>(static_cast<float>(frameCounter_) / since)) + " fps";
        frameCounter_ = 0;
        // One is taken off the player count and the result is held at zero: a count of 5 with 20
        // allowed shows "4 / 20", and a count of 0 shows "0 / 20".
        texts.players = std::to_string(std::max(0, NetComm::GetPlayerCount() - 1)) + " / " +
                        std::to_string(settings_.maxPlayers);
        texts.track = SeasonText("TrackName", currentEvent_);
        texts.event = SeasonText("EventName", currentEvent_);
        const int type = gGame.GetSessionType();
        texts.session = DedicatedServerPagesT(StatusSessionName(type));
        if (IsRaceSession(type))
            texts.session += DedicatedServerPagesT(RacePhaseSuffix(gGame.GetRacePhase()));
        texts.difficulty = DedicatedServerPagesT(DifficultyName(settings_.difficultyMode));
        char uptime[32];
        // Whole seconds are split into hours, minutes and seconds, the last two padded to two
        // digits: 3725 gives "1:02:05".
        const int whole = static_cast<int>(uptime_);
        std::snprintf(uptime, sizeof uptime, "%d:%.02d:%.02d", whole / 3600, whole / 60 % 60, whole % 60);
        texts.uptime = uptime;
        if (vote_.IsInProgress()) {
            const int issue = vote_.GetIssue();
            // Reads as issue, yes/no and the votes needed, such as "Next Session - 3/1 (4)". An
            // issue other than these two leaves the name empty, and the line starts with the dash.
            texts.vote = issue == ServerVote::kIssueNextSession ? DedicatedServerPagesT("Next Session")
                         : issue == ServerVote::kIssueNextEvent ? DedicatedServerPagesT("Next Event")
                                                                : std::string();
            texts.vote += " - " + std::to_string(vote_.GetYes()) + "/" + std::to_string(vote_.GetNo()) + " (" +
                          std::to_string(vote_.GetNeeded()) + ")";
        } else {
            texts.vote = DedicatedServerPagesT("No vote in progress");
        }
        UpdateClientRows();
        UpdateStartClients();
        break;
    }
    default:
        return;
    }
    // The lock is taken only now, after the client rows and the start of clients have been updated
    // without it. Recording the state together with the texts is what lets the throttle notice the
    // next change.
    std::lock_guard<std::mutex> lock(pagesMutex_);
    Control(kDialogStatus, kStatusClients).enabled = texts.clientsEnabled;
    statusTexts_ = std::move(texts);
    lastStatusState_ = static_cast<int>(state_);
}

// Refreshes at most every 0.1 seconds unless forced. The first half sets the controls of the
// visible page in any state; the second sets the buttons that depend on the server's state, and
// leaves them untouched while it is idle.
void DedicatedServer::UpdateButtons(bool forced, float seconds)
{
    {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        sinceButtonRefresh_ += seconds;
        if (!forced && sinceButtonRefresh_ < kButtonRefreshSeconds)
            return;
        sinceButtonRefresh_ = 0.0f;
    }
    const int page = GetCurrentPage();
    if (page == kPageStatus) {
        // A copy of the list is used so that CanKick runs without pagesMutex_ held.
        const PageControl list = GetControl(kDialogStatus, kStatusClients);
        // A selection of -1 or one past the end of the list counts as none, and the test comes
        // first so that itemData is never indexed with it.
        const bool selected = list.selection >= 0 && list.selection < static_cast<int>(list.itemData.size());
        const bool kickable = selected && CanKick(static_cast<int32_t>(list.itemData[static_cast<size_t>(list.selection)]));
        std::lock_guard<std::mutex> lock(pagesMutex_);
        Control(kDialogStatus, kStatusProfilerReset).enabled = true;
        Control(kDialogStatus, kStatusProfilerLog).enabled = true;
        Control(kDialogStatus, kStatusKick).enabled = kickable;
        // A ban needs lobbyBroadcast besides a client that can be kicked; InitPage ties the bans
        // control to the same setting.
        Control(kDialogStatus, kStatusKickBan).enabled = kickable && settings_.lobbyBroadcast;
        Control(kDialogStatus, kStatusApply).enabled = selected;
        Control(kDialogStatus, kStatusClear).enabled = selected;
    } else if (page == kPageEvents) {
        const Settings& s = settings_;
        const bool practiceOrQualify = s.sessionPractice1 || s.sessionPractice2 || s.sessionQualify1 || s.sessionQualify2;
        std::lock_guard<std::mutex> lock(pagesMutex_);
        const PageControl& queue = Control(kDialogEvents, kEventsQueue);
        // Up and down work on a single entry, so both go off when none or several are selected.
        const bool one = queue.selected.size() == 1;
        Control(kDialogEvents, kEventsUp).enabled = one;
        Control(kDialogEvents, kEventsDown).enabled = one;
        Control(kDialogEvents, kEventsNext).enabled = !queue.items.empty() && practiceOrQualify;
    }
    if (state_ == kStateIdle)
        return;
    // Outside the running state these four buttons go off on whichever page shows. Start Clients
    // is not among them and keeps its state, as does startClientsPaused_.
    if (state_ != kStateRunning) {
        for (const int button : {kButtonNextSession, kButtonNextEvent, kButtonReconfigure, kButtonStart})
            SetButtonEnabled(button, false);
        return;
    }
    if (page == kPageStatus) {
        {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            Control(kDialogStatus, kStatusNextSession).text = DedicatedServerPagesT("Next Session");
        }
        SetButtonEnabled(kButtonNextSession, CountHumans() > 0);
        SetButtonEnabled(kButtonNextEvent, true);
        SetButtonEnabled(kButtonReconfigure, true);
    } else if (page == kPageSettings) {
        SetButtonEnabled(kButtonNextEvent, true);
        SetButtonEnabled(kButtonStart, true);
    }
    // The clients are started by hand only outside the green race.
    const int type = gGame.GetSessionType();
    // The flag makes each switch happen once, at the change, so the button is not rewritten on
    // every refresh. It goes off when a race turns green and comes back when the session is no
    // longer a race; a change from green to another phase does not bring it back.
    if (IsRaceSession(type) && gGame.GetRacePhase() == kPhaseGreen && !startClientsPaused_) {
        startClientsPaused_ = true;
        SetButtonEnabled(kButtonStartClients, false);
    } else if (!IsRaceSession(type) && startClientsPaused_) {
        startClientsPaused_ = false;
        SetButtonEnabled(kButtonStartClients, true);
    }
}

// Without a user interface the line is dropped. In an empty list the last index is -1, so a view
// at 0 counts as showing the newest line and follows the first one added.
void DedicatedServer::AddChatLine(const std::string& line)
{
    if (!userInterface_)
        return;
    std::lock_guard<std::mutex> lock(pagesMutex_);
    // A list that showed its newest line goes on showing the newest; one the operator
    // scrolled back stays where it is.
    const bool showedLast = chatView_ >= static_cast<int>(chatLines_.size()) - 1;
    chatLines_.push_back(line);
    if (showedLast)
        chatView_ = static_cast<int>(chatLines_.size()) - 1;
    if (chatLines_.size() > static_cast<size_t>(kMaxChatLines)) {
        // The oldest lines go first, and the view moves back by as many so that it stays on the
        // same line: with one line removed, view 5 becomes 4. A view already at 0 stays there and
        // shows the next line.
        const int removed = static_cast<int>(chatLines_.size()) - kMaxChatLines;
        chatLines_.erase(chatLines_.begin(), chatLines_.begin() + removed);
        chatView_ = std::max(0, chatView_ - removed);
    }
}

int DedicatedServer::GetChatView() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return chatView_;
}

std::vector<std::string> DedicatedServer::GetChatLines() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    return chatLines_;
}

// Gives a copy, or an empty queue if the control does not exist yet.
std::vector<std::string> DedicatedServer::GetEventsPageQueue() const
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    const PageControl* queue = FindControl(kDialogEvents, kEventsQueue);
    return queue ? queue->items : std::vector<std::string>();
}

void DedicatedServer::SetEventsPageQueue(std::vector<std::string> queue)
{
    std::lock_guard<std::mutex> lock(pagesMutex_);
    PageControl& list = Control(kDialogEvents, kEventsQueue);
    list.items = std::move(queue);
    // itemData is kept as long as items, one zero per entry. The selection is cleared because its
    // indexes referred to the old entries, which also turns off up and down at the next button
    // refresh.
    list.itemData.assign(list.items.size(), 0);
    list.selected.clear();
}

// The caption names a competition's mode and ids, so an operator running several servers
// tells them apart.
void DedicatedServer::SetStatusCaption()
{
    std::string caption = DedicatedServerPagesT("Zentra Dedicated Server");
    const Settings& s = settings_;
    // Mode 1 with competition 12 and server 3 adds " - Qualification mode (Id 12/3)". Modes other
    // than 1 and 2 leave the plain title.
    if (s.competitionMode == 1 || s.competitionMode == 2) {
        caption += s.competitionMode == 1 ? " - Qualification mode (Id " : " - Race weekend mode (Id ";
        caption += std::to_string(s.competitionId) + "/" + std::to_string(s.serverId) + ")";
    }
    std::lock_guard<std::mutex> lock(pagesMutex_);
    statusCaption_ = caption.substr(0, kMaxCaption);
}

} // namespace tarn
