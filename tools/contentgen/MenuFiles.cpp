// The menus of the content: the menu files written from the description's [menus]
// statements in the menu file grammar, the pictures of [menuimages] that they show, and
// the track's icon for the track choice.
//
// The [menus] statements are read in order, each adding to what the ones above opened:
// a file holds fonts, attribute sets and layers; a set holds its frames and offset points;
// a layer holds pages; a page holds gizmos; a gizmo holds its second caption and actions.
// A statement without the element it belongs to, or naming a picture that [menuimages]
// does not draw, stops the generator at its line.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Circuit.h"
#include "Content.h"
#include "FontSheets.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

using assetwriter::RgbaImage;

constexpr const char* kMenuFolder = "UIData/";
constexpr const char* kMenuTextures = "UIData/Menu/Textures/";

using assetwriter::Rgba;

uint8_t Scale(uint8_t value, double factor)
{
    return static_cast<uint8_t>(std::clamp(std::lround(value * factor), 0L, 255L));
}

// Whether (x, y) of a width x height square lies in a triangle pointing left, right, up or
// down, its tip on the side it points to.
bool InArrow(const std::string& direction, int x, int y, int width, int height)
{
    double along = 0.0, across = 0.0;
    if (direction == "left" || direction == "right") {
        along = static_cast<double>(direction == "right" ? x : width - 1 - x) / std::max(width - 1, 1);
        across = std::fabs(2.0 * y / std::max(height - 1, 1) - 1.0);
    } else {
        along = static_cast<double>(direction == "down" ? y : height - 1 - y) / std::max(height - 1, 1);
        across = std::fabs(2.0 * x / std::max(width - 1, 1) - 1.0);
    }
    return across <= 1.0 - along;
}

// A picture of a shape in a colour:
//   box      the colour with a lighter two-pixel rim (button and list frames);
//   fill     the colour alone (selection bar, thumb);
//   stripe   the colour with a lighter line along the bottom (list stripe);
//   fade     the colour at the top fading to black at the bottom (page background);
//   left, right, up, down   a triangle pointing that way on a clear ground (arrows);
//   spin, spinleft, spinright   a spin box's whole picture for one of its states: a left
//            arrow at its left end and a right arrow at its right end on a clear ground,
//            the one the shape names lighter (the arrow under the cursor or held).
// A spin box draws one whole picture per state over the box, so each state's picture
// carries both arrows.
RgbaImage DrawShape(const std::string& shape, int width, int height, Rgba c)
{
    RgbaImage image(width, height);
    const Rgba light = {Scale(c.r, 1.6), Scale(c.g, 1.6), Scale(c.b, 1.6), 255};
    // The spin box's arrows: squares a fifth of the height in from the top, bottom and ends.
    const int inset = height / 5, side = std::max(height - 2 * inset, 1);
    const int leftArrow = std::max(inset / 2, 0), rightArrow = width - std::max(inset / 2, 0) - side;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba p = c;
            const int rim = std::min({x, y, width - 1 - x, height - 1 - y});
            if (shape == "box") {
                if (rim < 2)
                    p = light;
            } else if (shape == "stripe") {
                if (y == height - 1)
                    p = light;
            } else if (shape == "fade") {
                const double f = 1.0 - static_cast<double>(y) / std::max(height - 1, 1);
                p = {Scale(c.r, f), Scale(c.g, f), Scale(c.b, f), c.a};
            } else if (shape == "spin" || shape == "spinleft" || shape == "spinright") {
                const int ay = y - inset;
                const bool onLeft = x >= leftArrow && x < leftArrow + side && ay >= 0 && ay < side &&
                                    InArrow("left", x - leftArrow, ay, side, side);
                const bool onRight = x >= rightArrow && x < rightArrow + side && ay >= 0 && ay < side &&
                                     InArrow("right", x - rightArrow, ay, side, side);
                if (onLeft)
                    p = shape == "spinleft" ? light : c;
                else if (onRight)
                    p = shape == "spinright" ? light : c;
                else
                    p = {0, 0, 0, 0};
            } else if (shape != "fill") {
                if (!InArrow(shape, x, y, width, height))
                    p = {0, 0, 0, 0};
            }
            image.Put(x, y, p);
        }
    return image;
}

