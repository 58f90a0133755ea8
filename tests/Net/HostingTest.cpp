// Hosting and joining over the loopback address: the manager hosts and its peers join, or
// the manager joins a host that the test drives (a real connection with its own door,
// room and join-text check, or a datagram socket that answers join requests as the test
// says). The join's stopwatch is moved by the test from the join's own rounds.
#include "NetCommFixture.h"

#include "App/Source/Menu/joinpages.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Net/DedicatedServer.h"
#include "Net/WireProtocol.h"
#include "support/MenuScreens.h"

namespace {

namespace net = plat::net;
using testing_support::kLoopback;
using testing_support::ScopedSocket;

// A long wait for what the network must bring; the tests never depend on it being short.
constexpr int kLongWaitMs = 10000;

// A host that is only a datagram socket: it counts the join requests it receives and
// answers each with a refusal of the reason given (none: it keeps quiet), or with kStream
// by naming a stream that it listens on and then never speaks on.
class DatagramHost {
public:
    // Negative, so it meets neither the zero that means silence nor a refusal code. Run tests for
    // this value first and then sends a refusal for codes above zero.
    static constexpr int kStream = -1;
    explicit DatagramHost(int refusal) : refusal_(refusal)
    {
        // Both sockets are bound before the thread starts, because Run reads socket_ and
        // streamPort_ without a lock. A thread started earlier could find a null socket or name
        // port 0 to a joiner.
        socket_ = std::make_unique<ScopedSocket>(testing_support::OpenBound(net::SocketKind::Datagram, kLoopback, &port_));
        if (refusal == kStream) {
            listener_ = std::make_unique<ScopedSocket>(
                testing_support::OpenBound(net::SocketKind::Stream, kLoopback, &streamPort_));
            net::Listen(listener_->Get(), 4);
        }
        thread_ = std::thread([this] { Run(); });
    }
    // The flag is raised before the join, or join would wait for a loop that has no other end. The
    // body finishes before the members are destroyed, so the sockets outlive the thread that uses
    // them.
    ~DatagramHost()
    {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return port_; }
    int Requests() const { return requests_; }

private:
    // Runs on the host's own thread. A datagram that is no join request is dropped, and the next
    // one is read at once. The loop pauses for 2 ms when nothing was received, so a burst is
    // drained without delay.
    void Run()
    {
        while (!stop_) {
            uint8_t buffer[1200];
            net::Endpoint from;
            const int length = net::ReceiveFrom(socket_->Get(), buffer, sizeof buffer, &from);
            VirIvevuv::ControlMessage message;
            if (length > 0 && VirIvevuv::ParseControlText(buffer, length, &message) &&
                message.kind == VirIvevuv::ControlKind::JoinRequest) {
                // Counted before the answer goes out, so a test that sees Requests() reach a
                // number can still be ahead of the refusal itself. Tests that need the refusal's
                // effect must wait for it on the joiner's side.
                ++requests_;
                if (refusal_ == kStream) {
                    // The bytes after the first three are zero. A fixed value will do, because
                    // this host does not speak on the stream and so has nothing to compare with it
                    // later.
                    const uint8_t nonce[VirIvevuv::kJoinNonceBytes] = {1, 2, 3};
                    const std::string reply = VirIvevuv::MakeJoinInfoText(streamPort_, from, nonce);
                    net::SendTo(socket_->Get(), reply.data(), static_cast<int>(reply.size()), from);
                } else if (refusal_ > 0) {
                    const std::string reply = VirIvevuv::MakeJoinDenyText(refusal_, "");
                    net::SendTo(socket_->Get(), reply.data(), static_cast<int>(reply.size()), from);
                }
            } else if (length <= 0) {
                plat::SleepMs(2);
            }
        }
    }

    int refusal_;
    uint16_t port_ = 0;
    uint16_t streamPort_ = 0;
    std::unique_ptr<ScopedSocket> socket_;
    std::unique_ptr<ScopedSocket> listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Fixture for joins in both directions. DrivenHost leaves its port in hostPort_, AutoJoinSwitches
// turns a port into the manager's command line, and MoveJoinClock installs the hook that runs the
// join's time. Hosts and joiners live in peers_, which tests that loop over cases clear between
// rounds.
class HostingTest : public NetCommTest {
protected:
    void SetUp() override
    {
        NetCommTest::SetUp();
        // The pages that joining and auto-hosting switch to. A join whose wait page is absent is
        // not attempted, so leaving one out here changes the result of tests that seem to have
        // nothing to do with menus.
        screens_ = tarn::test::MakeMenuScreens({"MAIN_PAGE", JoinPages::kWaitPage, JoinPages::kFailurePage,
                                                "CIRCUIT_SELECT", "MULTIPLAYER_CREATEGAME"});
        // With a request every 10 s, a limit of 25 s makes room for three of them, at 0, 10 and 20
        // s. The expected counts of 3 and the status texts below rest on this number.
        gPlayerFile[pf::NetJoinTimeout].Set(25.0f);
    }
    void TearDown() override
    {
        // The hook holds callbacks that refer to local variables of the test body, which are gone
        // by now. It is cleared before the rest of the teardown so that no later join round can
        // call into them.
        NetCommImpl::SetJoinRoundHook(nullptr);
        Options_Screens::Destroy();
        NetCommTest::TearDown();
    }

    // A host that the test drives, with its door as given and the settings published.
    Peer& DrivenHost(bool open, const char* password = "", const char* applicationId = "VORANTE",
                     VirIvevuv::Response* response = nullptr)
    {
        // Held through a pointer, so the reference that is returned stays good when peers_ grows
        // for another peer. It ends when peers_ is cleared.
        peers_.push_back(std::make_unique<Peer>());
        Peer& host = *peers_.back();
        VirIvevuv::ConnectionSettings settings;
        settings.response = response ? response : &host.response;
        // The host takes a port from the same range that tests hand to the manager, so its number
        // is not known beforehand. HostSession reports the one it got, and hostPort_ keeps it for
        // the joiners.
        settings.firstPort = static_cast<uint16_t>(base_);
        settings.lastPort = static_cast<uint16_t>(base_ + kRangeSpan);
        std::snprintf(settings.applicationId, sizeof settings.applicationId, "%s", applicationId);
        // EXPECT and not ASSERT, here and below: a failed ASSERT returns without a value, which a
        // function that returns a reference cannot do.
        EXPECT_TRUE(VirIvevuv::CreateConnection(settings, &host.connection));
        VirIvevuv::WSSessDesc description;
        NetSessionSettings published;
        published.SetGameName("Driven Host");
        description.SetData(published.Bytes(), NetSessionSettings::kSize);
        uint8_t identity[VirIvevuv::kSessionIdentityBytes];
        Identity(identity);
        int udpPort = 0;
        EXPECT_EQ(host.connection->HostSession(identity, &description, password, &udpPort), VirIvevuv::kResultOk);
        // Set after hosting, since the door belongs to a running session. A test can change it
        // later through the returned peer, even in the middle of a join.
        host.connection->SetAcceptingJoins(open);
        hostPort_ = udpPort;
        return host;
    }

    // The command line of an automatic join of the port.
    static void AutoJoinSwitches(int port, const char* password)
    {
        NetComm::ParseCommandLine(
            ("+join 127.0.0.1:" + std::to_string(port) + " +password \"" + password + "\"").c_str());
    }

    // Moves the join's stopwatch by step each round; the callback sees the seconds waited.
    void MoveJoinClock(double step, std::function<void(double)> each = nullptr)
    {
        // The callback runs before the step, so it sees the time of the round as it is and can
        // hold the clock back by waiting. Both values are captured by copy because the hook is
        // called after this method has returned. A step of 0.0 adds nothing and leaves the join to
        // real time.
        NetCommImpl::SetJoinRoundHook([step, each](double elapsed) {
            if (each)
                each(elapsed);
            NetCommImpl::AdvanceJoinClock(step);
        });
    }

    // Installs only the tracks "Track0", "Track1", ..., one per value, under the race
    // ids "R0", "R1", ... in the track list's order, each with that "IGAID" in the game
    // database (null: the race has none).
    void InstallTracksWithIds(const std::vector<const char*>& igaIds)
    {
        // Old tracks and the old database both go first. Otherwise a second call within one test,
        // as in a loop over cases, would add to the earlier tracks and the count below would not
        // match.
        std::filesystem::remove_all(std::filesystem::path(ContentDir()) / "GameData/Locations");
        gGameDatabase.Reset();
        for (size_t i = 0; i < igaIds.size(); ++i) {
            const std::string name = "Track" + std::to_string(i);
            WriteContentFile("GameData/Locations/" + name + "/" + name + ".TRK", "SceneFile=" + name + ".scn\n");
        }
        // A failed ASSERT here leaves this helper but not the test that called it, which then runs
        // on with a database that has no races.
        ASSERT_EQ(RaceSetup::LoadTrackList(), static_cast<int>(igaIds.size()));
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        for (size_t i = 0; i < igaIds.size(); ++i) {
            const std::string raceId = "R" + std::to_string(i);
            // The id is tied to the position in the loaded list and not to the track's name. So
            // value i belongs to list entry i even if the list puts Track10 before Track2.
            RaceSetup::SetTrackRaceId(static_cast<int>(i), raceId.c_str());
            ConfigNode* race = gGameDatabase.AddNode(raceId.c_str(), "", "Test.gdb", races);
            // A null adds no node at all, which is a different case from a node whose value cannot
            // be used: the first is passed over without a trace line, the second is traced.
            if (igaIds[i])
                gGameDatabase.AddNode("IGAID", igaIds[i], "Test.gdb", race);
        }
    }

