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
// The server's time that passes with each step of a terminal's reading; a test that
// counts seconds sets it to 0 and moves the server's clock itself.
double gStep = 0.01;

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
                NetAdminServer::Instance().Update(gStep);
                char buffer[512];
                const int got = net::Receive(socket_.Get(), buffer, sizeof buffer);
                if (got > 0)
                    received_.append(buffer, static_cast<size_t>(got));
                return received_.find(expected) != std::string::npos;
            },
            kWaitMs);
    }
    // Reads while the server's loop runs, until the server has closed the connection.
    bool ReadUntilClosed()
    {
        return WaitFor(
            [&] {
                NetAdminServer::Instance().Update(gStep);
                char buffer[512];
                const int got = net::Receive(socket_.Get(), buffer, sizeof buffer);
                if (got > 0)
                    received_.append(buffer, static_cast<size_t>(got));
                return got == 0 || (got < 0 && net::GetLastError() != net::kErrWouldBlock);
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
        gStep = 0.01;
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
            NetAdminServer::Instance().Update(gStep);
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
            NetAdminServer::Instance().Update(gStep);
            return NetAdminServer::Instance().GetConnectionCount() == 1;
        },
        kWaitMs));
}

bool ConnectionsDropTo(int count)
{
    return WaitFor(
        [count] {
            NetAdminServer::Instance().Update(gStep);
            return NetAdminServer::Instance().GetConnectionCount() == count;
        },
        kWaitMs);
}

// Waits long enough that the Update calls of a test's own reading never end them.
NetAdminServer::Limits SlowLimits()
{
    NetAdminServer::Limits limits;
    limits.firstWaitSeconds = 100.0f;
    limits.longestWaitSeconds = 350.0f;
    limits.loginSeconds = 1000.0f;
    return limits;
}

