#include "Platform/Content/Identity.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::content {

namespace {

// What each signature covers starts with its own prefix, so that a blob can never pass
// as a ticket or a ticket as a blob.
constexpr char kTicketPrefix[] = "VORANTE identity ticket 1";
constexpr char kConnectPrefix[] = "VORANTE game connection 1";
constexpr size_t kSecretKeyBytes = crypto_sign_SECRETKEYBYTES;
static_assert(crypto_sign_PUBLICKEYBYTES == kIdentityPublicKeyBytes);
static_assert(crypto_sign_BYTES == kIdentitySignatureBytes);
constexpr size_t kEventBytes = 32;
constexpr size_t kMaxNameCharacters = 63;
constexpr uint32_t kApplicationIdMask = 0xFFFFFF;

struct KeyPair {
    bool held = false;
    std::array<unsigned char, kSecretKeyBytes> secret{};
    std::array<unsigned char, kIdentityPublicKeyBytes> publicKey{};
    uint64_t userId = 0;

    void Clear()
    {
        sodium_memzero(secret.data(), secret.size());
        publicKey.fill(0);
        userId = 0;
        held = false;
    }
};

struct Challenge {
    std::array<unsigned char, kChallengeBytes> bytes{};
    double issuedAt = 0;
};

struct QueuedEvent {
    uint64_t sequence = 0;
    int number = 0;
    bool server = false;
    bool forConnection = false; // a verdict about connectionId
    uint32_t connectionId = 0;
    alignas(8) unsigned char data[kEventBytes] = {};
};

struct Binding {
    CCallbackBase* object = nullptr;
    int number = 0;
};

struct IdentityRecord {
    std::string userFolder;
    std::string userName;
    IdentityTraceSink traceSink = nullptr;
    KeyPair client;
    KeyPair server;
    uint32_t serverApplicationId = 0;
    std::deque<Challenge> challenges; // oldest first
    std::map<uint32_t, uint64_t> acceptedConnections;
    std::deque<QueuedEvent> events;
    uint64_t nextSequence = 1;
    std::vector<Binding> bindings;
    double clockOffset = 0;
};

IdentityRecord& IdentityState()
{
    static IdentityRecord state;
    return state;
}

SteamUserInterface& UserInterface()
{
    static SteamUserInterface user;
    return user;
}

SteamGameServerInterface& ServerInterface()
{
    static SteamGameServerInterface server;
    return server;
}

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() + IdentityState().clockOffset;
}

void TraceLine(const std::string& line)
{
    if (IdentityState().traceSink) {
        IdentityState().traceSink(line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

std::string KeyFilePath(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder + kIdentityKeyFileName;
    return folder + "/" + kIdentityKeyFileName;
}

void PutLittleEndian(unsigned char* at, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t UserIdOf(const unsigned char* publicKey)
{
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, publicKey, kIdentityPublicKeyBytes, nullptr, 0);
    uint64_t id = 0;
    for (size_t i = 0; i < 8; ++i)
        id |= static_cast<uint64_t>(hash[i]) << (8 * i);
    return id;
}

// Fills the key pair from a secret key, after checking that its public half is the one
// its seed gives: a damaged file is refused rather than signing with a wrong key.
bool AdoptSecretKey(const unsigned char* secret, KeyPair& keys)
{
    std::array<unsigned char, kIdentityPublicKeyBytes> derivedPublic{};
    std::array<unsigned char, kSecretKeyBytes> derivedSecret{};
    crypto_sign_seed_keypair(derivedPublic.data(), derivedSecret.data(), secret);
    const bool matches = std::memcmp(derivedPublic.data(), secret + crypto_sign_SEEDBYTES, kIdentityPublicKeyBytes) == 0;
    sodium_memzero(derivedSecret.data(), derivedSecret.size());
    if (!matches)
        return false;
    std::memcpy(keys.secret.data(), secret, kSecretKeyBytes);
    keys.publicKey = derivedPublic;
    keys.userId = UserIdOf(keys.publicKey.data());
    keys.held = true;
    return true;
}

enum class LoadResult { Loaded, Missing, Refused };

LoadResult LoadKeyFile(const std::string& path, KeyPair& keys)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return LoadResult::Missing;
        if (errno == ELOOP) { // a symbolic link: the key is never read through one
            TraceLine("Identity key file " + path + " not used: not a regular file");
            return LoadResult::Refused;
        }
        TraceLine("Identity key file " + path + " cannot be read: " + std::strerror(errno));
        return LoadResult::Refused;
    }
    const char* reason = nullptr;
    struct stat info {};
    std::array<unsigned char, kSecretKeyBytes + 1> bytes{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = "it can be read or changed by others than its owner";
    } else if (info.st_size != static_cast<off_t>(kSecretKeyBytes)) {
        reason = "not 64 bytes";
    } else {
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != kSecretKeyBytes)
            reason = "not 64 bytes";
        else if (!AdoptSecretKey(bytes.data(), keys))
            reason = "not a valid key";
    }
    close(fd);
    sodium_memzero(bytes.data(), bytes.size());
    if (reason) {
        TraceLine("Identity key file " + path + " not used: " + reason);
        return LoadResult::Refused;
    }
    return LoadResult::Loaded;
}

