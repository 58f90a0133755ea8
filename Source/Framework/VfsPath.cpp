// Name mapping and case-insensitive name resolution of the file access layer.
//
// Game data spells names in any mix of case with '\' separators; the disk here is
// case-sensitive. A name is resolved one folder at a time against that folder's listing.
// Listings are cached: content folders for good (the content is read-only while the
// program runs), other folders for as long as their identity and modification time stay
// the same, so that files the program or anyone else creates there are found.
#include "Framework/VfsInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "Platform/Content/Content.h"

namespace vfs_detail {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;

struct ListingCache {
    std::unordered_map<std::string, DirListing> listings;
    // What the content root was computed from: the VORANTE_CONTENT_DIR text, or none.
    bool rootKnown = false;
    bool rootFromEnvironment = false;
    std::string rootEnvironment;
    std::string root;
};

ListingCache& Cache()
{
    static ListingCache cache;
    return cache;
}

void ReadListing(const std::string& dirPath, DirListing& listing)
{
    listing.entries.clear();
    listing.exists = false;
    listing.trusted = false;
    // File times come from the coarse clock. A change made after this moment gets a time
    // of at least now, so a folder last changed before now shows every later change in
    // its time; one changed within the current tick might change again unseen, so its
    // listing is read afresh next time.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const char* path = dirPath.empty() ? "." : dirPath.c_str();
    DIR* dir = opendir(path);
    if (!dir)
        return;
    struct stat info;
    if (fstat(dirfd(dir), &info) == 0) {
        listing.device = static_cast<uint64_t>(info.st_dev);
        listing.inode = static_cast<uint64_t>(info.st_ino);
        listing.modifiedSeconds = info.st_mtim.tv_sec;
        listing.modifiedNanoseconds = info.st_mtim.tv_nsec;
        listing.trusted = info.st_mtim.tv_sec < now.tv_sec ||
                          (info.st_mtim.tv_sec == now.tv_sec && info.st_mtim.tv_nsec < now.tv_nsec);
    }
    listing.exists = true;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        DirEntry item;
        item.name = name;
        AppendUpper(item.name, item.upper);
        if (entry->d_type == DT_DIR) {
            item.isDirectory = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat target;
            item.isDirectory = fstatat(dirfd(dir), name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        listing.entries.push_back(std::move(item));
    }
    closedir(dir);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return NameLess(a.name, b.name); });
}

// True when the folder on the disk still is the one that was listed.
bool ListingIsCurrent(const std::string& dirPath, const DirListing& listing)
{
    struct stat info;
    const bool exists = stat(dirPath.empty() ? "." : dirPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!exists || !listing.exists)
        return exists == listing.exists;
    return static_cast<uint64_t>(info.st_dev) == listing.device &&
           static_cast<uint64_t>(info.st_ino) == listing.inode && info.st_mtim.tv_sec == listing.modifiedSeconds &&
           info.st_mtim.tv_nsec == listing.modifiedNanoseconds;
}

bool IsDotName(std::string_view component)
{
    return component == "." || component == "..";
}

} // namespace

