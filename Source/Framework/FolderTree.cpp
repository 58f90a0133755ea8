#include "Framework/FolderTree.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tarn {

namespace fs = std::filesystem;

namespace {

// Empties the folder; entries are judged by their own status, so a link is an entry.
bool DeleteEntries(const fs::path& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const fs::path entry = it->path();
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return false;
        if (fs::is_directory(status)) {
            if (!DeleteEntries(entry))
                return false;
        } else if (!fs::is_symlink(status)) {
            // A read-only file is made writable before it goes.
            fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add, ec);
        }
        if (!fs::remove(entry, ec) || ec)
            return false;
    }
    return !ec;
}

} // namespace

bool DeleteFolderTree(const char* path)
{
    if (!path || !*path)
        return false;
    std::string folder(path);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    if (folder.back() != '/')
        folder.push_back('/');
    if (folder.size() >= static_cast<size_t>(kMaxFolderTreePath))
        return false;
    // The closing separator is dropped again for the folder's own entry.
    const fs::path target = fs::path(folder).parent_path();
    // The file system's root is nobody's profile.
    if (target.empty() || target == target.root_path())
        return false;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(target, ec)) || ec)
        return false;
    if (!DeleteEntries(target))
        return false;
    return fs::remove(target, ec) && !ec;
}

} // namespace tarn
