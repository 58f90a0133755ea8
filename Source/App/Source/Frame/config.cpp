#include "App/Source/Frame/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Source/Frame/frame_services.h"
#include "Framework/FileReplace.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Platform/Content/Content.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/System/System.h"

namespace tarn {

Config gConfig;

namespace {

using plat::ReadSmallFile;
using plat::SmallFileRead;

// ---- Small helpers ----

inline char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToUpper(a[i]) != ToUpper(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// An absolute, normalised folder path ending in '/'. Relative names would be looked up
// in the game content first once it is mounted, so the user folder is never one.
std::string FolderPath(const std::string& text)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(text, ec);
    std::string folder = ec ? text : path.lexically_normal().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// ---- The install folder and "GameInstallDir.ini" ----

constexpr std::string_view kInstallRecordKey = "GameInstallDir=";
// The record is one line naming a folder; anything far larger is not one.
constexpr size_t kMaxInstallRecordBytes = 64 * 1024;

// The install folder: the game's content folder, resolved to one spelling (links and
// "." parts gone), without a trailing '/'. The folder the program happens to be started
// from says nothing about which install runs, so it does not name one here.
std::string InstallFolder()
{
    const std::string content = plat::content::GetContentDir();
    std::error_code ec;
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(content, ec), ec);
    std::string folder = ec ? content : path.string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

enum class InstallRecord { Missing, ThisInstall, OtherInstall };

// Which install the user folder belongs to. Any line "GameInstallDir=<folder>" may name
// it (other lines are ignored); the folder is compared as spelled, since this disk tells
// letter cases apart. A record that exists but cannot be read belongs to someone else.
InstallRecord ReadInstallRecord(const std::string& folder, const std::string& install)
{
    const std::string path = folder + Config::kInstallRecordName;
    std::string text;
    std::string error;
    switch (ReadSmallFile(path, kMaxInstallRecordBytes, &text, &error)) {
    case SmallFileRead::kMissing:
        return PathExists(path) ? InstallRecord::OtherInstall : InstallRecord::Missing;
    case SmallFileRead::kRefused:
        TRACE(1, "Not reading \"%s\": %s", path.c_str(), error.c_str());
        return InstallRecord::OtherInstall;
    case SmallFileRead::kRead:
        break;
    }
    // Read whole, not in bounded lines: a long install path cut short would never match,
    // and every start would then make yet another numbered user folder.
    std::string_view rest(text);
    bool matches = false;
    while (!rest.empty() && !matches) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        matches = StartsWithNoCase(line, kInstallRecordKey) && line.substr(kInstallRecordKey.size()) == install;
    }
    return matches ? InstallRecord::ThisInstall : InstallRecord::OtherInstall;
}

// One line without a line end, as the game has always written it.
bool WriteInstallRecord(const std::string& folder, const std::string& install)
{
    const std::string path = folder + Config::kInstallRecordName;
    VfsFile* file = VfsOpen(path.c_str(), "wb");
    if (!file)
        return false;
    const std::string line = std::string(kInstallRecordKey) + install;
    const bool written = VfsWrite(line.data(), 1, line.size(), file) == line.size();
    return VfsClose(file) == 0 && written;
}

// The XDG data folder ending in '/': $XDG_DATA_HOME when it is absolute (the base
// directory rules ignore a relative one), else ~/.local/share/. Empty without a home.
std::string DataHome()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return FolderPath(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return FolderPath(std::string(home) + "/.local/share");
    return {};
}

// ---- "Config.ini" ----

enum Section { kNoSection = -1, kComponents, kInstall, kAutoLaunch, kVersion };
constexpr const char* kSectionHeaders[] = {"[COMPONENTS]", "[INSTALL]", "[AUTOLAUNCH]", "[VERSION]"};

struct TextKey {
    const char* key;
    std::string Config::*field; // null: userPaths[userPath]
    int userPath;
    bool folder; // stored with a trailing backslash
};

struct IntKey {
    const char* key;
    int Config::*field;
    int (*adjust)(int); // null: stored as read
};

struct BoolKey {
    const char* key;
    bool Config::*field;
};

int ClampGridSize(int value) { return std::clamp(value, 0, 104); }
int ClampFrameRateLimit(int value) { return std::clamp(value, 0, Config::kMostFrameRateLimit); }
// The dictionary has ten language columns; anything else is the first.
int CheckLanguage(int value) { return value >= 0 && value <= 9 ? value : 0; }

constexpr TextKey kComponentTexts[] = {
    {"SEASONDIR", &Config::seasonDir, 0, true},
    {"CHAMPIONSHIPOFFICIALDIR", &Config::championshipOfficialDir, 0, true},
    {"CHAMPIONSHIPCUSTOMDIR", &Config::championshipCustomDir, 0, true},
    {"SOUNDDIR", &Config::soundDir, 0, true},
    {"VEHICLESOUND", &Config::vehicleSound, 0, true},
    {"OPTIONSANIM", &Config::optionsAnim, 0, true},
    {"OPTIONSFLAGS", &Config::optionsFlags, 0, true},
    {"OPTIONSSOUNDS", &Config::optionsSounds, 0, true},
    {"OPTIONSDIR", &Config::optionsDir, 0, true},
    {"DRIVERDUELDIR", &Config::driverDuelDir, 0, true},
    {"DRIVINGSCHOOLDIR", &Config::drivingSchoolDir, 0, true},
    {"MOVIEDIR", &Config::movieDir, 0, true},
    {"TRACKSDIR", &Config::tracksDir, 0, true},
    {"PITSDIR", &Config::pitsDir, 0, true},
    {"VEHICLESDIR", &Config::vehiclesDir, 0, true},
    {"DRIVERSDIR", &Config::driversDir, 0, true},
    {"MUSICDIR", &Config::musicDir, 0, true},
    {"CAMERAEDITORRESOURCEDIR", &Config::cameraEditorResourceDir, 0, true},
    {"SAVEDIR", nullptr, 0, true},
    {"REPLAYDIR", nullptr, 1, true},
    {"TIMEATTACKDIR", nullptr, 2, true},
    {"LOGDIR", nullptr, 4, true},
    {"MENUSKIN", &Config::menuSkinFromFile, 0, false},
    {"VIDEOGUID", &Config::videoGuid, 0, false},
};

constexpr IntKey kComponentInts[] = {
    {"GRIDSIZE", &Config::gridSize, &ClampGridSize},
    {"CPURATING", &Config::cpuRating, nullptr},
    {"SYSTEMRAM", &Config::systemRam, nullptr},
    {"VIDEORAM", &Config::videoRam, nullptr},
    {"OBJDETAIL", &Config::objDetail, nullptr},
    {"TEXDETAIL", &Config::texDetail, nullptr},
    {"VIDEODRIVER", &Config::videoDriver, nullptr},
    {"VIDEOMODE", &Config::videoMode, nullptr},
    {"VIDEOREFRESH", &Config::videoRefresh, nullptr},
    {"FSAA", &Config::fsaa, nullptr},
    {"MAXFPS", &Config::maxFps, &ClampFrameRateLimit},
    {"MENUMAXFPS", &Config::menuMaxFps, &ClampFrameRateLimit},
    {"SHADERLEVEL", &Config::shaderLevel, nullptr},
    {"LANGUAGEINDEX", &Config::languageIndex, &CheckLanguage},
};

constexpr BoolKey kComponentBools[] = {
    {"WINDOWEDMODE", &Config::windowedMode},
    {"RUNBENCHMARKS", &Config::runBenchmarks},
    {"VSYNC", &Config::vsync},
    {"PROFILECODEUNLOCK", &Config::profileCodeUnlock},
    {"PINMAINTHREAD", &Config::pinMainThread},
};

// "WHATSNEWURL=", read from the raw line (see ReadText).
constexpr const char* kWhatsNewKey = "WHATSNEWURL=";

constexpr TextKey kInstallTexts[] = {
    {"INSTALLFROM", &Config::installFrom, 0, true},
    {"INSTALLTO", &Config::installTo, 0, true},
};

// One "[AUTOLAUNCH]" line into the auto-launch mode; each "VCRFILE" adds a replay.
void ReadAutoLaunchKeys(LineParser& parser)
{
    if (parser.FindKey("MODE"))
        AutoLaunch::SetMode(AutoLaunch::ModeFromName(parser.GetValueToken()));
    int seconds = 0;
    if (parser.ReadInts("LAUNCHTIME", &seconds))
        AutoLaunch::SetLaunchTime(static_cast<float>(seconds));
    bool cycle = false;
    if (parser.ReadBools("VCRCYCLE", &cycle))
        AutoLaunch::SetReplayCycle(cycle);
    if (parser.FindKey("VCRFILE"))
        AutoLaunch::AddReplay(parser.GetValueToken());
    if (parser.FindKey("IPADDRESS"))
        AutoLaunch::SetAddress(parser.GetValueToken());
}

// The lines of "Config.ini", one at a time, without their line ends.
class LineSource {
public:
    explicit LineSource(std::string_view text) : rest_(text) {}