// Each line before the login is one attempt; the third wrong one closes the connection
// at once, so the rest of the same send gets no answer, the right password included.
TEST_F(NetAdminServerTest, TheThirdWrongPasswordEndsTheBatchItCameIn)
{
    struct Case {
        const char* name;
        std::string sent;
    };
    std::string guesses;
    for (int i = 0; i < 24; ++i)
        guesses += "guess" + std::to_string(i) + "\n";
    const Case cases[] = {
        {"twenty-four guesses and the password", guesses + "Secret\n"},
        {"four commands before the login", "ping\nhelp\necho a\nstatus\n"},
        {"three guesses, the password and a command", "a\r\nb\r\nc\r\nSecret\r\necho x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetAdminServer::Instance().SetLimits(NetAdminServer::Limits());
        NetAdminServer::Instance().Update(1000.0); // any wait of an earlier case is over
        Terminal terminal(Port());
        ASSERT_TRUE(terminal.ReadUntil("Please enter password\r\n"));
        terminal.Clear();
        terminal.Send(c.sent);
        ASSERT_TRUE(terminal.ReadUntil("Wrong password\r\nWrong password\r\nWrong password\r\n"));
        ASSERT_TRUE(ConnectionsDropTo(0));
        ASSERT_TRUE(terminal.ReadUntilClosed());
        EXPECT_EQ(terminal.Received(), "Wrong password\r\nWrong password\r\nWrong password\r\n");
        EXPECT_EQ(gCalls, 0);
    }
}

// An address that keeps guessing waits, twice as long each time, whether it reconnects
// or already holds a second connection; the right password clears its record.
TEST_F(NetAdminServerTest, AnAddressThatKeepsGuessingWaitsLongerEachTime)
{
    NetAdminServer& admin = NetAdminServer::Instance();
    admin.SetLimits(SlowLimits());
    // The clock moves only here: half a second for each accept, and the waits themselves.
    gStep = 0.0;
    const auto accept = [&] { admin.Update(0.5); };

    Terminal first(Port());
    Terminal parallel(Port());
    accept();
    ASSERT_TRUE(first.ReadUntil("Please enter password\r\n"));
    ASSERT_TRUE(parallel.ReadUntil("Please enter password\r\n"));
    first.Send("a\nb\nc\n");
    ASSERT_TRUE(first.ReadUntil("Wrong password\r\nWrong password\r\nWrong password\r\n"));
    EXPECT_EQ(admin.SecondsToWait(testing_support::kLoopback), 100);

    // The connection opened before the wait is not heard either, the password included.
    parallel.Clear();
    parallel.Send("Secret\n");
    ASSERT_TRUE(parallel.ReadUntil("Too many wrong passwords: try again in 100 s\r\n"));
    ASSERT_TRUE(parallel.ReadUntilClosed());
    EXPECT_EQ(parallel.Received().find("Authenticated"), std::string::npos);

    // A new connection is told how long to wait and closed without a prompt.
    admin.Update(40.0);
    Terminal early(Port());
    accept();
    ASSERT_TRUE(early.ReadUntil("Too many wrong passwords: try again in 60 s\r\n")) << early.Received();
    ASSERT_TRUE(early.ReadUntilClosed());
    EXPECT_EQ(early.Received().find("Please enter password"), std::string::npos);

    // After the wait, three more wrong passwords: the wait doubles, then stops at the longest.
    const int expectedWaits[] = {200, 350};
    for (int expected : expectedWaits) {
        admin.Update(admin.SecondsToWait(testing_support::kLoopback));
        Terminal again(Port());
        accept();
        ASSERT_TRUE(again.ReadUntil("Please enter password\r\n"));
        again.Send("d\ne\nf\n");
        ASSERT_TRUE(again.ReadUntil("Wrong password\r\nWrong password\r\nWrong password\r\n"));
        EXPECT_EQ(admin.SecondsToWait(testing_support::kLoopback), expected);
    }

    // The operator gets in once the wait is over, and the record starts again.
    admin.Update(admin.SecondsToWait(testing_support::kLoopback));
    Terminal operatorTerminal(Port());
    accept();
    ASSERT_TRUE(operatorTerminal.ReadUntil("Please enter password\r\n"));
    operatorTerminal.Send("wrong\nSecret\n");
    ASSERT_TRUE(operatorTerminal.ReadUntil("Wrong password\r\nAuthenticated\r\n"));
    Terminal later(Port());
    accept();
    ASSERT_TRUE(later.ReadUntil("Please enter password\r\n"));
    later.Send("x\ny\nz\n");
    ASSERT_TRUE(later.ReadUntil("Wrong password\r\nWrong password\r\nWrong password\r\n"));
    EXPECT_EQ(admin.SecondsToWait(testing_support::kLoopback), 100);
}

// Connections beyond the cap are told so and closed without a thread; a connection that
// has not logged in within the login time is closed, a logged-in one is not.
TEST_F(NetAdminServerTest, ConnectionsAreCappedAndMustLogInInTime)
{
    NetAdminServer& admin = NetAdminServer::Instance();
    NetAdminServer::Limits limits = SlowLimits();
    limits.maxConnections = 2;
    limits.loginSeconds = 500.0f;
    admin.SetLimits(limits);

    Terminal operatorTerminal(Port());
    Terminal idle(Port());
    ASSERT_TRUE(operatorTerminal.ReadUntil("Please enter password\r\n"));
    ASSERT_TRUE(idle.ReadUntil("Please enter password\r\n"));
    operatorTerminal.Send("Secret\n");
    ASSERT_TRUE(operatorTerminal.ReadUntil("Authenticated\r\n"));

    Terminal extra(Port());
    ASSERT_TRUE(extra.ReadUntil("Too many connections: try again later\r\n"));
    ASSERT_TRUE(extra.ReadUntilClosed());
    EXPECT_EQ(admin.GetConnectionCount(), 2);

    idle.Clear();
    admin.Update(500.0);
    ASSERT_TRUE(idle.ReadUntil("Disconnected: Login time-out\r\n"));
    ASSERT_TRUE(idle.ReadUntilClosed());
    ASSERT_TRUE(ConnectionsDropTo(1));

    // The place is free again, and the operator is still there.
    Terminal next(Port());
    ASSERT_TRUE(next.ReadUntil("Please enter password\r\n"));
    operatorTerminal.Clear();
    operatorTerminal.Send("ping\n");
    ASSERT_TRUE(operatorTerminal.ReadUntil("pong\r\n"));
}

// The public default password, or none, keeps the console off beyond loopback; on
// loopback the default still works, and any other password opens it anywhere.
TEST(NetAdminServerAddress, TheDefaultPasswordListensOnlyOnLoopback)
{
    struct Case {
        const char* address;
        const char* password;
        bool opens;
    };
    const Case cases[] = {
        {"0.0.0.0", NetAdminServer::kDefaultPassword, false},
        {"0.0.0.0", "", false},
        {"127.0.0.1", NetAdminServer::kDefaultPassword, true},
        {"127.0.0.1", "", true},
        {"0.0.0.0", "Secret", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " with \"" + c.password + "\"");
        testing_support::ResetProgramState();
        ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                    &network::CreateWin32SocketManager);
        NetAdminServer& admin = NetAdminServer::Instance();
        admin.SetPassword(c.password);
        admin.SetBindAddress(c.address);
        uint16_t port = 0;
        {
            ScopedSocket probe(testing_support::OpenBound(net::SocketKind::Stream, 0, &port));
        }
        admin.Configure(true, port, port, 0.0f);
        EXPECT_EQ(admin.OpenListener(), c.opens);
        EXPECT_EQ(admin.IsEnabled(), c.opens);
        EXPECT_EQ(admin.GetListenPort() != 0, c.opens);
        admin.Reset();
    }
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
