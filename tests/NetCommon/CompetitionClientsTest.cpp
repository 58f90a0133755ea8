// The competition clients: registration and status (3 and 5), results reporting (7) and
// the competition authenticator (4), against the project's server and over hand-made
// replies for what a server should never send.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetCommon/CompetitionAuthenticatorProtocolClient.h"
#include "NetCommon/CompetitionProtocolClients.h"
#include "NetCommon/ResultsReportingProtocolClient.h"
#include "OnlineTestSupport.h"
#include "Platform/Content/Identity.h"
#include "support/TestFolder.h"

using namespace tarn;
using namespace online_test;
namespace content = plat::content;

namespace {

// Hands a message to a client as the connection would.
void Deliver(ProtocolClient& client, MemoryOutBitBuffer& message, bool encrypted, uint32_t account = 0)
{
    const std::vector<uint8_t> bytes = Bytes(message);
    // Rounds up to whole words and adds a spare one: 5 bytes give (5 + 3) / 4 + 1 = 3 words. The
    // spare keeps the storage from being empty even for a message of no bytes.
    std::vector<uint32_t> words((bytes.size() + 3) / 4 + 1);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    MemoryInBitBuffer in;
    // The length is given in whole bytes, so the spare word stays out of the reader's reach, while
    // up to seven padding bits in the last byte can be read.
    in.Attach(words.data(), static_cast<uint32_t>(bytes.size() * 8));
    client.HandleMessage(in, account, encrypted);
}

// Keeps replies and competitions in one list, told apart by their separators, ':' and '|'. The two
// counters serve the events that carry no data.
struct RegistrationRecorder : CompetitionRegistrationProtocolClientCallbacks {
    int ready = 0;
    int encryptionFailed = 0;
    std::vector<std::string> seen;
    void OnReply6(uint8_t code, std::string a, std::string b, std::string c, std::string d, bool e, std::string f) override
    {
        // The texts are joined without separators, so a, b, c, d and f appear as "abcdf". The flag
        // ends the line as E for true and - for false.
        seen.push_back(std::to_string(code) + ":" + a + b + c + d + f + (e ? ":E" : ":-"));
    }
    void OnReady() override { ++ready; }
    void OnEncryptionFailed() override { ++encryptionFailed; }
    void OnCompetition(uint32_t id, uint32_t messageId, std::string name, std::string type, std::string, bool closed,
                       uint32_t product, uint32_t, uint32_t remaining) override
    {
        seen.push_back(std::to_string(id) + "|" + std::to_string(messageId) + "|" + name + "|" + type + "|" +
                       (closed ? "closed" : "open") + "|" + std::to_string(product) + "|" + std::to_string(remaining));
    }
};

// The list keeps the order of all answers with their tags, while board and url keep only the
// latest contents for closer checks.
struct StatusRecorder : CompetitionStatusProtocolClientCallbacks {
    std::vector<std::string> seen;
    Leaderboard board;
    std::string url;
    void OnStatus(uint32_t tag, uint32_t, std::string text, uint8_t state, uint32_t serverId, bool spectator, bool) override
    {
        // The word "spectator" is added only when the flag is set, so an ordinary status ends with
        // the server id.
        seen.push_back("status " + std::to_string(tag) + " " + text + " " + std::to_string(state) + " " +
                       std::to_string(serverId) + (spectator ? " spectator" : ""));
    }
    void OnServerAddress(uint32_t tag, uint32_t, uint32_t, uint32_t, uint32_t address, uint16_t port) override
    {
        seen.push_back("address " + std::to_string(tag) + " " + std::to_string(address) + ":" + std::to_string(port));
    }
    void OnUrl(uint32_t tag, uint32_t, const std::string& text) override
    {
        url = text;
        seen.push_back("url " + std::to_string(tag));
    }
    void OnLeaderboard(uint32_t tag, uint32_t, const Leaderboard& b) override
    {
        board = b;
        seen.push_back("board " + std::to_string(tag));
    }
    void OnNotRegistered(uint32_t tag) override { seen.push_back("not registered " + std::to_string(tag)); }
    void OnNoSuchCompetition(uint32_t tag, uint32_t) override { seen.push_back("no competition " + std::to_string(tag)); }
    void OnNotRegisteredFor(uint32_t tag, uint32_t) override { seen.push_back("not entered " + std::to_string(tag)); }
    void OnNoServer(uint32_t tag, uint32_t, uint32_t, uint32_t) override { seen.push_back("no server " + std::to_string(tag)); }
    void OnServerError(uint32_t tag) override { seen.push_back("error " + std::to_string(tag)); }
};

// Shared by all the tests below, including those that deliver replies by hand and start no server.
// A test that needs one calls StartServer itself, after SetUp has put the keys in place.
class CompetitionClients : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // The results client and the authenticator must be built with this same password to pass
        // the key challenge of protocols 7 and 4.
        options.protocolKeys[4] = "cup password";
        options.protocolKeys[7] = "cup password";
    }
    onlineserver::Competition MakeCompetition(uint32_t id, const std::string& name, uint32_t product = 0)
    {
        onlineserver::Competition c;
        c.id = id;
        c.name = name;
        c.typeText = "Cup";
        c.productId = product;
        // Derived from the id but different from it, so a mix-up of the two numbers would show:
        // competition 2 is listed as "2|20|Beta".
        c.messageId = id * 10;
        return c;
    }
};

} // namespace

