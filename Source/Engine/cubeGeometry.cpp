// Geometry accessors and bounding volumes.
#include "Engine/cubeGeometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "Engine/cubeAnimation.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Start values of a box search: any real coordinate lies inside them.
constexpr double kBoxStart = 999999995904.0;

void TransformByOwner(const cubeInstance* owner, const float* in, float* out)
{
    // Without an owner the local coordinates already are world coordinates, so they are copied as
    // they are.
    if (owner)
        cubeMath::TransformPoint(in, out, &owner->world);
    else
        std::copy(in, in + 3, out);
}

// The mesh arrays read from mesh files that some geometry still holds, by a hash of their
// bytes. A race loads every car of a model from the same files; the cars draw their own
// vertices only once one of them is dented or recoloured, and until then one array serves
// them all.
class ArrayShelf {
public:
    // Returns an array that is already held and equal to fresh byte for byte, or lists fresh and
    // returns it. On a match fresh loses this reference, so the caller must go on with the
    // returned pointer and not with one it took from fresh before the call.
    template <class T>
    std::shared_ptr<T[]> Share(std::shared_ptr<T[]> fresh, size_t count)
    {
        const size_t bytes = count * sizeof(T);
        const std::string_view view(reinterpret_cast<const char*>(fresh.get()), bytes);
        // The pass over all the bytes is made before the lock is taken, so threads loading other
        // arrays don't wait for it.
        const size_t hash = std::hash<std::string_view>{}(view);
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto [first, last] = arrays_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            // Equal hashes only make an entry a candidate. The size must match before memcmp,
            // which would otherwise read past the shorter array, and the type must match for the
            // cast back from void to be valid.
            if (it->second.bytes != bytes || it->second.type != &typeid(T))
                continue;
            // Locking the weak reference keeps the array alive during the comparison even if its
            // last other holder lets go meanwhile. An expired entry gives null and is passed over.
            if (std::shared_ptr<void> held = it->second.array.lock();
                held && std::memcmp(held.get(), fresh.get(), bytes) == 0)
                return std::static_pointer_cast<T[]>(held);
        }
        // Sweeping comes before the insertion, while no iterator into the map is needed any more.
        if (arrays_.size() >= sweepAt_)
            Sweep();
        // The map stores only a weak reference, so being listed here never keeps a mesh array in
        // memory.
        arrays_.emplace(hash, Entry{std::shared_ptr<void>(fresh), bytes, &typeid(T)});
        return fresh;
    }

private:
    // Size and type are kept beside the reference because the void pointer has lost both, and
    // Share needs them before it may look at the bytes.
    struct Entry {
        std::weak_ptr<void> array;
        size_t bytes;
        const std::type_info* type;
    };

    // Forgets the arrays nobody holds any more; the next sweep waits until the shelf has
    // doubled, so that sweeping stays a small share of the loading.
    void Sweep()
    {
        for (auto it = arrays_.begin(); it != arrays_.end();)
            it = it->second.array.expired() ? arrays_.erase(it) : std::next(it);
        // With 300 arrays left the next sweep comes at 600 entries; with 100 left it comes at 256,
        // the lower limit.
        sweepAt_ = std::max<size_t>(kFirstSweep, 2 * arrays_.size());
    }

    static constexpr size_t kFirstSweep = 256;
    // Guards both arrays_ and sweepAt_; Sweep relies on its caller holding it.
    std::mutex mutex_;
    // A multimap, since different arrays can have the same hash and an expired entry can stand
    // beside a live one until the next sweep.
    std::unordered_multimap<size_t, Entry> arrays_;
    size_t sweepAt_ = kFirstSweep;
};

ArrayShelf& Shelf()
{
    // Built on the first call, which the language makes safe when several threads load at once.
    static ArrayShelf shelf;
    return shelf;
}

} // namespace

// Takes over the caller's reference and gives back one to an equal array, perhaps the same one.
// From then on the contents may belong to other holders too, so they must be copied before a
// write, as OwnVertices and ComputeTriangleBounds do.
template <class T>
std::shared_ptr<T[]> ShareMeshArray(std::shared_ptr<T[]> array, size_t count)
{
    if (!array || count == 0)
        return array;
    return Shelf().Share(std::move(array), count);
}

