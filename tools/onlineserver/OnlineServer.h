#pragma once
// A small online server of the project's own, standing where the program's online
// services stand: it listens on 127.0.0.1, runs the connection handshake, the key
// challenge and the identity login, and serves the lobby (0), game registrations (1), the
// competitions (3, 4, 5 and 7), time trial (8), the message of the day (9) and file
// transfer (10). It polls its sockets from one loop and keeps everything in memory,
// except the file-transfer store, a folder of its own.
//
// It frames with the program's PacketTranslator and bit buffers, so that what both sides
// must agree on is fixed in one place. For tests it can send any raw message, hold back
// its answers and report what it received.
//
// One client must not be able to hold up the others or fill the machine: answers wait in
// a queue per client and go out as its socket takes them, a client whose queue passes its
// cap is disconnected, the file store serves only clients that logged in, and its folders
// and uploads have bounds (OnlineServerOptions).
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CompetitionServices.h"
#include "Framework/SafePointer.h"
#include "NetCommon/GameRecords.h"
#include "TimeTrialService.h"

namespace tarn {
class MemoryOutBitBuffer;
class MemoryInBitBuffer;
namespace network {
class SocketManager;
class SocketStreamListener;
} // namespace network
} // namespace tarn

namespace onlineserver {

struct OnlineServerOptions {
    // The file-transfer store; empty serves no files.
    std::string storeFolder;
    // The server's identity folder; empty runs no login.
    std::string userFolder;
    // Protocols whose connections are asked for the login when it runs.
    std::set<int> loginProtocols = {3, 5, 10};
    // The application id that the tickets of the login must carry.
    uint32_t applicationId = 0;
    // The key that the answer to a key challenge must be enciphered with, by protocol.
    std::map<int, std::string> protocolKeys;
    // The chunk size of file transfers.
    uint32_t chunkSize = 1024;
    // The maker's own account name: no upload is taken under it.
    std::string makerAccountName = "halvik";

    // --- Limits ---
    // Answers waiting for a client that reads too slowly; a client past it is
    // disconnected, as its stream could only go on with a gap.
    size_t maxQueuedBytes = 4u << 20;
    // Levels of a folder in the file store: the setup exchange uses two
    // ("carsetups/<track>").
    int maxFolderDepth = 4;
    // Folders the file store may hold, every level counted, those found at start too.
    size_t maxFolders = 1000;
    // The largest upload taken; it is held in memory until its last chunk.
    uint32_t maxUploadBytes = 1u << 20;

    // Test hook: keep every packet received, for GetReceived. The program keeps none.
    bool keepReceived = false;
};

// One message the server received, connection-level id first.
struct ReceivedPacket {
    int peer = 0;
    std::vector<uint8_t> payload;
    bool encrypted = false;
};

class OnlineServer {
public:
    explicit OnlineServer(const OnlineServerOptions& options);
    ~OnlineServer();
    OnlineServer(const OnlineServer&) = delete;
    OnlineServer& operator=(const OnlineServer&) = delete;

    // Listens on 127.0.0.1 at the port (0 takes a free one). False when it cannot.
    bool Start(uint16_t port);
    uint16_t GetPort() const { return port_; }
    // Accepts, reads, answers and writes; never blocks.
    void Poll();

    // --- Content ---
    void AddMessageOfTheDay(uint32_t number, uint8_t language, const std::string& text);
    const std::vector<tarn::GameInfo>& GetRegistrations() const { return registrations_; }
    void AddRegistration(const tarn::GameInfo& game);
    // Competition registration, status, authenticator and results reporting.
    CompetitionServices& Competitions() { return *competitions_; }

