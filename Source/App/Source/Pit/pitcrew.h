#pragma once
// The pit crew of a car: up to twenty animated members (mechanics with their tools and
// the car's spare wheels) that walk out of the garage, service the car and walk back.
// Who the members are and which motion each plays at each moment of the stop is content:
// a crew animation script, read once per car when the session loads. During a stop the
// crew runs its own phases (wait for the car, direct it, stop it, work, send it off,
// clear up), fires each planned task at its second of the service, and plays its
// members' steps. Live sessions record one crew record and one record per active member
// each frame, which drive the crew in replays; saved games keep a snapshot of it all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Pit/pitcrewcontrollers.h"

namespace plat::anim {
class Motion;
class MotionInstance;
} // namespace plat::anim

namespace tarn {

class AnimationActor;
struct HatTriangle;
struct PitCrewMemberSnapshot;
class cubeGeometry;
class cubeInstance;
class PitCrew;
class Slot;
struct PitServiceTimings;
struct WheelMeshEntry;
struct WheelMeshLists;

// The tasks of a stop: the second value of a step's MOVE key, its BLOCK key, and what the
// crew triggers on its members.
enum PitCrewTask : int32_t {
    kTaskSetup = 0,
    kTaskWaitCar = 1,
    kTaskDirectCar = 2,
    kTaskStopCar = 3,
    kTaskWorkStart = 4,
    kTaskSendCar = 5,
    kTaskOvershootStart = 6,
    kTaskOvershootEnd = 7,
    kTaskClearUp = 8,
    kTaskFrontJackUp = 9,
    kTaskFrontJackDown = 10,
    kTaskRearJackUp = 11,
    kTaskRearJackDown = 12,
    kTaskPitboardDown = 13,
    kTaskPitboardUp = 14,
    kTaskFuelFill = 15,
    kTaskFuelVent = 16,
    kTaskNoFuel = 17,
    kTaskWheelLeftBoth = 18,
    kTaskWheelLeftFront = 19,
    kTaskWheelLeftRear = 20,
    kTaskWheelRightBoth = 21,
    kTaskWheelRightFront = 22,
    kTaskWheelRightRear = 23,
    kTaskStopGoPitboardDown = 24,
    kTaskStopGoPitboardUp = 25,
    kTaskStopGoFuelManLeft = 26,
    kTaskStopGoNoseMan = 27,
    kTaskStopGoRearMan = 28,
    kTaskStopGoRearMan2 = 29,
    kTaskStopGoSideMan = 30,
    kTaskStopGoSideMan2 = 31,
    kTaskStopGoSideMan3 = 32,
    kTaskStopGoSideMan4 = 33,
    kTaskStopGoStarterRear = 34,
    kTaskCount = 35,
    kTaskNone = 35,
    // A step that follows the one before it in its member's list without a trigger.
    kTaskChain = 36,
};

// The clocks that keep a tool busy for a planned time: 1-4 the wheel nuts, 5 and 6 the
// fuel; any other TIMER name gives kTimerNever, whose step never times out.
enum PitCrewTimer : int32_t {
    kTimerNone = 0,
    kTimerFrontRight = 1,
    kTimerFrontLeft = 2,
    kTimerRearRight = 3,
    kTimerRearLeft = 4,
    kTimerFuelFill = 5,
    kTimerFuelVent = 6,
    kTimerNever = 7,
    kTimerKinds = 7, // delays 0..6, kind 0 always 0
};

// Who a member is, from its ACTOR name.
enum PitCrewRole : int32_t {
    kRoleOther = 0,
    kRoleLead = 1, // "TE": directs the car
    kRoleWheelLeft = 2,
    kRoleWheelRight = 3,
    kRoleFuelLeft = 4,
    kRoleFuelRight = 5,
    kRoleFuelRig = 6,
    kRoleHoseLeft = 7,
    kRoleHoseRight = 8,
    kRoleWheel = 9, // a wheel object
};

// The codes of the script's names, compared without regard to case: a task (kTaskNone for
// an unknown one), a timer kind (kTimerNever for an unknown one), a member's role.
int32_t PitCrewTaskCode(const char* name);
int32_t PitCrewTimerKind(const char* name);
int32_t PitCrewRoleOf(const char* name);

// "Never" in every time of the crew.
constexpr float kCrewNever = 99999.0f;

struct PitCrewStep {
    static constexpr int kCarried = 3;
    int32_t debug = 0;
    float playSpeed = 1.0f;
    float blendIn = 0.3f;
    float blendOut = 0.3f;
    int32_t loops = 1;
    int32_t timer = kTimerNone;
    int32_t resetPosition = 0;
    float rotation = 0.0f; // radians
    int32_t positionMode = 0;
    uint8_t repositioning = 0;
    int32_t scaleWalk = 0; // SCALEZTRANS: 0 off, 1..3 how the axle distance is measured
    // Carried objects 1..3: the member index taken, when it is taken and released (s).
    int32_t carried[kCarried] = {-1, -1, -1};
    float takeTime[kCarried] = {kCrewNever, kCrewNever, kCrewNever};
    float releaseTime[kCarried] = {kCrewNever, kCrewNever, kCrewNever};
    uint8_t keepReleased = 0; // NODETACHUPDATE
    int32_t ikMode = 0;
    int32_t walkKind = 0;
    float walkEndYaw = 0.0f; // radians
    int32_t blockingTask = kTaskNone;
    int32_t noForcedUpdate = 0;
    int32_t parameter = 0;
    float finishTime = 0.0f; // s, 0 none
    std::string motionFile;
    plat::anim::Motion* motion = nullptr; // owned by the animation manager
    int32_t task = kTaskNone;
};

// A walk out of the garage or back: at most five points, four Hermite pieces.
struct PitCrewWalk {
    static constexpr int kMaxPieces = 4;
    struct Piece {
        float start = 0.0f; // distance along the path where the piece begins
        float length = 0.0f;
        float p0[3] = {};
        float t0[3] = {};
        float p1[3] = {};
        float t1[3] = {};
    };
    bool walking = false;
    float length = 0.0f;
    float walked = 0.0f;
    float lastRoot[3] = {};
    int32_t piece = 0;
    int32_t pieceCount = 0;
    Piece pieces[kMaxPieces];
    float endYaw = 0.0f;

