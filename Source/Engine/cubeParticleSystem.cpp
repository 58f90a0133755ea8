// Particle systems: creation of plane and template systems, the particle operations, the
// device buffers and the two drawing paths (facing the camera in world space, or in the
// particles' own coordinates).
#include "Engine/cubeParticleSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

// Offsets within the engine's 64-byte vertex.
constexpr int kParticleNormalOffset = 12;
constexpr int kColorOffset = kVertexColorOffset;
constexpr int kTexCoordOffset = 32;
// The buffers: world vertices, written only, refilled every frame.
constexpr uint32_t kBufferKinds = kStreamWorld;
constexpr uint32_t kBufferUse = kBufferWriteOnly | kBufferDynamic | kBufferDiscard;
constexpr const char* kUnlitShader = "L0NOLIGHTING";
constexpr const char* kLitShader = "L0NONDIRECTIONALT0";
constexpr const char* kTemplateInstanceName = "PTEMP";
// Length of the sum of three perpendicular unit vectors. RenderFacing divides by it, so an
// unscaled matrix gives a factor of exactly 1 for the culling radius.
constexpr float kRootThree = 1.7320508f;

float* VertexFloats(uint8_t* vertex, int offset) { return reinterpret_cast<float*>(vertex + offset); }
const float* VertexFloats(const uint8_t* vertex, int offset) { return reinterpret_cast<const float*>(vertex + offset); }

void WriteVertex(uint8_t* vertex, float x, float y, float z, uint32_t color, float u, float v)
{
    // Clearing all the bytes first leaves every field not written below at zero instead of
    // uninitialised memory, as the callers pass storage fresh from new. The normal becomes (0, 1,
    // 0).
    std::memset(vertex, 0, cubeParticleSystem::kVertexSize);
    float* p = VertexFloats(vertex, 0);
    p[0] = x;
    p[1] = y;
    p[2] = z;
    VertexFloats(vertex, kParticleNormalOffset)[1] = 1.0f;
    std::memcpy(vertex + kColorOffset, &color, 4);
    VertexFloats(vertex, kTexCoordOffset)[0] = u;
    VertexFloats(vertex, kTexCoordOffset)[1] = v;
}

// The particle colour over a template colour: the particle's alpha scaled by the light, each
// colour channel the particle's scaled by the template's.
uint32_t MixColor(uint32_t particle, uint32_t vertex, float light)
{
    // Clamping matters when the light is above 1: alpha 200 with light 2.0 gives 400 and is held
    // at 255, where a plain shift would lose the high bits. The template's own alpha is not used.
    const float alpha = std::round(static_cast<float>(particle >> 24) * light);
    uint32_t out = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24;
    for (int shift : {16, 8, 0}) {
        const uint32_t p = (particle >> shift) & 0xFF;
        const uint32_t t = (vertex >> shift) & 0xFF;
        // Adding 1 to the template channel makes 255 a true identity after the shift: 200 * 256 >>
        // 8 is 200. A channel of 127 halves it to 100, and 0 gives 0.
        out |= ((p * (t + 1)) >> 8) << shift;
    }
    return out;
}

// The particle systems of every scene's lists that use the material, besides skip.
bool MaterialSharedByAnotherSystem(const cubeMaterial* material, const cubeParticleSystem* skip)
{
    // Materials are compared by pointer, not by name, and only systems held in some scene's lists
    // are seen. The caller passes itself as skip because it may still be in a list while it is
    // being destroyed.
    bool shared = false;
    PtrList<cubeScene>& scenes = cubeEngine::GetSceneList();
    for (int s = 0; s < scenes.GetCount() && !shared; ++s) {
        cubeScene* scene = scenes.GetAt(s);
        for (PtrList<cubeParticleSystem>& list : scene->particleSystems)
            for (int i = 0; i < list.GetCount(); ++i) {
                const cubeParticleSystem* other = list.GetAt(i);
                if (other && other != skip && other->GetMaterial() == material)
                    shared = true;
            }
    }
    return shared;
}

} // namespace

// The zero particle count is refused by both creation methods, so a caller must set it. A 1 by 1
// atlas maps the whole texture on each quad, and blendPair holds the source blend in its low 16
// bits and the destination in its high 16.
cubeParticleDesc::cubeParticleDesc()
    : flags(0), particleCount(0), width(1.0f), height(1.0f), radius(1.0f), farValue(100.0f), materialFlags(0),
      stageFlags(0), color(0xFFFFFFFFu), materialColor(0xFF000000u), blendPair(0x10002), stageValue(0), stageMode(3),
      atlasColumns(1), atlasRows(1), atlasFrames(1), randomFrame(0)
{
}

// Destroy leaves null pointers and zero counts behind, so an explicit call before the destructor
// does not release anything twice.
cubeParticleSystem::~cubeParticleSystem() { Destroy(); }

// ---- Creation ----

