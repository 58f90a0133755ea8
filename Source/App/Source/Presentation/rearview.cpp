// The rear view: where the scene's "REARVIEW" shows (a virtual mirror at the top of the
// screen or the cockpit's mirror glass), switching it on and off, and the two calls the
// engine makes before it draws the main view and the rear view.
#include <algorithm>
#include <cstdint>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/helmetvisor.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/viewcallbacks.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr const char* kRearViewName = "REARVIEW";
constexpr const char* kRearViewMainViewName = "MAINVIEW";
constexpr const char* kMirrorTexture = "MIRROR.BMP";
constexpr uint32_t kRearViewMirrorGrey = 0xff333333u;
// Pi divided by 180; the field of view in the player file is in degrees and the view takes
// radians.
constexpr float kRearViewDegreesToRadians = 0.01745433f;
// The virtual mirror: 0.12 of the screen high, 3.333333 times as wide, 2 % below the top;
// with the letterbox it sits inside the upper bar.
constexpr float kMirrorHeight = 0.12f;
constexpr float kMirrorAspect = 3.333333f;
constexpr float kMirrorTop = 0.02f;
constexpr float kLetterboxMirror[4] = {0.35f, 0.185f, 0.3f, 0.1f};
// Indexed by the MirrorDrawDistance setting, 0 to 3; a value outside that range gets
// kOtherFarDistance.
constexpr float kFarDistances[4] = {250.0f, 500.0f, 750.0f, 1000.0f};
constexpr float kOtherFarDistance = 500.0f;
// The near plane ConfigureRearView starts from. Switching the view on later replaces it with one
// of the two below.
constexpr float kMirrorNear = 0.5f;
constexpr float kActionNear = 1.5f;
constexpr float kCockpitNear = 1.0f;
// Engine render options: the main view's groups, and the option both views keep on.
constexpr uint32_t kRearViewMainViewGroups = 32;
constexpr uint32_t kSharedOption = 0x800000;
// "Self In ... Rearview": which pieces of the own car the mirror shows.
constexpr int32_t kSelfBody = 2;
// The two are bits and combine: a setting of 6 shows body and cockpit, 2 the body alone, 4 the
// cockpit alone.
constexpr int32_t kSelfCockpit = 4;
constexpr int32_t kSessionRunning = 5;
// The body piece whose presence tells a car with a bonnet of its own.
constexpr int kBonnetPiece = 5;

cubeScene* Scene() { return gVidMan.GetTrackScene(); }

bool VirtualMirror()
{
    return gPlayerFile[pf::ArcadeMode].Get() || gPlayerFile[pf::VirtualMirrors].Get();
}

bool LookingBack() { return CamMan::onboard && CamMan::onboard->lookBack; }

// The main view draws through MainViewRenderCallback.
void HookMainView(cubeScene& scene)
{
    if (cubeView* main = scene.FindView(kRearViewMainViewName))
        main->SetRenderCallback(MainViewRenderCallback, nullptr);
}

void FillGrey(cubeSurface* surface)
{
    if (surface)
        surface->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, kRearViewMirrorGrey);
}

// Null while no slot is viewed, so both render callbacks stop early and leave the cars' instances
// as they were.
VehGraphics* RearviewViewedCar()
{
    Slot* viewed = gDynMan.GetViewedSlot();
    return viewed ? &viewed->GetVehicle().GetGraphics() : nullptr;
}

// A null instance is passed over, which lets the callers name pieces a car may not have without
// testing for them first.
void RearviewShow(cubeInstance* instance, int visible, int rendered, int recursive = 0)
{
    if (instance)
        instance->SetVisibility(visible, rendered, recursive);
}

// The single suspension mesh when the car has one, else the wheels' arms: the front pair
// and the rear pair each as given.
void ShowSuspension(VehGraphics& car, int visible, int front, int rear)
{
    // A single mesh cannot be split front from rear, so it follows the rear value. In the cockpit
    // the main view passes front 1 and rear 0: separate front arms are drawn, a single mesh is
    // not.
    if (car.suspension) {
        RearviewShow(car.suspension, visible, rear);
        return;
    }
    for (int w = 0; w < VehGraphics::kWheels; ++w)
        RearviewShow(car.wheels[w].suspensionArm, visible, w < 2 ? front : rear);
}

} // namespace

// ---- Set-up ----

