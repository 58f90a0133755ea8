/*
 * Draws the race HUD over the 3D view for the car being viewed, from start lights and flag boxes
 * to position, lap times, revs and fuel. DrawRaceHud is the frame's entry: it redoes the layout
 * when that is marked dirty, draws the messages that do not depend on the HUD setting, places the
 * rev counter, then picks boxes by the player's HUD mode. Layout sets the shared scale and edges,
 * in units of a 768-line screen, and PlaceRevCounter sets the anchor that shifts the lower right
 * instruments, so both must have run before anything is drawn. Small static helpers at the end
 * work out ratios, colours and texts without drawing.
 */
#include "App/Source/Hud/racehudpage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/screensprite.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/menulines.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "NetCommon/Leaderboard.h"

namespace tarn {

namespace {

// 60 / (2 pi), since the vehicle gives engine speeds in radians per second: 800 rad/s is about
// 7639 rpm.
constexpr float kRpmPerRadPerSecond = 9.549296f;
// The trailing separator is needed because file names are appended directly.
constexpr const char* kHudFolder = "UIData\\Hud\\";
// Sheet fonts of single icons, each cell 32 x 64.
constexpr uint32_t kIconFontFlags = 0x1;
// The font index DrawText takes for the icon letters; the speed and gear digits are drawn with it
// too.
constexpr int kHudIconsFont = 4;

// A sprite whose picture has no width counts as missing and comes back null, so the callers need
// only test the pointer.
std::unique_ptr<ScreenSprite> HudSprite(const char* file)
{
    const std::string path = std::string(kHudFolder) + file;
    std::unique_ptr<ScreenSprite> sprite = ScreenSprite::CreateFromFile(path.c_str(), true, false, false);
    if (sprite && sprite->GetTextureWidth() <= 0)
        sprite.reset();
    return sprite;
}

// Null when the quad cannot be created. It is created with a zero size and takes its size from the
// texture afterwards, which gives PlaceRevCounter an unscaled size to start from.
std::unique_ptr<ScreenQuad> HudQuad(const char* file)
{
    const std::string path = std::string(kHudFolder) + file;
    auto quad = std::make_unique<ScreenQuad>();
    if (quad->Create(TvOverlayPageMotecHUD::kWhite, path.c_str(), 0, 0, 0, 0, 0, 0) != 0)
        return nullptr;
    quad->SizeFromTexture();
    return quad;
}

// The caller owns the font returned and must give it back through cubeEngine::ReleaseFont, which
// the page's destructor does. Null when the font cannot be made.
cubeFont* IconFont(const char* file)
{
    cubeFont* font = nullptr;
    const std::string path = std::string("UIData\\Fonts\\") + file;
    if (cubeEngine::CreateFont(path.c_str(), kIconFontFlags, &font) != 0)
        return nullptr;
    font->SetColor(TvOverlayPageMotecHUD::kWhite);
    return font;
}

bool RacehudpageReplayViewed() { return ReplayManager::IsPlaybackState(); }

// Turns -1 into "R", 0 into "N" and 3 into "3". It returns out itself so that the call can stand
// inside a DrawText argument list.
const char* GearText(int32_t gear, char* out, size_t size)
{
    if (gear < 0)
        std::snprintf(out, size, "R");
    else if (gear == 0)
        std::snprintf(out, size, "N");
    else
        std::snprintf(out, size, "%d", gear);
    return out;
}

// Both speeds are 0 without a car, which RevRatio then turns into a ratio of 0 rather than a
// division by zero.
float ViewedRpm(const Slot* car) { return car ? car->GetVehicle().GetEngineSpeed() * kRpmPerRadPerSecond : 0.0f; }
float MaxRpm(const Slot* car) { return car ? car->GetVehicle().GetMaxEngineSpeed() * kRpmPerRadPerSecond : 0.0f; }

} // namespace

// Pictures and fonts that do not load stay null, and the drawing steps test for that, so a missing
// file costs only its own part of the HUD.
TvOverlayPageMotecHUD::TvOverlayPageMotecHUD() : TvOverlayPageBase(0, false)
{
    revBackgroundQuad = HudQuad("RevCounter_Background.tga");
    gearLightQuad = HudQuad("RevCounter_GearLight.tga");
    overallPlaceQuad = HudQuad("HUD_OverallPlace_Background.tga");
    positionBackground = HudSprite("HUD_RacePosition_Background.tga");
    lapBackground = HudSprite("HUD_LapNumber_Background.tga");
    // The second ghost's box reuses the lap box's picture and exists only with the feature, so
    // later code tests the pointer as well as the game mode.
    if (gGame.IsFeatureEnabled("DUALGHOSTS"))
        ghostLapBackground = HudSprite("HUD_LapNumber_Background.tga");
    miniBackground = HudSprite("MiniHUD_Background.tga");
    miniRevBar = HudSprite("MiniHUD_RevBar_White.tga");
    miniGearLight = HudSprite("MiniHUD_GearLight.tga");
    revNeedle.LoadTexture("UIData\\Hud\\RevCounter_Needle.tga");
    revNeedle.baseAngle = 150.0f;
    revNeedle.span = 240.0f;
    // Only a starting value: DrawRevCounter replaces it with the end of the viewed car's scale.
    revNeedle.maximum = 10000.0f;
    revNeedle.value = 0.0f;
    flagFont = IconFont("HUD_FlagFont.tga");
    startLightFont = IconFont("HUD_StartlightFont.tga");
    // Last, because the layout reads the sizes of the textures loaded above.
    Layout();
}

// Fonts and quads need an explicit release here, and each may be null when its picture did not
// load.
TvOverlayPageMotecHUD::~TvOverlayPageMotecHUD()
{
    // A font the engine let go of at its shutdown is no longer the page's.
    for (cubeFont* font : {flagFont, startLightFont})
        if (font && cubeEngine::GetFontList().Find(font))
            cubeEngine::ReleaseFont(font);
    if (revBackgroundQuad)
        revBackgroundQuad->Release();
    if (gearLightQuad)
        gearLightQuad->Release();
    if (overallPlaceQuad)
        overallPlaceQuad->Release();
}

// Recomputes the scale, the HUD's edges and the place of each picture for the current screen. It
// runs at construction and again from DrawRaceHud whenever the overlay manager marks the layout
// dirty, so it must be able to run repeatedly.
void TvOverlayPageMotecHUD::Layout()
{
    const float width = static_cast<float>(gVidMan.GetScreenWidth());
    // On a triple screen the HUD ends at the right edge of the middle third: a width of 5760 gives
    // 3840.
    hudRight = gVidMan.IsTripleScreen() ? width * 2.0f / 3.0f : width;
    hudBottom = static_cast<float>(gVidMan.GetScreenHeight());
    // One HUD unit in pixels, taken from the height alone so that wide screens do not stretch the
    // HUD. At 1080 lines it is 1.40625, and a 10-unit margin becomes about 14 pixels.
    s = hudBottom / 768.0f;
    const float left = TvOverlayMan::GetScreenLeft();
    if (positionBackground) {
        positionBackground->SetSize(static_cast<float>(positionBackground->GetTextureWidth()) * 1.4f * s,
                                    static_cast<float>(positionBackground->GetTextureHeight()) * s);
        positionBackground->SetTopLeft(left, 10.0f * s);
    }
    // Both boxes share one picture and hang from the right edge, so the left corner is found from
    // the scaled width. The second ghost's box stands 111 units below the first.
    for (ScreenSprite* lap : {lapBackground.get(), ghostLapBackground.get()}) {
        if (!lap)
            continue;
        const float w = static_cast<float>(lap->GetTextureWidth()) * 1.4f * s;
        lap->SetSize(w, static_cast<float>(lap->GetTextureHeight()) * s);
        lap->SetTopLeft(hudRight - w, (lap == lapBackground.get() ? 10.0f : 121.0f) * s);
    }
    // The needle's quad gives the scale its radius: its height, at the HUD's scale. Without
    // it every tick and label would stand on the centre.
    if (revNeedle.texture)
        revNeedle.CreateQuad(static_cast<int32_t>(hudRight - 105.0f * s), static_cast<int32_t>(hudBottom - 120.0f * s),
                             static_cast<int32_t>(static_cast<float>(revNeedle.texture->width) * s),
                             static_cast<int32_t>(static_cast<float>(revNeedle.texture->height) * s));
    revNeedle.SetCentre(static_cast<int32_t>(hudRight - 105.0f * s), static_cast<int32_t>(hudBottom - 120.0f * s));
    if (overallPlaceQuad) {
        int32_t w = 0;
        overallPlaceQuad->GetSize(&w, nullptr);
        overallPlaceQuad->SetSize(static_cast<int32_t>(static_cast<float>(w) * s), static_cast<int32_t>(300.0f * s));
        overallPlaceQuad->SetPosition(static_cast<int32_t>(left), static_cast<int32_t>(200.0f * s), 0, 0);
    }
    if (miniBackground) {
        miniBackground->ScaleToTexture(s, s);
        miniBackground->SetTopLeft(hudRight - 65.0f * s, hudBottom - 230.0f * s);
    }
    if (miniRevBar)
        miniRevBar->ScaleToTexture(s, s);
    if (miniGearLight)
        miniGearLight->ScaleToTexture(s, s);
    // Starts with no shift; DrawRaceHud places the rev counter again on each frame that shows
    // instruments.
    PlaceRevCounter(0.0f, 0.0f);
}

// The x of a point a units in from the right edge of the whole screen, less the left margin, moved
// by the current anchor. It does not use hudRight. With a width of 1024, no margin, a scale of 1
// and no shift, 147 gives 877.
float TvOverlayPageMotecHUD::ScreenRightX(float a) const
{
    return static_cast<float>(gVidMan.GetScreenWidth()) - TvOverlayMan::GetScreenLeft() + (anchorX - a) * s;
}

// ---- Slots ----

void TvOverlayPageMotecHUD::DrawPositionBackground()
{
    if (!positionBackground)
        return;
    // Placed at each drawing and not just in Layout, because the replay offset can change between
    // frames.
    positionBackground->SetTopLeft(TvOverlayMan::GetScreenLeft(), TvOverlayMan::GetReplayOffset() + 10.0f * s);
    positionBackground->Draw();
}

void TvOverlayPageMotecHUD::DrawLapBackground()
{
    if (!lapBackground)
        return;
    float w = static_cast<float>(lapBackground->GetTextureWidth()) * 1.4f * s;
    lapBackground->SetTopLeft(hudRight - w, TvOverlayMan::GetReplayOffset() + 10.0f * s);
    lapBackground->Draw();
    // The same conditions decide whether DrawLapBox writes the second ghost's times; keep the two
    // in step, or a box could appear without its texts.
    if (ghostLapBackground && gPlayerFile.GetGameMode() == kModeTimeTrial && SecondGhostRuns()) {
        w = static_cast<float>(ghostLapBackground->GetTextureWidth()) * 1.4f * s;
        ghostLapBackground->SetTopLeft(hudRight - w, TvOverlayMan::GetReplayOffset() + 121.0f * s);
        ghostLapBackground->Draw();
    }
}

// Shows the online standings for a limited time after they arrive, and only in sessions 3 and 4 of
// an internet game.
void TvOverlayPageMotecHUD::DrawStandings()
{
    const int32_t session = gGame.GetSessionType();
    if (gPlayerFile.GetGameMode() != kModeMultiplayer || !NetComm::IsInternetGame() || (session != 3 && session != 4) ||
        !StandingsReceived())
        return;
    // A negative age means the stored time lies ahead of the session clock; the list is then held
    // back, just as it is once its time has run out.
    const float since = SessionClock::Seconds() - NetComm::EditCompetition().standingsClearedAt;
    if (since < 0.0f || since > kStandingsSeconds)
        return;
    if (overallPlaceQuad)
        overallPlaceQuad->Draw(nullptr);
    const float x = TvOverlayMan::GetScreenLeft() + 16.0f * s;
    DrawShadowText(Dictionary::Translate("STANDINGS"), x, 210.0f * s, labelColour, kAlignLeft, 2, s, s);
    const Leaderboard& board = NetComm::GetStandings();
    const LeaderboardRow& own = board.ownRow;
    // A row is placed by its position and not by its index: position 1 stands at 230 units and
    // position 3 at 310, even if the rows come unsorted. Positions below 1 are left out, and an
    // empty own name never marks a row as the player's.
    for (const LeaderboardRow& row : board.rows)
        if (row.position >= 1)
            DrawStandingsEntry(row, 230.0f + 40.0f * static_cast<float>(row.position - 1),
                               !own.name.empty() && row.name == own.name);
    // A player placed beyond the list still sees their own line, under it.
    const int32_t listed = static_cast<int32_t>(board.rows.size());
    // With five rows listed and the player in ninth place, the extra line goes to 240 + 200 = 440
    // units, which leaves a 10-unit gap below the list.
    if (own.position > listed)
        DrawStandingsEntry(own, 240.0f + 40.0f * static_cast<float>(listed), true);
}

// Draws one entry as two text lines, so each takes 40 units: place and name on top, time and car
// model 20 units lower. The top is in HUD units and is scaled here, so callers must not scale it.
void TvOverlayPageMotecHUD::DrawStandingsEntry(const LeaderboardRow& row, float top, bool own)
{
    const float x = TvOverlayMan::GetScreenLeft() + 16.0f * s;
    const uint32_t colour = own ? kOwnStandings : labelColour;
    char text[128];
    std::snprintf(text, sizeof text, "%02d. %s", row.position, row.name.c_str());
    DrawShadowText(text, x, top * s, colour, kAlignLeft, 2, s, s);
    char time[OnScreen::kTextSize];
    // The board keeps milliseconds: 83456 becomes 83.456 s and prints as " 1:23.456".
    FormatGhostTime(" %.1d:%06.3f", static_cast<float>(row.timeMs) / 1000.0f, time, sizeof time);
    std::snprintf(text, sizeof text, "    %s", time);
    DrawShadowText(text, x, (top + 20.0f) * s, colour, kAlignLeft, 2, s, s);
    // The row's flag value serves as the vehicle id here; an id that finds no car leaves the model
    // empty.
    const VehicleInfo* car = RaceSetup::FindVehicleById(row.flag);
    DrawShadowText(car ? car->model : "", TvOverlayMan::GetScreenLeft() + 150.0f * s, (top + 20.0f) * s,
                   own ? kOwnStandings : valueColour, kAlignLeft, 2, s, s);
}

// ---- The frame ----

void TvOverlayPageMotecHUD::DrawRaceHud()
{
    ++raceHudFrames;
    // The layout is redone before anything is drawn, so no part of this frame uses the old scale,
    // and the mark is cleared only afterwards.
    if (TvOverlayMan::IsLayoutDirty()) {
        Layout();
        TvOverlayMan::ClearLayoutDirty();
    }
    const bool replay = RacehudpageReplayViewed();
    // Flags and grid messages come before the mode test below, so they show even with the HUD
    // switched off. A replay leaves them out.
    if (!replay) {
        DrawGridMessages();
        DrawFlagBoxes();
    }
    DrawStandings();
    // Replays have a HUD setting of their own, so changing one leaves the other alone.
    const int mode = static_cast<int>(replay ? gPlayerFile[pf::ReplayHUD].Get() : gPlayerFile[pf::HUD].Get());
    const Slot* viewed = gDynMan.GetViewedSlot();
    // Mode 0 stops here, and so does view mode 1 when the player has turned the in-car dash
    // setting off. Without a viewed car the drawing goes on, which is why the steps below must
    // cope with a null slot.
    if (mode == 0 || (viewed && viewed->GetVehicle().GetGraphics().viewMode == 1 && gPlayerFile[pf::InCarDash].Get() == 0))
        return;
    // The vertical shift of the instruments in HUD units, negative upwards. With a page offset of
    // 0 and a scale of 1, a 768-line screen has its rev counter end at 588.
    float v = 0.0f;
    if (replay) {
        SetLogoVisible(true);
        if (auto* header = dynamic_cast<TvOverlayPageLetterboxDependentHeader*>(TvOverlayMan::GetHeader(0)))
            header->PlaceReplayControls(mode);
        // The replay controls take the bottom of the screen unless their page is maximised.
        if (!std::strstr(ReplayManager::GetScreenPageName(), "MAX"))
            v = -180.0f - ReplayManager::GetScreenPageOffset();
    }
    // Must come before the switch, because the instruments are placed from the anchor this call
    // stores.
    PlaceRevCounter(0.0f, v);
    // Modes 1 and 3 carry the full rev counter, 5 to 7 the small one and 2 neither. Any other
    // value adds nothing to what was drawn above.
    switch (mode) {
    case 1:
        DrawPositionBackground();
        DrawPositionBox();
        DrawLapBox();
        DrawRevCounter();
        break;
    case 2:
        DrawPositionBackground();
        DrawPositionBox();
        DrawLapBox();
        break;
    case 3:
        DrawPositionBackground();
        DrawLapBox();
        DrawRevCounter();
        break;
    case 5:
        DrawPositionBackground();
        DrawPositionBox();
        DrawLapBox();
        DrawMiniHud();
        break;
    case 6:
        DrawPositionBackground();
        DrawLapBox();
        DrawMiniHud();
        break;
    case 7: DrawMiniHud(); break;
    default: break;
    }
}

// Stores the shift for the later drawing steps and moves the two quads. Both arguments are in HUD
// units and are multiplied by the scale here.
void TvOverlayPageMotecHUD::PlaceRevCounter(float a, float b)
{
    anchorX = a;
    anchorY = b;
    if (revBackgroundQuad) {
        int32_t w = 0, h = 0;
        // Goes back to the texture's own size first: this runs on every frame with instruments,
        // and scaling the last result again would make the quad grow or shrink each time.
        revBackgroundQuad->SizeFromTexture();
        revBackgroundQuad->GetSize(&w, &h);
        const int32_t sw = static_cast<int32_t>(static_cast<float>(w) * s);
        const int32_t sh = static_cast<int32_t>(static_cast<float>(h) * s);
        revBackgroundQuad->SetSize(sw, sh);
        // The anchor is the picture's lower right corner, so the scaled size is taken off to get
        // the upper left one.
        revBackgroundQuad->SetPosition(static_cast<int32_t>(hudRight + a * s) - sw,
                                       static_cast<int32_t>(hudBottom + b * s) - sh, 0, 0);
    }
    if (gearLightQuad) {
        int32_t w = 0, h = 0;
        gearLightQuad->SizeFromTexture();
        gearLightQuad->GetSize(&w, &h);
        gearLightQuad->SetSize(static_cast<int32_t>(static_cast<float>(w) * s), static_cast<int32_t>(static_cast<float>(h) * s));
        // The light's place is measured from the same anchor, so it stays in its spot on the dial
        // when the replay controls push the dial up.
        gearLightQuad->SetPosition(static_cast<int32_t>(LowerRightX(171.0f)), static_cast<int32_t>(LowerRightY(176.0f)), 0, 0);
    }
}

// Picks at most one start light picture and draws it in the middle of the screen. A one-by-one
// start supplies its own code; otherwise the phase and the clock of sessions 6 and 7 decide.
void TvOverlayPageMotecHUD::DrawGridMessages()
{
    const int32_t session = gGame.GetSessionType();
    const int32_t phase = gGame.GetRacePhase();
    const float now = SessionClock::Seconds();
    int glyph = 0;
    if (HillClimbStart::IsEnabled()) {
        glyph = HillClimbStart::GetStartCode();
    } else if (session == 6 || session == 7) {
        if (phase == 0 || phase == 4) {
            // In phases 0 and 4 the unlit picture stays until the steward's time for the lights.
            // During that wait a networked game also tells how many drivers are still missing.
            const bool lightsOn = now >= Steward::GetLightsOnTime();
            glyph = lightsOn ? kStartLightsOn : kStartLightsOut;
            if (!lightsOn && NetComm::IsNetworked())
                DrawGridWait(now);
        } else if (phase == 5 && now - Steward::GetPhaseStart() <= 2.0f && (!gGame.IsRollingStart() || session == 7)) {
            // The unlit picture stays for the first 2 seconds of phase 5. A rolling start skips
            // this unless the session is 7.
            glyph = kStartLightsOut;
        }
    }
    // Also stops the initial 0 and any other code from the one-by-one start, so only the two known
    // glyphs reach the font.
    if (glyph != kStartLightsOut && glyph != kStartLightsOn)
        return;
    if (!startLightFont)
        return;
    const char text[2] = {static_cast<char>(glyph), 0};
    // The glyph is measured at the font's present scale, and half its size is taken off so that
    // its centre lands on the point.
    const cubeGlyph& picture = startLightFont->GetGlyph(glyph);
    const float width = static_cast<float>(picture.width) * startLightFont->scaleX;
    const float height = static_cast<float>(picture.height) * startLightFont->scaleY;
    startLightFont->DrawText(text, static_cast<float>(gVidMan.GetScreenWidth()) / 2.0f - width / 2.0f,
                             StartLightsY() - height / 2.0f, nullptr);
}

// The centre line of the start lights, 32 percent down the screen: about 346 on 1080 lines.
// DrawGridWait uses it too, which keeps its text above the picture.
float TvOverlayPageMotecHUD::StartLightsY() const { return 0.32f * static_cast<float>(gVidMan.GetScreenHeight()); }

// Writes the waiting line above the lights: a countdown while drivers are missing, otherwise the
// notice that the grid is full.
void TvOverlayPageMotecHUD::DrawGridWait(float now)
{
    const float glyphHeight =
        startLightFont ? static_cast<float>(startLightFont->GetGlyph(kStartLightsOut).height) * startLightFont->scaleY
                       : 0.0f;
    std::string line;
    char part[64];
    const int32_t missing = NetComm::GetDriversNotInCar();
    if (missing > 0) {
        // Cut to whole seconds and held at 0 once the wait is over, so the text never shows a
        // negative time: 95.7 s left prints as 01:35.
        const int left = std::max(0, static_cast<int>(kGridWaitEnd - now));
        // The translation is copied into the line before the next one is asked for, since the
        // dictionary reuses its buffer.
        line = Dictionary::Translate("Waiting for");
        std::snprintf(part, sizeof part, " %d ", missing);
        line += part;
        line += Dictionary::Translate(missing == 1 ? "player to join the grid" : "players to join the grid");
        std::snprintf(part, sizeof part, ": %02d:%02d", left / 60, left % 60);
        line += part;
    } else {
        line = Dictionary::Translate("Grid full. Race Starting:");
        line += " 00:00";
    }
    // 29 units above the upper edge of the light picture. Without the font the height is 0 and the
    // text is placed from the centre line instead.
    DrawText(line.c_str(), static_cast<float>(gVidMan.GetScreenWidth()) / 2.0f,
             StartLightsY() - glyphHeight / 2.0f - 29.0f * s, valueColour, kAlignCentre, 1, s, s);
}

// Builds a box out of font glyphs: the flag at the start, as many fill glyphs as the label needs,
// and an end piece. A null or empty label gives the shortest box and no text.
void TvOverlayPageMotecHUD::DrawFlagBox(char startGlyph, const char* label, float x, float y)
{
    if (!flagFont)
        return;
    // The scale is multiplied for this box and put back below; without that each further box would
    // be scaled on top of the last.
    const float savedX = flagFont->scaleX, savedY = flagFont->scaleY;
    flagFont->scaleX = savedX * s;
    flagFont->scaleY = savedY * s;
    float labelWidth = 0.0f;
    if (label && *label) {
        if (cubeFont* labelFont = TvOverlayMan::GetFont(1)) {
            float h = 0.0f;
            const float saved = labelFont->scaleX;
            // Measured at the same 0.81 scale the label is drawn with below, otherwise the box
            // would not match its text. The font's scale is restored at once because the font is
            // shared with other texts.
            labelFont->scaleX = saved * 0.81f * s;
            labelFont->MeasureText(label, &labelWidth, &h, 0);
            labelFont->scaleX = saved;
        }
    }
    std::string box(1, startGlyph);
    const float glyphWidth = static_cast<float>(flagFont->GetGlyph(kFlagFillGlyph).width) * flagFont->scaleX;
    box.append(static_cast<size_t>(FlagFillCount(labelWidth, glyphWidth)), kFlagFillGlyph);
    box.push_back(kFlagEndGlyph);
    flagFont->DrawText(box.c_str(), x, y, nullptr);
    // Where the flag picture ends and the label may begin; it has to be worked out before the
    // font's scale is restored.
    const float startEnd = x + static_cast<float>(flagFont->GetGlyph(static_cast<uint8_t>(startGlyph)).width) * flagFont->scaleX;
    flagFont->scaleX = savedX;
    flagFont->scaleY = savedY;
    if (label && *label)
        DrawText(label, startEnd + 10.0f * s, y + 11.0f * s, kWhite, kAlignLeft, 1, 0.81f * s, 0.81f * s);
}

// Stacks the boxes upwards from the lower left corner in the order of the tests below. The pit box
// is the exception, with a fixed place of its own.
void TvOverlayPageMotecHUD::DrawFlagBoxes()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    if (!viewed)
        return;
    const float x = TvOverlayMan::GetScreenLeft() + 49.0f * s;
    float y = hudBottom - 95.0f * s;
    // The height moves on only when a condition holds, so the stack closes up without gaps. A step
    // is 51 units, and the first box shown takes the lowest place.
    auto next = [&](char glyph, const char* label) {
        DrawFlagBox(glyph, label, x, y);
        y -= 51.0f * s;
    };
    if (OnScreen::IsDisqualified())
        next(34, Dictionary::Translate("DQ"));
    for (int i = 0; i < 3; ++i) {
        // Only the flag value 2 gives a box. Index 0 is labelled as sector 3, while 1 and 2 keep
        // their numbers, so several sectors can show at once.
        if (Steward::GetSectorFlag(i) != 2)
            continue;
        char label[64];
        std::snprintf(label, sizeof label, "%s %d", Dictionary::Translate("HUD_SECTOR"), i == 0 ? 3 : i);
        next(35, label);
    }
    if (OnScreen::HasBlueFlag())
        next(32, Dictionary::Translate("HUD_PLEASE_YIELD"));
    if (OnScreen::HasPenalty()) {
        // The box belongs to the car on screen, whose penalties it counts.
        const int32_t count = viewed->GetRaceStatus().penaltyCount;
        // A count follows only from two penalties on, as in "x 2"; a single one shows the plain
        // word.
        char label[64];
        if (count > 1)
            std::snprintf(label, sizeof label, "%s x %d", Dictionary::Translate("STOPNGO"), count);
        else
            std::snprintf(label, sizeof label, "%s", Dictionary::Translate("STOPNGO"));
        next(34, label);
    }
    const int32_t session = gGame.GetSessionType();
    const int32_t phase = gGame.GetRacePhase();
    const bool oneByOne = HillClimbStart::IsEnabled();
    // In a one-by-one start each car has its own chequered flag and its own green.
    if (oneByOne ? HillClimbStart::IsRunFinished(*viewed) : (session == 6 || session == 7) && phase == 8)
        next(41, nullptr);
    if (phase == 5) {
        // Measured from the start of the phase, plus the car's own delay in a one-by-one start.
        // With a delay of 30 s the result is negative until then, so that car's green shows 30 s
        // after the phase began.
        const float sinceGreen = SessionClock::Seconds() - Steward::GetPhaseStart() -
                                 (oneByOne ? viewed->GetRaceStatus().startDelay : 0.0f);
        if (sinceGreen >= 0.0f && sinceGreen <= kGreenFlagSeconds)
            next(40, Dictionary::Translate("Green Flag!"));
    }
    // Drawn directly and not through next: it stands at 40 percent of the screen's width and must
    // not move the stack.
    if (!oneByOne && OnScreen::IsInPitLane())
        DrawFlagBox(44, Dictionary::Translate("HUD_PIT_IN"), 0.4f * static_cast<float>(gVidMan.GetScreenWidth()),
                    hudBottom - 95.0f * s);
}

