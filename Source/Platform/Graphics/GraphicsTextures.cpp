// The graphics layer's textures and plain surfaces: their memory, levels and locks, the
// copies between system memory and the device (texture and surface updates, render-target
// read-back), colour fills and the converting surface load. Every object keeps its pixels
// in memory; the GL back ends mirror them into GL objects through the Backend* hooks.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsInternal.h"
#include "Platform/Graphics/ImageFiles.h"

namespace plat::gfx {

namespace {

// The largest side a texture or surface may have here; the device's caps report less.
constexpr int32_t kMaxSide = 16384;

bool IsBlockCompressed(Format format) { return FormatBlockBytes(format) != 0; }

// Colour formats a texture or plain surface may have; depth formats are depth buffers'.
bool IsKnownFormat(Format format)
{
    if (format == kFormatD16 || format == kFormatD24X8 || format == kFormatD32)
        return false;
    return FormatBytesPerPixel(format) != 0 || IsBlockCompressed(format);
}

int32_t Half(int32_t size) { return size > 1 ? size / 2 : 1; }

// Levels 0 (or more than the size allows) mean the whole chain down to 1 x 1.
int32_t ChainLength(int32_t width, int32_t height, int32_t depth, int32_t levels)
{
    int32_t full = 1;
    for (int32_t side = std::max({width, height, depth}); side > 1; side /= 2)
        ++full;
    return levels <= 0 || levels > full ? full : levels;
}

// Clips a rectangle (null: the whole surface) to a surface of that size; false when
// nothing is left.
bool ClipToSurface(const Rect* rect, int32_t width, int32_t height, Rect* out)
{
    Rect r = rect ? *rect : Rect{0, 0, width, height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    *out = r;
    return r.right > r.left && r.bottom > r.top;
}

PixelView ViewOf(const Surface* surface, const Rect& rect)
{
    PixelView view;
    const int bpp = FormatBytesPerPixel(surface->format);
    const uint32_t pitch = surface->Pitch();
    if (bpp) {
        view.bits = surface->Data() + size_t(rect.top) * pitch + size_t(rect.left) * size_t(bpp);
    } else {
        // Block formats start at a block's corner.
        view.bits = surface->Data() + size_t(rect.top / 4) * pitch + size_t(rect.left / 4) * size_t(FormatBlockBytes(surface->format));
    }
    view.pitch = pitch;
    view.width = rect.right - rect.left;
    view.height = rect.bottom - rect.top;
    view.format = surface->format;
    return view;
}

// Whether the GL holds the surface's pixels (a render target the back end draws into):
// its memory is refreshed before it is read and pushed back after it is written.
bool GlHeld(const Surface* surface)
{
    return (surface->usage & kUsageRenderTarget) && (surface->glName || (surface->container && surface->container->glName));
}

// The source pixels under the centres of destination pixels first, first + 1, ... when
// `from` pixels stretch over `to`: (2 * i + 1) * from / (2 * to), stepped by its whole and
// remainder parts instead of a division per pixel.
class CentreSampler {
public:
    CentreSampler(int32_t from, int32_t to, int32_t first)
        : denominator_(int64_t(to) * 2), stepWhole_(int64_t(from) * 2 / denominator_),
          stepPart_(int64_t(from) * 2 % denominator_)
    {
        const int64_t numerator = (int64_t(first) * 2 + 1) * from;
        whole_ = numerator / denominator_;
        part_ = numerator % denominator_;
    }

    int32_t Next()
    {
        const int32_t index = int32_t(whole_);
        whole_ += stepWhole_;
        part_ += stepPart_;
        if (part_ >= denominator_) {
            part_ -= denominator_;
            ++whole_;
        }
        return index;
    }

private:
    int64_t denominator_;
    int64_t stepWhole_;
    int64_t stepPart_;
    int64_t whole_ = 0;
    int64_t part_ = 0;
};

#if defined(__x86_64__) && defined(__GNUC__)
// Where the processor has them, the wide registers' masked stores write the pixels that
// are not the key and leave the others without reading them first: one pass over the
// source alone. A kept line of text is mostly key. The row's end goes through the same
// masks, so no pixel is copied one at a time.
__attribute__((target("avx512f"))) void CopyKeyedRowMasked16(const uint8_t* from, uint8_t* to, int32_t count,
                                                             uint32_t key)
{
    const __m512i keys = _mm512_set1_epi32(int32_t(key));
    int32_t column = 0;
    for (; column + 16 <= count; column += 16) {
        const __m512i pixels = _mm512_loadu_si512(from + size_t(column) * 4u);
        _mm512_mask_storeu_epi32(to + size_t(column) * 4u, _mm512_cmpneq_epi32_mask(pixels, keys), pixels);
    }
    if (column < count) {
        const __mmask16 inside = __mmask16((1u << (count - column)) - 1u);
        const __m512i pixels = _mm512_maskz_loadu_epi32(inside, from + size_t(column) * 4u);
        _mm512_mask_storeu_epi32(to + size_t(column) * 4u, _mm512_mask_cmpneq_epi32_mask(inside, pixels, keys),
                                 pixels);
    }
}

__attribute__((target("avx2"))) void CopyKeyedRowMasked8(const uint8_t* from, uint8_t* to, int32_t count,
                                                         uint32_t key)
{
    const __m256i keys = _mm256_set1_epi32(int32_t(key));
    const __m256i ones = _mm256_set1_epi32(-1);
    int32_t column = 0;
    for (; column + 8 <= count; column += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + size_t(column) * 4u));
        const __m256i kept = _mm256_xor_si256(_mm256_cmpeq_epi32(pixels, keys), ones);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(to + size_t(column) * 4u), kept, pixels);
    }
    if (column < count) {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - column), lanes);
        const auto* in = reinterpret_cast<const int*>(from + size_t(column) * 4u);
        const __m256i pixels = _mm256_maskload_epi32(in, inside);
        const __m256i kept = _mm256_andnot_si256(_mm256_cmpeq_epi32(pixels, keys), inside);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(to + size_t(column) * 4u), kept, pixels);
    }
}
#endif

