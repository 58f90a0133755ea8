/*
 * Runs a PipeServer and its clients in one process and checks naming, file modes, request
 * handling, concurrent clients and stopping. A client connects by folder and name, writes one
 * request and reads one answer, while the server calls the handler on its own reader threads.
 * RecordingHandler and the tests share a HandlerLog, through which a test sets the answer and
 * later looks at what arrived. The fixture points XDG_RUNTIME_DIR at a scratch folder, so it has
 * to run before a server starts or a client connects.
 */
#include "Net/PipeServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>


using namespace tarn;
namespace pn = plat::net;

namespace {

constexpr int kWaitMs = 5000;

// What the test handler saw and what it answers.
struct HandlerLog {
    // Held by the handler on the server's threads, and by the tests while they look at the
    // requests or thread ids.
    std::mutex mutex;
    std::vector<std::string> requests; // each up to its terminator
    std::set<std::thread::id> threads;
    std::string answer = "ok";
    int answerLength = -1; // -1: the answer's size
};

// Reads the request as a C string, so it depends on the server ending it with a zero. The copy is
// limited to the buffer, but the reported length is passed on unchecked, so that a test can claim
// more or fewer bytes than were written.
void RecordingHandler(const char* request, char* answer, int* answerLength, void* context)
{
    auto* log = static_cast<HandlerLog*>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->requests.emplace_back(request);
    log->threads.insert(std::this_thread::get_id());
    std::memcpy(answer, log->answer.data(), std::min<size_t>(log->answer.size(), PipeServer::kMessageBytes));
    *answerLength = log->answerLength >= 0 ? log->answerLength : static_cast<int>(log->answer.size());
}

// A client end that closes itself.
struct Client {
    pn::SocketHandle fd = pn::kInvalidSocket;
    Client(const std::string& folder, const std::string& name) : fd(pn::ConnectPipe(folder, name))
    {
        // Without a time limit, a server that never answers would hang the test; with it, Ask
        // returns an empty string.
        if (fd != pn::kInvalidSocket)
            pn::SetPipeReadTimeout(fd, kWaitMs);
    }
    ~Client() { pn::ClosePipe(fd); }
    // Writes the request and reads one answer; empty when none came.
    std::string Ask(const std::string& request) const
    {
        if (pn::WritePipe(fd, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
            return {};
        // Twice the size of the largest answer expected here, so an answer that runs past the
        // server's 4096 bytes would be noticed and not cut on this side.
        std::string answer(8192, '\0');
        const int n = pn::ReadPipe(fd, answer.data(), static_cast<int>(answer.size()));
        answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return answer;
    }
};

class PipeServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A short folder of its own: socket paths are limited to about 100 bytes.
        char made[] = "/tmp/vpipe-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(made), nullptr);
        base = made;
        // Not created here: the server has to make it, and the first test checks the mode it gets.
        folder = base + "/run";
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            savedRuntime = old;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(base);
        // Empty stands for a variable that was not set before the test.
        if (savedRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }

    std::string base;
    std::string folder;
    std::string savedRuntime;
    const std::string name = "console.test";
};

} // namespace

TEST_F(PipeServerTest, StartTakesOnlyPlainNamesAndMakesTheChannelOwnerOnly)
{
    PipeServer server;
    // Empty names, slashes, double dots, spaces and semicolons are refused. The fixture's own name
    // shows that a single dot is accepted.
    for (const char* bad : {"", "../up", "a/b", "x..y", "name with space", "semi;colon"})
        EXPECT_FALSE(server.Start(bad)) << bad;
    ASSERT_TRUE(server.Start(name.c_str()));
    EXPECT_FALSE(server.Start(name.c_str())) << "already running";
    EXPECT_EQ(server.GetPipeName(), folder + "/" + name);

    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(server.GetPipeName().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    server.Stop();
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << "the socket file goes with the listener";
    EXPECT_TRUE(server.Start(name.c_str())) << "a stopped server starts again";
}

TEST_F(PipeServerTest, WithoutHandlerTheRequestIsEchoedAndTheBuiltInAnswerHasItsTerminator)
{
    PipeServer server;
    ASSERT_TRUE(server.Start(name.c_str()));
    // The server prints from this same process, so capturing has to begin before the request is
    // sent. The output is fetched once the answer is in, so the test counts on the echo being
    // printed before the reply.
    testing::internal::CaptureStdout();
    std::string answer;
    {
        Client client(folder, name);
        ASSERT_NE(client.fd, pn::kInvalidSocket);
        // The explicit length keeps the zero in the request: six letters and the terminator make
        // 7. In the same way the answer's 26 characters and its zero make 27.
        answer = client.Ask(std::string("status\0", 7));
    }
    const std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.size(), 27u);
    EXPECT_EQ(answer, std::string("Default answer from server\0", 27));
    EXPECT_NE(echoed.find("status\n"), std::string::npos) << echoed;
}

TEST_F(PipeServerTest, HandlerSeesTerminatedRequestsAndItsAnswerLengthIsKeptWithinTheBuffer)
{
    // Declared before the server, so the log the handler writes to is destroyed after it.
    HandlerLog log;
    PipeServer server;
    ASSERT_TRUE(server.Start(name.c_str()));
    server.SetHandler(&RecordingHandler, &log);
    Client client(folder, name);
    ASSERT_NE(client.fd, pn::kInvalidSocket);

    log.answer = "hello world";
    // Only the first 5 of the 11 bytes the handler copied may go out.
    log.answerLength = 5;
    EXPECT_EQ(client.Ask("abc"), "hello") << "the length the handler sets is what is written";

    // A full-size request without a terminator: the last byte gives way to one.
    log.answerLength = 100000;
    const std::string big(4096, 'q');
    EXPECT_EQ(client.Ask(big).size(), 4096u) << "an answer length past the buffer is cut to it";

    // Declared last, so the mutex is released before the client and the server are torn down.
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.requests.size(), 2u);
    EXPECT_EQ(log.requests[0], "abc");
    // The request filled all 4096 bytes, so its last byte was replaced by the zero and 4095
    // letters remain.
    EXPECT_EQ(log.requests[1], std::string(4095, 'q'));
}

