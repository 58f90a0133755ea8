// The detailed model's record, its loading from the car's files, the binding of its
// bodies by name, and its placement in the world.
#include "App/Source/Dynamics/hdvehicle.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <memory>
#include <string>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/headphysics.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehdata_internal.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

HDVehicle::Record gRecord;
PModel gModel;
// Per body: the force and torque accumulators at the start of a sub-step.
std::unique_ptr<Vec3d[]> gSavedForces;
int gSavedForceCount = 0;

// The last sound state of the model (see HDVehicle::StateIsSound): each body's motion and
// accumulators, sized with the model, and what the drivetrain and the tyres carry from
// one step to the next or hand to the run-time vehicle.
struct BodyMotion {
    Vec3d position;
    Matrix33d orientation;
    Vec3d velocity, angularVelocity, angularMomentum;
    Matrix33d worldInverseInertia;
    Vec3d force, torque;
};
struct WheelMotion {
    double spinAngle = 0.0, spinRate = 0.0;
    TireAnchor anchor;
    double load = 0.0, lateralForce = 0.0, slidingSpeed = 0.0, frictionLimit = 0.0, adhesion = 0.0;
};
struct SoundState {
    bool kept = false;
    double engineSpeed = 0.0, clutchSpeed = 0.0, lastGearTorque = 0.0, engineTorque = 0.0;
    WheelMotion wheels[4];
};
std::unique_ptr<BodyMotion[]> gSoundBodies;
SoundState gSound;
// The car's files as the trace names them: its entry in the vehicle list, its physics
// definition and the engine file that was read.
struct CarFiles {
    std::string entry, physics, engine;
};
CarFiles gCarFiles;

// The loader's two trace lines are written only outside a running session.
bool LoadTracesWanted() { return gGame.GetState() != kStateRunning; }

// Names of the roles, as the model file gives them (compared without regard to case).
constexpr const char* kChassisName = "body";
constexpr const char* kWheelNames[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
constexpr const char* kSpindleNames[4] = {"fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"};
constexpr const char* kVehicleSteeringBarNames[2] = {"fl_steering", "fr_steering"};
constexpr const char* kVehicleTrackBarName = "track_bar";

// Weights of the wheel-geometry fingerprint that the telemetry log records: x and z of
// each wheel, so that any change of track or wheelbase changes it.
constexpr float kFingerprintWeights[4][2] = {{1.0f, 3.0f}, {5.0f, 7.0f}, {11.0f, 13.0f}, {17.0f, 19.0f}};

double SettingValue(const VehicleSetup& setup, int n) { return setup.GetSetting(n).GetValue(); }
double HdvehicleWheelSetting(const VehicleSetup& setup, int wheel, int item)
{
    return setup.GetSetting(wheel * kSettingWheelItems + item).GetValue();
}

// The cold pressure a tyre is set to. A car whose files set none would run its tyres at
// no pressure at all, flat under the car's weight: it runs at the reset pressure instead.
double SetPressureOf(const VehicleSetup& setup, int wheel)
{
    const double pressure = HdvehicleWheelSetting(setup, wheel, kItemPressure);
    return pressure > 0.0 ? pressure : HDVehicle::kPressureReset;
}

bool IsLeft(int corner) { return corner == 0 || corner == 2; }

// The rotation vector of a rotation matrix (axis times angle).
Vec3d RotationVectorOf(const Matrix33d& m)
{
    const double c = std::clamp((m[0][0] + m[1][1] + m[2][2] - 1.0) * 0.5, -1.0, 1.0);
    const double angle = std::acos(c);
    const Vec3d skew(m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]);
    const double length = skew.Length();
    if (!(length > 1e-12))
        return Vec3d();
    return skew * (angle / length);
}

// The chassis's joints and bars keep their points fixed in the car when its centre of
// mass moves: their local offsets follow the move.
void ShiftChassisAttachments(PModel::Body& chassis, const Vec3d& move)
{
    const Vec3d local = chassis.orientation.MultiplyTransposed(move);
    for (int i = 0; i < chassis.GetJointAttachmentCount(); ++i)
        chassis.GetJointAttachment(i)->localPoint -= local;
    for (int i = 0; i < chassis.GetBarAttachmentCount(); ++i)
        chassis.GetBarAttachment(i)->localPoint -= local;
}

