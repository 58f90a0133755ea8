/*
 * Runs two competition links for the menus. CompetitionManager holds a registration connection: it
 * connects, asks for the list when the server reports ready, fills the list widget entry by entry
 * and shows the one the player picks. CompetitionStatusManager queues tagged queries from widgets,
 * opens a connection when some are waiting, sends them once it is authenticated and moves them
 * from pending_ to sent_; a reply is matched by tag and passed to that query's widget. Both need
 * regular updates, since Step drives the connection and, for the status manager, the retry
 * countdown.
 */
#include "NetCommon/Competitions.h"

#include <algorithm>
#include <cstdio>

#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

std::string gCompetitionServerAddress = "127.0.0.1:" + std::to_string(kCompetitionServerPort);
// Not an owner: the constructor points it at the newest manager, and the destructor clears it only
// if it still points to the one being destroyed.
CompetitionStatusManager* gStatusManager = nullptr;
// Tags are unique for the program's run, whatever kind of query takes one.
uint32_t gLastTag = 0;

std::string CompetitionsTr(const char* id) { return Dictionary::Translate(id); }

Options_BaseGizmo* Widget(const char* name)
{
    Options_Screens* screens = Options_Screens::Get();
    // Can be null, for one while there are no screens, so callers test the result. A dynamic_cast
    // of null is null again, which lets one test cover a missing widget and one of another type.
    return screens ? screens->FindGizmo(name) : nullptr;
}

std::string UpperAscii(std::string text)
{
    // Changes only a to z, so the bytes of accented or other non-ASCII letters pass through
    // untouched, whatever the locale. For 'k' the sum is 107 - 97 + 65 = 75, which is 'K'.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

const char* ConnectFailureText(int reason)
{
    switch (reason) {
    case 0: return "General";
    case 1: return "No response";
    case 2: return "Wrong version";
    case 3: return "Unsupported Protocol";
    case 4: return "Wrong Protocol Version";
    default: return "Unknown Error";
    }
}

const char* DenyText(uint32_t reason)
{
    switch (reason) {
    case 1: return "Invalid version";
    case 2: return "Generic";
    case 3: return "Not logged on";
    case 5: return "Deny cheater";
    case 6: return "Logged in elsewhere";
    case 7: return "Unknown text";
    case 8: return "Incompatible anticheat";
    case 9: return "Memory corruption";
    case 10: return "Incompatible software";
    case 11: return "Steam connection lost";
    case 12: return "Steam connection error";
    case 13: return "Steam response timed out";
    case 14: return "Steam validation stalled";
    // Null tells the caller to print the number instead; reason 4 has no text and ends here.
    default: return nullptr;
    }
}

const char* DenyName(uint32_t reason)
{
    switch (reason) {
    case 1: return "DenyInvalidVersion";
    case 2: return "DenyGeneric";
    case 3: return "DenyNotLoggedOn";
    case 5: return "DenyCheater";
    case 6: return "DenyLoggedInElseWhere";
    case 7: return "DenyUnknownText";
    case 8: return "DenyIncompatibleAnticheat";
    case 9: return "DenyMemoryCorruption";
    case 10: return "DenyIncompatibleSoftware";
    case 11: return "DenySteamConnectionLost";
    case 12: return "DenySteamConnectionError";
    case 13: return "DenySteamResponseTimedOut";
    case 14: return "DenySteamValidationStalled";
    // Empty rather than null, because the result is appended to a std::string.
    default: return "";
    }
}

} // namespace

void SetCompetitionServerAddress(const std::string& address) { gCompetitionServerAddress = address; }
const std::string& GetCompetitionServerAddress() { return gCompetitionServerAddress; }

// --- The list page ----------------------------------------------------------------------

