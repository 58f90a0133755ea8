/*
 * Runs up to three links to the master server and a queue of game pings, advanced by Update.
 * Public calls mostly store what is wanted, and Update makes, steps and replaces the links as
 * their retry clocks allow. Replies come back through the protocol clients as callbacks, which
 * update the maps of games, users and rooms and tell the menus through the owner's optional UI
 * callbacks. Listed games enter the ping queue, from which StepPings reports their times. A link
 * is built on a raw pointer to its client, so the link is destroyed first.
 */
#include "NetCommon/MasterServerConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "App/Source/Menu/lobbyglue.h"
#include "Framework/BitBuffer.h"
#include "Framework/Dictionary.h"
#include "Framework/ResourceManager.h"
#include "Net/WinsockConnection.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {

std::string gMasterServerHost = "127.0.0.1";

std::string MasterServerConnectionTr(const char* id) { return Dictionary::Translate(id); }

// The text formatted into a buffer of size bytes, cut where it would run past.
std::string FormatCut(size_t size, const char* format, const std::string& first, const std::string& second)
{
    // The size must be at least 1, because snprintf needs room for the terminator that ends the
    // returned string. A size of 248 keeps at most 247 characters.
    std::vector<char> buffer(size);
    std::snprintf(buffer.data(), size, format, first.c_str(), second.c_str());
    return std::string(buffer.data());
}

std::string DottedAddress(uint32_t address, uint16_t port)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF, static_cast<unsigned>(port));
    return text;
}

} // namespace

void MasterServerConnection::SetMasterServerHost(const std::string& host) { gMasterServerHost = host; }
const std::string& MasterServerConnection::GetMasterServerHost() { return gMasterServerHost; }

MasterServerConnection::MasterServerConnection(Lobby* owner)
    : owner_(owner),
      lobbyAddress_(gMasterServerHost + ":" + std::to_string(kLobbyPort)),
      resultsAddress_(gMasterServerHost + ":" + std::to_string(kResultsPort)),
      timeTrialAddress_(gMasterServerHost + ":" + std::to_string(kTimeTrialPort)),
      lobbyHandler_(this),
      gameServerHandler_(this),
      resultsHandler_(this)
{
}

MasterServerConnection::~MasterServerConnection()
{
    // The queue goes first, then each link before the client it points to.
    DropPings();
    if (lobbyLink_)
        lobbyLink_->Close();
    lobbyLink_.reset();
    lobbyClient_.reset();
    CloseRegistration();
    resultsLink_.reset();
    resultsClient_.reset();
    pingSocket_ = SafePointer<network::Socket>();
}

// --- Operations -------------------------------------------------------------------------

void MasterServerConnection::SetStatus(const std::string& text)
{
    statusText_ = text;
    // The age restarts with the text, since Update measures from here how long an error has been
    // on show.
    statusAge_ = 0.0f;
}

void MasterServerConnection::Login(const std::string& name, int32_t competitionMode, int32_t competitionId)
{
    // This text stands until the next Update that starts a connection attempt replaces it.
    if (!lobbyLink_ || lobbyLink_->IsDead())
        SetStatus("Not connected");
    // Nothing is sent here. The stored name is handed to the lobby client when it asks through
    // GetLoginName, and clearing errorShown_ lets Update try to connect again.
    lobbyWanted_ = true;
    errorShown_ = false;
    loginName_ = name;
    competitionMode_ = competitionMode;
    competitionId_ = competitionId;
}

void MasterServerConnection::OpenLobby()
{
    // Makes the lobby wanted as Login does, but keeps the stored name and competition.
    lobbyWanted_ = true;
    errorShown_ = false;
}

void MasterServerConnection::CloseLobby()
{
    // Cleared so that Update doesn't reconnect. The retry clock is left alone, so a lobby reopened
    // within ten seconds of the last attempt waits for the rest of them.
    lobbyWanted_ = false;
    DropPings();
    if (lobbyLink_) {
        lobbyLink_->Close();
        lobbyLink_.reset();
        lobbyClient_.reset();
    }
}

