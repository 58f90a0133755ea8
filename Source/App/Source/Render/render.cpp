#include "App/Source/Render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Framework/Matrix33.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

// The keys, as the keyboard numbers them.
constexpr int kKeyLeftAlt = 0x38;
constexpr int kKeyF12 = 0x58;

constexpr float kPi = std::numbers::pi_v<float>;
// The kind of the engine cameras that ride on a car; the trackside ones draw every car.
constexpr int32_t kOnboardCameraKind = 0;

// The capture picture's name as the game writes names, below the user folder.
constexpr const char* kCaptureNameFormat = "%s\\VidCap_%06d.bmp";
constexpr int kCaptureNameSize = VidMan::kNameSize;

// The scores of the frame and their sorted copy, kept between frames so that the limit
// allocates nothing.
float gScores[Render::kListEntries];
float gSorted[Render::kListEntries];

VehGraphics* GraphicsOfEntry(int n)
{
    Slot* slot = gDynMan.GetListEntry(n);
    return slot ? &slot->GetVehicle().GetGraphics() : nullptr;
}

// The car's main instance hidden with everything attached, not rendered, its shadows off.
void HideCar(VehGraphics& graphics)
{
    if (!graphics.root)
        return;
    graphics.root->SetVisibility(0, 0, 1);
    graphics.root->SetShadowActive(false, true);
}

// The car drawn again the way its view mode draws it.
void ShowCar(VehGraphics& graphics) { graphics.SetViewMode(graphics.viewMode, true); }

} // namespace

void Render::Init() { TRACE(2, "Entered Render::Init()"); }

void Render::Restart()
{
    TRACE(2, "Entered Render::Restart()");
    std::fill(std::begin(drawnFlags), std::end(drawnFlags), uint8_t{1});
}

void Render::Post() { TRACE(2, "Entered Render::Post()"); }

void Render::Reset()
{
    std::fill(std::begin(drawnFlags), std::end(drawnFlags), uint8_t{0});
    limitVehicles = 1;
}

void Render::SetScreenFade(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->SetScreenFadeColour(red, green, blue, alpha);
}

// ================================ The frame ================================

void Render::Frame()
{
    // A dedicated server, or a frame before the track is loaded, has nothing to draw.
    cubeScene* scene = gVidMan.GetTrackScene();
    if (!scene)
        return;

    if (HWInput::KeyEvent(kKeyLeftAlt) && HWInput::KeyEvent(kKeyF12))
        ToggleLimit();
    if (limitVehicles && gPlayerFile.GetGameMode() != kModeReplay && !ReplayManager::IsPlaybackState())
        LimitVisibleVehicles();

    scene->Render(0);
    // The picture is taken before lens flare, HUD and menus are drawn over the scene.
    if (gVidMan.IsCapturing())
        WriteCapturePicture();
    LensFlare::Render();
}

void Render::ToggleLimit()
{
    limitVehicles = limitVehicles ? 0 : 1;
    for (int n = 0; n < kListEntries; ++n) {
        VehGraphics* graphics = GraphicsOfEntry(n);
        if (!graphics)
            continue;
        if (limitVehicles) {
            if (graphics->root)
                graphics->root->flags &= ~kInstanceExcluded;
            ShowCar(*graphics);
        } else {
            if (graphics->root)
                graphics->root->flags |= kInstanceExcluded;
            HideCar(*graphics);
        }
    }
    // Every car is drawn again now: the next limited frame must see them so, or the
    // surplus cars it should hide would stay on screen.
    if (limitVehicles)
        std::fill(std::begin(drawnFlags), std::end(drawnFlags), uint8_t{1});
}

bool Render::CaptureFileName(char* out, size_t size, const char* folder, int32_t frame)
{
    if (!out || size == 0)
        return false;
    const int length = std::snprintf(out, size, kCaptureNameFormat, folder ? folder : "", frame);
    // A name cut short would name another picture, or none of this capture's.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void Render::WriteCapturePicture()
{
    char name[kCaptureNameSize];
    if (!CaptureFileName(name, sizeof name, gVidMan.GetCaptureFolder(), gVidMan.GetCaptureFrame())) {
        TRACE(1, "Video capture picture %d not written: its name does not fit", gVidMan.GetCaptureFrame());
        return;
    }
    cubeSurface* backBuffer = cubeEngine::GetScreenSurface(0);
    if (!backBuffer)
        return;
    const std::string path = gConfig.GetUserDir() + ToSystemPath(name);
    if (backBuffer->SaveToFile(path.c_str(), 0, 0, gVidMan.GetScreenWidth(), gVidMan.GetScreenHeight()) != 0)
        TRACE(1, "Video capture picture %s not written", path.c_str());
}

// ================================ The visible-vehicle limit ================================

void Render::LimitVisibleVehicles()
{
    const int cars = std::clamp(gDynMan.GetActiveCount(), 0, kListEntries);
    const int limit = std::max(static_cast<int>(gPlayerFile[pf::MaxVisibleVehicles].Get()), 0);
    const kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();

    bool everyCar = cars <= limit || (camera && camera->kind != kOnboardCameraKind);
    float threshold = 0.0f;
    if (!everyCar) {
        const Slot* viewed = gDynMan.GetViewedSlot();
        if (!camera || !viewed)
            return;
        const Vec3& reference = viewed->GetVehicle().GetPosition();
        const Vec3& angles = camera->orientation;
        // Without a reference every score would be lost; the cars stay as they are.
        if (!IsFinite(reference) || !IsFinite(angles))
            return;
        const Matrix33 axes = Matrix33FromEuler(Vec3(angles.x, kPi - angles.y, angles.z));

        for (int n = 0; n < cars; ++n) {
            Slot* slot = gDynMan.GetListEntry(n);
            float score = std::numeric_limits<float>::infinity();
            if (slot) {
                const Vehicle& car = slot->GetVehicle();
                Vec3 offset = axes.LocalOffset(reference, car.GetPosition());
                if (offset.z < 0.0f)
                    offset.z *= kBehindFactor;
                score = offset.Length();
                if (car.IsAtGarageSpot())
                    score *= kGarageFactor;
                if (drawnFlags[n])
                    score -= kDrawnBonus;
                // A car somewhere not finite cannot be placed: it goes first, and the
                // sort keeps a proper order for the others.
                if (!std::isfinite(score))
                    score = std::numeric_limits<float>::infinity();
            }
            gScores[n] = score;
            gSorted[n] = score;
        }
        // The (limit + 1)-th smallest score: the cars strictly below it are drawn, so
        // exactly limit cars when no scores tie.
        std::nth_element(gSorted, gSorted + limit, gSorted + cars);
        threshold = gSorted[limit];
    }

    for (int n = 0; n < cars; ++n) {
        VehGraphics* graphics = GraphicsOfEntry(n);
        if (!graphics)
            continue;
        const uint8_t wanted = everyCar || gScores[n] < threshold ? 1 : 0;
        if (wanted == drawnFlags[n])
            continue;
        drawnFlags[n] = wanted;
        if (wanted)
            ShowCar(*graphics);
        else
            HideCar(*graphics);
    }
}

} // namespace tarn
