// The in-race HUD manager: the HUD mode, the phases that lay out and clear the HUD with
// each session, and the per-frame step that drives the overlays, the indicators and the
// instruments and draws the driver labels, the spot arrows and the network icons.
// The timing texts of the same manager are in timingtexts.cpp.
#include "App/Source/Hud/onscreen.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/indicators.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeView.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The folder of the HUD's pictures, searched by bare name.
constexpr const char* kOnScreenHudFolder = "UIData\\Hud";
// The order must follow the kSprite indices of OnScreen, since CreateHudSprites picks the file by
// sprite index. A null entry leaves that sprite null, which the drawing code tests for.
constexpr const char* kSpriteFiles[OnScreen::kSpriteCount] = {
    "HUD_DriverNameTag_Background.tga",
    // The lag icon's picture file has no name: the icon stays absent.
    nullptr,
    "NextTrack.tga",
    "NextSession.tga",
};
constexpr const char* kArrowFile = "HUD_GridArrow.tga";
constexpr uint32_t kSpriteColour = 0xFF000000;
constexpr uint32_t kArrowColour = 0xFFFFFFFF;
constexpr int32_t kSpriteCreatedSize = 32;
// Indexed by the kind given to DrawPitSpotArrow, 0 to 2: white, green, red.
constexpr uint32_t kPitArrowColours[3] = {0xFFFFFFFF, 0xFF00DD00, 0xFFDD0000};

// Labels.
constexpr int kLabelFontKind = 1;
// ARGB: alpha 0x66 is 102 of 255, so the background lets about 60% of the scene through.
constexpr uint32_t kLabelBackground = 0x66BABBBA;
constexpr uint32_t kOnScreenWhite = 0xFFFFFFFF;
constexpr uint32_t kShadow = 0xFF000000;
// Pixels on each side of the text, so the background is 10 pixels wider and higher than the text.
constexpr float kLabelPadding = 5.0f;
constexpr float kMinLabelDistance = 2.0f;
constexpr float kLagSeconds = 1.0f;
// In these two view kinds DrawDriverLabels doubles the clip distance.
constexpr int32_t kTracksideKindA = 6;
constexpr int32_t kTracksideKindB = 7;
// Arrows.
constexpr float kArrowRange = 500.0f;
constexpr float kMinArrowDistance = 1.0f;
constexpr float kFeetPerMetre = 1.0f / 0.3048f;
constexpr int kArrowAnchorBottomCentre = 5;
// The network icons blink from nearly transparent to white once a second.
constexpr uint32_t kIconFaint = 0x08FFFFFF;
// The lag icon blinks twice as fast.
constexpr uint32_t kLagFaint = 0x00FFFFFF;
// "Support" bit that shows the player's pedal read-out.
constexpr int32_t kSupportInputReadout = 8;

// The state shared by all functions of the manager. It owns the sprites and arrows through plain
// pointers and has no destructor to free them, so ReleaseHudSprites must run before the struct is
// overwritten.
struct HudManager {
    int32_t hudMode = 0;
    int32_t hudMessage = 0;
    int32_t lastEscMenuChoice = 0;
    int32_t menuReason = 0;
    int32_t stewardStep = 0;
    // Arrow kind wanted for the next frame, -1 for none. DrawGridArrow consumes it, so whoever
    // wants a lasting arrow sets it again for each frame.
    int32_t gridArrowRequest = -1;
    // The mode in force before the last change if that was 2 to 4, else 0.
    int32_t previousDashMode = 0;
    uint8_t inputBlocked = 0;
    ScreenQuad* sprites[OnScreen::kSpriteCount] = {};
    ScreenQuad* arrows[OnScreen::kArrowKinds] = {};
    // The label candidates of the frame, kept to spare the allocations.
    std::vector<HudTarget> candidates;
    // Points into candidates, so it is filled after the sort and is stale as soon as candidates
    // changes.
    std::vector<const HudTarget*> drawList;
};

HudManager& Hud()
{
    static HudManager hud;
    return hud;
}

bool SessionMenusOpen() { return Options::IsMenuActive(); }

