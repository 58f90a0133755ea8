// The players' votes on a dedicated server: who counts, how many votes an issue needs,
// what passes and fails and when, the replies and announcements, the competition's gate,
// and what the operator pages show of it.
#include "Net/ServerVote.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Net/DedicatedServer.h"
#include "Net/NetAdminServer.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

constexpr int32_t kServerNode = 1;
constexpr uint8_t kNoToken[ServerVote::kTokenSize] = {};

// A dedicated server (node 1) with drivers on nodes 10, 11, ... in slots 0, 1, ... whose
// cars the network drives, and spectators after them.
class ServerVoteTest : public ::testing::Test {
protected:
    // The server, the player table and the car slots are globals that outlive a test, so they are
    // put back before each one. The table-driven test below also calls SetUp and TearDown by hand
    // around its cases, so both have to work when they run more than once in a test.
    void SetUp() override
    {
        testing_support::ResetProgramState();
        server().Reset();
        NetComm::SetMode(kNetDedicatedHost);
        NetComm::SetNodeIds(kServerNode, kServerNode);
        gGame.SetSessionType(kSessionPractice1);
        seen_ = 0;
    }
    void TearDown() override
    {
        // Eight slots reach past the highest one these tests give a car, which is slot 5.
        for (int slot = 0; slot < 8; ++slot)
            gDynMan.GetSlot(slot).GetVehicle().SetController(kControllerNone, false);
        NetComm::Reset();
        server().Reset();
        NetAdminServer::Instance().Reset();
    }
    static DedicatedServer& server() { return DedicatedServer::Instance(); }
    // The vote lives inside the single server object: without the resets a vote left running by
    // one test would still be in progress in the next.
    static ServerVote& vote() { return server().GetVote(); }
    static int32_t Driver(int n) { return 10 + n; }
    // The node numbers of drivers and spectators stay apart while fewer than 40 drivers are
    // seated: Driver(3) is 13 and Spectator(0) is 50.
    static int32_t Spectator(int n) { return 50 + n; }

    // Writes the player table directly, with no connection behind it. The server takes record 0,
    // the drivers follow from record 1 and the spectators come last, so three drivers and one
    // spectator make a player count of 5. It starts again at record 0, so it is meant for a
    // freshly reset table.
    static void SeatPlayers(int drivers, int spectators = 0)
    {
        NetPlayerTable& table = NetCommImpl::Table();
        int index = 0;
        // The record, the node entry and the map from node to record share one index and must
        // agree for a node to lead to its own record. Slot 255 stands for having no car.
        const auto add = [&](int32_t node, const std::string& name, int slot) {
            table.records[index].SetDriverName(name.c_str());
            table.records[index].SetSlot(static_cast<uint8_t>(slot));
            table.nodes[index].node = node;
            table.nodeToRecord[node] = index;
            ++index;
        };
        add(kServerNode, "[Server]", 255);
        for (int n = 0; n < drivers; ++n) {
            add(Driver(n), "Driver" + std::to_string(n), n);
            // The slot has to be tied to its node here, and its car marked as remote below,
            // because a kick vote accepts a slot only when a remote player drives it.
            table.hostSlots[n] = Driver(n);
            Slot& slot = gDynMan.GetSlot(n);
            slot.GetVehicle().SetController(kControllerRemote, false);
            slot.SetDriverName(0, ("Driver" + std::to_string(n)).c_str(), false);
        }
        for (int n = 0; n < spectators; ++n)
            add(Spectator(n), "Watcher" + std::to_string(n), 255);
        table.playerCount = index;
    }

    // The chat lines the server sent since the last call: (destination, text).
    std::vector<std::pair<int32_t, std::string>> TakeChat()
    {
        const auto& sent = NetComm::GetSentRecords();
        // A log shorter than the position already read was cleared in between, so reading starts
        // at its beginning again.
        if (seen_ > sent.size())
            seen_ = 0;
        std::vector<std::pair<int32_t, std::string>> lines;
        for (size_t i = seen_; i < sent.size(); ++i) {
            // The log holds raw bytes; copied into a NetMessage they can be asked for type and
            // payload. The text of a type 6 record starts four bytes into the payload and is read
            // up to its terminator.
            NetMessage record;
            std::memcpy(record.Bytes(), sent[i].bytes.data(), sent[i].bytes.size());
            if (record.GetType() == 6)
                lines.emplace_back(sent[i].destination, reinterpret_cast<const char*>(record.Payload() + 4));
        }
        // Records of other types count as seen too, so the next call begins with what is sent
        // after this one.
        seen_ = sent.size();
        return lines;
    }
    std::string LastChat()
    {
        // Uses up all pending lines, not just the one it returns, so a TakeChat right after it
        // finds nothing. An empty string means that nothing was said since the last look.
        const auto lines = TakeChat();
        return lines.empty() ? std::string() : lines.back().second;
    }
    size_t seen_ = 0;
};

