// The font sheets. Strokes are drawn with round ends and a one-pixel soft edge, measured
// per pixel as the distance to the nearest stroke, so every size is drawn from the same
// few segments without hinting.
#include "FontSheets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace contentgen {

namespace {

const char* const kFontFolder = "UIData/Fonts/";

// Takes the text only as a whole: strtod stops at the first character it cannot use, so "1.5x"
// leaves end short of the text's end and fails. The isfinite test turns away "inf" and "nan",
// which strtod itself accepts. On failure value may already be overwritten.
bool ReadNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would fail a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// "x,y x,y / x,y": polylines of points; false with a reason. A blank text has none.
bool ReadStrokes(const std::string& text, StrokeGlyph& glyph, std::string& reason)
{
    // A blank text succeeds with no strokes, which lets a space have an advance and no ink.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return true;
    size_t begin = 0;
    // The bound is inclusive so that a trailing slash still yields one last, empty piece, which is
    // refused below as a stroke without a point. Without a further slash, begin ends at size + 1
    // and the loop stops.
    while (begin <= text.size()) {
        const size_t slash = std::min(text.find('/', begin), text.size());
        std::istringstream points(text.substr(begin, slash - begin));
        std::string point;
        std::vector<std::array<double, 2>> line;
        while (points >> point) {
            // Only the first comma splits the point, so "1,2,3" fails because "2,3" is not a
            // number, and "1," fails on its empty second half.
            const size_t comma = point.find(',');
            double x = 0.0, y = 0.0;
            if (comma == std::string::npos || !ReadNumber(point.substr(0, comma), x) ||
                !ReadNumber(point.substr(comma + 1), y)) {
                reason = "a stroke point is \"x,y\", not \"" + point + "\"";
                return false;
            }
            line.push_back({x, y});
        }
        if (line.empty()) {
            reason = "a stroke has no point";
            return false;
        }
        glyph.strokes.push_back(std::move(line));
        begin = slash + 1;
    }
    return true;
}

bool EndsWithTga(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    // std::tolower is undefined for negative values, so each character passes through unsigned
    // char first.
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".tga";
}

// Sheet names are compared through this, both for duplicates and for an icon's sheet, so names
// that differ only in case mean the same sheet.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Distance from a point to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    // This is the squared length, which is what the projection divides by. Where both ends
    // coincide it is 0, and t = 0 gives the plain distance to that point.
    const double length = dx * dx + dy * dy;
    double t = length > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length : 0.0;
    // Clamping makes the ends round: for a = (0,0), b = (10,0) and the point (13,4), t falls from
    // 1.3 to 1 and the distance is that to b, 5.
    t = std::clamp(t, 0.0, 1.0);
    const double cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

void Put(assetwriter::RgbaImage& image, int x, int y, const std::array<uint8_t, 4>& colour)
{
    // Replaces all four bytes without blending, so whoever draws over a background must skip the
    // pixels it should keep.
    std::copy(colour.begin(), colour.end(), image.At(x, y));
}

// How a size maps the grid onto pixels: the ink reaches half the stroke and half a pixel
// of soft edge beyond each centre line, and that reach stays inside the cell.
struct SheetScale {
    // The three fields must stay in this order: members are initialised as declared, unit reads
    // reach, and gap reads unit.
    double reach = 0.0;
    double unit = 0.0;
    double gap = 0.0;

