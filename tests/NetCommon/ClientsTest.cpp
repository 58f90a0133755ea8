// The protocol clients driven directly: their requests are captured as they leave, and
// replies are handed to HandleMessage as the connection would.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Framework/BitBuffer.h"
#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/LobbyProtocolClient.h"

using namespace tarn;

namespace {

// Stands in for the connection. Both vectors grow by one for each accepted message, so index i of
// sent and of encrypted describe the same message.
struct Capture : ProtocolClientMessageTransmitter {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<bool> encrypted;
    bool SendMessage(MemoryOutBitBuffer& message, bool flag) override
    {
        // An overflowed message is refused before anything is recorded, so sent holds only
        // messages that fitted their buffer.
        if (message.IsOverflow())
            return false;
        const auto* data = reinterpret_cast<const uint8_t*>(message.GetData());
        // The bytes are copied because the buffer belongs to the sending client and need not
        // outlive this call.
        sent.emplace_back(data, data + message.GetSize());
        encrypted.push_back(flag);
        return true;
    }
};

// A reply built field by field and read as the connection hands it over.
class Reply {
public:
    Reply() { out_.Allocate(1 << 16); }
    // Returning the object lets a test spell a reply in wire order: first the 8-bit id, then each
    // field with its width in bits.
    Reply& Bits(uint32_t value, int count)
    {
        out_.WriteBits(value, count);
        return *this;
    }
    Reply& Text(const std::string& text)
    {
        WriteText(out_, text);
        return *this;
    }
    void To(ProtocolClient& client, bool encrypted = false)
    {
        const uint32_t bits = out_.GetSizeInBits();
        // Rounds up to whole 32-bit words. A reply of 41 bits takes (41 + 31) / 32 = 2 words, and
        // the reader below is told of (41 + 7) / 8 * 8 = 48 bits. The words live in a member, so
        // they last through HandleMessage even when the Reply is a temporary.
        words_.assign(out_.GetData(), out_.GetData() + (bits + 31) / 32);
        MemoryInBitBuffer in;
        // The frame pads a message to whole bytes; readers never rely on its length.
        in.Attach(words_.data(), (bits + 7) / 8 * 8);
        client.HandleMessage(in, 0, encrypted);
    }

private:
    MemoryOutBitBuffer out_;
    std::vector<uint32_t> words_;
};

// Turns each callback into one line of text, so a single comparison of calls checks which callback
// came, with which arguments, how often and in what order.
struct LobbyLog : LobbyProtocolClientCallbacks {
    std::vector<std::string> calls;
    // The client asks for this name when it connects, and it goes out as the body of request 0:
    // length 2, then 'B' and 'o'.
    std::string GetLoginName() override { return "Bo"; }
    void OnGameListCleared() override { calls.push_back("cleared"); }
    void OnGame(const GameInfo& game) override { calls.push_back("game " + game.name); }
    void OnGameListComplete() override { calls.push_back("complete"); }
    void OnChatRoom(uint32_t id, bool flag, const std::string& name, const std::string& password) override
    {
        // The brackets make an empty password visible as "[]", and the flag prints as 0 or 1.
        calls.push_back("room " + std::to_string(id) + " " + std::to_string(flag) + " " + name + " [" + password + "]");
    }
    void OnOwnUserId(uint32_t id) override { calls.push_back("own " + std::to_string(id)); }
    void OnUsersCleared() override { calls.push_back("users cleared"); }
    void OnUserAdded(uint32_t id, const std::string& name) override { calls.push_back("added " + std::to_string(id) + " " + name); }
    void OnUserRemoved(uint32_t id) override { calls.push_back("removed " + std::to_string(id)); }
    void OnChatRoomFull(uint32_t id) override { calls.push_back("full " + std::to_string(id)); }
    void OnChatRoomMissing() override { calls.push_back("missing"); }
    void OnChatLine(int kind, uint32_t id, const std::string& text) override
    {
        // The kind separates the two replies that end here: reply 8 arrives as kind 0 with the
        // sender's id, reply 9 as kind 1 with id 0, since it carries no id of its own.
        calls.push_back("line " + std::to_string(kind) + " " + std::to_string(id) + " " + text);
    }
    void OnPrivateMessage(uint32_t id, const std::string& text) override
    {
        calls.push_back("private " + std::to_string(id) + " " + text);
    }
    void OnPrivateChatFailed(uint32_t id) override { calls.push_back("offline " + std::to_string(id)); }
};

} // namespace

