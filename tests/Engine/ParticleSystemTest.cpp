// Particle systems on the display device over the graphics layer's null back end: creation
// and its refusals, the plane's geometry and the lists a system joins, the packed active
// list, the atlas, the two drawing paths as the vertex buffer receives them, the device's
// draw of a system, a device reset, and a frame that allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "EngineTestSupport.h"
#include "Headless320Test.h"
#include "MeshTestSupport.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
// The counting allocator of this test program is SceneRenderTest.cpp's.
#include "support/HeapAllocationCount.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;
using testing_support::RecordingDisplayDevice;

// Buffer bytes and particle blocks are reinterpreted as this layout, so member order and sizes
// must match what the particle system writes: 12 bytes of position, 12 of normal, two 4-byte
// colours, then 32 bytes of texture coordinates. The tests read only the first pair in uv.
struct Vertex {
    float position[3];
    float normal[3];
    uint32_t colour0;
    uint32_t colour1;
    float uv[8];
};
// 12 + 12 + 4 + 4 + 32 = 64. Indexing such as buffer[n * 4] steps by this size, so any padding
// would shift every vertex after the first.
static_assert(sizeof(Vertex) == 64);

// Starts a fresh engine on the null back end for each test. Most tests call the system's Render
// directly and then read the bytes left in its vertex buffer, so what they check is the written
// vertices and not pixels.
class ParticleSystemTest : public engine_testing::NullGraphicsTest {
protected:
    // The base class is set up first, because Start already uses root_. A failed ASSERT during
    // SetUp makes gtest skip the test body.
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        Start(true);
    }

    // An engine on the display device (recording, or the plain one, which records nothing
    // into memory), a scene with a light and a view at the origin looking along +z.
    void Start(bool recording)
    {
        // Start can run twice in one test: SetUp has already started the recording engine when the
        // allocation test asks for the plain one. The reset comes first, and the device, scene,
        // view and light pointers are then all assigned anew.
        cubeEngine::Reset();
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        if (recording) {
            device_ = RecordingDisplayDevice::StartEngine();
            ASSERT_NE(device_, nullptr);
        } else {
            device_ = nullptr;
            cubeEngine* engine = nullptr;
            ASSERT_EQ(cubeEngine::Create(&engine, cubeEngineInitRecord()), 0);
        }
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 640, 480, 8, kModeWindowed, 0, 0), 0) << cubeErrorTrack::GetText();
        cubeEngine::AddSearchPath(root_.c_str(), 0);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        ASSERT_EQ(scene_->CreateView(&view_, "EYE", 0), 0);
        // Without kViewportFractions the viewport is given in pixels, here the full 640 by 480 of
        // the video mode.
        view_->SetViewport(0, 0, 640, 480, 0);
        view_->SetPoseOffset(0, 0, 0, 0, 0, 0);
        // These tests hand the view straight to the system's Render and never go through the
        // scene's, so the planes used for culling are brought up to date here, after the viewport
        // and the pose are set.
        view_->Update(kViewUpdatePlanes);
        // Path A reads the scene's first light.
        cubeLight* sun = nullptr;
        // A light is made only when the list is empty, so index 0 below is valid whether or not
        // the scene came with one.
        if (scene_->LightList(kLightDirectional).GetCount() == 0)
            ASSERT_EQ(scene_->CreateLight(&sun, "SUN", kLightDirectional, kCreateLightActive), 0);
        light_ = scene_->LightList(kLightDirectional).GetAt(0);
        ASSERT_NE(light_, nullptr);
        // Starting value for all tests. Those that lower it to 0.5 expect a particle alpha of 0x80
        // to be written as 0x40.
        light_->SetIntensity(2, 1.0f);
    }

    // A one-triangle template mesh drawn with one material.
    static assetwriter::YmkMesh Drop(const char* name, float size = 1.0f)
    {
        // TriangleMesh sets the mesh flag 0x20 and one group, which is what a template needs. The
        // refusal test breaks one such property at a time. Tests that load this mesh write
        // drop.tga beforehand.
        assetwriter::YmkMesh mesh = mesh_testing::TriangleMesh(name, size);
        mesh.materials = {assetwriter::SimpleMaterial("DROPMAT", "drop.tga")};
        // A level-1 shader the device has without shader files, so that the group binds.
        mesh.materials[0].levels[0].shaderName = "L0SCREENT0";
        return mesh;
    }

    // Fields not set here keep the defaults of cubeParticleDesc; tests change them on the returned
    // copy before calling Make.
    static cubeParticleDesc Plane(int count, uint32_t flags = kParticlePlane, const char* material = "smoke")
    {
        cubeParticleDesc desc;
        desc.flags = flags;
        desc.name = material;
        desc.particleCount = count;
        return desc;
    }

    // Uses EXPECT because a function that returns a value cannot use ASSERT. On failure the caller
    // gets the error text in the log and normally a null pointer, so callers assert on the result
    // before using it.
    cubeParticleSystem* Make(const cubeParticleDesc& desc)
    {
        cubeParticleSystem* system = nullptr;
        EXPECT_EQ(scene_->CreateParticleSystem(&system, desc), 0) << cubeErrorTrack::GetText();
        return system;
    }

    // Sums over all of the scene's lists. As a system sits in exactly one of them, the sum is the
    // number of live systems.
    int SystemsListed() const
    {
        int count = 0;
        for (const auto& list : scene_->particleSystems)
            count += list.GetCount();
        return count;
    }

    // The vertices the system's buffer holds.
    static const Vertex* BufferVertices(const cubeParticleSystem* system)
    {
        // Returns null while any link of the chain from draw record to bytes is missing. The
        // pointer leads into the buffer's own storage, so fetch it again after a device reset.
        // After Render the drawn particles lie packed from the start: vertex 4 begins the second
        // one drawn, whatever its particle number.
        auto* buffer = static_cast<cubeVertexBuffer*>(system->GetDrawRecord().vertexBuffer);
        if (!buffer || !buffer->interleaved || !buffer->interleaved->buffer)
            return nullptr;
        return reinterpret_cast<const Vertex*>(buffer->interleaved->buffer->bytes.data());
    }
    // Indices are 16 bits wide, which is what limits a system to 65536 vertices.
    static const uint16_t* BufferIndices(const cubeParticleSystem* system)
    {
        auto* buffer = static_cast<cubeIndexBuffer*>(system->GetDrawRecord().indexBuffer);
        if (!buffer || !buffer->buffer)
            return nullptr;
        return reinterpret_cast<const uint16_t*>(buffer->buffer->bytes.data());
    }
    // The particle's vertices in the system's own memory, as opposed to the device buffer. The
    // block belonging to n can change when another particle is deactivated, so don't keep the
    // pointer across such a call.
    static const Vertex* Block(const cubeParticleSystem* system, int n)
    {
        return reinterpret_cast<const Vertex*>(system->GetParticleBlock(n));
    }

    // Null after Start(false); tests that use it need the recording device.
    RecordingDisplayDevice* device_ = nullptr;
    cubeScene* scene_ = nullptr;
    cubeView* view_ = nullptr;
    cubeLight* light_ = nullptr;
};

