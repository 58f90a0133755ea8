#pragma once
// The menu screens object: the stack of layers, their pages and the trees of gizmos on
// them, with the per-frame input, update and draw steps, page changes with history and a
// fade to black, tooltips, system messages and drag and drop. One screens object exists at
// a time; it registers itself as the global one while it lives.
//
// Positions are in a virtual area of 1024 x 768 units, centred on the back buffer and
// scaled to it (see ComputeScale).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/oscreader.h"
#include "App/Source/Sound/beep.h"

namespace tarn {

class Options_Screens;
class Options_Page;
class Options_Layer;

// Layer types.
enum : int32_t { kLayerNormal = 0, kLayerModal = 1, kLayerFullscreen = 2 };

// The mouse event kind of one frame.
enum MouseEventKind : int32_t {
    kMouseNone = 0,
    kMousePress = 1,
    kMouseDoublePress = 2,
    kMouseRelease = 3,
    kMouseMove = 4,
    kMouseHeld = 5,
    kMouseRightPress = 6,
    kMouseRightRelease = 7,
    kMouseRightHeld = 8,
    kMouseMiddlePress = 9,
    kMouseMiddleRelease = 10,
    kMouseMiddleHeld = 11,
    kMouseWheelUp = 12,
    kMouseWheelDown = 13,
};

// The buttons and wheel of one frame: left, middle, right (nonzero when down).
struct MouseButtons {
    int32_t left = 0;
    int32_t middle = 0;
    int32_t right = 0;
    int32_t wheel = 0;
};

// The event kind from this frame's and the previous frame's buttons; secondsSincePress
// is the time since the previous left press.
int32_t ClassifyMouseEvent(const MouseButtons& now, const MouseButtons& before, float secondsSincePress);

// The input layer's cursor (0..2 across the window) in virtual units.
void CursorToVirtual(const MenuSpace& space, float cx, float cy, int32_t* x, int32_t* y);

// The tooltip font's scale: from the start scale down by 0.01 until the widest line,
// measured at that scale, is narrower than the screen. It never goes below 0.01: a font
// whose width does not shrink with its scale would otherwise run on into negative scales.
float FitTooltipScale(float startScale, float screenWidth, float (*widestAt)(float scale, void* context),
                      void* context);

// A picture drawn every frame: its quad, made on first use, and the surface name it was
// asked for with the file that name was found at, so that the texture folders are not
// searched again while the name stays and its surface stays loaded.
struct ScreensPicture {
    std::unique_ptr<SurfaceRef> quad;
    std::string requested;
    std::string path;
};

// A page: a rectangle of gizmos with a background, owned by one layer.
class Options_Page : public Options_BaseLocation {
public:
    explicit Options_Page(Options_Screens* screens);
    ~Options_Page() override;

    Options_Screens* screens = nullptr;
    Options_BaseGizmo* firstGizmo = nullptr;
    Options_Page* nextPage = nullptr;
    std::string background; // the background surface's name; empty for none
    ScreensPicture backgroundPicture;
    Options_Layer* layer = nullptr;
    int32_t gizmoCount = 0;
    // When set, every page operation works on the page of this name instead.
    std::string alias;
    std::vector<std::string> includedFiles;
    // The Enter target as the menu file sets it, and the one in force now.
    std::string defaultEnterTarget;
    std::string enterTarget;
    std::string escapeTarget;
    // The second rectangle of the menu file (top, bottom, left, right); kept, not used.
    float secondRect[4] = {};
    float closeTimer = 0.0f; // seconds; 0 = none
    float closeTime = 0.0f;
    // The gizmo the up and down keys have highlighted.
    Options_BaseGizmo* highlight = nullptr;

    // The page of the alias name when one is set (and found), else this page.
    Options_Page* Resolve();
    void AppendGizmo(Options_BaseGizmo* gizmo);
    // Unlinks a top-level gizmo made at run time and deletes it; the screens stop pointing
    // at it (a hovered gizmo moves to the page's first). False when it is not ours.
    bool RemoveGizmo(Options_BaseGizmo* gizmo);
    // The Up (down false) and Down keys: the roll-over moves to the previous or next
    // button of the page that takes key focus and is enabled, wrapping at both ends, as if
    // the mouse had entered it; the button it enters becomes the Enter target.
    void MoveRollOver(bool down);
    // Each entry starts from the menu file's Enter target.
    void ResetEnterTarget() { enterTarget = defaultEnterTarget; }
};

// A layer of the stack: its pages, one of them current, and gizmos of its own drawn above
// the page.
class Options_Layer : public Options_BaseLocation {
public:
    Options_Layer();
    ~Options_Layer() override;

