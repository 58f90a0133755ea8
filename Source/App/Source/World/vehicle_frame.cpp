// The car's refresh once per rendered frame, between the physics ticks: the drawn pose
// moved on from the last physics state, the lamps, steering, gear and wheels handed to
// the graphics, the wheels' track marks, the level of detail, and the car's sound set fed
// with road, tyre, wind, rain, brake and starter sounds.
//
// It runs for every car in every frame, so it allocates nothing and merges the wheel
// sounds per surface channel: one request per distinct channel, heard from the
// loudness-weighted mean of its wheels.
#include <algorithm>
#include <cmath>

#include "App/Source/Frame/tweakvariable.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/MathUtil.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle_local.h"

namespace tarn {

namespace {

// The sound set's channels that the refresh plays.
constexpr int kChannelScrub = 39;
constexpr int kChannelDrySkid = 40; // the road's slide channel, which also scrubs
constexpr int kChannelWind = 19;
constexpr int kChannelRain = 22;
constexpr int kChannelEngineSmoke = 61;
constexpr int kLastChannel = VehicleSoundSet::kChannels - 1;
// Play modes of the wheel and weather sounds.
constexpr int kModeRolling = 1;
constexpr int kModeSliding = 2;
constexpr int kModeEvent = 2;
// The replay's record of a tyre sound.
constexpr int kTyreSoundMessage = 7;
constexpr float kReplayTyreSoundLevel = 0.01f;

constexpr int kDetailInterval = 16;
// A network car's wheel angle is kept within 16 pi by whole turns.
constexpr float kFrameSpinAngleLimit = 50.265484f;
constexpr float kFullTurn = 6.2831855f;
constexpr float kLampBrake = 0.01f;
// Computer cars drive with their lights on from 19:00 to 05:00.
constexpr float kNightFrom = 68400.0f;
constexpr float kNightUntil = 18000.0f;
// The replay state in which recorded tyre slides are played from the recording itself.
constexpr int32_t kReplayStateEnhanced = 4;
// Surface-sound lookups under the graphics wheels.
constexpr double kWheelSearchRise = 0.1;
constexpr float kWheelSoundClearance = 0.05f;

constexpr float kFramePi = 3.14159265358979f;

bool InSoundTable(int channel) { return channel >= 0 && channel <= kLastChannel; }

// The surface under a wheel, or null.
const TerrainMaterial* SurfaceOf(const SimpleWheel& wheel)
{
    return wheel.groundNode ? wheel.groundNode->material : nullptr;
}

// The tunables that make the drift lessons' tyres louder; registered on first use.
double DriftSkidVolume()
{
    static TweakVariable tunable("drift skid volume", 3.0);
    return tunable.Get();
}

double DriftScrubVolume()
{
    static TweakVariable tunable("drift scrub volume", 3.0);
    return tunable.Get();
}

// Loudness-weighted sums of the wheels that make one merged sound.
struct WheelSoundSum {
    float largest = 0.0f;
    float volume = 0.0f;
    float pitch = 0.0f;
    Vec3 position;

    void Add(float v, float p, const Vec3& at)
    {
        largest = std::max(largest, v);
        volume += v;
        pitch += v * p;
        position = position + at * v;
    }
};

// Plays a merged tyre sound at the loudness-weighted centre of its wheels and, while the
// enhanced replay records, keeps it for the cars simulated here (the player's and the
// computer's); network cars' sounds come from their own machines.
void PlayTyreSound(VehicleSoundSet& sounds, const Vehicle& car, int channel, const WheelSoundSum& sum)
{
    if (!(sum.largest > 0.001f))
        return;
    const float volume = std::min(sum.largest, 1.0f);
    const float pitch = sum.pitch / sum.volume;
    const Vec3 at = sum.position * (1.0f / sum.volume);
    const float point[3] = {at.x, at.y, at.z};
    sounds.PlaySampleAt(channel, kModeSliding, volume, pitch, point);

    const int controller = car.GetController();
    if (!ReplayManager::IsEnhancedReplayOn() || !car.GetSlot() || sum.largest < kReplayTyreSoundLevel ||
        (controller != kControllerLocalPlayer && controller != kControllerComputer))
        return;
    VehicleSoundMessage sample;
    sample.channel = channel;
    sample.mode = kModeSliding;
    sample.volume = volume;
    sample.pitch = pitch;
    std::copy(point, point + 3, sample.point);
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilySoundEvent, kTyreSoundMessage, VehicleSoundMessage::kSizeAt, car.GetSlot()->GetId(),
                     static_cast<float>(SessionClock::Now()), kClassNormal))
        sample.PackAt(message.Payload());
}

} // namespace

