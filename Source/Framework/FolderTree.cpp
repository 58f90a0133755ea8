#include "Framework/FolderTree.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "Framework/PathUtil.h"

namespace tarn {

namespace fs = std::filesystem;

bool DeleteFolderTree(const char* path)
{
    if (!path || !*path)
        return false;
    std::string folder = ToForwardSlashes(path);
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
    // Links inside are removed as entries, never followed; on POSIX a read-only file goes
    // with its folder's write permission.
    fs::remove_all(target, ec);
    return !ec;
}

} // namespace tarn