    // Inside the layer rectangle and inside the current page's background, measured
    // from the page origin; false without a page or background.
    bool Contains(int x, int y) const override;
    virtual int32_t Draw();
    virtual int32_t OnHover(int32_t x, int32_t y) = 0;
    virtual int32_t OnMouseMove(int32_t x, int32_t y) = 0;
    virtual int32_t UpdateGizmos() = 0;

    int32_t type = kLayerNormal;
    bool pageEntered = false;
    Options_Page* firstPage = nullptr;
    Options_BaseGizmo* firstGizmo = nullptr;
    Options_Page* currentPage = nullptr;
    int32_t pageCount = 0;
    bool visible = true;
    Options_Layer* up = nullptr;
    Options_Layer* down = nullptr;
    Options_Screens* screens = nullptr;
    char focusSound[40] = {};
    char lostFocusSound[40] = {};

    void AddPage(Options_Page* page);
    void AppendGizmo(Options_BaseGizmo* gizmo);
    // Copies the names in, cut to what the fields hold.
    void SetFocusSound(const char* name);
    void SetLostFocusSound(const char* name);
    // OnPageLeave on the layer's gizmos, then on the current page's gizmos and their
    // children.
    void LeavePage();
    // OnPageEnter the same way, once after the page became current.
    void RunPendingPageEntry();
    bool IsBusy() const;
    // The layer's own gizmos with the gizmos of its current page, children included.
    bool HoldsGizmo(const Options_BaseGizmo* gizmo) const;
};

class Options_NormalLayer : public Options_Layer {
public:
    int32_t OnHover(int32_t, int32_t) override { return 0; }
    int32_t OnMouseMove(int32_t, int32_t) override { return 0; }
    // The current page's update (with its close timer), then the layer's gizmos.
    int32_t UpdateGizmos() override;
};

// An entry of the screens' list of every layer: it owns its layer.
struct ScreensEntry {
    Options_Layer* layer = nullptr;
    // Deletes the layer and empties the entry.
    void Reset();
};

// Walks the screens' top-level gizmos: the always-updated ones, then for each layer in
// list order its own gizmos and, page by page, each page's gizmos. Children are not
// visited; callers descend themselves.
class GizmoIterator {
public:
    explicit GizmoIterator(Options_Screens* screens);
    Options_BaseGizmo* Get() const { return current_; }
    bool IsDone() const { return state_ == kFinished; }
    // Moves to the next gizmo; done after the last.
    void Next();

private:
    enum : int32_t { kAlwaysUpdated = 0, kLayerGizmos = 1, kPageGizmos = 2, kFinished = 3 };
    void Settle();
    void EnterNextLayer();

    int32_t state_ = kAlwaysUpdated;
    Options_BaseGizmo* current_ = nullptr;
    Options_Screens* screens_ = nullptr;
    size_t layerIndex_ = 0;
    Options_Layer* layer_ = nullptr;
    Options_Page* page_ = nullptr;
};

class Options_Screens {
    friend class GizmoIterator;

public:
    static constexpr int kHistorySize = 32;
    static constexpr int kSystemMessageLines = 4;
    static constexpr int kMaxDragData = 1024;
    static constexpr int kMaxName = 127;
    static constexpr float kDoublePressTime = 0.55f;
    static constexpr float kTooltipDelay = 0.75f;
    static constexpr float kTooltipFade = 0.25f;
    static constexpr float kMessageTime = 2.5f;
    static constexpr float kFadeOutTime = 0.2f;
    static constexpr float kFadeInTime = 0.3f;
    static constexpr float kDragIconDelay = 0.2f;
    static constexpr float kBackspaceRepeat = 0.12f;
    static constexpr uint32_t kNoLayerColour = 0x000A0402;
    static constexpr uint32_t kMessageFrame = 0xAAFF4444;
    static constexpr uint32_t kMessageBackground = 0x00222222;
    static constexpr int32_t kFrameRateKey = 0x1021;
    static constexpr const char* kNoDropIcon = "NoDropIcon0000.bmp";
    static constexpr const char* kTooltipFontFile = "UIData\\Fonts\\KeelGrotsk_Md_KX_17px.TGA";
    static constexpr const char* kTooltipBackground = "UIData\\Menu\\Textures\\tooltip_default_background.tga";
    static constexpr uint32_t kTooltipBackgroundColour = 0xFF777777;
    static constexpr const char* kMultiplayerSettingsPage = "PAGE_SETTINGS_MULTIPLAYER";
    static constexpr const char* kHillClimbSettingsPage = "PAGE_SETTINGS_MULTIPLAYER_HC";