void MasterServerConnection::CloseRegistration()
{
    if (gameServerLink_) {
        gameServerLink_->Close();
        gameServerLink_.reset();
    }
    // Outside the test, so that a client without a link goes too; calling this twice does no harm.
    gameServerClient_.reset();
}

void MasterServerConnection::SetHostedGame(const GameInfo& game)
{
    hosting_ = true;
    hostedGame_ = game;
    // The hosted game's competition replaces the one given at login, and from now on also shapes
    // the game list request and the registration.
    competitionMode_ = game.competitionMode;
    competitionId_ = static_cast<int32_t>(game.competitionId);
    // The next Update registers the new record on a new link, without the pause that
    // follows a failed one.
    CloseRegistration();
    gameServerRetry_ = kNeverTried;
}

void MasterServerConnection::StopHosting()
{
    // With this cleared, Update makes no new registration and StepResults returns at once.
    hosting_ = false;
    CloseRegistration();
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onUsersCleared)
        ui.onUsersCleared();
    if (ui.onServerListCleared)
        ui.onServerListCleared();
}

void MasterServerConnection::SetHostedSession(uint8_t session)
{
    hostedGame_.session = session;
    // A step of zero seconds works the results link at once without advancing its time. It does
    // nothing unless a competition game is hosted.
    StepResults(0.0f);
}

void MasterServerConnection::SetHostedTrack(const std::string& track)
{
    hostedGame_.track = track;
    StepResults(0.0f);
}

// A request is sent only once the lobby link speaks the lobby protocol; before that, as
// without a link, it is dropped.
#define WITH_LOBBY_CLIENT()                                      \
    if (!lobbyClient_ || !lobbyLink_ || !lobbyLink_->IsConnected()) \
        return;

void MasterServerConnection::RequestGameList()
{
    WITH_LOBBY_CLIENT();
    // Cleared only after the connection check, so that a request that can't be sent leaves the old
    // list in place.
    ClearGameList();
    // The mode is limited to the range 0 to 3 for the filter, so a mode of 7 is sent as 3.
    const uint32_t mode = static_cast<uint32_t>(std::clamp(competitionMode_, 0, 3));
    gameListFilter_.SetValue(kFilterCompetitionModeSlot, mode);
    gameListFilter_.SetPresent(kFilterCompetitionModeSlot);
    if (competitionMode_ != 0) {
        gameListFilter_.SetValue(kFilterCompetitionIdSlot, static_cast<uint32_t>(competitionId_));
        gameListFilter_.SetPresent(kFilterCompetitionIdSlot);
    } else {
        // The filter is kept between requests, so a competition id from an earlier one must be
        // taken out when the mode is 0.
        gameListFilter_.ClearPresent(kFilterCompetitionIdSlot);
    }
    lobbyClient_->SendGameListRequest(gameListFilter_);
}

void MasterServerConnection::SendLobbyChat(const std::string& text)
{
    WITH_LOBBY_CLIENT();
    lobbyClient_->SendLobbyChat(text);
}

void MasterServerConnection::SendPrivateChat(const std::string& text)
{
    WITH_LOBBY_CLIENT();
    // The target comes from SetWhisperTarget. The lobby's echo of the whisper resets it to 0, so
    // the next whisper needs it set again.
    lobbyClient_->SendPrivateChat(whisperTargetId_, text);
}

void MasterServerConnection::CreateChatRoom(const std::string& name, const std::string& password,
                                            const std::string& freeText)
{
    WITH_LOBBY_CLIENT();
    // The reply to a creation brings only the new room's id, so the name and password are kept
    // here for OnChatRoomCreated to list the room.
    createdRoomName_ = name;
    createdRoomPassword_ = password;
    lobbyClient_->SendCreateChannel(name, password, freeText);
    createPending_ = true;
}

void MasterServerConnection::JoinChatRoom(uint32_t id, const std::string& password)
{
    WITH_LOBBY_CLIENT();
    // Recorded when the request is sent, not when the lobby accepts it. Joining a room also ends a
    // pending whisper.
    joinedRoomId_ = id;
    whisperTargetId_ = 0;
    lobbyClient_->SendJoinChannel(id, password);
}

