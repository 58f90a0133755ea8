/*
 * Runs the online server on the local machine, driven by repeated calls of Poll after Start. Each
 * Poll accepts connections, reads every peer's bytes, cuts them into frames and hands the packets
 * to the handler of the protocol the peer selected, then runs the login verdicts, sends what is
 * queued and removes closed peers. Replies pass through the peer's PacketTranslator into its
 * outbound queue. Closing a peer only sets a flag; the object goes at the end of Poll, so code
 * further up the call chain can still use it. Rooms, registrations, messages and stored files are
 * shared by the peers.
 */
#include "OnlineServer.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "Framework/BitBuffer.h"
#include "Framework/Blowfish.h"
#include "Framework/Fletcher.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/MOTDProtocolClient.h"
#include "NetCommon/PacketTranslator.h"
#include "NetCommon/ProtocolClient.h"
#include "Platform/Content/Identity.h"
#include "Platform/Net/Socket.h"

namespace onlineserver {

using tarn::ClientConnection;
using tarn::MemoryInBitBuffer;
using tarn::MemoryOutBitBuffer;
namespace content = plat::content;

namespace {

// A payload must be shorter than this, so the longest one accepted has 10239 bytes.
constexpr uint32_t kMaxPacketSize = 10240;
constexpr size_t kReadPiece = 4096;
// A peer may not hold more unparsed bytes than one frame.
constexpr size_t kMaxInbound = kMaxPacketSize + tarn::PacketTranslator::kHeaderBytes;
// Requests kept for a lobby peer that has not logged in yet.
constexpr size_t kMaxEarlyLobbyRequests = 16;
// A download's next chunk waits while this much is queued for the peer, so that a slow
// reader slows its download down instead of running into its queue's cap.
constexpr size_t kDownloadQueueAhead = 64 * 1024;
// Bytes handed to the socket in one call.
constexpr size_t kSendPiece = 256 * 1024;

// A protocol number with the one version accepted for it.
struct Served {
    int protocol;
    int version;
};
// The entry {3, 2} takes protocol 3 in version 2 alone. Numbers that are not listed, such as 2 and
// 6, are answered as unsupported.
constexpr Served kServed[] = {{0, 1}, {1, 1}, {3, 2}, {4, 1}, {5, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}};

// One path component from a peer: a plain name that stays where it is put.
bool IsPlainComponent(const std::string& part)
{
    if (part.empty() || part == "." || part == "..")
        return false;
    // The bytes are read as unsigned, so that those from 128 up, as in UTF-8 names, do not count
    // as control characters.
    for (unsigned char c : part)
        if (c < 32 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

uint32_t RandomWord()
{
    static std::random_device device;
    return device();
}

} // namespace

// The file transfer of a peer.
struct Transfer {
    // The client repeats this id when it opens, fills or abandons the transfer; a message with
    // another id changes nothing.
    uint32_t id = 0;
    bool upload = false;
    // Where the file lies on disk, as StorePath built it.
    std::string path;
    // The file's name in files_: the folder and the name with a slash between them, or the name
    // alone.
    std::string key;
    // The request's third text. For an upload it is also the author that MayUploadAs checks.
    std::string description;
    // An upload's fourth text: the car model its setup is for.
    std::string car;
    // Announced by the client for an upload, taken from the file for a download.
    uint32_t size = 0;
    uint32_t done = 0;
    // An upload opens once its size is known, a download as soon as it is accepted.
    bool open = false;
    // The whole file is held in memory. An upload reaches the disk only when it is complete.
    std::vector<uint8_t> data;
};

// One connection with all its state. It is also its translator's callback: frames to send arrive
// in WriteBytes, and packets taken from received frames arrive in OnPacket.
struct OnlineServer::Peer : tarn::PacketTranslatorCallbackHandler {
    int id = 0;
    // Reading goes through the stream, while sending uses the socket handle below, so that Flush
    // can see how many bytes were taken.
    tarn::SafePointer<tarn::network::SocketStream> stream;
    plat::net::SocketHandle socket = plat::net::kInvalidSocket;
    std::unique_ptr<tarn::PacketTranslator> translator;
    // Bytes received but not yet cut into frames.
    std::vector<uint8_t> inbound;
    // The answers not yet taken by the socket start at outboundSent: a frame the socket
    // took in part goes on from where it stopped, or the peer's stream would be cut.
    std::vector<uint8_t> outbound;
    size_t outboundSent = 0;
    // The most bytes that may wait to be sent; a peer that exceeds it is closed.
    size_t outboundCap = 0;
    // Filled by OnPacket while the translator reads a frame, and emptied by ReadFrames right after
    // it.
    std::vector<ReceivedPacket> packets;
    // Once set, the peer is no longer found by FindPeer, and Poll removes it.
    bool closed = false;
    // Stays -1 until a selection is accepted, so that earlier protocol messages match no handler.
    int protocol = -1;
    // Key challenge.
    bool challengePending = false;
    bool challengePassed = false;
    // The time stamp and the nonce sent with the last challenge, which the answer must repeat
    // exactly.
    tarn::TimeStamp stamp;
    uint32_t nonce = 0;
    // Has the same key as the translator. ReadFrames uses it to look at a frame's header before
    // the translator gets the frame.
    std::unique_ptr<BlowfishCipher> cipher;
    // Login.
    bool loginStarted = false;
    bool approved = false;
    // The low 32 bits of the approved user id, 0 before the approval.
    uint32_t accountId = 0;
    // Lobby.
    bool lobbyUser = false;
    // The number other lobby users see, given at the lobby login. It has nothing to do with the
    // account id.
    uint32_t userId = 0;
    std::string userName;
    // 0 until the user joins a room, so those who joined none chat with each other.
    uint32_t room = 0;
    // Lobby requests that came before the login: a client may ask for its lists as soon
    // as its link is up, in the same breath as it logs in.
    std::vector<std::vector<uint8_t>> earlyLobbyRequests;
    // File transfer: the running transfer and the folder chosen last.
    std::unique_ptr<Transfer> transfer;
    std::string folder;

    size_t Queued() const { return outbound.size() - outboundSent; }

    // Queues the given bytes whole or closes the peer; a frame is never queued in part, since the
    // receiver would lose its place in the stream.
    void WriteBytes(const uint8_t* bytes, uint32_t length) override
    {
        if (closed)
            return;
        // The socket may take enough now to make room, so the queue is flushed before the cap is
        // applied.
        if (Queued() + length > outboundCap)
            Flush();
        if (Queued() + length > outboundCap) {
            // It stopped reading: what it was sent cannot reach it whole any more.
            closed = true;
            outbound.clear();
            outboundSent = 0;
            return;
        }
        outbound.insert(outbound.end(), bytes, bytes + length);
    }

    // Hands the socket what it takes now, without waiting for a peer that does not read.
    void Flush()
    {
        while (Queued() > 0 && socket != plat::net::kInvalidSocket) {
            const int piece = static_cast<int>(std::min(Queued(), kSendPiece));
            const int sent = plat::net::Send(socket, outbound.data() + outboundSent, piece);
            if (sent > 0) {
                outboundSent += static_cast<size_t>(sent);
                continue;
            }
            // A full socket is no fault: the rest waits for the next Flush. Any other error closes
            // the peer.
            if (sent < 0 && plat::net::GetLastError() != plat::net::kErrWouldBlock)
                closed = true;
            break;
        }
        // Sent bytes are cut from the front only after 256 KiB of them, so that the rest is not
        // moved after every send. With 600 KiB queued and 300 KiB taken, the sent half is erased
        // and the count starts again at 0.
        if (outboundSent == outbound.size()) {
            outbound.clear();
            outboundSent = 0;
        } else if (outboundSent >= kSendPiece) {
            outbound.erase(outbound.begin(), outbound.begin() + static_cast<std::ptrdiff_t>(outboundSent));
            outboundSent = 0;
        }
    }
    void OnPacket(const uint8_t* payload, uint32_t length, bool encrypted) override
    {
        // The payload is copied because it is handled only after the translator has returned.
        packets.push_back(ReceivedPacket{id, std::vector<uint8_t>(payload, payload + length), encrypted});
    }
};

// The identity provider's verdicts reach the server through these handlers.
struct OnlineServer::LoginEvents {
    // The callbacks hold a pointer to this object, so it must stay in place while they are
    // registered. OnlineServer therefore keeps it behind a pointer.
    explicit LoginEvents(OnlineServer* server)
        : server(server), accept(this, &LoginEvents::OnAccept, true), deny(this, &LoginEvents::OnDeny, true)
    {
    }
    // The connection id in a verdict is the peer id that HandleLoginTickets passed along.
    void OnAccept(const content::GSClientSteam2Accept_t& event) { server->OnClientAccepted(event.connectionId, event.userId); }
    void OnDeny(const content::GSClientSteam2Deny_t& event) { server->OnClientDenied(event.connectionId, event.reason); }

    OnlineServer* server;
    content::CCallback<LoginEvents, content::GSClientSteam2Accept_t> accept;
    content::CCallback<LoginEvents, content::GSClientSteam2Deny_t> deny;
};

// --- Start and the loop ----------------------------------------------------------------

OnlineServer::OnlineServer(const OnlineServerOptions& options)
    : options_(options), competitions_(std::make_unique<CompetitionServices>(*this))
{
}

OnlineServer::~OnlineServer()
{
    // Every connection ends with the goodbye.
    for (auto& peer : peers_) {
        if (peer->closed || !peer->stream)
            continue;
        SendControl(*peer, ClientConnection::kIdGoodbye);
        peer->Flush();
    }
    // The peers go before the listener and the manager, and the login handlers before the provider
    // is shut down, so no verdict can reach a server half taken apart.
    peers_.clear();
    listener_ = tarn::SafePointer<tarn::network::SocketStreamListener>();
    manager_ = tarn::SafePointer<tarn::network::SocketManager>();
    loginEvents_.reset();
    if (loginReady_)
        content::SteamGameServer_Shutdown();
}

// Returns false when the address cannot be bound. A login provider that does not start is no
// failure: loginReady_ stays false and the server runs without logins.
bool OnlineServer::Start(uint16_t port)
{
    manager_ = tarn::SafePointer<tarn::network::SocketManager>(new tarn::network::Win32SocketManager());
    tarn::network::Address bind;
    // Binds to the loopback address, so only programs on this machine can connect.
    if (!manager_->Resolve("127.0.0.1:" + std::to_string(port), &bind))
        return false;
    listener_ = manager_->CreateListener(bind);
    if (!listener_)
        return false;
    auto* socket = dynamic_cast<tarn::network::Win32Socket*>(listener_.Get());
    plat::net::Endpoint bound;
    if (!socket || !plat::net::GetBoundAddress(socket->GetHandle(), &bound))
        return false;
    // Read back from the socket, because with port 0 the system picks the number.
    port_ = bound.port;
    // Folders left from an earlier run count towards the folder limit.
    FindStoreFolders();
    if (!options_.userFolder.empty()) {
        content::SetIdentityUserFolder(options_.userFolder);
        loginReady_ = content::SteamGameServer_Init(0, 26900, 0, 0, 0, 2, options_.applicationId, "dummyPath",
                                                  "dummyVersion");
        if (loginReady_)
            loginEvents_ = std::make_unique<LoginEvents>(this);
    }
    return true;
}

void OnlineServer::Poll()
{
    AcceptPeers();
    for (auto& peer : peers_)
        ServePeer(*peer);
    // Runs after the reading, so that tickets handed over in this pass can already be judged, and
    // before the flush, so that such answers leave in the same pass.
    RunLoginEvents();
    for (auto& peer : peers_)
        if (!peer->closed)
            peer->Flush();
    for (auto it = peers_.begin(); it != peers_.end();) {
        if ((*it)->closed) {
            if (loginReady_ && content::SteamGameServer())
                content::SteamGameServer()->RemoveUserConnect(static_cast<uint32_t>((*it)->id));
            // Taken before the erase destroys the peer; 0 stands for a peer that was not in the
            // lobby.
            const uint32_t userId = (*it)->lobbyUser ? (*it)->userId : 0;
            timeTrial_.DropPeer((*it)->id);
            // Erased before the notices go out, so that the loop below meets only those who stay.
            it = peers_.erase(it);
            if (userId != 0)
                for (auto& other : peers_)
                    if (other->lobbyUser)
                        SendLobbyText(*other, tarn::LobbyProtocolClient::kReplyUserRemoved, userId, true, std::string());
        } else {
            ++it;
        }
    }
}

void OnlineServer::AcceptPeers()
{
    if (!listener_)
        return;
    for (;;) {
        tarn::SafePointer<tarn::network::SocketStream> stream = listener_->Accept();
        if (!stream)
            return;
        auto peer = std::make_unique<Peer>();
        peer->id = nextPeerId_++;
        peer->stream = stream;
        // Without a handle the socket stays invalid, and Flush then sends nothing.
        if (auto* socket = dynamic_cast<tarn::network::Win32Socket*>(stream.Get()))
            peer->socket = socket->GetHandle();
        peer->outboundCap = options_.maxQueuedBytes;
        // The translator keeps the peer's address. The peer lives behind a unique_ptr, so moving
        // the pointer into the list does not change it.
        peer->translator = std::make_unique<tarn::PacketTranslator>(peer.get(), kMaxPacketSize);
        // A silent server accepts the link but sends no greeting. A refusing one sends its refusal
        // and leaves the link open.
        if (!silent_)
            SendControl(*peer, refusing_ ? ClientConnection::kIdGreetingRefused : ClientConnection::kIdGreetingAccepted);
        peers_.push_back(std::move(peer));
    }
}

void OnlineServer::ServePeer(Peer& peer)
{
    if (peer.closed || !peer.stream)
        return;
    uint8_t bytes[kReadPiece];
    // Reads at most 16 pieces, 64 KiB, in one pass, so that a busy peer cannot keep the others
    // waiting.
    for (int i = 0; i < 16; ++i) {
        const uint64_t got = peer.stream->Read(bytes, sizeof bytes);
        if (got == 0) {
            // No bytes can mean that nothing has come yet or that the other side has ended; only
            // the latter closes the peer.
            if (peer.stream->IsAtEnd())
                peer.closed = true;
            break;
        }
        peer.inbound.insert(peer.inbound.end(), bytes, bytes + got);
        // Frames are cut after each piece, which keeps the inbound buffer near the size of one
        // frame.
        ReadFrames(peer);
        if (peer.closed)
            return;
    }
    // At most one chunk goes out per pass, and only below the smaller of 64 KiB and half the
    // peer's cap. A cap of 100000 bytes gives a mark of 50000, which leaves the other half for
    // further replies.
    if (peer.transfer && !peer.transfer->upload && peer.transfer->open &&
        peer.Queued() < std::min(kDownloadQueueAhead, options_.maxQueuedBytes / 2))
        SendDownloadChunk(peer);
}

// Frames are cut from the inbound bytes one at a time, so that the answer to a key
// challenge that does not decipher under the expected key can be told from a damaged
// stream: it is answered with 12 and the stream goes on.
void OnlineServer::ReadFrames(Peer& peer)
{
    constexpr uint32_t kHeader = tarn::PacketTranslator::kHeaderBytes;
    while (peer.inbound.size() >= kHeader && !peer.closed) {
        const uint8_t* at = peer.inbound.data();
        // The top bit of the first byte marks an enciphered frame. The other 31 bits of the first
        // four bytes are a checksum over the eight bytes that follow.
        const bool encrypted = (at[0] & 0x80) != 0;
        // Deciphered in a copy, since the translator needs the frame as it arrived.
        uint8_t sub[8];
        std::memcpy(sub, at + 4, 8);
        bool headerGood = true;
        if (encrypted) {
            if (peer.cipher)
                peer.cipher->Decrypt(sub, sub, 8);
            else
                headerGood = false;
        }
        // Both sides are cut to 31 bits, because the top bit is the flag and no part of the
        // checksum.
        const uint32_t lead = (uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3]) & 0x7FFFFFFFu;
        headerGood = headerGood && lead == (tarn::FletcherChecksum::Compute(sub, 8) & 0x7FFFFFFFu);
        if (!headerGood) {
            // The answer to a challenge: id 2, a time stamp and a nonce, one 16-byte block.
            constexpr size_t kAnswerFrame = kHeader + 16;
            if (encrypted && peer.challengePending) {
                // The header cannot be read under this key, so the frame's length is unknown. The
                // fixed size of a challenge answer is used instead, once that many bytes are
                // there.
                if (peer.inbound.size() < kAnswerFrame)
                    return;
                peer.inbound.erase(peer.inbound.begin(), peer.inbound.begin() + kAnswerFrame);
                // The tolerance holds for one frame: the next enciphered header that does not
                // check out closes the peer unless a new challenge was sent.
                peer.challengePending = false;
                SendControl(peer, ClientConnection::kIdKeyRejected);
                continue;
            }
            peer.closed = true;
            return;
        }
        // The length has its high byte first: the bytes 1 and 44 mean 1 * 256 + 44 = 300. On the
        // wire the payload is padded, so the frame is measured with the padded length.
        const uint32_t length = (uint32_t{sub[0]} << 8) | sub[1];
        const size_t frame = kHeader + BlowfishCipher::PaddedLength(length);
        if (length == 0 || length >= kMaxPacketSize) {
            peer.closed = true;
            return;
        }
        if (peer.inbound.size() < frame) {
            if (peer.inbound.size() > kMaxInbound)
                peer.closed = true;
            return;
        }
        // The frame leaves the inbound buffer before it is handled, so the loop goes on with the
        // next one whatever a handler does.
        std::vector<uint8_t> bytes(peer.inbound.begin(), peer.inbound.begin() + static_cast<std::ptrdiff_t>(frame));
        peer.inbound.erase(peer.inbound.begin(), peer.inbound.begin() + static_cast<std::ptrdiff_t>(frame));
        if (!peer.translator->ReadFrame(bytes.data(), bytes.size())) {
            peer.closed = true;
            return;
        }
        // The list is swapped out first, so that nothing is handled twice.
        std::vector<ReceivedPacket> packets;
        packets.swap(peer.packets);
        for (const ReceivedPacket& packet : packets) {
            ++receivedCount_;
            // The count above rises for each packet, while the copies are kept only on request.
            if (options_.keepReceived)
                received_.push_back(packet);
            HandlePacket(peer, packet.payload.data(), static_cast<uint32_t>(packet.payload.size()), packet.encrypted);
        }
    }
}

// --- Connection level ------------------------------------------------------------------

void OnlineServer::HandlePacket(Peer& peer, const uint8_t* payload, uint32_t length, bool encrypted)
{
    if (length == 0 || silent_)
        return;
    // The bit buffer reads from 32-bit words, so the bytes are copied into enough whole words: 5
    // bytes take (5 + 3) / 4 = 2. The words must live as long as the buffer that reads them.
    std::vector<uint32_t> words((length + 3) / 4);
    std::memcpy(words.data(), payload, length);
    MemoryInBitBuffer in;
    in.Attach(words.data(), length * 8);
    // Reading the id moves the buffer on, so the handlers that receive it start at their own
    // request id.
    const uint32_t id = in.ReadBits(8);
    switch (id) {
    case ClientConnection::kIdVersion:
        SendControl(peer, in.ReadBits(8) == ClientConnection::kFrameworkVersion ? ClientConnection::kIdVersionAccepted
                                                                                 : ClientConnection::kIdVersionRejected);
        break;
    case ClientConnection::kIdProtocolSelect: {
        const uint32_t protocol = in.ReadBits(8);
        const uint32_t version = in.ReadBits(8);
        HandleProtocolSelection(peer, protocol, version);
        break;
    }
    // An answer sent in the clear proves no key and is ignored.
    case ClientConnection::kIdKeyAnswer:
        if (encrypted)
            HandleKeyAnswer(peer, payload, length);
        break;
    case ClientConnection::kIdLoginTickets:
        HandleLoginTickets(peer, payload, length);
        break;
    // The selected protocol decides who gets the message. The competition protocols named in
    // loginProtocols are dropped until the peer is approved, but only while the login provider
    // runs; without it they are served to everyone.
    case ClientConnection::kIdProtocolMessage:
        if (peer.protocol == tarn::LobbyProtocolClient::kProtocolId) {
            // Byte 0 is the connection's message id, so the lobby's own request id is byte 1.
            if (!peer.lobbyUser && length > 1 && payload[1] != tarn::LobbyProtocolClient::kRequestLogin) {
                // Requests beyond the sixteenth are dropped.
                if (peer.earlyLobbyRequests.size() < kMaxEarlyLobbyRequests)
                    peer.earlyLobbyRequests.emplace_back(payload, payload + length);
                break;
            }
            HandleLobby(peer, in);
            // The login has just gone through, so the kept requests are replayed in the order they
            // came. The swap empties the list first, so none of them runs twice.
            if (peer.lobbyUser && !peer.earlyLobbyRequests.empty()) {
                std::vector<std::vector<uint8_t>> early;
                early.swap(peer.earlyLobbyRequests);
                for (const std::vector<uint8_t>& request : early) {
                    std::vector<uint32_t> requestWords((request.size() + 3) / 4);
                    std::memcpy(requestWords.data(), request.data(), request.size());
                    MemoryInBitBuffer requestIn;
                    requestIn.Attach(requestWords.data(), static_cast<uint32_t>(request.size() * 8));
                    // Steps over the message id, which the kept copy still has in front.
                    requestIn.ReadBits(8);
                    HandleLobby(peer, requestIn);
                }
            }
        }
        else if (peer.protocol == 1)
            HandleRegistration(peer, in);
        else if (peer.protocol == tarn::MOTDProtocolClient::kProtocolId)
            HandleMessageOfTheDay(peer, in);
        else if (peer.protocol == tarn::FileTransferProtocolClient::kProtocolId)
            HandleFileTransfer(peer, in);
        else if (peer.protocol == tarn::TimeTrialProtocolClient::kProtocolId)
            timeTrial_.Handle(peer.id, in);
        else if (CompetitionServices::Serves(peer.protocol) &&
                 (peer.approved || !loginReady_ || !options_.loginProtocols.count(peer.protocol)))
            competitions_->Handle(peer.id, peer.protocol, peer.accountId, in, encrypted);
        break;
    case ClientConnection::kIdGoodbye:
        peer.closed = true;
        break;
    default:
        break;
    }
}

void OnlineServer::HandleProtocolSelection(Peer& peer, uint32_t protocol, uint32_t version)
{
    const Served* served = nullptr;
    for (const Served& s : kServed)
        if (static_cast<uint32_t>(s.protocol) == protocol)
            served = &s;
    if (!served) {
        SendControl(peer, ClientConnection::kIdProtocolUnsupported);
        return;
    }
    if (static_cast<uint32_t>(served->version) != version) {
        SendControl(peer, ClientConnection::kIdProtocolVersionRejected);
        return;
    }
    // Stored before the acceptance goes out. A refused selection leaves an earlier choice in
    // force.
    peer.protocol = served->protocol;
    SendControl(peer, ClientConnection::kIdProtocolAccepted);
    content::SteamGameServerInterface* identity = loginReady_ ? content::SteamGameServer() : nullptr;
    // The login starts only for protocols that ask for one; the others are ready after the
    // acceptance.
    if (!identity || !options_.loginProtocols.count(peer.protocol))
        return;
    uint8_t key[content::kIdentityOutputBytes];
    uint32_t keyLength = 0;
    // The length is sent in 10 bits, so 1023 is the largest that fits.
    if (!identity->GSGetSteam2GetEncryptionKeyToSendToNewClient(key, &keyLength, sizeof key) || keyLength > 1023)
        return;
    // The 64-bit id is sent as two words, the high one first.
    const uint64_t serverId = identity->GetUserId();
    MemoryOutBitBuffer start;
    start.Allocate(1024 + keyLength * 8);
    start.WriteBits(ClientConnection::kIdLoginStart, 8);
    start.WriteBits(static_cast<uint32_t>(serverId >> 32), 32);
    start.WriteBits(static_cast<uint32_t>(serverId), 32);
    start.WriteBits(keyLength, 10);
    for (uint32_t i = 0; i < keyLength; ++i)
        start.WriteBits(key[i], 8);
    peer.translator->WriteFrame(reinterpret_cast<const uint8_t*>(start.GetData()), static_cast<uint32_t>(start.GetSize()),
                                false);
    // HandleLoginTickets ignores tickets from a peer that was not sent this start.
    peer.loginStarted = true;
}

void OnlineServer::SendKeyChallenge(int id)
{
    Peer* peer = FindPeer(id);
    if (!peer)
        return;
    const auto key = options_.protocolKeys.find(peer->protocol);
    std::string secret = key != options_.protocolKeys.end() ? key->second : std::string();
    // The registration link is keyed with the approved account id, low byte first.
    if (peer->protocol == 3) {
        const uint32_t a = peer->accountId;
        // An account id of 0x01020304 gives the key bytes 04 03 02 01.
        secret = {static_cast<char>(a), static_cast<char>(a >> 8), static_cast<char>(a >> 16), static_cast<char>(a >> 24)};
    }
    // The translator and the look-ahead cipher must get the same key, or ReadFrames would reject
    // headers the translator could read. The challenge itself still goes out in the clear.
    peer->translator->SetKey(reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
    peer->cipher = std::make_unique<BlowfishCipher>();
    peer->cipher->SetKey(0, reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
    peer->stamp = tarn::CurrentTimeStamp();
    peer->nonce = RandomWord();
    // From here on, one enciphered frame that cannot be read is answered as a wrong key instead of
    // closing the peer.
    peer->challengePending = true;
    MemoryOutBitBuffer challenge;
    challenge.Allocate(tarn::ProtocolClient::kMessageBits);
    challenge.WriteBits(ClientConnection::kIdKeyChallenge, 8);
    tarn::WriteTimeStamp(challenge, peer->stamp);
    challenge.WriteBits(peer->nonce, 32);
    peer->translator->WriteFrame(reinterpret_cast<const uint8_t*>(challenge.GetData()),
                                 static_cast<uint32_t>(challenge.GetSize()), false);
    // Sent at once instead of waiting for the flush at the end of Poll.
    peer->Flush();
}

void OnlineServer::HandleKeyAnswer(Peer& peer, const uint8_t* payload, uint32_t length)
{
    std::vector<uint32_t> words((length + 3) / 4);
    std::memcpy(words.data(), payload, length);
    MemoryInBitBuffer in;
    in.Attach(words.data(), length * 8);
    in.ReadBits(8);
    tarn::TimeStamp stamp;
    tarn::ReadTimeStamp(in, stamp);
    const uint32_t nonce = in.ReadBits(32);
    const bool matches = !in.IsOverflow() && nonce == peer.nonce && stamp.year == peer.stamp.year &&
                         stamp.month == peer.stamp.month && stamp.day == peer.stamp.day && stamp.hour == peer.stamp.hour &&
                         stamp.minute == peer.stamp.minute && stamp.second == peer.stamp.second &&
                         stamp.millisecond == peer.stamp.millisecond;
    // Each challenge takes one answer; a further one changes nothing.
    if (!peer.challengePending)
        return;
    peer.challengePending = false;
    peer.challengePassed = matches;
    // A right answer gets no reply. The other services learn of it through HasPassedKeyChallenge.
    if (!matches)
        SendControl(peer, ClientConnection::kIdKeyRejected);
}

void OnlineServer::HandleLoginTickets(Peer& peer, const uint8_t* payload, uint32_t length)
{
    content::SteamGameServerInterface* identity = loginReady_ ? content::SteamGameServer() : nullptr;
    if (!identity || !peer.loginStarted)
        return;
    std::vector<uint32_t> words((length + 3) / 4);
    std::memcpy(words.data(), payload, length);
    MemoryInBitBuffer in;
    in.Attach(words.data(), length * 8);
    in.ReadBits(8);
    // Each block has a 10-bit length in front, so it holds at most 1023 bytes. Whether the message
    // really had that many is checked once, after both blocks are read.
    std::vector<uint8_t> ticket(in.ReadBits(10));
    for (uint8_t& b : ticket)
        b = static_cast<uint8_t>(in.ReadBits(8));
    std::vector<uint8_t> blob(in.ReadBits(10));
    for (uint8_t& b : blob)
        b = static_cast<uint8_t>(in.ReadBits(8));
    // A cut message never reaches the provider. The peer id passed along comes back with the
    // verdict, which arrives later through RunLoginEvents.
    if (in.IsOverflow() ||
        !identity->SendUserConnect(static_cast<uint32_t>(peer.id), ticket.data(), static_cast<uint32_t>(ticket.size()), 0,
                                   27015, blob.data(), static_cast<uint32_t>(blob.size()))) {
        // The second byte is 2 when the tickets were not taken at all; a later denial sends 1 and
        // the reason.
        SendRaw(peer.id, {ClientConnection::kIdLoginFailed, 2}, false);
    }
}

void OnlineServer::RunLoginEvents()
{
    // The verdicts waiting at the provider are delivered inside this call, through LoginEvents to
    // the two methods below.
    if (loginReady_)
        content::SteamGameServer_RunCallbacks();
}

void OnlineServer::OnClientAccepted(uint32_t connection, uint64_t userId)
{
    // The peer may have gone while the provider was deciding.
    Peer* peer = FindPeer(static_cast<int>(connection));
    if (!peer)
        return;
    peer->approved = true;
    // Keeps the low half of the id: 0x0000000100000005 becomes 5.
    peer->accountId = static_cast<uint32_t>(userId);
    SendControl(*peer, ClientConnection::kIdLoginApproved);
}

void OnlineServer::OnClientDenied(uint32_t connection, int32_t reason)
{
    Peer* peer = FindPeer(static_cast<int>(connection));
    if (!peer)
        return;
    // The reason goes out as four bytes, high byte first; a reason of -2 is sent as FF FF FF FE.
    const uint32_t r = static_cast<uint32_t>(reason);
    SendRaw(peer->id,
            {ClientConnection::kIdLoginFailed, 1, static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
             static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)},
            false);
}

// --- Sending ---------------------------------------------------------------------------

void OnlineServer::SendControl(Peer& peer, uint8_t id)
{
    // Writes to the translator directly and not by peer id, so it also works for the greeting,
    // when the peer is not yet in the list.
    peer.translator->WriteFrame(&id, 1, false);
}

void OnlineServer::SendRaw(int id, const std::vector<uint8_t>& payload, bool encrypted)
{
    // A peer that is closed or gone is not found, so callers may send without checking first.
    Peer* peer = FindPeer(id);
    if (peer && !payload.empty())
        peer->translator->WriteFrame(payload.data(), static_cast<uint32_t>(payload.size()), encrypted);
}

void OnlineServer::SendProtocolMessage(int id, MemoryOutBitBuffer& message, bool encrypted)
{
    const auto* data = reinterpret_cast<const uint8_t*>(message.GetData());
    // The connection's message id goes in front, so the handlers build only their protocol's own
    // part.
    std::vector<uint8_t> payload{ClientConnection::kIdProtocolMessage};
    payload.insert(payload.end(), data, data + message.GetSize());
    SendRaw(id, payload, encrypted);
}

// --- Lobby -----------------------------------------------------------------------------

void OnlineServer::SendLobbyText(Peer& peer, uint8_t id, uint32_t number, bool withNumber, const std::string& text)
{
    MemoryOutBitBuffer message;
    message.Allocate(tarn::ProtocolClient::kMessageBits + tarn::TextBits(text));
    message.WriteBits(id, 8);
    if (withNumber)
        message.WriteBits(number, 32);
    // These four replies carry no text, so whatever the caller passed as text is left out.
    if (id != tarn::LobbyProtocolClient::kReplyOwnUserId && id != tarn::LobbyProtocolClient::kReplyUserRemoved &&
        id != tarn::LobbyProtocolClient::kReplyPrivateChatFailed && id != tarn::LobbyProtocolClient::kReplyChatRoomFull)
        tarn::WriteText(message, text);
    SendProtocolMessage(peer.id, message, false);
}

void OnlineServer::SendRoom(Peer& peer, const Room& room)
{
    // A room's password stays here; clients learn only whether there is one.
    const std::string shown = room.password.empty() ? std::string() : std::string("*");
    MemoryOutBitBuffer message;
    message.Allocate(tarn::ProtocolClient::kMessageBits + tarn::TextBits(room.name));
    message.WriteBits(tarn::LobbyProtocolClient::kReplyChatRoom, 8);
    message.WriteBits(room.id, 32);
    tarn::WriteText(message, room.name);
    tarn::WriteText(message, shown);
    // The flag tells the client to ask for a password; the text before it is only a mark.
    message.WriteBits(room.password.empty() ? 0u : 1u, 1);
    SendProtocolMessage(peer.id, message, false);
}

void OnlineServer::HandleLobby(Peer& peer, MemoryInBitBuffer& in)
{
    using L = tarn::LobbyProtocolClient;
    const uint32_t id = in.ReadBits(8);
    if (id == L::kRequestLogin) {
        std::string name;
        tarn::ReadText(in, name);
        peer.lobbyUser = true;
        peer.userId = nextUserId_++;
        peer.userName = name;
        SendLobbyText(peer, L::kReplyOwnUserId, peer.userId, true, std::string());
        MemoryOutBitBuffer cleared;
        cleared.Allocate(tarn::ProtocolClient::kMessageBits);
        cleared.WriteBits(L::kReplyUsersCleared, 8);
        SendProtocolMessage(peer.id, cleared, false);
        // The newcomer is told of everyone, itself included, and each of the others only of the
        // newcomer. When a third user logs in, it gets three entries and the other two get one
        // each.
        for (auto& other : peers_) {
            if (!other->lobbyUser)
                continue;
            SendLobbyText(peer, L::kReplyUserAdded, other->userId, true, other->userName);
            if (other.get() != &peer)
                SendLobbyText(*other, L::kReplyUserAdded, peer.userId, true, peer.userName);
        }
        return;
    }
    // Everything below needs a lobby login, because it uses the user's number or room.
    if (!peer.lobbyUser)
        return;
    if (id == L::kRequestLobbyChat) {
        std::string text;
        tarn::ReadText(in, text);
        // The sender is in the room too, so its own line comes back to it.
        for (auto& other : peers_)
            if (other->lobbyUser && other->room == peer.room)
                SendLobbyText(*other, L::kReplyChatLine, peer.userId, true, text);
    } else if (id == L::kRequestPrivateChat) {
        const uint32_t target = in.ReadBits(32);
        std::string text;
        tarn::ReadText(in, text);
        for (auto& other : peers_) {
            if (other->lobbyUser && other->userId == target) {
                SendLobbyText(*other, L::kReplyPrivateMessage, peer.userId, true, text);
                return;
            }
        }
        // Names the target that was not found, so that the client can tell which message failed.
        SendLobbyText(peer, L::kReplyPrivateChatFailed, target, true, std::string());
    } else if (id == L::kRequestCreateChannel) {
        Room room;
        tarn::ReadText(in, room.name);
        tarn::ReadText(in, room.password);
        tarn::ReadText(in, room.freeText);
        // Checked before a number is used up, so a cut request leaves no trace.
        if (in.IsOverflow())
            return;
        room.id = nextRoomId_++;
        // Everyone in the lobby hears of the new room. Its creator is not moved into it and has to
        // join like the others.
        rooms_.push_back(room);
        for (auto& other : peers_)
            if (other->lobbyUser)
                SendRoom(*other, room);
    } else if (id == L::kRequestJoinChannel) {
        const uint32_t roomId = in.ReadBits(32);
        std::string password;
        tarn::ReadText(in, password);
        const auto room = std::find_if(rooms_.begin(), rooms_.end(), [&](const Room& r) { return r.id == roomId; });
        if (room == rooms_.end()) {
            MemoryOutBitBuffer missing;
            missing.Allocate(tarn::ProtocolClient::kMessageBits);
            missing.WriteBits(L::kReplyChatRoomMissing, 8);
            SendProtocolMessage(peer.id, missing, false);
        } else if (room->password != password) {
            SendLobbyText(peer, L::kReplyLobbyLine, 0, false, "Incorrect Password.");
        } else {
            // A successful join gets no reply; an unknown room or a wrong password leaves the user
            // in the room it was in.
            peer.room = roomId;
        }
    } else if (id == L::kRequestChannelList) {
        for (const Room& room : rooms_)
            SendRoom(peer, room);
    } else if (id == L::kRequestGameList) {
        tarn::GameListFilter filter;
        filter.Read(in);
        // A list is always framed: cleared, then the matching games one by one, then complete.
        // With no match the client still gets the first and the last.
        MemoryOutBitBuffer cleared;
        cleared.Allocate(tarn::ProtocolClient::kMessageBits);
        cleared.WriteBits(L::kReplyGameListCleared, 8);
        SendProtocolMessage(peer.id, cleared, false);
        for (const tarn::GameInfo& game : registrations_) {
            // This server's filter: the name slot selects by part of the name, the
            // competition slot by mode.
            if (filter.IsPresent(tarn::GameListFilter::kNameSlot) && game.name.find(filter.GetName()) == std::string::npos)
                continue;
            // The tests add up, so a game must pass each one the client has set.
            if (filter.IsPresent(9) && game.competitionMode != filter.GetValue(9))
                continue;
            MemoryOutBitBuffer entry;
            entry.Allocate(8 + game.GetBitSize() + 32);
            entry.WriteBits(L::kReplyGame, 8);
            game.Write(entry);
            SendProtocolMessage(peer.id, entry, false);
        }
        MemoryOutBitBuffer complete;
        complete.Allocate(tarn::ProtocolClient::kMessageBits);
        complete.WriteBits(L::kReplyGameListComplete, 8);
        SendProtocolMessage(peer.id, complete, false);
    }
}

// --- Registrations ---------------------------------------------------------------------

void OnlineServer::AddRegistration(const tarn::GameInfo& game)
{
    registrations_.push_back(game);
    // The id is set on the stored copy, so the caller's game stays without it.
    registrations_.back().gameId = nextGameId_++;
}

void OnlineServer::HandleRegistration(Peer& peer, MemoryInBitBuffer& in)
{
    const uint32_t id = in.ReadBits(8);
    if (id == 0) {
        tarn::GameInfo game;
        game.Read(in);
        if (in.IsOverflow())
            return;
        // The address is taken from the connection, whatever the message said.
        if (peer.stream)
            game.address = peer.stream->GetRemoteAddress();
        AddRegistration(game);
    } else if (id == 1 && !registrations_.empty()) {
        tarn::GameStatus status;
        status.Read(in);
        tarn::GameInfo& game = registrations_.back();
        game.track = status.track;
        game.players = status.players;
        game.session = status.session;
        game.timeLeft = status.timeLeft;
    }
}

// --- Message of the day ----------------------------------------------------------------

void OnlineServer::AddMessageOfTheDay(uint32_t number, uint8_t language, const std::string& text)
{
    // The number and the language form the key together, so adding the same pair again replaces
    // the text.
    messages_[{number, language}] = text;
}

void OnlineServer::HandleMessageOfTheDay(Peer& peer, MemoryInBitBuffer& in)
{
    if (in.ReadBits(8) != tarn::MOTDProtocolClient::kRequestMessage)
        return;
    const uint32_t number = in.ReadBits(32);
    const uint8_t language = static_cast<uint8_t>(in.ReadBits(8));
    const auto found = messages_.find({number, language});
    MemoryOutBitBuffer reply;
    if (found != messages_.end()) {
        reply.Allocate(tarn::ProtocolClient::kMessageBits + tarn::TextBits(found->second));
        reply.WriteBits(tarn::MOTDProtocolClient::kReplyText, 8);
        tarn::WriteText(reply, found->second);
    } else {
        // Tells a message that lacks this language from one that does not exist. If number 7 is
        // stored in language 0 alone, asking for 7 in language 1 gives the first answer and asking
        // for 8 the second.
        const bool other = std::any_of(messages_.begin(), messages_.end(), [&](const auto& m) { return m.first.first == number; });
        reply.Allocate(tarn::ProtocolClient::kMessageBits);
        reply.WriteBits(other ? tarn::MOTDProtocolClient::kReplyNotInLanguage : tarn::MOTDProtocolClient::kReplyError, 8);
    }
    SendProtocolMessage(peer.id, reply, false);
}

// --- File transfer ---------------------------------------------------------------------

std::string OnlineServer::StorePath(const std::string& folder, const std::string& name) const
{
    // An empty result means refused, so callers must test for it before they touch the disk.
    if (options_.storeFolder.empty() || !IsPlainComponent(name))
        return std::string();
    std::string path = options_.storeFolder;
    size_t begin = 0;
    // Checks the folder part by part. With the store "s", the folder "a/b" and the name "f" give
    // "s/a/b/f". A doubled slash or one at the end yields an empty part, which is refused.
    while (begin <= folder.size() && !folder.empty()) {
        const size_t end = std::min(folder.find('/', begin), folder.size());
        const std::string part = folder.substr(begin, end - begin);
        if (!IsPlainComponent(part))
            return std::string();
        path += "/" + part;
        begin = end + 1;
    }
    return path + "/" + name;
}

void OnlineServer::SendFileReply(Peer& peer, uint8_t id)
{
    MemoryOutBitBuffer reply;
    reply.Allocate(tarn::ProtocolClient::kMessageBits);
    reply.WriteBits(id, 8);
    SendProtocolMessage(peer.id, reply, false);
}

void OnlineServer::HandleFileTransfer(Peer& peer, MemoryInBitBuffer& in)
{
    using F = tarn::FileTransferProtocolClient;
    const uint32_t id = in.ReadBits(8);
    if (!peer.approved) {
        // The store is for those who logged in, so a server without a login serves it to
        // nobody. A transfer is refused as such; anything else gets the server's error.
        SendFileReply(peer, id == F::kRequestUpload || id == F::kRequestDownload ? 12 : F::kReplyServerError);
        return;
    }
    if (id == F::kRequestFolder) {
        std::string folder;
        tarn::ReadText(in, folder);
        // StorePath serves here only to check the parts of the folder, so its result is dropped.
        // It must run before MakeStoreFolder, which does not check them. A good request gets no
        // reply.
        if (in.IsOverflow() || StorePath(folder, "x").empty() || !MakeStoreFolder(folder)) {
            SendFileReply(peer, F::kReplyServerError);
            return;
        }
        // Transfers that name no folder use this one.
        peer.folder = folder;
    } else if (id == F::kRequestListing) {
        std::string folder;
        std::string filter;
        tarn::ReadText(in, folder);
        in.ReadBits(8);
        const bool ratings = in.ReadBits(1) != 0;
        tarn::ReadText(in, filter);
        std::vector<std::pair<std::string, const StoredFile*>> entries;
        // The slash at the end keeps the folder "cars" from matching files in "cars2".
        const std::string prefix = folder.empty() ? std::string() : folder + "/";
        for (const auto& [key, file] : files_) {
            // Only files directly in the folder are listed: for "a" the key "a/f" passes, while
            // "a/b/f" has a further slash and does not.
            if (key.compare(0, prefix.size(), prefix) != 0 || key.find('/', prefix.size()) != std::string::npos)
                continue;
            // The filter is a part of the name or the car model the file was uploaded for.
            if (!filter.empty() && key.find(filter, prefix.size()) == std::string::npos &&
                strcasecmp(file.car.c_str(), filter.c_str()) != 0)
                continue;
            entries.emplace_back(key.substr(prefix.size()), &file);
        }
        uint32_t bits = tarn::ProtocolClient::kMessageBits;
        // The 96 bits are the three words that can follow the texts: a zero, the rating and the
        // number of votes.
        for (const auto& entry : entries)
            bits += tarn::TextBits(entry.first) + tarn::TextBits(entry.second->description) + 96;
        MemoryOutBitBuffer reply;
        reply.Allocate(bits);
        reply.WriteBits(F::kReplyListing, 8);
        reply.WriteBits(static_cast<uint32_t>(entries.size()), 32);
        for (const auto& [name, file] : entries) {
            tarn::WriteText(reply, name);
            tarn::WriteText(reply, file->description);
            reply.WriteBits(0, 32);
            if (ratings) {
                // The mean of the votes, sent as the bits of a float: a sum of 9 from 2 votes
                // gives 4.5, and a file without votes gives 0.
                const float rating = file->votes ? static_cast<float>(file->ratingSum) / static_cast<float>(file->votes) : 0.0f;
                uint32_t ratingBits = 0;
                std::memcpy(&ratingBits, &rating, sizeof ratingBits);
                reply.WriteBits(ratingBits, 32);
                reply.WriteBits(file->votes, 32);
            }
        }
        SendProtocolMessage(peer.id, reply, false);
    } else if (id == F::kRequestUpload || id == F::kRequestDownload) {
        std::string name;
        std::string folder;
        std::string third;
        tarn::ReadText(in, name);
        tarn::ReadText(in, folder);
        tarn::ReadText(in, third);
        std::string car;
        // Only an upload carries a fourth text; reading one from a download would run past its
        // end.
        if (id == F::kRequestUpload)
            tarn::ReadText(in, car);
        if (folder.empty())
            folder = peer.folder;
        const std::string path = StorePath(folder, name);
        // A peer has one transfer at a time. MayUploadAs stands last because it can tie the
        // author's name to the account, which a request refused for another reason must not do.
        if (path.empty() || in.IsOverflow() || peer.transfer ||
            (id == F::kRequestUpload && !MayUploadAs(peer, third))) {
            SendFileReply(peer, 12);
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->id = nextTransferId_++;
        transfer->upload = id == F::kRequestUpload;
        transfer->path = path;
        transfer->key = folder.empty() ? name : folder + "/" + name;
        transfer->description = third;
        transfer->car = car;
        MemoryOutBitBuffer reply;
        reply.Allocate(tarn::ProtocolClient::kMessageBits);
        reply.WriteBits(F::kReplyAccepted, 8);
        if (transfer->upload) {
            // A file that is already listed is not overwritten. Returning here drops the new
            // transfer.
            if (files_.count(transfer->key)) {
                SendFileReply(peer, 15);
                return;
            }
            reply.WriteBits(transfer->id, 32);
            reply.WriteBits(options_.chunkSize, 32);
        } else {
            std::ifstream file(path, std::ios::binary);
            if (!file) {
                SendFileReply(peer, 13);
                return;
            }
            transfer->data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            transfer->size = static_cast<uint32_t>(transfer->data.size());
            // Nothing more is asked of the client: ServePeer sends the chunks from now on, after
            // the acceptance queued below.
            transfer->open = true;
            reply.WriteBits(transfer->id, 32);
            reply.WriteBits(transfer->size, 32);
            reply.WriteBits(options_.chunkSize, 32);
        }
        peer.transfer = std::move(transfer);
        SendProtocolMessage(peer.id, reply, false);
    } else if (id == F::kRequestUploadOpen) {
        const uint32_t transferId = in.ReadBits(32);
        const uint32_t size = in.ReadBits(32);
        if (!peer.transfer || peer.transfer->id != transferId || !peer.transfer->upload)
            return;
        // Refused before any data is taken, and the peer is free to start another transfer.
        if (size > options_.maxUploadBytes) {
            peer.transfer.reset();
            SendFileReply(peer, 12);
            return;
        }
        peer.transfer->size = size;
        peer.transfer->open = true;
        // No chunk will follow for an empty file, so the upload is finished here.
        if (size == 0) {
            std::ofstream(peer.transfer->path, std::ios::binary);
            files_[peer.transfer->key].description = peer.transfer->description;
            files_[peer.transfer->key].car = peer.transfer->car;
            peer.transfer.reset();
            SendFileReply(peer, F::kReplyUploadCompleted);
        }
    } else if (id == F::kChunk) {
        const uint32_t transferId = in.ReadBits(32);
        Transfer* transfer = peer.transfer.get();
        if (!transfer || transfer->id != transferId || !transfer->upload || !transfer->open)
            return;
        // A chunk does not say how long it is; the count follows from the size. With chunks of
        // 1024 bytes a file of 2500 arrives as 1024, 1024 and 452.
        const uint32_t count = std::min(options_.chunkSize, transfer->size - transfer->done);
        for (uint32_t i = 0; i < count; ++i)
            transfer->data.push_back(static_cast<uint8_t>(in.ReadBits(8)));
        transfer->done += count;
        // A chunk with too few bytes ends the whole upload, since the later ones could no longer
        // be placed.
        if (in.IsOverflow()) {
            peer.transfer.reset();
            SendFileReply(peer, F::kReplyUploadFailed);
            return;
        }
        if (transfer->done >= transfer->size) {
            // The file is made only now, so an upload that was abandoned or cut short leaves
            // nothing in the store.
            std::ofstream file(transfer->path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(transfer->data.data()), static_cast<std::streamsize>(transfer->data.size()));
            const bool written = static_cast<bool>(file);
            if (written) {
                files_[transfer->key].description = transfer->description;
                files_[transfer->key].car = transfer->car;
            }
            // Destroys what transfer points to, so the outcome was saved beforehand.
            peer.transfer.reset();
            SendFileReply(peer, written ? F::kReplyUploadCompleted : F::kReplyUploadFailed);
        }
    } else if (id == F::kRequestAbandon) {
        if (peer.transfer && peer.transfer->id == in.ReadBits(32))
            peer.transfer.reset();
    } else if (id == F::kRequestVote) {
        std::string name;
        std::string folder;
        tarn::ReadText(in, name);
        tarn::ReadText(in, folder);
        // The word is not used, but it lies before the vote and has to be read.
        const uint32_t value = in.ReadBits(32);
        const uint32_t vote = in.ReadBits(8);
        (void)value;
        const auto file = files_.find(folder.empty() ? name : folder + "/" + name);
        if (file == files_.end()) {
            SendFileReply(peer, 13);
        } else if (!file->second.voters.insert(peer.accountId).second) {
            // The insert failed, so this account has voted for the file before; the sum and the
            // count stay as they are.
            SendFileReply(peer, 16);
        } else {
            file->second.ratingSum += vote;
            ++file->second.votes;
            SendFileReply(peer, F::kReplyVoteAccepted);
        }
    } else {
        SendFileReply(peer, F::kReplyServerError);
    }
}

// Makes a folder and its missing parents, or returns false. Both limits are tested before the
// first one is made, so a request over a limit creates nothing. The caller has to check the parts
// of the path first.
bool OnlineServer::MakeStoreFolder(const std::string& folder)
{
    if (folder.empty())
        return true;
    // Each level as the store knows it: "a", "a/b", "a/b/c".
    std::vector<std::string> levels;
    for (size_t at = folder.find('/');; at = folder.find('/', at + 1)) {
        levels.push_back(folder.substr(0, at));
        // The last level is the whole path, which substr gives when no further slash is found.
        if (at == std::string::npos)
            break;
    }
    if (levels.size() > static_cast<size_t>(std::max(options_.maxFolderDepth, 0)))
        return false;
    // Only levels not yet known count. With "a" present, "a/b/c" needs two more; at 9 folders and
    // a limit of 10 it is refused, since 9 + 2 = 11.
    const size_t missing = static_cast<size_t>(
        std::count_if(levels.begin(), levels.end(), [&](const std::string& level) { return !storeFolders_.count(level); }));
    if (storeFolders_.size() + missing > options_.maxFolders)
        return false;
    for (const std::string& level : levels) {
        if (storeFolders_.count(level))
            continue;
        const std::string path = options_.storeFolder + "/" + level;
        // A folder that is already on disk is accepted and only noted. New ones are open to the
        // server's own user alone.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        // Noted level by level, so that if a deeper one fails, those already made still count.
        storeFolders_.insert(level);
    }
    return true;
}

void OnlineServer::FindStoreFolders()
{
    storeFolders_.clear();
    if (options_.storeFolder.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    // Links are not followed: a folder is counted where it stands.
    fs::recursive_directory_iterator it(options_.storeFolder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_directory(error) || it->is_symlink(error))
            continue;
        // Stored relative to the store and with forward slashes, the same form as the levels in
        // MakeStoreFolder, or the lookups there would miss.
        storeFolders_.insert(fs::relative(it->path(), options_.storeFolder, error).generic_string());
        // Folders directly in the store have depth 0. With a limit of 2 the search enters those,
        // takes their subfolders at depth 1 and goes no deeper.
        if (it.depth() + 1 >= options_.maxFolderDepth)
            it.disable_recursion_pending();
    }
}

bool OnlineServer::MayUploadAs(const Peer& peer, const std::string& author)
{
    // The client checks the author too, but only the login tells who is really asking.
    if (!peer.approved || author.empty() || strcasecmp(author.c_str(), options_.makerAccountName.c_str()) == 0)
        return false;
    // An account that has a name already may use that one only, in upper or lower case.
    const auto own = accountNames_.find(peer.accountId);
    if (own != accountNames_.end())
        return strcasecmp(own->second.c_str(), author.c_str()) == 0;
    // The first account to use a name keeps it, so a name tied to another account is refused.
    for (const auto& [account, name] : accountNames_)
        if (account != peer.accountId && strcasecmp(name.c_str(), author.c_str()) == 0)
            return false;
    // From now on the account is bound to this author.
    accountNames_[peer.accountId] = author;
    return true;
}

// Sends the next piece of a running download; ServePeer has made sure that there is one and that
// it is open.
void OnlineServer::SendDownloadChunk(Peer& peer)
{
    Transfer& transfer = *peer.transfer;
    const uint32_t count = std::min(options_.chunkSize, transfer.size - transfer.done);
    MemoryOutBitBuffer chunk;
    chunk.Allocate(tarn::ProtocolClient::kMessageBits + count * 8);
    chunk.WriteBits(tarn::FileTransferProtocolClient::kChunk, 8);
    for (uint32_t i = 0; i < count; ++i)
        chunk.WriteBits(transfer.data[transfer.done + i], 8);
    transfer.done += count;
    // An empty file has no chunk and goes straight to the completed reply.
    if (count > 0)
        SendProtocolMessage(peer.id, chunk, false);
    if (transfer.done >= transfer.size) {
        // The reference above is dead after this, so nothing below may use it. The reply is queued
        // behind the last chunk.
        peer.transfer.reset();
        SendFileReply(peer, tarn::FileTransferProtocolClient::kReplyDownloadCompleted);
    }
}

// --- Test hooks ------------------------------------------------------------------------

size_t OnlineServer::GetQueuedBytes(int id) const
{
    // Gives 0 for an unknown or closed peer as well as for an empty queue.
    const Peer* peer = FindPeer(id);
    return peer ? peer->Queued() : 0;
}

// Finds only peers that are still open. The pointer holds until Poll removes the peer, so it must
// not be kept between calls.
OnlineServer::Peer* OnlineServer::FindPeer(int id) const
{
    for (const auto& peer : peers_)
        if (peer->id == id && !peer->closed)
            return peer.get();
    return nullptr;
}

std::vector<int> OnlineServer::GetPeers() const
{
    std::vector<int> ids;
    for (const auto& peer : peers_)
        if (!peer->closed)
            ids.push_back(peer->id);
    return ids;
}

bool OnlineServer::HasPassedKeyChallenge(int id) const
{
    const Peer* peer = FindPeer(id);
    return peer && peer->challengePassed;
}

int64_t OnlineServer::GetUserRoom(int id) const
{
    const Peer* peer = FindPeer(id);
    // Gives -1 for a peer that is unknown or not in the lobby, which keeps it apart from 0, a user
    // in no room.
    return peer && peer->lobbyUser ? static_cast<int64_t>(peer->room) : -1;
}

bool OnlineServer::IsLoginApproved(int id) const
{
    const Peer* peer = FindPeer(id);
    return peer && peer->approved;
}

void OnlineServer::DropPeer(int id)
{
    // Only marks the peer. The next Poll removes it without a goodbye, and what was still queued
    // for it is not sent.
    if (Peer* peer = FindPeer(id))
        peer->closed = true;
}

} // namespace onlineserver
