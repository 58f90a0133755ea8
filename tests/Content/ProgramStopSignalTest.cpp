// Ctrl+C and SIGTERM end the program cleanly, whatever it is doing: the program is started
// headless on the default content with SDL's audio really running, signalled on its
// main menu or in its session, and must leave through its own shut-down ("Game::Exit()"
// in its trace) with status 0, having written nothing on standard error.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A program that has not reached the point in this time has failed to start at all.
constexpr auto kLongestStart = std::chrono::minutes(2);
// Far more than a clean shut-down takes on a slow machine; a program still running
// then has ignored the signal.
constexpr auto kLongestShutDown = std::chrono::seconds(60);

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string DescribeEnd(int status)
{
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

struct Case {
    const char* what;
    const char* argument;     // "skipoptions" races at once; empty stays on the main menu
    const char* audioDriver;  // SDL_AUDIODRIVER
    const char* audioDevice;  // AUDIODEV, or null
    int signal;
    // The trace line that shows the program is where the signal is to find it.
    const char* readyLine;
};

// Starts the program headless on the default content with its own user folder, trace=2,
// and SDL's audio back end; standard error goes to a file.
pid_t StartProgram(const std::string& program, const fs::path& user, const Case& c, const fs::path& errors)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    setenv("VORANTE_AUDIO", "sdl", 1);
    setenv("SDL_AUDIODRIVER", c.audioDriver, 1);
    if (c.audioDevice)
        setenv("AUDIODEV", c.audioDevice, 1);
    else
        unsetenv("AUDIODEV");
    // Started from a test runner, the signals may come ignored; the program must see them
    // as a terminal's Ctrl+C and a kill would.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!freopen("/dev/null", "w", stdout) || !freopen(errors.c_str(), "w", stderr))
        _exit(126);
    if (c.argument[0])
        execl(program.c_str(), program.c_str(), c.argument, "trace=2", static_cast<char*>(nullptr));
    else
        execl(program.c_str(), program.c_str(), "trace=2", static_cast<char*>(nullptr));
    _exit(127);
}

struct Outcome {
    std::string failure; // why the program never got its signal, or did not end after it
    int status = 0;
};

// Waits until the trace shows the ready line, sends the signal and waits for the end.
Outcome SignalWhenReady(pid_t pid, const fs::path& trace, const Case& c)
{
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (waitpid(pid, &outcome.status, WNOHANG) == pid) {
            outcome.failure = "the program ended with status " + std::to_string(outcome.status) + " before the signal";
            return outcome;
        }
        if (ReadFile(trace).find(c.readyLine) != std::string::npos)
            break;
        if (std::chrono::steady_clock::now() - started > kLongestStart) {
            kill(pid, SIGKILL);
            waitpid(pid, &outcome.status, 0);
            outcome.failure = std::string("no \"") + c.readyLine + "\" in the trace after two minutes";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, c.signal);
    const auto signalled = std::chrono::steady_clock::now();
    while (waitpid(pid, &outcome.status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() - signalled > kLongestShutDown) {
            kill(pid, SIGKILL);
            waitpid(pid, &outcome.status, 0);
            outcome.failure = "the program ran on for a minute after the signal";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return outcome;
}

class ProgramStopSignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = Env("VORANTE_PROGRAM");
        ASSERT_FALSE(program_.empty()) << "VORANTE_PROGRAM names no program";
        ASSERT_FALSE(Env("VORANTE_CONTENT_DIR").empty());
        root_ = testing_support::FreshTestFolder();
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string program_;
    fs::path root_;
};

} // namespace

TEST_F(ProgramStopSignalTest, CtrlCOrSigtermEndsTheProgramThroughItsShutDownWithStatusZero)
{
    const Case cases[] = {
        // SDL's audio runs on its dummy driver, which every machine has.
        {"SIGINT in a session", "skipoptions", "dummy", nullptr, SIGINT, "Entered Game::Restart()"},
        // SDL looks for a sound card that no machine has: the sound library's complaints
        // belong in the trace, not on standard error.
        {"SIGTERM on the main menu, no sound card", "", "alsa", "hw:99", SIGTERM, "The menus are built"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path user = root_ / (c.signal == SIGINT ? "interrupt" : "terminate");
        const fs::path errors = root_ / (user.filename().string() + "-stderr.txt");
        const pid_t pid = StartProgram(program_, user, c, errors);
        ASSERT_GT(pid, 0);
        const Outcome outcome = SignalWhenReady(pid, user / "UserData/Log/trace.txt", c);
        EXPECT_EQ(ReadFile(errors), "");
        if (!outcome.failure.empty()) {
            ADD_FAILURE() << outcome.failure;
            continue;
        }
        EXPECT_EQ(DescribeEnd(outcome.status), "exit status 0");
        EXPECT_NE(ReadFile(user / "UserData/Log/trace.txt").find("Entered Game::Exit()"), std::string::npos);
    }
}
