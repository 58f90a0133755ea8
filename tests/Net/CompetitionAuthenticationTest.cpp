// A competition server's check of every approved account with the competition's results
// server: the answers against a table of nodes, and the connection to the project's own
// online server on the loopback address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommAuthentication.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "NetCommon/OnlineTestSupport.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/LoopbackSockets.h"

namespace {

using namespace tarn;
using Callbacks = NetCommImpl::NetCommCompetitionAuthenticatorCallbacks;

// The record type of a kick notice. The 28 expected from KickReason further down is a reason, from
// a separate set of numbers.
constexpr int kKickNoticeType = 28;
// Accounts and nodes are kept apart on purpose: the results server answers about an account, while
// statuses, timers and kicks belong to a node.
constexpr uint32_t kAlice = 4242;
constexpr uint32_t kBob = 4343;
constexpr int32_t kAliceNode = 5;
constexpr int32_t kBobNode = 6;

// One instance serves the whole program, so a shutdown left pending by one test would reach the
// next unless it is reset.
DedicatedServer& server() { return DedicatedServer::Instance(); }

class CompetitionAuthenticationTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        Prepare();
    }
    // Alice and Bob approved by the identity check, each waiting ten seconds for the
    // results server, in the qualification mode of competition 8 on server 3.
    void Prepare()
    {
        // Tests call Prepare again between cases. The reset drops the records sent so far, so
        // KickReason then sees only the kicks of the case at hand.
        NetComm::Reset();
        server().Reset();
        NetComm::SetMode(kNetDedicatedHost);
        NetPlayerTable& table = NetCommImpl::Table();
        const struct {
            int32_t node;
            const char* name;
        } players[] = {{1, "[Server]"}, {kAliceNode, "Alice"}, {kBobNode, "Bob"}};
        // Record, node entry and map share the index i, by which a node leads to its player's
        // name.
        for (int i = 0; i < 3; ++i) {
            table.records[i].SetDriverName(players[i].name);
            table.nodes[i].node = players[i].node;
            table.nodeToRecord[players[i].node] = i;
        }
        table.playerCount = 3;
        NetComm::SetLobbyGame(8, 3, 1, "127.0.0.1:1", "cup password");
        Approve(kAliceNode, kAlice);
        Approve(kBobNode, kBob);
    }
    void TearDown() override
    {
        NetCommImpl::ResetAuthentication();
        server().Reset();
        NetComm::Reset();
        ProgramTest::TearDown();
    }

    // Puts a node where the identity check leaves it: its account known, status 1, and ten seconds
    // on the timer for the results server's answer.
    static void Approve(int32_t node, uint32_t account)
    {
        NetComm::SetAccountOfNode(node, account);
        NetComm::SetNodeAuthenticationStatus(node, 1);
        NetCommImpl::CompetitionTimers()[node] = 10.0f;
    }

    // The reason of the kick notice about the node; -1 when none went out.
    static int KickReason(int32_t node)
    {
        // Takes the first notice about the node in the order of sending, so an earlier kick hides
        // a later one until the records are cleared.
        for (const NetComm::SentRecord& sent : NetComm::GetSentRecords()) {
            NetMessage record;
            // The length is capped at the size of a record, so a longer entry cannot write past
            // it.
            std::memcpy(record.Bytes(), sent.bytes.data(), std::min(sent.bytes.size(), NetMessage::kSize));
            int32_t kicked = -1;
            if (record.GetFamily() == kFamilyRaceControl && record.GetType() == kKickNoticeType) {
                std::memcpy(&kicked, record.Payload(), 4);
                if (kicked == node)
                    return record.Payload()[4];
            }
        }
        return -1;
    }

    // The callbacks the connection would call. Calling them directly plays any answer of the
    // results server without a link.
    static Callbacks& Answers() { return NetCommImpl::CompetitionCallbacks(); }
};

