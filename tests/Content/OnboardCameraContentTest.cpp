// The default content's onboard camera files read by the onboard camera manager: the
// shared "defviews.cam", the car model's own file and the track's "pitviews.cam" hold the
// cameras the description gives, and each written back reads in again the same.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/BlowFishFile.h"
#include "support/ProgramState.h"

using namespace tarn;
using kovCam::kovLocalCam;
using Place = AttachedCameraManager::Place;

namespace {

// An unset variable comes back as an empty string, so callers test empty() and no std::string is
// ever built from a null pointer.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One onboard camera of the description's [cameras] section.
struct DescribedCamera {
    std::string kind; // "onboard", "extra" or "pitview"
    std::string name;
    float pivot[3];
    float angleOffset[3];
    float radius;
    float radiusLimits[2];
    float rates[3];
    float fov[2];
};

// Scans the description line by line and keeps the camera lines of its [cameras] section in file
// order, which the extras are later matched against. A file that cannot be opened gives an empty
// list.
std::vector<DescribedCamera> DescribedCameras()
{
    std::ifstream in(Env("VORANTE_CONTENT_DESCRIPTION"));
    std::vector<DescribedCamera> found;
    std::string line;
    bool inCameras = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // rfind with position 0 matches only at the start of the line, so text after the
            // header does no harm. Any other header switches the section off again.
            inCameras = line.rfind("[cameras]", 0) == 0;
            continue;
        }
        std::istringstream s(line);
        DescribedCamera c;
        // Lines outside the section, blank ones and those starting with another word are dropped
        // here, before any camera field is read.
        if (!inCameras || !(s >> c.kind) || (c.kind != "onboard" && c.kind != "extra" && c.kind != "pitview"))
            continue;
        s >> c.name;
        // Cuts the enclosing character off each end: a token of 9 characters becomes substr(1, 7).
        // Since >> stops at white space, a name must not contain a blank.
        c.name = c.name.substr(1, c.name.size() - 2);
        // The order of this list is the column order of a camera line, 14 numbers in all; changing
        // one means changing the other.
        for (float* value : {&c.pivot[0], &c.pivot[1], &c.pivot[2], &c.angleOffset[0], &c.angleOffset[1],
                             &c.angleOffset[2], &c.radius, &c.radiusLimits[0], &c.radiusLimits[1], &c.rates[0],
                             &c.rates[1], &c.rates[2], &c.fov[0], &c.fov[1]})
            s >> *value;
        found.push_back(c);
    }
    return found;
}

class OnboardCameraContentTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A failed assertion returns from SetUp at once, leaving home_ empty, which TearDown
        // checks.
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        // generated_ was read when the fixture was constructed, before the base SetUp ran, so the
        // variable holds that folder again whatever the base set.
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
        scene_.CreateView(&mainView_, "MAINVIEW", 0);
        mainView_->SetClipPlanes(0.5f, 1500.0f);
        // The video manager is given a pointer to a member of this fixture, so TearDown has to
        // take it back before the fixture is destroyed.
        gVidMan.SetTrackScene(&scene_);
        // The vehicle entries name their files relative to the content folder, where the
        // game runs.
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(generated_);
    }

    void TearDown() override
    {
        if (!home_.empty())
            std::filesystem::current_path(home_);
        gVidMan.SetTrackScene(nullptr);
        // Keys are registered for the whole process, so the write key of the second test would
        // otherwise outlast it.
        KovUtility::BlowFishFile::ClearKeys();
        ProgramTest::TearDown();
    }

    // The three files with the described cameras each holds: the five standard ones
    // (which the pit views lack) and its extras.
    struct CameraFile {
        std::string path;
        bool standard;
        // Kinds of described cameras expected among the file's extras; an empty list means the
        // file must have none.
        std::vector<std::string> extraKinds;
    };
    std::vector<CameraFile> Files()
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method returns a vector.
        EXPECT_EQ(RaceSetup::LoadVehicleList(), 20);
        const VehicleInfo* car = RaceSetup::GetVehicleAt(0);
        return {
            {generated_ + "/GameData/Teams/defviews.cam", true, {"extra"}},
            {car ? car->cameraFile : std::string(), true, {}},
            {generated_ + "/GameData/Locations/Varlo/pitviews.cam", false, {"pitview"}},
        };
    }

    const std::string generated_ = Env("VORANTE_CONTENT_DIR");
    cubeScene scene_;
    cubeView* mainView_ = nullptr;
    std::filesystem::path home_;
};

// Compares one loaded camera with its description, without converting any unit. The checks are
// non-fatal, so one run reports every field that differs.
void ExpectDescribed(const kovLocalCam& camera, const DescribedCamera& d)
{
    EXPECT_STREQ(camera.name.CStr(), d.name.c_str());
    EXPECT_FLOAT_EQ(camera.fov[0], d.fov[0]);
    EXPECT_FLOAT_EQ(camera.fov[1], d.fov[1]);
    // The cockpit camera sits at the driver's eye whatever its pivot says.
    if (d.name != "COCKPIT") {
        EXPECT_TRUE(camera.positionOffset == Vec3(d.pivot[0], d.pivot[1], d.pivot[2]));
    }
    EXPECT_TRUE(camera.orientationOffset == Vec3(d.angleOffset[0], d.angleOffset[1], d.angleOffset[2]));
    EXPECT_FLOAT_EQ(camera.radius, d.radius);
    EXPECT_FLOAT_EQ(camera.radiusLimits[0], d.radiusLimits[0]);
    EXPECT_FLOAT_EQ(camera.radiusLimits[1], d.radiusLimits[1]);
    EXPECT_TRUE(camera.orientationRate == Vec3(d.rates[0], d.rates[1], d.rates[2]));
}

