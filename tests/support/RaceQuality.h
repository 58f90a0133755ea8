#pragma once
// What a race looks like, measured frame by frame from the cars themselves, for the race
// test and the benchmark: each car's laps, top speed and peak longitudinal and lateral
// acceleration, the body overlaps between cars (their rectangles on the ground), the time
// each car spends wide of the track and whether its centre ever gets beyond the wall line.
// The waypoints end the drivable ground well inside the walls (verges and grass lie
// between), so the wall line is given as its distance beyond that edge.
#include <algorithm>
#include <cmath>
#include <vector>

#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"

namespace testing_support {

class RaceQuality {
public:
    // A car's body on the ground, as the overlaps count it.
    static constexpr float kBodyLength = 4.45f;
    static constexpr float kBodyWidth = 1.80f;
    // An overlap counts once it is this deep.
    static constexpr float kOverlapDepth = 0.3f;
    // Cars that touch in the pack overlap for a moment before the contact pushes them apart;
    // a spell longer than this is one body passing through another.
    static constexpr float kLongSpell = 0.5f;
    // Accelerations are measured over this span, as a record every tenth of a second would.
    static constexpr float kSampleSpan = 0.1f;

    struct Car {
        std::vector<float> laps; // each completed lap's time, the first from the green light
        float topSpeed = 0.0f;
        float peakLongitudinalG = 0.0f; // braking or accelerating
        float peakLateralG = 0.0f;
        float timeWide = 0.0f;
        float mostBeyondWall = 0.0f; // metres beyond the wall line at worst, 0 when never
    };

    struct Overlaps {
        int count = 0;         // spells of two bodies overlapping deeper than kOverlapDepth
        float deepest = 0.0f;  // metres
        float longest = 0.0f;  // seconds
        int lasting = 0;       // spells that lasted longer than kLongSpell
    };

    // wallBeyondEdge: how far beyond the waypoints' drivable edge the walls stand.
    RaceQuality(int cars, float wallBeyondEdge) : wallBeyondEdge_(wallBeyondEdge), cars_(static_cast<size_t>(cars)), state_(static_cast<size_t>(cars)),
                                     pairs_(static_cast<size_t>(cars * cars), -1.0f),
                                     counted_(static_cast<size_t>(cars * cars), 0) {}

    // One frame at session time t; before the green light only the positions are noted.
    void Frame(float t, bool green, float frameSeconds)
    {
        const int n = static_cast<int>(cars_.size());
        std::vector<Body> bodies(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(i);
            tarn::Slot& slot = tarn::gDynMan.GetSlot(i);
            tarn::Vehicle& car = slot.GetVehicle();
            bodies[k] = BodyOf(car);
            if (!green)
                continue;
            Car& c = cars_[k];
            State& s = state_[k];
            const tarn::RaceStatus& status = slot.GetRaceStatus();
            if (s.lapStart < 0.0f) {
                s.lapStart = t;
                s.laps = status.laps;
            }
            if (status.laps > s.laps) {
                // The first crossing ends the stretch from the grid, which lies behind
                // the line: it is no lap.
                if (s.crossed)
                    c.laps.push_back(t - s.lapStart);
                s.crossed = true;
                s.lapStart = t;
                s.laps = status.laps;
            }
            if (status.finishStatus != tarn::RaceStatus::kRunning)
                continue;
            const Vec3 v = car.GetVelocity();
            c.topSpeed = std::max(c.topSpeed, v.Length());
            if (t - s.sampleAt >= kSampleSpan - 1e-4f) {
                if (s.sampleAt > 0.0f) {
                    const float span = t - s.sampleAt;
                    const float ax = (v.x - s.velocity.x) / span, az = (v.z - s.velocity.z) / span;
                    const float along = ax * bodies[k].fx + az * bodies[k].fz;
                    const float across = -ax * bodies[k].fz + az * bodies[k].fx;
                    c.peakLongitudinalG = std::max(c.peakLongitudinalG, std::fabs(along) / 9.81f);
                    c.peakLateralG = std::max(c.peakLateralG, std::fabs(across) / 9.81f);
                }
                s.sampleAt = t;
                s.velocity = v;
            }
            const tarn::Waypoint* w = car.GetNearestWaypoint();
            if (car.IsWideOfTrack())
                c.timeWide += frameSeconds;
            if (w && w->previous && w->next) {
                const float beyond = w->GetOutsideDistance(car.GetPosition()) - wallBeyondEdge_;
                c.mostBeyondWall = std::max(c.mostBeyondWall, beyond);
            }
        }
        if (!green)
            return;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                float& since = pairs_[static_cast<size_t>(i * n + j)];
                const float depth = Depth(bodies[static_cast<size_t>(i)], bodies[static_cast<size_t>(j)]);
                if (depth > kOverlapDepth) {
                    if (since < 0.0f) {
                        since = t;
                        ++overlaps_.count;
                    }
                    overlaps_.deepest = std::max(overlaps_.deepest, depth);
                    const float lasted = t - since + frameSeconds;
                    overlaps_.longest = std::max(overlaps_.longest, lasted);
                    char& counted = counted_[static_cast<size_t>(i * n + j)];
                    if (lasted > kLongSpell && !counted) {
                        counted = 1;
                        ++overlaps_.lasting;
                    }
                } else {
                    since = -1.0f;
                    counted_[static_cast<size_t>(i * n + j)] = 0;
                }
            }
    }

