// A car's sound set each frame: the requests of the frame, the event sounds the car asks
// for, and the update that plays them, mixes the engine samples and the transmission.
#include "App/Source/Sound/vehiclesound.h"

#include <cmath>
#include <numbers>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/World/slot.h"
#include "Framework/Matrix33.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

using beepSoundSystem::beepSound;

// The three-way picks of the event sounds split rand() at these bounds.
constexpr int kFirstThird = 10922;
// With r from 0 to 32767 the three picks get 10922, 10922 and 10924 values, which is as even as
// whole numbers allow.
constexpr int kSecondThird = 21844;
// In replay playback a continuous sound's request bridges the gaps between messages.
constexpr float kReplayBridge = 0.25f;
// The control whose value blends the power samples into the free ones.
constexpr int kFreeBlendControl = 5;
// Sound message types of the recording.
constexpr int kSampleMessage = 0;
constexpr int kTrannyMessage = 4;

// A value within [low, high]; one that is not a number gives low.
float VehiclesoundClamp(float value, float low, float high) { return value > low ? (value < high ? value : high) : low; }

// Draws once and compares twice, so exactly one of the three is returned for a draw.
int Pick(int first, int second, int third)
{
    const int r = ShownRand();
    return r < kFirstThird ? first : r < kSecondThird ? second : third;
}

// Channels whose requests stay pending over the gaps of a replay.
bool IsBridged(int channel)
{
    // PlayRequest asks this during playback to decide whether a request outlives its frame.
    return (channel >= 15 && channel <= 18) || (channel >= 39 && channel <= 44) || channel == 57;
}

// The player's volume setting a channel is heard at.
float ClassFactor(int channel)
{
    if ((channel >= 15 && channel <= 18) || (channel >= 29 && channel <= 38) || (channel >= 57 && channel <= 59) ||
        channel == 63 || (channel >= 69 && channel <= 72))
        return gPlayerFile[pf::EngineVolume].Get();
    // These channels follow no volume setting of the player here; their requested volume goes
    // through as it is.
    if ((channel >= 23 && channel <= 28) || (channel >= 39 && channel <= 44))
        return 1.0f;
    return gPlayerFile[pf::SoundFXVolume].Get();
}

// A missing sound counts as not looping. Silence and Update stop what this accepts, so one-shot
// sounds are left to play to their end.
bool IsLooping(const beepSound* sound) { return sound && sound->loop == 1; }

// The splutter's pitch is one for every car.
float& SplutterPitch()
{
    // A car that begins to splutter sets a new pitch, and another car spluttering at that moment
    // changes with it.
    static float pitch = 1.0f;
    return pitch;
}

} // namespace

// ================================ The engine samples ================================

void EngineSoundGroup::Prepare(beepSound* const* sounds)
{
    // The count ends at the first empty slot, so the samples have to fill the group from the front
    // without a gap.
    count = 0;
    while (count < kSamples && sounds[count])
        ++count;
    for (int i = 1; i < count; ++i) {
        // The width in which both neighbours sound. If one sample ends at 600 and the next begins
        // at 500, the width is 100 and the factor 0.01. Ranges that do not overlap get 0, which
        // avoids a division by zero and leaves the lower sample at full volume. Prepare must run
        // again after the ranges change.
        const float overlap = entries[i - 1].maximumSpeed - entries[i].minimumSpeed;
        entries[i].crossFade = overlap > 0.0f ? 1.0f / overlap : 0.0f;
    }
}

// Walks the full set of slots and not just the counted ones, so it works before Prepare has run.
void EngineSoundGroup::Stop(beepSound* const* sounds)
{
    for (int i = 0; i < kSamples; ++i)
        if (sounds[i])
            sounds[i]->Stop();
}