// A sprite of the HUD: created at 32 x 32 and sized to its picture; null without a
// picture file or when the picture does not load.
ScreenQuad* CreateSprite(const char* file, uint32_t colour, int32_t size)
{
    if (!file)
        return nullptr;
    auto* quad = new ScreenQuad();
    // A quad that was created but got no texture counts as a failure too, because SizeFromTexture
    // below needs the picture.
    if (quad->Create(colour, file, 0, 0, 0, size, size, 0) != 0 || !quad->texture) {
        quad->Destroy();
        delete quad;
        return nullptr;
    }
    quad->SizeFromTexture();
    return quad;
}

// Takes the pointer by reference to null it. A second release then does nothing, and
// CreateHudSprites sees the place as empty and loads the picture again.
void DestroySprite(ScreenQuad*& quad)
{
    if (!quad)
        return;
    quad->Destroy();
    delete quad;
    quad = nullptr;
}

// The HUD's pictures are found by bare name in their folder, which stays among the
// locator's folders from the first session on.
void AddHudFolder()
{
    // The folder is compared in its normalised spelling. Init runs this for each session, and
    // without the check the same folder would be added again every time.
    const std::string folder = cubeFileLocator::NormalizePath(kOnScreenHudFolder);
    for (const std::string& path : GetFileLocator().GetSearchPaths(0))
        if (path == folder)
            return;
    cubeEngine::AddSearchPath(kOnScreenHudFolder, 0);
}

float OnscreenScreenWidth() { return static_cast<float>(gVidMan.GetScreenWidth()); }
float ScreenHeight() { return static_cast<float>(gVidMan.GetScreenHeight()); }

// The top margin below the letterbox bars and the shown messages.
float TopMargin()
{
    // GetHeight(4) reserves at least four message lines, so the margin does not jump while few
    // messages come and go. On a screen 1080 high that is 0.01 * 1080 + 4 * 0.035 * 1080, about
    // 162 pixels; taller letterbox bars or more messages push it further down.
    const float h = ScreenHeight();
    return 0.01f * h + std::max(Letterbox::GetHeight() * h, MessageCenter::GetHeight(4) * h);
}

// Taken from the height although it is used for the left and right edges, so it does not grow on
// wide screens: 54 pixels at a height of 1080.
int32_t SideMargin() { return static_cast<int32_t>(0.05f * ScreenHeight()); }

// False when there is no active camera; position is then left as it was.
bool CameraPosition(Vec3& position)
{
    cubeView* view = CamMan::GetActiveEngineCamera();
    if (!view)
        return false;
    view->GetPosition(&position.x, &position.y, &position.z);
    return true;
}

// Writes x and y only on success. The active camera is handed on unchecked here; both callers have
// had a successful CameraPosition first, which proves that there is one.
bool Project(const Vec3& point, float range, float* x, float* y, float* distance)
{
    const float p[3] = {point.x, point.y, point.z};
    float screen[3] = {};
    if (!ProjectToScreen(CamMan::GetActiveEngineCamera(), p, screen, distance, range))
        return false;
    *x = screen[0];
    *y = screen[1];
    return true;
}

// Mode cycling of the "LCD Mode" control: only in the car's own view 1 of the onboard
// cameras.
int32_t NextDashMode(int32_t mode)
{
    // The cycle runs 0, 2, 3, 4 and back to 0. Mode 5 also goes to 0, and any other mode enters
    // the cycle at 2.
    switch (mode) {
    case 2: return 3;
    case 3: return 4;
    case 4:
    case 5: return 0;
    default: return 2;
    }
}

bool InOnboardView1()
{
    BaseCameraManager* active = CamMan::activeManager;
    // The null test matters: with neither manager set, the two pointers would compare equal.
    return active && active == CamMan::onboard && active->GetIndex() == 1;
}

// The mode change of SetHudMode and Restart.
// The player's pit menu does not stay over the escape page or into a restarted session.
void HidePitMenu()
{
    if (PitMenu* menu = PitMenuManager::Instance().menu)
        menu->Hide();
}