    // The one screens object, null while there is none.
    static Options_Screens* Get();
    static bool Exists() { return Get() != nullptr; }
    // The one gizmo of a unique type on the current screens, found by the type's name in
    // the factory table (its index is the unique id); null when there are no screens, the
    // name is not a type, or no such gizmo was made.
    static Options_BaseGizmo* FindUniqueGizmo(const char* typeName);
    template <class T>
    static T* FindUniqueGizmoAs(const char* typeName)
    {
        return dynamic_cast<T*>(FindUniqueGizmo(typeName));
    }
    // Makes screens the one the menus find (a screens object made for a page of its own
    // gives the place back to the menus' screens).
    static void SetCurrent(Options_Screens* screens);
    // Deletes the screens object, if any.
    static void Destroy();

    Options_Screens();
    virtual ~Options_Screens();
    Options_Screens(const Options_Screens&) = delete;
    Options_Screens& operator=(const Options_Screens&) = delete;

    // ---- Slots ----
    virtual void ProcessKeys(const uint16_t* codes, int32_t count, uint8_t flags);
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetMenuFileName() = 0;
    virtual const char* GetDictionaryPath() = 0;
    virtual const char* GetSecondDictionaryPath() = 0;
    virtual Options_BaseGizmo* CreateGizmo(const char* typeName) = 0;
    virtual Options_BaseGizmo* GetGizmoById(int32_t id) = 0;
    virtual int32_t OnKeys(const uint16_t* codes, int32_t count, uint8_t flags) = 0;
    virtual void PrepareMenuInput() = 0;

    // ---- The frame ----
    int32_t ProcessFrameInput();
    int32_t UpdateGizmos();
    int32_t Draw();
    // How many times Draw drew the layers' pages since the program started, whichever
    // screens object drew them: a race with no menu open draws none.
    static uint64_t GetPagesDrawnCount() { return pagesDrawn_; }
    // The gizmo under the virtual point on the top layer, or null.
    Options_BaseGizmo* HitTest(int32_t x, int32_t y);

    // ---- Pages and history ----
    int32_t GoToPage(const char* name, bool fade);
    bool SwitchToPage(Options_Page* page, bool recordHistory, bool fade);
    uint8_t GoBack(bool fade);
    int32_t DropLastHistoryEntry();
    const char* GetHistoryPageName(bool newest);
    int32_t GetHistoryCount() const { return historyCount_; }
    const char* GetCurrentPageName();
    Options_Page* GetCurrentPage();
    bool DropPopupLayers();
    void RemoveLayer(const char* name);
    void RemoveLayer(Options_Layer* layer);
    // Takes every layer off the stack, top first.
    void RemoveAllLayers();
    Options_Layer* GetTopLayer() const { return top_; }
    Options_Layer* GetBottomLayer() const { return bottom_; }
    bool IsFading() const { return fading_; }
    bool IsSwitchPending() const { return pending_ != nullptr; }
    // The page being switched to; set while the old page's gizmos hear that it is left.
    Options_Page* GetPendingPage() const { return pending_; }
    int32_t GetFadeAlpha() const { return fadeAlpha_; }
    // Advances the page-change fade by the frame time and hands its black to the video
    // layer.
    void RunFade(float dt);

