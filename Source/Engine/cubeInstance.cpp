// Instances: the transform tree, poses and dirty bits, bounds, visibility, user values,
// mesh loading with its file cache, and the instance utilities shared by the engine.
#include "Engine/cubeInstance.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "Engine/cubeActor.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeView.h"
#include "Engine/cubeYmkFormat.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Mesh names become geometry names cut to this many characters.
constexpr size_t kMeshNameLimit = 511;

// The key of an entry is its located path, compared without regard to case. The entry owns the
// file data; Clear takes the pointer out before the entry dies, so that CloseFile gets the file.
struct CachedMeshFile {
    std::string fullPath;
    std::unique_ptr<cubeFileData> file;
};

// The filesRead count goes up on each successful open in ReadMeshFile, with caching on or off. A
// cache hit does not raise it and Clear does not reset it.
struct MeshCacheState {
    bool enabled = false;
    std::vector<CachedMeshFile> entries;
    uint64_t filesRead = 0;
};

// The state is built on the first call, so it is ready even when another static object's
// constructor loads a mesh.
MeshCacheState& MeshCache()
{
    static MeshCacheState state;
    return state;
}

// The locator's full path of a mesh file name, or "" when it cannot be found.
std::string ResolveMeshPath(const char* fileName)
{
    char fullPath[cubeFileLocator::kPathSize] = {};
    if (!fileName || !GetFileLocator().Locate(1, fileName, fullPath, nullptr))
        return {};
    // The last byte is forced to zero so that the conversion to a string stops inside the buffer
    // even when the path fills it.
    fullPath[sizeof fullPath - 1] = '\0';
    return fullPath;
}

// A file the cache holds stays open for later loads; closing it here would leave its entry with a
// dead pointer. ReadMeshFile hands its file to this function on every way out once the file is
// open, failures included.
void ReleaseFile(cubeFileData* file)
{
    if (!MeshFileCache::Holds(file))
        cubeEngine::CloseFile(file);
}

// The geometry name a mesh file gives: the file name cut to 511 characters, without its
// extension.
std::string MeshNameOf(const char* meshFile)
{
    // The cut comes before the search for the extension, so a name over the limit loses its tail
    // first and may have no extension left to drop.
    std::string name(meshFile, strnlen(meshFile, kMeshNameLimit));
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("\\/");
    // A dot counts only after the last slash: "cars/body.ymk" gives "cars/body", while "v1.2/body"
    // stays whole. The directory part is kept in the name.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.erase(dot);
    return name;
}

} // namespace

// ---- Life cycle ----

cubeInstance::cubeInstance(cubeScene* owner) : scene(owner) {}

// This frees memory only. Leaving the scene's lists and releasing device data is the work of
// ReleaseContents, which Destroy runs first; after that the geometry list is empty and the
// pointers are null, so the steps here find nothing left to free.
cubeInstance::~cubeInstance()
{
    children.Clear();
    while (cubeGeometry* geometry = geometries.GetAt(0)) {
        geometries.Remove(geometry, false);
        delete geometry;
    }
    delete collision;
    FreeAuxArray();
}

// The name is stored in upper case and null text becomes an empty name. Creation flags are only
// added: a later call with fewer flags clears none. A stamp or a billboard also becomes moveable,
// which changes where GetPosition reads from.
void cubeInstance::SetName(const char* text, uint32_t creationFlags)
{
    std::string upper = text ? text : "";
    AsciiUpperInPlace(upper);
    name.Assign(upper.c_str());
    flags |= creationFlags;
    if (creationFlags & kInstanceStamp)
        flags |= kInstanceStamp | kInstanceMoveable;
    if (creationFlags & kInstanceBillboard)
        flags |= kInstanceBillboard | kInstanceMoveable;
}

