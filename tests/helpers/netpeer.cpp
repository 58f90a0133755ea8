// One player's machine for the tests that host and join across processes: it hosts a
// session or joins one through the session manager, as the program would from its command
// line, and writes one line per event on standard output for the test to read.
//
//   netpeer host <session type> <first port> <switches...>
//   netpeer join <join timeout seconds> <switches...>
//
// The switches are the program's own ("+gamename", "+password", "+maxplayers", "+name",
// "+join"). The user folder is VORANTE_USER_DIR, one per process. Lines written:
//   port <udp port>               the host's session is up
//   player <node id> <name>       a player record the host's table holds (once per node)
//   join-start                    the automatic join begins
//   joined <attempts> <game name> the automatic join got in
//   failed <text>                 the automatic join gave up
//   page <name>                   the page the menus are on after the join
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Trace.h"
#include "Net/NetCommImpl.h"
#include "Net/NetPlayerInfo.h"
#include "Net/netcomm.h"
#include "Platform/System/System.h"
#include "support/MenuScreens.h"

namespace {

using namespace tarn;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The race frame's network steps at 60 Hz, reporting each node whose record names a driver.
[[noreturn]] void RunNetworkFrames()
{
    std::set<int32_t> reported;
    for (;;) {
        NetComm::Receive();
        NetComm::Update();
        NetComm::Flush();
        for (int i = 0; i < NetComm::GetPlayerCount(); ++i) {
            NetPlayerInfo record;
            int32_t node = -1;
            if (NetComm::GetPlayerRecord(i, record.Bytes(), node) && !record.GetDriverName().empty() &&
                reported.insert(node).second)
                Say("player " + std::to_string(node) + " " + record.GetDriverName());
        }
        plat::SleepMs(16);
    }
}

std::string Switches(int argc, char** argv, int from)
{
    std::string line;
    for (int i = from; i < argc; ++i)
        line += std::string(i > from ? " " : "") + argv[i];
    return line;
}

int Host(int argc, char** argv)
{
    const int32_t sessionType = std::atoi(argv[2]);
    const int firstPort = std::atoi(argv[3]);
    NetComm::ParseCommandLine(Switches(argc, argv, 4).c_str());
    NetComm::SetTransportPortsForTest(static_cast<uint16_t>(firstPort), static_cast<uint16_t>(firstPort + 16));
    NetComm::CreateTransport();
    NetSessionSettings settings;
    settings.SetGameName(NetComm::GetCommandLine().gameName);
    int port = 0;
    if (!NetComm::HostSession(settings, NetComm::GetCommandLine().password.c_str(), &port)) {
        Say("failed hosting");
        return 1;
    }
    gGame.SetSessionType(sessionType);
    NetComm::SynchronizeWithServer();
    Say("port " + std::to_string(port));
    RunNetworkFrames();
}

int Join(int argc, char** argv)
{
    gPlayerFile[pf::NetJoinTimeout].Set(static_cast<float>(std::atof(argv[2])));
    NetComm::ParseCommandLine(Switches(argc, argv, 3).c_str());
    NetComm::CreateTransport();
    Say("join-start");
    const bool joined = NetComm::Join();
    if (joined) {
        NetSessionSettings settings;
        NetComm::ReadSessionSettings(settings);
        Say("joined " + std::to_string(NetCommImpl::GetJoinAttempts()) + " " + settings.GetGameName());
        NetPlayerInfo own;
        own.SetKind(NetPlayerInfo::kKindDriver);
        own.SetSlot(255);
        own.SetViewedSlot(255);
        own.SetDriverName(NetComm::GetCommandLine().playerName);
        NetComm::SetOwnPlayerInfo(own.Bytes());
    } else {
        Say(std::string("failed ") + JoinPages::GetJoinFailureText());
    }
    Say(std::string("page ") + JoinPages::GetCurrentPageName());
    RunNetworkFrames();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: netpeer host <session type> <first port> <switches> | join <timeout> <switches>\n");
        return 2;
    }
    const char* userDir = std::getenv("VORANTE_USER_DIR");
    Trace::SetLevelFromCommandLine("trace=2", std::string(userDir ? userDir : ".") + "/");
    gPlayerFile.SelectGameMode(kModeMultiplayer);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    // The pages the join visits; the menu files that hold them come with the multiplayer
    // pages.
    tarn::test::MakeMenuScreens({"MAIN_PAGE", JoinPages::kWaitPage, JoinPages::kFailurePage});
    const std::string role = argv[1];
    if (role == "host" && argc >= 4)
        return Host(argc, argv);
    if (role == "join")
        return Join(argc, argv);
    return 2;
}