// A solid rear axle sits between its wheels where the settings put them: it moves by the
// wheels' mean displacement, the joints that hold it to the chassis move with it, it lies
// along the line through the two wheels, and the axle's end of the track bar takes the
// left track-bar setting (the chassis's end takes the right one with the suspension).
void AlignRearAxle(VehicleSetup& setup, const Vec3d pos[4])
{
    HDVehicle::Record& v = gRecord;
    PModel::Body& axle = *v.rearAxleBody;
    const PModel::Body* left = v.wheels[2].wheelBody;
    const PModel::Body* right = v.wheels[3].wheelBody;
    const Vec3d before = left && right ? (left->position + right->position) * 0.5 : axle.position;
    const Vec3d move = (pos[2] + pos[3]) * 0.5 - before;
    axle.position += move;
    if (v.chassis) {
        const Vec3d local = v.chassis->orientation.MultiplyTransposed(move);
        for (int i = 0; i < gModel.GetJointCount(); ++i) {
            PModel::Joint& joint = *gModel.GetJoint(i);
            if (joint.posBody == &axle && joint.negBody == v.chassis)
                joint.negAttachment->localPoint += local;
            else if (joint.negBody == &axle && joint.posBody == v.chassis)
                joint.posAttachment->localPoint += local;
            else
                continue;
            joint.point += move;
        }
    }
    Vec3d across = pos[2] - pos[3];
    const double width = across.Length();
    if (width > 0.0) {
        across = across / width;
        Vec3d up = Vec3d(0.0, 1.0, 0.0) - across * across.y;
        const double upLength = up.Length();
        if (upLength > 0.0) {
            up = up / upLength;
            const Vec3d back(across.y * up.z - across.z * up.y, across.z * up.x - across.x * up.z,
                             across.x * up.y - across.y * up.x);
            Matrix33d o;
            for (int r = 0; r < 3; ++r) {
                o.m[r][0] = across[r];
                o.m[r][1] = up[r];
                o.m[r][2] = back[r];
            }
            axle.SetOrientation(o.GetEulerAngles());
        }
    }
    if (v.trackBar) {
        PModel::Bar& bar = *v.trackBar;
        PModel::BarAttachment* end =
            bar.posBody == &axle ? bar.posAttachment : (bar.negBody == &axle ? bar.negAttachment : nullptr);
        if (end)
            end->localPoint.y += SettingValue(setup, kSettingLeftTrackBar);
    }
}

bool IsChassisOrRoleless(const PModel::Body* body)
{
    const HDVehicle::Record& v = gRecord;
    return body == v.chassis || body == v.headBody;
}

} // namespace

HDVehicle::Record& HDVehicle::Get() { return gRecord; }
bool HDVehicle::IsStatusSpent() { return gRecord.raceStatus <= 0.0; }
float HDVehicle::GetSuspensionDamageReading() { return gRecord.suspensionDamageReading; }
float HDVehicle::GetAeroDamageReading() { return gRecord.aeroDamageReading; }
PModel& HDVehicle::GetModel() { return gModel; }

void HDVehicle::ForgetWaypoints()
{
    gRecord.pathWaypoint = nullptr;
    gRecord.recoveryWaypoint = nullptr;
}

// ---- Reset ----

void HDVehicle::Reset()
{
    PublishLastReadings();
    TelemetryLog::Close();
    GetHead().Clear();
    gModel.Clear();
    gSavedForces.reset();
    gSavedForceCount = 0;
    gSoundBodies.reset();
    gSound = SoundState{};
    gCarFiles = CarFiles{};

    int32_t aids[kDrivingAidCount];
    std::memcpy(aids, gRecord.drivingAids, sizeof aids);
    const uint8_t aidsCopied = gRecord.aidsCopied;
    gRecord = Record{};
    std::memcpy(gRecord.drivingAids, aids, sizeof aids);
    gRecord.aidsCopied = aidsCopied;

    gRecord.oilTemperature = kAmbientReset;
    gRecord.waterTemperature = kAmbientReset;
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = gRecord.wheels[i];
        wheel.corner = i;
        wheel.discTemperature = kAmbientReset;
        wheel.discThickness = kDiscThicknessReset;
        for (double& t : wheel.treadTemperature)
            t = kAmbientReset;
        wheel.pressure = kPressureReset;
    }
    gRecord.speedLimiterCheckReload = 0.1f;
    gRecord.revLimitCutReload = 0.03f;
    gRecord.speedLimiterTimer = 0.0f;
    gRecord.revLimitTimer = 0.0f;
}

// ---- Load ----

