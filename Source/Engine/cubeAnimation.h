#pragma once
// Keyframe animations of meshes: named tracks of position and rotation keys that move
// parts of a geometry over time. The scene owns the animation data and frees it when it
// unloads; each geometry holds one animation object per animation it plays, whose
// targets receive the posed rotation and position of their track.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Timer.h"

namespace tarn {

class cubeGeometry;

// Animation data kinds.
constexpr uint32_t kAnimationKeyframes = 0x1;
constexpr uint32_t kAnimationRecords = 0x2;

// Animation object flag bits.
constexpr uint32_t kAnimationPlaying = 0x100;
constexpr uint32_t kAnimationPaused = 0x200;
constexpr uint32_t kAnimationLooping = 0x400;
constexpr uint32_t kAnimationForward = 0x800;
constexpr uint32_t kAnimationPosed = 0x1000;

// A target whose track index is this is not animated.
constexpr uint8_t kNoTrack = 255;

struct cubeAnimationKey {
    float time = 0.0f;
    float position[3] = {};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // quaternion x, y, z, w
};

struct cubeAnimationTrack {
    std::vector<cubeAnimationKey> keys;
};

// The second kind of record: items that each own one allocated block.
struct cubeAnimationItem {
    std::unique_ptr<uint8_t[]> block;
};
struct cubeAnimationRecord {
    std::vector<cubeAnimationItem> items;
};

class cubeAnimationData {
public:
    // Frees the tracks and their keys, or the records, their items and blocks; 0.
    static int Free(cubeAnimationData* data);

    std::string name;
    uint32_t kind = kAnimationKeyframes;
    float duration = 0.0f;
    // The number of keys the pose steps through; each track holds its own keys.
    int32_t keyCount = 0;
    std::vector<cubeAnimationTrack> tracks;
    std::vector<cubeAnimationRecord> records;
};

struct cubeAnimationTarget {
    uint8_t track = kNoTrack;
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float position[3] = {};
};

class cubeAnimation {
public:
    // Poses every target at time t (limited to the duration) and marks the geometry's
    // instance for a new transform.
    void Pose(cubeGeometry* geometry, float t);
    // Null does nothing.
    static void Pause(cubeAnimation* animation);

    uint32_t flags = 0;
    HiResTimer timer;
    int32_t currentKey = 0;
    std::vector<cubeAnimationTarget> targets;
    cubeAnimationData* data = nullptr; // owned by the scene
};

} // namespace tarn
