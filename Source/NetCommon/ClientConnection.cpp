/*
 * Runs a polled connection as a table-driven state machine. Update reads one small chunk from the
 * stream and feeds it to the translator; payloads come back through OnPacket, which queues them
 * and steps the machine at once. Handshake states take one packet per step, while the Protocol
 * state drains the queue into the client and the login handlers. Outgoing messages pass through
 * the translator to WriteBytes, gather in the send buffer and are flushed at the end of Update.
 * The states share answer_, which holds flag bits during the handshake and a login step
 * afterwards, so states that wait on it reset it on entry.
 */
#include "NetCommon/ClientConnection.h"

#include <algorithm>
#include <cstring>

#include "Framework/BitBuffer.h"
#include "Framework/ResourceManager.h"
#include "Framework/Trace.h"
#include "Platform/Content/Identity.h"
#include "Platform/Net/Socket.h"

namespace tarn {

namespace content = plat::content;

namespace {

// Kept out of line: inlined into its callers, GCC takes the release of the old proxy for
// a use after free.
[[gnu::noinline]] void ReleaseStream(SafePointer<network::SocketStream>& stream)
{
    stream = SafePointer<network::SocketStream>();
}

ResourcePointer<network::SocketManager> ClientConnectionObtainSocketManager()
{
    return ResourceManager::Instance().Create<network::SocketManager>("network::Win32SocketManager", ResourceId());
}

} // namespace

// --- The state machine -----------------------------------------------------------------

void ConnectionStateMachine::ChangeState(int target)
{
    // Asking for the current state does nothing, so a second ChangeState(kDead) sends no second
    // goodbye and makes no second report.
    if (current_ == target || target < 0 || target >= count_)
        return;
    // current_ is -1 until the constructor's first change, when there is no state to leave.
    if (current_ >= 0)
        (owner_->*table_[current_].exit)();
    // Set between exit and enter: exit still sees the old state, enter sees the new one and may
    // itself change state again.
    current_ = target;
    (owner_->*table_[current_].enter)();
}

void ConnectionStateMachine::Step(float dt)
{
    if (current_ < 0)
        return;
    (owner_->*table_[current_].update)(dt);
    // An update may have changed the state; the check is the current state's.
    (owner_->*table_[current_].check)();
}

// ChangeState and Step use the state number as the row index and do not look at the id column, so
// the rows must stay in the order of the State enum.
const ConnectionStateMachine::Row ClientConnection::kStates[kStateCount] = {
    {&ClientConnection::EnterNothing, &ClientConnection::ExitNothing, &ClientConnection::UpdateNothing,
     &ClientConnection::CheckNothing, kNotConnected, "NotConnected"},
    {&ClientConnection::EnterStartConnecting, &ClientConnection::ExitNothing, &ClientConnection::UpdateStartConnecting,
     &ClientConnection::CheckStartConnecting, kStartConnecting, "StartConnecting"},
    {&ClientConnection::EnterVersion, &ClientConnection::ExitNothing, &ClientConnection::UpdateVersion,
     &ClientConnection::CheckVersion, kVersion, "Version"},
    {&ClientConnection::EnterProtocolSelection, &ClientConnection::ExitNothing,
     &ClientConnection::UpdateProtocolSelection, &ClientConnection::CheckProtocolSelection, kProtocolSelection,
     "ProtocolSelection"},
    {&ClientConnection::EnterProtocol, &ClientConnection::ExitProtocol, &ClientConnection::UpdateProtocol,
     &ClientConnection::CheckProtocol, kProtocol, "Protocol"},
    {&ClientConnection::EnterDead, &ClientConnection::ExitNothing, &ClientConnection::UpdateNothing,
     &ClientConnection::CheckNothing, kDead, "Dead"},
};

// --- Public face -----------------------------------------------------------------------

ClientConnection::ClientConnection(ProtocolClient* client, uint32_t gameId, uint32_t maxPacketSize)
    : gameId_(gameId), client_(client), translator_(std::make_unique<PacketTranslator>(this, maxPacketSize)),
      sendBuffer_(kSendBufferBytes), machine_(kStates, kStateCount, this)
{
    machine_.ChangeState(kNotConnected);
    if (client_)
        client_->SetTransmitter(this);
}

ClientConnection::~ClientConnection()
{
    // No goodbye and no report: the stream is simply released.
    ReleaseStream(stream_);
    // The destructor does not leave the Protocol state through the machine, so ExitProtocol has
    // not run and an open login session has to be shut down here.
    if (steamStarted_)
        content::SteamAPI_Shutdown();
    if (client_)
        client_->SetTransmitter(nullptr);
    // One Cleanup for each successful Startup counted in EnterStartConnecting: two counted
    // start-ups mean two calls.
    for (; networkStartups_ > 0; --networkStartups_)
        plat::net::Cleanup();
}

void ClientConnection::Connect(const std::string& address)
{
    // A new attempt owes the owner an outcome. The flag starts out true, so a Close before the
    // first Connect reaches EnterDead without reporting a failure.
    outcomeReported_ = false;
    established_ = false;
    addressText_ = address;
    // The address text is read only in EnterStartConnecting, so an attempt already in this state
    // carries on with the address it has resolved.
    if (machine_.GetState() == kStartConnecting)
        return;
    // Nothing of an earlier attempt may be read on the new one, under its key least of
    // all; the Protocol state's exit runs first, so the client hears of the disconnection.
    if (machine_.GetState() == kProtocol)
        machine_.ChangeState(kNotConnected);
    translator_->Reset();
    queue_.clear();
    sendFill_ = 0;
    machine_.ChangeState(kStartConnecting);
}

void ClientConnection::Close()
{
    // Takes the same road as a failure: EnterDead says goodbye, releases the stream and reports
    // whichever outcome is still due.
    machine_.ChangeState(kDead);
}

void ClientConnection::Update(float dt)
{
    if (streamConnected_ && stream_) {
        // Time is added before the read and zeroed by the arrival of bytes, so the limit below
        // measures unbroken silence, whatever the state.
        receiveIdleTime_ += dt;
        uint8_t bytes[kReadBytesPerUpdate];
        // At most 128 bytes are taken per call, so the rate of Update bounds the intake: 60 calls
        // a second give 7680 bytes a second.
        const uint64_t got = stream_->Read(bytes, sizeof bytes);
        if (got > 0) {
            receiveIdleTime_ = 0.0f;
            if (!translator_->ReadFrame(bytes, static_cast<size_t>(got)))
                machine_.ChangeState(kDead);
        } else if (stream_->IsAtEnd()) {
            // The end of the stream counts only once a read brings nothing, so bytes that arrived
            // before the server closed are still handled, chunk by chunk.
            machine_.ChangeState(kDead);
        }
        if (receiveIdleTime_ > kReceiveIdleLimitSeconds)
            machine_.ChangeState(kDead);
    }
    // Stepped even without a connected stream, because StartConnecting opens the connection and
    // counts its time limit from here.
    machine_.Step(dt);
    // Coming after the step, this sends what the states and the client have just written in the
    // same update. The stream is tested again because the code above may have entered Dead and
    // released it.
    if (streamConnected_ && stream_ && sendFill_ > 0)
        FlushSendBuffer();
}

// --- Sending ---------------------------------------------------------------------------

bool ClientConnection::SendMessage(MemoryOutBitBuffer& message, bool encrypted)
{
    const uint32_t length = static_cast<uint32_t>(message.GetSize());
    const uint8_t* data = reinterpret_cast<const uint8_t*>(message.GetData());
    // The first byte serves only to name the message in the traces.
    const int messageId = length > 0 && data ? data[0] : -1;
    const int protocolId = client_ ? client_->GetProtocolId() : -1;
    if (message.IsOverflow()) {
        // A cut message would make the server read zeros or other fields in place of the
        // lost ones.
        TRACE(1, "Protocol %d message %d overflowed its buffer and was not sent", protocolId, messageId);
        return false;
    }
    if (!stream_ || length == 0)
        return false;
    // One byte is put in front to mark a client message; on the receiving side UpdateProtocol
    // reads that byte off before the client sees the rest.
    std::vector<uint8_t> payload(size_t{length} + 1);
    payload[0] = kIdProtocolMessage;
    std::memcpy(payload.data() + 1, data, length);
    // The limit covers the added byte, so the longest client message is 65534 bytes.
    if (payload.size() > 0xFFFFu || !translator_->WriteFrame(payload.data(), static_cast<uint32_t>(payload.size()), encrypted)) {
        TRACE(1, "Protocol %d message %d could not be framed and was not sent", protocolId, messageId);
        return false;
    }
    // True means framed and handed on; the bytes may still be waiting in the send buffer.
    return true;
}

bool ClientConnection::SendConnectionMessage(MemoryOutBitBuffer& message, bool encrypted)
{
    // Unlike SendMessage, this adds no byte in front: the message already begins with its own
    // connection-level id.
    if (message.IsOverflow() || !stream_)
        return false;
    const uint64_t length = message.GetSize();
    if (length == 0 || length > 0xFFFFu)
        return false;
    return translator_->WriteFrame(reinterpret_cast<const uint8_t*>(message.GetData()), static_cast<uint32_t>(length),
                                   encrypted);
}

bool ClientConnection::SendControlByte(uint8_t id)
{
    MemoryOutBitBuffer message;
    message.Allocate(ProtocolClient::kMessageBits);
    message.WriteBits(id, 8);
    return SendConnectionMessage(message, false);
}

void ClientConnection::WriteBytes(const uint8_t* bytes, uint32_t length)
{
    // A piece that fits the buffer whole is never split. With 150 bytes waiting and 100 more
    // coming, 250 exceeds 200, so the 150 go out first and the 100 are then stored. A buffer
    // filled to exactly 200 waits for the next write or flush.
    if (length <= kSendBufferBytes) {
        if (sendFill_ > 0 && sendFill_ + length > kSendBufferBytes)
            FlushSendBuffer();
        std::memcpy(sendBuffer_.data() + sendFill_, bytes, length);
        sendFill_ += length;
        return;
    }
    // A longer piece first fills the buffer, which keeps the byte order. With 150 waiting and 500
    // coming, 50 top it up and 200 go out; of the remaining 450, two blocks of 200 are written
    // directly and 50 stay buffered.
    const uint32_t topUp = kSendBufferBytes - sendFill_;
    std::memcpy(sendBuffer_.data() + sendFill_, bytes, topUp);
    sendFill_ = kSendBufferBytes;
    FlushSendBuffer();
    bytes += topUp;
    length -= topUp;
    // The strict comparison leaves 1 to 200 bytes over, which always fit the emptied buffer.
    while (length > kSendBufferBytes) {
        WriteToStream(bytes, kSendBufferBytes);
        bytes += kSendBufferBytes;
        length -= kSendBufferBytes;
    }
    std::memcpy(sendBuffer_.data(), bytes, length);
    sendFill_ = length;
}

void ClientConnection::FlushSendBuffer()
{
    WriteToStream(sendBuffer_.data(), sendFill_);
    sendFill_ = 0;
}

void ClientConnection::WriteToStream(const uint8_t* bytes, uint32_t length)
{
    if (stream_ && length > 0)
        stream_->Write(bytes, length);
}

// --- Receiving -------------------------------------------------------------------------

void ClientConnection::OnPacket(const uint8_t* payload, uint32_t length, bool encrypted)
{
    QueuedPacket packet;
    packet.encrypted = encrypted;
    packet.length = length;
    // Rounded up to whole words: 5 bytes take 2 words, and the 3 spare bytes are zero.
    packet.words.resize((size_t{length} + 3) / 4);
    std::memcpy(packet.words.data(), payload, length);
    queue_.push_back(std::move(packet));

    // A goodbye takes effect at once, even with other packets queued ahead of it. Those are not
    // handled any more and stay in the queue until the next Connect clears it.
    bool goodbye = false;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->Id() == kIdGoodbye) {
            it = queue_.erase(it);
            goodbye = true;
        } else {
            ++it;
        }
    }
    if (goodbye)
        machine_.ChangeState(kDead);
    // Stepping for each packet lets one read carry several handshake answers, each met by the
    // state that the previous one led to. The zero time keeps the state timers from advancing
    // twice in an update.
    machine_.Step(0.0f);
}