bool WriteAllBytes(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a key pair and stores it: written to a temporary owner-only file and linked into
// place, so that a key file that appeared meanwhile is kept, and no half-written file
// ever carries the name. Whatever fails leaves no file behind.
LoadResult CreateKeyFile(const std::string& folder, const std::string& path, KeyPair& keys)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        TraceLine("Identity key file " + path + " cannot be created: " + std::strerror(errno));
        return LoadResult::Refused;
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data()); // mode 0600
    if (fd < 0) {
        TraceLine("Identity key file " + path + " cannot be created: " + std::strerror(errno));
        return LoadResult::Refused;
    }
    std::array<unsigned char, kIdentityPublicKeyBytes> publicKey{};
    std::array<unsigned char, kSecretKeyBytes> secret{};
    crypto_sign_keypair(publicKey.data(), secret.data());
    int writeError = 0;
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !WriteAllBytes(fd, secret.data(), secret.size()) || fsync(fd) != 0)
        writeError = errno != 0 ? errno : EIO;
    if (close(fd) != 0 && writeError == 0)
        writeError = errno;
    const bool written = writeError == 0;
    int linkError = 0;
    if (written && link(temporary.c_str(), path.c_str()) != 0)
        linkError = errno;
    unlink(temporary.c_str());
    if (!written) {
        sodium_memzero(secret.data(), secret.size());
        TraceLine("Identity key file " + path + " cannot be written: " + std::strerror(writeError));
        return LoadResult::Refused;
    }
    if (linkError == EEXIST) {
        // Another start made the key first: that one is this folder's identity.
        sodium_memzero(secret.data(), secret.size());
        return LoadKeyFile(path, keys);
    }
    if (linkError != 0) {
        sodium_memzero(secret.data(), secret.size());
        TraceLine("Identity key file " + path + " cannot be written: " + std::strerror(linkError));
        return LoadResult::Refused;
    }
    const bool adopted = AdoptSecretKey(secret.data(), keys);
    sodium_memzero(secret.data(), secret.size());
    if (adopted)
        TraceLine("Identity key file " + path + " created");
    return adopted ? LoadResult::Loaded : LoadResult::Refused;
}

bool LoadOrCreateKeys(KeyPair& keys)
{
    if (keys.held)
        return true;
    if (!SodiumReady()) {
        TraceLine("Identity unavailable: the crypto library did not start");
        return false;
    }
    const std::string& folder = IdentityState().userFolder;
    if (folder.empty()) {
        TraceLine("Identity unavailable: no user folder");
        return false;
    }
    const std::string path = KeyFilePath(folder);
    LoadResult result = LoadKeyFile(path, keys);
    if (result == LoadResult::Missing)
        result = CreateKeyFile(folder, path, keys);
    return result == LoadResult::Loaded;
}

template <class Event>
void Raise(const Event& event, bool server, bool forConnection = false, uint32_t connectionId = 0)
{
    static_assert(sizeof(Event) <= kEventBytes && alignof(Event) <= 8);
    QueuedEvent queued;
    queued.sequence = IdentityState().nextSequence++;
    queued.number = Event::k_iCallback;
    queued.server = server;
    queued.forConnection = forConnection;
    queued.connectionId = connectionId;
    std::memcpy(queued.data, &event, sizeof(Event));
    IdentityState().events.push_back(queued);
}

bool IsBound(const CCallbackBase* object, int number)
{
    return std::any_of(IdentityState().bindings.begin(), IdentityState().bindings.end(),
                       [&](const Binding& b) { return b.object == object && b.number == number; });
}

