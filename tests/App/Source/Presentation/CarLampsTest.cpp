// The car's lamps: lamp materials on body parts made here, switched by the car's wanted
// lamp states each frame.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"

using namespace tarn;

namespace {

// An instance with one mesh whose groups use the given materials, each animated over
// frames texture frames.
class LampPiece {
public:
    // The instance keeps the address of the member geometry, so a piece must stay where it was
    // built; the fixture therefore holds pieces through unique_ptr. The groups hold raw pointers
    // to materials that the materials vector owns.
    LampPiece(cubeScene& scene, const std::vector<std::string>& names, int frames = 2)
    {
        instance = new cubeInstance(&scene);
        geometry_.groupCount = static_cast<int32_t>(names.size());
        geometry_.groups = std::make_unique<cubeVertexGroup[]>(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            auto material = std::make_unique<cubeMaterial>();
            material->name.Assign(names[i].c_str());
            material->AllocStages(1);
            cubeMaterialStage& stage = *material->GetStage(0);
            stage.frameCount = frames;
            for (int f = 0; f < frames; ++f)
                stage.frameList.push_back(f);
            geometry_.groups[i].material = material.get();
            materials.push_back(std::move(material));
        }
        instance->geometries.PushBack(&geometry_, false);
    }
    // Takes the geometry off the instance first, since the geometry is a member here and is
    // destroyed with this object.
    ~LampPiece()
    {
        instance->geometries.Remove(&geometry_, false);
        delete instance;
    }
    // The frame the group of material i shows.
    int Frame(size_t i) const { return geometry_.groups[i].animationFrame; }

    cubeInstance* instance = nullptr;
    std::vector<std::unique_ptr<cubeMaterial>> materials;

private:
    cubeGeometry geometry_;
};

const std::vector<std::string> kHeadOnly = {"BODY", "HEADLIGHT"};
const std::vector<std::string> kRearLamps = {"HEADLIGHT", "BRAKELIGHT", "RAINLIGHT", "REVERSELIGHT"};

class CarLampsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wetness is static and outlives a test, so each test starts dry, below the lowest
        // threshold of 0.3 that Restart may pick.
        Weather::onPathWetness = Weather::offPathWetness = 0.0f;
        for (int n = 0; n < VehGraphics::kPartLights; ++n) {
            // Parts 0, 1 and 4 get only a body and a head lamp. Part 5 gets the full rear set, so
            // tests can show which of its lamps do not respond.
            const bool rear = n == 2 || n == 3 || n == 5 || n == 6;
            pieces_.push_back(std::make_unique<LampPiece>(scene_, rear ? kRearLamps : kHeadOnly));
            PartRecord& part = car_.bodyParts[n];
            part.instance = pieces_.back()->instance;
            part.attached = part.initiallyRendered = true;
        }
        // Comes after the loop because Create finds its lamp materials through each part's
        // instance.
        CreateLights(car_, "SLOT007");
    }
    void TearDown() override
    {
        // Tests point these at their own locals, which are already destroyed when TearDown runs,
        // and the part instances belong to pieces_. The pointers are dropped so that car_ is not
        // destroyed while still holding them.
        car_.beamPair = car_.beamSingle = nullptr;
        car_.warningLight = car_.backfire = car_.pitLight = nullptr;
        for (PartRecord& part : car_.bodyParts)
            part.Clear();
    }
    static void CreateLights(VehGraphics& car, const char* slotName)
    {
        for (int n = 0; n < VehGraphics::kPartLights; ++n)
            car.partLights[n].Create(&car.bodyParts[n], n, slotName);
    }
    // Matches by substring because Create appends the slot name, so "BRAKELIGHT" finds
    // "BRAKELIGHT_SLOT007". The first match wins, and -1 means the part has no such material, as
    // opposed to frame 0, a dark lamp.
    int Lamp(int part, const char* word) const
    {
        const LampPiece& piece = *pieces_[part];
        for (size_t i = 0; i < piece.materials.size(); ++i)
            if (std::strstr(piece.materials[i]->GetName(), word))
                return piece.Frame(i);
        return -1;
    }

    cubeScene scene_;
    std::vector<std::unique_ptr<LampPiece>> pieces_;
    VehGraphics car_;
};

} // namespace

