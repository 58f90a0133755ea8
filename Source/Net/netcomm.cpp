#include "Net/netcomm.h"

#include <cstring>

#include "Framework/Trace.h"

namespace tarn {

namespace {
struct NetState {
    int32_t mode = kNetOff;
    bool serverNode = false;
    bool dedicatedSession = false;
    bool connectionLost = false;
    bool arcade = false;
};
NetState gNet;
}

void NetComm::ParseCommandLine(const char* commandLine)
{
    if (!commandLine)
        return;
    // The network switches begin with a plus sign; the session itself is not built yet,
    // so they are only noted.
    if (std::strstr(commandLine, "+dedicated"))
        TRACE(1, "Dedicated server mode is not available in this build");
}

void NetComm::CreateTransport()
{
    TRACE(2, "Entered NetComm::CreateTransport()");
}

int32_t NetComm::GetMode() { return gNet.mode; }
void NetComm::SetMode(int32_t mode)
{
    gNet.mode = mode;
    gNet.serverNode = mode == kNetDedicatedHost;
    gNet.dedicatedSession = mode == kNetDedicatedHost;
}
bool NetComm::IsNetworked() { return gNet.mode != kNetOff; }
bool NetComm::IsHost() { return gNet.mode == kNetDedicatedHost || gNet.mode == kNetPlayerHost; }
bool NetComm::IsServerNode() { return gNet.serverNode; }
bool NetComm::IsDedicatedSession() { return gNet.dedicatedSession; }
bool NetComm::GetArcadeFlag() { return gNet.arcade; }

void NetComm::ReceiveStep() {}

bool NetComm::Update()
{
    if (gNet.connectionLost) {
        gNet.connectionLost = false;
        return false;
    }
    return true;
}

void NetComm::ExchangeState() {}
void NetComm::ResetSessionFlags() {}
void NetComm::StartSession() { TRACE(2, "Entered NetComm::StartSession()"); }
void NetComm::SynchronizeWithServer() {}
void NetComm::EndSession() { TRACE(2, "Entered NetComm::EndSession()"); }
void NetComm::Exit() { TRACE(2, "Entered NetComm::Exit()"); }
void NetComm::SendSlotOrder() {}
void NetComm::RequestSlotOrder() {}
const char* NetComm::GetSessionPlayerName() { return ""; }

bool NetComm::SetOwnPlayerInfo(uint8_t* info500)
{
    if (!info500 || !IsNetworked())
        return false;
    std::memset(info500, 0, 500);
    return true;
}

void NetComm::NotifyConnectionLost() { gNet.connectionLost = true; }
void NetComm::Reset() { gNet = NetState{}; }

NetAdminServer& NetAdminServer::Instance()
{
    static NetAdminServer instance;
    return instance;
}

bool NetAdminServer::OpenListener()
{
    TRACE(2, "Entered NetAdminServer::OpenListener()");
    return false;
}

bool NetAdminServer::AddCommand(const char* name, const char* help, CommandHandler handler, void* context)
{
    if (!name || commandCount_ >= kMaxCommands)
        return false;
    commands_[commandCount_++] = Command{name, help ? help : "", handler, context};
    return true;
}

const char* NetAdminServer::GetCommandName(int index) const
{
    return index >= 0 && index < commandCount_ ? commands_[index].name : nullptr;
}

void NetAdminServer::Broadcast(const char*) {}
void NetAdminServer::Update(double) {}
void NetAdminServer::Reset() { commandCount_ = 0; }

DedicatedServer& DedicatedServer::Instance()
{
    static DedicatedServer instance;
    return instance;
}

bool DedicatedServer::LoadSettings()
{
    TRACE(2, "Entered DedicatedServer::LoadSettings()");
    return false;
}

} // namespace tarn
