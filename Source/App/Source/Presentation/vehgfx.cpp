// The car as drawn: the object's life cycle (construction, loading the car's scene into the
// track scene and preparing its pieces, restart, release), its pose and the points the
// cameras aim from (the view point, the driver's eye and the mirror plane), the queries
// over an instance's full-detail meshes, and the expansion of the car's graphics template
// into the scene file it loads. The view modes are in vehgfx_view.cpp, the per-frame
// update in vehgfx_update.cpp.
#include "App/Source/Presentation/vehgfx.h"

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
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/BlowFishFile.h"
#include "Framework/GzStream.h"
#include "Framework/Random.h"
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

// The preview's set file after the expanded template: every line that is not a comment,
// whole however long. The set file may be gzip-compressed or plain, and is found as the
// file layer finds every game file; the output may be an in-memory file.
void AppendSetFile(const char* outName, const char* setFile)
{
    std::unique_ptr<KovUtility::GzStream> in(KovUtility::GzStream::OpenRead(setFile));
    if (!in) {
        TRACE(1, "Could not open %s", setFile);
        return;
    }
    KovUtility::SmartFile out;
    if (!out.OpenAppend(outName, KovUtility::SmartFile::kPlain, true)) {
        TRACE(1, "Could not open %s", outName);
        in->Close();
        return;
    }
    char buffer[kTemplateLineSize];
    std::string line;
    bool more = true;
    while (more) {
        line.clear();
        // A line longer than the buffer comes in pieces; it ends at its newline or at the
        // end of the file.
        for (;;) {
            if (!in->Gets(buffer, sizeof buffer)) {
                more = false;
                break;
            }
            line += buffer;
            if (!line.empty() && line.back() == '\n')
                break;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() && !more)
            break;
        if (IsCommentLine(line.c_str()))
            continue;
        line += '\n';
        out.Write(line.data(), static_cast<int>(line.size()));
    }
    out.Close();
    in->Close();
}

} // namespace

// While a car loads, its textures are looked up under its own name first ("<car>_x.dds"
// before "x.dds") and its materials are entered under names of their own
// ("PAINT_<car>_<checksum>"), so that two cars with a texture or material of the same
// name never share it. A car of a custom team also gets its textures replaced.
void VehGraphics::BeginCarNames(const VehicleInfo* entry)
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

void VehGraphics::EndCarNames()
{
    GetFileLocator().SetNamePrefix(nullptr);
    cubeMaterialLib::Get().SetNameSuffix(nullptr);
    CustomSkinManager::substituting = false;
    cubeEngine::SetTextureNameHook(nullptr);
}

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

// ---- The records ----

void PartRecord::Capture(bool isPartRelative, bool recentre, int recentreKind)
{
    partRelative = isPartRelative;
    if (instance) {
        if (recentre)
            RecentreInstance(instance, recentreKind);
        instance->GetPose(position, angles);
        attached = true;
        int visible = 0, rendered = 0;
        instance->GetVisibility(&visible, &rendered);
        initiallyRendered = rendered != 0;
    } else {
        std::fill(position, position + 3, 0.0f);
        std::fill(angles, angles + 3, 0.0f);
        attached = initiallyRendered = false;
    }
    const Matrix33 m = Matrix33FromEuler(Vec3(angles[0], angles[1], angles[2]));
    std::memcpy(orientation, m.m, sizeof orientation);
    anglesPending = false;
}

void PartRecord::Apply()
{
    if (!instance)
        return;
    const float* a = Angles();
    instance->SetPose(position[0], position[1], position[2], a[0], a[1], a[2]);
}

const float* PartRecord::Angles()
{
    if (anglesPending) {
        Matrix33 m;
        std::memcpy(m.m, orientation, sizeof m.m);
        const Vec3 euler = m.GetEulerAngles();
        angles[0] = euler.x;
        angles[1] = euler.y;
        angles[2] = euler.z;
        anglesPending = false;
    }
    return angles;
}

// ---- Set-up ----

