#pragma once
// The driver in every car. In the cockpit of the local player's car his arms turn the
// wheel and move the gear lever, his feet travel between the pedals and press them, and
// he tears films off the visor; from outside, every car's driver turns the wheel and
// shifts, and his head can be rolled. Both are skinned meshes of the car's graphics set
// driven by animation actors.
//
// Steering is no motion in time: the steering motion is paused and its time set from the
// wheel, so the motion is a lookup from wheel angle to pose. Shifts play a short motion
// while a two-link solver pulls the hand onto the gear lever; the legs are two more
// solvers whose goals follow the pedals.
//
// Every operation tests its pieces: a car may have none of them, and still drives and
// renders.
#include <cstdint>

#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

class AnimationActor;
class FootController;
class ShiftController;
class Slot;
class VehGraphics;
class Windscreen;
class cubeInstance;

class SteeringAnimation {
public:
    // Squared distances within which each driver's vertices are written.
    static constexpr float kFirstPersonUpdateDistance = 64.0f;
    static constexpr float kExternalUpdateDistance = 400.0f;
    // Films are torn off at this fraction of the tear-off motion.
    static constexpr float kTearOffPoint = 0.65f;
    static constexpr float kShiftTime = 0.3f;

    explicit SteeringAnimation(VehGraphics* owner = nullptr);
    virtual ~SteeringAnimation();
    SteeringAnimation(const SteeringAnimation&) = delete;
    SteeringAnimation& operator=(const SteeringAnimation&) = delete;

    // ---- Set-up (the values come from the car's vehicle definition) ----
    // The slot leads to the definition's motion texts and left-foot braking, and tells
    // whether the car is the local player's; firstPerson asks for the cockpit driver.
    void Init(cubeInstance* carRoot, int32_t steeringWheelType, bool leftSideSteering, const float gearStick[3],
              const float clutch[3], const float brake[3], const float accelerator[3], float leftLegBendAngle,
              float rightLegBendAngle, Slot* slot, bool firstPerson, bool externalSteering, bool paddleShift);
    void SetFirstPersonPosition(const float p[3]);
    void SetExternalPosition(const float p[3]);
    // 0 outside view, 1 cockpit, 2..4 neither driver; above 4 nothing changes.
    void SetViewMode(int32_t mode);
    // Rolls the external driver's head (radians).
    void SetHeadRoll(float angle);

    // ---- Every frame, in this order ----
    void SetSteering(float s);
    void SetThrottle(float x);
    void SetBrake(float x);
    void Update(float dt);

    // ---- Events ----
    void StartShift();
    void TearOff();
    void Reset();

    // ---- The steps ----
    // The first-person actor, motions and tear-offs; false (traced) when it cannot be had,
    // with everything it loaded released.
    bool InitFirstPerson(const char* actorName, const char* steeringName, const char* shiftName, const char* baseName);
    void SetupShiftArm(bool leftSideSteering, const float gearStick[3]);
    void SetupFeet(float leftBendAngle, float rightBendAngle, bool leftFootBraking);
    bool InitExternal(const char* actorName, const char* steeringName, const char* shiftName, bool externalSteering,
                      bool shiftWanted);
    void InitHead();
    void UpdateShift(float dt);
    void CheckTearOff();

    // The windscreen the films come off: the local player's car's.
    Windscreen* GetWindscreen() const;

    VehGraphics* owner = nullptr;
    cubeInstance* root = nullptr;
    int32_t viewMode = 0;
    float steering = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    float previousThrottle = 0.0f;
    float previousBrake = 0.0f;

    cubeInstance* firstPersonInstance = nullptr;
    cubeInstance* bodyInstance = nullptr;
    cubeInstance* headInstance = nullptr;
    cubeInstance* headRollInstance = nullptr;

    AnimationActor* firstPersonActor = nullptr;
    plat::anim::Motion* firstPersonSteeringMotion = nullptr;
    plat::anim::MotionInstance* firstPersonSteeringInstance = nullptr;
    plat::anim::Motion* firstPersonShiftMotion = nullptr;
    plat::anim::MotionInstance* firstPersonShiftInstance = nullptr;

    plat::anim::TwoLinkIKSolver* shiftArmSolver = nullptr;
    ShiftController* shiftController = nullptr;

    plat::anim::Motion* tearOffMotions[2] = {};
    plat::anim::MotionInstance* tearOffInstance = nullptr;
    int32_t nextTearOff = 0;
    int32_t tearOffCount = 0;
    uint8_t tearOffReady = 1;

    FootController* rightFootController = nullptr;
    FootController* leftFootController = nullptr;
    plat::anim::TwoLinkIKSolver* rightLegSolver = nullptr;
    plat::anim::TwoLinkIKSolver* leftLegSolver = nullptr;

    float clutchPedal[3] = {};
    float brakePedal[3] = {};
    float acceleratorPedal[3] = {};
    float rightPress = 0.0f;
    float leftPress = 0.0f;
    float rightFootTarget[3] = {};
    float desiredRightFootTarget[3] = {};
    float leftFootTarget[3] = {};
    float desiredLeftFootTarget[3] = {};
    int32_t brakingMode = 0;
    uint8_t leftFootBraking = 0;
    float rightBrakeOffset = -0.02f;
    float leftBrakeOffset = 0.02f;
    float rightPedalDepth = 0.0f;
    float leftPedalDepth = 0.0f;

    AnimationActor* externalActor = nullptr;
    plat::anim::Motion* externalSteeringMotion = nullptr;
    plat::anim::MotionInstance* externalSteeringInstance = nullptr;
    plat::anim::Motion* externalShiftMotion = nullptr;
    plat::anim::MotionInstance* externalShiftInstance = nullptr;

    float shiftTimer = 0.0f;
    // Set by the car's graphics from the definition right after Init: the feet work the
    // pedals; the external steering wheel turns with the hands.
    uint8_t feetAnimation = 1;
    uint8_t externalSteeringAnimation = 1;
    float gearStickPosition[3] = {};
    float leverTarget[3] = {};

private:
    // Releases the cockpit driver's actor, motions and controllers.
    void ReleaseFirstPerson();
    void ReleaseExternal();
    void RemoveFirstPersonControllers();
    // Puts a paused steering instance at the wheel's place in its motion (at the actor's next
    // update).
    void SteerInstance(AnimationActor* actor, plat::anim::MotionInstance* instance);
    void ChooseFootTargets();
};

} // namespace tarn
