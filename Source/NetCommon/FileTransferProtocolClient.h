#pragma once
// The file transfer client: lists a remote folder's files with their ratings, uploads and
// downloads files in chunks and places votes. One transfer runs at a time; a start
// request made meanwhile is queued. File contents never pass through the client: its
// callbacks open, read and write the local file through the transfer record.
//
// FileTransferConnection is the program-wide connection that owns one client and its
// ClientConnection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NetCommon/ProtocolClient.h"

namespace tarn {

class ClientConnection;

struct FileTransfer {
    enum : uint8_t { kUpload = 0, kDownload = 1, kNone = 2 };

    // The name under which the file is stored, remotely and locally.
    std::string fileName;
    uint32_t transferId = 0xFFFFFFFFu;
    uint32_t size = 0;
    uint32_t done = 0;
    uint32_t chunkSize = 0;
    uint8_t direction = kNone;
    uint8_t lastChunkSent = 0;
    uint8_t fileOpen = 0;
    void* fileHandle = nullptr;
};

struct QueuedFileTransfer {
    std::string fileName;
    std::string folderPath;
    std::string thirdText;
    uint8_t upload = 0;
};

class FileTransferProtocolClientCallbacks {
public:
    virtual ~FileTransferProtocolClientCallbacks() = default;
    // rating and votes are -1 for a listing without ratings.
    virtual void OnListEntry(const std::string& name, const std::string& text, uint32_t value, float rating,
                             int32_t votes) = 0;
    // Opens the transfer's local file for reading and sets its file fields and size.
    virtual bool OnUploadStarted(FileTransfer& transfer) = 0;
    virtual uint8_t ReadUploadByte(FileTransfer& transfer) = 0;
    virtual void OnUploadCompleted(FileTransfer& transfer) = 0;
    virtual void OnUploadFailed(FileTransfer& transfer) = 0;
    virtual bool OnDownloadStarted(FileTransfer& transfer) = 0;
    virtual void WriteDownloadByte(uint8_t byte) = 0;
    virtual void OnDownloadCompleted(FileTransfer& transfer) = 0;
    virtual void OnDownloadFailed(FileTransfer& transfer) = 0;
    virtual void OnVoteAccepted() = 0;
    // The server accepted the login.
    virtual void OnReady() = 0;
    virtual void OnQueued() = 0;
    virtual void OnServerError() = 0;
    virtual void OnNotice(int replyId) = 0;
    virtual void OnTransferError(int replyId) = 0;
    virtual void OnConnectionClosed() = 0;
    // Never called by the client.
    virtual void OnFailure() {}
};

// Drops leading slashes and backslashes, turns other backslashes into "/" and blanks into
// "_", and removes trailing slashes and backslashes.
std::string NormaliseFolderPath(const std::string& path);
// A name that may stand for a file here and on the server: not empty, no "/", "\", ":"
// or "..", no byte below 32.
bool IsSafeTransferFileName(const std::string& name);

class FileTransferProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 10;
    static constexpr int kProtocolVersion = 1;
    // The largest chunk whose message fits one frame: the frame's payload less the
    // connection-level id, the message id and the transfer id.
    static constexpr uint32_t kMaxChunkBytes = 10240 - 1 - 1 - 1 - 4;

    enum : uint8_t {
        kRequestFolder = 0,
        kRequestListing = 1,
        kRequestUpload = 2,
        kRequestDownload = 3,
        kRequestUploadOpen = 4,
        kRequestAbandon = 6,
        kRequestVote = 7,
        kReplyAccepted = 8,
        kReplyAcceptedToo = 9,
        kReplyVoteAccepted = 10,
        kReplyErrorFirst = 11,
        kReplyErrorLast = 16,
        kReplyUploadCompleted = 17,
        kReplyUploadFailed = 18,
        kReplyDownloadCompleted = 19,
        kReplyDownloadFailed = 20,
        kReplyListing = 21,
        kReplyNoticeFirst = 22,
        kReplyNoticeLast = 24,
        kReplyServerError = 25,
        kChunk = 26,
    };