// Writes the place and, below it, either the gaps to the cars ahead and behind or, in a one-by-one
// start, the gap to the leader.
void TvOverlayPageMotecHUD::DrawPositionBox()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    const float L = TvOverlayMan::GetScreenLeft();
    const float R = TvOverlayMan::GetReplayOffset();
    char text[64];
    FormatPosition(text, sizeof text);
    DrawText(text, L + 223.0f * s, R + 14.0f * s, valueColour, kAlignRight, 1, s, s);
    DrawText(Dictionary::Translate("HUD_Position"), L + 16.0f * s, R + 12.0f * s, labelColour, kAlignLeft, 1, s, s);
    if (HillClimbStart::IsEnabled()) {
        // One car at a time on the course: the gap that matters is the one to the leader
        // at the last split.
        DrawText(Dictionary::Translate("HUD_HC_Split_leader"), L + 16.0f * s, R + 66.0f * s, labelColour, kAlignLeft,
                 2, s, s);
        uint32_t colour = valueColour;
        // Without a viewed car RaceStatus::kNone is passed, which the formatter turns into the
        // placeholder. The colour comes back through the last argument.
        FormatLeaderSplit(viewed ? viewed->GetRaceStatus().splitGap : RaceStatus::kNone, text, sizeof text, &colour);
        DrawText(text, L + 223.0f * s, R + 68.0f * s, colour, kAlignRight, 2, s, s);
        return;
    }
    DrawText(Dictionary::Translate("HUD_Car_ahead"), L + 16.0f * s, R + 66.0f * s, labelColour, kAlignLeft, 2, s, s);
    DrawText(Dictionary::Translate("HUD_Car_behind"), L + 16.0f * s, R + 85.0f * s, labelColour, kAlignLeft, 2, s, s);
    char gap[OnScreen::kTextSize];
    OnScreen::FormatGapAhead(gap, sizeof gap);
    DrawText(gap, L + 223.0f * s, R + 68.0f * s, valueColour, kAlignRight, 2, s, s);
    OnScreen::FormatGapBehind(gap, sizeof gap);
    DrawText(gap, L + 223.0f * s, R + 87.0f * s, valueColour, kAlignRight, 2, s, s);
}