// Follows one registration link from login through the key challenge to the competition list. The
// order matters: the key comes from the account id, which the client learns only by logging in.
TEST_F(CompetitionClients, TheRegistrationLinkLogsInIsKeyedWithTheAccountIdAndListsTheCompetitions)
{
    StartServer();
    CompetitionRegistrationProtocolClient client;
    RegistrationRecorder seen;
    client.SetCallbacks(&seen);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsAuthenticated(); }));
    const uint32_t account = link.GetAccountId();
    EXPECT_EQ(client.GetAccountId(), account);
    std::vector<uint8_t> key;
    client.GetEncryptionKey(key);
    // The key is the account id as four bytes with the low byte first, so an account 0x01020304
    // would give 4, 3, 2, 1.
    EXPECT_EQ(key, (std::vector<uint8_t>{static_cast<uint8_t>(account), static_cast<uint8_t>(account >> 8),
                                         static_cast<uint8_t>(account >> 16), static_cast<uint8_t>(account >> 24)}));
    const int peer = server->GetPeers().front();
    // The test starts the challenge by hand and then waits until the server has accepted the
    // client's answer.
    server->SendKeyChallenge(peer);
    ASSERT_TRUE(Pump(*server, link, [&] { return server->HasPassedKeyChallenge(peer); }));
    EXPECT_TRUE(client.IsKeyHandedOut());
    EXPECT_EQ(seen.encryptionFailed, 0);

    // An empty list makes no call; three entries come with 2, 1 and 0 remaining.
    client.SendRequest3();
    ASSERT_TRUE(Pump(*server, link, [&] { return seen.ready == 1; }));
    client.RequestCompetitionList();
    // An empty list causes no callback to wait for, so this second request serves as a marker: its
    // answer comes after the one to the list request, and the check for no entries is then
    // meaningful.
    client.SendRequest3();
    ASSERT_TRUE(Pump(*server, link, [&] { return seen.ready == 2; }));
    EXPECT_TRUE(seen.seen.empty());
    server->Competitions().AddCompetition(MakeCompetition(1, "Alpha"));
    server->Competitions().AddCompetition(MakeCompetition(2, "Beta", 99));
    auto closed = MakeCompetition(3, "Gamma");
    // A closed competition stays in the list and is only marked as closed.
    closed.registrationClosed = true;
    server->Competitions().AddCompetition(closed);
    client.RequestCompetitionList();
    ASSERT_TRUE(Pump(*server, link, [&] { return seen.seen.size() == 3; }));
    // The last number is how many entries follow, counted down from the announced 3, so a receiver
    // knows at 0 that the list is complete.
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"1|10|Alpha|Cup|open|0|2", "2|20|Beta|Cup|open|99|1",
                                                   "3|30|Gamma|Cup|closed|0|0"}));
    link.Close();
}