int ClientConnection::TakeFirstPacketId()
{
    if (queue_.empty())
        return -1;
    // Only the id survives; the rest of the packet is dropped. A handshake state therefore
    // discards a packet whose id it does not expect and goes on waiting.
    const int id = queue_.front().Id();
    queue_.pop_front();
    return id;
}

// --- Reports ---------------------------------------------------------------------------

void ClientConnection::ReportConnectFailed(int reason)
{
    if (!callbacks_)
        return;
    // Set before the call, so that a Close made inside the callback does not lead EnterDead to
    // report a second failure.
    outcomeReported_ = true;
    callbacks_->OnConnectFailed(reason);
}

void ClientConnection::ReportAuthenticationFailed(int kind, const uint32_t* denyReason, const char* apiText)
{
    // Only reports. The callers also set answer_ to kStepFailed, and CheckProtocol then ends the
    // connection, so the owner hears of the loss afterwards.
    if (callbacks_)
        callbacks_->OnAuthenticationFailed(kind, denyReason, apiText);
}

// --- States ----------------------------------------------------------------------------

void ClientConnection::EnterStartConnecting()
{
    stateTimer_ = 0.0f;
    streamConnected_ = false;
    answer_ = 0;
    receiveIdleTime_ = 0.0f;
    ReleaseStream(stream_);
    // The second test repeats the request when an earlier attempt obtained only an empty pointer.
    if (!socketManager_ || !*socketManager_)
        socketManager_.emplace(ClientConnectionObtainSocketManager());
    network::SocketManager* manager = socketManager_->Get();
    if (manager) {
        if (!manager->Resolve(addressText_, &serverAddress_)) {
            // A failed first resolve may mean that the socket library has not been started, so it
            // is started and the name tried once more. The second result is not tested here;
            // UpdateStartConnecting looks at whether the address is set.
            if (plat::net::Startup())
                ++networkStartups_;
            manager->Resolve(addressText_, &serverAddress_);
        }
        stream_ = manager->CreateStream();
    }
    if (!stream_)
        ReportConnectFailed(kFailGeneral);
}

