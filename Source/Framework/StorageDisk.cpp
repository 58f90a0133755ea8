/*
 * Turns file names into real disk paths and does the opening, locking, listing and time conversion
 * for them. A name goes through MapName and then a lookup that finds it on the disk; OpenExisting
 * opens the path this gives. The lookup and ForgetFolderOf both hold CacheLock while they use the
 * file layer's folder cache. Failures come back as -1 or false, and the resolve and open calls
 * leave the reason in errno.
 */
#include "Framework/StorageDisk.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Framework/PathUtil.h"
#include "Framework/StringStream.h"
#include "Framework/Trace.h"
#include "Framework/VfsInternal.h"

namespace tarn::storage_detail {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;
constexpr uint64_t kTicksPerSecond = 10000000ULL;

} // namespace

bool IsNameUnderRoot(std::string_view name)
{
    return IsPathUnderRoot(name);
}

bool ResolveOnDisk(const std::string& fullName, bool forCreate, std::string& real)
{
    std::string mapped;
    if (!vfs_detail::MapName(fullName.c_str(), mapped)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::lock_guard<std::mutex> guard(vfs_detail::CacheLock());
    if (!vfs_detail::ResolvePath("", mapped, false, forCreate, real)) {
        errno = ENOENT;
        return false;
    }
    return true;
}

int OpenExisting(const std::string& fullName, int flags, Lock lock)
{
    std::string real;
    if (!ResolveOnDisk(fullName, false, real))
        return -1;
    const int descriptor = open(real.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat info;
    int error = 0;
    // The checks use the descriptor, not the path, so they apply to the file actually opened even
    // if its name is given to another one meanwhile.
    if (fstat(descriptor, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (flock(descriptor, (lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        error = errno;
    if (error != 0) {
        close(descriptor);
        // close may overwrite errno, so the code of the first failure is put back after it.
        errno = error;
        return -1;
    }
    return descriptor;
}

std::string ReportOpenError(const std::string& name, int error)
{
    StringStream text;
    text.WriteText("File: '");
    text.WriteString(name);
    text.WriteText("':");
    text.WriteText(std::strerror(error));
    text.WriteText(". Do you want to continue?");
    std::string message = text.GetString();
    // The message is an argument, not the format, so a '%' in a file name is not taken for a
    // conversion.
    TRACE(1, "%s", message.c_str());
    return message;
}

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    return vfs_detail::ToFileTime(seconds, nanoseconds);
}

void UnixFromFileTime(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds)
{
    // 116444736000000015 ticks give 11644473600 - 11644473600 = 0 seconds, and the remaining 15
    // ticks become 1500 ns. Times before 1970 give negative seconds, while the nanoseconds stay at
    // zero or above.
    seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDifference;
    nanoseconds = static_cast<int64_t>(fileTime % kTicksPerSecond) * 100;
}

bool ListMatching(const std::string& folder, std::string_view wildcard, std::string& realFolder,
                  std::vector<FolderEntry>& entries)
{
    entries.clear();
    std::string mapped;
    if (!vfs_detail::MapName(folder.c_str(), mapped))
        return false;
    std::vector<vfs_detail::ListedName> names;
    if (!vfs_detail::ListLocalFolder(mapped, realFolder, names))
        return false;
    for (const vfs_detail::ListedName& listed : names) {
        // Filtering comes first, so only matching names cost an lstat call.
        if (!vfs_detail::MatchWildcard(wildcard, listed.name))
            continue;
        FolderEntry entry{listed.name, listed.isDirectory, false};
        struct stat info;
        const std::string path = realFolder + listed.name;
        // lstat examines the link itself, where stat would follow it to its target. If the call
        // fails, the entry is listed as not being a link.
        entry.isLink = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        entries.push_back(std::move(entry));
    }
    return true;
}

void ForgetFolderOf(const std::string& realPath)
{
    std::lock_guard<std::mutex> guard(vfs_detail::CacheLock());
    vfs_detail::InvalidateListing(std::string(vfs_detail::ParentOf(realPath)));
}

} // namespace tarn::storage_detail
