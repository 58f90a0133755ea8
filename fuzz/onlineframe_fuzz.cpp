// Received bytes at the frame reader of the online connections, without a key and with
// one. The first input byte picks the key and the piece size in which the rest arrives;
// after each piece the reader's collected count must stay within one frame, and every
// packet it hands up must be a whole number of blocks within the maximum packet size.
#include <cstdint>
#include <vector>

#include "NetCommon/PacketTranslator.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

struct Sink : tarn::PacketTranslatorCallbackHandler {
    void WriteBytes(const uint8_t*, uint32_t) override {}
    void OnPacket(const uint8_t* payload, uint32_t length, bool) override
    {
        Check(length > 0 && length % 8 == 0 && length <= 10240);
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum = static_cast<uint8_t>(sum + payload[i]);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::vector<uint8_t> input = fuzz_check::Copy(data + 1, size - 1);
    Sink sink;
    tarn::PacketTranslator reader(&sink, 10240);
    if (mode & 1) {
        const uint8_t key[] = {'s', 'e', 'c', 'r', 'e', 't'};
        reader.SetKey(key, sizeof key);
    }
    const size_t piece = 1 + (mode >> 1);
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t count = input.size() - at < piece ? input.size() - at : piece;
        const std::vector<uint8_t> chunk(input.begin() + static_cast<std::ptrdiff_t>(at),
                                         input.begin() + static_cast<std::ptrdiff_t>(at + count));
        reader.ReadFrame(chunk.data(), chunk.size());
        Check(reader.GetCollectedCount() < 10240 + tarn::PacketTranslator::kHeaderBytes);
    }
    return 0;
}