// ---- Creation ----

TEST_F(ParticleSystemTest, RefusedCreationsLeaveNoSystemAndSayWhy)
{
    // Four white texels. The texture exists so that the template cases are refused for their mesh
    // and not for a missing image.
    WriteFile("drop.tga", testing_support::TgaFile32(2, 2, {~0u, ~0u, ~0u, ~0u}));
    assetwriter::YmkMesh strips = Drop("STRIPS");
    // Clears the 0x20 that TriangleMesh set, which turns the triangle lists into strips.
    strips.flags = 0;
    WriteFile("strips.ymk", assetwriter::YmkBytes(strips));
    assetwriter::YmkMesh two = Drop("TWO");
    // The copy is valid in itself; having a second group is the reason for the refusal.
    two.groups.push_back(two.groups[0]);
    WriteFile("two.ymk", assetwriter::YmkBytes(two));
    assetwriter::YmkMesh wide = Drop("WIDE");
    // TriangleMesh's 0x11 with bit 0x4 added. The larger vertex no longer fits the 64-byte layout
    // the particle buffers use.
    wide.groups[0].flags = 0x15; // tangents: 88-byte vertices
    WriteFile("wide.ymk", assetwriter::YmkBytes(wide));

    // The message is a fragment looked up in the error text, so wording around it may change
    // freely.
    struct Case {
        const char* what;
        cubeParticleDesc desc;
        const char* message;
    };
    auto templated = [](const char* file) {
        cubeParticleDesc desc;
        desc.flags = kParticleTemplate;
        desc.name = "DROPS";
        desc.templateFile = file;
        desc.particleCount = 4;
        return desc;
    };
    // A plane particle has four vertices. 16384 particles use indices up to 65535, the largest
    // 16-bit value; 16385 would need 65539, which wraps round to the first vertices. The limit is
    // therefore tested on both sides, here and after the loop.
    const Case cases[] = {
        {"count 0", Plane(0), "Invalid number of particles for system"},
        {"16-bit indices would wrap", Plane(16385), "Invalid number of particles for system"},
        {"neither plane nor template", Plane(4, 0), "Plane is the only supported type for internal particles"},
        {"unreadable template", templated("missing.ymk"), "Error initializing YMK particle"},
        {"strips", templated("strips.ymk"), "YMK particle must be a trilist"},
        {"two groups", templated("two.ymk"), "YMK particle must have only 1 trilist"},
        {"88-byte vertices", templated("wide.ymk"), "64-byte vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null pointer that is never dereferenced. The null check below then
        // proves that a refused creation clears the output, which a null start could not show.
        cubeParticleSystem* system = reinterpret_cast<cubeParticleSystem*>(this);
        EXPECT_EQ(scene_->CreateParticleSystem(&system, c.desc), -1);
        EXPECT_EQ(system, nullptr);
        EXPECT_NE(std::string(cubeErrorTrack::GetText()).find(c.message), std::string::npos) << cubeErrorTrack::GetText();
        // Checked after each case, so a half-made system left in a scene list is reported under
        // the case that left it.
        EXPECT_EQ(SystemsListed(), 0);
    }
    // The largest plane system whose indices still address every vertex is made.
    EXPECT_NE(Make(Plane(16384)), nullptr);
}

// Follows the geometry from description to template vertices, then template indices, then the
// index buffer, once for each sidedness.
TEST_F(ParticleSystemTest, PlaneHoldsItsQuadAtlasCellIndicesAndRadius)
{
    for (bool singleSided : {true, false}) {
        SCOPED_TRACE(singleSided ? "single-sided" : "double-sided");
        cubeParticleDesc desc = Plane(3, kParticlePlane | (singleSided ? kParticleSingleSided : 0));
        desc.width = 2.0f;
        desc.height = 1.0f;
        // Two columns and four rows make a cell 0.5 wide and 0.25 high, the far corner of the
        // first cell in the table below.
        desc.atlasColumns = 2;
        desc.atlasRows = 4;
        cubeParticleSystem* system = Make(desc);
        ASSERT_NE(system, nullptr);
        const auto* quad = reinterpret_cast<const Vertex*>(system->GetTemplateVertices());
        // Position and then u, v per corner, in the order top left, bottom left, bottom right, top
        // right. A width of 2 and a height of 1 centred on the origin give x = ±1 and y = ±0.5; v
        // grows downwards.
        const float expected[4][5] = {
            {-1, 0.5f, 0, 0, 0}, {-1, -0.5f, 0, 0, 0.25f}, {1, -0.5f, 0, 0.5f, 0.25f}, {1, 0.5f, 0, 0.5f, 0}};
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(quad[k].position[c], expected[k][c]) << "vertex " << k;
            EXPECT_FLOAT_EQ(quad[k].uv[0], expected[k][3]) << "vertex " << k;
            EXPECT_FLOAT_EQ(quad[k].uv[1], expected[k][4]) << "vertex " << k;
            EXPECT_EQ(quad[k].colour0, 0xFFFFFFFFu);
            EXPECT_FLOAT_EQ(quad[k].normal[1], 1.0f);
        }
        // Two triangles sharing the diagonal from vertex 0 to vertex 2.
        const std::vector<uint16_t> single = {0, 1, 2, 2, 3, 0};
        // The double-sided plane appends the same two triangles with reversed winding: 3 2 0 is
        // the back of 2 3 0, and 0 2 1 the back of 0 1 2. That makes twelve indices per particle
        // instead of six.
        std::vector<uint16_t> indices = single;
        if (!singleSided)
            indices.insert(indices.end(), {3, 2, 0, 0, 2, 1});
        // Must hold before the next check, which reads that many indices from the template.
        ASSERT_EQ(system->GetIndicesPerParticle(), int(indices.size()));
        EXPECT_EQ(std::vector<uint16_t>(system->GetTemplateIndices(), system->GetTemplateIndices() + indices.size()),
                  indices);
        // No radius is given in the description. The result is 2, the longer side here, and not
        // the half diagonal of about 1.12, so the culling sphere is generous.
        EXPECT_FLOAT_EQ(system->GetParticleRadius(), 2.0f);
        // The index buffer holds one copy per particle, each offset by its four vertices.
        const uint16_t* buffer = BufferIndices(system);
        ASSERT_NE(buffer, nullptr);
        // For particle 2, template index 3 becomes 3 + 4 * 2 = 11.
        for (int n = 0; n < 3; ++n)
            for (size_t i = 0; i < indices.size(); ++i)
                EXPECT_EQ(buffer[n * indices.size() + i], indices[i] + 4 * n);
        // Both passes use the same name, so the first system goes before the second is made.
        scene_->DestroyParticleSystem(system);
    }
}