// Empties the instance and takes it out of the scene's lists without deleting it. Shadows go
// first, while their geometries still exist. An instance without a scene stops once its own memory
// is freed, since the remaining steps all work on the scene.
void cubeInstance::ReleaseContents()
{
    for (cubeGeometry* geometry = geometries.First(); geometry; geometry = geometries.Next())
        ReleaseShadow(geometry);
    if (scene) {
        scene->staticReceivers.Remove(this, false);
        scene->moveableReceivers.Remove(this, false);
    }

    // Every child has its contents released, but only an owned one is deleted. A child the list
    // does not own lives on, so its parent pointer is cleared to keep it from pointing at a dead
    // node.
    children.Drain([](cubeInstance* child, bool owned) {
        child->ReleaseContents();
        child->parent = nullptr;
        if (owned)
            delete child;
    });

    while (cubeGeometry* geometry = geometries.GetAt(0)) {
        geometry->ReleaseDeviceData();
        geometries.Remove(geometry, false);
        delete geometry;
    }

    delete collision;
    // The pointer must be null afterwards, because the destructor deletes it again.
    collision = nullptr;
    FreeAuxArray();

    if (!scene)
        return;
    scene->RemoveLightsOf(this);
    for (PtrList<cubeProjector>* list : {&scene->projectors, &scene->secondProjectors}) {
        // Matches are collected first and removed after the walk, since removing a projector
        // inside the First and Next loop would disturb the list's position. Every projector in
        // both lists is marked for a texture refresh, not just the ones attached here.
        std::vector<cubeProjector*> attached;
        for (cubeProjector* projector = list->First(); projector; projector = list->Next()) {
            projector->MarkTextureRefresh();
            if (projector->attachedTo == this)
                attached.push_back(projector);
        }
        for (cubeProjector* projector : attached) {
            projector->Release();
            list->Remove(projector, true);
        }
    }
    // The reflection maps draw and follow instances by pointer.
    while (scene->reflectors.Remove(this, false)) {
    }
    for (int m = 0; m < scene->reflectionMappers.GetCount(); ++m)
        scene->reflectionMappers.GetAt(m)->ForgetInstance(this);
    // The flag bits stand for membership in these three lists, so a list is searched only when its
    // bit is set. A bit out of step with its list would leave a dead pointer behind.
    if (flags & kInstanceInRendererList)
        scene->rendererInstances.Remove(this, false);
    if (flags & kInstanceStaticSpecial)
        scene->staticSpecialInstances.Remove(this, false);
    if (flags & kInstanceMoveableSpecial)
        scene->moveableSpecialInstances.Remove(this, false);
}

void cubeInstance::ReleaseShadow(cubeGeometry* geometry)
{
    if (scene)
        scene->ReleaseGeometryShadow(geometry);
}

// The instance is gone when this returns, so the caller must drop its pointer. The contents are
// released first because that step still needs the scene and the parent links.
int cubeInstance::Destroy()
{
    ReleaseContents();
    // The owning node deletes the instance; one no list holds is deleted here.
    if (parent && parent->children.Find(this)) {
        // This removal deletes the instance itself, so the function returns at once and touches no
        // member afterwards.
        parent->children.Remove(this, true);
        return 0;
    }
    // The list is found by looking, not by the moveable flag, which may have changed
    // since the instance was listed.
    if (scene && (scene->moveableInstances.Remove(this, true) || scene->staticInstances.Remove(this, true)))
        return 0;
    delete this;
    return 0;
}

void cubeInstance::FreeAuxArray()
{
    delete[] auxArray;
    auxArray = nullptr;
    auxCount = 0;
}

// ---- Pose ----

void cubeInstance::PoseChanged()
{
    // The instance's own bounds are kept in its own space and do not change when it moves, so only
    // its transform bit is set. The parent's radius depends on where the child stands, so the
    // parent is marked for both.
    flags |= kInstanceTransformDirty;
    if (parent)
        parent->MarkDirty();
}

void cubeInstance::SetPosition(float x, float y, float z)
{
    local.SetPosition(x, y, z);
    PoseChanged();
}

void cubeInstance::Translate(float dx, float dy, float dz)
{
    SetPosition(local.position[0] + dx, local.position[1] + dy, local.position[2] + dz);
}

void cubeInstance::SetOrientation(float a, float b, float c)
{
    local.SetAngles(a, b, c);
    PoseChanged();
}

// The angles are added one by one to the stored ones; this does not combine two rotations as
// matrices would.
void cubeInstance::Rotate(float da, float db, float dc)
{
    SetOrientation(local.angles[0] + da, local.angles[1] + db, local.angles[2] + dc);
}

void cubeInstance::SetPose(float x, float y, float z, float a, float b, float c)
{
    local.SetPosition(x, y, z);
    local.SetAngles(a, b, c);
    PoseChanged();
}

void cubeInstance::GetPose(float* position, float* angles) const
{
    if (position)
        std::copy(local.position, local.position + 3, position);
    if (angles)
        std::copy(local.angles, local.angles + 3, angles);
}

