/*
 * Finds font files through fontconfig and renders single Windows-1252 characters with FreeType
 * into coverage buffers. FindFace turns a family name into a path, and OpenFile and OpenMemory
 * both go through Open, which creates the FreeType face and sizes it in Setup. GetMetrics and Draw
 * then each load the glyph anew into the face's one slot. The backend choice is shared by the
 * process; with Backend::Null no face is found or opened.
 */
#include "Platform/Fonts/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

namespace plat::fonts {

namespace {

// Windows-1252 bytes 0x80..0x9F; the others are Latin-1.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Weights above this are drawn bold, as Windows rounds FW_SEMIBOLD and up.
constexpr int kBoldFrom = 551;

struct BackendChoice {
    bool forced = false;
    Backend backend = Backend::FreeType;
};

// A static inside the function is built on first use, so the choice is ready even if it is asked
// for while other globals are still being constructed.
BackendChoice& Choice()
{
    static BackendChoice choice;
    return choice;
}

// One FreeType library for the process, made on first use.
FT_Library Library()
{
    // The initializer runs once, even with several threads. A failure is remembered as null, and
    // Open then returns no face for the rest of the run.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// Guards creating and destroying faces, since both change the shared FT_Library.
std::mutex& LibraryLock()
{
    static std::mutex lock;
    return lock;
}


// Owns one FreeType face set to one size and style. Loading a glyph overwrites the face's slot and
// takes no lock, so one object must not be used by two threads at once.
class FreeTypeFace : public Face {
public:
    FreeTypeFace(FT_Face face, std::vector<uint8_t> bytes) : face_(face), bytes_(std::move(bytes)) {}
    ~FreeTypeFace() override
    {
        std::lock_guard<std::mutex> guard(LibraryLock());
        // Runs before bytes_ is destroyed, so a face opened from memory never outlives the data it
        // reads.
        FT_Done_Face(face_);
    }

    bool Setup(int cellHeight, int weight, bool italic)
    {
        cellHeight_ = std::max(1, cellHeight);
        FT_Size_RequestRec request = {};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        // Sizes are in 1/64 pixel, so a cell of 16 pixels is requested as 1024. The cell type
        // makes ascender plus descender fill that height, not the em square.
        request.height = static_cast<FT_Long>(cellHeight_) * 64;
        if (FT_Request_Size(face_, &request) != 0)
            return false;
        ascent_ = static_cast<int>(std::lround(static_cast<double>(face_->size->metrics.ascender) / 64.0));
        ascent_ = std::clamp(ascent_, 0, cellHeight_);
        // Bold is imitated only when the face isn't bold already, which avoids thickening it
        // twice.
        bold_ = weight >= kBoldFrom && !(face_->style_flags & FT_STYLE_FLAG_BOLD);
        if (italic && !(face_->style_flags & FT_STYLE_FLAG_ITALIC)) {
            // The slant a Windows font gives a face without an italic of its own.
            FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
            // The matrix is in 16.16 fixed point, so 0x366A shifts a point right by about 0.21 of
            // its height. The transform stays with the face and is applied at each glyph load.
            FT_Set_Transform(face_, &shear, nullptr);
        }
        return true;
    }

    int GetCellHeight() const override { return cellHeight_; }
    int GetAscent() const override { return ascent_; }

    // Splits the advance into the space before the ink, the ink's width and the space after it, so
    // that a + b + c equals the advance. Advance 10, left 1 and width 8 give c = 1; a glyph
    // reaching past its advance gets a negative c. If loading fails, only extentHeight is filled
    // in.
    bool GetMetrics(uint8_t byte, GlyphMetrics* metrics) override
    {
        *metrics = GlyphMetrics{};
        metrics->extentHeight = cellHeight_;
        if (!Load(byte))
            return false;
        const FT_GlyphSlot slot = face_->glyph;
        const int advance = static_cast<int>(std::lround(static_cast<double>(slot->advance.x) / 64.0));
        metrics->a = static_cast<float>(slot->bitmap_left);
        metrics->b = static_cast<float>(slot->bitmap.width);
        metrics->c = static_cast<float>(advance) - metrics->a - metrics->b;
        metrics->extentWidth = advance;
        return true;
    }

    void Draw(uint8_t byte, uint8_t* coverage, int width, int height, int pitch, int x, int y) override
    {
        if (!coverage || !Load(byte))
            return;
        const FT_Bitmap& bitmap = face_->glyph->bitmap;
        // A glyph without ink, such as a space, may have no buffer, and there is then nothing to
        // draw.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer)
            return;
        const int left = x + face_->glyph->bitmap_left;
        // y is the top of the cell, the baseline lies ascent_ below it, and bitmap_top counts
        // upward from the baseline. With y 0, ascent 13 and bitmap_top 10 the first row is 3.
        const int top = y + ascent_ - face_->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int ty = top + static_cast<int>(row);
            if (ty < 0 || ty >= height)
                continue;
            const uint8_t* from = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
            uint8_t* to = coverage + static_cast<long>(ty) * pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int tx = left + static_cast<int>(column);
                // Pixels outside the buffer are skipped. Taking the larger value keeps the ink of
                // a neighbouring glyph where the two overlap.
                if (tx >= 0 && tx < width)
                    to[tx] = std::max(to[tx], from[column]);
            }
        }
    }

private:
    // Loads and renders the byte's glyph into the face's slot.
    bool Load(uint8_t byte)
    {
        // A character the face lacks gets index 0, so the font's missing-glyph shape is used
        // instead of failing.
        const FT_UInt index = FT_Get_Char_Index(face_, Cp1252ToUnicode(byte));
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0)
            return false;
        // The outline must be thickened before it is rendered. The strength is in 1/64 pixel, with
        // one pixel as the minimum: cell height 16 gives 64, and 48 gives 96, or 1.5 pixels.
        if (bold_)
            FT_Outline_Embolden(&face_->glyph->outline, std::max<FT_Pos>(64, cellHeight_ * 2));
        return FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) == 0;
    }

    FT_Face face_;
    std::vector<uint8_t> bytes_; // the face reads from these while it lives
    int cellHeight_ = 1;
    int ascent_ = 0;
    bool bold_ = false;
};