// A table of replies goes through one client. Ids 7 to 20 must each cause exactly one callback; 6
// and 21 lie just outside that range and must cause none.
TEST(LobbyClient, EachReplyReachesItsCallbackWithItsFieldsAndOthersAreIgnored)
{
    LobbyProtocolClient client;
    LobbyLog log;
    client.SetCallbacks(&log);
    GameInfo game;
    game.name = "Dusk";
    MemoryOutBitBuffer gameBits;
    gameBits.Allocate(4096);
    // The id is written in front of the game here, so this buffer already holds the complete reply
    // 19, laid out by GameInfo's own Write. A lambda in the table refers to it, so it has to stay
    // alive until the loop has run.
    gameBits.WriteBits(19, 8);
    game.Write(gameBits);

    struct Case {
        std::function<void(Reply&)> build;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {[](Reply& r) { r.Bits(7, 8).Bits(41, 32); }, "own 41"},
        {[](Reply& r) { r.Bits(8, 8).Bits(3, 32).Text("hi all"); }, "line 0 3 hi all"},
        {[](Reply& r) { r.Bits(9, 8).Text("Welcome"); }, "line 1 0 Welcome"},
        {[](Reply& r) { r.Bits(10, 8).Bits(4, 32).Text("psst"); }, "private 4 psst"},
        {[](Reply& r) { r.Bits(11, 8).Bits(5, 32); }, "offline 5"},
        {[](Reply& r) { r.Bits(12, 8); }, "users cleared"},
        {[](Reply& r) { r.Bits(13, 8).Bits(6, 32).Text("Cy"); }, "added 6 Cy"},
        {[](Reply& r) { r.Bits(14, 8).Bits(6, 32); }, "removed 6"},
        {[](Reply& r) { r.Bits(15, 8).Bits(2, 32).Text("Open").Text("").Bits(0, 1); }, "room 2 0 Open []"},
        {[](Reply& r) { r.Bits(15, 8).Bits(3, 32).Text("Club").Text("*").Bits(1, 1); }, "room 3 1 Club [*]"},
        {[](Reply& r) { r.Bits(16, 8).Bits(3, 32); }, "full 3"},
        {[](Reply& r) { r.Bits(17, 8); }, "missing"},
        {[](Reply& r) { r.Bits(18, 8); }, "cleared"},
        {[&](Reply& r) {
             const auto* bytes = reinterpret_cast<const uint8_t*>(gameBits.GetData());
             // Rewrites the finished message byte by byte. Starting at bit 0 with 8 bits at a time
             // keeps the stream as it was, whatever the field widths inside it.
             for (uint64_t i = 0; i < gameBits.GetSize(); ++i)
                 r.Bits(bytes[i], 8);
         },
         "game Dusk"},
        {[](Reply& r) { r.Bits(20, 8); }, "complete"},
        {[](Reply& r) { r.Bits(21, 8).Bits(1, 32); }, ""},
        {[](Reply& r) { r.Bits(6, 8).Bits(1, 32); }, ""},
    };
    for (const Case& c : cases) {
        // Without clearing, the calls of earlier cases would stay in the list and the one-element
        // comparison below would fail.
        log.calls.clear();
        Reply reply;
        c.build(reply);
        reply.To(client);
        // An empty expectation means no callback at all. Otherwise the list must hold just that
        // one line, so a reply that fired two callbacks would fail too.
        if (c.expected.empty())
            EXPECT_TRUE(log.calls.empty());
        else
            EXPECT_EQ(log.calls, std::vector<std::string>{c.expected});
    }
}