// A moveable instance answers with its local position, which is relative to its parent if it has
// one. Any other answers with the stored world centre of its first geometry. With no geometry the
// outputs are left untouched, so the caller should set them beforehand.
void cubeInstance::GetPosition(float* x, float* y, float* z) const
{
    const float* source = nullptr;
    if (flags & kInstanceMoveable)
        source = local.position;
    else if (const cubeGeometry* first = geometries.GetAt(0))
        source = first->worldCentre;
    if (!source)
        return;
    if (x)
        *x = source[0];
    if (y)
        *y = source[1];
    if (z)
        *z = source[2];
}

// Reads the translation part of the world matrix, which is as fresh as the last UpdateTransform; a
// pose set since then does not show yet.
void cubeInstance::GetWorldPosition(float* x, float* y, float* z) const
{
    if (x)
        *x = world.matrix[12];
    if (y)
        *y = world.matrix[13];
    if (z)
        *z = world.matrix[14];
}

void cubeInstance::GetGeometryCenter(int n, float* x, float* y, float* z)
{
    if (cubeGeometry* geometry = geometries.GetAt(n))
        geometry->GetCenter(x, y, z);
}

// The walk up stops at the first ancestor whose bounds are already dirty and takes everything
// above it as marked too. With root, A and B in a chain, marking B marks all three, and a second
// call stops at A. Ancestors need the transform bit as well, because UpdateTransform returns early
// without it and never reaches UpdateBounds.
void cubeInstance::MarkDirty()
{
    flags |= kInstanceTransformDirty | kInstanceBoundsDirty;
    for (cubeInstance* ancestor = parent; ancestor && !(ancestor->flags & kInstanceBoundsDirty); ancestor = ancestor->parent)
        ancestor->flags |= kInstanceTransformDirty | kInstanceBoundsDirty;
}

// ---- State ----

void cubeInstance::SetVisibility(int visible, int rendered, int recursive)
{
    if (recursive == 1)
        for (cubeInstance* child = children.First(); child; child = children.Next())
            child->SetVisibility(visible, rendered, recursive);
    // Values other than 0 and 1 leave a bit alone. Hiding also stops rendering, but rendered is
    // applied afterwards, so (0, 1) ends hidden yet rendered. Making an instance visible does not
    // restore rendering: after Hide, (1, -1) leaves it visible but not rendered.
    if (visible == 1)
        flags &= ~kInstanceHidden;
    else if (visible == 0)
        flags |= kInstanceHidden | kInstanceNotRendered;
    if (rendered == 1)
        flags &= ~kInstanceNotRendered;
    else if (rendered == 0)
        flags |= kInstanceNotRendered;
}

void cubeInstance::GetVisibility(int* visible, int* rendered) const
{
    if (visible)
        *visible = (flags & kInstanceHidden) ? 0 : 1;
    if (rendered)
        *rendered = (flags & kInstanceNotRendered) ? 0 : 1;
}

void cubeInstance::Hide()
{
    flags |= kInstanceHidden | kInstanceNotRendered;
}

void cubeInstance::Show()
{
    flags &= ~(kInstanceHidden | kInstanceNotRendered);
}

void cubeInstance::SetShadowActive(bool on, bool recursive)
{
    if (recursive)
        for (cubeInstance* child = children.First(); child; child = children.Next())
            child->SetShadowActive(on, recursive);
    for (cubeGeometry* geometry = geometries.First(); geometry; geometry = geometries.Next())
        if (geometry->shadowObject)
            geometry->shadowObject->SetActive(on);
}

// The selector must equal one of the two bits exactly; a combination of both stores nothing. The
// flag records that the value has been set, which GetSpecialValue checks.
void cubeInstance::SetSpecialValue(int32_t value, uint32_t selector)
{
    if (selector == kInstanceFirstValue) {
        specialValues[0] = value;
        flags |= kInstanceFirstValue;
    } else if (selector == kInstanceSecondValue) {
        specialValues[1] = value;
        flags |= kInstanceSecondValue;
    }
}

void cubeInstance::GetSpecialValue(int32_t* value, uint32_t selector) const
{
    if (!value)
        return;
    // Here the selector is tested by bits, so one with both bits gets the first value if it was
    // set and otherwise the second. A value never set leaves the output as it was.
    if ((flags & kInstanceFirstValue) && (selector & kInstanceFirstValue))
        *value = specialValues[0];
    else if ((flags & kInstanceSecondValue) && (selector & kInstanceSecondValue))
        *value = specialValues[1];
}

