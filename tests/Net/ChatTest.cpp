// Chat lines, the chat input and quick chat, the votes a player sends, the kick of the
// unready, the delivery test of guaranteed records and the host's data-file check.
#include "NetCommFixture.h"

#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "Net/GuaranteeTest.h"
#include "Net/ServerVote.h"
#include "Platform/Input/Input.h"
#include "support/SteeringLetters.h"

namespace {

// Rebuilds a record from the bytes that were sent, so that a test reads family, type and payload
// through the usual accessors. The copy is as long as the sent bytes, which therefore have to fit
// into a NetMessage.
NetMessage FromBytes(const NetComm::SentRecord& sent)
{
    NetMessage record;
    std::memcpy(record.Bytes(), sent.bytes.data(), sent.bytes.size());
    return record;
}

// The records sent (without a connection) of a type.
std::vector<std::pair<NetMessage, NetComm::SentRecord>> Sent(int type)
{
    // Each match keeps its decoded record beside the raw entry, because kind and destination stand
    // only in the entry. The order of sending is kept, so back() is the latest one.
    std::vector<std::pair<NetMessage, NetComm::SentRecord>> out;
    for (const NetComm::SentRecord& sent : NetComm::GetSentRecords()) {
        const NetMessage record = FromBytes(sent);
        // Both family and type are compared, so a record of another family with the same type
        // number is left out.
        if (record.GetFamily() == kFamilyRaceControl && record.GetType() == type)
            out.emplace_back(record, sent);
    }
    return out;
}

// The text of a chat record, whose payload is the speaker's node in four bytes and then the
// characters. The length comes from the payload length and not from a terminator: a payload of 9
// gives 5 characters. The payload has to hold at least the four node bytes.
std::string ChatText(const NetMessage& record)
{
    return std::string(reinterpret_cast<const char*>(record.Payload()) + 4,
                       static_cast<size_t>(record.GetPayloadLength() - 4));
}

// Looks for the whole text, so "Chat: ac_" and "Chat: ac " count as different lines.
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
    // Reading starts at the front of the pool, wherever an earlier reader stopped.
    pool.Rewind();
    NetMessage record;
    while (pool.NextCopy(record))
        records.push_back(record);
    return records;
}

// The clock the tests move by hand. SetUp installs it as the input's time source, so the blinking
// cursor depends on the value set here and not on how fast the test runs.
double gRealTime = 0.0;
double TestRealTime() { return gRealTime; }

class ChatTest : public NetCommTest {
protected:
    // Gives this program node 7 and the name Ann, which the tests expect in payloads and shown
    // lines. The message lists are emptied here because several tests compare them as a whole.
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
        // Cleared here too, so that a test which stops at a failed assertion in the middle of its
        // internet game does not hand the flag to the next one.
        NetComm::EditLobbyFlags().sessionActive = false;
        NetCommTest::TearDown();
    }

    // One frame of typing: the keys, each with the character it types.
    static void Type(const std::vector<std::pair<int, char>>& keys)
    {
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        // Only the keys of this call belong to the frame.
        keyboard.eventCount = 0;
        for (const auto& [code, c] : keys) {
            // The keyboard is not polled here, so both sources are filled by hand: the platform
            // event brings the character, the device's event list the key code and the order.
            plat::PostKeyEvent(code, true, static_cast<unsigned char>(c));
            keyboard.events[keyboard.eventCount++] = static_cast<uint16_t>(code);
        }
        NetCommImpl::UpdateChatInput(1.0f / 60.0f);
        // The keys go up after the update, so the next call presses them afresh, and the emptied
        // event list keeps a later update from reading them twice.
        for (const auto& key : keys)
            plat::PostKeyEvent(key.first, false);
        keyboard.eventCount = 0;
    }
    // Sets the control's value directly, past any key binding. It stays down until a test releases
    // it.
    static void Press(int control, bool down) { HWInput::GetControl(control).digitalValue = down ? 1 : 0; }
};

