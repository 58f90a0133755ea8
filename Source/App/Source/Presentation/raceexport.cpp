// The race-state block: its layout, its values between sessions, and the frame's copy of
// the viewed car.
#include "App/Source/Presentation/raceexport.h"

#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Platform/System/SharedBlock.h"

namespace tarn {

// Held from Open to Close; null means there is no block, which is what IsOpen tests.
plat::SharedBlock* RaceExport::block_ = nullptr;
const char* RaceExport::blockName_ = RaceExport::kBlockName;

namespace {

// Where each field lies in the block.
enum Offset : size_t {
    // Byte offsets, four bytes to a value. They are the contract with whoever reads the block, so
    // moving one breaks the reader. The 24 bytes before this field get nothing but the zeros of
    // Reset.
    kEngineSpeed = 24,
    kMaxEngineSpeed = 28,
    kFuelPressure = 32,
    kFuel = 36,
    kFuelCapacity = 40,
    kWaterTemperature = 44,
    kOilTemperature = 48,
    kOilPressure = 52,
    kSpeed = 56,
    kSessionLaps = 60,
    kLapsCompleted = 64,
    kBestLap = 68,
    kLastLap = 72,
    kCurrentLap = 76,
    kPosition = 80,
    kCarCount = 84,
    kGear = 88,
    // Three values for each of four wheels: 48 bytes, which end at 140 where the penalties start.
    kTreadTemperatures = 92, // 12 floats
    kPenalties = 140,
    // This and the next two fields are three floats each, so the last one ends at byte 180.
    kDrawnPosition = 144,
    kDrawnAngles = 156,
    kLocalAcceleration = 168,
};

constexpr double kKelvinToCelsius = 273.16;
// A session without a lap limit.
constexpr int32_t kNoLapLimit = 0x7FFFFFFF;
// The lap state of a timed lap, and the first race phase in which lap times run.
constexpr int32_t kLapTimed = 2;
// Compared with a plain greater-than, so phase 3 still shows no lap time and phase 4 is the first
// that can.
constexpr int32_t kLastPhaseUntimed = 3;

// Writes the lowest byte first whatever the machine's own byte order, and needs no alignment. The
// unsigned copy keeps the shifts well defined for negative values: -2 becomes FE FF FF FF.
void PutInt(uint8_t* bytes, size_t offset, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the float's bit pattern, not its rounded value; -1.0 is 0xBF800000 and lands as 00 00 80
// BF.
void RaceexportPutFloat(uint8_t* bytes, size_t offset, float value)
{
    uint32_t v = 0;
    std::memcpy(&v, &value, sizeof v);
    PutInt(bytes, offset, static_cast<int32_t>(v));
}

// A reading of exactly -1 would read as "no value" (the reset value); it is moved off.
float Reading(double value)
{
    const float f = static_cast<float>(value);
    return f == -1.0f ? -1.0001f : f;
}

// Marks the readings that Update fills for the local player's car alone. The penalty count is not
// among them, so both callers set it themselves.
void PutDetailedUnknown(uint8_t* bytes)
{
    for (size_t offset : {kFuelPressure, kWaterTemperature, kOilTemperature, kOilPressure})
        RaceexportPutFloat(bytes, offset, -1.0f);
    for (size_t i = 0; i < 12; ++i)
        RaceexportPutFloat(bytes, kTreadTemperatures + 4 * i, -1.0f);
}

} // namespace

// A repeated call keeps the block it has but still resets the values; after a failed opening it
// tries again.
void RaceExport::Open()
{
    if (!block_)
        block_ = plat::OpenSharedBlock(blockName_, kBlockSize);
    Reset();
}

bool RaceExport::IsOpen() { return block_ != nullptr; }
// Takes effect at the next opening, so it must come before Open, or after Close. The pointer is
// kept rather than the text, so the string must outlive its use; null brings back the standard
// name.
void RaceExport::SetBlockNameForTest(const char* name) { blockName_ = name ? name : kBlockName; }

void RaceExport::Reset()
{
    uint8_t* bytes = plat::GetSharedBlockBytes(block_);
    if (!bytes)
        return;
    // Zeroing comes first because the markers are written over it. Speed, drawn position, angles
    // and acceleration have no marker and stay at 0.
    std::memset(bytes, 0, kBlockSize);
    for (size_t offset : {kEngineSpeed, kMaxEngineSpeed, kFuel, kFuelCapacity, kBestLap, kLastLap, kCurrentLap})
        RaceexportPutFloat(bytes, offset, -1.0f);
    for (size_t offset : {kSessionLaps, kLapsCompleted, kPosition, kCarCount, kPenalties})
        PutInt(bytes, offset, -1);
    // Gear has its own marker, -2, which leaves -1 free to be a gear value.
    PutInt(bytes, kGear, -2);
    PutDetailedUnknown(bytes);
}

// Without a viewed car it writes nothing, so the values of the last frame stay in the block until
// the next Update or Reset.
void RaceExport::Update()
{
    uint8_t* bytes = plat::GetSharedBlockBytes(block_);
    Slot* slot = gDynMan.GetViewedSlot();
    if (!bytes || !slot)
        return;
    Vehicle& vehicle = slot->GetVehicle();
    const RaceStatus& status = slot->GetRaceStatus();

    RaceexportPutFloat(bytes, kEngineSpeed, vehicle.GetEngineSpeed());
    RaceexportPutFloat(bytes, kMaxEngineSpeed, vehicle.GetMaxEngineSpeed());
    RaceexportPutFloat(bytes, kFuel, vehicle.GetFuel());
    RaceexportPutFloat(bytes, kFuelCapacity, vehicle.GetFuelCapacity());
    RaceexportPutFloat(bytes, kSpeed, vehicle.GetSpeed());
    const int32_t laps = Steward::GetRaceLaps();
    PutInt(bytes, kSessionLaps, laps == kNoLapLimit ? -1 : laps);
    PutInt(bytes, kLapsCompleted, status.laps);
    RaceexportPutFloat(bytes, kBestLap, status.bestLap);
    // Lap times are indexed from 0, so after three completed laps the last one is number 2. With
    // no lap done the marker stands in, which also avoids an index of -1.
    RaceexportPutFloat(bytes, kLastLap, status.laps > 0 ? status.GetLapTime(status.laps - 1) : -1.0f);

    const float lapTime = SessionClock::Seconds() - status.lapStartTime;
    // A lap start still ahead of the clock gives a negative time, as 12 - 15 = -3, and is shown as
    // no time. The pit and phase tests do the same for a car in the pits or a session not yet
    // under way.
    const bool timed = status.lapValidity == kLapTimed && lapTime >= 0.0f && status.inPit == 0 &&
                       gGame.GetRacePhase() > kLastPhaseUntimed;
    RaceexportPutFloat(bytes, kCurrentLap, timed ? lapTime : -1.0f);

    PutInt(bytes, kPosition, status.position);
    PutInt(bytes, kCarCount, gDynMan.GetActiveCount());
    PutInt(bytes, kGear, vehicle.GetGear());

    const VehGraphics& drawn = vehicle.GetGraphics();
    const Vec3& acceleration = vehicle.GetLocalAcceleration();
    const float local[3] = {acceleration.x, acceleration.y, acceleration.z};
    for (size_t i = 0; i < 3; ++i) {
        RaceexportPutFloat(bytes, kDrawnPosition + 4 * i, drawn.position[i]);
        RaceexportPutFloat(bytes, kDrawnAngles + 4 * i, drawn.angles[i]);
        RaceexportPutFloat(bytes, kLocalAcceleration + 4 * i, local[i]);
    }

    // The detailed record is fetched without naming a slot, so it cannot describe whichever car is
    // viewed. Overwriting the fields here keeps the player's readings from lingering after the
    // view moves to another car.
    if (!slot->IsLocalPlayer()) {
        PutDetailedUnknown(bytes);
        PutInt(bytes, kPenalties, -1);
        return;
    }
    const HDVehicle::Record& detailed = HDVehicle::Get();
    RaceexportPutFloat(bytes, kFuelPressure, Reading(HDVehicle::GetFuelPressure()));
    RaceexportPutFloat(bytes, kWaterTemperature, Reading(detailed.waterTemperature - kKelvinToCelsius));
    RaceexportPutFloat(bytes, kOilTemperature, Reading(detailed.oilTemperature - kKelvinToCelsius));
    // The same reading the cockpit's oil pressure needle shows.
    RaceexportPutFloat(bytes, kOilPressure, Reading(detailed.oilPressure));
    // Wheel by wheel, three values each: wheel 2, value 1 is entry 7 and lies at byte 92 + 28 =
    // 120.
    for (size_t w = 0; w < 4; ++w)
        for (size_t t = 0; t < 3; ++t)
            RaceexportPutFloat(bytes, kTreadTemperatures + 4 * (3 * w + t),
                     static_cast<float>(detailed.wheels[w].treadTemperature[t] - kKelvinToCelsius));
    PutInt(bytes, kPenalties, status.penaltyCount);
}

void RaceExport::Close()
{
    plat::CloseSharedBlock(block_);
    // Lets a later Open make the block anew instead of resetting a closed one.
    block_ = nullptr;
}

} // namespace tarn
