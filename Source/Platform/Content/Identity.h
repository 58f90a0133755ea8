#pragma once
// The player's identity, the content provider's second half. Each user folder holds one
// Ed25519 key pair ("identity.key", owner-only); the 64-bit user id is derived from the
// public key, so no player can claim another's id. A joining player proves the id with a
// ticket (a signature over a challenge that the server issued, usable once) and a
// connection blob (a signature naming the server and the application); the game-server
// side checks both and reports its verdict as events.
//
// The calls keep the names that the online code uses for them. Events are queued when
// raised and reach their handlers only inside SteamAPI_RunCallbacks (client events) or
// SteamGameServer_RunCallbacks (server events), in the order raised. All calls run on the
// main thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::content {

// --- Hand-over from the frame -------------------------------------------------------

// The user folder that holds the key file; the frame hands it over at start-up, once the
// user folders exist. Each init call reads the folder given last.
void SetIdentityUserFolder(const std::string& folder);
// The current profile's name, handed over whenever a profile loads.
void SetIdentityUserName(const std::string& name);
// Where the provider's trace lines go (one line per call, no key material ever); null
// sends them to standard error.
using IdentityTraceSink = void (*)(const char* line);
void SetIdentityTraceSink(IdentityTraceSink sink);

constexpr const char* kIdentityKeyFileName = "identity.key";

// --- Records --------------------------------------------------------------------------

// Error record of the older calls: the code first, the description at byte 12.
struct SteamErrorRecord {
    int32_t code = 0;
    int32_t detailKind = 0;
    int32_t detailCode = 0;
    char description[256] = {};
};
static_assert(offsetof(SteamErrorRecord, description) == 12);

// User id record of SteamGetUser: the 64-bit user id in bytes 0 to 7, the account id
// (its low 32 bits) in bytes 8 to 11.
struct SteamUserIdRecord {
    uint64_t userId = 0;
    uint32_t accountId = 0;
    uint32_t spare = 0;
};
static_assert(offsetof(SteamUserIdRecord, accountId) == 8);

// Error codes of SteamGetEncryptedUserIDTicket. 2 is the code after which callers try
// SteamStartup; the provider never reports it, as it has no second start-up.
constexpr int32_t kTicketNoIdentity = 1;
constexpr int32_t kTicketKeyTooLong = 3;

// Sizes of what the provider makes: a ticket is the public key, the signature and the
// server's challenge as given; a connection blob is the public key and the signature.
constexpr size_t kIdentityPublicKeyBytes = 32;
constexpr size_t kIdentitySignatureBytes = 64;
constexpr size_t kTicketFixedBytes = kIdentityPublicKeyBytes + kIdentitySignatureBytes;
constexpr size_t kConnectionBlobBytes = kIdentityPublicKeyBytes + kIdentitySignatureBytes;
constexpr size_t kIdentityOutputBytes = 1024;
constexpr size_t kChallengeBytes = 32;
// The server keeps the challenges it issued this long, and at most this many.
constexpr int kChallengeLifetimeSeconds = 60;
constexpr size_t kMaxPendingChallenges = 256;

// --- Events ---------------------------------------------------------------------------

struct LogonSuccess_t {
    static constexpr int k_iCallback = 101;
};
struct LogonFailure_t {
    static constexpr int k_iCallback = 102;
    int32_t result = 0;
};
struct LoggedOff_t {
    static constexpr int k_iCallback = 103;
    int32_t result = 0;
};
// The client events below come only from the real service's login, news and policy
// channels; this provider raises none of them, and tests queue them as it would.
struct BeginLogonRetry_t {
    static constexpr int k_iCallback = 104;
};
struct Steam2TicketChanged_t {
    static constexpr int k_iCallback = 106;
};
struct ClientAppNewsItemUpdate_t {
    static constexpr int k_iCallback = 110;
    uint8_t newsType = 0;
    uint32_t newsId = 0;
    uint32_t appId = 0;
};
struct ClientGameServerDeny_t {
    static constexpr int k_iCallback = 113;
    uint32_t appId = 0;
    uint32_t gameServerAddress = 0;
    uint16_t gameServerPort = 0;
    uint16_t secure = 0;
    uint32_t reason = 0;
};
struct GSPolicyResponse_t {
    static constexpr int k_iCallback = 115;
    uint8_t secure = 0;
};
struct GSClientApprove_t {
    static constexpr int k_iCallback = 201;
    uint64_t userId = 0;
};
// Never raised by this provider: bans are the dedicated server's own.
struct GSClientKick_t {
    static constexpr int k_iCallback = 203;
    uint64_t userId = 0;
    int32_t reason = 0;
};
struct GSClientSteam2Deny_t {
    static constexpr int k_iCallback = 204;
    uint32_t connectionId = 0;
    int32_t reason = 0;
};
struct GSClientSteam2Accept_t {
    static constexpr int k_iCallback = 205;
    uint32_t connectionId = 0;
    uint64_t userId = 0;
};

// Deny reasons of GSClientSteam2Deny_t.
constexpr int32_t kDenyNotVerified = 1;     // a ticket or blob whose signature fails
constexpr int32_t kDenyChallengeUnknown = 2; // a challenge unknown, expired or used

