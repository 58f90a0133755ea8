// The identity check of joining players on a competition's dedicated server, over real
// loopback connections: the server runs on the session manager, each joiner is a
// connection that the test drives and answers the server's request with a client
// authenticator of its own identity. The provider's clock and the frame times are the
// test's.
#include "NetCommFixture.h"

#include <optional>

#include "Framework/BitBuffer.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommAuthentication.h"
#include "Platform/Content/Content.h"
#include "Platform/Content/Identity.h"

namespace {

using namespace tarn;
namespace content = plat::content;
using Bytes = std::vector<uint8_t>;
using Task = NetCommImpl::ServerAuthenticationTask;

// Record types within the race control family: 58 carries the server's request to the joiner, 59
// the answer back, and 28 announces a kick.
constexpr int kRequestType = 58;
constexpr int kAnswerType = 59;
constexpr int kKickNoticeType = 28;

// What one peer has received so far. Drain appends to it, and Request empties the pieces once they
// have formed a whole request.
struct PeerLog {
    std::vector<NetAuthPiece> requestPieces;
    std::vector<int> kickReasons; // the reasons of the kick notices about the peer
};

// Start needs an object to report to; these tests judge the outcome by the server's side, so the
// notices are ignored.
struct NoNotices : ClientConnectionAuthenticatorCallbacks {
    void OnSteamLoginOk() override {}
    void OnSteamLoginFailure(const char*) override {}
    void OnSteamLoggedOff(const char*) override {}
    void OnSteamLoginRetry() override {}
    void OnAuthenticationInfo(const char*) override {}
    void OnUpdateAvailable() override {}
    void OnGameServerDeny() override {}
};

Bytes ToBytes(MemoryOutBitBuffer& out)
{
    const auto* data = reinterpret_cast<const uint8_t*>(out.GetData());
    return Bytes(data, data + out.GetSize());
}

// The pieces of one transfer as a type-58 or type-59 record carries them.
std::vector<NetMessage> Pieces(int type, const Bytes& bytes)
{
    // Each payload starts with the total length and the piece's offset, both 16-bit, which is why
    // a record is 4 bytes longer than its block. The total must therefore stay below 32768. The
    // last piece carries the remainder, and empty input gives no records.
    std::vector<NetMessage> records;
    const int length = static_cast<int>(bytes.size());
    for (int offset = 0; offset < length; offset += NetAuthPiece::kBlock) {
        const int size = std::min(NetAuthPiece::kBlock, length - offset);
        NetMessage record;
        EXPECT_TRUE(record.Init(kFamilyRaceControl, type, size + 4, NetMessage::kNoSlot, 0.0f, kClassGuaranteed));
        const int16_t total16 = static_cast<int16_t>(length);
        const int16_t offset16 = static_cast<int16_t>(offset);
        std::memcpy(record.Payload(), &total16, 2);
        std::memcpy(record.Payload() + 2, &offset16, 2);
        std::memcpy(record.Payload() + 4, bytes.data() + offset, static_cast<size_t>(size));
        records.push_back(record);
    }
    return records;
}

// Plays both ends of the check in one process. The usual path is StartServer, Joiner, Request,
// Answer, SendAnswer, AnswerTaken and a last Frame that brings the verdict. Time passes for the
// server only through the dt given to Frame. The identity folder is a process-wide setting: SetUp
// points it at the server's folder and Answer moves it to a client's, so the server has to be
// started before the first Answer.
class ServerAuthenticationTest : public NetCommTest {
protected:
    void SetUp() override
    {
        NetCommTest::SetUp();
        content::ResetIdentity();
        content::SetIdentityTraceSink([](const char*) {});
        serverFolder_ = UserDir() + "/server-identity";
        std::filesystem::create_directories(serverFolder_);
        content::SetIdentityUserFolder(serverFolder_);
        // These two settings, together with a dedicated host, are what makes the server ask
        // joiners at all. They are set before hosting, and a test may override them.
        DedicatedServer::Instance().EditSettings().competitionMode = 1;
        NetComm::EditLobbyFlags().sessionActive = true;
    }
    void TearDown() override
    {
        // The clients were started with a pointer to notices_, which is declared after them and so
        // destroyed before them. Dropping them here ends them while notices_ still exists.
        clients_.clear();
        NetCommImpl::ResetAuthentication();
        // The settings belong to a singleton that outlives the test, so the mode is put back for
        // the next one.
        DedicatedServer::Instance().EditSettings().competitionMode = 0;
        content::ResetIdentity();
        NetCommTest::TearDown();
    }