TEST_F(ChatTest, AChatLineGoesToEveryNodeAndShowsHereUnderTheOwnName)
{
    ASSERT_TRUE(NetCommImpl::SendChat("hello", true));
    auto sent = Sent(6);
    ASSERT_EQ(sent.size(), 1u);
    const NetMessage& record = sent[0].first;
    // Four bytes of node and five letters; the terminator checked below at index 9 lies behind the
    // counted length.
    EXPECT_EQ(record.GetPayloadLength(), 9);
    int32_t node = 0;
    std::memcpy(&node, record.Payload(), 4);
    EXPECT_EQ(node, 7);
    EXPECT_EQ(ChatText(record), "hello");
    EXPECT_EQ(record.Payload()[9], 0);
    EXPECT_EQ(record.GetSlot(), 0);
    EXPECT_EQ(record.GetClass(), kClassGuaranteed);
    // Kind 0 with destination -1 is how a line for every node is recorded; the votes in the next
    // test go out with kind 2.
    EXPECT_EQ(sent[0].second.kind, 0);
    EXPECT_EQ(sent[0].second.destination, -1);
    EXPECT_EQ(NetCommImpl::WaitingMessages(), (std::vector<std::string>{"Ann: hello"}));
    ASSERT_FALSE(MessageCenter::GetMessages().empty());
    EXPECT_EQ(MessageCenter::GetMessages().front().text, "Ann: hello");

    // A long line is cut; a line not shown here leaves the lists alone.
    ASSERT_TRUE(NetCommImpl::SendChat(std::string(200, 'x'), false));
    sent = Sent(6);
    ASSERT_EQ(sent.size(), 2u);
    // Of the 200 characters 155 are kept: 4 + 155 = 159.
    EXPECT_EQ(sent[1].first.GetPayloadLength(), 159);
    // Still the one line from before, since the second call passed false for showing it here.
    EXPECT_EQ(NetCommImpl::WaitingMessages().size(), 1u);
}

