// The session manager over real connections on the loopback address: the manager's own
// connection hosts or joins, and the other players are connections that the test drives,
// each publishing its player record and sending records in the wire form (the 12-byte
// header and the payload).
#include "NetCommFixture.h"

#include "Net/LatencyTracker.h"

#include "support/AllocationCounter.h"

namespace {

// ---- The command line ----

TEST_F(NetCommTest, CommandLineReadsItsSwitchesAndRefusesValuesThatNameThingsBadly)
{
    // One row is a command line and the complete set of values it must leave. A refused switch is
    // therefore checked twice over: its own value stays at the default (ports 0, empty text), and
    // the switches beside it are still read.
    struct Case {
        const char* line;
        int32_t firstPort;
        int32_t lastPort;
        const char* pipe;
        const char* name;
        bool dedicated;
        bool autoHost;
    };
    // A single port stands for both ends of the range, and "5000.5" is read up to the point. A
    // port above 65535, a reversed range, zero and a negative number leave 0 and 0. The \x01
    // escape ends before z because z is no hexadecimal digit. An unquoted name ends at its first
    // space, and the quoted name of 36 characters is cut to 30. With +host and +dedicated
    // together, dedicated is set and autoHost is not.
    const Case cases[] = {
        {"+naport 5000-5010", 5000, 5010, "", "", false, false},
        {"+naport 5000 +host", 5000, 5000, "", "", false, true},
        {"+naport 5000.5", 5000, 5000, "", "", false, false},
        {"+naport 70000", 0, 0, "", "", false, false},
        {"+naport 5010-5000", 0, 0, "", "", false, false},
        {"+naport 0", 0, 0, "", "", false, false},
        {"+naport -5", 0, 0, "", "", false, false},
        {"+openpipe  admin_1.pipe +naactive", 0, 0, "admin_1.pipe", "", false, false},
        {"+openpipe ../x", 0, 0, "", "", false, false},
        {"+openpipe a/b", 0, 0, "", "", false, false},
        {"+openpipe a\x01z", 0, 0, "", "", false, false},
        {"+name \"Ann Lee\" +host +dedicated", 0, 0, "", "Ann Lee", true, false},
        {"+name Ann Lee", 0, 0, "", "Ann", false, false},
        {"+name    Solo", 0, 0, "", "Solo", false, false},
        {"+name \"abcdefghijklmnopqrstuvwxyz0123456789\"", 0, 0, "", "abcdefghijklmnopqrstuvwxyz0123", false, false},
    };
    for (const Case& c : cases) {
        // Each row starts from the defaults. Without the reset, the ports 5000 to 5010 of the
        // first row could still be there when a later row expects 0.
        NetComm::Reset();
        NetComm::ParseCommandLine(c.line);
        const NetCommandLine& s = NetComm::GetCommandLine();
        EXPECT_EQ(s.adminFirstPort, c.firstPort) << c.line;
        EXPECT_EQ(s.adminLastPort, c.lastPort) << c.line;
        EXPECT_EQ(s.pipeName, c.pipe) << c.line;
        EXPECT_EQ(s.playerName, c.name) << c.line;
        EXPECT_EQ(s.dedicated, c.dedicated) << c.line;
        EXPECT_EQ(s.autoHost, c.autoHost) << c.line;
    }
    // Read after the loop, since the trace file collects the refusals of all rows. A refusal
    // quotes the text it refused, which is how these searches tell one row from another.
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("NetComm refused the admin port text \"70000\""), std::string::npos);
    EXPECT_NE(trace.find("NetComm refused the pipe name \"../x\""), std::string::npos);

    NetComm::Reset();
    // Overlong text is cut, not refused: of 100 characters the first 79 stay.
    NetComm::ParseCommandLine(("+master " + std::string(100, 'm')).c_str());
    EXPECT_EQ(NetComm::GetCommandLine().master, std::string(79, 'm'));
    // A player count out of range is moved to the nearer limit, so 1 becomes 2 and 500 becomes
    // 104. This differs from the ports above, where a bad value is dropped.
    for (const auto& [line, players] : std::vector<std::pair<const char*, int>>{{"+maxplayers 1", 2}, {"+maxplayers 500", 104}}) {
        NetComm::Reset();
        NetComm::ParseCommandLine(line);
        EXPECT_EQ(NetComm::GetCommandLine().maxPlayers, players) << line;
    }
}

TEST_F(NetCommTest, ThePasswordNeverReachesTheTrace)
{
    // The password is given twice, once with the switch in capitals, so that masking just the
    // first one, or just the lower-case spelling, would fail the search below.
    NetComm::ParseCommandLine("+name Ann +password \"secret\" +PASSWORD \"secret\" +gamename \"Cup\"");
    EXPECT_EQ(NetComm::GetCommandLine().password, "secret");
    const std::string trace = ReadTrace();
    // Searches the whole trace, so it covers both the echo of the command line and the separate
    // line about the password.
    EXPECT_EQ(trace.find("secret"), std::string::npos);
    EXPECT_NE(trace.find("NetComm checking command line"), std::string::npos);
    // Proves that the command line was traced with the value replaced. Without this check the
    // search for the password would also pass if nothing had been written at all.
    EXPECT_NE(trace.find("+password \"***\""), std::string::npos);
    EXPECT_NE(trace.find("Setting Game Password (6 characters)"), std::string::npos);
    EXPECT_NE(trace.find("Setting Game Name to: \"Cup\""), std::string::npos);

    // A running race writes none of the session's traces.
    NetComm::Reset();
    gGame.SetState(kStateRunning);
    NetComm::ParseCommandLine("+gamename \"Quiet\"");
    EXPECT_EQ(ReadTrace().find("Quiet"), std::string::npos);
    // The running state silences the trace and nothing else: the switch is still read and its
    // value kept.
    EXPECT_EQ(NetComm::GetCommandLine().gameName, "Quiet");
}

// ---- Creation and modes ----

TEST_F(NetCommTest, CreationKeepsThePortRangeWithinTheTransportsAndFailureStaysOffline)
{
    // The first pass asks for a range whose end lies 16 above its start, the second for 17. Both
    // must report an end of base_ + 16, so the first is left as it is and the second is cut back
    // by one.
    for (const int span : {kRangeSpan, kRangeSpan + 1}) {
        NetComm::Reset();
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + span));
        NetComm::CreateTransport();
        ASSERT_TRUE(NetComm::IsTransportCreated());
        uint16_t first = 0;
        uint16_t last = 0;
        NetComm::GetTransportPorts(first, last);
        EXPECT_EQ(first, base_);
        EXPECT_EQ(last, base_ + kRangeSpan);
    }
    // 31 characters and the terminator fit a field of 32 bytes.
    EXPECT_LE(std::strlen(NetComm::GetVersionText()), 31u);

    NetComm::Reset();
    // The forced failure covers this one creation and is lifted before the checks, so that it
    // cannot reach later sockets of the same test program.
    plat::net::SetStartupFailsForTest(true);
    NetComm::CreateTransport();
    plat::net::SetStartupFailsForTest(false);
    // A failed creation must leave a state that the rest of the game can query: no connection
    // object, mode off, and neither networked nor host.
    EXPECT_FALSE(NetComm::IsTransportCreated());
    EXPECT_EQ(NetCommImpl::GetConnection(), nullptr);
    EXPECT_EQ(NetComm::GetMode(), kNetOff);
    EXPECT_FALSE(NetComm::IsNetworked());
    EXPECT_FALSE(NetComm::IsHost());
}

