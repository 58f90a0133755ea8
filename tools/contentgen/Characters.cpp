// The trackside characters: one small figure of boxes on a "Bip01" skeleton, as an actor
// file and as the same mesh in a YMK file, its four motions, and the track's list file
// that stands flag marshals beside the road and a crowd behind the outer wall of the back
// straight. The pit marshal's own list file places the same figure.
//
// The figure is painted from one texture of seven frames: its left half is the grey of
// the clothes, its right half the flag, so that the flag marshals' frames show the
// steward's flags (frame 0 green, 1 white, 2 yellow, 3 blue, 4 black, 5 red, 6 chequered).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Content.h"
#include "Figures.h"
#include "Meshes.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

const std::string kObjects = "GameData/Animations/Objects/";
const std::string kFigure = "MARSHAL";
constexpr int kFlagFrames = 7;

// The skeleton: the root at the hips, the spine above it, the two arms at the shoulders.
enum Bone { kBody = 0, kRoot, kSpine, kLeftArm, kRightArm };
// Each bone's place relative to its parent (Body and the root hang below the actor).
const std::vector<FigureBone> kBones = {{"Body", -1, {0, 0, 0}},
                                        {"Bip01", -1, {0, 0.95, 0}},
                                        {"Bip01 Spine", kRoot, {0, 0.1, 0}},
                                        {"Bip01 L Arm", kSpine, {-0.24, 0.45, 0}},
                                        {"Bip01 R Arm", kSpine, {0.24, 0.45, 0}}};

// Legs and body (the clothes), the arms, and the flag held up in the right hand.
const std::vector<FigureBox> kBoxes = {
    {{-0.18, 0.0, -0.1}, {-0.04, 0.9, 0.1}, kRoot, 0.25},    {{0.04, 0.0, -0.1}, {0.18, 0.9, 0.1}, kRoot, 0.25},
    {{-0.2, 0.9, -0.12}, {0.2, 1.5, 0.12}, kSpine, 0.25},    {{-0.1, 1.5, -0.1}, {0.1, 1.72, 0.1}, kSpine, 0.25},
    {{-0.32, 1.0, -0.05}, {-0.22, 1.5, 0.05}, kLeftArm, 0.25}, {{0.22, 1.0, -0.05}, {0.32, 1.5, 0.05}, kRightArm, 0.25},
    {{0.3, 1.45, -0.01}, {0.7, 1.75, 0.01}, kRightArm, 0.75},
};

void BuildFigure(std::string& ymk, std::string& actor)
{
    assetwriter::MatDesc material = assetwriter::SimpleMaterial(kFigure, kFigure + ".dds");
    assetwriter::MatStageDesc& stage = material.stages[0];
    stage.frameCount = kFlagFrames;
    stage.frameList.clear();
    for (int f = 0; f < kFlagFrames; ++f)
        stage.frameList.push_back(f);
    // The program picks the frame; it does not run by time.
    stage.animationType = 6;
    WriteFigure(kBones, kBoxes, kBody, kFigure, material, ymk, actor);
}

// A motion that swings one bone about an axis between two angles and back, over a period.
std::string Swing(Bone bone, int axis, double from, double to, float period)
{
    return assetwriter::MotionFileBytes({TurnPart(kBones[bone], axis, {{0.0f, from}, {0.5f * period, to}, {period, from}})});
}

