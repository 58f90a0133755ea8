// The suspension of the detailed car: the spring, dampers and stops of each corner, the
// anti-roll bars and third springs, and the rig adjustments of the car setup (caster,
// steering rack, track bar, wedge). The forces act between the chassis and each
// corner's carrier (its spindle, or the solid rear axle) along the spring's line.
#include <cmath>
#include <limits>
#include <strings.h>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Turns the setup's spring, damper and geometry figures into a spring model per corner, then turns
// the motion of the bodies into forces. SetupSuspension comes first: it places the pushrod points,
// preloads each spring to its static load, then sets the front links, the steering, the track bar
// and the wedge. ApplySuspensionForces measures each corner against those figures, couples the two
// corners of an axle, and applies the sums in equal and opposite pairs. ApplySetting changes
// single adjustments afterwards without another setup pass. What passes between these steps lives
// in the record from Get() and the model from GetModel().
constexpr const char* kSuspensionTrackBarName = "track_bar";
// Indexed by side, 0 for left and 1 for right, like the two front wheels in the record.
constexpr const char* kSuspensionSteeringBarNames[2] = {"fl_steering", "fr_steering"};
constexpr const char* kForeLowerNames[2] = {"fl_fore_lower", "fr_fore_lower"};
constexpr const char* kForeUpperNames[2] = {"fl_fore_upper", "fr_fore_upper"};
// Setup rows as ApplySetting numbers them (setting number - kSettingFirstRow).
constexpr int kRowWedge = kSettingWedge - kSettingFirstRow;
constexpr int kRowRightTrackBar = kSettingRightTrackBar - kSettingFirstRow;
constexpr int kRowLeftFlare = kSettingLeftFenderFlare - kSettingFirstRow;
constexpr int kRowRightFlare = kSettingRightFenderFlare - kSettingFirstRow;
constexpr int kRowFrontWing = kSettingFrontWing - kSettingFirstRow;
constexpr int kRowRadiator = kSettingRadiator - kSettingFirstRow;
// The third-spring settings follow the packer in this order.
constexpr int kThirdSettings[2] = {kSettingFrontThirdPacker, kSettingRearThirdPacker};
enum ThirdItem { kThirdPacker, kThirdSpring, kThirdSlowBump, kThirdFastBump, kThirdSlowRebound, kThirdFastRebound };
// A front corner is an independent 5-link: four wishbone bars besides the steering bar.
constexpr int kFrontLinkBars = 4;
// Room for both ends of eight bars, twice what a 5-link corner needs.
constexpr int kMaxLinkEnds = 16;

// The rig's trace lines are written only outside a running session.
bool RigTracesWanted() { return gGame.GetState() != kStateRunning; }

double Value(const VehicleSetup& setup, int n) { return setup.GetSetting(n).GetValue(); }

// Copies a corner's travel and stop figures into the third spring's type, so that
// SpringDamper::Set can serve corners and third springs alike.
ThirdSpringParams TravelOf(const WheelParams& w)
{
    ThirdSpringParams t;
    t.bumpTravel = w.bumpTravel;
    t.reboundTravel = w.reboundTravel;
    t.bumpStopSpring = w.bumpStopSpring;
    t.bumpStopRisingSpring = w.bumpStopRisingSpring;
    t.bumpStopDamper = w.bumpStopDamper;
    t.bumpStopRisingDamper = w.bumpStopRisingDamper;
    t.bumpStage2 = w.bumpStage2;
    t.reboundStage2 = w.reboundStage2;
    return t;
}

Vec3d WorldPoint(const PModel::Body& body, const Vec3d& local) { return body.position + body.orientation.Transform(local); }
Vec3d LocalPoint(const PModel::Body& body, const Vec3d& world)
{
    // The transpose of a rotation is its inverse, so this undoes WorldPoint exactly as long as the
    // orientation stays a pure rotation.
    return body.orientation.MultiplyTransposed(world - body.position);
}

// The end of a bar on the given body; null when the bar does not reach it.
PModel::BarAttachment* EndOn(PModel::Bar& bar, const PModel::Body* body)
{
    if (bar.posBody == body)
        return bar.posAttachment;
    if (bar.negBody == body)
        return bar.negAttachment;
    return nullptr;
}

} // namespace

// ---- SpringDamper ----