TEST_F(NetCommTest, CreationHandsThePlayersLanPortsToTheResponder)
{
    NetComm::CreateTransport();
    ASSERT_TRUE(NetComm::IsTransportCreated());
    // The test sets no LAN ports itself, so these are the values the player file holds after the
    // fixture's setup. They lie 16 apart.
    EXPECT_EQ(NetCommImpl::LanResponder().firstPort, 48958);
    EXPECT_EQ(NetCommImpl::LanResponder().endPort, 48974);
    // Creating the transport hands the ports over but does not start the responder.
    EXPECT_FALSE(NetCommImpl::LanResponder().running);

    // A profile's own ports are taken, also when the connection cannot be made.
    for (const bool startupFails : {false, true}) {
        SCOPED_TRACE(startupFails ? "no connection" : "connection");
        NetComm::Reset();
        // The ports are given again after the reset, so that the pass does not depend on the
        // earlier setting outliving it and the transport stays in the range found free.
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        // Has to come before CreateTransport, the call that passes the profile's ports on.
        gPlayerFile.lanFirstPort = 51000;
        gPlayerFile.lanEndPort = 51004;
        plat::net::SetStartupFailsForTest(startupFails);
        NetComm::CreateTransport();
        plat::net::SetStartupFailsForTest(false);
        EXPECT_EQ(NetComm::IsTransportCreated(), !startupFails);
        EXPECT_EQ(NetCommImpl::LanResponder().firstPort, 51000);
        EXPECT_EQ(NetCommImpl::LanResponder().endPort, 51004);
        EXPECT_FALSE(NetCommImpl::LanResponder().running);
    }
}

TEST_F(NetCommTest, AJoinerBecomesAClientAtTheFirstQueryAfterTheJoinIsDone)
{
    // Here the roles are turned round: the peer hosts and the manager joins. The peer therefore
    // needs its own identity, description and port, which HostOnNetComm otherwise takes care of.
    Peer& host = NewPeer();
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    Identity(identity);
    int udpPort = 0;
    ASSERT_EQ(host.connection->HostSession(identity, &description, "", &udpPort), VirIvevuv::kResultOk);
    host.connection->SetAcceptingJoins(true);

    JoinOnNetComm(udpPort);
    EXPECT_EQ(NetComm::GetMode(), kNetClientJoining);
    // Waits on the connection's own state and not on the manager's mode, because asking the
    // manager could already move the mode on and spoil the next check.
    const bool joined = WaitFor([&] { return Own().GetState() == VirIvevuv::kStateJoined; });
    char message[100] = {};
    ASSERT_TRUE(joined) << Own().GetJoinResult(message) << message << ReadTrace();
    // The raw mode is the stored value. It still says joining although the transport has finished
    // the join.
    EXPECT_EQ(NetComm::GetRawMode(), kNetClientJoining);
    // This query is the one that moves the stored mode on: the raw mode is joining before it and
    // client after it. The order of these three checks is therefore part of the test.
    EXPECT_TRUE(NetComm::IsNetworked());
    EXPECT_EQ(NetComm::GetRawMode(), kNetClient);
    EXPECT_FALSE(NetComm::IsHost());
    EXPECT_EQ(NetComm::GetLocalNodeId(), Own().GetLocalNodeId());
}

// ---- The transport's callbacks ----

TEST_F(NetCommTest, ClockSyncRepliesCarryTheRestartOnce)
{
    gGame.SetSessionType(kSessionRace1);
    gGame.SetSessionRestarted(true);
    // The callback answers from published values, so publishing must come after the session type
    // and the restart flag are set.
    NetCommImpl::PublishThreadValues();
    NetCommResponse& response = NetCommImpl::Response();
    // Nothing is published between the two calls. The first reply carries 1 in byte 8 and the
    // second 0, so the reply itself uses the flag up, while the session type in byte 0 stays.
    for (const int expected : {1, 0}) {
        double time = -1.0;
        uint8_t data[255] = {};
        int length = 0;
        ASSERT_TRUE(response.GetClockSyncReply(2, &time, data, &length));
        EXPECT_EQ(length, 12);
        EXPECT_EQ(data[0], kSessionRace1);
        EXPECT_EQ(data[8], expected);
    }
}

TEST_F(NetCommTest, NodeReportsFillTheTableOnlyWithWholeRecords)
{
    NetCommResponse& response = NetCommImpl::Response();
    NetPlayerTable& table = NetCommImpl::Table();
    P ready;
    ready.SetKind(P::kKindDriver);
    ready.SetSlot(7);
    ready.SetFlags(P::kFlagReady);
    ready.SetDriverName("Ann");
    ready.Bytes()[P::kDriverName + P::kDriverNameSize - 1] = 'x'; // no terminator of its own
    P host = ready;
    host.SetKind(P::kKindCoDriver);
    host.SetSlot(9);

    // The reports cover a whole record, a node without data, a record one byte short, the host's
    // node, and an index equal to kRecords, which is one past the last place.
    response.OnNodeInfo(0, 11, VirIvevuv::kNodeJoined, 0, ready.Bytes(), P::kSize);
    response.OnNodeInfo(1, 12, VirIvevuv::kNodeJoined, 0, nullptr, 0);
    response.OnNodeInfo(2, 13, VirIvevuv::kNodeJoined, 0, ready.Bytes(), 499);
    response.OnNodeInfo(3, 14, VirIvevuv::kNodeHost, 0, host.Bytes(), P::kSize);
    response.OnNodeInfo(NetPlayerTable::kRecords, 15, VirIvevuv::kNodeJoined, 0, ready.Bytes(), P::kSize);

    // The reports at indices 0 to 3 count as players even though nodes 12 and 13 brought no usable
    // record. The report past the end is not counted.
    EXPECT_EQ(table.playerCount, 4);
    EXPECT_EQ(table.nodeToRecord.count(11), 1u);
    EXPECT_EQ(table.nodeToRecord.count(12), 0u);
    EXPECT_EQ(table.nodeToRecord.count(13), 0u);
    EXPECT_EQ(table.nodeToRecord.count(15), 0u);
    EXPECT_EQ(table.records[2].GetKind(), 0);
    // A client slot is filled from the record's own slot number, here 7, when the record belongs
    // to a ready driver.
    EXPECT_EQ(table.clientSlots[7], 11);
    EXPECT_EQ(table.clientSlots[9], NetPlayerTable::kFreeSlot); // ready, but not a driver
    // Node 14 is known as host from the node state in its report; its record carries no flag that
    // says so.
    EXPECT_EQ(table.hostNode, 14);
    // The record sent had an x in the last byte of the name. The table's copy must end in zero
    // there, or reading the name as text would run on into the next field.
    EXPECT_EQ(table.records[0].Bytes()[P::kDriverName + P::kDriverNameSize - 1], 0);
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("Ignored the player record of node 13: 499 bytes instead of 500"), std::string::npos);
    EXPECT_NE(trace.find("Ignored the report of node 15 at index 208"), std::string::npos);

    // A report in the place of another, and a node reported again elsewhere, leave no
    // slot or map entry naming a record its node no longer has.
    response.OnNodeInfo(0, 16, VirIvevuv::kNodeJoined, 0, nullptr, 0);
    // Node 16 took index 0 without a record, so node 11 loses its map entry and also slot 7, which
    // its record had claimed.
    EXPECT_EQ(table.nodeToRecord.count(11), 0u);
    EXPECT_EQ(table.clientSlots[7], NetPlayerTable::kFreeSlot);
    // Node 17 is reported at index 4 with slot 7 and then at index 5 with slot 8. The map must end
    // at 5, slot 7 must be free again and slot 8 must name node 17. Clearing the map alone would
    // leave one node in two slots.
    response.OnNodeInfo(4, 17, VirIvevuv::kNodeJoined, 0, ready.Bytes(), P::kSize);
    P moved = ready;
    moved.SetSlot(8);
    response.OnNodeInfo(5, 17, VirIvevuv::kNodeJoined, 0, moved.Bytes(), P::kSize);
    EXPECT_EQ(table.nodeToRecord.at(17), 5);
    EXPECT_EQ(table.clientSlots[7], NetPlayerTable::kFreeSlot);
    EXPECT_EQ(table.clientSlots[8], 17);
}