    // The screens keep page names in capitals.
    static std::string Upper(std::string text)
    {
        // The parameter is an unsigned char because toupper is undefined for negative values,
        // which a plain char can hold for letters beyond ASCII.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }
    std::string Page() const { return JoinPages::GetCurrentPageName(); }
    bool PageIs(const char* name) const { return Page() == Upper(name); }

    // Not owned through this pointer: Options_Screens::Destroy ends the screens in TearDown, and a
    // test that wants other pages must call it before it makes new ones.
    Options_Screens* screens_ = nullptr;
};

// ---- Join failures ----

TEST_F(HostingTest, JoinFailureCodesFollowTheTransportsResultOnceTheConnectionIsIdle)
{
    // This host keeps quiet so that the join stays open. The refusals are handed straight to the
    // connection below, in its name, which makes the result available at once without waiting for
    // the network.
    DatagramHost quiet(0);
    NetComm::CreateTransport();
    auto* winsock = dynamic_cast<VirIvevuv::WinsockConnection*>(Own().GetImpl());
    ASSERT_NE(winsock, nullptr);
    const net::Endpoint host{kLoopback, static_cast<uint16_t>(quiet.Port())};
    const std::string address = "127.0.0.1:" + std::to_string(quiet.Port());
    struct Case {
        int transport;
        int32_t code;
    };
    // Results 1 and 4 of the transport both come out as code 3, so the mapping cannot be turned
    // round. The others move down by one: 2 gives 1, 3 gives 2 and 5 gives 4.
    const Case cases[] = {{1, 3}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
    for (const Case& c : cases) {
        // Each round needs a join of its own, because the refusal of the round before has ended
        // the last one. While the new join waits, the old failure must no longer be reported.
        ASSERT_TRUE(NetComm::JoinByAddress(address.c_str(), ""));
        char message[128] = "x";
        // Still waiting: no failure yet, whatever comes later.
        EXPECT_EQ(NetComm::GetJoinFailure(message, sizeof message), 0);
        const std::string deny = VirIvevuv::MakeJoinDenyText(c.transport, "Host\nsays\x01hi");
        // The sender's address passed here is the one the join was made to, so the refusal counts
        // as coming from the asked host.
        winsock->HandleDatagram(reinterpret_cast<const uint8_t*>(deny.data()), static_cast<int>(deny.size()), host);
        if (c.transport == 2) {
            // A peer's text cannot write lines, and the buffer's size is kept to.
            char small[8];
            // Eight bytes hold seven characters and the closing zero. The line feed has become a
            // space, so the text is cut to "Host sa".
            EXPECT_EQ(NetComm::GetJoinFailure(small, sizeof small), c.code);
            EXPECT_STREQ(small, "Host sa");
            continue;
        }
        EXPECT_EQ(NetComm::GetJoinFailure(message, sizeof message), c.code) << c.transport;
    }

    // Codes 1 to 5 have texts of their own. The rows 0, 6 and -1 lie just outside on both sides
    // and share the text for no failure, so an unknown code cannot read past the table.
    const std::pair<int32_t, const char*> texts[] = {
        {0, "No join failure."}, {1, "Incompatible game versions."}, {2, "The game is full."},
        {3, "You can only join during practice or qualify sessions"}, {4, "Bad password."}, {5, "Join timed out."},
        {6, "No join failure."}, {-1, "No join failure."}};
    for (const auto& [code, text] : texts)
        EXPECT_STREQ(NetComm::GetJoinFailureText(code), text) << code;
}

TEST_F(HostingTest, JoinByAddressTakesOnlyAnAddressThatWritesItselfBack)
{
    DatagramHost quiet(0);
    NetComm::CreateTransport();
    const char* refused[] = {"127.000.0.1:48942", "127.0.0.1",       "127.0.0.256:48942", "127.0.0.1:65536",
                             "-1.0.0.1:48942",    "127.0.0.1:0",     " 127.0.0.1:48942",  "127.0.0.1:48942x",
                             "1.2.3:4",           "99999999999.0.0.1:1", ""};
    for (const char* text : refused) {
        EXPECT_FALSE(NetComm::JoinByAddress(text, "")) << text;
        // A refused address must leave the manager off; if it stayed in the joining mode, the next
        // attempt would start from a half-begun join.
        EXPECT_EQ(NetComm::GetRawMode(), kNetOff) << text;
    }
    EXPECT_FALSE(NetComm::JoinByAddress(nullptr, ""));
    EXPECT_NE(ReadTrace().find("Join address has wrong format '127.000.0.1:48942'"), std::string::npos);

    // Leftovers of an earlier session are planted here: a closed track, a disconnect text and a
    // pending kick. The join has to clear the text and the kick list and start its countdowns at 5
    // s.
    NetComm::SetTrackOpen(false);
    NetComm::SetDisconnectText("Server disconnect:|Server not ready");
    NetCommImpl::AddKick(7, 5.0f);
    const std::string address = "127.0.0.1:" + std::to_string(quiet.Port());
    ASSERT_TRUE(NetComm::JoinByAddress(address.c_str(), ""));
    EXPECT_EQ(NetComm::GetRawMode(), kNetClientJoining);
    // A client's track opens when the countdown that the join started ran out.
    EXPECT_FALSE(NetComm::IsTrackOpen());
    EXPECT_FLOAT_EQ(NetCommImpl::Flow().trackOpeningCountdown, 5.0f);
    EXPECT_FLOAT_EQ(NetCommImpl::ClockResyncCountdown(), 5.0f);
    EXPECT_TRUE(NetCommImpl::Kicks().empty());
    EXPECT_STREQ(NetComm::GetDisconnectText(), "");
    // The request reaches the host's thread some time after JoinByAddress has returned, so its
    // count is waited for and not read once.
    EXPECT_TRUE(WaitFor([&] { return quiet.Requests() == 1; }, kLongWaitMs));
}

// ---- The automatic join ----

TEST_F(HostingTest, AutoJoinGetsIntoAnOpenHostAndPreparesTheSession)
{
    Peer& host = DrivenHost(true);
    AutoJoinSwitches(hostPort_, "");
    NetComm::CreateTransport();
    // One slot starts out under remote control, so the loop over the slots below shows that the
    // join clears them. Without it the loop would pass on slots that had been empty all along.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerRemote, false);
    // No time is added, so the 25 s limit runs in real time and a slow machine has the whole of it
    // to get in.
    MoveJoinClock(0.0);
    ASSERT_TRUE(NetComm::Join());
    EXPECT_NE(ReadTrace().find("AutoJoin attempt 1 succeeded"), std::string::npos);
    EXPECT_EQ(NetComm::GetMode(), kNetClient);
    NetSessionSettings read;
    ASSERT_TRUE(NetComm::ReadSessionSettings(read));
    EXPECT_EQ(read.GetGameName(), "Driven Host");
    for (int i = 0; i < NetPlayerTable::kSlots; ++i)
        EXPECT_EQ(gDynMan.GetSlot(i).GetVehicle().GetController(), kControllerNone) << i;
    EXPECT_EQ(gDynMan.GetActiveCount(), 0);
    EXPECT_EQ(gGame.GetFlowValue(), 2);
    EXPECT_TRUE(gGame.IsSessionLoadPending());
    EXPECT_EQ(JoinPages::GetMultiplayerSelectCount(), 1);
    // The host's own node and the joiner's: the join made one node and no second one for a
    // repeated request.
    EXPECT_EQ(host.connection->GetNodeCount(), 2);
}

// A closed door is the one refusal that does not end the join. It is shown while the join goes on
// asking, and the time limit decides in the end. With half-second steps the requests fall at 0, 10
// and 20 s, and the join gives up after 25 s.
TEST_F(HostingTest, AutoJoinAtAClosedDoorAsksEveryTenSecondsUntilItsTimeIsUp)
{
    DatagramHost closed(VirIvevuv::kJoinRefusedNotAccepting);
    AutoJoinSwitches(closed.Port(), "");
    NetComm::CreateTransport();
    std::vector<std::string> pages;
    std::string statusAt10_5;
    bool sawRefusal = false;
    MoveJoinClock(0.5, [&](double elapsed) {
        // Each resend waits for its refusal before the clock moves on, however slow the
        // machine: the rounds go on, the clock does not.
        pages.push_back(Page());
        // Must be looked for during the rounds, because the timeout's text has replaced the
        // refusal by the time Join returns.
        if (std::string(JoinPages::GetJoinFailureText()) == "You can only join during practice or qualify sessions")
            sawRefusal = true;
        // Between 10.5 and 11 s, more than 14.0 and at most 14.5 of the 25 s are left, which gives
        // 14 in the status line. The window spans half a second because real time is added to the
        // steps, and the first text found in it is kept.
        if (elapsed >= 10.5 && elapsed < 11.0 && statusAt10_5.empty())
            statusAt10_5 = NetComm::GetJoinStatusText();
        // At 9.5 s this gives 1, at 12 s it gives 2 and at 20 s it gives 3. The round then waits
        // until the host has counted that many requests.
        const int asked = static_cast<int>(elapsed / 10.0) + 1;
        WaitFor([&] { return closed.Requests() >= std::min(asked, 3); }, kLongWaitMs);
    });
    EXPECT_FALSE(NetComm::Join());
    EXPECT_TRUE(sawRefusal);
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Join timed out.");
    EXPECT_TRUE(PageIs(JoinPages::kFailurePage)) << Page();
    EXPECT_TRUE(JoinPages::GetFailurePageClose());
    EXPECT_EQ(statusAt10_5, "Joining Session: 14");
    ASSERT_FALSE(pages.empty());
    // The wait page has to stay up in all the rounds, even after a refusal has come in; the
    // failure page checked above appears when the join has ended.
    EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](const std::string& p) { return p == Upper(JoinPages::kWaitPage); }));
    EXPECT_EQ(closed.Requests(), 3);
    EXPECT_NE(ReadTrace().find("AutoJoin attempt 3"), std::string::npos);
}

TEST_F(HostingTest, TheStatusLineStartsAtTheWholeTimeout)
{
    DatagramHost quiet(0);
    AutoJoinSwitches(quiet.Port(), "");
    NetComm::CreateTransport();
    std::string first;
    // Steps of 5 s reach the limit in a few rounds. The text of the first round is kept, because
    // later rounds overwrite the status line with smaller numbers.
    MoveJoinClock(5.0, [&](double) {
        if (first.empty())
            first = NetComm::GetJoinStatusText();
    });
    EXPECT_FALSE(NetComm::Join());
    EXPECT_EQ(first.rfind("Joining Session: 2", 0), 0u); // 25 or 24 by the first round's real time
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Join timed out.");
    EXPECT_TRUE(PageIs(JoinPages::kFailurePage)) << Page();
    // The host does not answer, so the count is the sole sign that the third request arrived. It
    // may still be on its way when Join returns.
    EXPECT_TRUE(WaitFor([&] { return quiet.Requests() == 3; }, kLongWaitMs));
}

TEST_F(HostingTest, AHostThatOpensItsDoorLetsTheNextRequestIn)
{
    Peer& host = DrivenHost(false);
    AutoJoinSwitches(hostPort_, "");
    NetComm::CreateTransport();
    // The refusals of the requests at 0 and 10 s are awaited until the clock reads 12 s. From then
    // on the door is open, but the joiner learns of it with its next request at 20 s, which makes
    // that one attempt 3.
    MoveJoinClock(0.5, [&](double elapsed) {
        // Each refusal is in before the clock passes the next request.
        if (elapsed < 12.0)
            WaitFor([&] { return Own().GetState() == VirIvevuv::kStateIdle; }, kLongWaitMs);
        else
            host.connection->SetAcceptingJoins(true);
    });
    ASSERT_TRUE(NetComm::Join());
    // Requests go at 0, 10 and 20 s: the one at 20 s finds the door open.
    EXPECT_NE(ReadTrace().find("AutoJoin attempt 3 succeeded"), std::string::npos);
}

// The four cases are refused in different places: the password, the room, the application's
// version and the join text. None of them can change by waiting, so the join must end without a
// second request and show the failure page with the reason.
TEST_F(HostingTest, RefusalsOtherThanTheClosedDoorEndTheJoinAtOnce)
{
    struct Case {
        const char* name;
        const char* hostPassword;
        const char* joinPassword;
        const char* hostApplication;
        int hostRoom; // players the host lets in (0: no limit)
        const char* missingTrack;
        const char* text;
    };
    const Case cases[] = {
        {"password", "pw1", "wrong", "VORANTE", 0, nullptr, "Bad password."},
        {"full", "", "", "VORANTE", 1, nullptr, "The game is full."},
        {"versions", "", "", "VORANTE 9", 0, nullptr, "Incompatible game versions. Server version: VORANTE 9"},
        {"track", "", "", "VORANTE", 0, "Varlo", "Incompatible game versions. Client is missing track: Varlo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager and the join pages keep state from round to round, so both are reset before
        // the new host is made. Reset also drops the test's port range, which is why it is set
        // again right after.
        NetComm::Reset();
        JoinPages::Reset();
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        struct NoRoom final : VirIvevuv::Response {
            bool CanAcceptJoin() override { return false; }
        };
        // Static, so that it outlives the hosts that were given its address, however a round ends.
        static NoRoom noRoom;
        // The room column picks the response object: the value 1 selects the one that refuses all
        // joiners, and other values leave the host with its own.
        Peer& host = DrivenHost(true, c.hostPassword, c.hostApplication, c.hostRoom == 1 ? &noRoom : nullptr);
        if (c.missingTrack) {
            const std::string track = c.missingTrack;
            // Refuses whatever text arrives, so the joiner's text plays no part in the result. The
            // track is captured by copy because the check runs later, when a joiner asks. The
            // message it leaves is what the joiner shows behind "Incompatible game versions."
            host.connection->SetJoinTextCheck([track](const std::string&, std::string& message) {
                message = "Client is missing track: " + track;
                return false;
            });
        }
        AutoJoinSwitches(hostPort_, c.joinPassword);
        NetComm::CreateTransport();
        if (c.missingTrack)
            Own().SetJoinTextProvider([](std::string& text) { text = "001"; });
        // The refusal alone has to end this join. With a step the time limit could come first and
        // put its own text in place of the reason.
        MoveJoinClock(0.0);
        EXPECT_FALSE(NetComm::Join());
        EXPECT_STREQ(JoinPages::GetJoinFailureText(), c.text);
        EXPECT_TRUE(PageIs(JoinPages::kFailurePage)) << Page();
        EXPECT_NE(ReadTrace().find("AutoJoin failed"), std::string::npos);
        // The host goes before the next round hosts in the same port range, so a later joiner
        // cannot meet an earlier round's rules.
        peers_.clear();
    }
}

TEST_F(HostingTest, AHostThatWentQuietAfterTheStreamTimesOut)
{
    // The operating system completes a TCP connection to a listening socket by itself, so the
    // joiner counts as connected although nobody accepts it. From then on nothing is said on the
    // stream.
    DatagramHost quiet(DatagramHost::kStream);
    AutoJoinSwitches(quiet.Port(), "");
    NetComm::CreateTransport();
    bool connected = false;
    MoveJoinClock(0.5, [&](double elapsed) {
        // The connection is awaited in the first second of the join's time. The flag is tested
        // first, so once it is set the later rounds do not wait or read the state again.
        if (elapsed < 1.0)
            connected = connected || WaitFor([&] { return Own().GetState() == VirIvevuv::kStateConnected; }, kLongWaitMs);
        const int asked = static_cast<int>(elapsed / 10.0) + 1;
        WaitFor([&] { return quiet.Requests() >= std::min(asked, 3); }, kLongWaitMs);
    });
    EXPECT_FALSE(NetComm::Join());
    EXPECT_TRUE(connected);
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Join timed out.");
    EXPECT_TRUE(PageIs(JoinPages::kFailurePage)) << Page();
    // An open stream alone does not stop the requests: they go out at 0, 10 and 20 s as they do to
    // a host that has not answered.
    EXPECT_EQ(quiet.Requests(), 3);
}

TEST_F(HostingTest, WithoutItsSwitchAGoodAddressOrTheWaitPageNoJoinIsMade)
{
    // Three ways to get no join, in the order Join meets them. Without the switch, neither the
    // mode nor the page may change.
    NetComm::CreateTransport();
    EXPECT_FALSE(NetComm::Join());
    EXPECT_EQ(NetComm::GetRawMode(), kNetOff);
    EXPECT_EQ(Page(), "");

    // The port is above 65535, so the address is refused and the attempt is traced with the text
    // as it was given.
    NetComm::ParseCommandLine("+join 127.0.0.1:99999");
    EXPECT_FALSE(NetComm::Join());
    EXPECT_NE(ReadTrace().find("Could not autojoin session @ \"127.0.0.1:99999\""), std::string::npos);

    DatagramHost quiet(0);
    // The screens are rebuilt without the wait page. The address is good this time and a host is
    // there, so the absent page is the one thing that can stop the join.
    Options_Screens::Destroy();
    screens_ = tarn::test::MakeMenuScreens({"MAIN_PAGE"});
    AutoJoinSwitches(quiet.Port(), "");
    EXPECT_FALSE(NetComm::Join());
    EXPECT_NE(ReadTrace().find("Could not switch to AutoJoin wait page...  Autojoin was not attempted"),
              std::string::npos);
}

// ---- Hosting ----

TEST_F(HostingTest, HostingPublishesTheSettingsAndKeepsTheDoorClosed)
{
    NetComm::CreateTransport();
    // The list of vehicles in use holds the file name without its folders: this path is registered
    // as apex_01.veh under the host's own node id.
    gPlayerFile[pf::VehicleFile].Set("GameData\\Teams\\Apex\\apex_01.veh");
    NetComm::ParseCommandLine("+maxplayers 8");
    NetSessionSettings settings;
    // The name has exactly 25 characters and must come back whole in the description, which
    // catches a buffer that is one short.
    settings.SetGameName("Twenty-five characters ok");
    int port = 0;
    ASSERT_TRUE(NetComm::HostSession(settings, "pw", &port));
    EXPECT_GT(port, 0);
    EXPECT_EQ(NetComm::GetRawMode(), kNetPlayerHost);
    EXPECT_FALSE(NetComm::IsAcceptingJoins());
    VirIvevuv::WSSessDesc description;
    ASSERT_EQ(Own().GetSessionDescription(&description), VirIvevuv::kResultOk);
    EXPECT_STREQ(description.name, "Twenty-five characters ok");
    EXPECT_EQ(description.maxPlayers, 8);
    // The limit is published twice, in the description's own field and in a byte of the settings
    // data. Readers use one or the other, so the two must agree.
    EXPECT_EQ(description.data[NetSessionSettings::kMaxPlayers], 8);
    const NetPlayerTable& table = NetCommImpl::Table();
    EXPECT_TRUE(std::all_of(std::begin(table.hostSlots), std::end(table.hostSlots), [](int32_t n) { return n == -1; }));
    ASSERT_EQ(NetCommImpl::VehiclesInUse().size(), 1u);
    EXPECT_EQ(NetCommImpl::VehiclesInUse()[0].name, "apex_01.veh");
    EXPECT_EQ(NetCommImpl::VehiclesInUse()[0].node, NetComm::GetLocalNodeId());
    NetComm::Close();

    // Without the override the player's "Max MP Players"; a dedicated host holds no car.
    NetComm::Reset();
    // Reset has dropped the +maxplayers 8 given above, so the limit falls back to the player
    // file's 16.
    NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
    NetComm::CreateTransport();
    // The flag in the settings decides the mode: the same call that gave a player host now gives a
    // dedicated one, which registers no vehicle.
    settings.SetFlag(NetSessionSettings::kFlagDedicated, true);
    ASSERT_TRUE(NetComm::HostSession(settings, "", &port));
    EXPECT_EQ(NetComm::GetRawMode(), kNetDedicatedHost);
    ASSERT_EQ(Own().GetSessionDescription(&description), VirIvevuv::kResultOk);
    EXPECT_EQ(description.maxPlayers, 16);
    EXPECT_TRUE(NetCommImpl::VehiclesInUse().empty());
}

TEST_F(HostingTest, HostingFailsWhenEveryPortOfTheRangeIsHeld)
{
    // The range is narrowed to two ports so that the test can hold all of it with four sockets,
    // one datagram and one stream socket for each port.
    NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + 1));
    std::vector<std::unique_ptr<ScopedSocket>> held;
    NetComm::CreateTransport();
    for (int port = base_; port <= base_ + 1; ++port) {
        for (auto kind : {net::SocketKind::Datagram, net::SocketKind::Stream}) {
            const net::SocketHandle socket = net::OpenSocket(kind);
            net::Bind(socket, net::Endpoint{0, static_cast<uint16_t>(port)});
            if (kind == net::SocketKind::Stream)
                net::Listen(socket, 1);
            // The sockets are owned by the vector and stay bound until the test ends. Released any
            // sooner, they would give HostSession a free port.
            held.push_back(std::make_unique<ScopedSocket>(socket));
        }
    }
    NetSessionSettings settings;
    int port = 0;
    EXPECT_FALSE(NetComm::HostSession(settings, "", &port));
    EXPECT_EQ(NetComm::GetRawMode(), kNetOff);
}