    // The next line of at most Config::kMaxLineLength characters; null at the end of the
    // text. A longer line is skipped whole, so that neither its cut value nor its rest
    // (which could hold anything, a blank line too) is taken for a line. A zero byte ends
    // the line's text, as it always has for this file.
    const char* Next()
    {
        while (!rest_.empty()) {
            const size_t end = rest_.find('\n');
            std::string_view line = rest_.substr(0, end);
            rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.size() > static_cast<size_t>(Config::kMaxLineLength))
                continue;
            line.copy(line_, line.size());
            line_[line.size()] = '\0';
            return line_;
        }
        return nullptr;
    }

private:
    std::string_view rest_;
    char line_[Config::kMaxLineLength + 1];
};

int FindSection(const char* line)
{
    for (int i = 0; i < 4; ++i)
        if (std::strstr(line, kSectionHeaders[i]))
            return i;
    return kNoSection;
}

void ReadTexts(Config& config, LineParser& parser, const TextKey* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const TextKey& key = keys[i];
        if (!parser.FindKey(key.key))
            continue;
        std::string& value = key.field ? config.*key.field : config.userPaths[key.userPath];
        value.assign(parser.GetValueToken());
        if (key.folder && !value.empty() && value.back() != '\\')
            value += '\\';
    }
}

