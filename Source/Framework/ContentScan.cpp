#include "Framework/ContentScan.h"

#include <algorithm>
#include <string_view>

#include "Framework/Vfs.h"
#include "Framework/VfsInternal.h"
#include "Platform/Content/Content.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() > suffix.size() &&
           vfs_detail::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Walks one content folder (a real path relative to the content root, ending in '/' or
// empty) through the layer's cached listings.
void Collect(const std::string& realFolder, std::string_view extension, bool recursive, std::vector<std::string>& found)
{
    std::string folder;
    std::vector<vfs_detail::ListedName> names;
    if (!vfs_detail::ListContentFolder(realFolder, folder, names))
        return;
    for (const vfs_detail::ListedName& entry : names) {
        if (entry.isDirectory) {
            if (recursive)
                Collect(folder + entry.name + '/', extension, true, found);
            continue;
        }
        // The extension is matched against the path below the content folder, so a
        // caller may also pass a file name or the end of a path.
        std::string path = folder + entry.name;
        if (EndsWithNoCase(path, extension))
            found.push_back(std::move(path));
    }
}

} // namespace

std::vector<std::string> FindContentFiles(const std::string& folder, const char* extension, bool recursive)
{
    std::vector<std::string> found;
    std::string mappedFolder = folder;
    std::replace(mappedFolder.begin(), mappedFolder.end(), '\\', '/');
    if (!mappedFolder.empty() && mappedFolder.back() != '/')
        mappedFolder += '/';
    std::string suffix = extension ? extension : "";
    std::replace(suffix.begin(), suffix.end(), '\\', '/');
    if (mappedFolder.size() > static_cast<size_t>(kVfsMaxName))
        return found;
    Collect(mappedFolder, suffix, recursive, found);
    std::sort(found.begin(), found.end());
    return found;
}

std::string ContentFilePath(const std::string& path)
{
    return IsPlatformFileSystemActive() ? path : plat::content::GetContentDir() + path;
}
