// The blocks of a saved game that go straight onto a car or race control: a repair record
// read and applied to a computer car and to the player's detailed car (and worked through
// by the crews), the detailed car's own record, and the safety car's record.
//
// The first byte picks the block (its value modulo 3) and, by its bit 2, how the rest is
// used: as the block's bytes laid over a real record of the block, or as patches over that
// record (three bytes each: a 16-bit offset into the block and the byte to put there), so
// that most inputs pass the block's checks and reach the car. Whatever is applied, nothing
// that is not finite reaches a car, and the detailed car stays finite over a few steps.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "App/Source/Dynamics/hdstate.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Profile/repairstate.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "fuzz_check.h"
#include "support/SimpleCar.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

enum Block { kRepair = 0, kDetailedCar = 1, kSafetyCar = 2 };

struct Bench {
    std::unique_ptr<Slot> slot;
    std::string folder;
    std::vector<uint8_t> carRecord;
    std::vector<uint8_t> repairRecord;
    std::vector<uint8_t> safetyCarRecord;
};

// The detailed car of the simple model's test car on the four-corner layout, loaded anew
// for each input, so that one input's state never carries into the next.
void LoadCar(Bench& bench)
{
    HDVehicle::Reset();
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(bench.folder, params, setup);
    HDVehicle::Record& v = HDVehicle::Get();
    v.slot = bench.slot.get();
    v.stepLength = 0.0025;
    HDVehicle::BindParts(PMODEL_LAYOUT_DIR "/AutoMatrix0.pm");
    HDVehicle::LoadBody(setup, params);
    HDVehicle::LoadTiresAndAxles(setup, params);
    const double position[3] = {0.0, 0.3, 0.0};
    const double angles[3] = {0.0, 0.0, 0.0};
    HDVehicle::PlaceAt(position, angles);
}

Bench& Prepare()
{
    static Bench bench = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("vorante-savedcar-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        setenv("VORANTE_USER_DIR", folder.c_str(), 1);
        gConfig.Reset();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("vorante-savedcar-" + std::to_string(::getpid())), ec);
        });
        Bench b;
        b.folder = folder.string();
        b.slot = std::make_unique<Slot>();
        LoadCar(b);
        Check(HDVehicle::Get().runnable);
        HDVehicleState state;
        HDVehicle::GetState(state);
        b.carRecord.assign(state.bytes, state.bytes + HDVehicleState::kSize);
        // A record with work in it: the car's own, with a wing and a wheel to see to.
        RepairState repairs;
        repairs.CapturePlayer(b.slot->GetVehicle().GetGraphics(), b.slot->GetVehicle());
        repairs.body[1].intact = false;
        repairs.wheels[2].onCar = false;
        repairs.engineLife = 0.1 * repairs.engineLifeNew;
        b.repairRecord.resize(RepairState::kSize);
        repairs.Write(b.repairRecord.data());
        b.safetyCarRecord.resize(SafetyCar::kSaveSize);
        SafetyCar::Reset();
        SafetyCar::SaveState(b.safetyCarRecord.data());
        return b;
    }();
    return bench;
}

// The block from the input: laid over the real record, or patched into it.
std::vector<uint8_t> BlockFrom(const std::vector<uint8_t>& real, const uint8_t* data, size_t size, bool patches)
{
    std::vector<uint8_t> block = real;
    if (patches) {
        for (size_t at = 0; at + 3 <= size; at += 3)
            block[static_cast<size_t>(data[at] | data[at + 1] << 8) % block.size()] = data[at + 2];
    } else {
        std::memcpy(block.data(), data, std::min(size, block.size()));
    }
    return block;
}

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void CheckDetailedCar()
{
    const HDVehicle::Record& v = HDVehicle::Get();
    Check(std::isfinite(v.fuel) && std::isfinite(v.engineLife) && std::isfinite(v.engineLifeNew) &&
          std::isfinite(v.oilTemperature) && std::isfinite(v.waterTemperature) && std::isfinite(v.clutchWear));
    Check(std::isfinite(v.diffuserBase.value) && std::isfinite(v.frontWingLift.value) &&
          std::isfinite(v.rearWingLift.value) && std::isfinite(v.brakeBias));
    Check(v.selectedGear >= -1 && v.selectedGear <= v.forwardGears);
    for (const HDWheel& w : v.wheels)
        Check(std::isfinite(w.pressure) && std::isfinite(w.setPressure) && std::isfinite(w.discTemperature) &&
              std::isfinite(w.treadRemaining) && std::isfinite(w.accumulatedBend) &&
              std::isfinite(w.suspension.camber));
    if (v.chassis)
        Check(Finite(v.chassis->position) && Finite(v.chassis->velocity));
}

void CheckComputerCar(const Vehicle& car)
{
    Check(std::isfinite(car.GetAccumulatedDamage()));
    for (int w = 0; w < 4; ++w)
        Check(std::isfinite(car.GetWheel(w).gripLevel));
}

// A few steps of the detailed car: what the record put on it must still simulate.
void StepDetailedCar()
{
    for (int i = 1; i <= 4; ++i)
        HDVehicle::Step(0.01f * static_cast<float>(i));
    CheckDetailedCar();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Bench& bench = Prepare();
    const int block = data[0] % 3;
    const bool patches = (data[0] & 4) != 0;
    ++data;
    --size;
    switch (block) {
    case kRepair: {
        LoadCar(bench);
        const std::vector<uint8_t> bytes = BlockFrom(bench.repairRecord, data, size, patches);
        RepairState repairs;
        repairs.Read(bytes.data());
        Vehicle& car = bench.slot->GetVehicle();
        repairs.ApplyComputer(car.GetGraphics(), car);
        CheckComputerCar(car);
        repairs.ApplyPlayer(car.GetGraphics(), car);
        CheckDetailedCar();
        // The crews' work over the allowance, applied again as the next race starts.
        repairs.Start(repairs.allowance);
        for (int i = 0; i < 4 && !repairs.Advance(150.0f); ++i) {
        }
        repairs.Finish(true);
        repairs.ApplyPlayer(car.GetGraphics(), car);
        CheckComputerCar(car);
        StepDetailedCar();
        // What the record reads back is what it wrote.
        std::vector<uint8_t> written(RepairState::kSize);
        repairs.Write(written.data());
        RepairState again;
        Check(again.Read(written.data()));
        break;
    }
    case kDetailedCar: {
        LoadCar(bench);
        const std::vector<uint8_t> bytes = BlockFrom(bench.carRecord, data, size, patches);
        HDVehicleState state;
        std::memcpy(state.bytes, bytes.data(), HDVehicleState::kSize);
        HDVehicle::SetState(state);
        CheckDetailedCar();
        StepDetailedCar();
        break;
    }
    default: {
        SafetyCar::Reset();
        const std::vector<uint8_t> bytes = BlockFrom(bench.safetyCarRecord, data, size, patches);
        if (SafetyCar::RestoreState(bytes.data())) {
            Check(std::isfinite(SafetyCar::GetOutTime()) && std::isfinite(SafetyCar::GetDeployLapDistance()));
            Check(SafetyCar::GetLapSection() >= 0 && SafetyCar::GetLapSection() <= 2);
            Check(SafetyCar::GetInPit() == 0 || SafetyCar::GetInPit() == 1);
            Check(SafetyCar::GetLaps() >= 0);
            // What it took is what it writes back.
            uint8_t written[SafetyCar::kSaveSize];
            SafetyCar::SaveState(written);
            Check(std::memcmp(written + 4, bytes.data() + 4, SafetyCar::kSaveSize - 4) == 0);
        }
        break;
    }
    }
    return 0;
}