void Vehicle::UpdateUnshown(float time)
{
    pitAction_.Update(time);
    const float frameStep = static_cast<float>(SessionClock::FrameStep());
    pitAction_.UpdateCrews(frameStep, frameStep);
    const int32_t session = gGame.GetSessionType();
    if (controller_ == kControllerRemote && slot_ && session != kSessionRace1 && session != kSessionRace2 &&
        velocity_.LengthSquared() < 1.0f && slot_->GetRaceStatus().lapValidity != 0 && IsAtGarageSpot())
        slot_->GetRaceStatus().lapValidity = 0;
}

void Vehicle::UpdateVisuals(float time)
{
    // 1. The pit record's animation and the race's own upkeep; both engine sound groups
    // idle in gear 1 unless the player's car says otherwise below.
    UpdateUnshown(time);
    for (EngineSoundSet* set : {&sounds_.insideSet, &sounds_.outsideSet}) {
        set->freeBlendInput = 0.0f;
        set->powerMode = 1;
    }

    // 2. By the kind of driver.
    const bool viewed = slot_ && slot_ == gDynMan.GetViewedSlot();
    switch (controller_) {
    case kControllerLocalPlayer:
        UpdatePlayerCarVisuals(time, viewed);
        break;
    case kControllerComputer:
        remotePitLimiter_ = IsPitLimiterOn() ? 1 : 0;
        graphics_.brakeLampOn = brake_ > kLampBrake ? 1 : 0;
        graphics_.reverseLampOn = gear_ == -1 ? 1 : 0;
        UpdateSimulatedCarVisuals(time, viewed);
        break;
    case kControllerRemote:
        UpdateSimulatedCarVisuals(time, viewed);
        break;
    case kControllerReplay:
        UpdateRecordedVisuals(time);
        break;
    case kControllerGhost:
        UpdateGhostVisuals(time);
        break;
    default:
        break;
    }

    // 3. and 4.
    UpdateHeadShake();
    if (controller_ == kControllerComputer)
        UpdateComputerHeadlights();

    // 5. The graphics' own frame update and, every 16th frame, the level of detail.
    if (controller_ < kControllerLocalPlayer || controller_ > kControllerGhost)
        return;
    graphics_.Update();
    ++frameCounter_;
    if (frameCounter_ % kDetailInterval == 0)
        UpdateDetailLevel();
}

