// Any datagram reaching a hosting machine's LAN responder: only the search is answered,
// each source at most once a second, and the answer fits its buffer.
#include <chrono>
#include <cstdint>
#include <cstring>

#include "NetCommon/landiscovery.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using tarn::LanDiscovery;

namespace {

LanDiscovery& Responder()
{
    // Fields of every kind, a long text and a block, enough to reach the buffer's end.
    static LanDiscovery responder(
        [](LanDiscovery& d) {
            const int key = d.GetCurrentKey();
            static const uint8_t block[300] = {1, 2, 3};
            if (key % 3 == 0)
                d.WriteText(key, "A hosted game on the local network");
            else if (key % 3 == 1)
                d.WriteInt(key, key * 1000);
            else
                d.WriteBlock(key, block, sizeof block);
        },
        nullptr);
    static bool keyed = false;
    if (!keyed) {
        for (int key = 1; key <= 46; ++key)
            responder.AddKey(key);
        keyed = true;
    }
    return responder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > LanDiscovery::kSearchBytes + 4)
        return 0;
    uint32_t source;
    std::memcpy(&source, data, 4);
    const std::vector<uint8_t> datagram = fuzz_check::Copy(data + 4, size - 4);
    static auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    now += std::chrono::milliseconds(250);
    LanDiscovery& responder = Responder();
    const std::vector<uint8_t> answer =
        responder.HandleSearchDatagram(datagram.data(), static_cast<int>(datagram.size()), source, now);
    const std::vector<uint8_t> search = LanDiscovery::MakeSearchDatagram();
    const size_t textLength = strnlen(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    const bool isSearch = textLength == search.size() - 1 && std::memcmp(datagram.data(), search.data(), textLength) == 0;
    if (!isSearch)
        Check(answer.empty());
    if (!answer.empty()) {
        Check(answer.size() <= static_cast<size_t>(LanDiscovery::kAnswerBytes));
        Check(std::memcmp(answer.data(), LanDiscovery::kAnswerTag, LanDiscovery::kAnswerTagBytes) == 0);
        // The same source in the same quarter second is not answered again.
        Check(responder.HandleSearchDatagram(datagram.data(), static_cast<int>(datagram.size()), source, now).empty());
    }
    return 0;
}