// Sounds at most two neighbouring samples and stops the others it passes. The entries have to be
// in order of rising speed, because the first one that holds the speed is taken and only its
// direct successor can be blended in.
void EngineSoundGroup::Play(beepSound* const* sounds, int priority, float speed, float volume, const Vec3& point,
                            const Vec3& velocity) const
{
    const auto play = [&](int i, float level) {
        if (sounds[i])
            sounds[i]->Play(priority, &point, &velocity, level, speed * entries[i].pitchFactor, 0);
    };
    // The first slot after those now playing. It keeps this value when no entry holds the speed,
    // as the loop has then stopped the counted samples itself.
    int next = kSamples;
    int i = 0;
    for (; i < count; ++i) {
        const Entry& entry = entries[i];
        if (speed < entry.minimumSpeed || speed > entry.maximumSpeed) {
            if (sounds[i])
                sounds[i]->Stop();
            continue;
        }
        if (i + 1 < count && speed >= entries[i + 1].minimumSpeed) {
            // The share of the next sample grows linearly through the overlap. With an overlap of
            // 500 to 600 and a speed of 525 it is 25 x 0.01 = 0.25, so the lower sample plays at
            // 0.75 of the volume and the upper at 0.25.
            const float g = VehiclesoundClamp((speed - entries[i + 1].minimumSpeed) * entries[i + 1].crossFade, 0.0f, 1.0f);
            play(i, volume * (1.0f - g));
            play(i + 1, volume * g);
            next = i + 2;
        } else {
            play(i, volume);
            next = i + 1;
        }
        break;
    }
    for (int k = next; k < kSamples; ++k)
        if (sounds[k])
            sounds[k]->Stop();
}

// The load divides the volume between the coast samples and the power and free ones. The group
// that has no share is stopped explicitly, since its loops would otherwise go on at their last
// volume. The sounds array holds the groups one after another, kSamples slots each.
void EngineSoundSet::Play(int priority, float speed, float load, const Vec3& point, const Vec3& velocity,
                          float volume) const
{
    beepSound* const* coast = sounds + kCoast * EngineSoundGroup::kSamples;
    // A load that is not a number would fail both comparisons below and carry into the volumes.
    if (!std::isfinite(load))
        load = 0.0f;
    if (load <= loadBlendLow) {
        groups[kCoast].Play(coast, priority, speed, volume, point, velocity);
        EngineSoundGroup::Stop(sounds + kPower * EngineSoundGroup::kSamples);
        EngineSoundGroup::Stop(sounds + kFree * EngineSoundGroup::kSamples);
    } else if (load >= loadBlendHigh) {
        EngineSoundGroup::Stop(coast);
        PlayPowerFree(priority, speed, point, velocity, volume);
    } else {
        // With the default limits -1 and 0, a load of -0.25 gives 0.75: the coast samples get a
        // quarter of the volume and the others three quarters. loadBlendInverse must match the two
        // limits, or the volume jumps at their edges.
        const float f = (load - loadBlendLow) * loadBlendInverse;
        groups[kCoast].Play(coast, priority, speed, volume * (1.0f - f), point, velocity);
        PlayPowerFree(priority, speed, point, velocity, volume * f);
    }
}

void EngineSoundSet::PlayPowerFree(int priority, float speed, const Vec3& point, const Vec3& velocity,
                                   float volume) const
{
    beepSound* const* power = sounds + kPower * EngineSoundGroup::kSamples;
    beepSound* const* free = sounds + kFree * EngineSoundGroup::kSamples;
    // Power alone needs powerMode and no positive blend input. An input strictly between 0 and 1
    // mixes both groups, and whatever remains plays the free samples alone. The negated comparison
    // puts an input that is not a number on the power side when powerMode is set.
    if (powerMode && !(freeBlendInput > 0.0f)) {
        groups[kPower].Play(power, priority, speed, volume, point, velocity);
        EngineSoundGroup::Stop(free);
    } else if (freeBlendInput > 0.0f && freeBlendInput < 1.0f) {
        const float c = VehiclesoundClamp(HWInput::GetControl(kFreeBlendControl).analogValue, 0.0f, 1.0f);
        // The share of the power samples, from the control's present value; freeBlendInput merely
        // selects this branch. With a factor of 2 a control at 0.75 gives (1 - 0.75) x 2 = 0.5,
        // and from 0.5 downwards the power samples have the full volume.
        const float p = VehiclesoundClamp((1.0f - c) * powerFreeBlend, 0.0f, 1.0f);
        groups[kFree].Play(free, priority, speed, volume * (1.0f - p), point, velocity);
        groups[kPower].Play(power, priority, speed, volume * p, point, velocity);
    } else {
        groups[kFree].Play(free, priority, speed, volume, point, velocity);
        EngineSoundGroup::Stop(power);
    }
}