int AttachedCameraManager::SetUpMirror()
{
    cubeScene* scene = Scene();
    if (!scene)
        return 0;
    const bool virtualMirror = VirtualMirror();
    // A failed search is remembered with its scene and mirror kind. SetRearViewActive(true) comes
    // here whenever there is no rear view, and without this test each such call would repeat the
    // same fruitless lookups. A new scene or the other kind of mirror is searched again.
    if (!rearView && mirrorMissing_.scene == scene && mirrorMissing_.virtualMirror == virtualMirror)
        return 0;
    LookForMirror(scene, virtualMirror);
    mirrorMissing_ = rearView ? MirrorLookedAt{} : MirrorLookedAt{scene, virtualMirror};
    return 0;
}

// Two ways to the same view. The virtual mirror draws straight to the screen in a viewport of its
// own; the cockpit mirror draws into the glass texture. Either way the view is configured but left
// inactive, and SetRearViewActive turns it on.
void AttachedCameraManager::LookForMirror(cubeScene* scene, bool virtualMirror)
{
    // Cleared before the branches, so that just the path that finds both a drawable glass and a
    // view leaves it set.
    mirrorTexture = nullptr;
    if (virtualMirror) {
        rearView = scene->FindView(kRearViewName);
        if (rearView) {
            HookMainView(*scene);
            rearView->SetRenderTarget(cubeSurface::GetScreen());
            float x = kLetterboxMirror[0], y = kLetterboxMirror[1];
            float width = kLetterboxMirror[2], height = kLetterboxMirror[3];
            if (!gPlayerFile[pf::LetterboxMode].Get()) {
                const float screenWidth = static_cast<float>(gVidMan.GetScreenWidth());
                // The width in pixels comes from the screen's height, so the mirror keeps its
                // shape on wide screens. At 1920 by 1080, g is 1080 * 0.12 * 3.333333 = 432
                // pixels, which gives a width of 432 / 1920 = 0.225 and x = (1920 - 432) * 0.5 /
                // 1920 = 0.3875.
                const float g = static_cast<float>(gVidMan.GetScreenHeight()) * kMirrorHeight * kMirrorAspect;
                // A screen width of zero gives x and width 0 instead of a division by zero.
                x = screenWidth > 0.0f ? (screenWidth - g) * 0.5f / screenWidth : 0.0f;
                y = kMirrorTop;
                width = screenWidth > 0.0f ? g / screenWidth : 0.0f;
                height = kMirrorHeight;
            }
            rearView->SetViewport(x, y, width, height, kViewportFractions);
            ConfigureRearView();
            // This must come after ConfigureRearView, which sets the active state from the player
            // file.
            rearView->SetActive(false);
            // The picture goes to the screen in this mode, so a cockpit glass that exists is
            // painted plain grey.
            FillGrey(cubeTexture::FindByName(kMirrorTexture, 0));
        }
        return;
    }
    cubeTexture* glass = cubeTexture::FindByName(kMirrorTexture, 0);
    if (!glass)
        return;
    // Only a texture made to be drawn into can carry the mirror's picture.
    if (!(glass->creationFlags & kTextureRenderTarget)) {
        rearView = nullptr;
        if (gGame.GetState() != kSessionRunning)
            TRACE(1, "Error: INVALID MIRROR DETECTED");
        return;
    }
    rearView = scene->FindView(kRearViewName);
    if (rearView) {
        // Kept so that SetRearViewActive can grey the glass when the mirror goes off; in the
        // virtual mode it stays null and that fill does nothing.
        mirrorTexture = glass;
        rearView->SetRenderTarget(glass);
        HookMainView(*scene);
        ConfigureRearView();
        rearView->SetActive(false);
    }
    // Painted whether or not the scene has a rear view, so the glass shows grey until something is
    // drawn into it.
    FillGrey(glass);
    return;
}

