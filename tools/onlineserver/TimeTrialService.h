#pragma once
// The time-trial protocol (8) of the project's server: per track a table of laps with
// their aids and lap files, served in chunks of 1024 bytes after the announced size;
// uploads are taken one chunk at a time, each acknowledged, after a top-position check.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "NetCommon/TimeTrialProtocolClient.h"

namespace tarn {
class MemoryInBitBuffer;
class MemoryOutBitBuffer;
} // namespace tarn

namespace onlineserver {

class TimeTrialService {
public:
    using Sender = std::function<void(int peer, tarn::MemoryOutBitBuffer& message)>;
    struct Lap {
        std::string track;
        tarn::TimeTrialEntry entry;
        std::vector<uint8_t> file;
    };
    // Laps a track's table holds; a lap slower than all of them is not taken.
    static constexpr uint32_t kTableLimit = 20;
    static constexpr uint32_t kMaxFileBytes = tarn::TimeTrialProtocolClient::kMaxDownloadBytes;

    explicit TimeTrialService(Sender sender) : send_(std::move(sender)) {}

    void Handle(int peer, tarn::MemoryInBitBuffer& in);
    void DropPeer(int peer) { uploads_.erase(peer); }

    // Adds a lap; returns its entry id.
    uint32_t AddLap(const std::string& track, const tarn::TimeTrialEntry& entry, const std::vector<uint8_t>& file);
    const std::map<uint32_t, Lap>& GetLaps() const { return laps_; }
    // Keeps the lap with this id and forgets it in every table.
    std::vector<uint8_t> TakeLap(uint32_t entryId);
    // Chunk sizes of the uploads received, in order.
    const std::vector<uint32_t>& GetChunkSizes() const { return chunkSizes_; }

private:
    struct Upload {
        std::string track;
        tarn::TimeTrialEntry entry;
        uint32_t size = 0;
        std::vector<uint8_t> data;
    };
    void SendTable(int peer, tarn::MemoryInBitBuffer& in);
    void SendLap(int peer, uint32_t entryId);
    void CheckTopPosition(int peer, tarn::MemoryInBitBuffer& in);
    void SendEmpty(int peer, uint8_t id);

    Sender send_;
    std::map<uint32_t, Lap> laps_;
    std::map<int, Upload> uploads_;
    std::vector<uint32_t> chunkSizes_;
    uint32_t nextEntryId_ = 1;
};

} // namespace onlineserver