void ReadInts(Config& config, LineParser& parser, const IntKey* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int value = 0;
        if (parser.ReadInts(keys[i].key, &value))
            config.*keys[i].field = keys[i].adjust ? keys[i].adjust(value) : value;
    }
}

void ReadBools(Config& config, LineParser& parser, const BoolKey* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        bool value = false;
        if (parser.ReadBools(keys[i].key, &value))
            config.*keys[i].field = value;
    }
}

template <size_t N>
void ReadTexts(Config& config, LineParser& parser, const TextKey (&keys)[N]) { ReadTexts(config, parser, keys, N); }
template <size_t N>
void ReadInts(Config& config, LineParser& parser, const IntKey (&keys)[N]) { ReadInts(config, parser, keys, N); }
template <size_t N>
void ReadBools(Config& config, LineParser& parser, const BoolKey (&keys)[N]) { ReadBools(config, parser, keys, N); }

void AddLine(std::string& out, const char* key, const std::string& value)
{
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

void AddLine(std::string& out, const char* key, int value) { AddLine(out, key, std::to_string(value)); }

// The fraction cut off; a time set by code beyond the range of the file's number is
// written as the nearest one.
int WholeSeconds(float seconds)
{
    if (!(seconds == seconds))
        return 0;
    return static_cast<int>(std::clamp(seconds, -2147483520.0f, 2147483520.0f));
}

// Where the text for a "Config.ini" at path goes: through a link to the file it names,
// so that the link stays a link.
std::string ReplacementTarget(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

// Replaces the file with the text whole, the way the player profile is saved: a
// temporary file beside it, synced, then renamed over it, so that a start reading it in
// between, a full disk or a crash never finds it empty or cut. A protected file is made
// writable, as a player may have protected it. Only a regular file (or nothing) is
// replaced. On failure the old file stays as it was and the reason goes to the trace
// and to standard error.
bool WriteWholeFile(const std::string& path, const std::string& text)
{
    const std::string target = ReplacementTarget(path);
    struct stat info;
    const bool existed = stat(target.c_str(), &info) == 0;
    std::string error;
    int renameResult = -1;
    if (existed && !S_ISREG(info.st_mode)) {
        error = target + " is not a regular file";
    } else {
        // The process id keeps two programs exiting at once off each other's temporary.
        const std::string temporary = target + "." + std::to_string(getpid()) + ".tmp";
        if (ReplaceFileAtomically(target, temporary, text, false, &error, &renameResult)) {
            if (existed)
                chmod(target.c_str(), (info.st_mode & 07777) | S_IWUSR);
            return true;
        }
    }
    TRACE(1, "Could not write \"%s\", the previous file is kept: %s", path.c_str(), error.c_str());
    std::fprintf(stderr, "VORANTE: could not write %s, the previous file is kept: %s\n", path.c_str(), error.c_str());
    return false;
}

// ---- Moving an install's user data into the user folder ----

// Moves or copies the install folder's user data into the user folder without replacing
// or losing anything: a file that cannot be moved, or whose place in the user folder is
// taken, stays where it is, and each is traced and listed for the player at the end.
class Migration {
public:
    Migration(std::string install, std::string user) : install_(std::move(install)), user_(std::move(user)) {}

    // A file or folder named in the game's form below the install folder (any letter
    // case) to a system path in the user folder.
    void Transfer(const char* relative, const std::string& destination, bool move)
    {
        std::string source;
        if (Resolve(relative, source))
            TransferPath(source, destination, move);
    }

    // Every folder of the install's "UserData" that holds a player profile ("*.PLR").
    void MovePlayerFolders(const std::string& saveFolder)
    {
        std::string userData;
        if (!Resolve("UserData", userData))
            return;
        for (const std::string& name : List(userData)) {
            const std::string folder = userData + "/" + name;
            struct stat info;
            if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            VfsFindData found;
            if (VfsFindHandle* profiles = VfsFindFirst((folder + "/*.PLR").c_str(), &found)) {
                VfsFindClose(profiles);
                TransferPath(folder, saveFolder + name, true);
            }
        }
    }

    // Tells the player what was left behind, once.
    void Report() const
    {
        if (kept_.empty())
            return;
        constexpr size_t kListed = 20;
        std::string text = "Some of your files could not be moved from " + install_ + " into your user folder " +
                           user_ + ". Nothing was deleted: they are still where they were.";
        for (size_t i = 0; i < kept_.size() && i < kListed; ++i)
            text += "\n" + kept_[i];
        if (kept_.size() > kListed)
            text += "\n... and " + std::to_string(kept_.size() - kListed) + " more";
        plat::ShowMessageBox("Vorante", text.c_str(), plat::MessageBoxIcon::Warning);
    }

private:
    // The path as the disk spells it, component by component without regard to case;
    // false when it does not exist.
    bool Resolve(const char* relative, std::string& real) const
    {
        real = install_;
        const char* part = relative;
        while (*part) {
            const size_t length = std::strcspn(part, "\\/");
            if (length > 0) {
                const std::string component(part, length);
                if (!real.empty() && real.back() != '/')
                    real += '/';
                VfsFindData found;
                VfsFindHandle* search = VfsFindFirst((real + component).c_str(), &found);
                if (!search)
                    return false;
                std::string name = found.name;
                while (name != component && VfsFindNext(search, &found))
                    if (component == found.name)
                        name = found.name;
                VfsFindClose(search);
                real += name;
            }
            part += length;
            if (*part)
                ++part;
        }
        return true;
    }

    static std::vector<std::string> List(const std::string& folder)
    {
        std::vector<std::string> names;
        VfsFindData found;
        VfsFindHandle* search = VfsFindFirst((folder + "/*.*").c_str(), &found);
        for (bool more = search != nullptr; more; more = VfsFindNext(search, &found))
            names.emplace_back(found.name);
        VfsFindClose(search);
        return names;
    }

    static bool IsInside(const std::string& path, const std::string& folder)
    {
        return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                  path[folder.size()] == '/');
    }

    void TransferPath(const std::string& source, const std::string& destination, bool move)
    {
        struct stat info;
        if (lstat(source.c_str(), &info) != 0) {
            if (errno != ENOENT)
                Keep(source, std::strerror(errno));
            return;
        }
        if (IsInside(destination, source)) {
            Keep(source, "the user folder lies inside it");
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            std::error_code ec;
            std::filesystem::create_directories(destination, ec);
            if (!std::filesystem::is_directory(destination, ec)) {
                Keep(source, "its folder could not be made in the user folder");
                return;
            }
            for (const std::string& name : List(source))
                TransferPath(source + "/" + name, destination + "/" + name, move);
            // A folder that still holds something kept (reported above) stays.
            if (move && rmdir(source.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
                Keep(source, std::strerror(errno));
            return;
        }
        if (!S_ISREG(info.st_mode)) {
            Keep(source, "not a plain file");
            return;
        }
        // The file layer reads '\\' as a folder separator: such a name would name
        // another file.
        if (source.find('\\') != std::string::npos || destination.find('\\') != std::string::npos) {
            Keep(source, "its name holds a backslash");
            return;
        }
        if (PathExists(destination) || VfsCanOpen(destination.c_str())) {
            Keep(source, "the user folder already holds a file of that name");
            return;
        }
        if (!VfsCopyOrMove(source.c_str(), destination.c_str(), move))
            Keep(source, move ? "it could not be moved" : "it could not be copied");
    }

    void Keep(const std::string& source, const char* why)
    {
        TRACE(1, "Left %s where it is: %s", source.c_str(), why);
        kept_.push_back(source + " (" + why + ")");
    }

    std::string install_;
    std::string user_;
    std::vector<std::string> kept_;
};

} // namespace

std::string ToSystemPath(const std::string& gamePath)
{
    std::string path = gamePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void CreateDirectoryPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(ToSystemPath(path), ec);
}

namespace {

// The process id in "<base>.<pid>.tmp", as WriteWholeFile writes it (decimal, no sign, no
// leading zero); 0 for any other name.
pid_t SaveFileOwner(std::string_view name, std::string_view base)
{
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= base.size() + 1 + kSuffix.size() || !name.starts_with(base) || name[base.size()] != '.' ||
        !name.ends_with(kSuffix))
        return 0;
    const std::string_view digits = name.substr(base.size() + 1, name.size() - base.size() - 1 - kSuffix.size());
    if (digits.size() > 9 || digits[0] == '0')
        return 0;
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// A process that cannot be signalled for want of permission is running all the same.
bool IsProcessRunning(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

} // namespace

int Config::RemoveStaleSaveFiles()
{
    // A name with a folder in it saves elsewhere; only the user folder is swept.
    if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos)
        return 0;
    const std::string folder = GetUserDir();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    int removed = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = SaveFileOwner(name, fileName);
        if (owner <= 0 || IsProcessRunning(owner))
            continue;
        // Only a file the save could have made: not a folder, nor whatever a link names.
        struct stat info;
        const std::string path = folder + name;
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(path.c_str()) == 0) {
            TRACE(2, "Removed \"%s\", left by process %d when it was stopped during a save", path.c_str(),
                  static_cast<int>(owner));
            ++removed;
        }
    }
    return removed;
}

