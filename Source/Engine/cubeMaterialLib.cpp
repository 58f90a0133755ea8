// The global material library: reading a mesh file's material library (every count and
// name checked against the bytes the file holds), merging materials of the same name,
// unique codes and the name suffix, look-ups, and the timers of animated stages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "Engine/cubeBlockReader.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Framework/Random.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Reads material records from a mesh file into one shared list and keeps a name index beside it. A
// load passes each record through ReadMaterial and ReadStage, completes its name, then either
// merges it into a listed material of that name or adds it as a new one. The index (byName_ and
// places_) has to change together with the list, so additions, removals and renames go through
// Index and Unindex under indexLock_. Animated stages sit in a second list, which
// AdvanceStageTimers steps to mark the frames that are due.
constexpr int kLibraryHeaderSkip = 16;
constexpr int kUniqueSeedModulus = 42330;
constexpr int kShaderName202Size = 4;
constexpr int kParamTextSize = 16;
constexpr int kStageNameSize = 64;
constexpr int kStageTrailerSkip = 64;
// The bytes of a stage record without its frame list and timing fields.
constexpr int64_t kMinStageBytes = kStageNameSize + 3 * 4 + 2 * 4 + 4 + 4 * 4 + 4 + kStageTrailerSkip;

// The byte truncate(factor x 255) in all four bytes; a factor no integer holds gives 0.
int32_t GreyOf(float factor)
{
    const double value = static_cast<double>(factor) * 255.0;
    // The range test comes first because casting a double the integer cannot hold is undefined;
    // NaN fails both comparisons and gives 0. Only the low byte is kept, so factors outside 0 to 1
    // wrap instead of clamping: 0.5 gives 127 and 0x7F7F7F7F, while 2.0 gives 510, whose low byte
    // is 0xFE.
    const uint32_t byte = (value > -2.0e9 && value < 2.0e9) ? static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFF : 0;
    return static_cast<int32_t>(byte * 0x01010101u);
}

// Reads strictly in file order, so a field added or moved here shifts everything after it. On
// false the stage may be half filled; ReadLibrary then drops the whole material.
bool ReadStage(cubeBlockReader& in, cubeMaterialStage& stage)
{
    char name[kStageNameSize] = {};
    uint32_t stageFlags = 0;
    int32_t mipCount = 0, frames = 0;
    if (!in.Text(kStageNameSize, name, sizeof name) || !in.Word(&stageFlags) || !in.Int(&mipCount) || !in.Int(&frames))
        return false;
    // The loader allocates one texture record per frame.
    if (frames > cubeMaterialStage::kMaxFrames)
        return false;
    stage.textureName.Assign(name);
    stage.flags = stageFlags;
    stage.mipLevels = mipCount;
    stage.frameCount = frames;
    float framesPerSecond = 0.0f;
    // The frame count and the video flag decide which bytes follow: several frames bring a list,
    // an animation type and a rate; a single-frame video brings only type and rate; any other
    // stage has none of these, and its rate stays 0.
    if (frames > 1) {
        uint32_t length = 0;
        // One test covers the list plus the two 4-byte fields after it, which is why the reads
        // below go unchecked: a length of 3 needs 20 bytes. It must precede the resize, or a
        // damaged length could demand a huge allocation. The 64-bit product keeps a large length
        // from wrapping to a small one.
        if (!in.Word(&length) || !in.Has(static_cast<int64_t>(length) * 4 + 8))
            return false;
        stage.frameList.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            in.Int(&stage.frameList[i]);
        in.Int(&stage.animationType);
        in.Float(&framesPerSecond);
    } else if (stageFlags & kStageVideo) {
        if (!in.Int(&stage.animationType) || !in.Float(&framesPerSecond))
            return false;
    }
    // A rate of 25 gives a period of 0.04. A rate of 0 gives an infinite period, which no finite
    // timer reaches, so AdvanceStageTimers does not find such a stage due.
    stage.framePeriod = framesPerSecond != 0.0f ? 1.0f / framesPerSecond : std::numeric_limits<float>::infinity();
    if (!in.Int(&stage.kind) || !in.Int(&stage.blendMode) || !in.Float(&stage.factor))
        return false;
    for (int32_t& value : stage.fileValues)
        if (!in.Int(&value))
            return false;
    if (!in.Int(&stage.fileValue) || !in.Skip(kStageTrailerSkip))
        return false;
    stage.grey = GreyOf(stage.factor);
    return true;
}

// kRefused: the record is readable but more than the engine holds; its message is set.
enum class RecordResult { kOk, kMalformed, kRefused };