// ---- Tree ----

namespace {

// Every shadow of parent's geometries adopts (or lets go of) every shadow of child's.
void LinkShadows(cubeInstance* parent, cubeInstance* child, bool adopt)
{
    // Each parent shadow is paired with each child shadow: two on one side and three on the other
    // make six calls. Only the two instances' own geometries count, not those of grandchildren.
    for (int i = 0; i < parent->geometries.GetCount(); ++i) {
        cubeShadowObject* shadow = parent->geometries.GetAt(i)->shadowObject;
        if (!shadow)
            continue;
        for (int j = 0; j < child->geometries.GetCount(); ++j) {
            cubeShadowObject* childShadow = child->geometries.GetAt(j)->shadowObject;
            if (!childShadow)
                continue;
            if (adopt)
                shadow->AdoptChild(childShadow);
            else
                shadow->ReleaseChild(childShadow);
        }
    }
}

} // namespace

// Null, the instance itself and its ancestors are refused silently, since any of these would break
// the tree or close it into a loop that the upward walks never leave. The child's local pose is
// not converted, so it now counts from this instance.
void cubeInstance::AttachChild(cubeInstance* child)
{
    if (!child || child == this)
        return;
    // A node of this instance's own ancestry cannot become its child.
    for (cubeInstance* ancestor = parent; ancestor; ancestor = ancestor->parent)
        if (ancestor == child)
            return;
    // The child leaves its old list without being deleted, because it is about to be owned here.
    // Left in two owning lists, it would be deleted twice.
    if (child->parent) {
        child->parent->children.Remove(child, false);
    } else if (child->scene) {
        if (child->scene->moveableInstances.Remove(child, false))
            child->flags &= ~kInstanceInMoveableList;
        if (child->scene->staticInstances.Remove(child, false))
            child->flags &= ~kInstanceInStaticList;
    }
    children.PushBack(child, true);
    child->parent = this;
    LinkShadows(this, child, true);
    MarkDirty();
}

// Only a direct child can be detached; anything else returns null. The child goes to this
// instance's scene if there is one. Without a scene nothing here takes it over, and the returned
// pointer is the caller's to look after.
cubeInstance* cubeInstance::DetachChild(cubeInstance* child)
{
    if (!child || !children.Find(child))
        return nullptr;
    children.Remove(child, false);
    child->parent = nullptr;
    if (scene)
        scene->AddInstance(child);
    LinkShadows(this, child, false);
    return child;
}

// ---- Meshes ----

int cubeInstance::LoadMesh(const char* text, const char* meshFile, uint32_t creationFlags)
{
    // The name must be set before the file is read, because ReadMeshFile asks the scene by name
    // whether this is a cockpit part. Name and flags stay set even if the load fails.
    SetName(text, creationFlags);
    return ReadMeshFile(meshFile) == 0 ? 0 : -1;
}

