// The default content read through the program's own readers, checked against values
// computed from the description: the waypoints of the circuit and the field of cars.
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/World/dynman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehfilereader.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Platform/Audio/Audio.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The statements of one section of the description, each split into words and texts.
std::vector<std::vector<std::string>> Statements(const std::string& section)
{
    std::ifstream in(Env("VORANTE_CONTENT_DESCRIPTION"));
    std::vector<std::vector<std::string>> found;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            current = line.substr(1, line.find(']') - 1);
            continue;
        }
        if (current != section)
            continue;
        std::vector<std::string> words;
        std::istringstream s(line);
        std::string word;
        while (s >> word) {
            if (word[0] == '"' && (word.size() == 1 || word.back() != '"')) {
                std::string rest;
                std::getline(s, rest, '"');
                word += rest + '"';
            }
            if (word.front() == '"')
                word = word.substr(1, word.size() - 2);
            words.push_back(word);
        }
        found.push_back(words);
    }
    return found;
}

// The description's lap length: straights plus radius times angle of the arcs.
double DescribedLapLength()
{
    double length = 0.0;
    for (const auto& s : Statements("circuit")) {
        if (s[0] == "straight")
            length += std::stod(s[1]);
        else if (s[0] == "arc")
            length += std::stod(s[1]) * std::fabs(std::stod(s[2])) * kPi / 180.0;
    }
    return length;
}

double DescribedValue(const std::string& section, const std::string& key, size_t index = 1)
{
    for (const auto& s : Statements(section))
        if (s[0] == key)
            return std::stod(s.at(index));
    ADD_FAILURE() << "no " << key << " in [" << section << "]";
    return 0.0;
}

class DefaultContentTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    }

    void LoadWaypoints()
    {
        const std::string path = generated_ + "/GameData/Locations/Varlo/2031_Varlo.AIW";
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), true)) << path;
        AIDatabase::Load(in);
        in.Close();
    }

    void TearDown() override
    {
        if (!home_.empty())
            std::filesystem::current_path(home_);
        ProgramTest::TearDown();
    }

    // The definitions' own files are found relative to the working folder, as the game
    // runs in its data folder.
    void EnterContentFolder()
    {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(generated_);
    }

    // Starts the trace file and gives its path.
    std::string StartTrace()
    {
        const std::string folder = UserDir() + "/log";
        std::filesystem::create_directories(folder);
        Trace::SetLevelFromCommandLine("trace=2", folder);
        return folder + "/trace.txt";
    }

    std::string ReadTrace(const std::string& path)
    {
        Trace::Close();
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Read before the fixture points the variable at its own scratch folder.
    const std::string generated_ = Env("VORANTE_CONTENT_DIR");
    std::filesystem::path home_;
};

TEST_F(DefaultContentTest, TrackPathIsAClosedLoopOfTheDescribedLength)
{
    LoadWaypoints();
    const int count = AIDatabase::GetWaypointCount();
    ASSERT_GT(count, 0);
    int trackNodes = 0;
    for (int i = 0; i < count; ++i)
        trackNodes += AIDatabase::GetWaypoint(i)->pathId == 0 ? 1 : 0;

    // Walking the next links from the first waypoint comes back after exactly the loop.
    Waypoint* const first = AIDatabase::GetWaypoint(0);
    Waypoint* at = first;
    double summed = 0.0;
    float lastDistance = -1.0f;
    for (int step = 0; step < trackNodes; ++step) {
        ASSERT_NE(at, nullptr);
        ASSERT_EQ(at->pathId, 0);
        EXPECT_GT(at->lapDistance, lastDistance);
        EXPECT_LT(at->lapDistance, AIDatabase::GetLapLength());
        lastDistance = at->lapDistance;
        summed += (at->next->position - at->position).Length();
        at = at->next;
        if (step + 1 < trackNodes) {
            ASSERT_NE(at, first) << "the loop closes after " << step + 1 << " of " << trackNodes;
        }
    }
    EXPECT_EQ(at, first);
    EXPECT_FLOAT_EQ(first->lapDistance, 0.0f);

    const double lap = DescribedLapLength();
    EXPECT_NEAR(AIDatabase::GetLapLength(), lap, 0.005 * lap);
    EXPECT_NEAR(summed, AIDatabase::GetLapLength(), 0.005 * lap);
    EXPECT_FLOAT_EQ(AIDatabase::GetSector1Length(), static_cast<float>(DescribedValue("circuit", "sector1")));
    EXPECT_FLOAT_EQ(AIDatabase::GetSector2Length(), static_cast<float>(DescribedValue("circuit", "sector2")));
    EXPECT_LT(0.0f, AIDatabase::GetSector1Length());
    EXPECT_LT(AIDatabase::GetSector1Length(), AIDatabase::GetSector2Length());
    EXPECT_LT(AIDatabase::GetSector2Length(), AIDatabase::GetLapLength());
}

