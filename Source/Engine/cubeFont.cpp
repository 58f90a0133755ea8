// Fonts: the engine's font list, loading a sheet font, the sheet reader, measuring and
// drawing text in texture and surface mode.
//
// A sheet is an image laid out as a grid of cells. The last three pixels of its
// second-to-last row give, from right to left, the grid colour, the transparent colour
// and the end-marker colour; grid lines of the grid colour run along row 0 and column 0
// of every cell, and a glyph's width ends at the first end-marker pixel of its top row.
// Sheets come with the content and with mods, so the reader trusts none of it: a sheet
// without a grid, with cells too small or too large for the glyph records, or with more
// cells than there are bytes, is refused or cut rather than read past its ends.
#include "Engine/cubeFont.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"
#include "Platform/Fonts/Fonts.h"

namespace tarn {

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr uint32_t kRenderFlag40 = 0x40;
constexpr uint32_t kRenderFlag80 = 0x80;
constexpr uint32_t kLoadFlagsPlain = 0x1;
constexpr uint32_t kLoadFlagsSheet = 0x1002;
// Texture mode needs a texture larger than this on both sides.
constexpr int kSmallestTextureSide = 256;
// The largest cell a glyph record can describe: widths and heights are 8-bit fields.
constexpr int kLargestCell = 256;
constexpr int kSmallestCell = 2;
// Glyph positions are 16-bit fields.
constexpr int kLargestSheetSide = 65535;
// 16-bit format 5 (X1R5G5B5): its top bit is the pixel's alpha.
constexpr int kFormat1555 = 5;
constexpr uint16_t kTopBit = 0x8000;
constexpr int kLevelReferences[] = {191, 127, 63, 0, 8};
// Updated parts of the temporary view a text drawn onto another surface sets up.
constexpr uint32_t kTextViewUpdate = 0x13E;

const char* const kScreenTextShader = "L0SCREENT0";

// The font name of a file: without folder and extension, at most 63 characters, upper case.
void NameFromFile(const char* fileName, char* name)
{
    const char* start = GetFileNamePart(fileName);
    const char* dot = std::strrchr(start, '.');
    size_t length = dot ? size_t(dot - start) : std::strlen(start);
    length = std::min(length, size_t(cubeFont::kNameSize - 1));
    for (size_t i = 0; i < length; ++i)
        name[i] = AsciiUpper(start[i]);
    name[length] = '\0';
}

void UpperName(const char* text, char* name)
{
    size_t length = std::min(std::strlen(text), size_t(cubeFont::kNameSize - 1));
    for (size_t i = 0; i < length; ++i)
        name[i] = AsciiUpper(text[i]);
    name[length] = '\0';
}

bool IsSheetFile(const char* fileName)
{
    const std::string upper = StringToUpper(fileName);
    return upper.find(".BMP") != std::string::npos || upper.find(".TGA") != std::string::npos;
}

int RoundToPowerOfTwo(cubeGraphicsDevice* device, int value)
{
    device->NextPowerOfTwo(&value);
    return value;
}

// Windows-font rendering.
constexpr int kFirstRasterGlyph = 32;
constexpr int kLastRasterGlyph = 126;
constexpr int kSheetColumns = 16;
constexpr int kSheetRows = 14;
constexpr uint32_t kSheetGrid = 0xFFFF0000u;
constexpr uint32_t kSheetEndMarker = 0xFF00FF00u;
constexpr uint32_t kSheetBackground = 0xFF0000FFu;
constexpr uint32_t kWhiteOnBlack = 0x8000;
constexpr uint32_t kBlackOnWhite = 0x10000;

bool EndsWithNoCase(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && StringToUpper(text + length - suffixLength) == StringToUpper(suffix);
}

// The grey level of a pixel: trunc(min(255, 0.59 G + 0.3 R + 0.11 B)).
uint32_t GreyLevel(uint32_t rgb)
{
    const double level = 0.59 * ((rgb >> 8) & 0xFF) + 0.3 * ((rgb >> 16) & 0xFF) + 0.11 * (rgb & 0xFF);
    return static_cast<uint32_t>(std::min(255.0, level));
}

// The text colour over the background at a coverage, as an antialiased text draws it.
uint32_t Blend(uint32_t text, uint32_t background, uint32_t coverage)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t t = (text >> shift) & 0xFF;
        const uint32_t b = (background >> shift) & 0xFF;
        out |= ((t * coverage + b * (255 - coverage) + 127) / 255) << shift;
    }
    return out;
}

// The texture pixel of a drawn pixel (RGB) for the creation flags.
uint32_t ConvertPixel(uint32_t pixel, uint32_t text, uint32_t background, uint32_t flags)
{
    const uint32_t level = GreyLevel(pixel);
    if (flags & (kWhiteOnBlack | kBlackOnWhite)) {
        const bool white = (flags & kWhiteOnBlack) != 0;
        if (pixel == background)
            return white ? 0u : 0x00FFFFFFu;
        if (pixel == text)
            return white ? 0xFFFFFFFFu : 0xFF000000u;
        const uint32_t grey = white ? level : (level == 0 ? 1u : 0u);
        return (level << 24) | (grey << 16) | (grey << 8) | grey;
    }
    if (pixel == background)
        return pixel;
    if (pixel == text)
        return kAlphaMask | pixel;
    return (level << 24) | pixel;
}

// The listed font, without reporting.
cubeFont* Listed(const char* upperName)
{
    PtrList<cubeFont>& fonts = cubeEngine::GetFontList();
    for (int i = 0; i < fonts.GetCount(); ++i) {
        cubeFont* font = fonts.GetAt(i);
        if (font && std::strcmp(font->name, upperName) == 0)
            return font;
    }
    return nullptr;
}

bool IsListed(const cubeFont* wanted)
{
    PtrList<cubeFont>& fonts = cubeEngine::GetFontList();
    for (int i = 0; i < fonts.GetCount(); ++i)
        if (fonts.GetAt(i) == wanted)
            return true;
    return false;
}

// The pixels of a locked sheet, read and written as 16- or 32-bit values.
class SheetPixels {
public:
    SheetPixels(uint8_t* bits, int pitch, int bytesPerPixel) : bits_(bits), pitch_(pitch), bytes_(bytesPerPixel) {}

    uint32_t Get(int x, int y) const
    {
        const uint8_t* at = bits_ + ptrdiff_t(y) * pitch_ + ptrdiff_t(x) * bytes_;
        if (bytes_ == 2) {
            uint16_t value = 0;
            std::memcpy(&value, at, 2);
            return value;
        }
        uint32_t value = 0;
        std::memcpy(&value, at, 4);
        return value;
    }

    void Set(int x, int y, uint32_t value)
    {
        uint8_t* at = bits_ + ptrdiff_t(y) * pitch_ + ptrdiff_t(x) * bytes_;
        if (bytes_ == 2) {
            const auto narrow = static_cast<uint16_t>(value);
            std::memcpy(at, &narrow, 2);
        } else {
            std::memcpy(at, &value, 4);
        }
    }

private:
    uint8_t* bits_;
    int pitch_;
    int bytes_;
};

int BytesPerPixel(int format)
{
    switch (format) {
    case 5:
    case 6: return 2;
    case 7:
    case 8:
    case 14: return 4;
    default: return 0;
    }
}

// The shared vertex array of texture-mode text.
struct FontVertexArray {
    std::vector<cubeScreenVertex> vertices; // size() is the capacity; empty until first use
};

FontVertexArray*& VertexArrayInstance()
{
    static FontVertexArray* instance = nullptr;
    return instance;
}

