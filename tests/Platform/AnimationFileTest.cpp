// The actor and motion file reader against files written by the asset writer: header
// forms and chunk header widths, every version of the chunks the game uses, skipped and
// misplaced chunks, the steps after the chunks, and damaged files, which must end the
// reading without reading outside the file and keep what was read.
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "Platform/Animation/Importer.h"
#include "Platform/AnimationTestSupport.h"
#include "assetwriter/AnimWriter.h"

using namespace assetwriter;
using namespace anim_test;
namespace anim = plat::anim;

namespace {

// Overwrites four bytes in place, lowest byte first, so the file keeps its length and only the
// chosen field becomes wrong. The offset is not checked: offset + 3 must lie inside the string.
// The damaged-file tests pass offsets built from SizeOffsets(), so the bytes must come from the
// same AnimFile, with no chunk added in between.
void Patch32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// The tolerance is absolute, not relative, which suits the small coordinates used here. A failure
// reports the line inside this helper, so callers that loop over cases are told apart only by
// their other messages.
void ExpectNear(const anim::Vec3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void ExpectMatrixNear(const anim::Mat4& a, const anim::Mat4& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << "element " << i;
}

// Builds the smallest mesh that can be read: one submesh whose three vertices use org vertices 0,
// 1 and 2. An orgCount of 3 is therefore the lowest valid value; passing 2 leaves the last vertex
// pointing outside the count, which one of the damaged-file cases relies on.
AnimMesh TriangleMesh(int32_t node, int32_t orgCount = 3)
{
    AnimMesh mesh;
    mesh.node = node;
    mesh.orgVertexCount = orgCount;
    AnimSubMesh sub;
    sub.vertices = {Vertex(0, 0, 0, 0), Vertex(1, 0, 0, 1), Vertex(0, 1, 0, 2)};
    sub.indices = {0, 1, 2};
    mesh.subMeshes.push_back(sub);
    return mesh;
}

} // namespace

// Pairs each header form with one node chunk version, then checks that the actor loads or is
// refused as a whole. A refused header gives a null actor, unlike damage further into the file,
// which still gives an actor holding what was read.
TEST(AnimationFile, HeaderFormsAndChunkHeaderWidths)
{
    struct Case {
        const char* what;
        AnimFile file;
        int nodeVersion;
        bool loads;
    };
    Case cases[] = {
        {"LMA 1.0, 8-byte chunk headers", AnimFile(true, AnimFile::Form::kLma, 1, 0), 1, true},
        {"LMA 1.1, 12-byte chunk headers", AnimFile(true, AnimFile::Form::kLma, 1, 1), 3, true},
        {"FXA 1.2", AnimFile(true, AnimFile::Form::kFx, 1, 2), 2, true},
        {"FXA 1.0", AnimFile(true, AnimFile::Form::kFx, 1, 0), 1, true},
        {"LMA of kind 0 (a motion)", AnimFile(true, AnimFile::Form::kLma, 1, 1, 0), 3, false},
        {"LMA of major version 2", AnimFile(true, AnimFile::Form::kLma, 2, 0), 1, false},
        {"FXA of major version 2", AnimFile(true, AnimFile::Form::kFx, 2, 1), 3, false},
        {"FXM given to the actor loader", AnimFile(false, AnimFile::Form::kFx, 1, 1), 3, false},
    };
    // The reference is not const because the table holds files with only a header; the two nodes
    // are added to each one here. The child names its parent, so a correct index of 0 shows that
    // names were read at the right place for that chunk header width.
    for (Case& c : cases) {
        c.file.Node(Node("Root", ""), c.nodeVersion);
        c.file.Node(Node("Child", "Root", 0, 2, 0), c.nodeVersion);
        anim::LoadReport report;
        auto actor = ReadActor(c.file.Bytes(), &report);
        // Compares against the expected outcome instead of plain non-null, so refused headers are
        // checked by the same line. The skip below is then reached just by cases that were meant
        // to be refused.
        ASSERT_EQ(actor != nullptr, c.loads) << c.what;
        if (!actor)
            continue;
        EXPECT_TRUE(report.damage.empty()) << c.what << ": " << report.damage;
        ASSERT_EQ(actor->GetNumNodes(), 2) << c.what;
        EXPECT_EQ(actor->GetNode(1)->name, "Child") << c.what;
        EXPECT_EQ(actor->GetNode(1)->parent, 0) << c.what;
    }
    // Three bytes are shorter than the four-character mark "LMA ", and the next line has no bytes
    // at all. Both must be refused without reading past the end of the string.
    EXPECT_EQ(ReadActor(std::string("LMA")), nullptr);
    EXPECT_EQ(ReadActor(std::string()), nullptr);

    // Motions: "LMA " with kind 0 or "FXM "; an actor header is refused.
    for (AnimFile file : {AnimFile(false), AnimFile(false, AnimFile::Form::kFx, 1, 0)}) {
        file.Part(AnimPart{}, 1);
        EXPECT_NE(ReadMotion(file.Bytes()), nullptr);
    }
    EXPECT_EQ(ReadMotion(AnimFile(true).Bytes()), nullptr);
    EXPECT_EQ(ReadMotion(AnimFile(true, AnimFile::Form::kFx).Bytes()), nullptr);
}

// Writes one node with a distinct value in each part of its pose through the three chunk versions
// and expects the same result from each. Node order in the file fixes the indices: 0 is the
// parent, 1 the node under test and 2 the orphan.
TEST(AnimationFile, NodeVersionsGiveTheSameNode)
{
    AnimNode node = Node("Bip01 Spine", "Bip01", 1.5f, -2.0f, 0.25f);
    // A quaternion holds the sine and cosine of half the angle, so a turn of 0.7 about x is stored
    // as sin(0.35) in x and cos(0.35) in w, about 0.343 and 0.939.
    const float half = 0.5f * 0.7f;
    const float rotation[4] = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
    std::memcpy(node.rotation, rotation, sizeof rotation);
    node.scale[0] = 2.0f;
    node.scale[2] = 0.5f;
    for (int version = 1; version <= 3; ++version) {
        AnimFile file(true);
        file.Node(Node("Bip01", ""), version);
        file.Node(node, version);
        file.Node(Node("Orphan", "NotInTheFile"), version);
        auto actor = ReadActor(file.Bytes());
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->GetNumNodes(), 3) << "version " << version;
        const anim::Node& read = *actor->GetNode(1);
        EXPECT_EQ(read.name, "Bip01 Spine") << "version " << version;
        EXPECT_EQ(read.parentName, "Bip01");
        EXPECT_EQ(read.parent, 0);
        ExpectNear(read.bindPosition, 1.5f, -2.0f, 0.25f);
        EXPECT_NEAR(read.bindRotation.x, rotation[0], 1e-6f);
        EXPECT_NEAR(read.bindRotation.w, rotation[3], 1e-6f);
        ExpectNear(read.bindScale, 2.0f, 1.0f, 0.5f);
        EXPECT_EQ(actor->GetNode(2)->parent, -1) << "a parent name not in the file makes a root node";
        // The list holds node 1 alone, so the orphan must not have been attached to the first node
        // as a fallback.
        EXPECT_EQ(actor->GetNode(0)->children, std::vector<int32_t>{1});
    }
}

