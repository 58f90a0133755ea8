// The car as drawn, brought up to date once a frame after the physics moved it: the body,
// wheels and extra tyres posed, the tyres' still or blurred textures, glowing brake discs,
// the suspension meshes bending with the wheels, the steering wheel and the driver, the
// windscreen's rain and the fading of ghost cars. The vehicle feeds it through the setters
// here. It runs for every car in every frame, so nothing in it allocates.
#include "App/Source/Presentation/vehgfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/Matrix33.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

// Tyre blur: the angular speeds (rad/s) from which the first and the second blurred frame
// group show.
constexpr float kBlurSpeed = 16.0f;
constexpr float kFullBlurSpeed = 64.0f;
constexpr int kFramesPerKind = 3;
// Wet compounds show the wet tyre frames.
constexpr int32_t kFirstWetCompound = 5;
constexpr int32_t kLastWetCompound = 7;
// The replay player's mode while a replay plays.
constexpr int32_t kReplayPlaybackMode = 2;

// The steering wheel turns 120 degrees at full lock.
constexpr float kSteeringWheelLock = 2.0943952f;
// The suspension bends only while the camera is this close (squared metres).
constexpr float kSuspensionDistanceSquared = 2500.0f;
// The cockpit place of the onboard cameras.
constexpr int32_t kCockpitPlace = 1;
// Hill-climb ghosts: nearer than this (m) to the viewed car a ghost is handed to the
// computer and drawn at its faintest.
constexpr float kHillClimbNear = 5.0f;
constexpr uint32_t kLightChangeFlags = 0xF00;
constexpr uint32_t kGeometrySkipsAlpha = kGeometryCockpitPart;

Vec3 VehgfxUpdateV(const float v[3]) { return Vec3(v[0], v[1], v[2]); }

void Put(const Vec3& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Matrix33 M(const float m[3][3])
{
    Matrix33 r;
    std::memcpy(r.m, m, sizeof r.m);
    return r;
}

// The first mesh of the instance that is drawn in full detail and casts no shadow only.
cubeGeometry* FirstDetailedMesh(const cubeInstance* instance)
{
    for (int g = 0; instance && g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (geometry && geometry->lodOut == 0.0f && !(geometry->flags & kGeometryShadowObject))
            return geometry;
    }
    return nullptr;
}

// The alpha of a car at distance d: minValue up to minDistance, maxValue from maxDistance
// on, linear in between. The distances are the player's: a maximum not above the minimum
// leaves no in between, and the alpha steps from one value to the other there.
float AlphaAtDistance(float d, float minDistance, float maxDistance, float minValue, float maxValue)
{
    if (d <= minDistance)
        return minValue;
    if (d >= maxDistance || maxDistance <= minDistance)
        return maxValue;
    return minValue + (maxValue - minValue) * (d - minDistance) / (maxDistance - minDistance);
}

} // namespace

// ---- The setters ----

void VehGraphics::SetWheelPose(int wheel, const float newPosition[3], float spin, float steer, float camber)
{
    WheelGraphics& w = wheels[wheel & 3];
    for (int k = 0; k < 3; ++k)
        w.tyre.position[k] = w.spindle.position[k] = newPosition[k] - refOffset[k];
    w.spinAngle = spin;
    w.steerOffset = steer;
    w.spindle.angles[0] = 0.0f;
    w.spindle.angles[1] = steer;
    w.spindle.angles[2] = camber;
    Matrix33 m = Matrix33FromTwoAngles(steer, camber);
    std::memcpy(w.spindle.orientation, m.m, sizeof m.m);
    Vec3 euler;
    m.RotateLocalX(spin, euler);
    std::memcpy(w.tyre.orientation, m.m, sizeof m.m);
    Put(euler, w.tyre.angles);
    w.tyre.anglesPending = false;
}

