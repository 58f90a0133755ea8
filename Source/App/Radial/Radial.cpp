// The advertising glue: the kit's start and its failure flag, the scan of a track scene for
// ad instances, the cells' adverts through the content cache, and the per-frame reports of
// each cell's coverage and viewing angle.
#include "App/Radial/Radial.h"

#include <strings.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace ads = plat::ads;

namespace {

constexpr const char* kCacheFolder = "ContentCache";
constexpr int32_t kDownloadTimeout = 900000;
constexpr int32_t kRefreshTimeout = 300000;
constexpr int32_t kReportValue = 50;
constexpr uint32_t kSpecialOne = 0x800;
// The cosine of 60 degrees: a triangle tilted further than that from the cell's first one makes
// Setup refuse the surface.
constexpr float kPlanarDot = 0.5f;
constexpr float kDegreesPerRadian = 57.29578f;

cubeView* DefaultViewSource() { return CamMan::GetActiveEngineCamera(); }
// Never null, since SetViewSource turns null into the default; ActiveView can therefore call it
// unchecked.
cubeView* (*gViewSource)() = &DefaultViewSource;

std::unique_ptr<Radial>& InstanceSlot()
{
    static std::unique_ptr<Radial> instance;
    return instance;
}

// Compares three letters without regard to case, so "iga_12_3" and "IGAMAT7001_5" both match; null
// does not.
bool StartsWithIga(const char* text) { return text && strncasecmp(text, "IGA", 3) == 0; }

// The user folder's content cache, with its separator.
std::string CacheFolder() { return gConfig.GetUserPath(-1) + kCacheFolder + "/"; }

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Outside values a report must not carry: what is not finite is 0.
float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

} // namespace

// ---- The one object ----

Radial* Radial::GetInstance()
{
    std::unique_ptr<Radial>& instance = InstanceSlot();
    // The private constructor is out of std::make_unique's reach, hence the plain new. A call
    // after Release builds a fresh, uninitialised object.
    if (!instance)
        instance.reset(new Radial);
    return instance.get();
}

void Radial::Release()
{
    InstanceSlot().reset();
    gViewSource = &DefaultViewSource;
}

Radial::~Radial()
{
    // Cells point at contents without owning them, so the cells go first.
    cells_.Clear();
    contents_.Clear();
}

void Radial::SetViewSource(cubeView* (*source)()) { gViewSource = source ? source : &DefaultViewSource; }
cubeView* Radial::ActiveView() { return gViewSource(); }

// ---- The kit ----

void Radial::Init(int titleNumber)
{
    TRACE(2, "Entered Radial::Init(%d)", titleNumber);
    titleNumber_ = titleNumber;
    const bool started = SetupContentCache();
    // The kit sets its failure flag from its own thread soon after a start; a kit that
    // did not start has nothing to report, and the program's start does not wait for it.
    if (started)
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartWaitMs));
    // The flag can be set although the start succeeded, so it is read after the wait. A failure
    // that comes later is left to CheckKit.
    if (work_.failed) {
        ads::Shutdown(&work_);
        initialised_ = false;
        return;
    }
    initialised_ = started;
}

bool Radial::SetupContentCache()
{
    std::error_code ignored;
    std::filesystem::create_directories(CacheFolder(), ignored);
    // A fresh record drops what an earlier start left, the failure flag included. The kit gets the
    // address of this member, so the object must stay in place until the kit is shut down.
    work_ = ads::WorkRecord{};
    work_.titleNumber = titleNumber_;
    work_.cachePath = CacheFolder();
    work_.downloadTimeout = kDownloadTimeout;
    work_.refreshTimeout = kRefreshTimeout;
    work_.reportValue = kReportValue;
    return ads::Start(&work_) == 0;
}

void Radial::CheckKit()
{
    // Clearing initialised_ silences the rest: ScanScene and UpdateCells return at once, and Stop
    // does not shut the kit down a second time.
    if (initialised_ && work_.failed) {
        ads::Shutdown(&work_);
        initialised_ = false;
    }
}

void Radial::Shutdown()
{
    TRACE(2, "Entered Radial::Shutdown()");
    // The final reports read the cells and the ids of their contents, so they come before the
    // clearing. The kit keeps running, and a later ScanScene can fill the lists again.
    UpdateCells(true);
    cells_.Clear();
    contents_.Clear();
}

void Radial::Stop()
{
    // Unlike Shutdown, this sends no final reports.
    cells_.Clear();
    if (initialised_)
        ads::Shutdown(&work_);
    contents_.Clear();
    initialised_ = false;
}

// ---- The scan ----

