/*
 * Turns a fatal signal into a text report and then lets the process die of that same signal.
 * InstallCrashHandler fills gSettings with fixed-size copies and registers OnFatalSignal
 * afterwards, so the handler finds the settings complete. The first crashing thread claims
 * gCrashState, calls WriteCrashDump and raises the signal again, while other threads that crash
 * meanwhile wait for the process to end. The report's path and lines are built in stack buffers
 * and written with plain system calls, so they don't depend on a heap the crash may have damaged.
 * Threads other than the installing one need PrepareThreadForCrashReports for a signal stack of
 * their own.
 */
#include "Platform/Crash/Crash.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxBacktraceFrames = 64;
constexpr size_t kTextCapacity = 256;
// Large enough for the handler's own frames plus backtrace's unwinding after the main
// stack has overflowed.
constexpr size_t kAlternateStackSize = 256 * 1024;

// The report's states: none yet, one being written, written.
enum : int { kNoCrash = 0, kWriting = 1, kWritten = 2 };

// Fixed arrays, so that the handler can read names and paths without touching a string object. The
// initial values serve until InstallCrashHandler replaces them.
struct CrashSettings {
    int dumpMode = kCrashDumpWithData;
    bool temporaryFolderMode = false;
    char applicationName[kTextCapacity] = "Application";
    char versionText[kTextCapacity] = "";
    CrashHooks* hooks = nullptr;
    char dumpFolder[PATH_MAX] = "";
    char temporaryFolder[PATH_MAX] = "/tmp";
    bool quiet = false;
    long utcOffsetSeconds = 0;
};

CrashSettings gSettings;
// Leaves kNoCrash once, by compare-and-exchange, and is never set back, so the handler writes at
// most one report per process.
std::atomic<int> gCrashState{kNoCrash};
std::atomic<pid_t> gReportingThread{0};
// Static storage stays valid until the process ends, so this stack never has to be switched off.
// It serves the thread that calls InstallCrashHandler.
alignas(16) unsigned char gAlternateStack[kAlternateStackSize];