TEST_F(DefaultContentTest, GridPitsAndPitLaneBranches)
{
    LoadWaypoints();
    const int places = static_cast<int>(DescribedValue("circuit", "grid"));
    ASSERT_EQ(places, 20);
    for (int n = 0; n < places; ++n) {
        SCOPED_TRACE(n);
        Vec3 position, orientation;
        AIDatabase::GetGridSpot(n, position, orientation);
        EXPECT_TRUE(AIDatabase::HasSpot(position, orientation));
    }
    // Grid place 0 stands within 50 m before the finish line.
    Vec3 pole, poleOrientation;
    AIDatabase::GetGridSpot(0, pole, poleOrientation);
    const float lap = AIDatabase::GetLapLength();
    const float poleDistance = AIDatabase::GetLapDistanceAt(pole);
    EXPECT_GT(poleDistance, lap - 50.0f);

    const int boxes = static_cast<int>(DescribedValue("pits", "boxes"));
    for (int box = 0; box < boxes; ++box) {
        SCOPED_TRACE(box);
        ASSERT_TRUE(AIDatabase::HasPitSpot(box));
        Vec3 position, orientation;
        Waypoint* lane = nullptr;
        AIDatabase::GetPitSpot(box, position, orientation, &lane);
        ASSERT_NE(lane, nullptr);
        EXPECT_EQ(lane->pathId, 1);
        for (int place = 0; place < 3; ++place)
            EXPECT_TRUE(AIDatabase::HasGarageSpot(box, place));
    }

    AIDatabase::Restart();
    Waypoint* firstLane = nullptr;
    Waypoint* lastLane = nullptr;
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
        Waypoint* w = AIDatabase::GetWaypoint(i);
        if (w->pathId != 1)
            continue;
        if (!firstLane)
            firstLane = w;
        lastLane = w;
    }
    ASSERT_NE(firstLane, nullptr);
    ASSERT_NE(firstLane, lastLane);
    // The lane's ends lie on the road, inside the track waypoints' room.
    for (Waypoint* end : {firstLane, lastLane}) {
        Waypoint* road = AIDatabase::FindNearestWaypoint(end->position, 0);
        ASSERT_NE(road, nullptr);
        EXPECT_LT((road->position - end->position).Length(), road->leftWidth);
    }
    EXPECT_EQ(firstLane->previous->pathId, 0);
    EXPECT_EQ(firstLane->previous->branch, firstLane);
    EXPECT_EQ(lastLane->next->pathId, 0);
    // Both ends lie within a track waypoint's room, so each gets that waypoint as its branch.
    for (Waypoint* end : {firstLane, lastLane}) {
        ASSERT_NE(end->branch, nullptr);
        EXPECT_EQ(end->branch->pathId, 0);
    }
    EXPECT_TRUE(AIDatabase::HasPath(1));
}

// A car placed on any grid, pit or garage spot as a session places it (the spot's angles
// turned into its orientation) and driven a few metres straight ahead along its forward
// axis, the body's -z, gains lap distance, and that axis runs along the track beside it.
// The lap distance comes from the nearest waypoint, which near the pit lane's ends may be
// one of the lane's, so the gain is only roughly the distance driven; the alignment tells
// a mirrored turn on the curve where the grid's last places stand.
TEST_F(DefaultContentTest, EverySpotFacesTheLapDirection)
{
    LoadWaypoints();
    const float lap = AIDatabase::GetLapLength();
    ASSERT_GT(lap, 0.0f);
    Slot slot;
    Vehicle& car = slot.GetVehicle();
    constexpr float kAhead = 3.0f;

    struct Spot {
        std::string name;
        Vec3 position, angles;
    };
    std::vector<Spot> spots;
    const int places = static_cast<int>(DescribedValue("circuit", "grid"));
    for (int n = 0; n < places; ++n) {
        Spot s{"grid " + std::to_string(n), {}, {}};
        AIDatabase::GetGridSpot(n, s.position, s.angles);
        spots.push_back(s);
    }
    const int boxes = static_cast<int>(DescribedValue("pits", "boxes"));
    for (int box = 0; box < boxes; ++box) {
        ASSERT_TRUE(AIDatabase::HasPitSpot(box)) << box;
        Spot s{"pit " + std::to_string(box), {}, {}};
        AIDatabase::GetPitSpot(box, s.position, s.angles);
        spots.push_back(s);
        for (int place = 0; place < 3; ++place) {
            Spot g{"garage " + std::to_string(box) + "/" + std::to_string(place), {}, {}};
            AIDatabase::GetGarageSpot(box, place, g.position, g.angles);
            spots.push_back(g);
        }
    }

    bool onTheCurve = false;
    float firstBox = lap, lastBox = 0.0f;
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(AIDatabase::HasSpot(s.position, s.angles));
        car.PlaceAt(s.position, s.angles);
        const float from = car.GetLapDistance();
        const Matrix33& turn = car.GetOrientation();
        const Vec3 forward(-turn.m[0][2], -turn.m[1][2], -turn.m[2][2]);
        car.PlaceAt(s.position + forward * kAhead, s.angles);
        float gain = car.GetLapDistance() - from;
        // Across the finish line the distance starts again from 0.
        if (gain < -0.5f * lap)
            gain += lap;
        else if (gain > 0.5f * lap)
            gain -= lap;
        EXPECT_GT(gain, 0.3f * kAhead);
        EXPECT_LT(gain, 1.7f * kAhead);

        const Waypoint* beside = AIDatabase::FindNearestWaypoint(s.position, 0);
        ASSERT_NE(beside, nullptr);
        ASSERT_NE(beside->next, nullptr);
        Vec3 along = beside->next->position - beside->position;
        along.y = 0.0f;
        along.Normalize();
        EXPECT_GT(Vec3::Dot(forward, along), 0.99f);

        onTheCurve = onTheCurve || std::fabs(s.angles.y) > 0.2f;
        if (s.name.rfind("pit", 0) == 0) {
            firstBox = std::min(firstBox, from);
            lastBox = std::max(lastBox, from);
        }
    }
    EXPECT_TRUE(onTheCurve) << "no spot stands where the track turns";
    // The boxes lie on both sides of the finish line.
    EXPECT_LT(firstBox, 0.25f * lap);
    EXPECT_GT(lastBox, 0.75f * lap);
}

