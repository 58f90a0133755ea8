// DDS files: the plain formats described by bit masks, DXT1 to DXT5 by their four-letter
// codes, MIP chains, complete cube maps (six faces, each with its chain, face-major) and
// the header of volume textures. Levels are stored packed, one after the other; block
// levels count whole 4 x 4 blocks. The writer makes the same layout.
#include <vector>

#include "Platform/Graphics/ImageInternal.h"

namespace plat::gfx {
namespace image {
namespace {

// Offsets into the file (the 4-byte signature, then the 124-byte header).
constexpr size_t kHeaderSizeAt = 4, kFlagsAt = 8, kHeightAt = 12, kWidthAt = 16, kPitchAt = 20, kDepthAt = 24,
                 kMipCountAt = 28, kPixelFormatAt = 76, kCapsAt = 108, kCaps2At = 112;
// Offsets inside the 32-byte pixel format.
constexpr size_t kPfFlags = 4, kPfFourCc = 8, kPfBitCount = 12, kPfMasks = 16;
constexpr uint32_t kHeaderSize = 124, kPixelFormatSize = 32;

// Bits of the header's flags field. EncodeDds sets them; ReadDdsHeader does not consult them and
// goes by the values themselves.
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8, kFlagPixelFormat = 0x1000,
                   kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCcFlag = 0x4, kPfPalette8 = 0x20, kPfRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
constexpr int kCubeFaces = 6;

// Puts the first character in the lowest byte, so the result compares directly with what Get32
// reads: DXT1 gives 0x31545844.
constexpr uint32_t FourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The plain formats as a DDS pixel format describes them.
struct MaskFormat {
    Format format;
    uint32_t bitCount, r, g, b, a;
};
// Used both ways: ReadPixelFormat looks for matching masks, EncodeDds for a matching format. Some
// rows differ in the alpha mask alone, such as X1R5G5B5 and A1R5G5B5, so that mask has to take
// part in the comparison.
constexpr MaskFormat kMaskFormats[] = {
    {kFormatR8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {kFormatA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {kFormatX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {kFormatR5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {kFormatX1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {kFormatA1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {kFormatA4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
};
// In the order of the formats from kFormatDXT1 on. Reader and writer both turn a position here
// into a format or back by adding or subtracting, so the two orders must stay the same.
constexpr uint32_t kBlockCodes[] = {FourCc('D', 'X', 'T', '1'), FourCc('D', 'X', 'T', '2'), FourCc('D', 'X', 'T', '3'),
                                    FourCc('D', 'X', 'T', '4'), FourCc('D', 'X', 'T', '5')};

// Sets info->format from either a four-letter code or an exact match of bit count and masks. The
// code wins when its flag is set, and the masks are then not looked at.
bool ReadPixelFormat(const uint8_t* pf, ImageInfo* info, std::string* error)
{
    if (Get32(pf) != kPixelFormatSize)
        return Fail(error, "DDS pixel format size " + std::to_string(Get32(pf)) + " is not 32");
    const uint32_t flags = Get32(pf + kPfFlags);
    if (flags & kPfFourCcFlag) {
        const uint32_t code = Get32(pf + kPfFourCc);
        for (int i = 0; i < 5; ++i)
            if (code == kBlockCodes[i]) {
                info->format = static_cast<Format>(kFormatDXT1 + i);
                return true;
            }
        return Fail(error, "DDS four-character code " + std::to_string(code) + " unsupported");
    }
    if (flags & kPfPalette8) // the header has no room for the palette
        return Fail(error, "DDS palettised formats unsupported");
    const uint32_t bitCount = Get32(pf + kPfBitCount);
    // The alpha mask counts only when the flag announces it. A 32-bit file with 0xFF000000 in that
    // field but no flag is therefore read as X8R8G8B8.
    const uint32_t alpha = flags & kPfAlphaPixels ? Get32(pf + kPfMasks + 12) : 0;
    if (flags & kPfRgb)
        for (const MaskFormat& m : kMaskFormats)
            if (m.bitCount == bitCount && m.r == Get32(pf + kPfMasks) && m.g == Get32(pf + kPfMasks + 4) &&
                m.b == Get32(pf + kPfMasks + 8) && m.a == alpha) {
                info->format = m.format;
                info->ddsBitCount = static_cast<int32_t>(bitCount);
                return true;
            }
    return Fail(error, "DDS pixel format (flags " + std::to_string(flags) + ", " + std::to_string(bitCount) +
                           " bits) unsupported");
}

// Fills info as it goes, so a refusal can leave it partly written. It does not test the signature;
// IsDds has done so by the time ReaderFor picks this reader.
bool ReadDdsHeader(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error)
{
    if (size < kDdsHeaderBytes)
        return Fail(error, "DDS file too short for its header");
    if (Get32(data + kHeaderSizeAt) != kHeaderSize)
        return Fail(error, "DDS header size " + std::to_string(Get32(data + kHeaderSizeAt)) + " is not 124");
    // The unsigned fields are widened to 64 bits here, so a width of 0x80000000 is refused as too
    // large instead of turning negative. The casts to int32_t below rely on this.
    if (!CheckDimensions(Get32(data + kWidthAt), Get32(data + kHeightAt), maxDimension, error))
        return false;
    if (!ReadPixelFormat(data + kPixelFormatAt, info, error))
        return false;
    info->width = static_cast<int32_t>(Get32(data + kWidthAt));
    info->height = static_cast<int32_t>(Get32(data + kHeightAt));
    info->fileFormat = kImageFileDds;
    const uint32_t caps2 = Get32(data + kCaps2At);
    info->volume = (caps2 & kCaps2Volume) != 0;
    info->cubeMap = (caps2 & kCaps2CubeMap) != 0;
    if (info->volume && info->cubeMap)
        return Fail(error, "DDS file claims to be both a cube map and a volume");
    // A file may hold just some faces of a cube, but the level layout here has room for six, so a
    // partial cube is refused.
    if (info->cubeMap && ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || info->width != info->height))
        return Fail(error, "DDS cube map without six square faces");
    // Depth is read for volumes alone, as other files may carry a meaningless number there. It has
    // to be known before the MIP limit, since a volume can be deeper than it is wide.
    if (info->volume) {
        const uint32_t depth = Get32(data + kDepthAt);
        if (depth == 0 || depth > uint32_t(DimensionBound(maxDimension)))
            return Fail(error, "DDS volume depth " + std::to_string(depth) + " out of range");
        info->depth = static_cast<int32_t>(depth);
    }
    const uint32_t mips = Get32(data + kMipCountAt);
    // The chain ends at 1 x 1, so 256 x 64 allows 9 levels. Shorter chains are accepted.
    const int32_t maxMips = MaxMipLevels(info->width, info->height, info->depth);
    if (mips > uint32_t(maxMips))
        return Fail(error, "DDS MIP count " + std::to_string(mips) + " larger than a " + std::to_string(info->width) +
                               " x " + std::to_string(info->height) + " image allows");
    // A count of 0 means no chain, which is still one level.
    info->mipLevels = mips > 0 ? static_cast<int32_t>(mips) : 1;
    return true;
}

// Packed size of one level of one face, all slices included. A 10 x 10 DXT1 level is 3 x 3 blocks
// of 8 bytes, 72 in all.
uint64_t LevelBytes(const ImageInfo& info, int level)
{
    const int64_t w = LevelEdge(info.width, level), h = LevelEdge(info.height, level);
    // The depth of a volume halves with each level, like the other edges.
    const int64_t d = info.volume ? LevelEdge(info.depth, level) : 1;
    return PackedRowBytes(info.format, w) * uint64_t(PackedRows(info.format, h)) * uint64_t(d);
}

} // namespace

bool IsDds(const uint8_t* data, size_t size) { return size >= 4 && Get32(data) == FourCc('D', 'D', 'S', ' '); }

bool DdsInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error)
{
    return ReadDdsHeader(data, size, maxDimension, info, error);
}

// Adds up what the header promises before allocating, then copies levels in file order. Nothing is
// converted, as the stored layout is already that of a level.
bool DdsDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error)
{
    ImageInfo& info = image->info;
    if (!ReadDdsHeader(data, size, maxDimension, &info, error))
        return false;
    const int faces = info.cubeMap ? kCubeFaces : 1;
    uint64_t needed = 0;
    for (int level = 0; level < info.mipLevels; ++level)
        needed += LevelBytes(info, level);
    needed *= uint64_t(faces);
    // ReadDdsHeader made sure of the header bytes, so the subtraction cannot wrap. Extra bytes
    // after the last level are accepted.
    if (needed > size - kDdsHeaderBytes)
        return Fail(error, "DDS file holds " + std::to_string(size - kDdsHeaderBytes) + " bytes of pixels, its header " +
                               std::to_string(needed));
    // Levels stay empty here, so View returns an empty view for a volume. The size test above has
    // still covered its slices.
    if (info.volume) // slices are not kept: the header is all that is read of a volume
        return true;
    image->levels.resize(size_t(faces) * size_t(info.mipLevels));
    size_t at = kDdsHeaderBytes;
    for (int face = 0; face < faces; ++face)
        for (int level = 0; level < info.mipLevels; ++level) {
            // Face-major: with 3 levels a face, face 2 level 1 is at 2 * 3 + 1 = 7.
            // DecodedImage::View computes the same index.
            ImageLevel& out = image->levels[size_t(face) * size_t(info.mipLevels) + size_t(level)];
            AllocateLevel(&out, info.format, LevelEdge(info.width, level), LevelEdge(info.height, level));
            // Each copy is as long as the level AllocateLevel made. These lengths add up to the
            // total checked above, so the reads stay inside the file.
            std::memcpy(out.bits.data(), data + at, out.bits.size());
            at += out.bits.size();
        }
    return true;
}

} // namespace image

// Levels come in the order DdsDecode produces, each face with its whole chain. They are checked
// before the file is touched, so a refusal leaves the caller's vector as it was.
bool EncodeDds(const std::vector<PixelView>& levels, int32_t mipLevels, bool cubeMap, std::vector<uint8_t>* file,
               std::string* error)
{
    using namespace image;
    if (!file)
        return Fail(error, "no file to write into");
    const int faces = cubeMap ? kCubeFaces : 1;
    if (levels.empty() || mipLevels < 1 || levels.size() != size_t(faces) * size_t(mipLevels))
        return Fail(error, "DDS needs " + std::to_string(faces) + " x " + std::to_string(mipLevels) + " levels, has " +
                               std::to_string(levels.size()));
    const PixelView& top = levels[0];
    if (!CheckDimensions(top.width, top.height, 0, error))
        return false;
    if (mipLevels > MaxMipLevels(top.width, top.height, 1))
        return Fail(error, "DDS MIP count " + std::to_string(mipLevels) + " larger than the size allows");
    if (cubeMap && top.width != top.height)
        return Fail(error, "DDS cube map faces must be square");
    // Stays null for block formats, and from here on this pointer decides between the two kinds of
    // header. Formats in neither group, such as P8, are refused.
    const MaskFormat* mask = nullptr;
    for (const MaskFormat& m : kMaskFormats)
        if (m.format == top.format)
            mask = &m;
    if (!mask && !IsBlockFormat(top.format))
        return Fail(error, "DDS cannot store format " + std::to_string(top.format));
    for (int face = 0; face < faces; ++face)
        for (int level = 0; level < mipLevels; ++level) {
            // The top level goes through this too, which is where its own bits and pitch are
            // checked. Sizes must follow the halving exactly, because the file records the top
            // size alone.
            const PixelView& v = levels[size_t(face) * size_t(mipLevels) + size_t(level)];
            if (v.format != top.format || v.width != LevelEdge(top.width, level) ||
                v.height != LevelEdge(top.height, level) || !v.bits || v.pitch < PackedRowBytes(v.format, v.width))
                return Fail(error, "DDS level " + std::to_string(level) + " of face " + std::to_string(face) +
                                       " does not match the top level");
        }

    // The zeroed header covers the fields not set below. h and pf point into the vector and are
    // finished with before the rows are appended, which may move its storage.
    file->assign(kDdsHeaderBytes, 0);
    uint8_t* h = file->data();
    Put32(h, FourCc('D', 'D', 'S', ' '));
    Put32(h + kHeaderSizeAt, kHeaderSize);
    uint32_t flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat;
    flags |= mask ? kFlagPitch : kFlagLinearSize;
    if (mipLevels > 1)
        flags |= kFlagMipCount;
    Put32(h + kFlagsAt, flags);
    Put32(h + kHeightAt, uint32_t(top.height));
    Put32(h + kWidthAt, uint32_t(top.width));
    const uint64_t topRow = PackedRowBytes(top.format, top.width);
    // One field with two meanings, told apart by the flag set above: bytes in a row for plain
    // formats, bytes in the whole top level for block formats. At 64 x 64, A8R8G8B8 stores 256 and
    // DXT1 stores 16 * 16 * 8 = 2048.
    Put32(h + kPitchAt, uint32_t(mask ? topRow : topRow * uint64_t(PackedRows(top.format, top.height))));
    // A single level is written as 0, which ReadDdsHeader takes back as 1.
    Put32(h + kMipCountAt, mipLevels > 1 ? uint32_t(mipLevels) : 0);
    uint8_t* pf = h + kPixelFormatAt;
    Put32(pf, kPixelFormatSize);
    if (mask) {
        // The alpha flag has to go with a nonzero mask, or the reader would ignore the mask and
        // settle on the format without alpha.
        Put32(pf + kPfFlags, kPfRgb | (mask->a ? kPfAlphaPixels : 0));
        Put32(pf + kPfBitCount, mask->bitCount);
        Put32(pf + kPfMasks, mask->r);
        Put32(pf + kPfMasks + 4, mask->g);
        Put32(pf + kPfMasks + 8, mask->b);
        Put32(pf + kPfMasks + 12, mask->a);
    } else {
        Put32(pf + kPfFlags, kPfFourCcFlag);
        Put32(pf + kPfFourCc, kBlockCodes[top.format - kFormatDXT1]);
    }
    uint32_t caps = kCapsTexture;
    if (mipLevels > 1)
        caps |= kCapsComplex | kCapsMipMap;
    // A cube map is complex even without a MIP chain.
    if (cubeMap)
        caps |= kCapsComplex;
    Put32(h + kCapsAt, caps);
    Put32(h + kCaps2At, cubeMap ? kCaps2CubeMap | kCaps2AllFaces : 0);

    for (const PixelView& v : levels) {
        // The view's pitch may be wider than its packed row, so rows are appended one at a time
        // and the slack is left out. For block formats a row here is a row of blocks, four pixels
        // high.
        const size_t row = static_cast<size_t>(PackedRowBytes(v.format, v.width));
        const int64_t rows = PackedRows(v.format, v.height);
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t* src = v.bits + size_t(y) * v.pitch;
            file->insert(file->end(), src, src + row);
        }
    }
    return true;
}

} // namespace plat::gfx