void VehGraphics::SetWheelHeight(int wheel, float y, float spin, float steerDelta)
{
    WheelGraphics& w = wheels[wheel & 3];
    w.tyre.position[1] = w.spindle.position[1] = y - refOffset[1];
    w.spinAngle = spin;
    const float steer = w.steerOffset + steerDelta;
    if (steer != w.spindle.angles[1]) {
        w.spindle.angles[1] = steer;
        const Matrix33 m = Matrix33FromTwoAngles(steer, w.spindle.angles[2]);
        std::memcpy(w.spindle.orientation, m.m, sizeof m.m);
    }
    // The tyre turns about the spindle's axle. Its angles, three arc functions, are left
    // to the posing: every car's wheels turn each frame, few cars are drawn.
    const float c = std::cos(spin), s = std::sin(spin);
    for (int i = 0; i < 3; ++i) {
        const float* row = w.spindle.orientation[i];
        float* out = w.tyre.orientation[i];
        out[0] = row[0];
        out[1] = row[1] * c + row[2] * s;
        out[2] = row[2] * c - row[1] * s;
    }
    w.tyre.anglesPending = true;
}

void VehGraphics::SetWheelMatrices(int wheel, const float newPosition[3], const float tyreMatrix[3][3],
                                   const float spindleMatrix[3][3])
{
    WheelGraphics& w = wheels[wheel & 3];
    for (int k = 0; k < 3; ++k)
        w.tyre.position[k] = w.spindle.position[k] = newPosition[k] - refOffset[k];
    std::memcpy(w.tyre.orientation, tyreMatrix, sizeof w.tyre.orientation);
    std::memcpy(w.spindle.orientation, spindleMatrix, sizeof w.spindle.orientation);
    Put(M(w.tyre.orientation).GetEulerAngles(), w.tyre.angles);
    w.tyre.anglesPending = false;
    Put(M(w.spindle.orientation).GetEulerAngles(), w.spindle.angles);
}

void VehGraphics::SetWheelSpin(int wheel, float angularSpeed)
{
    const float speed = std::fabs(angularSpeed);
    const int32_t state = speed >= kFullBlurSpeed ? 2 : speed >= kBlurSpeed ? 1 : 0;
    WheelGraphics& w = wheels[wheel & 3];
    if (state == w.spinState)
        return;
    w.spinState = state;
    ShowTyreFrames(wheel & 3);
}

void VehGraphics::ShowTyreFrames(int wheel)
{
    const WheelGraphics& w = wheels[wheel];
    cubeInstance* tyre = w.tyre.instance;
    if (!tyre || w.spinState < 0)
        return;
    tyre->SetTextureFrame(tyreKind[wheel] * kFramesPerKind + w.spinState, nullptr, 0);
    for (cubeMaterial* wall : tyreMaterials)
        if (wall)
            tyre->SetTextureFrame(tyreKind[wheel], wall, 0);
}

void VehGraphics::SetTyreCompound(int32_t compound, int wheel)
{
    tyreKind[wheel & 3] = compound >= kFirstWetCompound && compound <= kLastWetCompound ? 1 : 0;
    for (WheelGraphics& w : wheels)
        w.spinState = -1;
}

void VehGraphics::SetSteerInput(float x)
{
    x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    // A computer driver's steering jitters from step to step: its hands follow the mean.
    if (slot && slot->GetVehicle().GetController() == kControllerComputer) {
        steerFilter.Push(x, false);
        steerInput = steerFilter.Get();
    } else {
        steerInput = x;
    }
}

void VehGraphics::EmitContactSparks(const float carOrientation[3][3], const float origin[3], int32_t hint)
{
    Reaction* sparks = SpecialFX::spark;
    if (!sparks)
        return;
    const Matrix33 m = M(carOrientation);
    for (const ContactPoint& point : contactPoints) {
        if (point.kind == 0)
            continue;
        float world[3];
        Put(m.TransformPoint(VehgfxUpdateV(origin), VehgfxUpdateV(point.point)), world);
        sparks->EmitSparks(world, point.kind, point.vector, point.strength, hint);
    }
}

// ---- The frame ----

namespace {

void PoseDrawnPartsOf(cubeInstance*, void* graphics) { static_cast<VehGraphics*>(graphics)->PoseDrawnParts(); }

} // namespace

