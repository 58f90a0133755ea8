// The ambient emitters of the track and the crowd level that the session drives.
#include "App/Source/Sound/ambient.h"

#include <algorithm>
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Sound/sound_local.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

using beepSoundSystem::beepSound;
using namespace sound_local;

enum EmitterType : unsigned {
    kTypeCrowd = 1,
    kTypeAirHorns = 2,
    kTypeReverb = 5,
    kTypeAnnouncer = 6,
    kTypePitHorn = 7,
};

constexpr float kCrowdInterval = 1.0f;
constexpr float kAirHornInterval = 1.0f;
constexpr float kReverbInterval = 0.05f;
constexpr float kAnnouncerInterval = 5.0f;
// So long that the pit horn only sounds when triggered.
constexpr float kPitHornInterval = 1.7014117e38f;
constexpr float kFirstTickSpread = 1.5f;

// CreateSound's flags: no Doppler shift, and for the loops a random start.
constexpr int kFlagsLoop = beepSoundSystem::kSoundNoDoppler | beepSoundSystem::kSoundRandomStart;
constexpr int kFlagsOnce = beepSoundSystem::kSoundNoDoppler;

constexpr float kLevelPeriod = 0.4f;
constexpr float kMaxLevelStep = 0.05f;
constexpr float kHornChance = 0.15f;
// The reverb is on within 10 m of a reverberant place.
constexpr float kReverbDistanceSquared = 100.0f;

struct AmbientState {
    float lastPitHornTime = 0.0f;
    float levelTimer = 0.0f;
    float crowdLevel = 0.0f;
    std::unique_ptr<AmbientSounds::EmitterList> emitters;
    int pitHornRequests = 0;
};

AmbientState& A()
{
    static AmbientState state;
    return state;
}

// A sample under the sound folder's "Ambient\\" folder with its roll-off, loaded; null
// without a sound system or when the file cannot be loaded.
AmbientSoundPtr LoadAmbient(const char* name, int loop, int flags, float range, float shape, float ambient)
{
    beepSoundSystem::beepObject* system = Sound::GetSystem();
    if (!system)
        return nullptr;
    beepSoundSystem::beepStreamTrack track;
    track.name.Assign(SoundFile(std::string("Ambient\\") + name).c_str());
    // The caller owns what CreateSound returns, so the smart pointer takes it at once and a failed
    // Load below deletes the sound on the way out.
    AmbientSoundPtr sound(system->CreateSound(&track, loop, flags));
    if (!sound)
        return nullptr;
    sound->SetRolloff(range, shape, ambient);
    if (sound->Load() != 0)
        return nullptr;
    return sound;
}

std::string Numbered(const char* stem, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%d.wav", stem, n);
    return name;
}

bool AmbientIsPlaying(const AmbientSoundPtr& sound) { return sound && sound->GetStatus() != beepSound::kStatusStopped; }

// Asks for an immediate start at normal pitch from a source at rest. A refused request is ignored:
// the emitter just stays silent this time.
void PlayAt(beepSound& sound, int priority, const Vec3& position, float volume)
{
    const Vec3 still;
    sound.Play(priority, &position, &still, volume, 1.0f, 1);
}

bool TestDay() { return gGame.GetSessionType() == kSessionOpenPractice; }

float AmbientClamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

} // namespace

// ================================ Emitters ================================

AmbientSoundEmitterBase::AmbientSoundEmitterBase(float interval_)
    : interval(interval_ > 0.0f ? interval_ : 1.0f)
{
    timer = interval + kFirstTickSpread * gRandomSource.NextUniform();
}

// Loading happens here and not in the constructor because Load is virtual: while the base is being
// constructed, a call would not reach the derived class.
int AmbientSoundEmitterBase::Attach(cubeInstance* instance_)
{
    if (!instance_)
        return 1;
    instance = instance_;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    instance->GetGeometryCenter(0, &x, &y, &z);
    position = Vec3(x, -y, z);
    return Load();
}

