// Chat lines (6), the data-file check's seeds and checks (31, 32), votes (60) and the
// delivery test's records (62), all arbitrary, from arbitrary senders with arbitrary
// player records, on a player host, a dedicated host and a client. Nothing is read past a
// payload, the message list keeps at most 64 texts, a node is kicked at most once, and
// every chat line sent holds at most 155 characters.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "Net/DedicatedServer.h"
#include "Net/GuaranteeTest.h"
#include "Net/NetCommImpl.h"
#include "Net/NetPlayerInfo.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    NetComm::Reset();
    DedicatedServer::Instance().Reset();
    GuaranteeTest::Reset();
    static const int32_t kModes[] = {kNetPlayerHost, kNetDedicatedHost, kNetClient};
    const int32_t mode = kModes[data[0] % 3];
    NetComm::SetMode(mode);
    NetComm::SetNodeIds(1, mode == kNetClient ? 2 : 1);
    NetPlayerTable& table = NetCommImpl::Table();
    // Nodes 1..5; byte 1 says which have a record: the next 500 bytes each.
    size_t at = 2;
    int index = 0;
    for (int32_t node = 1; node <= 5; ++node) {
        if ((data[1] >> (node - 1) & 1) == 0 || at + NetPlayerInfo::kSize > size)
            continue;
        const std::vector<uint8_t> record = fuzz_check::Copy(data + at, NetPlayerInfo::kSize);
        NetCommImpl::StoreReportedNode(index++, NetNodeEntry{node, node == 1 ? 1 : 2, 0}, record.data(),
                                       NetPlayerInfo::kSize);
        at += NetPlayerInfo::kSize;
    }
    if (data[1] & 0x40)
        table.hostSlots[data[1] & 7] = 2 + (data[0] >> 2) % 4;
    // Then records: a node byte, a type byte, a length byte pair and the payload.
    static const int kTypes[] = {6, 31, 32, 60, 62};
    while (at + 4 <= size) {
        const int32_t sender = 1 + data[at] % 6;
        const int type = kTypes[data[at + 1] % 5];
        const size_t length = std::min<size_t>(
            static_cast<size_t>(data[at + 2]) | (static_cast<size_t>(data[at + 3] & 1) << 8), size - at - 4);
        NetMessage record;
        if (record.Init(kFamilyRaceControl, type, static_cast<int>(length), data[at + 3] >> 1, 0.0f,
                        kClassGuaranteed)) {
            if (length > 0)
                std::memcpy(record.Payload(), data + at + 4, length);
            std::vector<uint8_t> bytes = fuzz_check::Copy(record.Bytes(), NetMessage::kHeaderSize + length);
            NetCommImpl::HandlePacket(bytes.data(), static_cast<int>(bytes.size()), sender);
            if (type == 62)
                GuaranteeTest::OnMessage(bytes.data() + NetMessage::kHeaderSize, static_cast<int>(length));
        }
        at += 4 + length;
        NetCommImpl::AdvanceJoinClock(0.25);
    }
    GuaranteeTest::Update(0.25f);

    Check(NetCommImpl::WaitingMessages().size() <= NetCommImpl::kMaxWaitingMessages);
    std::set<int32_t> kicked;
    for (const NetKickRecord& kick : NetCommImpl::Kicks())
        Check(kicked.insert(kick.node).second);
    for (const NetComm::SentRecord& sent : NetComm::GetSentRecords()) {
        NetMessage record;
        Check(sent.bytes.size() <= NetMessage::kSize);
        std::memcpy(record.Bytes(), sent.bytes.data(), sent.bytes.size());
        if (record.GetType() == 6)
            Check(record.GetPayloadLength() <= 4 + 155 + 1);
    }
    return 0;
}
