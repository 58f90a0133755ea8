// Loading a slot's car into the track scene: the car's own names for its textures and
// materials, a custom team's texture replacement, a ghost's private copies, the terrain
// materials of a merged load and the shadow options.
#include <cstring>
#include <string>

#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeTexture.h"
#include "Engine/SceneTestSupport.h"
#include "support/ProgramState.h"
#include "support/ShownMessages.h"

using namespace tarn;

namespace {

// Builds a small content folder, starts the engine on a recording device and loads a track scene,
// then loads cars into slots and inspects the materials, textures and shadow objects that result.
// Both vehicle entries use the same template and mesh, so differences between cars come from the
// entry, the skin tables or the load options. The engine's name settings, the skin tables and the
// track scene's flags are shared by the loads, so tests check that a load leaves them as they
// were, or reset them between cases. Cases in a loop count the slot up, which keeps earlier cars
// loaded beside later ones.
constexpr const char* kCarTemplate = "INSTANCE=(SLOT<ID>)\n{\nMOVEABLE=(TRUE)\n"
                                     "MESHFILE=(body.ymk) SHADOWCASTER=(TRUE,TEXTURE,64,64,shadow.dds,NULL)\n}\n";

class CarGraphicsLoadTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        // Makes the bare file names in the template and the mesh resolvable. The skins folder lies
        // below this path but is not a search path itself, so mine.dds is found only through a
        // skin record that names its folder.
        cubeEngine::AddSearchPath(root_.string().c_str(), 0);
        // The contents are a placeholder word, since the tests compare names and pointers, not
        // pixels. ALPHA has a prefixed paint.dds and BETA has none, which gives one car its own
        // texture and the other the shared one.
        for (const char* texture : {"paint.dds", "ALPHA_paint.dds", "rock.dds", "shadow.dds", "skins/mine.dds"})
            testing_support::WriteWholeFile(root_ / texture, "image");
        assetwriter::YmkMesh body = scene_testing::PointsMesh("BODY", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}});
        // The single material of the car. PaintName builds the expected names from PAINT, and the
        // skin records name PAINT.DDS as the texture to replace, so these strings have to change
        // together.
        body.materials = {assetwriter::SimpleMaterial("PAINT", "paint.dds")};
        testing_support::WriteWholeFile(root_ / "body.ymk", assetwriter::YmkBytes(body));
        testing_support::WriteWholeFile(root_ / "car.gen", kCarTemplate);
        testing_support::WriteWholeFile(root_ / "track.scn", "INSTANCE=(WALL)\n{\nMESHFILE=(rock.ymk)\n}\n");
        testing_support::WriteWholeFile(
            root_ / "rock.ymk", assetwriter::YmkBytes(scene_testing::PointsMesh("ROCK", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}})));
        cubeScene* track = nullptr;
        ASSERT_EQ(cubeEngine::LoadScene(&track, (root_ / "track.scn").string().c_str(), 0x200), 0);
        gVidMan.SetTrackScene(track);
        // Keeps the flags of the freshly loaded track so that the shadow test can put them back
        // before each of its cases.
        trackFlags_ = track->flags;

        WriteContentFile("GameData/Teams/Alpha/Alpha.car", "Number=1\nDescription=Alpha car\n");
        WriteContentFile("GameData/Teams/Beta/Beta.car", "Number=2\nDescription=Beta car\n");
        // The loop below and the tests rely on the order of the list: index 0 is Alpha, index 1 is
        // Beta.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
        const char* teams[] = {"ALPHA", "BETA"};
        for (int i = 0; i < 2; ++i) {
            VehicleInfo* entry = RaceSetup::GetVehicleAt(i);
            std::snprintf(entry->team, sizeof entry->team, "%s", teams[i]);
            entry->graphicsFile = (root_ / "car.gen").string();
        }
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
    }

    void TearDown() override
    {
        // Goes through all slots because gDynMan outlives a test and the tests load cars into
        // different slots. The cars are released before the base class tears down.
        for (int i = 0; i < Slot::kSlotCount; ++i)
            gDynMan.GetSlot(i).GetVehicle().GetGraphics().Release();
        // The models and records are static, so without this a skin set up by one test would still
        // apply in the next.
        CustomSkinManager::Reset();
        ProgramTest::TearDown();
    }

    // Loads the car of vehicle entry `vehicle` for slot `id`.
    VehGraphics& LoadCar(int id, int vehicle, bool mergeMaterials = false, bool ghost = false)
    {
        Slot& slot = gDynMan.GetSlot(id);
        // The vehicle and its controller have to be set before Init, which does the loading with
        // the entry as it is at that moment. Tests therefore edit the entry first and call LoadCar
        // afterwards.
        slot.SetVehicleByIndex(vehicle);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.Init(mergeMaterials, false, ghost);
        return slot.GetVehicle().GetGraphics();
    }

    // Looks at the first group of the first geometry, which is enough for a mesh with one
    // material. A car without a root or geometry gives null, which TextureOf accepts.
    static cubeMaterial* PaintOf(const VehGraphics& graphics)
    {
        if (!graphics.root || !graphics.root->geometries.GetAt(0))
            return nullptr;
        return graphics.root->geometries.GetAt(0)->groups[0].material;
    }
    // Gives a marker text instead of failing on a null material, stage or texture, so a comparison
    // reports what was missing. Texture names come back in capitals, which is why the tests expect
    // PAINT.DDS for paint.dds.
    static std::string TextureOf(cubeMaterial* material)
    {
        const cubeMaterialStage* stage = material ? material->GetStage(0) : nullptr;
        return stage && stage->texture ? stage->texture->GetName() : "<none>";
    }

    // A load may set a file name prefix, a material name suffix, a texture hook and the
    // substituting mark, all of them global. Any one left behind would carry over into whatever is
    // loaded next.
    static void ExpectNamesCleared()
    {
        EXPECT_EQ(GetFileLocator().GetNamePrefix(), "");
        EXPECT_STREQ(cubeMaterialLib::Get().GetNameSuffix(), "");
        EXPECT_EQ(cubeEngine::GetTextureNameHook(), nullptr);
        EXPECT_FALSE(CustomSkinManager::substituting);
    }

    // The name a car's material "PAINT" gets: the car's name and its display name's
    // checksum.
    static std::string PaintName(int vehicle)
    {
        // Reads the entry at the time of the call, so a test that changes the description gets the
        // new name. Entry 0 gives PAINT_ALPHA_ followed by the checksum of "Alpha car".
        const VehicleInfo* entry = RaceSetup::GetVehicleAt(vehicle);
        return std::string("PAINT_") + entry->team + "_" + ChecksumText(entry->description, std::strlen(entry->description));
    }

    uint32_t trackFlags_ = 0;
};

