// Arbitrary bytes as the lines an operator types into the admin console, before and after
// the password (an odd first byte gives it first), run against a track list of three
// entries, and as a request to the pipe's status handler. The track list never empties,
// its cursor stays on an entry or on none, nobody is let in without the password, and the
// pipe's answer stays within its buffer, terminated.
#include <cstdint>
#include <string>
#include <vector>

#include "Net/DedicatedServer.h"
#include "Net/NetAdminServer.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    DedicatedServer& server = DedicatedServer::Instance();
    NetAdminServer& console = NetAdminServer::Instance();
    static const bool registered = [&] {
        console.Configure(true, 0, 0, 0.0f);
        // Six entries stand for the camera commands that the race registers first.
        for (const char* name : {"cam1", "cam2", "cam3", "cam4", "cam5", "cam6"})
            console.AddCommand(name, "camera", [](NetAdminCommand&) {}, nullptr);
        server.RegisterAdminCommands();
        return true;
    }();
    (void)registered;
    // Each input is a fresh operator from an address of its own, so that no wrong password
    // of an earlier input makes it wait.
    static uint32_t operatorAddress = 0x0A000000u;
    ++operatorAddress;
    server.Reset();
    server.SetTracks({{-1, "2031_Varlo"}, {-1, "X"}, {-1, "Y"}});
    server.SetTrackCursor(1);

    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool givesPassword = (data[0] & 1) != 0;
    if (givesPassword)
        text = "tkvb\r\n" + text;
    NetAdminConnection connection(console, SafePointer<network::SocketStream>(), 0.0f, 1.0f, operatorAddress, 0.0);
    bool passwordSeen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        start = end;
        if (line.size() > NetAdminConnection::kMaxLineLength)
            continue;
        // After the third wrong password the connection is closing and hears nothing more.
        if (!connection.IsAuthenticated() && !connection.IsClosing()) {
            std::string typed;
            for (const char c : line)
                if (c != '\r' && c != '\n')
                    typed += c;
            passwordSeen = passwordSeen || typed == NetAdminServer::kDefaultPassword;
        }
        console.HandleLine(line, connection);
        const std::vector<DedicatedServer::Track> tracks = server.GetTracks();
        Check(!tracks.empty());
        const int cursor = server.GetTrackCursor();
        Check(cursor == DedicatedServer::kNoEntry || (cursor >= 0 && cursor < static_cast<int>(tracks.size())));
    }
    Check(connection.IsAuthenticated() == passwordSeen);

    char answer[256];
    int answerLength = -1;
    const int length = static_cast<int>(size - 1);
    DedicatedServer::ExecuteStatusCommand(reinterpret_cast<const char*>(data + 1), length, answer, sizeof answer,
                                          &answerLength, &server);
    Check(answerLength >= 1 && answerLength <= static_cast<int>(sizeof answer));
    Check(answer[answerLength - 1] == '\0');
    return 0;
}
