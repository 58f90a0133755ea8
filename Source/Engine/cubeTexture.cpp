// Texture records, rows and the engine's texture list: creation with its size checks,
// loading from an image file (mip count, size fitted to the device, pixel format chosen),
// sharing by name and by path, and release with the last reference.
#include "Engine/cubeTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

constexpr int kLoadTextureFailure = -32;
constexpr int kMinCompressedSize = 16;
constexpr int kMinFittedSize = 16;

// A range test, so it holds only while the DXT constants are numbered in one unbroken run.
bool IsDXTFormat(int format) { return format >= kPixelFormatDXT1 && format <= kPixelFormatDXT5; }

// A power of two has a single set bit, which size & (size - 1) clears: 256 & 255 is 0, but 384 &
// 383 leaves 256. Size 0 passes because Init accepts records that get their size later; negative
// sizes fail.
bool IsPowerOfTwoSize(int size) { return size == 0 || (size >= 1 && size <= cubeTexture::kMaxSize && (size & (size - 1)) == 0); }

// The binary logarithm rounded to the nearest integer, as the mip count uses it. A size
// of 0 (an image the device could not measure) counts as 0 rather than minus infinity.
int RoundedLog2(int size)
{
    if (size <= 0)
        return 0;
    // Adding 0.5 before the cast rounds to nearest: 300 gives 8.23 and so 8, 384 gives 8.58 and so
    // 9.
    return static_cast<int>(std::log(static_cast<double>(size)) / 0.6931472 + 0.5);
}

bool FolderEqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    // At least one string has ended here, so this is true only when both ended together; "MAPS"
    // does not equal "MAPS2".
    return *a == *b;
}

// A name as FindByName and FindByPath compare it: upper case, and without its extension
// when the query has none.
std::string Comparable(const char* name, bool cutExtension)
{
    std::string text = StringToUpper(name);
    if (cutExtension) {
        // Only the last dot counts: "A.B.TGA" becomes "A.B".
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos)
            text.resize(dot);
    }
    return text;
}

// The listed records by the names FindByName compares, each name's records in the order
// a walk of the list meets them (rows in list order, then frames in row order). Built
// from the list when first asked after a change it was not told of; the menus' car loads
// on a worker thread, hence the lock.
struct NameIndex {
    struct Entry {
        uint64_t rowPlace;
        int frame;
        cubeTexture* first;
    };
    // Each record is entered in both maps, "WALL.TGA" under that key here and under "WALL" in
    // byStem, so either kind of query is one hash look-up.
    std::unordered_map<std::string, std::vector<Entry>> byName; // names with their extension
    std::unordered_map<std::string, std::vector<Entry>> byStem; // names without
    bool built = false;
    uint64_t nextPlace = 0;
    std::recursive_mutex lock;

    // Appends to the vectors, so records that share a name keep the order of the Enter calls,
    // which decides the one FindByName returns. The row length is read from the row's first
    // record.
    void Enter(cubeTexture* first, uint64_t place)
    {
        for (int i = 0; i < first->GetRowLength(); ++i) {
            const char* name = first[i].GetName();
            byName[Comparable(name, false)].push_back(Entry{place, i, first});
            byStem[Comparable(name, true)].push_back(Entry{place, i, first});
        }
    }

    // Removes every entry of the row under this key, not just one frame's. A second call for a
    // frame with the same name finds nothing and does no harm. Emptied keys are erased so that the
    // map does not grow with names no longer in use.
    static void Drop(std::unordered_map<std::string, std::vector<Entry>>& map, const std::string& key,
                     const cubeTexture* first)
    {
        const auto found = map.find(key);
        if (found == map.end())
            return;
        std::vector<Entry>& entries = found->second;
        entries.erase(std::remove_if(entries.begin(), entries.end(), [first](const Entry& e) { return e.first == first; }),
                      entries.end());
        if (entries.empty())
            map.erase(found);
    }

    // Starts from nothing, so it can be repeated at any time; the caller must hold the lock.
    void Build()
    {
        byName.clear();
        byStem.clear();
        nextPlace = 0;
        cubeEngine::ReadTextureList().ForEach([this](cubeTexture* first) { Enter(first, nextPlace++); });
        built = true;
    }
};

NameIndex& TheNameIndex()
{
    static NameIndex index;
    return index;
}

} // namespace

