// The console channel's listener and reader threads.
#include "Net/PipeServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/osman.h"
#include "Framework/Trace.h"

namespace tarn {

PipeServer gPipeServer;

namespace {

namespace pn = plat::net;

// The command line's rule for "+openpipe" (netcomm.cpp), which the socket path relies on.
bool PlainName(const std::string& name)
{
    // A slash is not among the allowed characters and ".." is refused, so the name cannot lead out
    // of the pipe folder: "a.b" passes, "a..b" and "a/b" do not.
    return !name.empty() && name.find("..") == std::string::npos &&
           std::all_of(name.begin(), name.end(), [](char c) {
               // The cast is needed because isalnum is undefined for negative char values.
               return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
           });
}

} // namespace

PipeServer::~PipeServer()
{
    Stop();
    // Readers work on this object: give them a few seconds to finish their clients.
    for (int waited = 0; activeClients > 0 && waited < kStopWaitMs; waited += 10)
        plat::SleepMs(10);
}

std::string PipeServer::PipeFolder()
{
    // A variable that is set but empty counts as missing.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return runtime;
    return gConfig.GetUserDir();
}

bool PipeServer::IsValidPipeName(const char* name) { return name && PlainName(name); }

bool PipeServer::Start(const char* name)
{
    if (!IsValidPipeName(name)) {
        TRACE(1, "Pipe name refused: \"%s\"", name ? name : "");
        return false;
    }
    // After a Stop that timed out, running is false but the old listener thread may still be using
    // the listener; listenerAlive keeps a new start out until that thread has closed it.
    if (running || listenerAlive)
        return false;
    if (!listener.Open(PipeFolder(), name)) {
        TRACE(1, "Pipe %s could not be opened in %s", name, PipeFolder().c_str());
        return false;
    }
    pipeName = listener.GetPath();
    // Both flags are set before the thread exists, because Listen leaves its loop at once when it
    // finds running false.
    running = true;
    listenerAlive = true;
    listenerThread = gOSMan.CreateWorkerThread(&PipeServer::ListenerThread, this, 0, nullptr);
    if (!listenerThread) {
        running = false;
        listenerAlive = false;
        listener.Close();
        pipeName.clear();
        return false;
    }
    return true;
}

void PipeServer::Stop()
{
    if (listenerThread) {
        // Cleared before the wake-up, so that the listener thread finds it false when Accept
        // returns and leaves its loop.
        running = false;
        listener.Wake();
        {
            // Waiters test running under this mutex. Taking it here keeps the notification from
            // falling between a waiter's test and its sleep, which would make it sleep out its
            // full time.
            std::lock_guard<std::mutex> lock(handOverMutex);
            handOver.notify_all();
        }
        if (!plat::WaitThread(listenerThread, kStopWaitMs))
            TRACE(1, "Pipe listener did not end within %d ms; it is left to end by itself", kStopWaitMs);
        plat::CloseThread(listenerThread);
        listenerThread = nullptr;
    }
    running = false;
    pipeName.clear();
}

void PipeServer::SetHandler(Handler newHandler, void* newContext)
{
    // Handler and context change together, so a reader never pairs a new handler with an old
    // context. A request already under way keeps the old pair, so the old context must stay valid
    // until it ends.
    std::lock_guard<std::mutex> lock(handOverMutex);
    handler = newHandler;
    context = newContext;
}

int PipeServer::AnswerRequest(Handler requestHandler, void* requestContext, const char* request, int requestLength,
                              char* answer, FILE* echo)
{
    (void)requestLength;
    if (requestHandler) {
        // Starts at 0, so a handler that reports no length gives an empty answer; the clamp keeps
        // a reported length within the answer buffer.
        int length = 0;
        requestHandler(request, answer, &length, requestContext);
        return std::clamp(length, 0, kMessageBytes);
    }
    if (echo) {
        std::fprintf(echo, "%s\n", request);
        std::fflush(echo);
    }
    // The terminator is counted and sent with the default answer.
    const int length = static_cast<int>(std::strlen(kDefaultAnswer)) + 1;
    std::memcpy(answer, kDefaultAnswer, static_cast<size_t>(length));
    return length;
}

unsigned PipeServer::ListenerThread(void* server)
{
    static_cast<PipeServer*>(server)->Listen();
    return 0;
}

unsigned PipeServer::ClientThread(void* server)
{
    static_cast<PipeServer*>(server)->Serve();
    return 0;
}

void PipeServer::WaitForHandOver(int milliseconds)
{
    std::unique_lock<std::mutex> lock(handOverMutex);
    // Ends when the reader has taken the client, when the server stops, or when the time is up;
    // the caller is not told which.
    handOver.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return instanceTaken || !running; });
}