TEST_F(CompetitionClients, RegistrationRepliesReadOnlyWhatTheyHold)
{
    CompetitionRegistrationProtocolClient client;
    RegistrationRecorder seen;
    client.SetCallbacks(&seen);
    // Reply 6 reads its texts only with codes 1 and 2.
    for (uint32_t code : {0u, 3u, 1u}) {
        // All three replies hold the same fields and differ only in the code, so any difference in
        // what is reported comes from the code alone.
        MemoryOutBitBuffer reply;
        reply.Allocate(1024);
        reply.WriteBits(6, 8);
        reply.WriteBits(code, 8);
        for (const char* text : {"a", "b", "c", "d"})
            WriteText(reply, text);
        reply.WriteBits(0, 1);
        WriteText(reply, "f");
        Deliver(client, reply, false);
    }
    // The flag bit is written as 0 each time, yet codes 0 and 3 report true: without the texts the
    // bit is not read either, and the callback gets true instead.
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"0::E", "3::E", "1:abcdf:-"}));

    // A few bytes that announce 4294967295 entries end at the message's end.
    seen.seen.clear();
    MemoryOutBitBuffer flood;
    flood.Allocate(1024);
    flood.WriteBits(16, 8);
    flood.WriteBits(0xFFFFFFFFu, 32);
    // The id of a first entry, with nothing behind it: 8 + 32 + 32 bits make a message of 9 bytes.
    // An entry with only its id must not be reported.
    flood.WriteBits(7, 32);
    Deliver(client, flood, false);
    EXPECT_TRUE(seen.seen.empty());
    // Whole entries before the end are reported; the one cut short is not.
    MemoryOutBitBuffer cut;
    // The entry's wire order differs from the callback's: id, name, a further text, the closed
    // bit, two numbers, the message id 50 and last the type. The 6 at the end begins a second
    // entry that has no more than its id.
    cut.Allocate(2048);
    cut.WriteBits(16, 8);
    cut.WriteBits(0xFFFFFFFFu, 32);
    cut.WriteBits(5, 32);
    WriteText(cut, "Whole");
    WriteText(cut, "");
    cut.WriteBits(0, 1);
    cut.WriteBits(0, 32);
    cut.WriteBits(0, 32);
    cut.WriteBits(50, 32);
    WriteText(cut, "Cup");
    cut.WriteBits(6, 32);
    Deliver(client, cut, false);
    // The remaining count comes from the announced number, not from what was found: 4294967295 - 1
    // = 4294967294 after the first entry.
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"5|50|Whole|Cup|open|0|4294967294"}));
}