// Adds one geometry per successful call. The geometry joins the list only as the last step, so a
// failed load leaves the instance's geometries as they were and has just its own new geometry to
// delete.
int cubeInstance::ReadMeshFile(const char* meshFile)
{
    if (!meshFile)
        return -1;
    const bool caching = MeshFileCache::IsEnabled();
    cubeFileData* file = caching ? MeshFileCache::Find(meshFile) : nullptr;
    if (file) {
        file->position = 0;
    } else {
        file = cubeEngine::OpenFile(meshFile);
        if (!file) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error loading mesh file %s to memory", meshFile);
            return -1;
        }
        ++MeshCache().filesRead;
        // In-memory files have no located name; the materials record the mesh name.
        if (file->name[0] == '\0')
            cubeBase::CopyText(file->name, meshFile, cubeFileData::kNameSize - 1);
        if (caching) {
            // A file whose path cannot be located is not cached, and ReleaseFile then closes it as
            // usual. Once added, the file belongs to the cache and this function only borrows it.
            const std::string fullPath = ResolveMeshPath(meshFile);
            if (!fullPath.empty())
                MeshFileCache::Add(fullPath, file);
        }
    }

    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file->data.get());
    // The size is tested before the marker is compared, so a file too short for a race body is
    // never taken for one. Race files skip the version check and are read with version202 false.
    const bool race = file->size >= static_cast<int32_t>(ymk::kRaceBodyOffset) &&
                      std::memcmp(bytes, ymk::kRaceMarker, ymk::kRaceMarkerSize) == 0;
    bool version202 = false;
    if (!race) {
        if (file->size < static_cast<int32_t>(ymk::kVersionOffset + ymk::kVersionSize)) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Mesh file %s is damaged: %s", meshFile, "too short");
            ReleaseFile(file);
            return -1;
        }
        // The extra zero byte ends the unscrambled text, whatever the version bytes hold.
        char version[ymk::kVersionSize + 1] = {};
        ymk::UnscrambleVersion(bytes + ymk::kVersionOffset, version);
        if (std::strncmp(version, ymk::kVersionCurrent, ymk::kVersionSize) == 0) {
            version202 = false;
        } else if (std::strncmp(version, ymk::kVersionOlder, ymk::kVersionSize) == 0) {
            version202 = true;
        } else {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Wrong YMK version (%.16s -- %.16s) for file %s",
                                     reinterpret_cast<const char*>(bytes + ymk::kVersionOffset), version, meshFile);
            ReleaseFile(file);
            return -1;
        }
    }

    auto* geometry = new cubeGeometry;
    if (scene && scene->IsCockpitPart(name.CStr()))
        geometry->flags |= kGeometryCockpitPart;
    geometry->owner = this;
    int result;
    if (race) {
        file->position = static_cast<int32_t>(ymk::kRaceBodyOffset);
        result = geometry->ReadRaceBody(file, meshFile);
    } else {
        file->position = static_cast<int32_t>(ymk::kLeadWordSize);
        result = geometry->ReadBody(file, meshFile);
    }
    if (result != 0) {
        ReleaseFile(file);
        delete geometry;
        return -1;
    }

    // The body has to be read before the materials: nothing here moves the file position between
    // the two calls.
    std::vector<cubeMaterial*> materials;
    if (cubeMaterialLib::Get().LoadFromFile(meshFile, file, version202, &materials) != 0) {
        ReleaseFile(file);
        cubeErrorTrack::ReportError();
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error reading material lib from YMK file %s", meshFile);
        delete geometry;
        return -1;
    }
    ReleaseFile(file);

    // The indices come from the file, so all are checked before binding uses them. With three
    // materials, 0 to 2 pass, while -1 or 3 rejects the whole mesh.
    for (int i = 0; i < geometry->groupCount; ++i) {
        const int32_t index = geometry->groups[i].materialIndex;
        if (index < 0 || static_cast<size_t>(index) >= materials.size()) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Mesh file %s is damaged: %s", meshFile,
                                     "material index out of range");
            delete geometry;
            return -1;
        }
    }
    // Named after its file before binding, which names the mesh in its messages and
    // finds the mesh's own shadow map by that name.
    const std::string meshName = MeshNameOf(meshFile);
    if (meshName != geometry->GetName())
        geometry->SetName(meshName.c_str());
    if (geometry->BindMaterials(materials) != 0) {
        // Binding can fail partway, so device data is released before the delete, unlike on the
        // earlier failures.
        geometry->ReleaseDeviceData();
        delete geometry;
        return -1;
    }

    // The placement stored in the mesh replaces the instance's local pose. A caller wanting
    // another pose must set it after loading, and with several meshes the last one loaded decides.
    SetPose(geometry->placement.position[0], geometry->placement.position[1], geometry->placement.position[2],
            geometry->placement.angles[0], geometry->placement.angles[1], geometry->placement.angles[2]);
    // SetPose leaves this instance's own bounds bit alone, yet the new geometry changes those
    // bounds, so the full mark is needed as well.
    MarkDirty();
    geometries.PushBack(geometry, false);
    return 0;
}

// A geometry this instance does not list is ignored. After a removal the pointer is dead.
void cubeInstance::RemoveGeometry(cubeGeometry* geometry)
{
    if (geometry && geometries.Remove(geometry, false)) {
        ReleaseShadow(geometry);
        geometry->ReleaseDeviceData();
        delete geometry;
    }
}

int cubeInstance::CreateShadowObject(cubeGeometry* geometry, cubeInstance* parentInstance, int width, int height,
                                     uint32_t shadowFlags)
{
    if (!geometry || !scene)
        return -1;
    // The parent instance is only tested for null; the scene is told whether there is none, not
    // which one it is.
    return scene->MakeGeometryShadow(geometry, this, parentInstance == nullptr, width, height, shadowFlags);
}

