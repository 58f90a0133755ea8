#pragma once
// The car as drawn: one VehGraphics in each slot's vehicle. It turns the car's graphics
// template into engine instances inside the track scene, finds and prepares the car's
// named pieces (wheels, spindles, wings, body parts, cockpit, driver, steering wheel,
// lamps, extra tyres, suspension meshes), switches them for the camera's view mode and
// brings them up to date every frame from what the vehicle hands over.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Presentation/damagemesh.h"
#include "App/Source/Presentation/windscreen.h"
#include "Framework/MovingAverageFilter.h"

struct Vec3;

namespace tarn {

class cubeGeometry;
class cubeInstance;
class cubeLight;
class cubeMaterial;
class cubeScene;
class SteeringAnimation;
class Vehicle;
class Slot;
struct cubeMorphTarget;
struct VehicleStatusBlock;
class VehicleInfo;

// One engine instance of the car and its rest pose; also the unit that comes off the car.
struct PartRecord {
    cubeInstance* instance = nullptr;
    float position[3] = {};
    float angles[3] = {};
    float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool attached = false;
    bool initiallyRendered = false;
    // Damage coordinates of the piece are relative to its position.
    bool partRelative = false;
    // Set while the angles lag the orientation: a part turned each frame (a tyre) leaves
    // them to be worked out when the part is posed, which a car no view draws never is.
    bool anglesPending = false;

    // Takes the instance's pose (after re-centring its mesh pivot with recentreKind when
    // recentre is set); without an instance the pose is zero and both flags are false.
    void Capture(bool isPartRelative, bool recentre, int recentreKind);
    // Poses the instance at the record's position and angles.
    void Apply();
    // The angles of the orientation, worked out now if they were pending.
    const float* Angles();
    bool IsOn() const { return instance && attached; }
    bool IsShownOn() const { return instance && attached && initiallyRendered; }
    void Clear() { *this = PartRecord(); }
};

// A vertex of the single suspension mesh that follows one wheel.
struct SkinVertex {
    float rest[3] = {};
    float offset[3] = {}; // in the tyre's frame at set-up
    float weight = 0.0f;
    int32_t vertex = 0;   // index into the suspension mesh
};

// One wheel as drawn: left front, right front, left rear, right rear.
struct WheelGraphics {
    float tyreBoundsMin[3] = {};
    float tyreBoundsMax[3] = {};
    float wheelSize = 0.25f;
    // Values the vehicle writes; the first two are packed into the car's graphic state.
    float vehicleValues[4] = {};
    PartRecord tyre;
    PartRecord spindle;
    float steerOffset = 0.0f;
    float spinAngle = 0.0f;
    float tyreRestPosition[3] = {};
    // The wheel's own suspension arm (body part 8..11) when the car has no single mesh.
    cubeInstance* suspensionArm = nullptr;
    float armWidth = 0.0f;
    float armRestPosition[3] = {};
    float armInnerX = 0.0f;
    cubeGeometry* discGlow[2] = {};
    float glowLevel = 0.0f; // 0..1, drawn as the glow meshes' alpha
    // Set when the effects give the wheel a trail emitter (dust and spray behind it).
    bool trailEmitter = false;
    // Which tyre texture frame group shows: 0 still, 1 and 2 blurred; -1 forces a refresh.
    int32_t spinState = 0;
    int32_t skinVertexCount = 0;
    std::vector<SkinVertex> skinVertices;
    float restHeight = 0.0f;
};

// A lamp-carrying body part (0..6) and its four lamp materials (head, brake, rain,
// reverse), null where the part has none. A lamp shows texture frame 1 lit, 0 dark.
struct PartLight {
    enum Kind : int { kHead = 0, kBrake = 1, kRain = 2, kReverse = 3 };
    PartRecord* part = nullptr;
    cubeMaterial* materials[4] = {};
    int32_t partIndex = 0;