TEST_F(ServerVoteTest, VotesNeededFollowTheIssueAndTheSession)
{
    struct Case {
        int drivers;
        int issue;
        int session;
        int needed;
    };
    // The share of the drivers is added to one and cut to a whole number: five drivers give 5 x
    // 0.34 + 1 = 2.7, hence 2 votes. A next event vote in a race asks for all drivers instead.
    const Case cases[] = {
        {3, ServerVote::kIssueNextSession, kSessionPractice1, 2}, // truncate(3 x 0.34 + 1)
        {3, ServerVote::kIssueNextEvent, kSessionRace1, 3},       // every driver in a race
        {4, ServerVote::kIssueKickPlayer, kSessionRace1, 3},      // truncate(4 x 0.5 + 1)
        {5, ServerVote::kIssueNextSession, kSessionQualify, 2},
    };
    for (const Case& c : cases) {
        // A vote still in progress would refuse the next case's call, so each case gets a fresh
        // server. The session type must be set after this, because SetUp puts it back to practice.
        SetUp();
        SeatPlayers(c.drivers, 2); // spectators are not counted
        gGame.SetSessionType(c.session);
        // The kick case needs the target, slot 1, where Driver1 sits; for other issues the later
        // tests pass -1.
        vote().Call(c.issue, Driver(0), 1);
        EXPECT_EQ(vote().GetEligible(), c.drivers);
        EXPECT_EQ(vote().GetNeeded(), c.needed) << c.drivers << " drivers, issue " << c.issue;
        EXPECT_EQ(vote().GetYes(), 1); // the caller's own
        EXPECT_TRUE(vote().IsInProgress());
        TearDown();
    }
}

TEST_F(ServerVoteTest, APassedNextSessionVoteMovesTheServerOnAndCoolsDownForASecond)
{
    SeatPlayers(3, 1);
    server().SetState(DedicatedServer::kStateRunning);
    server().SetButtonEnabled(DedicatedServer::kButtonNextSession, true);
    TakeChat();

    // Three drivers in practice need 2 votes and proposing already counts as a yes, so the
    // announcement asks for 1 more. It goes to destination -1, while a reply to a single player
    // carries that player's node.
    vote().HandleVote(ServerVote::kActionNextSession, Driver(0), kNoToken, 0);
    EXPECT_EQ(TakeChat(), (std::vector<std::pair<int32_t, std::string>>{
                              {-1, "\"advance to next session\" proposed by Driver0. Vote needs 1 to pass."}}));

    // A no leaves the count of missing yes votes at 1, and the vote of a spectator is announced
    // like a driver's.
    vote().HandleVote(ServerVote::kActionNo, Spectator(0), kNoToken, 0);
    EXPECT_EQ(LastChat(), "Watcher0 voted NO to advance to next session. Issue needs 1 vote to pass.");
    vote().HandleVote(ServerVote::kActionYes, Driver(0), kNoToken, 0);
    EXPECT_EQ(TakeChat(), (std::vector<std::pair<int32_t, std::string>>{
                              {Driver(0), "Vote ignored: You can only vote once per issue."}}));
    vote().HandleVote(ServerVote::kActionYes, Driver(1), kNoToken, 0);
    EXPECT_EQ(LastChat(), "Driver1 voted YES to advance to next session. Vote passed.");
    // Announcing does not carry it out; the update does.
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateRunning);

    // The two steps add up to 0.4 s: the first stays below the third of a second between two looks
    // at the vote, the second passes it.
    vote().Update(server(), 0.2f);
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateRunning); // not a third of a second yet
    vote().Update(server(), 0.2f);
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateNextSession);
    EXPECT_FALSE(server().IsButtonEnabled(DedicatedServer::kButtonNextSession));
    EXPECT_EQ(vote().GetIssue(), ServerVote::kIssueNone);

    vote().HandleVote(ServerVote::kActionYes, Driver(2), kNoToken, 0);
    EXPECT_EQ(LastChat(), "Vote ignored: There is no vote in progress.");
    // No time has passed since the vote ended. The reply speaks of 2 seconds, yet the one second
    // of the next update is enough, so the number shown is higher than the wait that is left.
    vote().Call(ServerVote::kIssueNextEvent, Driver(2), -1);
    EXPECT_EQ(LastChat(), "Cannot call vote: Vote just ended.  Wait 2 seconds.");
    vote().Update(server(), 1.0f);
    vote().HandleVote(ServerVote::kActionNextEvent, Driver(2), kNoToken, 0);
    EXPECT_TRUE(vote().IsInProgress());
    vote().HandleVote(ServerVote::kActionNextSession, Driver(1), kNoToken, 0);
    EXPECT_EQ(LastChat(), "Cannot call vote: There is a vote in progress.");
}