void AppendUpper(std::string_view text, std::string& out)
{
    const size_t start = out.size();
    out.resize(start + text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out[start + i] = AsciiUpper(text[i]);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

bool NameLess(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

namespace {

// Iterative glob match with one back-track point per '*'.
bool MatchGlob(std::string_view pattern, std::string_view name)
{
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name)
{
    if (MatchGlob(pattern, name))
        return true;
    // Windows lets "x.*" match "x" as well; above all "*.*" matches every name.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return MatchGlob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

bool MapName(const char* name, std::string& out)
{
    const size_t length = std::strlen(name);
    if (length > static_cast<size_t>(kVfsMaxName))
        return false;
    out.assign(name, length);
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
}

std::string_view ParentOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

const DirEntry* DirListing::Find(std::string_view component) const
{
    // Entries are in NameLess order: all spellings of one name sit together, and the
    // binary search lands on the first of them.
    const auto first = std::lower_bound(entries.begin(), entries.end(), component, [](const DirEntry& entry, std::string_view key) {
        const size_t n = std::min(entry.name.size(), key.size());
        for (size_t i = 0; i < n; ++i) {
            const auto a = static_cast<unsigned char>(AsciiUpper(entry.name[i]));
            const auto b = static_cast<unsigned char>(AsciiUpper(key[i]));
            if (a != b)
                return a < b;
        }
        return entry.name.size() < key.size();
    });
    const DirEntry* match = nullptr;
    for (auto it = first; it != entries.end() && EqualsNoCase(it->name, component); ++it) {
        if (it->name == component)
            return &*it;
        if (!match)
            match = &*it;
    }
    return match;
}

const std::string& ContentRoot()
{
    ListingCache& cache = Cache();
    const char* environment = std::getenv("VORANTE_CONTENT_DIR");
    const bool fromEnvironment = environment && *environment;
    if (cache.rootKnown && fromEnvironment == cache.rootFromEnvironment &&
        (!fromEnvironment || cache.rootEnvironment == environment))
        return cache.root;
    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(plat::content::GetContentDir(), error);
    std::string text = error ? plat::content::GetContentDir() : root.lexically_normal().string();
    if (text.empty() || text.back() != '/')
        text += '/';
    cache.rootKnown = true;
    cache.rootFromEnvironment = fromEnvironment;
    cache.rootEnvironment = fromEnvironment ? environment : "";
    if (text != cache.root) {
        cache.root = std::move(text);
        cache.listings.clear();
    }
    return cache.root;
}

DirListing& GetListing(const std::string& dirPath, bool readOnly)
{
    ListingCache& cache = Cache();
    auto found = cache.listings.find(dirPath);
    if (found != cache.listings.end()) {
        if (readOnly || (found->second.trusted && ListingIsCurrent(dirPath, found->second)))
            return found->second;
    } else {
        found = cache.listings.emplace(dirPath, DirListing()).first;
    }
    ReadListing(dirPath, found->second);
    found->second.readOnly = readOnly;
    return found->second;
}

void InvalidateListing(const std::string& dirPath)
{
    Cache().listings.erase(dirPath);
}

void ClearListings()
{
    ListingCache& cache = Cache();
    cache.listings.clear();
    cache.rootKnown = false;
    cache.root.clear();
}

bool ResolvePath(const std::string& base, std::string_view mapped, bool readOnly, bool forCreate, std::string& out,
                 bool* isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    size_t i = 0;
    out = base;
    size_t floor = out.size();
    if (!mapped.empty() && mapped[0] == '/') {
        if (!base.empty())
            return false;
        out.assign(1, '/');
        floor = 1;
    }

    // Most names differ from the disk in their last part only, or not at all: when the
    // folder exists as spelled, only the last part needs a look-up.
    if (!readOnly) {
        struct stat info;
        if (!mapped.empty() && stat(std::string(mapped).c_str(), &info) == 0) {
            out.assign(mapped);
            if (isDirectory)
                *isDirectory = S_ISDIR(info.st_mode);
            return true;
        }
        const std::string_view parent = ParentOf(mapped);
        const std::string_view last = mapped.substr(parent.size());
        if (!parent.empty() && !last.empty() && !IsDotName(last)) {
            std::string folder(parent);
            if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                const DirEntry* entry = GetListing(folder, false).Find(last);
                if (!entry && !forCreate)
                    return false;
                out = std::move(folder);
                out.append(entry ? std::string_view(entry->name) : last);
                if (isDirectory)
                    *isDirectory = entry && entry->isDirectory;
                return true;
            }
        }
    }

    while (i < mapped.size()) {
        while (i < mapped.size() && mapped[i] == '/')
            ++i;
        if (i >= mapped.size())
            break;
        size_t end = mapped.find('/', i);
        if (end == std::string_view::npos)
            end = mapped.size();
        const std::string_view component = mapped.substr(i, end - i);
        i = end;
        size_t rest = i;
        while (rest < mapped.size() && mapped[rest] == '/')
            ++rest;
        const bool last = rest >= mapped.size();

        if (component == ".")
            continue;
        if (component == "..") {
            if (readOnly) {
                // Inside the content folder only: step back one folder of the output.
                if (out.size() <= floor)
                    return false;
                const size_t slash = out.rfind('/', out.size() - 2);
                out.resize(slash == std::string::npos || slash + 1 < floor ? floor : slash + 1);
            } else {
                out += "../";
            }
            if (last && isDirectory)
                *isDirectory = true;
            continue;
        }
        const DirListing* listing = &GetListing(out, readOnly);
        const DirEntry* entry = listing->exists ? listing->Find(component) : nullptr;
        if (!entry && readOnly) {
            // The content does not change while the game runs, so hits are never checked;
            // a miss looks whether the folder was changed after all (a tool or a test
            // adding files) before it counts.
            listing = &GetListing(out, false);
            entry = listing->exists ? listing->Find(component) : nullptr;
        }
        if (!listing->exists)
            return false;
        if (!entry) {
            if (last && forCreate) {
                out.append(component);
                return true;
            }
            return false;
        }
        out += entry->name;
        if (last) {
            if (isDirectory)
                *isDirectory = entry->isDirectory;
            // "name\" names a folder; a file of that name does not answer to it.
            if (end < mapped.size()) {
                if (!entry->isDirectory)
                    return false;
                out += '/';
            }
        } else {
            if (!entry->isDirectory)
                return false;
            out += '/';
        }
    }
    return true;
}

uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    if (seconds < -kEpochDifference)
        return 0;
    return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000ULL + static_cast<uint64_t>(nanoseconds / 100);
}

bool StatPath(const std::string& path, FileInfo& info, bool& isDirectory)
{
    struct statx facts;
    if (statx(AT_FDCWD, path.empty() ? "." : path.c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &facts) != 0)
        return false;
    isDirectory = S_ISDIR(facts.stx_mode);
    info.size = facts.stx_size;
    info.lastWriteTime = ToFileTime(facts.stx_mtime.tv_sec, facts.stx_mtime.tv_nsec);
    info.lastAccessTime = ToFileTime(facts.stx_atime.tv_sec, facts.stx_atime.tv_nsec);
    // Not every file system knows when a file was made; the last write stands in then.
    info.creationTime = (facts.stx_mask & STATX_BTIME) ? ToFileTime(facts.stx_btime.tv_sec, facts.stx_btime.tv_nsec)
                                                       : info.lastWriteTime;
    return true;
}

namespace {

// The entries of a folder's (re-checked) listing; false when the folder is gone. Call
// with CacheLock held.
bool CopyListing(const std::string& realFolder, std::vector<ListedName>& names, FolderId* id = nullptr)
{
    const DirListing& listing = GetListing(realFolder, false);
    if (!listing.exists)
        return false;
    if (id)
        *id = {listing.device, listing.inode};
    names.reserve(listing.entries.size());
    for (const DirEntry& entry : listing.entries)
        names.push_back({entry.name, entry.isDirectory});
    return true;
}

} // namespace

bool ListContentFolder(std::string_view relativeFolder, std::string& realFolder, std::vector<ListedName>& names,
                       FolderId* id)
{
    names.clear();
    std::lock_guard<std::mutex> guard(CacheLock());
    const std::string& root = ContentRoot();
    bool isDirectory = false;
    if (!ResolvePath(root, relativeFolder, true, false, realFolder, &isDirectory))
        return false;
    if (realFolder.size() > root.size() && !isDirectory)
        return false;
    if (realFolder.back() != '/')
        realFolder += '/';
    // Scans are rare next to opens: they check that the folder is unchanged.
    if (!CopyListing(realFolder, names, id))
        return false;
    realFolder.erase(0, root.size());
    return true;
}

bool ListLocalFolder(std::string_view folder, std::string& realFolder, std::vector<ListedName>& names)
{
    names.clear();
    std::lock_guard<std::mutex> guard(CacheLock());
    realFolder.clear();
    if (!folder.empty()) {
        bool isDirectory = false;
        if (!ResolvePath("", folder, false, false, realFolder, &isDirectory))
            return false;
        if (!isDirectory && realFolder != "/")
            return false;
        if (realFolder.back() != '/')
            realFolder += '/';
    }
    return CopyListing(realFolder, names);
}

} // namespace vfs_detail