TEST_F(CompetitionClients, StatusRequestsAndRepliesCarryTheirTagsAndLeaderboards)
{
    StartServer();
    onlineserver::CompetitionUser user;
    CompetitionStatusProtocolClient client;
    StatusRecorder seen;
    client.SetCallbacks(&seen);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsAuthenticated(); }));
    auto cup = MakeCompetition(4, "Cup");
    cup.url = "http://127.0.0.1/cup";
    // The flags 0x102 and 0x1FF use more than eight bits on purpose: only the low eight arrive, as
    // 2 and 0xFF.
    cup.leaderboard.ownRow = {"Me", 90000, 7, 0x102};
    // The positions are left at 0 here. The client sees 1 and 2, so the rows are numbered by their
    // order, while the own row keeps its given position 7.
    cup.leaderboard.rows = {{"Ann", 83000, 0, 0x1FF}, {"Bob", 84000, 0, 3}};
    server->Competitions().AddCompetition(cup);
    // The account id exists only after the login, so the user can be added to the server no
    // earlier than this.
    user.accountId = link.GetAccountId();
    user.name = "Me";
    user.states[4] = 3;
    user.serverId = 12;
    user.statusText = "ready";
    server->Competitions().AddUser(user);

    // Drops the login traffic, so the count of messages below covers just the five requests.
    server->ClearReceived();
    // Each request has its own tag, which the callbacks hand back. A status query for a known
    // competition brings two answers, the status and the leaderboard, so five requests make six
    // callbacks.
    client.SendStatusQuery(1, 4);
    // The user is assigned server 12, but no such server is present, so this query and the next
    // end in "no server".
    client.SendServerIpPortQuery(2, 1, 4, 12);
    client.SendRequest2(3, 1, 4);
    client.SendUrlQuery(4, 4);
    // Competition 77 was never added, which gives the last answer its different outcome.
    client.SendStatusQuery(5, 77);
    ASSERT_TRUE(Pump(*server, link, [&] { return seen.seen.size() == 6; }));
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"status 1 ready 3 12", "board 1", "no server 2", "no server 3", "url 4",
                                                   "no competition 5"}));
    EXPECT_EQ(seen.url, cup.url);
    EXPECT_EQ(seen.board.ownRow.name, "Me");
    EXPECT_EQ(seen.board.ownRow.position, 7);
    EXPECT_EQ(seen.board.ownRow.flag, 2);
    ASSERT_EQ(seen.board.rows.size(), 2u);
    EXPECT_EQ(seen.board.rows[0].name, "Ann");
    EXPECT_EQ(seen.board.rows[0].position, 1);
    EXPECT_EQ(seen.board.rows[0].flag, 0xFF);
    EXPECT_EQ(seen.board.rows[1].position, 2);
    EXPECT_EQ(seen.board.rows[1].timeMs, 84000);

    const auto messages = ProtocolMessages(*server);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1][0], 1);
    EXPECT_EQ(messages[2][0], 2);
    // The link is closed before the client gets another transmitter, so the request below goes to
    // the sink alone.
    link.Close();

    // Request 2 is request 1 without the server id, ending in an empty filter: 11 zero bits.
    struct Sink : ProtocolClientMessageTransmitter {
        std::vector<uint8_t> bytes;
        uint64_t bits = 0;
        bool SendMessage(MemoryOutBitBuffer& message, bool) override
        {
            bytes = Bytes(message);
            // The exact bit count is kept beside the bytes, because the request ends in the middle
            // of a byte and the byte count alone would hide that.
            bits = message.GetSizeInBits();
            return true;
        }
    } sink;
    client.SetTransmitter(&sink);
    client.SendRequest2(3, 1, 4);
    // The id takes 8 bits and three numbers 96, together 13 bytes. The 11 zero bits then fill byte
    // 13 and the top three bits of byte 14, which is what the mask 0xE0 picks out.
    EXPECT_EQ(sink.bits, 8u + 96u + 11u);
    EXPECT_EQ(sink.bytes[13], 0);
    EXPECT_EQ(sink.bytes[14] & 0xE0, 0);
}

TEST_F(CompetitionClients, StatusRepliesOverTheEdges)
{
    CompetitionStatusProtocolClient client;
    StatusRecorder seen;
    client.SetCallbacks(&seen);
    // A leaderboard of no rows has the own row only; a short text of 1023 bytes is whole.
    const std::string longUrl(1023, 'u');
    MemoryOutBitBuffer board;
    board.Allocate(2048);
    board.WriteBits(8, 8);
    board.WriteBits(9, 32);
    board.WriteBits(0, 32);
    // The own row is its name and three 32-bit numbers. The six zero bits after it say that no
    // further rows follow.
    WriteShortText(board, "Own");
    board.WriteBits(1, 32);
    board.WriteBits(2, 32);
    board.WriteBits(3, 32);
    board.WriteBits(0, 6);
    Deliver(client, board, false);
    EXPECT_TRUE(seen.board.rows.empty());
    EXPECT_EQ(seen.board.ownRow.name, "Own");
    MemoryOutBitBuffer url;
    url.Allocate(10000);
    url.WriteBits(7, 8);
    url.WriteBits(9, 32);
    url.WriteBits(0, 32);
    WriteShortText(url, longUrl);
    Deliver(client, url, false);
    // The same buffer can be delivered again, because Deliver copies the bytes and makes a new
    // reader for each call.
    Deliver(client, url, false);
    EXPECT_EQ(seen.url, longUrl);
    // The same tag twice is passed on twice; which question it answers is the caller's.
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"board 9", "url 9", "url 9"}));
}

