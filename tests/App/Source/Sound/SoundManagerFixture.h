#pragma once
// The sound manager as the game runs it, on the null audio back end: content folders of
// the test's own, sound files written where the manager looks for them, and the output
// rendered by hand so that streams and samples reach their ends.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound.h"
#include "Framework/Random.h"
#include "Framework/Vfs.h"
#include "Platform/Audio/Audio.h"
#include "support/Mp3Tone.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"

namespace sound_manager_test {

using beepSoundSystem::beepObjectMiles;
using beepSoundSystem::beepSound;
using beepSoundSystem::beepStream;
using beepSoundSystem::beepStreamMiles;

// Mixes that many output frames: samples and streams play on.
inline void Render(int frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    plat::RenderNullAudio(out.data(), frames);
}

class SoundManagerTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SetPlatformFileSystemActive(1);
        gRandomSource.InitFromSeed(7);
        tarn::SeedRand(7);
    }

    void TearDown() override
    {
        ProgramTest::TearDown();
        gRandomSource.Reset();
        tarn::ResetRand();
    }

    // A WAV file of the given length under the content's sound folder ("PIT/bleep.wav").
    void WriteSound(const std::string& relative, size_t frames = 4410)
    {
        testing_support::WriteToneWav(std::filesystem::path(ContentDir()) / "GameData/Sounds" / relative, frames);
        ForgetListings();
    }

    // A short MP3 file in the content folder.
    void WriteMp3(const std::string& relative, double seconds = 0.2)
    {
        const std::vector<uint8_t> mp3 = audio_test::EncodeMp3Tone(44100, 1, seconds, 440.0);
        const std::filesystem::path path = std::filesystem::path(ContentDir()) / relative;
        std::filesystem::create_directories(path.parent_path());
        testing_support::WriteWholeFile(path, std::string(mp3.begin(), mp3.end()));
        ForgetListings();
    }

    // The content folder is listed once for good; files written later need a fresh look.
    static void ForgetListings()
    {
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    // Program start of the sound manager, which must find its output.
    static void Enter()
    {
        ASSERT_EQ(tarn::Sound::Enter(), 0);
        ASSERT_NE(tarn::Sound::GetSystem(), nullptr);
    }

    // The file the stream plays (empty when idle).
    static std::string Playing(beepStream* stream)
    {
        if (!stream || !stream->IsPlaying())
            return "";
        return static_cast<beepStreamMiles*>(stream)->GetTrack(0).name.CStr();
    }
    static int LoopCount(beepStream* stream) { return static_cast<beepStreamMiles*>(stream)->GetTrack(0).loopCount; }


    // The sound folder's name of a file, as the manager spells it.
    static std::string SoundName(const std::string& windowsName) { return "GameData\\Sounds\\" + windowsName; }
};

} // namespace sound_manager_test
