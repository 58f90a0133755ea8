// The engine cameras: their text blocks read and written, how each kind moves its eye
// toward a target, and the movement path a tracking camera travels along.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/movementpath.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Matrix33.h"
#include "Framework/SmartFile.h"
#include "Net/NetAdminServer.h"
#include "support/ProgramState.h"

using namespace tarn;
using kovCam::kovLocalCam;
using kovCam::kovStaticCam;
using kovCam::kovTrackingCam;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// How far apart two angles are, the short way round.
float AngleApart(float a, float b) { return std::fabs(std::remainder(a - b, 2 * kPi)); }

// Shared set-up and helpers for the camera tests. The helpers pass text through SmartFile, so a
// test hands a camera a block as a string and gets its output back as one. The cameras also read
// globals, the player file and CamMan's edit mode, so a test's result depends on those as well as
// on the block.
class EngineCameraTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so the two values below stand whatever state it prepares.
        // Draw distance is read when a camera block is read, and the edit mode when a tracking
        // camera updates.
        ProgramTest::SetUp();
        // Normal draw distance leaves far clips as the files give them.
        gPlayerFile[pf::TrackDrawDistance].Set(1);
        // Mode 0 leaves a tracking camera to set its own field of view. With mode 1 it would keep
        // and clamp the field of view it already holds, as the automatic zoom test shows.
        CamMan::edit.mode = 0;
    }

    // Reads a block body (from its "{" on) into camera as the block named name.
    static int ReadBlock(kovCam::kovBaseCam& camera, const std::string& body, const char* name = "CAM")
    {
        // The body starts at the brace because Read takes the camera's name as an argument: the
        // "StaticCam=NAME" line is expected to have been consumed by the caller.
        WriteMemoryFile("?|camblock.txt", body);
        KovUtility::SmartFile in;
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
        // so compiles only in a void function. After a failed open the read is still attempted.
        EXPECT_TRUE(in.OpenRead("?|camblock.txt", true));
        const int result = camera.Read(in, name);
        in.Close();
        return result;
    }

    // Returns void so that ASSERT_TRUE can be used here. A failed open leaves this helper only;
    // the calling test carries on with its next statement.
    static void WriteMemoryFile(const char* name, const std::string& text)
    {
        KovUtility::SmartFile out;
        ASSERT_TRUE(out.OpenWrite(name, KovUtility::SmartFile::kPlain, true));
        out.WriteString(text.c_str());
        out.Close();
    }

    // The lines a camera writes at indent.
    static std::string Written(const kovCam::kovBaseCam& camera, int indent = 0)
    {
        KovUtility::SmartFile out;
        EXPECT_TRUE(out.OpenWrite("?|camwrite.txt", KovUtility::SmartFile::kPlain, true));
        // Write, like Read, reports success as 0. The file must be closed before it is opened
        // again below for reading.
        EXPECT_EQ(camera.Write(out, indent), 0);
        out.Close();
        KovUtility::SmartFile in;
        EXPECT_TRUE(in.OpenRead("?|camwrite.txt", true));
        std::string text;
        char line[1024];
        // ReadLine leaves the line break in the buffer, so joining the pieces rebuilds the text
        // exactly, and tests can compare it with strings that hold "\n".
        while (in.ReadLine(line, sizeof line))
            text += line;
        in.Close();
        return text;
    }

    // A path of points along x at 0, 1, 2, ...
    static std::vector<Vec3> PointsAlongX(int count)
    {
        std::vector<Vec3> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
        return points;
    }

    // Builds a MovementPath block whose points lie 10 apart along x, so a point's index can be
    // told from its position: index 19 is at x 190.
    static std::string ControlPoints(int count)
    {
        std::string text = "  MovementPath\n  {\n";
        for (int i = 0; i < count; ++i)
            text += "    ControlPoint=(" + std::to_string(i * 10) + ", 0, 0)\n";
        return text + "  }\n";
    }
};

// ---- Blocks read ----