void VehGraphics::PoseDrawnParts()
{
    // Dents made while nobody watched get their look before anything draws them.
    ShowDamageLooks();
    if (!partsPosePending_)
        return;
    partsPosePending_ = false;
    ++partsPosedCount_;

    // Wheels and their glowing discs.
    for (WheelGraphics& w : wheels) {
        if (w.tyre.IsOn())
            w.tyre.Apply();
        if (w.spindle.IsOn())
            w.spindle.Apply();
        if (w.discGlow[0]) {
            const float level = std::isnan(w.glowLevel) ? 0.0f : std::clamp(w.glowLevel, 0.0f, 1.0f);
            const uint32_t alpha = static_cast<uint32_t>(level * 254.0f + 0.5f);
            const uint32_t colour = (alpha << 24) | 0x00FFFFFFu;
            for (cubeGeometry* glow : w.discGlow)
                if (glow)
                    glow->SetAllVertexColors(colour);
        }
    }

    // Extra tyres beside their wheels.
    for (int i = 0; i < auxTyreCount; ++i) {
        const AuxTyre& aux = auxTyres[i];
        if (!aux.instance)
            continue;
        WheelGraphics& w = wheels[aux.wheel];
        const float* a = w.tyre.Angles();
        aux.instance->SetPose(w.tyre.position[0] + aux.offset[0], w.tyre.position[1] + aux.offset[1],
                              w.tyre.position[2] + aux.offset[2], a[0], a[1], a[2]);
    }

    // The steering wheel.
    if (steeringWheel && gPlayerFile[pf::SteeringWheelVisibleInCockpit].Get()) {
        Matrix33 turn;
        turn.RotateByVector(VehgfxUpdateV(steerAxis) * (steerInput * kSteeringWheelLock));
        const Vec3 a = turn.GetEulerAngles();
        steeringWheel->SetOrientation(a.x, a.y, a.z);
        if (steeringWheelExt && steeringAnimation && steeringAnimation->externalSteeringAnimation)
            steeringWheelExt->SetOrientation(a.x, a.y, a.z);
    }
}

void VehGraphics::Update()
{
    // 1. The body, and (2.) the parts the drawing poses when a view shows the car. The
    // hook is set each frame: it names this record, wherever the record now lives.
    ApplyRootPose();
    partsPosePending_ = true;
    if (root) {
        root->drawHook = &PoseDrawnPartsOf;
        root->drawHookArgument = this;
    }

    // 3. Extra tyres: their visibility follows the body's.
    int rootVisible = 0, rootRendered = 0;
    if (root)
        root->GetVisibility(&rootVisible, &rootRendered);
    for (int i = 0; i < auxTyreCount; ++i) {
        const AuxTyre& aux = auxTyres[i];
        if (!aux.instance)
            continue;
        const WheelGraphics& w = wheels[aux.wheel];
        if (viewMode == kViewModeExternal)
            aux.instance->SetVisibility(rootVisible ? 1 : 0, rootRendered ? 1 : 0, 1);
        else
            aux.instance->SetVisibility(0, 0, 1);
        if (w.spinState >= 0)
            aux.instance->SetTextureFrame(w.spinState, nullptr, 0);
        for (cubeMaterial* wall : tyreMaterials)
            if (wall)
                aux.instance->SetTextureFrame(tyreKind[aux.wheel], wall, 0);
    }

    // 4. Suspension: only where one can see it bend.
    const bool viewed = slot && gDynMan.GetViewedSlot() == slot;
    const bool cockpitWithoutWheels = !frontWheelsInCockpit && CamMan::onboard &&
                                      CamMan::activeManager == CamMan::onboard &&
                                      CamMan::onboard->current == kCockpitPlace;
    if (root && !cockpitWithoutWheels &&
        ((viewed && gPlayerFile[pf::PlayerDetail].Get() > 0) || ReplayManager::IsPlaybackState())) {
        const kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();
        // The camera keeps its eye position negated.
        const Vec3 eye = camera ? -camera->position : Vec3();
        if (camera && (eye - VehgfxUpdateV(worldRefPoint)).LengthSquared() < kSuspensionDistanceSquared) {
            int count = 0;
            switch (viewMode) {
            case kViewModeExternal: count = 4; break;
            case kViewModeTvCockpit: count = gPlayerFile[pf::ShadowsInTVCockpit].Get() ? 4 : 2; break;
            case kViewModeHidden: count = 0; break;
            default: count = 2; break;
            }
            for (int wheel = 0; wheel < count; ++wheel) {
                if (suspension)
                    UpdateSkin(wheel);
                else
                    UpdateArm(wheel);
            }
        }
    }

    // 5. The steering wheel: with the parts above.

    // 6. The driver animation.
    if (steeringAnimation) {
        // A replay plays at its own pace: the raw step then, the game step otherwise.
        const double step =
            ReplayManager::GetMode() == kReplayPlaybackMode ? gVidMan.GetInputTimeStep() : gVidMan.GetFrameTimeStep();
        steeringAnimation->SetSteering(steerInput);
        steeringAnimation->SetThrottle(pedalValueA);
        steeringAnimation->SetBrake(pedalValueB);
        steeringAnimation->Update(static_cast<float>(step));
    }

    // 7. The driver's body: the viewed car's driver only.
    if (driverBody && driverShown) {
        if (viewed) {
            driverBody->SetVisibility(1, 1, 0);
            for (int i = 0; i < armGeometryCount; ++i)
                if (catSteer[i])
                    armGeometries[i]->ApplyMorphTarget(catSteer[i], 1.0f);
        } else {
            driverBody->SetVisibility(0, 0, 0);
        }
    }

    // 8. The lamps, the warning lamp and the backfire.
    UpdateLamps(LampTime());

    // 9. Rain on the windscreen, none in the garage.
    if (windscreen) {
        const double frameStep =
            ReplayManager::GetMode() == kReplayPlaybackMode ? gVidMan.GetInputTimeStep() : gVidMan.GetFrameTimeStep();
        const Vec3 velocity = slot ? slot->GetVehicle().GetVelocity() : Vec3{};
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        windscreen->Update(slot && slot->GetVehicle().IsAtGarageSpot() ? 0.0f : Weather::GetRain(), LampTime(),
                           static_cast<float>(frameStep), v);
    }

    // 10. Ghosts.
    UpdateGhost();
}

