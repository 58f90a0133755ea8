// Received bytes drive a sequence of reads of arbitrary widths, positionings and byte
// reads on a MemoryInBitBuffer. Every result is checked against a plain bit-by-bit
// reading of the same bytes, and every field read is written again through a
// MemoryOutBitBuffer whose image must match, so the fuzzer finds wrong values as well
// as reads outside the message.
//
// Input: byte 0 is the number of operation bytes that follow; the rest is the message,
// copied to a heap block of exactly its size. Byte 1 (when present) trims 0 to 7 bits
// off the message's length so that lengths need not be whole bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Framework/BitBuffer.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Model {
    const uint8_t* bytes;
    uint32_t length;
    uint32_t position = 0;
    bool overflow = false;

    uint32_t Bit(uint32_t at) const { return (bytes[at / 8] >> (7 - at % 8)) & 1u; }
    uint32_t ReadBits(int n)
    {
        if (n == 0)
            return 0;
        if (n < 0 || n > 32 || uint32_t(n) > length - position) {
            overflow = true;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | Bit(position++);
        return value;
    }
    void SetBitPosition(uint64_t p)
    {
        if (p > length)
            overflow = true;
        else
            position = uint32_t(p);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t opCount = std::min<size_t>(data[0], size - 1);
    const uint8_t* ops = data + 1;
    const size_t messageSize = size - 1 - opCount;
    if (messageSize > 1 << 20)
        return 0;
    std::unique_ptr<uint8_t[]> message(new uint8_t[messageSize ? messageSize : 1]);
    std::memcpy(message.get(), ops + opCount, messageSize);
    const uint32_t trim = opCount > 0 ? ops[0] & 7u : 0u;
    const uint32_t bits = messageSize * 8 > trim ? uint32_t(messageSize * 8 - trim) : 0u;

    tarn::MemoryInBitBuffer in;
    in.Attach(reinterpret_cast<const uint32_t*>(message.get()), bits);
    Model model{message.get(), bits};

    tarn::MemoryOutBitBuffer out;
    out.Allocate(8 * 1024);
    std::vector<uint8_t> written; // the bits the writer should hold, one per entry

    for (size_t i = 1; i < opCount; ++i) {
        const uint8_t op = ops[i];
        const int arg = op & 63;
        switch (op >> 6) {
        case 0: { // a field of 0 to 63 bits: widths above 32 must fail cleanly
            const uint32_t got = in.ReadBits(arg);
            Check(got == model.ReadBits(arg));
            if (arg >= 1 && arg <= 32 && !out.IsOverflow()) {
                out.WriteBits(got, arg);
                if (!out.IsOverflow())
                    for (int b = arg - 1; b >= 0; --b)
                        written.push_back((got >> b) & 1u);
            }
            break;
        }
        case 1: { // a position around the end of the message
            const uint64_t target = uint64_t(bits) * (arg & 3) / 2 + (arg >> 2) - 8;
            in.SetBitPosition(target);
            model.SetBitPosition(target);
            break;
        }
        case 2: { // a skip in bits or in bytes, forwards or back
            if (arg & 1) {
                const int64_t count = (arg >> 1) - 8;
                const int64_t target = int64_t(model.position) + count * 8;
                const bool ok = target >= 0 && target <= int64_t(bits);
                Check(in.Skip(count) == ok);
                model.SetBitPosition(ok ? uint64_t(target) : UINT64_MAX);
            } else {
                in.SkipBits(uint32_t(arg) * 3);
                model.SetBitPosition(uint64_t(model.position) + uint32_t(arg) * 3);
            }
            break;
        }
        case 3: { // whole bytes
            uint8_t buffer[64];
            const uint64_t got = in.Read(buffer, uint64_t(arg));
            const uint64_t expected = std::min<uint64_t>(arg, (model.length - model.position) / 8);
            Check(got == expected);
            for (uint64_t k = 0; k < expected; ++k)
                Check(buffer[k] == model.ReadBits(8));
            for (uint64_t k = expected; k < uint64_t(arg); ++k)
                Check(buffer[k] == 0);
            if (expected < uint64_t(arg))
                model.overflow = true;
            break;
        }
        }
        Check(in.GetBitPosition() == model.position);
        Check(in.IsOverflow() == model.overflow);
        Check(in.IsAtEnd() == (model.position >= model.length));
    }

    const auto* image = reinterpret_cast<const uint8_t*>(out.GetData());
    Check(out.GetSizeInBits() == written.size());
    for (size_t b = 0; b < written.size(); ++b)
        Check(((image[b / 8] >> (7 - b % 8)) & 1u) == written[b]);
    return 0;
}