// ---- Geometry state ----

namespace {

// The stage stageOffset of the material's current level, or null.
cubeMaterialStage* LevelStage(cubeMaterial* material, int stageOffset)
{
    if (!material || stageOffset < 0)
        return nullptr;
    // The sum is made in 64 bits so that a large offset cannot overflow an int.
    const int64_t n = int64_t{material->CurrentLevel().firstStage} + stageOffset;
    return n <= material->stageCount ? material->GetStage(static_cast<int>(n)) : nullptr;
}

} // namespace

namespace {

// Hands visit every group bound to material (every group for null) until it says stop.
template <typename Visit>
void VisitGroups(PtrList<cubeGeometry>& geometries, const cubeMaterial* material, Visit visit)
{
    for (int g = 0; g < geometries.GetCount(); ++g) {
        cubeGeometry* geometry = geometries.GetAt(g);
        for (int i = 0; i < geometry->groupCount; ++i)
            if ((!material || geometry->groups[i].material == material) && visit(geometry->groups[i]))
                return;
    }
}

} // namespace

void cubeInstance::SetTextureFrame(int frame, cubeMaterial* material, int stageOffset)
{
    if (frame < 0)
        return;
    // Returning false keeps the visit going over all matching groups. A frame past the end of a
    // stage's list is skipped for that group alone: frame 5 changes a group with 8 frames listed
    // and leaves one with 4 as it was.
    VisitGroups(geometries, material, [&](cubeVertexGroup& group) {
        const cubeMaterialStage* stage = LevelStage(group.material, stageOffset);
        if (stage && stage->frameCount > 1 && frame < stage->FrameListLength())
            group.animationFrame = frame;
        return false;
    });
}

int cubeInstance::GetTextureFrameCount(cubeMaterial* material, int stageOffset)
{
    // The count stays 0 when no animated stage is found.
    int count = 0;
    VisitGroups(geometries, material, [&](cubeVertexGroup& group) {
        const cubeMaterialStage* stage = LevelStage(group.material, stageOffset);
        if (stage && stage->frameCount > 1)
            count = stage->frameCount;
        // A named material answers from its first group; otherwise the first animated one.
        return count > 0 || material != nullptr;
    });
    return count;
}

void cubeInstance::SetGeometryFlag(bool on, int n)
{
    cubeGeometry* geometry = geometries.GetAt(n);
    if (!geometry)
        return;
    if (on)
        geometry->flags |= kGeometryCollisionOn;
    else
        geometry->flags &= ~kGeometryCollisionOn;
}

bool cubeInstance::IsActiveCollisionTarget(int n)
{
    const cubeGeometry* geometry = geometries.GetAt(n);
    // Both bits are required. SetGeometryFlag switches only the second, so a geometry that is not
    // a collision target does not become active through it.
    const uint32_t both = kGeometryCollisionTarget | kGeometryCollisionOn;
    return geometry && (geometry->flags & both) == both;
}

// Unlike in VisitGroups, a null material does not mean every group here; it matches only a group
// with no material bound.
bool cubeInstance::UsesMaterial(const cubeMaterial* material, bool recursive)
{
    for (int g = 0; g < geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = geometries.GetAt(g);
        for (int i = 0; i < geometry->groupCount; ++i)
            if (geometry->groups[i].material == material)
                return true;
    }
    if (recursive)
        for (int c = 0; c < children.GetCount(); ++c)
            if (children.GetAt(c)->UsesMaterial(material, true))
                return true;
    return false;
}

// ---- Renderer support ----