// Reads the same two-submesh mesh through each mesh version and several UV set counts, then checks
// how the submeshes are joined into shared arrays. The second part checks which mesh receives the
// skinning when a node has both kinds.
TEST(AnimationFile, MeshVersionsUvSetsAndSubmeshIndices)
{
    AnimMesh mesh;
    mesh.orgVertexCount = 4;
    AnimSubMesh first;
    first.vertices = {Vertex(0, 0, 0, 0), Vertex(1, 0, 0, 1), Vertex(0, 1, 0, 2)};
    // Only this vertex gets UVs that are not the default, so finding the pair at its expected
    // place later shows that the UV array is laid out correctly.
    first.vertices[1].uvs = {0.25f, 0.75f};
    first.indices = {0, 1, 2};
    AnimSubMesh second;
    second.material = 3;
    second.vertices = {Vertex(5, 5, 5, 3), Vertex(1, 0, 0, 1), Vertex(0, 1, 0, 2)};
    second.indices = {0, 2, 1};
    mesh.subMeshes = {first, second};

    struct Case {
        int version;
        int32_t uvSets;
        size_t uvFloats;
    };
    // The expected float count is vertices times sets times two: 6 * 1 * 2 = 12, 6 * 2 * 2 = 24,
    // and 0 without sets.
    for (const Case& c : {Case{1, 1, 12}, Case{2, 1, 12}, Case{3, 0, 0}, Case{3, 2, 24}}) {
        mesh.uvSetCount = c.uvSets;
        AnimFile file(true);
        file.Node(Node("Body", ""));
        file.Mesh(mesh, c.version);
        anim::LoadReport report;
        auto actor = ReadActor(file.Bytes(), &report);
        ASSERT_NE(actor, nullptr);
        EXPECT_TRUE(report.damage.empty()) << report.damage;
        const anim::Mesh* read = actor->GetNode(0)->GetMesh(0);
        ASSERT_NE(read, nullptr) << "version " << c.version;
        EXPECT_EQ(read->uvSetCount, c.uvSets) << "version " << c.version;
        EXPECT_EQ(read->uvs.size(), c.uvFloats) << "version " << c.version;
        if (c.uvSets > 0) {
            // UVs are stored vertex by vertex with all sets of a vertex together, so vertex 1
            // starts after uvSets * 2 floats: at 2 with one set and at 4 with two.
            EXPECT_FLOAT_EQ(read->uvs[static_cast<size_t>(c.uvSets) * 2], 0.25f);
            EXPECT_FLOAT_EQ(read->uvs[static_cast<size_t>(c.uvSets) * 2 + 1], 0.75f);
        }
        ASSERT_EQ(read->GetNumVertices(), 6);
        EXPECT_EQ(read->orgVertices[3], 3);
        ASSERT_EQ(read->subMeshes.size(), 2u);
        EXPECT_EQ(read->subMeshes[1].material, 3);
        EXPECT_EQ(read->subMeshes[1].firstVertex, 3);
        // Index 0 of the second submesh is that submesh's first vertex.
        ASSERT_EQ(read->indices.size(), 6u);
        // Indices are moved by the submesh's firstVertex when the arrays are joined: the second
        // submesh's {0, 2, 1} becomes {3, 5, 4}. Without that shift its triangle would use the
        // first submesh's vertices.
        EXPECT_EQ(read->indices[3], 3u);
        EXPECT_EQ(read->indices[4], 5u);
        ExpectNear(read->positions[read->indices[3]], 5, 5, 5);
    }

    // A collision mesh goes to its own slot, and the skinning to it.
    mesh.uvSetCount = 1;
    AnimMesh collision = TriangleMesh(0);
    collision.collision = true;
    AnimFile file(true);
    file.Node(Node("Body", ""));
    file.Mesh(mesh, 2);
    file.Mesh(collision, 2);
    // The skin has one influence list for each of the collision mesh's three org vertices; the
    // first is bound fully to bone 0 and the other two are empty. The ordinary mesh has four org
    // vertices, so the two are not interchangeable.
    file.Skinning(AnimSkin{0, {{{0, 1.0f}}, {}, {}}});
    auto actor = ReadActor(file.Bytes());
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->GetNode(0)->GetCollisionMesh(0), nullptr);
    EXPECT_NE(actor->GetNode(0)->GetCollisionMesh(0)->skin, nullptr);
    EXPECT_EQ(actor->GetNode(0)->GetMesh(0)->skin, nullptr);
}