// Fills a new material from one record.
RecordResult ReadMaterial(cubeBlockReader& in, bool version202, cubeMaterial& material)
{
    char name[cubeMaterial::kNameSize] = {};
    if (!in.Text(cubeMaterial::kNameSize, name, sizeof name) || !in.Word(&material.flags))
        return RecordResult::kMalformed;
    material.name.Assign(name);
    // The file holds ambient, diffuse, specular, emissive; intensities are not stored.
    for (int kind = 1; kind <= 4; ++kind) {
        cubeMaterialColor& color = material.Color(kind);
        if (!in.Float(&color.red) || !in.Float(&color.green) || !in.Float(&color.blue) || !in.Float(&color.alpha))
            return RecordResult::kMalformed;
    }
    float power = 0.0f;
    if (!in.Int(&material.sourceBlend) || !in.Int(&material.destinationBlend) || !in.Float(&power))
        return RecordResult::kMalformed;
    // The two record forms differ in just two places: the width of the shader name here, and four
    // extra bytes after the reflection map name.
    const size_t shaderNameSize = version202 ? kShaderName202Size : cubeMaterialLevel::kShaderNameSize;
    for (cubeMaterialLevel& level : material.levels) {
        if (!in.Int(&level.firstStage) || !in.Int(&level.stageCount) ||
            !in.Text(shaderNameSize, level.shaderName, sizeof level.shaderName))
            return RecordResult::kMalformed;
        for (cubeMaterialParam& param : level.params)
            if (!in.Text(kParamTextSize, param.text, sizeof param.text) || !in.Int(&param.values[0]) ||
                !in.Int(&param.values[1]))
                return RecordResult::kMalformed;
    }
    material.specularPower = power;
    if (!in.Text(cubeMaterial::kReflectionNameSize, material.reflectionMapName, sizeof material.reflectionMapName))
        return RecordResult::kMalformed;
    if (version202 && !in.Skip(4))
        return RecordResult::kMalformed;
    // Colour 2 is the diffuse one in the file's order. Without the blending flag its stored alpha
    // is overridden, so the material is opaque whatever the file says.
    if (!(material.flags & kMaterialBlending))
        material.Color(2).alpha = 1.0f;
    // Only texture names have been read so far. ReleaseMaterial tests this flag and refuses a
    // material that carries it.
    material.flags |= kMaterialTexturesUnloaded;

    uint32_t stageCount = 0;
    if (!in.Word(&stageCount))
        return RecordResult::kMalformed;
    // The count is unsigned, so a negative number in the file shows up as a huge one and is
    // refused here too.
    if (stageCount > static_cast<uint32_t>(cubeMaterial::kMaxStages)) {
        cubeErrorTrack::SetError(-1, "Too many textures stages specified for material %s", material.name.CStr());
        return RecordResult::kRefused;
    }
    // Checked before the stages are allocated. The fixed part of a stage is 172 bytes, so 3 stages
    // need at least 516; frame lists and timing fields come on top and are checked by ReadStage.
    if (!in.Has(static_cast<int64_t>(stageCount) * kMinStageBytes))
        return RecordResult::kMalformed;
    if (stageCount > 0 && material.AllocStages(static_cast<int>(stageCount)) != 0)
        return RecordResult::kMalformed;
    for (uint32_t i = 0; i < stageCount; ++i) {
        cubeMaterialStage& stage = material.stages[i];
        if (!ReadStage(in, stage))
            return RecordResult::kMalformed;
        // These two calls work on the flags and values ReadStage has just filled in, so they must
        // follow it.
        stage.SetMipMode(static_cast<int>(stage.flags & (kStageMipCount | kStageMipChain)), stage.mipLevels);
        stage.ApplyBlendPresets();
        // One such stage is enough to mark the whole material, and ReadLibrary gives a marked
        // material its own code.
        if (stage.flags & kStageUnique)
            material.flags |= kMaterialUnique;
        if (stage.flags & kStageFlag200)
            material.flags |= kMaterialStageFlag200;
    }
    return RecordResult::kOk;
}

