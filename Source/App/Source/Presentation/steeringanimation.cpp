// The driver animation: finding the driver meshes and loading their actors and motions
// by the naming rules, the view modes, and the motion from frame to frame: steering,
// pedals, gear shifts and windscreen tear-offs.
#include "App/Source/Presentation/steeringanimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/drivercontrollers.h"
#include "App/Source/Presentation/effectrandom.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/windscreen.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

namespace anim = plat::anim;

// File names are built from mesh names and vehicle definition texts; one that does not
// fit is no file at all.
constexpr size_t kNameSize = 256;

// Default pedal positions (x, y, z) for each side of the wheel, before 0.11 comes off z.
constexpr float kDefaultPedals[2][3][3] = {
    // wheel on the right: clutch, brake, accelerator
    {{-0.28f, -0.02f, -0.67f}, {-0.46f, -0.02f, -0.67f}, {-0.58f, -0.02f, -0.67f}},
    // wheel on the left
    {{0.37f, 0.07f, -0.49f}, {0.24f, 0.07f, -0.49f}, {0.13f, 0.07f, -0.54f}},
};
// Taken off the car's own pedal positions as well as the defaults.
constexpr float kPedalDrop = 0.11f;
// Compared with the stored throttle and brake, which are a quarter of the input: 0.02 here is 8
// percent of the pedal.
constexpr float kIdlePedal = 0.02f;
// Depth for a press value of 1. A full pedal is stored as 0.25, so the right foot goes down by
// 0.0125 at most and the left by 0.0075.
constexpr float kRightPressDepth = 0.05f;
constexpr float kLeftPressDepth = 0.03f;
constexpr float kDegrees = 0.017453292f;

// The animation messages stay out of the log while a session runs.
bool TraceAllowed() { return gGame.GetState() != kStateRunning; }

// The do-while makes the macro one statement, so it can stand in an if without braces. The
// arguments are not evaluated while a session runs.
#define DRIVER_TRACE(...)                 \
    do {                                  \
        if (TraceAllowed())               \
            TRACE(1, __VA_ARGS__);        \
    } while (0)

// A missing pointer and a position of exactly (0, 0, 0) both mean "not given", for the pedals and
// for the gear lever.
bool SteeringanimationIsZero(const float v[3]) { return !v || (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f); }

// A null source gives zeros, so the target is always filled.
void Copy3(float out[3], const float in[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = in ? in[i] : 0.0f;
}

anim::Vec3 SteeringanimationV(const float v[3]) { return {v[0], v[1], v[2]}; }

// printf into a name; empty when it does not fit.
template <typename... Args>
void BuildName(char (&out)[kNameSize], const char* format, Args... args)
{
    // snprintf returns the length the whole text needs, so 256 or more means it was cut. The name
    // is emptied then, because a shortened one could match another file.
    const int n = std::snprintf(out, kNameSize, format, args...);
    if (n < 0 || static_cast<size_t>(n) >= kNameSize)
        out[0] = '\0';
}

// The first choice when the file exists, else the fallback.
void ChooseName(char (&out)[kNameSize], const char* first, const char* fallback)
{
    // The fallback is not checked for existence; a missing one shows up when the actor or motion
    // is loaded. An emptied first name goes to the fallback as well.
    if (first && *first && AnimationManager::AnimationFileExists(first))
        BuildName(out, "%s", first);
    else
        BuildName(out, "%s", fallback);
}

// The name of the first mesh of the instance; null without meshes.
const char* FirstMeshName(const cubeInstance* instance)
{
    if (!instance || instance->geometries.GetCount() < 1)
        return nullptr;
    const cubeGeometry* first = instance->geometries.GetAt(0);
    return first ? first->GetName() : nullptr;
}

cubeInstance* FindBelow(cubeInstance* root, const char* name)
{
    // Searched below this car's root, because other cars in the scene can have instances of the
    // same name.
    return root && root->scene ? root->scene->FindInstance(name, root) : nullptr;
}

// The driver's timings vary by draws from the display's own table: the game's shared
// source would make the race run differently with the drivers shown or not.
float NextRandom() { return EffectRandom().NextUniform(); }

anim::MotionSystem* MotionsOf(AnimationActor* actor)
{
    return actor && actor->GetActor() ? &actor->GetActor()->GetMotionSystem() : nullptr;
}

bool Playing(AnimationActor* actor, const anim::MotionInstance* instance)
{
    // A stored instance pointer can outlast its motion. The motion system is asked about the
    // pointer before the callers read from it, and a null actor or instance counts as not playing.
    anim::MotionSystem* motions = MotionsOf(actor);
    return motions && instance && motions->IsPlaying(instance);
}

// Each axis moves on its own by at most one step and does not overshoot. A gap of 0.25 with a step
// of 0.1 goes to 0.1, 0.2 and then 0.25; a slanted move takes as long as its longest axis.
void MoveTowards(float current[3], const float desired[3], float step)
{
    for (int i = 0; i < 3; ++i) {
        const float gap = desired[i] - current[i];
        // A hair of tolerance, so that a distance of whole steps arrives on its last step
        // whatever the rounding of the sums.
        if (std::fabs(gap) <= step * 1.0001f)
            current[i] = desired[i];
        else
            current[i] += gap > 0.0f ? step : -step;
    }
}

} // namespace

SteeringAnimation::SteeringAnimation(VehGraphics* ownerGraphics) : owner(ownerGraphics) {}

SteeringAnimation::~SteeringAnimation()
{
    ReleaseFirstPerson();
    ReleaseExternal();
}

// ---- Set-up ----

