// Lights: naming, activation counted by the scene, colours, world placement.
#include "Engine/cubeLight.h"

#include <cstring>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"

namespace tarn {

namespace {

// Keeps a light's local values and derives its world placement from them. The setters for position
// and direction store the value, mark it as set in the flags and go through Place, which uses the
// parent's world matrix when there is one; UpdateWorld repeats that step once a matrix has
// changed. Colours are stored apart from their intensities and multiplied on reading. Activation
// also adjusts counters in the scene, chosen by type, so type and scene must be in place before a
// light is switched on.
bool IsColorKind(int kind) { return kind >= 1 && kind <= 3; }

} // namespace

cubeLight::cubeLight() { cubeErrorTrack::ClearError(); }

int cubeLight::SetNameAndType(const char* text, int32_t lightType)
{
    type = lightType;
    // Zeroing the whole buffer and copying at most 15 characters leaves the 16th byte as the
    // terminator.
    std::memset(name, 0, sizeof name);
    cubeBase::CopyText(name, text, kNameSize - 1);
    return 0;
}

void cubeLight::SetActive(bool on)
{
    // A repeated call must stop here, or one light would move the scene's count twice.
    if (IsActive() == on)
        return;
    flags = on ? (flags | kLightActive) : (flags & ~kLightActive);
    if (!scene || type < kLightDirectional || type > kLightSpot)
        return;
    // Types 2 to 5 map to counters 0 to 3, so a spot light (5) changes counter 3.
    scene->activeLightCounts[type - kLightDirectional] += on ? 1 : -1;
    if (type == kLightOmni)
        scene->flags |= kSceneOmniLightsChanged;
    else if (type == kLightSpot)
        scene->flags |= kSceneSpotLightsChanged;
}

void cubeLight::SetCastShadow(bool on) { flags = on ? (flags | kLightCastShadow) : (flags & ~kLightCastShadow); }

void cubeLight::SetColor(int kind, int red, int green, int blue)
{
    flags |= kLightColorChanged;
    if (!IsColorKind(kind))
        return;
    // Values are not clamped: 51 is stored as 0.2 and 510 as 2.0. The intensity stays as it was.
    cubeLightColor& c = color[kind - 1];
    c.red = static_cast<float>(red) / 255.0f;
    c.green = static_cast<float>(green) / 255.0f;
    c.blue = static_cast<float>(blue) / 255.0f;
}

void cubeLight::SetColorRGB(int kind, uint32_t rgb)
{
    SetColor(kind, static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

void cubeLight::SetIntensity(int kind, float value)
{
    flags |= kLightColorChanged;
    if (IsColorKind(kind))
        color[kind - 1].intensity = value;
}

void cubeLight::GetColor(int kind, float* red, float* green, float* blue) const
{
    if (!IsColorKind(kind))
        return;
    const cubeLightColor& c = color[kind - 1];
    if (red)
        *red = c.red * c.intensity;
    if (green)
        *green = c.green * c.intensity;
    if (blue)
        *blue = c.blue * c.intensity;
}

float cubeLight::GetIntensity(int kind) const { return IsColorKind(kind) ? color[kind - 1].intensity : 0.0f; }

const cubeMatrixRecord* cubeLight::ParentMatrix() const { return parent ? &parent->world : nullptr; }

// Without a matrix the local values already are the world values and are copied.
void cubeLight::Place(const cubeMatrixRecord* matrix, bool positionToo, bool directionToo)
{
    if (positionToo) {
        if (matrix)
            cubeMath::TransformPoint(position, worldPosition, matrix);
        else
            std::memcpy(worldPosition, position, sizeof position);
    }
    if (directionToo) {
        if (matrix)
            cubeMath::RotateVector(direction, worldDirection, matrix);
        else
            std::memcpy(worldDirection, direction, sizeof direction);
    }
}

void cubeLight::SetPosition(float x, float y, float z)
{
    flags |= kLightPositionSet;
    position[0] = x;
    position[1] = y;
    position[2] = z;
    // The direction follows only if one was set; otherwise worldDirection keeps its old value
    // until UpdateWorld is forced.
    Place(ParentMatrix(), true, (flags & kLightDirectionSet) != 0);
}

void cubeLight::SetDirection(float x, float y, float z)
{
    direction[0] = x;
    direction[1] = y;
    direction[2] = z;
    // Normalized before Place, so the world direction is derived from the unit vector.
    cubeMath::Normalize(direction);
    flags |= kLightDirectionSet;
    Place(ParentMatrix(), (flags & kLightPositionSet) != 0, true);
}

void cubeLight::GetWorldPosition(float* x, float* y, float* z) const
{
    if (x)
        *x = worldPosition[0];
    if (y)
        *y = worldPosition[1];
    if (z)
        *z = worldPosition[2];
}

void cubeLight::GetWorldDirection(float* x, float* y, float* z) const
{
    if (x)
        *x = worldDirection[0];
    if (y)
        *y = worldDirection[1];
    if (z)
        *z = worldDirection[2];
}

void cubeLight::SetPlane(int index, float a, float b, float c, float d)
{
    if (index < 0 || index >= 6)
        return;
    planes[index][0] = a;
    planes[index][1] = b;
    planes[index][2] = c;
    planes[index][3] = -d;
}

void cubeLight::UpdateWorld(const cubeMatrixRecord* transform, bool force)
{
    // A parent takes precedence: the transform passed in is then ignored.
    const cubeMatrixRecord* matrix = parent ? ParentMatrix() : transform;
    Place(matrix, force || (flags & kLightPositionSet), force || (flags & kLightDirectionSet));
}

} // namespace tarn
