// The in-game pit menu: loading its layout, pictures and lines, showing it as the car
// enters the pit lane and hiding it as the car leaves, the player's controls, and the
// drawing with the estimate of the stop.
#include "App/Source/Pit/pitmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Framework/Dictionary.h"
#include "Framework/KeywordParser.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// The player's controls of the menu.
constexpr int kControlToggle = 11;
constexpr int kControlSelect = pf::kCtlMenuSelect;
constexpr int kControlUp = pf::kCtlMenuUp;
constexpr int kControlDown = pf::kCtlMenuDown;
constexpr int kControlInc = pf::kCtlMenuInc;
constexpr int kControlDec = pf::kCtlMenuDec;
// While the preset line is selected, Inc and Dec step the presets: their keys repeat.
constexpr int kPresetLine = 1;
constexpr int kRepeatingKeyMode = 2;
// The TV overlay's pit-stop page.
constexpr int kPitStopPage = 6;
// The pieces' polygons: screen vertices, alpha-blended.
constexpr uint32_t kPieceRenderFlags = 32;
constexpr uint32_t kPieceBlendWord = 3136;
constexpr uint32_t kTextureCreationFlags = 516;
constexpr uint32_t kTextureLoadFlags = 1;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kFontFlags = 0x1;
// Difficulty levels at which the wings can be repaired.
constexpr int kWingRepairLevels[] = {2, 3};
// The line file's lines are at most this long.
constexpr int kLineSize = 1024;
// Indices of pieces_ and polygons_, in the order in which PlacePieces stacks them down the screen.
constexpr int kTop = 0, kMiddle = 1, kBottom = 2;

// True for as long as the control is held; Update turns this into single presses with
// togglePressed_ and into repeats with repeatTimer_.
bool Pressed(int control) { return HWInput::GetControl(control).digitalValue != 0; }

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text of nothing but blanks gives an empty string, so a blank line of the file matches neither a
// brace nor a keyword.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A line of the line file: the name upper-cased without blanks and tabs, the value as
// written up to the line end.
struct FileLine {
    std::string trimmed;
    std::string name;
    std::string value;
};

// Only the first "=" splits: " Text Align = a = b " gives the name "TEXTALIGN" and the value "a =
// b". Without "=" just the trimmed text is set, which is why braces are compared with trimmed.
// Names ignore case, but values keep theirs, so the names of picture sets and offsets must match
// exactly.
FileLine SplitLine(const char* text)
{
    FileLine line;
    line.trimmed = Trim(text);
    const size_t equals = line.trimmed.find('=');
    if (equals == std::string::npos)
        return line;
    for (char c : line.trimmed.substr(0, equals))
        if (c != ' ' && c != '\t')
            line.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    line.value = Trim(line.trimmed.substr(equals + 1));
    return line;
}