FontVertexArray& VertexArray()
{
    FontVertexArray*& instance = VertexArrayInstance();
    if (!instance)
        instance = new FontVertexArray;
    return *instance;
}

} // namespace

// ---- The shared vertex array ----

float* cubeFontVertices::Reserve(int count)
{
    std::vector<cubeScreenVertex>& vertices = VertexArray().vertices;
    size_t capacity = vertices.empty() ? size_t(kInitialCapacity) : vertices.size();
    while (capacity < size_t(std::max(count, 0)))
        capacity *= 2;
    if (capacity != vertices.size())
        vertices.resize(capacity);
    return Data();
}

float* cubeFontVertices::Data()
{
    std::vector<cubeScreenVertex>& vertices = VertexArray().vertices;
    return vertices.empty() ? nullptr : &vertices.front().x;
}

int cubeFontVertices::Capacity() { return static_cast<int>(VertexArray().vertices.size()); }

void cubeFontVertices::Reset()
{
    delete VertexArrayInstance();
    VertexArrayInstance() = nullptr;
}

// ---- The engine's font list ----

int cubeEngine::CreateFont(const char* fileName, uint32_t creationFlags, cubeFont** font, const char* nameOverride,
                           bool forceNew)
{
    return CreateFontEx(fileName, 0, 0, 0x00FFFFFFu, 0, creationFlags, font, nameOverride, forceNew);
}

int cubeEngine::CreateFontEx(const char* fileName, int size, int weight, uint32_t colour, uint32_t background,
                             uint32_t creationFlags, cubeFont** font, const char* nameOverride, bool forceNew)
{
    if (font)
        *font = nullptr;
    if (!fileName || !font) {
        cubeErrorTrack::SetError(-1, "Invalid font name");
        return -1;
    }
    char name[cubeFont::kNameSize] = {};
    if (nameOverride && nameOverride[0])
        UpperName(nameOverride, name);
    else
        NameFromFile(fileName, name);

    cubeFont* made = forceNew ? nullptr : Listed(name);
    if (!made) {
        made = new cubeFont;
        std::memcpy(made->name, name, sizeof(name));
        if (made->Load(fileName, size, weight, colour, background, creationFlags) != 0) {
            delete made;
            return -1;
        }
        GetFontList().PushBack(made, true);
    }
    ++made->referenceCount;
    *font = made;
    return 0;
}

void cubeEngine::ReleaseFont(cubeFont* font)
{
    // A font the list no longer holds (the engine was shut down since) is gone already.
    if (!font || !IsListed(font))
        return;
    if (--font->referenceCount > 0)
        return;
    font->ReleaseImage();
    GetFontList().Remove(font, true);
}

cubeFont* cubeEngine::FindFont(const char* name)
{
    if (!name) {
        cubeErrorTrack::SetError(-1, "Invalid font name");
        return nullptr;
    }
    char upper[cubeFont::kNameSize] = {};
    UpperName(name, upper);
    // A longer name than a font can hold matches none.
    if (std::strlen(name) >= size_t(cubeFont::kNameSize))
        return nullptr;
    return Listed(upper);
}

void cubeEngine::SetFontBlend(const char* name, int, uint32_t blendFlags, uint32_t renderFlags, uint32_t alphaMode,
                              int alphaLevel)
{
    if (cubeFont* font = FindFont(name)) {
        font->blendFlags = blendFlags;
        font->renderFlags = renderFlags;
        font->SetAlphaTest(alphaMode, alphaLevel);
    }
}

int cubeEngine::DrawTextByName(const char* fontName, const char* text, float x, float y, cubeSurface* target)
{
    if (!fontName) {
        cubeErrorTrack::SetError(-1, "Invalid font name");
        return 0;
    }
    cubeFont* font = FindFont(fontName);
    if (!font) {
        cubeErrorTrack::SetError(-1, "Invalid font name %s", fontName);
        return 0;
    }
    font->DrawText(text, x, y, target);
    return 0;
}

// ---- The font ----

// Glyphs of a surface-mode font stretched to the sizes they were drawn at. A menu shown at
// a screen size other than the one it was laid out for draws every glyph of every text
// scaled, on every frame, and the device's scaled keyed copy finds each pixel's source on
// its own: several times the work of a 1:1 keyed copy. A stretched glyph holds exactly the
// pixels the scaled copy takes (the centre of each destination pixel mapped into the
// glyph's rectangle, as the device maps it), keyed ones included, so that its 1:1 keyed
// copy leaves the target as the scaled copy of the image would. Glyphs are kept by their
// size rather than by the scale, so that texts narrowed to fit their boxes, whose scales
// all differ, share the sizes they come to.
class cubeFontStretches {
public:
    static constexpr int kPageSide = 512;
    static constexpr size_t kPages = 4;
    // Sizes remembered, stretched or not, before all are forgotten.
    static constexpr size_t kPlaces = 8192;

    // Where a glyph of one size lies, once it has been asked for by two texts.
    struct Place {
        int page = -1; // -1: seen in one text only
        int x = 0, y = 0;
        uint32_t text = 0;
    };
    // A row of glyphs of one height across a page.
    struct Shelf {
        int y = 0, height = 0, nextX = 0;
    };
    struct Page {
        cubeSurface* surface = nullptr; // owned
        std::vector<Shelf> shelves;
        int nextY = 0;
    };

    ~cubeFontStretches() { Clear(); }

    void Clear()
    {
        for (Page& page : pages) {
            page.surface->ReleaseDeviceObjects();
            delete page.surface;
        }
        pages.clear();
        places.clear();
    }

    // The glyph's character, its rectangle in the image and its size on the target.
    static uint64_t Key(int index, int own, int rows, int wide, int high)
    {
        return uint64_t(index & 0xFF) | uint64_t(own & 0x3FF) << 8 | uint64_t(rows & 0x3FF) << 18 |
               uint64_t(wide & 0xFFFF) << 28 | uint64_t(high & 0xFFFF) << 44;
    }

    // Room for a wide x high glyph: its page and corner; false when every page is full.
    bool Room(int wide, int high, int format, Place* place)
    {
        for (size_t i = 0; i < pages.size(); ++i) {
            Page& page = pages[i];
            for (Shelf& shelf : page.shelves)
                if (shelf.height == high && shelf.nextX + wide <= kPageSide) {
                    *place = {int(i), shelf.nextX, shelf.y, place->text};
                    shelf.nextX += wide;
                    return true;
                }
            if (page.nextY + high <= kPageSide) {
                page.shelves.push_back({page.nextY, high, wide});
                *place = {int(i), 0, page.nextY, place->text};
                page.nextY += high;
                return true;
            }
        }
        if (pages.size() == kPages)
            return false;
        auto* surface = new cubeSurface;
        if (surface->CreateDeviceObjects(kPageSide, kPageSide, format, kSurfaceSystemSurface) != 0) {
            surface->ReleaseDeviceObjects();
            delete surface;
            return false;
        }
        pages.push_back({surface, {{0, high, wide}}, high});
        *place = {int(pages.size() - 1), 0, 0, place->text};
        return true;
    }

    std::vector<Page> pages;
    std::unordered_map<uint64_t, Place> places;
    const cubeSurface* image = nullptr; // the sheet they were stretched from
};

// Whole texts of a surface-mode font, each composed once into a surface of its own. A page
// of the menus or the race's boxes draws the same texts at the same places frame after
// frame, and each glyph copied on its own is a call through the device and a keyed copy
// a few pixels wide. A kept text holds the pixels its glyph copies would leave, in order,
// over the key: one keyed copy of it leaves the target as they would. A text is kept by
// its bytes, the scales and the point it starts at (the glyphs' places follow from them);
// its height on the target does not change its pixels.
class cubeFontTexts {
public:
    // Texts remembered, kept or not, and the pixels of those kept, before they are forgotten.
    static constexpr size_t kTexts = 2048;
    static constexpr size_t kPixels = size_t(1) << 19;