TEST_F(CompetitionAuthenticationTest, StatusAnswersKeepOrKickByModeStatusValueAndName)
{
    struct Case {
        const char* what;
        int32_t mode;
        int32_t before;     // the node's authentication status before the answer
        uint8_t status;
        uint32_t value;
        bool registered;
        bool second;
        std::string name;
        int kick;           // -1: none
        int32_t after;      // the status afterwards
        bool timerGone;
    };
    // An accepted answer ends the timer and sets status 3, or 4 when registered, or 5 with the
    // second flag as well. A refusal leaves status and timer alone. A wrong name is kicked with 34
    // although the status was already raised. In a race weekend (mode 2) status 3 needs a value
    // equal to this server's number, 3; a value of 4 gives kick 32. The name with "junk" has 10
    // bytes but counts only up to its zero.
    const Case cases[] = {
        {"qualification, status 1", 1, 1, 1, 0, false, false, "Alice", -1, 3, true},
        {"a second answer", 1, 3, 1, 0, false, false, "Alice", 27, 3, false},
        {"registered, second flag", 1, 1, 9, 0, true, true, "Alice", -1, 5, true},
        {"registered", 2, 1, 9, 0, true, false, "Alice", -1, 4, true},
        {"registered, another name", 1, 1, 1, 0, true, true, "Mallory", 34, 5, true},
        {"another name", 1, 1, 1, 0, false, false, "Alicia", 34, 3, true},
        {"qualification, status 2", 1, 1, 2, 0, false, false, "Alice", 29, 1, false},
        {"status 6", 1, 1, 6, 3, false, false, "Alice", 31, 1, false},
        {"race weekend, this server", 2, 1, 3, 3, false, false, "Alice", -1, 3, true},
        {"race weekend, another server", 2, 1, 3, 4, false, false, "Alice", 32, 1, false},
        {"race weekend, status 1", 2, 1, 1, 3, false, false, "Alice", 30, 1, false},
        {"race weekend, status 6", 2, 1, 6, 3, false, false, "Alice", 31, 1, false},
        {"the name ends at its terminator", 1, 1, 1, 0, false, false, std::string("Alice\0junk", 10), -1, 3, true},
        {"no status recorded", 1, 0, 1, 0, true, true, "Alice", 27, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        // Set after Prepare, which puts the mode back to 1 and Alice's status back to 1.
        NetComm::EditCompetition().mode = c.mode;
        NetComm::SetNodeAuthenticationStatus(kAliceNode, c.before);
        Answers().OnUserStatus(kAlice, 8, c.name, c.status, c.value, c.registered, c.second);
        EXPECT_EQ(KickReason(kAliceNode), c.kick);
        EXPECT_EQ(NetComm::GetNodeAuthenticationStatus(kAliceNode), c.after);
        EXPECT_EQ(NetCommImpl::CompetitionTimers().count(kAliceNode) == 0, c.timerGone);
        // Bob waits beside Alice in every case, and an answer about her must not touch him.
        EXPECT_EQ(KickReason(kBobNode), -1);
    }
    // The line of the first case: account, competition, name, status, value and the two flags as 0
    // or 1.
    EXPECT_NE(ReadTrace().find("onUserStatusInCompetition: 4242, 8, Alice, 1, 0, 0, 0"), std::string::npos);
}

TEST_F(CompetitionAuthenticationTest, OnlyARegisteredAnswerWithTheSecondFlagApprovesTheNode)
{
    EXPECT_FALSE(NetComm::IsNodeCompetitionApproved(kAliceNode));
    Answers().OnUserStatus(kAlice, 8, "Alice", 1, 0, false, false);
    // This answer is accepted and lifts Alice to status 3, yet approval for the competition takes
    // status 5.
    EXPECT_FALSE(NetComm::IsNodeCompetitionApproved(kAliceNode));
    Answers().OnUserStatus(kBob, 8, "Bob", 1, 0, true, true);
    EXPECT_TRUE(NetComm::IsNodeCompetitionApproved(kBobNode));
}

TEST_F(CompetitionAuthenticationTest, RefusalsKickTheAccountsNodeAndAnswersAboutNobodyKickNobody)
{
    Answers().OnUserNotRegistered(kAlice);
    Answers().OnUserNotInCompetition(kBob, 8);
    EXPECT_EQ(KickReason(kAliceNode), 27);
    EXPECT_EQ(KickReason(kBobNode), 28);
    // Bob already has a kick with reason 28; only a fresh start lets the reason 33 be seen.
    Prepare();
    Answers().OnServerError(kBob);
    EXPECT_EQ(KickReason(kBobNode), 33);

    // Taken before the answers about unknown accounts, so that any notice they cause shows as a
    // higher count.
    const size_t sent = NetComm::GetSentRecords().size();
    Answers().OnUserStatus(777, 8, "Nobody", 1, 0, true, true);
    Answers().OnUserNotRegistered(777);
    Answers().OnUserNotInCompetition(0, 8);
    Answers().OnServerError(777);
    EXPECT_EQ(NetComm::GetSentRecords().size(), sent);
    // An account without a node must not turn into a kick entered for a negative node.
    EXPECT_TRUE(std::none_of(NetCommImpl::Kicks().begin(), NetCommImpl::Kicks().end(),
                             [](const NetKickRecord& kick) { return kick.node < 0; }));
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("steamUserId 777 is is not registered"), std::string::npos);
    EXPECT_NE(trace.find("for account 777, which no node holds"), std::string::npos);
    EXPECT_NE(trace.find("steamUserId 4343 is not registered in competition 8"), std::string::npos);
    EXPECT_NE(trace.find("authentication failed, server error, for user 4343"), std::string::npos);
}

