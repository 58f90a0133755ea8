#include "Platform/Content/Identity.h"

#include "Platform/Content/Content.h"
#include "Platform/PlatformTestSupport.h"
#include "support/UnreadableFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform_test;
namespace content = plat::content;
namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kAppId = 0x12345;

std::vector<std::string>& TraceLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void CaptureTrace(const char* line) { TraceLines().push_back(line); }

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), mode);
}

// What the game server's handlers received, one line per event in delivery order.
class ServerEvents {
public:
    std::vector<std::string> log;

private:
    void OnLogon(const content::LogonSuccess_t&) { log.push_back("101"); }
    void OnAccept(const content::GSClientSteam2Accept_t& e)
    {
        log.push_back("205 " + std::to_string(e.connectionId) + " " + std::to_string(e.userId));
    }
    void OnApprove(const content::GSClientApprove_t& e) { log.push_back("201 " + std::to_string(e.userId)); }
    void OnDeny(const content::GSClientSteam2Deny_t& e)
    {
        log.push_back("204 " + std::to_string(e.connectionId) + " " + std::to_string(e.reason));
    }

    content::CCallback<ServerEvents, content::LogonSuccess_t> logon_{this, &ServerEvents::OnLogon, true};
    content::CCallback<ServerEvents, content::GSClientSteam2Accept_t> accept_{this, &ServerEvents::OnAccept, true};
    content::CCallback<ServerEvents, content::GSClientApprove_t> approve_{this, &ServerEvents::OnApprove, true};
    content::CCallback<ServerEvents, content::GSClientSteam2Deny_t> deny_{this, &ServerEvents::OnDeny, true};
};

class ClientEvents {
public:
    int logons = 0;

private:
    void OnLogon(const content::LogonSuccess_t&) { ++logons; }
    content::CCallback<ClientEvents, content::LogonSuccess_t> logon_{this, &ClientEvents::OnLogon};
};

class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clientDir_.Ok() && serverDir_.Ok() && otherDir_.Ok());
        content::Reset();
        TraceLines().clear();
        content::SetIdentityTraceSink(&CaptureTrace);
        events_.emplace(); // registered after the reset, which drops every binding
    }
    void TearDown() override
    {
        events_.reset();
        content::Reset();
    }

    uint64_t InitClient(const std::string& folder)
    {
        content::SetIdentityUserFolder(folder);
        EXPECT_TRUE(content::SteamAPI_Init());
        return content::SteamUser() ? content::SteamUser()->GetUserId() : 0;
    }

    // The server in its own folder and the client in its folder, both logged on.
    void StartBoth()
    {
        content::SetIdentityUserFolder(serverDir_.Path());
        ASSERT_TRUE(content::SteamGameServer_Init(0, 26900, 0, 0, 0, 2, kAppId, "dummyPath", "dummyVersion"));
        clientId_ = InitClient(clientDir_.Path());
        ASSERT_NE(content::SteamGameServer(), nullptr);
        content::SteamGameServer_RunCallbacks(); // the logon event
        events_->log.clear();
    }

    Bytes IssueChallenge()
    {
        Bytes challenge(content::kIdentityOutputBytes);
        uint32_t length = 0;
        EXPECT_TRUE(content::SteamGameServer()->GSGetSteam2GetEncryptionKeyToSendToNewClient(
            challenge.data(), &length, static_cast<uint32_t>(challenge.size())));
        challenge.resize(length);
        return challenge;
    }

    static Bytes MakeTicket(const Bytes& key)
    {
        Bytes ticket(content::kIdentityOutputBytes);
        uint32_t length = 0;
        content::SteamErrorRecord error;
        EXPECT_EQ(content::SteamGetEncryptedUserIDTicket(key.data(), static_cast<uint32_t>(key.size()), ticket.data(),
                                                         static_cast<uint32_t>(ticket.size()), &length, &error),
                  0)
            << error.description;
        ticket.resize(length);
        return ticket;
    }

    static Bytes MakeBlob(uint64_t serverId, uint64_t gameId = kAppId)
    {
        Bytes blob(content::kIdentityOutputBytes);
        const int length = content::SteamUser()->InitiateGameConnection(blob.data(), static_cast<int>(blob.size()),
                                                                        serverId, gameId, 0, 0, false);
        EXPECT_GT(length, 0);
        blob.resize(static_cast<size_t>(std::max(length, 0)));
        return blob;
    }

    static uint64_t ServerId() { return content::SteamGameServer()->GetUserId(); }

    static bool Connect(uint32_t connectionId, const Bytes& ticket, const Bytes& blob)
    {
        return content::SteamGameServer()->SendUserConnect(connectionId, ticket.data(),
                                                           static_cast<uint32_t>(ticket.size()), 0, 27015,
                                                           blob.data(), static_cast<uint32_t>(blob.size()));
    }

    std::vector<std::string> RunServer()
    {
        events_->log.clear();
        content::SteamGameServer_RunCallbacks();
        return events_->log;
    }

    static std::string Deny(uint32_t connectionId, int reason)
    {
        return "204 " + std::to_string(connectionId) + " " + std::to_string(reason);
    }

    TempDir clientDir_;
    TempDir serverDir_;
    TempDir otherDir_;
    std::optional<ServerEvents> events_;
    uint64_t clientId_ = 0;
};