std::unique_ptr<Face> Open(const std::string* path, std::vector<uint8_t> bytes, int cellHeight, int weight, bool italic)
{
    if (GetBackend() == Backend::Null)
        return nullptr;
    FT_Face face = nullptr;
    {
        // The lock is held for this block only. If Setup fails below, the FreeTypeFace destructor
        // takes the same non-recursive mutex and would hang if it were still held.
        std::lock_guard<std::mutex> guard(LibraryLock());
        FT_Library library = Library();
        if (!library)
            return nullptr;
        const FT_Error error =
            path ? FT_New_Face(library, path->c_str(), 0, &face)
                 : (bytes.empty() ? FT_Err_Invalid_Argument
                                  : FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face));
        if (error != 0 || !face)
            return nullptr;
        if (!FT_IS_SCALABLE(face)) {
            // No object owns the face yet, so it is released by hand, with the lock already held.
            FT_Done_Face(face);
            return nullptr;
        }
    }
    // The face already points into the vector's storage. Moving a vector hands over that storage
    // without relocating it, so the pointer stays good.
    auto made = std::make_unique<FreeTypeFace>(face, std::move(bytes));
    if (!made->Setup(cellHeight, weight, italic))
        return nullptr;
    return made;
}

} // namespace

Backend GetBackend()
{
    BackendChoice& choice = Choice();
    if (choice.forced)
        return choice.backend;
    // Read at each call while no backend is forced, and only the exact value "null" selects the
    // null backend.
    const char* fromEnv = std::getenv("VORANTE_FONTS");
    return fromEnv && std::strcmp(fromEnv, "null") == 0 ? Backend::Null : Backend::FreeType;
}

void ForceBackend(Backend backend)
{
    Choice().forced = true;
    Choice().backend = backend;
}

uint32_t Cp1252ToUnicode(uint8_t byte)
{
    // 0x80 becomes 0x20AC, the euro sign, while 0xE9 is outside the table's range and stays 0xE9.
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

std::string FindFace(const char* family)
{
    if (!family || !*family || GetBackend() == Backend::Null)
        return {};
    // A configuration of its own for each lookup: fonts are made rarely, and a kept one
    // holds memory that the leak checkers cannot see into.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    std::string path;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
        // The matcher always offers something: only a face of that very family counts.
        bool sameFamily = false;
        FcChar8* name = nullptr;
        // A font can carry several family names, for instance in different languages, so each is
        // compared, ignoring case.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (strcasecmp(reinterpret_cast<const char*>(name), family) == 0)
                sameFamily = true;
        FcChar8* file = nullptr;
        // The file string belongs to match, so it is copied into path before the pattern is
        // destroyed.
        if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}

void Reset() { Choice() = BackendChoice{}; }

std::unique_ptr<Face> Face::OpenFile(const std::string& path, int cellHeight, int weight, bool italic)
{
    return Open(&path, {}, cellHeight, weight, italic);
}

std::unique_ptr<Face> Face::OpenMemory(std::vector<uint8_t> bytes, int cellHeight, int weight, bool italic)
{
    return Open(nullptr, std::move(bytes), cellHeight, weight, italic);
}

} // namespace plat::fonts
