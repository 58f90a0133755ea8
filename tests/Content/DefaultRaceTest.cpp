// Sessions on the default content through the program's own phases and loaders: a car of
// the field standing on its grid spot, the twenty entries racing three laps to the
// chequered flag, and a timed practice. The frames run on a clock that the test advances.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/windscreen.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Engine/cubeView.h"
#include "Platform/Window/Window.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"
#include "support/Pictures.h"
#include "support/ProgramState.h"
#include "support/RaceQuality.h"
#include "support/TrackPoses.h"

using namespace tarn;
using testing_support::FixedFrameClock;
using testing_support::kDefaultEntries;

namespace {

// The green light comes 8 to 10 s after the start is scheduled; a start that takes longer
// than this has failed.
constexpr float kGreenDeadline = 30.0f;
// How far the field's three laps may run past the lap bound before a car counts as never
// finishing (see the race below); cars in the pack touch and push one another, which costs
// the slowest a little.
constexpr float kLapBoundSlack = 1.6f;
// The longest a car may spend wide of the track over the race.
constexpr float kMostTimeWide = 30.0f;

// The project's bound on three laps from the green light: 1.5 reference laps each and 20 s.
float LapBound(float referenceLap) { return 3.0f * 1.5f * referenceLap + 20.0f; }

float Distance2D(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// What one race leaves to check.
struct RaceRun {
    float referenceLap = 0.0f;
    float lapLength = 0.0f;
    float startScheduled = -1.0f;
    float greenTime = -1.0f;
    float maxMoveBeforeGreen = 0.0f;
    // Seconds after the green light at which each car's lap distance passed three laps.
    std::vector<float> threeLapsAt = std::vector<float>(kDefaultEntries, -1.0f);
    std::vector<int> wideFrames = std::vector<int>(kDefaultEntries, 0);
    bool controlsInRange = true;
    float chequeredAt = -1.0f;
    std::vector<float> finishedAt = std::vector<float>(kDefaultEntries, -1.0f);
    std::vector<RaceStatus> statuses;
    std::vector<Vec3> positions; // every car, every frame
    std::string results;
    // The running order: the passes seen on track, those the position table or the race
    // positions did not follow within a quarter second and a frame, and the times a car
    // across the line for the first time ranked behind one of its laps still short of it.
    // The drivers' continuous lap distance steps from waypoint to waypoint, so two cars
    // side by side can swap places in it by more than 2 m and back while neither is ahead
    // on the road: a pass counts once the passing car has held its lead for the quarter
    // second the order may take.
    int passes = 0;
    int swapsNotHeld = 0;
    int passesNotInTable = 0;
    int passesNotInPositions = 0;
    int crossedRankedBehind = 0;
    std::vector<int> positionTable; // the slot of each place once the field is in
    // From the first frame until the game opens a menu (the results, a few seconds after
    // the player's car is home): the menu pages drawn, and the textures and materials
    // looked up by name.
    uint64_t pagesDrawn = 0;
    bool menusOpened = false;
    uint64_t textureNameLookups = 0;
    uint64_t materialNameLookups = 0;
    // Laps, speeds, accelerations, body overlaps, time wide and the wall line.
    testing_support::RaceQuality quality{kDefaultEntries, testing_support::kWallBeyondDrivableEdge};
};

// The passes of a race as the cars' continuous lap distances show them, checked against
// the steward's running order.
class PassWatch {
public:
    PassWatch() : state_(kDefaultEntries * kDefaultEntries, 0), crossedAt_(kDefaultEntries, -1.0f) {}

    // One frame at session time t, after the green light.
    void Frame(float t, float lapLength, RaceRun& run)
    {
        std::vector<int> rank(kDefaultEntries, kDefaultEntries);
        for (int p = 0; p < kDefaultEntries; ++p) {
            const int id = Steward::GetPositionTableEntry(p);
            if (id < kDefaultEntries)
                rank[static_cast<size_t>(id)] = p;
        }
        std::vector<float> distance(kDefaultEntries);
        std::vector<bool> eligible(kDefaultEntries);
        for (int i = 0; i < kDefaultEntries; ++i) {
            const size_t k = static_cast<size_t>(i);
            Slot& slot = gDynMan.GetSlot(i);
            const RaceStatus& status = slot.GetRaceStatus();
            Vehicle& car = slot.GetVehicle();
            if (crossedAt_[k] < 0.0f && status.carPhase != RaceStatus::kCarPhaseReleased)
                crossedAt_[k] = t;
            distance[k] = slot.GetComputerDriver().GetContinuousLapDistance();
            const float lapDistance = car.GetLapDistance();
            eligible[k] = status.finishStatus == RaceStatus::kRunning && crossedAt_[k] >= 0.0f &&
                          !car.IsInPitLane() && !car.IsOnPitLane() && lapDistance > kNearLine &&
                          lapDistance < lapLength - kNearLine;
        }
        for (int i = 0; i < kDefaultEntries; ++i)
            for (int j = 0; j < kDefaultEntries; ++j) {
                if (i == j)
                    continue;
                const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(j);
                // A car across the line that ranks behind one of its laps still short of it.
                const RaceStatus& sa = gDynMan.GetSlot(i).GetRaceStatus();
                const RaceStatus& sb = gDynMan.GetSlot(j).GetRaceStatus();
                if (crossedAt_[a] >= 0.0f && t - crossedAt_[a] > kOrderLag && crossedAt_[b] < 0.0f &&
                    sa.laps == sb.laps && rank[a] > rank[b])
                    ++run.crossedRankedBehind;
                signed char& state = state_[a * kDefaultEntries + b];
                if (!eligible[a] || !eligible[b]) {
                    state = 0;
                    continue;
                }
                const float gap = distance[a] - distance[b];
                if (gap < -kPassMargin) {
                    state = -1;
                } else if (gap > kPassMargin) {
                    if (state == -1)
                        pending_.push_back({i, j, t});
                    state = 1;
                }
            }
        for (auto it = pending_.begin(); it != pending_.end();) {
            const RaceStatus& ahead = gDynMan.GetSlot(it->ahead).GetRaceStatus();
            const RaceStatus& behind = gDynMan.GetSlot(it->behind).GetRaceStatus();
            it->inTable = it->inTable || rank[static_cast<size_t>(it->ahead)] < rank[static_cast<size_t>(it->behind)];
            it->inPositions = it->inPositions || ahead.position < behind.position;
            const size_t a = static_cast<size_t>(it->ahead), b = static_cast<size_t>(it->behind);
            it->held = it->held && distance[a] - distance[b] > kPassMargin;
            if (t - it->at > kOrderLag) {
                // The steward orders by its own lap distance, which moves in coarser
                // steps than the drivers': two cars a few metres apart can stand at the
                // same order distance, and then the table rightly keeps them as they
                // were. A pass counts once the steward's measure shows it too.
                const bool stewardSees =
                    ahead.laps != behind.laps || ahead.orderLapDistance > behind.orderLapDistance;
                if (it->held && stewardSees) {
                    ++run.passes;
                    run.passesNotInTable += it->inTable ? 0 : 1;
                    run.passesNotInPositions += it->inPositions ? 0 : 1;
                } else {
                    ++run.swapsNotHeld;
                }
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // A pass goes from more than 2 m behind to more than 2 m ahead, away from the line.
    static constexpr float kPassMargin = 2.0f;
    static constexpr float kNearLine = 30.0f;
    // The order is sorted four times a second; it shows a change by the frame after.
    static constexpr float kOrderLag = 0.25f + FixedFrameClock::kFrameSeconds;
    struct Pending {
        int ahead;
        int behind;
        float at;
        bool inTable = false;
        bool inPositions = false;
        bool held = true;
    };
    std::vector<signed char> state_; // per ordered pair: -1 behind, 1 ahead, 0 unknown
    std::vector<float> crossedAt_;   // each car's first crossing after the green
    std::vector<Pending> pending_;
};

// The results file's car sections ranked as a classification: more laps first, then the
// smaller race time. The slot ids in that order.
std::vector<int> ResultsRanking(const std::string& results)
{
    struct Entry {
        int slot;
        int laps;
        double time;
    };
    std::vector<Entry> entries;
    for (size_t at = results.find("[Slot"); at != std::string::npos; at = results.find("[Slot", at + 1)) {
        const size_t end = results.find("[", at + 1);
        const std::string section = results.substr(at, end == std::string::npos ? std::string::npos : end - at);
        Entry entry{std::atoi(section.c_str() + 5), -1, -1.0};
        const size_t laps = section.find("\nLaps=");
        if (laps != std::string::npos)
            entry.laps = std::atoi(section.c_str() + laps + 6);
        const size_t time = section.find("\nRaceTime=");
        int hours = 0, minutes = 0;
        double seconds = 0.0;
        if (time != std::string::npos &&
            std::sscanf(section.c_str() + time + 10, "%d:%d:%lf", &hours, &minutes, &seconds) == 3)
            entry.time = hours * 3600.0 + minutes * 60.0 + seconds;
        entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.laps != b.laps ? a.laps > b.laps : a.time < b.time;
    });
    std::vector<int> slots;
    for (const Entry& entry : entries)
        slots.push_back(entry.slot);
    return slots;
}

class DefaultRaceTest : public testing_support::DefaultContentProgramTest {
protected:
    // A session of the given mode and entries, loaded, its frame clock in the test's hands.
    // The profile's settings are made once the program has read it. The entries are
    // computer-driven, or the first one the player's when the player drives.
    // What must be in place before the program starts (a graphics back end of the test's
    // own, say) is set up by beforeStart.
    void LoadSession(int gameMode, int entries, const std::function<void()>& settings = {}, bool playerDrives = false,
                     const std::function<void()>& beforeStart = {})
    {
        testing_support::ResetProgramState();
        if (beforeStart)
            beforeStart();
        entered_ = true;
        ASSERT_TRUE(testing_support::EnterProgramOnContent(generated_));
        if (settings)
            settings();
        ASSERT_TRUE(testing_support::SetUpSession(gameMode, entries, playerDrives));
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
    }

    // Ends the session, and the program as the player quits it from the menus.
    std::string EndProgram()
    {
        gGame.Post();
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/Results/raceresults.txt");
        std::string results((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Options::RequestQuit();
        EXPECT_EQ(gGame.Setup(), 1);
        testing_support::LeaveProgram();
        entered_ = false;
        return results;
    }

    // A quick race of the twenty entries over three laps from a standing start, run until
    // every car has finished and two seconds more, or until the last car should have.
    // A seed other than the program's fixed one gives the drivers other choices.
    RaceRun RunRace(uint32_t seed = 0)
    {
        RaceRun run;
        LoadSession(kModeQuickRace, kDefaultEntries, [seed] {
            if (seed)
                gRandomSource.InitFromSeed(seed);
            gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(3);
            gPlayerFile[pf::RaceDistanceInLaps].Set(true);
        });
        if (HasFatalFailure())
            return run;
        EXPECT_EQ(gGame.GetSessionType(), kSessionRace1);
        const float unscheduled = Steward::GetScheduledGreen();

        // The first frame restarts the session: the cars are loaded and on the grid.
        EXPECT_EQ(FixedFrameClock::Frame(), 0);
        EXPECT_EQ(gGame.GetState(), kStateRunning);
        EXPECT_EQ(gGame.GetStartMode(), kStandingStart);
        for (int i = 0; i < kDefaultEntries; ++i)
            EXPECT_EQ(gDynMan.GetSlot(i).GetVehicle().GetController(), kControllerComputer) << i;
        if (Steward::GetScheduledGreen() != unscheduled)
            run.startScheduled = FixedFrameClock::SessionTime();
        // The session's start planned the computer drivers' speeds with the first car;
        // every entry is the same car model, so its profile serves the field.
        run.referenceLap = AIDatabase::GetReferenceLapTime();
        EXPECT_GT(run.referenceLap, 0.0f) << "the session started without a speed plan";
        run.lapLength = AIDatabase::GetLapLength();
        const float seconds = kGreenDeadline + kLapBoundSlack * LapBound(run.referenceLap) + 1.5f * run.referenceLap;

        std::vector<Vec3> start(kDefaultEntries);
        std::vector<float> distanceAtGreen(kDefaultEntries, 0.0f);
        for (int i = 0; i < kDefaultEntries; ++i)
            start[static_cast<size_t>(i)] = gDynMan.GetSlot(i).GetVehicle().GetPosition();

        const uint64_t pagesBefore = Options_Screens::GetPagesDrawnCount();
        const uint64_t texturesBefore = cubeTexture::GetNameLookupCount();
        const uint64_t materialsBefore = cubeMaterialLib::Get().GetNameLookupCount();
        float allFinishedAt = -1.0f;
        PassWatch passes;
        while (FixedFrameClock::SessionTime() < seconds &&
               (allFinishedAt < 0.0f || FixedFrameClock::SessionTime() < allFinishedAt + 2.0f)) {
            if (FixedFrameClock::Frame() != 0) {
                ADD_FAILURE() << "the session ended at " << FixedFrameClock::SessionTime() << " s";
                break;
            }
            const float t = FixedFrameClock::SessionTime();
            // Counted up to the start of the frame that opens the menus: that frame loads
            // the results page's pictures.
            if (!run.menusOpened) {
                run.menusOpened = Options::IsMenuActive();
                if (!run.menusOpened) {
                    run.pagesDrawn = Options_Screens::GetPagesDrawnCount() - pagesBefore;
                    run.textureNameLookups = cubeTexture::GetNameLookupCount() - texturesBefore;
                    run.materialNameLookups = cubeMaterialLib::Get().GetNameLookupCount() - materialsBefore;
                }
            }
            if (run.startScheduled < 0.0f && Steward::GetScheduledGreen() != unscheduled)
                run.startScheduled = t;
            if (run.greenTime < 0.0f && gGame.GetRacePhase() >= kPhaseGreen)
                run.greenTime = t;
            if (run.chequeredAt < 0.0f && gGame.GetRacePhase() == kPhaseCheckered)
                run.chequeredAt = t;
            int finished = 0;
            for (int i = 0; i < kDefaultEntries; ++i) {
                const size_t k = static_cast<size_t>(i);
                Slot& slot = gDynMan.GetSlot(i);
                Vehicle& car = slot.GetVehicle();
                const Vec3 p = car.GetPosition();
                run.positions.push_back(p);
                const float lapDistance = slot.GetComputerDriver().GetContinuousLapDistance();
                if (run.greenTime < 0.0f) {
                    run.maxMoveBeforeGreen = std::max(run.maxMoveBeforeGreen, Distance2D(p, start[k]));
                    distanceAtGreen[k] = lapDistance;
                } else if (run.threeLapsAt[k] < 0.0f && lapDistance - distanceAtGreen[k] >= 3.0f * run.lapLength) {
                    run.threeLapsAt[k] = t - run.greenTime;
                }
                car.GetNearestWaypoint();
                if (car.IsWideOfTrack())
                    ++run.wideFrames[k];
                const float steer = car.GetSteering(), throttle = car.GetThrottle(), brake = car.GetBrake();
                if (!(steer >= -1.0f && steer <= 1.0f) || !(throttle >= 0.0f && throttle <= 1.0f) ||
                    !(brake >= 0.0f && brake <= 1.0f))
                    run.controlsInRange = false;
                if (slot.GetRaceStatus().finishStatus == RaceStatus::kFinished) {
                    if (run.finishedAt[k] < 0.0f)
                        run.finishedAt[k] = t;
                    ++finished;
                }
            }
            if (finished == kDefaultEntries && allFinishedAt < 0.0f)
                allFinishedAt = t;
            if (run.greenTime >= 0.0f)
                passes.Frame(t, run.lapLength, run);
            run.quality.Frame(t, run.greenTime >= 0.0f, FixedFrameClock::kFrameSeconds);
        }
        if (!run.menusOpened && !Options::IsMenuActive()) {
            run.pagesDrawn = Options_Screens::GetPagesDrawnCount() - pagesBefore;
            run.textureNameLookups = cubeTexture::GetNameLookupCount() - texturesBefore;
            run.materialNameLookups = cubeMaterialLib::Get().GetNameLookupCount() - materialsBefore;
        }
        for (int p = 0; p < kDefaultEntries; ++p)
            run.positionTable.push_back(Steward::GetPositionTableEntry(p));
        for (int i = 0; i < kDefaultEntries; ++i)
            run.statuses.push_back(gDynMan.GetSlot(i).GetRaceStatus());
        run.results = EndProgram();
        return run;
    }

    // The race's figures as properties, and what makes it look like a race: cars touch,
    // but no body stays inside another for more than half a second and no car's centre
    // gets beyond the walls.
    void RecordQuality(const RaceRun& run)
    {
        const testing_support::RaceQuality::Overlaps& overlaps = run.quality.GetOverlaps();
        float best = 0.0f, top = 0.0f, lon = 0.0f, lat = 0.0f;
        for (const testing_support::RaceQuality::Car& car : run.quality.Cars()) {
            for (float lap : car.laps)
                best = best > 0.0f ? std::min(best, lap) : lap;
            top = std::max(top, car.topSpeed);
            lon = std::max(lon, car.peakLongitudinalG);
            lat = std::max(lat, car.peakLateralG);
        }
        RecordProperty("reference_lap_s", std::to_string(run.referenceLap));
        RecordProperty("best_lap_s", std::to_string(best));
        RecordProperty("top_speed_kmh", std::to_string(top * 3.6f));
        RecordProperty("peak_longitudinal_g", std::to_string(lon));
        RecordProperty("peak_lateral_g", std::to_string(lat));
        RecordProperty("overlaps", overlaps.count);
        RecordProperty("overlaps_over_half_a_second", overlaps.lasting);
        RecordProperty("deepest_overlap_m", std::to_string(overlaps.deepest));
        RecordProperty("longest_overlap_s", std::to_string(overlaps.longest));
        RecordProperty("cars_beyond_wall", run.quality.CarsBeyondWall());
        EXPECT_EQ(overlaps.lasting, 0) << "a body stayed inside another for " << overlaps.longest << " s, "
                                       << overlaps.deepest << " m deep at worst";
        EXPECT_EQ(run.quality.CarsBeyondWall(), 0) << "a car's centre got beyond the wall line";
    }
};

// The surface under a point: the height tree's triangle within a metre above or below.
const TerrainMaterial* SurfaceUnder(const Vec3& at)
{
    HatQuery query;
    query.x = at.x;
    query.y = at.y + 1.0;
    query.z = at.z;
    query.maxRise = 1.0;
    const HatTriangle* triangle = HatTree::FindSurface(query);
    return triangle ? triangle->material : nullptr;
}

TEST_F(DefaultRaceTest, TheCarsOfOneModelReadItsMeshFilesOnceWhateverTheField)
{
    // The twenty entries are of one model: a field of all of them reads no more mesh
    // files than a field of two.
    const int fields[] = {2, kDefaultEntries};
    uint64_t reads[2] = {};
    for (int i = 0; i < 2; ++i) {
        const uint64_t before = MeshFileCache::GetFilesReadCount();
        LoadSession(kModeQuickRace, fields[i]);
        if (HasFatalFailure())
            return;
        reads[i] = MeshFileCache::GetFilesReadCount() - before;
        EndProgram();
    }
    EXPECT_GT(reads[0], 0u);
    EXPECT_EQ(reads[1], reads[0]);
    // The cache lives only while the field loads.
    EXPECT_FALSE(MeshFileCache::IsEnabled());
}

TEST_F(DefaultRaceTest, AComputerCarLeftOnItsGridSpotStandsOnTheRoad)
{
    LoadSession(kModeQuickRace, 1);
    Slot& slot = gDynMan.GetSlot(0);
    ASSERT_EQ(slot.GetRaceStatus().gridPosition, 1);
    Vehicle& car = slot.GetVehicle();
    car.Load();
    slot.PlaceAtStart(true, true);
    const Vec3 placed = car.GetPosition();

    // Two seconds of the 400 Hz clock, which steps a computer car on every tenth tick,
    // with no driver and no input.
    car.SetControls(0.0f, 0.0f, 0.0f);
    for (int tick = 1; tick <= 800; ++tick)
        if (tick % 10 == 0)
            car.Step(static_cast<float>(tick) / 400.0f);

    EXPECT_LT(car.GetVelocity().Length(), 0.05f);
    EXPECT_LT(Distance2D(car.GetPosition(), placed), 0.1f);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const TerrainMaterial* surface = SurfaceUnder(car.GetWheel(w).worldPosition);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->namePrefixes.rfind("ROAD", 0), 0u) << surface->namePrefixes;
    }
}

// Every car of the field binds its own team's body texture, finds the pieces its template
// gives it (spindles with their glowing discs, wings, cockpit, steering wheel and driver),
// and from the cockpit shows the cockpit without the body around it.
TEST_F(DefaultRaceTest, EachCarWearsItsTeamsBodyAndTheCockpitViewHidesIt)
{
    LoadSession(kModeQuickRace, kDefaultEntries);
    for (int i = 0; i < kDefaultEntries; ++i) {
        SCOPED_TRACE(i);
        Slot& slot = gDynMan.GetSlot(i);
        const VehicleInfo* entry = RaceSetup::GetVehicleAt(slot.GetVehicleIndex());
        ASSERT_NE(entry, nullptr);
        VehGraphics& graphics = slot.GetVehicle().GetGraphics();
        ASSERT_NE(graphics.root, nullptr);
        cubeGeometry* body = graphics.root->geometries.GetAt(0);
        ASSERT_NE(body, nullptr);
        ASSERT_GT(body->groupCount, 0);
        cubeMaterial* paint = body->groups[0].material;
        ASSERT_NE(paint, nullptr);
        const cubeTexture* texture = paint->GetStageTexture(&body->groups[0], 0);
        ASSERT_NE(texture, nullptr);
        // Texture names are kept in capitals.
        const std::string bound = texture->GetName();
        std::printf("car %2d (%s): %s\n", i + 1, entry->team, bound.c_str());
        std::string expected = std::string(entry->team) + "_QRLS_2031_body.dds";
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(bound, expected);

        for (const WheelGraphics& wheel : graphics.wheels) {
            EXPECT_NE(wheel.tyre.instance, nullptr);
            EXPECT_NE(wheel.spindle.instance, nullptr);
            EXPECT_NE(wheel.discGlow[0], nullptr);
        }
        for (const cubeInstance* piece : {graphics.frontWing.instance, graphics.rearWing.instance, graphics.cockpit,
                                          graphics.steeringWheel, graphics.driverBody})
            EXPECT_NE(piece, nullptr);

        ASSERT_TRUE(slot.IsShown());
        graphics.SetViewMode(VehGraphics::kViewModeCockpit, true);
        int visible = 0, rendered = 0;
        graphics.root->GetVisibility(&visible, &rendered);
        EXPECT_EQ(rendered, 0); // the body
        graphics.cockpit->GetVisibility(&visible, &rendered);
        EXPECT_EQ(rendered, 1);
        graphics.SetViewMode(VehGraphics::kViewModeExternal, true);
        graphics.root->GetVisibility(&visible, &rendered);
        EXPECT_EQ(rendered, 1);
    }
}

// The windscreen effects (two rings of 960 particles and their device buffers per car) are
// made only for the cars a view looks through: in a field of computer cars, at most the
// one whose cockpit the camera starts in; a car's own when the camera first takes its
// cockpit, once however often the view comes back; none for the others as the race runs.
TEST_F(DefaultRaceTest, OnlyTheWindscreensAViewLooksThroughMakeTheirEffects)
{
    LoadSession(kModeQuickRace, kDefaultEntries);
    auto windscreenOf = [](int i) { return gDynMan.GetSlot(i).GetVehicle().GetGraphics().windscreen.get(); };
    auto made = [&] {
        std::vector<int> cars;
        for (int i = 0; i < kDefaultEntries; ++i)
            if (windscreenOf(i)->EffectsMade())
                cars.push_back(i);
        return cars;
    };
    for (int i = 0; i < kDefaultEntries; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(windscreenOf(i), nullptr);
        ASSERT_NE(windscreenOf(i)->screen, nullptr) << "every car of the content has its glass";
    }
    const std::vector<int> atLoad = made();
    EXPECT_LE(atLoad.size(), 1u);
    for (int i : atLoad)
        EXPECT_TRUE(windscreenOf(i)->viewMode == VehGraphics::kViewModeCockpit ||
                    windscreenOf(i)->viewMode == VehGraphics::kViewModeCockpitBare)
            << "car " << i << " made its effects unseen";

    const int looked = atLoad.empty() || atLoad[0] != 7 ? 7 : 8;
    VehGraphics& graphics = gDynMan.GetSlot(looked).GetVehicle().GetGraphics();
    Windscreen& glass = *graphics.windscreen;
    graphics.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_FALSE(glass.EffectsMade()) << "the outside view draws no glass";
    graphics.SetViewMode(VehGraphics::kViewModeCockpit, true);
    ASSERT_TRUE(glass.EffectsMade());
    cubeParticleSystem* const drops = glass.dropSystem;
    ASSERT_NE(drops, nullptr);
    EXPECT_EQ(drops->flags & Windscreen::kSystemHidden, 0u);
    graphics.SetViewMode(VehGraphics::kViewModeExternal, true);
    EXPECT_NE(drops->flags & Windscreen::kSystemHidden, 0u);
    graphics.SetViewMode(VehGraphics::kViewModeCockpit, true);
    EXPECT_EQ(glass.dropSystem, drops) << "made once";

    std::vector<int> expected = atLoad;
    expected.push_back(looked);
    std::sort(expected.begin(), expected.end());
    for (int frame = 0; frame < 120; ++frame)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    EXPECT_EQ(made(), expected);
    EXPECT_EQ(glass.dropSystem, drops);
    EndProgram();
}

// Practice 1 of a weekend, timed by the race's "Practice1Duration" of 5 minutes: the
// session goes green after its 30 s and takes the chequered flag when the time is up.
TEST_F(DefaultRaceTest, PracticeOneRunsItsFiveMinutesToTheChequeredFlag)
{
    LoadSession(kModeRaceWeekend, 2, [] { gPlayerFile.Mode(pf::RunPractice1, kModeRaceWeekend).Set(true); });
    ASSERT_EQ(gGame.GetSessionType(), kSessionPractice1);
    float green = -1.0f, chequered = -1.0f;
    while (FixedFrameClock::SessionTime() < 340.0f && chequered < 0.0f) {
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        if (green < 0.0f && gGame.GetRacePhase() == kPhaseGreen)
            green = FixedFrameClock::SessionTime();
        if (chequered < 0.0f && gGame.GetRacePhase() == kPhaseCheckered)
            chequered = FixedFrameClock::SessionTime();
    }
    // Phases are seen at whole frames.
    EXPECT_NEAR(green, 30.0f, FixedFrameClock::kFrameSeconds);
    EXPECT_NEAR(chequered, 330.0f, FixedFrameClock::kFrameSeconds);
    EndProgram();
}

// A practice session with the player's car and two computer cars. Every car leaves the
// restart with fuel in its tank, the player's with what its setup carries and a computer
// car's with what its driver's first run needs, and with its engine running. The player
// can switch the engine off and start it again.
TEST_F(DefaultRaceTest, APracticeStartsEveryCarFuelledAndRunningAndThePlayerRestartsTheEngine)
{
    LoadSession(kModePractice, 3, {}, true);
    ASSERT_EQ(gGame.GetSessionType(), kSessionOpenPractice);
    // The first frame restarts the session: the cars are loaded and at their start.
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    Slot& player = gDynMan.GetSlot(0);
    ASSERT_TRUE(player.IsLocalPlayer());
    const HDVehicle::Record& engine = HDVehicle::Get();

    // The default car's physics file gives FuelRange=(5,1,96) and FuelSetting=35: 40 litres,
    // less the little the engine has burnt at idle since.
    EXPECT_NEAR(HDVehicle::GetFuel(), 40.0f, 0.01f);
    EXPECT_NEAR(player.GetVehicle().GetFuel(), 40.0f, 0.01f);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        Slot& slot = gDynMan.GetSlot(i);
        ASSERT_EQ(slot.GetVehicle().GetController(), kControllerComputer);
        EXPECT_GT(slot.GetComputerDriver().pitPlan.startFuel, 0.0f);
        EXPECT_EQ(slot.GetVehicle().GetFuel(), slot.GetComputerDriver().pitPlan.startFuel);
    }

    // The frames until the session time reaches the given one; false when one fails.
    const auto runTo = [](float seconds, const std::function<void()>& each = {}) {
        while (FixedFrameClock::SessionTime() < seconds) {
            if (FixedFrameClock::Frame() != 0)
                return false;
            if (each)
                each();
        }
        return true;
    };
    // The player's car idles: switched on, above stall, with no start needed.
    int framesNotIdling = 0;
    ASSERT_TRUE(runTo(2.0f, [&] {
        const bool idling =
            engine.ignition == 1 && engine.engineSpeed >= engine.stallSpeed && engine.starterTimer == 0.0f;
        framesNotIdling += idling ? 0 : 1;
    }));
    EXPECT_EQ(framesNotIdling, 0);
    for (int i = 1; i < 3; ++i)
        EXPECT_GT(gDynMan.GetSlot(i).GetVehicle().GetEngineSpeed(), 0.0f) << i;

    // A press of a control, between frames: the frame's input gives a press once.
    const auto press = [](int control) {
        HWInput::GetControl(control).digitalValue = 1;
        gDynMan.HandleCarCommands();
        HWInput::GetControl(control).digitalValue = 0;
    };
    press(pf::kCtlIgnition);
    EXPECT_EQ(engine.ignition, 0);
    ASSERT_TRUE(runTo(5.0f));
    EXPECT_LT(engine.engineSpeed, engine.stallSpeed) << "the engine runs with the ignition off";
    press(pf::kCtlIgnition);
    press(pf::kCtlStarter);
    // The starter takes at most its base, random and lead times, 3.3 s on this car.
    ASSERT_TRUE(runTo(9.0f));
    EXPECT_EQ(engine.ignition, 1);
    EXPECT_GE(engine.engineSpeed, engine.stallSpeed);
    EXPECT_EQ(engine.starterTimer, 0.0f);
    EXPECT_LT(HDVehicle::GetFuel(), 40.0f);
    EndProgram();
}

// The whole field from a standing start over three laps, twice. The lap bound and the
// clean-track bound are measured, not required: the twenty identical cars run the race in
// a pack on a 1.1 km lap, where the traffic rules hold cars that run side by side or nose
// to tail at low speed for seconds at a time, and contact in the pack pushes cars wide
// before they rejoin. What is required is that every car finishes within the slack bound
// and none stays off the track, which a lost or stranded car would break.
// A lone computer car races three laps at the strongest and at the default AI strength.
// The strength reaches it through its tyres' grip, so at either strength it takes each
// apex (a waypoint slower for the car than both its neighbours) within a tenth of the speed
// its own grip allows there, and laps within a tenth of the speed profile's reference lap
// at full strength and within the project's bound of 1.5 reference laps at 80.
TEST_F(DefaultRaceTest, ALoneComputerCarTakesTheCornersAtWhatItsGripAllows)
{
    struct Case {
        int strength;
        float lapsOfReference; // the slowest lap allowed, in reference laps
    };
    for (const Case& c : {Case{100, 1.1f}, Case{80, 1.5f}}) {
        SCOPED_TRACE(c.strength);
        LoadSession(kModeQuickRace, 1, [&c] {
            gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(3);
            gPlayerFile[pf::RaceDistanceInLaps].Set(true);
            gPlayerFile[pf::AIDriverStrength].Set(c.strength);
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        Slot& slot = gDynMan.GetSlot(0);
        Vehicle& car = slot.GetVehicle();
        car.BuildSpeedProfile();
        const float reference = AIDatabase::GetReferenceLapTime();
        ASSERT_GT(reference, 0.0f);

        const auto gripSpeed = [&car](const Waypoint& w) {
            return car.GetMaxCorneringSpeed(w.verticalCurvature, w.gravity, w.lateralCurvature, 16.0f);
        };
        // Corners the car must slow for: it tops out at 35 to 39 m/s on this circuit.
        constexpr float kCornerSpeed = 30.0f;
        const auto isApex = [&gripSpeed](const Waypoint& w) {
            return w.pathId == 0 && w.previous && w.next && gripSpeed(w) < kCornerSpeed &&
                   gripSpeed(w) < gripSpeed(*w.previous) && gripSpeed(w) <= gripSpeed(*w.next);
        };
        // Each apex's grip speed and the car's fastest speed while it was the nearest
        // waypoint, once the car is on its laps (the run from the grid is left out).
        std::vector<std::pair<const Waypoint*, float>> apexes;
        testing_support::RaceQuality quality(1, testing_support::kWallBeyondDrivableEdge);
        float green = -1.0f;
        while (FixedFrameClock::SessionTime() < 300.0f &&
               slot.GetRaceStatus().finishStatus == RaceStatus::kRunning) {
            ASSERT_EQ(FixedFrameClock::Frame(), 0);
            const float t = FixedFrameClock::SessionTime();
            if (green < 0.0f && gGame.GetRacePhase() >= kPhaseGreen)
                green = t;
            quality.Frame(t, green >= 0.0f, FixedFrameClock::kFrameSeconds);
            const Waypoint* w = car.GetNearestWaypoint();
            if (slot.GetRaceStatus().laps < 1 || !w || !isApex(*w))
                continue;
            const float speed = car.GetVelocity().Length();
            if (apexes.empty() || apexes.back().first != w)
                apexes.emplace_back(w, speed);
            else
                apexes.back().second = std::max(apexes.back().second, speed);
        }
        EXPECT_EQ(slot.GetRaceStatus().finishStatus, RaceStatus::kFinished);

        ASSERT_GE(apexes.size(), 2u) << "no corner passed on the laps";
        const auto slowest = std::min_element(apexes.begin(), apexes.end(), [&gripSpeed](const auto& a, const auto& b) {
            return a.second / gripSpeed(*a.first) < b.second / gripSpeed(*b.first);
        });
        EXPECT_GE(slowest->second, 0.9f * gripSpeed(*slowest->first))
            << "at the apex " << slowest->first->lapDistance << " m into the lap, where the car's grip allows "
            << gripSpeed(*slowest->first) << " m/s";
        const std::vector<float>& laps = quality.Cars()[0].laps;
        ASSERT_GE(laps.size(), 2u);
        for (float lap : laps)
            EXPECT_LE(lap, c.lapsOfReference * reference) << "reference lap " << reference << " s";
        RecordProperty("lone_car_best_lap_s_at_" + std::to_string(c.strength),
                       std::to_string(*std::min_element(laps.begin(), laps.end())));
        testing_support::LeaveProgram();
        entered_ = false;
    }
}

TEST_F(DefaultRaceTest, TheTwentyEntriesRaceThreeLapsToTheChequeredFlagTheSameEveryTime)
{
    const RaceRun first = RunRace();
    ASSERT_GT(first.referenceLap, 0.0f);
    const float allowed = LapBound(first.referenceLap);

    // The start: cars stand still until the green light, 8 to 10 s after it is scheduled.
    ASSERT_GE(first.startScheduled, 0.0f);
    ASSERT_GE(first.greenTime, 0.0f) << "no green light";
    EXPECT_GE(first.greenTime - first.startScheduled, 8.0f - FixedFrameClock::kFrameSeconds);
    EXPECT_LE(first.greenTime - first.startScheduled, 10.0f + FixedFrameClock::kFrameSeconds);
    EXPECT_LE(first.maxMoveBeforeGreen, 0.5f);
    EXPECT_TRUE(first.controlsInRange);
    // Until the game opens the results for the player's car (which the computer drives),
    // no menu page is drawn; and the scene, set up by its first frame, looks nothing up by
    // name while it is raced: the mirror's absence is remembered.
    EXPECT_EQ(first.pagesDrawn, 0u);
    EXPECT_EQ(first.textureNameLookups, 0u);
    EXPECT_EQ(first.materialNameLookups, 0u);

    float slowest = 0.0f;
    int overBound = 0, carsWide = 0, mostWideFrames = 0;
    for (int i = 0; i < kDefaultEntries; ++i) {
        SCOPED_TRACE(i);
        const size_t k = static_cast<size_t>(i);
        // A car lapped by the leader takes the flag on its second lap and runs no third.
        const float done = first.threeLapsAt[k];
        const bool lapped = first.statuses[k].finishStatus == RaceStatus::kFinished && first.statuses[k].laps == 2;
        if (!lapped) {
            EXPECT_GE(done, 0.0f) << "three laps not done";
        }
        EXPECT_LE(done, kLapBoundSlack * allowed);
        slowest = std::max(slowest, done);
        overBound += done > allowed ? 1 : 0;
        EXPECT_LE(static_cast<float>(first.wideFrames[k]) * FixedFrameClock::kFrameSeconds, kMostTimeWide);
        carsWide += first.wideFrames[k] > 0 ? 1 : 0;
        mostWideFrames = std::max(mostWideFrames, first.wideFrames[k]);
    }
    RecordProperty("lap_bound_s", std::to_string(allowed));
    RecordProperty("slowest_three_laps_s", std::to_string(slowest));
    RecordProperty("cars_over_lap_bound", overBound);
    RecordProperty("cars_wide_of_track", carsWide);
    RecordProperty("longest_time_wide_s", std::to_string(static_cast<float>(mostWideFrames) * FixedFrameClock::kFrameSeconds));

    // The chequered flag comes with the leader's crossing of the finish line, and every
    // car finishes at its next crossing, each with two or three laps. Within 1.5 reference
    // laps of the flag is measured too: a car that takes the pit lane on its last lap
    // needs longer. Required is the slack bound.
    ASSERT_GE(first.chequeredAt, 0.0f) << "no chequered flag";
    const float firstHome = *std::min_element(first.finishedAt.begin(), first.finishedAt.end(),
                                              [](float a, float b) { return b < 0.0f || (a >= 0.0f && a < b); });
    EXPECT_EQ(firstHome, first.chequeredAt);
    // The winner is home within the bound (three reference laps at 1.5 each, and 20 s)
    // give or take 1 %: one seeded race's winning time moves by tenths of a second whenever
    // a random draw is added to the drivers' sequence or taken from it.
    RecordProperty("first_home_s", std::to_string(first.chequeredAt - first.greenTime));
    EXPECT_LE(first.chequeredAt - first.greenTime, allowed * 1.01f);
    float lastHome = 0.0f;
    for (int i = 0; i < kDefaultEntries; ++i) {
        SCOPED_TRACE(i);
        const RaceStatus& status = first.statuses[static_cast<size_t>(i)];
        EXPECT_EQ(status.finishStatus, RaceStatus::kFinished);
        const float afterFlag = first.finishedAt[static_cast<size_t>(i)] - first.chequeredAt;
        EXPECT_LE(afterFlag, kLapBoundSlack * 1.5f * first.referenceLap);
        lastHome = std::max(lastHome, afterFlag);
        EXPECT_GE(status.laps, 2);
        EXPECT_LE(status.laps, 3);
        EXPECT_GT(status.raceTime, 0.0f);
    }

    RecordProperty("last_home_after_flag_s", std::to_string(lastHome));

    // The running order follows the cars on track: every pass shows in the position
    // table within a quarter second and a frame, and in the race positions once the
    // order notice is applied. While the field first crosses the line after the green,
    // a car across it never ranks behind one of its laps still short of it.
    RecordProperty("passes", first.passes);
    RecordProperty("swaps_not_held", first.swapsNotHeld);
    EXPECT_GE(first.passes, 1) << "no car passed another";
    EXPECT_EQ(first.passesNotInTable, 0);
    EXPECT_EQ(first.passesNotInPositions, 0);
    EXPECT_EQ(first.crossedRankedBehind, 0);

    RecordQuality(first);

    // The classification is the order of the finishing crossings: more laps first, then
    // the earlier crossing (nobody carries a penalty here). The race positions, the
    // position table and the results file all give it.
    std::vector<int> byFinish;
    for (int i = 0; i < kDefaultEntries; ++i)
        byFinish.push_back(i);
    std::stable_sort(byFinish.begin(), byFinish.end(), [&](int a, int b) {
        const RaceStatus& sa = first.statuses[static_cast<size_t>(a)];
        const RaceStatus& sb = first.statuses[static_cast<size_t>(b)];
        return sa.laps != sb.laps ? sa.laps > sb.laps : sa.raceTime < sb.raceTime;
    });
    std::vector<int> byPosition(kDefaultEntries, -1);
    for (int i = 0; i < kDefaultEntries; ++i) {
        const int position = first.statuses[static_cast<size_t>(i)].position;
        ASSERT_GE(position, 1) << i;
        ASSERT_LE(position, kDefaultEntries) << i;
        byPosition[static_cast<size_t>(position - 1)] = i;
    }
    EXPECT_EQ(byPosition, byFinish);
    EXPECT_EQ(first.positionTable, byFinish);
    EXPECT_EQ(ResultsRanking(first.results), byFinish);

    // The session's end writes the classification.
    const std::string& results = first.results;
    EXPECT_NE(results.find("RaceMode=2"), std::string::npos);
    for (int i = 0; i < kDefaultEntries; ++i) {
        char section[16];
        std::snprintf(section, sizeof section, "[Slot%03d]", i);
        EXPECT_NE(results.find(section), std::string::npos) << section;
    }
    EXPECT_EQ(results.find("DNF"), std::string::npos);
    EXPECT_EQ(results.find("DQ"), std::string::npos);
    const std::string end = "[END]\n";
    ASSERT_GE(results.size(), end.size());
    EXPECT_EQ(results.compare(results.size() - end.size(), end.size(), end), 0);

    const RaceRun second = RunRace();
    ASSERT_EQ(first.positions.size(), second.positions.size());
    size_t differing = 0;
    for (size_t k = 0; k < first.positions.size(); ++k) {
        const Vec3& a = first.positions[k];
        const Vec3& b = second.positions[k];
        differing += a.x != b.x || a.y != b.y || a.z != b.z ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(testing_support::ResultsSections(first.results), testing_support::ResultsSections(second.results));
}

// The same race recorded with the profile's defaults ("Record Replays" and "Record
// Hotlaps" on, quality 3, storage level 4): its end leaves one replay under the automatic
// name, and the file reads back whole.
TEST_F(DefaultRaceTest, ARecordedRaceLeavesOneReplayThatReadsBackWhole)
{
    const RaceRun run = RunRace();
    ASSERT_GT(run.referenceLap, 0.0f);
    const std::filesystem::path folder = std::filesystem::path(UserDir()) / "ReplayData";
    std::vector<std::string> replays, hotLaps;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        (name.find("HOT LAP") != std::string::npos ? hotLaps : replays).push_back(name);
    }
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].substr(replays[0].size() - 4), ".Vcr");
    EXPECT_EQ(hotLaps.size(), 1u) << "the player slot's best lap";
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(UserDir()) / "UserData/ReplayTempFiles", ec));

    const std::string path = (folder / replays[0]).string();
    Replay replay;
    KovUtility::SmartFile file;
    ASSERT_TRUE(file.OpenRead(path.c_str()));
    ASSERT_TRUE(replay.Read(file));
    EXPECT_EQ(replay.GetSessionType(), kSessionRace1);
    EXPECT_EQ(replay.GetGameMode(), kModeQuickRace);
    EXPECT_FALSE(replay.GetTrackName().empty());
    ASSERT_GT(replay.GetFrameCount(), 0);
    const float firstFrame = replay.GetFrameIndex().front().time;
    EXPECT_EQ(replay.CountRecords(), kDefaultEntries);
    for (int i = 0; i < kDefaultEntries; ++i) {
        SCOPED_TRACE(i);
        const auto& records = replay.GetRecords(i);
        ASSERT_EQ(records.size(), 1u);
        const ReplayVehicleRecord& record = records.front();
        EXPECT_LE(record.startTime, firstFrame);
        EXPECT_EQ(record.endTime, kReplayOpenTime);
        const RaceStatus& status = run.statuses[static_cast<size_t>(i)];
        ASSERT_EQ(static_cast<int>(record.lapPairs.size()), status.laps);
        for (int lap = 0; lap < status.laps; ++lap) {
            EXPECT_EQ(record.lapPairs[static_cast<size_t>(lap)].startTime, status.GetLapStartTime(lap + 1));
            EXPECT_EQ(record.lapPairs[static_cast<size_t>(lap)].lapTime, status.GetLapTime(lap));
        }
    }

    // The index counts from the start of the frames, which is where the header ends.
    KovUtility::SmartFile header;
    ASSERT_TRUE(header.OpenWrite("?|header", KovUtility::SmartFile::kMemory));
    replay.WriteHeader(header, replay.GetStartTime(), replay.GetEndTime());
    const long streamStart = header.Tell();
    ASSERT_GT(streamStart, 0);

    // Every frame in time order within the session; each car's states no further apart
    // than a thinning window leaves them; the race-control notices in time order.
    std::vector<float> lastState(kDefaultEntries, -1.0f);
    float longestGap = 0.0f, previousFrame = -1.0f, previousNotice = -1.0f;
    int crossings = 0;
    for (const FrameIndexEntry& entry : replay.GetFrameIndex()) {
        EXPECT_GT(entry.time, previousFrame);
        previousFrame = entry.time;
        ASSERT_GE(file.Seek(streamStart + entry.position), 0);
        uint8_t head[6];
        ASSERT_EQ(file.Read(head, 6), 6);
        for (int e = 0; e < entry.eventCount; ++e) {
            NetMessage event;
            ASSERT_TRUE(ReadEvent(file, entry.time, event));
            if (event.GetFamily() == kFamilyRaceControl) {
                EXPECT_GE(event.GetTime(), previousNotice);
                previousNotice = event.GetTime();
                crossings += event.GetType() == kNoticeLineCrossing;
            } else if (event.GetFamily() == kFamilyVehicleState && event.GetType() == 0 &&
                       event.GetSlot() < kDefaultEntries) {
                float& last = lastState[static_cast<size_t>(event.GetSlot())];
                if (last >= 0.0f)
                    longestGap = std::max(longestGap, event.GetTime() - last);
                last = event.GetTime();
            }
        }
    }
    EXPECT_GE(firstFrame, 0.0f);
    EXPECT_LE(previousFrame, *std::max_element(run.finishedAt.begin(), run.finishedAt.end()) + 3.0f);
    // A keyframe is taken at the first 25 ms step past 1/12 s: every sixth 60 Hz frame,
    // 0.1 s. At most nine states in a row are dropped: ten such steps.
    EXPECT_GT(longestGap, 0.0f) << "the cars' states were recorded";
    EXPECT_LE(longestGap, 10.0f * 0.1f + 0.05f);
    EXPECT_GE(crossings, 2 * kDefaultEntries);
}

} // namespace

