// The transport's callbacks into the session: the clock-sync reply, the room a host
// makes for a joining player, the join admission, and the node reports that fill the
// player table.
#include <chrono>
#include <cstring>

#include "App/Source/Frame/sessionclock.h"
#include "Framework/Trace.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kClockSyncDataBytes = 12;

// The first node of kind 3 (a computer driver that the host added); -1 when none. Run
// under the connection's node lock.
int32_t FindComputerDriverNode(VirIvevuv::Connection& connection)
{
    const int count = connection.GetNodeCount();
    for (int i = 0; i < count; ++i) {
        const VirIvevuv::Node* node = connection.GetNodeAt(i);
        if (node && node->kind == VirIvevuv::kNodeLocalExtra)
            return node->nodeId;
    }
    return -1;
}

} // namespace

// The reply carries the session type, the session counter and the restart flag, which
// goes out in one reply only.
bool NetCommResponse::GetClockSyncReply(int32_t, double* time, uint8_t* data, int* length)
{
    if (time)
        *time = SessionClock::Seconds();
    if (data) {
        std::memset(data, 0, kClockSyncDataBytes);
        data[0] = static_cast<uint8_t>(NetCommImpl::GetPublishedSessionType());
        const int32_t counter = NetCommImpl::GetPublishedSessionCounter();
        std::memcpy(data + 4, &counter, sizeof counter);
        data[8] = static_cast<uint8_t>(NetCommImpl::TakeRestartFlag());
    }
    if (length)
        *length = kClockSyncDataBytes;
    return true;
}

// A full session makes room for a joining player by removing one computer driver.
void NetCommResponse::OnJoinRequest(int)
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return;
    connection->LockNodes();
    const int32_t node = connection->GetNodeCount() == NetCommImpl::GetPublishedMaxPlayers()
                             ? FindComputerDriverNode(*connection)
                             : -1;
    connection->UnlockNodes();
    // Removed after the node lock is released: removing takes the stream lock first,
    // and taking it under the node lock would invert the transport's lock order.
    if (node >= 0)
        connection->RemoveNode(node);
}

bool NetCommResponse::CanAcceptJoin()
{
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return false;
    connection->LockNodes();
    const bool accept = connection->GetNodeCount() < NetCommImpl::GetPublishedMaxPlayers() ||
                        FindComputerDriverNode(*connection) >= 0;
    connection->UnlockNodes();
    return accept;
}

void NetCommResponse::OnNodeInfo(int index, int32_t nodeId, int32_t kind, int32_t isLocal, const uint8_t* data,
                                 int length)
{
    std::unique_lock<std::timed_mutex> lock(NetCommImpl::TableMutex(),
                                            std::chrono::milliseconds(NetCommImpl::kTableLockMs));
    if (!lock.owns_lock()) {
        SESSION_TRACE(1, "Dropped the report of node %d: the player table stayed locked", nodeId);
        return;
    }
    NetCommImpl::StoreReportedNode(index, NetNodeEntry{nodeId, kind, isLocal}, data, length);
}

} // namespace tarn