TEST_F(ChatTest, VotesCarryATokenInAnInternetGameAndTypedCommandsBecomeVotes)
{
    // Falls back to an empty record when no vote went out, so that the failed expectation is
    // reported and back() is not called on an empty list.
    const auto lastVote = [] {
        const auto votes = Sent(60);
        EXPECT_FALSE(votes.empty());
        return votes.empty() ? NetMessage{} : votes.back().first;
    };
    ASSERT_TRUE(NetCommImpl::SendVote(ServerVote::kActionYes, 0));
    NetMessage vote = lastVote();
    // Eight bytes of token, the action at index 8 and its value at index 9.
    EXPECT_EQ(vote.GetPayloadLength(), 10);
    EXPECT_EQ(vote.Payload()[8], ServerVote::kActionYes);
    EXPECT_EQ(vote.Payload()[9], 0);
    EXPECT_EQ(Sent(60).back().second.kind, 2);
    // Outside an internet game the token bytes are there but stay zero, so the action and value
    // keep their places.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(vote.Payload()[i], 0) << i;

    // An internet game: the counter rises by one per vote, under the voter's account.
    NetComm::EditLobbyFlags().sessionActive = true;
    // The token is read back with this account, the same one the vote was made under.
    const uint32_t account = NetCommImpl::LocalAccountId();
    for (uint32_t expected : {1u, 2u}) {
        ASSERT_TRUE(NetCommImpl::SendVote(ServerVote::kActionNo, 0));
        uint32_t counter = 0;
        EXPECT_TRUE(ServerVote::ReadToken(lastVote().Payload(), account, &counter));
        EXPECT_EQ(counter, expected);
    }
    NetComm::EditLobbyFlags().sessionActive = false;

    // Commands are recognised in any mix of upper and lower case. A player number that cannot be
    // read becomes 255, as "kickplayer x" shows, and the vote is still sent.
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
    // Taken before the commands, to show at the end that none of them also went out as a chat
    // line.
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
    // The focus the keyboard has to get back once the input closes.
    keyboard.focus = kFocusGameKeys;
    // The menus keep the control from opening the input.
    Options::SetMenuActive(true);
    Press(pf::kCtlRealtimeChat, true);
    NetCommImpl::UpdateChatInput(0.0f);
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
    Options::SetMenuActive(false);
    // The control is still held from the step above, so the same press opens the input as soon as
    // the menus are gone.
    NetCommImpl::UpdateChatInput(0.0f);
    Press(pf::kCtlRealtimeChat, false);
    ASSERT_TRUE(NetCommImpl::ChatInput().typing);
    EXPECT_EQ(keyboard.focus, kFocusChat);

    // All four keys fall into one frame and are applied in order: a, ab, a, ac.
    Type({{kA, 'a'}, {kB, 'b'}, {kBackspace, 0}, {kC, 'c'}});
    gRealTime = 0.5; // an odd half-second shows the cursor
    Type({});
    EXPECT_TRUE(Shown("Chat: ac_"));
    // At 0.5 s the count of half-seconds is 1, which is odd, and at 1.0 s it is 2. The cursor then
    // gives way to a space, so the line keeps its length.
    gRealTime = 1.0;
    Type({});
    EXPECT_TRUE(Shown("Chat: ac "));
    // The prompt is replaced in the message centre; its earlier state does not stay beside the new
    // one.
    EXPECT_FALSE(Shown("Chat: ac_"));

    // Enter has to do four things: close the input, give the focus back, send the line without
    // prompt or cursor, and take the prompt off the screen.
    Type({{kEnter, 0}});
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
    EXPECT_EQ(keyboard.focus, kFocusGameKeys);
    ASSERT_EQ(Sent(6).size(), 1u);
    EXPECT_EQ(ChatText(Sent(6)[0].first), "ac");
    EXPECT_FALSE(Shown("Chat: ac "));

    // Escape closes without sending; the line holds at most 27 characters.
    NetCommImpl::BeginChatInput();
    // Two frames of 15 make 30 letters, three more than the line takes; the surplus is dropped and
    // the first 27 stay.
    const std::vector<std::pair<int, char>> many(15, {kA, 'a'});
    Type(many);
    Type(many);
    EXPECT_EQ(NetCommImpl::ChatInput().line, std::string(27, 'a'));
    Type({{kEscape, 0}});
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
    EXPECT_DOUBLE_EQ(keyboard.repeatDelay, -0.25);
    // Still the single line sent with Enter, so Escape sent nothing.
    EXPECT_EQ(Sent(6).size(), 1u);

    // The session's end closes an open input.
    NetCommImpl::BeginChatInput();
    // Called with the input open, so that closing it can only come from the end of the session.
    NetComm::Post();
    EXPECT_FALSE(NetCommImpl::ChatInput().typing);
}

// A short press of a letter that steers, which lasts a few frames, still types its letter
// once, like that of a key not bound.
TEST_F(ChatTest, AShortPressOfALetterThatSteersTypesItOnce)
{
    constexpr float kFrame = 1.0f / 60.0f;
    // Binds letters to steering first, because a bound key is the case in question: it acts as a
    // control and as a typed character at once.
    testing_support::BindSteeringLetters();
    NetCommImpl::BeginChatInput();
    // The callback runs one frame. The clock moves first, then the keyboard is polled, then the
    // chat input reads it, so each update sees the keys of its own frame. Here the real poll runs,
    // unlike in Type.
    testing_support::TypeNonaInShortPresses([&] {
        gRealTime += kFrame;
        HWInput::PollKeyboard(kFrame);
        NetCommImpl::UpdateChatInput(kFrame);
    });
    // The word has the letter n twice, so a held key must not repeat its letter, yet a second
    // press later on has to count again.
    EXPECT_EQ(NetCommImpl::ChatInput().line, "nona");
}

