#pragma once
// The session's table of players: every node's player record as the transport last
// reported it, the nodes in the order reported, which record belongs to which node, and
// which node drives which slot (the host's own assignment and what a client learns from
// the records of ready drivers).
#include <cstdint>
#include <map>

#include "Net/NetPlayerInfo.h"

namespace tarn {

struct NetNodeEntry {
    int32_t node = -1;  // -1 in an empty entry
    int32_t kind = 0;   // as the transport reports it: 1, 2 or 3
    int32_t extra = 0;  // carried as reported
};

// How a remote car's drawn pose is pulled toward what it last reported: a spring with its
// damping, and the history the pull works from. One per slot and one for the safety car.
struct NetSmoothingRecord {
    static constexpr float kSpring = 10.0f;
    static constexpr float kDamping = 6.325f; // 2 x the square root of the spring, critical

    float spring = kSpring;
    float damping = kDamping;
    float receivedPosition[3] = {};
    float receivedVelocity[3] = {};
    float smoothedPosition[3] = {};
    float smoothedVelocity[3] = {};

    void Reset() { *this = NetSmoothingRecord{}; }
};

struct NetPlayerTable {
    static constexpr int kRecords = 208;
    static constexpr int kSlots = 104;
    static constexpr int32_t kFreeSlot = -1;

    NetPlayerInfo records[kRecords];
    NetNodeEntry nodes[kRecords];
    int32_t playerCount = 0;
    std::map<int32_t, int32_t> nodeToRecord;
    int32_t hostSlots[kSlots];
    int32_t clientSlots[kSlots];
    static constexpr int kSmoothedSlots = 105;
    NetSmoothingRecord smoothing[kSmoothedSlots];
    // Seconds a lost connection is given before the session ends.
    float disconnectCountdown = 0.0f;

    NetPlayerTable();
};

class NetCommImpl {
public:
    static constexpr float kDisconnectCountdown = 5.0f;

    // The session's one table, built on first use.
    static NetPlayerTable& Table();

    // Every record empty, no node known, the client slot table free, and every slot's
    // interpolator empty.
    static void ResetPlayerRecords();
    // The start of a session: as ResetPlayerRecords, every node entry empty, every slot's
    // smoothing back to its spring and without history, no players counted and the
    // disconnect countdown full.
    static void ResetTables();
    // The n-th node the transport reports, with its data block (empty: an empty record).
    // The block is a peer's: it is read through the record's checked reader. A ready
    // driver with a slot of the race enters the client slot table. False when the table
    // is full.
    static bool AddReportedNode(const NetNodeEntry& entry, const uint8_t* data, int length);
};

} // namespace tarn