bool Config::ReadConfigIni(const char* name, bool force)
{
    const std::string path = GetUserDir() + (name && *name ? name : fileName);
    std::string text;
    std::string error;
    SmallFileRead read = force ? SmallFileRead::kMissing : ReadSmallFile(path, kMaxFileBytes, &text, &error);
    if (read == SmallFileRead::kRefused) {
        // The file is the player's: it is never replaced by the built-in values, nor by
        // the values in memory at exit.
        unreadable_ = true;
        TRACE(1, "Could not read \"%s\": %s", path.c_str(), error.c_str());
        plat::ShowMessageBox("Error", ("Could not read " + path + ": " + error).c_str(), plat::MessageBoxIcon::Error);
        return false;
    }
    if (read == SmallFileRead::kMissing) {
        // There is no configuration program on this system to make the file: the
        // built-in values are what it would have started from.
        if (!WriteWholeFile(path, Config{}.Format())) {
            plat::ShowMessageBox("Error", ("Could not write " + path).c_str(), plat::MessageBoxIcon::Error);
            return false;
        }
        TRACE(2, "Wrote the built-in configuration to \"%s\"", path.c_str());
        if (ReadSmallFile(path, kMaxFileBytes, &text, &error) != SmallFileRead::kRead) {
            TRACE(1, "Successfully created, but could not subsequently load \"%s\": %s", path.c_str(), error.c_str());
            return false;
        }
    }
    unreadable_ = false;
    TRACE(2, "Read the configuration from \"%s\"", path.c_str());
    ReadText(text);
    return true;
}