TEST_F(CarLampsTest, EachLampSwitchesItsOwnPartsMaterials)
{
    car_.headlightsOn = true;
    car_.reverseLampOn = 1;
    car_.UpdateLamps(1.0f);
    for (int part : {0, 1, 2, 3, 5, 6})
        EXPECT_EQ(Lamp(part, "HEADLIGHT"), 1) << part;
    EXPECT_EQ(Lamp(0, "BODY"), 0);
    // The head-lamp material of car part 4 is a reversing lamp.
    EXPECT_EQ(Lamp(4, "HEADLIGHT"), 1);
    EXPECT_EQ(Lamp(2, "REVERSELIGHT"), 1);
    EXPECT_EQ(Lamp(3, "REVERSELIGHT"), 1);
    EXPECT_EQ(Lamp(5, "REVERSELIGHT"), 0);
    car_.reverseLampOn = 0;
    car_.UpdateLamps(1.1f);
    EXPECT_EQ(Lamp(4, "HEADLIGHT"), 0);
    EXPECT_EQ(Lamp(2, "REVERSELIGHT"), 0);

    // A lamp on a part lying on the track stays dark.
    car_.bodyParts[6].attached = false;
    // Part 6 is still lit from the first update, so the lamps go off and on again to test lighting
    // rather than a leftover frame.
    car_.headlightsOn = false;
    car_.UpdateLamps(1.2f);
    car_.headlightsOn = true;
    car_.UpdateLamps(1.3f);
    EXPECT_EQ(Lamp(6, "HEADLIGHT"), 0);
}

TEST_F(CarLampsTest, ABrakeLampPressedForOneFrameStaysLitForThreeTenths)
{
    car_.brakeLampOn = 1;
    car_.UpdateLamps(10.0f);
    for (int part : {2, 3, 6})
        EXPECT_EQ(Lamp(part, "BRAKELIGHT"), 1) << part;
    car_.brakeLampOn = 0;
    // The hold runs from the last update with the brake on, at 10.0, to 10.3. The samples 10.29
    // and 10.31 lie on either side, clear of float rounding at the limit.
    for (float t : {10.1f, 10.2f, 10.29f}) {
        car_.UpdateLamps(t);
        EXPECT_EQ(Lamp(3, "BRAKELIGHT"), 1) << t;
    }
    car_.UpdateLamps(10.31f);
    EXPECT_EQ(Lamp(3, "BRAKELIGHT"), 0);
}

TEST_F(CarLampsTest, RainLampsLightAboveTheCarsOwnWetness)
{
    // Restart also works out backfireDuration from this speed, so a nonzero value is set first.
    gPlayerFile[pf::BackfireAnimSpeed].Set(1.0f);
    for (int i = 0; i < 50; ++i) {
        car_.Restart(false);
        ASSERT_GE(car_.rainLampThreshold, 0.3f);
        ASSERT_LT(car_.rainLampThreshold, 0.7f);
    }
    car_.rainLampThreshold = 0.5f;
    Weather::onPathWetness = 0.7f;
    // The path alone, at 0.7, is above the threshold of 0.5, so a dark lamp here shows that the
    // mean of both values decides.
    Weather::offPathWetness = 0.2f; // mean 0.45
    car_.UpdateLamps(1.0f);
    EXPECT_EQ(Lamp(2, "RAINLIGHT"), 0);
    Weather::offPathWetness = 0.4f; // mean 0.55
    car_.UpdateLamps(1.1f);
    EXPECT_EQ(Lamp(2, "RAINLIGHT"), 1);
    EXPECT_EQ(Lamp(3, "RAINLIGHT"), 1);
    EXPECT_EQ(Lamp(5, "RAINLIGHT"), 0);
}

TEST_F(CarLampsTest, TheSingleBeamSitsOnTheSideOfTheRemainingLamp)
{
    cubeLight pair, single;
    single.SetPosition(0.7f, 0.5f, -2.0f);
    car_.beamPair = &pair;
    car_.beamSingle = &single;
    car_.headlightsOn = true;
    // The rows run in order on the same two lights, so the third also checks that x returns to 0.7
    // after the second mirrored it to -0.7. With no lamp left both beams are off and x stays at
    // 0.7.
    const struct {
        bool a, b, pairOn, singleOn;
        float x;
    } cases[] = {{true, true, true, false, 0.7f},
                 {false, true, false, true, -0.7f},
                 {true, false, false, true, 0.7f},
                 {false, false, false, false, 0.7f}};
    for (const auto& c : cases) {
        car_.bodyParts[0].attached = c.a;
        car_.bodyParts[1].attached = c.b;
        car_.UpdateHeadlightBeams();
        EXPECT_EQ(pair.IsActive(), c.pairOn) << c.a << c.b;
        EXPECT_EQ(single.IsActive(), c.singleOn) << c.a << c.b;
        EXPECT_EQ(single.position[0], c.x) << c.a << c.b;
        EXPECT_EQ(single.position[2], -2.0f);
    }
}

