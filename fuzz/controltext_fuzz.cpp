// Received bytes as a control datagram: whatever the text, the parser stays inside the
// bytes, and what it reads of a join answer writes back to a text that reads the same.
#include <cstdint>
#include <string>
#include <vector>

#include "Net/WireProtocol.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    using namespace VirIvevuv;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    ControlMessage message;
    if (!ParseControlText(bytes.data(), static_cast<int>(size), &message))
        return 0;
    Check(IsControlDatagram(bytes.data(), static_cast<int>(size)));
    Check(message.request.size() <= static_cast<size_t>(kMaxControlText));
    Check(message.message.size() < static_cast<size_t>(kJoinMessageBytes));
    ControlMessage again;
    if (message.kind == ControlKind::JoinInfo) {
        const std::string text = MakeJoinInfoText(message.tcpPort, message.seenAddress, message.hasNonce ? message.nonce : nullptr);
        Check(ParseControlText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), &again));
        Check(again.kind == ControlKind::JoinInfo && again.tcpPort == message.tcpPort &&
              again.seenAddress == message.seenAddress && again.hasNonce == message.hasNonce);
    }
    if (message.kind == ControlKind::JoinRequest)
        Check(JoinTextOf(message.request).size() < message.request.size() || JoinTextOf(message.request).empty());
    return 0;
}