TEST_F(DefaultContentTest, FieldIsTheDescribedEntriesInNumberOrder)
{
    const auto entries = Statements("field");
    ASSERT_EQ(entries.size(), 20u);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 20);
    ASSERT_EQ(RaceSetup::GetVehicleCount(), 20);
    const int model = RaceSetup::GetVehicleAt(0)->modelId;
    EXPECT_GE(model, 0);
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        const VehicleInfo* v = RaceSetup::GetVehicleAt(n);
        ASSERT_NE(v, nullptr);
        const auto& e = entries[static_cast<size_t>(n)];
        EXPECT_STREQ(v->number, e[1].c_str());
        EXPECT_STREQ(v->team, e[2].c_str());
        EXPECT_STREQ(v->driver[0], e[3].c_str());
        EXPECT_EQ(v->bodyTint, (std::stoul(e[4]) << 16) | (std::stoul(e[5]) << 8) | std::stoul(e[6]));
        EXPECT_EQ(v->modelId, model);
    }
    // The first is the profile's default reserved vehicle.
    const std::string first = RaceSetup::GetVehicleAt(0)->filePath;
    EXPECT_NE(first.find("QRLS_2031_01.CAR"), std::string::npos) << first;
}

TEST_F(DefaultContentTest, TheGameFilterLetsTheWholeFieldThrough)
{
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 20);
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    ASSERT_TRUE(gGameDatabase.LoadFile((generated_ + "/GameData/Global.gdb").c_str(), nullptr));
    gPlayerFile[pf::VehicleFile].Set(RaceSetup::GetVehiclePath(0).c_str());
    // The one special class is ticked by a new profile; every other car is an opponent.
    EXPECT_EQ(RaceSetup::CountSpecialClasses(), 1);
    EXPECT_EQ(gPlayerFile.CountAIVehicles(), 19);
    RaceSetup::ChangeSpecialClass(0);
    EXPECT_EQ(CarClassManager::CountVehicles(), 20);
    EXPECT_STREQ(gPlayerFile[pf::VehicleFile].Get(), RaceSetup::GetVehiclePath(0).c_str());
}

TEST_F(DefaultContentTest, TyreBrandLoadsWithItsCompoundsAndCurves)
{
    const std::string trace = StartTrace();
    TireManager::Load();
    Trace::Close();
    ASSERT_EQ(TireManager::GetBrandCount(), 1);
    const TireBrand* brand = TireManager::GetBrand(0);
    ASSERT_NE(brand, nullptr);
    EXPECT_STREQ(brand->name, "QRLS_2031");
    const auto compounds = Statements("tyres");
    int described = 0;
    for (const auto& s : compounds)
        described += s[0] == "compound" ? 1 : 0;
    ASSERT_EQ(described, 2);
    ASSERT_EQ(brand->GetCompoundCount(), described);
    EXPECT_FALSE(brand->GetCompound(0)->wetWeather);
    EXPECT_TRUE(brand->GetCompound(1)->wetWeather);
    for (int c = 0; c < brand->GetCompoundCount(); ++c)
        for (const TireWheelParams& wheel : brand->GetCompound(c)->wheels)
            for (const char* name : {wheel.latCurve, wheel.brakingCurve, wheel.tractiveCurve}) {
                SCOPED_TRACE(name);
                const SlipCurve* curve = brand->FindCurve(name);
                ASSERT_NE(curve, nullptr);
                ASSERT_GT(curve->segmentCount, 0);
                EXPECT_NEAR(curve->Evaluate(0.1, 0.1), 1.0, 1e-9);
            }
    const std::string log = ReadTrace(trace);
    for (const char* message : {"miscount", "data points", "No tire brands", "No compounds", "slip curve"})
        EXPECT_EQ(log.find(message), std::string::npos) << message << " in\n" << log;
}

