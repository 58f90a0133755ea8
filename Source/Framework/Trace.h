#pragma once
// The program's diagnostic log "trace.txt", switched on by "trace=<level>" on the
// command line. An entry is a header naming the source file, line and seconds since
// start, followed by one message; the file is flushed after every message so that it
// is complete up to the last entry even when the program ends abruptly.
//
// Any thread may trace (the network thread does): an entry's header and message go out
// together under one lock, so entries never interleave.
//
// Start-up writes entries before the command line has decided the level. Until then
// they are kept in memory (bounded), and the ones within the level are written after
// the level line once the log opens; when tracing stays off they are dropped.
#include <cstddef>
#include <string>

class Trace {
public:
    // Reads "trace=%d" from the command line; when present, stores the level and opens
    // the log in logFolder (created when missing), then writes the kept start-up entries
    // of that level or below. Level 0 leaves tracing off. Either way keeping ends.
    static void SetLevelFromCommandLine(const char* commandLine, const std::string& logFolder);
    // Opens "trace.txt" in the log folder given earlier; a failed open turns tracing off.
    static void Open();
    // Starts an entry when level is enabled (1 to the trace level); false otherwise.
    static bool BeginEntry(int level, const char* sourcePath, int line);
    // Starts an entry without the level test.
    static bool BeginEntryAlways(const char* sourcePath, int line);
    // Writes the message of the entry and flushes. The format is always a literal of
    // the program: outside text passes as a "%s" argument.
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // One whole entry: BeginEntry and Printf as one step, which no other thread's entry
    // can split.
    static void Write(int level, const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Whether an entry of this level would be written or kept now: a test without the
    // lock, for the macro to skip unwanted entries cheaply. Write tests again under it.
    static bool IsWanted(int level);
    static int GetLevel();
    // The path of the open log, empty when tracing is off.
    static std::string GetFilePath();
    // When a trace was asked for but its file could not be opened: the path and why.
    static std::string GetUnwritableFilePath();
    // The entry header: "\n" + source name cut or padded to 12 + line in 5 columns +
    // " - " + seconds as %8.3f + "s: ".
    static std::string FormatHeader(const char* sourcePath, int line, float elapsed);
    // Closes the log for good: entries after this write nothing and are not kept. The
    // program closes it once its main function is done, before any global is destroyed.
    static void Close();
    // Start-up entries held in memory while the level is undecided.
    static size_t GetKeptEntryCount();
    // Closes the log and returns to the state at program start (tests).
    static void Reset();
};

// Writes one entry at a level, with the caller's file and line.
// The arguments are evaluated only for an entry that will be written or kept.
#define TRACE(level, ...)                                                 \
    do {                                                                  \
        if (Trace::IsWanted(level))                                       \
            Trace::Write((level), __FILE__, __LINE__, __VA_ARGS__);       \
    } while (0)
