// The motion seat over the platform's seat client: the registrations at open, the session's
// start and stop, the per-frame run and pause, and the posts of the car's description,
// motion, impacts and starter events.
#include <cmath>
#include <cstring>

#include "App/Source/Input/hwinput.h"
#include "Platform/MotionSeat/MotionSeat.h"

namespace tarn {

namespace {

namespace ps = plat::seat;

constexpr const char* kApplicationKey = "VORANTE";
constexpr int kClientVersion = 1001;
constexpr int kStartMode = 1;

// Field type codes: a 32-bit integer, a float, four floats (one per wheel: front left,
// front right, rear left, rear right) and three floats (x, y, z in the car's frame).
constexpr uint32_t kInt = 0x17;
constexpr uint32_t kFloat = 0x19;
constexpr uint32_t kWheels = 0x99;
constexpr uint32_t kVector = 0x89;

// The structures and events, in the order they are registered.
constexpr ps::Field kVehicleInfoFields[] = {
    {kInt, 2, 0},    {kInt, 3, 4},      {kInt, 4, 8},     {kInt, 7, 12},
    {kFloat, 15, 16}, {kFloat, 16, 20}, {kWheels, 19, 24}, {kInt, 27, 40},
};
constexpr ps::Field kTelemetryFields[] = {
    {kInt, 1, 0},       {kFloat, 17, 4},    {kFloat, 18, 8},    {kInt, 5, 12},
    {kInt, 6, 16},      {kWheels, 10, 20},  {kWheels, 11, 36},  {kWheels, 12, 52},
    {kWheels, 20, 68},  {kWheels, 13, 84},  {kVector, 8, 100},  {kVector, 9, 112},
};
constexpr ps::Field kImpactFields[] = {{kFloat, 24, 0}, {kVector, 26, 4}};
constexpr int kVehicleInfoKind = 1;
constexpr int kTelemetryKind = 2;
constexpr int kEngineStartKind = 3;
constexpr int kEngineStopKind = 4;
constexpr int kImpactKind = 7;

struct SeatState {
    bool open = false;
    bool running = false;
    bool startRequested = false;
    bool resetMarked = false;
};
SeatState gSeat;

template <size_t N>
int MotionSeatRegister(int id, int kind, const ps::Field (&fields)[N])
{
    return ps::RegisterStructure(id, kind, fields, static_cast<int>(N));
}

bool MotionSeatPost(int id, const void* data, int size) { return gSeat.open && ps::Post(id, data, size) == 0; }

void PutFloat(uint8_t* out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint8_t>(bits >> (8 * k));
}

} // namespace

bool MotionSeat::Open()
{
    gSeat.open = false;
    // The client is the platform's back end: no library is loaded by a bare name.
    if (ps::Open(kApplicationKey, kClientVersion) != 0)
        return false;
    if (MotionSeatRegister(kVehicleInfoId, kVehicleInfoKind, kVehicleInfoFields) != 0 ||
        MotionSeatRegister(kTelemetryId, kTelemetryKind, kTelemetryFields) != 0 ||
        ps::RegisterEvent(kEngineStartEvent, kEngineStartKind) != 0 ||
        ps::RegisterEvent(kEngineStopEvent, kEngineStopKind) != 0 || MotionSeatRegister(kImpactId, kImpactKind, kImpactFields) != 0)
        return false;
    gSeat.open = true;
    return true;
}

void MotionSeat::Close()
{
    if (gSeat.open)
        ps::Close();
    gSeat.open = false;
    gSeat.running = false;
    gSeat.startRequested = false;
}

void MotionSeat::Start()
{
    if (!gSeat.open)
        return;
    ps::Start(kStartMode);
    gSeat.startRequested = true;
}

void MotionSeat::Stop()
{
    if (!gSeat.open)
        return;
    ps::Stop();
    // A stopped client runs again only after the next session's description.
    gSeat.running = false;
}

void MotionSeat::Resume()
{
    if (gSeat.open && ps::Run() == 0)
        gSeat.running = true;
}

void MotionSeat::Pause()
{
    if (!gSeat.open)
        return;
    ps::Pause();
    gSeat.running = false;
}

bool MotionSeat::IsOpen() { return gSeat.open; }
bool MotionSeat::IsRunning() { return gSeat.running; }
bool MotionSeat::IsStartRequested() { return gSeat.startRequested; }

bool MotionSeat::PostVehicleInfo(const uint8_t* record, int size)
{
    if (!gSeat.open)
        return false;
    gSeat.startRequested = false;
    return MotionSeatPost(kVehicleInfoId, record, size);
}

bool MotionSeat::PostTelemetry(const uint8_t* record, int size) { return MotionSeatPost(kTelemetryId, record, size); }
bool MotionSeat::PostImpact(const uint8_t* record, int size) { return MotionSeatPost(kImpactId, record, size); }
bool MotionSeat::PostEngineStart() { return MotionSeatPost(kEngineStartEvent, nullptr, 0); }
bool MotionSeat::PostEngineStop() { return MotionSeatPost(kEngineStopEvent, nullptr, 0); }

bool MotionSeat::BuildImpact(const float force[3], uint8_t out[kImpactSize])
{
    const float length = std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]);
    if (!std::isfinite(length))
        return false;
    float direction[3] = {-force[0], force[1], -force[2]};
    for (float& d : direction)
        d = length > 0.0f ? d / length : 0.0f;
    PutFloat(out, length / kImpactScale);
    for (int k = 0; k < 3; ++k)
        PutFloat(out + 4 + 4 * k, direction[k]);
    return true;
}

void MotionSeat::MarkForReset() { gSeat.resetMarked = true; }
bool MotionSeat::IsResetMarked() { return gSeat.resetMarked; }
void MotionSeat::Reset() { gSeat = SeatState{}; }

} // namespace tarn