int Options_SelectOnlineCompetitionListItem::OnReleaseHook()
{
    // The captions are the row's displayed texts, already in capitals, so the detail page shows
    // them in that form. The stored closed flag is turned into an enabled flag here.
    CompetitionManager::Instance().ShowCompetition(competitionId, messageId, GetCaption1().GetText(),
                                                   GetCaption2().GetText(), registrationClosed == 0);
    return 0;
}

CompetitionManager& CompetitionManager::Instance()
{
    // Allocated and never deleted, so no destructor runs at program exit and the reference stays
    // valid while other statics are torn down.
    static CompetitionManager* manager = new CompetitionManager();
    return *manager;
}

void CompetitionManager::SetStatusText(const std::string& text)
{
    if (Options_BaseGizmo* status = Widget("COMPETITION_STATUS_TEXT"))
        status->SetCaption1Text(text.c_str());
}

void CompetitionManager::Drop()
{
    if (!client_)
        return;
    if (connection_)
        connection_->Close();
    // The connection was given a raw pointer to the client, so it goes first.
    connection_.reset();
    client_.reset();
}

void CompetitionManager::Connect(const std::string& address)
{
    // Old rows go before the new connection opens, since OnCompetition only appends.
    if (auto* list = dynamic_cast<O_ListAdvanced*>(Widget("COMPETITIONLIST")))
        list->ClearItems();
    Drop();
    client_ = std::make_unique<CompetitionRegistrationProtocolClient>();
    client_->SetCallbacks(this);
    connection_ = std::make_unique<ClientConnection>(client_.get(), 0, ClientConnection::kMaxPacketSize);
    connection_->SetCallbacks(&connectionCallbacks_);
    connection_->Connect(address);
    SetStatusText(CompetitionsTr("CONNECTING"));
}

void CompetitionManager::Disconnect() { Drop(); }

void CompetitionManager::Update() { Step(static_cast<float>(gVidMan.GetFrameTimeStep())); }

void CompetitionManager::Step(float dt)
{
    if (connection_)
        connection_->Update(dt);
}

void CompetitionManager::ShowCompetition(int32_t competitionId, int32_t messageId, const std::string& name,
                                         const std::string& typeText, bool registrationEnabled)
{
    Options_BaseGizmo* title = Widget("COMPETITION_TOP_TEXT");
    Options_BaseGizmo* subtitle = Widget("COMPETITION_TOP_SUBTEXT");
    Options_BaseGizmo* url = Widget("COMPETITION_URL_BUTTON");
    Options_BaseGizmo* select = Widget("COMPETITION_SELECT_BUTTON");
    Options_BaseGizmo* motd = Widget("COMPETITION_MOTD");
    // All five widgets must be found before one is changed, so a missing one leaves the page as it
    // was.
    if (!title || !subtitle || !url || !select || !motd)
        return;
    subtitle->SetCaption1Text(typeText.c_str());
    title->SetCaption1Text(name.c_str());
    if (auto* target = dynamic_cast<CompetitionDetailWidget*>(url))
        target->SetCompetitionId(competitionId);
    if (auto* target = dynamic_cast<CompetitionDetailWidget*>(select)) {
        target->SetCompetitionId(competitionId);
        target->SetRegistrationEnabled(registrationEnabled);
    }
    if (auto* target = dynamic_cast<CompetitionDetailWidget*>(motd))
        target->SetMessageNumber(messageId);
}

void CompetitionManager::OnReady()
{
    char text[128];
    // The translated temporary lives until the end of this statement, which keeps its c_str valid;
    // a text too long for the buffer is cut.
    std::snprintf(text, sizeof text, "%s...", CompetitionsTr("LOADING COMPETITIONS").c_str());
    SetStatusText(text);
    // Without the list widget there is nowhere to put the entries, so they are not asked for.
    if (client_ && Widget("COMPETITIONLIST"))
        client_->RequestCompetitionList();
}