void ClientConnection::UpdateStartConnecting(float dt)
{
    // Counted before the stream test, so the state reaches its time limit even when no stream
    // could be created.
    stateTimer_ += dt;
    if (!stream_)
        return;
    // Connect is polled, once per step, until it reports success. While the address is unset it is
    // not called, and the attempt runs into the greeting limit.
    if (!streamConnected_)
        streamConnected_ = serverAddress_.IsSet() && stream_->Connect(serverAddress_);
    if (!streamConnected_)
        return;
    // The client sends nothing in this state; the server has to speak first.
    const int id = TakeFirstPacketId();
    if (id == kIdGreetingAccepted)
        answer_ = kAnswerReceived | kAnswerAccepted;
    else if (id == kIdGreetingRefused)
        answer_ = kAnswerReceived;
}

bool ClientConnection::CheckStartConnecting()
{
    // The answer is looked at before the timer, so a greeting taken in the very step that passes
    // the limit still counts.
    if (answer_ & kAnswerReceived) {
        if (answer_ & kAnswerAccepted) {
            machine_.ChangeState(kVersion);
        } else {
            ReportConnectFailed(kFailGeneral);
            machine_.ChangeState(kDead);
        }
        return true;
    }
    if (stateTimer_ > kGreetingLimitSeconds) {
        // The exact reason must be reported before the change of state; otherwise EnterDead would
        // report kFailGeneral in its place.
        ReportConnectFailed(kFailNoResponse);
        machine_.ChangeState(kDead);
        return true;
    }
    return false;
}

