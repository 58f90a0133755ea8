// The competition status manager against the project's server: batches of queries over
// one authenticated link, the replies handed to the asking widgets, and when it connects
// again.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetCommon/Competitions.h"
#include "OnlineTestSupport.h"
#include "Platform/Content/Identity.h"
#include "support/TestFolder.h"

using namespace tarn;
using namespace online_test;
namespace content = plat::content;

namespace {

// Plays the competition status manager against a server in the same process and checks what the
// asking widgets hear. Widget stands in for a caller: it answers the manager's questions from its
// fields and logs the callbacks as text in order of arrival. The fixture starts a server that
// knows competition 4, and its Run takes turns between polling the server and stepping the manager
// until a condition holds. The last test goes without fixture and server and calls the manager's
// failure handlers itself.
struct Widget : CompetitionStatusManagerCallbacks {
    int32_t mode = 1;
    int32_t competition = 4;
    // Progress texts are kept apart from the results in seen, so a test can compare seen as a
    // whole however many progress lines came before.
    std::vector<std::string> texts;
    std::vector<std::string> seen;
    Leaderboard board;
    int32_t GetCompetitionMode() override { return mode; }
    int32_t GetCompetitionId() override { return competition; }
    bool IsJoinButton() override { return false; }
    void OnStatusText(std::string text) override { texts.push_back(text); }
    void OnCompetitionStatus(std::string text, uint8_t state, uint32_t serverId, bool, bool) override
    {
        // The state is a uint8_t, which to_string takes as an int, so state 1 logs as "1" and not
        // as a control character. The two flags are not logged.
        seen.push_back("status " + text + " " + std::to_string(state) + " " + std::to_string(serverId));
    }
    void OnServerAddress(uint32_t address, uint16_t port) override
    {
        seen.push_back("address " + std::to_string(address) + ":" + std::to_string(port));
    }
    void OnUrl(std::string url) override { seen.push_back("url " + url); }
    void OnLeaderboard(const Leaderboard& b) override
    {
        board = b;
        seen.push_back("board");
    }
    void OnNotRegistered() override { seen.push_back("not registered"); }
};

class StatusManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order counts: options must hold the user folder before the server is built from
        // them, and the manager can be given the address only once the server has started.
        RegisterSocketManager();
        folder = testing_support::FreshTestFolder();
        options.userFolder = (folder / "server").string();
        options.applicationId = kProductId;
        server = std::make_unique<onlineserver::OnlineServer>(options);
        ASSERT_TRUE(server->Start(0));
        content::SetIdentityUserFolder((folder / "client").string());
        manager = std::make_unique<CompetitionStatusManager>();
        manager->SetServerAddress(Address(*server));
        auto cup = onlineserver::Competition();
        cup.id = 4;
        cup.url = "http://127.0.0.1/cup";
        cup.serverAddress = 0x7F000001u;
        cup.serverPort = 2000;
        server->Competitions().AddCompetition(cup);
    }
    void TearDown() override
    {
        // The manager goes before the server it may still be linked to. ResetIdentity then takes
        // back the client folder set in SetUp, so that it does not carry over into later tests.
        manager.reset();
        server.reset();
        content::ResetIdentity();
    }
    // Both sides get a turn before the condition is looked at. A pass advances the manager's clock
    // by 0.01 s, whatever the real time. The result is false if the condition did not come true in
    // time, so callers assert it.
    bool Run(const std::function<bool()>& condition)
    {
        return testing_support::WaitFor([&] {
            server->Poll();
            manager->Step(0.01f);
            return condition();
        }, 5000);
    }
    // The account id must be the one the client logs in with. State 1 under competition 4 and the
    // text come back in the widget's log as "status on track 1 0".
    void Register(uint32_t account)
    {
        onlineserver::CompetitionUser user;
        user.accountId = account;
        user.states[4] = 1;
        user.statusText = "on track";
        server->Competitions().AddUser(user);
    }
    int Connects() const
    {
        int count = 0;
        // Counts the recorded packets that open a handshake, starting from the last ClearReceived.
        // The test for an empty payload must come before the look at byte 0.
        for (const auto& packet : server->GetReceived())
            count += !packet.payload.empty() && packet.payload[0] == ClientConnection::kIdProtocolSelect ? 1 : 0;
        return count;
    }

    std::filesystem::path folder;
    onlineserver::OnlineServerOptions options = online_test::RecordingOptions();
    std::unique_ptr<onlineserver::OnlineServer> server;
    std::unique_ptr<CompetitionStatusManager> manager;
};

} // namespace

