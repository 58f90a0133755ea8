// The pit crew of the default cars: a lead man who waves the car in and out and one wheel
// man per side, on the trackside figure's shape with the nodes that carry tools and wheels.
// The figure, its actor and its picture lie in "GameData/CREW.ZRK", the motions in
// "GameData/PITANIMS.ZRK", each file also loose beside them; one script names the members and the motion each plays at each
// moment of the stop, and every side-and-filler list file ("PITCREW" + pit side + fuel
// caps + ".ANI") names that script, so that any default circuit and car finds its crew.
#include <string>
#include <vector>

#include "Content.h"
#include "Figures.h"
#include "Meshes.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/ImageWriter.h"
#include "assetwriter/MasWriter.h"

namespace contentgen {

namespace {

const std::string kFolder = "GameData/";
const std::string kFigure = "CREWMAN";
// The distance the walk motion carries the figure in one loop: the stop's walks are timed
// by it.
constexpr float kStride = 1.2916666f;

enum Bone { kBody = 0, kRoot, kSpine, kLeftArm, kRightArm, kLeftHand, kRightHand, kLeadNode, kWheelNode };
const std::vector<FigureBone> kBones = {{"Body", -1, {0, 0, 0}},
                                        {"Bip01", -1, {0, 0.95, 0}},
                                        {"Bip01 Spine", kRoot, {0, 0.1, 0}},
                                        {"Bip01 L Arm", kSpine, {-0.24, 0.45, 0}},
                                        {"Bip01 R Arm", kSpine, {0.24, 0.45, 0}},
                                        {"Bip01 L Hand", kLeftArm, {-0.03, -0.5, 0}},
                                        {"Bip01 R Hand", kRightArm, {0.03, -0.5, 0}},
                                        // The lead's board is held up in his right hand.
                                        {"TE_RIGHTAttachNode", kRightArm, {0.05, -0.45, -0.1}},
                                        // A wheel is carried before the chest.
                                        {"WT_wheelAttachNode", kSpine, {0, 0.2, -0.45}}};

// Legs, body, head and arms in overalls (u 0.25) with a helmet (u 0.75).
const std::vector<FigureBox> kBoxes = {
    {{-0.18, 0.0, -0.1}, {-0.04, 0.9, 0.1}, kRoot, 0.25},     {{0.04, 0.0, -0.1}, {0.18, 0.9, 0.1}, kRoot, 0.25},
    {{-0.2, 0.9, -0.12}, {0.2, 1.5, 0.12}, kSpine, 0.25},     {{-0.11, 1.5, -0.11}, {0.11, 1.74, 0.11}, kSpine, 0.75},
    {{-0.32, 1.0, -0.05}, {-0.22, 1.5, 0.05}, kLeftArm, 0.25}, {{0.22, 1.0, -0.05}, {0.32, 1.5, 0.05}, kRightArm, 0.25},
};

std::string FigureFiles(std::string& actor)
{
    std::string ymk;
    WriteFigure(kBones, kBoxes, kBody, kFigure, assetwriter::SimpleMaterial(kFigure, kFigure + ".DDS"), ymk, actor);
    return ymk;
}

// The team's colours: overalls on the left half, the helmet on the right.
std::string Picture()
{
    assetwriter::RgbaImage image(kTextureSize, kTextureSize);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            const bool helmet = x >= kTextureSize / 2;
            uint8_t* p = image.At(x, y);
            p[0] = helmet ? 235 : 200;
            p[1] = helmet ? 235 : 40;
            p[2] = helmet ? 235 : 30;
            p[3] = 255;
        }
    return assetwriter::DdsBytes(image, assetwriter::DdsFormat::Dxt1);
}

// The root's position keys (its place above the ground kept) along the figure's -z, which
// is where it faces.
assetwriter::AnimMotionPart RootTravel(float period, float distance)
{
    assetwriter::AnimMotionPart part;
    part.part.name = kBones[kRoot].name;
    for (int k = 0; k < 3; ++k)
        part.part.position[k] = static_cast<float>(kBones[kRoot].place[k]);
    const float height = static_cast<float>(kBones[kRoot].place[1]);
    part.tracks = {{'P', {assetwriter::KeyAt(0.0f, 0.0f, height, 0.0f), assetwriter::KeyAt(period, 0.0f, height, -distance)}}};
    return part;
}

std::vector<std::pair<float, double>> Swing(float period, double from, double to)
{
    return {{0.0f, from}, {0.5f * period, to}, {period, from}};
}

// Walking: a stride a second with the arms swinging against each other.
std::string WalkMotion()
{
    return assetwriter::MotionFileBytes({RootTravel(1.0f, kStride), TurnPart(kBones[kLeftArm], 0, Swing(1.0f, -0.4, 0.4)),
                                         TurnPart(kBones[kRightArm], 0, Swing(1.0f, 0.4, -0.4))});
}

// Standing by: the body sways a little.
std::string IdleMotion() { return assetwriter::MotionFileBytes({TurnPart(kBones[kSpine], 2, Swing(3.0f, -0.04, 0.04))}); }

// The lead waves the car on with his right arm raised.
std::string WaveMotion()
{
    return assetwriter::MotionFileBytes({TurnPart(kBones[kRightArm], 2, Swing(0.8f, 2.2, 2.9))});
}

// The lead holds both arms up: stop.
std::string HoldMotion()
{
    return assetwriter::MotionFileBytes({TurnPart(kBones[kLeftArm], 2, {{0.0f, -2.6}, {1.0f, -2.6}}),
                                         TurnPart(kBones[kRightArm], 2, {{0.0f, 2.6}, {1.0f, 2.6}})});
}

// A wheel change at the wheel: bent down to take the old wheel off (it is put down at
// 0.8 s), up again, and down to fit the new one (taken at 1.0 s, put on at 2.0 s).
std::string WheelMotion()
{
    return assetwriter::MotionFileBytes(
        {TurnPart(kBones[kSpine], 0, {{0.0f, 0.0}, {0.4f, -0.6}, {0.8f, -0.2}, {1.0f, 0.0}, {1.6f, -0.6}, {2.4f, 0.0}}),
         TurnPart(kBones[kLeftArm], 0, {{0.0f, 0.0}, {0.4f, -0.9}, {1.2f, -0.9}, {2.4f, 0.0}}),
         TurnPart(kBones[kRightArm], 0, {{0.0f, 0.0}, {0.4f, -0.9}, {1.2f, -0.9}, {2.4f, 0.0}})});
}

// One wheel man's change: the old wheel off the car and down beside it, the new one up
// and onto the car, in frames of the wheel motion.
std::string WheelStep(const char* task, const char* oldWheel, const char* newWheel)
{
    return std::string("MOVE=CREW_WHEEL,") + task + " ATTACH1=" + oldWheel + ",6 DETACH1=(24) ATTACH2=" + newWheel +
           ",30 DETACH2=(60) BLENDIN=(0.2)\n";
}

// A wheel man of a side: his wheels, the steps of every wheel change and the four
// clear-ups (no change, front, rear, both: the stop picks one by its change).
std::string WheelMan(const char* name, char side, double offsetX)
{
    const std::string s(1, side);
    const std::string frontOff = "WF" + s + "OFF", frontOn = "WF" + s + "ON";
    const std::string rearOff = "WR" + s + "OFF", rearOn = "WR" + s + "ON";
    const std::string wheels = side == 'L' ? "LEFT" : "RIGHT";
    std::string text = std::string("ACTOR ") + name + "\nMESH=" + kFigure + ".YMK," + kFigure + ".FXA\n";
    text += "OFFSET " + ValueText(offsetX) + " 0 0\n";
    text += "MOVE=CREW_WALK,SETUP WALK=(1,0) LOOP=(-1) REPOSITION=(1)\n";
    text += "MOVE=CREW_IDLE,WAIT_CAR LOOP=(-1)\n";
    text += WheelStep(("WHEEL_" + wheels + "_BOTH").c_str(), frontOff.c_str(), frontOn.c_str());
    text += std::string("MOVE=CREW_WHEEL,CHAIN ATTACH1=") + rearOff + ",6 DETACH1=(24) ATTACH2=" + rearOn +
            ",30 DETACH2=(60)\n";
    text += "MOVE=CREW_IDLE,CHAIN LOOP=(-1)\n";
    text += WheelStep(("WHEEL_" + wheels + "_FRONT").c_str(), frontOff.c_str(), frontOn.c_str());
    text += "MOVE=CREW_IDLE,CHAIN LOOP=(-1)\n";
    text += WheelStep(("WHEEL_" + wheels + "_REAR").c_str(), rearOff.c_str(), rearOn.c_str());
    text += "MOVE=CREW_IDLE,CHAIN LOOP=(-1)\n";
    for (int variant = 0; variant < 4; ++variant)
        text += "MOVE=CREW_WALK,CLEARUP WALK=(10,0) LOOP=(-1) REPOSITION=(1)\n";
    return text + "}\n";
}

std::string Script()
{
    std::string text = "// The default crew: the car's wheels, the lead man and a wheel man each side.\n";
    // The new wheels wait on the ground beside their wheel men; the old ones are the car's.
    for (const char* wheel : {"WFLOFF", "WFROFF", "WRLOFF", "WRROFF"})
        text += std::string("ACTOR ") + wheel + "\nMESH=WHEEL\n}\n";
    for (const char* wheel : {"WFLON", "WRLON"})
        text += std::string("ACTOR ") + wheel + "\nMESH=WHEEL\nOFFSET 1.6 0 0.7\n}\n";
    for (const char* wheel : {"WFRON", "WRRON"})
        text += std::string("ACTOR ") + wheel + "\nMESH=WHEEL\nOFFSET -1.6 0 0.7\n}\n";
    // The lead stands before the car's nose; he sends it once the work is done (the
    // parameter of his working step).
    text += "ACTOR TE\nMESH=" + kFigure + ".YMK," + kFigure + ".FXA\nOFFSET 0 0 -4.5\n";
    text += "MOVE=CREW_WALK,SETUP WALK=(1,0) LOOP=(-1) REPOSITION=(1)\n";
    text += "MOVE=CREW_IDLE,WAIT_CAR LOOP=(-1)\n";
    text += "MOVE=CREW_WAVE,DIRECT_CAR LOOP=(-1)\n";
    text += "MOVE=CREW_HOLD,STOP_CAR LOOP=(-1)\n";
    text += "MOVE=CREW_HOLD,WORK_START LOOP=(-1) PARAM=(1)\n";
    // Half a second into waving the car off the lead is done with it: a computer driver
    // waits for that before it pulls away.
    text += "MOVE=CREW_WAVE,SEND_CAR LOOP=(3) CLEAR=15\n";
    text += "MOVE=CREW_WALK,CLEARUP WALK=(10,0) LOOP=(-1) REPOSITION=(1)\n}\n";
    text += WheelMan("WTL", 'L', 0.8);
    text += WheelMan("WTR", 'R', -0.8);
    return text;
}

// A file in its archive, and beside it in the game data folder as the scene archives'
// files are, which is where the engine reads them.
void Add(ContentFiles& files, assetwriter::MasArchive& archive, const std::string& name, const std::string& bytes)
{
    files[kFolder + name] = bytes;
    assetwriter::MasEntry entry;
    entry.name = name;
    entry.data = bytes;
    archive.entries.push_back(std::move(entry));
}

} // namespace