    // The point on the path at a distance along it (clamped to the path).
    void PointAt(float distance, float out[3]) const;
};

class PitCrewMember {
public:
    static constexpr int32_t kNoStep = 99;
    static constexpr int kCarrySlots = 3;
    // The pit-box signal's states.
    static constexpr int32_t kSignalOff = 0;
    static constexpr int32_t kSignalHold = 1;
    static constexpr int32_t kSignalRelease = 2;

    PitCrewMember();
    ~PitCrewMember();
    PitCrewMember(const PitCrewMember&) = delete;
    PitCrewMember& operator=(const PitCrewMember&) = delete;

    // ---- Loading ----
    void Clear();
    // Loads the mesh into the track scene below the crew's root, and the actor when one is
    // named; false (traced) when either fails.
    bool LoadMesh(const WheelMeshEntry& mesh, const char* actorFile);
    // The member becomes a spare or old wheel of the car, from the car's wheel mesh.
    bool MakeWheel(const WheelMeshEntry* mesh, int wheel, bool newWheel);
    // The controllers that fit the motions to the car, and the team's livery.
    void Setup(const char* teamSuffix);

    // ---- The stop ----
    void TriggerTask(int32_t task);
    void StartStep(int32_t index);
    void Update(float dt);
    // Plans the walk of the step (kinds 1-9 out to the car, 10 and up back to the
    // garage); returns the speed factor of the walk motion.
    float PlanWalk(int32_t kind, float endYaw, const PitCrewStep* next);
    void Walk();
    void SetTargets();
    void Show();
    void Hide(bool keep);
    // Lowers a crew-space point onto the track surface.
    void SnapToGround(float point[3]);
    // The base pose onto the instance (and actor).
    void ApplyBasePose();

    // ---- The pit-box signal member ----
    void SignalOff();
    void SignalHold();
    void SignalRelease();
    void UpdateSignal(float dt);
    void PlaceNearGarage();

    // ---- Records ----
    // The member's pose in the crew's space: position and rotation quaternion (w, x, y, z).
    void GetPose(float position[3], float rotation[4]) const;
    void SetPose(const float position[3], const float rotation[4]);
    // Packs the member record's 16 bytes.
    void WriteRecord(int index, uint8_t payload[16]) const;
    void ApplyRecord(const uint8_t payload[16]);
    void RestoreState(const PitCrewMemberSnapshot& snapshot);

    bool HasActor() const { return actor != nullptr; }
    bool IsVisible() const;
    const PitCrewStep* CurrentStep() const;
    plat::anim::MotionInstance* CurrentInstance() const;

