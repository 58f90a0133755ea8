// The master server connection and the lobby facade against the project's own server,
// in-process on a free loopback port: the login and its lists, a failed link and its
// pause, chat lines, the hosted game's registration, and the pings of listed games
// answered by sockets of the test.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

#include "App/Source/Menu/lobbyglue.h"
#include "Framework/BitBuffer.h"
#include "Net/WinsockConnection.h"
#include "Net/netcomm.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/ResultsReportingProtocolClient.h"
#include "NetCommon/lobby.h"
#include "OnlineServer.h"
#include "OnlineTestSupport.h"
#include "support/LoopbackSockets.h"
#include "support/TestFolder.h"

using namespace tarn;
using testing_support::ScopedSocket;

namespace {

// The callbacks of Recording capture nothing, so they write into this one global record. SetUp
// replaces it with an empty one, and no count from one test reaches the next.
struct UiLog {
    std::vector<std::string> lines;
    // The id and the ping of each reported game, in the order of the calls. A game reported twice
    // has two entries.
    std::vector<std::pair<uint32_t, int32_t>> gameRows;
    std::vector<uint32_t> usersAdded;
    int usersCleared = 0;
    int serverListCleared = 0;
    int roomsCleared = 0;
    int listStarted = 0;
    std::vector<uint32_t> rooms;
};
UiLog gLog;

// Fills the callbacks with ones that write into gLog. Without the game row callback the lobby has
// nobody to show a ping to, which WithoutAGameRowCallbackNoPingIsSent relies on.
LobbyUiCallbacks Recording(bool withGameRows = true)
{
    LobbyUiCallbacks ui;
    ui.onChatLine = [](const char* text) { gLog.lines.push_back(text); };
    ui.onUsersCleared = [] { ++gLog.usersCleared; };
    ui.onServerListCleared = [] { ++gLog.serverListCleared; };
    ui.onUserAdded = [](uint32_t id, const char*) { gLog.usersAdded.push_back(id); };
    if (withGameRows)
        ui.onGameRow = [](uint32_t id, const GameInfo*, int32_t ping) { gLog.gameRows.emplace_back(id, ping); };
    ui.onGameListStarted = [] { ++gLog.listStarted; };
    ui.onChatRoomsCleared = [] { ++gLog.roomsCleared; };
    ui.onChatRoom = [](uint32_t id, const char*, bool, bool) { gLog.rooms.push_back(id); };
    return ui;
}

// The lobby requests the server received, each as its bytes after the connection's id.
std::vector<std::vector<uint8_t>> Requests(const onlineserver::OnlineServer& server, uint8_t id)
{
    std::vector<std::vector<uint8_t>> out;
    // ProtocolMessages has already taken off the connection's own id byte, so byte 0 here is the
    // lobby protocol's request id.
    for (auto& message : online_test::ProtocolMessages(server))
        if (!message.empty() && message[0] == id)
            out.push_back(message);
    return out;
}

// Decodes a game list request with the product's own filter reader, so the tests compare values
// and not bits. The buffer is attached to the local words and must be read before they go.
GameListFilter ReadFilter(const std::vector<uint8_t>& request)
{
    // The size is rounded up to whole 32-bit words: a request of 5 bytes takes 2 words. The bit
    // count given to Attach stays exact, 40 in that case, so the padding is not part of the
    // message.
    std::vector<uint32_t> words((request.size() + 3) / 4);
    std::memcpy(words.data(), request.data(), request.size());
    MemoryInBitBuffer in;
    in.Attach(words.data(), static_cast<uint32_t>(request.size() * 8));
    // The request id comes first and is no part of the filter.
    in.ReadBits(8);
    GameListFilter filter;
    filter.Read(in);
    return filter;
}

// Each test has its own server and lobby. Both sides advance only when they are stepped, which
// Pump does, so a test decides exactly when a frame happens.
class MasterServerTest : public ::testing::Test {
protected:
    // The server starts before Make, which needs its port for the lobby address. A failed start
    // ends SetUp, and the test body is then not run.
    void SetUp() override
    {
        gLog = UiLog{};
        online_test::RegisterSocketManager();
        ASSERT_TRUE(server_.Start(0));
        Make(Recording());
        // With the list off, a login does not ask for the games. Tests that need them switch it on
        // before they log in.
        LobbyGlue::SetLobbyGameList(false);
    }
    // The lobby goes first, while the server is still there. The two resets clear state shared by
    // the whole process, such as the player count that the hosting test sets.
    void TearDown() override
    {
        lobby_.reset();
        LobbyGlue::Reset();
        NetComm::Reset();
    }
    // Replaces the lobby, so a test may call it again to get other callbacks. The addresses belong
    // to the lobby's connection and have to be given again each time.
    void Make(const LobbyUiCallbacks& ui)
    {
        lobby_ = std::make_unique<Lobby>(ui);
        Connection().SetLobbyAddress(online_test::Address(server_));
        Connection().SetPingBindAddress(":0");
    }
    MasterServerConnection& Connection() { return *lobby_->GetConnection(); }
    // One round is a server step, then a lobby frame, then the check, so the condition sees what
    // the callbacks recorded in that same round. The result is false when the time runs out.
    bool Pump(const std::function<bool()>& done)
    {
        return testing_support::WaitFor([&] {
            server_.Poll();
            lobby_->Update();
            return done();
        }, 5000);
    }
    // A connected link does not yet mean that the client knows its own user id, so both are
    // awaited. A failed assertion here ends this helper and not the test that called it.
    void LogIn(const char* name = "Driver")
    {
        lobby_->Login(name, 0, 0);
        ASSERT_TRUE(Pump([&] { return Connection().IsLobbyConnected() && Connection().GetOwnUserId() != 0; }));
    }