TEST_F(IdentityTest, KeyFileIsMadeOwnerOnlyAndGivesOneIdPerFolder)
{
    const uint64_t id = InitClient(clientDir_.Path());
    const std::string keyFile = clientDir_.File(content::kIdentityKeyFileName);
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 64);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(content::SteamUser()->IsLoggedOn());
    EXPECT_NE(id, 0u);
    // Only the key file is left in the folder: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(clientDir_.Path()), fs::directory_iterator{}), 1);

    EXPECT_TRUE(content::SteamAPI_Init());
    EXPECT_EQ(content::SteamUser()->GetUserId(), id);
    const Bytes keyBytes = ReadFile(keyFile);

    // A new provider on the same folder reads the same key; another folder has its own.
    content::ResetIdentity();
    content::SetIdentityTraceSink(&CaptureTrace);
    EXPECT_EQ(content::SteamUser(), nullptr);
    EXPECT_EQ(InitClient(clientDir_.Path() + "/"), id);
    EXPECT_EQ(ReadFile(keyFile), keyBytes);
    content::ResetIdentity();
    content::SetIdentityTraceSink(&CaptureTrace);
    EXPECT_NE(InitClient(otherDir_.Path()), id);
}

TEST_F(IdentityTest, LogonEventsArriveOncePerSideOnlyInsideRunCallbacks)
{
    ClientEvents client;
    content::SetIdentityUserFolder(clientDir_.Path());
    ASSERT_TRUE(content::SteamAPI_Init());
    ASSERT_TRUE(content::SteamAPI_Init());
    content::SteamGameServer_RunCallbacks(); // server events only
    EXPECT_EQ(client.logons, 0);
    content::SteamAPI_RunCallbacks();
    content::SteamAPI_RunCallbacks();
    EXPECT_EQ(client.logons, 1);

    content::SetIdentityUserFolder(serverDir_.Path());
    ASSERT_TRUE(content::SteamGameServer_Init(0, 26900, 0, 0, 0, 2, kAppId, "dummyPath", "dummyVersion"));
    content::SteamAPI_RunCallbacks();
    EXPECT_TRUE(events_->log.empty());
    EXPECT_EQ(RunServer(), std::vector<std::string>{"101"});
    EXPECT_EQ(client.logons, 1);
}

TEST_F(IdentityTest, GetUserGivesTheProfileNameAndTheIdRecord)
{
    const uint64_t id = InitClient(clientDir_.Path());
    char name[256] = "stale";
    uint32_t length = 99;
    content::SteamUserIdRecord record;
    content::SteamErrorRecord error;
    EXPECT_EQ(content::SteamGetUser(name, sizeof name, &length, &record, &error), 0);
    EXPECT_EQ(length, 0u);

    content::SetIdentityUserName("Driver One");
    ASSERT_EQ(content::SteamGetUser(name, sizeof name, &length, &record, &error), 0);
    EXPECT_EQ(length, 10u);
    EXPECT_STREQ(name, "Driver One");
    unsigned char raw[sizeof record];
    std::memcpy(raw, &record, sizeof record);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(raw[i], static_cast<unsigned char>(id >> (8 * i))) << "byte " << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(raw[8 + i], static_cast<unsigned char>(id >> (8 * i))) << "byte " << 8 + i;

    content::SetIdentityUserName(std::string(80, 'n'));
    ASSERT_EQ(content::SteamGetUser(name, sizeof name, &length, &record, &error), 0);
    EXPECT_EQ(length, 63u);
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
}