void PipeServer::Listen()
{
    const uint32_t ownUser = pn::GetOwnUserId();
    while (running) {
        const pn::SocketHandle client = listener.Accept();
        if (client == pn::kInvalidSocket) {
            if (!running)
                break;
            // A failed wait gives the instance up; the next comes after a pause that Stop
            // cuts short.
            std::unique_lock<std::mutex> lock(handOverMutex);
            handOver.wait_for(lock, std::chrono::milliseconds(kHandOverWaitMs), [this] { return !running.load(); });
            continue;
        }
        uint32_t peerUser = 0;
        if (!pn::GetPipePeerUserId(client, &peerUser) || peerUser != ownUser) {
            TRACE(1, "Pipe client of user %u turned away: only user %u may use the pipe", peerUser, ownUser);
            pn::ClosePipe(client);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(handOverMutex);
            // The client is put in place before its reader starts, since Serve fetches it from
            // here first.
            currentInstance = client;
            instanceTaken = false;
        }
        // Counted before the thread starts, because a quick reader could otherwise lower the count
        // first and the destructor could miss it.
        ++activeClients;
        plat::Thread* reader = gOSMan.CreateWorkerThread(&PipeServer::ClientThread, this, 0, nullptr);
        if (!reader) {
            std::printf("CreateThread failed\n");
            std::fflush(stdout);
            {
                // No reader will fetch this client, so the hand-over is withdrawn and the listener
                // thread closes the client itself.
                std::lock_guard<std::mutex> lock(handOverMutex);
                currentInstance = pn::kInvalidSocket;
                instanceTaken = true;
            }
            --activeClients;
            pn::ClosePipe(client);
            continue;
        }
        // The reader is not waited for through its handle; activeClients keeps track of it
        // instead.
        plat::CloseThread(reader);
        // There is one hand-over place, so the next accept waits, for a limited time, until this
        // client has been taken from it.
        WaitForHandOver(kHandOverWaitMs);
    }
    // The listener thread closes the listener itself, after its last Accept; listenerAlive falls
    // last, so that Start cannot reopen it earlier.
    listener.Close();
    listenerAlive = false;
}

void PipeServer::Serve()
{
    pn::SocketHandle client = pn::kInvalidSocket;
    {
        // Emptying the place passes the client to this thread, which closes it at the end.
        std::lock_guard<std::mutex> lock(handOverMutex);
        client = currentInstance;
        currentInstance = pn::kInvalidSocket;
        instanceTaken = true;
        handOver.notify_all();
    }
    // A request keeps one byte for the terminator that the handler relies on.
    char request[kMessageBytes];
    char answer[kMessageBytes];
    for (;;) {
        // Reading one byte less than the buffer holds leaves room for the terminator even after a
        // full read.
        const int length = pn::ReadPipe(client, request, kMessageBytes - 1);
        if (length <= 0)
            break;
        request[length] = '\0';
        Handler requestHandler = nullptr;
        void* requestContext = nullptr;
        {
            // The pair is copied under the lock and called without it, so a slow handler does not
            // hold up SetHandler or the listener.
            std::lock_guard<std::mutex> lock(handOverMutex);
            requestHandler = handler;
            requestContext = context;
        }
        // Cleared for each request, so that bytes of the previous answer cannot be sent again.
        std::memset(answer, 0, sizeof(answer));
        const int answerLength = AnswerRequest(requestHandler, requestContext, request, length, answer, stdout);
        if (pn::WritePipe(client, answer, answerLength) != answerLength)
            break;
    }
    pn::ClosePipe(client);
    // The last use of the object, after the client is closed: once the count is 0, the destructor
    // may finish.
    --activeClients;
}

} // namespace tarn
