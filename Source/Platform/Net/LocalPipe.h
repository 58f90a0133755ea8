#pragma once
// Local message channels between programs of the same user on one machine, standing in
// for message-mode named pipes: Unix-domain SOCK_SEQPACKET sockets, which keep each
// write as one message as such a pipe does. The socket lives in an owner-only folder
// (0700) and is itself owner-only (0600), so that only the user who runs the server can
// reach it; the server can also ask for the user id of a connected peer.
//
// The null back end of the socket layer (VORANTE_NET=null) opens no channel.
#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/Net/Socket.h"

namespace plat::net {

// The largest message a channel carries.
constexpr int kPipeMessageBytes = 4096;

// The socket path of a channel: folder + "/" + name.
std::string LocalPipePath(const std::string& folder, const std::string& name);

// The listening end of a channel.
class PipeListener {
public:
    PipeListener() = default;
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // Makes the folder owner-only (creating it when missing) and listens on folder/name.
    // A stale socket of that name is replaced; any other kind of file there is left
    // alone and the open fails. False also for a folder owned by another user.
    bool Open(const std::string& folder, const std::string& name);
    // Waits for a client and returns its handle; kInvalidSocket when woken by Wake, when
    // the listener is closed, or on failure.
    SocketHandle Accept();
    // Ends a wait in Accept, now or the next one; safe from any thread.
    void Wake();
    // Stops listening and removes the socket file. Not while another thread waits in
    // Accept: Wake it and let it return first.
    void Close();
    bool IsOpen() const { return listener_ != kInvalidSocket; }
    const std::string& GetPath() const { return path_; }

private:
    SocketHandle listener_ = kInvalidSocket;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> woken_{false};
    std::string path_;
};

// The user id of the process that connected the channel; false when it cannot be read.
bool GetPipePeerUserId(SocketHandle pipe, uint32_t* userId);
// The user id this program runs as.
uint32_t GetOwnUserId();
// One message into buffer (at most size bytes; the rest of a longer message is dropped):
// the bytes read, 0 when the other end has closed, -1 on failure.
int ReadPipe(SocketHandle pipe, void* buffer, int size);
// One message of size bytes: the bytes written, -1 on failure. Never raises SIGPIPE.
int WritePipe(SocketHandle pipe, const void* data, int size);
// Ends the session (both directions) and releases the handle.
void ClosePipe(SocketHandle pipe);
// The client end: connects to folder/name; kInvalidSocket when nothing listens there.
SocketHandle ConnectPipe(const std::string& folder, const std::string& name);
// Gives up a read that waits longer than the time (tests, tools); false on failure.
bool SetPipeReadTimeout(SocketHandle pipe, int milliseconds);

} // namespace plat::net