// Each track is shifted by its own first key time, independently of other tracks, and the motion
// length is taken after the shift.
TEST(AnimationFile, TracksStartAtZeroAndGiveTheLength)
{
    auto motion = ReadMotion(MotionFileBytes(
        {MovingPart("Bip01", {{'P', {Key(0.5f, 0, 0, 0), Key(1.0f, 1, 0, 0), Key(1.5f, 2, 0, 0)}},
                              {'R', {YawKey(0.0f, 0.0f), YawKey(0.75f, 1.0f)}}}),
         MovingPart("Bip01 Head", {{'S', {Key(0.2f, 1, 1, 1), Key(0.4f, 2, 2, 2)}}})}));
    ASSERT_NE(motion, nullptr);
    ASSERT_EQ(motion->GetNumParts(), 2);
    const anim::MotionPart& root = *motion->GetPart(0);
    ASSERT_EQ(root.positionKeys.size(), 3u);
    // The position keys at 0.5, 1.0 and 1.5 lose the first key's 0.5 and become 0, 0.5 and 1.0.
    EXPECT_FLOAT_EQ(root.positionKeys[0].time, 0.0f);
    EXPECT_FLOAT_EQ(root.positionKeys[1].time, 0.5f);
    EXPECT_FLOAT_EQ(root.positionKeys[2].time, 1.0f);
    EXPECT_FLOAT_EQ(root.rotationKeys[1].time, 0.75f) << "a track starting at 0 is not moved";
    // The keys at 0.2 and 0.4 become 0 and 0.2. The subtraction is not exact in floats, hence the
    // explicit tolerance.
    EXPECT_NEAR(motion->GetPart(1)->scaleKeys[1].time, 0.2f, 1e-6f);
    // The longest shifted track decides: 1.0 from the positions, against 0.75 for the rotations
    // and 0.2 for the scales. Unshifted times would give 1.5.
    EXPECT_FLOAT_EQ(motion->GetMaxTime(), 1.0f);

    // Parts of version 1 and 2 name themselves in fixed fields; the pose is kept.
    for (int version = 1; version <= 2; ++version) {
        AnimFile file(false);
        AnimPart part;
        part.name = "Bip01 Pelvis";
        part.position[1] = 0.9f;
        file.Part(part, version);
        auto read = ReadMotion(file.Bytes());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetNumParts(), 1);
        EXPECT_EQ(read->GetPart(0)->name, "Bip01 Pelvis");
        // The part has no keys, so sampling at any time gives the pose's position; with nothing to
        // play, the length below is 0.
        EXPECT_FLOAT_EQ(read->GetPart(0)->SamplePosition(0.3f).y, 0.9f);
        EXPECT_FLOAT_EQ(read->GetMaxTime(), 0.0f);
    }
}

