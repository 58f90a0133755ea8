// Chat lines, the chat input and quick chat, the votes a player sends, the kick of the
// unready, the delivery test of guaranteed records and the host's data-file check.
#include "NetCommFixture.h"

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "Net/GuaranteeTest.h"
#include "Net/ServerVote.h"
#include "Platform/Input/Input.h"

namespace {

NetMessage FromBytes(const NetComm::SentRecord& sent)
{
    NetMessage record;
    std::memcpy(record.Bytes(), sent.bytes.data(), sent.bytes.size());
    return record;
}

// The records sent (without a connection) of a type.
std::vector<std::pair<NetMessage, NetComm::SentRecord>> Sent(int type)
{
    std::vector<std::pair<NetMessage, NetComm::SentRecord>> out;
    for (const NetComm::SentRecord& sent : NetComm::GetSentRecords()) {
        const NetMessage record = FromBytes(sent);
        if (record.GetFamily() == kFamilyRaceControl && record.GetType() == type)
            out.emplace_back(record, sent);
    }
    return out;
}

std::string ChatText(const NetMessage& record)
{
    return std::string(reinterpret_cast<const char*>(record.Payload()) + 4,
                       static_cast<size_t>(record.GetPayloadLength() - 4));
}

bool Shown(const std::string& text)
{
    for (const MessageRecord& message : MessageCenter::GetMessages())
        if (message.text == text)
            return true;
    return false;
}

std::vector<NetMessage> PoolRecords(MessagePool& pool)
{
    std::vector<NetMessage> records;
    pool.Rewind();
    NetMessage record;
    while (pool.NextCopy(record))
        records.push_back(record);
    return records;
}

double gRealTime = 0.0;
double TestRealTime() { return gRealTime; }

class ChatTest : public NetCommTest {
protected:
    void SetUp() override
    {
        NetCommTest::SetUp();
        NetComm::SetNodeIds(7, 7);
        NetComm::SetNetworkName("Ann");
        Options::SetMenuActive(false);
        MessageCenter::Clear();
        NetCommImpl::EditWaitingMessages().clear();
        GuaranteeTest::Reset();
        gRealTime = 0.0;
        HWInput::SetRealTimeSource(&TestRealTime);
    }
    void TearDown() override
    {
        HWInput::Reset();
        GuaranteeTest::Reset();
        NetComm::EditLobbyFlags().sessionActive = false;
        NetCommTest::TearDown();
    }

    // One frame of typing: the keys, each with the character it types.
    static void Type(const std::vector<std::pair<int, char>>& keys)
    {
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        keyboard.eventCount = 0;
        for (const auto& [code, c] : keys) {
            plat::PostKeyEvent(code, true, static_cast<unsigned char>(c));
            keyboard.events[keyboard.eventCount++] = static_cast<uint16_t>(code);
        }
        NetCommImpl::UpdateChatInput(1.0f / 60.0f);
        for (const auto& key : keys)
            plat::PostKeyEvent(key.first, false);
        keyboard.eventCount = 0;
    }
    static void Press(int control, bool down) { HWInput::GetControl(control).digitalValue = down ? 1 : 0; }
};

TEST_F(ChatTest, AChatLineGoesToEveryNodeAndShowsHereUnderTheOwnName)
{
    ASSERT_TRUE(NetCommImpl::SendChat("hello", true));
    auto sent = Sent(6);
    ASSERT_EQ(sent.size(), 1u);
    const NetMessage& record = sent[0].first;
    EXPECT_EQ(record.GetPayloadLength(), 9);
    int32_t node = 0;
    std::memcpy(&node, record.Payload(), 4);
    EXPECT_EQ(node, 7);
    EXPECT_EQ(ChatText(record), "hello");
    EXPECT_EQ(record.Payload()[9], 0);
    EXPECT_EQ(record.GetSlot(), 0);
    EXPECT_EQ(record.GetClass(), kClassGuaranteed);
    EXPECT_EQ(sent[0].second.kind, 0);
    EXPECT_EQ(sent[0].second.destination, -1);
    EXPECT_EQ(NetCommImpl::WaitingMessages(), (std::vector<std::string>{"Ann: hello"}));
    ASSERT_FALSE(MessageCenter::GetMessages().empty());
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "Ann: hello");

