// Authentication data as a peer may send it, in blocks of any length and offset: what is
// kept stays one block per 128 bytes of one transfer, and an assembly gives exactly the
// transfer's bytes or nothing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/NetCommImpl.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    NetCommImpl::AuthPieces().clear();
    std::vector<NetAuthPiece> listed;
    // Each block: total and offset (int16 each), a size byte, then that many bytes.
    size_t at = 0;
    while (at + 5 <= size) {
        const size_t length = std::min<size_t>(data[at + 4], size - at - 5);
        // The payload as it arrives: n, offset, the bytes.
        std::vector<uint8_t> wire(4 + length);
        std::memcpy(wire.data(), data + at, 4);
        std::memcpy(wire.data() + 4, data + at + 5, length);
        NetCommImpl::KeepAuthPiece(wire.data(), static_cast<int>(wire.size()));
        int16_t total = 0;
        int16_t offset = 0;
        std::memcpy(&total, data + at, 2);
        std::memcpy(&offset, data + at + 2, 2);
        listed.push_back(NetAuthPiece{total, offset, std::vector<uint8_t>(data + at + 5, data + at + 5 + length)});
        at += 5 + length;
    }
    const std::vector<NetAuthPiece>& kept = NetCommImpl::AuthPieces();
    Check(kept.size() <= 32);
    for (const NetAuthPiece& block : kept) {
        Check(block.total == kept.front().total);
        Check(IsSoundAuthPiece(block.total, block.offset, static_cast<int>(block.bytes.size())));
    }
    const std::vector<NetAuthPiece>* lists[] = {&listed, &kept};
    for (const std::vector<NetAuthPiece>* list : lists) {
        int length = -1;
        std::vector<uint8_t> out;
        if (AssembleAuthPieces(*list, length, out)) {
            Check(length >= 1 && length <= NetAuthPiece::kMaxTotal);
            Check(static_cast<int>(out.size()) == length);
        } else {
            Check(out.empty());
        }
    }
    return 0;
}
