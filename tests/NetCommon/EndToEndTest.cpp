// Against the server program that the CTest fixture starts: log in with the local
// identity, chat in the lobby, register a hosted game and find it in the game list, read
// the message of the day and move a file both ways.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/MOTDProtocolClient.h"
#include "Platform/Content/Identity.h"
#include "support/LoopbackSockets.h"
#include "support/TestFolder.h"

using namespace tarn;

namespace {

// Builds the loopback address from the port number in the file that the environment variable
// names. An unset variable, an unreadable file or a port that is not positive all give an empty
// string, which the fixture takes as a reason to skip.
std::string ServerAddress()
{
    const char* file = std::getenv("VORANTE_ONLINESERVER_PORT_FILE");
    if (!file)
        return std::string();
    std::ifstream in(file);
    int port = 0;
    in >> port;
    return port > 0 ? "127.0.0.1:" + std::to_string(port) : std::string();
}

// Drives one connection until the condition holds or the wait runs out. The condition is tested
// after each Update, so whatever a callback recorded during that step counts at once.
bool Pump(ClientConnection& connection, const std::function<bool()>& done)
{
    return testing_support::WaitFor([&] {
        connection.Update(0.016f);
        return done();
    }, 10000);
}

// Records what the lobby callbacks deliver, so that the test can wait on plain fields. An own id
// of 0 means that the login has not been answered yet.
struct Lobby : LobbyProtocolClientCallbacks {
    std::string name;
    uint32_t own = 0;
    std::vector<std::string> lines;
    std::vector<std::string> games;
    bool complete = false;
    std::string GetLoginName() override { return name; }
    void OnGameListCleared() override { games.clear(); }
    void OnGame(const GameInfo& game) override { games.push_back(game.name); }
    void OnGameListComplete() override { complete = true; }
    void OnChatRoom(uint32_t, bool, const std::string&, const std::string&) override {}
    void OnOwnUserId(uint32_t id) override { own = id; }
    void OnUsersCleared() override {}
    void OnUserAdded(uint32_t, const std::string&) override {}
    void OnUserRemoved(uint32_t) override {}
    void OnChatRoomFull(uint32_t) override {}
    void OnChatRoomMissing() override {}
    void OnChatLine(int, uint32_t, const std::string& text) override { lines.push_back(text); }
    void OnPrivateMessage(uint32_t, const std::string&) override {}
    void OnPrivateChatFailed(uint32_t) override {}
};

// Prepares the socket factory and a user folder for the identity before each test body. GoogleTest
// calls TearDown even after a skip in SetUp, so the identity is reset on that path too.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = ServerAddress();
        if (address.empty())
            GTEST_SKIP() << "runs under the online server fixture";
        ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                    &network::CreateWin32SocketManager);
        // A fresh folder keeps the test away from the identity of the user who runs it.
        plat::content::SetIdentityUserFolder((testing_support::FreshTestFolder() / "user").string());
    }
    void TearDown() override { plat::content::ResetIdentity(); }
    std::string address;
};

} // namespace

TEST_F(EndToEnd, ChatRegistrationAndTheGameList)
{
    Lobby lobby;
    lobby.name = "Dee";
    LobbyProtocolClient client;
    client.SetCallbacks(&lobby);
    // Locals are destroyed in reverse order, so the connection goes first, then the client it
    // points to, then the callbacks. Keep the declarations in this order.
    ClientConnection connection(&client, 0, ClientConnection::kMaxPacketSize);
    connection.Connect(address);
    ASSERT_TRUE(Pump(connection, [&] { return lobby.own != 0; }));
    client.SendLobbyChat("good evening");
    // The server sends the line back to its own sender, so one client is enough to test the chat.
    ASSERT_TRUE(Pump(connection, [&] { return !lobby.lines.empty(); }));
    EXPECT_EQ(lobby.lines.back(), "good evening");

    struct Host : GameServerProtocolClientCallbacks {
        GameInfo GetHostedGame() override
        {
            GameInfo game;
            // The process id makes the name differ between runs that share a server, and it stays
            // the same on every call, so the name can be asked for again below.
            game.name = "End to end " + std::to_string(::getpid());
            game.track = "Ring";
            return game;
        }
        void OnNotice() override {}
        void OnEncryptionFailed() override {}
    } host;
    GameServerProtocolClient registration(0, "");
    registration.SetCallbacks(&host);
    ClientConnection hosting(&registration, 0, ClientConnection::kMaxPacketSize);
    hosting.Connect(address);
    // Being connected does not yet mean that the game is listed, which is why the search below is
    // repeated.
    ASSERT_TRUE(Pump(hosting, [&] { return hosting.IsConnected(); }));
    const std::string mine = host.GetHostedGame().name;
    GameListFilter filter;
    filter.SetName(mine);
    // The name travels only if its slot is marked as present.
    filter.SetPresent(GameListFilter::kNameSlot);
    // Each pass moves the hosting connection one step, then asks for a new list and waits for its
    // end on the lobby connection. An incomplete list or one without the game leads to another
    // pass.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        hosting.Update(0.016f);
        // Must be cleared before the request, or the end of the previous list would satisfy the
        // wait at once.
        lobby.complete = false;
        client.SendGameListRequest(filter);
        if (!Pump(connection, [&] { return lobby.complete; }))
            return false;
        return lobby.games.size() == 1;
    }, 10000));
    EXPECT_EQ(lobby.games[0], mine);
}