void CompetitionManager::OnCompetition(uint32_t competitionId, uint32_t messageId, std::string name, std::string typeText,
                                       std::string, bool registrationClosed, uint32_t productId, uint32_t, uint32_t remaining)
{
    // Comes before the product test, because the last entry may belong to another product and the
    // text would then stay at loading.
    if (remaining == 0)
        SetStatusText(CompetitionsTr("COMPETITIONS LOADED"));
    // Entries with product 0 are shown too; otherwise the ids must match.
    if (productId != 0 && productId != kProductId)
        return;
    auto* list = dynamic_cast<O_ListAdvanced*>(Widget("COMPETITIONLIST"));
    Options_BaseGizmo* look = Widget("BASECOMPETITIONLISTITEM");
    if (!list || !look)
        return;
    auto* item = new Options_SelectOnlineCompetitionListItem();
    // Copied first, so the template cannot overwrite the values and captions set below.
    item->CopyFrom(*look);
    item->competitionId = static_cast<int32_t>(competitionId);
    item->messageId = static_cast<int32_t>(messageId);
    item->registrationClosed = registrationClosed ? 1 : 0;
    item->SetCaption1Text(UpperAscii(name).c_str());
    // The type text is a dictionary key, so it is looked up as the server sent it and put in
    // capitals only afterwards.
    item->SetCaption2Text(UpperAscii(CompetitionsTr(typeText.c_str())).c_str());
    list->AddItem(item, false);
}

void CompetitionConnectionCallbacks::OnConnectFailed(int reason)
{
    CompetitionManager::Instance();
    CompetitionManager::SetStatusText(CompetitionsTr("Failed") + ": " + CompetitionsTr(ConnectFailureText(reason)));
}

void CompetitionConnectionCallbacks::OnConnected()
{
    CompetitionManager& manager = CompetitionManager::Instance();
    if (manager.GetClient())
        manager.GetClient()->SendRequest3();
    CompetitionManager::SetStatusText(CompetitionsTr("CONNECTED"));
}

void CompetitionConnectionCallbacks::OnConnectionLost()
{
    CompetitionManager::Instance();
    // After a failed Steam check the specific message stays on screen instead of being replaced by
    // the general one. OnAuthenticating clears the flag for the next attempt.
    if (steamFailed == 0)
        CompetitionManager::SetStatusText(CompetitionsTr("CONNECTION LOST"));
}

void CompetitionConnectionCallbacks::OnAuthenticating()
{
    CompetitionManager::Instance();
    steamFailed = 0;
    CompetitionManager::SetStatusText(CompetitionsTr("AUTHENTICATING"));
}

void CompetitionConnectionCallbacks::OnAuthenticationFailed(int kind, const uint32_t* denyReason, const char* apiText)
{
    CompetitionManager::Instance();
    steamFailed = 1;
    std::string text = CompetitionsTr("Steam failed") + ": ";
    switch (kind) {
    case ClientConnection::kAuthDenied:
        // Three outcomes: no reason given, a reason DenyText knows, or a bare number. Reason 4 is
        // printed as "Unknown steam error code 4"; the cast to int shows values from 0x80000000 up
        // as negative.
        if (!denyReason) {
            text += CompetitionsTr("Authentication failed");
        } else if (const char* reason = DenyText(*denyReason)) {
            text += CompetitionsTr(reason);
        } else {
            char code[64];
            std::snprintf(code, sizeof code, "Unknown steam error code %d", static_cast<int>(*denyReason));
            text += code;
        }
        break;
    case ClientConnection::kAuthLibraryFailed: text += CompetitionsTr("API failure"); break;
    case ClientConnection::kAuthNoVerdict: text += CompetitionsTr("Authentication timed out"); break;
    case ClientConnection::kAuthNotLoggedOn: text += CompetitionsTr("Not logged in"); break;
    case ClientConnection::kAuthGenericFailure: text += CompetitionsTr("Generic failure"); break;
    default: text += CompetitionsTr("Unknown error"); break;
    }
    if (apiText)
        text += std::string(" / API: ") + apiText;
    CompetitionManager::SetStatusText(text);
}