// One row of 32-bit pixels copied under a colour key: a source pixel equal to the key
// (alpha included) leaves the pixel under it. The compiler's -O2 cost model keeps the
// plain loop scalar, so four pixels go at a time through compares and masks.
void CopyKeyedRowBlended(const uint8_t* from, uint8_t* to, int32_t count, uint32_t key)
{
    int32_t column = 0;
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi32(int32_t(key));
    for (; column + 4 <= count; column += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(column) * 4u));
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + size_t(column) * 4u));
        const __m128i keyed = _mm_cmpeq_epi32(pixels, keys);
        const __m128i kept = _mm_or_si128(_mm_and_si128(keyed, under), _mm_andnot_si128(keyed, pixels));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size_t(column) * 4u), kept);
    }
#endif
    for (; column < count; ++column) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, from + size_t(column) * 4u, 4);
        if (pixel != key)
            std::memcpy(to + size_t(column) * 4u, &pixel, 4);
    }
}

using KeyedRowCopy = void (*)(const uint8_t*, uint8_t*, int32_t, uint32_t);

KeyedRowCopy ChooseKeyedRowCopy()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return CopyKeyedRowMasked16;
    if (__builtin_cpu_supports("avx2"))
        return CopyKeyedRowMasked8;
#endif
    return CopyKeyedRowBlended;
}

// Every way leaves the same pixels; the widest the processor has is taken once.
void CopyKeyedRow(const uint8_t* from, uint8_t* to, int32_t count, uint32_t key)
{
    static const KeyedRowCopy copy = ChooseKeyedRowCopy();
    copy(from, to, count, key);
}

MutablePixelView MutableViewOf(Surface* surface, const Rect& rect)
{
    surface->Data(); // a hand on the pixels, as the writer's
    const PixelView view = ViewOf(surface, rect);
    return MutablePixelView{const_cast<uint8_t*>(view.bits), view.pitch, view.width, view.height, view.format};
}

} // namespace

// ---- Format arithmetic ----

int FormatBlockBytes(Format format)
{
    switch (format) {
    case kFormatDXT1: return 8;
    case kFormatDXT2:
    case kFormatDXT3:
    case kFormatDXT4:
    case kFormatDXT5: return 16;
    default: return 0;
    }
}

uint32_t FormatRowPitch(Format format, int32_t width)
{
    if (width <= 0)
        return 0;
    if (const int block = FormatBlockBytes(format))
        return uint32_t((width + 3) / 4) * uint32_t(block);
    return uint32_t(width) * uint32_t(FormatBytesPerPixel(format));
}

int32_t FormatRowCount(Format format, int32_t height)
{
    if (height <= 0)
        return 0;
    return IsBlockCompressed(format) ? (height + 3) / 4 : height;
}

// ---- Surfaces ----

Surface::~Surface()
{
    // A level surface goes with its texture and holds nothing of its own.
    if (!container && Owner() && glName)
        Owner()->BackendReleaseSurface(this);
}

uint8_t* Surface::Data()
{
    if (container)
        return container->LevelData(face, level);
    if (deferredFill_.pending)
        WriteDeferredFill();
    // The caller may write anywhere.
    writtenFill_.valid = false;
    return Storage();
}

// A read: what is known of the last fill written stays.
const uint8_t* Surface::Data() const
{
    if (container)
        return container->LevelData(face, level);
    if (deferredFill_.pending)
        const_cast<Surface*>(this)->WriteDeferredFill();
    // A surface nothing has written yet reads as zeros, which its first use makes.
    return const_cast<Surface*>(this)->Storage();
}

