#pragma once
// The disk work shared by the read and write storages: which names a storage accepts,
// how a name is found on the disk, and how a failed open is reported. Not for use
// outside the storages and the folder listing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::storage_detail {

// The root is put in front of a name by plain concatenation, so a name must stay under
// it: a ".." piece, a leading separator or a drive prefix is refused.
bool IsNameUnderRoot(std::string_view name);

// Finds an existing file or folder without regard to case ('\' is a separator). With
// forCreate the last piece may be missing and then keeps its spelling. False (errno set)
// when it cannot be found.
bool ResolveOnDisk(const std::string& fullName, bool forCreate, std::string& real);

enum class Lock { Shared, Exclusive };
// Opens an existing file (never a folder) and takes its advisory lock without waiting.
// -1 with errno set on failure.
int OpenExisting(const std::string& fullName, int flags, Lock lock);

// "File: 'name':<message>. Do you want to continue?", traced at level 1 and returned.
std::string ReportOpenError(const std::string& name, int error);

// Times of the disk and of the file records (100-ns units since 1601-01-01 UTC).
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
void UnixFromFileTime(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds);

// One entry of a folder listing, as the deletion and the file list walk it.
struct FolderEntry {
    std::string name;
    bool isDirectory = false; // a folder, or a link to one
    bool isLink = false;
};
// The entries of a folder (given as the caller spells it, '\' or '/') whose names match
// the wildcard, in the file layer's sorted order. realFolder is the folder as found on
// the disk, ending in '/' or empty. False when the folder cannot be listed.
bool ListMatching(const std::string& folder, std::string_view wildcard, std::string& realFolder,
                  std::vector<FolderEntry>& entries);

// Forgets the cached listing of the folder that holds the path (after a change to it).
void ForgetFolderOf(const std::string& realPath);

} // namespace tarn::storage_detail
