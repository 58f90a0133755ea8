#pragma once
// The engine's file search list: every file matching a wildcard pattern in a folder,
// optionally in all its subfolders, gathered through the file access layer (so with the
// platform active a list holds the content's files and the local disk's together) and
// walked with a cursor. Loaders use it to find add-on descriptions, dictionaries,
// vehicles, tracks, setups, replays and profiles.
//
// Paths are the folder as given, one '\', then the file's name. Within one folder files
// come in the layer's listing order (names without regard to case); Sort reorders.
#include <cstdint>
#include <string>
#include <vector>

class FileList {
public:
    // Sort modes; any other value sorts as kNameAscending.
    enum SortMode : int32_t {
        kNameAscending = 0,  // file-name part, byte by byte (upper case first)
        kNameDescending = 1,
        kNewestFirst = 2,    // last-write time
        kOldestFirst = 3,
    };

    FileList() = default;
    ~FileList() = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // Adds the files matching pattern in folder (with recursive, the subfolders' files
    // first, depth first in listing order). With clear, the list is emptied first. An
    // empty or null folder adds nothing. A top-level scan ends with the cursor on the
    // first entry. Without clear, a scan appends to what is there.
    void Scan(const char* pattern, bool recursive, const char* folder, bool clear = false);
    // Removes all entries; the cursor is at the end.
    void Clear();
    // Stores the mode and sorts (not stable). The cursor index stays; call First after.
    void Sort(int32_t mode);
    int32_t GetSortMode() const { return sortMode; }

    // Cursor to the first entry; false if the list is empty.
    bool First();
    // Advances the cursor; false if it was at the end or is at the end now.
    bool Next();
    // The full path / file-name part at the cursor, or null at the end.
    const char* GetPath() const;
    const char* GetFileName() const;
    // Last-write time at the cursor (100-ns units since 1601), 0 at the end.
    uint64_t GetLastWriteTime() const;
    int GetCount() const { return static_cast<int>(entries.size()); }

private:
    struct Entry {
        std::string path;
        uint32_t nameOffset = 0; // where the file-name part starts in path
        uint64_t lastWriteTime = 0;
    };

    void ScanFolder(const char* pattern, bool recursive, const std::string& folder);

    std::vector<Entry> entries;
    size_t cursor = 0;
    int32_t scanDepth = 0;
    int32_t sortMode = kNameAscending;
};