uint8_t* Surface::DataToWrite(const Rect& rect)
{
    if (container || locked)
        return Data();
    if (deferredFill_.pending)
        WriteDeferredFill();
    if (writtenFill_.valid) {
        // The glyphs of a line follow each other: one rectangle grows along the line.
        // Past the room kept, the last rectangle grows to cover the new one as well.
        constexpr size_t kWrittenRoom = 4096;
        if (writtenSince_.capacity() < kWrittenRoom)
            writtenSince_.reserve(kWrittenRoom);
        Rect* last = writtenSince_.empty() ? nullptr : &writtenSince_.back();
        const bool sameLine = last && last->top == rect.top && last->bottom == rect.bottom &&
                              rect.left <= last->right && rect.right >= last->left;
        if (last && (sameLine || writtenSince_.size() == kWrittenRoom)) {
            last->left = std::min(last->left, rect.left);
            last->top = std::min(last->top, rect.top);
            last->right = std::max(last->right, rect.right);
            last->bottom = std::max(last->bottom, rect.bottom);
        } else {
            writtenSince_.push_back(rect);
        }
    }
    return Storage();
}

void Surface::WriteDeferredFill()
{
    deferredFill_.pending = false;
    const Rect& area = deferredFill_.area;
    const size_t bpp = size_t(FormatBytesPerPixel(format));
    const size_t pitch = Pitch();
    uint8_t* base = container ? container->LevelData(face, level) : Storage();
    // A pixel size that divides a block of 64 bytes fills each row from a block of the
    // pixel repeated, written and never read back; any other fills one row pixel by pixel
    // and copies it into the others. The rectangles of a frame's text are short and many:
    // a copied row costs a read of the row before it as well.
    constexpr size_t kBlock = 64;
    alignas(16) uint8_t block[kBlock];
    const bool byBlock = bpp > 0 && kBlock % bpp == 0;
    if (byBlock)
        for (size_t x = 0; x < kBlock; x += bpp)
            std::memcpy(block + x, &deferredFill_.pixel, bpp);
    const auto fill = [&](const Rect& part) {
        if (part.left >= part.right || part.top >= part.bottom)
            return;
        uint8_t* first = base + size_t(part.top) * pitch + size_t(part.left) * bpp;
        const size_t lineBytes = size_t(part.right - part.left) * bpp;
        if (byBlock) {
            for (int32_t row = 0; row < part.bottom - part.top; ++row) {
                uint8_t* line = first + size_t(row) * pitch;
                size_t x = 0;
                for (; x + kBlock <= lineBytes; x += kBlock)
                    std::memcpy(line + x, block, kBlock);
                std::memcpy(line + x, block, lineBytes - x);
            }
        } else {
            for (size_t x = 0; x < lineBytes; x += bpp)
                std::memcpy(first + x, &deferredFill_.pixel, bpp);
            for (int32_t row = 1; row < part.bottom - part.top; ++row)
                std::memcpy(first + size_t(row) * pitch, first, lineBytes);
        }
        filledPixels_ += uint64_t(part.right - part.left) * uint64_t(part.bottom - part.top);
    };
    const bool writtenAlready = writtenFill_.valid && !container && writtenFill_.pixel == deferredFill_.pixel &&
                                writtenFill_.area.left == area.left && writtenFill_.area.top == area.top &&
                                writtenFill_.area.right == area.right && writtenFill_.area.bottom == area.bottom;
    if (writtenAlready) {
        for (const Rect& written : writtenSince_)
            fill(Rect{std::max(written.left, area.left), std::max(written.top, area.top),
                      std::min(written.right, area.right), std::min(written.bottom, area.bottom)});
    } else {
        fill(area);
    }
    writtenSince_.clear();
    writtenFill_ = WrittenFill{area, deferredFill_.pixel, !container && !locked && !GlHeld(this)};
}

// The screen is cleared every frame. A surface that is locked has handed out its pixels,
// and a texture's level or a GL-held target is read without Data(), so those are filled
// at once; a fill that does not cover the pending one writes that one first.
void Surface::Fill(const Rect& area, uint32_t pixel)
{
    const bool coversDeferred = area.left <= deferredFill_.area.left && area.top <= deferredFill_.area.top &&
                                area.right >= deferredFill_.area.right && area.bottom >= deferredFill_.area.bottom;
    if (deferredFill_.pending && !coversDeferred)
        WriteDeferredFill();
    deferredFill_ = DeferredFill{area, pixel, true};
    // A level of a texture that holds no bytes yet keeps its fill as a record too: a race
    // clears every car's reflection target each time it is drawn into, and on a device
    // that shows nothing no one reads them. The texture writes its levels' records before
    // its bytes are first handed out.
    if (container && !container->HasStorage() && !locked && !GlHeld(this)) {
        container->fillsPending_ = true;
        return;
    }
    if (container || locked || GlHeld(this))
        WriteDeferredFill();
}