// The track's icon: the circuit's colours, a green field round a grey loop of road.
RgbaImage TrackIcon(int size)
{
    RgbaImage image(size, size);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = (x - centre) / (size / 2.0), dy = (y - centre) / (size / 3.0);
            const double r = std::sqrt(dx * dx + dy * dy);
            image.Put(x, y, r > 0.62 && r < 0.86 ? Rgba{96, 96, 104, 255} : Rgba{46, 112, 52, 255});
        }
    return image;
}

// The track's map for the menus: the lap's centre line as a light road on a clear ground,
// north up, fitted into the picture with a margin, and the corner spots, one at the middle
// of each arc that turns through at least a sixth of a circle, in the picture's pixels.
struct TrackMapPicture {
    RgbaImage image;
    std::vector<std::pair<int, int>> corners;
};

TrackMapPicture DrawTrackMap(const Circuit& circuit, int width, int height)
{
    TrackMapPicture map{RgbaImage(width, height), {}};
    const int samples = std::max(static_cast<int>(circuit.lapLength), 64);
    double minX = 1e30, maxX = -1e30, minZ = 1e30, maxZ = -1e30;
    for (int i = 0; i < samples; ++i) {
        const Point p = circuit.At(circuit.lapLength * i / samples).position;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    constexpr double kMargin = 10.0, kRoad = 2.5;
    const double scale = std::min((width - 2.0 * kMargin) / std::max(maxX - minX, 1.0),
                                  (height - 2.0 * kMargin) / std::max(maxZ - minZ, 1.0));
    const double left = (width - (maxX - minX) * scale) / 2.0, top = (height - (maxZ - minZ) * scale) / 2.0;
    auto pixel = [&](const Point& p) {
        return std::pair<double, double>{left + (p.x - minX) * scale, top + (maxZ - p.z) * scale};
    };
    for (int i = 0; i < samples; ++i) {
        const auto [cx, cy] = pixel(circuit.At(circuit.lapLength * i / samples).position);
        for (int y = static_cast<int>(cy - kRoad); y <= static_cast<int>(cy + kRoad) + 1; ++y)
            for (int x = static_cast<int>(cx - kRoad); x <= static_cast<int>(cx + kRoad) + 1; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height &&
                    (x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= kRoad * kRoad)
                    map.image.Put(x, y, Rgba{214, 216, 222, 255});
    }
    double along = 0.0;
    for (const Circuit::Piece& piece : circuit.pieces) {
        if (piece.arc && std::fabs(piece.turn) >= std::acos(-1.0) / 3.0) {
            const auto [x, y] = pixel(circuit.At(along + piece.length / 2.0).position);
            map.corners.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        }
        along += piece.length;
    }
    return map;
}

// Writes a label's text in the named size of the font, centred on the picture, over what
// is drawn there; a text wider than the picture is cut at both sides.
void Label(const Description& description, const StrokeFont& font, const Statement& label, RgbaImage& picture)
{
    const FontSheetSize* size = nullptr;
    for (const FontSheetSize& sheet : font.sheets)
        if (sheet.file == label.Text(1))
            size = &sheet;
    if (!size)
        description.Fail(label.line, "the font has no sheet \"" + label.Text(1) + "\"");
    const RgbaImage text = DrawFontText(font, *size, label.Text(2));
    const int left = (picture.width - text.width) / 2, top = (picture.height - text.height) / 2;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            const int px = left + x, py = top + y;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height)
                continue;
            const uint8_t* ink = text.At(x, y);
            uint8_t* under = picture.At(px, py);
            const double a = ink[3] / 255.0;
            for (int c = 0; c < 3; ++c)
                under[c] = static_cast<uint8_t>(std::lround(ink[c] * a + under[c] * (1.0 - a)));
            under[3] = static_cast<uint8_t>(std::max<int>(under[3], ink[3]));
        }
}