TEST_F(IdentityTest, UnusableKeyFileIsRefusedAndKept)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"63 bytes", [](const std::string& p) { WriteFile(p, Bytes(63, 7), 0600); }, "not 64 bytes"},
        {"mode 0644", [](const std::string& p) { WriteFile(p, Bytes(64, 7), 0644); }, "others"},
        {"a damaged key", [](const std::string& p) { WriteFile(p, Bytes(64, 7), 0600); }, "not a valid key"},
    };
    for (const auto& unreadable : testing_support::UnreadableFiles())
        if (std::string(unreadable.reason) == "not a regular file")
            cases.push_back({unreadable.what, [make = unreadable.make](const std::string& p) { make(p); },
                             unreadable.reason});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        content::ResetIdentity();
        content::SetIdentityTraceSink(&CaptureTrace);
        TraceLines().clear();
        TempDir dir;
        const std::string keyFile = dir.File(content::kIdentityKeyFileName);
        c.make(keyFile);
        const Bytes before = fs::is_regular_file(keyFile) ? ReadFile(keyFile) : Bytes{};
        content::SetIdentityUserFolder(dir.Path());
        EXPECT_FALSE(content::SteamAPI_Init());
        EXPECT_EQ(content::SteamUser(), nullptr);
        ASSERT_EQ(TraceLines().size(), 1u);
        EXPECT_NE(TraceLines()[0].find(keyFile), std::string::npos) << TraceLines()[0];
        EXPECT_NE(TraceLines()[0].find(c.reason), std::string::npos) << TraceLines()[0];
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(keyFile), before);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1);
        content::SetIdentityUserFolder(dir.Path());
        EXPECT_FALSE(content::SteamGameServer_Init(0, 26900, 0, 0, 0, 2, kAppId, "dummyPath", "dummyVersion"));
        EXPECT_EQ(content::SteamGameServer(), nullptr);
    }
}

TEST_F(IdentityTest, UnwritableUserFolderLeavesNoFile)
{
    // A folder below a plain file cannot be made, whoever runs the test.
    const std::string blocker = otherDir_.File("plain");
    WriteFile(blocker, Bytes{1}, 0600);
    content::SetIdentityUserFolder(blocker + "/user");
    EXPECT_FALSE(content::SteamAPI_Init());
    EXPECT_EQ(content::SteamUser(), nullptr);

    if (::geteuid() != 0) { // the owner of everything writes into a read-only folder
        ::chmod(clientDir_.Path().c_str(), 0500);
        content::SetIdentityUserFolder(clientDir_.Path());
        EXPECT_FALSE(content::SteamAPI_Init());
        EXPECT_EQ(content::SteamUser(), nullptr);
        ::chmod(clientDir_.Path().c_str(), 0700);
        EXPECT_EQ(std::distance(fs::directory_iterator(clientDir_.Path()), fs::directory_iterator{}), 0);
    }
}

TEST_F(IdentityTest, TicketAndBlobForAnIssuedChallengeAreAccepted)
{
    StartBoth();
    const Bytes ticket = MakeTicket(IssueChallenge());
    const Bytes blob = MakeBlob(ServerId());
    ASSERT_TRUE(Connect(7, ticket, blob));
    content::SteamAPI_RunCallbacks();
    EXPECT_TRUE(events_->log.empty()) << "delivered outside the server's run-callbacks";
    const std::string id = std::to_string(clientId_);
    EXPECT_EQ(RunServer(), (std::vector<std::string>{"205 7 " + id, "201 " + id}));
    EXPECT_TRUE(RunServer().empty());

    // The same ticket again on another connection: its challenge is spent.
    ASSERT_TRUE(Connect(8, ticket, blob));
    EXPECT_EQ(RunServer(), std::vector<std::string>{Deny(8, content::kDenyChallengeUnknown)});
}