// ---- The suspension ----

void VehGraphics::PrepareSuspensionSkin()
{
    suspensionSkin = nullptr;
    for (WheelGraphics& w : wheels) {
        w.skinVertices.clear();
        w.skinVertexCount = 0;
    }
    cubeGeometry* skin = FirstDetailedMesh(suspension);
    if (!skin)
        return;
    suspensionSkin = skin;
    const int vertexCount = skin->GetVertexCount();
    // Each vertex follows its nearest wheel (the earlier one on a tie).
    std::vector<int8_t> owner(static_cast<size_t>(vertexCount), 0);
    int counts[kWheels] = {};
    for (int v = 0; v < vertexCount; ++v) {
        Vec3 p;
        skin->GetVertexPosition(v, &p.x, &p.y, &p.z);
        int best = 0;
        float bestDistance = 0.0f;
        for (int w = 0; w < kWheels; ++w) {
            const float d = (p - VehgfxUpdateV(wheels[w].tyre.position)).LengthSquared();
            if (w == 0 || d < bestDistance) {
                best = w;
                bestDistance = d;
            }
        }
        owner[static_cast<size_t>(v)] = static_cast<int8_t>(best);
        ++counts[best];
    }
    // The entries are made once here, sized from the mesh itself; the frame only writes
    // vertices of this mesh.
    for (int w = 0; w < kWheels; ++w) {
        wheels[w].skinVertices.reserve(static_cast<size_t>(counts[w]));
        wheels[w].skinVertexCount = counts[w];
    }
    for (int v = 0; v < vertexCount; ++v) {
        WheelGraphics& w = wheels[owner[static_cast<size_t>(v)]];
        SkinVertex entry;
        Vec3 p;
        skin->GetVertexPosition(v, &p.x, &p.y, &p.z);
        Put(p, entry.rest);
        Put(M(w.tyre.orientation).LocalOffset(VehgfxUpdateV(w.tyre.position), p), entry.offset);
        const float d = std::fabs(w.tyre.position[0]) - 0.1f - 0.09f;
        entry.weight = d > 0.0f ? (std::fabs(p.x) - 0.1f) / d : 0.0f;
        entry.vertex = v;
        w.skinVertices.push_back(entry);
    }
}

