/*
 * Carries out both ends of a Steam logon for a network connection. The server writes a request
 * with its Steam id and an encryption key, the client answers with an encrypted ticket and a game
 * connection blob, and the server hands both to Steam. Steam's verdict comes later as events,
 * which the manager routes to the authenticator concerned: by connection id until Steam has
 * accepted the ticket, by Steam id after that. The client forwards its own Steam events to a
 * callbacks object that is set only between Start and Stop. Requests and answers share one record
 * format, so the reading and writing order on the two ends must stay the same.
 */
#include "NetCommon/ConnectionAuthenticators.h"

#include <vector>

#include "Framework/BitBuffer.h"
#include "Framework/Trace.h"

namespace tarn {

namespace content = plat::content;

namespace {

// One length-prefixed byte string of an authentication record. False, with nothing
// read into out, when the reader has already overflowed, the length runs past the
// message or the string would not fit the provider's buffers.
bool ReadRecordBytes(InBitBuffer& in, std::vector<uint8_t>& out)
{
    // Cleared first because each failing return below must leave the caller with an empty string,
    // even if the vector was used before.
    out.clear();
    const uint32_t length = in.ReadBits(16);
    if (in.IsOverflow() || length > kMaxAuthRecordBytes)
        return false;
    // The length comes from the other end, so it is checked against what is left before memory is
    // taken. With 100 bits in the message and the position at 80, 20 bits remain, which is 2 whole
    // bytes, so a length of 3 is refused. Testing position > size first keeps the unsigned
    // subtraction from wrapping.
    const uint32_t position = in.GetBitPosition();
    const uint32_t size = in.GetSizeInBits();
    if (position > size || (size - position) / 8 < length)
        return false;
    out.resize(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(in.ReadBits(8));
    return !in.IsOverflow();
}

// The counterpart of ReadRecordBytes: 16 bits of length, then the bytes. A length above
// kMaxAuthRecordBytes would be refused by the reader, so callers bound it first. Overflow is not
// reported here; callers test the buffer once after their last write.
void WriteRecordBytes(OutBitBuffer& out, const uint8_t* bytes, uint32_t length)
{
    out.WriteBits(length, 16);
    for (uint32_t i = 0; i < length; ++i)
        out.WriteBits(bytes[i], 8);
}

} // namespace

// Returns string literals, so the text can be kept or passed on without being freed. Codes without
// a case, such as 4, give "Unknown", never null.
const char* SteamResultText(int result)
{
    switch (result) {
    case 1: return "OK";
    case 2: return "Fail";
    case 3: return "No connection";
    case 5: return "Invalid password";
    case 6: return "Logged in elsewhere";
    case 7: return "Invalid protocol version";
    case 8: return "Invalid param";
    case 9: return "File not found";
    case 10: return "Busy";
    case 11: return "Invalid state";
    case 12: return "Invalid name";
    case 13: return "Invalid email";
    case 14: return "Duplicate name";
    case 15: return "Access denied";
    case 16: return "Timeout";
    case 17: return "Banned";
    case 18: return "Account not found";
    case 19: return "Invalid SteamID";
    case 20: return "Service unavailable";
    case 21: return "Not logged on";
    case 22: return "Pending";
    case 23: return "Encryption failure";
    case 24: return "Insufficient privilege";
    case 25: return "Limit exceeded";
    case 26: return "Revoked";
    case 27: return "Expired";
    default: return "Unknown";
    }
}

// --- Client side ----------------------------------------------------------------------

Steam3ClientConnectionAuthenticator::Steam3ClientConnectionAuthenticator(uint32_t appId, uint8_t secure)
    : appId_(appId), secure_(secure)
{
}

// The callbacks are stored before Steam starts and stay stored when the start fails, so they must
// live until Stop.
bool Steam3ClientConnectionAuthenticator::Start(ClientConnectionAuthenticatorCallbacks* callbacks)
{
    callbacks_ = callbacks;
    return content::SteamAPI_Init();
}

// The callbacks are dropped before the shutdown, so an event that still arrives during it is
// traced but no longer reaches their owner.
void Steam3ClientConnectionAuthenticator::Stop()
{
    callbacks_ = nullptr;
    content::SteamAPI_Shutdown();
}

void Steam3ClientConnectionAuthenticator::RunCallbacks() { content::SteamAPI_RunCallbacks(); }

// The interface pointer is null while Steam is not running; that counts as not logged on.
bool Steam3ClientConnectionAuthenticator::IsLoggedOn()
{
    return content::SteamUser() && content::SteamUser()->IsLoggedOn();
}

// Turns the server's request into the client's answer. Both parts are obtained before anything is
// written, so a failure at Steam leaves the answer untouched; only an overflow can leave it partly
// filled.
bool Steam3ClientConnectionAuthenticator::CreateAuthData(InBitBuffer& request, OutBitBuffer& answer)
{
    // The id is not checked on its own: a request that ends inside it has overflowed the reader,
    // and ReadRecordBytes then refuses the key.
    const uint32_t high = request.ReadBits(32);
    const uint32_t low = request.ReadBits(32);
    // The high half travels first: 0x01100001 followed by 0x00000005 gives 0x0110000100000005.
    const uint64_t serverId = (uint64_t{high} << 32) | low;
    std::vector<uint8_t> key;
    if (!ReadRecordBytes(request, key)) {
        TRACE(1, "AuthData: malformed request refused");
        return false;
    }
    TRACE(1, "AuthData: %llu, %d key bytes", static_cast<unsigned long long>(serverId), static_cast<int>(key.size()));

    std::vector<uint8_t> ticket(kMaxAuthRecordBytes);
    uint32_t ticketLength = 0;
    content::SteamErrorRecord error;
    // An empty key is passed as null with length 0.
    const uint8_t* keyBytes = key.empty() ? nullptr : key.data();
    const auto keyLength = static_cast<uint32_t>(key.size());
    int result = content::SteamGetEncryptedUserIDTicket(keyBytes, keyLength, ticket.data(), kMaxAuthRecordBytes,
                                                        &ticketLength, &error);
    // A second attempt is made only for error code 2, and only if SteamStartup returns 0. The
    // order of the tests matters: Steam is not started for other errors, and each successful start
    // is matched by the cleanup below.
    if (result != 0 && error.code == 2 && content::SteamStartup(14, &error) == 0) {
        result = content::SteamGetEncryptedUserIDTicket(keyBytes, keyLength, ticket.data(), kMaxAuthRecordBytes,
                                                        &ticketLength, &error);
        // The cleanup gets a record of its own, so that the error of the second ticket attempt
        // survives for the trace below.
        content::SteamErrorRecord cleanupError;
        content::SteamCleanup(&cleanupError);
    }
    // The reported length is checked as well as the result, because WriteRecordBytes later reads
    // that many bytes from the ticket buffer.
    if (result != 0 || ticketLength > kMaxAuthRecordBytes) {
        TRACE(1, "SteamGetEncryptedUserIDTicket failed with: %s", error.description);
        return false;
    }

    std::vector<uint8_t> blob(kMaxAuthRecordBytes);
    // Without a user interface the length becomes 0 and takes the same failure path as a refused
    // call.
    content::SteamUserInterface* user = content::SteamUser();
    const int blobLength = user ? user->InitiateGameConnection(blob.data(), static_cast<int>(blob.size()), serverId,
                                                               appId_, 0, 0, secure_ != 0)
                                : 0;
    if (blobLength <= 0) {
        TRACE(1, "SteamUser()->InitiateGameConnection failed.");
        return false;
    }
    // Ticket first, blob second: ValidateAuthData reads them in this order, and the records carry
    // no mark to tell them apart.
    WriteRecordBytes(answer, ticket.data(), ticketLength);
    WriteRecordBytes(answer, blob.data(), static_cast<uint32_t>(blobLength));
    TRACE(1, "steam2Key: %d bytes", static_cast<int>(ticketLength));
    TRACE(1, "steam3Key: %d bytes", blobLength);
    // An answer that did not fit its writer would reach the server cut short.
    return !answer.IsOverflow();
}

void Steam3ClientConnectionAuthenticator::OnLogonSuccess(const content::LogonSuccess_t&)
{
    TRACE(1, "onLogonSuccess");
    if (callbacks_)
        callbacks_->OnSteamLoginOk();
}

void Steam3ClientConnectionAuthenticator::OnLogonFailure(const content::LogonFailure_t& event)
{
    const char* text = SteamResultText(event.result);
    TRACE(1, "%s", text);
    if (callbacks_)
        callbacks_->OnSteamLoginFailure(text);
}

void Steam3ClientConnectionAuthenticator::OnLoggedOff(const content::LoggedOff_t& event)
{
    const char* text = SteamResultText(event.result);
    TRACE(1, "onLoggedOff: %s", text);
    if (callbacks_)
        callbacks_->OnSteamLoggedOff(text);
}

// Passed on as information only; it neither confirms nor ends the login.
void Steam3ClientConnectionAuthenticator::OnSteam2TicketChanged(const content::Steam2TicketChanged_t&)
{
    TRACE(1, "onSteam2TicketChanged");
    if (callbacks_)
        callbacks_->OnAuthenticationInfo("Steam ticket changed");
}

void Steam3ClientConnectionAuthenticator::OnBeginLogonRetry(const content::BeginLogonRetry_t&)
{
    TRACE(1, "onBeginLogonRetry");
    if (callbacks_)
        callbacks_->OnSteamLoginRetry();
}

// Every news item is traced, but only type 0 for this program's own appId_ is reported as an
// update. News of other applications is not passed on.
void Steam3ClientConnectionAuthenticator::OnClientAppNewsItemUpdate(const content::ClientAppNewsItemUpdate_t& event)
{
    TRACE(1, "onClientAppNewsItemUpdate: %u, %u, %u", static_cast<unsigned>(event.newsType),
          static_cast<unsigned>(event.newsId), static_cast<unsigned>(event.appId));
    if (callbacks_ && event.newsType == 0 && event.appId == appId_)
        callbacks_->OnUpdateAvailable();
}

// The details of the denial go to the trace alone; the callback carries no reason.
void Steam3ClientConnectionAuthenticator::OnClientGameServerDeny(const content::ClientGameServerDeny_t& event)
{
    TRACE(1, "onGameServerDeny: %u, %u, %u, %u, %u", static_cast<unsigned>(event.appId),
          static_cast<unsigned>(event.gameServerAddress), static_cast<unsigned>(event.gameServerPort),
          static_cast<unsigned>(event.secure), static_cast<unsigned>(event.reason));
    if (callbacks_)
        callbacks_->OnGameServerDeny();
}

void Steam3ClientConnectionAuthenticator::OnGSPolicyResponse(const content::GSPolicyResponse_t& event)
{
    TRACE(1, "onGSPolicyResponse: %u", static_cast<unsigned>(event.secure));
    if (callbacks_)
        callbacks_->OnGameServerDeny();
}

// --- Server side: one connection -------------------------------------------------------

Steam3ServerConnectionAuthenticator::Steam3ServerConnectionAuthenticator(
    Steam3ServerConnectionAuthenticatorManager* manager, ServerConnectionAuthenticatorCallbacks* callbacks,
    uint32_t connectionId)
    : manager_(manager), callbacks_(callbacks), connectionId_(connectionId)
{
}

// Writes what CreateAuthData reads: the server's 64-bit id, high half first, then the key record.
// The key is fetched before the first write, so a refusal by Steam leaves the request empty of
// this data.
bool Steam3ServerConnectionAuthenticator::WriteAuthRequest(OutBitBuffer& request)
{
    content::SteamGameServerInterface* server = content::SteamGameServer();
    uint8_t key[kMaxAuthRecordBytes];
    uint32_t keyLength = 0;
    // keyLength is checked again after a successful call, because it decides how many bytes are
    // read from the fixed array.
    if (!server || !server->GSGetSteam2GetEncryptionKeyToSendToNewClient(key, &keyLength, sizeof key) ||
        keyLength > sizeof key) {
        TRACE(1, "GSGetSteam2GetEncryptionKeyToSendToNewClient failed");
        return false;
    }
    const uint64_t serverId = server->GetUserId();
    request.WriteBits(static_cast<uint32_t>(serverId >> 32), 32);
    request.WriteBits(static_cast<uint32_t>(serverId), 32);
    WriteRecordBytes(request, key, keyLength);
    TRACE(1, "AuthData: %llu, %d key bytes", static_cast<unsigned long long>(serverId), static_cast<int>(keyLength));
    return !request.IsOverflow();
}

// True means only that Steam took the data for checking, not that the user is approved. The
// verdict arrives afterwards through the manager's event handlers, so the connection must be kept
// waiting until OnApproved or OnDenied.
bool Steam3ServerConnectionAuthenticator::ValidateAuthData(uint32_t clientAddress, InBitBuffer& data)
{
    std::vector<uint8_t> ticket;
    std::vector<uint8_t> blob;
    if (!ReadRecordBytes(data, ticket) || !ReadRecordBytes(data, blob)) {
        TRACE(1, "connetionId: %u: malformed authentication data refused", connectionId_);
        return false;
    }
    TRACE(1, "connetionId: %u", connectionId_);
    // The top byte is printed first, so the address is expected as a number with its first octet
    // in the highest bits.
    TRACE(1, "clientPublicIP: %u.%u.%u.%u", (clientAddress >> 24) & 0xFFu, (clientAddress >> 16) & 0xFFu,
          (clientAddress >> 8) & 0xFFu, clientAddress & 0xFFu);
    TRACE(1, "steam2Key: %d bytes", static_cast<int>(ticket.size()));
    TRACE(1, "steam3Key: %d bytes", static_cast<int>(blob.size()));
    content::SteamGameServerInterface* server = content::SteamGameServer();
    if (!server)
        return false;
    // The connection id goes along with the data because Steam's accept and deny events return it,
    // and the manager finds this object again by it.
    return server->SendUserConnect(connectionId_, ticket.data(), static_cast<uint32_t>(ticket.size()), 0, 27015,
                                   blob.data(), static_cast<uint32_t>(blob.size()));
}

// Called once the manager has entered the id in its Steam id map. DestroyAuthenticator later uses
// steamId_ to find that entry again.
void Steam3ServerConnectionAuthenticator::OnSteam2Accept(uint64_t steamId)
{
    TRACE(1, "onSteam2Accept: %llu", static_cast<unsigned long long>(steamId));
    steamId_ = steamId;
}

// Sets approved_, which makes the manager disregard a later loss of the Steam connection. The
// callback gets the low 32 bits of the Steam id, the account number: 0x0110000100000005 is
// reported as 5.
void Steam3ServerConnectionAuthenticator::OnSteam3Accept()
{
    TRACE(1, "onSteam3Accept: %llu", static_cast<unsigned long long>(steamId_));
    approved_ = true;
    if (callbacks_)
        callbacks_->OnApproved(static_cast<uint32_t>(steamId_));
}

void Steam3ServerConnectionAuthenticator::OnSteam2Deny(uint32_t code)
{
    TRACE(1, "onSteam2Deny: %u", code);
    if (callbacks_)
        callbacks_->OnDenied(code, "");
}

void Steam3ServerConnectionAuthenticator::OnSteam3Kick(uint32_t reason)
{
    TRACE(1, "onSteam3Kick: %llu, %u", static_cast<unsigned long long>(steamId_), reason);
    if (callbacks_)
        callbacks_->OnKicked(reason);
}

// The denial decided by the manager rather than by Steam, for a Steam id that another connection
// holds. It has no Steam reason, hence code 0 with a text, where OnSteam2Deny gives a code with an
// empty text.
void Steam3ServerConnectionAuthenticator::OnInternalDeny()
{
    TRACE(1, "onInternalDeny: %llu", static_cast<unsigned long long>(steamId_));
    if (callbacks_)
        callbacks_->OnDenied(0, "Internal failure");
}

// --- Server side: the manager ----------------------------------------------------------

Steam3ServerConnectionAuthenticatorManager::Steam3ServerConnectionAuthenticatorManager(uint32_t appId, uint8_t secure)
    : appId_(appId), secure_(secure)
{
}

// byConnection_ owns the authenticators and bySteamId_ only points at some of them, so deleting
// through the first map frees each exactly once. Pointers handed out by CreateAuthenticator are
// dead afterwards.
Steam3ServerConnectionAuthenticatorManager::~Steam3ServerConnectionAuthenticatorManager()
{
    for (auto& entry : byConnection_)
        delete entry.second;
    byConnection_.clear();
    bySteamId_.clear();
}

bool Steam3ServerConnectionAuthenticatorManager::Start()
{
    return content::SteamGameServer_Init(0, 26900, 0, 0, 0, secure_ ? 3 : 2, appId_, "dummyPath", "dummyVersion");
}

void Steam3ServerConnectionAuthenticatorManager::Stop() { content::SteamGameServer_Shutdown(); }

void Steam3ServerConnectionAuthenticatorManager::RunCallbacks() { content::SteamGameServer_RunCallbacks(); }

bool Steam3ServerConnectionAuthenticatorManager::IsLoggedOn()
{
    return content::SteamGameServer() && content::SteamGameServer()->IsLoggedOn();
}

ServerConnectionAuthenticator* Steam3ServerConnectionAuthenticatorManager::CreateAuthenticator(
    ServerConnectionAuthenticatorCallbacks* callbacks)
{
    // Ids continue from the last one instead of filling gaps, so a late Steam event for a
    // destroyed connection normally finds nothing rather than a newcomer. After 4294967295 the sum
    // wraps to 0, which is skipped, and the search goes on at 1 past any id still in use.
    uint32_t id = lastConnectionId_ + 1;
    while (byConnection_.count(id) || id == 0)
        ++id;
    lastConnectionId_ = id;
    auto* authenticator = new Steam3ServerConnectionAuthenticator(this, callbacks, id);
    byConnection_[id] = authenticator;
    return authenticator;
}

// Ends a connection and tells Steam so. Null is ignored. The pointer must be to a live
// Steam3ServerConnectionAuthenticator, since its id is read before the ownership test.
void Steam3ServerConnectionAuthenticatorManager::DestroyAuthenticator(ServerConnectionAuthenticator* authenticator)
{
    auto* steam = static_cast<Steam3ServerConnectionAuthenticator*>(authenticator);
    if (!steam)
        return;
    const auto own = byConnection_.find(steam->connectionId_);
    // The pointer is compared as well as the id, because another manager may have given out the
    // same number.
    if (own == byConnection_.end() || own->second != steam)
        return; // not one of this manager's
    byConnection_.erase(own);
    const auto held = bySteamId_.find(steam->steamId_);
    content::SteamGameServerInterface* server = content::SteamGameServer();
    // Whether this connection holds its Steam id decides what Steam is told: a disconnect for an
    // accepted user, a withdrawn request otherwise. If connection 1 holds an id and connection 2
    // was denied for wanting the same one, destroying 2 fails the pointer test and leaves the
    // entry of 1 in place.
    if (held != bySteamId_.end() && held->second == steam) {
        bySteamId_.erase(held);
        if (server)
            server->SendUserDisconnect(steam->steamId_, steam->connectionId_);
    } else if (server) {
        server->RemoveUserConnect(steam->connectionId_);
    }
    // Deleted last, as the calls above still read its ids.
    delete steam;
}

void Steam3ServerConnectionAuthenticatorManager::OnLogonSuccess(const content::LogonSuccess_t&)
{
    TRACE(1, "Logon success");
}

void Steam3ServerConnectionAuthenticatorManager::OnLogonFailure(const content::LogonFailure_t& event)
{
    TRACE(1, "Logon failure: %d", event.result);
}

// Binds a Steam id to the connection that presented it; the first to be accepted keeps it until
// destroyed. A repeated accept for the same connection changes nothing.
void Steam3ServerConnectionAuthenticatorManager::OnClientSteam2Accept(const content::GSClientSteam2Accept_t& event)
{
    const auto found = byConnection_.find(event.connectionId);
    if (found == byConnection_.end()) {
        TRACE(1, "OnGSClientSteam2Accept: Connection with id %u not found, ignoring.", event.connectionId);
        return;
    }
    const auto taken = bySteamId_.find(event.userId);
    if (taken == bySteamId_.end()) {
        // Entered before the authenticator is told, since OnClientApprove and OnClientKick find
        // connections through this map alone.
        bySteamId_[event.userId] = found->second;
        found->second->OnSteam2Accept(event.userId);
    } else if (taken->second != found->second) {
        TRACE(1, "OnGSClientSteam2Accept: SteamID %llu is already taken, denying connection.",
              static_cast<unsigned long long>(event.userId));
        found->second->OnInternalDeny();
    }
}

// This event names only the user, so it can be matched only after OnClientSteam2Accept has bound
// the id. An approval for an unbound id is dropped.
void Steam3ServerConnectionAuthenticatorManager::OnClientApprove(const content::GSClientApprove_t& event)
{
    const auto found = bySteamId_.find(event.userId);
    if (found == bySteamId_.end()) {
        TRACE(1, "OnGSClientApprove: Connection with id %llu not found, ignoring.",
              static_cast<unsigned long long>(event.userId));
        return;
    }
    found->second->OnSteam3Accept();
}

// Looked up by connection id, because a user may be denied before any Steam id is bound. The
// authenticator stays in the maps after a denial; DestroyAuthenticator removes it.
void Steam3ServerConnectionAuthenticatorManager::OnClientSteam2Deny(const content::GSClientSteam2Deny_t& event)
{
    const auto found = byConnection_.find(event.connectionId);
    if (found == byConnection_.end()) {
        TRACE(1, "OnGSClientSteam2Deny: Connection with id %u not found, ignoring.", event.connectionId);
        return;
    }
    Steam3ServerConnectionAuthenticator* authenticator = found->second;
    // Reason 11 denies a connection that is still waiting but is ignored once it is approved, so
    // players already in are not dropped when Steam is lost. Any reason other than 11 and 12
    // denies in both states.
    if (authenticator->approved_ && (event.reason == 11 || event.reason == 12)) {
        TRACE(1, "Ignoring lost connection to Steam because user %u is already approved",
              static_cast<uint32_t>(authenticator->steamId_));
        return;
    }
    authenticator->OnSteam2Deny(static_cast<uint32_t>(event.reason));
}

void Steam3ServerConnectionAuthenticatorManager::OnClientKick(const content::GSClientKick_t& event)
{
    const auto found = bySteamId_.find(event.userId);
    if (found == bySteamId_.end()) {
        TRACE(1, "OnGSClientKick: Connection with id %llu not found, ignoring.",
              static_cast<unsigned long long>(event.userId));
        return;
    }
    Steam3ServerConnectionAuthenticator* authenticator = found->second;
    // Only reason 11 is forgiven here; unlike in OnClientSteam2Deny, reason 12 still removes an
    // approved user.
    if (authenticator->approved_ && event.reason == 11) {
        TRACE(1, "Ignoring lost connection to Steam because user %u is already approved",
              static_cast<uint32_t>(authenticator->steamId_));
        return;
    }
    authenticator->OnSteam3Kick(static_cast<uint32_t>(event.reason));
}

} // namespace tarn
