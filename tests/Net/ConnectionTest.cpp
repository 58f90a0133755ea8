// Connections over real sockets on the loopback address: creation, hosting, the join
// handshake and its refusals, the node table, sending and receiving, and peers that
// send what they should not.
#include "Net/WinsockConnection.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "Net/NetCommImpl.h"
#include "Platform/System/System.h"
#include "support/LoopbackSockets.h"

using namespace VirIvevuv;
namespace net = plat::net;
using testing_support::kLoopback;
using testing_support::PortFree;
using testing_support::ScopedSocket;
using testing_support::WaitFor;

namespace {

// Settings uses this as the distance from firstPort to lastPort, and the fixture asks for a free
// range of this size. Holding the datagram ports base_ to base_ + 15 is enough to make HostSession
// give up, so the hosting test depends on this figure matching the span in Settings.
constexpr int kRangeSpan = 16;

// Records every callback, in order, under its own lock (callbacks come from the
// connection's network thread).
class RecordingResponse : public Response {
public:
    void OnAttach() override { Add("attach"); }
    void OnDetach() override { Add("detach"); }
    void OnJoinResult(bool accepted, const char* text) override
    {
        Add(std::string("join ") + (accepted ? "true " : "false ") + text);
    }
    void OnSystemMessage(const char* text, int level) override { Add("message " + std::to_string(level) + " " + text); }
    void OnJoinRequest(int reserved) override { Add("request " + std::to_string(reserved)); }
    void OnSessionDescriptionChanged(SessionDescription*) override { Add("description"); }
    // Four numbers go into the record in the order index, id, kind, isLocal. The data bytes and
    // their length are left out, so tests that care about node data read the node table instead.
    void OnNodeInfo(int index, int32_t nodeId, int32_t kind, int32_t isLocal, const uint8_t*, int) override
    {
        Add("node " + std::to_string(index) + " " + std::to_string(nodeId) + " " + std::to_string(kind) + " " +
            std::to_string(isLocal));
    }
    bool CanAcceptJoin() override { return canAccept; }
    // A fixed answer that the clock-sync test can recognise on the other side: time 100.0 and the
    // three bytes "abc". Changing either means changing the bounds and the memcmp in that test.
    bool GetClockSyncReply(int32_t, double* time, uint8_t* data, int* length) override
    {
        *time = 100.0;
        std::memcpy(data, "abc", 3);
        *length = 3;
        return true;
    }
    // The measured latency differs from run to run, so it is reduced to "ok" for 0 up to but not
    // including 1, and "bad" otherwise. A NaN fails both comparisons and is recorded as "bad" too.
    void OnSessionFound(int previousCount, const char* addressText, SessionDescription* description) override
    {
        Add("found " + std::to_string(previousCount) + " " + addressText + " " + description->name + " " +
            (description->latency >= 0.0f && description->latency < 1.0f ? "ok" : "bad"));
    }

    // Returns a copy made under the lock, so a caller can walk the list while the network thread
    // goes on appending to the original.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int IndexOf(const std::string& prefix)
    {
        const std::vector<std::string> calls = Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            // With a start position of 0, rfind can match at the very beginning and nowhere else,
            // which makes this a starts-with test. The first match wins, so the index can be
            // compared with another one to check the order of two callbacks.
            if (calls[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }
    bool Has(const std::string& prefix) { return IndexOf(prefix) >= 0; }

    // Written by the test's thread while the connection's thread may be reading it through
    // CanAcceptJoin, hence atomic rather than a plain bool under mutex_.
    std::atomic<bool> canAccept{true};

private:
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    // Guards calls_. Add and Calls are the two places that take it, and IndexOf goes through
    // Calls, so the lock is never taken twice by one thread.
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Host and joiners in a test are given the same port range. They can share it because a host takes
// the first free ports and the tests read the result back rather than assume a port for the
// joiner.
ConnectionSettings Settings(Response* response, int base)
{
    ConnectionSettings settings;
    settings.response = response;
    settings.firstPort = static_cast<uint16_t>(base);
    settings.lastPort = static_cast<uint16_t>(base + kRangeSpan);
    std::snprintf(settings.applicationId, sizeof(settings.applicationId), "VORANTE 1.0");
    return settings;
}

// One end of a connection together with its recorder. The destructor body runs before the members
// are destroyed, so the connection is gone, its OnDetach delivered, while response still exists.
struct Peer {
    RecordingResponse response;
    Connection* connection = nullptr;
    ~Peer()
    {
        // The pointer stays null when a test never got as far as creating the connection, and then
        // there is nothing to destroy.
        if (connection)
            DestroyConnection(&connection);
    }
    // An unchecked downcast to reach the calls that the public Connection does not offer, such as
    // GetCounts, AddClockOffset and CheckInvariants. The connection must have been created first,
    // since the pointer is dereferenced here.
    WinsockConnection* Impl() { return static_cast<WinsockConnection*>(connection->GetImpl()); }
};

// Fixture for tests with real connections in one process. SetUp picks the port range, Create makes
// a connection on it, Host turns one into a session at base_, and Join brings another one in and
// reports the outcome. A test normally calls Host, then SetAcceptingJoins, then Join.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The range is looked up anew for each test. A fatal assertion in SetUp makes GoogleTest
        // skip the test body, so the tests can rely on base_ being a real port.
        base_ = testing_support::FindFreePortRange(kRangeSpan);
        ASSERT_GT(base_, 0);
    }

    // A fatal assertion leaves this helper and not the test that called it. Version 1 is the
    // highest version that the creation test finds accepted.
    void Create(Peer& peer, int version = 1)
    {
        ConnectionSettings settings = Settings(&peer.response, base_);
        settings.version = version;
        ASSERT_TRUE(CreateConnection(settings, &peer.connection));
    }

    // Hosts at the first port of the range and insists on getting it, so one such host can exist
    // at a time: a second in the same test would land on a later port and fail the check below.
    // Joins stay closed until the test calls SetAcceptingJoins.
    void Host(Peer& host, const char* password = "")
    {
        Create(host);
        WSSessDesc description;
        std::snprintf(description.name, sizeof(description.name), "Test race");
        description.maxPlayers = 8;
        int udpPort = 0;
        uint8_t identity[kSessionIdentityBytes];
        // The session query tests build their identity from the same three strings; the query has
        // to name the session the way it was hosted here.
        MakeSessionIdentity(identity, "VNX", "tag1", "1.0");
        ASSERT_EQ(host.connection->HostSession(identity, &description, password, &udpPort), kResultOk);
        EXPECT_EQ(udpPort, base_);
    }

    // Names the datagram port, where a join begins. The stream port, base_ + 1 in these tests, is
    // something the host tells the joiner in its answer.
    std::string HostAddress() const { return "127.0.0.1:" + std::to_string(base_); }

    // Joins and waits for the answer; the join-result code (0 once joined).
    int Join(Peer& joiner, const char* password = "")
    {
        // A test that needs special settings or a text provider creates the connection beforehand,
        // and this step then leaves it alone.
        if (!joiner.connection)
            Create(joiner);
        if (joiner.connection->JoinSession(HostAddress().c_str(), password) != kResultOk)
            return -1;
        char message[kJoinMessageBytes];
        int code = 0;
        WaitFor([&] {
            if (joiner.connection->GetState() == kStateJoined)
                return true;
            // A result is handed out once: a further call gives kJoinNoResult and an empty text.
            // Code and message therefore have to be kept from the same call, and the loop stops at
            // the first code that is not zero.
            code = joiner.connection->GetJoinResult(message);
            lastMessage_ = message;
            return code != 0;
        });
        // Zero means that no refusal was read, so tests that depend on the joined state also check
        // GetState or the node table. The -1 above is for a JoinSession that did not even start.
        return code;
    }

    int base_ = -1;
    std::string lastMessage_;
};

TEST_F(ConnectionTest, CreationChecksSettingsAndRegistersOnlyWhatStarted)
{
    RecordingResponse response;
    // Versions 0 and 1 are accepted and 2 is turned down, which puts the boundary between the last
    // two values.
    for (const int version : {0, 1, 2}) {
        ConnectionSettings settings = Settings(&response, base_);
        settings.version = version;
        // Starts from a pointer that is neither null nor valid. If it is null after a failed
        // creation, CreateConnection must have written that itself; starting from null would prove
        // nothing.
        Connection* connection = reinterpret_cast<Connection*>(1);
        EXPECT_EQ(CreateConnection(settings, &connection), version <= 1) << version;
        if (version <= 1) {
            EXPECT_TRUE(DestroyConnection(&connection));
            EXPECT_EQ(connection, nullptr);
        } else {
            EXPECT_EQ(connection, nullptr);
        }
    }
    // Two pairs for three attempts: the response given with version 2 was never attached, so it
    // was not detached either.
    EXPECT_EQ(response.Calls(), (std::vector<std::string>{"attach", "detach", "attach", "detach"}));

    // An object that did not come from CreateConnection is not in the list of connections, so
    // DestroyConnection answers false and leaves it to its owner, here the stack.
    Connection stranger(nullptr);
    Connection* pointer = &stranger;
    EXPECT_FALSE(DestroyConnection(&pointer));

    // This switch is global to the process. It has to be turned off again below, or the creations
    // that follow would fail as well.
    net::SetStartupFailsForTest(true);
    Connection* failed = nullptr;
    EXPECT_FALSE(CreateConnection(Settings(&response, base_), &failed));
    EXPECT_EQ(failed, nullptr);
    net::SetStartupFailsForTest(false);

    // What is left in the list is shut down by the list's own clean-up.
    Connection* left = nullptr;
    ASSERT_TRUE(CreateConnection(Settings(&response, base_), &left));
    DestroyAllConnections();
    // The variable still holds the old address after the clean-up. DestroyConnection no longer
    // finds it registered and returns false, which also means that nothing is destroyed twice.
    EXPECT_FALSE(DestroyConnection(&left));
}

// Three situations, each in its own block so that its sockets are closed before the next one
// starts: a free range, a range whose first datagram port is taken, and a range with the datagram
// ports held.
TEST_F(ConnectionTest, HostingTakesItsPortsFromTheRange)
{
    {
        Peer host;
        Host(host);
        EXPECT_EQ(host.connection->GetState(), kStateHosting);
        // The datagram socket sits on the first port and the listening stream socket on the one
        // after it. The raw clients further down count on this and connect to base_ + 1.
        EXPECT_FALSE(PortFree(net::SocketKind::Datagram, base_));
        EXPECT_FALSE(PortFree(net::SocketKind::Stream, base_ + 1));
        ASSERT_EQ(host.connection->GetNodeCount(), 1);
        const Node* own = host.connection->GetNodeAt(0);
        EXPECT_EQ(own->kind, kNodeHost);
        EXPECT_EQ(own->nodeId, 1);
        EXPECT_EQ(host.connection->GetLocalNodeId(), 1);
        // Alone, the host sends no table, yet its own record stands in its table at once.
        const uint8_t data[3] = {'o', 'w', 'n'};
        ASSERT_EQ(host.connection->SetLocalNodeData(data, sizeof data), kResultOk);
        // Read straight after the call with no waiting: own points at the record in the table, and
        // the host's data must have been put there before SetLocalNodeData returned.
        EXPECT_EQ(own->data, std::vector<uint8_t>(data, data + 3));
        WSSessDesc description;
        host.connection->GetSessionDescription(&description);
        EXPECT_EQ(description.openFlag, 1);
        EXPECT_EQ(description.hostFlag, 1);
        EXPECT_STREQ(description.name, "Test race");

        // Table positions are 8 bits wide.
        for (int i = 0; i < 44; ++i)
            host.connection->AddLocalNode(nullptr);
        EXPECT_EQ(host.connection->CountNodes(kNodeLocalExtra), 44);
        host.connection->LockNodes();
        // The host's own node and the 44 extra ones fill positions 0 to 44. Position 300 is cut to
        // 8 bits, 300 - 256 = 44, and so finds the last node, while 45 is unchanged by the cut and
        // lies one past the end.
        ASSERT_NE(host.connection->GetNodeAt(300), nullptr);
        EXPECT_EQ(host.connection->GetNodeAt(300)->index, 44);
        EXPECT_EQ(host.connection->GetNodeAt(45), nullptr);
        host.connection->UnlockNodes();
    }
    {
        ScopedSocket holder(net::OpenSocket(net::SocketKind::Datagram));
        // Address 0 binds the port on all local addresses, so the host cannot take base_ for
        // datagrams. It moves on by two, to base_ + 2, while its stream socket still takes base_ +
        // 1.
        ASSERT_TRUE(net::Bind(holder.Get(), net::Endpoint{0, static_cast<uint16_t>(base_)}));
        Peer host;
        Create(host);
        WSSessDesc description;
        int udpPort = 0;
        EXPECT_EQ(host.connection->HostSession(nullptr, &description, "", &udpPort), kResultOk);
        EXPECT_EQ(udpPort, base_ + 2);
        EXPECT_FALSE(PortFree(net::SocketKind::Stream, base_ + 1));
    }
    {
        std::vector<std::unique_ptr<ScopedSocket>> holders;
        for (int port = base_; port < base_ + kRangeSpan; ++port) {
            holders.push_back(std::make_unique<ScopedSocket>(net::OpenSocket(net::SocketKind::Datagram)));
            // The result is not checked, because a port that is already in use by somebody else
            // serves the purpose just as well: the host cannot have it.
            net::Bind(holders.back()->Get(), net::Endpoint{0, static_cast<uint16_t>(port)});
        }
        Peer host;
        Create(host);
        WSSessDesc description;
        int udpPort = 0;
        EXPECT_EQ(host.connection->HostSession(nullptr, &description, "", &udpPort), kResultNoSockets);
        // udpPort was set to 0 before the call, so a value below zero shows that the failure path
        // wrote it. The state must be back at idle, not stuck halfway to hosting.
        EXPECT_LT(udpPort, 0);
        EXPECT_EQ(host.connection->GetState(), kStateIdle);
    }
}

// The full path of a good join with a password: the answer, the order of the joiner's callbacks,
// then the table on both sides. The host takes node id 1 and the first joiner gets 2.
TEST_F(ConnectionTest, JoinRunsTheHandshakeAndFillsBothTables)
{
    Peer host;
    Host(host, "secret");
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner, "secret"), 0) << lastMessage_;
    EXPECT_EQ(joiner.connection->GetState(), kStateJoined);
    EXPECT_EQ(joiner.connection->GetLocalNodeId(), 2);

