// Local message channels on Unix-domain SOCK_SEQPACKET sockets in an owner-only folder.
#include "Platform/Net/LocalPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::net {

namespace {

// Opens a listening socket in an owner-only folder, accepts clients through a poll that another
// thread can end, and moves messages with plain descriptor calls. Open prepares the folder, the
// address, the socket and a wake pipe in that order and stores the handles only when all of it has
// worked, so a failed Open leaves the listener closed. Accept and Wake share woken_ and the pipe;
// Close releases the handles and clears the path. Under the null back end neither Open nor
// ConnectPipe creates a socket.
bool IsNullBackend() { return GetNetBackend() == NetBackend::Null; }

// The address of folder/name; false when the path does not fit.
bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The byte after the path must stay zero as its terminator, hence >=: with a sun_path of 108
    // bytes, 107 characters fit and 108 are refused.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The folder exists, belongs to this user and admits no one else.
bool MakeOwnerOnlyFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    // mkdir makes only the last folder of the path. EEXIST passes because the checks below judge
    // whatever is already there.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // An existing folder of mode 0755 gives 0055 here and is tightened to 0700.
    if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::string LocalPipePath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

PipeListener::~PipeListener() { Close(); }

bool PipeListener::Open(const std::string& folder, const std::string& name)
{
    Close();
    if (IsNullBackend() || name.empty() || !MakeOwnerOnlyFolder(folder))
        return false;
    const std::string path = LocalPipePath(folder, name);
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    // A socket left by a server that ended without cleaning up is replaced; anything
    // else of that name is not ours to remove.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || unlink(path.c_str()) != 0)
            return false;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int wake[2] = {-1, -1};
    // The mode is set before listen, so no client can connect while the file still has the mode
    // that bind gave it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    listener_ = fd;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // Forgets a Wake that came before this Open; the new pipe is empty as well.
    woken_ = false;
    path_ = path;
    return true;
}

SocketHandle PipeListener::Accept()
{
    if (listener_ == kInvalidSocket)
        return kInvalidSocket;
    for (;;) {
        if (woken_)
            return kInvalidSocket;
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return kInvalidSocket;
        }
        // The wake byte is never read, so the pipe stays readable and later calls also return at
        // once, until Open makes a new pair.
        if (woken_ || (waits[1].revents & POLLIN))
            return kInvalidSocket;
        if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return kInvalidSocket;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            return client;
        // A client that gave up before it was accepted is no failure of the listener, so the wait
        // starts over.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
            return kInvalidSocket;
    }
}

void PipeListener::Wake()
{
    woken_ = true;
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        // The write end does not block. If repeated calls fill the pipe, the write fails, but the
        // unread bytes already keep the read end readable.
        [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    }
}

void PipeListener::Close()
{
    if (listener_ != kInvalidSocket) {
        close(listener_);
        listener_ = kInvalidSocket;
        unlink(path_.c_str());
    }
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
    path_.clear();
}

bool GetPipePeerUserId(SocketHandle pipe, uint32_t* userId)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (getsockopt(pipe, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return false;
    if (userId)
        *userId = credentials.uid;
    return true;
}

uint32_t GetOwnUserId() { return geteuid(); }

int ReadPipe(SocketHandle pipe, void* buffer, int size)
{
    if (pipe == kInvalidSocket || !buffer || size <= 0)
        return -1;
    for (;;) {
        const ssize_t n = recv(pipe, buffer, static_cast<size_t>(size), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

int WritePipe(SocketHandle pipe, const void* data, int size)
{
    if (pipe == kInvalidSocket || !data || size < 0)
        return -1;
    for (;;) {
        const ssize_t n = send(pipe, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

void ClosePipe(SocketHandle pipe)
{
    if (pipe == kInvalidSocket)
        return;
    // shutdown also ends a read that another thread is blocked in, which close alone would not do.
    shutdown(pipe, SHUT_RDWR);
    close(pipe);
}

SocketHandle ConnectPipe(const std::string& folder, const std::string& name)
{
    if (IsNullBackend())
        return kInvalidSocket;
    sockaddr_un address;
    if (!MakeAddress(LocalPipePath(folder, name), address))
        return kInvalidSocket;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kInvalidSocket;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return kInvalidSocket;
    }
    return fd;
}

bool SetPipeReadTimeout(SocketHandle pipe, int milliseconds)
{
    timeval limit {};
    limit.tv_sec = milliseconds / 1000;
    // 2500 ms becomes 2 s and 500000 us. Zero means no limit; once a limit passes, recv fails with
    // EAGAIN and ReadPipe returns -1.
    limit.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(pipe, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0;
}

} // namespace plat::net