    struct Text {
        cubeSurface* surface = nullptr; // owned: the rectangle around its ink; null for none
        bool composed = false;          // false: drawn in one text only so far
        int left = 0;                   // the ink's left edge on the target
        int top = 0;                    // and its first row below the glyphs' top
        int width = 0, height = 0;
        int right = 0;                  // the right edge of its glyphs on the target
        uint32_t text = 0;              // the font's text that first drew it
    };

    ~cubeFontTexts() { Clear(); }

    static void Release(Text& text)
    {
        if (text.surface) {
            text.surface->ReleaseDeviceObjects();
            delete text.surface;
            text.surface = nullptr;
        }
    }

    void Clear()
    {
        for (auto& [key, text] : texts)
            Release(text);
        texts.clear();
        pixels = 0;
    }

    // Room for one more text: those drawn once are forgotten first, then all of them.
    void MakeRoom(size_t morePixels)
    {
        if (texts.size() < kTexts && pixels + morePixels <= kPixels)
            return;
        for (auto at = texts.begin(); at != texts.end();)
            at = at->second.composed ? std::next(at) : texts.erase(at);
        if (texts.size() >= kTexts / 2 || pixels + morePixels > kPixels)
            Clear();
    }

    // The key of a text: the scales, the proportional flag and the starting x, then its bytes.
    static void Key(std::string* key, const uint8_t* bytes, size_t length, float x, float scaleX, float scaleY,
                    bool proportional)
    {
        const float numbers[3] = {x, scaleX, scaleY};
        key->assign(reinterpret_cast<const char*>(numbers), sizeof numbers);
        key->push_back(proportional ? 'p' : 'f');
        key->append(reinterpret_cast<const char*>(bytes), length);
    }

    std::unordered_map<std::string, Text> texts;
    size_t pixels = 0;
    const cubeSurface* image = nullptr; // the sheet they were composed from
    std::string key;                    // the one looked up, kept for its room
};

// The vertices of texture-mode texts as their glyphs left them. The race's boxes draw
// the same labels and values at the same places frame after frame; a text met again with
// everything its vertices follow from unchanged (its bytes, the point it starts at, the
// scales, the colour and the shadow's offset) takes them as they were. The table is
// direct-mapped: a text that changes every frame (a clock) takes one entry, over and over,
// and the entries keep their room. Thirty-two of them hold a race HUD's texts; a long
// text's vertices take kilobytes, so more would cost memory a full field cannot spare.
class cubeFontRuns {
public:
    static constexpr size_t kEntries = 32;

    struct Params {
        float x, y, scaleX, scaleY, shadowOffset;
        uint32_t colour, flags;
        int32_t cellWidth, cellHeight, glyphEnd;
        uint32_t shadow; // 1 when a shadow pass comes first
    };
    struct Entry {
        bool used = false;
        Params params{};
        std::string bytes;
        std::vector<cubeScreenVertex> vertices;
    };

    // Every text drawn is looked up here, frame after frame: the bytes are mixed eight at
    // a time. Any spread of the slots will do, as an entry is taken only when it matches.
    static size_t Slot(const Params& params, const uint8_t* bytes, size_t length)
    {
        uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
        const auto mixWord = [&hash](uint64_t word) {
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        };
        const auto mix = [&mixWord](const uint8_t* at, size_t count) {
            for (; count >= 8; at += 8, count -= 8) {
                uint64_t word = 0;
                std::memcpy(&word, at, 8);
                mixWord(word);
            }
            if (count > 0) {
                uint64_t word = 0;
                std::memcpy(&word, at, count);
                mixWord(word ^ (uint64_t(count) << 56));
            }
        };
        mix(reinterpret_cast<const uint8_t*>(&params), sizeof params);
        mix(bytes, length);
        return size_t(hash ^ (hash >> 29)) % kEntries;
    }

    // The entry holding this text, or null.
    Entry* Find(size_t slot, const Params& params, const uint8_t* bytes, size_t length)
    {
        Entry& entry = entries[slot];
        if (!entry.used || std::memcmp(&entry.params, &params, sizeof params) != 0 || entry.bytes.size() != length ||
            std::memcmp(entry.bytes.data(), bytes, length) != 0)
            return nullptr;
        return &entry;
    }

    void Clear()
    {
        for (Entry& entry : entries)
            entry.used = false;
    }

    Entry entries[kEntries];
    const cubeSurface* image = nullptr; // the texture the glyphs' coordinates are in
};

namespace {

// A font's cache of what it drew from its sheet (stretched glyphs, whole texts): made on
// first use, and emptied when the sheet it was made from is no longer the font's.
template <class Cache>
Cache& CacheOfSheet(std::unique_ptr<Cache>& cache, const cubeSurface* sheet)
{
    if (!cache)
        cache = std::make_unique<Cache>();
    if (cache->image != sheet) {
        cache->Clear();
        cache->image = sheet;
    }
    return *cache;
}

bool Is32Bit(int format) { return format == kPixelFormatA8R8G8B8 || format == kPixelFormatX8R8G8B8; }

// The source index of destination pixel i of `to` taken from `from`: its centre mapped
// into the source, as the device's scaled copy maps it.
int CentreSample(int i, int from, int to) { return int((int64_t(i) * 2 + 1) * from / (int64_t(to) * 2)); }

} // namespace

cubeFont::cubeFont() = default;

namespace {
std::atomic<uint32_t> gFontsDestroyed{0};
} // namespace

cubeFont::~cubeFont()
{
    ReleaseImage();
    gFontsDestroyed.fetch_add(1, std::memory_order_relaxed);
}

uint32_t cubeFont::Destroyed() { return gFontsDestroyed.load(std::memory_order_relaxed); }

void cubeFont::ReleaseStretches()
{
    stretches_.reset();
    texts_.reset();
    runs_.reset();
}