// --- Queries ----------------------------------------------------------------------------

CompetitionQuery::CompetitionQuery(CompetitionStatusManagerCallbacks* widget) : tag(++gLastTag), widget(widget) {}

// The id is read from the widget now, not when the query was made: a widget that changes
// competition while the query waits asks about the new one. The query does not own the widget,
// which must therefore stay alive until the query is answered or cancelled.
void CompetitionStatusQuery::Send(CompetitionStatusProtocolClient& client)
{
    client.SendStatusQuery(tag, static_cast<uint32_t>(widget->GetCompetitionId()));
}

void CompetitionServerIpPortQuery::Send(CompetitionStatusProtocolClient& client)
{
    const uint32_t mode = static_cast<uint32_t>(widget->GetCompetitionMode());
    const uint32_t competition = static_cast<uint32_t>(widget->GetCompetitionId());
    // Server id 0 means no particular server. Both requests carry the same tag, so the reply
    // handling does not depend on which was sent.
    if (serverId != 0)
        client.SendServerIpPortQuery(tag, mode, competition, serverId);
    else
        client.SendRequest2(tag, mode, competition);
}

void CompetitionUrlQuery::Send(CompetitionStatusProtocolClient& client)
{
    client.SendUrlQuery(tag, static_cast<uint32_t>(widget->GetCompetitionId()));
}

// --- The status manager -----------------------------------------------------------------

CompetitionStatusManager::CompetitionStatusManager()
    : timer_(std::make_unique<Timer>()), serverAddress_(GetCompetitionServerAddress())
{
    gStatusManager = this;
}

CompetitionStatusManager::~CompetitionStatusManager()
{
    // Closed while the object is still whole, since closing calls back into OnConnectionLost.
    CloseConnection();
    if (gStatusManager == this)
        gStatusManager = nullptr;
}

CompetitionStatusManager* CompetitionStatusManager::Instance() { return gStatusManager; }

void CompetitionStatusManager::Add(std::unique_ptr<CompetitionQuery> query)
{
    pending_.push_back(std::move(query));
    // Leaves the next Step free to connect at once, even after an error that had set kNoRetry.
    retryCountdown_ = 0.0f;
}

void CompetitionStatusManager::RequestStatus(CompetitionStatusManagerCallbacks* widget)
{
    Add(std::make_unique<CompetitionStatusQuery>(widget));
}

void CompetitionStatusManager::RequestServerAddress(CompetitionStatusManagerCallbacks* widget, uint32_t serverId)
{
    Add(std::make_unique<CompetitionServerIpPortQuery>(widget, serverId));
}

void CompetitionStatusManager::RequestUrl(CompetitionStatusManagerCallbacks* widget)
{
    Add(std::make_unique<CompetitionUrlQuery>(widget));
}

void CompetitionStatusManager::RequestLeaderboard(CompetitionStatusManagerCallbacks*) {}

// Replies that still arrive find no tag and are ignored; with both lists empty, the next Step on
// an authenticated link closes it.
void CompetitionStatusManager::CancelAll()
{
    pending_.clear();
    sent_.clear();
}

void CompetitionStatusManager::CancelQueriesOf(CompetitionStatusManagerCallbacks* widget)
{
    for (auto* queries : {&pending_, &sent_}) {
        const auto found = std::find_if(queries->begin(), queries->end(),
                                        [&](const std::unique_ptr<CompetitionQuery>& q) { return q->widget == widget; });
        if (found != queries->end()) {
            queries->erase(found);
            return;
        }
    }
}

void CompetitionStatusManager::CloseConnection()
{
    if (!connection_)
        return;
    // Closing reports the lost link to this manager; the objects go after it returns,
    // the connection before the client it talks to.
    std::unique_ptr<CompetitionStatusProtocolClient> client = std::move(client_);
    // The members are already null when Close runs, so a callback that tests connection_ does not
    // act on the closing link. Keep this declared after client: locals are destroyed in reverse
    // order.
    std::unique_ptr<ClientConnection> connection = std::move(connection_);
    connection->Close();
}