void Surface::FillBits(const Rect& area, uint32_t pixel, uint32_t mask)
{
    // A plain surface whose bytes were never made holds zeros throughout, which is what a
    // pending fill of zero over all of it gives: a depth clear then stays a record too,
    // and a screen-sized depth buffer nobody reads costs no memory.
    if (!deferredFill_.pending && !HasStorage() && !container && !locked && !GlHeld(this))
        deferredFill_ = DeferredFill{Rect{0, 0, width, height}, 0, true};
    const Rect& pendingArea = deferredFill_.area;
    const bool sameArea = area.left == pendingArea.left && area.top == pendingArea.top &&
                          area.right == pendingArea.right && area.bottom == pendingArea.bottom;
    if (deferredFill_.pending && sameArea) {
        Fill(area, (deferredFill_.pixel & ~mask) | (pixel & mask));
        return;
    }
    const size_t bpp = size_t(FormatBytesPerPixel(format));
    uint8_t* base = Data();
    const size_t pitch = Pitch();
    // The first such clear of a surface writes every pixel; when they all come out as one
    // value over the whole surface, the next clears need only the record.
    uint32_t first = 0;
    bool uniform = true;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* row = base + size_t(y) * pitch;
        for (int32_t x = area.left; x < area.right; ++x) {
            uint8_t* at = row + size_t(x) * bpp;
            uint32_t value = 0;
            std::memcpy(&value, at, bpp);
            value = (value & ~mask) | (pixel & mask);
            std::memcpy(at, &value, bpp);
            if (y == area.top && x == area.left)
                first = value;
            uniform = uniform && value == first;
        }
    }
    const bool wholeSurface = area.left == 0 && area.top == 0 && area.right == width && area.bottom == height;
    if (uniform && wholeSurface && !container && !locked && !GlHeld(this))
        deferredFill_ = DeferredFill{area, first, true};
}

uint32_t Surface::Pitch() const
{
    if (container) {
        const Texture::Level* stored = container->GetLevel(face, level);
        return stored ? stored->pitch : 0;
    }
    return FormatRowPitch(format, width);
}

// ---- Textures ----

Texture::~Texture()
{
    if (Owner() && glName)
        Owner()->BackendReleaseTexture(this);
}

const Texture::Level* Texture::GetLevel(int face, int level) const
{
    if (face < 0 || face >= Faces() || level < 0 || level >= static_cast<int>(table.size()))
        return nullptr;
    return &table[size_t(level)];
}

uint8_t* Texture::LevelData(int face, int level)
{
    if (fillsPending_)
        WritePendingFills();
    const Level* stored = GetLevel(face, level);
    return stored ? Storage() + size_t(face) * faceBytes + stored->offset : nullptr;
}

void Texture::WritePendingFills()
{
    // Each write asks for the bytes again, which must not come back here.
    fillsPending_ = false;
    for (const std::unique_ptr<Surface>& surface : levelSurfaces_)
        if (surface && surface->deferredFill_.pending)
            surface->WriteDeferredFill();
}

int Texture::GetCubeMapSurface(int face, int level, Surface** out)
{
    const Level* stored = GetLevel(face, level);
    if (!out || !stored || kind == TextureKind::kVolume)
        return kErrInvalidCall;
    if (levelSurfaces_.empty())
        levelSurfaces_.resize(size_t(Faces()) * table.size());
    std::unique_ptr<Surface>& kept = levelSurfaces_[size_t(face) * table.size() + size_t(level)];
    if (!kept) {
        kept = std::make_unique<Surface>();
        kept->width = stored->width;
        kept->height = stored->height;
        kept->format = format;
        kept->usage = usage;
        kept->pool = pool;
        kept->lockable = pool != kPoolDefault;
        kept->container = this;
        kept->face = face;
        kept->level = level;
        kept->countKeeper_ = this;
    }
    kept->AddRef();
    *out = kept.get();
    return kOk;
}

int Texture::LockRect(int face, int level, LockedRect* out)
{
    const Level* stored = GetLevel(face, level);
    if (!out || !stored || pool == kPoolDefault || lockedLevels[size_t(face * levels + level)])
        return kErrInvalidCall;
    lockedLevels[size_t(face * levels + level)] = true;
    out->bits = LevelData(face, level);
    out->pitch = stored->pitch;
    return kOk;
}

int Texture::UnlockRect(int face, int level)
{
    if (!GetLevel(face, level) || !lockedLevels[size_t(face * levels + level)])
        return kErrInvalidCall;
    lockedLevels[size_t(face * levels + level)] = false;
    // A written level dirties its face, as a lock without flags does.
    AddDirtyRect(face);
    return kOk;
}

void Texture::AddDirtyRect(int face)
{
    for (int f = 0; f < Faces(); ++f)
        if (face < 0 || face == f)
            dirty[f] = true;
}

// ---- Device: creation ----

