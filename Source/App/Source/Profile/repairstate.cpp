// The repair record: what a car carries from one race of a weekend to the next, and the
// crews' work through it. Taking it from a car and writing it back reads and sets the car,
// and lives with the car in the world (World/repairstate_car.cpp).
#include "App/Source/Profile/repairstate.h"

#include <algorithm>
#include <cmath>

#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The byte layout.
constexpr int kKind = 0, kValue4 = 4, kInt8 = 8, kWorkA = 12, kPerA = 16, kWorkB = 20, kPerB = 24, kWorkC = 28,
              kPerC = 32, kEngineLife = 40, kEngineLifeNew = 48, kRebuild = 56, kWorkD = 64, kPerD = 72,
              kWheels = 80, kWheelSize = 72, kTyreChange = 368, kPerWheelDamage = 372, kSettingChange = 376,
              kExtraTimes = 396, kBody = 412, kBodySize = 12, kPartAttached = 448, kPartRefit = 460,
              kPartSpent = 508, kAllowance = 556, kTimeSpent = 560, kActive = 564, kStatus = 568;
// Within a wheel.
constexpr int kNeedsAttention = 0, kSettingInUse1 = 8, kSettingWanted1 = 16, kSettingInUse2 = 24,
              kSettingWanted2 = 32, kTyreWear = 40, kTyreFlag = 44, kWheelDamage = 48, kOnCar = 56,
              kTyreTime = 60, kSettingTime = 64;

// A setting differing from its wanted value by less than this is left alone.
constexpr double kSettingThreshold = 0.0001;
// An engine below this share of its life when new is rebuilt.
constexpr double kRebuildShare = 0.2;

// Works through an amount at a rate: status 3 while some is left (busy), else 1.
void Work(float& amount, float secondsPerUnit, float dt, int32_t& status, bool& busy)
{
    // The test is written as a negation so that a NaN amount returns here too, since every
    // comparison with NaN is false. An amount already at zero also returns, leaving the status as
    // it was, so a work with nothing to do is not reported as done.
    if (!(amount > 0.0f))
        return;
    // A work without a time per unit is done at once.
    amount = secondsPerUnit > 0.0f ? amount - dt / secondsPerUnit : 0.0f;
    // An amount of 1.0 at 3600 s per unit loses 0.25 in a step of 900 s, so 0.75 is left and the
    // caller's busy flag is raised. The flag is only ever set here and not cleared, because
    // several works share it within one pass.
    if (amount > 0.0f) {
        status = RepairState::kInProgress;
        busy = true;
    } else {
        amount = 0.0f;
        status = RepairState::kDone;
    }
}

// The same steps for the works kept as double: the suspension damage and the damage of each wheel.
// The two overloads have to change together.
void Work(double& amount, double secondsPerUnit, double dt, int32_t& status, bool& busy)
{
    if (!(amount > 0.0))
        return;
    amount = secondsPerUnit > 0.0 ? amount - dt / secondsPerUnit : 0.0;
    if (amount > 0.0) {
        status = RepairState::kInProgress;
        busy = true;
    } else {
        amount = 0.0;
        status = RepairState::kDone;
    }
}

// A part is worked on for dt: intact once its time is reached.
bool Refit(bool& intact, float& spent, float needed, float dt)
{
    // False means that no work is left on the part, whether it was intact before or has just
    // become so. A caller that needs to tell these apart looks at the flag before the call, as
    // Advance does for the body parts.
    if (intact)
        return false;
    // The time adds up over calls: a part needing 60 s and worked in steps of 25 s stands at 25,
    // 50 and 75 and is intact after the third. The spent time is kept past the needed one, not cut
    // back to it.
    spent += dt;
    if (spent >= needed) {
        intact = true;
        return false;
    }
    return true;
}

} // namespace

// The constructor runs this, so these values and not the initialisers in the header are what a new
// record holds. Read falls back on it as well when it rejects a saved record.
void RepairState::Reset()
{
    repairKind = 0;
    damageValue = 0.0f;
    reservedInt = 0;
    workA = secondsPerA = 1.0f;
    workB = 0.0f;
    secondsPerB = 1.0f;
    workC = 0.0f;
    secondsPerC = 1.0f;
    engineLife = 86400.0;
    // Zero stands for a life when new that is not known, and it makes Advance leave the engine
    // alone.
    engineLifeNew = 0.0;
    rebuildTime = 14400.0f;
    workD = 1.0;
    secondsPerD = 3600.0f;
    for (Wheel& w : wheels)
        w = Wheel();
    tyreChangeTime = 20.0f;
    secondsPerWheelDamage = 1800.0f;
    settingChangeTime = 900.0f;
    std::fill(std::begin(extraTimes), std::end(extraTimes), 60.0f);
    body[0] = {true, 540.0f, 0.0f};
    body[1] = {true, 300.0f, 0.0f};
    body[2] = {true, 300.0f, 0.0f};
    // The first eight parts begin detached and the last four attached. Advance works on all of
    // them side by side, so eight refits of 60 s take 60 s together, not 480 s.
    for (int k = 0; k < kDetachableParts; ++k) {
        partAttached[k] = k >= 8;
        partRefitTime[k] = 60.0f;
        partTimeSpent[k] = 0.0f;
    }
    allowance = 600.0f;
    timeSpent = 0.0f;
    active = false;
    std::fill(std::begin(status), std::end(status), 0);
}

