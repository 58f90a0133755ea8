/*
 * Runs child processes behind a handle that remembers whether the child was collected. The start
 * overloads funnel into the longest one, which spawns the program and returns a heap handle.
 * Waiting, polling and stopping go through Reap, which records the child's end in that handle.
 * CloseProcess frees the handle, so no other call may use it afterwards. Nothing here locks a
 * handle, so calls on the same one must not overlap.
 */
#include "Platform/System/Process.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <cstring>

namespace plat {

struct Process {
    pid_t pid = 0;
    // Once this is set, pid may no longer be this child's: the system can give the number to
    // another process, so it must not be signalled or waited for.
    bool reaped = false;
    int status = 0;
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
        // Without blocking, waitpid gives 0 while the child still runs, which leaves reaped false.
        result = waitpid(process.pid, &status, blocking ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == process.pid)
        process.status = status;
    // ECHILD means there is no such child left to wait for, so it counts as ended; otherwise a
    // caller polling for the end would never see it.
    if (result == process.pid || (result < 0 && errno == ECHILD))
        process.reaped = true;
    return process.reaped;
}

} // namespace

Process* StartProcess(const std::vector<std::string>& argv) { return StartProcess(argv, std::string()); }

Process* StartProcess(const std::vector<std::string>& argv, const std::string& folder)
{
    // A null error also leaves out the closing of descriptors, so the child inherits those not
    // marked close-on-exec.
    return StartProcess(argv, folder, nullptr);
}

Process* StartProcess(const std::vector<std::string>& argv, const std::string& folder, std::string* error)
{
    if (argv.empty() || argv[0].empty()) {
        if (error)
            *error = std::strerror(ENOENT);
        return nullptr;
    }
    // The pointers borrow argv's strings, which must stay unchanged until the spawn returns.
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A program started for the player gets none of this program's descriptors (its
    // sockets, files and pipes) beyond the standard three.
    if (error)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be executed as its result.
    const int failed = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        if (error)
            *error = std::strerror(failed);
        return nullptr;
    }
    auto* process = new Process;
    process->pid = pid;
    return process;
}

bool WaitForProcess(Process* process, int* exitStatus, std::string* error)
{
    if (!process) {
        if (error)
            *error = std::strerror(EINVAL);
        return false;
    }
    if (!Reap(*process, true)) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    if (exitStatus)
        *exitStatus = WIFEXITED(process->status) ? WEXITSTATUS(process->status) : -1;
    return true;
}

bool IsProcessRunning(Process* process)
{
    return process && !Reap(*process, false);
}

bool TerminateProcess(Process* process)
{
    // Reaping first keeps the signal from going to a pid that was already given back.
    if (!process || Reap(*process, false))
        return false;
    kill(process->pid, SIGKILL);
    Reap(*process, true);
    return true;
}

bool StopProcess(Process* process, float waitSeconds)
{
    if (!process || Reap(*process, false))
        return false;
    kill(process->pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<float>(waitSeconds);
    // Polls every 5 ms, so a child that ends early is noticed without sitting out the full wait.
    while (!Reap(*process, false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // A child that ignores the request is not left behind.
            kill(process->pid, SIGKILL);
            Reap(*process, true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
        // The pid is copied because the handle is deleted while this thread may still be waiting.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    delete process;
}

} // namespace plat