// The number of cars for the "of N" part of the position. A time trial with the player and two
// active ghosts counts 3 - 2 = 1.
int32_t TvOverlayPageMotecHUD::CountCars()
{
    const int mode = gPlayerFile.GetGameMode();
    const bool ghostsRace = mode == kModeTimeTrial || mode == kModeDriverDuel;
    int32_t cars = gDynMan.CountActiveSlots();
    if (!ghostsRace)
        return cars;
    // A ghost is a recording, not a rival on the course.
    for (int ghost = 1; ghost <= 2; ++ghost) {
        // A ghost may have no slot, so the number is checked against the driver slots before it is
        // looked up, and an inactive ghost is not taken off because it was not counted.
        const int32_t slot = GhostManager::GetGhostSlot(ghost);
        if (slot >= 0 && slot < DynMan::kDriverSlots && gDynMan.GetSlot(slot).IsActive())
            --cars;
    }
    return cars;
}

// The cases are tested in order and the first that fits writes the text: replay or no car, a
// rolling start before the line, a one-by-one start, then the normal race order. Moving one
// changes which text wins.
void TvOverlayPageMotecHUD::FormatPosition(char* out, size_t size)
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    const int32_t cars = CountCars();
    const int32_t position = viewed ? viewed->GetRaceStatus().position : 0;
    const int32_t session = gGame.GetSessionType();
    if (RacehudpageReplayViewed() || !viewed) {
        std::snprintf(out, size, "%02d/%02d", position, cars);
        return;
    }
    const RaceStatus& status = viewed->GetRaceStatus();
    if ((session == 6 || session == 7) && gGame.IsRollingStart() && status.lapStartTime == 0.0f) {
        // The field has not crossed the line yet: no order to show.
        std::snprintf(out, size, "--/--");
        return;
    }
    if (HillClimbStart::IsEnabled()) {
        // A car without any time yet has no place in the run order; the search below is then
        // skipped and the text becomes "--" over the number of cars.
        const bool timed = status.lastSplit1 > 0.0f || status.lastSplit2 > 0.0f || status.bestLap > 0.0f ||
                           status.lastLapTime > 0.0f;
        int32_t place = 0;
        for (int i = 0; timed && i < HillClimbStart::kOrderLength; ++i) {
            // Walks the order by run time until the car's own id turns up. An id of kNoPosition or
            // more marks the end of the filled entries, and the index counts from 0, so the place
            // is one higher.
            const int32_t id = HillClimbStart::GetSlotInOrder(HillClimbStart::kOrderByRunTime, i);
            if (id >= HillClimbStart::kNoPosition)
                break;
            if (id == viewed->GetId()) {
                place = i + 1;
                break;
            }
        }
        if (place > 0)
            std::snprintf(out, size, "%02d/%02d", place, cars);
        else
            std::snprintf(out, size, "--/%02d", cars);
        return;
    }
    std::snprintf(out, size, "%02d/%02d", position, cars);
}