TEST_F(HostingTest, TheSessionIdentityComparesTheProductAndTheVersion)
{
    NetComm::CreateTransport();
    NetSessionSettings settings;
    int port = 0;
    ASSERT_TRUE(NetComm::HostSession(settings, "", &port));
    // Hosting leaves the door closed, so it is opened here before the queries are sent.
    Own().SetAcceptingJoins(true);
    // A query finds the session only with the same product and version, whatever its tag.
    Peer& asker = NewPeer();
    auto* winsock = dynamic_cast<VirIvevuv::WinsockConnection*>(asker.connection->GetImpl());
    ASSERT_NE(winsock, nullptr);
    uint8_t other[VirIvevuv::kSessionIdentityBytes];
    // This identity differs from the host's in the version text, while the next one repeats the
    // host's version with an invented tag. Finding exactly one session shows that the tag is not
    // compared.
    VirIvevuv::MakeSessionIdentity(other, "VNX", "zzzz", "other");
    winsock->QuerySessions(other, "127.0.0.1", 0);
    uint8_t same[VirIvevuv::kSessionIdentityBytes];
    VirIvevuv::MakeSessionIdentity(same, "VNX", "zzzz", NetComm::GetVersionText());
    EXPECT_TRUE(WaitFor([&] {
        // The query is sent anew on each try, since a datagram can be lost and one query might
        // then go unanswered for the whole wait.
        winsock->QuerySessions(same, "127.0.0.1", 500);
        return winsock->GetFoundSessionCount() == 1;
    }, kLongWaitMs));
}