void AttachedCameraManager::ConfigureRearView()
{
    if (!rearView)
        return;
    rearView->SetVerticalFOV(gPlayerFile[pf::RearviewHeight].Get() * kRearViewDegreesToRadians);
    rearView->SetActive(gPlayerFile[pf::Rearview].Get() != 0);
    rearView->SetRenderCallback(RearViewRenderCallback, nullptr);
    // A setting of 2 gives 750; 7 or -1 gives 500.
    const int32_t distance = gPlayerFile[pf::MirrorDrawDistance].Get();
    const float far = distance >= 0 && distance <= 3 ? kFarDistances[distance] : kOtherFarDistance;
    rearView->SetClipPlanes(kMirrorNear, far);
    rearView->SetDistanceScale(1.0f);
    // Particles are drawn in views that carry the camera flag.
    rearView->SetCameraFlag(gPlayerFile[pf::RearviewParticles].Get() != 0);
    // The planes are read back so that a clip setting of zero or less keeps the value chosen
    // above. With draw distance 1, front clip 0 and back clip 300 the planes end at 0.5 and 300.
    float nearClip = 0.0f, farClip = 0.0f;
    rearView->GetClipPlanes(&nearClip, &farClip);
    if (gPlayerFile[pf::RearviewFrontClip].Get() > 0.0f)
        nearClip = gPlayerFile[pf::RearviewFrontClip].Get();
    if (gPlayerFile[pf::RearviewBackClip].Get() > 0.0f)
        farClip = gPlayerFile[pf::RearviewBackClip].Get();
    rearView->SetClipPlanes(nearClip, farClip);
}

int AttachedCameraManager::SetRearViewActive(bool on)
{
    // The mirror is looked up at the first request to switch it on; a request to switch it off
    // never starts a search.
    if (!rearView && on)
        SetUpMirror();
    const bool virtualMirrors = gPlayerFile[pf::VirtualMirrors].Get();
    // Without virtual mirrors the picture belongs to the cockpit's glass, so a request from
    // another camera is turned into off.
    if (!virtualMirrors && current != kCockpit)
        on = false;
    // Holds the request as the camera test left it. An open menu can keep the view itself inactive
    // while this stays true.
    rearViewActive_ = on;
    if (rearView) {
        if (Options::IsMenuActive() && virtualMirrors) {
            rearView->SetActive(false);
        } else if (on) {
            rearView->SetActive(true);
            // The far plane is read first because the two can only be set together; the far
            // distance chosen in ConfigureRearView is passed back unchanged.
            float nearClip = 0.0f, farClip = 0.0f;
            rearView->GetClipPlanes(&nearClip, &farClip);
            const VehGraphics* car = RearviewViewedCar();
            const bool action = car && car->viewMode == VehGraphics::kViewModeCockpitBare;
            rearView->SetClipPlanes(action ? kActionNear : kCockpitNear, farClip);
        } else {
            rearView->SetActive(false);
        }
    }
    // A view that has stopped drawing would leave its last picture standing in the glass.
    if (!on)
        FillGrey(mirrorTexture);
    return 0;
}

bool AttachedCameraManager::IsVisorVisible() const
{
    if (CamMan::activeManager != this || !visor || !visor->instance)
        return false;
    // The rendered flag decides: an instance can have visible set and rendered clear, as the view
    // callbacks below do with the car's pieces.
    int visible = 0, rendered = 0;
    visor->instance->GetVisibility(&visible, &rendered);
    return rendered != 0;
}

void CamMan::ReleaseRearView()
{
    if (!onboard)
        return;
    // The view came from the scene by name, so it is switched off and let go here, not deleted.
    // With rearView null the next SetRearViewActive(true) goes through SetUpMirror again.
    if (onboard->rearView)
        onboard->rearView->SetActive(false);
    onboard->rearView = nullptr;
    onboard->mirrorTexture = nullptr;
    onboard->ForgetMirror();
}

// ---- The views' calls ----