    // One frame of the server: what arrived, then the authentication step.
    void Frame(float dt)
    {
        // Receiving comes before the authentication step, so answers that have arrived count in
        // the same frame, before dt is taken off the countdowns. The wake follows the step because
        // that step may have produced requests or kicks.
        NetComm::Receive();
        IncomingMessages().Clear();
        ASSERT_TRUE(NetCommImpl::UpdateAuthentication(dt));
        Own().Wake(0);
    }

    // The server's identity logs on in its first frame.
    void StartServer()
    {
        // A step of zero seconds lets the logon happen without using up time that a test counts.
        Frame(0.0f);
        ASSERT_TRUE(NetCommImpl::HasServerAuthenticatorManager());
        ASSERT_TRUE(content::SteamGameServer() && content::SteamGameServer()->IsLoggedOn());
    }

    // A joiner with its own identity folder, waiting for its check.
    Peer& Joiner()
    {
        // Joining travels over a real connection, so the player record turns up some time later;
        // the list is refreshed at each try until it does. Only then is the node queued for its
        // check. Tests hold several of the returned references at once.
        Peer& peer = JoinPeer(P::kKindDriver, 0, P::kFlagReady);
        EXPECT_TRUE(WaitFor([&] {
            NetCommImpl::RefreshPlayerList(true);
            return NetCommImpl::FindPlayerRecord(peer.Node()) != nullptr;
        }));
        NetCommImpl::AddAuthenticationWaiter(peer.Node());
        return peer;
    }

    // Reads what reached the peer into its log.
    void Drain(Peer& peer)
    {
        PeerLog& log = logs_[&peer];
        NetMessage record;
        while (peer.Next(record, 20)) {
            // Type numbers have a meaning only within their family, so records of other families
            // are skipped before the type is looked at.
            if (record.GetFamily() != kFamilyRaceControl)
                continue;
            if (record.GetType() == kRequestType) {
                const uint8_t* payload = record.Payload();
                int16_t total = 0, offset = 0;
                std::memcpy(&total, payload, 2);
                std::memcpy(&offset, payload + 2, 2);
                log.requestPieces.push_back(
                    NetAuthPiece{total, offset, Bytes(payload + 4, payload + record.GetPayloadLength())});
            } else if (record.GetType() == kKickNoticeType && record.GetPayloadLength() >= 5) {
                // A kick notice holds the node in 4 bytes and the reason in the fifth, hence the
                // length check above.
                int32_t node = -1;
                std::memcpy(&node, record.Payload(), 4);
                // A peer can also be told of another player's kick; only notices about itself
                // count as its own.
                if (node == peer.Node())
                    log.kickReasons.push_back(record.Payload()[4]);
            }
        }
    }

    // The server's request as the peer assembled it.
    std::optional<Bytes> Request(Peer& peer)
    {
        Bytes request;
        int length = 0;
        // Frames of zero seconds run until the pieces are complete, so waiting here brings no task
        // closer to its time limit. The frames serve the whole server: other waiting joiners get
        // their tasks at the same time.
        const bool whole = WaitFor([&] {
            Frame(0.0f);
            Drain(peer);
            return AssembleAuthPieces(logs_[&peer].requestPieces, length, request);
        });
        if (!whole)
            return std::nullopt;
        // A later request to the same peer must not be assembled from pieces of this one.
        logs_[&peer].requestPieces.clear();
        return request;
    }