// Four characters drawn from the material's identity, which make its name unique. The draw
// comes from a sequence of its own: reseeding the game's would make a race depend on where
// a material happened to be allocated.
void MakeUniqueCode(cubeMaterial& material)
{
    uint32_t state = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&material) % kUniqueSeedModulus);
    uint32_t r = static_cast<uint32_t>(NextRandFrom(state));
    // Copies the low bits of the draw to the top, so that the upper bytes vary even when the draw
    // is small: 0x1234 becomes 0x24681234.
    r |= r << 17;
    // Takes one byte per character, lowest first, and maps it to 48 through 125, that is '0' to
    // '}', so a code holds no terminator or control character. From 0x24681234 the bytes 0x34,
    // 0x12, 0x68 and 0x24 give "dBJT".
    for (int i = 0; i < cubeMaterial::kUniqueCodeSize; ++i)
        material.uniqueCode[i] = static_cast<char>(((r >> (8 * i)) & 0xFF) % 78 + 48);
    // The length is passed explicitly, so the copy does not depend on a terminator after the code.
    const std::string code(material.uniqueCode, cubeMaterial::kUniqueCodeSize);
    material.name.Append(code.c_str());
}

} // namespace

cubeMaterialLib& cubeMaterialLib::Get()
{
    static cubeMaterialLib library;
    return library;
}

cubeMaterialLib::~cubeMaterialLib() { Clear(true); }

// A file handed in is read as it stands: it is neither positioned nor closed here, and the path is
// not used. Without one, the path is opened, moved past the header and closed again on success and
// failure alike.
int cubeMaterialLib::LoadFromFile(const char* path, cubeFileData* file, bool version202, std::vector<cubeMaterial*>* list)
{
    if (file)
        return ReadLibrary(file, version202, list);
    cubeFileData* opened = cubeEngine::OpenFile(path);
    if (!opened) {
        cubeErrorTrack::SetError(-1, "Error locating mesh / mat file %s", path ? path : "");
        return -1;
    }
    int result = -1;
    // The seek counts only if it also landed exactly on the offset, so a position short of it is
    // reported as damage.
    if (cubeEngine::SeekFile(opened, kLibraryHeaderSkip, 0) == 0 && opened->position == kLibraryHeaderSkip)
        result = ReadLibrary(opened, version202, list);
    else
        cubeErrorTrack::SetError(-1, "Material library %s is damaged", path ? path : "");
    cubeEngine::CloseFile(opened);
    return result;
}

// Returns 0 once every record is read, -1 at the first bad one. Materials added before that point
// stay in the library and in the caller's list; nothing is rolled back.
int cubeMaterialLib::ReadLibrary(cubeFileData* file, bool version202, std::vector<cubeMaterial*>* list)
{
    if (!file || !file->data)
        return -1;
    cubeBlockReader in(file);
    const char* fileName = file->name;
    uint32_t count = 0;
    // A material record holds at least its fixed part, so the count cannot exceed what
    // the bytes left could hold.
    constexpr int64_t kMinMaterialBytes = 64 + 4 + 64 + 12 + 3 * (8 + kShaderName202Size + 8 * 24) + 32 + 4;
    // The minimum is 792 bytes, reckoned with the shorter shader name so that it holds for both
    // record forms; a count of 10 therefore needs at least 7920 bytes.
    if (!in.Word(&count) || !in.Has(static_cast<int64_t>(count) * kMinMaterialBytes)) {
        cubeErrorTrack::SetError(-1, "Material library of %s is damaged", fileName);
        return -1;
    }
    for (uint32_t n = 0; n < count; ++n) {
        auto material = std::make_unique<cubeMaterial>();
        const RecordResult read = ReadMaterial(in, version202, *material);
        if (read != RecordResult::kOk) {
            // What follows a bad record cannot be told apart from the record itself.
            if (read == RecordResult::kMalformed)
                cubeErrorTrack::SetError(-1, "Material library of %s is damaged", fileName);
            return -1;
        }
        // Code and suffix must both be in the name before the look-up below, since merging goes by
        // the finished name: with the suffix "_B", a record named STEEL merges with STEEL_B and
        // not with STEEL.
        if (material->flags & kMaterialUnique)
            MakeUniqueCode(*material);
        if (!suffix.empty())
            material->name.Append(suffix.c_str());

        // A match by name wins even if its stage textures differ; the listed material is then
        // kept, marked as a conflict, and the new one dropped.
        cubeMaterial* used = FindEqualMaterial(material.get(), 0, 0);
        if (used) {
            material->FreeStages();
            material.reset();
        } else {
            // Ownership passes from the local pointer to the library's list.
            used = material.release();
            AddMaterial(used, true);
            used->flags |= kMaterialInLibrary;
        }
        used->files.insert(fileName);
        // The list gets one entry per record, in file order, so a merged material can appear in it
        // more than once.
        if (list)
            list->push_back(used);
    }
    return 0;
}

