/*
 * Feeds bytes made by the asset writer to the importer and builds the small descriptions such
 * bytes are made from. Tests combine nodes, vertices, keys and parts into a description, have the
 * writer turn it into file bytes, and pass these to ReadActor or ReadMotion, which return an
 * object the caller owns. The functions are inline so that several test files can include them.
 */
#pragma once
// Reading actor and motion bytes written by the asset writer, and small descriptions the
// animation tests share.
#include <cmath>
#include <memory>
#include <string>

#include "Platform/Animation/Importer.h"
#include "assetwriter/AnimWriter.h"

namespace anim_test {

inline std::unique_ptr<plat::anim::Actor> ReadActor(const std::string& bytes, plat::anim::LoadReport* report = nullptr)
{
    return plat::anim::LoadActor(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test", report);
}

inline std::unique_ptr<plat::anim::Motion> ReadMotion(const std::string& bytes, plat::anim::LoadReport* report = nullptr)
{
    return plat::anim::LoadMotion(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test", report);
}

inline assetwriter::AnimNode Node(const std::string& name, const std::string& parent, float x = 0, float y = 0,
                                  float z = 0)
{
    assetwriter::AnimNode node;
    node.name = name;
    node.parent = parent;
    node.position[0] = x;
    node.position[1] = y;
    node.position[2] = z;
    return node;
}

inline assetwriter::AnimVertex Vertex(float x, float y, float z, int32_t org)
{
    assetwriter::AnimVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.org = org;
    return v;
}

// Position keys use x, y and z and leave w at its default; rotation keys fill all four as a
// quaternion.
inline assetwriter::AnimKey Key(float time, float x, float y, float z, float w = 1.0f)
{
    assetwriter::AnimKey key;
    key.time = time;
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    key.value[3] = w;
    return key;
}

// A rotation key of angle radians about the y axis.
inline assetwriter::AnimKey YawKey(float time, float angle)
{
    // A unit quaternion holds half the angle: a half turn gives y = 1 and w = 0.
    return Key(time, 0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
}

inline assetwriter::AnimMotionPart MovingPart(const std::string& name, std::vector<assetwriter::AnimTrack> tracks)
{
    assetwriter::AnimMotionPart part;
    part.part.name = name;
    part.tracks = std::move(tracks);
    return part;
}

} // namespace anim_test
