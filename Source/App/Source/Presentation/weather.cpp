#include "App/Source/Presentation/weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"

namespace tarn {

float Weather::rain = 0.0f;
float Weather::onPathWetness = 0.0f;
float Weather::offPathWetness = 0.0f;
float Weather::wetnessTable[Weather::kWetnessTableSize] = {};
float Weather::ambientTemperature = 20.0f;
float Weather::fuelMultiplier = 1.0f;
float Weather::wearMultiplier = 1.0f;
float Weather::effectMultiplier = 1.0f;
float Weather::cloud = 0.0f;
float Weather::trackTemperature = 20.0f;
float Weather::flash = 0.0f;
float Weather::stepCountdown = 0.0f;
float Weather::shownCloud = 0.0f;
bool Weather::hasBeenWet = false;
std::string Weather::skyNames[3];
int32_t Weather::skySessionType = -1;
int32_t Weather::skyApplyCount = 0;

void Weather::Reset()
{
    clockTime = 43200.0f;
    appliedMode = 1;
    modeApplied = false;
    rain = 0.0f;
    onPathWetness = 0.0f;
    offPathWetness = 0.0f;
    for (float& entry : wetnessTable)
        entry = 0.0f;
    ambientTemperature = 20.0f;
    fuelMultiplier = 1.0f;
    wearMultiplier = 1.0f;
    effectMultiplier = 1.0f;
    cloud = 0.0f;
    trackTemperature = 20.0f;
    flash = 0.0f;
    stepCountdown = 0.0f;
    shownCloud = 0.0f;
    hasBeenWet = false;
    for (std::string& name : skyNames)
        name.clear();
    skySessionType = -1;
    skyApplyCount = 0;
}

namespace {

// A node that runs the session makes its own weather; it follows records only while a
// replay is viewed without playing.
bool FollowsReceivedWeather(bool networkedOnly)
{
    const bool runsSession = NetComm::IsAuthority() && (!networkedOnly || NetComm::IsNetworked());
    const bool viewingStill = ReplayManager::IsPlaybackState() && !ReplayManager::IsInstantReplayShown();
    return !runsSession || viewingStill;
}

} // namespace

void Weather::ReceiveState(const NetMessage& message)
{
    if (!FollowsReceivedWeather(false))
        return;
    const uint8_t* p = message.Payload();
    constexpr float kFraction = 1.0f / 65535.0f;
    constexpr float kDegrees = 1.0f / 128.0f;
    cloud = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p))) * kFraction;
    rain = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p + 2))) * kFraction;
    onPathWetness = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p + 4))) * kFraction;
    offPathWetness = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p + 6))) * kFraction;
    ambientTemperature = static_cast<float>(le::GetInt16(p + 8)) * kDegrees;
    trackTemperature = static_cast<float>(le::GetInt16(p + 10)) * kDegrees;
    if (offPathWetness > 0.0f)
        hasBeenWet = true;
    stepCountdown = std::fabs(shownCloud - cloud) > 0.5f ? 0.0f : 2.0f;
}

bool Weather::ReceiveSkyTextures(const NetMessage& message)
{
    const char* text = reinterpret_cast<const char*>(message.Payload());
    const size_t length = static_cast<size_t>(message.GetPayloadLength());
    std::string names[3];
    size_t at = 0;
    for (std::string& name : names) {
        const void* end = at < length ? std::memchr(text + at, '\0', length - at) : nullptr;
        if (!end)
            return false;
        const size_t size = static_cast<size_t>(static_cast<const char*>(end) - (text + at));
        name.assign(text + at, size);
        at += size + 1;
    }
    if (!FollowsReceivedWeather(true))
        return true;
    const int32_t session = message.GetSessionType();
    if (names[0] == skyNames[0] && names[1] == skyNames[1] && names[2] == skyNames[2]) {
        if (skySessionType != -1)
            skySessionType = session;
        return true;
    }
    const bool viewingStill = ReplayManager::IsPlaybackState() && !ReplayManager::IsInstantReplayShown();
    if (viewingStill || session == gGame.GetSessionType()) {
        for (int i = 0; i < 3; ++i)
            skyNames[i] = names[i];
        ++skyApplyCount;
    }
    skySessionType = session;
    return true;
}

float Weather::GetWetnessAtDistance(float distance)
{
    const float position = distance / kWetnessTableStep;
    // Negative and NaN distances read the first entry.
    if (!(position > 0.0f))
        return wetnessTable[0];
    if (position >= static_cast<float>(kWetnessTableSize - 1))
        return wetnessTable[kWetnessTableSize - 1];
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    return wetnessTable[i] + (wetnessTable[i + 1] - wetnessTable[i]) * f;
}

int Weather::GetSurfaceSoundKind() { return (onPathWetness + offPathWetness) * 0.5f > 0.05f ? 20 : 27; }

void Weather::Load() {}
void Weather::Restart(bool) {}
void Weather::End() {}
void Weather::Update() {}

} // namespace tarn