void ClientConnection::EnterVersion()
{
    MemoryOutBitBuffer message;
    message.Allocate(ProtocolClient::kMessageBits);
    message.WriteBits(kIdVersion, 8);
    message.WriteBits(kFrameworkVersion, 8);
    SendConnectionMessage(message, false);
    // Clears the greeting's bits, which CheckVersion would otherwise take for an accepted version.
    answer_ = 0;
}

void ClientConnection::UpdateVersion(float)
{
    // This state and ProtocolSelection have no timer of their own; a server that falls silent on
    // an open stream is given up only by the idle limit in Update.
    const int id = TakeFirstPacketId();
    if (id == kIdVersionAccepted)
        answer_ = kAnswerReceived | kAnswerAccepted;
    else if (id == kIdVersionRejected)
        answer_ = kAnswerReceived;
}

bool ClientConnection::CheckVersion()
{
    if (!(answer_ & kAnswerReceived))
        return false;
    if (answer_ & kAnswerAccepted) {
        machine_.ChangeState(kProtocolSelection);
    } else {
        ReportConnectFailed(kFailFrameworkVersion);
        machine_.ChangeState(kDead);
    }
    return true;
}

void ClientConnection::EnterProtocolSelection()
{
    MemoryOutBitBuffer message;
    message.Allocate(ProtocolClient::kMessageBits);
    message.WriteBits(kIdProtocolSelect, 8);
    // Protocol id and version get 8 bits each, so only values from 0 to 255 arrive unchanged.
    message.WriteBits(client_ ? static_cast<uint32_t>(client_->GetProtocolId()) : 0u, 8);
    message.WriteBits(client_ ? static_cast<uint32_t>(client_->GetProtocolVersion()) : 0u, 8);
    SendConnectionMessage(message, false);
    answer_ = 0;
}

