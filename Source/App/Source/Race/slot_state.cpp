// The car's state message: the 52 bytes in which every car that this node drives
// publishes its pose, motion, controls, wheels, parts and flags to the other nodes and to
// the replay, and how a received or recorded state moves a remote or playback car.
//
// States arrive from peers and from replay files. The bit fields decode into bounded
// values, but the time and the six pose floats are taken as they stand, so a record whose
// floats are not finite is dropped before any of them reaches the car.
#include <algorithm>
#include <cmath>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Matrix33.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

using SC = StateCodec;

constexpr int kStateType = 0;
// Status word A bits.
constexpr int kVehicleFlagBit = 7;
constexpr int kCurrentDriverBit = 17;
constexpr int kWarningLightsBit = 30;
constexpr int kInPitLaneBit = 31;
// Status word B bits.
constexpr int kDriverFlagBit = 27;
constexpr int kDisplayModeBit = 28;
constexpr int kBrakingBit = 29;
constexpr int kViewFlagBit = 30;
constexpr int kHumanDrivenBit = 31;

constexpr float kBrakingThreshold = 0.01f;
constexpr float kMaxSendTimer = 5.0f;
// A remote player's car refreshes its parts from its states this seldom.
constexpr float kPartRefreshInterval = 15.0f;
constexpr double kFullTurn = 6.283185307179586;

bool AllFinite(const float* values, int count)
{
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

void ReadFloats(const uint8_t* at, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = le::GetFloat(at + 4 * i);
}

// A wheel's rotation angle moved on by its speed over dt, kept within one turn: the step
// and the sum are taken in double precision so that no two times of records can overflow
// them.
float AdvanceAngle(float angle, double dt, float speed)
{
    const double turned = std::fmod(static_cast<double>(angle) + dt * speed, kFullTurn);
    return static_cast<float>(turned < 0.0 ? turned + kFullTurn : turned);
}

// The part bits of status word B: a set bit means the piece is on the car.
void ApplyPartBits(VehGraphics& graphics, const uint8_t* payload)
{
    for (int i = 0; i < SC::kPartBits; ++i)
        graphics.SetPartState(i, !SC::GetStatusBit(payload, i));
}

} // namespace

void Slot::WriteVehicleState(NetMessage& record, float time)
{
    Vehicle& vehicle = GetVehicle();
    VehGraphics& graphics = vehicle.GetGraphics();
    if (time == kNoTime)
        time = SessionClock::Seconds();
    else
        vehicle.ExtrapolateGraphicsPose(time);

    if (!record.Init(kFamilyVehicleState, kStateType, SC::kVehicleStateSize, id_, time, kClassNormal))
        return;
    uint8_t* p = record.Payload();
    std::fill(p, p + SC::kVehicleStateSize, uint8_t{0});

    for (int i = 0; i < 3; ++i) {
        le::PutFloat(p + SC::kPositionOffset + 4 * i, graphics.position[i]);
        le::PutFloat(p + SC::kAnglesOffset + 4 * i, graphics.angles[i]);
    }
    SC::PackVelocity(p, vehicle.GetVelocity());
    SC::PackAngularVelocity(p, vehicle.GetAngularVelocity());
    SC::PackAcceleration(p, vehicle.GetAcceleration());
    for (int w = 0; w < 4; ++w)
        SC::PackWheel(p, w, graphics.wheelTravel[w] + graphics.bodyTravel, vehicle.GetWheel(w).spinSpeed);

    SC::PackEngineSpeed(p, vehicle.GetEngineSpeed());
    SC::SetStatusFlag(p, SC::kStatusWordA, kCurrentDriverBit, currentDriver_ == 1);
    SC::PackThrottle(p, vehicle.GetThrottle());
    SC::PackGear(p, vehicle.GetGear());
    SC::SetStatusFlag(p, SC::kStatusWordA, kVehicleFlagBit, vehicle.IsPitLimiterOn());
    SC::PackSteering(p, vehicle.GetSteering());

    SC::PackPartFlags(p, graphics);
    SC::SetStatusFlag(p, SC::kStatusWordB, kHumanDrivenBit, (controlFlags_ & kShown) == 0);
    SC::SetStatusFlag(p, SC::kStatusWordB, kViewFlagBit, graphics.viewFlag != 0);
    SC::SetStatusFlag(p, SC::kStatusWordB, kBrakingBit, vehicle.GetBrake() > kBrakingThreshold);
    SC::SetStatusFlag(p, SC::kStatusWordB, kDisplayModeBit,
                      vehicle.GetController() != kControllerGhost && graphics.displayMode != 0);
    SC::SetStatusFlag(p, SC::kStatusWordA, kWarningLightsBit, graphics.warningLampOn != 0);
    SC::SetStatusFlag(p, SC::kStatusWordA, kInPitLaneBit, vehicle.IsInPitLane());
    SC::SetStatusFlag(p, SC::kStatusWordB, kDriverFlagBit, driverFlag_ != 0);
    SC::PackSlotLevel(p, auxiliaryPedal_);
    const Slot* viewed = gDynMan.GetViewedSlot();
    SC::PackViewedSlot(p, viewed ? viewed->GetId() : 0);
}

