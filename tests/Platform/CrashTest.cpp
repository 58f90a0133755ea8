// The crash report, seen from outside: a helper program installs the handler and
// crashes, and the tests look at how it ended, the report file and standard error.
#include "Platform/Crash/Crash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatformTestSupport.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// The status is the raw value from waitpid and has to be read through macros such as WIFSIGNALED
// and WTERMSIG. The pid is kept to be compared with the one in the report's name.
struct CrashRun {
    int pid = 0;
    int status = 0;
    std::string standardError;
};

using testing_support::ReadWholeFile;

// Resolves the link to the running test program and looks in the same folder, so the helper must
// be built beside it; the working directory does not matter.
std::string HelperPath()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / "crash_helper").string();
}

// The sanitizers of the test build would take these signals first; the helper's own
// handler is what is being tested.
constexpr const char* kSanitizerOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
    "allow_user_segv_handler=1:detect_leaks=0";

// Runs the helper in a child process, waits for it to end and collects its standard error. The
// crash has to happen in another process, since it would otherwise take the test program down with
// it.
CrashRun RunHelper(const std::string& mode, const std::string& dumpFolder, const std::string& kind,
                   const std::string& scratch)
{
    // This file lies in the scratch folder and not in the dump folder, where it would be counted
    // as a report.
    const std::string errPath = scratch + "/stderr.txt";
    const std::string helper = HelperPath();
    CrashRun run;
    run.pid = fork();
    if (run.pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        // The helper gets these two entries as its entire environment and inherits nothing from
        // the test program. The closing null marks the end of the array.
        std::vector<char*> env;
        env.push_back(const_cast<char*>(kSanitizerOptions));
        env.push_back(const_cast<char*>("UBSAN_OPTIONS=handle_segv=0:handle_abort=0"));
        env.push_back(nullptr);
        execle(helper.c_str(), helper.c_str(), mode.c_str(), dumpFolder.c_str(), kind.c_str(),
               static_cast<char*>(nullptr), env.data());
        // Reached only if execle failed. _exit skips the exit handlers and buffered output copied
        // from the parent, and the ordinary exit code makes the WIFSIGNALED checks fail.
        _exit(99);
    }
    // Waiting first means that everything the helper wrote is in the file before it is read.
    waitpid(run.pid, &run.status, 0);
    run.standardError = ReadWholeFile(errPath);
    return run;
}

std::vector<fs::path> FilesIn(const std::string& folder)
{
    std::vector<fs::path> files;
    // With an error code the iterator does not throw on a folder that cannot be opened but yields
    // nothing, so a missing dump folder shows up as zero files.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        files.push_back(entry.path());
    return files;
}

class CrashReport : public ::testing::Test {
protected:
    platform_test::TempDir dir_;
    // Built from dir_, so it must stay declared after it. The fixture itself creates neither of
    // the two folders.
    std::string dumpFolder_ = dir_.Path() + "/user/Minidump";
};

TEST_F(CrashReport, ASegmentationFaultLeavesOneNamedReportAndTellsTheUser)
{
    const CrashRun run = RunHelper("1", dumpFolder_, "segv", dir_.Path());
    // The helper must die from the signal itself: writing the report must not turn the crash into
    // a normal exit.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.standardError;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);

    const auto files = FilesIn(dumpFolder_);
    ASSERT_EQ(files.size(), 1u);
    // The match results point into this string, so it has to be a named variable that outlives
    // them.
    const std::string name = files[0].filename().string();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(name, parts,
                                 std::regex(R"(VoranteGame_1\.2\.3\.4-(\d{8})-(\d{6})-(\d+)-(\d+)\.txt)")))
        << name;
    EXPECT_EQ(std::stoi(parts[3]), run.pid);
    // The crash is on the main thread, whose id is the process id.
    EXPECT_EQ(std::stoi(parts[4]), run.pid);

    const std::string report = ReadWholeFile(files[0].string());
    // rfind with position 0 can only match at the very start, so this tests for a prefix.
    EXPECT_EQ(report.rfind("VoranteGame 1.2.3.4 has crashed\n", 0), 0u) << report;
    EXPECT_NE(report.find("SIGSEGV (11)"), std::string::npos);
    EXPECT_NE(report.find("CrashHelperWriteThroughNull"), std::string::npos) << report;
    // Mode "1" leaves out both sections that mode "2" adds in the next test.
    EXPECT_EQ(report.find("Registers:"), std::string::npos);
    EXPECT_EQ(report.find("Memory map:"), std::string::npos);

    EXPECT_NE(run.standardError.find("VoranteGame 1.2.3.4 has crashed\n"), std::string::npos);
    // The path is taken from the file actually found, so the message must name the real report and
    // not merely a likely one.
    const std::string submit = "Please submit the file '" + files[0].string() +
                               "'\nalong with a description of what you think could have caused the crash to a "
                               "developer near you.";
    EXPECT_NE(run.standardError.find(submit), std::string::npos) << run.standardError;
}

