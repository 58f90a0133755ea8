/*
 * Reads and writes the fields of a node's session record in place in one byte array, so nothing
 * has to be packed before sending. Numbers pass through the little-endian helpers and texts
 * through the fixed-width ones. Received bytes replace the whole array, and their texts are
 * terminated before the getters see them.
 */
#include "Net/NetPlayerInfo.h"

#include <algorithm>
#include <cstring>

#include "Framework/LittleEndian.h"
#include "Net/FixedText.h"

namespace tarn {

NetPlayerInfo::NetPlayerInfo()
{
    // The swap state and the spare bytes, which the reset leaves alone, start at 0.
    Reset();
}

void NetPlayerInfo::Reset()
{
    SetKind(kKindNoCar);
    // The six text fields lie back to back, so one fill of 472 bytes, from byte 8 to byte 479,
    // clears them all.
    std::memset(bytes_ + kDriverName, 0, kOnlineName + kOnlineNameSize - kDriverName);
    bytes_[kSlot] = kNoSlot;
    bytes_[kConnectionType] = 0;
    bytes_[kViewedSlot] = kNoSlot;
    bytes_[kReserved483] = 255;
    std::memset(bytes_ + kShorts, 0, kShortCount * 2);
    bytes_[kFlags] = 0;
    SetPlatformUserId(0);
}

void NetPlayerInfo::ReadReceived(const uint8_t* bytes, int length)
{
    const int count = bytes ? std::clamp(length, 0, kSize) : 0;
    // Nothing received gives an empty record with slot kNoSlot and the old swap state, not 500
    // zero bytes, which would name slot 0.
    if (count == 0) {
        Reset();
        return;
    }
    std::memset(bytes_, 0, kSize);
    std::memcpy(bytes_, bytes, static_cast<size_t>(count));
    TerminateTexts();
}

void NetPlayerInfo::TerminateTexts()
{
    fixedtext::Terminate(bytes_ + kDriverName, kDriverNameSize);
    fixedtext::Terminate(bytes_ + kNationality, kNationalitySize);
    fixedtext::Terminate(bytes_ + kVehicle, kVehicleSize);
    fixedtext::Terminate(bytes_ + kSkin, kSkinSize);
    fixedtext::Terminate(bytes_ + kVehiclePath, kVehiclePathSize);
    fixedtext::Terminate(bytes_ + kOnlineName, kOnlineNameSize);
}

int32_t NetPlayerInfo::GetKind() const { return le::GetInt32(bytes_ + kKind); }
void NetPlayerInfo::SetKind(int32_t kind) { le::PutInt32(bytes_ + kKind, kind); }
int32_t NetPlayerInfo::GetSwapState() const { return le::GetInt32(bytes_ + kSwapState); }
void NetPlayerInfo::SetSwapState(int32_t state) { le::PutInt32(bytes_ + kSwapState, state); }

int16_t NetPlayerInfo::GetShort(int index) const
{
    // Index 3 reads bytes 490 and 491; index 4 would already reach the flags at 492, so it gives
    // 0.
    return index >= 0 && index < kShortCount ? le::GetInt16(bytes_ + kShorts + 2 * index) : 0;
}

uint32_t NetPlayerInfo::GetPlatformUserId() const { return le::GetUInt32(bytes_ + kPlatformUserId); }
void NetPlayerInfo::SetPlatformUserId(uint32_t id) { le::PutUInt32(bytes_ + kPlatformUserId, id); }

bool NetPlayerInfo::IsReadyDriver() const
{
    // The slot test also rules out kNoSlot, as 255 is above 103.
    return GetKind() == kKindDriver && HasFlag(kFlagReady) && GetSlot() <= kMaxSlot;
}

std::string NetPlayerInfo::Text(int offset, int size) const { return fixedtext::Read(bytes_ + offset, size); }

void NetPlayerInfo::SetText(int offset, int size, const std::string& text)
{
    fixedtext::Write(bytes_ + offset, size, text);
}

} // namespace tarn
