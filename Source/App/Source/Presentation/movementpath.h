#pragma once
// The path a tracking camera travels along, and that the grid walk follows: up to twenty
// control points joined by a uniform Catmull-Rom spline. The curve runs from the second
// point to the last but one; the first and the last point only shape its ends. Positions
// are kept negated, like every engine camera position (world = minus the stored value).
#include <cstdint>
#include <memory>

#include "Framework/Vec3.h"

namespace KovUtility {
class SmartFile;
}

class MovementPath {
public:
    // Fewer points than this make no curve: the spline needs one on either side.
    static constexpr int32_t kMinPoints = 4;
    // Points past this many in a file are read and dropped.
    static constexpr int32_t kMaxReadPoints = 20;

    struct ControlPoint {
        Vec3 position;
        float distance = 0.0f; // along the chords from the first point
    };

    MovementPath() = default;
    MovementPath(const MovementPath&) = delete;
    MovementPath& operator=(const MovementPath&) = delete;

    // Replaces the path by the given positions and works out the distances; 1 and no
    // change when points is null or fewer than kMinPoints are given.
    int SetControlPoints(const Vec3* points, int32_t pointCount);
    // Null when i is not a point of the path.
    const ControlPoint* GetControlPoint(int32_t i) const;
    // The point at distance s along the curve, clamped to its ends; null without a path.
    // Marks the path started and remembers s (clamped) as the current parameter.
    const Vec3* Evaluate(float s);

    // Reads "ControlPoint" lines up to the closing brace or the end of the file. A path
    // of fewer than kMinPoints leaves the one held as it was.
    void Read(KovUtility::SmartFile& file);
    // The "MovementPath" block at indent; 1 and nothing written without a path.
    int Write(KovUtility::SmartFile& file, int indent) const;
    void Clear();
    void CopyFrom(const MovementPath& other);

    bool Exists() const { return count >= kMinPoints; }

    std::unique_ptr<ControlPoint[]> points;
    int32_t count = 0;
    float length = 0.0f;    // usable length: the distance of point count - 3
    float parameter = 0.0f; // current distance along the curve
    bool started = false;

private:
    Vec3 evaluated_;
};