int SpringDamper::Set(double a, double b, double c, const ThirdSpringParams& w, double k, double e,
                      double fastBumpRate, double slowBumpRate, double fastReboundRate, double slowReboundRate,
                      double m, double n)
{
    // For a corner, a is the squared cosine between the spring's line and the car's vertical; a
    // third spring passes 1. The factor b scales the spring and stop stiffnesses, c the damper and
    // stop damping.
    springRate = b * k;
    fastBump = c * fastBumpRate;
    slowBump = c * slowBumpRate;
    bumpKnee = w.bumpStage2 * a;
    // The offset starts the fast slope where the slow one ends. With slowBump 4000, fastBump 2000
    // and a knee of 0.1 it is 200: both slopes give 400 at 0.1, and a speed of 0.3 gives 600 + 200
    // = 800. Without it the force would jump at the knee.
    fastBumpOffset = bumpKnee * (slowBump - fastBump);
    fastRebound = c * fastReboundRate;
    slowRebound = c * slowReboundRate;
    reboundKnee = a * w.reboundStage2;
    // The same joining for rebound, where speeds are negative: slow 5000, fast 3000 and a knee of
    // -0.1 give -200, so both slopes meet at -500.
    fastReboundOffset = reboundKnee * (slowRebound - fastRebound);
    bumpStopSpring = b * w.bumpStopSpring;
    bumpStopRisingSpring = b * w.bumpStopRisingSpring;
    bumpStopDamper = c * w.bumpStopDamper;
    bumpStopRisingDamper = c * w.bumpStopRisingDamper;
    // A zero motion ratio would put the stops at infinity: they then never engage.
    const double d = std::sqrt(a);
    // Compression counts from the free length, so the static compression m is added to the travel,
    // and a packer e brings the stop in earlier. Static 0.04, travel 0.08, packer 0.02 and a
    // cosine of 0.8 give 0.10 / 0.8 = 0.125.
    bumpStopEngage = d > 0.0 ? (m + n + w.bumpTravel - e) / d : std::numeric_limits<double>::max();
    // With the lowest value here, Force takes its bump branch for any ordinary x, and the huge
    // engage point there leaves p negative, so neither stop acts.
    reboundStopEngage = d > 0.0 ? (m + n + w.reboundTravel) / d : std::numeric_limits<double>::lowest();
    // SetupSuspension sums this result over the third springs to learn whether either has anything
    // to do; the corners ignore it.
    const bool anyRate = springRate != 0.0 || fastBump != 0.0 || slowBump != 0.0 || fastRebound != 0.0 ||
                         slowRebound != 0.0 || bumpStopSpring != 0.0 || bumpStopRisingSpring != 0.0 ||
                         bumpStopDamper != 0.0 || bumpStopRisingDamper != 0.0;
    return anyRate ? 1 : 0;
}

// Here x is the compression from the free length and v the speed at which it grows, so a positive
// force pushes chassis and carrier apart. Spring and damper act over the whole range, and a stop
// adds its part only past its engage point.
double SpringDamper::Force(double x, double v) const
{
    double damper;
    if (v > 0.0)
        damper = v <= bumpKnee ? v * slowBump : v * fastBump + fastBumpOffset;
    else
        damper = v >= reboundKnee ? v * slowRebound : v * fastRebound + fastReboundOffset;
    double force = springRate * x + damper;
    if (x > reboundStopEngage) {
        const double p = x - bumpStopEngage;
        if (p > 0.0) {
            const double stop = p * (bumpStopSpring + p * bumpStopRisingSpring) + v * (bumpStopDamper + p * bumpStopRisingDamper);
            // While the spring opens quickly, the stop's damping can outweigh its stiffness. The
            // sum is then dropped, because a bump stop can push the bodies apart but not hold them
            // together.
            if (stop > 0.0)
                force += stop;
        }
    } else {
        const double q = reboundStopEngage - x;
        if (q > 0.0) {
            // The mirror of the bump stop: q is the extension past the engage point, and only a
            // negative sum, one that pulls the bodies together, is added.
            const double stop = v * (q * bumpStopRisingDamper + bumpStopDamper) - q * (q * bumpStopRisingSpring + bumpStopSpring);
            if (stop < 0.0)
                force += stop;
        }
    }
    return force;
}

// ---- The force pass ----

