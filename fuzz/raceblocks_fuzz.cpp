// Arbitrary bytes as the saved-game blocks of a slot's computer driver (948 bytes), its
// race status (220 bytes) and the steward's record. A block is taken whole or refused
// whole, and nothing taken may later index outside its table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "App/Source/Race/steward.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"

namespace {

using namespace tarn;

// The steward's record is filled by memcpy from raw input further down, which C++ defines only for
// a trivially copyable type.
static_assert(std::is_trivially_copyable_v<StewardSaveRecord>);

// The input from offset, padded with zeros to size.
std::vector<uint8_t> Part(const uint8_t* data, size_t size, size_t offset, size_t length)
{
    std::vector<uint8_t> part(length, 0);
    // Testing the offset first keeps the unsigned size - offset from wrapping. With 1000 input
    // bytes the driver's block is full, the status block gets 52 bytes and 168 zeros, and the
    // steward's record is all zeros.
    if (offset < size)
        std::memcpy(part.data(), data + offset, std::min(length, size - offset));
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Slot& slot = gDynMan.GetSlot(3);

    const std::vector<uint8_t> driverBlock = Part(data, size, 0, Driver::kSaveRecordSize);
    Driver& driver = slot.GetComputerDriver();
    // The count may equal kStints, but the current stint is an index and must stay below it.
    if (driver.RestoreState(driverBlock.data())) {
        if (driver.pitPlan.stintCount < 0 || driver.pitPlan.stintCount > Driver::kStints ||
            driver.pitPlan.currentStint < 0 || driver.pitPlan.currentStint >= Driver::kStints)
            std::abort();
        driver.GetLastStintLap();
        driver.ResetTracking();
        std::vector<uint8_t> again(Driver::kSaveRecordSize);
        driver.SaveState(again.data());
    }

    const std::vector<uint8_t> statusBlock = Part(data, size, Driver::kSaveRecordSize, RaceStatus::kBlockSize);
    RaceStatus& status = slot.GetRaceStatus();
    // The slot outlives a single input, so its status is restarted before the next block is tried.
    status.RestartSession();
    if (status.RestoreBlock(statusBlock.data())) {
        if (status.penaltyCount < 0 || status.penaltyCount > RaceStatus::kMaxPenalties)
            std::abort();
        // These results are dropped: the calls are made for the table reads behind them. With laps
        // at 0 this one asks for lap -1, and the times 0 and 1e9 below probe both ends.
        status.GetLapTime(status.laps - 1);
        status.GetLapStartTime(status.laps);
        status.GetLapStartAt(0.0f);
        status.GetLapIndexAt(1e9f);
        status.NoteStintLap();
        status.RecordQuarter(status.raceQuarterReached + 1);
        std::vector<uint8_t> again(RaceStatus::kBlockSize);
        status.SaveBlock(again.data());
    }

    const std::vector<uint8_t> stewardBytes =
        Part(data, size, Driver::kSaveRecordSize + RaceStatus::kBlockSize, sizeof(StewardSaveRecord));
    StewardSaveRecord record;
    // Copying into a real record avoids reading the byte buffer through a pointer of another type.
    std::memcpy(&record, stewardBytes.data(), sizeof record);
    if (Steward::RestoreState(record)) {
        const FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
        if (!queue.IsValid())
            std::abort();
        for (int sector = 0; sector < 3; ++sector)
            if (Steward::GetBestSectorHolder(sector) >= DynMan::kDriverSlots &&
                Steward::GetBestSectorHolder(sector) != Steward::kNoSlot)
                std::abort();
    }
    // The steward's state is shared by all inputs, so it is cleared whether or not the record was
    // taken.
    Steward::Reset();
    return 0;
}