void HDVehicle::Load(Slot* slot)
{
    Record& v = gRecord;
    v.handicapMessageCount = 1;
    v.slot = slot;
    v.lastHandicapWeight = slot ? slot->GetVehicle().GetHandicapWeight() : 0.0f;
    // The floating-point unit runs at double precision on this platform throughout.

    v.time = static_cast<double>(static_cast<float>(SessionClock::Now()));
    const int h = gPlayerFile[pf::HalfRate].Get() != 0 ? 1 : 0;
    v.halfRate = static_cast<uint8_t>(h);
    const int rate = 400 >> h;
    v.stepLength = 1.0 / rate;
    const double omega = rate * 0.8;
    PModel::stiffnessGain = omega * omega;
    PModel::dampingGain = 2.0 * omega;

    VehicleSetup setup;
    VehicleParams params;
    VehicleInfo* entry = slot ? RaceSetup::GetVehicleAt(slot->GetVehicleIndex()) : nullptr;
    if (entry)
        params.LoadFile(entry->GetHDVehicleFile(), setup, VehicleLoadKind::Full);
    if (slot && slot->GetSetupFile()[0])
        params.LoadFile(slot->GetSetupFile(), setup, VehicleLoadKind::SetupFile);
    gCarFiles.entry = entry ? entry->filePath : "";
    gCarFiles.physics = entry ? entry->GetHDVehicleFile() : "";
    gCarFiles.engine = params.enginePath.CStr() ? params.enginePath.CStr() : "";

    const char* modelFile = params.physicalModelPath.CStr();
    BindParts(modelFile ? modelFile : "");
    if (!v.chassis && LoadTracesWanted())
        TRACE(1, "Vehicle model \"%s\" did not load or has no chassis body; the car stands still",
              modelFile ? modelFile : "");

    LoadBody(setup, params);
    LoadTiresAndAxles(setup, params);
    // The car comes out of the garage with the fuel its setup carries (the setup's rules
    // have already filled the tank where the session asks for it), as the run-time car
    // does. Without it the reset's empty tank would stand: the engine would starve, and
    // the run-time car, which copies the fuel from here after every step, would lose its
    // own. What the session plans later (a driver's strategy, a pit stop, a hand-over)
    // comes through SetFuel.
    v.fuel = SettingValue(setup, kSettingFuel);
    LoadDrivingAids();
    // The driver's head rests at the car's eye point. Its file is named by the vehicle
    // entry and, like the definition's other files, must lie inside the game data.
    std::string headFile;
    Vec3d eyepoint;
    if (entry) {
        eyepoint = Vec3d(entry->eyepoint[0], entry->eyepoint[1], entry->eyepoint[2]);
        // The entry's name already starts with the folder of the file that named it.
        const std::string& named = entry->headPhysicsFile;
        if (!named.empty() && !ResolveInclude("", named.c_str(), gConfig.seasonDir, headFile)) {
            TRACE(1, "Head physics \"%s\" refused: outside the game data", named.c_str());
            headFile.clear();
        }
    }
    SetupHead(headFile.c_str(), eyepoint);

    ResetPitPhase();
    v.inGarage = 0;
    MotionSeat::MarkForReset();
    v.unsoundStateTraced = 0;
    gSound.kept = false;
    if (v.runnable && StateIsSound())
        KeepSoundState();
}

void HDVehicle::BindParts(const char* modelFile)
{
    Record& v = gRecord;
    // A model that did not load is half built (its constraints have no attachments):
    // nothing of it is kept, and the car without a chassis stands still.
    if (gModel.Load(modelFile) != 0)
        gModel.Clear();
    gSavedForceCount = gModel.GetBodyCount();
    gSavedForces.reset(gSavedForceCount > 0 ? new Vec3d[2 * gSavedForceCount] : nullptr);
    gSoundBodies.reset(gSavedForceCount > 0 ? new BodyMotion[gSavedForceCount] : nullptr);
    gSound.kept = false;

    v.chassis = gModel.FindBody(kChassisName);
    for (int i = 0; i < 4; ++i) {
        v.wheels[i].wheelBody = gModel.FindBody(kWheelNames[i]);
        v.wheels[i].spindleBody = gModel.FindBody(kSpindleNames[i]);
    }
    v.rearAxleBody = gModel.FindBody("rear_axle");
    v.fuelTankBody = gModel.FindBody("fuel_tank");
    v.headBody = gModel.FindBody("driver_head");
    for (int s = 0; s < 2; ++s) {
        v.steeringPoints[s] = Vec3d();
        const PModel::Bar* bar = gModel.FindBar(kVehicleSteeringBarNames[s]);
        if (bar)
            v.steeringPoints[s] = bar->negBody == v.chassis ? bar->negPoint : bar->posPoint;
    }

    // The track bar is the one unnamed bar between chassis and axle; with none or several
    // there is no track bar and what adjusts it does nothing.
    v.trackBar = nullptr;
    if (v.rearAxleBody && v.chassis) {
        PModel::Bar* only = nullptr;
        int count = 0;
        for (int i = 0; i < gModel.GetBarCount(); ++i) {
            PModel::Bar* bar = gModel.GetBar(i);
            if ((bar->posBody == v.chassis && bar->negBody == v.rearAxleBody) ||
                (bar->posBody == v.rearAxleBody && bar->negBody == v.chassis)) {
                only = bar;
                ++count;
            }
        }
        if (count == 1 && only->name.empty()) {
            only->name = kVehicleTrackBarName;
            v.trackBar = only;
        }
    }
}

