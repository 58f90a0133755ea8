// The stage texture loader: a material stage gets its texture generated (specular ramp,
// normalisation cube), shared with another stage that loaded the same file, or loaded as
// a row of frames. A missing texture file is no failure: the stage shows the engine's
// placeholder texture instead.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVideo.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

constexpr const char* kPlaceholderTexture = "GameData\\debug_g";
constexpr const char* kCustomSkinFolder = "CustomSkins";
constexpr const char* kCubeNormalizerName = "CUBENORMALIZER";
constexpr int kRampWidth = 1024;
constexpr int kCubeSize = 256;
constexpr int kExtensionSize = 16;

// Stage kinds with their own texture handling.
constexpr int kKindNoTexture = 15;
constexpr int kKindSystemTexture3 = 3;
constexpr int kKindPlainTexture4 = 4;
constexpr int kKindPlainTexture10 = 10;

// Creation and load flags the loader adds.
constexpr uint32_t kCreateMipChain = 0x400;
constexpr uint32_t kCreateMipCount = 0x800;
constexpr uint32_t kCreateKind3 = 0x80000;
constexpr uint32_t kCreateRenderTarget = 0x48;
constexpr uint32_t kLoadRenderTarget = 0x8003;
constexpr uint32_t kLoadReflection = 0x8001;
constexpr uint32_t kLockWrite = 2;

// The low byte of a ramp value truncated toward zero; values no integer holds give 0.
uint32_t RampByte(int i, float power)
{
    const double value = std::pow(static_cast<double>(i) / kRampWidth, static_cast<double>(power)) * 256.0;
    if (!(value > -2.0e9 && value < 2.0e9))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFF;
}

// Removes the temporary custom-skin search path on every way out once it was added.
struct CustomSkinPath {
    bool added = false;
    void Add()
    {
        cubeEngine::AddSearchPath(kCustomSkinFolder, 0);
        added = true;
    }
    ~CustomSkinPath()
    {
        if (added)
            cubeEngine::RemoveSearchPath(kCustomSkinFolder, 0);
    }
};

bool LocateStageFile(const std::string& name, char (&fullPath)[cubeFileLocator::kPathSize])
{
    return GetFileLocator().Locate(1, name.c_str(), fullPath, nullptr);
}

// Gives the stage a generated one-record texture. A record the device could not make
// or fill stays with the stage, unlisted, so that another stage makes its own.
int AdoptGenerated(cubeMaterialStage& stage, cubeTexture* record, bool ready)
{
    stage.texture = record;
    record->AddReference();
    if (ready)
        cubeEngine::ListTexture(record);
    return 0;
}

} // namespace

namespace {

int LoadSpecularRamp(cubeMaterialStage& stage, float power)
{
    char name[cubeTexture::kNameSize];
    std::snprintf(name, sizeof name, "SPECPOWER%.1f", static_cast<double>(power));
    if (cubeTexture* found = cubeTexture::FindByName(name, 1)) {
        stage.texture = found;
        found->AddReference();
        return 0;
    }
    cubeTexture* record = cubeTexture::CreateRow(1);
    if (record->Init(name, kRampWidth, 1, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0) != 0)
        return AdoptGenerated(stage, record, false);
    auto* texels = static_cast<uint32_t*>(record->Lock(kSurfaceSystemTexture, 0, kLockWrite));
    if (!texels)
        return AdoptGenerated(stage, record, false);
    for (int i = 0; i < kRampWidth; ++i)
        texels[i] = RampByte(i, power) * 0x01010101u;
    record->Unlock(kSurfaceSystemTexture, 0, kLockWrite);
    return AdoptGenerated(stage, record, true);
}

int LoadCubeNormalizer(cubeMaterialStage& stage)
{
    if (cubeTexture* found = cubeTexture::FindByName(kCubeNormalizerName, 1)) {
        stage.texture = found;
        found->AddReference();
        return 0;
    }
    cubeTexture* record = cubeTexture::CreateRow(1);
    if (record->Init(kCubeNormalizerName, kCubeSize, kCubeSize, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture | kSurfaceCube,
                     0) != 0)
        return AdoptGenerated(stage, record, false);
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    const bool filled = device && device->FillNormalizationCubeMap(record) == 0;
    return AdoptGenerated(stage, record, filled);
}

} // namespace

