/*
 * Plays samples and streams through the plat audio service. The system object owns a pool of
 * channels; Play on a sample claims one, if need be from a less important sound, and
 * ApplyParameters turns position, roll-off and Doppler into levels and rate, for loops again in
 * each frame's Update. Samples of the same file share one reference-counted image. A stream works
 * through up to three tracks: the end notice, which may come on the service's thread, just marks
 * the stream as ended, and the next Update starts the following track. Init must succeed before
 * sounds or streams can be created.
 */
#include "App/Source/Sound/beepMiles.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "App/Source/Profile/plrfile.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Random.h"

namespace beepSoundSystem {

namespace {

// The loaded sample images of each system by file name in lower case. A field of cars
// shares a few hundred images among thousands of sounds, which find theirs here at once
// instead of in a walk of every sound. An entry leaves with its last sound, and a
// system's index with the system.
using WaveIndex = std::unordered_map<std::string, beepWaveEntry*>;

// Keyed by system and used without a lock, so it belongs to the main thread; StreamEnded, which
// may run on the service's thread, stays away from it.
std::unordered_map<const beepObjectMiles*, WaveIndex>& WaveIndexes()
{
    static std::unordered_map<const beepObjectMiles*, WaveIndex> indexes;
    return indexes;
}

std::string WaveKey(const char* name)
{
    std::string key(name ? name : "");
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

namespace {

// Speed of sound in m/s, for the Doppler shift.
constexpr float kSpeedOfSound = 330.0f;
constexpr float kMinPitch = 1.0f / 64.0f;
constexpr float kMaxPitch = 64.0f;
constexpr float kMinPitchScale = 0.001f;
constexpr float kMaxPitchScale = 10.0f;
// Requests quieter than this are not worth a channel.
constexpr float kAudibleVolume = 1.0f / 512.0f;
constexpr int kDefaultChannels = 24;
// Service periods in milliseconds for SetServiceMode 0 and 1.
constexpr int kServicePeriodFast = 8;
constexpr int kServicePeriodSlow = 50;

// The filters a sound may ask for by type, and the preference each one takes its value by.
const char* const kFilterNames[] = {"LowPass Filter", "HighPass Filter", "Lagrangian Interpolator",
                                    "Reverb1 Filter"};
const char* const kFilterPreferences[] = {"LowPass Cutoff", "HighPass Cutoff", "None", "Reverb Time"};

// What reaches the mixer is always a number.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

std::unique_ptr<beepObjectMiles>& InstanceHolder()
{
    static std::unique_ptr<beepObjectMiles> instance;
    return instance;
}

// Read by the end notice on the audio service's thread.
std::atomic<beepObjectMiles*>& InstancePointer()
{
    static std::atomic<beepObjectMiles*> pointer{nullptr};
    return pointer;
}

// ---- File access for the audio service: every sound and stream file goes through the
// data-file class, so enciphered containers and loose files open alike. ----

int FileOpen(const char* name, void** handle)
{
    // The handle given to the service is this heap object; FileClose deletes it. 1 means opened, 0
    // not.
    auto* file = new KovUtility::BlowFishFile;
    if (name && file->OpenRead(name, false)) {
        *handle = file;
        return 1;
    }
    delete file;
    *handle = nullptr;
    return 0;
}

void FileClose(void* handle)
{
    auto* file = static_cast<KovUtility::BlowFishFile*>(handle);
    if (!file)
        return;
    file->Close();
    delete file;
}

int32_t FileSeek(void* handle, int32_t offset, int origin)
{
    auto* file = static_cast<KovUtility::BlowFishFile*>(handle);
    switch (origin) {
    case plat::kAudioSeekBegin:
        file->Seek(offset);
        break;
    case plat::kAudioSeekCurrent:
        file->Skip(offset);
        break;
    case plat::kAudioSeekEnd:
        file->SeekEnd();
        file->Skip(offset);
        break;
    default:
        break;
    }
    return static_cast<int32_t>(file->Tell());
}

uint32_t FileRead(void* handle, void* buffer, uint32_t bytes)
{
    auto* file = static_cast<KovUtility::BlowFishFile*>(handle);
    // Read takes an int, so larger requests are cut to INT_MAX. A negative result becomes 0, since
    // -1 as unsigned would claim about 4 billion bytes.
    const int count = file->Read(buffer, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

} // namespace

// ================================ The system ================================

beepObjectMiles* beepObjectMiles::Instance()
{
    std::unique_ptr<beepObjectMiles>& instance = InstanceHolder();
    if (!instance) {
        instance = std::make_unique<beepObjectMiles>();
        InstancePointer().store(instance.get());
    }
    return instance.get();
}

// The pointer goes first, so that an end notice arriving while the object is destroyed finds no
// system.
void beepObjectMiles::ResetInstance()
{
    InstancePointer().store(nullptr);
    InstanceHolder().reset();
}

beepObjectMiles::beepObjectMiles() = default;

beepObjectMiles::~beepObjectMiles()
{
    Shutdown();
    // After Shutdown, whose unloading looks the index up with operator[] and would create it
    // again.
    WaveIndexes().erase(this);
    // Whatever is still listed outlives this object: it must not call back into it.
    sounds.ForEach([](beepSoundMiles* sound) { sound->owner = nullptr; });
    sounds.Clear();
    std::lock_guard<std::mutex> hold(streamsLock);
    streams.ForEach([](beepStreamMiles* stream) { stream->owner = nullptr; });
    streams.Clear();
}

int beepObjectMiles::Init(void* window)
{
    Shutdown();
    const bool started = plat::StartAudio();
    plat::SetAudioPreference(plat::kAudioPrefMixerLatency, 0);

    locator = std::make_unique<tarn::cubeFileLocator>();
    AddSearchPath("GameData\\Sounds\\");

    const int rate = quality == 0 ? 11025 : quality == 1 ? 22050 : 44100;
    driver = started ? plat::OpenAudioOutput(rate, 16, 2) : nullptr;
    if (!driver) {
        SetChannelCount(0);
        plat::ShutdownAudio();
        initialised = 0;
        return 1;
    }
    SetChannelCount(kDefaultChannels);
    SetMasterVolume(tarn::gPlayerFile[tarn::pf::MasterVolume].Get());
    plat::SetAudioOutputWindow(driver, window);
    listenerPosition = Vec3();
    listenerRight = Vec3();
    listenerVelocity = Vec3();
    plat::SetAudioFileCallbacks(FileOpen, FileClose, FileSeek, FileRead);
    initialised = 1;
    return 0;
}

// Returns at once when the system is not running, which lets Init and the destructor call it
// without asking.
int beepObjectMiles::Shutdown()
{
    if (!initialised)
        return 0;
    // Unloading takes each sound off the list; the objects belong to their callers, who
    // may still delete them after this object is gone.
    while (beepSoundMiles* sound = sounds.GetAt(0)) {
        // Unload needs the owner to leave its list, so the owner is cleared after it. The list
        // shrinks by one each round, which ends the loop.
        sound->Unload();
        sound->owner = nullptr;
    }
    // Streams close before the output that carries them.
    streams.ForEach([](beepStreamMiles* stream) { stream->Stop(); });
    {
        // Taken after the streams have stopped: closing may wait for an end notice, and that
        // notice waits for this lock.
        std::lock_guard<std::mutex> hold(streamsLock);
        streams.ForEach([](beepStreamMiles* stream) { stream->owner = nullptr; });
        streams.Clear();
    }
    locator.reset();
    SetChannelCount(0);
    plat::CloseAudioOutput(driver);
    driver = nullptr;
    const int result = plat::ShutdownAudio();
    initialised = 0;
    return result;
}

void beepObjectMiles::SetChannelCount(int count)
{
    for (int i = 0; i < channelCount; ++i) {
        beepChannel& channel = channels[i];
        if (channel.owner)
            channel.owner->Stop();
        if (channel.sample)
            plat::ReleaseSample(channel.sample);
    }
    channels.reset();
    channelCount = 0;
    if (count <= 0)
        return;
    channels.reset(new (std::nothrow) beepChannel[count]);
    if (!channels)
        return;
    // Counts the channels that got a voice: if the output gives 16 of 24, channelCount becomes 16
    // and the rest of the array is not used.
    int made = 0;
    for (int i = 0; i < count; ++i) {
        if (driver) {
            plat::AudioSample sample = plat::AllocateSample(driver);
            // The output's voices are limited; a channel without one would play nothing.
            if (!sample)
                break;
            plat::ResetSample(sample);
            channels[i].sample = sample;
        }
        ++made;
    }
    channelCount = made;
}

void beepObjectMiles::Update()
{
    for (int i = 0; i < channelCount; ++i) {
        beepChannel& channel = channels[i];
        beepSoundMiles* sound = channel.owner;
        // A paused sound keeps its channel until it is resumed.
        if (!sound || sound->paused)
            continue;
        // Loops are recalculated here because listener and source may move. A one-shot keeps the
        // levels of its start, so it is touched only when Play left it dirty, which is also how a
        // sound played with startNow 0 gets started. Otherwise, once finished, it gives its
        // channel back.
        if (sound->loop == 1 || channel.dirty) {
            ApplyParameters(sound);
            channel.dirty = 0;
        } else if (sound->GetStatus() == beepSound::kStatusStopped) {
            sound->Stop();
        }
    }
    // Walked without streamsLock, since Update may close a stream and so wait for a notice that
    // needs that lock.
    streams.ForEach([](beepStreamMiles* stream) { stream->Update(); });
}

void beepObjectMiles::StopAll()
{
    for (int i = 0; i < channelCount; ++i)
        if (channels[i].owner)
            channels[i].owner->Stop();
    streams.ForEach([](beepStreamMiles* stream) { stream->Stop(); });
}

void beepObjectMiles::PauseAll()
{
    for (int i = 0; i < channelCount; ++i)
        if (channels[i].owner)
            channels[i].owner->Pause();
    streams.ForEach([](beepStreamMiles* stream) { stream->Pause(); });
}

void beepObjectMiles::ResumeAll()
{
    for (int i = 0; i < channelCount; ++i)
        if (channels[i].owner)
            channels[i].owner->Resume();
    streams.ForEach([](beepStreamMiles* stream) { stream->Resume(); });
}

void beepObjectMiles::SetListener(const Vec3* position, const Vec3* orientation)
{
    const Vec3 rest;
    SetListener(position, orientation, &rest);
}

void beepObjectMiles::SetListener(const Vec3* position, const Vec3* orientation, const Vec3* velocity)
{
    listenerPosition = position ? *position : Vec3();
    listenerOrientation = orientation ? *orientation : Vec3();
    listenerVelocity = velocity ? *velocity : Vec3();
    // Of the three angles the yaw alone sets the right-hand axis used for panning: yaw 0 gives (1,
    // 0, 0).
    const float yaw = listenerOrientation.y;
    listenerRight = Vec3(std::cos(yaw), 0.0f, std::sin(yaw));
}

void beepObjectMiles::GetListenerPosition(float* x, float* y, float* z)
{
    *x = listenerPosition.x;
    *y = listenerPosition.y;
    *z = listenerPosition.z;
}

void beepObjectMiles::SetReverb(int on, float level, float time)
{
    reverb[0] = on ? time : 0.0f;
    reverb[1] = on ? 0.01f : 0.0f;
    reverb[2] = on ? level : 0.0f;
}

void beepObjectMiles::SetMasterVolume(float volume)
{
    // Written so that a value that is no number becomes 0. Play multiplies it in, so sounds
    // already running keep their level until their next Play.
    masterVolume = volume >= 0.0f ? (volume > 1.0f ? 1.0f : volume) : 0.0f;
}

void beepObjectMiles::SetServiceMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    plat::SetAudioPreference(plat::kAudioPrefServicePeriod, mode == 0 ? kServicePeriodFast : kServicePeriodSlow);
    plat::ServeAudio();
}

void beepObjectMiles::AddSearchPath(const char* path)
{
    if (locator)
        locator->AddSearchPath(path, 1);
}

void beepObjectMiles::SetPitchScale(float scale)
{
    if (std::isnan(scale))
        return;
    pitchScale = scale < kMinPitchScale ? kMinPitchScale : scale > kMaxPitchScale ? kMaxPitchScale : scale;
}

// The list merely refers to the sound; the caller deletes it, and the destructor takes it off the
// list. The file is not opened before Load.
beepSound* beepObjectMiles::CreateSound(const beepStreamTrack* desc, int loop, int flags)
{
    if (!initialised || !desc)
        return nullptr;
    auto* sound = new beepSoundMiles(desc, loop, flags, this);
    sounds.PushBack(sound, false);
    return sound;
}

beepStream* beepObjectMiles::CreateStream()
{
    if (!initialised)
        return nullptr;
    auto* stream = new beepStreamMiles(this);
    AddStream(stream);
    return stream;
}

// A free channel or, with reuseFinished, a finished one is taken as soon as the loop meets it. If
// none turns up, the sound that counts least is stopped for the newcomer; null means that none
// counts less than the newcomer.
beepChannel* beepObjectMiles::AllocateChannel(int priority, float distance, bool reuseFinished)
{
    beepChannel* best = nullptr;
    float bestWeight = std::ldexp(1.0f, priority);
    float bestDistance = distance * distance;
    for (int i = 0; i < channelCount; ++i) {
        beepChannel& channel = channels[i];
        if (!channel.owner)
            return &channel;
        if (reuseFinished && channel.owner->GetStatus() == beepSound::kStatusStopped) {
            channel.owner->Stop();
            return &channel;
        }
        // The channel whose distance squared over 2^priority is largest loses its sound,
        // provided that exceeds the newcomer's own; ties keep the earlier channel.
        const float weight = std::ldexp(1.0f, channel.priority);
        const float squared = channel.distance * channel.distance;
        // A newcomer of priority 0 at 20 m scores 400. A priority 0 sound at 30 m scores 900 and
        // loses its channel; a priority 2 sound at 30 m scores 900 / 4 = 225 and keeps it.
        // Cross-multiplying avoids the divisions.
        if (weight * bestDistance < squared * bestWeight) {
            best = &channel;
            bestWeight = weight;
            bestDistance = squared;
        }
    }
    if (best && best->owner)
        best->owner->Stop();
    return best;
}

void beepObjectMiles::ApplyParameters(beepSoundMiles* sound)
{
    plat::AudioSample sample = sound->channel->sample;
    // False just for a loop that is already running. A one-shot therefore begins again whenever
    // this runs, and a loop that has stopped is started anew.
    const bool start = !(sound->loop == 1 && sound->GetStatus() == beepSound::kStatusLooped);

    Vec3 direction = sound->position - listenerPosition;
    const float distance = direction.Length();
    float volume = sound->effectiveVolume;
    if (!(sound->flags & kSoundNoDistance)) {
        // With range 50, ambient 10 and shape 0.5 the scale is 0.02 and the offset 0.8. At 60 m a
        // = 2 and g = 0.5, so the volume is multiplied by 0.5 + (0.125 - 0.5) x 0.5 = 0.3125.
        // Within 10 m a is below 1 and the volume stays whole.
        const float a = sound->rolloffScale * distance + sound->rolloffOffset;
        if (!(a < 1.0f)) { // a distance that is no number comes out silent
            const float g = 1.0f / a;
            volume *= g + (g * g * g - g) * sound->rolloffShape;
        }
    }
    // At distance 0 the direction stays the zero vector, which gives centre pan and a Doppler
    // factor of 1.
    if (distance > 0.0f)
        direction = direction * (1.0f / distance);

    if (!start && !(sound->flags & kSoundNoDoppler)) {
        // The direction points from the listener to the sound, so a listener closing in at 33 m/s
        // on a source at rest gives 363 / 330 = 1.1.
        const float factor = (Vec3::Dot(listenerVelocity, direction) + kSpeedOfSound) /
                             (Vec3::Dot(sound->velocity, direction) + kSpeedOfSound);
        // Both speeds at the speed of sound away from each other give 0/0: no shift then.
        if (!std::isnan(factor)) {
            const float pitch = sound->pitch * factor;
            sound->pitch = pitch < kMinPitch ? kMinPitch : pitch > kMaxPitch ? kMaxPitch : pitch;
        }
    }

    const bool centred = (sound->flags & (kSoundCentred | kSoundNoDistance)) == (kSoundCentred | kSoundNoDistance);
    // A sound fully to the right gets pan 0.8, so 20% of the volume still goes to the left; fully
    // to the left it is 0.2.
    const float pan = Finite(centred ? 0.5f : (Vec3::Dot(direction, listenerRight) * 0.6f + 1.0f) * 0.5f, 0.5f);
    volume = Finite(volume, 0.0f);
    plat::SetSampleLevels(sample, volume * (1.0f - pan), volume * pan);
    plat::SetSamplePlaybackRate(
        sample, Finite(std::round(sound->pitch * sound->nativeRate * pitchScale), std::round(sound->nativeRate)));

    if (!start)
        return;
    if (sound->flags & kSoundRandomStart) {
        // A draw of 0.25 on 88200 bytes of data gives position 22050. The sample is then resumed
        // from there instead of started.
        const float r = gRandomSource.NextUniform();
        plat::SetSamplePosition(sample, static_cast<int32_t>(r * sound->dataLength));
        plat::ResumeSample(sample);
    } else {
        plat::StartSample(sample);
    }
}

beepWaveEntry* beepObjectMiles::FindWave(const char* name)
{
    const WaveIndex& index = WaveIndexes()[this];
    const auto found = index.find(WaveKey(name));
    return found == index.end() ? nullptr : found->second;
}

void beepObjectMiles::AddStream(beepStreamMiles* stream)
{
    std::lock_guard<std::mutex> hold(streamsLock);
    streams.PushBack(stream, false);
}

void beepObjectMiles::RemoveStream(beepStreamMiles* stream)
{
    std::lock_guard<std::mutex> hold(streamsLock);
    streams.Remove(stream, false);
}

// Marks the stream as ended and leaves the closing and the next track to Update on the main
// thread. The list lock is taken before the state lock; code that needs both must keep that order,
// or the two threads could block each other.
void beepObjectMiles::StreamEnded(plat::AudioStream handle)
{
    beepObjectMiles* self = InstancePointer().load();
    if (!self || !handle)
        return;
    // The list lock keeps every listed stream alive while it is looked at.
    std::lock_guard<std::mutex> hold(self->streamsLock);
    self->streams.ForEach([handle](beepStreamMiles* stream) {
        std::lock_guard<std::mutex> state(stream->stateLock);
        // A notice for a stream that was closed or replaced meanwhile matches nothing and is
        // dropped.
        if (stream->stream == handle)
            stream->state = beepStreamMiles::kEnded;
    });
}

// ================================ Sounds ================================

beepSoundMiles::beepSoundMiles(const beepStreamTrack* desc, int loop_, int flags_, beepObjectMiles* owner_)
    : owner(owner_)
{
    name.AssignString(desc->name);
    reserved1 = desc->reserved1;
    reserved2 = desc->reserved2;
    baseVolume = desc->volume;
    loop = loop_;
    flags = flags_;
}

beepSoundMiles::~beepSoundMiles()
{
    // Stop first: the mixer must let go of the image before ReleaseWave may free it.
    Stop();
    ReleaseWave();
    if (owner)
        owner->sounds.Remove(this, false);
}

int beepSoundMiles::Load()
{
    if (!owner)
        return 1;
    if (wave)
        return 0;
    // A sound unloaded by its caller and loaded again is listed again, so that Shutdown
    // still finds it.
    if (!owner->sounds.Find(this))
        owner->sounds.PushBack(this, false);
    if (beepWaveEntry* shared = owner->FindWave(name.CStr())) {
        ++shared->references;
        wave = shared;
    } else {
        plat::AudioImage image = plat::ReadAudioFile(name.CStr());
        if (!image)
            return 1;
        wave = new beepWaveEntry{image, 1};
        WaveIndexes()[owner][WaveKey(name.CStr())] = wave;
    }
    plat::AudioImageInfo info;
    plat::GetAudioImageInfo(wave->image, &info);
    dataLength = static_cast<float>(info.dataBytes);
    if (info.rate > 0)
        nativeRate = static_cast<float>(info.rate);
    return 0;
}

void beepSoundMiles::Unload()
{
    Stop();
    ReleaseWave();
    if (owner)
        owner->sounds.Remove(this, false);
}

void beepSoundMiles::ReleaseWave()
{
    if (!wave)
        return;
    if (--wave->references < 1) {
        if (owner) {
            // The entry must leave the index before the image is freed, or the next Load of the
            // file would find a deleted image. The lookup goes by name, so the name must not
            // change while the sound is loaded.
            WaveIndex& index = WaveIndexes()[owner];
            const auto listed = index.find(WaveKey(name.CStr()));
            if (listed != index.end() && listed->second == wave)
                index.erase(listed);
        }
        plat::FreeAudioImage(wave->image);
        delete wave;
    }
    wave = nullptr;
}

int beepSoundMiles::Play(int priority, const Vec3* position_, const Vec3* velocity_, float volume, float pitch_,
                         int startNow)
{
    pitch = Finite(pitch_, 1.0f);
    if (position_)
        position = *position_;
    if (velocity_)
        velocity = *velocity_;
    paused = false;
    if (!(volume >= kAudibleVolume))
        volume = 0.0f;
    // Without an owner the volume is 0 and the call ends at the test below, so owner is not null
    // after it.
    volume = owner && owner->enabled ? volume * owner->masterVolume : 0.0f;
    const float level = baseVolume * volume;
    // A track volume of 0.8, a request of 0.5 and a master volume of 0.5 give 0.2. The product is
    // capped at 1.
    effectiveVolume = level < 1.0f ? level : 1.0f;
    if (!(effectiveVolume > 0.0f)) {
        Stop();
        return 1;
    }

    const float distance = (flags & kSoundNoDistance) ? 0.0f : (position - owner->listenerPosition).Length();
    // A sound that has a channel keeps it, so playing a running loop again moves it without a
    // restart.
    if (!channel) {
        // A sound whose file did not load has nothing to play.
        if (!wave)
            return 1;
        beepChannel* taken = owner->AllocateChannel(priority, distance, startNow != 0);
        if (!taken)
            return 1;
        if (!plat::SetSampleImage(taken->sample, wave->image)) {
            plat::ResetSample(taken->sample);
            taken->owner = nullptr;
            return 1;
        }
        taken->owner = this;
        channel = taken;
        plat::SetSampleLoopCount(channel->sample, loop == 1 ? 0 : 1);
        ApplyFilter();
    }
    channel->priority = priority;
    channel->distance = distance;
    // With startNow 0 the mark stays, and the next Update sets the levels and starts the sample.
    channel->dirty = 1;
    if (startNow) {
        owner->ApplyParameters(this);
        channel->dirty = 0;
    }
    return 0;
}

// Gives the channel back but keeps the image, so the sound can be played again without loading.
// Calling it without a channel does nothing.
void beepSoundMiles::Stop()
{
    if (!channel)
        return;
    plat::EndSample(channel->sample);
    plat::ResetSample(channel->sample);
    channel->owner = nullptr;
    channel->dirty = 0;
    channel = nullptr;
    paused = false;
}

void beepSoundMiles::Pause()
{
    if (!channel)
        return;
    plat::StopSample(channel->sample);
    paused = true;
}

void beepSoundMiles::Resume()
{
    if (!channel)
        return;
    plat::ResumeSample(channel->sample);
    paused = false;
}

int beepSoundMiles::GetStatus()
{
    if (!channel)
        return kStatusStopped;
    const int status = plat::GetSampleStatus(channel->sample);
    if (status != plat::kSamplePlaying && status != plat::kSamplePlayingReleased)
        return kStatusStopped;
    return loop == 1 ? kStatusLooped : kStatusOnce;
}

void beepSoundMiles::SetFilter(int type, float value)
{
    if (type < 0 || type > 3)
        return;
    intptr_t cursor = 0;
    plat::AudioFilter found = nullptr;
    plat::AudioFilter candidate = nullptr;
    const char* candidateName = nullptr;
    while (plat::EnumerateAudioFilters(&cursor, &candidate, &candidateName)) {
        if (candidateName && std::strcmp(candidateName, kFilterNames[type]) == 0) {
            found = candidate;
            break;
        }
    }
    // An absent filter leaves the earlier choice in place. The value reaches the sample when Play
    // next takes a channel, through ApplyFilter.
    if (!found || !owner)
        return;
    plat::OpenAudioFilter(found, owner->driver);
    filterType = type;
    filter = found;
    filterValue = value;
}

void beepSoundMiles::ApplyFilter()
{
    plat::SetSampleFilter(channel->sample, filter);
    if (filterType >= 0)
        plat::SetSampleFilterPreference(channel->sample, kFilterPreferences[filterType], &filterValue);
}

// ================================ Streams ================================

beepStreamMiles::beepStreamMiles(beepObjectMiles* owner_) : owner(owner_) {}

beepStreamMiles::~beepStreamMiles()
{
    // Off the list first, so that an end arriving now no longer finds this stream.
    if (owner)
        owner->RemoveStream(this);
    Stop();
}

int32_t beepStreamMiles::GetState()
{
    std::lock_guard<std::mutex> hold(stateLock);
    return state;
}

void beepStreamMiles::SetState(int32_t value)
{
    std::lock_guard<std::mutex> hold(stateLock);
    state = value;
}

void beepStreamMiles::ResetTracks()
{
    for (beepStreamTrack& track : tracks)
        track.Reset();
}

void beepStreamMiles::CloseStream()
{
    plat::AudioStream closing = stream;
    if (!closing)
        return;
    {
        // Cleared before closing, so a late notice for this handle no longer matches.
        std::lock_guard<std::mutex> hold(stateLock);
        stream = nullptr;
    }
    // Outside the state lock: closing may wait for an end notice in progress, which
    // takes that lock.
    plat::CloseAudioStream(closing);
}

void beepStreamMiles::Play(const beepStreamTrack* given, int count, bool append)
{
    if (!given || count < 1 || count > kTrackCount)
        return;
    // Fills the empty places in order and drops what does not fit: with one track listed, two of
    // three given are taken.
    if (append) {
        int placed = 0;
        int entry = 0;
        for (int i = 0; i < count; ++i) {
            while (entry < kTrackCount && !tracks[entry].IsEmpty())
                ++entry;
            if (entry == kTrackCount)
                break;
            tracks[entry] = given[i];
            ++placed;
        }
        // A stream whose track has ended still counts as playing here; the next Update then moves
        // on to the new track.
        if (placed > 0 && !IsPlaying())
            StartCurrent();
        return;
    }
    CloseStream();
    SetState(kIdle);
    ResetTracks();
    for (int i = 0; i < count; ++i)
        tracks[i] = given[i];
    StartCurrent();
}

void beepStreamMiles::StartCurrent()
{
    if (tracks[0].name.CStr()[0] == '\0')
        return;
    plat::AudioStream opened = owner && owner->driver ? plat::OpenAudioStream(owner->driver, tracks[0].name.CStr())
                                                      : nullptr;
    // A file that does not open empties the whole play-list, so the tracks after it are dropped
    // too.
    if (!opened) {
        SetState(kIdle);
        ResetTracks();
        return;
    }
    plat::SetStreamEndCallback(opened, &beepObjectMiles::StreamEnded);
    plat::SetStreamLoopCount(opened, tracks[0].loopCount);
    plat::SetStreamLevels(opened, Finite(volume, 0.0f), Finite(volume, 0.0f));
    {
        // Playing before it starts: an end that comes at once is not overwritten.
        std::lock_guard<std::mutex> hold(stateLock);
        stream = opened;
        state = kPlaying;
    }
    plat::StartStream(opened);
}

// True also while paused and between a track's end and the next Update, as neither is kIdle.
bool beepStreamMiles::IsPlaying() { return GetState() != kIdle; }

void beepStreamMiles::Stop()
{
    CloseStream();
    ResetTracks();
    SetState(kIdle);
}

void beepStreamMiles::Pause()
{
    if (stream)
        plat::PauseStream(stream, true);
}

void beepStreamMiles::Resume()
{
    if (stream)
        plat::PauseStream(stream, false);
}

void beepStreamMiles::SetVolume(float v)
{
    // Kept for the next track, which StartCurrent opens with it. Volume 0 stops the stream and
    // empties its play-list, so raising the volume later does not bring it back.
    volume = v;
    if (!stream || !IsPlaying())
        return;
    if (v != 0.0f)
        plat::SetStreamLevels(stream, Finite(v, 0.0f), Finite(v, 0.0f));
    else
        Stop();
}

void beepStreamMiles::Update()
{
    if (GetState() != kEnded)
        return;
    CloseStream();
    if (tracks[1].name.CStr()[0] == '\0' && tracks[1].reserved1 == -1) {
        tracks[0].Reset();
        SetState(kIdle);
        return;
    }
    // A, B, C becomes B, C and an empty place, which an append can fill again. The assignment
    // leaves the volumes alone, and streams ignore them.
    tracks[0] = tracks[1];
    tracks[1] = tracks[2];
    tracks[2].Reset();
    StartCurrent();
}

} // namespace beepSoundSystem
