#pragma once
// Animated figures of boxes on a skeleton: the YMK mesh and the actor file that carry the
// same vertices in the same places (which is how the program matches the two), and the
// motions that turn their bones. The trackside characters and the cars' drivers are made
// with them.
#include <string>
#include <utility>
#include <vector>

#include "assetwriter/AnimWriter.h"
#include "assetwriter/MaterialLibWriter.h"

namespace contentgen {

// A bone: its name, its parent's index (-1 hangs it below the actor) and its place
// relative to the parent.
struct FigureBone {
    const char* name;
    int parent;
    double place[3];
};

// A box of the figure in the figure's own space, the bone that carries it, and where on
// the texture it takes its colour (u; v is the middle).
struct FigureBox {
    double low[3];
    double high[3];
    int bone;
    double u;
};

// The figure's mesh as a YMK file named meshName with the material, and as the skinned
// mesh of an actor file on the bones, hung on the bone skinBone.
void WriteFigure(const std::vector<FigureBone>& bones, const std::vector<FigureBox>& boxes, int skinBone,
                 const std::string& meshName, const assetwriter::MatDesc& material, std::string& ymk,
                 std::string& actor);

// A rotation key of angle radians about an axis (x, y or z).
assetwriter::AnimKey Turn(float time, int axis, double angle);

// A motion's part that turns the bone about an axis through (time, angle) keys.
assetwriter::AnimMotionPart TurnPart(const FigureBone& bone, int axis,
                                     const std::vector<std::pair<float, double>>& keys);

} // namespace contentgen