bool Radial::ParseCellName(const char* name, int* id, int* format)
{
    // Cuts the name at its underscores: "IGA_12_3_left" gives id 12 and format 3, and the text
    // after a third underscore is ignored. Text without digits reads as 0, so "IGA_12_" passes
    // here with format 0 and is turned away by ScanScene. Either output pointer may be null; on
    // false both targets are left untouched.
    const char* first = name ? std::strchr(name, '_') : nullptr;
    const char* second = first ? std::strchr(first + 1, '_') : nullptr;
    if (!first || !second) {
        TRACE(2, "IGA ERROR!: Instance %s is missing ID and Or Format specifier", name ? name : "");
        return false;
    }
    if (id)
        *id = std::atoi(std::string(first + 1, second).c_str());
    const char* third = std::strchr(second + 1, '_');
    const std::string formatText = third ? std::string(second + 1, third) : std::string(second + 1);
    if (format)
        *format = std::atoi(formatText.c_str());
    return true;
}

void Radial::ScanScene(cubeScene* scene)
{
    if (!initialised_ || !scene)
        return;
    char text[64] = {};
    int base = 0;
    // The season's text moves the numbering into a block of its own: "7" gives base 7000 and a
    // first running number of 7001. Without it the numbers start at 1.
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, "IGAID", nullptr) == 0)
        base = 1000 * std::atoi(text);
    int running = base + 1;
    for (int i = 0; i < scene->GetInstanceCount(); ++i) {
        cubeInstance* instance = scene->GetInstance(i);
        if (!instance || !StartsWithIga(instance->GetName()) || instance->geometries.GetCount() < 1)
            continue;
        int id = 0, format = 0;
        if (!ParseCellName(instance->GetName(), &id, &format))
            continue;
        int32_t special = 0;
        instance->GetSpecialValue(&special, kSpecialOne);
        // A nonzero special value replaces the running number, which moves on all the same. With
        // base 7000 and a value of 42 on the third instance, four instances get 7001, 7002, 42 and
        // 7004. An instance refused further down has used up its number too.
        const int cellNumber = special != 0 ? special : running;
        ++running;
        if (format == 0) {
            TRACE(2, "IGA ERROR!: Instance %s is missing format specifier", instance->GetName());
            continue;
        }
        auto cell = std::make_unique<RadialCell>(instance, format, cellNumber);
        if (!cell->Setup())
            continue;
        ads::CellContent found;
        // The first call sets no buffer and serves to learn the id and size. The bytes are fetched
        // only when no earlier cell loaded this advert, so cells with the same id share one
        // content and one texture.
        if (ads::GetCellContent(&work_, cellNumber, &found) == 0) {
            RadialContent* content = FindContent(found.idLow, found.idHigh);
            if (!content && found.size > 0) {
                std::vector<uint8_t> bytes(static_cast<size_t>(found.size));
                ads::CellContent filled;
                filled.size = found.size;
                filled.buffer = bytes.data();
                // The bytes count only when the kit still gives the size the buffer was
                // made for.
                if (ads::GetCellContent(&work_, cellNumber, &filled) == 0 && filled.size == found.size &&
                    filled.idLow == found.idLow && filled.idHigh == found.idHigh)
                    content = LoadContent(found.idLow, found.idHigh, found.size, bytes.data());
            }
            // A cell without an advert is still kept: its surface keeps its material and Update
            // sends nothing for it.
            if (content)
                cell->SetContent(content);
        }
        cells_.PushBack(cell.release(), true);
    }
}

RadialContent* Radial::FindContent(uint32_t idLow, uint32_t idHigh)
{
    for (int i = 0; i < contents_.GetCount(); ++i) {
        RadialContent* content = contents_.GetAt(i);
        if (content->idLow == idLow && content->idHigh == idHigh)
            return content;
    }
    return nullptr;
}

RadialContent* Radial::LoadContent(uint32_t idLow, uint32_t idHigh, int size, const uint8_t* data)
{
    if (!data || size <= 0)
        return nullptr;
    const std::string folder = CacheFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The halves form one 64-bit number: high 1 and low 5 give "IGACONTENT_4294967301.dds". It is
    // printed as signed, so a set top bit puts a minus sign in the name.
    const int64_t id = static_cast<int64_t>((uint64_t(idHigh) << 32) | idLow);
    char name[64];
    std::snprintf(name, sizeof name, "IGACONTENT_%" PRId64 ".dds", id);
    const std::string path = folder + name;
    {
        // The texture is loaded by path, so the bytes pass through a file, which must be closed
        // before LoadTexture opens it.
        KovUtility::SmartFile file;
        if (!file.OpenWrite(path.c_str()))
            return nullptr;
        file.Write(data, size);
        file.Close();
    }
    cubeTexture* texture = nullptr;
    cubeEngine::LoadTexture(&texture, path.c_str(), 0, 0, 0, 0, 0, 0, 0);
    // The file has served its purpose whether or not the texture loaded. After a null result the
    // cell keeps its own material.
    std::filesystem::remove(path, ignored);
    if (!texture)
        return nullptr;
    auto* content = new RadialContent{idLow, idHigh, texture};
    contents_.PushBack(content, true);
    return content;
}