cubeSurface* cubeFont::StretchedGlyph(const cubeGlyph& glyph, int own, int rows, int wide, int high, int* sourceX,
                                      int* sourceY)
{
    using Stretches = cubeFontStretches;
    // The device's keyed copy takes its source from system memory only; a sheet held
    // elsewhere is copied another way, which the stretched glyphs would not match.
    if (!image || (image->flags & kSurfaceKindBits) != kSurfaceSystemSurface || !Is32Bit(image->format))
        return nullptr;
    if (own < 1 || rows < 1 || wide > Stretches::kPageSide || high > Stretches::kPageSide ||
        glyph.x + own > image->width || glyph.y + rows > image->height)
        return nullptr;
    Stretches& all = CacheOfSheet(stretches_, image);
    const int index = int(&glyph - glyphs);
    const uint64_t key = Stretches::Key(index, own, rows, wide, high);
    auto found = all.places.find(key);
    if (found == all.places.end()) {
        // A size first met in this text is copied from the image: a text drawn once at a
        // passing scale (an animation) stretches nothing.
        if (all.places.size() >= Stretches::kPlaces)
            all.Clear();
        all.places.emplace(key, Stretches::Place{-1, 0, 0, textsDrawn_});
        return nullptr;
    }
    Stretches::Place place = found->second;
    if (place.page < 0) {
        if (place.text == textsDrawn_)
            return nullptr;
        if (!all.Room(wide, high, image->format, &place)) {
            // Every page is full: the sizes of the texts drawn from now on fill them again.
            all.Clear();
            return nullptr;
        }
        cubeSurface* to = all.pages[size_t(place.page)].surface;
        // Reading the image leaves its copied-since-changed mark as the copies left it.
        const uint32_t changed = image->flags & kSurfaceChanged;
        const auto* from = static_cast<const uint8_t*>(image->Lock(0, 0, 0));
        const int fromPitch = image->lockPitch > 0 ? image->lockPitch : image->width * 4;
        bool made = false;
        if (from) {
            if (auto* bits = static_cast<uint8_t*>(to->Lock(0, 0, 0))) {
                const int toPitch = to->lockPitch > 0 ? to->lockPitch : to->width * 4;
                for (int row = 0; row < high; ++row) {
                    const uint8_t* in = from + size_t(glyph.y + CentreSample(row, rows, high)) * size_t(fromPitch);
                    uint8_t* out = bits + size_t(place.y + row) * size_t(toPitch) + size_t(place.x) * 4u;
                    for (int column = 0; column < wide; ++column)
                        std::memcpy(out + size_t(column) * 4u,
                                    in + size_t(glyph.x + CentreSample(column, own, wide)) * 4u, 4);
                }
                to->Unlock(0, 0, 0);
                made = true;
            }
            image->Unlock(0, 0, 0);
        }
        image->flags = (image->flags & ~kSurfaceChanged) | changed;
        if (!made)
            return nullptr;
        found->second = place;
        ++stretchedGlyphs;
    }
    *sourceX = place.x;
    *sourceY = place.y;
    return all.pages[size_t(place.page)].surface;
}

int cubeFont::PixelHeight(int pointSize) { return static_cast<int>(std::trunc(static_cast<double>(pointSize) * 1.045)); }

int cubeFont::Load(const char* fileName, int size, int weight, uint32_t initColour, uint32_t background, uint32_t creationFlags)
{
    if (!fileName)
        return -1;
    if (!name[0])
        NameFromFile(fileName, name);
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (device)
        shader = device->FindShader(kScreenTextShader, 0);

    if (!IsSheetFile(fileName))
        return LoadWindowsFont(fileName, size, weight, initColour, background, creationFlags);
    if (!device)
        return -1;

    uint32_t loadFlags = (creationFlags & kFontSheetLoadFlags) ? kLoadFlagsSheet : kLoadFlagsPlain;
    if (creationFlags & kFontKeepTransparent)
        loadFlags |= kSurfaceKeepColourKey;
    if (creationFlags & kFontTextureMode) {
        const cubeAdapterInfo* adapter = device->GetAdapter(device->GetCurrentAdapterIndex());
        // An adapter without a recorded limit limits nothing.
        if (adapter && ((adapter->maxTextureWidth > 0 && adapter->maxTextureWidth <= kSmallestTextureSide) ||
                        (adapter->maxTextureHeight > 0 && adapter->maxTextureHeight <= kSmallestTextureSide)))
            creationFlags &= ~kFontTextureMode;
    }
    const bool textureMode = (creationFlags & kFontTextureMode) != 0;
    const int format = textureMode ? kPixelFormatA8R8G8B8 : device->GetTextureFormat(32, true);
    flags |= creationFlags;
    if (creationFlags & kFontRenderFlag40)
        renderFlags |= kRenderFlag40;
    if (creationFlags & kFontKeepTransparent)
        renderFlags |= kRenderFlag80;

    auto* sheet = new cubeSurface;
    image = sheet;
    if (sheet->LoadImage(fileName, 0, 0, format, loadFlags, 0) != 0 || ReadSheet(sheet, textureMode) != 0) {
        ReleaseImage();
        return -1;
    }

    if (textureMode) {
        char textureName[kNameSize + 4] = {};
        std::snprintf(textureName, sizeof(textureName), "%sTEX", name);
        const int side[2] = {RoundToPowerOfTwo(device, sheet->width), RoundToPowerOfTwo(device, sheet->height)};
        cubeTexture* made = nullptr;
        if (cubeEngine::CreateTexture(&made, textureName, side[0], side[1], kPixelFormatA8R8G8B8, 1,
                                      kSurfaceSystemTexture, 0) != 0) {
            ReleaseImage();
            return -1;
        }
        made->CopyRectFrom(0, 0, sheet, 0, 0, sheet->width, sheet->height, int(transparentColour), 0, 0);
        ReleaseImage();
        texture = made;
        image = made;
        if (!(loadFlags & kSurfaceKeepColourKey))
            renderFlags &= ~kRenderFlag80;
        colour = initColour;
        blendFlags = (colour & kAlphaMask) ? (blendFlags | kFontBlendAlpha) : (blendFlags & ~kFontBlendAlpha);
    }
    // A surface-mode font keeps the sheet's transparent colour as the key of its glyph
    // copies, with or without flag 0x10: the reader wrote it over every grid, background
    // and marker pixel, and a copy without it would set each glyph on a black box.
    return 0;
}

int cubeFont::RasterSide(int pointSize)
{
    if (pointSize >= 57)
        return 2048;
    if (pointSize >= 29)
        return 1024;
    if (pointSize >= 21)
        return 512;
    return 256;
}

uint32_t cubeFont::RasterAlphaReference(uint32_t creationFlags)
{
    if (creationFlags & kFontAlphaRef191)
        return 191;
    if (creationFlags & kFontAlphaRef127)
        return 127;
    if (creationFlags & kFontAlphaRef63)
        return 63;
    return 1;
}

int cubeFont::LoadWindowsFont(const char* fileName, int size, int weight, uint32_t initColour, uint32_t background,
                              uint32_t creationFlags)
{
    // The face: a ".ttf" file of the content, read through the file layer, or a system
    // face of the font's name. A face that is not there fails as Windows refusing the font.
    const int cellHeight = size > 0 ? PixelHeight(size) : kDefaultCellHeight;
    const bool italic = (creationFlags & kFontItalic) != 0;
    std::unique_ptr<plat::fonts::Face> face;
    if (EndsWithNoCase(fileName, ".ttf")) {
        size_t length = 0;
        if (char* bytes = VfsLoadFile(fileName, &length)) {
            std::vector<uint8_t> data(bytes, bytes + length);
            std::free(bytes);
            face = plat::fonts::Face::OpenMemory(std::move(data), cellHeight, weight, italic);
        }
    } else {
        const std::string path = plat::fonts::FindFace(name);
        if (!path.empty())
            face = plat::fonts::Face::OpenFile(path, cellHeight, weight, italic);
    }
    if (!face || !cubeEngine::GetDevice()) {
        SetError(-1, "Win32 error creating font %s", name);
        return -1;
    }
    flags |= creationFlags | kFontTextureMode | kFontProportional;
    colour = initColour;
    transparentColour = background;
    pointSize = size;
    const int result = (creationFlags & kFontGlyphSheet) ? RenderGlyphSheet(*face, true)
                                                         : Rasterise(*face, RasterSide(size));
    if (result != 0)
        return -1;
    if ((creationFlags & kFontKeepTransparent) && (colour & kAlphaMask))
        blendFlags |= kFontBlendAlpha;
    if (creationFlags & kFontRenderFlag40)
        renderFlags |= kRenderFlag40;
    if (creationFlags & kFontKeepTransparent)
        renderFlags |= kRenderFlag80;
    alphaReference = RasterAlphaReference(creationFlags);
    return 0;
}