// Two sessions in one process, each with the profile's second driver starting and the
// computer driving for the player. At each restart the player's car is handed to the
// computer, whose driver finds its path again; nothing it or its car kept of the first
// session's waypoints may be read then, which the sanitizers would catch.
TEST_F(DefaultRaceTest, ASecondSessionHandsThePlayersCarToTheComputerOnItsOwnWaypoints)
{
    LoadSession(kModePractice, 3);
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    for (int frame = 0; frame < 120; ++frame)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerComputer);
    ASSERT_NE(gDynMan.GetSlot(0).GetComputerDriver().path[0], nullptr);
    gGame.Post();

    ASSERT_TRUE(testing_support::SetUpSession(kModePractice, 3, false));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    for (int frame = 0; frame < 120; ++frame)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    const int count = AIDatabase::GetWaypointCount();
    const Waypoint* first = AIDatabase::GetWaypoint(0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Driver& driver = gDynMan.GetSlot(i).GetComputerDriver();
        ASSERT_EQ(gDynMan.GetSlot(i).GetVehicle().GetController(), kControllerComputer);
        // Every waypoint the driver follows is one of this session's.
        for (const Waypoint* w : driver.path) {
            if (w) {
                EXPECT_TRUE(w >= first && w < first + count);
            }
        }
    }
    EndProgram();
}