void HDVehicle::LoadBody(VehicleSetup& setup, VehicleParams& params)
{
    Record& v = gRecord;
    Vehicle* vehicle = v.slot ? &v.slot->GetVehicle() : nullptr;
    Vec3d pos[4];
    if (vehicle)
        for (int i = 0; i < 4; ++i) {
            const float* p = vehicle->GetGraphics().wheelPositions[i];
            pos[i] = Vec3d(p[0], p[1], p[2]);
            // The drawn wheel stands where the running car's wheel is; aligning the wheels
            // below moves only the model's.
            if (cubeInstance* tyre = vehicle->GetGraphics().wheels[i].tyre.instance)
                tyre->SetPosition(p[0], p[1], p[2]);
        }

    float fingerprint = 0.0f;
    for (int i = 0; i < 4; ++i)
        fingerprint += kFingerprintWeights[i][0] * static_cast<float>(pos[i].x) +
                       kFingerprintWeights[i][1] * static_cast<float>(pos[i].z);
    v.geometryFingerprint = fingerprint;
    v.wheelbase = static_cast<float>(std::fabs(pos[0].z - pos[2].z));
    v.frontTrack = static_cast<float>(std::fabs(pos[1].x - pos[0].x));

    if (params.alignWheels) {
        for (int axle = 0; axle < 2; ++axle) {
            Vec3d& left = pos[2 * axle];
            Vec3d& right = pos[2 * axle + 1];
            const double z = (left.z + right.z) * 0.5;
            const double half = (left.x - right.x) * 0.5;
            left.z = right.z = z;
            left.x = half;
            right.x = -half;
        }
    }
    auto spreadX = [](Vec3d& left, Vec3d& right, double track) {
        if (track == 0.0)
            return;
        const double move = (track - (left.x - right.x)) * 0.5;
        left.x += move;
        right.x -= move;
    };
    auto spreadZ = [](Vec3d& front, Vec3d& rear, double base) {
        if (base == 0.0)
            return;
        const double move = (base - (rear.z - front.z)) * 0.5;
        rear.z += move;
        front.z -= move;
    };
    spreadX(pos[0], pos[1], params.frontWheelTrack);
    spreadX(pos[2], pos[3], params.rearWheelTrack);
    spreadZ(pos[0], pos[2], params.leftWheelBase);
    spreadZ(pos[1], pos[3], params.rightWheelBase);

    const double yRef = (vehicle ? vehicle->GetGraphics().referenceHeight : 0.0f) - params.graphicalOffset[1];
    const TireBrand* brand = TireManager::FindBrand(params.tireBrandName);
    const TireCompound* compounds[2] = {
        brand ? brand->GetCompound(setup.GetSetting(kSettingFrontCompound).chosenStep) : nullptr,
        brand ? brand->GetCompound(setup.GetSetting(kSettingRearCompound).chosenStep) : nullptr};
    double radius[4];
    for (int i = 0; i < 4; ++i) {
        const TireCompound* compound = compounds[i / 2];
        radius[i] = compound ? compound->wheels[i].radius : kDefaultTireRadius;
        pos[i].y = radius[i] + yRef - HdvehicleWheelSetting(setup, i, kItemRideHeight);
    }

    // Masses: the chassis carries what the other bodies do not, the driver's head aside.
    if (v.fuelTankBody) {
        v.fuelTankBody->mass = 1.0;
        v.fuelTankBody->inverseMass = 1.0;
    }
    double base = params.mass;
    for (int i = 0; i < gModel.GetBodyCount(); ++i) {
        const PModel::Body* body = gModel.GetBody(i);
        if (!IsChassisOrRoleless(body))
            base -= body->mass;
    }
    v.baseMass = base;
    if (v.chassis) {
        v.chassis->mass = base;
        v.chassis->inverseMass = base != 0.0 ? 1.0 / base : 0.0;
    }

    // Centre of gravity on the target: the chassis's centre of mass moves so that the
    // mass-weighted centre of the car's bodies falls there.
    const double cgRight = SettingValue(setup, kSettingWeightRight);
    const double cgRear = SettingValue(setup, kSettingWeightRear);
    const double leftX = (pos[0].x + pos[2].x) * 0.5, rightX = (pos[1].x + pos[3].x) * 0.5;
    const double frontZ = (pos[0].z + pos[1].z) * 0.5, rearZ = (pos[2].z + pos[3].z) * 0.5;
    const Vec3d target(leftX + cgRight * (rightX - leftX), yRef + params.cgHeight, frontZ + cgRear * (rearZ - frontZ));
    if (v.chassis && base > 0.0) {
        double mass = base;
        Vec3d moment;
        auto add = [&](const PModel::Body* body) {
            if (body) {
                mass += body->mass;
                moment += body->position * body->mass;
            }
        };
        for (const HDWheel& wheel : v.wheels) {
            add(wheel.wheelBody);
            add(wheel.spindleBody);
        }
        add(v.rearAxleBody);
        add(v.fuelTankBody);
        const Vec3d old = v.chassis->position;
        v.chassis->position = (target * mass - moment) / base;
        ShiftChassisAttachments(*v.chassis, v.chassis->position - old);
        v.referenceOffset = v.chassis->orientation.MultiplyTransposed(Vec3d() - v.chassis->position);
        v.referenceOffset.y += params.graphicalOffset[1];
    }

    // Static corner loads from the car's weight and the target's fractions.
    const double weight = (base + 1.0) * kGravity;
    const double a = cgRight, b = cgRear;
    const double cornerLoads[4] = {weight * (1.0 - a) * (1.0 - b), weight * a * (1.0 - b), weight * b * (1.0 - a),
                                   weight * a * b};
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = v.wheels[i];
        HDWheel::Suspension& s = wheel.suspension;
        s.staticLoad = cornerLoads[i];
        s.position = pos[i];
        const TireCompound* compound = compounds[i / 2];
        const double rate = compound ? compound->wheels[i].GetSpringRate(SetPressureOf(setup, i))
                                     : kDefaultTireRate;
        double unsprung = 0.0;
        if (wheel.wheelBody)
            unsprung += wheel.wheelBody->mass;
        if (wheel.spindleBody)
            unsprung += wheel.spindleBody->mass;
        else if (i >= 2 && v.rearAxleBody)
            unsprung += v.rearAxleBody->mass * 0.5;
        s.loadedRadius = rate != 0.0 ? radius[i] - (kGravity * unsprung + cornerLoads[i]) / rate : radius[i];
        const double toe = SettingValue(setup, i < 2 ? kSettingFrontToeIn : kSettingRearToeIn) * 0.5;
        s.toe = IsLeft(i) ? toe : -toe;
        const double camber = HdvehicleWheelSetting(setup, i, kItemCamber);
        s.camber = IsLeft(i) ? -camber : camber;
        wheel.rollingRadius = radius[i];
        wheel.verticalRate = rate;
        // Where the spindle sits on the chassis: the pose the re-seating returns it to.
        if (v.chassis && wheel.spindleBody) {
            s.mountPoint = InverseTransformPoint(v.chassis->orientation, v.chassis->position,
                                                 wheel.spindleBody->position);
            Matrix33d relative;
            Matrix33d::Multiply(v.chassis->orientation.Transposed(), wheel.spindleBody->orientation, relative);
            s.mountRotation = RotationVectorOf(relative);
        }
    }

    if (v.rearAxleBody)
        AlignRearAxle(setup, pos);

    // Chassis inertia: what the other bodies do not carry about the chassis's axes.
    if (v.chassis) {
        Vec3d inertia(params.inertia[0], params.inertia[1], params.inertia[2]);
        for (int i = 0; i < gModel.GetBodyCount(); ++i) {
            const PModel::Body* body = gModel.GetBody(i);
            if (body == v.chassis || body == v.fuelTankBody || body == v.headBody)
                continue;
            const Vec3d d = v.chassis->orientation.MultiplyTransposed(body->position - v.chassis->position);
            inertia.x -= body->inertia.x + body->mass * (d.y * d.y + d.z * d.z);
            inertia.y -= body->inertia.y + body->mass * (d.x * d.x + d.z * d.z);
            inertia.z -= body->inertia.z + body->mass * (d.x * d.x + d.y * d.y);
        }
        const bool positive = inertia.x > 0.0 && inertia.y > 0.0 && inertia.z > 0.0;
        if (!positive && LoadTracesWanted())
            TRACE(1, "Vehicle has zero or negative inertia in at least one direction");
        v.chassis->SetInertia(inertia);
        v.chassis->UpdateWorldInverseInertia();
        v.chassis->UpdateAngularMomentum();
        v.runnable = positive && base > 0.0 ? 1 : 0;
    } else {
        v.runnable = 0;
    }

    v.dampingFactors[0] = v.halfRate ? 0.605 : 1.0;
    v.dampingFactors[1] = v.halfRate ? 0.73 : 1.0;
    for (int i = 0; i < 4; ++i)
        v.wheels[i].suspension.dampingFactor = v.dampingFactors[i / 2];
    SetupSuspension(setup, params);
    gModel.UpdateAttachments();

    // The third elements' extra damping of "Half Rate", from the corners' spring rates
    // and the weight's share on the axle; a corner without a spring gives none.
    for (int axle = 0; axle < 2; ++axle) {
        const double kLeft = HdvehicleWheelSetting(setup, 2 * axle, kItemSpring);
        const double kRight = HdvehicleWheelSetting(setup, 2 * axle + 1, kItemSpring);
        const double share = axle == 0 ? 1.0 - cgRear : cgRear;
        v.thirdSpringDamping[axle] =
            v.halfRate && kLeft > 0.0 && kRight > 0.0
                ? 0.5 * (-0.88 * (kLeft + kRight)) * std::sqrt(0.5 / kLeft + 0.5 / kRight) * share * (1.0 - v.dampingFactors[0])
                : 0.0;
    }

    if (v.chassis && base > 0.0) {
        v.chassis->mass = v.lastHandicapWeight + base;
        v.chassis->inverseMass = 1.0 / v.chassis->mass;
    }
    v.totalMass = 0.0;
    for (int i = 0; i < gModel.GetBodyCount(); ++i)
        v.totalMass += gModel.GetBody(i)->mass;
}

