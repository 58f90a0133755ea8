#include "Framework/SmallFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, std::string* error)
{
    text->clear();
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type is
    // checked on the open descriptor, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            *error = path + " does not exist";
            return SmallFileRead::kMissing;
        }
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return SmallFileRead::kRefused;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *error = "cannot examine " + path + ": " + std::strerror(errno);
        ::close(fd);
        return SmallFileRead::kRefused;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = path + " is not a regular file";
        ::close(fd);
        return SmallFileRead::kRefused;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        ::close(fd);
        return SmallFileRead::kRefused;
    }
    // The file may grow while it is read: one byte beyond the limit tells.
    text->resize(maxBytes + 1);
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
    text->resize(got);
    return SmallFileRead::kRead;
}

} // namespace tarn