// Every failure recorded in the engine's error record reaches the error callback, so the
// report flag asks for nothing more.
int cubeMaterialStage::LoadTexture(const char* materialName, const char* uniqueCode, float specularPower, int)
{
    // A row is made from the frame count, so a count the loader cannot hold is refused.
    if (frameCount <= 0 || frameCount > kMaxFrames)
        return -1;
    if (kind == kStageKindSpecularRamp)
        return LoadSpecularRamp(*this, specularPower);
    if (kind == kStageKindCubeNormalizer)
        return LoadCubeNormalizer(*this);
    if (kind == kKindNoTexture || kind == kStageKindNone)
        return 0;

    if (animationType == kAnimationVideo) {
        auto* opened = new cubeVideo;
        if (opened->Open(textureName.CStr(), 0, nullptr) != 0) {
            delete opened;
            cubeErrorTrack::SetError(-1, "Error initializing video file %s", textureName.CStr());
            return -1;
        }
        video = opened;
        ++video->references;
        flags |= kStageVideo;
    } else if (frameCount > 1) {
        cubeMaterialLib::Get().AddAnimatedStage(this);
    }

    std::string base = textureName.CStr();
    char extension[kExtensionSize] = {};
    cubeSurface::GetExtension(base.data(), extension, kExtensionSize, true);
    base.resize(std::strlen(base.c_str()));
    textureName.Assign(base.c_str());

    if (cubeEngine::GetTextureLoadOption() && (flags & (kStageMipCount | kStageMipChain))) {
        mipFilter = (flags & kStageMipFilter1) ? 1 : (flags & kStageMipFilter2) ? 2 : 0;
    } else {
        flags &= ~(kStageMipCount | kStageMipChain);
        mipFilter = 0;
    }

    const char* firstFrameSuffix = frameCount > 1 ? "00" : "";
    std::string search = base + firstFrameSuffix;
    CustomSkinPath customSkins;
    // A video stage's picture comes from its movie, which its open has found already: the
    // texture is made at the movie's size, with no image file to look for (the movie's
    // file is the ".webm" of the name, never the ".bik" the material gives).
    if (!(flags & kStageUnique) && !video) {
        char located[cubeFileLocator::kPathSize] = {};
        if (!LocateStageFile(search + ".dds", located) && !LocateStageFile(search + extension, located)) {
            base = kPlaceholderTexture;
            textureName.Assign(kPlaceholderTexture);
            search = base;
            frameCount = 1;
            firstFrameSuffix = "";
            // Located like any other texture, so that every stage showing the placeholder
            // shares one copy of it.
            if (!LocateStageFile(search + ".dds", located))
                cubeBase::CopyText(located, (search + ".dds").c_str(), cubeFileLocator::kPathSize - 1);
        }
        if (cubeEngine::TextureNameHook hook = cubeEngine::GetTextureNameHook()) {
            customSkins.Add();
            char replacement[cubeFileLocator::kPathSize] = {};
            hook((search + ".dds").c_str(), replacement, sizeof replacement);
            replacement[sizeof replacement - 1] = '\0';
            char replacementPath[cubeFileLocator::kPathSize] = {};
            if (replacement[0] && LocateStageFile(replacement, replacementPath)) {
                cubeSurface::StripExtension(replacement);
                base = replacement;
                textureName.Assign(replacement);
                search = base + firstFrameSuffix;
                std::memcpy(located, replacementPath, sizeof located);
            }
        }
        if (cubeTexture* found = cubeTexture::FindByPath(located)) {
            texture = found;
            found->AddReference();
            return 0;
        }
    }

    uint32_t creation = 0, load = 0, kinds = kSurfaceSystemTexture;
    if (cubeEngine::GetTextureLoadOption()) {
        if (flags & kStageMipChain)
            creation |= kCreateMipChain;
        else if (flags & kStageMipCount)
            creation |= kCreateMipCount;
    }
    if (flags & kStageFullSize)
        load |= kTextureLoadFullSize;
    if (flags & kStageNoCompress)
        load |= kTextureLoadNoCompress;
    if (kind == kKindSystemTexture3)
        creation |= kCreateKind3;
    if (kind == kStageKindReflection) {
        load |= kLoadReflection;
        kinds = kSurfaceSystemTexture | kSurfaceCube;
    } else if (kind != kKindPlainTexture4 && kind != kKindPlainTexture10) {
        if (flags & kStageRenderTarget) {
            load |= kLoadRenderTarget;
            creation |= kCreateRenderTarget;
        }
        if (flags & kStageColourKeyAlpha)
            creation |= kTextureColourKeyAlpha;
    }

    cubeTexture* row = cubeTexture::CreateRow(frameCount);
    auto failRow = [&](int loadedFrames) {
        for (int i = 0; i < loadedFrames; ++i)
            row[i].ReleaseDeviceData();
        cubeTexture::DestroyRow(row);
        texture = nullptr;
    };
    for (int i = 0; i < frameCount; ++i) {
        cubeTexture& record = row[i];
        record.frameIndex = i;
        record.frameCount = frameCount;
        // The video flag alone (a file may carry it) makes no video: only an opened movie
        // gives the record its size.
        if (video) {
            if (record.Init(textureName.CStr(), video->GetWidth(), video->GetHeight(), 0, 1, kSurfaceSystemTexture, 0) != 0) {
                failRow(i);
                if (--video->references <= 0)
                    delete video;
                video = nullptr;
                cubeErrorTrack::SetError(-1, "Error initializing video file texture %s", textureName.CStr());
                return -1;
            }
            continue;
        }
        char frameText[16] = {};
        if (frameCount > 1)
            std::snprintf(frameText, sizeof frameText, "%.2d", i);
        const std::string ddsFile = base + frameText + ".DDS";
        const std::string ownFile = base + frameText + extension;
        const uint32_t alpha = static_cast<uint32_t>(fileValues[2]);
        if (record.LoadFromFile(ddsFile.c_str(), 0, 0, 0, mipLevels, alpha, creation | kinds, load) != 0 &&
            record.LoadFromFile(ownFile.c_str(), 0, 0, 0, mipLevels, alpha, creation | kinds, load) != 0) {
            failRow(i);
            char message[cubeErrorTrack::kTextSize];
            if (materialName)
                std::snprintf(message, sizeof message, "Error loading texture %s (or %s) for material %s.", ddsFile.c_str(),
                              ownFile.c_str(), materialName);
            else
                std::snprintf(message, sizeof message, "Error loading texture %s (or %s)", ddsFile.c_str(), ownFile.c_str());
            cubeErrorTrack::SetError(-1, "%s Material needs all %d texture frames.", message, frameCount);
            return -1;
        }
        if ((flags & kStageUnique) && uniqueCode) {
            // The code makes the name one no other material finds.
            char renamed[cubeTexture::kNameSize];
            cubeSurface::StripExtension(record.textureName);
            FormatTextBounded(renamed, cubeTexture::kNameSize - 1, "%s%4.4s%s", record.textureName, uniqueCode, extension);
            std::memcpy(record.textureName, renamed, sizeof renamed);
        }
    }
    textureName.Assign(search.c_str());
    texture = row;
    cubeEngine::ListTexture(row);
    row->AddReference();
    return 0;
}

} // namespace tarn
