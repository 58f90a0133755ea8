// Ctrl+C and SIGTERM as the program's stop request. Each case runs in a child process of
// its own, which installs the handler and raises the signals on itself, so that the test
// process keeps its own dispositions.
#include "Platform/System/StopSignal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What a child that survives its signals reports.
constexpr int kStopAsked = 10;
constexpr int kNoStopAsked = 11;

struct Case {
    const char* what;
    bool startedIgnoringInterrupt; // SIGINT ignored before the handler is installed
    bool stopAskedBefore;          // the program asked for a stop itself first
    std::vector<int> signals;      // raised in this order
    int endingSignal;              // the signal that ends the child, 0 when it lives on
    int exitCode;                  // what a child that lives on reports
};

// Runs one case in a child; the wait status.
int RunChild(const Case& c)
{
    const pid_t child = fork();
    if (child == 0) {
        if (c.startedIgnoringInterrupt)
            signal(SIGINT, SIG_IGN);
        plat::ClearStopRequest();
        plat::InstallStopSignalHandler();
        if (c.stopAskedBefore)
            plat::RequestStop();
        for (const int signal : c.signals)
            raise(signal);
        _exit(plat::IsStopRequested() ? kStopAsked : kNoStopAsked);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

} // namespace

TEST(StopSignal, TheFirstSignalOnlyAsksASecondEndsAtOnceAndAnIgnoredOneStaysIgnored)
{
    const Case cases[] = {
        {"one SIGINT asks", false, false, {SIGINT}, 0, kStopAsked},
        {"one SIGTERM asks", false, false, {SIGTERM}, 0, kStopAsked},
        {"a second SIGINT ends the process", false, false, {SIGINT, SIGINT}, SIGINT, 0},
        {"SIGTERM after SIGINT ends the process", false, false, {SIGINT, SIGTERM}, SIGTERM, 0},
        {"a signal after the program's own request ends the process", false, true, {SIGTERM}, SIGTERM, 0},
        {"no signal, no request", false, false, {}, 0, kNoStopAsked},
        {"an ignored SIGINT stays ignored", true, false, {SIGINT, SIGINT}, 0, kNoStopAsked},
        {"SIGTERM still asks beside an ignored SIGINT", true, false, {SIGINT, SIGTERM}, 0, kStopAsked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = RunChild(c);
        ASSERT_NE(status, -1);
        if (c.endingSignal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child lived on, reporting " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), c.endingSignal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
    }
}