    // The two positions are compared because the order matters: an application that is told it has
    // joined should find the session description already delivered.
    const int description = joiner.response.IndexOf("description");
    const int joined = joiner.response.IndexOf("join true 127.0.0.1");
    EXPECT_GE(description, 0);
    EXPECT_GT(joined, description);
    EXPECT_TRUE(host.response.Has("request 0"));

    // Being joined does not mean that the node records have arrived; they are frames of their own
    // and may come after the acceptance. Without this wait the loop below could find an empty
    // table.
    ASSERT_TRUE(WaitFor([&] { return joiner.connection->GetNodeCount() == 2; }));
    // The network thread can change the table at any moment. The pointers from GetNodeAt are used
    // under this lock, and it is released before anything that waits.
    joiner.connection->LockNodes();
    int locals = 0;
    for (int i = 0; i < 2; ++i) {
        const Node* node = joiner.connection->GetNodeAt(i);
        locals += node->isLocal;
        if (node->kind == kNodeHost) {
            // On the joiner's side the host's node is tied to the stream that leads to it. The
            // cast is needed since the stream belongs to WSNode and not to the general Node.
            EXPECT_NE(static_cast<const WSNode*>(node)->stream, nullptr);
        } else {
            EXPECT_EQ(node->nodeId, 2);
            EXPECT_EQ(node->isLocal, 1);
        }
    }
    joiner.connection->UnlockNodes();
    EXPECT_EQ(locals, 1);
    EXPECT_EQ(host.connection->CountNodes(kNodeJoined), 1);
    EXPECT_EQ(host.connection->GetNodeAddress(2), kLoopback);

    host.response.Calls();
    host.connection->EnumerateNodes();
    // The figures are index, id, kind and isLocal as OnNodeInfo records them. The host is first
    // with id 1 and local 1; the joiner follows with id 2 and local 0. No wait is needed, since
    // EnumerateNodes makes the callbacks before it returns.
    EXPECT_TRUE(host.response.Has("node 0 1 2 1"));
    EXPECT_TRUE(host.response.Has("node 1 2 1 0"));
    // Position 300 becomes 44 after the cut to 8 bits, and this table has two entries, so the
    // result is null.
    EXPECT_EQ(host.connection->GetNodeAt(300), nullptr);
    EXPECT_TRUE(host.Impl()->CheckInvariants());
}

TEST_F(ConnectionTest, MarkerFileStartsNodeIdsAt20000)
{
    // The port in the name keeps apart test processes that run at the same time, since each one
    // holds a different range.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("nodeid-" + std::to_string(base_));
    std::filesystem::create_directories(folder);
    const std::string program = (folder / "program").string();
    std::ofstream(program + ".NODEID") << "";
    // Has to come before the host is created and starts numbering. The marker's name is the
    // program path with ".NODEID" added, so the file written above belongs to this very path.
    plat::SetProgramPathForTest(program);
    {
        Peer host;
        Host(host);
        host.connection->SetAcceptingJoins(true);
        Peer joiner;
        ASSERT_EQ(Join(joiner), 0);
        // The host takes the first id of the raised range and the joiner the next one, just as 1
        // and 2 are given out without the marker.
        EXPECT_EQ(host.connection->GetLocalNodeId(), 20000);
        EXPECT_EQ(joiner.connection->GetLocalNodeId(), 20001);
    }
    plat::SetProgramPathForTest("");
    std::filesystem::remove_all(folder);
}

// Each row sets up a host and a joiner and gives the code and text that the joiner must see. It
// also checks that the result can be fetched one time, that the joiner returns to idle, and that
// the refusal leaves no node in the host's table.
TEST_F(ConnectionTest, RefusalsGiveTheirCodeOnce)
{
    struct Case {
        const char* name;
        const char* hostPassword;
        const char* joinPassword;
        bool accepting;
        bool canAccept;
        const char* applicationId;
        int code;
        const char* message;
    };
    // The host's application id is "VORANTE 1.0" throughout. A joiner with "VORANTE 1.0 beta" gets
    // in, so a joiner's id may go on after the host's text, while "OTHER 2.0" is refused and is
    // told the host's id as the message.
    const Case cases[] = {
        {"wrong password", "secret", "guess", true, true, "VORANTE 1.0", kJoinRefusedPassword, ""},
        {"no password", "secret", "", true, true, "VORANTE 1.0", kJoinRefusedPassword, ""},
        {"not accepting", "", "", false, true, "VORANTE 1.0", kJoinRefusedNotAccepting, ""},
        {"application refuses", "", "", true, false, "VORANTE 1.0", kJoinRefusedFull, ""},
        {"other application", "", "", true, true, "OTHER 2.0", kJoinRefusedWithMessage, "VORANTE 1.0"},
        {"longer id matches", "", "", true, true, "VORANTE 1.0 beta", kJoinNoResult, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer host;
        // A new host can take the same port in each round because the Peer of the round before was
        // destroyed at the end of the loop body. Host checks that it did get base_.
        Host(host, c.hostPassword);
        host.connection->SetAcceptingJoins(c.accepting);
        host.response.canAccept = c.canAccept;
        Peer joiner;
        // The connection is created here and not by Join, because the application id is part of
        // the settings and differs between the rows.
        ConnectionSettings settings = Settings(&joiner.response, base_);
        std::snprintf(settings.applicationId, sizeof(settings.applicationId), "%s", c.applicationId);
        ASSERT_TRUE(CreateConnection(settings, &joiner.connection));
        EXPECT_EQ(Join(joiner, c.joinPassword), c.code);
        if (c.code == kJoinNoResult) {
            EXPECT_EQ(joiner.connection->GetState(), kStateJoined);
            continue;
        }
        EXPECT_EQ(lastMessage_, c.message);
        char message[kJoinMessageBytes];
        // Join already took the result. A second call must report nothing and also clear the text,
        // or an application that polls would show the same refusal again.
        EXPECT_EQ(joiner.connection->GetJoinResult(message), kJoinNoResult);
        EXPECT_STREQ(message, "");
        // The result can be read before the connection has finished closing down, so the idle
        // state is waited for and not checked at once.
        EXPECT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateIdle; }));
        EXPECT_EQ(host.connection->GetNodeCount(), 1);
    }
}

// The check runs on the host with the text that the joiner's provider filled in. Returning false
// refuses the join, and whatever the check wrote into message travels back to the joiner.
TEST_F(ConnectionTest, JoinTextCheckRefusesWithItsMessage)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    host.connection->SetJoinTextCheck([](const std::string& text, std::string& message) {
        message = "banned " + text;
        return false;
    });
    Peer joiner;
    Create(joiner);
    // Must be set before Join, which is why the connection is created by hand above. The text
    // "Ann" comes back inside the host's message, which proves that it made the whole round trip.
    joiner.connection->SetJoinTextProvider([](std::string& text) { text = "Ann"; });
    EXPECT_EQ(Join(joiner), kJoinRefusedWithMessage);
    EXPECT_EQ(lastMessage_, "banned Ann");

    // An empty join text skips the check.
    Peer second;
    EXPECT_EQ(Join(second), kJoinNoResult);
}

// Reliable packets between a host and one joiner: order and sender for fifty of them, then the odd
// sizes at the receiving end, then the sizes that Send itself turns down.
TEST_F(ConnectionTest, PacketsArriveInOrderWithTheirSender)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner), 0);

    uint8_t buffer[852];
    int size = sizeof(buffer);
    int32_t sender = -7;
    EXPECT_EQ(host.connection->Receive(buffer, &size, &sender), kResultNothingToReceive);

    for (uint8_t i = 0; i < 50; ++i) {
        // The first byte is the packet's number. The loop after the wait compares it with the
        // position at which the packet was received, so a swapped or missing packet shows.
        const uint8_t payload[3] = {i, static_cast<uint8_t>(i * 3), 7};
        ASSERT_EQ(joiner.connection->Send(payload, sizeof(payload), nullptr, true, 2, 1000 + i, false), kResultOk);
    }
    std::vector<int> got;
    ASSERT_TRUE(WaitFor([&] {
        // Receive uses size both ways: the room in the buffer going in, the length of the packet
        // coming out. Without the reset the second packet would meet a buffer that claims to be 3
        // bytes long.
        size = sizeof(buffer);
        if (host.connection->Receive(buffer, &size, &sender) == kResultOk) {
            EXPECT_EQ(size, 3);
            EXPECT_EQ(sender, 2);
            got.push_back(buffer[0]);
        }
        return got.size() == 50;
    }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)], i);

    // A buffer one byte short consumes the packet; an empty payload reads as 1.
    const uint8_t four[4] = {1, 2, 3, 4};
    host.connection->Send(four, 4, nullptr, true, 0, 0, false);
    host.connection->Send(nullptr, 0, nullptr, true, 0, 0, false);
    std::vector<int> results;
    ASSERT_TRUE(WaitFor([&] {
        // Room for 3 bytes against a packet of 4. The packet is dropped rather than kept for a
        // larger buffer, size is set to 0, and the next call already sees the empty packet behind
        // it.
        size = 3;
        const int result = joiner.connection->Receive(buffer, &size, &sender);
        if (result != kResultNothingToReceive) {
            results.push_back(result);
            if (result == kResultBufferTooSmall) {
                EXPECT_EQ(size, 0);
            }
        }
        return results.size() == 2;
    }));
    EXPECT_EQ(results, (std::vector<int>{kResultBufferTooSmall, kResultFailed}));
    size = sizeof(buffer);
    // Both packets are gone, including the one that did not fit, so a caller with too small a
    // buffer does not get stuck on the same packet.
    EXPECT_EQ(joiner.connection->Receive(buffer, &size, &sender), kResultNothingToReceive);

    // Payloads that no receiver could take are refused at once.
    std::vector<uint8_t> big(2041, 1);
    // The sizes differ by route: 2041 bytes are too many for a stream packet, 1533 for a datagram
    // and 761 for node data. In all three cases the caller learns it from the return value.
    EXPECT_EQ(host.connection->Send(big.data(), 2041, nullptr, true, 0, 0, false), kResultFailed);
    EXPECT_EQ(host.connection->Send(big.data(), 1533, nullptr, false, 0, 0, true), kResultFailed);
    EXPECT_EQ(host.connection->SetLocalNodeData(big.data(), 761), kResultFailed);
}

