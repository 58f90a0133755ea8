#pragma once
// The drawing layer under the menu's gizmos and the small records they share: the menu's
// 2D drawing resources (MenuDraw: a scratch texture "SBUF", a movie texture "ABUF" and one
// textured quad, line drawing with clipping, full-screen movie frames), the image quad a
// gizmo keeps per surface (SurfaceRef), the loaded menu image (MenuSurface) and the list
// the screens keep of them, the attribute sets with their frames and points, the menu
// font record and the timed text of the screens' status lines.
//
// Menu space is 1024 x 768; MenuSpace maps it to the target's pixels. Every quad corner is
// placed at (x * sx + ox - 0.5, y * sy + oy - 0.5): the half-pixel shift lines texels up
// with pixels, and the graphics layer takes it back where it draws screen vertices.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class cubeFont;
struct cubeScreenLine;
class cubePolygon;
class cubeSurface;
class cubeTexture;

// The mapping from menu units to the target's pixels.
struct MenuSpace {
    static constexpr float kWidth = 1024.0f;
    static constexpr float kHeight = 768.0f;

    // sx = W / 1024 (a third of it when the display spans three monitors), sy = H / 768,
    // both the smaller of the two unless stretched; the menu is centred in what is left.
    static MenuSpace FromScreen(int width, int height, bool tripleScreen, bool stretch);

    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    int32_t screenWidth = 1024;
    int32_t screenHeight = 768;
};

// The menu's 2D drawing resources, made when the video starts and freed at its end.
class MenuDraw {
public:
    static constexpr int kScratchWidth = 1024;
    static constexpr int kScratchHeight = 1024;
    static constexpr int kMovieWidth = 2048;
    static constexpr int kMovieHeight = 1024;
    static constexpr int kTextureFormat = 8;
    static constexpr uint32_t kScratchFlags = 516;
    static constexpr uint32_t kMovieFlags = 4;
    // The quad: blended screen vertices; a movie frame is drawn opaque.
    static constexpr uint32_t kQuadFlags = 48;
    static constexpr uint32_t kMovieQuadFlags = 16;
    static constexpr uint32_t kQuadBlendWord = 3136;
    static constexpr uint32_t kMovieColour = 0x00FFFFFF;

    // SBUF, ABUF and the quad; 0, or -1 with nothing held when one cannot be made.
    static int CreateBuffers();
    static void DestroyBuffers();
    static bool Exists();

    // The engine's 2D render surface (the back buffer) and its size; null and 0 x 0
    // without an engine.
    static cubeSurface* GetTarget();
    static void GetTargetSize(int* width, int* height);
    static cubeTexture* GetScratch();
    static cubeTexture* GetMovieBuffer();
    static cubePolygon* GetQuad();

    // Clips the segment to the target and draws it in the ARGB colour; nothing when it
    // lies outside or has no length. A null target is the engine's 2D target.
    static void DrawLine(float x1, float y1, float x2, float y2, uint32_t colour, cubeSurface* target);
    // The same for many segments at once, each in the colour of its first end: one
    // drawing call for all of them, as a scale of ticks needs.
    static void DrawLines(const cubeScreenLine* lines, int count, cubeSurface* target);
    // Clips the segment (x1, y1, x2, y2) in place to the target's pixels; false when
    // nothing of it is left or its ends meet.
    static bool ClipLine(int width, int height, float segment[4]);
    static void FillSurfaceRect(cubeSurface* surface, int x, int y, int w, int h, uint32_t colour);
    // Fills the rectangle with corners (x1, y1) and (x2, y2), both included, on the 2D
    // target; what lies off the target is cut away.
    static void FillRect(int x1, int y1, int x2, int y2, uint32_t colour);
    // Copies the region of the source into SBUF at (0, 0) and draws it with the quad at
    // (x, y) in size (dw, dh) with the four vertex colours; false without buffers.
    static bool DrawSurfaceRegion(cubeSurface* source, int srcX, int srcY, int w, int h, cubeSurface* target, float x,
                                  float y, float dw, float dh, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
    // Sets the quad up to show a movie frame of that size from ABUF over the screen and
    // returns ABUF (null without buffers).
    static cubeTexture* FitMovie(int width, int height, bool keepAspect);
    // One frame of its own: clear, the quad, present.
    static void PresentMovieFrame();
    // After a movie or a lost device: SBUF back on the quad, ABUF's device objects freed.
    static void RestoreQuad();
};

class MenuSurface;

// The menu images the screens have loaded, found by name without regard to case, with
// the clock that stamps their use.
class MenuSurfaceList {
public:
    MenuSurfaceList() = default;
    MenuSurfaceList(const MenuSurfaceList&) = delete;
    MenuSurfaceList& operator=(const MenuSurfaceList&) = delete;