void SteeringAnimation::Init(cubeInstance* carRoot, int32_t steeringWheelType, bool leftSideSteering,
                             const float gearStick[3], const float clutch[3], const float brakePosition[3],
                             const float accelerator[3], float leftLegBendAngle, float rightLegBendAngle, Slot* slot,
                             bool firstPerson, bool externalSteering, bool paddleShift)
{
    root = carRoot;
    const int32_t index = slot ? slot->GetVehicleIndex() : -1;
    // An index outside the race's vehicle list gives no entry; the car then has no motion names of
    // its own and no left-foot braking.
    const VehicleInfo* entry =
        index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
    const bool localPlayer = slot && slot->GetVehicle().GetController() == kControllerLocalPlayer;
    const char* steeringText = entry ? entry->firstPersonSteeringAnimation : "";
    const char* shiftText = entry ? entry->firstPersonShiftAnimation : "";
    const bool leftFoot = entry && entry->leftFootBrake;

    // 1. The cockpit driver's names.
    char fpActorName[kNameSize] = {};
    char fpSteeringName[kNameSize] = {};
    char fpShiftName[kNameSize] = {};
    char candidate[kNameSize] = {};
    cubeInstance* fpDriver = FindBelow(root, "FPDRIVER");
    const char* fpBase = FirstMeshName(fpDriver);
    // Without a named mesh the three names stay empty, and InitFirstPerson turns such a driver
    // away or fails to load from them.
    if (fpBase) {
        BuildName(candidate, "%s.FXA", fpBase);
        ChooseName(fpActorName, candidate, "FPDriver_A.lma");
        // A motion named by the vehicle is taken as it is. The name built from the mesh is used
        // just when its file exists, and the common driver file stands in otherwise.
        if (steeringText && *steeringText) {
            BuildName(fpSteeringName, "%s", steeringText);
        } else {
            // For a mesh DRV, the wheel on the left and type 2 this is "DRV-SteerL_02.FXM", with
            // "FPDriverLHD_M02.lma" as the fallback.
            BuildName(candidate, "%s-Steer%s_%02d.FXM", fpBase, leftSideSteering ? "L" : "R", steeringWheelType);
            char fallback[kNameSize] = {};
            BuildName(fallback, "FPDriver%s_M%02d.lma", leftSideSteering ? "LHD" : "RHD", steeringWheelType);
            ChooseName(fpSteeringName, candidate, fallback);
        }
        if (shiftText && *shiftText) {
            BuildName(fpShiftName, "%s", shiftText);
        } else {
            // With the wheel on the left the right arm shifts, and the other way round, so the
            // letter is opposite to the steering side. SetupShiftArm picks its bones by the same
            // rule.
            BuildName(candidate, "%s%s", fpBase, leftSideSteering ? "-ShiftR.FXM" : "-ShiftL.FXM");
            ChooseName(fpShiftName, candidate, leftSideSteering ? "FPDriver-ShiftR_M.lma" : "FPDriver-ShiftL_M.lma");
        }
    }

    // 2. The cockpit driver: the local player's car with the wheel and arms shown.
    const bool cockpitShown = localPlayer && gPlayerFile[pf::SteeringWheelVisibleInCockpit].Get() &&
                              gPlayerFile[pf::ArmsVisibleInCockpit].Get();
    if (cockpitShown) {
        // When firstPerson is false the mesh stays in the car without an actor; it is destroyed
        // just when the set-up fails or the cockpit driver is not to be shown.
        if (firstPerson) {
            char baseName[kNameSize] = {};
            BuildName(baseName, "%s", fpBase ? fpBase : "");
            if (InitFirstPerson(fpActorName, fpSteeringName, fpShiftName, baseName)) {
                SetupShiftArm(leftSideSteering, gearStick);
            } else {
                // The actor is tied to the mesh instance, so it is released before the instance is
                // destroyed.
                ReleaseFirstPerson();
                if (fpDriver && root && root->scene)
                    root->scene->DestroyInstance(fpDriver);
                // InitFirstPerson may have set this before it failed; it would now point to a
                // destroyed instance. Being null, it also makes SetupFeet return at once.
                firstPersonInstance = nullptr;
            }
        }
    } else if (fpDriver && root && root->scene) {
        root->scene->DestroyInstance(fpDriver);
    }

    // 3. The pedals.
    const float(&defaults)[3][3] = kDefaultPedals[leftSideSteering ? 1 : 0];
    // Each pedal falls back on its own, so a car that gives just the brake position gets the
    // default clutch and accelerator.
    Copy3(clutchPedal, SteeringanimationIsZero(clutch) ? defaults[0] : clutch);
    Copy3(brakePedal, SteeringanimationIsZero(brakePosition) ? defaults[1] : brakePosition);
    Copy3(acceleratorPedal, SteeringanimationIsZero(accelerator) ? defaults[2] : accelerator);
    // The default accelerator with the wheel on the left goes from z -0.54 to -0.65. This has to
    // come before SetupFeet, which takes its first foot targets from these positions.
    clutchPedal[2] -= kPedalDrop;
    brakePedal[2] -= kPedalDrop;
    acceleratorPedal[2] -= kPedalDrop;

    // 4. The feet.
    SetupFeet(leftLegBendAngle, rightLegBendAngle, leftFoot);

    // 5. The external driver.
    cubeInstance* body = FindBelow(root, "EXTDRIVERBODY");
    if (const char* extBase = FirstMeshName(body)) {
        char extActorName[kNameSize] = {};
        char extSteeringName[kNameSize] = {};
        char extShiftName[kNameSize] = {};
        char fallback[kNameSize] = {};
        BuildName(candidate, "%s.fxa", extBase);
        ChooseName(extActorName, candidate, "ExtDriver_A.lma");
        BuildName(candidate, "%s-Steer_%02d.fxm", extBase, steeringWheelType);
        BuildName(fallback, "ExtDriver_M%02d.lma", steeringWheelType);
        ChooseName(extSteeringName, candidate, fallback);
        BuildName(candidate, "%s-Shift%s.fxm", extBase, leftSideSteering ? "R" : "L");
        ChooseName(extShiftName, candidate, leftSideSteering ? "ExtDriver-ShiftR_M.lma" : "ExtDriver-ShiftL_M.lma");
        // A car with paddle shift gets no external shift motion, so its driver's hands stay with
        // the steering. The result is not looked at: whatever was set up before a failure is kept.
        InitExternal(extActorName, extSteeringName, extShiftName, externalSteering, !paddleShift);
        InitHead();
        // A pass of zero time after body and head have been joined, so the pose is worked out
        // before the first frame moves it on.
        AnimationManager::Update(0.0f, true);
        if (externalActor)
            externalActor->updateDistance = kExternalUpdateDistance;
    }

    // 6.
    if (firstPersonActor)
        firstPersonActor->updateDistance = kFirstPersonUpdateDistance;

    // 7. Without driver animations the external driver keeps the pose of one update.
    if (!gPlayerFile[pf::DriverAnimations].Get()) {
        AnimationManager::Update(0.0f, true);
        ReleaseExternal();
    }
}