// ---- The name index ----

void cubeTexture::OnListed(cubeTexture* first)
{
    if (!first)
        return;
    // The mark is what makes a later change of name discard the index, so each frame of the row
    // needs it.
    for (int i = 0; i < first->rowLength_; ++i)
        first[i].listed_ = true;
    NameIndex& index = TheNameIndex();
    std::lock_guard<std::recursive_mutex> hold(index.lock);
    // An index that is not built needs no entry: the next Build walks the list and meets this row
    // there.
    if (index.built)
        index.Enter(first, index.nextPlace++);
}

void cubeTexture::OnUnlisted(cubeTexture* first, bool stillListed)
{
    if (!first)
        return;
    NameIndex& index = TheNameIndex();
    std::lock_guard<std::recursive_mutex> hold(index.lock);
    // Drop would take out all entries of the row, including those for the listing that remains.
    // The index is therefore discarded for a rebuild, and the frames keep their listed_ mark.
    if (stillListed) {
        index.built = false;
        return;
    }
    for (int i = 0; i < first->rowLength_; ++i) {
        first[i].listed_ = false;
        if (index.built) {
            // The keys are made from the present names, so the names must not have changed since
            // the row was entered; SetTextureName and ReleaseDeviceData discard the index for that
            // reason.
            NameIndex::Drop(index.byName, Comparable(first[i].textureName, false), first);
            NameIndex::Drop(index.byStem, Comparable(first[i].textureName, true), first);
        }
    }
}

// Only marks the index as stale; the next FindByName pays for the rebuild, so several renames in a
// row cost one walk of the list.
void cubeTexture::ForgetNameIndex()
{
    NameIndex& index = TheNameIndex();
    std::lock_guard<std::recursive_mutex> hold(index.lock);
    index.built = false;
}

// ---- Rows ----

cubeTexture* cubeTexture::CreateRow(int count)
{
    if (count < 1)
        return nullptr;
    cubeTexture* row = new cubeTexture[count];
    // Only the first record learns the row's length, so functions that walk a row must be given
    // that record.
    row->rowLength_ = count;
    return row;
}

// Needs the pointer CreateRow returned, since delete[] on a later frame is undefined. It does not
// take the row off the list; FreeRow does that for listed rows.
void cubeTexture::DestroyRow(cubeTexture* first) { delete[] first; }

// Meant for the first record of a row, which holds the length and from which n is counted. An n
// outside 0 to rowLength_ - 1 gives null.
cubeTexture* cubeTexture::GetRowRecord(int n) { return n >= 0 && n < rowLength_ ? this + n : nullptr; }

void cubeTexture::ReleaseDeviceData()
{
    ReleaseDeviceObjects();
    textureName[0] = '\0';
    // The name has just been emptied, so index entries made under the old one would be wrong.
    if (listed_)
        ForgetNameIndex();
}

// Ends a row whatever its reference count is; ReleaseTexture is where the count is checked.
void cubeTexture::FreeRow(cubeTexture* first)
{
    if (!first)
        return;
    // Off the list first, so that the names it goes with are still those it was indexed by.
    cubeEngine::UnlistTexture(first);
    for (int i = 0; i < first->rowLength_; ++i)
        first[i].ReleaseDeviceData();
    DestroyRow(first);
}

void cubeTexture::SetTextureName(const char* text)
{
    // Only the file name part is kept, in upper case, which is the form the name look-ups compare.
    // A null text gives an empty name.
    cubeBase::CopyText(textureName, text ? GetFileNamePart(text) : "", kNameSize - 1);
    AsciiUpperInPlace(textureName);
    if (listed_)
        ForgetNameIndex();
}

// ---- Creation and loading ----

