// Scene files: the text description of a whole scene (archives and folders, ambient light
// and fog, views, instance trees with their meshes, lights and reflection mappers), read
// line by line into a scene. Track and mod makers write these files, so every name that
// leads to a file must stay inside the game's folders, includes cannot loop, and blocks
// cannot nest deeper than the reader's stack allows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeTextReader.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Load flags copied into the scene's flags.
constexpr uint32_t kCopiedLoadFlags = 0x400 | 0x800 | 0x10000 | 0x20000 | 0x80000 | 0x200000;
// These bits go on with each load, whatever the caller passes.
constexpr uint32_t kLoadedSceneFlags = kSceneStaticReceivers | kSceneFromFile;

// View blocks.
constexpr uint32_t kFileViewFlags = 0x460;
// A view block without a COLOR line clears to this grey on all three channels, packed as 0x484848.
constexpr int kDefaultViewGrey = 72;

// Shadow entries.
constexpr uint32_t kShadowTextured = 0x400;
constexpr uint32_t kShadowDynamic = 0x4000;
constexpr uint32_t kShadowZBuffer = 0x80000;
constexpr int kMinShadowSize = 16;
// A shadow-only mesh whose LODOUT is at or beyond this distance leaves its shadow's draw distance
// as it was made.
constexpr float kNoLodOut = 10000.0f;

// Mesh bits the mesh keys switch.
constexpr uint32_t kGeometryNoDepthBuffer = 0x10;
// COLLTARGET switches both bits together, while the tests further down look at
// kGeometryCollisionTarget alone.
constexpr uint32_t kGeometryCollision = kGeometryCollisionTarget | kGeometryCollisionOn;
constexpr uint32_t kGroupReflective = 0x400000;

constexpr int kText = 256;

// The match is case-sensitive. Most switches treat any word but TRUE as off, so a lower-case
// "true" after VISIBLE hides the mesh; NOCULLING and the mesh's RENDER compare without case
// instead.
bool Is(const char* word, const char* expected) { return std::strcmp(word, expected) == 0; }

// Packs as 0xRRGGBB with the top byte zero. Each component keeps its low eight bits and is not
// clamped, so 256 becomes 0 and -1 becomes 255.
uint32_t PackedRGB(int32_t r, int32_t g, int32_t b)
{
    return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
}

// The shadow texture size after the scene's shift; kept within what an int holds.
int ShiftedSize(const char* text, int32_t shift)
{
    // The clamp comes before the shift, so that the largest product below, 2^30 times 2^30, still
    // fits a long long. Text that holds no number reads as 0.
    long long size = std::strtoll(text, nullptr, 10);
    size = std::clamp(size, -(1LL << 30), 1LL << 30);
    // A positive shift halves the size once per step, down to the minimum: 256 with shift 2 gives
    // 64, but 32 with shift 2 gives 8 and is raised to 16. A negative shift doubles it, 256 with
    // -1 giving 512. With shift 0 the size passes as written, with no minimum applied.
    if (shift > 0)
        size = std::max<long long>(kMinShadowSize, size >> std::min(shift, 62));
    else if (shift < 0)
        size = std::clamp(size * (1LL << std::min(-shift, 30)), -(1LL << 30), 1LL << 30);
    return static_cast<int>(size);
}

// One draw pass remapped by the WORLD key.
int32_t RemapPass(int32_t pass, const char* world)
{
    // The result becomes the section's drawClass, which is the index of the bucket CollectSections
    // puts it in. The mapping merges passes and cannot be undone: pass 3 goes to 1 under FAR, and
    // NORMAL would then turn that 1 into 4, not back into 3.
    if (Is(world, "FAR")) {
        if (pass == 2 || pass == 5)
            return 0;
        if (pass == 3 || pass == 4 || pass == 6)
            return 1;
    } else if (Is(world, "NEAR")) {
        if (pass == 0 || pass == 2)
            return 5;
        if (pass == 1 || pass == 3 || pass == 4)
            return 6;
    } else if (Is(world, "NORMAL")) {
        if (pass == 0 || pass == 5)
            return 2;
        if (pass == 1 || pass == 6)
            return 4;
    }
    // An unknown word, or a pass the chosen word does not list, leaves the pass alone; pass 3
    // under NORMAL is one such case.
    return pass;
}

// The key a file is known by while it is being read.
std::string FileKey(const char* name)
{
    // Slashes and letter case are folded, so that "Tracks\A.scn" and "tracks/a.SCN" give the same
    // key and the include check sees one file. The key serves comparison; files are opened by the
    // name as written.
    std::string key = name ? name : "";
    std::replace(key.begin(), key.end(), '\\', '/');
    AsciiUpperInPlace(key);
    return key;
}

// Tells whether the current line opens a block that will have a closing line of its own. A new
// kind of block must be added to this list, or SkipBlock would take that block's closing line for
// the outer one's and stop too early.
bool IsBlockKeyLine(cubeTextReader& reader)
{
    for (const char* key : {"VIEW", "INSTANCE", "LIGHT", "PROJECTOR", "REFLECTIONMAPPER"})
        if (reader.FindKey(key))
            return true;
    return false;
}