// Sessions 0 to 4 let joiners in and 5 to 8 do not. The option for closed qualifying shuts 3 and 4
// and must leave the others alone, which the row with session 1 checks.
TEST_F(HostingTest, TheDoorOpensBySessionType)
{
    HostOnNetComm();
    struct Case {
        int32_t session;
        bool closedQualify;
        bool open;
    };
    const Case cases[] = {{0, false, true},  {1, false, true},  {2, false, true},  {3, false, true},
                          {4, false, true},  {3, true, false},  {4, true, false},  {1, true, true},
                          {5, false, false}, {6, false, false}, {7, false, false}, {8, false, false}};
    for (const Case& c : cases) {
        gGame.SetSessionType(c.session);
        gPlayerFile[pf::ClosedMPQualifySessions].Set(c.closedQualify);
        // Changing the session type or the option does not move the door by itself; it follows
        // when the manager synchronizes.
        NetComm::SynchronizeWithServer();
        EXPECT_EQ(NetComm::IsAcceptingJoins(), c.open) << c.session << " " << c.closedQualify;
    }
    // A joiner at the closed door hears code 3.
    Peer& joiner = NewPeer();
    // Relies on the last row above, which leaves the door closed. An open row added at the end of
    // the table would let this joiner in.
    ASSERT_EQ(joiner.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), ""),
              VirIvevuv::kResultOk);
    ASSERT_TRUE(WaitFor([&] { return joiner.connection->GetState() == VirIvevuv::kStateIdle; }, kLongWaitMs));
    char message[80];
    EXPECT_EQ(joiner.connection->GetJoinResult(message), VirIvevuv::kJoinRefusedNotAccepting);
}

TEST_F(HostingTest, AutoHostRunsItsStepsOnce)
{
    NetComm::CreateTransport();
    // Without +host nothing happens, and the page is untouched.
    EXPECT_FALSE(NetComm::BeginAutoHost());
    EXPECT_EQ(Page(), "");

    NetComm::ParseCommandLine("+host +gamename \"Loop\"");
    // The game mode and the announce option start at the opposite of what auto-hosting sets, so
    // the checks below see a real change.
    gPlayerFile.SelectGameMode(kModePractice);
    gPlayerFile[pf::AnnounceHost].Set(0);
    EXPECT_TRUE(NetComm::BeginAutoHost());
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModeMultiplayer);
    EXPECT_TRUE(gPlayerFile[pf::AnnounceHost].Get());
    // With a game name on the command line the create-game page has nothing left to ask and is
    // passed over. Without one, as in the second half, that page comes up.
    EXPECT_TRUE(PageIs("CIRCUIT_SELECT")) << Page();
    EXPECT_FALSE(NetComm::BeginAutoHost());

    // The steps run once for each command line: the call above returned false though +host was
    // still given. Reset makes a new run possible.
    NetComm::Reset();
    NetComm::ParseCommandLine("+host");
    EXPECT_TRUE(NetComm::BeginAutoHost());
    EXPECT_TRUE(PageIs("MULTIPLAYER_CREATEGAME")) << Page();
}

