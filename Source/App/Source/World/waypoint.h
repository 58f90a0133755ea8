#pragma once
// One node of the computer drivers' waypoint paths: a point on the track with the track's
// width around it, the racing line as a lateral offset, links to its neighbours and a set
// of values derived from them that the drivers read while driving (direction, heading,
// curvature, free room to each side, lateral costs, speeds, cumulative time).
//
// The waypoint file's "wp_*" keys fill one record through ReadKey; the database loads the
// file, links the records and runs the derived computations over the whole path. The
// perpendicular points to the right of the path: negative lateral offsets lie to the left.
#include <cstdint>

#include "Framework/Vec3.h"

class LineParser;

namespace tarn {

struct Waypoint {
    // Gravity on level ground, and the smallest look-ahead angle a node keeps, so that a
    // straight never reads as perfectly aligned.
    static constexpr float kGravity = -9.81f;
    static constexpr float kMinLookAheadAngle = 0.02411f;
    // The clearance table looks this far ahead; unreached entries hold it.
    static constexpr float kLateralCostReach = 500.0f;
    static constexpr int kLateralCostHalf = 8;
    static constexpr int kLookAheadCount = 4;
    // Path ids: 0 the track's racing line, 1 .. pit lanes the pit lanes, this one the
    // track's own pit-lane branch.
    static constexpr int kPitBranchPath = 200;

    // What ReadKey made of a line.
    enum KeyResult {
        kNotWaypointKey = 0, // no "wp_*" key: the line is the caller's
        kKeyRead = 1,        // a key of this record was stored
        kRecordClosed = 2,   // "wp_ptrs": stored, and the following keys fill the next record
    };

    float plannedSpeed = 0.0f; // the speed the last computer driver planned here, m/s
    Vec3 position;
    Vec3 segmentVector;        // to the next node's position
    float dryLine = 0.0f;      // lateral offsets of the racing line, dry and wet
    float wetLine = 0.0f;
    Vec3 perpendicular;        // unit vector across the track, to the right
    float leftWidth = 0.0f;    // from the position to the track's edge on each side
    float rightWidth = 0.0f;
    float furtherWidths[2] = {0.0f, 0.0f}; // stored as the file gives them
    float segmentLength = 0.0f;  // line point to the next node's line point
    float branchDistance = 0.0f; // line point to the branch node's line point
    int32_t score = 0;
    float lapDistance = 0.0f;    // along the lap from the finish line
    float pathDistance = 0.0f;   // along a pit lane from its entry; 0 elsewhere
    float leftRoom = 0.0f;       // free width from the line to each side
    float rightRoom = 0.0f;
    float leftDrivableWidth = 0.0f; // from the position; what GetOutsideDistance measures
    float rightDrivableWidth = 0.0f;
    float leftExtraWidth = 0.0f;    // beyond the track's edge
    float rightExtraWidth = 0.0f;
    float leftTotalWidth = 0.0f;    // width + extra width
    float rightTotalWidth = 0.0f;
    float lateralCurvature = 0.0f;  // signed 1/radius of the line, horizontal plane
    float verticalCurvature = 0.0f;
    Vec3 gravity{0.0f, kGravity, 0.0f}; // in the node's frame: lateral, vertical, along
    float gripFactor = 1.0f;
    float brakingSpeed = 0.0f;      // speed profile, m/s
    float cornerSpeedValue = 0.0f;
    float cumulativeTime = 0.0f;    // reference time from the finish line to here
    Vec3 linePoint;                 // position + lateral in use x perpendicular
    Vec3 smoothedLinePoint;
    float lateralInUse = 0.0f;      // the line offset for the current wetness
    Vec3 unitDirection;             // towards the next node's line point
    float forwardTurnDistance = 0.0f;
    float backwardTurnDistance = 0.0f;
    float heading = 0.0f;
    float lookAheadAngles[kLookAheadCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Distance ahead to the first node whose room is at most a + 1 m: entries 0..7 the
    // left side, 8..15 the right side.
    float lateralCosts[2 * kLateralCostHalf] = {};
    Waypoint* previous = nullptr;
    Waypoint* next = nullptr;
    Waypoint* branch = nullptr;
    float colourValue = 0.0f;  // debug drawing
    float grooveLateral = 0.0f;
    int32_t previousIndex = -1;
    int32_t nextIndex = -1;
    int32_t branchIndex = -1;
    int32_t pathId = -1;
    int32_t bitFields = 0;
    int32_t eventType = 0;     // read by the driving code
    int32_t eventValue = 0;
    // The lap section (0, 1, 2) the node lies in, from the track's sector lengths; set with
    // the derived data.
    int32_t lapSection = 0;
    // The path kind (1: the edge grip of the player's tyres does not apply here) and the
    // lateral offsets, along the perpendicular, of the track edge and of the line that the
    // wetness is measured from.
    int32_t pathKind = 0;
    float edgeOffset = 0.0f;
    float lineOffset = 0.0f;
    // How far into the pit lane the node lies, one value for each side of the track that
    // the pits may be on (the track's left-handed pits select the second); 5 and more
    // mark the lane along the boxes, where the player's car is led into and out of its box.
    float pitLaneValues[2] = {0.0f, 0.0f};

    // Stores the "wp_*" key of the parser's held (classified) line in this record.
    KeyResult ReadKey(LineParser& parser);

    // The segment vector, once the links are resolved.
    void ComputeDirection();
    // Which side of the waypoint's direction a point lies on, in the ground plane: the
    // sign of the vertical part of direction x (point - position); 1, -1, or 0 on the line.
    float SideTest(const Vec3& point) const;
    // Takes the line for wetness w (0 fully wet, 1 dry).
    void SetWetness(float w);
    // Direction, rooms, total widths, heading and look-ahead angles from the current
    // line points of this node and those ahead. The database runs it for the nodes that
    // HasDerivedData.
    void ComputeDerived();
    bool HasDerivedData(int pitLaneCount) const
    {
        return (pathId >= 0 && pathId <= pitLaneCount) || pathId == kPitBranchPath;
    }
    void Smooth();
    // Lateral curvature from the smoothed line points around this node; resets the
    // vertical curvature and the gravity to level ground.
    void ComputeCurvature();
    void ComputeTurnDistances();
    // Walks at most walkLimit nodes ahead (the database's count): a zero-length cycle of
    // links would otherwise never reach the table's 500 m.
    void BuildLateralCostTable(int walkLimit);
    // The clearance for lateral offset x (metres; negative to the left).
    float GetLateralCost(float x) const;
    // Other's lap distance minus this one's, the shorter way round the lap.
    float GetLapDistanceDelta(const Waypoint& other) const;
    // Other's path distance minus this one's; 99999 without other.
    float GetPathDistanceDelta(const Waypoint* other) const;
    // How far point lies outside this node's box (negative inside); 10 without both links.
    float GetOutsideDistance(const Vec3& point) const;
    // How far point lies beyond the track's edge (leftWidth, rightWidth) on its side of
    // the node, across the track only; negative within the track.
    float GetBeyondEdge(const Vec3& point) const;
};

} // namespace tarn