// Reads up to the closing line of the block being read, counting the blocks that open
// and close inside it.
void SkipBlock(cubeTextReader& reader)
{
    // The opening line of the block was read by the caller, so the count starts at 1. An INSTANCE
    // inside raises it to 2, its closing line brings it back to 1, and the block's own closing
    // line reaches 0 and ends the skip. The end of the data ends it as well, so an unclosed block
    // cannot loop.
    int open = 1;
    for (;;) {
        const int32_t status = reader.ReadLine();
        if (status == cubeTextReader::kEndOfData)
            return;
        if (status == cubeTextReader::kBlockEnd) {
            if (--open == 0)
                return;
        } else if (status == cubeTextReader::kContent && IsBlockKeyLine(reader)) {
            ++open;
        }
    }
}

// Reads the next line of a block: false at its closing line or the end of the data.
bool NextSceneBlockLine(cubeTextReader& reader)
{
    // Lines without content are passed over. The caller cannot tell a closing line from the end of
    // the data, so a block cut short by the end of the file counts as complete.
    for (;;) {
        const int32_t status = reader.ReadLine();
        if (status == cubeTextReader::kEndOfData || status == cubeTextReader::kBlockEnd)
            return false;
        if (status == cubeTextReader::kContent)
            return true;
    }
}

} // namespace

// The block readers of one file: they share the text reader and the nesting depth.
class cubeSceneReader {
public:
    // Both the scene and the text reader are borrowed and must outlive this object. Every block
    // method expects its opening line to be consumed already and takes its lines from the same
    // reader, so the reader's position is the state they all share.
    cubeSceneReader(cubeScene* owner, cubeTextReader& text) : scene(owner), reader(text) {}

    int ReadTopLevel();
    int ReadViewBlock(const char* name, cubeView* parent, int depth);
    // Returns 0 with *out left null when the instance was skipped on purpose, and -1 when it could
    // not be built; *out is set just for an instance that is kept.
    int ReadInstanceBlock(const char* name, cubeInstance* parent, int depth, cubeInstance** out);
    int ReadLightBlock(const char* name, cubeInstance* owner, int depth);
    int ReadProjectorBlock(const char* name, cubeInstance* owner, int depth);
    int ReadReflectionMapperBlock(const char* name, int depth);

private:
    // A block nested deeper than the reader allows fails as a malformed block does.
    bool TooDeep(const char* name, int depth)
    {
        // Top-level blocks have depth 1, and a block exactly at the limit is still read.
        if (depth <= cubeScene::kMaxBlockDepth)
            return false;
        TRACE(2, "Scene block %s nested too deep in %s", name, reader.fileName.c_str());
        // The rest of the block is consumed before failing, because a caller that carries on after
        // the failure, as an instance does for its child, must find the reader behind the closing
        // line.
        SkipBlock(reader);
        return true;
    }
    // Applies the keys of a MESHFILE line to the geometry just loaded; false when the
    // instance must be abandoned. dropped tells that the geometry went at the line's end.
    bool ApplyMeshKeys(cubeInstance* instance, cubeInstance* parent, cubeGeometry* geometry, bool* dropped);
    // The position and angles belong to the caller and carry over from line to line, since POS and
    // ORIENT may come on separate lines.
    void ApplyPlacementKeys(cubeInstance* instance, float* position, float* angles);
    void IncludeScene();
    void AddSearchPath();
    int OpenArchive();

    cubeScene* scene;
    cubeTextReader& reader;
};

// ---- Loading ----

int cubeScene::Load(const char* fileName, uint32_t loadFlags, int clear)
{
    // The lookup mode is global to the engine, not kept per scene, so each way out of this
    // function has to set it back to 1.
    if (!(loadFlags & kLoadFullSearch))
        cubeEngine::SetArchiveLookupMode(0);
    // The bits are added to those the scene already has; a later load without a flag does not
    // clear it.
    flags |= (loadFlags & kCopiedLoadFlags) | kLoadedSceneFlags;

    if (!fileName || !fileName[0]) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid scene file name %s", fileName ? fileName : "");
        cubeEngine::SetArchiveLookupMode(1);
        return -1;
    }
    cubeFileData* file = cubeEngine::OpenFile(fileName);
    if (!file) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error opening scene file name %s", fileName);
        cubeEngine::SetArchiveLookupMode(1);
        return -1;
    }
    // The list starts anew with this file as its bottom entry, so an include that names the top
    // file itself is refused too.
    openFiles_.assign(1, FileKey(fileName));
    const int result = ReadSceneText(file);
    openFiles_.clear();
    // Closed before the result is tested, so that a failed read releases the file as well.
    cubeEngine::CloseFile(file);
    if (result != 0) {
        cubeEngine::SetArchiveLookupMode(1);
        cubeErrorTrack::ReportError();
        return -1;
    }

    // Both lists are walked a step per item (their GetAt walks from the head each time),
    // which a field of cars with thousands of materials needs.
    std::vector<cubeReflectionMapper*> mappers;
    mappers.reserve(static_cast<size_t>(reflectionMappers.GetCount()));
    reflectionMappers.ForEach([&mappers](cubeReflectionMapper* mapper) { mappers.push_back(mapper); });
    // Binding waits until the whole file is read, so a mesh may come before the mapper its
    // material names. The walk covers the whole material library, and a material that already has
    // a map keeps it.
    cubeMaterialLib::Get().materials.ForEach([&mappers](cubeMaterial* material) {
        if (!material->reflectionMapName[0] || material->reflectionMap)
            return;
        // The last mapper of the name is the one this load made: every car's fragment
        // makes a mapper of the same name, and each car's material wants its own.
        for (auto mapper = mappers.rbegin(); mapper != mappers.rend(); ++mapper) {
            // The comparison is bounded by the size of the material's field, so a name that fills
            // the field without a terminator is not read past its end.
            if (std::strncmp((*mapper)->name, material->reflectionMapName, sizeof material->reflectionMapName) == 0) {
                material->BindReflectionMap(*mapper);
                break;
            }
        }
    });
    // The folders and archives the file named served this load only.
    if (clear)
        GetFileLocator().ClearSceneEntries();
    cubeEngine::SetArchiveLookupMode(1);
    PrepareForDevice(true, false);
    return 0;
}