// A handler bound to one event number. Objects of a game server carry the game-server
// flag and receive server events; the others receive client events.
class CCallbackBase {
public:
    explicit CCallbackBase(bool gameServer) : gameServer_(gameServer) {}
    virtual ~CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    virtual void Run(const void* event) = 0;
    bool IsGameServer() const { return gameServer_; }

private:
    bool gameServer_;
};

void SteamAPI_RegisterCallback(CCallbackBase* object, int eventNumber);
// Removes every binding of the object.
void SteamAPI_UnregisterCallback(CCallbackBase* object);

// One handler of an owner, registered for its event while the object lives.
template <class Owner, class Event>
class CCallback : public CCallbackBase {
public:
    using Handler = void (Owner::*)(const Event&);
    CCallback(Owner* owner, Handler handler, bool gameServer = false)
        : CCallbackBase(gameServer), owner_(owner), handler_(handler)
    {
        SteamAPI_RegisterCallback(this, Event::k_iCallback);
    }
    ~CCallback() override { SteamAPI_UnregisterCallback(this); }
    void Run(const void* event) override { (owner_->*handler_)(*static_cast<const Event*>(event)); }

private:
    Owner* owner_;
    Handler handler_;
};

// --- Client side ----------------------------------------------------------------------

class SteamUserInterface {
public:
    bool IsLoggedOn() const;
    uint64_t GetUserId() const;
    // Writes the connection blob for a game server into out (at least
    // kConnectionBlobBytes): the public key and the signature over the server's id and
    // the application id (the low 24 bits of gameId). Returns the bytes written, 0 on
    // failure. Address, port and the secure flag take no part.
    int InitiateGameConnection(void* out, int outSize, uint64_t serverId, uint64_t gameId, uint32_t serverAddress,
                               uint16_t serverPort, bool secure);
};

// Loads the user folder's key pair, or makes one when the folder has none. True while the
// provider holds a key pair; LogonSuccess_t follows when it was not held before.
bool SteamAPI_Init();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();
// Null until SteamAPI_Init succeeded: read as not logged on.
SteamUserInterface* SteamUser();

// Older interface.
// Ticket for the server's challenge key: written to out (outSize bytes) with its length
// in *ticketLength. 0 on success; otherwise the error record says why.
int SteamGetEncryptedUserIDTicket(const void* key, uint32_t keyLength, void* out, uint32_t outSize,
                                  uint32_t* ticketLength, SteamErrorRecord* error);
int SteamStartup(uint32_t flags, SteamErrorRecord* error);
int SteamCleanup(SteamErrorRecord* error);
// The profile's name (its first 63 characters) and the user id record; *nameLength is 0
// while no name was handed over or no key pair is held. 0 on success.
int SteamGetUser(char* name, uint32_t nameSize, uint32_t* nameLength, SteamUserIdRecord* userId,
                 SteamErrorRecord* error);

// --- Game-server side -----------------------------------------------------------------

class SteamGameServerInterface {
public:
    bool IsLoggedOn() const;
    // The server's own id: its user folder's user id.
    uint64_t GetUserId() const;
    // A fresh random challenge for a joining client, written to out with its length.
    bool GSGetSteam2GetEncryptionKeyToSendToNewClient(void* out, uint32_t* length, uint32_t outSize);
    // Checks a client's ticket and blob. False at once for a ticket shorter than
    // kTicketFixedBytes or a blob of another size than kConnectionBlobBytes; otherwise
    // true, with the verdict following as events: GSClientSteam2Accept_t and then
    // GSClientApprove_t, or GSClientSteam2Deny_t. A challenge serves once, whatever the
    // verdict.
    bool SendUserConnect(uint32_t connectionId, const void* ticket, uint32_t ticketLength, uint32_t clientAddress,
                         uint16_t clientPort, const void* blob, uint32_t blobLength);
    // Both drop what the provider keeps for the connection, its undelivered verdict too.
    void RemoveUserConnect(uint32_t connectionId);
    void SendUserDisconnect(uint64_t userId, uint32_t connectionId);
};

bool SteamGameServer_Init(uint32_t address, uint16_t masterPort, uint16_t gamePort, uint16_t spectatorPort,
                          uint16_t queryPort, int serverMode, uint32_t applicationId, const char* gameDir,
                          const char* version);
void SteamGameServer_Shutdown();
void SteamGameServer_RunCallbacks();
// Null until SteamGameServer_Init succeeded.
SteamGameServerInterface* SteamGameServer();

// --- Tests ----------------------------------------------------------------------------

// Moves the provider's clock on, so that challenges can age without waiting.
void AdvanceIdentityClockForTest(double seconds);
// Challenges the server holds now.
size_t GetPendingChallengeCountForTest();
// Queues an event behind those already queued, for the client side or the game-server
// side, as the provider queues its own; it is delivered by the side's next run-callbacks
// call. Events larger than the provider's event slot are dropped.
void QueueEventForTest(int eventNumber, bool server, const void* event, size_t size);
template <class Event>
void QueueEventForTest(const Event& event, bool server)
{
    QueueEventForTest(Event::k_iCallback, server, &event, sizeof(Event));
}
// Back to the state at program start: no key pairs, folder, name, events or bindings;
// trace lines go to standard error.
void ResetIdentity();

} // namespace plat::content