void ChangeMode(int32_t mode)
{
    HudManager& hud = Hud();
    // Has to be read before hudMode is overwritten. Going from 3 to 0 stores 3; a further change
    // from 0 stores 0.
    hud.previousDashMode = hud.hudMode >= 2 && hud.hudMode <= 4 ? hud.hudMode : 0;
    const bool dashPage = mode >= 2 && mode <= 4;
    const bool noLcd = DashCollection::GetDashCount() > 0 && DashCollection::GetDash(0).lcdSpacing == 0.0f;
    // Modes 2 to 4 fall back to 0 when the first dash has an lcdSpacing of zero. With no dash
    // loaded at all the requested mode is kept.
    hud.hudMode = dashPage && noLcd ? 0 : mode;
    if (hud.hudMode == OnScreen::kHudModeKeyHold) {
        // The key hold: every key reads released until the mode is left.
        for (int code = 0; code < 256; ++code)
            HWInput::SetKeyStates(code, 0);
        // The marker records that the hold is in force, so that the next change to another mode
        // knows it has to give the controls back.
        TvOverlayMan::SetHudMarker(true);
    } else {
        // Leaving the key hold: the controls start from released, and the keys get back
        // the modes the hold's clear took from them (else no key would repeat).
        if (TvOverlayMan::GetHudMarker()) {
            // Done only when a hold really ends, which is why the marker is tested before it is
            // cleared below. Other mode changes leave the pressed controls alone.
            HWInput::ResetControlStates();
            HWInput::ResetKeyModes();
        }
        TvOverlayMan::SetHudMarker(false);
    }
    // With the session menus open the page is not shown, although hudMode still reports the escape
    // page.
    if (hud.hudMode == OnScreen::kHudModeEscapePage && !SessionMenusOpen()) {
        TvOverlayMan::SetEscMenuShown(true);
        PitMenuManager::Instance().visible = false;
        HidePitMenu();
        PerfMan::Instance()->SetSuspended(true);
    } else {
        TvOverlayMan::SetEscMenuShown(false);
    }
}

// ---- Driver labels ----

// The text of a label into out.
void LabelText(const Slot& slot, char* out, size_t size)
{
    const char* name = slot.GetDriver(slot.GetCurrentDriver()).name;
    const int32_t session = gGame.GetSessionType();
    if (gPlayerFile.GetGameMode() == kModeDrivingSchool && &slot == DrivingSchool::GetLessonCar())
        std::snprintf(out, size, "%s", Dictionary::Translate("Instructor"));
    else if (IsRaceSession(session))
        std::snprintf(out, size, "%s (%d)", name, slot.GetNumber());
    else
        std::snprintf(out, size, "%s", name);
    // The ping is added only for cars driven from another machine, and only in a network session.
    if (NetComm::GetMode() == kNetOff || slot.GetVehicle().GetController() != kControllerRemote)
        return;
    // Seconds to whole milliseconds, sign dropped: 0.0456 gives " [46 ms]". Anything under half a
    // millisecond rounds to 0 and is left out.
    const long ping = std::lround(std::fabs(NetComm::GetNodePing(slot.GetId()) * 1000.0f));
    if (ping == 0)
        return;
    const size_t used = std::strlen(out);
    // A long name may have filled the buffer already; the ping is then skipped. If it fits only in
    // part, snprintf cuts it and still terminates the string.
    if (used + 1 < size)
        std::snprintf(out + used, size - used, " [%ld ms]", ping);
}

