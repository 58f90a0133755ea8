// A car of another node as this node shows it: a computer car races on the synthetic
// track, its state is written every frame and handed through the dispatcher to a second
// slot driven by received states, and that car, moved by its interpolator's samples,
// follows the first one closely.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"
#include "support/HeadlessRace.h"
#include "support/ProgramState.h"
#include "support/SyntheticRaceTest.h"
#include "support/SimpleCar.h"
#include "support/SyntheticTrack.h"

using namespace tarn;

namespace {

constexpr int kFramesPerSecond = headless_race::kFramesPerSecond;
// The race runs past the green light and well into the first lap.
constexpr float kSeconds = 45.0f;
constexpr float kMostError = 0.05f;

// The original car and the slot this node shows it in.
class RemoteCarTest : public testing_support::SyntheticRaceTest {
protected:
    RemoteCarTest() : SyntheticRaceTest(2) {}
};

TEST_F(RemoteCarTest, ACarShownFromItsStatesStaysWithinFiveCentimetresOfTheOriginal)
{
    // The original's run: its state as it sends it, and where it is, every frame. A car
    // shown on top of it would stand in its way, so the two run apart.
    const int frames = static_cast<int>(kSeconds * kFramesPerSecond);
    std::vector<NetMessage> sent(static_cast<size_t>(frames));
    std::vector<Vec3> positions(static_cast<size_t>(frames));
    float fastest = 0.0f;
    ASSERT_GT(headless_race::Start(root_.string(), track_, options_, 1, false), 0.0f);
    Slot& originalSlot = gDynMan.GetSlot(0);
    for (int frame = 1; frame <= frames; ++frame) {
        const size_t i = static_cast<size_t>(frame - 1);
        headless_race::RunFrame(frame);
        positions[i] = originalSlot.GetVehicle().GetPosition();
        fastest = std::max(fastest, originalSlot.GetVehicle().GetVelocity().Length());
        originalSlot.WriteVehicleState(sent[i], static_cast<float>(frame) / kFramesPerSecond);
    }
    // The original raced: the comparison sees a car at speed, braking and turning.
    ASSERT_GT(fastest, 30.0f);

    // This node: the same session with the car in a slot driven by received states,
    // the states as the dispatcher gets them and as they cross the wire (position and
    // orientation quantised).
    for (const bool wire : {false, true}) {
        ASSERT_GT(headless_race::Start(root_.string(), track_, options_, 1, false), 0.0f);
        originalSlot.GetVehicle().SetController(kControllerNone, false);
        Slot& remoteSlot = gDynMan.GetSlot(1);
        Vehicle& remote = remoteSlot.GetVehicle();
        remote.SetController(kControllerRemote, false);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        LooseObjectManager::ActivateVehicle(remoteSlot.GetId());

        float worst = 0.0f;
        float worstAt = 0.0f;
        for (int frame = 1; frame <= frames; ++frame) {
            const size_t i = static_cast<size_t>(frame - 1);
            headless_race::RunFrame(frame);
            // After the first two states the car is shown from them.
            if (frame > 2) {
                const float error = (remote.GetPosition() - positions[i]).Length();
                if (!(error <= worst)) {
                    worst = error;
                    worstAt = static_cast<float>(frame) / kFramesPerSecond;
                }
            }
            // The state as it arrives here, for the slot this node shows the car in.
            NetMessage& state = IncomingMessages().Acquire();
            state.Copy(sent[i]);
            state.SetHeader((state.GetHeader() & ~0xFFu) | static_cast<uint32_t>(remoteSlot.GetId()));
            state.SetSender(NetComm::GetLocalNodeId());
            if (wire) {
                StateCodec::CompressVehicleState(state);
                StateCodec::DecompressVehicleState(state);
            }
        }
        std::printf("remote car%s: largest error %.4f m at %.3f s; fastest %.1f m/s\n", wire ? " (wire form)" : "",
                    static_cast<double>(worst), static_cast<double>(worstAt), static_cast<double>(fastest));
        EXPECT_LT(worst, kMostError) << "at " << worstAt << " s" << (wire ? " with the wire form" : "");
    }
}

} // namespace
