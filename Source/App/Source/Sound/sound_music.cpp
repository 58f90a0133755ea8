// What the sound manager plays on its streams: the music play-list with its fades,
// interface and thunder sounds, driving-school voices, menu music, corner comments and
// the pit-lane or podium ambience.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Sound/sound_local.h"
#include "App/Source/Sound/sound_state.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/FileList.h"
#include "Framework/Random.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Platform/Content/Content.h"

namespace tarn {

using namespace sound_local;

namespace {

constexpr int kUserMusicPath = 5;
// The longest step a music fade takes in one frame.
constexpr float kMaxMusicStep = 0.1f;
constexpr int kLoopOnce = 1;
constexpr int kLoopForever = 0;

// Interface sounds by id: 0-4 the session's notices, 5-9 the thunder claps. The results
// jingles after them cannot be asked for: ids above 9 are refused.
constexpr unsigned kInterfaceSoundCount = 10;
// Ids from here on are scaled by the effects volume as well as the master volume; the notices
// below get the master volume alone.
constexpr unsigned kFirstThunder = 5;
const char* const kInterfaceSounds[kInterfaceSoundCount] = {
    "options\\welcome.wav",       "options\\playerJoined.wav",  "options\\playerLeft.wav",
    "options\\playerKicked.wav",  "options\\chatMessageIn.wav", "ambient\\thunder_1.wav",
    "ambient\\thunder_2.wav",     "ambient\\thunder_3.wav",     "ambient\\thunder_4.wav",
    "ambient\\thunder_5.wav",
};

// Driving-school voices by result; ids 3-9 have none.
constexpr unsigned kVoiceIds = 10;
const char* const kDrivingSchoolVoices[] = {"drivingschool\\failed.mp3", "drivingschool\\silver.mp3",
                                            "drivingschool\\gold.mp3"};
// Stays in step with the table, so an id with no voice is refused before the table is indexed.
constexpr unsigned kVoiceCount = sizeof kDrivingSchoolVoices / sizeof kDrivingSchoolVoices[0];

// The text buffers a corner comment's name is built in.
constexpr size_t kTrackFileSize = 256;
constexpr size_t kCommentNameSize = 512;
constexpr int32_t kStateSessionRunning = 5;

// Finds the part anywhere in the text, not just at its end: "a.MP3" holds ".mp3" from index 1. A
// part longer than the text gives false.
bool ContainsNoCase(const std::string& text, const char* part)
{
    const size_t n = std::strlen(part);
    // Written as a sum because text.size() - n would wrap around to a huge number when the text is
    // shorter than the part.
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, part, n) == 0)
            return true;
    return false;
}

// The stream, created when there is none yet; null without a sound system.
beepSoundSystem::beepStream* StreamOnFirstUse(std::unique_ptr<beepSoundSystem::beepStream>& stream)
{
    beepSoundSystem::beepObject* system = SoundGlobals().system;
    // A stream that already exists is returned even when the system pointer is null.
    if (!stream && system)
        stream.reset(system->CreateStream());
    return stream.get();
}

// The pit-lane file and its fallback for the session's situation; null when none.
struct PitSoundChoice {
    const char* first;
    const char* fallback;
};

// The first matching case wins, so the order counts: the event results are tested before the
// general walkthrough case, which would otherwise take their walkthrough phase too. The viewed
// car's place in the pit lane matters when no session case applies.
PitSoundChoice ChoosePitSounds()
{
    const int32_t session = gGame.GetSessionType();
    const int32_t phase = gGame.GetRacePhase();
    if (session == kSessionOpenPractice && gPlayerFile[pf::PrivateTestDay].Get())
        return {"Pit\\pitSoundsPrivate_frog.mp3", "Pit\\pitSoundsPrivate.mp3"};
    if (session == kSessionEventResults)
        return phase == kPhaseWalkthrough ? PitSoundChoice{"Ambient\\announcer_1.wav", "Ambient\\fans_normal_1.wav"}
                                          : PitSoundChoice{"Ambient\\podium.wav", "Ambient\\fans_normal_1.wav"};
    if (phase == kPhaseWalkthrough && !AtMonitor())
        return {"Ambient\\announcer_1.wav", "Ambient\\fans_normal_1.wav"};
    const Slot* viewed = gDynMan.GetViewedSlot();
    if (viewed && viewed->GetVehicle().IsInPitLane())
        return {"Pit\\pitSounds_frog.mp3", "Pit\\pitSounds.mp3"};
    return {nullptr, nullptr};
}

} // namespace

// ================================ Music ================================