void DrawLabel(cubeFont& font, const HudTarget& target, const char* text, bool lagging)
{
    // The text is centred on the target and the other parts are placed around it. A text of 100 x
    // 20 at (400, 300) starts at (350, 290), its background is 110 x 30 at (345, 285), and the lag
    // icon is 30 x 30 at x 455, where the background ends.
    float w = 0.0f, h = 0.0f;
    font.MeasureText(text, &w, &h, 0);
    // Written as a negated test so that a size that is not a number is refused as well.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    const float x = target.x - w / 2.0f;
    const float y = target.y - h / 2.0f;
    // Without the picture the label is still drawn, just with no background.
    if (ScreenQuad* background = Hud().sprites[OnScreen::kSpriteLabelBackground]) {
        background->SetSize(static_cast<int32_t>(w + 2 * kLabelPadding), static_cast<int32_t>(h + 2 * kLabelPadding));
        background->SetPosition(static_cast<int32_t>(x - kLabelPadding), static_cast<int32_t>(y - kLabelPadding),
                                background->depth, 0);
        background->SetColour(kLabelBackground);
        background->Draw(nullptr);
    }
    // The font is shared with other users, so its colour is put back after the text.
    const uint32_t colour = font.colour;
    font.SetColor(kOnScreenWhite);
    font.DrawText(text, static_cast<float>(static_cast<int32_t>(x)), y, nullptr);
    font.SetColor(colour);
    ScreenQuad* lag = Hud().sprites[OnScreen::kSpriteLagIcon];
    if (lagging && lag) {
        const int32_t side = static_cast<int32_t>(h + 2 * kLabelPadding);
        lag->SetSize(side, side);
        lag->SetPosition(static_cast<int32_t>(x - kLabelPadding + w + 2 * kLabelPadding),
                         static_cast<int32_t>(y - kLabelPadding), lag->depth, 0);
        // The session seconds passed as phase are added to the clock BlinkColour reads itself;
        // that sum is what makes this icon blink at double rate.
        lag->SetColour(OnScreen::BlinkColour(kLagFaint, kOnScreenWhite, SessionClock::Seconds()));
        lag->Draw(nullptr);
    }
}