// The fourth argument of Send is false here, which sends the packets as datagrams. Twenty payloads
// of 10 bytes take 10 + 6 bytes each in a bundle, 320 in all, which is below the limit of 472.
TEST_F(ConnectionTest, SmallDatagramsTravelInBundles)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner), 0);
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));

    // The host learns the joiner's datagram address through the address update.
    for (int i = 0; i < 20; ++i) {
        const uint8_t payload[10] = {static_cast<uint8_t>(i)};
        ASSERT_EQ(joiner.connection->Send(payload, sizeof(payload), nullptr, false, 1, i, false), kResultOk);
    }
    // The packets may still be collecting in a bundle that has not reached its limit. Wake(0)
    // sends whatever has been collected, however little it is.
    joiner.connection->Wake(0);
    std::vector<int> got;
    uint8_t buffer[852];
    ASSERT_TRUE(WaitFor([&] {
        int size = sizeof(buffer);
        int32_t sender = -1;
        if (host.connection->Receive(buffer, &size, &sender) == kResultOk) {
            EXPECT_EQ(sender, 2);
            got.push_back(buffer[0]);
        }
        return got.size() == 20;
    }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)], i);
}

// Follows the host's outgoing queue step by step while its thread is suspended, then lets the
// thread go and checks which packets came out at the two joiners.
TEST_F(ConnectionTest, BundlesKeepToTheirLimitAndWakeSendsTheFullOnes)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer first, second;
    ASSERT_EQ(Join(first), 0);
    ASSERT_EQ(Join(second), 0);
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 2; }));
    // With the thread held, every bundle that goes out waits in the outgoing queue.
    host.connection->SuspendThread();
    // The queue may already hold something when the thread stops, so the steps below look at the
    // difference from this figure.
    const int before = host.Impl()->GetCounts().outgoing;
    const auto queued = [&] { return host.Impl()->GetCounts().outgoing - before; };
    // One list for each receiver, node 2 and node 3, so that two bundles fill up side by side. The
    // lists must stay alive until the last Send that uses them.
    SendList* toFirst = host.connection->NewSendList();
    SendList* toSecond = host.connection->NewSendList();
    toFirst->Add(2);
    toSecond->Add(3);
    const std::vector<uint8_t> bytes(256, 0x5A);
    const auto send = [&](int length, SendList* to) {
        return host.connection->Send(bytes.data(), length, to, false, 1, 7, false);
    };

    // Two entries of 224 + 6 bytes hold 460; 460 + 10 + 6 exceeds the limit of 472.
    ASSERT_EQ(send(224, toFirst), kResultOk);
    ASSERT_EQ(send(224, toFirst), kResultOk);
    EXPECT_EQ(queued(), 0);
    // This packet does not fit any more, 460 + 16 = 476, so the full bundle goes to the queue and
    // the 10 bytes open a new one. That new bundle, 16 bytes long, stays behind during the steps
    // that follow.
    ASSERT_EQ(send(10, toFirst), kResultOk);
    EXPECT_EQ(queued(), 1);
    // Over 255 bytes a packet goes out on its own.
    ASSERT_EQ(send(256, toFirst), kResultOk);
    // One more in the queue and not two: the large packet went out directly and did not push the
    // 16-byte bundle for the same receiver out with it.
    EXPECT_EQ(queued(), 2);
    // Only the bundles that hold the least asked for go; the other keeps its 16 bytes.
    ASSERT_EQ(send(100, toSecond), kResultOk);
    // The second receiver's bundle holds 100 + 6 = 106 bytes and passes the mark of 50, while the
    // first receiver's 16 bytes do not. Wake(0) below then sends those as well.
    host.connection->Wake(50);
    EXPECT_EQ(queued(), 3);
    host.connection->Wake(0);
    EXPECT_EQ(queued(), 4);

    // The limit stops at the 1024 bytes a bundle holds: four entries of 256 fit.
    host.connection->SetBundleLimit(5000);
    // Each entry takes 250 + 6 = 256 bytes, and four of them make exactly 1024. The queue must not
    // grow here, which shows that a bundle may be filled to its last byte.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(send(250, toSecond), kResultOk);
    EXPECT_EQ(queued(), 4);
    // A fifth entry would bring the bundle to 1280 bytes. The full one goes to the queue, and this
    // packet starts the next.
    ASSERT_EQ(send(250, toSecond), kResultOk);
    EXPECT_EQ(queued(), 5);
    host.connection->FreeSendList(toFirst);
    host.connection->FreeSendList(toSecond);
    host.connection->ResumeThread();

    // Collects the sizes of the packets a peer has received until there are count of them, then
    // sorts them. Datagrams may overtake each other, so the comparison must not depend on their
    // order of arrival.
    const auto sizesAt = [](Peer& peer, size_t count) {
        std::vector<int> sizes;
        WaitFor([&] {
            uint8_t buffer[852];
            int size = sizeof(buffer);
            int32_t sender = -1;
            while (peer.connection->Receive(buffer, &size, &sender) == kResultOk) {
                EXPECT_EQ(sender, 1);
                sizes.push_back(size);
                size = sizeof(buffer);
            }
            return sizes.size() >= count;
        });
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    // The two of 224 from the first bundle, the 256 that went alone, and the 10 that Wake(0)
    // released.
    EXPECT_EQ(sizesAt(first, 4), (std::vector<int>{10, 224, 224, 256}));
    // Six packets were sent to this peer and five are expected: the 100, and the four of 250 in
    // the full bundle. The last one of 250 sits in the bundle it opened, and no Wake follows to
    // send it.
    EXPECT_EQ(sizesAt(second, 5), (std::vector<int>{100, 250, 250, 250, 250}));
}

// Data that one client sets for itself has to pass through the host to the other client. The same
// three peers then serve to check the removal of a node.
TEST_F(ConnectionTest, NodeDataReachesEveryTable)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer first, second;
    ASSERT_EQ(Join(first), 0);
    ASSERT_EQ(Join(second), 0);
    const uint8_t data[5] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(first.connection->SetLocalNodeData(data, sizeof(data)), kResultOk);
    // Looks for node 2, the first joiner, by its id and not by its position, since the tables of
    // different peers need not have the same order. The node pointers are used under the lock, and
    // the lock is released before WaitFor polls again.
    const auto hasData = [&](Peer& peer) {
        peer.connection->LockNodes();
        bool found = false;
        for (int i = 0; i < peer.connection->GetNodeCount(); ++i) {
            const Node* node = peer.connection->GetNodeAt(i);
            if (node->nodeId == 2 && node->data == std::vector<uint8_t>(data, data + 5))
                found = true;
        }
        peer.connection->UnlockNodes();
        return found;
    };
    EXPECT_TRUE(WaitFor([&] { return hasData(host); }));
    EXPECT_TRUE(WaitFor([&] { return hasData(second); }));
    EXPECT_EQ(host.connection->CountNodes(kNodeJoined), 2);

    // Removing a node tells the others; the removed client leaves.
    EXPECT_EQ(host.connection->RemoveNode(999), kResultFailed);
    EXPECT_EQ(host.connection->RemoveNode(2), kResultOk);
    // The second client's table goes from three nodes to two, the host and itself. The removed
    // client gets no such table; it falls back to idle instead.
    EXPECT_TRUE(WaitFor([&] { return second.connection->GetNodeCount() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return first.connection->GetState() == kStateIdle; }));
    EXPECT_TRUE(host.Impl()->CheckInvariants());
    EXPECT_TRUE(second.Impl()->CheckInvariants());
}

// LeaveSession has no effect while a join is under way: the state remains joining and is not set
// to idle.
TEST_F(ConnectionTest, LeavingWhileJoiningChangesNothing)
{
    Peer joiner;
    Create(joiner);
    // Nobody answers at this address.
    ASSERT_EQ(joiner.connection->JoinSession(HostAddress().c_str(), ""), kResultOk);
    EXPECT_EQ(joiner.connection->GetState(), kStateJoining);
    joiner.connection->LeaveSession();
    EXPECT_EQ(joiner.connection->GetState(), kStateJoining);
}

// PingMs is static and works on its two arguments alone, so this test needs no sockets and no
// fixture.
TEST(PingFigure, ComesOnlyFromAnEchoOfThisClock)
{
    // The echo is the peer's to choose: anything but a recent past clock gives no figure.
    struct Case {
        const char* name;
        double clock;
        float echoed;
        // Empty when no figure may be given. Zero cannot stand for that, because it is a proper
        // result when the echo comes back within the same clock reading.
        std::optional<int> ms;
    };
    // In the first row 12.125 - 12.0 is 0.125 s; half of it is 62.5 ms, cut to 62. A difference of
    // exactly 60 s still counts and gives 30000, whereas 60.5 s gives nothing. The values are
    // chosen to be exact in binary, so that rounding does not blur the edges.
    const Case cases[] = {
        {"round trip halved", 12.125, 12.0f, 62},
        {"same instant", 12.0, 12.0f, 0},
        {"oldest kept", 70.0, 10.0f, 30000},
        {"older than a minute", 70.5, 10.0f, std::nullopt},
        {"from the future", 12.0, 13.0f, std::nullopt},
        {"not a number", 12.0, std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {"infinite", 12.0, std::numeric_limits<float>::infinity(), std::nullopt},
        {"minus infinity", 12.0, -std::numeric_limits<float>::infinity(), std::nullopt},
        {"far past", 12.0, -3e38f, std::nullopt},
        {"far future", 12.0, 3e38f, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinsockConnection::PingMs(c.clock, c.echoed), c.ms) << c.name;
}

// Walks a silent stream through its stages by moving the host's clock instead of waiting: first
// the ping, then the reply, then the end of the stream and of the node behind it.
TEST_F(ConnectionTest, QuietStreamsArePingedThenDropped)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner), 0);
    // The address update has to be in before the host can ping the joiner's datagram port.
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));
    // Moves the host's clock 45.1 seconds on, which makes the stream look silent for that long.
    // The joiner's clock is untouched, so the ping must come from the host.
    host.Impl()->AddClockOffset(45.1);
    EXPECT_TRUE(WaitFor([&] { return joiner.response.Has("message 0 Ping Request from 127.0.0.1"); }));
    // The reply counts as activity; the silence is measured from it.
    int ms = 0;
    // A ping figure exists once the joiner's reply is in. Moving the clock before that would leave
    // open which activity the next silence is counted from.
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetSourcePing(kLoopback, &ms); }));
    host.Impl()->AddClockOffset(90.1);
    // The stream goes first and the rest follows from it: the host drops the joiner's node, and
    // the joiner notices the closed stream and returns to idle.
    EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 0; }));
    EXPECT_TRUE(WaitFor([&] { return host.connection->GetNodeCount() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateIdle; }));
}

// The host asks, and the joiner's GetClockSyncReply supplies the time and the bytes.
// GetSyncedClock hands a reply out one time and answers false before it has come and after it has
// been taken.
TEST_F(ConnectionTest, ClockSyncAnswersOncePerReply)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner), 0);
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));
    float clock = 0.0f;
    const uint8_t* data = nullptr;
    int length = 0;
    EXPECT_FALSE(host.connection->GetSyncedClock(&clock, &data, &length));
    host.connection->RequestClockSync();
    ASSERT_TRUE(WaitFor([&] { return host.connection->GetSyncedClock(&clock, &data, &length); }));
    // The joiner answers 100.0. The result may be a little later than that, but under a second on
    // loopback.
    EXPECT_GE(clock, 100.0f);
    EXPECT_LT(clock, 101.0f);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
    EXPECT_FALSE(host.connection->GetSyncedClock(&clock, &data, &length));

    // A late reply is not taken.
    host.connection->RequestClockSync();
    host.Impl()->AddClockOffset(-5.0);
    // Proving that nothing comes takes a fixed wait. The predicate is polled for the full 300 ms,
    // and WaitFor returns false when the time is up.
    EXPECT_FALSE(WaitFor([&] { return host.connection->GetSyncedClock(&clock, &data, &length); }, 300));
}