TEST_F(NetCommTest, AFullSessionMakesRoomOnlyByRemovingAComputerDriver)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 0, P::kFlagReady);
    // The two nodes are the host's own and the peer's. The limits set below are chosen against
    // this count.
    ASSERT_TRUE(WaitFor([&] { return Own().GetNodeCount() == 2; }));
    NetCommResponse& response = NetCommImpl::Response();

    // With a limit of 2 and two nodes the session is full, and neither node is a computer driver.
    gPlayerFile[pf::MaxMPPlayers].Set(2);
    // The join callbacks work from published values, so a changed limit has no effect on them
    // until this call.
    NetCommImpl::PublishThreadValues();
    EXPECT_FALSE(response.CanAcceptJoin());
    response.OnJoinRequest(0);
    // The join request must not push out a person to make room: both nodes are still there.
    EXPECT_EQ(Own().GetNodeCount(), 2);

    int32_t computer = -1;
    ASSERT_EQ(Own().AddLocalNode(&computer), VirIvevuv::kResultOk);
    // Three nodes against a limit of 3: full as before, but now one of them is a computer driver,
    // so the answer to a joiner turns to yes.
    gPlayerFile[pf::MaxMPPlayers].Set(3);
    NetCommImpl::PublishThreadValues();
    EXPECT_TRUE(response.CanAcceptJoin());
    response.OnJoinRequest(0);
    // The request itself makes the room. Three nodes become two, the local extra is the one gone,
    // and the joined peer stays.
    EXPECT_EQ(Own().GetNodeCount(), 2);
    EXPECT_EQ(Own().CountNodes(VirIvevuv::kNodeLocalExtra), 0);
    EXPECT_EQ(Own().CountNodes(VirIvevuv::kNodeJoined), 1);
    (void)peer;
}

// ---- Records through the transport ----

TEST_F(NetCommTest, SessionSettingsTravelInTheDescriptionWithTheNodesCounted)
{
    HostOnNetComm();
    NetSessionSettings hosted;
    ASSERT_TRUE(NetComm::GetSessionSettings(hosted)); // hosting published its settings
    EXPECT_EQ(hosted.GetGameName(), "Loopback");

    NetSessionSettings published;
    published.SetGameName("Sunday Cup");
    published.SetTrack("Testring");
    published.SetU8(NetSessionSettings::kMaxPlayers, 12);
    published.SetU8(NetSessionSettings::kWeather, 3);
    ASSERT_TRUE(NetComm::SetSessionSettings(published));

    // Joining after the settings were changed means that a full-length description at the peer can
    // be taken as the new one; the byte comparison below confirms it.
    Peer& peer = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    int32_t computer = -1;
    ASSERT_EQ(Own().AddLocalNode(&computer), VirIvevuv::kResultOk);
    VirIvevuv::WSSessDesc seen;
    ASSERT_TRUE(WaitFor([&] {
        peer.connection->GetSessionDescription(&seen);
        return seen.dataLength == NetSessionSettings::kSize;
    }));
    // The peer receives exactly the published bytes, so the node counts checked further down are
    // not part of what travels.
    EXPECT_EQ(std::memcmp(seen.data, published.Bytes(), NetSessionSettings::kSize), 0);
    // The description has a player limit of its own, which must follow the one in the settings
    // block.
    EXPECT_EQ(seen.maxPlayers, 12);

    NetSessionSettings read;
    ASSERT_TRUE(NetComm::GetSessionSettings(read));
    EXPECT_EQ(read.GetGameName(), "Sunday Cup");
    EXPECT_EQ(read.U8(NetSessionSettings::kWeather), 3);
    // GetSessionSettings fills the counts in as it reads. Of the three nodes in the session, the
    // host's, the peer's and the extra one, it reports 1 human and 1 AI.
    EXPECT_EQ(read.U8(NetSessionSettings::kHumanNodes), 1);
    EXPECT_EQ(read.U8(NetSessionSettings::kAiNodes), 1);
    EXPECT_EQ(read.U8(NetSessionSettings::kMaxPlayers), 12);
    NetSessionSettings plain;
    // This call returns the block as it was published, without the counts, so it matches byte for
    // byte.
    ASSERT_TRUE(NetComm::ReadSessionSettings(plain));
    EXPECT_EQ(std::memcmp(plain.Bytes(), published.Bytes(), NetSessionSettings::kSize), 0);
}

TEST_F(NetCommTest, AHostFreesTheSlotOfANodeThatLeftAndSlotQueriesKeepToTheirTables)
{
    HostOnNetComm();
    Peer& stays = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    RefreshUntilKnown({&stays});
    NetPlayerTable& table = NetCommImpl::Table();
    // Joining and publishing a record does not by itself give the test a host slot to rely on, so
    // the table is written by hand.
    table.hostSlots[1] = stays.Node();
    table.hostSlots[2] = 77; // a node that is gone
    // The refresh compares the host's slots with the nodes present: slot 1 is kept because its
    // node is there, and slot 2 is freed because node 77 is not.
    NetCommImpl::RefreshPlayerList(true);
    EXPECT_EQ(table.hostSlots[1], stays.Node());
    EXPECT_EQ(table.hostSlots[2], NetPlayerTable::kFreeSlot);
    EXPECT_NE(ReadTrace().find("** Marking slot 2 as unused, couldn't find nodeid 77 in player list (et"),
              std::string::npos);

    NetComm::SlotPlayerInfo info;
    EXPECT_TRUE(NetComm::GetSlotPlayerInfo(1, info));
    EXPECT_EQ(info.userName, "Peer " + std::to_string(stays.Node()));
    for (const int slot : {104, 255})
        EXPECT_FALSE(NetComm::GetSlotPlayerInfo(slot, info)) << slot;

    // The table's queries: a host goes by its own slots.
    EXPECT_EQ(NetCommImpl::SlotOfNode(stays.Node()), 1);
    // For a node it does not know, the host's table answers with its own marker, and the query
    // that returns a slot object answers with a null pointer. Callers have to check for both.
    EXPECT_EQ(NetCommImpl::SlotOfNode(77), NetCommImpl::kNoSlotOfHost);
    EXPECT_EQ(NetComm::GetSlotOfNode(stays.Node()), &gDynMan.GetSlot(1));
    EXPECT_EQ(NetComm::GetSlotOfNode(77), nullptr);
    // Slots 0 and 2 are both free at this point, and the lower one is given.
    EXPECT_EQ(NetCommImpl::FindFreeSlot(), 0);
    EXPECT_EQ(NetComm::CountReadyPlayers(), 1); // the host has published no record
    EXPECT_EQ(NetComm::GetNodeName(stays.Node()), "Peer " + std::to_string(stays.Node()));
    EXPECT_EQ(NetComm::GetNodeName(77), "");
    EXPECT_NE(ReadTrace().find(" *** Could not find name for nodeid 77"), std::string::npos);
    const int count = NetComm::GetPlayerCount();
    ASSERT_EQ(count, 2);
    std::set<int32_t> nodes;
    // The two queries by index must agree on the node at each place. Collecting the nodes in a set
    // also catches one node listed twice, since the set would then be too small.
    for (int i = 0; i < count; ++i) {
        int32_t node = -1, kind = -1, extra = -1;
        ASSERT_TRUE(NetComm::GetNodeEntry(i, node, kind, extra));
        uint8_t bytes[P::kSize];
        int32_t recordNode = -1;
        ASSERT_TRUE(NetComm::GetPlayerRecord(i, bytes, recordNode));
        EXPECT_EQ(recordNode, node);
        nodes.insert(node);
    }
    EXPECT_EQ(nodes, (std::set<int32_t>{NetComm::GetLocalNodeId(), stays.Node()}));
    int32_t node = -1, kind = -1, extra = -1;
    uint8_t bytes[P::kSize];
    // The count is the first index past the end, and both queries must refuse it.
    EXPECT_FALSE(NetComm::GetNodeEntry(count, node, kind, extra));
    EXPECT_FALSE(NetComm::GetPlayerRecord(count, bytes, node));

    // A client by the ready drivers' records, which name where the player drives.
    NetComm::SetMode(kNetClient);
    EXPECT_FALSE(NetComm::GetSlotPlayerInfo(200, info));
    EXPECT_EQ(NetCommImpl::SlotOfNode(stays.Node()), 1);
    EXPECT_TRUE(NetCommImpl::IsNodeInClientTable(stays.Node()));
    EXPECT_FALSE(NetCommImpl::IsNodeInClientTable(NetComm::GetLocalNodeId()));
    EXPECT_EQ(NetComm::GetOwnSlot(), -1);
}