// Formats a signed gap and picks its colour: -1.25 gives "-0:01.250" in green, +1.25 the same
// digits with a plus in red. Exactly 0 keeps a blank in place of the sign and the normal value
// colour.
void TvOverlayPageMotecHUD::FormatLeaderSplit(float gap, char* out, size_t size, uint32_t* colour) const
{
    *colour = valueColour;
    // Caught before the split into minutes, so neither the no-value mark nor an infinite or
    // undefined number is printed as a time.
    if (gap == RaceStatus::kNone || !std::isfinite(gap)) {
        std::snprintf(out, size, "%s", OnScreen::kLongPlaceholder);
        return;
    }
    int32_t minutes = 0;
    float seconds = 0.0f;
    OnScreen::SplitMinutes(std::fabs(gap), &minutes, &seconds);
    const char* format = " %.1d:%06.3f";
    if (gap < 0.0f) {
        format = "-%.1d:%06.3f";
        *colour = kGreen;
    } else if (gap > 0.0f) {
        format = "+%.1d:%06.3f";
        *colour = kRed;
    }
    std::snprintf(out, size, format, minutes, static_cast<double>(seconds));
}

// Writes the lap counter and the best, current and split times for the viewed car. A live time
// trial takes the best and the split from the ghost; a replay of one uses the car's own figures.
void TvOverlayPageMotecHUD::DrawLapBox()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    const float R = TvOverlayMan::GetReplayOffset();
    const float valueX = hudRight - 16.0f * s;
    const bool replay = RacehudpageReplayViewed();
    const bool timeTrial = gPlayerFile.GetGameMode() == kModeTimeTrial && !replay;
    // The player's competition best stands beside the session best, so the labels move
    // left to make room for it.
    const int32_t competitionBestMs = viewed && viewed == gDynMan.GetPlayerSlot() ? CompetitionBestMs() : 0;
    const float labelX = hudRight - (competitionBestMs > 0 ? 274.0f : 224.0f) * s;
    char text[64];
    char value[OnScreen::kTextSize];
    FormatLapCounter(value, sizeof value);
    DrawText(value, valueX, R + 14.0f * s, valueColour, kAlignRight, 1, s, s);
    const int32_t session = gGame.GetSessionType();
    // The special lap names apply only in sessions 3 and 4, and only with the setting of the
    // current game mode switched on.
    const bool superPole =
        (session == 3 || session == 4) && gPlayerFile.OfCurrentMode(pf::SuperPole).Get();
    DrawText(Dictionary::Translate(LapLabel(superPole, viewed ? viewed->GetRaceStatus().laps : 0)), labelX,
             R + 14.0f * s, labelColour, kAlignLeft, 1, s, s);
    DrawText(Dictionary::Translate("HUD_Best_lap"), labelX, R + 56.0f * s, labelColour, kAlignLeft, 2, s, s);
    DrawText(Dictionary::Translate("HUD_Current_lap"), labelX, R + 75.0f * s, labelColour, kAlignLeft, 2, s, s);
    DrawText(Dictionary::Translate("HUD_Split_lap"), labelX, R + 94.0f * s, labelColour, kAlignLeft, 2, s, s);

    if (timeTrial)
        FormatGhostTime(" %.1d:%06.3f", GhostManager::GetGhostLapTime(1, 0), value, sizeof value);
    else
        OnScreen::FormatBestLapTime(value, sizeof value);
    if (competitionBestMs > 0) {
        char best[OnScreen::kTextSize];
        FormatGhostTime(" %.1d:%06.3f", static_cast<float>(competitionBestMs) / 1000.0f, best, sizeof best);
        // The session best stands first and the competition best follows in brackets.
        std::snprintf(text, sizeof text, "%s (%s)", value, best);
        DrawText(text, valueX, R + 56.0f * s, valueColour, kAlignRight, 2, s, s);
    } else {
        DrawText(value, valueX, R + 56.0f * s, valueColour, kAlignRight, 2, s, s);
    }
    OnScreen::FormatLapTime(value, sizeof value);
    DrawText(value, valueX, R + 75.0f * s, valueColour, kAlignRight, 2, s, s);
    if (viewed) {
        uint32_t colour = valueColour;
        if (timeTrial) {
            const float gap = GhostManager::GetGhostGap();
            // The sign is carried by the format and the size by the absolute value, so 0.35 prints
            // as "+0:00.350". A missing gap is passed as -1, which FormatGhostTime answers with
            // the placeholder.
            FormatGhostTime(gap < 0.0f ? "-%.1d:%06.3f" : "+%.1d:%06.3f", gap == kNoGhostGap ? -1.0f : std::fabs(gap),
                            value, sizeof value);
        } else {
            OnScreen::FormatSplitDelta(value, sizeof value);
            // A one-by-one run is measured against the car's own best at the same split.
            if (HillClimbStart::IsEnabled() && value[0] == '-')
                colour = kGreen;
            else if (HillClimbStart::IsEnabled() && value[0] == '+')
                colour = kRed;
        }
        DrawText(value, valueX, R + 94.0f * s, colour, kAlignRight, 2, s, s);
    }
    if (timeTrial && SecondGhostRuns())
        DrawSecondGhost(viewed, labelX, valueX);
    DrawPitWindow(viewed);
}