int Device::MakeTexture(Texture* texture, Pool pool, Texture** out)
{
    texture->pool = pool;
    const int32_t faces = texture->Faces();
    int32_t w = texture->width;
    int32_t h = texture->height;
    int32_t d = texture->depth;
    size_t offset = 0;
    for (int32_t level = 0; level < texture->levels; ++level) {
        Texture::Level stored;
        stored.width = w;
        stored.height = h;
        stored.depth = d;
        stored.pitch = FormatRowPitch(texture->format, w);
        stored.slicePitch = stored.pitch * uint32_t(FormatRowCount(texture->format, h));
        stored.offset = offset;
        stored.size = size_t(stored.slicePitch) * size_t(d);
        offset += stored.size;
        texture->table.push_back(stored);
        w = Half(w);
        h = Half(h);
        d = Half(d);
    }
    texture->faceBytes = offset;
    texture->lockedLevels.assign(size_t(faces) * size_t(texture->levels), false);
    Texture* made = nullptr;
    const int result = MakeResource(texture, uint64_t(offset) * uint64_t(faces), &made);
    if (result != kOk)
        return result;
    if (!made->Owner()) {
        made->owner_ = this;
        live_.insert(made);
    }
    // Only the device's own textures have a back-end copy; system memory is for locks.
    const int backend = pool == kPoolDefault ? BackendCreateTexture(made) : kOk;
    if (backend != kOk) {
        made->Release();
        return backend;
    }
    *out = made;
    return kOk;
}

int Device::MakeSurface(Surface* surface, Pool pool, Surface** out)
{
    surface->pool = pool;
    const uint64_t size = uint64_t(surface->Pitch()) * uint64_t(FormatRowCount(surface->format, surface->height));
    Surface* made = nullptr;
    const int result = MakeResource(surface, size, &made);
    if (result != kOk)
        return result;
    if (!made->Owner()) {
        made->owner_ = this;
        live_.insert(made);
    }
    const int backend = BackendCreateSurface(made);
    if (backend != kOk) {
        made->Release();
        return backend;
    }
    *out = made;
    return kOk;
}

namespace {
bool SaneTextureArguments(int width, int height, int depth, Format format, void* out)
{
    return out && width > 0 && height > 0 && depth > 0 && width <= kMaxSide && height <= kMaxSide && depth <= kMaxSide &&
           IsKnownFormat(format);
}
} // namespace

int Device::CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool, Texture** out)
{
    if (!SaneTextureArguments(width, height, 1, format, out))
        return kErrInvalidCall;
    if ((usage & kUsageRenderTarget) && (pool != kPoolDefault || IsBlockCompressed(format)))
        return kErrInvalidCall;
    if (const int failure = detail::ScriptedFailure("CreateTexture"))
        return failure;
    auto* texture = new Texture;
    texture->width = width;
    texture->height = height;
    texture->levels = ChainLength(width, height, 1, levels);
    texture->usage = usage;
    texture->format = format;
    return MakeTexture(texture, pool, out);
}

int Device::CreateCubeTexture(int edge, int levels, uint32_t usage, Format format, Pool pool, Texture** out)
{
    if (!SaneTextureArguments(edge, edge, 1, format, out))
        return kErrInvalidCall;
    if ((usage & kUsageRenderTarget) && (pool != kPoolDefault || IsBlockCompressed(format)))
        return kErrInvalidCall;
    if (const int failure = detail::ScriptedFailure("CreateCubeTexture"))
        return failure;
    auto* texture = new Texture;
    texture->kind = TextureKind::kCube;
    texture->width = texture->height = edge;
    texture->levels = ChainLength(edge, edge, 1, levels);
    texture->usage = usage;
    texture->format = format;
    return MakeTexture(texture, pool, out);
}

int Device::CreateVolumeTexture(int width, int height, int depth, int levels, uint32_t usage, Format format, Pool pool,
                                Texture** out)
{
    if (!SaneTextureArguments(width, height, depth, format, out) || (usage & kUsageRenderTarget))
        return kErrInvalidCall;
    if (uint64_t(width) * uint64_t(height) * uint64_t(depth) > (uint64_t(1) << 30))
        return kErrOutOfVideoMemory;
    if (const int failure = detail::ScriptedFailure("CreateVolumeTexture"))
        return failure;
    auto* texture = new Texture;
    texture->kind = TextureKind::kVolume;
    texture->width = width;
    texture->height = height;
    texture->depth = depth;
    texture->levels = ChainLength(width, height, depth, levels);
    texture->usage = usage;
    texture->format = format;
    return MakeTexture(texture, pool, out);
}

int Device::CreateOffscreenPlainSurface(int width, int height, Format format, Pool pool, Surface** out)
{
    if (!SaneTextureArguments(width, height, 1, format, out))
        return kErrInvalidCall;
    if (const int failure = detail::ScriptedFailure("CreateOffscreenPlainSurface"))
        return failure;
    auto* surface = new Surface;
    surface->width = width;
    surface->height = height;
    surface->format = format;
    return MakeSurface(surface, pool, out);
}

