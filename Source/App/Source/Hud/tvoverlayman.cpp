// The TV overlay manager: which page may show and when, the per-frame step, the background
// quads the pages stand on, and the pit board's captured texts. The fonts are in
// tvoverlayfonts.cpp.
#include "App/Source/Hud/tvoverlayman.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Hud/tvoverlaypage.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubePolygon.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Game modes: the values of "Settings Type".
constexpr int kGameModeCount = 11;

// The pit board's gap text when there is no car ahead.
constexpr const char* kNoGapText = " -:--.-";
constexpr const char* kBlankGapText = "       ";

// The Toggle Track Map message.
constexpr int kTrackMapMessageLevel = 3;
constexpr uint32_t kTrackMapMessageColour = 0xFFA2D700;
constexpr float kTrackMapMessageTime = 5.0f;
// Below this playback rate a viewed replay is standing or crawling.
constexpr float kReplayStillRate = 1.07f;

// A quad of no picture, and one whose picture did not load.
constexpr uint32_t kMissingTextureColour = 0x80000000;
constexpr uint32_t kQuadColour = 0xFFFFFFFF;
constexpr int32_t kQuadDepth = 1;

// Where a background kind is placed. Sizes and positions are reference units; kinds whose
// place depends on the HUD layout or the screen are placed by PlaceBackground.
struct BackgroundKind {
    bool exists;
    const char* texture; // null: no picture
    uint32_t colour;
    float x, y, width, height;
};
constexpr BackgroundKind kBackgrounds[TvOverlayMan::kBackgroundKindCount] = {
    {false, nullptr, 0, 0, 0, 0, 0},
    {false, nullptr, 0, 0, 0, 0, 0},
    {true, "MOTECHUD.DDS", kQuadColour, 0, 0, 1024, 768},
    {false, nullptr, 0, 0, 0, 0, 0},
    {false, nullptr, 0, 0, 0, 0, 0},
    {true, "DIALHUD.DDS", kQuadColour, 0, -256, 1024, 1024},
    {true, nullptr, 0x60000000, 0, 0, 0, 0},
    {true, "DIALHUDMIN.DDS", kQuadColour, 512, 256, 512, 512},
    {true, "PITMENU.DDS", kQuadColour, 0, 0, 1280, 1024},
    {true, nullptr, 0x80000000, 0, 0, 1024, 50},
    {true, "Hud_PitBoard_Background.tga", kQuadColour, 0, 0, 232, 67},
    {true, "ESCMENU.DDS", kQuadColour, 0, 0, 1024, 768},
    {true, "MenuArt_ReplayMode_In-game_Border.tga", kQuadColour, 0, 640, 1024, 128},
    {true, "HUD_Classification_Background.tga", kQuadColour, 0, 0, 232, 128},
    {true, "pylox_MenuArt_GridOrder_Background.tga", kQuadColour, 0, 0, 628, 732},
    {true, "HUD_PitWindow_Background.tga", kQuadColour, 792, 77, 232, 38},
};
// The order Init loads them in.
constexpr int kBackgroundLoadOrder[] = {0, 1, 2, 5, 7, 6, 8, 11, 10, 12, 9, 13, 14, 15};

constexpr int kPitBoardKind = 10;
constexpr int kReplayBorderKind = 12;
constexpr int kClassificationKind = 13;
constexpr int kPitWindowKind = 15;
constexpr int kDimBandKind = 9;
constexpr int kEscMenuKind = 11;
constexpr int kGridOrderKind = 14;

// The lowered places of the layout-dependent quads, in reference units.
constexpr float kPitBoardLowY = 151.0f;
constexpr float kClassificationHighY = 15.0f;
constexpr float kClassificationLowY = 122.0f;
constexpr float kPitWindowY = 77.0f;

bool PitBoardHigh(int layout) { return layout == 0 || layout == 4 || layout == 7; }
bool ClassificationLow(int layout) { return layout == 1 || layout == 2 || layout == 5; }