// Formats a time that must not be negative. The format has to take an int for the minutes and then
// a double for the seconds; callers pass a negative time on purpose to get the placeholder.
void TvOverlayPageMotecHUD::FormatGhostTime(const char* format, float t, char* out, size_t size)
{
    // Written as a negated comparison so that an undefined number fails it too; the second test
    // catches infinity.
    if (!(t >= 0.0f) || !std::isfinite(t)) {
        std::snprintf(out, size, "%s", OnScreen::kLongPlaceholder);
        return;
    }
    int32_t minutes = 0;
    float seconds = 0.0f;
    OnScreen::SplitMinutes(t, &minutes, &seconds);
    std::snprintf(out, size, format, minutes, static_cast<double>(seconds));
}

// Needs the feature and a slot for each of the two ghosts. The feature comes first, so the ghost
// manager is not asked when it is off.
bool TvOverlayPageMotecHUD::SecondGhostRuns()
{
    return gGame.IsFeatureEnabled("DUALGHOSTS") && GhostManager::GetGhostSlot(1) >= 0 &&
           GhostManager::GetGhostSlot(2) >= 0 && (GhostManager::IsGhostActive(1) || GhostManager::IsFileGhostActive(1));
}

// Fills the second ghost's box: the driver's name when there is one, the lap time, and the viewed
// car's difference to it.
void TvOverlayPageMotecHUD::DrawSecondGhost(const Slot* viewed, float labelX, float valueX)
{
    const float R = TvOverlayMan::GetReplayOffset();
    DrawText(Dictionary::Translate("HUD_Lap_time"), labelX, R + 178.0f * s, labelColour, kAlignLeft, 2, s, s);
    DrawText(Dictionary::Translate("HUD_Split_lap"), labelX, R + 197.0f * s, labelColour, kAlignLeft, 2, s, s);
    if (const SlotDriverRecord* driver = GhostManager::GetGhostDriverEntry(2))
        DrawText(driver->name, labelX, R + 126.0f * s, labelColour, kAlignLeft, 1, s, s);
    char text[OnScreen::kTextSize];
    const float lapTime = GhostManager::GetGhostLapTime(2, 0);
    // From one hour on the time gets its own format, as minutes alone would run past 59: 3725.5 s
    // prints as "1:02:05.500".
    if (lapTime >= 3600.0f) {
        int32_t hours = 0, minutes = 0;
        float seconds = 0.0f;
        OnScreen::SplitHours(lapTime, &hours, &minutes, &seconds);
        std::snprintf(text, sizeof text, "%d:%.2d:%06.3f", hours, minutes, static_cast<double>(seconds));
    } else {
        FormatGhostTime("%d:%06.3f", lapTime, text, sizeof text);
    }
    DrawText(text, valueX, R + 178.0f * s, valueColour, kAlignRight, 2, s, s);
    // The second ghost's split at the line the viewed car crossed last.
    const RaceStatus* status = viewed ? &viewed->GetRaceStatus() : nullptr;
    const int32_t line = status ? status->lapSection : -1;
    // Maps the section number to the time taken at the line just crossed: 0 to the whole lap, 1
    // and 2 to the splits. Any other section, or no car, gives -1 and leaves the row empty.
    const float own = !status ? -1.0f
                      : line == 0 ? status->lastLapTime
                      : line == 1 ? status->lastSplit1
                      : line == 2 ? status->lastSplit2
                                  : -1.0f;
    const float ghost = GhostManager::GetGhostLapTime(2, line);
    // Both times must exist before they are compared. With 92.4 s for the car and 91.9 s for the
    // ghost the row shows "+0:00.500".
    if (own > 0.0f && ghost > 0.0f) {
        const float delta = own - ghost;
        FormatGhostTime(delta < 0.0f ? "-%.1d:%06.3f" : "+%.1d:%06.3f", std::fabs(delta), text, sizeof text);
        DrawText(text, valueX, R + 197.0f * s, valueColour, kAlignRight, 2, s, s);
    }
}