    // ---- Finding and adding ----
    Options_BaseGizmo* FindGizmo(const char* name, Options_Page* parent = nullptr);
    Options_Page* FindPage(const char* name);
    Options_Layer* FindLayer(const char* name);
    void SetGizmosEnabled(const char* name, bool enabled);
    // Disables every gizmo of that name there is, children included.
    void DisableGizmosNamed(const char* name) { SetGizmosEnabled(name, false); }
    int32_t SimulateClick(const char* name);
    void SetKeyboardFocus(Options_BaseGizmo* gizmo) { keyboardFocus_ = gizmo; }
    Options_BaseGizmo* GetKeyboardFocus() const { return keyboardFocus_; }
    // While off, the menu takes no keys (a key being captured for a binding must not
    // also act on the page).
    void SetKeysProcessed(bool on) { keysProcessed_ = on; }
    bool AreKeysProcessed() const { return keysProcessed_; }
    void AddLayer(Options_Layer* layer);
    void AddGizmoToPage(Options_BaseGizmo* gizmo, Options_Page* page);
    void AddGizmoToLayer(Options_BaseGizmo* gizmo, Options_Layer* layer);
    Options_BaseGizmo* AddAlwaysUpdatedGizmo(Options_BaseGizmo* gizmo, const char* name);
    int32_t GetAlwaysUpdatedCount() const { return alwaysUpdatedCount_; }
    // A gizmo is about to be deleted (null: every gizmo is); tables that point at gizmos
    // drop it.
    virtual void ForgetGizmo(const Options_BaseGizmo* gizmo);
    // A gizmo about to go: what ForgetGizmo drops, and the hover moves to the
    // replacement when it rested on the gizmo itself.
    void DropGizmoReferences(const Options_BaseGizmo* gizmo, Options_BaseGizmo* hoverInstead);
    int32_t InitAllGizmos();
    int32_t DestroyAll();
    // Moves the page's keyboard highlight to the next (or previous) focusable gizmo.

    // ---- What the menu files give ----
    // The reader of this screens object's menu files.
    Options_OSC_Reader& GetReader() { return reader_; }
    AttributeSetList& GetAttributeSets() { return attributeSets_; }
    // The "MenuColor" table: a name (upper-cased) keeps its first colour.
    void SetMenuColorEntry(const char* name, uint32_t colour);
    bool FindMenuColorEntry(const char* name, uint32_t* colour) const;
    void SetLoadingScreenPage(const char* name) { loadingScreenPage_ = name ? name : ""; }
    const std::string& GetLoadingScreenPage() const { return loadingScreenPage_; }
    void SetOneFramePopupPage(const char* name) { oneFramePopupPage_ = name ? name : ""; }
    const std::string& GetOneFramePopupPage() const { return oneFramePopupPage_; }

    // ---- Drawing over the race ----
    // Raised by the overlay pages before they draw their screens over the race picture.
    void SetFlagByte(uint8_t flag) { flagByte_ = flag; }
    uint8_t GetFlagByte() const { return flagByte_; }

    // ---- Feature flags ----
    void AddFeatureFlag(const char* name);
    bool HasFeatureFlag(const char* name) const;

    // ---- Messages, notice, drag ----
    void AddSystemMessage(const char* text);
    int32_t GetSystemMessageCount() const;
    const char* GetSystemMessage(int32_t line) const;
    void SetNotice(const char* text, float seconds);
    // Copies the data (at most kMaxDragData bytes; larger data starts no drag).
    void StartDrag(const char* kind, const void* data, int32_t size, const char* icon);
    void ClearDrag();
    bool IsDragging() const { return !dragKind_.empty(); }
    const std::string& GetDragIcon() const { return dragIcon_; }
    // The icon the drag shows now: empty while none shows.
    std::string GetShownDragIcon();

    // Tooltips show while the player has them on and message detail above none.
    static bool TooltipsEnabled();
    void DrawPageBackground(Options_Page* page);
    // Draws the named surface at its own size at a virtual position through the picture,
    // which is made on first use; false when the surface or its picture cannot be had.
    bool DrawPicture(ScreensPicture& picture, const char* name, float x, float y);