void Vehicle::UpdatePlayerCarVisuals(float time, bool isViewed)
{
    HDVehicle::Record& model = HDVehicle::Get();

    // 1. and 2. The drawn pose and the sound set's pose; an engine without fuel is silent.
    ExtrapolateGraphicsPose(time);
    const float position[3] = {position_.x, position_.y, position_.z};
    const float velocity[3] = {velocity_.x, velocity_.y, velocity_.z};
    sounds_.SetPose(position, orientation_.m, velocity, fuel_ != 0.0f ? engineSpeed_ : 0.0f, throttle_);

    // 3. The drivetrain as the engine and transmission samples hear it.
    for (EngineSoundSet* set : {&sounds_.insideSet, &sounds_.outsideSet}) {
        set->freeBlendInput = static_cast<float>(model.clutch);
        set->powerMode = model.gear;
    }
    sounds_.transmissionSpeed = std::fabs(HDVehicle::GetDriveShaftSpeed());
    sounds_.transmissionTorque = static_cast<float>(model.lastGearTorque);

    // 4. Traction control taking throttle away is heard.
    liftSoundLevel_ = std::min(4.0f * static_cast<float>(model.throttleCut), 1.0f);
    if (liftSoundLevel_ > 0.0f)
        sounds_.PlaySample(VehicleSoundSet::kChannelTractionControl, kModeEvent, liftSoundLevel_, 1.0f);

    // 5. The lamps.
    revLimitSound_ = model.revLimitTimer > 0.0f ? 1 : 0;
    remotePitLimiter_ = model.hasPitLimiter && model.pitLimiter ? 1 : 0;
    graphics_.brakeLampOn = brake_ > kLampBrake ? 1 : 0;
    graphics_.reverseLampOn = gear_ == -1 ? 1 : 0;

    // 6. The driver's own switches, unless the monitor screen has the controls.
    if (!Options::IsMonitorOpen()) {
        if (HWInput::GetControl(pf::kCtlHeadlights).digitalValue)
            graphics_.headlightsOn = !graphics_.headlightsOn;
        if (HWInput::GetControl(pf::kCtlWipers).digitalValue) {
            graphics_.SetWipers(!graphics_.AreWipersRunning());
            graphics_.RequestTearOff();
        }
    }

    // 7. The cockpit's readouts and the driver's head.
    graphics_.SetSteerInput(static_cast<float>(model.steering));
    graphics_.SetPedalA(static_cast<float>(model.throttle));
    graphics_.SetPedalB(static_cast<float>(model.brake));
    graphics_.SetGear(model.gear);
    Vec3 headOffset;
    Vec3 headAngles;
    HDVehicle::GetHeadOffset(headOffset, headAngles);
    graphics_.SetHeadOffset(headOffset, headAngles);
    const float offset[3] = {headOffset.x, headOffset.y, headOffset.z};
    graphics_.SetupMirrorPlane(offset);

    // 8. The wheels as the detailed model holds them.
    for (int w = 0; w < 4; ++w) {
        if (!graphics_.wheels[w].tyre.attached)
            continue;
        Vec3d at;
        Matrix33d tyre;
        Matrix33d spindle;
        HDVehicle::GetWheelPose(w, at, tyre, spindle);
        const float centre[3] = {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)};
        const Matrix33 tyreMatrix = ToMatrix33(tyre);
        const Matrix33 spindleMatrix = ToMatrix33(spindle);
        graphics_.SetWheelMatrices(w, centre, tyreMatrix.m, spindleMatrix.m);
        graphics_.SetWheelSpin(w, wheels_[w].spinSpeed);
        std::copy(centre, centre + 3, sounds_.wheelPositions[w]);
    }

    // 9.
    model.frameSoundTrigger = 0;
    UpdateSounds(isViewed);
}

void Vehicle::UpdateSimulatedCarVisuals(float time, bool isViewed)
{
    // 1. and 2.
    ExtrapolateGraphicsPose(time);
    graphics_.SetSteerInput(steering_);
    graphics_.SetGear(gear_);
    const float position[3] = {position_.x, position_.y, position_.z};
    const float velocity[3] = {velocity_.x, velocity_.y, velocity_.z};
    sounds_.SetPose(position, orientation_.m, velocity, fuel_ != 0.0f ? engineSpeed_ : 0.0f, throttle_);

    // 3. A car without a rev range is never at its limit.
    revLimitSound_ = maxEngineSpeed_ > 0.0f && engineSpeed_ >= maxEngineSpeed_ ? 1 : 0;
    PlayStateSounds();

    // 4. No model turns a network car's wheels between its states: they roll on here.
    if (controller_ == kControllerRemote) {
        wheels_[kWheelFrontLeft].steerAngle = maxSteerAngle_ * steering_;
        wheels_[kWheelFrontRight].steerAngle = maxSteerAngle_ * steering_;
        const float step = static_cast<float>(SessionClock::FrameStep());
        for (SimpleWheel& wheel : wheels_) {
            wheel.spinAngle += wheel.spinSpeed * step;
            if (std::fabs(wheel.spinAngle) > kFrameSpinAngleLimit)
                wheel.spinAngle = std::fmod(wheel.spinAngle, kFullTurn);
        }
    }

    // 5.
    for (int w = 0; w < 4; ++w) {
        if (!graphics_.wheels[w].tyre.attached)
            continue;
        const SimpleWheel& wheel = wheels_[w];
        graphics_.SetWheelHeight(w, wheel.localPosition.y, wheel.spinAngle, wheel.steerAngle);
        graphics_.SetWheelSpin(w, wheel.spinSpeed);
        sounds_.wheelPositions[w][0] = wheel.localPosition.x;
        sounds_.wheelPositions[w][1] = wheel.localPosition.y;
        sounds_.wheelPositions[w][2] = wheel.localPosition.z;
    }

    // 6.
    UpdateSounds(isViewed);
}

void Vehicle::PlayStateSounds()
{
    if (soundFlag62_)
        sounds_.PlaySample(VehicleSoundSet::kChannelHorn, kModeEvent, 1.0f, 1.0f);
    if (liftSoundLevel_ != 0.0f)
        sounds_.PlaySample(VehicleSoundSet::kChannelTractionControl, kModeEvent, liftSoundLevel_, 1.0f);
    if (revLimitSound_)
        sounds_.PlayRevLimit(1.0f);
}