TEST_F(NetCommTest, TheOwnRecordIsReadBackPublishedToThePeersAndRebuildsTheVehicleList)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    uint8_t bytes[P::kSize];
    // The buffer starts filled with 0xEE, so the zero found below shows that the failed query
    // cleared it instead of leaving it untouched.
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_FALSE(NetComm::GetOwnPlayerInfo(bytes)); // nothing published yet
    EXPECT_EQ(bytes[0], 0);
    // Answers true while no record of its own has been published. After the publish below the same
    // call answers false.
    EXPECT_TRUE(NetComm::ResetOwnPlayerInfo());

    // A car that became driven since the list was built enters it with the publish.
    gDynMan.RebuildVehicleList();
    gDynMan.GetSlot(5).GetVehicle().SetController(kControllerRemote, false);
    // The controller was changed after the list was built, so slot 5 is not yet its first entry.
    // This is the state before, without which the check after the publish would prove nothing.
    EXPECT_NE(gDynMan.GetListEntry(0), &gDynMan.GetSlot(5));
    P own;
    own.SetKind(P::kKindDriver);
    own.SetSlot(0);
    own.SetFlags(P::kFlagReady | P::kFlagServerNode);
    own.SetDriverName("Host Driver");
    ASSERT_TRUE(NetComm::SetOwnPlayerInfo(own.Bytes()));
    EXPECT_EQ(gDynMan.GetListEntry(0), &gDynMan.GetSlot(5));

    ASSERT_TRUE(NetComm::GetOwnPlayerInfo(bytes));
    EXPECT_EQ(std::memcmp(bytes, own.Bytes(), P::kSize), 0);
    EXPECT_FALSE(NetComm::ResetOwnPlayerInfo());
    EXPECT_STREQ(NetComm::GetSessionPlayerName(), "Host Driver");

    // The peer's copy of the host's node carries the record.
    ASSERT_TRUE(WaitFor([&] {
        // Emptied before each enumeration, so that the comparison sees what this pass reported and
        // not a record left from an earlier one.
        peer.response.data.clear();
        peer.connection->EnumerateNodes();
        const auto seen = peer.response.data.find(NetComm::GetLocalNodeId());
        return seen != peer.response.data.end() && seen->second.size() == static_cast<size_t>(P::kSize) &&
               std::memcmp(seen->second.data(), own.Bytes(), P::kSize) == 0;
    }));
    // And the manager's own table holds it at its next refresh.
    NetCommImpl::RefreshPlayerList(true);
    const P* mine = NetCommImpl::FindPlayerRecord(NetComm::GetLocalNodeId());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetDriverName(), "Host Driver");
}

TEST_F(NetCommTest, TheRaceRulesComeFromTheHostsSettingsOnAJoinedMachine)
{
    // Offline, and with settings that carry no rules, nothing overrides the race's own.
    EXPECT_EQ(NetComm::GetSessionMinutes(kSessionPractice1), -1);
    EXPECT_EQ(NetComm::GetSessionMinutes(kSessionQualify), -1);
    // For session minutes -1 means that there is no rule, because 0 is a possible answer once a
    // host's settings are in. For laps 0 itself stands for no rule.
    EXPECT_EQ(NetComm::GetSessionRaceLaps(), 0);
    EXPECT_FALSE(NetComm::IsDedicatedSession());

    Peer& host = NewPeer();
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    Identity(identity);
    int udpPort = 0;
    ASSERT_EQ(host.connection->HostSession(identity, &description, "", &udpPort), VirIvevuv::kResultOk);
    host.connection->SetAcceptingJoins(true);
    using S = NetSessionSettings;
    S rules;
    rules.SetU8(S::kSkipFormation, 1);
    rules.SetU8(S::kStartOption, 2);
    rules.SetU8(S::kOneLapQualifying, 1);
    rules.SetI16(S::kRaceMinutes, 45);
    rules.SetI16(S::kRaceLaps, 12);
    // The lengths are stored as consecutive 16-bit values, hence the step of two bytes. The fourth
    // is negative on purpose.
    const int16_t minutes[S::kSessionMinutesCount] = {20, 15, 30, -7, 10, 5};
    for (int i = 0; i < S::kSessionMinutesCount; ++i)
        rules.SetI16(S::kSessionMinutes + 2 * i, minutes[i]);
    rules.SetFlag(S::kFlagDedicated, true);
    // The rules travel as the data of the session description, so they must be in it before the
    // description is handed to the connection.
    description.SetData(rules.Bytes(), S::kSize);
    ASSERT_EQ(host.connection->SetSessionDescription(&description), VirIvevuv::kResultOk);

    JoinOnNetComm(udpPort);
    // Both conditions are needed before Init: the manager must count as a client, and the host's
    // full settings block must have arrived. Init would otherwise read the rules too early.
    ASSERT_TRUE(WaitFor([&] {
        VirIvevuv::WSSessDesc seen;
        return NetComm::GetMode() == kNetClient && Own().GetSessionDescription(&seen) == VirIvevuv::kResultOk &&
               seen.dataLength == S::kSize;
    }));
    // Loading the session reads them.
    NetComm::Init();
    EXPECT_EQ(NetComm::GetSessionSkipFormation(), 1);
    EXPECT_EQ(NetComm::GetSessionStartOption(), 2);
    EXPECT_TRUE(NetComm::IsOneLapQualifying());
    EXPECT_EQ(NetComm::GetSessionRaceMinutes(), 45);
    EXPECT_EQ(NetComm::GetSessionRaceLaps(), 12);
    EXPECT_TRUE(NetComm::IsDedicatedSession());
    // The array fills the sessions in order: 20 for the first practice, 15 for the second, 30 for
    // qualifying, -7 read as 0 for the second qualifying, 10 for the warm-up and 5 for the event
    // results. The race is not in the array; its 45 comes from the separate race minutes.
    const struct {
        int32_t session;
        int32_t minutes;
    } sessions[] = {{kSessionPractice1, 20}, {kSessionPractice2, 15}, {kSessionQualify, 30},
                    {kSessionQualify2, 0} /* a negative length from the host reads as none */,
                    {kSessionWarmup, 10},    {kSessionEventResults, 5}, {kSessionRace2, 45}};
    for (const auto& c : sessions)
        EXPECT_EQ(NetComm::GetSessionMinutes(c.session), c.minutes) << c.session;

    // Leaving the session leaves its rules behind.
    NetComm::Close();
    // The answers are back to those given before the join, so a later offline race does not
    // inherit 45 minutes.
    EXPECT_EQ(NetComm::GetSessionRaceMinutes(), 0);
    EXPECT_EQ(NetComm::GetSessionMinutes(kSessionPractice1), -1);
}

// ---- Messages ----