    // Binds the lamp materials of body part n: every part has a head lamp; parts 2, 3, 5
    // and 6 also brake, rain and reverse lamps. Each material found is renamed with the
    // car's slot name, so that two cars of one model switch their own lamps.
    void Create(PartRecord* piece, int n, const char* slotName);
    // Lit only while the part is on the car.
    void Switch(bool on, int kind);
};

// An extra tyre mesh that follows a wheel.
struct AuxTyre {
    int32_t wheel = 0;
    float offset[3] = {};
    cubeInstance* instance = nullptr;
};

// One dashboard display as a car's graphics draw it: the rev bars and the rev lights,
// each as (count, lowest engine speed, highest engine speed).
struct VehDisplayDefinition {
    float rpmBars[3] = {};
    float rpmLights[3] = {};
};

class VehGraphics {
public:
    static constexpr int kMaxDisplays = 4;
    static constexpr int kWheels = 4;
    static constexpr int kBodyPartCount = 12;
    static constexpr int kPartLights = 7;
    static constexpr int kDamageSets = 15;
    static constexpr int kMaxAuxTyres = 8;
    static constexpr int kContactPoints = 25;
    static constexpr float kLowestFloat = -3.4028235e38f;

    // A pit stop's marks on the car: the tyre-change marker once the tyre rule counts the
    // change, and the effect that follows the car out of its box, started again at each
    // stop's end.
    void ShowTyreChangeMarker() { tyreChangeMarkerShown = 1; }
    void RestartPostStopEffect() { ++postStopEffectStarts; }
    uint8_t tyreChangeMarkerShown = 0;
    int32_t postStopEffectStarts = 0;

    enum : int32_t {
        kViewModeExternal = 0,
        kViewModeCockpit = 1,
        kViewModeTvCockpit = 2,
        kViewModeHidden = 3,
        kViewModeCockpitBare = 4, // the cockpit without the driver's arms and the wheel
    };

    // An empty object: nothing loaded, every pointer null.
    VehGraphics();
    ~VehGraphics();
    VehGraphics(const VehGraphics&) = delete;
    VehGraphics& operator=(const VehGraphics&) = delete;

    // ---- Life cycle ----
    // Loads the car's scene file (written by BuildSceneFile) into the track scene, finds
    // and prepares the car's pieces; ghost marks a car that takes no damage.
    void Init(const char* sceneFile, bool mergeMaterials, int32_t animationArg, bool ghost);
    // Per-session restart; reattach puts every part back on the car.
    void Restart(bool reattach);
    // Undoes Init: the root instance with its children goes, the fields are zeroed.
    void Release();
    // Expands the car's graphics template into a scene file: the tags for the slot, the
    // folders, the rim and tyre types and the detail level are replaced. setFile is null
    // in a race; the preview's set file is appended after the template.
    static void BuildSceneFile(const char* outName, int32_t vehicleIndex, int32_t slotId, const char* setFile);
    // Around the load of the entry's car: its own name prefix and material names, and a
    // custom team's texture replacement; EndCarNames clears them. Callers on a worker
    // hold the engine-load lock across both.
    static void BeginCarNames(const VehicleInfo* entry);
    static void EndCarNames();
    static void SetPaused(bool paused);

    // ---- Pose ----
    // The car's physics pose as last handed over; the hand-over also works out
    // worldRefPoint.
    void SetPose(const float position[3], const float angles[3], const float orientation[3][3]);
    // Poses the root instance at once at the reference point and the car's angles.
    void ApplyRootPose();

    // ---- View modes ----
    // 0 external, 1 cockpit, 2 TV cockpit, 3 hidden, 4 cockpit without arms and wheel. A
    // mode equal to the current one changes nothing unless force asks for it again.
    // Returns the steering animation's answer.
    int SetViewMode(int32_t mode, bool force = false);
    // The car stands in its pit with the crew at work; a change re-applies the view mode.
    void SetPitDisplay(bool on)
    {
        const uint8_t flag = on ? 1 : 0;
        if (flag == pitDisplay)
            return;
        pitDisplay = flag;
        SetViewMode(viewMode, true);
    }
    // A view mode that waits to be applied (-1 none); the pit stop applies it once its crew
    // shows at the car.
    int32_t pendingViewMode = -1;
    // Applies the waiting view mode, forced, and clears it; false when none waits.
    bool RestorePendingViewMode()
    {
        if (pendingViewMode < 0)
            return false;
        const int32_t mode = pendingViewMode;
        pendingViewMode = -1;
        SetViewMode(mode, true);
        return true;
    }
    // A wing or body part that has an instance is off the car, or any tyre is.
    bool IsDamaged() const;