TEST_F(EndToEnd, MessageOfTheDayAndAFileBothWays)
{
    struct Motd : MOTDProtocolClientCallbacks {
        // A placeholder that no answer has replaced yet. An error overwrites it too, so the wait
        // ends early and the comparison below shows the cause.
        std::string text = "<none>";
        void OnMessageText(const std::string& t) override { text = t; }
        void OnMessageNotInLanguage() override {}
        void OnMessageError() override { text = "<error>"; }
    } motd;
    MOTDProtocolClient motdClient;
    motdClient.SetCallbacks(&motd);
    ClientConnection motdConnection(&motdClient, 0, ClientConnection::kMaxPacketSize);
    motdConnection.Connect(address);
    ASSERT_TRUE(Pump(motdConnection, [&] { return motdConnection.IsConnected(); }));
    motdClient.RequestMessage(1, 0);
    ASSERT_TRUE(Pump(motdConnection, [&] { return motd.text != "<none>"; }));
    EXPECT_EQ(motd.text, "Welcome");

    // Serves as both ends of the transfer: bytes leave from one vector and arrive in the other.
    // The failure callbacks do nothing, so a failed transfer shows up as a wait that runs out.
    struct Files : FileTransferProtocolClientCallbacks {
        std::vector<uint8_t> out;
        size_t at = 0;
        std::vector<uint8_t> in;
        bool ready = false;
        bool uploaded = false;
        bool downloaded = false;
        void OnListEntry(const std::string&, const std::string&, uint32_t, float, int32_t) override {}
        bool OnUploadStarted(FileTransfer& transfer) override
        {
            transfer.fileOpen = 1;
            // The announced size bounds the upload; ReadUploadByte advances its index on every
            // call without checking it against the end.
            transfer.size = static_cast<uint32_t>(out.size());
            return true;
        }
        uint8_t ReadUploadByte(FileTransfer&) override { return out[at++]; }
        void OnUploadCompleted(FileTransfer&) override { uploaded = true; }
        void OnUploadFailed(FileTransfer&) override {}
        bool OnDownloadStarted(FileTransfer&) override { return true; }
        void WriteDownloadByte(uint8_t byte) override { in.push_back(byte); }
        void OnDownloadCompleted(FileTransfer&) override { downloaded = true; }
        void OnDownloadFailed(FileTransfer&) override {}
        void OnVoteAccepted() override {}
        void OnReady() override { ready = true; }
        void OnQueued() override {}
        void OnServerError() override {}
        void OnNotice(int) override {}
        void OnTransferError(int) override {}
        void OnConnectionClosed() override {}
    } files;
    // Mixing in the higher bits stops the pattern from repeating every 256 bytes: index 0 gives 0,
    // but index 256 gives 32. A block that went missing or changed places would then show.
    for (int i = 0; i < 3000; ++i)
        files.out.push_back(static_cast<uint8_t>(i ^ (i >> 3)));
    FileTransferConnection& transfer = FileTransferConnection::Instance();
    transfer.SetCallbacks(&files);
    transfer.Connect(address);
    // The counterpart of Pump for the file transfer connection, which is a type of its own.
    auto run = [&](const std::function<bool()>& done) {
        return testing_support::WaitFor([&] {
            transfer.Update(0.016f);
            return done();
        }, 10000);
    };
    ASSERT_TRUE(run([&] { return files.ready; }));
    const std::string name = "e2e" + std::to_string(::getpid()) + ".svm";
    transfer.RequestFolder("Setups");
    ASSERT_TRUE(transfer.Upload(name, "Setups", "a setup", ""));
    ASSERT_TRUE(run([&] { return files.uploaded; }));
    // Asked for only after the upload has completed, since it fetches the same file back.
    ASSERT_TRUE(transfer.Download(name, "Setups", ""));
    ASSERT_TRUE(run([&] { return files.downloaded; }));
    EXPECT_EQ(files.in, files.out);
    // The instance outlives this function while the callbacks are a local object, so it is
    // disconnected and destroyed before they go out of scope.
    transfer.Disconnect();
    FileTransferConnection::DestroyInstance();
}