    // The answer of a client authenticator of a fresh identity to the request.
    Bytes Answer(const Bytes& request, uint32_t* account = nullptr)
    {
        // The number of clients made so far names the folder. Clients are kept until TearDown, so
        // each call within a test gets a new folder and thereby a new account.
        const std::string folder = UserDir() + "/client-identity-" + std::to_string(clients_.size());
        std::filesystem::create_directories(folder);
        // The folder must be set before the client starts, and it stays set after this method
        // returns.
        content::SetIdentityUserFolder(folder);
        clients_.push_back(std::make_unique<Steam3ClientConnectionAuthenticator>(kSteamApplicationId, 0));
        Steam3ClientConnectionAuthenticator& client = *clients_.back();
        EXPECT_TRUE(client.Start(&notices_));
        client.RunCallbacks();
        // SteamUser is the identity started last, so the account has to be read here, before
        // another Answer replaces it. The low 32 bits of the id are what the server's side works
        // with.
        if (account)
            *account = static_cast<uint32_t>(content::SteamUser()->GetUserId());
        // The bit buffer is given 32-bit words, so the bytes move to word storage with zeroed room
        // to spare: 10 bytes get 10 / 4 + 2 = 4 words. The exact length is still passed on, as 80
        // bits.
        std::vector<uint32_t> words(request.size() / 4 + 2, 0u);
        std::memcpy(words.data(), request.data(), request.size());
        MemoryInBitBuffer in;
        in.Attach(words.data(), static_cast<uint32_t>(request.size() * 8));
        MemoryOutBitBuffer out;
        out.Allocate(Task::kMessageBits);
        EXPECT_TRUE(client.CreateAuthData(in, out));
        return ToBytes(out);
    }

    // Sends the bytes as they are, whichever request they answer; the tests for forged and
    // replayed answers depend on that.
    void SendAnswer(Peer& peer, const Bytes& answer)
    {
        for (const NetMessage& piece : Pieces(kAnswerType, answer))
            peer.SendRecord(piece);
        peer.connection->Wake(0);
    }

    // Receives until the node's task took the whole answer (or ended).
    bool AnswerTaken(int32_t node)
    {
        // Receives without running the authentication step, so no time passes and the verdict is
        // not yet delivered. A test can use this gap to interfere. A node without a task makes the
        // wait fail.
        return WaitFor([&] {
            NetComm::Receive();
            IncomingMessages().Clear();
            const Task* task = NetCommImpl::FindAuthenticationTask(node);
            return task && (task->IsAnswerReceived() || task->IsFinished());
        });
    }

    // The reason of the first kick notice about the peer; -1 when none came.
    int KickReason(Peer& peer)
    {
        // Runs no frame, so the kick must already have been decided by an earlier Frame. The
        // result of the wait is not needed: an empty log gives -1, which keeps "no notice" apart
        // from the valid reason 0.
        WaitFor([&] {
            Own().Wake(0);
            Drain(peer);
            return !logs_[&peer].kickReasons.empty();
        }, 2000);
        const std::vector<int>& reasons = logs_[&peer].kickReasons;
        return reasons.empty() ? -1 : reasons.front();
    }

    // Looks at the server's own list of kicks and does not wait, which suits checks that a kick
    // has not happened yet.
    static bool WasKicked(int32_t node)
    {
        return std::any_of(NetCommImpl::Kicks().begin(), NetCommImpl::Kicks().end(),
                           [node](const NetKickRecord& kick) { return kick.node == node; });
    }

    // A whole join: the request, a fresh identity's answer, the verdict.
    uint32_t Authenticate(Peer& peer)
    {
        // Returns the joiner's account, or 0 if no request came.
        uint32_t account = 0;
        const std::optional<Bytes> request = Request(peer);
        EXPECT_TRUE(request);
        if (!request)
            return 0;
        SendAnswer(peer, Answer(*request, &account));
        EXPECT_TRUE(AnswerTaken(peer.Node()));
        Frame(0.0f); // the verdict arrives inside the manager's events
        return account;
    }

