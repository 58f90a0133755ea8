/*
 * Positions come in through SetControlPoints, whether from a caller, from Read or from CopyFrom,
 * and it works out the chord distances and the usable length from them. Evaluate turns a distance
 * into a position by choosing four neighbouring points and blending them, and it keeps the
 * parameter and started flag that CopyFrom carries over. Write puts out the positions alone, since
 * reading them back rebuilds the distances.
 */
#include "App/Source/Presentation/movementpath.h"

#include "App/Source/Presentation/cameratext.h"
#include "Framework/SmartFile.h"

// Leaves parameter and started as they were; Clear is what resets them.
int MovementPath::SetControlPoints(const Vec3* positions, int32_t pointCount)
{
    if (!positions || pointCount < kMinPoints)
        return 1;
    auto fresh = std::make_unique<ControlPoint[]>(static_cast<size_t>(pointCount));
    for (int32_t i = 0; i < pointCount; ++i) {
        fresh[i].position = positions[i];
        fresh[i].distance = i == 0 ? 0.0f : fresh[i - 1].distance + (positions[i] - positions[i - 1]).Length();
    }
    points = std::move(fresh);
    count = pointCount;
    // Five points 10 apart have distances 0 to 40 and a length of 20, which matches the two pieces
    // between points 1 and 3.
    length = points[count - 3].distance;
    return 0;
}

const MovementPath::ControlPoint* MovementPath::GetControlPoint(int32_t i) const
{
    return i >= 0 && i < count ? &points[i] : nullptr;
}

// The result points to a member that the next call overwrites, so a caller must copy it to keep
// it.
const Vec3* MovementPath::Evaluate(float s)
{
    if (!Exists())
        return nullptr;
    started = true;
    // A parameter that is not a number goes to the start rather than nowhere.
    if (!(s >= 0.0f)) {
        parameter = 0.0f;
        evaluated_ = points[1].position;
        return &evaluated_;
    }
    if (s >= length) {
        parameter = length;
        evaluated_ = points[count - 2].position;
        return &evaluated_;
    }
    // Stopping at count - 4 keeps k + 3 inside the array. Distances k to k + 1 pace the piece
    // between points k + 1 and k + 2: for five points 10 apart, s = 15 gives k = 1 and t = 0.5.
    int32_t k = 0;
    while (k < count - 4 && !(points[k].distance <= s && s < points[k + 1].distance))
        ++k;
    const float span = points[k + 1].distance - points[k].distance;
    const float t = span > 0.0f ? (s - points[k].distance) / span : 0.0f;
    const float t2 = t * t, t3 = t2 * t;
    const Vec3& p0 = points[k].position;
    const Vec3& p1 = points[k + 1].position;
    const Vec3& p2 = points[k + 2].position;
    const Vec3& p3 = points[k + 3].position;
    // At t = 0 only p1 counts and at t = 1 only p2, so neighbouring pieces meet. At t = 0.5 the
    // weights are -0.0625, 0.5625, 0.5625 and -0.0625.
    evaluated_ = 0.5f * ((2.0f * t2 - t3 - t) * p0 + (3.0f * t3 - 5.0f * t2 + 2.0f) * p1 +
                         (4.0f * t2 - 3.0f * t3 + t) * p2 + (t3 - t2) * p3);
    parameter = s;
    return &evaluated_;
}

void MovementPath::Read(KovUtility::SmartFile& file)
{
    LineParser parser;
    Vec3 read[kMaxReadPoints];
    int32_t readCount = 0;
    for (;;) {
        const int kind = cameratext::NextLine(file, parser);
        if (kind == cameratext::kEndOfFile || kind == LineParser::kLineBlockEnd || kind == LineParser::kLineNoToken)
            break;
        Vec3 point;
        if (kind == LineParser::kLineContent && cameratext::ReadVec3(parser, "CONTROLPOINT", point) &&
            readCount < kMaxReadPoints)
            read[readCount++] = point;
    }
    if (readCount >= kMinPoints)
        SetControlPoints(read, readCount);
}

int MovementPath::Write(KovUtility::SmartFile& file, int indent) const
{
    if (!Exists())
        return 1;
    const cameratext::Indent blanks(indent);
    file.Printf("%s%s\n", blanks.c_str(), "MovementPath");
    file.Printf("%s{\n", blanks.c_str());
    for (int32_t i = 0; i < count; ++i) {
        const Vec3& p = points[i].position;
        file.Printf("%s  ControlPoint=(%s, %s, %s)\n", blanks.c_str(), cameratext::Fixed(p.x).c_str(),
                    cameratext::Fixed(p.y).c_str(), cameratext::Fixed(p.z).c_str());
    }
    file.Printf("%s}\n", blanks.c_str());
    return 0;
}

void MovementPath::Clear()
{
    points.reset();
    count = 0;
    length = 0.0f;
    parameter = 0.0f;
    started = false;
}

void MovementPath::CopyFrom(const MovementPath& other)
{
    if (&other == this)
        return;
    // Clearing before the check makes the copy of an empty path empty too.
    Clear();
    if (!other.Exists())
        return;
    // A path set through SetControlPoints may hold more points than a file gives.
    auto copied = std::make_unique<Vec3[]>(static_cast<size_t>(other.count));
    for (int32_t i = 0; i < other.count; ++i)
        copied[i] = other.points[i].position;
    SetControlPoints(copied.get(), other.count);
    parameter = other.parameter;
    started = other.started;
}