// Reads another file into this same scene. Any failure comes back as -1, and the scene keeps
// whatever the included file had made before it failed.
int cubeScene::IncludeFile(const char* fileName)
{
    if (!fileName || !fileName[0]) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid scene file name %s", fileName ? fileName : "");
        return -1;
    }
    if (!cubeFileLocator::IsContainedName(fileName)) {
        cubeErrorTrack::SetError(cubeErrorTrack::kNotFound, "Could not locate file %s", fileName);
        return -1;
    }
    // openFiles_ holds the files being read at this moment, outermost first. If A includes B and B
    // includes A, the second A is found and refused; A may still include B twice in a row, because
    // B leaves the list when it has been read.
    const std::string key = FileKey(fileName);
    if (std::find(openFiles_.begin(), openFiles_.end(), key) != openFiles_.end()) {
        TRACE(2, "Scene file %s is already being read", fileName);
        return -1;
    }
    // The list also counts the top file, hence the strict comparison: with a limit of 2, the top
    // file and two nested includes may be open together, and a third nested one is refused.
    if (openFiles_.size() > static_cast<size_t>(kMaxIncludeDepth)) {
        TRACE(2, "Scene file %s nested too deep", fileName);
        return -1;
    }
    cubeFileData* file = cubeEngine::OpenFile(fileName);
    if (!file)
        return -1;
    // Pushed once the file is open and popped whatever the result, so the list matches the files
    // really being read and no failure leaves a name behind that would block a later include.
    openFiles_.push_back(key);
    const int result = ReadSceneText(file);
    openFiles_.pop_back();
    cubeEngine::CloseFile(file);
    return result == 0 ? 0 : -1;
}

// Each file, included ones too, gets its own text reader and block reader. The including file
// therefore keeps its place, and block depth starts at 1 again in the included one.
int cubeScene::ReadSceneText(cubeFileData* file)
{
    cubeEngine::LoadProgress(1);
    if (!file || !file->data)
        return -1;
    // The text reader points into the file's data without copying it, so callers close the file
    // after this function has returned.
    cubeTextReader text;
    text.data = file->data.get();
    text.size = file->size;
    text.fileName = file->name;
    cubeSceneReader reader(this, text);
    return reader.ReadTopLevel();
}

// ---- Top level ----

int cubeSceneReader::ReadTopLevel()
{
    for (;;) {
        const int32_t status = reader.ReadLine();
        if (status == cubeTextReader::kEndOfData)
            return 0;
        if (status == cubeTextReader::kSkip)
            continue;
        char word[kText] = {};
        float f[4] = {};
        int32_t n[3] = {};

        // The settings are looked up one by one rather than as alternatives, so a single line may
        // carry several of them, for example FOGIN and FOGOUT together.
        if (reader.FindKey("INCLUDESCENE"))
            IncludeScene();
        if (reader.FindKey("SEARCHPATH"))
            AddSearchPath();
        // An archive that does not open ends the whole load, unlike a failing include or search
        // path, which is passed over.
        if (reader.FindKey("MASFILE") && OpenArchive() != 0)
            return -1;
        if (reader.GetInts("AMBIENTCOLOR", &n[0], &n[1], &n[2]))
            scene->SetAmbientColor(n[0], n[1], n[2]);
        if (reader.GetValues("FOGMODE", word)) {
            if (Is(word, "LINEAR"))
                scene->SetFogMode(kFogLinear);
            else if (Is(word, "EXP"))
                scene->SetFogMode(kFogExp);
            else if (Is(word, "EXP2"))
                scene->SetFogMode(kFogExp2);
        }
        if (reader.GetInts("FOGCOLOR", &n[0], &n[1], &n[2]))
            scene->SetFogColor(n[0], n[1], n[2]);
        if (reader.GetFloats("FOGIN", &f[0]))
            scene->fogStart = f[0];
        if (reader.GetFloats("FOGOUT", &f[0]))
            scene->fogEnd = f[0];
        if (reader.GetFloats("FOGDENSITY", &f[0]))
            scene->fogDensity = f[0];
        if (reader.GetFloats("REFLECTPLANE", &f[0], &f[1], &f[2], &f[3]))
            scene->SetReflectPlane(f[0], f[1], f[2], f[3]);

        // A block reads the lines after its own: the line it stands on is done.
        if (reader.GetValues("VIEW", word)) {
            if (ReadViewBlock(word, nullptr, 1) != 0)
                return -1;
        } else if (reader.GetValues("INSTANCE", word)) {
            // The result is ignored on purpose: an instance that cannot be built is left out and
            // reading goes on, whereas a failing view, light or mapper at this level ends the
            // load. A kept instance has been handed to the scene by then, so the pointer is not
            // needed.
            cubeInstance* ignored = nullptr;
            ReadInstanceBlock(word, nullptr, 1, &ignored);
        } else if (reader.GetValues("LIGHT", word)) {
            if (ReadLightBlock(word, nullptr, 1) != 0)
                return -1;
        } else if (reader.GetValues("REFLECTIONMAPPER", word)) {
            if (ReadReflectionMapperBlock(word, 1) != 0)
                return -1;
        }
    }
}

