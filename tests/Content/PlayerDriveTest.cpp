// The player's car on the default content, driven by script through a virtual wheel and
// pedals: it launches, shifts through the gears, stops, corners and laps like a touring
// car, and its tyres stay at physical temperatures and pressures. Shorter than the
// benchmark's drives (bench/hdvdrive), with looser bounds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Framework/Trace.h"
#include "support/PlayerDriveRuns.h"
#include "support/ProgramState.h"

using namespace tarn;
using namespace testing_support;

namespace {

class PlayerDriveTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        wheel_ = std::make_unique<ScriptedWheel>();
        if (!wheel_->Attached())
            GTEST_SKIP() << "no virtual controllers here";
        const std::string content = Content();
        ASSERT_FALSE(HasFatalFailure());
        entered_ = true;
        ASSERT_TRUE(EnterProgramOnContent(content));
        if (traced_)
            Trace::SetLevelFromCommandLine("trace=1", TraceFolder());
        ASSERT_TRUE(SetUpPlayerSession());
        ASSERT_TRUE(LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_TRUE(plan_.Build(0.85, 0.8));
        wheel_->Bind();
    }

    void TearDown() override
    {
        if (entered_) {
            wheel_->Unbind();
            if (!posted_)
                gGame.Post();
            LeaveProgram();
        }
        wheel_.reset();
        ProgramTest::TearDown();
    }

    // The content the session runs on: the default content as generated.
    virtual std::string Content() { return generated_; }
    // The session the player drives in: a practice alone on the track.
    virtual bool SetUpPlayerSession() { return SetUpPlayerPractice(); }
    std::string TraceFolder() const { return UserDir() + "/drive-log"; }

    static std::string Generated()
    {
        const char* given = std::getenv("VORANTE_CONTENT_DIR");
        return given ? given : "";
    }

    const std::string generated_ = Generated();
    std::unique_ptr<ScriptedWheel> wheel_;
    TrackPlan plan_;
    bool entered_ = false;
    // Set by a fixture that reads the trace: it is written from the program's start.
    bool traced_ = false;
    bool posted_ = false;
};

TEST_F(PlayerDriveTest, TheCarLaunchesStopsAndCornersLikeATouringCar)
{
    // The player's own car, on the detailed model, fuelled and with its engine running.
    Slot& slot = gDynMan.GetSlot(0);
    ASSERT_EQ(slot.GetVehicle().GetController(), kControllerLocalPlayer);
    ASSERT_TRUE(HDVehicle::Get().runnable);

    // A practice starts the car in its garage, in the pit lane, whose automatic drive
    // switches the pit limiter on: the launch is measured from the first grid spot, with
    // the car on the track and its limiter off, as a start on the grid leaves it.
    PlaceOnGrid(0);
    slot.GetVehicle().GetPitAction().StartOnTrack();
    HDVehicle::SetPitLimiter(false, true);
    const StandingStart start = RunStandingStart(*wheel_, plan_);
    EXPECT_GT(start.zeroToHundred, 4.0);
    EXPECT_LT(start.zeroToHundred, 10.0);
    EXPECT_GE(start.topGear, 4);
    const double predicted = PredictedSpeed(start.distance);
    EXPECT_NEAR(start.endSpeed, predicted, 0.1 * predicted);
    EXPECT_LT(start.worstSlipRatio, 0.3);

    const Stop stop = RunStop(*wheel_, plan_);
    EXPECT_GT(stop.distance, 24.0);
    EXPECT_LT(stop.distance, 45.0);
    EXPECT_GT(stop.peakDeceleration, 0.9);
    EXPECT_LT(stop.peakDeceleration, 1.6);

    const SteadyCorner corner = RunSteadyCorner(*wheel_, plan_, std::sqrt(1.15 * kGravity * 40.0));
    EXPECT_GT(corner.lateralG, 0.8);
    EXPECT_LT(corner.lateralG, 1.5);
    // Steering into a left-hand corner is steering to the left.
    EXPECT_LT(corner.steering, 0.0);
}

TEST_F(PlayerDriveTest, AttackingLapsKeepTheTyresPhysicalAndTheCarOnTheGround)
{
    const Attack attack = RunAttack(*wheel_, plan_, 25.0);
    // Round the first corners and well on towards the next lap.
    EXPECT_GT(attack.distance, 450.0);
    EXPECT_GT(attack.coolestTread, 280.0);
    EXPECT_LT(attack.hottestTread, 430.0);
    EXPECT_LT(attack.worstPressureShare, 0.2);
    EXPECT_LT(attack.worstSlipRatio, 0.3);
    EXPECT_GT(attack.lowestHeight, -1.0);
    for (const DriveSample& s : attack.samples)
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(std::isfinite(s.carcass[i]) && std::isfinite(s.pressure[i])) << s.time;
}