int cubeParticleSystem::CreatePlane(const cubeParticleDesc& desc)
{
    // The count and type checks come before the library or any member is touched, so a refused
    // description leaves the system as it was.
    const int count = desc.particleCount;
    // 16-bit indices: a larger system would wrap and draw the wrong triangles.
    if (count <= 0 || count > kMaxVertices / 4) {
        cubeErrorTrack::SetError(-1, "Invalid number of particles for system");
        return -1;
    }
    if (!(desc.flags & kParticlePlane)) {
        cubeErrorTrack::SetError(-1, "Plane is the only supported type for internal particles");
        return -1;
    }
    cubeMaterialLib& library = cubeMaterialLib::Get();
    cubeMaterial* material = nullptr;
    // Looked up before CreateMaterial, since afterwards the name would be found either way. If the
    // textures then fail to load, only a material that this call added is removed again.
    const bool existed = library.FindMaterial(desc.name.c_str(), nullptr, false) != nullptr;
    if (library.CreateMaterial(desc.name.c_str(), &material, desc.materialFlags, desc.stageFlags,
                               desc.textureName.c_str()) != 0 ||
        !material) {
        cubeErrorTrack::SetError(-1, "Error creating material %s for particle system", desc.name.c_str());
        return -1;
    }
    if (material->LoadTextures() != 0) {
        cubeErrorTrack::SetError(-1, "Error loading material %s for particle system", desc.name.c_str());
        if (!existed)
            library.RemoveMaterial(material, true);
        return -1;
    }
    drawRecord_.material = material;
    // Ownership is claimed even if the material was already in the library. Destroy therefore
    // looks for other particle systems using it before removing it.
    ownsMaterial_ = true;
    // The packed value is split because colour and alpha go in by separate calls: the default
    // 0xFF000000 passes colour 0 and alpha 255.
    material->SetColor(4, desc.materialColor & 0xFFFFFF);
    material->SetColorAlpha(4, static_cast<int>(desc.materialColor >> 24));
    if (desc.materialFlags & kMaterialBlending) {
        material->flags |= kMaterialBlending;
        // The default pair 0x10002 becomes source 2 and destination 1. Without the blending bit in
        // materialFlags the pair is ignored.
        material->sourceBlend = static_cast<int32_t>(desc.blendPair & 0xFFFF);
        material->destinationBlend = static_cast<int32_t>(desc.blendPair >> 16);
    }
    if (cubeMaterialStage* stage = material->GetStage(0)) {
        stage->fileValue = desc.stageValue;
        stage->blendMode = desc.stageMode;
    }

    particleCount_ = count;
    std::string upper = desc.name;
    // The cast to unsigned char is required: toupper is undefined for negative values, which a
    // signed char above 127 would give. The copy below cuts a long name to the size of name_ and
    // keeps its terminator.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::snprintf(name_, sizeof name_, "%s", upper.c_str());

    // A quad that is turned to the camera needs no back side, so either facing flag also selects
    // the single-sided index list with half the indices.
    if (desc.flags & kParticleFaceCamera)
        flags |= kParticleFaceCamera | kParticleSingleSided;
    if (desc.flags & kParticleFaceHeading)
        flags |= kParticleFaceHeading | kParticleSingleSided;
    flags |= desc.flags & (kParticleSingleSided | kParticleOwnVertices | kParticleCopiedFlag);
    // Own coordinates cannot work without own vertices: RenderOwnCoordinates draws from each
    // particle's block, and the corner setters write there only when kParticleOwnVertices is set.
    if (desc.flags & kParticleOwnCoordinates)
        flags |= kParticleOwnCoordinates | kParticleOwnVertices;
    flags |= kParticlePlane;

    verticesPerParticle_ = 4;
    // Read from the finished flags, so this has to follow all the flag handling above. One side
    // takes two triangles, or 6 indices; both sides take 12. A system of 100 single-sided
    // particles thus has 400 vertices and 600 indices.
    indicesPerParticle_ = (flags & kParticleSingleSided) ? 6 : 12;
    drawRecord_.flags = kDrawRecordFlags;
    drawRecord_.vertexCount = count * verticesPerParticle_;
    drawRecord_.indexCount = count * indicesPerParticle_;
    drawRecord_.primitiveType = kPrimitiveTriangleList;

    // Half sizes centre the quad on its origin in the z = 0 plane, so a particle turns and scales
    // about its middle.
    const float w = desc.width / 2.0f, h = desc.height / 2.0f;
    const int columns = std::max(desc.atlasColumns, 1), rows = std::max(desc.atlasRows, 1);
    // Size of one atlas cell in texture coordinates: 4 columns and 2 rows give 0.25 by 0.5. The
    // template shows the first cell, frame 0.
    const float du = 1.0f / static_cast<float>(columns), dv = 1.0f / static_cast<float>(rows);
    uint32_t color = desc.color;
    // Zero alpha is taken as a colour given without alpha and made opaque: 0x00FF0000 becomes
    // 0xFFFF0000. This shows mainly with own coordinates, where the vertex colour is drawn
    // unmixed.
    if ((color >> 24) == 0)
        color |= 0xFF000000u;
    templateVertexCount_ = 4;
    templateVertices_.reset(new uint8_t[4 * kVertexSize]);
    uint8_t* v = templateVertices_.get();
    // The corners run top left, bottom left, bottom right, top right. WriteFrame assigns texture
    // coordinates in this same order, so the two must change together.
    WriteVertex(v, -w, h, 0.0f, color, 0.0f, 0.0f);
    WriteVertex(v + kVertexSize, -w, -h, 0.0f, color, 0.0f, dv);
    WriteVertex(v + 2 * kVertexSize, w, -h, 0.0f, color, du, dv);
    WriteVertex(v + 3 * kVertexSize, w, h, 0.0f, color, du, 0.0f);
    // The first six indices are the front. The last six are the same two triangles with reversed
    // winding, so taking only the first templateIndexCount_ entries yields a single-sided quad.
    static constexpr uint16_t kQuad[12] = {0, 1, 2, 2, 3, 0, 3, 2, 0, 0, 2, 1};
    templateIndexCount_ = indicesPerParticle_;
    templateIndices_.reset(new uint16_t[templateIndexCount_]);
    std::copy(kQuad, kQuad + templateIndexCount_, templateIndices_.get());
    // The larger side always covers the quad, whose corners lie half a diagonal from the centre: 3
    // by 4 has corners at 2.5 and gets a radius of at least 4. A larger desc.radius widens it
    // further.
    particleRadius_ = std::max({desc.radius, desc.width, desc.height});

    // Needs the template and the per-particle counts set above, because each block starts as a
    // copy of the template. CreateDeviceBuffers in turn reads the pool, so it comes last.
    AllocatePool();
    shader_ = nullptr;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice()) {
        // When the lit shader cannot be found, the unlit one stands in for it; shader_ stays null
        // only if that is missing too.
        shader_ = device->FindShader((desc.materialFlags & 0x4) ? kUnlitShader : kLitShader, 0);
        if (!shader_)
            shader_ = device->FindShader(kUnlitShader, 0);
    }
    // Without a device this returns -1 although the pool is already built; Render then tries again
    // to make the buffers.
    return CreateDeviceBuffers(false, &desc);
}

