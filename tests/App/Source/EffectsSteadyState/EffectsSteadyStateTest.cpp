// Once the reactions' pools are made, the effects' frames allocate nothing: every wheel of a
// full field emits dust, tyre smoke, spray and marks, the engines smoke and burn, the
// exhausts puff and the rain falls, frame after frame, and the pools only recycle. The
// global operator new of this binary counts the allocations made while the count is on.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/SimpleCar.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* Allocate(std::size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace tarn;

namespace {

constexpr int kCars = 20;

// Every kind a surface or a car emits, on one road surface and in "[LOOSE]".
const char* const kEffects = "[FEEDBACK]\n"
                             "REACTION=SKID MAX=400 PARTICLE=PLANE,DEFORMABLE\n"
                             "REACTION=SOFTSKID MAX=400 PARTICLE=PLANE,DEFORMABLE\n"
                             "REACTION=WETSKID MAX=400 DURATION=2 PARTICLE=PLANE,DEFORMABLE\n"
                             "REACTION=TIRESMOKE MAX=300\n"
                             "REACTION=SPRAY MAX=300 DURATION=1\n"
                             "REACTION=DUST MAX=300 DURATION=1\n"
                             "REACTION=SPRAY2 MAX=300 DURATION=1 DISTBETWEENPARTICLES=0.5\n\n"
                             "[LOOSE]\n"
                             "REACTION=RAIN MAX=500\n"
                             "REACTION=WHITESMOKE MAX=200 DURATION=1\n"
                             "REACTION=BLACKSMOKE MAX=200 DURATION=1\n"
                             "REACTION=FLAMES MAX=200 DURATION=0.5\n"
                             "REACTION=EXHAUST MAX=200 DURATION=0.5\n";

class EffectsSteadyStateTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        const std::string folder = ContentDir() + "/GameData/Locations/Testring/";
        std::filesystem::create_directories(folder);
        gPlayerFile[pf::TrackFile].Set((folder + "Testring.TRK").c_str());
        gPlayerFile[pf::ParticleDetail].Set(4);
        gPlayerFile[pf::SwayingTrees].Set(1);
        cubeEngine::Reset();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        gVidMan.SetTrackScene(scene_);
        std::ofstream(folder + SpecialFX::kTecFileName, std::ios::binary) << kEffects;
        ASSERT_TRUE(SpecialFX::ReadTecFile((folder + SpecialFX::kTecFileName).c_str()));
        SpecialFX::CreateParticleSystems();
        SpecialFX::PointSpecialKinds();

        for (int s = 0; s < kCars; ++s) {
            Vehicle& car = gDynMan.GetSlot(s).GetVehicle();
            car.SetController(kControllerComputer, false);
            VehicleParams params;
            VehicleSetup setup;
            testing_support::MakeTestCar(folder, params, setup);
            car.SetupSimpleModel(params, setup);
            // Two rows of cars close together, sliding a little: every particle has cars
            // about it to push against.
            car.SetPose(Vec3(3.0f * static_cast<float>(s % 10), 0.5f, 6.0f * static_cast<float>(s / 10)), Vec3());
            car.LaunchAtVelocity(Vec3(8.0f, 0.0f, -30.0f));
            car.engineFx.whiteSmoke.amount = 0.5f;
            car.engineFx.blackSmoke.amount = 0.5f;
            car.engineFx.flames.amount = 0.5f;
            car.exhaustFx.intensity = 1.0f;
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(0);
        CamMan::cameraOverride = &camera_;
        camera_.velocity = Vec3(30.0f, 0.0f, 0.0f);
        savedRain_ = Weather::rain;
        Weather::rain = 1.0f;
        gVidMan.SetFrameTimeStep(1.0 / 60.0);
    }
    void TearDown() override
    {
        gCounting = false;
        Weather::rain = savedRain_;
        CamMan::cameraOverride = nullptr;
        for (int s = 0; s < kCars; ++s)
            gDynMan.GetSlot(s).GetVehicle().SetController(kControllerNone, false);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        SpecialFX::Reset();
        gVidMan.SetTrackScene(nullptr);
        cubeEngine::Reset();
        ProgramTest::TearDown();
    }

    // One frame at time t: every wheel of every car emits its amounts and lays its marks,
    // the engines and exhausts emit, then the effects move.
    void Frame(int frame)
    {
        const float t = static_cast<float>(frame) / 60.0f;
        gVidMan.ResetClock(t);
        gDynMan.SetTickPhase(frame % 400);
        const TerrainMaterial& road = SpecialFX::materials[0];
        const float up[3] = {0.0f, 1.0f, 0.0f};
        for (int s = 0; s < kCars; ++s) {
            Vehicle& car = gDynMan.GetSlot(s).GetVehicle();
            // The cars run round a circle of 40 m, so marks and puffs keep coming.
            const float angle = 0.02f * static_cast<float>(frame) + 0.3f * static_cast<float>(s);
            const Vec3 centre(40.0f * std::cos(angle), 0.0f, 40.0f * std::sin(angle));
            const Vec3 velocity(-24.0f * std::sin(angle), 0.0f, 24.0f * std::cos(angle));
            for (int w = 0; w < 4; ++w) {
                const Vec3 point = centre + Vec3(w & 1 ? 0.8f : -0.8f, 0.0f, w & 2 ? 1.3f : -1.3f);
                WheelFxState& fx = car.wheelFx[w];
                fx.tyreSmoke = 0.8f;
                fx.dust = 0.7f;
                fx.spray = 0.6f;
                road.EmitWheelEffects(fx, t, point, velocity, nullptr, s, w);
                SkidState& skid = car.GetSkidState(w);
                skid.skid = 0.6f;
                skid.softSkid = 0.4f;
                skid.wetSkid = 0.5f;
                const float edge[3] = {point.x, point.y, point.z};
                road.EmitSkidMarks(skid, edge, up);
            }
            SpecialFX::EmitEngineDamage(car.engineFx, t, centre, velocity, s);
            const Matrix33 level(1, 0, 0, 0, 1, 0, 0, 0, 1);
            SpecialFX::EmitExhaust(car.exhaustFx, t, centre, level, velocity, s);
        }
        camera_.position = Vec3(-40.0f * std::cos(0.02f * static_cast<float>(frame)), -2.0f, 0.0f);
        SpecialFX::Update();
    }

    cubeScene* scene_ = nullptr;
    kovCam::kovStaticCam camera_;
    float savedRain_ = 0.0f;
};

TEST_F(EffectsSteadyStateTest, TenThousandFramesOfAFullFieldAllocateNothing)
{
    // Until every pool has gone round once, the first frames may still settle.
    for (int frame = 0; frame < 600; ++frame)
        Frame(frame);
    for (const auto& r : SpecialFX::reactions)
        ASSERT_GT(r->activeCount, 0) << ReactionKindName(r->kind);

    gAllocations = 0;
    gCounting = true;
    for (int frame = 600; frame < 10600; ++frame)
        Frame(frame);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    // The pools stayed full of live particles all along.
    for (const auto& r : SpecialFX::reactions)
        EXPECT_GT(r->activeCount, 0) << ReactionKindName(r->kind);
}

} // namespace
