/*
 * Drives a client connection that carries the lobby protocol against a server in the same process,
 * from the handshake to chat rooms and the game list. The fixture hangs two recorders on it:
 * callbacks notes how the connection came up or ended, recorder what the lobby protocol delivered.
 * Tests either let the server answer by itself through ConnectFully, or silence it and send the
 * handshake answers byte by byte with SendRaw. Pump runs both sides until a condition holds, while
 * direct calls of Update move the connection's clock by whole seconds without waiting.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/MOTDProtocolClient.h"
#include "OnlineTestSupport.h"
#include "Platform/Content/Identity.h"
#include "support/TestFolder.h"

using namespace tarn;
using namespace online_test;

namespace {

// Keeps what the tests read; the callbacks with empty bodies are there because the interface asks
// for them.
struct LobbyRecorder : LobbyProtocolClientCallbacks {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> rooms; // name, password
    // Runs parallel to rooms: OnChatRoom appends to both, so index 1 means the same room in each.
    // Neither list is cleared, and a room announced twice would stand in them twice.
    std::vector<uint32_t> roomIds;
    // 0 means that the server has not yet told the client its id; tests wait for another value as
    // the sign that the login is through.
    uint32_t ownId = 0;
    int games = 0;
    int completes = 0;
    std::string GetLoginName() override { return "Ann"; }
    void OnGameListCleared() override {}
    void OnGame(const GameInfo&) override { ++games; }
    void OnGameListComplete() override { ++completes; }
    void OnChatRoom(uint32_t id, bool, const std::string& name, const std::string& password) override
    {
        rooms.emplace_back(name, password);
        roomIds.push_back(id);
    }
    void OnOwnUserId(uint32_t id) override { ownId = id; }
    void OnUsersCleared() override {}
    void OnUserAdded(uint32_t, const std::string&) override {}
    void OnUserRemoved(uint32_t) override {}
    void OnChatRoomFull(uint32_t) override {}
    void OnChatRoomMissing() override { lines.push_back("<missing>"); }
    // The kind goes in front of the text, so a line of chat reads "0:hello room" and the refusal
    // of a password "1:Incorrect Password.".
    void OnChatLine(int kind, uint32_t, const std::string& text) override { lines.push_back(std::to_string(kind) + ":" + text); }
    void OnPrivateMessage(uint32_t, const std::string&) override {}
    void OnPrivateChatFailed(uint32_t) override {}
};

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSocketManager();
        ASSERT_TRUE(server.Start(0));
        connection.SetCallbacks(&callbacks);
        lobby.SetCallbacks(&recorder);
    }
    void TearDown() override { plat::content::ResetIdentity(); }

    // Connects against a server that holds back its answers, up to the greeting.
    int ScriptedPeer()
    {
        // Silence has to be set before Connect, or the server could answer the greeting before the
        // test does.
        server.SetSilent(true);
        connection.Connect(Address(server));
        int peer = 0;
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns an
        // int. If no peer shows up, the result is 0.
        EXPECT_TRUE(Pump(server, connection, [&] {
            const auto peers = server.GetPeers();
            peer = peers.empty() ? 0 : peers.front();
            return peer != 0;
        }));
        return peer;
    }
    // Returns false if the connection does not come up in time, so callers assert it before they
    // use the link.
    bool ConnectFully()
    {
        connection.Connect(Address(server));
        return Pump(server, connection, [&] { return connection.IsConnected(); });
    }

    // The order of the members matters: the server is built from options and the connection from
    // the address of lobby. Destruction runs backwards, so the connection goes while lobby and
    // both recorders still exist.
    onlineserver::OnlineServerOptions options = RecordingOptions();
    onlineserver::OnlineServer server{options};
    RecordingCallbacks callbacks;
    LobbyRecorder recorder;
    LobbyProtocolClient lobby;
    ClientConnection connection{&lobby, 0, ClientConnection::kMaxPacketSize};
};

} // namespace

TEST_F(Connection, TheHandshakeRunsToTheProtocolStateAndReportsOnce)
{
    ASSERT_TRUE(ConnectFully());
    EXPECT_STREQ(connection.GetStateName(), "Protocol");
    EXPECT_EQ(callbacks.connected, 1);
    EXPECT_TRUE(callbacks.failed.empty());
    EXPECT_FALSE(connection.IsAuthenticated());
    EXPECT_EQ(connection.GetAccountId(), 0u);
    // The login request: id 0 and the text of the three letters.
    ASSERT_TRUE(Pump(server, connection, [&] { return recorder.ownId != 0; }));
    const auto messages = ProtocolMessages(server);
    ASSERT_FALSE(messages.empty());
    // Byte 1 is the length of "Ann", the name that LobbyRecorder gives as its login. Only the
    // first five bytes are compared.
    EXPECT_EQ(std::vector<uint8_t>(messages[0].begin(), messages[0].begin() + 5),
              (std::vector<uint8_t>{0, 3, 'A', 'n', 'n'}));
    connection.Close();
    // The handshake was complete, so closing counts as a lost connection and not as a failed one.
    EXPECT_EQ(callbacks.lost, 1);
    EXPECT_TRUE(connection.IsDead());
}

TEST_F(Connection, EachRefusalOfTheHandshakeReportsItsReasonOnceAndDies)
{
    struct Case {
        std::vector<uint8_t> answers; // the server's answer to each step
        int reason;
    };
    // Each row goes one step further. 5 refuses the first step and gives reason 0. 4 passes it,
    // and 7 then refuses the version with reason 2. After 4 and 6 the last step is refused, by 9
    // with reason 3 or by 10 with reason 4.
    const Case cases[] = {{{5}, 0}, {{4, 7}, 2}, {{4, 6, 9}, 3}, {{4, 6, 10}, 4}};
    for (const Case& c : cases) {
        // A new server and link for each case, so that the received packets and the reported
        // reasons start from nothing.
        onlineserver::OnlineServer scripted{options};
        ASSERT_TRUE(scripted.Start(0));
        scripted.SetSilent(true);
        RecordingCallbacks seen;
        LobbyProtocolClient client;
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        link.SetCallbacks(&seen);
        link.Connect(Address(scripted));
        ASSERT_TRUE(Pump(scripted, link, [&] { return !scripted.GetPeers().empty(); }));
        const int peer = scripted.GetPeers().front();
        // Answer i goes out once the server has recorded at least i packets: the first needs none,
        // the third needs two.
        for (size_t i = 0; i < c.answers.size(); ++i) {
            // Each answer follows the client's message of that step.
            ASSERT_TRUE(Pump(scripted, link, [&] { return scripted.GetReceived().size() >= i; }));
            scripted.SendRaw(peer, {c.answers[i]}, false);
        }
        ASSERT_TRUE(Pump(scripted, link, [&] { return link.IsDead(); })) << c.reason;
        // Five more seconds on the dead link must not add a second report.
        for (int i = 0; i < 5; ++i)
            link.Update(1.0f);
        EXPECT_EQ(seen.failed, std::vector<int>{c.reason});
        EXPECT_EQ(seen.connected, 0);
    }
}

TEST_F(Connection, NoGreetingWithinTenSecondsReportsNoResponse)
{
    ScriptedPeer();
    // 9 s stays below the limit of ten; another 1.5 s makes 10.5 s and passes it.
    connection.Update(9.0f);
    EXPECT_FALSE(connection.IsDead());
    connection.Update(1.5f);
    EXPECT_TRUE(connection.IsDead());
    EXPECT_EQ(callbacks.failed, std::vector<int>{1});
}

TEST_F(Connection, AServerThatNeverAnswersTheVersionIsDroppedAfterSixHundredSeconds)
{
    const int peer = ScriptedPeer();
    server.SendRaw(peer, {4}, false);
    ASSERT_TRUE(Pump(server, connection, [&] { return connection.GetState() == ClientConnection::kVersion; }));
    // The first answer has moved the link to kVersion, where the ten seconds for the greeting no
    // longer apply. It outlives 599 s, dies at 601 s and reports reason 0, not the 1 of a missing
    // greeting.
    connection.Update(599.0f);
    EXPECT_FALSE(connection.IsDead());
    connection.Update(2.0f);
    EXPECT_TRUE(connection.IsDead());
    EXPECT_EQ(callbacks.failed, std::vector<int>{0});
}

TEST_F(Connection, TheGoodbyeEndsTheConnectionAtOnceEvenBehindOtherPackets)
{
    // Fed straight to the connection: two packets the handshake does not take, then 17.
    LobbyProtocolClient client;
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    RecordingCallbacks seen;
    link.SetCallbacks(&seen);
    // The bytes not listed are zero. Only the first byte tells the two packets apart, and both go
    // in with length 8.
    const uint8_t other[8] = {16, 1};
    const uint8_t goodbye[8] = {17};
    link.OnPacket(other, 8, false);
    link.OnPacket(other, 8, false);
    EXPECT_FALSE(link.IsDead());
    link.OnPacket(goodbye, 8, false);
    EXPECT_TRUE(link.IsDead());
    // The two packets before it are still queued, so the goodbye was acted on as it arrived and
    // did not wait for its turn.
    EXPECT_EQ(link.GetQueuedPacketCount(), 2u);
    // Right after construction no outcome is due.
    EXPECT_TRUE(seen.failed.empty());
    // A new attempt reads nothing of the old one.
    link.Connect("127.0.0.1:1");
    EXPECT_EQ(link.GetQueuedPacketCount(), 0u);
    // Connect also revives a link that was dead. The state is read before any Update, so it does
    // not matter whether a server listens at that address.
    EXPECT_EQ(link.GetState(), ClientConnection::kStartConnecting);
}

// A link that was not started reports nothing when closed, and one in the middle of the handshake
// reports failure 0. The case of a complete handshake, which counts as lost, is in the first test.
TEST_F(Connection, CloseReportsByTheStateItEnds)
{
    {
        LobbyProtocolClient client;
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        RecordingCallbacks seen;
        link.SetCallbacks(&seen);
        link.Close();
        EXPECT_TRUE(link.IsDead());
        EXPECT_TRUE(seen.failed.empty());
        EXPECT_EQ(seen.lost, 0);
    }
    ScriptedPeer();
    connection.Close();
    EXPECT_EQ(callbacks.failed, std::vector<int>{0});
    EXPECT_EQ(callbacks.lost, 0);
}

TEST_F(Connection, SendingWithoutAStreamOrWithAnOverflowedMessageReportsFalse)
{
    // The link has not been connected yet, so there is no stream to write to.
    EXPECT_FALSE(lobby.SendLobbyChat("nobody hears"));
    ASSERT_TRUE(ConnectFully());
    // 124 letters still fit into a message, 200 do not; the return value is how the caller learns
    // of it.
    EXPECT_TRUE(lobby.SendLobbyChat(std::string(126 - 2, 'x')));
    EXPECT_FALSE(lobby.SendLobbyChat(std::string(200, 'x')));
}

TEST_F(Connection, AKeyChallengeEndsAClientWithoutAKey)
{
    ASSERT_TRUE(ConnectFully());
    server.SendKeyChallenge(server.GetPeers().front());
    ASSERT_TRUE(Pump(server, connection, [&] { return connection.IsDead(); }));
    // The challenge comes after the handshake, so the end is reported as lost.
    EXPECT_EQ(callbacks.lost, 1);
}

TEST_F(Connection, ChatRoomPasswordsStayOnTheServer)
{
    ASSERT_TRUE(ConnectFully());
    // Waits for the login to be through before rooms are created.
    ASSERT_TRUE(Pump(server, connection, [&] { return recorder.ownId != 0; }));
    lobby.SendCreateChannel("Open", "", "all welcome");
    lobby.SendCreateChannel("Club", "hunter2", "members");
    ASSERT_TRUE(Pump(server, connection, [&] { return recorder.rooms.size() == 2; }));
    EXPECT_EQ(recorder.rooms[0].second, "");
    // The star tells the client that a password is needed without giving it away; an open room has
    // an empty text.
    EXPECT_EQ(recorder.rooms[1].second, "*");
    const int peer = server.GetPeers().front();
    lobby.SendJoinChannel(recorder.roomIds[1], "guess");
    ASSERT_TRUE(Pump(server, connection, [&] { return !recorder.lines.empty(); }));
    EXPECT_EQ(recorder.lines.back(), "1:Incorrect Password.");
    // Room 0 means no room: the wrong guess left the user outside.
    EXPECT_EQ(server.GetUserRoom(peer), 0);
    lobby.SendJoinChannel(recorder.roomIds[1], "hunter2");
    ASSERT_TRUE(Pump(server, connection, [&] { return server.GetUserRoom(peer) == recorder.roomIds[1]; }));
    lobby.SendLobbyChat("hello room");
    // The list already holds the refusal from before, so back() has an element to read while the
    // chat line is on its way.
    ASSERT_TRUE(Pump(server, connection, [&] { return recorder.lines.back() == "0:hello room"; }));
}

TEST_F(Connection, TheLobbyListsRegisteredGames)
{
    GameInfo game;
    game.name = "Night";
    server.AddRegistration(game);
    // The same game is registered twice on purpose: the list must show two entries and not merge
    // them by name.
    server.AddRegistration(game);
    ASSERT_TRUE(ConnectFully());
    lobby.SendGameListRequest(GameListFilter());
    // Waits for the end of the list and not for a number of games, so that a surplus entry would
    // show in the count.
    ASSERT_TRUE(Pump(server, connection, [&] { return recorder.completes == 1; }));
    EXPECT_EQ(recorder.games, 2);
}