void HDVehicle::ApplySuspensionForces()
{
    // Works in separate passes because the anti-roll bar and the third spring need both corners of
    // an axle measured first. Forces gather in s.force and reach the bodies only in the last loop,
    // once for each corner.
    Record& v = Get();
    PModel::Body* chassis = v.chassis;
    if (!chassis)
        return;
    PModel::Body* carriers[4];
    for (int i = 0; i < 4; ++i) {
        HDWheel::Suspension& s = v.wheels[i].suspension;
        // With a solid rear axle, corners 2 and 3 share one carrier, which then takes two spring
        // forces at two different points.
        carriers[i] = CarrierOf(i);
        s.force = 0.0;
        if (v.wheels[i].suspensionBroken || !carriers[i])
            continue;
        const PModel::Body& carrier = *carriers[i];
        // Both offsets are turned into world axes but still count from their body's own position.
        // The last loop applies the force at these same points.
        s.carrierOffset = carrier.orientation.Transform(s.carrierPoint);
        s.chassisOffset = chassis->orientation.Transform(s.chassisPoint);
        const Vec3d line = (carrier.position + s.carrierOffset) - (chassis->position + s.chassisOffset);
        s.length = line.Length();
        // A spring of no length has no line to push along.
        if (!(s.length > 0.0)) {
            s.direction = Vec3d();
            continue;
        }
        s.direction = line / s.length;
        s.compression = s.restLength - s.length;
        const Vec3d relative = PointVelocity(carrier, s.carrierOffset) - PointVelocity(*chassis, s.chassisOffset);
        // The line runs from chassis to carrier, so a carrier moving away along it gives a
        // negative compression speed, that is, rebound.
        s.compressionSpeed = -relative.Dot(s.direction);
        s.force = s.spring.Force(s.compression, s.compressionSpeed);
    }
    if (v.halfRate) {
        const double speedSquared = chassis->velocity.LengthSquared();
        for (int i = 0; i < 4; ++i)
            if (!v.wheels[i].suspensionBroken && carriers[i])
                v.wheels[i].suspension.force += speedSquared * v.speedLoadFactors[i / 2];
    }
    for (int axle = 0; axle < 2; ++axle) {
        HDWheel& left = v.wheels[2 * axle];
        HDWheel& right = v.wheels[2 * axle + 1];
        if (left.suspensionBroken || right.suspensionBroken)
            continue;
        HDWheel::Suspension& l = left.suspension;
        HDWheel::Suspension& r = right.suspension;
        // Compression less rest length is minus the present length, so the bar answers to the
        // difference in actual lengths, and a rest length changed by SetWedge does not twist it.
        // Lengths of 0.48 left and 0.50 right at a rate of 50000 give 1000: the shorter left
        // spring gains it, the right one loses it, and the axle's total stays the same.
        const double h = ((l.compression - l.restLength) - (r.compression - r.restLength)) * v.antiRollRates[axle];
        l.force += h;
        r.force -= h;
        if (v.hasThirdSprings) {
            // The third spring sees the mean of both corners, so pure roll leaves it unmoved, and
            // each corner takes half of its force.
            const double m = v.thirdSprings[axle].Force((l.compression + r.compression) * 0.5,
                                                        (l.compressionSpeed + r.compressionSpeed) * 0.5);
            l.force += m * 0.5;
            r.force += m * 0.5;
        }
    }
    for (int i = 0; i < 4; ++i) {
        const HDWheel::Suspension& s = v.wheels[i].suspension;
        // The skips of the first loop are repeated because the passes between may have added force
        // to a corner that has no carrier or no line to act along.
        if (v.wheels[i].suspensionBroken || !carriers[i] || !(s.length > 0.0))
            continue;
        const Vec3d f = s.direction * s.force;
        carriers[i]->AddForceAtOffset(s.carrierOffset, f);
        chassis->SubtractForceAtOffset(s.chassisOffset, f);
    }
}

// ---- The rig ----

void HDVehicle::GetBarPointWorld(const char* barName, const PModel::Body* body, Vec3d& point)
{
    // Cleared first, so that a caller gets the zero point when the bar is missing or does not
    // reach the body. The body itself must not be null.
    point = Vec3d();
    PModel::Bar* bar = GetModel().FindBar(barName);
    PModel::BarAttachment* end = bar ? EndOn(*bar, body) : nullptr;
    if (!end) {
        if (RigTracesWanted())
            TRACE(1, "Could not find suspension bar %s", barName);
        return;
    }
    point = WorldPoint(*body, end->localPoint);
}

