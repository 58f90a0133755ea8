#pragma once
// A client connection and the project's online server in one test: the server runs
// in-process on a free loopback port and both sides are pumped until a condition holds
// or a bounded time passes.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Framework/BitBuffer.h"
#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "OnlineServer.h"
#include "Platform/Content/Identity.h"
#include "support/LoopbackSockets.h"
#include "support/TestFolder.h"

namespace online_test {

struct RecordingCallbacks : tarn::ClientConnectionCallbacks {
    std::vector<int> failed;
    int connected = 0;
    int lost = 0;
    int authenticating = 0;
    std::vector<int> authKinds;
    uint32_t denyReason = 0xFFFFFFFFu;
    std::string apiText;
    void OnConnectFailed(int reason) override { failed.push_back(reason); }
    void OnConnected() override { ++connected; }
    void OnConnectionLost() override { ++lost; }
    void OnAuthenticating() override { ++authenticating; }
    void OnAuthenticationFailed(int kind, const uint32_t* reason, const char* text) override
    {
        authKinds.push_back(kind);
        if (reason)
            denyReason = *reason;
        if (text)
            apiText = text;
    }
};

inline void RegisterSocketManager()
{
    tarn::ResourceManager::Instance().RegisterFactory(tarn::network::Win32SocketManager::kTypeName,
                                                      &tarn::network::CreateWin32SocketManager);
}

// Pumps the server and the connection (dt per step) until the condition holds.
inline bool Pump(onlineserver::OnlineServer& server, tarn::ClientConnection& connection,
                 const std::function<bool()>& condition, float dt = 0.0f)
{
    return testing_support::WaitFor([&] {
        server.Poll();
        connection.Update(dt);
        return condition();
    }, 5000);
}

inline std::string Address(const onlineserver::OnlineServer& server)
{
    return "127.0.0.1:" + std::to_string(server.GetPort());
}

// The bytes of a message as written.
inline std::vector<uint8_t> Bytes(tarn::MemoryOutBitBuffer& message)
{
    const auto* data = reinterpret_cast<const uint8_t*>(message.GetData());
    return std::vector<uint8_t>(data, data + message.GetSize());
}

// The protocol messages (after id 16) that the server received, in order.
inline std::vector<std::vector<uint8_t>> ProtocolMessages(const onlineserver::OnlineServer& server, bool* anyEncrypted = nullptr)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& packet : server.GetReceived()) {
        if (!packet.payload.empty() && packet.payload[0] == tarn::ClientConnection::kIdProtocolMessage) {
            out.emplace_back(packet.payload.begin() + 1, packet.payload.end());
            if (anyEncrypted && packet.encrypted)
                *anyEncrypted = true;
        }
    }
    return out;
}

// Options for a server whose tests look at what it received.
inline onlineserver::OnlineServerOptions RecordingOptions()
{
    onlineserver::OnlineServerOptions options;
    options.keepReceived = true;
    return options;
}

// A test with the project's server in a fresh folder of its own: SetUp fills the options,
// which a test may change before StartServer; the client's identity has a folder beside it.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterSocketManager();
        folder = testing_support::FreshTestFolder();
        options.userFolder = (folder / "server").string();
    }
    void TearDown() override
    {
        server.reset();
        plat::content::ResetIdentity();
    }
    void StartServer()
    {
        server = std::make_unique<onlineserver::OnlineServer>(options);
        ASSERT_TRUE(server->Start(0));
        plat::content::SetIdentityUserFolder((folder / "client").string());
    }

    std::filesystem::path folder;
    onlineserver::OnlineServerOptions options = RecordingOptions();
    std::unique_ptr<onlineserver::OnlineServer> server;
};

} // namespace online_test