    // Needs top above bottom and more pixels than the stroke + 1, or unit would not be positive;
    // ReadStrokeFont checks both. With 16 pixels, a stroke of 2 and an extent from -3 to 10, reach
    // is 1.5 and unit is 13 / 13 = 1; an advance of 6 with a spacing of 1 is then 6 + 3 + 1 = 10
    // pixels wide.
    SheetScale(const StrokeFont& font, const FontSheetSize& size)
        : reach(0.5 * size.stroke + 0.5),
          unit((size.pixels - 2.0 * reach) / (font.top - font.bottom)),
          gap(font.spacing * unit)
    {
    }
    // A character's width in pixels: its advance, the reach on both sides and the gap.
    double Width(const StrokeGlyph& glyph) const { return std::ceil(glyph.advance * unit + 2.0 * reach + gap); }
};

// Inks a glyph into the box of width x size pixels below (left, top): the box's top row
// is the marker row and stays clear above the ink.
void InkGlyph(const StrokeFont& font, const FontSheetSize& size, const SheetScale& scale, const StrokeGlyph& glyph,
              assetwriter::RgbaImage& image, int left, int top, int width)
{
    // Grid units to pixels within the box.
    const double originX = 0.5 * scale.gap + scale.reach;
    // The font's top lands one reach below the marker row. With 16 pixels, a reach of 1.5, a unit
    // of 1 and an extent from -3 to 10, this is 12.5: the top lies at 2.5, the bottom at 15.5, and
    // the ink fills 1 to 17, which is rows 1 to 16.
    const double originY = 1.0 + scale.reach + font.top * scale.unit;
    const double radius = 0.5 * size.stroke;
    for (int y = 1; y <= size.pixels; ++y)
        for (int x = 0; x < width; ++x) {
            // Distances are measured from the pixel's centre, hence the half.
            const double px = x + 0.5, py = y + 0.5;
            // A glyph without strokes keeps this huge distance, so its coverage is 0 everywhere
            // and nothing is drawn.
            double nearest = 1e30;
            for (const auto& line : glyph.strokes)
                for (size_t k = 0; k < line.size(); ++k) {
                    const auto& a = line[k];
                    // The last point is paired with itself. That draws a dot for a polyline of a
                    // single point and changes nothing for a longer one.
                    const auto& b = line[std::min(k + 1, line.size() - 1)];
                    nearest = std::min(nearest, SegmentDistance(px, py, originX + a[0] * scale.unit,
                                                                originY - a[1] * scale.unit, originX + b[0] * scale.unit,
                                                                originY - b[1] * scale.unit));
                }
            // Coverage falls from 1 to 0 over the pixel centred on the stroke's edge. With a
            // radius of 1, a distance of 0.5 gives 1, a distance of 1 gives 0.5 (alpha 128) and
            // 1.5 gives 0.
            const double coverage = std::clamp(radius + 0.5 - nearest, 0.0, 1.0);
            const auto alpha = static_cast<uint8_t>(std::lround(coverage * 255.0));
            // Pixels without ink keep what was there: the transparent colour on a sheet, full
            // clearness in a text picture.
            if (alpha > 0)
                Put(image, left + x, top + y, {kInkLevel, kInkLevel, kInkLevel, alpha});
        }
}

// A glyph or icon statement's byte, advance and strokes from its value `first` on, into
// the table; `what` names it in the reasons.
void ReadGlyph(const Description& description, const StrokeFont& font, const Statement& s, size_t first,
               const std::string& what, std::array<std::optional<StrokeGlyph>, 256>& into)
{
    const std::string article = what == "icon" ? "an " : "a ";
    const double code = s.Number(first);
    if (code < kFirstCharacter || code > 255)
        description.Fail(s.line, article + what + "'s byte lies from 32 to 255, not " + s.Text(first));
    const int byte = static_cast<int>(code);
    // The table belongs to the font or to one sheet, so the same byte may have an icon on several
    // sheets, but only one on each.
    if (into[static_cast<size_t>(byte)])
        description.Fail(s.line, "the " + what + " of byte " + std::to_string(byte) + " was given before");
    StrokeGlyph glyph;
    glyph.advance = s.Number(first + 1);
    // Written as a negated comparison so that a NaN, for which every comparison is false, is
    // refused too.
    if (!(glyph.advance >= 0.0) || !std::isfinite(glyph.advance))
        description.Fail(s.line, article + what + "'s advance must be a finite number of at least 0");
    std::string reason;
    if (!ReadStrokes(s.Text(first + 2), glyph, reason))
        description.Fail(s.line, reason);
    // This check is what keeps ink inside its cell: Width and SheetScale leave room for the reach
    // around the box, not for points beyond it. Points on the box's edge are allowed.
    for (const auto& line : glyph.strokes)
        for (const auto& p : line)
            if (p[0] < 0.0 || p[0] > glyph.advance || p[1] < font.bottom || p[1] > font.top)
                description.Fail(s.line, "a stroke point leaves the " + what +
                                             "'s box of 0 to the advance across and the extent up");
    into[static_cast<size_t>(byte)] = std::move(glyph);
}

// The picture a sheet draws for a byte: its own icon, else the font's character, else none.
const StrokeGlyph* SheetGlyph(const StrokeFont& font, const FontSheetSize& size, int byte)
{
    // The sheet's last row can run past byte 255: with byte 255 drawn there are 15 rows, 240
    // cells, and the last would hold byte 271.
    if (byte < 0 || byte > 255)
        return nullptr;
    if (const auto& icon = size.icons[static_cast<size_t>(byte)])
        return &*icon;
    const auto& glyph = font.glyphs[static_cast<size_t>(byte)];
    return glyph ? &*glyph : nullptr;
}

} // namespace

