#pragma once
// The console channel of a dedicated server: another program of the same user on this
// machine connects to a local message channel, writes a request text and reads the
// answer. One listener thread waits for clients; each connected client gets a reader
// thread of its own that hands every request to the handler and writes its answer back.
//
// The channel is owner-only (see Platform/Net/LocalPipe.h) and a client that runs as
// another user is turned away at once: the dedicated server's handler runs console
// commands, shutting the server down among them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "Platform/Net/LocalPipe.h"
#include "Platform/System/System.h"

namespace tarn {

class PipeServer {
public:
    // Answers one request: the request text (terminated), a buffer of kMessageBytes for
    // the answer, the answer's length in bytes (0 on entry) and the context.
    using Handler = void (*)(const char* request, char* answer, int* answerLength, void* context);

    static constexpr int kMessageBytes = plat::net::kPipeMessageBytes;
    static constexpr const char* kDefaultAnswer = "Default answer from server";

    PipeServer() = default;
    // Stops the listener and waits a few seconds for the readers to finish their clients.
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Listens on the channel of this name in the pipe folder. The name follows the
    // command line's rule for "+openpipe": letters, digits, '_', '-' and '.', never "..".
    // False for another name, while running, or when the channel cannot be opened.
    bool Start(const char* name);
    // Ends the listener (new clients cannot connect); readers serving clients go on.
    void Stop();
    // Installs the handler (null: the built-in answer) and its context.
    void SetHandler(Handler newHandler, void* newContext);

    // The channels' folder: $XDG_RUNTIME_DIR, else the user folder.
    static std::string PipeFolder();
    // Whether a name may become a channel name.
    static bool IsValidPipeName(const char* name);
    // The answer to one request of requestLength bytes (request[requestLength] is 0): the
    // handler's, or without one the built-in answer with its terminator, the request
    // echoed to echo. The number of answer bytes to write, 0..kMessageBytes.
    static int AnswerRequest(Handler requestHandler, void* requestContext, const char* request, int requestLength,
                             char* answer, FILE* echo);

    static unsigned ListenerThread(void* server);
    static unsigned ClientThread(void* server);

    bool IsRunning() const { return running; }
    // The channel's socket path while running.
    const std::string& GetPipeName() const { return pipeName; }
    // Clients being served by reader threads.
    int GetActiveClientCount() const { return activeClients; }

    // Limits of the hand-over and of the listener's end, in milliseconds.
    static constexpr int kHandOverWaitMs = 10000;
    static constexpr int kStopWaitMs = 5000;

private:
    // Waits up to the limit until the reader has taken the instance or the server stops.
    void WaitForHandOver(int milliseconds);
    void Listen();
    void Serve();

    Handler handler = nullptr;
    void* context = nullptr;
    plat::net::SocketHandle currentInstance = plat::net::kInvalidSocket;
    // The hand-over event: set when the reader has taken the current instance.
    std::mutex handOverMutex;
    std::condition_variable handOver;
    bool instanceTaken = true;
    std::string pipeName;
    std::atomic<bool> running{false};
    plat::Thread* listenerThread = nullptr;
    // Set while a listener thread runs, also one that Stop had to leave behind.
    std::atomic<bool> listenerAlive{false};
    plat::net::PipeListener listener;
    std::atomic<int> activeClients{0};
};

extern PipeServer gPipeServer;

} // namespace tarn
