/*
 * Moves files between this program and a file server, and also asks for folders and listings and
 * casts votes. Each message starts with an 8-bit id: the request methods write it ahead of their
 * fields, and HandleMessage reads it to pick the handler. One transfer runs at a time in current_,
 * and later ones wait in queue_ until Update finds current_ empty. A transfer is requested,
 * accepted by the server with an id and a chunk size, moved in chunks, and ended by the server's
 * verdict. FileTransferConnection holds the program's one client with its connection, and tells
 * the callbacks when the link closes.
 */
#include "NetCommon/FileTransferProtocolClient.h"

#include <cstring>

#include "Framework/BitBuffer.h"
#include "Framework/Trace.h"
#include "NetCommon/ClientConnection.h"
#include "Platform/Net/Socket.h"

namespace tarn {

namespace {

// A message with texts: room for the fixed fields and every text, so that no field is cut.
uint32_t MessageBitsFor(std::initializer_list<const std::string*> texts)
{
    // kMessageBits covers the id and the fixed fields; each text then adds its own TextBits, so a
    // text written by a request must also be in the list passed here.
    uint32_t bits = ProtocolClient::kMessageBits;
    for (const std::string* text : texts)
        bits += TextBits(*text);
    return bits;
}

} // namespace

// Strips slashes of either kind from both ends, then turns inner backslashes into slashes and
// spaces into underscores: "\maps\my files/" becomes "maps/my_files". A path that is empty or only
// slashes gives an empty string, and doubled slashes inside are kept.
std::string NormaliseFolderPath(const std::string& path)
{
    size_t begin = 0;
    while (begin < path.size() && (path[begin] == '/' || path[begin] == '\\'))
        ++begin;
    size_t end = path.size();
    while (end > begin && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    std::string out = path.substr(begin, end - begin);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
        else if (c == ' ')
            c = '_';
    }
    return out;
}

// Accepts a bare file name only. Two dots in a row are refused anywhere, so "a..b" fails as well
// as "../a"; so are an empty name, control characters, both slashes and the colon.
bool IsSafeTransferFileName(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // Read as unsigned, because with a signed char the bytes from 128 up would be negative and
    // fail the test against 32.
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// --- The client ------------------------------------------------------------------------

FileTransferProtocolClient::FileTransferProtocolClient() = default;
FileTransferProtocolClient::~FileTransferProtocolClient() = default;

// The account id itself is not used; its arrival is the sign that requests can begin.
void FileTransferProtocolClient::OnAccountId(uint32_t)
{
    if (callbacks_)
        callbacks_->OnReady();
}

// Forgets only the waiting transfers. The running one is dealt with by
// FileTransferConnection::Update, which calls DropAll once it sees that the link has gone.
void FileTransferProtocolClient::OnDisconnected()
{
    queue_.clear();
}

void FileTransferProtocolClient::DropAll()
{
    DropCurrent();
    queue_.clear();
}

bool FileTransferProtocolClient::SendRequest0(const std::string& folderPath)
{
    const std::string folder = NormaliseFolderPath(folderPath);
    MemoryOutBitBuffer message;
    message.Allocate(MessageBitsFor({&folder}));
    message.WriteBits(kRequestFolder, 8);
    WriteText(message, folder);
    return Send(message);
}

bool FileTransferProtocolClient::SendRequest1(const std::string& folderPath, uint8_t value, bool withRatings,
                                              const std::string& filter)
{
    const std::string folder = NormaliseFolderPath(folderPath);
    // HandleListing finds nothing in the reply to say whether entries carry ratings, so the choice
    // is remembered here. It describes the latest listing request.
    listingWithRatings_ = withRatings ? 1 : 0;
    MemoryOutBitBuffer message;
    message.Allocate(MessageBitsFor({&folder, &filter}));
    message.WriteBits(kRequestListing, 8);
    WriteText(message, folder);
    message.WriteBits(value, 8);
    message.WriteBits(withRatings ? 1u : 0u, 1);
    WriteText(message, filter);
    return Send(message);
}

// True means the upload was started or queued, not that the server took it or that the message
// went out. Refusal or success arrives later through the callbacks.
bool FileTransferProtocolClient::SendRequest2(const std::string& fileName, const std::string& folderPath,
                                              const std::string& thirdText, const std::string& fourthText)
{
    if (!IsSafeTransferFileName(fileName)) {
        TRACE(1, "Upload of \"%s\" refused: the name is not a plain file name", fileName.c_str());
        return false;
    }
    if (current_) {
        // The last field is the direction that Update reads back: 1 for an upload, 0 for a
        // download.
        queue_.push_back(QueuedFileTransfer{fileName, folderPath, thirdText, 1});
        if (callbacks_)
            callbacks_->OnQueued();
        return true;
    }
    StartUpload(fileName, folderPath, thirdText, fourthText);
    return true;
}

bool FileTransferProtocolClient::SendRequest3(const std::string& fileName, const std::string& folderPath,
                                              const std::string& thirdText)
{
    if (!IsSafeTransferFileName(fileName)) {
        TRACE(1, "Download of \"%s\" refused: the name is not a plain file name", fileName.c_str());
        return false;
    }
    if (current_) {
        queue_.push_back(QueuedFileTransfer{fileName, folderPath, thirdText, 0});
        if (callbacks_)
            callbacks_->OnQueued();
        return true;
    }
    StartDownload(fileName, folderPath, thirdText);
    return true;
}

void FileTransferProtocolClient::StartUpload(const std::string& fileName, const std::string& folderPath,
                                             const std::string& thirdText, const std::string& fourthText)
{
    // Set before the request is sent, because HandleAccepted ignores a reply when current_ is
    // empty and takes the reply's layout from the direction.
    current_ = std::make_unique<FileTransfer>();
    current_->fileName = fileName;
    current_->direction = FileTransfer::kUpload;
    const std::string folder = folderPath.empty() ? folderPath : NormaliseFolderPath(folderPath);
    MemoryOutBitBuffer message;
    message.Allocate(MessageBitsFor({&fileName, &folder, &thirdText, &fourthText}));
    message.WriteBits(kRequestUpload, 8);
    WriteText(message, fileName);
    WriteText(message, folder);
    WriteText(message, thirdText);
    WriteText(message, fourthText);
    Send(message);
}

void FileTransferProtocolClient::StartDownload(const std::string& fileName, const std::string& folderPath,
                                               const std::string& thirdText)
{
    current_ = std::make_unique<FileTransfer>();
    current_->fileName = fileName;
    current_->direction = FileTransfer::kDownload;
    const std::string folder = folderPath.empty() ? folderPath : NormaliseFolderPath(folderPath);
    MemoryOutBitBuffer message;
    message.Allocate(MessageBitsFor({&fileName, &folder, &thirdText}));
    message.WriteBits(kRequestDownload, 8);
    WriteText(message, fileName);
    WriteText(message, folder);
    WriteText(message, thirdText);
    Send(message);
}

// Tells the server to give up a transfer and drops the local one even if the send fails, which
// lets Update start the next in the queue. The id is taken by value, so a caller may pass it
// straight from the transfer being dropped.
bool FileTransferProtocolClient::SendRequest6(uint32_t transferId)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestAbandon, 8);
    message.WriteBits(transferId, 32);
    const bool sent = Send(message);
    DropCurrent();
    return sent;
}