TEST_F(NetCommTest, TheRingRuleKeepsGuaranteedRecordsAndThisSessionsOthers)
{
    gGame.SetSessionType(kSessionRace1);
    NetComm::SetMode(kNetClient);
    // A record's class and session word, whether a track change is pending, and whether the ring
    // must then hold the record.
    struct Case {
        int messageClass;
        int sessionWord;
        bool trackChange;
        bool kept;
    };
    // A guaranteed record is kept in every row, even from another session or during a track
    // change. The others need a matching session and no pending change. In the last row adding 16
    // alters bits above the low four, so the session still matches.
    const Case cases[] = {
        {kClassNormal, kSessionRace1, false, true},
        {kClassNormal, kSessionRace2, false, false},
        {kClassGuaranteed, kSessionRace2, false, true},
        {kClassNormal, kSessionRace1, true, false},
        {kClassGuaranteed, kSessionRace1, true, true},
        {2, kSessionRace1 + 16, false, true}, // only the low four bits count
    };
    for (const Case& c : cases) {
        IncomingMessages().Clear();
        NetComm::SetNextTrackPending(c.trackChange);
        NetMessage record = Record(kFamilyRaceControl, kNoticeRacePhase, 8, 255, c.messageClass);
        // The session word lies in bytes 4 to 7 of the 12-byte header. It is overwritten there to
        // make the record look as if it came from the row's session.
        std::memcpy(record.Bytes() + 4, &c.sessionWord, 4);
        NetComm::DispatchMessage(record);
        EXPECT_EQ(IncomingMessages().GetCount(), c.kept ? 1 : 0)
            << "class " << c.messageClass << " session " << c.sessionWord << " change " << c.trackChange;
    }

    // A car state of no car still reaches the ring, after a trace.
    NetComm::SetNextTrackPending(false);
    IncomingMessages().Clear();
    const float at[3] = {1, 2, 3};
    NetMessage unowned = CarState(255, at, 2.0f);
    NetComm::DispatchMessage(unowned);
    EXPECT_EQ(IncomingMessages().GetCount(), 1);
    EXPECT_NE(ReadTrace().find("received compressed ziploc from unknown or invalid owner"), std::string::npos);
}

TEST_F(NetCommTest, AHostRelaysACarStateToEveryOtherClientAndNeverBack)
{
    gGame.SetSessionType(kSessionRace1);
    // Throttling is off so that the relay of a single state is not held back by a connection's
    // rate.
    gPlayerFile[pf::Throttling].Set(false);
    HostOnNetComm();
    Peer& a = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    Peer& b = JoinPeer(P::kKindDriver, 2, P::kFlagReady);
    Peer& c = JoinPeer(P::kKindDriver, 3, P::kFlagReady);
    RefreshUntilKnown({&a, &b, &c});
    NetPlayerTable& table = NetCommImpl::Table();
    table.hostSlots[1] = a.Node();
    table.hostSlots[2] = b.Node();
    table.hostSlots[3] = c.Node();
    // The car states relayed below go as datagrams, so the host must know the addresses of b and c
    // first. The slot table has to be filled before this call, because the host takes a state from
    // the node that owns the slot.
    ExchangeFirstDatagrams({{&a, 1}, {&b, 2}, {&c, 3}});

    // The state's time lies within what the host takes as its window of arrival.
    gGame.SetPaused(true);
    // The clock stands at 42.5 and the state says 42.25, so it is a quarter of a second old when
    // it arrives.
    gVidMan.ResetClock(42.5);
    LatencyTracker::Instance().Reset(true);
    const float at[3] = {100.3f, -2.7f, 5012.8f};
    NetMessage state = CarState(1, at, 42.25f);
    StateCodec::CompressVehicleState(state);
    // On the wire a car state has 40 bytes instead of its full 52. The sizes checked below depend
    // on which of the two forms a record is in.
    ASSERT_EQ(state.GetPayloadLength(), StateCodec::kWireStateSize);
    a.SendRecord(state);
    // The time is the mark by which this state is recognised. The states used to exchange
    // addresses carried time 0 and must not be taken for it.
    const auto isTheState = [](const NetMessage& r) {
        return r.GetFamily() == kFamilyVehicleState && r.GetTime() == 42.25f;
    };
    ASSERT_TRUE(ReceiveUntil(isTheState));
    NetComm::Flush(); // the frame's end sends what was bundled

    // Reading the ring rewinds it and copies the records without removing them, so the state that
    // ReceiveUntil saw is still there.
    const std::vector<NetMessage> ring = RingRecords();
    const auto found = std::find_if(ring.begin(), ring.end(), isTheState);
    ASSERT_NE(found, ring.end());
    // The host's ring holds the expanded form, ready for the game, while the relayed copies
    // checked further down keep the short wire form.
    EXPECT_EQ(found->GetPayloadLength(), StateCodec::kVehicleStateSize);
    EXPECT_EQ(found->GetSender(), a.Node());
    EXPECT_EQ(found->GetSlot(), 1);
    float position[3];
    std::memcpy(position, found->Payload() + StateCodec::kPositionOffset, 12);
    // The short form loses precision. The first and third coordinates may be off by up to 1/64,
    // about 0.016, and the second by half of that.
    EXPECT_NEAR(position[0], at[0], 1.0 / 64);
    EXPECT_NEAR(position[2], at[2], 1.0 / 64);
    EXPECT_NEAR(position[1], at[1], 1.0 / 128);
    EXPECT_EQ(gDynMan.GetSlot(1).GetLastStateTime(), 42.25f);

    for (Peer* other : {&b, &c}) {
        NetMessage relayed;
        bool got = false;
        // Passes over other records until the state comes. A false from Next after its full wait
        // ends the loop with got still false, and the test then fails instead of hanging.
        while (!got && other->Next(relayed))
            got = isTheState(relayed);
        ASSERT_TRUE(got);
        EXPECT_EQ(relayed.GetSlot(), 1);
        EXPECT_EQ(relayed.GetPayloadLength(), StateCodec::kWireStateSize);
    }
    // Nothing of it comes back to its sender.
    NetMessage back;
    // Reads until nothing has come for 200 ms. Other records may turn up here; only the state
    // itself must not.
    while (a.Next(back, 200))
        EXPECT_FALSE(isTheState(back));
}

TEST_F(NetCommTest, AHostRefusesWhatAClientMayNotSayAndRelaysChatButNotKicks)
{
    gGame.SetSessionType(kSessionRace1);
    HostOnNetComm();
    Peer& a = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    Peer& b = JoinPeer(P::kKindDriver, 2, P::kFlagReady);
    RefreshUntilKnown({&a, &b});
    NetPlayerTable& table = NetCommImpl::Table();
    table.hostSlots[1] = a.Node();
    table.hostSlots[2] = b.Node();

    // Race-wide, another car's penalty, a kick: none is taken; then a chat line is.
    int32_t phase = 5;
    NetMessage racePhase = Record(kFamilyRaceControl, kNoticeRacePhase, 8, 255, kClassGuaranteed);
    std::memcpy(racePhase.Payload(), &phase, 4);
    a.SendRecord(racePhase);
    // The sender drives slot 1 and the penalty names slot 2, so it is a claim about someone else's
    // car.
    a.SendRecord(Record(kFamilyRaceControl, kNoticePenalty, 1, 2, kClassGuaranteed));
    a.SendRecord(Record(kFamilyRaceControl, 28, 5, 255, kClassGuaranteed));
    NetMessage chat = Record(kFamilyRaceControl, 6, 12, 1, kClassGuaranteed, 0);
    // The text starts at byte 4 of the payload. Six bytes are copied, the five letters and the
    // terminator.
    std::memcpy(chat.Payload() + 4, "hello", 6);
    // Sent last as the mark that the host has dealt with the three records before it. That is why
    // the ring can be expected to hold the chat line alone.
    a.SendRecord(chat);
    ASSERT_TRUE(ReceiveUntil([](const NetMessage& r) { return r.GetType() == 6; }));
    NetComm::Flush();

    const std::vector<NetMessage> ring = RingRecords();
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].GetType(), 6);
    EXPECT_EQ(ring[0].GetSlot(), 1);
    // The ring is worked off before the phase is checked, so that a race phase record which had
    // slipped in would have had its effect.
    IncomingMessages().Drain();
    EXPECT_NE(gGame.GetRacePhase(), 5);

    NetMessage relayed;
    ASSERT_TRUE(b.Next(relayed));
    EXPECT_EQ(relayed.GetType(), 6);
    EXPECT_STREQ(reinterpret_cast<const char*>(relayed.Payload() + 4), "hello");
    // b receives the chat line and nothing after it, so none of the refused records was relayed
    // either.
    EXPECT_FALSE(b.Next(relayed, 200));
    const std::string trace = ReadTrace();
    // The trace gives types by number: 19 is the race phase and 22 the penalty, the latter with
    // the slot it tried to name.
    EXPECT_NE(trace.find("Refused record of family 4 type 19"), std::string::npos);
    EXPECT_NE(trace.find("Refused record of family 4 type 22 for slot 2"), std::string::npos);
}

