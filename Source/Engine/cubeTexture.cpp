// Texture records, rows and the engine's texture list: creation with its size checks,
// loading from an image file (mip count, size fitted to the device, pixel format chosen),
// sharing by name and by path, and release with the last reference.
#include "Engine/cubeTexture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

constexpr int kLoadTextureFailure = -32;
constexpr int kMinCompressedSize = 16;
constexpr int kMinFittedSize = 16;

bool IsDXTFormat(int format) { return format >= kPixelFormatDXT1 && format <= kPixelFormatDXT5; }

bool IsPowerOfTwoSize(int size) { return size == 0 || (size >= 1 && size <= cubeTexture::kMaxSize && (size & (size - 1)) == 0); }

// The binary logarithm rounded to the nearest integer, as the mip count uses it. A size
// of 0 (an image the device could not measure) counts as 0 rather than minus infinity.
int RoundedLog2(int size)
{
    if (size <= 0)
        return 0;
    return static_cast<int>(std::log(static_cast<double>(size)) / 0.6931472 + 0.5);
}

bool EqualIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    return *a == *b;
}

// A name as FindByName and FindByPath compare it: upper case, and without its extension
// when the query has none.
std::string Comparable(const char* name, bool cutExtension)
{
    std::string text = StringToUpper(name);
    if (cutExtension) {
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos)
            text.resize(dot);
    }
    return text;
}

} // namespace

// ---- Rows ----

cubeTexture* cubeTexture::CreateRow(int count)
{
    if (count < 1)
        return nullptr;
    cubeTexture* row = new cubeTexture[count];
    row->rowLength_ = count;
    return row;
}

void cubeTexture::DestroyRow(cubeTexture* first) { delete[] first; }

cubeTexture* cubeTexture::GetRowRecord(int n) { return n >= 0 && n < rowLength_ ? this + n : nullptr; }

void cubeTexture::ReleaseDeviceData()
{
    ReleaseDeviceObjects();
    textureName[0] = '\0';
}

void cubeTexture::FreeRow(cubeTexture* first)
{
    if (!first)
        return;
    for (int i = 0; i < first->rowLength_; ++i)
        first[i].ReleaseDeviceData();
    cubeEngine::GetTextureList().Remove(first, false);
    DestroyRow(first);
}

void cubeTexture::SetTextureName(const char* text)
{
    cubeBase::CopyText(textureName, text ? GetFileNamePart(text) : "", kNameSize - 1);
    AsciiUpperInPlace(textureName);
}

// ---- Creation and loading ----

int cubeTexture::Init(const char* initName, int initWidth, int initHeight, int initFormat, int, uint32_t kinds,
                      uint32_t initFlags)
{
    creationFlags |= initFlags;
    const char* shown = initName ? initName : "";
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
    if (GetFileInfo(path, &fileWidth, &fileHeight, &fileFormat, &fileLevels, &file) != 0) {
        cubeErrorTrack::SetError(-1, "Could not get info for texture file %s", path);
        ReleaseDeviceData();
        return -1;
    }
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
    int levels = fileLevels;
    if (loadMipLevels > 0)
        levels = loadMipLevels;
    else if (loadMipLevels == -1)
        levels = 0;
    if (renderTarget)
        levels = 1;
    const int widthLog = RoundedLog2(textureWidth);
    const int heightLog = RoundedLog2(textureHeight);
    if (levels == 0 || levels > widthLog || levels > heightLog)
        levels = (widthLog > heightLog ? widthLog : heightLog) + 1;

    const int halvings = (loadFlags & kTextureLoadFullSize) ? 0 : FitSize(textureWidth, textureHeight, levels, -1);

    int chosenFormat = loadFormat;
    if (chosenFormat == 0) {
        chosenFormat = fileFormat;
        cubeGraphicsDevice* device = cubeEngine::GetDevice();
        if (cubeEngine::GetCompressedTextures() && device && device->HasCompressedFormats()) {
            if (!(loadFlags & (kTextureLoadFullSize | kTextureLoadNoCompress)) && textureWidth >= kMinCompressedSize &&
                textureHeight >= kMinCompressedSize) {
                if (!IsDXTFormat(fileFormat))
                    chosenFormat = (fileFormat == kPixelFormatA4R4G4B4 || fileFormat == kPixelFormatA8R8G8B8 ||
                                    fileFormat == kPixelFormatX8R8G8B8)
                                       ? kPixelFormatDXT5
                                       : kPixelFormatDXT1;
            } else if (renderTarget) {
                chosenFormat = device->GetTextureFormat(1);
            }
        }
    }

    uint32_t options = loadCreationFlags;
    if (options & kTextureColourKeyAlpha)
        colourKey = alphaWord & 0xFF000000u;
    if (!cubeEngine::GetDeviceTextures())
        options |= kSurfaceNoDeviceObjects;
    mipLevels = levels;
    const int loaded = LoadImageFile(path, file, textureWidth, textureHeight, chosenFormat, options, halvings);
    cubeEngine::CloseFile(file);
    if (loaded != 0) {
        ReleaseDeviceData();
        return -1;
    }
    // The load leaves the record at the size and format it made; a load that made no
    // objects still describes the texture it stands for.
    width = textureWidth;
    height = textureHeight;
    if (format == kPixelFormatNone)
        SetPixelFormat(chosenFormat, kSurfaceFormatNone);
    return 0;
}

