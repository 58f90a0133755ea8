/*
 * Turns outgoing payloads into checksummed, optionally enciphered frames and rebuilds packets from
 * a received byte stream that may be cut at any point. WriteFrame finishes the header and payload
 * before it hands out the first part, so a refused frame leaves nothing half written. ReadFrame
 * gathers one frame at a time in receive_, with collected_ as its progress across calls, and
 * CheckHeader sets the fields that say where the payload ends and how to verify it. Both
 * directions share one cipher, so SetKey must come before enciphered traffic either way.
 */
#include "NetCommon/PacketTranslator.h"

#include <algorithm>
#include <cstring>

#include "Framework/Blowfish.h"
#include "Framework/Fletcher.h"

namespace tarn {

namespace {

void PutBig32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t GetBig32(const uint8_t* at)
{
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

constexpr uint32_t kFlagBit = 0x80000000u;

} // namespace

PacketTranslator::PacketTranslator(PacketTranslatorCallbackHandler* handler, uint32_t maxPacketSize)
    : handler_(handler), maxPacketSize_(maxPacketSize), receive_(size_t{maxPacketSize} + kHeaderBytes),
      sendScratch_(BlowfishCipher::PaddedLength(maxPacketSize))
{
}

PacketTranslator::~PacketTranslator()
{
    // The cipher is wiped while it still exists; the destruction of the member then frees it.
    if (cipher_)
        cipher_->Wipe();
}

void PacketTranslator::SetKey(const uint8_t* key, size_t length)
{
    if (!cipher_)
        cipher_ = std::make_unique<BlowfishCipher>();
    cipher_->SetKey(0, key, length);
}

void PacketTranslator::Reset()
{
    // encrypted_, padded_ and payloadChecksum_ may keep old values, because the next accepted
    // header sets them before they are used.
    collected_ = 0;
    if (cipher_)
        cipher_->Wipe();
    cipher_.reset();
}

bool PacketTranslator::WriteFrame(const uint8_t* bytes, uint32_t length, bool encrypted)
{
    if ((encrypted && !cipher_) || length == 0 || length >= maxPacketSize_ || length >= 65536)
        return false;
    const uint32_t padded = static_cast<uint32_t>(BlowfishCipher::PaddedLength(length));
    std::memcpy(sendScratch_.data(), bytes, length);
    std::memset(sendScratch_.data() + length, 0, padded - length);
    // The sum covers the plain bytes and their zero padding, so it must be taken before Encrypt
    // overwrites the buffer: 13 bytes are summed as 16, the last 3 zero.
    const uint32_t payloadChecksum = FletcherChecksum::Compute(sendScratch_.data(), padded);
    if (encrypted)
        cipher_->Encrypt(sendScratch_.data(), sendScratch_.data(), padded);

    uint8_t header[kHeaderBytes] = {};
    header[4] = static_cast<uint8_t>(length >> 8);
    header[5] = static_cast<uint8_t>(length);
    PutBig32(header + 6, payloadChecksum);
    // Bit 31 is cleared to make room for the encrypted flag; CheckHeader masks its own sum the
    // same way.
    const uint32_t headerChecksum = FletcherChecksum::Compute(header + 4, 8) & ~kFlagBit;
    if (encrypted)
        cipher_->Encrypt(header + 4, header + 4, 8);
    PutBig32(header, (encrypted ? kFlagBit : 0) | headerChecksum);

    handler_->WriteBytes(header, 4);
    handler_->WriteBytes(header + 4, 8);
    handler_->WriteBytes(sendScratch_.data(), padded);
    return true;
}

bool PacketTranslator::CheckHeader()
{
    uint8_t* header = receive_.data();
    const uint32_t lead = GetBig32(header);
    encrypted_ = (lead & kFlagBit) != 0;
    if (encrypted_) {
        if (!cipher_)
            return false;
        // Deciphering in place works only once per frame; ReadFrame gets here just when the
        // twelfth byte arrives.
        cipher_->Decrypt(header + 4, header + 4, 8);
    }
    if ((lead & ~kFlagBit) != (FletcherChecksum::Compute(header + 4, 8) & ~kFlagBit))
        return false;
    const uint32_t length = (uint32_t{header[4]} << 8) | header[5];
    if (length == 0 || length >= maxPacketSize_)
        return false;
    padded_ = static_cast<uint32_t>(BlowfishCipher::PaddedLength(length));
    payloadChecksum_ = GetBig32(header + 6);
    return true;
}

bool PacketTranslator::ReadFrame(const uint8_t* bytes, size_t length)
{
    size_t at = 0;
    while (at < length) {
        if (collected_ < kHeaderBytes) {
            const size_t take = std::min<size_t>(kHeaderBytes - collected_, length - at);
            std::memcpy(receive_.data() + collected_, bytes + at, take);
            collected_ += static_cast<uint32_t>(take);
            at += take;
            if (collected_ < kHeaderBytes)
                return true;
            if (!CheckHeader()) {
                collected_ = 0;
                return false;
            }
        }
        const uint32_t frameEnd = kHeaderBytes + padded_;
        // With a padded payload of 16 the frame ends at 28: if 20 bytes are collected, at most 8
        // are taken, and what is left starts the next frame.
        const size_t take = std::min<size_t>(frameEnd - collected_, length - at);
        std::memcpy(receive_.data() + collected_, bytes + at, take);
        collected_ += static_cast<uint32_t>(take);
        at += take;
        if (collected_ < frameEnd)
            return true;
        uint8_t* payload = receive_.data() + kHeaderBytes;
        if (encrypted_)
            cipher_->Decrypt(payload, payload, padded_);
        // Cleared before the checksum test and the callback, so the next byte begins a new header
        // whether or not this payload matches.
        collected_ = 0;
        if (FletcherChecksum::Compute(payload, padded_) != payloadChecksum_)
            return false;
        handler_->OnPacket(payload, padded_, encrypted_);
    }
    return true;
}

} // namespace tarn