TEST_F(NetCommTest, BadPacketsAreDroppedAndTheGoodOnesOfThatFrameStillTaken)
{
    gGame.SetSessionType(kSessionRace1);
    HostOnNetComm();
    Peer& a = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    Peer& b = JoinPeer(P::kKindDriver, 2, P::kFlagReady);
    RefreshUntilKnown({&a, &b});
    NetCommImpl::Table().hostSlots[2] = b.Node();

    // One byte short of the header, so there is not even a complete header to read.
    const uint8_t eleven[11] = {};
    a.SendRaw(eleven, sizeof eleven);
    NetMessage shortPayload = Record(kFamilyVehicleState, 0, StateCodec::kWireStateSize, 1, kClassGuaranteed);
    // The header announces a payload of 40 bytes but 39 follow, which makes the 51 bytes named in
    // the trace.
    a.SendRaw(shortPayload.Bytes(), 12 + 39);
    a.SendRaw(nullptr, 0);
    const struct {
        int family;
        int type;
        int length;
    } refused[] = {
        {kFamilyVehicleState, 0, 44},  // a car state is 40 or 52 bytes
        {kFamilyRaceControl, 4, 100},  // the server's answer is read to byte 419
        {kFamilyRaceControl, 60, 9},   // a vote has ten bytes
        {kFamilyRaceControl, 19, 8},   // class 1 is never sent
    };
    // The row of type 19 is sent with the local-only class, so its class is what gets it refused.
    // The other three are guaranteed and fail by their length.
    for (const auto& row : refused)
        a.SendRecord(Record(row.family, row.type, row.length, 255, row.type == 19 ? kClassLocalOnly : kClassGuaranteed));
    const float at[3] = {1, 2, 3};
    b.SendRecord(CarState(2, at, 3.0f));
    // The state from b is the one good record of the test. It must come through although a's
    // packets around it are dropped.
    ASSERT_TRUE(ReceiveUntil([&](const NetMessage& r) { return r.GetSender() == b.Node(); }));
    // The raw packets and the records travel apart, so the test waits for every refusal
    // rather than for the last one sent.
    const std::string expected[] = {
        "a local record is never sent",
        "Dropped a packet of 11 bytes",
        "Dropped a packet of 51 bytes",
        "Dropped a packet that the transport could not hand over",
        "car state of the wrong length",
        "type 4 for slot 255 from node " + std::to_string(a.Node()) + ": payload shorter",
        "type 60 for slot 255 from node " + std::to_string(a.Node()) + ": payload shorter",
    };
    // Gathers the texts not yet in the trace. An empty result ends the wait, and a non-empty one
    // becomes the failure message, so it shows which refusal never came.
    const auto missing = [&] {
        const std::string trace = ReadTrace();
        std::string absent;
        for (const std::string& text : expected)
            if (trace.find(text) == std::string::npos)
                absent += "\n  " + text;
        return absent;
    };
    // Receiving goes on inside the wait because a packet is judged, and its refusal traced, when
    // it is taken from the transport.
    EXPECT_TRUE(WaitFor([&] {
        NetComm::Receive();
        return missing().empty();
    })) << "not traced:" << missing();
    EXPECT_EQ(RingRecords().size(), 1u);
}

TEST_F(NetCommTest, OutgoingRecordsGoToNodesInTheSessionAndGuaranteedOnesToAll)
{
    gGame.SetSessionType(kSessionRace1);
    HostOnNetComm();
    Peer& racing = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    // Still loading its track, so it must receive guaranteed records but not the ordinary ones
    // meant for nodes in the session.
    Peer& loading = JoinPeer(P::kKindDriver, 2, P::kFlagReady | P::kFlagLoading);
    RefreshUntilKnown({&racing, &loading});
    gPlayerFile[pf::Throttling].Set(false);

    OutgoingMessages().Acquire() = Record(kFamilyRaceControl, kNoticeRacePhase, 8, 255, kClassNormal, 1);
    OutgoingMessages().Acquire() = Record(kFamilyRaceControl, kNoticeTrackOpen, 0, 255, kClassGuaranteed);
    // A local-only record must reach neither peer, which the exact lists below also check.
    OutgoingMessages().Acquire() = Record(kFamilyRaceControl, kNoticeFlag, 2, 255, kClassLocalOnly);
    NetComm::Flush();

    std::vector<int> racingTypes;
    NetMessage record;
    // Waits the full time while one of the two expected records is missing, then 200 ms more for a
    // third that should not exist.
    while (racing.Next(record, racingTypes.size() < 2 ? testing_support::kNetWaitMs : 200))
        racingTypes.push_back(record.GetType());
    // The guaranteed and the ordinary record may arrive in either order, so the types are sorted
    // before they are compared.
    std::sort(racingTypes.begin(), racingTypes.end());
    EXPECT_EQ(racingTypes, (std::vector<int>{kNoticeRacePhase, kNoticeTrackOpen}));
    ASSERT_TRUE(loading.Next(record));
    EXPECT_EQ(record.GetType(), kNoticeTrackOpen);
    EXPECT_FALSE(loading.Next(record, 200));
}

TEST_F(NetCommTest, AClientSendsOnlyToServerNodes)
{
    gGame.SetSessionType(kSessionRace1);
    Peer& host = NewPeer();
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    Identity(identity);
    int udpPort = 0;
    ASSERT_EQ(host.connection->HostSession(identity, &description, "", &udpPort), VirIvevuv::kResultOk);
    host.connection->SetAcceptingJoins(true);
    // JoinPeer connects to this port. HostOnNetComm normally sets it, but in this test a peer is
    // the host.
    hostPort_ = udpPort;
    // The server-node flag in this record is what makes the peer a destination for a client. The
    // other peer publishes a ready driver without it.
    host.Publish(P::kKindNoCar, 255, P::kFlagReady | P::kFlagServerNode);
    Peer& other = JoinPeer(P::kKindDriver, 2, P::kFlagReady);

    JoinOnNetComm(udpPort);
    ASSERT_TRUE(WaitFor([&] { return NetComm::GetMode() == kNetClient; }));
    P own;
    own.SetKind(P::kKindDriver);
    own.SetSlot(1);
    own.SetFlags(P::kFlagReady);
    own.SetDriverName("Me");
    ASSERT_EQ(Own().SetLocalNodeData(own.Bytes(), P::kSize), VirIvevuv::kResultOk);
    RefreshUntilKnown({&host, &other});
    // The manager must find its own record before it sends, since the slot it writes into outgoing
    // records comes from there.
    ASSERT_TRUE(WaitFor([&] {
        NetCommImpl::RefreshPlayerList(true);
        return NetCommImpl::GetOwnRecordIndex() >= 0;
    }));

    // The client's record about a car is about its own car.
    OutgoingMessages().Acquire() = Record(kFamilyRaceControl, kNoticePenalty, 1, 7, kClassGuaranteed);
    NetComm::Flush();
    NetMessage record;
    ASSERT_TRUE(host.Next(record));
    EXPECT_EQ(record.GetType(), kNoticePenalty);
    EXPECT_EQ(record.GetSlot(), 1);
    EXPECT_FALSE(other.Next(record, 200));
}

