#include "Framework/Trace.h"

#include "Framework/Timer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// The log's whole state. The timer starts when this is built, during static
// initialisation, so entry headers show seconds since program start.
struct TraceState {
    int level = 0;
    std::FILE* file = nullptr;
    std::unique_ptr<tarn::Timer> timer = std::make_unique<tarn::Timer>();
    float elapsed = 0.0f;
    std::string folder;
    std::string filePath;

    ~TraceState()
    {
        Close();
        level = 0;
    }

    void Close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
        filePath.clear();
    }
};

TraceState& State()
{
    static TraceState state;
    return state;
}

// Built at static initialisation rather than on first use, so that the clock starts
// with the program.
[[maybe_unused]] TraceState& g_startTraceClock = State();

// Game sources name files with backslashes, ours with slashes: take the part after
// whichever comes last.
const char* SourceName(const char* sourcePath)
{
    if (!sourcePath)
        return "";
    const char* name = sourcePath;
    for (const char* p = sourcePath; *p; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

void WriteHeader(const char* sourcePath, int line)
{
    TraceState& s = State();
    s.timer->Update();
    s.elapsed += s.timer->GetElapsed();
    if (s.file)
        std::fputs(Trace::FormatHeader(sourcePath, line, s.elapsed).c_str(), s.file);
}

} // namespace

void Trace::SetLevelFromCommandLine(const char* commandLine, const std::string& logFolder)
{
    if (!commandLine)
        return;
    const char* option = std::strstr(commandLine, "trace=");
    if (!option)
        return;
    int level = 0;
    if (std::sscanf(option, "trace=%d", &level) != 1)
        return;
    TraceState& s = State();
    s.level = level;
    s.folder = logFolder;
    Open();
}

void Trace::Open()
{
    TraceState& s = State();
    if (s.level < 1)
        return;
    if (!s.file) {
        std::error_code ignored;
        std::filesystem::create_directories(s.folder, ignored);
        const std::string path = (std::filesystem::path(s.folder) / "trace.txt").string();
        s.file = std::fopen(path.c_str(), "w");
        if (!s.file) {
            // Tracing stays off for the rest of the run.
            s.level = 0;
            return;
        }
        s.filePath = path;
    }
    std::fprintf(s.file, "\nTRACE LEVEL = %d", s.level);
    std::fflush(s.file);
}

bool Trace::BeginEntry(int level, const char* sourcePath, int line)
{
    if (level > State().level)
        return false;
    WriteHeader(sourcePath, line);
    return true;
}

bool Trace::BeginEntryAlways(const char* sourcePath, int line)
{
    WriteHeader(sourcePath, line);
    return true;
}

void Trace::Printf(const char* format, ...)
{
    std::FILE* file = State().file;
    // Callers only write after a successful BeginEntry, which implies an open log; the
    // test keeps a stray call from crashing when tracing is off.
    if (!file || !format)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fflush(file);
}

int Trace::GetLevel() { return State().level; }

std::string Trace::GetFilePath() { return State().filePath; }

std::string Trace::FormatHeader(const char* sourcePath, int line, float elapsed)
{
    char header[128];
    std::snprintf(header, sizeof header, "\n%-12.12s%5d - %8.3fs: ", SourceName(sourcePath), line,
                  static_cast<double>(elapsed));
    return header;
}

void Trace::Reset()
{
    TraceState& s = State();
    s.Close();
    s.level = 0;
    s.timer = std::make_unique<tarn::Timer>();
    s.elapsed = 0.0f;
    s.folder.clear();
}
