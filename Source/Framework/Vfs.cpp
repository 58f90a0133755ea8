// The file access layer: routing between the mounted content and the local disk, the
// stream operations of both back ends, directory searches, the exists cache, whole-file
// reads and copying or moving on the local disk.
#include "Framework/Vfs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Framework/Trace.h"
#include "Framework/VfsInternal.h"
#include "Platform/Files/SmallFile.h"

// Each name is brought in alone: in a batched build this file's names reach the files after it.
using vfs_detail::AppendUpper;
using vfs_detail::CacheLock;
using vfs_detail::ClearListings;
using vfs_detail::ContentRoot;
using vfs_detail::DirEntry;
using vfs_detail::DirListing;
using vfs_detail::EqualsNoCase;
using vfs_detail::FileInfo;
using vfs_detail::FolderId;
using vfs_detail::GetListing;
using vfs_detail::InvalidateListing;
using vfs_detail::MapName;
using vfs_detail::MatchWildcard;
using vfs_detail::NameLess;
using vfs_detail::ParentOf;
using vfs_detail::ResolvePath;
using vfs_detail::SetPlatformError;
using vfs_detail::StatPath;
using vfs_detail::kMaxTreeDepth;

// The object behind an open file. VfsClose closes the stream before it deletes this object,
// because stdio writes pending bytes out of buffer during fclose. platform is fixed at open and
// decides which family of operations later calls use, so flipping the switches does not affect a
// file already open.
struct VfsFile {
    FILE* stream = nullptr;
    bool platform = false;
    // The stream's buffer. Handing stdio a buffer spares it the status call it makes to
    // size one of its own, which matters when thousands of small files are opened.
    char buffer[8192];
};