#undef WITH_LOBBY_CLIENT

void MasterServerConnection::LeaveChatTargets()
{
    joinedRoomId_ = 0;
    whisperTargetId_ = 0;
}

void MasterServerConnection::SetWhisperTarget(uint32_t id, const std::string& name)
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    // The menu hears of the new target before the fields change, and the name pointer is good only
    // during the call.
    if (ui.onWhisperTarget)
        ui.onWhisperTarget(id, name.c_str());
    whisperTargetId_ = id;
    // The confirmation of the whisper names the player it went to.
    whisperPartnerName_ = name;
}

const GameInfo* MasterServerConnection::FindGame(uint32_t id) const
{
    const auto found = games_.find(id);
    // The record belongs to the list, so the pointer is valid only until the list is cleared.
    return found == games_.end() ? nullptr : found->second.record.get();
}

float MasterServerConnection::GetGamePing(uint32_t id) const
{
    const auto found = games_.find(id);
    // Zero means either an unknown game or one whose ping isn't measured yet.
    return found == games_.end() ? 0.0f : found->second.ping;
}

bool MasterServerConnection::RoomHasPassword(uint32_t id) const
{
    const auto found = chatRooms_.find(id);
    return found != chatRooms_.end() && !found->second.password.empty();
}

std::string MasterServerConnection::GetRoomName(uint32_t id) const
{
    const auto found = chatRooms_.find(id);
    return found == chatRooms_.end() ? std::string() : found->second.name;
}

// Null until StepResults has made the results client for a hosted competition game.
ResultsReporter* MasterServerConnection::GetResultsReporter() { return resultsClient_.get(); }

int MasterServerConnection::GetPingsInFlight() const
{
    // Entries still waiting for their turn are in the queue too, so only the sent ones count.
    return static_cast<int>(std::count_if(pings_.begin(), pings_.end(), [](const PingEntry& e) { return e.sent; }));
}

void MasterServerConnection::HandleLobbyMessageForTest(MemoryInBitBuffer& message)
{
    // A client made here has no link. If the lobby is wanted, the next Update discards it along
    // with the absent link.
    if (!lobbyClient_) {
        lobbyClient_ = std::make_unique<LobbyProtocolClient>();
        lobbyClient_->SetCallbacks(this);
    }
    lobbyClient_->HandleMessage(message, 0, false);
}

// --- The frame --------------------------------------------------------------------------

