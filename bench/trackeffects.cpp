// Figures of the track effects' per-frame motion: the reactions of the default content's
// effects file at particle detail 4, every pool full, rain at 1, with 20 and then 104
// cars packed around the particles (the nearby list the frame builds from the cars). It
// prints the microseconds of one frame of every reaction's motion (median and worst of
// 1,000 frames) and their share of a 60 Hz frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "App/Source/Presentation/effectrandom.h"
#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;

// This is also the number of samples in each run, so the median is read from index 500 of the
// sorted times.
constexpr int kFrames = 1000;
constexpr float kStep = 1.0f / 60.0f;

// Every pool full of particles of its kind, spread over a 60 m square.
void Fill()
{
    for (auto& r : SpecialFX::reactions) {
        // Skipping reactions without a pool matches the particle count in main, which adds only
        // those that have one.
        if (!r->HasPool())
            continue;
        for (int i = 0; i < r->particleCount; ++i) {
            const Vec3 at(60.0f * EffectRandom().NextUniform(), 0.5f, 60.0f * EffectRandom().NextUniform());
            // The spray and shard kinds have emitters with argument lists of their own. Any other
            // kind, including one added later, goes through the general Emit.
            switch (r->kind) {
            case kReactionSpray:
            case kReactionSpray2: r->EmitSpray(0.0f, at, Vec3(20.0f, 0.0f, 0.0f), 1.0f, nullptr, 0); break;
            case kReactionShards1:
            case kReactionShards2: r->EmitShards(0.0f, at, Vec3(1.0f, 0.0f, 0.0f), 1.0f, 1, 0x808080u); break;
            default: r->Emit(0.0f, at, Vec3(1.0f, 0.0f, 0.0f), 1.0f, nullptr, true, kOwnerEveryCar); break;
            }
            if (FxParticle* p = r->Particle(i)) {
                // The particles must outlast the run, or the load would shrink as it went: 1,000
                // frames at 1/60 s are about 16.7 s of effect time.
                p->death = Reaction::kNever;
                // Raises a faint particle to 100 and leaves a higher alpha as it is.
                p->alpha = std::max(p->alpha, 100.0f);
            }
        }
    }
}

// Builds the nearby list from nothing, so a second call replaces the first call's cars. The count
// has to fit the nearby array.
void PackCars(int count)
{
    SpecialFX::nearbyCount = 0;
    for (int i = 0; i < count; ++i) {
        FxVehicle& car = SpecialFX::nearby[SpecialFX::nearbyCount++];
        car.slot = i;
        car.orientation = Matrix33(1, 0, 0, 0, 1, 0, 0, 0, 1);
        // Rows of ten cars, 6 m apart in x and 5 m in z. Car 23 stands at x = 3 * 6 = 18 and z = 2
        // * 5 = 10; with 104 cars the grid reaches x = 54 and z = 50.
        car.position = Vec3(static_cast<float>(i % 10) * 6.0f, 0.0f, static_cast<float>(i / 10) * 5.0f);
        car.boxMin = Vec3(-0.9f, 0.0f, -2.2f);
        car.boxMax = Vec3(0.9f, 1.3f, 2.2f);
        // Half the box height of 1.3 m. With the identity orientation the offset needs no turning.
        car.centre = car.position + Vec3(0.0f, 0.65f, 0.0f);
        car.key = car.centre.x + car.centre.z;
    }
    // Puts the entries in ascending key order, so an entry's index no longer equals its slot: car
    // 10 (z = 5) has key 5.65 and comes before car 1 (x = 6) with 6.65.
    std::sort(SpecialFX::nearby, SpecialFX::nearby + count,
              [](const FxVehicle& a, const FxVehicle& b) { return a.key < b.key; });
}

// Fill runs once for both calls, so the second run starts with the particles where the first left
// them, while the effect clock starts again at 1 s.
void Measure(int cars)
{
    PackCars(cars);
    std::vector<double> micros;
    micros.reserve(kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        // Worked out from the frame number instead of summed, so rounding does not build up. The
        // clock is set before the timer starts.
        EffectClock::now = 1.0f + static_cast<float>(frame) * kStep;
        EffectClock::step = kStep;
        const auto start = std::chrono::steady_clock::now();
        // Rain is emitted inside the timed span, so its cost is part of the frame. Without a rain
        // reaction the pointer is null and the step is left out.
        if (SpecialFX::rain)
            SpecialFX::rain->EmitRain(Vec3(30.0f, 0.0f, 30.0f), 1.0f);
        float amount = 0.0f;
        for (auto& r : SpecialFX::reactions)
            amount += r->Update();
        const auto stop = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
        (void)amount;
    }
    std::sort(micros.begin(), micros.end());
    // For an even number of samples this is the upper of the two middle values.
    const double median = micros[micros.size() / 2];
    const double worst = micros.back();
    std::printf("%3d cars: median %8.1f us, worst %8.1f us per frame; %5.2f %% of a 60 Hz frame (median)\n", cars,
                median, worst, median / (1e6 / 60.0) * 100.0);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string content = argc > 1 ? argv[1] : CONTENT_DIR;
    const std::string tec = content + "/GameData/Locations/Varlo/specialfx.tec";
    if (!testing_support::RecordingDevice::StartEngine()) {
        std::printf("no engine\n");
        return 1;
    }
    cubeScene* scene = nullptr;
    cubeEngine::CreateScene(&scene, 0);
    gVidMan.SetTrackScene(scene);
    // Set before the effects file is read and the particle systems are made, so that both happen
    // at detail 4.
    gPlayerFile[pf::ParticleDetail].Set(4);
    // A fixed seed makes the random sequence start the same way in each run, which keeps figures
    // comparable.
    EffectRandom().InitFromSeed(5);
    if (!SpecialFX::ReadTecFile(tec.c_str())) {
        std::printf("cannot read %s\n", tec.c_str());
        return 1;
    }
    const std::string folder = content + "/GameData/Locations/Varlo/Effects/";
    cubeEngine::AddSearchPath(folder.c_str(), 0);
    SpecialFX::CreateParticleSystems();
    SpecialFX::PointSpecialKinds();
    int particles = 0;
    for (auto& r : SpecialFX::reactions)
        particles += r->HasPool() ? r->particleCount : 0;
    std::printf("%zu reactions, %d particles in their pools\n", SpecialFX::reactions.size(), particles);
    Fill();
    Measure(20);
    Measure(104);
    // The effects go first, then the video manager's pointer to the scene, and the engine last.
    SpecialFX::Reset();
    gVidMan.SetTrackScene(nullptr);
    cubeEngine::Reset();
    return 0;
}