void AmbientSoundEmitterBase::Update()
{
    timer -= static_cast<float>(SessionClock::FrameStep());
    if (timer > 0.0f)
        return;
    // The timer restarts in full before the visibility test, so an emitter out of view loses this
    // tick and waits another interval. Overshoot is not carried over: a 0.06 s frame fires a 0.05
    // s emitter once.
    timer = interval;
    const cubeView* camera = CamMan::GetActiveEngineCamera();
    if (instance && camera && instance->IsInVisGroups(camera))
        Trigger();
}

AmbientSoundCrowd::AmbientSoundCrowd() : AmbientSoundEmitterBase(kCrowdInterval) {}
AmbientSoundCrowd::~AmbientSoundCrowd() { Release(); }

// Loads fans_normal_2 to fans_normal_4 with the feature, otherwise fans_normal_1 alone into the
// first place, the one variant 0 points at. One missing file drops them all, and the non-zero
// result makes AddEmitter discard the emitter.
int AmbientSoundCrowd::Load()
{
    const float range = gPlayerFile[pf::CrowdRange].Get();
    const float shape = gPlayerFile[pf::CrowdShape].Get();
    const float ambient = gPlayerFile[pf::CrowdAmbient].Get();
    // With four crowd noises the crowd varies between the last three.
    const bool four = gGame.IsFeatureEnabled("FOURCROWDNOISES");
    const int first = four ? 2 : 1;
    const int count = four ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        sounds[i] = LoadAmbient(Numbered("fans_normal_", first + i).c_str(), 1, kFlagsLoop, range, shape, ambient);
        if (!sounds[i]) {
            Release();
            return 1;
        }
    }
    return 0;
}

void AmbientSoundCrowd::Release()
{
    for (AmbientSoundPtr& sound : sounds)
        sound.reset();
}

// The noises loop, so a tick normally finds one still playing and changes nothing. It starts
// another when the noise has lost its channel or a non-zero requestedKind has just stopped it.
void AmbientSoundCrowd::Trigger()
{
    AmbientSoundPtr& currentSound = sounds[variant];
    // A finished noise gives its channel back before the crowd is heard again.
    if ((requestedKind != 0 || !AmbientIsPlaying(currentSound)) && currentSound)
        currentSound->Stop();
    // Comes after the stop above, so a finished noise gives back its channel even when no new one
    // may start.
    if (TestDay() || AtMonitor())
        return;
    if (!currentSound || AmbientIsPlaying(currentSound))
        return;
    if (gGame.IsFeatureEnabled("FOURCROWDNOISES"))
        variant = Rand() % 3;
    // The crowd level is read when the noise starts. Priority 2 divides the squared distance by 4
    // in the contest for channels, so a crowd at 100 m competes like a priority 0 sound at 50 m.
    if (sounds[variant])
        PlayAt(*sounds[variant], 2, position, AmbientSounds::GetCrowdLevel() * EffectsVolume());
}

AmbientSoundAirHorns::AmbientSoundAirHorns() : AmbientSoundEmitterBase(kAirHornInterval) {}
AmbientSoundAirHorns::~AmbientSoundAirHorns() { Release(); }

int AmbientSoundAirHorns::Load()
{
    const float range = gPlayerFile[pf::AirhornRange].Get();
    const float shape = gPlayerFile[pf::AirhornShape].Get();
    const float ambient = gPlayerFile[pf::AirhornAmbient].Get();
    // A horn that does not load just stays silent.
    for (int i = 0; i < 3; ++i)
        horns[i] = LoadAmbient(Numbered("air_horns_", i + 1).c_str(), 0, kFlagsOnce, range, shape, ambient);
    return 0;
}

void AmbientSoundAirHorns::Release()
{
    for (AmbientSoundPtr& horn : horns)
        horn.reset();
}

