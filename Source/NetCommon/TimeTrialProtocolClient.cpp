/*
 * Sends time trial requests for tables, downloads and uploads, and turns the server's replies into
 * callbacks. A request returns once its message is handed over; the answer comes later through
 * HandleMessage, which passes tables to ReadTable and file data to ReadChunk. A download lives in
 * download_, expectedSize_ and received_: the size reply creates the buffer, chunks fill it in
 * order, and completion, failure, a new size or SendRequest5 ends it. Chunks that arrive without a
 * buffer are ignored.
 */
#include "NetCommon/TimeTrialProtocolClient.h"

#include <algorithm>
#include <cstring>

#include "Framework/BitBuffer.h"

namespace tarn {

// Copies the bit pattern, so the value crosses the wire without rounding; as an IEEE 754 float, a
// lap time of 90.5 becomes 0x42B50000. BitsFloat reverses it.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

namespace {

uint32_t BitsLeft(const InBitBuffer& in)
{
    // The test keeps the unsigned subtraction from wrapping to a huge count when the position is
    // at or past the end.
    const uint32_t position = in.GetBitPosition();
    const uint32_t size = in.GetSizeInBits();
    return position < size ? size - position : 0;
}

} // namespace

bool TimeTrialProtocolClient::RequestTable(uint8_t presence, const std::string& track, const TimeTrialEntry& filter)
{
    MemoryOutBitBuffer message;
    // Both texts are counted even if presence leaves them out; kMessageBits covers the fixed
    // fields.
    message.Allocate(kMessageBits + TextBits(track) + TextBits(filter.carClass));
    message.WriteBits(kRequestTable, 8);
    // The flags go out lowest bit first, the reverse of what a single 8-bit write would give: 0x05
    // is sent as 1,0,1,0,0,0,0,0. The fields follow in the same order, here the track and then the
    // difficulty.
    for (int bit = 0; bit < 8; ++bit)
        message.WriteBits((presence >> bit) & 1u, 1);
    if (presence & 0x01)
        WriteText(message, track);
    if (presence & 0x02)
        WriteText(message, filter.carClass);
    if (presence & 0x04)
        message.WriteBits(static_cast<uint32_t>(filter.difficulty), 2);
    if (presence & 0x08)
        message.WriteBits(filter.automaticGearbox ? 1u : 0u, 1);
    if (presence & 0x10)
        message.WriteBits(static_cast<uint32_t>(filter.antilockBrakes), 2);
    if (presence & 0x20)
        message.WriteBits(static_cast<uint32_t>(filter.tractionControl), 2);
    if (presence & 0x40)
        message.WriteBits(static_cast<uint32_t>(filter.weather), 3);
    if (presence & 0x80)
        message.WriteBits(static_cast<uint32_t>(filter.damageSensitivity), 8);
    return Send(message);
}

bool TimeTrialProtocolClient::RequestDownload(uint32_t entryId)
{
    // No buffer is made here, and a download in progress goes on until the size reply replaces it.
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestDownload, 8);
    message.WriteBits(entryId, 32);
    return Send(message);
}

bool TimeTrialProtocolClient::BeginUpload(const std::string& driverName, const std::string& track,
                                          const std::string& carClass, uint32_t difficulty, float lapTime)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits + TextBits(driverName) + TextBits(track) + TextBits(carClass));
    message.WriteBits(kRequestBeginUpload, 8);
    WriteText(message, driverName);
    WriteText(message, track);
    WriteText(message, carClass);
    message.WriteBits(difficulty, 2);
    message.WriteBits(FloatBits(lapTime), 32);
    return Send(message);
}

bool TimeTrialProtocolClient::SendUploadInfo(const TimeTrialEntry& entry, const std::string& track, uint32_t fileSize)
{
    MemoryOutBitBuffer message;
    // Room for the four texts' length fields as well as their bytes.
    message.Allocate(TextBits(entry.driverName) + TextBits(track) + TextBits(entry.carClass) +
                     TextBits(entry.manufacturer) + 154);
    message.WriteBits(kRequestUploadInfo, 8);
    WriteText(message, entry.driverName);
    WriteText(message, track);
    WriteText(message, entry.carClass);
    WriteText(message, entry.manufacturer);
    message.WriteBits(static_cast<uint32_t>(entry.difficulty), 2);
    message.WriteBits(entry.automaticGearbox ? 1u : 0u, 1);
    message.WriteBits(static_cast<uint32_t>(entry.antilockBrakes), 2);
    message.WriteBits(static_cast<uint32_t>(entry.tractionControl), 2);
    message.WriteBits(static_cast<uint32_t>(entry.weather), 3);
    message.WriteBits(static_cast<uint32_t>(entry.damageSensitivity), 8);
    message.WriteBits(FloatBits(entry.lapTime), 32);
    message.WriteBits(fileSize, 32);
    return Send(message);
}

bool TimeTrialProtocolClient::SendRequest4(const uint8_t* data, uint32_t count)
{
    if (!data)
        return false;
    MemoryOutBitBuffer message;
    // The 40 bits are the 8-bit id and the 32-bit count; 100 bytes need 840 bits.
    message.Allocate(count * 8 + 40);
    message.WriteBits(kRequestChunk, 8);
    message.WriteBits(count, 32);
    for (uint32_t i = 0; i < count; ++i)
        message.WriteBits(data[i], 8);
    return Send(message);
}

