#include "Framework/Trace.h"

#include "Framework/Timer.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

// The bounds of what start-up may keep before the level is known; beyond them the
// first entries stay and the rest are counted.
constexpr size_t kMaxKeptEntries = 256;
constexpr size_t kMaxKeptBytes = 64 * 1024;

// An entry written before the level was decided: its header as it read at that moment.
struct KeptEntry {
    int level;
    std::string header;
    std::string message;
};

// Whether entries are still kept for a log that may yet open, or the level is decided.
enum class Phase { Undecided, Decided };

// The log's whole state. The timer starts when this is built, during static
// initialisation, so entry headers show seconds since program start.
struct TraceState {
    int level = 0;
    std::FILE* file = nullptr;
    std::unique_ptr<tarn::Timer> timer = std::make_unique<tarn::Timer>();
    float elapsed = 0.0f;
    std::string folder;
    std::string filePath;
    std::string unwritablePath; // the trace asked for that could not be opened
    Phase phase = Phase::Undecided;
    std::vector<KeptEntry> kept;
    size_t keptBytes = 0;
    size_t keptLeftOut = 0;
    // The entry begun last is kept, so its message goes to memory too.
    bool messageToKept = false;
    // Held by every public call; recursive because Write begins and ends an entry
    // through the other calls.
    std::recursive_mutex lock;
    // The highest level an entry may have to be written or kept: any while the level is
    // undecided, the level once it is. Kept apart so that IsWanted needs no lock.
    std::atomic<int> wantedLevel{INT_MAX};

    void PublishWanted() { wantedLevel.store(phase == Phase::Undecided ? INT_MAX : level, std::memory_order_relaxed); }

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

    void DropKept()
    {
        kept.clear();
        kept.shrink_to_fit();
        keptBytes = 0;
        keptLeftOut = 0;
        messageToKept = false;
    }
};

// Never destroyed: a global's destructor that traces after the log was closed must still
// find a state that says "off", whichever order the globals die in.
TraceState& State()
{
    static TraceState& state = *new TraceState;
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

float AdvanceClock()
{
    TraceState& s = State();
    s.timer->Update();
    s.elapsed += s.timer->GetElapsed();
    return s.elapsed;
}

void WriteHeader(const char* sourcePath, int line)
{
    TraceState& s = State();
    const float elapsed = AdvanceClock();
    s.messageToKept = false;
    if (s.file)
        std::fputs(Trace::FormatHeader(sourcePath, line, elapsed).c_str(), s.file);
}

// Begins an entry in memory while the level is undecided.
void KeepHeader(int level, const char* sourcePath, int line)
{
    TraceState& s = State();
    const float elapsed = AdvanceClock();
    std::string header = Trace::FormatHeader(sourcePath, line, elapsed);
    s.messageToKept = false;
    if (s.kept.size() >= kMaxKeptEntries || s.keptBytes + header.size() > kMaxKeptBytes) {
        ++s.keptLeftOut;
        return;
    }
    s.keptBytes += header.size();
    s.kept.push_back({level, std::move(header), {}});
    s.messageToKept = true;
}

void KeepMessage(const char* format, va_list args)
{
    TraceState& s = State();
    s.messageToKept = false;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    KeptEntry& entry = s.kept.back();
    if (length < 0 || s.keptBytes + static_cast<size_t>(length) > kMaxKeptBytes) {
        s.keptBytes -= entry.header.size();
        s.kept.pop_back();
        ++s.keptLeftOut;
        return;
    }
    entry.message.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(entry.message.data(), entry.message.size(), format, args);
    entry.message.pop_back();
    s.keptBytes += entry.message.size();
}

// Ends keeping: the kept entries within the level go to the open log, in their order.
void WriteKept()
{
    TraceState& s = State();
    s.phase = Phase::Decided;
    if (s.file) {
        for (const KeptEntry& entry : s.kept) {
            if (entry.level <= s.level) {
                std::fputs(entry.header.c_str(), s.file);
                std::fputs(entry.message.c_str(), s.file);
            }
        }
        if (s.keptLeftOut)
            std::fprintf(s.file, "\n%zu start-up trace entries were left out: too many to keep", s.keptLeftOut);
        std::fflush(s.file);
    }
    s.DropKept();
}

// The message of the entry begun last: to memory while it is kept, else to the log.
void WriteMessage(const char* format, va_list args)
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> held(s.lock);
    if (s.messageToKept && format) {
        KeepMessage(format, args);
        return;
    }
    std::FILE* file = s.file;
    // Callers only write after a successful BeginEntry, which implies an open log; the
    // test keeps a stray call from crashing when tracing is off.
    if (!file || !format)
        return;
    std::vfprintf(file, format, args);
    std::fflush(file);
}

} // namespace

