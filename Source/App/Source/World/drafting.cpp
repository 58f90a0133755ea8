// Drafting: the air in a car's wake moves along with it, so that a car behind (and a
// little a car just ahead) feels less drag. A wake table, built once per session, gives
// the air's share of the leading car's speed along its path and across it; every 8 Hz each
// car sums the wakes that reach it into one wake air velocity.
#include <cmath>
#include <cstdlib>

#include "App/Source/Dynamics/PModel/Vec3d.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr float kWakeAhead = 25.0025f;     // rows in front of the leading car's position
constexpr float kWakeBehind = 111.9975f;   // rows behind it, to the end of the table
constexpr float kWakeLengthPerSpeed = 1.39f; // table length, m per m/s
constexpr float kWakeWidthPerRootSpeed = 0.825f;
constexpr float kSideBand = 5.0f;  // columns of the counter-flow beside the wake
constexpr float kSidePeak = 2.5f;
constexpr float kLastRow = 136.0f;
constexpr float kLastColumn = 15.0f;
constexpr float kLateralShare = 0.25f;
constexpr float kStraightRadius = 1000000.0f;
constexpr float kPi = 3.14159265358979f;

// What one car's wake needs during an evaluation.
struct Wake {
    bool casts = false;
    bool solid = false;
    Vec3 position;
    float signedSpeed = 0.0f;
    float rangeSquared = 0.0f;
    float columnScale = 0.0f;
    float rowScale = 0.0f;
    float pathAngle = 0.0f;
    float centreX = 0.0f;
    float centreZ = 0.0f;
    float radius = 0.0f;
};

// A key's number, or the default when the key is missing or does not read as one.
void ReadKey(const ConfigNode* section, const char* key, float& value)
{
    const ConfigNode* node = section->FindChild(key);
    if (!node)
        return;
    const char* text = node->GetValue();
    char* end = nullptr;
    const float read = std::strtof(text, &end);
    if (end == text || !std::isfinite(read)) {
        TRACE(1, "Drafting: %s = \"%s\" is not a number; %g kept", key, text, static_cast<double>(value));
        return;
    }
    value = read;
}

Wake WakeOf(const Vehicle& car)
{
    Wake wake;
    const Vec3& v = car.GetVelocity();
    wake.position = car.GetPosition();
    const float speed = std::sqrt(v.x * v.x + v.z * v.z);
    if (!(speed > 0.0f) || !IsFinite(wake.position) || !IsFinite(car.GetAcceleration()))
        return wake; // at rest or broken: no wake
    const float width = kWakeWidthPerRootSpeed * std::sqrt(speed);
    const float length = kWakeLengthPerSpeed * speed;
    wake.casts = true;
    wake.rangeSquared = width * width + length * length;
    wake.columnScale = static_cast<float>(DynMan::kDraftColumns) / width;
    wake.rowScale = static_cast<float>(DynMan::kDraftRows) / length;
    const float dx = v.x / speed;
    const float dz = v.z / speed;
    const Vec3& a = car.GetAcceleration();
    const float lateral = (a.x * dz - a.z * dx) * kLateralShare;
    float radius = kStraightRadius;
    if (lateral != 0.0f)
        radius = std::fmin(speed * speed / std::fabs(lateral), kStraightRadius);
    wake.radius = radius;
    if (lateral < 0.0f) {
        wake.centreX = wake.position.x - dz * radius;
        wake.centreZ = wake.position.z + dx * radius;
        wake.signedSpeed = -speed;
    } else {
        wake.centreX = wake.position.x + dz * radius;
        wake.centreZ = wake.position.z - dx * radius;
        wake.signedSpeed = speed;
    }
    wake.pathAngle = std::atan2(wake.position.x - wake.centreX, wake.position.z - wake.centreZ);
    return wake;
}

} // namespace