int Device::CreateRenderTarget(int width, int height, Format format, int type, int quality, bool lockable, Surface** out)
{
    if (!SaneTextureArguments(width, height, 1, format, out) || IsBlockCompressed(format))
        return kErrInvalidCall;
    if (const int failure = detail::ScriptedFailure("CreateRenderTarget"))
        return failure;
    auto* surface = new Surface;
    surface->width = width;
    surface->height = height;
    surface->format = format;
    surface->usage = kUsageRenderTarget;
    surface->multisampleType = type;
    surface->multisampleQuality = quality;
    surface->lockable = lockable;
    return MakeSurface(surface, kPoolDefault, out);
}

void Device::DetachObjects()
{
    for (Resource* resource : live_) {
        if (auto* texture = dynamic_cast<Texture*>(resource)) {
            if (texture->glName)
                BackendReleaseTexture(texture);
            texture->glName = 0;
        } else if (auto* surface = dynamic_cast<Surface*>(resource)) {
            if (surface->glName && surface != backBuffer_)
                BackendReleaseSurface(surface);
            if (surface != backBuffer_)
                surface->glName = 0;
        } else if (auto* query = dynamic_cast<Query*>(resource)) {
            if (query->glName)
                BackendReleaseQuery(query);
            query->glName = 0;
        }
    }
}

// ---- Device: pixels ----

int Device::LockSurface(Surface* surface, LockedRect* out)
{
    if (!surface || !out || surface->locked || !surface->lockable)
        return kErrInvalidCall;
    if (surface->container) {
        const int locked = surface->container->LockRect(surface->face, surface->level, out);
        if (locked == kOk)
            surface->locked = true;
        return locked;
    }
    // A surface the GL holds is read back first, so that the lock sees what was drawn.
    if (GlHeld(surface))
        BackendPullSurface(surface, Rect{0, 0, surface->width, surface->height});
    surface->locked = true;
    out->bits = surface->Data();
    out->pitch = surface->Pitch();
    return kOk;
}

int Device::UnlockSurface(Surface* surface)
{
    if (!surface || !surface->locked)
        return kErrInvalidCall;
    surface->locked = false;
    if (surface->container)
        return surface->container->UnlockRect(surface->face, surface->level);
    if (GlHeld(surface))
        return BackendPushSurface(surface, Rect{0, 0, surface->width, surface->height});
    return kOk;
}

int Device::UpdateTexture(Texture* source, Texture* destination)
{
    if (!source || !destination || source == destination || source->pool != kPoolSystemMem ||
        destination->pool != kPoolDefault || source->kind != destination->kind || source->format != destination->format)
        return kErrInvalidCall;
    // The destination's top level matches some level of the source.
    int first = -1;
    for (int level = 0; level < source->levels; ++level) {
        if (source->table[size_t(level)].width == destination->width &&
            source->table[size_t(level)].height == destination->height &&
            source->table[size_t(level)].depth == destination->depth) {
            first = level;
            break;
        }
    }
    if (first < 0 || source->levels - first < std::min(destination->levels, source->levels - first))
        return kErrInvalidCall;
    const int levels = std::min(destination->levels, source->levels - first);
    for (int face = 0; face < source->Faces(); ++face) {
        if (!source->dirty[face])
            continue;
        for (int level = 0; level < levels; ++level) {
            const Texture::Level& from = source->table[size_t(first + level)];
            std::memcpy(destination->LevelData(face, level), source->LevelData(face, first + level), from.size);
        }
        const int uploaded = BackendUploadTexture(destination, face);
        if (uploaded != kOk)
            return uploaded;
        source->dirty[face] = false;
    }
    return kOk;
}

int Device::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination, int x, int y)
{
    if (!source || !destination || source == destination || source->pool != kPoolSystemMem ||
        destination->pool != kPoolDefault || source->format != destination->format)
        return kErrInvalidCall;
    Rect from;
    if (!ClipToSurface(sourceRect, source->width, source->height, &from))
        return kErrInvalidCall;
    const int32_t width = from.right - from.left;
    const int32_t height = from.bottom - from.top;
    // The whole rectangle must land inside the destination; a block format copies whole
    // blocks only.
    if (x < 0 || y < 0 || x > destination->width - width || y > destination->height - height)
        return kErrInvalidCall;
    if (IsBlockCompressed(source->format) &&
        ((from.left | from.top | x | y) % 4 != 0 || (width % 4 != 0 && from.right != source->width) ||
         (height % 4 != 0 && from.bottom != source->height)))
        return kErrInvalidCall;
    const Rect to{x, y, x + width, y + height};
    // Every byte of the rectangle is written below, so what the GL holds there now is not
    // read back first (a read back would wait for every draw on the target).
    const PixelView in = ViewOf(source, from);
    const MutablePixelView out = MutableViewOf(destination, to);
    const uint32_t rowBytes = FormatRowPitch(source->format, width);
    const int32_t rows = FormatRowCount(source->format, height);
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(out.bits + size_t(row) * out.pitch, in.bits + size_t(row) * in.pitch, rowBytes);
    if (GlHeld(destination))
        return BackendPushSurface(destination, to);
    return destination->container ? BackendUploadTexture(destination->container, destination->face) : kOk;
}

