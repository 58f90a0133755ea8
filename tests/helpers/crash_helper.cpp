// A program that installs the crash handler and then crashes on purpose, so that the
// tests can look at the report, the message and how the process ended.
//   crash_helper <dump mode> <dump folder> <segv|abort|recursion|threads|worker-recursion>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Crash/Crash.h"
#include "Platform/System/System.h"

extern "C" {

// Exported and kept out of line, so that the backtrace names them.
__attribute__((noinline)) void CrashHelperWriteThroughNull(volatile int* target)
{
    *target = 1;
}

// Recurses until the stack runs out; the limit is never reached on any real stack.
__attribute__((noinline)) int CrashHelperRecurse(long depth)
{
    volatile char ballast[512];
    ballast[depth % sizeof ballast] = static_cast<char>(depth);
    if (depth > (1L << 40))
        return ballast[0];
    return CrashHelperRecurse(depth + 1) + ballast[0];
}
}

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    plat::InstallCrashHandler(std::atoi(argv[1]), false, "VoranteGame", "1.2.3.4", nullptr, argv[2], false);
    const char* kind = argv[3];
    if (std::strcmp(kind, "segv") == 0)
        CrashHelperWriteThroughNull(nullptr);
    else if (std::strcmp(kind, "abort") == 0)
        std::abort();
    else if (std::strcmp(kind, "recursion") == 0)
        std::printf("%d\n", CrashHelperRecurse(0));
    else if (std::strcmp(kind, "worker-recursion") == 0) {
        // A thread the program's own way starts it, which gives it a signal stack.
        uint32_t id = 0;
        plat::Thread* worker = plat::CreateThread(
            [](void*) -> unsigned { return static_cast<unsigned>(CrashHelperRecurse(0)); }, nullptr, 0, &id);
        if (worker)
            plat::WaitThread(worker, 60000);
    } else if (std::strcmp(kind, "threads") == 0) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([] { CrashHelperWriteThroughNull(nullptr); });
        for (auto& t : threads)
            t.join();
    }
    return 3;
}