// Reads a leading number and ignores the rest, so "12px" gives 12. Text without a number gives 0,
// as do infinities and NaN, which keeps every position taken from the file finite.
float ToFloat(const std::string& text)
{
    const float value = std::strtof(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0f;
}

// The corners run top left, bottom left, bottom right, top right, and the last two floats of each
// map the whole texture onto the rectangle, whatever its size.
void SetQuad(cubePolygon* polygon, float x, float y, float width, float height)
{
    polygon->SetScreenVertex(0, x, y, 0.0f, 0.0f, 0.0f, kWhite);
    polygon->SetScreenVertex(1, x, y + height, 0.0f, 0.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(2, x + width, y + height, 0.0f, 1.0f, 1.0f, kWhite);
    polygon->SetScreenVertex(3, x + width, y, 0.0f, 1.0f, 0.0f, kWhite);
}

// Looks the font up in the engine's own list, so that a font the engine no longer holds is just
// forgotten and not released a second time.
bool IsLive(const cubeFont* font) { return font && cubeEngine::GetFontList().Find(font); }

} // namespace

// Binds the keywords to the layout's fields and parses the text. The strings go through local
// buffers that start with the layout's present values, so a key the parser does not write keeps
// its default. "MenuTop" occurs twice, as a number under "Main" and a picture name under
// "Texture"; only the section tells them apart.
void ParsePitMenuLayout(const char* text, size_t length, PitMenuLayout& layout)
{
    KeywordParser parser;
    char fontFile[1024] = {};
    char top[1024] = {};
    char middle[1024] = {};
    char bottom[1024] = {};
    // Copying one byte less than the size into a zeroed buffer keeps the terminator even when the
    // name is too long.
    std::strncpy(fontFile, layout.fontFile.c_str(), sizeof fontFile - 1);
    std::strncpy(top, layout.topTexture.c_str(), sizeof top - 1);
    std::strncpy(middle, layout.middleTexture.c_str(), sizeof middle - 1);
    std::strncpy(bottom, layout.bottomTexture.c_str(), sizeof bottom - 1);
    constexpr int kAsWritten = 2;
    parser.AddSection("Main");
    parser.AddLong("MenuTop", &layout.menuTop);
    parser.AddLong("MenuLeft", &layout.menuLeft);
    parser.AddLong("EstTextOffsetX", &layout.estTextOffsetX);
    parser.AddLong("EstTextOffsetY", &layout.estTextOffsetY);
    parser.AddLong("PresetLabelMaxLen", &layout.presetLabelMaxLen);
    parser.AddSection("Font");
    parser.AddString("Text", fontFile, sizeof fontFile, kAsWritten);
    parser.AddFloat("TextScale", &layout.textScale);
    parser.AddSection("Texture");
    parser.AddString("MenuTop", top, sizeof top, kAsWritten);
    parser.AddString("MenuMiddle", middle, sizeof middle, kAsWritten);
    parser.AddString("MenuBottom", bottom, sizeof bottom, kAsWritten);
    parser.EndSection();
    parser.Parse(text, length, PitMenu::kLayoutFile);
    layout.fontFile = fontFile;
    layout.topTexture = top;
    layout.middleTexture = middle;
    layout.bottomTexture = bottom;
}

// ---- The menu ----

PitMenu::PitMenu() = default;

PitMenu::~PitMenu() { ReleaseAll(); }

// Users go before what they use: the lines before the pictures and font they were given, each
// polygon before its texture. Pointers are cleared as well, so a second call, or a Load after a
// failed one, finds nothing left to release.
void PitMenu::ReleaseAll()
{
    lines_.clear();
    for (auto& [name, set] : frames_)
        for (cubeTexture*& texture : set.pictures)
            if (texture) {
                cubeEngine::ReleaseTexture(texture);
                texture = nullptr;
            }
    frames_.clear();
    for (FrameSet& set : retiredFrames_)
        for (cubeTexture* texture : set.pictures)
            if (texture)
                cubeEngine::ReleaseTexture(texture);
    retiredFrames_.clear();
    offsets_.clear();
    for (int i = 0; i < 3; ++i) {
        if (polygons_[i])
            cubeEngine::DestroyPolygon(polygons_[i]);
        if (pieces_[i])
            cubeEngine::ReleaseTexture(pieces_[i]);
        polygons_[i] = nullptr;
        pieces_[i] = nullptr;
    }
    if (IsLive(font_))
        cubeEngine::ReleaseFont(font_);
    font_ = nullptr;
}

// A car set in car_ takes precedence; otherwise the local player's slot is used, and the result is
// null when there is no local player.
Slot* PitMenu::GetCar() const
{
    if (car_)
        return car_;
    return gDynMan.IsLocalPlayerPresent() ? gDynMan.GetPlayerSlot() : nullptr;
}

// Update and Draw both return at once when this is false, so a menu set to another car neither
// takes input nor appears.
bool PitMenu::IsLocalPlayersCar() const
{
    Slot* car = GetCar();
    return car && gDynMan.IsLocalPlayerPresent() && gDynMan.GetPlayerSlot() == car;
}

// While this holds, Update still accepts Select but no moving or changing, and Draw leaves out the
// estimate.
bool PitMenu::IsStopGoWaiting() const
{
    Slot* car = GetCar();
    if (!car)
        return false;
    const PitAction& pit = car->GetVehicle().GetPitAction();
    return pit.GetItem(PitAction::kItemStopGo)->current != 0 && !pit.IsStopGoPostponed();
}

// A picture is searched in the menu's folder first. Not found: true with no texture. Found
// but not loadable: false.
bool PitMenu::LoadPicture(const std::string& name, cubeTexture** texture) const
{
    *texture = nullptr;
    // An empty name counts as not found. Callers differ on the missing texture: Load gives up when
    // one of the three pieces has none, while a picture set may have gaps.
    if (name.empty())
        return true;
    std::string path = std::string(kPictureFolder) + name;
    if (!VfsFileExists(path.c_str())) {
        if (!VfsFileExists(name.c_str()))
            return true;
        path = name;
    }
    if (cubeEngine::LoadTexture(texture, path.c_str(), 0, 0, 0, 0, 0, kTextureCreationFlags, kTextureLoadFlags) != 0) {
        *texture = nullptr;
        return false;
    }
    // A load that reports success but gives no texture counts as a failure too.
    return *texture != nullptr;
}

// Each step needs the ones before it. The top piece fixes the scale, the left edge and the line
// where the rows begin; ReadLines places the rows with these and measures the middle height;
// PlacePieces and the estimate need that height. On failure, whatever was loaded stays until the
// next ReleaseAll.
bool PitMenu::Load()
{
    ReleaseAll();
    // 1. The layout and the presets.
    KovUtility::SmartFile file;
    if (!file.OpenRead(kLayoutFile, true)) {
        TRACE(1, "PitMenu: cannot read %s", kLayoutFile);
        return false;
    }
    std::string text;
    char buffer[4096];
    for (int got; (got = file.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    file.Close();
    layout_ = PitMenuLayout{};
    ParsePitMenuLayout(text.data(), text.size(), layout_);
    if (!std::isfinite(layout_.textScale))
        layout_.textScale = 1.0f;
    if (!LoadPresets())
        return false;

    // 2. The font.
    if (!layout_.fontFile.empty() &&
        LoadCodePageFont(layout_.fontFile.c_str(), kFontFlags, &font_, kFontName, false) != 0)
        font_ = nullptr;
    // The font keeps the layout's scale without the screen's. layout_.textScale is multiplied by
    // the screen scale further down, and code that measures or draws the estimate sets that larger
    // value for the moment and then restores the font.
    if (font_) {
        font_->scaleX = layout_.textScale;
        font_->scaleY = layout_.textScale;
    }

    // 3. The top piece, which places the menu.
    if (!LoadPicture(layout_.topTexture, &pieces_[kTop]) || !pieces_[kTop])
        return false;
    const float screenWidth = static_cast<float>(gVidMan.GetScreenWidth());
    scale_ = static_cast<float>(gVidMan.GetScreenHeight()) / kReferenceHeight;
    const float topWidth = static_cast<float>(pieces_[kTop]->width);
    const float topHeight = static_cast<float>(pieces_[kTop]->height);
    // MenuLeft counts in the reference screen; the menu keeps its distance to the right edge.
    left_ = screenWidth - scale_ * (topWidth + (kReferenceWidth - (static_cast<float>(layout_.menuLeft) + topWidth)));
    if (gVidMan.IsTripleScreen())
        left_ -= screenWidth / 3.0f;
    top_ = static_cast<float>(layout_.menuTop) * scale_;
    // From here on the text scale is in screen pixels. ReadLines comes later, so lines that ask
    // for the scale while being laid out already get the final one.
    layout_.textScale *= scale_;
    linesTop_ = top_ + topHeight * scale_;

    // 4. The lines.
    ReadLines();

    // 5. The middle and bottom pieces.
    if (!LoadPicture(layout_.middleTexture, &pieces_[kMiddle]) || !pieces_[kMiddle] ||
        !LoadPicture(layout_.bottomTexture, &pieces_[kBottom]) || !pieces_[kBottom])
        return false;
    if (!PlacePieces())
        return false;

    // 6. The estimate's place in the bottom piece.
    std::string sample = Dictionary::Translate("PIT STOP EST");
    // Centred once with a two-digit sample, so the text does not shift sideways as the seconds
    // change. A bottom piece 256 wide at scale 2 with a sample 100 wide puts the text at left_ +
    // 256 - 50, before the offset is added. Without a font both sizes stay 0.
    sample += ": 00s";
    float width = 0.0f;
    float height = 0.0f;
    if (font_) {
        const float savedX = font_->scaleX;
        const float savedY = font_->scaleY;
        font_->scaleX = layout_.textScale;
        font_->scaleY = layout_.textScale;
        font_->MeasureText(sample.c_str(), &width, &height, 0);
        font_->scaleX = savedX;
        font_->scaleY = savedY;
    }
    const float bottomTop = linesTop_ + middleHeight_;
    estimateX_ = left_ + scale_ * static_cast<float>(pieces_[kBottom]->width) / 2.0f - width / 2.0f +
                 scale_ * static_cast<float>(layout_.estTextOffsetX);
    estimateY_ = bottomTop + scale_ * static_cast<float>(pieces_[kBottom]->height) / 2.0f - height / 2.0f +
                 scale_ * static_cast<float>(layout_.estTextOffsetY);
    return true;
}

// Needs all three pieces loaded and middleHeight_ measured. The middle picture is stretched to the
// height of the lines instead of using its own, so the bottom piece begins exactly where the lines
// end. Polygons that already exist are kept and just moved.
bool PitMenu::PlacePieces()
{
    const float heights[3] = {static_cast<float>(pieces_[kTop]->height) * scale_, middleHeight_,
                              static_cast<float>(pieces_[kBottom]->height) * scale_};
    float y = top_;
    for (int i = 0; i < 3; ++i) {
        if (!polygons_[i] &&
            cubeEngine::CreatePolygon(&polygons_[i], kPolygonScreen, pieces_[i], kPieceRenderFlags, kPieceBlendWord) != 0) {
            polygons_[i] = nullptr;
            return false;
        }
        SetQuad(polygons_[i], left_, y, static_cast<float>(pieces_[i]->width) * scale_, heights[i]);
        polygons_[i]->SetTexture(pieces_[i]);
        y += heights[i];
    }
    return true;
}

// Reads three kinds of block: picture sets, offset lists and menu items. An item looks up its set
// and offsets while its block is read, so these must stand earlier in the file. If the file cannot
// be opened, the menu simply gets no lines and Load goes on.
void PitMenu::ReadLines()
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(kLineFile, true))
        return;
    char buffer[kLineSize];
    const auto next = [&](FileLine& line) {
        if (!file.ReadLine(buffer, sizeof buffer))
            return false;
        line = SplitLine(buffer);
        return true;
    };
    // Every header is followed by its block: the lines up to "{" are passed over.
    const auto openBlock = [&]() {
        FileLine line;
        while (next(line))
            if (line.trimmed == "{")
                return true;
        // The file ended before a "{" was found; every caller then stops reading and keeps the
        // lines it has.
        return false;
    };
    float smallestTop = 0.0f;
    float largestBottom = 0.0f;
    bool anyLine = false;
    FileLine line;
    while (next(line)) {
        // A "}" outside a block ends the file: what follows a dropped picture set.
        if (line.trimmed == "}")
            break;
        if (line.name == "PITMENUITEMFRAME") {
            if (!openBlock())
                break;
            FrameSet set;
            bool dropped = false;
            static const char* const kKeys[PitMenuBaseItem::kPictureCount] = {
                "TEXTURE_NORMAL", "TEXTURE_NORMAL_SELECTED", "TEXTURE_MARKED", "TEXTURE_MARKED_SELECTED",
                "TEXTURE_DISABLED"};
            // A picture that is not found leaves a null entry and the set stays usable; one that
            // is found but fails to load drops the whole set.
            FileLine entry;
            while (!dropped && next(entry) && entry.trimmed != "}") {
                for (int state = 0; state < PitMenuBaseItem::kPictureCount; ++state) {
                    if (entry.name != kKeys[state])
                        continue;
                    cubeTexture* texture = nullptr;
                    if (!LoadPicture(entry.value, &texture)) {
                        TRACE(1, "PitMenu: picture %s of set %s does not load", entry.value.c_str(), line.value.c_str());
                        dropped = true;
                        break;
                    }
                    // A key given twice in one block: the earlier picture is released here, as
                    // nothing else refers to it yet.
                    if (set.pictures[state])
                        cubeEngine::ReleaseTexture(set.pictures[state]);
                    set.pictures[state] = texture;
                }
            }
            if (dropped) {
                for (cubeTexture* texture : set.pictures)
                    if (texture)
                        cubeEngine::ReleaseTexture(texture);
                continue;
            }
            // A set named again replaces the name's set; lines already read keep theirs.
            FrameSet& stored = frames_[line.value];
            // Lines hold plain pointers to the pictures, so a replaced set is kept here until
            // ReleaseAll. For a new name the stored set is still empty, and its null pictures are
            // skipped there.
            retiredFrames_.push_back(stored);
            stored = set;
            continue;
        }
        if (line.name == "PITMENUOFFSET") {
            if (!openBlock())
                break;
            // Unlike a picture set, an offset list named again is not replaced: the new points are
            // added behind the old ones.
            std::vector<std::pair<float, float>>& points = offsets_[line.value];
            FileLine entry;
            while (next(entry) && entry.trimmed != "}") {
                if (entry.name != "OFFSET")
                    continue;
                // "12,5" gives the point (12, 5), and "12" alone gives (12, 0).
                const size_t comma = entry.value.find(',');
                points.emplace_back(ToFloat(entry.value.substr(0, comma)),
                                    comma == std::string::npos ? 0.0f : ToFloat(entry.value.substr(comma + 1)));
            }
            continue;
        }
        if (line.name != "PITMENUITEM")
            continue;
        // An item name that CreatePitMenuItem does not know ends the reading: lines already added
        // stay, later ones are not read.
        std::unique_ptr<PitMenuBaseItem> item = CreatePitMenuItem(Upper(line.value));
        if (!item)
            break;
        if (!openBlock())
            break;
        std::string type;
        std::string label = PitMenuBaseItem::kNoLabel;
        float top = 0.0f;
        float left = 0.0f;
        float maxWidth = 0.0f;
        uint8_t horizontal = 1;
        uint8_t vertical = 1;
        const FrameSet* frame = nullptr;
        FileLine entry;
        while (next(entry) && entry.trimmed != "}") {
            const std::string upper = Upper(entry.value);
            if (entry.name == "TYPE")
                type = entry.value;
            else if (entry.name == "TEXT")
                label = Dictionary::Translate(entry.value.c_str());
            else if (entry.name == "TOP")
                top = ToFloat(entry.value);
            else if (entry.name == "LEFT")
                left = ToFloat(entry.value);
            else if (entry.name == "MAXWIDTH")
                maxWidth = ToFloat(entry.value);
            else if (entry.name == "FRAME") {
                const auto found = frames_.find(entry.value);
                // Points into frames_, which does not change while this block is read. An unknown
                // name gives null, and the item is then left without pictures.
                frame = found == frames_.end() ? nullptr : &found->second;
            } else if (entry.name == "TEXTVALIGN")
                horizontal = upper.find("CENTER") != std::string::npos ? 1 : (upper.find("RIGHT") != std::string::npos ? 2 : 0);
            else if (entry.name == "TEXTHALIGN")
                vertical = upper.find("MIDDLE") != std::string::npos ? 1 : (upper.find("BOTTOM") != std::string::npos ? 2 : 0);
            else if (entry.name == "OFFSET") {
                const auto found = offsets_.find(entry.value);
                if (found != offsets_.end())
                    for (const auto& [x, y] : found->second)
                        item->AddPoint(x * scale_, y * scale_);
            } else if (entry.name == "CUSTOMDATA")
                item->ReadCustomData(entry.value.c_str());
        }
        // Scaled once here, still relative to linesTop_ and left_. Place below gets the absolute
        // position, while the height measurement further down uses the relative one.
        top *= scale_;
        left *= scale_;
        item->SetMenu(this);
        item->SetCustomDataText(type);
        item->SetLabel(label);
        item->SetMaxWidth(maxWidth * scale_);
        item->SetAlignment(horizontal, vertical);
        if (frame)
            for (int state = 0; state < PitMenuBaseItem::kPictureCount; ++state)
                item->SetPicture(state, frame->pictures[state]);
        // Without a TYPE the line is of kind "other", the highest that IsLineAvailable accepts.
        const int32_t kind = type.empty() ? kPitLineOther : PitLineKindFromText(type.c_str());
        item->Place(static_cast<int32_t>(lines_.size()), kind, font_, linesTop_ + top, left_ + left, scale_);
        item->Layout();
        ApplyAvailability(*item);
        // Tracks the highest top and the lowest bottom of the lines, in any order. Two lines at 0
        // and 30, each 30 high, give 0 and 60, so middleHeight_ becomes 60.
        smallestTop = anyLine ? std::min(smallestTop, top) : top;
        largestBottom = anyLine ? std::max(largestBottom, top + item->GetHeight()) : top + item->GetHeight();
        anyLine = true;
        lines_.push_back(std::move(item));
        // Goes through lines_.back() because item is empty after the move.
        lines_.back()->Reset();
    }
    middleHeight_ = anyLine ? largestBottom - smallestTop : 0.0f;
}

// Kinds beyond "other" are never available. Fuel needs a consumption multiplier other than 0, and
// the wings need one of the levels in kWingRepairLevels; the remaining kinds are always available.
bool PitMenu::IsLineAvailable(int32_t customData) const
{
    if (customData > kPitLineOther)
        return false;
    if (customData == kPitLineFuel)
        return gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Get() != 0;
    if (customData == kPitLineFrontWing || customData == kPitLineRearWing) {
        const int level = gPlayerFile.GetCurrentModeBlock();
        return std::find(std::begin(kWingRepairLevels), std::end(kWingRepairLevels), level) != std::end(kWingRepairLevels);
    }
    return true;
}

// Only ever disables. A line that is available keeps the state it already has.
void PitMenu::ApplyAvailability(PitMenuBaseItem& line) const
{
    if (!IsLineAvailable(line.GetCustomData()))
        line.SetDisabled(true);
}

// Puts a line under the lowest one present, or at linesTop_ when there is none. The menu owns the
// line; the returned pointer stays valid until ReleaseAll, since adding more lines moves the
// owners and not the lines themselves.
PitMenuBaseItem* PitMenu::AddLine(std::unique_ptr<PitMenuBaseItem> line, int32_t customData)
{
    float below = linesTop_;
    for (const auto& other : lines_)
        below = std::max(below, other->GetY() + other->GetHeight());
    line->SetMenu(this);
    line->Place(static_cast<int32_t>(lines_.size()), customData, font_, below, left_, scale_);
    line->Layout();
    ApplyAvailability(*line);
    lines_.push_back(std::move(line));
    lines_.back()->Reset();
    middleHeight_ = std::max(middleHeight_, lines_.back()->GetY() + lines_.back()->GetHeight() - linesTop_);
    return lines_.back().get();
}

PitMenuBaseItem* PitMenu::GetLine(int index) const
{
    return index >= 0 && index < GetLineCount() ? lines_[static_cast<size_t>(index)].get() : nullptr;
}

PitMenuBaseItem* PitMenu::GetItemByType(int32_t customData) const
{
    for (const auto& line : lines_)
        if (line->GetCustomData() == customData)
            return line.get();
    return nullptr;
}

// An index out of range changes nothing, so the old selection stays and an empty menu is accepted.
void PitMenu::Select(int index)
{
    if (index < 0 || index >= GetLineCount())
        return;
    if (PitMenuBaseItem* current = GetLine(selection_))
        current->SetSelected(false);
    selection_ = static_cast<uint8_t>(index);
    lines_[static_cast<size_t>(index)]->SetSelected(true);
}

// Clears every line before the first preset is applied, so no mark from earlier use is mixed in.
// With all the flags at 0, the next Update outside qualifying runs the entering or leaving
// handlers once again if the car's state calls for them.
void PitMenu::ResetSelection()
{
    selection_ = 0;
    for (const auto& line : lines_) {
        line->Clear();
        line->SetSelected(false);
    }
    Select(0);
    presets.Rewind();
    if (const PitPreset* first = presets.Current())
        ApplyPreset(*first);
    visible_ = 0;
    autoHidden_ = 0;
    autoShown_ = 0;
    shownAtBox_ = 0;
}

void PitMenu::RefreshLines()
{
    // While autoPreset_ is set and a preset is active, every call sets each mark anew from the
    // line's colour: white, the fuel warning and the unmarkable colour unmark it, any other marks
    // it. The texts follow afterwards, so they can show the new marks.
    if (presets.ActiveCount() > 0 && autoPreset_) {
        // The AUTO preset marks what the automatic rules colour as needed.
        for (const auto& line : lines_) {
            const uint32_t colour = line->GetColour();
            if (colour == PitMenuBaseItem::kWhite || colour == PitMenuBaseItem::kFuelWarning ||
                colour == PitMenuBaseItem::kUnmarkable)
                line->Unmark();
            else
                line->Mark();
        }
    }
    for (const auto& line : lines_)
        line->UpdateText();
}

void PitMenu::MoveSelection(int direction)
{
    const int count = GetLineCount();
    int found = 0;
    for (int step = 1; step <= count; ++step) {
        // The remainder of a negative number is negative or 0 in C++, hence the added count and
        // the second remainder.
        const int index = ((selection_ + direction * step) % count + count) % count;
        const PitMenuBaseItem* line = lines_[static_cast<size_t>(index)].get();
        if (!line->IsDisabled() && line->GetColour() != PitMenuBaseItem::kUnmarkable) {
            found = index;
            break;
        }
    }
    Select(found);
}

void PitMenu::Update()
{
    if (lines_.empty() || !IsLocalPlayersCar())
        return;
    Slot& car = *GetCar();
    const int32_t state = car.GetVehicle().GetPitAction().GetState();
    const bool qualifying = gGame.GetSessionType() == kSessionQualify;

    // 1. The toggle, on the first frame of a press.
    const bool toggle = Pressed(kControlToggle);
    // Ignored once the menu has come up by itself in the pit lane, so the player cannot hide it
    // until the car leaves.
    if (toggle && !qualifying && !HillClimbStart::IsEnabled() && !togglePressed_ && !autoShown_)
        visible_ = visible_ ? 0 : 1;
    // Stored even when the press was ignored; otherwise a key still held when the menu may be
    // toggled again would count as a new press.
    togglePressed_ = toggle ? 1 : 0;

    // 2. Shown in the pit lane, hidden on the track.
    if (!qualifying) {
        // autoShown_ and autoHidden_ release each other, so the handlers run once per entry and
        // once per exit although the state lasts many frames. States that neither branch names
        // change nothing.
        if (state == PitStateInLane && !autoShown_) {
            for (const auto& line : lines_)
                line->OnEnterPitLane();
            visible_ = 1;
            autoShown_ = 1;
            autoHidden_ = 0;
        } else if ((state == PitStateNone || state == PitStateLeaving) && !autoHidden_) {
            for (const auto& line : lines_)
                line->OnLeavePitLane();
            autoShown_ = 0;
            autoHidden_ = 1;
            shownAtBox_ = 0;
            visible_ = 0;
        }
    }
    // shownAtBox_ limits this to the first frame of a stop; the leaving branch above clears it for
    // the next visit.
    if (state == PitStateAtBox && !shownAtBox_) {
        for (const auto& line : lines_)
            line->OnStopAtBox();
        TvOverlayMan::ShowPage(kPitStopPage, false);
        shownAtBox_ = 1;
    }

    // 3. The repeat timer.
    if (repeatTimer_ > 0.0f)
        repeatTimer_ -= static_cast<float>(SessionClock::FrameStep());

    // 4. The controls, while shown.
    if (!visible_)
        return;
    const int keyMode = selection_ == kPresetLine ? kRepeatingKeyMode : 0;
    HWInput::GetControl(kControlInc).SetKeyMode(keyMode);
    HWInput::GetControl(kControlDec).SetKeyMode(keyMode);

    // 5. Select.
    if (Pressed(kControlSelect) && repeatTimer_ <= 0.0f) {
        if (PitMenuBaseItem* line = GetLine(selection_))
            line->HandleInput(PitMenuBaseItem::kInputSelect);
        // The restarted timer also blocks step 6 in this frame, so Select takes precedence over
        // moving and changing.
        repeatTimer_ = kRepeatDelay;
    }

    // 6. Moving and changing, one at a time: Down before Up before Inc and Dec.
    if (!IsStopGoWaiting() && repeatTimer_ <= 0.0f) {
        bool acted = true;
        if (Pressed(kControlDown))
            MoveSelection(1);
        else if (Pressed(kControlUp))
            MoveSelection(-1);
        else if (Pressed(kControlInc) || Pressed(kControlDec)) {
            if (PitMenuBaseItem* line = GetLine(selection_)) {
                // The timer stops at its first value at or below 0: the step stands for
                // the repeat plus the part of a frame it ran past.
                line->SetInputSpan(kRepeatDelay - repeatTimer_);
                // The timer is no longer lowered once it is at or below 0, so the span passes the
                // delay by less than one frame step however long the player waited. With a delay
                // of 0.20 and a timer at -0.01, it would be 0.21.
                line->HandleInput(Pressed(kControlInc) ? PitMenuBaseItem::kInputIncrease
                                                       : PitMenuBaseItem::kInputDecrease);
                // The measured span holds for this one input; Select and later calls get the
                // default again.
                line->SetInputSpan(PitMenuBaseItem::kDefaultInputSpan);
            }
        } else
            acted = false;
        // With no key pressed the timer stays run out, so the next press acts at once; a held key
        // acts again after each delay.
        if (acted)
            repeatTimer_ = kRepeatDelay;
    }

    // 7. The texts.
    RefreshLines();
}

// Counts marked lines only. Fuel times are summed, wheels are just counted because they share one
// time per set, and of all other work the longest counts: jobs of 8 and 10 seconds give 10. The
// test for wheels needs their kinds to stay consecutive, from front left to rear right.
float PitMenu::GetEstimate() const
{
    float fuel = 0.0f;
    int wheels = 0;
    float others = 0.0f;
    for (const auto& line : lines_) {
        if (!line->IsMarked())
            continue;
        const int32_t kind = line->GetCustomData();
        if (kind == kPitLineFuel)
            fuel += line->GetTime();
        else if (kind >= kPitLineWheelFrontLeft && kind <= kPitLineWheelRearRight)
            ++wheels;
        else
            others = std::max(others, line->GetTime());
    }
    return EstimatePitStop(fuel, wheels, others, PitMenuManager::Instance().wheelSetTime);
}

std::string PitMenu::GetEstimateText() const { return FormatPitStopEstimate(GetEstimate()); }

void PitMenu::Draw()
{
    if (!IsLocalPlayersCar() || ReplayManager::IsPlaybackState())
        return;
    Slot& car = *GetCar();
    // Comes before the visibility test, so the arrow to the pit spot appears even while the menu
    // is hidden.
    if (car.GetVehicle().GetPitAction().GetState() == PitStateInLane && HDVehicle::Get().autopitActive == 0)
        OnScreen::DrawPitSpotArrow(0);
    if (!visible_)
        return;
    // The pieces are drawn first because the lines and the estimate lie on top of them.
    for (cubePolygon* polygon : polygons_)
        if (polygon)
            polygon->Draw(nullptr, cubeEngine::GetScreenView());
    for (const auto& line : lines_)
        line->Draw();
    if (IsStopGoWaiting() || !font_)
        return;
    const std::string text = GetEstimateText();
    const float savedX = font_->scaleX;
    const float savedY = font_->scaleY;
    const uint32_t savedColour = font_->colour;
    float size = layout_.textScale;
    font_->scaleX = size;
    font_->scaleY = size;
    // size goes in as the normal scale and is then used for the width alone, to keep a long text
    // within kEstimateWidth; the letters keep their height.
    font_->GetScaledTextWidth(text.c_str(), &size, kEstimateWidth * scale_);
    font_->scaleX = size;
    font_->SetColor(kWhite);
    font_->DrawText(text.c_str(), estimateX_, estimateY_, nullptr);
    // The lines were given this same font, so its scale and colour are put back as they were
    // found.
    font_->scaleX = savedX;
    font_->scaleY = savedY;
    font_->SetColor(savedColour);
}

// ---- The presets' file ----

std::string PitMenu::PresetFolder() const { return gConfig.GetUserPath(-1); }

// Saving and loading use the same folder and car class, so carClass_ must be set before Load,
// which reads the presets right after the layout and fails if they fail.
bool PitMenu::SavePresets() const { return presets.Save(PresetFolder(), carClass_); }

bool PitMenu::LoadPresets() { return presets.Load(PresetFolder(), carClass_); }

} // namespace tarn
