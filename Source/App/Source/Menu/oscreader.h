#pragma once
// The reader of the menu description files (".mnu"): fonts and colours, attribute sets,
// layers, pages, trees of gizmos with their actions, and a few directives, read into one
// screens object. Each screens object embeds one reader and reads all its files with it.
//
// Menu files come from skins and add-ons as well as from the game, so the reader survives
// any file: a file already open is not included again, at most kMaxOpenFiles are open at
// once, nested blocks stop at kMaxDepth, and every fixed field is filled with bounds.
// Errors of levels 2 and 3 are written to "osc.err" in the user folder's log folder and
// end the program through the "Options Error" box.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Framework/LineParser.h"

namespace KovUtility {
class BlowFishFile;
}

namespace tarn {

class Options_Screens;
class Options_Layer;
class Options_Page;
class Options_BaseGizmo;
class Options_GizmoBaseAttributes;
class GizmoFrame;

class Options_OSC_Reader {
public:
    // Report levels; levels 0 and 1 are not written anywhere.
    enum Level : int32_t { kUndefined = 0, kWarning = 1, kError = 2, kCritical = 3 };
    static constexpr int kMaxOpenFiles = 16;
    static constexpr int kMaxDepth = 32;
    static constexpr const char* kErrorLogName = "osc.err";

    explicit Options_OSC_Reader(Options_Screens* screens);
    ~Options_OSC_Reader();
    Options_OSC_Reader(const Options_OSC_Reader&) = delete;
    Options_OSC_Reader& operator=(const Options_OSC_Reader&) = delete;

    // Reads the screens' menu file (GetMenuFileName); -1 when it cannot be opened, else 0.
    // Every file opened on the way is closed again.
    int ReadMenuFile(Options_Screens* screens);
    // The top level of the file open now, with "UIData\Fonts" as a search folder of the
    // engine while it runs.
    int ReadOptionsObject();
    // One GIZMO or CHILD block of that type; the gizmo, or null when the block was skipped.
    Options_BaseGizmo* ReadGizmoObject(const char* typeName);
    // The screens' factory, then the generic types; null for a name neither knows.
    Options_BaseGizmo* CreateGizmo(const char* typeName);

    // Every file an INCLUDE opened, in order, as written.
    const std::vector<std::string>& GetIncludedFiles() const { return included_; }
    // The line number in the file open now.
    int32_t GetLineNumber() const;

private:
    struct OpenFile;

    // Reads the next line that counts into the parser: conditional lines are applied,
    // blank lines and lines without a token skipped. False at the end of the file open now.
    bool NextLine();
    bool IsLineActive() const;
    bool LineEndsBlock() const;
    // Skips a block whose key line was just read: up to the first "{" line, then up to
    // the matching "}".
    void SkipBlock();
    // Opens the file on top of the stack; false (with a trace line) when it is open
    // already or kMaxOpenFiles are, and when it cannot be opened.
    bool OpenOnStack(const char* name);
    void CloseTop();
    void CloseAll();
    // The file name joined to the folder of the file open now.
    std::string Resolve(const char* name) const;
    bool IsOpen(const std::string& path) const;
    // Reads a text value of the key; false when the key is absent or its value empty.
    bool ReadText(const char* key, std::string* text);
    bool ReadColour(const char* key, uint32_t* colour);
    // Whether the values of the key's line, and the sums a line makes of them, are
    // positions or sizes a menu can have; false, with a trace line naming the line, when
    // one is not (it would not fit the integer it becomes).
    bool InLayout(const char* key, std::initializer_list<float> values) const;

    void ReadMenuColor(const std::string& name);
    void ReadFontBlock(const std::string& name);
    void ReadFontMapBlock(const std::string& name);
    void ReadAttributeSet(const std::string& name);
    void ReadFrameBlock(Options_GizmoBaseAttributes* set, const std::string& name, GizmoFrame* parent, int depth);
    void ReadLayerBlock(const std::string& type);
    void ReadPageBlock(const std::string& name);
    // The lines of a page block, up to its "}" or the end of the file open now.
    void ReadPageLines(Options_Page* page, bool isNew);
    void IncludeInPage(Options_Page* page, bool isNew, const std::string& name);
    // The gizmo of the block (the page's gizmo when it overloads one, with overloaded set),
    // or null when the block was skipped.
    Options_BaseGizmo* ReadGizmoBlock(const char* typeName, int depth, bool* overloaded);
    void ReadCustomData(Options_BaseGizmo* gizmo);
    void ReadActionBlock(Options_BaseGizmo* gizmo, const std::string& trigger);
    // Names an unnamed gizmo "gizmo%i" and gives it 100 x 100 when it has no size.
    void FinishGizmo(Options_BaseGizmo* gizmo);
    void DeleteGizmo(Options_BaseGizmo* gizmo);
    void Report(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    Options_Screens* screens_ = nullptr;
    std::vector<std::unique_ptr<OpenFile>> files_;
    int32_t depth_ = 0;
    Options_Layer* layer_ = nullptr;
    Options_Page* page_ = nullptr;
    std::string menuFileName_;
    std::string errorLogPath_;
    LineParser parser_;
    std::vector<std::string> conditions_;
    bool elseState_ = false;
    std::vector<std::string> included_;
    // The last ReadGizmoObject went on with an existing gizmo: it is not added again.
    bool lastOverloaded_ = false;
};

} // namespace tarn
