// Any replies of a competition registration server: each listed competition must have
// been carried whole by its message, whatever count the reply announces.
#include "NetCommon/CompetitionProtocolClients.h"
#include "competition_messages.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

struct Counter : tarn::CompetitionRegistrationProtocolClientCallbacks {
    uint64_t competitions = 0;
    void OnReply7(uint32_t, bool, std::vector<std::string> texts) override { Check(texts.size() <= 7); }
    void OnCompetition(uint32_t, uint32_t, std::string, std::string, std::string, bool, uint32_t, uint32_t,
                       uint32_t) override
    {
        ++competitions;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    tarn::CompetitionRegistrationProtocolClient client;
    Counter seen;
    client.SetCallbacks(&seen);
    fuzz_competition::ForEachMessage(data, size, [&](tarn::MemoryInBitBuffer& message, bool encrypted, uint32_t bits) {
        const uint64_t before = seen.competitions;
        client.HandleMessage(message, 0, encrypted);
        // An entry takes at least 32 + 8 + 8 + 1 + 3 * 32 + 8 bits.
        Check((seen.competitions - before) * 153 <= bits);
    });
    return 0;
}
