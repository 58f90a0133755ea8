// The car as drawn: the object's life cycle (construction, loading the car's scene into the
// track scene, release), its pose and the points the cameras aim from (the view point,
// the driver's eye and the mirror plane), and the expansion of the car's graphics template
// into the scene file it loads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Matrix33.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Template lines are read in pieces of at most this many bytes.
constexpr int kTemplateLineSize = 512;
// The user value that carries the slot id on the root, and the first mesh's flag that the
// root clears.
constexpr uint32_t kSlotValueSelector = 0x800;
constexpr uint32_t kRootMeshClearedFlag = 0x200000;
// What a tag that switches a line off writes: the scene reader takes the rest as comment.
constexpr const char* kCommentOut = "//";

// Whether the line holds nothing but a comment (blanks, then "//").
bool IsCommentLine(const char* line)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    return line[0] == '/' && line[1] == '/';
}

// The folder part of a path: up to and including its last separator ("" without one).
std::string FolderOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

struct TemplateContext {
    int32_t slotId = 0;
    int32_t level = 1;
    bool playerCar = true;
    const VehicleInfo* entry = nullptr;
};

// What a tag of the template writes in its place.
std::string TagOutput(const std::string& tag, const TemplateContext& context)
{
    const char* name = tag.c_str();
    auto is = [name](const char* candidate) { return strcasecmp(name, candidate) == 0; };
    if (is("ID")) {
        char text[16];
        std::snprintf(text, sizeof text, "%03d", context.slotId);
        return text;
    }
    if (is("VEHDIR"))
        return gConfig.seasonDir + gConfig.vehiclesDir;
    if (is("TEAMDIR"))
        return FolderOf(context.entry->filePath);
    if (is("NOTSPIN"))
        return "";
    if (is("SPIN"))
        return context.level != 0 ? kCommentOut : "";
    static const char* const kLevels[] = {"LOW", "MED", "HIGH", "MAX", "EXPO"};
    for (int i = 0; i < 5; ++i)
        if (is(kLevels[i]))
            return context.level != i + 1 ? kCommentOut : "";
    if (is("DASHLOW"))
        return context.playerCar ? kCommentOut : "";
    if (is("DASHHIGH"))
        return context.playerCar ? "" : kCommentOut;
    if (is("RIMTYPE"))
        return context.entry->rimType;
    if (is("TYRETYPE"))
        return context.entry->tyreType;
    return tag;
}

// A set-file line naming a mesh that the preview leaves out.
bool IsPreviewOmittedMesh(const char* line)
{
    if (!strcasestr(line, "MeshFile="))
        return false;
    for (const char* word : {"driver", "helmet", "wiper", "3rdp_", "discglow", "_shadow"})
        if (strcasestr(line, word))
            return true;
    return false;
}

bool TracesLoadProblems() { return gGame.GetState() != kStateRunning; }

// While a car loads, its textures are looked up under its own name first ("<car>_x.dds"
// before "x.dds") and its materials are entered under names of their own
// ("PAINT_<car>_<checksum>"), so that two cars with a texture or material of the same
// name never share it. A car of a custom team also gets its textures replaced.
void BeginCarNames(const VehicleInfo* entry)
{
    if (!entry)
        return;
    // A vehicle entry is one team's car: the team names it.
    const std::string carName = entry->team;
    GetFileLocator().SetNamePrefix((carName + "_").c_str());
    const char* checksum = ChecksumText(entry->description, std::strlen(entry->description));
    cubeMaterialLib::Get().SetNameSuffix(("_" + carName + "_" + (checksum ? checksum : "")).c_str());
    if (CustomSkinManager::BeginVehicle(*entry)) {
        CustomSkinManager::substituting = true;
        cubeEngine::SetTextureNameHook(&CustomSkinManager::SubstituteTexture);
    }
}

void EndCarNames()
{
    GetFileLocator().SetNamePrefix(nullptr);
    cubeMaterialLib::Get().SetNameSuffix(nullptr);
    CustomSkinManager::substituting = false;
    cubeEngine::SetTextureNameHook(nullptr);
}

} // namespace

VehGraphics::VehGraphics()
{
    graphicsReady = true;
    Release();
}