// A team's short mark: the first letter of each of its words, upper-cased ("Ulmer &
// Daughters" gives "UD").
std::string Initials(const std::string& team)
{
    std::string out;
    bool wordStart = true;
    for (unsigned char c : team) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        if (wordStart && std::isalnum(c))
            out += static_cast<char>(std::toupper(c));
        wordStart = false;
    }
    return out;
}

// A team's logo as the results lists show it beside the driver: the team's initials in
// the team's colour (its first car's body tint) on a dark ground with a rim of that colour.
RgbaImage TeamLogo(const StrokeFont* font, const FontSheetSize* size, const std::string& team, Rgba colour,
                   int width, int height)
{
    RgbaImage picture = DrawShape("fill", width, height, {20, 22, 28, 230});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::min({x, y, width - 1 - x, height - 1 - y}) < 2)
                picture.Put(x, y, colour);
    if (!font || !size)
        return picture;
    const RgbaImage text = DrawFontText(*font, *size, Initials(team));
    const int left = (width - text.width) / 2, top = (height - text.height) / 2;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            const int px = left + x, py = top + y;
            if (px < 2 || py < 2 || px >= width - 2 || py >= height - 2)
                continue;
            const uint8_t* ink = text.At(x, y);
            uint8_t* under = picture.At(px, py);
            const double a = ink[3] / 255.0;
            const uint8_t tint[3] = {colour.r, colour.g, colour.b};
            for (int c = 0; c < 3; ++c)
                under[c] = static_cast<uint8_t>(std::lround(tint[c] * a + under[c] * (1.0 - a)));
            under[3] = static_cast<uint8_t>(std::max<int>(under[3], ink[3]));
        }
    return picture;
}

struct ImageInfo {
    int width = 0;
    int height = 0;
};

// The text of one menu file, with the blocks the statements so far have opened.
class MenuText {
public:
    explicit MenuText(const Description& description) : description_(description) {}

    std::string text;
    // child: a gizmo inside the open gizmo (a container's), which the lines below fill
    // until the next child or gizmo.
    bool set = false, layer = false, page = false, gizmo = false, child = false;

    void Reset()
    {
        text.clear();
        set = layer = page = gizmo = child = false;
    }
    void Line(const std::string& line) { text += line + "\n"; }
    void Open(const std::string& line)
    {
        Line(line);
        Line("{");
    }
    void CloseChild()
    {
        if (child)
            Line("}");
        child = false;
    }
    void CloseGizmo()
    {
        CloseChild();
        if (gizmo)
            Line("}");
        gizmo = false;
    }
    void ClosePage()
    {
        CloseGizmo();
        if (page)
            Line("}");
        page = false;
    }
    void CloseLayer()
    {
        ClosePage();
        if (layer)
            Line("}");
        layer = false;
    }
    void CloseSet()
    {
        if (set)
            Line("}");
        set = false;
    }
    void CloseAll()
    {
        CloseSet();
        CloseLayer();
    }
    void Need(bool open, const Statement& s, const char* what) const
    {
        if (!open)
            description_.Fail(s.line, "\"" + s.key + "\" needs " + what + " above it");
    }

private:
    const Description& description_;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A text a menu line can carry: no double quote, no brace, no line break.
const std::string& MenuWord(const Description& description, const Statement& s, size_t index)
{
    const std::string& text = s.Text(index);
    if (text.find_first_of("\"{}\r\n") != std::string::npos)
        description.Fail(s.line, "\"" + text + "\" cannot stand in a menu file");
    return text;
}

} // namespace