    std::string serverFolder_;
    std::vector<std::unique_ptr<Steam3ClientConnectionAuthenticator>> clients_;
    NoNotices notices_;
    // Keyed by the peer's address, so a peer must stay where it is while its log is in use.
    std::map<Peer*, PeerLog> logs_;
};

TEST_F(ServerAuthenticationTest, AJoinerThatAnswersIsApprovedRecordedAndAskedAboutInTheCompetition)
{
    HostOnNetComm(kNetDedicatedHost);
    // This is the competition of the session, set in addition to the dedicated server's
    // competition mode from SetUp; the test goes on to expect a ten-second timer for the approved
    // node.
    NetComm::EditCompetition().mode = 1;
    StartServer();
    Peer& peer = Joiner();
    const uint32_t account = Authenticate(peer);
    ASSERT_NE(account, 0u);

    const Task* task = NetCommImpl::FindAuthenticationTask(peer.Node());
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->IsDone());
    EXPECT_EQ(NetComm::GetAccountOfNode(peer.Node()), account);
    EXPECT_EQ(NetComm::FindNodeOfAccount(account), peer.Node());
    EXPECT_EQ(NetComm::GetNodeAuthenticationStatus(peer.Node()), 1);
    EXPECT_EQ(NetCommImpl::CompetitionTimers().at(peer.Node()), 10.0f);
    EXPECT_TRUE(NetCommImpl::AuthenticationWaiters().empty());
    EXPECT_NE(ReadTrace().find("onAuthenticatorApprove: " + std::to_string(account)), std::string::npos);

    // A done task counts down no more: only the results server's silence sends the
    // player off, after its ten seconds.
    Frame(9.9f);
    // 0.1 of the ten seconds is left at this point.
    EXPECT_FALSE(WasKicked(peer.Node()));
    Frame(100.0f);
    // The step of 100 seconds is also longer than the sixty allowed for a verdict. Reason 27
    // instead of 22 shows that the finished task played no part.
    EXPECT_EQ(KickReason(peer), 27);
}

TEST_F(ServerAuthenticationTest, SilenceIsKickedAfterThirtySecondsAndAMissingVerdictSixtySecondsAfterTheAnswer)
{
    HostOnNetComm(kNetDedicatedHost);
    StartServer();
    Peer& silent = Joiner();
    Peer& late = Joiner();
    const std::optional<Bytes> request = Request(late);
    ASSERT_TRUE(request);
    // The frames run for the other joiner's request created this task too, so both countdowns
    // start together at thirty seconds.
    ASSERT_NE(NetCommImpl::FindAuthenticationTask(silent.Node()), nullptr);

    Frame(29.0f);
    SendAnswer(late, Answer(*request));
    ASSERT_TRUE(AnswerTaken(late.Node()));
    // The provider's verdict is lost: the answer's connection (the second made) is dropped
    // before the manager delivers it.
    content::SteamGameServer()->RemoveUserConnect(2);
    // The answer starts a new countdown of sixty seconds; the one second left of the first thirty
    // is not added.
    EXPECT_EQ(NetCommImpl::FindAuthenticationTask(late.Node())->GetTimeLeft(), 60.0f);

    // 29 + 0.9 = 29.9 seconds of silence is still within the limit, and the next step takes it to
    // 30.1. The other task is down to 58.9 seconds after both steps.
    Frame(0.9f);
    EXPECT_FALSE(WasKicked(silent.Node()));
    Frame(0.2f);
    EXPECT_EQ(KickReason(silent), 21);
    EXPECT_NE(ReadTrace().find("No client response in time " + std::to_string(silent.Node())), std::string::npos);
    EXPECT_TRUE(NetCommImpl::FindAuthenticationTask(silent.Node())->IsFinished());

    Frame(58.8f); // 89 - 0.1 seconds since the join
    EXPECT_FALSE(WasKicked(late.Node()));
    // 58.9 - 58.8 leaves 0.1 seconds, which this step uses up.
    Frame(0.2f);
    EXPECT_EQ(KickReason(late), 22);
    EXPECT_NE(ReadTrace().find("Authentication timed out for " + std::to_string(late.Node())), std::string::npos);
}