// ---- Look-ups ----

cubeTexture* cubeTexture::FindByName(const char* findName, int minFrames)
{
    if (!findName)
        return nullptr;
    const bool noExtension = std::strchr(findName, '.') == nullptr;
    const std::string query = Comparable(findName, false);
    PtrList<cubeTexture>& list = cubeEngine::GetTextureList();
    for (int n = 0; n < list.GetCount(); ++n) {
        cubeTexture* first = list.GetAt(n);
        if (first->frameCount < minFrames)
            continue;
        const int frames = first->frameCount > 1 ? first->rowLength_ : 1;
        for (int i = 0; i < frames; ++i)
            if (Comparable(first[i].textureName, noExtension) == query)
                return first + i;
    }
    return nullptr;
}

cubeTexture* cubeTexture::FindByPath(const char* path)
{
    if (!path)
        return nullptr;
    std::string folder(path);
    StripFileName(folder.data());
    folder.resize(std::strlen(folder.c_str()));
    const char* file = GetFileNamePart(path);
    const bool noExtension = std::strchr(file, '.') == nullptr;
    const std::string query = Comparable(file, false);
    PtrList<cubeTexture>& list = cubeEngine::GetTextureList();
    for (int n = 0; n < list.GetCount(); ++n) {
        cubeTexture* texture = list.GetAt(n);
        if (EqualIgnoringCase(texture->directory.CStr(), folder.c_str()) &&
            Comparable(texture->textureName, noExtension) == query)
            return texture;
    }
    return nullptr;
}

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
    if (cubeTexture* found = cubeTexture::FindByName(name, 1)) {
        found->AddReference();
        *texture = found;
        return 0;
    }
    cubeTexture* created = cubeTexture::CreateRow(1);
    if (created->Init(name, width, height, format, mipLevels, kinds, creationFlags) != 0) {
        cubeTexture::DestroyRow(created);
        *texture = nullptr;
        cubeErrorTrack::SetError(-1, "Error initializing texture %s", shown);
        return -1;
    }
    created->AddReference();
    GetTextureList().PushBack(created, false);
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
    if (created->LoadFromFile(path, width, height, format, mipLevels, alphaWord, creationFlags, loadFlags) != 0) {
        cubeTexture::DestroyRow(created);
        *texture = nullptr;
        cubeErrorTrack::SetError(-1, "Error initializing texture %s", shown);
        return kLoadTextureFailure;
    }
    created->AddReference();
    GetTextureList().PushBack(created, false);
    *texture = created;
    return 0;
}

int cubeEngine::ReleaseTexture(cubeTexture* texture)
{
    PtrList<cubeTexture>& list = GetTextureList();
    bool listed = false;
    for (int n = 0; n < list.GetCount() && !listed; ++n)
        listed = list.GetAt(n) == texture;
    if (!texture || !listed) {
        cubeErrorTrack::SetError(-1, "Invalid texture pointer");
        return -1;
    }
    if (--texture->referenceCount <= 0)
        cubeTexture::FreeRow(texture);
    return 0;
}

} // namespace tarn