struct OverlayState {
    int currentPage = -1;
    int currentHeader = -1;
    bool hudAllowed = false;
    int32_t drivingSchoolFlag = 0;
    std::unique_ptr<TvOverlayPageMotecHUD> raceHudPage;
    std::unique_ptr<TvOverlayPageBase> pages[TvOverlayMan::kPageCount];
    std::unique_ptr<TvOverlayPageBase> headers[TvOverlayMan::kHeaderCount];
    std::unique_ptr<TvOverlayPageBase> escMenu;
    std::unique_ptr<TvOverlayPageBase> drivingSchool;
    std::unique_ptr<TvOverlayPageBase> pitBoard;
    bool pitBoardShown = false;
    bool pitWindowShown = false;
    int pitBoardLayout = TvOverlayMan::kLayoutNever;
    int pitWindowLayout = TvOverlayMan::kLayoutNever;
    int hudLayout = 0;
    int classificationLayout = TvOverlayMan::kLayoutNever;
    float showDelay = TvOverlayMan::kShowDelay;
    bool hudMarker = false;
    bool escMenuShown = false;
    char gapText[64] = {};
    int pitBoardPosition = 1;
    bool layoutDirty = false;
    std::unique_ptr<ScreenQuad> backgrounds[TvOverlayMan::kBackgroundKindCount];
};

OverlayState& State()
{
    static OverlayState state;
    return state;
}

float TvoverlaymanFrameTime() { return static_cast<float>(gVidMan.GetFrameTimeStep()); }
int GameMode() { return gPlayerFile.GetGameMode(); }
bool ForcedPitStop() { return gPlayerFile.OfCurrentMode(pf::ForcePitStop).Get(); }
bool ViewingReplay() { return ReplayManager::IsViewingSession(); }

// The page an index addresses (-1 the race HUD page); null outside -1..25.
TvOverlayPageBase* PageAt(int index)
{
    OverlayState& state = State();
    if (index == TvOverlayMan::kRaceHudPage)
        return state.raceHudPage.get();
    if (index < 0 || index >= TvOverlayMan::kPageCount)
        return nullptr;
    return state.pages[index].get();
}

// Writes the quad's four corners at sub-pixel places: the pit board sits half a pixel in
// from the right edge.
void PlaceQuad(ScreenQuad& quad, float x, float y, float width, float height)
{
    quad.x = static_cast<int32_t>(x);
    quad.y = static_cast<int32_t>(y);
    quad.width = static_cast<int32_t>(width);
    quad.height = static_cast<int32_t>(height);
    quad.depth = kQuadDepth;
    if (!quad.polygon)
        return;
    const float z = static_cast<float>(kQuadDepth);
    quad.polygon->SetScreenVertex(0, x, y, z, 0.0f, 0.0f, quad.colour);
    quad.polygon->SetScreenVertex(1, x, y + height, z, 0.0f, 1.0f, quad.colour);
    quad.polygon->SetScreenVertex(2, x + width, y + height, z, 1.0f, 1.0f, quad.colour);
    quad.polygon->SetScreenVertex(3, x + width, y, z, 1.0f, 0.0f, quad.colour);
}

// Places a kind's quad for the screen and, for the layout-dependent kinds, the HUD layout.
void PlaceBackground(int kind, ScreenQuad& quad, int layout)
{
    const BackgroundKind& table = kBackgrounds[kind];
    const float sx = TvOverlayMan::GetScaleX();
    const float sy = TvOverlayMan::GetScaleY();
    const float screenWidth = static_cast<float>(gVidMan.GetScreenWidth());
    const float left = TvOverlayMan::GetScreenLeft();
    float x = table.x * sx;
    float y = table.y * sy;
    float width = table.width * sx;
    float height = table.height * sy;
    switch (kind) {
    case kPitBoardKind:
        x = screenWidth - left - width - 0.5f;
        y = PitBoardHigh(layout) ? 0.0f : kPitBoardLowY * sy;
        break;
    case kClassificationKind:
        x = left;
        y = (ClassificationLow(layout) ? kClassificationLowY : kClassificationHighY) * sy;
        break;
    case kPitWindowKind:
        y = (PitBoardHigh(layout) ? kPitWindowY : kPitWindowY + kPitBoardLowY) * sy;
        break;
    case kGridOrderKind:
        x = screenWidth / 2.0f - 314.0f * sx;
        break;
    case kEscMenuKind:
        width = screenWidth;
        height = static_cast<float>(gVidMan.GetScreenHeight());
        break;
    default:
        break;
    }
    PlaceQuad(quad, x, y, width, height);
}