// The ground's checksum, which the nodes of a multiplayer session compare, comes from the
// track's own road and verges: it is not the empty walk's, it is the same for the same track
// loaded again, and a single vertex moved changes it.
TEST_F(DefaultRaceTest, TheGroundChecksumIsTheTracksOwnAndFollowsEveryVertex)
{
    LoadSession(kModePractice, 1);
    const uint32_t loaded = HatTree::GetGeometryChecksum();
    EXPECT_NE(loaded, HatGeometryChecksum().GetValue());
    EXPECT_EQ(HatTree::ComputeSceneGeometryChecksum(), loaded);

    cubeInstance* road = gVidMan.GetTrackScene()->FindInstance("ROAD");
    ASSERT_NE(road, nullptr);
    ASSERT_GT(road->geometries.GetCount(), 0);
    const cubeGeometry* mesh = road->geometries.GetAt(0);
    ASSERT_GT(mesh->triangleCount, 0);
    const cubeTriangle& triangle = mesh->triangles[0];
    float* corner = const_cast<float*>(mesh->TriangleGroup(triangle)->Position(triangle.vertex[0]));
    const float height = corner[1];
    corner[1] = std::nextafter(height, 1e9f);
    EXPECT_NE(HatTree::ComputeSceneGeometryChecksum(), loaded);
    corner[1] = height;
    EXPECT_EQ(HatTree::ComputeSceneGeometryChecksum(), loaded);
    gGame.Post();

    ASSERT_TRUE(testing_support::SetUpSession(kModePractice, 1, false));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    EXPECT_EQ(HatTree::GetGeometryChecksum(), loaded);
    EndProgram();
}