TEST_F(DefaultContentTest, FirstEntrysPhysicsLoadsWithItsEngineGearsDamageAndMultibodyModel)
{
    EnterContentFolder();
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 20);
    const std::string entry = RaceSetup::GetVehicleAt(0)->filePath;
    const std::string folder = entry.substr(0, entry.find_last_of("\\/") + 1);
    char physics[512] = {};
    ASSERT_EQ(RaceSetup::LocateVehicleFile(RaceSetup::GetVehicleAt(0)->GetHDVehicleFile(), folder.c_str(), physics,
                                           sizeof(physics)),
              0)
        << RaceSetup::GetVehicleAt(0)->GetHDVehicleFile() << " near " << folder;

    const std::string trace = StartTrace();
    TireManager::Load();
    VehicleFileReader::Reset();
    VehicleParams params;
    VehicleSetup setup;
    const int loaded = params.LoadFile(physics, setup, VehicleLoadKind::Full);
    Trace::Close();
    ASSERT_EQ(loaded, 0) << physics;
    const std::string log = ReadTrace(trace);
    for (const char* message : {"Bad engine idle range", "Bad engine launch range", "RPM-torque", "force applied when moving"})
        EXPECT_EQ(log.find(message), std::string::npos) << message << " in\n" << log;

    for (const KovUtility::SmartString* path :
         {&params.normalEnginePath, &params.gearFilePath, &params.damageFilePath, &params.physicalModelPath})
        EXPECT_NE(std::string(path->CStr()), "");
    EXPECT_NE(std::string(params.normalEnginePath.CStr()).find(".ENG"), std::string::npos);
    EXPECT_NE(std::string(params.damageFilePath.CStr()).find(".DMG"), std::string::npos);

    // The torque curve as described, its speeds turned from rpm into rad/s.
    std::vector<std::vector<std::string>> torque;
    for (const auto& s : Statements("engine"))
        if (s[0] == "torque")
            torque.push_back(s);
    ASSERT_GE(torque.size(), 2u);
    ASSERT_EQ(params.torquePointCount, static_cast<int>(torque.size()));
    for (size_t i = 0; i < torque.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(params.torqueTable[i].speed, std::stod(torque[i][1]) * 2.0 * kPi / 60.0, 1e-6);
        EXPECT_NEAR(params.torqueTable[i].brake, std::stod(torque[i][2]), 1e-9);
        EXPECT_NEAR(params.torqueTable[i].throttle, std::stod(torque[i][3]), 1e-9);
    }

    int gears = 0, finals = 0;
    for (const auto& s : Statements("gears")) {
        gears += s[0] == "gear" ? 1 : 0;
        finals += s[0] == "final" ? 1 : 0;
    }
    const int forward = static_cast<int>(DescribedValue("gears", "forward"));
    EXPECT_EQ(params.forwardGears, forward);
    EXPECT_EQ(setup.GetSetting(87).stepCount, finals);
    EXPECT_EQ(setup.GetSetting(88).stepCount, gears);
    for (int g = 1; g <= forward; ++g)
        EXPECT_EQ(setup.GetSetting(88 + g).stepCount, gears) << "gear " << g;
    // The brand's two compounds, front and rear.
    EXPECT_EQ(setup.GetSetting(44).stepCount, 2);
    EXPECT_EQ(setup.GetSetting(45).stepCount, 2);
    VehicleFileReader::Reset();

    // The multibody model: four independent corners, solved by the four-corner solver.
    PModel model;
    ASSERT_EQ(model.Load(params.physicalModelPath.CStr()), 0) << params.physicalModelPath.CStr();
    EXPECT_FALSE(std::filesystem::exists("pmodel_error.txt"));
    EXPECT_EQ(model.GetRowCount(), 40);
    EXPECT_EQ(model.GetAutoMatrix(), PModel::AutoMatrix::Find(0));
    for (const char* name : {"body", "fl_spindle", "fl_wheel", "fr_spindle", "fr_wheel", "rl_spindle", "rl_wheel",
                             "rr_spindle", "rr_wheel", "driver_head"})
        EXPECT_NE(model.FindBody(name), nullptr) << name;
    // The driver's head is free (the rows above are the corners' alone) and its springs
    // read through the program's own reader, from the file the entry names.
    const std::string& headFile = RaceSetup::GetVehicleAt(0)->headPhysicsFile;
    EXPECT_EQ(headFile.substr(0, folder.size()), folder);
    HeadPhysics head;
    head.Load(model.FindBody("driver_head"), headFile.c_str(), Vec3d(), Vec3d());
    EXPECT_TRUE(head.IsSimulated());
    EXPECT_EQ(head.GetSpringCount(), 5);
    for (int i = 0; i < head.GetSpringCount(); ++i)
        EXPECT_EQ(head.GetSpring(i).kind, HeadSpring::kNormal);
    EXPECT_GT(head.maxPos.y, 0.0);
    EXPECT_LT(head.minOri.x, 0.0);
    PModel::Body chassis;
    chassis.Init("CHASSIS", 1000.0, Vec3d(1.0, 1.0, 1.0));
    model.FindBody("driver_head")->position = chassis.position;
    model.FindBody("driver_head")->velocity = Vec3d();
    EXPECT_TRUE(head.Settle(chassis));
    for (const char* name : {"fl_steering", "fr_steering"})
        EXPECT_NE(model.FindBar(name), nullptr) << name;
    // The wheels stand where the tracks and the wheel base put them: front-left at +x, -z.
    const auto wheel = [&](const char* name) { return model.FindBody(name)->position; };
    ASSERT_NE(model.FindBody("fl_wheel"), nullptr);
    EXPECT_GT(wheel("fl_wheel").x, 0.0);
    EXPECT_LT(wheel("fl_wheel").z, 0.0);
    EXPECT_NEAR(wheel("fl_wheel").x - wheel("fr_wheel").x, DescribedValue("physics", "track", 1), 1e-6);
    EXPECT_NEAR(wheel("rl_wheel").x - wheel("rr_wheel").x, DescribedValue("physics", "track", 2), 1e-6);
    EXPECT_NEAR(wheel("rl_wheel").z - wheel("fl_wheel").z, DescribedValue("physics", "wheelbase"), 1e-6);

    // The player's model binds every part it needs; the car has no rear axle, tank or head.
    HDVehicle::BindParts(params.physicalModelPath.CStr());
    const HDVehicle::Record& car = HDVehicle::Get();
    EXPECT_NE(car.chassis, nullptr);
    for (int w = 0; w < 4; ++w) {
        EXPECT_NE(car.wheels[w].wheelBody, nullptr) << w;
        EXPECT_NE(car.wheels[w].spindleBody, nullptr) << w;
    }
    EXPECT_EQ(car.rearAxleBody, nullptr);
    // The steering bars' chassis ends, the left one on the left.
    EXPECT_GT(car.steeringPoints[0].x, 0.0);
    EXPECT_LT(car.steeringPoints[1].x, 0.0);
    HDVehicle::Reset();
}