    const std::vector<Car>& Cars() const { return cars_; }
    const Overlaps& GetOverlaps() const { return overlaps_; }

    // The cars whose centre got beyond the wall line by more than the margin.
    int CarsBeyondWall(float margin = 0.0f) const
    {
        return static_cast<int>(
            std::count_if(cars_.begin(), cars_.end(), [&](const Car& c) { return c.mostBeyondWall > margin; }));
    }

private:
    struct Body {
        float x = 0.0f, z = 0.0f;   // centre
        float fx = 0.0f, fz = 1.0f; // forward on the ground
    };
    struct State {
        float lapStart = -1.0f;
        int laps = 0;
        bool crossed = false;
        float sampleAt = 0.0f;
        Vec3 velocity;
    };

    static Body BodyOf(const tarn::Vehicle& car)
    {
        const Matrix33& m = car.GetOrientation();
        Body b;
        b.x = car.GetPosition().x;
        b.z = car.GetPosition().z;
        float fx = -m.m[0][2], fz = -m.m[2][2];
        const float length = std::hypot(fx, fz);
        if (length > 0.0f) {
            b.fx = fx / length;
            b.fz = fz / length;
        }
        return b;
    }

    // How far two rectangles must move apart to stop overlapping: the smallest overlap of
    // their extents along the four axes of their sides; 0 when apart.
    static float Depth(const Body& a, const Body& b)
    {
        const float dx = b.x - a.x, dz = b.z - a.z;
        if (dx * dx + dz * dz > kBodyLength * kBodyLength + kBodyWidth * kBodyWidth)
            return 0.0f;
        const float axes[4][2] = {{a.fx, a.fz}, {-a.fz, a.fx}, {b.fx, b.fz}, {-b.fz, b.fx}};
        float least = 1e9f;
        for (const auto& axis : axes) {
            const float gap = std::fabs(dx * axis[0] + dz * axis[1]);
            const float reach = Reach(a, axis) + Reach(b, axis);
            least = std::min(least, reach - gap);
            if (least <= 0.0f)
                return 0.0f;
        }
        return least;
    }

    // Half the rectangle's extent along an axis.
    static float Reach(const Body& body, const float (&axis)[2])
    {
        const float along = std::fabs(body.fx * axis[0] + body.fz * axis[1]);
        const float across = std::fabs(-body.fz * axis[0] + body.fx * axis[1]);
        return 0.5f * kBodyLength * along + 0.5f * kBodyWidth * across;
    }

    float wallBeyondEdge_;
    std::vector<Car> cars_;
    std::vector<State> state_;
    std::vector<float> pairs_; // per pair i < j: when its current overlap began, or -1
    std::vector<char> counted_; // per pair: its current overlap is counted as a long one
    Overlaps overlaps_;
};

} // namespace testing_support