// On false the caller releases what has been loaded and destroys the mesh instance. Some failures
// have already released it here; doing so twice is harmless because the release clears its
// pointers.
bool SteeringAnimation::InitFirstPerson(const char* actorName, const char* steeringName, const char* shiftName,
                                        const char* baseName)
{
    // 1.
    cubeInstance* instance = FindBelow(root, "FPDRIVER");
    if (!instance) {
        DRIVER_TRACE("First person driver instance not found.");
        return false;
    }
    const int meshes = instance->geometries.GetCount();
    // No mesh fails as well as two or more; the code below works on mesh 0 alone.
    if (meshes != 1) {
        DRIVER_TRACE("First person driver file has %i meshes, only one allowed.", meshes);
        return false;
    }
    // Set just once the mesh count is right; from here on the other methods take it as the cockpit
    // driver's instance.
    firstPersonInstance = instance;

    // 2. The mesh's vertices are rewritten every frame: its device buffers are made anew.
    cubeGeometry* mesh = instance->geometries.GetAt(0);
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->ReleaseGeometryBuffers(mesh);
    // The old buffers are let go first, then the flags change, and PrepareInstance comes last so
    // that it works with the new flags.
    mesh->flags |= kGeometryGroupBit10000000;
    mesh->flags &= ~kGeometryDeviceCurrent;
    if (instance->scene)
        instance->scene->PrepareInstance(instance);

    // 3.
    firstPersonActor = AnimationManager::LoadActor(actorName, false);
    if (!firstPersonActor) {
        DRIVER_TRACE("Error loading %s.", actorName ? actorName : "");
        return false;
    }
    if (!firstPersonActor->ConnectToInstance(instance)) {
        ReleaseFirstPerson();
        return false;
    }

    // 4. The steering motion is paused: its time follows the wheel.
    firstPersonSteeringMotion = AnimationManager::LoadMotion(steeringName);
    if (!firstPersonSteeringMotion) {
        DRIVER_TRACE("Error loading %s.", steeringName ? steeringName : "");
        ReleaseFirstPerson();
        return false;
    }
    anim::PlayBackInfo info;
    // No blend-in: the steering pose counts in full from the first frame.
    info.blendInTime = 0.0f;
    firstPersonSteeringInstance = MotionsOf(firstPersonActor)->PlayMotion(firstPersonSteeringMotion, &info);
    if (!firstPersonSteeringInstance) {
        DRIVER_TRACE("Error playing motion %s.", steeringName ? steeringName : "");
        ReleaseFirstPerson();
        return false;
    }
    firstPersonActor->SetAlwaysUpdate(true);
    // The middle of the motion is the wheel held straight, the same place SetSteering(0) gives: a
    // motion of 2 seconds is held at 1.
    firstPersonSteeringInstance->SetCurrentTime(firstPersonSteeringMotion->GetMaxTime() * 0.5f);
    firstPersonSteeringInstance->SetPause(true);

    // 5. Without a shift motion the driver does not shift.
    firstPersonShiftMotion = AnimationManager::LoadMotion(shiftName);
    // Not a failure: the driver still steers and works the pedals, and StartShift passes over the
    // cockpit part.
    if (!firstPersonShiftMotion)
        DRIVER_TRACE("Error loading %s.", shiftName ? shiftName : "");

    // 6. The tear-offs: a right one alone keeps the count at 2 with the left slot empty.
    char name[kNameSize] = {};
    // A mesh name too long for the buffer leaves this empty, and the tear-off motion is then left
    // out.
    BuildName(name, "%s-TearL.FXM", baseName ? baseName : "");
    if (name[0] && AnimationManager::AnimationFileExists(name)) {
        tearOffMotions[0] = AnimationManager::LoadMotion(name);
        if (tearOffMotions[0])
            tearOffCount = 1;
    }
    BuildName(name, "%s-TearR.FXM", baseName ? baseName : "");
    if (name[0] && AnimationManager::AnimationFileExists(name)) {
        // The count is one past the highest slot in use, not the number of motions. TearOff steps
        // over an empty slot 0.
        tearOffMotions[1] = AnimationManager::LoadMotion(name);
        if (tearOffMotions[1])
            tearOffCount = 2;
    }
    return true;
}

