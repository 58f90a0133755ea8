#pragma once
// Time trial online: the table of a track's best laps, downloading one lap file and
// uploading one's own, in chunks of at most 1024 bytes with one chunk in flight.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NetCommon/ProtocolClient.h"

namespace tarn {

// One lap of the server's table; also the table request's filter, where -1 (and an empty
// class) means "any".
struct TimeTrialEntry {
    std::string driverName;
    std::string carClass;
    std::string manufacturer;
    int32_t entryId = -1;
    int32_t difficulty = -1;
    uint8_t automaticGearbox = 0;
    int32_t antilockBrakes = -1;
    int32_t tractionControl = -1;
    int32_t weather = -1;
    int32_t damageSensitivity = -1;
    float lapTime = -1.0f;
};

class TimeTrialProtocolClientCallbacks {
public:
    virtual ~TimeTrialProtocolClientCallbacks() = default;
    // The callbacks take the entries over.
    virtual void OnTable(std::vector<std::unique_ptr<TimeTrialEntry>>& entries, bool clear) = 0;
    virtual void OnDownloadComplete(uint32_t size, const uint8_t* bytes) = 0;
    virtual void OnTopPositionAnswer(int kind, uint32_t a, uint32_t b) = 0;
    virtual void OnChunkAcknowledged() = 0;
    virtual void OnNotFound() = 0;
    virtual void OnReply14() = 0;
    virtual void OnDownloadProgress(float fraction) = 0;
    // The server sent more lap bytes than it announced, or announced more than any lap
    // file holds: nothing of the download is kept.
    virtual void OnDownloadFailed() = 0;
};

class TimeTrialProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 8;
    static constexpr int kProtocolVersion = 1;
    enum : uint8_t {
        kRequestTable = 0,
        kRequestDownload = 1,
        kRequestBeginUpload = 2,
        kRequestUploadInfo = 3,
        kRequestChunk = 4,
        kRequestCancel = 5,
        kReplyTable = 6,
        kReplyDownloadSize = 7,
        kReplyDownloadChunk = 8,
        kReplyNotFound = 9,
        kReplyChunkAcknowledged = 10,
        kReplyDuplicate = 11,
        kReplyTopPosition = 12,
        kReply13 = 13,
        kReply14 = 14,
    };
    // Far above any lap file: a larger announced download is refused unallocated.
    static constexpr uint32_t kMaxDownloadBytes = 16u << 20;
    static constexpr uint32_t kChunkBytes = 1024;

    void SetCallbacks(TimeTrialProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;

    // b0..b7 of the filter: track, class, difficulty, gearbox, ABS, traction control,
    // weather, damage. The track is sent when presence bit 0 is set.
    bool RequestTable(uint8_t presence, const std::string& track, const TimeTrialEntry& filter);
    bool RequestDownload(uint32_t entryId);
    bool BeginUpload(const std::string& driverName, const std::string& track, const std::string& carClass,
                     uint32_t difficulty, float lapTime);
    bool SendUploadInfo(const TimeTrialEntry& entry, const std::string& track, uint32_t fileSize);
    bool SendRequest4(const uint8_t* data, uint32_t count);
    bool SendRequest5();

    bool HasDownloadBuffer() const { return download_ != nullptr; }
    uint32_t GetExpectedSize() const { return expectedSize_; }
    uint32_t GetReceived() const { return received_; }

private:
    void ReadTable(MemoryInBitBuffer& message);
    void ReadChunk(MemoryInBitBuffer& message);
    void DropDownload();

    std::unique_ptr<uint8_t[]> download_;
    uint32_t expectedSize_ = 0;
    uint32_t received_ = 0;
    TimeTrialProtocolClientCallbacks* callbacks_ = nullptr;
};

// The float's 32 bits, as lap times travel.
uint32_t FloatBits(float value);
float BitsFloat(uint32_t bits);

} // namespace tarn