bool FileTransferProtocolClient::SendRequest7(const std::string& fileName, const std::string& folderPath,
                                              uint32_t value, uint8_t vote)
{
    const std::string folder = NormaliseFolderPath(folderPath);
    MemoryOutBitBuffer message;
    message.Allocate(MessageBitsFor({&fileName, &folder}));
    message.WriteBits(kRequestVote, 8);
    WriteText(message, fileName);
    WriteText(message, folder);
    message.WriteBits(value, 32);
    message.WriteBits(vote, 8);
    return Send(message);
}

// Sends at most one chunk per call, or starts at most one queued transfer. After its last chunk an
// upload stays in current_ and holds back the queue until the server's verdict, or an error reply,
// drops it.
void FileTransferProtocolClient::Update(float)
{
    if (current_) {
        if (current_->direction == FileTransfer::kUpload && current_->fileOpen && !current_->lastChunkSent)
            SendNextChunk();
        return;
    }
    if (queue_.empty())
        return;
    // Copied, since erasing the front element would leave a reference to it dangling.
    const QueuedFileTransfer next = queue_.front();
    queue_.erase(queue_.begin());
    if (next.upload)
        StartUpload(next.fileName, next.folderPath, next.thirdText, std::string());
    else
        StartDownload(next.fileName, next.folderPath, std::string());
}