    MenuSurface* Find(const char* name) const;
    // Takes ownership; false for null.
    bool Add(MenuSurface* surface);
    // A blank surface of that name and size, added to the list; null when the texture
    // cannot be made.
    MenuSurface* CreateBlank(const char* name, int width, int height);
    // Deletes the surface (its texture released); false when it is not listed.
    bool Remove(MenuSurface* surface);
    void Clear();
    int Count() const { return surfaces_.GetCount(); }
    PtrList<MenuSurface>& GetList() { return surfaces_; }

    // The screens' clock in seconds, stamped on each use of a surface's texture.
    void SetClock(double seconds) { clock_ = seconds; }
    double GetClock() const { return clock_; }

private:
    PtrList<MenuSurface> surfaces_;
    double clock_ = 0.0;
};

// One loaded menu image: its texture is made on first use.
class MenuSurface {
public:
    static constexpr int kDefaultFormat = 8;
    static constexpr uint32_t kTextureKinds = 4;

    MenuSurface() = default;
    ~MenuSurface();
    MenuSurface(const MenuSurface&) = delete;
    MenuSurface& operator=(const MenuSurface&) = delete;

    // The texture, made on first use; stamps the last-use time with the clock.
    cubeTexture* GetTexture(double clock);
    // Loads the image file of the name and copies its area from (srcX, srcY), less the
    // crops, into a new texture of power-of-two sizes. False, with no texture, on any
    // failure, and when the area leaves nothing to copy.
    bool CreateTexture(int srcX, int srcY, int cropRight, int cropBottom);
    // A blank texture of the power-of-two sizes not below w and h.
    bool CreateBlank(const char* surfaceName, int w, int h);
    // The image file's size without a texture; false when it cannot be read.
    bool ReadSize(const char* surfaceName);
    // Frees the texture when owned or forced.
    void ReleaseTexture(bool force);

    // The smallest power of two not below n (1 for n below 2).
    static int PowerOfTwo(int n);

    KovUtility::SmartString name;
    cubeTexture* texture = nullptr;
    float uScale = 1.0f;
    float vScale = 1.0f;
    int32_t width = 0;
    int32_t height = 0;
    double lastUse = 0.0;
    uint8_t owned = 1;
    // The screens may free the texture of this surface while it is not in use.
    uint8_t unloadable = 0;
    int32_t format = kDefaultFormat;
};

// The quad a gizmo keeps for one surface it draws. Positions and sizes are menu units.
class SurfaceRef {
public:
    static constexpr uint32_t kBlendFlags = 48;
    static constexpr uint32_t kOpaqueFlags = 16;
    static constexpr uint32_t kBlendWord = 3136;

    SurfaceRef() = default;
    ~SurfaceRef();
    SurfaceRef(const SurfaceRef&) = delete;
    SurfaceRef& operator=(const SurfaceRef&) = delete;

    // Makes the quad: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right, white.
    bool Create(bool blend);
    void SetPosition(const MenuSpace& space, float x, float y);
    void SetSize(const MenuSpace& space, float w, float h);
    void SetTexCoords(float u, float v);
    void SetColour(uint32_t argb);
    // Read back from the pixels without undoing the offsets.
    void GetPosition(const MenuSpace& space, int* x, int* y) const;
    void GetSize(const MenuSpace& space, int* w, int* h) const;

    // Puts the named surface's texture on the quad with its texel scales.
    bool Bind(MenuSurfaceList& surfaces);
    bool IsBound(const MenuSurfaceList& surfaces) const;
    // Binds when needed, then draws the quad on the 2D target.
    bool Draw(MenuSurfaceList& surfaces);
    // The surface of the name, else the variant "%s_%d_%d" of the base name (made blank
    // when missing).
    MenuSurface* Resolve(MenuSurfaceList& surfaces);
    void SetVariantSize(int w, int h);
    void DetachTexture();
    void Destroy();