void DrawDriverLabels()
{
    if (SessionMenusOpen())
        return;
    auto& show = gPlayerFile[pf::LabelsDisplayVehicleLabels];
    // Handled before the setting is tested, so the control can also switch hidden labels on. The
    // new state goes into the player's settings. While the session menus are open the control has
    // no effect here.
    if (HWInput::GetControl(pf::kCtlDisplayDriverNametags).digitalValue)
        show.Set(!show.Get());
    if (!show.Get())
        return;

    HudManager& hud = Hud();
    const float w = OnscreenScreenWidth();
    const float h = ScreenHeight();
    float clip = gPlayerFile[pf::LabelsClipDistance].Get();
    const int32_t kind = CamMan::GetViewKind();
    // The doubled distance serves both the projection below and the text scale, so labels also
    // shrink more slowly with distance in these views.
    if (kind == kTracksideKindA || kind == kTracksideKindB)
        clip *= 2.0f;
    Vec3 camera;
    if (!CameraPosition(camera))
        return;

    const float multiplier = gPlayerFile[pf::LabelsDistanceMultiplier].Get();
    const float height = gPlayerFile[pf::LabelsHeightOfVehicleLabels].Get();
    const int32_t m = SideMargin();
    hud.candidates.clear();
    for (int id = 0; id < DynMan::kDriverSlots; ++id) {
        Slot& slot = gDynMan.GetSlot(id);
        if (slot.GetVehicle().GetController() == kControllerNone || slot.IsLocalPlayer())
            continue;
        const Vec3& car = slot.GetVehicle().GetPosition();
        // Measured from the camera, not from the player's car; sorting and text size depend on it.
        const float d = (camera - car).Length();
        Vec3 point = car;
        // The label point rises with distance to keep it clear of the car. With a multiplier of
        // 0.02 and a height of 1.5, a car 100 away gets its point 3.5 above its position.
        point.y += multiplier * d + height;
        float sx = 0.0f, sy = 0.0f, projected = 0.0f;
        if (!Project(point, clip, &sx, &sy, &projected))
            continue;
        HudTarget target;
        target.slot = &slot;
        target.distance = d;
        target.x = static_cast<float>(static_cast<int32_t>(sx));
        target.y = static_cast<float>(static_cast<int32_t>(sy));
        // Only the side margins are tested here. The upper limit has to wait until stacking has
        // moved the labels.
        if (target.x > m && target.x < w - m && d > kMinLabelDistance)
            hud.candidates.push_back(target);
    }
    // Nearest first; equal distances keep the slot order.
    std::stable_sort(hud.candidates.begin(), hud.candidates.end(),
                     [](const HudTarget& a, const HudTarget& b) { return a.distance < b.distance; });

    const float stack = gPlayerFile[pf::LabelsStack].Get();
    // Each label is lifted at least one step above the next nearer one; the nearest stays put. At
    // the reference height with a stack of 20, y values of 300, 310 and 200 become 300, 280 and
    // 200. A stack of zero leaves the positions alone.
    if (stack > 0.0f) {
        const float step = stack * h / TvOverlayMan::kReferenceHeight;
        for (size_t i = 1; i < hud.candidates.size(); ++i)
            hud.candidates[i].y = std::min(hud.candidates[i].y, hud.candidates[i - 1].y - step);
    }

    const int32_t limit = gPlayerFile[pf::LabelsNumberOfLabels].Get();
    const float top = h * gPlayerFile[pf::LabelsTop].Get();
    hud.drawList.clear();
    for (const HudTarget& target : hud.candidates) {
        // The first label above the limit ends the list. With stacking on, all farther labels sit
        // higher still, so none of them could qualify.
        if (static_cast<int32_t>(hud.drawList.size()) >= limit || target.y < top)
            break;
        hud.drawList.push_back(&target);
    }
    cubeFont* font = TvOverlayMan::GetFont(kLabelFontKind);
    if (!font)
        return;
    // The loop rescales the shared font for each label, so its scale is saved here and put back
    // after the loop.
    const float scaleX = font->scaleX, scaleY = font->scaleY;
    const bool networked = NetComm::GetMode() != kNetOff;
    char text[160];
    // Farthest first, so that nearer labels cover farther ones.
    for (auto it = hud.drawList.rbegin(); it != hud.drawList.rend(); ++it) {
        const HudTarget& target = **it;
        const Slot& slot = *target.slot;
        // Tested only now, so a car that is not shown has already taken part in the stacking and
        // in the label count.
        if (!(slot.GetControlFlags() & Slot::kShown))
            continue;
        // Text shrinks linearly with distance, from 0.55 at the camera to 0.216 at the clip
        // distance, then follows the screen height. Half way it is 0.55 - 0.167 = 0.383.
        const float scale = (0.55f - 0.334f * target.distance / clip) * h / TvOverlayMan::kReferenceHeight;
        font->scaleX = scale;
        font->scaleY = scale;
        LabelText(slot, text, sizeof text);
        const bool remote = networked && slot.GetVehicle().GetController() == kControllerRemote;
        // A remote car counts as lagging once its node has been silent for kLagSeconds.
        const bool lagging = remote && NetComm::IsNodeSilent(slot.GetId(), kLagSeconds);
        DrawLabel(*font, target, text, lagging);
    }
    font->scaleX = scaleX;
    font->scaleY = scaleY;
}

// ---- Arrows ----

// The arrow over a spot of the track, when the spot is on screen.
void DrawSpotArrow(const Vec3& spot, float shownDistance, int kind)
{
    Vec3 camera;
    if (!CameraPosition(camera))
        return;
    float x = 0.0f, y = 0.0f, distance = 0.0f;
    if (!Project(spot, kArrowRange, &x, &y, &distance))
        return;
    const float w = OnscreenScreenWidth(), h = ScreenHeight();
    const float m = static_cast<float>(SideMargin());
    const float top = TopMargin();
    const float fromCamera = (camera - spot).Length();
    // The top margin is kept free at the bottom as well. On 1920 x 1080 with the smallest margin
    // and no tall letterbox, x must lie between 54 and 1866 and y between about 162 and 918.
    if (!(x > m && x < w - m && y > top && y < h - top && fromCamera > kMinArrowDistance))
        return;
    HudTarget target;
    // Two distances travel with the target: the one from the camera sets the arrow's size, the one
    // from the player's car is printed above it.
    target.distance = fromCamera;
    target.shownDistance = shownDistance;
    target.x = x;
    target.y = y;
    OnScreen::DrawMarkerArrow(target, kind);
}