void CopyText(char (&to)[kTextCapacity], const char* from)
{
    // strncpy leaves the end unterminated when the source fills the space, hence the explicit
    // terminator. A name of 300 characters is kept as its first 255.
    std::strncpy(to, from, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

// A fixed buffer that texts and numbers are appended to without allocation; an append
// that does not fit marks it overflowed and leaves it unchanged.
template <size_t N>
struct SafeText {
    char text[N];
    size_t length = 0;
    bool overflowed = false;

    SafeText() { text[0] = '\0'; }

    SafeText& Add(const char* s)
    {
        const size_t n = std::strlen(s);
        // The comparison keeps one byte for the terminator: with N = 1024 the longest text is 1023
        // characters. A piece is added whole or not at all, and a shorter one may still fit
        // afterwards, so a caller that needs the complete text must look at overflowed.
        if (length + n >= N) {
            overflowed = true;
            return *this;
        }
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = '\0';
        return *this;
    }

    // Digits are collected from the lowest up, padded with zeros and then reversed: 7 with
    // minDigits 2 is gathered as '7', '0' and appended as "07". The loop body runs once even for
    // zero, which gives "0" and not an empty text.
    SafeText& AddNumber(unsigned long long value, int minDigits = 1, unsigned base = 10)
    {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 32);
        while (count < minDigits && count < 32)
            digits[count++] = '0';
        char reversed[33];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        return Add(reversed);
    }

    SafeText& AddSigned(long long value)
    {
        if (value < 0) {
            Add("-");
            // Negating the lowest long long directly would overflow. Adding 1 first and giving it
            // back in unsigned arithmetic avoids that: -5 becomes -(-4) + 1 = 5.
            return AddNumber(static_cast<unsigned long long>(-(value + 1)) + 1);
        }
        return AddNumber(static_cast<unsigned long long>(value));
    }

    SafeText& AddHex(uintptr_t value) { return Add("0x").AddNumber(value, 16, 16); }
};

using Line = SafeText<1024>;

void WriteAll(int fd, const char* data, size_t length)
{
    // write may take only part of the data or be interrupted by a signal, so the loop goes on from
    // the first unwritten byte. Any other failure ends it silently, because the handler has
    // nowhere to report it.
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

template <size_t N>
void WriteText(int fd, const SafeText<N>& text)
{
    WriteAll(fd, text.text, text.length);
}

struct CivilTime {
    long year;
    unsigned month, day, hour, minute, second;
};

// localtime is not async-signal-safe: the offset from UTC is taken at install and the
// date computed from the day count (days since 1970-01-01 to a proleptic Gregorian
// date).
CivilTime LocalTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long seconds = static_cast<long long>(now.tv_sec) + gSettings.utcOffsetSeconds;
    long long days = seconds / 86400;
    long long secondOfDay = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder. -3600
    // seconds gives day 0 and -3600, corrected here to day -1 and 82800, which is 23:00.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March the leap day comes
    // last, so month lengths follow one formula.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative days makes the division
    // round down, which keeps dayOfEra within 0 to 146096.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    // Day 0 of 1970 traced: 719468 days give era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306
    // and monthIndex 10. That is day 1 of month 1, in year 369 + 1600 + 1 = 1970.
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime t{};
    t.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // monthIndex 0 is March and 9 is December. 10 and 11 are January and February, which belong to
    // the next calendar year, so the year below gains 1 for them.
    t.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    t.year = static_cast<long>(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<unsigned>(secondOfDay / 3600);
    t.minute = static_cast<unsigned>(secondOfDay / 60 % 60);
    t.second = static_cast<unsigned>(secondOfDay % 60);
    return t;
}

// mkdir of every folder along the path; existing ones are fine.
void CreateFolderPath(const char* folder)
{
    char partial[PATH_MAX];
    const size_t length = std::strlen(folder);
    if (length == 0 || length >= sizeof partial)
        return;
    // Starting at 1 skips a leading slash, and running up to length includes the last folder:
    // "/a/b" makes "/a" and then "/a/b". The results of mkdir are ignored, since a folder that is
    // really missing makes the later open fail.
    for (size_t i = 1; i <= length; ++i) {
        if (folder[i] == '/' || folder[i] == '\0') {
            std::memcpy(partial, folder, i);
            partial[i] = '\0';
            mkdir(partial, 0700);
        }
    }
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteRegisters(int fd, const void* context)
{
    WriteAll(fd, "Registers:\n", 11);
    if (!context)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static constexpr const char* kNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rdi",
                                             "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip"};
    // The names stand in the order of the gregs indices, from REG_R8 at 0 to REG_RIP at 16, so the
    // table and the loop's end must change together.
    for (int i = 0; i <= REG_RIP; ++i) {
        Line line;
        line.Add(kNames[i]).Add(" = ").AddHex(static_cast<uintptr_t>(uc->uc_mcontext.gregs[i])).Add("\n");
        WriteText(fd, line);
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        Line line;
        line.Add("x").AddNumber(static_cast<unsigned>(i)).Add(" = ").AddHex(uc->uc_mcontext.regs[i]).Add("\n");
        WriteText(fd, line);
    }
    Line line;
    line.Add("sp = ").AddHex(uc->uc_mcontext.sp).Add("\npc = ").AddHex(uc->uc_mcontext.pc).Add("\n");
    WriteText(fd, line);
#else
    (void)uc;
#endif
}

void CopyMemoryMap(int fd)
{
    WriteAll(fd, "Memory map:\n", 12);
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    for (;;) {
        // The map is copied in pieces through a stack buffer, so its length doesn't matter and no
        // memory is allocated for it.
        const ssize_t got = read(maps, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        WriteAll(fd, buffer, static_cast<size_t>(got));
    }
    close(maps);
}

void WriteBacktrace(int fd)
{
    void* frames[kMaxBacktraceFrames];
    const int count = backtrace(frames, kMaxBacktraceFrames);
    // This variant writes straight to the descriptor, whereas backtrace_symbols would allocate its
    // result with malloc.
    backtrace_symbols_fd(frames, count, fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    const pid_t self = gettid();
    int expected = kNoCrash;
    // Only one thread can make this exchange. The others, and a second fault within the handler,
    // find another state and take the branch below.
    if (!gCrashState.compare_exchange_strong(expected, kWriting)) {
        if (gReportingThread.load() == self)
            _exit(128 + signal); // the handler itself crashed: no second report
        // Another thread is writing the one report; it ends the process when done.
        for (;;)
            pause();
    }
    gReportingThread.store(self);
    WriteCrashDump(signal, info, context);
    gCrashState.store(kWritten);

    // End by the same signal, so that the exit status and the core are the system's.
    struct sigaction fallback {};
    // The default action must be in place before the signal is unblocked and raised, or the signal
    // would come back to this handler.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    // A signal is blocked while its own handler runs, so without this raise would only leave it
    // pending and not end the process.
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    // Reached only if the raised signal did not end the process. It still gives the shell's status
    // for a signal death, for example 128 + 11 = 139 for SIGSEGV on Linux.
    _exit(128 + signal);
}

} // namespace

void InstallCrashHandler(int dumpMode, bool temporaryFolderMode, const char* applicationName,
                         const char* versionText, CrashHooks* hooks, const std::string& dumpFolder, bool quiet)
{
    CrashSettings& s = gSettings;
    if (dumpMode == kCrashDumpNormal || dumpMode == kCrashDumpWithData || dumpMode == kCrashDumpFullMemory)
        s.dumpMode = dumpMode;
    s.temporaryFolderMode = temporaryFolderMode;
    if (applicationName)
        CopyText(s.applicationName, applicationName);
    if (versionText)
        CopyText(s.versionText, versionText);
    // Only the pointer is kept, so the hooks object must live as long as a crash can still be
    // reported. Null means no hooks.
    s.hooks = hooks;
    s.quiet = quiet;
    // A folder beyond the system's path limit is kept empty, and a report into it is
    // refused rather than written somewhere else.
    if (dumpFolder.size() < sizeof s.dumpFolder)
        std::memcpy(s.dumpFolder, dumpFolder.c_str(), dumpFolder.size() + 1);
    else
        s.dumpFolder[0] = '\0';
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp || std::strlen(tmp) >= sizeof s.temporaryFolder)
        tmp = "/tmp";
    std::memcpy(s.temporaryFolder, tmp, std::strlen(tmp) + 1);

    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The offset is fixed here, so a change to or from summer time during the run does not show in
    // report times.
    s.utcOffsetSeconds = local.tm_gmtoff;

    // The first backtrace loads the unwinder library, which must not happen in the handler.
    void* warmUp[4];
    backtrace(warmUp, 4);

    if (s.dumpMode == kCrashDumpFullMemory) {
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            // A process may raise its soft limit as far as the hard one without privileges. If the
            // hard limit is 0, the system still writes no core file.
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
        }
    }

    stack_t alternate{};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof gAlternateStack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    // SA_ONSTACK lets the handler run when the thread's own stack is exhausted, and SA_SIGINFO
    // supplies the fault address and the registers. With an empty mask a different handled signal
    // can still interrupt the handler, which is why OnFatalSignal compares thread ids.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kHandledSignals)
        sigaction(signal, &action, nullptr);
}

namespace {

// A thread's own alternate stack: a signal stack serves only the thread that installed
// it. It is switched off before its memory goes, at the thread's end.
struct ThreadAlternateStack {
    std::unique_ptr<unsigned char[]> memory;
    ~ThreadAlternateStack()
    {
        if (!memory)
            return;
        // The destructor's body runs before memory is destroyed, so the kernel stops using the
        // block before it is freed.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
};
thread_local ThreadAlternateStack tAlternateStack;

} // namespace

void PrepareThreadForCrashReports()
{
    if (tAlternateStack.memory)
        return;
    tAlternateStack.memory.reset(new unsigned char[kAlternateStackSize]);
    stack_t alternate{};
    alternate.ss_sp = tAlternateStack.memory.get();
    alternate.ss_size = kAlternateStackSize;
    // On failure the block is released at once, so the destructor has nothing to switch off and a
    // later call can try again.
    if (sigaltstack(&alternate, nullptr) != 0)
        tAlternateStack.memory.reset();
}

// Names the file, writes the report into it if it can be opened, and then tells the user on
// standard error unless quiet. info and context may be null; the code and address then read as 0
// and the registers are left out.
int WriteCrashDump(int signal, const siginfo_t* info, const void* context)
{
    const CrashSettings& s = gSettings;
    const CivilTime t = LocalTimeNow();

    SafeText<PATH_MAX> folder;
    if (s.temporaryFolderMode) {
        folder.Add(s.temporaryFolder);
        // TMPDIR may or may not end in a slash, so one is added only where it is missing.
        if (folder.length && folder.text[folder.length - 1] != '/')
            folder.Add("/");
        folder.Add(s.applicationName);
    } else {
        folder.Add(s.dumpFolder);
    }
    SafeText<PATH_MAX> fileName;
    fileName.Add(folder.text).Add("/");
    // Marks where the file's own name begins, because the system limits that name separately from
    // the whole path. It reads App_1.2-YYYYMMDD-HHMMSS-PID-TID.txt; in temporary-folder mode the
    // folder already carries the application name, so "App_" is left out.
    const size_t baseStart = fileName.length;
    if (!s.temporaryFolderMode)
        fileName.Add(s.applicationName).Add("_");
    fileName.Add(s.versionText).Add("-");
    fileName.AddNumber(static_cast<unsigned long long>(t.year), 4).AddNumber(t.month, 2).AddNumber(t.day, 2);
    fileName.Add("-").AddNumber(t.hour, 2).AddNumber(t.minute, 2).AddNumber(t.second, 2);
    fileName.Add("-").AddSigned(getpid()).Add("-").AddSigned(gettid()).Add(".txt");
    // An append that didn't fit was dropped, so the path would name some other place, and an empty
    // folder would put the report in the root. Long texts do reach the name limit: a 200-character
    // name with a 60-character version is already beyond 255.
    const bool nameFits = !folder.overflowed && folder.length > 0 && !fileName.overflowed &&
                          fileName.length - baseStart <= NAME_MAX;

    int fd = -1;
    if (nameFits) {
        CreateFolderPath(folder.text);
        // Only the owner can read the report, and O_NOFOLLOW makes the open fail if a symbolic
        // link stands at the name.
        fd = open(fileName.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    }

    Line caption;
    caption.Add(s.applicationName).Add(" ").Add(s.versionText).Add(" has crashed");

    // The hooks run even when no file could be opened, so BeforeDump and AfterDump stay paired.
    if (s.hooks)
        s.hooks->BeforeDump();
    if (fd >= 0) {
        Line head;
        head.Add(caption.text).Add("\n");
        head.Add("Signal: ").Add(SignalName(signal)).Add(" (").AddSigned(signal).Add(")");
        head.Add(", code ").AddSigned(info ? info->si_code : 0);
        head.Add(", address ").AddHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).Add("\n");
        head.Add("Process ").AddSigned(getpid()).Add(", thread ").AddSigned(gettid()).Add("\n");
        head.Add("Local time: ").AddNumber(static_cast<unsigned long long>(t.year), 4).Add("-");
        head.AddNumber(t.month, 2).Add("-").AddNumber(t.day, 2).Add(" ").AddNumber(t.hour, 2).Add(":");
        head.AddNumber(t.minute, 2).Add(":").AddNumber(t.second, 2).Add("\n");
        head.Add("Backtrace:\n");
        // Written before the backtrace is taken, so the signal and address are already in the file
        // if unwinding itself faults.
        WriteText(fd, head);
        WriteBacktrace(fd);
        if (s.dumpMode == kCrashDumpFullMemory) {
            WriteRegisters(fd, context);
            CopyMemoryMap(fd);
        }
        close(fd);
    }
    if (s.hooks)
        s.hooks->AfterDump();

    if (!s.quiet) {
        Line message;
        message.Add(caption.text).Add("\n");
        WriteText(STDERR_FILENO, message);
        if (fd >= 0) {
            WriteAll(STDERR_FILENO, "Please submit the file '", 24);
            WriteText(STDERR_FILENO, fileName);
            static constexpr char kTail[] = "'\nalong with a description of what you think could have caused the "
                                            "crash to a developer near you.\n";
            WriteAll(STDERR_FILENO, kTail, sizeof kTail - 1);
        } else {
            // Nothing was written: say so, and give the backtrace here instead.
            WriteAll(STDERR_FILENO, "The crash report '", 18);
            WriteText(STDERR_FILENO, fileName);
            static constexpr char kFailed[] = "' could not be written. Backtrace:\n";
            WriteAll(STDERR_FILENO, kFailed, sizeof kFailed - 1);
            WriteBacktrace(STDERR_FILENO);
        }
    }
    return 1;
}

int GetCrashDumpMode() { return gSettings.dumpMode; }

} // namespace plat