TEST_F(HostingTest, ChangedSettingsReachAJoinedPeerWithTheNextTrackNotice)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 0, P::kFlagReady);
    // The new limit makes the settings differ from those published at hosting. Without a change,
    // the comparison at the end would pass on the old data.
    gPlayerFile[pf::MaxMPPlayers].Set(12);
    ASSERT_TRUE(NetComm::ChangeSessionSettings());
    EXPECT_TRUE(NetComm::IsTrackChangePending());
    NetMessage notice;
    // The track closes first (message 42), then the next track is told.
    ASSERT_TRUE(peer.Next(notice, kLongWaitMs));
    EXPECT_EQ(notice.GetType(), 42);
    ASSERT_TRUE(peer.Next(notice, kLongWaitMs));
    EXPECT_EQ(notice.GetFamily(), kFamilyRaceControl);
    EXPECT_EQ(notice.GetType(), 5);
    EXPECT_EQ(notice.GetPayloadLength(), 0);
    EXPECT_EQ(notice.GetSlot(), 0);
    NetSessionSettings built;
    NetComm::BuildSessionSettings(built);
    VirIvevuv::WSSessDesc seen;
    // The settings travel apart from the track notice, so they can arrive after it and are waited
    // for. The length is tested first, so that the comparison reads no more bytes than the peer
    // received.
    EXPECT_TRUE(WaitFor([&] {
        peer.connection->GetSessionDescription(&seen);
        return seen.dataLength == NetSessionSettings::kSize &&
               std::memcmp(seen.data, built.Bytes(), NetSessionSettings::kSize) == 0;
    }, kLongWaitMs));
}

TEST_F(HostingTest, ChangingSettingsThatCannotBeReadSendsNothing)
{
    // Nothing is hosted or joined here, so there are no settings to read. The call has to fail
    // before it marks a track change or queues a record.
    EXPECT_FALSE(NetComm::ChangeSessionSettings());
    EXPECT_FALSE(NetComm::IsTrackChangePending());
    EXPECT_TRUE(NetComm::GetSentRecords().empty());
}

TEST_F(HostingTest, TheLobbyGameIsKeptAndItsPasswordNeverTraced)
{
    NetComm::SetLobbyGame(12, 34, 2, "10.0.0.5:812", "comp-secret");
    const NetComm::Competition& competition = NetComm::EditCompetition();
    EXPECT_EQ(competition.competitionId, 12);
    EXPECT_EQ(competition.serverId, 34);
    EXPECT_EQ(competition.mode, 2);
    EXPECT_EQ(competition.resultsServer, "10.0.0.5:812");
    // The password has to be kept for later use, so dropping it is no way to keep it out of the
    // trace; the last check looks for it there.
    EXPECT_EQ(competition.password, "comp-secret");
    EXPECT_TRUE(competition.set);
    EXPECT_EQ(ReadTrace().find("comp-secret"), std::string::npos);
}

// ---- Join texts ----

TEST_F(HostingTest, JoinTextsNameWholeIdsAndAServerRefusesAJoinerWithoutOneOfItsTracks)
{
    // An id is three hex digits in either case: 00a is 10 and 0ff is 255. Digits left over at the
    // end, as in 00a0f, are dropped, and a group with another character yields no id.
    const std::pair<const char*, std::vector<int>> reads[] = {
        {"00a0ff", {10, 255}}, {"00a0f", {10}}, {"0g1", {}}, {"fffFFF", {4095, 4095}}, {"", {}}, {"0a", {}}};
    for (const auto& [text, ids] : reads)
        EXPECT_EQ(NetCommImpl::ReadJoinTextIds(text), ids) << text;

    std::string message;
    EXPECT_TRUE(NetCommImpl::CheckJoinText("001", message)); // no track list: every text passes
    DedicatedServer& server = DedicatedServer::Instance();
    // Three hex digits reach from 0 to 4095, so the last two tracks cannot be named by any joiner.
    // The check skips them, or it would turn everybody away.
    server.SetTracks({{10, "Eastring"}, {4095, "Varlo"}, {4096, "Too Far"}, {-1, "No Id"}});
    // The cursor is moved off its start so that the test can tell whether the check, which walks
    // the same list, disturbs the server's place in the rotation.
    server.SetTrackCursor(1);
    // The text names track 10 alone, so 4095 is missing. With fff added below, both usable tracks
    // are covered.
    EXPECT_FALSE(NetCommImpl::CheckJoinText("00a", message));
    EXPECT_EQ(message, "Client is missing track: Varlo");
    EXPECT_EQ(server.GetTrackCursor(), 1);
    EXPECT_TRUE(NetCommImpl::CheckJoinText("00afff", message));
    EXPECT_NE(ReadTrace().find("\"Too Far\" has no IGAID"), std::string::npos);
}

TEST_F(HostingTest, TheJoinTextNamesTheInstalledTracksWithAUsableId)
{
    // 10, 255 and 0 become 00a, 0ff and 000, in the order of the track list. The null is skipped
    // in silence, and the three values that are no number from 0 to 4095 are skipped with a trace
    // line. Zero is a valid id and must not be mistaken for a missing one.
    InstallTracksWithIds({"10", nullptr, "255", "4096", "-1", "Varlo", "0"});
    EXPECT_EQ(NetCommImpl::MakeJoinText(), "00a0ff000");
    const std::string trace = ReadTrace();
    for (const char* value : {"\"4096\"", "\"-1\"", "\"Varlo\""})
        EXPECT_NE(trace.find(std::string("IGAID of ") + value + ", outside 0..4095"), std::string::npos) << value;
}

// The manager's own join text goes out with its join: a host whose rotation holds a track
// this machine has lets it in, one with a track it lacks turns it away. With more tracks
// than a join request carries, the ids that fit arrive whole and the rest are left out.
TEST_F(HostingTest, AHostChecksTheJoinTextOfTheTracksThisMachineHas)
{
    struct Case {
        const char* name;
        int installed; // tracks with the ids 0, 1, 2, ...
        int rotationId;
        bool admitted;
    };
    // A join request carries 1009 characters of join text: 336 whole ids.
    const Case cases[] = {
        {"has the track", 3, 2, true},
        {"lacks the track", 3, 3, false},
        {"last id that fits", 340, 335, true},
        {"first id left out", 340, 336, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetComm::Reset();
        JoinPages::Reset();
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        std::vector<std::string> values;
        for (int i = 0; i < c.installed; ++i)
            values.push_back(std::to_string(i));
        // The pointers are taken after the strings are complete. Taken in the first loop, they
        // could be left dangling when values grows and moves its strings.
        std::vector<const char*> ids;
        for (const std::string& value : values)
            ids.push_back(value.c_str());
        InstallTracksWithIds(ids);
        // The manager joins here, yet the rotation belongs to the host's side: both live in this
        // process, and the host's check below reads it from the one server instance.
        DedicatedServer::Instance().SetTracks({{c.rotationId, "Varlo"}});
        Peer& host = DrivenHost(true);
        host.connection->SetJoinTextCheck(
            [](const std::string& text, std::string& message) { return NetCommImpl::CheckJoinText(text, message); });
        AutoJoinSwitches(hostPort_, "");
        NetComm::CreateTransport();
        MoveJoinClock(0.0);
        EXPECT_EQ(NetComm::Join(), c.admitted);
        if (c.admitted) {
            EXPECT_EQ(NetComm::GetMode(), kNetClient);
        } else {
            EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Incompatible game versions. Client is missing track: Varlo");
            EXPECT_TRUE(PageIs(JoinPages::kFailurePage)) << Page();
        }
        // With 340 tracks the ids 0 to 335 go out, four stay behind and the trace says so. With
        // three tracks the line must not appear.
        EXPECT_EQ(ReadTrace().find("track ids did not fit") != std::string::npos, c.installed > 336);
        peers_.clear();
    }
}

TEST_F(HostingTest, AServerTurnsAwayAJoinerThatLacksATrackOfItsRotation)
{
    HostOnNetComm();
    DedicatedServer::Instance().SetTracks({{4095, "Varlo"}});
    // The rotation needs 4095, which is fff. The first joiner names just 10 and is refused; the
    // second names both ids and gets in at the same host.
    for (const auto& [text, admitted] : {std::pair{"00a", false}, std::pair{"00afff", true}}) {
        Peer& joiner = NewPeer();
        const std::string joinText = text;
        // The text is copied into the provider, because the connection asks for it while joining
        // and not at this call.
        joiner.connection->SetJoinTextProvider([joinText](std::string& out) { out = joinText; });
        ASSERT_EQ(joiner.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), ""),
                  VirIvevuv::kResultOk);
        // Waits for either outcome, so a wrong verdict fails at once in the checks below and not
        // after the whole timeout.
        ASSERT_TRUE(WaitFor([&] {
            const int32_t state = joiner.connection->GetState();
            return state == VirIvevuv::kStateIdle || state == VirIvevuv::kStateJoined;
        }, kLongWaitMs));
        char message[80] = {};
        if (admitted) {
            EXPECT_EQ(joiner.connection->GetState(), VirIvevuv::kStateJoined);
        } else {
            EXPECT_EQ(joiner.connection->GetJoinResult(message), VirIvevuv::kJoinRefusedWithMessage);
            EXPECT_STREQ(message, "Client is missing track: Varlo");
        }
    }
}