TEST_F(CompetitionAuthenticationTest, AMissingCompetitionOrAWrongPasswordShutsTheServerDownOnce)
{
    Answers().OnCompetitionNotFound(8);
    // The second failure comes while the shutdown is already pending; the chat line keeps the
    // reason given first.
    Answers().OnEncryptionFailed();
    EXPECT_TRUE(server().IsShutdownPending());
    EXPECT_EQ(server().GetPendingChat(), "Competition doesn't exist, shutting down in 5.00 seconds. ");
    EXPECT_NE(ReadTrace().find("authentication failed, competition 8 does not exist"), std::string::npos);
    EXPECT_NE(ReadTrace().find("encryption failed (wrong password?)"), std::string::npos);
    // The server's countdown closes it 5 s later.
    server().StepShutdown(4.9f);
    EXPECT_NE(server().GetWindowState(), 3);
    server().StepShutdown(0.2f);
    EXPECT_EQ(server().GetWindowState(), 3);

    // Without the reset the earlier shutdown would still be pending and keep its own text.
    server().Reset();
    Answers().OnEncryptionFailed();
    EXPECT_TRUE(server().IsShutdownPending());
    EXPECT_EQ(server().GetPendingChat(), "Wrong password, shutting down in 5.00 seconds. ");
}

TEST_F(CompetitionAuthenticationTest, AnUnansweredNodeIsKickedAfterTenSeconds)
{
    // Nineteen steps of 0.5 s make 9.5 s, still within the ten. The next step reaches 10.0
    // exactly, and that is enough for the kick.
    for (int i = 0; i < 19; ++i)
        NetCommImpl::UpdateCompetitionConnection(0.5f);
    EXPECT_EQ(KickReason(kAliceNode), -1);
    NetCommImpl::UpdateCompetitionConnection(0.5f);
    EXPECT_EQ(KickReason(kAliceNode), 27);
    EXPECT_NE(ReadTrace().find("Competition authentication timeout for 5"), std::string::npos);
    // The entry goes with the kick, so the same timeout does not strike again in the next frame.
    EXPECT_EQ(NetCommImpl::CompetitionTimers().count(kAliceNode), 0u);
}

