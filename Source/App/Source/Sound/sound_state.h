#pragma once
// The sound manager's globals and its object, shared by sound.cpp and sound_music.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"

namespace tarn {

struct SoundState {
    // Not owned: the program's one system belongs to its own holder.
    beepSoundSystem::beepObject* system = nullptr;
    std::unique_ptr<beepSoundSystem::beepStream> music;
    std::unique_ptr<beepSoundSystem::beepStream> shared;
    std::unique_ptr<beepSoundSystem::beepStream> interface;
    std::unique_ptr<beepSoundSystem::beepStream> drivingSchool;

    // The music play-list (full paths) and its cursor.
    std::vector<std::string> musicList;
    int musicCursor = 0;
    bool musicOn = false;
    enum Fade : int32_t { kFadeNone = 0, kFadeIn = 1, kFadeOut = 2 };
    int32_t fadeState = kFadeNone;
    float fadeRate = 0.0f; // volume per second
    bool monitorLiveView = false;
    bool menuMode = false;

    Sound::InterfaceSoundRequest lastInterfaceSound;
    int interfaceSoundCount = 0;
};

SoundState& SoundGlobals();

} // namespace tarn