// The set owns its sounds. Clearing the pointers lets the null checks elsewhere skip the slots and
// makes a second call harmless.
void EngineSoundSet::DeleteSounds()
{
    for (beepSound*& sound : sounds) {
        delete sound;
        sound = nullptr;
    }
    soundsMade = false;
}

// Resets numbers and leaves the sounds in place. The groups lose their ranges and fades as well,
// so Prepare has to follow once new ranges are set.
void EngineSoundSet::RestoreDefaults()
{
    loadBlendLow = -1.0f;
    loadBlendHigh = 0.0f;
    loadBlendInverse = 1.0f;
    for (EngineSoundGroup& group : groups)
        group = EngineSoundGroup{};
    // Both blends from 4096 to 8192 rev/min; every transmission channel natural at 8192
    // rev/min with a torque of 1024.
    for (int k = 0; k < 2; ++k) {
        trannyBlendLow[k] = 4096.0f * kRpmToRadians;
        trannyBlendHigh[k] = 8192.0f * kRpmToRadians;
        // The inverse of the blend's width, 8192 - 4096 rev/min; a change to either limit has to
        // change this too.
        trannyBlendInverse[k] = 1.0f / (4096.0f * kRpmToRadians);
    }
    for (int c = 0; c < 4; ++c) {
        trannyPitch[c] = 1.0f / (8192.0f * kRpmToRadians);
        trannyVolume[c] = 1.0f / 1024.0f;
    }
    powerFreeBlend = 2.0f;
    freeBlendInput = 0.0f;
    powerMode = 0;
}

// ================================ The set ================================

VehicleSoundSet::VehicleSoundSet() { RestoreDefaults(); }

// Does not itself touch the owner, switchedOff or the position and orientation of the pose; those
// belong to the car and not to the sound settings.
void VehicleSoundSet::RestoreDefaults()
{
    enabled = 0;
    insideSet.RestoreDefaults();
    outsideSet.RestoreDefaults();
    maximumSpeed = idleSpeed = inverseRevRange = 0.0f;
    // This and the next two values add up to 1, so Update reaches full engine volume exactly at
    // full throttle and top speed. With the throttle closed at idle speed the volume is 0.35.
    volumeMinimum = 0.35f;
    throttleFraction = 0.4f;
    revFraction = 0.25f;
    priority = 2;
    poseEngineSpeed = poseThrottle = 0.0f;
    ClearScrape();
    rumbleVolume = 1.0f;
    splutterAmount = backfireAmount = splutterTimer = splutterTimeLeft = 0.0f;
    transmissionSpeed = transmissionTorque = driveRatio = 0.0f;
    transmissionVolumeScale = 1.0f / (1200.0f * kRpmToRadians);
    brakeRamp = 10.0f;
    brakeBlendLow = 60.0f;
    brakeBlendHigh = 70.0f;
    // One over the width from 60 to 70, as brakeFadeInverse is one over the width from 120 to 140.
    // PlayBrakes relies on these matching their limits for a smooth change.
    brakeBlendInverse = 0.1f;
    brakeFadeLow = 120.0f;
    brakeFadeHigh = 140.0f;
    brakeFadeInverse = 0.05f;
    brakePressureFactor = 8.0f;
    volumeRatio = 1.0f;
    insideView = false;
    for (int c = 0; c < kChannels; ++c) {
        processing[c] = 0;
        requests[c] = Request{};
    }
    dustMultiplier = sprayMultiplier = 0.01f;
    dustAmount = sprayAmount = 0.0f;
    stoneChipMinVolume = 0.5f;
    stoneChipMaxVolume = 1.0f;
    stoneChipPitchVariation = 0.1f;
    lastRevLimitTime = 0.0f;
    // Lets the next PlayRevLimit sound at once, whatever the clock says.
    soundedRevLimit = false;
    revLimitLength = 0.0f;
    lastSpeedLimitTime = 0.0f;
    speedLimitLength = 0.1f;
}