void FileTransferProtocolClient::SendNextChunk()
{
    FileTransfer& transfer = *current_;
    uint32_t count = transfer.chunkSize;
    // The last chunk is the one that would run past the end. With chunks of 50, a size of 120 goes
    // out as 50, 50 and 20. A size of 100 goes out as 50, 50 and an empty chunk, because 100 < 50
    // + 50 is false and only the third call sets lastChunkSent.
    if (transfer.size < transfer.done + transfer.chunkSize) {
        transfer.lastChunkSent = 1;
        count = transfer.size - transfer.done;
    }
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits + count * 8);
    message.WriteBits(kChunk, 8);
    message.WriteBits(transfer.transferId, 32);
    // The bytes are asked for one by one in file order, so the callbacks keep the read position.
    // Without callbacks zeros fill the chunk and its length stays as computed.
    for (uint32_t i = 0; i < count; ++i)
        message.WriteBits(callbacks_ ? callbacks_->ReadUploadByte(transfer) : 0u, 8);
    transfer.done += count;
    Send(message);
}

void FileTransferProtocolClient::HandleMessage(MemoryInBitBuffer& message, uint32_t, bool)
{
    const uint32_t id = message.ReadBits(8);
    // Both ids lead to the same handler; what follows them is read according to the direction of
    // our own transfer.
    if (id == kReplyAccepted || id == kReplyAcceptedToo) {
        HandleAccepted(message);
    } else if (id == kReplyVoteAccepted) {
        if (callbacks_)
            callbacks_->OnVoteAccepted();
    } else if (id >= kReplyErrorFirst && id <= kReplyErrorLast) {
        // Dropped before the report, which passes only the number; the verdicts below are reported
        // first because their callbacks are given the transfer itself.
        DropCurrent();
        if (callbacks_)
            callbacks_->OnTransferError(static_cast<int>(id));
    } else if (id >= kReplyUploadCompleted && id <= kReplyDownloadFailed) {
        if (current_ && callbacks_) {
            // The range check leaves the last branch to any id that is not one of the three named
            // here, so the four verdict ids have to stay next to each other.
            if (id == kReplyUploadCompleted)
                callbacks_->OnUploadCompleted(*current_);
            else if (id == kReplyUploadFailed)
                callbacks_->OnUploadFailed(*current_);
            else if (id == kReplyDownloadCompleted)
                callbacks_->OnDownloadCompleted(*current_);
            else
                callbacks_->OnDownloadFailed(*current_);
        }
        DropCurrent();
    } else if (id == kReplyListing) {
        HandleListing(message);
    } else if (id >= kReplyNoticeFirst && id <= kReplyNoticeLast) {
        if (callbacks_)
            callbacks_->OnNotice(static_cast<int>(id));
    } else if (id == kReplyServerError) {
        if (callbacks_)
            callbacks_->OnServerError();
    } else if (id == kChunk) {
        HandleChunk(message);
    } else {
        // The length of an unknown message cannot be known, so the connection is asked to finish
        // instead of reading on.
        RequestFinish();
    }
}