TEST(LobbyClient, RequestsCarryTheirFields)
{
    LobbyProtocolClient client;
    LobbyLog log;
    client.SetCallbacks(&log);
    Capture capture;
    client.SetTransmitter(&capture);
    // Connecting makes the client send its login request by itself, which is why four messages are
    // counted after three explicit sends. Callbacks and transmitter must be set by now, for the
    // name and the way out.
    client.OnConnected();
    ASSERT_TRUE(client.SendJoinChannel(9, "pw"));
    // The four bytes of this id differ, so the expected 1, 2, 3, 4 shows that 32-bit numbers
    // travel with the high byte first.
    ASSERT_TRUE(client.SendPrivateChat(0x01020304, "x"));
    const std::string longName(120, 'n');
    ASSERT_TRUE(client.SendCreateChannel(longName, std::string(120, 'p'), std::string(120, 'f')));
    ASSERT_EQ(capture.sent.size(), 4u);
    EXPECT_EQ(capture.sent[0], (std::vector<uint8_t>{0, 2, 'B', 'o'}));
    EXPECT_EQ(capture.sent[1], (std::vector<uint8_t>{4, 0, 0, 0, 9, 2, 'p', 'w'}));
    EXPECT_EQ(capture.sent[2], (std::vector<uint8_t>{2, 1, 2, 3, 4, 1, 'x'}));
    // One id byte and three texts of one length byte plus 120 characters: 1 + 3 * 121 = 364 bytes,
    // so none of the long texts was cut.
    EXPECT_EQ(capture.sent[3].size(), 1u + 3 * 121u);
}

// The first constructor argument decides what is sent on connecting: with 0 the client sends
// message 0, and with 77 it sends message 2 and that number. The second argument comes back as the
// encryption key.
TEST(GameServerClient, RegistersOrAnnouncesItsCompetitionAndAnswersInKind)
{
    struct Host : GameServerProtocolClientCallbacks {
        GameInfo GetHostedGame() override
        {
            GameInfo game;
            game.track = "Ring";
            game.players = 4;
            game.carFilter.assign(255, 7); // far more than an ordinary message holds
            return game;
        }
        void OnNotice() override {}
        void OnEncryptionFailed() override {}
    } host;

    GameServerProtocolClient ordinary(0, "");
    ordinary.SetCallbacks(&host);
    Capture plain;
    ordinary.SetTransmitter(&plain);
    ordinary.OnConnected();
    ASSERT_EQ(plain.sent.size(), 1u);
    EXPECT_EQ(plain.sent[0][0], 0);
    EXPECT_FALSE(plain.encrypted[0]);
    std::vector<uint8_t> key;
    ordinary.GetEncryptionKey(key);
    EXPECT_TRUE(key.empty());

    GameServerProtocolClient competition(77, "pass");
    competition.SetCallbacks(&host);
    Capture capture;
    competition.SetTransmitter(&capture);
    competition.OnConnected();
    ASSERT_EQ(capture.sent.size(), 1u);
    EXPECT_EQ(capture.sent[0], (std::vector<uint8_t>{2, 0, 0, 0, 77}));
    competition.GetEncryptionKey(key);
    EXPECT_EQ(std::string(key.begin(), key.end()), "pass");

    // Both lists are cleared together so that their indices keep matching, and the announcement of
    // 77 no longer counts.
    capture.sent.clear();
    capture.encrypted.clear();
    // Four replies bring three answers. Reply 4 is answered with message 1 in the same kind of
    // frame it came in; reply 5 is answered with message 0 once, enciphered, so its plain form
    // gets nothing.
    Reply().Bits(4, 8).To(competition, false);
    Reply().Bits(4, 8).To(competition, true);
    Reply().Bits(5, 8).To(competition, false);
    Reply().Bits(5, 8).To(competition, true);
    ASSERT_EQ(capture.sent.size(), 3u);
    EXPECT_EQ(capture.sent[0][0], 1);
    EXPECT_FALSE(capture.encrypted[0]);
    EXPECT_EQ(capture.sent[1][0], 1);
    EXPECT_TRUE(capture.encrypted[1]);
    EXPECT_EQ(capture.sent[2][0], 0);
    EXPECT_TRUE(capture.encrypted[2]);
    // The bound follows the 255 entries of the car filter: the hosted game must go out although it
    // is larger than an ordinary message.
    EXPECT_GT(capture.sent[2].size(), 255u);
}