void MasterServerConnection::Update()
{
    clock_.Update();
    const float dt = clock_.GetElapsed() + clockAdvance_;
    // The extra time is used up by one frame. The three retry clocks run whether or not their
    // links are wanted.
    clockAdvance_ = 0.0f;
    lobbyRetry_ += dt;
    gameServerRetry_ += dt;
    resultsRetry_ += dt;

    if (lobbyWanted_) {
        if (!lobbyLink_ || lobbyLink_->IsDead()) {
            lobbyLink_.reset();
            lobbyClient_.reset();
            // After a failure no attempt is made while the error is on show. Otherwise more than
            // ten seconds must have passed since the last one; the clock starts at kNeverTried, so
            // the first attempt is immediate.
            if (!errorShown_ && lobbyRetry_ > kLobbyRetrySeconds) {
                lobbyClient_ = std::make_unique<LobbyProtocolClient>();
                // The callbacks are set on client and link before Connect, so that no result of
                // the attempt can be missed.
                lobbyClient_->SetCallbacks(this);
                lobbyLink_ = std::make_unique<ClientConnection>(lobbyClient_.get(), 0, ClientConnection::kMaxPacketSize);
                lobbyLink_->SetCallbacks(&lobbyHandler_);
                lobbyLink_->Connect(lobbyAddress_);
                lobbyRetry_ = 0.0f;
                SetStatus(MasterServerConnectionTr("Connecting to lobby"));
            }
        } else {
            lobbyLink_->Update(dt);
        }
        StepPings(dt);
        statusAge_ += dt;
        LobbyGlue::ShowConnectionStatus(statusText_.c_str());
        // A failed connection leaves its text up for over a second before the menus are told. If
        // the lobby is still wanted afterwards, attempts resume once the retry time has passed.
        if (statusAge_ > kErrorShowSeconds && errorShown_) {
            // A server node stays; the menus return to the main menu, which closes the
            // lobby.
            LobbyGlue::OnLobbyLost();
            errorShown_ = false;
        }
    } else if (lobbyLink_) {
        CloseLobby();
    }

    StepResults(dt);

    if (hosting_) {
        if (gameServerLink_ && !gameServerLink_->IsDead()) {
            gameServerLink_->Update(dt);
            // A live registration ends the frame here, so work added below the hosting block
            // wouldn't run while the game is registered.
            return;
        }
        gameServerLink_.reset();
        gameServerClient_.reset();
        if (gameServerRetry_ > kGameServerRetrySeconds) {
            // A competition game registers with its id and password, other games with neither.
            if (competitionMode_ != 0)
                gameServerClient_ =
                    std::make_unique<GameServerProtocolClient>(static_cast<uint32_t>(competitionId_), competitionPassword_);
            else
                gameServerClient_ = std::make_unique<GameServerProtocolClient>(0, std::string());
            gameServerClient_->SetCallbacks(this);
            gameServerLink_ = std::make_unique<ClientConnection>(gameServerClient_.get(), 0, ClientConnection::kMaxPacketSize);
            gameServerLink_->SetCallbacks(&gameServerHandler_);
            gameServerLink_->Connect(lobbyAddress_);
            gameServerRetry_ = 0.0f;
            ++registrationAttempts_;
        }
    }
}

void MasterServerConnection::StepResults(float dt)
{
    // Tests the hosted record's own mode, because Login can change competitionMode_ while a game
    // is hosted.
    if (!hosting_ || hostedGame_.competitionMode == 0)
        return;
    if (resultsLink_ && !resultsLink_->IsDead()) {
        resultsLink_->Update(dt);
        return;
    }
    resultsLink_.reset();
    // Only Update advances this clock, so calls with zero seconds can't shorten the one-second
    // pause between attempts.
    if (resultsRetry_ <= kResultsRetrySeconds)
        return;
    // Unlike the other two clients, this one outlives a dead link: the next link is built on the
    // same client, and Requeue is called on it after each new Connect.
    if (!resultsClient_) {
        resultsClient_ = std::make_unique<ResultsReportingProtocolClient>(static_cast<uint32_t>(competitionId_),
                                                                          competitionPassword_);
        resultsClient_->SetCallbacks(this);
    }
    resultsLink_ = std::make_unique<ClientConnection>(resultsClient_.get(), 0, ClientConnection::kMaxPacketSize);
    resultsLink_->SetCallbacks(&resultsHandler_);
    resultsRetry_ = 0.0f;
    resultsLink_->Connect(resultsAddress_);
    resultsClient_->Requeue();
}

// --- Pings ------------------------------------------------------------------------------

void MasterServerConnection::DropPings() { pings_.clear(); }

void MasterServerConnection::ReportPing(uint32_t gameId, float seconds)
{
    const auto found = games_.find(gameId);
    // The game may have no entry in the list; its ping is then dropped.
    if (found == games_.end())
        return;
    found->second.ping = seconds;
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    // The menu gets whole milliseconds with the fraction cut off: 0.0425 seconds becomes 42.
    if (ui.onGameRow)
        ui.onGameRow(gameId, found->second.record.get(), static_cast<int32_t>(seconds * 1000.0f));
}