// The template's body is visible only in this source file, so other files can link just to the
// element types instantiated here. A new element type needs its own line.
template std::shared_ptr<uint8_t[]> ShareMeshArray(std::shared_ptr<uint8_t[]>, size_t);
template std::shared_ptr<uint16_t[]> ShareMeshArray(std::shared_ptr<uint16_t[]>, size_t);
template std::shared_ptr<cubePlane[]> ShareMeshArray(std::shared_ptr<cubePlane[]>, size_t);
template std::shared_ptr<cubeTriangle[]> ShareMeshArray(std::shared_ptr<cubeTriangle[]>, size_t);

void cubeVertexGroup::ShareVertices()
{
    // The vertices are a plain byte array, so the count passed is in bytes: 100 vertices of 64
    // bytes give 6400.
    if (vertexCount > 0)
        vertices = ShareMeshArray(std::move(vertices), static_cast<size_t>(vertexCount) * static_cast<size_t>(VertexSize()));
}

// Copy on write: every change to the vertex array has to go through the pointer returned here. A
// pointer taken before the call may still lead to the shared array. The result is null when the
// group has no vertex array.
uint8_t* cubeVertexGroup::OwnVertices()
{
    // The shelf's weak reference isn't part of use_count, so a sole holder writes in place without
    // a copy. Such an array stays listed under its old hash, and the memcmp in Share then keeps it
    // from being handed out for bytes it no longer has.
    if (vertices && vertices.use_count() > 1) {
        const size_t bytes = static_cast<size_t>(vertexCount) * static_cast<size_t>(VertexSize());
        std::shared_ptr<uint8_t[]> own(new uint8_t[bytes]);
        std::memcpy(own.get(), vertices.get(), bytes);
        vertices = std::move(own);
    }
    return vertices.get();
}

// The position is the first three floats of a vertex in either array; only the array and the
// stride differ. The index is within the group and isn't checked here.
const float* cubeVertexGroup::Position(int n) const
{
    if (flags & kGroupBaseStreamArray)
        return reinterpret_cast<const float*>(baseStream.get() + static_cast<size_t>(n) * kBaseStreamSize);
    return reinterpret_cast<const float*>(vertices.get() + static_cast<size_t>(n) * VertexSize());
}

const float* cubeVertexGroup::CollisionPosition(int n) const
{
    // The kept shape is packed as three floats per vertex, without the stride of the drawn
    // vertices. A group with no kept shape collides with its current positions.
    return collisionShape ? collisionShape.get() + 3 * static_cast<size_t>(n) : Position(n);
}

cubeGeometry::cubeGeometry()
{
    placement.rotationMode = cubeTransform::kObjectMode;
}

cubeGeometry::~cubeGeometry() = default;

// ---- Vertices ----