TEST_F(ParticleSystemTest, FlagsNameShaderAndListFollowTheDescription)
{
    struct Case {
        uint32_t descFlags;
        uint32_t materialFlags;
        uint32_t systemFlags;
        const char* shader;
        int list;
    };
    // The system's flags are not a plain copy of the description's: the second and third rows gain
    // 0x800 and the fourth gains 0x400. The list follows the material: 0 without 0x20, 1 with it,
    // and 2 when 0x20000 is set as well. Material flag 0x4 selects the unlit shader.
    const Case cases[] = {
        {kParticlePlane, 0, 0x1, "L0NONDIRECTIONALT0", 0},
        {kParticlePlane | 0x10, 0x4, 0x811, "L0NOLIGHTING", 0},
        {kParticlePlane | 0x20, 0x20, 0x821, "L0NONDIRECTIONALT0", 1},
        {kParticlePlane | 0x200, 0x20 | 0x20000, 0x601, "L0NONDIRECTIONALT0", 2},
        {kParticlePlane | 0x1000 | 0x800, 0, 0x1801, "L0NONDIRECTIONALT0", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "description flags 0x" << std::hex << c.descFlags);
        // A new name for each case keeps their materials apart. The counter moves on here, which
        // is why the name check below uses n - 1.
        cubeParticleDesc desc = Plane(2, c.descFlags, ("spark" + std::to_string(n++)).c_str());
        desc.materialFlags = c.materialFlags;
        cubeParticleSystem* system = Make(desc);
        ASSERT_NE(system, nullptr);
        // The mask drops bits 20 and up, so that only the bits taken from the description are
        // compared.
        EXPECT_EQ(system->flags & 0xFFFFF, c.systemFlags);
        // Names are stored in upper case: "spark0" reads back as "SPARK0".
        EXPECT_EQ(std::string(system->GetName()), "SPARK" + std::to_string(n - 1));
        ASSERT_NE(system->GetShader(), nullptr);
        // A device without the lit shader falls back to the unlit one.
        cubeShader* shader = device_->FindShader(c.shader, 0);
        EXPECT_EQ(system->GetShader(), shader ? shader : device_->FindShader("L0NOLIGHTING", 0));
        // Looks into all three lists, so a system that joined a second list is noticed as well as
        // one in the wrong list.
        for (int list = 0; list < 3; ++list)
            EXPECT_EQ(scene_->particleSystems[list].Find(system) != nullptr, list == c.list) << "list " << list;
        const int listed = SystemsListed();
        EXPECT_EQ(scene_->DestroyParticleSystem(system), 0);
        EXPECT_EQ(SystemsListed(), listed - 1);
    }
    // Destroying null is allowed and counts as success.
    EXPECT_EQ(scene_->DestroyParticleSystem(nullptr), 0);
}