void SteeringAnimation::SetupShiftArm(bool leftSideSteering, const float gearStick[3])
{
    // Without a lever position there is no arm solver. The shift motion can still play, but the
    // hand is not pulled to the lever.
    if (SteeringanimationIsZero(gearStick)) {
        DRIVER_TRACE("ShiftStickPosition not set in *.CAR file");
        return;
    }
    if (!firstPersonActor || !firstPersonActor->GetActor())
        return;
    // The arm on the side away from the wheel shifts.
    const char* shoulderName = leftSideSteering ? "Bip01 R UpperArm" : "Bip01 L UpperArm";
    const char* elbowName = leftSideSteering ? "Bip01 R Forearm" : "Bip01 L Forearm";
    const char* handName = leftSideSteering ? "Bip01 R Hand" : "Bip01 L Hand";
    // The three nodes are found before anything is created, so a missing bone leaves both shift
    // pointers null, and the other methods test for that.
    anim::Node* shoulder = firstPersonActor->FindNode(shoulderName);
    if (!shoulder) {
        DRIVER_TRACE("Shoulder node, %s, not found", shoulderName);
        return;
    }
    anim::Node* elbow = firstPersonActor->FindNode(elbowName);
    if (!elbow) {
        DRIVER_TRACE("Elbow node, %s, not found", elbowName);
        return;
    }
    anim::Node* hand = firstPersonActor->FindNode(handName);
    if (!hand) {
        DRIVER_TRACE("Hand node, %s, not found", handName);
        return;
    }
    anim::Actor* actor = firstPersonActor->GetActor();
    shiftArmSolver = new anim::TwoLinkIKSolver(actor, shoulder->index, elbow->index, hand->index);
    // The controller gets the address of the member, not its value, so it sees the instance each
    // later StartShift puts there. It must therefore be removed before this object goes.
    shiftController = new ShiftController(actor, elbow, &firstPersonShiftInstance, shiftArmSolver);
    // The controller runs before its solver, so that it reads the hand as the motion left it.
    actor->AddController(shiftController);
    actor->AddController(shiftArmSolver);
    // Off until StartShift; while on, it would hold the hand at the lever instead of on the wheel.
    shiftArmSolver->SetEnabled(false);
    Copy3(gearStickPosition, gearStick);
    float p[3] = {};
    if (firstPersonInstance)
        firstPersonInstance->GetPosition(&p[0], &p[1], &p[2]);
    // The target is counted from the driver's instance, not from the car: a lever at z 0.2 with
    // the driver at z 0.5 gives -0.3.
    for (int i = 0; i < 3; ++i)
        leverTarget[i] = gearStickPosition[i] - p[i];
    shiftController->leverTarget = SteeringanimationV(leverTarget);
}

void SteeringAnimation::SetupFeet(float leftBendAngle, float rightBendAngle, bool leftFootBrakes)
{
    // Reached even when the cockpit driver was not set up; the legs then have no solvers and
    // Update skips the feet.
    if (!firstPersonInstance || !firstPersonActor || !firstPersonActor->GetActor())
        return;
    leftFootBraking = leftFootBrakes ? 1 : 0;
    float p[3] = {};
    firstPersonInstance->GetPosition(&p[0], &p[1], &p[2]);

    // 2. A leg node missing leaves the car without feet.
    struct Lookup {
        const char* name;
        const char* failure;
    };
    const Lookup legs[2][3] = {
        {{"Bip01 R Thigh", "Failed to create right foot IK solver"},
         {"Bip01 R Calf", "Failed to create right foot IK solver"},
         {"Bip01 R Foot", "Failed to create right foot IK solver"}},
        {{"Bip01 L Thigh", "Failed to create left foot IK solver"},
         {"Bip01 L Calf", "Failed to create left foot IK solver"},
         {"Bip01 L Foot", "Failed to create left foot IK solver"}},
    };
    anim::Node* nodes[2][3] = {};
    // All six nodes are looked up before the first solver is made, so a missing one leaves nothing
    // half built. Row 0 is the right leg, row 1 the left.
    for (int leg = 0; leg < 2; ++leg) {
        for (int n = 0; n < 3; ++n) {
            nodes[leg][n] = firstPersonActor->FindNode(legs[leg][n].name);
            if (!nodes[leg][n]) {
                DRIVER_TRACE("%s", legs[leg][n].failure);
                return;
            }
        }
    }
    anim::Actor* actor = firstPersonActor->GetActor();
    rightLegSolver = new anim::TwoLinkIKSolver(actor, nodes[0][0]->index, nodes[0][1]->index, nodes[0][2]->index);
    leftLegSolver = new anim::TwoLinkIKSolver(actor, nodes[1][0]->index, nodes[1][1]->index, nodes[1][2]->index);
    // Both foot controllers hold the address of a press value, so what ChooseFootTargets writes
    // reaches them without a further call.
    rightFootController = new FootController(actor, nodes[0][2], &rightPress);
    leftFootController = new FootController(actor, nodes[1][2], &leftPress);

    // 3., 4.
    const float r = rightBendAngle * kDegrees;
    const float l = leftBendAngle * kDegrees;
    // The angle turns the knee's direction in the x-y plane: 0 degrees is (0, 1, 0), 90 degrees is
    // (1, 0, 0).
    rightLegSolver->SetBendDirection({std::sin(r), std::cos(r), 0.0f});
    leftLegSolver->SetBendDirection({std::sin(l), std::cos(l), 0.0f});
    // Current and desired targets start out equal, right foot on the accelerator and left on the
    // clutch, so the feet do not slide in on the first frame.
    Copy3(rightFootTarget, acceleratorPedal);
    Copy3(desiredRightFootTarget, acceleratorPedal);
    Copy3(leftFootTarget, clutchPedal);
    Copy3(desiredLeftFootTarget, clutchPedal);
    // Goals are counted from the driver's instance, as in Update.
    rightLegSolver->SetGoal(SteeringanimationV(acceleratorPedal) - SteeringanimationV(p));
    leftLegSolver->SetGoal(SteeringanimationV(clutchPedal) - SteeringanimationV(p));

    // 5. The legs are solved before the feet are tilted.
    actor->AddController(rightLegSolver);
    actor->AddController(leftLegSolver);
    actor->AddController(rightFootController);
    actor->AddController(leftFootController);

    // 6.
    rightPress = leftPress = 0.0f;
    previousThrottle = previousBrake = 0.0f;
    // 1 while the left foot does the braking, 0 while the right foot does.
    brakingMode = leftFootBraking ? 1 : 0;
    // The feet meet the brake pedal on either side of its middle. In the default positions the
    // accelerator has the lower x, so the right foot lands on the side nearer to it.
    rightBrakeOffset = -0.02f;
    leftBrakeOffset = 0.02f;
}