// Delivers the side's events that were queued before the call, oldest first, one at a
// time: a handler may unregister objects or drop a connection's verdict meanwhile, and
// the events it raises wait for the next call.
void Deliver(bool server)
{
    const uint64_t limit = IdentityState().nextSequence;
    for (;;) {
        auto& events = IdentityState().events;
        const auto next = std::find_if(events.begin(), events.end(),
                                       [&](const QueuedEvent& e) { return e.server == server && e.sequence < limit; });
        if (next == events.end())
            return;
        const QueuedEvent event = *next;
        events.erase(next);
        std::vector<CCallbackBase*> receivers;
        for (const Binding& binding : IdentityState().bindings)
            if (binding.number == event.number && binding.object->IsGameServer() == server)
                receivers.push_back(binding.object);
        for (CCallbackBase* receiver : receivers)
            if (IsBound(receiver, event.number))
                receiver->Run(event.data);
    }
}

void DropConnection(uint32_t connectionId)
{
    IdentityState().acceptedConnections.erase(connectionId);
    auto& events = IdentityState().events;
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const QueuedEvent& e) { return e.forConnection && e.connectionId == connectionId; }),
                 events.end());
}

void DropExpiredChallenges()
{
    const double oldest = Now() - kChallengeLifetimeSeconds;
    auto& challenges = IdentityState().challenges;
    while (!challenges.empty() && challenges.front().issuedAt < oldest)
        challenges.pop_front();
}

// Removes the challenge when the server issued it and it is still valid.
bool TakeChallenge(const unsigned char* bytes, size_t length)
{
    DropExpiredChallenges();
    if (length != kChallengeBytes)
        return false;
    auto& challenges = IdentityState().challenges;
    for (auto it = challenges.begin(); it != challenges.end(); ++it) {
        if (sodium_memcmp(it->bytes.data(), bytes, kChallengeBytes) == 0) {
            challenges.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<unsigned char> TicketMessage(const unsigned char* key, size_t keyLength)
{
    std::vector<unsigned char> message(sizeof kTicketPrefix + keyLength);
    std::memcpy(message.data(), kTicketPrefix, sizeof kTicketPrefix);
    if (keyLength > 0)
        std::memcpy(message.data() + sizeof kTicketPrefix, key, keyLength);
    return message;
}

std::array<unsigned char, sizeof kConnectPrefix + 12> ConnectMessage(uint64_t serverId, uint32_t applicationId)
{
    std::array<unsigned char, sizeof kConnectPrefix + 12> message{};
    std::memcpy(message.data(), kConnectPrefix, sizeof kConnectPrefix);
    PutLittleEndian(message.data() + sizeof kConnectPrefix, serverId, 8);
    PutLittleEndian(message.data() + sizeof kConnectPrefix + 8, applicationId, 4);
    return message;
}

void SetSteamError(SteamErrorRecord* error, int32_t code, const char* description)
{
    if (!error)
        return;
    *error = SteamErrorRecord{};
    error->code = code;
    std::snprintf(error->description, sizeof error->description, "%s", description);
}

} // namespace

// --- Hand-over --------------------------------------------------------------------------

void SetIdentityUserFolder(const std::string& folder) { IdentityState().userFolder = folder; }

void SetIdentityUserName(const std::string& name) { IdentityState().userName = name; }

void SetIdentityTraceSink(IdentityTraceSink sink) { IdentityState().traceSink = sink; }

// --- Events -----------------------------------------------------------------------------

void SteamAPI_RegisterCallback(CCallbackBase* object, int eventNumber)
{
    if (object && !IsBound(object, eventNumber))
        IdentityState().bindings.push_back({object, eventNumber});
}

void SteamAPI_UnregisterCallback(CCallbackBase* object)
{
    auto& bindings = IdentityState().bindings;
    bindings.erase(std::remove_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.object == object; }),
                   bindings.end());
}

// --- Client side ------------------------------------------------------------------------

bool SteamUserInterface::IsLoggedOn() const { return IdentityState().client.held; }

uint64_t SteamUserInterface::GetUserId() const { return IdentityState().client.userId; }

int SteamUserInterface::InitiateGameConnection(void* out, int outSize, uint64_t serverId, uint64_t gameId,
                                               uint32_t /*serverAddress*/, uint16_t /*serverPort*/, bool /*secure*/)
{
    const KeyPair& keys = IdentityState().client;
    if (!keys.held || !out || outSize < static_cast<int>(kConnectionBlobBytes))
        return 0;
    const auto message = ConnectMessage(serverId, static_cast<uint32_t>(gameId & kApplicationIdMask));
    auto* bytes = static_cast<unsigned char*>(out);
    std::memcpy(bytes, keys.publicKey.data(), kIdentityPublicKeyBytes);
    crypto_sign_detached(bytes + kIdentityPublicKeyBytes, nullptr, message.data(), message.size(), keys.secret.data());
    return static_cast<int>(kConnectionBlobBytes);
}