TEST_F(ServerVoteTest, AVoteFailsWhenItCanNoLongerPassOrItsTimeRunsOut)
{
    SeatPlayers(5);
    server().SetState(DedicatedServer::kStateRunning);
    // Five drivers need 2 votes in practice; the caller's own yes leaves one to be found among the
    // other four.
    vote().Call(ServerVote::kIssueNextEvent, Driver(0), -1);
    ASSERT_EQ(vote().GetNeeded(), 2);
    for (int n = 1; n <= 3; ++n)
        vote().Cast(Driver(n), false, false);
    vote().Update(server(), 0.5f);
    EXPECT_TRUE(vote().IsInProgress()); // 3 no votes leave room for the one yes needed
    // With four no votes the single yes can't grow to 2 any more, so the vote ends long before its
    // time does.
    vote().Cast(Driver(4), false, false);
    vote().Update(server(), 0.5f);
    EXPECT_EQ(vote().GetIssue(), ServerVote::kIssueNone);
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateRunning);

    // Without answers the vote runs its 75 seconds out; a call 10 s later waits 6 more.
    vote().Update(server(), 20.0f); // callable again
    TakeChat();
    vote().Call(ServerVote::kIssueNextEvent, Driver(0), -1);
    // Each step is slightly longer than a third of a second, so each update looks at the vote. The
    // 228 steps make about 76.2 s, just past the limit.
    for (int step = 0; step < 76 * 3; ++step)
        vote().Update(server(), 1.0f / 3.0f + 0.001f);
    EXPECT_EQ(vote().GetIssue(), ServerVote::kIssueNone);
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateRunning);
    EXPECT_EQ(TakeChat().size(), 1u); // the call's announcement; a failure says nothing

    // A vote object of its own carries no earlier waiting time. One update of exactly 75 s ends it
    // with its timer at 0, so the 10 s that follow are a known part of the wait.
    ServerVote fresh;
    fresh.Reset();
    fresh.Call(ServerVote::kIssueNextEvent, Driver(0), -1);
    fresh.Update(server(), 75.0f); // ran out: timer 0
    EXPECT_EQ(fresh.GetIssue(), ServerVote::kIssueNone);
    fresh.Update(server(), 10.0f);
    TakeChat();
    fresh.Call(ServerVote::kIssueNextEvent, Driver(1), -1);
    EXPECT_EQ(LastChat(), "Cannot call vote: Vote just ended.  Wait 6 seconds.");
}

TEST_F(ServerVoteTest, APassedKickVoteKicksTheDriverWithoutABan)
{
    SeatPlayers(4);
    // The target has a known account, so the empty ban list at the end can't be put down to a
    // missing one.
    NetComm::SetAccountOfNode(Driver(3), 777);
    TakeChat();
    // The last argument is the slot to kick, and the announcement names its driver. Four drivers
    // need 3 votes, of which the caller's own is the first.
    vote().HandleVote(ServerVote::kActionKick, Driver(0), kNoToken, 3);
    EXPECT_EQ(LastChat(), "\"kick player Driver3\" proposed by Driver0. Vote needs 2 to pass.");
    vote().Cast(Driver(1), true, false);
    vote().Cast(Driver(2), true, false);
    EXPECT_EQ(LastChat(), "Driver2 voted YES to kick player Driver3. Vote passed.");
    vote().Update(server(), 0.5f);
    bool kicked = false;
    for (const NetKickRecord& kick : NetCommImpl::Kicks())
        kicked = kicked || kick.node == Driver(3);
    EXPECT_TRUE(kicked);
    EXPECT_TRUE(server().GetBans().empty());
}