    // ---- What the vehicle hands over each frame ----
    void SetWheelPose(int wheel, const float position[3], float spin, float steer, float camber);
    void SetWheelHeight(int wheel, float y, float spin, float steerDelta);
    void SetWheelMatrices(int wheel, const float position[3], const float tyreMatrix[3][3],
                          const float spindleMatrix[3][3]);
    // Switches the tyre between its still and motion-blurred texture frames.
    void SetWheelSpin(int wheel, float angularSpeed);
    void SetTyreCompound(int32_t compound, int wheel);
    void SetSteerInput(float x);
    void SetPedalA(float x) { pedalValueA = x; }
    void SetPedalB(float x) { pedalValueB = x; }
    // A change of gear starts the driver's shift.
    void SetGear(int32_t value);
    void EmitContactSparks(const float orientation[3][3], const float origin[3], int32_t hint);
    // Brings the drawn car up to date; once per frame after the physics. The body is
    // posed at once; the parts that only a drawn car shows (wheels, their glowing discs,
    // extra tyres, the steering wheel) wait until a view finds the car in view and are
    // then posed by PoseDrawnParts, so that a car no view draws costs none of that.
    void Update();
    // Poses what Update left for the drawing, once per frame, when the frame has left
    // anything: a view's culling calls it through the root's draw hook, and code that
    // reads those parts' poses between the update and the drawing calls it first.
    void PoseDrawnParts();
    // Whether this frame's parts still wait for PoseDrawnParts.
    bool ArePartsPosePending() const { return partsPosePending_; }
    // How many frames' parts PoseDrawnParts has posed since the load.
    int64_t GetPartsPosedCount() const { return partsPosedCount_; }
    void SetGhostAlpha(float alpha);

    // ---- Other set-up ----
    void SetHeadLean(float lean);
    // The detail distances of every mesh of the car are its loaded ones times scale.
    void SetLodScale(float scale);
    // The driver's head: its offset and angles, and the shake on top.
    void SetHeadOffset(const Vec3& offset, const Vec3& angles);
    void SetHeadShake(float value) { headShake = value; }
    // ---- Dents ----
    // Reads the car's damage file and builds a damage set for the body and for each wing
    // and body part that is on the car and drawn.
    void LoadDamage();
    // Builds the sets from settings already read.
    void LoadDamage(const DamageFileSettings& settings);
    // An impact at position (the car's frame) with force at session time t; a ghost takes
    // none, nor does an impact whose values are not all finite (they come from peers and
    // replay files).
    void ApplyImpact(float t, const float position[3], const float force[3]);
    // A pit stop pulls every dent back to at most 0.075 m.
    void RepairPartly(float t);
    // Set n (below damageSetCount) back to its rest shape; false for no such set.
    bool RepairSet(int n, float t);
    void RepairAll(float t);
    // Shows the dents as they were at t: replays and rewinds go back and forth.
    void AdvanceDamage(float t);
    // Every set back to its rest shape with no events.
    void RewindDamage();
    // The dents' look (normals, colours) follows their shape at once only while the race
    // is shown; in a race nobody watches it waits for the drawing (PoseDrawnParts).
    void HoldDamageLooks();
    void ShowDamageLooks();
    // A contact the car's own dents come with: the loose-object manager draws its effect
    // when the car has a damage set. Always false.
    bool ForwardContact(const float point[3], const float contact[3], const float normal[3], float t,
                        int32_t contactKind);
    // Puts every detached piece back on the car under the root, at its stored pose.
    void AttachAll();