void MasterServerConnection::StepPings(float dt)
{
    // Without a menu to show the rows nothing is pinged, and the entries stay queued.
    if (!owner_->GetUiCallbacks().onGameRow)
        return;
    // The socket exists only while there are games to ping. If it can't be made, the queue is
    // dropped, so it isn't tried again until new games are listed.
    if (!pings_.empty() && !pingSocket_) {
        ResourcePointer<network::SocketManager> manager =
            ResourceManager::Instance().Create<network::SocketManager>("network::Win32SocketManager", ResourceId());
        network::Address bind;
        if (manager && manager->Resolve(pingBindAddress_, &bind))
            pingSocket_ = manager->CreateSocket(bind);
        if (pingSocket_)
            pingManager_.emplace(manager);
        else
            DropPings();
    }
    if (pings_.empty() && pingSocket_) {
        // The socket is released before the manager that created it.
        pingSocket_ = SafePointer<network::Socket>();
        pingManager_.reset();
    }

    int inFlight = 0;
    for (auto it = pings_.begin(); it != pings_.end();) {
        if (it->sent) {
            it->elapsed += dt;
            if (it->elapsed > kPingTimeoutSeconds) {
                // The id and time are copied out because erasing destroys the entry. A game that
                // doesn't answer is reported with the elapsed time, just over 5000 ms.
                const uint32_t id = it->gameId;
                const float elapsed = it->elapsed;
                it = pings_.erase(it);
                ReportPing(id, elapsed);
                continue;
            }
            // Counts the pings still waiting, which limits how many new ones this step may send.
            ++inFlight;
        }
        ++it;
    }

    if (!pingSocket_)
        return;
    const std::string replyText = VirIvevuv::WinsockConnection::MakePingReplyText();
    // The extra byte holds the terminator written after a datagram of the full 100 bytes, so that
    // it can be compared as text.
    char datagram[kPingReceiveBytes + 1];
    int handled = 0;
    int length = pingSocket_->Receive(datagram, kPingReceiveBytes);
    // The limit of ten keeps a flood of datagrams from holding up the frame.
    while (length > 0 && handled < kMaxRepliesPerStep) {
        ++handled;
        datagram[length] = 0;
        if (replyText == datagram) {
            const network::Address source = pingSocket_->GetAddress();
            for (auto it = pings_.begin(); it != pings_.end();) {
                // Replies carry no game id and are matched by source address alone, so one reply
                // settles each sent entry with that address. Time is counted in whole steps: with
                // 20 ms frames, a reply that takes 30 ms is read on the second step and shown as
                // about 40 ms.
                if (it->sent && it->networkAddress == source) {
                    const uint32_t id = it->gameId;
                    const float elapsed = it->elapsed;
                    it = pings_.erase(it);
                    --inFlight;
                    ReportPing(id, elapsed);
                    continue;
                }
                ++it;
            }
        }
        length = pingSocket_->Receive(datagram, kPingReceiveBytes);
    }

    const std::string requestText = VirIvevuv::WinsockConnection::MakePingRequestText();
    // New pings go out after the replies and timeouts have freed their places. With 25 games
    // listed, ten are sent at first and the rest follow as places come free.
    for (PingEntry& entry : pings_) {
        if (inFlight >= kMaxPingsInFlight)
            break;
        if (entry.sent)
            continue;
        if ((*pingManager_)->Resolve(DottedAddress(entry.address, entry.port), &entry.networkAddress)) {
            // Timing starts at the send, not when the game was queued.
            entry.elapsed = 0.0f;
            pingSocket_->SetTarget(entry.networkAddress);
            pingSocket_->Send(requestText.data(), static_cast<int>(requestText.size()));
        }
        // Set even if the address didn't resolve: the entry then holds a place until it times out,
        // instead of being tried again every frame.
        entry.sent = true;
        ++inFlight;
    }
}

// --- Lobby replies ----------------------------------------------------------------------

void MasterServerConnection::ClearGameList()
{
    // Pings of the old list go first, so that a late reply isn't credited to a game in the new
    // one.
    DropPings();
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onGameListStarted)
        ui.onGameListStarted();
    // The records are freed only after the menu has started a new list, since its rows were given
    // pointers to them.
    games_.clear();
}

void MasterServerConnection::OnGameListCleared() { ClearGameList(); }