// Shows the laps of the mandatory stop window, coloured by how the viewed car stands against it.
// Nothing is drawn without a window or a car.
void TvOverlayPageMotecHUD::DrawPitWindow(const Slot* viewed)
{
    const int32_t first = Steward::GetPitWindowFirstLap();
    const int32_t last = Steward::GetPitWindowLastLap();
    // The car's pit plan keeps where it stands against the window (its mandatory tyre
    // change): 1 before it, 2 inside, 3 on its last lap, 4 decided.
    const int32_t state = viewed ? viewed->GetVehicle().GetPitAction().GetTyreRuleState() : 0;
    // This range check also protects the colour table below, which has four entries and is indexed
    // by state - 1.
    if (first < 0 || last < 0 || state < 1 || state > 4)
        return;
    static const uint32_t kStateColours[] = {kWhite, kGreen, 0xFFFEA500, kRed};
    // The dictionary hands out one buffer: each translation is kept before the next.
    const std::string window = Dictionary::Translate("Pit Window");
    const std::string lap = Dictionary::Translate("Lap");
    char text[128];
    std::snprintf(text, sizeof text, "%s %s: %d - %d", window.c_str(), lap.c_str(), first, last);
    const float R = TvOverlayMan::GetReplayOffset();
    const float x = hudRight - 16.0f * s;
    // A black copy goes first, one pixel to the right and one unit lower, as a shadow; the
    // coloured text must follow so that it lies on top.
    DrawText(text, x + 1.0f, R + 125.0f * s, kBlack, kAlignRight, 2, 0.8f * s, 0.8f * s);
    DrawText(text, x, R + 124.0f * s, kStateColours[state - 1], kAlignRight, 2, 0.8f * s, 0.8f * s);
}

// In milliseconds. 0 means there is nothing to show, which DrawLapBox tests for.
int32_t TvOverlayPageMotecHUD::CompetitionBestMs()
{
    if (!StandingsReceived())
        return 0;
    return NetComm::GetStandings().ownRow.timeMs;
}

// The largest float in standingsClearedAt is the mark for standings that have not come in; any
// other value is a time on the session clock.
bool TvOverlayPageMotecHUD::StandingsReceived()
{
    return NetComm::EditCompetition().standingsClearedAt != std::numeric_limits<float>::max();
}

// Draws from back to front: dial, gear light, icons, digits, scale and labels, with the needle
// last so that nothing covers it.
void TvOverlayPageMotecHUD::DrawRevCounter()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    const float rpm = ViewedRpm(viewed);
    const float maxRpm = MaxRpm(viewed);
    const float r = RevRatio(rpm, maxRpm);
    if (revBackgroundQuad)
        revBackgroundQuad->Draw(nullptr);
    if (gearLightQuad) {
        gearLightQuad->SetColour(GearLightColour(r));
        gearLightQuad->Draw(nullptr);
    }
    DrawStatusIcons();
    DrawAidIcons();

    const bool kph = gPlayerFile[pf::SpeedUnits].Get();
    DrawText(Dictionary::Translate(kph ? "KPH" : "MPH"), ScreenRightX(147.0f), LowerRightY(57.0f), kBlack, kAlignLeft, 3,
             s, s);
    char text[32];
    // The speed is cut to a whole number and padded to three digits so that the text keeps its
    // place: 87.9 shows as "087".
    std::snprintf(text, sizeof text, "%03d",
                  static_cast<int>(kph ? OnScreen::GetSpeedKph() : OnScreen::GetSpeedMph()));
    DrawText(text, ScreenRightX(156.0f), LowerRightY(90.0f), kBlack, kAlignLeft, kHudIconsFont, 0.52f * s, 0.52f * s);
    GearText(OnScreen::GetGear(), text, sizeof text);
    // The gear turns red at 96 percent of the maximum, later than the gear light, which is already
    // red from 91 percent.
    DrawText(text, LowerRightX(213.0f), LowerRightY(224.0f), r >= 0.96f ? kRed : kBlack, kAlignCentre, kHudIconsFont,
             0.65f * s, 0.65f * s);

    // The scale: M thousands with O ticks per thousand, every O-th (or 2 O-th) labelled.
    const int M = ScaleThousands(maxRpm);
    revNeedle.maximum = static_cast<float>(M) * 1000.0f;
    // The centre must be set before the scale is fetched: RevScaleOf compares it with the kept
    // scale's centre and lays the ticks around it.
    revNeedle.SetCentre(static_cast<int32_t>(LowerRightX(105.0f)), static_cast<int32_t>(LowerRightY(120.0f)));
    // The scale's few hundred segments go to the device in one call; the labels follow,
    // and the needle over them.
    // The scale's segments are cut to the screen once for its place and the screen's size,
    // not on every frame.
    RevScaleLines& scale = RevScaleOf(M);
    cubeSurface* target = MenuDraw::GetTarget();
    // Clips again only when the target's size differs from the one stored. A rebuilt scale stores
    // -1 for both sizes, so it is clipped on its first use.
    if (target && (scale.clipWidth != target->width || scale.clipHeight != target->height)) {
        ++revScaleClips;
        ClipMenuLines(scale.lines.data(), static_cast<int>(scale.lines.size()), target, scale.clipped);
        scale.clipWidth = target->width;
        scale.clipHeight = target->height;
    }
    if (target)
        DrawKeptMenuLines(scale.clipped, target);
    for (const RevScaleLines::Label& label : scale.labels)
        DrawText(label.text, label.x, label.y, kBlack, kAlignCentre, 3, s, s);
    // The needle moves with the revs, so unlike the scale its lines are made and clipped on each
    // drawing.
    needleLines_.clear();
    revNeedle.AddNeedle(rpm / 1000.0f, needleLines_);
    ClipMenuLines(needleLines_.data(), static_cast<int>(needleLines_.size()), target, needleClipped_);
    if (target)
        DrawKeptMenuLines(needleClipped_, target);
}