TEST_F(ServerAuthenticationTest, AJoinerThatLeavesLosesItsTaskWithoutAKick)
{
    HostOnNetComm(kNetDedicatedHost);
    StartServer();
    Peer& peer = Joiner();
    // The node number is copied while the peer is still connected, because the checks below need
    // it after the departure.
    const int32_t node = peer.Node();
    ASSERT_TRUE(Request(peer));
    ASSERT_EQ(NetCommImpl::CountAuthenticationTasks(), 1u);
    peer.connection->LeaveSession();
    // Steps of 0.1 seconds keep time moving slowly: it would take about 300 of them to reach the
    // limit for silence, and the last check confirms that no kick was involved.
    ASSERT_TRUE(WaitFor([&] {
        Frame(0.1f);
        return NetCommImpl::CountAuthenticationTasks() == 0;
    }));
    EXPECT_NE(ReadTrace().find("Node disconnected " + std::to_string(node)), std::string::npos);
    EXPECT_FALSE(WasKicked(node));
}

// The provider's deny reasons 1 (a ticket that does not verify) and 2 (a challenge used
// before) become kicks 7 and 8; a banned account is kicked with 2 although approved.
TEST_F(ServerAuthenticationTest, ForgedAndReplayedAnswersAndBannedAccountsAreKicked)
{
    HostOnNetComm(kNetDedicatedHost);
    StartServer();
    Peer& forger = Joiner();
    Peer& replayer = Joiner();
    Peer& banned = Joiner();
    // All three joiners are waiting, so these frames start their tasks together; the later Request
    // calls gather pieces for the other two.
    const std::optional<Bytes> request = Request(forger);
    ASSERT_TRUE(request);
    const Bytes answer = Answer(*request);
    // The change is made to a copy, since the unaltered answer is needed again for the replay.
    Bytes forged = answer;
    forged[20] ^= 0x55; // inside the ticket's signed bytes
    SendAnswer(forger, forged);
    ASSERT_TRUE(AnswerTaken(forger.Node()));
    Frame(0.0f);
    EXPECT_EQ(KickReason(forger), 7);
    EXPECT_NE(ReadTrace().find("onAuthenticatorDeny: 1, invalid version, "), std::string::npos);

    // The replaying joiner must have its own task before an answer can be taken, but the contents
    // of its request are not used.
    ASSERT_TRUE(Request(replayer));
    SendAnswer(replayer, answer); // the forger's challenge, already used
    ASSERT_TRUE(AnswerTaken(replayer.Node()));
    Frame(0.0f);
    EXPECT_EQ(KickReason(replayer), 8);

    // The next identity made is the banned joiner's: ban its account before it joins.
    const std::optional<Bytes> bannedRequest = Request(banned);
    ASSERT_TRUE(bannedRequest);
    uint32_t account = 0;
    const Bytes bannedAnswer = Answer(*bannedRequest, &account);
    // The account is known only once Answer has made the identity. The ban must stand before the
    // frame that delivers the approval, because that is where it turns into a kick.
    DedicatedServer::Instance().Ban(account, "Mallory");
    SendAnswer(banned, bannedAnswer);
    ASSERT_TRUE(AnswerTaken(banned.Node()));
    Frame(0.0f);
    EXPECT_EQ(KickReason(banned), 2);
    EXPECT_NE(ReadTrace().find("User banned from server"), std::string::npos);
    // A banned account is not recorded for its node, unlike that of an approved joiner.
    EXPECT_EQ(NetComm::GetAccountOfNode(banned.Node()), 0u);
    EXPECT_TRUE(NetCommImpl::FindAuthenticationTask(banned.Node())->IsFinished());
    // The ban list belongs to the singleton and would otherwise carry over into later tests.
    DedicatedServer::Instance().Unban(account);
}