TEST_F(CarGraphicsLoadTest, EachCarNamesItsTexturesAndMaterialsApartFromTheOthers)
{
    const VehGraphics& alpha = LoadCar(3, 0);
    ExpectNamesCleared();
    const VehGraphics& beta = LoadCar(4, 1);
    ExpectNamesCleared();
    cubeMaterial* alphaPaint = PaintOf(alpha);
    cubeMaterial* betaPaint = PaintOf(beta);
    ASSERT_NE(alphaPaint, nullptr);
    ASSERT_NE(betaPaint, nullptr);
    EXPECT_EQ(std::string(alphaPaint->GetName()), PaintName(0));
    EXPECT_EQ(std::string(betaPaint->GetName()), PaintName(1));
    // PaintName takes the team from the entry too, so this literal pins down that the team really
    // is part of the name.
    EXPECT_NE(PaintName(0).find("PAINT_ALPHA_"), std::string::npos);
    // The first car has a texture of its own; the second falls back to the shared one.
    EXPECT_EQ(TextureOf(alphaPaint), "ALPHA_PAINT.DDS");
    EXPECT_EQ(TextureOf(betaPaint), "PAINT.DDS");
    EXPECT_FALSE(alpha.isGhost);
    EXPECT_EQ(gVidMan.GetTrackScene()->flags & kScenePrivateCopies, 0u);
}

