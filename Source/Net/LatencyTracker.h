#pragma once
// How late each node's messages arrive and how long it has been silent. Remote cars are
// drawn from states that arrive late and irregularly: the estimate of each node's delay
// decides how hard its car is smoothed, whether it may be hit, and whether its sender's
// clock needs a nudge. Entries are indexed like the player records, through the node map.
#include <cstdint>

namespace tarn {

class NetMessage;

class LatencyTracker {
public:
    static constexpr int kEntries = 208;
    static constexpr int kSamples = 16;
    // A sample is taken at most this often per node.
    static constexpr float kSampleSpacing = 0.5f;
    // What an unknown or unmeasured latency reads.
    static constexpr float kUnknownLatency = 9.999f;
    static constexpr float kNoEstimate = -1.0f;

    struct Entry {
        float silence = 0.0f;
        float sampleTimer = 0.0f;
        uint8_t sampleCount = 0;
        uint8_t ringPosition = 0;
        int16_t samples[kSamples] = {};
        float cachedEstimate = kNoEstimate;
        int16_t excess = 0; // milliseconds, 0..255
    };

    // One received record: the sender's delay sampled, its silence ended, and the
    // record's time word moved into the window the race can use. now is the session time.
    void OnReceive(NetMessage& record, float now);
    void Update(float dt);
    void Reset(bool withCounters);
    void ResetNode(int32_t node);
    void UpdateThreshold();

    int GetSampleCount(int32_t node) const;
    float GetSilence(int32_t node) const;
    bool GetExcess(int32_t node, float& seconds) const;
    bool GetLatency(int32_t node, float& seconds, bool cache);

    float GetThreshold() const { return threshold_; }
    float GetBytesPerSecond() const { return bytesPerSecond_; }
    float GetPacketsPerSecond() const { return packetsPerSecond_; }

    static LatencyTracker& Instance();

private:
    Entry* Find(int32_t node);
    const Entry* Find(int32_t node) const;

    float meterClock_ = 0.0f;
    int32_t meterBytes_ = 0;
    int32_t meterPackets_ = 0;
    float bytesPerSecond_ = 0.0f;
    float packetsPerSecond_ = 0.0f;
    float threshold_ = -1.0f;
    Entry entries_[kEntries];
};

} // namespace tarn
