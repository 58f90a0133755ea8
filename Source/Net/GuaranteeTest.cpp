#include "Net/GuaranteeTest.h"

namespace tarn {

namespace {

std::mutex gMutex;
GuaranteeTest::Values gValues;

} // namespace

void GuaranteeTest::Start(float rate)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gValues.rate = rate;
    gValues.lastNumber = 0;
    gValues.accumulator = 0.0f;
}

GuaranteeTest::Values GuaranteeTest::Get()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gValues;
}

void GuaranteeTest::Reset()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gValues = Values{};
}

} // namespace tarn
