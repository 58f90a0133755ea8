#pragma once
// A program test that races computer cars on the synthetic track over a plane ground:
// Quick Race with a plain standing start (no pit-lane period and no grid walk before the
// lights), a grid place for each car and a pit spot for every second one.
#include <algorithm>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/hattree.h"
#include "support/HeadlessRace.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

namespace testing_support {

class SyntheticRaceTest : public ProgramTest {
protected:
    explicit SyntheticRaceTest(int cars) : cars_(cars) {}

    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(tarn::gPlayerFile.SelectGameMode(tarn::kModeQuickRace));
        tarn::gPlayerFile.OfCurrentMode(tarn::pf::Reconnaissance).Set(0);
        tarn::gPlayerFile.OfCurrentMode(tarn::pf::GridWalkthrough).Set(0);
        tarn::HatTree::Reset();
        tarn::HDVehicle::Reset();
        tarn::AIDatabase::Reset();
        ASSERT_TRUE(LoadPlaneHat(root_.string(), 1000.0));
        options_.width = 550.0f;
        options_.depth = 230.0f;
        options_.spacing = 4.5f;
        options_.gridPlaces = cars_;
        options_.pitSpots = std::max(1, cars_ / 2);
        track_ = synthetic_track::Build(options_);
    }

    void TearDown() override
    {
        headless_race::Release(cars_);
        tarn::AIDatabase::Reset();
        tarn::HatTree::Reset();
        tarn::HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    const int cars_;
    synthetic_track::Options options_;
    synthetic_track::Track track_;
};

} // namespace testing_support