namespace {

constexpr const char* kTyreNames[VehGraphics::kWheels] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
constexpr const char* kSpindleNames[VehGraphics::kWheels] = {"LFSPINDLE", "RFSPINDLE", "LRSPINDLE", "RRSPINDLE"};
constexpr const char* kSuspensionPartNames[4] = {"SUSPENSION_LF", "SUSPENSION_RF", "SUSPENSION_LR", "SUSPENSION_RR"};
// The kinds the wings and the body parts are re-centred as (their pivots then sit where a
// loose piece of that kind turns about).
constexpr int kWingRecentreKind = 4;
constexpr int kBodyPartRecentreKind = 5;
constexpr int kFirstArmPart = 8;
// The share of a tyre's width that counts as its size in the tyre's texture blur.
constexpr float kWheelSizeFactor = 0.3675f;
constexpr float kEmptyWheelSize = 0.25f;
constexpr uint32_t kBeamLit = 0x80; // the headlight beam lights the scene
constexpr int kSteerFilterWindow = 6;
constexpr float kBackfireFrames = 32.0f;
// The rain lamps light at a wetness drawn in [0.3, 0.7) for each car.
constexpr float kRainLampLowest = 0.3f;
constexpr float kRainLampSpread = 0.39999998f;
// Where the lamps start reading the shared table: away from the weather's own place.
constexpr int64_t kLampDrawStart = 128;

bool HasVertices(const float min[3], const float max[3]) { return min[0] <= max[0]; }

cubeInstance* FindUnder(cubeScene* scene, cubeInstance* root, const char* pieceName)
{
    return scene && root ? scene->FindInstance(pieceName, root) : nullptr;
}

bool IsUnder(const cubeInstance* instance, const cubeInstance* root)
{
    for (; instance; instance = instance->parent)
        if (instance == root)
            return true;
    return false;
}

// A light of the scene that hangs under the car's root, by name.
cubeLight* FindLightUnder(cubeScene* scene, const cubeInstance* root, const char* lightName)
{
    if (!scene || !root)
        return nullptr;
    for (PtrList<cubeLight>& list : scene->lights)
        for (int i = 0; i < list.GetCount(); ++i) {
            cubeLight* light = list.GetAt(i);
            if (light && strcasecmp(light->GetName(), lightName) == 0 && IsUnder(light->parent, root))
                return light;
        }
    return nullptr;
}

// Takes an instance out of the car for good: it goes with its own children.
void DestroyPiece(cubeInstance*& piece)
{
    if (!piece)
        return;
    if (piece->parent)
        piece->parent->DetachChild(piece);
    piece->Destroy();
    piece = nullptr;
}

bool MaterialNamed(const cubeGeometry* geometry, const char* part)
{
    for (int g = 0; g < geometry->groupCount; ++g) {
        const cubeMaterial* material = geometry->groups[g].material;
        if (material && strcasestr(material->GetName(), part))
            return true;
    }
    return false;
}

// Every mesh of the tree, the root's first.
template <typename Visit>
void ForEachGeometry(cubeInstance* instance, const Visit& visit)
{
    if (!instance)
        return;
    for (int g = 0; g < instance->geometries.GetCount(); ++g)
        if (cubeGeometry* geometry = instance->geometries.GetAt(g))
            visit(geometry);
    for (int c = 0; c < instance->children.GetCount(); ++c)
        ForEachGeometry(instance->children.GetAt(c), visit);
}

void ExtendBox(float min[3], float max[3], const float pieceMin[3], const float pieceMax[3], const float offset[3])
{
    if (!HasVertices(pieceMin, pieceMax))
        return;
    for (int k = 0; k < 3; ++k) {
        min[k] = std::min(min[k], pieceMin[k] + offset[k]);
        max[k] = std::max(max[k], pieceMax[k] + offset[k]);
    }
}

bool VehgfxIsZero(const float v[3]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

} // namespace

VehGraphics::~VehGraphics() = default;

void VehGraphics::Init(const char* sceneFile, bool mergeMaterials, int32_t animationArg, bool ghost)
{
    // 1. The car's entry.
    const int32_t index = slot ? slot->GetVehicleIndex() : -1;
    const VehicleInfo* entry =
        index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
    if (entry)
        SetLoadingText(entry->description);
    if (TracesLoadProblems())
        TRACE(2, "Entered VehGraphics::Init(%s)", entry ? entry->graphicsFile.c_str() : "");

    graphicsReady = true;

    // 2. The car's scene into the track scene.
    isGhost = ghost;
    cubeScene* scene = gVidMan.GetTrackScene();
    const bool serverNode = NetComm::IsServerNode();
    if (!serverNode && scene && sceneFile) {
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

    // 3. The root "SLOT%03d".
    const int32_t slotId = slot ? slot->GetId() : 0;
    const bool localPlayer = IsLocalPlayerCar(slot);
    char rootName[16];
    std::snprintf(rootName, sizeof rootName, "SLOT%03d", slotId);
    root = scene ? scene->FindInstance(rootName) : nullptr;
    if (!root)
        TRACE(1, "Could not find instance \"%s\"", rootName);
    if (root) {
        rootScene_ = scene;
        name = rootName;
        root->SetVisibility(1, 1, 0);
        root->SetSpecialValue(slotId, kSlotValueSelector);
        GetInstanceBounds(root, rootBoundsMin, rootBoundsMax);
        if (cubeGeometry* first = root->geometries.GetAt(0))
            first->flags &= ~kRootMeshClearedFlag;
        ApplyRootPose();

        // 4-5. Wheels re-centred on their axles, their records and glow meshes.
        if (!serverNode)
            PrepareWheels();
        // 6-7. Wings, body parts and the named pieces.
        FindPieces();
        if (!localPlayer) {
            DestroyPiece(dirtScreen);
            DestroyPiece(motec);
        } else {
            DialGauges::Load(entry);
            DashCollection::Load(entry);
            motecActive = true;
        }
    }

    // 8. The track map's marker.
    if (slot && gGame.IsFeatureEnabled("TRACKMAP") && slot != gDynMan.GetSeparateSlot())
        trackMapMarker = TrackMap::CreateMarker(localPlayer ? VehicleStatusBlock::kArrow : VehicleStatusBlock::kCircle);

    // 9. The headlight beams.
    if (root)
        PrepareLights();

    // 10. The driver animation and the windscreen.
    static const VehicleInfo kNoEntry;
    const VehicleInfo& e = entry ? *entry : kNoEntry;
    steeringAnimation = std::make_unique<SteeringAnimation>(this);
    steeringAnimation->Init(root, e.steeringWheelType, e.leftSideSteering, e.shiftStickPosition, e.clutchPedalPosition,
                            e.brakePedalPosition, e.acceleratorPedalPosition, e.leftLegBendAngle, e.rightLegBendAngle,
                            slot, animationArg != 0, e.useExtSteerAnimation, e.paddleShift);
    steeringAnimation->feetAnimation = e.useFeetAnimation ? 1 : 0;
    steeringAnimation->externalSteeringAnimation = e.useExtSteerAnimation ? 1 : 0;
    if (!VehgfxIsZero(e.firstPersonDriverPosition))
        steeringAnimation->SetFirstPersonPosition(e.firstPersonDriverPosition);
    if (!VehgfxIsZero(e.externalDriverPosition))
        steeringAnimation->SetExternalPosition(e.externalDriverPosition);
    steerFilter.Push(0.0f, true);
    steerFilter.SetCount(kSteerFilterWindow);
    windscreen = std::make_unique<Windscreen>();
    if (root) {
        const std::string graphics = entry ? entry->graphicsFile : std::string();
        const std::string folder = FolderOf(graphics);
        std::string stem = graphics.substr(folder.size());
        stem = stem.substr(0, stem.find_last_of('.'));
        // The player's glass gathers rain and dirt whatever the view; another car's effects
        // are made when a camera first looks through its windscreen.
        windscreen->Load(folder.c_str(), stem.c_str(), root, localPlayer,
                         localPlayer ? Windscreen::Effects::kAtLoad : Windscreen::Effects::kWhenShown);
    }

    // 11. Suspension meshes and damage.
    if (root) {
        if (suspension)
            PrepareSuspensionSkin();
        else
            PrepareSuspensionArms();
    }
    LoadDamage();

    // 12. The boxes.
    if (root)
        ComputeBodyBounds();

    // 13. The part lights.
    char slotName[16];
    std::snprintf(slotName, sizeof slotName, "SLOT%03d", slot ? slot->GetId() : 0);
    for (int i = 0; i < kPartLights; ++i)
        partLights[i].Create(&bodyParts[i], i, slotName);
    warningLampFrames = warningLight ? warningLight->GetTextureFrameCount(nullptr, 0) : 0;

    // 14. The driver's arms and their steering morph targets.
    armGeometryCount = 0;
    catSteerCount = 0;
    for (int g = 0; arms && g < arms->geometries.GetCount() && armGeometryCount < 2; ++g) {
        cubeGeometry* geometry = arms->geometries.GetAt(g);
        catSteer[armGeometryCount] = geometry->FindMorphTarget("CATSTEER");
        if (catSteer[armGeometryCount])
            ++catSteerCount;
        armGeometries[armGeometryCount++] = geometry;
    }

    // 15. The entry's view and animation points.
    if (entry) {
        std::copy(entry->cameraTarget, entry->cameraTarget + 3, viewPointOffset);
        std::copy(entry->eyepoint, entry->eyepoint + 3, eyeBase);
        std::copy(entry->mirrorPos, entry->mirrorPos + 3, headPoint);
        std::copy(entry->steeringWheelAxis, entry->steeringWheelAxis + 3, steerAxis);
        std::copy(entry->firstPersonDriverPosition, entry->firstPersonDriverPosition + 3, animationVectors[0]);
        std::copy(entry->externalDriverPosition, entry->externalDriverPosition + 3, animationVectors[1]);
        frontWheelsInCockpit = entry->frontWheelsInCockpit;
    }
    std::fill(eyeRotation, eyeRotation + 3, 0.0f);
    for (float* field : {mirrorPoint, mirrorCornerH1, mirrorCornerH2, mirrorCornerV1, mirrorCornerV2, mirrorNormal,
                         eyeOffset})
        std::fill(field, field + 3, 0.0f);

    // 16. The tyres' rest pose, size and texture frame.
    for (WheelGraphics& wheel : wheels) {
        cubeInstance* tyre = wheel.tyre.instance;
        if (!tyre)
            continue;
        tyre->GetPose(wheel.tyreRestPosition, nullptr);
        wheel.restHeight = wheel.tyreRestPosition[2];
        GetInstanceBounds(tyre, wheel.tyreBoundsMin, wheel.tyreBoundsMax);
        if (!HasVertices(wheel.tyreBoundsMin, wheel.tyreBoundsMax)) {
            std::fill(wheel.tyreBoundsMin, wheel.tyreBoundsMin + 3, 0.0f);
            std::fill(wheel.tyreBoundsMax, wheel.tyreBoundsMax + 3, 0.0f);
        }
        wheel.wheelSize = kWheelSizeFactor * (wheel.tyreBoundsMax[0] - wheel.tyreBoundsMin[0]);
        wheel.spinState = 0;
        tyre->SetTextureFrame(0, nullptr, 0);
    }

    // 17. Lamps, head, flags, detail and the loose-object manager.
    ResetLamps();
    headLean = 0.0f;
    tyresShown = driverShown = true;
    lodScale = 1.0f;
    loadedDistances_.clear();
    ForEachGeometry(root, [this](cubeGeometry* geometry) {
        loadedDistances_.push_back({geometry, geometry->lodIn, geometry->lodOut});
    });
    LooseObjectManager::AttachVehicleParts(slotId, true);

    // 18. The extra tyres.
    FindAuxTyres();
}

void VehGraphics::PrepareWheels()
{
    cubeScene* scene = root->scene;
    for (int w = 0; w < kWheels; ++w) {
        WheelGraphics& wheel = wheels[w];
        wheel.tyre.instance = FindUnder(scene, root, kTyreNames[w]);
        wheel.spindle.instance = FindUnder(scene, root, kSpindleNames[w]);
        if (cubeInstance* tyre = wheel.tyre.instance) {
            // The wheel's meshes move so that the tyre's box is centred on the pivot: the
            // wheel then turns about its own axle.
            float min[3], max[3];
            GetInstanceBounds(tyre, min, max);
            float centre[3] = {};
            if (HasVertices(min, max))
                for (int k = 0; k < 3; ++k)
                    centre[k] = (min[k] + max[k]) * 0.5f;
            const float back[3] = {-centre[0], -centre[1], -centre[2]};
            for (cubeInstance* piece : {tyre, wheel.spindle.instance}) {
                if (!piece)
                    continue;
                piece->Translate(centre[0], centre[1], centre[2]);
                ShiftInstanceGeometry(piece, back);
            }
            tyre->MarkDirty();
        }
        wheel.tyre.Capture(true, false, 0);
        wheel.spindle.Capture(true, false, 0);
        if (!wheel.spindle.instance) {
            std::copy(wheel.tyre.position, wheel.tyre.position + 3, wheel.spindle.position);
            std::copy(wheel.tyre.angles, wheel.tyre.angles + 3, wheel.spindle.angles);
            std::memcpy(wheel.spindle.orientation, wheel.tyre.orientation, sizeof wheel.spindle.orientation);
        }
        // The brake-disc glow: the spindle's meshes before the tyre's, each from the last.
        int found = 0;
        for (cubeInstance* piece : {wheel.spindle.instance, wheel.tyre.instance}) {
            for (int g = piece ? piece->geometries.GetCount() - 1 : -1; g >= 0 && found < 2; --g) {
                cubeGeometry* geometry = piece->geometries.GetAt(g);
                if (geometry && MaterialNamed(geometry, "DISCGLOW"))
                    wheel.discGlow[found++] = geometry;
            }
        }
    }
}

void VehGraphics::FindPieces()
{
    cubeScene* scene = root->scene;
    frontWing.instance = FindUnder(scene, root, "FWING");
    frontWing.Capture(true, true, kWingRecentreKind);
    rearWing.instance = FindUnder(scene, root, "RWING");
    rearWing.Capture(true, true, kWingRecentreKind);
    for (int i = 0; i < kBodyPartCount; ++i) {
        char partName[16];
        if (i < kFirstArmPart)
            std::snprintf(partName, sizeof partName, "DEBRIS%d", i);
        else
            std::snprintf(partName, sizeof partName, "%s", kSuspensionPartNames[i - kFirstArmPart]);
        bodyParts[i].instance = FindUnder(scene, root, partName);
        bodyParts[i].Capture(true, true, kBodyPartRecentreKind);
    }
    motec = FindUnder(scene, root, "MOTEC");
    cockpit = FindUnder(scene, root, "COCKPIT");
    suspension = FindUnder(scene, root, "SUSPENSION");
    driverHead = FindUnder(scene, root, "EXTDRIVERHEAD");
    arms = FindUnder(scene, root, "ARMS");
    driverBody = FindUnder(scene, root, "EXTDRIVERBODY");
    steeringWheel = FindUnder(scene, root, "WHEEL");
    steeringWheelExt = FindUnder(scene, root, "WHEELEXT");
    backfire = FindUnder(scene, root, "BACKFIRE");
    pitLight = FindUnder(scene, root, "PITLIGHT");
    warningLight = FindUnder(scene, root, "WARNINGLIGHT");
    if (gPlayerFile[pf::WindscreenDirtBuildup].Get())
        dirtScreen = FindUnder(scene, root, "DIRTSCREEN");
}

void VehGraphics::PrepareLights()
{
    const int32_t option = gPlayerFile[pf::HeadlightEffects].Get();
    cubeScene* scene = root->scene;
    const bool localPlayer = IsLocalPlayerCar(slot);
    beamPair = FindLightUnder(scene, root, localPlayer ? "HL_2_PLR" : "HL_2_AI");
    beamSingle = FindLightUnder(scene, root, localPlayer ? "HL_1_PLR" : "HL_1_AI");
    // Other cars' beams light the scene only when the option asks for every car's; the
    // player's own unless the option switches all of them off.
    const bool dim = localPlayer ? option == 0 : option < 2;
    for (cubeLight* light : {beamPair, beamSingle})
        if (light && dim)
            light->flags &= ~kBeamLit;
    if (localPlayer && scene)
        scene->playerCar = root;
}

void VehGraphics::ComputeBodyBounds()
{
    std::copy(rootBoundsMin, rootBoundsMin + 3, bodyBoundsMin);
    std::copy(rootBoundsMax, rootBoundsMax + 3, bodyBoundsMax);
    if (!HasVertices(bodyBoundsMin, bodyBoundsMax)) {
        std::fill(bodyBoundsMin, bodyBoundsMin + 3, FLT_MAX);
        std::fill(bodyBoundsMax, bodyBoundsMax + 3, -FLT_MAX);
    }
    auto extendBy = [](float min[3], float max[3], const PartRecord& part) {
        if (!part.instance)
            return;
        float pieceMin[3], pieceMax[3];
        GetInstanceBounds(part.instance, pieceMin, pieceMax);
        ExtendBox(min, max, pieceMin, pieceMax, part.position);
    };
    for (const WheelGraphics& wheel : wheels) {
        extendBy(bodyBoundsMin, bodyBoundsMax, wheel.tyre);
        extendBy(bodyBoundsMin, bodyBoundsMax, wheel.spindle);
    }
    extendBy(bodyBoundsMin, bodyBoundsMax, frontWing);
    extendBy(bodyBoundsMin, bodyBoundsMax, rearWing);
    float lowMin[3], lowMax[3];
    std::copy(bodyBoundsMin, bodyBoundsMin + 3, lowMin);
    std::copy(bodyBoundsMax, bodyBoundsMax + 3, lowMax);
    for (const PartRecord& part : bodyParts)
        if (part.instance && part.initiallyRendered)
            extendBy(lowMin, lowMax, part);
    lowestPoint = HasVertices(lowMin, lowMax) ? lowMin[1] : 0.0f;
    if (!HasVertices(bodyBoundsMin, bodyBoundsMax)) {
        std::fill(bodyBoundsMin, bodyBoundsMin + 3, 0.0f);
        std::fill(bodyBoundsMax, bodyBoundsMax + 3, 0.0f);
    }
}

void VehGraphics::FindAuxTyres()
{
    auxTyreCount = 0;
    for (int c = 0; root && c < root->children.GetCount() && auxTyreCount < kMaxAuxTyres; ++c) {
        cubeInstance* child = root->children.GetAt(c);
        const char* childName = child ? child->GetName() : "";
        if (!strstr(childName, "AUX") || !strstr(childName, "TIRE"))
            continue;
        AuxTyre& aux = auxTyres[auxTyreCount++];
        aux.instance = child;
        aux.wheel = strstr(childName, "RFTIRE") ? 1 : strstr(childName, "LRTIRE") ? 2 : strstr(childName, "RRTIRE") ? 3 : 0;
        float p[3] = {};
        child->GetPose(p, nullptr);
        for (int k = 0; k < 3; ++k)
            aux.offset[k] = p[k] - wheels[aux.wheel].tyre.position[k];
    }
}

void VehGraphics::ResetLamps()
{
    brakeLampOn = brakeLampShown = reverseLampOn = reverseLampShown = warningLampOn = 0;
    rainLampOn = headlightsShown = pitLampOn = 0;
    rainLampThreshold = 0.5f;
    brakeLampTime = 0.0f;
    warningLampFrame = backfireFrame = -1;
    backfireStart = kLowestFloat;
    backfireDuration = 1.0f;
}

void VehGraphics::Restart(bool reattach)
{
    if (windscreen)
        windscreen->Restart();
    // The lamps start dark; the rain lamps light at a wetness of the car's own.
    rainLampOn = 0;
    partLights[2].Switch(false, PartLight::kRain);
    partLights[3].Switch(false, PartLight::kRain);
    // Read from the shared table at a place of the lamps' own: a draw from its cursor would
    // move every later draw of the race's own (wear, failures, the drivers' refreshes).
    static int64_t lampDraws = 0;
    rainLampThreshold = kRainLampLowest + kRainLampSpread * gRandomSource.UniformAt(kLampDrawStart + lampDraws++);
    headlightsShown = 0;
    brakeLampOn = brakeLampShown = 0;
    brakeLampTime = 0.0f;
    if (reattach)
        AttachAll();
    for (DamageSet& set : damageSets)
        set.Rewind();
    tyresShown = driverShown = true;
    SetViewMode(viewMode, true);
    if (lodScale != 1.0f)
        SetLodScale(1.0f);
    std::fill(visualState, visualState + kVisualStateSize, uint8_t{0});
    backfireStart = kLowestFloat;
    warningLampFrame = backfireFrame = -1;
    backfireDuration = kBackfireFrames / std::max(gPlayerFile[pf::BackfireAnimSpeed].Get(), 1.0f);
    SetPitLamp(false);
    for (int i = 0; i < armGeometryCount; ++i)
        if (catSteer[i])
            armGeometries[i]->ApplyMorphTarget(catSteer[i], 1.0f);
    if (steeringAnimation)
        steeringAnimation->Reset();
    contactPointsSet = false;
    for (ContactPoint& point : contactPoints)
        point = ContactPoint{};
}

void VehGraphics::Release()
{
    if (motecActive) {
        DialGauges::Release();
        DashCollection::Release();
    }
    if (trackMapMarker)
        TrackMap::RemoveMarker(trackMapMarker);
    steeringAnimation.reset();
    if (windscreen && root && rootScene_ && rootScene_ == gVidMan.GetTrackScene())
        windscreen->DestroyEffects();
    windscreen.reset();
    // A scene that was unloaded before the slot took its instances along.
    cubeScene* scene = gVidMan.GetTrackScene();
    if (root && rootScene_ && rootScene_ == scene) {
        AttachAll();
        if (scene->playerCar == root)
            scene->playerCar = nullptr;
        root->Destroy();
        if (slot)
            LooseObjectManager::AttachVehicleParts(slot->GetId(), false);
    }
    slot = nullptr;
    root = nullptr;
    rootScene_ = nullptr;
    partsPosePending_ = false;
    for (int i = 0; i < 3; ++i) {
        worldRefPoint[i] = angles[i] = refOffset[i] = position[i] = 0.0f;
        rootBoundsMin[i] = rootBoundsMax[i] = bodyBoundsMin[i] = bodyBoundsMax[i] = 0.0f;
        for (int j = 0; j < 3; ++j)
            orientation[i][j] = 0.0f;
    }
    lowestPoint = 0.0f;
    for (float* field : {viewPointOffset, eyeBase, eyeOffset, eyeRotation, headPoint, mirrorPoint, mirrorCornerH1,
                         mirrorCornerH2, mirrorCornerV1, mirrorCornerV2, mirrorNormal, steerAxis, animationVectors[0],
                         animationVectors[1]})
        std::fill(field, field + 3, 0.0f);
    std::fill(bodyValues, bodyValues + 4, 0.0f);
    for (WheelGraphics& wheel : wheels) {
        wheel = WheelGraphics{};
        wheel.wheelSize = kEmptyWheelSize;
        // A wheel is on the car until something takes it off, whether or not its meshes
        // are loaded: a server and the session simulator follow wheels without meshes.
        wheel.tyre.attached = true;
    }
    frontWing.Clear();
    rearWing.Clear();
    for (PartRecord& part : bodyParts)
        part.Clear();
    for (PartLight& light : partLights)
        light = PartLight{};
    radiatorCover = nullptr;
    deactivateInstance = activateInstance = nullptr;
    motec = cockpit = suspension = driverHead = arms = driverBody = nullptr;
    steeringWheel = steeringWheelExt = warningLight = backfire = pitLight = dirtScreen = nullptr;
    beamPair = beamSingle = nullptr;
    motecActive = false;
    armGeometryCount = catSteerCount = 0;
    armGeometries[0] = armGeometries[1] = nullptr;
    catSteer[0] = catSteer[1] = nullptr;
    suspensionSkin = nullptr;
    steerFilter = MovingAverageFilter{};
    std::fill(visualState, visualState + kVisualStateSize, uint8_t{0});
    steerInput = pedalValueA = pedalValueB = 0.0f;
    gear = 0;
    viewMode = kViewModeExternal;
    headLean = 0.0f;
    frontWheelsInCockpit = false;
    tyresShown = driverShown = true;
    lodScale = 1.0f;
    ResetLamps();
    contactPointsSet = false;
    for (ContactPoint& point : contactPoints)
        point = ContactPoint{};
    std::fill(tyreMaterials, tyreMaterials + 3, nullptr);
    std::fill(tyreKind, tyreKind + kWheels, 0);
    std::fill(partStates, partStates + kPartStates, 0);
    std::fill(packedState, packedState + kPackedStateSize, uint8_t{0});
    headlightsOn = false;
    for (auto& lamps : partLampsOn)
        std::fill(lamps, lamps + 4, false);
    LoadDamage();
    auxTyreCount = 0;
    for (AuxTyre& aux : auxTyres)
        aux = AuxTyre{};
    lampModel = 0;
    trackMapMarker = nullptr;
    loadedDistances_.clear();
    receiverCleared_.clear();
    lastAlpha_ = 1.0f;
    name.clear();
    graphicsReady = false;
    isGhost = false;
    ghosted = false;
}

// ---- Detail and the driver's head ----

void VehGraphics::SetLodScale(float scale)
{
    if (!std::isfinite(scale) || scale < 0.0f) {
        TRACE(1, "VehGraphics::SetLodScale: refused scale %g", static_cast<double>(scale));
        return;
    }
    if (scale == lodScale)
        return;
    // Each mesh keeps the distances it was loaded with: a scale of 0 is undone exactly and
    // no product of many calls drifts. A car without meshes keeps the scale for its view.
    for (const LoadedDistance& loaded : loadedDistances_) {
        loaded.geometry->lodIn = loaded.lodIn * scale;
        loaded.geometry->lodOut = loaded.lodOut * scale;
    }
    lodScale = scale;
}

void VehGraphics::SetGear(int32_t value)
{
    if (value != gear && steeringAnimation)
        steeringAnimation->StartShift();
    gear = value;
}

void VehGraphics::RequestTearOff()
{
    ++tearOffRequests;
    if (steeringAnimation && windscreen && windscreen->screen)
        steeringAnimation->TearOff();
}

void VehGraphics::SetWipers(bool on)
{
    if (!windscreen)
        return;
    if (on)
        windscreen->StartWipers();
    else
        windscreen->StopWipersAfterSweep();
}

bool VehGraphics::AreWipersRunning() const
{
    return windscreen && windscreen->AreWipersRunning();
}

bool VehGraphics::AddWindowCrack()
{
    return windscreen && windscreen->AddWindowCrack();
}

void VehGraphics::GetScreenBounds(float min[3], float max[3]) const
{
    if (windscreen) {
        windscreen->GetScreenBounds(min, max);
        return;
    }
    for (int k = 0; k < 3; ++k)
        min[k] = max[k] = 0.0f;
}

void VehGraphics::SetHeadLean(float lean)
{
    headLean = lean;
    if (driverHead) {
        float p[3] = {};
        driverHead->GetPose(p, nullptr);
        driverHead->SetPose(-lean / 5.0f, p[1], p[2], 0.0f, 0.0f, lean);
    }
    if (steeringAnimation)
        steeringAnimation->SetHeadRoll(lean);
}

void VehGraphics::SetHeadOffset(const Vec3& offset, const Vec3& newAngles)
{
    headOffset[0] = offset.x;
    headOffset[1] = offset.y;
    headOffset[2] = offset.z;
    headAngles[0] = newAngles.x;
    headAngles[1] = newAngles.y;
    headAngles[2] = newAngles.z;
}

void VehGraphics::SetPaused(bool) {}

// ---- Queries over an instance's full-detail meshes ----

int VehGraphics::GetFullDetailRank(const cubeInstance* instance)
{
    int best = -1;
    for (int g = 0; instance && g < instance->geometries.GetCount(); ++g)
        best = std::max(best, GetGeometryDetailRank(instance->geometries.GetAt(g)));
    return best;
}

Vec3 VehGraphics::GetSupportPoint(const cubeInstance* instance, const Vec3& direction)
{
    Vec3 best;
    float bestDot = 0.0f;
    const int rank = GetFullDetailRank(instance);
    for (int g = 0; instance && g < instance->geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (GetGeometryDetailRank(geometry) != rank)
            continue;
        for (int v = 0; v < geometry->GetVertexCount(); ++v) {
            Vec3 p;
            geometry->GetVertexPosition(v, &p.x, &p.y, &p.z);
            const float dot = Vec3::Dot(p, direction);
            if (dot > bestDot) {
                bestDot = dot;
                best = p;
            }
        }
    }
    return best;
}

double VehGraphics::GetMaxRadiusSquared(const cubeInstance* instance)
{
    double best = -1.7976931348623157e308;
    const int rank = GetFullDetailRank(instance);
    for (int g = 0; instance && g < instance->geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (GetGeometryDetailRank(geometry) != rank)
            continue;
        for (int v = 0; v < geometry->GetVertexCount(); ++v) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            geometry->GetVertexPosition(v, &x, &y, &z);
            best = std::max(best, static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
        }
    }
    return best;
}

void VehGraphics::SetDeformation(int item, float value)
{
    if (item >= 0 && item < kDeformableItems)
        deformation[item] = value;
}

void VehGraphics::SetWheelState(int wheel, float travel, float spinAngle, float steer)
{
    WheelGraphics& record = wheels[wheel & 3];
    wheelTravel[wheel & 3] = travel;
    record.spinAngle = spinAngle;
    record.steerOffset = steer;
}

void VehGraphics::PackStatus(uint8_t out[kStatusSize]) { std::memcpy(out, PackState(), kStatusSize); }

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
    if (setFile)
        AppendSetFile(outName, setFile);
}

} // namespace tarn

namespace tarn {

void VehGraphics::SetVisualState(const uint8_t state[kVisualStateSize])
{
    std::memcpy(visualState, state, kVisualStateSize);
}

} // namespace tarn
