/*
 * Runs the identity check of joining players on a dedicated competition host and answers that
 * check on the joining machine. UpdateAuthentication is the per-frame entry. On the host it turns
 * waiting nodes into tasks that send a request, gather the reply in pieces, pass it to the
 * provider and end in approval, a kick or a timeout. On a joiner the first request piece starts a
 * client, which replies once it is logged on. The results server's answers then move a node's
 * authentication status on or kick the node. Both sides keep their objects in the one state behind
 * Auth(), which ResetAuthentication takes down.
 */
#include "Net/NetCommAuthentication.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "App/Source/Hud/messagecenter.h"
#include "Framework/BitBuffer.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"
#include "NetCommon/lobby.h"
#include "Platform/System/System.h"

namespace tarn {

namespace {

constexpr float kLogonWaitTraceSeconds = 5.0f;
constexpr uint32_t kResultsPacketSize = 10240;
// Node statuses as OnUserStatus reads and writes them: an unregistered account must be at 1 to
// move on to 3, while a registered one goes to 4, or to 5 when the second flag is set.
constexpr int32_t kStatusSteamApproved = 1;
constexpr int32_t kStatusConfirmed = 3;
constexpr int32_t kStatusRegistered = 4;
constexpr int32_t kStatusRegisteredSecond = 5;
constexpr int32_t kQualificationMode = 1;
constexpr int32_t kRaceWeekendMode = 2;
// Status bytes in the results server's answer, a separate numbering from the node statuses above.
// Which one is required depends on the competition's mode; 6 is refused in every mode unless the
// account is registered.
constexpr uint8_t kAnswerStatusQualification = 1;
constexpr uint8_t kAnswerStatusRaceWeekend = 3;
constexpr uint8_t kAnswerStatusBarred = 6;

// Some members point at others without owning them: each task keeps a reference to the manager,
// and the competition connection is built on a raw pointer to the competition client. The one that
// points must be destroyed first, which StopManager and CloseCompetitionConnection see to.
struct AuthenticationState {
    std::unique_ptr<ServerConnectionAuthenticatorManager> manager;
    std::map<int32_t, std::unique_ptr<NetCommImpl::ServerAuthenticationTask>> tasks;
    std::unique_ptr<ClientConnectionAuthenticator> client;
    std::unique_ptr<CompetitionAuthenticatorProtocolClient> competitionClient;
    std::unique_ptr<ClientConnection> competitionConnection;
};

AuthenticationState& Auth()
{
    // Allocated once and not deleted, so no destructor of these objects runs during program exit.
    // Orderly teardown has to come from ResetAuthentication.
    static AuthenticationState* state = new AuthenticationState();
    return *state;
}

// The two waiting clocks of the whole program: the server's identity logon and the
// joining machine's.
float gServerLogonWait = 0.0f;
float gClientLogonWait = 0.0f;

// A message's bytes as the bit reader takes them.
struct WordBuffer {
    // Rounded up to whole 32-bit words plus one spare, all zero, so the tail after the last byte
    // is defined. A length of 5 gives (5 + 3) / 4 + 1 = 3 words, while bits stays at 40, the real
    // message size.
    std::vector<uint32_t> words;
    uint32_t bits = 0;
    WordBuffer(const std::vector<uint8_t>& bytes, int length)
        : words((static_cast<size_t>(length) + 3) / 4 + 1, 0u), bits(static_cast<uint32_t>(length) * 8u)
    {
        // The byte vector must hold at least length bytes, since nothing here compares the two.
        std::memcpy(words.data(), bytes.data(), static_cast<size_t>(length));
    }
};

// Texts from the network (names, provider texts) without line breaks or other control
// bytes in the trace.
std::string NetCommAuthenticationPrintable(const std::string& text)
{
    // The length stays the same because each byte below 32 becomes one space. The unsigned cast
    // matters: with a signed char, bytes from 128 up would be negative and would be blanked too,
    // which would destroy UTF-8 letters.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    return out;
}

// A name as the comparison takes it: up to its terminator, at most max characters.
std::string ComparedName(const std::string& name, size_t max)
{
    // Building from c_str() stops at the first zero byte, so anything a name carries after an
    // embedded terminator takes no part in the comparison.
    std::string out(name.c_str());
    if (out.size() > max)
        out.resize(max);
    return out;
}

bool IsDedicatedMachine() { return NetComm::GetMode() == kNetDedicatedHost || NetComm::GetCommandLine().dedicated; }

// Whether this host checks the identities of its joiners.
bool RunsServerSide()
{
    // All three conditions are needed. A host that is not dedicated, or one whose competition mode
    // is 0, makes no identity tasks at all.
    return NetCommImpl::IsHost() && IsDedicatedMachine() &&
           DedicatedServer::Instance().GetSettings().competitionMode != 0;
}

// The node ids of the session as the transport lists them, or as the player table last
// had them without a transport.
std::set<int32_t> SessionNodes()
{
    std::set<int32_t> nodes;
    // When there is a transport its list is final, even if it is empty; the player table is not
    // consulted as well. The ids are copied while the list is locked, so the caller can use the
    // set after the unlock. Negative ids are left out in both cases.
    if (VirIvevuv::Connection* connection = NetCommImpl::GetConnection()) {
        connection->LockNodes();
        const int count = connection->GetNodeCount();
        for (int i = 0; i < count; ++i)
            if (const VirIvevuv::Node* node = connection->GetNodeAt(i); node && node->nodeId >= 0)
                nodes.insert(node->nodeId);
        connection->UnlockNodes();
        return nodes;
    }
    for (const NetNodeEntry& entry : NetCommImpl::Table().nodes)
        if (entry.node >= 0)
            nodes.insert(entry.node);
    return nodes;
}

uint32_t NodeAddress(int32_t node)
{
    // Gives 0 when there is no transport to ask.
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    return connection ? connection->GetNodeAddress(node) : 0u;
}

void StopManager()
{
    AuthenticationState& state = Auth();
    // This has to come before the manager goes: the task destructor calls DestroyAuthenticator
    // through its reference, which would dangle once the manager was reset.
    state.tasks.clear(); // each task gives its authenticator back to the manager
    if (state.manager) {
        state.manager->Stop();
        state.manager.reset();
    }
}

// The server side of one frame; false when the identity logon could not be started.
bool UpdateServerSide(float dt)
{
    AuthenticationState& state = Auth();
    // Runs once per manager. If Start fails, false is returned for that frame only, because the
    // manager then exists and later frames skip this block. The waiting list is left alone in the
    // failing frame and is dealt with in the next one.
    if (!state.manager) {
        state.manager = std::make_unique<Steam3ServerConnectionAuthenticatorManager>(kSteamApplicationId, 0);
        if (!state.manager->Start()) {
            // The manager stays: later frames wait for its logon.
            const char* text = Dictionary::Translate("Internet server failed to connect to Steam");
            if (NetComm::IsServerNode())
                std::fprintf(stderr, "Error: %s\n", text);
            else
                plat::ShowMessageBox("Error", text, plat::MessageBoxIcon::Error);
            TRACE(1, "%s", text);
            return false;
        }
    }
    // Comes before the task clocks at the end of the function, so a verdict delivered here in the
    // frame where a task's time would run out still counts.
    state.manager->RunCallbacks();
    NetCommImpl::UpdateCompetitionConnection(dt);
    std::vector<int32_t>& waiting = NetCommImpl::EditAuthenticationWaiters();
    if (!state.manager->IsLoggedOn()) {
        gServerLogonWait += dt;
        // Setting the clock back to zero repeats the trace about every five seconds for as long as
        // the logon is outstanding, instead of in every frame.
        if (gServerLogonWait > kLogonWaitTraceSeconds) {
            TRACE(1, "Server Steam initialization not finished");
            gServerLogonWait = 0.0f;
        }
    } else {
        const std::set<int32_t> nodes = SessionNodes();
        // Tasks of departed nodes are dropped before new ones are made. Approved and kicked tasks
        // also stay until their node leaves. erase returns the next iterator, so the loop must not
        // advance after it.
        for (auto it = state.tasks.begin(); it != state.tasks.end();) {
            if (nodes.count(it->first) != 0) {
                ++it;
                continue;
            }
            TRACE(1, "Node disconnected %d", it->first);
            it = state.tasks.erase(it);
        }
        std::vector<int32_t> joined;
        // The swap empties the shared list, so the kick loop further down finds nobody when the
        // server is logged on. Only the branch without a logon leaves nodes there.
        joined.swap(waiting);
        for (int32_t node : joined) {
            // A node listed twice, or one that already has a task, gets no second request. This
            // holds for a finished task too, since it is still in the map.
            if (state.tasks.count(node) != 0)
                continue;
            // The task is held by pointer because its address was given to the authenticator as
            // the callback target and must not change when it goes into the map.
            auto task = std::make_unique<NetCommImpl::ServerAuthenticationTask>(*state.manager, node, NodeAddress(node));
            task->SendRequest();
            state.tasks.emplace(node, std::move(task));
        }
    }
    // Still waiting: the logon has not completed. Each such node is sent off once; it
    // leaves the list with its kick.
    for (int32_t node : waiting) {
        TRACE(1, "Node %d kicked because server has not yet connected to Steam", node);
        NetComm::KickNode(node, authkick::kServerNotLoggedOn);
    }
    waiting.clear();
    // Tasks made in this frame are included, so their 30 seconds already lose this frame's dt.
    for (auto& [node, task] : state.tasks)
        task->Update(dt);
    return true;
}

void UpdateClientSide(float dt)
{
    AuthenticationState& state = Auth();
    if (!state.client)
        return;
    state.client->RunCallbacks();
    // Request pieces that arrive before the logon are not lost: they stay in AuthPieces and are
    // assembled in the first frame after it.
    if (!state.client->IsLoggedOn()) {
        gClientLogonWait += dt;
        if (gClientLogonWait > kLogonWaitTraceSeconds) {
            TRACE(1, "Steam initialization not finished");
            gClientLogonWait = 0.0f;
        }
        return;
    }
    std::vector<NetAuthPiece>& pieces = NetCommImpl::AuthPieces();
    int length = 0;
    std::vector<uint8_t> request;
    if (!AssembleAuthPieces(pieces, length, request))
        return;
    // Cleared before the answer is made, so a request that fails below is not tried again in each
    // frame. Another attempt needs a fresh set of pieces from the host.
    pieces.clear();
    WordBuffer words(request, length);
    MemoryInBitBuffer in;
    in.Attach(words.words.data(), words.bits);
    MemoryOutBitBuffer answer;
    answer.Allocate(NetCommImpl::ServerAuthenticationTask::kMessageBits);
    if (!state.client->CreateAuthData(in, answer) || answer.IsOverflow()) {
        TRACE(1, "Steam response generation failed");
        return;
    }
    const int size = static_cast<int>(answer.GetSize());
    const auto* bytes = reinterpret_cast<const uint8_t*>(answer.GetData());
    NetComm::SendAuthPieces(true, NetCommImpl::Table().hostNode, bytes, size);
}

} // namespace

// ---- Reasons ----

int32_t KickReasonOfSteamReason(uint32_t reason)
{
    // The value is unsigned, so one upper bound is enough. 0 becomes 6 and 14 becomes 20; 15 and
    // above give 0.
    return reason <= static_cast<uint32_t>(authkick::kHighestSteamReason)
               ? static_cast<int32_t>(reason) + authkick::kSteamReasonBase
               : authkick::kNone;
}

const char* SteamReasonName(uint32_t reason)
{
    static const char* const kNames[] = {"invalid version",    "generic",           "not logged on",
                                         "cheater",            "logged in elsewhere", "unknown text",
                                         "incompatible anti-cheat", "memory corruption", "incompatible software",
                                         "connection lost",    "connection error",  "no response",
                                         "validation stalled"};
    // The table starts at reason 1 and has 13 names, so 13 is "validation stalled". 0 and 14 have
    // no name here although KickReasonOfSteamReason gives them kick reasons 6 and 20.
    if (reason >= 1 && reason <= sizeof kNames / sizeof kNames[0])
        return kNames[reason - 1];
    return "Unknown deny reason";
}

// ---- The server's task of one node ----

NetCommImpl::ServerAuthenticationTask::ServerAuthenticationTask(ServerConnectionAuthenticatorManager& manager,
                                                                int32_t node, uint32_t address)
    : manager_(manager), node_(node), address_(address)
{
    // Passes the task itself as the receiver of the verdict callbacks. The result may be null;
    // SendRequest tests for that and ends the task.
    authenticator_ = manager_.CreateAuthenticator(this);
}

NetCommImpl::ServerAuthenticationTask::~ServerAuthenticationTask()
{
    if (authenticator_)
        manager_.DestroyAuthenticator(authenticator_);
}

void NetCommImpl::ServerAuthenticationTask::Kick(int32_t reason)
{
    // The task only marks itself and is not removed here. Kick can run inside a provider callback
    // or inside the loop over the tasks, and removing it there would destroy the object in use.
    NetComm::KickNode(node_, reason);
    finished_ = true;
}

void NetCommImpl::ServerAuthenticationTask::SendRequest()
{
    MemoryOutBitBuffer request;
    request.Allocate(kMessageBits);
    // An overflow counts as a failure like a null authenticator or a failed write, so a request
    // cut short by the 16384-bit buffer is not sent.
    if (!authenticator_ || !authenticator_->WriteAuthRequest(request) || request.IsOverflow()) {
        Kick(authkick::kRequestFailed);
        return;
    }
    NetComm::SendAuthPieces(false, node_, reinterpret_cast<const uint8_t*>(request.GetData()),
                            static_cast<int>(request.GetSize()));
}

void NetCommImpl::ServerAuthenticationTask::AddAnswerPiece(const uint8_t* payload, int length)
{
    // Pieces are ignored once the task has ended, and a piece that KeepAuthPiece turns down
    // changes nothing. The guard also covers a null authenticator: SendRequest, which must run
    // first, has then set finished_, so the call below is not reached.
    if (done_ || finished_ || !NetCommImpl::KeepAuthPiece(pieces_, payload, length))
        return;
    int total = 0;
    std::vector<uint8_t> answer;
    if (!AssembleAuthPieces(pieces_, total, answer))
        return;
    pieces_.clear();
    WordBuffer words(answer, total);
    MemoryInBitBuffer in;
    in.Attach(words.words.data(), words.bits);
    if (!authenticator_->ValidateAuthData(address_, in)) {
        Kick(authkick::kRequestFailed);
        return;
    }
    // Only the first accepted answer moves the task from the answer clock to the verdict clock. If
    // it comes after 10 seconds, the 20 left are replaced by 60, not added to them. Later answers
    // are still validated but do not extend the wait.
    if (!answerReceived_) {
        answerReceived_ = true;
        timeLeft_ = kVerdictSeconds;
    }
}

void NetCommImpl::ServerAuthenticationTask::Update(float dt)
{
    if (done_ || finished_)
        return;
    timeLeft_ -= dt;
    if (timeLeft_ > 0.0f)
        return;
    // The same clock serves both waits, so the flag decides the reason: 22 when the node answered
    // but no verdict came, 21 when no complete answer was accepted.
    if (answerReceived_) {
        TRACE(1, "Authentication timed out for %d", node_);
        Kick(authkick::kNoVerdict);
    } else {
        TRACE(1, "No client response in time %d", node_);
        Kick(authkick::kNoClientResponse);
    }
}

void NetCommImpl::ServerAuthenticationTask::OnApproved(uint32_t accountId)
{
    TRACE(1, "onAuthenticatorApprove: %u", accountId);
    // A late approval must not revive a task that was already kicked, for example by a timeout.
    if (done_ || finished_)
        return;
    // A banned account is kicked there; the task ends with its kick.
    if (NetCommImpl::AcceptAuthenticatedAccount(node_, accountId))
        done_ = true;
    else
        finished_ = true;
}

void NetCommImpl::ServerAuthenticationTask::OnDenied(uint32_t reason, const char* text)
{
    TRACE(1, "onAuthenticatorDeny: %u, %s, %s", reason, SteamReasonName(reason), NetCommAuthenticationPrintable(text ? text : "").c_str());
    // Unlike OnApproved, this does not look at done_, so a denial that follows an approval still
    // removes the node.
    Kick(KickReasonOfSteamReason(reason));
}

void NetCommImpl::ServerAuthenticationTask::OnKicked(uint32_t reason)
{
    TRACE(1, "onAuthenticatorKick: %u, %s", reason, SteamReasonName(reason));
    Kick(KickReasonOfSteamReason(reason));
}

// ---- The step ----

bool NetCommImpl::IsLobbySessionActive()
{
    if (NetComm::EditLobbyFlags().sessionActive)
        return true;
    // A dedicated server logs in to the lobby itself instead of through the menus.
    DedicatedServer& server = DedicatedServer::Instance();
    // Being connected is not enough: until the lobby has given the server a nonzero user id, the
    // session counts as inactive and UpdateAuthentication does nothing.
    return IsDedicatedMachine() && server.IsLobbyConnected() && NetComm::GetLobby().GetOwnUserId() != 0;
}

bool NetCommImpl::UpdateAuthentication(float dt)
{
    // Having nothing to do counts as success. False is returned only in a frame where the server's
    // identity logon failed to start.
    if (!IsLobbySessionActive())
        return true;
    const bool serverSide = RunsServerSide();
    if (IsHost() && !serverSide)
        return true;
    bool started = true;
    // A host without the check has already returned above, so this stops the manager only on a
    // machine that no longer hosts.
    if (serverSide)
        started = UpdateServerSide(dt);
    else if (Auth().manager)
        StopManager();
    if (!started)
        return false;
    UpdateClientSide(dt);
    return true;
}

void NetCommImpl::ReadAuthRequestPiece(const uint8_t* payload, int length)
{
    // The piece is kept before the client exists, so the one that triggers the start is not lost.
    // If Start fails, the client is dropped and the next kept piece tries again.
    if (!KeepAuthPiece(payload, length))
        return;
    AuthenticationState& state = Auth();
    if (state.client)
        return;
    state.client = std::make_unique<Steam3ClientConnectionAuthenticator>(kSteamApplicationId, 0);
    if (!state.client->Start(&SteamNotices()))
        state.client.reset();
}

void NetCommImpl::ReadAuthAnswerPiece(int32_t sender, const uint8_t* payload, int length)
{
    AuthenticationState& state = Auth();
    // The task is chosen by the sender's node id, so a node can only add to its own answer. Pieces
    // from a node without a task are traced and dropped.
    const auto found = state.tasks.find(sender);
    if (found == state.tasks.end()) {
        SESSION_TRACE(2, "Received auth response from unmapped connection");
        return;
    }
    found->second->AddAnswerPiece(payload, length);
}

NetCommImpl::ServerAuthenticationTask* NetCommImpl::FindAuthenticationTask(int32_t node)
{
    const auto found = Auth().tasks.find(node);
    return found == Auth().tasks.end() ? nullptr : found->second.get();
}

// Counts approved and kicked tasks as well, as long as their nodes are still in the session.
size_t NetCommImpl::CountAuthenticationTasks() { return Auth().tasks.size(); }
bool NetCommImpl::HasServerAuthenticatorManager() { return Auth().manager != nullptr; }
bool NetCommImpl::HasClientAuthenticator() { return Auth().client != nullptr; }

void NetCommImpl::ResetAuthentication()
{
    AuthenticationState& state = Auth();
    CloseCompetitionConnection();
    StopManager();
    if (state.client) {
        state.client->Stop();
        state.client.reset();
    }
    gServerLogonWait = 0.0f;
    gClientLogonWait = 0.0f;
}

// ---- The joining machine's notices ----

void NetCommImpl::ClientAuthenticatorNotices::Notice(const std::string& text)
{
    MessageCenter::Post(text.c_str(), kMessageType, kMessageColour, kMessageSeconds);
    // The menus' message list takes it with the frame's other waiting texts.
    AddWaitingMessage(text);
}

void NetCommImpl::ClientAuthenticatorNotices::OnSteamLoginOk() { Notice("Steam login ok"); }
void NetCommImpl::ClientAuthenticatorNotices::OnSteamLoginFailure(const char* resultText)
{
    // A null text is replaced by an empty one, because building a std::string from a null pointer
    // is undefined.
    Notice(std::string("Steam login failure: ") + (resultText ? resultText : ""));
}
void NetCommImpl::ClientAuthenticatorNotices::OnSteamLoggedOff(const char* resultText)
{
    Notice(std::string("Logged off from Steam: ") + (resultText ? resultText : ""));
}
void NetCommImpl::ClientAuthenticatorNotices::OnSteamLoginRetry() { Notice("Steam login retry"); }
void NetCommImpl::ClientAuthenticatorNotices::OnAuthenticationInfo(const char* text)
{
    Notice(std::string("Authentication Info: ") + (text ? text : ""));
}
void NetCommImpl::ClientAuthenticatorNotices::OnUpdateAvailable()
{
    Notice("An update to Zentra is available on Steam");
}
void NetCommImpl::ClientAuthenticatorNotices::OnGameServerDeny() { Notice("Game server deny"); }

NetCommImpl::ClientAuthenticatorNotices& NetCommImpl::SteamNotices()
{
    // Client authenticators get a plain pointer to this object. Being static, it outlives each of
    // them, and it holds no data of its own.
    static ClientAuthenticatorNotices notices;
    return notices;
}

// ---- The results server ----

void NetCommImpl::CompetitionAuthenticatorConnectionCallbackHandler::OnConnectFailed(int reason)
{
    TRACE(1, "No connection to results server %d", reason);
}

int32_t NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::NodeOf(uint32_t accountId, const char* answer)
{
    const int32_t node = NetComm::FindNodeOfAccount(accountId);
    if (node < 0)
        TRACE(1, "%s for account %u, which no node holds", answer, accountId);
    return node;
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::OnUserStatus(uint32_t accountId, uint32_t competitionId,
                                                                          std::string playerName, uint8_t status,
                                                                          uint32_t value, bool registered,
                                                                          bool secondFlag)
{
    const std::string name = ComparedName(playerName, kMaxComparedName);
    TRACE(1, "onUserStatusInCompetition: %u, %u, %s, %u, %u, %d, %d", accountId, competitionId,
          NetCommAuthenticationPrintable(name).c_str(), static_cast<unsigned>(status), value, registered ? 1 : 0, secondFlag ? 1 : 0);
    const int32_t node = NodeOf(accountId, "User status");
    if (node < 0)
        return;
    const int32_t current = NetComm::GetNodeAuthenticationStatus(node);
    // A node still at status 0 is kicked with 27 whatever the answer says, even for a registered
    // account.
    if (current == 0) {
        NetComm::KickNode(node, authkick::kNoCompetitionAnswer);
        return;
    }
    std::map<int32_t, float>& timers = CompetitionTimers();
    // Registration overrides the rest: neither the status byte, the mode nor the server number is
    // looked at. Both accepting paths remove the node's entry from the competition timers.
    if (registered) {
        NetComm::SetNodeAuthenticationStatus(node, secondFlag ? kStatusRegisteredSecond : kStatusRegistered);
        timers.erase(node);
    } else {
        const NetComm::Competition& competition = NetComm::EditCompetition();
        if (status == kAnswerStatusBarred) {
            NetComm::KickNode(node, authkick::kStatusSix);
            return;
        }
        // In mode 1 the status must be 1. In mode 2 it must be 3 and the value must equal this
        // server's id, so status 3 with another id is kicked with 32. Other modes ask for nothing
        // beyond a status other than 6.
        if (competition.mode == kQualificationMode && status != kAnswerStatusQualification) {
            NetComm::KickNode(node, authkick::kQualificationStatus);
            return;
        }
        if (competition.mode == kRaceWeekendMode) {
            if (status != kAnswerStatusRaceWeekend) {
                NetComm::KickNode(node, authkick::kRaceWeekendStatus);
                return;
            }
            if (value != static_cast<uint32_t>(competition.serverId)) {
                NetComm::KickNode(node, authkick::kOtherServer);
                return;
            }
        }
        // Only status 1 may move on to 3. A node already at 3, 4 or 5 that gets an unregistered
        // answer is kicked.
        if (current != kStatusSteamApproved) {
            NetComm::KickNode(node, authkick::kNoCompetitionAnswer);
            return;
        }
        NetComm::SetNodeAuthenticationStatus(node, kStatusConfirmed);
        timers.erase(node);
    }
    const NetPlayerInfo* record = FindPlayerRecord(node);
    const std::string own = record ? ComparedName(record->GetDriverName(), kMaxComparedName) : std::string();
    // Applies to registered and unregistered accounts alike, after the status has been set. Both
    // names are cut to 63 characters, so a difference beyond that goes unnoticed. A node without a
    // player record compares as an empty name.
    if (own != name)
        NetComm::KickNode(node, authkick::kNameDiffers);
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::ShutDown(const char* format)
{
    DedicatedServer& server = DedicatedServer::Instance();
    // The first cause wins: a later failure neither restarts the five-second countdown nor
    // announces a second reason.
    if (server.IsShutdownPending())
        return;
    server.SetShutdown(kShutdownSeconds);
    char text[128];
    // The format must take exactly one floating-point value; "%.2f" prints 5.00 here. snprintf
    // cuts a text longer than 127 characters instead of overrunning the buffer.
    std::snprintf(text, sizeof text, format, static_cast<double>(kShutdownSeconds));
    server.SayAsServer(text);
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::OnCompetitionNotFound(uint32_t competitionId)
{
    TRACE(1, "authentication failed, competition %u does not exist", competitionId);
    ShutDown("Competition doesn't exist, shutting down in %.2f seconds.");
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::OnUserNotRegistered(uint32_t accountId)
{
    TRACE(1, "steamUserId %u is is not registered", accountId);
    if (const int32_t node = NodeOf(accountId, "Not registered"); node >= 0)
        NetComm::KickNode(node, authkick::kNoCompetitionAnswer);
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::OnUserNotInCompetition(uint32_t accountId,
                                                                                    uint32_t competitionId)
{
    TRACE(1, "steamUserId %u is not registered in competition %u", accountId, competitionId);
    if (const int32_t node = NodeOf(accountId, "Not in competition"); node >= 0)
        NetComm::KickNode(node, authkick::kNotInCompetition);
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::OnServerError(uint32_t accountId)
{
    TRACE(1, "authentication failed, server error, for user %u", accountId);
    if (const int32_t node = NodeOf(accountId, "Server error"); node >= 0)
        NetComm::KickNode(node, authkick::kServerError);
}

void NetCommImpl::NetCommCompetitionAuthenticatorCallbacks::OnEncryptionFailed()
{
    TRACE(1, "encryption failed (wrong password?)");
    ShutDown("Wrong password, shutting down in %.2f seconds.");
}

NetCommImpl::NetCommCompetitionAuthenticatorCallbacks& NetCommImpl::CompetitionCallbacks()
{
    static NetCommCompetitionAuthenticatorCallbacks callbacks;
    return callbacks;
}

NetCommImpl::CompetitionAuthenticatorConnectionCallbackHandler& NetCommImpl::CompetitionConnectionCallbacks()
{
    static CompetitionAuthenticatorConnectionCallbackHandler handler;
    return handler;
}

bool NetCommImpl::IsCompetitionConnectionAlive()
{
    const AuthenticationState& state = Auth();
    // False both when no connection was opened and when an opened one has died.
    return state.competitionConnection && !state.competitionConnection->IsDead();
}

void NetCommImpl::OpenCompetitionConnection()
{
    AuthenticationState& state = Auth();
    const NetComm::Competition& competition = NetComm::EditCompetition();
    // The client comes first because the connection is built on its pointer. Both callback objects
    // are attached before Connect, so a failure during the attempt already has a receiver.
    state.competitionClient = std::make_unique<CompetitionAuthenticatorProtocolClient>(
        static_cast<uint32_t>(competition.competitionId), competition.password);
    state.competitionClient->SetCallbacks(&CompetitionCallbacks());
    state.competitionConnection =
        std::make_unique<ClientConnection>(state.competitionClient.get(), 0u, kResultsPacketSize);
    state.competitionConnection->SetCallbacks(&CompetitionConnectionCallbacks());
    state.competitionConnection->Connect(competition.resultsServer);
}

void NetCommImpl::UpdateCompetitionLink(float dt)
{
    // Only drives an existing connection; it neither opens one nor replaces a dead one.
    if (Auth().competitionConnection)
        Auth().competitionConnection->Update(dt);
}

void NetCommImpl::CloseCompetitionConnection()
{
    AuthenticationState& state = Auth();
    if (!state.competitionClient)
        return;
    // The connection is closed and destroyed while its protocol client still exists, since it
    // holds a pointer to it. Calling this again with nothing open has no effect.
    if (state.competitionConnection)
        state.competitionConnection->Close();
    state.competitionConnection.reset();
    state.competitionClient.reset();
}

void NetCommImpl::SendCompetitionUserQuery(uint32_t account)
{
    // Without a protocol client the query is dropped silently. The test is for the client, not for
    // a live connection.
    if (Auth().competitionClient)
        Auth().competitionClient->SendUserQuery(account);
}

} // namespace tarn