// --- Results reporting ------------------------------------------------------------------

namespace {

// Pairs each leaderboard with its tag, so a test can tell which request or player the board
// belongs to.
struct LeaderboardRecorder : ResultsReportingProtocolClientCallbacks {
    std::vector<std::pair<Leaderboard, uint32_t>> seen;
    void OnLeaderboard(const Leaderboard& board, uint32_t tag) override { seen.emplace_back(board, tag); }
};

} // namespace

// Covers the life of a result: queued, sent one per Update, kept as sent until acknowledged, and
// queued again by Requeue after a lost link. The client outlives both links, and the records live
// in the client.
TEST_F(CompetitionClients, ResultsGoOutOnePerFrameEncipheredAndComeAgainAfterAReconnect)
{
    options.userFolder.clear();
    StartServer();
    // The password has to match the one the fixture set for protocol 7, or the wait for the key
    // challenge below would fail.
    ResultsReportingProtocolClient client(21, "cup password");
    LeaderboardRecorder boards;
    client.SetCallbacks(&boards);
    // Held by pointer so that the test can destroy this link and later attach a new one to the
    // same client.
    auto link = std::make_unique<ClientConnection>(&client, 0, ClientConnection::kMaxPacketSize);
    link->Connect(Address(*server));
    // The list of peers is checked first, because back() on an empty vector is undefined. Results
    // travel enciphered, so the test waits for the key challenge and not just for the connection.
    ASSERT_TRUE(Pump(*server, *link, [&] { return !server->GetPeers().empty() && server->HasPassedKeyChallenge(server->GetPeers().back()); }));
    auto& results = server->Competitions();

    // Three records of one frame leave in three frames, in order, enciphered.
    client.QueueQualificationResults(21, 3, 5, 1001, 83457, 44, 1, 2, 3, 4);
    // The call order is not the wire order: the last argument, 10, travels fourth, and 5, 9 and 6
    // among the closing arguments arrive as 5, 6, 9.
    client.QueueRaceWeekendResults(21, 3, 6, 1002, 150, -1, 12, 7, 8, 5, 9, 6, 10);
    client.QueueGridResults(21, 3, 6, 0);
    // Read while the record is still in the queue. Ids are given out in sequence, so the three
    // records must arrive as first, first + 1 and first + 2.
    const uint32_t first = client.GetQueue().front()->resultId;
    for (size_t i = 1; i <= 3; ++i) {
        // One Update sends one record, so the queue shrinks from 3 to 2, 1 and 0 rather than
        // emptying at once.
        link->Update(0.0f);
        EXPECT_EQ(client.GetQueuedCount(), 3 - i);
    }
    // Waits for both ends. The server may have acknowledged all three while the replies are still
    // on their way, and only the client's empty sent list shows that they arrived.
    ASSERT_TRUE(Pump(*server, *link, [&] { return results.GetAcknowledged().size() == 3 && client.GetSentCount() == 0; }));
    const auto& got = results.GetResults();
    ASSERT_EQ(got.size(), 3u);
    // Qualification results have kind 1, race results 3 and grid results 2. The sequence 1, 3, 2
    // therefore follows the order of queueing, not the order of the kinds.
    EXPECT_EQ(got[0].kind, 1);
    EXPECT_EQ(got[1].kind, 3);
    EXPECT_EQ(got[2].kind, 2);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(got[i].resultId, first + i);
    // Qualification: player, competition, server, lap, Q1, Q3, track, Q4, Q2; no session type.
    EXPECT_EQ(got[0].fields, (std::vector<uint32_t>{1001, 21, 3, 83457, 1, 3, 44, 4, 2}));
    // Race: R1 150 is sent as 99; the last lap -1 as all ones.
    EXPECT_EQ(got[1].fields, (std::vector<uint32_t>{21, 3, 1002, 10, 6, 99, 0xFFFFFFFFu, 12, 7, 8, 5, 6, 9}));
    EXPECT_EQ(got[2].fields, (std::vector<uint32_t>{21, 3, 6, 0}));
    // Checks the result requests, ids 1 to 3, and leaves other traffic alone. The size test comes
    // first because the id is the second byte of the payload.
    for (const auto& packet : server->GetReceived())
        if (packet.payload.size() > 1 && packet.payload[0] == ClientConnection::kIdProtocolMessage &&
            packet.payload[1] >= 1 && packet.payload[1] <= 3)
            EXPECT_TRUE(packet.encrypted);

    // A leaderboard reply with a name of 300 bytes arrives whole.
    Leaderboard board;
    // More than 255 characters, so a length kept in a single byte could not describe this name.
    board.ownRow.name = std::string(300, 'n');
    board.rows = {{"Ann", 1, 0, 2}};
    results.SendResultsLeaderboard(server->GetPeers().back(), 1002, board);
    ASSERT_TRUE(Pump(*server, *link, [&] { return boards.seen.size() == 1; }));
    EXPECT_EQ(boards.seen[0].second, 1002u);
    EXPECT_EQ(boards.seen[0].first.ownRow.name, board.ownRow.name);
    EXPECT_EQ(boards.seen[0].first.rows[0].position, 1);

    // Unacknowledged records go out again after those still queued.
    results.SetHoldingResults(true);
    client.QueueGridResults(21, 3, 6, 1);
    // The id must be read before the link is pumped, because sending takes the record out of the
    // queue.
    const uint32_t unacknowledged = client.GetQueue().back()->resultId;
    ASSERT_TRUE(Pump(*server, *link, [&] { return results.GetResults().size() == 4; }));
    link->Close();
    link.reset();
    // Queued while there is no link, so this record is still waiting when the unacknowledged one
    // is put back.
    client.QueueGridResults(21, 3, 6, 2);
    const uint32_t waiting = client.GetQueue().back()->resultId;
    results.SetHoldingResults(false);
    link = std::make_unique<ClientConnection>(&client, 0, ClientConnection::kMaxPacketSize);
    link->Connect(Address(*server));
    // Moves the sent but unacknowledged record behind the waiting one, which makes two in the
    // queue. The test calls this itself after attaching the new link.
    client.Requeue();
    ASSERT_EQ(client.GetQueuedCount(), 2u);
    EXPECT_EQ(client.GetQueue()[0]->resultId, waiting);
    EXPECT_EQ(client.GetQueue()[1]->resultId, unacknowledged);
    // Three earlier acknowledgements and two new ones make 5, but the server holds 6 results: the
    // unacknowledged record reached it twice, at index 3 and again at index 5, under the same id.
    ASSERT_TRUE(Pump(*server, *link, [&] { return results.GetAcknowledged().size() == 5 && client.GetSentCount() == 0; }));
    EXPECT_EQ(results.GetResults()[4].resultId, waiting);
    EXPECT_EQ(results.GetResults()[5].resultId, unacknowledged);
    link->Close();
}