TEST_F(ConnectionTest, SessionQueryByAddressFindsTheHost)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer querier;
    Create(querier);
    uint8_t identity[kSessionIdentityBytes];
    MakeSessionIdentity(identity, "VNX", "tag1", "1.0");
    // The third argument sets how long ago the last query must have been. With 0 the query goes
    // out at once; with 60000, a few lines further on, it is turned down as too soon because this
    // one was just made.
    EXPECT_EQ(querier.Impl()->QuerySessions(identity, "127.0.0.1", 0), kResultOk);
    EXPECT_TRUE(WaitFor([&] { return querier.response.Has("found 0 127.0.0.1 Test race ok"); }));
    EXPECT_TRUE(WaitFor([&] { return querier.Impl()->GetFoundSessionCount() == 1; }));
    EXPECT_EQ(querier.Impl()->QuerySessions(identity, "127.0.0.1", 60000), kResultTooSoon);
    // An address with three parts is refused, although some system parsers would read 127.0.1 as a
    // short form.
    EXPECT_EQ(querier.Impl()->QuerySessions(identity, "127.0.1", 0), kResultFailed);
}

// Checks that packets are reused. It first drives both sides to the highest load the window
// allows, notes how many packets each has made, and then sends ten thousand more each way without
// that number growing.
TEST_F(ConnectionTest, SteadyTrafficGrowsNoPool)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner), 0);
    // Index 0 is the host and index 1 the joiner; got uses the same indices for what each side has
    // read.
    Peer* const both[] = {&host, &joiner};
    // What each side has read so far; every payload carries the low byte of its number,
    // so a lost or reordered packet shows at once.
    int got[2] = {0, 0};
    bool inOrder = true;
    const auto drain = [&] {
        for (int side = 0; side < 2; ++side) {
            uint8_t buffer[852];
            int size = sizeof(buffer);
            int32_t sender = -1;
            while (both[side]->connection->Receive(buffer, &size, &sender) == kResultOk) {
                // The next number expected is the count read so far, cut to a byte, so after 255
                // the comparison goes on with 0. Once inOrder is false it stays false, and the
                // failure shows at the end of the exchange.
                inOrder = inOrder && size == 64 && buffer[0] == static_cast<uint8_t>(got[side]);
                ++got[side];
                size = sizeof(buffer);
            }
        }
    };
    int sent = 0;
    // Sends one message in each direction under the same number. With two nodes in the session, a
    // packet without a send list has just the other side to go to, so each side must end up with
    // sent messages read.
    const auto sendEach = [&] {
        uint8_t payload[64] = {static_cast<uint8_t>(sent)};
        ++sent;
        return joiner.connection->Send(payload, sizeof(payload), nullptr, true, 0, 0, false) == kResultOk &&
               host.connection->Send(payload, sizeof(payload), nullptr, true, 0, 0, false) == kResultOk;
    };
    // Sends count more each way with a bounded number in flight, as a game's frames
    // would, and waits until all of them are read. How long the whole exchange takes
    // depends on the machine's load; only a stall, nothing read for half a minute, is a
    // fault. A side holds at most twice the messages in flight (its own unread by the
    // other side and the other side's unread by it), so staying a few below the window
    // leaves room for the connection's own pings and clock messages, which can come at
    // any moment: on a loaded machine they meet a full window, and the full windows
    // below are the most the pool may ever have had to hold at once.
    constexpr int kInFlight = 60;
    const auto exchange = [&](int count) {
        const int target = sent + count;
        bool sendsOk = true;
        bool moving = true;
        while (moving && (got[0] < target || got[1] < target)) {
            const int readBefore = got[0] + got[1];
            moving = WaitFor([&] {
                // The slower of the two sides sets the pace: a new message is allowed while fewer
                // than kInFlight of them are missing at that side. The call to sendEach stands
                // before the && so that it still runs after an earlier failure.
                while (sent < target && sent - std::min(got[0], got[1]) < kInFlight)
                    sendsOk = sendEach() && sendsOk;
                drain();
                // Any progress ends this wait, and the outer loop starts a new one. The 30 seconds
                // therefore limit one pause without a single packet read and not the exchange as a
                // whole.
                return got[0] + got[1] != readBefore;
            }, 30000);
        }
        return moving && sendsOk && got[0] == target && got[1] == target && inOrder;
    };
    // Brings the connections into ordinary running first. The packets made during this stretch are
    // not counted against them.
    ASSERT_TRUE(exchange(500));

    // The most the window lets a side hold at once: a full window received and unread
    // while a full window of its own waits to go out.
    const auto sendWindowSuspended = [&] {
        // With both threads stopped nothing leaves, so all 64 messages of each side pile up in its
        // outgoing queue. The threads are started again before returning, even if a Send failed.
        for (Peer* peer : both)
            peer->connection->SuspendThread();
        bool ok = true;
        for (int i = 0; i < 64; ++i)
            ok = sendEach() && ok;
        for (Peer* peer : both)
            peer->connection->ResumeThread();
        return ok;
    };
    ASSERT_TRUE(sendWindowSuspended());
    // Nobody reads during this wait, so the first window stays in the incoming queues, 64 on each
    // side. The second window is then added to the outgoing queues on top of it, which makes 128
    // packets held at once.
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().incoming == 64 && joiner.Impl()->GetCounts().incoming == 64; }));
    ASSERT_TRUE(sendWindowSuspended());
    // Empty queues are not enough: the second window may still be on its way.
    ASSERT_TRUE(WaitFor([&] {
        drain();
        return got[0] == sent && got[1] == sent;
    }));
    ASSERT_TRUE(inOrder);

    // Taken after the peak and before the long exchange. From here on every packet must come from
    // those already made, so the two counters must not move.
    const int hostMade = host.Impl()->GetCounts().packetsMade;
    const int joinerMade = joiner.Impl()->GetCounts().packetsMade;
    ASSERT_TRUE(exchange(10000));
    EXPECT_EQ(host.Impl()->GetCounts().packetsMade, hostMade);
    EXPECT_EQ(joiner.Impl()->GetCounts().packetsMade, joinerMade);
}

// --- Hostile peers ---

class HostilePeerTest : public ConnectionTest {
protected:
    // A raw TCP connection to the host's listening port.
    ScopedSocket ConnectRaw()
    {
        ScopedSocket socket(net::OpenSocket(net::SocketKind::Stream));
        net::SetNonBlocking(socket.Get(), true);
        const net::Endpoint to{kLoopback, static_cast<uint16_t>(base_ + 1)};
        // The socket does not block, so the first attempt may report that the connection is still
        // being made. The call is repeated until it reports success.
        WaitFor([&] { return net::Connect(socket.Get(), to); });
        // Release takes the handle out of the local wrapper, whose destructor then has nothing to
        // close. The wrapper that is returned becomes the owner.
        return ScopedSocket(socket.Release());
    }

    static void SendRaw(const ScopedSocket& socket, const std::vector<uint8_t>& bytes)
    {
        // A single send with no retry for a remainder, which suits the short frames used here:
        // they fit into an empty socket buffer in one piece.
        net::Send(socket.Get(), bytes.data(), static_cast<int>(bytes.size()));
    }

    static std::vector<uint8_t> FrameOf(int type, const std::vector<uint8_t>& payload)
    {
        // The extra 16 bytes give WriteFrame room for what it puts around the payload. Its return
        // value is the true length, and the frame is cut to that, so no padding follows it on the
        // stream.
        std::vector<uint8_t> frame(payload.size() + 16);
        const int length = WriteFrame(PacketHeader::System(type, true, 2, -1), payload.data(),
                                      static_cast<int>(payload.size()), frame.data(), static_cast<int>(frame.size()));
        frame.resize(static_cast<size_t>(length));
        return frame;
    }

    // Says where the raw client takes datagrams, then joins a host without password.
    static void JoinRaw(const ScopedSocket& socket, const net::Endpoint& udp)
    {
        std::vector<uint8_t> address(16);
        WriteAddressRecord(udp, address.data());
        // The address goes first because the two frames are handled in order on the stream: by the
        // time the join request is read, the host already knows where this client takes datagrams.
        SendRaw(socket, FrameOf(kSysAddressUpdate, address));
        SendRaw(socket, FrameOf(kSysJoinRequest, std::vector<uint8_t>(32, 0)));
    }

    // An open host with a raw client joined to it, which takes datagrams at udp.
    ScopedSocket HostWithRawClient(Peer& host, const net::Endpoint& udp)
    {
        Host(host);
        host.connection->SetAcceptingJoins(true);
        ScopedSocket raw = ConnectRaw();
        JoinRaw(raw, udp);
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        // The tests that call this assert the node count again before they go on.
        EXPECT_TRUE(WaitFor([&] { return host.connection->GetNodeCount() == 2; }));
        return ScopedSocket(raw.Release());
    }

    // Run at the end of a test to show that the misbehaving client did no lasting harm. It joins
    // without a password and therefore needs a host that was opened without one and accepts joins.
    void ExpectGoodJoinerStillJoins(Peer& host)
    {
        Peer good;
        EXPECT_EQ(Join(good), 0);
        EXPECT_TRUE(host.Impl()->CheckInvariants());
    }
};

// Two ways of breaking the framing: a length that can never be satisfied, and a frame whose end
// never comes. In both cases the stream must go and no node may appear.
TEST_F(HostilePeerTest, OversizedAndCutFramesDropTheStream)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    {
        ScopedSocket raw = ConnectRaw();
        // Waits until the host has taken the stream in. Otherwise the check for zero streams below
        // could pass before the connection was even noticed.
        ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));
        // Header length 4, payload length 3000: never fits the 2048-byte ring.
        SendRaw(raw, {4, 0, 0xB8, 0x0B, 0, 0, 0, 0});
        // The raw socket is still open at this point, so the host itself must have dropped the
        // stream on seeing the length.
        EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 0; }));
    }
    {
        ScopedSocket raw = ConnectRaw();
        ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));
        std::vector<uint8_t> frame = FrameOf(kSysJoinRequest, std::vector<uint8_t>(32, 1));
        // Five bytes are missing at the end. The socket is closed when the block ends, so the host
        // meets the end of the stream with an incomplete join request in hand and must not act on
        // it.
        frame.resize(frame.size() - 5);
        SendRaw(raw, frame);
    }
    EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 0; }));
    EXPECT_EQ(host.connection->GetNodeCount(), 1);
    ExpectGoodJoinerStillJoins(host);
}

