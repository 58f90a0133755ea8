#pragma once
// What a node of a multiplayer session says of itself: one 500-byte record (who drives,
// with which car, in which slot and in which state) that the transport carries as the
// node's data block, byte for byte. Fields have fixed offsets and are little-endian; a
// record that arrives from a peer is read only through ReadReceived.
#include <cstdint>
#include <string>

namespace tarn {

class NetPlayerInfo {
public:
    static constexpr int kSize = 500;

    static constexpr int kKind = 0;          // int32
    static constexpr int kSwapState = 4;     // int32
    static constexpr int kDriverName = 8, kDriverNameSize = 64;
    static constexpr int kNationality = 72, kNationalitySize = 24;
    static constexpr int kVehicle = 96, kVehicleSize = 32;
    static constexpr int kSkin = 128, kSkinSize = 32;
    static constexpr int kVehiclePath = 160, kVehiclePathSize = 256;
    static constexpr int kOnlineName = 416, kOnlineNameSize = 64;
    static constexpr int kSlot = 480;
    static constexpr int kConnectionType = 481;
    static constexpr int kViewedSlot = 482;
    static constexpr int kReserved483 = 483;
    static constexpr int kShorts = 484, kShortCount = 4; // int16 each
    static constexpr int kFlags = 492;
    static constexpr int kPlatformUserId = 496; // uint32

    // Kinds.
    static constexpr int32_t kKindNoCar = 0;
    static constexpr int32_t kKindCoDriver = 2;
    static constexpr int32_t kKindDriver = 3;
    // Flags.
    static constexpr uint8_t kFlagServerNode = 1;
    static constexpr uint8_t kFlagReady = 2;
    static constexpr uint8_t kFlagLoading = 4;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr int kMaxSlot = 103;

    // Every byte 0, then the reset.
    NetPlayerInfo();
    // An empty record; the driver-swap state stays as it was.
    void Reset();

    bool HasFlag(uint8_t mask) const { return (bytes_[kFlags] & mask) != 0; }
    void SetFlags(uint8_t flags) { bytes_[kFlags] = flags; }
    uint8_t GetFlags() const { return bytes_[kFlags]; }

    // A record from a peer: its bytes as they came (at most kSize; the rest 0), then
    // every text field terminated within itself. A length of 0 is an empty record.
    void ReadReceived(const uint8_t* bytes, int length);
    void TerminateTexts();

    int32_t GetKind() const;
    void SetKind(int32_t kind);
    int32_t GetSwapState() const;
    void SetSwapState(int32_t state);
    uint8_t GetSlot() const { return bytes_[kSlot]; }
    void SetSlot(uint8_t slot) { bytes_[kSlot] = slot; }
    uint8_t GetConnectionType() const { return bytes_[kConnectionType]; }
    void SetConnectionType(uint8_t type) { bytes_[kConnectionType] = type; }
    uint8_t GetViewedSlot() const { return bytes_[kViewedSlot]; }
    void SetViewedSlot(uint8_t slot) { bytes_[kViewedSlot] = slot; }
    int16_t GetShort(int index) const;
    uint32_t GetPlatformUserId() const;
    void SetPlatformUserId(uint32_t id);
    // A driver in the session with a slot of the race: what a client's slot table holds.
    bool IsReadyDriver() const;

    // The texts in place, for the per-frame steps: a record of the table has every text
    // terminated within its field.
    const char* DriverNameText() const { return reinterpret_cast<const char*>(bytes_ + kDriverName); }
    const char* NationalityText() const { return reinterpret_cast<const char*>(bytes_ + kNationality); }
    const char* VehicleText() const { return reinterpret_cast<const char*>(bytes_ + kVehicle); }

    std::string GetDriverName() const { return Text(kDriverName, kDriverNameSize); }
    std::string GetNationality() const { return Text(kNationality, kNationalitySize); }
    std::string GetVehicle() const { return Text(kVehicle, kVehicleSize); }
    std::string GetSkin() const { return Text(kSkin, kSkinSize); }
    std::string GetVehiclePath() const { return Text(kVehiclePath, kVehiclePathSize); }
    std::string GetOnlineName() const { return Text(kOnlineName, kOnlineNameSize); }
    // Each copies at most the field size - 1 characters and always ends the field with a
    // terminator, so a long text is cut instead of running into the next field.
    void SetDriverName(const std::string& text) { SetText(kDriverName, kDriverNameSize, text); }
    void SetNationality(const std::string& text) { SetText(kNationality, kNationalitySize, text); }
    void SetVehicle(const std::string& text) { SetText(kVehicle, kVehicleSize, text); }
    void SetSkin(const std::string& text) { SetText(kSkin, kSkinSize, text); }
    void SetVehiclePath(const std::string& text) { SetText(kVehiclePath, kVehiclePathSize, text); }
    void SetOnlineName(const std::string& text) { SetText(kOnlineName, kOnlineNameSize, text); }

    const uint8_t* Bytes() const { return bytes_; }
    uint8_t* Bytes() { return bytes_; }

private:
    std::string Text(int offset, int size) const;
    void SetText(int offset, int size, const std::string& text);

    uint8_t bytes_[kSize] = {};
};

} // namespace tarn