    // ---- Cursor, time, state ----
    void GetCursorPosition(int32_t* x, int32_t* y) const;
    void SetCursorPosition(int32_t x, int32_t y);
    float GetFrameDelta() const { return frameDelta_; }
    void SetFrameDelta(float dt) { frameDelta_ = dt; }
    float GetHeldTime() const { return heldTime_; }
    int32_t GetMouseEventKind() const { return eventKind_; }
    Options_BaseGizmo* GetHoveredGizmo() const { return hovered_; }
    float GetHoverTime() const { return hoverTime_; }
    Options_BaseGizmo* GetTooltipGizmo() const { return tooltipGizmo_; }
    // The tooltip's opacity now (0 while none shows).
    float GetTooltipOpacity() const { return tooltipOpacity_; }
    // The tooltip's own font and background picture, loaded with the screens; null when
    // their files are missing.
    MenuFont* GetTooltipFont() const { return tooltipFont_.get(); }
    MenuSurface* GetTooltipBackground() const { return tooltipBackground_; }
    const MenuSpace& GetSpace() const { return space_; }
    // Takes the back buffer's size and the video settings' flags again.
    void SetScreenSize(int32_t width, int32_t height, bool tripleScreen, bool stretch);
    int32_t GetState() const { return state_; }
    void SetState(int32_t state) { state_ = state; }
    // The menu step's result code; the draw step draws nothing below 0 or from 4 on
    // (other than 5).
    int32_t GetMenuResult() const { return menuResult_; }
    void SetMenuResult(int32_t result) { menuResult_ = result; }
    bool IsFrameRateShown() const { return frameRateShown_; }
    int32_t GetFrameRate() const { return frameRate_; }
    void AddSceneDisplay(Options_BaseGizmo* gizmo);
    void ResetSceneDisplays();
    // The engine is about to shut down and free every scene it lists: each scene view
    // waits for its load and lets its scene go first, so that none is left holding (and
    // later freeing again) a scene the engine has freed.
    void DropSceneDisplays();
    // A session's load sets the same engine-wide load state (the car folder searched, the
    // names' prefix and suffix) as a scene view's worker loading a car: while it is held,
    // a running worker is waited for and what it made is dropped, and no scene view
    // starts a load; the views load again once the hold ends.
    static void HoldSceneLoads(bool held);
    static bool AreSceneLoadsHeld();
    // A scene view going away leaves the list.
    void RemoveSceneDisplay(Options_BaseGizmo* gizmo);

protected:
    char name_[kMaxName + 1] = {};

private:
    // The quad, made on first use, showing the named surface at a virtual position and size;
    // null when it cannot be made.
    SurfaceRef* PrepareQuad(std::unique_ptr<SurfaceRef>& quad, const char* surfaceName, float x, float y, float w,
                          float h);
    void CompleteSwitch();
    // Ends a running fade at once and clears the black.
    void StopFade();
    void PushHistory(Options_Page* page);
    void TakeOffStack(Options_Layer* layer);
    void PutOnTop(Options_Layer* layer);
    void DispatchMouse(int32_t kind, Options_BaseGizmo* previous);
    void ReadKeys();
    void StepFrameRate();
    void StepTooltip();
    void AgeSystemMessages(float dt);
    void DrawNoLayer();
    void DrawSystemMessages();
    void DrawDragIcon();
    void DrawTooltip();
    void LoadTooltipLook();
    bool IsOnTopLayer(Options_BaseGizmo* gizmo) const;

