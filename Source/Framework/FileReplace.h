#pragma once
// Writing the player's own files without ever losing them, and keeping files that a name
// from outside chose inside the folder they belong to.
#include <string>

namespace tarn {

// Writes bytes to target through temporary: the temporary file is written whole, forced
// to disk and only then renamed over target, so target is either the old file or the
// complete new one. The temporary file is removed on failure. ownerOnly makes the file
// readable by its owner alone. On failure error tells why; renameResult gets rename's
// result when it was tried.
bool ReplaceFileAtomically(const std::string& target, const std::string& temporary, const std::string& bytes,
                           bool ownerOnly, std::string* error, int* renameResult);

// Creates an empty file at path only when nothing is there yet (no existing file, link
// or folder is ever opened over), readable by its owner alone with ownerOnly. The name is
// then this caller's: two callers can never both claim it. False when the name is taken
// or the file cannot be made.
bool CreateFileExclusively(const std::string& path, bool ownerOnly);
// Removes a file; true when it is gone (or was never there).
bool RemoveFile(const std::string& path);
// Renames a file over whatever the new name holds, in one step.
bool RenameFile(const std::string& from, const std::string& to);
// Renames a file to a name that must still be free, in one step: nothing at the new name
// (file, link or folder) is ever written over, and two callers can never both take it.
// A file written whole under a temporary name and then moved so appears complete or not
// at all. False when the move failed; nameTaken then tells whether the name was in use.
bool RenameFileToFreeName(const std::string& from, const std::string& to, bool* nameTaken);

// True when path lies strictly inside folder (both made canonical first, so neither a
// ".." nor a link can lead out). Either may use '\' as separator.
bool IsInsideFolder(const std::string& path, const std::string& folder);

} // namespace tarn
