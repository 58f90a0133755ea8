/*
 * Answers time-trial requests by reading an 8-bit message id and passing the rest of the buffer to
 * the matching step, with replies going out through `send_`. Finished laps live in memory in
 * `laps_`, keyed by entry id, while `uploads_` holds at most one unfinished upload per peer. An
 * upload has to be announced with its details and size before its chunks count; once the announced
 * size is reached it moves into `laps_`, where table, download and position requests find it.
 */
#include "TimeTrialService.h"

#include <algorithm>

#include "Framework/BitBuffer.h"
#include "NetCommon/ProtocolClient.h"

namespace onlineserver {

using tarn::MemoryInBitBuffer;
using tarn::MemoryOutBitBuffer;
using T = tarn::TimeTrialProtocolClient;

// The entry id in the caller's entry is overwritten with the next counter value, so the map key
// and the stored `entryId` agree. Taking a lap out does not free its id for reuse.
uint32_t TimeTrialService::AddLap(const std::string& track, const tarn::TimeTrialEntry& entry,
                                  const std::vector<uint8_t>& file)
{
    const uint32_t id = nextEntryId_++;
    Lap lap{track, entry, file};
    lap.entry.entryId = static_cast<int32_t>(id);
    laps_[id] = std::move(lap);
    return id;
}

// An unknown id gives an empty vector, and so does a lap stored without a file; the result alone
// can't tell them apart.
std::vector<uint8_t> TimeTrialService::TakeLap(uint32_t entryId)
{
    const auto found = laps_.find(entryId);
    if (found == laps_.end())
        return {};
    // The file has to be moved out first, as the erase destroys the lap that owns it.
    std::vector<uint8_t> file = std::move(found->second.file);
    laps_.erase(found);
    return file;
}

void TimeTrialService::SendEmpty(int peer, uint8_t id)
{
    MemoryOutBitBuffer reply;
    reply.Allocate(tarn::ProtocolClient::kMessageBits);
    reply.WriteBits(id, 8);
    send_(peer, reply);
}

void TimeTrialService::Handle(int peer, MemoryInBitBuffer& in)
{
    const uint32_t id = in.ReadBits(8);
    switch (id) {
    case T::kRequestTable:
        SendTable(peer, in);
        break;
    case T::kRequestDownload:
        SendLap(peer, in.ReadBits(32));
        break;
    case T::kRequestBeginUpload:
        CheckTopPosition(peer, in);
        break;
    case T::kRequestUploadInfo: {
        // Filled as a local, so a message that turns out short or out of range leaves the peer's
        // current upload untouched.
        Upload upload;
        tarn::ReadText(in, upload.entry.driverName);
        tarn::ReadText(in, upload.track);
        tarn::ReadText(in, upload.entry.carClass);
        tarn::ReadText(in, upload.entry.manufacturer);
        upload.entry.difficulty = static_cast<int32_t>(in.ReadBits(2));
        upload.entry.automaticGearbox = static_cast<uint8_t>(in.ReadBits(1));
        upload.entry.antilockBrakes = static_cast<int32_t>(in.ReadBits(2));
        upload.entry.tractionControl = static_cast<int32_t>(in.ReadBits(2));
        upload.entry.weather = static_cast<int32_t>(in.ReadBits(3));
        upload.entry.damageSensitivity = static_cast<int32_t>(in.ReadBits(8));
        upload.entry.lapTime = tarn::BitsFloat(in.ReadBits(32));
        upload.size = in.ReadBits(32);
        // One overflow check after the last read covers every field above. A rejected announcement
        // gets no reply.
        if (in.IsOverflow() || upload.size == 0 || upload.size > kMaxFileBytes)
            break;
        // A second announcement from the same peer replaces its unfinished upload, including the
        // bytes already received.
        uploads_[peer] = std::move(upload);
        break;
    }
    case T::kRequestChunk: {
        const auto found = uploads_.find(peer);
        const uint32_t count = in.ReadBits(32);
        if (found == uploads_.end())
            break;
        Upload& upload = found->second;
        // The data never grows past the announced size, so the subtraction can't wrap. With 1500
        // bytes announced and 1024 received, 476 remain; a chunk claiming 477 discards the whole
        // upload.
        if (count == 0 || count > T::kChunkBytes || count > upload.size - upload.data.size()) {
            uploads_.erase(found);
            break;
        }
        chunkSizes_.push_back(count);
        for (uint32_t i = 0; i < count; ++i)
            upload.data.push_back(static_cast<uint8_t>(in.ReadBits(8)));
        // The bytes of a truncated chunk are already appended by now, so the upload is dropped as
        // a whole and not acknowledged.
        if (in.IsOverflow()) {
            uploads_.erase(found);
            break;
        }
        // The last chunk is acknowledged too, before the lap is stored. `upload` and `found` are
        // used again below, so the sender must not drop this peer during the call.
        SendEmpty(peer, T::kReplyChunkAcknowledged);
        if (upload.data.size() == upload.size) {
            AddLap(upload.track, upload.entry, upload.data);
            uploads_.erase(found);
        }
        break;
    }
    case T::kRequestCancel:
        uploads_.erase(peer);
        break;
    default:
        break;
    }
}

void TimeTrialService::SendTable(int peer, MemoryInBitBuffer& in)
{
    // The flags arrive lowest bit first and tell which filters follow. A value of 0x05 means a
    // track and a difficulty are sent; absent filters take up no bits, so the reads below must
    // keep this order.
    uint8_t presence = 0;
    for (int bit = 0; bit < 8; ++bit)
        presence |= static_cast<uint8_t>(in.ReadBits(1) << bit);
    std::string track;
    tarn::TimeTrialEntry filter;
    if (presence & 0x01)
        tarn::ReadText(in, track);
    if (presence & 0x02)
        tarn::ReadText(in, filter.carClass);
    // Here and below, -1 marks a filter that was not sent and matches every lap.
    const int32_t difficulty = (presence & 0x04) ? static_cast<int32_t>(in.ReadBits(2)) : -1;
    const int32_t gearbox = (presence & 0x08) ? static_cast<int32_t>(in.ReadBits(1)) : -1;
    const int32_t abs = (presence & 0x10) ? static_cast<int32_t>(in.ReadBits(2)) : -1;
    const int32_t traction = (presence & 0x20) ? static_cast<int32_t>(in.ReadBits(2)) : -1;
    const int32_t weather = (presence & 0x40) ? static_cast<int32_t>(in.ReadBits(3)) : -1;
    const int32_t damage = (presence & 0x80) ? static_cast<int32_t>(in.ReadBits(8)) : -1;
    if (in.IsOverflow())
        return;
    // Points into `laps_`, which must not change until the reply is written.
    std::vector<const Lap*> rows;
    for (const auto& [id, lap] : laps_) {
        const tarn::TimeTrialEntry& e = lap.entry;
        if (((presence & 0x01) && lap.track != track) || ((presence & 0x02) && e.carClass != filter.carClass) ||
            (difficulty >= 0 && e.difficulty != difficulty) || (gearbox >= 0 && e.automaticGearbox != gearbox) ||
            (abs >= 0 && e.antilockBrakes != abs) || (traction >= 0 && e.tractionControl != traction) ||
            (weather >= 0 && e.weather != weather) || (damage >= 0 && e.damageSensitivity != damage))
            continue;
        rows.push_back(&lap);
    }
    // Laps are gathered in ascending id order and the sort is stable, so of two equal times the
    // one added first ranks higher. Cutting the list only afterwards keeps the fastest laps.
    std::stable_sort(rows.begin(), rows.end(), [](const Lap* a, const Lap* b) { return a->entry.lapTime < b->entry.lapTime; });
    if (rows.size() > kTableLimit)
        rows.resize(kTableLimit);
    // The fields after the texts take 2+1+2+2+3+8+32+32+1 = 83 bits a row, within the 91 counted
    // here. A field added to the row below must fit this sum as well.
    uint32_t bits = tarn::ProtocolClient::kMessageBits;
    for (const Lap* lap : rows)
        bits += tarn::TextBits(lap->entry.driverName) + tarn::TextBits(lap->entry.carClass) +
                tarn::TextBits(lap->entry.manufacturer) + 91;
    MemoryOutBitBuffer reply;
    reply.Allocate(bits);
    reply.WriteBits(T::kReplyTable, 8);
    reply.WriteBits(static_cast<uint32_t>(rows.size()), 32);
    for (const Lap* lap : rows) {
        const tarn::TimeTrialEntry& e = lap->entry;
        tarn::WriteText(reply, e.driverName);
        tarn::WriteText(reply, e.carClass);
        tarn::WriteText(reply, e.manufacturer);
        reply.WriteBits(static_cast<uint32_t>(e.difficulty), 2);
        reply.WriteBits(e.automaticGearbox ? 1u : 0u, 1);
        reply.WriteBits(static_cast<uint32_t>(e.antilockBrakes), 2);
        reply.WriteBits(static_cast<uint32_t>(e.tractionControl), 2);
        reply.WriteBits(static_cast<uint32_t>(e.weather), 3);
        reply.WriteBits(static_cast<uint32_t>(e.damageSensitivity), 8);
        reply.WriteBits(tarn::FloatBits(e.lapTime), 32);
        reply.WriteBits(static_cast<uint32_t>(e.entryId), 32);
        reply.WriteBits(1, 1); // the reply replaces the table
    }
    send_(peer, reply);
}

void TimeTrialService::SendLap(int peer, uint32_t entryId)
{
    const auto found = laps_.find(entryId);
    // A lap without a file is answered like an unknown id, so a size of 0 is never announced.
    if (found == laps_.end() || found->second.file.empty()) {
        SendEmpty(peer, T::kReplyNotFound);
        return;
    }
    const std::vector<uint8_t>& file = found->second.file;
    MemoryOutBitBuffer size;
    size.Allocate(tarn::ProtocolClient::kMessageBits);
    size.WriteBits(T::kReplyDownloadSize, 8);
    size.WriteBits(static_cast<uint32_t>(file.size()), 32);
    send_(peer, size);
    for (size_t at = 0; at < file.size(); at += T::kChunkBytes) {
        // Only the last chunk may be shorter: 2500 bytes go out as 1024, 1024 and 452.
        const auto count = static_cast<uint32_t>(std::min<size_t>(T::kChunkBytes, file.size() - at));
        MemoryOutBitBuffer chunk;
        // The 40 bits are the 8-bit id and the 32-bit count ahead of the bytes.
        chunk.Allocate(40 + count * 8);
        chunk.WriteBits(T::kReplyDownloadChunk, 8);
        chunk.WriteBits(count, 32);
        for (uint32_t i = 0; i < count; ++i)
            chunk.WriteBits(file[at + i], 8);
        send_(peer, chunk);
    }
}

// Only reports where a lap would rank; it neither starts an upload nor reserves a place. The
// ranking spans all laps of the track, whatever their class or difficulty, while a duplicate must
// match driver, class, difficulty and exact time.
void TimeTrialService::CheckTopPosition(int peer, MemoryInBitBuffer& in)
{
    std::string driver;
    std::string track;
    std::string carClass;
    tarn::ReadText(in, driver);
    tarn::ReadText(in, track);
    tarn::ReadText(in, carClass);
    const uint32_t difficulty = in.ReadBits(2);
    const float lapTime = tarn::BitsFloat(in.ReadBits(32));
    if (in.IsOverflow())
        return;
    uint32_t faster = 0;
    uint32_t tableSize = 0;
    bool duplicate = false;
    for (const auto& [id, lap] : laps_) {
        if (lap.track != track)
            continue;
        ++tableSize;
        if (lap.entry.driverName == driver && lap.entry.carClass == carClass &&
            static_cast<uint32_t>(lap.entry.difficulty) == difficulty && lap.entry.lapTime == lapTime)
            duplicate = true;
        // An equal time does not count as faster. Against 60, 61 and 62 seconds, a lap of 61 has
        // one faster and gets position 2.
        if (lap.entry.lapTime < lapTime)
            ++faster;
    }
    MemoryOutBitBuffer reply;
    reply.Allocate(tarn::ProtocolClient::kMessageBits);
    // The flag bit gives the reason for refusal: 1 for a duplicate, 0 for a lap with at least
    // `kTableLimit` faster ones.
    if (duplicate || faster >= kTableLimit) {
        reply.WriteBits(T::kReplyDuplicate, 8);
        reply.WriteBits(duplicate ? 1u : 0u, 1);
    } else {
        reply.WriteBits(T::kReplyTopPosition, 8);
        reply.WriteBits(faster + 1, 8);
        // Counts the new lap in, and stops at 255, the most that 8 bits hold, as the number of
        // stored laps is not capped.
        reply.WriteBits(std::min<uint32_t>(tableSize + 1, 255), 8);
    }
    send_(peer, reply);
}

} // namespace onlineserver