cubeMaterial* cubeMaterialLib::FindMaterial(const char* name, cubeInstance* instance, bool recursive)
{
    if (!name)
        return nullptr;
    ++nameLookups_;
    std::lock_guard<std::recursive_mutex> hold(indexLock_);
    const auto found = byName_.find(StringToUpper(name));
    if (found == byName_.end())
        return nullptr;
    // Entries of one name are in list order, so the earliest added wins; with an instance given,
    // the earliest that instance uses.
    for (const Listed& listed : found->second)
        if (!instance || instance->UsesMaterial(listed.material, recursive))
            return listed.material;
    return nullptr;
}

cubeMaterial* cubeMaterialLib::FindMaterialFrom(const char* name, int start, uint32_t excludeFlags)
{
    if (!name)
        return nullptr;
    ++nameLookups_;
    if (start > 0) {
        // A walk from a place in the list, which the index does not keep.
        cubeMaterial* result = nullptr;
        int n = 0;
        materials.ForEach([&](cubeMaterial* material) {
            // The counter rises for each material passed, whatever its name, so a start of 2 skips
            // the first two in the list. ForEach runs to the end, hence the test that nothing has
            // been found yet.
            if (!result && n++ >= start && material->name.Equals(name) && !(material->flags & excludeFlags))
                result = material;
        });
        return result;
    }
    std::lock_guard<std::recursive_mutex> hold(indexLock_);
    const auto found = byName_.find(name);
    if (found == byName_.end())
        return nullptr;
    for (const Listed& listed : found->second)
        if (!(listed.material->flags & excludeFlags))
            return listed.material;
    return nullptr;
}

cubeMaterial* cubeMaterialLib::FindEqualMaterial(cubeMaterial* material, int start, uint32_t excludeFlags)
{
    if (!material)
        return nullptr;
    cubeMaterial* found = FindMaterialFrom(material->name.CStr(), start, excludeFlags);
    if (found && !found->HasSameStageTextures(*material))
        found->conflict = 1;
    return found;
}

int cubeMaterialLib::GetMaterialIndex(const cubeMaterial* material)
{
    {
        // Settles the unlisted case, null included, without walking the list.
        std::lock_guard<std::recursive_mutex> hold(indexLock_);
        if (places_.find(material) == places_.end())
            return -1;
    }
    // The position is counted afresh because the numbers in places_ are not positions: they keep
    // their gaps after a removal.
    int index = -1;
    int n = 0;
    materials.ForEach([&](cubeMaterial* listed) {
        if (index < 0 && listed == material)
            index = n;
        ++n;
    });
    return index;
}

// Only the low 16 bits count: 65537 asks for entry 1, and -1 for entry 65535.
cubeMaterial* cubeMaterialLib::GetMaterialAt(int n) { return materials.GetAt(n & 0xFFFF); }

// A material already listed under the name is handed back unchanged, and the flags and texture
// passed in are ignored. kStageUnique forces a new one even when the name is taken.
int cubeMaterialLib::CreateMaterial(const char* name, cubeMaterial** out, uint32_t materialFlags, uint32_t stageFlags,
                                    const char* textureName)
{
    cubeMaterial* material = FindMaterial(name, nullptr, false);
    if (!material || (stageFlags & kStageUnique)) {
        material = new cubeMaterial;
        // Upper case matches the form FindMaterial searches for.
        material->name.Assign(StringToUpper(name ? name : "").c_str());
        material->AllocStages(1);
        cubeMaterialLevel& level = material->CurrentLevel();
        level.firstStage = 0;
        level.stageCount = 1;
        cubeMaterialStage& stage = material->stages[0];
        if (textureName && textureName[0]) {
            stage.textureName.Assign(textureName);
            stage.kind = kStageKindTexture;
            // The stage loader refuses a frame count of 0, so a textured stage needs this.
            stage.frameCount = 1;
        } else {
            stage.kind = kStageKindNone;
        }
        stage.blendMode = 3;
        stage.flags = stageFlags;
        material->flags = materialFlags | kMaterialInLibrary | kMaterialTexturesUnloaded;
        AddMaterial(material, true);
    }
    if (out)
        *out = material;
    return 0;
}

int cubeMaterialLib::AddMaterial(cubeMaterial* material, bool owned)
{
    // Indexed only if the list accepted it, so the index names no material the list turned away.
    if (materials.PushBack(material, owned))
        Index(material);
    return 0;
}

int cubeMaterialLib::AddAnimatedStage(cubeMaterialStage* stage)
{
    // A stage loaded again (after its textures were unloaded) keeps its one entry, so its
    // timer is stepped once per frame.
    for (int n = 0; n < animatedStages.GetCount(); ++n)
        if (animatedStages.GetAt(n) == stage)
            return 0;
    // Not owned: the stage belongs to its material, and the list just points at it.
    animatedStages.PushBack(stage, false);
    return 0;
}