void HDVehicle::SetupFrontLinks(VehicleSetup& setup, VehicleParams&)
{
    Record& v = Get();
    PModel& model = GetModel();
    struct End {
        PModel::Body* body;
        PModel::BarAttachment* attachment;
        Vec3d world;
    };
    for (int side = 0; side < 2; ++side) {
        // Sets the caster by sliding the upper and lower ball joints fore and aft. It works on
        // world y and z, so the car must stand level and in line with the world's z axis at this
        // point.
        const PModel::Body* spindle = v.wheels[side].spindleBody;
        if (!spindle || !v.chassis)
            continue;
        End ends[kMaxLinkEnds];
        int count = 0, bars = 0;
        for (int b = 0; b < model.GetBarCount(); ++b) {
            PModel::Bar* bar = model.GetBar(b);
            const bool link = (bar->posBody == spindle && bar->negBody == v.chassis) ||
                              (bar->negBody == spindle && bar->posBody == v.chassis);
            if (!link || strcasecmp(bar->name.c_str(), kSuspensionSteeringBarNames[side]) == 0)
                continue;
            ++bars;
            // Further bars are still counted for the trace, but their ends are left out.
            if (count + 2 > kMaxLinkEnds)
                continue;
            ends[count++] = {bar->posBody, bar->posAttachment, WorldPoint(*bar->posBody, bar->posAttachment->localPoint)};
            ends[count++] = {bar->negBody, bar->negAttachment, WorldPoint(*bar->negBody, bar->negAttachment->localPoint)};
        }
        if (bars != kFrontLinkBars && RigTracesWanted())
            TRACE(1, "Sorry, only support independent 5-link front suspensions right now");

        // Twice: the two closest ends form a virtual ball joint.
        int pairs[2][2];
        // Two bars of a wishbone meet near one point on the spindle, so their ends there lie
        // closer together than the others. The used flags keep the second search off the first
        // pair.
        int found = 0;
        bool used[kMaxLinkEnds] = {};
        for (; found < 2; ++found) {
            int bestA = -1, bestB = -1;
            double best = HUGE_VAL;
            for (int a = 0; a < count; ++a)
                for (int b = a + 1; b < count; ++b) {
                    if (used[a] || used[b])
                        continue;
                    const double d = (ends[a].world - ends[b].world).LengthSquared();
                    if (d < best) {
                        best = d;
                        bestA = a;
                        bestB = b;
                    }
                }
            if (bestA < 0)
                break;
            used[bestA] = used[bestB] = true;
            pairs[found][0] = bestA;
            pairs[found][1] = bestB;
        }
        // Fewer than two bars give fewer than two pairs; the links then stay as the model file has
        // them.
        if (found < 2)
            continue;
        auto mid = [&](int p) { return (ends[pairs[p][0]].world + ends[pairs[p][1]].world) * 0.5; };
        const int upper = mid(0).y > mid(1).y ? 0 : 1;
        const Vec3d up = mid(upper), low = mid(1 - upper);
        const double caster = Value(setup, side == 0 ? kSettingLeftCaster : kSettingRightCaster);
        // Each joint takes half of the correction and keeps its height. With the joints 0.3 apart
        // in height, a caster whose tangent is 0.1 asks for 0.03 in z; if 0.01 is there already, t
        // is 0.01, and the upper joint moves by +0.01 and the lower by -0.01. Positive caster
        // leans the top to the rear, where z is larger.
        const double t = (std::tan(caster) * (up.y - low.y) - (up.z - low.z)) * 0.5;
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 2; ++k) {
                End& e = ends[pairs[p][k]];
                e.world.z += p == upper ? t : -t;
                // Only the local point is written here; LoadBody calls UpdateAttachments on the
                // model once SetupSuspension has returned.
                e.attachment->localPoint = LocalPoint(*e.body, e.world);
            }
    }
}