bool SteeringAnimation::InitExternal(const char* actorName, const char* steeringName, const char* shiftName,
                                     bool externalSteering, bool shiftWanted)
{
    bodyInstance = FindBelow(root, "EXTDRIVERBODY");
    if (!bodyInstance) {
        DRIVER_TRACE("External driver body instance not found.");
        return false;
    }
    externalActor = AnimationManager::LoadActor(actorName, false);
    if (!externalActor) {
        DRIVER_TRACE("Error loading %s.", actorName ? actorName : "");
        return false;
    }
    if (!externalActor->ConnectToInstance(bodyInstance)) {
        DRIVER_TRACE("Error in %s.", actorName ? actorName : "");
        // A failure here takes the actor away again; failures further down keep it, and the driver
        // is then shown without the motion that did not load.
        AnimationManager::ReleaseActor(externalActor);
        return false;
    }
    // Without external steering no steering motion is loaded, but the shift motion can still be.
    if (externalSteering) {
        externalSteeringMotion = AnimationManager::LoadMotion(steeringName);
        if (!externalSteeringMotion) {
            DRIVER_TRACE("Error loading %s.", steeringName ? steeringName : "");
            return false;
        }
        anim::PlayBackInfo info;
        info.blendInTime = 0.0f;
        externalSteeringInstance = MotionsOf(externalActor)->PlayMotion(externalSteeringMotion, &info);
        if (!externalSteeringInstance) {
            DRIVER_TRACE("Error playing motion %s.", steeringName ? steeringName : "");
            return false;
        }
        // As in the cockpit: held paused at the middle, which is straight ahead, until SetSteering
        // gives it another place.
        externalSteeringInstance->SetCurrentTime(externalSteeringMotion->GetMaxTime() * 0.5f);
        externalSteeringInstance->SetPause(true);
    }
    if (!shiftWanted)
        return true;
    externalShiftMotion = AnimationManager::LoadMotion(shiftName);
    if (!externalShiftMotion) {
        DRIVER_TRACE("Error loading %s.", shiftName ? shiftName : "");
        return false;
    }
    return true;
}

void SteeringAnimation::InitHead()
{
    headInstance = FindBelow(root, "EXTDRIVERHEAD");
    if (!headInstance) {
        DRIVER_TRACE("External driver head instance not found.");
        return;
    }
    if (!externalActor || !bodyInstance)
        return;
    cubeScene* scene = root ? root->scene : nullptr;
    cubeInstance* roll = nullptr;
    // An empty instance is put between the body and the head. The animation moves it with the head
    // bone, and SetHeadRoll can turn it without touching the head mesh's own pose.
    if (scene && scene->CreateEmptyInstance(&roll, "HeadRoll", kInstanceMoveable) == 0 && roll) {
        headRollInstance = roll;
        bodyInstance->AttachChild(roll);
        roll->AttachChild(headInstance);
        externalActor->AttachToNode(roll, "Bip01 Head");
    } else {
        // Without the roll instance the head hangs on the bone directly; it still follows the
        // body, but SetHeadRoll has no effect.
        DRIVER_TRACE("Unable to create head roll instance.");
        bodyInstance->AttachChild(headInstance);
        externalActor->AttachToNode(headInstance, "Bip01 Head");
    }
}

void SteeringAnimation::SetFirstPersonPosition(const float p[3])
{
    if (!p)
        return;
    if (firstPersonInstance)
        firstPersonInstance->SetPose(p[0], p[1], p[2], 0.0f, 0.0f, 0.0f);
    // The lever stays where it is in the car, so its place seen from the driver shifts the
    // opposite way. The controller picks up the new target at the next StartShift or UpdateShift,
    // and the feet take the new position at the next Update.
    if (shiftArmSolver) {
        for (int i = 0; i < 3; ++i)
            leverTarget[i] = gearStickPosition[i] - p[i];
    }
}

void SteeringAnimation::SetExternalPosition(const float p[3])
{
    if (p && bodyInstance)
        bodyInstance->SetPose(p[0], p[1], p[2], 0.0f, 0.0f, 0.0f);
}

