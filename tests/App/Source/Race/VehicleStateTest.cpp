/*
 * Carries a car's motion from one slot to another through a network record and checks what
 * arrives. One slot is set in motion and writes a record, and a second slot under another
 * controller applies it at a given time; some tests change bits, floats or the header in between.
 * The last two tests go through the sending path instead and count the records left in the
 * outgoing pool. Slots, clock, network mode and pool are program-wide state, so each test sets the
 * parts it relies on before it sends or applies.
 */
#include <cmath>
#include <limits>
#include <string>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Matrix33.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

using SC = StateCodec;

// The helpers are static and keep nothing themselves: what they change lives in the global slot
// manager and message pool.
class VehicleStateTest : public ProgramTest {
protected:
    // Returns the manager's own slot, not a fresh one. A loop that calls this again with the same
    // id works on the same object, so it has to set the starting values its checks depend on.
    static Slot& Car(int id, int32_t controller)
    {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(controller, false);
        return slot;
    }

    // A computer car in motion with every field away from zero.
    static Slot& MovingCar(int id)
    {
        Slot& slot = Car(id, kControllerComputer);
        Vehicle& vehicle = slot.GetVehicle();
        const Vec3 angles(0.05f, 1.2345f, -0.02f);
        const Matrix33 m = Matrix33FromEuler(angles);
        // The same matrix goes to the vehicle as nine floats, row by row, and to the graphics as
        // it is, so the physical and the drawn pose agree.
        const float rows[9] = {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1],
                               m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
        // Fractions like these fall between the coarse steps of packed fields. Position and angles
        // are later compared exactly, which holds only if they travel as whole floats.
        const Vec3 position(1234.5678f, 12.75f, -987.654f);
        vehicle.SetMotionState(position, angles, rows, Vec3(31.3f, -0.7f, -42.42f), Vec3(0.33f, -1.111f, 0.05f),
                               Vec3(-6.5f, 1.0f, 9.87f), 3);
        vehicle.SetEngineAndThrottle(723.4f, 0.8f);
        vehicle.SetControls(0.8f, -0.37f, 0.5f);
        const float p[3] = {position.x, position.y, position.z};
        const float a[3] = {angles.x, angles.y, angles.z};
        vehicle.GetGraphics().SetPose(p, a, m.m);
        // Wheels 0 to 3 turn at -10, -20, -30 and -40, so a wheel written in another's place would
        // show.
        for (int w = 0; w < 4; ++w)
            vehicle.GetWheel(w).spinSpeed = -10.0f * static_cast<float>(w + 1);
        return slot;
    }

    // Writes the record directly, past SendVehicleState and its send interval, and returns it by
    // value so that a test can alter its own copy.
    static NetMessage Written(Slot& slot)
    {
        NetMessage record;
        slot.WriteVehicleState(record, Slot::kNoTime);
        return record;
    }

    // Starts again from the front of the pool, so earlier reading does not shorten the count.
    // Records of other families are passed over. Nothing is cleared here: a test that wants a new
    // count calls Clear first.
    static int CountStates()
    {
        MessagePool& pool = OutgoingMessages();
        pool.Rewind();
        int count = 0;
        NetMessage record;
        while (pool.NextCopy(record))
            count += record.GetFamily() == kFamilyVehicleState ? 1 : 0;
        return count;
    }
};