TEST_F(ParticleSystemTest, BlendedPlaneMaterialTakesTheBlendPairAndColour)
{
    cubeParticleDesc desc = Plane(1, kParticlePlane, "glow");
    desc.materialFlags = 0x20;
    // The pair is packed with the source factor in the low 16 bits and the destination factor in
    // the high 16 bits, so 0x60005 means source 5 and destination 6.
    desc.blendPair = 0x60005;
    desc.materialColor = 0x80FF0000u;
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    cubeMaterial* material = system->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->sourceBlend, 5);
    EXPECT_EQ(material->destinationBlend, 6);
    uint32_t emissive = 0;
    material->GetColorARGB(4, &emissive);
    // Only red, green and blue are compared; the alpha 0x80 of the material colour is masked out.
    EXPECT_EQ(emissive & 0xFFFFFF, 0xFF0000u);
    // The material is registered in the shared library while the system lives. Destroying the
    // system takes it out again, so the material pointer must not be used after that call.
    EXPECT_GE(cubeMaterialLib::Get().GetMaterialIndex(material), 0);
    scene_->DestroyParticleSystem(system);
    EXPECT_EQ(cubeMaterialLib::Get().FindMaterial("GLOW", nullptr, false), nullptr);
}

TEST_F(ParticleSystemTest, TemplateSystemCopiesTheGroup)
{
    WriteFile("drop.tga", testing_support::TgaFile32(2, 2, {~0u, ~0u, ~0u, ~0u}));
    WriteFile("drop.ymk", assetwriter::YmkBytes(Drop("DROP", 2.0f)));
    cubeParticleDesc desc;
    // The bits come back changed: 0x10 is missing from the flags checked below, while 0x200 brings
    // 0x400 with it, giving 0x600.
    desc.flags = kParticleTemplate | 0x10 | 0x20 | 0x200;
    desc.name = "drops";
    desc.templateFile = "drop.ymk";
    desc.particleCount = 5;
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->flags & 0xFFFF, 0x8u | 0x20 | 0x600);
    EXPECT_EQ(system->GetVerticesPerParticle(), 3);
    EXPECT_EQ(system->GetIndicesPerParticle(), 3);
    // Five particles with three vertices each: the buffer is sized for the whole pool, not for the
    // active ones.
    EXPECT_EQ(system->GetDrawRecord().vertexCount, 15);
    // The system draws with the unlit shader although the template's own material names
    // L0SCREENT0.
    EXPECT_EQ(system->GetShader(), device_->FindShader("L0NOLIGHTING", 0));
    const auto* vertices = reinterpret_cast<const Vertex*>(system->GetTemplateVertices());
    // Vertices 1 and 2 lie at (size, 0) and (0, size), so a size of 2 shows that the group's real
    // vertices were copied.
    EXPECT_FLOAT_EQ(vertices[1].position[0], 2.0f);
    EXPECT_FLOAT_EQ(vertices[2].position[1], 2.0f);
    // The temporary instance the template was read into is gone.
    EXPECT_EQ(scene_->FindInstance("PTEMP"), nullptr);
}

// ---- Particles ----

TEST_F(ParticleSystemTest, ActiveListStaysPackedByMovingTheLastIntoTheGap)
{
    cubeParticleDesc desc = Plane(4, kParticlePlane | kParticleOwnCoordinates);
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    // Activated out of order, so that a particle's place in the active list differs from its
    // number and the two can't be confused.
    for (int n : {2, 0, 3})
        system->ActivateParticle(n);
    system->ActivateParticle(0); // already active: nothing changes
    EXPECT_EQ(system->GetActiveCount(), 3);
    EXPECT_EQ(system->GetActiveParticle(0), 2);
    EXPECT_EQ(system->GetActiveParticle(1), 0);
    EXPECT_EQ(system->GetActiveParticle(2), 3);
    // Particle 3 (the last) gets a corner the move must carry.
    ASSERT_EQ(system->SetParticleCorner(3, 1, 7.0f, 8.0f, 9.0f, 0xFF123456u), 1);
    // Particle 0 sits in slot 1 of the list {2, 0, 3}. Its block address is taken before the slot
    // changes hands.
    const uint8_t* slot1Block = system->GetParticleBlock(0);

    // Particle 3, the last in the list, moves into slot 1, giving {2, 3}. It also takes over the
    // block of that slot, and its vertices are copied there, so the corner set above must show up
    // at the new address.
    system->DeactivateParticle(0);
    EXPECT_EQ(system->GetActiveCount(), 2);
    EXPECT_FALSE(system->IsParticleActive(0));
    EXPECT_EQ(system->GetActiveParticle(1), 3);
    EXPECT_EQ(system->GetParticleBlock(3), slot1Block);
    EXPECT_FLOAT_EQ(Block(system, 3)[1].position[0], 7.0f);
    EXPECT_EQ(Block(system, 3)[1].colour0, 0xFF123456u);

    const uint8_t* lastBlock = system->GetParticleBlock(3);
    system->DeactivateParticle(3); // the last one: nothing moves
    EXPECT_EQ(system->GetActiveCount(), 1);
    EXPECT_EQ(system->GetActiveParticle(0), 2);
    // A deactivated particle keeps a block, so its number still leads to valid vertices.
    EXPECT_EQ(system->GetParticleBlock(3), lastBlock);
    system->DeactivateParticle(3); // inactive
    EXPECT_EQ(system->GetActiveCount(), 1);

    // Particle 2 is still active from before, so the count ends at 4 and not 5.
    for (int n = 0; n < 4; ++n)
        system->ActivateParticle(n);
    EXPECT_EQ(system->GetActiveCount(), 4);
    // Beyond the pool nothing happens anywhere.
    for (int n : {-1, 4, 1000}) {
        // The pool holds particles 0 to 3, so 4 is the first number past the end. Setters ignore
        // such numbers, while getters return false, null or 0.
        system->ActivateParticle(n);
        system->DeactivateParticle(n);
        system->SetParticlePosition(n, 1, 2, 3);
        system->SetParticleColor(n, 0);
        system->SetParticleFrame(n, 1);
        EXPECT_FALSE(system->IsParticleActive(n));
        // The outputs are null here, so the range check has to come before any write to them.
        EXPECT_FALSE(system->GetParticlePosition(n, nullptr, nullptr, nullptr));
        EXPECT_EQ(system->GetParticleMatrix(n), nullptr);
        EXPECT_EQ(system->SetParticleCorner(n, 0, 0, 0, 0, 0), 0);
    }
    EXPECT_EQ(system->GetActiveCount(), 4);
}