TEST_F(ChatTest, QuickChatIsSpacedAndVoteControlsSendVotes)
{
    gPlayerFile[pf::QuickChat3].Set("gg");
    gPlayerFile[pf::QuickChat10].Set("ten");
    // Runs the quick chat in steps of 0.1 s. The small margin absorbs the rounding of the summed
    // floats, so 0.6 s gives six steps and not a seventh.
    const auto frames = [](float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            NetCommImpl::UpdateQuickChat(0.1f);
    };
    // The time between two presses and the lines that result: after 0.6 s the second press is
    // swallowed, after 0.7 s it is sent.
    struct Case {
        float second;
        size_t sent;
    } cases[] = {{0.6f, 1}, {0.7f, 2}};
    for (const Case& c : cases) {
        // Clears the sent records and also starts the spacing anew. Without that, the first press
        // of the second case would come only 0.6 s after the last line and be swallowed, leaving
        // one line where two are expected. The node ids are set again after it.
        NetComm::Reset();
        NetComm::SetNodeIds(7, 7);
        Press(pf::kCtlQuickChat3, true);
        // An update of no length sees the press without moving the spacing clock. The control is
        // released right after, so the frames that follow cannot send the line again.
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
    // Longer than the spacing, so that silence in the next step is due to the menus alone.
    frames(1.0f);
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    keyboard.focus = kFocusGameKeys;
    keyboard.status[0x1D] = kKeyHeld;
    keyboard.status[11] = kKeyHeld;
    Options::SetMenuActive(true);
    NetCommImpl::UpdateQuickChat(0.0f);
    EXPECT_TRUE(Sent(6).empty());
    Options::SetMenuActive(false);
    // The keys are still held from before; closing the menus is enough for the line to go out.
    NetCommImpl::UpdateQuickChat(0.0f);
    ASSERT_EQ(Sent(6).size(), 1u);
    EXPECT_EQ(ChatText(Sent(6)[0].first), "ten");
    // Released by hand, because nothing polls the keyboard here and the held keys would go on
    // counting in the frames below.
    keyboard.status[0x1D] = 0;
    keyboard.status[11] = 0;

    frames(1.0f);
    // A vote control ends in the same record as a typed "/vote yes": action at index 8, value 0 at
    // index 9.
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
    // Node 7 is the host itself and is spared although it is not marked ready. Node 20 is ready
    // and stays. Node 21 has no flag and node 22 is still loading, so both have to go.
    const struct {
        int32_t node;
        uint8_t flags;
    } players[] = {{7, 0}, {20, NetPlayerInfo::kFlagReady}, {21, 0}, {22, NetPlayerInfo::kFlagLoading}};
    for (int i = 0; i < 4; ++i) {
        table.records[i].SetFlags(players[i].flags);
        table.nodes[i].node = players[i].node;
        // The record, the node entry and this map have to agree on the index, since a node is
        // turned into its player through the map.
        table.nodeToRecord[players[i].node] = i;
    }
    table.playerCount = 4;
    NetCommImpl::KickUnready();
    // A set, so the order in which the kicks were entered does not matter.
    std::set<int32_t> kicked;
    for (const NetKickRecord& kick : NetCommImpl::Kicks())
        kicked.insert(kick.node);
    EXPECT_EQ(kicked, (std::set<int32_t>{21, 22}));
    // The kick notice holds the node in four bytes and the reason behind them; this kick uses
    // reason 0.
    for (const auto& [record, sent] : Sent(28))
        EXPECT_EQ(record.Payload()[4], 0);
}

TEST_F(ChatTest, TheDeliveryTestNumbersItsRecordsAndTheClientCountsThem)
{
    NetComm::SetMode(kNetDedicatedHost);
    // Forty updates of a quarter second after a start with 4 queue 39 records, one fewer than the
    // number of updates.
    GuaranteeTest::Start(4.0f);
    for (int frame = 0; frame < 40; ++frame)
        GuaranteeTest::Update(0.25f);
    std::vector<NetMessage> records = PoolRecords(OutgoingMessages());
    ASSERT_EQ(records.size(), 39u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].GetType(), 62);
        EXPECT_EQ(records[i].GetSlot(), NetMessage::kNoSlot);
        EXPECT_EQ(records[i].GetClass(), kClassGuaranteed);
        // The payload has a fixed size of 128 bytes, however short its text is. The text is
        // terminated and its number starts at 1, so the record at index 0 says "Guarantee 1".
        EXPECT_EQ(records[i].GetPayloadLength(), 128);
        EXPECT_STREQ(reinterpret_cast<const char*>(records[i].Payload()), ("Guarantee " + std::to_string(i + 1)).c_str());
    }

    // A client that heard 35 of them.
    NetComm::SetMode(kNetClient);
    // The same process now plays the client, so the state of the sending side is dropped first.
    GuaranteeTest::Reset();
    // Leaves out the indexes 3, 13, 23 and 33, which are the numbers 4, 14, 24 and 34: 39 - 4 =
    // 35.
    for (size_t i = 0; i < records.size(); ++i)
        if (i % 10 != 3 || i > 35)
            GuaranteeTest::OnMessage(records[i].Payload(), records[i].GetPayloadLength());
    EXPECT_EQ(GuaranteeTest::Get().received, 35);
    GuaranteeTest::Update(0.25f);
    // Received, highest number heard, and their difference: 39 - 35 = 4.
    EXPECT_TRUE(Shown("Guarantee 35 / 39 (d=4)"));

    // A record without a terminator is read within its bytes.
    uint8_t unterminated[128];
    // No zero byte anywhere in the 128, so only the length passed along can end the reading.
    std::memset(unterminated, 'x', sizeof unterminated);
    GuaranteeTest::OnMessage(unterminated, sizeof unterminated);
    EXPECT_EQ(GuaranteeTest::Get().received, 36);
    // The record counts as received, but it holds no number and so leaves the last one as it was.
    EXPECT_EQ(GuaranteeTest::Get().lastNumber, 39);
}