    // A long line is cut; a line not shown here leaves the lists alone.
    ASSERT_TRUE(NetCommImpl::SendChat(std::string(200, 'x'), false));
    sent = Sent(6);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first.GetPayloadLength(), 159);
    EXPECT_EQ(NetCommImpl::WaitingMessages().size(), 1u);
}

TEST_F(ChatTest, VotesCarryATokenInAnInternetGameAndTypedCommandsBecomeVotes)
{
    const auto lastVote = [] {
        const auto votes = Sent(60);
        EXPECT_FALSE(votes.empty());
        return votes.empty() ? NetMessage{} : votes.back().first;
    };
    ASSERT_TRUE(NetCommImpl::SendVote(ServerVote::kActionYes, 0));
    NetMessage vote = lastVote();
    EXPECT_EQ(vote.GetPayloadLength(), 10);
    EXPECT_EQ(vote.Payload()[8], ServerVote::kActionYes);
    EXPECT_EQ(vote.Payload()[9], 0);
    EXPECT_EQ(Sent(60).back().second.kind, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(vote.Payload()[i], 0) << i;

    // An internet game: the counter rises by one per vote, under the voter's account.
    NetComm::EditLobbyFlags().sessionActive = true;
    const uint32_t account = NetCommImpl::LocalAccountId();
    for (uint32_t expected : {1u, 2u}) {
        ASSERT_TRUE(NetCommImpl::SendVote(ServerVote::kActionNo, 0));
        uint32_t counter = 0;
        EXPECT_TRUE(ServerVote::ReadToken(lastVote().Payload(), account, &counter));
        EXPECT_EQ(counter, expected);
    }
    NetComm::EditLobbyFlags().sessionActive = false;

    const struct {
        const char* line;
        int kind;
        int value;
    } typed[] = {
        {"/callvote kickplayer 5", ServerVote::kActionKick, 5},
        {"/VOTE yes", ServerVote::kActionYes, 0},
        {"/vote NO", ServerVote::kActionNo, 0},
        {"/callvote nextsession", ServerVote::kActionNextSession, 0},
        {"/CallVote NextEvent", ServerVote::kActionNextEvent, 0},
        {"/callvote kickplayer x", ServerVote::kActionKick, 255},
    };
    const size_t chats = Sent(6).size();
    for (const auto& t : typed) {
        ASSERT_TRUE(NetCommImpl::SendChat(t.line, true)) << t.line;
        vote = lastVote();
        EXPECT_EQ(vote.Payload()[8], t.kind) << t.line;
        EXPECT_EQ(vote.Payload()[9], t.value) << t.line;
    }
    EXPECT_EQ(Sent(6).size(), chats);
}

TEST_F(ChatTest, TheChatInputTypesALineAndSendsItWithEnter)
{
    constexpr int kA = 0x1E, kB = 0x30, kC = 0x2E, kEnter = 28, kBackspace = 14, kEscape = 1;
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    keyboard.focus = kFocusGameKeys;
    // The menus keep the control from opening the input.
    Options::SetMenuActive(true);
    Press(pf::kCtlRealtimeChat, true);
    NetCommImpl::UpdateChatInput(0.0f);
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
    Options::SetMenuActive(false);
    NetCommImpl::UpdateChatInput(0.0f);
    Press(pf::kCtlRealtimeChat, false);
    ASSERT_TRUE(NetCommImpl::ChatInput().typing);
    EXPECT_EQ(keyboard.focus, kFocusChat);

    Type({{kA, 'a'}, {kB, 'b'}, {kBackspace, 0}, {kC, 'c'}});
    gRealTime = 0.5; // an odd half-second shows the cursor
    Type({});
    EXPECT_TRUE(Shown("Chat: ac_"));
    gRealTime = 1.0;
    Type({});
    EXPECT_TRUE(Shown("Chat: ac "));
    EXPECT_FALSE(Shown("Chat: ac_"));

    Type({{kEnter, 0}});
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
    EXPECT_EQ(keyboard.focus, kFocusGameKeys);
    ASSERT_EQ(Sent(6).size(), 1u);
    EXPECT_EQ(ChatText(Sent(6)[0].first), "ac");
    EXPECT_FALSE(Shown("Chat: ac "));

    // Escape closes without sending; the line holds at most 27 characters.
    NetCommImpl::BeginChatInput();
    const std::vector<std::pair<int, char>> many(15, {kA, 'a'});
    Type(many);
    Type(many);
    EXPECT_EQ(NetCommImpl::ChatInput().line, std::string(27, 'a'));
    Type({{kEscape, 0}});
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
    EXPECT_DOUBLE_EQ(keyboard.repeatDelay, -0.25);
    EXPECT_EQ(Sent(6).size(), 1u);

    // The session's end closes an open input.
    NetCommImpl::BeginChatInput();
    NetComm::Post();
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
}

TEST_F(ChatTest, QuickChatIsSpacedAndVoteControlsSendVotes)
{
    gPlayerFile[pf::QuickChat3].Set("gg");
    gPlayerFile[pf::QuickChat10].Set("ten");
    const auto frames = [](float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            NetCommImpl::UpdateQuickChat(0.1f);
    };
    struct Case {
        float second;
        size_t sent;
    } cases[] = {{0.6f, 1}, {0.7f, 2}};
    for (const Case& c : cases) {
        NetComm::Reset();
        NetComm::SetNodeIds(7, 7);
        Press(pf::kCtlQuickChat3, true);
        NetCommImpl::UpdateQuickChat(0.0f);
        Press(pf::kCtlQuickChat3, false);
        frames(c.second);
        Press(pf::kCtlQuickChat3, true);
        NetCommImpl::UpdateQuickChat(0.0f);
        Press(pf::kCtlQuickChat3, false);
        const auto sent = Sent(6);
        ASSERT_EQ(sent.size(), c.sent) << c.second;
        EXPECT_EQ(ChatText(sent[0].first), "gg");
    }

    // Control and the digit 0 send the tenth line; nothing while the menus are shown.
    NetComm::Reset();
    frames(1.0f);
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    keyboard.focus = kFocusGameKeys;
    keyboard.status[0x1D] = kKeyHeld;
    keyboard.status[11] = kKeyHeld;
    Options::SetMenuActive(true);
    NetCommImpl::UpdateQuickChat(0.0f);
    EXPECT_TRUE(Sent(6).empty());
    Options::SetMenuActive(false);
    NetCommImpl::UpdateQuickChat(0.0f);
    ASSERT_EQ(Sent(6).size(), 1u);
    EXPECT_EQ(ChatText(Sent(6)[0].first), "ten");
    keyboard.status[0x1D] = 0;
    keyboard.status[11] = 0;

    frames(1.0f);
    Press(pf::kCtlMultiplayerVoteYes, true);
    NetCommImpl::UpdateQuickChat(0.0f);
    Press(pf::kCtlMultiplayerVoteYes, false);
    const auto votes = Sent(60);
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0].first.Payload()[8], ServerVote::kActionYes);
    EXPECT_EQ(votes[0].first.Payload()[9], 0);
}