void SteeringAnimation::SetViewMode(int32_t mode)
{
    // Stored before the range test. An unknown mode leaves the meshes as they are, and SetSteering
    // then moves neither driver.
    viewMode = mode;
    if (mode < 0 || mode > 4)
        return;
    // Mode 0 shows the external driver, mode 1 the cockpit driver, and modes 2 to 4 neither.
    const bool outside = mode == 0;
    const bool cockpit = mode == 1;
    if (firstPersonInstance) {
        if (cockpit)
            firstPersonInstance->Show();
        else
            firstPersonInstance->Hide();
    }
    // A hidden driver's actor is not updated either.
    if (firstPersonActor)
        firstPersonActor->updateEnabled = cockpit ? 1 : 0;
    for (cubeInstance* part : {bodyInstance, headInstance}) {
        if (!part)
            continue;
        if (outside)
            part->Show();
        else
            part->Hide();
    }
    if (externalActor)
        externalActor->updateEnabled = outside ? 1 : 0;
}

void SteeringAnimation::SetHeadRoll(float angle)
{
    // The roll instance exists just when InitHead could create it. The sign is reversed because
    // the pose turns the other way from the angle handed in.
    if (headRollInstance)
        headRollInstance->SetPose(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -angle);
}

// ---- Frame by frame ----

void SteeringAnimation::SteerInstance(AnimationActor* actor, anim::MotionInstance* instance)
{
    // The place is taken when the actor next moves on: a driver out of view is steered
    // without reaching into the actor's motions at all. Halving is exact, so the time is
    // the same float as length * (steering + 1) * 0.5.
    if (actor && instance)
        actor->SetFractionAtNextUpdate(instance, (steering + 1.0f) * 0.5f);
}

void SteeringAnimation::SetSteering(float s)
{
    steering = s;
    // Just the driver in view is steered. The value is kept for both, as the shift times depend on
    // it. Steering from -1 to 1 becomes a fraction from 0 to 1, so -0.5 lands a quarter of the way
    // through the motion.
    if (viewMode == 1 && firstPersonSteeringMotion)
        SteerInstance(firstPersonActor, firstPersonSteeringInstance);
    else if (viewMode == 0 && externalSteeringMotion)
        SteerInstance(externalActor, externalSteeringInstance);
}

void SteeringAnimation::SetThrottle(float x)
{
    // ChooseFootTargets tells a rising pedal from a falling one by this earlier value, so the
    // method should be called once for each frame: a second call with the same input makes the
    // pedal look steady.
    previousThrottle = throttle;
    throttle = 0.25f * x;
}

void SteeringAnimation::SetBrake(float x)
{
    // Moved on in the same way as the throttle, and scaled by the same quarter, so that the two
    // can be compared with one idle limit.
    previousBrake = brake;
    brake = 0.25f * x;
}

// Decides which foot works which pedal. The right foot brakes as long as the pedals look like a
// changeover, throttle falling while the brake rises or the reverse. Throttle and brake held
// together otherwise mean that the left foot is braking, and brakingMode remembers that from call
// to call.
void SteeringAnimation::ChooseFootTargets()
{
    const float t = throttle;
    const float b = brake;
    const float t0 = previousThrottle;
    const float b0 = previousBrake;
    const bool f = leftFootBraking != 0;
    const float brakeRight[3] = {brakePedal[0] + rightBrakeOffset, brakePedal[1], brakePedal[2]};
    const float brakeLeft[3] = {brakePedal[0] + leftBrakeOffset, brakePedal[1], brakePedal[2]};
    // Sets both feet's targets and presses together, so no case can leave a value of the frame
    // before.
    auto set = [this](const float right[3], float rPress, const float left[3], float lPress) {
        Copy3(desiredRightFootTarget, right);
        rightPress = rPress;
        Copy3(desiredLeftFootTarget, left);
        leftPress = lPress;
    };
    if (!feetAnimation || (t < kIdlePedal && b < kIdlePedal)) {
        // Idle: with left-foot braking the left foot rests on the brake pedal itself.
        set(acceleratorPedal, 0.0f, f ? brakePedal : clutchPedal, 0.0f);
        // With both pedals idle the mode goes back to the driver's own habit, so braking learned
        // from the last corner is forgotten.
        brakingMode = f ? 1 : 0;
    } else if (t > 0.0f && (b <= 0.0f || (t > t0 && b < b0 && brakingMode == 0))) {
        set(acceleratorPedal, t, clutchPedal, 0.0f);
        // Throttle alone, or a right-foot changeover from brake back to throttle: the right foot
        // is on the accelerator and the left rests at the clutch.
        brakingMode = 0;
    } else if (t > 0.0f && b > b0 && t < t0 && brakingMode == 0) {
        set(brakeRight, b, clutchPedal, 0.0f);
    } else if (t > 0.0f) {
        set(acceleratorPedal, t, brakeLeft, b);
        // Both pedals pressed without a changeover. Say the throttle falls from 0.20 to 0.10 while
        // the brake rises from 0 to 0.05: the case above sends the right foot to the brake. If
        // both then hold still, this case is reached and the left foot takes over the brake.
        brakingMode = 1;
    } else if (brakingMode == 1 || f) {
        set(acceleratorPedal, 0.0f, brakeLeft, b);
        // The brake alone stays with the left foot once it has been braking, so lifting off the
        // throttle does not make the feet swap.
        brakingMode = 1;
    } else {
        set(brakeRight, b, clutchPedal, 0.0f);
        // The brake alone with no sign of left-foot braking: the right foot leaves the accelerator
        // for it.
        brakingMode = 0;
    }
}