bool cubeInstance::UpdateTransform()
{
    // The parent's world matrix is used as it stands, so the parent must be updated first.
    // Children are not visited; the result tells the caller that this world matrix was recomputed.
    if (!(flags & kInstanceTransformDirty))
        return false;
    flags &= ~kInstanceTransformDirty;
    const cubeTransform* pose = &local;
    if (modifier) {
        cubeTransform scratch;
        // The modifier may return another pose, or null to keep the local one. The returned pose
        // can lie in scratch, which dies with this block, so the world matrix is computed inside
        // it.
        if (const cubeTransform* replaced = modifier->Modify(&scratch, &local))
            pose = replaced;
        if (parent)
            cubeMath::Multiply(&world, pose, &parent->world);
        else
            world = *pose;
    } else if (parent) {
        cubeMath::Multiply(&world, pose, &parent->world);
    } else {
        world = *pose;
    }
    // Bounds come before the world centre, because they may move the local centre that is
    // transformed next.
    UpdateBounds();
    cubeMath::TransformPoint(localCentre, worldCentre, &world);
    for (cubeGeometry* geometry = geometries.First(); geometry; geometry = geometries.Next()) {
        // World centres and boxes cached under the old matrix are no longer valid; clearing the
        // bits makes them count as not computed.
        geometry->flags &= ~(kGeometryWorldCentreCached | kGeometryWorldBoxComputed);
        for (int i = 0; i < geometry->groupCount; ++i)
            geometry->groups[i].flags &= ~kGroupWorldBoxComputed;
    }
    return true;
}

// The first geometry fixes the sphere's centre, and everything after it only widens the radius. A
// first geometry at the origin with radius 2 and a second 3 units away with radius 1 give max(2, 3
// + 1) = 4.
void cubeInstance::UpdateBounds()
{
    if (!(flags & kInstanceBoundsDirty))
        return;
    bool first = true;
    geometries.ForEach([&](const cubeGeometry* geometry) {
        if (first) {
            std::copy(geometry->localCentre, geometry->localCentre + 3, localCentre);
            radius = geometry->radius;
            first = false;
            return;
        }
        radius = std::max(radius, std::sqrt(cubeMath::DistanceSquared(localCentre, geometry->localCentre)) + geometry->radius);
    });
    children.ForEach([&](cubeInstance* child) {
        // The child is brought up to date first because its centre and radius are used just below.
        // It returns at once if its own bit is clear.
        child->UpdateBounds();
        // The child's centre in this instance's space.
        float centre[3];
        cubeMath::TransformPoint(child->localCentre, centre, &child->local);
        radius = std::max(radius, std::sqrt(cubeMath::DistanceSquared(localCentre, centre)) + child->radius);
    });
    flags &= ~kInstanceBoundsDirty;
}

bool cubeInstance::IsInView(const cubeView* view) const
{
    return view && view->SphereInFrustum(worldCentre, radius);
}

bool cubeInstance::IsInVisGroups(const cubeView* view) const
{
    // An instance in no group follows the engine's setting for ungrouped ones. Otherwise both the
    // view and the engine must include all of its groups: groups 0x3 fail against a view of 0x1
    // and pass against 0x7. A null view accepts every group.
    if (visGroups == 0)
        return !cubeEngine::GetHideUngrouped();
    const uint32_t viewGroups = view ? view->visGroups : 0xFFFFFFFFu;
    return (visGroups & viewGroups) == visGroups && (visGroups & cubeEngine::GetRenderGroups()) == visGroups;
}

void cubeInstance::ClearViewMarks()
{
    children.ForEach([](cubeInstance* child) { child->ClearViewMarks(); });
    geometries.ForEach([](cubeGeometry* geometry) {
        for (int i = 0; i < geometry->groupCount; ++i) {
            geometry->groups[i].viewMark = 0;
            // The shadows of the last view; the array keeps its capacity.
            geometry->groups[i].shadowReceivers.clear();
        }
    });
}

// Only device buffers are given up, for the whole subtree; the geometries stay in their lists.
void cubeInstance::ReleaseDeviceGeometry()
{
    for (int c = 0; c < children.GetCount(); ++c)
        children.GetAt(c)->ReleaseDeviceGeometry();
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    for (int g = 0; g < geometries.GetCount(); ++g)
        if (device)
            device->ReleaseGeometryBuffers(geometries.GetAt(g));
}

// An unknown selector returns 0, which cannot be told apart from a slot that holds 0.
uint32_t cubeInstance::GetTreeBufferSlot(uint32_t selector) const
{
    switch (selector) {
    case 0x1000:
        return bufferSlots[0];
    case 0x8000:
        return bufferSlots[1];
    case 0x10000:
        return bufferSlots[2];
    default:
        return 0;
    }
}

// ---- Mesh file cache ----

void MeshFileCache::SetEnabled(bool on)
{
    // Switching off keeps the entries. ReadMeshFile just stops looking them up, and finds them
    // again once caching is back on.
    MeshCache().enabled = on;
}