TEST_F(CarGraphicsLoadTest, ACustomTeamCarGetsItsOwnTexturesForItsLoadOnly)
{
    VehicleInfo* entry = RaceSetup::GetVehicleAt(1);
    std::snprintf(entry->model, sizeof entry->model, "%s", "GT1");
    std::snprintf(entry->driver[0], sizeof entry->driver[0], "%s", "Anna");
    CustomSkin model;
    model.model = "gt1";
    CustomSkinManager::models = {model};
    CustomSkin record;
    // The capitals differ from the entry's "Anna" on purpose: the first case must still find the
    // skin, so profile and driver are matched without regard to case.
    record.profile = "ANNA";
    record.model = "GT1";
    record.team = "Skins";
    record.vehicleFile = entry->filePath;
    // The last two fields are the folder, with its closing slash, and the name of the car's
    // texture that mine.dds takes the place of.
    record.textures = {{"body", "mine.dds", (root_ / "skins").string() + "/", "PAINT.DDS"}};
    CustomSkinManager::records = {record};

    // Only the entry's driver and the list of models change from case to case. The entry and the
    // record keep GT1, so the third case fails because GT1 is no longer among the models.
    const struct {
        const char* driver;
        const char* model;
        const char* texture;
    } cases[] = {
        {"Anna", "GT1", "MINE.DDS"},
        {"Bert", "GT1", "PAINT.DDS"}, // another driver of the model has no skin
        {"Anna", "GT2", "PAINT.DDS"}, // nor has a model without skins
    };
    int id = 0;
    for (const auto& c : cases) {
        std::snprintf(entry->driver[0], sizeof entry->driver[0], "%s", c.driver);
        // A car of its own, whose materials are not those of the cars before.
        std::snprintf(entry->description, sizeof entry->description, "Beta car %d", id);
        CustomSkinManager::models[0].model = c.model;
        const VehGraphics& car = LoadCar(id++, 1);
        EXPECT_EQ(TextureOf(PaintOf(car)), c.texture) << c.driver << " " << c.model;
        ExpectNamesCleared();
        // The texture of a later car that is not a custom one is its own again.
        EXPECT_EQ(TextureOf(PaintOf(LoadCar(id++, 0))), "ALPHA_PAINT.DDS");
    }
}

TEST_F(CarGraphicsLoadTest, TheReloadCommandReadsACustomCarsTexturesAgain)
{
    gPlayerFile[pf::MessageCenterDetail].Set(3);
    VehicleInfo* entry = RaceSetup::GetVehicleAt(1);
    std::snprintf(entry->model, sizeof entry->model, "%s", "GT1");
    std::snprintf(entry->driver[0], sizeof entry->driver[0], "%s", "Anna");
    CustomSkin model;
    model.model = "GT1";
    CustomSkinManager::models = {model};
    CustomSkin record;
    record.profile = "Anna";
    record.model = "GT1";
    record.vehicleFile = entry->filePath;
    const std::string folder = (root_ / "skins").string() + "/";
    // Two entries name the same file, in different case, and replace the same texture. They check
    // that a reload does not handle one texture twice.
    record.textures = {{"body", "mine.dds", folder, "PAINT.DDS"}, {"wing", "MINE.dds", folder, "PAINT.DDS"}};
    CustomSkinManager::records = {record};
    LoadCar(3, 1);
    Slot& slot = gDynMan.GetSlot(3);

    cubeMaterial* paint = PaintOf(slot.GetVehicle().GetGraphics());
    ASSERT_NE(paint, nullptr);
    // Kept as an address to compare with after the reload, not to be read through then.
    const cubeTexture* before = paint->GetStage(0)->texture;
    // Empties the message list so that the count below covers the reload alone.
    MessageCenter::Clear();
    CustomSkinManager::ReloadSkin(&slot);
    // The one material with that texture is reloaded once, by the first entry naming it.
    ASSERT_EQ(testing_support::ShownMessageCount(), 1);
    EXPECT_EQ(testing_support::NewestMessageText(), "Reloaded texture: mine.dds");
    EXPECT_EQ(testing_support::NewestMessage()->type, 3);
    // A different texture object under the same name shows that the file was read again and the
    // material now uses the result.
    EXPECT_NE(paint->GetStage(0)->texture, before);
    EXPECT_EQ(TextureOf(paint), "MINE.DDS");
    for (const SkinTexture& texture : CustomSkinManager::records[0].textures)
        EXPECT_FALSE(texture.reloaded);

    // With the file gone the reload has to fail, which also shows that it goes back to the disk.
    // The message names mine.dds, the spelling of the first entry.
    std::filesystem::remove(root_ / "skins" / "mine.dds");
    CustomSkinManager::ReloadSkin(&slot);
    EXPECT_EQ(testing_support::NewestMessageText(), "Failed to reload texture: mine.dds");
}

