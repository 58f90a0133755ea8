/*
 * Handles paths purely as text, accepting both slashes as separators. NormalizePath and
 * MakeRelativePath split a path into pieces, edit the list and join it with backslashes, whereas
 * IsPathUnderRoot scans the characters in place.
 */
#include "Framework/PathUtil.h"

#include <algorithm>

#include "Framework/StringUtil.h"
#include "Framework/VfsInternal.h"

namespace tarn {

std::string JoinStrings(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += pieces[i];
    }
    return joined;
}

std::string JoinPathBackslash(const std::vector<std::string>& pieces)
{
    return JoinStrings(pieces, "\\");
}

std::vector<std::string> SplitPath(const std::string& path)
{
    return SplitString(path, "\\/");
}

std::string GetDirectoryPart(const std::string& path)
{
    // The separator stays in the result: "a\b.txt" gives "a\", and a bare file name gives the
    // empty string.
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string NormalizePath(const std::string& path)
{
    std::vector<std::string> kept;
    for (std::string& piece : SplitPath(path)) {
        if (piece == ".")
            continue;
        // A ".." with nothing left to cancel is kept, so "a\..\..\b" becomes "..\b".
        if (piece == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(std::move(piece));
    }
    return JoinPathBackslash(kept);
}

bool MakeRelativePath(const std::string& base, const std::string& target, std::string& out)
{
    std::vector<std::string> basePieces = SplitPath(base);
    const std::vector<std::string> targetPieces = SplitPath(target);
    // The base must end in a separator, which leaves an empty last piece; otherwise its last name
    // could be a file.
    if (!basePieces.back().empty())
        return false;
    basePieces.pop_back();
    size_t common = 0;
    while (common < basePieces.size() && common < targetPieces.size() &&
           vfs_detail::EqualsNoCase(basePieces[common], targetPieces[common]))
        ++common;
    // Without a shared first piece, as with two different drives, no relative path exists.
    if (common == 0)
        return false;
    // One ".." climbs out of each base folder not shared: from "a\b\c\" to "a\d\x" gives
    // "..\..\d\x".
    std::vector<std::string> relative(basePieces.size() - common, "..");
    relative.insert(relative.end(), targetPieces.begin() + static_cast<std::ptrdiff_t>(common), targetPieces.end());
    out = JoinPathBackslash(relative);
    return true;
}

std::string ToForwardSlashes(const std::string& path)
{
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool IsPathUnderRoot(std::string_view path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return false;
    // A colon in second place marks a drive prefix such as "C:".
    if (path.size() >= 2 && path[1] == ':')
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        // Whole pieces are compared, so "..a" passes while "a\..\b" is refused, even though it
        // would stay below the root.
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace tarn