void SteeringAnimation::Update(float dt)
{
    // 1. The gear-shift arm.
    if (firstPersonShiftMotion) {
        // When the shift motion has ended, the solver is switched off, which gives the hand back
        // to the steering motion.
        if (Playing(firstPersonActor, firstPersonShiftInstance))
            UpdateShift(dt);
        else if (shiftArmSolver && shiftArmSolver->IsEnabled())
            shiftArmSolver->SetEnabled(false);
    }

    // 2. The feet.
    if (firstPersonInstance && rightLegSolver && leftLegSolver) {
        ChooseFootTargets();
        // The time step is itself the length of the step, so a foot moves one unit on each axis
        // per unit of time; a pedal 0.1 away is reached after 0.1.
        MoveTowards(rightFootTarget, desiredRightFootTarget, dt);
        MoveTowards(leftFootTarget, desiredLeftFootTarget, dt);
        rightPedalDepth = rightPress * kRightPressDepth;
        leftPedalDepth = leftPress * kLeftPressDepth;
        float p[3] = {};
        firstPersonInstance->GetPosition(&p[0], &p[1], &p[2]);
        // The target glides but the press depth is applied at once, taken off z after the position
        // is made relative to the driver. With full throttle the goal lies 0.0125 below the
        // accelerator's resting point.
        anim::Vec3 right = SteeringanimationV(rightFootTarget) - SteeringanimationV(p);
        right.z -= rightPedalDepth;
        anim::Vec3 left = SteeringanimationV(leftFootTarget) - SteeringanimationV(p);
        left.z -= leftPedalDepth;
        rightLegSolver->SetGoal(right);
        leftLegSolver->SetGoal(left);
    }

    // 3.
    CheckTearOff();
}

void SteeringAnimation::UpdateShift(float dt)
{
    anim::MotionInstance* instance = firstPersonShiftInstance;
    // The timer runs once the motion has fully blended in.
    if (!instance || instance->IsBlendingIn() || instance->IsStopping())
        return;
    shiftTimer += dt;
    // The fade takes 0.3 with the wheel straight and up to 0.5 at full lock with the highest draw.
    if (shiftTimer > kShiftTime)
        MotionsOf(firstPersonActor)
            ->StopMotion(instance, 0.3f + 0.15f * std::fabs(steering) + 0.05f * NextRandom());
    // The hand draws the lever along z as the timer runs: 0.05 at half of kShiftTime and 0.1 at
    // the end.
    if (shiftArmSolver && shiftController)
        shiftController->leverTarget = SteeringanimationV(leverTarget) + anim::Vec3{0.0f, 0.0f, shiftTimer * 0.1f / kShiftTime};
}

void SteeringAnimation::StartShift()
{
    // Either motion is enough; the cockpit and external parts below are tested separately.
    if (!firstPersonShiftMotion && !externalShiftMotion)
        return;
    // A small head start that differs from shift to shift, so the hand does not stay on the lever
    // for the same time each time.
    shiftTimer = 0.05f * NextRandom();
    const float s = std::fabs(steering);
    anim::PlayBackInfo info;
    // A wheel turned half way with a draw of 0.4 gives 0.2 + 0.05 + 0.02 = 0.27.
    info.blendInTime = 0.2f + 0.1f * s + 0.05f * NextRandom();
    info.userValue0 = 5;
    info.mix = true;

    // 3. The cockpit shift: one still playing is not restarted; one fading out is, with a
    // blend-in shortened by the weight it still has.
    if (firstPersonShiftMotion && MotionsOf(firstPersonActor)) {
        anim::MotionSystem& motions = *MotionsOf(firstPersonActor);
        bool restart = true;
        if (Playing(firstPersonActor, firstPersonShiftInstance)) {
            if (!firstPersonShiftInstance->IsStopping()) {
                restart = false;
            } else {
                // A motion still at weight 0.6 leaves 0.4 of the blend-in, so 0.27 becomes 0.108.
                // The old instance is then stopped without a fade, as the new one takes its place.
                info.blendInTime *= 1.0f - firstPersonShiftInstance->GetWeight();
                motions.StopMotion(firstPersonShiftInstance, 0.0f);
            }
        }
        if (restart)
            firstPersonShiftInstance = motions.PlayMotion(firstPersonShiftMotion, &info);
    }

    // 4.
    if (shiftArmSolver && shiftController) {
        shiftArmSolver->SetEnabled(true);
        // Back to the lever's resting place, from which UpdateShift moved the target during the
        // last shift.
        shiftController->leverTarget = SteeringanimationV(leverTarget);
    }

    // 5. The external shift plays once.
    if (externalShiftMotion && MotionsOf(externalActor)) {
        anim::MotionSystem& motions = *MotionsOf(externalActor);
        // Nothing times the external shift frame by frame, so it is given one loop and its own
        // fade-out here, where the cockpit shift is stopped by UpdateShift.
        info.numLoops = 1;
        info.blendOutTime = 0.3f + 0.15f * s + 0.05f * NextRandom();
        if (Playing(externalActor, externalShiftInstance)) {
            // -1 stands for endless. A motion with loops left to play is not disturbed; one that
            // has finished its loops is just fading out and may be replaced.
            const int32_t loops = externalShiftInstance->GetNumLoops();
            if (loops == -1 || externalShiftInstance->GetLoopsDone() < loops)
                return;
            info.blendInTime *= 1.0f - externalShiftInstance->GetWeight();
            motions.StopMotion(externalShiftInstance, 0.0f);
        }
        externalShiftInstance = motions.PlayMotion(externalShiftMotion, &info);
    }
}

// The player's screen comes first, even when this driver belongs to another car; the owner's is
// used when there is no player slot or its car has no windscreen. May return null.
Windscreen* SteeringAnimation::GetWindscreen() const
{
    if (Slot* player = gDynMan.GetPlayerSlot()) {
        if (Windscreen* screen = player->GetVehicle().GetGraphics().windscreen.get())
            return screen;
    }
    return owner ? owner->windscreen.get() : nullptr;
}