TEST_F(ServerAuthenticationTest, AProviderKickOrDenyBeyondItsReasonsKicksWithReasonZero)
{
    struct Case {
        uint32_t reason;
        int32_t kick;
        const char* name;
    };
    // From 0 to 14 the rows give the provider's reason plus 6, so 13 becomes 19. Beyond that the
    // result is 0: 20 does not become 26, and the largest value does not wrap round to 5. Reason
    // 14 has a kick number of its own but no name.
    const Case cases[] = {{0, 6, "Unknown deny reason"}, {1, 7, "invalid version"}, {2, 8, "generic"},
                          {13, 19, "validation stalled"}, {14, 20, "Unknown deny reason"},
                          {20, 0, "Unknown deny reason"}, {0xFFFFFFFFu, 0, "Unknown deny reason"}};
    for (const Case& c : cases) {
        EXPECT_EQ(KickReasonOfSteamReason(c.reason), c.kick) << c.reason;
        EXPECT_STREQ(SteamReasonName(c.reason), c.name) << c.reason;
    }

    HostOnNetComm(kNetDedicatedHost);
    StartServer();
    Peer& kicked = Joiner();
    Peer& denied = Joiner();
    // Turns the two waiters into tasks; without this frame the lookups below would find none.
    Frame(0.0f);
    NetCommImpl::FindAuthenticationTask(kicked.Node())->OnKicked(20);
    // The line break in the provider's text is expected as a space in the trace, which keeps the
    // entry on one line.
    NetCommImpl::FindAuthenticationTask(denied.Node())->OnDenied(20, "far\nout");
    EXPECT_EQ(KickReason(kicked), 0);
    EXPECT_EQ(KickReason(denied), 0);
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("onAuthenticatorKick: 20, Unknown deny reason"), std::string::npos);
    EXPECT_NE(trace.find("onAuthenticatorDeny: 20, Unknown deny reason, far out"), std::string::npos);
}

TEST_F(ServerAuthenticationTest, WhileTheServerIsNotLoggedOnAJoinerIsKickedOnceWithReason23)
{
    // A folder that cannot be made: the identity logon does not start.
    const std::string blocker = UserDir() + "/not-a-folder";
    // A plain file stands where the parent folder would have to be, so the folder below it cannot
    // be created. The temporary stream closes at the end of the statement, before the path is
    // used.
    std::ofstream(blocker) << "x";
    content::SetIdentityUserFolder(blocker + "/identity");
    HostOnNetComm(kNetDedicatedHost);
    // StartServer cannot be used here, as it insists on a successful logon. The first update
    // returns false for the failed start but leaves the manager in place, and later updates return
    // true again, as Frame requires.
    EXPECT_FALSE(NetCommImpl::UpdateAuthentication(0.0f));
    EXPECT_TRUE(NetCommImpl::HasServerAuthenticatorManager());
    EXPECT_NE(ReadTrace().find("Internet server failed to connect to Steam"), std::string::npos);

    Peer& peer = Joiner();
    Frame(1.0f);
    EXPECT_EQ(KickReason(peer), 23);
    EXPECT_TRUE(NetCommImpl::AuthenticationWaiters().empty());
    EXPECT_NE(ReadTrace().find("Node " + std::to_string(peer.Node()) + " kicked because server has not yet connected to Steam"),
              std::string::npos);
    // The joiner was turned away directly from the waiting list, so no task was ever made for it.
    EXPECT_EQ(NetCommImpl::CountAuthenticationTasks(), 0u);

    // Counts how often the waiting notice is in the trace, resuming each search one character
    // after the last match.
    auto countWaits = [&] {
        const std::string trace = ReadTrace();
        size_t count = 0;
        for (size_t at = trace.find("Server Steam initialization not finished"); at != std::string::npos;
             at = trace.find("Server Steam initialization not finished", at + 1))
            ++count;
        return count;
    };
    // The notice comes about every five seconds and not every frame. The time since the joiner's
    // first frame is 4 seconds here, then 5.5 with one notice, 9.5 with still one, and 11 with the
    // second.
    Frame(3.0f);
    EXPECT_EQ(countWaits(), 0u);
    Frame(1.5f); // 5.5 s
    EXPECT_EQ(countWaits(), 1u);
    Frame(4.0f);
    EXPECT_EQ(countWaits(), 1u);
    Frame(1.5f);
    EXPECT_EQ(countWaits(), 2u);
    EXPECT_EQ(logs_[&peer].kickReasons.size(), 1u);
}