// The project's own online server as the competition's results server.
class CompetitionResultsServerTest : public CompetitionAuthenticationTest {
protected:
    void SetUp() override
    {
        CompetitionAuthenticationTest::SetUp();
        online_test::RegisterSocketManager();
        options_.userFolder = UserDir() + "/results-server";
        // Has to equal the password the dedicated server is given through UseResults; otherwise
        // the link ends with "Wrong password".
        options_.protocolKeys[4] = "cup password";
    }
    void TearDown() override
    {
        // The game's side lets go of its connection first, then the server object is destroyed.
        // The base class resets the authentication once more, so the reset has to bear a second
        // call.
        NetCommImpl::ResetAuthentication();
        results_.reset();
        CompetitionAuthenticationTest::TearDown();
    }
    void StartResults()
    {
        results_ = std::make_unique<onlineserver::OnlineServer>(options_);
        // Port 0 leaves the choice to the system, which is why UseResults asks the running server
        // for its address.
        ASSERT_TRUE(results_->Start(0));
        onlineserver::Competition cup;
        cup.id = 8;
        cup.name = "Cup";
        cup.typeText = "Cup";
        results_->Competitions().AddCompetition(cup);
        onlineserver::CompetitionUser user;
        user.accountId = kAlice;
        user.name = "Alice";
        user.states[8] = 1;
        user.secondFlag = true;
        results_->Competitions().AddUser(user);
        user.accountId = kBob;
        user.name = "Bob";
        // The user object is used again for Bob, so the states are replaced as a whole: he is
        // entered in competition 9 only and not in 8.
        user.states = {{9, 1}};
        results_->Competitions().AddUser(user);
    }
    // Needs StartResults first, because the address is taken from the running server.
    void UseResults(uint32_t competition, const char* password)
    {
        NetComm::SetLobbyGame(static_cast<int32_t>(competition), 3, 1, online_test::Address(*results_).c_str(),
                              password);
    }
    // Frames of the connection step until the condition holds.
    bool Frames(float dt, const std::function<bool()>& condition)
    {
        // Both ends run in this one thread, so each round polls the server and then steps the
        // game's side. The tests pass a dt of 0, so that waiting does not use up the nodes' ten
        // seconds or the retry clock.
        return testing_support::WaitFor([&] {
            if (results_)
                results_->Poll();
            NetCommImpl::UpdateCompetitionConnection(dt);
            return condition();
        }, 5000);
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        // The search goes on one character behind each hit, so overlapping hits would count too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    onlineserver::OnlineServerOptions options_;
    std::unique_ptr<onlineserver::OnlineServer> results_;
};

TEST_F(CompetitionResultsServerTest, TheResultsServerConfirmsARegisteredPlayerAndRefusesOthers)
{
    StartResults();
    UseResults(8, "cup password");
    NetCommImpl::UpdateCompetitionConnection(2.5f); // the retry clock passes 2 s
    NetCommImpl::UpdateCompetitionConnection(0.0f); // the connection is made
    ASSERT_TRUE(NetCommImpl::IsCompetitionConnectionAlive());
    // The questions wait until the server has accepted the key of the newest peer, since the link
    // is up before that exchange is through.
    ASSERT_TRUE(Frames(0.0f, [&] {
        const std::vector<int> peers = results_->GetPeers();
        return !peers.empty() && results_->HasPassedKeyChallenge(peers.back());
    }));
    NetCommImpl::AskCompetitionAbout(kAliceNode, kAlice);
    NetCommImpl::AskCompetitionAbout(kBobNode, kBob);
    // Status 5 means registered with the second flag, which is how Alice was entered on the
    // results server.
    ASSERT_TRUE(Frames(0.0f, [] { return NetComm::GetNodeAuthenticationStatus(kAliceNode) == 5; }));
    EXPECT_TRUE(NetComm::IsNodeCompetitionApproved(kAliceNode));
    ASSERT_TRUE(Frames(0.0f, [] { return KickReason(kBobNode) != -1; }));
    EXPECT_EQ(KickReason(kBobNode), 28);
    EXPECT_EQ(KickReason(kAliceNode), -1);
    // The competition password reaches no trace line.
    EXPECT_EQ(ReadTrace().find("cup password"), std::string::npos);
}

TEST_F(CompetitionResultsServerTest, AnUnknownCompetitionOrAWrongPasswordShutsTheServerDown)
{
    StartResults();
    for (const auto& [competition, password, text] :
         {std::tuple<uint32_t, const char*, const char*>{5, "cup password", "Competition doesn't exist"},
          std::tuple<uint32_t, const char*, const char*>{8, "wrong", "Wrong password"}}) {
        SCOPED_TRACE(text);
        // Each pass starts without a pending shutdown; otherwise the second would find the first
        // one's text.
        server().Reset();
        // The old link is closed so that the next one is made with the new competition and
        // password.
        NetCommImpl::CloseCompetitionConnection();
        UseResults(competition, password);
        NetCommImpl::UpdateCompetitionConnection(2.5f);
        ASSERT_TRUE(Frames(0.0f, [] { return DedicatedServer::Instance().IsShutdownPending(); }));
        // rfind with position 0 only tests whether the chat line begins with the text.
        EXPECT_EQ(server().GetPendingChat().rfind(text, 0), 0u);
    }
}

TEST_F(CompetitionResultsServerTest, AnUnreachableResultsServerIsTracedAndTheLinkRebuiltAtMostEveryTwoSeconds)
{
    const int port = testing_support::FindFreePortRange(1);
    ASSERT_GT(port, 0);
    NetComm::SetLobbyGame(8, 3, 1, ("127.0.0.1:" + std::to_string(port)).c_str(), "cup password");
    // Exactly 2.0 s is not enough, the clock has to pass it. The update that carries it to 2.1
    // does not connect either; the one after that does.
    NetCommImpl::UpdateCompetitionConnection(2.0f);
    EXPECT_FALSE(NetCommImpl::IsCompetitionConnectionAlive()); // not before 2 s have passed
    NetCommImpl::UpdateCompetitionConnection(0.0f);
    EXPECT_FALSE(NetCommImpl::IsCompetitionConnectionAlive());
    NetCommImpl::UpdateCompetitionConnection(0.1f);
    NetCommImpl::UpdateCompetitionConnection(0.0f);
    // True although nobody listens on the port: it tells that an attempt is under way, not that
    // the server has answered.
    ASSERT_TRUE(NetCommImpl::IsCompetitionConnectionAlive());
    // Nobody greets: the attempt gives up after its ten seconds.
    NetCommImpl::UpdateCompetitionConnection(10.5f);
    // Counted, not just found, so that one failed attempt leaves exactly one line.
    EXPECT_EQ(Count(ReadTrace(), "No connection to results server "), 1u);
    EXPECT_FALSE(NetCommImpl::IsCompetitionConnectionAlive());
    NetCommImpl::UpdateCompetitionConnection(0.0f); // more than 2 s since the last attempt
    ASSERT_TRUE(NetCommImpl::IsCompetitionConnectionAlive());

    // A link lost at once is made again only once 2 s have passed since it was made.
    NetCommImpl::UpdateCompetitionConnection(0.5f);
    NetCommImpl::CloseCompetitionConnection();
    // With the 0.5 s above, the clock stands at 2.0 when the fourth step begins and so has not
    // passed the limit. That step takes it to 2.5, and the update after the loop makes the link.
    for (int i = 0; i < 4; ++i) {
        NetCommImpl::UpdateCompetitionConnection(0.5f);
        EXPECT_FALSE(NetCommImpl::IsCompetitionConnectionAlive()) << i;
    }
    NetCommImpl::UpdateCompetitionConnection(0.0f);
    EXPECT_TRUE(NetCommImpl::IsCompetitionConnectionAlive());
}

} // namespace