TEST_F(VehicleStateTest, StateOfAComputerCarMovesARemoteCarWithinHalfAStep)
{
    Slot& sender = MovingCar(0);
    const NetMessage record = Written(sender);
    EXPECT_EQ(record.GetFamily(), kFamilyVehicleState);
    EXPECT_EQ(record.GetType(), 0);
    EXPECT_EQ(record.GetPayloadLength(), SC::kVehicleStateSize);
    EXPECT_EQ(record.GetSlot(), 0);

    Slot& receiver = Car(1, kControllerRemote);
    receiver.ApplyVehicleState(record, 2.0f);
    const Vehicle& from = sender.GetVehicle();
    const Vehicle& to = receiver.GetVehicle();
    EXPECT_EQ(to.GetPosition(), from.GetPosition());
    EXPECT_EQ(to.GetAngles(), from.GetAngles());
    auto near = [](const Vec3& a, const Vec3& b, const Vec3& tolerance) {
        return std::fabs(a.x - b.x) <= tolerance.x && std::fabs(a.y - b.y) <= tolerance.y &&
               std::fabs(a.z - b.z) <= tolerance.z;
    };
    // This is the tolerance, half the spacing of the packed values: rounding to the nearest value
    // can be off by that much and no more. The turn rate about y is held to a finer 1/256.
    const float step = 1.0f / 64.0f;
    EXPECT_TRUE(near(to.GetVelocity(), from.GetVelocity(), Vec3(step, step, step)));
    EXPECT_TRUE(near(to.GetAngularVelocity(), from.GetAngularVelocity(), Vec3(step, 1.0f / 256.0f, step)));
    // Vertical acceleration does not travel. The sender has 1.0 there and the receiver must end
    // with 0, while x and z arrive within the tolerance.
    EXPECT_TRUE(near(to.GetAcceleration(), Vec3(from.GetAcceleration().x, 0.0f, from.GetAcceleration().z),
                     Vec3(step, 0.0f, step)));
    // One unit of packed engine speed is 1 / 0.3835, about 2.61, so half a unit allows an error of
    // about 1.30 on 723.4.
    EXPECT_NEAR(to.GetEngineSpeed(), from.GetEngineSpeed(), 1.0f / (2.0f * 0.3835f));
    EXPECT_NEAR(to.GetThrottle(), 0.8f, 1.0f / 62.0f);
    EXPECT_NEAR(to.GetSteering(), -0.37f, 1.0f / 126.0f);
    EXPECT_EQ(to.GetGear(), 3);
    // Applying a state also feeds the sound and graphics copies of the pose, which would otherwise
    // stay behind the physics.
    const VehicleSoundSet& sound = receiver.GetVehicle().GetSounds();
    EXPECT_EQ(sound.posePosition[0], from.GetPosition().x);
    EXPECT_NEAR(sound.poseEngineSpeed, from.GetEngineSpeed(), 1.0f / (2.0f * 0.3835f));
    EXPECT_EQ(receiver.GetVehicle().GetGraphics().brakeLampOn, 1);
    EXPECT_EQ(receiver.GetLastStateTime(), 2.0f);
}

TEST_F(VehicleStateTest, FlagsTravelOneByOneBesideTheControls)
{
    Slot& sender = MovingCar(0);
    sender.SetCurrentDriver(1);
    VehGraphics& graphics = sender.GetVehicle().GetGraphics();
    graphics.warningLampOn = 1;
    const NetMessage record = Written(sender);
    const uint8_t* p = record.Payload();
    // Flags and packed controls are read in turn from one payload, so a flag written over a
    // control's bits, or the reverse, fails here.
    EXPECT_TRUE(SC::GetStatusFlag(p, SC::kStatusWordA, 30));
    EXPECT_NEAR(SC::UnpackSteering(p), -0.37f, 1.0f / 126.0f);
    EXPECT_EQ(SC::UnpackGear(p), 3);
    EXPECT_NEAR(SC::UnpackThrottle(p), 0.8f, 1.0f / 62.0f);
    EXPECT_TRUE(SC::GetStatusFlag(p, SC::kStatusWordA, 17));
    EXPECT_NEAR(SC::UnpackEngineSpeed(p), 723.4f, 1.0f / (2.0f * 0.3835f));
    EXPECT_FALSE(SC::GetStatusFlag(p, SC::kStatusWordA, 31));

    // A received reverse gear lights the reversing lamps; the warning lights follow.
    Slot& receiver = Car(1, kControllerRemote);
    // Only the gear changes in this copy, so the reversing lamps can come from nothing but the
    // gear, while the warning lamp still comes from the sender.
    NetMessage reversing = record;
    SC::PackGear(reversing.Payload(), -1);
    receiver.ApplyVehicleState(reversing, 1.0f);
    EXPECT_EQ(receiver.GetVehicle().GetGraphics().reverseLampOn, 1);
    EXPECT_EQ(receiver.GetVehicle().GetGraphics().warningLampOn, 1);
    EXPECT_EQ(receiver.GetVehicle().GetGear(), -1);
}

TEST_F(VehicleStateTest, PartBitsRefreshByController)
{
    Slot& sender = MovingCar(0);
    NetMessage record = Written(sender);
    // Both records differ in this single bit, so the attached state of wheel 2 tells which of them
    // was last taken over.
    SC::SetStatusFlag(record.Payload(), SC::kStatusWordB, 2, false); // wheel 2 is off
    NetMessage intact = record;
    SC::SetStatusFlag(intact.Payload(), SC::kStatusWordB, 2, true);

    struct Case {
        int32_t controller;
        bool appliedAt30;
    };
    // After the refresh at 20 s, a remote car still ignores the part bits at 30 s, 10 s later, and
    // takes them at 35.5 s, 15.5 s later. Replayed and ghost cars already take them at 30 s.
    const Case cases[] = {{kControllerRemote, false}, {kControllerReplay, true}, {kControllerGhost, true}};
    for (const Case& c : cases) {
        Slot& receiver = Car(1, c.controller);
        // Slot 1 is shared by the three cases. Without this, the refresh time of the case before,
        // as late as 35.5 s, would stand when the next case begins again at 20 s.
        receiver.SetPartRefreshTime(Slot::kNoTime);
        VehGraphics& graphics = receiver.GetVehicle().GetGraphics();
        gVidMan.ResetClock(20.0);
        receiver.ApplyVehicleState(record, 20.0f);
        EXPECT_FALSE(graphics.wheels[2].tyre.attached) << c.controller;
        gVidMan.ResetClock(30.0);
        receiver.ApplyVehicleState(intact, 30.0f);
        EXPECT_EQ(graphics.wheels[2].tyre.attached, c.appliedAt30) << c.controller;
        gVidMan.ResetClock(35.5);
        receiver.ApplyVehicleState(intact, 35.5f);
        EXPECT_TRUE(graphics.wheels[2].tyre.attached) << c.controller;
    }
}