TEST_F(StatusManagerTest, QueriesOfOneFrameShareOneLinkThatClosesWhenTheyAreAnswered)
{
    EXPECT_EQ(CompetitionStatusManager::Instance(), manager.get());
    Widget status, address, anyServer, url;
    // A first link learns the account id of this side's identity.
    {
        CompetitionStatusProtocolClient probe;
        ClientConnection link(&probe, kProductId, ClientConnection::kMaxPacketSize);
        link.Connect(Address(*server));
        ASSERT_TRUE(Pump(*server, link, [&] { return link.IsAuthenticated(); }));
        Register(link.GetAccountId());
        link.Close();
        // Lets the server take in whatever Close sent before the record is cleared. Without the
        // clearing, Connects would count the probe's handshake too and give 2.
        server->Poll();
        server->ClearReceived();
    }
    manager->RequestStatus(&status);
    manager->RequestServerAddress(&address, 3);
    manager->RequestServerAddress(&anyServer, 0);
    manager->RequestUrl(&url);
    manager->Step(0.01f);
    ASSERT_NE(manager->GetConnection(), nullptr);
    // Queries wait as pending until they go out and then count as sent until answered, so both
    // counts at zero mean that all four are done.
    ASSERT_TRUE(Run([&] { return manager->GetSentCount() == 0 && manager->GetPendingCount() == 0; }));
    EXPECT_EQ(status.seen, std::vector<std::string>{"status on track 1 0"});
    // The address is logged in decimal: 0x7F000001 is 2130706433.
    EXPECT_EQ(address.seen, std::vector<std::string>{"address 2130706433:2000"});
    EXPECT_EQ(anyServer.seen, std::vector<std::string>{"address 2130706433:2000"});
    EXPECT_EQ(url.seen, std::vector<std::string>{"url http://127.0.0.1/cup"});
    EXPECT_EQ(status.texts.front(), "CONNECTING TO COMPETITION SERVER");
    EXPECT_NE(std::find(status.texts.begin(), status.texts.end(), "Authenticating against Steam..."), status.texts.end());
    // One connect; the queries went out together with consecutive tags; a nonzero
    // server id asks with request 1, none with request 2.
    EXPECT_EQ(Connects(), 1);
    const auto messages = ProtocolMessages(*server);
    // Must hold before the fixed indexes 0 to 3 below are used.
    ASSERT_EQ(messages.size(), 4u);
    std::vector<uint32_t> tags;
    for (const auto& m : messages)
        tags.push_back(uint32_t{m[1]} << 24 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 8 | m[4]);
    // Byte 0 is the kind of request, in the order of the calls above: status, address with server
    // id 3, address with id 0, url. Bytes 1 to 4 are the tag, highest byte first, so 0, 0, 1, 2
    // would read as 258.
    EXPECT_EQ((std::vector<int>{messages[0][0], messages[1][0], messages[2][0], messages[3][0]}),
              (std::vector<int>{0, 1, 2, 3}));
    for (size_t i = 1; i < tags.size(); ++i)
        EXPECT_EQ(tags[i], tags[0] + i);
    // The next step closes the link, and nothing connects until a new query comes.
    ASSERT_TRUE(Run([&] { return manager->GetConnection() == nullptr; }));
    // Twenty seconds of manager time, well past the 5 s after which a failed connect is tried
    // again.
    for (int i = 0; i < 20; ++i)
        manager->Step(1.0f);
    EXPECT_EQ(manager->GetConnection(), nullptr);
    manager->RequestUrl(&url);
    manager->Step(0.01f);
    EXPECT_NE(manager->GetConnection(), nullptr);
    // The widgets are locals and die before TearDown destroys the manager, so the query still open
    // for url is taken off here.
    manager->CancelAll();
}

