/*
 * Decides, frame by frame, which messages go to each node within a byte budget. BeginFrame drops
 * the last frame's messages and departed peers, MarkActive registers nodes, and Enqueue sorts
 * copies into two lists. Schedule then builds the output for one node, and PopNext drains it
 * before the next Schedule call replaces it. Both lists stay in place between Schedule calls, so
 * one queued message can go to several nodes.
 */
#include "Net/NetOutQueue.h"

#include <algorithm>

#include "App/Source/Render/vidman.h"

namespace tarn {

// Rates are in bytes per second, the unit SetRates converts to.
int32_t NetOutQueue::RateOfConnectionType(int32_t type)
{
    switch (type) {
    case 1: return 2975;
    case 2: return 7200;
    case 3: return 28800;
    case 4: return 625000;
    default: return kDefaultRate;
    }
}

float NetOutQueue::BurstPeriod(int32_t rate)
{
    if (rate <= 1487)
        return 1.0f / 6.0f;
    if (rate <= 2975)
        return 1.0f / 8.0f;
    if (rate <= 7200)
        return 1.0f / 12.0f;
    if (rate <= 28800)
        return 1.0f / 16.0f;
    return 1.0f / 64.0f;
}

NetOutQueue& NetOutQueue::Instance()
{
    // Never deleted, so the queue stays usable while other static objects are destroyed at exit.
    static NetOutQueue* queue = new NetOutQueue();
    return *queue;
}

void NetOutQueue::Reset(int32_t ownConnectionType)
{
    // The rates from SetRates survive a reset; peers, with their carry and timers, do not.
    ownType_ = ownConnectionType;
    if (!timerStarted_) {
        frameTimer_.Init(1);
        timerStarted_ = true;
    }
    frameTimer_.Reset();
    frameTimer_.Lap();
    scale_ = 1.0f;
    frameTime_ = 0.0f;
    important_.clear();
    vehicleStates_.clear();
    peers_.clear();
    activeCount_ = 0;
    output_.clear();
    outputNext_ = 0;
}

void NetOutQueue::SetRates(int32_t uploadKbits, int32_t downloadKbits)
{
    // In 64 bits: a large setting must not wrap into a small or negative rate.
    const auto toBytes = [](int32_t kbits) {
        // 256 becomes 32000 bytes per second. Zero or negative settings leave the earlier rate in
        // place.
        return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(kbits) * 1000 / 8, INT32_MAX));
    };
    if (uploadKbits > 0)
        uploadRate_ = toBytes(uploadKbits);
    if (downloadKbits > 0)
        downloadRate_ = toBytes(downloadKbits);
}

void NetOutQueue::SetPeerConnectionType(int32_t node, int32_t type)
{
    // Unknown nodes are ignored, so MarkActive must have created the entry first.
    const auto it = peers_.find(node);
    if (it != peers_.end())
        it->second.rate = RateOfConnectionType(type);
}

void NetOutQueue::BeginFrame(const std::set<int32_t>& nodes)
{
    if (!timerStarted_) {
        frameTimer_.Init(1);
        timerStarted_ = true;
    }
    BeginFrame(nodes, frameTimer_.Lap());
}

void NetOutQueue::BeginFrame(const std::set<int32_t>& nodes, double elapsedSeconds)
{
    // A NaN from a broken clock counts as the shortest frame.
    float seconds = static_cast<float>(elapsedSeconds);
    if (!(seconds >= kMinFrameTime))
        seconds = kMinFrameTime;
    // The upper limit keeps a long stall from producing a huge budget.
    frameTime_ = std::min(seconds, kMaxFrameTime);
    important_.clear();
    vehicleStates_.clear();
    output_.clear();
    outputNext_ = 0;
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (nodes.count(it->first) == 0) {
            it = peers_.erase(it);
        } else {
            it->second.active = 0;
            ++it;
        }
    }
    activeCount_ = 0;
}

void NetOutQueue::MarkActive(int32_t node)
{
    // Creates the peer on first use. Call once per node and frame, since every call raises the
    // count that RateFor divides by.
    peers_[node].active = 1;
    ++activeCount_;
}