// ---- Projection ----

bool Radial::ProjectToScreen(const cubeView* view, const float* world, float* screen)
{
    float p[3];
    // In view space p[2] is the depth that x and y are divided by. Half the viewport over the
    // tangent of half the field of view is the scale: 1280 pixels and 90 degrees give 640, so a
    // point at x 1 and depth 2 lands 320 pixels right of centreX. The minus on p[1] is there
    // because screen y grows downwards.
    cubeMath::TransformPoint(world, p, view->transform.matrix);
    const float halfWidth = static_cast<float>(view->viewportWidth) / 2.0f;
    const float halfHeight = static_cast<float>(view->viewportHeight) / 2.0f;
    float sx = halfWidth / std::tan(view->fov[0] / 2.0f) * p[0] / p[2] + static_cast<float>(view->centreX);
    float sy = halfHeight / std::tan(view->fov[1] / 2.0f) * -p[1] / p[2] + static_cast<float>(view->centreY);
    const float left = static_cast<float>(view->viewportLeft), top = static_cast<float>(view->viewportTop);
    const float right = left + static_cast<float>(view->viewportWidth);
    const float bottom = top + static_cast<float>(view->viewportHeight);
    bool inside = true;
    // A point on the eye's plane projects nowhere: it takes the corner, like any point
    // outside.
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        // This has to precede the clamps: NaN compares false with both edges and would pass them
        // as inside.
        sx = left;
        sy = top;
        inside = false;
    }
    // A point exactly on an edge still counts as inside.
    if (sx < left) {
        sx = left;
        inside = false;
    } else if (sx > right) {
        sx = right;
        inside = false;
    }
    if (sy < top) {
        sy = top;
        inside = false;
    } else if (sy > bottom) {
        sy = bottom;
        inside = false;
    }
    screen[0] = sx;
    screen[1] = sy;
    return inside;
}

// ---- Cells ----

RadialCell::RadialCell(cubeInstance* owner, int cellFormat, int number)
    : instance(owner), format(cellFormat), cellNumber(number)
{
}

bool RadialCell::Setup()
{
    cubeGeometry* geometry = nullptr;
    // Expects a fresh cell: with group already set the search would be skipped and geometry would
    // stay null.
    for (int g = 0; g < instance->geometries.GetCount() && !group; ++g) {
        cubeGeometry* candidate = instance->geometries.GetAt(g);
        for (int n = 0; n < candidate->groupCount; ++n) {
            cubeMaterial* material = candidate->groups[n].material;
            if (material && StartsWithIga(material->GetName())) {
                group = &candidate->groups[n];
                geometry = candidate;
                break;
            }
        }
    }
    if (!group)
        return false;
    bool first = true;
    for (int t = 0; t < geometry->triangleCount; ++t) {
        if (geometry->GetTriangleMaterial(t) != group->material)
            continue;
        float plane[4] = {};
        geometry->GetTrianglePlane(t, plane);
        // The first triangle sets the normal for the whole cell. Later ones are compared with it
        // and not with their neighbours, so a gentle curve fails once its total bend passes the
        // limit.
        if (first) {
            std::memcpy(normal, plane, sizeof normal);
            first = false;
        } else if (Dot(plane, normal) < kPlanarDot) {
            TRACE(2, "IGA ERROR!: Instance %s is not planar enough! Check mesh!!! Ignoring...", instance->GetName());
            return false;
        }
    }
    // A group without triangles is refused, as its normal would still be zero.
    return !first;
}

void RadialCell::SetContent(RadialContent* shown)
{
    if (!shown || !group || !group->material)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "IGAMAT%d_%" PRId64, cellNumber, static_cast<int64_t>(shown->Id()));
    cubeMaterialLib& library = cubeMaterialLib::Get();
    // The name joins cell and advert, such as "IGAMAT7001_5", so a repeated call finds the
    // material made before instead of adding another.
    cubeMaterial* material = library.FindMaterial(name, nullptr, false);
    if (!material) {
        // Working on a copy leaves other surfaces that use the original material unchanged.
        material = new cubeMaterial(*group->material);
        material->SetName(name);
        library.AddMaterial(material, true);
        // The first stage of the material's current level carries the advert.
        if (cubeMaterialStage* stage = material->GetLevelStage(0)) {
            stage->textureName.Assign(shown->texture->name.CStr());
            stage->texture = shown->texture;
            stage->frameCount = 1;
            // The stage is one more holder of the texture, so the count goes up with it.
            ++shown->texture->referenceCount;
        }
    }
    group->material = material;
    content = shown;
}