    cubePolygon* quad = nullptr;
    KovUtility::SmartString name;
    uint8_t variant = 0;
    int16_t variantWidth = 0;
    int16_t variantHeight = 0;
    KovUtility::SmartString variantBase;
};

// Owned (x, y) pairs: the attribute set's secondary offsets and offset pairs.
class PointList {
public:
    struct Point {
        int16_t x = 0;
        int16_t y = 0;
    };
    // False and (0, 0) when absent.
    bool Get(int n, int16_t* x, int16_t* y) const;
    void Append(int16_t x, int16_t y);
    // Appends when n is the count; false past it.
    bool Set(int n, int16_t x, int16_t y);
    int Count() const { return points_.GetCount(); }

private:
    PtrList<Point> points_;
};

// One frame of an attribute set: a rectangle relative to the gizmo on a surface, with its
// sub-frames chained through the same link.
class GizmoFrame {
public:
    static constexpr float kDefaultAnimDelta = 0.1f;

    GizmoFrame() = default;
    ~GizmoFrame();
    GizmoFrame(const GizmoFrame&) = delete;
    GizmoFrame& operator=(const GizmoFrame&) = delete;

    // The frame becomes the surface's whole size.
    void SetSurface(MenuSurface* surface);

    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t subFrameCount = 0;
    float animDelta = kDefaultAnimDelta;
    int32_t animRule = 0;
    MenuSurface* surface = nullptr;
    GizmoFrame* next = nullptr;
    GizmoFrame* firstSubFrame = nullptr;
    KovUtility::SmartString name;
    KovUtility::SmartString backgroundName;
    int32_t addedAtRunTime = 0;
};

class Options_Screens;

// One ATTRIBUTESET block, shared by every gizmo that names it.
class Options_GizmoBaseAttributes {
public:
    Options_GizmoBaseAttributes() = default;
    virtual ~Options_GizmoBaseAttributes();
    Options_GizmoBaseAttributes(const Options_GizmoBaseAttributes&) = delete;
    Options_GizmoBaseAttributes& operator=(const Options_GizmoBaseAttributes&) = delete;

    void SetName(const char* text) { name = text ? text : ""; }
    void SetSoundClick(const char* text) { soundClick = text ? text : ""; }
    void SetSoundRelease(const char* text) { soundRelease = text ? text : ""; }
    void SetSoundFocus(const char* text) { soundFocus = text ? text : ""; }
    void SetSoundLostFocus(const char* text) { soundLostFocus = text ? text : ""; }
    void SetSoundDrag(const char* text) { soundDrag = text ? text : ""; }
    void SetFont1(const char* text) { font1 = text ? text : ""; }
    void SetFont2(const char* text) { font2 = text ? text : ""; }
    void SetFont3(const char* text) { font3 = text ? text : ""; }
    void SetFont4(const char* text) { font4 = text ? text : ""; }
    void SetAlignment(const char* text) { alignment = text ? text : ""; }
    // Negative sizes are kept as 0.
    void SetSize(int w, int h);
    void GetSize(int* w, int* h) const;

    // A new frame on the surface (null when there is none): the rectangle, or the
    // surface's whole size with useSurfaceSize. With a parent frame of this list it
    // becomes the parent's last sub-frame and takes its ANIMDELTA; else it ends the list.
    GizmoFrame* AddFrame(int top, int bottom, int left, int right, MenuSurface* surface, bool useSurfaceSize,
                         GizmoFrame* parent);
    GizmoFrame* AddBackgroundFrame(int top, int bottom, int left, int right, MenuSurface* surface, bool useSurfaceSize,
                                   GizmoFrame* parent);
    // Deletes every main frame (with its sub-frames).
    void RemoveFrames();
    // Deletes every background frame.
    void RemoveBackgroundFrames();
    // Main frame n; null outside 0 to count - 1.
    GizmoFrame* GetFrame(int n) const;
    // Background frame n; null for n >= count, frame 0 for a negative n.
    GizmoFrame* GetBackgroundFrame(int n) const;
    int CountSubFrames(int n) const;
    int GetFrameCount() const { return frameCount; }
    int GetBackgroundFrameCount() const { return backgroundCount; }