void Sound::BuildMusicList()
{
    SoundState& g = SoundGlobals();
    g.musicList.clear();
    g.musicCursor = 0;
    // The player's own folder comes first. The launch profile, and after it the configured music
    // folder, are looked at when that folder yields nothing.
    const std::string userMusic = gConfig.GetUserPath(kUserMusicPath);
    AddMusicFiles("*.mp3", userMusic.c_str());
    AddMusicFiles("*.wav", userMusic.c_str());
    if (g.musicList.empty()) {
        const std::string& launchMusic = plat::content::GetLaunchProfileMusic();
        if (!launchMusic.empty()) {
            // A text with a music extension names one file; any other names a folder.
            if (ContainsNoCase(launchMusic, ".mp3") || ContainsNoCase(launchMusic, ".wav")) {
                // A named file that does not exist leaves the list empty: the configured folder is
                // the choice for an empty profile text, not a fallback for a missing file.
                if (VfsFileExists(launchMusic.c_str()))
                    g.musicList.push_back(launchMusic);
            } else {
                AddMusicFiles("*.wav", launchMusic.c_str());
                AddMusicFiles("*.mp3", launchMusic.c_str());
            }
        } else {
            AddMusicFiles("*.wav", gConfig.musicDir.c_str());
            AddMusicFiles("*.mp3", gConfig.musicDir.c_str());
        }
    }
    // The check keeps the modulo from dividing by zero. UpdateMusic moves the cursor on before it
    // plays, so with five entries and a cursor of 2 the first track heard is entry 3.
    if (!g.musicList.empty())
        g.musicCursor = Rand() % static_cast<int>(g.musicList.size());
}

// Appends to the list without clearing it, so BuildMusicList can gather several patterns and
// folders into one list.
void Sound::AddMusicFiles(const char* pattern, const char* folder)
{
    FileList files;
    files.Scan(pattern, false, folder, true);
    if (!files.First())
        return;
    do {
        SoundGlobals().musicList.emplace_back(files.GetPath());
    } while (files.Next());
}

// Plays nothing itself: it sets the flag and the volume, and the next UpdateMusic finds the stream
// idle and hands it a track. A fade still under way is dropped.
void Sound::StartMusic()
{
    SoundState& g = SoundGlobals();
    StreamOnFirstUse(g.music);
    g.musicOn = true;
    g.fadeState = SoundState::kFadeNone;
    if (g.music)
        g.music->SetVolume(MasterVolume() * MusicVolume());
}

void Sound::UpdateMusic(float dt)
{
    // A caller without a time step of its own passes 0 or less and gets the frame's step, cut to
    // 0.1 s so that a long frame does not make the fade jump.
    if (dt <= 0.0f)
        dt = std::min(static_cast<float>(gVidMan.GetInputTimeStep()), kMaxMusicStep);
    SoundState& g = SoundGlobals();
    beepSoundSystem::beepStream* music = g.music.get();
    // A stream at volume 0 is given no new track, so the list does not move on while the music is
    // silent.
    if (!g.musicOn || !music || !(music->volume > 0.0f))
        return;
    if (!music->IsPlaying()) {
        // The stream has ended: the next entry of the list, once.
        const int count = static_cast<int>(g.musicList.size());
        // Wraps from the last entry to the first; with one entry the same track repeats. An empty
        // list keeps the cursor at 0 and avoids a modulo by zero.
        g.musicCursor = count > 0 ? (g.musicCursor + 1) % count : 0;
        PlayOnStream(music, count > 0 ? g.musicList[static_cast<size_t>(g.musicCursor)] : std::string(), kLoopOnce);
        music->Update();
        return;
    }
    float volume = music->volume;
    switch (g.fadeState) {
    case SoundState::kFadeIn:
        volume += g.fadeRate * dt;
        if (volume >= MusicVolume()) {
            volume = MusicVolume();
            g.fadeState = SoundState::kFadeNone;
        }
        break;
    case SoundState::kFadeOut:
        volume -= g.fadeRate * dt;
        if (volume <= 0.0f) {
            // Clearing musicOn is what keeps the music off: without it the next call would find
            // the stopped stream idle and start another track. StartMusic has to be called to hear
            // music again.
            g.fadeState = SoundState::kFadeNone;
            music->Stop();
            g.musicOn = false;
            volume = 0.0f;
        }
        break;
    default:
        music->Update();
        return;
    }
    music->SetVolume(volume);
    music->Update();
}

void Sound::FadeInMusic(float seconds)
{
    SoundState& g = SoundGlobals();
    const float target = MusicVolume();
    if (!g.musicOn || !g.music || g.music->volume == target || target == 0.0f)
        return;
    g.fadeState = SoundState::kFadeIn;
    // The rate covers the whole way from 0 to the target in the given time, so a fade from a
    // higher level ends sooner: with a target of 0.8 and 4 s the rate is 0.2 per second, and a
    // start at 0.4 arrives after 2 s.
    g.fadeRate = seconds > 0.0f ? target / seconds : target;
}

void Sound::FadeOutMusic(float seconds)
{
    SoundState& g = SoundGlobals();
    if (!g.musicOn || !g.music || g.music->volume < 0.0f)
        return;
    g.fadeState = SoundState::kFadeOut;
    // Taken from the present volume, so the fade lasts the given time whatever the level: 0.6 over
    // 3 s falls by 0.2 per second. Without a time the rate is the music volume per second, which
    // is a quick fade and not a cut.
    g.fadeRate = seconds > 0.0f ? g.music->volume / seconds : MusicVolume();
}

