#pragma once
// Inner workings of the file access layer shared by its source files: name mapping,
// case-insensitive matching and the directory listing cache behind name resolution.
// Not for use outside the layer, except by ContentScan, which lists the content through
// ListContentFolder, and the framework's file storages and directory listing, which
// reach the local disk through ListLocalFolder, ResolvePath and the wildcard match.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"

namespace vfs_detail {

using ::AsciiUpper;
void AppendUpper(std::string_view text, std::string& out);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Windows wildcard match without regard to case: '*' any run, '?' one character; a
// pattern ending in ".*" also matches names without that dot, so "*.*" matches all.
bool MatchWildcard(std::string_view pattern, std::string_view name);
// Orders names without regard to case, ties by bytes: the order of every listing.
bool NameLess(std::string_view a, std::string_view b);

// Copies name into out with every '\' turned into '/'. False for a name longer than
// kVfsMaxName.
bool MapName(const char* name, std::string& out);

// The lock over the listing caches and the exists cache. Opens may come from worker
// threads (loaders), so the shared caches are guarded; it is held only for memory work
// and directory reads, never across file reads.
std::mutex& CacheLock();

// File facts for a find record.
struct FileInfo {
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
};

struct DirEntry {
    std::string name;
    std::string upper;
    bool isDirectory = false;
    bool hasInfo = false; // info cached (content listings only: the content never changes)
    FileInfo info;
};

// One directory as read from the disk, entries in NameLess order.
struct DirListing {
    bool exists = false;
    bool readOnly = false; // a content folder: never read again
    bool trusted = false;  // the modification time will show any later change
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    std::vector<DirEntry> entries;
    // The entry of that name: the exact spelling when present, else the first entry that
    // matches without regard to case. Null when none does.
    const DirEntry* Find(std::string_view component) const;
};

// Absolute path of the mounted content folder, ending in '/'. Follows
// VORANTE_CONTENT_DIR when it changes (tests); a change empties the listing cache. Call
// with CacheLock held; the text stays valid until the next call.
const std::string& ContentRoot();

// The listing of a directory path ("" is the current directory; others end in '/').
// With readOnly (content folders, which the game never changes) a cached listing is
// used unchecked; otherwise it is read again when the folder's modification time or
// identity changed. Call with CacheLock held.
DirListing& GetListing(const std::string& dirPath, bool readOnly);
// Forgets one folder's listing (after the layer itself changed that folder).
void InvalidateListing(const std::string& dirPath);
void ClearListings();

// Resolves a mapped name ('/' separators) component by component without regard to case.
// base is "" (current directory or an absolute name) or the content root (readOnly).
// forCreate lets the last component be missing: it is then kept as given. Content
// resolution stays inside the content folder ("..": no further up than its root).
// Out is the real path; isDirectory (when given) tells whether it names a folder (false
// for a kept, missing last component). Call with CacheLock held.
bool ResolvePath(const std::string& base, std::string_view mapped, bool readOnly, bool forCreate,
                 std::string& out, bool* isDirectory = nullptr);

// Fills the time and size facts of a path; false when it cannot be examined.
bool StatPath(const std::string& path, FileInfo& info, bool& isDirectory);
// Seconds and nanoseconds since 1970 as 100-ns units since 1601 (0 before 1601).
uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds);

// The thread's platform error record.
void SetPlatformError(int code);

// For ContentScan: the entries of a content folder (mapped, relative to the content root,
// ending in '/' or empty), resolved without regard to case. Each entry gives its real
// name and whether it is a folder. False when the folder does not exist.
struct ListedName {
    std::string name;
    bool isDirectory;
};
// Which folder on the disk a listing is of; a walk that follows links into folders visits
// each at most once, as links can lead back to a folder above.
struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator<(const FolderId& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};
// The deepest a walk through folders goes below its start: far beyond any real content,
// short of what a chain of links can build.
constexpr int kMaxTreeDepth = 64;
bool ListContentFolder(std::string_view relativeFolder, std::string& realFolder, std::vector<ListedName>& names,
                       FolderId* id = nullptr);
// The same for a folder of the local disk (mapped; "" is the current directory). A link
// to a folder is listed as a folder. realFolder ends in '/' or is empty.
bool ListLocalFolder(std::string_view folder, std::string& realFolder, std::vector<ListedName>& names);

// The folder part of a path including its last '/', or "" when there is none.
std::string_view ParentOf(std::string_view path);

} // namespace vfs_detail