void AddMenuFiles(const Description& description, const StrokeFont* font, ContentFiles& files)
{
    std::map<std::string, ImageInfo> images;
    for (const Section& section : description.sections) {
        if (section.name != "menuimages")
            continue;
        for (const Statement* s : section.All("image")) {
            const std::string& file = s->Text(0);
            const int width = s->Integer(1), height = s->Integer(2);
            const std::string& shape = s->Text(3);
            static const std::set<std::string> kShapes = {"box",  "fill", "stripe", "fade", "left",
                                                          "right", "up", "down", "spin", "spinleft",
                                                          "spinright"};
            if (!kShapes.count(shape))
                description.Fail(s->line, "unknown picture shape \"" + shape + "\"");
            if (width < 1 || height < 1 || width > 2048 || height > 2048)
                description.Fail(s->line, "a picture is 1 to 2048 pixels each way");
            if (file.empty() || file.find_first_of("/\\\"") != std::string::npos)
                description.Fail(s->line, "a picture's name is a file name without folders");
            if (!images.emplace(file, ImageInfo{width, height}).second)
                description.Fail(s->line, "the picture \"" + file + "\" is drawn twice");
            Rgba colour{};
            uint8_t* channels[] = {&colour.r, &colour.g, &colour.b, &colour.a};
            for (int i = 0; i < 4; ++i) {
                const int value = s->Integer(4 + static_cast<size_t>(i));
                if (value < 0 || value > 255)
                    description.Fail(s->line, "a colour channel is 0 to 255");
                *channels[i] = static_cast<uint8_t>(value);
            }
            RgbaImage picture = DrawShape(shape, width, height, colour);
            if (font)
                for (const Statement* label : section.All("label"))
                    if (label->Text(0) == file)
                        Label(description, *font, *label, picture);
            files[kMenuTextures + file] = assetwriter::TgaRleBytes(picture);
        }
        for (const Statement* label : section.All("label"))
            if (!images.count(label->Text(0)))
                description.Fail(label->line, "the picture \"" + label->Text(0) + "\" is not drawn above the label");
        if (const Statement* logos = section.Find("teamlogos")) {
            const int width = logos->Integer(0), height = logos->Integer(1);
            if (width < 8 || height < 8 || width > 512 || height > 512)
                description.Fail(logos->line, "a team logo is 8 to 512 pixels each way");
            const FontSheetSize* size = nullptr;
            if (font) {
                for (const FontSheetSize& sheet : font->sheets)
                    if (sheet.file == logos->Text(2))
                        size = &sheet;
                if (!size)
                    description.Fail(logos->line, "the font has no sheet \"" + logos->Text(2) + "\"");
            }
            // One logo a team, in the colour of its first car in the field.
            std::set<std::string> teams;
            for (const Statement* entry : description.Get("field").All("entry")) {
                const std::string& team = entry->Text(1);
                if (!teams.insert(team).second)
                    continue;
                if (team.empty() || team.find_first_of("/\\\"") != std::string::npos)
                    description.Fail(entry->line, "a team with a logo has a name that can be a file name");
                const std::string file = "HUD_DriverName_CarLogo_" + team + ".tga";
                if (!images.emplace(file, ImageInfo{width, height}).second)
                    description.Fail(logos->line, "the picture \"" + file + "\" is drawn twice");
                const Rgba colour{static_cast<uint8_t>(std::clamp(entry->Integer(3), 0, 255)),
                                  static_cast<uint8_t>(std::clamp(entry->Integer(4), 0, 255)),
                                  static_cast<uint8_t>(std::clamp(entry->Integer(5), 0, 255)), 255};
                files[kMenuTextures + file] =
                    assetwriter::TgaRleBytes(TeamLogo(font, size, team, colour, width, height));
            }
        }
        if (const Statement* trackMap = section.Find("trackmap")) {
            const int width = trackMap->Integer(0), height = trackMap->Integer(1);
            if (width < 32 || height < 32 || width > 1024 || height > 768)
                description.Fail(trackMap->line, "the track map is 32 to 1024 pixels wide and 32 to 768 high");
            // Named after the track file, beside it: its picture and its corner spots.
            const std::string stem = TrackFolder(description) + description.Get("race").Get("id").Text(0);
            const TrackMapPicture map = DrawTrackMap(BuildCircuit(description), width, height);
            files[stem + "_thmb.tga"] = assetwriter::TgaBytes(map.image);
            std::string spots = "NumCoordinates=" + std::to_string(map.corners.size()) + "\r\n";
            for (const auto& [x, y] : map.corners)
                spots += "Coordinate=(" + std::to_string(x) + "," + std::to_string(y) + ")\r\n";
            files[stem + "hs.txt"] = spots;
        }
        if (const Statement* icon = section.Find("trackicon")) {
            const int size = icon->Integer(0);
            if (size < 8 || size > 512)
                description.Fail(icon->line, "the track icon is 8 to 512 pixels");
            // The track choice names the icon after the first four letters of the race id.
            const std::string id = description.Get("race").Get("id").Text(0).substr(0, 4);
            files[TrackFolder(description) + id + "ICON.bmp"] = assetwriter::BmpBytes(TrackIcon(size));
        }
    }
    auto image = [&](const Statement& s, size_t index) -> const ImageInfo& {
        const std::string& name = s.Text(index);
        auto found = images.find(name);
        if (found == images.end())
            description.Fail(s.line, "the picture \"" + name + "\" is not drawn by [menuimages]");
        return found->second;
    };

    for (const Section& section : description.sections) {
        if (section.name != "menus")
            continue;
        std::string fileName;
        MenuText menu(description);
        auto finish = [&] {
            if (fileName.empty())
                return;
            menu.CloseAll();
            files[kMenuFolder + fileName] = menu.text;
        };
        std::set<std::string> written;
        // The statements of each file written so far, for an "insert" of it into a later one.
        std::map<std::string, std::vector<const Statement*>> fileStatements;
        std::function<void(const Statement&)> add = [&](const Statement& s) {
            const std::string& key = s.key;
            if (key == "insert") {
                // Another file's fonts, sets, layers and pages, written again into this one:
                // a screen that reads only its own file (the escape menu's) shows them too.
                const std::string& from = MenuWord(description, s, 0);
                auto found = fileStatements.find(from);
                if (found == fileStatements.end() || from == fileName)
                    description.Fail(s.line, "\"insert\" names a menu file written above, not \"" + from + "\"");
                for (const Statement* inserted : found->second)
                    if (inserted->key != "dopage" && inserted->key != "systemfont")
                        add(*inserted);
                return;
            }
            if (key == "font") {
                menu.CloseAll();
                menu.Open("OPTIONSFONT=" + Quoted(MenuWord(description, s, 0)));
                menu.Line("FILE=" + Quoted(MenuWord(description, s, 1)));
                menu.Line("COLORARGB=(" + s.Text(2) + "," + s.Text(3) + "," + s.Text(4) + "," + s.Text(5) + ")");
                menu.Line("}");
            } else if (key == "systemfont") {
                menu.CloseAll();
                menu.Line("SYSTEMFONT=" + Quoted(MenuWord(description, s, 0)));
            } else if (key == "set") {
                menu.CloseAll();
                menu.Open("ATTRIBUTESET=" + Quoted(MenuWord(description, s, 0)));
                menu.set = true;
                if (s.Integer(1) > 0 && s.Integer(2) > 0)
                    menu.Line("SIZE=(" + s.Text(1) + "," + s.Text(2) + ")");
            } else if (key == "fonts") {
                menu.Need(menu.set, s, "a \"set\"");
                for (size_t i = 0; i < 4; ++i)
                    menu.Line("FONT" + std::to_string(i + 1) + "=" + Quoted(MenuWord(description, s, i)));
            } else if (key == "align") {
                menu.Need(menu.set, s, "a \"set\"");
                menu.Line("ALIGNMENT=" + Quoted(MenuWord(description, s, 0)));
            } else if (key == "frame") {
                menu.Need(menu.set, s, "a \"set\"");
                const ImageInfo& info = image(s, 1);
                menu.Open("FRAME=" + Quoted(MenuWord(description, s, 0)));
                menu.Line("POS-W-H=(0,0," + std::to_string(info.width) + "," + std::to_string(info.height) + ")");
                menu.Line("SURFACE=" + Quoted(s.Text(1)));
                menu.Line("}");
            } else if (key == "bgframe") {
                // A background frame: the picture drawn behind the frame of the same number.
                menu.Need(menu.set, s, "a \"set\"");
                const ImageInfo& info = image(s, 1);
                menu.Open("FRAME=" + Quoted(MenuWord(description, s, 0)));
                menu.Line("POS-W-H=(0,0," + std::to_string(info.width) + "," + std::to_string(info.height) + ")");
                menu.Line("BGSURFACE=" + Quoted(s.Text(1)));
                menu.Line("}");
            } else if (key == "offset") {
                menu.Need(menu.set, s, "a \"set\"");
                menu.Line("OFFSET_PAIR=(" + s.Text(0) + "," + s.Text(1) + ")");
            } else if (key == "sound") {
                // The program plays a set's sound for a mouse event on any gizmo of the set.
                menu.Need(menu.set, s, "a \"set\"");
                const std::string& event = s.Text(0);
                if (event != "CLICK" && event != "RELEASE" && event != "FOCUS" && event != "DRAG")
                    description.Fail(s.line, "a set's sound is for CLICK, RELEASE, FOCUS or DRAG");
                menu.Line("SOUND_" + event + "=" + Quoted(MenuWord(description, s, 1)));
            } else if (key == "layer") {
                const std::string& type = s.Text(0);
                if (type != "NORMAL" && type != "MODAL" && type != "FULLSCREEN")
                    description.Fail(s.line, "a layer is NORMAL, MODAL or FULLSCREEN");
                menu.CloseAll();
                menu.Open("LAYER=" + type);
                menu.layer = true;
                menu.Line("NAME=" + Quoted(MenuWord(description, s, 1)));
            } else if (key == "page") {
                menu.Need(menu.layer, s, "a \"layer\"");
                menu.ClosePage();
                const std::string& name = MenuWord(description, s, 0);
                menu.Open("PAGE=" + Quoted(name));
                menu.page = true;
                menu.Line("NAME=" + Quoted(name));
                if (MenuWord(description, s, 1) != "-")
                    menu.Line("ENTERTARGET=" + Quoted(s.Text(1)));
                if (MenuWord(description, s, 2) != "-")
                    menu.Line("ESCTARGET=" + Quoted(s.Text(2)));
                if (s.Text(3) != "-") {
                    image(s, 3);
                    menu.Line("SURFACE=" + Quoted(s.Text(3)));
                }
            } else if (key == "gizmo" || key == "child") {
                if (key == "gizmo") {
                    menu.Need(menu.page, s, "a \"page\"");
                    menu.CloseGizmo();
                    menu.gizmo = true;
                } else {
                    menu.Need(menu.gizmo, s, "a \"gizmo\"");
                    menu.CloseChild();
                    menu.child = true;
                }
                menu.Open("GIZMO=" + MenuWord(description, s, 0));
                menu.Line("NAME=" + Quoted(MenuWord(description, s, 1)));
                menu.Line("POS-W-H=(" + s.Text(2) + "," + s.Text(3) + "," + s.Text(4) + "," + s.Text(5) + ")");
                if (MenuWord(description, s, 6) != "-")
                    menu.Line("ATTRIBUTESET=" + Quoted(s.Text(6)));
                if (!MenuWord(description, s, 7).empty())
                    menu.Line("CAPTION1=" + Quoted(s.Text(7)));
            } else if (key == "caption2" || key == "caption3") {
                menu.Need(menu.gizmo, s, "a \"gizmo\"");
                menu.Line((key == "caption2" ? "CAPTION2=" : "CAPTION3=") + Quoted(MenuWord(description, s, 0)));
            } else if (key == "friend") {
                // Another gizmo of the page that this one works on, by name (a rename
                // button's text box).
                menu.Need(menu.gizmo, s, "a \"gizmo\"");
                menu.Line("FRIENDGIZMO=" + Quoted(MenuWord(description, s, 0)));
            } else if (key == "custom") {
                // One line of the gizmo's own data: a whole number as it is, a text quoted.
                menu.Need(menu.gizmo, s, "a \"gizmo\"");
                const std::string& name = MenuWord(description, s, 0);
                const std::string& value = MenuWord(description, s, 1);
                if (name.empty() || name.find_first_of("= \t") != std::string::npos)
                    description.Fail(s.line, "a custom data key is one word");
                const bool whole = !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
                menu.Line("CUSTOMDATA");
                menu.Line("{");
                menu.Line(name + "=" + (whole ? value : Quoted(value)));
                menu.Line("}");
            } else if (key == "event") {
                // A named event the trigger fires, with one whole-number argument or "-".
                menu.Need(menu.gizmo, s, "a \"gizmo\"");
                const std::string& trigger = s.Text(0);
                if (trigger != "CLICK" && trigger != "RELEASE" && trigger != "CREATE")
                    description.Fail(s.line, "an event runs on CLICK, RELEASE or CREATE");
                const std::string& name = MenuWord(description, s, 1);
                const std::string& argument = s.Text(2);
                if (name.empty() || name.find(',') != std::string::npos)
                    description.Fail(s.line, "an event's name is one word without a comma");
                if (argument != "-" && (argument.empty() || argument.find_first_not_of("-0123456789") != std::string::npos))
                    description.Fail(s.line, "an event's argument is a whole number or \"-\"");
                menu.Open("ACTIONS=" + trigger);
                menu.Line("EVENT=" + Quoted(name) + (argument == "-" ? "" : "," + argument));
                menu.Line("}");
            } else if (key == "action") {
                menu.Need(menu.gizmo, s, "a \"gizmo\"");
                const std::string& trigger = s.Text(0);
                if (trigger != "CLICK" && trigger != "RELEASE" && trigger != "CREATE")
                    description.Fail(s.line, "an action runs on CLICK, RELEASE or CREATE");
                const std::string& kind = s.Text(1);
                if (kind != "DO_PAGE" && kind != "EXIT_GAME" && kind != "DO_LAST_PAGE" && kind != "DROP_POPUPS")
                    description.Fail(s.line, "an action is DO_PAGE, DO_LAST_PAGE, DROP_POPUPS or EXIT_GAME");
                menu.Open("ACTIONS=" + trigger);
                menu.Line(kind + "=" + Quoted(MenuWord(description, s, 2)));
                menu.Line("}");
            } else if (key == "dopage") {
                menu.CloseAll();
                menu.Line("DOPAGE=" + Quoted(MenuWord(description, s, 0)));
            }
        };
        std::string credits;
        for (const Statement& s : section.statements) {
            const std::string& key = s.key;
            if (key == "credits") {
                // The lines of the game's credits file, in their order wherever they stand.
                if (s.Text(0).find_first_of("\r\n") != std::string::npos)
                    description.Fail(s.line, "a credits line is one line");
                credits += s.Text(0) + "\r\n";
                continue;
            }
            if (key == "file") {
                finish();
                fileName = MenuWord(description, s, 0);
                if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos)
                    description.Fail(s.line, "a menu file's name is a file name without folders");
                if (!written.insert(fileName).second)
                    description.Fail(s.line, "the menu file \"" + fileName + "\" is written twice");
                menu.Reset();
                menu.Line("// Made by the content generator; changes are lost when it runs again.");
                continue;
            }
            if (fileName.empty())
                description.Fail(s.line, "\"" + key + "\" needs a \"file\" above it");
            add(s);
            if (key != "insert")
                fileStatements[fileName].push_back(&s);
        }
        finish();
        if (!credits.empty())
            files[kMenuFolder + std::string("credits.dok")] = credits;
    }
}

} // namespace contentgen
