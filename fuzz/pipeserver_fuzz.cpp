// Arbitrary bytes as requests on the console channel, over a real local connection to a
// running pipe server: answered by the built-in answer (first byte even) or by a handler
// that takes its answer length from the request's first bytes, whatever it is. The
// handler always sees a terminated text of at most 4095 bytes, and the answer that comes
// back is the built-in one or the handler's length kept within 0..4096.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Net/PipeServer.h"

namespace {

namespace pn = plat::net;

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

int gWantedLength = 0;

void LengthHandler(const char* request, char* answer, int* answerLength, void*)
{
    const size_t length = std::strlen(request);
    Check(length <= static_cast<size_t>(tarn::PipeServer::kMessageBytes - 1));
    std::memset(answer, 'a', tarn::PipeServer::kMessageBytes);
    *answerLength = gWantedLength;
}

struct Channel {
    std::string folder;
    tarn::PipeServer server;
    pn::SocketHandle client = pn::kInvalidSocket;

    Channel()
    {
        // The built-in answer echoes each request to the standard output.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        char made[] = "/tmp/vpipe-fuzz-XXXXXX";
        Check(mkdtemp(made) != nullptr);
        folder = made;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        Check(server.Start("fuzz"));
        Connect();
    }
    ~Channel()
    {
        // The reader ends with its client; the server then stops without waiting.
        pn::ClosePipe(client);
        server.Stop();
        std::string command = folder + "/fuzz";
        unlink(command.c_str());
        rmdir(folder.c_str());
    }
    void Connect()
    {
        pn::ClosePipe(client);
        client = pn::ConnectPipe(folder, "fuzz");
        Check(client != pn::kInvalidSocket);
        pn::SetPipeReadTimeout(client, 5000);
    }
};

Channel& TheChannel()
{
    static Channel channel;
    return channel;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty message reads as the end of the session.
    if (size == 0 || size > 2 * tarn::PipeServer::kMessageBytes)
        return 0;
    Channel& channel = TheChannel();
    const bool builtIn = (data[0] & 1) == 0;
    int expected = 27;
    if (builtIn) {
        channel.server.SetHandler(nullptr, nullptr);
    } else {
        int32_t wanted = 0;
        std::memcpy(&wanted, data, std::min<size_t>(size, sizeof(wanted)));
        gWantedLength = wanted;
        expected = wanted < 0 ? 0 : wanted > tarn::PipeServer::kMessageBytes ? tarn::PipeServer::kMessageBytes : wanted;
        channel.server.SetHandler(&LengthHandler, nullptr);
    }
    Check(pn::WritePipe(channel.client, data, static_cast<int>(size)) == static_cast<int>(size));
    static char answer[2 * tarn::PipeServer::kMessageBytes];
    const int got = pn::ReadPipe(channel.client, answer, sizeof(answer));
    Check(got == expected);
    if (builtIn)
        Check(std::memcmp(answer, "Default answer from server", 27) == 0);
    return 0;
}