void AmbientSoundAirHorns::Trigger()
{
    if (TestDay())
        return;
    const float r = gRandomSource.NextUniform();
    // At level 0.5 the limit is 0.075: a draw of 0.06 goes on, one of 0.08 does not. The
    // comparison is strict, so at level 0 no horn blows.
    if (!(AmbientSounds::GetCrowdLevel() * kHornChance > r))
        return;
    for (const AmbientSoundPtr& horn : horns)
        if (AmbientIsPlaying(horn))
            return;
    AmbientSoundPtr& horn = horns[Rand() % 3];
    if (!horn)
        return;
    const int priority = Rand() % 2;
    PlayAt(*horn, priority, position, EffectsVolume());
}

AmbientSoundReverb::AmbientSoundReverb() : AmbientSoundEmitterBase(kReverbInterval) {}

void AmbientSoundReverb::Trigger()
{
    beepSoundSystem::beepObject* system = Sound::GetSystem();
    if (!system)
        return;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    system->GetListenerPosition(&x, &y, &z);
    const Vec3 offset = Vec3(x, y, z) - position;
    // Squared lengths are compared, which saves the root: an offset of (6, 0, 7) gives 85 and is
    // in range, exactly 10 m gives 100 and is not.
    if (Vec3::Dot(offset, offset) < kReverbDistanceSquared)
        system->SetReverb(1, 1.0f, 0.35f);
}

// Trigger steps on before it plays, so a start value of 2 makes clip 0 the first one heard.
AmbientSoundAnnouncer::AmbientSoundAnnouncer() : AmbientSoundEmitterBase(kAnnouncerInterval), current(Rand() % 3) {}
AmbientSoundAnnouncer::~AmbientSoundAnnouncer() { Release(); }

// Trigger goes round all three clips, so one missing file releases the others and fails the
// emitter.
int AmbientSoundAnnouncer::Load()
{
    const float range = gPlayerFile[pf::PublicAddressRange].Get();
    const float shape = gPlayerFile[pf::PublicAddressShape].Get();
    const float ambient = gPlayerFile[pf::PublicAddressAmbient].Get();
    for (int i = 0; i < 3; ++i) {
        clips[i] = LoadAmbient(Numbered("announcer_", i + 1).c_str(), 1, kFlagsLoop, range, shape, ambient);
        if (!clips[i]) {
            Release();
            return 1;
        }
    }
    return 0;
}

void AmbientSoundAnnouncer::Release()
{
    for (AmbientSoundPtr& clip : clips)
        clip.reset();
}

void AmbientSoundAnnouncer::Trigger()
{
    if (AmbientIsPlaying(clips[current]))
        return;
    // The turn moves on even in the walkthrough phase, when nothing is played.
    current = (current + 1) % 3;
    // The clips loop: a started clip goes on until it loses its channel.
    if (clips[current] && gGame.GetRacePhase() != kPhaseWalkthrough)
        PlayAt(*clips[current], 0, position, EffectsVolume());
}

AmbientSoundPitHorn::AmbientSoundPitHorn() : AmbientSoundEmitterBase(kPitHornInterval) {}
AmbientSoundPitHorn::~AmbientSoundPitHorn() { Release(); }

// Reports success even when the file did not load; the emitter then stays listed with a null horn,
// which Trigger checks for.
int AmbientSoundPitHorn::Load()
{
    horn = LoadAmbient("pithorn.wav", 0, kFlagsOnce, gPlayerFile[pf::PithornRange].Get(),
                       gPlayerFile[pf::PithornShape].Get(), gPlayerFile[pf::PithornAmbient].Get());
    return 0;
}

void AmbientSoundPitHorn::Release() { horn.reset(); }

void AmbientSoundPitHorn::Trigger()
{
    if (horn)
        PlayAt(*horn, 2, position, EffectsVolume());
}