TEST_F(NetCommTest, AThrottlingHostSendsCarStatesByTheConnectionsRateAndGuaranteedEveryFrame)
{
    gGame.SetSessionType(kSessionRace1);
    gPlayerFile[pf::Throttling].Set(true);
    gPlayerFile[pf::NetConnectionType].Set(4);
    HostOnNetComm();
    NetComm::Init();
    Peer& slow = JoinPeer(P::kKindDriver, 1, P::kFlagReady, 0);
    RefreshUntilKnown({&slow});
    NetCommImpl::Table().hostSlots[1] = slow.Node();
    gPlayerFile[pf::Throttling].Set(false);
    ExchangeFirstDatagrams({{&slow, 1}});
    gPlayerFile[pf::Throttling].Set(true);
    NetComm::Receive(); // the frame's start names the throttle's peers
    NetCommImpl::ProcessPlayerList();
    // The throttle must have a rate for the peer before the frames start, or the number of states
    // counted below would say nothing about it.
    EXPECT_GT(NetOutQueue::Instance().RateFor(slow.Node()), 0);
    ASSERT_TRUE(NetComm::IsThrottling());

    // Two seconds of frames, each with a car state of the host and a guaranteed notice.
    constexpr int kFrames = 120;
    const float at[3] = {0, 0, 0};
    for (int frame = 0; frame < kFrames; ++frame) {
        NetComm::Receive();
        OutgoingMessages().Acquire() = CarState(0, at, static_cast<float>(frame));
        OutgoingMessages().Acquire() = Record(kFamilyRaceControl, kNoticeTrackOpen, 0, 255, kClassGuaranteed);
        // The frame's length is given as a fixed 1/60 s, so the throttle counts the test's own two
        // seconds and not how fast the loop runs.
        NetOutQueue::Instance().BeginFrame({slow.Node()}, 1.0 / 60.0);
        NetOutQueue::Instance().MarkActive(slow.Node());
        NetComm::Flush();
        // Emptied after each flush, so that a frame sends its own two records and none of an
        // earlier frame.
        OutgoingMessages().Clear();
        IncomingMessages().Clear();
    }
    int states = 0;
    int notices = 0;
    NetMessage record;
    // Guaranteed notices are certain to come, so the long wait lasts until all 120 are in. After
    // that 300 ms are enough to pick up the remaining states.
    while (slow.Next(record, notices < kFrames ? testing_support::kNetWaitMs : 300))
        (record.GetFamily() == kFamilyVehicleState ? states : notices)++;
    // One notice per frame: the throttle holds back car states but no guaranteed record.
    EXPECT_EQ(notices, kFrames);
    // Two seconds at about six a second give 12 of the 120 states, and the limits of 8 and 16
    // leave a third on either side.
    EXPECT_GE(states, 8);  // about six a second
    EXPECT_LE(states, 16);
}

TEST_F(NetCommTest, AuthenticationPiecesTravelInBlocksAndAssembleBounded)
{
    // The bytes run in steps of 7 modulo 256, so the first block starts with 0 and the second with
    // 896 modulo 256, which is 128. Blocks put together in the wrong order would show.
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);

    HostOnNetComm();
    Peer& client = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    NetComm::SendAuthPieces(false, client.Node(), data.data(), static_cast<int>(data.size()));
    std::vector<NetAuthPiece> pieces;
    NetMessage record;
    while (pieces.size() < 3 && client.Next(record)) {
        ASSERT_EQ(record.GetType(), 58);
        ASSERT_EQ(record.GetClass(), kClassGuaranteed);
        // A piece starts with two 16-bit values, the length of the whole transfer and the offset
        // of this block. The rest of the payload is data.
        int16_t total = 0;
        int16_t offset = 0;
        std::memcpy(&total, record.Payload(), 2);
        std::memcpy(&offset, record.Payload() + 2, 2);
        pieces.push_back({total, offset, {record.Payload() + 4, record.Payload() + record.GetPayloadLength()}});
    }
    ASSERT_EQ(pieces.size(), 3u);
    // 300 bytes make two full blocks of 128 and a last one of 44, since 128 + 128 + 44 is 300.
    const int expected[][2] = {{0, 128}, {128, 128}, {256, 44}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].total, 300);
        EXPECT_EQ(pieces[i].offset, expected[i][0]);
        EXPECT_EQ(static_cast<int>(pieces[i].bytes.size()), expected[i][1]);
    }

    // Any order assembles; the first piece for a block wins; a missing block fails.
    std::vector<NetAuthPiece> shuffled = {pieces[2], pieces[0], pieces[1]};
    // A second piece for block 0 with other contents, placed last. If it replaced the first one,
    // the assembled data would differ from the original.
    NetAuthPiece impostor = pieces[0];
    std::fill(impostor.bytes.begin(), impostor.bytes.end(), 0xEE);
    shuffled.push_back(impostor);
    int length = 0;
    std::vector<uint8_t> out;
    ASSERT_TRUE(AssembleAuthPieces(shuffled, length, out));
    EXPECT_EQ(length, 300);
    EXPECT_EQ(out, data);
    out.clear();
    // Block 128 is missing, so the assembly must fail and leave the output empty.
    EXPECT_FALSE(AssembleAuthPieces({pieces[0], pieces[2]}, length, out));
    EXPECT_TRUE(out.empty());

    // What a peer sends is kept only when it fits its transfer, one piece per block.
    struct Case {
        int total;
        int offset;
        int size;
        bool kept;
    };
    // The rows run against one store, so their order matters. 64 is no start of a block, 200 bytes
    // are more than a block holds, and 256 + 45 is 301, one past the end, while 256 + 44 fits
    // exactly. The last row names a length of 200 and so starts afresh.
    const Case cases[] = {
        {300, 0, 128, true},  {300, 0, 128, false}, // the block is taken
        {5000, 0, 1, false},  {300, 64, 10, false}, {300, 128, 200, false},
        {300, 256, 45, false}, {0, 0, 0, false},    {300, 256, 44, true},
        {200, 0, 128, true}, // another length: a new transfer
    };
    NetCommImpl::AuthPieces().clear();
    for (const Case& c : cases) {
        std::vector<uint8_t> payload(4 + static_cast<size_t>(c.size), 1);
        const int16_t total = static_cast<int16_t>(c.total);
        const int16_t offset = static_cast<int16_t>(c.offset);
        std::memcpy(payload.data(), &total, 2);
        std::memcpy(payload.data() + 2, &offset, 2);
        EXPECT_EQ(NetCommImpl::KeepAuthPiece(payload.data(), static_cast<int>(payload.size())), c.kept)
            << c.total << " " << c.offset << " " << c.size;
    }
    // The two pieces kept for the 300-byte transfer are gone. Mixing the pieces of two transfers
    // would assemble wrong data.
    ASSERT_EQ(NetCommImpl::AuthPieces().size(), 1u);
    EXPECT_EQ(NetCommImpl::AuthPieces()[0].total, 200);
}

// ---- Per-frame steps ----