void HDVehicle::SetupSteering(VehicleSetup& setup, VehicleParams&)
{
    Record& v = Get();
    const ModificationRange& lock = setup.GetSetting(kSettingSteeringLock);
    v.steerLock = lock.GetValue();
    // The largest lock is the last step of the setting's range: base 0.2 with 11 steps of 0.01
    // gives 0.3. A chosen lock of 0.24 then makes steerLockRatio 0.8. The angles are in radians,
    // as the sine below takes them.
    v.maxSteerLock = lock.base + (lock.stepCount > 0 ? lock.stepCount - 1 : 0) * lock.step;
    v.inverseMaxSteerLock = v.maxSteerLock != 0.0 ? 1.0 / v.maxSteerLock : 0.0;
    v.steerLockRatio = v.steerLock * v.inverseMaxSteerLock;
    v.halfNegativeMaxLock = -0.5 * v.maxSteerLock;
    const double s = std::fabs(std::sin(v.maxSteerLock));
    // The lock figures above are set even without a chassis; only the rack needs one.
    if (!v.chassis)
        return;
    const Vec3d lateral = v.chassis->orientation.Transform(Vec3d(1.0, 0.0, 0.0));
    for (int side = 0; side < 2; ++side) {
        v.rackRestX[side] = 0.0;
        v.rackTravel[side] = 0.0;
        const PModel::Body* spindle = v.wheels[side].spindleBody;
        if (!spindle)
            continue;
        Vec3d rack, lower, upper;
        GetBarPointWorld(kSuspensionSteeringBarNames[side], spindle, rack);
        // The rest positions of the steering bar's two ends are both kept as x in the chassis's
        // frame, this one for the spindle end and the next for the chassis end.
        v.rackRestX[side] = LocalPoint(*v.chassis, rack).x;
        if (PModel::Bar* bar = GetModel().FindBar(kSuspensionSteeringBarNames[side]))
            if (const PModel::BarAttachment* end = EndOn(*bar, v.chassis))
                v.rackChassisRestX[side] = end->localPoint.x;
        GetBarPointWorld(kForeLowerNames[side], spindle, lower);
        GetBarPointWorld(kForeUpperNames[side], spindle, upper);
        const Vec3d axisLine = upper - lower;
        // Oriented so that steering to the left (negative, as the controls give it) turns
        // the wheels to the left, whichever side of the axle the steering arm lies on.
        const Vec3d normal = lateral.Cross(axisLine);
        if (!(axisLine.Length() > 0.0) || !(normal.Length() > 0.0))
            continue;
        const Vec3d perpendicular = normal / normal.Length();
        // The dot product is the steering arm's signed distance from the steering axis, and the
        // sine turns it into sideways travel at full lock. An arm 0.12 behind the axis at a lock
        // of 0.3 gives about 0.035; one ahead of it gives a negative travel. A degenerate axis
        // leaves the zero set above.
        v.rackTravel[side] = s * (rack - upper).Dot(perpendicular);
    }
}

