// Any bytes received on an ICMP socket, of either kind: the reply check reads only what
// came and accepts only an echo reply.
#include <cstdint>

#include "Platform/Net/IcmpPing.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using plat::net::IcmpPing;
using plat::net::IcmpSocketKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    const IcmpSocketKind kind = (data[0] & 1) ? IcmpSocketKind::Raw : IcmpSocketKind::Datagram;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data + 1, size - 1);
    if (IcmpPing::CheckReply(bytes.data(), static_cast<int>(bytes.size()), kind)) {
        const size_t header = kind == IcmpSocketKind::Raw ? (bytes[0] & 0x0F) * 4u : 0u;
        Check(bytes.size() >= header + 8 && bytes[header] == 0);
    } else {
        Check(plat::net::GetLastError() == plat::net::kErrNotOurReply);
    }
    return 0;
}