// The order matters: the extent is read first because glyph and icon points are checked against
// it, and the sheets come before the icons, which are stored in the sheet they name.
StrokeFont ReadStrokeFont(const Description& description)
{
    const Section& section = description.Get("strokefont");
    StrokeFont font;
    const Statement& extent = section.Get("extent");
    font.bottom = extent.Number(0);
    font.top = extent.Number(1);
    if (!(font.bottom < font.top) || !std::isfinite(font.bottom) || !std::isfinite(font.top))
        description.Fail(extent.line, "the extent's bottom must lie below its top");
    const Statement& spacing = section.Get("spacing");
    font.spacing = spacing.Number(0);
    if (!(font.spacing >= 0.0) || !std::isfinite(font.spacing))
        description.Fail(spacing.line, "the spacing must be a finite number of at least 0");

    for (const Statement* s : section.All("glyph"))
        ReadGlyph(description, font, *s, 0, "glyph", font.glyphs);
    if (section.All("glyph").empty())
        description.Fail(section.line, "the font has no glyph");

    for (const Statement* s : section.All("sheet")) {
        // The statement's line is kept for later errors: a duplicate's message names it, and
        // DrawFontSheet reports cells that are too wide there. The icons start out empty.
        FontSheetSize size{s->Text(0), s->Integer(1), s->Number(2), s->line};
        if (size.file.find_first_of("/\\") != std::string::npos || !EndsWithTga(size.file))
            description.Fail(s->line, "a sheet is a \".tga\" file name without a folder");
        for (const FontSheetSize& before : font.sheets)
            if (Lower(before.file) == Lower(size.file))
                description.Fail(s->line, "the sheet \"" + size.file + "\" was given before, at line " +
                                              std::to_string(before.line));
        // A cell is two pixels higher than the size, so 254 is the largest that fits 256. The
        // stroke's limit keeps SheetScale's unit above zero: size 4 with stroke 3 is refused, as 3
        // + 1 leaves no height for the grid.
        if (!(size.stroke > 0.0) || !std::isfinite(size.stroke) || size.pixels < 4 ||
            size.pixels > kMaxCellSide - 2 || size.stroke + 1.0 >= size.pixels)
            description.Fail(s->line, "a sheet's size must lie from 4 to " + std::to_string(kMaxCellSide - 2) +
                                          " pixels and exceed its stroke width by more than one pixel");
        font.sheets.push_back(size);
    }

    for (const Statement* s : section.All("icon")) {
        const auto sheet = std::find_if(font.sheets.begin(), font.sheets.end(), [&](const FontSheetSize& size) {
            return Lower(size.file) == Lower(s->Text(0));
        });
        if (sheet == font.sheets.end())
            description.Fail(s->line, "an icon's sheet \"" + s->Text(0) + "\" is not given");
        ReadGlyph(description, font, *s, 1, "icon", sheet->icons);
    }
    return font;
}