    // --- Test hooks ---
    // Refuse new connections with the greeting 5.
    void SetRefusing(bool refusing) { refusing_ = refusing; }
    // Hold back every answer, the greeting too.
    void SetSilent(bool silent) { silent_ = silent; }
    std::vector<int> GetPeers() const;
    // Sends a payload that starts with its connection-level id.
    void SendRaw(int peer, const std::vector<uint8_t>& payload, bool encrypted);
    // Sends a protocol message behind the connection-level id 16.
    void SendProtocolMessage(int peer, tarn::MemoryOutBitBuffer& message, bool encrypted);
    // Keys the connection with its protocol's key and sends the challenge 11.
    void SendKeyChallenge(int peer);
    bool HasPassedKeyChallenge(int peer) const;
    // The packets received, when the options keep them; empty otherwise.
    const std::vector<ReceivedPacket>& GetReceived() const { return received_; }
    void ClearReceived() { received_.clear(); }
    // Every packet received, kept or not.
    uint64_t GetReceivedCount() const { return receivedCount_; }
    // The bytes waiting in the peer's queue for its socket to take them.
    size_t GetQueuedBytes(int peer) const;
    // The chat room the peer's lobby user is in, 0 for none, -1 for no such user.
    int64_t GetUserRoom(int peer) const;
    bool IsLoginApproved(int peer) const;
    // The time-trial protocol's laps and uploads.
    TimeTrialService& GetTimeTrial() { return timeTrial_; }
    // Drops the peer's link without a goodbye, as a failing server would.
    void DropPeer(int peer);

private:
    struct Peer;
    struct Room {
        uint32_t id = 0;
        std::string name;
        std::string password;
        std::string freeText;
    };
    struct StoredFile {
        std::string description;
        std::string car;
        uint32_t ratingSum = 0;
        uint32_t votes = 0;
        std::set<uint32_t> voters;
    };

    Peer* FindPeer(int id) const;
    void AcceptPeers();
    void ServePeer(Peer& peer);
    void ReadFrames(Peer& peer);
    void HandlePacket(Peer& peer, const uint8_t* payload, uint32_t length, bool encrypted);
    void HandleProtocolSelection(Peer& peer, uint32_t protocol, uint32_t version);
    void HandleKeyAnswer(Peer& peer, const uint8_t* payload, uint32_t length);
    void HandleLoginTickets(Peer& peer, const uint8_t* payload, uint32_t length);
    void HandleLobby(Peer& peer, tarn::MemoryInBitBuffer& in);
    void HandleRegistration(Peer& peer, tarn::MemoryInBitBuffer& in);
    void HandleMessageOfTheDay(Peer& peer, tarn::MemoryInBitBuffer& in);
    void HandleFileTransfer(Peer& peer, tarn::MemoryInBitBuffer& in);
    void SendDownloadChunk(Peer& peer);
    void SendControl(Peer& peer, uint8_t id);
    void SendLobbyText(Peer& peer, uint8_t id, uint32_t number, bool withNumber, const std::string& text);
    void SendRoom(Peer& peer, const Room& room);
    void SendFileReply(Peer& peer, uint8_t id);
    // Makes each missing level of the peer's folder within the store's bounds; false,
    // with nothing made, when the folder would pass them.
    bool MakeStoreFolder(const std::string& folder);
    // The folders already in the store, counted against its bound.
    void FindStoreFolders();
    void RunLoginEvents();
    void OnClientAccepted(uint32_t connection, uint64_t userId);
    void OnClientDenied(uint32_t connection, int32_t reason);
    // The store path of a folder and file name from a peer; empty when either would
    // leave the store.
    std::string StorePath(const std::string& folder, const std::string& name) const;
    // Whether the peer may upload under the author name: it must have logged in, and the
    // name must be its account's, which an account claims with its first upload.
    bool MayUploadAs(const Peer& peer, const std::string& author);

    OnlineServerOptions options_;
    tarn::SafePointer<tarn::network::SocketManager> manager_;
    tarn::SafePointer<tarn::network::SocketStreamListener> listener_;
    uint16_t port_ = 0;
    bool refusing_ = false;
    bool silent_ = false;
    bool loginReady_ = false;
    int nextPeerId_ = 1;
    uint32_t nextUserId_ = 1;
    uint32_t nextRoomId_ = 1;
    uint32_t nextGameId_ = 1;
    uint32_t nextTransferId_ = 1;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::vector<ReceivedPacket> received_;
    uint64_t receivedCount_ = 0;
    // The store's folders, relative to it ("a", "a/b").
    std::set<std::string> storeFolders_;
    std::vector<Room> rooms_;
    std::vector<tarn::GameInfo> registrations_;
    std::map<std::pair<uint32_t, uint8_t>, std::string> messages_;
    std::map<std::string, StoredFile> files_;
    // The author name each account uploads under.
    std::map<uint32_t, std::string> accountNames_;
    struct LoginEvents;
    std::unique_ptr<LoginEvents> loginEvents_;
    TimeTrialService timeTrial_{[this](int peer, tarn::MemoryOutBitBuffer& message) {
        SendProtocolMessage(peer, message, false);
    }};
    std::unique_ptr<CompetitionServices> competitions_;
};

} // namespace onlineserver
