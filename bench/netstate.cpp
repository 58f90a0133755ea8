// The cost of a car's state on its way between nodes: the codecs that shrink a full
// state to its wire form and back and bring a distant car's brief state up to a full one.
// Every remote car's state passes through them once per state received.
#include <cstdio>
#include <cstring>

#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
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

// The interpolation of remote cars, on the tests' synthetic track so that predictions
// follow a driving line: the three steps alone, and a frame's samples of a full field of
// 103 remote cars, each with a state received a frame before and its last shown state.
void InterpolatorFigures()
{
    synthetic_track::Options options;
    const synthetic_track::Track track = synthetic_track::Build(options);
    if (!synthetic_track::LoadIntoDatabase(track)) {
        std::fprintf(stderr, "the synthetic track does not load\n");
        return;
    }
    constexpr int kCars = 103;
    constexpr float kSpeed = 45.0f;
    constexpr float kFrame = 1.0f / 60.0f;
    const float start = 100.0f;
    VehicleInterpolator interpolators[kCars];
    for (int car = 0; car < kCars; ++car) {
        const synthetic_track::LinePoint at =
            synthetic_track::CentreLineAt(options, track.lapLength * static_cast<float>(car) / kCars);
        NetMessage state;
        MakeFullState(state);
        state.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, car, start, kClassNormal);
        const float floats[6] = {at.position.x, at.position.y, at.position.z, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 6; ++i)
            le::PutFloat(state.Payload() + StateCodec::kPositionOffset + 4 * i, floats[i]);
        StateCodec::PackVelocity(state.Payload(), at.direction * kSpeed);
        // The car stands where its states put it, so that its cached waypoint is near.
        const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        gDynMan.GetSlot(car).GetVehicle().SetMotionState(at.position, Vec3(), rows, at.direction * kSpeed, Vec3(),
                                                         Vec3(), 4);
        interpolators[car].AddSnapshot(state, start);
        NetMessage shown;
        interpolators[car].SampleNetwork(start + kFrame, car, shown, 0.0f, false);
    }

    const NetMessage& source = interpolators[0].GetAfter();
    NetMessage before;
    VehicleInterpolator::Predict(start - 0.1f, source, before, 1);
    NetMessage out;
    const double interpolate = bench::NanosecondsPer(1000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            VehicleInterpolator::Interpolate(start - 0.05f, before, source, out);
            bench::Keep(out);
        }
    });
    const double predict = bench::NanosecondsPer(1000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            VehicleInterpolator::Predict(start + kFrame, source, out, 1);
            bench::Keep(out);
        }
    });
    // Each round samples one frame later than the last, as the game does; the field's
    // states stay where they are, so late rounds predict the full 1.25 s ahead.
    float now = start + kFrame;
    const double sample = bench::NanosecondsPer(200000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            now += kFrame * 0.001f;
            interpolators[0].SampleNetwork(now, 0, out, 0.0f, false);
            bench::Keep(out);
        }
    });
    const double field = bench::NanosecondsPer(2000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            now += kFrame * 0.001f;
            for (int car = 0; car < kCars; ++car) {
                interpolators[car].SampleNetwork(now, car, out, 0.0f, false);
                bench::Keep(out);
            }
        }
    });
    std::printf("VehicleInterpolator::Interpolate: %.1f ns per state\n", interpolate);
    std::printf("VehicleInterpolator::Predict (along the driving line): %.1f ns per state\n", predict);
    std::printf("VehicleInterpolator::SampleNetwork: %.1f ns per sample\n", sample);
    std::printf("%d remote cars sampled in one frame: %.1f us, %.3f%% of a 60 Hz frame\n", kCars, field / 1000.0,
                100.0 * field / (1e9 / 60.0));
}

// A received full state of another node's car through the dispatcher: the sender rule,
// the length table and the hand-over to the car's interpolator. Each record is a frame
// later than the last, so every one is taken.
void DispatchFigures()
{
    constexpr int kSlot = 2;
    gDynMan.GetSlot(kSlot).GetVehicle().SetController(kControllerRemote, false);
    NetMessage state;
    MakeFullState(state);
    state.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, kSlot, 0.0f, kClassNormal);
    float time = 0.0f;
    const double dispatch = bench::NanosecondsPer(1000000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            time += 1.0f / 60.0f;
            le::PutFloat(state.Bytes() + 8, time);
            state.Dispatch();
        }
    });
    std::printf("NetMessage::Dispatch of a full car state: %.1f ns per record\n", dispatch);
}

} // namespace

int main()
{
    CodecFigures();
    InterpolatorFigures();
    DispatchFigures();
    return 0;
}
