#pragma once
// The frame format of the online connections. A frame is a 12-byte header and a payload
// padded with zeros to whole 8-byte blocks:
//
//   bytes 0-3   lead word: bit 31 the encrypted flag, bits 30-0 the header checksum
//   bytes 4-5   payload length L (unpadded), 1 to the maximum packet size - 1
//   bytes 6-9   payload checksum
//   bytes 10-11 zero
//   then        the payload, padded to P = L rounded up to a multiple of 8
//
// Every number is big-endian. Both checksums are Fletcher sums over the plain bytes (the
// header checksum over bytes 4-11, keeping its low 31 bits). An enciphered frame has its
// bytes 4-11 and its payload enciphered with Blowfish in ECB; its lead word stays plain so
// that the reader knows whether to decipher.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BlowfishCipher;

namespace tarn {

class PacketTranslatorCallbackHandler {
public:
    virtual ~PacketTranslatorCallbackHandler() = default;
    // The translator's output, one frame part at a time.
    virtual void WriteBytes(const uint8_t* bytes, uint32_t length) = 0;
    // One complete packet whose checksums matched: the padded payload.
    virtual void OnPacket(const uint8_t* payload, uint32_t length, bool encrypted) = 0;
};

class PacketTranslator {
public:
    static constexpr uint32_t kHeaderBytes = 12;

    PacketTranslator(PacketTranslatorCallbackHandler* handler, uint32_t maxPacketSize);
    ~PacketTranslator();
    PacketTranslator(const PacketTranslator&) = delete;
    PacketTranslator& operator=(const PacketTranslator&) = delete;

    // Frames length bytes and hands the frame to WriteBytes. False, with nothing written,
    // for an empty payload, one not below the maximum packet size, or encryption asked
    // before a key was set.
    bool WriteFrame(const uint8_t* bytes, uint32_t length, bool encrypted);
    // Feeds received bytes; every frame they complete goes to OnPacket. False on a bad
    // frame (checksum, length, or enciphered without a key); its bytes are dropped.
    bool ReadFrame(const uint8_t* bytes, size_t length);
    // Creates the cipher on first use and keys it.
    void SetKey(const uint8_t* key, size_t length);
    bool HasKey() const { return cipher_ != nullptr; }
    // Drops a partly collected frame and the cipher, as at construction.
    void Reset();

    uint32_t GetMaxPacketSize() const { return maxPacketSize_; }
    uint32_t GetCollectedCount() const { return collected_; }

private:
    bool CheckHeader();

    PacketTranslatorCallbackHandler* handler_;
    uint32_t maxPacketSize_;
    uint32_t collected_ = 0;
    std::vector<uint8_t> receive_;
    std::unique_ptr<BlowfishCipher> cipher_;
    std::vector<uint8_t> sendScratch_;
    // Of the frame being collected, once its header was checked.
    bool encrypted_ = false;
    uint32_t padded_ = 0;
    uint32_t payloadChecksum_ = 0;
};

} // namespace tarn
