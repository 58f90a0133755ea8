// vorante-onlineserver: the project's own online server on 127.0.0.1.
//
//   vorante-onlineserver --port N --store FOLDER [--user-folder FOLDER] [--competition-password TEXT]
//                        [--application-id N]
//                        [--port-file FILE]
//                        [--max-queued-bytes N] [--max-folder-depth N] [--max-folders N]
//                        [--max-upload-bytes N]
//
// A port of 0 takes a free one; the port is printed (and written to the port file when
// one is given). It runs until it receives SIGTERM or SIGINT. The limits' defaults are
// those of OnlineServerOptions.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "OnlineServer.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// A whole number from 0 to the largest the option takes; false for anything else.
bool ReadLimit(const std::string& text, unsigned long long largest, unsigned long long* out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value > largest)
        return false;
    *out = value;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    onlineserver::OnlineServerOptions options;
    long port = 0;
    std::string portFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--port") {
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "vorante-onlineserver: bad port \"%s\"\n", value.c_str());
                return 2;
            }
        } else if (name == "--store") {
            options.storeFolder = value;
        } else if (name == "--user-folder") {
            options.userFolder = value;
        } else if (name == "--application-id") {
            char* end = nullptr;
            options.applicationId = static_cast<uint32_t>(std::strtoul(value.c_str(), &end, 10));
            if (*end != '\0') {
                std::fprintf(stderr, "vorante-onlineserver: bad application id \"%s\"\n", value.c_str());
                return 2;
            }
        } else if (name == "--competition-password") {
            // The key of the competition authenticator and the results reporting.
            options.protocolKeys[4] = value;
            options.protocolKeys[7] = value;
        } else if (name == "--port-file") {
            portFile = value;
        } else if (name == "--max-queued-bytes" || name == "--max-folder-depth" || name == "--max-folders" ||
                   name == "--max-upload-bytes") {
            const bool depth = name == "--max-folder-depth";
            const bool upload = name == "--max-upload-bytes";
            unsigned long long limit = 0;
            if (!ReadLimit(value, depth ? 64 : upload ? 0xFFFFFFFFull : 1ull << 40, &limit)) {
                std::fprintf(stderr, "vorante-onlineserver: bad %s \"%s\"\n", name.c_str() + 2, value.c_str());
                return 2;
            }
            if (name == "--max-queued-bytes")
                options.maxQueuedBytes = static_cast<size_t>(limit);
            else if (depth)
                options.maxFolderDepth = static_cast<int>(limit);
            else if (name == "--max-folders")
                options.maxFolders = static_cast<size_t>(limit);
            else
                options.maxUploadBytes = static_cast<uint32_t>(limit);
        } else {
            std::fprintf(stderr, "vorante-onlineserver: unknown option \"%s\"\n", name.c_str());
            return 2;
        }
    }
    onlineserver::OnlineServer server(options);
    if (!server.Start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "vorante-onlineserver: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    server.AddMessageOfTheDay(1, 0, "Welcome");
    std::printf("%u\n", static_cast<unsigned>(server.GetPort()));
    std::fflush(stdout);
    if (!portFile.empty()) {
        const std::string partial = portFile + ".part";
        std::ofstream(partial) << server.GetPort() << "\n";
        std::rename(partial.c_str(), portFile.c_str());
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    while (!gStop) {
        server.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