namespace {
// One character's place in the rasteriser's layout.
struct RasterGlyph {
    plat::fonts::GlyphMetrics metrics;
    int x = 0;
    int y = 0;
};

// Underline and strike-out lines across a glyph's box of the coverage.
void DrawGlyphLines(uint8_t* coverage, int side, int x, int y, int width, int ascent, int cellHeight, uint32_t flags)
{
    const int thickness = std::max(1, cellHeight / 16);
    auto line = [&](int top) {
        for (int row = top; row < top + thickness; ++row) {
            if (row < 0 || row >= side)
                continue;
            for (int column = std::max(0, x); column < std::min(side, x + width); ++column)
                coverage[ptrdiff_t(row) * side + column] = 255;
        }
    };
    if (flags & kFontUnderline)
        line(y + std::min(cellHeight - thickness, ascent + 1));
    if (flags & kFontStrikeOut)
        line(y + ascent * 2 / 3);
}
} // namespace

int cubeFont::Rasterise(plat::fonts::Face& face, int side)
{
    // New glyphs: no text keeps the vertices the old ones left.
    runs_.reset();
    cubeTexture* made = nullptr;
    if (cubeEngine::CreateTexture(&made, name, side, side, kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0) != 0 ||
        !made) {
        SetError(-1, "Error creating scanning texture for font %s", name);
        return -1;
    }
    // The cell: the largest extent over the characters.
    RasterGlyph glyph[kLastRasterGlyph - kFirstRasterGlyph + 1];
    cellWidth = 1;
    cellHeight = 1;
    for (int c = kFirstRasterGlyph; c <= kLastRasterGlyph; ++c) {
        plat::fonts::GlyphMetrics& metrics = glyph[c - kFirstRasterGlyph].metrics;
        face.GetMetrics(static_cast<uint8_t>(c), &metrics);
        cellWidth = std::max(cellWidth, metrics.extentWidth & 0xFF);
        cellHeight = std::max(cellHeight, metrics.extentHeight);
    }
    // The glyphs side by side, rows breaking at the side, drawn as coverage.
    std::vector<uint8_t> coverage(size_t(side) * size_t(side), 0);
    int x = 0, y = 0;
    for (int c = kFirstRasterGlyph; c <= kLastRasterGlyph; ++c) {
        RasterGlyph& g = glyph[c - kFirstRasterGlyph];
        const int cx = g.metrics.extentWidth;
        const int cy = g.metrics.extentHeight;
        const int pad = static_cast<int>(std::ceil(cy * 0.3));
        if (x + cellWidth > side) {
            y += cy + 1;
            x = 0;
        }
        g.x = x;
        g.y = y;
        face.Draw(static_cast<uint8_t>(c), coverage.data(), side, side, side, x, y);
        DrawGlyphLines(coverage.data(), side, x, y, cx, face.GetAscent(), cellHeight, flags);
        cubeGlyph& record = glyphs[c - kFirstGlyph];
        const float cSpacing = std::trunc(g.metrics.c);
        const int width = static_cast<int>(std::trunc(float(cx) - std::min(g.metrics.c, 0.0f)));
        record.x = static_cast<uint16_t>(std::clamp(x, 0, 65535));
        record.y = static_cast<uint16_t>(std::clamp(y, 0, 65535));
        record.height = static_cast<uint8_t>(std::clamp(cy, 0, 255));
        record.width = static_cast<uint8_t>(std::clamp(width, 0, 255));
        record.a = static_cast<uint8_t>(static_cast<int>(std::trunc(g.metrics.a)));
        record.c = static_cast<int8_t>(std::clamp(static_cast<int>(cSpacing), -128, 127));
        record.u0 = float(x) / float(side);
        record.v0 = float(y) / float(side);
        record.u1 = float(x + record.width) / float(side);
        record.v1 = float(y + record.height) / float(side);
        x += cx + 2 * pad;
    }
    columns = side / cellWidth;
    rows = side / cellHeight;
    glyphEnd = kLastRasterGlyph + 1;

    texture = made;
    image = made;
    auto* bits = static_cast<uint8_t*>(made->Lock(kSurfaceSystemTexture, 0, 0));
    // A texture that cannot be locked keeps its glyph records and no pixels.
    if (!bits)
        return 0;
    const int pitch = made->lockPitch > 0 ? made->lockPitch : side * 4;
    const uint32_t text = colour & kRgbMask;
    const uint32_t back = transparentColour & kRgbMask;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const uint32_t drawn = Blend(text, back, coverage[size_t(row) * size_t(side) + size_t(column)]);
            const uint32_t pixel = ConvertPixel(drawn, text, back, flags);
            std::memcpy(bits + ptrdiff_t(row) * pitch + ptrdiff_t(column) * 4, &pixel, 4);
        }
    }
    made->Unlock(kSurfaceSystemTexture, 0, 0);
    return 0;
}

int cubeFont::RenderGlyphSheet(plat::fonts::Face& face, bool textureMode)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    // The cell of the sheet fits the widest and the tallest character.
    int widest = 1, tallest = 1;
    plat::fonts::GlyphMetrics metrics[kGlyphCount - kFirstGlyph];
    for (int c = kFirstGlyph; c < kMaxGlyphEnd; ++c) {
        face.GetMetrics(static_cast<uint8_t>(c), &metrics[c - kFirstGlyph]);
        const plat::fonts::GlyphMetrics& m = metrics[c - kFirstGlyph];
        widest = std::max(widest, m.extentWidth - static_cast<int>(std::min(m.c, 0.0f)));
        tallest = std::max(tallest, m.extentHeight);
    }
    widest = std::min(widest, 254);
    tallest = std::min(tallest, 254);
    const int stepX = widest + 1;
    const int stepY = tallest + 1;
    const int width = kSheetColumns * stepX;
    const int height = kSheetRows * stepY;

    std::vector<uint8_t> coverage(size_t(width) * size_t(height), 0);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), kSheetBackground);
    for (int i = 0; i < kSheetColumns * kSheetRows; ++i) {
        const int left = (i % kSheetColumns) * stepX + 1;
        const int top = (i / kSheetColumns) * stepY + 1;
        face.Draw(static_cast<uint8_t>(kFirstGlyph + i), coverage.data(), width, height, width, left, top);
    }
    // The ink is white, its coverage the alpha; the font's colour tints it when drawn.
    for (size_t p = 0; p < pixels.size(); ++p)
        if (coverage[p])
            pixels[p] = (uint32_t(coverage[p]) << 24) | 0x00FFFFFFu;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (row % stepY == 0 || column % stepX == 0)
                pixels[size_t(row) * size_t(width) + size_t(column)] = kSheetGrid;
    for (int i = 0; i < kSheetColumns * kSheetRows; ++i) {
        const plat::fonts::GlyphMetrics& m = metrics[i];
        const int glyphWidth = std::clamp(m.extentWidth - static_cast<int>(std::min(m.c, 0.0f)), 0, widest);
        if (glyphWidth >= widest)
            continue;
        const int left = (i % kSheetColumns) * stepX + 1;
        const int top = (i / kSheetColumns) * stepY + 1;
        pixels[size_t(top) * size_t(width) + size_t(left + glyphWidth)] = kSheetEndMarker;
    }
    uint32_t* markers = &pixels[size_t(height - 2) * size_t(width)];
    markers[width - 1] = kSheetGrid;
    markers[width - 2] = kSheetBackground;
    markers[width - 3] = kSheetEndMarker;

    auto* sheet = new cubeSurface;
    image = sheet;
    if (sheet->CreateDeviceObjects(width, height, kPixelFormatA8R8G8B8, kSurfaceSystemSurface) != 0) {
        ReleaseImage();
        SetError(-1, "Error creating scanning texture for font %s", name);
        return -1;
    }
    auto* bits = static_cast<uint8_t*>(sheet->Lock(0, 0, 0));
    if (!bits) {
        ReleaseImage();
        SetError(-1, "Error creating scanning texture for font %s", name);
        return -1;
    }
    const int pitch = sheet->lockPitch > 0 ? sheet->lockPitch : width * 4;
    for (int row = 0; row < height; ++row)
        std::memcpy(bits + ptrdiff_t(row) * pitch, &pixels[size_t(row) * size_t(width)], size_t(width) * 4);
    sheet->Unlock(0, 0, 0);
    if (ReadSheet(sheet, textureMode) != 0) {
        ReleaseImage();
        return -1;
    }
    if (!textureMode)
        return 0;
    char textureName[kNameSize + 4] = {};
    std::snprintf(textureName, sizeof(textureName), "%sTEX", name);
    cubeTexture* made = nullptr;
    if (cubeEngine::CreateTexture(&made, textureName, RoundToPowerOfTwo(device, width), RoundToPowerOfTwo(device, height),
                                  kPixelFormatA8R8G8B8, 1, kSurfaceSystemTexture, 0) != 0) {
        ReleaseImage();
        SetError(-1, "Error creating scanning texture for font %s", name);
        return -1;
    }
    made->CopyRectFrom(0, 0, sheet, 0, 0, width, height, int(transparentColour), 0, 0);
    ReleaseImage();
    texture = made;
    image = made;
    return 0;
}