// A raw client sends frames that only a host may send, then tries to claim a foreign datagram
// address, a second join and the host's own node. The host must go on hosting with two nodes and
// its own record unchanged.
TEST_F(HostilePeerTest, HostIgnoresClientOnlyTypesAndSecondJoinRequests)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    ScopedSocket raw = ConnectRaw();
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));
    SendRaw(raw, FrameOf(kSysJoinAccepted, {5, 0}));
    SendRaw(raw, FrameOf(kSysJoinRefused, {5, 0}));
    SendRaw(raw, FrameOf(kSysNodeRemoved, {1, 0, 0, 0}));
    SendRaw(raw, FrameOf(kSysSessionDescription, std::vector<uint8_t>(60, 0)));
    // A stream may name a datagram address of its own machine only.
    std::vector<uint8_t> address(16);
    WriteAddressRecord(net::Endpoint{kLoopback + 1, 5000}, address.data());
    SendRaw(raw, FrameOf(kSysAddressUpdate, address));
    WriteAddressRecord(net::Endpoint{kLoopback, 5001}, address.data());
    SendRaw(raw, FrameOf(kSysAddressUpdate, address));
    net::Endpoint tcp, udp;
    // Frames on one stream are handled in order. Once an address is set, the four frames before it
    // have been dealt with, and the expected port 5001 shows that the address on another machine
    // was passed over.
    ASSERT_TRUE(WaitFor([&] { return host.Impl()->GetStreamAddresses(0, &tcp, &udp) && udp.ip != 0; }));
    EXPECT_EQ(udp, (net::Endpoint{kLoopback, 5001}));
    // The host has no password: any request joins once, and a second one is ignored.
    SendRaw(raw, FrameOf(kSysJoinRequest, std::vector<uint8_t>(32, 0)));
    ASSERT_TRUE(WaitFor([&] { return host.connection->GetNodeCount() == 2; }));
    SendRaw(raw, FrameOf(kSysJoinRequest, std::vector<uint8_t>(32, 0)));
    // A record that claims the host's own node, or kind 2, changes only its data.
    Node forged;
    forged.nodeId = 1;
    forged.kind = kNodeHost;
    forged.data = {9, 9};
    std::vector<uint8_t> record(64);
    record.resize(static_cast<size_t>(WriteNodeRecord(forged, 1, record.data(), 64)));
    // This record names node 1, the host's own. The record for node 2 follows on the same stream,
    // so when that one has taken effect this one has been handled as well.
    SendRaw(raw, FrameOf(kSysNodeRecord, record));
    forged.nodeId = 2;
    // The vector was cut to the length of the first record, so it is widened to 64 bytes again
    // before the next one is written into it.
    record.resize(64);
    record.resize(static_cast<size_t>(WriteNodeRecord(forged, 1, record.data(), 64)));
    SendRaw(raw, FrameOf(kSysNodeRecord, record));
    ASSERT_TRUE(WaitFor([&] {
        host.connection->LockNodes();
        const Node* node = host.connection->GetNodeAt(1);
        // The node is tested for null first, as position 1 could be empty at the time of a poll.
        // The lock is released again before the lambda returns.
        const bool applied = node && node->data == std::vector<uint8_t>{9, 9};
        host.connection->UnlockNodes();
        return applied;
    }));
    host.connection->LockNodes();
    EXPECT_EQ(host.connection->GetNodeCount(), 2);
    EXPECT_EQ(host.connection->GetNodeAt(0)->kind, kNodeHost);
    EXPECT_TRUE(host.connection->GetNodeAt(0)->data.empty());
    // The second record claimed kind kNodeHost for node 2. Its data was taken and its kind was
    // not, and node 1 kept both its kind and its empty data.
    EXPECT_EQ(host.connection->GetNodeAt(1)->kind, kNodeJoined);
    host.connection->UnlockNodes();
    EXPECT_EQ(host.connection->GetState(), kStateHosting);
    ExpectGoodJoinerStillJoins(host);
}

// Feeds datagrams straight into HandleDatagram, which allows any source address and needs no
// waiting, because each one has been dealt with when the call returns. The first group comes from
// an unknown address, the second from the joiner's own.
TEST_F(HostilePeerTest, StrangeDatagramsAreIgnored)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    Peer joiner;
    ASSERT_EQ(Join(joiner), 0);
    WinsockConnection* impl = host.Impl();
    const net::Endpoint stranger{kLoopback, 40000};
    const std::vector<uint8_t> prefixOnly(kControlPrefix, kControlPrefix + kControlPrefixLength);
    std::vector<uint8_t> app(64);
    app.resize(static_cast<size_t>(WriteFrame(PacketHeader::Application(false, 0, 1), app.data(), 8, app.data(), 64)));
    // One byte more than the lengths in the frame add up to, so the frame does not match the size
    // of its datagram.
    std::vector<uint8_t> wrongLength = app;
    wrongLength.push_back(0);
    const std::vector<uint8_t> huge(1600, 0);
    for (const auto& bytes : {prefixOnly, app, wrongLength, huge, FrameOf(kSysJoinRequest, {}),
                              FrameOf(kSysNodeRecord, std::vector<uint8_t>(8, 0))})
        impl->HandleDatagram(bytes.data(), static_cast<int>(bytes.size()), stranger);
    uint8_t buffer[852];
    int size = sizeof(buffer);
    int32_t sender = 0;
    EXPECT_EQ(host.connection->Receive(buffer, &size, &sender), kResultNothingToReceive);
    EXPECT_EQ(host.connection->GetNodeCount(), 2);
    EXPECT_TRUE(impl->CheckInvariants());

    // From the joiner's own datagram address: a bundle whose good entry counts while a
    // nested bundle and an entry that runs past the end do not, and a clock-sync reply
    // nobody asked for.
    net::Endpoint tcp, joinerUdp;
    // The joiner's datagram address arrives by stream a little after the join. Until it is known,
    // the datagrams below would count as coming from a stranger.
    ASSERT_TRUE(WaitFor([&] { return impl->GetStreamAddresses(0, &tcp, &joinerUdp) && joinerUdp.ip != 0; }));
    const uint8_t good[2] = {'o', 'k'};
    std::vector<uint8_t> inner(32);
    inner.resize(static_cast<size_t>(
        AppendBundleEntry(inner.data(), 0, 32, PacketHeader::Application(false, 0, 3), good, 2)));
    std::vector<uint8_t> entries(256);
    // The first entry of the bundle is itself a bundle, holding a well-formed packet of 2 bytes.
    // If nesting were followed, that packet would be received as well and the count at the end
    // would be two.
    int used = AppendBundleEntry(entries.data(), 0, 256, PacketHeader::System(kSysBundle, false, 1, 500), inner.data(),
                                 static_cast<int>(inner.size()));
    used += AppendBundleEntry(entries.data(), used, 256, PacketHeader::Application(false, 0, 4), good, 2);
    const int cut = AppendBundleEntry(entries.data(), used, 256, PacketHeader::Application(false, 0, 5), good, 2);
    // Leaves out the last byte of the third entry, so its stated length runs one byte past the end
    // of the bundle.
    entries.resize(static_cast<size_t>(used + cut - 1));
    std::vector<uint8_t> reply(17, 0);
    reply[0] = 99;
    for (const auto& [type, payload] : {std::pair{kSysBundle, entries}, std::pair{kSysClockSyncReply, reply}}) {
        std::vector<uint8_t> datagram(payload.size() + 16);
        datagram.resize(static_cast<size_t>(WriteFrame(PacketHeader::System(type, false, 1, 500), payload.data(),
                                                       static_cast<int>(payload.size()), datagram.data(),
                                                       static_cast<int>(datagram.size()))));
        impl->HandleDatagram(datagram.data(), static_cast<int>(datagram.size()), joinerUdp);
    }
    std::vector<int> tags;
    while (host.connection->Receive(buffer, &size, &sender) == kResultOk) {
        EXPECT_EQ(sender, 2);
        tags.push_back(size);
        size = sizeof(buffer);
    }
    // A single packet of 2 bytes, the entry in the middle. The bad entry before it did not stop
    // the reading of the bundle, and the one after it was not delivered.
    EXPECT_EQ(tags, std::vector<int>{2});
    float clock = 0.0f;
    EXPECT_FALSE(host.connection->GetSyncedClock(&clock, nullptr, nullptr));
    EXPECT_TRUE(impl->CheckInvariants());
}

// A client whose connection breaks can come back from the same address and port before the host
// has noticed. The new stream must take over, and the old node must not remain beside the new one.
TEST_F(HostilePeerTest, ReconnectFromTheSameAddressReplacesTheStream)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    const net::Endpoint listening{kLoopback, static_cast<uint16_t>(base_ + 1)};
    const auto openReusable = [](uint16_t port) {
        ScopedSocket socket(net::OpenSocket(net::SocketKind::Stream));
        const int on = 1;
        // Allows binding to a port that was in use a moment ago. The second socket needs this to
        // get the very port that the first one had.
        setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        EXPECT_TRUE(net::Bind(socket.Get(), net::Endpoint{kLoopback, port}));
        net::SetNonBlocking(socket.Get(), true);
        return ScopedSocket(socket.Release());
    };
    ScopedSocket first = openReusable(0);
    net::Endpoint bound;
    // The first socket was bound to port 0, which lets the system choose. The port it chose is
    // read back here and used again for the second socket.
    ASSERT_TRUE(net::GetBoundAddress(first.Get(), &bound));
    ASSERT_TRUE(WaitFor([&] { return net::Connect(first.Get(), listening); }));
    JoinRaw(first, net::Endpoint{kLoopback, 5002});
    ASSERT_TRUE(WaitFor([&] { return host.connection->GetNodeCount() == 2; }));

    // While the host is held, the first connection is reset and a second one comes from
    // the very same address; the host meets the new stream before the old one's end.
    host.connection->SuspendThread();
    const linger reset{1, 0};
    // Lingering for zero seconds makes the close send a reset and drop the connection at once, so
    // the address is free again for the second socket.
    setsockopt(first.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    // Release gives up ownership, so the wrapper does not close the handle a second time when it
    // goes out of scope.
    net::CloseSocket(first.Release());
    ScopedSocket second = openReusable(bound.port);
    ASSERT_TRUE(WaitFor([&] { return net::Connect(second.Get(), listening); }));
    JoinRaw(second, net::Endpoint{kLoopback, 5002});
    host.connection->ResumeThread();

    ASSERT_TRUE(WaitFor([&] {
        host.connection->LockNodes();
        const Node* node = host.connection->GetNodeAt(1);
        // The first client had id 2, so id 3 shows that the reconnect was treated as a new join. A
        // count of two, the host and this node, shows that the old one has gone.
        const bool replaced = host.connection->GetNodeCount() == 2 && node && node->nodeId == 3;
        host.connection->UnlockNodes();
        return replaced;
    }));
    EXPECT_EQ(host.Impl()->GetCounts().streams, 1);
    EXPECT_TRUE(host.Impl()->CheckInvariants());
}

// The client's receive buffer and the host's send buffer fill up because nothing is read. The host
// must then give the stream up with a message instead of queueing without end.
TEST_F(HostilePeerTest, StreamThatTakesNothingMoreIsDropped)
{
    // A client that joins and then never reads.
    Peer host;
    ScopedSocket raw = HostWithRawClient(host, net::Endpoint{kLoopback, 5003});
    ASSERT_EQ(host.connection->GetNodeCount(), 2);
    const std::vector<uint8_t> block(WinsockConnection::kMaxPayload, 1);
    // A level 2 message in the layout of OnSystemMessage. It names the client by its datagram
    // address, hence port 5003 and not the port of the stream.
    const std::string overflow = "message 2 Out of outgoing buffer room for 127.0.0.1:5003";
    ASSERT_TRUE(WaitFor(
        [&] {
            // Sends at most 64 blocks in one poll and stops while 512 packets are waiting, so the
            // test does not build up an endless queue of its own when the network thread is slow.
            for (int i = 0; i < 64 && host.Impl()->GetCounts().outgoing < 512; ++i)
                host.connection->Send(block.data(), static_cast<int>(block.size()), nullptr, true, 0, 0, false);
            return host.response.Has(overflow);
        },
        20000));
    EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 0; }));
    EXPECT_TRUE(WaitFor([&] { return host.connection->GetNodeCount() == 1; }));
    EXPECT_TRUE(host.Impl()->CheckInvariants());
}

TEST_F(HostilePeerTest, DatagramThatAlwaysFailsIsTriedSixTimes)
{
    // Port 0 is an address the system refuses every datagram to.
    Peer host;
    ScopedSocket raw = HostWithRawClient(host, net::Endpoint{kLoopback, 0});
    ASSERT_EQ(host.connection->GetNodeCount(), 2);
    WinsockConnection* impl = host.Impl();
    // A quiet stream gets a ping at its datagram address.
    impl->AddClockOffset(45.1);
    // The moment at which each new failure was seen, in order. The network thread merely counts
    // failures, so the times are taken here by polling the counter.
    std::vector<std::chrono::steady_clock::time_point> tries;
    WaitFor(
        [&] {
            while (static_cast<int64_t>(tries.size()) < impl->GetDatagramsFailed())
                tries.push_back(std::chrono::steady_clock::now());
            const WinsockConnection::Counts counts = impl->GetCounts();
            // Six failures are not the end of the wait: the outgoing and the resend queue must be
            // empty too, which shows that the packet was given up and is not waiting for a seventh
            // try.
            return tries.size() >= 6 && counts.outgoing == 0 && counts.resend == 0;
        },
        10000);
    ASSERT_EQ(tries.size(), 6u);
    // Six tries have five gaps between them. At 750 ms or more each, they take at least 3.75
    // seconds, well inside the 10 seconds allowed above.
    for (size_t i = 1; i < tries.size(); ++i)
        EXPECT_GE(tries[i] - tries[i - 1], std::chrono::milliseconds(750)) << i;
    EXPECT_EQ(impl->GetDatagramsFailed(), 6);
}