    std::vector<ScreensEntry> layers_;
    Options_Layer* bottom_ = nullptr;
    Options_Layer* top_ = nullptr;
    static inline uint64_t pagesDrawn_ = 0;
    Options_BaseGizmo* alwaysUpdated_ = nullptr;
    int32_t alwaysUpdatedCount_ = 0;
    Options_BaseGizmo* keyboardFocus_ = nullptr;
    bool keysProcessed_ = true;
    int32_t state_ = 0;
    std::string notice_;
    float noticeTime_ = -1.0f;
    float keyRepeatTimer_ = 0.0f;
    int32_t cursorX_ = 0, cursorY_ = 0;
    MouseButtons buttons_, previousButtons_;
    int32_t previousCursorX_ = 0, previousCursorY_ = 0;
    int32_t eventKind_ = kMouseNone, previousEventKind_ = kMouseNone;
    Options_BaseGizmo* tooltipGizmo_ = nullptr;
    float tooltipOpacity_ = 0.0f;
    std::unique_ptr<MenuFont> tooltipFont_;
    MenuSurface* tooltipBackground_ = nullptr;
    std::unique_ptr<SurfaceRef> tooltipPicture_;
    float totalTime_ = 0.0f;
    float frameDelta_ = 0.0f;
    float heldTime_ = 0.0f;
    float hoverTime_ = 0.0f;
    float sincePress_ = 1.0e6f;
    bool frameRateShown_ = false;
    int32_t frameRate_ = 0;
    int32_t frameRateFrames_ = 0;
    float frameRateTime_ = 0.0f;
    std::string dragKind_;
    std::vector<uint8_t> dragData_;
    std::string dragIcon_;
    ScreensPicture dragPicture_;
    TimedText messages_[kSystemMessageLines];
    int32_t messageCount_ = 0;
    uint16_t keyCodes_[64] = {};
    int32_t keyCount_ = 0;
    Options_BaseGizmo* hovered_ = nullptr;
    std::vector<std::string> featureFlags_;
    uint8_t flagByte_ = 0;
    Options_Page* history_[kHistorySize] = {};
    int32_t historyCount_ = 0;
    Options_Page* lastLeft_ = nullptr;
    int32_t fadeAlpha_ = 0;
    float fadeElapsed_ = 0.0f;
    bool fading_ = false;
    Options_Page* pending_ = nullptr;
    bool pushHistory_ = false;
    bool pushLastLeft_ = false;
    MenuSpace space_;
    std::vector<Options_BaseGizmo*> sceneDisplays_;
    int32_t menuResult_ = 0;
    AttributeSetList attributeSets_;
    std::vector<std::pair<std::string, uint32_t>> menuColours_;
    std::string loadingScreenPage_;
    std::string oneFramePopupPage_;
    Options_OSC_Reader reader_{this};

    // ---- Surfaces, fonts, interface sounds and the skin's colours ----
    // (Options_Screens' resources, in screens_resources.cpp.)
public:
    // An unloadable surface unused for longer than this loses its texture.
    static constexpr double kSurfaceIdleSeconds = 30.0;
    static constexpr const char* kSurfacePrefix = "pylox_";
    static constexpr const char* kMenuTextureFolder = "UIData\\Menu\\Textures\\";

    // Finds the file of a surface name (see FindSurfacePath) and gives its record, made
    // when the path is not loaded yet; with loadNow its image is loaded at once, only the
    // area (source x, source y, right crop, bottom crop) when one is given. Null when no
    // file is found. A file that exists but does not load ends the program with the
    // "Options Error" box when report is set; without it the record is kept all the same.
    MenuSurface* LoadSurface(const char* name, bool report, bool loadNow, bool unloadable,
                             const int32_t* area = nullptr);
    // Unloads the name, then loads the area of it at once.
    MenuSurface* LoadSurfaceArea(const char* name, bool report, bool unloadable, const int32_t area[4]);
    // The loaded surface of that name (any case), or null.
    MenuSurface* FindSurface(const char* name) const;
    // Frees the named surface's texture; the record stays and makes it again on its next
    // use. False when no surface has that name.
    bool ReleaseSurfaceTexture(const char* name);
    // Frees the texture and drops the record; false when no surface has that name.
    bool UnloadSurface(const char* name);
    // The loaded surface of that name, else a new blank one; null for a missing name or
    // when the texture cannot be made.
    MenuSurface* CreateBlankSurface(const char* name, int32_t width, int32_t height);
    // Frees the textures of the unloadable surfaces unused for over kSurfaceIdleSeconds.
    void ReleaseIdleSurfaces();
    // The file a surface name stands for: a name with a folder as given, else the first
    // of folder + "pylox_" + name and folder + name that exists, over the texture folders
    // in order. Empty when none exists.
    static std::string FindSurfacePath(const char* name);
    // "", the menu skin's texture folder when it has one, and the menus' own folder.
    static std::vector<std::string> GetTextureFolders();
    MenuSurfaceList& GetSurfaces() { return surfaces_; }

