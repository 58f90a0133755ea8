// Arbitrary ".spt" bytes through the export's reader: the header walk, the sample passes
// of the channels and the walk of all records, with the ".ld" laid out in memory. The
// layout must follow the counts whatever the log holds.
//
// Input: bytes 0-1 the sample count, bytes 2-3 the record count, byte 4 the rate; the
// rest is the log.
#include <cstddef>
#include <cstdint>

#include "App/Source/Replay/TelemetryLog.h"
#include "Framework/LittleEndian.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    tarn::TelemetryLog::LdDetails details;
    details.sampleCount = data[0] | (data[1] << 8);
    details.recordCount = data[2] | (data[3] << 8);
    details.rate = data[4] % 101;
    const std::vector<uint8_t> ld = tarn::TelemetryLog::BuildLd(data + 5, size - 5, details);

    const int32_t seconds = details.rate > 0 ? details.sampleCount / details.rate : 0;
    const size_t values = 49 * static_cast<size_t>(details.sampleCount) + 3 * static_cast<size_t>(seconds) +
                          (static_cast<size_t>(seconds) + 5);
    const size_t event = 12000 + 2 * values;
    Check(ld.size() == event + 9590);
    Check(tarn::le::GetInt32(ld.data() + 36) == static_cast<int32_t>(event));
    Check(tarn::le::GetInt32(ld.data() + 20) == static_cast<int32_t>(event + 9574));
    return 0;
}