// A replayed car stands where the recording had it at the replay's own time, which the
// viewer moves independently of the frame's clock.
void Vehicle::UpdateRecordedVisuals(float)
{
    NetMessage state;
    if (slot_ && ReplayManager::GetVehicleState(slot_->GetId(), state))
        slot_->ApplyVehicleState(state, ReplayManager::GetTime());
    PlayStateSounds();
}

// A ghost car stands where its lap's recording had it at the ghost's own clock. In the
// driving school the player's own slot follows the lesson's demonstration, whose clock the
// lesson started at its offset.
void Vehicle::UpdateGhostVisuals(float)
{
    if (!slot_)
        return;
    NetMessage state;
    float at = 0.0f;
    bool found = false;
    const int32_t id = slot_->GetId();
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool && slot_ == gDynMan.GetPlayerSlot()) {
        DemoReplayPlayer& lesson = DrivingSchool::GetReferencePlayer();
        if (lesson.GetState() == 2) {
            const int previous = SetFpuPrecision(kFpuPrecisionDouble);
            found = lesson.GetReplay().GetVehicleState(lesson.GetReplay().GetGhostSlot(), state, Replay::kCurrentTime);
            SetFpuPrecision(previous);
            at = lesson.GetReplay().GetCurrentTime();
        }
    }
    if (!found)
        found = GhostManager::GetGhostVehicleState(id, state, at);
    if (found)
        slot_->ApplyVehicleState(state, at);
    PlayStateSounds();
}

void Vehicle::UpdateComputerHeadlights()
{
    bool on = false;
    if (!IsAtGarageSpot()) {
        const float timeOfDay = RaceServices::Steward::GetTimeOfDaySeconds();
        if (Weather::GetRain() > graphics_.rainLampThreshold || timeOfDay > kNightFrom || timeOfDay < kNightUntil)
            on = true;
        else
            on = UpdateHeadlightFlash();
    }
    graphics_.headlightsOn = on;
}

void Vehicle::UpdateSounds(bool isViewed)
{
    // 1. The viewed car's own sounds.
    if (isViewed) {
        sounds_.soundOffset[0] = graphics_.viewMode == VehGraphics::kViewModeCockpit ? cockpitSoundOffset_ : 0.0f;

        // The distinct slide and rolling channels of the wheels' surfaces. A surface
        // without sounds names channel -1, which is no channel.
        int slides[4];
        int rolls[4];
        int slideCount = 0;
        int rollCount = 0;
        for (const SimpleWheel& wheel : wheels_) {
            const TerrainMaterial* surface = SurfaceOf(wheel);
            if (!surface)
                continue;
            const int roll = surface->soundKinds[0];
            const int slide = surface->soundKinds[1];
            if (InSoundTable(slide) && std::find(slides, slides + slideCount, slide) == slides + slideCount)
                slides[slideCount++] = slide;
            if (InSoundTable(roll) && std::find(rolls, rolls + rollCount, roll) == rolls + rollCount)
                rolls[rollCount++] = roll;
        }
        const float s = velocity_.Length();
        for (int i = 0; i < slideCount; ++i)
            UpdateSkidSound(slides[i]);
        for (int i = 0; i < rollCount; ++i)
            UpdateRoadNoise(rolls[i], s);
        sounds_.UpdateSplutter(tickLength_);

        // Wind and rain by the air speed past the car.
        const float air = (wakeAirVelocity_ - velocity_).Length();
        const float w = (air - 2.0f) * 0.022f;
        if (w > 0.0f)
            sounds_.PlaySample(kChannelWind, kModeRolling, w > 1.0f ? 1.0f : w * w, s / 256.0f + 0.9f);
        if (Weather::GetRain() > 0.0f && !IsAtGarageSpot())
            sounds_.PlaySample(kChannelRain, kModeRolling, std::clamp((air - 2.0f) / 40.0f, 0.5f, 1.0f),
                               s / 256.0f + 0.9f);

        // The brakes: by the pedal where it is known, by the lamps otherwise, and by how
        // evenly the wheels turn.
        float g = 0.0f;
        if (controller_ == kControllerLocalPlayer || controller_ == kControllerComputer)
            g = brake_;
        else
            g = graphics_.brakeLampOn ? 0.75f : 0.0f;
        float speed = s;
        if (controller_ <= kControllerRemote) {
            float largest = 0.0f;
            float sum = 0.0f;
            for (const SimpleWheel& wheel : wheels_) {
                largest = std::max(largest, std::fabs(wheel.spinSpeed));
                sum += std::fabs(wheel.spinSpeed);
            }
            speed = largest;
            g = largest > 0.0f ? g * (sum * 0.25f) / largest : 0.0f;
        }
        sounds_.PlayBrakes(speed, g);
    }

    // 2. A smoking engine is heard.
    const float smoke = graphics_.engineEffects[2];
    if (smoke > 0.0f)
        sounds_.PlaySample(kChannelEngineSmoke, kModeEvent, smoke, 1.0f);
    else
        sounds_.requests[kChannelEngineSmoke].pending = 0;

    // 3. The starter while it cranks.
    bool cranking = false;
    if (controller_ == kControllerLocalPlayer) {
        const HDVehicle::Record& model = HDVehicle::Get();
        cranking = model.starterTimer > model.starterLead;
    } else if (controller_ == kControllerComputer) {
        cranking = starterTimer_ > starterLead_;
    }
    if (cranking)
        sounds_.PlayEngineStarter();
}

