// Cost of the sound system's per-frame update with every channel busy: 64 looped 3D
// sounds (a full field's engines), each moving, on the null audio back end, so that the
// figure is the sound layer's own work (3D parameters, Doppler, levels and rates handed
// to the mixer) without a device. Prints microseconds per update.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Sound/beepMiles.h"
#include "BenchSupport.h"
#include "Platform/Audio/Audio.h"

namespace {

constexpr int kChannels = 64;
constexpr long kUpdates = 20000;

void Put(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xFF));
}

// One second of a mono 16-bit tone at 22050 Hz.
std::string WriteTone(const std::string& folder)
{
    const std::string path = folder + "/engine.wav";
    constexpr uint32_t kFrames = 22050;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    Put(out, 36 + kFrames * 2, 4);
    out.write("WAVEfmt ", 8);
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, 22050, 4);
    Put(out, 44100, 4);
    Put(out, 2, 2);
    Put(out, 16, 2);
    out.write("data", 4);
    Put(out, kFrames * 2, 4);
    for (uint32_t i = 0; i < kFrames; ++i)
        Put(out, uint16_t(int16_t((i % 100) * 300 - 15000)), 2);
    return path;
}

} // namespace

int main()
{
    using namespace beepSoundSystem;
    const std::string folder = bench::ScratchFolder("soundupdate");
    const std::string tone = WriteTone(folder);

    plat::SelectAudioBackend(plat::AudioBackend::Null);
    beepObjectMiles* system = beepObjectMiles::Instance();
    if (system->Init(nullptr) != 0) {
        std::fprintf(stderr, "no audio output\n");
        return 1;
    }
    system->SetChannelCount(kChannels);
    if (system->GetChannelCount() != kChannels) {
        std::fprintf(stderr, "only %d channels\n", system->GetChannelCount());
        return 1;
    }
    const Vec3 listener(0.0f, 0.0f, 0.0f);
    const Vec3 orientation(0.0f, 0.3f, 0.0f);
    const Vec3 listenerVelocity(0.0f, 0.0f, 20.0f);
    system->SetListener(&listener, &orientation, &listenerVelocity);

    beepStreamTrack track;
    track.name.Assign(tone.c_str());
    std::vector<std::unique_ptr<beepSound>> sounds;
    for (int i = 0; i < kChannels; ++i) {
        sounds.emplace_back(system->CreateSound(&track, 1, i % 3 == 0 ? kSoundRandomStart : 0));
        sounds.back()->Load();
        const Vec3 at(float(i % 8) * 12.0f - 40.0f, 0.5f, float(i / 8) * 15.0f - 50.0f);
        const Vec3 velocity(0.0f, 0.0f, 30.0f + float(i));
        if (sounds.back()->Play(i % 4, &at, &velocity, 0.8f, 1.0f, 1) != 0) {
            std::fprintf(stderr, "sound %d got no channel\n", i);
            return 1;
        }
    }

    const double ns = bench::NanosecondsPer(kUpdates, [&](long n) {
        for (long i = 0; i < n; ++i)
            system->Update();
    });
    std::printf("beepObjectMiles::Update, %d occupied channels: %.2f us\n", kChannels, ns / 1000.0);

    sounds.clear();
    beepObjectMiles::ResetInstance();
    plat::ResetAudioSystem();
    std::filesystem::remove_all(folder);
    return 0;
}