    // Adds a font record (scale 1, colour 0xFFFFFF00) and loads the font file of that name;
    // a name already added is not added again. The font, or null when it did not load.
    MenuFont* AddFont(const char* name);
    // Adds the font and makes it the default.
    MenuFont* SetDefaultFont(const char* name);
    // Adds a font record that loaded under the name; a name already added keeps its font.
    MenuFont* AddLoadedFont(std::unique_ptr<MenuFont> font, const char* name);
    // A font of the menu files' "CreateFontMap": the engine font of the face at the point
    // size, kept under the name. The record, with the height in pixels asked for, is kept
    // also when the face is missing (its font then null).
    struct FontMapRecord {
        std::string name;
        std::string face;
        int32_t height = 0;
        MenuFont* font = nullptr;
    };
    MenuFont* CreateFontMap(const char* name, const char* face, int32_t pointSize);
    const std::vector<FontMapRecord>& GetFontMaps() const { return fontMaps_; }
    bool SelectFont(const char* name);
    // The current font's name; null without fonts.
    const char* GetCurrentFontName() const;
    MenuFont* FindFont(const char* name) const;
    // The default font: the one set as such, else the first added; null without fonts.
    MenuFont* GetDefaultFont() const;
    // The text's size in virtual units in the named font (the default font for null);
    // false without a font or text.
    bool MeasureText(const char* font, const char* text, float* width, float* height) const;
    // Draws at a virtual position in the named font (the default font for null), scaled
    // by the font's and the screen's scale.
    bool DrawText(const char* font, const char* text, float x, float y, uint32_t flags = 0);
    void ReleaseFonts();
    // The current font (see SelectFont), or null.
    MenuFont* GetCurrentFont() const;
    // Text in the current font, in virtual units. A text wider than the box's width is
    // narrowed to it for that one drawing; the line height stays.
    // Centred on the box's centre on both axes.
    bool DrawTextCentered(const char* text, float top, float bottom, float left, float right);
    // At x: centred between top and bottom when the box is taller than the text, else at top.
    bool DrawTextInBox(const char* text, float top, float bottom, float x);
    // At (left, y).
    bool DrawTextFitted(const char* text, float y, float left, float right);
    // From left, centred between top and bottom when the box is taller than the text.
    bool DrawTextLeft(const char* text, float top, float bottom, float left, float right);
    // Ending at right, on y.
    bool DrawTextRightAligned(const char* text, float y, float left, float right);
    // A font record's text size at the record's own scales, and its drawing at a virtual
    // position scaled by the screen; false without an engine font or text.
    // A factor narrows or widens the record's scales for this one call.
    static bool MeasureWith(const MenuFont* record, const char* text, float* width, float* height,
                            float factorX = 1.0f, float factorY = 1.0f);
    bool DrawWith(MenuFont* record, const char* text, float x, float y, float factorX = 1.0f, float factorY = 1.0f);

    // Creates and loads the sample of a sound file (volume 1, not looped) once and keeps it
    // under its name. Null when the sound system cannot make it or the file does not load.
    ::beepSoundSystem::beepSound* LoadSound(const char* name);
    ::beepSoundSystem::beepSound* FindSound(const char* name) const;
    void StopAllSounds();
    // Plays a kept sound at the interface volume ("SoundFX Volume", held to 0..1); false
    // when no sound of that name is kept.
    bool PlayInterfaceSound(const char* name);
    // A gizmo's sound for a mouse event, while "Menu Mouse Sounds" is on: a click sound
    // stops every interface sound first. Nothing for a name not kept.
    void PlayGizmoSound(const char* name, bool click);
    int32_t GetLoadedSoundCount() const { return static_cast<int32_t>(sounds_.size()); }
    // "SoundFX Volume" held to 0..1.
    static float GetInterfaceVolume();
    void ReleaseSounds();

    // The menu skin's colour of that name, or -1.
    static int32_t GetMenuColor(const char* name);

private:
    enum class Placement { Left, LeftMiddle, Centred, RightAligned };
    bool DrawFittedAt(const char* text, float width, Placement placement, float top, float bottom, float left,
                      float right);

    MenuSurfaceList surfaces_;
    struct FontRecord {
        std::unique_ptr<MenuFont> font;
        std::string name;
    };
    std::vector<FontRecord> fonts_;
    std::vector<FontMapRecord> fontMaps_;
    int32_t currentFont_ = -1;
    int32_t defaultFont_ = -1;
    struct SoundRecord {
        std::string name;
        std::unique_ptr<::beepSoundSystem::beepSound> sound;
    };
    std::vector<SoundRecord> sounds_;
};

} // namespace tarn