// Works in two passes: the first finds the widest picture and the last byte used, which fix the
// cell and image size, and the second draws each cell. Both take pictures from SheetGlyph, so
// icons count in the measuring too.
FontSheet DrawFontSheet(const StrokeFont& font, const FontSheetSize& size, const Description& description)
{
    const SheetScale scale(font, size);
    int last = kFirstCharacter;
    double widest = 0.0;
    for (int byte = kFirstCharacter; byte < 256; ++byte)
        if (const StrokeGlyph* glyph = SheetGlyph(font, size, byte)) {
            last = byte;
            const double width = scale.Width(*glyph);
            // A width that overflowed, or became NaN, is turned into infinity so that the limit
            // below catches it; std::max could let a NaN slip by. The casts to int further down
            // rely on that limit.
            widest = std::isfinite(width) ? std::max(widest, width) : HUGE_VAL;
        }
    // The marker pixel follows the widest character inside its cell, beside the grid line.
    if (widest + 2.0 > kMaxCellSide)
        description.Fail(size.line, "the sheet \"" + size.file + "\" would have cells wider than " +
                                        std::to_string(kMaxCellSide) + " pixels");
    FontSheet sheet;
    // A widest character of 10 gives 12 columns: the grid line at 0, ink in 1 to 10 and the marker
    // at 11.
    sheet.cellWidth = static_cast<int>(widest) + 2;
    sheet.cellHeight = size.pixels + 2;
    // One cell more than the characters need, for the marker colours at the end.
    const int cells = last - kFirstCharacter + 2;
    // Rounds up to full rows. If the last byte is 126, there are 96 cells in exactly 6 rows and
    // the cell of byte 127 stays free; byte 127 in use would start a seventh row.
    const int rows = (cells + kSheetColumns - 1) / kSheetColumns;
    sheet.image = assetwriter::RgbaImage(kSheetColumns * sheet.cellWidth, rows * sheet.cellHeight);
    assetwriter::RgbaImage& image = sheet.image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            Put(image, x, y, x % sheet.cellWidth == 0 || y % sheet.cellHeight == 0 ? kGridColour : kTransparentColour);

    // Runs over every cell of the grid, also those after the last character, so that each gets a
    // marker and reads as width 0 rather than as unmarked.
    for (int cell = 0; cell < rows * kSheetColumns; ++cell) {
        const int left = (cell % kSheetColumns) * sheet.cellWidth + 1;
        const int top = (cell / kSheetColumns) * sheet.cellHeight + 1;
        const int byte = kFirstCharacter + cell;
        const StrokeGlyph* glyph = SheetGlyph(font, size, byte);
        if (!glyph) {
            Put(image, left, top, kEndMarkerColour);
            continue;
        }
        const int width = static_cast<int>(scale.Width(*glyph));
        sheet.widths[static_cast<size_t>(byte)] = width;
        // The marker sits just right of the box that InkGlyph fills, in the row it leaves clear,
        // so ink cannot cover it.
        Put(image, left + width, top, kEndMarkerColour);
        InkGlyph(font, size, scale, *glyph, image, left, top, width);
    }
    // This is the last inner row of the free last cell, whose own end marker stands in its top
    // inner row. A width is at least 2, since twice the reach exceeds 1, so a cell has the three
    // inner columns needed here.
    const int markerRow = image.height - 2;
    Put(image, image.width - 1, markerRow, kGridColour);
    Put(image, image.width - 2, markerRow, kTransparentColour);
    Put(image, image.width - 3, markerRow, kEndMarkerColour);
    return sheet;
}

// Uses the same scale and whole-pixel widths as DrawFontSheet, so characters are spaced as their
// sheet's widths say. A text without any known character gives a clear picture one pixel wide.
assetwriter::RgbaImage DrawFontText(const StrokeFont& font, const FontSheetSize& size, const std::string& text)
{
    const SheetScale scale(font, size);
    // Without the cast, bytes above 127 could turn negative where char is signed, and SheetGlyph
    // would treat them as absent.
    const auto glyphOf = [&](char c) { return SheetGlyph(font, size, static_cast<unsigned char>(c)); };
    int width = 0;
    for (char c : text)
        if (const StrokeGlyph* glyph = glyphOf(c))
            width += static_cast<int>(scale.Width(*glyph));
    // Fully clear, so that only the ink covers what the text is laid on.
    assetwriter::RgbaImage image(std::max(width, 1), size.pixels + 2);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            Put(image, x, y, {0, 0, 0, 0});
    int left = 0;
    for (char c : text)
        if (const StrokeGlyph* glyph = glyphOf(c)) {
            const int advance = static_cast<int>(scale.Width(*glyph));
            // The top is 0 as there is no grid line here; InkGlyph still leaves row 0 clear, so
            // the ink fills rows 1 to the size.
            InkGlyph(font, size, scale, *glyph, image, left, 0, advance);
            left += advance;
        }
    return image;
}

// The whole description is read and checked before the first sheet is drawn. Only the image is
// stored; the widths reach the sheet's reader through the marker pixels.
void AddFontSheets(const Description& description, ContentFiles& files)
{
    const StrokeFont font = ReadStrokeFont(description);
    for (const FontSheetSize& size : font.sheets)
        files[kFontFolder + size.file] = assetwriter::TgaBytes(DrawFontSheet(font, size, description).image);
}

} // namespace contentgen
