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
//
// With "--session <first port>" first, the program starts on the content of VORANTE_CONTENT_DIR, and
// after hosting or joining enters the session as the menus start one and runs its frames
// at 60 Hz; "--opponents <count>" after it gives a host that many "Opponents". It reads commands on standard input ("next <session type>" on a host,
// "clock", "quit") and writes:
//   own-slot <slot>               the slot the own record names
//   loaded <slot> <controller> <driver name> / unloaded <slot>
//   session <type>                the session type entered
//   sync <correction>             a clock-sync reply taken, with the correction it left
//   track-open                    the track opened
//   page <name>                   a page the session sent the menus to
//   next <ok|refused>             the answer to "next"
//   clock <session clock> <wall clock>
//   notice <text>                 a player who entered or left
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Menu/options.h"
#include "App/Source/World/dynman.h"
#include "Main/startup.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Trace.h"
#include "Net/NetCommImpl.h"
#include "Net/NetPlayerInfo.h"
#include "Net/netcomm.h"
#include "Platform/System/StopSignal.h"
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

bool gSession = false;
int gOpponents = -1;

// One line of standard input when there is one; false otherwise (never waits).
bool ReadCommand(std::string& line)
{
    static std::string pending;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
    }
    const size_t end = pending.find('\n');
    if (end == std::string::npos)
        return false;
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return true;
}

// The session as the menus start one, its frames at 60 Hz, and a line for each event.
[[noreturn]] void RunSessionFrames()
{
    Options::SkipMenus();
    // A player of the program reaches a running session through the menus, where the
    // cars already in it load; this peer enters the running session at once, so nothing
    // waits for the garage.
    gPlayerFile[pf::DelayJoinLoading].Set(0);
    const bool setUp = gGame.Setup() == 0;
    // The menus' session start leaves the player's network name as the command line gave it.
    if (!NetComm::GetCommandLine().playerName.empty())
        NetComm::SetNetworkName(NetComm::GetCommandLine().playerName.c_str());
    // The session's cars are laid out for the opponents when it loads.
    if (setUp && gOpponents >= 0)
        gPlayerFile.Mode(pf::Opponents, kModeMultiplayer).Set(gOpponents);
    if (!setUp || gGame.LoadSession() != 0) {
        Say("failed session");
        std::_Exit(1);
    }
    int32_t controllers[104];
    std::fill(std::begin(controllers), std::end(controllers), -1);
    int32_t ownSlot = -1;
    int32_t session = -1;
    bool trackOpen = false;
    int syncs = NetCommImpl::Flow().clockReplies;
    std::string page = NetComm::GetRequestedPage();
    std::set<std::string> notices;
    for (;;) {
        // SIGTERM ends the peer at once, as "quit" does: its peers see it vanish, as
        // they would a program that was killed.
        if (plat::IsStopRequested())
            std::_Exit(0);
        gGame.RunFrame();
        for (int i = 0; i < 104; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            const int32_t controller = slot.GetVehicle().GetController();
            if (controller == controllers[i])
                continue;
            if (controller == -1)
                Say("unloaded " + std::to_string(i));
            else
                Say("loaded " + std::to_string(i) + " " + std::to_string(controller) + " " + slot.GetDriver(0).name);
            controllers[i] = controller;
        }
        NetPlayerInfo own;
        if (NetComm::GetOwnPlayerInfo(own.Bytes()) && own.GetSlot() != ownSlot && own.GetSlot() < 104) {
            ownSlot = own.GetSlot();
            Say("own-slot " + std::to_string(ownSlot));
        }
        if (gGame.GetSessionType() != session) {
            session = gGame.GetSessionType();
            Say("session " + std::to_string(session));
        }
        if (NetComm::IsTrackOpen() != trackOpen) {
            trackOpen = NetComm::IsTrackOpen();
            if (trackOpen)
                Say("track-open");
        }
        if (NetCommImpl::Flow().clockReplies != syncs) {
            syncs = NetCommImpl::Flow().clockReplies;
            char text[64];
            std::snprintf(text, sizeof text, "sync %.4f", NetComm::GetClockCorrection());
            Say(text);
        }
        if (NetComm::GetRequestedPage() != page) {
            page = NetComm::GetRequestedPage();
            Say("page " + page);
        }
        for (const MessageRecord& message : MessageCenter::GetMessages()) {
            const bool player = message.text.find("left the game.") != std::string::npos ||
                                message.text.find("has entered the game.") != std::string::npos;
            if (player && notices.insert(message.text).second)
                Say("notice " + message.text);
        }
        std::string command;
        while (ReadCommand(command)) {
            // The session's threads run on: the process ends without unwinding under them.
            if (command == "quit")
                std::_Exit(0);
            if (command.rfind("next ", 0) == 0)
                Say(NetComm::NextSession(std::atoi(command.c_str() + 5)) ? "next ok" : "next refused");
            if (command == "clock") {
                const double wall =
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
                char text[96];
                std::snprintf(text, sizeof text, "clock %.4f %.4f", gVidMan.GetSessionClock(), wall);
                Say(text);
            }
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
    // A session run by the program carries the host's whole settings (its track among them).
    if (gSession)
        NetComm::BuildSessionSettings(settings);
    settings.SetGameName(NetComm::GetCommandLine().gameName);
    int port = 0;
    if (!NetComm::HostSession(settings, NetComm::GetCommandLine().password.c_str(), &port)) {
        Say("failed hosting");
        return 1;
    }
    gGame.SetSessionType(sessionType);
    Say("port " + std::to_string(port));
    if (gSession)
        RunSessionFrames();
    NetComm::SynchronizeWithServer();
    RunNetworkFrames();
}

int Join(int argc, char** argv)
{
    gPlayerFile[pf::NetJoinTimeout].Set(static_cast<float>(std::atof(argv[2])));
    NetComm::ParseCommandLine(Switches(argc, argv, 3).c_str());
    NetComm::CreateTransport();
    Say("join-start");
    const bool joined = NetComm::Join();
    if (joined && gSession) {
        Say("joined " + std::to_string(NetCommImpl::GetJoinAttempts()));
        RunSessionFrames();
    }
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
    std::vector<char*> arguments(argv, argv + argc);
    if (argc > 2 && std::strcmp(argv[1], "--session") == 0) {
        gSession = true;
        // The transport is made at the program's start, on the ports that follow.
        const int firstPort = std::atoi(argv[2]);
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(firstPort), static_cast<uint16_t>(firstPort + 16));
        arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
        if (arguments.size() > 2 && std::strcmp(arguments[1], "--opponents") == 0) {
            gOpponents = std::atoi(arguments[2]);
            arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
        }
        argc = static_cast<int>(arguments.size());
        argv = arguments.data();
        if (StartProgram("trace=2") != 0 || gGame.Enter() != 0) {
            Say("failed start");
            return 1;
        }
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: netpeer host <session type> <first port> <switches> | join <timeout> <switches>\n");
        return 2;
    }
    const char* userDir = std::getenv("VORANTE_USER_DIR");
    if (!gSession)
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
