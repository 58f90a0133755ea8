#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Main/startup.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::ReadWholeFile;
namespace fs = std::filesystem;

class ConfigStartupTest : public ProgramTest {
protected:
    // One start: the player starts a session, leaves it at its first frame and quits.
    void RunOnce()
    {
        testing_support::ResetProgramState();
        WriteMinimalContent();
        Options::LeaveMenuLoop();
        Options::RequestSessionEnd();
        ASSERT_EQ(WinMain(""), 0);
    }
};

TEST_F(ConfigStartupTest, FirstStartMakesTheUserFolderAndTheNextReadsItsFileBack)
{
    const fs::path user = root_ / "fresh/user";
    setenv("VORANTE_USER_DIR", user.c_str(), 1);

    RunOnce();
    ASSERT_TRUE(fs::is_directory(user));
    EXPECT_TRUE(fs::is_directory(user / "UserData"));
    EXPECT_TRUE(fs::is_directory(user / "UserData/Log"));
    EXPECT_EQ(ReadWholeFile(user / "GameInstallDir.ini"),
              "GameInstallDir=" + fs::weakly_canonical(ContentDir()).string());
    const std::string first = ReadWholeFile(user / "Config.ini");
    EXPECT_TRUE(first.starts_with("[COMPONENTS]\nSEASONDIR=GameData\\\n")) << first;
    EXPECT_TRUE(first.ends_with("\n[VERSION]\nVERSION=-1.000000")) << first;

    // The player changes a value; the next start takes it and keeps the file as it is.
    std::string changed = first;
    changed.replace(changed.find("GRIDSIZE=50"), 11, "GRIDSIZE=20");
    changed.replace(changed.find("MOVIEDIR=MovieFiles\\"), 20, "MOVIEDIR=Films\\");
    std::ofstream(user / "Config.ini", std::ios::binary) << changed;

    RunOnce();
    EXPECT_EQ(gConfig.GetGridSize(), 20);
    EXPECT_EQ(gConfig.movieDir, "Films\\");
    EXPECT_EQ(ReadWholeFile(user / "Config.ini"), changed);
}

namespace {

// Runs one start of the program in a child process, which quits at the menus. The child waits until go closes, so that two of them
// start together (go[1] is the parent's to close). Its standard error goes to /dev/null.
pid_t StartInChild(const int (&go)[2])
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    close(go[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    char byte;
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    testing_support::ResetProgramState();
    _exit(WinMain("") == 0 ? 0 : 1);
}

int ExitCode(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every name under folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    return entries;
}

} // namespace

TEST_F(ConfigStartupTest, TwoStartsOnOneUserFolderNeverResetTheSettings)
{
    RunOnce();
    std::string changed = ReadWholeFile(fs::path(UserDir()) / "Config.ini");
    changed.replace(changed.find("GRIDSIZE=50"), 11, "GRIDSIZE=20");
    changed.replace(changed.find("MOVIEDIR=MovieFiles\\"), 20, "MOVIEDIR=Films\\");
    std::ofstream(fs::path(UserDir()) / "Config.ini", std::ios::binary) << changed;
    testing_support::ResetProgramState();

    // Started together, one start nearly always finds the other holding the user folder;
    // the rounds go on until a few have had a start refused, which is where settings
    // could be lost, so that the test is quick and yet never passes without that happening.
    constexpr int kRefusedRounds = 3;
    constexpr int kMaxRounds = 30;
    int refused = 0;
    int round = 0;
    for (; round < kMaxRounds && refused < kRefusedRounds; ++round) {
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const pid_t first = StartInChild(go);
        const pid_t second = StartInChild(go);
        close(go[0]);
        close(go[1]);
        const int codes[] = {ExitCode(first), ExitCode(second)};
        // One of them may find the other running and leave; at least one runs through.
        ASSERT_TRUE(codes[0] == 0 || codes[1] == 0) << "round " << round;
        refused += codes[0] != 0 || codes[1] != 0;
        ASSERT_EQ(ReadWholeFile(fs::path(UserDir()) / "Config.ini"), changed) << "round " << round;
    }
    EXPECT_EQ(refused, kRefusedRounds) << "in " << round << " rounds";
}

TEST_F(ConfigStartupTest, AStartRefusedForARunningOneWritesNothing)
{
    RunOnce();
    testing_support::ResetProgramState();
    // Another program holds the user folder.
    const std::string lock = gConfig.GetUserDir() + OSMan::kInstanceLockName + ".lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    gConfig.Reset();

    const auto before = Snapshot(UserDir());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = StartInChild(go);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(ExitCode(child), 1);
    EXPECT_EQ(Snapshot(UserDir()), before);
    close(held);
}

TEST_F(ConfigStartupTest, AConfigFileThatCannotBeReadEndsTheStartWithTheReasonTraced)
{
    RunOnce();
    const fs::path config = fs::path(UserDir()) / "Config.ini";
    fs::remove(config);
    ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
    testing_support::ResetProgramState();

    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain("trace=1"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(config.string() + " is not a regular file"), std::string::npos) << err;
    EXPECT_NE(ReadTrace().find("Could not read \"" + config.string() + "\": " + config.string() +
                               " is not a regular file"),
              std::string::npos)
        << ReadTrace();
    EXPECT_TRUE(fs::is_fifo(config));
}

TEST_F(ConfigStartupTest, AStartRemovesOnlyTheSaveFilesOfProgramsNoLongerRunning)
{
    RunOnce();
    const fs::path user = UserDir();
    const std::string settings = ReadWholeFile(user / "Config.ini");
    // A process that has ended: its id is free until the system hands it out again.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(ExitCode(ended), 0);
    const std::string dead = std::to_string(ended);
    // Another program's, running: the start's own id is the one its exit saves under.
    const std::string alive = std::to_string(getppid());

    const std::string stale = "Config.ini." + dead + ".tmp";
    const std::string kept[] = {
        "Config.ini." + alive + ".tmp",        // a save in progress
        "Config.ini.1.tmp",                    // the init process never ends
        "Config.ini.0" + dead + ".tmp",        // not a name a save writes
        "Config.ini.-" + dead + ".tmp",
        "Config.ini." + dead + "x.tmp",
        "Config.ini..tmp",
        "Config.ini." + dead + ".tmp.bak",
        "Config.ini." + dead,
        "config.ini." + dead + ".tmp",         // another file's
        "Other.ini." + dead + ".tmp",
        "Config.ini.99999999999999999999.tmp", // beyond any process id
        "UserData/Config.ini." + dead + ".tmp", // below the user folder
    };
    std::ofstream(user / stale) << "cut";
    for (const std::string& name : kept)
        std::ofstream(user / name) << "cut";
    fs::create_directory(user / ("Config.ini." + dead + "1.tmp"));

    RunOnce();
    EXPECT_FALSE(fs::exists(user / stale));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(user / name)) << name;
    EXPECT_TRUE(fs::is_directory(user / ("Config.ini." + dead + "1.tmp")));
    EXPECT_EQ(ReadWholeFile(user / "Config.ini"), settings);
}