beepSound* VehicleSoundSet::GetSound(bool inside, int channel) const
{
    if (channel < 0 || channel >= kChannels)
        return nullptr;
    return (inside ? insideSet : outsideSet).sounds[channel];
}

int VehicleSoundSet::ControllerKind() const { return owner ? owner->GetVehicle().GetController() : kControllerNone; }

// ================================ Requests ================================

void VehicleSoundSet::PlaySample(int channel, int priority_, float volume, float pitch)
{
    // Channels also come from replay files and network messages.
    if (channel < 0 || channel >= kChannels || switchedOff)
        return;
    // Marks the channel for Update, which does the playing; this call just stores the request. The
    // mark outlives the request, so that Update still visits the channel once the requests stop
    // and can end its loop. A second request before the next Update replaces the first.
    processing[channel] = 1;
    Request& request = requests[channel];
    request.pending = 1;
    request.volume = volumeRatio * volume;
    request.pitch = pitch;
    request.age = 0.0f;
    request.positional = 0;
    if (ControllerKind() == kControllerLocalPlayer)
        ++priority_;
    // The local player's sounds go up one step, so a request of 1 becomes 2, and 3 stays 3 because
    // of the limit.
    request.priority = priority_ < 0 ? 0 : priority_ > 3 ? 3 : priority_;
}

void VehicleSoundSet::PlaySampleAt(int channel, int priority_, float volume, float pitch, const float point[3])
{
    // Checked here too, because the request is indexed below even when PlaySample has turned the
    // channel down.
    if (channel < 0 || channel >= kChannels)
        return;
    // Has to come first: PlaySample clears the positional flag that is set below.
    PlaySample(channel, priority_, volume, pitch);
    Request& request = requests[channel];
    request.positional = 1;
    for (int i = 0; i < 3; ++i)
        request.point[i] = point[i];
}

// The volume as stored, with volumeRatio in it but without the player's setting, which PlayRequest
// applies later.
float VehicleSoundSet::GetChannelVolume(int channel) const
{
    if (channel < 0 || channel >= kChannels || !requests[channel].pending)
        return 0.0f;
    return requests[channel].volume;
}

void VehicleSoundSet::Silence()
{
    // Covers the set in use now, so the view has to be switched after this call and not before.
    const EngineSoundSet& set = Active();
    for (int c = 0; c < kChannels; ++c) {
        // Left marked with no request pending, so the next Update goes through its stop step for
        // the channel and then clears the mark.
        processing[c] = 1;
        requests[c].pending = 0;
        if (IsLooping(set.sounds[c]))
            set.sounds[c]->Stop();
    }
}

void VehicleSoundSet::SetInsideView(bool inside)
{
    // The order matters: after the switch Silence would stop the loops of the new set, and those
    // of the old one would go on.
    Silence();
    insideView = inside;
}

void VehicleSoundSet::UpdateRevRange()
{
    const float range = maximumSpeed - idleSpeed;
    // An empty or reversed range gives 0 instead of a division by zero; the revs then add nothing
    // to the engine volume.
    inverseRevRange = range > 0.0f ? 1.0f / range : 0.0f;
}

void VehicleSoundSet::SetEngineSpeedRange(float top, float bottom)
{
    maximumSpeed = top;
    idleSpeed = bottom;
    UpdateRevRange();
}

// Copies the car's state for this frame. Update, UpdateSplutter and the shift sounds read it, so
// it has to be set before them.
void VehicleSoundSet::SetPose(const float position[3], const float orientation[3][3], const float velocity[3],
                              float engineSpeed, float throttle)
{
    for (int i = 0; i < 3; ++i) {
        posePosition[i] = position[i];
        poseVelocity[i] = velocity[i];
        for (int j = 0; j < 3; ++j)
            poseOrientation[i][j] = orientation[i][j];
    }
    poseEngineSpeed = engineSpeed;
    poseThrottle = throttle;
}

// ================================ Event sounds ================================

