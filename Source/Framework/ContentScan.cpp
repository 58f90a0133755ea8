#include "Framework/ContentScan.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Framework/VfsInternal.h"
#include "Platform/Content/Content.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() > suffix.size() &&
           vfs_detail::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

struct Walk {
    std::string_view extension;
    bool recursive;
    std::vector<std::string> found;
    std::set<vfs_detail::FolderId> visited;
};

// Walks one content folder (a real path relative to the content root, ending in '/' or
// empty) through the layer's cached listings. Links into folders are followed, but each
// folder is walked once: a link back to "." or a parent is skipped with a trace line.
void Collect(const std::string& realFolder, int depth, Walk& walk)
{
    std::string folder;
    std::vector<vfs_detail::ListedName> names;
    vfs_detail::FolderId id;
    if (!vfs_detail::ListContentFolder(realFolder, folder, names, &id))
        return;
    if (!walk.visited.insert(id).second) {
        TRACE(1, "Content folder \"%s\" leads back to a folder already listed: skipped", realFolder.c_str());
        return;
    }
    for (const vfs_detail::ListedName& entry : names) {
        if (entry.isDirectory) {
            if (!walk.recursive)
                continue;
            if (depth >= vfs_detail::kMaxTreeDepth)
                TRACE(1, "Content folder \"%s%s\" is nested too deep: skipped", folder.c_str(), entry.name.c_str());
            else
                Collect(folder + entry.name + '/', depth + 1, walk);
            continue;
        }
        // The extension is matched against the path below the content folder, so a
        // caller may also pass a file name or the end of a path.
        std::string path = folder + entry.name;
        if (EndsWithNoCase(path, walk.extension))
            walk.found.push_back(std::move(path));
    }
}

} // namespace

std::vector<std::string> FindContentFiles(const std::string& folder, const char* extension, bool recursive)
{
    std::string mappedFolder = folder;
    std::replace(mappedFolder.begin(), mappedFolder.end(), '\\', '/');
    if (!mappedFolder.empty() && mappedFolder.back() != '/')
        mappedFolder += '/';
    std::string suffix = extension ? extension : "";
    std::replace(suffix.begin(), suffix.end(), '\\', '/');
    if (mappedFolder.size() > static_cast<size_t>(kVfsMaxName))
        return {};
    Walk walk{suffix, recursive, {}, {}};
    Collect(mappedFolder, 0, walk);
    std::sort(walk.found.begin(), walk.found.end());
    return std::move(walk.found);
}

std::string ContentFilePath(const std::string& path)
{
    return IsPlatformFileSystemActive() ? path : plat::content::GetContentDir() + path;
}