// Shows that a record leaves the sent list only by its own id, and that repeating the id does not
// take another record with it.
TEST_F(CompetitionClients, AnAcknowledgementEndsOneRecordOnce)
{
    ResultsReportingProtocolClient client(1, "k");
    // The two records have equal contents, so only their result ids tell them apart.
    client.QueueGridResults(1, 1, 1, 0);
    client.QueueGridResults(1, 1, 1, 0);
    const uint32_t id = client.GetQueue().front()->resultId;
    // Without a link nothing leaves, and the records wait at the front of the queue.
    client.Update(0.0f);
    EXPECT_EQ(client.GetQueuedCount(), 2u);
    EXPECT_EQ(client.GetSentCount(), 0u);
    // Nothing has been sent yet, so this must not add copies. Two Updates later exactly two
    // messages have gone out.
    client.Requeue();
    struct Sink : ProtocolClientMessageTransmitter {
        int sent = 0;
        bool SendMessage(MemoryOutBitBuffer&, bool encrypted) override
        {
            // Counts only enciphered messages, so a total of 2 also proves that neither record
            // left in a plain frame.
            sent += encrypted ? 1 : 0;
            return true;
        }
    } sink;
    client.SetTransmitter(&sink);
    client.Update(0.0f);
    client.Update(0.0f);
    EXPECT_EQ(sink.sent, 2);
    EXPECT_EQ(client.GetSentCount(), 2u);
    // Replies 5 and 6 both name the first record. Together they take the sent list from 2 to 1,
    // not to 0, so the second record goes on waiting for its own acknowledgement.
    for (uint32_t ack : {5u, 6u}) {
        MemoryOutBitBuffer reply;
        reply.Allocate(64);
        reply.WriteBits(ack, 8);
        reply.WriteBits(id, 32);
        Deliver(client, reply, true);
    }
    EXPECT_EQ(client.GetSentCount(), 1u);
}