    int32_t role = kRoleOther;
    PitCrew* crew = nullptr;
    // Flags.
    bool active = false;
    bool alwaysOn = false;
    bool newWheel = true; // a wheel object that stands for the new wheel
    bool leadOrBoard = false;
    bool attached = false; // being carried
    bool putDown = false;  // released by its carrier
    bool finished = false;
    std::string name;
    int32_t wheel = -1;
    float basePosition[3] = {};
    float baseAngles[3] = {};
    float offset[3] = {};
    float target[3] = {};
    float targetYaw = 0.0f;
    cubeInstance* instance = nullptr;
    float groundOffset = 0.0f;
    const HatTriangle* groundCache = nullptr;
    // The tyre frame the new wheels show (compound classes 5, 6, 7 as 1, 2, 3).
    int32_t tyreFrame = 0;
    AnimationActor* actor = nullptr;
    std::vector<PitCrewStep> steps;
    int32_t currentStep = kNoStep;
    plat::anim::MotionInstance* instanceOfStep = nullptr;
    plat::anim::MotionInstance* timerInstance = nullptr;
    // Carried objects: member indices (-1 none) and their controllers.
    int32_t carried[kCarrySlots] = {-1, -1, -1};
    plat::anim::Node* attachNodes[kCarrySlots] = {};
    PitCrewControllers controllers;
    PitCrewWalk walk;
    // Wheel objects: the disc's glow geometries and their glow.
    cubeGeometry* discGlow[2] = {};
    float discGlow_ = 0.0f;
    // The pit-box signal.
    int32_t signal = kSignalOff;
    float signalTimer = 0.0f;
    float lastTimeStep = 0.0f;

private:
    int32_t IndexInCrew() const;
    void PutDown(int slot, bool keep);
    void PickUp(int slot, int32_t memberIndex);
    void ApplyIkMode(int32_t mode, plat::anim::MotionInstance* instance);
    void PlaceByRole();
    // The step progress of a member with an actor: timers, queued steps, carried objects.
    void UpdateSteps();
    void StopWheelTimerMessage(const PitCrewStep& step);
    bool WheelTimer(const PitCrewStep& step) const;
};

// What a saved game keeps of one member; every count and index is checked on restore.
struct PitCrewMemberSnapshot {
    static constexpr int kQueue = 16;
    struct Queued {
        int32_t step = -1;
        float playSpeed = 1.0f;
        float blendIn = 0.0f;
        float blendOut = 0.0f;
        int32_t loops = 1;
        uint8_t rootMotion = 0;
    };
    uint8_t active = 0, visible = 0, attached = 0, putDown = 0, finished = 0;
    float basePosition[3] = {}, baseAngles[3] = {};
    float target[3] = {};
    float targetYaw = 0.0f;
    float posePosition[3] = {};
    float poseRotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t carried[3] = {-1, -1, -1};
    PitCrewWalk walk;
    float discGlow = 0.0f;
    int32_t fuelState = -1;
    int32_t fuelStep = -1;
    float fuelCap[3] = {};
    float fuelCapAngle = 0.0f;
    uint8_t armEnabled[2] = {};
    int32_t step = PitCrewMember::kNoStep;
    float currentTime = 0.0f, previousTime = 0.0f, playSpeed = 1.0f, blendOut = 0.0f;
    int32_t loopsDone = 0, loops = 1;
    uint8_t rootMotion = 0;
    float kitTiming = 0.0f;
    int32_t queueCount = 0;
    Queued queue[kQueue];

    // Flags, poses, carried objects, the walk, the fuel controller and arms, the step's
    // timing and the queue, in the order Write puts them.
    static constexpr size_t kSize = 5 + 4 * 17 + 4 * 3 + (1 + 4 * 2 + 4 * 3 + 4 * 2) + PitCrewWalk::kMaxPieces * 14 * 4 +
                                    4 + 4 + (4 * 2 + 4 * 4) + 2 + (4 + 4 * 4 + 4 * 2 + 1 + 4) + 4 + kQueue * 21;
    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);
};

class PitCrew {
public:
    static constexpr int kMaxMembers = 20;
    static constexpr int32_t kNoPartner = 105;
    static constexpr int kCrewMessageSize = 16;
    // Flags.
    static constexpr int32_t kLoaded = 1;
    static constexpr int32_t kServiceRunning = 2;
    static constexpr int32_t kEntering = 4;
    static constexpr int32_t kReleased = 8;
    static constexpr int32_t kReduced = 0x10;
    static constexpr int32_t kParked = 0x20;
    // The phase in which the crew has cleared up and waits for its last member.
    static constexpr int32_t kPhaseClearUp = 6;
    // Where the car's side reads the crew's state.
    static constexpr int32_t kStateDone = kPhaseClearUp;

