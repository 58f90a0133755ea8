#pragma once
// Deleting a folder with everything in it (a player profile's folder).
namespace tarn {

// The longest folder path accepted, its closing separator included, less one.
constexpr int kMaxFolderTreePath = 1024;

// Deletes the folder, its files and its sub-folders, then the folder itself. Read-only
// files go too. A symbolic link inside is removed as an entry: nothing
// it points to is touched. Either separator may be used. False for a null or empty path,
// one of kMaxFolderTreePath characters or more once a separator closes it, a path that is
// not a folder (a link to one included), or the first entry that cannot be removed.
bool DeleteFolderTree(const char* path);

} // namespace tarn