// --- Competition authenticator ----------------------------------------------------------

namespace {

// Writes each answer as a line that includes the account or competition it concerns, so answers to
// different queries cannot be confused.
struct AuthenticatorRecorder : CompetitionAuthenticatorProtocolClientCallbacks {
    std::vector<std::string> seen;
    void OnUserStatus(uint32_t account, uint32_t competition, std::string name, uint8_t status, uint32_t value,
                      bool registered, bool second) override
    {
        // The two flags print as one pair, R or - for registered and S or - for the second, as in
        // "RS" or "R-".
        seen.push_back("user " + std::to_string(account) + " " + std::to_string(competition) + " " + name + " " +
                       std::to_string(status) + " " + std::to_string(value) + (registered ? " R" : " -") +
                       (second ? "S" : "-"));
    }
    void OnCompetitionNotFound(uint32_t competition) override { seen.push_back("no competition " + std::to_string(competition)); }
    void OnUserNotRegistered(uint32_t account) override { seen.push_back("unknown " + std::to_string(account)); }
    void OnUserNotInCompetition(uint32_t account, uint32_t competition) override
    {
        seen.push_back("not entered " + std::to_string(account) + " " + std::to_string(competition));
    }
    void OnServerError(uint32_t account) override { seen.push_back("error " + std::to_string(account)); }
    void OnEncryptionFailed() override { seen.push_back("encryption failed"); }
};

} // namespace