void FileTransferProtocolClient::HandleAccepted(MemoryInBitBuffer& message)
{
    // With no transfer running the reply answers nothing of ours.
    if (!current_)
        return;
    FileTransfer& transfer = *current_;
    // A download's reply holds id, size and chunk size. An upload's holds only id and chunk size,
    // as the size is ours to tell.
    if (transfer.direction == FileTransfer::kDownload) {
        transfer.transferId = message.ReadBits(32);
        transfer.size = message.ReadBits(32);
        transfer.chunkSize = message.ReadBits(32);
        // A download that the callbacks cannot take (no file to write, or a name that
        // must not be written) is dropped at the server too, as a refused upload is.
        if (!callbacks_ || !callbacks_->OnDownloadStarted(transfer))
            SendRequest6(transfer.transferId);
    } else if (transfer.direction == FileTransfer::kUpload) {
        transfer.transferId = message.ReadBits(32);
        transfer.chunkSize = message.ReadBits(32);
        if (transfer.chunkSize == 0 || transfer.chunkSize > kMaxChunkBytes) {
            // No chunk of that size can be sent: none would move the upload on, or it
            // would not fit a frame.
            TRACE(1, "Upload abandoned: the server asked for chunks of %u bytes", transfer.chunkSize);
            // Copied before the callback runs, so that the abandon request does not depend on what
            // the callback does to the current transfer.
            const uint32_t transferId = transfer.transferId;
            if (callbacks_)
                callbacks_->OnUploadFailed(transfer);
            SendRequest6(transferId);
            return;
        }
        // The size sent back is whatever the transfer holds once OnUploadStarted returns; it is
        // not set here, so the callback has to fill it in. Chunks start only when fileOpen is set
        // as well.
        if (callbacks_ && callbacks_->OnUploadStarted(transfer)) {
            MemoryOutBitBuffer reply;
            reply.Allocate(kMessageBits);
            reply.WriteBits(kRequestUploadOpen, 8);
            reply.WriteBits(transfer.transferId, 32);
            reply.WriteBits(transfer.size, 32);
            Send(reply);
        } else {
            SendRequest6(transfer.transferId);
        }
    }
}

void FileTransferProtocolClient::HandleListing(MemoryInBitBuffer& message)
{
    const uint32_t count = message.ReadBits(32);
    // The count comes from the server, so the overflow test is what ends the loop when it claims
    // more entries than the message holds. Entries are passed on as they are read, so those ahead
    // of a cut still arrive.
    for (uint32_t i = 0; i < count && !message.IsOverflow(); ++i) {
        std::string name;
        std::string text;
        ReadText(message, name);
        ReadText(message, text);
        const uint32_t value = message.ReadBits(32);
        // Minus one in both fields tells the callbacks that the listing was asked for without
        // ratings.
        float rating = -1.0f;
        int32_t votes = -1;
        if (listingWithRatings_) {
            const uint32_t bits = message.ReadBits(32);
            // The rating travels as the raw bits of a float, so 0x3F800000 becomes 1.0; a plain
            // conversion would turn the bits into a huge number.
            std::memcpy(&rating, &bits, sizeof rating);
            votes = static_cast<int32_t>(message.ReadBits(32));
        }
        // An entry that runs past the reply is not one the server sent.
        if (message.IsOverflow())
            break;
        if (callbacks_)
            callbacks_->OnListEntry(name, text, value, rating, votes);
    }
}

void FileTransferProtocolClient::HandleChunk(MemoryInBitBuffer& message)
{
    if (!current_ || current_->direction != FileTransfer::kDownload)
        return;
    FileTransfer& transfer = *current_;
    // A chunk carries no length, so it is worked out from the agreed sizes: with size 120, chunks
    // of 50 and 100 bytes done, 20 are read. Once done reaches size the count is 0. The download
    // still ends only with the server's verdict.
    const uint32_t rest = transfer.size > transfer.done ? transfer.size - transfer.done : 0;
    const uint32_t count = rest < transfer.chunkSize ? rest : transfer.chunkSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t byte = message.ReadBits(8);
        if (message.IsOverflow())
            break;
        if (callbacks_)
            callbacks_->WriteDownloadByte(static_cast<uint8_t>(byte));
    }
    transfer.done += count;
}