void SteeringAnimation::TearOff()
{
    Windscreen* screen = GetWindscreen();
    if (!screen)
        return;
    // Without a motion to wait for, the film comes off at once.
    if (tearOffCount == 0) {
        screen->TearOff(7);
        return;
    }
    // No films are left, so no motion is started for one.
    if (screen->tearOffsUsed >= screen->tearOffsMax) {
        screen->TearOff(0);
        return;
    }
    anim::MotionSystem* motions = MotionsOf(firstPersonActor);
    // A request made while an earlier tear-off is still under way is dropped, not queued. When the
    // motion starts below, the film stays on until CheckTearOff sees the hand reach its place.
    if (!tearOffReady || !motions)
        return;
    // The motions alternate over the ones that exist.
    for (int tried = 0; tried < tearOffCount; ++tried) {
        const int32_t index = nextTearOff;
        // Moved on before the slot is tested, so an empty one is stepped over. With a right motion
        // alone, slot 0 is skipped and slot 1 plays each time; the loop ends after trying each
        // slot once.
        nextTearOff = (nextTearOff + 1) % tearOffCount;
        if (!tearOffMotions[index])
            continue;
        anim::PlayBackInfo info;
        info.blendInTime = 0.25f;
        info.numLoops = 1;
        info.mix = true;
        tearOffInstance = motions->PlayMotion(tearOffMotions[index], &info);
        // Cleared until CheckTearOff has taken the film off.
        tearOffReady = 0;
        return;
    }
}

void SteeringAnimation::CheckTearOff()
{
    if (!firstPersonActor || tearOffReady || !Playing(firstPersonActor, tearOffInstance))
        return;
    Windscreen* screen = GetWindscreen();
    if (!screen || screen->tearOffsUsed >= screen->tearOffsMax)
        return;
    // The film goes when the motion has run the kTearOffPoint share of its length. The second test
    // catches a motion that begins to fade before a frame happened to fall on that point.
    if (tearOffInstance->GetCurrentTime() >= kTearOffPoint * tearOffInstance->GetMaxTime() ||
        tearOffInstance->IsStopping()) {
        screen->TearOff(7);
        // Set in the same step as the film's removal, so one motion takes off one film.
        tearOffReady = 1;
    }
}

void SteeringAnimation::Reset()
{
    // Goes through SetSteering, so the driver in view is centred too. The shifts are then cut
    // without a fade, as nothing should carry over from before the reset.
    SetSteering(0.0f);
    if (Playing(firstPersonActor, firstPersonShiftInstance))
        MotionsOf(firstPersonActor)->StopMotion(firstPersonShiftInstance, 0.0f);
    if (Playing(externalActor, externalShiftInstance))
        MotionsOf(externalActor)->StopMotion(externalShiftInstance, 0.0f);
}

// ---- Release ----

void SteeringAnimation::RemoveFirstPersonControllers()
{
    // An actor that went with the manager's lists took its controllers along.
    const bool actorHeld = AnimationManager::IsActorLoaded(firstPersonActor);
    // Null when the actor is gone, so its controller list is not read.
    anim::Actor* actor = actorHeld ? firstPersonActor->GetActor() : nullptr;
    anim::Controller* controllers[] = {rightLegSolver,  leftLegSolver,  rightFootController,
                                       leftFootController, shiftArmSolver, shiftController};
    for (anim::Controller* controller : controllers) {
        if (!controller)
            continue;
        // Set-up can stop between creating a controller and handing it over, so the actor's list
        // is asked instead of assumed.
        bool listed = false;
        for (int i = 0; actor && i < actor->GetNumControllers(); ++i)
            listed = listed || actor->GetController(i) == controller;
        // One on the list is removed through the actor. One that is not listed is deleted here,
        // but just when the actor still exists or there never was one; if the actor has gone, the
        // controllers went with it and must not be deleted again.
        if (listed)
            actor->RemoveController(controller, true);
        else if (!firstPersonActor || actorHeld)
            delete controller;
    }
    // Cleared so that a second release, as from the destructor after a failed set-up, finds
    // nothing to remove.
    rightLegSolver = leftLegSolver = shiftArmSolver = nullptr;
    rightFootController = leftFootController = nullptr;
    shiftController = nullptr;
}

void SteeringAnimation::ReleaseFirstPerson()
{
    // The controllers go first, while the actor they belong to can still be asked for them. The
    // motions follow after the actor that plays them.
    RemoveFirstPersonControllers();
    if (firstPersonActor)
        AnimationManager::ReleaseActor(firstPersonActor);
    for (anim::Motion** motion :
         {&firstPersonSteeringMotion, &firstPersonShiftMotion, &tearOffMotions[0], &tearOffMotions[1]}) {
        if (*motion)
            AnimationManager::ReleaseMotion(*motion);
    }
    // These pointed into the released actor's motions.
    firstPersonSteeringInstance = firstPersonShiftInstance = tearOffInstance = nullptr;
    tearOffCount = 0;
    nextTearOff = 0;
    // Ready again, so a tear-off cut short by the release does not block the next one.
    tearOffReady = 1;
}

void SteeringAnimation::ReleaseExternal()
{
    // The body and head instances are kept. With driver animations switched off, Init relies on
    // this: the meshes stay in the car in their last pose and SetViewMode still shows and hides
    // them.
    if (externalActor)
        AnimationManager::ReleaseActor(externalActor);
    for (anim::Motion** motion : {&externalSteeringMotion, &externalShiftMotion}) {
        if (*motion)
            AnimationManager::ReleaseMotion(*motion);
    }
    externalSteeringInstance = externalShiftInstance = nullptr;
}

} // namespace tarn