// Opens a working period. Amounts left and the time already spent on each part are kept, so a
// half-finished refit goes on from where it stood; only the period's clock and the statuses begin
// again.
void RepairState::Start(float seconds)
{
    allowance = seconds;
    active = true;
    timeSpent = 0.0f;
    std::fill(std::begin(status), std::end(status), 0);
}

// Each work gets the whole dt, as if it had its own crew, so the total time is that of the longest
// work and not the sum. Callers pass seconds; the order of the blocks matters only within a wheel.
bool RepairState::Advance(float dt)
{
    // Nothing is worked on while the record is inactive or its damage state lies outside 0 to 2.
    // The answer is then simply whether the state is 0, so a state such as 3 keeps reporting
    // unfinished repairs.
    if (!active || repairKind < 0 || repairKind > 2)
        return repairKind == 0;
    // A negative step would add to the amounts still to be worked off, and a NaN would spread into
    // all of them. Either counts as a step of no time, in which works that need no time are still
    // completed.
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    bool busy = false;
    timeSpent += dt;

    // The statuses of the body parts lie at 0, 1 and 2 in the order of the body array, which is
    // why p can be added to the first. A part intact before this pass keeps its status.
    for (int p = 0; p < 3; ++p) {
        if (body[p].intact)
            continue;
        if (Refit(body[p].intact, body[p].timeSpent, body[p].repairTime, dt)) {
            status[kStatusBodyA + p] = kInProgress;
            busy = true;
        } else {
            status[kStatusBodyA + p] = kDone;
        }
    }
    // Detachable parts have no status of their own: partAttached and the shared busy flag are all
    // that tells of their progress.
    for (int k = 0; k < kDetachableParts; ++k) {
        bool intact = partAttached[k];
        if (Refit(intact, partTimeSpent[k], partRefitTime[k], dt))
            busy = true;
        partAttached[k] = intact;
    }

    Work(workA, secondsPerA, dt, status[kStatusWorkA], busy);
    Work(workB, secondsPerB, dt, status[kStatusWorkB], busy);
    Work(workC, secondsPerC, dt, status[kStatusWorkC], busy);

    // An engine whose life when new is not known needs no rebuild.
    if (engineLifeNew > 0.0 && engineLife < kRebuildShare * engineLifeNew) {
        // Life returns at engineLifeNew per rebuildTime. With 86400 when new, 14400 s to rebuild
        // and 8640 left, a step of 600 s adds 3600 and gives 12240, still under the threshold of
        // 17280, so the rebuild goes on.
        engineLife = rebuildTime > 0.0f ? engineLife + dt * engineLifeNew / rebuildTime : engineLifeNew;
        if (engineLife < kRebuildShare * engineLifeNew) {
            status[kStatusEngine] = kInProgress;
            busy = true;
        } else {
            status[kStatusEngine] = kDone;
            // Reaching the threshold completes the rebuild and fills the life up. From a life of
            // zero this takes a fifth of rebuildTime, 2880 s of 14400 s.
            engineLife = engineLifeNew;
        }
    }

    Work(workD, secondsPerD, dt, status[kStatusWorkD], busy);

    for (int i = 0; i < 4; ++i) {
        Wheel& w = wheels[i];
        // The tyre clock runs for every wheel, worn or not, so each tyre is new once
        // tyreChangeTime has been worked. The clock is then held at that time.
        w.tyreTime += dt;
        if (w.tyreTime >= tyreChangeTime) {
            w.tyreWear = 1.0f;
            w.tyreFlag = 0;
            w.needsAttention = false;
            w.onCar = true;
            w.tyreTime = tyreChangeTime;
            status[kStatusTyre + i] = kNotNeeded;
        } else {
            status[kStatusTyre + i] = kInProgress; // a tyre change alone keeps no one busy
        }

        // This follows the tyre change because that change puts the wheel back on the car. A wheel
        // still off has its damage dropped; one refitted in this same step counts as on the car
        // and has its damage worked on.
        if (!w.onCar) {
            w.damage = 0.0;
            status[kStatusWheelDamage + i] = kNotNeeded;
        } else {
            Work(w.damage, secondsPerWheelDamage, dt, status[kStatusWheelDamage + i], busy);
        }

        // Both settings of a wheel share one clock and change together when it runs out.
        // Afterwards they equal the wanted values, so later passes skip this block and the status
        // stays at done.
        if (std::fabs(w.settingInUse[0] - w.settingWanted[0]) > kSettingThreshold ||
            std::fabs(w.settingInUse[1] - w.settingWanted[1]) > kSettingThreshold) {
            w.settingTime += dt;
            if (w.settingTime >= settingChangeTime) {
                w.settingInUse[0] = w.settingWanted[0];
                w.settingInUse[1] = w.settingWanted[1];
                status[kStatusSetting + i] = kDone;
            } else {
                status[kStatusSetting + i] = kInProgress;
                busy = true;
            }
        }
    }

    // With nothing in progress the damage state drops to 0. That state still passes the gate at
    // the top, so further calls before Finish go on running, for instance for the tyre clocks,
    // which do not raise the busy flag.
    if (!busy) {
        repairKind = 0;
        return true;
    }
    return repairKind == 0;
}

