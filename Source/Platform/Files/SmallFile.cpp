/*
 * Opens and reads files of limited size, refusing what is not a regular file or is too large.
 * OpenSmallFile opens the name first and examines the descriptor afterwards, handing it over only
 * when each check has passed. ReadSmallFile builds on it and applies the size limit again to the
 * bytes it really receives. Both report the outcome as a SmallFileRead and leave *error untouched
 * on success.
 */
#include "Platform/Files/SmallFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

SmallFileRead OpenSmallFile(const std::string& path, size_t maxBytes, SmallFileLinks links, int* fd,
                            std::string* error)
{
    *fd = -1;
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == SmallFileLinks::kRefuse ? O_NOFOLLOW : 0);
    const int opened = ::open(path.c_str(), flags);
    if (opened < 0) {
        // A missing folder on the way to the file gives ENOENT too, so it also counts as missing.
        if (errno == ENOENT) {
            *error = path + " does not exist";
            return SmallFileRead::kMissing;
        }
        *error = errno == ELOOP && links == SmallFileLinks::kRefuse ? path + " is a link"
                                                                    : "cannot open " + path + ": " + std::strerror(errno);
        return SmallFileRead::kRefused;
    }
    // The first check that fails sets *error and falls through to the close below. The last step
    // clears O_NONBLOCK, which was wanted only for the open.
    struct stat info;
    if (::fstat(opened, &info) != 0) {
        *error = "cannot examine " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *error = path + " is not a regular file";
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    } else if (::fcntl(opened, F_SETFL, O_RDONLY) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
    } else {
        *fd = opened;
        return SmallFileRead::kRead;
    }
    ::close(opened);
    return SmallFileRead::kRefused;
}

SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, std::string* error,
                            SmallFileLinks links)
{
    text->clear();
    int fd = -1;
    const SmallFileRead opened = OpenSmallFile(path, maxBytes, links, &fd, error);
    if (opened != SmallFileRead::kRead)
        return opened;
    // The file may grow while it is read: one byte beyond the limit tells.
    text->resize(maxBytes + 1);
    // Reading ends at the end of the file or when the buffer is full. With maxBytes 10 the buffer
    // holds 11 bytes: 10 received are accepted, 11 mean that the file has grown past the limit.
    size_t got = 0;
    while (got < text->size()) {
        const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            text->clear();
            return SmallFileRead::kRefused;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes) {
        *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        text->clear();
        return SmallFileRead::kRefused;
    }
    // Cuts the buffer to what was read. An empty file gives kRead with an empty text, so only the
    // result tells it from a missing one.
    text->resize(got);
    return SmallFileRead::kRead;
}

} // namespace plat