// Setting a frame rewrites texture coordinates in the particle's block, which makes sense only
// where the system keeps vertices per particle.
TEST_F(ParticleSystemTest, AtlasFramesReachOnlySystemsWithTheirOwnVertices)
{
    cubeParticleDesc desc = Plane(2, kParticlePlane | kParticleOwnVertices);
    desc.atlasColumns = 4;
    desc.atlasRows = 2;
    cubeParticleSystem* own = Make(desc);
    ASSERT_NE(own, nullptr);
    // With four columns, frame 6 is column 6 % 4 = 2 and row 6 / 4 = 1. That gives u from 0.5 to
    // 0.75 and, with two rows, v from 0.5 to 1.
    own->SetParticleFrame(1, 6);
    const float corners[4][2] = {{0.5f, 0.5f}, {0.5f, 1.0f}, {0.75f, 1.0f}, {0.75f, 0.5f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(Block(own, 1)[k].uv[0], corners[k][0]) << "corner " << k;
        EXPECT_FLOAT_EQ(Block(own, 1)[k].uv[1], corners[k][1]) << "corner " << k;
    }
    EXPECT_TRUE(own->flags & cubeParticleSystem::kVerticesChanged);

    desc.flags = kParticlePlane;
    desc.name = "other";
    cubeParticleSystem* shared = Make(desc);
    ASSERT_NE(shared, nullptr);
    // Copied by value; a pointer into the block would show any change on both sides of the
    // comparison.
    const Vertex before = Block(shared, 1)[3];
    shared->SetParticleFrame(1, 6);
    EXPECT_FLOAT_EQ(Block(shared, 1)[3].uv[0], before.uv[0]);
    EXPECT_FALSE(shared->flags & cubeParticleSystem::kVerticesChanged);

    // Columns, rows and frames below 1 count as 1.
    cubeParticleDesc broken = Plane(2, kParticlePlane | kParticleOwnVertices, "broken");
    // With all three counts taken as 1 there is a single cell covering the whole texture, so the
    // bottom right corner has u = 1 even when a random frame is asked for.
    broken.atlasColumns = 0;
    broken.atlasRows = -3;
    broken.atlasFrames = 0;
    broken.randomFrame = 1;
    cubeParticleSystem* safe = Make(broken);
    ASSERT_NE(safe, nullptr);
    EXPECT_FLOAT_EQ(Block(safe, 0)[2].uv[0], 1.0f);
}

TEST_F(ParticleSystemTest, RandomFramesStartEveryBlockOnACellBelowTheFrameCount)
{
    // Sixteen cells but only five frames, so a choice made from the cell count instead of the
    // frame count would soon land on 5 or above.
    cubeParticleDesc desc = Plane(64, kParticlePlane | kParticleOwnVertices);
    desc.atlasColumns = 4;
    desc.atlasRows = 4;
    desc.atlasFrames = 5;
    desc.randomFrame = 1;
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    // Read without any Render, so the buffer must already have been filled when the system was
    // made.
    const Vertex* buffer = BufferVertices(system);
    ASSERT_NE(buffer, nullptr);
    std::vector<int> seen(16, 0);
    for (int n = 0; n < 64; ++n) {
        const Vertex& corner = buffer[n * 4];
        // Recovers the frame from the top left corner: u = 0 and v = 0.25 give row 1, column 0,
        // which is frame 4. Rounding absorbs float error.
        const int frame = int(std::lround(corner.uv[1] * 4)) * 4 + int(std::lround(corner.uv[0] * 4));
        // An ASSERT, because the frame then indexes the array of counters.
        ASSERT_LT(frame, 5) << "particle " << n;
        ++seen[frame];
        EXPECT_FLOAT_EQ(Block(system, n)[0].uv[0], corner.uv[0]);
    }
    // Which frames come up is random, so the test asks only for more than one distinct frame among
    // the 64 particles.
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](int c) { return c > 0; }), 1);
}

TEST_F(ParticleSystemTest, DrawLayerAndCornerCallsKeepToTheirRange)
{
    cubeParticleSystem* system = Make(Plane(2));
    ASSERT_NE(system, nullptr);
    // A non-zero layer sets 0x2000 in the draw record. Layer 16 is refused and leaves 3 in place,
    // and layer 0 clears the bit again.
    system->SetDrawLayer(3);
    EXPECT_TRUE(system->GetDrawRecord().flags & 0x2000);
    EXPECT_EQ(system->GetDrawRecord().drawClass, 3);
    EXPECT_EQ(system->GetDrawRecord().depthBias, 3.0f); // drawn pulled 3 steps towards the eye
    system->SetDrawLayer(16);
    EXPECT_EQ(system->GetDrawRecord().drawClass, 3);
    system->SetDrawLayer(0);
    EXPECT_FALSE(system->GetDrawRecord().flags & 0x2000);
    // A plain plane has no vertices of its own per particle, so corner calls return 0 and must not
    // mark the vertices as changed.
    EXPECT_EQ(system->SetParticleCornerColor(0, 0, 0xFF00FF00u), 0);
    EXPECT_EQ(system->SetParticleCorner(0, 0, 1, 2, 3, 0xFF00FF00u), 0);
    EXPECT_FALSE(system->flags & cubeParticleSystem::kVerticesChanged);
}