bool TimeTrialProtocolClient::SendRequest5()
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestCancel, 8);
    // The local state goes first and whether or not the message can be sent, so chunks still on
    // their way find no buffer and are ignored.
    DropDownload();
    return Send(message);
}

void TimeTrialProtocolClient::DropDownload()
{
    // The three fields change together: chunk handling relies on received_ never exceeding
    // expectedSize_, and on a buffer existing only with a size above zero.
    download_.reset();
    expectedSize_ = 0;
    received_ = 0;
}

void TimeTrialProtocolClient::HandleMessage(MemoryInBitBuffer& message, uint32_t, bool)
{
    const uint32_t id = message.ReadBits(8);
    // With no callbacks set, every reply is ignored, downloads included, so the code below can use
    // callbacks_ without testing it again.
    if (!callbacks_ || id < kReplyTable || id == kReply13 || id > kReply14)
        return;
    switch (id) {
    case kReplyTable:
        ReadTable(message);
        break;
    case kReplyDownloadSize: {
        const uint32_t size = message.ReadBits(32);
        // A zero or cut-off size leaves a running download as it was. Refusing zero also keeps the
        // progress division in ReadChunk from dividing by zero.
        if (size == 0 || message.IsOverflow())
            break;
        DropDownload();
        // The limit is tested before the allocation, since the size is the server's word. The
        // earlier download is already gone by then.
        if (size > kMaxDownloadBytes) {
            callbacks_->OnDownloadFailed();
            break;
        }
        download_ = std::make_unique<uint8_t[]>(size);
        expectedSize_ = size;
        break;
    }
    case kReplyDownloadChunk:
        ReadChunk(message);
        break;
    case kReplyNotFound:
        callbacks_->OnNotFound();
        break;
    case kReplyChunkAcknowledged:
        callbacks_->OnChunkAcknowledged();
        break;
    case kReplyDuplicate: {
        const uint32_t duplicate = message.ReadBits(1);
        // The first argument tells the two kinds of answer apart: 0 here with the duplicate bit, 1
        // below with a position and table size.
        callbacks_->OnTopPositionAnswer(0, duplicate, 0);
        break;
    }
    case kReplyTopPosition: {
        const uint32_t position = message.ReadBits(8);
        const uint32_t tableSize = message.ReadBits(8);
        callbacks_->OnTopPositionAnswer(1, position, tableSize);
        break;
    }
    case kReply14:
        callbacks_->OnReply14();
        break;
    default:
        break;
    }
}

// The count comes from the server: entries are read while the message holds them, so a
// short reply with a huge count ends at the message's end.
void TimeTrialProtocolClient::ReadTable(MemoryInBitBuffer& message)
{
    const uint32_t count = message.ReadBits(32);
    if (message.IsOverflow())
        return;
    std::vector<std::unique_ptr<TimeTrialEntry>> entries;
    // An empty table counts as clear. Otherwise the flag of the last whole entry decides, and it
    // stays false if not even one entry could be read.
    bool clear = count == 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<TimeTrialEntry>();
        ReadText(message, entry->driverName);
        ReadText(message, entry->carClass);
        ReadText(message, entry->manufacturer);
        entry->difficulty = static_cast<int32_t>(message.ReadBits(2));
        entry->automaticGearbox = static_cast<uint8_t>(message.ReadBits(1));
        entry->antilockBrakes = static_cast<int32_t>(message.ReadBits(2));
        entry->tractionControl = static_cast<int32_t>(message.ReadBits(2));
        entry->weather = static_cast<int32_t>(message.ReadBits(3));
        entry->damageSensitivity = static_cast<int32_t>(message.ReadBits(8));
        entry->lapTime = BitsFloat(message.ReadBits(32));
        entry->entryId = static_cast<int32_t>(message.ReadBits(32));
        const bool entryClear = message.ReadBits(1) != 0;
        // Tested after all the fields, so a partly read entry is dropped: with a count of 1000 and
        // data for 3, the fourth overflows and the callback gets 3 entries.
        if (message.IsOverflow())
            break;
        clear = entryClear;
        entries.push_back(std::move(entry));
    }
    callbacks_->OnTable(entries, clear);
}

void TimeTrialProtocolClient::ReadChunk(MemoryInBitBuffer& message)
{
    if (!download_)
        return;
    const uint32_t count = message.ReadBits(32);
    if (message.IsOverflow())
        return;
    // Bytes beyond the announced size are never stored: the download fails whole.
    if (count > expectedSize_ - received_) {
        DropDownload();
        callbacks_->OnDownloadFailed();
        return;
    }
    // The count may promise more than the message holds: with 100 announced and 320 bits left, 40
    // bytes are stored, and only those count as progress.
    const uint32_t present = std::min(count, BitsLeft(message) / 8);
    for (uint32_t i = 0; i < present; ++i)
        download_[received_ + i] = static_cast<uint8_t>(message.ReadBits(8));
    received_ += present;
    callbacks_->OnDownloadProgress(static_cast<float>(received_) / static_cast<float>(expectedSize_));
    if (received_ == expectedSize_) {
        // The buffer is freed after the report, even if the callbacks start a new one.
        std::unique_ptr<uint8_t[]> done = std::move(download_);
        // The size is saved because both counters are cleared before the callback runs; the last
        // chunk has already reported a progress of 1.
        const uint32_t size = expectedSize_;
        expectedSize_ = 0;
        received_ = 0;
        callbacks_->OnDownloadComplete(size, done.get());
    }
}

} // namespace tarn