void Vehicle::UpdateSkidSound(int channel)
{
    if (controller_ == kControllerLocalPlayer && channel == kChannelDrySkid)
        UpdateScrubSound();

    float k = gPlayerFile[pf::VehicleSkiddingVolMult].Get() * 0.00048f;
    if (gGame.IsMode10OrNetFlagged()) {
        const double drift = DriftSkidVolume();
        if (driftAssist_)
            k *= static_cast<float>(drift);
    }
    const float freqSpeed = gPlayerFile[pf::VehicleSkiddingFreqSpeed].Get();
    const float freqGrip = gPlayerFile[pf::VehicleSkiddingFreqGrip].Get();

    WheelSoundSum sum;
    for (const SimpleWheel& wheel : wheels_) {
        const TerrainMaterial* surface = SurfaceOf(wheel);
        if (!surface || surface->soundKinds[1] != channel || !(wheel.slipScale < 0.5f))
            continue;
        const float v = k * (0.625f - wheel.slipScale) * wheel.frictionLimit;
        const float pitch = freqSpeed * wheel.contactValue + freqGrip * wheel.slipScale + 1.05f;
        sum.Add(v, pitch, wheel.localPosition);
    }
    PlayTyreSound(sounds_, *this, channel, sum);
}

void Vehicle::UpdateScrubSound()
{
    float k = gPlayerFile[pf::VehicleScrubbingVolMult].Get() * 0.0001210352f;
    if (gGame.IsMode10OrNetFlagged()) {
        const double drift = DriftScrubVolume();
        if (driftAssist_)
            k *= static_cast<float>(drift);
    }
    const float freqSpeed = gPlayerFile[pf::VehicleScrubbingFreqSpeed].Get();
    const float freqGrip = gPlayerFile[pf::VehicleScrubbingFreqGrip].Get();

    // A raised-cosine window over the grip: silent at 0.4 and 0.85, loudest at 0.5.
    WheelSoundSum sum;
    for (const SimpleWheel& wheel : wheels_) {
        const TerrainMaterial* surface = SurfaceOf(wheel);
        const float c = wheel.slipScale;
        if (!surface || surface->soundKinds[1] != kChannelDrySkid || !(c > 0.4f && c < 0.85f))
            continue;
        const float b = c > 0.5f ? kFramePi * (0.85f - c) / 0.35f : kFramePi + kFramePi * (0.5f - c) / 0.1f;
        const float v = (1.0f - std::cos(b)) * 0.5f * wheel.frictionLimit * k;
        const float pitch = freqSpeed * wheel.contactValue + freqGrip * c + 1.05f;
        sum.Add(v, pitch, wheel.localPosition);
    }
    PlayTyreSound(sounds_, *this, kChannelScrub, sum);
}