    // The recording options make the server keep what it receives, which Requests reads back.
    onlineserver::OnlineServer server_{online_test::RecordingOptions()};
    std::unique_ptr<Lobby> lobby_;
};

// Sockets standing for hosted games: each answers the pings it reads.
struct PingAnswerers {
    // Entry i of ports belongs to entry i of sockets, so a game registered at ports[i] is pinged
    // at sockets[i].
    explicit PingAnswerers(int count)
    {
        for (int i = 0; i < count; ++i) {
            uint16_t port = 0;
            sockets.push_back(std::make_unique<ScopedSocket>(
                testing_support::OpenBound(plat::net::SocketKind::Datagram, testing_support::kLoopback, &port)));
            ports.push_back(port);
        }
    }
    // Reads every waiting ping; the sockets that got one, and where from.
    std::vector<int> Read()
    {
        // A socket's index is added once for every ping read. Two games at one address therefore
        // give the same index twice, which the test of the shared address counts on.
        std::vector<int> got;
        const std::string request = VirIvevuv::WinsockConnection::MakePingRequestText();
        for (size_t i = 0; i < sockets.size(); ++i) {
            char buffer[128];
            plat::net::Endpoint from;
            int n;
            // Drains the socket; the loop ends when nothing more is waiting or the read fails.
            while ((n = plat::net::ReceiveFrom(sockets[i]->Get(), buffer, sizeof buffer, &from)) > 0) {
                if (std::string(buffer, static_cast<size_t>(n)) == request) {
                    got.push_back(static_cast<int>(i));
                    // One remembered sender is enough, because the pings all come from the single
                    // lobby of the test.
                    source = from;
                }
            }
        }
        return got;
    }
    // Sends the reply to the sender that Read noted last, so a ping must have been read before.
    // The reply leaves from socket i, and its address tells the lobby which game answered.
    void Answer(int i)
    {
        const std::string reply = VirIvevuv::WinsockConnection::MakePingReplyText();
        plat::net::SendTo(sockets[static_cast<size_t>(i)]->Get(), reply.data(), static_cast<int>(reply.size()), source);
    }
    std::vector<std::unique_ptr<ScopedSocket>> sockets;
    std::vector<uint16_t> ports;
    plat::net::Endpoint source;
};

// A registration at the loopback address. The port decides which socket of the test receives the
// game's ping.
GameInfo Game(const char* name, uint16_t port)
{
    GameInfo game;
    game.name = name;
    game.track = "Oval";
    game.address = testing_support::kLoopback;
    game.port = port;
    return game;
}

} // namespace

