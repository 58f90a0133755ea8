#pragma once
// A texture: a surface with the engine's texture bookkeeping. Textures are made as rows of
// records in one allocation (a still texture is a row of one, an animated stage's texture
// a row of one record per frame); the first record stands for the row: it alone carries
// the reference count and is entered in the engine's texture list, through which textures
// are shared by name and by path. A row is freed with its last reference.
#include <cstdint>

#include "Engine/cubeSurface.h"

namespace tarn {

// Creation flags a texture's users pass to Init and LoadFromFile.
constexpr uint32_t kTextureRenderTarget = 0x40;
constexpr uint32_t kTextureColourKeyAlpha = 0x200;
constexpr uint32_t kTextureAnySize = 0x100000; // sizes need not be powers of two

// Load flags of LoadFromFile.
constexpr uint32_t kTextureLoadFullSize = 0x1;      // no size reduction, no compression
constexpr uint32_t kTextureLoadNoCompress = 0x8000;

// Engine pixel formats textures choose between.
constexpr int kPixelFormatA4R4G4B4 = 3;
constexpr int kPixelFormatR5G6B5 = 5;
constexpr int kPixelFormatR8G8B8 = 7;
constexpr int kPixelFormatA8R8G8B8 = 8;
constexpr int kPixelFormatDXT1 = 9;
constexpr int kPixelFormatDXT5 = 13;
constexpr int kPixelFormatX8R8G8B8 = 14;

class cubeTexture : public cubeSurface {
public:
    static constexpr int kNameSize = 64; // with terminator
    static constexpr int kMaxSize = 4096;

    cubeTexture() = default;

    // ---- Rows ----
    // A row of count records (count >= 1), or null when count is not above 0.
    static cubeTexture* CreateRow(int count);
    // Destroys and frees the row that first begins.
    static void DestroyRow(cubeTexture* first);
    // The number of records in the row this record begins (1 for a record made alone).
    int GetRowLength() const { return rowLength_; }
    // Record n of the row this record begins, or null outside it.
    cubeTexture* GetRowRecord(int n);

    // Names the texture and, when both sizes are above 0, creates its device objects of
    // the given kinds. 0 or -1 (see the messages in the .cpp).
    int Init(const char* name, int width, int height, int format, int mipLevels, uint32_t kinds, uint32_t creationFlags);
    // Fills the texture from an image file: size and mip count fitted to the device,
    // format chosen; 0 or -1 (device objects released and name cleared).
    int LoadFromFile(const char* path, int width, int height, int format, int mipLevels, uint32_t alphaWord,
                     uint32_t creationFlags, uint32_t loadFlags);
    // Releases the record's device objects and clears its name.
    void ReleaseDeviceData();
    // The device objects of every record of the row are released, the first record
    // leaves the texture list and the row is freed. For a row no longer referenced.
    static void FreeRow(cubeTexture* first);

    // ---- Look-ups ----
    // The listed texture (or frame of an animated one) whose name matches; names without
    // a "." are compared without extensions. Only rows of at least minFrames count.
    static cubeTexture* FindByName(const char* name, int minFrames);
    // How many FindByName look-ups ran since the program started: a frame of a loaded
    // scene should add none.
    static uint64_t GetNameLookupCount() { return nameLookups_; }
    // The name index FindByName answers from follows the engine's texture list: a row
    // listed or unlisted (stillListed when the list holds it more than once) is entered
    // or taken out, and any other change makes the index be built again when next asked.
    static void OnListed(cubeTexture* first);
    static void OnUnlisted(cubeTexture* first, bool stillListed);
    static void ForgetNameIndex();
    // The listed texture whose folder and file name match path (without regard to case).
    static cubeTexture* FindByPath(const char* path);
    // Halves the size (and the mip count) to fit the device's largest texture, or by the
    // texture detail setting; the number of halvings the loader skips in the file.
    static int FitSize(int& width, int& height, int& mipLevels, int steps);

    const char* GetName() const { return textureName; }
    // The first record's reference count stands for the whole row.
    int AddReference() { return ++referenceCount; }

    uint32_t creationFlags = 0;
    char textureName[kNameSize] = {};
    uint32_t word0 = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 1;
    uint32_t words[3] = {};
    // The sampler the texture was last bound to (-1 none).
    int32_t boundSampler = -1;
    // When the texture was last drawn, in the device's frame-timer ticks; the texture
    // cache evicts the smallest first.
    uint64_t lastUse = 0;
    // The file's folder as the locator found it, compared by FindByPath.
    KovUtility::SmartString directory;

private:
    static inline uint64_t nameLookups_ = 0;
    void SetTextureName(const char* text);
    int rowLength_ = 1;
    // The record's row is on the engine's list, so a new name must reach the name index.
    bool listed_ = false;
};

} // namespace tarn