// With 600 s allowed and 250 s spent, a complete finish works the remaining 350 s as one step.
// Without it, progress stays as it stands. Either way Advance does no more work until the next
// Start.
void RepairState::Finish(bool complete)
{
    if (active && complete && timeSpent < allowance)
        Advance(allowance - timeSpent);
    active = false;
}

// The buffer must hold kSize bytes. It is zeroed first because the layout has gaps, such as bytes
// 36 to 39 and those after each flag; equal records therefore give equal bytes.
void RepairState::Write(uint8_t* out) const
{
    std::fill(out, out + kSize, uint8_t{0});
    le::PutInt32(out + kKind, repairKind);
    le::PutFloat(out + kValue4, damageValue);
    le::PutInt32(out + kInt8, reservedInt);
    le::PutFloat(out + kWorkA, workA);
    le::PutFloat(out + kPerA, secondsPerA);
    le::PutFloat(out + kWorkB, workB);
    le::PutFloat(out + kPerB, secondsPerB);
    le::PutFloat(out + kWorkC, workC);
    le::PutFloat(out + kPerC, secondsPerC);
    le::PutDouble(out + kEngineLife, engineLife);
    le::PutDouble(out + kEngineLifeNew, engineLifeNew);
    le::PutFloat(out + kRebuild, rebuildTime);
    le::PutDouble(out + kWorkD, workD);
    le::PutFloat(out + kPerD, secondsPerD);
    for (int i = 0; i < 4; ++i) {
        uint8_t* at = out + kWheels + i * kWheelSize;
        const Wheel& w = wheels[i];
        at[kNeedsAttention] = w.needsAttention;
        le::PutDouble(at + kSettingInUse1, w.settingInUse[0]);
        le::PutDouble(at + kSettingWanted1, w.settingWanted[0]);
        le::PutDouble(at + kSettingInUse2, w.settingInUse[1]);
        le::PutDouble(at + kSettingWanted2, w.settingWanted[1]);
        le::PutFloat(at + kTyreWear, w.tyreWear);
        le::PutInt32(at + kTyreFlag, w.tyreFlag);
        le::PutDouble(at + kWheelDamage, w.damage);
        at[kOnCar] = w.onCar;
        le::PutFloat(at + kTyreTime, w.tyreTime);
        le::PutFloat(at + kSettingTime, w.settingTime);
    }
    le::PutFloat(out + kTyreChange, tyreChangeTime);
    le::PutFloat(out + kPerWheelDamage, secondsPerWheelDamage);
    le::PutFloat(out + kSettingChange, settingChangeTime);
    for (int i = 0; i < 4; ++i)
        le::PutFloat(out + kExtraTimes + 4 * i, extraTimes[i]);
    for (int p = 0; p < 3; ++p) {
        uint8_t* at = out + kBody + p * kBodySize;
        at[0] = body[p].intact;
        le::PutFloat(at + 4, body[p].repairTime);
        le::PutFloat(at + 8, body[p].timeSpent);
    }
    for (int k = 0; k < kDetachableParts; ++k) {
        out[kPartAttached + k] = partAttached[k];
        le::PutFloat(out + kPartRefit + 4 * k, partRefitTime[k]);
        le::PutFloat(out + kPartSpent + 4 * k, partTimeSpent[k]);
    }
    le::PutFloat(out + kAllowance, allowance);
    le::PutFloat(out + kTimeSpent, timeSpent);
    out[kActive] = active;
    for (int s = 0; s < kStatusCount; ++s)
        le::PutInt32(out + kStatus + 4 * s, status[s]);
}