    FileTransferProtocolClient();
    ~FileTransferProtocolClient() override;

    void SetCallbacks(FileTransferProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }

    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    // Drops the queued requests; the current transfer stays.
    void OnDisconnected() override;
    // Sends the next upload chunk, or starts the oldest queued request.
    void Update(float dt) override;
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;
    void OnAccountId(uint32_t accountId) override;

    bool SendRequest0(const std::string& folderPath);
    bool SendRequest1(const std::string& folderPath, uint8_t value, bool withRatings, const std::string& filter);
    // Start an upload and a download; queued while a transfer runs. False, with nothing
    // sent or queued, for a file name that is not safe (IsSafeTransferFileName).
    bool SendRequest2(const std::string& fileName, const std::string& folderPath, const std::string& thirdText,
                      const std::string& fourthText);
    bool SendRequest3(const std::string& fileName, const std::string& folderPath, const std::string& thirdText);
    bool SendRequest6(uint32_t transferId);
    bool SendRequest7(const std::string& fileName, const std::string& folderPath, uint32_t value, uint8_t vote);

    // Drops the current transfer and the queue.
    void DropAll();
    const FileTransfer* GetCurrentTransfer() const { return current_.get(); }
    size_t GetQueueLength() const { return queue_.size(); }

private:
    void StartUpload(const std::string& fileName, const std::string& folderPath, const std::string& thirdText,
                     const std::string& fourthText);
    void StartDownload(const std::string& fileName, const std::string& folderPath, const std::string& thirdText);
    void HandleAccepted(MemoryInBitBuffer& message);
    void HandleListing(MemoryInBitBuffer& message);
    void HandleChunk(MemoryInBitBuffer& message);
    void SendNextChunk();
    void DropCurrent() { current_.reset(); }

    FileTransferProtocolClientCallbacks* callbacks_ = nullptr;
    std::unique_ptr<FileTransfer> current_;
    std::vector<QueuedFileTransfer> queue_;
    uint8_t listingWithRatings_ = 0;
};

class FileTransferConnection {
public:
    static constexpr uint32_t kMaxPacketSize = 10240;

    // The one instance, created on first use.
    static FileTransferConnection& Instance();
    // Closes and deletes the connection and the client, undoes the socket-library
    // start-ups and forgets the callbacks. Nothing when no instance exists.
    static void DestroyInstance();
    // The instance when one exists; null otherwise (nothing is made).
    static FileTransferConnection* FindInstance();

    void SetCallbacks(FileTransferProtocolClientCallbacks* callbacks);
    void Connect(const std::string& address);
    // dt: the frame's raw time step.
    void Update(float dt);
    void Disconnect();
    bool RequestFolder(const std::string& folderPath);
    bool RequestListing(const std::string& folderPath, uint8_t value, bool withRatings, const std::string& filter);
    bool Download(const std::string& fileName, const std::string& folderPath, const std::string& thirdText);
    bool Upload(const std::string& fileName, const std::string& folderPath, const std::string& thirdText,
                const std::string& fourthText);
    bool Vote(const std::string& fileName, const std::string& folderPath, uint32_t value, uint8_t vote);

    // The link is up and its protocol chosen; the login may still be running.
    bool IsConnected() const;
    ClientConnection& GetConnection() { return *connection_; }
    FileTransferProtocolClient& GetClient() { return *client_; }

    ~FileTransferConnection();

private:
    FileTransferConnection();
    FileTransferConnection(const FileTransferConnection&) = delete;
    FileTransferConnection& operator=(const FileTransferConnection&) = delete;

    std::unique_ptr<ClientConnection> connection_;
    std::unique_ptr<FileTransferProtocolClient> client_;
    FileTransferProtocolClientCallbacks* callbacks_ = nullptr;
    uint8_t wasConnected_ = 0;
    uint16_t networkStartups_ = 0;
};

} // namespace tarn