// A key without a name leaves the buffer empty, which IncludeFile refuses.
void cubeSceneReader::IncludeScene()
{
    char name[cubeFileLocator::kPathSize] = {};
    reader.GetQuoted("INCLUDESCENE", name);
    // A failing include leaves the scene as it is.
    scene->IncludeFile(name);
}

void cubeSceneReader::AddSearchPath()
{
    char folder[cubeFileLocator::kPathSize] = {};
    reader.GetQuoted("SEARCHPATH", folder);
    if (!cubeFileLocator::IsContainedName(folder)) {
        TRACE(2, "Search path %s ignored: outside the game's folders", folder);
        return;
    }
    cubeEngine::AddSearchPath(folder, 1);
}

// The archive's handle is not kept here; the caller looks at nothing but the result, where any
// value other than 0 stops the load.
int cubeSceneReader::OpenArchive()
{
    char name[cubeFileLocator::kPathSize] = {};
    reader.GetValues("MASFILE", name);
    if (!cubeFileLocator::IsContainedName(name)) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error opening MAS file %s", name);
        return -1;
    }
    cubeMasArchive* archive = nullptr;
    return cubeEngine::OpenMASFile(&archive, name, 1);
}

// ---- Views ----

int cubeSceneReader::ReadViewBlock(const char* name, cubeView* parent, int depth)
{
    if (TooDeep(name, depth))
        return -1;
    cubeView* view = nullptr;
    if (scene->CreateView(&view, name, 0) != 0 || !view) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error creating view from scene file");
        return -1;
    }
    float position[3] = {};
    float angles[3] = {};
    float fovDegrees[2] = {};
    float clip[2] = {};
    float size[2] = {};
    float centre[2] = {};
    int32_t colour[3] = {kDefaultViewGrey, kDefaultViewGrey, kDefaultViewGrey};
    bool hasFov = false;
    bool hasClip = false;
    // The flags are gathered here and stored whole after the block, so CLEAR and DONTCLEARTARGET
    // each change one bit of this default and leave the rest.
    uint32_t viewFlags = kFileViewFlags;

    while (NextSceneBlockLine(reader)) {
        char word[kText] = {};
        // Nested blocks are handled first and followed by continue, because reading one moves the
        // reader on and the current line is no longer this view's. A failing nested view fails its
        // parents too, and with them the load.
        if (reader.GetValues("VIEW", word)) {
            if (ReadViewBlock(word, view, depth + 1) != 0)
                return -1;
            continue;
        }
        reader.GetFloats("POS", &position[0], &position[1], &position[2]);
        if (reader.GetFloats("FOV", &fovDegrees[0], &fovDegrees[1]))
            hasFov = true;
        reader.GetInts("COLOR", &colour[0], &colour[1], &colour[2]);
        if (reader.GetFloats("CLIPPLANES", &clip[0], &clip[1]))
            hasClip = true;
        reader.GetFloats("ORIENT", &angles[0], &angles[1], &angles[2]);
        reader.GetFloats("SIZE", &size[0], &size[1]);
        reader.GetFloats("CENTER", &centre[0], &centre[1]);
        if (reader.GetValues("CLEAR", word))
            viewFlags = Is(word, "TRUE") ? (viewFlags | kViewClear) : (viewFlags & ~kViewClear);
        if (reader.GetValues("DONTCLEARTARGET", word))
            viewFlags = Is(word, "TRUE") ? (viewFlags | kViewDontClearTarget) : (viewFlags & ~kViewDontClearTarget);
    }

    const cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const float backBuffer[2] = {device ? static_cast<float>(device->backBufferWidth) : 0.0f,
                                 device ? static_cast<float>(device->backBufferHeight) : 0.0f};
    // Values up to and including 1 are fractions of the back buffer, larger ones are pixels. On a
    // buffer 1920 wide, 0.5 becomes 960 and 1 the full width, while 640 stays 640. Without a
    // device the buffer counts as 0, so fractions come out as 0.
    for (int k = 0; k < 2; ++k) {
        if (size[k] <= 1.0f)
            size[k] *= backBuffer[k];
        if (centre[k] <= 1.0f)
            centre[k] *= backBuffer[k];
    }
    // The file gives the centre, the viewport wants its corner. With a size and a centre of 0.5 on
    // a width of 1920, both are 960 and the left edge lands at 960 - 480 = 480.
    view->SetViewport(centre[0] - size[0] / 2.0f, centre[1] - size[1] / 2.0f, size[0], size[1], 0);
    if (hasFov)
        view->SetFieldOfView(fovDegrees[0] * kDegreeFactor, fovDegrees[1] * kDegreeFactor, 0);
    if (hasClip)
        view->SetClipPlanes(clip[0], clip[1]);
    view->SetClearColor(PackedRGB(colour[0], colour[1], colour[2]));
    // A plain assignment, which replaces any flags the view had from its creation or from the
    // calls above.
    view->flags = viewFlags;
    // The angles are stored as the file gives them; the field of view is the one angle here that
    // is converted from degrees.
    std::copy(position, position + 3, view->basePosition);
    std::copy(angles, angles + 3, view->baseAngles);
    view->SetPoseOffset(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    if (parent)
        parent->AddChildView(view);
    return 0;
}