TEST_F(IdentityTest, ChallengeNotIssuedExpiredOrSpentIsDeniedWithReasonTwo)
{
    StartBoth();
    const Bytes blob = MakeBlob(ServerId());
    EXPECT_TRUE(Connect(1, MakeTicket(Bytes(32, 0x5A)), blob));
    EXPECT_TRUE(Connect(2, MakeTicket(Bytes{}), blob));
    const Bytes old = IssueChallenge();
    content::AdvanceIdentityClockForTest(61);
    EXPECT_TRUE(Connect(3, MakeTicket(old), blob));
    // A denied attempt spends its challenge too.
    const Bytes challenge = IssueChallenge();
    Bytes forged = MakeTicket(challenge);
    forged[40] ^= 1;
    EXPECT_TRUE(Connect(4, forged, blob));
    EXPECT_TRUE(Connect(5, MakeTicket(challenge), blob));
    EXPECT_EQ(RunServer(), (std::vector<std::string>{Deny(1, 2), Deny(2, 2), Deny(3, 2), Deny(4, 1), Deny(5, 2)}));
}

TEST_F(IdentityTest, TicketOrBlobThatDoesNotVerifyIsDeniedWithReasonOne)
{
    StartBoth();
    const Bytes blob = MakeBlob(ServerId());
    struct Case {
        const char* what;
        std::function<void(Bytes& ticket, Bytes& blob)> spoil;
    };
    const std::vector<Case> cases = {
        {"a flipped bit in the public key", [](Bytes& t, Bytes&) { t[3] ^= 0x10; }},
        {"a flipped bit in the signature", [](Bytes& t, Bytes&) { t[90] ^= 0x01; }},
        {"a flipped bit in the challenge", [](Bytes& t, Bytes&) { t.back() ^= 0x80; }},
        {"a flipped bit in the blob", [](Bytes&, Bytes& b) { b[60] ^= 0x04; }},
        {"a blob for another server", [this](Bytes&, Bytes& b) { b = MakeBlob(ServerId() + 1); }},
        {"a blob for another application", [this](Bytes&, Bytes& b) { b = MakeBlob(ServerId(), kAppId + 1); }},
        {"the blob as the ticket", [](Bytes& t, Bytes& b) { t = b; }},
        {"the ticket as the blob", [](Bytes& t, Bytes& b) { b.assign(t.begin(), t.begin() + 96); }},
    };
    uint32_t connection = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes ticket = MakeTicket(IssueChallenge());
        Bytes spoiledBlob = blob;
        c.spoil(ticket, spoiledBlob);
        ASSERT_TRUE(Connect(++connection, ticket, spoiledBlob));
        EXPECT_EQ(RunServer(), std::vector<std::string>{Deny(connection, content::kDenyNotVerified)});
    }

    // Ticket and blob each valid, but of two different key pairs.
    const Bytes ticket = MakeTicket(IssueChallenge());
    content::SteamAPI_Shutdown();
    InitClient(otherDir_.Path());
    ASSERT_TRUE(Connect(99, ticket, MakeBlob(ServerId())));
    EXPECT_EQ(RunServer(), std::vector<std::string>{Deny(99, content::kDenyNotVerified)});
}

TEST_F(IdentityTest, ShortTicketOrWrongSizedBlobIsRefusedAtOnce)
{
    StartBoth();
    const Bytes ticket = MakeTicket(IssueChallenge());
    const Bytes blob = MakeBlob(ServerId());
    EXPECT_FALSE(Connect(1, Bytes(ticket.begin(), ticket.begin() + 10), blob));
    EXPECT_FALSE(Connect(2, Bytes(ticket.begin(), ticket.begin() + 95), blob));
    EXPECT_FALSE(Connect(3, ticket, Bytes(blob.begin(), blob.begin() + 95)));
    Bytes longBlob = blob;
    longBlob.push_back(0);
    EXPECT_FALSE(Connect(4, ticket, longBlob));
    EXPECT_TRUE(RunServer().empty());
    // None of them spent the challenge.
    EXPECT_TRUE(Connect(5, ticket, blob));
    EXPECT_EQ(RunServer().size(), 2u);
}

TEST_F(IdentityTest, ForgettingAConnectionDropsItsUndeliveredVerdict)
{
    StartBoth();
    const Bytes blob = MakeBlob(ServerId());
    ASSERT_TRUE(Connect(1, MakeTicket(IssueChallenge()), blob));
    ASSERT_TRUE(Connect(2, MakeTicket(IssueChallenge()), blob));
    ASSERT_TRUE(Connect(3, MakeTicket(Bytes{}), blob));
    content::SteamGameServer()->RemoveUserConnect(1);
    content::SteamGameServer()->SendUserDisconnect(clientId_, 3);
    const std::string id = std::to_string(clientId_);
    EXPECT_EQ(RunServer(), (std::vector<std::string>{"205 2 " + id, "201 " + id}));
}