// The player's slot loads the detailed car with its tyre brand found; the simple model of
// a computer's slot puts the wheels where the physics file's tracks and wheel bases say,
// the car's graphics giving no wheel positions yet, and shares the weight evenly.
TEST_F(DefaultContentTest, PlayersSlotFindsItsTyresAndTheSimpleModelPlacesTheWheels)
{
    EnterContentFolder();
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 20);
    TireManager::Load();
    const std::string trace = StartTrace();
    Slot player;
    player.SetVehicleByIndex(0);
    ASSERT_EQ(player.GetVehicleIndex(), 0);
    HDVehicle::Load(&player);
    const std::string log = ReadTrace(trace);
    EXPECT_EQ(log.find("unknown tire compound"), std::string::npos) << log;
    EXPECT_NE(HDVehicle::Get().brand, nullptr);
    EXPECT_TRUE(HDVehicle::Get().runnable);
    HDVehicle::Reset();

    VehicleFileReader::Reset();
    VehicleParams params;
    VehicleSetup setup;
    ASSERT_EQ(params.LoadFile(RaceSetup::GetVehicleAt(0)->GetHDVehicleFile(), setup, VehicleLoadKind::Full), 0);
    VehicleFileReader::Reset();
    Slot computer;
    Vehicle& car = computer.GetVehicle();
    car.SetupSimpleModel(params, setup);
    const double front = DescribedValue("physics", "track", 1), rear = DescribedValue("physics", "track", 2);
    const double base = DescribedValue("physics", "wheelbase");
    const double expected[4][2] = {{front / 2, -base / 2}, {-front / 2, -base / 2}, {rear / 2, base / 2}, {-rear / 2, base / 2}};
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_NEAR(car.GetGraphics().wheelPositions[w][0], expected[w][0], 1e-5);
        EXPECT_NEAR(car.GetGraphics().wheelPositions[w][2], expected[w][1], 1e-5);
        // The wheel records are kept from the centre of gravity, which stands in the middle.
        EXPECT_NEAR(car.GetWheel(w).localPosition.x, expected[w][0], 1e-5);
        EXPECT_NEAR(car.GetWheel(w).localPosition.z, expected[w][1], 1e-5);
        EXPECT_NEAR(car.GetWheel(w).weightFraction, 0.25, 1e-6);
    }
}

// The height file's ground, with the surfaces read from the effects file.
TEST_F(DefaultContentTest, HeightFileHoldsTheRoadAndPitLaneAtTheWaypoints)
{
    ASSERT_TRUE(SpecialFX::ReadTecFile((generated_ + "/GameData/Locations/Varlo/specialfx.tec").c_str()));
    const auto surfaces = Statements("surfaces");
    ASSERT_EQ(SpecialFX::materials.size(), surfaces.size());
    const auto material = [&](const std::string& kind) -> const TerrainMaterial* {
        for (size_t i = 0; i < surfaces.size(); ++i)
            if (surfaces[i][1] == kind) {
                EXPECT_EQ(SpecialFX::materials[i].namePrefixes, surfaces[i][2]);
                return &SpecialFX::materials[i];
            }
        ADD_FAILURE() << "no surface " << kind;
        return nullptr;
    };
    const TerrainMaterial* road = material("road");
    const TerrainMaterial* pit = material("pit");
    const TerrainMaterial* verge = material("verge");
    const TerrainMaterial* grass = material("grass");

    HatTree::FillDirections();
    ASSERT_TRUE(HatTree::LoadFile((generated_ + "/GameData/Locations/Varlo/2031_Varlo.hat").c_str()));
    HatTree::BuildTopGrid();
    // Every triangle carries a ground surface of the list: the walls are not ground.
    ASSERT_FALSE(HatTree::GetTriangles().empty());
    size_t notGround = 0;
    for (const HatTriangle& t : HatTree::GetTriangles())
        notGround += t.material == road || t.material == pit || t.material == verge || t.material == grass ? 0 : 1;
    EXPECT_EQ(notGround, 0u);
    LoadWaypoints();

    const auto find = [](const Vec3& at, HatQuery& q) {
        q.x = at.x;
        q.y = at.y + 1.0;
        q.z = at.z;
        q.maxRise = 2.0;
        return HatTree::FindSurface(q);
    };
    const float lap = AIDatabase::GetLapLength();
    const float laneFrom = lap - static_cast<float>(DescribedValue("pits", "entry")) - 10.0f;
    const float laneTo = static_cast<float>(DescribedValue("pits", "exit")) + 10.0f;
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
        SCOPED_TRACE(i);
        const Waypoint* w = AIDatabase::GetWaypoint(i);
        HatQuery q;
        const HatTriangle* t = find(w->position, q);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->material == road || t->material == pit);
        EXPECT_NEAR(q.height, w->position.y, 0.01);
        if (w->pathId != 0)
            continue;
        // 5 m beyond the road's edges lies the verge or the grass, except where the pit
        // lane runs on the right.
        const bool laneBeside = w->lapDistance > laneFrom || w->lapDistance < laneTo;
        for (const float side : {-1.0f, 1.0f}) {
            if (side > 0.0f && laneBeside)
                continue;
            const float out = side < 0.0f ? w->leftWidth + 5.0f : w->rightWidth + 5.0f;
            HatQuery beyond;
            const HatTriangle* off = find(w->position + w->perpendicular * (side * out), beyond);
            ASSERT_NE(off, nullptr);
            EXPECT_TRUE(off->material == verge || off->material == grass);
        }
    }
}

