#pragma once
// The session manager over real connections on the loopback address: the manager's own
// connection hosts or joins, and the other players are connections that the test drives,
// each publishing its player record and sending records in the wire form (the 12-byte
// header and the payload).
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "Framework/Trace.h"
#include "Net/NetOutQueue.h"
#include "Net/WinsockConnection.h"
#include "Platform/Net/Socket.h"
#include "support/LoopbackSockets.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using P = NetPlayerInfo;
using testing_support::WaitFor;

constexpr int kRangeSpan = 16;

// A player's machine: a connection of its own that joins the session or hosts it.
// What a peer's transport reported of the nodes at its last enumeration.
struct NodeReports final : VirIvevuv::Response {
    std::map<int32_t, std::vector<uint8_t>> data;
    void OnNodeInfo(int, int32_t nodeId, int32_t, int32_t, const uint8_t* bytes, int length) override
    {
        data[nodeId].assign(bytes, bytes + std::max(length, 0));
    }
};

struct Peer {
    NodeReports response;
    VirIvevuv::Connection* connection = nullptr;
    ~Peer()
    {
        if (connection)
            VirIvevuv::DestroyConnection(&connection);
    }
    int32_t Node() { return connection->GetLocalNodeId(); }

    // Publishes a record of the kind, slot and flags.
    void Publish(int32_t kind, uint8_t slot, uint8_t flags, uint8_t connectionType = 4)
    {
        P record;
        record.SetKind(kind);
        record.SetSlot(slot);
        record.SetFlags(flags);
        record.SetConnectionType(connectionType);
        record.SetViewedSlot(255);
        record.SetDriverName("Peer " + std::to_string(Node()));
        ASSERT_EQ(connection->SetLocalNodeData(record.Bytes(), P::kSize), VirIvevuv::kResultOk);
    }

    void SendRaw(const uint8_t* bytes, int length, bool guaranteed = true)
    {
        ASSERT_EQ(connection->Send(bytes, length, nullptr, guaranteed, 2, -1, true), VirIvevuv::kResultOk);
    }
    void SendRecord(const NetMessage& record)
    {
        SendRaw(record.Bytes(), static_cast<int>(NetMessage::kHeaderSize) + record.GetPayloadLength(),
                record.GetClass() == kClassGuaranteed);
    }

    // The next record that arrived, within the wait; false when none did.
    bool Next(NetMessage& out, int timeoutMs = testing_support::kNetWaitMs)
    {
        return WaitFor(
            [&] {
                int size = static_cast<int>(NetMessage::kSize);
                int32_t sender = -1;
                if (connection->Receive(out.Bytes(), &size, &sender) != VirIvevuv::kResultOk)
                    return false;
                out.SetSender(sender);
                return true;
            },
            timeoutMs);
    }
    // Whether nothing is waiting now.
    bool Empty()
    {
        uint8_t buffer[NetMessage::kSize];
        int size = sizeof buffer;
        return connection->Receive(buffer, &size, nullptr) == VirIvevuv::kResultNothingToReceive;
    }
};

// A record of the family, type and class with a payload of the length, filled with a byte.
NetMessage Record(int family, int type, int length, int slot, int messageClass, uint8_t fill = 0x5A)
{
    NetMessage record;
    EXPECT_TRUE(record.Init(family, type, length, slot, 1.5f, messageClass));
    std::memset(record.Payload(), fill, static_cast<size_t>(length));
    return record;
}

// A full car state at a position.
NetMessage CarState(int slot, const float position[3], float time)
{
    NetMessage record;
    EXPECT_TRUE(record.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, slot, time, kClassNormal));
    std::memcpy(record.Payload() + StateCodec::kPositionOffset, position, 12);
    return record;
}

std::vector<NetMessage> RingRecords()
{
    std::vector<NetMessage> records;
    MessagePool& ring = IncomingMessages();
    ring.Rewind();
    NetMessage record;
    while (ring.NextCopy(record))
        records.push_back(record);
    return records;
}

class NetCommTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gPlayerFile.SelectGameMode(kModeMultiplayer);
        NetComm::Reset();
        IncomingMessages().Clear();
        OutgoingMessages().Clear();
        base_ = testing_support::FindFreePortRange(kRangeSpan);
        ASSERT_GT(base_, 0);
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
        gVidMan.SetFrameTimeStep(1.0 / 60.0);
        gVidMan.SetInputTimeStep(1.0 / 60.0);
    }

    void TearDown() override
    {
        peers_.clear();
        NetComm::Reset();
        IncomingMessages().Clear();
        OutgoingMessages().Clear();
        ProgramTest::TearDown();
    }

    std::string ReadTrace() const
    {
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    VirIvevuv::Connection& Own() { return *NetCommImpl::GetConnection(); }

    void Identity(uint8_t* identity) { VirIvevuv::MakeSessionIdentity(identity, "VORANTE", "test", "1"); }

    // The manager hosts a session with its door open: mode 1 (a dedicated host) or 2.
    void HostOnNetComm(int32_t mode = kNetPlayerHost, const char* password = "")
    {
        NetComm::CreateTransport();
        ASSERT_TRUE(NetComm::IsTransportCreated());
        NetSessionSettings settings;
        settings.SetGameName("Loopback");
        settings.SetFlag(NetSessionSettings::kFlagDedicated, mode == kNetDedicatedHost);
        int udpPort = 0;
        ASSERT_TRUE(NetComm::HostSession(settings, password, &udpPort));
        ASSERT_EQ(NetComm::GetRawMode(), mode);
        Own().SetAcceptingJoins(true);
        hostPort_ = udpPort;
    }

    // The manager joins a host at the port.
    void JoinOnNetComm(int port, const char* password = "")
    {
        NetComm::CreateTransport();
        ASSERT_TRUE(NetComm::JoinByAddress(("127.0.0.1:" + std::to_string(port)).c_str(), password));
    }

    Peer& NewPeer()
    {
        peers_.push_back(std::make_unique<Peer>());
        Peer& peer = *peers_.back();
        VirIvevuv::ConnectionSettings settings;
        settings.response = &peer.response;
        settings.firstPort = static_cast<uint16_t>(base_);
        settings.lastPort = static_cast<uint16_t>(base_ + kRangeSpan);
        std::snprintf(settings.applicationId, sizeof settings.applicationId, "VORANTE");
        EXPECT_TRUE(VirIvevuv::CreateConnection(settings, &peer.connection));
        return peer;
    }

    // A peer that joined the session the manager hosts, its record published.
    Peer& JoinPeer(int32_t kind, uint8_t slot, uint8_t flags, uint8_t connectionType = 4)
    {
        Peer& peer = NewPeer();
        const std::string address = "127.0.0.1:" + std::to_string(hostPort_);
        EXPECT_EQ(peer.connection->JoinSession(address.c_str(), ""), VirIvevuv::kResultOk);
        EXPECT_TRUE(WaitFor([&] { return peer.connection->GetState() == VirIvevuv::kStateJoined; }));
        peer.Publish(kind, slot, flags, connectionType);
        return peer;
    }

    // Until the manager's table holds every node's record as published.
    void RefreshUntilKnown(const std::vector<Peer*>& peers)
    {
        ASSERT_TRUE(WaitFor([&] {
            NetCommImpl::RefreshPlayerList(true);
            for (Peer* peer : peers) {
                const P* record = NetCommImpl::FindPlayerRecord(peer->Node());
                if (!record || record->GetDriverName() != "Peer " + std::to_string(peer->Node()))
                    return false;
            }
            return true;
        }));
    }

    // Receives until the ring holds a record that the condition accepts.
    bool ReceiveUntil(const std::function<bool(const NetMessage&)>& accept)
    {
        return WaitFor([&] {
            NetComm::Receive();
            for (const NetMessage& record : RingRecords())
                if (accept(record))
                    return true;
            return false;
        });
    }

    // The host learns a client's datagram address from the client's first datagram: each
    // peer sends the state of its car (the host slot table must name it) until the host
    // took one from each. The ring and what was relayed are emptied afterwards.
    void ExchangeFirstDatagrams(const std::vector<std::pair<Peer*, int>>& peersAndSlots)
    {
        const float at[3] = {0, 0, 0};
        std::set<int32_t> heard;
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& [peer, slot] : peersAndSlots) {
                if (heard.count(peer->Node()) == 0) {
                    peer->SendRecord(CarState(slot, at, 0.0f));
                    peer->connection->Wake(0);
                }
            }
            NetComm::Receive();
            for (const NetMessage& record : RingRecords())
                heard.insert(record.GetSender());
            IncomingMessages().Clear();
            return heard.size() == peersAndSlots.size();
        }));
        NetComm::Flush();
        OutgoingMessages().Clear();
        for (const auto& [peer, slot] : peersAndSlots) {
            NetMessage stale;
            while (peer->Next(stale, 100)) {
            }
        }
    }

    int base_ = -1;
    int hostPort_ = 0;
    std::vector<std::unique_ptr<Peer>> peers_;
};

} // namespace
