// A host's session with 103 remote cars, without a connection: the per-frame steps of the
// session that run over every car. Prints the microseconds per frame of the player list
// with nothing to load, of the latency step with one packet per car, of the collision rule
// and of the smoothed remote states of every car, and their sum as a share of a 60 Hz frame.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "BenchSupport.h"
#include "Net/LatencyTracker.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr int kCars = 103;
constexpr int kFrames = 2000;
constexpr double kFrameSeconds = 1.0 / 60.0;

// Calls the step with frame numbers 0 to 1999 and returns the mean over that single run. Steps
// that need a moving clock derive it from the frame number.
template <class Step>
double MicrosecondsPerFrame(Step step)
{
    const auto start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame)
        step(frame);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFrames;
}

} // namespace

int main()
{
    NetComm::SetMode(kNetPlayerHost);
    // The cars use nodes 10 to 112, so 200 keeps the local id apart from all of them.
    NetComm::SetNodeIds(200, 200);
    gGame.SetPaused(true);
    gVidMan.SetInputTimeStep(kFrameSeconds);
    NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i < kCars; ++i) {
        // The latency step below builds its senders with the same 10 + i, so both places must
        // change together.
        const int32_t node = 10 + i;
        table.records[i].Reset();
        table.records[i].SetKind(NetPlayerInfo::kKindDriver);
        table.records[i].SetSlot(static_cast<uint8_t>(i));
        table.records[i].SetFlags(NetPlayerInfo::kFlagReady);
        table.records[i].SetVehicle("CUSVEH_FILE_BENCH");
        table.records[i].SetDriverName("Driver");
        // The node list, the node-to-record map and the host's slot table must name the same node
        // for car i, since they are different ways into the same record.
        table.nodes[i].node = node;
        table.nodes[i].kind = 1;
        table.nodeToRecord[node] = i;
        table.hostSlots[i] = node;
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(kControllerRemote, false);
        slot.SetLoadedByNetwork(true);
        slot.SetShown(true);
    }
    table.playerCount = kCars;
    // Clears the tracker after the table is filled and before the first measurement, so each run
    // starts from the same state.
    LatencyTracker::Instance().Reset(true);

    const double list = MicrosecondsPerFrame([](int) { NetCommImpl::ProcessPlayerList(); });

    NetMessage packet;
    // One packet stands in for all cars; only its sender and time change from car to car.
    packet.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, 0, 0.0f, 0);
    const double latency = MicrosecondsPerFrame([&](int frame) {
        const float now = static_cast<float>(frame * kFrameSeconds);
        NetCommImpl::UpdateLatency(static_cast<float>(kFrameSeconds));
        for (int i = 0; i < kCars; ++i) {
            packet.SetSender(10 + i);
            // Each packet looks 50 ms old: at frame 60 the time is 1.0 s and the packet carries
            // 0.95 s.
            packet.SetTime(now - 0.05f);
            NetCommImpl::NoteLatency(packet);
        }
    });

    const double collisions = MicrosecondsPerFrame([](int) { NetComm::UpdateCollisionsByLatency(); });

    for (int i = 0; i < kCars; ++i) {
        NetMessage state;
        // Each car gets two states, at 1.0 s and 1.1 s, so that the sampling below has one on
        // either side.
        state.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, i, 1.0f, 0);
        NetComm::StoreRemoteVehicleState(state);
        state.SetTime(1.1f);
        NetComm::StoreRemoteVehicleState(state);
    }
    NetMessage out;
    // The sample time creeps from 1.05 s to about 1.07 s over the 2000 frames, so it changes each
    // frame but stays between the two stored states.
    const double smoothing = MicrosecondsPerFrame([&](int frame) {
        for (int i = 0; i < kCars; ++i)
            NetComm::GetRemoteVehicleState(i, out, 1.05f + 0.00001f * static_cast<float>(frame));
    });

    const double sum = list + latency + collisions + smoothing;
    std::printf("ProcessPlayerList, nothing to load: %.2f us per frame\n", list);
    std::printf("latency step, one packet per car: %.2f us per frame\n", latency);
    std::printf("UpdateCollisionsByLatency: %.2f us per frame\n", collisions);
    std::printf("GetRemoteVehicleState with the spring, every car: %.2f us per frame\n", smoothing);
    // A 60 Hz frame has about 16667 microseconds, so a sum of 500 us prints as 3.000 %.
    std::printf("sum: %.2f us, %.3f %% of a 60 Hz frame\n", sum, sum / (kFrameSeconds * 1e6) * 100.0);
    return 0;
}
