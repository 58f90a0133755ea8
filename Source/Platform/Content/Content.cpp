/*
 * Tracks whether the content provider is started and mounted, and finds the content folder and the
 * application list in it. The expected order is Startup, MountAppFilesystem, UnmountAppFilesystem,
 * Cleanup; mounting only checks that the folder exists and sets a flag. Each of these four first
 * takes a failure injected for it, then checks the shared state, and reports through its Error.
 * The state is one object for the whole process, used without a lock. Reading the application list
 * does not need a started provider.
 */
#include "Platform/Content/Content.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Content/Identity.h"
#include "Platform/Files/SmallFile.h"

namespace plat::content {

namespace {

// Must cover the values of Call: a kind numbered 4 or higher is silently ignored by both
// InjectFailure and TakeInjected.
constexpr size_t kCallKinds = 4;

struct State {
    bool started = false;
    bool mounted = false;
    // One slot per kind of call. An injected empty text is still a failure, since only an empty
    // optional means none.
    std::array<std::optional<std::string>, kCallKinds> injected;
    // Loads reported by the resource manager; kept for a look in the debugger only.
    int loadsInProgress = 0;
    std::string launchMusic;
};

State& ContentState()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static State state;
    return state;
}

// Takes the failure injected for this kind of call, if any.
bool TakeInjected(Call call, Error& error)
{
    const auto index = static_cast<size_t>(call);
    if (index >= kCallKinds)
        return false;
    auto& slot = ContentState().injected[index];
    if (!slot)
        return false;
    // The text is moved out, but the slot would still count as filled without the reset. Each
    // injected failure therefore hits one call, and the next one runs normally.
    error.text = std::move(*slot);
    slot.reset();
    return true;
}

bool Fail(Error& error, std::string text)
{
    error.text = std::move(text);
    return false;
}

bool Succeed(Error& error)
{
    // Clears what an earlier failure may have left in an Error that the caller uses again.
    error.text.clear();
    return true;
}

bool IsListBlank(char c)
{
    // Counting '\r' as a blank lets lists with Windows line ends parse without it ending up in the
    // name.
    return c == ' ' || c == '\t' || c == '\r';
}

// One line of the application list; false for a line that is not an application.
bool ParseApplication(std::string_view line, Application& application)
{
    size_t at = 0;
    while (at < line.size() && IsListBlank(line[at]))
        ++at;
    if (at == line.size() || line[at] == '#')
        return false;
    int64_t id = 0;
    const size_t digitsFrom = at;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        id = id * 10 + (line[at] - '0');
        // Checked after every digit, so id never grows far enough to overflow 64 bits; 2147483648
        // is refused.
        if (id > INT32_MAX)
            return false;
    }
    // The id must end at a blank: "12x Name" is no id.
    if (at == digitsFrom || id == 0 || at == line.size() || !IsListBlank(line[at]))
        return false;
    while (at < line.size() && IsListBlank(line[at]))
        ++at;
    size_t end = line.size();
    while (end > at && IsListBlank(line[end - 1]))
        --end;
    if (end == at)
        return false;
    // The output is written only once the whole line has passed. "  480 My Game " gives id 480 and
    // the name "My Game", with inner blanks kept.
    application.id = static_cast<int32_t>(id);
    application.name.assign(line.substr(at, end - at));
    return true;
}

} // namespace

bool GetApplications(std::vector<Application>& applications, std::string* error)
{
    applications.clear();
    std::string text;
    std::string why;
    const SmallFileRead read = ReadSmallFile(GetContentDir() + kApplicationListName, kMaxApplicationListBytes, &text, &why);
    // Only a refused file leaves a reason. Any other outcome clears the text, so a false result
    // with an empty error means the list was not read but not refused either.
    if (error)
        *error = read == SmallFileRead::kRefused ? why : std::string();
    if (read != SmallFileRead::kRead)
        return false;
    std::string_view rest(text);
    Application application;
    while (!rest.empty()) {
        // A last line without '\n' gives npos: substr then takes all that is left and the loop
        // ends.
        const size_t end = rest.find('\n');
        if (ParseApplication(rest.substr(0, end), application))
            applications.push_back(application);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return true;
}

std::string GetContentDir()
{
    std::string dir;
    // A variable that is set but empty counts as unset.
    const char* fromEnv = std::getenv("VORANTE_CONTENT_DIR");
    if (fromEnv && *fromEnv) {
        dir = fromEnv;
    } else {
        char path[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. A
        // program at /opt/app/run gives /opt/app.
        ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length > 0) {
            dir.assign(path, static_cast<size_t>(length));
            size_t slash = dir.rfind('/');
            dir.erase(slash == std::string::npos ? 0 : slash);
        }
        if (dir.empty())
            dir.assign(1, '.');
    }
    // dir is never empty here, so back() is valid. Callers rely on the final '/' when they append
    // a file name.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

bool Startup(uint32_t /*interfaceFlags*/, Error& error)
{
    if (TakeInjected(Call::Startup, error))
        return false;
    State& s = ContentState();
    if (s.started)
        return Fail(error, "The content provider is already started.");
    s.started = true;
    return Succeed(error);
}

bool MountAppFilesystem(Error& error)
{
    if (TakeInjected(Call::Mount, error))
        return false;
    State& s = ContentState();
    if (!s.started)
        return Fail(error, "The content provider is not started.");
    const std::string dir = GetContentDir();
    // Without the trailing '/', so that a plain file is told apart from a missing folder.
    const std::string path = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return Fail(error, "The content folder " + dir + " does not exist.");
    if (!S_ISDIR(info.st_mode))
        return Fail(error, "The content folder " + dir + " is not a folder.");
    s.mounted = true;
    return Succeed(error);
}

void LogResourceLoadStarted(const char* /*depotName*/)
{
    ++ContentState().loadsInProgress;
}

void LogResourceLoadFinished(const char* /*depotName*/)
{
    // A finish without a matching start leaves the count at 0 instead of taking it negative.
    if (ContentState().loadsInProgress > 0)
        --ContentState().loadsInProgress;
}

bool UnmountAppFilesystem(Error& error)
{
    if (TakeInjected(Call::Unmount, error))
        return false;
    State& s = ContentState();
    // No check of started is needed: mounting requires it, and Cleanup clears both flags together.
    if (!s.mounted)
        return Fail(error, "No content is mounted.");
    s.mounted = false;
    return Succeed(error);
}

bool Cleanup(Error& error)
{
    if (TakeInjected(Call::Cleanup, error))
        return false;
    State& s = ContentState();
    if (!s.started)
        return Fail(error, "The content provider is not started.");
    // Shutting down lets go of the content as well.
    s.mounted = false;
    s.started = false;
    return Succeed(error);
}

bool IsStarted()
{
    return ContentState().started;
}

bool IsMounted()
{
    return ContentState().mounted;
}

const std::string& GetLaunchProfileMusic()
{
    // The reference points into the shared state, so a later SetLaunchProfileMusic or Reset
    // changes the text the caller sees.
    return ContentState().launchMusic;
}

void SetLaunchProfileMusic(const std::string& text)
{
    ContentState().launchMusic = text;
}

void InjectFailure(Call call, const std::string& text)
{
    const auto index = static_cast<size_t>(call);
    // A second injection for the same kind replaces the first; they do not queue.
    if (index < kCallKinds)
        ContentState().injected[index] = text;
}

void Reset()
{
    // Also drops failures still waiting to be taken and the launch music. The identity is kept
    // outside this state, so it is reset separately.
    ContentState() = State{};
    ResetIdentity();
}

} // namespace plat::content