bool SteamAPI_Init()
{
    const bool wasHeld = IdentityState().client.held;
    if (!LoadOrCreateKeys(IdentityState().client))
        return false;
    if (!wasHeld)
        Raise(LogonSuccess_t{}, false);
    return true;
}

void SteamAPI_Shutdown()
{
    IdentityState().client.Clear();
    auto& events = IdentityState().events;
    events.erase(std::remove_if(events.begin(), events.end(), [](const QueuedEvent& e) { return !e.server; }),
                 events.end());
}

void SteamAPI_RunCallbacks() { Deliver(false); }

SteamUserInterface* SteamUser() { return IdentityState().client.held ? &UserInterface() : nullptr; }

int SteamGetEncryptedUserIDTicket(const void* key, uint32_t keyLength, void* out, uint32_t outSize,
                                  uint32_t* ticketLength, SteamErrorRecord* error)
{
    if (ticketLength)
        *ticketLength = 0;
    const KeyPair& keys = IdentityState().client;
    if (!keys.held) {
        SetSteamError(error, kTicketNoIdentity, "No identity is loaded");
        return 1;
    }
    if (!out || (keyLength > 0 && !key) || keyLength > outSize || outSize - keyLength < kTicketFixedBytes) {
        SetSteamError(error, kTicketKeyTooLong, "The key does not fit the ticket");
        return 1;
    }
    const auto* keyBytes = static_cast<const unsigned char*>(key);
    const std::vector<unsigned char> message = TicketMessage(keyBytes, keyLength);
    auto* bytes = static_cast<unsigned char*>(out);
    std::memcpy(bytes, keys.publicKey.data(), kIdentityPublicKeyBytes);
    crypto_sign_detached(bytes + kIdentityPublicKeyBytes, nullptr, message.data(), message.size(), keys.secret.data());
    if (keyLength > 0)
        std::memcpy(bytes + kTicketFixedBytes, keyBytes, keyLength);
    if (ticketLength)
        *ticketLength = static_cast<uint32_t>(kTicketFixedBytes + keyLength);
    SetSteamError(error, 0, "");
    return 0;
}

int SteamStartup(uint32_t /*flags*/, SteamErrorRecord* error)
{
    SetSteamError(error, 0, "");
    return 1;
}

int SteamCleanup(SteamErrorRecord* error)
{
    SetSteamError(error, 0, "");
    return 0;
}

int SteamGetUser(char* name, uint32_t nameSize, uint32_t* nameLength, SteamUserIdRecord* userId,
                 SteamErrorRecord* error)
{
    if (nameLength)
        *nameLength = 0;
    if (name && nameSize > 0)
        name[0] = 0;
    if (userId)
        *userId = SteamUserIdRecord{};
    SetSteamError(error, 0, "");
    const KeyPair& keys = IdentityState().client;
    if (!keys.held || IdentityState().userName.empty() || !name || nameSize == 0)
        return 0;
    const size_t length = std::min({IdentityState().userName.size(), kMaxNameCharacters, static_cast<size_t>(nameSize - 1)});
    std::memcpy(name, IdentityState().userName.data(), length);
    name[length] = 0;
    if (nameLength)
        *nameLength = static_cast<uint32_t>(length);
    if (userId) {
        userId->userId = keys.userId;
        userId->accountId = static_cast<uint32_t>(keys.userId);
    }
    return 0;
}

// --- Game-server side -------------------------------------------------------------------

bool SteamGameServerInterface::IsLoggedOn() const { return IdentityState().server.held; }

uint64_t SteamGameServerInterface::GetUserId() const { return IdentityState().server.userId; }

bool SteamGameServerInterface::GSGetSteam2GetEncryptionKeyToSendToNewClient(void* out, uint32_t* length,
                                                                             uint32_t outSize)
{
    if (length)
        *length = 0;
    if (!IdentityState().server.held || !out || outSize < kChallengeBytes)
        return false;
    DropExpiredChallenges();
    auto& challenges = IdentityState().challenges;
    while (challenges.size() >= kMaxPendingChallenges)
        challenges.pop_front();
    Challenge challenge;
    randombytes_buf(challenge.bytes.data(), challenge.bytes.size());
    challenge.issuedAt = Now();
    challenges.push_back(challenge);
    std::memcpy(out, challenge.bytes.data(), kChallengeBytes);
    if (length)
        *length = static_cast<uint32_t>(kChallengeBytes);
    return true;
}