    // ---- Queries over an instance's full-detail meshes ----
    static int GetFullDetailRank(const cubeInstance* instance);
    static Vec3 GetSupportPoint(const cubeInstance* instance, const Vec3& direction);
    static double GetMaxRadiusSquared(const cubeInstance* instance);

    // ---- Where the cameras aim from and at ----
    // The point the trackside and onboard cameras aim at: worldRefPoint plus the
    // orientation times viewPointOffset. Gives the car's three angles.
    const float* GetViewPoint(float outPoint[3]) const;
    // The driver's eye: worldRefPoint plus the orientation times (eyeOffset + eyeBase +
    // the player's seat adjustment (0, up, aft) + extraOffset, which may be null), and the
    // car's orientation turned by eyeRotation.
    void GetCockpitViewPoint(float outPosition[3], float outAngles[3], const float* extraOffset) const;
    // The in-car mirror's eye, angles and fields of view (radians). Without a mirror
    // plane, or for any car but the local player's in the cockpit view, the mirror looks
    // from the head point with the car's angles and the player's mirror angles.
    void GetRearViewPoint(float outPosition[3], float outAngles[3], float* outFovH, float* outFovV) const;
    // Places the mirror half-way between the eye (moved by the driver's head offset) and
    // the head point, with corners that span the player's mirror angles as seen from the
    // eye. An eye level with the head point in z gives no plane: the old one stays.
    void SetupMirrorPlane(const float headOffset[3]);

    // ---- The car's parts as the car's state message reads and sets them ----
    // The part states in their order: wheels 0..3, the front and rear wing, body parts
    // 0..11.
    static constexpr int kPartStates = 18;
    static constexpr int kFrontWing = 0;
    static constexpr int kRearWing = 1;
    // Whether the piece is on the car as the car's state message tells it. A wheel counts
    // by its tyre's flag, so that a car drawn without meshes (a server, the session
    // simulator) still reports the wheels it has; the other pieces answer through
    // GetPartState.
    bool IsPartStateOn(int index) const;
    // Body part 0..11 exists on this car and is on it.
    bool IsPartAttached(int part) const { return part >= 0 && part < kBodyPartCount && IsBodyPartOn(part); }
    bool IsFrontWingOn() const { return frontWing.IsOn(); }
    bool IsRearWingOn() const { return rearWing.IsOn(); }
    // n 0..11, not checked.
    bool IsBodyPartOn(int n) const { return bodyParts[n].IsOn(); }
    // Whether piece index (0..17) is off the car: a wheel whose tyre is off, a wing or body
    // part that has an instance and is detached. Stored in partStates as well.
    bool GetPartState(int index);
    void StorePartStates();
    // Takes the piece off (detached) or puts it back; indexes above 17 are ignored.
    void SetPartState(int index, bool detached);
    // SetPartState for all 18 from partStates.
    void ApplyPartStates();

    // ---- Pieces that come off the car and go back on ----
    // A piece that has an instance and is off goes back under the root at its stored pose;
    // the loose-object manager lets go of it.
    void AttachPart(PartRecord& record);
    // A wing (kFrontWing, kRearWing).
    void AttachPart(int wing) { AttachPart(Wing(wing)); }
    // A piece on the car leaves the root for the scene, out of sight below the track until
    // the loose-object manager places it; hide hides it as well. Gives the view mode's
    // answer (0 when nothing changed).
    int DetachPart(PartRecord& record, bool hide);
    void AttachWheel(int wheel);
    void DetachWheel(int wheel, bool hide);
    // Body parts 0..11; the lamps on parts 0..4 are switched with them.
    void AttachBodyPart(int part);
    void DetachBodyPart(int part, bool hide);
    // Body parts 0..6 are the body's panels, which the pit crew puts back.
    static constexpr int kBodyPanels = 7;