namespace {

// Plays the owner of the files: it accepts each transfer, supplies upload bytes and logs the
// events that the tests compare. The empty overrides are events whose arrival is not checked.
struct TransferLog : FileTransferProtocolClientCallbacks {
    std::vector<std::string> calls;
    // Makes two full chunks of 1024 and a last one of 452, so the short final chunk is covered.
    uint32_t uploadSize = 2500;
    std::vector<std::tuple<std::string, float, int32_t>> entries;
    void OnListEntry(const std::string& name, const std::string&, uint32_t, float rating, int32_t votes) override
    {
        entries.emplace_back(name, rating, votes);
    }
    bool OnUploadStarted(FileTransfer& transfer) override
    {
        // The client relies on these fields being filled in before the return: the size is what it
        // announces in request 4 and what it cuts into chunks.
        transfer.fileOpen = 1;
        transfer.size = uploadSize;
        return true;
    }
    uint8_t ReadUploadByte(FileTransfer&) override { return 0xAB; }
    void OnUploadCompleted(FileTransfer&) override { calls.push_back("uploaded"); }
    void OnUploadFailed(FileTransfer&) override { calls.push_back("upload failed"); }
    bool OnDownloadStarted(FileTransfer&) override
    {
        calls.push_back("download started");
        return true;
    }
    void WriteDownloadByte(uint8_t) override {}
    void OnDownloadCompleted(FileTransfer&) override { calls.push_back("downloaded"); }
    void OnDownloadFailed(FileTransfer&) override {}
    void OnVoteAccepted() override {}
    void OnReady() override {}
    void OnQueued() override { calls.push_back("queued"); }
    void OnServerError() override {}
    void OnNotice(int) override {}
    void OnTransferError(int id) override { calls.push_back("error " + std::to_string(id)); }
    void OnConnectionClosed() override {}
};

} // namespace

// One transfer runs at a time. The first request leaves at once, the next two wait in the queue,
// and each finishing reply followed by an Update lets the next one start, in the order they were
// asked for.
TEST(FileTransferClient, AnUploadGoesOutInChunksAndAQueuedDownloadFollows)
{
    FileTransferProtocolClient client;
    TransferLog log;
    client.SetCallbacks(&log);
    Capture capture;
    client.SetTransmitter(&capture);
    ASSERT_TRUE(client.SendRequest2("a.svm", "", "t", "four"));
    ASSERT_TRUE(client.SendRequest3("b.svm", "x", "third"));
    ASSERT_TRUE(client.SendRequest2("c.svm", "y", "t3", "ignored"));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"queued", "queued"}));
    // Reply 8 gives the upload its number, 5, and the chunk size. Request 4 returns the number
    // with the file size: 2500 = 9 * 256 + 196, hence 0x09, 0xC4.
    Reply().Bits(8, 8).Bits(5, 32).Bits(1024, 32).To(client);
    for (int frame = 0; frame < 5; ++frame)
        client.Update(0.016f);
    // Request 2, request 4, then the chunks of 1024, 1024 and 452 bytes, one per frame.
    ASSERT_EQ(capture.sent.size(), 5u);
    EXPECT_EQ(capture.sent[1], (std::vector<uint8_t>{4, 0, 0, 0, 5, 0, 0, 0x09, 0xC4}));
    const size_t chunkBytes[] = {1024, 1024, 452};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(capture.sent[2 + i][0], 26);
        // Each chunk message has five bytes in front of the data, the id 26 among them, so the
        // last one is 5 + 452 = 457 bytes long.
        EXPECT_EQ(capture.sent[2 + i].size(), 5 + chunkBytes[i]);
    }
    // Sending the last chunk does not end the upload. The transfer stays current until reply 17,
    // so the pointer is still valid here.
    EXPECT_EQ(client.GetCurrentTransfer()->lastChunkSent, 1);
    Reply().Bits(17, 8).To(client);
    client.Update(0.016f);
    // The queued download starts as a download, with the empty third text of a restart.
    ASSERT_EQ(capture.sent.size(), 6u);
    EXPECT_EQ(capture.sent[5], (std::vector<uint8_t>{3, 5, 'b', '.', 's', 'v', 'm', 1, 'x', 0}));
    Reply().Bits(19, 8).To(client);
    client.Update(0.016f);
    // The queued upload starts with an empty fourth text.
    ASSERT_EQ(capture.sent.size(), 7u);
    // The text "ignored" given with the request is gone: only the name and the next two texts
    // survive waiting in the queue, and the final 0 is the length of an empty text.
    EXPECT_EQ(capture.sent[6], (std::vector<uint8_t>{2, 5, 'c', '.', 's', 'v', 'm', 1, 'y', 2, 't', '3', 0}));
}