int cubeTexture::Init(const char* initName, int initWidth, int initHeight, int initFormat, int, uint32_t kinds,
                      uint32_t initFlags)
{
    // Flags are added to those already there and stay set even when the call fails.
    creationFlags |= initFlags;
    const char* shown = initName ? initName : "";
    // Without kTextureAnySize both sides must pass: 640 by 480 is refused, 0 by 0 goes through to
    // the early return below.
    if (!(initFlags & kTextureAnySize) && (!IsPowerOfTwoSize(initWidth) || !IsPowerOfTwoSize(initHeight))) {
        cubeErrorTrack::SetError(-1, "Texture %s is not power of 2 size", shown);
        return -1;
    }
    if (kinds & (kSurfaceSystemSurface | kSurfaceVideoSurface)) {
        cubeErrorTrack::SetError(-1, "Surface type must be SYSTEMTEXTURE or VIDEOTEXTURE");
        return -1;
    }
    SetTextureName(initName);
    // A record without a size is completed later by its user (video stages, render
    // targets sized to their view).
    if (initWidth < 1 || initHeight < 1)
        return 0;
    if (CreateDeviceObjects(initWidth, initHeight, initFormat, kinds) != 0) {
        ReleaseDeviceData();
        cubeErrorTrack::SetError(-1, "Error initializing texture surface for %s", shown);
        return -1;
    }
    return 0;
}

int cubeTexture::LoadFromFile(const char* path, int loadWidth, int loadHeight, int loadFormat, int loadMipLevels,
                              uint32_t alphaWord, uint32_t loadCreationFlags, uint32_t loadFlags)
{
    if (!path) {
        cubeErrorTrack::SetError(-1, "Invalid filename for texture file %s", "");
        return -1;
    }
    creationFlags |= loadCreationFlags;
    SetTextureName(path);

    int fileWidth = 0, fileHeight = 0, fileFormat = kPixelFormatNone, fileLevels = 0;
    cubeFileData* file = nullptr;
    // On success the file stays open and belongs to this function, so each return from here on
    // must come after CloseFile.
    if (GetFileInfo(path, &fileWidth, &fileHeight, &fileFormat, &fileLevels, &file) != 0) {
        cubeErrorTrack::SetError(-1, "Could not get info for texture file %s", path);
        ReleaseDeviceData();
        return -1;
    }
    // The name and folder the opened file reports replace those taken from the path; FindByPath
    // later compares this folder.
    SetTextureName(file->name);
    directory.AssignString(file->directory);

    const bool renderTarget = (loadCreationFlags & kTextureRenderTarget) != 0;
    if (renderTarget && IsDXTFormat(fileFormat)) {
        cubeErrorTrack::SetError(-1, "Source map for render target %s CANNOT be a DXTn format.", path);
        cubeEngine::CloseFile(file);
        ReleaseDeviceData();
        return -1;
    }

    int textureWidth = loadWidth > 0 ? loadWidth : fileWidth;
    int textureHeight = loadHeight > 0 ? loadHeight : fileHeight;
    // A positive request replaces the file's level count, -1 asks for a full chain (0 here), and 0
    // keeps the file's count. A render target has one level whatever was asked.
    int levels = fileLevels;
    if (loadMipLevels > 0)
        levels = loadMipLevels;
    else if (loadMipLevels == -1)
        levels = 0;
    if (renderTarget)
        levels = 1;
    const int widthLog = RoundedLog2(textureWidth);
    const int heightLog = RoundedLog2(textureHeight);
    // A count of 0, or one above the logarithm of either side, becomes the full chain of the
    // longer side. For 256 by 64 the logarithms are 8 and 6, so 6 levels stay 6 while 7 or 0
    // become 9.
    if (levels == 0 || levels > widthLog || levels > heightLog)
        levels = (widthLog > heightLog ? widthLog : heightLog) + 1;

    // FitSize changes the size and level count in place and returns how many of the file's top
    // levels to skip. Full size loads bypass it, the device limit included.
    const int halvings = (loadFlags & kTextureLoadFullSize) ? 0 : FitSize(textureWidth, textureHeight, levels, -1);

    int chosenFormat = loadFormat;
    // A format given by the caller is used as it is; only 0 leads to a choice here.
    if (chosenFormat == 0) {
        chosenFormat = fileFormat;
        cubeGraphicsDevice* device = cubeEngine::GetDevice();
        if (cubeEngine::GetCompressedTextures() && device && device->HasCompressedFormats()) {
            // Tests the size after fitting, so an image reduced below 16 on a side is not
            // compressed. Files already in a DXT format keep it.
            if (!(loadFlags & (kTextureLoadFullSize | kTextureLoadNoCompress)) && textureWidth >= kMinCompressedSize &&
                textureHeight >= kMinCompressedSize) {
                if (!IsDXTFormat(fileFormat))
                    chosenFormat = (fileFormat == kPixelFormatA4R4G4B4 || fileFormat == kPixelFormatA8R8G8B8 ||
                                    fileFormat == kPixelFormatX8R8G8B8)
                                       ? kPixelFormatDXT5
                                       : kPixelFormatDXT1;
            } else if (renderTarget) {
                chosenFormat = device->GetRenderTargetFormat(1);
            }
        }
    }

    uint32_t options = loadCreationFlags;
    // Only the top byte is kept: 0x80FF00FF gives a key of 0x80000000.
    if (options & kTextureColourKeyAlpha)
        colourKey = alphaWord & 0xFF000000u;
    if (!cubeEngine::GetDeviceTextures())
        options |= kSurfaceNoDeviceObjects;
    // LoadImageFile has no parameter for the level count, so the record must hold it before the
    // call.
    mipLevels = levels;
    const int loaded = LoadImageFile(path, file, textureWidth, textureHeight, chosenFormat, options, halvings);
    // Closed before the result is looked at, so success and failure both give the file back.
    cubeEngine::CloseFile(file);
    if (loaded != 0) {
        ReleaseDeviceData();
        return -1;
    }
    // The load leaves the record at the size and format it made; a load that made no
    // objects still describes the texture it stands for.
    width = textureWidth;
    height = textureHeight;
    // A format settled by the load is left alone. The flag keeps a chosen format of 0 from turning
    // into the device's current one.
    if (format == kPixelFormatNone)
        SetPixelFormat(chosenFormat, kSurfaceFormatNone);
    return 0;
}

