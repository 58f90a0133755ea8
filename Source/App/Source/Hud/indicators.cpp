/*
 * Keeps the icons and display state of the corner and pit-exit indicators, each in one static
 * object reached through an accessor. Load reads the pictures and places their quads for the
 * current screen height, Show or Set chooses what is wanted, and the frame calls Update and Draw
 * decide whether it may be seen now. The setters store what they are given without checking it;
 * the range tests stand in the drawing methods, before the value is used as an index.
 */
#include "App/Source/Hud/indicators.h"

#include <array>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"

namespace tarn {

namespace {

// The order is the trigger codes' order: codes 100 to 105 are L1 to L6, 106 to 111 R1 to R6, 112
// to 114 LR and 115 to 117 RL.
constexpr std::array<const char*, CornerIndicator::kIconCount> kCornerFiles = {
    "CORNER_L1.TGA", "CORNER_L2.TGA", "CORNER_L3.TGA", "CORNER_L4.TGA",  "CORNER_L5.TGA",  "CORNER_L6.TGA",
    "CORNER_R1.TGA", "CORNER_R2.TGA", "CORNER_R3.TGA", "CORNER_R4.TGA",  "CORNER_R5.TGA",  "CORNER_R6.TGA",
    "CORNER_LR1.TGA", "CORNER_LR2.TGA", "CORNER_LR3.TGA", "CORNER_RL1.TGA", "CORNER_RL2.TGA", "CORNER_RL3.TGA"};
// Indexed by kLeft (0) and kRight (1), so the order must follow those constants.
constexpr std::array<const char*, 2> kPitExitFiles = {"PITEXIT_LEFT.TGA", "PITEXIT_RIGHT.TGA"};

// One centred icon: its texture and the screen polygon that shows it.
struct Icon {
    cubeTexture* texture = nullptr;
    cubePolygon* polygon = nullptr;
};

// The icons live in the game's icon folder, below the install prefix.
std::string IconPath(const char* file) { return gConfig.installFrom + gConfig.optionsFlags + file; }

// Loads an icon centred at the top of the screen; its top edge at top reference lines.
void LoadIcon(Icon& icon, const char* file, float scale, float top)
{
    const std::string path = IconPath(file);
    if (cubeEngine::LoadTexture(&icon.texture, path.c_str(), 0, 0, 0, 0, 0, CornerIndicator::kTextureCreationFlags,
                                kTextureLoadFullSize) != 0 ||
        !icon.texture) {
        if (icon.texture)
            cubeEngine::ReleaseTexture(icon.texture);
        icon.texture = nullptr;
        return;
    }
    // When only the polygon fails, the texture stays with the icon until ReleaseIcon; DrawIcon
    // looks at the polygon alone, so nothing is shown.
    if (cubeEngine::CreatePolygon(&icon.polygon, kPolygonScreen, icon.texture, CornerIndicator::kRenderFlags,
                                  CornerIndicator::kBlendWord) != 0 ||
        !icon.polygon) {
        icon.polygon = nullptr;
        return;
    }
    const float w = static_cast<float>(icon.texture->width) * scale;
    const float h = static_cast<float>(icon.texture->height) * scale;
    // On a screen 1024 wide, an icon 64 wide at scale 1 starts at 512 - 32 - 0.5 = 479.5.
    const float x = static_cast<float>(gVidMan.GetScreenWidth()) / 2.0f - w / 2.0f - 0.5f;
    const float y = top * scale - 0.5f;
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    icon.polygon->SetScreenVertex(0, x, y, 1.0f, 0.0f, 0.0f, kWhite);
    icon.polygon->SetScreenVertex(1, x, y + h, 1.0f, 0.0f, 1.0f, kWhite);
    icon.polygon->SetScreenVertex(2, x + w, y + h, 1.0f, 1.0f, 1.0f, kWhite);
    icon.polygon->SetScreenVertex(3, x + w, y, 1.0f, 1.0f, 0.0f, kWhite);
}

void ReleaseIcon(Icon& icon)
{
    // The polygon is destroyed before the texture it shows, and the icon is then emptied so that a
    // repeated release does nothing.
    if (icon.polygon)
        cubeEngine::DestroyPolygon(icon.polygon);
    if (icon.texture)
        cubeEngine::ReleaseTexture(icon.texture);
    icon = Icon{};
}

void DrawIcon(const Icon& icon)
{
    if (icon.polygon)
        icon.polygon->Draw(nullptr, cubeEngine::GetScreenView());
}

float ScreenScale()
{
    const int32_t height = gVidMan.GetScreenHeight();
    return height > 0 ? static_cast<float>(height) / 768.0f : 1.0f;
}

struct CornerState {
    // Any index outside the icon table, such as -1, means nothing is shown.
    int32_t index = -1;
    float timeLeft = CornerIndicator::kShowTime;
    float scaleX = 1.0f, scaleY = 1.0f;
    std::array<Icon, CornerIndicator::kIconCount> icons{};
};

struct PitExitState {
    int32_t direction = PitExitIndicator::kNone;
    float scaleX = 1.0f, scaleY = 1.0f;
    std::array<Icon, 2> icons{};
    // Not owned; Load, Reset and Release clear it, so the pointer is not kept past them.
    const Slot* slot = nullptr;
};

CornerState& Corner()
{
    static CornerState state;
    return state;
}

PitExitState& PitExit()
{
    static PitExitState state;
    return state;
}

} // namespace

// ---- CornerIndicator ----

const char* CornerIndicator::IconFile(int index)
{
    return index >= 0 && index < kIconCount ? kCornerFiles[static_cast<size_t>(index)] : nullptr;
}

void CornerIndicator::Load()
{
    // Releasing first keeps a second Load from leaking the icons of the one before.
    Release();
    CornerState& state = Corner();
    state.index = -1;
    state.timeLeft = kShowTime;
    // The scale is built into the corners here, so a change of screen height takes effect only
    // with another Load.
    state.scaleX = state.scaleY = ScreenScale();
    for (int i = 0; i < kIconCount; ++i)
        LoadIcon(state.icons[static_cast<size_t>(i)], kCornerFiles[static_cast<size_t>(i)], state.scaleY, kTop);
}

void CornerIndicator::Reset()
{
    Corner().index = -1;
    Corner().timeLeft = kShowTime;
}

void CornerIndicator::Show(int32_t code)
{
    // The full time is set again on each trigger, so a new corner replaces the icon and restarts
    // its countdown.
    Corner().timeLeft = kShowTime;
    Corner().index = code - kFirstCode;
}

void CornerIndicator::Update()
{
    CornerState& state = Corner();
    // This return comes before the countdown, so the remaining time also stands still behind the
    // escape menu and while a replay is viewed.
    if (state.index < 0 || state.index >= kIconCount || TvOverlayMan::IsEscMenuShown() ||
        ReplayManager::IsViewingSession())
        return;
    // The time is tested before it is reduced, so the frame that takes it below zero still draws
    // the icon and the next one resets.
    if (state.timeLeft < 0.0f) {
        Reset();
        return;
    }
    // Game time: the countdown stands still while the game is paused.
    state.timeLeft -= static_cast<float>(gVidMan.GetFrameTimeStep());
    DrawIcon(state.icons[static_cast<size_t>(state.index)]);
}

// Only the pictures go; the index and time keep their values until Load or Reset.
void CornerIndicator::Release()
{
    for (Icon& icon : Corner().icons)
        ReleaseIcon(icon);
}

int32_t CornerIndicator::GetIndex() { return Corner().index; }
float CornerIndicator::GetTimeLeft() { return Corner().timeLeft; }
cubePolygon* CornerIndicator::GetPolygon(int index)
{
    return index >= 0 && index < kIconCount ? Corner().icons[static_cast<size_t>(index)].polygon : nullptr;
}

// ---- PitExitIndicator ----

const char* PitExitIndicator::ArrowFile(int direction)
{
    return direction == kLeft || direction == kRight ? kPitExitFiles[static_cast<size_t>(direction)] : nullptr;
}

void PitExitIndicator::Load()
{
    Release();
    PitExitState& state = PitExit();
    state.direction = kNone;
    state.slot = nullptr;
    state.scaleX = state.scaleY = ScreenScale();
    for (int i = 0; i < 2; ++i)
        LoadIcon(state.icons[static_cast<size_t>(i)], kPitExitFiles[static_cast<size_t>(i)], state.scaleY, kTop);
}

void PitExitIndicator::Reset() { Set(kNone, nullptr); }

void PitExitIndicator::Set(int32_t direction, const Slot* slot)
{
    PitExit().direction = direction;
    PitExit().slot = slot;
}

int32_t PitExitIndicator::GetDirection() { return PitExit().direction; }
const Slot* PitExitIndicator::GetSlot() { return PitExit().slot; }

void PitExitIndicator::Draw()
{
    const PitExitState& state = PitExit();
    // The slot is tested before its vehicle is asked for, and the direction before it becomes an
    // array index.
    if (!state.slot || ReplayManager::IsViewingSession() || state.direction < kLeft || state.direction > kRight ||
        TvOverlayMan::IsEscMenuShown())
        return;
    if (!state.slot->GetVehicle().IsAtGarageSpot() || gDynMan.GetViewedSlot() != state.slot)
        return;
    DrawIcon(state.icons[static_cast<size_t>(state.direction)]);
}

void PitExitIndicator::Release()
{
    for (Icon& icon : PitExit().icons)
        ReleaseIcon(icon);
    // Dropping the slot here as well leaves no pointer to it once the icons are gone.
    Reset();
}

cubePolygon* PitExitIndicator::GetPolygon(int direction)
{
    return direction == kLeft || direction == kRight ? PitExit().icons[static_cast<size_t>(direction)].polygon
                                                     : nullptr;
}

} // namespace tarn