TEST_F(IdentityTest, ServerIdIsItsFolderIdAndChallengesAreBounded)
{
    StartBoth();
    const uint64_t serverId = ServerId();
    content::SteamAPI_Shutdown();
    EXPECT_EQ(InitClient(serverDir_.Path()), serverId);

    const Bytes first = IssueChallenge();
    for (int i = 1; i < 300; ++i)
        IssueChallenge();
    EXPECT_EQ(content::GetPendingChallengeCountForTest(), content::kMaxPendingChallenges);
    // The oldest were dropped: the first challenge is no longer known.
    ASSERT_TRUE(Connect(1, MakeTicket(first), MakeBlob(serverId)));
    EXPECT_EQ(RunServer(), std::vector<std::string>{Deny(1, content::kDenyChallengeUnknown)});
}

TEST_F(IdentityTest, TicketNeedsAnIdentityAndRoomForTheKey)
{
    Bytes out(content::kIdentityOutputBytes);
    uint32_t length = 5;
    content::SteamErrorRecord error;
    const Bytes key(32, 1);
    EXPECT_NE(content::SteamGetEncryptedUserIDTicket(key.data(), 32, out.data(), 1024, &length, &error), 0);
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.code, 2); // 2 would send the caller into a start-up retry that cannot help

    InitClient(clientDir_.Path());
    const Bytes longest(1024 - 96, 2);
    EXPECT_EQ(content::SteamGetEncryptedUserIDTicket(longest.data(), 928, out.data(), 1024, &length, &error), 0);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(error.code, 0);
    const Bytes tooLong(929, 2);
    EXPECT_NE(content::SteamGetEncryptedUserIDTicket(tooLong.data(), 929, out.data(), 1024, &length, &error), 0);
    EXPECT_NE(error.code, 0);
    EXPECT_GT(std::strlen(error.description), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(content::SteamUser()->InitiateGameConnection(out.data(), 95, 1, kAppId, 0, 0, false), 0);
}

TEST_F(IdentityTest, TraceNeverHoldsKeyTicketOrBlobBytes)
{
    // Every path that traces: a refused key file, a created one, connects of each verdict.
    const std::string refused = otherDir_.File(content::kIdentityKeyFileName);
    WriteFile(refused, Bytes(64, 0x3C), 0644);
    content::SetIdentityUserFolder(otherDir_.Path());
    EXPECT_FALSE(content::SteamAPI_Init());
    StartBoth();
    const Bytes challenge = IssueChallenge();
    const Bytes ticket = MakeTicket(challenge);
    const Bytes blob = MakeBlob(ServerId());
    Connect(1, ticket, blob);
    Connect(2, ticket, blob);
    Bytes forged = MakeTicket(IssueChallenge());
    forged[50] ^= 1;
    Connect(3, forged, blob);
    RunServer();
    ASSERT_FALSE(TraceLines().empty());

    std::string trace;
    for (const std::string& line : TraceLines())
        trace += line + "\n";
    const std::vector<Bytes> secrets = {ReadFile(clientDir_.File(content::kIdentityKeyFileName)),
                                        ReadFile(serverDir_.File(content::kIdentityKeyFileName)),
                                        ReadFile(refused), ticket, blob, challenge};
    auto hex = [](const unsigned char* p, size_t n, const char* digits) {
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            text += digits[p[i] >> 4];
            text += digits[p[i] & 15];
        }
        return text;
    };
    for (const Bytes& secret : secrets) {
        for (size_t at = 0; at + 6 <= secret.size(); at += 6) {
            const unsigned char* window = secret.data() + at;
            EXPECT_EQ(trace.find(hex(window, 6, "0123456789ABCDEF")), std::string::npos);
            EXPECT_EQ(trace.find(hex(window, 6, "0123456789abcdef")), std::string::npos);
            EXPECT_EQ(trace.find(std::string(reinterpret_cast<const char*>(window), 6)), std::string::npos);
        }
    }
}

} // namespace