// ---- Look-ups ----

cubeTexture* cubeTexture::FindByName(const char* findName, int minFrames)
{
    if (!findName)
        return nullptr;
    ++nameLookups_;
    // A query without a dot is matched against stems, so "wall" can find WALL.TGA or WALL.DDS,
    // whichever was entered first; "wall.tga" finds only the former.
    const bool noExtension = std::strchr(findName, '.') == nullptr;
    const std::string query = Comparable(findName, false);
    NameIndex& index = TheNameIndex();
    // Held until the return, because the loop below reads the index's own vector. The record
    // returned carries no new reference; the caller adds one.
    std::lock_guard<std::recursive_mutex> hold(index.lock);
    if (!index.built)
        index.Build();
    const auto& map = noExtension ? index.byStem : index.byName;
    const auto found = map.find(query);
    if (found == map.end())
        return nullptr;
    for (const NameIndex::Entry& entry : found->second) {
        cubeTexture* first = entry.first;
        // The frame count is the row's, kept in its first record; a row with too few frames is
        // passed over for the next of the same name.
        if (first->frameCount < minFrames)
            continue;
        // Only an animated row's frames answer to their names.
        const int frames = first->frameCount > 1 ? first->rowLength_ : 1;
        if (entry.frame < frames)
            return first + entry.frame;
    }
    return nullptr;
}

cubeTexture* cubeTexture::FindByPath(const char* path)
{
    if (!path)
        return nullptr;
    std::string folder(path);
    StripFileName(folder.data());
    // StripFileName shortens the text in place, so the string's own length has to be brought back
    // in line with the terminator.
    folder.resize(std::strlen(folder.c_str()));
    const char* file = GetFileNamePart(path);
    const bool noExtension = std::strchr(file, '.') == nullptr;
    const std::string query = Comparable(file, false);
    cubeTexture* result = nullptr;
    // The index knows no folders, so this walks the list. The walk cannot stop early; testing
    // result first keeps the first match. Only the records on the list are compared, not the
    // further frames of a row.
    cubeEngine::ReadTextureList().ForEach([&](cubeTexture* texture) {
        if (!result && FolderEqualsIgnoringCase(texture->directory.CStr(), folder.c_str()) &&
            Comparable(texture->textureName, noExtension) == query)
            result = texture;
    });
    return result;
}