int cubeGeometry::GetVertexCount() const
{
    // Summed in 64 bits so that many large groups can't overflow, then capped at the largest int.
    int64_t total = 0;
    for (int i = 0; i < groupCount; ++i)
        total += groups[i].vertexCount;
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

// Vertex numbers run through the groups in order, and n is reduced by each group passed. With
// groups of 10 and 5 vertices, 12 becomes 2 in the second group, while 15 is past the end and
// gives null. On null, local is left unset.
cubeVertexGroup* cubeGeometry::GroupOfVertex(int n, int* local) const
{
    if (n < 0)
        return nullptr;
    for (int i = 0; i < groupCount; ++i) {
        if (n < groups[i].vertexCount) {
            *local = n;
            return &groups[i];
        }
        n -= groups[i].vertexCount;
    }
    return nullptr;
}

const uint8_t* cubeGeometry::GetVertex(int n, int format) const
{
    int local = 0;
    const cubeVertexGroup* group = GroupOfVertex(n, &local);
    if (!group)
        return nullptr;
    // The own format follows whichever array the group uses, so callers needing only position or
    // colour don't have to know the layout. The fixed formats below read the vertex array alone.
    if (format == kVertexFormatOwn) {
        if (group->flags & kGroupBaseStreamArray)
            return group->baseStream.get() + static_cast<size_t>(local) * kBaseStreamSize;
        return group->vertices.get() + static_cast<size_t>(local) * group->VertexSize();
    }
    int stride = 0;
    if (format == kVertexFormat64)
        stride = kVertexSize64;
    else if (format == kVertexFormat88)
        stride = kVertexSize88;
    else
        return nullptr;
    // A 64-byte group read with the 88-byte stride would run off its array.
    const int64_t end = static_cast<int64_t>(local + 1) * stride;
    // Ten 64-byte vertices take 640 bytes: at a stride of 88, vertex 6 ends at 616 and is allowed,
    // vertex 7 would end at 704 and gives null. The first test covers a group without a vertex
    // array.
    if (!group->vertices || end > static_cast<int64_t>(group->vertexCount) * group->VertexSize())
        return nullptr;
    return group->vertices.get() + static_cast<size_t>(local) * stride;
}

void cubeGeometry::GetVertexPosition(int n, float* x, float* y, float* z) const
{
    const uint8_t* vertex = GetVertex(n, kVertexFormatOwn);
    // An index out of range leaves the caller's values as they were, so they should be set
    // beforehand.
    if (!vertex)
        return;
    if (x)
        *x = VertexFloat(vertex, 0);
    if (y)
        *y = VertexFloat(vertex, 4);
    if (z)
        *z = VertexFloat(vertex, 8);
}

void cubeGeometry::GetVertexColor(int n, uint32_t* out) const
{
    const uint8_t* vertex = GetVertex(n, kVertexFormatOwn);
    if (vertex && out)
        std::memcpy(out, vertex + kVertexColorOffset, sizeof *out);
}

void cubeGeometry::SetVertexColor(int n, uint32_t colour)
{
    int local = 0;
    cubeVertexGroup* group = GroupOfVertex(n, &local);
    if (!group)
        return;
    const bool baseOnly = group->flags & kGroupBaseStreamArray;
    // OwnVertices detaches a shared array first; otherwise the new colour would show on every
    // other geometry holding it.
    uint8_t* array = baseOnly ? group->baseStream.get() : group->OwnVertices();
    if (!array)
        return;
    const size_t stride = baseOnly ? kBaseStreamSize : group->VertexSize();
    std::memcpy(array + static_cast<size_t>(local) * stride + kVertexColorOffset, &colour, sizeof colour);
    // The stored vertices have changed, so the device's copy no longer counts as current.
    flags &= ~kGeometryDeviceCurrent;
}

// Moves one vertex in whichever arrays the group has, so that both agree where both exist. Boxes,
// triangle bounds, runs and the kept collision shape aren't touched here and go on describing the
// earlier position.
void cubeGeometry::SetVertexPosition(int n, float x, float y, float z)
{
    int local = 0;
    cubeVertexGroup* group = GroupOfVertex(n, &local);
    if (!group)
        return;
    const float xyz[3] = {x, y, z};
    if (group->vertices)
        std::memcpy(group->OwnVertices() + static_cast<size_t>(local) * group->VertexSize(), xyz, sizeof xyz);
    if (group->baseStream)
        std::memcpy(group->baseStream.get() + static_cast<size_t>(local) * kBaseStreamSize, xyz, sizeof xyz);
    flags &= ~kGeometryDeviceCurrent;
}

// Takes a snapshot of the present positions for CollisionPosition. A group that already has one
// keeps it, so later calls change nothing, and the call must come before the vertices are deformed
// if the undeformed shape is wanted.
void cubeGeometry::KeepCollisionShape()
{
    for (int g = 0; g < groupCount; ++g) {
        cubeVertexGroup& group = groups[g];
        // Tests the same array that Position will read, since Position itself would compute an
        // address from a null pointer.
        const bool stored = (group.flags & kGroupBaseStreamArray) ? group.baseStream != nullptr : group.vertices != nullptr;
        if (group.collisionShape || group.vertexCount <= 0 || !stored)
            continue;
        group.collisionShape = std::make_unique<float[]>(3 * static_cast<size_t>(group.vertexCount));
        for (int v = 0; v < group.vertexCount; ++v)
            std::copy_n(group.Position(v), 3, group.collisionShape.get() + 3 * static_cast<size_t>(v));
    }
}

cubeMorphTarget* cubeGeometry::FindMorphTarget(const char* targetName) const
{
    if (!targetName)
        return nullptr;
    for (const auto& target : morphTargets)
        if (target->name == targetName)
            return target.get();
    return nullptr;
}

// A target holds no displacements until a mesh format carries them: blending it in
// changes no vertex.
void cubeGeometry::ApplyMorphTarget(cubeMorphTarget*, float) {}

void cubeGeometry::SetAllVertexColors(uint32_t colour)
{
    for (int i = 0; i < groupCount; ++i) {
        cubeVertexGroup& group = groups[i];
        if (!(group.flags & (kGroupVertex64 | kGroupVertex88)))
            return;
        const int stride = group.VertexSize();
        // Fetched once per group ahead of the loop: a shared array is copied at most once, and the
        // pointer stays good for all its vertices.
        uint8_t* own = group.OwnVertices();
        for (int v = 0; v < group.vertexCount; ++v)
            std::memcpy(own + static_cast<size_t>(v) * stride + kVertexColorOffset, &colour, sizeof colour);
    }
    flags &= ~kGeometryDeviceCurrent;
}

// ---- Triangles ----

void cubeGeometry::GetTriangleVertices(int n, float* a, float* b, float* c) const
{
    // On a bad index or a triangle without a group nothing is written to the outputs.
    if (n < 0 || n >= triangleCount)
        return;
    const cubeTriangle& triangle = triangles[n];
    const cubeVertexGroup* group = TriangleGroup(triangle);
    if (!group)
        return;
    float* outs[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        if (outs[k])
            std::memcpy(outs[k], group->Position(triangle.vertex[k]), 3 * sizeof(float));
}

// Writes the plane as a normal and a distance d, where points on it satisfy normal · p = d. The
// result is 1, or 0 with out untouched.
int cubeGeometry::GetTrianglePlane(int n, float* out) const
{
    if (n < 0 || n >= triangleCount || !out)
        return 0;
    const cubeTriangle& triangle = triangles[n];
    const cubeVertexGroup* group = TriangleGroup(triangle);
    if (!group)
        return 0;
    const float* normal = planes[triangle.planeIndex].normal;
    const float* first = group->Position(triangle.vertex[0]);
    out[0] = normal[0];
    out[1] = normal[1];
    out[2] = normal[2];
    // For the normal (0, 1, 0) and a first vertex (3, 5, 2) this gives 5. Any corner would do, as
    // all three lie in the plane.
    out[3] = normal[0] * first[0] + normal[1] * first[1] + normal[2] * first[2];
    return 1;
}

cubeMaterial* cubeGeometry::GetTriangleMaterial(int n) const
{
    if (n < 0 || n >= triangleCount)
        return nullptr;
    const cubeVertexGroup* group = TriangleGroup(triangles[n]);
    return group ? group->material : nullptr;
}

// ---- Bounds ----

void cubeGeometry::SetWorldCentreFromOwner(const float* local, float* world) const
{
    TransformByOwner(owner, local, world);
}

void cubeGeometry::GetCenter(float* x, float* y, float* z)
{
    // A moveable geometry works out its world centre on demand and keeps it while the flag is set,
    // so whatever moves the owner must clear the flag. For others the centre stored by
    // ComputeOrientedBox stands.
    if (IsMoveable() && !(flags & kGeometryWorldCentreCached)) {
        SetWorldCentreFromOwner(localCentre, worldCentre);
        flags |= kGeometryWorldCentreCached;
    }
    if (x)
        *x = worldCentre[0];
    if (y)
        *y = worldCentre[1];
    if (z)
        *z = worldCentre[2];
}

void cubeGeometry::UpdateWorldBox(const cubeMatrixRecord* matrix)
{
    // While the flag is set even a different matrix is ignored; it has to be cleared before the
    // box can follow a move.
    if (flags & kGeometryWorldBoxComputed)
        return;
    // A matrix given by the caller takes precedence over the owner's. With neither, the local
    // corners are copied.
    if (!matrix && owner)
        matrix = &owner->world;
    for (int k = 0; k < 8; ++k) {
        if (matrix)
            cubeMath::TransformPoint(localBox[k], worldBox[k], matrix);
        else
            std::copy(localBox[k], localBox[k] + 3, worldBox[k]);
    }
    flags |= kGeometryWorldBoxComputed;
}

void cubeGeometry::UpdateGroupWorldBox(cubeVertexGroup* group)
{
    if (!group || (group->flags & kGroupWorldBoxComputed))
        return;
    for (int k = 0; k < 8; ++k)
        TransformByOwner(owner, group->localBox[k], group->worldBox[k]);
    group->flags |= kGroupWorldBoxComputed;
}

void cubeGeometry::ComputeTriangleBounds()
{
    // Cleared ahead of the early return, so runs built from earlier bounds can't outlive them.
    // GetTriangleRuns builds them again when next asked.
    triangleRuns.clear();
    if (!triangles || triangleCount <= 0)
        return;
    const size_t count = static_cast<size_t>(triangleCount);
    // The loop writes into the triangles, so an array shared with other geometries is copied
    // first. The finished table is offered for sharing again at the end.
    if (triangles.use_count() > 1) {
        std::shared_ptr<cubeTriangle[]> own(new cubeTriangle[count]);
        std::copy_n(triangles.get(), count, own.get());
        triangles = std::move(own);
    }
    for (int i = 0; i < triangleCount; ++i) {
        cubeTriangle& triangle = triangles[i];
        const cubeVertexGroup* group = TriangleGroup(triangle);
        if (!group)
            continue;
        const float* p[3] = {group->Position(triangle.vertex[0]), group->Position(triangle.vertex[1]),
                             group->Position(triangle.vertex[2])};
        // The centre is the mean of the corners and the radius reaches the farthest one. Corners
        // (0,0,0), (3,0,0) and (0,3,0) give the centre (1,1,0), squared distances 2, 5 and 5, and
        // a radius of about 2.236.
        for (int a = 0; a < 3; ++a)
            triangle.centre[a] = (p[0][a] + p[1][a] + p[2][a]) / 3.0f;
        float largest = 0.0f;
        for (const float* vertex : p)
            largest = std::max(largest, cubeMath::DistanceSquared(triangle.centre, vertex));
        triangle.radius = std::sqrt(largest);

        const float* n = planes[triangle.planeIndex].normal;
        const float ax = std::fabs(n[0]);
        const float ay = std::fabs(n[1]);
        const float az = std::fabs(n[2]);
        // Codes the largest component of the normal and its sign: 0 and 1 for +x and -x, 2 and 3
        // for y, 4 and 5 for z. The normal (0,-1,0) gives 3. On a tie the later axis wins, so
        // equal x and y above z count as y.
        if (ay < ax) {
            if (ax > az)
                triangle.dominantAxis = n[0] > 0.0f ? 0 : 1;
            else
                triangle.dominantAxis = n[2] > 0.0f ? 4 : 5;
        } else if (ay > az) {
            triangle.dominantAxis = n[1] > 0.0f ? 2 : 3;
        } else {
            triangle.dominantAxis = n[2] > 0.0f ? 4 : 5;
        }
    }
    // Every car of a model comes to the same bounds: one table serves them.
    triangles = ShareMeshArray(std::move(triangles), count);
}

// Builds, on first use, a sphere round each stretch of consecutive triangles, so a test can pass
// over the whole stretch at once. It reads the centres and radii, so ComputeTriangleBounds must
// have run. The pointer holds until the runs are cleared or rebuilt.
const cubeTriangleRun* cubeGeometry::GetTriangleRuns()
{
    // Rounded up so that a short last run is counted: with a run length of 8, 17 triangles would
    // give (17 + 7) / 8 = 3 runs.
    const size_t runs = triangleCount > 0 ? (static_cast<size_t>(triangleCount) + kTriangleRunLength - 1) / kTriangleRunLength : 0;
    // A matching count is taken as up to date, so code that changes triangle bounds must clear the
    // runs, as ComputeTriangleBounds does.
    if (triangleRuns.size() == runs)
        return triangleRuns.data();
    triangleRuns.assign(runs, cubeTriangleRun{});
    for (size_t r = 0; r < runs; ++r) {
        const int begin = static_cast<int>(r) * kTriangleRunLength;
        const int end = std::min(triangleCount, begin + kTriangleRunLength);
        // The centre of the box round the members' centres, in double.
        double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
        double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        bool finite = true;
        bool any = false;
        for (int t = begin; t < end; ++t) {
            const cubeTriangle& triangle = triangles[t];
            if (!TriangleGroup(triangle)) // passed over by every test
                continue;
            any = true;
            finite = finite && std::isfinite(triangle.radius);
            for (int a = 0; a < 3; ++a) {
                finite = finite && std::isfinite(triangle.centre[a]);
                low[a] = std::min(low[a], static_cast<double>(triangle.centre[a]));
                high[a] = std::max(high[a], static_cast<double>(triangle.centre[a]));
            }
        }
        cubeTriangleRun& run = triangleRuns[r];
        // No member belongs to a group, so there is nothing to enclose and the run keeps its
        // default values.
        if (!any)
            continue;
        if (!finite) {
            // A member no distance test can pass over keeps its run from being passed over.
            run.radius = HUGE_VALF;
            continue;
        }
        double centre[3];
        for (int a = 0; a < 3; ++a) {
            centre[a] = (low[a] + high[a]) * 0.5;
            run.centre[a] = static_cast<float>(centre[a]);
        }
        double reach = 0.0;
        for (int t = begin; t < end; ++t) {
            const cubeTriangle& triangle = triangles[t];
            if (!TriangleGroup(triangle))
                continue;
            double d2 = 0.0;
            for (int a = 0; a < 3; ++a) {
                // Measured from the centre already rounded to float, the one the tests will use,
                // so the radius makes up for that rounding.
                const double d = static_cast<double>(triangle.centre[a]) - run.centre[a];
                d2 += d * d;
            }
            // Adding the member's own radius encloses its whole sphere. Centres at x = 0 and 10
            // with radii 1 and 2 give a run centre of 5 and a reach of max(6, 7) = 7.
            reach = std::max(reach, std::sqrt(d2) + triangle.radius);
        }
        // The tests square float sums of coordinates and radii: a thousandth and a part in
        // ten thousand of the size of those numbers covers their rounding many times over.
        const double size = std::fabs(centre[0]) + std::fabs(centre[1]) + std::fabs(centre[2]) + reach;
        // For that example size is 5 + 7 = 12, and the radius becomes 7 + 0.001 + 0.0012 = 7.0022.
        run.radius = static_cast<float>(reach + 1e-3 + 1e-4 * size);
    }
    return triangleRuns.data();
}

// The oriented box of the given groups' vertices: principal axes of their covariance,
// extents along them, in double precision.
void cubeGeometry::ComputeBox(const std::vector<const cubeVertexGroup*>& sources, float (*box)[3], float* centre,
                              float* radiusOut, bool withCentre) const
{
    // One pass gathers the sums and the sums of products, from which mean and covariance follow
    // without a second pass over the vertices.
    double sum[3] = {};
    double products[3][3] = {};
    int64_t count = 0;
    for (const cubeVertexGroup* group : sources) {
        for (int v = 0; v < group->vertexCount; ++v) {
            const float* p = group->Position(v);
            for (int i = 0; i < 3; ++i) {
                sum[i] += p[i];
                for (int j = 0; j < 3; ++j)
                    products[i][j] += static_cast<double>(p[i]) * p[j];
            }
        }
        count += group->vertexCount;
    }
    // Without vertices the box, centre and radius keep their values, and the divisions by count
    // are never reached.
    if (count == 0)
        return;

    double mean[3];
    for (int i = 0; i < 3; ++i)
        mean[i] = sum[i] / static_cast<double>(count);
    // The mean of the products less the product of the means. For the values 1 and 3 along one
    // axis this is 10 / 2 - 2 x 2 = 1.
    double covariance[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            covariance[i][j] = products[i][j] / static_cast<double>(count) - mean[i] * mean[j];
    double values[3];
    double axes[3][3]; // column j is axis j
    cubeMath::EigenVectors(covariance, values, axes);

    double low[3] = {kBoxStart, kBoxStart, kBoxStart};
    double high[3] = {-kBoxStart, -kBoxStart, -kBoxStart};
    for (const cubeVertexGroup* group : sources) {
        for (int v = 0; v < group->vertexCount; ++v) {
            const float* p = group->Position(v);
            for (int j = 0; j < 3; ++j) {
                const double along = p[0] * axes[0][j] + p[1] * axes[1][j] + p[2] * axes[2][j];
                // Both ends are checked for every vertex, so the first vertex can be an
                // extreme too.
                low[j] = std::min(low[j], along);
                high[j] = std::max(high[j], along);
            }
        }
    }
    // Turns coordinates along the axes back into mesh space as a weighted sum of the axis columns.
    // This undoes the projection above only because the axes are perpendicular and of unit length.
    auto toMesh = [&axes](const double* onAxes, float* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>(onAxes[0] * axes[i][0] + onAxes[1] * axes[i][1] + onAxes[2] * axes[i][2]);
    };
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k choose the high end on the first, second and third axis: corner 5
        // is high, low, high.
        const double corner[3] = {(k & 1) ? high[0] : low[0], (k & 2) ? high[1] : low[1], (k & 4) ? high[2] : low[2]};
        toMesh(corner, box[k]);
    }
    // Otherwise the caller's centre is kept and the radius below is measured from it, so it must
    // hold a valid point beforehand.
    if (withCentre) {
        const double middle[3] = {(low[0] + high[0]) * 0.5, (low[1] + high[1]) * 0.5, (low[2] + high[2]) * 0.5};
        toMesh(middle, centre);
    }
    // The radius comes from the vertices themselves and not from the box corners, which may lie
    // farther out than any vertex.
    double largest = 0.0;
    for (const cubeVertexGroup* group : sources) {
        for (int v = 0; v < group->vertexCount; ++v) {
            const float* p = group->Position(v);
            double d = 0.0;
            for (int i = 0; i < 3; ++i)
                d += (p[i] - static_cast<double>(centre[i])) * (p[i] - static_cast<double>(centre[i]));
            largest = std::max(largest, d);
        }
    }
    *radiusOut = static_cast<float>(std::sqrt(largest));
}

void cubeGeometry::ComputeGroupBox(cubeVertexGroup* group, bool withCentre)
{
    if (!group)
        return;
    ComputeBox({group}, group->localBox, group->localCentre, &group->radius, withCentre);
    if (withCentre)
        SetWorldCentreFromOwner(group->localCentre, group->worldCentre);
}

void cubeGeometry::ComputeOrientedBox(bool withCentre)
{
    std::vector<const cubeVertexGroup*> all;
    for (int i = 0; i < groupCount; ++i)
        all.push_back(&groups[i]);
    // The whole box is fitted to the vertices of all groups together; it isn't put together from
    // the group boxes, whose axes can differ.
    ComputeBox(all, localBox, localCentre, &radius, withCentre);
    if (withCentre)
        SetWorldCentreFromOwner(localCentre, worldCentre);
    // The groups always get new centres, even when the geometry's own centre is kept.
    for (int i = 0; i < groupCount; ++i)
        ComputeGroupBox(&groups[i], true);
}

void cubeGeometry::SetDepthBias(float value)
{
    for (int i = 0; i < groupCount; ++i) {
        groups[i].depthBias = value;
        // Only a non-zero bias sets the flag; setting zero stores the value and leaves the flag as
        // it was.
        if (value != 0.0f)
            groups[i].flags |= kGroupDepthBias;
    }
}

void cubeGeometry::SetName(const char* text)
{
    name_ = text ? text : "";
}

bool cubeGeometry::IsMoveable() const
{
    return owner && (owner->flags & kInstanceMoveable);
}

cubeInstance* cubeGeometry::GetRootInstance() const
{
    if (!owner)
        return nullptr;
    if (owner->parent) {
        cubeInstance* root = owner->parent;
        while (root->parent)
            root = root->parent;
        return root;
    }
    // An owner without a parent counts as a root only if it has children; for an instance standing
    // alone the result is null, as it is without an owner.
    return owner->children.GetCount() > 0 ? owner : nullptr;
}

} // namespace tarn