int cubeParticleSystem::CreateFromTemplate(const cubeParticleDesc& desc)
{
    // The mesh is loaded into a local instance that ends with this function, so the vertices and
    // indices needed later are copied into the template arrays below.
    cubeInstance temporary(nullptr);
    if (temporary.LoadMesh(kTemplateInstanceName, desc.templateFile.c_str(), 0) != 0 ||
        temporary.geometries.GetCount() < 1) {
        cubeErrorTrack::SetError(-1, "Error initializing YMK particle");
        return -1;
    }
    cubeGeometry* geometry = temporary.geometries.GetAt(0);
    if (!(geometry->flags & kGeometryTriangleLists)) {
        cubeErrorTrack::SetError(-1, "YMK particle must be a trilist");
        return -1;
    }
    // One system has one draw record, with a single material and a single index list, so a mesh of
    // several groups cannot be represented.
    if (geometry->groupCount > 1) {
        cubeErrorTrack::SetError(-1, "YMK particle must have only 1 trilist");
        return -1;
    }
    if (geometry->groupCount < 1) {
        cubeErrorTrack::SetError(-1, "Error initializing YMK particle");
        return -1;
    }
    const cubeVertexGroup& group = geometry->groups[0];
    // Only 64-byte vertices are copied: the counts of an 88-byte group would fill the
    // buffers from vertices that were never there.
    if (group.flags & kGroupVertex88) {
        cubeErrorTrack::SetError(-1, "YMK particle %s must have 64-byte vertices", desc.templateFile.c_str());
        return -1;
    }
    const int count = desc.particleCount;
    // The product is formed in 64 bits, since 100000 particles of 50000 vertices would overflow an
    // int before the comparison could refuse them. The limit also keeps the rebased 16-bit indices
    // in range.
    if (count <= 0 || group.vertexCount <= 0 || group.indexCount <= 0 || !group.vertices || !group.indices ||
        static_cast<int64_t>(count) * group.vertexCount > kMaxVertices) {
        cubeErrorTrack::SetError(-1, "Invalid number of particles for system");
        return -1;
    }

    std::snprintf(name_, sizeof name_, "%s", desc.name.c_str());
    particleCount_ = count;
    // Heading wins when both facing flags are given, and neither changes the index count here,
    // because the mesh supplies its own triangles.
    if (desc.flags & kParticleFaceHeading)
        flags |= kParticleFaceHeading;
    else if (desc.flags & kParticleFaceCamera)
        flags |= kParticleFaceCamera;
    flags |= kParticleTemplate;
    if (desc.flags & kParticleOwnCoordinates)
        flags |= kParticleOwnCoordinates | kParticleOwnVertices;
    flags |= desc.flags & kParticleCopiedFlag;

    drawRecord_.material = group.material;
    // The material came with the mesh, so Destroy only forgets the pointer and does not remove it
    // from the library.
    ownsMaterial_ = false;
    verticesPerParticle_ = group.vertexCount;
    indicesPerParticle_ = group.indexCount;
    drawRecord_.flags = kDrawRecordFlags;
    drawRecord_.vertexCount = count * verticesPerParticle_;
    drawRecord_.indexCount = count * indicesPerParticle_;
    drawRecord_.primitiveType = kPrimitiveTriangleList;
    if (group.drawClass > 0) {
        drawRecord_.drawClass = group.drawClass;
        drawRecord_.flags |= kDrawLayerFlag;
    }
    templateVertexCount_ = group.vertexCount;
    templateVertices_.reset(new uint8_t[static_cast<size_t>(templateVertexCount_) * kVertexSize]);
    std::memcpy(templateVertices_.get(), group.vertices.get(), static_cast<size_t>(templateVertexCount_) * kVertexSize);
    templateIndexCount_ = group.indexCount;
    templateIndices_.reset(new uint16_t[templateIndexCount_]);
    std::copy(group.indices.get(), group.indices.get() + templateIndexCount_, templateIndices_.get());
    // A description can enlarge the culling radius but not shrink it below that of the mesh, which
    // would make visible particles vanish at the screen edge.
    particleRadius_ = std::max(desc.radius, group.radius);

    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        shader_ = device->FindShader(kUnlitShader, 0);
    AllocatePool();
    return CreateDeviceBuffers(false, &desc);
}