void Config::ReadText(std::string_view text)
{
    // A section runs from its header to the first blank line. Inside it every line is
    // a key line, a following header too: sections not parted by a blank line are lost.
    LineSource lines(text);
    LineParser parser;
    int section = kNoSection;
    while (const char* line = lines.Next()) {
        // Headers are matched upper-cased; key lines keep their letters' case, because
        // the values are names of folders, which this disk tells apart by case and which
        // the program creates, and the skin name: upper-cased they would be written back
        // changed at exit.
        parser.SetKeepCase(section != kNoSection);
        parser.SetLine(line);
        const int kind = parser.ClassifyLine();
        if (section == kNoSection) {
            if (kind == LineParser::kLineContent)
                section = FindSection(parser.GetLine());
            continue;
        }
        if (kind == LineParser::kLineBlank) {
            section = kNoSection;
            continue;
        }
        // The line reader calls a line that ends in '}' the end of a block; this file has
        // no blocks, and such a line is a key whose value ends in '}' (a braced adapter
        // id), which the program writes and must read back.
        if (kind != LineParser::kLineContent && kind != LineParser::kLineBlockEnd)
            continue;
        switch (section) {
        case kComponents:
            // A web address holds "//", which the line reader takes for a comment: this
            // one value is taken from the raw line.
            if (strncasecmp(line, kWhatsNewKey, std::strlen(kWhatsNewKey)) == 0) {
                std::string_view value(line + std::strlen(kWhatsNewKey));
                const size_t first = value.find_first_not_of(" \t");
                const size_t last = value.find_last_not_of(" \t\r");
                whatsNewUrl = first == std::string_view::npos ? "" : std::string(value.substr(first, last - first + 1));
                break;
            }
            ReadTexts(*this, parser, kComponentTexts);
            ReadInts(*this, parser, kComponentInts);
            ReadBools(*this, parser, kComponentBools);
            break;
        case kInstall:
            ReadTexts(*this, parser, kInstallTexts);
            break;
        case kAutoLaunch:
            ReadAutoLaunchKeys(parser);
            break;
        case kVersion: {
            float value = 0.0f;
            if (parser.ReadFloats("VERSION", &value))
                version = value;
            break;
        }
        default:
            break;
        }
    }
}