TEST_F(HostilePeerTest, QueryFloodGetsFewAnswers)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    uint16_t port = 0;
    ScopedSocket raw(testing_support::OpenBound(net::SocketKind::Datagram, kLoopback, &port));
    uint8_t identity[kSessionIdentityBytes];
    MakeSessionIdentity(identity, "VNX", "tag1", "1.0");
    std::vector<uint8_t> payload(identity, identity + kSessionIdentityBytes);
    payload.resize(payload.size() + 4, 0);
    std::vector<uint8_t> frame(128);
    frame.resize(static_cast<size_t>(WriteFrame(PacketHeader::System(kSysSessionQuery, false, 2, -1), payload.data(),
                                                static_cast<int>(payload.size()), frame.data(), 128)));
    // All the queries come from one socket, so they count against one source address. They are
    // sent far faster than the host is willing to answer.
    for (int i = 0; i < 1000; ++i)
        net::SendTo(raw.Get(), frame.data(), static_cast<int>(frame.size()), net::Endpoint{kLoopback, static_cast<uint16_t>(base_)});
    int answers = 0;
    WaitFor([&] {
        uint8_t buffer[2048];
        net::Endpoint from;
        while (net::ReceiveFrom(raw.Get(), buffer, sizeof(buffer), &from) > 0)
            ++answers;
        // Returning false keeps the loop going for the full 500 ms. Stopping at the first answer
        // would miss the surplus answers that this test is about.
        return false;
    }, 500);
    // At least one answer proves that the query was well formed and reached the host; without it
    // the upper limit would also hold for a host that never replied.
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 4);
}

TEST_F(HostilePeerTest, ConnectionFloodIsBounded)
{
    Peer host;
    Host(host);
    host.connection->SetAcceptingJoins(true);
    std::vector<std::unique_ptr<ScopedSocket>> raws;
    // From as many loopback addresses as it takes, so that the whole table fills rather
    // than the share of one address.
    for (int i = 0; i < 200; ++i) {
        const uint32_t from = 0x7F000100u + static_cast<uint32_t>(i / WinsockConnection::kUnlinkedStreamsPerAddress) + 1;
        uint16_t port = 0;
        raws.push_back(std::make_unique<ScopedSocket>(testing_support::OpenBound(net::SocketKind::Stream, from, &port)));
        net::Connect(raws.back()->Get(), net::Endpoint{kLoopback, static_cast<uint16_t>(base_ + 1)});
    }
    EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == WinsockConnection::kMaxStreams; }));
    EXPECT_LE(host.Impl()->GetCounts().streams, WinsockConnection::kMaxStreams);
    // Those still waiting to be accepted take the places of the oldest; every one is let
    // go once its time to join is up.
    EXPECT_TRUE(WaitFor(
        [&] {
            // The clock is moved on at every poll and not just once, because connections still
            // waiting to be accepted get in as places become free and then need their own time to
            // run out.
            host.Impl()->AddClockOffset(WinsockConnection::kUnlinkedStreamSeconds + 0.5);
            return host.Impl()->GetCounts().streams == 0;
        },
        5000));
    // Closes the flood's sockets before the ordinary joiner is tried, so that it meets a quiet
    // host.
    raws.clear();
    ExpectGoodJoinerStillJoins(host);
}

// Connections from ever new addresses keep coming while a player joins: each one past the
// table's size takes the place of the one that has waited longest without joining, so the
// player's handshake finishes in the flood rather than after it.
TEST_F(HostilePeerTest, APlayerJoinsWhileAFloodFromManyAddressesRuns)
{
    Peer host;
    Host(host, "secret");
    host.connection->SetAcceptingJoins(true);
    // Both atomics are shared with the flood thread: stop tells it to finish, and opened tells
    // this thread how far it has come.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread flood([&] {
        std::vector<std::unique_ptr<ScopedSocket>> raws;
        for (int i = 0; !stop; ++i) {
            // Goes through 250 addresses and starts over, which keeps the last part between 1 and
            // 250. By the time an address comes round again, its earlier sockets may already have
            // been replaced.
            const int address = (i / WinsockConnection::kUnlinkedStreamsPerAddress) % 250;
            const uint32_t from = 0x7F000100u + static_cast<uint32_t>(address) + 1;
            uint16_t port = 0;
            raws.push_back(std::make_unique<ScopedSocket>(testing_support::OpenBound(net::SocketKind::Stream, from, &port)));
            net::Connect(raws.back()->Get(), net::Endpoint{kLoopback, static_cast<uint16_t>(base_ + 1)});
            // Closes the oldest socket once there are more than twice as many as the table holds.
            // This bounds the open handles while leaving enough connections to keep the table
            // full.
            if (raws.size() > 2 * WinsockConnection::kMaxStreams)
                raws.erase(raws.begin());
            opened = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The player starts when the table is full, so its stream has to take somebody's place. The
    // checks from here to flood.join() are EXPECTs: leaving early would destroy a thread that is
    // still running, and that ends the program.
    EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == WinsockConnection::kMaxStreams; }));
    // Compared with the counter after the join. If no connection was opened in between, the join
    // would not have been tested under the flood at all.
    const int before = opened;
    Peer player;
    EXPECT_EQ(Join(player, "secret"), 0);
    EXPECT_EQ(host.connection->GetNodeCount(), 2);
    // The flood went on through the join.
    EXPECT_GT(opened - before, 0);
    stop = true;
    flood.join();
    EXPECT_TRUE(host.Impl()->CheckInvariants());
}

// As many silent connections as the table has places, but from a single address. They may hold no
// more than kUnlinkedStreamsPerAddress of them, and the player must get in at the first try.
TEST_F(HostilePeerTest, IdleStreamsFromOneAddressLeaveRoomForPlayers)
{
    Peer host;
    Host(host, "secret");
    host.connection->SetAcceptingJoins(true);
    // A whole table's worth of connections that never say a word, from another loopback
    // address than the player's.
    constexpr uint32_t kIdleAddress = 0x7F000002u;
    std::vector<std::unique_ptr<ScopedSocket>> idle;
    for (int i = 0; i < WinsockConnection::kMaxStreams; ++i) {
        uint16_t port = 0;
        idle.push_back(std::make_unique<ScopedSocket>(testing_support::OpenBound(net::SocketKind::Stream, kIdleAddress, &port)));
        net::Connect(idle.back()->Get(), net::Endpoint{kLoopback, static_cast<uint16_t>(base_ + 1)});
    }
    // The host has taken them all in (and let most go) once the last is closed or held.
    ASSERT_TRUE(WaitFor([&] {
        uint8_t byte;
        // Zero means that the host closed the last connection. An error of kErrWouldBlock means
        // that it is open and silent, and then the count must also stand at the limit for one
        // address.
        const int got = net::Receive(idle.back()->Get(), &byte, 1);
        return got == 0 || (got < 0 && net::GetLastError() == net::kErrWouldBlock &&
                            host.Impl()->GetCounts().streams == WinsockConnection::kUnlinkedStreamsPerAddress);
    }));
    EXPECT_EQ(host.Impl()->GetCounts().streams, WinsockConnection::kUnlinkedStreamsPerAddress);
    Peer player;
    EXPECT_EQ(Join(player, "secret"), 0);
    EXPECT_EQ(host.connection->GetNodeCount(), 2);
    // The ones held are closed when their time to join is up.
    host.Impl()->AddClockOffset(WinsockConnection::kUnlinkedStreamSeconds + 0.5);
    // The player's stream is the one that remains. It has joined, so the time limit for streams
    // without a node does not touch it.
    EXPECT_TRUE(WaitFor([&] { return host.Impl()->GetCounts().streams == 1; }));
    EXPECT_TRUE(host.Impl()->CheckInvariants());
}

// Plays the joiner by hand: it asks for a nonce by datagram, computes the proof, and sends the
// same bytes on two streams. The first joins and the second is refused.
TEST_F(HostilePeerTest, JoinProofServesOnce)
{
    Peer host;
    Host(host, "secret");
    host.connection->SetAcceptingJoins(true);
    uint16_t port = 0;
    ScopedSocket udp(testing_support::OpenBound(net::SocketKind::Datagram, kLoopback, &port));
    const std::string request = MakeJoinRequestText("VORANTE 1.0", "");
    net::SendTo(udp.Get(), request.data(), static_cast<int>(request.size()), net::Endpoint{kLoopback, static_cast<uint16_t>(base_)});
    ControlMessage info;
    ASSERT_TRUE(WaitFor([&] {
        uint8_t buffer[256];
        net::Endpoint from;
        const int length = net::ReceiveFrom(udp.Get(), buffer, sizeof(buffer), &from);
        return length > 0 && ParseControlText(buffer, length, &info) && info.kind == ControlKind::JoinInfo;
    }));
    ASSERT_TRUE(info.hasNonce);
    uint8_t mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // The proof is an HMAC-SHA256 of the host's nonce with the password as the key. The 6 is the
    // length of "secret" without its terminating zero, so the two have to change together.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>("secret"), 6);
    crypto_auth_hmacsha256_update(&state, info.nonce, sizeof(info.nonce));
    crypto_auth_hmacsha256_final(&state, mac);
    const std::vector<uint8_t> proof = FrameOf(kSysJoinRequest, std::vector<uint8_t>(mac, mac + sizeof(mac)));

    ScopedSocket first = ConnectRaw();
    SendRaw(first, proof);
    // The first proof must have been accepted before the copy is sent. Two streams have no order
    // between them, so without this wait the copy might be the one that gets in.
    ASSERT_TRUE(WaitFor([&] { return host.connection->GetNodeCount() == 2; }));
    // The same bytes on a new stream are a replay: refused with reason 5.
    ScopedSocket second = ConnectRaw();
    SendRaw(second, proof);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(WaitFor([&] {
        uint8_t buffer[64];
        const int length = net::Receive(second.Get(), buffer, sizeof(buffer));
        if (length > 0)
            answer.insert(answer.end(), buffer, buffer + length);
        // A refusal takes 10 bytes, 8 around the payload and 2 for the reason. The pieces are
        // collected because a stream may deliver them in more than one read.
        return answer.size() >= 10;
    }));
    Frame frame;
    ASSERT_TRUE(ReadFrame(answer.data(), static_cast<int>(answer.size()), &frame));
    EXPECT_EQ(frame.header.GetType(), kSysJoinRefused);
    ASSERT_EQ(frame.payloadLength, 2);
    EXPECT_EQ(frame.payload[0], kJoinRefusedPassword);
    EXPECT_EQ(host.connection->GetNodeCount(), 2);
}

// A guesser at the join password: asks for nonces on its own datagram socket and sends
// proofs on raw streams.
class PasswordGuessTest : public HostilePeerTest {
protected:
    void SetUp() override
    {
        // Comes first because it picks base_, which Host needs below.
        HostilePeerTest::SetUp();
        uint16_t port = 0;
        udp_ = std::make_unique<ScopedSocket>(testing_support::OpenBound(net::SocketKind::Datagram, kLoopback, &port));
        Host(host_, "secret");
        host_.connection->SetAcceptingJoins(true);
    }

    // The host's answer to a join request: a nonce, or false when it is denied.
    // False when the host refuses; *refusal (when given) then holds its answer.
    bool AskNonce(uint8_t* nonce, ControlMessage* refusal = nullptr)
    {
        const std::string request = MakeJoinRequestText("VORANTE 1.0", "");
        net::SendTo(udp_->Get(), request.data(), static_cast<int>(request.size()),
                    net::Endpoint{kLoopback, static_cast<uint16_t>(base_)});
        ControlMessage answer;
        EXPECT_TRUE(WaitFor([&] {
            uint8_t buffer[256];
            net::Endpoint from;
            const int length = net::ReceiveFrom(udp_->Get(), buffer, sizeof(buffer), &from);
            // Anything else that arrives on this socket is passed over, and the wait goes on until
            // an acceptance or a denial has been read.
            return length > 0 && ParseControlText(buffer, length, &answer) &&
                   (answer.kind == ControlKind::JoinInfo || answer.kind == ControlKind::JoinDeny);
        }));
        // Filled before the outcome is looked at, so the caller gets the answer in both cases and
        // can check its reason and text when no nonce was given.
        if (refusal)
            *refusal = answer;
        if (answer.kind != ControlKind::JoinInfo || !answer.hasNonce)
            return false;
        std::memcpy(nonce, answer.nonce, kJoinNonceBytes);
        return true;
    }