void cubeMaterialLib::RemoveMaterial(cubeMaterial* material, bool deleteIfOwned)
{
    std::lock_guard<std::recursive_mutex> hold(indexLock_);
    // The index entry goes first, while the name can still be read; the removal below may delete
    // the material.
    if (material && places_.erase(material) > 0)
        Unindex(material, material->name.CStr());
    materials.Remove(material, deleteIfOwned);
}

void cubeMaterialLib::RemoveAnimatedStage(cubeMaterialStage* stage, bool deleteIfOwned)
{
    animatedStages.Remove(stage, deleteIfOwned);
}

// Gives 0 both for a material that is not listed and for one released, and -2 while its textures
// are marked unloaded. Textures and stages go before the removal, after which the pointer may be
// dead.
int cubeMaterialLib::ReleaseMaterial(cubeMaterial* material)
{
    if (GetMaterialIndex(material) < 0)
        return 0;
    if (material->flags & kMaterialTexturesUnloaded)
        return -2;
    material->UnloadTextures();
    material->FreeStages();
    RemoveMaterial(material, true);
    return 0;
}

void cubeMaterialLib::Clear(bool deleteOwned)
{
    materials.ForEach([](cubeMaterial* material) { material->FreeStages(); });
    // Takes the front entry until none is left, which avoids walking a list that shrinks.
    // nextPlace_ is not reset, so later places go on rising.
    while (cubeMaterial* material = materials.GetAt(0))
        materials.Remove(material, deleteOwned);
    animatedStages.Clear();
    std::lock_guard<std::recursive_mutex> hold(indexLock_);
    byName_.clear();
    places_.clear();
}

void cubeMaterialLib::OnMaterialRenamed(cubeMaterial* material, const char* previousName)
{
    std::lock_guard<std::recursive_mutex> hold(indexLock_);
    if (!material || !previousName || !places_.count(material))
        return;
    // The material already bears its new name, so the old entry can be found only through the
    // previous one.
    Unindex(material, previousName);
    Index(material);
}

void cubeMaterialLib::Index(cubeMaterial* material)
{
    // OnMaterialRenamed calls this with the lock already held, so the mutex has to be recursive.
    std::lock_guard<std::recursive_mutex> hold(indexLock_);
    // A material renamed keeps the place it was given when it was added.
    const auto [at, added] = places_.try_emplace(material, nextPlace_);
    if (added)
        ++nextPlace_;
    const Listed listed{at->second, material};
    std::vector<Listed>& named = byName_[material->name.CStr()];
    // Keeps each name's entries sorted by place, which the look-ups rely on for "first in the
    // list". If the material at place 1 is renamed to a name held by places 0 and 4, it goes
    // between them.
    const auto before = std::upper_bound(named.begin(), named.end(), listed.place,
                                         [](uint64_t place, const Listed& other) { return place < other.place; });
    named.insert(before, listed);
}

// Takes no lock itself; its callers hold indexLock_. places_ is left alone, so a rename can index
// the material again at its old place.
void cubeMaterialLib::Unindex(cubeMaterial* material, const char* indexedName)
{
    const auto found = byName_.find(indexedName);
    if (found != byName_.end()) {
        std::vector<Listed>& named = found->second;
        named.erase(std::remove_if(named.begin(), named.end(),
                                   [material](const Listed& listed) { return listed.material == material; }),
                    named.end());
        if (named.empty())
            byName_.erase(found);
    }
}

// Null clears the suffix. Names already in the library do not change; only records read afterwards
// get it.
void cubeMaterialLib::SetNameSuffix(const char* text) { suffix = text ? text : ""; }

void cubeMaterialLib::AdvanceStageTimers(float elapsed)
{
    for (int n = 0; n < animatedStages.GetCount(); ++n) {
        cubeMaterialStage* stage = animatedStages.GetAt(n);
        // With a period of 0.04, a timer at 0.05 marks the frame due and wraps to 0.01, keeping
        // the excess for the next frame. A timer at 0.03 clears the mark and grows by the elapsed
        // time.
        if (!(stage->framePeriod > stage->frameTimer)) {
            stage->flags |= kStageFrameDue;
            // A stage without a positive period is due every frame.
            stage->frameTimer = stage->framePeriod > 0.0f ? std::fmod(stage->frameTimer, stage->framePeriod) : 0.0f;
        } else {
            stage->flags &= ~kStageFrameDue;
            stage->frameTimer += elapsed;
        }
    }
}

} // namespace tarn