TEST_F(VehicleStateTest, RecordedCarFollowsTheHumanDrivenBit)
{
    Slot& sender = MovingCar(0);
    NetMessage record = Written(sender);
    Slot& receiver = Car(1, kControllerReplay);
    // A set bit hides the recorded car and a cleared one shows it again. Both directions are
    // applied to one slot, so the flag must be rewritten with each state and not merely set once.
    SC::SetStatusFlag(record.Payload(), SC::kStatusWordB, 31, true);
    receiver.ApplyVehicleState(record, 1.0f);
    EXPECT_FALSE(receiver.GetControlFlags() & Slot::kShown);
    SC::SetStatusFlag(record.Payload(), SC::kStatusWordB, 31, false);
    receiver.ApplyVehicleState(record, 2.0f);
    EXPECT_TRUE(receiver.GetControlFlags() & Slot::kShown);
}

TEST_F(VehicleStateTest, WheelAngleAdvancesBySpeedTimesTheStep)
{
    Slot& sender = MovingCar(0);
    // Replaces the -20 that MovingCar gave this wheel. The value 10 also survives packing exactly,
    // which the equality check on the wheel spin needs.
    sender.GetVehicle().GetWheel(1).spinSpeed = 10.0f;
    const NetMessage record = Written(sender);
    Slot& receiver = Car(1, kControllerRemote);
    receiver.ApplyVehicleState(record, 1.0f);
    // The first state only supplies the starting angle and time. The second comes 0.25 s later, so
    // the wheel turns on by 10 * 0.25 = 2.5.
    const float first = receiver.GetVehicle().GetGraphics().wheels[1].spinAngle;
    receiver.ApplyVehicleState(record, 1.25f);
    EXPECT_NEAR(receiver.GetVehicle().GetGraphics().wheels[1].spinAngle, first + 2.5f, 1e-5f);
    EXPECT_EQ(receiver.GetVehicle().GetWheelSpin(1), 10.0f);
    // Even a time step that would overflow a float, from one end of its range to the
    // other, leaves the angle within one turn.
    for (const float time : {3.0e38f, -3.0e38f, 3.0e38f}) {
        receiver.ApplyVehicleState(record, time);
        const float angle = receiver.GetVehicle().GetGraphics().wheels[1].spinAngle;
        EXPECT_TRUE(std::isfinite(angle)) << time;
        EXPECT_GE(angle, 0.0f) << time;
        // The bound lies just above two pi, 6.283185, which leaves room for float rounding at the
        // end of a turn.
        EXPECT_LT(angle, 6.2832f) << time;
    }
}

TEST_F(VehicleStateTest, LightBitsAndThePlaybackDisplayMode)
{
    Slot& sender = MovingCar(0);
    sender.GetVehicle().GetGraphics().displayMode = 1;
    sender.GetVehicle().GetGraphics().viewFlag = 1;
    NetMessage record = Written(sender);
    EXPECT_EQ(SC::GetStatusBits(record.Payload()), 7); // display mode, braking, view flag

    Slot& receiver = Car(1, kControllerRemote);
    receiver.ApplyVehicleState(record, 1.0f);
    EXPECT_EQ(receiver.GetLightBits(), 7);
    EXPECT_EQ(receiver.GetVehicle().GetGraphics().displayMode, 1);
    EXPECT_EQ(receiver.GetVehicle().GetGraphics().viewFlag, 1);

    Slot& ghost = Car(2, kControllerGhost);
    ghost.GetVehicle().GetGraphics().displayMode = 1;
    // The ghost's display mode is set, yet its record leaves the bit clear, unlike the computer
    // car's above. The temporary record lives until the end of the statement, so the payload
    // pointer stays valid for the call.
    EXPECT_FALSE(SC::GetStatusBit(Written(ghost).Payload(), 28));
}