// Follows one login from the first frame to the lists, then changes the competition, and last
// checks how whispers and open chat are told apart.
TEST_F(MasterServerTest, ALoginConnectsThenAsksForTheGamesAndTheRooms)
{
    LobbyGlue::SetLobbyGameList(true);
    lobby_->Login("Dri,ve,r", 0, 0);
    // Commas are taken out of the name: "Dri,ve,r" becomes "Driver".
    EXPECT_EQ(lobby_->GetLoginName(), "Driver");
    // Login only notes what is wanted. The link is opened by the next lobby frame, which the two
    // status checks around that frame show.
    EXPECT_EQ(Connection().GetStatusText(), "Not connected");
    server_.Poll();
    lobby_->Update();
    EXPECT_EQ(Connection().GetStatusText(), "Connecting to lobby");
    ASSERT_TRUE(Pump([&] { return Connection().GetStatusText() == "Connected to lobby"; }));
    EXPECT_EQ(gLog.roomsCleared, 1);
    ASSERT_TRUE(Pump([&] { return !Connection().GetUsers().empty(); }));
    EXPECT_EQ(Connection().GetUsers().begin()->second, "Driver");
    ASSERT_EQ(Requests(server_, LobbyProtocolClient::kRequestChannelList).size(), 1u);
    const auto lists = Requests(server_, LobbyProtocolClient::kRequestGameList);
    // Exactly one list request follows the login, although many frames have passed since the link
    // came up.
    ASSERT_EQ(lists.size(), 1u);
    GameListFilter filter = ReadFilter(lists[0]);
    // Entry 9 is the competition mode and is sent even when it is 0. Entry 10, the competition's
    // id, is left out for a login without one.
    EXPECT_TRUE(filter.IsPresent(9));
    EXPECT_EQ(filter.GetValue(9), 0u);
    EXPECT_FALSE(filter.IsPresent(10));

    // A competition's list names its mode (at most 3) and its id.
    lobby_->Login("Driver", 5, 77);
    Connection().RequestGameList();
    ASSERT_TRUE(Pump([&] { return Requests(server_, LobbyProtocolClient::kRequestGameList).size() == 2; }));
    filter = ReadFilter(Requests(server_, LobbyProtocolClient::kRequestGameList)[1]);
    // The mode 5 given to Login is cut to the highest one, 3, while the id 77 goes out unchanged.
    EXPECT_EQ(filter.GetValue(9), 3u);
    EXPECT_TRUE(filter.IsPresent(10));
    EXPECT_EQ(filter.GetValue(10), 77u);

    // The lobby's echo of a whisper clears the target: the next line is for everyone.
    const uint32_t self = Connection().GetOwnUserId();
    // The user whispers to itself, so a single client sees both the sending and the server's
    // answer to it.
    lobby_->SetWhisperTarget(self, "Dri,ver");
    lobby_->SendChat("psst");
    ASSERT_TRUE(Pump([&] { return !gLog.lines.empty(); }));
    // The line that comes back for a user's own whisper starts with two slashes. A whisper handed
    // in from another user has one, as in ChatLinesNameTheirSendersAndFailures.
    EXPECT_EQ(gLog.lines.back(), "//psst|Driver|");
    EXPECT_EQ(Connection().GetWhisperTargetId(), 0u);
    lobby_->SendChat("hello all");
    ASSERT_TRUE(Pump([&] { return Requests(server_, LobbyProtocolClient::kRequestLobbyChat).size() == 1; }));
    // Still one private request, so the second line went out as lobby chat alone.
    EXPECT_EQ(Requests(server_, LobbyProtocolClient::kRequestPrivateChat).size(), 1u);
}