void MasterServerConnection::OnGame(const GameInfo& game)
{
    // The record is on the heap, so the pointer given to the row stays the same when ownership
    // moves into the map.
    auto record = std::make_unique<GameInfo>(game);
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onGameRow)
        ui.onGameRow(game.gameId, record.get(), kFirstPingMs);
    games_.emplace(game.gameId, ListedGame{std::move(record), 0.0f});
    PingEntry entry;
    entry.gameId = game.gameId;
    entry.address = game.address;
    entry.port = game.port;
    pings_.push_back(entry);
}

void MasterServerConnection::OnGameListComplete()
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onGameListComplete)
        ui.onGameListComplete();
}

void MasterServerConnection::OnChatRoom(uint32_t id, bool flag, const std::string& name, const std::string& password)
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onChatRoom)
        ui.onChatRoom(id, name.c_str(), !password.empty(), flag);
    chatRooms_.emplace(id, ChatRoom{name, password});
}

void MasterServerConnection::OnUsersCleared()
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onUsersCleared)
        ui.onUsersCleared();
    users_.clear();
}

void MasterServerConnection::OnUserAdded(uint32_t id, const std::string& name)
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onUserAdded)
        ui.onUserAdded(id, name.c_str());
    users_.emplace(id, name);
}

void MasterServerConnection::OnUserRemoved(uint32_t id)
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onUserRemoved)
        ui.onUserRemoved(id);
    users_.erase(id);
}

void MasterServerConnection::OnChatRoomCreated(uint32_t id)
{
    // A creation reply counts only while one of this player's requests is open, since the stored
    // name and password belong to that request.
    if (!createPending_)
        return;
    OnChatRoom(id, false, createdRoomName_, createdRoomPassword_);
    createPending_ = false;
    owner_->SetCreateResult(id);
}

void MasterServerConnection::ShowChatLine(const std::string& line)
{
    const LobbyUiCallbacks& ui = owner_->GetUiCallbacks();
    if (ui.onChatLine)
        ui.onChatLine(line.c_str());
}

std::string MasterServerConnection::UserName(uint32_t id) { return users_.emplace(id, std::string()).first->second; }

void MasterServerConnection::OnChatRoomFull(uint32_t id)
{
    const std::string name = chatRooms_.emplace(id, ChatRoom{}).first->second.name;
    // An id not listed before is entered with an empty name, which selects the general text. With
    // a room called Lounge the line reads "Chat channel 'Lounge' is full", its fixed parts
    // translated separately.
    if (name.empty())
        ShowChatLine(MasterServerConnectionTr("Chat channel is full"));
    else
        ShowChatLine(MasterServerConnectionTr("Chat channel") + " '" + name + "' " + MasterServerConnectionTr("is full"));
}

void MasterServerConnection::OnChatRoomMissing() { ShowChatLine(MasterServerConnectionTr("Chat channel doesn't exist")); }

void MasterServerConnection::OnChatLine(int kind, uint32_t userId, const std::string& text)
{
    // Kind 1 is shown as it stands, kind 0 with the speaker in front, as in "<Ann> hello"; other
    // kinds are dropped.
    if (kind == 1)
        ShowChatLine(text);
    else if (kind == 0)
        ShowChatLine("<" + UserName(userId) + "> " + text);
}

void MasterServerConnection::OnPrivateMessage(uint32_t userId, const std::string& text)
{
    const auto sender = users_.find(userId);
    // A private message from a user not in the list is dropped, as there is no name to show with
    // it.
    if (sender == users_.end())
        return;
    if (userId == whisperTargetId_) {
        // The lobby echoes this player's own whisper.
        ShowChatLine(FormatCut(kPrivateLineBytes, "//%s|%s|", text, whisperPartnerName_));
        whisperTargetId_ = 0;
        return;
    }
    // A received "hello" from Ann becomes "/hello|Ann|", while the echo of an own whisper starts
    // with two slashes. The name comes last, so an overlong text cuts it off first.
    ShowChatLine(FormatCut(kPrivateLineBytes, "/%s|%s|", text, sender->second));
    // The sender becomes the partner, so the chat box offers a reply to them.
    whisperPartnerName_ = sender->second;
}

