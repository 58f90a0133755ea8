/*
 * Replaces, creates, renames and removes files with POSIX calls chosen so that a name changes
 * hands in one step, and tests whether a path lies within a folder. Replacement writes a temporary
 * file completely, flushes and closes it, and only then renames it over the target. The functions
 * share no state, and most of them turn '\' into '/' before calling the system;
 * ReplaceFileAtomically uses its two paths exactly as given.
 */
#include "Framework/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Framework/PathUtil.h"

namespace tarn {

namespace {

namespace fs = std::filesystem;

// The folder as a canonical path; its plain normal form when it cannot be resolved.
fs::path CanonicalFolder(const std::string& folder)
{
    // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
    // file that has yet to be created can be tested too.
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(ToForwardSlashes(folder)), ec);
    if (ec)
        return fs::path(ToForwardSlashes(folder)).lexically_normal();
    return canonical;
}

} // namespace

// error must be a valid pointer because failures write through it unchecked; renameResult is
// written only once the rename has been tried, so its earlier value survives an earlier failure.
bool ReplaceFileAtomically(const std::string& target, const std::string& temporary, const std::string& bytes,
                           bool ownerOnly, std::string* error, int* renameResult)
{
    const mode_t mode = ownerOnly ? 0600 : 0666;
    // O_TRUNC discards what a leftover temporary file held, and O_NOFOLLOW makes the open fail if
    // the temporary name is a symbolic link.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        *error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The message is built before close and unlink, since either call may overwrite errno.
    auto fail = [&](const char* what) {
        *error = std::string(what) + " " + temporary + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    // The mode given to open counts only when the file is created; a leftover temporary file keeps
    // its old permissions until this call narrows them.
    if (ownerOnly && ::fchmod(fd, 0600) != 0)
        return fail("cannot restrict");
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes after the last byte accepted; an
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write");
        }
        if (n == 0) {
            // A zero result sets no errno, and the message would otherwise describe some older
            // error.
            errno = EIO;
            return fail("cannot write");
        }
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target name on an
    // incomplete file.
    if (::fsync(fd) != 0)
        return fail("cannot flush");
    // The fail helper is not used from here on because it would close the descriptor a second
    // time.
    if (::close(fd) != 0) {
        *error = "cannot close " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    *renameResult = ::rename(temporary.c_str(), target.c_str());
    if (*renameResult != 0) {
        *error = "cannot rename " + temporary + " to " + target + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    const fs::path base = CanonicalFolder(folder);
    const fs::path target = CanonicalFolder(path);
    auto b = base.begin();
    auto t = target.begin();
    // Comparing whole components keeps "/data/saves2/a" out of "/data/saves", which a plain text
    // prefix test would let in.
    for (; b != base.end(); ++b, ++t) {
        if (b->empty() && std::next(b) == base.end())
            break; // a trailing separator
        if (t == target.end() || *b != *t)
            return false;
    }
    // The folder itself uses up all components of both paths and so gives false; at least one more
    // component is needed.
    return t != target.end();
}

bool CreateFileExclusively(const std::string& path, bool ownerOnly)
{
    const mode_t mode = ownerOnly ? (S_IRUSR | S_IWUSR) : (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    const int fd = ::open(ToForwardSlashes(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool RemoveFile(const std::string& path)
{
    // errno is looked at only after unlink has failed, so a missing file counts as success.
    return ::unlink(ToForwardSlashes(path).c_str()) == 0 || errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return ::rename(ToForwardSlashes(from).c_str(), ToForwardSlashes(to).c_str()) == 0;
}

bool RenameFileToFreeName(const std::string& from, const std::string& to, bool* nameTaken)
{
    *nameTaken = false;
    const std::string source = ToForwardSlashes(from);
    const std::string target = ToForwardSlashes(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the no-replace rename still makes hard links, which never
    // replace a name either; the temporary name then goes.
    if (errno == EINVAL || errno == ENOSYS) {
        // Until the unlink, both names refer to the same file. The unlink's result does not affect
        // the return value, as the new name is already in place.
        if (::link(source.c_str(), target.c_str()) == 0) {
            ::unlink(source.c_str());
            return true;
        }
    }
    *nameTaken = errno == EEXIST;
    // errno here comes from the last call that failed: the hard link if it was tried, otherwise
    // the rename.
    return false;
}

} // namespace tarn