void DynMan::BuildDraftTable()
{
    draftingParams_ = DraftingParams{};
    if (const ConfigNode* section = gGameDatabase.Find("Drafting")) {
        ReadKey(section, "BaseDropoff", draftingParams_.baseDropoff);
        ReadKey(section, "LeadingExponent", draftingParams_.leadingExponent);
        ReadKey(section, "FollowingExponent", draftingParams_.followingExponent);
    }
    const DraftingParams& p = draftingParams_;
    for (int row = 0; row < kDraftRows; ++row) {
        const float d = static_cast<float>(row);
        const float w = d / 15.0f + 1.0f;
        const float f = d < kWakeAhead ? std::pow(1.0f - (kWakeAhead - d) / kWakeAhead, p.leadingExponent)
                                       : std::pow(1.0f - (d - kWakeAhead) / kWakeBehind, p.followingExponent);
        const float g = f * p.baseDropoff;
        for (int column = 0; column < kDraftColumns; ++column) {
            const float i = static_cast<float>(column);
            float value = 0.0f;
            if (row == kDraftRows - 1 || column == kDraftColumns - 1) {
                value = 0.0f;
            } else if (i < w) {
                value = g * (1.0f - i / w);
            } else if (i < w + kSideBand) {
                // Beside the wake the air flows against the direction of travel.
                const float o = std::fmin(3.0f * g / w, g);
                const float m = i < w + kSidePeak ? i - w : w + kSideBand - i;
                value = -o * m / kSidePeak;
            }
            draftTable_[row][column] = value;
        }
    }
}

void DynMan::UpdateDrafting()
{
    Wake wakes[kSlotRecords];
    // The cars that cast a wake, in field order, with what the range test reads side by
    // side: every car tests every other, and most wakes are out of reach.
    struct Reach {
        Vec3 position;
        float rangeSquared;
        int car;
    };
    Reach casting[kSlotRecords];
    int castingCount = 0;
    for (int i = 0; i < activeCount_; ++i) {
        const Slot& slot = *vehicleList_[i];
        if (!slot.IsSolid())
            continue;
        wakes[i] = WakeOf(slot.GetVehicle());
        wakes[i].solid = true;
        if (wakes[i].casts)
            casting[castingCount++] = Reach{wakes[i].position, wakes[i].rangeSquared, i};
    }

    for (int f = 0; f < activeCount_; ++f) {
        Vehicle& follower = vehicleList_[f]->GetVehicle();
        if (!wakes[f].solid)
            continue;
        const Vec3& fp = follower.GetPosition();
        const bool feels = IsFinite(fp) && IsFinite(follower.GetVelocity());
        float sumX = 0.0f, sumZ = 0.0f, s1 = 0.0f, s2 = 0.0f;
        for (int k = 0; feels && k < castingCount; ++k) {
            const Reach& reach = casting[k];
            if (reach.car == f)
                continue;
            const Vec3 d = fp - reach.position;
            if (!(d.LengthSquared() < reach.rangeSquared))
                continue;
            const Wake& wake = wakes[reach.car];
            const float g = std::atan2(fp.x - wake.centreX, fp.z - wake.centreZ);
            float delta = wake.signedSpeed > 0.0f ? wake.pathAngle - g : g - wake.pathAngle;
            if (delta > kPi)
                delta -= 2.0f * kPi;
            else if (delta < -kPi)
                delta += 2.0f * kPi;
            const float t = delta * wake.radius * wake.rowScale + kDraftLeaderRow;
            if (!(t >= 0.0f && t < kLastRow))
                continue;
            const float fromCentre = std::hypot(fp.x - wake.centreX, fp.z - wake.centreZ);
            const float c = std::fabs(wake.radius - fromCentre) * wake.columnScale;
            if (!(c < kLastColumn))
                continue;
            const int r0 = static_cast<int>(t);
            const int c0 = static_cast<int>(c);
            const float ft = t - static_cast<float>(r0);
            const float fc = c - static_cast<float>(c0);
            const float left = draftTable_[r0][c0] + (draftTable_[r0 + 1][c0] - draftTable_[r0][c0]) * ft;
            const float right = draftTable_[r0][c0 + 1] + (draftTable_[r0 + 1][c0 + 1] - draftTable_[r0][c0 + 1]) * ft;
            const float e = left + (right - left) * fc;
            const float share = e * wake.signedSpeed;
            sumX += share * std::cos(g);
            sumZ += -share * std::sin(g);
            s1 += std::fabs(share);
            s2 += share * share;
        }
        // Overlapping wakes add less than their sum; a single wake keeps its strength.
        if (s1 > 0.0f) {
            const float k = std::sqrt(s2) / s1;
            follower.SetWakeAirVelocity(Vec3(k * sumX, 0.0f, k * sumZ));
        } else {
            follower.SetWakeAirVelocity(Vec3());
        }
    }
}

} // namespace tarn