// Trace lines and results as the file layer names files, without regard to case.
std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The default content with the torques of its car's engine file at 1e308: a finite
// number, so the file reads, but one that overflows the engine's integration within a
// step. The player's car is driven on it from the grid.
class OverflowingEngineTest : public PlayerDriveTest {
protected:
    static constexpr const char* kEngineFile = "GameData/Teams/QRLS_2031/QRLS_2031.ENG";

    OverflowingEngineTest() { traced_ = true; }

    // The program started on the damaged copy has set the content folder for the process;
    // the tests after this one read the default content from it.
    void TearDown() override
    {
        PlayerDriveTest::TearDown();
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    }

    std::string Content() override
    {
        std::filesystem::copy(generated_, ContentDir(), std::filesystem::copy_options::recursive |
                                                            std::filesystem::copy_options::overwrite_existing);
        const std::filesystem::path engine = std::filesystem::path(ContentDir()) / kEngineFile;
        std::ifstream in(engine, std::ios::binary);
        const std::string intact((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::regex point(R"(RPMTorque=\(([^,]*),[^,]*,[^)]*\))");
        const std::string damaged = std::regex_replace(intact, point, "RPMTorque=($1,1e308,1e308)");
        EXPECT_NE(damaged, intact) << "the engine file has no torque curve";
        std::filesystem::remove(engine);
        std::ofstream(engine, std::ios::binary) << damaged;
        return ContentDir();
    }

    // A race, whose results hold every entry's section with its lap distance, as the
    // practice's hold only the entries with a timed lap; two computer cars start behind.
    bool SetUpPlayerSession() override
    {
        gPlayerFile[pf::ShiftMode].Set(3);
        gPlayerFile[pf::AutoClutch].Set(1);
        return SetUpSession(kModeQuickRace, 3, true);
    }
};

// A step that overflows is undone before anything outside the model reads it: the car
// keeps a finite place and lap distance on every frame, the trace tells once which car's
// files did it, and the session's results hold numbers.
TEST_F(OverflowingEngineTest, TheCarStaysFiniteTheTraceNamesItsFilesOnceAndTheResultsHoldNumbers)
{
    const HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_TRUE(v.runnable);
    const std::vector<DriveSample> samples =
        RunDrive(*wheel_, 4.0, [this](const DriveSample& s, DriverInputs& in) {
            in = FollowLine(plan_, s.car, 30.0);
            in.throttle = 1.0f;
            return true;
        });
    ASSERT_GE(samples.size(), 200u);
    for (const DriveSample& s : samples) {
        ASSERT_TRUE(std::isfinite(s.car.lapDistance)) << s.time;
        ASSERT_TRUE(std::isfinite(s.car.position.x) && std::isfinite(s.car.position.y) &&
                    std::isfinite(s.car.position.z))
            << s.time;
    }
    // The computer cars run the simple model on the same engine file.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Vehicle& entry = gDynMan.GetSlot(i).GetVehicle();
        const Vec3 place = entry.GetPosition();
        EXPECT_TRUE(std::isfinite(place.x) && std::isfinite(place.y) && std::isfinite(place.z));
        EXPECT_TRUE(std::isfinite(entry.GetLapDistance()));
        EXPECT_TRUE(std::isfinite(gDynMan.GetSlot(i).GetRaceStatus().lapDistance));
    }

    posted_ = true;
    gGame.Post();
    std::string results;
    {
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/Results/raceresults.txt");
        results.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(results.find("[Slot000]"), std::string::npos) << results;
    EXPECT_EQ(Lowered(results).find("nan"), std::string::npos) << results;

    Trace::Close();
    std::ifstream in(TraceFolder() + "/trace.txt");
    // One line for the player's detailed car; the simple model's cars say at load that
    // they run without the engine's torque.
    std::vector<std::string> naming;
    int simpleModelLines = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string lowered = Lowered(line);
        if (lowered.find("qrls_2031.eng") == std::string::npos)
            continue;
        if (lowered.find("simple model") != std::string::npos)
            ++simpleModelLines;
        else
            naming.push_back(lowered);
    }
    EXPECT_GT(simpleModelLines, 0);
    ASSERT_EQ(naming.size(), 1u);
    EXPECT_NE(naming[0].find("qrls_2031_01.car"), std::string::npos) << naming[0];
    EXPECT_NE(naming[0].find("qrls_2031.hdc"), std::string::npos) << naming[0];
}

} // namespace