TEST_F(CarGraphicsLoadTest, AGhostGetsPrivateMaterialsAndAMergedLoadItsTerrainMaterials)
{
    TerrainMaterial paint;
    // Matches by the start of the name, so PAINT also covers PAINT_ALPHA_ and its checksum.
    paint.namePrefixes = "PAINT";
    SpecialFX::materials = {paint};

    // The order matters because the cases load the same car and share its material. The merged
    // load comes last: it gives the shared material its terrain material, and a ghost loaded after
    // it would take that over.
    const struct {
        bool merge;
        bool ghost;
    } cases[] = {{false, false}, {false, true}, {true, false}}; // a ghost's copy takes what the shared one has
    int id = 0;
    for (const auto& c : cases) {
        const VehGraphics& car = LoadCar(id++, 0, c.merge, c.ghost);
        cubeMaterial* material = PaintOf(car);
        ASSERT_NE(material, nullptr);
        const std::string base = PaintName(0);
        const std::string name = material->GetName();
        // A ghost's copy is named after the shared material, with a number of its own.
        if (c.ghost) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(name.rfind(base + "_", 0), 0u) << name;
        } else {
            EXPECT_EQ(name, base);
        }
        EXPECT_EQ(car.isGhost, c.ghost);
        // The flag sits on the scene that all cars share, so even a ghost's load must not leave it
        // set.
        EXPECT_EQ(gVidMan.GetTrackScene()->flags & kScenePrivateCopies, 0u);
        EXPECT_EQ(material->terrainMaterial, c.merge ? SpecialFX::GetMaterial(0) : nullptr) << c.merge;
    }
}

TEST_F(CarGraphicsLoadTest, TheShadowOptionAndTheWeatherDecideTheCarsShadow)
{
    // Option 0 creates no shadow object, option 1 creates one that is switched off, and 2 to 4
    // leave it on in dry weather. With option 2, weather 3 switches it off even without rain,
    // while weather 2 does so at rain 0.6 but not at 0.5.
    const struct {
        int shadows;
        int weather;
        float rain;
        bool cast;
        bool off;
    } cases[] = {
        {0, 0, 0.0f, false, false}, {1, 0, 0.0f, true, true},  {2, 0, 0.0f, true, false},
        {3, 0, 0.0f, true, false},  {4, 0, 0.0f, true, false}, {2, 3, 0.0f, true, true},
        {2, 2, 0.6f, true, true},   {2, 2, 0.5f, true, false},
    };
    cubeScene* track = gVidMan.GetTrackScene();
    int id = 0;
    for (const auto& c : cases) {
        // Starts each case from the track's state after SetUp, so that nothing an earlier option
        // or load changed there can decide this one.
        track->flags = trackFlags_;
        track->SetMarkedShadowsOff(false);
        gPlayerFile[pf::Shadows].Set(c.shadows);
        gPlayerFile.OfCurrentMode(pf::Weather).Set(static_cast<WeatherCond>(c.weather));
        gPlayerFile[pf::RainAmount].Set(c.rain);
        const VehGraphics& car = LoadCar(id++, 0);
        // Stops here if the car did not load, since the next line reads through root.
        ASSERT_NE(car.root, nullptr);
        const cubeShadowObject* shadow = car.root->geometries.GetAt(0)->shadowObject;
        EXPECT_EQ(shadow != nullptr, c.cast) << c.shadows << " " << c.weather << " " << c.rain;
        // The switched-off flag can be read only where an object exists, so the last column means
        // nothing for option 0.
        if (shadow) {
            EXPECT_EQ((shadow->flags & cubeShadowObject::kSwitchedOff) != 0, c.off)
                << c.shadows << " " << c.weather << " " << c.rain;
        }
    }
}

} // namespace