// A car that passes a wall still has ground under it: across the whole infield, and on the
// lap's outer side out to the fence, with no seam at the walls' foot where the grass meets
// the ground beyond. The ground there lies between the track's lowest and highest points.
TEST_F(DefaultContentTest, GroundReachesAcrossTheInfieldAndOutToTheFence)
{
    ASSERT_TRUE(SpecialFX::ReadTecFile((generated_ + "/GameData/Locations/Varlo/specialfx.tec").c_str()));
    HatTree::FillDirections();
    ASSERT_TRUE(HatTree::LoadFile((generated_ + "/GameData/Locations/Varlo/2031_Varlo.hat").c_str()));
    HatTree::BuildTopGrid();
    LoadWaypoints();

    std::vector<const Waypoint*> lap;
    float lowest = 1e9f, highest = -1e9f;
    for (const Waypoint* w = AIDatabase::GetWaypoint(0); lap.empty() || w != lap.front(); w = w->next) {
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pathId, 0);
        lap.push_back(w);
        lowest = std::min(lowest, w->position.y);
        highest = std::max(highest, w->position.y);
    }
    const double wall = 0.5 * DescribedValue("circuit", "width") + DescribedValue("circuit", "verge") +
                        DescribedValue("circuit", "grass");
    const double fence = wall + DescribedValue("circuit", "fence");

    // The ring at an offset to the right of every waypoint; the lap's outer side is the one
    // whose ring encloses more.
    const auto ringAt = [&](double offset) {
        std::vector<Vec3> ring;
        for (const Waypoint* w : lap)
            ring.push_back(w->position + w->perpendicular * static_cast<float>(offset));
        return ring;
    };
    const auto area = [](const std::vector<Vec3>& ring) {
        double twice = 0.0;
        for (size_t i = 0; i < ring.size(); ++i)
            twice += ring[i].x * ring[(i + 1) % ring.size()].z - ring[(i + 1) % ring.size()].x * ring[i].z;
        return std::fabs(0.5 * twice);
    };
    const double outside = area(ringAt(fence)) > area(ringAt(-fence)) ? 1.0 : -1.0;
    // Half a metre inside the fence, so that the ring's rounding cannot put a point beyond it.
    const std::vector<Vec3> bound = ringAt(outside * (fence - 0.5));
    const auto inside = [&](double x, double z) {
        bool in = false;
        for (size_t i = 0, j = bound.size() - 1; i < bound.size(); j = i++)
            if ((bound[i].z > z) != (bound[j].z > z) &&
                x < bound[i].x + (bound[j].x - bound[i].x) * (z - bound[i].z) / (bound[j].z - bound[i].z))
                in = !in;
        return in;
    };
    // The ground below a point high above, within the track's range of heights.
    const auto groundAt = [&](double x, double z) {
        HatQuery q;
        q.x = x;
        q.y = highest + 10.0;
        q.z = z;
        return HatTree::FindSurface(q) != nullptr && q.height > lowest - 0.2 && q.height < highest + 0.1;
    };

    double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
    for (const Vec3& p : bound) {
        minX = std::min(minX, static_cast<double>(p.x)), maxX = std::max(maxX, static_cast<double>(p.x));
        minZ = std::min(minZ, static_cast<double>(p.z)), maxZ = std::max(maxZ, static_cast<double>(p.z));
    }
    int tried = 0;
    std::vector<std::string> bare;
    for (double x = minX; x <= maxX; x += 2.5)
        for (double z = minZ; z <= maxZ; z += 2.5) {
            if (!inside(x, z))
                continue;
            ++tried;
            if (!groundAt(x, z) && bare.size() < 10)
                bare.push_back("(" + std::to_string(x) + ", " + std::to_string(z) + ")");
        }
    EXPECT_GT(tried, 10000);
    EXPECT_TRUE(bare.empty()) << "no ground at " << ::testing::PrintToString(bare);

    // Across each wall's foot, a few centimetres either side.
    for (size_t i = 0; i < lap.size(); ++i)
        for (const double side : {-1.0, 1.0})
            for (const double offset : {wall - 0.05, wall + 0.05}) {
                const Vec3 p = lap[i]->position + lap[i]->perpendicular * static_cast<float>(side * offset);
                EXPECT_TRUE(groundAt(p.x, p.z)) << "waypoint " << i << " at " << side * offset << " m";
            }
}

