#pragma once
// The menus' pictures that follow the game's data: the track map with its clickable corner
// spots, the team and track pictures named relative to a car or track file, the icons and
// team backgrounds, the phase pictures, and three live displays: the garage's gear chart,
// the controls page's input bars and the race view inside a page rectangle.
#include <cstddef>
#include <cstdint>

#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/menudraw.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class DXEffect;

// One corner spot of a track map, in menu units from the picture's top-left.
struct TrackHotSpot {
    int32_t x = 0;
    int32_t y = 0;
};

class Options_TrackDisplay : public Options_Picture {
public:
    // The type table's index of "APP_Picture_TrackDisplay".
    static constexpr int32_t kFactoryIndex = 918;
    // A spot is hovered while the cursor is nearer than this on both axes.
    static constexpr int kHotSpotReach = 20;
    static constexpr int kMaxHotSpotLine = 512;
    static constexpr int kMaxTrackName = 127;

    Options_TrackDisplay();
    ~Options_TrackDisplay() override;

    bool Contains(int x, int y) const override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    int Reserved() override { return kFactoryIndex; }
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnPress() override;
    GizmoFrame* GetImageFrame() override;
    int UpdateImage() override;
    virtual void SetTrack(const char* trackFile);

    // The spots of a hot-spot text: lines of at most kMaxHotSpotLine characters, each
    // "Coordinate=(x,y)" counted once "NumCoordinates" has been given above 0.
    static void ParseHotSpots(const char* text, size_t size, PtrList<TrackHotSpot>& spots);
    // The file read through the file access layer; a missing file gives no spots.
    static void ReadHotSpots(const char* path, PtrList<TrackHotSpot>& spots);

    int GetHotSpotCount() const { return hotSpotCount; }
    const TrackHotSpot* GetHotSpot(int n) const { return hotSpots.GetAt(n); }
    int GetHoveredSpot() const { return hovered; }
    const char* GetShownTrack() const { return shownTrack.CStr(); }
    const char* GetSurfaceName() const { return surfaceName.CStr(); }
    void SetTrackStatsEnabled(bool on) { trackStats = on ? 1 : 0; }

protected:
    // Unloads the shown surface and forgets the track.
    void DropImage();
    // Loads the picture into the own frame; true when it loaded.
    bool LoadImage(const char* path);
    void LoadHotSpots(const char* path);
    // Forgets the shown track's picture and hot spots; false for no track at all (the
    // picture then shows nothing).
    bool DropTrack(const char* trackFile);
    // The picture "<folder><name><imageSuffix>" and the hot spots "<folder><name>hs.txt"
    // beside the track file.
    void LoadTrackFiles(const char* trackFile, const char* name, const char* imageSuffix);
    void UpdateHover() const;
    void FollowTrackFile();

    GizmoFrame frame;
    int32_t trackStats = 0;
    int32_t hotSpotCount = 0;
    mutable int32_t hovered = -1;
    KovUtility::SmartString shownTrack;
    PtrList<TrackHotSpot> hotSpots;
    KovUtility::SmartString surfaceName;
};

class Options_TrackInfoDisplay : public Options_TrackDisplay {
public:
    void SetTrack(const char* trackFile) override;
};

// A picture whose file is a base path with its extension replaced by caption 1.
class Options_PictureRelativeImageFile : public Options_Picture {
public:
    static constexpr int kBaseSize = 256;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    void SetCaption1(const char* text) override;
    GizmoFrame* GetImageFrame() override { return &frame; }
    virtual void GetBasePath(char* buffer, int size) = 0;
    virtual void BeforeSurfaceLoad() {}
    virtual void AfterSurfaceLoad() {}

    // The folder of the file's folder, followed by a backslash and that folder's name:
    // A\B\C\car.car gives A\B\B. Empty for a file without a folder.
    static void TwoFoldersUp(const char* file, char* buffer, int size);
    const char* GetLastBase() const { return lastBase.CStr(); }

protected:
    GizmoFrame frame;
    KovUtility::SmartString lastBase;
};

class Options_PictureTeamParentDirectoryDependent : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};
class Options_PictureTrackDependent : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};
class Options_PictureTrackParentDirectoryDependent : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};
class Options_PictureTeamThemedDisplay : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};
class Options_TrackSelectIconDisplay : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};
class Options_FieldIcon : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};
class Options_ChampIcon : public Options_PictureRelativeImageFile {
public:
    void GetBasePath(char* buffer, int size) override;
};