void ClientConnection::UpdateProtocolSelection(float)
{
    // Three outcomes are coded in the bits: accepted gives 7, unsupported gives 1, and a known
    // protocol in the wrong version gives 3.
    const int id = TakeFirstPacketId();
    if (id == kIdProtocolAccepted)
        answer_ = kAnswerReceived | kAnswerAccepted | kAnswerProtocolAccepted;
    else if (id == kIdProtocolUnsupported)
        answer_ = kAnswerReceived;
    else if (id == kIdProtocolVersionRejected)
        answer_ = kAnswerReceived | kAnswerAccepted;
}

bool ClientConnection::CheckProtocolSelection()
{
    if (!(answer_ & kAnswerReceived))
        return false;
    if ((answer_ & kAnswerAccepted) && (answer_ & kAnswerProtocolAccepted)) {
        machine_.ChangeState(kProtocol);
        return true;
    }
    // With the protocol bit missing, a value of 3 is reported as a version mismatch and 1 as an
    // unsupported protocol.
    ReportConnectFailed((answer_ & kAnswerAccepted) ? kFailProtocolVersion : kFailProtocolUnsupported);
    machine_.ChangeState(kDead);
    return true;
}

void ClientConnection::EnterProtocol()
{
    // From here on answer_ is a login step; the 7 left by the selection is none of the steps.
    answer_ = kStepNone;
    serverKey_.clear();
    steamStarted_ = false;
    accountId_ = 0;
    stateTimer_ = 0.0f;
    // Makes EnterDead report a lost connection instead of a failed attempt.
    established_ = true;
    if (callbacks_)
        callbacks_->OnConnected();
    if (client_)
        client_->OnConnected();
}