// The clock is moved by hand in three steps, to 0.5, 1.1 and 10.1 seconds: the reason is still
// shown, then cleared, and then a new attempt is due.
TEST_F(MasterServerTest, AFailedLinkShowsItsReasonAndWaitsBeforeTryingAgain)
{
    // A silent server accepts the link but answers nothing by itself, which leaves the whole
    // conversation to the SendRaw calls below.
    server_.SetSilent(true);
    lobby_->Login("Driver", 0, 0);
    // SendRaw needs a peer to send to, and there is none until the server has seen the connection.
    ASSERT_TRUE(Pump([&] { return !server_.GetPeers().empty(); }));
    // The server greets, then turns the client's framework version down: reason 2.
    server_.SendRaw(server_.GetPeers()[0], {ClientConnection::kIdGreetingAccepted}, false);
    server_.SendRaw(server_.GetPeers()[0], {ClientConnection::kIdVersionRejected}, false);
    ASSERT_TRUE(Pump([&] { return Connection().GetStatusText() == "Client update required"; }));
    // After half a second the dead link is already gone, but its reason stays readable.
    Connection().AdvanceClock(0.5f);
    lobby_->Update();
    EXPECT_FALSE(Connection().HasLobbyLink());
    EXPECT_EQ(Connection().GetStatusText(), "Client update required");
    // A second later the failure is cleared; the next attempt still waits for its ten
    // seconds since the last.
    Connection().AdvanceClock(0.6f);
    // Two frames: the first may clear the failure, and the second would be free to open a link if
    // the wait did not hold it back.
    lobby_->Update();
    lobby_->Update();
    EXPECT_FALSE(Connection().HasLobbyLink());
    // 0.5, 0.6 and 9.0 make 10.1 seconds, just past the ten that must lie between two attempts.
    Connection().AdvanceClock(9.0f);
    lobby_->Update();
    EXPECT_TRUE(Connection().HasLobbyLink());
    EXPECT_EQ(Connection().GetStatusText(), "Connecting to lobby");
}

// Unlike a refused link, this one was fully logged in before it ended, and KeepLobbyConnected asks
// for it to be made again.
TEST_F(MasterServerTest, ALinkThatDropsIsMadeAgainWhileTheLobbyIsKept)
{
    LogIn();
    lobby_->KeepLobbyConnected();
    // The server says goodbye: the link dies and is let go.
    server_.SendRaw(server_.GetPeers()[0], {ClientConnection::kIdGoodbye}, false);
    ASSERT_TRUE(Pump([&] { return !Connection().HasLobbyLink(); }));
    // Passes the ten seconds between attempts, so that a single frame is enough to open the new
    // link.
    Connection().AdvanceClock(10.5f);
    lobby_->Update();
    EXPECT_TRUE(Connection().HasLobbyLink());
    EXPECT_EQ(Connection().GetStatusText(), "Connecting to lobby");
}

// Calls the protocol's callbacks directly, with no login and no server traffic, and compares the
// lines that reach the user interface.
TEST_F(MasterServerTest, ChatLinesNameTheirSendersAndFailures)
{
    MasterServerConnection& c = Connection();
    c.OnUserAdded(1, "Driver1");
    c.OnUserAdded(3, "Driver3");
    c.OnChatLine(0, 1, "hi");
    // With no sender the text is shown as it is, without a name in angle brackets.
    c.OnChatLine(1, 0, "Welcome.");
    // User 42 was never added, and a whisper from an unknown user gives no line. That is why the
    // eight calls that could write a line leave seven.
    c.OnPrivateMessage(42, "from nowhere");
    c.OnPrivateMessage(3, "hi");
    c.OnPrivateChatFailed(77);
    c.OnChatRoom(5, false, "R", "");
    c.OnChatRoomFull(5);
    c.OnChatRoomFull(6);
    // Far longer than a private line may be; the whole line, decoration included, is cut to one
    // byte less than kPrivateLineBytes.
    c.OnPrivateMessage(3, std::string(400, 'x'));
    ASSERT_EQ(gLog.lines.size(), 7u);
    EXPECT_EQ(gLog.lines[0], "<Driver1> hi");
    EXPECT_EQ(gLog.lines[1], "Welcome.");
    EXPECT_EQ(gLog.lines[2], "/hi|Driver3|");
    EXPECT_EQ(gLog.lines[3], "Private chat failed, player is offline.");
    // The failed chat leaves an entry for user 77 with an empty name, although that user was never
    // announced.
    EXPECT_EQ(c.GetUsers().count(77), 1u);
    EXPECT_EQ(c.GetUsers().at(77), "");
    EXPECT_EQ(gLog.lines[4], "Chat channel 'R' is full");
    EXPECT_EQ(gLog.lines[5], "Chat channel is full");
    EXPECT_EQ(gLog.lines[6].size(), MasterServerConnection::kPrivateLineBytes - 1);
    EXPECT_TRUE(c.RoomHasPassword(5) == false);
    // The last argument tells whether the room has a password: "*" for this one, and an empty text
    // for room 5 above.
    c.OnChatRoom(8, false, "Closed", "*");
    EXPECT_TRUE(lobby_->RoomHasPassword(8));
    EXPECT_EQ(lobby_->GetRoomName(8), "Closed");
}