// Cuts one contiguous array into a block of vertices per particle. A quad has 4 vertices of 64
// bytes, so blocks are 256 bytes and particle 3 starts at byte 768. This pairing by pool index is
// only the start: activation hands out blocks by slot.
void cubeParticleSystem::AllocatePool()
{
    const size_t blockBytes = static_cast<size_t>(verticesPerParticle_) * kVertexSize;
    pool_.reset(new cubeParticle[particleCount_]);
    // The trailing parentheses fill both pointer arrays with null, which GetActiveParticle tests
    // for.
    active_.reset(new cubeParticle*[particleCount_]());
    drawOrder_.reset(new cubeParticle*[particleCount_]());
    allVertices_.reset(new uint8_t[blockBytes * particleCount_]);
    for (int n = 0; n < particleCount_; ++n) {
        pool_[n].block = allVertices_.get() + blockBytes * n;
        std::memcpy(pool_[n].block, templateVertices_.get(), blockBytes);
    }
}

void cubeParticleSystem::Destroy()
{
    cubeMaterial* material = drawRecord_.material;
    if (material && ownsMaterial_) {
        // A material that the library no longer lists is left alone. The check has to run while
        // this system still holds the pointer, before it is cleared below.
        cubeMaterialLib& library = cubeMaterialLib::Get();
        // Systems of one material name share the material: the last one gives it up.
        if (library.GetMaterialIndex(material) >= 0 && !MaterialSharedByAnotherSystem(material, this))
            library.RemoveMaterial(material, true);
    }
    drawRecord_.material = nullptr;
    ownsMaterial_ = false;
    ReleaseDeviceBuffers();
    pool_.reset();
    active_.reset();
    drawOrder_.reset();
    allVertices_.reset();
    templateVertices_.reset();
    templateIndices_.reset();
    // With these at zero, Render stops before it touches the freed pool, and CreateDeviceBuffers
    // succeeds without allocating.
    particleCount_ = activeCount_ = drawnCount_ = 0;
}

// ---- Particles ----

void cubeParticleSystem::ActivateParticle(int n)
{
    if (!Valid(n) || activeCount_ >= particleCount_)
        return;
    cubeParticle& particle = pool_[n];
    // Activating twice would give one particle two slots and break the one-to-one match between
    // slots and particles.
    if (particle.flags & cubeParticle::kActive)
        return;
    const int slot = activeCount_++;
    particle.slot = slot;
    // Slot s always uses block s. If particle 7 is the first to be activated it gets slot 0 and
    // block 0, and starts with whatever vertices that block holds.
    particle.block = allVertices_.get() + static_cast<size_t>(slot) * verticesPerParticle_ * kVertexSize;
    active_[slot] = &particle;
    particle.flags |= cubeParticle::kActive;
}

void cubeParticleSystem::DeactivateParticle(int n)
{
    if (!Valid(n))
        return;
    cubeParticle& particle = pool_[n];
    if (!(particle.flags & cubeParticle::kActive))
        return;
    // Removal fills the gap with the last active particle, so the list stays dense without
    // shifting. With particles 4, 9 and 2 in slots 0 to 2, removing 4 puts 2 in slot 0. Slot order
    // is thus not preserved, and a loop over slots that deactivates must look at the same slot
    // again.
    cubeParticle* last = active_[activeCount_ - 1];
    if (last != &particle) {
        // The last particle's vertices move into the gap's block before the pointers are swapped,
        // so it keeps its look while slot and block still match. The removed particle is left with
        // the block of the slot being given up.
        std::memcpy(particle.block, last->block, static_cast<size_t>(verticesPerParticle_) * kVertexSize);
        std::swap(last->block, particle.block);
        last->slot = particle.slot;
        active_[particle.slot] = last;
    }
    active_[activeCount_ - 1] = nullptr;
    particle.flags &= ~cubeParticle::kActive;
    particle.slot = -1;
    --activeCount_;
}

bool cubeParticleSystem::IsParticleActive(int n) const
{
    return Valid(n) && (pool_[n].flags & cubeParticle::kActive) != 0;
}