// Register is not called here, so the server does not know the account that asks.
TEST_F(StatusManagerTest, NotRegisteredStopsTheBatchAndCancelledQueriesMatchNothing)
{
    Widget asking, other, cancelled;
    manager->RequestStatus(&asking);
    manager->RequestStatus(&cancelled);
    // The server holds its answers until the queries are out.
    ASSERT_TRUE(Run([&] { return manager->GetSentCount() == 2; })) << ::testing::PrintToString(asking.texts);
    // Cancelled after it was sent, so the server may still answer it; that answer must reach
    // nobody.
    manager->CancelQueriesOf(&cancelled);
    ASSERT_TRUE(Run([&] { return !asking.seen.empty(); }));
    // Reply 9 for an unknown account: every widget hears it, the link closes, the query
    // stays, and nothing reconnects until a widget asks again.
    EXPECT_EQ(asking.seen, std::vector<std::string>{"not registered"});
    EXPECT_EQ(asking.texts.back(), "You are not registered");
    EXPECT_TRUE(cancelled.seen.empty());
    // Two queries were sent and one was cancelled, which leaves the one of asking.
    EXPECT_EQ(manager->GetSentCount(), 1u);
    ASSERT_TRUE(Run([&] { return manager->GetConnection() == nullptr; }));
    for (int i = 0; i < 20; ++i)
        manager->Step(1.0f);
    EXPECT_EQ(manager->GetConnection(), nullptr);
    EXPECT_EQ(Connects(), 1);
    manager->RequestUrl(&other);
    manager->Step(0.01f);
    EXPECT_NE(manager->GetConnection(), nullptr);
    manager->CancelAll();
}

TEST(StatusManagerTexts, FailuresReachEveryAskingWidgetAndDecideTheRetry)
{
    CompetitionStatusManager manager;
    manager.SetServerAddress("127.0.0.1:1");
    Widget a, b;
    manager.RequestStatus(&a);
    manager.RequestUrl(&b);
    const uint32_t loggedElsewhere = 6;
    manager.OnAuthenticationFailed(ClientConnection::kAuthDenied, &loggedElsewhere, "api");
    EXPECT_EQ(a.texts.back(), "Steam authentication failed. DenyLoggedInElseWhere");
    EXPECT_EQ(b.texts.back(), a.texts.back());
    manager.OnAuthenticationFailed(ClientConnection::kAuthNoVerdict, nullptr, nullptr);
    EXPECT_EQ(a.texts.back(), "Steam authentication timed out.");
    struct Case {
        int reason;
        const char* text;
        float countdown;
    };
    // The two cases without a retry come last and leave the countdown at kNoRetry, so the timing
    // check after the loop first reports reason 1 again to bring back the 5 s.
    for (const Case& c : {Case{0, "Connection to competition server failed.", 5.0f},
                          Case{1, "No response from competition server.", 5.0f},
                          Case{2, "You need to update your client.", CompetitionStatusManager::kNoRetry},
                          Case{4, "You need to update your client.", CompetitionStatusManager::kNoRetry}}) {
        manager.OnConnectFailed(c.reason);
        EXPECT_EQ(a.texts.back(), c.text);
        EXPECT_EQ(manager.GetRetryCountdown(), c.countdown);
    }
    // After an ordinary failure the next connect comes 5 s later.
    manager.OnConnectFailed(1);
    // 4.9 s leaves 0.1 s of the countdown; the next 0.2 s uses it up and the connect starts.
    manager.Step(4.9f);
    EXPECT_EQ(manager.GetConnection(), nullptr);
    manager.Step(0.2f);
    EXPECT_NE(manager.GetConnection(), nullptr);
    manager.CloseConnection();
    // A leaderboard comes only with a reply to a widget's question.
    manager.RequestLeaderboard(&a);
    // The status query of a and the url query of b make up the 2; asking for the leaderboard has
    // not added a third.
    EXPECT_EQ(manager.GetPendingCount(), 2u);
}