TEST(AnimationFile, UnknownChunksAreSkippedAndMisplacedOnesEndTheReading)
{
    AnimFile actorFile(true);
    actorFile.Node(Node("A", ""));
    actorFile.Raw(99, 1, std::string(17, 'x'));   // an id not in the table
    actorFile.Raw(0, 9, std::string(40, 'y'));    // a known id with an unknown version
    actorFile.Raw(6, 2, std::string(12, 'z'));    // a kind the game does not use
    actorFile.Event(1.0f, "sound", "x");          // a motion chunk
    actorFile.Node(Node("B", "A"));
    anim::LoadReport report;
    auto actor = ReadActor(actorFile.Bytes(), &report);
    ASSERT_NE(actor, nullptr);
    // Node B is written after the motion chunk, so a count of 1 shows both that the earlier odd
    // chunks were passed over and that reading stopped at the event.
    EXPECT_EQ(actor->GetNumNodes(), 1) << "a motion chunk in an actor file ends the reading";
    EXPECT_FALSE(report.damage.empty());

    AnimFile skipping(true);
    skipping.Node(Node("A", ""));
    skipping.Raw(99, 1, std::string(17, 'x'));
    skipping.Raw(0, 9, std::string(40, 'y'));
    // The limit chunk follows directly after the skipped ones, so it is found only if each skip
    // advanced by exactly the chunk's size.
    skipping.Limit(0);
    skipping.Node(Node("B", "A"));
    // The report still holds the damage from the first file. The empty check below therefore also
    // requires that a new read clears the old text.
    actor = ReadActor(skipping.Bytes(), &report);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(report.damage.empty()) << report.damage;
    EXPECT_EQ(actor->GetNumNodes(), 2);
    EXPECT_TRUE(actor->GetNode(0)->hasLimits);

    AnimFile motionFile(false);
    // An event is accepted before any part exists, whereas keys need a part before them, as the
    // last file in this test shows.
    motionFile.Event(0.5f, "step", "left", 1);
    motionFile.Raw(42, 1, "abc");
    motionFile.Part(AnimPart{});
    motionFile.Keys('P', {Key(0, 0, 0, 0), Key(2, 1, 0, 0)});
    motionFile.Event(0.5f, "step", "right", 2);
    auto motion = ReadMotion(motionFile.Bytes(), &report);
    ASSERT_NE(motion, nullptr);
    EXPECT_TRUE(report.damage.empty()) << report.damage;
    EXPECT_FLOAT_EQ(motion->GetMaxTime(), 2.0f);

    AnimFile early(false);
    // Keys belong to the part read before them. With none yet, the chunk is misplaced and the
    // reading ends, so the valid part after it is not read either.
    early.Keys('P', {Key(0, 0, 0, 0), Key(2, 1, 0, 0)});
    early.Part(AnimPart{});
    motion = ReadMotion(early.Bytes(), &report);
    ASSERT_NE(motion, nullptr) << "what was read stays: here, an empty motion";
    EXPECT_EQ(motion->GetNumParts(), 0);
    EXPECT_FALSE(report.damage.empty());
}