// A player's own host, a dedicated server outside a competition and a machine outside
// the lobby session ask nobody.
TEST_F(ServerAuthenticationTest, OnlyACompetitionsDedicatedServerInTheLobbySessionAsks)
{
    struct Case {
        int32_t mode;
        int32_t competitionMode;
        bool lobby;
    };
    // Each row breaks exactly one of the three conditions and keeps the other two, so a condition
    // that is no longer checked fails in its own row.
    for (const Case c : {Case{kNetPlayerHost, 1, true}, Case{kNetDedicatedHost, 0, true},
                         Case{kNetDedicatedHost, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.competitionMode) + " " + std::to_string(c.lobby));
        HostOnNetComm(c.mode);
        DedicatedServer::Instance().EditSettings().competitionMode = c.competitionMode;
        NetComm::EditLobbyFlags().sessionActive = c.lobby;
        Peer& peer = Joiner();
        Frame(0.0f);
        // 31 seconds is past the limit for silence, so a task made by mistake would show itself as
        // a kick as well.
        Frame(31.0f);
        EXPECT_FALSE(NetCommImpl::HasServerAuthenticatorManager());
        EXPECT_EQ(NetCommImpl::CountAuthenticationTasks(), 0u);
        Drain(peer);
        EXPECT_TRUE(logs_[&peer].requestPieces.empty());
        EXPECT_TRUE(logs_[&peer].kickReasons.empty());
        // The next row hosts again in the same test, so the peers, the session and both message
        // queues are emptied first. The reference to this row's peer must not be used after this
        // line.
        peers_.clear();
        NetComm::Reset();
        IncomingMessages().Clear();
        OutgoingMessages().Clear();
    }
}