void MainViewRenderCallback(cubeView*, void*)
{
    // Render options are shared by the engine's views, and the rear view switches this one off.
    // The main view therefore has to switch it on again before it draws.
    cubeEngine::SetRenderOption(kRearViewMainViewGroups, true);
    cubeEngine::SetRenderOption(kSharedOption, true);
    if (cubeScene* scene = Scene()) {
        // The rear view's callback disables shadows on this same scene, so the player's choice is
        // applied anew before each main view. The settings rise from 0, no shadow bits, through
        // moveable casters and static casters to 4, every shadow bit.
        switch (gPlayerFile[pf::Shadows].Get()) {
        case 0:
            scene->flags &= ~kSceneShadowBits;
            break;
        case 1:
            scene->flags = (scene->flags & ~kSceneStaticCastShadows) | kSceneMoveableCastShadows;
            // This call is what sets level 1 apart from level 2; the flags of the two are the
            // same.
            scene->SetMarkedShadowsOff(true);
            break;
        case 2:
            scene->flags = (scene->flags & ~kSceneStaticCastShadows) | kSceneMoveableCastShadows;
            break;
        case 3:
            scene->flags |= kSceneStaticCastShadows | kSceneMoveableCastShadows;
            break;
        case 4:
            scene->flags |= kSceneShadowBits;
            break;
        default:
            break;
        }
    }
    VehGraphics* car = RearviewViewedCar();
    if (!car)
        return;
    // Both views draw the same car instances, and each callback sets root, suspension and cockpit
    // for its own view. A piece set in one callback but not in the other would keep the other
    // view's state.
    switch (car->viewMode) {
    case VehGraphics::kViewModeCockpit:
    case VehGraphics::kViewModeCockpitBare:
        RearviewShow(car->root, 1, 0);
        // Looking back, the cockpit is not drawn, and the recursive flag is passed as well; the
        // forward view changes the cockpit without it.
        if (LookingBack())
            RearviewShow(car->cockpit, 1, 0, 1);
        else
            RearviewShow(car->cockpit, 1, 1);
        ShowSuspension(*car, 1, 1, 0);
        break;
    case VehGraphics::kViewModeExternal:
        RearviewShow(car->root, 1, 1);
        RearviewShow(car->cockpit, 1, 0);
        ShowSuspension(*car, 1, 1, 1);
        break;
    case VehGraphics::kViewModeTvCockpit: {
        const Slot* viewed = gDynMan.GetViewedSlot();
        const int32_t index = viewed ? viewed->GetVehicleIndex() : -1;
        const VehicleInfo* info =
            index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
        const bool bonnet = car->bodyParts[kBonnetPiece].instance != nullptr;
        // The vehicle's own flag wins, even when looking back. Without it, a car that has the
        // bonnet piece hides its body, and a car without one shows its body except when looking
        // back.
        const bool body = (info && info->showBodyInHoodView) || (!bonnet && !LookingBack());
        RearviewShow(car->root, 1, body ? 1 : 0);
        RearviewShow(car->cockpit, 1, 0);
        ShowSuspension(*car, 1, 0, 0);
        break;
    }
    default:
        break;
    }
}

void RearViewRenderCallback(cubeView* view, void*)
{
    cubeEngine::SetRenderOption(kRearViewMainViewGroups, false);
    cubeEngine::SetRenderOption(kSharedOption, true);
    // The main view's callback sets the shadow flags again, so this does not carry over into the
    // next main picture.
    if (cubeScene* scene = Scene())
        scene->DisableShadows();

    const AttachedCameraManager* onboard = CamMan::onboard;
    // The frame belongs to the virtual mirror on the screen. It is left out when looking back, in
    // menus, with the chase camera, in replays and in the walkthrough phase.
    if (view && gPlayerFile[pf::VirtualMirrors].Get() && !LookingBack() && !Options::IsMenuActive() &&
        !(onboard && onboard->current == AttachedCameraManager::kChase) && !ReplayManager::IsPlaybackState() &&
        gGame.GetRacePhase() != kPhaseWalkthrough) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        view->GetViewport(&x, &y, &w, &h);
        for (int out = 1; out <= 2; ++out) {
            // Two one-pixel rectangles just outside the viewport. With x 100 and w 200 the picture
            // covers columns 100 to 299; the first rectangle runs along 99 and 300, the second
            // along 98 and 301, so no pixel of the picture is covered.
            const int left = x - out, top = y - out, right = x + w + out - 1, bottom = y + h + out - 1;
            MenuDraw::FillRect(left, top, left, bottom, 0);
            MenuDraw::FillRect(left, bottom, right, bottom, 0);
            MenuDraw::FillRect(right, bottom, right, top, 0);
            MenuDraw::FillRect(right, top, left, top, 0);
        }
    }

    VehGraphics* car = RearviewViewedCar();
    if (!car)
        return;
    int visible = 1;
    int32_t self = 0;
    switch (car->viewMode) {
    case VehGraphics::kViewModeExternal:
    case VehGraphics::kViewModeTvCockpit:
        self = gPlayerFile[pf::SelfInTVRearview].Get();
        break;
    case VehGraphics::kViewModeCockpit:
    case VehGraphics::kViewModeCockpitBare:
        self = gPlayerFile[pf::SelfInCockpitRearview].Get();
        // In both cockpit modes the three pieces get visible 0 here, whatever the setting says;
        // the setting's bits still decide the rendered flag.
        visible = 0;
        break;
    default:
        return;
    }
    const int body = (self & kSelfBody) ? 1 : 0;
    RearviewShow(car->root, visible, body);
    ShowSuspension(*car, visible, body, body);
    RearviewShow(car->cockpit, visible, (self & kSelfCockpit) ? 1 : 0);
}

} // namespace tarn