// ---- Instances ----

int cubeSceneReader::ReadInstanceBlock(const char* name, cubeInstance* parent, int depth, cubeInstance** out)
{
    *out = nullptr;
    if (TooDeep(name, depth))
        return -1;
    auto* instance = new (std::nothrow) cubeInstance(scene);
    if (!instance) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Out of memory");
        return -1;
    }
    // The link goes one way for now: the parent takes this instance into its own children when the
    // parent's block closes.
    instance->parent = parent;
    // Children wait here until the block is complete. Until then the instance does not list them,
    // which is why discard has to destroy them itself.
    std::vector<cubeInstance*> children;
    // Abandoning or skipping the instance: the rest of its block goes unread and nothing
    // made for it stays.
    auto discard = [&](bool skipRest) {
        if (skipRest)
            SkipBlock(reader);
        for (cubeInstance* child : children)
            child->Destroy();
        // The parent has not taken this instance in, so the link is cut before the instance is
        // destroyed.
        instance->parent = nullptr;
        instance->Destroy();
    };
    float position[3] = {};
    float angles[3] = {};
    bool lastMeshDropped = false;

    while (NextSceneBlockLine(reader)) {
        char word[kText] = {};
        int32_t groups = 0;
        // An instance stays only if all its groups are among the load groups. With groups 0x5 and
        // load groups 0x1, bit 0x4 is left over and the instance is skipped along with the
        // children read so far. That is no failure, so the result is 0 with *out null.
        if (reader.GetInts("VISGROUPS", &groups)) {
            instance->visGroups = static_cast<uint32_t>(groups);
            if (static_cast<uint32_t>(groups) & ~cubeEngine::GetLoadGroups()) {
                discard(true);
                return 0;
            }
        }
        if (reader.GetValues("INSTANCE", word)) {
            cubeInstance* child = nullptr;
            // A child that fails or is skipped is left out, and its parent reads on.
            if (ReadInstanceBlock(word, instance, depth + 1, &child) == 0 && child)
                children.push_back(child);
            continue;
        }
        if (reader.GetValues("LIGHT", word)) {
            if (ReadLightBlock(word, instance, depth + 1) != 0) {
                discard(true);
                return -1;
            }
            continue;
        }
        // ReadProjectorBlock returns -1 on every path, so an instance with a projector is always
        // abandoned. The projector's block has to be read to its end first, or the skip in discard
        // would stop at the projector's closing line instead of the instance's.
        if (reader.GetValues("PROJECTOR", word)) {
            ReadProjectorBlock(word, instance, depth + 1);
            discard(true);
            return -1;
        }
        if (reader.GetValues("NOCULLING", word)) {
            if (strcasecmp(word, "TRUE") == 0)
                instance->flags |= kInstanceNoCulling;
            else
                instance->flags &= ~kInstanceNoCulling;
        }
        if (reader.GetValues("MESHFILE", word)) {
            instance->SetName(name, 0);
            if (instance->ReadMeshFile(word) != 0) {
                discard(true);
                return -1;
            }
            // The mesh just read is taken to be the last in the list; the keys on the same line
            // apply to it alone.
            cubeGeometry* geometry = instance->geometries.GetAt(instance->geometries.GetCount() - 1);
            bool dropped = false;
            if (!ApplyMeshKeys(instance, parent, geometry, &dropped)) {
                discard(true);
                return -1;
            }
            lastMeshDropped = dropped;
        } else {
            // The same key can mean different things by line: RENDER beside MESHFILE switches that
            // geometry, on a line of its own it switches the whole instance.
            ApplyPlacementKeys(instance, position, angles);
        }
    }

    // An instance emptied by a dropped shadow mesh goes away with its children, without an error.
    // One that had no mesh line at all is kept, so it can serve as a plain parent for others. The
    // closing line has been read by now, so nothing is left to skip.
    if (lastMeshDropped && instance->geometries.GetCount() == 0) {
        discard(false);
        return 0;
    }
    for (cubeInstance* child : children)
        instance->AttachChild(child);
    // Nested instances are not added to the scene here; they reach it through their parent.
    if (!parent)
        scene->AddInstance(instance);
    // Marked to be seen in reflection maps: drawn by every mapper without reflectors of
    // its own.
    if ((instance->flags & kInstanceReflective) && !scene->reflectors.Find(instance))
        scene->reflectors.PushBack(instance, false);
    *out = instance;
    return 0;
}