// A rotation track that no join text can name is told once, when the rotation is set:
// the check skips it on the network thread, which never writes the trace while the main
// thread does (the thread-sanitizer build sees both threads here).
TEST_F(HostingTest, ATrackWithoutAnIdIsToldOnceAndJoinersStillGetIn)
{
    HostOnNetComm();
    DedicatedServer::Instance().SetTracks({{4096, "Too Far"}});
    // Two joiners, so that a line written by the check itself would show up in the trace more than
    // once.
    for (int i = 0; i < 2; ++i) {
        Peer& joiner = NewPeer();
        joiner.connection->SetJoinTextProvider([](std::string& out) { out = "001"; });
        ASSERT_EQ(joiner.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), ""),
                  VirIvevuv::kResultOk);
        // The main thread keeps tracing while the host checks the join.
        EXPECT_TRUE(WaitFor([&] {
            // Called for its trace line, over and over, so that the main thread is writing while
            // the network thread runs the check.
            NetComm::SetLobbyGame(1, 2, 3, "results", "");
            return joiner.connection->GetState() == VirIvevuv::kStateJoined;
        }, kLongWaitMs));
    }
    const std::string trace = ReadTrace();
    const std::string line = "\"Too Far\" has no IGAID";
    const size_t first = trace.find(line);
    ASSERT_NE(first, std::string::npos);
    // The search starts one character behind the first hit, so it finds a second line if there is
    // one.
    EXPECT_EQ(trace.find(line, first + 1), std::string::npos);
}

// ---- Room for a joiner ----

TEST_F(HostingTest, AFullHostLetsAPlayerTakeAComputerDriversPlaceButNotAGuesser)
{
    NetComm::ParseCommandLine("+maxplayers 8");
    gPlayerFile[pf::MaxMPPlayers].Set(8);
    HostOnNetComm(kNetPlayerHost, "pw");
    // The join check runs on the network thread and reads published copies of the manager's
    // values. They are published after the options are set and before the first joiner asks.
    NetCommImpl::PublishThreadValues();
    for (int i = 0; i < 2; ++i) {
        int32_t computer = -1;
        ASSERT_EQ(Own().AddLocalNode(&computer), VirIvevuv::kResultOk);
    }
    // The host, two computer drivers and five peers make eight nodes, which is the limit. From
    // here on a joiner gets in only if a computer driver gives way.
    for (int i = 0; i < 5; ++i) {
        Peer& peer = NewPeer();
        ASSERT_EQ(peer.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), "pw"),
                  VirIvevuv::kResultOk);
        ASSERT_TRUE(WaitFor([&] { return peer.connection->GetState() == VirIvevuv::kStateJoined; }, kLongWaitMs));
    }
    ASSERT_EQ(Own().GetNodeCount(), 8);

    Peer& guesser = NewPeer();
    ASSERT_EQ(guesser.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), "wrong"),
              VirIvevuv::kResultOk);
    ASSERT_TRUE(WaitFor([&] { return guesser.connection->GetState() == VirIvevuv::kStateIdle; }, kLongWaitMs));
    char message[80];
    EXPECT_EQ(guesser.connection->GetJoinResult(message), VirIvevuv::kJoinRefusedPassword);
    // The password has to be judged before room is made. In the other order, a joiner with a wrong
    // one could push the computer drivers out one by one.
    EXPECT_EQ(Own().CountNodes(VirIvevuv::kNodeLocalExtra), 2);

    Peer& ninth = NewPeer();
    ASSERT_EQ(ninth.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), "pw"),
              VirIvevuv::kResultOk);
    ASSERT_TRUE(WaitFor([&] { return ninth.connection->GetState() == VirIvevuv::kStateJoined; }, kLongWaitMs));
    EXPECT_EQ(Own().CountNodes(VirIvevuv::kNodeLocalExtra), 1);
    // One computer driver has left and one player has come, so the total stays at eight.
    EXPECT_EQ(Own().GetNodeCount(), 8);
}