TEST_F(VehicleStateTest, RecordsThatAreNotFullFiniteStatesAreDropped)
{
    // The trace has to be on before the first record is dropped, because the last check looks for
    // the message in it.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    Slot& sender = MovingCar(0);
    const NetMessage good = Written(sender);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case {
        const char* what;
        int length;
        int floatOffset; // -1: none changed
        float value;
        float time;
    };
    const Case cases[] = {
        {"short payload", 40, -1, 0.0f, 1.0f},
        {"position x not a number", 52, SC::kPositionOffset, nan, 1.0f},
        {"position z infinite", 52, SC::kPositionOffset + 8, -inf, 1.0f},
        {"angle infinite", 52, SC::kAnglesOffset + 4, inf, 1.0f},
        {"time not a number", 52, -1, 0.0f, nan},
    };
    for (const Case& c : cases) {
        Slot& receiver = Car(1, kControllerRemote);
        // A value unlike the 1.0 s of the records, so a state that was dropped only after its time
        // had been stored would be noticed.
        receiver.SetLastStateTime(0.5f);
        NetMessage record = good;
        // The payload length takes ten bits of the header from bit 8. They are cleared before the
        // new length goes in, since OR alone would mix both: 40 becomes 0x2800 and 52 becomes
        // 0x3400.
        record.SetHeader((record.GetHeader() & ~(0x3ffu << 8)) | (static_cast<uint32_t>(c.length) << 8));
        if (c.floatOffset >= 0)
            le::PutFloat(record.Payload() + c.floatOffset, c.value);
        const Vec3 before = receiver.GetVehicle().GetPosition();
        receiver.ApplyVehicleState(record, c.time);
        EXPECT_EQ(receiver.GetVehicle().GetPosition(), before) << c.what;
        EXPECT_EQ(receiver.GetLastStateTime(), 0.5f) << c.what;
        // Slot 1 never had a pose set, so its drawn position is still zero unless part of a bad
        // record got through.
        EXPECT_EQ(receiver.GetVehicle().GetGraphics().position[0], 0.0f) << c.what;
    }
    EXPECT_NE(ReadTrace().find("Vehicle state for slot 1 dropped"), std::string::npos);
}

TEST_F(VehicleStateTest, DrivenCarsQueueTheirStatesForPeersOnly)
{
    // Offline nobody reads a car's state from the pool (the replay writes keyframes of its
    // own), so none is queued; with peers each car driven here sends one a frame at a zero
    // interval, and the remote, replayed and ghost cars none.
    const struct {
        const char* what;
        int32_t mode;
        int states;
    } cases[] = {
        {"offline", kNetOff, 0},
        {"hosting", kNetPlayerHost, 6},
    };
    for (const auto& c : cases) {
        NetComm::SetMode(c.mode);
        NetComm::SetSendInterval(0.0f);
        OutgoingMessages().Clear();
        Car(0, kControllerLocalPlayer);
        Car(1, kControllerComputer);
        Car(2, kControllerRemote);
        Car(3, kControllerReplay);
        Car(4, kControllerGhost);
        gVidMan.SetFrameTimeStep(1.0 / 60.0);
        for (int frame = 0; frame < 3; ++frame)
            for (int id = 0; id < 5; ++id)
                gDynMan.GetSlot(id).SendVehicleState();
        EXPECT_EQ(CountStates(), c.states) << c.what;
    }
}

TEST_F(VehicleStateTest, NetworkSendsAtTheIntervalWithoutCatchingUp)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetSendInterval(0.1f);
    Slot& car = Car(0, kControllerComputer);
    // A shown car at racing speed sends at the session's interval itself.
    const float racing[3] = {30.0f, 0.0f, 0.0f};
    car.GetVehicle().SetVelocity(racing);
    car.SetShown(true);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    for (int frame = 0; frame < 60; ++frame)
        car.SendVehicleState();
    // Sixty frames of 1/60 s make one second, or ten intervals of 0.1 s. One more or less is
    // allowed for where the timer starts and how its steps round.
    EXPECT_NEAR(CountStates(), 10, 1);

    OutgoingMessages().Clear();
    gVidMan.SetFrameTimeStep(10.0); // a stalled frame
    car.SendVehicleState();
    // Ten seconds in one frame cover a hundred intervals, but the timer may owe one at most. A
    // larger debt would make each following frame send until it was paid off.
    EXPECT_GE(car.GetSendTimer(), -0.1f);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    for (int frame = 0; frame < 5; ++frame)
        car.SendVehicleState();
    // The five frames last about 0.083 s, less than an interval: one state for the stalled frame
    // and at most one after it.
    EXPECT_LE(CountStates(), 2);
}

} // namespace
