// The car's setup folders, read through the file layer.
#include "App/Source/VehicleData/setupfolders.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {
// Lists one root folder for browsing: the names of its direct subfolders, and the ".svm" files of
// whichever folder is open. Every move or change of root edits root_ or selected_ and then ends in
// Reread, which rebuilds both lists and advances the change counter. The getters serve what the
// last read found, so a change on disk shows only after another Reread.
constexpr const char* kSetupPattern = "*.svm";

// The entries of a folder whose directory bit is as asked, in the layer's order.
std::vector<std::string> ListFolder(const std::string& folder, const char* pattern, bool directories)
{
    std::vector<std::string> names;
    VfsFindData record;
    const std::string search = ToSystemPath(folder + "\\" + pattern);
    VfsFindHandle* handle = VfsFindFirstAll(search.c_str(), &record);
    if (!handle)
        return names;
    // The find-first call has already filled the record, so the test comes after the body.
    do {
        const bool isDirectory = (record.attributes & kVfsAttributeDirectory) != 0;
        if (isDirectory == directories)
            names.emplace_back(record.name);
    } while (VfsFindNext(handle, &record));
    VfsFindClose(handle);
    return names;
}
} // namespace

SetupFolderList& SetupFolderList::Instance()
{
    static SetupFolderList list;
    return list;
}

void SetupFolderList::SetRoot(const std::string& folder)
{
    root_ = folder;
    while (!root_.empty() && (root_.back() == '\\' || root_.back() == '/'))
        root_.pop_back();
    selected_.clear();
    Reread();
}

std::string SetupFolderList::GetCurrentPath() const
{
    return root_;
}

void SetupFolderList::GoUp()
{
    if (selected_.empty())
        return;
    selected_.pop_back();
    // With "Name\" the pop leaves "Name"; no separator remains, so everything is erased and the
    // root is open again.
    const size_t cut = selected_.find_last_of('\\');
    selected_.erase(cut == std::string::npos ? 0 : cut + 1);
    Reread();
}

void SetupFolderList::SelectRoot()
{
    selected_.clear();
    Reread();
}

void SetupFolderList::SelectRoot(bool shipped)
{
    if (shipped) {
        SetRoot(kShippedRoot);
        return;
    }
    std::string folder = gConfig.GetUserPath(0);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    SetRoot(folder + "CarSetups");
}

void SetupFolderList::Reset()
{
    root_.clear();
    selected_.clear();
    folders_.clear();
    files_.clear();
    changes_ = 0;
}

void SetupFolderList::OpenSubfolder(const char* name)
{
    if (!name || !*name || std::strpbrk(name, "\\/") || std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0)
        return;
    selected_ += name;
    selected_ += '\\';
    Reread();
}

void SetupFolderList::Reread()
{
    folders_.clear();
    files_.clear();
    if (!root_.empty()) {
        // Subfolders come from root_ even while one of them is open, so only the file list follows
        // selected_.
        folders_ = ListFolder(root_, "*", true);
        // At the root this gives "root\", and the backslash is dropped because ListFolder adds its
        // own.
        std::string open = root_ + "\\" + selected_;
        if (!open.empty() && open.back() == '\\')
            open.pop_back();
        files_ = ListFolder(open, kSetupPattern, false);
    }
    ++changes_;
}

const char* SetupFolderList::GetFolderName(int i) const
{
    // The pointer stays good only until the next Reread or Reset.
    return i >= 0 && i < GetFolderCount() ? folders_[static_cast<size_t>(i)].c_str() : "";
}

const char* SetupFolderList::GetFileName(int i) const
{
    return i >= 0 && i < GetFileCount() ? files_[static_cast<size_t>(i)].c_str() : "";
}

} // namespace tarn