TEST_F(CarLampsTest, TheWarningLampTheBackfireAndThePitLamp)
{
    LampPiece steady(scene_, {"WARNINGLIGHT"}, 2), cycling(scene_, {"WARNINGLIGHT"}, 5);
    gPlayerFile[pf::WarningLightAnimSpeed].Set(10.0f);
    car_.warningLampOn = 1;
    car_.warningLight = steady.instance;
    car_.warningLampFrames = 2;
    for (float t : {0.0f, 0.1f, 0.2f}) {
        car_.UpdateLamps(t);
        EXPECT_EQ(steady.Frame(0), 1) << t;
    }
    car_.warningLight = cycling.instance;
    car_.warningLampFrames = 5;
    car_.warningLampFrame = -1;
    std::vector<int> shown;
    // Speed 10 in steps of 0.1 s advances one frame per update. With five frames the lamp runs
    // from 1 to 4 and wraps to 1, skipping the dark frame 0.
    for (int i = 0; i < 5; ++i) {
        car_.UpdateLamps(0.1f * static_cast<float>(i));
        shown.push_back(cycling.Frame(0));
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 1}));

    LampPiece flame(scene_, {"BACKFIRE"}, 40);
    car_.backfire = flame.instance;
    // The flame below runs with the last pair, speed 16 and duration 2, so the order matters. The
    // speed rises 32-fold but the duration falls only 16-fold, so it is not simply inverse to the
    // speed.
    for (const auto& [speed, lasts] : {std::pair{0.5f, 32.0f}, std::pair{16.0f, 2.0f}}) {
        gPlayerFile[pf::BackfireAnimSpeed].Set(speed);
        car_.Restart(false);
        EXPECT_EQ(car_.backfireDuration, lasts);
    }
    car_.StartBackfire(100.0f);
    // At speed 16, 0.1 s is 1.6 frames in, and frame 2 shows. At 102.0 the duration of 2 is just
    // used up and the flame is back on frame 0.
    car_.UpdateLamps(100.1f);
    EXPECT_EQ(flame.Frame(0), 2);
    car_.UpdateLamps(102.0f);
    EXPECT_EQ(flame.Frame(0), 0);

    LampPiece pit(scene_, {"PITLIGHT"}, 2);
    car_.pitLight = pit.instance;
    car_.SetPitLamp(true);
    EXPECT_EQ(pit.Frame(0), 1);
    car_.SetPitLamp(false);
    EXPECT_EQ(pit.Frame(0), 0);
}

TEST_F(CarLampsTest, EveryLampMaterialTakesItsCarsSlotNameOnce)
{
    EXPECT_STREQ(pieces_[2]->materials[1]->GetName(), "BRAKELIGHT_SLOT007");
    EXPECT_STREQ(pieces_[0]->materials[0]->GetName(), "BODY");
    // SetUp has already named these materials, so a second Create must not add a second suffix.
    CreateLights(car_, "SLOT007");
    EXPECT_STREQ(pieces_[2]->materials[1]->GetName(), "BRAKELIGHT_SLOT007");
    // Car part 0 carries no brake lamp even when its mesh has one.
    LampPiece odd(scene_, {"BRAKELIGHT"});
    PartLight light;
    PartRecord part;
    part.instance = odd.instance;
    light.Create(&part, 0, "SLOT001");
    EXPECT_EQ(light.materials[PartLight::kBrake], nullptr);
    // A name that would not fit keeps its old one.
    LampPiece longName(scene_, {std::string(60, 'X') + "HEADLIGHT"});
    part.instance = longName.instance;
    light.Create(&part, 0, "SLOT001");
    // The name has 69 characters before any suffix. The lamp is still registered, so only the
    // renaming is skipped.
    EXPECT_EQ(light.materials[PartLight::kHead], longName.materials[0].get());
    EXPECT_EQ(std::string(longName.materials[0]->GetName()).find("SLOT"), std::string::npos);
}