bool NetOutQueue::IsImportant(const NetMessage& message)
{
    // Only vehicle states of a class below 2 may be left out when the budget runs short.
    return message.GetClass() >= 2 || message.GetFamily() != kFamilyVehicleState;
}

int32_t NetOutQueue::WireSize(const NetMessage& message)
{
    return message.GetPayloadLength() + static_cast<int32_t>(NetMessage::kHeaderSize);
}

void NetOutQueue::Enqueue(const NetMessage& message)
{
    if (message.GetPayloadLength() > NetMessage::kMaxPayload)
        return;
    // The lists may move when they grow: a schedule made before is dropped rather than
    // left pointing into freed records.
    output_.clear();
    outputNext_ = 0;
    std::vector<NetMessage>& list = IsImportant(message) ? important_ : vehicleStates_;
    list.emplace_back();
    list.back().Copy(message);
}

const NetOutQueue::Peer* NetOutQueue::FindPeer(int32_t node) const
{
    const auto it = peers_.find(node);
    return it == peers_.end() ? nullptr : &it->second;
}

int32_t NetOutQueue::RateFor(int32_t node) const
{
    const Peer* peer = FindPeer(node);
    if (!peer)
        return 0;
    const int32_t own = uploadRate_ > 0 ? uploadRate_ : RateOfConnectionType(ownType_);
    // One marked node is left out of the split. With four active and 28800 of upload, each peer
    // gets 9600, or less if its own rate is lower.
    const int32_t others = std::max(1, activeCount_ - 1);
    return std::min(own / others, peer->rate);
}

void NetOutQueue::Schedule(int32_t localSlot, int32_t node)
{
    (void)localSlot;
    output_.clear();
    outputNext_ = 0;

    const auto found = peers_.find(node);
    Peer* peer = found == peers_.end() ? nullptr : &found->second;
    const int32_t rate = RateFor(node);
    // At rate 7200, a frame of 1/16 s and scale 1 this gives 450 bytes.
    int64_t budget = static_cast<int64_t>(static_cast<float>(rate) * frameTime_ * scale_);
    if (peer) {
        budget += peer->carry;
        peer->carry = 0;
    }

    // Important messages go out whatever the budget, even to a node without a peer entry. They can
    // push it below zero, which holds back vehicle states; that debt is not carried over.
    for (const NetMessage& message : important_) {
        if (message.GetSender() == node)
            continue;
        output_.push_back(&message);
        budget -= WireSize(message);
    }

    if (!peer)
        return;
    const float period = BurstPeriod(rate);
    // This timer runs on the input time step, not on frameTime_.
    peer->sendTimer += static_cast<float>(gVidMan.GetInputTimeStep());
    if (peer->sendTimer >= period && budget > 0) {
        // Keeps the remainder, but at most one period, so a long gap cannot build up a series of
        // bursts.
        peer->sendTimer = std::clamp(peer->sendTimer - period, 0.0f, period);
        // The period is used up even when the budget is too small for a burst; the bytes then go
        // into the carry.
        if (budget / kMinBurstBudget >= 1) {
            for (const NetMessage& message : vehicleStates_) {
                // Checked before each message, so the last one may overshoot the budget.
                if (budget <= 0)
                    break;
                if (message.GetSender() == node)
                    continue;
                output_.push_back(&message);
                budget -= WireSize(message);
            }
        }
    }
    if (budget > 0) {
        // Unused budget is saved up to one period's worth: at rate 2975 that is 1/8 s, or 371
        // bytes. The UINT16_MAX limit keeps the cast from wrapping.
        const int64_t burst = std::max<int64_t>(0, static_cast<int64_t>(static_cast<float>(rate) * period));
        peer->carry = static_cast<uint16_t>(std::min<int64_t>({budget, burst, UINT16_MAX}));
    }
}

bool NetOutQueue::PopNext(const NetMessage** out)
{
    // The pointer handed out refers to a queued copy and is valid only until the next Enqueue,
    // BeginFrame or Reset.
    if (!out || outputNext_ >= output_.size())
        return false;
    *out = output_[outputNext_++];
    return true;
}

} // namespace tarn
