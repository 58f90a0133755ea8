// The car's driver: one figure of boxes on a "Bip01" skeleton, seated where the car's eye
// point is, drawn twice. In the cockpit of the player's car it is "FPDRIVER" (no head: the
// camera sits in it), whose arms turn the wheel and shift and whose legs reach for the
// pedals; from outside it is "EXTDRIVERBODY" with the head "EXTDRIVERHEAD" on its neck.
// Both bodies are the same mesh, so they share one actor and its motions, written under
// the names the program falls back on when a mesh brings no files of its own. The
// tear-off motions carry the cockpit mesh's name, as the program looks them up.
#include <cstdio>
#include <string>
#include <vector>

#include "Content.h"
#include "Figures.h"
#include "Meshes.h"

namespace contentgen {

namespace {

const std::string kDriverFolder = "GameData/Animations/Driver/";
// The cars carry no steering wheel type of their own, which reads as type 1.
constexpr int kWheelType = 1;
// The motions' lengths: the steering motion's time follows the wheel from full left (0)
// to full right (its length).
constexpr float kSteerLength = 1.0f;
constexpr float kShiftLength = 0.6f;
constexpr float kTearLength = 1.0f;

enum Bone {
    kBody = 0,
    kRoot,
    kSpine,
    kHead,
    kLeftUpperArm,
    kLeftForearm,
    kLeftHand,
    kRightUpperArm,
    kRightForearm,
    kRightHand,
    kLeftThigh,
    kLeftCalf,
    kLeftFoot,
    kRightThigh,
    kRightCalf,
    kRightFoot,
};

// The bones in the car's axes (+x left, +y up, +z rear) about the seat's centre line x;
// the hips are the root.
std::vector<FigureBone> Bones(double x)
{
    return {{"Body", -1, {0, 0, 0}},
            {"Bip01", -1, {x, 0.42, 0.0}},
            {"Bip01 Spine", kRoot, {0, 0.08, 0}},
            {"Bip01 Head", kSpine, {0, 0.36, -0.05}},
            {"Bip01 L UpperArm", kSpine, {0.19, 0.3, 0}},
            {"Bip01 L Forearm", kLeftUpperArm, {0.02, -0.18, -0.2}},
            {"Bip01 L Hand", kLeftForearm, {-0.06, 0.14, -0.2}},
            {"Bip01 R UpperArm", kSpine, {-0.19, 0.3, 0}},
            {"Bip01 R Forearm", kRightUpperArm, {-0.02, -0.18, -0.2}},
            {"Bip01 R Hand", kRightForearm, {0.06, 0.14, -0.2}},
            {"Bip01 L Thigh", kRoot, {0.1, 0, 0}},
            {"Bip01 L Calf", kLeftThigh, {0, 0.13, -0.42}},
            {"Bip01 L Foot", kLeftCalf, {0, -0.25, -0.38}},
            {"Bip01 R Thigh", kRoot, {-0.1, 0, 0}},
            {"Bip01 R Calf", kRightThigh, {0, 0.13, -0.42}},
            {"Bip01 R Foot", kRightCalf, {0, -0.25, -0.38}}};
}

// The boxes about the seat's centre line x: the torso, then each limb on the left and its
// mirror on the right.
std::vector<FigureBox> Boxes(double x)
{
    struct Limb {
        double low[3];
        double high[3];
        Bone left, right;
    };
    const Limb limbs[] = {
        {{0.15, 0.6, -0.22}, {0.24, 0.83, 0.03}, kLeftUpperArm, kRightUpperArm},
        {{0.13, 0.6, -0.39}, {0.23, 0.78, -0.19}, kLeftForearm, kRightForearm},
        {{0.11, 0.72, -0.44}, {0.19, 0.8, -0.37}, kLeftHand, kRightHand},
        {{0.04, 0.36, -0.44}, {0.16, 0.56, 0.05}, kLeftThigh, kRightThigh},
        {{0.05, 0.28, -0.8}, {0.15, 0.57, -0.4}, kLeftCalf, kRightCalf},
        {{0.05, 0.24, -0.9}, {0.15, 0.32, -0.77}, kLeftFoot, kRightFoot},
    };
    std::vector<FigureBox> boxes = {{{x - 0.17, 0.4, -0.1}, {x + 0.17, 0.84, 0.12}, kSpine, 0.5}};
    for (const Limb& limb : limbs) {
        boxes.push_back({{x + limb.low[0], limb.low[1], limb.low[2]}, {x + limb.high[0], limb.high[1], limb.high[2]},
                         limb.left, 0.5});
        boxes.push_back({{x - limb.high[0], limb.low[1], limb.low[2]}, {x - limb.low[0], limb.high[1], limb.high[2]},
                         limb.right, 0.5});
    }
    return boxes;
}

std::string Motion(const std::vector<assetwriter::AnimMotionPart>& parts) { return assetwriter::MotionFileBytes(parts); }

std::string Instance(const char* name, const std::string& meshFile)
{
    return std::string("INSTANCE=(") + name + ")\n{\nMOVEABLE=(TRUE)\nMESHFILE=(" + meshFile + ")\nPOS=(0,0,0)\n}\n";
}

} // namespace

std::string AddDriverFigure(const Description& description, const std::string& texture, ContentFiles& files)
{
    const Section& car = description.Get("car");
    const std::string model = car.Get("folder").Text(0);
    const std::string folder = TeamFolder(description);
    // The driver sits where his eyes are.
    const double seat = car.Get("eyepoint").Number(0);
    const std::vector<FigureBone> bones = Bones(seat);
    const std::vector<FigureBox> boxes = Boxes(seat);

    // The two bodies: the same figure under two mesh names; one actor serves both.
    std::string ymk;
    std::string actor;
    const std::string cockpitMesh = model + "_FPDRIVER";
    WriteFigure(bones, boxes, kBody, cockpitMesh, assetwriter::SimpleMaterial(cockpitMesh, texture), ymk, actor);
    files[folder + model + "_fpdriver.ymk"] = ymk;
    const std::string outsideMesh = model + "_EXTDRIVERBODY";
    WriteFigure(bones, boxes, kBody, outsideMesh, assetwriter::SimpleMaterial(outsideMesh, texture), ymk, actor);
    files[folder + model + "_extdriverbody.ymk"] = ymk;
    files[kDriverFolder + "FPDriver_A.lma"] = actor;
    files[kDriverFolder + "ExtDriver_A.lma"] = actor;

    // The head, about its bone: the program hangs it on the neck. A figure of one box on
    // one bone; its actor is not needed.
    const std::string headMesh = model + "_EXTDRIVERHEAD";
    std::string unused;
    WriteFigure({{"Head", -1, {0, 0, 0}}}, {{{-0.1, 0.0, -0.11}, {0.1, 0.22, 0.11}, 0, 0.5}}, 0, headMesh,
                assetwriter::SimpleMaterial(headMesh, texture), ymk, unused);
    files[folder + model + "_extdriverhead.ymk"] = ymk;

    // Steering: both arms turn about the car's length, from full left through straight
    // (half the length) to full right.
    std::vector<assetwriter::AnimMotionPart> steer;
    for (const Bone bone : {kLeftUpperArm, kRightUpperArm, kLeftForearm, kRightForearm})
        steer.push_back(TurnPart(bones[bone], 2, {{0.0f, 0.6}, {0.5f * kSteerLength, 0.0}, {kSteerLength, -0.6}}));
    char name[64];
    // The default car steers from the left seat, so its gear lever is on the right.
    std::snprintf(name, sizeof name, "FPDriverLHD_M%02d.lma", kWheelType);
    files[kDriverFolder + name] = Motion(steer);
    std::snprintf(name, sizeof name, "ExtDriver_M%02d.lma", kWheelType);
    files[kDriverFolder + name] = Motion(steer);
    // Shifting: the right forearm drops to the lever and comes back.
    const std::string shift =
        Motion({TurnPart(bones[kRightForearm], 0, {{0.0f, 0.0}, {0.5f * kShiftLength, 0.7}, {kShiftLength, 0.0}})});
    files[kDriverFolder + "FPDriver-ShiftR_M.lma"] = shift;
    files[kDriverFolder + "ExtDriver-ShiftR_M.lma"] = shift;
    // The tear-offs: a hand up to the visor and down again, the left and then the right.
    files[kDriverFolder + cockpitMesh + "-TearL.FXM"] =
        Motion({TurnPart(bones[kLeftUpperArm], 0, {{0.0f, 0.0}, {0.5f * kTearLength, -1.2}, {kTearLength, 0.0}})});
    files[kDriverFolder + cockpitMesh + "-TearR.FXM"] =
        Motion({TurnPart(bones[kRightUpperArm], 0, {{0.0f, 0.0}, {0.5f * kTearLength, -1.2}, {kTearLength, 0.0}})});

    return Instance("FPDRIVER", model + "_fpdriver.ymk") + Instance("EXTDRIVERBODY", model + "_extdriverbody.ymk") +
           Instance("EXTDRIVERHEAD", model + "_extdriverhead.ymk");
}

// The pedals and the gear lever in the car's axes, beside the seat that the driver figure
// takes: the accelerator under the right foot, the clutch under the left.
std::vector<std::string> DriverControlLines(const Description& description)
{
    const double seat = description.Get("car").Get("eyepoint").Number(0);
    return {"AcceleratorPedalPosition=" + ValueList({seat - 0.1, 0.3, -0.72}),
            "BrakePedalPosition=" + ValueList({seat, 0.3, -0.7}),
            "ClutchPedalPosition=" + ValueList({seat + 0.1, 0.3, -0.7}),
            "ShiftStickPosition=" + ValueList({seat - 0.35, 0.6, -0.25})};
}

} // namespace contentgen