void DrawGridArrow()
{
    HudManager& hud = Hud();
    if (hud.gridArrowRequest == -1)
        return;
    const int32_t kind = hud.gridArrowRequest;
    // Cleared before the player is looked up, so a request that cannot be drawn is dropped instead
    // of appearing in a later frame.
    hud.gridArrowRequest = -1;
    Slot* player = gDynMan.GetPlayerSlot();
    if (!player)
        return;
    Vec3 spot, orientation;
    // Grid positions count from 1, the grid spots from 0.
    AIDatabase::GetGridSpot(player->GetRaceStatus().gridPosition - 1, spot, orientation);
    DrawSpotArrow(spot, (player->GetVehicle().GetPosition() - spot).Length(), kind);
}

// ---- Network icons ----

void DrawNetworkIcons()
{
    if (SessionMenusOpen() || NetComm::GetMode() == kNetOff)
        return;
    // A client goes on to the pending checks at once; in any other network mode more than one
    // flagged player is needed.
    if (NetComm::GetMode() != kNetClient && NetComm::CountFlaggedPlayers() <= 1)
        return;
    ScreenQuad* icon = nullptr;
    // A pending track change takes precedence when both are pending.
    if (NetComm::IsNextTrackPending())
        icon = Hud().sprites[OnScreen::kSpriteNextTrack];
    else if (NetComm::IsNextSessionPending())
        icon = Hud().sprites[OnScreen::kSpriteNextSession];
    if (!icon)
        return;
    const int32_t w = gVidMan.GetScreenWidth(), h = gVidMan.GetScreenHeight();
    // The icon is an eighth of the screen height, 4 pixels from the right edge and vertically
    // centred. On 1920 x 1080 it is 135 x 135 at (1781, 473).
    const int32_t c = h / 8;
    icon->SetSize(c, c);
    icon->SetPosition(w - c - 4, h / 2 - h / 16, icon->depth, 0);
    icon->SetColour(OnScreen::BlinkColour(kIconFaint, kOnScreenWhite, 0.0f));
    icon->Draw(nullptr);
}

} // namespace

// ---- Life cycle ----

void OnScreen::Enter() { TRACE(2, "Entered OnScreen::Enter()"); }
void OnScreen::Setup() { TRACE(2, "Entered OnScreen::Setup()"); }

void OnScreen::Init()
{
    TRACE(2, "Entered OnScreen::Init()");
    // Must come before CreateHudSprites, which loads the pictures by bare name and would not find
    // them in this folder otherwise.
    AddHudFolder();
    TvOverlayMan::Init();
    MessageCenter::Init();
    CreateHudSprites(-1);
    Hud().gridArrowRequest = -1;
}

void OnScreen::Restart()
{
    TRACE(2, "Entered OnScreen::Restart()");
    MessageCenter::Clear();
    // Goes through the full mode change, so a key hold gives the controls back and an open escape
    // page is taken down.
    SetHudMode(0);
    HudManager& hud = Hud();
    hud.menuReason = 0;
    hud.stewardStep = kStewardStepHandled;
    TvOverlayMan::ResetPages();
    hud.gridArrowRequest = -1;
    HidePitMenu();
}

void OnScreen::Post()
{
    TRACE(2, "Entered OnScreen::Post()");
    TvOverlayMan::Release();
    // Of the manager's own state only the pictures go; the mode, the message and the other values
    // stay until Restart or Reset touches them.
    ReleaseHudSprites();
}

void OnScreen::Exit() { TRACE(2, "Entered OnScreen::Exit()"); }

void OnScreen::UpdateCockpitDisplays()
{
    DashCollection::Update();
    DialGauges::Update();
}

void OnScreen::Update()
{
    // The mode changes before the overlays are updated, so they see the new mode in the same
    // frame.
    if (HWInput::GetControl(pf::kCtlDisplayMode).digitalValue && InOnboardView1())
        SetHudMode(NextDashMode(Hud().hudMode));
    // Runs before the arrows, whose top margin reads the letterbox height.
    Letterbox::Update();
    NetComm::UpdateFrame();
    TvOverlayMan::Update();
    if (gPlayerFile[pf::CornerMarkers].Get())
        CornerIndicator::Update();
    if (gPlayerFile[pf::PitDirectionIndicator].Get())
        PitExitIndicator::Draw();
    UpdateCockpitDisplays();
    DrawDriverLabels();
    DrawGridArrow();
    DrawNetworkIcons();
    if (Slot* viewed = gDynMan.GetViewedSlot())
        VehiclePitDisplay::Update(*viewed);
    // The setting is a bit mask; its other bits do not matter here.
    if (gPlayerFile[pf::Support].Get() & kSupportInputReadout)
        HDVehicle::DrawPedalReadout();
}