// Checks the local matrix for each multiplication order, and that a missing FileInformation chunk
// (-1) and an unknown order (7) both give the same result as order 1.
TEST(AnimationFile, MultiplicationOrderBuildsTheLocalMatrix)
{
    AnimNode node = Node("N", "", 1, 2, 3);
    // Half of a quarter turn, for a rotation of 90 degrees about z. With the scale of 2 on x
    // alone, scaling and rotating no longer give the same result when swapped.
    const float half = 0.5f * 1.5707963f;
    node.rotation[2] = std::sin(half);
    node.rotation[3] = std::cos(half);
    node.scale[0] = 2.0f;
    const anim::Mat4 s = anim::Mat4::Scale({2, 1, 1});
    const anim::Mat4 r = anim::Mat4::Rotation(anim::Quat{0, 0, std::sin(half), std::cos(half)});
    const anim::Mat4 t = anim::Mat4::Translation({1, 2, 3});
    struct Case {
        int32_t order; // -1: no FileInformation chunk
        anim::Mat4 expected;
    };
    for (const Case& c : {Case{0, s * r * t}, Case{1, r * s * t}, Case{-1, r * s * t}, Case{7, r * s * t}}) {
        AnimActorDesc desc;
        desc.order = c.order;
        desc.nodes = {node};
        auto actor = ReadActor(ActorFileBytes(desc));
        ASSERT_NE(actor, nullptr);
        ExpectMatrixNear(actor->GetNode(0)->localMatrix, c.expected);
        // The orders differ for this node: a point on x shows which one was taken.
        const anim::Vec3 p = actor->GetNode(0)->localMatrix.TransformPoint({1, 0, 0});
        // The leftmost matrix acts first. Order 0 takes (1, 0, 0) to (2, 0, 0) by scale, (0, 2, 0)
        // by rotation and (1, 4, 3) by translation. The other order rotates first to (0, 1, 0),
        // where the x scale changes nothing, and ends at (1, 3, 3).
        if (c.order == 0)
            ExpectNear(p, 1, 4, 3);
        else
            ExpectNear(p, 1, 3, 3);
    }
}