AmbientSoundEmitterBase* CreateAmbientEmitter(unsigned type)
{
    switch (type) {
    case kTypeCrowd:
        return new AmbientSoundCrowd;
    case kTypeAirHorns:
        return new AmbientSoundAirHorns;
    case kTypeReverb:
        return new AmbientSoundReverb;
    case kTypeAnnouncer:
        return new AmbientSoundAnnouncer;
    case kTypePitHorn:
        return new AmbientSoundPitHorn;
    default:
        return nullptr;
    }
}

// ================================ The ambient set ================================

namespace {

void AddEmitter(unsigned type, cubeInstance* instance)
{
    std::unique_ptr<AmbientSoundEmitterBase> emitter(CreateAmbientEmitter(type));
    if (!emitter || emitter->Attach(instance) != 0)
        return;
    if (!A().emitters)
        A().emitters = std::make_unique<AmbientSounds::EmitterList>();
    A().emitters->push_back(std::move(emitter));
}

} // namespace

// The light is marked before the scene is walked, because the walk finds its emitters by that mark
// alone. Emitters are added to whatever the list holds, so Release belongs between two calls.
void AmbientSounds::Setup()
{
    // The pit-exit light carries the pit horn.
    if (cubeInstance* light = Steward::GetPitExitLight().GetLight())
        light->SetSpecialValue(kTypePitHorn, kInstanceSecondValue);
    cubeScene* scene = gVidMan.GetTrackScene();
    if (!scene)
        return;
    for (int i = 0; i < scene->GetInstanceCount(); ++i) {
        cubeInstance* instance = scene->GetInstance(i);
        if (!instance)
            continue;
        int32_t type = 0;
        instance->GetSpecialValue(&type, kInstanceSecondValue);
        if (type == 0)
            continue;
        AddEmitter(static_cast<unsigned>(type), instance);
        // A crowd has its air horns.
        if (type == kTypeCrowd)
            AddEmitter(kTypeAirHorns, instance);
    }
}

// The level comes first so that emitters firing in this frame use the new one, and it moves on
// even without a sound system. Without emitters it stands still.
void AmbientSounds::Update()
{
    AmbientState& a = A();
    if (!a.emitters)
        return;
    a.levelTimer -= static_cast<float>(SessionClock::FrameStep());
    if (a.levelTimer < 0.0f) {
        UpdateCrowdLevel(kLevelPeriod);
        // Adding the period keeps the overshoot: 0.01 s left and a 0.03 s step give -0.02, then
        // 0.38. After a 1 s frame the sum is still negative and becomes 0, so a long frame moves
        // the level once.
        a.levelTimer += kLevelPeriod;
        if (a.levelTimer < 0.0f)
            a.levelTimer = 0.0f;
    }
    beepSoundSystem::beepObject* system = Sound::GetSystem();
    if (!system)
        return;
    // Off every frame: a reverb emitter near the listener turns it on again.
    system->SetReverb(0, 0.0f, 0.0f);
    for (const std::unique_ptr<AmbientSoundEmitterBase>& emitter : *a.emitters)
        emitter->Update();
}

void AmbientSounds::Release()
{
    if (beepSoundSystem::beepObject* system = Sound::GetSystem())
        system->SetReverb(0, 0.0f, 0.0f);
    A().emitters.reset();
}

// The request is counted first, so GetPitHornCount also covers requests that find no emitter.
void AmbientSounds::TriggerPitHorn()
{
    AmbientState& a = A();
    ++a.pitHornRequests;
    if (!a.emitters)
        return;
    const cubeInstance* light = Steward::GetPitExitLight().GetLight();
    for (const std::unique_ptr<AmbientSoundEmitterBase>& emitter : *a.emitters) {
        if (light && emitter->instance == light) {
            // The next Update finds the timer run out, sets it back to the huge interval and fires
            // once. If the light is out of view in that update, the request is spent without a
            // sound.
            emitter->timer = 0.0f;
            return;
        }
    }
}