TEST_F(PipeServerTest, TwoClientsAtOnceAreServedByTwoReaders)
{
    HandlerLog log;
    PipeServer server;
    ASSERT_TRUE(server.Start(name.c_str()));
    server.SetHandler(&RecordingHandler, &log);
    {
        Client first(folder, name);
        Client second(folder, name);
        ASSERT_NE(first.fd, pn::kInvalidSocket);
        ASSERT_NE(second.fd, pn::kInvalidSocket);
        // The second is answered while the first is still connected and idle.
        EXPECT_EQ(second.Ask("two"), "ok");
        EXPECT_EQ(first.Ask("one"), "ok");
        // Counted inside the block, while both clients are still connected.
        EXPECT_EQ(server.GetActiveClientCount(), 2);
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    // A set keeps one entry per thread, so two entries mean that each client had its own reader.
    EXPECT_EQ(log.threads.size(), 2u);
}

TEST_F(PipeServerTest, AfterStopNewClientsCannotConnectAndAServedClientIsStillAnswered)
{
    HandlerLog log;
    PipeServer server;
    ASSERT_TRUE(server.Start(name.c_str()));
    server.SetHandler(&RecordingHandler, &log);
    Client served(folder, name);
    // The answer proves that the server has taken this client on before Stop is called; a mere
    // connection could still be waiting to be accepted.
    ASSERT_EQ(served.Ask("before"), "ok");

    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    Client late(folder, name);
    EXPECT_EQ(late.fd, pn::kInvalidSocket);
    EXPECT_EQ(served.Ask("after"), "ok");
}

TEST_F(PipeServerTest, AClientOfAnotherUserIsClosedWithoutAnAnswer)
{
    // Only root may switch the child to another user id below.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to run as root to connect a client as another user";
    HandlerLog log;
    PipeServer server;
    ASSERT_TRUE(server.Start(name.c_str()));
    server.SetHandler(&RecordingHandler, &log);
    // Let the other user reach the socket, so that only the peer check stands in its way.
    ASSERT_EQ(chmod(base.c_str(), 0711), 0);
    // 0711 lets others pass through a folder without listing it. Both folders and the socket
    // itself were closed to other users until now.
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(server.GetPipeName().c_str(), 0666), 0);

    // Filled in before the fork, because building the path string is not a plain system call. The
    // zeroed struct and the size less one keep the path terminated.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server.GetPipeName().c_str(), sizeof(address.sun_path) - 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed first: once the user id is no longer root's, the process may not change
    // its group any more.
    if (child == 0) {
        // Only system calls here: the child of a threaded program.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            _exit(2);
        // If the server neither answers nor closes, recv gives up after 5 seconds and the child
        // ends with 4.
        timeval limit {kWaitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        // Eight letters and the zero make 9 bytes. The server may have closed already, so the
        // result is ignored, and MSG_NOSIGNAL keeps a broken connection from killing the child by
        // signal.
        send(fd, "shutdown", 9, MSG_NOSIGNAL);
        char answer[64];
        const ssize_t n = recv(fd, answer, sizeof(answer), 0);
        // Closed with the request unread reads as a reset, else as the end.
        const bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
        _exit(closed ? 0 : n > 0 ? 1 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not switch user, 4: no end seen";

    // The server's own user is still served.
    Client own(folder, name);
    EXPECT_EQ(own.Ask("status"), "ok");
    std::lock_guard<std::mutex> lock(log.mutex);
    // Only the own user's request is in the log, so the other user's "shutdown" never reached the
    // handler.
    EXPECT_EQ(log.requests, std::vector<std::string>{"status"});
}