int cubeFont::ReadSheet(cubeSurface* sheet, bool textureMode)
{
    runs_.reset();
    if (!sheet)
        return -1;
    const int bytes = BytesPerPixel(sheet->format);
    if (bytes == 0)
        return 0;
    const int width = sheet->width;
    const int height = sheet->height;
    if (width < 3 || height < 2 || width > kLargestSheetSide || height > kLargestSheetSide) {
        SetError(-1, "Invalid font sheet %s", name);
        return -1;
    }
    auto* bits = static_cast<uint8_t*>(sheet->Lock(0, 0, 0));
    if (!bits) {
        SetError(-1, "Cannot read font sheet %s", name);
        return -1;
    }
    const int pitch = sheet->lockPitch > 0 ? sheet->lockPitch : width * bytes;
    if (pitch < width * bytes) {
        sheet->Unlock(0, 0, 0);
        SetError(-1, "Cannot read font sheet %s", name);
        return -1;
    }
    SheetPixels pixels(bits, pitch, bytes);

    gridColour = pixels.Get(width - 1, height - 2);
    transparentColour = pixels.Get(width - 2, height - 2);
    endMarkerColour = pixels.Get(width - 3, height - 2);

    int foundWidth = 0;
    for (int x = 1; x < width && !foundWidth; ++x)
        if (pixels.Get(x, 1) == gridColour)
            foundWidth = x;
    int foundHeight = 0;
    for (int y = 1; y < height && !foundHeight; ++y)
        if (pixels.Get(1, y) == gridColour)
            foundHeight = y;
    if (foundWidth < kSmallestCell || foundHeight < kSmallestCell || foundWidth > kLargestCell ||
        foundHeight > kLargestCell) {
        sheet->Unlock(0, 0, 0);
        SetError(-1, "Invalid font sheet %s", name);
        return -1;
    }
    cellWidth = foundWidth;
    cellHeight = foundHeight;
    columns = width / cellWidth;
    rows = height / cellHeight;
    glyphEnd = std::min(columns * rows + kFirstGlyph, kMaxGlyphEnd);

    float textureWidth = float(width);
    float textureHeight = float(height);
    if (textureMode) {
        int side[2] = {width, height};
        if (cubeGraphicsDevice* device = cubeEngine::GetDevice()) {
            device->NextPowerOfTwo(&side[0]);
            device->NextPowerOfTwo(&side[1]);
        }
        textureWidth = float(side[0]);
        textureHeight = float(side[1]);
    }

    for (int i = 0; i < glyphEnd - kFirstGlyph; ++i) {
        const int column = i % columns;
        const int row = i / columns;
        cubeGlyph& glyph = glyphs[i];
        const int left = column * cellWidth + 1;
        const int top = row * cellHeight + 1;
        glyph.x = uint16_t(left);
        glyph.y = uint16_t(top);
        int glyphWidth = cellWidth - 1;
        for (int x = 0; x < cellWidth - 1 && left + x < width; ++x) {
            if (pixels.Get(left + x, top) == endMarkerColour) {
                glyphWidth = x;
                break;
            }
        }
        glyph.width = uint8_t(glyphWidth);
        glyph.height = uint8_t(cellHeight - 1);
        glyph.u0 = float(left) / textureWidth;
        glyph.v0 = float(top) / textureHeight;
        glyph.u1 = float((column + 1) * cellWidth) / textureWidth;
        glyph.v1 = float((row + 1) * cellHeight) / textureHeight;
    }

    // The markers become the transparent colour, keyed.
    uint32_t replacement = transparentColour;
    if (bytes == 4)
        replacement = (transparentColour >> 24) < 0xFF ? (transparentColour & kRgbMask) : 0;
    else if (sheet->format == kFormat1555)
        replacement = transparentColour & ~uint32_t(kTopBit);
    const uint32_t grid = gridColour;
    const uint32_t transparent = transparentColour;
    const uint32_t marker = endMarkerColour;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = pixels.Get(x, y);
            if (pixel == grid || pixel == transparent || pixel == marker)
                pixels.Set(x, y, replacement);
            else if (sheet->format == kFormat1555)
                pixels.Set(x, y, pixel | kTopBit);
        }
    }
    sheet->Unlock(0, 0, 0);
    sheet->flags |= kSurfaceKeepColourKey;
    if (bytes == 4)
        transparentColour = kAlphaMask;
    else if (sheet->format == kFormat1555)
        transparentColour &= ~uint32_t(kTopBit);
    sheet->colourKey = transparentColour;
    return 0;
}

// ---- Settings ----

void cubeFont::SetColor(uint32_t argb)
{
    colour = argb;
    if (argb & kAlphaMask)
        blendFlags = kFontBlendAlpha;
    else
        blendFlags &= ~kFontBlendAlpha;
}

void cubeFont::SetAlphaTest(uint32_t mode, int level)
{
    alphaTestMode = mode;
    if (level >= 0 && level < int(std::size(kLevelReferences)))
        alphaReference = uint32_t(kLevelReferences[level]);
}

// ---- Measuring ----

void cubeFont::MeasureText(const char* text, float* width, float* height, uint32_t measureFlags) const
{
    if (height)
        *height = (measureFlags & kMeasureUnscaledHeight) ? float(cellHeight - 2) : float(cellHeight - 2) * scaleY;
    if (!width)
        return;
    float sum = 0.0f;
    const bool spaced = (measureFlags & kMeasureAddSpacing) && (flags & kFontProportional);
    for (const char* at = text ? text : ""; *at; ++at) {
        const int character = static_cast<unsigned char>(*at);
        if (character < kFirstGlyph || character >= glyphEnd)
            continue;
        const cubeGlyph& glyph = GetGlyph(character);
        // Proportional fonts measured with their spacing add the scale instead of
        // multiplying by it; callers size their boxes by that figure.
        sum += spaced ? float(glyph.c + glyph.width) + scaleX : float(glyph.width) * scaleX;
    }
    *width = sum;
}

float cubeFont::GetScaledTextWidth(const char* text, float* size, float limit)
{
    if (!size)
        return 0.0f;
    const float saved = scaleX;
    scaleX = *size;
    float width = 0.0f;
    MeasureText(text, &width, nullptr, 0);
    scaleX = saved;
    if (width > 0.0f && width > limit)
        *size = limit * *size / width;
    return *size;
}

