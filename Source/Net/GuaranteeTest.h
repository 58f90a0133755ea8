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
    static void Start(float rate);
    static Values Get();
    static void Reset();
};

} // namespace tarn