void MasterServerConnection::OnPrivateChatFailed(uint32_t userId)
{
    const std::string name = UserName(userId);
    if (name.empty())
        ShowChatLine(MasterServerConnectionTr("Private chat failed, player is offline."));
    else
        ShowChatLine(MasterServerConnectionTr("Private chat with") + " '" + name + "' " + MasterServerConnectionTr("failed, player is offline."));
}

// --- Registration and results -----------------------------------------------------------

GameInfo MasterServerConnection::GetHostedGame()
{
    // The live values are written into the stored record, so it also keeps the last count and time
    // handed out.
    hostedGame_.players = static_cast<uint8_t>(std::clamp(LobbyGlue::GetPlayerCount(), 0, 255));
    const float timeLeft = LobbyGlue::GetSessionTimeLeft();
    // Limited before the cast, because converting a float outside the 16-bit range is undefined:
    // 70000 gives 65535, -3 gives 0 and 90.7 gives 90.
    hostedGame_.timeLeft = timeLeft >= 65535.0f ? 65535 : static_cast<uint16_t>(std::max(timeLeft, 0.0f));
    return hostedGame_;
}

// The results server sends a player's standings with the player's account id as the
// tag; they reach that player as the session's standings messages.
void MasterServerConnection::OnLeaderboard(const Leaderboard& leaderboard, uint32_t tag)
{
    const auto toLine = [](const LeaderboardRow& row) {
        StandingsLine line;
        // A name longer than the line's fixed array is cut, with the terminator kept.
        std::snprintf(line.text, sizeof line.text, "%s", row.name.c_str());
        line.value = row.timeMs;
        line.marker = static_cast<uint8_t>(row.flag);
        return line;
    };
    std::vector<StandingsLine> records;
    records.reserve(leaderboard.rows.size());
    for (const LeaderboardRow& row : leaderboard.rows)
        records.push_back(toLine(row));
    StandingsTable table;
    table.header = toLine(leaderboard.ownRow);
    table.headerSecondValue = leaderboard.ownRow.position;
    // The table points into the local vector, so it may be used only until this function returns.
    // An empty leaderboard still sends the header with a count of 0.
    table.records = records.data();
    table.recordCount = static_cast<int32_t>(records.size());
    LobbyGlue::SendStandings(table, tag);
}

// --- Link handlers ----------------------------------------------------------------------

void MasterServerConnection::LobbyConnectionCallbackHandler::OnConnectFailed(int reason)
{
    const char* text = "";
    switch (reason) {
    case ClientConnection::kFailGeneral: text = "General failure"; break;
    case ClientConnection::kFailNoResponse: text = "No response from lobby server"; break;
    case ClientConnection::kFailFrameworkVersion:
    case ClientConnection::kFailProtocolUnsupported:
    case ClientConnection::kFailProtocolVersion: text = "Client update required"; break;
    default: break;
    }
    // An unlisted reason clears the status text without asking for a translation, but still counts
    // as an error below.
    connection->SetStatus(*text ? MasterServerConnectionTr(text) : std::string());
    // Stops further attempts and starts the countdown to OnLobbyLost. The link itself is left for
    // Update to discard once it is dead.
    connection->errorShown_ = true;
}

void MasterServerConnection::LobbyConnectionCallbackHandler::OnConnected()
{
    connection->SetStatus(MasterServerConnectionTr("Connected to lobby"));
    if (LobbyGlue::HasLobbyGameList())
        connection->RequestGameList();
    // Outside competitions the menu's room list is emptied as well, to be filled again by
    // OnChatRoom.
    if (connection->competitionMode_ == 0 && connection->lobbyClient_) {
        connection->lobbyClient_->SendRequest5();
        const LobbyUiCallbacks& ui = connection->owner_->GetUiCallbacks();
        if (ui.onChatRoomsCleared)
            ui.onChatRoomsCleared();
    }
}

} // namespace tarn