void Vehicle::UpdateRoadNoise(int channel, float speed)
{
    const float k = gPlayerFile[pf::VehicleRoadnoiseVolMult].Get() * 0.00003f *
                    std::min(gPlayerFile[pf::VehicleRoadnoiseVolSpeed].Get(), speed);
    const float pitch =
        gPlayerFile[pf::VehicleRoadnoiseFreqMin].Get() + gPlayerFile[pf::VehicleRoadnoiseFreqMult].Get() * speed;
    WheelSoundSum sum;
    for (const SimpleWheel& wheel : wheels_) {
        const TerrainMaterial* surface = SurfaceOf(wheel);
        if (!surface || surface->soundKinds[0] != channel)
            continue;
        sum.Add(k * wheel.frictionLimit, pitch, wheel.localPosition);
    }
    if (!(sum.largest > 0.001f))
        return;
    const Vec3 at = sum.position * (1.0f / sum.volume);
    const float point[3] = {at.x, at.y, at.z};
    sounds_.PlaySampleAt(channel, kModeRolling, std::min(sum.largest, 1.0f), sum.pitch / sum.volume, point);
}

void Vehicle::UpdateWheelGround()
{
    if (!slot_ || !slot_->IsShown())
        return;
    const Matrix33 pose(graphics_.orientation[0][0], graphics_.orientation[0][1], graphics_.orientation[0][2],
                        graphics_.orientation[1][0], graphics_.orientation[1][1], graphics_.orientation[1][2],
                        graphics_.orientation[2][0], graphics_.orientation[2][1], graphics_.orientation[2][2]);
    const Vec3 origin(graphics_.worldRefPoint[0], graphics_.worldRefPoint[1], graphics_.worldRefPoint[2]);
    const float overlay = gPlayerFile[pf::OverlayHeight].Get();
    // Cars whose wheels are not simulated here hear their tyres from the drawn wheels.
    const bool drawnTyreSounds =
        controller_ == kControllerRemote || controller_ == kControllerReplay || controller_ == kControllerGhost;
    const float s = Vec3(sounds_.poseVelocity[0], sounds_.poseVelocity[1], sounds_.poseVelocity[2]).Length();
    // Asked only for the cars heard from their drawn wheels: the feature is looked up by name.
    const bool slidesRecorded = drawnTyreSounds && gGame.IsFeatureEnabled("ENHANCEDREPLAY") &&
                                ReplayManager::GetState() == kReplayStateEnhanced;

    for (int w = 0; w < 4; ++w) {
        SimpleWheel& wheel = wheels_[w];
        const float* local = graphics_.wheels[w].tyre.position;
        const Vec3 centre = pose.TransformPoint(origin, Vec3(local[0], local[1], local[2]));
        HatQuery query;
        query.x = centre.x;
        query.y = centre.y;
        query.z = centre.z;
        query.maxRise = kWheelSearchRise;
        query.bestDistance = HatQuery::kFarDistance;
        // The last frame's ground, else the ground the wheel's model stands on, mostly
        // answers at once without a search of the tree.
        const HatTriangle* ground = HatTree::FindSurfaceFrom(query, drawnGround_[w], wheel.groundNode);
        Vec3 normal;
        if (ground) {
            drawnGround_[w] = ground;
            normal = HatTree::SurfaceNormal(*ground, query);
        }
        // A wheel simulated here keeps the ground its own model found; the drawn wheel's
        // look-up only hints the next one of a car whose wheels are not simulated here.
        if (drawnTyreSounds)
            wheel.groundNode = ground;
        if (!ground || !ground->material)
            continue;
        const TerrainMaterial& surface = *ground->material;
        const float height = static_cast<float>(query.height);
        const float edge[3] = {centre.x, height + overlay, centre.z};
        const float up[3] = {normal.x, normal.y, normal.z};
        surface.EmitSkidMarks(skidStates_[w], edge, up);

        if (!drawnTyreSounds)
            continue;
        const float d = std::min((height + wheel.radius + kWheelSoundClearance - centre.y) * 10.0f, 1.0f);
        if (!(d > 0.0f))
            continue;
        const int slide = surface.soundKinds[1];
        if (!slidesRecorded) {
            const float v = std::min(s, 1.0f) * graphics_.wheels[w].vehicleValues[0] * d;
            if (v > 0.01f && InSoundTable(slide) && sounds_.GetChannelVolume(slide) < v)
                sounds_.PlaySample(slide, kModeSliding, v, 1.0f);
        }
        const int roll = surface.soundKinds[0];
        const float r = std::min(s, 32.0f) * d / 64.0f;
        if (r > 0.01f && InSoundTable(roll) && sounds_.GetChannelVolume(roll) < r)
            sounds_.PlaySample(roll, kModeRolling, r, s / 256.0f + 0.8f);
    }
}

} // namespace tarn