// On the joining machine: the server's pieces make and start the client authenticator,
// which answers with type-59 pieces that a server's authenticator approves.
TEST_F(ServerAuthenticationTest, TheJoiningMachineAnswersTheServersRequest)
{
    // Here the code under test is the joining side. The server is only a manager made by the test
    // in the same process, so no connection is involved.
    NetComm::SetMode(kNetClient);
    // The request of a server's authenticator of another identity.
    content::SetIdentityUserFolder(serverFolder_);
    Steam3ServerConnectionAuthenticatorManager manager(kSteamApplicationId, 0);
    // The manager has to start while the server's folder is set, because the folder is switched
    // below for the joiner. That gives the two sides different identities.
    ASSERT_TRUE(manager.Start());
    manager.RunCallbacks();
    // Keeps the approved accounts in a list, so that the final comparison also catches a second
    // approval or a wrong account.
    struct Verdicts : ServerConnectionAuthenticatorCallbacks {
        std::vector<uint32_t> approved;
        void OnApproved(uint32_t account) override { approved.push_back(account); }
        void OnDenied(uint32_t, const char*) override {}
        void OnKicked(uint32_t) override {}
    } verdicts;
    // Made by the manager and handed back to it with DestroyAuthenticator, before the manager
    // stops.
    ServerConnectionAuthenticator* authenticator = manager.CreateAuthenticator(&verdicts);
    MemoryOutBitBuffer request;
    request.Allocate(Task::kMessageBits);
    ASSERT_TRUE(authenticator->WriteAuthRequest(request));
    const std::string clientFolder = UserDir() + "/joiner-identity";
    std::filesystem::create_directories(clientFolder);
    // Must come before the pieces are read, since reading them is what creates and starts the
    // client authenticator.
    content::SetIdentityUserFolder(clientFolder);

    const std::vector<NetMessage> pieces = Pieces(kRequestType, ToBytes(request));
    ASSERT_GE(pieces.size(), 1u);
    for (const NetMessage& piece : pieces)
        NetCommImpl::ReadAuthRequestPiece(piece.Payload(), piece.GetPayloadLength());
    ASSERT_TRUE(NetCommImpl::HasClientAuthenticator());
    // The answer is written during this update, not while the pieces are being read.
    ASSERT_TRUE(NetCommImpl::UpdateAuthentication(0.0f));

    std::vector<NetAuthPiece> answerPieces;
    // The answer is picked from the records that the joining side sent; other records may be among
    // them and are skipped by family and type.
    for (const NetComm::SentRecord& sent : NetComm::GetSentRecords()) {
        NetMessage record;
        // Copies no more than a record can hold, whatever the length of the sent bytes.
        std::memcpy(record.Bytes(), sent.bytes.data(), std::min(sent.bytes.size(), NetMessage::kSize));
        if (record.GetFamily() != kFamilyRaceControl || record.GetType() != kAnswerType)
            continue;
        int16_t total = 0, offset = 0;
        std::memcpy(&total, record.Payload(), 2);
        std::memcpy(&offset, record.Payload() + 2, 2);
        answerPieces.push_back(
            NetAuthPiece{total, offset, Bytes(record.Payload() + 4, record.Payload() + record.GetPayloadLength())});
    }
    int length = 0;
    Bytes answer;
    ASSERT_TRUE(AssembleAuthPieces(answerPieces, length, answer));
    // The pieces of the request must be gone once it has been answered.
    EXPECT_TRUE(NetCommImpl::AuthPieces().empty());
    std::vector<uint32_t> words(answer.size() / 4 + 2, 0u);
    std::memcpy(words.data(), answer.data(), answer.size());
    MemoryInBitBuffer in;
    in.Attach(words.data(), static_cast<uint32_t>(answer.size() * 8));
    // A true result means only that the data was taken for checking. The verdict comes through the
    // callbacks, so it is read after RunCallbacks.
    ASSERT_TRUE(authenticator->ValidateAuthData(0x7F000001u, in));
    manager.RunCallbacks();
    // SteamUser now stands for the joiner's identity, whose account must be the single one
    // approved.
    EXPECT_EQ(verdicts.approved,
              std::vector<uint32_t>{static_cast<uint32_t>(content::SteamUser()->GetUserId())});
    manager.DestroyAuthenticator(authenticator);
    NetCommImpl::ResetAuthentication();
    manager.Stop();
}

TEST_F(ServerAuthenticationTest, TheIdentityNoticesReachTheMessageCentreAndTheMessageList)
{
    struct Case {
        // The lambdas below capture nothing and so convert to plain function pointers, which lets
        // each row name the notice it sends.
        void (*notice)(ClientConnectionAuthenticatorCallbacks&);
        const char* text;
    };
    const Case cases[] = {
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnSteamLoginOk(); }, "Steam login ok"},
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnSteamLoginFailure("Busy"); }, "Steam login failure: Busy"},
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnSteamLoggedOff("Timeout"); }, "Logged off from Steam: Timeout"},
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnSteamLoginRetry(); }, "Steam login retry"},
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnAuthenticationInfo("policy"); }, "Authentication Info: policy"},
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnUpdateAvailable(); },
         "An update to Zentra is available on Steam"},
        {[](ClientConnectionAuthenticatorCallbacks& c) { c.OnGameServerDeny(); }, "Game server deny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both places are emptied for each row, so that the checks for a single entry speak of
        // this notice alone.
        MessageCenter::Clear();
        NetCommImpl::EditWaitingMessages().clear();
        c.notice(NetCommImpl::SteamNotices());
        ASSERT_EQ(MessageCenter::GetMessages().size(), 1u);
        const MessageRecord& shown = MessageCenter::GetMessages().front();
        // The same text must arrive in both places: here as a message shown for five seconds, and
        // below as the sole entry of the waiting list.
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.type, 3);
        // The colour asks for the colour of the message's type.
        EXPECT_EQ(shown.colour, MessageCenter::GetBox().typeColour[3]);
        EXPECT_EQ(shown.duration, 5.0f);
        EXPECT_EQ(NetCommImpl::WaitingMessages(), std::vector<std::string>{c.text});
    }
}

} // namespace