std::string Config::Format() const
{
    std::string out;
    out.reserve(1536);
    out += "[COMPONENTS]\n";
    AddLine(out, "SEASONDIR", seasonDir);
    AddLine(out, "SOUNDDIR", soundDir);
    AddLine(out, "VEHICLESOUND", vehicleSound);
    AddLine(out, "OPTIONSANIM", optionsAnim);
    AddLine(out, "OPTIONSFLAGS", optionsFlags);
    AddLine(out, "OPTIONSSOUNDS", optionsSounds);
    AddLine(out, "OPTIONSDIR", optionsDir);
    AddLine(out, "REPLAYDIR", userPaths[1]);
    AddLine(out, "TIMEATTACKDIR", userPaths[2]);
    AddLine(out, "DRIVERDUELDIR", driverDuelDir);
    AddLine(out, "DRIVINGSCHOOLDIR", drivingSchoolDir);
    AddLine(out, "MOVIEDIR", movieDir);
    AddLine(out, "TRACKSDIR", tracksDir);
    AddLine(out, "PITSDIR", pitsDir);
    AddLine(out, "VEHICLESDIR", vehiclesDir);
    AddLine(out, "DRIVERSDIR", driversDir);
    AddLine(out, "LOGDIR", userPaths[4]);
    AddLine(out, "SAVEDIR", userPaths[0]);
    AddLine(out, "MUSICDIR", musicDir);
    AddLine(out, "MENUSKIN", menuSkinFromFile);
    AddLine(out, "CAMERAEDITORRESOURCEDIR", cameraEditorResourceDir);
    AddLine(out, "GRIDSIZE", gridSize);
    AddLine(out, "CPURATING", cpuRating);
    AddLine(out, "SYSTEMRAM", systemRam);
    AddLine(out, "VIDEORAM", videoRam);
    AddLine(out, "OBJDETAIL", objDetail);
    AddLine(out, "TEXDETAIL", texDetail);
    AddLine(out, "VIDEOGUID", videoGuid);
    AddLine(out, "VIDEODRIVER", videoDriver);
    AddLine(out, "VIDEOMODE", videoMode);
    AddLine(out, "VIDEOREFRESH", videoRefresh);
    AddLine(out, "WINDOWEDMODE", windowedMode ? 1 : 0);
    AddLine(out, "RUNBENCHMARKS", runBenchmarks ? 1 : 0);
    AddLine(out, "FSAA", fsaa);
    AddLine(out, "VSYNC", vsync ? 1 : 0);
    AddLine(out, "MAXFPS", maxFps);
    AddLine(out, "MENUMAXFPS", menuMaxFps);
    if (profileCodeUnlock)
        AddLine(out, "PROFILECODEUNLOCK", 1);
    if (pinMainThread)
        AddLine(out, "PINMAINTHREAD", 1);
    if (!whatsNewUrl.empty())
        out += kWhatsNewKey + whatsNewUrl + "\n";
    AddLine(out, "SHADERLEVEL", shaderLevel);
    AddLine(out, "LANGUAGEINDEX", languageIndex);
    out += "\n[INSTALL]\n";
    AddLine(out, "INSTALLFROM", installFrom);
    AddLine(out, "INSTALLTO", installTo);
    out += "\n[AUTOLAUNCH]\n";
    AddLine(out, "MODE", AutoLaunch::ModeName(AutoLaunch::GetMode()));
    AddLine(out, "LAUNCHTIME", WholeSeconds(AutoLaunch::GetLaunchTime()));
    out += "\n[VERSION]\n";
    out += "VERSION=";
    out += std::to_string(version); // "%f"; the file ends here, without a line end
    return out;
}

