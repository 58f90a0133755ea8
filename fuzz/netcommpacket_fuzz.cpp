// A peer's packets as the session's receive loop hands them on after the transport took
// them, on a host and on a client: nothing is read past what arrived, and what enters the
// incoming pool on a host is about the sender's own car or nothing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2048)
        return 0;
    // The first byte chooses the side and the sending node; the rest are packets, each
    // behind a length byte pair.
    const bool host = (data[0] & 1) != 0;
    const int32_t sender = 2 + (data[0] >> 1) % 4;
    NetComm::SetMode(host ? kNetPlayerHost : kNetClient);
    NetComm::SetNodeIds(1, host ? 1 : 2);
    NetPlayerTable& table = NetCommImpl::Table();
    std::fill(std::begin(table.hostSlots), std::end(table.hostSlots), NetPlayerTable::kFreeSlot);
    table.hostSlots[3] = 3;
    table.clientSlots[5] = 4;
    IncomingMessages().Clear();
    NetCommImpl::AuthPieces().clear();

    size_t at = 1;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at]) | (static_cast<size_t>(data[at + 1] & 3) << 8),
                                               size - at - 2);
        const std::vector<uint8_t> packet = fuzz_check::Copy(data + at + 2, length);
        NetCommImpl::HandlePacket(packet.data(), static_cast<int>(length), sender);
        at += 2 + length;
    }

    MessagePool& ring = IncomingMessages();
    ring.Rewind();
    NetMessage record;
    while (ring.NextCopy(record)) {
        Check(record.GetPayloadLength() <= NetMessage::kMaxPayload);
        if (host)
            Check(record.GetSlot() == (sender == 3 ? 3 : NetCommImpl::kNoSlotOfHost));
    }
    Check(NetCommImpl::AuthPieces().size() <= 32);
    ring.Clear();
    NetComm::SetMode(kNetOff);
    return 0;
}