bool SteamGameServerInterface::SendUserConnect(uint32_t connectionId, const void* ticket, uint32_t ticketLength,
                                               uint32_t /*clientAddress*/, uint16_t /*clientPort*/, const void* blob,
                                               uint32_t blobLength)
{
    if (!IdentityState().server.held || !ticket || !blob || ticketLength < kTicketFixedBytes || blobLength != kConnectionBlobBytes)
        return false;
    const auto* ticketBytes = static_cast<const unsigned char*>(ticket);
    const auto* blobBytes = static_cast<const unsigned char*>(blob);
    const unsigned char* challenge = ticketBytes + kTicketFixedBytes;
    const size_t challengeLength = ticketLength - kTicketFixedBytes;

    const std::vector<unsigned char> ticketMessage = TicketMessage(challenge, challengeLength);
    const auto connectMessage = ConnectMessage(IdentityState().server.userId, IdentityState().serverApplicationId);
    const bool verified =
        crypto_sign_verify_detached(ticketBytes + kIdentityPublicKeyBytes, ticketMessage.data(), ticketMessage.size(),
                                    ticketBytes) == 0 &&
        crypto_sign_verify_detached(blobBytes + kIdentityPublicKeyBytes, connectMessage.data(), connectMessage.size(),
                                    blobBytes) == 0 &&
        std::memcmp(ticketBytes, blobBytes, kIdentityPublicKeyBytes) == 0;
    // Taken before the verdict: a challenge serves once, whatever came with it.
    const bool challengeValid = TakeChallenge(challenge, challengeLength);

    DropConnection(connectionId);
    if (!verified || !challengeValid) {
        GSClientSteam2Deny_t deny;
        deny.connectionId = connectionId;
        deny.reason = verified ? kDenyChallengeUnknown : kDenyNotVerified;
        Raise(deny, true, true, connectionId);
        return true;
    }
    const uint64_t userId = UserIdOf(ticketBytes);
    IdentityState().acceptedConnections[connectionId] = userId;
    GSClientSteam2Accept_t accept;
    accept.connectionId = connectionId;
    accept.userId = userId;
    Raise(accept, true, true, connectionId);
    GSClientApprove_t approve;
    approve.userId = userId;
    Raise(approve, true, true, connectionId);
    return true;
}

void SteamGameServerInterface::RemoveUserConnect(uint32_t connectionId) { DropConnection(connectionId); }

void SteamGameServerInterface::SendUserDisconnect(uint64_t /*userId*/, uint32_t connectionId)
{
    DropConnection(connectionId);
}

bool SteamGameServer_Init(uint32_t /*address*/, uint16_t /*masterPort*/, uint16_t /*gamePort*/,
                          uint16_t /*spectatorPort*/, uint16_t /*queryPort*/, int /*serverMode*/,
                          uint32_t applicationId, const char* /*gameDir*/, const char* /*version*/)
{
    const bool wasHeld = IdentityState().server.held;
    if (!LoadOrCreateKeys(IdentityState().server))
        return false;
    IdentityState().serverApplicationId = applicationId & kApplicationIdMask;
    if (!wasHeld)
        Raise(LogonSuccess_t{}, true);
    return true;
}

void SteamGameServer_Shutdown()
{
    IdentityState().server.Clear();
    IdentityState().challenges.clear();
    IdentityState().acceptedConnections.clear();
    auto& events = IdentityState().events;
    events.erase(std::remove_if(events.begin(), events.end(), [](const QueuedEvent& e) { return e.server; }),
                 events.end());
}

void SteamGameServer_RunCallbacks() { Deliver(true); }

SteamGameServerInterface* SteamGameServer() { return IdentityState().server.held ? &ServerInterface() : nullptr; }

// --- Tests ------------------------------------------------------------------------------

void AdvanceIdentityClockForTest(double seconds) { IdentityState().clockOffset += seconds; }

size_t GetPendingChallengeCountForTest()
{
    DropExpiredChallenges();
    return IdentityState().challenges.size();
}

void QueueEventForTest(int eventNumber, bool server, const void* event, size_t size)
{
    if (size > kEventBytes || !event)
        return;
    QueuedEvent queued;
    queued.sequence = IdentityState().nextSequence++;
    queued.number = eventNumber;
    queued.server = server;
    std::memcpy(queued.data, event, size);
    IdentityState().events.push_back(queued);
}

void ResetIdentity()
{
    IdentityState().client.Clear();
    IdentityState().server.Clear();
    IdentityState() = IdentityRecord{};
}

} // namespace plat::content