void VehicleSoundSet::Record(int channel, int priority_, float volume, float pitch)
{
    if (!owner)
        return;
    VehicleSoundMessage sample;
    sample.channel = channel;
    // The priority travels in the message's mode field. It is the one asked for, without the local
    // player's extra step, just as the volume is the one before volumeRatio.
    sample.mode = priority_;
    sample.volume = volume;
    sample.pitch = pitch;
    NetMessage& message = OutgoingMessages().Acquire();
    // The payload is written only when Init accepts the message.
    if (message.Init(kFamilySoundEvent, kSampleMessage, VehicleSoundMessage::kSize, owner->GetId(),
                     owner->GetVehicle().GetStateTime(), kClassNormal))
        sample.Pack(message.Payload());
}

namespace {

// The shift sounds' volume and pitch at the engine load.
void ShiftLevels(float load, float& volume, float& pitch)
{
    // The sign of the load does not matter. Leaving out the random part, no load gives volume 0.25
    // and pitch 0.875, and full load gives 0.95 and 1.375.
    const float l = VehiclesoundClamp(std::fabs(load), 0.0f, 1.0f);
    const float r1 = gRandomSource.NextSigned();
    const float r2 = gRandomSource.NextSigned();
    volume = 0.25f + 0.7f * l + 0.05f * r1;
    pitch = 1.0f + 0.5f * (l - 0.25f) + 0.05f * r2;
}

} // namespace

// The levels are drawn once and passed to both calls, so the recording holds the same channel,
// volume and pitch as the live sound. The three variants must sit on consecutive channels.
void VehicleSoundSet::PlayShiftUp()
{
    const int channel = Pick(kChannelShiftUp1 + 2, kChannelShiftUp1 + 1, kChannelShiftUp1);
    float volume = 0.0f, pitch = 0.0f;
    ShiftLevels(poseThrottle, volume, pitch);
    PlaySample(channel, 1, volume, pitch);
    Record(channel, 1, volume, pitch);
}

void VehicleSoundSet::PlayShiftDown()
{
    const int channel = Pick(kChannelShiftDown1 + 2, kChannelShiftDown1 + 1, kChannelShiftDown1);
    float volume = 0.0f, pitch = 0.0f;
    ShiftLevels(poseThrottle, volume, pitch);
    PlaySample(channel, 1, volume, pitch);
    Record(channel, 1, volume, pitch);
}

void VehicleSoundSet::PlayBackfire()
{
    PlaySample(Pick(kChannelBackfire1 + 2, kChannelBackfire1 + 1, kChannelBackfire1), 2, 0.75f, 1.0f);
}

void VehicleSoundSet::PlayEngineStarter()
{
    PlaySample(kChannelStarter, 2, 1.0f, 1.0f);
    const int kind = ControllerKind();
    // Unlike the shift sounds, the starter is recorded only in an enhanced replay, and only for
    // cars driven by the local player or the computer.
    if (ReplayManager::IsEnhancedReplayOn() && (kind == kControllerLocalPlayer || kind == kControllerComputer))
        Record(kChannelStarter, 2, 1.0f, 1.0f);
}

void VehicleSoundSet::PlayEngineStarting()
{
    PlaySample(kChannelStarting, 2, 1.0f, 1.0f);
    const int kind = ControllerKind();
    if (ReplayManager::IsEnhancedReplayOn() && (kind == kControllerLocalPlayer || kind == kControllerComputer))
        Record(kChannelStarting, 2, 1.0f, 1.0f);
}

void VehicleSoundSet::PlayRevLimit(float scale)
{
    // The limiter sounds at most once per length x scale of session time. Its first call
    // in a set sounds at once, and so does a call after the clock went back (a new session
    // starts its clock at 0): the last sound's time belongs to a session that is over.
    const float now = SessionClock::Seconds();
    // With a length of 0.2 s and a scale of 1.5, a call 0.25 s after the last sound is dropped and
    // one after 0.35 s is heard.
    const float since = now - lastRevLimitTime;
    if (soundedRevLimit && since >= 0.0f && !(since > revLimitLength * scale))
        return;
    soundedRevLimit = true;
    lastRevLimitTime = now;
    const int channel = kChannelRevLimit1 + ShownRand() % 3;
    PlaySample(channel, 2, 1.0f, 1.0f);
    const int kind = ControllerKind();
    if (kind == kControllerLocalPlayer || kind == kControllerComputer)
        Record(channel, 1, 1.0f, 1.0f);
}