// The level is applied to the stream but not stored. A running fade goes on from it, since
// UpdateMusic reads the volume back from the stream.
void Sound::SetMusicVolume(float level)
{
    if (beepSoundSystem::beepStream* music = SoundGlobals().music.get())
        music->SetVolume(MasterVolume() * level);
}

// ================================ Interface sounds and voices ================================

void Sound::PlayInterfaceSound(unsigned id, float volume)
{
    SoundState& g = SoundGlobals();
    // Noted before the checks below, so a refused id or a missing stream still counts as a
    // request.
    g.lastInterfaceSound = InterfaceSoundRequest{static_cast<int32_t>(id), volume};
    ++g.interfaceSoundCount;
    beepSoundSystem::beepStream* stream = StreamOnFirstUse(g.interface);
    if (!stream || id >= kInterfaceSoundCount)
        return;
    // With a volume of 1, effects at 0.5 and master at 0.8, id 6 plays at 0.4 and id 2 at 0.8.
    if (id >= kFirstThunder)
        volume *= EffectsVolume();
    volume *= MasterVolume();
    stream->SetVolume(volume);
    PlayOnStream(stream, SoundFile(kInterfaceSounds[id]), kLoopOnce);
}

void Sound::PlayDrivingSchoolVoice(unsigned id, float volume)
{
    beepSoundSystem::beepStream* stream = StreamOnFirstUse(SoundGlobals().drivingSchool);
    if (!stream || id >= kVoiceIds || id >= kVoiceCount)
        return;
    stream->SetVolume(volume * MasterVolume());
    PlayOnStream(stream, SoundFile(kDrivingSchoolVoices[id]), kLoopOnce);
}

// Reads the pointer directly, so that stopping a voice does not create a stream.
void Sound::StopDrivingSchoolVoice()
{
    if (beepSoundSystem::beepStream* stream = SoundGlobals().drivingSchool.get())
        stream->Stop();
}

// ================================ The shared stream ================================

void Sound::PlayMenuMusic(int choice)
{
    // The shared stream is not created here; without it the call does nothing. Menu music and
    // corner comments cut off what it plays, while the pit sounds wait until it is free.
    beepSoundSystem::beepStream* shared = SoundGlobals().shared.get();
    if (!shared)
        return;
    if (shared->IsPlaying())
        shared->Stop();
    // Choices 2 and 3 name the same file, so a random pick gives menu1.mp3 about twice as often as
    // menu2.mp3.
    if (choice == 0 || choice > 3)
        choice = 1 + Rand() % 3;
    PlayOnStream(shared, SoundFile(choice == 2 || choice == 3 ? "Menu\\menu1.mp3" : "Menu\\menu2.mp3"),
                 kLoopForever);
    shared->SetVolume(MasterVolume() * MusicVolume());
}

void Sound::PlayCornerComment(int corner)
{
    beepSoundSystem::beepStream* shared = SoundGlobals().shared.get();
    if (!shared)
        return;
    if (shared->IsPlaying())
        shared->Stop();
    // A cut name would name another file: a name that does not fit is not played.
    const char* trackFile = gPlayerFile[pf::TrackFile].Get();
    // The closing zero needs a byte too: 255 characters fit in the buffer, 256 do not.
    if (std::strlen(trackFile) >= kTrackFileSize) {
        TRACE(1, "Corner comment skipped: the track file name is too long");
        return;
    }
    char folder[kTrackFileSize];
    std::snprintf(folder, sizeof folder, "%s", trackFile);
    StripFileName(folder);
    char name[kCommentNameSize];
    // No separator is put before Comments, so the one that ends the folder has to survive
    // StripFileName.
    const int length = std::snprintf(name, sizeof name, "%sComments\\corner%d.mp3", folder, corner);
    // snprintf returns the length the full text needs, so a result of 512 or more means that the
    // name was cut.
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) {
        TRACE(1, "Corner comment skipped: its file name is too long");
        return;
    }
    if (gGame.GetState() != kStateSessionRunning)
        TRACE(1, "%s", name);
    PlayOnStream(shared, name, kLoopOnce);
    shared->SetVolume(MasterVolume() * RadioVolume());
}

void Sound::PlayPitSounds()
{
    beepSoundSystem::beepStream* shared = SoundGlobals().shared.get();
    // Makes the call fit for repeated use: a running loop is not restarted. Neither the file nor
    // the volume is looked at again until the stream stops.
    if (!shared || shared->IsPlaying())
        return;
    const PitSoundChoice choice = ChoosePitSounds();
    const float volume = EffectsVolume() * PitVolume() * MasterVolume();
    if (choice.first && volume > 0.0f) {
        std::string file = SoundFile(choice.first);
        // The second file stands in when the first is not found; it is not checked itself.
        if (!VfsFileExists(file.c_str()))
            file = SoundFile(choice.fallback);
        PlayOnStream(shared, file, kLoopForever);
    }
    // A volume of 0 keeps the stream stopped.
    shared->SetVolume(volume);
}

} // namespace tarn