void cubeParticleSystem::RebuildScaled(cubeTransform& transform)
{
    // The matrix is first rebuilt from the angles, because scaling the old one again would
    // compound: a scale of 2 set twice would end as 4. Only the three axis rows are multiplied, so
    // the position in the fourth row is kept.
    transform.SetAngles(transform.angles[0], transform.angles[1], transform.angles[2]);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            transform.matrix[row * 4 + col] *= transform.scale[row];
    transform.flags &= ~cubeTransform::kScalePending;
}

void cubeParticleSystem::SetParticlePosition(int n, float x, float y, float z)
{
    if (!Valid(n))
        return;
    pool_[n].transform.SetPosition(x, y, z);
    // RenderOwnCoordinates reads this mark to know that the particle's bounding sphere must be
    // measured again.
    pool_[n].flags |= cubeParticle::kMoved;
    flags &= ~kUnmoved;
}

void cubeParticleSystem::SetParticleOrientation(int n, float a, float b, float c)
{
    if (!Valid(n))
        return;
    cubeTransform& transform = pool_[n].transform;
    transform.angles[0] = a;
    transform.angles[1] = b;
    transform.angles[2] = c;
    // The rebuild applies the stored scale again, so turning a particle does not lose its size.
    RebuildScaled(transform);
    pool_[n].flags |= cubeParticle::kTurned;
    flags &= ~kUnmoved;
}

void cubeParticleSystem::SetParticleScale(int n, float x, float y, float z)
{
    if (!Valid(n))
        return;
    cubeTransform& transform = pool_[n].transform;
    transform.scale[0] = x;
    transform.scale[1] = y;
    transform.scale[2] = z;
    RebuildScaled(transform);
    // WorldMatrix reads the scale of a facing particle only when this mark is set, as the scaled
    // matrix itself is replaced there by the camera's rotation.
    pool_[n].flags |= cubeParticle::kScaled;
    flags &= ~kUnmoved;
}

void cubeParticleSystem::SetParticleMatrix(int n, const cubeTransform& transform)
{
    if (Valid(n))
        pool_[n].transform = transform;
}

// On a bad index the three outputs are left untouched, so the caller has to check the result.
bool cubeParticleSystem::GetParticlePosition(int n, float* x, float* y, float* z) const
{
    if (!Valid(n))
        return false;
    pool_[n].transform.GetPosition(x, y, z);
    return true;
}

// Points into the pool, so it holds only until Destroy or a new creation replaces the pool.
const cubeTransform* cubeParticleSystem::GetParticleMatrix(int n) const
{
    return Valid(n) ? &pool_[n].transform : nullptr;
}

void cubeParticleSystem::SetParticleColor(int n, uint32_t argb)
{
    if (Valid(n))
        pool_[n].color = argb;
}

// The 0 returned for a bad index looks the same as a valid particle set to transparent black.
uint32_t cubeParticleSystem::GetParticleColor(int n) const
{
    return Valid(n) ? pool_[n].color : 0u;
}

// The system keeps the bare pointer and reads the parent's world matrix while drawing, so the
// instance must outlive this link. Passing null detaches the particle.
void cubeParticleSystem::SetParticleParent(int n, cubeInstance* instance)
{
    if (Valid(n))
        pool_[n].parent = instance;
}