// Keys take effect in the order of this function, not in their order on the line. The geometry
// pointer is valid until the removal at the end, after which the caller must not use it.
bool cubeSceneReader::ApplyMeshKeys(cubeInstance* instance, cubeInstance* parent, cubeGeometry* geometry, bool* dropped)
{
    char word[kText] = {};
    float f = 0.0f;
    int32_t n = 0;
    auto setBits = [geometry](uint32_t bits, bool on) { geometry->flags = on ? (geometry->flags | bits) : (geometry->flags & ~bits); };

    if (reader.GetFloats("LODIN", &f))
        geometry->lodIn = f;
    if (reader.GetFloats("LODOUT", &f))
        geometry->lodOut = f;
    if (reader.GetInts("ZBIAS", &n))
        geometry->SetDepthBias(static_cast<float>(n));
    if (reader.GetValues("VISIBLE", word))
        setBits(kGeometryNotDrawn, !Is(word, "TRUE"));
    // RENDER switches the same bit as VISIBLE and comes second, so it wins when a line has both.
    if (reader.GetValues("RENDER", word))
        setBits(kGeometryNotDrawn, strcasecmp(word, "TRUE") != 0);
    if (reader.GetValues("DEFORMABLE", word))
        setBits(kGeometryGroupBit10000000, Is(word, "TRUE"));
    // The instance has one bit for all its meshes, so the last mesh line with this key decides it.
    if (reader.GetValues("HATTARGET", word)) {
        const bool on = Is(word, "TRUE");
        setBits(kGeometryHatTarget, on);
        instance->flags = on ? (instance->flags | kInstanceHatTarget) : (instance->flags & ~kInstanceHatTarget);
    }
    if (reader.GetValues("COLLTARGET", word))
        setBits(kGeometryCollision, Is(word, "TRUE"));
    // Probes skip a triangle by its centre and radius and test its inside along its
    // dominant axis; the mesh file's copies of them are not trusted (tools leave them
    // empty or stale), so a collision mesh, by this key or by its file's own flags, gets
    // them from its vertices and planes before the first probe.
    if (geometry->flags & kGeometryCollisionTarget)
        geometry->ComputeTriangleBounds();
    if (reader.GetValues("ZBUFFER", word))
        setBits(kGeometryNoDepthBuffer, !Is(word, "TRUE"));

    // Taken from the instance as read so far: a MOVEABLE, STAMP or BILLBOARD line counts for the
    // mesh's shadows when it stands above the MESHFILE line.
    const bool moveable = (instance->flags & kInstanceMoveable) != 0;
    bool dropAtEnd = false;
    bool receiver = false;
    cubeShadowObject* shadowMade = nullptr;
    // SHADOWCASTER gives a drawn mesh a shadow; SHADOWOBJECT makes the mesh serve its shadow
    // alone. TRUE and STATIC act alike, and any other word except DYNAMIC leaves the key without
    // effect.
    for (const char* key : {"SHADOWCASTER", "SHADOWOBJECT"}) {
        char kind[kText] = {}, map[kText] = {}, width[kText] = {}, height[kText] = {}, texture[kText] = {}, depth[kText] = {};
        if (!reader.GetValues(key, kind, map, width, height, texture, depth))
            continue;
        if (!Is(kind, "TRUE") && !Is(kind, "STATIC") && !Is(kind, "DYNAMIC"))
            continue;
        const bool shadowOnly = Is(key, "SHADOWOBJECT");
        uint32_t shadowFlags = 0;
        if (Is(map, "TEXTURE"))
            shadowFlags |= kShadowTextured;
        if (Is(kind, "DYNAMIC"))
            shadowFlags |= kShadowDynamic;
        if (Is(depth, "ZBUFFER"))
            shadowFlags |= kShadowZBuffer;
        if (shadowOnly)
            shadowFlags |= kScenePrivateCopies;
        const uint32_t casts = moveable ? kSceneMoveableCastShadows : kSceneStaticCastShadows;
        if (!(scene->flags & casts)) {
            // With this kind of shadow turned off in the scene, a shadow-only mesh has no use and
            // is marked for removal. A collision mesh has to stay for the probes, so it is merely
            // kept from being drawn.
            if (shadowOnly) {
                if (geometry->flags & kGeometryCollisionTarget)
                    geometry->flags |= kGeometryNotDrawn;
                else
                    dropAtEnd = true;
            }
            continue;
        }
        const int w = ShiftedSize(width, scene->shadowSizeShift);
        const int h = ShiftedSize(height, scene->shadowSizeShift);
        if (instance->CreateShadowObject(geometry, parent, w, h, shadowFlags) != 0 || !geometry->shadowObject)
            return false;
        cubeShadowObject* shadow = geometry->shadowObject;
        // The word NULL stands for no texture, just as a missing word does.
        if (texture[0] && !Is(texture, "NULL") && shadow->LoadTexture(texture) != 0)
            return false;
        if (shadowOnly) {
            // CollectSections passes over geometries with this bit, so the mesh itself does not
            // enter the draw buckets.
            geometry->flags |= kGeometryShadowObject;
            if (geometry->lodOut < kNoLodOut)
                shadow->SetDrawDistance(geometry->lodOut);
        } else {
            shadowMade = shadow;
        }
    }
    // This key reaches the shadow made by SHADOWCASTER; a shadow-only mesh takes its distance from
    // LODOUT.
    if (shadowMade && reader.GetFloats("SHADOWLODOUT", &f))
        shadowMade->SetDrawDistance(f);

    char second[kText] = {};
    if (reader.GetValues("SHADOWRECEIVER", word, second) && Is(word, "TRUE") && (scene->flags & kSceneShadowBits)) {
        // The scene is given this geometry as a receiver just below, so the mesh must not be
        // removed at the end even if its shadow key asked for that.
        receiver = true;
        if (Is(second, "TEXTURE"))
            geometry->flags |= kGeometryReceiverTexture;
        if (moveable)
            scene->AddMoveableShadowReceiver(instance, geometry);
        else
            scene->AddShadowReceiver(instance, geometry);
    }
    // The switch is kept at three levels: geometry, instance and each section. The instance's bit
    // is what puts it among the scene's reflectors once its block closes.
    if (reader.GetValues("REFLECT", word)) {
        const bool on = Is(word, "TRUE");
        setBits(kGeometryGroupBit400000, on);
        instance->flags = on ? (instance->flags | kInstanceReflective) : (instance->flags & ~kInstanceReflective);
        for (int i = 0; i < geometry->groupCount; ++i)
            geometry->groups[i].flags = on ? (geometry->groups[i].flags | kGroupReflective) : (geometry->groups[i].flags & ~kGroupReflective);
    }
    if (reader.GetValues("WORLD", word))
        for (int i = 0; i < geometry->groupCount; ++i)
            geometry->groups[i].drawClass = RemapPass(geometry->groups[i].drawClass, word);

    *dropped = dropAtEnd && !receiver;
    // Done last, because the keys above still write through the geometry pointer.
    if (*dropped)
        instance->RemoveGeometry(geometry);
    return true;
}