// ---- Drawing ----

float cubeFont::DrawGlyph(uint8_t character, float x, float y, cubeSurface* target, int, bool shadowPass)
{
    if (character < kFirstGlyph || character >= glyphEnd)
        return 0.0f;
    const cubeGlyph& glyph = GetGlyph(character);
    const uint32_t drawn = shadowPass ? (colour & kAlphaMask) : colour;
    float w = 0.0f;
    float h = 0.0f;
    if (flags & kFontProportional) {
        w = float(glyph.width) * scaleX;
        h = float(glyph.height) * scaleX;
    } else {
        w = float(cellWidth - 1) * scaleX;
        h = float(cellHeight - 1) * scaleY;
    }

    if (InTextureMode()) {
        if (vertexCount + kVerticesPerGlyph > cubeFontVertices::Capacity())
            cubeFontVertices::Reserve(vertexCount + kVerticesPerGlyph);
        auto* out = reinterpret_cast<cubeScreenVertex*>(cubeFontVertices::Data()) + vertexCount;
        const float x0 = x - 0.5f;
        const float y0 = y - 0.5f;
        // Written in place: a local array of the six, copied over, was cleared first.
        out[0] = cubeScreenVertex{x0, y0, 0.0f, 1.0f, drawn, glyph.u0, glyph.v0};
        out[1] = cubeScreenVertex{x0, y0 + h, 0.0f, 1.0f, drawn, glyph.u0, glyph.v1};
        out[2] = cubeScreenVertex{x0 + w, y0 + h, 0.0f, 1.0f, drawn, glyph.u1, glyph.v1};
        out[3] = out[2];
        out[4] = cubeScreenVertex{x0 + w, y0, 0.0f, 1.0f, drawn, glyph.u1, glyph.v0};
        out[5] = out[0];
        vertexCount += kVerticesPerGlyph;
        vertexCursor = vertexCount;
    } else if (target && image) {
        // The glyph's own rectangle, from its top-left pixel: the row above it is the
        // cell's grid line; the copy never reaches past the cell, where the sheet's next
        // character starts and would show as a sliver after this one. At a scale other
        // than 1 the glyph is stretched to the advance it is given (and its height by
        // the same scale): copied 1:1 it would stand small among gaps.
        const int own = (flags & kFontProportional) ? int(glyph.width) : cellWidth - 1;
        const int rows = cellHeight - 1;
        const float scaleDown = (flags & kFontProportional) ? scaleX : scaleY;
        const int wide = int(float(own) * scaleX);
        const int high = int(float(rows) * scaleDown);
        const int left = int(x);
        const int top = int(y);
        if (wide == own && high == rows) {
            target->CopyRectFrom(left, top, image, glyph.x, glyph.y, own, rows, int(transparentColour), 0, 0);
        } else if (wide > 0 && high > 0) {
            // The stretched glyph stands in where both copies take the device's keyed copy
            // between 32-bit surfaces with nothing clipped: there they leave the same pixels.
            const bool keyed = transparentColour != 0 && transparentColour != 0xFFFFFFFFu;
            const bool whole = left >= 0 && top >= 0 && left <= target->width - wide && top <= target->height - high;
            const bool onDevice = !(target->flags & (kSurfaceSystemSurface | kSurfaceSystemTexture)) &&
                                  Is32Bit(target->format);
            int fromX = 0, fromY = 0;
            cubeSurface* stretched =
                keyed && whole && onDevice ? StretchedGlyph(glyph, own, rows, wide, high, &fromX, &fromY) : nullptr;
            if (stretched)
                target->CopyRectFrom(left, top, stretched, fromX, fromY, wide, high, int(transparentColour), 0, 0);
            else
                target->CopyRectFrom(left, top, image, glyph.x, glyph.y, wide, high, int(transparentColour), own, rows);
        }
    }
    return float(glyph.width) * scaleX;
}

int cubeFont::DrawText(const char* text, float x, float y, cubeSurface* target, int unused)
{
    if (!text || !text[0])
        return -2;
    if (!(colour & kAlphaMask))
        return 0;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!target)
        target = device ? device->GetScreenTarget() : nullptr;
    if (!target || !(target->flags & (kSurfaceRenderTarget | kSurfaceVideoSurface)))
        return -1;

    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t length = std::strlen(text);
    if (!InTextureMode()) {
        ++textsDrawn_;
        if (keepTexts && target == device->GetScreenTarget() && DrawKeptText(bytes, length, x, y, target))
            return 0;
        float at = x;
        for (size_t i = 0; i < length; ++i)
            at += DrawGlyph(bytes[i], at, y, target, unused, false);
        return 0;
    }

    if (!device)
        return -1;
    const int needed = int(std::min(length, size_t(1) << 24)) * kVerticesPerGlyph * 2;
    cubeFontVertices::Reserve(needed);
    vertexCount = 0;
    vertexCursor = 0;
    const bool shadow = !(flags & kFontNoShadow) && (colour & kRgbMask);
    float offset = 0.0f;
    if (shadow) {
        const cubeSurface* screen = cubeSurface::GetScreen();
        const float screenHeight = screen ? float(screen->height) : 0.0f;
        offset = scaleY * kShadowFactor * float(cellHeight) * screenHeight;
    }
    cubeFontRuns::Params params{x,         y,          scaleX,   scaleY,         offset, colour, flags & ~kBufferReady,
                                cellWidth, cellHeight, glyphEnd, shadow ? 1u : 0u};
    cubeFontRuns* runs = keepTexts ? &CacheOfSheet(runs_, image) : nullptr;
    const size_t slot = runs ? cubeFontRuns::Slot(params, bytes, length) : 0;
    if (cubeFontRuns::Entry* kept = runs ? runs->Find(slot, params, bytes, length) : nullptr) {
        vertexCount = int(kept->vertices.size());
        vertexCursor = vertexCount;
        if (vertexCount > 0)
            std::memcpy(cubeFontVertices::Data(), kept->vertices.data(), kept->vertices.size() * sizeof(cubeScreenVertex));
    } else {
        ++laidOutTexts;
        if (shadow) {
            float at = x + offset;
            for (size_t i = 0; i < length; ++i)
                at += DrawGlyph(bytes[i], at, y + offset, target, unused, true);
        }
        float at = x;
        for (size_t i = 0; i < length; ++i)
            at += DrawGlyph(bytes[i], at, y, target, unused, false);
        if (runs) {
            cubeFontRuns::Entry& entry = runs->entries[slot];
            const auto* drawn = reinterpret_cast<const cubeScreenVertex*>(cubeFontVertices::Data());
            entry.used = true;
            entry.params = params;
            entry.bytes.assign(reinterpret_cast<const char*>(bytes), length);
            entry.vertices.assign(drawn, drawn + vertexCount);
        }
    }

    // Text drawn onto another surface goes through a view of that surface, current while
    // the text is drawn.
    std::unique_ptr<cubeView> view;
    if (target != device->GetScreenTarget()) {
        view = std::make_unique<cubeView>();
        view->SetViewport(0.0f, 0.0f, float(target->width), float(target->height), 0);
        view->SetClipPlanes(0.1f, 1.0f);
        view->SetRenderTarget(target);
        view->Update(kTextViewUpdate);
    }
    const int triangles = std::min(cubeFontVertices::Capacity() - 1, vertexCount) / 3;
    device->DrawUserPrimitives(cubeFontVertices::Data(), shader, texture, blendFlags, renderFlags, alphaReference, triangles,
                               kVertexSize);
    return 0;
}

