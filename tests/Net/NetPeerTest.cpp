// Hosting and joining across processes over 127.0.0.1: one host and several joiners, each
// a `netpeer` process of its own with its own user folder. The test reads the lines each
// process writes and ends every process it started, by its id.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackSockets.h"
#include "support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A netpeer process and the lines it wrote, each with when it was read.
class PeerProcess {
public:
    PeerProcess(const fs::path& userDir, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment = {})
    {
        fs::create_directories(userDir);
        // Everything the child needs is made before the fork: it only execs.
        const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "netpeer").string();
        std::vector<std::string> environment{"VORANTE_USER_DIR=" + userDir.string()};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        int fds[2];
        int input[2];
        if (pipe(fds) != 0 || pipe(input) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(input[0], STDIN_FILENO);
            close(fds[0]);
            close(fds[1]);
            close(input[0]);
            close(input[1]);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        close(input[0]);
        input_ = input[1];
        reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~PeerProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0)
            close(input_);
        if (reader_.joinable())
            reader_.join();
    }
    pid_t Pid() const { return pid_; }

    // A command line on the process's standard input.
    void Command(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The rest of the last line that begins with the prefix; empty when none.
    std::string LastLine(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->first.rfind(prefix, 0) == 0)
                return it->first.substr(prefix.size());
        return std::string();
    }
    size_t CountLines(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                                 [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; }));
    }

    // The first line that begins with the prefix, within the wait; its rest and when it came.
    bool WaitLine(const std::string& prefix, std::string* rest, Clock::time_point* at, int timeoutMs)
    {
        return testing_support::WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [line, when] : lines_) {
                if (line.rfind(prefix, 0) == 0) {
                    if (rest)
                        *rest = line.substr(prefix.size());
                    if (at)
                        *at = when;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines;
        for (const auto& entry : lines_)
            lines.push_back(entry.first);
        return lines;
    }

    // Every line the process wrote, for the message of a failed wait.
    std::string Transcript()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto& entry : lines_)
            text += "  " + entry.first + "\n";
        return text;
    }

    bool WaitLineContaining(const std::string& part, int timeoutMs)
    {
        return testing_support::WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& entry : lines_)
                if (entry.first.find(part) != std::string::npos)
                    return true;
            return false;
        }, timeoutMs);
    }

private:
    void Read(int fd)
    {
        std::string pending;
        char buffer[256];
        for (;;) {
            const ssize_t length = read(fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(length));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.emplace_back(pending.substr(0, end), Clock::now());
                pending.erase(0, end + 1);
            }
        }
        close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> lines_;
};

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Each process loads the whole game and its track; on a busy machine under the sanitizers that
// takes far longer than the few seconds it takes alone, so the waits for a process to start or
// load are generous, and a passing run never waits them out.
constexpr int kStartWaitMs = 180000;
constexpr int kStepWaitMs = 60000;

TEST(NetPeerProcesses, ThreeJoinersGetInTogetherAWrongPasswordAndAStoppedHostDoNot)
{
    const fs::path root = testing_support::FreshTestFolder();
    const int first = testing_support::FindFreePortRange(16);
    ASSERT_GT(first, 0);
    PeerProcess host(root / "host", {"host", "1", std::to_string(first), "+gamename", "\"Loopback Test\"", "+password",
                                     "\"pw1\"", "+maxplayers", "8"});
    std::string port;
    ASSERT_TRUE(host.WaitLine("port ", &port, nullptr, kStartWaitMs));
    const std::string address = "127.0.0.1:" + port;

    std::vector<std::unique_ptr<PeerProcess>> joiners;
    for (int i = 1; i <= 3; ++i)
        joiners.push_back(std::make_unique<PeerProcess>(
            root / ("joiner" + std::to_string(i)),
            std::vector<std::string>{"join", "25", "+join", address, "+password", "\"pw1\"", "+name",
                                     "\"Joiner " + std::to_string(i) + "\""}));
    for (auto& joiner : joiners) {
        std::string joined;
        EXPECT_TRUE(joiner->WaitLine("joined ", &joined, nullptr, kStartWaitMs));
        EXPECT_EQ(joined, "1 Loopback Test");
    }
    // The host's table lists the three names.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(host.WaitLineContaining(" Joiner " + std::to_string(i), kStepWaitMs)) << "Joiner " << i;

    PeerProcess wrong(root / "joiner4",
                      {"join", "25", "+join", address, "+password", "\"wrong\"", "+name", "\"Joiner 4\""});
    Clock::time_point started, failed;
    std::string text, page;
    ASSERT_TRUE(wrong.WaitLine("join-start", nullptr, &started, kStartWaitMs));
    ASSERT_TRUE(wrong.WaitLine("failed ", &text, &failed, kStepWaitMs));
    EXPECT_EQ(text, "Bad password.");
    EXPECT_TRUE(wrong.WaitLine("page ", &page, nullptr, kStepWaitMs));
    EXPECT_EQ(page, "AUTOJOIN FAILURE PAGE");
    // Refused at once; the bound is generous for a loaded machine.
    EXPECT_LT(Seconds(started, failed), 5.0);

    ASSERT_EQ(kill(host.Pid(), SIGSTOP), 0);
    PeerProcess late(root / "joiner5", {"join", "10", "+join", address, "+password", "\"pw1\"", "+name", "\"Joiner 5\""});
    ASSERT_TRUE(late.WaitLine("join-start", nullptr, &started, kStartWaitMs));
    ASSERT_TRUE(late.WaitLine("failed ", &text, &failed, kStepWaitMs));
    EXPECT_EQ(text, "Join timed out.");
    EXPECT_TRUE(late.WaitLine("page ", &page, nullptr, kStepWaitMs));
    EXPECT_EQ(page, "AUTOJOIN FAILURE PAGE");
    EXPECT_GE(Seconds(started, failed), 10.0);
    EXPECT_LT(Seconds(started, failed), 15.0);
    kill(host.Pid(), SIGCONT);
}

} // namespace