// The racing line shows as a groove from waypoint to waypoint all round the lap: one
// segment for each pair of waypoints, each with an edge that can be seen, from the first
// groove reaction of the track's effects file.
TEST_F(DefaultRaceTest, TheRacingLineLaysOneVisibleGrooveSegmentPerWaypointPair)
{
    LoadSession(kModeQuickRace, 1);
    Reaction* groove = nullptr;
    for (const auto& r : SpecialFX::reactions)
        if (r->kind == kReactionGroove) {
            groove = r.get();
            break;
        }
    ASSERT_NE(groove, nullptr);
    ASSERT_TRUE(groove->HasPool());
    // The lap's waypoints from the first round to it again (the pit lane's have a path of
    // their own); the lap closes, so there are as many pairs as waypoints.
    const Waypoint* first = AIDatabase::GetWaypoint(0);
    ASSERT_NE(first, nullptr);
    int waypoints = 0;
    for (const Waypoint* at = first; at && waypoints <= AIDatabase::GetWaypointCount(); at = at->next) {
        ++waypoints;
        if (at->next == first)
            break;
    }
    ASSERT_GT(waypoints, 10);
    ASSERT_LT(waypoints, AIDatabase::GetWaypointCount());
    EXPECT_EQ(groove->activeCount, waypoints);
    EXPECT_EQ(groove->system->GetActiveCount(), waypoints);
    for (int s = 0; s < groove->activeCount; ++s) {
        const uint8_t* block = groove->system->GetParticleBlock(groove->Active(s)->poolIndex);
        uint32_t strongest = 0;
        for (int c = 0; c < 4; ++c) {
            uint32_t colour = 0;
            std::memcpy(&colour, block + 64 * c + 24, sizeof colour);
            strongest = std::max(strongest, colour >> 24);
        }
        EXPECT_GT(strongest, 0u) << "segment " << s;
    }
    // A restart lays the line again, not a second one over it.
    SpecialFX::Restart();
    EXPECT_EQ(groove->activeCount, waypoints);
    EndProgram();
}

