// Arbitrary bytes as the dedicated server's settings file and as its ban list: whatever
// was read writes a file that reads back to the same settings, tracks and bans.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Net/DedicatedServer.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    // One scratch name of the run's own, and two files beside it for what is written.
    const std::string& input = fuzz_files::ScratchFile("serverfiles", ".ini");
    static const std::string first = input + ".a";
    static const std::string second = input + ".b";
    static const bool removedAtExit = std::atexit([] {
        std::remove(first.c_str());
        std::remove(second.c_str());
    }) == 0;
    (void)removedAtExit;
    std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    DedicatedServer& server = DedicatedServer::Instance();
    server.Reset();
    server.ReadIni(input);
    Check(server.WriteIni(first));
    const std::vector<DedicatedServer::Track> tracks = server.GetTracks();
    server.Reset();
    Check(server.ReadIni(first));
    Check(server.GetTracks().size() == tracks.size());
    Check(server.WriteIni(second));
    Check(ReadAll(first) == ReadAll(second));

    server.Reset();
    server.LoadBanList(input);
    const std::map<uint32_t, std::string> bans = server.GetBans();
    Check(server.SaveBanList(first));
    server.Reset();
    Check(server.LoadBanList(first));
    Check(server.GetBans() == bans);
    return 0;
}