    // ---- The graphics snapshot of a saved car, and the packed state of its messages ----
    static constexpr int kSnapshotSize = 4 * kPartStates + kDamageSets * DamageSet::kBlockSize + 1; // 10,933
    void SaveSnapshot(uint8_t out[kSnapshotSize]);
    void RestoreSnapshot(const uint8_t in[kSnapshotSize]);
    // The 18-byte packed state from the wheels' display values and glow, the body values
    // and the contact points: little-endian words, wheel 0 in the most significant part.
    static constexpr int kPackedStateSize = 18;
    const uint8_t* PackState();
    // radiatorCover: the attached flag of the first body part whose instance has that name
    // (any letter case); null when none.
    void SetRadiatorCover(const char* coverName);
    // The root's direct children of those names (any letter case; the last match wins).
    void FindActivationInstances(const char* deactivateName, const char* activateName);
    // The lamps a body part carries (11.169's switch of the lamp materials, and the
    // headlight beams after parts 0 and 1).
    void SetPartLamps(int part, bool head, bool brake, bool rain, bool reverse);
    void UpdateHeadlightBeams();
    // The wheel's travel, rotation angle and steer angle as a remote car's state gives it.
    void SetWheelState(int wheel, float travel, float spinAngle, float steer);
    PartRecord& Wing(int wing) { return wing == kRearWing ? rearWing : frontWing; }
    const PartRecord& Wing(int wing) const { return wing == kRearWing ? rearWing : frontWing; }