// The join check counts against the limit the session advertises: "+maxplayers" when
// given, else the player's "Max MP Players".
TEST_F(HostingTest, TheJoinCheckHoldsToThePlayerLimitTheSessionAdvertises)
{
    // The override wins in both directions, above the file's limit with 104 and below it with 8.
    // The empty line leaves the file's 12 in force.
    const struct {
        const char* line;
        int fileLimit;
        int advertised;
    } cases[] = {
        {"+maxplayers 104", 16, 104},
        {"+maxplayers 8", 16, 8},
        {"", 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        NetComm::Reset();
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        // The command line and the player file come before hosting, because the session advertises
        // the limit it finds at that moment.
        NetComm::ParseCommandLine(c.line);
        gPlayerFile[pf::MaxMPPlayers].Set(c.fileLimit);
        HostOnNetComm(kNetDedicatedHost);
        NetCommImpl::PublishThreadValues();
        VirIvevuv::WSSessDesc description;
        ASSERT_EQ(Own().GetSessionDescription(&description), VirIvevuv::kResultOk);
        EXPECT_EQ(description.maxPlayers, c.advertised);
        EXPECT_EQ(NetCommImpl::GetPublishedMaxPlayers(), c.advertised);
        NetComm::Close();
    }
}

// ---- Admission ----

class AdmissionTest : public HostingTest {
protected:
    void SetUp() override
    {
        HostingTest::SetUp();
        // Both car rules start switched off, so a driver is turned away by them just in the tests
        // that turn them on.
        gPlayerFile[pf::UniqueVehicleCheck].Set(false);
        gPlayerFile[pf::ServerInstalledCarsOnly].Set(0);
    }

    // A request of the type from the peer, and what the peer hears back (false: nothing).
    bool Ask(Peer& peer, int type, NetMessage& answer, const std::vector<uint8_t>& payload = {})
    {
        NetMessage request;
        EXPECT_TRUE(request.Init(kFamilyRaceControl, type, static_cast<int>(payload.size()), 0, 0.0f, kClassGuaranteed));
        // An empty vector may give a null pointer, which memcpy must not be handed even for zero
        // bytes.
        if (!payload.empty())
            std::memcpy(request.Payload(), payload.data(), payload.size());
        peer.SendRecord(request);
        peer.connection->Wake(0);
        // This thread plays both sides: on each try the host takes in and sends what is waiting,
        // and then the peer listens for 20 ms. Listening alone would wait for an answer that
        // nobody makes.
        return WaitFor([&] {
            NetComm::Receive();
            NetComm::Flush();
            return NextAnswer(peer, answer, 20);
        }, kLongWaitMs);
    }
    // The next record the peer hears other than the ballast that follows every placement:
    // the handicap weights and the data-file check's seeds.
    static bool NextAnswer(Peer& peer, NetMessage& answer, int timeoutMs)
    {
        // The timeout holds for one record, so with ballast arriving the whole call can take
        // longer than timeoutMs.
        while (peer.Next(answer, timeoutMs))
            if (answer.GetType() != 50 && answer.GetType() != 31)
                return true;
        return false;
    }
    // Moves the clock past one second, so that the limit of two admission answers a second starts
    // afresh. Tests that ask the same node several times call it in between.
    void NextSecond() { NetCommImpl::AdvanceJoinClock(1.5); }

    // A driver record with a vehicle.
    Peer& Driver(const char* vehicleName, const char* vehiclePath, uint32_t userId = 0)
    {
        Peer& peer = JoinPeer(P::kKindDriver, 255, P::kFlagReady);
        P record;
        record.SetKind(P::kKindDriver);
        record.SetSlot(255);
        record.SetDriverName("Peer " + std::to_string(peer.Node()));
        record.SetVehicle(vehicleName);
        record.SetVehiclePath(vehiclePath);
        record.SetPlatformUserId(userId);
        EXPECT_EQ(peer.connection->SetLocalNodeData(record.Bytes(), P::kSize), VirIvevuv::kResultOk);
        // The host first hears the bare record that joining published, under the same name:
        // wait for this one, or a slow machine admits the car before its account is known.
        EXPECT_TRUE(WaitFor([&] {
            // The list is rebuilt on each try, and the record is looked up again afterwards and
            // not kept, since it can be absent until the peer's data has arrived.
            NetCommImpl::RefreshPlayerList(true);
            const P* known = NetCommImpl::FindPlayerRecord(peer.Node());
            return known && known->GetVehiclePath() == vehiclePath && known->GetPlatformUserId() == userId;
        }));
        return peer;
    }

    static int32_t SlotOf(const NetMessage& verify)
    {
        int32_t slot = 0;
        // Copied out and not read through a cast pointer, because the payload's bytes need not be
        // aligned for an integer.
        std::memcpy(&slot, verify.Payload(), sizeof slot);
        return slot;
    }
};

TEST_F(AdmissionTest, ANodeWithoutARecordWaitsAndIsKickedWhenItAsksAgain)
{
    HostOnNetComm();
    Peer& peer = NewPeer();
    // Joins without publishing a player record, which is what sets this node apart from those that
    // JoinPeer makes.
    ASSERT_EQ(peer.connection->JoinSession(("127.0.0.1:" + std::to_string(hostPort_)).c_str(), ""), VirIvevuv::kResultOk);
    ASSERT_TRUE(WaitFor([&] { return peer.connection->GetState() == VirIvevuv::kStateJoined; }, kLongWaitMs));
    ASSERT_TRUE(WaitFor([&] { return Own().GetNodeCount() == 2; }, kLongWaitMs));
    NetComm::Receive();
    NetMessage answer;
    // The first request is answered with type 53, which tells the node to wait. The second
    // request, of type 54, is the last chance: still without a record, the node is kicked.
    ASSERT_TRUE(Ask(peer, 3, answer));
    EXPECT_EQ(answer.GetType(), 53);
    EXPECT_EQ(answer.GetPayloadLength(), 836);
    ASSERT_TRUE(Ask(peer, 54, answer));
    EXPECT_EQ(answer.GetType(), 28);
    int32_t node = -1;
    std::memcpy(&node, answer.Payload(), sizeof node);
    EXPECT_EQ(node, peer.Node());
    // A kick's payload holds the node id in its first four bytes and the reason in the fifth; 3 is
    // the reason traced as "Server not ready".
    EXPECT_EQ(answer.Payload()[4], 3);
    EXPECT_NE(ReadTrace().find("Kicked node #" + std::to_string(peer.Node()) + ". Reason: Server not ready"),
              std::string::npos);
}

TEST_F(AdmissionTest, DriversGetFreeSlotsAndEveryOtherRecordNone)
{
    HostOnNetComm();
    // Slot 2 gets a car and a best lap, so that the answer has a lap time to carry while slots 0
    // and 1 stay free for the two drivers.
    gDynMan.GetSlot(2).GetVehicle().SetController(kControllerRemote, false);
    gDynMan.GetSlot(2).GetRaceStatus().bestLap = 81.5f;
    Peer& first = Driver("Apex 01", "Teams\\apex_01.veh");
    Peer& second = Driver("Apex 02", "Teams\\apex_02.veh");
    Peer& watcher = JoinPeer(P::kKindNoCar, 255, P::kFlagReady);
    RefreshUntilKnown({&first, &second, &watcher});

    NetMessage answer;
    ASSERT_TRUE(Ask(first, 3, answer));
    ASSERT_EQ(answer.GetType(), 4);
    EXPECT_EQ(SlotOf(answer), 0);
    float lap = 0.0f;
    // The answer starts with the four bytes of the slot, followed by one float for each slot. Slot
    // 2 is therefore at 4 + 4 * 2 = 12, and slot 0 at 4, where -1 means no lap.
    std::memcpy(&lap, answer.Payload() + 4 + 4 * 2, sizeof lap);
    EXPECT_FLOAT_EQ(lap, 81.5f);
    std::memcpy(&lap, answer.Payload() + 4, sizeof lap);
    EXPECT_FLOAT_EQ(lap, -1.0f);
    ASSERT_TRUE(Ask(second, 3, answer));
    EXPECT_EQ(SlotOf(answer), 1);
    EXPECT_EQ(NetCommImpl::Table().hostSlots[0], first.Node());
    EXPECT_EQ(NetCommImpl::Table().hostSlots[1], second.Node());

    NextSecond();
    ASSERT_TRUE(Ask(watcher, 3, answer));
    // A record without a car is answered but gets no place, so the host's table stays as it was.
    // The same -1 goes to a driver that is already placed, so asking twice does not take two
    // slots.
    EXPECT_EQ(SlotOf(answer), -1);
    ASSERT_TRUE(Ask(first, 54, answer)); // already placed
    EXPECT_EQ(SlotOf(answer), -1);

    // A node that holds a client slot hears no lap times.
    NextSecond();
    // The entry is written into the table by hand. The same request that brought 81.5 for slot 2
    // must now bring -1.
    NetCommImpl::Table().clientSlots[5] = first.Node();
    ASSERT_TRUE(Ask(first, 3, answer));
    std::memcpy(&lap, answer.Payload() + 4 + 4 * 2, sizeof lap);
    EXPECT_FLOAT_EQ(lap, -1.0f);
}

TEST_F(AdmissionTest, RulesOfTheHostKickACarTheyTurnAway)
{
    struct Case {
        const char* name;
        bool uniqueCheck;
        bool installedOnly;
        bool banned;
        const char* path;
        int32_t reason; // -1: admitted
    };
    // The duplicate is found without regard to case or folder: APEX_01.VEH meets the placed car's
    // apex_01.veh. A file name that begins with CUSVEH_FILE passes the installed-cars rule
    // although no such file is installed.
    const Case cases[] = {
        {"duplicate", true, false, false, "Teams\\APEX_01.VEH", 1},
        {"not installed", false, true, false, "Teams\\nowhere.veh", 4},
        {"custom car", false, true, false, "Teams\\CUSVEH_FILE_7.veh", -1},
        {"banned", false, false, true, "Teams\\other.veh", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetComm::Reset();
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        peers_.clear();
        gPlayerFile[pf::UniqueVehicleCheck].Set(c.uniqueCheck);
        gPlayerFile[pf::ServerInstalledCarsOnly].Set(c.installedOnly ? 1 : 0);
        HostOnNetComm(c.banned ? kNetDedicatedHost : kNetPlayerHost);
        if (c.banned)
            DedicatedServer::Instance().Ban(777);
        // The placed car has the custom prefix in its path, so that it gets in under all the rules
        // and the verdict on the second car is the one being tested.
        Peer& placed = Driver("apex_01.veh", "Teams\\CUSVEH_FILE_apex.veh");
        // The account 777 is the same in all four rounds and is banned in the last, so the account
        // alone does not get a car refused.
        Peer& asking = Driver("Other", c.path, 777);
        RefreshUntilKnown({&placed, &asking});
        // The admission's answer (a place or a refusal); the session's own notices, which
        // a placed car also hears, may come before it in any order.
        const auto admission = [&](Peer& peer, NetMessage& answer) {
            if (!Ask(peer, 3, answer))
                return false;
            // Other records, such as session notices, are read past until a type 4 or 28 comes up.
            // Ask alone would return whichever came first.
            while (answer.GetType() != 4 && answer.GetType() != 28)
                if (!NextAnswer(peer, answer, kLongWaitMs))
                    return false;
            return true;
        };
        NetMessage answer;
        ASSERT_TRUE(admission(placed, answer));
        ASSERT_TRUE(admission(asking, answer));
        if (c.reason < 0) {
            EXPECT_EQ(answer.GetType(), 4);
            EXPECT_EQ(SlotOf(answer), 1);
            continue;
        }
        EXPECT_EQ(answer.GetType(), 28);
        EXPECT_EQ(answer.Payload()[4], c.reason);
        // The loop ends after 300 ms of silence and at 50 records at the latest, so a steady flow
        // of notices cannot keep it going.
        for (int heard = 0; heard < 50 && NextAnswer(asking, answer, 300); ++heard) // and no message 4
            EXPECT_NE(answer.GetType(), 4);
        EXPECT_EQ(NetCommImpl::SlotOfNode(asking.Node()), NetCommImpl::kNoSlotOfHost);
    }
}

TEST_F(AdmissionTest, ADedicatedLobbyHostListsANodeForAuthenticationOnce)
{
    NetComm::ParseCommandLine("+dedicated");
    HostOnNetComm(kNetDedicatedHost);
    // Server mode and an active lobby session are both set before the first request, since the
    // node is put on the authentication list as it asks.
    DedicatedServer::Instance().SetServerMode(true);
    NetComm::EditLobbyFlags().sessionActive = true;
    Peer& peer = Driver("Apex", "Teams\\apex.veh");
    RefreshUntilKnown({&peer});
    NetMessage answer;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Ask(peer, 3, answer));
        // Gives each request a fresh second. Otherwise the limit on answers would swallow the
        // third one, and the test would not show that asking again leaves the list at one entry.
        NextSecond();
    }
    EXPECT_EQ(NetCommImpl::AuthenticationWaiters(), std::vector<int32_t>{peer.Node()});
}