bool cubeFont::DrawKeptText(const uint8_t* bytes, size_t length, float x, float y, cubeSurface* target)
{
    using Texts = cubeFontTexts;
    // Where every glyph would take the device's keyed copy from a 32-bit sheet in system
    // memory onto the 32-bit screen, with nothing cut at its edges: there the one copy of
    // the whole leaves the same pixels. Anywhere else the glyphs are copied as they were.
    if (!image || (image->flags & kSurfaceKindBits) != kSurfaceSystemSurface || !Is32Bit(image->format) ||
        !Is32Bit(target->format) || (target->flags & (kSurfaceSystemSurface | kSurfaceSystemTexture)))
        return false;
    if (transparentColour == 0 || transparentColour == 0xFFFFFFFFu)
        return false;
    const bool proportional = (flags & kFontProportional) != 0;
    const int rows = cellHeight - 1;
    const int high = int(float(rows) * (proportional ? scaleX : scaleY));
    const int top = int(y);
    if (rows < 1 || high < 1 || top < 0 || top > target->height - high)
        return false;
    Texts& all = CacheOfSheet(texts_, image);
    Texts::Key(&all.key, bytes, length, x, scaleX, scaleY, proportional);
    auto found = all.texts.find(all.key);
    if (found != all.texts.end() && found->second.composed) {
        const Texts::Text& kept = found->second;
        if (kept.right > target->width)
            return false;
        if (kept.surface)
            target->CopyRectFrom(kept.left, top + kept.top, kept.surface, 0, 0, kept.width, kept.height,
                                 int(transparentColour), 0, 0);
        return true;
    }

    // The glyphs' places, as DrawGlyph finds them: each at the advances before it.
    struct Placed {
        const cubeGlyph* glyph;
        int left, own, wide;
    };
    std::vector<Placed> placed;
    placed.reserve(length);
    int left = 0, right = 0;
    float at = x;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] < kFirstGlyph || bytes[i] >= glyphEnd)
            continue;
        const cubeGlyph& glyph = GetGlyph(bytes[i]);
        const int own = proportional ? int(glyph.width) : cellWidth - 1;
        const int wide = int(float(own) * scaleX);
        if (wide > 0) {
            if (own < 1 || glyph.x + own > image->width || glyph.y + rows > image->height)
                return false;
            const int glyphLeft = int(at);
            left = placed.empty() ? glyphLeft : std::min(left, glyphLeft);
            right = placed.empty() ? glyphLeft + wide : std::max(right, glyphLeft + wide);
            placed.push_back({&glyph, glyphLeft, own, wide});
        }
        at += float(glyph.width) * scaleX;
    }
    if (placed.empty() || left < 0 || right > target->width)
        return false;
    if (found == all.texts.end()) {
        // Met for the first time: a text drawn once (a clock's passing value) keeps nothing.
        all.MakeRoom(0);
        all.texts.emplace(all.key, Texts::Text{nullptr, false, left, 0, right - left, high, right, textsDrawn_});
        return false;
    }

    // The key everywhere, then each glyph's pixels that are not the key, in order: the
    // pixels a keyed copy of each would leave, the key where none would.
    const int width = right - left;
    const uint32_t key = transparentColour & kRgbMask;
    std::vector<uint32_t> composed(size_t(width) * size_t(high), key);
    {
        // Reading the sheet leaves its copied-since-changed mark as the copies left it.
        const uint32_t changed = image->flags & kSurfaceChanged;
        const auto* from = static_cast<const uint8_t*>(image->Lock(0, 0, 0));
        if (from) {
            const int fromPitch = image->lockPitch > 0 ? image->lockPitch : image->width * 4;
            for (const Placed& glyph : placed) {
                for (int row = 0; row < high; ++row) {
                    const uint8_t* in = from + size_t(glyph.glyph->y + CentreSample(row, rows, high)) * size_t(fromPitch);
                    uint32_t* out = composed.data() + size_t(row) * size_t(width) + size_t(glyph.left - left);
                    for (int column = 0; column < glyph.wide; ++column) {
                        uint32_t pixel = 0;
                        std::memcpy(&pixel, in + size_t(glyph.glyph->x + CentreSample(column, glyph.own, glyph.wide)) * 4u,
                                    4);
                        if (pixel != key)
                            out[column] = pixel;
                    }
                }
            }
            image->Unlock(0, 0, 0);
        }
        image->flags = (image->flags & ~kSurfaceChanged) | changed;
        if (!from)
            return false;
    }
    // Only the rectangle around its ink is kept and copied: the key around it leaves the
    // target as it was, and a text of blanks copies nothing.
    int inkLeft = width, inkRight = 0, inkTop = high, inkBottom = 0;
    for (int row = 0; row < high; ++row)
        for (int column = 0; column < width; ++column)
            if (composed[size_t(row) * size_t(width) + size_t(column)] != key) {
                inkLeft = std::min(inkLeft, column);
                inkRight = std::max(inkRight, column + 1);
                inkTop = std::min(inkTop, row);
                inkBottom = std::max(inkBottom, row + 1);
            }
    Texts::Text made{nullptr, true, left + inkLeft, inkTop, std::max(inkRight - inkLeft, 0),
                     std::max(inkBottom - inkTop, 0), right, found->second.text};
    const size_t keptPixels = size_t(made.width) * size_t(made.height);
    all.MakeRoom(keptPixels);
    // The room made may have forgotten this text too: it is met again next time.
    found = all.texts.find(all.key);
    if (found == all.texts.end())
        return false;
    if (keptPixels > 0) {
        auto* surface = new cubeSurface;
        auto* bits = surface->CreateDeviceObjects(made.width, made.height, image->format, kSurfaceSystemSurface) == 0
                         ? static_cast<uint8_t*>(surface->Lock(0, 0, 0))
                         : nullptr;
        if (!bits) {
            surface->ReleaseDeviceObjects();
            delete surface;
            return false;
        }
        const int toPitch = surface->lockPitch > 0 ? surface->lockPitch : surface->width * 4;
        for (int row = 0; row < made.height; ++row)
            std::memcpy(bits + size_t(row) * size_t(toPitch),
                        composed.data() + size_t(inkTop + row) * size_t(width) + size_t(inkLeft), size_t(made.width) * 4u);
        surface->Unlock(0, 0, 0);
        made.surface = surface;
        all.pixels += keptPixels;
    }
    found->second = made;
    ++composedTexts;
    if (made.surface)
        target->CopyRectFrom(made.left, top + made.top, made.surface, 0, 0, made.width, made.height,
                             int(transparentColour), 0, 0);
    return true;
}

int cubeFont::DrawTextAt(const char* text, int x, int y, cubeSurface* target, int unused)
{
    return DrawText(text, float(x), float(y), target, unused);
}

// ---- Device data ----

int cubeFont::ReleaseDeviceData()
{
    if (deviceBuffer) {
        if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
            device->ReleaseVertexBuffer(deviceBuffer, 0);
        deviceBuffer = nullptr;
    }
    flags &= ~kBufferReady;
    return 0;
}

void cubeFont::ReleaseImage()
{
    ReleaseDeviceData();
    ReleaseStretches();
    if (texture) {
        // The texture is on the engine's list; without an engine it went with it.
        if (cubeEngine::GetInstance())
            cubeEngine::ReleaseTexture(texture);
        texture = nullptr;
        image = nullptr;
    }
    if (image) {
        image->ReleaseDeviceObjects();
        delete image;
        image = nullptr;
    }
}

} // namespace tarn
