#pragma once
// Reading actor and motion files from memory. The files are chunked and little-endian:
// a header ("LMA " with major, minor and kind, or "FXA "/"FXM " with major and minor),
// then chunks of (id, size[, version]) and their data. Nodes, meshes, skinning, limits
// and the repositioning node make an actor; motion parts and their key tracks make a
// motion. Chunks the module does not use are skipped by their size.
//
// The files are content that users replace, so nothing in them is trusted: every size
// and count is checked against the bytes that remain, every number that names a node, a
// vertex or an org vertex against what it names, and every value for being finite. A
// chunk that fails a check ends the reading; what was read before it stays, and the load
// still gives the actor or motion, with the problem in the report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Motion.h"

namespace plat::anim {

struct LoadReport {
    // Why the reading stopped before the end of the file; empty when it read it all.
    std::string damage;
    // Nodes whose parent chain led back to themselves and became root nodes.
    std::vector<std::string> brokenCycles;
};

// The actor in the file, or null when its header is not an actor file's of major
// version 1. name becomes the actor's name.
std::unique_ptr<Actor> LoadActor(const uint8_t* data, size_t size, const std::string& name,
                                 LoadReport* report = nullptr);
// The motion in the file, or null when its header is not a motion file's.
std::unique_ptr<Motion> LoadMotion(const uint8_t* data, size_t size, const std::string& name,
                                   LoadReport* report = nullptr);

} // namespace plat::anim
