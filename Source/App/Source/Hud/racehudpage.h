#pragma once
// The race HUD drawn over the picture while driving and in replays: the position box at
// the upper left, the lap box at the upper right, the rev counter or the mini HUD at the
// lower right, the flag and penalty boxes at the lower left and the start lights in the
// middle. The HUD layout option chooses which boxes appear. The overlay manager draws it
// every frame through DrawRaceHud, not through Run.
#include <cstdint>
#include <memory>
#include <vector>

#include "App/Source/Hud/gauges.h"
#include "App/Source/Hud/tvoverlaypage.h"

namespace tarn {

class ScreenQuad;
class Slot;
struct LeaderboardRow;
class ScreenSprite;
class cubeFont;

class TvOverlayPageMotecHUD : public TvOverlayPageBase {
public:
    static constexpr uint32_t kWhite = 0xFFFFFFFF;
    static constexpr uint32_t kBlack = 0xFF000000;
    static constexpr uint32_t kAmber = 0xFFFFDB2F;
    static constexpr uint32_t kRed = 0xFFFF0000;
    static constexpr uint32_t kGreen = 0xFF00FF00;
    // The player's own line of the competition standings.
    static constexpr uint32_t kOwnStandings = 0xFF079FFF;
    static constexpr uint32_t kGrey = 0xFF949494;
    static constexpr uint32_t kWarning = 0xFFC70000;
    static constexpr uint32_t kMiniSegmentLit = 0xFF5B5B5B;
    static constexpr int kMiniSegments = 21;
    static constexpr char kFlagFillGlyph = 42;
    static constexpr char kFlagEndGlyph = 43;
    // The start-light pictures: the lights out, and the lights on.
    static constexpr int kStartLightsOut = 32;
    static constexpr int kStartLightsOn = 33;
    // The networked grid waits for its players until this time on the session clock.
    static constexpr float kGridWaitEnd = 122.5f;
    // How long the "Green Flag!" box stands after the green, and the standings after
    // they arrived.
    static constexpr float kGreenFlagSeconds = 3.0f;
    static constexpr float kStandingsSeconds = 15.0f;
    // The ghost gap the timing gives when there is none.
    static constexpr float kNoGhostGap = -1000.0f;

    TvOverlayPageMotecHUD();
    ~TvOverlayPageMotecHUD() override;
    int Draw() override { return 0; }
    // ---- Slots 8 to 10 ----
    virtual void DrawPositionBackground();
    virtual void DrawLapBackground();
    virtual void DrawStandings();

    // The per-frame entry.
    void DrawRaceHud();
    // Moves the lower-right group by (a, b) reference units.
    void PlaceRevCounter(float a, float b);
    void DrawGridMessages();
    void DrawFlagBoxes();
    void DrawPositionBox();
    void DrawLapBox();
    void DrawRevCounter();
    void DrawStatusIcons();
    void DrawAidIcons();
    void DrawMiniHud();
    void SetLogoVisible(bool visible);

    // ---- What the drawing works out ----
    // rpm over the car's maximum; 0 for a car file without a maximum above 0.
    static float RevRatio(float rpm, float maxRpm);
    // The rev bar's share between idle and maximum; 0 when they are equal.
    static float MiniRevShare(float rpm, float idleRpm, float maxRpm);
    // The gear light and the mini gear light: white, amber, then red as r rises.
    static uint32_t GearLightColour(float r);
    // The rev counter's scale end in thousands for the car's maximum rpm.
    static int ScaleThousands(float maxRpm);
    // How many fill glyphs make a flag box as wide as its label; one when the glyph has
    // no width (a flag font without it).
    static int FlagFillCount(float labelWidth, float glyphWidth);
    // The lap box's label: the lap, or in a super-pole qualifying the out lap, the hot
    // lap and then the in lap by the laps done.
    static const char* LapLabel(bool superPole, int32_t lapsDone);
    // The lap counter of a lap-limited session ("%02d / --" without a real total).
    static void FormatLapCount(int32_t lap, int32_t total, char* out, size_t size);
    // The lap box's counter for the viewed car: the lap and the lap total, or in a timed
    // session the time left (in a one-by-one start, before the car goes, the time to its
    // start).
    static void FormatLapCounter(char* out, size_t size);
    // The position box's value: the place and the car count, "--/--" before a rolling
    // start, the place in the run order of a one-by-one start.
    static void FormatPosition(char* out, size_t size);
    // The cars the position counts: in time trial and driver duel not the ghosts.
    static int32_t CountCars();
    // A one-by-one run's gap to the leader at the last split, and its colour.
    void FormatLeaderSplit(float gap, char* out, size_t size, uint32_t* colour) const;
    // A time of minutes and seconds; the long placeholder for none.
    static void FormatGhostTime(const char* format, float t, char* out, size_t size);