void OnScreen::Reset()
{
    // The pictures must be freed first: the assignment below overwrites their pointers, and they
    // would leak.
    ReleaseHudSprites();
    HudManager& hud = Hud();
    hud = HudManager{};
}

// ---- Mode ----

void OnScreen::SetHudMode(int32_t mode)
{
    PerfMan::Instance()->SetSuspended(true);
    ChangeMode(mode);
}

int32_t OnScreen::GetHudMode() { return Hud().hudMode; }
void OnScreen::SetHudMessage(int32_t message) { Hud().hudMessage = message; }
int32_t OnScreen::GetHudMessage() { return Hud().hudMessage; }
void OnScreen::SetLastEscMenuChoice(int32_t kind) { Hud().lastEscMenuChoice = kind; }
int32_t OnScreen::GetLastEscMenuChoice() { return Hud().lastEscMenuChoice; }
int32_t OnScreen::GetPreviousDashMode() { return Hud().previousDashMode; }
void OnScreen::SetMenuReason(int32_t reason) { Hud().menuReason = reason; }
int32_t OnScreen::GetMenuReason() { return Hud().menuReason; }
void OnScreen::SetInputBlocked(bool blocked) { Hud().inputBlocked = blocked ? 1 : 0; }
bool OnScreen::IsInputBlocked() { return Hud().inputBlocked != 0; }
void OnScreen::SetStewardStep(int32_t step) { Hud().stewardStep = step; }
int32_t OnScreen::GetStewardStep() { return Hud().stewardStep; }
void OnScreen::SetGridArrowRequest(int32_t kind) { Hud().gridArrowRequest = kind; }
int32_t OnScreen::GetGridArrowRequest() { return Hud().gridArrowRequest; }

// ---- Sprites ----

void OnScreen::CreateHudSprites(int index)
{
    HudManager& hud = Hud();
    // A picture that is already loaded is kept, so repeated calls cost nothing and leak nothing.
    // One that failed to load is tried again.
    if (index >= 0 && index < kSpriteCount) {
        if (!hud.sprites[index])
            hud.sprites[index] = CreateSprite(kSpriteFiles[index], kSpriteColour, kSpriteCreatedSize);
        return;
    }
    // -1 stands for all pictures; any other index outside the range does nothing.
    if (index != -1)
        return;
    for (int i = 0; i < kSpriteCount; ++i)
        if (!hud.sprites[i])
            hud.sprites[i] = CreateSprite(kSpriteFiles[i], kSpriteColour, kSpriteCreatedSize);
    // Only kind 0 gets a picture here. DrawMarkerArrow draws nothing for a kind whose entry is
    // null.
    if (!hud.arrows[0])
        hud.arrows[0] = CreateSprite(kArrowFile, kArrowColour, 1);
}

void OnScreen::ReleaseHudSprites()
{
    HudManager& hud = Hud();
    for (ScreenQuad*& sprite : hud.sprites)
        DestroySprite(sprite);
    for (ScreenQuad*& arrow : hud.arrows)
        DestroySprite(arrow);
}

// May be null even for a valid index. The manager keeps ownership, so the pointer must not be
// deleted or held past Post or Reset.
ScreenQuad* OnScreen::GetSprite(int index) { return index >= 0 && index < kSpriteCount ? Hud().sprites[index] : nullptr; }
ScreenQuad* OnScreen::GetArrow(int kind) { return kind >= 0 && kind < kArrowKinds ? Hud().arrows[kind] : nullptr; }

