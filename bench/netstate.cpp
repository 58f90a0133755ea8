// The cost of a car's state on its way between nodes: the codecs that shrink a full
// state to its wire form and back and bring a distant car's brief state up to a full one.
// Every remote car's state passes through them once per state received.
#include <cstdio>
#include <cstring>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "BenchSupport.h"
#include "Framework/LittleEndian.h"
#include "Framework/Vec3.h"

using namespace tarn;

namespace {

constexpr size_t kStateBytes = NetMessage::kHeaderSize + StateCodec::kVehicleStateSize;

// A full state of a car at speed on a slope, as a computer car writes it.
void MakeFullState(NetMessage& record)
{
    record.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, 5, 61.25f, kClassNormal);
    uint8_t* p = record.Payload();
    StateCodec::PackVelocity(p, Vec3(41.0f, -0.4f, -12.0f));
    StateCodec::PackAngularVelocity(p, Vec3(0.1f, 0.6f, -0.02f));
    StateCodec::PackAcceleration(p, Vec3(-3.0f, 0.0f, 7.5f));
    for (int w = 0; w < 4; ++w)
        StateCodec::PackWheel(p, w, 0.04f, -120.0f);
    StateCodec::PackEngineSpeed(p, 690.0f);
    StateCodec::PackThrottle(p, 0.9f);
    StateCodec::PackGear(p, 4);
    const float floats[6] = {812.5f, 14.0f, -233.25f, 0.02f, 1.3f, -0.01f};
    for (int i = 0; i < 6; ++i)
        le::PutFloat(p + StateCodec::kPositionOffset + 4 * i, floats[i]);
}

void CodecFigures()
{
    NetMessage full;
    MakeFullState(full);
    NetMessage wire;
    std::memcpy(wire.Bytes(), full.Bytes(), kStateBytes);
    StateCodec::CompressVehicleState(wire);

    NetMessage record;
    // Each codec changes the record's length, so every round starts from a copy; the
    // copy's own cost is measured and taken off.
    const double copy = bench::NanosecondsPer(2000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            std::memcpy(record.Bytes(), full.Bytes(), kStateBytes);
            bench::Keep(record);
        }
    });
    const double compress = bench::NanosecondsPer(2000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            std::memcpy(record.Bytes(), full.Bytes(), kStateBytes);
            StateCodec::CompressVehicleState(record);
            bench::Keep(record);
        }
    });
    const double decompress = bench::NanosecondsPer(2000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            std::memcpy(record.Bytes(), wire.Bytes(), kStateBytes);
            StateCodec::DecompressVehicleState(record);
            bench::Keep(record);
        }
    });
    uint8_t brief[StateCodec::kBriefStateSize];
    StateCodec::PackBriefState(brief, full.Payload());
    std::memcpy(record.Bytes(), full.Bytes(), kStateBytes);
    const double expand = bench::NanosecondsPer(2000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            StateCodec::ExpandBriefState(brief, record, static_cast<float>(i) * 0.0025f);
            bench::Keep(record);
        }
    });
    std::printf("StateCodec::CompressVehicleState: %.1f ns per state\n", compress - copy);
    std::printf("StateCodec::DecompressVehicleState: %.1f ns per state\n", decompress - copy);
    std::printf("StateCodec::ExpandBriefState (no track loaded): %.1f ns per state\n", expand);
}

} // namespace

int main()
{
    CodecFigures();
    return 0;
}