TEST_F(CrashReport, FullModeAddsRegistersAndTheMemoryMap)
{
    const CrashRun run = RunHelper("2", dumpFolder_, "abort", dir_.Path());
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.standardError;
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    const auto files = FilesIn(dumpFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string report = ReadWholeFile(files[0].string());
    EXPECT_NE(report.find("SIGABRT (6)"), std::string::npos);
    EXPECT_NE(report.find("Registers:"), std::string::npos);
    EXPECT_NE(report.find("Memory map:"), std::string::npos);
    EXPECT_NE(report.find("crash_helper"), std::string::npos);
}

TEST_F(CrashReport, ThreadsCrashingTogetherGiveOneReport)
{
    const CrashRun run = RunHelper("1", dumpFolder_, "threads", dir_.Path());
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.standardError;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    // However many threads reach the handler, a single file may result, and the process must still
    // end by the signal.
    EXPECT_EQ(FilesIn(dumpFolder_).size(), 1u);
}

TEST_F(CrashReport, AStackOverflowIsReportedFromTheAlternateStack)
{
    const CrashRun run = RunHelper("1", dumpFolder_, "recursion", dir_.Path());
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.standardError;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const auto files = FilesIn(dumpFolder_);
    ASSERT_EQ(files.size(), 1u);
    // A thread that has used up its stack has no room for a handler on it. Finding the recursing
    // function in the report shows that the handler ran and that the backtrace reached the
    // overflowed stack.
    EXPECT_NE(ReadWholeFile(files[0].string()).find("CrashHelperRecurse"), std::string::npos);
}

// A worker thread has a signal stack of its own: its overflow is reported as the main
// thread's is, rather than killing the process without a word.
TEST_F(CrashReport, AStackOverflowOnAWorkerThreadIsReported)
{
    // On Linux an alternate signal stack belongs to the thread that set it, so the main thread's
    // test above says nothing about this case.
    const CrashRun run = RunHelper("1", dumpFolder_, "worker-recursion", dir_.Path());
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.standardError;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const auto files = FilesIn(dumpFolder_);
    ASSERT_EQ(files.size(), 1u) << run.standardError;
    EXPECT_NE(ReadWholeFile(files[0].string()).find("CrashHelperRecurse"), std::string::npos);
}

TEST_F(CrashReport, AnUnwritableFolderIsSaidSoWithTheBacktraceOnStandardError)
{
    // A plain file where a folder of the path should be: nothing can be created below it.
    std::ofstream(dir_.Path() + "/user") << "not a folder";
    // The dump path now runs through a plain file, which stops even a privileged user, unlike
    // missing write permission.
    const CrashRun run = RunHelper("1", dumpFolder_, "segv", dir_.Path());
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_NE(run.standardError.find("VoranteGame 1.2.3.4 has crashed"), std::string::npos);
    EXPECT_NE(run.standardError.find("could not be written"), std::string::npos) << run.standardError;
    // With no file written there is nothing to submit, so the request must be absent, and the
    // backtrace appears on standard error instead.
    EXPECT_EQ(run.standardError.find("Please submit"), std::string::npos);
    EXPECT_NE(run.standardError.find("CrashHelperWriteThroughNull"), std::string::npos);
}

} // namespace