void VehGraphics::UpdateSkin(int wheel)
{
    WheelGraphics& w = wheels[wheel];
    if (!w.tyre.instance || !w.tyre.attached || !suspension || !suspensionSkin)
        return;
    const float (*s)[3] = w.spindle.orientation;
    Vec3 second(s[0][1], s[1][1], 0.0f);
    if (second.IsZero())
        second = Vec3(0.0f, 1.0f, 0.0f);
    second.Normalize();
    Vec3 first(s[1][1], -s[0][1], 0.0f);
    if (first.IsZero())
        first = Vec3(1.0f, 0.0f, 0.0f);
    first.Normalize();
    Vec3 third;
    third.Cross(first, second);
    const Matrix33 frame(first.x, second.x, third.x, first.y, second.y, third.y, first.z, second.z, third.z);
    const Vec3 origin(w.tyre.position[0], w.tyre.position[1], w.restHeight);
    const int vertexCount = suspensionSkin->GetVertexCount();
    for (const SkinVertex& entry : w.skinVertices) {
        if (entry.vertex >= vertexCount)
            continue;
        const Vec3 rest = VehgfxUpdateV(entry.rest);
        const Vec3 moved = frame.TransformPoint(origin, VehgfxUpdateV(entry.offset));
        const Vec3 p = rest + (moved - rest) * entry.weight;
        suspensionSkin->SetVertexPosition(entry.vertex, p.x, p.y, p.z);
    }
    suspensionSkin->flags &= ~kGeometryDeviceCurrent;
}

void VehGraphics::PrepareSuspensionArms()
{
    for (int wheel = 0; wheel < kWheels; ++wheel) {
        WheelGraphics& w = wheels[wheel];
        cubeInstance* arm = bodyParts[8 + wheel].instance;
        cubeGeometry* mesh = FirstDetailedMesh(arm);
        if (!mesh || mesh->GetVertexCount() == 0)
            return;
        float minX = 0.0f, maxX = 0.0f;
        for (int v = 0; v < mesh->GetVertexCount(); ++v) {
            float x = 0.0f;
            mesh->GetVertexPosition(v, &x, nullptr, nullptr);
            minX = v == 0 ? x : std::min(minX, x);
            maxX = v == 0 ? x : std::max(maxX, x);
        }
        // An arm without width would turn by a division by 0: it is not used, and the
        // wheels after it go without arms too.
        if (!(maxX - minX > 0.0f))
            return;
        w.suspensionArm = arm;
        w.armWidth = maxX - minX;
        w.armInnerX = std::fabs(minX);
        std::copy(w.tyre.position, w.tyre.position + 3, w.armRestPosition);
    }
}

void VehGraphics::UpdateArm(int wheel)
{
    WheelGraphics& w = wheels[wheel];
    cubeInstance* arm = w.suspensionArm;
    if (!arm || !w.tyre.instance || !w.tyre.attached || !(w.armWidth > 0.0f))
        return;
    // The wheel's rise over the arm's width is the arm's slope; the angle is its arc tangent.
    const float a = std::atan((w.tyre.position[1] - w.armRestPosition[1]) / w.armWidth);
    // The arm rolls about the car's long axis: its local matrix's roll entries, and its
    // height by the inner end's rise.
    float* m = arm->local.matrix;
    m[0] = std::cos(a);
    m[1] = std::sin(a);
    m[4] = -std::sin(a);
    m[5] = std::cos(a);
    m[13] += std::tan(a) * w.armInnerX;
    arm->MarkDirty();
    std::copy(w.tyre.position, w.tyre.position + 3, w.armRestPosition);
}

// ---- Ghosts ----