// The layout memory of a layout-dependent kind; null for the others.
int* LayoutMemory(int kind)
{
    OverlayState& state = State();
    switch (kind) {
    case kPitBoardKind: return &state.pitBoardLayout;
    case kClassificationKind: return &state.classificationLayout;
    case kPitWindowKind: return &state.pitWindowLayout;
    default: return nullptr;
    }
}

// The cockpit archive a car may carry its own overlay pictures in, opened for the time the
// backgrounds load.
class CockpitArchive {
public:
    CockpitArchive()
    {
        const VehicleInfo* vehicle = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get());
        char name[cubeFileLocator::kPathSize];
        if (vehicle && TvOverlayMan::GetCockpitArchiveName(vehicle->filePath.c_str(), name, sizeof(name)))
            GetFileLocator().OpenArchive(&archive_, name, 0, 1);
    }
    ~CockpitArchive()
    {
        if (archive_)
            GetFileLocator().RemoveArchive(archive_, 0);
    }
    CockpitArchive(const CockpitArchive&) = delete;
    CockpitArchive& operator=(const CockpitArchive&) = delete;

private:
    cubeMasArchive* archive_ = nullptr;
};

// Loads the quad of a kind; a car's own pictures are found while its cockpit archive is
// open.
void LoadBackgroundQuad(int kind)
{
    if (kind < 0 || kind >= TvOverlayMan::kBackgroundKindCount)
        return;
    std::unique_ptr<ScreenQuad>& slot = State().backgrounds[kind];
    slot.reset();
    const BackgroundKind& table = kBackgrounds[kind];
    if (!table.exists)
        return;
    auto quad = std::make_unique<ScreenQuad>();
    // The textured kinds are named bare: the data folders this program keeps its art in
    // are on the locator's search path.
    if (quad->Create(table.colour, table.texture, 0, 0, kQuadDepth, 0, 0, 0) != 0) {
        quad->Destroy();
        if (quad->Create(kMissingTextureColour, nullptr, 0, 0, kQuadDepth, 0, 0, 0) != 0)
            return;
    }
    int* memory = LayoutMemory(kind);
    PlaceBackground(kind, *quad, memory ? *memory : State().hudLayout);
    slot = std::move(quad);
}

// Whether HUD toggling is held off: the menus lock the game mode while they prepare one,
// and an input capture keeps the keys for itself. Neither is kept by this program yet.
bool HudToggleBlocked() { return false; }

// Whether the input system keeps the cursor where it is.
bool CursorLocked() { return false; }

void StepCurrentPage(OverlayState& state)
{
    if (state.currentPage == -1)
        return;
    if (state.showDelay > 0.0f) {
        state.showDelay -= TvoverlaymanFrameTime();
        return;
    }
    TvOverlayPageBase* page = PageAt(state.currentPage);
    if (!page) {
        state.currentPage = -1;
        return;
    }
    if (page->Run() == 1) {
        state.currentPage = -1;
        state.showDelay = TvOverlayMan::kShowDelay;
    }
}

void StepHeader(OverlayState& state)
{
    if (state.currentHeader < 0 || state.currentHeader >= TvOverlayMan::kHeaderCount)
        return;
    TvOverlayPageBase* header = state.headers[state.currentHeader].get();
    if (!header)
        return;
    if (header->Run() == 1)
        state.currentHeader = -1;
}