// ---- Path A ----

TEST_F(ParticleSystemTest, FacingPathWritesVisibleParticlesLitAndColoured)
{
    cubeParticleDesc desc = Plane(4, kParticlePlane | 0x10);
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    // Halves the alpha: 0x80 is written as 0x40, and particle 2, which gets no colour, comes out
    // with 0x80. Red, green and blue stay as they are.
    light_->SetIntensity(2, 0.5f);
    for (int n = 0; n < 3; ++n)
        system->ActivateParticle(n);
    system->SetParticlePosition(0, 0, 0, 10);
    system->SetParticleColor(0, 0x80FF8040u);
    // Active but culled. Particle 2 is therefore written directly after particle 0, which is why
    // its first corner is vertex 4 and not vertex 8.
    system->SetParticlePosition(1, 0, 0, -10); // behind the eye
    system->SetParticlePosition(2, 1, 0, 20);
    system->Render(scene_, view_);
    EXPECT_EQ(system->GetDrawnCount(), 2);
    const Vertex* written = BufferVertices(system);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written[0].colour0, 0x40FF8040u);
    EXPECT_FLOAT_EQ(written[0].position[2], 10.0f);
    // The default plane is one unit wide, so the left edge is half a unit from the particle: 0 -
    // 0.5 here, and 1 - 0.5 for particle 2 below.
    EXPECT_FLOAT_EQ(written[0].position[0], -0.5f);
    EXPECT_FLOAT_EQ(written[4].position[2], 20.0f);
    EXPECT_FLOAT_EQ(written[4].position[0], 0.5f);
    EXPECT_EQ(written[4].colour0, 0x80FFFFFFu);
}

TEST_F(ParticleSystemTest, ParticleColourScalesTheTemplateChannels)
{
    cubeParticleDesc desc = Plane(1);
    // Each template channel acts as a factor of channel + 1 over 256: 0x80 becomes 0x81, 0x7F
    // becomes 0x80 and 0x10 becomes 0x11. Adding one lets 0xFF multiply by exactly 256 / 256, so a
    // white template leaves the particle's colour unchanged.
    desc.color = 0xFF807F10u;
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    light_->SetIntensity(2, 0.5f);
    system->ActivateParticle(0);
    system->SetParticlePosition(0, 0, 0, 10);
    system->SetParticleColor(0, 0x80FF8040u);
    system->Render(scene_, view_);
    ASSERT_EQ(system->GetDrawnCount(), 1);
    // red 0xFF * 0x81 >> 8, green 0x80 * 0x80 >> 8, blue 0x40 * 0x11 >> 8.
    EXPECT_EQ(BufferVertices(system)[0].colour0, 0x40804004u);
}

TEST_F(ParticleSystemTest, ScaledParticleCullsWithItsScaledRadius)
{
    cubeParticleDesc desc = Plane(1);
    // Set explicitly, because the distances below are worked out for a radius of exactly 1.
    desc.radius = 1.0f;
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    system->ActivateParticle(0);
    // Just beyond the far plane (1000): the unscaled sphere (radius 1) stays out, twice it
    // reaches in.
    system->SetParticlePosition(0, 0, 0, 1001.5f);
    // The near side of the sphere is at 1001.5 - 1 = 1000.5, still past the far plane.
    system->Render(scene_, view_);
    EXPECT_EQ(system->GetDrawnCount(), 0);
    // The radius grows to 2, so the near side comes to 999.5 and the particle is drawn. The quad
    // scales too: its left edge moves from -0.5 to -1.
    system->SetParticleScale(0, 2, 2, 2);
    system->Render(scene_, view_);
    EXPECT_EQ(system->GetDrawnCount(), 1);
    EXPECT_FLOAT_EQ(BufferVertices(system)[0].position[0], -1.0f);
}

TEST_F(ParticleSystemTest, DistanceSortWritesTheFarthestFirst)
{
    cubeParticleSystem* system = Make(Plane(3));
    ASSERT_NE(system, nullptr);
    // Neither ascending nor descending, so the sorted order 30, 12, 5 can't arise from the
    // activation order or its reverse.
    const float depths[3] = {5.0f, 30.0f, 12.0f};
    for (int n = 0; n < 3; ++n) {
        system->ActivateParticle(n);
        system->SetParticlePosition(n, 0, 0, depths[n]);
    }
    system->Render(scene_, view_);
    EXPECT_FLOAT_EQ(BufferVertices(system)[0].position[2], 5.0f);
    // Set on the live system and honoured by the next Render. Far to near is the order that
    // blending needs. Sorting affects only what is written to the buffer.
    system->flags |= kParticleSortByDistance;
    system->Render(scene_, view_);
    const Vertex* written = BufferVertices(system);
    EXPECT_FLOAT_EQ(written[0].position[2], 30.0f);
    EXPECT_FLOAT_EQ(written[4].position[2], 12.0f);
    EXPECT_FLOAT_EQ(written[8].position[2], 5.0f);
    // The active list keeps its order.
    EXPECT_EQ(system->GetActiveParticle(0), 0);
}

// ---- Path B ----

