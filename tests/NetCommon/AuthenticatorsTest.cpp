// The two authenticator sides against the identity provider, with one user folder for
// the joining player and one for the server.
#include "NetCommon/ConnectionAuthenticators.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "Framework/BitBuffer.h"
#include "Framework/Trace.h"
#include "Platform/Content/Content.h"
#include "Platform/Content/Identity.h"

namespace {

using namespace tarn;
namespace content = plat::content;
using Bytes = std::vector<uint8_t>;

// A temporary directory that lives as long as the object, so that the tests leave no identity or
// trace files behind.
class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorante-auth-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the directory, so it needs
        // the writable buffer. On failure it returns null and the path stays empty.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, which matters
        // inside a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Records the server's callbacks as lines, so that a test can compare kind, order and number of
// verdicts in one step.
struct ServerVerdicts : ServerConnectionAuthenticatorCallbacks {
    std::vector<std::string> log;
    void OnApproved(uint32_t accountId) override { log.push_back("approved " + std::to_string(accountId)); }
    void OnDenied(uint32_t reason, const char* text) override
    {
        // The space is added even when the text is empty, so a denial without text reads "denied
        // 12 " with a trailing blank.
        log.push_back("denied " + std::to_string(reason) + " " + text);
    }
    void OnKicked(uint32_t reason) override { log.push_back("kicked " + std::to_string(reason)); }
};

// The client counterpart of the verdict log: one line per notification, with its text behind a
// short word where it has one.
struct ClientNotices : ClientConnectionAuthenticatorCallbacks {
    std::vector<std::string> log;
    void OnSteamLoginOk() override { log.push_back("ok"); }
    void OnSteamLoginFailure(const char* text) override { log.push_back(std::string("failure ") + text); }
    void OnSteamLoggedOff(const char* text) override { log.push_back(std::string("off ") + text); }
    void OnSteamLoginRetry() override { log.push_back("retry"); }
    void OnAuthenticationInfo(const char* text) override { log.push_back(std::string("info ") + text); }
    void OnUpdateAvailable() override { log.push_back("update"); }
    void OnGameServerDeny() override { log.push_back("deny"); }
};

// A finished message as a reader sees it.
struct Message {
    std::vector<uint32_t> words;
    uint32_t bits = 0;
    explicit Message(MemoryOutBitBuffer& out)
    {
        // The exact bit count is kept beside the words because a reader must stop at it. The last
        // word may be only partly used: 80 bits are copied as (80 + 31) / 32 = 3 words.
        bits = out.GetSizeInBits();
        const uint32_t* data = out.GetData();
        words.assign(data, data + (bits + 31) / 32);
    }
    Bytes Payload() const
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
        return Bytes(bytes, bytes + (bits + 7) / 8);
    }
};

// Reads the length-prefixed byte string at a bit position.
Bytes ReadRecord(const Message& message, uint32_t position, uint32_t* next = nullptr)
{
    MemoryInBitBuffer in;
    in.Attach(message.words.data(), message.bits);
    in.SetBitPosition(position);
    // A record is a 16-bit byte count followed by that many 8-bit values. An empty result
    // therefore stands for a count of 0.
    Bytes out(in.ReadBits(16));
    for (auto& byte : out)
        byte = static_cast<uint8_t>(in.ReadBits(8));
    // Hands back the position behind this record, which is where the next one starts in a message
    // with several.
    if (next)
        *next = in.GetBitPosition();
    return out;
}