void OnScreen::DrawPitSpotArrow(int kind)
{
    Slot* player = gDynMan.GetPlayerSlot();
    ScreenQuad* arrow = Hud().arrows[0];
    // The kind selects a colour, not a picture: all three use arrow 0, so the range is that of
    // kPitArrowColours.
    if (!player || !arrow || kind < 0 || kind > 2)
        return;
    arrow->SetColour(kPitArrowColours[kind]);
    Vec3 spot, orientation;
    AIDatabase::GetPitSpot(player->GetPitBox(), spot, orientation);
    DrawSpotArrow(spot, (player->GetVehicle().GetPosition() - spot).Length(), 0);
}

void OnScreen::DrawMarkerArrow(const HudTarget& target, int kind)
{
    if (kind < 0 || kind >= kArrowKinds)
        return;
    cubeFont* font = TvOverlayMan::GetFont(kLabelFontKind);
    ScreenQuad* arrow = Hud().arrows[kind];
    if (!font || !arrow)
        return;
    char text[48];
    // Setting 1 shows feet: a distance of 100 m reads "328.1ft" instead of "100.0m".
    if (gPlayerFile[pf::MeasurementUnits].Get() == 1)
        std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(target.shownDistance * kFeetPerMetre), "ft");
    else
        std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(target.shownDistance), "m");

    // The full size is saved because SetSize changes these fields. Unless it is put back at the
    // end, the arrow would shrink further with every frame.
    const int32_t width = arrow->width, height = arrow->height;
    // Full size up to 20 m from the camera, then inversely proportional to the distance. At 100 m
    // the divisor is 5, and a picture 64 pixels high is drawn 12 high.
    const float e = std::max(1.0f, 0.05f * target.distance);
    const int32_t arrowHeight = static_cast<int32_t>(height / e);
    arrow->SetSize(static_cast<int32_t>(width / e), arrowHeight);
    arrow->SetPosition(static_cast<int32_t>(target.x), static_cast<int32_t>(target.y), 1, kArrowAnchorBottomCentre);
    arrow->Draw(nullptr);

    const uint32_t colour = font->colour;
    const float scaleX = font->scaleX, scaleY = font->scaleY;
    // Set before measuring, so that the measured size matches the text as drawn whatever scale the
    // last user left.
    font->scaleX = font->scaleY = 1.0f;
    float w = 0.0f, h = 0.0f;
    font->MeasureText(text, &w, &h, 0);
    const float tx = target.x - w / 2.0f;
    // The target is the arrow's bottom centre, so the text goes up by the arrow's drawn height
    // plus its own.
    const float ty = target.y - h - static_cast<float>(arrowHeight);
    // The shadow is drawn first, one pixel right and down, so the text covers it.
    font->SetColor(kShadow);
    font->DrawText(text, tx + 1.0f, ty + 1.0f, nullptr);
    font->SetColor(target.textColour);
    font->DrawText(text, tx, ty, nullptr);
    font->SetColor(colour);
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    arrow->SetSize(width, height);
}

// ---- Colours ----

uint32_t OnScreen::BlendColour(uint32_t a, uint32_t b, float t)
{
    // A value that is not a number passes through the clamp unchanged, hence the separate test
    // below, which turns it into 0 and so gives colour a.
    t = std::clamp(t, 0.0f, 1.0f);
    if (t != t)
        t = 0.0f;
    uint32_t result = 0;
    // Each of the four bytes is blended on its own, alpha included. Fractions are cut off: half
    // way between 0 and 255 gives 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const uint32_t c = static_cast<uint32_t>((1.0f - t) * ca + t * cb);
        result |= std::min<uint32_t>(c, 0xFF) << shift;
    }
    return result;
}

uint32_t OnScreen::BlinkColour(uint32_t a, uint32_t b, float phase)
{
    // Only the fraction of a second counts, so a fixed phase of whole seconds changes nothing.
    const double f = std::fmod(SessionClock::Now() + static_cast<double>(phase), 1.0);
    // A triangle wave: colour a at the start of the second, b at the half, then back. At 0.25 and
    // at 0.75 the blend is even.
    const double t = f < 0.5 ? 2.0 * f : 1.0 - 2.0 * (f - 0.5);
    return BlendColour(a, b, static_cast<float>(t));
}

} // namespace tarn