TEST_F(ParticleSystemTest, OwnCoordinatesRecomputeTheSphereOfAMovedParticle)
{
    // No position is set in this test: the corners themselves place the particle in the scene, and
    // the culling sphere must be derived from them.
    cubeParticleSystem* system = Make(Plane(2, kParticlePlane | kParticleOwnCoordinates));
    ASSERT_NE(system, nullptr);
    system->ActivateParticle(0);
    system->ActivateParticle(1);
    // The bits of k give the corners (0,0), (1,0), (0,1) and (1,1), a unit square at the chosen
    // depth.
    for (int k = 0; k < 4; ++k)
        system->SetParticleCorner(0, k, float(k & 1), float(k >> 1), 10.0f, 0xFFFFFFFFu);
    for (int k = 0; k < 4; ++k)
        system->SetParticleCorner(1, k, float(k & 1), float(k >> 1), -10.0f, 0xFFFFFFFFu);
    system->Render(scene_, view_);
    // Particle 1 lies at z = -10, behind the eye, and is culled by the sphere computed from its
    // corners.
    EXPECT_EQ(system->GetDrawnCount(), 1);
    EXPECT_FLOAT_EQ(BufferVertices(system)[0].position[2], 10.0f);
    // Render clears the mark once it has taken in the new corners; the next corner call sets it
    // again.
    EXPECT_FALSE(system->flags & cubeParticleSystem::kVerticesChanged);
    // Moved in front of the eye, the second particle's sphere follows.
    for (int k = 0; k < 4; ++k)
        system->SetParticleCorner(1, k, float(k & 1), float(k >> 1), 20.0f, 0xFFFFFFFFu);
    system->Render(scene_, view_);
    EXPECT_EQ(system->GetDrawnCount(), 2);
    // Vertex 7 is the last corner of the second particle, so the whole block was written and not
    // just its start.
    EXPECT_FLOAT_EQ(BufferVertices(system)[7].position[2], 20.0f);
}

// ---- The device ----

TEST_F(ParticleSystemTest, DeviceDrawsTheWrittenParticlesAsOneIndexedList)
{
    struct Case {
        uint32_t descFlags;
        uint32_t materialFlags;
        uint32_t renderFlags;
        uint32_t blendWord;
        int triangles;
    };
    // Five live particles give 20 triangles when double-sided and 10 when single-sided, and
    // double-sided planes also carry 0x4 in the render flags. Material flag 0x40 adds 0x400 and
    // 0x20 adds 0x800. The blend word is passed only with 0x20, although every description sets a
    // blend pair.
    const Case cases[] = {
        {kParticlePlane, 0, 0x104, 0, 20},
        {kParticlePlane | kParticleSingleSided, 0, 0x100, 0, 10},
        {kParticlePlane, 0x40, 0x504, 0, 20},
        {kParticlePlane, 0x20, 0x904, 0x60005, 20},
    };
    int made = 0;
    gfx::Device* layer = device_->GetAPIDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.descFlags << " material 0x" << c.materialFlags);
        cubeParticleDesc desc = Plane(8, c.descFlags, ("puff" + std::to_string(made++)).c_str());
        desc.materialFlags = c.materialFlags;
        desc.blendPair = 0x60005;
        cubeParticleSystem* system = Make(desc);
        ASSERT_NE(system, nullptr);
        // Recording starts after the system is made and both logs are cleared, so only calls made
        // by Render are counted.
        layer->RecordCalls(true);
        device_->ClearCalls();
        layer->ClearRecordedCalls();
        // First drawn with no active particle. The log isn't cleared before the second Render, so
        // the single call found below must come from that one.
        system->Render(scene_, view_);
        EXPECT_EQ(device_->CountOf("ApplyRenderFlags"), 0) << "nothing is drawn without live particles";
        for (int n = 0; n < 5; ++n) {
            system->ActivateParticle(n);
            system->SetParticlePosition(n, float(n), 0, 10);
        }
        system->Render(scene_, view_);
        const auto applied = device_->CallsOf("ApplyRenderFlags");
        // One call for the whole system, however many particles are live.
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].ints.at(0), c.renderFlags);
        EXPECT_EQ(applied[0].ints.at(1), c.blendWord);
        EXPECT_EQ(applied[0].ints.at(2), 63);
        int draws = 0;
        for (const gfx::LayerCall& call : layer->GetRecordedCalls())
            if (std::string(call.name) == "DrawIndexedPrimitive") {
                ++draws;
                // Five of the eight particles are active, so the count follows what was written
                // and not the size of the pool.
                EXPECT_EQ(call.b, c.triangles);
            }
        EXPECT_EQ(draws, 1);
        layer->RecordCalls(false);
    }
}