bool MeshFileCache::IsEnabled()
{
    return MeshCache().enabled;
}

// The result still belongs to the cache: callers must not close it, and it is dead after Clear.
cubeFileData* MeshFileCache::Find(const char* fileName)
{
    const std::string fullPath = ResolveMeshPath(fileName);
    if (fullPath.empty())
        return nullptr;
    // Game data names files in any mix of case, as the locator does.
    for (CachedMeshFile& entry : MeshCache().entries)
        if (strcasecmp(entry.fullPath.c_str(), fullPath.c_str()) == 0)
            return entry.file.get();
    return nullptr;
}

// Takes ownership of the file. Duplicates are not checked for; ReadMeshFile adds a file only after
// Find has missed it.
void MeshFileCache::Add(const std::string& fullPath, cubeFileData* file)
{
    MeshCache().entries.push_back({fullPath, std::unique_ptr<cubeFileData>(file)});
}

bool MeshFileCache::Holds(const cubeFileData* file)
{
    for (const CachedMeshFile& entry : MeshCache().entries)
        if (entry.file.get() == file)
            return true;
    return false;
}

uint64_t MeshFileCache::GetFilesReadCount()
{
    return MeshCache().filesRead;
}

// The pointer is released from its entry before closing, or the file would be freed a second time
// when the list is cleared. Caching ends up off, so it must be enabled again before further use.
void MeshFileCache::Clear()
{
    for (CachedMeshFile& entry : MeshCache().entries)
        cubeEngine::CloseFile(entry.file.release());
    MeshCache().entries.clear();
    MeshCache().enabled = false;
}

// ---- Utilities ----

float GetInstanceRadiusSquared(const cubeInstance* instance)
{
    // Distances are measured from the origin of the vertex space, not from the geometry's centre,
    // and stay squared to spare the root: a vertex at (3, 0, 4) gives 25. Children are not
    // included.
    float largest = 0.0f;
    if (!instance)
        return largest;
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = instance->geometries.GetAt(g);
        const int count = geometry->GetVertexCount();
        for (int v = 0; v < count; ++v) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            geometry->GetVertexPosition(v, &x, &y, &z);
            largest = std::max(largest, x * x + y * y + z * z);
        }
    }
    return largest;
}

// A geometry with a nonzero lodOut ranks 0. The others rank 1 to 4: a plain one gets 1 + 1 + 2 =
// 4, a collision target 3, a shadow object 2, and one that is both 1.
int GetGeometryDetailRank(const cubeGeometry* geometry)
{
    if (!geometry || geometry->lodOut != 0.0f)
        return 0;
    int rank = 1;
    if (!(geometry->flags & kGeometryCollisionTarget))
        rank += 1;
    if (!(geometry->flags & kGeometryShadowObject))
        rank += 2;
    return rank;
}

// The box is in the vertices' own space, with no pose applied and no children included. A null
// instance, or one without vertices, leaves min above max, which callers can test for.
void GetInstanceBounds(const cubeInstance* instance, float* min, float* max)
{
    for (int i = 0; i < 3; ++i) {
        min[i] = FLT_MAX;
        max[i] = -FLT_MAX;
    }
    if (!instance)
        return;
    const auto rankOf = GetGeometryDetailRank;
    // Starting below the lowest rank lets geometries of rank 0 count when there is nothing better;
    // otherwise only those sharing the highest rank shape the box.
    int best = -1;
    for (int g = 0; g < instance->geometries.GetCount(); ++g)
        best = std::max(best, rankOf(instance->geometries.GetAt(g)));
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (rankOf(geometry) < best)
            continue;
        const int count = geometry->GetVertexCount();
        for (int v = 0; v < count; ++v) {
            const uint8_t* vertex = geometry->GetVertex(v, kVertexFormatOwn);
            for (int i = 0; i < 3; ++i) {
                const float value = VertexFloat(vertex, 4 * i);
                min[i] = std::min(min[i], value);
                max[i] = std::max(max[i], value);
            }
        }
    }
}

// Owned instances go through Destroy rather than a plain delete, so that the scene's lists let go
// of them too. Instances the list does not own are dropped from it and live on.
int ClearOwnedEngineRecords(PtrList<cubeInstance>& list)
{
    list.Drain([](cubeInstance* instance, bool owned) {
        if (owned)
            instance->Destroy();
    });
    return 0;
}

} // namespace tarn