void VehGraphics::UpdateGhost()
{
    if (!slot || !root)
        return;
    const Slot* viewedSlot = gDynMan.GetViewedSlot();
    const bool viewed = viewedSlot == slot;
    const int gameMode = gPlayerFile.GetGameMode();
    auto distanceToViewed = [&]() {
        if (!viewedSlot)
            return 0.0f;
        const float* other = viewedSlot->GetVehicle().GetGraphics().worldRefPoint;
        return (VehgfxUpdateV(worldRefPoint) - VehgfxUpdateV(other)).Length();
    };
    float alpha = 1.0f;
    if (HillClimbStart::IsEnabled() && gameMode != kModeTimeTrial) {
        const bool kept = viewed || slot == gDynMan.GetSeparateSlot();
        if (!gPlayerFile[pf::ShowOpponentsGhostsInHillclimb].Get() || kept) {
            if (!kept) {
                slot->SetAIControl(false); // which hides the car
                return;
            }
            if (!slot->IsShown())
                slot->SetAIControl(true);
            alpha = 1.0f;
        } else {
            const float d = distanceToViewed();
            if (d <= kHillClimbNear) {
                alpha = gPlayerFile[pf::GhostMinAlphaValue].Get();
                if (slot->IsShown())
                    slot->SetAIControl(false);
            } else {
                alpha = AlphaAtDistance(d, kHillClimbNear, gPlayerFile[pf::GhostMaxAlphaDistance].Get(),
                                        gPlayerFile[pf::GhostMinAlphaValue].Get(),
                                        gPlayerFile[pf::GhostMaxAlphaValue].Get());
                if (!slot->IsShown())
                    slot->SetAIControl(true);
            }
        }
    } else if (!viewed) {
        if (!isGhost || !slot->IsShown())
            return;
        const bool replayFlag = gGame.GetModeSixFlag() && gameMode != kModeReplay;
        const bool lessonRunning = gameMode == kModeDrivingSchool &&
                                   !(gGame.GetLessonState() == 2 && !(gGame.GetLessonCountdown() > 0.0f));
        if (!replayFlag && !lessonRunning)
            alpha = AlphaAtDistance(distanceToViewed(), gPlayerFile[pf::GhostMinAlphaDistance].Get(),
                                    gPlayerFile[pf::GhostMaxAlphaDistance].Get(),
                                    gPlayerFile[pf::GhostMinAlphaValue].Get(),
                                    gPlayerFile[pf::GhostMaxAlphaValue].Get());
    }
    ghosted = alpha < 1.0f;
    if (alpha != lastAlpha_)
        SetGhostAlpha(alpha);
}

void VehGraphics::SetGhostAlpha(float alpha)
{
    lastAlpha_ = alpha;
    if (!root)
        return;
    const bool hillClimb = HillClimbStart::IsEnabled();
    const int value = static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
    struct Walk {
        static void Tree(VehGraphics& car, cubeInstance* instance, float alpha, int value, bool hillClimb)
        {
            for (int g = 0; g < instance->geometries.GetCount(); ++g) {
                cubeGeometry* geometry = instance->geometries.GetAt(g);
                if (!geometry || (geometry->flags & kGeometrySkipsAlpha))
                    continue;
                if (hillClimb) {
                    // A see-through car takes no shadows; the meshes that did get them back.
                    auto& cleared = car.receiverCleared_;
                    const auto at = std::find(cleared.begin(), cleared.end(), geometry);
                    if (alpha < 1.0f && (geometry->flags & kGeometryShadowReceiver)) {
                        geometry->flags &= ~kGeometryShadowReceiver;
                        if (at == cleared.end())
                            cleared.push_back(geometry);
                    } else if (alpha >= 1.0f && at != cleared.end()) {
                        geometry->flags |= kGeometryShadowReceiver;
                        cleared.erase(at);
                    }
                }
                for (int k = 0; k < geometry->groupCount; ++k)
                    if (cubeMaterial* material = geometry->groups[k].material)
                        for (int kind = 1; kind <= 4; ++kind)
                            material->SetColorAlpha(kind, value);
            }
            for (int c = 0; c < instance->children.GetCount(); ++c)
                Tree(car, instance->children.GetAt(c), alpha, value, hillClimb);
        }
    };
    Walk::Tree(*this, root, alpha, value, hillClimb);
    // The scene's first light is lit again with the new materials.
    if (cubeScene* scene = root->scene) {
        PtrList<cubeLight>& lights = scene->LightList(kLightDirectional);
        if (lights.GetCount() > 0)
            if (cubeLight* first = lights.GetAt(0))
                first->flags |= kLightChangeFlags;
    }
}

} // namespace tarn