int HudLayoutOfFrame(const OverlayState& state)
{
    if (!state.hudAllowed)
        return 0;
    const Slot* viewed = gDynMan.GetViewedSlot();
    if (viewed && viewed->GetVehicle().GetGraphics().viewMode == 1 && gPlayerFile[pf::InCarDash].Get() == 0)
        return 0;
    return static_cast<int>(gPlayerFile[pf::HUD].GetNumber());
}

void StepTrackMap()
{
    if (!gGame.IsFeatureEnabled("TRACKMAP"))
        return;
    const int32_t shown = gPlayerFile.OfCurrentMode(pf::ShowTrackMap).Get();
    if (shown == 0)
        return;
    TrackMap::SetRotating(shown == 2);
    TrackMap::FadeIn(1.0f);
    TrackMap::Update(TvoverlaymanFrameTime());
}

// The next value of a HUD choice: one on, 7 wrapping to 0.
int32_t NextHud(int32_t value) { return value >= TvOverlayMan::kHudLayoutCount - 1 ? 0 : value + 1; }

void ToggleHud()
{
    if (!HWInput::GetControl(pf::kCtlToggleHUD).digitalValue || HudToggleBlocked())
        return;
    auto& field = ViewingReplay() ? gPlayerFile[pf::ReplayHUD] : gPlayerFile[pf::HUD];
    field.Set(NextHud(field.GetNumber()));
}

void ToggleTrackMap()
{
    if (!HWInput::GetControl(pf::kCtlToggleTrackMap).digitalValue || ViewingReplay())
        return;
    auto& field = gPlayerFile.OfCurrentMode(pf::ShowTrackMap);
    const int32_t old = field.Get();
    const int32_t next = old == 0 ? 1 : old == 1 ? 2 : 0;
    field.Set(next);
    if (next == 0)
        TrackMap::ResetMarkers();

    // Each translation is taken before the next: the dictionary hands out one buffer.
    const std::string title = Dictionary::Translate("Track Map");
    const std::string stateName = Dictionary::Translate(next == 1 ? "Static" : next == 2 ? "Rotating" : "Off");
    // The previous state's message gives way to the new one.
    for (const MessageRecord& shown : MessageCenter::GetMessages())
        if (!title.empty() && shown.text.compare(0, title.size(), title) == 0) {
            const std::string text = shown.text;
            MessageCenter::RemoveMessage(text.c_str());
            break;
        }
    const std::string message = title + ": " + stateName;
    MessageCenter::Post(message.c_str(), kTrackMapMessageLevel, kTrackMapMessageColour, kTrackMapMessageTime);
}

// A viewed replay that stands still shows no HUD that needs a running car.
void CorrectReplayHud()
{
    if (!ViewingReplay() || ReplayManager::IsPlaybackState() || !(ReplayManager::GetRate() < kReplayStillRate))
        return;
    auto& replayHud = gPlayerFile[pf::ReplayHUD];
    switch (replayHud.GetNumber()) {
    case 1:
    case 3: replayHud.Set(4); break;
    case 2: gPlayerFile[pf::HUD].Set(0); break;
    case 5:
    case 6: gPlayerFile[pf::HUD].Set(7); break;
    default: break;
    }
}

void StepCursorAndEscMenu(OverlayState& state)
{
    HWInput::HideCursor();
    const bool replayBorder =
        Letterbox::current > 0.0f && ReplayManager::IsPlaybackState() && ReplayManager::GetBorderFlag() != 0;
    if (ViewingReplay() || replayBorder) {
        if (!CursorLocked())
            HWInput::ShowCursor();
        return;
    }
    if (state.escMenuShown && state.escMenu) {
        HWInput::ShowCursor();
        state.escMenu->Run();
    }
}

} // namespace

// ---- Session life ----