// The return value 0 comes back before the server has answered. The room itself is known only once
// it arrives in the list, and its name has then lost the comma.
TEST_F(MasterServerTest, ARoomIsCreatedAtOnceAndArrivesInTheRoomList)
{
    LogIn();
    EXPECT_EQ(lobby_->CreateChatRoom("Ro,om", "", "about"), 0);
    ASSERT_TRUE(Pump([&] { return !gLog.rooms.empty(); }));
    EXPECT_EQ(lobby_->GetRoomName(gLog.rooms.back()), "Room");
}

TEST_F(MasterServerTest, ListedGamesArePingedTenAtATime)
{
    // Nineteen sockets for twenty games: one address has to serve two of them.
    PingAnswerers hosts(19);
    // Games 0 and 1 stand at the same address.
    server_.AddRegistration(Game("Game0", hosts.ports[0]));
    // Game i + 1 stands at socket i, so Game1 shares socket 0 with Game0 and Game19 has socket 18.
    for (int i = 0; i < 19; ++i)
        server_.AddRegistration(Game(("Game" + std::to_string(i + 1)).c_str(), hosts.ports[static_cast<size_t>(i)]));
    LobbyGlue::SetLobbyGameList(true);
    LogIn();
    ASSERT_TRUE(Pump([&] { return Connection().GetGameCount() == 20; }));
    ASSERT_EQ(gLog.gameRows.size(), 20u);
    // Before any reply is in, every game is shown with a ping of 5000.
    EXPECT_TRUE(std::all_of(gLog.gameRows.begin(), gLog.gameRows.end(), [](auto& row) { return row.second == 5000; }));
    // Twenty games wait for a ping, but no more than ten are out at a time.
    EXPECT_EQ(Connection().GetPingsInFlight(), 10);
    std::vector<int> pinged;
    ASSERT_TRUE(testing_support::WaitFor([&] {
        for (int i : hosts.Read())
            pinged.push_back(i);
        return pinged.size() == 10;
    }));
    std::sort(pinged.begin(), pinged.end());
    // The first ten games are Game0 to Game9. Game0 and Game1 both reach socket 0, and Game2 to
    // Game9 reach sockets 1 to 8.
    EXPECT_EQ(pinged, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // One reply from the shared address reports both of its games; two more pings go.
    gLog.gameRows.clear();
    hosts.Answer(0);
    ASSERT_TRUE(Pump([&] { return gLog.gameRows.size() == 2; }));
    const uint32_t first = gLog.gameRows[0].first;
    EXPECT_LT(gLog.gameRows[0].second, 5000);
    // Both rows come from the one reply, and the two games, registered one after the other, have
    // neighbouring ids.
    EXPECT_EQ(gLog.gameRows[1].first, first + 1);
    EXPECT_GT(Connection().GetGamePing(first), 0.0f);
    EXPECT_EQ(Connection().GetPingsInFlight(), 10);
    // The pending count includes the pings in flight: 20 games less the 2 answered leave 18, of
    // which 10 are out and 8 still have to be sent.
    EXPECT_EQ(Connection().GetPendingPingCount(), 18u);

    // The others time out and are shown just above 5000 ms.
    gLog.gameRows.clear();
    Connection().AdvanceClock(5.1f);
    // This single frame both gives up the ten old pings and sends the next ones. 18 less 10 leaves
    // 8 pending, and all 8 fit into the free places.
    lobby_->Update();
    ASSERT_EQ(gLog.gameRows.size(), 10u);
    EXPECT_TRUE(std::all_of(gLog.gameRows.begin(), gLog.gameRows.end(), [](auto& row) { return row.second > 5000; }));
    EXPECT_EQ(Connection().GetPendingPingCount(), 8u);
    EXPECT_EQ(Connection().GetPingsInFlight(), 8);
}

// The games are still listed and counted; only the pinging is left out when there is no callback
// to show its result.
TEST_F(MasterServerTest, WithoutAGameRowCallbackNoPingIsSent)
{
    // Replaces the lobby that SetUp made, before any login, with one that has no game row
    // callback.
    Make(Recording(false));
    PingAnswerers hosts(1);
    for (int i = 0; i < 3; ++i)
        server_.AddRegistration(Game("G", hosts.ports[0]));
    LobbyGlue::SetLobbyGameList(true);
    LogIn();
    ASSERT_TRUE(Pump([&] { return Connection().GetGameCount() == 3; }));
    // Waiting for something that must not happen has no condition to end on, so a few more frames
    // give a ping the chance to go out.
    for (int i = 0; i < 5; ++i)
        lobby_->Update();
    EXPECT_FALSE(Connection().HasPingSocket());
    EXPECT_EQ(Connection().GetPendingPingCount(), 3u);
    EXPECT_EQ(Connection().GetPingsInFlight(), 0);
}

// One server process in three stages: a game with a player at the host, the answer to a status
// request, and a second, dedicated registration that takes the place of the first.
TEST_F(MasterServerTest, AHostedGameIsRegisteredAnsweredAndRegisteredAfresh)
{
    LogIn();
    const uint8_t cars[] = {1, 2, 3, 4};
    HostedGameArguments game;
    game.dedicated = 0;
    game.gameName = "My,Game";
    game.track = "Ov,al";
    game.maxPlayers = 8;
    game.port = 34567;
    // One less than the array holds: the registration must carry the bytes 1, 2, 3 and leave out
    // the 4.
    game.carFilterLength = 3;
    game.carFilter = cars;
    EXPECT_EQ(lobby_->HostGame(game), 0);
    // Hosting gives up the lobby link at once, before the registration has gone out.
    EXPECT_FALSE(Connection().HasLobbyLink());
    ASSERT_TRUE(Pump([&] { return server_.GetRegistrations().size() == 1; }));
    GameInfo registered = server_.GetRegistrations()[0];
    EXPECT_EQ(registered.name, "MyGame");
    EXPECT_EQ(registered.track, "Oval");
    // The host of a game that is not dedicated plays in it and is counted from the start.
    EXPECT_EQ(registered.players, 1);
    EXPECT_EQ(registered.session, Lobby::kSessionLoading);
    EXPECT_EQ(registered.carFilter, (std::vector<uint8_t>{1, 2, 3}));

    // The status request is answered with the session's count and time left.
    NetComm::SetPlayerCount(3);
    // The request goes to every peer, because the test does not look up which one is the
    // registration link.
    for (int peer : server_.GetPeers()) {
        MemoryOutBitBuffer request;
        request.Allocate(ProtocolClient::kMessageBits);
        request.WriteBits(GameServerProtocolClient::kMessageStatusRequest, 8);
        server_.SendProtocolMessage(peer, request, false);
    }
    const int32_t players = LobbyGlue::GetPlayerCount();
    ASSERT_TRUE(Pump([&] { return server_.GetRegistrations()[0].players == players; }))
        << static_cast<int>(server_.GetRegistrations()[0].players) << " " << players;
    // The three players set above and the host's own.
    EXPECT_EQ(players, 4);
    const float left = LobbyGlue::GetSessionTimeLeft();
    // The record holds the time left in 16 bits, so it is clamped before the cast: 70000 seconds
    // become 65535, and -2 becomes 0.
    const uint16_t expected = left >= 65535.0f ? 65535 : static_cast<uint16_t>(std::max(left, 0.0f));
    // The session's time may move on between the answer and the reading above, so a second of
    // difference is allowed.
    EXPECT_NEAR(server_.GetRegistrations()[0].timeLeft, expected, 1.0);

    // A dedicated server's record counts no player of its own, and replaces the link.
    game.dedicated = 1;
    game.gameName = "Second";
    lobby_->HostGame(game);
    EXPECT_EQ(Connection().GetHostedGameRecord().players, 0);
    // The server's list keeps the first registration, and the new one is appended behind it.
    ASSERT_TRUE(Pump([&] { return server_.GetRegistrations().size() == 2; }));
    EXPECT_EQ(server_.GetRegistrations()[1].name, "Second");

    // The earlier steps may have cleared the users as well, so the check is for one more than now.
    const int usersCleared = gLog.usersCleared;
    lobby_->StopHosting();
    EXPECT_EQ(gLog.usersCleared, usersCleared + 1);
    EXPECT_EQ(gLog.serverListCleared, 1);
    EXPECT_FALSE(Connection().IsHosting());
}

// Two kinds of link fail side by side here, each with its own pause: about a second for the
// results link and ten seconds for the registration.
TEST_F(MasterServerTest, FailedRegistrationAndResultsLinksAreRetriedAfterTheirPauses)
{
    // Nothing listens at the lobby's address: every registration link fails.
    Connection().SetLobbyAddress("127.0.0.1:" + std::to_string(testing_support::FreeUdpPort()));
    HostedGameArguments game;
    game.gameName = "Cup";
    game.competitionMode = 1;
    game.competitionId = 12;
    // The results server refuses every link.
    server_.SetRefusing(true);
    // The arguments take a plain pointer to the text, so the string is kept in a local that
    // outlives the HostGame call.
    const std::string results = online_test::Address(server_);
    game.resultsServer = results.c_str();
    game.competitionPassword = "key";
    lobby_->HostGame(game);
    // One frame starts both links: the attempt count and the requeue count each stand at 1
    // afterwards.
    lobby_->Update();
    EXPECT_EQ(Connection().GetRegistrationAttempts(), 1);
    ResultsReportingProtocolClient* client = Connection().GetResultsClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetCompetitionId(), 12u);
    EXPECT_EQ(client->GetRequeueCount(), 1);
    std::vector<uint8_t> key;
    client->GetEncryptionKey(key);
    EXPECT_EQ(std::string(key.begin(), key.end()), "key");
    // That link dies as well.
    ASSERT_TRUE(Pump([&] { return !Connection().HasResultsLink() && Connection().GetRegistrationAttempts() == 1; }));

    Connection().AdvanceClock(0.5f);
    lobby_->Update();
    // Half a second is still inside the results pause, so no second link has been started for the
    // client.
    EXPECT_EQ(client->GetRequeueCount(), 1);
    Connection().AdvanceClock(0.6f);
    lobby_->Update();
    EXPECT_EQ(client->GetRequeueCount(), 2);
    // The client is the same object as before the failure, so what is queued in it is not lost
    // with a link.
    EXPECT_EQ(Connection().GetResultsClient(), client);
    EXPECT_EQ(Connection().GetRegistrationAttempts(), 1);
    // The refused link gives up within its greeting time, and the next frame is ten
    // seconds after the first attempt.
    Connection().AdvanceClock(9.0f);
    ASSERT_TRUE(Pump([&] { return Connection().GetRegistrationAttempts() == 2; }));
}