    int raceHudFrames = 0; // frames DrawRaceHud ran
    int revScalesBuilt = 0; // times the rev counter's scale was worked out
    int revScaleClips = 0;  // times its segments were cut to the screen

    // ---- Pictures and fonts (absent when their file did not load) ----
    std::unique_ptr<ScreenQuad> revBackgroundQuad;
    std::unique_ptr<ScreenQuad> gearLightQuad;
    std::unique_ptr<ScreenQuad> overallPlaceQuad;
    std::unique_ptr<ScreenSprite> positionBackground;
    std::unique_ptr<ScreenSprite> lapBackground;
    std::unique_ptr<ScreenSprite> ghostLapBackground;
    std::unique_ptr<ScreenSprite> miniBackground;
    std::unique_ptr<ScreenSprite> miniRevBar;
    std::unique_ptr<ScreenSprite> miniGearLight;
    RevScale revNeedle;
    cubeFont* flagFont = nullptr;
    cubeFont* startLightFont = nullptr;

    // ---- Layout ----
    float hudRight = 0.0f;
    float hudBottom = 0.0f;
    float s = 1.0f;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    uint32_t valueColour = kWhite;
    uint32_t labelColour = kWhite;

private:
    // The rev counter's scale as last worked out: its segments and where its labels
    // stand. It depends on the scale's end and the needle's centre and radius alone.
    struct RevScaleLines {
        int thousands = -1;
        int32_t centreX = 0, centreY = 0, radius = 0;
        std::vector<cubeScreenLine> lines;
        struct Label {
            int thousands;
            float x, y;
            char text[12]; // the thousands, written with the scale rather than every frame
        };
        std::vector<Label> labels;
        // The segments cut to a screen of clipWidth x clipHeight (-1 before the first cut),
        // as each frame would cut them again.
        int clipWidth = -1, clipHeight = -1;
        std::vector<cubeScreenLine> clipped;
    };
    // The scale of M thousands at the needle's place, worked out again when it changed.
    RevScaleLines& RevScaleOf(int M);

    RevScaleLines revScale_;
    // The needle's lines of the frame, in room kept from frame to frame.
    std::vector<cubeScreenLine> needleLines_;
    std::vector<cubeScreenLine> needleClipped_;

    // Reads the screen and puts each picture at its place.
    void Layout();
    float LowerRightX(float a) const { return hudRight + (anchorX - a) * s; }
    float LowerRightY(float b) const { return hudBottom + (anchorY - b) * s; }
    float ScreenRightX(float a) const;
    void DrawFlagBox(char startGlyph, const char* label, float x, float y);
    float StartLightsY() const;
    // The line over the start lights while a networked grid fills.
    void DrawGridWait(float now);
    void DrawStandingsEntry(const LeaderboardRow& row, float top, bool own);
    // Time trial with the second ghost on the course: its name, lap time and split.
    static bool SecondGhostRuns();
    void DrawSecondGhost(const Slot* viewed, float labelX, float valueX);
    void DrawPitWindow(const Slot* viewed);
    // The player's best of the competition in ms (0 when it holds none).
    static int32_t CompetitionBestMs();
    static bool StandingsReceived();
};

} // namespace tarn