int TvOverlayMan::Init()
{
    Release();
    OverlayState& state = State();
    state.pitBoardLayout = state.pitWindowLayout = state.classificationLayout = kLayoutNever;
    const float scale = static_cast<float>(gVidMan.GetScreenHeight()) / kReferenceHeight;
    SetScale(scale, scale);
    LoadFonts();
    {
        // One opening of the car's cockpit archive serves every kind.
        const CockpitArchive cockpit;
        for (int kind : kBackgroundLoadOrder)
            LoadBackgroundQuad(kind);
    }
    CreateOverlays();
    ShowPage(kRaceHudPage, false);
    return 0;
}

long TvOverlayMan::CreateOverlays()
{
    OverlayState& state = State();
    const int mode = GameMode();
    for (int i = 0; i < kPageCount; ++i)
        state.pages[i].reset(IsPageAllowed(i, mode) ? CreatePage(i) : nullptr);
    for (int i = 0; i < kHeaderCount; ++i)
        state.headers[i].reset(CreateHeader(i));
    state.raceHudPage = std::make_unique<TvOverlayPageMotecHUD>();
    state.pitBoard = std::make_unique<TvOverlayPagePitBoard>();
    state.escMenu = std::make_unique<TvEscMenu>();
    state.drivingSchool = std::make_unique<TvOverlayPageDrivingSchool>();
    return 0;
}

void TvOverlayMan::Release()
{
    OverlayState& state = State();
    // Every font kind goes, the icon font and kind 6 too, so that each session's load
    // takes the same references it gives back.
    ReleaseFonts();
    for (std::unique_ptr<ScreenQuad>& quad : state.backgrounds)
        quad.reset();
    for (std::unique_ptr<TvOverlayPageBase>& page : state.pages)
        page.reset();
    for (std::unique_ptr<TvOverlayPageBase>& header : state.headers)
        header.reset();
    state.raceHudPage.reset();
    state.escMenu.reset();
    state.drivingSchool.reset();
    state.pitBoard.reset();
}

void TvOverlayMan::ResetPages()
{
    OverlayState& state = State();
    for (std::unique_ptr<TvOverlayPageBase>& page : state.pages)
        if (page)
            page->Restart();
    if (state.pitBoard)
        state.pitBoard->Restart();
}

void TvOverlayMan::Update()
{
    OverlayState& state = State();
    // The local player's one-by-one countdown; the race HUD draws its start code.
    HillClimbStart::UpdatePlayerStart();
    StepCurrentPage(state);
    StepHeader(state);
    state.hudLayout = HudLayoutOfFrame(state);
    StepTrackMap();
    if (state.hudAllowed && state.currentPage != 0 && state.raceHudPage)
        state.raceHudPage->DrawRaceHud();
    ToggleHud();
    ToggleTrackMap();
    CorrectReplayHud();
    StepCursorAndEscMenu(state);
    if (state.pitBoardShown && state.pitBoard)
        state.pitBoard->Run();
}

void TvOverlayMan::Reset()
{
    Release();
    State() = OverlayState{};
    SetScale(1.0f, 1.0f);
}

// ---- Pages ----

bool TvOverlayMan::IsPageAllowed(int index, int gameMode)
{
    if (index < 0 || index >= kPageCount)
        return false;
    switch (gameMode) {
    case 1:
    case 7:
    case 8:
        switch (index) {
        case 1: case 3: case 6: case 7: case 9: case 10: case 11: case 12: case 20: case 21: case 22: case 23:
        case 25: return true;
        default: return false;
        }
    case 2: return index <= 1 || (index >= 6 && index <= 19) || index >= 24;
    case 3:
    case 4:
    case 5: return true;
    case 10:
        return index == 0 || index == 1 || index == 8 || (index >= 12 && index <= 18) || index == 24;
    default: return false;
    }
}

