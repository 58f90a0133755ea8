/*
 * Builds small WAV files in memory, has the sound system load them and hands back the mix as
 * numbers a test can compare. A test that needs output calls Start, writes a file, passes its path
 * to LoadedSound and reads what Render brings back through Output. The audio platform, the sound
 * system and the random source are shared by the whole process, so SetUp and TearDown put them
 * back around each test.
 */
#pragma once
// The sound system on the null audio back end: each test gets a system never initialised,
// its own folder for the sound files it writes, and renders the output into buffers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Sound/beepMiles.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Random.h"
#include "Platform/Audio/Audio.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

namespace sound_test {

using beepSoundSystem::beepObjectMiles;
using beepSoundSystem::beepSound;
using beepSoundSystem::beepSoundMiles;
using beepSoundSystem::beepStream;
using beepSoundSystem::beepStreamMiles;
using beepSoundSystem::beepStreamTrack;

constexpr int kOutputRate = 44100;

// Low byte first, as RIFF wants on any host; bits above the lowest 16 are dropped.
inline void Put16(std::string& bytes, uint32_t v)
{
    bytes.push_back(char(v & 0xFF));
    bytes.push_back(char((v >> 8) & 0xFF));
}
inline void Put32(std::string& bytes, uint32_t v)
{
    // The low half goes first, so 44100 (0xAC44) is written as 44 AC 00 00.
    Put16(bytes, v & 0xFFFF);
    Put16(bytes, v >> 16);
}

// A mono 16-bit WAV file of the given frames.
inline std::string WavBytes(const std::vector<int16_t>& frames, uint32_t rate)
{
    std::string data;
    for (int16_t v : frames)
        Put16(data, uint16_t(v));
    std::string file;
    file.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. Ten frames add 20 bytes, giving 56.
    Put32(file, uint32_t(36 + data.size()));
    file.append("WAVEfmt ", 8);
    Put32(file, 16);
    Put16(file, 1); // PCM
    Put16(file, 1); // mono
    Put32(file, rate);
    // Bytes per second: one channel of 2 bytes a frame, so 88200 at 44100 Hz.
    Put32(file, rate * 2);
    Put16(file, 2);
    Put16(file, 16);
    file.append("data", 4);
    Put32(file, uint32_t(data.size()));
    file.append(data);
    return file;
}

inline std::vector<int16_t> Constant(int16_t value, size_t frames) { return std::vector<int16_t>(frames, value); }

// Interleaved stereo output frames.
struct Output {
    std::vector<int16_t> samples;
    int Frames() const { return int(samples.size() / 2); }
    int Left(int frame) const { return samples[size_t(frame) * 2]; }
    int Right(int frame) const { return samples[size_t(frame) * 2 + 1]; }
    // Frames in which either side is not silent.
    int AudibleFrames() const
    {
        // A frame heard on both sides still counts once.
        int n = 0;
        for (int f = 0; f < Frames(); ++f)
            n += Left(f) != 0 || Right(f) != 0;
        return n;
    }
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = testing_support::FreshTestFolder();
        plat::ResetAudioSystem();
        plat::SelectAudioBackend(plat::AudioBackend::Null);
        // The instance outlives a test, so it is dropped here to make Instance() below start from
        // nothing.
        beepObjectMiles::ResetInstance();
        gRandomSource.InitFromSeed(12345);
        system_ = beepObjectMiles::Instance();
    }

    void TearDown() override
    {
        // The sound system goes before the audio platform it plays on.
        beepObjectMiles::ResetInstance();
        plat::ResetAudioSystem();
        gRandomSource.Reset();
        KovUtility::BlowFishFile::ClearKeys();
        // With an error code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Initialises the system, at full master volume.
    void Start()
    {
        // A failed ASSERT leaves only Start, not the test that called it.
        ASSERT_EQ(system_->Init(nullptr), 0);
        system_->SetMasterVolume(1.0f);
    }

    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    std::string WriteWav(const std::string& name, const std::vector<int16_t>& frames, uint32_t rate = kOutputRate)
    {
        testing_support::WriteWholeFile(root_ / name, WavBytes(frames, rate));
        return Path(name);
    }

    static beepStreamTrack Track(const std::string& path, float volume = 1.0f)
    {
        beepStreamTrack track;
        track.name.Assign(path.c_str());
        track.volume = volume;
        return track;
    }

    // A sound made and loaded from the file.
    std::unique_ptr<beepSound> LoadedSound(const std::string& path, int loop, int flags)
    {
        const beepStreamTrack track = Track(path);
        // The caller owns the sound. The checks are EXPECTs because ASSERT cannot be used in a
        // function that returns a value.
        std::unique_ptr<beepSound> sound(system_->CreateSound(&track, loop, flags));
        EXPECT_NE(sound, nullptr);
        if (sound) {
            EXPECT_EQ(sound->Load(), 0) << path;
        }
        return sound;
    }

    static Output Render(int frames)
    {
        Output out;
        out.samples.assign(size_t(frames) * 2, 0);
        plat::RenderNullAudio(out.samples.data(), frames);
        return out;
    }

    std::filesystem::path root_;
    beepObjectMiles* system_ = nullptr;
};

} // namespace sound_test
