#pragma once
// The driver's head on its springs inside the player's car. The head is a small free body
// of the car's multibody model ("driver_head"); springs from the chassis hold it, the
// chassis motion pushes it about, and its offset and turn from its rest pose move the
// cockpit camera. The springs act on the head alone: the chassis is not pushed back.
//
// The car's head physics file gives the head's mass, inertia and limits and its springs.
// Cars come with mods, so the file is outside input: values that are not finite are
// refused, the number of springs is bounded (the settle at load runs over every spring up
// to 65,536 times), and a head without mass or inertia is not simulated at all.
#include <cstdint>
#include <vector>

#include "App/Source/Dynamics/PModel/PModel.h"

namespace tarn {

struct HeadSpring {
    enum Kind : int32_t { kNone = -1, kSliding = 0, kNormal = 1, kFreeDamping = 2 };
    int32_t kind = kNone;
    Vec3d direction{0.0, 1.0, 0.0}; // chassis frame; the sliding kind pushes along it
    Vec3d headPoint;                // head body frame
    Vec3d bodyPoint;                // chassis frame
    double collisionLength = 0.0;   // 0: acts at every length
    double stiffness = 0.0;
    double damping = 0.0;
};

class HeadPhysics {
public:
    static constexpr int kMaxSprings = 256;
    static constexpr int kSettlePasses = 0x10000;
    static constexpr int kSpringGrowth = 3;
    static constexpr double kDegreesToRadians = 0.017453292519943295;

    HeadPhysics() = default;
    ~HeadPhysics() { Clear(); }
    HeadPhysics(const HeadPhysics&) = delete;
    HeadPhysics& operator=(const HeadPhysics&) = delete;

    // Clears the record, keeps the head body and its rest pose (chassis frame) and reads
    // the file. Without a head body nothing is read; a file that cannot be opened leaves
    // the record empty.
    void Load(PModel::Body* head, const char* fileName, const Vec3d& restPosition, const Vec3d& restAngles);
    // Every field zero, the springs gone.
    void Clear();
    // Lets the head come to rest under gravity on its springs, the chassis held still,
    // then moves the springs' chassis ends so that this rest pose counts as zero offset and
    // puts the head back at its rest pose. False (springs unchanged) when it never rests.
    bool Settle(const PModel::Body& chassis);
    // Adds the springs' forces to the head's accumulators. Allocates nothing.
    void ApplySprings(const PModel::Body& chassis);
    // The head's offset from its rest position (chassis frame) and its angles against the
    // chassis, scaled by the player's "Head Physics" (and "Head Rotation" for the angles),
    // each component held within its limits when clamp is set. Zeros without a simulated
    // head.
    void GetOffset(const PModel::Body& chassis, Vec3d& offset, Vec3d& angles, bool clamp) const;

    bool IsSimulated() const { return head_ && simulated_; }
    int GetSpringCount() const { return static_cast<int>(springs_.size()); }
    const HeadSpring& GetSpring(int i) const { return springs_[static_cast<size_t>(i)]; }
    PModel::Body* GetHead() const { return head_; }

    Vec3d restPosition;
    Vec3d restAngles;
    Vec3d minPos, maxPos;
    Vec3d minOri, maxOri; // radians

private:
    void ReadFile(const char* fileName);
    // The head's unscaled offset and angles against the chassis.
    void GetRawOffset(const PModel::Body& chassis, Vec3d& offset, Vec3d& angles) const;
    void AddGravityAndSprings(const PModel::Body& chassis);
    // The head still at its rest pose against the chassis.
    void PlaceAtRest(const PModel::Body& chassis);

    PModel::Body* head_ = nullptr;
    bool simulated_ = false;
    std::vector<HeadSpring> springs_;
};

} // namespace tarn