TEST(AnimationFile, RepositioningNodeKeepsItsMaskBits)
{
    struct Case {
        int version;
        std::string name;
        uint32_t mask;
        int32_t node;
        uint32_t kept;
    };
    // Of an all-ones mask only 0x111 remains, while 0x10 lies within those bits and is kept as it
    // is. Names are matched with case, so "bip01" finds nothing, and without a node the mask is 0
    // even if the chunk gave valid bits.
    for (const Case& c : {Case{1, "Bip01", 0xFFFFFFFFu, 1, 0x111u}, Case{2, "Bip01", 0x10u, 1, 0x10u},
                          Case{2, "bip01", 0x111u, -1, 0u}, Case{2, "Nothing", 0x1u, -1, 0u}}) {
        AnimFile file(true);
        file.Node(Node("Root", ""));
        file.Node(Node("Bip01", "Root"));
        file.Repositioning(c.name, c.mask, c.version);
        auto actor = ReadActor(file.Bytes());
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->GetRepositioningNode(), c.node) << c.name;
        EXPECT_EQ(actor->GetRepositioningMask(), c.kept) << c.name;
    }
}

// The inverse bind matrices must be computed from the nodes' poses, not taken from the file, so
// multiplying each with the node's world matrix must give the identity.
TEST(AnimationFile, InverseBindMatricesComeFromThePose)
{
    AnimNode root = Node("Root", "", 0, 1, 0);
    for (float& v : root.inverseBind)
        v = 7.0f; // whatever a version-1 chunk carries has no lasting effect
    AnimNode child = Node("Child", "Root", 0, 2, 0);
    // A turn of 0.8 about y makes the inverse more than a negated translation, yet leaves the
    // child's own origin where it was.
    child.rotation[1] = std::sin(0.4f);
    child.rotation[3] = std::cos(0.4f);
    AnimFile file(true, AnimFile::Form::kLma, 1, 0);
    file.Node(root, 1);
    file.Node(child, 1);
    auto actor = ReadActor(file.Bytes());
    ASSERT_NE(actor, nullptr);
    for (int i = 0; i < 2; ++i) {
        const anim::Node& node = *actor->GetNode(i);
        ExpectMatrixNear(node.inverseBindMatrix * node.worldMatrix, anim::Mat4::Identity());
    }
    // The child's offset of 2 adds to the root's 1, giving y = 3. Without meshes the bounds span
    // the node positions, from y = 1 to y = 3, and the radius is half that length.
    ExpectNear(actor->GetNode(1)->worldMatrix.GetTranslation(), 0, 3, 0);
    ExpectNear(actor->boundsMin, 0, 1, 0);
    ExpectNear(actor->boundsMax, 0, 3, 0);
    EXPECT_FLOAT_EQ(actor->sphereRadius, 1.0f);
}