// Turns speed and brake into requests for the low and high brake channels. With the default limits
// the low sound rises up to speed 10, holds to 60 and gives way to the high one by 70; that holds
// to 120 and is gone at 140. Beyond that nothing is requested, and Update ends a loop that was
// playing.
void VehicleSoundSet::PlayBrakes(float speed, float brake)
{
    // Maps the brake to a level that rises fast and flattens out below 1. With the default factor
    // of 8 a brake of 0.125 gives atan(1), half of the maximum, and a full brake about 0.92.
    const float e = std::atan(brakePressureFactor * brake) / (std::numbers::pi_v<float> / 2.0f);
    if (speed < brakeBlendHigh) {
        if (speed < brakeRamp) {
            PlaySample(kChannelBrakesLow, 1, e * speed / brakeRamp, 1.0f);
        } else if (speed < brakeBlendLow) {
            PlaySample(kChannelBrakesLow, 1, e, 1.0f);
        } else {
            // At a speed of 65 this is 5 x 0.1 = 0.5, so both sounds play at half of e.
            const float f = (speed - brakeBlendLow) * brakeBlendInverse;
            PlaySample(kChannelBrakesLow, 1, e * (1.0f - f), 1.0f);
            PlaySample(kChannelBrakesHigh, 1, e * f, 1.0f);
        }
        return;
    }
    if (speed < brakeFadeLow)
        PlaySample(kChannelBrakesHigh, 1, e, 1.0f);
    else if (speed < brakeFadeHigh)
        PlaySample(kChannelBrakesHigh, 1, e * (1.0f - (speed - brakeFadeLow) * brakeFadeInverse), 1.0f);
}

void VehicleSoundSet::UpdateSplutter(float dt)
{
    // Near idle on a light throttle: the load below 0.2 and 300 to 1200 rev/min.
    const float throttle = poseThrottle;
    // The engine speed is kept in radians per second, while the limits below are in rev/min.
    const float rpm = poseEngineSpeed / kRpmToRadians;
    if (throttle > 0.0f && throttle < 0.2f && rpm > 300.0f && rpm < 1200.0f)
        splutterTimer += dt;
    else if (splutterTimer > 0.0f)
        splutterTimer = 0.0f;
    // A try comes after more than 0.3 s in the idle range. The timer then starts at -0.5, so the
    // next try is a further 0.8 s away; the reset above leaves a negative timer alone, which keeps
    // this pause even when the car leaves the range.
    if (splutterAmount != 0.0f && splutterTimer > 0.3f) {
        splutterTimer = -0.5f;
        // An amount of 1 succeeds in about 80 of 100 tries, an amount of 0.5 in about 40.
        if (gRandomSource.NextUniform() < splutterAmount * 0.8f) {
            SplutterPitch() = 1.0f + 0.1f * gRandomSource.NextSigned();
            splutterTimeLeft = 0.5f + 0.2f * gRandomSource.NextSigned();
        }
    }
    if (throttle > 0.5f)
        splutterTimeLeft = 0.0f;
    if (splutterTimeLeft > 0.0f) {
        // Asked for anew each frame while time is left, because a request normally lasts one
        // frame.
        PlaySample(kChannelSplutter, 1, 1.0f, SplutterPitch());
        splutterTimeLeft -= dt;
    } else {
        // With the request gone and the mark set, Update stops the loop on its next pass.
        requests[kChannelSplutter].pending = 0;
        processing[kChannelSplutter] = 1;
    }
    // Scaling the chance by dt makes the rate independent of the frame rate: an amount of 1 at 60
    // frames a second gives 0.1 per frame, about six a second while the timer is above 0. The
    // sound is not played here; the car is sent an event.
    if (backfireAmount != 0.0f && splutterTimer > 0.0f && gRandomSource.NextUniform() < dt * backfireAmount * 6.0f &&
        owner)
        owner->GetVehicle().PostBackfireEvent();
}

// ================================ The frame ================================