void CompetitionStatusManager::Update()
{
    timer_->Update();
    // A long pause between updates counts as kMaxStep at most, both for the connection and for the
    // countdown.
    Step(std::min(timer_->GetElapsed(), kMaxStep));
}

void CompetitionStatusManager::Step(float dt)
{
    retryCountdown_ -= dt;
    if (connection_) {
        connection_->Update(dt);
        if (connection_ && connection_->IsAuthenticated()) {
            while (!pending_.empty() && client_) {
                // Taken out of pending_ before Send and then kept in sent_, where replies look for
                // it.
                std::unique_ptr<CompetitionQuery> query = std::move(pending_.front());
                pending_.pop_front();
                query->Send(*client_);
                sent_.push_back(std::move(query));
            }
            // Tested after the sending loop; before it, a freshly authenticated link with waiting
            // queries would be closed unused.
            if (sent_.empty())
                CloseConnection();
        } else if (connection_ && connection_->IsDead()) {
            connection_.reset();
            client_.reset();
        }
    }
    // Also reached in the step that has just removed a dead link, so a new one can open at once if
    // the countdown allows.
    if (!connection_ && (!pending_.empty() || !sent_.empty()) && retryCountdown_ <= 0.0f)
        Connect();
}

void CompetitionStatusManager::Connect()
{
    CloseConnection();
    client_ = std::make_unique<CompetitionStatusProtocolClient>();
    client_->SetCallbacks(this);
    connection_ = std::make_unique<ClientConnection>(client_.get(), kProductId, ClientConnection::kMaxPacketSize);
    connection_->SetCallbacks(this);
    connection_->Connect(serverAddress_);
    Broadcast(CompetitionsTr("CONNECTING TO COMPETITION SERVER"));
}

void CompetitionStatusManager::Broadcast(const std::string& text)
{
    // A widget may cancel its queries while it is told; walk copies of the lists.
    std::vector<CompetitionStatusManagerCallbacks*> widgets;
    // A widget with two queries is listed twice and gets the text twice.
    for (const auto& query : pending_)
        widgets.push_back(query->widget);
    for (const auto& query : sent_)
        widgets.push_back(query->widget);
    for (CompetitionStatusManagerCallbacks* widget : widgets)
        if (widget)
            widget->OnStatusText(text);
}

CompetitionQuery* CompetitionStatusManager::FindSent(uint32_t tag)
{
    // Looks only at sent_. A null result means that the query was cancelled or already answered,
    // and the handlers then ignore the reply.
    for (const auto& query : sent_)
        if (query->tag == tag)
            return query.get();
    return nullptr;
}

void CompetitionStatusManager::Remove(CompetitionQuery* query)
{
    // Compares addresses without following query, so it finds nothing if the widget's callback has
    // already cancelled the query. Erasing the entry also destroys the query.
    sent_.remove_if([&](const std::unique_ptr<CompetitionQuery>& q) { return q.get() == query; });
}

void CompetitionStatusManager::OnStatus(uint32_t tag, uint32_t, std::string text, uint8_t state, uint32_t serverId,
                                        bool spectator, bool e)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        query->widget->OnCompetitionStatus(text, state, serverId, spectator, e);
        Remove(query);
    }
}

void CompetitionStatusManager::OnServerAddress(uint32_t tag, uint32_t, uint32_t, uint32_t, uint32_t address,
                                               uint16_t port)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        query->widget->OnServerAddress(address, port);
        Remove(query);
    }
}

void CompetitionStatusManager::OnUrl(uint32_t tag, uint32_t, const std::string& url)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        query->widget->OnUrl(url);
        Remove(query);
    }
}