void HDVehicle::LoadTiresAndAxles(VehicleSetup& setup, VehicleParams& params)
{
    Record& v = gRecord;
    v.driveType = params.wheelDrive;
    const double ambient = Weather::ambientTemperature + HDWheel::kCelsiusToKelvin;
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = v.wheels[i];
        const WheelParams& w = params.wheels[i];
        wheel.corner = i;
        wheel.spinAngle = wheel.savedSpinAngle = 0.0;
        wheel.spinRate = wheel.savedSpinRate = 0.0;
        wheel.gripScale[0] = wheel.gripScale[1] = 1.0;
        wheel.previousGround[0] = wheel.previousGround[1] = kLowestDouble;

        wheel.baseSpinInertia = w.spinInertia;
        wheel.nominalBrakeTorque = wheel.maxBrakeTorque = wheel.freshMaxTorque = w.brakeTorque;
        wheel.optimumDiscTemperature = w.brakeOptimumTemp;
        wheel.fadeRange = w.brakeFadeRange;
        wheel.fadeFrequency = w.brakeFadeRange > 0.0 ? std::numbers::pi / w.brakeFadeRange : 0.0;
        wheel.heatFraction = w.brakeHeating;
        wheel.coolingBase = w.brakeCooling[0] + w.brakeDuctCooling * SettingValue(setup, kSettingBrakeDucts);
        wheel.coolingPerSpeed = w.brakeCooling[1];
        wheel.inertiaPerThickness = w.brakeDiscInertia;
        wheel.wearRate = w.brakeWearRate;
        wheel.brakeHeatThreshold = w.frictionTorque;
        wheel.discTemperature = ambient;
        wheel.freshThickness = wheel.discThickness = HdvehicleWheelSetting(setup, i, kItemBrakeDisc);
        wheel.minThickness = w.brakeFailure[0];
        const double inertia = wheel.inertiaPerThickness * wheel.discThickness + wheel.baseSpinInertia;
        wheel.inverseSpinInertia = inertia > 0.0 ? 1.0 / inertia : 0.0;
        wheel.setPressure = SetPressureOf(setup, i);
    }

    v.brand = TireManager::FindBrand(params.tireBrandName);
    if (!v.brand && LoadTracesWanted())
        TRACE(1, "*.hdc file references unknown tire compound \"%s\"", params.tireBrandName);
    v.frontCompound = setup.GetSetting(kSettingFrontCompound).chosenStep;
    v.rearCompound = setup.GetSetting(kSettingRearCompound).chosenStep;
    for (int i = 0; i < 4; ++i)
        BindTyre(i);

    // Undertray: the four corners, then the numbered points.
    for (int k = 0; k < kUndertrayPoints; ++k) {
        const double* p = params.undertray[k];
        v.undertrayPoints[k] = v.undertrayRestPoints[k] = Vec3d(p[0], p[1], p[2]);
        v.undertrayTriangles[k] = nullptr;
        v.undertrayHeights[k] = 0.0;
    }
    v.undertraySpring = -std::fabs(params.undertrayParams[0]);
    v.undertrayDamper = -std::fabs(params.undertrayParams[1]);
    v.undertrayFriction = std::fabs(params.undertrayParams[2]);
    v.undertrayTouching = 0;

    const double* aero[3] = {params.frontWing.center, params.rearWing.center, params.body.center};
    for (int k = 0; k < 3; ++k)
        v.aeroPoints[k] = Vec3d(aero[k][0], aero[k][1], aero[k][2]) + v.referenceOffset;
    v.noseOffset = v.aeroPoints[2];
    v.noseTriangle = nullptr;
    SetupAero(setup, params);
    v.holdActive = 0;
    SetupDrivetrain(setup, params);
    v.controlsEnabled = Options::IsMenuActive() ? 0 : 1;
    v.holdState = 1;
    SetupControls(setup, params);
}