void ClientConnection::ExitProtocol()
{
    // Exit runs before EnterDead releases the stream, so a message that the client sends from this
    // call can still go out ahead of the goodbye.
    if (client_)
        client_->OnDisconnected();
    if (steamStarted_) {
        content::SteamAPI_Shutdown();
        steamStarted_ = false;
    }
    // accountId_ is kept until the next EnterProtocol, so GetAccountId still answers after the
    // connection has ended.
    serverKey_.clear();
}

void ClientConnection::UpdateProtocol(float dt)
{
    // The state is tested for each packet because a handler may leave Protocol, as a key challenge
    // without a key does.
    while (!queue_.empty() && machine_.GetState() == kProtocol) {
        // Moved out of the queue first: the reader points into these words, which must outlive
        // whatever a handler does to the queue.
        QueuedPacket packet = std::move(queue_.front());
        queue_.pop_front();
        MemoryInBitBuffer reader;
        // The bit count comes from the true length, so the padding of the last word cannot be
        // read: 5 bytes give 40 bits out of 64.
        reader.Attach(packet.words.data(), packet.length * 8);
        const uint32_t id = reader.ReadBits(8);
        // Under encryption only client messages are dispatched; the key and login ids below are
        // accepted in plain frames alone.
        if (packet.encrypted) {
            if (id == kIdProtocolMessage && client_)
                client_->HandleMessage(reader, accountId_, true);
            continue;
        }
        switch (id) {
        case kIdProtocolMessage:
            if (client_)
                client_->HandleMessage(reader, accountId_, false);
            break;
        case kIdKeyChallenge:
            HandleKeyChallenge(reader);
            break;
        case kIdKeyRejected:
            if (client_)
                client_->OnEncryptionFailed();
            break;
        case kIdLoginStart:
            HandleLoginStart(reader);
            break;
        case kIdLoginApproved:
            HandleLoginApproved();
            break;
        case kIdLoginFailed:
            HandleLoginFailed(reader);
            break;
        default:
            break;
        }
    }
    // A handler may have ended the connection, and neither the login nor the client may then be
    // advanced.
    if (machine_.GetState() != kProtocol)
        return;
    StepLogin(dt);
    if (client_)
        client_->Update(dt);
}

bool ClientConnection::CheckProtocol()
{
    if ((client_ && client_->IsFinishRequested()) || answer_ == kStepFailed) {
        machine_.ChangeState(kDead);
        return true;
    }
    return false;
}

void ClientConnection::EnterDead()
{
    if (streamConnected_ && stream_) {
        // The goodbye only reaches the send buffer, so it has to be flushed before the stream is
        // released.
        SendControlByte(kIdGoodbye);
        FlushSendBuffer();
    }
    // Bytes left unsent must not turn up at the head of a later connection.
    sendFill_ = 0;
    ReleaseStream(stream_);
    streamConnected_ = false;
    if (!callbacks_)
        return;
    // The reports come last, when the stream and the send buffer are already cleared. The flag is
    // dropped before the call so that the loss is reported once.
    if (established_) {
        established_ = false;
        callbacks_->OnConnectionLost();
    } else if (!outcomeReported_) {
        ReportConnectFailed(kFailGeneral);
    }
}

// --- Key challenge ---------------------------------------------------------------------

void ClientConnection::HandleKeyChallenge(MemoryInBitBuffer& reader)
{
    TimeStamp stamp;
    ReadTimeStamp(reader, stamp);
    const uint32_t nonce = reader.ReadBits(32);
    std::vector<uint8_t> key;
    if (client_)
        client_->GetEncryptionKey(key);
    if (key.empty()) {
        // Without a key the challenge cannot be answered, so the connection ends.
        machine_.ChangeState(kDead);
        return;
    }
    // The key must be set before the answer is sent, because the answer goes out enciphered with
    // it: its id, then the server's stamp and nonce repeated.
    translator_->SetKey(key.data(), key.size());
    std::fill(key.begin(), key.end(), 0);
    MemoryOutBitBuffer answer;
    answer.Allocate(ProtocolClient::kMessageBits);
    answer.WriteBits(kIdKeyAnswer, 8);
    WriteTimeStamp(answer, stamp);
    answer.WriteBits(nonce, 32);
    SendConnectionMessage(answer, true);
}

