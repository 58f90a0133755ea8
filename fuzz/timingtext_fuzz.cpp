// Arbitrary bytes as the race data of three cars (as other players send it: laps,
// positions, finish states, retire reasons, lap states and times, not-a-number and
// infinities included), the session, the race phase, the hill-climb switch and the grid
// cell's size, then every row's timing text. No text may be written past its cell, and a
// cell of some size always holds a closed text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "fuzz_check.h"

namespace {

using namespace tarn;

constexpr int kCars = 3;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

    uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= static_cast<uint32_t>(Byte()) << (8 * i);
        return w;
    }
    int32_t Int() { return static_cast<int32_t>(Word()); }
    float Float()
    {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

void Prepare()
{
    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool prepared = (Prepare(), true);
    (void)prepared;
    Reader in(data, size);
    gGame.SetSessionType(in.Byte() % 10);
    gGame.SetRacePhase(in.Byte() % 10);
    HillClimbStart::SetEnabled(in.Byte() & 1);
    const int column = static_cast<int8_t>(in.Byte());
    const bool bestLapColumns = in.Byte() & 1;
    const size_t cell = in.Byte() % 48;
    gVidMan.ResetClock(in.Float());

    for (int i = 0; i < kCars; ++i) {
        RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        status.laps = in.Int();
        status.position = in.Int();
        status.finishStatus = in.Int() % 5;
        status.retirementReason = in.Int();
        status.lapSection = in.Int() % 4;
        status.lapValidity = in.Int() % 4;
        status.bestLap = in.Float();
        status.bestSplit1 = in.Float();
        status.bestSplit2 = in.Float();
        for (float& t : status.bestLapTimes)
            t = in.Float();
        status.raceTime = in.Float();
        if (in.Byte() & 1) {
            status.RestartSession();
            status.SetLapStartTime(1, in.Float());
        }
    }

    for (int row = -1; row <= kCars; ++row) {
        // The cell as its own block, so that a write past it is caught.
        std::vector<char> out(cell == 0 ? 1 : cell, '#');
        const int style = gDynMan.FormatTimingText(row, cell == 0 ? nullptr : out.data(), cell, column, bestLapColumns);
        fuzz_check::Check(style >= 0 && style <= 3);
        if (row < 0 || row >= kCars) {
            fuzz_check::Check(style == 0 && std::all_of(out.begin(), out.end(), [](char c) { return c == '#'; }));
        } else if (cell > 0) {
            fuzz_check::Check(std::memchr(out.data(), '\0', cell) != nullptr);
        }
    }
    return 0;
}