int TvOverlayMan::ShowPage(int index, bool immediate)
{
    OverlayState& state = State();
    // The numbers come from track data too (the cinematic scripts' "Overlay"): one outside
    // the pages reads nothing.
    if (index < kRaceHudPage || index >= kPageCount)
        return 1;
    TvOverlayPageBase* page = PageAt(index);
    const bool accepted = page && gPlayerFile[pf::BroadcastOverlay].Get() != 0 &&
                          (state.currentPage == -1 || GetPriority(state.currentPage) < GetPriority(index) ||
                           state.currentPage == index) &&
                          !AutoLaunch::IsRunningQuickRaceOrReplay();
    if (!accepted) {
        if (index == kRaceHudPage)
            state.currentPage = -1;
        return 1;
    }
    state.showDelay = immediate ? 0.0f : kShowDelay;
    state.currentPage = index;
    page->elapsed = 0.0f;
    page->OnShow();
    return 0;
}

int TvOverlayMan::GetPriority(int index)
{
    switch (index) {
    case 0: return 100;
    case 2:
    case 13: return 49;
    case 6: return 53;
    case 7:
    case 8:
    case 19:
    case 25: return 51;
    case 17: return 52;
    default: return index >= 0 && index < kPageCount ? 50 : 0;
    }
}

void TvOverlayMan::HideIfInterruptible()
{
    OverlayState& state = State();
    if (state.currentPage == -1)
        return;
    TvOverlayPageBase* page = PageAt(state.currentPage);
    if (page && page->OnNextSubject() == 1)
        state.currentPage = -1;
}

int TvOverlayMan::GetCurrentPage() { return State().currentPage; }
TvOverlayPageBase* TvOverlayMan::GetPage(int index) { return PageAt(index); }
float TvOverlayMan::GetShowDelay() { return State().showDelay; }

// ---- Letterbox headers ----

int TvOverlayMan::SelectHeader(int index)
{
    if (index == -1 || GetHeader(index))
        State().currentHeader = index;
    return index;
}
int TvOverlayMan::GetSelectedHeader() { return State().currentHeader; }
TvOverlayPageBase* TvOverlayMan::GetHeader(int index)
{
    return index >= 0 && index < kHeaderCount ? State().headers[index].get() : nullptr;
}

// ---- Fixed pages ----

TvOverlayPageBase* TvOverlayMan::GetRaceHudPage() { return State().raceHudPage.get(); }
TvOverlayPageBase* TvOverlayMan::GetPitBoardPage() { return State().pitBoard.get(); }
TvOverlayPageBase* TvOverlayMan::GetEscMenuPage() { return State().escMenu.get(); }
TvOverlayPageBase* TvOverlayMan::GetDrivingSchoolPage() { return State().drivingSchool.get(); }

// ---- Flags ----

void TvOverlayMan::SetHudAllowed(bool allowed) { State().hudAllowed = allowed; }
bool TvOverlayMan::IsHudAllowed() { return State().hudAllowed; }
void TvOverlayMan::SetDrivingSchoolFlag(int32_t flag) { State().drivingSchoolFlag = flag; }
int32_t TvOverlayMan::GetDrivingSchoolFlag() { return State().drivingSchoolFlag; }
void TvOverlayMan::SetEscMenuShown(bool shown)
{
    CamMan::SetMouseLook(false);
    State().escMenuShown = shown;
}
bool TvOverlayMan::IsEscMenuShown() { return State().escMenuShown; }
void TvOverlayMan::SetHudMarker(bool on) { State().hudMarker = on; }
bool TvOverlayMan::GetHudMarker() { return State().hudMarker; }
int TvOverlayMan::GetHudLayout() { return State().hudLayout; }

// ---- The pit board ----

void TvOverlayMan::ShowPitBoard(bool show)
{
    OverlayState& state = State();
    if (show) {
        char gap[sizeof(state.gapText)] = {};
        OnScreen::FormatGapAheadShort(gap, sizeof(gap));
        SetGapText(gap);
        const Slot* viewed = gDynMan.GetViewedSlot();
        state.pitBoardPosition = viewed ? viewed->GetRaceStatus().position : state.pitBoardPosition;
    }
    state.pitBoardShown = show;
    if (ForcedPitStop())
        state.pitWindowShown = show;
}
bool TvOverlayMan::IsPitBoardShown() { return State().pitBoardShown; }
bool TvOverlayMan::IsPitWindowShown() { return State().pitWindowShown; }
int TvOverlayMan::GetPitBoardPosition() { return State().pitBoardPosition; }

