#include "Platform/System/Process.h"

#include <cerrno>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

struct Process {
    pid_t pid = 0;
    bool reaped = false;
};

namespace {

// True when the child has ended and is reaped; waits for it when blocking.
bool Reap(Process& process, bool blocking)
{
    if (process.reaped)
        return true;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(process.pid, &status, blocking ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == process.pid || (result < 0 && errno == ECHILD))
        process.reaped = true;
    return process.reaped;
}

} // namespace

Process* StartProcess(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return nullptr;
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be executed as its result.
    if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        return nullptr;
    auto* process = new Process;
    process->pid = pid;
    return process;
}

bool IsProcessRunning(Process* process)
{
    return process && !Reap(*process, false);
}

bool TerminateProcess(Process* process)
{
    if (!process || Reap(*process, false))
        return false;
    kill(process->pid, SIGKILL);
    Reap(*process, true);
    return true;
}

int GetProcessId(const Process* process)
{
    return process ? static_cast<int>(process->pid) : 0;
}

void CloseProcess(Process* process)
{
    if (!process)
        return;
    if (!Reap(*process, false)) {
        // Someone must wait for the child, or it stays behind as a zombie.
        const pid_t pid = process->pid;
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    delete process;
}

} // namespace plat