// Returns the one kept scale, rebuilt when the thousands, the centre or the radius differ. The
// reference is to a member and its contents change at the next rebuild, so it should not be kept
// across calls.
TvOverlayPageMotecHUD::RevScaleLines& TvOverlayPageMotecHUD::RevScaleOf(int M)
{
    // The scale stays while the car, the screen and the replay controls do: its ticks'
    // turned segments are worked out once, not on every frame.
    RevScaleLines& scale = revScale_;
    if (scale.thousands == M && scale.centreX == revNeedle.centreX && scale.centreY == revNeedle.centreY &&
        scale.radius == revNeedle.height)
        return scale;
    ++revScalesBuilt;
    scale.thousands = M;
    scale.centreX = revNeedle.centreX;
    scale.centreY = revNeedle.centreY;
    scale.radius = revNeedle.height;
    scale.lines.clear();
    scale.labels.clear();
    // A size no target has, which makes the caller clip the new lines.
    scale.clipWidth = scale.clipHeight = -1;
    const int O = RevScale::TicksPerThousand(static_cast<float>(M));
    // From 16 thousand on only every second thousand gets a number, to keep the labels from
    // crowding.
    const int labelEvery = M < 16 ? O : 2 * O;
    scale.lines.reserve(5 * static_cast<size_t>(O * M + 1));
    // The end is included, because the last thousand needs its tick as well: 5 ticks per thousand
    // on a scale to 8 would make 41.
    for (int i = 0; i <= O * M; ++i) {
        float x = 0.0f, y = 0.0f;
        revNeedle.AddTick(static_cast<float>(i) / static_cast<float>(O), static_cast<float>(M), &x, &y, scale.lines);
        // The first test keeps the remainder from dividing by zero. As labelEvery is a multiple of
        // O, i / O below is always a whole thousand.
        if (labelEvery > 0 && i % labelEvery == 0) {
            RevScaleLines::Label& label = scale.labels.emplace_back(RevScaleLines::Label{i / O, x, y, {}});
            std::snprintf(label.text, sizeof label.text, "%i", label.thousands);
        }
    }
    return scale;
}

// Draws the fuel, engine heat and trouble icons, grey until their condition holds, with the amount
// of fuel written over the first.
void TvOverlayPageMotecHUD::DrawStatusIcons()
{
    const float shift = gVidMan.IsTripleScreen() ? static_cast<float>(gVidMan.GetScreenWidth()) / 3.0f : 0.0f;
    const float hx = ScreenRightX(153.0f) - shift, hy = LowerRightY(34.0f);
    const Slot* viewed = gDynMan.GetViewedSlot();
    uint32_t fuelColour = kGrey;
    const float fuel = viewed ? viewed->GetVehicle().GetFuel() * viewed->GetVehicle().GetFuelScale() : 0.0f;
    // Not a pure question: this call and the overheating one below also tell the pit radio when a
    // local human drives the viewed car, so take care when moving or repeating them.
    if (OnScreen::IsFuelLow()) {
        const float threshold =
            static_cast<float>(gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier).Get()) * 0.125f;
        // k runs from 0 at the threshold down to -219 with an empty tank. With a multiplier of 1
        // the threshold is 0.125, and 0.0625 left gives -109.5, cut to -109.
        const int k = threshold > 0.0f ? static_cast<int>((threshold - fuel) * -219.0f / threshold) : 0;
        // One step of 256 is one step of the green channel, so the amber turns redder as the fuel
        // runs out. The negative number wraps as unsigned, which makes the addition a subtraction.
        fuelColour = kAmber + static_cast<uint32_t>(256 * k);
    }
    DrawText("H", hx, hy, fuelColour, kAlignLeft, kHudIconsFont, s, s);
    char text[32];
    // Fewer decimals for larger amounts keep the text about the same width: 123.4 shows as "123",
    // 45.67 as "45.7" and 7.5 as "7.50".
    if (fuel > 99.99f)
        std::snprintf(text, sizeof text, "%3.0f", fuel);
    else if (fuel >= 10.0f)
        std::snprintf(text, sizeof text, "%2.1f", fuel);
    else
        std::snprintf(text, sizeof text, "%1.2f", fuel);
    // The four points lie one unit to each side of (-5.9, 4.8), where the light text goes
    // afterwards, so the dark copies form its outline.
    static const float kOutline[4][2] = {{-4.9f, 5.8f}, {-6.9f, 5.8f}, {-6.9f, 3.8f}, {-4.9f, 3.8f}};
    for (const auto& offset : kOutline)
        DrawText(text, hx + offset[0] * s, hy + offset[1] * s, 0xFF606060, kAlignCentre, 2, 0.7f * s, 0.7f * s);
    DrawText(text, hx - 5.9f * s, hy + 4.8f * s, 0xFFEEEEEE, kAlignCentre, 2, 0.7f * s, 0.7f * s);
    DrawText("B", ScreenRightX(110.0f) - shift, LowerRightY(26.0f), OnScreen::IsEngineOverheating() ? kWarning : kGrey,
             kAlignLeft, kHudIconsFont, s, s);
    DrawText("G", ScreenRightX(78.0f) - shift, LowerRightY(35.0f), OnScreen::IsCarInTrouble() ? kWarning : kGrey,
             kAlignLeft, kHudIconsFont, s, s);
}

// Colours the three driving aid icons by level. The levels come from HDVehicle::Get() and not from
// the viewed slot.
void TvOverlayPageMotecHUD::DrawAidIcons()
{
    const int32_t* aids = HDVehicle::Get().drivingAids;
    // Level 2 is bright green, 1 a darker green and anything else grey. Stability below has a
    // single lit level, so its 1 gets the bright colour.
    auto levelColour = [](int32_t state) { return state == 2 ? 0xFF2AC700u : state == 1 ? 0xFF4E9F38u : kGrey; };
    DrawText(")", ScreenRightX(245.0f), LowerRightY(114.0f), levelColour(aids[HDVehicle::kAidTraction]), kAlignLeft,
             kHudIconsFont, s, s);
    DrawText("+", ScreenRightX(236.0f), LowerRightY(85.0f), levelColour(aids[HDVehicle::kAidAntiLock]), kAlignLeft,
             kHudIconsFont, s, s);
    DrawText("D", ScreenRightX(220.0f), LowerRightY(58.0f),
             aids[HDVehicle::kAidStability] == 1 ? 0xFF2AC700u : kGrey, kAlignLeft, kHudIconsFont, s, s);
}