namespace {

// Relaxed order is enough for both switches: each is a lone flag that guards no other data.
// OpenFile and FindStart load gPlatformActive once and keep the answer, so one call cannot mix
// both routes.
std::atomic<bool> gPlatformActive{false};
// While this is set, a write under the active platform file system goes straight to OpenLocal and
// yields a plain file, which leaves the error record alone.
std::atomic<bool> gWritesLocal{true};
// One code per thread, not per file: an operation on one platform file replaces what an earlier
// operation on another left here.
thread_local int tPlatformError = kVfsErrorNone;

// Platform reads go in pieces of this size at most.
constexpr size_t kPlatformReadChunk = 524288;

// "r+b" has neither letter and so counts as a read: it takes the lookup order of reads and creates
// no file.
bool IsWriteMode(const char* mode)
{
    return std::strpbrk(mode, "wa") != nullptr;
}

bool IsAbsoluteMapped(std::string_view mapped)
{
    return !mapped.empty() && mapped[0] == '/';
}

// fopen in a read mode can succeed on a folder, and only the first read would fail. This check
// lets OpenLocal reject the folder at open time.
bool IsDirectoryStream(FILE* stream)
{
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

// ENOTDIR means that a part in the middle of the path is a file, so the wanted file cannot exist
// either. The remaining errors, such as EISDIR for a folder, count as an access failure.
int ErrorFromErrno(int error)
{
    return (error == ENOENT || error == ENOTDIR) ? kVfsErrorNotFound : kVfsErrorAccess;
}

// A read of a small file (VfsOpenSmall): only a regular file of at most maxBytes is
// opened, without blocking; why tells what was refused.
struct SmallOpen {
    // Inputs and results of one small open. refused separates "found but not acceptable" from "not
    // found": OpenPlatform stops on the first and goes on to the local disk on the second.
    size_t maxBytes = 0;
    bool refused = false;
    std::string why;
};

// Opens a path the name resolved to: through stdio, or for a small read checked first.
// A refused small file fails with errno EACCES, so that no other spelling is tried.
FILE* OpenResolved(const char* path, const char* mode, SmallOpen* small)
{
    // Without small this is a plain fopen, which leaves its own errno for the caller to judge.
    if (!small)
        return std::fopen(path, mode);
    int fd = -1;
    switch (plat::OpenSmallFile(path, small->maxBytes, plat::SmallFileLinks::kFollow, &fd, &small->why)) {
    case plat::SmallFileRead::kRead:
        break;
    case plat::SmallFileRead::kMissing:
        // Only a refusal hands its reason on. A missing file reports through errno alone, and
        // ENOENT lets OpenLocal try another spelling.
        small->why.clear();
        errno = ENOENT;
        return nullptr;
    case plat::SmallFileRead::kRefused:
        small->refused = true;
        errno = EACCES;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it still belongs
    // to this function and has to be closed here.
    FILE* stream = fdopen(fd, "rb");
    if (!stream)
        close(fd);
    return stream;
}

// Opens on the local disk. Reads try the name as spelled first and resolve it without
// regard to case only when that fails. Writes look for an existing spelling first, so
// that "profile.PLR" rewrites "Profile.plr" rather than making a second file; a new file
// keeps the spelling it was given.
FILE* OpenLocal(const std::string& mapped, const char* mode, bool writing, SmallOpen* small = nullptr)
{
    std::string real;
    if (writing) {
        struct stat info;
        bool created = false;
        // An exact match needs neither the lock nor a folder walk, and since the file already
        // exists its folder's listing stays valid.
        if (stat(mapped.c_str(), &info) == 0) {
            real = mapped;
        } else {
            // The lock covers the name lookup and is released before fopen, so a slow open does
            // not hold up lookups by other threads.
            std::lock_guard<std::mutex> guard(CacheLock());
            bool isDirectory = false;
            if (!ResolvePath("", mapped, false, true, real, &isDirectory))
                real = mapped;
            created = true;
        }
        FILE* stream = std::fopen(real.c_str(), mode);
        // The listing is dropped after the open, when the new name is on disk. Dropped earlier, it
        // could be read again by another thread before the file appeared and then lack it.
        if (stream && created) {
            std::lock_guard<std::mutex> guard(CacheLock());
            InvalidateListing(std::string(ParentOf(real)));
        }
        return stream;
    }
    FILE* stream = OpenResolved(mapped.c_str(), mode, small);
    // Only "not found" leads to the second lookup. A refused small file carries EACCES and stops
    // here, as does a file without read permission.
    if (!stream && (errno == ENOENT || errno == ENOTDIR)) {
        bool resolved = false;
        {
            std::lock_guard<std::mutex> guard(CacheLock());
            // A result equal to mapped is the path that has just failed, so it is not opened a
            // second time.
            resolved = ResolvePath("", mapped, false, false, real) && real != mapped;
        }
        if (resolved)
            stream = OpenResolved(real.c_str(), mode, small);
        else
            errno = ENOENT;
    }
    // Holds for both attempts: a folder opened as a stream is closed again and reported as EISDIR,
    // which ErrorFromErrno turns into an access error.
    if (stream && IsDirectoryStream(stream)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

// Opens through the platform file system. Reads look in the content folder first and
// then on the local disk; the content is opened read-only whatever the mode asks, so it
// is never changed. Writes land on the local disk.
FILE* OpenPlatform(const std::string& mapped, const char* mode, bool writing, SmallOpen* small = nullptr)
{
    if (!writing) {
        std::string real;
        bool inContent = false;
        bool isDirectory = false;
        {
            // The lock is held for the lookup only; real and the two flags are locals, so the open
            // below runs without it.
            std::lock_guard<std::mutex> guard(CacheLock());
            const std::string& root = ContentRoot();
            if (!IsAbsoluteMapped(mapped))
                inContent = ResolvePath(root, mapped, true, false, real, &isDirectory);
            else if (mapped.size() > root.size() && mapped.compare(0, root.size(), root) == 0)
                inContent = ResolvePath(root, std::string_view(mapped).substr(root.size()), true, false, real, &isDirectory);
        }
        // A content folder of that name does not end the search: the local disk may hold a file
        // there.
        if (inContent && !isDirectory) {
            // Copies the mode without '+', so "r+b" becomes "rb". At most 15 characters are kept,
            // which leaves room for the terminator.
            char readMode[16];
            size_t n = 0;
            for (const char* c = mode; *c && n + 1 < sizeof(readMode); ++c)
                if (*c != '+')
                    readMode[n++] = *c;
            readMode[n] = 0;
            if (FILE* stream = OpenResolved(real.c_str(), readMode, small)) {
                SetPlatformError(kVfsErrorNone);
                return stream;
            }
            // A refused content file ends the open. Falling through would hand out a local file of
            // the same name in its place. A content open that fails for another reason does fall
            // through.
            if (small && small->refused) {
                SetPlatformError(kVfsErrorAccess);
                return nullptr;
            }
        }
    }
    // The local disk serves writes and those reads the content could not satisfy. errno is read
    // straight after OpenLocal, before another call can change it.
    FILE* stream = OpenLocal(mapped, mode, writing, small);
    SetPlatformError(stream ? kVfsErrorNone : ErrorFromErrno(errno));
    return stream;
}

// ---- Platform stream operations: each sets the thread's error record ----

size_t PlatformRead(void* buffer, size_t size, size_t count, FILE* stream)
{
    // The product cannot overflow and size is not zero, because VfsRead rejects both cases before
    // it calls this.
    const size_t total = size * count;
    size_t counted = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (counted < total) {
        // A request for 600000 bytes goes as 524288 and then 75712. The error record is set after
        // each piece, so it ends up describing the last one.
        const size_t asked = std::min(kPlatformReadChunk, total - counted);
        const size_t got = std::fread(bytes + counted, 1, asked, stream);
        int code = kVfsErrorNone;
        // A request that ends exactly at the end of the file gets full pieces and records no
        // error; the read after it is the one that records end of file.
        if (got < asked)
            code = std::ferror(stream) ? kVfsErrorRead : kVfsErrorEndOfFile;
        SetPlatformError(code);
        // Bytes of a piece cut short by a read error are left out of the count, while those before
        // the end of the file are counted.
        if (got == 0 || (got < asked && code != kVfsErrorEndOfFile))
            break;
        counted += got;
        // A short chunk at the end of the file: the next one could only come back empty.
        if (got < asked)
            break;
    }
    // Only whole items count: with size 4 and 10 bytes read the result is 2, though the stream has
    // moved on by all 10 bytes.
    return counted / size;
}

int PlatformGetc(FILE* stream)
{
    const int c = std::fgetc(stream);
    if (c == EOF)
        SetPlatformError(std::ferror(stream) ? kVfsErrorRead : kVfsErrorEndOfFile);
    else
        SetPlatformError(kVfsErrorNone);
    return c;
}

// Reads up to a newline, which is kept, or until size - 1 characters are stored. A read error
// gives null even after some characters, while the end of the file gives null only when nothing
// was read.
char* PlatformGets(char* buffer, int size, FILE* stream)
{
    int n = 0;
    while (n < size - 1) {
        // getc_unlocked skips the stream's lock for speed, so a stream must not be used by two
        // threads at the same time.
        const int c = getc_unlocked(stream);
        if (c == EOF) {
            const bool atEnd = !std::ferror(stream);
            SetPlatformError(atEnd ? kVfsErrorEndOfFile : kVfsErrorRead);
            // A last line without a newline is still returned, and the record already says end of
            // file for the caller's next check.
            if (atEnd && n > 0)
                break;
            buffer[n] = 0;
            return nullptr;
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') {
            SetPlatformError(kVfsErrorNone);
            break;
        }
    }
    buffer[n] = 0;
    return buffer;
}

// Success is 1 here but 0 on the plain route of VfsPuts, so callers can rely on the sign and not
// on the value.
int PlatformPuts(const char* text, FILE* stream)
{
    const size_t length = std::strlen(text);
    const size_t written = std::fwrite(text, 1, length, stream);
    SetPlatformError(written == length ? kVfsErrorNone : kVfsErrorWrite);
    return written == length ? 1 : -1;
}

// Formats into memory first and writes the text in one fwrite, so a bad format is told apart from
// a failed write and leaves nothing half written.
int PlatformVprintf(FILE* stream, const char* format, va_list args)
{
    char local[1024];
    va_list copy;
    // vsnprintf uses up the argument list it is given. Working on copies keeps args fresh for the
    // second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (length < 0) {
        SetPlatformError(kVfsErrorInvalid);
        return -1;
    }
    char* text = local;
    char* heap = nullptr;
    // length excludes the terminator: 1023 characters still fit in local, while 1024 need the heap
    // block of 1025 bytes.
    if (static_cast<size_t>(length) >= sizeof(local)) {
        heap = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (!heap) {
            SetPlatformError(kVfsErrorWrite);
            return -1;
        }
        va_copy(copy, args);
        std::vsnprintf(heap, static_cast<size_t>(length) + 1, format, copy);
        va_end(copy);
        text = heap;
    }
    const size_t written = std::fwrite(text, 1, static_cast<size_t>(length), stream);
    // heap is null when local was large enough, and free accepts null.
    std::free(heap);
    const bool whole = written == static_cast<size_t>(length);
    SetPlatformError(whole ? kVfsErrorNone : kVfsErrorWrite);
    return whole ? length : -1;
}

// Compares the position with the file's length instead of asking feof. In a 100-byte file this
// returns 1 as soon as byte 100 has been read, where feof would wait for a read past the end.
int PlatformEof(FILE* stream)
{
    const long noted = std::ftell(stream);
    if (noted < 0) {
        SetPlatformError(kVfsErrorSeek);
        return 0;
    }
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        SetPlatformError(kVfsErrorSeek);
        return 0;
    }
    const long end = std::ftell(stream);
    // The query overwrites the record, so the outcome of an earlier read has to be looked at
    // before calling this.
    SetPlatformError(kVfsErrorNone);
    if (end == noted)
        return 1;
    // The seek to the end moved the stream, so the noted position is restored. When the two are
    // equal the stream is already where it was.
    std::fseek(stream, noted, SEEK_SET);
    return 0;
}

// One 2-byte little-endian unit; false at end of file (a lone last byte counts as the
// end) or on failure.
bool ReadUnit(FILE* stream, char16_t& unit)
{
    const int low = getc_unlocked(stream);
    if (low == EOF)
        return false;
    const int high = getc_unlocked(stream);
    if (high == EOF)
        return false;
    // Putting the unit together from single bytes makes the result independent of the machine's
    // byte order: 0x41 then 0x00 gives 0x0041.
    unit = static_cast<char16_t>(low | (high << 8));
    return true;
}

// ---- Directory searches ----

struct FoundEntry {
    // One search result, copied out of the cached listing so that it stays valid after the lock is
    // released. info keeps its defaults for a local entry when no facts were asked for.
    std::string name;
    bool isDirectory = false;
    bool fromContent = false;
    FileInfo info;
};

// Collects the entries of folder + wildcard: the local disk, and the content folder too
// when asked. withInfo fills the time and size facts. Entries come in NameLess order; a
// local entry spelled like a content entry (without regard to case) is the same file for
// the game and is left out.
void CollectEntries(std::string_view folder, std::string_view wildcard, bool withContent, bool withInfo,
                    std::vector<FoundEntry>& found)
{
    found.clear();
    // Held to the end, because the listings used below are references into the shared cache.
    std::lock_guard<std::mutex> guard(CacheLock());
    std::string real;
    bool isDirectory = false;
    // found[0, contentCount) holds the content entries in listing order. The binary search below
    // depends on that order being NameLess order.
    size_t contentCount = 0;
    if (withContent && !IsAbsoluteMapped(folder)) {
        const std::string& root = ContentRoot();
        // An empty folder resolves to the root itself, which is accepted by its length without
        // relying on isDirectory.
        if (ResolvePath(root, folder, true, false, real, &isDirectory) && (real.size() == root.size() || isDirectory)) {
            if (real.back() != '/')
                real += '/';
            // A search is rare next to opens: it checks that the folder is unchanged.
            DirListing& listing = GetListing(real, false);
            for (DirEntry& entry : listing.entries) {
                if (!MatchWildcard(wildcard, entry.name))
                    continue;
                // Facts of a content entry are stored in the cached listing, so later searches
                // need no status call. A local entry is asked for its facts on each search, since
                // local files can change.
                if (withInfo && !entry.hasInfo) {
                    bool directory = false;
                    entry.hasInfo = StatPath(real + entry.name, entry.info, directory);
                    // An entry whose status cannot be read is left out, and since hasInfo stays
                    // false the next search tries it again.
                    if (!entry.hasInfo)
                        continue;
                }
                found.push_back({entry.name, entry.isDirectory, true, entry.info});
            }
        }
        contentCount = found.size();
    }
    bool localExists = true;
    // With no folder part real stays empty, so the paths built below are bare names, relative to
    // the working directory.
    if (folder.empty()) {
        real.clear();
    } else {
        localExists = ResolvePath("", folder, false, false, real, &isDirectory) && isDirectory;
        if (localExists && real.back() != '/')
            real += '/';
    }
    // A folder missing on the local disk is no failure: the content entries found so far remain
    // the result.
    if (!localExists)
        return;
    std::string path;
    const DirListing& listing = GetListing(real, false);
    for (const DirEntry& entry : listing.entries) {
        if (!MatchWildcard(wildcard, entry.name))
            continue;
        if (contentCount > 0) {
            const auto begin = found.begin();
            const auto end = found.begin() + static_cast<std::ptrdiff_t>(contentCount);
            // lower_bound gives the first content entry not less than the local name. A name
            // differing only in case may sort right before or right after it, so both neighbours
            // are compared.
            const auto at = std::lower_bound(begin, end, entry.name, [](const FoundEntry& item, const std::string& key) {
                return NameLess(item.name, key);
            });
            const bool shadowed = (at != end && EqualsNoCase(at->name, entry.name)) ||
                                  (at != begin && EqualsNoCase((at - 1)->name, entry.name));
            if (shadowed)
                continue;
        }
        FoundEntry item{entry.name, entry.isDirectory, false, {}};
        if (withInfo) {
            path.assign(real).append(entry.name);
            bool directory = false;
            // An entry that vanished after it was listed, or whose link leads nowhere, is left
            // out.
            if (!StatPath(path, item.info, directory))
                continue;
            item.isDirectory = directory;
        }
        found.push_back(std::move(item));
    }
    // Both parts are in order by themselves, so sorting is needed only when each has contributed
    // something.
    if (contentCount > 0 && found.size() > contentCount)
        std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) { return NameLess(a.name, b.name); });
}

} // namespace

