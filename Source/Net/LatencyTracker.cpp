/*
 * Measures how late each node's records arrive and how much traffic comes in. OnReceive stores a
 * delay sample in the sender's entry and corrects the record's time; Update advances the timers
 * that space the samples and turns the byte and packet counts into rates. GetLatency makes an
 * estimate from the samples and, when caching, stores the part above the threshold, which
 * OnReceive then applies to later records. Entries are found through the player table, so a node
 * without a record there is not tracked.
 */
#include "Net/LatencyTracker.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {
// Delays are kept in whole milliseconds within 8 bits: a later one is 255, so that a
// late node never reads as a fast one.
constexpr int kMaxSampleMs = 255;
constexpr float kFirstThreshold = 0.35f;
// How far before the session clock a record's time may lie, beyond the threshold.
constexpr float kTimeWindowBeyondThreshold = 1.0f;
constexpr int kRecordOverhead = 12;
} // namespace

// Created on first use and never deleted, so it stays valid until the process ends.
LatencyTracker& LatencyTracker::Instance()
{
    static LatencyTracker* tracker = new LatencyTracker();
    return *tracker;
}

// Gives null for a node that is not in the table or whose record lies outside entries_; callers
// must check for it.
LatencyTracker::Entry* LatencyTracker::Find(int32_t node)
{
    const NetPlayerTable& table = NetCommImpl::Table();
    const auto found = table.nodeToRecord.find(node);
    if (found == table.nodeToRecord.end() || found->second < 0 || found->second >= kEntries)
        return nullptr;
    return &entries_[found->second];
}

const LatencyTracker::Entry* LatencyTracker::Find(int32_t node) const
{
    return const_cast<LatencyTracker*>(this)->Find(node);
}

void LatencyTracker::OnReceive(NetMessage& record, float now)
{
    Entry* entry = Find(record.GetSender());
    if (!entry)
        return;
    entry->silence = 0.0f;
    const float sent = record.GetTime();
    const bool finite = std::isfinite(sent);
    // Samples are spaced by kSampleSpacing so that a burst of records does not fill the ring. A
    // new sample drops the cached estimate. The delay comes from the time as sent, before the
    // correction below: sent at 9.88 and received at 10.0 gives 120. A time ahead of the clock
    // gives 0.
    if (finite && entry->sampleTimer > kSampleSpacing) {
        entry->cachedEstimate = kNoEstimate;
        const double delayMs = std::round((static_cast<double>(now) - sent) * 1000.0);
        entry->samples[entry->ringPosition] =
            static_cast<int16_t>(std::clamp(delayMs, 0.0, static_cast<double>(kMaxSampleMs)));
        if (entry->sampleCount < kSamples)
            ++entry->sampleCount;
        entry->ringPosition = static_cast<uint8_t>((entry->ringPosition + 1) % kSamples);
        entry->sampleTimer = 0.0f;
    }
    // A time word that is no number says nothing of when the record was made: it is taken
    // as made now.
    float time = finite ? sent : now;
    float excess = 0.0f;
    if (GetExcess(record.GetSender(), excess))
        time -= excess;
    // With a threshold of 0.35 and a clock at 10.0, the time is held between 8.65 and 10.0, so a
    // record never lies in the future or far in the past.
    const float earliest = now - (threshold_ + kTimeWindowBeyondThreshold);
    time = std::max(std::min(time, now), earliest);
    record.SetTime(time);
    meterBytes_ += record.GetPayloadLength() + kRecordOverhead;
    ++meterPackets_;
}

void LatencyTracker::Update(float dt)
{
    meterClock_ += dt;
    if (meterClock_ > 1.0f) {
        bytesPerSecond_ = static_cast<float>(meterBytes_) / meterClock_;
        packetsPerSecond_ = static_cast<float>(meterPackets_) / meterClock_;
        meterClock_ = 0.0f;
        meterBytes_ = 0;
        meterPackets_ = 0;
    }
    for (Entry& entry : entries_) {
        entry.silence += dt;
        entry.sampleTimer += dt;
    }
}