// The seven pictures: the clothes' grey on the left, the flag on the right.
void AddPictures(ContentFiles& files)
{
    const uint8_t grey[3] = {90, 90, 100};
    const uint8_t flags[kFlagFrames][3] = {{20, 160, 40}, {240, 240, 240}, {240, 210, 20}, {30, 70, 220},
                                           {15, 15, 15},  {210, 30, 30},   {240, 240, 240}};
    for (int f = 0; f < kFlagFrames; ++f) {
        assetwriter::RgbaImage image(kTextureSize, kTextureSize);
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x) {
                const bool flag = x >= kTextureSize / 2;
                // The chequered flag's squares.
                const bool dark = f == 6 && ((x / 8 + y / 8) % 2 == 1);
                const uint8_t* colour = !flag ? grey : dark ? flags[4] : flags[f];
                uint8_t* p = image.At(x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = colour[c];
                p[3] = 255;
            }
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d.dds", kFigure.c_str(), f);
        files[kObjects + name] = assetwriter::DdsBytes(image, assetwriter::DdsFormat::Dxt1);
    }
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// An object block of the list file at (x, y, z), stood on the ground and turned towards
// the track.
std::string ObjectBlock(const char* type, const char* motions, double x, double y, double z)
{
    return std::string("OBJECT=(") + type + ")\n" + "MOTIONS=(" + motions + ") ACTORFILE=(" + kFigure +
           ".FXA) MESHFILE=(" + kFigure + ".YMK)\n" + "POS=(" + Number(x) + "," + Number(y) + "," + Number(z) +
           ") ONGROUND=(true) AUTOROTATE=(towards)\n}\n";
}

constexpr const char* kMotionLists = "MOTIONS=(MARSHAL)\n"
                                     "FILES=(MARSHAL_IDLE.FXM|MARSHAL_WAVE_L.FXM|MARSHAL_WAVE_R.FXM)\n"
                                     "}\n"
                                     "MOTIONS=(CROWD)\n"
                                     "FILES=(MARSHAL_IDLE.FXM|MARSHAL_REACT.FXM)\n"
                                     "}\n";

// Flag marshals every eighth of the lap on the driver's left (the inside of the lap, away
// from the pit lane), and spectators in two rows behind the outer wall of the back
// straight.
std::string TrackList(const Circuit& circuit)
{
    std::string text = "// The trackside characters of the circuit.\n";
    text += kMotionLists;
    const double marshalOffset = 0.5 * circuit.width + circuit.verge + 4.0;
    for (int i = 0; i < 8; ++i) {
        const LinePoint at = circuit.At(circuit.lapLength * (i + 0.5) / 8.0);
        const double leftX = -at.direction.z, leftZ = at.direction.x;
        text += ObjectBlock("FLAGMARSHAL", "MARSHAL", at.position.x + leftX * marshalOffset, at.position.y,
                            at.position.z + leftZ * marshalOffset);
    }
    // The back straight is the longest piece.
    double start = 0.0, longest = 0.0, from = 0.0;
    for (const Circuit::Piece& piece : circuit.pieces) {
        if (!piece.arc && piece.length > longest) {
            longest = piece.length;
            from = start;
        }
        start += piece.length;
    }
    for (int row = 0; row < 2; ++row) {
        const double offset = circuit.WallOffset() + 3.0 + 1.5 * row;
        for (int n = 0; n < 8; ++n) {
            const LinePoint at = circuit.At(from + longest * (0.3 + 0.05 * n + 0.02 * row));
            const double rightX = at.direction.z, rightZ = -at.direction.x;
            text += ObjectBlock("SPECTATOR", "CROWD", at.position.x + rightX * offset, at.position.y,
                                at.position.z + rightZ * offset);
        }
    }
    return text;
}

} // namespace

void AddCharacterFiles(const Description& description, const Circuit& circuit, ContentFiles& files)
{
    std::string ymk;
    std::string actor;
    BuildFigure(ymk, actor);
    files[kObjects + kFigure + ".YMK"] = ymk;
    files[kObjects + kFigure + ".FXA"] = actor;
    AddPictures(files);
    files[kObjects + "MARSHAL_IDLE.FXM"] = Swing(kSpine, 1, -0.08, 0.08, 3.0f);
    files[kObjects + "MARSHAL_WAVE_L.FXM"] = Swing(kLeftArm, 2, -2.2, -2.9, 0.8f);
    files[kObjects + "MARSHAL_WAVE_R.FXM"] = Swing(kRightArm, 2, 2.2, 2.9, 0.8f);
    files[kObjects + "MARSHAL_REACT.FXM"] = Swing(kSpine, 0, 0.0, -0.3, 1.2f);
    files[TrackFolder(description) + description.Get("race").Get("id").Text(0) + ".ani"] = TrackList(circuit);
    // The pit marshal: its place is worked out by the program beside the player's garage.
    files["GameData/PitMarshall.ani"] = std::string("// The pit marshal who waves the player's car out.\n") +
                                        kMotionLists + "OBJECT=(PITMARSHAL)\nMOTIONS=(MARSHAL) ACTORFILE=(" +
                                        kFigure + ".FXA) MESHFILE=(" + kFigure + ".YMK)\n}\n";
}

} // namespace contentgen