TEST_F(ServerVoteTest, AKickVoteMustNameASlotThatARemotePlayerDrives)
{
    SeatPlayers(4);
    gDynMan.GetSlot(5).GetVehicle().SetController(kControllerComputer, false);
    TakeChat();
    // 200, 104 and 255 lie beyond the car slots 0 to 103, slot 5 has a computer driver and slot 6
    // has no car. Each is dropped without a reply and without leaving an issue behind.
    for (int slot : {200, 104, 255, 5, 6}) {
        vote().HandleVote(ServerVote::kActionKick, Driver(0), kNoToken, slot);
        EXPECT_FALSE(vote().IsInProgress()) << slot;
        EXPECT_EQ(vote().GetIssue(), ServerVote::kIssueNone) << slot;
    }
    EXPECT_TRUE(TakeChat().empty());
    // The same caller succeeds straight afterwards, so a dropped call starts no waiting time.
    vote().HandleVote(ServerVote::kActionKick, Driver(0), kNoToken, 3);
    EXPECT_TRUE(vote().IsInProgress());
}

TEST_F(ServerVoteTest, InACompetitionOnlyVerifiedPlayersWithFreshTokensVote)
{
    SeatPlayers(3);
    server().EditSettings().competitionMode = 1;
    NetComm::SetAccountOfNode(Driver(0), 4242);
    NetComm::SetNodeAuthenticationStatus(Driver(0), NetComm::kAuthenticationApproved);
    TakeChat();

    // Driver1 has neither an account nor an approval, and the reply is about that rather than
    // about the token.
    vote().HandleVote(ServerVote::kActionNextSession, Driver(1), kNoToken, 0);
    EXPECT_EQ(LastChat(), "You can't vote until you are authenticated by Steam.");
    EXPECT_FALSE(vote().IsInProgress());

    uint8_t token[ServerVote::kTokenSize];
    // A token is made from a counter, here 7, and an account. Made for 4343, it does not fit the
    // account 4242 that the server knows for this node.
    ServerVote::MakeToken(7, 4343, token); // another account's token
    vote().HandleVote(ServerVote::kActionNextSession, Driver(0), token, 0);
    EXPECT_EQ(LastChat(), "You are not allowed to vote.");

    ServerVote::MakeToken(7, 4242, token);
    vote().HandleVote(ServerVote::kActionNextSession, Driver(0), token, 0);
    EXPECT_TRUE(vote().IsInProgress());
    // Counter 7 was used up by the call that started the vote. The next token, with counter 8,
    // gets through this gate and is stopped only by the rule of one vote per issue.
    vote().HandleVote(ServerVote::kActionYes, Driver(0), token, 0); // replayed
    EXPECT_EQ(LastChat(), "You are not allowed to vote.");
    ServerVote::MakeToken(8, 4242, token);
    vote().HandleVote(ServerVote::kActionYes, Driver(0), token, 0);
    EXPECT_EQ(LastChat(), "Vote ignored: You can only vote once per issue.");
}

// The server's authentication accepting the account again lets its counter start anew.
TEST_F(ServerVoteTest, AnAccountThatLogsOnAgainStartsItsTokensAfresh)
{
    SeatPlayers(3);
    server().EditSettings().competitionMode = 1;
    ASSERT_TRUE(NetCommImpl::AcceptAuthenticatedAccount(Driver(0), 4242));
    EXPECT_EQ(NetComm::GetAccountOfNode(Driver(0)), 4242u);
    NetComm::SetNodeAuthenticationStatus(Driver(0), NetComm::kAuthenticationApproved);
    uint8_t token[ServerVote::kTokenSize];
    ServerVote::MakeToken(7, 4242, token);
    vote().HandleVote(ServerVote::kActionNextSession, Driver(0), token, 0);
    ASSERT_TRUE(vote().IsInProgress());
    vote().Update(server(), 80.0f); // runs out
    vote().Update(server(), 20.0f); // and may be called again
    ASSERT_FALSE(vote().IsInProgress());
    TakeChat();
    // The used counter outlives the vote it was spent on: although a new vote may be called, the
    // token with counter 7 is still refused until the account is accepted again.
    vote().HandleVote(ServerVote::kActionNextSession, Driver(0), token, 0);
    EXPECT_EQ(LastChat(), "You are not allowed to vote.");

    ASSERT_TRUE(NetCommImpl::AcceptAuthenticatedAccount(Driver(0), 4242));
    NetComm::SetNodeAuthenticationStatus(Driver(0), NetComm::kAuthenticationApproved);
    vote().HandleVote(ServerVote::kActionNextSession, Driver(0), token, 0);
    EXPECT_TRUE(vote().IsInProgress());
}