void AddPitCrewFiles(ContentFiles& files)
{
    assetwriter::MasArchive crew;
    std::string actor;
    const std::string ymk = FigureFiles(actor);
    Add(files, crew, kFigure + ".YMK", ymk);
    Add(files, crew, kFigure + ".FXA", actor);
    Add(files, crew, kFigure + ".DDS", Picture());
    files[kFolder + "CREW.ZRK"] = assetwriter::MasBytes(crew);

    assetwriter::MasArchive motions;
    Add(files, motions, "CREW_WALK.FXM", WalkMotion());
    Add(files, motions, "CREW_IDLE.FXM", IdleMotion());
    Add(files, motions, "CREW_WAVE.FXM", WaveMotion());
    Add(files, motions, "CREW_HOLD.FXM", HoldMotion());
    Add(files, motions, "CREW_WHEEL.FXM", WheelMotion());
    files[kFolder + "PITANIMS.ZRK"] = assetwriter::MasBytes(motions);

    files[kFolder + "PITCREW.SCR"] = Script();
    for (const char* side : {"L", "R"})
        for (const char* caps : {"B", "L", "R"})
            files[kFolder + "PITCREW" + side + caps + ".ANI"] = "// The default crew.\nPITCREW.SCR\n";
}

} // namespace contentgen