// Three links to one server: a competition it does not know, the right one with three kinds of
// account, and the right one with a wrong password.
TEST_F(CompetitionClients, TheAuthenticatorAsksForItsCompetitionAndAnswersOnlyEnciphered)
{
    options.userFolder.clear();
    StartServer();
    auto cup = MakeCompetition(8, "Cup");
    server->Competitions().AddCompetition(cup);
    onlineserver::CompetitionUser user;
    user.accountId = 501;
    user.name = "Ann";
    user.states[8] = 4;
    user.value = 77;
    user.secondFlag = true;
    server->Competitions().AddUser(user);
    // Only the account id and the states change. Account 502 is entered in competition 9 alone, so
    // a query under competition 8 finds the user but not the entry.
    user.accountId = 502;
    user.states = {{9, 1}};
    server->Competitions().AddUser(user);

    {
        // An unknown competition: reply 4, and the link closes.
        CompetitionAuthenticatorProtocolClient client(5, "cup password");
        AuthenticatorRecorder seen;
        client.SetCallbacks(&seen);
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        link.Connect(Address(*server));
        // The test never closes this link itself, so waiting for it to be dead proves that the
        // reply alone ends it.
        ASSERT_TRUE(Pump(*server, link, [&] { return link.IsDead(); }));
        EXPECT_EQ(seen.seen, std::vector<std::string>{"no competition 5"});
    }
    {
        CompetitionAuthenticatorProtocolClient client(8, "cup password");
        AuthenticatorRecorder seen;
        client.SetCallbacks(&seen);
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        link.Connect(Address(*server));
        // Stops at a plain connection on purpose, because the query refused below has to be tried
        // before the key challenge is passed.
        ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
        // Written before the challenge was answered: never sent.
        EXPECT_FALSE(client.SendUserQuery(501));
        // The block above left a connection behind it, so the newest peer is taken, not the first.
        const int peer = server->GetPeers().back();
        ASSERT_TRUE(Pump(*server, link, [&] { return server->HasPassedKeyChallenge(peer); }));
        // One account for each outcome: 501 is entered in competition 8, 502 only in another one,
        // and 503 is not known at all.
        for (uint32_t account : {501u, 502u, 503u})
            EXPECT_TRUE(client.SendUserQuery(account));
        ASSERT_TRUE(Pump(*server, link, [&] { return seen.seen.size() == 3; }));
        EXPECT_EQ(seen.seen, (std::vector<std::string>{"user 501 8 Ann 4 77 RS", "not entered 502 8", "unknown 503"}));
        size_t queries = 0;
        for (const auto& message : ProtocolMessages(*server))
            queries += message[0] == 1 ? 1 : 0;
        // Three queries and no fourth: the one refused before the challenge was not kept and sent
        // later.
        EXPECT_EQ(queries, 3u);
        link.Close();
    }
    {
        // With a key that does not match, the challenge fails and the client reports it once, with
        // no other callback before it.
        CompetitionAuthenticatorProtocolClient client(8, "wrong");
        AuthenticatorRecorder seen;
        client.SetCallbacks(&seen);
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        link.Connect(Address(*server));
        ASSERT_TRUE(Pump(*server, link, [&] { return !seen.seen.empty(); }));
        EXPECT_EQ(seen.seen, std::vector<std::string>{"encryption failed"});
        link.Close();
    }
}

TEST_F(CompetitionClients, AuthenticatorRepliesInTheWrongKindOfFrameAreIgnored)
{
    CompetitionAuthenticatorProtocolClient client(8, "pw");
    AuthenticatorRecorder seen;
    client.SetCallbacks(&seen);
    MemoryOutBitBuffer status;
    status.Allocate(1024);
    // A complete reply 2: account, name, status, value and two flags. It names no competition, so
    // the 8 in the expected line comes from the client's own constructor argument.
    status.WriteBits(2, 8);
    status.WriteBits(501, 32);
    WriteText(status, "Ann");
    status.WriteBits(1, 8);
    status.WriteBits(2, 32);
    status.WriteBits(1, 1);
    status.WriteBits(0, 1);
    // Each reply has one kind of frame in which it counts: reply 2 only enciphered and reply 4
    // only plain. Both are first delivered the wrong way round and must leave no trace.
    Deliver(client, status, false);
    MemoryOutBitBuffer none;
    none.Allocate(64);
    none.WriteBits(4, 8);
    Deliver(client, none, true);
    EXPECT_TRUE(seen.seen.empty());
    EXPECT_FALSE(client.IsFinishRequested());
    // The same bytes in the right kind of frame are now accepted, which shows that the frame, not
    // the contents, was the reason for ignoring them.
    Deliver(client, status, true);
    Deliver(client, none, false);
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"user 501 8 Ann 1 2 R-", "no competition 8"}));
    // Reply 4 also makes the client ask to finish. The check above, after the ignored delivery,
    // shows that only an accepted reply does this.
    EXPECT_TRUE(client.IsFinishRequested());
}