// --- Login -----------------------------------------------------------------------------

void ClientConnection::HandleLoginStart(MemoryInBitBuffer& reader)
{
    // The 64-bit id arrives high word first: a high word of 1 and a low word of 2 give
    // 0x100000002.
    const uint64_t high = reader.ReadBits(32);
    const uint64_t low = reader.ReadBits(32);
    gameServerSteamId_ = (high << 32) | low;
    // Ten bits allow up to 1023 key bytes. A length of 0 leaves the key empty, and
    // SendLoginTickets then passes a null pointer.
    const uint32_t keyLength = reader.ReadBits(10);
    serverKey_.clear();
    for (uint32_t i = 0; i < keyLength; ++i)
        serverKey_.push_back(static_cast<uint8_t>(reader.ReadBits(8)));
    if (content::SteamAPI_Init()) {
        stateTimer_ = 0.0f;
        // The tickets are not requested here; StepLogin polls for the logon, with the timer
        // starting from zero.
        answer_ = kStepWaitLogon;
        steamStarted_ = true;
        if (callbacks_)
            callbacks_->OnAuthenticating();
    } else {
        answer_ = kStepFailed;
        ReportAuthenticationFailed(kAuthLibraryFailed, nullptr, "SteamAPI_Init failed");
    }
}

void ClientConnection::HandleLoginApproved()
{
    content::SteamUserInterface* user = content::SteamUser();
    // Without a user interface the approval is ignored and the login step stays as it was.
    if (!user)
        return;
    answer_ = kStepApproved;
    // The low 32 bits of a Steam ID are the account number: 76561197960265729 gives 1. Until this
    // point client messages are handled with account 0.
    accountId_ = static_cast<uint32_t>(user->GetUserId());
    if (client_)
        client_->OnAccountId(accountId_);
}

void ClientConnection::HandleLoginFailed(MemoryInBitBuffer& reader)
{
    // Set for any outcome, so a value above 2 also ends the connection, though without an
    // authentication report.
    answer_ = kStepFailed;
    const uint32_t outcome = reader.ReadBits(8);
    if (outcome == 0) {
        ReportAuthenticationFailed(kAuthNoVerdict, nullptr, nullptr);
    } else if (outcome == 1) {
        const uint32_t reason = reader.ReadBits(32);
        // The pointer refers to a local variable, so the callback must copy the reason if it wants
        // to keep it.
        ReportAuthenticationFailed(kAuthDenied, &reason, nullptr);
    } else if (outcome == 2) {
        ReportAuthenticationFailed(kAuthGenericFailure, nullptr, nullptr);
    }
}

void ClientConnection::StepLogin(float dt)
{
    // Only the two waiting steps do work. Both run the Steam callbacks on every pass, since the
    // library delivers its events only from that call.
    if (answer_ == kStepWaitLogon) {
        content::SteamAPI_RunCallbacks();
        content::SteamUserInterface* user = content::SteamUser();
        if (!user || !user->IsLoggedOn()) {
            stateTimer_ += dt;
            if (stateTimer_ > kLogonWaitSeconds) {
                answer_ = kStepFailed;
                ReportAuthenticationFailed(kAuthNotLoggedOn, nullptr, nullptr);
            }
            return;
        }
        SendLoginTickets();
    } else if (answer_ == kStepWaitVerdict) {
        content::SteamAPI_RunCallbacks();
        stateTimer_ += dt;
        if (stateTimer_ > kVerdictWaitSeconds) {
            answer_ = kStepFailed;
            ReportAuthenticationFailed(kAuthNoVerdict, nullptr, nullptr);
        }
    }
}