// ---- Placement ----

void HDVehicle::PlaceAt(const double position[3], const double angles[3])
{
    Record& v = gRecord;
    if (!v.runnable)
        return;
    const Vec3d a(angles[0], angles[1], angles[2]);
    const Matrix33d orientation = Matrix33d::FromEuler(a);
    const Vec3d origin = Vec3d(position[0], position[1], position[2]) - orientation.Transform(v.referenceOffset);
    gModel.Place(v.chassis, origin, a);
    v.holdActive = 0;
    for (HDWheel& wheel : v.wheels) {
        wheel.anchor.Free();
        wheel.savedAnchor.Free();
        wheel.groundTriangle = nullptr;
    }
    UpdateWheelBodies();
}

void HDVehicle::MoveBy(const double offset[3])
{
    Record& v = gRecord;
    if (!v.runnable)
        return;
    const Vec3d angles = EulerFromMatrix(v.chassis->orientation);
    gModel.Place(v.chassis, v.chassis->position + Vec3d(offset[0], offset[1], offset[2]), angles);
    UpdateWheelBodies();
}

void HDVehicle::WorldToCarFrame(const double world[3], double car[3])
{
    const Slot* slot = Get().slot;
    if (!slot) {
        std::copy(world, world + 3, car);
        return;
    }
    // The orientation turns the car's frame into the world's; its transpose undoes that.
    const Matrix33& o = slot->GetVehicle().GetOrientation();
    for (int i = 0; i < 3; ++i)
        car[i] = o.m[0][i] * world[0] + o.m[1][i] * world[1] + o.m[2][i] * world[2];
}

void HDVehicle::StopMotion()
{
    Record& v = gRecord;
    for (int i = 0; i < gModel.GetBodyCount(); ++i) {
        PModel::Body* body = gModel.GetBody(i);
        body->velocity = Vec3d();
        body->angularVelocity = Vec3d();
        body->angularMomentum = Vec3d();
    }
    for (HDWheel& wheel : v.wheels)
        wheel.spinRate = 0.0;
    v.externalForce = Vec3d();
    v.externalTorque = Vec3d();
}

float HDVehicle::GetSpeed()
{
    const Record& v = gRecord;
    return v.runnable ? static_cast<float>(v.chassis->velocity.Length()) : 0.0f;
}