// Over loopback: a player host relays a client's chat under the sender's own node, and a
// client's line that names another player's node is shown under its own name.
TEST_F(ChatTest, TheHostNamesTheRealSpeakerOfEveryRelayedLine)
{
    HostOnNetComm(kNetPlayerHost);
    Peer& ann = JoinPeer(P::kKindDriver, 0, P::kFlagReady);
    Peer& bob = JoinPeer(P::kKindDriver, 1, P::kFlagReady);
    // The host has to know both peers before their nodes can be put into slots and expected in
    // names.
    RefreshUntilKnown({&ann, &bob});
    NetPlayerTable& table = NetCommImpl::Table();
    table.hostSlots[0] = ann.Node();
    table.hostSlots[1] = bob.Node();
    ExchangeFirstDatagrams({{&ann, 0}, {&bob, 1}});
    gPlayerFile[pf::AllowChatInCar].Set(true);

    const std::string text = "I am Bob";
    NetMessage line = Record(kFamilyRaceControl, 6, static_cast<int>(4 + text.size()), 0, kClassGuaranteed);
    // Ann's record carries Bob's node in the field where the speaker belongs.
    const int32_t claimed = bob.Node();
    std::memcpy(line.Payload(), &claimed, 4);
    std::memcpy(line.Payload() + 4, text.data(), text.size());
    ann.SendRecord(line);
    ann.connection->Wake(0);
    ASSERT_TRUE(ReceiveUntil([](const NetMessage& r) { return r.GetType() == 6; }));
    // The name comes from the connection the line arrived on, not from the node in its payload.
    const std::string expected = "Peer " + std::to_string(ann.Node()) + ": I am Bob";
    EXPECT_EQ(NetCommImpl::WaitingMessages(), (std::vector<std::string>{expected}));
    EXPECT_TRUE(Shown(expected));
    NetComm::Flush();
    NetMessage relayed;
    bool heard = false;
    // Other records may reach Bob first, so they are read past until the chat line comes or
    // nothing is left.
    while (!heard && bob.Next(relayed))
        heard = relayed.GetType() == 6;
    ASSERT_TRUE(heard);
    int32_t speaker = 0;
    std::memcpy(&speaker, relayed.Payload(), 4);
    // The host rewrote the node field before relaying; otherwise Bob would read his own node here.
    EXPECT_EQ(speaker, ann.Node());
}

} // namespace