int Config::FrameRateLimit(bool menuFrame) const
{
    const int menus = menuFrame ? menuMaxFps : 0;
    if (maxFps > 0 && menus > 0)
        return std::min(maxFps, menus);
    return std::max(maxFps, menus);
}

bool Config::WriteConfigIni(const char* name)
{
    const std::string path = GetUserDir() + (name && *name ? name : fileName);
    if (unreadable_) {
        TRACE(1, "Not writing over \"%s\", which could not be read", path.c_str());
        return false;
    }
    return WriteWholeFile(path, Format());
}

const std::string& Config::GetUserDir()
{
    if (!userDir_.empty())
        return userDir_;
    const std::string install = InstallFolder();
    std::string folder;
    if (const char* named = std::getenv("VORANTE_USER_DIR"); named && *named) {
        // Named outright: this folder, whichever install it was made for.
        folder = FolderPath(named);
        CreateDirectoryPath(folder);
        if (ReadInstallRecord(folder, install) == InstallRecord::Missing)
            userFolderCreated_ = WriteInstallRecord(folder, install);
    } else if (const std::string dataHome = DataHome(); !dataHome.empty()) {
        // Each install folder gets its own user folder: the first one "Vorante", the
        // next ones "Vorante Install 2", 3 ... beside it, each marked with its install.
        for (int n = 1;; ++n) {
            folder = dataHome + "Vorante";
            if (n > 1)
                folder += " Install " + std::to_string(n);
            folder += '/';
            CreateDirectoryPath(folder);
            const InstallRecord record = ReadInstallRecord(folder, install);
            if (record == InstallRecord::ThisInstall)
                break;
            if (record == InstallRecord::Missing) {
                userFolderCreated_ = WriteInstallRecord(folder, install);
                break;
            }
        }
    } else {
        folder = FolderPath(".");
    }
    userDir_ = folder;
    return userDir_;
}

bool Config::CreateUserFolders()
{
    if (!userFolderCreated_ || userDir_.empty())
        return false;
    userFolderCreated_ = false; // once per new folder
    const std::string install = InstallFolder() + "/";
    const std::string saveFolder = userDir_ + ToSystemPath(userPaths[0]);
    std::error_code ec;
    if (std::filesystem::equivalent(install, userDir_, ec)) {
        // The install keeps its user data in place: nothing to move.
        CreateDirectoryPath(saveFolder);
        return true;
    }
    Migration migration(install, userDir_);
    migration.Transfer("ReplayData", userDir_ + "ReplayData", true);
    CreateDirectoryPath(saveFolder);
    migration.Transfer("UserData\\ControlSet", userDir_ + "UserData/ControlSet", true);
    migration.Transfer("UserData\\PitMenuPresets", userDir_ + "UserData/PitMenuPresets", true);
    migration.Transfer("UserData\\CarSetups", userDir_ + "UserData/CarSetups", false);
    migration.Transfer("Config.ini", userDir_ + "Config.ini", true);
    migration.MovePlayerFolders(saveFolder);
    migration.Report();
    return true;
}

std::string Config::GetUserPath(int index)
{
    std::string path = GetUserDir();
    if (index >= 0 && index < kUserPathCount)
        path += ToSystemPath(userPaths[index]);
    CreateDirectoryPath(path);
    return path;
}

bool Config::PrefixInstallFromFolder(std::string& path) const
{
    if (installFrom.empty())
        return false;
    path.insert(0, installFrom);
    return true;
}

std::string Config::GetGameDataFolder() const
{
    std::string folder = installTo + seasonDir;
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

} // namespace tarn