// Writes the high half of each byte first. The caller picks upper or lower case through the digit
// table.
std::string Hex(const Bytes& bytes, const char* digits)
{
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Runs a server and a client in one process. Requests and answers are passed by hand through
// Request, Answer and Validate, and events arrive only when a side runs its callbacks, so a test
// decides when each step happens.
class AuthenticatorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The provider and the trace are global to the process, so leftovers of an earlier test
        // are cleared before anything starts.
        content::Reset();
        Trace::Reset();
        content::SetIdentityTraceSink([](const char*) {});
        // The folder needs its trailing slash here. TraceText later reads trace.txt from the same
        // place.
        Trace::SetLevelFromCommandLine("trace=1", logs_.Path() + "/");
        // The user folder is a global setting, so it has to name the server's folder before the
        // manager starts and the client's before the client starts. This gives the two sides
        // separate identities.
        content::SetIdentityUserFolder(serverFolder_.Path());
        manager_.emplace(kSteamApplicationId, 0);
        ASSERT_TRUE(manager_->Start());
        manager_->RunCallbacks(); // the logon
        content::SetIdentityUserFolder(clientFolder_.Path());
        client_.emplace(kSteamApplicationId, 0);
        ASSERT_TRUE(client_->Start(&notices_));
        client_->RunCallbacks();
        ASSERT_TRUE(client_->IsLoggedOn());
        ASSERT_TRUE(manager_->IsLoggedOn());
        clientId_ = content::SteamUser()->GetUserId();
        // The client's own logon has already produced notices. Clearing them lets each test begin
        // with an empty log.
        notices_.log.clear();
    }
    void TearDown() override
    {
        // Both sides are destroyed before the provider they use is reset. The client also holds a
        // pointer to notices_, which is declared after it and would otherwise be destroyed first.
        client_.reset();
        manager_.reset();
        content::Reset();
        Trace::Reset();
    }

    // Reads the whole trace file again on each call, so the result holds what was written up to
    // that moment.
    std::string TraceText() const
    {
        std::ifstream in(logs_.Path() + "/trace.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The server's half of the exchange: writes a request that names the server and carries its
    // key, and returns a copy that no longer depends on the buffer.
    Message Request(ServerConnectionAuthenticator* authenticator)
    {
        MemoryOutBitBuffer out;
        out.Allocate(8 * 1100 * 2);
        EXPECT_TRUE(authenticator->WriteAuthRequest(out));
        return Message(out);
    }

    // The client's half: turns a request into the player's data. Returns nullopt if the client
    // refuses the request, so callers have to check before using the message.
    std::optional<Message> Answer(const Message& request)
    {
        MemoryInBitBuffer in;
        in.Attach(request.words.data(), request.bits);
        MemoryOutBitBuffer out;
        out.Allocate(8 * 2200 * 2);
        if (!client_->CreateAuthData(in, out))
            return std::nullopt;
        return Message(out);
    }

    // Hands the player's data to the server side with a fixed loopback address, which the trace
    // test finds again as clientPublicIP. A true result means the data was taken up. The verdict
    // follows in RunCallbacks.
    static bool Validate(ServerConnectionAuthenticator* authenticator, const Message& data)
    {
        MemoryInBitBuffer in;
        in.Attach(data.words.data(), data.bits);
        return authenticator->ValidateAuthData(0x7F000001u, in);
    }

    // Runs one whole join of a new connection and returns its authenticator.
    ServerConnectionAuthenticator* Join(ServerVerdicts& verdicts)
    {
        ServerConnectionAuthenticator* authenticator = manager_->CreateAuthenticator(&verdicts);
        const std::optional<Message> answer = Answer(Request(authenticator));
        // The && keeps a missing answer from being dereferenced. EXPECT is used because gtest's
        // ASSERT macros return without a value and cannot stand in a function that returns a
        // pointer.
        EXPECT_TRUE(answer && Validate(authenticator, *answer));
        manager_->RunCallbacks();
        return authenticator;
    }

    // The folders are declared first and so destroyed last, after everything that writes into
    // them.
    Folder logs_;
    Folder serverFolder_;
    Folder clientFolder_;
    std::optional<Steam3ServerConnectionAuthenticatorManager> manager_;
    std::optional<Steam3ClientConnectionAuthenticator> client_;
    ClientNotices notices_;
    uint64_t clientId_ = 0;
};

// Follows one complete join and then searches the trace for the key, the ticket and the blob.
TEST_F(AuthenticatorsTest, AnsweredRequestIsApprovedWithTheAccountIdAndNoSecretReachesTheTrace)
{
    ServerVerdicts verdicts;
    auto* authenticator =
        static_cast<Steam3ServerConnectionAuthenticator*>(manager_->CreateAuthenticator(&verdicts));
    EXPECT_EQ(authenticator->GetConnectionId(), 1u);
    const Message request = Request(authenticator);
    const std::optional<Message> answer = Answer(request);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(Validate(authenticator, *answer));
    EXPECT_TRUE(verdicts.log.empty()); // verdicts come only inside RunCallbacks
    manager_->RunCallbacks();
    // The account id in the verdict is the lower 32 bits of the 64-bit user id, while GetSteamId
    // returns all 64.
    EXPECT_EQ(verdicts.log, std::vector<std::string>{"approved " + std::to_string(static_cast<uint32_t>(clientId_))});
    EXPECT_EQ(authenticator->GetSteamId(), clientId_);
    EXPECT_TRUE(authenticator->IsApproved());

    const std::string trace = TraceText();
    const size_t steam2 = trace.find("onSteam2Accept: " + std::to_string(clientId_));
    const size_t steam3 = trace.find("onSteam3Accept: " + std::to_string(clientId_));
    ASSERT_NE(steam2, std::string::npos);
    ASSERT_NE(steam3, std::string::npos);
    EXPECT_LT(steam2, steam3); // 205 before 201
    EXPECT_NE(trace.find(" key bytes"), std::string::npos);
    EXPECT_NE(trace.find("steam2Key: "), std::string::npos);
    EXPECT_NE(trace.find("clientPublicIP: 127.0.0.1"), std::string::npos);

    uint32_t afterTicket = 0;
    // The request starts with the 64-bit server id, so its key record begins at bit 64. The answer
    // has no such lead: the ticket record starts at bit 0 and the blob record follows it.
    const Bytes key = ReadRecord(request, 64);
    const Bytes ticket = ReadRecord(*answer, 0, &afterTicket);
    const Bytes blob = ReadRecord(*answer, afterTicket);
    ASSERT_FALSE(key.empty());
    for (const Bytes* secret : {&key, &ticket, &blob}) {
        // Guarantees that the loop below compares at least four pieces. With an empty secret it
        // would pass without checking anything.
        ASSERT_GE(secret->size(), 32u);
        // Searches piece by piece, so that a partial dump or one broken into lines is found too.
        // Each 8-byte piece is looked for as upper-case hex, as lower-case hex and as raw bytes.
        for (size_t at = 0; at + 8 <= secret->size(); at += 8) {
            const Bytes piece(secret->begin() + static_cast<long>(at), secret->begin() + static_cast<long>(at + 8));
            EXPECT_EQ(trace.find(Hex(piece, "0123456789ABCDEF")), std::string::npos);
            EXPECT_EQ(trace.find(Hex(piece, "0123456789abcdef")), std::string::npos);
            EXPECT_EQ(trace.find(std::string(piece.begin(), piece.end())), std::string::npos);
        }
    }
}

// An empty key is well formed, so neither side refuses the message itself: the client still
// attaches a ticket and ValidateAuthData returns true. The refusal comes later, as a denied
// verdict.
TEST_F(AuthenticatorsTest, EmptyKeyStillAsksForATicketAndTheServerDecides)
{
    ServerVerdicts verdicts;
    ServerConnectionAuthenticator* authenticator = manager_->CreateAuthenticator(&verdicts);
    const uint64_t serverId = content::SteamGameServer()->GetUserId();
    MemoryOutBitBuffer out;
    out.Allocate(1024);
    // The id goes out with its upper half first, followed by a key length of 0, which makes 32 +
    // 32 + 16 = 80 bits.
    out.WriteBits(static_cast<uint32_t>(serverId >> 32), 32);
    out.WriteBits(static_cast<uint32_t>(serverId), 32);
    out.WriteBits(0, 16);
    const std::optional<Message> answer = Answer(Message(out));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(ReadRecord(*answer, 0).empty());
    EXPECT_TRUE(Validate(authenticator, *answer));
    manager_->RunCallbacks();
    ASSERT_EQ(verdicts.log.size(), 1u);
    // rfind with start 0 can match only at the beginning, so this tests for the prefix and leaves
    // reason and text open.
    EXPECT_EQ(verdicts.log[0].rfind("denied ", 0), 0u);
}

// Lengths inside a message are checked before the provider is called. The number of unused
// challenges serves as evidence: a call that got through would have used one up.
TEST_F(AuthenticatorsTest, RecordsThatRunPastTheMessageOrTheBuffersAreRefusedBeforeTheProvider)
{
    ServerVerdicts verdicts;
    ServerConnectionAuthenticator* authenticator = manager_->CreateAuthenticator(&verdicts);
    const Message request = Request(authenticator);
    const std::optional<Message> answer = Answer(request);
    ASSERT_TRUE(answer);
    const size_t pending = content::GetPendingChallengeCountForTest();

    // A request whose key would need more bytes than the message has, one whose key is
    // larger than the provider takes, and one cut inside the server id.
    struct Case {
        // The label printed on failure. The other fields separate the announced key length from
        // the bytes really written, so that either can be wrong alone.
        const char* what;
        uint32_t keyLength;
        uint32_t keyBytesPresent;
        bool cutInId;
    };
    // 40 bytes are announced and 39 present, so only the message end can refuse the first case. In
    // the second all 1025 bytes are present, so only the size limit can. The third stops after 32
    // of the 64 id bits.
    for (const Case& c : {Case{"past the end", 40, 39, false}, Case{"too long", 1025, 1025, false},
                          Case{"cut id", 0, 0, true}}) {
        MemoryOutBitBuffer out;
        out.Allocate(8 * 1200);
        out.WriteBits(1, 32);
        if (!c.cutInId) {
            out.WriteBits(2, 32);
            out.WriteBits(c.keyLength, 16);
            for (uint32_t i = 0; i < c.keyBytesPresent; ++i)
                out.WriteBits(i & 0xFF, 8);
        }
        EXPECT_FALSE(Answer(Message(out))) << c.what;
    }

    // The player's data cut by one byte: the blob length then runs past the message.
    Message cut = *answer;
    // Only the bit count shrinks and the words stay in place, so the refusal has to come from the
    // announced size and not from missing memory.
    cut.bits -= 8;
    EXPECT_FALSE(Validate(authenticator, cut));
    // A blob announced longer than the provider's buffer.
    MemoryOutBitBuffer huge;
    huge.Allocate(8 * 2200);
    // A well-formed 4-byte ticket comes first, so that the reader gets as far as the blob. All
    // 1025 blob bytes are present, which leaves its size as the only reason to refuse.
    huge.WriteBits(4, 16);
    huge.WriteBits(0x01020304, 32);
    huge.WriteBits(1025, 16);
    for (int i = 0; i < 1025; ++i)
        huge.WriteBits(0, 8);
    EXPECT_FALSE(Validate(authenticator, Message(huge)));
    MemoryOutBitBuffer empty;
    empty.Allocate(32);
    // With no bits at all, even the first length field is missing.
    EXPECT_FALSE(Validate(authenticator, Message(empty)));

    // None reached the provider: the challenge is still unused and no verdict follows.
    EXPECT_EQ(content::GetPendingChallengeCountForTest(), pending);
    manager_->RunCallbacks();
    EXPECT_TRUE(verdicts.log.empty());
    // The whole answer still serves.
    EXPECT_TRUE(Validate(authenticator, *answer));
    manager_->RunCallbacks();
    // Exactly one verdict, so the refused attempts left nothing behind that is reported later.
    EXPECT_EQ(verdicts.log.size(), 1u);
}

// Covers codes that have a text as well as 0, 4, 28 and -1, which all fall back to "Unknown".
TEST_F(AuthenticatorsTest, ResultTexts)
{
    const std::pair<int, const char*> cases[] = {{0, "Unknown"}, {1, "OK"},       {4, "Unknown"},  {6, "Logged in elsewhere"},
                                                 {17, "Banned"}, {27, "Expired"}, {28, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [result, text] : cases)
        EXPECT_STREQ(SteamResultText(result), text) << result;
}

// Queues ten events and expects eight notices in the same order. Two news items are dropped: one
// for another application id and one with another news type.
TEST_F(AuthenticatorsTest, ClientNotificationsArriveInsideRunCallbacks)
{
    content::LogonFailure_t failure;
    failure.result = 17;
    content::LoggedOff_t off;
    off.result = 4;
    content::ClientAppNewsItemUpdate_t news;
    news.appId = kSteamApplicationId;
    content::ClientAppNewsItemUpdate_t otherApp = news;
    otherApp.appId = kSteamApplicationId + 1;
    content::ClientAppNewsItemUpdate_t otherType = news;
    otherType.newsType = 1;
    // The second argument picks the receiving side: false queues for the client, true, as in the
    // deny and kick test, for the game server.
    content::QueueEventForTest(failure, false);
    content::QueueEventForTest(off, false);
    content::QueueEventForTest(content::BeginLogonRetry_t{}, false);
    content::QueueEventForTest(content::Steam2TicketChanged_t{}, false);
    content::QueueEventForTest(otherApp, false);
    content::QueueEventForTest(otherType, false);
    content::QueueEventForTest(news, false);
    content::QueueEventForTest(content::ClientGameServerDeny_t{}, false);
    content::QueueEventForTest(content::GSPolicyResponse_t{}, false);
    content::QueueEventForTest(content::LogonSuccess_t{}, false);
    // Queueing alone delivers nothing. The owner is called only from within RunCallbacks.
    EXPECT_TRUE(notices_.log.empty());
    client_->RunCallbacks();
    // Result 17 has the text "Banned" and 4 has none, hence "off Unknown". The two entries "deny"
    // come from two different events, the game server denial and the policy response.
    const std::vector<std::string> expected = {"failure Banned", "off Unknown", "retry", "info Steam ticket changed",
                                               "update", "deny", "deny", "ok"};
    EXPECT_EQ(notices_.log, expected);
    const std::string trace = TraceText();
    // The dropped news items are still traced, with news type first and application id last, so
    // the trace shows why no update was announced.
    EXPECT_NE(trace.find("onClientAppNewsItemUpdate: 0, 0, " + std::to_string(kSteamApplicationId + 1)), std::string::npos);
    EXPECT_NE(trace.find("onClientAppNewsItemUpdate: 1, 0, " + std::to_string(kSteamApplicationId)), std::string::npos);
    EXPECT_NE(trace.find("onLoggedOff: Unknown"), std::string::npos);

    // After Stop the owner hears nothing more.
    client_->Stop();
    content::QueueEventForTest(content::BeginLogonRetry_t{}, false);
    // Pumps the provider directly instead of through the stopped client, so the event is really
    // dispatched and would reach the owner if it were still registered.
    content::SteamAPI_RunCallbacks();
    EXPECT_EQ(notices_.log.size(), expected.size());
}

// Destroying an authenticator has to clean up in both states: before a verdict, when a connect is
// pending, and after approval, when its Steam id is taken.
TEST_F(AuthenticatorsTest, DestroyingForgetsThePendingConnectOrDisconnectsAndFreesTheSteamId)
{
    ServerVerdicts first;
    ServerConnectionAuthenticator* pending = manager_->CreateAuthenticator(&first);
    const std::optional<Message> answer = Answer(Request(pending));
    ASSERT_TRUE(answer && Validate(pending, *answer));
    manager_->DestroyAuthenticator(pending); // before any verdict: the connect is forgotten
    manager_->RunCallbacks();
    EXPECT_TRUE(first.log.empty());

    ServerVerdicts second;
    auto* approved = static_cast<Steam3ServerConnectionAuthenticator*>(Join(second));
    // The destroyed authenticator had id 1. Its number isn't given to the next one, so a late
    // event for it cannot be mistaken for one of the new connection.
    EXPECT_EQ(approved->GetConnectionId(), 2u); // ids are not handed out twice in a row
    ASSERT_EQ(second.log.size(), 1u);
    EXPECT_EQ(second.log[0].rfind("approved", 0), 0u);
    manager_->DestroyAuthenticator(approved);
    EXPECT_EQ(manager_->GetAuthenticatorCount(), 0u);

    // The Steam id is free again: the same player joins once more.
    ServerVerdicts third;
    // Would be denied like the second connection in the next test if the destroyed authenticator
    // still held the Steam id.
    Join(third);
    ASSERT_EQ(third.log.size(), 1u);
    EXPECT_EQ(third.log[0].rfind("approved", 0), 0u);
}

// One Steam id can belong to one connection at a time. The second join passes ValidateAuthData,
// which Join expects, and is denied only during the callbacks.
TEST_F(AuthenticatorsTest, ASecondConnectionOfTheSameSteamIdIsDeniedAsInternalFailure)
{
    ServerVerdicts first;
    ServerVerdicts second;
    Join(first);
    Join(second);
    // The provider's approval names the Steam id, which stays the first connection's.
    for (const std::string& line : first.log)
        EXPECT_EQ(line.rfind("approved", 0), 0u) << line;
    EXPECT_EQ(second.log, std::vector<std::string>{"denied 0 Internal failure"});
    EXPECT_NE(TraceText().find("is already taken, denying connection."), std::string::npos);
}

// The same reason can have different results: 12 is ignored for an approved player but reported
// for one still waiting. Events for connections nobody knows are only traced.
TEST_F(AuthenticatorsTest, DeniesAndKicksAfterApprovalAndForUnknownConnections)
{
    ServerVerdicts approvedVerdicts;
    ServerVerdicts waitingVerdicts;
    auto* approved = static_cast<Steam3ServerConnectionAuthenticator*>(Join(approvedVerdicts));
    auto* waiting = static_cast<Steam3ServerConnectionAuthenticator*>(manager_->CreateAuthenticator(&waitingVerdicts));
    // Drops the approval from the join, so that the log compared at the end holds only what the
    // queued events cause.
    approvedVerdicts.log.clear();

    // A denial is addressed by connection id and thus also reaches a connection that has no Steam
    // id yet.
    auto deny = [&](uint32_t connection, int32_t reason) {
        content::GSClientSteam2Deny_t event;
        event.connectionId = connection;
        event.reason = reason;
        content::QueueEventForTest(event, true);
    };
    // A kick is addressed by user id, so it can find only a connection that already owns one.
    auto kick = [&](uint64_t userId, int32_t reason) {
        content::GSClientKick_t event;
        event.userId = userId;
        event.reason = reason;
        content::QueueEventForTest(event, true);
    };
    deny(approved->GetConnectionId(), 12); // a lost link for an approved player: ignored
    kick(clientId_, 11);                   // the same
    deny(waiting->GetConnectionId(), 12);  // not approved yet: reported
    deny(waiting->GetConnectionId(), 99);  // outside Steam's reasons: passed on unchanged
    kick(clientId_, 99);
    deny(777, 1);      // unknown connection
    kick(0xABCDEF, 3); // unknown Steam id
    // Approvals and accepts for strangers go the same way as the denials: the approval is looked
    // up by user id, the accept by connection id.
    content::GSClientApprove_t approve;
    approve.userId = 0xABCDEF;
    content::QueueEventForTest(approve, true);
    content::GSClientSteam2Accept_t accept;
    accept.connectionId = 778;
    accept.userId = 5;
    content::QueueEventForTest(accept, true);
    manager_->RunCallbacks();

    // Of the three events for the approved player, 12 and 11 are dropped as lost links and only
    // the kick with 99 comes through.
    EXPECT_EQ(approvedVerdicts.log, std::vector<std::string>{"kicked 99"});
    EXPECT_EQ(waitingVerdicts.log, (std::vector<std::string>{"denied 12 ", "denied 99 "}));
    const std::string trace = TraceText();
    // This entry names the player by the lower 32 bits of the id, while the entries below print
    // the id they searched for in decimal: 0xABCDEF appears as 11259375.
    EXPECT_NE(trace.find("Ignoring lost connection to Steam because user " + std::to_string(static_cast<uint32_t>(clientId_)) +
                         " is already approved"),
              std::string::npos);
    for (const char* entry : {"OnGSClientSteam2Deny: Connection with id 777 not found, ignoring.",
                              "OnGSClientKick: Connection with id 11259375 not found, ignoring.",
                              "OnGSClientApprove: Connection with id 11259375 not found, ignoring.",
                              "OnGSClientSteam2Accept: Connection with id 778 not found, ignoring."})
        EXPECT_NE(trace.find(entry), std::string::npos) << entry;
}

} // namespace