namespace {

// The data-file check's list and the host's answer to a client's check, on files of the
// test's own folder.
class FileCheckTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        folder_ = std::filesystem::path(UserDir()) / "filecheck";
        std::filesystem::create_directories(folder_);
        Write("specialfx.tec", "[FEEDBACK]\nRoadDryGrip=0.94\n");
        Write("track.gdb", "TrackName = Varlo\nLength = 4.2\n");
    }
    // Binary mode keeps the line ends as given, so the checksum depends on the text alone. The
    // stream is a temporary that closes at the end of the statement, so the file is complete when
    // the next call reads it.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // A host (node 7) with a client "Cid" on node 20 (slot 3 unless none) and the host's
    // list holding the effects file.
    void HostWithClient(bool slotted = true)
    {
        NetComm::SetMode(kNetPlayerHost);
        NetPlayerTable& table = NetCommImpl::Table();
        table.records[0].SetDriverName("Host");
        table.nodes[0].node = 7;
        table.nodeToRecord[7] = 0;
        table.records[1].SetDriverName("Cid");
        table.records[1].SetKind(NetPlayerInfo::kKindDriver);
        table.nodes[1].node = 20;
        table.nodeToRecord[20] = 1;
        table.playerCount = 2;
        // This entry is the only thing that ties the client to a slot; without it the host knows
        // the player but finds no slot.
        if (slotted)
            table.hostSlots[3] = 20;
        FileCheckList& list = FileCheckList::Host();
        list.Clear();
        // The seeds come before the file, because the entry's checksum is made with the seeds in
        // force when it is added.
        list.SetSeeds(40, 200);
        ASSERT_TRUE(list.AddFile(Path("specialfx.tec"), FileCheckList::kPlain));
    }
    // A client's check with the effects value its own file gives, from node 20.
    NetMessage Check(const std::string& effectsFile, int length = 24, uint8_t nameFill = 0)
    {
        NetMessage record;
        // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(record.Init(kFamilyRaceControl, 32, length, 0, 0.0f, kClassGuaranteed));
        // Everything not filled in below stays zero, including the car's part of the check.
        std::memset(record.Payload(), 0, static_cast<size_t>(length));
        FileCheckList client;
        // With the host's own seeds, the same file gives the same value on both sides, so a
        // mismatch can only come from the contents.
        client.SetSeeds(FileCheckList::Host().Seed0(), FileCheckList::Host().Seed1());
        record.Payload()[4] = client.CheckByteB();
        const int32_t effects = client.EffectsValue(Path(effectsFile));
        std::memcpy(record.Payload() + 10, &effects, 4);
        // Bytes from 24 on belong to the name. A fill other than zero makes a name without a
        // terminator.
        if (length > 24)
            std::memset(record.Payload() + 24, nameFill, static_cast<size_t>(length - 24));
        record.SetSender(20);
        return record;
    }
    static std::vector<std::string> Booted()
    {
        std::vector<std::string> lines;
        for (const std::string& text : NetCommImpl::WaitingMessages())
            if (text.find("Booted as possible cheat") != std::string::npos)
                lines.push_back(text);
        return lines;
    }
    // Searches the waiting messages for the whole line, where Shown looks in the message centre.
    static bool Listed(const std::string& text)
    {
        const auto& list = NetCommImpl::WaitingMessages();
        return std::find(list.begin(), list.end(), text) != list.end();
    }
    std::filesystem::path folder_;
};