    // Builds the join request that a client with this password would send for this nonce. A wrong
    // password gives a frame of the same size and shape, and just the 32 bytes inside differ.
    static std::vector<uint8_t> Proof(const char* password, const uint8_t* nonce)
    {
        uint8_t mac[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_state state;
        crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password), std::strlen(password));
        crypto_auth_hmacsha256_update(&state, nonce, kJoinNonceBytes);
        crypto_auth_hmacsha256_final(&state, mac);
        return FrameOf(kSysJoinRequest, std::vector<uint8_t>(mac, mac + sizeof(mac)));
    }

    struct Answer {
        int refusal = -1;     // the reason of a join refusal, -1 without one
        bool closed = false;  // the host closed the stream
    };
    // What the host sends on the stream until it refuses, closes it, or keeps quiet.
    static Answer ReadAnswer(const ScopedSocket& socket, bool untilClosed)
    {
        Answer answer;
        std::vector<uint8_t> bytes;
        WaitFor([&] {
            uint8_t buffer[64];
            const int length = net::Receive(socket.Get(), buffer, sizeof(buffer));
            // A length of 0 is an orderly close. A negative one counts as closed as well, unless
            // it merely says that nothing has arrived yet, so a reset is recognised too.
            if (length == 0 || (length < 0 && net::GetLastError() != net::kErrWouldBlock))
                answer.closed = true;
            if (length > 0)
                bytes.insert(bytes.end(), buffer, buffer + length);
            Frame frame;
            // Looks at the frame at the front of everything received so far. While it is
            // incomplete ReadFrame returns false and the next poll tries again with more bytes.
            if (answer.refusal < 0 && ReadFrame(bytes.data(), static_cast<int>(bytes.size()), &frame) &&
                frame.header.GetType() == kSysJoinRefused && frame.payloadLength == 2)
                answer.refusal = frame.payload[0];
            // With untilClosed the loop goes on after a refusal, to see whether the host closes
            // the stream as well. If nothing happens for 2 seconds, the answer is returned as it
            // stands, possibly with -1 and false.
            return answer.closed || (answer.refusal >= 0 && !untilClosed);
        }, 2000);
        return answer;
    }

    Peer host_;
    std::unique_ptr<ScopedSocket> udp_;
};

TEST_F(PasswordGuessTest, ThirdWrongProofClosesTheStreamAndLocksTheAddress)
{
    ScopedSocket stream = ConnectRaw();
    uint8_t nonce[kJoinNonceBytes];
    for (int i = 0; i < WinsockConnection::kWrongProofsAllowed; ++i) {
        // Each guess gets a fresh nonce, so it is refused for its password and not for a nonce
        // that was already used.
        ASSERT_TRUE(AskNonce(nonce)) << i;
        SendRaw(stream, Proof("guess", nonce));
        const bool last = i + 1 == WinsockConnection::kWrongProofsAllowed;
        // For the last guess the reading goes on until the stream is closed. For the earlier ones
        // it stops at the refusal, and closed must still be false then.
        const Answer answer = ReadAnswer(stream, last);
        EXPECT_EQ(answer.refusal, kJoinRefusedPassword) << i;
        EXPECT_EQ(answer.closed, last) << i;
    }
    // A fourth proof, even the right one, finds no stream, no nonce and no new stream.
    SendRaw(stream, Proof("secret", nonce));
    // The lockout applies to the address and not just to the stream: neither a nonce nor a new
    // connection is to be had from here, although the password itself is known.
    EXPECT_FALSE(AskNonce(nonce));
    ScopedSocket another = ConnectRaw();
    EXPECT_TRUE(ReadAnswer(another, true).closed);
    EXPECT_EQ(host_.connection->GetNodeCount(), 1);

    // The refusal says how long to wait, not that the password is wrong, and the joiner
    // shows that.
    ControlMessage refusal;
    EXPECT_FALSE(AskNonce(nonce, &refusal));
    EXPECT_EQ(refusal.kind, ControlKind::JoinDeny);
    EXPECT_EQ(refusal.reason, kJoinRefusedPassword);
    const std::string prefix = "Too many wrong passwords: try again in ";
    ASSERT_EQ(refusal.message.rfind(prefix, 0), 0u) << refusal.message;
    const int wait = std::atoi(refusal.message.c_str() + prefix.size());
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, static_cast<int>(WinsockConnection::kJoinLockoutSeconds));
    // Builds the whole text again from the number that was read, so anything unexpected around the
    // number fails the comparison. The range was checked above: at least 1 and at most the full
    // lockout time.
    EXPECT_EQ(refusal.message, prefix + std::to_string(wait) + " s");
    // When the host sent a text along with reason 4, the player is shown that text as it is, so
    // the waiting time reaches the screen.
    EXPECT_EQ(tarn::NetCommImpl::MakeJoinFailureText(4, refusal.message.c_str(), false), refusal.message);
    EXPECT_EQ(tarn::NetCommImpl::MakeJoinFailureText(4, "", false), "Bad password.");

    // After the wait a fresh stream with the right password joins.
    host_.Impl()->AddClockOffset(WinsockConnection::kJoinLockoutSeconds + 0.5);
    // The lockout has run out on the host's clock by half a second. The old stream was closed,
    // which is why a new one is opened for the right proof.
    ASSERT_TRUE(AskNonce(nonce));
    ScopedSocket fresh = ConnectRaw();
    SendRaw(fresh, Proof("secret", nonce));
    EXPECT_TRUE(WaitFor([&] { return host_.connection->GetNodeCount() == 2; }));
}

// A nonce is spent by the first proof that refers to it, right or wrong. Otherwise one nonce would
// serve for any number of guesses.
TEST_F(PasswordGuessTest, NonceAnswersOneProofOnly)
{
    ScopedSocket stream = ConnectRaw();
    uint8_t nonce[kJoinNonceBytes];
    ASSERT_TRUE(AskNonce(nonce));
    SendRaw(stream, Proof("guess", nonce));
    EXPECT_EQ(ReadAnswer(stream, false).refusal, kJoinRefusedPassword);
    // The wrong guess used the nonce up: the right proof of it is refused too.
    SendRaw(stream, Proof("secret", nonce));
    const Answer reused = ReadAnswer(stream, false);
    EXPECT_EQ(reused.refusal, kJoinRefusedPassword);
    // The stream is still open after two refusals, so the client may ask for a new nonce and go
    // on, which the last step does.
    EXPECT_FALSE(reused.closed);
    EXPECT_EQ(host_.connection->GetNodeCount(), 1);
    // A fresh nonce on the same stream, still short of the lockout, lets the right proof in.
    ASSERT_TRUE(AskNonce(nonce));
    SendRaw(stream, Proof("secret", nonce));
    EXPECT_TRUE(WaitFor([&] { return host_.connection->GetNodeCount() == 2; }));
}

// A raw "host" on the test's range: its datagram socket and its listening socket.
class RawHostTest : public HostilePeerTest {
protected:
    void SetUp() override
    {
        HostilePeerTest::SetUp();
        udp_ = std::make_unique<ScopedSocket>(net::OpenSocket(net::SocketKind::Datagram));
        // Takes the two ports that a real host would take, base_ for datagrams and base_ + 1 for
        // streams, so a joiner that is pointed at HostAddress() talks to the test instead.
        ASSERT_TRUE(net::Bind(udp_->Get(), net::Endpoint{kLoopback, static_cast<uint16_t>(base_)}));
        net::SetNonBlocking(udp_->Get(), true);
        listener_ = std::make_unique<ScopedSocket>(net::OpenSocket(net::SocketKind::Stream));
        ASSERT_TRUE(net::Bind(listener_->Get(), net::Endpoint{kLoopback, static_cast<uint16_t>(base_ + 1)}));
        ASSERT_TRUE(net::Listen(listener_->Get(), 8));
        net::SetNonBlocking(listener_->Get(), true);
    }

    // Waits for the join request; its source.
    net::Endpoint ReadRequest()
    {
        net::Endpoint from;
        WaitFor([&] {
            uint8_t buffer[256];
            return net::ReceiveFrom(udp_->Get(), buffer, sizeof(buffer), &from) > 0;
        });
        // The joiner's port is not known beforehand, so the answer has to go to the address that
        // the request came from. If none arrived, this is an Endpoint as it was constructed.
        return from;
    }

    // With via the same text leaves from another socket, and so from another port, than the one
    // the joiner wrote to.
    void Answer(const std::string& text, const net::Endpoint& to, const ScopedSocket* via = nullptr)
    {
        net::SendTo(via ? via->Get() : udp_->Get(), text.data(), static_cast<int>(text.size()), to);
    }

    // Answers with a nonce and accepts the joiner's stream.
    ScopedSocket AcceptJoiner(Peer& joiner, const char* password)
    {
        // The steps have to follow the joiner's own order: it sends the request, learns the stream
        // port and the nonce from the answer, and connects after that. Accepting earlier would
        // wait for a connection that is not made yet.
        EXPECT_EQ(joiner.connection->JoinSession(HostAddress().c_str(), password), kResultOk);
        const net::Endpoint from = ReadRequest();
        const uint8_t nonce[kJoinNonceBytes] = {1, 2, 3};
        Answer(MakeJoinInfoText(base_ + 1, from, nonce), from);
        net::SocketHandle stream = net::kInvalidSocket;
        WaitFor([&] {
            net::Endpoint peer;
            stream = net::Accept(listener_->Get(), &peer);
            return stream != net::kInvalidSocket;
        });
        return ScopedSocket(stream);
    }

    std::unique_ptr<ScopedSocket> udp_, listener_;
};

TEST_F(RawHostTest, PasswordNeverTravels)
{
    Peer joiner;
    Create(joiner);
    ScopedSocket stream = AcceptJoiner(joiner, "TopSecretWord");
    EXPECT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateConnected; }));
    std::string bytes;
    // Gathers what the joiner sends for 300 ms. The predicate returns false throughout, so bytes
    // that come late are looked at as well.
    WaitFor([&] {
        char buffer[256];
        const int length = net::Receive(stream.Get(), buffer, sizeof(buffer));
        if (length > 0)
            bytes.append(buffer, static_cast<size_t>(length));
        return false;
    }, 300);
    // An HMAC of 32 bytes in a frame that adds 8. Without this check the search below would also
    // succeed if the joiner had sent nothing at all.
    EXPECT_GE(bytes.size(), 8u + 32u);
    // Looks for the first part of the password and not for the whole word, so a password that was
    // cut short on its way would be noticed too.
    EXPECT_EQ(bytes.find("TopSecret"), std::string::npos);
}