TEST(FileTransferClient, RefusalsDropTheTransferAndUnknownRepliesFinish)
{
    // Each id gets a new client with a transfer under way, because a refusal leaves nothing for
    // the next id to act on.
    for (uint32_t id = 11; id <= 16; ++id) {
        FileTransferProtocolClient client;
        TransferLog log;
        client.SetCallbacks(&log);
        Capture capture;
        client.SetTransmitter(&capture);
        client.SendRequest3("a", "", "");
        Reply().Bits(id, 8).To(client);
        EXPECT_EQ(client.GetCurrentTransfer(), nullptr);
        EXPECT_EQ(log.calls, std::vector<std::string>{"error " + std::to_string(id)});
        // A refusal ends only the transfer. The client itself goes on, unlike after the unknown
        // ids below.
        EXPECT_FALSE(client.IsFinishRequested());
    }
    for (uint32_t id : {5u, 27u, 255u}) {
        FileTransferProtocolClient client;
        Reply().Bits(id, 8).To(client);
        EXPECT_TRUE(client.IsFinishRequested()) << id;
    }
    // Unsafe names send and queue nothing.
    FileTransferProtocolClient client;
    Capture capture;
    client.SetTransmitter(&capture);
    // The four names cover a step to the parent folder, a folder separator, no name at all, and a
    // drive with a backslash.
    for (const char* name : {"../x", "a/b", "", "c:\\x"}) {
        EXPECT_FALSE(client.SendRequest2(name, "", "", ""));
        EXPECT_FALSE(client.SendRequest3(name, "", ""));
    }
    EXPECT_TRUE(capture.sent.empty());
    // Had a name been accepted, the first would be sent and later ones queued behind it, so both
    // places are checked.
    EXPECT_EQ(client.GetQueueLength(), 0u);
}

TEST(FileTransferClient, ListingsReadRatingsOnlyWhenAskedAndStopWhereTheReplyEnds)
{
    FileTransferProtocolClient client;
    TransferLog log;
    client.SetCallbacks(&log);
    Capture capture;
    client.SetTransmitter(&capture);
    // The third argument asks for ratings. The reply has no mark saying whether they are present,
    // so the client must remember what it last asked for to read the entries correctly.
    client.SendRequest1("f", 0, true, "");
    const float rating = 3.75f;
    uint32_t bits;
    // Copies the float's bits unchanged into an integer for WriteBits. 3.75 has an exact binary
    // form, so the test can compare for equality.
    std::memcpy(&bits, &rating, sizeof bits);
    Reply().Bits(21, 8).Bits(1, 32).Text("one").Text("d").Bits(9, 32).Bits(bits, 32).Bits(12, 32).To(client);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(std::get<1>(log.entries[0]), 3.75f);
    EXPECT_EQ(std::get<2>(log.entries[0]), 12);

    log.entries.clear();
    client.SendRequest1("f", 0, false, "");
    // A count of 4294967295 with two entries behind it.
    Reply().Bits(21, 8).Bits(0xFFFFFFFFu, 32).Text("a").Text("").Bits(1, 32).Text("b").Text("").Bits(2, 32).To(client);
    // The count is not taken at its word: reading stops where the data ends, and the two whole
    // entries are still reported, with -1 for the rating and votes that were not asked for.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(std::get<1>(log.entries[1]), -1.0f);
    EXPECT_EQ(std::get<2>(log.entries[1]), -1);
}

// Tries the sizes just outside the usable range and the largest number. A chunk of 0 bytes would
// never get through the file, and one above kMaxChunkBytes would not fit a frame.
TEST(FileTransferClient, AnUploadChunkSizeThatNoFrameCanCarryAbandonsTheUpload)
{
    for (uint32_t chunk : {0u, FileTransferProtocolClient::kMaxChunkBytes + 1, 0xFFFFFFFFu}) {
        FileTransferProtocolClient client;
        TransferLog log;
        client.SetCallbacks(&log);
        Capture capture;
        client.SetTransmitter(&capture);
        client.SendRequest2("a", "", "", "");
        Reply().Bits(8, 8).Bits(3, 32).Bits(chunk, 32).To(client);
        EXPECT_EQ(client.GetCurrentTransfer(), nullptr);
        // Only the upload request and the abandonment went out, the latter as request 6 with
        // upload number 3. No Update is called, so the client decides while it handles the reply,
        // and request 4 is never sent.
        ASSERT_EQ(capture.sent.size(), 2u);
        EXPECT_EQ(capture.sent[1], (std::vector<uint8_t>{6, 0, 0, 0, 3}));
        EXPECT_EQ(log.calls, std::vector<std::string>{"upload failed"});
    }
}