int Device::UpdateSurfaceKeyed(Surface* source, const Rect* sourceRect, Surface* destination, int x, int y,
                               uint32_t colourKey, int width, int height)
{
    auto is32 = [](int32_t format) { return format == kFormatA8R8G8B8 || format == kFormatX8R8G8B8; };
    if (!source || !destination || source == destination || source->pool != kPoolSystemMem ||
        destination->pool != kPoolDefault || !is32(source->format) || !is32(destination->format) || width < 0 ||
        height < 0)
        return kErrInvalidCall;
    Rect from;
    if (!ClipToSurface(sourceRect, source->width, source->height, &from))
        return kErrInvalidCall;
    const int32_t fromWidth = from.right - from.left;
    const int32_t fromHeight = from.bottom - from.top;
    const int32_t toWidth = width > 0 ? width : fromWidth;
    const int32_t toHeight = height > 0 ? height : fromHeight;
    if (x < 0 || y < 0 || x > destination->width - toWidth || y > destination->height - toHeight)
        return kErrInvalidCall;
    const Rect to{x, y, x + toWidth, y + toHeight};
    if (GlHeld(destination))
        BackendPullSurface(destination, to);
    const PixelView in = ViewOf(source, from);
    // Written through DataToWrite: the rectangle alone changes under the last fill.
    uint8_t* const pixels = destination->DataToWrite(to);
    const MutablePixelView out{pixels + size_t(to.top) * destination->Pitch() + size_t(to.left) * 4u,
                               destination->Pitch(), toWidth, toHeight, destination->format};
    const uint32_t key = colourKey & 0x00FFFFFFu;
    // A pixel equal to the key (alpha included) leaves what was under it. Written as a
    // choice between the two rather than a skipped store, so that a row compiles to
    // vector compares and blends.
    const auto copyPixel = [key](const uint8_t* from, uint8_t* to) {
        uint32_t pixel = 0;
        uint32_t under = 0;
        std::memcpy(&pixel, from, 4);
        std::memcpy(&under, to, 4);
        const uint32_t kept = pixel != key ? pixel : under;
        std::memcpy(to, &kept, 4);
    };
    if (fromWidth == toWidth && fromHeight == toHeight) {
        // Unscaled (every glyph of a surface-mode font): pixel for pixel.
        for (int32_t row = 0; row < toHeight; ++row)
            CopyKeyedRow(in.bits + size_t(row) * in.pitch, out.bits + size_t(row) * out.pitch, toWidth, key);
    } else {
        // Scaled. The columns are the same on every row: worked out once per stretch of
        // them, on the stack.
        constexpr int32_t kColumnBatch = 256;
        int32_t columns[kColumnBatch];
        for (int32_t first = 0; first < toWidth; first += kColumnBatch) {
            const int32_t count = std::min(kColumnBatch, toWidth - first);
            CentreSampler columnSampler(fromWidth, toWidth, first);
            for (int32_t i = 0; i < count; ++i)
                columns[i] = columnSampler.Next();
            CentreSampler rowSampler(fromHeight, toHeight, 0);
            for (int32_t row = 0; row < toHeight; ++row) {
                const uint8_t* inRow = in.bits + size_t(rowSampler.Next()) * in.pitch;
                uint8_t* outRow = out.bits + size_t(row) * out.pitch + size_t(first) * 4u;
                for (int32_t i = 0; i < count; ++i)
                    copyPixel(inRow + size_t(columns[i]) * 4u, outRow + size_t(i) * 4u);
            }
        }
    }
    if (GlHeld(destination))
        return BackendPushSurface(destination, to);
    return destination->container ? BackendUploadTexture(destination->container, destination->face) : kOk;
}

int Device::GetRenderTargetData(Surface* renderTarget, Surface* destination)
{
    if (!renderTarget || !destination || !(renderTarget->usage & kUsageRenderTarget) ||
        destination->pool != kPoolSystemMem || renderTarget->width != destination->width ||
        renderTarget->height != destination->height || renderTarget->format != destination->format)
        return kErrInvalidCall;
    const int pulled = BackendPullSurface(renderTarget, Rect{0, 0, renderTarget->width, renderTarget->height});
    if (pulled != kOk)
        return pulled;
    const Rect all{0, 0, renderTarget->width, renderTarget->height};
    const PixelView in = ViewOf(renderTarget, all);
    const MutablePixelView out = MutableViewOf(destination, all);
    const uint32_t rowBytes = FormatRowPitch(renderTarget->format, renderTarget->width);
    for (int32_t row = 0; row < renderTarget->height; ++row)
        std::memcpy(out.bits + size_t(row) * out.pitch, in.bits + size_t(row) * in.pitch, rowBytes);
    return kOk;
}