TEST_F(ChatTest, ARaceKicksThePlayersWhoAreNotReady)
{
    NetComm::SetMode(kNetPlayerHost);
    NetPlayerTable& table = NetCommImpl::Table();
    const struct {
        int32_t node;
        uint8_t flags;
    } players[] = {{7, 0}, {20, NetPlayerInfo::kFlagReady}, {21, 0}, {22, NetPlayerInfo::kFlagLoading}};
    for (int i = 0; i < 4; ++i) {
        table.records[i].SetFlags(players[i].flags);
        table.nodes[i].node = players[i].node;
        table.nodeToRecord[players[i].node] = i;
    }
    table.playerCount = 4;
    NetCommImpl::KickUnready();
    std::set<int32_t> kicked;
    for (const NetKickRecord& kick : NetCommImpl::Kicks())
        kicked.insert(kick.node);
    EXPECT_EQ(kicked, (std::set<int32_t>{21, 22}));
    for (const auto& [record, sent] : Sent(28))
        EXPECT_EQ(record.Payload()[4], 0);
}

TEST_F(ChatTest, TheDeliveryTestNumbersItsRecordsAndTheClientCountsThem)
{
    NetComm::SetMode(kNetDedicatedHost);
    GuaranteeTest::Start(4.0f);
    for (int frame = 0; frame < 40; ++frame)
        GuaranteeTest::Update(0.25f);
    std::vector<NetMessage> records = PoolRecords(OutgoingMessages());
    ASSERT_EQ(records.size(), 39u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].GetType(), 62);
        EXPECT_EQ(records[i].GetSlot(), NetMessage::kNoSlot);
        EXPECT_EQ(records[i].GetClass(), kClassGuaranteed);
        EXPECT_EQ(records[i].GetPayloadLength(), 128);
        EXPECT_STREQ(reinterpret_cast<const char*>(records[i].Payload()), ("Guarantee " + std::to_string(i + 1)).c_str());
    }

    // A client that heard 35 of them.
    NetComm::SetMode(kNetClient);
    GuaranteeTest::Reset();
    for (size_t i = 0; i < records.size(); ++i)
        if (i % 10 != 3 || i > 35)
            GuaranteeTest::OnMessage(records[i].Payload(), records[i].GetPayloadLength());
    EXPECT_EQ(GuaranteeTest::Get().received, 35);
    GuaranteeTest::Update(0.25f);
    EXPECT_TRUE(Shown("Guarantee 35 / 39 (d=4)"));

    // A record without a terminator is read within its bytes.
    uint8_t unterminated[128];
    std::memset(unterminated, 'x', sizeof unterminated);
    GuaranteeTest::OnMessage(unterminated, sizeof unterminated);
    EXPECT_EQ(GuaranteeTest::Get().received, 36);
    EXPECT_EQ(GuaranteeTest::Get().lastNumber, 39);
}

