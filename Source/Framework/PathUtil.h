#pragma once
// Path texts: splitting, joining, normalising and relating paths. A separator is either
// '\' or '/'; the joined forms use '\'. These work on the text only and never look at
// the disk.
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// The elements with the separator between neighbours; an empty list gives "".
std::string JoinStrings(const std::vector<std::string>& pieces, const std::string& separator);
std::string JoinPathBackslash(const std::vector<std::string>& pieces);
// The pieces between separators, empty pieces included; the text after the last
// separator is the last piece.
std::vector<std::string> SplitPath(const std::string& path);
// The path up to and including its last separator; "" when it has none.
std::string GetDirectoryPart(const std::string& path);
// Drops "." pieces and lets each ".." cancel the piece kept before it (unless that is
// itself ".."); joined with '\'. Empty pieces stay: "a//b" gives "a\\b".
std::string NormalizePath(const std::string& path);
// The path of target relative to the base directory, which must end with a separator.
// False when it does not, or when not even the first pieces agree (another drive).
// Pieces are compared without regard to letter case.
bool MakeRelativePath(const std::string& base, const std::string& target, std::string& out);
std::string ToForwardSlashes(const std::string& path);
// True when a name looked up in a folder stays below it: no leading separator, no drive
// prefix and no ".." piece. The empty name names nothing and is inside.
bool IsPathUnderRoot(std::string_view path);

} // namespace tarn