TEST_F(ServerVoteTest, TheVoteMessageCarriesActionAndSender)
{
    SeatPlayers(3);
    NetMessage message;
    ASSERT_TRUE(message.Init(4, 60, 10, 0, 0.0f, 3));
    std::memset(message.Payload(), 0, 10);
    // The action sits in byte 8 of the payload and the slot to kick in byte 9, after eight bytes
    // left at zero. The voter is taken from the message's sender, not from the payload.
    message.Payload()[8] = ServerVote::kActionKick;
    message.Payload()[9] = 2;
    message.SetSender(Driver(1));
    vote().HandleVoteMessage(message);
    EXPECT_EQ(vote().GetIssue(), ServerVote::kIssueKickPlayer);
    EXPECT_EQ(vote().GetTarget(), 2);

    message.SetPayloadLength(9); // too short to hold an action
    // Byte 8 still holds a yes, but the length of 9 makes the message be ignored, so the count
    // stays at the caller's own vote.
    message.Payload()[8] = ServerVote::kActionYes;
    message.SetSender(Driver(0));
    vote().HandleVoteMessage(message);
    EXPECT_EQ(vote().GetYes(), 1);
}

TEST_F(ServerVoteTest, ChatLinesReachTheStatusPageAndVoteCommandsAreTaken)
{
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"/VOTE yes", true},           {"/vote no thanks", true}, {"/callvote nextsession", true},
        {"/callvote nextevent", true}, {"/callvote kickplayer 3", true}, {"/callvote kickplayer", false},
        {"hello /vote yes", false},
    };
    for (const auto& c : cases) {
        // The call has a side effect: the line joins the server's chat list with the speaker's
        // name in front, whether or not it is taken as a command. Case is ignored, words after the
        // answer do no harm, and a kick without a slot number is turned down.
        EXPECT_EQ(vote().IsVoteCommand(c.text, "Alice"), c.taken) << c.text;
        EXPECT_EQ(server().GetChatLines().back(), std::string("Alice: ") + c.text);
    }
    // The list keeps its last 128 lines.
    for (int n = 0; n < 130; ++n)
        server().AddChatLine("line " + std::to_string(n));
    const auto lines = server().GetChatLines();
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 129");
}

TEST_F(ServerVoteTest, TheStatusPageShowsTheVoteAndTheCompetition)
{
    SeatPlayers(4);
    server().EditSettings().maxPlayers = 8;
    server().SetState(DedicatedServer::kStateRunning);
    // The table holds five records, but the server's own is not a player, hence 4 of 8.
    server().UpdateStatusPage(1.0f);
    EXPECT_EQ(server().GetStatusTexts().vote, "No vote in progress");
    EXPECT_EQ(server().GetStatusTexts().players, "4 / 8");
    EXPECT_EQ(server().GetStatusTexts().frameRate, "N/A"); // no car on the track

    vote().Call(ServerVote::kIssueNextSession, Driver(0), -1);
    vote().Cast(Driver(1), false, false);
    server().UpdateStatusPage(1.0f);
    // The text gives yes votes, no votes and, in brackets, the votes needed: 4 x 0.34 + 1 = 2.36,
    // cut to 2.
    EXPECT_EQ(server().GetStatusTexts().vote, "Next Session - 1/1 (2)");
    // Clearing the issue alone is not relied on for a new call; the 90 s outlast the waiting time
    // as well.
    vote().ClearIssue();
    vote().Update(server(), 90.0f);
    vote().Call(ServerVote::kIssueKickPlayer, Driver(0), 2);
    server().UpdateStatusPage(1.0f);
    // A kick vote has no issue name on this page, so the text begins with the dash.
    EXPECT_EQ(server().GetStatusTexts().vote, " - 1/0 (3)");

    server().EditSettings().competitionMode = 2;
    server().EditSettings().competitionId = 12;
    server().EditSettings().serverId = 34;
    server().SetStatusCaption();
    EXPECT_EQ(server().GetStatusCaption(), "Zentra Dedicated Server - Race weekend mode (Id 12/34)");
}

} // namespace
