#include "Net/NetCommImpl.h"

#include <algorithm>

#include "Net/netcomm.h"

namespace tarn {

NetPlayerTable::NetPlayerTable()
{
    std::fill(std::begin(hostSlots), std::end(hostSlots), kFreeSlot);
    std::fill(std::begin(clientSlots), std::end(clientSlots), kFreeSlot);
}

NetPlayerTable& NetCommImpl::Table()
{
    static NetPlayerTable* table = new NetPlayerTable();
    return *table;
}

void NetCommImpl::ResetPlayerRecords()
{
    NetPlayerTable& table = Table();
    for (NetPlayerInfo& record : table.records)
        record.Reset();
    table.nodeToRecord.clear();
    std::fill(std::begin(table.clientSlots), std::end(table.clientSlots), NetPlayerTable::kFreeSlot);
    NetComm::ResetInterpolators();
}

void NetCommImpl::ResetTables()
{
    ResetPlayerRecords();
    NetPlayerTable& table = Table();
    for (NetNodeEntry& entry : table.nodes)
        entry.node = -1;
    for (NetSmoothingRecord& record : table.smoothing)
        record.Reset();
    table.disconnectCountdown = kDisconnectCountdown;
    table.playerCount = 0;
}

bool NetCommImpl::AddReportedNode(const NetNodeEntry& entry, const uint8_t* data, int length)
{
    NetPlayerTable& table = Table();
    if (table.playerCount >= NetPlayerTable::kRecords)
        return false;
    const int32_t index = table.playerCount++;
    table.nodes[index] = entry;
    NetPlayerInfo& record = table.records[index];
    record.ReadReceived(data, length);
    table.nodeToRecord[entry.node] = index;
    if (record.IsReadyDriver())
        table.clientSlots[record.GetSlot()] = entry.node;
    return true;
}

} // namespace tarn