TEST_F(RawHostTest, RefusalsAndStrangersAtTheDatagramStage)
{
    // The longest text that fits the message field with its terminating zero. It has to live as
    // long as the table, since one row points into it.
    const std::string longest(kJoinMessageBytes - 1, 'x');
    struct Case {
        const char* name;
        std::string answer;
        bool fromStranger;
        int code;
        const char* message;
    };
    // The first three rows end the join with a code: an unknown reason falls back to kJoinRefused,
    // and 100 characters are cut to the field. The last two change nothing, because one answer
    // comes from the wrong port and the other lacks the nonce that a proof needs.
    const Case cases[] = {
        {"unknown reason", MakeJoinDenyText(7, ""), false, kJoinRefused, ""},
        {"reason with message", MakeJoinDenyText(2, "go away"), false, kJoinRefusedWithMessage, "go away"},
        {"message cut to its field", MakeJoinDenyText(2, std::string(100, 'x').c_str()), false, kJoinRefusedWithMessage,
         longest.c_str()},
        {"deny from a stranger", MakeJoinDenyText(4, ""), true, kJoinNoResult, ""},
        {"info without nonce", MakeJoinInfoText(base_ + 1, net::Endpoint{kLoopback, 27393}, nullptr), false,
         kJoinNoResult, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer joiner;
        Create(joiner);
        ASSERT_EQ(joiner.connection->JoinSession(HostAddress().c_str(), ""), kResultOk);
        const net::Endpoint from = ReadRequest();
        uint16_t port = 0;
        ScopedSocket stranger(testing_support::OpenBound(net::SocketKind::Datagram, kLoopback, &port));
        Answer(c.answer, from, c.fromStranger ? &stranger : nullptr);
        char message[kJoinMessageBytes];
        int code = 0;
        // Code 0 means that no result is expected, and then the full wait has to pass, so it is
        // kept to 200 ms. Rows with a code end as soon as it arrives and may take up to 2 seconds.
        WaitFor([&] { return (code = joiner.connection->GetJoinResult(message)) != 0; }, c.code ? 2000 : 200);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(message, c.message);
        // An ignored answer must leave the join running, so that the real host could still reply.
        EXPECT_EQ(joiner.connection->GetState(), c.code ? kStateIdle : kStateJoining);
    }
}

TEST_F(RawHostTest, StreamAnswersOfAHost)
{
    {
        SCOPED_TRACE("accepted before the records");
        Peer joiner;
        Create(joiner);
        ScopedSocket stream = AcceptJoiner(joiner, "");
        ASSERT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateConnected; }));
        // The payload is the node id given to the joiner, 5, with the low byte first.
        SendRaw(stream, FrameOf(kSysJoinAccepted, {5, 0}));
        ASSERT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateJoined; }));
        EXPECT_EQ(joiner.connection->GetLocalNodeId(), 5);
        // The joiner counts as joined with an empty table. The acceptance alone is enough, and the
        // records fill the table afterwards.
        EXPECT_EQ(joiner.connection->GetNodeCount(), 0);
        Node hostNode;
        hostNode.nodeId = 1;
        hostNode.kind = kNodeHost;
        // The records carry the flags as the host holds them, with the host's node local and the
        // joiner's remote. On the joiner's side the roles are the other way round, and
        // CheckInvariants is run on the resulting table.
        hostNode.isLocal = 1;
        Node own;
        own.nodeId = 5;
        own.kind = kNodeJoined;
        own.isLocal = 0;
        own.isRemote = 1;
        for (const Node* node : {&hostNode, &own}) {
            std::vector<uint8_t> record(64);
            record.resize(static_cast<size_t>(WriteNodeRecord(*node, 5, record.data(), 64)));
            SendRaw(stream, FrameOf(kSysNodeRecord, record));
        }
        EXPECT_TRUE(WaitFor([&] { return joiner.connection->GetNodeCount() == 2; }));
        EXPECT_TRUE(joiner.Impl()->CheckInvariants());
    }
    {
        SCOPED_TRACE("refusal with a long payload");
        Peer joiner;
        Create(joiner);
        ScopedSocket stream = AcceptJoiner(joiner, "");
        ASSERT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateConnected; }));
        // Four bytes where a refusal normally has two. The first byte is the password reason, yet
        // the joiner reports the general kJoinRefused, so the reason is not read from a payload of
        // the wrong length.
        SendRaw(stream, FrameOf(kSysJoinRefused, {5, 0, 0, 0}));
        char message[kJoinMessageBytes];
        int code = 0;
        EXPECT_TRUE(WaitFor([&] { return (code = joiner.connection->GetJoinResult(message)) != 0; }));
        EXPECT_EQ(code, kJoinRefused);
        EXPECT_TRUE(joiner.response.Has("join false 127.0.0.1"));
        EXPECT_TRUE(WaitFor([&] { return joiner.connection->GetState() == kStateIdle; }));
    }
}

// Join requests have a budget of their own: per IPv4 address and in all, apart from the
// answers to session queries and pings. Requests come from sockets on several loopback
// addresses, which stand for players behind different addresses.
class JoinBudgetTest : public PasswordGuessTest {
protected:
    // A datagram socket on 127.0.0.n.
    struct Sender {
        // The socket and the address it is bound to. The address is also what Ask gives as the
        // source, so the host's answers arrive at this socket.
        std::unique_ptr<ScopedSocket> socket;
        net::Endpoint at;
    };
    static Sender SenderOn(int lastOctet)
    {
        Sender sender;
        // Puts 127 in the top byte and the given number in the lowest, so 2 becomes 127.0.0.2.
        // OpenBound then fills in the port that the system chose.
        sender.at.ip = (127u << 24) | static_cast<uint32_t>(lastOctet);
        sender.socket = std::make_unique<ScopedSocket>(
            testing_support::OpenBound(net::SocketKind::Datagram, sender.at.ip, &sender.at.port));
        return sender;
    }
    // Requests handed to the host as if they came from the sender, all within this second.
    void Ask(const Sender& sender, int count)
    {
        const std::string request = MakeJoinRequestText("VORANTE 1.0", "");
        // Handing the requests in directly avoids losses in a socket buffer and keeps them close
        // together, so that the number of answers depends on the budget alone.
        for (int i = 0; i < count; ++i)
            host_.Impl()->HandleDatagram(reinterpret_cast<const uint8_t*>(request.data()),
                                         static_cast<int>(request.size()), sender.at);
    }
    // The answers that reached the sender; the host sends them before HandleDatagram
    // returns, so they are all in the socket once the first is.
    static int Answers(const Sender& sender)
    {
        int answers = 0;
        WaitFor([&] {
            uint8_t buffer[256];
            net::Endpoint from;
            while (net::ReceiveFrom(sender.socket->Get(), buffer, sizeof buffer, &from) > 0)
                ++answers;
            // Listens for the full 300 ms instead of stopping at an expected number, so one answer
            // too many is counted as well.
            return false;
        }, 300);
        return answers;
    }
    // A new second for both budgets.
    void NextSecond() { host_.Impl()->AddClockOffset(1.1); }
};

TEST_F(JoinBudgetTest, SixteenPlayersBehindOneAddressAreAnsweredAndTheNextOnItsResend)
{
    const Sender one = SenderOn(2);
    // One request more than an address may have answered in a second. The surplus one gets no
    // reply, and its sender has to ask again in the next second, which is the second half of this
    // test.
    Ask(one, WinsockConnection::kJoinAnswersPerAddressPerSecond + 1);
    EXPECT_EQ(Answers(one), WinsockConnection::kJoinAnswersPerAddressPerSecond);
    NextSecond();
    Ask(one, 1);
    EXPECT_EQ(Answers(one), 1);
}

TEST_F(JoinBudgetTest, AFloodFromOneAddressNeverStarvesItsQueriesOrOtherAddresses)
{
    // The flood comes from the address that the querying connection uses.
    Sender flood;
    flood.at = net::Endpoint{kLoopback, 9};
    const std::string request = MakeJoinRequestText("VORANTE 1.0", "");
    // No socket belongs to this sender, so the answers are not counted here. What matters is that
    // the budget of the loopback address for join answers is used up.
    Ask(flood, 1000);
    const Sender other = SenderOn(3);
    Ask(other, 1);
    EXPECT_EQ(Answers(other), 1);

    Peer asker;
    Create(asker);
    uint8_t identity[kSessionIdentityBytes];
    MakeSessionIdentity(identity, "VNX", "tag1", "1.0");
    EXPECT_TRUE(WaitFor([&] {
        // Queries again at intervals until the session shows up. It comes from the flooded address
        // and is still answered, because queries are not paid for from the budget of the join
        // requests.
        asker.Impl()->QuerySessions(identity, "127.0.0.1", 200);
        return asker.Impl()->GetFoundSessionCount() == 1;
    }));
}

// Of eight addresses asking sixteen times each, every one gets its first answer and the
// first ones take the sixty-four further answers in all.
TEST_F(JoinBudgetTest, AFloodGetsAtMostSixteenAnswersAndEightAddressesSixtyFourAndOneEach)
{
    const Sender flood = SenderOn(2);
    Ask(flood, 1000);
    EXPECT_EQ(Answers(flood), WinsockConnection::kJoinAnswersPerAddressPerSecond);

    // The flood above used up answers of the current second. Without the step to a new one, the
    // eight senders would find a smaller budget than the sum below assumes.
    NextSecond();
    std::vector<Sender> senders;
    for (int n = 2; n <= 9; ++n)
        senders.push_back(SenderOn(n));
    for (const Sender& sender : senders)
        Ask(sender, 16);
    int answers = 0;
    for (const Sender& sender : senders)
        answers += Answers(sender);
    // The senders ask one after another, 128 requests in all. The first four get 16 each and use
    // 60 of the 64 further answers, the fifth gets 1 + 4, and the last three get their first
    // answer alone: 64 + 5 + 3 = 72.
    EXPECT_EQ(answers, WinsockConnection::kJoinAnswersPerSecond + 8);
}

// Floods from many addresses take every answer beyond the first of each address, yet a
// player who asks once in the same second gets a nonce, joins with it, and the flood's
// nonces never push it out.
TEST_F(JoinBudgetTest, AFloodFromManyAddressesLeavesAPlayersJoinItsAnswerAndNonce)
{
    std::vector<Sender> flood;
    for (int n = 10; n < 40; ++n)
        flood.push_back(SenderOn(n));
    // Thirty addresses take turns, which makes 1200 requests. The first round gives each its first
    // answer; the 64 further ones are used up by rounds two and three and four requests of round
    // four, 94 answers in all.
    for (int round = 0; round < 40; ++round)
        for (const Sender& sender : flood)
            Ask(sender, 1);
    int answers = 0;
    for (const Sender& sender : flood)
        answers += Answers(sender);
    EXPECT_EQ(answers, static_cast<int>(flood.size()) + WinsockConnection::kJoinAnswersPerSecond);

    uint8_t nonce[kJoinNonceBytes];
    // The player asks from an address that is not among the flood's, so this is its first request,
    // and the spent common budget does not hold it back.
    ASSERT_TRUE(AskNonce(nonce));
    // Seconds more of the flood, then the player's proof.
    for (int second = 0; second < 5; ++second) {
        // Five more full budgets of nonces are given out after the player's. If the host made room
        // by dropping the oldest ones without regard to their sender, the player's would be at
        // risk.
        NextSecond();
        for (int round = 0; round < 40; ++round)
            for (const Sender& sender : flood)
                Ask(sender, 1);
    }
    // The answers are in the sockets before Ask returns; they are only thrown away here.
    for (const Sender& sender : flood) {
        uint8_t buffer[256];
        net::Endpoint from;
        while (net::ReceiveFrom(sender.socket->Get(), buffer, sizeof buffer, &from) > 0) {
        }
    }
    ScopedSocket stream = ConnectRaw();
    // The proof uses the nonce from before those seconds. That it still joins shows that the host
    // kept it through the flood.
    SendRaw(stream, Proof("secret", nonce));
    EXPECT_TRUE(WaitFor([&] { return host_.connection->GetNodeCount() == 2; }));
}

// The same question for ordinary load: eight addresses use the full budget for three seconds, and
// a nonce handed out before that must still be good for its one proof.
TEST_F(JoinBudgetTest, AJoinersNonceOutlastsSecondsOfRequestsAtTheFullBudget)
{
    uint8_t nonce[kJoinNonceBytes];
    ASSERT_TRUE(AskNonce(nonce));
    std::vector<Sender> senders;
    for (int n = 2; n <= 9; ++n)
        senders.push_back(SenderOn(n));
    // Three seconds of other players asking at the full budget; the answers are read
    // afterwards, so that each second's requests stay within its second.
    int answers = 0;
    for (int second = 0; second < 3; ++second) {
        NextSecond();
        for (const Sender& sender : senders)
            Ask(sender, 16);
    }
    for (const Sender& sender : senders)
        answers += Answers(sender);
    // Each second gives 64 + 8 = 72 answers, so 216 in three. The sum confirms that the host
    // really was at its limit while the first nonce waited.
    EXPECT_EQ(answers, 3 * (WinsockConnection::kJoinAnswersPerSecond + 8));
    ScopedSocket stream = ConnectRaw();
    SendRaw(stream, Proof("secret", nonce));
    EXPECT_TRUE(WaitFor([&] { return host_.connection->GetNodeCount() == 2; }));
}

} // namespace
