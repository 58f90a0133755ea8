#pragma once
// Crash reports. When the process meets a fatal signal, a handler writes a text report
// (the signal, the backtrace and, in the full mode, the registers and the memory map)
// into a file named after the program, its version and the time, tells the user on
// standard error where the file is, and lets the process end by that signal.
//
// Everything the handler needs is prepared at install: inside a signal handler only
// async-signal-safe calls may run, so it allocates nothing and takes no lock.
#include <csignal>
#include <string>

namespace plat {

// Called just before and just after the report is written; both run inside the signal
// handler, so they must be async-signal-safe too.
class CrashHooks {
public:
    virtual void BeforeDump() = 0;
    virtual void AfterDump() = 0;

protected:
    ~CrashHooks() = default;
};

// The report's depth: 0 and 1 write the backtrace, 2 adds the registers and a copy of
// the memory map and lets the system write a full core as well.
constexpr int kCrashDumpNormal = 0;
constexpr int kCrashDumpWithData = 1;
constexpr int kCrashDumpFullMemory = 2;

// Stores the settings and installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT on an alternate stack of the calling thread. A null name or version keeps the
// previous one; a mode other than 0, 1 or 2 keeps the previous mode. In temporary-folder
// mode reports go to $TMPDIR (or /tmp) followed by the application name; otherwise to
// dumpFolder, created with every folder along its path.
void InstallCrashHandler(int dumpMode, bool temporaryFolderMode, const char* applicationName,
                         const char* versionText, CrashHooks* hooks, const std::string& dumpFolder, bool quiet);

// The handler's work for one crash: writes the report and the message. Always 1 (the
// process is to end). Async-signal-safe.
// Gives the calling thread an alternate signal stack of its own, freed when the thread
// ends, so that a stack overflow on it is reported as one on the main thread is. Every
// thread the program starts calls it first; a second call does nothing.
void PrepareThreadForCrashReports();

int WriteCrashDump(int signal, const siginfo_t* info, const void* context);

int GetCrashDumpMode();

} // namespace plat