void Slot::SendVehicleState()
{
    Vehicle& vehicle = GetVehicle();
    const int32_t controller = vehicle.GetController();
    if (controller != kControllerLocalPlayer && controller != kControllerComputer)
        return;
    // Offline no node reads the state: the replay writes its own keyframes, and a car
    // driven here takes no state of its own, so the record would only pass through the
    // pool to be dropped. The visual status still goes, as the replay records it.
    if (!NetComm::IsNetworked()) {
        vehicle.SendVisualStatus();
        return;
    }
    // The timer never runs below one interval, so a stalled frame is followed by one
    // send, not by a burst that catches up.
    sendTimer_ = std::clamp(sendTimer_, 0.0f, kMaxSendTimer) - static_cast<float>(SessionClock::FrameStep());
    if (sendTimer_ > 0.0f)
        return;
    const float interval = std::min(NetComm::GetVehicleSendInterval(id_, 0.0f), NetComm::kMaxSendInterval);
    sendTimer_ = std::max(sendTimer_ + interval, -interval);
    WriteVehicleState(OutgoingMessages().Acquire(), kNoTime);
    vehicle.SendVisualStatus();
}

void Slot::ApplyVehicleState(const NetMessage& state, float time)
{
    const uint8_t* p = state.Payload();
    float pose[6];
    ReadFloats(p + SC::kPositionOffset, pose, 6);
    const float stamped = state.GetTime();
    if (state.GetPayloadLength() != SC::kVehicleStateSize || !std::isfinite(time) || !std::isfinite(stamped) ||
        !AllFinite(pose, 6)) {
        TRACE(1, "Vehicle state for slot %d dropped: payload length %d, time %g, a pose value not finite: %d", id_,
              state.GetPayloadLength(), static_cast<double>(time), AllFinite(pose, 6) ? 0 : 1);
        return;
    }

    Vehicle& vehicle = GetVehicle();
    VehGraphics& graphics = vehicle.GetGraphics();
    const int32_t controller = vehicle.GetController();
    const double dt = static_cast<double>(time) - static_cast<double>(lastStateTime_);
    lastStateTime_ = time;

    const Vec3 position(pose[0], pose[1], pose[2]);
    const Vec3 angles(pose[3], pose[4], pose[5]);
    const Matrix33 orientation = Matrix33FromEuler(angles);
    graphics.SetPose(pose, pose + 3, orientation.m);

    const float steering = SC::UnpackSteering(p);
    graphics.SetSteerInput(steering);
    const float steerAngle = steering * vehicle.GetSteeringLock();

    float travel[4];
    float spins[4];
    for (int w = 0; w < 4; ++w) {
        SC::UnpackWheel(p, w, travel[w], spins[w]);
        const float angle = AdvanceAngle(graphics.wheels[w].spinAngle, dt, spins[w]);
        graphics.SetWheelState(w, travel[w], angle, w < 2 ? steerAngle : 0.0f);
    }
    vehicle.SetWheelSpins(spins);

    const Vec3 velocity = SC::UnpackVelocity(p);
    const Vec3 angularVelocity = SC::UnpackAngularVelocity(p);
    const Vec3 acceleration = SC::UnpackAcceleration(p);
    const float engineSpeed = SC::UnpackEngineSpeed(p);
    const float throttle = SC::UnpackThrottle(p);
    const int32_t gear = SC::UnpackGear(p);
    const float velocityValues[3] = {velocity.x, velocity.y, velocity.z};
    vehicle.GetSounds().SetPose(pose, orientation.m, velocityValues, engineSpeed, throttle);

    const bool secondDriver = SC::GetStatusFlag(p, SC::kStatusWordA, kCurrentDriverBit);
    if (controller >= kControllerReplay && (currentDriver_ == 1) != secondDriver)
        SetCurrentDriver(secondDriver ? 1 : 0);
    vehicle.SetRemotePitLimiter(SC::GetStatusFlag(p, SC::kStatusWordA, kVehicleFlagBit));
    graphics.displayMode = SC::GetStatusBit(p, kDisplayModeBit) ? 1 : 0;

    const float rows[9] = {orientation.m[0][0], orientation.m[0][1], orientation.m[0][2],
                           orientation.m[1][0], orientation.m[1][1], orientation.m[1][2],
                           orientation.m[2][0], orientation.m[2][1], orientation.m[2][2]};
    const bool inPitLane = SC::GetStatusFlag(p, SC::kStatusWordA, kInPitLaneBit);
    if (controller == kControllerRemote) {
        vehicle.SetControls(vehicle.GetThrottle(), steering, vehicle.GetBrake());
        vehicle.SetMotionState(position, angles, rows, velocity, angularVelocity, acceleration, gear);
        vehicle.SetEngineAndThrottle(engineSpeed, throttle);
        for (int w = 0; w < 4; ++w) {
            vehicle.GetWheel(w).compression = travel[w];
            vehicle.GetWheel(w).spinSpeed = spins[w];
        }
        vehicle.SetInPitLane(inPitLane);
        const float now = SessionClock::Seconds();
        if (now - partRefreshTime_ > kPartRefreshInterval) {
            ApplyPartBits(graphics, p);
            partRefreshTime_ = now;
        }
    } else if (controller == kControllerReplay) {
        vehicle.SetDrivingState(rows, acceleration, velocity, engineSpeed, gear);
        for (int w = 0; w < 4; ++w)
            graphics.SetWheelSpin(w, spins[w]);
        ApplyPartBits(graphics, p);
    } else if (controller == kControllerGhost) {
        vehicle.SetEngineAndThrottle(engineSpeed, throttle);
        vehicle.SetInPitLane(inPitLane);
        for (int w = 0; w < 4; ++w)
            graphics.SetWheelSpin(w, spins[w]);
        ApplyPartBits(graphics, p);
    }

    graphics.SetGear(gear);
    const uint8_t viewFlag = SC::GetStatusBit(p, kViewFlagBit) ? 1 : 0;
    if (viewFlag != graphics.viewFlag) {
        graphics.viewFlag = viewFlag;
        graphics.SetViewMode(graphics.viewMode);
    }
    if (controller == kControllerReplay)
        SetAIControl(!SC::GetStatusBit(p, kHumanDrivenBit));

    graphics.brakeLampOn = SC::GetStatusBit(p, kBrakingBit) ? 1 : 0;
    graphics.reverseLampOn = gear == -1 ? 1 : 0;
    graphics.warningLampOn = SC::GetStatusFlag(p, SC::kStatusWordA, kWarningLightsBit) ? 1 : 0;
    SetLightBits(SC::GetStatusBits(p));
    SetSenderViewedSlot(static_cast<int16_t>(SC::UnpackViewedSlot(p)));
    driverFlag_ = SC::GetStatusBit(p, kDriverFlagBit) ? 1 : 0;
    auxiliaryPedal_ = SC::UnpackSlotLevel(p);
}

} // namespace tarn