void VehicleSoundSet::UpdateTranny(const EngineSoundSet& set)
{
    const float v = transmissionSpeed;
    const float t = transmissionTorque;
    // The sound grows with the shaft speed: at the default scale 600 rev/min gives 0.5, and from
    // 1200 rev/min it is full.
    const float base = VehiclesoundClamp(transmissionVolumeScale * v, 0.0f, 1.0f);
    // A torque of exactly 0 falls to the power pair, where its magnitude of 0 makes the level 0.
    const int pair = t > 0.0f ? 0 : 1; // coast, power
    // Relies on the four channels being consecutive, the coast pair first and then the power pair,
    // in the same order as trannyVolume and trannyPitch.
    const int first = kChannelCoastTranny1 + 2 * pair;
    const float magnitude = t > 0.0f ? t : -t;
    float level[2], pitch[2];
    for (int k = 0; k < 2; ++k) {
        // With the defaults a torque of 512 gives a level of 0.5 and 1024 or more gives 1; a speed
        // of 4096 rev/min gives a pitch of 0.5.
        level[k] = std::fmin(1.0f, magnitude * set.trannyVolume[2 * pair + k]);
        pitch[k] = v * set.trannyPitch[2 * pair + k];
    }
    const float low = set.trannyBlendLow[pair];
    const float high = set.trannyBlendHigh[pair];
    if (v < low) {
        PlaySample(first, 1, base * level[0], pitch[0]);
    } else if (v > high) {
        PlaySample(first + 1, 1, base * level[1], pitch[1]);
    } else {
        // With the default limits, 6144 rev/min lies halfway and gives both channels half of their
        // level.
        const float g = (v - low) * set.trannyBlendInverse[pair];
        PlaySample(first, 1, base * level[0] * (1.0f - g), pitch[0]);
        PlaySample(first + 1, 1, base * level[1] * g, pitch[1]);
    }
    const int kind = ControllerKind();
    if (owner && ReplayManager::IsEnhancedReplayOn() && (kind == kControllerLocalPlayer || kind == kControllerComputer)) {
        NetMessage& message = OutgoingMessages().Acquire();
        if (message.Init(kFamilySoundEvent, kTrannyMessage, 1, owner->GetId(), owner->GetVehicle().GetStateTime(),
                         kClassNormal))
            message.Payload()[0] = StateCodec::PackSpeedByte(t);
    }
    // Uses up the speed: unless it is set again, the next Update skips the transmission and its
    // loops are stopped there.
    transmissionSpeed = 0.0f;
}

void VehicleSoundSet::PlayRequest(int channel, const Vec3& soundPoint, float engineVolume)
{
    const EngineSoundSet& set = Active();
    Request& request = requests[channel];
    // Without a sample the request is still aged or cleared below, so it does not stay pending for
    // good.
    if (beepSound* sound = set.sounds[channel]) {
        float volume = request.volume;
        // The traction control sound follows the engine, so it fades with the engine volume before
        // its own setting and the class factor apply.
        if (channel == kChannelTractionControl)
            volume = VehiclesoundClamp(volume * engineVolume * gPlayerFile[pf::TractionControl].Get(), 0.0f, 1.0f);
        Vec3 position = soundPoint;
        // The point is given relative to the car, so it is turned and moved by the pose at the
        // time of playing. Other requests are heard at the engine's sound point.
        if (request.positional) {
            Matrix33 orientation;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    orientation.m[i][j] = poseOrientation[i][j];
            position = orientation.TransformPoint(Vec3(posePosition[0], posePosition[1], posePosition[2]),
                                                  Vec3(request.point[0], request.point[1], request.point[2]));
        }
        const Vec3 velocity(poseVelocity[0], poseVelocity[1], poseVelocity[2]);
        sound->Play(request.priority, &position, &velocity, volume * ClassFactor(channel), request.pitch, 0);
    }
    // Keeps the request for the coming frame until it is 0.25 s old. At 0.1 s per frame it
    // survives at ages 0, 0.1 and 0.2 and is dropped on the fourth pass at 0.3. A new message goes
    // through PlaySample, which sets the age back to 0.
    if (ReplayManager::IsPlaybackState() && IsBridged(channel) && request.age < kReplayBridge) {
        request.age += static_cast<float>(gVidMan.GetInputTimeStep());
        return;
    }
    request.pending = 0;
}