TEST_F(OnboardCameraContentTest, EachFileLoadsWithTheCamerasItHolds)
{
    const auto described = DescribedCameras();
    ASSERT_FALSE(described.empty());
    for (const CameraFile& file : Files()) {
        SCOPED_TRACE(file.path);
        AttachedCameraManager manager;
        ASSERT_EQ(manager.Load(file.path.c_str()), 0);
        std::vector<const DescribedCamera*> extras;
        for (const DescribedCamera& d : described) {
            if (d.kind == "onboard") {
                const auto* camera = static_cast<const kovLocalCam*>(manager.FindByName(d.name.c_str()));
                if (file.standard) {
                    ASSERT_NE(camera, nullptr) << d.name;
                    ExpectDescribed(*camera, d);
                } else {
                    // The pit views must not contain a standard camera, so finding one by name is
                    // the failure here.
                    EXPECT_EQ(camera, nullptr) << d.name;
                }
            } else if (std::find(file.extraKinds.begin(), file.extraKinds.end(), d.kind) != file.extraKinds.end()) {
                // The pointers stay valid because described is const and outlives the loop.
                extras.push_back(&d);
            }
        }
        // Fatal, because the loop below indexes manager.extras by the expected count. The order
        // counts too: extra i must be the i-th matching line of the description.
        ASSERT_EQ(manager.extrasCount, static_cast<int>(extras.size()));
        for (size_t i = 0; i < extras.size(); ++i) {
            SCOPED_TRACE(extras[i]->name);
            ExpectDescribed(manager.extras[i], *extras[i]);
        }
        // The standard names land in their places.
        if (file.standard) {
            // FindByName above does not tell which place a camera took, so two places are checked
            // by index.
            EXPECT_STREQ(manager.CameraAt(Place::kNose)->name.CStr(), "NOSECAM");
            EXPECT_STREQ(manager.CameraAt(Place::kChase)->name.CStr(), "SWINGMAN");
        }
    }
}

// Loads each file, saves it, loads the copy into a second manager and compares the two managers
// with each other, not with the description.
TEST_F(OnboardCameraContentTest, EachFileWrittenBackReadsInTheSame)
{
    const uint8_t key[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
    // The write key is registered before the first Save.
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    int written = 0;
    for (const CameraFile& file : Files()) {
        SCOPED_TRACE(file.path);
        AttachedCameraManager first;
        ASSERT_EQ(first.Load(file.path.c_str()), 0);
        // The counter gives each file its own copy in the user folder, copy0.cam to copy2.cam, so
        // the content's files are not overwritten.
        const std::string copy = UserDir() + "/copy" + std::to_string(written++) + ".cam";
        ASSERT_EQ(first.Save(copy.c_str(), true), 0);
        AttachedCameraManager second;
        ASSERT_EQ(second.Load(copy.c_str()), 0);

        std::vector<std::pair<const kovLocalCam*, const kovLocalCam*>> pairs;
        // Steps through the places as integers, both ends included, so the enumerators from kNose
        // to kAction must stay consecutive.
        for (int place = Place::kNose; place <= Place::kAction; ++place)
            pairs.emplace_back(first.CameraAt(place), second.CameraAt(place));
        // Must hold before the loop below, which indexes the second manager's extras by the first
        // one's count.
        ASSERT_EQ(second.extrasCount, first.extrasCount);
        for (int i = 0; i < first.extrasCount; ++i)
            pairs.emplace_back(&first.extras[i], &second.extras[i]);
        for (const auto& [a, b] : pairs) {
            SCOPED_TRACE(a->name.CStr());
            EXPECT_STREQ(b->name.CStr(), a->name.CStr());
            EXPECT_FLOAT_EQ(b->fov[0], a->fov[0]);
            EXPECT_FLOAT_EQ(b->fov[1], a->fov[1]);
            // Both took their clip planes from the main view.
            EXPECT_FLOAT_EQ(b->clipPlanes[0], a->clipPlanes[0]);
            EXPECT_FLOAT_EQ(b->clipPlanes[1], a->clipPlanes[1]);
            // The description gives no value for this field, clear or flags1, so only this
            // comparison covers them.
            EXPECT_FLOAT_EQ(b->lodMultiplier, a->lodMultiplier);
            EXPECT_EQ(b->clear, a->clear);
            EXPECT_EQ(b->flags1, a->flags1);
            EXPECT_TRUE(b->positionOffset == a->positionOffset);
            EXPECT_TRUE(b->orientationOffset == a->orientationOffset);
            EXPECT_TRUE(b->orientationRate == a->orientationRate);
            EXPECT_FLOAT_EQ(b->radius, a->radius);
            EXPECT_FLOAT_EQ(b->radiusLimits[0], a->radiusLimits[0]);
            EXPECT_FLOAT_EQ(b->radiusLimits[1], a->radiusLimits[1]);
        }
    }
}

} // namespace
