#pragma once
// The program's sound on the null audio back end, for the tests of what other parts of
// the game do to it: the sound manager started as at program start, WAV files written
// where the game looks for them, and a looping voice whose state can be watched.
#include <filesystem>
#include <memory>
#include <string>

#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

namespace testing_support {

// A short mono WAV file of a constant tone.
inline void WriteToneWav(const std::filesystem::path& path, size_t frames = 4410)
{
    const audio_test::Bytes wav = audio_test::ConstantWav(1000, frames);
    std::filesystem::create_directories(path.parent_path());
    WriteWholeFile(path, std::string(wav.begin(), wav.end()));
}

// Starts the sound manager (the test runs with VORANTE_AUDIO=null) and a looping voice on
// it from a file written into folder; null when either fails.
inline std::unique_ptr<beepSoundSystem::beepSound> StartLoopingVoice(const std::filesystem::path& folder)
{
    tarn::Sound::Enter();
    beepSoundSystem::beepObject* system = tarn::Sound::GetSystem();
    if (!system)
        return nullptr;
    const std::filesystem::path file = folder / "voice.wav";
    WriteToneWav(file);
    beepSoundSystem::beepStreamTrack track;
    track.name.Assign(file.string().c_str());
    std::unique_ptr<beepSoundSystem::beepSound> voice(system->CreateSound(&track, 1, 0));
    if (!voice || voice->Load() != 0)
        return nullptr;
    const Vec3 zero;
    if (voice->Play(2, &zero, &zero, 1.0f, 1.0f, 1) != 0)
        return nullptr;
    return voice;
}

// A paused voice keeps its channel but does not play.
inline bool IsPaused(beepSoundSystem::beepSound& voice)
{
    const auto& miles = static_cast<beepSoundSystem::beepSoundMiles&>(voice);
    return miles.GetChannel() != nullptr && voice.GetStatus() == beepSoundSystem::beepSound::kStatusStopped;
}

} // namespace testing_support
