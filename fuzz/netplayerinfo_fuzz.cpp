// Received bytes as a node's player record, read as the player table reads every node's
// data block: no text may run past its field, and a ready driver may enter only a slot
// of the race.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/NetCommImpl.h"
#include "Net/NetPlayerInfo.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using tarn::NetCommImpl;
using tarn::NetPlayerInfo;
using tarn::NetPlayerTable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    NetPlayerInfo info;
    info.ReadReceived(bytes.data(), static_cast<int>(size));
    Check(info.GetDriverName().size() < NetPlayerInfo::kDriverNameSize);
    Check(info.GetNationality().size() < NetPlayerInfo::kNationalitySize);
    Check(info.GetVehicle().size() < NetPlayerInfo::kVehicleSize);
    Check(info.GetSkin().size() < NetPlayerInfo::kSkinSize);
    Check(info.GetVehiclePath().size() < NetPlayerInfo::kVehiclePathSize);
    Check(info.GetOnlineName().size() < NetPlayerInfo::kOnlineNameSize);
    // Beyond the texts' terminators the record holds what was sent.
    const size_t kept = std::min<size_t>(size, NetPlayerInfo::kSize);
    if (kept > 0)
        Check(std::memcmp(info.Bytes() + NetPlayerInfo::kSlot, bytes.data() + NetPlayerInfo::kSlot,
                          kept > NetPlayerInfo::kSlot ? kept - NetPlayerInfo::kSlot : 0) == 0);

    NetCommImpl::ResetTables();
    Check(NetCommImpl::AddReportedNode({42, 1, 0}, bytes.data(), static_cast<int>(size)));
    const NetPlayerTable& table = NetCommImpl::Table();
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot)
        Check(table.clientSlots[slot] == -1 || (slot == info.GetSlot() && info.IsReadyDriver()));
    return 0;
}
