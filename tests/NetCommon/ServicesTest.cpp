/*
 * Runs the client's login, message-of-the-day, game server and file transfer protocols against the
 * project's server in the same process. A test adjusts the options, starts the server, ties a
 * protocol client to a ClientConnection and pumps both sides until a recorder shows the expected
 * callback. The options are read when the server is built, so they must be set before StartServer.
 * With the server's user folder cleared, no login starts by itself, and a test can script one byte
 * by byte or see what is refused without it. The last tests measure the limits on queued bytes,
 * folders and upload size.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/MOTDProtocolClient.h"
#include "OnlineTestSupport.h"
#include "Platform/Content/Identity.h"
#include "support/TestFolder.h"

using namespace tarn;
using namespace online_test;
namespace content = plat::content;

namespace {

// Puts the three possible outcomes into one list, so a test can check their order as well. The
// "text:" prefix keeps an empty message apart from the other outcomes.
struct MotdRecorder : MOTDProtocolClientCallbacks {
    std::vector<std::string> seen;
    void OnMessageText(const std::string& text) override { seen.push_back("text:" + text); }
    void OnMessageNotInLanguage() override { seen.push_back("language"); }
    void OnMessageError() override { seen.push_back("error"); }
};

// Stands in for the files on the client's side: uploads are read from one vector and downloads
// written to another. The counters only ever grow, so a test that reuses a recorder compares with
// the values from before.
struct FileRecorder : FileTransferProtocolClientCallbacks {
    std::vector<uint8_t> upload;
    size_t uploadAt = 0;
    std::vector<uint8_t> downloaded;
    int ready = 0;
    int queued = 0;
    int uploaded = 0;
    int downloadsDone = 0;
    int closed = 0;
    int serverErrors = 0;
    std::vector<int> errors;
    std::vector<std::tuple<std::string, float, int32_t>> entries;
    void OnListEntry(const std::string& name, const std::string&, uint32_t, float rating, int32_t votes) override
    {
        entries.emplace_back(name, rating, votes);
    }
    // The size given here decides how many bytes are asked for, and ReadUploadByte relies on it,
    // since it steps through the vector without a check of its own. The position goes back to 0,
    // so one recorder can serve several uploads.
    bool OnUploadStarted(FileTransfer& transfer) override
    {
        transfer.fileOpen = 1;
        transfer.size = static_cast<uint32_t>(upload.size());
        uploadAt = 0;
        return true;
    }
    uint8_t ReadUploadByte(FileTransfer&) override { return upload[uploadAt++]; }
    void OnUploadCompleted(FileTransfer&) override { ++uploaded; }
    void OnUploadFailed(FileTransfer&) override {}
    // Accepts every download. ADownloadTheCallbacksRefuseIsAbandonedAtTheServer overrides this to
    // refuse one.
    bool OnDownloadStarted(FileTransfer&) override { return true; }
    void WriteDownloadByte(uint8_t byte) override { downloaded.push_back(byte); }
    void OnDownloadCompleted(FileTransfer&) override { ++downloadsDone; }
    void OnDownloadFailed(FileTransfer&) override {}
    void OnVoteAccepted() override {}
    void OnReady() override { ++ready; }
    void OnQueued() override { ++queued; }
    void OnServerError() override { ++serverErrors; }
    void OnNotice(int) override {}
    void OnTransferError(int id) override { errors.push_back(id); }
    void OnConnectionClosed() override { ++closed; }
};

// Adds a file store and a protocol key to the options that the base class prepares. Both are in
// place before a test calls StartServer.
class Services : public ServerTest {
protected:
    void SetUp() override
    {
        // Comes first, because it makes the fresh folder that the store's path is built from.
        ServerTest::SetUp();
        std::filesystem::create_directories(folder / "store");
        options.storeFolder = (folder / "store").string();
        // The game server test passes its key challenge with this same text and fails it with
        // another.
        options.protocolKeys[1] = "secret";
    }
};

} // namespace

// The whole login without scripting: the server has its user folder, and StartServer gives the
// client an identity of its own.
TEST_F(Services, TheLoginIsApprovedAndCarriesTheAccountId)
{
    StartServer();
    FileTransferProtocolClient client;
    FileRecorder files;
    client.SetCallbacks(&files);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    RecordingCallbacks seen;
    link.SetCallbacks(&seen);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsAuthenticated(); }));
    EXPECT_EQ(seen.authenticating, 1);
    // The file client reports that it is ready once the login is through. Other tests wait for
    // this count instead of asking the connection.
    EXPECT_EQ(files.ready, 1);
    ASSERT_NE(content::SteamUser(), nullptr);
    // The connection keeps the low 32 bits of the user id.
    EXPECT_EQ(link.GetAccountId(), static_cast<uint32_t>(content::SteamUser()->GetUserId()));
    EXPECT_TRUE(server->IsLoginApproved(server->GetPeers().front()));
    // Leaving the Protocol state shuts the library down that the login started.
    link.Close();
    // The pointer was set while the link was authenticated, so the null here comes from the Close
    // above.
    EXPECT_EQ(content::SteamUser(), nullptr);
}

// The test plays the server's part of the login by hand, once for each verdict, and checks which
// kind and reason reach the callbacks.
TEST_F(Services, LoginFailuresReportTheirKindAndEndTheConnection)
{
    options.userFolder.clear(); // scripted by hand
    struct Case {
        std::vector<uint8_t> failure;
        int kind;
        uint32_t reason;
    };
    // After the id 15 comes the outcome. Outcome 1 brings a 32-bit reason, high byte first, so 0,
    // 0, 0, 6 is reason 6 and is reported as kind 0. Outcomes 0 and 2 carry no reason and are
    // reported as kinds 2 and 4; the recorder then still holds its initial 0xFFFFFFFF.
    const Case cases[] = {{{15, 1, 0, 0, 0, 6}, 0, 6}, {{15, 0}, 2, 0xFFFFFFFFu}, {{15, 2}, 4, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        StartServer();
        LobbyProtocolClient client;
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        RecordingCallbacks seen;
        link.SetCallbacks(&seen);
        link.Connect(Address(*server));
        ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
        const int peer = server->GetPeers().front();
        // A login start with a short key, then the verdict.
        server->SendRaw(peer, {13, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0x40, 0xAA}, false);
        // The verdict may be sent only after the client has taken up the login, so the test waits
        // for that callback first.
        ASSERT_TRUE(Pump(*server, link, [&] { return seen.authenticating == 1; }));
        server->SendRaw(peer, c.failure, false);
        ASSERT_TRUE(Pump(*server, link, [&] { return link.IsDead(); }));
        EXPECT_EQ(seen.authKinds, std::vector<int>{c.kind});
        EXPECT_EQ(seen.denyReason, c.reason);
        // Every case starts a new server and sets the client's identity again, so nothing of the
        // last login may be left over.
        server.reset();
        content::ResetIdentity();
    }
}

// 1023 is the largest length that 10 bits can hold. The key itself has to arrive whole, while the
// ticket built from it becomes too long to be announced.
TEST_F(Services, ALoginStartCarriesAKeyOf1023BytesAndATicketTooLongIsRefused)
{
    options.userFolder.clear();
    StartServer();
    LobbyProtocolClient client;
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    // Notes the key the connection holds when the failure is reported.
    struct KeyWatch : RecordingCallbacks {
        const ClientConnection* link = nullptr;
        std::vector<uint8_t> key;
        void OnAuthenticationFailed(int kind, const uint32_t* reason, const char* text) override
        {
            // The key is copied inside the callback because the connection frees it right after,
            // when it leaves the state. The base version still records the failure.
            key = link->GetServerKey();
            RecordingCallbacks::OnAuthenticationFailed(kind, reason, text);
        }
    } seen;
    // The recorder is declared after the link and needs its address, so the two are tied together
    // here, before connecting.
    seen.link = &link;
    link.SetCallbacks(&seen);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
    MemoryOutBitBuffer start;
    // Room for 8 + 32 + 32 + 10 bits of header and 1023 key bytes of 8 bits, 8266 bits in all.
    start.Allocate(10000);
    start.WriteBits(13, 8);
    start.WriteBits(0, 32);
    start.WriteBits(5, 32);
    start.WriteBits(1023, 10);
    std::vector<uint8_t> key;
    for (int i = 0; i < 1023; ++i) {
        // Only the low byte is kept: i = 20 gives 260 and so 4. As 13 is odd, 256 bytes in a row
        // are all different, and a shifted or repeated piece would show.
        key.push_back(static_cast<uint8_t>(i * 13));
        start.WriteBits(key.back(), 8);
    }
    server->SendRaw(server->GetPeers().front(), Bytes(start), false);
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsDead(); }));
    EXPECT_EQ(seen.key, key);
    EXPECT_TRUE(link.GetServerKey().empty()); // freed on leaving the Protocol state
    EXPECT_EQ(seen.authenticating, 1);
    // The ticket holds the signature and the whole key: more than 10 bits can announce,
    // so it is refused instead of being announced with a wrong length.
    EXPECT_EQ(seen.authKinds, std::vector<int>{1});
    EXPECT_EQ(seen.apiText, "Steam ticket too long");
    // The library that the login started is shut down after a failure too, not only after Close.
    EXPECT_EQ(content::SteamUser(), nullptr);
}

// The client has sent its tickets and hears nothing more. The time is passed in through Update, so
// the test does not wait for it.
TEST_F(Services, TicketsWithoutAVerdictFailAfterTwoMinutes)
{
    options.userFolder.clear();
    StartServer();
    LobbyProtocolClient client;
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    RecordingCallbacks seen;
    link.SetCallbacks(&seen);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
    // The message has an id of 8 bits, two numbers of 32 bits and a key length of 10 bits, and the
    // key follows without alignment. The bytes 0, 0x40 begin with the ten bits 0000000001, so the
    // length is 1. The key byte is made of the last six bits of 0x40 and the first two of 0xAA,
    // which gives 2.
    server->SendRaw(server->GetPeers().front(), {13, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0x40, 0xAA}, false);
    // The tickets arrive at the server, which says nothing.
    ASSERT_TRUE(Pump(*server, link, [&] {
        // The whole history is searched, because the greeting messages of the connection come
        // before the tickets.
        for (const auto& packet : server->GetReceived())
            if (packet.payload[0] == ClientConnection::kIdLoginTickets)
                return true;
        return false;
    }));
    // Pump steps the connection with a time of 0, so the wait has not been used up yet: 119
    // seconds are still under the limit, and the next 1.5 take it to 120.5.
    link.Update(119.0f);
    EXPECT_FALSE(link.IsDead());
    EXPECT_TRUE(seen.authKinds.empty());
    link.Update(1.5f);
    EXPECT_TRUE(link.IsDead());
    // Reported with the same kind as the verdict with outcome 0 in
    // LoginFailuresReportTheirKindAndEndTheConnection.
    EXPECT_EQ(seen.authKinds, std::vector<int>{2});
    EXPECT_EQ(seen.lost, 1);
}

// No login is needed to ask for a message. The three requests cover a message that is there, one
// in another language and a number that does not exist.
TEST_F(Services, TheMessageOfTheDayIsAskedByNumberAndLanguage)
{
    options.userFolder.clear();
    StartServer();
    // The text is empty on purpose: it must still be reported as a text and not as an error.
    server->AddMessageOfTheDay(7, 2, "");
    MOTDProtocolClient client;
    MotdRecorder seen;
    client.SetCallbacks(&seen);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
    client.RequestMessage(7, 2);
    client.RequestMessage(7, 3);
    client.RequestMessage(8, 2);
    ASSERT_TRUE(Pump(*server, link, [&] { return seen.seen.size() == 3; }));
    EXPECT_EQ(seen.seen, (std::vector<std::string>{"text:", "language", "error"}));
    const auto request = ProtocolMessages(*server).at(0);
    // Id 0, the number 7 in 32 bits with the high byte first, then the language 2. Only these
    // first six bytes are compared.
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 6), (std::vector<uint8_t>{0, 0, 0, 0, 7, 2}));
    // A reply id 4 changes nothing.
    MemoryOutBitBuffer four;
    four.Allocate(64);
    four.WriteBits(4, 8);
    server->SendProtocolMessage(server->GetPeers().front(), four, false);
    // Nothing is expected to happen, so there is no condition to wait for; twenty rounds give the
    // reply time to arrive and be handled.
    for (int i = 0; i < 20; ++i) {
        server->Poll();
        link.Update(0.0f);
    }
    EXPECT_EQ(seen.seen.size(), 3u);
    EXPECT_TRUE(link.IsConnected());
}

// Two clients log on to the same server, one with its key and one with another, and only the first
// goes on to exchange encrypted messages.
TEST_F(Services, TheGameServerRegistersAndAnswersStatusAndKeyChallenges)
{
    options.userFolder.clear();
    StartServer();
    // Supplies the hosted game whenever the client needs it and counts failed key challenges. One
    // object serves both passes, and the count reaches 1 in the second.
    struct Host : GameServerProtocolClientCallbacks {
        int failures = 0;
        GameInfo GetHostedGame() override
        {
            GameInfo game;
            game.name = "Hosted";
            game.track = "Ring";
            game.players = 2;
            return game;
        }
        void OnNotice() override {}
        void OnEncryptionFailed() override { ++failures; }
    } host;
    for (const std::string key : {"secret", "wrong"}) {
        GameServerProtocolClient client(5, key);
        client.SetCallbacks(&host);
        ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
        link.Connect(Address(*server));
        ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
        // The newest peer is the last in the list, which matters in the second pass, when the link
        // of the first has only just been closed.
        const int peer = server->GetPeers().back();
        server->SendKeyChallenge(peer);
        if (key == "secret") {
            ASSERT_TRUE(Pump(*server, link, [&] { return server->HasPassedKeyChallenge(peer); }));
            // Drops what came before, so that the messages at positions 0 and 1 below are the
            // replies to the three requests.
            server->ClearReceived();
            MemoryOutBitBuffer request;
            request.Allocate(64);
            request.WriteBits(4, 8);
            server->SendProtocolMessage(peer, request, true);
            // The same message is sent once plain and once encrypted. The plain one is expected to
            // draw no reply, which leaves two replies for three messages.
            MemoryOutBitBuffer plainFive;
            plainFive.Allocate(64);
            plainFive.WriteBits(5, 8);
            server->SendProtocolMessage(peer, plainFive, false);
            MemoryOutBitBuffer five;
            five.Allocate(64);
            five.WriteBits(5, 8);
            server->SendProtocolMessage(peer, five, true);
            ASSERT_TRUE(Pump(*server, link, [&] { return ProtocolMessages(*server).size() == 2; }));
            bool encrypted = false;
            const auto messages = ProtocolMessages(*server, &encrypted);
            // The encrypted 4 is answered with message 1 and the encrypted 5 with message 0, in
            // the order in which they were sent.
            EXPECT_EQ(messages[0][0], 1);
            EXPECT_EQ(messages[1][0], 0);
            EXPECT_TRUE(server->GetReceived()[0].encrypted);
            EXPECT_TRUE(server->GetReceived()[1].encrypted);
        } else {
            ASSERT_TRUE(Pump(*server, link, [&] { return host.failures == 1; }));
            // A failed challenge is only reported; the link itself stays up.
            EXPECT_TRUE(link.IsConnected());
        }
        link.Close();
    }
}

// Goes through the shared FileTransferConnection: an upload, a download of the same file, a
// listing, and at last the loss of the server.
TEST_F(Services, FilesMoveBothWaysInChunksAndUnsafeNamesAreRefused)
{
    StartServer();
    FileTransferConnection& connection = FileTransferConnection::Instance();
    FileRecorder files;
    // A pattern in which neighbouring bytes differ, so chunks that were swapped or shifted would
    // not compare equal.
    for (int i = 0; i < 2500; ++i)
        files.upload.push_back(static_cast<uint8_t>(i * 31 + 7));
    connection.SetCallbacks(&files);
    connection.Connect(Address(*server));
    // The shared object has an Update of its own and is not a ClientConnection, so the Pump of the
    // test support does not fit, and the loop is written out.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        server->Poll();
        connection.Update(0.0f);
        return files.ready == 1;
    }, 5000));
    // The client itself refuses these names: the call returns false and no transfer is begun.
    EXPECT_FALSE(connection.Upload("../x", "", "", ""));
    EXPECT_FALSE(connection.Download("a/b", "", ""));
    EXPECT_EQ(connection.GetClient().GetCurrentTransfer(), nullptr);

    connection.RequestFolder("\\Cars\\My Car\\");
    // The server has not been polled since RequestFolder, so that request is still on its way and
    // becomes the first message of the cleared history.
    server->ClearReceived();
    ASSERT_TRUE(connection.Upload("setup.svm", "\\Cars\\My Car\\", "fast one", "x"));
    // A download asked meanwhile waits for the upload.
    ASSERT_TRUE(connection.Download("setup.svm", "Cars/My_Car", "third"));
    EXPECT_EQ(files.queued, 1);
    ASSERT_TRUE(testing_support::WaitFor([&] {
        server->Poll();
        connection.Update(0.0f);
        return files.downloadsDone == 1;
    }, 5000));
    EXPECT_EQ(files.uploaded, 1);
    // The download waited for the upload, so what comes back is the file that was stored a moment
    // before.
    EXPECT_EQ(files.downloaded, files.upload);
    // The folder asked for as "My Car" is found in the store as "My_Car".
    std::ifstream stored(folder / "store" / "Cars" / "My_Car" / "setup.svm", std::ios::binary);
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()), files.upload);
    // The chunks: 1024, 1024 and 452 bytes, each in a frame of its own.
    std::vector<size_t> chunks;
    // Picks out the messages with id 26, which carry the pieces of the file.
    for (const auto& message : ProtocolMessages(*server))
        if (message[0] == 26)
            chunks.push_back(message.size());
    // 2500 = 1024 + 1024 + 452.
    ASSERT_EQ(chunks.size(), 3u);
    // Five bytes stand in front of the data. The sizes are lower bounds because a message may be
    // longer than its content; the upper bound on the last one shows that it was not filled up to
    // a whole chunk.
    EXPECT_GE(chunks[0], 5u + 1024u);
    EXPECT_GE(chunks[2], 5u + 452u);
    EXPECT_LT(chunks[2], 5u + 1024u);
    // The folder request went out normalised: id 0, then the text "Cars/My_Car".
    const auto first = ProtocolMessages(*server).at(0);
    // The length 2 has to be given, or the text would end at its leading zero byte. 0x0B is 11,
    // the length of "Cars/My_Car", so the compared part is 1 + 1 + 11 = 13 bytes.
    const std::string expected = std::string("\0\x0B", 2) + "Cars/My_Car";
    EXPECT_EQ(std::string(first.begin(), first.begin() + 13), expected);

    // The folder is written with a space here, and the listing still finds the file stored under
    // "My_Car".
    connection.RequestListing("Cars/My Car", 0, false, "");
    ASSERT_TRUE(testing_support::WaitFor([&] {
        server->Poll();
        connection.Update(0.0f);
        return !files.entries.empty();
    }, 5000));
    EXPECT_EQ(std::get<0>(files.entries[0]), "setup.svm");
    // Nobody has voted for the file, and the listing shows that as -1 for both the rating and the
    // number of votes.
    EXPECT_EQ(std::get<1>(files.entries[0]), -1.0f);
    EXPECT_EQ(std::get<2>(files.entries[0]), -1);

    // Losing the connection drops everything and is reported once.
    connection.Download("setup.svm", "Cars/My_Car", "");
    server.reset();
    ASSERT_TRUE(testing_support::WaitFor([&] {
        connection.Update(0.0f);
        return files.closed == 1;
    }, 5000));
    // Further updates on the dead connection must not report the loss again.
    for (int i = 0; i < 5; ++i)
        connection.Update(0.0f);
    EXPECT_EQ(files.closed, 1);
    EXPECT_EQ(connection.GetClient().GetCurrentTransfer(), nullptr);
    // The shared connection would outlive this test and still hold the address of the local
    // recorder, so it is destroyed while the recorder exists.
    FileTransferConnection::DestroyInstance();
}

namespace {

// A client of its own on an identity of its own; each folder is another account.
struct Uploader {
    FileTransferProtocolClient client;
    FileRecorder files;
    // Built with the address of the client above. Members are made in the order of their
    // declaration and destroyed in reverse, so the client is there for as long as the link.
    ClientConnection link{&client, 0, ClientConnection::kMaxPacketSize};

    // The identity folder is set before connecting, since it decides which account logs in. The
    // setting is global, so the last one made counts for a later login.
    bool LogIn(onlineserver::OnlineServer& server, const std::filesystem::path& identity)
    {
        content::SetIdentityUserFolder(identity.string());
        client.SetCallbacks(&files);
        files.upload = {1, 2, 3};
        link.Connect(Address(server));
        return Pump(server, link, [&] { return files.ready == 1; });
    }
    // The error code of a refused upload, 0 for a stored one.
    int Upload(onlineserver::OnlineServer& server, const std::string& name, const std::string& author)
    {
        // The recorder adds up over all uploads of this client, so only what is new since this
        // point belongs to the present one.
        const size_t errors = files.errors.size();
        const int uploaded = files.uploaded;
        client.SendRequest0("carsetups/Ring");
        // -1 means that the client did not send the request, and -2 that no answer came in time.
        // Neither can be mistaken for a stored file or for the server's error codes.
        if (!client.SendRequest2(name, "carsetups/Ring", author, "Vexa GT"))
            return -1;
        if (!Pump(server, link, [&] { return files.errors.size() > errors || files.uploaded > uploaded; }))
            return -2;
        return files.errors.size() > errors ? files.errors.back() : 0;
    }
};

} // namespace

// An author name belongs to the account that first stores a file under it. Two accounts in turn
// try their own name, the other's and the maker's.
TEST_F(Services, UploadsAreTakenOnlyUnderTheNameOfTheAccountThatLoggedIn)
{
    StartServer();
    {
        Uploader first;
        ASSERT_TRUE(first.LogIn(*server, folder / "first"));
        // The first upload claims the name for the account; the maker's name is never taken.
        EXPECT_EQ(first.Upload(*server, "halvik.svm", "Halvik"), 12);
        // This is the upload that ties "Dee" to the first account.
        EXPECT_EQ(first.Upload(*server, "a.svm", "Dee"), 0);
        // An account that has its name is refused under any second one.
        EXPECT_EQ(first.Upload(*server, "b.svm", "Eve"), 12);
        // Letter case makes no difference when the name is compared.
        EXPECT_EQ(first.Upload(*server, "c.svm", "dee"), 0);
        first.link.Close();
    }
    Uploader second;
    ASSERT_TRUE(second.LogIn(*server, folder / "second"));
    // The second account is another identity, so the name claimed above is closed to it.
    EXPECT_EQ(second.Upload(*server, "d.svm", "Dee"), 12);
    // The first account's refused attempt as "Eve" did not claim the name, so it is still free.
    EXPECT_EQ(second.Upload(*server, "e.svm", "Eve"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "store" / "carsetups" / "Ring" / "e.svm"));
    EXPECT_FALSE(std::filesystem::exists(folder / "store" / "carsetups" / "Ring" / "d.svm"));
    // The listing's filter finds the files by the car they were uploaded for.
    second.client.SendRequest1("carsetups/Ring", 255, true, "vexa gt");
    // a.svm, c.svm and e.svm were stored. All three were uploaded for "Vexa GT", and the filter
    // finds them in lower case.
    ASSERT_TRUE(Pump(*server, second.link, [&] { return second.files.entries.size() == 3; }));
    second.link.Close();
}

// Without an account there is no name to check the author against, so the server refuses the
// upload with the same error 12 as for a wrong name.
TEST_F(Services, WithoutALoginNoUploadIsTaken)
{
    options.userFolder.clear();
    StartServer();
    FileTransferProtocolClient client;
    FileRecorder files;
    client.SetCallbacks(&files);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
    // The client has no objection to the request; the refusal comes back from the server.
    ASSERT_TRUE(client.SendRequest2("a.svm", "carsetups/Ring", "Dee", "Vexa GT"));
    ASSERT_TRUE(Pump(*server, link, [&] { return !files.errors.empty(); }));
    EXPECT_EQ(files.errors, (std::vector<int>{12}));
    link.Close();
}

// The server has a file ready to send, but the callbacks turn it down, and the client must tell
// the server so instead of just ignoring the data.
TEST_F(Services, ADownloadTheCallbacksRefuseIsAbandonedAtTheServer)
{
    StartServer();
    std::filesystem::create_directories(folder / "store" / "carsetups");
    // 5000 bytes are more than the 1024 of one chunk, so the file cannot be finished with the
    // first piece.
    std::ofstream(folder / "store" / "carsetups" / "x.svm", std::ios::binary) << std::string(5000, 'x');
    struct Refusing : FileRecorder {
        int offered = 0;
        bool OnDownloadStarted(FileTransfer&) override
        {
            ++offered;
            return false;
        }
    } files;
    FileTransferProtocolClient client;
    client.SetCallbacks(&files);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return files.ready == 1; }));
    // Clears the history, so that an abandon request found in it belongs to this download.
    server->ClearReceived();
    ASSERT_TRUE(client.SendRequest3("x.svm", "carsetups", ""));
    const auto abandoned = [&] {
        for (const auto& message : ProtocolMessages(*server))
            if (message[0] == FileTransferProtocolClient::kRequestAbandon)
                return true;
        return false;
    };
    ASSERT_TRUE(Pump(*server, link, abandoned));
    // Offered exactly once, with nothing left in progress and no byte written.
    EXPECT_EQ(files.offered, 1);
    EXPECT_EQ(client.GetCurrentTransfer(), nullptr);
    EXPECT_TRUE(files.downloaded.empty());
    link.Close();
}

TEST(FolderPaths, AreNormalisedBeforeTheyAreSent)
{
    // Backslashes become slashes, the separators at both ends go, and a space turns into an
    // underscore.
    EXPECT_EQ(NormaliseFolderPath("\\Cars\\My Car\\"), "Cars/My_Car");
    EXPECT_EQ(NormaliseFolderPath("//a/b//"), "a/b");
    EXPECT_EQ(NormaliseFolderPath(""), "");
    // A file name may not be empty, lead to a parent folder, or contain a separator of either
    // kind, a colon or a control character. A space is allowed, as the last check shows.
    for (const char* bad : {"", "../x", "a/b", "a\\b", "c:x", "a\x01", ".."})
        EXPECT_FALSE(IsSafeTransferFileName(bad)) << bad;
    EXPECT_TRUE(IsSafeTransferFileName("setup 1.svm"));
}

// --- What one client may cost the server ------------------------------------------------

namespace {

// A message-of-the-day link, which the test may leave unread for as long as it likes.
struct MotdLink {
    MOTDProtocolClient client;
    MotdRecorder seen;
    // Needs the address of the client, which is therefore declared before it.
    ClientConnection link{&client, 0, ClientConnection::kMaxPacketSize};

    // After this returns, the link reads nothing until the test calls its Update again, which is
    // how a slow client is played.
    bool Connect(onlineserver::OnlineServer& server)
    {
        client.SetCallbacks(&seen);
        link.Connect(Address(server));
        return Pump(server, link, [&] { return link.IsConnected(); });
    }
};

// The n-th of the texts a test floods a link with: its number, then filler to 4000 bytes.
std::string FloodText(int n)
{
    // The text itself begins with "text:" and the recorder adds the same prefix, so an entry reads
    // "text:text:0:" followed by the filler.
    std::string text = "text:" + std::to_string(n) + ":";
    // The filler letter changes with the number and starts again after 26: text 27 is filled with
    // 'b'. Together with the number, this makes every text different.
    text.resize(4000, static_cast<char>('a' + n % 26));
    return text;
}

// Sends a reply that nobody asked for straight to one peer. The buffer is sized from the text,
// because 4000 bytes are far more than the fixed message size allows for.
void SendFloodText(onlineserver::OnlineServer& server, int peer, int n)
{
    const std::string text = FloodText(n);
    MemoryOutBitBuffer message;
    message.Allocate(ProtocolClient::kMessageBits + TextBits(text));
    message.WriteBits(MOTDProtocolClient::kReplyText, 8);
    WriteText(message, text);
    server.SendProtocolMessage(peer, message, false);
}

} // namespace

// One client stops reading while the server keeps sending to it. The server must hold the rest
// back, serve another client meanwhile, and deliver everything in order later.
TEST_F(Services, AClientThatDoesNotReadGetsItsStreamWholeLaterAndHoldsUpNoOtherClient)
{
    // 64 MB, well above the 12 MB sent below, so the cap on the queue plays no part in this test.
    options.maxQueuedBytes = 64u << 20;
    StartServer();
    server->AddMessageOfTheDay(1, 0, "Welcome");
    MotdLink slow;
    ASSERT_TRUE(slow.Connect(*server));
    const int slowPeer = server->GetPeers().back();
    MotdLink other;
    ASSERT_TRUE(other.Connect(*server));

    // 12 MB, far more than the sockets between them hold: the rest waits at the server.
    constexpr int kTexts = 3000;
    for (int n = 0; n < kTexts; ++n) {
        SendFloodText(*server, slowPeer, n);
        // The server gets a step after every hundredth text, to pass on what the socket still
        // takes. The slow link is not updated in this loop at all.
        if (n % 100 == 99)
            server->Poll();
    }
    server->Poll();
    EXPECT_GT(server->GetQueuedBytes(slowPeer), 0u);
    // Asked while the slow peer's queue is still full, so the answer shows that the queue blocks
    // nobody else.
    other.client.RequestMessage(1, 0);
    ASSERT_TRUE(Pump(*server, other.link, [&] { return !other.seen.seen.empty(); }));
    EXPECT_EQ(other.seen.seen, std::vector<std::string>{"text:Welcome"});

    // Read at last, every text arrives, in order: no piece of a frame was dropped.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        server->Poll();
        // Many updates for each server step, because there is a great deal to read. The loop stops
        // at once if the link dies.
        for (int i = 0; i < 200 && !slow.link.IsDead(); ++i)
            slow.link.Update(0.0f);
        // A dead link ends the wait as well, so that the next check reports it without waiting for
        // the full time.
        return slow.seen.seen.size() >= static_cast<size_t>(kTexts) || slow.link.IsDead();
    }, 20000));
    ASSERT_FALSE(slow.link.IsDead());
    ASSERT_EQ(slow.seen.seen.size(), static_cast<size_t>(kTexts));
    for (int n = 0; n < kTexts; ++n)
        ASSERT_EQ(slow.seen.seen[n], "text:" + FloodText(n)) << n;
    // Once everything is read, the server holds nothing more for this peer.
    EXPECT_EQ(server->GetQueuedBytes(slowPeer), 0u);
}

// The same flood as before, but with a cap that it is sure to pass. The slow client loses its
// link, and the other one must notice nothing.
TEST_F(Services, AClientWhoseQueuePassesItsCapIsDisconnectedAndTheOthersAreStillAnswered)
{
    // 262144 bytes, room for about 65 of the 4000-byte texts beyond what the sockets take.
    options.maxQueuedBytes = 256u << 10;
    StartServer();
    server->AddMessageOfTheDay(1, 0, "Welcome");
    MotdLink slow;
    ASSERT_TRUE(slow.Connect(*server));
    const int slowPeer = server->GetPeers().back();
    MotdLink other;
    ASSERT_TRUE(other.Connect(*server));

    size_t mostQueued = 0;
    bool dropped = false;
    // The count is an upper bound of 16 MB for the case that the peer is not dropped. Normally the
    // loop ends much earlier.
    for (int n = 0; n < 4000 && !dropped; ++n) {
        SendFloodText(*server, slowPeer, n);
        // Measured after every send and before the next server step, when the queue is at its
        // longest.
        mostQueued = std::max(mostQueued, server->GetQueuedBytes(slowPeer));
        if (n % 50 == 49)
            server->Poll();
        const std::vector<int> peers = server->GetPeers();
        // The server has dropped the peer when its number is missing from the list.
        dropped = std::find(peers.begin(), peers.end(), slowPeer) == peers.end();
    }
    EXPECT_TRUE(dropped);
    // The cap is kept at every measurement: the queue is not first allowed to grow past it and cut
    // afterwards.
    EXPECT_LE(mostQueued, options.maxQueuedBytes);
    other.client.RequestMessage(1, 0);
    ASSERT_TRUE(Pump(*server, other.link, [&] { return !other.seen.seen.empty(); }));
    EXPECT_EQ(other.seen.seen, std::vector<std::string>{"text:Welcome"});
    // The disconnected client reads what reached it, then the end of its stream.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        // The slow link is read only here, without polling the server. What had already reached
        // its socket comes first, and then the end of the connection.
        for (int i = 0; i < 200 && !slow.link.IsDead(); ++i)
            slow.link.Update(0.0f);
        return slow.link.IsDead();
    }, 20000));
}

TEST_F(Services, TheServerKeepsNoHistoryOfWhatItReceivesUnlessATestAsks)
{
    // The fixture's options switch the history on, so this test has to turn it off again.
    options.keepReceived = false;
    StartServer();
    server->AddMessageOfTheDay(1, 0, "Welcome");
    MotdLink link;
    ASSERT_TRUE(link.Connect(*server));
    for (int i = 0; i < 50; ++i)
        link.client.RequestMessage(1, 0);
    ASSERT_TRUE(Pump(*server, link.link, [&] { return link.seen.seen.size() == 50; }));
    // The version, the protocol and the fifty requests were all handled, and none kept.
    EXPECT_GE(server->GetReceivedCount(), 52u);
    // The messages were counted as they came in, but their contents were not kept.
    EXPECT_TRUE(server->GetReceived().empty());
}

// Sends each kind of store request over a link that never logged in, and checks both the answers
// and that the store was neither changed nor read.
TEST_F(Services, BeforeALoginNoFileStoreRequestIsServed)
{
    options.userFolder.clear();
    StartServer();
    // The file does exist, so the refused download and vote cannot be put down to a missing one.
    std::ofstream(folder / "store" / "x.svm", std::ios::binary) << "setup";
    FileTransferProtocolClient client;
    FileRecorder files;
    client.SetCallbacks(&files);
    ClientConnection link(&client, 0, ClientConnection::kMaxPacketSize);
    link.Connect(Address(*server));
    ASSERT_TRUE(Pump(*server, link, [&] { return link.IsConnected(); }));
    // Each request with the answer it gets: the server's error, or a refused transfer.
    struct Case {
        // The expected values are totals, since one recorder collects the answers to all the
        // requests. The cases therefore depend on their order.
        const char* what;
        std::function<bool()> send;
        int serverErrors;
        std::vector<int> errors;
    };
    const Case cases[] = {
        {"folder", [&] { return client.SendRequest0("made/deeper"); }, 1, {}},
        {"listing", [&] { return client.SendRequest1("", 0, true, ""); }, 2, {}},
        {"download", [&] { return client.SendRequest3("x.svm", "", ""); }, 2, {12}},
        {"vote", [&] { return client.SendRequest7("x.svm", "", 0, 5); }, 3, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.send());
        ASSERT_TRUE(Pump(*server, link, [&] {
            // The folder and the listing each add a server error, giving 1 and then 2. The
            // download adds a transfer error 12 instead, and the vote brings the server errors to
            // 3.
            return files.serverErrors == c.serverErrors && files.errors == c.errors;
        }));
    }
    // The first request asked for "made/deeper", and not even its first level was created.
    EXPECT_FALSE(std::filesystem::exists(folder / "store" / "made"));
    EXPECT_TRUE(files.entries.empty());
    EXPECT_TRUE(files.downloaded.empty());
    link.Close();
}

// Tries each limit at the last value that is allowed and at the first one that is not.
TEST_F(Services, StoreFoldersAreBoundedInDepthAndCountAndUploadsInSize)
{
    // Small limits, so that a few requests reach them.
    options.maxFolderDepth = 3;
    options.maxFolders = 7;
    options.maxUploadBytes = 100;
    // A folder the store holds already counts.
    std::filesystem::create_directories(folder / "store" / "old");
    StartServer();
    Uploader uploader;
    ASSERT_TRUE(uploader.LogIn(*server, folder / "uploader"));
    // The uploads make "carsetups" and "carsetups/Ring".
    uploader.files.upload.assign(100, 7);
    // Exactly the limit of 100 bytes is accepted; one byte more is refused below and leaves no
    // file behind.
    EXPECT_EQ(uploader.Upload(*server, "full.svm", "Dee"), 0);
    uploader.files.upload.assign(101, 7);
    EXPECT_EQ(uploader.Upload(*server, "over.svm", "Dee"), 12);
    EXPECT_TRUE(std::filesystem::exists(folder / "store" / "carsetups" / "Ring" / "full.svm"));
    EXPECT_FALSE(std::filesystem::exists(folder / "store" / "carsetups" / "Ring" / "over.svm"));

    // The cases build on one another. "old", "carsetups" and "carsetups/Ring" make three folders;
    // "a/b/c" adds three and "a/x" one, which fills the limit of seven.
    struct Case {
        const char* folder;
        bool made;
    } cases[] = {
        {"a/b/c", true},    // six folders now
        {"a/b/c/d", false}, // a fourth level
        {"a/x", true},      // the seventh
        {"a/y", false},     // an eighth
        {"a/b", true},      // there already
        {"a/../../up", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Both counts are taken before the requests, because the recorder already holds the error
        // of the upload that was too large.
        const int serverErrors = uploader.files.serverErrors;
        const size_t errors = uploader.files.errors.size();
        ASSERT_TRUE(uploader.client.SendRequest0(c.folder));
        // A vote for no file is answered 13: by then the folder's answer, if any, is in.
        ASSERT_TRUE(uploader.client.SendRequest7("none.svm", "", 0, 1));
        ASSERT_TRUE(Pump(*server, uploader.link, [&] { return uploader.files.errors.size() > errors; }));
        // A folder that is made gets no error, and a refused one gets exactly one. The vote is
        // answered with a transfer error, so it does not disturb this count.
        EXPECT_EQ(uploader.files.serverErrors - serverErrors, c.made ? 0 : 1);
        EXPECT_EQ(std::filesystem::is_directory(folder / "store" / c.folder), c.made);
    }
    // From inside the store, "a/../../up" would lead to this place beside it.
    EXPECT_FALSE(std::filesystem::exists(folder / "up"));
    uploader.link.Close();
}