TEST_F(ParticleSystemTest, DeviceResetRemakesTheBuffersWithTheSameParticles)
{
    cubeParticleDesc desc = Plane(3, kParticlePlane | kParticleOwnVertices);
    desc.atlasColumns = 2;
    desc.atlasRows = 2;
    cubeParticleSystem* system = Make(desc);
    ASSERT_NE(system, nullptr);
    // Particle 2 is never activated. Its cell can return after the reset only from the system's
    // own memory, not from drawing. In a 2 by 2 atlas, frame 3 is column 1, row 1, so its first
    // corner has u = v = 0.5.
    system->SetParticleFrame(2, 3);
    system->ActivateParticle(0);
    system->SetParticlePosition(0, 0, 0, 10);
    system->Render(scene_, view_);
    // Copied out as bytes, because the reset replaces the buffer this data lives in. Twelve
    // vertices cover all three particles.
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(BufferVertices(system)),
                                      reinterpret_cast<const uint8_t*>(BufferVertices(system)) + 12 * sizeof(Vertex));

    // The loss shows up over two calls: the first Present still returns 0, and the second returns
    // -2 once the device has been reset.
    gfx::ForceDeviceLoss(1, gfx::kOk);
    EXPECT_EQ(device_->Present(), 0);
    ASSERT_EQ(device_->Present(), -2) << cubeErrorTrack::GetText();
    EXPECT_TRUE(system->flags & cubeParticleSystem::kBuffersMade);
    ASSERT_NE(BufferVertices(system), nullptr);
    // Vertex 8 is the first corner of particle 2, read before any new Render.
    EXPECT_NE(system->GetDrawRecord().vertexBuffer, nullptr);
    // The frame cell of particle 2 came back from its own block.
    EXPECT_FLOAT_EQ(BufferVertices(system)[8].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(BufferVertices(system)[8].uv[1], 0.5f);
    system->Render(scene_, view_);
    EXPECT_EQ(system->GetDrawnCount(), 1);
    const auto* after = reinterpret_cast<const uint8_t*>(BufferVertices(system));
    // Only the first four vertices are compared, as particle 0 is the only one drawn.
    EXPECT_EQ(std::vector<uint8_t>(after, after + 4 * sizeof(Vertex)),
              std::vector<uint8_t>(before.begin(), before.begin() + 4 * sizeof(Vertex)));
}

TEST_F(ParticleSystemTest, RenderingAThousandFramesAllocatesNothing)
{
    // The recording device stores its calls in memory and would be counted, so the engine is
    // started again on the plain one.
    Start(false);
    // One system with distance sorting and one with 0x200, so that neither way of drawing
    // allocates per frame.
    for (uint32_t flags : {uint32_t(kParticlePlane | 0x10 | kParticleSortByDistance), uint32_t(kParticlePlane | 0x200)}) {
        SCOPED_TRACE(flags);
        cubeParticleSystem* system = Make(Plane(256, flags, flags & 0x200 ? "own" : "facing"));
        ASSERT_NE(system, nullptr);
        if (flags & kParticleSortByDistance)
            system->flags |= kParticleSortByDistance;
        for (int n = 0; n < 256; ++n) {
            system->ActivateParticle(n);
            // A 16 by 16 grid whose depth cycles through 20 to 26, which gives the sort both
            // differing and equal distances.
            system->SetParticlePosition(n, float(n % 16), float(n / 16), 20.0f + float(n % 7));
        }
        system->Render(scene_, view_); // the first frame may settle the device's caches
        // Taken after the warm-up frame, so only the thousand frames below count.
        const long before = testing_support::HeapAllocations();
        for (int frame = 0; frame < 1000; ++frame) {
            // Moves one particle in every frame, so that the system has changed data to process
            // and can't simply repeat the last frame.
            system->SetParticlePosition(frame % 256, 1.0f, 2.0f, 15.0f);
            system->Render(scene_, view_);
        }
        EXPECT_EQ(testing_support::HeapAllocations() - before, 0);
    }
}

// ---- A picture on OpenGL without a display ----

class ParticlePicturesTest : public texture_testing::Headless320Test {};

// Goes the whole way through the scene's Render and reads back real pixels, where the tests above
// stop at the buffer contents.
TEST_F(ParticlePicturesTest, AWhitePlaneParticleShowsAtTheScreenCentre)
{
    WriteFile("white.tga", testing_support::TgaFile32(2, 2, {~0u, ~0u, ~0u, ~0u}));
    cubeEngine::AddSearchPath(root_.c_str(), 0);
    cubeScene* scene = nullptr;
    ASSERT_EQ(cubeEngine::CreateScene(&scene, 0), 0);
    cubeView* camera = nullptr;
    ASSERT_EQ(scene->CreateView(&camera, "CAMERA", 0), 0);
    camera->SetActive(true);
    // With kViewportFractions the values are parts of the screen, so 1.0 by 1.0 covers all of it.
    camera->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, kViewportFractions);
    camera->SetPoseOffset(0, 0, 0, 0, 0, 0);
    camera->flags |= kViewClear;
    // Neither black nor white, so a corner pixel with this colour shows that the view was cleared
    // and the particle didn't reach there.
    camera->SetClearColor(0x203040);

    cubeParticleDesc desc;
    desc.flags = kParticlePlane | kParticleFaceCamera;
    desc.name = "flash";
    desc.textureName = "white.tga";
    // Without lighting, the white texture must arrive as pure white, so the centre can be compared
    // exactly.
    desc.materialFlags = 0x4; // unlit
    desc.particleCount = 4;
    desc.width = desc.height = 2.0f;
    cubeParticleSystem* system = nullptr;
    ASSERT_EQ(scene->CreateParticleSystem(&system, desc), 0) << cubeErrorTrack::GetText();
    system->ActivateParticle(0);
    system->SetParticlePosition(0, 0, 0, 5);

    // The scene is drawn between BeginFrame and EndFrame, and the pixels are read only after the
    // frame has ended.
    device_->BeginFrame();
    ASSERT_EQ(scene->Render(0), 0);
    device_->EndFrame();
    EXPECT_EQ(system->GetDrawnCount(), 1);
    const std::vector<uint32_t> pixels = texture_testing::ReadBack(device_);
    ASSERT_EQ(pixels.size(), size_t(320) * 240);
    // Rows are 320 pixels long, and the mask drops the top byte so that alpha doesn't enter the
    // comparison.
    auto at = [&](int x, int y) { return pixels[size_t(y) * 320 + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(160, 120), 0xFFFFFFu);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{317, 2}, std::pair{2, 237}, std::pair{317, 237}})
        EXPECT_EQ(at(x, y), 0x203040u) << x << ", " << y;
}

} // namespace