int Device::ColorFill(Surface* surface, const Rect* rect, uint32_t colour)
{
    if (!surface || (surface->pool != kPoolDefault && !(surface->usage & kUsageRenderTarget)))
        return kErrInvalidCall;
    Rect area;
    if (!ClipToSurface(rect, surface->width, surface->height, &area))
        return kOk;
    const int bpp = FormatBytesPerPixel(surface->format);
    if (bpp != 4 && bpp != 2)
        return kErrInvalidCall;
    // The colour is ARGB; smaller formats take it converted.
    uint32_t pixel = colour;
    if (bpp == 2) {
        const PixelView from{reinterpret_cast<const uint8_t*>(&colour), 4, 1, 1, kFormatA8R8G8B8, nullptr};
        uint16_t small = 0;
        if (!ConvertPixels(from, MutablePixelView{reinterpret_cast<uint8_t*>(&small), 2, 1, 1, surface->format},
                           Filter::kNone, 0, nullptr))
            return kErrInvalidCall;
        pixel = small;
    }
    // A target the GL holds is filled there alone: every read of its pixels asks the GL.
    if (!GlHeld(surface))
        surface->Fill(area, pixel);
    return BackendColorFill(surface, area, colour);
}

int Device::LoadSurfaceFromSurface(Surface* destination, const Rect* destinationRect, Surface* source,
                                   const Rect* sourceRect, bool triangleFilter, uint32_t colourKey)
{
    if (!destination || !source)
        return kErrInvalidCall;
    Rect from;
    if (!ClipToSurface(sourceRect, source->width, source->height, &from))
        return kErrInvalidCall;
    if (GlHeld(source)) {
        const int pulled = BackendPullSurface(source, from);
        if (pulled != kOk)
            return pulled;
    }
    return LoadSurfaceFromMemory(destination, destinationRect, ViewOf(source, from), triangleFilter, colourKey);
}

int Device::LoadSurfaceFromMemory(Surface* destination, const Rect* destinationRect, const PixelView& source,
                                  bool triangleFilter, uint32_t colourKey)
{
    Rect to;
    if (!destination || !source.bits || !ClipToSurface(destinationRect, destination->width, destination->height, &to))
        return kErrInvalidCall;
    if (GlHeld(destination))
        BackendPullSurface(destination, to);
    const MutablePixelView out = MutableViewOf(destination, to);
    const bool argb = out.format == kFormatA8R8G8B8 || out.format == kFormatX8R8G8B8;
    if (source.format == kFormatA8R8G8B8 && source.width == 1 && source.height == 1 && argb && colourKey == 0) {
        // One ARGB pixel over a 32-bit rectangle: a fill.
        for (int32_t row = 0; row < out.height; ++row)
            for (int32_t x = 0; x < out.width; ++x)
                std::memcpy(out.bits + size_t(row) * out.pitch + size_t(x) * 4u, source.bits, 4);
    } else if (source.format == out.format && source.width == out.width && source.height == out.height && colourKey == 0 &&
               !source.palette) {
        // The same pixels in the same format: rows are copied as they are.
        const uint32_t rowBytes = FormatRowPitch(source.format, source.width);
        for (int32_t row = 0; row < FormatRowCount(source.format, source.height); ++row)
            std::memcpy(out.bits + size_t(row) * out.pitch, source.bits + size_t(row) * source.pitch, rowBytes);
    } else if (!ConvertPixels(source, out, triangleFilter ? Filter::kTriangle : Filter::kNone, colourKey, nullptr)) {
        return kErrInvalidCall;
    }
    if (GlHeld(destination))
        return BackendPushSurface(destination, to);
    if (destination->container) {
        destination->container->AddDirtyRect(destination->face);
        return destination->container->pool == kPoolDefault
                   ? BackendUploadTexture(destination->container, destination->face)
                   : kOk;
    }
    return kOk;
}

int Device::ReadTextureLevel(Texture* texture, int face, int level, std::vector<uint32_t>* pixels)
{
    const Texture::Level* stored = texture ? texture->GetLevel(face, level) : nullptr;
    if (!stored || !pixels)
        return kErrInvalidCall;
    if (texture->glName)
        return BackendReadTexture(texture, face, level, pixels);
    pixels->assign(size_t(stored->width) * size_t(stored->height), 0);
    const PixelView in{texture->LevelData(face, level), stored->pitch, stored->width, stored->height, texture->format,
                       nullptr};
    const MutablePixelView out{reinterpret_cast<uint8_t*>(pixels->data()), uint32_t(stored->width) * 4u, stored->width,
                               stored->height, kFormatA8R8G8B8};
    if (texture->format == kFormatA8R8G8B8 || texture->format == kFormatX8R8G8B8) {
        for (int32_t row = 0; row < stored->height; ++row)
            std::memcpy(out.bits + size_t(row) * out.pitch, in.bits + size_t(row) * in.pitch, out.pitch);
        return kOk;
    }
    return ConvertPixels(in, out, Filter::kNone, 0, nullptr) ? kOk : kErrInvalidCall;
}

} // namespace plat::gfx