void ClientConnection::SendLoginTickets()
{
    // Room for more than the 10-bit length can announce, so that an oversized ticket is
    // seen and refused here rather than cut by the library.
    constexpr uint32_t kOutputBytes = 2 * content::kIdentityOutputBytes;
    std::vector<uint8_t> ticket(kOutputBytes);
    uint32_t ticketLength = 0;
    content::SteamErrorRecord error;
    const uint8_t* key = serverKey_.empty() ? nullptr : serverKey_.data();
    const uint32_t keyLength = static_cast<uint32_t>(serverKey_.size());
    int result = content::SteamGetEncryptedUserIDTicket(key, keyLength, ticket.data(), kOutputBytes, &ticketLength, &error);
    // This one error is answered by starting the library and asking once more; if that succeeds,
    // result is 0 and the login goes on below.
    if (result != 0 && error.code == 2) {
        if (content::SteamStartup(14, &error)) {
            result = content::SteamGetEncryptedUserIDTicket(key, keyLength, ticket.data(), kOutputBytes, &ticketLength,
                                                            &error);
            // The clean-up gets a record of its own, so that the error of the second request
            // survives for the text below.
            content::SteamErrorRecord cleanupError;
            content::SteamCleanup(&cleanupError);
        } else {
            answer_ = kStepFailed;
            const std::string text = std::string("SteamStartup failed with: ") + error.description;
            ReportAuthenticationFailed(kAuthLibraryFailed, nullptr, text.c_str());
        }
    }
    if (result != 0) {
        answer_ = kStepFailed;
        const std::string text = std::string("SteamGetEncryptedUserIDTicket failed with: ") + error.description;
        ReportAuthenticationFailed(kAuthLibraryFailed, nullptr, text.c_str());
        return;
    }
    std::vector<uint8_t> blob(kOutputBytes);
    content::SteamUserInterface* user = content::SteamUser();
    // A missing user counts as length 0 and so fails like a refused request. Only the low 24 bits
    // of the game id are passed: 0x010000F0 becomes 0xF0.
    const int blobLength =
        user ? user->InitiateGameConnection(blob.data(), static_cast<int>(blob.size()), gameServerSteamId_,
                                            gameId_ & 0xFFFFFFu, 0, 0, false)
             : 0;
    if (blobLength <= 0) {
        answer_ = kStepFailed;
        ReportAuthenticationFailed(kAuthLibraryFailed, nullptr, "SteamUser()->InitiateGameConnection failed.");
        return;
    }
    if (ticketLength > kMaxTicketBytes || static_cast<uint32_t>(blobLength) > kMaxTicketBytes) {
        // The 10-bit lengths would announce the wrong size and the server could not parse
        // the message.
        answer_ = kStepFailed;
        ReportAuthenticationFailed(kAuthLibraryFailed, nullptr, "Steam ticket too long");
        return;
    }
    MemoryOutBitBuffer message;
    // The extra kMessageBits make room for the id and the two lengths, 8 + 10 + 10 = 28 bits.
    message.Allocate((ticketLength + static_cast<uint32_t>(blobLength)) * 8 + ProtocolClient::kMessageBits);
    message.WriteBits(kIdLoginTickets, 8);
    message.WriteBits(ticketLength, 10);
    // The ticket begins at bit 18, off a byte boundary, so its bytes go through the bit writer one
    // by one instead of being copied as a block.
    for (uint32_t i = 0; i < ticketLength; ++i)
        message.WriteBits(ticket[i], 8);
    message.WriteBits(static_cast<uint32_t>(blobLength), 10);
    for (int i = 0; i < blobLength; ++i)
        message.WriteBits(blob[static_cast<size_t>(i)], 8);
    SendConnectionMessage(message, false);
    // Restarted so that the time spent waiting for the logon does not count against the 120
    // seconds for the verdict.
    stateTimer_ = 0.0f;
    answer_ = kStepWaitVerdict;
}

} // namespace tarn