// First halves the size until the device accepts it, and only if that was not needed applies the
// reduction steps; -1 takes the engine's setting. Returns the reduction steps done. With a limit
// of 2048, 4096 by 2048 becomes 2048 by 1024 and the result is 0.
int cubeTexture::FitSize(int& fitWidth, int& fitHeight, int& fitLevels, int steps)
{
    auto halve = [&]() {
        fitWidth /= 2;
        fitHeight /= 2;
        if (fitLevels > 1)
            --fitLevels;
    };

    int maxWidth = 0, maxHeight = 0;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice()) {
        if (const cubeAdapterInfo* adapter = device->GetAdapter(device->GetCurrentAdapterIndex())) {
            maxWidth = adapter->maxTextureWidth;
            maxHeight = adapter->maxTextureHeight;
        }
    }
    // A record without a limit (0) limits nothing.
    auto tooLarge = [&]() { return (maxWidth > 0 && fitWidth > maxWidth) || (maxHeight > 0 && fitHeight > maxHeight); };
    bool halved = false;
    while (tooLarge() && fitWidth > kMinFittedSize && fitHeight > kMinFittedSize) {
        halve();
        halved = true;
    }
    if (halved)
        return 0;

    if (steps == -1)
        steps = cubeEngine::GetTextureReduction();
    int done = 0;
    // Both sides shrink together, so the shorter one ends the loop: 256 by 64 with 9 levels and 3
    // steps stops at 64 by 16 with 7 levels and returns 2.
    while (done < steps && fitWidth > kMinFittedSize && fitHeight > kMinFittedSize) {
        halve();
        ++done;
    }
    return done;
}

// ---- Engine functions ----

int cubeEngine::CreateTexture(cubeTexture** texture, const char* name, int width, int height, int format, int mipLevels,
                              uint32_t kinds, uint32_t creationFlags)
{
    const char* shown = name ? name : "";
    if (!texture) {
        cubeErrorTrack::SetError(-1, "Invalid texture pointer for %s", shown);
        return -1;
    }
    // A texture already listed under the name is shared as it stands; the size, format and flags
    // asked for are not compared with it. A null name finds nothing and so makes a new record.
    if (cubeTexture* found = cubeTexture::FindByName(name, 1)) {
        found->AddReference();
        *texture = found;
        return 0;
    }
    cubeTexture* created = cubeTexture::CreateRow(1);
    if (created->Init(name, width, height, format, mipLevels, kinds, creationFlags) != 0) {
        // The record was not listed yet, so destroying the row is enough.
        cubeTexture::DestroyRow(created);
        *texture = nullptr;
        cubeErrorTrack::SetError(-1, "Error initializing texture %s", shown);
        return -1;
    }
    // The first reference is the caller's, to be given back through ReleaseTexture. Listing comes
    // last, so a name look-up cannot meet a half-made texture.
    created->AddReference();
    ListTexture(created);
    *texture = created;
    return 0;
}

int cubeEngine::LoadTexture(cubeTexture** texture, const char* path, int width, int height, int format, int mipLevels,
                            uint32_t alphaWord, uint32_t creationFlags, uint32_t loadFlags)
{
    const char* shown = path ? path : "";
    if (!texture) {
        cubeErrorTrack::SetError(-1, "Invalid texture pointer for %s", shown);
        return kLoadTextureFailure;
    }
    // Textures are named by their file name, so that is what another load of the same
    // image finds.
    if (cubeTexture* found = path ? cubeTexture::FindByName(GetFileNamePart(path), 1) : nullptr) {
        found->AddReference();
        *texture = found;
        return 0;
    }
    cubeTexture* created = cubeTexture::CreateRow(1);
    // A null path skips the look-up above and is reported by LoadFromFile.
    if (created->LoadFromFile(path, width, height, format, mipLevels, alphaWord, creationFlags, loadFlags) != 0) {
        cubeTexture::DestroyRow(created);
        *texture = nullptr;
        cubeErrorTrack::SetError(-1, "Error initializing texture %s", shown);
        return kLoadTextureFailure;
    }
    created->AddReference();
    ListTexture(created);
    *texture = created;
    return 0;
}

int cubeEngine::ReleaseTexture(cubeTexture* texture)
{
    // The list is searched before the count is touched, so a pointer to a texture already released
    // gives an error instead of a second release.
    if (!texture || !ReadTextureList().Find(texture)) {
        cubeErrorTrack::SetError(-1, "Invalid texture pointer");
        return -1;
    }
    // From 2 the count drops to 1 and the texture stays; from 1 it reaches 0 and the whole row
    // goes, leaving the caller's pointer invalid.
    if (--texture->referenceCount <= 0)
        cubeTexture::FreeRow(texture);
    return 0;
}

} // namespace tarn