namespace {

// The default content the build made, as the test program was started with it (the
// other fixtures point the variable at scratch folders of their own while they run); else
// it lies beside the test programs' folder.
const std::string gContentAtStart = [] {
    const char* given = std::getenv("VORANTE_CONTENT_DIR");
    return std::string(given ? given : "");
}();

fs::path DefaultContent()
{
    if (!gContentAtStart.empty())
        return gContentAtStart;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "content";
}

std::vector<std::string> SessionEnvironment()
{
    return {"VORANTE_CONTENT_DIR=" + DefaultContent().string(), "VORANTE_WINDOW=headless", "VORANTE_GRAPHICS=null"};
}

// "clock <session clock> <wall clock>": the session clock at one wall-clock moment.
double SessionClockAt(PeerProcess& peer, double wall)
{
    double session = 0.0;
    double when = 0.0;
    if (std::sscanf(peer.LastLine("clock ").c_str(), "%lf %lf", &session, &when) != 2)
        return -1e9;
    return session + (wall - when);
}

TEST(NetPeerProcesses, TwoSessionsOnOneMachineRaceEachOtherAndFollowTheHost)
{
    ASSERT_TRUE(fs::exists(DefaultContent() / "GameData")) << DefaultContent();
    const fs::path root = testing_support::FreshTestFolder();
    const int first = testing_support::FindFreePortRange(16);
    ASSERT_GT(first, 0);
    PeerProcess host(root / "host",
                     {"--session", std::to_string(first), "host", "1", std::to_string(first), "+gamename",
                      "\"Session Test\"", "+name", "Hoster"},
                     SessionEnvironment());
    std::string port;
    ASSERT_TRUE(host.WaitLine("port ", &port, nullptr, kStartWaitMs));
    // The player joins a session that has run for a few seconds, so that the joiner's
    // first clock reply sets its clock to the host's at once.
    ASSERT_TRUE(host.WaitLine("track-open", nullptr, nullptr, kStartWaitMs));
    ASSERT_TRUE(testing_support::WaitFor([&] {
        const size_t asked = host.CountLines("clock ");
        host.Command("clock");
        if (!testing_support::WaitFor([&] { return host.CountLines("clock ") > asked; }, 2000))
            return false;
        double session = 0.0;
        return std::sscanf(host.LastLine("clock ").c_str(), "%lf", &session) == 1 && session > 3.0;
    }, kStepWaitMs));
    auto joiner = std::make_unique<PeerProcess>(
        root / "joiner",
        std::vector<std::string>{"--session", std::to_string(first), "join", "25", "+join", "127.0.0.1:" + port,
                                 "+name", "Joiner"},
        SessionEnvironment());

    // Within 30 s the joiner is ready in slot 1 and both machines have both cars: each its
    // own with controller 0, the other's with 2; and both tracks are open.
    EXPECT_TRUE(joiner->WaitLine("own-slot 1", nullptr, nullptr, kStartWaitMs))
        << "joiner:\n" << joiner->Transcript() << "host:\n" << host.Transcript();
    EXPECT_TRUE(host.WaitLine("loaded 0 0 Hoster", nullptr, nullptr, kStartWaitMs));
    EXPECT_TRUE(host.WaitLine("loaded 1 2 Joiner", nullptr, nullptr, kStartWaitMs));
    EXPECT_TRUE(joiner->WaitLine("loaded 0 2 Hoster", nullptr, nullptr, kStartWaitMs));
    EXPECT_TRUE(joiner->WaitLine("loaded 1 0 Joiner", nullptr, nullptr, kStartWaitMs));
    EXPECT_TRUE(joiner->WaitLine("track-open", nullptr, nullptr, kStartWaitMs));

    // Ten seconds on, both session clocks read the same time.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    host.Command("clock");
    joiner->Command("clock");
    ASSERT_TRUE(host.WaitLine("clock ", nullptr, nullptr, kStepWaitMs));
    ASSERT_TRUE(joiner->WaitLine("clock ", nullptr, nullptr, kStepWaitMs));
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LT(std::fabs(SessionClockAt(host, wall) - SessionClockAt(*joiner, wall)), 0.05)
        << host.LastLine("clock ") << " / " << joiner->LastLine("clock ") << ", last sync " << joiner->LastLine("sync ")
        << " of " << joiner->CountLines("sync ");
    EXPECT_EQ(joiner->CountLines("page LOADING PAGE"), 0u);

    // The host moves to the race; the joiner follows.
    host.Command("next 6");
    EXPECT_TRUE(host.WaitLine("next ok", nullptr, nullptr, kStepWaitMs));
    EXPECT_TRUE(joiner->WaitLine("session 6", nullptr, nullptr, kStepWaitMs));

    // The joiner ends; the host unloads its car.
    kill(joiner->Pid(), SIGTERM);
    EXPECT_TRUE(host.WaitLine("unloaded 1", nullptr, nullptr, kStepWaitMs));
    EXPECT_TRUE(host.WaitLineContaining("Joiner left the game.", kStepWaitMs));
}

TEST(NetPeerProcesses, AJoinerLoadsTheHostsComputerCarsAsRemoteCars)
{
    ASSERT_TRUE(fs::exists(DefaultContent() / "GameData")) << DefaultContent();
    const fs::path root = testing_support::FreshTestFolder();
    const int first = testing_support::FindFreePortRange(16);
    ASSERT_GT(first, 0);
    PeerProcess host(root / "host",
                     {"--session", std::to_string(first), "--opponents", "2", "host", "1", std::to_string(first),
                      "+gamename", "\"Opponents Test\"", "+name", "Hoster"},
                     SessionEnvironment());
    std::string port;
    ASSERT_TRUE(host.WaitLine("port ", &port, nullptr, kStartWaitMs));
    // The host drives its computer cars itself (controller 1), and its own car too.
    ASSERT_TRUE(testing_support::WaitFor([&] { return host.CountLines("loaded ") >= 2; }, kStartWaitMs))
        << host.Transcript();
    std::string hostSlot;
    ASSERT_TRUE(host.WaitLine("own-slot ", &hostSlot, nullptr, kStartWaitMs)) << host.Transcript();
    EXPECT_TRUE(host.WaitLine("loaded " + hostSlot + " 0 Hoster", nullptr, nullptr, kStartWaitMs))
        << host.Transcript();
    PeerProcess joiner(root / "joiner",
                       {"--session", std::to_string(first), "join", "25", "+join", "127.0.0.1:" + port, "+name",
                        "Joiner"},
                       SessionEnvironment());
    ASSERT_TRUE(joiner.WaitLine("own-slot ", nullptr, nullptr, kStartWaitMs)) << joiner.Transcript();
    // Every computer car of the host is a remote car on the joiner.
    std::vector<std::string> computers;
    for (const std::string& line : host.Lines())
        if (line.rfind("loaded ", 0) == 0 && line.find(" 1 ") != std::string::npos)
            computers.push_back(line);
    ASSERT_FALSE(computers.empty()) << host.Transcript();
    for (const std::string& line : computers) {
        int slot = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "loaded %d", &slot), 1);
        EXPECT_TRUE(joiner.WaitLine("loaded " + std::to_string(slot) + " 2 ", nullptr, nullptr, kStartWaitMs))
            << line << "\n" << joiner.Transcript();
    }
    host.Command("quit");
    joiner.Command("quit");
}

} // namespace