// Handles the lines of an instance that carry no MESHFILE key.
void cubeSceneReader::ApplyPlacementKeys(cubeInstance* instance, float* position, float* angles)
{
    char word[kText] = {};
    char second[kText] = {};
    int32_t n = 0;
    // Each of the two keys sets the full pose with the latest values of the other, so POS and
    // ORIENT may come in either order and still end in the same pose.
    const bool pos = reader.GetFloats("POS", &position[0], &position[1], &position[2]);
    if (pos)
        instance->SetPose(position[0], position[1], position[2], angles[0], angles[1], angles[2]);
    if (reader.GetFloats("ORIENT", &angles[0], &angles[1], &angles[2]))
        instance->SetPose(position[0], position[1], position[2], angles[0], angles[1], angles[2]);
    if (reader.GetValues("MOVEABLE", word))
        instance->flags = Is(word, "TRUE") ? (instance->flags | kInstanceMoveable) : (instance->flags & ~kInstanceMoveable);
    // DrawInstanceAt turns such an instance towards the view whenever it draws it, so it has to
    // count as moveable. FALSE takes back the stamp bit but leaves kInstanceMoveable set. If STAMP
    // and BILLBOARD are both on, the stamp's orientation is used.
    if (reader.GetValues("STAMP", word)) {
        if (Is(word, "TRUE"))
            instance->flags |= kInstanceStamp | kInstanceMoveable;
        else
            instance->flags &= ~kInstanceStamp;
    }
    if (reader.GetValues("BILLBOARD", word)) {
        if (Is(word, "TRUE"))
            instance->flags |= kInstanceBillboard | kInstanceMoveable;
        else
            instance->flags &= ~kInstanceBillboard;
    }
    if (reader.GetValues("RENDER", word))
        instance->flags = Is(word, "TRUE") ? (instance->flags & ~kInstanceNotRendered) : (instance->flags | kInstanceNotRendered);
    if (reader.GetInts("SPECIAL1", &n))
        instance->specialValues[0] = n;
    if (reader.GetInts("SPECIAL2", &n))
        instance->specialValues[1] = n;
    if (reader.GetValues("ACTOR", word))
        scene->SetInstanceActor(instance, word);
    if (reader.GetValues("RESPONSE", word, second))
        scene->AddInstanceResponse(instance, word, second);
}

// ---- Lights ----