// Each damaged file must end the reading at the damaged chunk, keep what came before it
// and read nothing outside the file (the sanitizers watch the last part).
TEST(AnimationFile, DamagedActorFilesEndTheReadingAndKeepWhatWasRead)
{
    // Each file is built by a function when its case runs. The expected node count includes only
    // nodes before the damage, and meshKept tells whether node 0 received its mesh before the
    // reading ended.
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        int nodes;
        bool meshKept;
    };
    const Case cases[] = {
        {"a chunk size past the end",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Node(Node("B", "A"));
             std::string bytes = file.Bytes();
             // Entry 1 is the size field of the second chunk, here node B, since entry 0 belongs
             // to node A.
             Patch32(bytes, file.SizeOffsets()[1], 10000);
             return bytes;
         },
         1, false},
        {"a negative chunk size",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Raw(99, 1, "", -4);
             file.Node(Node("B", "A"));
             return file.Bytes();
         },
         1, false},
        {"a truncated chunk header",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             return file.Bytes() + std::string(5, '\0');
         },
         1, false},
        {"a counted name longer than the chunk",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Node(Node("B", "A"));
             std::string bytes = file.Bytes();
             // Adding 8 moves from the size field to the start of the chunk's data, and the name's
             // length lies 68 bytes into it, after the pose. The value is close to the largest
             // signed 32-bit number, so a bounds check that adds it to a position could overflow.
             Patch32(bytes, file.SizeOffsets()[1] + 8 + 68, 0x7FFFFFF0u);
             return bytes;
         },
         1, false},
        {"a mesh of a node not read yet",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             // Node 1 does exist later in the file, but a chunk may refer only to nodes already
             // read, so the mesh ends the reading before B.
             file.Mesh(TriangleMesh(1));
             file.Node(Node("B", "A"));
             return file.Bytes();
         },
         1, false},
        {"a vertex count the chunk cannot hold",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Mesh(TriangleMesh(0));
             std::string bytes = file.Bytes();
             // The vertex count is 8 bytes into the mesh data; the submesh count patched in the
             // next case is 16 bytes in.
             Patch32(bytes, file.SizeOffsets()[1] + 8 + 8, 0x7FFFFFFFu);
             return bytes;
         },
         1, false},
        {"a submesh count the chunk cannot hold",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Mesh(TriangleMesh(0));
             std::string bytes = file.Bytes();
             Patch32(bytes, file.SizeOffsets()[1] + 8 + 16, 100000);
             return bytes;
         },
         1, false},
        {"an org vertex number outside the org vertex count",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Mesh(TriangleMesh(0, 2));
             return file.Bytes();
         },
         1, false},
        {"an index outside its submesh",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             AnimMesh mesh = TriangleMesh(0);
             // The submesh has three vertices, so 2 is the highest valid index and 3 is the first
             // one outside.
             mesh.subMeshes[0].indices = {0, 1, 3};
             file.Mesh(mesh);
             return file.Bytes();
         },
         1, false},
        {"a bone number outside the nodes",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Mesh(TriangleMesh(0));
             // Bone 0 is valid and bone 1 is not yet read, so the error appears partway through a
             // vertex's influences. The mesh was read by an earlier chunk and stays.
             file.Skinning(AnimSkin{0, {{{0, 0.5f}, {1, 0.5f}}, {}, {}}});
             file.Node(Node("B", "A"));
             return file.Bytes();
         },
         1, true},
        {"an influence count the chunk cannot hold",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Mesh(TriangleMesh(0));
             // The data is node number 0 in four bytes, then a count of 127 with no influences
             // behind it. The explicit length is needed because a C string would end at the first
             // zero byte.
             file.Raw(4, 1, std::string("\0\0\0\0\x7F", 5));
             return file.Bytes();
         },
         1, true},
        {"skinning of a node without a mesh",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Skinning(AnimSkin{0, {}});
             file.Node(Node("B", "A"));
             return file.Bytes();
         },
         1, false},
        {"a limit of a node not read yet",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Limit(-1);
             file.Node(Node("B", "A"));
             return file.Bytes();
         },
         1, false},
        {"a position that is not finite",
         [] {
             AnimFile file(true);
             file.Node(Node("A", ""));
             file.Node(Node("B", "A", 0, std::nanf(""), 0));
             return file.Bytes();
         },
         1, false},
    };
    for (const Case& c : cases) {
        anim::LoadReport report;
        auto actor = ReadActor(c.bytes(), &report);
        // Damage must not turn into a null result. A failed ASSERT leaves the whole test, so the
        // cases after it in the table would not run.
        ASSERT_NE(actor, nullptr) << c.what;
        EXPECT_FALSE(report.damage.empty()) << c.what;
        EXPECT_EQ(actor->GetNumNodes(), c.nodes) << c.what;
        if (actor->GetNumNodes() > 0) {
            EXPECT_EQ(actor->GetNode(0)->GetMesh(0) != nullptr, c.meshKept) << c.what;
        }
        // What was read still works.
        actor->Update(0.1f);
    }
}