void HDVehicle::GetWheelPose(int wheelIndex, Vec3d& offset, Matrix33d& wheelRotation, Matrix33d& spindleRotation)
{
    const Record& v = gRecord;
    offset = Vec3d();
    wheelRotation.SetIdentity();
    spindleRotation.SetIdentity();
    const HDWheel& wheel = v.wheels[wheelIndex & 3];
    if (!v.runnable || !wheel.wheelBody)
        return;
    const Matrix33d toChassis = v.chassis->orientation.Transposed();
    offset = InverseTransformPoint(v.chassis->orientation, v.chassis->position, wheel.wheelBody->position) -
             v.referenceOffset;
    Matrix33d::Multiply(toChassis, wheel.wheelBody->orientation, wheelRotation);
    const PModel::Body* spindle = wheel.spindleBody ? wheel.spindleBody : v.chassis;
    Matrix33d::Multiply(toChassis, spindle->orientation, spindleRotation);
}

PModel::Body* HDVehicle::CarrierOf(int corner)
{
    const Record& v = gRecord;
    if (corner >= 2 && v.rearAxleBody)
        return v.rearAxleBody;
    return v.wheels[corner].spindleBody;
}

void HDVehicle::UpdateWheelBodies()
{
    Record& v = gRecord;
    for (int i = 0; i < 4; ++i) {
        HDWheel& wheel = v.wheels[i];
        if (!wheel.wheelBody)
            continue;
        if (wheel.detached) {
            for (PModel::Body* body : {wheel.wheelBody, wheel.spindleBody}) {
                if (!body)
                    continue;
                body->position = Vec3d();
                body->velocity = Vec3d();
                SetOrientationAndSpin(*body, Matrix33d::FromEuler(0.0, 0.0, 0.0), Vec3d());
            }
            continue;
        }
        const PModel::Body* carrier = CarrierOf(i);
        if (!carrier)
            continue;
        Matrix33d orientation = carrier->orientation;
        if (wheel.alignmentOffsetOn)
            orientation.RotateLocal(Vec3d(0.0, wheel.alignmentOffsets[0], wheel.alignmentOffsets[1]), nullptr);
        orientation.RotateLocalX(wheel.spinAngle, nullptr);
        const Vec3d axle(orientation[0][0], orientation[1][0], orientation[2][0]);
        SetOrientationAndSpin(*wheel.wheelBody, orientation, axle * wheel.spinRate + carrier->angularVelocity);
    }
}

void HDVehicle::SetHold(int32_t hold)
{
    Record& v = gRecord;
    v.hold = hold;
    if (v.chassis)
        v.holdPosition = v.chassis->position;
}
int32_t HDVehicle::GetHold() { return gRecord.hold; }

void HDVehicle::SetHoldPoints(const float heights[4])
{
    Record& v = gRecord;
    if (heights[0] == 0.0f && heights[1] == 0.0f && heights[2] == 0.0f && heights[3] == 0.0f) {
        v.holdActive = 0;
        return;
    }
    if (!v.runnable)
        return;
    v.holdActive = 1;
    // Four 160000 N/m springs sag under the car's weight by this much.
    const double sag = v.totalMass * kGravity / 640000.0;
    for (int k = 0; k < kHoldPoints; ++k) {
        Vec3d w = TransformPoint(v.chassis->orientation, v.chassis->position, v.undertrayPoints[k]);
        w.y = w.y - v.undertrayHeights[k] + heights[k] + sag;
        v.holdAnchors[k] = w;
    }
}

// ---- Calls of the run-time vehicle ----

float HDVehicle::GetClock() { return static_cast<float>(gRecord.time); }

void HDVehicle::SetFuel(float litres) { gRecord.fuel = litres; }
float HDVehicle::GetFuel() { return static_cast<float>(gRecord.fuel); }
HDWheel& HDVehicle::GetWheel(int index) { return gRecord.wheels[index & 3]; }
float HDVehicle::GetStarterTimer() { return gRecord.starterTimer; }

void HDVehicle::ClearExternalForces()
{
    gRecord.externalForce = Vec3d();
    gRecord.externalTorque = Vec3d();
}

void HDVehicle::AddImpact(const Vec3d& point, const Vec3d& impulse)
{
    const Vec3d origin = gRecord.chassis ? gRecord.chassis->position : Vec3d();
    const Vec3d arm = point - origin;
    const Vec3d torque = arm.Cross(impulse);
    gRecord.externalForce += impulse;
    gRecord.externalTorque += torque;
    // Here, not in the force pass that adds the sums, so that the jolt comes once per
    // impact and not once per sub-step.
    const double force[3] = {impulse.x, impulse.y, impulse.z};
    const double moment[3] = {torque.x, torque.y, torque.z};
    HWInput::AddJolt(force, moment);
    ReportImpactToSeat(impulse);
}

void HDVehicle::ReportImpactToSeat(const Vec3d& force)
{
    if (!MotionSeat::IsRunning())
        return;
    // Into the car's frame: the transpose of the body's orientation.
    const float (&m)[3][3] = gRecord.motion.orientation;
    const double world[3] = {force.x, force.y, force.z};
    float local[3];
    for (int i = 0; i < 3; ++i)
        local[i] = static_cast<float>(m[0][i] * world[0] + m[1][i] * world[1] + m[2][i] * world[2]);
    uint8_t frame[MotionSeat::kImpactSize];
    if (!MotionSeat::BuildImpact(local, frame))
        return;
    const float length = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
    gRecord.motion.peakImpact = std::max(gRecord.motion.peakImpact, length);
    MotionSeat::PostImpact(frame, MotionSeat::kImpactSize);
}

