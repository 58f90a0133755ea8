/*
 * Turns the text of the menu script into colours, fonts, attribute sets, layers, pages and gizmos,
 * and hands them to the screens object. Lines come from NextLine, which reads the file on top of a
 * stack, drops comments and parts switched off by conditions, and leaves the line in the shared
 * parser for the block readers to test key by key. A block reader consumes its lines up to the
 * closing brace, and blocks inside it are read by nested calls. The layer and page being read are
 * kept as members, so gizmos and new pages know where they belong. Errors from a certain level up
 * end the program.
 */
#include "App/Source/Menu/oscreader.h"

#include "App/Source/Menu/binkgizmos.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/O_TextBox.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/optionserror.h"
#include "App/Source/Menu/scenedisplay.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollbox.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/tabnavbar.h"
#include "App/Source/Menu/textinput.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Platform/System/System.h"

namespace tarn {

// One entry of the stack of open files. The name is kept as it was opened, since includes are
// resolved against its folder, and the line count serves the messages.
struct Options_OSC_Reader::OpenFile {
    KovUtility::BlowFishFile file;
    std::string name;
    int32_t line = 0;
};

namespace {
// Searched for fonts only while a menu is read: ReadOptionsObject adds the folder before its loop
// and takes it away after it.
constexpr const char* kFontFolder = "UIData\\Fonts";
// Opaque yellow in the order ReadColour packs (alpha, red, green, blue); a font block without a
// usable colour line keeps it.
constexpr uint32_t kDefaultFontColour = 0xFFFFFF00u;

// Indexed by the report level, so the order has to follow the level constants; the first name also
// stands for a level out of range.
const char* const kLevelNames[] = {"Undefined Error", "Warning", "Error", "Critical Error"};

// Script words are matched in any case. The gizmo types depend on it, because ReadGizmoBlock
// upper-cases the type name before it is compared with the mixed-case names here.
bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The menus are laid out in pixels of a screen well under this, and offsets are kept in
// 16 bits: a larger value (or one that is no number) can only come from a damaged file.
constexpr float kMaxLayoutValue = 32767.0f;

// The name compared as the file layer finds it: any case, either slash.
std::string PathKey(const std::string& path)
{
    // Works on a copy, so the name itself stays as written for messages and for opening.
    // "UIData/Menu.osc" and "uidata\MENU.OSC" give the same key; letters outside ASCII are left
    // alone.
    std::string key(path);
    for (char& c : key) {
        if (c == '/')
            c = '\\';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

// The tooltip text of a dictionary text: "\+" and "\-" keep their sign, any other
// backslash goes with the character after it.
std::string UnescapeTooltip(const char* text)
{
    // Traced on a\+b\nc: the plus is kept without its backslash, the backslash and the n are both
    // dropped, and the result is a+bc.
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        if (p[1] == '+' || p[1] == '-')
            out += p[1];
        // A backslash that ends the text has no character after it. Without this stop the two
        // steps forward would carry the pointer past the terminator.
        if (p[1] == '\0')
            break;
        ++p;
    }
    return out;
}

// The generic types that every screens object knows, after its own factory.
Options_BaseGizmo* CreateGenericGizmo(const char* typeName)
{
    // The caller owns the new gizmo. A type not listed gives null, on which ReadGizmoBlock skips
    // the whole block.
    if (Same(typeName, "Generic_Button_Normal"))
        return new Options_ClickButton(true);
    if (Same(typeName, "Generic_Button_Toggle"))
        return new Options_ToggleButton(0);
    if (Same(typeName, "Generic_BinkAnimButton"))
        return new Options_BinkAnimButton();
    if (Same(typeName, "Generic_BinkAnimation"))
        return new Options_BinkAnimation();
    if (Same(typeName, "Generic_Animation"))
        return new Options_Animation_Gizmo();
    if (Same(typeName, "Generic_Text_Box"))
        return new Options_TextBox();
    if (Same(typeName, "Generic_ThreeColoredBorder"))
        return new Options_ThreeLineOpenTopBox(0x007C7C7Cu, 0x00323232u, 0x000C0C0Cu);
    if (Same(typeName, "Generic_Text_Align_Left"))
        return new Options_Text(1, -1);
    if (Same(typeName, "Generic_Text_Align_Center"))
        return new Options_Text(2, -1);
    if (Same(typeName, "Generic_Text_Align_Right"))
        return new Options_Text(3, -1);
    // The other generic types (of those listed, the ones not made above: "Generic_Slider",
    // "Generic_Text_Box", "Generic_Text_InputBox", "Generic_SelectBox",
    // "Generic_ThreeColoredBorder", "Generic_Static_Picture", "Generic_Animation",
    // "Generic_DropDownMenuSpinBox", "Generic_BinkAnimButton",
    // "Generic_3DObjectGizmo", "Generic_ScrollBox", "Generic_CheckBox", "Generic_DropDown",
    // "Generic_Tab_NavBar") are made here once their widget classes exist.
    // "Generic_DropDownMenu" stands for no gizmo.
    if (Same(typeName, "Generic_SelectBox"))
        return new Options_ScrollingSelect();
    if (Same(typeName, "Generic_ScrollBox"))
        return new Options_ScrollBox();
    if (Same(typeName, "Generic_DropDown"))
        return new Options_DropDown();
    if (Same(typeName, "Generic_Text_InputBox"))
        return new Options_TextInputBox(nullptr, nullptr, 0, false, Options_TextInputBox::kAnyText, false);
    if (Same(typeName, "Generic_DropDownMenuSpinBox"))
        return new Options_DropDownSpinBox();
    if (Same(typeName, "Generic_CheckBox"))
        return new Options_CheckBox();
    if (Same(typeName, "Generic_Slider"))
        return new Options_SliderBar();
    if (Same(typeName, "Generic_Static_Picture"))
        return new Options_Picture();
    if (Same(typeName, "Generic_3DObjectGizmo"))
        return new Options_SceneDisplay();
    if (Same(typeName, "Generic_Tab_NavBar"))
        return new Options_TabNavBar();
    return nullptr;
}

// The index under which an event files its arguments for a trigger. FOCUS, LOSTFOCUS and unknown
// triggers have none and give -1, which ReadActionBlock checks before it creates an event.
int TriggerSlot(const std::string& trigger)
{
    if (Same(trigger.c_str(), "CLICK"))
        return 0;
    if (Same(trigger.c_str(), "RELEASE"))
        return 1;
    if (Same(trigger.c_str(), "CREATE"))
        return 2;
    return -1;
}
} // namespace

// The screens object is borrowed: the reader never deletes it, and ReadMenuFile may put another in
// its place.
Options_OSC_Reader::Options_OSC_Reader(Options_Screens* screens) : screens_(screens) {}

Options_OSC_Reader::~Options_OSC_Reader() { CloseAll(); }

// Counts from 1 in the innermost open file, with blank, comment and switched-off lines included,
// so it agrees with a text editor. Without an open file it is 0.
int32_t Options_OSC_Reader::GetLineNumber() const { return files_.empty() ? 0 : files_.back()->line; }

// Reads a whole menu from its main file. A null argument keeps the screens object given earlier;
// -1 means there is none or the main file did not open.
int Options_OSC_Reader::ReadMenuFile(Options_Screens* screens)
{
    if (screens)
        screens_ = screens;
    if (!screens_)
        return -1;
    // Everything left from an earlier read goes first. A main file still on the stack would make
    // OpenOnStack refuse it as already open, and an old condition would switch lines of the new
    // menu off.
    CloseAll();
    menuFileName_ = screens_->GetMenuFileName();
    conditions_.clear();
    elseState_ = false;
    depth_ = 0;
    layer_ = nullptr;
    page_ = nullptr;
    if (!OpenOnStack(menuFileName_.c_str()))
        return -1;
    const int result = ReadOptionsObject();
    // The main file, and files included at the top level, are still on the stack here, because the
    // end of a file does not close it.
    CloseAll();
    return result;
}

// The top-level loop: each key hands over to a reader that consumes its block, so the next line is
// again a top-level one. Lines with an unknown key are passed over.
int Options_OSC_Reader::ReadOptionsObject()
{
    if (!screens_) {
        Report(kCritical, "Invalid Options Pointer in Options_OSC_Reader::ReadOptionsObject()");
        return -1;
    }
    cubeEngine::AddSearchPath(kFontFolder, 0);
    std::string value;
    while (NextLine()) {
        if (ReadText("MenuColor", &value)) {
            ReadMenuColor(value);
        } else if (ReadText("OPTIONSFONT", &value)) {
            ReadFontBlock(value);
        } else if (ReadText("CreateFontMap", &value)) {
            ReadFontMapBlock(value);
        } else if (ReadText("ATTRIBUTESET", &value)) {
            ReadAttributeSet(value);
        } else if (ReadText("LAYER", &value)) {
            ReadLayerBlock(value);
        } else if (ReadText("PAGE", &value)) {
            ReadPageBlock(value);
        } else if (ReadText("GIZMO", &value)) {
            Options_BaseGizmo* gizmo = ReadGizmoObject(value.c_str());
            if (gizmo && !lastOverloaded_) {
                screens_->AddAlwaysUpdatedGizmo(gizmo, gizmo->GetName());
                // Create actions run once the gizmo has its place with the screens; the page and
                // layer readers keep the same order.
                gizmo->RunCreateActions();
            }
        } else if (ReadText("INCLUDE", &value)) {
            // Reading goes on in the included file and ends with it.
            const std::string path = Resolve(value.c_str());
            if (OpenOnStack(path.c_str()))
                included_.push_back(value);
        } else if (ReadText("DOPAGE", &value)) {
            // The page is looked up while the line is read, so a page first defined further down
            // is not there to be found yet.
            screens_->SwitchToPage(screens_->FindPage(value.c_str()), true, false);
        } else if (ReadText("LOADINGSCREENPAGE", &value)) {
            screens_->SetLoadingScreenPage(value.c_str());
        } else if (ReadText("SYSTEMFONT", &value)) {
            screens_->SetDefaultFont(value.c_str());
        } else if (ReadText("DISABLE_GIZMO", &value)) {
            screens_->DisableGizmosNamed(value.c_str());
        } else if (ReadText("OneFramePopupPage", &value)) {
            screens_->SetOneFramePopupPage(value.c_str());
        }
    }
    // Pairs with the AddSearchPath before the loop. A return added inside the loop would have to
    // remove the folder too.
    cubeEngine::RemoveSearchPath(kFontFolder, 0);
    return 0;
}

// ---- Lines ----

bool Options_OSC_Reader::NextLine()
{
    // False means that the top file has ended. The file stays on the stack and reading does not
    // fall back to the including file by itself: IncludeInPage closes it and goes on, while the
    // top-level loop stops.
    if (files_.empty())
        return false;
    OpenFile& top = *files_.back();
    // The line is read straight into the parser's buffer, so the next call overwrites it. Text
    // taken from the line must be copied before a nested block is read.
    char* buffer = parser_.GetLineBuffer();
    for (;;) {
        if (!top.file.ReadLine(buffer, LineParser::kLineSize))
            return false;
        // Raised before the line is classified, so that skipped lines count as well.
        ++top.line;
        // A longer line keeps its first 511 characters; the rest is not a line of its own.
        const size_t length = std::strlen(buffer);
        // A full buffer without a newline means the line was cut. A line of 510 characters and its
        // newline also fills the 511 places, but it ends in the newline, so the following line is
        // not thrown away.
        if (length == LineParser::kLineSize - 1 && buffer[length - 1] != '\n') {
            char rest[LineParser::kLineSize];
            while (top.file.ReadLine(rest, sizeof rest)) {
                const size_t restLength = std::strlen(rest);
                // The length is tested first because an empty text has no last character to look
                // at.
                if (restLength == 0 || rest[restLength - 1] == '\n')
                    break;
            }
        }
        switch (parser_.ClassifyLine()) {
        case LineParser::kLineBlank:
        case LineParser::kLineComment:
        case LineParser::kLineNoToken:
            continue;
        // The symbol is pushed even inside a part that is switched off, so that the "#endif" of
        // this "#ifdef" finds its own entry to remove.
        case LineParser::kLineIfdef: {
            char symbol[LineParser::kLineSize] = {};
            if (parser_.ReadIfdefSymbol(symbol, sizeof symbol))
                conditions_.emplace_back(symbol);
            continue;
        }
        case LineParser::kLineElse:
            // An "#else" without an open "#ifdef" has nothing to negate.
            if (conditions_.empty())
                TRACE(1, "OSC: #else without #ifdef on line %d of %s ignored", top.line, top.name.c_str());
            else
                elseState_ = true;
            continue;
        case LineParser::kLineEndif:
            // A stray "#endif" is ignored: there is no condition to close.
            if (conditions_.empty())
                TRACE(1, "OSC: #endif without #ifdef on line %d of %s ignored", top.line, top.name.c_str());
            else
                conditions_.pop_back();
            elseState_ = false;
            continue;
        default:
            break;
        }
        // Tested only after the directives were handled, since an "#else" or "#endif" has to work
        // inside a switched-off part too, or the part would never end.
        if (IsLineActive())
            return true;
    }
}

bool Options_OSC_Reader::IsLineActive() const
{
    if (elseState_)
        return conditions_.empty() || !screens_->HasFeatureFlag(conditions_.back().c_str());
    // Outside an "#else" part every open "#ifdef" must name a flag that is set, so nested
    // conditions add up; with none open the line counts.
    for (const std::string& name : conditions_)
        if (!screens_->HasFeatureFlag(name.c_str()))
            return false;
    return true;
}

// A "}" anywhere on the line ends a block, inside quotes too.
bool Options_OSC_Reader::LineEndsBlock() const { return std::strchr(parser_.GetLine(), '}') != nullptr; }

// Passes over a block whose header line has been read, with the blocks inside it. The braces are
// counted per line, one of each kind at most: the lines {, {, }, } give 1, 2, 1, 0, and reading
// stops at the last. A block on a single line with both braces ends at once.
void Options_OSC_Reader::SkipBlock()
{
    int32_t open = 0;
    while (NextLine()) {
        const char* line = parser_.GetLine();
        if (std::strchr(line, '{'))
            ++open;
        if (std::strchr(line, '}') && --open <= 0)
            return;
    }
}

// A key with an empty value counts as no match, so the line falls through to the keys tested after
// it, and the caller's text keeps its old content.
bool Options_OSC_Reader::ReadText(const char* key, std::string* text)
{
    char value[LineParser::kLineSize] = {};
    if (!parser_.ReadQuoted(key, value, sizeof value) || !value[0])
        return false;
    *text = value;
    return true;
}

// Has to come before the floats are turned into integers, because converting a value outside the
// target type's range is undefined. Callers also pass the sums they will compute: 32000 and 1000
// each pass, but their sum 33000 does not.
bool Options_OSC_Reader::InLayout(const char* key, std::initializer_list<float> values) const
{
    for (float value : values) {
        // Written as a negated range test on purpose: every comparison with a NaN is false, so a
        // NaN is refused here, while a test for "too small or too large" would let it through.
        if (!(value >= -kMaxLayoutValue && value <= kMaxLayoutValue)) {
            const OpenFile* file = files_.empty() ? nullptr : files_.back().get();
            TRACE(1, "OSC: %s on line %d of %s is beyond a menu's layout, ignored", key, file ? file->line : 0,
                  file ? file->name.c_str() : "?");
            return false;
        }
    }
    return true;
}

bool Options_OSC_Reader::ReadColour(const char* key, uint32_t* colour)
{
    // The four numbers stand in the order alpha, red, green, blue: 255 128 0 64 becomes
    // 0xFF800040. Each keeps its low 8 bits only, so 256 turns into 0 and cannot spill into its
    // neighbour. When the key does not match, the caller's colour is left as it was.
    int a = 0, r = 0, g = 0, b = 0;
    if (!parser_.ReadInts(key, &a, &r, &g, &b))
        return false;
    *colour = (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
              (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
    return true;
}

// ---- Files ----

std::string Options_OSC_Reader::Resolve(const char* name) const
{
    // Names are relative to the file being read, not to the main file: from "UIData\Menu\main.osc"
    // the name "pages.osc" gives "UIData\Menu\pages.osc". With no file open, or no folder in its
    // name, the name is used as it is.
    std::string folder;
    if (!files_.empty()) {
        const std::string& current = files_.back()->name;
        const size_t cut = current.find_last_of("\\/|");
        if (cut != std::string::npos)
            folder = current.substr(0, cut + 1);
    }
    return folder + name;
}

// Looks only at files open now, so one that was read and closed may be included a second time.
bool Options_OSC_Reader::IsOpen(const std::string& path) const
{
    const std::string key = PathKey(path);
    for (const auto& open : files_)
        if (PathKey(open->name) == key)
            return true;
    return false;
}

// Once a file is pushed, the next NextLine reads from it. On false the stack is unchanged and the
// caller goes on in its own file.
bool Options_OSC_Reader::OpenOnStack(const char* name)
{
    if (!name || !*name)
        return false;
    // A file that includes itself, directly or through others, would open files until
    // the reader runs out of memory or handles.
    if (IsOpen(name)) {
        TRACE(1, "OSC: %s is already open, not included again", name);
        return false;
    }
    // Caps chains of different files, which the test for an already open file does not catch.
    if (static_cast<int>(files_.size()) >= kMaxOpenFiles) {
        TRACE(1, "OSC: %d files open, %s not included", kMaxOpenFiles, name);
        return false;
    }
    auto open = std::make_unique<OpenFile>();
    open->name = name;
    if (!open->file.OpenRead(name, true))
        return false;
    // Pushed only after it opened, so every entry of the stack is a file that can be read.
    files_.push_back(std::move(open));
    return true;
}

void Options_OSC_Reader::CloseTop()
{
    if (files_.empty())
        return;
    files_.back()->file.Close();
    files_.pop_back();
}

void Options_OSC_Reader::CloseAll()
{
    while (!files_.empty())
        CloseTop();
}

// ---- Top-level blocks ----

void Options_OSC_Reader::ReadMenuColor(const std::string& name)
{
    // Only the first colour line of the block counts; later ones are passed over up to the closing
    // brace.
    bool taken = false;
    while (NextLine()) {
        uint32_t colour = 0;
        if (!taken && ReadColour("COLORARGB", &colour)) {
            screens_->SetMenuColorEntry(name.c_str(), colour);
            taken = true;
        }
        if (LineEndsBlock())
            return;
    }
}

void Options_OSC_Reader::ReadFontBlock(const std::string& name)
{
    // A name the screens already know reopens that font, and then only its colour can be changed;
    // its other lines have no effect. For a new name a font is built up here and handed over at
    // the end.
    MenuFont* existing = screens_->FindFont(name.c_str());
    auto font = existing ? nullptr : std::make_unique<MenuFont>();
    if (font) {
        font->name = name.c_str();
        font->SetColour(kDefaultFontColour);
    }
    std::string value;
    while (NextLine()) {
        uint32_t colour = 0;
        if (existing) {
            if (ReadColour("CHANGECOLORARGB", &colour)) {
                existing->SetColour(colour);
                // The engine's font object is told as well as the menu's record, provided it has
                // been made.
                if (existing->font)
                    existing->font->SetColor(colour);
            }
        } else if (ReadText("FILE", &value)) {
            font->fileName = value.c_str();
        } else if (ReadColour("COLORARGB", &colour)) {
            font->SetColour(colour);
        } else if (ReadText("COLOR", &value)) {
            // Two sources are asked in turn: the menu's own colours, where -1 means not found, and
            // then the table that the MenuColor blocks fill. If neither knows the name, the font
            // keeps the colour it has.
            int32_t skinColour = Options_Screens::GetMenuColor(value.c_str());
            uint32_t tableColour = 0;
            if (skinColour != -1)
                font->SetColour(static_cast<uint32_t>(skinColour));
            else if (screens_->FindMenuColorEntry(value.c_str(), &tableColour))
                font->SetColour(tableColour);
        } else {
            float sx = 0.0f, sy = 0.0f;
            if (parser_.ReadFloats("SCALE", &sx, &sy)) {
                font->scaleX = sx;
                font->scaleY = sy;
            }
        }
        if (LineEndsBlock())
            break;
    }
    // Loaded only after the whole block, since file, colour and scale may come in any order. A
    // font that fails to load is freed here and never reaches the screens.
    if (font && font->Load())
        screens_->AddLoadedFont(std::move(font), name.c_str());
}

void Options_OSC_Reader::ReadFontMapBlock(const std::string& name)
{
    std::string face;
    int size = 0;
    while (NextLine()) {
        std::string value;
        if (ReadText("TrueType", &value))
            face = value;
        else
            parser_.ReadInts("PtSize", &size);
        if (LineEndsBlock())
            break;
    }
    // Without a TrueType line there is no face to build from, so the block makes nothing.
    if (face.empty())
        return;
    // The engine turns the point size into the cell height in pixels, once.
    screens_->CreateFontMap(name.c_str(), face.c_str(), size);
}

void Options_OSC_Reader::ReadAttributeSet(const std::string& name)
{
    // A set read before is not read again: its lines fall to the caller.
    if (screens_->GetAttributeSets().Find(name.c_str()))
        return;
    // Held here until the block has been read, then released into the screens' list of sets at the
    // end.
    auto set = std::make_unique<Options_GizmoBaseAttributes>();
    set->screens = screens_;
    set->SetName(name.c_str());
    std::string value;
    struct SoundKey {
        const char* key;
        void (Options_GizmoBaseAttributes::*set)(const char*);
    };
    // Ties each key to the setter it calls, so a new sound key needs only a new row; the font
    // table below works in the same way, with FONT and FONT1 both meaning the first font.
    static const SoundKey kSounds[] = {
        {"SOUND_CLICK", &Options_GizmoBaseAttributes::SetSoundClick},
        {"SOUND_RELEASE", &Options_GizmoBaseAttributes::SetSoundRelease},
        {"SOUND_FOCUS", &Options_GizmoBaseAttributes::SetSoundFocus},
        {"SOUND_LOSTFOCUS", &Options_GizmoBaseAttributes::SetSoundLostFocus},
        {"SOUND_DRAG", &Options_GizmoBaseAttributes::SetSoundDrag},
    };
    struct FontKey {
        const char* key;
        void (Options_GizmoBaseAttributes::*set)(const char*);
    };
    static const FontKey kFonts[] = {
        {"FONT", &Options_GizmoBaseAttributes::SetFont1},  {"FONT1", &Options_GizmoBaseAttributes::SetFont1},
        {"FONT2", &Options_GizmoBaseAttributes::SetFont2}, {"FONT3", &Options_GizmoBaseAttributes::SetFont3},
        {"FONT4", &Options_GizmoBaseAttributes::SetFont4},
    };
    while (NextLine()) {
        bool done = false;
        for (const SoundKey& sound : kSounds) {
            if (ReadText(sound.key, &value)) {
                // The set stores the same full path under which the sound is loaded; the menu file
                // gives only the part below the sound folder.
                const std::string path = gConfig.soundDir + value;
                (set.get()->*sound.set)(path.c_str());
                screens_->LoadSound(path.c_str());
                done = true;
                break;
            }
        }
        for (const FontKey& font : kFonts) {
            // Once a sound or font has matched, no further key is tried, and the chain below is
            // skipped as well.
            if (!done && ReadText(font.key, &value)) {
                screens_->AddFont(value.c_str());
                std::string fontName = value;
                // The font is registered under the name as written, but the set refers to it
                // without the extension: "Small.BMP" is stored as "Small".
                if (fontName.size() >= 4 && Same(fontName.c_str() + fontName.size() - 4, ".BMP"))
                    fontName.resize(fontName.size() - 4);
                (set.get()->*font.set)(fontName.c_str());
                done = true;
            }
        }
        float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
        int ia = 0, ib = 0;
        if (done) {
            // A sound or font line.
        } else if (parser_.ReadFloats("SIZE", &a, &b)) {
            if (InLayout("SIZE", {a, b}))
                set->SetSize(static_cast<int>(a), static_cast<int>(b));
        } else if (parser_.ReadFloats("SECONDARYOFFSET", &a, &b, &c, &d)) {
            if (InLayout("SECONDARYOFFSET", {a, b, c, d})) {
                // The four numbers are two x and y pairs, the first for offset 0 and the second
                // for offset 1.
                set->SetSecondaryOffset(0, static_cast<int16_t>(a), static_cast<int16_t>(b));
                set->SetSecondaryOffset(1, static_cast<int16_t>(c), static_cast<int16_t>(d));
            }
        } else if (parser_.ReadInts("OFFSET_PAIR", &ia, &ib)) {
            set->points.Append(static_cast<int16_t>(ia), static_cast<int16_t>(ib));
        } else if (ReadText("ALIGNMENT", &value)) {
            set->SetAlignment(value.c_str());
        } else if (ReadText("FRAME", &value)) {
            ReadFrameBlock(set.get(), value, nullptr, depth_ + 1);
            // The parser now holds the frame's closing line. Going on to the test below would take
            // its brace for the end of the attribute set.
            continue;
        }
        if (LineEndsBlock())
            break;
    }
    // Ownership passes to the list. From here on gizmos can find the set by name, so a set must
    // stand above the gizmos that use it.
    screens_->GetAttributeSets().Add(set.release());
}

// Reads one animation frame and, through recursion, its sub-frames. Place and images may come in
// any order, so the values are collected and addFrames is tried after the lines until it has
// enough.
void Options_OSC_Reader::ReadFrameBlock(Options_GizmoBaseAttributes* set, const std::string& name, GizmoFrame* parent,
                                        int depth)
{
    if (depth > kMaxDepth) {
        TRACE(1, "OSC: frame %s nested deeper than %d blocks, skipped", name.c_str(), kMaxDepth);
        // The block still has to be consumed, or its lines and braces would be taken for those of
        // the enclosing frame.
        SkipBlock();
        return;
    }
    float top = 0, bottom = 0, left = 0, right = 0;
    bool haveRect = false;
    std::string surface, background, value;
    GizmoFrame* frame = nullptr;
    GizmoFrame* backgroundFrame = nullptr;
    float animDelta = 0.0f;
    int animRule = 0;
    bool haveRule = false;
    int32_t open = 0;
    auto addFrames = [&] {
        // The image frame and the background frame are made separately, each once, as soon as the
        // place and its own surface are known. A LOCATION line that follows no longer moves a
        // frame already made.
        const bool wanted = (!frame && !surface.empty()) || (!backgroundFrame && !background.empty());
        if (!haveRect || !wanted)
            return;
        // Checked here, where the place becomes whole numbers: a short LOCATION line
        // changes it too.
        if (!InLayout("LOCATION", {top, bottom, left, right})) {
            // Forgetting the bad place keeps the trace from repeating on each further line, and
            // lets a later LOCATION or POS-W-H supply a good one.
            haveRect = false;
            return;
        }
        const int t = static_cast<int>(top), b = static_cast<int>(bottom);
        const int l = static_cast<int>(left), r = static_cast<int>(right);
        if (!frame && !surface.empty()) {
            MenuSurface* image = screens_->LoadSurface(surface.c_str(), false, false, false);
            frame = set->AddFrame(t, b, l, r, image, false, parent);
            if (frame)
                frame->name = name.c_str();
        }
        if (!backgroundFrame && !background.empty()) {
            MenuSurface* image = screens_->LoadSurface(background.c_str(), false, false, false);
            backgroundFrame = set->AddBackgroundFrame(t, b, l, r, image, false, parent);
            if (backgroundFrame)
                backgroundFrame->backgroundName = name.c_str();
        }
    };
    while (NextLine()) {
        const char* line = parser_.GetLine();
        float x = 0, y = 0, w = 0, h = 0;
        if (parser_.ReadFloats("LOCATION", &top, &bottom, &left, &right)) {
            haveRect = true;
        } else if (parser_.ReadFloats("POS-W-H", &x, &y, &w, &h)) {
            // Turned into edges: 10 20 100 50 gives top 20, bottom 70, left 10 and right 110.
            top = y;
            bottom = y + h;
            left = x;
            right = x + w;
            haveRect = true;
        } else if (ReadText("SURFACE", &value)) {
            surface = value;
        } else if (ReadText("BGSURFACE", &value)) {
            background = value;
        } else if (parser_.ReadFloats("ANIMDELTA", &animDelta)) {
        } else if (parser_.ReadInts("ANIMRULE", &animRule)) {
            // Remembered apart from the value, because rule 0 may be written in the file and must
            // then be set; the delta, in contrast, counts only above zero.
            haveRule = true;
        } else if (ReadText("SUBANIMFRAME", &value)) {
            // Sub-frames hang off the frame image, so they wait for it.
            if (frame)
                ReadFrameBlock(set, value, frame, depth + 1);
            else
                SkipBlock();
            addFrames();
            continue;
        }
        // Done before the braces are looked at, so that a value on the closing line still takes
        // part.
        addFrames();
        // Braces of sub-frames do not show up here: the nested call or SkipBlock has consumed
        // them.
        if (std::strchr(line, '{'))
            ++open;
        if (std::strchr(line, '}') && --open <= 0)
            break;
    }
    // Applied at the end because the animation lines may stand above the lines that bring the
    // frames into being. Both frames get the same values.
    for (GizmoFrame* made : {frame, backgroundFrame}) {
        if (!made)
            continue;
        if (animDelta > 0.0f)
            made->animDelta = animDelta;
        if (haveRule)
            made->animRule = animRule;
    }
}

void Options_OSC_Reader::ReadLayerBlock(const std::string& type)
{
    int32_t kind = -1;
    if (Same(type.c_str(), "NORMAL"))
        kind = kLayerNormal;
    else if (Same(type.c_str(), "MODAL"))
        kind = kLayerModal;
    else if (Same(type.c_str(), "FULLSCREEN"))
        kind = kLayerFullscreen;
    // A critical report ends the program, so an unknown type never leaves pages without their
    // layer.
    if (kind < 0) {
        std::string upper = type;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Report(kCritical, "undefined layer type %s", upper.c_str());
        return;
    }
    auto* layer = new Options_NormalLayer();
    layer->type = kind;
    // The order is top, bottom, left, right. The layer covers the menus' 1024 by 768 layout, and
    // its pages start out with the same rectangle.
    layer->SetRect(0, 767, 0, 1023);
    screens_->AddLayer(layer);
    // Marks the layer as the one being read: new pages join it and gizmos are given it, until it
    // is cleared after the block.
    layer_ = layer;
    std::string value;
    while (NextLine()) {
        if (ReadText("NAME", &value)) {
            layer->SetName(value.c_str());
        } else if (ReadText("SOUND_FOCUS", &value)) {
            layer->SetFocusSound(value.c_str());
            screens_->LoadSound(layer->focusSound);
        } else if (ReadText("SOUND_LOSTFOCUS", &value)) {
            layer->SetLostFocusSound(value.c_str());
            screens_->LoadSound(layer->lostFocusSound);
        } else if (ReadText("GIZMO", &value)) {
            if (Options_BaseGizmo* gizmo = ReadGizmoObject(value.c_str()); gizmo && !lastOverloaded_) {
                screens_->AddGizmoToLayer(gizmo, layer);
                gizmo->RunCreateActions();
            }
            // The gizmo's block has eaten its own closing brace, which is still the current line,
            // so the test below must not see it; the same holds after a page.
            continue;
        } else if (ReadText("PAGE", &value)) {
            ReadPageBlock(value);
            continue;
        }
        if (LineEndsBlock())
            break;
    }
    layer_ = nullptr;
}

void Options_OSC_Reader::ReadPageBlock(const std::string& name)
{
    // A name already known reopens that page to change it, which is how a later file can alter a
    // page. This name serves the lookup only: a new page gets its own name from the NAME line
    // inside the block.
    Options_Page* page = screens_->FindPage(name.c_str());
    const bool isNew = page == nullptr;
    if (isNew) {
        // A new page joins the layer being read; outside a layer it has none to join.
        if (!layer_) {
            Report(kWarning, "page %s outside a layer block", name.c_str());
            // A warning lets the program go on, so the block has to be passed over to stay in step
            // with the braces.
            SkipBlock();
            return;
        }
        page = new Options_Page(screens_);
        // The layer's rectangle is the default that a LOCATION or POS-W-H line may replace.
        page->SetRect(layer_->GetTop(), layer_->GetBottom(), layer_->GetLeft(), layer_->GetRight());
    }
    // While this is set, gizmos are given the page, and an OVERLOAD line can look up a gizmo in
    // it.
    page_ = page;
    ReadPageLines(page, isNew);
    // A new page that never got its NAME joined no layer: nothing holds it.
    if (isNew && !page->layer) {
        // The screens must drop their references while the gizmos still exist. After the delete
        // they would point at freed memory, and the list could no longer be walked.
        for (Options_BaseGizmo* g = page->firstGizmo; g; g = g->GetNextSibling())
            screens_->ForgetGizmo(g);
        delete page;
    }
    page_ = nullptr;
}

// Reads lines up to a closing brace or the end of the current file; it serves the page block
// itself and files included in it. For a reopened page only POS-W-H, TIMER, DELETEGIZMO, GIZMO and
// INCLUDE take effect, the other keys being for a new page.
void Options_OSC_Reader::ReadPageLines(Options_Page* page, bool isNew)
{
    std::string value;
    while (NextLine()) {
        float a = 0, b = 0, c = 0, d = 0;
        if (isNew && ReadText("NAME", &value)) {
            // The first NAME line puts the page into its layer; a second one would only rename it.
            if (!page->layer && layer_)
                layer_->AddPage(page);
            page->SetName(value.c_str());
        } else if (isNew && ReadText("ENTERTARGET", &value)) {
            page->defaultEnterTarget = value;
            page->enterTarget = value;
        } else if (isNew && ReadText("ESCTARGET", &value)) {
            page->escapeTarget = value;
        } else if (isNew && parser_.ReadFloats("LOCATION", &a, &b, &c, &d)) {
            if (InLayout("LOCATION", {a, b, c, d}))
                page->SetRect(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                              static_cast<int32_t>(d));
        } else if (parser_.ReadFloats("POS-W-H", &a, &b, &c, &d)) {
            // The far edges are checked too, because they are computed from values that can each
            // be in range while their sum is not.
            if (InLayout("POS-W-H", {a, b, c, d, a + c, b + d}))
                page->SetRect(static_cast<int32_t>(b), static_cast<int32_t>(b + d), static_cast<int32_t>(a),
                              static_cast<int32_t>(a + c));
        } else if (isNew && parser_.ReadFloats("LOCATION2", &a, &b, &c, &d)) {
            page->secondRect[0] = a;
            page->secondRect[1] = b;
            page->secondRect[2] = c;
            page->secondRect[3] = d;
        } else if (isNew && ReadText("SURFACE", &value)) {
            page->background = value;
            screens_->LoadSurface(value.c_str(), false, false, true);
        } else if (isNew && ReadText("PAGE_POINTER", &value)) {
            page->alias = value;
        } else if (parser_.ReadFloats("TIMER", &a)) {
            // Zero or a negative time leaves the page's timer as it is.
            if (a > 0.0f)
                page->closeTimer = a;
        } else if (ReadText("DELETEGIZMO", &value)) {
            // The gizmos form a singly linked list, so the one before is carried along to close
            // the gap. Only the first gizmo with the name goes; one further down with the same
            // name stays.
            Options_BaseGizmo* previous = nullptr;
            for (Options_BaseGizmo* g = page->firstGizmo; g; previous = g, g = g->GetNextSibling()) {
                if (!Same(g->GetName(), value.c_str()))
                    continue;
                if (previous)
                    previous->SetNextSibling(g->GetNextSibling());
                else
                    page->firstGizmo = g->GetNextSibling();
                // Taken fully out of the list, with the count put right, before it is deleted, so
                // the page holds no pointer to it.
                g->SetNextSibling(nullptr);
                --page->gizmoCount;
                DeleteGizmo(g);
                break;
            }
        } else if (ReadText("GIZMO", &value)) {
            Options_BaseGizmo* gizmo = ReadGizmoObject(value.c_str());
            // An overloaded gizmo already sits in the page: adding it again would link it twice
            // and repeat its create actions.
            if (gizmo && !lastOverloaded_) {
                screens_->AddGizmoToPage(gizmo, page);
                gizmo->RunCreateActions();
            }
            continue;
        } else if (ReadText("INCLUDE", &value)) {
            IncludeInPage(page, isNew, value);
            // The current line now comes from the included file and may be its "}", which must not
            // end the page here.
            continue;
        }
        if (LineEndsBlock())
            return;
    }
}

void Options_OSC_Reader::IncludeInPage(Options_Page* page, bool isNew, const std::string& name)
{
    const std::string path = Resolve(name.c_str());
    // The stack's height before the include; closing down to it brings reading back to exactly the
    // including file.
    const size_t before = files_.size();
    if (!OpenOnStack(path.c_str()))
        return;
    // Both lists keep the name as the menu file gives it, not the resolved path.
    page->includedFiles.push_back(name);
    included_.push_back(name);
    // The included lines end at the file's end or at a "}", and the page goes on in the
    // including file.
    ReadPageLines(page, isNew);
    while (files_.size() > before)
        CloseTop();
}

// ---- Gizmos ----

Options_BaseGizmo* Options_OSC_Reader::CreateGizmo(const char* typeName)
{
    if (!typeName || !*typeName || !screens_)
        return nullptr;
    // The screens' own factory is asked first, so a type it makes goes before a generic type of
    // the same name.
    Options_BaseGizmo* gizmo = screens_->CreateGizmo(typeName);
    if (!gizmo)
        gizmo = CreateGenericGizmo(typeName);
    // A gizmo already linked into a tree cannot start a new block.
    if (gizmo && gizmo->GetNextSibling())
        return nullptr;
    return gizmo;
}

// The entry for a gizmo that is not a child. Whether an OVERLOAD took place is left in
// lastOverloaded_, which callers read right after the call, before another gizmo resets it.
Options_BaseGizmo* Options_OSC_Reader::ReadGizmoObject(const char* typeName)
{
    lastOverloaded_ = false;
    if (!typeName) {
        Report(kError, "Null gizmoName ptr passed to ::ReadGizmoObject");
        return nullptr;
    }
    return ReadGizmoBlock(typeName, 1, &lastOverloaded_);
}

// Builds a gizmo from its block, calling itself for children. It returns the gizmo the block ended
// up with: the new one, which the caller must place, or an existing one, with the flag raised.
Options_BaseGizmo* Options_OSC_Reader::ReadGizmoBlock(const char* typeName, int depth, bool* overloaded)
{
    *overloaded = false;
    if (depth > kMaxDepth) {
        TRACE(1, "OSC: gizmo %s nested deeper than %d blocks, skipped", typeName, kMaxDepth);
        SkipBlock();
        return nullptr;
    }
    // The type name is kept upper-cased and cut to its field.
    char upper[Options_BaseGizmo::kTypeNameSize] = {};
    std::snprintf(upper, sizeof upper, "%s", typeName);
    for (char* p = upper; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    Options_BaseGizmo* gizmo = CreateGizmo(upper);
    if (!gizmo) {
        // An unknown type drops the block together with its children, and reading goes on after
        // it.
        SkipBlock();
        return nullptr;
    }
    gizmo->SetScreens(screens_);
    gizmo->SetLayer(layer_);
    gizmo->SetPage(page_);
    gizmo->SetTypeName(upper);
    // Tell the attribute set what the gizmo has already decided for itself by the time its
    // ATTRIBUTESET line is reached.
    bool sizeSet = false, offsetsSet = false;
    std::string value;
    while (NextLine()) {
        float x = 0, y = 0, w = 0, h = 0;
        if (ReadText("OVERLOAD", &value)) {
            // Only the new gizmo is given up: once the block goes on with a page's gizmo,
            // a further OVERLOAD line changes nothing.
            Options_BaseGizmo* existing = page_ && !*overloaded ? screens_->FindGizmo(value.c_str(), page_) : nullptr;
            // The block then goes on with the existing gizmo. What the lines above had set is lost
            // with the new one, so OVERLOAD belongs at the top of a block.
            if (existing && existing != gizmo) {
                DeleteGizmo(gizmo);
                gizmo = existing;
                *overloaded = true;
            }
        } else if (ReadText("NAME", &value)) {
            // An overloaded gizmo keeps its name, since other lines may look it up by that name.
            if (!*overloaded)
                gizmo->SetName(value.c_str());
        } else if (parser_.ReadFloats("POS-W-H", &x, &y, &w, &h)) {
            if (InLayout("POS-W-H", {x, y, w, h, x + w, y + h})) {
                gizmo->SetRect(static_cast<int32_t>(y), static_cast<int32_t>(y + h), static_cast<int32_t>(x),
                               static_cast<int32_t>(x + w));
                sizeSet = true;
            }
        } else if (parser_.ReadFloats("POSITION", &x, &y)) {
            if (InLayout("POSITION", {x, y}))
                gizmo->MoveTo(static_cast<int32_t>(x), static_cast<int32_t>(y));
        } else if (parser_.ReadFloats("WIDTH_HEIGHT", &w, &h)) {
            if (InLayout("WIDTH_HEIGHT", {w, h})) {
                gizmo->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
                sizeSet = true;
            }
        } else if (parser_.ReadFloats("POS2-OFFSET", &x, &y, &w, &h)) {
            if (InLayout("POS2-OFFSET", {x, y, w, h})) {
                // The four numbers are two points, added in the order written.
                gizmo->AddOffsetPoint(static_cast<int16_t>(x), static_cast<int16_t>(y));
                gizmo->AddOffsetPoint(static_cast<int16_t>(w), static_cast<int16_t>(h));
                offsetsSet = true;
            }
        } else if (parser_.ReadFloats("OFFSET", &x, &y)) {
            if (InLayout("OFFSET", {x, y}))
                gizmo->AddOffsetPoint(static_cast<int16_t>(x), static_cast<int16_t>(y));
        } else if (ReadText("CAPTION1", &value)) {
            gizmo->SetCaption1(value.c_str());
        } else if (ReadText("TOOLTIP", &value)) {
            // Translated first, then unescaped, because the backslashes belong to the dictionary's
            // text and not to the key.
            gizmo->SetTooltipText(0, UnescapeTooltip(Dictionary::Translate(value.c_str())).c_str());
        } else if (ReadText("TOOLTIP2", &value)) {
            gizmo->SetTooltip(1, value.c_str());
        } else if (ReadText("TOOLTIP3", &value)) {
            gizmo->SetTooltip(2, value.c_str());
        } else if (uint32_t colour = 0; ReadColour("ToolTipBGColorARGB", &colour)) {
            // The colour variable declared in this condition stays in scope for the rest of the
            // chain; the tooltip's font colour further down uses it again.
            gizmo->GetTooltipLook().backgroundColour = colour;
        } else if (ReadText("ToolTipBGMap", &value)) {
            // The word "none" stands for no picture and is stored as an empty name.
            gizmo->GetTooltipLook().backgroundImage = Same(value.c_str(), "none") ? "" : value.c_str();
        } else if (int n = 0; parser_.ReadInts("ToolTipTextJustification", &n)) {
            gizmo->GetTooltipLook().justification = n;
        } else if (ReadText("ToolTipFont", &value)) {
            gizmo->GetTooltipLook().fontName = value.c_str();
        } else if (parser_.ReadFloats("ToolTipFontScale", &x, &y)) {
            gizmo->GetTooltipLook().fontScaleX = x;
            gizmo->GetTooltipLook().fontScaleY = y;
        } else if (ReadColour("ToolTipFontColorARGB", &colour)) {
            gizmo->GetTooltipLook().fontColour = colour;
        } else if (ReadText("CAPTION2", &value)) {
            gizmo->SetCaption2(value.c_str());
        } else if (ReadText("CAPTION3", &value)) {
            gizmo->SetCaption3(value.c_str());
        } else if (ReadText("DISABLED", &value)) {
            // Only "true", in any case, disables the gizmo; any other value enables it, also one
            // disabled before an OVERLOAD.
            gizmo->SetDisabled(Same(value.c_str(), "true"));
        } else if (ReadText("CHILD", &value) || ReadText("GIZMO", &value)) {
            // The child has its own flag, so lastOverloaded_ goes on speaking for the outermost
            // gizmo. An overloaded child already has its place and is not added here.
            bool childOverloaded = false;
            Options_BaseGizmo* child = ReadGizmoBlock(value.c_str(), depth + 1, &childOverloaded);
            if (child && !childOverloaded) {
                FinishGizmo(child);
                gizmo->AddChild(child, false);
            }
            // The child's closing line is still current and must not end this gizmo; the action
            // and custom data blocks below leave the loop body in the same way.
            continue;
        } else if (ReadText("ACTIONS", &value)) {
            ReadActionBlock(gizmo, value);
            continue;
        } else if (ReadText("ATTRIBUTESET", &value)) {
            if (Options_GizmoBaseAttributes* set = screens_->GetAttributeSets().Find(value.c_str())) {
                gizmo->SetAttributeSet(set);
                // The set gives its size only if no size line came before, and its offsets only if
                // no POS2-OFFSET line did. Size lines below this one still replace what the set
                // gave, so the order of lines in the block matters.
                gizmo->ApplyAttributeGeometry(!sizeSet, !offsetsSet);
            }
        } else if (ReadText("FRIENDGIZMO", &value)) {
            gizmo->AddFriendGizmo(value.c_str());
        } else if (std::strstr(parser_.GetLine(), "CUSTOMDATA")) {
            // Found as plain text anywhere in the line and in capitals only, so it is tested last,
            // after the proper keys.
            ReadCustomData(gizmo);
            continue;
        }
        if (LineEndsBlock())
            break;
    }
    // An existing gizmo was finished when its own block was read.
    if (!*overloaded)
        FinishGizmo(gizmo);
    return gizmo;
}

void Options_OSC_Reader::ReadCustomData(Options_BaseGizmo* gizmo)
{
    // The gizmo reads its own lines up to the "}" that closes its custom data; blocks
    // may nest inside it (a tab bar's tabs do), so the braces are counted.
    int32_t open = std::strchr(parser_.GetLine(), '{') ? 1 : 0;
    while (NextLine()) {
        // The gizmo sees every line first, the braces and the closing line included; only then is
        // the depth counted. With the brace on the CUSTOMDATA line the count starts at 1, and a
        // nested block takes it to 2 and back.
        gizmo->ReadCustomData(&parser_);
        const char* line = parser_.GetLine();
        if (std::strchr(line, '{'))
            ++open;
        if (std::strchr(line, '}') && --open <= 0)
            return;
    }
}

void Options_OSC_Reader::FinishGizmo(Options_BaseGizmo* gizmo)
{
    // A gizmo without a name gets one from the size of the always-updated list: with 7 gizmos in
    // it the name is "gizmo7".
    if (!gizmo->GetName()[0]) {
        char name[32];
        std::snprintf(name, sizeof name, "gizmo%i", screens_->GetAlwaysUpdatedCount());
        gizmo->SetName(name);
    }
    // If either side is below 1 both are replaced: a gizmo 200 wide and 0 high becomes 100 by 100.
    if (gizmo->GetRight() - gizmo->GetLeft() < 1 || gizmo->GetBottom() - gizmo->GetTop() < 1)
        gizmo->SetSize(100, 100);
    // Comes last, so that the gizmo finishes with its final name and size.
    gizmo->FinishLoading();
}

void Options_OSC_Reader::DeleteGizmo(Options_BaseGizmo* gizmo)
{
    // The screens may hold pointers to the gizmo, so they let go of it before the memory does.
    screens_->ForgetGizmo(gizmo);
    delete gizmo;
}

void Options_OSC_Reader::ReadActionBlock(Options_BaseGizmo* gizmo, const std::string& trigger)
{
    using Adder = void (Options_BaseGizmo::*)(Options_GizmoAction*);
    // The method that takes the actions is chosen once for the block. For an unknown trigger it
    // stays null: the lines are still read, to reach the closing brace, and their actions are
    // deleted.
    Adder add = nullptr;
    if (Same(trigger.c_str(), "CLICK"))
        add = &Options_BaseGizmo::AddClickAction;
    else if (Same(trigger.c_str(), "RELEASE"))
        add = &Options_BaseGizmo::AddReleaseAction;
    else if (Same(trigger.c_str(), "FOCUS"))
        add = &Options_BaseGizmo::AddFocusAction;
    else if (Same(trigger.c_str(), "LOSTFOCUS"))
        add = &Options_BaseGizmo::AddLostFocusAction;
    else if (Same(trigger.c_str(), "CREATE"))
        add = &Options_BaseGizmo::AddCreateAction;
    const int slot = TriggerSlot(trigger);
    std::string value;
    while (NextLine()) {
        Options_GizmoAction* action = nullptr;
        if (ReadText("DO_PAGE", &value)) {
            action = new Options_GizmoAction(Options_GizmoAction::DO_PAGE, value.c_str());
        } else if (ReadText("DO_LAYER", &value)) {
            action = new Options_GizmoAction(Options_GizmoAction::DO_LAYER, value.c_str());
        } else if (ReadText("DROP_POPUPS", &value)) {
            // The key needs some value to be recognised, as ReadText refuses an empty one, but the
            // value itself is not used; the same goes for the other actions made with null.
            action = new Options_GizmoAction(Options_GizmoAction::DROP_POPUPS, nullptr);
        } else if (ReadText("DO_LAST_PAGE", &value)) {
            action = new Options_GizmoAction(Options_GizmoAction::DO_LAST_PAGE, nullptr);
        } else if (ReadText("DEL_LAST_PAGE", &value)) {
            action = new Options_GizmoAction(Options_GizmoAction::DEL_LAST_PAGE, nullptr);
        } else if (ReadText("EXIT_GAME", &value)) {
            action = new Options_GizmoAction(Options_GizmoAction::EXIT_GAME, nullptr);
        } else if (ReadText("SIMULATECLICK", &value)) {
            action = new Options_GizmoAction(Options_GizmoAction::SIMULATECLICK, nullptr, value.c_str());
        } else if (ReadText("EVENT", &value)) {
            // Focus triggers carry no event arguments: the line ends their block.
            if (slot < 0)
                return;
            NamedEvent* event =
                NamedEventRegistry::Instance()->CreateInstance(value.c_str(), value.c_str(), true);
            if (!event)
                return;
            // The action's text is put together again from the name and its arguments: a line with
            // "SetLap",3, fast gives the arguments 3 and " fast", the second with its blank, and
            // the same text back.
            std::string text = "\"" + value + "\"";
            // The arguments: the comma-separated parts after the first comma, untrimmed.
            const char* line = parser_.GetLine();
            // The search starts after the closing quote, so a comma inside the quoted event name
            // does not begin an argument. Without a second quote the whole line is searched.
            const char* close = std::strchr(line, '"');
            close = close ? std::strchr(close + 1, '"') : nullptr;
            const char* comma = std::strchr(close ? close : line, ',');
            while (comma) {
                const char* start = comma + 1;
                const char* next = std::strchr(start, ',');
                // The last argument has no comma after it and takes the rest of the line.
                const std::string part(start, next ? static_cast<size_t>(next - start) : std::strlen(start));
                // Filed under the trigger and the gizmo's name, so that the arguments of a click
                // and a release are kept apart.
                event->AddArgument(part.c_str(), slot, gizmo->GetName());
                text += "," + part;
                comma = next;
            }
            // The first event stays the gizmo's binding; further EVENT lines only add actions.
            if (!gizmo->GetEventBinding())
                gizmo->SetEventBinding(event);
            action = new Options_GizmoAction(Options_GizmoAction::EVENT, nullptr, text.c_str());
        }
        if (action) {
            // The gizmo takes the action over.
            if (add)
                (gizmo->*add)(action);
            else
                delete action;
        }
        if (LineEndsBlock())
            return;
    }
}

// ---- Reports ----

void Options_OSC_Reader::Report(int32_t level, const char* format, ...)
{
    // Longer messages are cut to 1023 characters.
    char message[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const char* levelName = kLevelNames[(level >= kUndefined && level <= kCritical) ? level : kUndefined];
    TRACE(1, "OSC %s on line %d : \"%s\"", levelName, GetLineNumber(), message);
    // Warnings stop at the trace. From an error upwards the function does not return, so code
    // after such a call need not recover.
    if (level < kError)
        return;
    // The path is built at the first error.
    if (errorLogPath_.empty())
        errorLogPath_ = gConfig.GetUserPath(4) + kErrorLogName;
    if (std::FILE* log = std::fopen(errorLogPath_.c_str(), "ab")) {
        std::fprintf(log, "OSC %s on line %d : \"%s\"\n\n", levelName, GetLineNumber(), message);
        // Closed before the program ends, since _Exit does not promise to write out buffered text.
        // A log that cannot be opened is passed over and does not hold up the message.
        std::fclose(log);
    }
    // OptionsError does not return, so the box below serves a reader without screens. It shows at
    // most 127 characters, while the log keeps the longer text.
    if (screens_)
        OptionsError("%s", message);
    plat::ShowMessageBox("OSC Read Error", message, plat::MessageBoxIcon::Error);
    std::_Exit(1);
}

} // namespace tarn