void cubeParticleSystem::WriteFrame(uint8_t* block, int frame) const
{
    if (verticesPerParticle_ < 4)
        return;
    // Frames count along each row and then down. With 4 columns and 2 rows, frame 6 is column 2 of
    // row 1: u runs from 0.5 to 0.75 and v from 0.5 to 1. Columns and rows are at least 1 because
    // CreateDeviceBuffers clamps them, so the divisions hold.
    const int columns = atlasColumns_, rows = atlasRows_;
    const float u0 = static_cast<float>(frame % columns) / static_cast<float>(columns);
    const float v0 = static_cast<float>(frame / columns) / static_cast<float>(rows);
    const float u1 = u0 + 1.0f / static_cast<float>(columns);
    const float v1 = v0 + 1.0f / static_cast<float>(rows);
    const float corners[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
    for (int k = 0; k < 4; ++k) {
        float* uv = VertexFloats(block + k * kVertexSize, kTexCoordOffset);
        uv[0] = corners[k][0];
        uv[1] = corners[k][1];
    }
}

void cubeParticleSystem::SetParticleFrame(int n, int frame)
{
    // Without own vertices the drawing reads the shared template, and a frame written to this
    // particle's block would not show.
    if (!Valid(n) || !(flags & kParticleOwnVertices) || frame < 0)
        return;
    WriteFrame(pool_[n].block, frame);
    flags |= kVerticesChanged;
    pool_[n].flags |= cubeParticle::kMoved;
}

int cubeParticleSystem::SetParticleCornerColor(int n, int corner, uint32_t argb)
{
    if (!(flags & kParticleOwnCoordinates) || !Valid(n) || corner < 0 || corner >= verticesPerParticle_)
        return 0;
    // The colour reaches the screen as given, since the own-coordinates path mixes in neither
    // particle colour nor light. Bounds do not depend on it, so kMoved is not set.
    if (flags & kParticleOwnVertices)
        std::memcpy(pool_[n].block + corner * kVertexSize + kColorOffset, &argb, 4);
    flags |= kVerticesChanged;
    return 1;
}

int cubeParticleSystem::SetParticleCorner(int n, int corner, float x, float y, float z, uint32_t argb)
{
    if (!(flags & kParticleOwnCoordinates) || !Valid(n) || corner < 0 || corner >= verticesPerParticle_)
        return 0;
    if (flags & kParticleOwnVertices) {
        uint8_t* vertex = pool_[n].block + corner * kVertexSize;
        float* p = VertexFloats(vertex, 0);
        // For a particle without a parent these are final world coordinates: its transform is not
        // applied when it is drawn. With a parent, the particle's matrix and the parent's both
        // apply.
        p[0] = x;
        p[1] = y;
        p[2] = z;
        std::memcpy(vertex + kColorOffset, &argb, 4);
    }
    flags |= kVerticesChanged;
    pool_[n].flags |= cubeParticle::kMoved;
    return 1;
}

// Layers outside 0 to 15 are ignored rather than clamped, leaving the former layer in force. Layer
// 0 means no layer and clears the flag.
void cubeParticleSystem::SetDrawLayer(int layer)
{
    if (layer < 0 || layer > 15)
        return;
    drawRecord_.drawClass = layer;
    drawRecord_.depthBias = static_cast<float>(layer);
    if (layer >= 1)
        drawRecord_.flags |= kDrawLayerFlag;
    else
        drawRecord_.flags &= ~kDrawLayerFlag;
}

// The block follows the slot, so the pointer can refer to another particle's vertices after any
// activation or deactivation.
const uint8_t* cubeParticleSystem::GetParticleBlock(int n) const { return Valid(n) ? pool_[n].block : nullptr; }

int cubeParticleSystem::GetActiveParticle(int slot) const
{
    if (slot < 0 || slot >= activeCount_ || !active_[slot])
        return -1;
    // The list holds pointers into pool_, so the distance from its start is the particle's index.
    return static_cast<int>(active_[slot] - pool_.get());
}

// ---- Device ----

int cubeParticleSystem::CreateDeviceBuffers(bool, const cubeParticleDesc* desc)
{
    if (flags & kBuffersMade)
        return 0;
    // Render passes null when it retries, and the atlas values of the first call then stay. They
    // are stored before the device check so that a failed first try does not lose them.
    if (desc) {
        atlasColumns_ = std::max(desc->atlasColumns, 1);
        atlasRows_ = std::max(desc->atlasRows, 1);
        atlasFrames_ = std::max(desc->atlasFrames, 1);
        randomFrame_ = desc->randomFrame;
    }
    // A system without a pool has nothing to hold.
    if (particleCount_ <= 0) {
        flags |= kBuffersMade;
        return 0;
    }
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return -1;
    cubeVertexBuffer* vertices = static_cast<cubeVertexBuffer*>(drawRecord_.vertexBuffer);
    cubeIndexBuffer* indices = static_cast<cubeIndexBuffer*>(drawRecord_.indexBuffer);
    if (device->CreateVertexBuffer(&vertices, drawRecord_.vertexCount, kBufferKinds, kBufferUse) != 0) {
        if (vertices)
            device->ReleaseVertexBuffer(vertices, 0);
        drawRecord_.vertexBuffer = nullptr;
        return -1;
    }
    drawRecord_.vertexBuffer = vertices;
    vertices->useCount = 1;
    // If the index buffer fails, the vertex buffer goes too and both pointers are cleared, so a
    // later retry starts with neither.
    if (device->CreateIndexBuffer(&indices, drawRecord_.indexCount, kBufferUse) != 0) {
        if (indices)
            device->ReleaseIndexBuffer(indices);
        drawRecord_.indexBuffer = nullptr;
        device->ReleaseVertexBuffer(vertices, 0);
        drawRecord_.vertexBuffer = nullptr;
        return -1;
    }
    drawRecord_.indexBuffer = indices;
    indices->useCount = 1;
    flags |= kBuffersMade;

    const size_t blockBytes = static_cast<size_t>(verticesPerParticle_) * kVertexSize;
    auto* vertexOut = static_cast<uint8_t*>(device->LockVertexBuffer(vertices, 0, 0, 0));
    auto* indexOut = static_cast<uint16_t*>(device->LockIndexBuffer(indices, 0, 0));
    for (int n = 0; n < particleCount_; ++n) {
        cubeParticle& particle = pool_[n];
        // With own vertices the random cell goes into the particle's block, which the drawing
        // paths copy from, so it lasts from frame to frame. atlasFrames_ is at least 1, so the
        // remainder is defined and a single frame always gives 0.
        if (randomFrame_ && (flags & kParticleOwnVertices))
            WriteFrame(particle.block, std::rand() % atlasFrames_);
        if (vertexOut) {
            uint8_t* block = vertexOut + blockBytes * n;
            std::memcpy(block, (flags & kParticleOwnVertices) ? particle.block : templateVertices_.get(), blockBytes);
            if (randomFrame_ && !(flags & kParticleOwnVertices))
                WriteFrame(block, std::rand() % atlasFrames_);
        }
        // Each particle's indices are moved to its own vertices: for a quad, particle 2 turns 0,
        // 1, 2, 2, 3, 0 into 8, 9, 10, 10, 11, 8. Drawing packs visible particles into the leading
        // blocks, so these indices fit any selection and are not rewritten per frame.
        if (indexOut)
            for (int i = 0; i < indicesPerParticle_; ++i)
                indexOut[static_cast<size_t>(n) * indicesPerParticle_ + i] =
                    static_cast<uint16_t>(templateIndices_[i] + verticesPerParticle_ * n);
    }
    if (vertexOut)
        device->UnlockVertexBuffer(vertices, 0);
    if (indexOut)
        device->UnlockIndexBuffer(indices);
    return 0;
}

void cubeParticleSystem::ReleaseDeviceBuffers()
{
    flags &= ~(kBuffersMade | kBuffersFilled);
    lockedVertices_ = nullptr;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (auto* vertices = static_cast<cubeVertexBuffer*>(drawRecord_.vertexBuffer)) {
        // The count set to 1 at creation drops here, and the device takes the buffer back when no
        // user remains. With no device left, the object is deleted directly.
        if (--vertices->useCount <= 0 && device)
            device->ReleaseVertexBuffer(vertices, 0);
        else if (!device)
            delete vertices;
    }
    if (auto* indices = static_cast<cubeIndexBuffer*>(drawRecord_.indexBuffer)) {
        if (--indices->useCount <= 0 && device)
            device->ReleaseIndexBuffer(indices);
        else if (!device)
            delete indices;
    }
    drawRecord_.vertexBuffer = nullptr;
    drawRecord_.indexBuffer = nullptr;
}

// Writes the particle's matrix as 16 floats, with the position at 12 to 14. Given camera angles,
// the three axis rows are replaced by the negated camera rotation, so the particle's own
// orientation is dropped while its position stays.
void cubeParticleSystem::WorldMatrix(const cubeParticle& particle, const float* cameraAngles, float* out) const
{
    cubeMatrixRecord local = particle.transform;
    if (cameraAngles) {
        cubeTransform facing;
        facing.SetAngles(-cameraAngles[0], -cameraAngles[1], -cameraAngles[2]);
        for (int row = 0; row < 3; ++row) {
            const float scale = (particle.flags & cubeParticle::kScaled) ? particle.transform.scale[row] : 1.0f;
            for (int col = 0; col < 3; ++col)
                local.matrix[row * 4 + col] = facing.matrix[row * 4 + col] * scale;
        }
    }
    if (particle.parent) {
        cubeMatrixRecord world;
        // The particle's matrix comes first, so its position is taken in the parent's space. The
        // parent's rotation and scale then also act on a facing particle.
        cubeMath::Multiply(&world, &local, &particle.parent->world);
        std::memcpy(out, world.matrix, sizeof world.matrix);
    } else {
        std::memcpy(out, local.matrix, sizeof local.matrix);
    }
}

void cubeParticleSystem::Render(cubeScene* scene, cubeView* view)
{
    if ((flags & kRenderSkipped) || !view)
        return;
    // Buffers are made on demand here, which covers a system created before there was a device.
    if (!(flags & kBuffersMade) && CreateDeviceBuffers(false, nullptr) != 0)
        return;
    drawnCount_ = 0;
    if (activeCount_ <= 0)
        return;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    auto* vertices = static_cast<cubeVertexBuffer*>(drawRecord_.vertexBuffer);
    if (!device || !vertices)
        return;
    auto* out = static_cast<uint8_t*>(device->LockVertexBuffer(vertices, 0, 0, 0));
    if (!out)
        return;
    // The pointer and kBuffersFilled hold only between lock and unlock; both are withdrawn before
    // the draw call.
    lockedVertices_ = out;
    flags |= kBuffersFilled;
    if (flags & kParticleOwnCoordinates)
        RenderOwnCoordinates(view, out);
    else
        RenderFacing(scene, view, out);
    device->UnlockVertexBuffer(vertices, 0);
    lockedVertices_ = nullptr;
    flags &= ~kBuffersFilled;
    if (flags & kParticleOwnCoordinates)
        flags &= ~kVerticesChanged;
    device->DrawParticleSystem(this, view);
}

void cubeParticleSystem::RenderFacing(cubeScene* scene, cubeView* view, uint8_t* out)
{
    float eye[3] = {};
    view->GetPosition(&eye[0], &eye[1], &eye[2]);
    // The view's position is negated before it is compared with the particles' world positions.
    for (float& e : eye)
        e = -e;
    float cameraAngles[3] = {};
    const float* facing = nullptr;
    if (flags & (kParticleFaceCamera | kParticleFaceHeading)) {
        view->GetOrientation(&cameraAngles[0], &cameraAngles[1], &cameraAngles[2]);
        // Heading keeps only the middle angle: a camera at (10, 45, 5) gives (0, 45, 0), so
        // particles turn with the camera about one axis and do not tilt with it.
        if (flags & kParticleFaceHeading)
            cameraAngles[0] = cameraAngles[2] = 0.0f;
        facing = cameraAngles;
    }

    cubeParticle** order = active_.get();
    // Far particles must be drawn first for blended ones in front to cover them properly. Squared
    // distances give the same order without a square root per particle.
    if (flags & kParticleSortByDistance) {
        float m[16];
        for (int s = 0; s < activeCount_; ++s) {
            cubeParticle* particle = active_[s];
            WorldMatrix(*particle, facing, m);
            particle->distance = cubeMath::DistanceSquared(&m[12], eye);
            drawOrder_[s] = particle;
        }
        // The list itself keeps slot order, which the vertex blocks follow; the drawing
        // order is a copy, farthest first.
        std::sort(drawOrder_.get(), drawOrder_.get() + activeCount_,
                  [](const cubeParticle* a, const cubeParticle* b) { return a->distance > b->distance; });
        order = drawOrder_.get();
    }

    // The first directional light dims particles through their alpha alone. Without a scene or
    // such a light, the alpha is unchanged.
    float light = 1.0f;
    if (scene)
        if (cubeLight* first = scene->LightList(kLightDirectional).GetAt(0))
            light = first->GetIntensity(2);

    const size_t blockBytes = static_cast<size_t>(verticesPerParticle_) * kVertexSize;
    float m[16];
    for (int s = 0; s < activeCount_; ++s) {
        const cubeParticle& particle = *order[s];
        WorldMatrix(particle, facing, m);
        // For perpendicular axes, the length of their sum over root three is the root mean square
        // of the three scales. A uniform scale of 2 gives 2, which doubles the culling radius.
        float axes[3] = {m[0] + m[4] + m[8], m[1] + m[5] + m[9], m[2] + m[6] + m[10]};
        const float cull = cubeMath::Length(axes) / kRootThree * particleRadius_;
        if (!view->SphereInFrustum(&m[12], cull))
            continue;
        const uint8_t* source = (flags & kParticleOwnVertices) ? particle.block : templateVertices_.get();
        // Indexed by the drawn count, not by s, so culled particles leave no gaps. If 2 of 5 are
        // outside the view, the other three fill blocks 0 to 2.
        uint8_t* target = out + blockBytes * drawnCount_;
        std::memcpy(target, source, blockBytes);
        for (int k = 0; k < verticesPerParticle_; ++k) {
            uint8_t* vertex = target + k * kVertexSize;
            // Positions are read from the source block and only written to the buffer, so the
            // stored vertices stay in local coordinates for the next frame. The normal and texture
            // coordinates come over unchanged with the copy.
            cubeMath::TransformPoint(VertexFloats(source + k * kVertexSize, 0), VertexFloats(vertex, 0), m);
            uint32_t templateColor = 0;
            std::memcpy(&templateColor, vertex + kColorOffset, 4);
            const uint32_t color = MixColor(particle.color, templateColor, light);
            std::memcpy(vertex + kColorOffset, &color, 4);
        }
        ++drawnCount_;
    }
}

// Draws in slot order and ignores kParticleSortByDistance. Vertices are copied as stored, and only
// particles with a parent are transformed.
void cubeParticleSystem::RenderOwnCoordinates(cubeView* view, uint8_t* out)
{
    const size_t blockBytes = static_cast<size_t>(verticesPerParticle_) * kVertexSize;
    float m[16];
    for (int s = 0; s < activeCount_; ++s) {
        cubeParticle& particle = *active_[s];
        // Only particles without a parent are culled. The sphere is measured from the stored
        // corners, which are world positions only when no parent moves them.
        if (!particle.parent) {
            if (particle.flags & cubeParticle::kMoved) {
                // The extreme start values guarantee that the first vertex replaces both bounds.
                float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
                for (int k = 0; k < verticesPerParticle_; ++k) {
                    const float* p = VertexFloats(particle.block + k * kVertexSize, 0);
                    for (int c = 0; c < 3; ++c) {
                        low[c] = std::min(low[c], p[c]);
                        high[c] = std::max(high[c], p[c]);
                    }
                }
                float diagonal[3];
                for (int c = 0; c < 3; ++c) {
                    particle.sphereCentre[c] = (low[c] + high[c]) / 2.0f;
                    diagonal[c] = high[c] - low[c];
                }
                // Half the box diagonal reaches every corner of the box: from (0, 0, 0) to (2, 4,
                // 4) the centre is (1, 2, 2) and the radius 3. Clearing kMoved keeps the result
                // until a corner, frame or position changes.
                particle.sphereRadius = cubeMath::Length(diagonal) / 2.0f;
                particle.flags &= ~cubeParticle::kMoved;
            }
            if (!view->SphereInFrustum(particle.sphereCentre, particle.sphereRadius))
                continue;
        }
        uint8_t* target = out + blockBytes * drawnCount_;
        std::memcpy(target, particle.block, blockBytes);
        if (particle.parent) {
            // Null angles mean that the particle keeps its own orientation instead of facing the
            // camera. Only the positions in the copied block are overwritten.
            WorldMatrix(particle, nullptr, m);
            for (int k = 0; k < verticesPerParticle_; ++k)
                cubeMath::TransformPoint(VertexFloats(particle.block + k * kVertexSize, 0), VertexFloats(target + k * kVertexSize, 0), m);
        }
        ++drawnCount_;
    }
}

} // namespace tarn