    // Points 0 and 1 of the point list; setting appends missing points.
    void GetSecondaryOffset(int n, int16_t* x, int16_t* y) const;
    void SetSecondaryOffset(int n, int16_t x, int16_t y);

    Options_Screens* screens = nullptr;
    GizmoFrame* frames = nullptr;
    int32_t frameCount = 0;
    GizmoFrame* backgroundFrames = nullptr;
    int32_t backgroundCount = 0;
    KovUtility::SmartString name;
    KovUtility::SmartString soundClick;
    KovUtility::SmartString soundRelease;
    KovUtility::SmartString soundFocus;
    KovUtility::SmartString soundLostFocus;
    KovUtility::SmartString soundDrag;
    KovUtility::SmartString font1;
    KovUtility::SmartString font2;
    KovUtility::SmartString font3;
    KovUtility::SmartString font4;
    KovUtility::SmartString alignment;
    int32_t width = 0;
    int32_t height = 0;
    Options_GizmoBaseAttributes* next = nullptr;
    PointList points;
};

// The screens' attribute sets, chained through their next links.
class AttributeSetList {
public:
    AttributeSetList() = default;
    ~AttributeSetList() { Clear(); }
    AttributeSetList(const AttributeSetList&) = delete;
    AttributeSetList& operator=(const AttributeSetList&) = delete;

    // Appends (the list owns it); -1 for null, else the new count.
    int Add(Options_GizmoBaseAttributes* set);
    // Without regard to case; null for a null name.
    Options_GizmoBaseAttributes* Find(const char* name) const;
    // Unlinks and deletes; false when absent.
    bool Remove(Options_GizmoBaseAttributes* set);
    void Clear();
    Options_GizmoBaseAttributes* First() const { return first_; }
    int Count() const { return count_; }

private:
    Options_GizmoBaseAttributes* first_ = nullptr;
    int count_ = 0;
};

// One font of the screens' font map.
class MenuFont {
public:
    static constexpr int kRegisterFirst = 32;
    static constexpr int kRegisterSecond = 64;
    static constexpr int kMaxColourChanges = 3;
    // TrueType files: texture mode, render flag 0x40, drawn as a glyph sheet.
    static constexpr uint32_t kTrueTypeFlags = 0x42008;

    MenuFont() = default;
    ~MenuFont();
    MenuFont(const MenuFont&) = delete;
    MenuFont& operator=(const MenuFont&) = delete;

    // Releases an old font, loads the file (a ".ttf" file as a TrueType font, any other as
    // a code-page bitmap font) and registers it with the engine's text drawing under its
    // face name with the colour; true on success.
    bool Load();
    // Releases an old font and makes the engine font of a system face at a point size,
    // registered under the record's name; true on success.
    bool LoadFace(const char* face, int32_t pointSize);
    void SetColour(uint32_t argb);
    void CountColourChange();
    void Release();

    KovUtility::SmartString name;
    KovUtility::SmartString fileName;
    cubeFont* font = nullptr;
    uint32_t colour = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int32_t colourChanges = 0;
    uint32_t previousColour = 0;
    // The two numbers the font was registered with.
    int32_t registered[2] = {};

private:
    bool colourSet_ = false;
};

// A text shown for a while: the screens' status lines.
class TimedText {
public:
    void Set(const char* text, float seconds);
    void Clear();
    void Tick(float seconds) { secondsLeft -= seconds; }
    bool IsActive() const { return secondsLeft > 0.0f; }
    void Copy(const TimedText& other);

    KovUtility::SmartString text;
    float secondsLeft = 0.0f;
};

// The lock that keeps the engine's loads one at a time: the menu thread holds it around
// its texture, surface and font loads, and a scene view's worker for its whole scene
// load, since the engine's lists take no lock of their own.
std::recursive_mutex& MenuEngineLoadLock();

// The clipboard's text in the menus' character set, as the caller's own copy; no value
// when the clipboard holds no text.
std::optional<std::string> GetClipboardText();

} // namespace tarn