void TvOverlayMan::SetGapText(const char* text)
{
    char* gap = State().gapText;
    // No car ahead: the board shows an empty field rather than a dashed time.
    if (!text || std::strcmp(text, kNoGapText) == 0)
        text = kBlankGapText;
    std::snprintf(gap, sizeof(State().gapText), "%s", text);
}

void TvOverlayMan::GetGapText(char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%s", State().gapText);
}

// ---- Background quads ----

bool TvOverlayMan::GetCockpitArchiveName(const char* vehiclePath, char* out, size_t size)
{
    if (!out || size == 0)
        return false;
    out[0] = '\0';
    if (!vehiclePath || !*vehiclePath)
        return false;
    // The extension is cut from the file name only: a dot in a folder name stays.
    const char* dot = std::strrchr(GetFileNamePart(vehiclePath), '.');
    const size_t stemLength = dot ? static_cast<size_t>(dot - vehiclePath) : std::strlen(vehiclePath);
    const int written =
        std::snprintf(out, size, "%.*s%s", static_cast<int>(stemLength), vehiclePath, kCockpitArchiveSuffix);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

int TvOverlayMan::LoadBackground(int kind)
{
    const CockpitArchive cockpit;
    LoadBackgroundQuad(kind);
    return 0;
}

int TvOverlayMan::DrawBackground(int kind)
{
    if (kind < 0 || kind >= kBackgroundKindCount || !cubeEngine::GetInstance())
        return 1;
    OverlayState& state = State();
    ScreenQuad* quad = state.backgrounds[kind].get();
    if (!quad || !quad->polygon)
        return 1;
    switch (kind) {
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case kEscMenuKind:
    case kGridOrderKind: break;
    case kDimBandKind:
        quad->colour = kBackgrounds[kind].colour;
        PlaceBackground(kind, *quad, state.hudLayout);
        break;
    case kReplayBorderKind:
        if (ReplayManager::GetBorderFlag() != 1)
            return 1;
        break;
    case kPitBoardKind:
    case kClassificationKind:
    case kPitWindowKind: {
        if (kind == kPitBoardKind && ReplayManager::IsPlaybackState())
            return 1;
        if (kind == kPitWindowKind && !ForcedPitStop())
            return 1;
        int* memory = LayoutMemory(kind);
        if (*memory != state.hudLayout) {
            PlaceBackground(kind, *quad, state.hudLayout);
            *memory = state.hudLayout;
        }
        break;
    }
    default: return 1;
    }
    quad->Draw(nullptr);
    return 0;
}

const ScreenQuad* TvOverlayMan::GetBackground(int kind)
{
    return kind >= 0 && kind < kBackgroundKindCount ? State().backgrounds[kind].get() : nullptr;
}

// ---- Screen ----

float TvOverlayMan::GetScreenLeft()
{
    return gVidMan.IsTripleScreen() ? static_cast<float>(gVidMan.GetScreenWidth()) / 3.0f : 0.0f;
}

float TvOverlayMan::GetReplayOffset()
{
    if (!ViewingReplay() || std::strstr(ReplayManager::GetScreenPageName(), "MAX"))
        return 0.0f;
    return ReplayManager::GetScreenPageOffset();
}

// ---- Kept for later pages ----

void TvOverlayMan::SetLayoutDirty()
{
    // The camera asks for a new layout whenever it sets up a view the overlay is drawn
    // over: every camera frame, a letterbox change and the onboard places. That first
    // view is also what lets the race HUD show, so the request raises the HUD's flag too.
    OverlayState& state = State();
    state.layoutDirty = true;
    state.hudAllowed = true;
}
void TvOverlayMan::ClearLayoutDirty() { State().layoutDirty = false; }
bool TvOverlayMan::IsLayoutDirty() { return State().layoutDirty; }

} // namespace tarn