    // ---- The fields of the car as drawn ----
    Slot* slot = nullptr;
    cubeInstance* root = nullptr; // "SLOT%03d"
    float worldRefPoint[3] = {};
    float angles[3] = {};
    float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Where the graphics reference point sits relative to the physics position (the body's
    // centre of gravity), in the body frame.
    float refOffset[3] = {};
    float position[3] = {};
    // The body, tyres, spindles and wings; the root's own meshes.
    float bodyBoundsMin[3] = {};
    float bodyBoundsMax[3] = {};
    float rootBoundsMin[3] = {};
    float rootBoundsMax[3] = {};
    float lowestPoint = 0.0f;
    std::string name;
    bool graphicsReady = false;
    float bodyValues[4] = {};
    WheelGraphics wheels[kWheels];
    PartRecord frontWing;
    PartRecord rearWing;
    // "DEBRIS0".."DEBRIS7", then "SUSPENSION_LF", "_RF", "_LR", "_RR".
    PartRecord bodyParts[kBodyPartCount];
    PartLight partLights[kPartLights];
    bool* radiatorCover = nullptr;
    cubeInstance* deactivateInstance = nullptr;
    cubeInstance* activateInstance = nullptr;
    cubeInstance* motec = nullptr;
    cubeInstance* cockpit = nullptr;
    cubeInstance* suspension = nullptr;
    cubeInstance* driverHead = nullptr;
    cubeInstance* arms = nullptr;
    cubeInstance* driverBody = nullptr;
    cubeInstance* steeringWheel = nullptr;
    cubeInstance* steeringWheelExt = nullptr;
    cubeInstance* warningLight = nullptr;
    cubeInstance* backfire = nullptr;
    cubeInstance* pitLight = nullptr;
    cubeInstance* dirtScreen = nullptr;
    cubeLight* beamPair = nullptr;
    cubeLight* beamSingle = nullptr;
    bool motecActive = false;
    int32_t armGeometryCount = 0;
    cubeGeometry* armGeometries[2] = {};
    int32_t catSteerCount = 0;
    cubeMorphTarget* catSteer[2] = {};
    cubeGeometry* suspensionSkin = nullptr;
    std::unique_ptr<SteeringAnimation> steeringAnimation;
    MovingAverageFilter steerFilter;
    // Made with the car whether or not its scene loads; gone with Release.
    std::unique_ptr<Windscreen> windscreen;
    // Copied from the vehicle entry with the rest of the car's set-up.
    float viewPointOffset[3] = {};
    float eyeBase[3] = {};
    float eyeOffset[3] = {};
    float eyeRotation[3] = {}; // axis times angle
    float headPoint[3] = {};
    // The mirror plane in the car's frame; a zero normal means there is none.
    float mirrorPoint[3] = {};
    float mirrorCornerH1[3] = {};
    float mirrorCornerH2[3] = {};
    float mirrorCornerV1[3] = {};
    float mirrorCornerV2[3] = {};
    float mirrorNormal[3] = {};
    // The car's packed graphic state: four 32-bit words and one 16-bit word.
    static constexpr int kVisualStateSize = 18;
    uint8_t visualState[kVisualStateSize] = {};
    void SetVisualState(const uint8_t state[kVisualStateSize]);
    float steerInput = 0.0f;
    float pedalValueA = 0.0f;
    float pedalValueB = 0.0f;
    int32_t gear = 0;
    float steerAxis[3] = {};
    float animationVectors[2][3] = {};
    int32_t viewMode = kViewModeExternal;
    uint8_t pitDisplay = 0;
    float headLean = 0.0f;
    bool frontWheelsInCockpit = false;
    bool tyresShown = true;
    bool driverShown = true;
    float lodScale = 1.0f;

    // ---- Lamps, the warning lamp and the backfire ----
    // Wanted states (set by the vehicle) and the states last shown.
    uint8_t headlightsShown = 0;
    uint8_t brakeLampOn = 0;
    uint8_t brakeLampShown = 0;
    float brakeLampTime = 0.0f; // a shown brake lamp changes at most every 0.3 s
    uint8_t reverseLampOn = 0;
    uint8_t reverseLampShown = 0;
    uint8_t rainLampOn = 0;
    float rainLampThreshold = 0.5f; // wetness that lights the rain lamps, drawn at restart
    uint8_t warningLampOn = 0;
    int32_t warningLampFrame = -1;  // -1 forces a refresh
    int32_t warningLampFrames = 0;  // texture frames of the warning lamp's material
    uint8_t pitLampOn = 0;
    float backfireStart = kLowestFloat; // the flame shows while 0 < now - start < duration
    float backfireDuration = 1.0f;
    int32_t backfireFrame = -1;
    // The pit limiter's lamp: texture frame 1 or 0 on "PITLIGHT".
    void SetPitLamp(bool on);
    // A backfire starts now (the replay's time while one plays), or at the time a peer or
    // a replay gives.
    void StartBackfire();
    void StartBackfire(float at);
    // The lamps as wanted, at time now: step 8 of the frame.
    void UpdateLamps(float now);
    // The time the lamps run on: the replay's while one plays, else the session's.
    static float LampTime();

    // The contact points the sparks are drawn at: kind (a count; 0 none), strength, a
    // point in the car's frame and a velocity.
    struct ContactPoint {
        uint8_t kind = 0;
        uint8_t strength = 0;
        float point[3] = {};
        float vector[3] = {};
    };
    bool contactPointsSet = false;
    ContactPoint contactPoints[kContactPoints];
    // The tyre-wall materials that switch with the compound (null where none).
    cubeMaterial* tyreMaterials[3] = {};
    int32_t tyreKind[kWheels] = {};
    int32_t partStates[kPartStates] = {};
    uint8_t packedState[kPackedStateSize] = {};
    // The headlights are switched on (kept in the graphics snapshot).
    bool headlightsOn = false;
    // The wipers as the driver works them: on starts them, off lets them end after the
    // sweep under way.
    void SetWipers(bool on);
    bool AreWipersRunning() const;
    // The driver tears a film off the visor, when the car has a windscreen.
    void RequestTearOff();
    // Forwarded to the windscreen: false, and zero bounds, without one.
    bool AddWindowCrack();
    void GetScreenBounds(float min[3], float max[3]) const;
    int32_t tearOffRequests = 0;
    // What SetPartLamps last set on each lamp-carrying part: head, brake, rain, reverse.
    bool partLampsOn[kPartLights][4] = {};
    int32_t damageSetCount = 0;
    DamageSet damageSets[kDamageSets];
    // The body's own piece for damage set 0: the root's meshes in the car's frame.
    PartRecord damageBody;
    // The damage file's name as the car's physics file gives it, with the low-detail file
    // swapped in when the player asks for it.
    static std::string DamageFileName(const char* given, bool lowDetail);
    int32_t auxTyreCount = 0;
    AuxTyre auxTyres[kMaxAuxTyres];
    int32_t lampModel = 0;
    bool isGhost = false;
    bool ghosted = false;
    VehicleStatusBlock* trackMapMarker = nullptr;

    // ---- What other parts of the program keep with the car ----
    float graphicalOffset[3] = {}; // the definition's offset of the meshes from the body
    int32_t displayCount = 0;
    VehDisplayDefinition displays[kMaxDisplays];
    float exhaustAmount = 0.0f;    // the vehicle entry's exhaust smoke amount
    float engineStartTime = -1.0f; // session time the engine last started; -1 never
    // The wheel centres (FL, FR, RL, RR) and the reference height in the meshes' frame.
    float wheelPositions[4][3] = {};
    float referenceHeight = 0.0f;
    float maxSteerAngle = 0.0f;
    // Per wheel: the wet-weather look of its compound, toe and camber (radians).
    bool wheelWetLook[4] = {};
    float wheelToe[4] = {};
    float wheelCamber[4] = {};
    // Damage looks that arcade and network-forced sessions switch off.
    float damageLooks[4] = {};
    // Queues a deformation value for a deformable item that exists.
    static constexpr int kDeformableItems = 4;
    float deformation[kDeformableItems] = {};
    void SetDeformation(int item, float value);
    // Suspension travel of each wheel and the body's common part of it (m).
    float wheelTravel[4] = {};
    float bodyTravel = 0.0f;
    // The dashboard display mode and the flag whose change redraws the car in its view
    // mode.
    uint8_t displayMode = 0;
    uint8_t viewFlag = 0;

    // The three engine smoke levels, and the exhaust vapour's level.
    float engineEffects[3] = {};
    float exhaustLevel = 0.0f;
    // One smoothed effect record per wheel.
    struct WheelEffect {
        float first = 0.0f;
        float second = 0.0f;
        float mixed = 0.0f;
        float fourth = 0.0f;
    };
    WheelEffect wheelEffects[4];
    float headOffset[3] = {};
    float headAngles[3] = {};
    float headShake = 0.0f;
    // The car's visual status (lights and similar flags) in its 18-byte packed form;
    // bytes 6 and 8..11 are the optional part.
    static constexpr int kStatusSize = kPackedStateSize;
    void PackStatus(uint8_t out[kStatusSize]);
    // The colour of the car's contact sparks, 24-bit RGB.
    uint32_t effectColour = 0xffffff;

private:
    // Set-up steps of Init.
    void PrepareWheels();
    void FindPieces();
    void PrepareLights();
    void PrepareSuspensionSkin();
    void PrepareSuspensionArms();
    void ComputeBodyBounds();
    void FindAuxTyres();
    void ResetLamps();
    // The per-frame suspension of one wheel.
    void UpdateSkin(int wheel);
    void UpdateArm(int wheel);
    void UpdateGhost();
    // Shows frame on every material of the tyre and its walls' frame for the wheel.
    void ShowTyreFrames(int wheel);
    // Every mesh of the car: its loaded detail distances, so that scaling never drifts.
    struct LoadedDistance {
        cubeGeometry* geometry;
        float lodIn;
        float lodOut;
    };
    std::vector<LoadedDistance> loadedDistances_;
    // The meshes whose shadow-receiver flag the hill-climb ghosts cleared.
    std::vector<cubeGeometry*> receiverCleared_;
    // The scene the root was loaded into: a root is destroyed only while that scene is
    // still the track scene, since a scene that went first took its instances with it.
    cubeScene* rootScene_ = nullptr;
    float lastAlpha_ = 1.0f;
    bool partsPosePending_ = false;
    int64_t partsPosedCount_ = 0;
};

} // namespace tarn
