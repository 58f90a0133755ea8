#pragma once
// The outgoing throttle of a host that relays every player's car states: each frame the
// session hands it the messages to send or relay, and then asks it, player by player,
// which of them that player gets now. Important messages always go; car states go in
// bursts whose spacing and size follow the bytes per second the host can spend on that
// player, so that a slow connection is not flooded.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Framework/Timer.h"
#include "App/Source/Replay/NetMessage.h"

namespace tarn {

class NetOutQueue {
public:
    // Connection types 0..4 (a player's "Net Connection Type").
    static constexpr int32_t kDefaultRate = 1487;
    static int32_t RateOfConnectionType(int32_t type);
    // The spacing of the car-state bursts for a byte rate, in seconds.
    static float BurstPeriod(int32_t rate);
    // A burst is sent only when the budget holds at least one record's worth.
    static constexpr int32_t kMinBurstBudget = 48;
    static constexpr float kMinFrameTime = 0.001f;
    static constexpr float kMaxFrameTime = 1.0f;

    struct Peer {
        float sendTimer = 0.0f;
        uint8_t active = 0;
        int32_t rate = 0; // bytes per second; 0 until the player's type is known
        uint16_t carry = 0;
    };

    // The one queue of the program, built on first use.
    static NetOutQueue& Instance();

    // A new session: the host's own connection type; no peers, no messages.
    void Reset(int32_t ownConnectionType);
    // Rates in kbit/s; a value of 0 or less keeps the old one.
    void SetRates(int32_t uploadKbits, int32_t downloadKbits);
    void SetPeerConnectionType(int32_t node, int32_t type);
    // Starts a frame with the ids of the session's nodes: the frame time is read from the
    // queue's own timer; peers of nodes that left are dropped with their carry.
    void BeginFrame(const std::set<int32_t>& nodes);
    // The same with the seconds since the previous frame given (clamped to
    // kMinFrameTime..kMaxFrameTime).
    void BeginFrame(const std::set<int32_t>& nodes, double elapsedSeconds);
    void MarkActive(int32_t node);
    // Keeps a copy of the message for this frame. A message whose payload length does not
    // fit a record is not kept.
    void Enqueue(const NetMessage& message);
    // Chooses the messages node gets this frame; read them with PopNext. The slot of the
    // local player is the throttle's reference for ordering, which only a pass over the
    // peers' last states would need.
    void Schedule(int32_t localSlot, int32_t node);
    bool PopNext(const NetMessage** out);

    int32_t GetUploadRate() const { return uploadRate_; }
    int32_t GetDownloadRate() const { return downloadRate_; }
    float GetFrameTime() const { return frameTime_; }
    int32_t GetActiveCount() const { return activeCount_; }
    const Peer* FindPeer(int32_t node) const;
    // The byte rate that Schedule spends on node this frame (0 for a node without a peer).
    int32_t RateFor(int32_t node) const;

private:
    static bool IsImportant(const NetMessage& message);
    static int32_t WireSize(const NetMessage& message);

    int32_t ownType_ = 0;
    HiResTimer frameTimer_;
    bool timerStarted_ = false;
    int32_t uploadRate_ = -1;
    int32_t downloadRate_ = -1;
    float frameTime_ = 0.0f;
    float scale_ = 1.0f;
    std::vector<NetMessage> important_;
    std::vector<NetMessage> vehicleStates_;
    std::map<int32_t, Peer> peers_;
    int32_t activeCount_ = 0;
    std::vector<const NetMessage*> output_;
    size_t outputNext_ = 0;
};

} // namespace tarn
