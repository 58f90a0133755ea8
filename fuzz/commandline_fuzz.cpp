// Arbitrary bytes as the command line, handed to every reader of switches as start-up
// hands it on: the configuration file's two passes, the menus, the player file and the
// network switches, with the automatic join's address tried as a join address. Whatever
// the text, a value stays within its bounds and the configuration file's name stays a bare
// ".ini" name of the user folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "Net/netcomm.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The program's command line is a C text: it ends at the first zero byte.
    const std::string line(reinterpret_cast<const char*>(data), size);
    tarn::gConfig.Reset();
    tarn::NetComm::Reset();
    tarn::Options::Reset();

    tarn::ParseConfigCommandLine(line.c_str(), 1);
    tarn::ParseConfigCommandLine(line.c_str(), 2);
    tarn::Options::HandleCommandLine(line.c_str());
    tarn::gPlayerFile.ParseSwitches(line.c_str());
    tarn::NetComm::ParseCommandLine(line.c_str());

    const std::string& name = tarn::gConfig.fileName;
    Check(name.size() > 4 && name.size() < 80);
    Check(name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos);
    Check(strcasecmp(name.c_str() + name.size() - 4, ".ini") == 0);
    Check(strcasecmp(name.c_str(), tarn::Config::kInstallRecordName) != 0);
    Check(tarn::gConfig.menuSkinFromCommandLine.size() < 80);
    Check(tarn::gConfig.languageIndex >= 0 && tarn::gConfig.languageIndex <= 9);

    const tarn::NetCommandLine& net = tarn::NetComm::GetCommandLine();
    Check(net.password.size() <= 15 && net.gameName.size() <= 63 && net.playerName.size() <= 30);
    Check(net.maxPlayers == 0 ||
          (net.maxPlayers >= tarn::NetCommandLine::kMinPlayers && net.maxPlayers <= tarn::NetCommandLine::kMaxPlayers));
    // The admin ports are a range within the port numbers, or unset together.
    Check((net.adminFirstPort == 0 && net.adminLastPort == 0) ||
          (net.adminFirstPort >= 1 && net.adminFirstPort <= net.adminLastPort && net.adminLastPort <= 65535));
    // The pipe's name stays a plain name within its folder.
    Check(net.pipeName.find("..") == std::string::npos && net.pipeName.find_first_of("/\\") == std::string::npos);
    Check(net.master.size() <= 79);
    // The automatic join's address is one word of at most 83 characters, set with its switch.
    Check(net.joinAddress.size() <= 83 && net.autoJoin == !net.joinAddress.empty());
    Check(net.joinAddress.find_first_of(" \t\r\n") == std::string::npos);
    // Without a transport no text joins, and a refused one leaves the game offline.
    Check(!tarn::NetComm::JoinByAddress(net.joinAddress.c_str(), net.password.c_str()));
    Check(!tarn::NetComm::JoinByAddress(line.c_str(), ""));
    Check(tarn::NetComm::GetRawMode() == tarn::kNetOff);
    return 0;
}