TEST_F(AdmissionTest, AFullSlotTableGivesNoSlotAndAFloodGetsTwoAnswersASecond)
{
    HostOnNetComm();
    Peer& peer = Driver("Apex", "Teams\\apex.veh");
    RefreshUntilKnown({&peer});
    NetPlayerTable& table = NetCommImpl::Table();
    // Invented node ids fill the table, so the peer finds no free slot although it is the only
    // driver.
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot)
        table.hostSlots[slot] = 1000 + slot;
    NetMessage request;
    ASSERT_TRUE(request.Init(kFamilyRaceControl, 3, 0, 0, 0.0f, kClassGuaranteed));
    // All the requests leave in one burst. Two are answered and the other 98 are dropped and not
    // put off until the next second.
    for (int i = 0; i < 100; ++i)
        peer.SendRecord(request);
    peer.connection->Wake(0);
    int answers = 0;
    WaitFor([&] {
        NetComm::Receive();
        NetComm::Flush();
        NetMessage answer;
        while (NextAnswer(peer, answer, 10)) {
            ++answers;
            EXPECT_EQ(answer.GetType(), 4);
            EXPECT_EQ(SlotOf(answer), -1);
        }
        // Returning false makes WaitFor run for its full 1500 ms. Stopping at the second answer
        // would miss a third that comes later.
        return false;
    }, 1500);
    EXPECT_EQ(answers, 2);
    EXPECT_NE(ReadTrace().find("Dropped admission requests of node"), std::string::npos);
}

TEST_F(AdmissionTest, VehicleNamesRegisterOncePerNodeAndAPresentOwnerKeepsItsName)
{
    HostOnNetComm();
    Peer& a = Driver("A", "a.veh");
    Peer& b = Driver("B", "b.veh");
    RefreshUntilKnown({&a, &b});
    const auto name = [](const std::string& text) {
        // The name field is 128 bytes, zero-filled, so shorter names end in a zero. A name of 128
        // bytes fills it and leaves no zero in the field.
        std::vector<uint8_t> payload(132, 0);
        std::memcpy(payload.data(), text.data(), std::min<size_t>(text.size(), 128));
        return payload;
    };
    NetMessage answer;
    struct Case {
        const char* what;
        bool option;
        Peer* from;
        const char* vehicle;
        int answer;
        size_t listed;
    };
    // Hosting has listed the host's own car, which would shift the expected counts.
    NetCommImpl::VehiclesInUse().clear();
    // The rows build on each other. Node a registers Apex GT, so b is refused the same name in
    // other letters. When a changes to Bolt, its first name is freed and b can take it, which
    // makes two entries. Reordering the rows breaks the counts.
    const Case cases[] = {
        {"option off", false, &a, "Apex GT", 45, 1},
        {"held by a present node", true, &b, "APEX gt", 46, 1},
        {"a second name replaces the first", true, &a, "Bolt", 45, 1},
        {"free name", true, &b, "Apex GT", 45, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPlayerFile[pf::UniqueVehicleCheck].Set(c.option);
        NextSecond();
        ASSERT_TRUE(Ask(*c.from, 44, answer, name(c.vehicle)));
        EXPECT_EQ(answer.GetType(), c.answer);
        EXPECT_EQ(answer.GetPayloadLength(), 0);
        EXPECT_EQ(answer.GetSlot(), 255);
        EXPECT_EQ(NetCommImpl::VehiclesInUse().size(), c.listed);
    }
    // A name held by a node that has left is freed.
    NetCommImpl::VehiclesInUse().push_back(NetVehicleInUse{"Gone Car", 999});
    NextSecond();
    // The option is still on from the last row, so the name would be refused if its owner were
    // present. Node 999 is not in the session, so its entry is removed and the name is given to a.
    ASSERT_TRUE(Ask(a, 44, answer, name("gone car")));
    EXPECT_EQ(answer.GetType(), 45);
    EXPECT_TRUE(std::none_of(NetCommImpl::VehiclesInUse().begin(), NetCommImpl::VehiclesInUse().end(),
                             [](const NetVehicleInUse& v) { return v.node == 999; }));
    // 128 bytes without a zero read as 127 characters.
    NextSecond();
    ASSERT_TRUE(Ask(b, 44, answer, name(std::string(128, 'x'))));
    const auto& last = NetCommImpl::VehiclesInUse().back();
    EXPECT_EQ(last.node, b.Node());
    EXPECT_EQ(last.name, std::string(127, 'x'));
}

// ---- Kicks ----

TEST_F(AdmissionTest, AKickGoesOutOnceAndTheKickedClientLeavesWithItsReason)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 0, P::kFlagReady);
    ASSERT_TRUE(WaitFor([&] { return Own().GetNodeCount() == 2; }, kLongWaitMs));
    EXPECT_TRUE(NetComm::KickNode(peer.Node(), 1));
    // The second call finds the kick already under way and reports false. The peer must hear one
    // message, which the 300 ms of silence below confirms.
    EXPECT_FALSE(NetComm::KickNode(peer.Node(), 1));
    NetMessage kick;
    ASSERT_TRUE(peer.Next(kick, kLongWaitMs));
    EXPECT_EQ(kick.GetType(), 28);
    EXPECT_FALSE(peer.Next(kick, 300));

    NetComm::SetMode(kNetClient);
    // Kicking is the host's right: as a client the manager refuses, whatever the node.
    EXPECT_FALSE(NetComm::KickNode(5, 1));
}

TEST_F(AdmissionTest, AClientReadsTheKickMeantForItAndShowsItsReason)
{
    struct Case {
        int reason;
        const char* text;
    };
    // Reasons 0 and 99 have no text of their own and share the general one. The Steam text stands
    // alone, while the others follow "Server disconnect:" and a bar.
    const Case cases[] = {{22, "Steam authentication timed out."},
                          {3, "Server disconnect:|Server not ready"},
                          {0, "Server disconnect:|You have been booted"},
                          {99, "Server disconnect:|You have been booted"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        NetComm::Reset();
        NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base_), static_cast<uint16_t>(base_ + kRangeSpan));
        peers_.clear();
        Peer& host = DrivenHost(true);
        JoinOnNetComm(hostPort_);
        ASSERT_TRUE(WaitFor([&] { return NetComm::GetMode() == kNetClient; }, kLongWaitMs));
        const int32_t own = NetComm::GetLocalNodeId();
        // The kick for another node comes first and must change nothing. In the other order the
        // client would have left already, and ignoring the foreign kick could not be seen.
        for (const int32_t node : {own + 100, own}) {
            NetMessage kick;
            ASSERT_TRUE(kick.Init(kFamilyRaceControl, 28, 5, 255, 0.0f, kClassGuaranteed));
            std::memcpy(kick.Payload(), &node, sizeof node);
            kick.Payload()[4] = static_cast<uint8_t>(c.reason);
            // Handed straight to the dispatcher, so the effect can be checked on the next line
            // without a wait.
            NetComm::DispatchMessage(kick);
            if (node != own) {
                EXPECT_NE(Own().GetState(), VirIvevuv::kStateIdle); // another node's kick
                EXPECT_STREQ(NetComm::GetDisconnectText(), "");
            }
        }
        EXPECT_EQ(Own().GetState(), VirIvevuv::kStateIdle);
        EXPECT_STREQ(NetComm::GetDisconnectText(), c.text);
        (void)host;
    }
}

TEST_F(AdmissionTest, VehicleAnswersSetTheClientsUniqueVehicleAnswer)
{
    // The answers that a host gives to a name request, 45 for accepted and 46 for refused, become
    // the values 2 and 3 on the client.
    for (const auto& [type, value] : {std::pair{45, 2}, std::pair{46, 3}}) {
        NetMessage answer;
        ASSERT_TRUE(answer.Init(kFamilyRaceControl, type, 0, 255, 0.0f, kClassGuaranteed));
        NetComm::DispatchMessage(answer);
        EXPECT_EQ(NetComm::GetUniqueVehicleAnswer(), value);
    }
}

TEST(KickReasons, TextsAndPlatformReasons)
{
    const std::tuple<int32_t, const char*, bool> rows[] = {
        {1, "Booted.  Duplicate car", false}, {4, "Car not present on server.", false},
        {22, "Steam authentication timed out.", true}, {27, "You are not registered", false},
        {28, "You are not registered", false}, {6, "You have been booted", false}, {-5, "You have been booted", false}};
    for (const auto& [reason, text, steam] : rows) {
        // Starts as the opposite of what is expected, so the check fails if the function leaves
        // the flag unwritten.
        bool isSteam = !steam;
        EXPECT_STREQ(KickReasonText(reason, &isSteam), text) << reason;
        EXPECT_EQ(isSteam, steam) << reason;
    }
}

} // namespace