int cubeSceneReader::ReadLightBlock(const char* name, cubeInstance* owner, int depth)
{
    if (TooDeep(name, depth))
        return -1;
    // Stays 0 until a known TYPE word is read, which is how a missing or unknown type is
    // recognised after the block.
    int32_t type = 0;
    float position[3] = {};
    float direction[3] = {};
    int32_t colour[3] = {};
    float range[2] = {0.0f, 100.0f};
    float hotspot = 0.0f;
    bool hasHotspot = false;
    float intensity = 1.0f;
    bool active = true;
    bool castShadow = false;
    bool moveable = false;
    float planes[6][4] = {};
    // One bit for each plane given. A volume light needs all six, 0x3F; with just PLANE0 and
    // PLANE5 the mask is 0x21 and the light is left out.
    int planesGiven = 0;

    while (NextSceneBlockLine(reader)) {
        char word[kText] = {};
        if (reader.GetValues("TYPE", word)) {
            if (Is(word, "DIRECTIONAL"))
                type = kLightDirectional;
            else if (Is(word, "OMNI"))
                type = kLightOmni;
            else if (Is(word, "VOLUME"))
                type = kLightVolume;
            else if (Is(word, "SPOT"))
                type = kLightSpot;
        }
        reader.GetFloats("POS", &position[0], &position[1], &position[2]);
        reader.GetFloats("DIR", &direction[0], &direction[1], &direction[2]);
        reader.GetInts("COLOR", &colour[0], &colour[1], &colour[2]);
        reader.GetFloats("RANGE", &range[0], &range[1]);
        if (reader.GetFloats("HOTSPOT", &hotspot))
            hasHotspot = true;
        reader.GetFloats("INTENSITY", &intensity);
        // Any word other than TRUE or FALSE keeps the value so far, unlike most switches of meshes
        // and views, where it means off.
        if (reader.GetValues("ACTIVE", word) && (Is(word, "TRUE") || Is(word, "FALSE")))
            active = Is(word, "TRUE");
        if (reader.GetValues("CASTSHADOW", word) && (Is(word, "TRUE") || Is(word, "FALSE")))
            castShadow = Is(word, "TRUE");
        if (reader.GetValues("MOVEABLE", word) && (Is(word, "TRUE") || Is(word, "FALSE")))
            moveable = Is(word, "TRUE");
        for (int i = 0; i < 6; ++i) {
            const char key[] = {'P', 'L', 'A', 'N', 'E', static_cast<char>('0' + i), '\0'};
            if (reader.GetFloats(key, &planes[i][0], &planes[i][1], &planes[i][2], &planes[i][3]))
                planesGiven |= 1 << i;
        }
    }

    // A light the block does not describe whole is left out; the file reads on.
    if (type == 0 || (type == kLightSpot && !hasHotspot) || (type == kLightVolume && planesGiven != 0x3F)) {
        // The result is 0, because -1 would cost the owning instance, or at top level the whole
        // load.
        TRACE(2, "Light %s left out: type, hotspot or planes missing", name);
        return 0;
    }
    cubeLight* light = nullptr;
    scene->CreateLight(&light, name, type, 0);
    // Null for a light at the top level of the file.
    light->parent = owner;
    switch (type) {
    case kLightDirectional:
        light->SetDirection(direction[0], direction[1], direction[2]);
        // A directional light casts shadows whatever CASTSHADOW says; that key is heeded for
        // volume lights.
        light->SetCastShadow(true);
        break;
    case kLightOmni:
        light->SetPosition(position[0], position[1], position[2]);
        light->SetRange(range[1]);
        break;
    case kLightVolume:
        light->SetPosition(position[0], position[1], position[2]);
        light->SetCastShadow(castShadow);
        for (int i = 0; i < 6; ++i)
            light->SetPlane(i, planes[i][0], planes[i][1], planes[i][2], planes[i][3]);
        break;
    default:
        // Spot lights are what remains here, since a type of 0 was turned away above and the other
        // three have their own cases.
        light->SetPosition(position[0], position[1], position[2]);
        light->SetDirection(direction[0], direction[1], direction[2]);
        light->SetRange(range[1]);
        light->SetHotspot(hotspot * kDegreeFactor);
        break;
    }
    light->SetColorRGB(2, PackedRGB(colour[0], colour[1], colour[2]));
    for (int kind = 1; kind <= 3; ++kind)
        light->SetIntensity(kind, intensity);
    if (moveable)
        light->flags |= kLightMoveable;
    light->SetActive(active);
    return 0;
}

int cubeSceneReader::ReadProjectorBlock(const char* name, cubeInstance* /*owner*/, int depth)
{
    if (TooDeep(name, depth))
        return -1;
    // Its keys (POS, DIR, RADIUS, OFFSET, LODOUT, FILTER, BLEND, TEXMAP, FRAMES, ANIMRATE,
    // ANIMTYPE, DYN, ACTIVE, MOVEABLE) make nothing here.
    while (NextSceneBlockLine(reader)) {
    }
    // Even a well-formed projector ends in -1, and the instance around it is abandoned.
    return -1;
}

// ---- Reflection mappers ----

int cubeSceneReader::ReadReflectionMapperBlock(const char* name, int depth)
{
    if (TooDeep(name, depth))
        return -1;
    // Stays cubic if the TYPE word is not a known one.
    int32_t kind = kMapperCubic;
    cubeReflectionMapper* mapper = nullptr;
    while (NextSceneBlockLine(reader)) {
        char word[kText] = {};
        float f = 0.0f;
        int32_t n = 0;
        if (reader.GetValues("TYPE", word)) {
            if (Is(word, "SPHERICAL"))
                kind = kMapperSpherical;
            else if (Is(word, "CUBIC"))
                kind = kMapperCubic;
            // The mapper is made as soon as TYPE is read, so the keys for it must stand on that
            // line or below it. A failure here leaves the block half read, which does no harm
            // because it ends the load.
            if (scene->CreateReflectionMapper(name, kind, 0, nullptr, &mapper) != 0) {
                cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error creating reflection mapper %s", name);
                return -1;
            }
        }
        // Lines above TYPE are passed over, as there is no mapper yet to receive their values. A
        // block with no TYPE line makes nothing and still succeeds.
        if (!mapper)
            continue;
        if (reader.GetInts("TEXTURESIZE", &n))
            mapper->textureSize = n;
        if (reader.GetFloats("UPDATERATE", &f))
            mapper->SetUpdateInterval(f);
        if (reader.GetFloats("STATICSWITCH", &f))
            mapper->SetRange(f);
        // The instance is looked up at once, so it has to be in the scene before this block is
        // read.
        if (reader.GetValues("TRACKINGINS", word))
            mapper->SetTrackingInstance(scene->FindInstance(word));
        if (reader.GetValues("REFLECTOR", word))
            mapper->AddReflector(word, scene);
    }
    return 0;
}

} // namespace tarn