// Over loopback: a player host relays a client's chat under the sender's own node, and a
// client's line that names another player's node is shown under its own name.
TEST_F(ChatTest, TheHostNamesTheRealSpeakerOfEveryRelayedLine)
{
    HostOnNetComm(kNetPlayerHost);
    Peer& ann = JoinPeer(P::kKindDriver, 0, P::kFlagReady);
    Peer& bob = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    RefreshUntilKnown({&ann, &bob});
    NetPlayerTable& table = NetCommImpl::Table();
    table.hostSlots[0] = ann.Node();
    table.hostSlots[1] = bob.Node();
    ExchangeFirstDatagrams({{&ann, 0}, {&bob, 1}});
    gPlayerFile[pf::AllowChatInCar].Set(true);

    const std::string text = "I am Bob";
    NetMessage line;
    ASSERT_TRUE(line.Init(kFamilyRaceControl, 6, static_cast<int>(4 + text.size()), 0, 0.0f, kClassGuaranteed));
    const int32_t claimed = bob.Node();
    std::memcpy(line.Payload(), &claimed, 4);
    std::memcpy(line.Payload() + 4, text.data(), text.size());
    ann.SendRecord(line);
    ann.connection->Wake(0);
    ASSERT_TRUE(ReceiveUntil([](const NetMessage& r) { return r.GetType() == 6; }));
    const std::string expected = "Peer " + std::to_string(ann.Node()) + ": I am Bob";
    EXPECT_EQ(NetCommImpl::WaitingMessages(), (std::vector<std::string>{expected}));
    EXPECT_TRUE(Shown(expected));
    NetComm::Flush();
    NetMessage relayed;
    bool heard = false;
    while (!heard && bob.Next(relayed))
        heard = relayed.GetType() == 6;
    ASSERT_TRUE(heard);
    int32_t speaker = 0;
    std::memcpy(&speaker, relayed.Payload(), 4);
    EXPECT_EQ(speaker, ann.Node());
}

} // namespace
