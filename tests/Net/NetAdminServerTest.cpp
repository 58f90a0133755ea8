// The remote admin console over a real loopback connection: the password, the built-in
// commands, registered commands, replies to authenticated operators only, and lines that
// arrive together or too long.
#include "Net/NetAdminServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "Platform/Net/Socket.h"
#include "support/LoopbackSockets.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using testing_support::ScopedSocket;
using testing_support::WaitFor;
namespace net = plat::net;

constexpr int kWaitMs = 5000;

// An operator's terminal.
class Terminal {
public:
    explicit Terminal(int port) : socket_(net::OpenSocket(net::SocketKind::Stream))
    {
        connected_ = socket_.Get() != net::kInvalidSocket &&
                     net::Connect(socket_.Get(), net::Endpoint{testing_support::kLoopback, static_cast<uint16_t>(port)}) &&
                     net::SetNonBlocking(socket_.Get(), true);
    }
    bool IsConnected() const { return connected_; }
    void Send(const std::string& text) { net::Send(socket_.Get(), text.data(), static_cast<int>(text.size())); }
    // Reads while the server's loop runs, until the received text holds what is expected.
    bool ReadUntil(const std::string& expected)
    {
        return WaitFor(
            [&] {
                NetAdminServer::Instance().Update(0.01);
                char buffer[512];
                const int got = net::Receive(socket_.Get(), buffer, sizeof buffer);
                if (got > 0)
                    received_.append(buffer, static_cast<size_t>(got));
                return received_.find(expected) != std::string::npos;
            },
            kWaitMs);
    }
    const std::string& Received() const { return received_; }
    void Clear() { received_.clear(); }

private:
    ScopedSocket socket_;
    bool connected_ = false;
    std::string received_;
};

std::string gLastArgument;
int gCalls = 0;
void Echo(NetAdminCommand& entry)
{
    ++gCalls;
    gLastArgument = entry.argument;
    NetAdminServer::Instance().Broadcast(("echo:" + entry.argument + "\r\n").c_str());
}

class NetAdminServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ResetProgramState();
        ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                    &network::CreateWin32SocketManager);
        NetAdminServer& admin = NetAdminServer::Instance();
        admin.SetPassword("Secret");
        admin.SetConnectionStepSeconds(0.005f);
        // A port the system handed out a moment ago; tried again if another took it.
        for (int attempt = 0; attempt < 5 && !admin.IsEnabled(); ++attempt) {
            uint16_t port = 0;
            {
                ScopedSocket probe(testing_support::OpenBound(net::SocketKind::Stream, 0, &port));
            }
            admin.Configure(true, port, port, 0.0f);
            if (admin.OpenListener())
                break;
        }
        ASSERT_TRUE(admin.IsEnabled());
        admin.AddCommand("echo", "Echoes its argument", &Echo, nullptr);
        gCalls = 0;
        gLastArgument.clear();
    }
    void TearDown() override { NetAdminServer::Instance().Reset(); }
    static int Port() { return NetAdminServer::Instance().GetListenPort(); }
};

TEST_F(NetAdminServerTest, AnOperatorLogsInAndRunsCommands)
{
    Terminal terminal(Port());
    ASSERT_TRUE(terminal.IsConnected());
    ASSERT_TRUE(terminal.ReadUntil("Zentra Dedicated Server Admin\r\nUSE THIS AT YOUR OWN RISK!\r\nPlease enter password\r\n"));

    // Before the password no command runs; the password is compared exactly.
    terminal.Send("echo x\n");
    ASSERT_TRUE(terminal.ReadUntil("Wrong password\r\n"));
    terminal.Send("secret\r\n");
    ASSERT_TRUE(terminal.ReadUntil("Wrong password\r\nWrong password\r\n"));
    terminal.Send("Secret\n");
    ASSERT_TRUE(terminal.ReadUntil("Authenticated\r\n"));
    EXPECT_EQ(gCalls, 0);

    terminal.Clear();
    terminal.Send("PING\r\nhelp\n");
    ASSERT_TRUE(terminal.ReadUntil("close - closes your connection to server\r\n"));
    EXPECT_NE(terminal.Received().find("pong\r\n"), std::string::npos);
    EXPECT_NE(terminal.Received().find("----------\r\nHelp\r\n----------\r\necho - Echoes its argument\r\nclose"),
              std::string::npos);

    // Lines that come together run one by one; a backspace takes back a character.
    terminal.Clear();
    terminal.Send("ECHO  two words\r\nechx\bo third\nnothing\n");
    ASSERT_TRUE(terminal.ReadUntil("Invalid command: nothing\r\n"));
    EXPECT_NE(terminal.Received().find("echo: two words\r\necho:third\r\n"), std::string::npos);
    EXPECT_EQ(gCalls, 2);

    // A line too long is dropped whole; the next one still runs.
    terminal.Clear();
    terminal.Send("echo " + std::string(2000, 'a') + "\necho after\n");
    ASSERT_TRUE(terminal.ReadUntil("echo:after\r\n"));
    EXPECT_EQ(terminal.Received(), "echo:after\r\n");

    terminal.Send("close\n");
    ASSERT_TRUE(terminal.ReadUntil("Disconnected: Client Request\r\n"));
    EXPECT_TRUE(WaitFor(
        [] {
            NetAdminServer::Instance().Update(0.01);
            return NetAdminServer::Instance().GetConnectionCount() == 0;
        },
        kWaitMs));
}

TEST_F(NetAdminServerTest, RepliesReachOnlyAuthenticatedOperatorsAndThirdWrongPasswordCloses)
{
    Terminal operatorTerminal(Port());
    Terminal stranger(Port());
    ASSERT_TRUE(operatorTerminal.ReadUntil("Please enter password\r\n"));
    ASSERT_TRUE(stranger.ReadUntil("Please enter password\r\n"));
    operatorTerminal.Send("Secret\n");
    ASSERT_TRUE(operatorTerminal.ReadUntil("Authenticated\r\n"));

    stranger.Clear();
    operatorTerminal.Send("echo hello\n");
    ASSERT_TRUE(operatorTerminal.ReadUntil("echo:hello\r\n"));
    stranger.Send("a\nb\n");
    ASSERT_TRUE(stranger.ReadUntil("Wrong password\r\nWrong password\r\n"));
    EXPECT_EQ(stranger.Received().find("echo:"), std::string::npos);

    stranger.Send("c\n");
    ASSERT_TRUE(stranger.ReadUntil("Wrong password\r\nWrong password\r\nWrong password\r\n"));
    EXPECT_TRUE(WaitFor(
        [] {
            NetAdminServer::Instance().Update(0.01);
            return NetAdminServer::Instance().GetConnectionCount() == 1;
        },
        kWaitMs));
}

TEST(NetAdminServerOff, RegistersNothingAndOpensNothingWhileOff)
{
    testing_support::ResetProgramState();
    NetAdminServer& admin = NetAdminServer::Instance();
    EXPECT_FALSE(admin.OpenListener());
    EXPECT_EQ(admin.AddCommand("echo", "", &Echo, nullptr), nullptr);
    EXPECT_EQ(admin.GetCommandCount(), 0);
}

} // namespace
