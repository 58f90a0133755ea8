// Messages from online servers at the protocol clients and the record readers. The first
// input byte picks the reader and whether the message arrived enciphered, and for the
// file-transfer client the transfer that runs when it arrives; the rest is the message
// after the connection-level id, padded to whole blocks as the frame hands it over.
// Whatever arrives, every text and list stays within the message.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/BitBuffer.h"
#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/MOTDProtocolClient.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

// Padded length in bytes of the message being read, set before any reader runs. The callbacks get
// no length of their own, so they measure against this; it is 0 when the input is the mode byte
// alone, and then every checked text must be empty.
size_t gMessageBytes = 0;

// The bound counts the padding too: a message of 9 bytes is padded to 16, so a text of 16
// characters still passes and one of 17 fails.
void CheckText(const std::string& text) { Check(text.size() <= gMessageBytes); }

// Stands in for the connection when a client answers. A buffer that overflowed is allowed but
// reported as not sent, so the client's handling of a failed send runs as well; one that did not
// overflow must stay below 10240.
struct Sent : ProtocolClientMessageTransmitter {
    bool SendMessage(MemoryOutBitBuffer& message, bool) override
    {
        Check(message.IsOverflow() || message.GetSize() < 10240);
        return !message.IsOverflow();
    }
};

struct Lobby : LobbyProtocolClientCallbacks {
    std::string GetLoginName() override { return "fuzz"; }
    void OnGameListCleared() override {}
    void OnGame(const GameInfo& game) override
    {
        CheckText(game.name);
        CheckText(game.track);
        // The car filter is held to a fixed 255 characters, however long the message is.
        Check(game.carFilter.size() <= 255);
    }
    void OnGameListComplete() override {}
    void OnChatRoom(uint32_t, bool, const std::string& name, const std::string& password) override
    {
        CheckText(name);
        CheckText(password);
    }
    void OnOwnUserId(uint32_t) override {}
    void OnUsersCleared() override {}
    void OnUserAdded(uint32_t, const std::string& name) override { CheckText(name); }
    void OnUserRemoved(uint32_t) override {}
    void OnChatRoomFull(uint32_t) override {}
    void OnChatRoomMissing() override {}
    void OnChatLine(int, uint32_t, const std::string& text) override { CheckText(text); }
    void OnPrivateMessage(uint32_t, const std::string& text) override { CheckText(text); }
    void OnPrivateChatFailed(uint32_t) override {}
};

struct Host : GameServerProtocolClientCallbacks {
    GameInfo GetHostedGame() override { return GameInfo(); }
    void OnNotice() override {}
    void OnEncryptionFailed() override {}
};

struct Motd : MOTDProtocolClientCallbacks {
    void OnMessageText(const std::string& text) override { CheckText(text); }
    void OnMessageNotInLanguage() override {}
    void OnMessageError() override {}
};

// Both counters run on through the message and the updates after it, and start at zero for each
// input because the object is made anew.
struct Files : FileTransferProtocolClientCallbacks {
    int entries = 0;
    size_t written = 0;
    void OnListEntry(const std::string& name, const std::string& text, uint32_t, float, int32_t) override
    {
        CheckText(name);
        CheckText(text);
        // Each entry must be paid for by at least one byte of message, so a count read from the
        // message cannot produce entries without end: 16 bytes allow 16 entries at most.
        Check(++entries <= static_cast<int>(gMessageBytes));
    }
    bool OnUploadStarted(FileTransfer& transfer) override
    {
        // No file is needed: the transfer is marked open with a size of 3000, and ReadUploadByte
        // supplies a constant for its contents.
        transfer.fileOpen = 1;
        transfer.size = 3000;
        return true;
    }
    uint8_t ReadUploadByte(FileTransfer&) override { return 1; }
    void OnUploadCompleted(FileTransfer&) override {}
    void OnUploadFailed(FileTransfer&) override {}
    bool OnDownloadStarted(FileTransfer&) override { return true; }
    void WriteDownloadByte(uint8_t) override { Check(++written <= gMessageBytes); }
    void OnDownloadCompleted(FileTransfer&) override {}
    void OnDownloadFailed(FileTransfer&) override {}
    void OnVoteAccepted() override {}
    void OnReady() override {}
    void OnQueued() override {}
    void OnServerError() override {}
    void OnNotice(int) override {}
    void OnTransferError(int) override {}
    void OnConnectionClosed() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The mode byte must exist before it is read. With at most 10239 bytes after it, the padded
    // message never exceeds 10240.
    if (size == 0 || size > 10240)
        return 0;
    const uint8_t mode = data[0];
    const size_t padded = (size - 1 + 7) / 8 * 8;
    gMessageBytes = padded;
    // Rounded up to whole words plus one, so the vector is never empty and the copy has a valid
    // target even when no message bytes follow. The zero fill provides the padding.
    std::vector<uint32_t> words((padded + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 1, size - 1);
    MemoryInBitBuffer in;
    // The length is given in bits and leaves out the spare word: 16 padded bytes are attached as
    // 128 bits.
    in.Attach(words.data(), static_cast<uint32_t>(padded * 8));
    const bool encrypted = (mode & 0x80) != 0;
    Sent sent;
    // Bits 0 to 2 pick the reader and bit 7 the enciphered flag. Mode 0x93, for example, gives
    // reader 3, enciphered, with bits 3 and 4 holding 2, a download.
    switch (mode & 7) {
    case 0: {
        LobbyProtocolClient client;
        Lobby callbacks;
        client.SetCallbacks(&callbacks);
        client.SetTransmitter(&sent);
        client.HandleMessage(in, 0, encrypted);
        break;
    }
    case 1: {
        GameServerProtocolClient client(3, "pw");
        Host host;
        client.SetCallbacks(&host);
        client.SetTransmitter(&sent);
        client.HandleMessage(in, 0, encrypted);
        break;
    }
    case 2: {
        MOTDProtocolClient client;
        Motd callbacks;
        client.SetCallbacks(&callbacks);
        client.HandleMessage(in, 0, encrypted);
        break;
    }
    case 3: {
        FileTransferProtocolClient client;
        Files callbacks;
        client.SetCallbacks(&callbacks);
        client.SetTransmitter(&sent);
        // Bits 3-4: no transfer, an upload, a download, or a listing with ratings.
        const int running = (mode >> 3) & 3;
        // The request goes out before the message is handled, so the message meets a transfer
        // already under way; 0 leaves the client idle.
        if (running == 1)
            client.SendRequest2("a", "f", "", "");
        else if (running == 2)
            client.SendRequest3("a", "f", "");
        else if (running == 3)
            client.SendRequest1("f", 0, true, "");
        client.HandleMessage(in, 0, encrypted);
        // Further steps of the client, so that what it sends or writes after the message has been
        // handled also passes the checks in Sent and Files.
        for (int frame = 0; frame < 4; ++frame)
            client.Update(0.016f);
        break;
    }
    // From here on the record readers take the bits directly, with no client or callbacks between,
    // so the results are checked on the record itself.
    case 4: {
        GameInfo game;
        game.Read(in);
        CheckText(game.name);
        Check(game.carFilter.size() <= 255);
        break;
    }
    case 5: {
        GameStatus status;
        status.Read(in);
        CheckText(status.track);
        break;
    }
    // Takes both remaining values, 6 and 7.
    default: {
        GameListFilter filter;
        filter.Read(in);
        CheckText(filter.GetName());
        // No bit may be set at or above the slot count, so the mask can never name a slot that the
        // filter lacks.
        Check(filter.GetPresenceMask() < (1u << GameListFilter::kSlotCount));
        break;
    }
    }
    return 0;
}