void HDVehicle::SetupSuspension(VehicleSetup& setup, VehicleParams& params)
{
    // LoadBody must already have set each corner's position, static load and damping factor, the
    // reference offset and the axle damping factors, since all of them are read here.
    Record& v = Get();
    PModel::Body* chassis = v.chassis;
    for (int i = 0; i < 4; ++i) {
        HDWheel::Suspension& s = v.wheels[i].suspension;
        PModel::Body* carrier = CarrierOf(i);
        const WheelParams& w = params.wheels[i];
        if (!chassis || !carrier)
            continue;
        // The pushrod points are given from the wheel centre in the car's frame.
        const Vec3d origin = chassis->position + chassis->orientation.Transform(v.referenceOffset);
        const Vec3d carrierWorld =
            origin + chassis->orientation.Transform(s.position + Vec3d(w.pushrodSpindle[0], w.pushrodSpindle[1], w.pushrodSpindle[2]));
        const Vec3d chassisWorld =
            origin + chassis->orientation.Transform(s.position + Vec3d(w.pushrodBody[0], w.pushrodBody[1], w.pushrodBody[2]));
        s.carrierPoint = LocalPoint(*carrier, carrierWorld);
        s.chassisPoint = LocalPoint(*chassis, chassisWorld);
        const Vec3d line = carrierWorld - chassisWorld;
        const double length = line.Length();
        const Vec3d up = chassis->orientation.Transform(Vec3d(0.0, 1.0, 0.0));
        const double cosine = length > 0.0 ? std::fabs(line.Dot(up)) / length : 0.0;
        const double cosSquared = cosine * cosine;
        double rate = Value(setup, WheelSetting(i, kItemSpring));
        // The setting is then a rate at the wheel, and a leaning spring must be stiffer to give
        // it: 64000 at a cosine of 0.8 becomes 64000 / 0.64 = 100000.
        if (params.adjustSuspRates && cosSquared > 0.0)
            rate /= cosSquared;
        // The spring carries the corner's static load along its own line.
        const double preload = cosine > 0.0 ? s.staticLoad / cosine : 0.0;
        const double springRate = rate * w.springMult;
        const double staticCompression = springRate > 0.0 ? preload / springRate : 0.0;
        const double damping = w.damperMult * s.dampingFactor;
        s.spring.Set(cosSquared, w.springMult, damping, TravelOf(w), rate, Value(setup, WheelSetting(i, kItemPacker)),
                     Value(setup, WheelSetting(i, kItemFastBump)), Value(setup, WheelSetting(i, kItemSlowBump)),
                     Value(setup, WheelSetting(i, kItemFastRebound)), Value(setup, WheelSetting(i, kItemSlowRebound)),
                     staticCompression, 0.0);
        s.length = length;
        // The rest length is set back from the present length, so that the car starts in balance
        // in the pose it was built in. A spring without a rate gets no preload and rests at its
        // present length.
        s.restLength = length + staticCompression;
        s.compression = staticCompression;
        s.compressionSpeed = 0.0;
        s.force = 0.0;
    }

    v.antiRollRates[0] = params.GetFrontAntiSwayRate(Value(setup, kSettingFrontAntiRoll));
    v.antiRollRates[1] = params.GetRearAntiSwayRate(Value(setup, kSettingRearAntiRoll));
    const ThirdSpringParams* thirdTravel[2] = {&params.front3rd, &params.rear3rd};
    int thirds = 0;
    for (int axle = 0; axle < 2; ++axle) {
        const int first = kThirdSettings[axle];
        // Third springs have no line of their own, hence the factors of 1, and no static
        // compression is added, so their stops count from the corners' free lengths.
        thirds += v.thirdSprings[axle].Set(1.0, 1.0, v.dampingFactors[axle], *thirdTravel[axle],
                                           Value(setup, first + kThirdSpring), Value(setup, first + kThirdPacker),
                                           Value(setup, first + kThirdFastBump), Value(setup, first + kThirdSlowBump),
                                           Value(setup, first + kThirdFastRebound),
                                           Value(setup, first + kThirdSlowRebound), 0.0, 0.0);
    }
    v.hasThirdSprings = thirds > 0 ? 1 : 0;

    // The links go first, because SetupSteering reads its axis from bar ends that the caster may
    // have moved.
    SetupFrontLinks(setup, params);
    SetupSteering(setup, params);

    v.trackBarBase = 0.0;
    if (v.trackBar && chassis) {
        const PModel::BarAttachment* end = EndOn(*v.trackBar, chassis);
        if (end)
            v.trackBarBase = end->localPoint.y;
        SetTrackBar(Value(setup, kSettingRightTrackBar));
    }

    // The loop above has rebuilt the rest lengths without wedge, so the applied value starts again
    // from zero and SetWedge adds the whole setting.
    v.wedge = 0.0;
    v.wedgeFactor = params.wedgePushrod;
    SetWedge(Value(setup, kSettingWedge));
}

void HDVehicle::ApplySetting(int row, double value)
{
    // Rows without a case are ignored; they take effect only through a new setup.
    switch (row) {
    case kRowWedge:
        SetWedge(value);
        break;
    case kRowRightTrackBar:
        SetTrackBar(value);
        break;
    case kRowLeftFlare:
    case kRowRightFlare:
        Get().aero.fenders[row == kRowLeftFlare ? 0 : 1].SetFlare(value);
        break;
    case kRowFrontWing:
        SetFrontWing(value);
        break;
    case kRowRearWing:
        SetRearWing(value);
        break;
    case kRowRadiator:
        SetRadiator(value);
        break;
    default:
        break;
    }
}

void HDVehicle::SetWedge(double value)
{
    Record& v = Get();
    // Only the change since the last call is added, to the left rear spring alone. With a factor
    // of 0.001, going from 2 to 5 lengthens it by 0.003, and a second call with 5 adds nothing.
    v.wheels[2].suspension.restLength += (value - v.wedge) * v.wedgeFactor;
    v.wedge = value;
}

void HDVehicle::SetTrackBar(double value)
{
    Record& v = Get();
    // BindParts gives this name to the single unnamed bar between chassis and rear axle, so both
    // files must spell it alike.
    PModel::Bar* bar = GetModel().FindBar(kSuspensionTrackBarName);
    if (!bar || !v.chassis)
        return;
    PModel::BarAttachment* end = EndOn(*bar, v.chassis);
    if (!end)
        return;
    // Set from the kept base and not added to the present height, so repeated calls do not pile
    // up: base 0.05 and value 0.02 give 0.07, and a later 0.03 gives 0.08.
    end->localPoint.y = value + v.trackBarBase;
    end->worldOffset = v.chassis->orientation.Transform(end->localPoint);
    // Measured only after the end has moved and its world offset has followed, since a bar still
    // held to its old length would work against the new height.
    bar->MeasureLength();
    bar->Update();
}

} // namespace tarn