// The bytes, kSize of them, are read into a separate record that replaces this one only after all
// checks, so no half-read state can remain. Offsets must match those in Write.
bool RepairState::Read(const uint8_t* in)
{
    RepairState r;
    r.repairKind = le::GetInt32(in + kKind);
    r.damageValue = le::GetFloat(in + kValue4);
    r.reservedInt = le::GetInt32(in + kInt8);
    r.workA = le::GetFloat(in + kWorkA);
    r.secondsPerA = le::GetFloat(in + kPerA);
    r.workB = le::GetFloat(in + kWorkB);
    r.secondsPerB = le::GetFloat(in + kPerB);
    r.workC = le::GetFloat(in + kWorkC);
    r.secondsPerC = le::GetFloat(in + kPerC);
    r.engineLife = le::GetDouble(in + kEngineLife);
    r.engineLifeNew = le::GetDouble(in + kEngineLifeNew);
    r.rebuildTime = le::GetFloat(in + kRebuild);
    r.workD = le::GetDouble(in + kWorkD);
    r.secondsPerD = le::GetFloat(in + kPerD);
    bool finite = true;
    // Floats are widened to double for the check, which keeps NaN and infinity as they are. One
    // bad value turns the flag off for good, so a single test at the end covers the whole record.
    auto check = [&finite](double value) { finite = finite && std::isfinite(value); };
    for (const double value : {double(r.damageValue), double(r.workA), double(r.secondsPerA), double(r.workB),
                               double(r.secondsPerB), double(r.workC), double(r.secondsPerC), r.engineLife,
                               r.engineLifeNew, double(r.rebuildTime), r.workD, double(r.secondsPerD)})
        check(value);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* at = in + kWheels + i * kWheelSize;
        Wheel& w = r.wheels[i];
        w.needsAttention = at[kNeedsAttention] != 0;
        w.settingInUse[0] = le::GetDouble(at + kSettingInUse1);
        w.settingWanted[0] = le::GetDouble(at + kSettingWanted1);
        w.settingInUse[1] = le::GetDouble(at + kSettingInUse2);
        w.settingWanted[1] = le::GetDouble(at + kSettingWanted2);
        w.tyreWear = le::GetFloat(at + kTyreWear);
        w.tyreFlag = le::GetInt32(at + kTyreFlag);
        w.damage = le::GetDouble(at + kWheelDamage);
        w.onCar = at[kOnCar] != 0;
        w.tyreTime = le::GetFloat(at + kTyreTime);
        w.settingTime = le::GetFloat(at + kSettingTime);
        for (const double value : {w.settingInUse[0], w.settingWanted[0], w.settingInUse[1], w.settingWanted[1],
                                   double(w.tyreWear), w.damage, double(w.tyreTime), double(w.settingTime)})
            check(value);
    }
    r.tyreChangeTime = le::GetFloat(in + kTyreChange);
    r.secondsPerWheelDamage = le::GetFloat(in + kPerWheelDamage);
    r.settingChangeTime = le::GetFloat(in + kSettingChange);
    check(r.tyreChangeTime);
    check(r.secondsPerWheelDamage);
    check(r.settingChangeTime);
    for (int i = 0; i < 4; ++i) {
        r.extraTimes[i] = le::GetFloat(in + kExtraTimes + 4 * i);
        check(r.extraTimes[i]);
    }
    for (int p = 0; p < 3; ++p) {
        const uint8_t* at = in + kBody + p * kBodySize;
        r.body[p] = {at[0] != 0, le::GetFloat(at + 4), le::GetFloat(at + 8)};
        check(r.body[p].repairTime);
        check(r.body[p].timeSpent);
    }
    for (int k = 0; k < kDetachableParts; ++k) {
        r.partAttached[k] = in[kPartAttached + k] != 0;
        r.partRefitTime[k] = le::GetFloat(in + kPartRefit + 4 * k);
        r.partTimeSpent[k] = le::GetFloat(in + kPartSpent + 4 * k);
        check(r.partRefitTime[k]);
        check(r.partTimeSpent[k]);
    }
    r.allowance = le::GetFloat(in + kAllowance);
    r.timeSpent = le::GetFloat(in + kTimeSpent);
    check(r.allowance);
    check(r.timeSpent);
    r.active = in[kActive] != 0;
    bool statusValid = true;
    for (int s = 0; s < kStatusCount; ++s) {
        r.status[s] = le::GetInt32(in + kStatus + 4 * s);
        // Only the statuses are held to a range. The damage state is taken as it comes, since
        // Advance does nothing for a value outside 0 to 2.
        statusValid = statusValid && r.status[s] >= kUntouched && r.status[s] <= kInProgress;
    }
    if (!finite || !statusValid) {
        TRACE(1, "A saved repair record holds %s: reset", finite ? "a status outside 0 to 3" : "a value that is not finite");
        Reset();
        return false;
    }
    *this = r;
    return true;
}

} // namespace tarn