TEST_F(FileCheckTest, SeedsMakeEachSessionsChecksumsItsOwn)
{
    // Twenty draws may repeat a value; two different ones are enough to show that the seed is not
    // fixed.
    std::set<int> seeds0;
    for (int i = 0; i < 20; ++i) {
        FileCheckList::Init();
        const int seed0 = FileCheckList::Host().Seed0();
        EXPECT_GE(seed0, 8);
        EXPECT_LE(seed0, 254);
        seeds0.insert(seed0);
    }
    EXPECT_GT(seeds0.size(), 1u);

    FileCheckList first;
    FileCheckList second;
    FileCheckList client;
    first.SetSeeds(40, 200);
    client.SetSeeds(40, 200);
    second.SetSeeds(41, 7);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(first.PlainChecksum(Path("track.gdb"), &a));
    ASSERT_TRUE(second.PlainChecksum(Path("track.gdb"), &b));
    ASSERT_TRUE(client.PlainChecksum(Path("track.gdb"), &c));
    // The file is the same in all three, so the seeds alone make the difference, and equal seeds
    // bring equal sums.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);

    // Entries are found by file name in any case; a file that cannot be read is left out.
    ASSERT_TRUE(first.AddFile(Path("track.gdb"), FileCheckList::kGameDatabase));
    EXPECT_FALSE(first.AddFile(Path("missing.gdb"), FileCheckList::kGameDatabase));
    int32_t found = 0;
    // Folder and case both differ from the added path; only the file name is compared.
    EXPECT_TRUE(first.Find("C:\\Tracks\\TRACK.GDB", &found));
    EXPECT_EQ(found, a);
    EXPECT_FALSE(first.Find("missing.gdb", &found));
    // A file that cannot be read gives the value 0 instead of an error, and a client without the
    // file sends just that.
    EXPECT_EQ(first.EffectsValue(Path("missing.tec")), 0);
}

TEST_F(FileCheckTest, ADifferentEffectsFileIsAnnouncedAndTheClientBooted)
{
    HostWithClient();
    // Differs from the host's file in a single digit, 0.95 against 0.94.
    Write("client.tec", "[FEEDBACK]\nRoadDryGrip=0.95\n");
    NetMessage check = Check("client.tec");
    NetComm::DispatchMessage(check);
    EXPECT_TRUE(Listed("Cid \"specialfx.tec\" mismatch"));
    EXPECT_TRUE(Listed("Cid \"Car Physics\" mismatch")); // the host lists no car in this test
    EXPECT_TRUE(Shown("Cid \"specialfx.tec\" mismatch"));
    EXPECT_EQ(Booted(), (std::vector<std::string>{"Cid Booted as possible cheat"}));
    bool kicked = false;
    // Looks for one notice with both the client's node and reason 5, the reason for a failed file
    // check.
    for (const auto& [record, sent] : Sent(28)) {
        int32_t node = 0;
        std::memcpy(&node, record.Payload(), 4);
        kicked = kicked || (node == 20 && record.Payload()[4] == 5);
    }
    EXPECT_TRUE(kicked);
    std::vector<std::string> chat;
    for (const auto& [record, sent] : Sent(6))
        chat.push_back(ChatText(record));
    EXPECT_NE(std::find(chat.begin(), chat.end(), "Cid \"specialfx.tec\" mismatch"), chat.end());
    EXPECT_NE(std::find(chat.begin(), chat.end(), "Cid Booted as possible cheat"), chat.end());

    // The same file is not reported; a client without the file sends 0 and is.
    NetCommImpl::EditWaitingMessages().clear();
    // Moves past the one second in which further checks of a node are dropped, so that the next
    // check is really looked at.
    NetCommImpl::AdvanceJoinClock(1.5);
    NetMessage same = Check("specialfx.tec");
    NetComm::DispatchMessage(same);
    EXPECT_FALSE(Listed("Cid \"specialfx.tec\" mismatch"));
    NetCommImpl::AdvanceJoinClock(1.5);
    NetMessage none = Check("no-such.tec");
    NetComm::DispatchMessage(none);
    EXPECT_TRUE(Listed("Cid \"specialfx.tec\" mismatch"));
}