const HDVehicleMotion& HDVehicle::GetMotion() { return gRecord.motion; }
HDVehicleMotion& HDVehicle::GetMotionForUpdate() { return gRecord.motion; }

float HDVehicle::GetHandicapWeight() { return static_cast<float>(gRecord.lastHandicapWeight); }

void HDVehicle::SetTireCompound(int wheel, int compound) { SetCompound(wheel & 3, compound); }

// ---- The force accumulators' save area ----

void HDVehicle::SaveForces()
{
    for (int i = 0; i < gSavedForceCount; ++i) {
        const PModel::Body* body = gModel.GetBody(i);
        gSavedForces[2 * i] = body->force;
        gSavedForces[2 * i + 1] = body->torque;
    }
}

void HDVehicle::RestoreForces()
{
    for (int i = 0; i < gSavedForceCount; ++i) {
        PModel::Body* body = gModel.GetBody(i);
        body->force = gSavedForces[2 * i];
        body->torque = gSavedForces[2 * i + 1];
    }
}

// ---- The guard of the step ----

bool HDVehicle::StateIsSound()
{
    const Record& v = gRecord;
    // A sum is finite only when every term is, and a sum that overflows tells of terms
    // no car reaches: one test for many values.
    double sum = v.engineSpeed + v.clutchSpeed;
    for (const HDWheel& wheel : v.wheels)
        sum += wheel.spinAngle + wheel.spinRate;
    for (int i = 0; i < gSavedForceCount; ++i) {
        const PModel::Body& body = *gModel.GetBody(i);
        const Vec3d& p = body.position;
        if (!(std::fabs(p.x) < kFarthestPosition && std::fabs(p.y) < kFarthestPosition &&
              std::fabs(p.z) < kFarthestPosition) ||
            !(body.velocity.LengthSquared() < kFastestSpeed * kFastestSpeed))
            return false;
        const Matrix33d& o = body.orientation;
        sum += body.angularVelocity.x + body.angularVelocity.y + body.angularVelocity.z + body.angularMomentum.x +
               body.angularMomentum.y + body.angularMomentum.z + o[0][0] + o[0][1] + o[0][2] + o[1][0] + o[1][1] +
               o[1][2] + o[2][0] + o[2][1] + o[2][2];
    }
    return std::isfinite(sum);
}

void HDVehicle::KeepSoundState()
{
    const Record& v = gRecord;
    for (int i = 0; i < gSavedForceCount; ++i) {
        const PModel::Body& body = *gModel.GetBody(i);
        gSoundBodies[i] = BodyMotion{body.position, body.orientation, body.velocity, body.angularVelocity,
                                     body.angularMomentum, body.worldInverseInertia, body.force, body.torque};
    }
    gSound.engineSpeed = v.engineSpeed;
    gSound.clutchSpeed = v.clutchSpeed;
    gSound.lastGearTorque = v.lastGearTorque;
    gSound.engineTorque = v.engineTorque;
    for (int i = 0; i < 4; ++i) {
        const HDWheel& w = v.wheels[i];
        gSound.wheels[i] = WheelMotion{w.spinAngle, w.spinRate, w.anchor, w.load, w.lateralForce, w.slidingSpeed,
                                       w.frictionLimit, w.adhesion};
    }
    gSound.kept = true;
}

void HDVehicle::ReturnToSoundState()
{
    Record& v = gRecord;
    if (!v.unsoundStateTraced) {
        v.unsoundStateTraced = 1;
        TRACE(1, "Vehicle \"%s\" (physics \"%s\", engine \"%s\") left the range of the physics; it is put back "
                 "to its last sound state",
              gCarFiles.entry.c_str(), gCarFiles.physics.c_str(), gCarFiles.engine.c_str());
    }
    if (!gSound.kept) {
        // Nothing sound since the load: the car stands where it is, still.
        v.runnable = 0;
        StopMotion();
        return;
    }
    for (int i = 0; i < gSavedForceCount; ++i) {
        PModel::Body& body = *gModel.GetBody(i);
        const BodyMotion& m = gSoundBodies[i];
        body.position = m.position;
        body.orientation = m.orientation;
        body.velocity = m.velocity;
        body.angularVelocity = m.angularVelocity;
        body.angularMomentum = m.angularMomentum;
        body.worldInverseInertia = m.worldInverseInertia;
        body.force = m.force;
        body.torque = m.torque;
    }
    v.engineSpeed = v.savedEngineSpeed = gSound.engineSpeed;
    v.clutchSpeed = v.savedClutchSpeed = gSound.clutchSpeed;
    v.lastGearTorque = gSound.lastGearTorque;
    v.engineTorque = gSound.engineTorque;
    for (int i = 0; i < 4; ++i) {
        HDWheel& w = v.wheels[i];
        const WheelMotion& m = gSound.wheels[i];
        w.spinAngle = w.savedSpinAngle = m.spinAngle;
        w.spinRate = w.savedSpinRate = m.spinRate;
        w.anchor = w.savedAnchor = m.anchor;
        w.load = m.load;
        w.lateralForce = m.lateralForce;
        w.slidingSpeed = m.slidingSpeed;
        w.frictionLimit = m.frictionLimit;
        w.adhesion = m.adhesion;
    }
}

} // namespace tarn