// The small form of the rev counter: gear, a column of rev segments and two gear lights, placed
// from the same anchor as the large one.
void TvOverlayPageMotecHUD::DrawMiniHud()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    const float rpm = ViewedRpm(viewed);
    const float maxRpm = MaxRpm(viewed);
    const float idleRpm = viewed ? viewed->GetVehicle().GetIdleEngineSpeed() * kRpmPerRadPerSecond : 0.0f;
    const float r = RevRatio(rpm, maxRpm);
    if (miniBackground) {
        miniBackground->SetTopLeft(LowerRightX(65.0f), LowerRightY(230.0f));
        miniBackground->Draw();
    }
    char text[16];
    DrawText(GearText(OnScreen::GetGear(), text, sizeof text), LowerRightX(36.0f), LowerRightY(70.0f),
             r >= 0.96f ? kRed : kBlack, kAlignCentre, kHudIconsFont, 0.65f * s, 0.65f * s);
    // While the limiter timer runs, the column blinks in a cycle of 0.75 s: visible up to 0.3 s,
    // hidden for the rest.
    const bool limiterBlink = HDVehicle::Get().revLimitTimer > 0.0f &&
                              std::fmod(SessionClock::Seconds(), 0.75f) > 0.3f;
    if (miniRevBar && !limiterBlink) {
        const float q = MiniRevShare(rpm, idleRpm, maxRpm);
        for (int i = 0; i < kMiniSegments; ++i) {
            // Segment i lights once the share passes i / kMiniSegments. At idle the share is 0 and
            // would light none, so the first also lights whenever the engine turns above a tenth
            // of its maximum.
            const bool lit = q > static_cast<float>(i) / static_cast<float>(kMiniSegments) || (i == 0 && r > 0.1f);
            miniRevBar->SetColour(lit ? kMiniSegmentLit : kWhite, -1);
            // One sprite is moved and drawn again for each segment, each 7 units above the last.
            miniRevBar->SetTopLeft(LowerRightX(51.0f), LowerRightY(75.0f) - 7.0f * s * static_cast<float>(i));
            miniRevBar->Draw();
        }
    }
    if (miniGearLight) {
        miniGearLight->SetColour(GearLightColour(r), -1);
        // The same sprite serves for the lights on both sides of the display.
        for (float a : {19.0f, 59.0f}) {
            miniGearLight->SetTopLeft(LowerRightX(a), LowerRightY(212.0f));
            miniGearLight->Draw();
        }
    }
}

// Does nothing when the first header is absent or of another type, as the cast then gives null.
void TvOverlayPageMotecHUD::SetLogoVisible(bool visible)
{
    // The logos belong to the replay controls, which the replay header runs.
    if (auto* header = dynamic_cast<TvOverlayPageLetterboxDependentHeader*>(TvOverlayMan::GetHeader(0)))
        header->SetLogoVisible(visible);
}

// ---- What the drawing works out ----

float TvOverlayPageMotecHUD::RevRatio(float rpm, float maxRpm) { return maxRpm > 0.0f ? rpm / maxRpm : 0.0f; }

// How far the revs stand between idle and maximum: with 1000 and 9000, 5000 rpm gives 0.5. Below
// idle it is negative, and equal limits give 0 and not a division by zero.
float TvOverlayPageMotecHUD::MiniRevShare(float rpm, float idleRpm, float maxRpm)
{
    return maxRpm != idleRpm ? (rpm - idleRpm) / (maxRpm - idleRpm) : 0.0f;
}

// White below 86 percent of the maximum, amber up to 91, red from there. For a limit of 8000 rpm
// the changes come at 6880 and 7280.
uint32_t TvOverlayPageMotecHUD::GearLightColour(float r)
{
    if (r < 0.86f)
        return kWhite;
    return r < 0.91f ? kAmber : kRed;
}

// The whole thousand at which the scale ends, chosen above the maximum so that the needle has
// room: 7500 gives 8, and exactly 8000 gives 9.
int TvOverlayPageMotecHUD::ScaleThousands(float maxRpm)
{
    return static_cast<int>((maxRpm + 1000.0f + 0.1f) / 1000.0f);
}

// How many fill glyphs cover a label, always one more than fits completely: a label 100 wide and
// glyphs of 32 give 4. A glyph without width gives 1 and avoids the division.
int TvOverlayPageMotecHUD::FlagFillCount(float labelWidth, float glyphWidth)
{
    if (!(glyphWidth > 0.0f))
        return 1;
    return static_cast<int>(labelWidth / glyphWidth) + 1;
}

// Returns dictionary keys and not texts, so the caller has to translate the result. With the
// setting on, no laps done, one done and more each have their own name.
const char* TvOverlayPageMotecHUD::LapLabel(bool superPole, int32_t lapsDone)
{
    if (!superPole)
        return "HUD_Lap";
    return lapsDone == 0 ? "HUD_Outlap" : lapsDone == 1 ? "HUD_Hotlap" : "HUD_Inlap";
}

// Totals of 999 and 0x7FFFFFFF stand for no limit and print as dashes: lap 5 gives "05 / --", or
// "05 / 20" with a total of 20.
void TvOverlayPageMotecHUD::FormatLapCount(int32_t lap, int32_t total, char* out, size_t size)
{
    if (total == 0x7FFFFFFF || total == 999)
        std::snprintf(out, size, "%02d / --", lap);
    else
        std::snprintf(out, size, "%02d / %02d", lap, total);
}

// Works out the lap, then looks for a lap total; with one it prints lap and total, otherwise the
// lap and the time left.
void TvOverlayPageMotecHUD::FormatLapCounter(char* out, size_t size)
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    const int32_t session = gGame.GetSessionType();
    const int32_t raceLaps = Steward::GetRaceLaps();
    int32_t lap = 1;
    int32_t total = 0;
    bool lapLimited = false;
    if (viewed && RacehudpageReplayViewed()) {
        // A replay shows the lap the car ran at the replay's time, never beyond what its
        // record holds, and that is the total unless the session had one of its own.
        const RaceStatus& status = viewed->GetRaceStatus();
        // The completed laps plus the one in progress, which is left out while the playback is
        // held. With 10 laps done, a running replay at lap index 4 shows lap 5 of 11.
        const int32_t recorded = status.laps + (ReplayManager::IsPlaybackHeld() ? 0 : 1);
        lap = std::min(status.GetLapIndexAt(ReplayManager::GetTime()) + 1, recorded);
        total = recorded;
        lapLimited = true;
    } else if (viewed) {
        lap = viewed->GetRaceStatus().laps + 1;
    }
    // The first rule that fits sets the total: the player's race distance offline, the session's
    // laps on the network, or the steward's laps for the single-lap qualifying. It replaces the
    // total a replay set above.
    if (IsRaceSession(session) && !NetComm::IsNetworked() && gPlayerFile[pf::RaceDistanceInLaps].Get()) {
        total = gPlayerFile.OfCurrentMode(pf::RaceLaps).Get();
        lapLimited = true;
    } else if (IsRaceSession(session) && NetComm::IsNetworked() && NetComm::GetSessionRaceLaps() > 0) {
        total = NetComm::GetSessionRaceLaps();
        lapLimited = true;
    } else if ((session == kSessionQualify || session == kSessionQualify2) &&
               gPlayerFile.OfCurrentMode(pf::SuperPole).Get()) {
        total = raceLaps;
        lapLimited = true;
    }
    // After the last lap the count would go one too far: 20 laps done would show 21, so it is held
    // at the race's own number.
    if (raceLaps > 0)
        lap = std::min(lap, raceLaps);
    if (lapLimited) {
        FormatLapCount(lap, total, out, size);
        return;
    }
    const float now = SessionClock::Seconds();
    float end = gGame.GetRacePhase() == kPhaseGreen ? Steward::GetPhaseEnd() : -1.0f;
    // A one-by-one run counts down to the car's own start until it goes.
    if (viewed && HillClimbStart::IsEnabled()) {
        const float start = HillClimbStart::GetOwnStartTime(*viewed);
        // Used only while that start is a real time and still ahead; afterwards the end of the
        // phase counts again.
        if (start < Steward::kNone && start > now)
            end = start;
    }
    // Rounds to the nearest second, so 61.6 s left becomes 62 and shows as 01:02.
    const double left = std::trunc(static_cast<double>(end) - static_cast<double>(now) + 0.5);
    // The negated test also catches an undefined number, and the upper limit an infinite or
    // absurdly distant end. Both print dashes and never reach the conversion below.
    if (!(left >= 0.0) || left >= 6e9) {
        std::snprintf(out, size, "%02d / --:--", lap);
        return;
    }
    const long long seconds = static_cast<long long>(left);
    // The minutes are not carried into hours: 5400 s left prints as 90:00.
    std::snprintf(out, size, "%02d / %02lld:%02d", lap, seconds / 60, static_cast<int>(seconds % 60));
}

} // namespace tarn