TEST_F(EngineCameraTest, AbsentCommonKeysGiveTheReaderDefaultsNotTheConstructors)
{
    // A constructed camera has a field of view of 60 by 45, a size of 1 and a centre of 0.5, as
    // the writing test below shows. Reading a block without those keys replaces them with 0, so a
    // block has to give them to get a usable view.
    kovStaticCam camera;
    ASSERT_EQ(ReadBlock(camera, "{\n  ClipPlanes=(1, 800)\n}\n"), 0);
    // Start at -1 so that the zeros expected below can only come from the getters.
    float x = -1, y = -1;
    camera.GetFov(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    camera.GetBaseFov(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // Two defaults that are not zero: a detail multiplier of 1 and clearing switched on.
    EXPECT_EQ(camera.lodMultiplier, 1.0f);
    EXPECT_TRUE(camera.clear);
    EXPECT_EQ(camera.size[0], 0.0f);
    EXPECT_EQ(camera.center[1], 0.0f);
    EXPECT_EQ(camera.name.CStr(), std::string("CAM"));
    EXPECT_EQ(camera.kind, kovCam::kStatic);
}

TEST_F(EngineCameraTest, ClearIsSetByAnyWordButFalseInAnyCase)
{
    // The key matches in any case too. "no" still turns clearing on, because "false" is the one
    // word that turns it off, and the last case has no Clear key at all and so shows the default.
    const struct {
        const char* line;
        bool clear;
    } cases[] = {
        {"Clear=false", false}, {"CLEAR=FALSE", false}, {"Clear=TRUE", true}, {"Clear=no", true}, {"Fov=(1,2)", true},
    };
    for (const auto& c : cases) {
        kovLocalCam camera;
        ASSERT_EQ(ReadBlock(camera, std::string("{\n") + c.line + "\n}\n"), 0);
        EXPECT_EQ(camera.clear, c.clear) << c.line;
    }
}

TEST_F(EngineCameraTest, ActivationRadiusDefaultsDifferBetweenStaticAndTracking)
{
    // The radius defaults come from each kind's reader. A tracking camera that is only constructed
    // holds 25, as its written block shows further down, but one read without the key gets 100.
    kovStaticCam fixed;
    ASSERT_EQ(ReadBlock(fixed, "{\n  ActivationLocation=(1, 2, 3)\n}\n"), 0);
    EXPECT_EQ(fixed.activationRadius, 25.0f);
    // Distance tests can use the squared radius, which has to stay in step with the plain one.
    // Assignment works it out again: 25 x 25 = 625.
    kovStaticCam copy;
    copy = fixed;
    EXPECT_EQ(copy.activationRadiusSq, 625.0f);

    kovTrackingCam tracking;
    ASSERT_EQ(ReadBlock(tracking, "{\n  ActivationLocation=(1, 2, 3)\n}\n"), 0);
    EXPECT_EQ(tracking.activationRadius, 100.0f);
    EXPECT_EQ(tracking.activationRadiusSq, 10000.0f);
    EXPECT_EQ(tracking.activationLocation, Vec3(1, 2, 3));
}

TEST_F(EngineCameraTest, MovementPathKeepsTwentyPointsAndNeedsFour)
{
    kovTrackingCam many;
    // The path block stands before TrackingRate on purpose. The five points beyond the twentieth
    // are dropped but must still be consumed, or the reader would not find the path's closing
    // brace and the key after it.
    ASSERT_EQ(ReadBlock(many, "{\n" + ControlPoints(25) + "  TrackingRate=(0.5)\n}\n"), 0);
    EXPECT_EQ(many.path.count, 20);
    EXPECT_EQ(many.path.GetControlPoint(19)->position, Vec3(190, 0, 0));
    // The reader goes on with the camera's own keys after the path's closing brace.
    EXPECT_EQ(many.trackingRate, 0.5f);

    // Three points are one short of the four a curve piece needs, so the read succeeds but the
    // camera has no path, and the writer leaves the MovementPath block out altogether.
    kovTrackingCam few;
    ASSERT_EQ(ReadBlock(few, "{\n" + ControlPoints(3) + "}\n"), 0);
    EXPECT_FALSE(few.path.Exists());
    EXPECT_EQ(Written(few).find("MovementPath"), std::string::npos);
}

TEST_F(EngineCameraTest, FarClipMovesByTheDrawDistanceOnEveryRead)
{
    // The setting adds a fixed distance to the far clip: -250, 0, +250 or +500 for 0 to 3. It is a
    // sum and not a factor, which the second read below makes visible.
    const struct {
        int setting;
        float farClip;
    } cases[] = {{0, 250.0f}, {1, 500.0f}, {2, 750.0f}, {3, 1000.0f}};
    for (const auto& c : cases) {
        gPlayerFile[pf::TrackDrawDistance].Set(c.setting);
        kovTrackingCam first;
        ASSERT_EQ(ReadBlock(first, "{\n  ClipPlanes=(0.5, 500)\n}\n"), 0);
        EXPECT_EQ(first.clipPlanes[1], c.farClip) << c.setting;
        // Written back and read again, the adjustment applies once more.
        kovTrackingCam second;
        // The written block holds the adjusted far clip, not the one first read. The text is cut
        // at its brace because ReadBlock supplies the name separately.
        std::string text = Written(first);
        ASSERT_EQ(ReadBlock(second, text.substr(text.find('{'))), 0);
        // With setting 3 the far clip goes 500, 1000, 1500, and 2 x 1000 - 500 = 1500. With
        // setting 0 it goes 500, 250, 0. The near clip is not moved.
        EXPECT_EQ(second.clipPlanes[1], 2 * c.farClip - 500.0f) << c.setting;
        EXPECT_EQ(second.clipPlanes[0], 0.5f);
    }
}

TEST_F(EngineCameraTest, OnlyALocalCameraTakesThePlayersDetailMultiplier)
{
    // The multiplier is applied while reading: 3 x 0.5 = 1.5. The scaled value is what gets
    // written, so reading that text again under the same setting would scale it once more, to
    // 0.75.
    gPlayerFile[pf::LODMultiplierMultiplier].Set(0.5f);
    kovLocalCam local;
    ASSERT_EQ(ReadBlock(local, "{\n  LODMultiplier=(3)\n}\n"), 0);
    EXPECT_EQ(local.lodMultiplier, 1.5f);
    EXPECT_NE(Written(local).find("  LODMultiplier=(1.500000)\n"), std::string::npos);

    kovStaticCam fixed;
    ASSERT_EQ(ReadBlock(fixed, "{\n  LODMultiplier=(3)\n}\n"), 0);
    EXPECT_EQ(fixed.lodMultiplier, 3.0f);
}

TEST_F(EngineCameraTest, ACockpitCameraInAnyCaseIgnoresItsPivot)
{
    // The whole name is compared, without regard to case, so COCKPIT2 is an ordinary camera and
    // keeps its offset. Only the offset is dropped for a cockpit camera; its radius is still taken
    // from the block.
    const struct {
        const char* name;
        Vec3 offset;
    } cases[] = {
        {"COCKPIT", Vec3()},
        {"cockpit", Vec3()},
        {"CockPit", Vec3()},
        {"COCKPIT2", Vec3(1, 2, 3)},
    };
    for (const auto& c : cases) {
        kovLocalCam camera;
        ASSERT_EQ(ReadBlock(camera, "{\n  PositionOffset=(1, 2, 3)\n  Radius=(4)\n}\n", c.name), 0);
        EXPECT_EQ(camera.positionOffset, c.offset) << c.name;
        EXPECT_EQ(camera.radius, 4.0f);
    }
}

TEST_F(EngineCameraTest, TheFileEndingInsideABlockEndsIt)
{
    kovStaticCam camera;
    // There is neither a closing brace nor a final line break here. The last key still counts, and
    // the read reports success.
    ASSERT_EQ(ReadBlock(camera, "{\n  Fov=(70, 50)\n  Position=(1, 2, 3)"), 0);
    EXPECT_EQ(camera.fov[1], 50.0f);
    EXPECT_EQ(camera.position, Vec3(1, 2, 3));

    // A block stops at its closing brace: the next block's keys stay in the file.
    kovStaticCam first;
    // Two blocks in one file. If Read went past the first closing brace, the second Fov would
    // overwrite the first with 10 by 20.
    WriteMemoryFile("?|twoblocks.txt", "{\n  Fov=(70, 50)\n}\nStaticCam=B\n{\n  Fov=(10, 20)\n}\n");
    KovUtility::SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|twoblocks.txt", true));
    ASSERT_EQ(first.Read(in, "A"), 0);
    char line[512];
    // The next line the file gives must be the second block's header, which is what a caller looks
    // at to choose the next camera. Only the first 11 characters are compared, so the line ending
    // does not matter.
    ASSERT_TRUE(in.ReadLine(line, sizeof line));
    EXPECT_EQ(std::string(line).substr(0, 11), "StaticCam=B");
    EXPECT_EQ(first.fov[1], 50.0f);
}

TEST_F(EngineCameraTest, AKeyWithAValueThatIsNoFiniteNumberCountsAsAbsent)
{
    // Each block holds one good value of the key and then a bad one; the good one stays.
    const char* const badValues[] = {"nan", "inf", "-inf", "1e999"};
    // "1e999" is written as a number but is too large for a float or a double, so it has to be
    // refused like the spelled-out infinities.
    for (const char* bad : badValues) {
        const std::string b = bad;
        kovTrackingCam camera;
        // Fov and Position have a good line before the bad one. ClipPlanes, ActivationRadius and
        // TrackingRate have only the bad line, so for them the reader's default is what shows.
        ASSERT_EQ(ReadBlock(camera, "{\n  Fov=(70, 50)\n  Fov=(80, " + b + ")\n  ClipPlanes=(1, " + b +
                                        ")\n  Position=(1, 2, 3)\n  Position=(" + b + ", 0, 0)\n  ActivationRadius=(" +
                                        b + ")\n  TrackingRate=(" + b + ")\n" + "  MovementPath\n  {\n" +
                                        "    ControlPoint=(0, 0, 0)\n    ControlPoint=(" + b +
                                        ", 0, 0)\n    ControlPoint=(1, 0, 0)\n    ControlPoint=(2, 0, 0)\n"
                                        "    ControlPoint=(3, 0, 0)\n  }\n}\n"),
                  0)
            << bad;
        // A line is taken whole or not at all: the 80 is a good number, but its partner is not, so
        // 70 stays.
        EXPECT_EQ(camera.fov[0], 70.0f) << bad;
        EXPECT_EQ(camera.fov[1], 50.0f) << bad;
        EXPECT_EQ(camera.clipPlanes[1], 0.0f) << bad;
        EXPECT_EQ(camera.position, Vec3(1, 2, 3)) << bad;
        // The default radius of 100, squared.
        EXPECT_EQ(camera.activationRadiusSq, 10000.0f) << bad;
        EXPECT_EQ(camera.trackingRate, 0.0f) << bad;
        // The bad control point is left out and its neighbours close up, which gives x 0, 1, 2, 3:
        // just enough for a path. Four points make one curve piece, with a length of 1.
        ASSERT_EQ(camera.path.count, 4) << bad;
        EXPECT_EQ(camera.path.length, 1.0f) << bad;

        kovLocalCam local;
        ASSERT_EQ(ReadBlock(local, "{\n  Radius=(5)\n  Radius=(" + b + ")\n  OrientationRate=(1, " + b + ", 1)\n}\n"),
                  0);
        EXPECT_EQ(local.radius, 5.0f) << bad;
        // One bad component out of three voids the whole rate, so the two good ones are not kept
        // either.
        EXPECT_EQ(local.orientationRate, Vec3()) << bad;
    }
}

// ---- Blocks written ----

TEST_F(EngineCameraTest, AStaticCameraWritesItsBlockLineByLine)
{
    kovStaticCam camera;
    camera.name.Assign("T1");
    camera.position = Vec3(1, 2, 3);
    camera.baseOrientation = Vec3(0, 0.5f, 0);
    camera.orientation = Vec3(9, 9, 9); // the current angles are not written
    camera.clear = true;
    camera.activationLocation = Vec3(4, 5, 6);
    // The whole text is compared, which pins the order of the lines as well as their form: vectors
    // and scalars with six decimals, colour and flags as integers. Values not set above are the
    // constructor's. Orientation is written from baseOrientation, so turning while the game runs
    // does not reach the file.
    EXPECT_EQ(Written(camera), "StaticCam=T1\n"
                               "{\n"
                               "  Position=(1.000000, 2.000000, 3.000000)\n"
                               "  Orientation=(0.000000, 0.500000, 0.000000)\n"
                               "  Fov=(60.000000, 45.000000)\n"
                               "  Clear=TRUE\n"
                               "  Color=(0, 0, 0)\n"
                               "  ClipPlanes=(0.500000, 500.000000)\n"
                               "  LODMultiplier=(1.000000)\n"
                               "  Size=(1.000000, 1.000000)\n"
                               "  Center=(0.500000, 0.500000)\n"
                               "  MipmapLODBias=(0.000000)\n"
                               "  Flags1=(0)\n"
                               "  Flags2=(0)\n"
                               "  ActivationLocation=(4.000000, 5.000000, 6.000000)\n"
                               "  ActivationRadius=(25.000000)\n"
                               "}\n");
}

TEST_F(EngineCameraTest, ATrackingCameraWritesItsReadFovRatesAndPathIndented)
{
    kovTrackingCam camera;
    camera.name.Assign("TR");
    camera.baseFov[0] = 40;
    camera.baseFov[1] = 30;
    // Zooming changes fov and leaves baseFov alone. The writer uses baseFov, so saving a camera in
    // the middle of a zoom does not narrow its view for good.
    camera.fov[0] = 4; // zoomed: not what the file gave
    camera.fov[1] = 3;
    camera.trackingRate = 1.5f;
    camera.movementRate = 2.5f;
    camera.shakeRate = 3.5f;
    camera.shakeMagnitude = 4.5f;
    const std::vector<Vec3> points = PointsAlongX(4);
    ASSERT_EQ(camera.path.SetControlPoints(points.data(), 4), 0);
    // The indent of 2 applies to the header and braces; keys go two further in, to 4, and control
    // points to 6.
    const std::string text = Written(camera, 2);
    EXPECT_EQ(text.substr(0, 17), "  TrackingCam=TR\n");
    EXPECT_NE(text.find("    Fov=(40.000000, 30.000000)\n"), std::string::npos);
    EXPECT_NE(text.find("    ActivationRadius=(25.000000)\n"
                        "    TrackingRate=(1.500000)\n"
                        "    MovementRate=(2.500000)\n"
                        "    ShakeRate=(3.500000)\n"
                        "    ShakeMagnitude=(4.500000)\n"
                        "    MovementPath\n"
                        "    {\n"
                        "      ControlPoint=(0.000000, 0.000000, 0.000000)\n"
                        "      ControlPoint=(1.000000, 0.000000, 0.000000)\n"
                        "      ControlPoint=(2.000000, 0.000000, 0.000000)\n"
                        "      ControlPoint=(3.000000, 0.000000, 0.000000)\n"
                        "    }\n"
                        "  }\n"),
              std::string::npos)
        << text;
}

TEST_F(EngineCameraTest, EachKindReadsBackWhatItWrote)
{
    kovLocalCam local;
    local.name.Assign("SWINGMAN");
    // Both the view in use and the file's view are set, so the text holds 70 whichever of them is
    // written.
    local.fov[0] = local.baseFov[0] = 70;
    local.clear = false;
    local.color[2] = 200;
    local.flags2 = 7;
    local.radiusLimits[0] = 2;
    local.radiusLimits[1] = 12;
    local.orientationRate = Vec3(1, 2, 3);
    local.positionOffset = Vec3(0.25f, 1, -2);
    local.orientationOffset = Vec3(-0.1f, 0, 0.2f);
    local.radius = 6;
    kovLocalCam localBack;
    std::string text = Written(local);
    ASSERT_EQ(text.substr(0, 18), "LocalCam=SWINGMAN\n");
    ASSERT_EQ(ReadBlock(localBack, text.substr(text.find('{')), "SWINGMAN"), 0);
    // Comparing the two texts covers each written key at once. It also avoids exact comparison of
    // floats that went through six decimals, such as 0.1. The default draw distance set in SetUp
    // matters here: any other would shift the far clip on reading.
    EXPECT_EQ(Written(localBack), text);

    kovTrackingCam tracking;
    tracking.name.Assign("TR");
    tracking.position = Vec3(-1, -2, -3);
    tracking.baseOrientation = Vec3(0.1f, 0.2f, 0.3f);
    tracking.flags1 = kovCam::kFlagAutoZoom | kovCam::kFlagPaceFollowsTarget;
    tracking.activationRadius = 60;
    tracking.movementRate = 0.75f;
    const std::vector<Vec3> points = PointsAlongX(6);
    ASSERT_EQ(tracking.path.SetControlPoints(points.data(), 6), 0);
    kovTrackingCam trackingBack;
    text = Written(tracking);
    ASSERT_EQ(ReadBlock(trackingBack, text.substr(text.find('{')), "TR"), 0);
    EXPECT_EQ(Written(trackingBack), text);
    // Reading points the camera along its base orientation, so it does not start out from the
    // constructor's angles.
    EXPECT_EQ(trackingBack.orientation, trackingBack.baseOrientation);
    // For a tracking camera the read itself fills in the square: 60 x 60 = 3600.
    EXPECT_EQ(trackingBack.activationRadiusSq, 3600.0f);
}

// ---- Copies ----

TEST_F(EngineCameraTest, CopiesStartFromTheBaseOrientationAndTakeAPathOnlyWhenThereIsOne)
{
    kovTrackingCam source;
    source.name.Assign("SRC");
    // Differs from the base orientation so that the copies below show which of the two was taken.
    source.orientation = Vec3(1, 1, 1);
    source.baseOrientation = Vec3(0.1f, 0.2f, 0.3f);
    source.activationRadius = 7;
    source.velocity = Vec3(5, 5, 5);
    source.trackingRate = 2;
    const std::vector<Vec3> points = PointsAlongX(5);
    ASSERT_EQ(source.path.SetControlPoints(points.data(), 5), 0);

    kovStaticCam fixed;
    // A static camera can be assigned from a tracking one. It takes the shared settings and the
    // activation radius, while the velocity, which belongs to the source's motion, starts again at
    // zero.
    fixed = source;
    EXPECT_EQ(fixed.orientation, Vec3(0.1f, 0.2f, 0.3f));
    // The source's own square was never set to match its radius of 7, so 49 shows that it is
    // worked out during assignment.
    EXPECT_EQ(fixed.activationRadiusSq, 49.0f);
    EXPECT_EQ(fixed.velocity, Vec3());
    EXPECT_EQ(fixed.name.CStr(), std::string("SRC"));

    kovTrackingCam tracking;
    tracking = source;
    EXPECT_EQ(tracking.orientation, Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(tracking.trackingRate, 2.0f);
    ASSERT_EQ(tracking.path.count, 5);
    EXPECT_EQ(tracking.path.length, 2.0f);

    // A source without a path leaves the copy's own path alone.
    kovTrackingCam pathless;
    // The other settings are still copied, as the tracking rate of 0 shows. A camera that is
    // assigned a pathless source therefore goes on with its old path and the new rates; call
    // path.Clear() where the path has to go.
    tracking = pathless;
    EXPECT_EQ(tracking.path.count, 5);
    EXPECT_EQ(tracking.trackingRate, 0.0f);

    kovLocalCam local;
    // A local camera is the exception: its copy takes the current orientation, not the base one. A
    // pending snap is not handed over.
    local.orientation = Vec3(0.4f, 0.5f, 0.6f);
    local.snapPending = true;
    kovLocalCam localCopy;
    localCopy = local;
    EXPECT_EQ(localCopy.orientation, Vec3(0.4f, 0.5f, 0.6f));
    EXPECT_FALSE(localCopy.snapPending);
}

// ---- The current camera ----

TEST_F(EngineCameraTest, TheZoomCommandSetsTheCurrentCamerasFovInUse)
{
    // No camera yet: the command has nothing to change.
    EXPECT_EQ(CamMan::GetCurrentCamera(), nullptr);
    NetAdminCommand zoom;
    zoom.name = "zoom";
    zoom.argument = "30:20";
    Game::HandleConsoleCommand(zoom);

    CamMan::staticCams = new StaticCameraManager;
    CamMan::staticCams->cameras = new kovStaticCam[2];
    CamMan::staticCams->count = 2;
    // The second camera is chosen so that a command that always changed the first would be
    // noticed; the last check confirms the first keeps its 60.
    CamMan::staticCams->index = 1;
    // GetCurrentCamera goes through the active manager, so filling staticCams alone would not make
    // one of its cameras current.
    CamMan::activeManager = CamMan::staticCams;
    kovStaticCam& current = CamMan::staticCams->cameras[1];
    ASSERT_EQ(CamMan::GetCurrentCamera(), &current);

    // Each half is held between 1 and 179 degrees on its own. One camera goes through the cases in
    // order, so the values expected for "50", which has no colon, are also those the case before
    // it left behind.
    const struct {
        const char* argument;
        float x;
        float y;
    } cases[] = {{"30:20", 30, 20}, {"0:200", 1, 179}, {"50", 1, 179}, {"-5:90.5", 1, 90.5f}};
    for (const auto& c : cases) {
        zoom.argument = c.argument;
        Game::HandleConsoleCommand(zoom);
        EXPECT_EQ(current.fov[0], c.x) << c.argument;
        EXPECT_EQ(current.fov[1], c.y) << c.argument;
        // What the file gave stays, for the camera to return to.
        EXPECT_EQ(current.baseFov[1], 45.0f) << c.argument;
    }
    EXPECT_EQ(CamMan::staticCams->cameras[0].fov[0], 60.0f);
}

// ---- Local camera motion ----

TEST_F(EngineCameraTest, ALocalCameraSnapsAfterResetAndElseFollowsAtItsRates)
{
    gPlayerFile[pf::WorldMovement].Set(0.5f);
    kovLocalCam camera;
    camera.orientationRate = Vec3(1, 1, 1);
    const Vec3 target(0.4f, 0.6f, 0.2f);

    // Reset asks for a snap, and the next Update uses it up. The snap takes the full target
    // angles: neither the tiny step of 0.01 s nor the World Movement share of 0.5 reduces them.
    camera.Reset();
    camera.Update(Vec3(), target, Vec3(), 0.01f, 0.0f);
    EXPECT_NEAR(camera.angles.x, 0.4f, 1e-5f);
    EXPECT_NEAR(camera.angles.y, 0.6f, 1e-5f);
    EXPECT_NEAR(camera.angles.z, 0.2f, 1e-5f);
    EXPECT_FALSE(camera.snapPending);

    // From rest, one frame of 0.25 s at rate 1 covers a quarter of each difference; pitch
    // and roll see only the World Movement share of it.
    kovLocalCam follow;
    follow.orientationRate = Vec3(1, 1, 1);
    // A local camera steps by the first of the two times and a tracking camera by the second.
    // Pitch comes to 0.5 x 0.25 x 0.4 = 0.05 and yaw to 0.25 x 0.6 = 0.15.
    follow.Update(Vec3(), target, Vec3(), 0.25f, 0.0f);
    EXPECT_NEAR(follow.angles.x, 0.5f * 0.25f * 0.4f, 1e-5f);
    EXPECT_NEAR(follow.angles.y, 0.25f * 0.6f, 1e-5f);
    EXPECT_NEAR(follow.angles.z, 0.5f * 0.25f * 0.2f, 1e-5f);
    // Two sets of angles are kept. The smoothed ones in angles follow the car, and orientation is
    // the view made from them, with its yaw measured from pi the other way round.
    EXPECT_NEAR(follow.orientation.y, kPi - follow.angles.y, 1e-5f);

    // A step longer than the difference stops at it; a roll rate of 0 holds roll level.
    kovLocalCam limited;
    limited.orientationRate = Vec3(0, 10, 0);
    limited.angles.z = 0.3f;
    // A yaw rate of 10 for a full second would pass the target many times over, yet yaw ends at
    // 0.6. The roll of 0.3 set above drops to level in this one update.
    limited.Update(Vec3(), target, Vec3(), 1.0f, 0.0f);
    EXPECT_NEAR(limited.angles.y, 0.6f, 1e-5f);
    EXPECT_EQ(limited.angles.x, 0.0f);
    EXPECT_EQ(limited.angles.z, 0.0f);
}

TEST_F(EngineCameraTest, ALocalCameraYawFollowsTheShortWayRound)
{
    kovLocalCam camera;
    camera.orientationRate = Vec3(0, 1, 0);
    camera.angles.y = 3.0f;
    camera.Update(Vec3(), Vec3(0, -3.0f, 0), Vec3(), 0.8f, 0.0f);
    // -3 is 2 pi - 6 = 0.283 ahead of 3, not 6 behind: 0.8 of that is taken, and the
    // angle wraps past pi.
    const float d = 2 * kPi - 6.0f;
    // In numbers: 3 + 0.8 x 0.283 = 3.227, which is past pi, so 2 pi is taken off and -3.057 is
    // left.
    EXPECT_NEAR(camera.angles.y, 3.0f + 0.8f * d - 2 * kPi, 1e-4f);
}

TEST_F(EngineCameraTest, ALocalCameraEyeSitsOnItsSphereAroundThePivot)
{
    kovLocalCam camera;
    camera.radius = 5;
    camera.positionOffset = Vec3(0, 1, 0);
    const Vec3 car(10, 0, 20), velocity(1, 2, 3);
    // The target's velocity becomes the camera's as it is, without the change of sign that the
    // position has.
    camera.Update(car, Vec3(), velocity, 0.1f, 0.0f);
    // Stored negated: position = offset - pivot.
    const Vec3 pivot(10, 1, 20);
    // Adding the pivot back leaves the bare offset. The stored position is (0, 0, -5) - (10, 1,
    // 20) = (-10, -1, -25), which puts the eye at (10, 1, 25) in the world.
    EXPECT_EQ(camera.position + pivot, Vec3(0, 0, -5));
    EXPECT_EQ(camera.orientation, Vec3(0, kPi, 0));
    EXPECT_EQ(camera.velocity, velocity);

    // The pivot turns with the car; the eye's offset follows the smoothed angles.
    kovLocalCam turned;
    turned.radius = 5;
    turned.positionOffset = Vec3(0, 0, 2);
    turned.orientationRate = Vec3(0, 1, 0);
    // With the snap the smoothed yaw is already a quarter turn after one update, so the offset can
    // be checked against exact numbers instead of a partly finished turn.
    turned.Reset();
    turned.Update(Vec3(), Vec3(0, kPi / 2, 0), Vec3(), 0.1f, 0.0f);
    const Vec3 turnedPivot = Matrix33FromEuler(Vec3(0, kPi / 2, 0)).Transform(Vec3(0, 0, 2));
    const Vec3 offset = turned.position + turnedPivot;
    // The quarter turn carries the pivot from (0, 0, 2) to (2, 0, 0) and the offset from (0, 0,
    // -5) to (-5, 0, 0).
    EXPECT_NEAR(offset.x, -5.0f, 1e-5f);
    EXPECT_NEAR(offset.z, 0.0f, 1e-5f);
    EXPECT_NEAR(turnedPivot.x, 2.0f, 1e-5f);
}

TEST_F(EngineCameraTest, TheCameraKeysMoveALocalCameraAtTheirRates)
{
    // The speed picks a rate and does not scale it: half speed gives 0.4 a second, not half of 6.
    const struct {
        const char* what;
        float speed;
        float rate;
    } radii[] = {{"fast", 1.0f, 6.0f}, {"slow", 0.5f, 0.4f}};
    for (const auto& c : radii) {
        kovLocalCam camera;
        camera.radiusLimits[0] = 2;
        camera.radiusLimits[1] = 10;
        camera.radius = 5;
        camera.AdjustRadius(true, c.speed, 0.1f);
        EXPECT_NEAR(camera.radius, 5 + 0.1f * c.rate, 1e-5f) << c.what;
        // Moving back for twice as long ends as far below 5 as the first move went above it. At
        // the fast rate that is 5, 5.6, 4.4.
        camera.AdjustRadius(false, c.speed, 0.2f);
        EXPECT_NEAR(camera.radius, 5 - 0.1f * c.rate, 1e-5f) << c.what;
        camera.AdjustRadius(true, c.speed, 100.0f);
        // A step of 100 s goes far past the limits, and the radius must stop exactly on them, 10
        // outward and 2 inward.
        EXPECT_EQ(camera.radius, 10.0f) << c.what;
        camera.AdjustRadius(false, c.speed, 100.0f);
        EXPECT_EQ(camera.radius, 2.0f) << c.what;
    }

    // Per axis: offset and current angle turn together.
    using Adjust = void (kovLocalCam::*)(bool, float, float);
    // The three methods share a signature, so one loop can drive them through member pointers.
    // Pitch has a quicker slow rate than yaw and roll, 0.5 against 0.2.
    const struct {
        const char* axis;
        Adjust adjust;
        float Vec3::*component;
        float fast;
        float slow;
    } axes[] = {
        {"pitch", &kovLocalCam::AdjustPitch, &Vec3::x, 2.0f, 0.5f},
        {"yaw", &kovLocalCam::AdjustYaw, &Vec3::y, 2.0f, 0.2f},
        {"roll", &kovLocalCam::AdjustRoll, &Vec3::z, 2.0f, 0.2f},
    };
    for (const auto& a : axes) {
        kovLocalCam camera;
        (camera.*a.adjust)(true, 1.0f, 0.1f);
        EXPECT_NEAR(camera.orientationOffset.*a.component, 0.1f * a.fast, 1e-6f) << a.axis;
        EXPECT_NEAR(camera.angles.*a.component, 0.1f * a.fast, 1e-6f) << a.axis;
        (camera.*a.adjust)(false, 0.0f, 1.0f);
        // Speed 0 still turns, at the slow rate. For pitch, 0.1 x 2 = 0.2 forward and then 0.5
        // back gives -0.3.
        EXPECT_NEAR(camera.orientationOffset.*a.component, 0.1f * a.fast - a.slow, 1e-6f) << a.axis;
        // Many turns stay within one revolution.
        (camera.*a.adjust)(true, 1.0f, 10.0f);
        // Ten seconds at rate 2 is 20 radians, more than three full turns, so this fails unless
        // the offset is wrapped.
        EXPECT_LT(std::fabs(camera.orientationOffset.*a.component), 2 * kPi) << a.axis;
    }

    // The trackside cameras have no keys to turn.
    kovStaticCam fixed;
    // The calls are accepted and do nothing, so code that handles the keys need not ask which kind
    // of camera is current.
    fixed.AdjustPitch(true, 1.0f, 1.0f);
    fixed.AdjustYaw(true, 1.0f, 1.0f);
    EXPECT_EQ(fixed.orientation, Vec3());
}

// ---- Tracking camera motion ----

TEST_F(EngineCameraTest, ATrackingCameraTurnsAtItsRateOrLooksStraightAtTheTarget)
{
    // The eye at the world origin, the target straight ahead along +x.
    const Vec3 target(10, 0, 0);
    // The expected yaw is pi + pi / 2 = 4.712, which lies beyond pi. Later comparisons go through
    // AngleApart so that the same direction a full turn away also counts as equal.
    const Vec3 straight(0, kPi - std::atan2(-1.0f, 0.0f), 0);

    const struct {
        const char* what;
        float rate;
        float dt;
        bool straightAfter;
    } cases[] = {
        {"rate 0 turns at once", 0.0f, 0.1f, true},
        {"rate x dt of 1 snaps", 10.0f, 0.1f, true},
        {"rate x dt above 1 snaps", 20.0f, 0.1f, true},
        {"a smaller share turns part of the way", 2.0f, 0.1f, false},
    };
    // The share of the remaining angle turned in one update is rate x time. Starting 1 radian off,
    // a share of 0.2 leaves 0.8, and a share of 1 or more is held at the target instead of
    // swinging past it.
    for (const auto& c : cases) {
        kovTrackingCam camera;
        camera.trackingRate = c.rate;
        camera.Reset();
        camera.Update(target, Vec3(), Vec3(), 0.0f, c.dt);
        // Reset makes the first update face the target outright, even in the last case, where the
        // rate would allow only a fifth of the turn.
        EXPECT_NEAR(camera.orientation.y, straight.y, 1e-5f) << c.what; // the first update starts there
        camera.orientation = Vec3(0, straight.y + 1.0f, 0);
        camera.Update(target, Vec3(), Vec3(), 0.0f, c.dt);
        EXPECT_NEAR(AngleApart(camera.orientation.y, straight.y), c.straightAfter ? 0.0f : 0.8f, 1e-4f) << c.what;
    }
}

TEST_F(EngineCameraTest, ATrackingCameraAimsUpAtATargetAbove)
{
    kovTrackingCam camera;
    camera.position = Vec3(0, 0, 0);
    // Ten up and ten across make an angle of 45 degrees. The tracking rate is still its default of
    // 0, so the camera faces the target at once and one update is enough.
    camera.Update(Vec3(0, 10, 10), Vec3(), Vec3(), 0.0f, 0.1f);
    EXPECT_NEAR(camera.orientation.x, kPi / 4, 1e-5f);
    // Straight above: no direction on the ground, so no yaw.
    camera.Update(Vec3(0, 10, 0), Vec3(), Vec3(), 0.0f, 0.1f);
    EXPECT_NEAR(camera.orientation.x, kPi / 2, 1e-5f);
    // The yaw is set to exactly 0 here. It does not go through the "pi minus the arc tangent"
    // formula used for the other directions.
    EXPECT_EQ(camera.orientation.y, 0.0f);
}

TEST_F(EngineCameraTest, AutomaticZoomFollowsDistanceAtALimitedPace)
{
    kovTrackingCam camera;
    camera.flags1 = kovCam::kFlagAutoZoom;
    camera.baseFov[0] = 60;
    camera.baseFov[1] = 40;

    camera.Reset();
    // The goal is 35 divided by the distance, at most 1. At 350 that is 0.1, and the view is the
    // file's times the zoom: 40 x 0.1 = 4. After Reset the zoom goes to its goal without being
    // paced.
    camera.Update(Vec3(350, 0, 0), Vec3(), Vec3(), 0.0f, 0.1f);
    EXPECT_NEAR(camera.zoom, 0.1f, 1e-6f);
    EXPECT_NEAR(camera.fov[1], 4.0f, 1e-5f);
    camera.Reset();
    camera.Update(Vec3(20, 0, 0), Vec3(), Vec3(), 0.0f, 0.1f);
    // At a distance of 20 the quotient is 1.75, so the limit applies and the view is no wider than
    // the file's.
    EXPECT_EQ(camera.zoom, 1.0f);
    EXPECT_EQ(camera.fov[0], 60.0f);

    // Far off again: the zoom steps down by dt x 0.25 a frame.
    camera.Update(Vec3(350, 0, 0), Vec3(), Vec3(), 0.0f, 0.4f);
    EXPECT_NEAR(camera.zoom, 0.9f, 1e-5f);
    // Within 0.02 of its goal (35 / 36.4 = 0.9615) the step is halved.
    camera.zoom = 0.95f;
    // A full step would be 0.08 x 0.25 = 0.02 and would overshoot to 0.97. The halved step of 0.01
    // ends at 0.96, just short of the goal.
    camera.Update(Vec3(36.4f, 0, 0), Vec3(), Vec3(), 0.0f, 0.08f);
    EXPECT_NEAR(camera.zoom, 0.96f, 1e-5f);

    // The manual camera mode holds the field of view within what a view shows; leaving
    // it brings back the field of view the file gave.
    kovTrackingCam manual;
    manual.fov[0] = 0.5f;
    manual.fov[1] = 200;
    CamMan::edit.mode = 1;
    manual.Update(Vec3(350, 0, 0), Vec3(), Vec3(), 0.0f, 0.1f);
    EXPECT_EQ(manual.fov[0], 1.0f);
    EXPECT_EQ(manual.fov[1], 179.0f);
    // This flag is how the camera knows, on a later update, that the view was changed by hand and
    // has to be put back.
    EXPECT_TRUE(manual.fovEdited);
    CamMan::edit.mode = 0;
    // The view is restored by the next update, not by the change of mode itself, and the flag is
    // cleared along with it.
    manual.Update(Vec3(350, 0, 0), Vec3(), Vec3(), 0.0f, 0.1f);
    EXPECT_EQ(manual.fov[1], 45.0f);
    EXPECT_FALSE(manual.fovEdited);
}

TEST_F(EngineCameraTest, APausedTrackingCameraNeitherTravelsNorTurns)
{
    const std::vector<Vec3> points = PointsAlongX(6);
    // Both ways of turning are tried, because a pause affects them differently: rate 0 faces the
    // target at once, whatever the time, and rate 2 turns by a share of the time.
    for (const float rate : {0.0f, 2.0f}) {
        kovTrackingCam camera;
        ASSERT_EQ(camera.path.SetControlPoints(points.data(), 6), 0);
        camera.movementRate = 1;
        camera.trackingRate = rate;
        camera.Reset();
        // Without the pacing flag the first update already travels. The curve starts at x 1, so
        // two steps of 0.5 s at rate 1 reach 1.5 and then 2.
        camera.Update(Vec3(0, 0, 10), Vec3(), Vec3(), 0.02f, 0.5f);
        camera.Update(Vec3(0, 0, 10), Vec3(), Vec3(), 0.02f, 0.5f);
        EXPECT_NEAR(camera.position.x, 2.0f, 1e-5f) << rate;
        // The speed is the distance covered over the second of the two times: 0.5 / 0.5 = 1.
        // Dividing by the first, 0.02, would give 25.
        EXPECT_NEAR(camera.velocity.x, -1.0f, 1e-4f) << rate; // stored negated: the world eye went -x
        const Vec3 position = camera.position;
        const Vec3 orientation = camera.orientation;

        // The pause is a second time of 0, while the first goes on. The target is moved as well,
        // so that a camera that still turned would show it.
        camera.Update(Vec3(-10, 5, 10), Vec3(), Vec3(), 0.02f, 0.0f);
        EXPECT_EQ(camera.position, position) << rate;
        // Velocity has to be set to zero here, since distance over time would have 0 as its
        // divisor.
        EXPECT_EQ(camera.velocity, Vec3()) << rate;
        const float turned =
            AngleApart(camera.orientation.x, orientation.x) + AngleApart(camera.orientation.y, orientation.y);
        // With a rate, the share turned is 2 x 0 = 0 and the view holds still. With rate 0 no time
        // is involved, so the camera goes on facing the moved target even while its travel is
        // paused.
        if (rate > 0.0f) {
            EXPECT_NEAR(turned, 0.0f, 1e-5f);
        } else {
            EXPECT_GT(turned, 0.1f);
        }
    }
}

TEST_F(EngineCameraTest, APathPacedByTheTargetStartsAtTheEndNearerToIt)
{
    const std::vector<Vec3> points = PointsAlongX(6); // the curve runs from x 1 to x 4
    // The halfway target is equally far from both ends, and the tie goes to the first one. The
    // direction then leads along the path toward the other end.
    const struct {
        const char* what;
        Vec3 target; // world: the stored points negated
        float startX;
        float direction;
    } cases[] = {
        {"near the first point", Vec3(-1, 0, 0), 1.0f, 1.0f},
        {"halfway", Vec3(-2.5f, 0, 0), 1.0f, 1.0f},
        {"near the last point", Vec3(-4, 0, 0), 4.0f, -1.0f},
    };
    for (const auto& c : cases) {
        kovTrackingCam camera;
        ASSERT_EQ(camera.path.SetControlPoints(points.data(), 6), 0);
        camera.flags1 = kovCam::kFlagPaceFollowsTarget;
        camera.movementRate = 0.5f;
        camera.Reset();
        // The first update after Reset only places the camera at an end. It does not travel yet,
        // so the velocity is zero although time passes and the target moves.
        camera.Update(c.target, Vec3(), Vec3(2, 0, 0), 0.1f, 0.1f);
        EXPECT_EQ(camera.position.x, c.startX) << c.what;
        EXPECT_EQ(camera.direction, c.direction) << c.what;
        EXPECT_EQ(camera.velocity, Vec3()) << c.what;
        // Then it travels at the target's speed times the movement rate, away from the
        // end it started at.
        camera.Update(c.target, Vec3(), Vec3(2, 0, 0), 0.1f, 1.0f);
        // The target's speed of 2 times the rate of 0.5 for one second is a distance of 1: from 1
        // to 2 when going forward, from 4 to 3 when going back.
        EXPECT_NEAR(camera.position.x, c.startX + c.direction * 1.0f, 1e-5f) << c.what;
    }
}

// ---- Movement path ----

TEST_F(EngineCameraTest, APathIsSampledBetweenItsSecondAndLastButOnePoints)
{
    MovementPath path;
    const std::vector<Vec3> points = PointsAlongX(5);
    // Without points there is no position to give, so callers have to check for null before they
    // use the result.
    EXPECT_EQ(path.Evaluate(1.0f), nullptr);
    ASSERT_EQ(path.SetControlPoints(points.data(), 5), 0);
    EXPECT_EQ(path.length, 2.0f);

    // The distance is held between 0 and the path's length of 2, so values outside give the end
    // points. The chords are all 1 long, which makes parameter and distance equal here.
    const struct {
        float s;
        float x;
        float parameter;
    } cases[] = {
        {-5.0f, 1.0f, 0.0f},   {0.0f, 1.0f, 0.0f}, {0.5f, 1.5f, 0.5f},
        {1.25f, 2.25f, 1.25f}, {2.0f, 3.0f, 2.0f}, {3.0f, 3.0f, 2.0f},
    };
    for (const auto& c : cases) {
        // Cleared before each sample so that the check at the end of the loop shows that Evaluate
        // itself sets it.
        path.started = false;
        const Vec3* p = path.Evaluate(c.s);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->x, c.x, 1e-5f) << c.s;
        EXPECT_EQ(path.parameter, c.parameter) << c.s;
        EXPECT_TRUE(path.started);
    }
    // Distances are summed over all the points, so the last one has 4, although only 2 of that can
    // be travelled. An index outside the points gives null.
    EXPECT_EQ(path.GetControlPoint(4)->distance, 4.0f);
    EXPECT_EQ(path.GetControlPoint(5), nullptr);
    EXPECT_EQ(path.GetControlPoint(-1), nullptr);

    // Too few points change nothing.
    const std::vector<Vec3> three = {Vec3(9, 9, 9), Vec3(8, 8, 8), Vec3(7, 7, 7)};
    // Returns 1 for too few points and for a null pointer, and refuses before it writes anything.
    // The points at 9, 8 and 7 would show up in the old path otherwise.
    EXPECT_EQ(path.SetControlPoints(three.data(), 3), 1);
    EXPECT_EQ(path.SetControlPoints(nullptr, 5), 1);
    EXPECT_EQ(path.count, 5);
    EXPECT_EQ(path.GetControlPoint(0)->position, Vec3());

    path.Clear();
    EXPECT_EQ(path.count, 0);
    EXPECT_FALSE(path.started);
    EXPECT_EQ(path.Evaluate(0.0f), nullptr);
}

TEST_F(EngineCameraTest, APathSpreadsEachPieceOverItsChord)
{
    // Uneven spacing: the piece from P1 to P2 spans the chord P0-P1 (length 4), the
    // piece from P2 to P3 the chord P1-P2 (length 1). A repeated point adds nothing.
    const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(5, 0, 0), Vec3(5, 0, 0), Vec3(6, 0, 0)};
    MovementPath path;
    ASSERT_EQ(path.SetControlPoints(points.data(), 5), 0);
    // Five points make two pieces, whose lengths are the chords 4 and 1. The chords from P2 on do
    // not count toward the length.
    EXPECT_EQ(path.length, 5.0f);
    // Distance 2 is halfway through the first piece. The weights are those of a Catmull-Rom curve
    // at its middle, over P0 to P3, and give 0.5 x (4.5 + 5.625 - 0.625) = 4.75.
    EXPECT_NEAR(path.Evaluate(2.0f)->x, 0.5f * (-0.125f * 0 + 1.125f * 4 + 1.125f * 5 - 0.125f * 5), 1e-5f);
    // Distance 4 is where the two pieces meet, at P2. The second piece ends at P3, which lies in
    // the same place, so distance 5 gives x 5 as well.
    EXPECT_NEAR(path.Evaluate(4.0f)->x, 5.0f, 1e-5f);
    EXPECT_NEAR(path.Evaluate(5.0f)->x, 5.0f, 1e-5f);
}

} // namespace