TEST_F(DefaultContentTest, TrackListHoldsTheDescribedRace)
{
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    const TrackInfo* track = RaceSetup::GetTrackAt(0);
    ASSERT_NE(track, nullptr);
    const auto race = Statements("race");
    const auto value = [&](const std::string& key) {
        for (const auto& s : race)
            if (s[0] == key)
                return s[1];
        ADD_FAILURE() << "no " << key;
        return std::string();
    };
    EXPECT_EQ(std::string(track->raceId), value("id"));
    EXPECT_NE(track->databaseChecksum, -1);
    // The profile's default track file selects it.
    RaceSetup::SetCurrentTrackIndex(-1);
    RaceSetup::SelectTrackByFileName("GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk");
    ASSERT_EQ(RaceSetup::GetCurrentTrackIndex(), 0);

    char text[128];
    ASSERT_EQ(RaceSetup::GetTrackNameShort(text, sizeof(text)), 0);
    EXPECT_EQ(std::string(text), value("short"));
    ASSERT_EQ(RaceSetup::GetSeasonRaceString(text, sizeof(text), "Max Vehicles", nullptr), 0);
    EXPECT_EQ(std::string(text), std::to_string(Statements("field").size()));
    ASSERT_EQ(RaceSetup::GetSeasonRaceString(text, sizeof(text), "Practice1Duration", nullptr), 0);
    EXPECT_EQ(std::string(text), value("practice1"));
}

// The effects file: the wheels of road and pit lane mark, smoke and spray, the verges and
// grass throw dust, and every special emitter has its reaction and its texture.
TEST_F(DefaultContentTest, TheEffectsFileGivesTheSurfacesAndTheSpecialEmittersTheirReactions)
{
    const std::string folder = generated_ + "/GameData/Locations/Varlo/";
    ASSERT_TRUE(SpecialFX::ReadTecFile((folder + "specialfx.tec").c_str()));
    SpecialFX::PointSpecialKinds();
    std::vector<std::string> kinds;
    for (const auto& r : SpecialFX::reactions)
        kinds.push_back(ReactionKindName(r->kind) ? ReactionKindName(r->kind) : "?");
    const std::vector<std::string> expected = {"SKID",       "SOFTSKID",   "WETSKID", "TIRESMOKE", "SPRAY",
                                               "DUST",       "GROOVE",     "SPARK",   "RAIN",      "WHITESMOKE",
                                               "BLACKSMOKE", "FLAMES",     "EXHAUST", "WALLSKID",  "SHARDSMOKE",
                                               "SHARDS1",    "SHARDS2"};
    EXPECT_EQ(kinds, expected);
    const auto surfaces = Statements("surfaces");
    ASSERT_EQ(SpecialFX::materials.size(), surfaces.size());
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const std::string& kind = surfaces[i][1];
        const int count = kind == "road" || kind == "pit" ? 5 : kind == "verge" || kind == "grass" ? 1 : 0;
        EXPECT_EQ(SpecialFX::materials[i].reactionCount, count) << kind;
    }
    for (const Reaction* special : {SpecialFX::spark, SpecialFX::rain, SpecialFX::whiteSmoke, SpecialFX::blackSmoke,
                                    SpecialFX::flames, SpecialFX::exhaust, SpecialFX::wallSkid, SpecialFX::shardSmoke,
                                    SpecialFX::shards1, SpecialFX::shards2})
        EXPECT_NE(special, nullptr);
    EXPECT_EQ(SpecialFX::arcadeMultipliers[SpecialFX::kDebris], 1.0f);
    for (const auto& r : SpecialFX::reactions) {
        std::string texture = r->textureName;
        for (char& c : texture)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(std::filesystem::exists(folder + "Effects/" + texture)) << texture;
    }
    // The lens flare's glow and halo, each with its own picture in the game's effects folder.
    ASSERT_EQ(LensFlare::elementCount, 2);
    ASSERT_EQ(LensFlare::textureCount, 2);
    for (int i = 0; i < LensFlare::textureCount; ++i) {
        std::string texture = LensFlare::textureNames[i];
        for (char& c : texture)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(std::filesystem::exists(generated_ + "/GameData/Effects/" + texture)) << texture;
    }
}

// Each surface's material prefix begins the names of the mesh materials that carry it.
TEST_F(DefaultContentTest, SurfacePrefixesBeginTheirMeshesMaterialNames)
{
    const std::string folder = generated_ + "/GameData/Locations/Varlo/";
    const std::pair<const char*, const char*> carriers[] = {
        {"road", "2031_Varlo_road.ymk"}, {"pit", "2031_Varlo_pitlane.ymk"}, {"verge", "2031_Varlo_verges.ymk"},
        {"grass", "2031_Varlo_grass.ymk"}, {"wall", "2031_Varlo_walls.ymk"}};
    std::vector<std::string> tecPrefixes;
    std::ifstream tec(folder + "specialfx.tec");
    std::string line;
    while (std::getline(tec, line))
        if (line.rfind("MATERIALS=\"", 0) == 0)
            tecPrefixes.push_back(line.substr(11, line.size() - 12));
    const auto surfaces = Statements("surfaces");
    ASSERT_EQ(tecPrefixes.size(), surfaces.size());
    for (const auto& [kind, mesh] : carriers) {
        SCOPED_TRACE(kind);
        size_t index = 0;
        while (index < surfaces.size() && surfaces[index][1] != kind)
            ++index;
        ASSERT_LT(index, surfaces.size());
        const std::string prefix = tecPrefixes[index].substr(0, tecPrefixes[index].find(','));
        // The material library closes the mesh: its 64-byte names follow the count.
        std::ifstream in(folder + mesh, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find(prefix + "_"), std::string::npos) << prefix;
    }
}