// Follows three results across a broken link: two that were sent but never acknowledged, and one
// that was queued while there was no link.
TEST_F(MasterServerTest, AHostsResultsReachTheResultsServerAcrossALostLink)
{
    onlineserver::OnlineServerOptions options;
    // The server holds the key under the protocol's id, and it is the same text that the host
    // passes as its competition password.
    options.protocolKeys[ResultsReportingProtocolClient::kProtocolId] = "key";
    onlineserver::OnlineServer results(options);
    ASSERT_TRUE(results.Start(0));
    // The fixture's Pump steps server_, but the results go to the local server, so that one is
    // polled here instead.
    const auto pump = [&](const std::function<bool()>& done) {
        return testing_support::WaitFor([&] {
            results.Poll();
            lobby_->Update();
            return done();
        }, 5000);
    };
    // Nobody listens there. The registration keeps failing, and the results must get through
    // without it.
    Connection().SetLobbyAddress("127.0.0.1:" + std::to_string(testing_support::FreeUdpPort()));
    HostedGameArguments game;
    game.gameName = "Cup";
    game.competitionMode = 2;
    game.competitionId = 12;
    const std::string address = online_test::Address(results);
    game.resultsServer = address.c_str();
    game.competitionPassword = "key";
    lobby_->HostGame(game);
    lobby_->Update();
    ResultsReporter* reporter = Connection().GetResultsReporter();
    ResultsReportingProtocolClient* client = Connection().GetResultsClient();
    ASSERT_NE(reporter, nullptr);
    auto& store = results.Competitions();
    // Two records leave and are held without an acknowledgement; the link then fails.
    store.SetHoldingResults(true);
    reporter->QueueGridResults(12, 1, 6, 0);
    reporter->QueueRaceWeekendResults(12, 1, 6, 77, 3, 83457, 9, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(pump([&] { return store.GetResults().size() == 2; }));
    // The records count as sent until they are acknowledged, which is what lets the client send
    // them again.
    EXPECT_EQ(client->GetSentCount(), 2u);
    results.DropPeer(results.GetPeers().front());
    ASSERT_TRUE(pump([&] { return !Connection().HasResultsLink(); }));
    // One more is queued while the link is down; after the pause all three arrive and
    // are acknowledged, the new one first.
    reporter->QueueGridResults(12, 1, 7, 0);
    store.SetHoldingResults(false);
    Connection().AdvanceClock(1.1f);
    ASSERT_TRUE(pump([&] { return store.GetAcknowledged().size() == 3 && client->GetSentCount() == 0; }));
    EXPECT_EQ(client->GetQueuedCount(), 0u);
    const auto& got = store.GetResults();
    // Two deliveries over the first link and three over the second: 2 + 3 = 5, although only three
    // different results exist.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2].fields[2], 7u);
    // The repeats keep the ids of their first delivery and their order, so the server can tell
    // them from new results.
    EXPECT_EQ(got[3].resultId, got[0].resultId);
    EXPECT_EQ(got[4].resultId, got[1].resultId);
    // The local server ends with this test while the lobby lives on until TearDown, so hosting is
    // stopped first.
    lobby_->StopHosting();
}

// Tracks are looked up in the current folder. The test therefore moves into a folder of its own
// and back again, since the setting holds for the whole process.
TEST_F(MasterServerTest, JoiningNeedsTheTrackAndLeavesTheLobbyOnlyWithIt)
{
    const std::filesystem::path folder = testing_support::FreshTestFolder();
    std::filesystem::create_directories(folder / "in");
    // The join below finds this file under the name "Oval".
    std::ofstream(folder / "in" / "Oval.trk_") << "track";
    // It lies one level above the current folder, so "../x" names a file that does exist. The
    // refusal below is therefore about the path and not about a missing file.
    std::ofstream(folder / "x.trk") << "outside";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder / "in");
    LogIn();
    EXPECT_EQ(lobby_->JoinGame(1, nullptr), Lobby::kTrackMissing);
    EXPECT_EQ(lobby_->JoinGame(1, "Missing"), Lobby::kTrackMissing);
    EXPECT_EQ(lobby_->JoinGame(1, "../x"), Lobby::kTrackMissing);
    EXPECT_EQ(lobby_->JoinGame(1, "a\\b"), Lobby::kTrackMissing);
    EXPECT_EQ(lobby_->JoinGame(1, "bad\x01name"), Lobby::kTrackMissing);
    // Five refused joins have left the lobby link up; only the join that succeeds gives it up.
    EXPECT_TRUE(Connection().HasLobbyLink());
    EXPECT_EQ(lobby_->JoinGame(1, "Oval"), 0);
    EXPECT_FALSE(Connection().HasLobbyLink());
    std::filesystem::current_path(before);
}