// Each case puts one bad chunk between a complete part and a second valid part, so the expected
// part count shows both what is kept and where reading stops.
TEST(AnimationFile, DamagedMotionFilesEndTheReadingAndKeepWhatWasRead)
{
    struct Case {
        const char* what;
        std::function<void(AnimFile&)> damage;
    };
    // The raw key chunks begin with a count stored lowest byte first: FF FF FF 0F is 268435455
    // keys, and four FF bytes are -1 as a signed number. The lengths are given explicitly because
    // the data contains zero bytes.
    const Case cases[] = {
        {"a key that is not finite", [](AnimFile& f) { f.Keys('P', {Key(0, 0, 0, 0), Key(1, INFINITY, 0, 0)}); }},
        {"a track type other than P, R or S", [](AnimFile& f) { f.Keys('Q', {Key(0, 0, 0, 0)}); }},
        {"a key count the chunk cannot hold", [](AnimFile& f) { f.Raw(2, 1, std::string("\xFF\xFF\xFF\x0F\0P\0\0", 8)); }},
        {"a negative key count", [](AnimFile& f) { f.Raw(2, 1, std::string("\xFF\xFF\xFF\xFF\0P\0\0", 8)); }},
        {"a part name longer than the chunk",
         [](AnimFile& f) { f.Raw(1, 3, std::string(80, '\0') + std::string("\xFF\xFF\0\0", 4)); }},
        {"an actor chunk in a motion file", [](AnimFile& f) { f.Node(Node("X", "")); }},
    };
    for (const Case& c : cases) {
        AnimFile file(false);
        file.Part(AnimPart{});
        file.Keys('P', {Key(0, 0, 0, 0), Key(2, 1, 0, 0)});
        c.damage(file);
        file.Part(AnimPart{});
        anim::LoadReport report;
        auto motion = ReadMotion(file.Bytes(), &report);
        ASSERT_NE(motion, nullptr) << c.what;
        EXPECT_FALSE(report.damage.empty()) << c.what;
        // One part means the part written after the damage was not reached. The length of 2.0 on
        // the next line shows that the first part's keys survived.
        EXPECT_EQ(motion->GetNumParts(), 1) << c.what;
        EXPECT_FLOAT_EQ(motion->GetMaxTime(), 2.0f) << c.what;
    }
}

// Node parents are given by name and can form loops, which would leave a walk up or down the tree
// without an end. Each loop must be cut at one node, and the names of the cut nodes reported.
TEST(AnimationFile, ParentCyclesBecomeRootNodes)
{
    AnimFile file(true);
    file.Node(Node("A", "B"));
    file.Node(Node("B", "A", 0, 1, 0));
    file.Node(Node("C", "A", 0, 2, 0));
    file.Node(Node("Self", "Self"));
    anim::LoadReport report;
    auto actor = ReadActor(file.Bytes(), &report);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetNode(0)->parent, -1);
    // A and B name each other; cutting A is enough, so B keeps its parent. C hangs below the loop
    // without being part of it and also keeps A, while Self is a loop of one node.
    EXPECT_EQ(actor->GetNode(1)->parent, 0);
    EXPECT_EQ(actor->GetNode(2)->parent, 0);
    EXPECT_EQ(actor->GetNode(3)->parent, -1);
    EXPECT_EQ(report.brokenCycles, (std::vector<std::string>{"A", "Self"}));
    actor->Update(0.1f);
    // With A now a root at the origin, C's world position is just its own offset of 2 on y.
    ExpectNear(actor->GetNode(2)->worldMatrix.GetTranslation(), 0, 2, 0);
}

// Writes a version-2 node chunk by hand, because the name must fill its 128-byte field completely,
// leaving no room for a closing zero.
TEST(AnimationFile, FixedTextWithoutZeroIsTakenToItsWidth)
{
    std::string data(128, 'N');
    data += std::string(128, '\0');
    // Both quaternions are the identity, with w last, and the scale is 1, so the pose is valid and
    // the name is the only unusual thing in the chunk.
    const float pose[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}; // position, rotation, scale orientation, scale
    for (float v : pose) {
        char b[4];
        std::memcpy(b, &v, 4);
        data.append(b, 4);
    }
    data.append(12, '\0'); // shear
    // Guards the handmade layout: 128 + 128 for the two names, 14 * 4 = 56 for the pose and 12 for
    // the shear make 324 bytes.
    ASSERT_EQ(data.size(), 324u);
    AnimFile file(true);
    file.Raw(0, 2, data);
    auto actor = ReadActor(file.Bytes());
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->GetNumNodes(), 1);
    EXPECT_EQ(actor->GetNode(0)->name, std::string(128, 'N'));
}