void VehicleSoundSet::Update()
{
    EngineSoundSet& set = insideView ? insideSet : outsideSet;
    // The slot asks for the engine to start afresh: its samples stop, and the engine
    // step below starts them again.
    if (owner && owner->GetEngineSoundRestart()) {
        // Both sets are stopped, so no engine loop is left over from the other view.
        for (EngineSoundSet* each : {&insideSet, &outsideSet})
            for (int g = 0; g < 3; ++g)
                EngineSoundGroup::Stop(each->sounds + g * EngineSoundGroup::kSamples);
        owner->ClearEngineSoundRestart();
    }

    // 1. The engine is heard at its sound point.
    Matrix33 orientation;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            orientation.m[i][j] = poseOrientation[i][j];
    const Vec3 position(posePosition[0], posePosition[1], posePosition[2]);
    const Vec3 soundPoint = orientation.TransformPoint(position, Vec3(soundOffset[0], soundOffset[1], soundOffset[2]));
    const Vec3 velocity(poseVelocity[0], poseVelocity[1], poseVelocity[2]);

    // 2. Scraping.
    if (scrapeLevel != 0.0f)
        PlaySampleAt(kChannelScraping, 1, scrapeLevel, scrapePitch, scrapePoint);

    // 3. A car out of the world is silent, unless a one-by-one start shows the others.
    const bool shown = owner && (owner->GetControlFlags() & Slot::kShown);
    if (!shown && !(HillClimbStart::IsEnabled() && gPlayerFile[pf::ShowOpponentsGhostsInHillclimb].Get()))
        return;

    // 5. The engine volume.
    float engineVolume = 0.0f;
    // A stopped engine keeps the volume at 0; the samples are still updated below, so that those
    // playing fall silent.
    if (poseEngineSpeed > 0.0f) {
        const float revs = VehiclesoundClamp((poseEngineSpeed - idleSpeed) * inverseRevRange, 0.0f, 1.0f);
        // With the default weights, half throttle and 0.4 of the rev range give 0.2 + 0.35 + 0.1 =
        // 0.65, before the ratio and the player's setting.
        engineVolume = VehiclesoundClamp((poseThrottle * throttleFraction + volumeMinimum + revFraction * revs) * volumeRatio *
                                 gPlayerFile[pf::EngineVolume].Get(),
                             0.0f, 1.0f);
    }
    // 6. The engine samples.
    set.Play(priority, poseEngineSpeed, poseThrottle, soundPoint, velocity, engineVolume);
    // 7. The transmission.
    if (transmissionSpeed != 0.0f)
        UpdateTranny(set);
    // 8. Dust and spray.
    const float speed = velocity.Length();
    // Multiplied by the car's speed below: an amount of 1 with the default multiplier of 0.01
    // gives 0.4 at a speed of 40, and 1 from 100 on.
    const float clouds[2] = {dustAmount * dustMultiplier, sprayAmount * sprayMultiplier};
    const int cloudChannels[2] = {kChannelDust, kChannelSpray};
    const float amounts[2] = {dustAmount, sprayAmount};
    for (int k = 0; k < 2; ++k) {
        if (amounts[k] > 0.0f) {
            PlaySample(cloudChannels[k], 1, std::fmin(1.0f, speed * clouds[k]), 1.0f);
        } else {
            // Leaves the channel marked without a request, so that step 9 stops its loop in this
            // same frame.
            requests[cloudChannels[k]].pending = 0;
            processing[cloudChannels[k]] = 1;
        }
    }
    // 9. Every other channel on request; the engine samples were played above.
    if (!set.HasSounds())
        return;
    // A loop goes on for as long as it is requested. One pass plays the request and clears it but
    // leaves the mark; if the next pass finds no new request, it stops the loop and clears the
    // mark, and later passes skip the channel.
    for (int c = kChannelCoastTranny1; c < kChannels; ++c) {
        if (!processing[c])
            continue;
        if (requests[c].pending) {
            PlayRequest(c, soundPoint, engineVolume);
            continue;
        }
        if (IsLooping(set.sounds[c]))
            set.sounds[c]->Stop();
        processing[c] = 0;
    }
}

} // namespace tarn
