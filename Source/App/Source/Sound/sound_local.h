#pragma once
// What the sound manager's own files share: the settings they read, the sound folder and
// the one way a file is handed to a stream.
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/beep.h"

namespace tarn::sound_local {

inline float MasterVolume() { return gPlayerFile[pf::MasterVolume].Get(); }
inline float MusicVolume() { return gPlayerFile[pf::MusicVolume].Get(); }
inline float EffectsVolume() { return gPlayerFile[pf::SoundFXVolume].Get(); }
inline float PitVolume() { return gPlayerFile[pf::PitVolume].Get(); }
inline float RadioVolume() { return gPlayerFile[pf::RadioCommsVolume].Get(); }

// The player watches the race monitor.
inline bool AtMonitor() { return Options::IsMonitorOpen(); }

// A name under the sound folder of Config.ini.
inline std::string SoundFile(const std::string& name) { return gConfig.soundDir + name; }

// Replaces whatever the stream plays by the file: loop count 1 plays it once, 0 for ever.
inline void PlayOnStream(beepSoundSystem::beepStream* stream, const std::string& file, int loopCount)
{
    beepSoundSystem::beepStreamTrack track;
    track.name.Assign(file.c_str());
    track.loopCount = loopCount;
    stream->Play(&track, 1, false);
}

} // namespace tarn::sound_local