void CompetitionStatusManager::OnLeaderboard(uint32_t tag, uint32_t, const Leaderboard& board)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        query->widget->OnLeaderboard(board);
        Remove(query);
    }
}

void CompetitionStatusManager::OnNotRegistered(uint32_t tag)
{
    CompetitionQuery* query = FindSent(tag);
    if (!query)
        return;
    Broadcast(CompetitionsTr("You are not registered"));
    query->widget->OnNotRegistered();
    // Inside the link's own update: it is closed now and deleted by the next step.
    if (connection_)
        connection_->Close();
    retryCountdown_ = kNoRetry;
}

void CompetitionStatusManager::OnNoSuchCompetition(uint32_t tag, uint32_t)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        query->widget->OnStatusText(CompetitionsTr("Competition doesn't exist."));
        Remove(query);
    }
}

void CompetitionStatusManager::OnNotRegisteredFor(uint32_t tag, uint32_t)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        query->widget->OnStatusText(CompetitionsTr("You are not registered"));
        query->widget->OnNotRegistered();
        Remove(query);
    }
}

void CompetitionStatusManager::OnNoServer(uint32_t tag, uint32_t, uint32_t, uint32_t)
{
    if (CompetitionQuery* query = FindSent(tag)) {
        // Address 0 with port 0 is how the widget learns that no server was found; it comes
        // through the same callback as a real address.
        query->widget->OnServerAddress(0, 0);
        Remove(query);
    }
}

void CompetitionStatusManager::OnServerError(uint32_t tag)
{
    CompetitionQuery* query = FindSent(tag);
    if (!query)
        return;
    Broadcast(CompetitionsTr("Server error."));
    // Inside the link's own update: it is closed now and deleted by the next step.
    if (connection_)
        connection_->Close();
    retryCountdown_ = kNoRetry;
    Remove(query);
}

void CompetitionStatusManager::OnConnectFailed(int reason)
{
    // The normal case: try again after kRetrySeconds if queries remain. Version failures replace
    // this below, since a retry with the same client would fail alike.
    retryCountdown_ = kRetrySeconds;
    switch (reason) {
    case ClientConnection::kFailGeneral: Broadcast(CompetitionsTr("Connection to competition server failed.")); break;
    case ClientConnection::kFailNoResponse: Broadcast(CompetitionsTr("No response from competition server.")); break;
    case ClientConnection::kFailFrameworkVersion:
    case ClientConnection::kFailProtocolUnsupported:
    case ClientConnection::kFailProtocolVersion:
        Broadcast(CompetitionsTr("You need to update your client."));
        retryCountdown_ = kNoRetry;
        break;
    default: break;
    }
}

void CompetitionStatusManager::OnConnected() { Broadcast(CompetitionsTr("Connected...")); }

// Also runs when CloseConnection ends an idle link, so no reconnect follows by itself; the next
// Add sets the countdown to zero.
void CompetitionStatusManager::OnConnectionLost() { retryCountdown_ = kNoRetry; }

void CompetitionStatusManager::OnAuthenticating() { Broadcast(CompetitionsTr("Authenticating against Steam...")); }

void CompetitionStatusManager::OnAuthenticationFailed(int kind, const uint32_t* denyReason, const char*)
{
    switch (kind) {
    case ClientConnection::kAuthDenied:
        // The reason is added as an untranslated name; a reason without one, such as 4, leaves
        // only the sentence.
        Broadcast(std::string("Steam authentication failed. ") + (denyReason ? DenyName(*denyReason) : ""));
        break;
    case ClientConnection::kAuthLibraryFailed: Broadcast(CompetitionsTr("Steam API failed.")); break;
    case ClientConnection::kAuthNoVerdict: Broadcast(CompetitionsTr("Steam authentication timed out.")); break;
    case ClientConnection::kAuthNotLoggedOn: Broadcast(CompetitionsTr("Not logged into Steam.")); break;
    default: break;
    }
}

} // namespace tarn