// A session on the default track reads the five surfaces in the description's order,
// builds the height tree and finds the road under the first grid place, whose grip the
// computer cars take unless the season race gives its own.
TEST_F(DefaultContentTest, TheSessionStandsOnTheDescribedSurfaces)
{
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);
    ASSERT_EQ(RaceSetup::StoreTrackInPlayerFile(nullptr), 0);
    // The content is not mounted here: the track file is named below its folder.
    gPlayerFile[pf::TrackFile].Set(ContentFilePath(RaceSetup::GetStoredSceneFile()).c_str());
    LoadWaypoints();
    SpecialFX::Init();

    const auto surfaces = Statements("surfaces");
    ASSERT_EQ(surfaces.size(), 5u);
    ASSERT_EQ(SpecialFX::materials.size(), surfaces.size());
    size_t road = surfaces.size();
    for (size_t i = 0; i < surfaces.size(); ++i) {
        SCOPED_TRACE(surfaces[i][1]);
        const TerrainMaterial& m = SpecialFX::materials[i];
        EXPECT_EQ(m.namePrefixes, surfaces[i][2]);
        EXPECT_FLOAT_EQ(m.GetGrip(0.0f), std::stof(surfaces[i][3]));
        // "WET" gives the grip when fully wet.
        EXPECT_FLOAT_EQ(m.GetGrip(1.0f), std::stof(surfaces[i][4]));
        EXPECT_EQ(m.legal, surfaces[i][6] == "1");
        EXPECT_FLOAT_EQ(m.sink, std::stof(surfaces[i][7]));
        if (surfaces[i][1] == "road")
            road = i;
    }
    ASSERT_LT(road, surfaces.size());
    EXPECT_EQ(SpecialFX::materials[road].soundKinds[0], TerrainMaterial::kRoadSound);
    EXPECT_FALSE(HatTree::GetTriangles().empty());
    EXPECT_EQ(SpecialFX::gridMaterial, &SpecialFX::materials[road]);
    EXPECT_EQ(SpecialFX::aiDryGrip, SpecialFX::materials[road].GetGrip(0.0f));
    EXPECT_EQ(SpecialFX::aiWetGrip, SpecialFX::materials[road].GetGrip(1.0f));
    SpecialFX::Post();
    EXPECT_TRUE(HatTree::GetTriangles().empty());

    gGameDatabase.AddNode("AIWetGrip", "0.61", "test.gdb", RaceSetup::GetSeasonRaceEntry(nullptr));
    SpecialFX::Init();
    EXPECT_FLOAT_EQ(SpecialFX::aiWetGrip, 0.61f);
    EXPECT_EQ(SpecialFX::aiDryGrip, SpecialFX::materials[road].GetGrip(0.0f));
    SpecialFX::Post();
}

} // namespace

// Every car of the field has a sample on every channel, inside and outside, from the shared
// file and the model's own, and an engine that sounds across its rev range.
TEST_F(DefaultContentTest, TheFieldsCarsHaveASampleOnEveryChannelAndTheirEnginesSound)
{
    EnterContentFolder();
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 20);
    ASSERT_TRUE(plat::SelectAudioBackend(plat::AudioBackend::Null));
    Sound::Enter();
    ASSERT_NE(Sound::GetSystem(), nullptr);
    Slot& slot = gDynMan.GetSlot(1);
    slot.SetVehicleByIndex(0);
    slot.GetVehicle().SetController(kControllerComputer, false);
    VehicleSoundSet& sounds = slot.GetVehicle().GetSounds();
    ASSERT_EQ(sounds.Create(), 0);
    for (bool inside : {false, true}) {
        for (int c = 0; c < VehicleSoundSet::kChannels; ++c) {
            const auto* sound = static_cast<const beepSoundSystem::beepSoundMiles*>(sounds.GetSound(inside, c));
            ASSERT_NE(sound, nullptr) << c;
            EXPECT_TRUE(sound->IsLoaded()) << c << " " << sound->name.CStr();
        }
        for (const EngineSoundGroup& group : (inside ? sounds.insideSet : sounds.outsideSet).groups)
            EXPECT_EQ(group.count, 5);
    }
    // The model's own file was read over the shared one.
    EXPECT_GT(sounds.splutterAmount, 0.0f);

    sounds.SetEngineSpeedRange(9000.0f * kRpmToRadians, 900.0f * kRpmToRadians);
    sounds.poseThrottle = 1.0f;
    for (float rpm : {1000.0f, 4000.0f, 8800.0f, 15000.0f}) {
        sounds.poseEngineSpeed = rpm * kRpmToRadians;
        sounds.Update();
        int playing = 0;
        for (int c = 0; c < 15; ++c) {
            const auto* sound = static_cast<const beepSoundSystem::beepSoundMiles*>(sounds.GetSound(false, c));
            playing += sound->GetChannel() ? 1 : 0;
        }
        EXPECT_GE(playing, 1) << rpm;
    }
    sounds.Reset();
    Sound::Exit();
}