    PitCrew();
    ~PitCrew();
    PitCrew(const PitCrew&) = delete;
    PitCrew& operator=(const PitCrew&) = delete;

    // ---- Loading ----
    // Reads the crew of a car slot from its script list; 0, or -1 when the list cannot
    // be opened or the root instance not be created.
    int Init(Slot* car, const char* scriptList, const WheelMeshLists& wheels, const char* crewName, bool reduced);
    void Clear();
    static void FreeWheelMeshRecords(WheelMeshLists& lists);
    void SetupMembers();

    // ---- The stop ----
    void SetServiceTimings(const PitServiceTimings& timings);
    void SetStopGoTimings(float duration);
    void StartService(float time);
    void Show(bool entering, bool withoutService);
    void Park(bool all = false);
    void Release();
    bool IsIdle() const;
    void PlaceAtStop();
    void PlaceAtPit();
    // The car placement while stopped (position, angles); false before the crew was placed.
    bool GetCarPlacement(float position[3], float angles[3]) const;
    // The compound class of the new wheels of an axle (0 front, 1 rear).
    void SetTyreClass(int axle, int32_t compoundClass);
    void ApplyVisibility(bool placed);
    void SetOvershoot(bool started);
    // The car's pit phase left the stop: the crew's own phases follow the pit states, so
    // nothing changes here.
    void Stop() {}
    void TriggerTask(int32_t task);
    void Update(float now);
    // Whether no car but this crew's stands in the pit lane's way out (5 s ahead).
    bool IsPitLaneClear() const;

    // ---- Records and saved games ----
    void ApplyStateRecord(const uint8_t payload[kCrewMessageSize]);
    void ApplyMemberRecord(const uint8_t payload[kCrewMessageSize]);
    static constexpr size_t kSnapshotSize =
        4 * 4 + 4 * 2 + 4 * kTaskCount + 4 * kTimerKinds + 4 + kMaxMembers * PitCrewMemberSnapshot::kSize + 1;
    void SaveState(uint8_t* out) const;
    void RestoreState(const uint8_t* in);

    // The crew of a slot: the active crew of its pit actions; null when it has none.
    static PitCrew* ForSlot(int32_t slotId);

    // ---- Space ----
    // Crew space: the car placement's frame at the pit. World <-> crew.
    void ToCrew(const float world[3], float out[3]) const;
    void ToWorld(const float crew[3], float out[3]) const;
    void CrewDirectionToWorld(const float crew[3], float out[3]) const;

    bool IsOnDuty() const { return onDuty; }
    // The car's fuel letter ("$" in mesh names) and the filler digit ("$" in motions).
    char FuelLetter() const;
    int FuelDigit(bool left) const;
    float LeftFuelCapZ() const;
    float RightFuelCapZ() const;
    // Reads one script file of the list (already open as text).
    void ReadScriptText(const std::string& text, const WheelMeshLists& wheels);
    PitCrewMember* FindMember(const std::string& memberName, int before);
    int IndexOf(const PitCrewMember* member) const;
    bool IsLiveFrame() const;

    Slot* car = nullptr;
    int32_t partner = kNoPartner;
    int32_t phase = 0;
    int32_t flags = 0;
    bool onDuty = false;
    int32_t variant = 0;
    float serviceStart = 0.0f;
    float lastServiceTime = -1.0f;
    float taskTimes[kTaskCount] = {};
    float delays[kTimerKinds] = {};
    float carPosition[3] = {};
    float carAngles[3] = {};
    float carMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows: crew axes in world
    bool placed = false;
    int memberCount = 0;
    std::unique_ptr<PitCrewMember[]> members;
    PitCrewMember* lead = nullptr;
    cubeInstance* root = nullptr;
    uint8_t pitDisplay = 0;
    // The detailed car reads: the crew waits for the car, and where it wants it.
    bool ready = false;
    float stopPoint[3] = {};
    // The fuel cap positions of the car (car space) and angles (radians).
    float fuelCap[2][3] = {};
    float fuelCapAngle[2] = {};

private:
    bool ReadScript(const char* scriptList, const WheelMeshLists& wheels);
    void UpdatePhase();
    bool AnyMemberBusy(int32_t parameter) const;
    void WriteStateRecord(float now) const;
    void WriteMemberRecord(int index, float now) const;
    std::string rootName;
};

} // namespace tarn