TEST_F(FileCheckTest, ChecksFromPeersAreReadWithinTheirBytesAndBounded)
{
    HostWithClient(false);
    // A name without a terminator, and a node without a slot: read safely, no car.
    NetMessage unterminated = Check("specialfx.tec", 24 + 120, 'x');
    NetComm::DispatchMessage(unterminated);
    EXPECT_TRUE(Listed("Cid \"Car Physics\" mismatch"));
    NetMessage noSlot = Check("specialfx.tec");
    NetComm::DispatchMessage(noSlot);
    // Each of the two checks ended in a boot line, as the missing car alone is a mismatch. The
    // effects file was the right one both times.
    EXPECT_EQ(Booted().size(), 2u);
    // A third within the second is dropped.
    NetMessage third = Check("specialfx.tec");
    NetComm::DispatchMessage(third);
    EXPECT_EQ(Booted().size(), 2u);
    EXPECT_NE(ReadTrace().find("Dropped data-file checks of node 20"), std::string::npos);

    // A player without a car is never checked.
    NetCommImpl::AdvanceJoinClock(1.5);
    NetCommImpl::Table().records[1].SetKind(NetPlayerInfo::kKindNoCar);
    NetMessage noCar = Check("no-such.tec");
    NetComm::DispatchMessage(noCar);
    EXPECT_EQ(Booted().size(), 2u);
}

TEST_F(FileCheckTest, AClientKeepsTheSeedsAndSendsNothingBeforeItsTrackIsOpen)
{
    NetComm::SetMode(kNetClient);
    // With the track not open, CheckFiles has to send nothing although the seeds have arrived.
    NetCommImpl::Flow().trackOpen = false;
    NetMessage seeds;
    // The seeds travel as two payload bytes, Seed0 and then Seed1.
    ASSERT_TRUE(seeds.Init(kFamilyRaceControl, 31, 2, NetMessage::kNoSlot, 0.0f, kClassGuaranteed));
    seeds.Payload()[0] = 99;
    seeds.Payload()[1] = 3;
    seeds.SetSender(1);
    NetComm::DispatchMessage(seeds);
    EXPECT_EQ(FileCheckList::Received().Seed0(), 99);
    EXPECT_EQ(FileCheckList::Received().Seed1(), 3);
    NetComm::CheckFiles();
    EXPECT_TRUE(Sent(32).empty());
}

// Over loopback: a client's check with another effects file reaches the host, which tells
// the client (and everybody) and sends it off as a possible cheat.
TEST_F(FileCheckTest, AClientWithAnotherEffectsFileIsToldAndKickedOverTheWire)
{
    HostOnNetComm(kNetPlayerHost);
    Peer& cid = JoinPeer(P::kKindDriver, 255, P::kFlagReady);
    RefreshUntilKnown({&cid});
    FileCheckList& list = FileCheckList::Host();
    list.Clear();
    list.SetSeeds(40, 200);
    ASSERT_TRUE(list.AddFile(Path("specialfx.tec"), FileCheckList::kPlain));
    Write("client.tec", "[FEEDBACK]\nRoadDryGrip=0.5\n");
    // The helper writes node 20 as the sender, but the peer has its own node. The lines expected
    // below carry the peer's node, so the host goes by the connection.
    NetMessage check = Check("client.tec");
    cid.SendRecord(check);
    cid.connection->Wake(0);
    // Receives again and again until the host has entered a kick, since the datagram may take a
    // few rounds to arrive.
    ASSERT_TRUE(WaitFor([] {
        NetComm::Receive();
        return !NetCommImpl::Kicks().empty();
    }));
    NetComm::Flush();
    Own().Wake(0);
    const std::string name = "Peer " + std::to_string(cid.Node());
    std::set<std::string> heard;
    int32_t kickReason = -1;
    NetMessage record;
    // Reads until both the kick and the boot line have come, in whichever order, or until no
    // record is left.
    while ((kickReason < 0 || heard.count(name + " Booted as possible cheat") == 0) && cid.Next(record)) {
        // Going through c_str() ends the text at its first zero byte, so the lookups below compare
        // the visible text only.
        if (record.GetType() == 6)
            heard.insert(ChatText(record).c_str());
        if (record.GetType() == 28)
            kickReason = record.Payload()[4];
    }
    EXPECT_EQ(kickReason, 5);
    EXPECT_EQ(heard.count(name + " \"specialfx.tec\" mismatch"), 1u);
    EXPECT_EQ(heard.count(name + " Booted as possible cheat"), 1u);
}

} // namespace