TEST_F(NetCommTest, ASteadyFrameOfReceivingRelayingAndSendingAllocatesNothing)
{
    gGame.SetSessionType(kSessionRace1);
    gPlayerFile[pf::Throttling].Set(false);
    HostOnNetComm();
    Peer& a = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    Peer& b = JoinPeer(P::kKindDriver, 2, P::kFlagReady);
    RefreshUntilKnown({&a, &b});
    NetPlayerTable& table = NetCommImpl::Table();
    table.hostSlots[1] = a.Node();
    table.hostSlots[2] = b.Node();
    ExchangeFirstDatagrams({{&a, 1}, {&b, 2}});

    // Each frame both players send their car states and the host sends its own; what
    // reaches the players is read and dropped.
    constexpr int kPerFrame = 10;
    long received = 0;
    long sent = 0;
    long allocations = 0;
    const auto frame = [&](float time) {
        const float at[3] = {time, 0.0f, 1.0f};
        for (const auto& [peer, slot] : {std::pair<Peer*, int>{&a, 1}, {&b, 2}}) {
            for (int i = 0; i < kPerFrame; ++i) {
                // The players send the short wire form, as in a race, so expanding it on arrival
                // is part of what is measured.
                NetMessage state = CarState(slot, at, time);
                StateCodec::CompressVehicleState(state);
                // A failed ASSERT leaves this lambda and not the test. The loop that calls it then
                // goes on until it has enough records or its deadline passes.
                ASSERT_EQ(peer->connection->Send(state.Bytes(), 12 + state.GetPayloadLength(), nullptr, false, 1,
                                                 -1, false),
                          VirIvevuv::kResultOk);
            }
            peer->connection->Wake(0);
        }
        // What the players sent is taken before the frame goes on, as a race frame takes
        // what arrived since the last; a datagram lost on the way gives up the wait.
        const auto counted = [&](const std::function<void()>& step) {
            // Measures around the step alone, so the peers' own sending and reading stay out of
            // the sum. The std::function argument has been built before this point, and an
            // allocation for it is not counted either.
            const long before = testing_support::ThreadHeapAllocations();
            step();
            allocations += testing_support::ThreadHeapAllocations() - before;
        };
        long taken = 0;
        // The result is ignored on purpose: with 2 players and 10 states each, 20 are expected,
        // but a lost datagram just makes this frame's share smaller.
        WaitFor(
            [&] {
                counted([&] {
                    NetComm::Receive();
                    taken += IncomingMessages().GetCount();
                    // Taking the records out after each pass keeps the next GetCount from counting
                    // them again.
                    IncomingMessages().Drain();
                });
                return taken >= 2 * kPerFrame;
            },
            500);
        received += taken;
        counted([&] {
            for (int i = 0; i < kPerFrame; ++i)
                OutgoingMessages().Acquire().Copy(CarState(0, at, time));
            NetComm::Flush();
            OutgoingMessages().Clear();
        });
        // Ten states to each of two players count as 20 sent.
        sent += kPerFrame * 2;
        NetMessage drop;
        for (Peer* peer : {&a, &b})
            while (peer->Next(drop, 0)) {
            }
    };
    // Runs frames until both directions have carried the given number of records. The deadline of
    // 30 seconds turns a stalled connection into a failure instead of an endless loop.
    const auto run = [&](long records) {
        const long receivedBefore = received;
        const long sentBefore = sent;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        float time = 0.0f;
        while ((received - receivedBefore < records || sent - sentBefore < records) &&
               std::chrono::steady_clock::now() < deadline) {
            frame(time += 1.0f / 60.0f);
            std::this_thread::yield();
        }
        return received - receivedBefore >= records && sent - sentBefore >= records;
    };
    ASSERT_TRUE(run(2000)); // the warm-up: pools, buffers and tables reach their size
    // Whatever the warm-up allocated is forgotten. At 20 records a frame the warm-up takes at
    // least 100 frames and the measured run at least 500.
    allocations = 0;
    ASSERT_TRUE(run(10000));
    EXPECT_EQ(allocations, 0);
}

TEST_F(NetCommTest, AKickRemovesItsNodeWhenItsTimeRunsOut)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    ASSERT_TRUE(WaitFor([&] { return Own().GetNodeCount() == 2; }));
    NetCommImpl::AddKick(peer.Node(), 2.0f);
    gVidMan.SetFrameTimeStep(0.5);
    // Three steps of half a second use 1.5 of the 2 seconds, so the node is still there. The
    // fourth step brings the time to zero and removes it.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(NetComm::Update());
    EXPECT_EQ(Own().GetNodeCount(), 2);
    EXPECT_TRUE(NetComm::Update());
    EXPECT_EQ(Own().GetNodeCount(), 1);
    // The entry goes together with the node, so later updates do not try to remove the node again.
    EXPECT_TRUE(NetCommImpl::Kicks().empty());
}

TEST_F(NetCommTest, ALostConnectionHidesTheRemoteCarsTellsItOnceAndBringsTheMenusBack)
{
    Peer& host = NewPeer();
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    Identity(identity);
    int udpPort = 0;
    ASSERT_EQ(host.connection->HostSession(identity, &description, "", &udpPort), VirIvevuv::kResultOk);
    host.connection->SetAcceptingJoins(true);
    JoinOnNetComm(udpPort);
    ASSERT_TRUE(WaitFor([] { return NetComm::GetMode() == kNetClient; }));
    NetComm::Init();

    // Counts the shown messages with this text by type. The loss is told in two ways: Update
    // produces type 1 and CheckConnection type 3, and each must appear once.
    const auto lostNotices = [](int type) {
        const auto& shown = MessageCenter::GetMessages();
        return std::count_if(shown.begin(), shown.end(), [type](const MessageRecord& m) {
            return m.type == type && m.text == "Connection lost";
        });
    };
    MessageCenter::Reset();
    // One update and one check while the connection is alive, to show that neither tells of a loss
    // too early.
    EXPECT_TRUE(NetComm::Update());
    NetComm::CheckConnection();
    // A remote car on the track (set after the frame, whose player list would unload a
    // car that no record names).
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
    Slot& remote = gDynMan.GetSlot(3);
    remote.GetVehicle().SetController(kControllerRemote, false);
    remote.SetAIControl(true);
    // Set so that its clearing can be seen after the loss.
    remote.SetPlaybackDriven(true);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    // The car must be shown beforehand, or finding it hidden later would prove nothing.
    EXPECT_TRUE(remote.IsShown());
    EXPECT_EQ(lostNotices(3), 0);

    // The host goes away.
    VirIvevuv::DestroyConnection(&host.connection);
    ASSERT_TRUE(WaitFor([&] {
        NetComm::Receive();
        return Own().GetState() == VirIvevuv::kStateIdle;
    }));
    gVidMan.SetFrameTimeStep(0.5);
    // The first update after the loss still returns true. It hides the car, clears its playback
    // flag and tells the loss, while the session itself lives on for a while.
    EXPECT_TRUE(NetComm::Update());
    EXPECT_FALSE(remote.IsShown());
    EXPECT_EQ(remote.GetControlFlags() & Slot::kPlaybackDriven, 0u);
    EXPECT_EQ(lostNotices(1), 1);
    for (int i = 0; i < 3; ++i)
        NetComm::CheckConnection();
    EXPECT_EQ(lostNotices(3), 1);
    EXPECT_FALSE(NetComm::AreMenusRequested());
    // 5 s after the loss the session ends and the menus come back.
    int frames = 1;
    // Ten more updates of 0.5 s make up the 5 s, and the tenth returns false. frames starts at 1
    // and does not count that last call, so it ends at 10. The limit of 20 stops the loop if the
    // session never ends.
    while (NetComm::Update() && frames < 20)
        ++frames;
    EXPECT_EQ(frames, 10);
    EXPECT_TRUE(NetComm::AreMenusRequested());
    EXPECT_EQ(lostNotices(1), 1);

    // A new session's loss is told again.
    NetComm::Init();
    NetComm::CheckConnection();
    // The message list was not emptied in between, so the new notice brings the total to 2.
    EXPECT_EQ(lostNotices(3), 2);
}

TEST_F(NetCommTest, PostKeepsPlayersForATrackChangeAndOtherwiseCloses)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    ASSERT_TRUE(WaitFor([&] { return Own().GetNodeCount() == 2; }));
    // A pending track change is what tells Post to keep the session: the mode and both nodes must
    // survive it.
    NetComm::SetNextTrackPending(true);
    NetComm::Post();
    EXPECT_EQ(NetComm::GetMode(), kNetPlayerHost);
    EXPECT_EQ(Own().GetNodeCount(), 2);

    NetComm::SetNextTrackPending(false);
    NetComm::Post();
    EXPECT_EQ(NetComm::GetMode(), kNetOff);
    // The connection is idle but still exists, since Own dereferences it here. Closing a session
    // does not destroy the transport.
    EXPECT_EQ(Own().GetState(), VirIvevuv::kStateIdle);
    (void)peer;
}

} // namespace
