/*
 * Fills, changes and reads the session record directly in its bytes. The constructor and Reset
 * give it starting values, ReadReceived replaces it with what another machine sent, and the typed
 * accessors convert single fields at the offset the caller names. They do not check that offset,
 * so the caller must keep the whole field inside the 460 bytes.
 */
#include "Net/NetSessionSettings.h"

#include <algorithm>
#include <cstring>

#include "Framework/LittleEndian.h"
#include "Net/FixedText.h"

namespace tarn {

NetSessionSettings::NetSessionSettings()
{
    // The bytes that the reset leaves alone are 0 too, so a record built here never
    // carries undefined content.
    Reset();
}

void NetSessionSettings::Reset()
{
    SetF32(kRaceLength, 0.0f);
    std::memset(bytes_ + kGameName, 0, kGameNameSize);
    std::memset(bytes_ + kTrack, 0, kTrackSize);
    std::memset(bytes_ + kGameDatabase, 0, kGameDatabaseSize);
    bytes_[kAiNodes] = 0;
    bytes_[kOpponents] = 0;
    bytes_[kHumanNodes] = 0;
    bytes_[kMaxPlayers] = 16;
    bytes_[kFuelMultiplier] = 1;
    bytes_[kTireWearMultiplier] = 1;
    bytes_[kDamageMultiplier] = 100;
    bytes_[kFailureRate] = 1;
    for (const int offset : {kDataRate, kWeather, kFlagRules, kForceCockpitView, kTimescaleDedicated,
                             kForcedPitStop, kSuperPole})
        bytes_[offset] = 0;
    bytes_[kAllowAiControl] = 1;
    bytes_[kFlags] = 0;
    for (const int offset : {kLanPing, kLanPort, kAllowedAids, kPhysicsFlags, kReconPitOpen, kReconPitClosed})
        SetI16(offset, 0);
    SetU16(kCollisionThresholdMs, 200);
    std::memset(bytes_ + kRunSessions, 1, kRunSessionCount);
    SetI32(kReserved148, 0);
    bytes_[kReserved152] = 1;
    bytes_[kReserved456] = 0;
    bytes_[kReserved456 + 1] = 0;
    bytes_[kArcadeFlag] = 0;
    // One fill covers bytes 117 to 136 (136 + 1 - 117 = 20), from the skip-formation value to the
    // start hour, including the race's minutes and laps and the six session minutes.
    std::memset(bytes_ + kSkipFormation, 0, kStartHour + 1 - kSkipFormation);
    // Has to follow the fill, which would turn the -1 back into 0.
    SetI16(kSessionMinutes, -1);
}

void NetSessionSettings::SetFlag(int bit, bool on)
{
    // The flags are a single byte: bit 8 would be lost in the cast to uint8_t, and shifting by a
    // negative count is undefined.
    if (bit < 0 || bit > 7)
        return;
    const auto mask = static_cast<uint8_t>(1u << bit);
    // With bit 2 the mask is 4, so a flags byte of 1 becomes 5 when switched on and 1 again when
    // switched off.
    bytes_[kFlags] = on ? static_cast<uint8_t>(bytes_[kFlags] | mask) : static_cast<uint8_t>(bytes_[kFlags] & ~mask);
}

bool NetSessionSettings::HasFlag(int bit) const
{
    return bit >= 0 && bit <= 7 && (bytes_[kFlags] & (1u << bit)) != 0;
}

void NetSessionSettings::ReadReceived(const uint8_t* bytes, int length)
{
    const int count = bytes ? std::clamp(length, 0, kSize) : 0;
    // Clearing first leaves the fields past the end of a short record at 0. An empty or null
    // record is all 0 as well, without Reset's values such as 16 players.
    std::memset(bytes_, 0, kSize);
    if (count > 0)
        std::memcpy(bytes_, bytes, static_cast<size_t>(count));
    TerminateTexts();
}

void NetSessionSettings::TerminateTexts()
{
    fixedtext::Terminate(bytes_ + kGameName, kGameNameSize);
    fixedtext::Terminate(bytes_ + kTrack, kTrackSize);
    fixedtext::Terminate(bytes_ + kGameDatabase, kGameDatabaseSize);
}

int16_t NetSessionSettings::I16(int offset) const { return le::GetInt16(bytes_ + offset); }
void NetSessionSettings::SetI16(int offset, int16_t value) { le::PutInt16(bytes_ + offset, value); }
int32_t NetSessionSettings::I32(int offset) const { return le::GetInt32(bytes_ + offset); }
void NetSessionSettings::SetI32(int offset, int32_t value) { le::PutInt32(bytes_ + offset, value); }
float NetSessionSettings::F32(int offset) const { return le::GetFloat(bytes_ + offset); }
void NetSessionSettings::SetF32(int offset, float value) { le::PutFloat(bytes_ + offset, value); }

std::string NetSessionSettings::Text(int offset, int size) const { return fixedtext::Read(bytes_ + offset, size); }

void NetSessionSettings::SetText(int offset, int size, const std::string& text)
{
    fixedtext::Write(bytes_ + offset, size, text);
}

} // namespace tarn
