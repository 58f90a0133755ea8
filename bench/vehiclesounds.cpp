// The cars' sound sets: one update of a car's set, and of 104 cars' sets in a frame, with
// every channel loaded, on the null audio back end; and how long making and loading the
// sets of 104 cars of one model takes, which is part of a session's load. Prints
// microseconds per frame and milliseconds for the load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "BenchSupport.h"
#include "Framework/Vfs.h"
#include "Platform/Audio/Audio.h"
#include "assetwriter/WavWriter.h"

namespace {

using namespace tarn;

constexpr int kCars = 104;

// Half a second of a mono 16-bit tone at 22050 Hz.
void WriteTone(const std::filesystem::path& path)
{
    std::vector<int16_t> samples(11025);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<int>(i % 100) * 300 - 15000);
    std::ofstream(path, std::ios::binary) << assetwriter::WavFile(samples, 22050);
}

// "default.aud" with a sample of its own on every channel, both views, and five bands of
// engine speed for each engine group.
void WriteContent(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root / "GameData/Teams");
    std::filesystem::create_directories(root / "GameData/Sounds/Cars");
    std::ofstream aud(root / "GameData/Teams/default.aud");
    static const char* const kEngineKeys[3] = {"COAST", "POWER", "FREE"};
    for (const char* view : {"INSIDE", "OUTSIDE"}) {
        for (int g = 0; g < 3; ++g)
            for (int b = 1; b <= 5; ++b)
                aud << "VS_" << view << "_" << kEngineKeys[g] << "_ENGINE_" << b << "=CARS\\e" << g << b << ".wav\n";
        static const char* const kOthers[] = {
            "COAST_TRANNY_1", "COAST_TRANNY_2", "POWER_TRANNY_1", "POWER_TRANNY_2", "WIND_NOISE", "BRAKES_LOW",
            "BRAKES_HIGH", "RAIN_NOISE", "ROADNOISE_DRY", "ROADNOISE_WET", "ROADNOISE_GRASS", "ROADNOISE_DIRT",
            "ROADNOISE_GRAVEL", "ROADNOISE_RUMBLESTRIP", "SHIFT_UP_1", "SHIFT_UP_2", "SHIFT_UP_3", "SHIFT_DOWN_1",
            "SHIFT_DOWN_2", "SHIFT_DOWN_3", "BACKFIRE_1", "BACKFIRE_2", "BACKFIRE_3", "SPLUTTER", "TIRE_SCRUB",
            "SKID_DRY", "SKID_WET", "SKID_GRASS", "SKID_DIRT", "SKID_GRAVEL", "SCRAPING", "HIT_WALL_1",
            "HIT_WALL_2", "HIT_WALL_3", "HIT_WALL_4", "HIT_WALL_5", "HIT_OTHERCAR_1", "HIT_OTHERCAR_2",
            "HIT_OTHERCAR_3", "HIT_OTHERCAR_4", "HIT_OTHERCAR_5", "HIT_CONE", "ENGINE_STARTER", "ENGINE_STARTING",
            "SPEED_LIMITER_TOGGLE", "LAUNCH_CONTROL_TOGGLE", "ON_FIRE", "HORN", "TRACTION_CONTROL", "DUSTCLOUD",
            "SPRAYCLOUD", "STONECHIP_BODY", "STONECHIP_WINDOW", "STONECHIP_WINDOWCRACK", "REVLIMIT_MAX_1",
            "REVLIMIT_MAX_2", "REVLIMIT_MAX_3", "SPEEDLIMIT_MAX"};
        int n = 0;
        for (const char* key : kOthers)
            aud << "VS_" << view << "_" << key << "=CARS\\o" << n++ << ".wav\n";
    }
    for (int b = 0; b < 5; ++b)
        aud << "EngineRPM=" << b << "\n{\nMinimumRPM=" << b * 2000 << "\nMaximumRPM=" << b * 2000 + 3000
            << "\nNaturalRPM=" << b * 2000 + 1500 << "\n}\n";
    for (int g = 0; g < 3; ++g)
        for (int b = 1; b <= 5; ++b)
            WriteTone(root / ("GameData/Sounds/Cars/e" + std::to_string(g) + std::to_string(b) + ".wav"));
    for (int n = 0; n < 58; ++n)
        WriteTone(root / ("GameData/Sounds/Cars/o" + std::to_string(n) + ".wav"));
}

// What a car asks of its set in a busy frame: its engine, the transmission, brakes, the
// road, a skid and dust.
void Drive(VehicleSoundSet& set, int frame, int car)
{
    set.poseEngineSpeed = (3000.0f + 37.0f * float((frame * 7 + car * 13) % 100)) * kRpmToRadians;
    set.poseThrottle = float((frame + car) % 10) / 10.0f;
    set.poseVelocity[2] = 40.0f;
    set.transmissionSpeed = set.poseEngineSpeed;
    set.transmissionTorque = (car % 2) ? 200.0f : -200.0f;
    set.dustAmount = 0.5f;
    set.PlayBrakes(50.0f, 0.3f);
    set.PlaySample(23, 1, 0.8f, 1.0f);
    set.PlaySample(40, 1, 0.5f, 1.1f);
}

} // namespace

int main()
{
    const std::filesystem::path root = bench::ScratchFolder("vehiclesounds");
    WriteContent(root);
    setenv("VORANTE_CONTENT_DIR", root.c_str(), 1);
    setenv("VORANTE_USER_DIR", (root / "user").c_str(), 1);
    SetPlatformFileSystemActive(1);
    plat::SelectAudioBackend(plat::AudioBackend::Null);
    gPlayerFile[pf::MaximumEffects].Set(64);
    Sound::Enter();
    if (!Sound::GetSystem()) {
        std::fprintf(stderr, "no audio output\n");
        return 1;
    }

    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    // The first car reads the default file; the load is timed over the sets of a session.
    gDynMan.GetSlot(0).GetVehicle().GetSounds().Create();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetVehicle().GetSounds().Create();
    const double loadMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetVehicle().GetSounds().SetEngineSpeedRange(9000.0f * kRpmToRadians,
                                                                         900.0f * kRpmToRadians);

    int frame = 0;
    VehicleSoundSet& one = gDynMan.GetSlot(0).GetVehicle().GetSounds();
    const double oneNs = bench::NanosecondsPer(20000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            Drive(one, ++frame, 0);
            one.Update();
        }
    });
    const double fieldNs = bench::NanosecondsPer(500, [&](long n) {
        for (long i = 0; i < n; ++i) {
            ++frame;
            for (int c = 0; c < kCars; ++c) {
                VehicleSoundSet& set = gDynMan.GetSlot(c).GetVehicle().GetSounds();
                Drive(set, frame, c);
                set.Update();
            }
        }
    });
    std::printf("vehicle sound set update, one car:   %.2f us\n", oneNs / 1000.0);
    std::printf("vehicle sound set update, %d cars: %.2f us per frame\n", kCars, fieldNs / 1000.0);
    std::printf("create and load the sets of %d cars of one model: %.1f ms\n", kCars, loadMs);

    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetVehicle().GetSounds().Reset();
    Sound::Exit();
    std::filesystem::remove_all(root);
    return 0;
}