// --- The program-wide connection -------------------------------------------------------

namespace {
FileTransferConnection* gFileTransferConnection = nullptr;
}

// Creates the connection on first use; FindInstance returns null instead, for callers that must
// not bring one into being.
FileTransferConnection& FileTransferConnection::Instance()
{
    if (!gFileTransferConnection)
        gFileTransferConnection = new FileTransferConnection();
    return *gFileTransferConnection;
}

FileTransferConnection* FileTransferConnection::FindInstance() { return gFileTransferConnection; }

void FileTransferConnection::DestroyInstance()
{
    delete gFileTransferConnection;
    // Cleared so that a later Instance builds a new connection instead of returning the deleted
    // one.
    gFileTransferConnection = nullptr;
}

FileTransferConnection::FileTransferConnection() : client_(std::make_unique<FileTransferProtocolClient>())
{
    // The connection gets a bare pointer to the client, so the client must exist first and outlive
    // it.
    connection_ = std::make_unique<ClientConnection>(client_.get(), 0, kMaxPacketSize);
}

FileTransferConnection::~FileTransferConnection()
{
    connection_->Close();
    // Released before the client it points to.
    connection_.reset();
    client_.reset();
    // One Cleanup for each Startup that succeeded, as Connect may have run several times: three
    // successes mean three calls.
    for (; networkStartups_ > 0; --networkStartups_)
        plat::net::Cleanup();
    callbacks_ = nullptr;
}

// Kept in both places: the client reports on transfers, this class on the closing of the link. The
// pointer is not owned, so pass null before the callbacks go away.
void FileTransferConnection::SetCallbacks(FileTransferProtocolClientCallbacks* callbacks)
{
    callbacks_ = callbacks;
    client_->SetCallbacks(callbacks);
}

void FileTransferConnection::Connect(const std::string& address)
{
    if (connection_->IsConnected())
        return;
    if (plat::net::Startup())
        ++networkStartups_;
    connection_->Connect(address);
}

void FileTransferConnection::Update(float dt)
{
    connection_->Update(dt);
    if (connection_->IsConnected()) {
        wasConnected_ = 1;
        return;
    }
    // Only the change from connected to not connected is reported, and only once. An attempt that
    // never connected gives no OnConnectionClosed.
    if (wasConnected_) {
        client_->DropAll();
        if (callbacks_)
            callbacks_->OnConnectionClosed();
    }
    wasConnected_ = 0;
}

bool FileTransferConnection::IsConnected() const { return connection_->IsConnected(); }

void FileTransferConnection::Disconnect()
{
    if (!connection_->IsConnected())
        return;
    // Unlike in Update, the callbacks hear of it first, while the link and the running transfer
    // still exist.
    if (callbacks_)
        callbacks_->OnConnectionClosed();
    // Reported here; the next Update must not report it again.
    wasConnected_ = 0;
    client_->DropAll();
    connection_->Close();
}

bool FileTransferConnection::RequestFolder(const std::string& folderPath) { return client_->SendRequest0(folderPath); }

bool FileTransferConnection::RequestListing(const std::string& folderPath, uint8_t value, bool withRatings,
                                            const std::string& filter)
{
    return client_->SendRequest1(folderPath, value, withRatings, filter);
}

bool FileTransferConnection::Download(const std::string& fileName, const std::string& folderPath,
                                      const std::string& thirdText)
{
    return client_->SendRequest3(fileName, folderPath, thirdText);
}

// As with Download, the result only says that the transfer was started or queued; the connection
// is not checked here.
bool FileTransferConnection::Upload(const std::string& fileName, const std::string& folderPath,
                                    const std::string& thirdText, const std::string& fourthText)
{
    return client_->SendRequest2(fileName, folderPath, thirdText, fourthText);
}

bool FileTransferConnection::Vote(const std::string& fileName, const std::string& folderPath, uint32_t value,
                                  uint8_t vote)
{
    return client_->SendRequest7(fileName, folderPath, value, vote);
}

} // namespace tarn
