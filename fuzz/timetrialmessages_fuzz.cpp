// Messages from the time-trial server at its protocol client. The first input byte says
// whether the message arrived enciphered and whether a download is running (its
// announced size from the next two bytes); the rest is the message after the
// connection-level id. Whatever arrives, the table holds no more entries than the
// message has bytes, and no download stores more bytes than were announced.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Framework/BitBuffer.h"
#include "NetCommon/TimeTrialProtocolClient.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

struct Record : TimeTrialProtocolClientCallbacks {
    size_t messageBytes = 0;
    uint32_t announced = 0;
    void OnTable(std::vector<std::unique_ptr<TimeTrialEntry>>& entries, bool) override
    {
        Check(entries.size() <= messageBytes);
        for (const auto& entry : entries)
            Check(entry && entry->driverName.size() <= messageBytes && entry->carClass.size() <= messageBytes);
        entries.clear();
    }
    void OnDownloadComplete(uint32_t size, const uint8_t* bytes) override
    {
        Check(bytes != nullptr && size == announced);
        volatile uint8_t last = bytes[size - 1];
        (void)last;
    }
    void OnTopPositionAnswer(int kind, uint32_t a, uint32_t b) override
    {
        Check(kind == 0 || kind == 1);
        Check(a <= 255 && b <= 255);
    }
    void OnChunkAcknowledged() override {}
    void OnNotFound() override {}
    void OnReply14() override {}
    void OnDownloadProgress(float fraction) override { Check(fraction >= 0.0f && fraction <= 1.0f); }
    void OnDownloadFailed() override {}
};

void Feed(TimeTrialProtocolClient& client, const uint8_t* data, size_t size, bool encrypted)
{
    std::vector<uint32_t> words((size + 3) / 4 + 2, 0);
    std::memcpy(words.data(), data, size);
    MemoryInBitBuffer in;
    in.Attach(words.data(), static_cast<uint32_t>(size * 8));
    client.HandleMessage(in, 0, encrypted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 12000)
        return 0;
    const bool encrypted = (data[0] & 1) != 0;
    const bool downloading = (data[0] & 2) != 0;
    const uint32_t announced = (uint32_t{data[1]} << 8 | data[2]) + 1;
    data += 3;
    size -= 3;
    Record record;
    record.messageBytes = size;
    TimeTrialProtocolClient client;
    client.SetCallbacks(&record);
    if (downloading) {
        MemoryOutBitBuffer start;
        start.Allocate(64);
        start.WriteBits(TimeTrialProtocolClient::kReplyDownloadSize, 8);
        start.WriteBits(announced, 32);
        const uint32_t bits = start.GetSizeInBits();
        std::vector<uint32_t> words(start.GetData(), start.GetData() + (bits + 31) / 32);
        MemoryInBitBuffer in;
        in.Attach(words.data(), bits);
        client.HandleMessage(in, 0, false);
        Check(client.HasDownloadBuffer() && client.GetExpectedSize() == announced);
        record.announced = announced;
    }
    Feed(client, data, size, encrypted);
    Check(client.GetReceived() <= client.GetExpectedSize());
    if (client.HasDownloadBuffer() && size > 0 && data[0] != TimeTrialProtocolClient::kReplyDownloadSize)
        Check(client.GetExpectedSize() == announced);
    // The same message once more: a second chunk must stay within the announced size too.
    Feed(client, data, size, encrypted);
    Check(client.GetReceived() <= client.GetExpectedSize());
    return 0;
}