float AmbientSounds::GetCrowdTarget()
{
    const float t = SessionClock::Seconds();
    const int32_t phase = gGame.GetRacePhase();
    switch (gGame.GetSessionType()) {
    case kSessionQualify:
    case kSessionQualify2: {
        const float start = Steward::GetPhaseStart();
        const float end = Steward::GetPhaseEnd();
        if (phase == kPhaseGreen) {
            // A session whose end is not after its start counts as over.
            const float u = end > start ? (t - start) / (end - start) : 1.0f;
            // The level follows the square of the elapsed share u: 0.5 at the start, 0.65 halfway,
            // and 1 from about u = 0.913 on.
            return AmbientClamp(0.6f * u * u + 0.5f, 0.5f, 1.0f);
        }
        // Falls by 0.008 a second from 1, reaching the floor of 0.25 after 93.75 s.
        if (phase == kPhaseCheckered)
            return AmbientClamp(1.0f - (t - end) * 0.008f, 0.25f, 1.0f);
        return 0.34f;
    }
    case kSessionWarmup:
        return 0.32f;
    case kSessionRace1:
    case kSessionRace2:
        switch (phase) {
        case kPhaseReconnaissance:
        case kPhaseWalkthrough:
            return 0.44f;
        case kPhaseFormation:
            return 0.5f;
        case kPhaseCountdown:
            // Reaches 1 five seconds after the lights-on time. At that time itself 5 x 0.03 is
            // missing, giving 0.85, and more than 16.7 s before the peak the floor of 0.5 holds.
            return AmbientClamp(1.0f - (Steward::GetLightsOnTime() + 5.0f - t) * 0.03f, 0.5f, 1.0f);
        case kPhaseGreen: {
            // Loudest at the start and on the last lap, quietest halfway.
            const int32_t laps = Steward::GetRaceLaps();
            float f = 1.0f;
            // A race of one lap keeps f = 1, the loud end, and avoids dividing by laps - 1 = 0.
            // Without a leader no lap counts as done, which is the loud start.
            if (laps >= 2) {
                const Slot* leader = gDynMan.FindSlot(Steward::GetSlotForGridPosition(0));
                const int32_t done = leader ? leader->GetRaceStatus().laps : 0;
                f = static_cast<float>(done) / static_cast<float>(laps - 1);
            }
            // With 11 laps: 0 done gives h = 0.5 and level 1, 5 done gives h = 0 and 0.5, 10 done
            // gives 1 again.
            const float h = 0.5f - f;
            return AmbientClamp(2.0f * h * h + 0.5f, 0.5f, 1.0f);
        }
        case kPhaseCheckered:
            return AmbientClamp(1.0f - (t - Steward::GetPhaseEnd()) * 0.003f, 0.25f, 1.0f);
        default:
            return 0.38f;
        }
    case kSessionEventResults:
        return 0.38f;
    default:
        return 0.25f;
    }
}

void AmbientSounds::UpdateCrowdLevel(float x)
{
    const float target = GetCrowdTarget();
    const float step = std::min(x / 8.0f, kMaxLevelStep);
    float& level = A().crowdLevel;
    level = level < target ? std::min(level + step, target) : std::max(level - step, target);
}

const AmbientSounds::EmitterList* AmbientSounds::GetEmitters() { return A().emitters.get(); }
float AmbientSounds::GetCrowdLevel() { return A().crowdLevel; }
void AmbientSounds::SetCrowdLevel(float level) { A().crowdLevel = level; }
float AmbientSounds::GetLevelTimer() { return A().levelTimer; }
void AmbientSounds::SetLevelTimer(float seconds) { A().levelTimer = seconds; }
float AmbientSounds::GetLastPitHornTime() { return A().lastPitHornTime; }
void AmbientSounds::SetLastPitHornTime(float time) { A().lastPitHornTime = time; }
int AmbientSounds::GetPitHornCount() { return A().pitHornRequests; }
void AmbientSounds::Reset() { A() = AmbientState{}; }

} // namespace tarn