// Clears every node's entry and updates the threshold. Without withCounters, the traffic totals
// and the last rates are kept and only the meter's clock restarts.
void LatencyTracker::Reset(bool withCounters)
{
    meterClock_ = 0.0f;
    if (withCounters) {
        meterBytes_ = 0;
        meterPackets_ = 0;
        bytesPerSecond_ = 0.0f;
        packetsPerSecond_ = 0.0f;
    }
    UpdateThreshold();
    for (Entry& entry : entries_)
        entry = Entry{};
}

void LatencyTracker::ResetNode(int32_t node)
{
    if (Entry* entry = Find(node))
        *entry = Entry{};
}

// While the threshold is still negative the fixed first value is used and the player file is not
// read; later calls take the larger of its two settings.
void LatencyTracker::UpdateThreshold()
{
    if (threshold_ < 0.0f) {
        threshold_ = kFirstThreshold;
        return;
    }
    threshold_ = std::max(gPlayerFile[pf::CollisionThreshold].Get(), gPlayerFile[pf::AcceptableLatency].Get());
}

int LatencyTracker::GetSampleCount(int32_t node) const
{
    const Entry* entry = Find(node);
    return entry ? entry->sampleCount : 0;
}

float LatencyTracker::GetSilence(int32_t node) const
{
    const Entry* entry = Find(node);
    return entry ? entry->silence : 0.0f;
}

// The excess is set only by a caching call of GetLatency, so it stays at zero for a node until
// such a call finds its estimate above the threshold.
bool LatencyTracker::GetExcess(int32_t node, float& seconds) const
{
    const Entry* entry = Find(node);
    seconds = entry ? static_cast<float>(entry->excess) * 0.001f : 0.0f;
    return entry && entry->excess != 0;
}

// The local node and slots whose vehicle is not remotely controlled have no latency. Otherwise
// false comes with kUnknownLatency, when there are no samples or, for a caching call, when the
// ring is not yet full. Without cache a partly filled ring is enough, and nothing is stored.
bool LatencyTracker::GetLatency(int32_t node, float& seconds, bool cache)
{
    const int32_t slot = NetCommImpl::SlotOfNode(node);
    if (slot < 0 || slot >= NetPlayerTable::kSlots) {
        if (node == NetComm::GetLocalNodeId()) {
            seconds = 0.0f;
            return true;
        }
    } else if (gDynMan.GetSlot(slot).GetVehicle().GetController() != kControllerRemote) {
        seconds = 0.0f;
        return true;
    }
    Entry* entry = Find(node);
    if (!entry || entry->sampleCount == 0) {
        seconds = kUnknownLatency;
        return false;
    }
    if (entry->cachedEstimate > 0.0f) {
        seconds = entry->cachedEstimate;
        return true;
    }
    if (cache && entry->sampleCount < kSamples) {
        seconds = kUnknownLatency;
        return false;
    }
    // The middle third of the sorted samples: neither a lucky packet nor a stalled one
    // moves the estimate.
    int16_t sorted[kSamples];
    const int count = entry->sampleCount;
    std::copy(entry->samples, entry->samples + count, sorted);
    std::sort(sorted, sorted + count);
    // With 10 samples, 3 are used, starting at index 3 of the sorted ones. With 1 or 2 the product
    // truncates to 0, so at least one is taken.
    const int used = std::max(1, static_cast<int>(count * 0.334));
    const int first = (count - used) / 2;
    int sum = 0;
    for (int i = first; i < first + used; ++i)
        sum += sorted[i];
    const float estimate = static_cast<float>(sum) / static_cast<float>(used) * 0.001f;
    seconds = estimate;
    if (cache) {
        entry->cachedEstimate = estimate;
        // An estimate of 0.40 against a threshold of 0.35 stores 50 milliseconds. The value is
        // capped at 255, and one at or below the threshold stores 0, which clears an earlier
        // excess.
        entry->excess = estimate > threshold_
                            ? static_cast<int16_t>(std::min(255.0, std::round((estimate - threshold_) * 1000.0)))
                            : 0;
    }
    return true;
}

} // namespace tarn
