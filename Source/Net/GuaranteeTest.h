#pragma once
// The delivery test of guaranteed messages that the dedicated server's operator starts
// with a "/StressTest" chat line: the host sends numbered messages at a rate, a client
// counts what arrived. Started from the pages' thread, so its values sit under a lock.
#include <cstdint>
#include <mutex>

namespace tarn {

class GuaranteeTest {
public:
    struct Values {
        float rate = 0.0f; // messages per second
        int32_t lastNumber = 0;
        int32_t received = 0;
        float accumulator = 0.0f;
    };
    static constexpr int kPayloadBytes = 128;
    static void Start(float rate);
    // Each frame: a host sends the numbers that the rate makes due in the frame; any
    // other machine shows how many of the numbers sent so far arrived.
    static void Update(float dt);
    // A numbered record (message 62) as it arrived: the text ends at the payload's end
    // whatever the sender wrote.
    static void OnMessage(const uint8_t* payload, int length);
    static Values Get();
    static void Reset();
};

} // namespace tarn