// A snapshot taken when the search starts: files created or removed later do not change what it
// returns. next is the index of the entry VfsFindNext will deliver, and platform keeps the route
// the search began with.
struct VfsFindHandle {
    bool platform = false;
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

namespace {

// Rounds down to a multiple of 10000000 ticks, which is one second: 25000000 becomes 20000000.
uint64_t WholeSeconds(uint64_t fileTime)
{
    return fileTime - fileTime % 10000000ULL;
}

void FillRecord(const VfsFindHandle& handle, const FoundEntry& entry, VfsFindData* record, bool keepOtherBits)
{
    // The first record of a search starts from zero, since the caller may pass uninitialised
    // memory. Later records of a platform search keep the caller's other bits and renew only these
    // two.
    uint32_t attributes = keepOtherBits ? (record->attributes & ~(kVfsAttributeDirectory | kVfsAttributeOffline)) : 0;
    if (entry.isDirectory)
        attributes |= kVfsAttributeDirectory;
    record->attributes = attributes;
    // The platform reports whole seconds.
    record->creationTime = handle.platform ? WholeSeconds(entry.info.creationTime) : entry.info.creationTime;
    record->lastAccessTime = handle.platform ? WholeSeconds(entry.info.lastAccessTime) : entry.info.lastAccessTime;
    record->lastWriteTime = handle.platform ? WholeSeconds(entry.info.lastWriteTime) : entry.info.lastWriteTime;
    // A size of 5368709120 bytes is stored as high 1 and low 1073741824.
    record->sizeHigh = static_cast<uint32_t>(entry.info.size >> 32);
    record->sizeLow = static_cast<uint32_t>(entry.info.size & 0xFFFFFFFFu);
    // A name too long for the record is cut, which leaves room for the terminator.
    const size_t length = std::min(entry.name.size(), sizeof(record->name) - 1);
    std::memcpy(record->name, entry.name.data(), length);
    record->name[length] = 0;
    record->alternateName[0] = 0;
}

// Does the whole search at once: maps the pattern, collects all matches and hands out the first.
// No match gives null rather than an empty handle, so a handle has at least one entry.
VfsFindHandle* FindStart(const char* pattern, VfsFindData* record, bool all)
{
    if (!pattern || !record)
        return nullptr;
    const bool platform = gPlatformActive.load(std::memory_order_relaxed);
    std::string mapped;
    if (!MapName(pattern, mapped)) {
        if (platform)
            SetPlatformError(kVfsErrorInvalid);
        return nullptr;
    }
    const std::string_view folder = ParentOf(mapped);
    const std::string_view wildcard = std::string_view(mapped).substr(folder.size());
    auto* handle = new VfsFindHandle;
    handle->platform = platform;
    // Content entries join in only when the platform is active and the caller asked for all. A
    // pattern that ends in a separator has no wildcard and finds nothing.
    if (!wildcard.empty())
        CollectEntries(folder, wildcard, platform && all, true, handle->entries);
    if (handle->entries.empty()) {
        delete handle;
        if (platform)
            SetPlatformError(kVfsErrorNotFound);
        return nullptr;
    }
    if (platform)
        SetPlatformError(kVfsErrorNone);
    FillRecord(*handle, handle->entries[0], record, false);
    // Entry 0 has just been delivered, so VfsFindNext continues with entry 1.
    handle->next = 1;
    return handle;
}

// ---- The exists cache ----

struct TextHash {
    using is_transparent = void;
    // With is_transparent and std::equal_to<> the containers can be searched by string_view, so a
    // lookup builds no temporary string.
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// Maps a folder key to the upper-cased names of the files in it. Access is under CacheLock.
// VfsFileExists fills a folder at its first query, and the set then stays until VfsReset, so later
// changes in that folder do not show.
struct ExistsCache {
    std::unordered_map<std::string, std::unordered_set<std::string, TextHash, std::equal_to<>>, TextHash, std::equal_to<>>
        folders;
};

ExistsCache& ExistsCacheOfFolders()
{
    static ExistsCache cache;
    return cache;
}

// Folders whose contents change while the program runs, so they bypass the exists cache. The
// entries have the form BuildFolderKey produces: upper case with a closing '\'.
constexpr std::string_view kWritableFolders[] = {"USERDATA\\", "CUSTOMSKINS\\", "TIMEATTACK\\", "REPLAYDATA\\"};

// Folder key of a name: its folder part with "." dropped and ".." taking away the part
// before it, parts joined with '\' (ending in one), upper-cased.
void BuildFolderKey(std::string_view folder, std::string& key)
{
    // "Data\..\cars/./Red/" gives "DATA\", then nothing, then "CARS\" and finally "CARS\RED\", so
    // different spellings of one folder share a cache entry.
    key.clear();
    size_t i = 0;
    while (i < folder.size()) {
        size_t end = folder.find_first_of("\\/", i);
        if (end == std::string_view::npos)
            end = folder.size();
        const std::string_view part = folder.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!key.empty()) {
                // The search begins before the closing separator, so it finds the one that ends
                // the parent: "CARS\RED\" shrinks to "CARS\". Without an earlier separator the key
                // becomes empty.
                const size_t previous = key.rfind('\\', key.size() - 2);
                key.resize(previous == std::string::npos ? 0 : previous + 1);
            }
            continue;
        }
        AppendUpper(part, key);
        key += '\\';
    }
}

// A prefix match takes in subfolders too. The separator at the end of each prefix keeps a folder
// such as "USERDATA2\" out.
bool IsWritableFolder(std::string_view key)
{
    for (const std::string_view prefix : kWritableFolders)
        if (key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// ---- Copy or move on the local disk ----

std::string JoinPath(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Copies one file over a temporary file next to the destination, then renames it into
// place, so a failed copy leaves an existing destination as it was. Keeps the source's
// permission bits and last-write time.
bool CopyFileLocal(const std::string& source, const std::string& destination)
{
    struct stat from;
    if (stat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode))
        return false;
    struct stat to;
    if (stat(destination.c_str(), &to) == 0) {
        // Comparing device and inode also catches a second spelling, a link or a hard link that
        // leads to the same file.
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino)
            return false; // onto itself: the copy would wipe the file it reads
        if (S_ISDIR(to.st_mode))
            return false;
    }
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // The temporary file sits in the destination's folder, so the final rename normally stays
    // within one file system and replaces the old file in one step. mkostemp fills in the six X's
    // in place.
    std::string temporary = destination + ".XXXXXX";
    const int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    // One 64 KB buffer per thread, reused by the following copies, so copying a large tree
    // allocates it once and needs no lock.
    static thread_local std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal can interrupt the call before any data has moved; it is then simply
            // repeated.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        // write may take less than it was given: after 40960 of 65536 bytes the loop goes on with
        // the remaining 24576.
        while (done < got) {
            const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    close(in);
    if (ok) {
        // mkostemp creates the file with access for the owner alone, so the source's bits have to
        // be set. The times come after the last write, which would otherwise renew them.
        fchmod(out, from.st_mode & 07777);
        const struct timespec times[2] = {from.st_atim, from.st_mtim};
        futimens(out, times);
    }
    // close can report a write error that was held back until now, so it must succeed before the
    // rename replaces the old file.
    if (close(out) != 0)
        ok = false;
    if (ok && rename(temporary.c_str(), destination.c_str()) != 0)
        ok = false;
    // Covers a failed copy as well as a failed rename, so no temporary file stays behind.
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

// True when path lies inside (or is) folder, both as real paths.
bool IsInside(const std::string& path, const std::string& folder)
{
    // realpath resolves links and "..", but needs both paths to exist; if either is missing the
    // answer is false. Its results are allocated and freed below.
    char* realPath = realpath(path.c_str(), nullptr);
    char* realFolder = realpath(folder.c_str(), nullptr);
    bool inside = false;
    if (realPath && realFolder) {
        const size_t n = std::strlen(realFolder);
        // The character after the prefix must end a path part: "/a/bc" starts with "/a/b" but is
        // not inside it. n == 1 is the folder "/", which contains every path.
        inside = std::strncmp(realPath, realFolder, n) == 0 && (realPath[n] == 0 || realPath[n] == '/' || n == 1);
    }
    std::free(realPath);
    std::free(realFolder);
    return inside;
}

// Links into folders are followed, but each folder is copied once and no deeper than the
// walk limit: links back to "." or a parent would otherwise copy without end.
bool CopyOrMoveTree(const std::string& source, const std::string& destination, bool move, int depth,
                    std::set<vfs_detail::FolderId>& visited)
{
    struct stat info;
    if (stat(source.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        // The device and inode identify a folder whichever path or link led to it. A repeat
        // returns false, so the whole operation reports that something was left out, while the
        // other entries are still handled.
        if (!visited.insert({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}).second) {
            TRACE(1, "Folder \"%s\" leads back to a folder already copied: skipped", source.c_str());
            return false;
        }
        if (depth >= vfs_detail::kMaxTreeDepth) {
            TRACE(1, "Folder \"%s\" is nested too deep: skipped", source.c_str());
            return false;
        }
        // The folder is made before the IsInside test, because that test can only resolve paths
        // that exist.
        const bool made = mkdir(destination.c_str(), 0777) == 0; // an existing folder is reused
        // A tree copied into itself would grow without end.
        if (IsInside(destination, source)) {
            // Takes back only a folder created by this call; one that was there before is left
            // alone.
            if (made)
                rmdir(destination.c_str());
            return false;
        }
        // All names are read and the folder is closed before the recursion. No folder handle stays
        // open per level, and a move cannot disturb a listing it is still reading.
        std::vector<std::string> names;
        if (DIR* dir = opendir(source.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const char* name = entry->d_name;
                // Skips just "." and ".."; other names that begin with a dot are copied.
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                names.emplace_back(name);
            }
            closedir(dir);
        } else {
            return false;
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
        bool all = true;
        // The recursive call stands before "&& all", so the remaining entries are still handled
        // after one has failed.
        for (const std::string& name : names)
            all = CopyOrMoveTree(JoinPath(source, name.c_str()), JoinPath(destination, name.c_str()), move, depth + 1,
                                 visited) &&
                  all;
        // rmdir removes only an empty folder, so a source that still holds anything not moved
        // stays in place and the result becomes false.
        if (move && rmdir(source.c_str()) != 0)
            all = false;
        return all;
    }
    if (!move)
        return CopyFileLocal(source, destination);
    struct stat target;
    if (stat(destination.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return false;
    // A rename is quick and moves no data, but it fails between file systems. The copy below
    // covers that case.
    if (rename(source.c_str(), destination.c_str()) == 0)
        return true;
    if (!CopyFileLocal(source, destination))
        return false;
    // Reached only after a complete copy is in place, so a failure on the way leaves the source
    // untouched.
    unlink(source.c_str());
    return true;
}

bool CopyOrMoveReal(const std::string& source, const std::string& destination, bool move)
{
    // Each call starts with an empty set, so a folder copied by an earlier call can be copied
    // again.
    std::set<vfs_detail::FolderId> visited;
    return CopyOrMoveTree(source, destination, move, 0, visited);
}

} // namespace

// ---- Stream operations ----

namespace {

// The common path of both opens: maps the name, picks the route and wraps the stream. The result
// owns the stream and goes back through VfsClose. Null means failure, and the error record is set
// only on the platform route or for a bad name while the platform is active.
VfsFile* OpenFile(const char* name, const char* mode, SmallOpen* small)
{
    if (!name || !mode)
        return nullptr;
    const bool platform = gPlatformActive.load(std::memory_order_relaxed);
    std::string mapped;
    if (!MapName(name, mapped) || mapped.empty()) {
        if (platform)
            SetPlatformError(kVfsErrorInvalid);
        return nullptr;
    }
    const bool writing = IsWriteMode(mode);
    FILE* stream = nullptr;
    bool onPlatform = false;
    // Three routes: a write kept local gives a plain file although the platform is active; the
    // platform's other opens give a platform file; without the platform everything is plain and
    // local.
    if (platform && gWritesLocal.load(std::memory_order_relaxed) && writing) {
        stream = OpenLocal(mapped, mode, true);
    } else if (platform) {
        stream = OpenPlatform(mapped, mode, writing, small);
        onPlatform = true;
    } else {
        stream = OpenLocal(mapped, mode, writing, small);
    }
    if (!stream)
        return nullptr;
    auto* file = new (std::nothrow) VfsFile;
    if (!file) {
        std::fclose(stream);
        return nullptr;
    }
    file->stream = stream;
    file->platform = onPlatform;
    // setvbuf has to come before the first read or write on the stream. The checks made while
    // opening look only at its descriptor.
    setvbuf(stream, file->buffer, _IOFBF, sizeof(file->buffer));
    return file;
}

} // namespace

VfsFile* VfsOpen(const char* name, const char* mode)
{
    return OpenFile(name, mode, nullptr);
}

// why ends up empty on success and also for a missing file, so a null result with text in why
// means the file was found but refused.
VfsFile* VfsOpenSmall(const char* name, size_t maxBytes, std::string* why)
{
    SmallOpen small;
    small.maxBytes = maxBytes;
    VfsFile* file = OpenFile(name, "rb", &small);
    if (why)
        *why = file ? std::string() : small.why;
    return file;
}

int VfsClose(VfsFile* file)
{
    if (!file)
        return -1;
    // fclose writes out what is still buffered, so a full disk may show up only here. That is why
    // the failure is recorded as a write error.
    const int result = std::fclose(file->stream);
    if (file->platform)
        SetPlatformError(result == 0 ? kVfsErrorNone : kVfsErrorWrite);
    delete file;
    return result == 0 ? 0 : -1;
}

size_t VfsRead(void* buffer, size_t size, size_t count, VfsFile* file)
{
    // The division guards the product size * count: a request whose byte count does not fit in
    // size_t reads nothing.
    if (!file || !buffer || size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    if (file->platform)
        return PlatformRead(buffer, size, count, file->stream);
    return std::fread(buffer, size, count, file->stream);
}

size_t VfsWrite(const void* buffer, size_t size, size_t count, VfsFile* file)
{
    if (!file || !buffer || size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    const size_t written = std::fwrite(buffer, size, count, file->stream);
    if (file->platform)
        SetPlatformError(written == count ? kVfsErrorNone : kVfsErrorWrite);
    return written;
}

int VfsGetc(VfsFile* file)
{
    if (!file)
        return EOF;
    return file->platform ? PlatformGetc(file->stream) : std::fgetc(file->stream);
}

int VfsPutc(int c, VfsFile* file)
{
    if (!file)
        return EOF;
    const int result = std::fputc(c, file->stream);
    if (file->platform)
        SetPlatformError(result == EOF ? kVfsErrorWrite : kVfsErrorNone);
    return result;
}

char* VfsGets(char* buffer, int size, VfsFile* file)
{
    if (!file || !buffer || size < 1)
        return nullptr;
    // There is room only for the terminator, so the result is an empty string and the stream does
    // not move, on either route.
    if (size == 1) {
        buffer[0] = 0;
        return buffer;
    }
    if (file->platform)
        return PlatformGets(buffer, size, file->stream);
    return std::fgets(buffer, size, file->stream);
}

// Reads 2-byte units up to and including a newline unit, or until size - 1 units are stored. Both
// routes share the loop and differ only in the error record.
char16_t* VfsGetws(char16_t* buffer, int size, VfsFile* file)
{
    if (!file || !buffer || size < 1)
        return nullptr;
    int n = 0;
    bool failed = false;
    while (n < size - 1) {
        char16_t unit = 0;
        if (!ReadUnit(file->stream, unit)) {
            failed = true;
            break;
        }
        buffer[n++] = unit;
        if (unit == u'\n')
            break;
    }
    buffer[n] = 0;
    // A last line without a newline is returned while the record says end of file, just as
    // PlatformGets does it.
    if (file->platform) {
        if (!failed)
            SetPlatformError(kVfsErrorNone);
        else
            SetPlatformError(std::ferror(file->stream) ? kVfsErrorRead : kVfsErrorEndOfFile);
    }
    // The last line counts even without a newline unit; a failure before any unit or a
    // read error gives null.
    if (failed && (n == 0 || std::ferror(file->stream)))
        return nullptr;
    return buffer;
}

int VfsPuts(const char* text, VfsFile* file)
{
    if (!file || !text)
        return -1;
    if (file->platform)
        return PlatformPuts(text, file->stream);
    return std::fputs(text, file->stream) < 0 ? -1 : 0;
}

int VfsVprintf(VfsFile* file, const char* format, va_list args)
{
    if (!file || !format)
        return -1;
    if (file->platform)
        return PlatformVprintf(file->stream, format, args);
    // The plain route writes directly to the stream; any negative result is brought to -1 so that
    // both routes report failure alike.
    const int result = std::vfprintf(file->stream, format, args);
    return result < 0 ? -1 : result;
}

int VfsPrintf(VfsFile* file, const char* format, ...)
{
    if (!file || !format)
        return -1;
    va_list args;
    va_start(args, format);
    const int result = VfsVprintf(file, format, args);
    va_end(args);
    return result;
}

int VfsSeek(VfsFile* file, long offset, int origin)
{
    if (!file)
        return -1;
    // Accepts the three stdio origins, 0 to 2 for start, current position and end; the number is
    // passed to fseek unchanged.
    if (origin < 0 || origin > 2) {
        if (file->platform)
            SetPlatformError(kVfsErrorInvalid);
        return -1;
    }
    const int result = std::fseek(file->stream, offset, origin);
    if (file->platform)
        SetPlatformError(result == 0 ? kVfsErrorNone : kVfsErrorSeek);
    return result == 0 ? 0 : -1;
}

long VfsTell(VfsFile* file)
{
    if (!file)
        return -1;
    const long position = std::ftell(file->stream);
    if (file->platform)
        SetPlatformError(position < 0 ? kVfsErrorSeek : kVfsErrorNone);
    return position;
}

int VfsEof(VfsFile* file)
{
    // A null file counts as ended, so a loop that reads until VfsEof stops.
    if (!file)
        return 1;
    // The two routes differ in timing: a platform file is at its end once the last byte is read, a
    // plain one only after a read has run into the end.
    return file->platform ? PlatformEof(file->stream) : std::feof(file->stream);
}

int VfsError(VfsFile* file)
{
    if (!file)
        return 1;
    // For a platform file this is the thread's last recorded code, so reaching the end of the file
    // counts as an error too. VfsReadFailed is the test that leaves the end out.
    return file->platform ? (tPlatformError != kVfsErrorNone) : std::ferror(file->stream);
}

bool VfsReadFailed(VfsFile* file)
{
    if (!file)
        return true;
    return file->platform ? (tPlatformError != kVfsErrorNone && tPlatformError != kVfsErrorEndOfFile)
                          : std::ferror(file->stream) != 0;
}

void VfsRewind(VfsFile* file)
{
    if (!file)
        return;
    // rewind also clears the stream's error and end flags, and the record is cleared to match.
    std::rewind(file->stream);
    if (file->platform)
        SetPlatformError(kVfsErrorNone);
}

int VfsFlush(VfsFile* file)
{
    if (!file)
        return -1;
    const int result = std::fflush(file->stream);
    if (file->platform)
        SetPlatformError(result == 0 ? kVfsErrorNone : kVfsErrorWrite);
    return result == 0 ? 0 : -1;
}

bool VfsIsPlatformFile(const VfsFile* file)
{
    return file && file->platform;
}

// ---- Whole-file and directory operations ----

char* VfsLoadFile(const char* name, size_t* size)
{
    if (size)
        *size = 0;
    constexpr size_t kChunk = 1024;
    VfsFile* file = VfsOpen(name, "rb");
    if (!file)
        return nullptr;
    // Before each read at least kChunk bytes are free. A 3000-byte file fills 2048 in two reads,
    // grows the buffer to 4096, reads the last 952 and stops because that read was short.
    size_t capacity = 2048;
    char* buffer = static_cast<char*>(std::malloc(capacity));
    size_t length = 0;
    bool ok = buffer != nullptr;
    while (ok) {
        if (capacity - length < kChunk) {
            // Doubling stops before capacity could overflow. When realloc fails the old block is
            // still valid, so it stays in buffer and is freed below.
            char* grown = capacity <= SIZE_MAX / 2 ? static_cast<char*>(std::realloc(buffer, capacity * 2)) : nullptr;
            if (!grown) {
                ok = false;
                break;
            }
            buffer = grown;
            capacity *= 2;
        }
        const size_t got = VfsRead(buffer + length, 1, kChunk, file);
        length += got;
        if (got < kChunk)
            break;
    }
    // A read that stopped on an error rather than at the end would hand back half a file.
    if (VfsReadFailed(file))
        ok = false;
    // Closing sets the error record itself, so it has to come after the check for a failed read.
    VfsClose(file);
    if (!ok) {
        std::free(buffer);
        return nullptr;
    }
    // The last read was shorter than kChunk while kChunk bytes were free, so there is room for the
    // terminator, which size does not count. The block comes from malloc and passes to the caller.
    buffer[length] = 0;
    if (size)
        *size = length;
    return buffer;
}

// Tries a real open, so it follows the same route as VfsOpen and, with the platform active, sets
// the error record.
bool VfsCanOpen(const char* name)
{
    VfsFile* file = VfsOpen(name, "rb");
    if (!file)
        return false;
    VfsClose(file);
    return true;
}

// Looks on the local disk with an empty root, whatever the platform switch says. A null, empty or
// unmappable name counts as missing.
VfsPathKind VfsGetPathKind(const char* name)
{
    std::string mapped;
    if (!name || !*name || !MapName(name, mapped))
        return kVfsPathMissing;
    std::string real;
    bool isDirectory = false;
    {
        std::lock_guard<std::mutex> guard(CacheLock());
        if (!ResolvePath(std::string(), mapped, false, false, real, &isDirectory))
            return kVfsPathMissing;
    }
    return isDirectory ? kVfsPathDirectory : kVfsPathFile;
}

// Resolves like VfsGetPathKind, but hands out the real spelling. The result is true only for a
// name that was found on the local disk.
bool VfsGetLocalPath(const char* name, std::string& out)
{
    std::string mapped;
    if (!name || !*name || !MapName(name, mapped))
        return false;
    std::lock_guard<std::mutex> guard(CacheLock());
    return ResolvePath(std::string(), mapped, false, false, out);
}

// Answers from a per-folder set of names, so repeated questions about one folder cost a single
// listing. Absolute names and folders the program writes to are tested by opening the file
// instead.
bool VfsFileExists(const char* name)
{
    if (!name)
        return false;
    const std::string_view text(name);
    const size_t separator = text.find_last_of("\\/");
    const std::string_view folder = separator == std::string_view::npos ? std::string_view() : text.substr(0, separator + 1);
    const std::string_view filePart = text.substr(folder.size());
    // Takes "C:\x" and names starting with either separator as absolute; the drive form needs at
    // least three characters.
    const bool absolute = (text.size() >= 3 && text[1] == ':') || (!text.empty() && (text[0] == '/' || text[0] == '\\'));
    if (absolute)
        return VfsCanOpen(name);

    // Kept per thread so that their memory is reused and a cache hit normally allocates nothing.
    static thread_local std::string key;
    static thread_local std::string upperName;
    BuildFolderKey(folder, key);
    if (IsWritableFolder(key))
        return VfsCanOpen(name);
    upperName.clear();
    AppendUpper(filePart, upperName);

    {
        // The lock must be released before the listing below, because CollectEntries takes the
        // same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(CacheLock());
        ExistsCache& cache = ExistsCacheOfFolders();
        const auto found = cache.folders.find(std::string_view(key));
        // A listed folder settles the question both ways: a name not in its set is reported
        // missing without touching the disk.
        if (found != cache.folders.end())
            return found->second.count(std::string_view(upperName)) != 0;
    }

    // List the folder once: every file of it, content and local disk alike.
    std::string mappedFolder = key;
    // The key is upper-cased and joined with '\', while paths use '/'. The upper case does no
    // harm, as the lookup ignores case.
    std::replace(mappedFolder.begin(), mappedFolder.end(), '\\', '/');
    std::vector<FoundEntry> entries;
    const bool platform = gPlatformActive.load(std::memory_order_relaxed);
    // A folder name beyond the limit is not searched, so its set stays empty and its files count
    // as missing.
    if (mappedFolder.size() <= static_cast<size_t>(kVfsMaxName))
        CollectEntries(mappedFolder, "*.*", platform, false, entries);
    std::unordered_set<std::string, TextHash, std::equal_to<>> names;
    names.reserve(entries.size());
    for (const FoundEntry& entry : entries) {
        if (entry.isDirectory)
            continue;
        std::string upper;
        AppendUpper(entry.name, upper);
        names.insert(std::move(upper));
    }
    // Asked before names is moved into the cache.
    const bool exists = names.count(std::string_view(upperName)) != 0;
    std::lock_guard<std::mutex> guard(CacheLock());
    // Two threads may have listed the same folder at once; emplace keeps the set that arrived
    // first.
    ExistsCacheOfFolders().folders.emplace(key, std::move(names));
    return exists;
}

VfsFindHandle* VfsFindFirst(const char* pattern, VfsFindData* record)
{
    // Searches the local disk alone, even when the platform is active; the flag passed by
    // VfsFindFirstAll adds the content folder.
    return FindStart(pattern, record, false);
}

VfsFindHandle* VfsFindFirstAll(const char* pattern, VfsFindData* record)
{
    return FindStart(pattern, record, true);
}

bool VfsFindNext(VfsFindHandle* handle, VfsFindData* record)
{
    if (!handle || !record)
        return false;
    // Running out of entries leaves the handle alive: it still has to go to VfsFindClose.
    if (handle->next >= handle->entries.size()) {
        if (handle->platform)
            SetPlatformError(kVfsErrorNotFound);
        return false;
    }
    FillRecord(*handle, handle->entries[handle->next++], record, handle->platform);
    if (handle->platform)
        SetPlatformError(kVfsErrorNone);
    return true;
}

bool VfsFindClose(VfsFindHandle* handle)
{
    if (!handle)
        return false;
    delete handle;
    return true;
}

// Copies or moves a file or a whole tree on the local disk. Both names are first turned into real
// paths, since the tree walk works on exact spellings.
bool VfsCopyOrMove(const char* source, const char* destination, bool move)
{
    if (!source || !destination)
        return false;
    std::string from;
    std::string to;
    if (!MapName(source, from) || !MapName(destination, to))
        return false;
    // One trailing separator names the folder itself.
    if (from.size() > 1 && from.back() == '/')
        from.pop_back();
    if (to.size() > 1 && to.back() == '/')
        to.pop_back();
    // An empty path would reach JoinPath as "no folder" and so mean the working directory.
    if (from.empty() || to.empty())
        return false;
    std::string realFrom;
    std::string realTo;
    {
        std::lock_guard<std::mutex> guard(CacheLock());
        struct stat info;
        // An exact spelling wins over a match that ignores case. The source must exist in some
        // spelling; a destination that cannot be resolved is used as given.
        if (stat(from.c_str(), &info) == 0)
            realFrom = from;
        else if (!ResolvePath("", from, false, false, realFrom))
            return false;
        if (stat(to.c_str(), &info) == 0 || !ResolvePath("", to, false, true, realTo))
            realTo = to;
    }
    // Runs without the lock, because a large tree can take long and other threads need the cache
    // meanwhile.
    const bool ok = CopyOrMoveReal(realFrom, realTo, move);
    std::lock_guard<std::mutex> guard(CacheLock());
    // Done on failure as well, since part of a tree may already have been copied. A move changes
    // the source's parent folder too.
    InvalidateListing(std::string(ParentOf(realTo)));
    if (move)
        InvalidateListing(std::string(ParentOf(realFrom)));
    return ok;
}

// ---- Switches and state ----

void SetPlatformFileSystemActive(int active)
{
    // Takes effect for later opens and searches; files and search handles that exist already keep
    // their route.
    gPlatformActive.store(active != 0, std::memory_order_relaxed);
}

void SetPlatformFileSystemForReads(int allowed)
{
    // Nonzero sends writes directly to the local disk as plain files; zero gives them platform
    // streams that set the error record. Without an active platform the switch has no effect.
    gWritesLocal.store(allowed != 0, std::memory_order_relaxed);
}

bool IsPlatformFileSystemActive()
{
    return gPlatformActive.load(std::memory_order_relaxed);
}

bool IsPlatformFileSystemForReads()
{
    return gWritesLocal.load(std::memory_order_relaxed);
}

int VfsGetPlatformError()
{
    return tPlatformError;
}

void VfsClearPlatformError()
{
    tPlatformError = kVfsErrorNone;
}

void VfsReset()
{
    // Returns the switches, the listings and the exists cache to their starting state. The error
    // record is cleared for the calling thread alone, and open files are left as they are.
    gPlatformActive.store(false, std::memory_order_relaxed);
    gWritesLocal.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(CacheLock());
    ClearListings();
    ExistsCacheOfFolders().folders.clear();
    tPlatformError = kVfsErrorNone;
}

namespace vfs_detail {

// tPlatformError is private to this source, so code elsewhere that shares vfs_detail sets the
// record through this function.
void SetPlatformError(int code)
{
    tPlatformError = code;
}

} // namespace vfs_detail