void Trace::SetLevelFromCommandLine(const char* commandLine, const std::string& logFolder)
{
    if (!commandLine)
        return;
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> held(s.lock);
    const char* option = std::strstr(commandLine, "trace=");
    int level = 0;
    if (option && std::sscanf(option, "trace=%d", &level) == 1) {
        s.level = level;
        s.folder = logFolder;
        Open();
    }
    WriteKept();
    s.PublishWanted();
}

void Trace::Open()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> held(s.lock);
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
            s.unwritablePath = path + ": " + std::strerror(errno);
            s.PublishWanted();
            return;
        }
        s.filePath = path;
    }
    std::fprintf(s.file, "\nTRACE LEVEL = %d", s.level);
    std::fflush(s.file);
}

bool Trace::BeginEntry(int level, const char* sourcePath, int line)
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> held(s.lock);
    if (s.phase == Phase::Undecided && level >= 1) {
        KeepHeader(level, sourcePath, line);
        return true;
    }
    if (level > s.level)
        return false;
    WriteHeader(sourcePath, line);
    return true;
}

bool Trace::BeginEntryAlways(const char* sourcePath, int line)
{
    std::lock_guard<std::recursive_mutex> held(State().lock);
    if (State().phase == Phase::Undecided) {
        KeepHeader(0, sourcePath, line);
        return true;
    }
    WriteHeader(sourcePath, line);
    return true;
}

void Trace::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteMessage(format, args);
    va_end(args);
}

void Trace::Write(int level, const char* sourcePath, int line, const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> held(State().lock);
    if (!BeginEntry(level, sourcePath, line))
        return;
    va_list args;
    va_start(args, format);
    WriteMessage(format, args);
    va_end(args);
}

bool Trace::IsWanted(int level) { return level <= State().wantedLevel.load(std::memory_order_relaxed); }

int Trace::GetLevel()
{
    std::lock_guard<std::recursive_mutex> held(State().lock);
    return State().level;
}

std::string Trace::GetFilePath()
{
    std::lock_guard<std::recursive_mutex> held(State().lock);
    return State().filePath;
}

std::string Trace::GetUnwritableFilePath()
{
    std::lock_guard<std::recursive_mutex> held(State().lock);
    return State().unwritablePath;
}

std::string Trace::FormatHeader(const char* sourcePath, int line, float elapsed)
{
    char header[128];
    std::snprintf(header, sizeof header, "\n%-12.12s%5d - %8.3fs: ", SourceName(sourcePath), line,
                  static_cast<double>(elapsed));
    return header;
}

void Trace::Close()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> held(s.lock);
    s.Close();
    s.level = 0;
    s.phase = Phase::Decided;
    s.DropKept();
    s.PublishWanted();
}

size_t Trace::GetKeptEntryCount()
{
    std::lock_guard<std::recursive_mutex> held(State().lock);
    return State().kept.size();
}

void Trace::Reset()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> held(s.lock);
    s.Close();
    s.level = 0;
    s.phase = Phase::Undecided;
    s.DropKept();
    s.timer = std::make_unique<tarn::Timer>();
    s.elapsed = 0.0f;
    s.folder.clear();
    s.unwritablePath.clear();
    s.PublishWanted();
}
