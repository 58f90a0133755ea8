/*
 * Walks folders through the Vfs search calls and collects the files that match a pattern into one
 * vector, which can then be sorted and stepped through with a cursor. A top-level Scan prepares
 * the folder name and hands over to ScanFolder, which calls itself for subfolders and counts its
 * nesting in scanDepth. The getters read the entry at the cursor and treat a cursor equal to the
 * entry count as the end. Sorting moves entries but not the cursor, so First belongs between a
 * Sort and a walk.
 */
#include "Framework/FileList.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Framework/Vfs.h"

namespace {

bool IsDotEntry(const char* name)
{
    // Matches exactly "." and "..": a folder named ".cache" or "..." is still searched.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

void FileList::Scan(const char* pattern, bool recursive, const char* folder, bool clear)
{
    if (scanDepth == 0) {
        // Clearing comes before the folder check, so a call with clear set and an empty folder
        // still empties the list.
        if (clear)
            Clear();
        if (!folder || !*folder)
            return;
    }
    if (!pattern || !folder)
        return;
    std::string base(folder);
    if (base.back() != '\\' && base.back() != '/')
        base += '\\';
    ScanFolder(pattern, recursive, base);
    if (scanDepth == 0)
        First();
}

void FileList::ScanFolder(const char* pattern, bool recursive, const std::string& folder)
{
    ++scanDepth;
    VfsFindData record;
    std::string path;
    if (recursive) {
        // Subfolders are found with "*.*" and not with the caller's pattern, so a search for
        // "*.txt" also descends into folders whose names lack that ending.
        path.assign(folder).append("*.*");
        if (VfsFindHandle* search = VfsFindFirstAll(path.c_str(), &record)) {
            do {
                if ((record.attributes & kVfsAttributeDirectory) && !IsDotEntry(record.name)) {
                    path.assign(folder).append(record.name).append("\\");
                    // The nested call holds path by reference as its folder, so path must stay
                    // unchanged until it returns; the next round rebuilds it from folder.
                    ScanFolder(pattern, true, path);
                }
            } while (VfsFindNext(search, &record));
            VfsFindClose(search);
        }
    }
    path.assign(folder).append(pattern);
    if (VfsFindHandle* search = VfsFindFirstAll(path.c_str(), &record)) {
        do {
            if (record.attributes & kVfsAttributeDirectory)
                continue;
            Entry entry;
            entry.path.reserve(folder.size() + std::strlen(record.name));
            entry.path.assign(folder).append(record.name);
            // With folder "cars\" and name "a.txt", the path is "cars\a.txt" and the offset 5, the
            // point where the name begins.
            entry.nameOffset = static_cast<uint32_t>(folder.size());
            entry.lastWriteTime = record.lastWriteTime;
            entries.push_back(std::move(entry));
        } while (VfsFindNext(search, &record));
        VfsFindClose(search);
    }
    --scanDepth;
}

void FileList::Clear()
{
    entries.clear();
    cursor = 0;
    scanDepth = 0;
}

void FileList::Sort(int32_t mode)
{
    sortMode = mode;
    auto name = [](const Entry& entry) { return std::string_view(entry.path).substr(entry.nameOffset); };
    switch (mode) {
    case kNameDescending:
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return name(a) > name(b); });
        break;
    case kNewestFirst:
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.lastWriteTime > b.lastWriteTime; });
        break;
    case kOldestFirst:
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.lastWriteTime < b.lastWriteTime; });
        break;
    default:
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return name(a) < name(b); });
        break;
    }
}

bool FileList::First()
{
    cursor = 0;
    return !entries.empty();
}

bool FileList::Next()
{
    if (cursor >= entries.size())
        return false;
    // With two entries the cursor goes 0, 1, 2 and the calls return true, then false; further
    // calls leave it at 2.
    ++cursor;
    return cursor < entries.size();
}

const char* FileList::GetPath() const
{
    return cursor < entries.size() ? entries[cursor].path.c_str() : nullptr;
}

const char* FileList::GetFileName() const
{
    return cursor < entries.size() ? entries[cursor].path.c_str() + entries[cursor].nameOffset : nullptr;
}

uint64_t FileList::GetLastWriteTime() const
{
    return cursor < entries.size() ? entries[cursor].lastWriteTime : 0;
}