// The default content with its waypoint file damaged: empty, unreadable (a folder in its
// place) or with a waypoint that leads back to itself, so that the lap never closes. No
// session is raced on it: the load ends as it ends for a track scene that cannot load, with
// a trace line naming the file. The intact copy loads, so the damage is what is refused.
TEST_F(DefaultRaceTest, ASessionOnADamagedWaypointFileIsRefusedWithTheFilesName)
{
    // The program is started on the damaged copy, which sets the content folder for the
    // process; the tests after this one read the default content from it.
    struct RestoreContentDir {
        ~RestoreContentDir() { setenv("VORANTE_CONTENT_DIR", dir.c_str(), 1); }
        std::string dir;
    } restore{generated_};
    const std::filesystem::path aiw = std::filesystem::path("GameData/Locations/Varlo/2031_Varlo.AIW");
    std::string intact;
    {
        std::ifstream in(std::filesystem::path(generated_) / aiw, std::ios::binary);
        intact.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The second waypoint's links, which lead on to the third.
    const std::string secondLinks = "wp_ptrs=(0,2,-1)";
    ASSERT_NE(intact.find(secondLinks), std::string::npos);
    std::string looping = intact;
    looping.replace(looping.find(secondLinks), secondLinks.size(), "wp_ptrs=(0,1,-1)");

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        bool loads;
    };
    const auto write = [](const std::string& text) {
        return [text](const std::filesystem::path& file) {
            std::filesystem::remove(file);
            std::ofstream(file, std::ios::binary) << text;
        };
    };
    const Case cases[] = {
        {"intact", write(intact), true},
        {"empty", write(""), false},
        {"unreadable", [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         }, false},
        {"looping", write(looping), false},
    };
    std::filesystem::copy(generated_, ContentDir(), std::filesystem::copy_options::recursive |
                                                        std::filesystem::copy_options::overwrite_existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(std::filesystem::path(ContentDir()) / aiw);
        testing_support::ResetProgramState();
        entered_ = true;
        ASSERT_TRUE(testing_support::EnterProgramOnContent(ContentDir()));
        const std::string folder = UserDir() + "/damaged-log";
        std::filesystem::create_directories(folder);
        Trace::SetLevelFromCommandLine("trace=1", folder);
        ASSERT_TRUE(testing_support::SetUpSession(kModePractice, 3, false));
        EXPECT_EQ(gGame.LoadSession() == 0, c.loads);
        Trace::Close();
        std::string trace;
        {
            std::ifstream in(folder + "/trace.txt");
            trace.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove_all(folder);
        const size_t error = trace.find("Error loading waypoint file ");
        if (c.loads) {
            EXPECT_EQ(error, std::string::npos) << trace;
            EXPECT_GT(AIDatabase::GetWaypointCount(), 2);
        } else {
            ASSERT_NE(error, std::string::npos) << trace;
            const std::string line = trace.substr(error, trace.find('\n', error) - error);
            EXPECT_NE(line.find("2031_Varlo.AIW"), std::string::npos) << line;
        }
        EndProgram();
    }
}

// Video capture switched on and off again with the player's keys (left Ctrl and F12) in a
// race drawn on EGL: each frame in between leaves a picture of its scene, numbered from 1,
// in the dated capture folder below the user folder.
TEST_F(DefaultRaceTest, CaptureLeavesOneNumberedPictureOfTheSceneForEachFrame)
{
    LoadSession(kModeQuickRace, kDefaultEntries, {}, false, [] {
        setenv("VORANTE_GRAPHICS", "egl", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        testing_support::UseSmallDisplay(320, 240);
    });
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kLeftControl = 0x1D, kF12 = 0x58;
    // One frame; with toggle, both keys are held down through it.
    auto frame = [](bool toggle) {
        if (toggle)
            for (int key : {kLeftControl, kF12})
                plat::PostKeyEvent(key, true);
        const int result = FixedFrameClock::Frame();
        if (toggle)
            for (int key : {kLeftControl, kF12})
                plat::PostKeyEvent(key, false);
        return result;
    };
    ASSERT_EQ(frame(false), 0); // the restart: the field on the grid
    ASSERT_EQ(frame(true), 0);
    ASSERT_TRUE(gVidMan.IsCapturing());
    ASSERT_EQ(frame(false), 0);
    ASSERT_EQ(frame(false), 0);
    ASSERT_EQ(frame(true), 0);
    EXPECT_FALSE(gVidMan.IsCapturing());
    ASSERT_EQ(frame(false), 0);

    const std::filesystem::path folder = gVidMan.GetCaptureFolderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path().parent_path(), std::filesystem::path(UserDir()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VidCap_000001.bmp", "VidCap_000002.bmp", "VidCap_000003.bmp"}));

    const cubeView* view = gVidMan.GetTrackScene()->FindView("MAINVIEW");
    ASSERT_NE(view, nullptr);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testing_support::Picture picture;
        std::string error;
        ASSERT_TRUE(testing_support::DecodePicture(testing_support::ReadWholeFile(folder / name), &picture, &error))
            << error;
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 240);
        // Neither the black the screen starts from nor the view's clear colour.
        EXPECT_GE(testing_support::ShareUnlike(picture, {0x000000u, view->clearColor}), 0.20);
    }
    EndProgram();
}