void VehGraphics::SetPose(const float newPosition[3], const float newAngles[3], const float newOrientation[3][3])
{
    for (int i = 0; i < 3; ++i) {
        position[i] = newPosition[i];
        angles[i] = newAngles[i];
        for (int j = 0; j < 3; ++j)
            orientation[i][j] = newOrientation[i][j];
    }
    for (int i = 0; i < 3; ++i)
        worldRefPoint[i] = position[i] + orientation[i][0] * refOffset[0] + orientation[i][1] * refOffset[1] +
                           orientation[i][2] * refOffset[2];
}

void VehGraphics::ApplyRootPose()
{
    if (root)
        root->SetPose(worldRefPoint[0], worldRefPoint[1], worldRefPoint[2], angles[0], angles[1], angles[2]);
}

// ---- Where the cameras aim from and at ----

namespace {

// The player's mirror angles are in degrees; the game turns degrees into radians with
// this factor everywhere the mirror is concerned, and a different one would move the
// mirror's corners.
constexpr double kMirrorDegree = 0.017454329878091812;
// Whether the mirror view follows the eye's position, its field of view, or both.
constexpr int32_t kMovingRearviewPosition = 1;
constexpr int32_t kMovingRearviewFov = 2;

Vec3 ToVec3(const float v[3]) { return Vec3(v[0], v[1], v[2]); }

void Store(const Vec3& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Matrix33 ToMatrix(const float m[3][3])
{
    return Matrix33(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

Vec3 Normalised(const Vec3& v)
{
    Vec3 n = v;
    n.NormalizeSafe();
    return n;
}

// The angle at the eye between the directions to two points.
float AngleBetween(const Vec3& eye, const Vec3& a, const Vec3& b)
{
    const float c = Vec3::Dot(Normalised(a - eye), Normalised(b - eye));
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

// How far along the axis from the centre the two corners lie so that the angle they make
// at the eye is the wanted one: grown in steps and interpolated in the last step. False
// when the angle stops growing before it gets there.
bool CornerDistance(const Vec3& eye, const Vec3& centre, const Vec3& axis, float wanted, float step, float* out)
{
    float lastDistance = 0.0f;
    float lastAngle = 0.0f;
    for (;;) {
        const float distance = lastDistance + step;
        const float angle = AngleBetween(eye, centre + axis * distance, centre - axis * distance);
        if (!(angle > lastAngle))
            return false;
        if (angle >= wanted) {
            *out = lastDistance + (wanted - lastAngle) / (angle - lastAngle) * (distance - lastDistance);
            return true;
        }
        lastDistance = distance;
        lastAngle = angle;
    }
}

bool IsLocalPlayerCar(const Slot* slot)
{
    return slot && slot->GetVehicle().GetController() == kControllerLocalPlayer;
}

} // namespace

const float* VehGraphics::GetViewPoint(float outPoint[3]) const
{
    Store(ToMatrix(orientation).TransformPoint(ToVec3(worldRefPoint), ToVec3(viewPointOffset)), outPoint);
    return angles;
}

void VehGraphics::GetCockpitViewPoint(float outPosition[3], float outAngles[3], const float* extraOffset) const
{
    Vec3 eye = ToVec3(eyeOffset) + ToVec3(eyeBase) +
               Vec3(0.0f, gPlayerFile[pf::SeatAdjustmentUp].Get(), gPlayerFile[pf::SeatAdjustmentAft].Get());
    if (extraOffset)
        eye = eye + ToVec3(extraOffset);
    Matrix33 m = ToMatrix(orientation);
    Store(m.TransformPoint(ToVec3(worldRefPoint), eye), outPosition);
    m.RotateByVector(ToVec3(eyeRotation));
    Store(m.GetEulerAngles(), outAngles);
}

void VehGraphics::GetRearViewPoint(float outPosition[3], float outAngles[3], float* outFovH, float* outFovV) const
{
    const Matrix33 m = ToMatrix(orientation);
    Store(m.TransformPoint(ToVec3(worldRefPoint), ToVec3(headPoint)), outPosition);
    std::copy(angles, angles + 3, outAngles);
    *outFovH = static_cast<float>(gPlayerFile[pf::RearviewWidth].Get() * kMirrorDegree);
    *outFovV = static_cast<float>(gPlayerFile[pf::RearviewHeight].Get() * kMirrorDegree);

    const int32_t moving = gPlayerFile[pf::MovingRearview].Get();
    if (!IsLocalPlayerCar(slot) || viewMode != 1 || ToVec3(mirrorNormal).IsZero() || moving == 0)
        return;
    // The eye reflected in the mirror plane: the mirror shows what that virtual eye sees.
    const Vec3 n = ToVec3(mirrorNormal);
    const Vec3 centre = ToVec3(mirrorPoint);
    const Vec3 d = centre - (ToVec3(eyeOffset) + ToVec3(eyeBase));
    const Vec3 r = d - n * (2.0f * Vec3::Dot(n, d));
    const Vec3 virtualEye = centre - r;
    if (moving & kMovingRearviewPosition)
        Store(m.TransformPoint(ToVec3(worldRefPoint), virtualEye), outPosition);
    if (!(moving & kMovingRearviewFov) || r.IsZero())
        return;
    const Vec3 forward = r * (1.0f / r.Length());
    Vec3 side;
    side.Cross(Vec3(0.0f, 1.0f, 0.0f), forward);
    if (side.IsZero())
        return;
    side.Normalize();
    Vec3 up;
    up.Cross(forward, side);
    Matrix33 frame(side.x, up.x, forward.x, side.y, up.y, forward.y, side.z, up.z, forward.z);
    frame.Multiply(m, frame);
    Store(frame.GetEulerAngles(), outAngles);
    *outFovH = AngleBetween(virtualEye, ToVec3(mirrorCornerH1), ToVec3(mirrorCornerH2));
    *outFovV = AngleBetween(virtualEye, ToVec3(mirrorCornerV1), ToVec3(mirrorCornerV2));
}

void VehGraphics::SetupMirrorPlane(const float headOffset[3])
{
    const Vec3 eye = ToVec3(eyeBase) + ToVec3(headOffset);
    const Vec3 head = ToVec3(headPoint);
    const Vec3 d = eye - head;
    const float length = d.Length();
    // A head offset that is not a number would otherwise leave a plane of nothing but NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    const Vec3 n = d * (1.0f / length);
    if (n.z == 0.0f)
        return;
    Store(n, mirrorNormal);
    // The plane runs through the middle of eye and head point; the mirror's centre is
    // the point of it straight behind or ahead of the head point.
    const float z = (0.5f * Vec3::Dot(n, head + eye) - n.x * head.x - n.y * head.y) / n.z;
    const Vec3 centre(head.x, head.y, z);
    Store(centre, mirrorPoint);

    const Vec3 horizontal = Normalised(Vec3(n.z, 0.0f, -n.x));
    Vec3 vertical;
    vertical.Cross(n, horizontal);
    const float width = static_cast<float>(gPlayerFile[pf::RearviewWidth].Get() * kMirrorDegree);
    const float height = static_cast<float>(gPlayerFile[pf::RearviewHeight].Get() * kMirrorDegree);
    const float step = length * 0.1f * std::min(width, height) / 3.1415927f;

    float w = 0.0f;
    if (CornerDistance(eye, centre, horizontal, width, step, &w)) {
        Store(centre + horizontal * w, mirrorCornerH1);
        Store(centre - horizontal * w, mirrorCornerH2);
    } else {
        Store(centre + Vec3(0.1f, 0.0f, 0.0f), mirrorCornerH1);
        Store(centre - Vec3(0.1f, 0.0f, 0.0f), mirrorCornerH2);
    }
    if (CornerDistance(eye, centre, vertical, height, step, &w)) {
        Store(centre + vertical * w, mirrorCornerV1);
        Store(centre - vertical * w, mirrorCornerV2);
    } else {
        Store(centre + Vec3(0.0f, 0.1f, 0.0f), mirrorCornerV1);
        Store(centre - Vec3(0.0f, 0.1f, 0.0f), mirrorCornerV2);
    }
}

void VehGraphics::Init(const char* sceneFile, bool mergeMaterials, int32_t, bool ghost)
{
    // 1. The car's entry.
    const int32_t index = slot ? slot->GetVehicleIndex() : -1;
    const VehicleInfo* entry =
        index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
    if (entry)
        SetLoadingText(entry->description);
    // The cockpit eye stands where the car's file puts the driver's eye; the rest of the
    // entry's view points come with the cockpit's own pieces.
    if (entry)
        std::copy(entry->eyepoint, entry->eyepoint + 3, eyeBase);
    if (TracesLoadProblems())
        TRACE(2, "Entered VehGraphics::Init(%s)", entry ? entry->graphicsFile.c_str() : "");

    // 2. The car's scene into the track scene.
    isGhost = ghost;
    cubeScene* scene = gVidMan.GetTrackScene();
    if (!NetComm::IsServerNode() && scene && sceneFile) {
        const int32_t shadows = static_cast<int32_t>(gPlayerFile[pf::Shadows].Get());
        const uint32_t savedFlags = scene->flags;
        // A ghost's materials are copies of its own, so that drawing it see-through leaves
        // those of the other cars alone.
        if (ghost)
            scene->flags |= kScenePrivateCopies;
        BeginCarNames(entry);
        if (scene->Load(sceneFile, VidMan::ShadowLoadFlags(shadows), 0) != 0)
            TRACE(1, "Unable to read %s: %s", sceneFile, cubeErrorTrack::GetText());
        EndCarNames();
        if (ghost && !(savedFlags & kScenePrivateCopies))
            scene->flags &= ~kScenePrivateCopies;
        // The car's own shadows came with the load, so the switch is applied after it.
        if (VidMan::MarkedShadowsOff(shadows))
            scene->SetMarkedShadowsOff(true);
        if (mergeMaterials)
            SpecialFX::AssignMaterials();
    }

    windscreen = std::make_unique<Windscreen>();

    // 3. The root "SLOT%03d".
    const int32_t slotId = slot ? slot->GetId() : 0;
    char rootName[16];
    std::snprintf(rootName, sizeof rootName, "SLOT%03d", slotId);
    root = scene ? scene->FindInstance(rootName) : nullptr;
    if (!root) {
        TRACE(1, "Could not find instance \"%s\"", rootName);
        return;
    }
    rootScene_ = scene;
    name = rootName;
    root->SetVisibility(1, 1, 0);
    root->SetSpecialValue(slotId, kSlotValueSelector);
    GetInstanceBounds(root, rootBoundsMin, rootBoundsMax);
    if (cubeGeometry* first = root->geometries.GetAt(0))
        first->flags &= ~kRootMeshClearedFlag;
    ApplyRootPose();
}

// Switches the car's instances for where the camera is: the whole car from outside (0),
// only the cockpit's pieces from the seats (1, 4), the body kept in the TV cockpit (2), or
// nothing (3). A car whose slot is not in the world always ends hidden. Only the root's
// part of each mode is switched so far; the cockpit pieces, the driver, the gauges, the
// windscreen and the inside or outside engine sound come with the car's detailed parts.
void VehGraphics::SetViewMode(int32_t mode, bool force)
{
    if (slot && !slot->IsShown())
        mode = kViewModeHidden;
    if (mode == viewMode && !force)
        return;
    viewMode = mode;
    if (!graphicsReady || !root)
        return;
    switch (mode) {
    case kViewModeExternal:
        root->SetVisibility(1, 1, 1);
        root->SetShadowActive(gPlayerFile[pf::Shadows].Get() > 0, true);
        return;
    case kViewModeTvCockpit:
        // Without the separate body piece the TV cockpit keeps the body's own meshes.
        root->SetVisibility(1, 1, 0);
        break;
    default:
        root->SetVisibility(0, 0, 1);
        root->SetVisibility(1, 0, 0);
        break;
    }
    root->SetShadowActive(false, true);
}

void VehGraphics::Release()
{
    // A scene that was unloaded before the slot took its instances along.
    if (root && rootScene_ && rootScene_ == gVidMan.GetTrackScene())
        root->Destroy();
    slot = nullptr;
    root = nullptr;
    rootScene_ = nullptr;
    for (int i = 0; i < 3; ++i) {
        worldRefPoint[i] = angles[i] = refOffset[i] = position[i] = 0.0f;
        rootBoundsMin[i] = rootBoundsMax[i] = 0.0f;
        for (int j = 0; j < 3; ++j)
            orientation[i][j] = 0.0f;
    }
    for (float* field : {viewPointOffset, eyeBase, eyeOffset, eyeRotation, headPoint, mirrorPoint, mirrorCornerH1,
                         mirrorCornerH2, mirrorCornerV1, mirrorCornerV2, mirrorNormal})
        std::fill(field, field + 3, 0.0f);
    windscreen.reset();
    name.clear();
    graphicsReady = false;
    isGhost = false;
}

void VehGraphics::BuildSceneFile(const char* outName, int32_t vehicleIndex, int32_t slotId, const char* setFile)
{
    const VehicleInfo* entry = vehicleIndex >= 0 && vehicleIndex < RaceSetup::GetVehicleCount()
                                   ? RaceSetup::GetVehicleAt(vehicleIndex)
                                   : nullptr;
    const char* templateName = entry ? entry->graphicsFile.c_str() : "";
    KovUtility::BlowFishFile in;
    if (!entry || !in.OpenRead(templateName, true)) {
        TRACE(1, "Could not open %s", templateName);
        return;
    }
    KovUtility::SmartFile out;
    if (!outName || !out.OpenWrite(outName, KovUtility::SmartFile::kPlain, true)) {
        if (TracesLoadProblems())
            TRACE(1, "Could not open %s", outName ? outName : "");
        in.Close();
        return;
    }

    TemplateContext context;
    context.slotId = slotId;
    context.entry = entry;
    if (setFile) {
        const char* base = std::strrchr(setFile, '\\');
        const char* slash = std::strrchr(setFile, '/');
        if (!base || (slash && slash > base))
            base = slash;
        base = base ? base + 1 : setFile;
        context.level = strcasecmp(base, "EXPO.SET") == 0 ? 5 : 0;
        context.playerCar = false;
    } else {
        const Slot* owner = slotId >= 0 && slotId < Slot::kSlotCount ? &gDynMan.GetSlot(slotId) : nullptr;
        const int32_t controller = owner ? owner->GetVehicle().GetController() : kControllerLocalPlayer;
        context.playerCar = !(controller == kControllerComputer || controller == kControllerRemote);
        const int detail = static_cast<int>(context.playerCar ? gPlayerFile[pf::PlayerDetail].Get()
                                                              : gPlayerFile[pf::OpponentDetail].Get());
        context.level = (detail >= 0 && detail <= 3 ? detail : 0) + 1;
    }

    char buffer[kTemplateLineSize];
    std::string line;
    while (in.ReadLine(buffer, sizeof buffer)) {
        if (IsCommentLine(buffer) || (setFile && IsPreviewOmittedMesh(buffer)))
            continue;
        std::string input(buffer);
        while (!input.empty() && (input.back() == '\n' || input.back() == '\r'))
            input.pop_back();
        line.clear();
        size_t at = 0;
        while (at < input.size()) {
            const size_t open = input.find('<', at);
            if (open == std::string::npos) {
                line.append(input, at, std::string::npos);
                break;
            }
            line.append(input, at, open - at);
            const size_t close = input.find('>', open + 1);
            if (close == std::string::npos) {
                if (TracesLoadProblems())
                    TRACE(1, "< does not have matching > in %s", outName);
                line.append(input, open, std::string::npos);
                break;
            }
            line += TagOutput(input.substr(open + 1, close - open - 1), context);
            at = close + 1;
        }
        line += '\n';
        out.Write(line.data(), static_cast<int>(line.size()));
    }
    out.Write("\n", 1);
    out.Close();
    in.Close();
    // The preview's set file is appended by the preview itself, which comes with the menus.
}

} // namespace tarn

namespace tarn {

void VehGraphics::SetVisualState(const uint8_t state[kVisualStateSize])
{
    std::memcpy(visualState, state, kVisualStateSize);
}

void VehGraphics::ResetDamage(float time)
{
    damageResetTime = time;
    ++damageResetCount;
}

void VehGraphics::DeformAt(float force, const float point[3], const float direction[3])
{
    lastDeformation.force = force;
    std::copy(point, point + 3, lastDeformation.point);
    std::copy(direction, direction + 3, lastDeformation.direction);
    ++deformationCount;
}

void VehGraphics::ApplyImpact(Vehicle&, const float point[3], const float direction[3], const float normal[3],
                              float force, int32_t count)
{
    std::copy(point, point + 3, lastImpact.point);
    std::copy(direction, direction + 3, lastImpact.direction);
    std::copy(normal, normal + 3, lastImpact.normal);
    lastImpact.force = force;
    lastImpact.count = count;
    ++impactCount;
}

void VehGraphics::OnPitRepair(float time)
{
    pitRepairTime = time;
    ++pitRepairCount;
}

} // namespace tarn