// The driver's car icon: the vehicle file's ".car" replaced by "Icon.tga".
class Options_DriverIconDisplay : public Options_Picture {
public:
    static constexpr const char* kFallback = "DFCarIcon.bmp";
    void Init() override;
    GizmoFrame* GetImageFrame() override { return &frame; }
    int UpdateImage() override;
    static void IconName(const char* vehicleFile, char* buffer, int size);

protected:
    GizmoFrame frame;
    KovUtility::SmartString gdb, vehicleFile, driverName;
};

class Options_TeamIconDisplay : public Options_Picture {
public:
    void Init() override;
    void OnPageEnter() override { Init(); }
    GizmoFrame* GetImageFrame() override;
    int UpdateImage() override;
    const char* GetIconName() const { return iconName.CStr(); }

protected:
    GizmoFrame frame;
    KovUtility::SmartString iconName;
    KovUtility::SmartString driverName;
};

// Remembers the player's database, car and name; what it shows is left to the kinds below.
class Options_TeamThemeBGDisplay : public Options_Picture {
public:
    void Init() override;
    void OnPageEnter() override { Init(); }
    GizmoFrame* GetImageFrame() override;
    int UpdateImage() override;

protected:
    void Remember();
    GizmoFrame frame;
    KovUtility::SmartString gdb, vehicleFile, driverName;
};

class Options_TeamThemeMainPageBGDisplay : public Options_TeamThemeBGDisplay {
public:
    static constexpr const char* kFallback = "DFMainBk.jpg";
    void Init() override;
};

class Options_GameIconDisplay : public Options_Picture {
public:
    void Init() override { gdb = Current(); }
    void OnPageEnter() override { Init(); }
    GizmoFrame* GetImageFrame() override { return frame.surface ? &frame : nullptr; }
    int UpdateImage() override;

protected:
    static const char* Current();
    GizmoFrame frame;
    KovUtility::SmartString gdb;
};

// Shown and enabled only in one game state.
class Options_PhasePicture : public Options_Picture {
public:
    explicit Options_PhasePicture(int32_t state) : wantedState(state) {}
    void OnPageEnter() override;

protected:
    int32_t wantedState;
};
class Options_OnlyDynPhasePicture : public Options_PhasePicture {
public:
    Options_OnlyDynPhasePicture() : Options_PhasePicture(5) {}
};
class Options_OnlySetupPhasePicture : public Options_PhasePicture {
public:
    Options_OnlySetupPhasePicture() : Options_PhasePicture(2) {}
};

// Each gear's line from standstill to its top speed at the rev limit.
class Options_PictureGarageGearRatios : public Options_Picture {
public:
    static constexpr uint32_t kLineColour = 0x00FFFFFF;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    // The first multiple of 2000 (up to 24000) above the revs; 2000 when none is.
    static int32_t RevRange(double rpm);
    // The chart's line segments for the points, the red line's y and the gears' x, as
    // (x1, y1, x2, y2) in order.
    struct Segment {
        int32_t x1, y1, x2, y2;
        bool operator==(const Segment&) const = default;
    };
    static int ChartSegments(int x0, int y0, int yRed, const int32_t* gearX, int gears, Segment* out, int maxOut);
};

// The live bars of one driving input.
class Options_TestInput : public Options_Picture {
public:
    enum Kind : int32_t { kSteering = 0, kThrottle = 1, kBrake = 2, kClutch = 3 };
    explicit Options_TestInput(int32_t controlKind);

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    void OnPageEnter() override;
    void OnPageLeave() override;

    // The horizontal spans, one per row, that a value fills in the rectangle.
    struct Fill {
        int32_t from = 0;
        int32_t to = 0;
        bool any = false;
    };
    static Fill SteeringFill(int x0, int x1, float steering);
    static Fill PedalFill(int x0, int x1, float value);
    // The samples of the current menu frame (tests set them to draw a known state).
    static void SetSamples(float steering, float throttle, float brake, float clutch, int32_t frame);
    int32_t GetKind() const { return kind; }

private:
    int32_t kind;
};

class Options_ReplayDisplay : public Options_Picture {
public:
    static constexpr uint32_t kViewUpdateFlags = 286;
    Options_ReplayDisplay();

    int Draw() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnRightPress() override { return 0; }

    static bool IsCameraPage(const char* page);
    static bool IsFullScreenPage(const char* page);
    static bool IsFullScreen();
    // The viewport the last drawn frame was given, in pixels.
    static void GetLastViewport(float* x, float* y, float* w, float* h);

private:
    int32_t words[3] = {};
};

} // namespace tarn