float RadialCell::ViewAngleFactor(const cubeView* view) const
{
    float n[3] = {normal[0], normal[1], normal[2]};
    // A moveable instance keeps its normal in its own space; that of a fixed one is used as a
    // world direction directly.
    if (instance->flags & kInstanceMoveable)
        cubeMath::RotateVector(normal, n, instance->world.matrix);
    float eye[3];
    view->GetPosition(&eye[0], &eye[1], &eye[2]);
    float at[3];
    instance->GetWorldPosition(&at[0], &at[1], &at[2]);
    // GetPosition's values are negated to give the eye's place, so d runs from the surface to the
    // eye. A negative product with the normal puts the eye behind the surface.
    float d[3] = {-eye[0] - at[0], -eye[1] - at[1], -eye[2] - at[2]};
    cubeMath::Normalize(d);
    if (Dot(n, d) < 0.0f)
        return -1.0f;
    const float* m = view->transform.matrix;
    // The third column of the view matrix is the viewing direction in world space. Reversed, it
    // gives 1 for a surface faced squarely and 0.5 for one turned by 60 degrees.
    const float reversed[3] = {-m[2], -m[6], -m[10]};
    return Dot(n, reversed);
}

float RadialCell::ScreenArea(const cubeView* view) const
{
    cubeGeometry* geometry = group ? group->owner : nullptr;
    if (!geometry)
        return 0.0f;
    const bool moveable = (instance->flags & kInstanceMoveable) != 0;
    float area = 0.0f;
    for (int t = 0; t < geometry->triangleCount; ++t) {
        if (geometry->TriangleGroup(geometry->triangles[t]) != group)
            continue;
        float corners[3][3];
        geometry->GetTriangleVertices(t, corners[0], corners[1], corners[2]);
        float screen[3][2];
        for (int k = 0; k < 3; ++k) {
            float world[3] = {corners[k][0], corners[k][1], corners[k][2]};
            if (moveable)
                cubeMath::TransformPoint(corners[k], world, instance->world.matrix);
            // The result is ignored on purpose of the sum: corners outside come back clamped, so
            // the area stays within the viewport.
            Radial::ProjectToScreen(view, world, screen[k]);
        }
        const float ax = screen[1][0] - screen[0][0], ay = screen[1][1] - screen[0][1];
        const float bx = screen[2][0] - screen[0][0], by = screen[2][1] - screen[0][1];
        // Half the cross product of two edges: (0,0), (10,0) and (0,10) give 50. The absolute
        // value keeps triangles of opposite winding from cancelling out.
        area += 0.5f * std::fabs(ax * by - ay * bx);
    }
    return area;
}

void RadialCell::Update(bool final)
{
    plat::ads::WorkRecord& work = Radial::GetInstance()->Work();
    cubeView* view = Radial::ActiveView();
    if (!final && view && instance->IsInView(view)) {
        const float a = ViewAngleFactor(view);
        if (a > 0.0f) {
            float at[3], screen[2];
            instance->GetWorldPosition(&at[0], &at[1], &at[2]);
            const float pixels = static_cast<float>(view->viewportWidth) * static_cast<float>(view->viewportHeight);
            // Coverage counts only while the instance's own position is within the viewport;
            // otherwise it is 0, though the angle is still sent. An area of 9216 in a 1280 by 720
            // view is 0.01, reported as 1.
            const float coverage = Radial::ProjectToScreen(view, at, screen) && pixels > 0.0f ? ScreenArea(view) / pixels : 0.0f;
            // Rounding can lift the cosine slightly above 1, where acos gives NaN, hence the fmin.
            // A cosine of 0.5 is sent as 60 degrees.
            if (content)
                plat::ads::ReportCell(&work, cellNumber, content->idLow, content->idHigh, Finite(coverage * 100.0f),
                                      Finite(std::acos(std::fmin(a, 1.0f)) * kDegreesPerRadian));
            return;
        }
    }
    // Reached on the final call, without a view, out of view or turned away from it.
    if (content)
        plat::ads::ReportCell(&work, cellNumber, content->idLow, content->idHigh, 0.0f, 0.0f);
}

void Radial::UpdateCells(bool final)
{
    if (!initialised_)
        return;
    for (int i = 0; i < cells_.GetCount(); ++i)
        cells_.GetAt(i)->Update(final);
}

} // namespace tarn
