// The car as the camera sees it: from outside the whole car shows; from the driver's seat
// the body goes and only the cockpit, the driver's arms, the steering wheel and the pieces
// seen through the windows stay; a car may also be hidden altogether. The view mode also
// switches the engine between its inside and outside sound, the cockpit gauges, the
// windscreen and the driver animation.
#include "App/Source/Presentation/vehgfx.h"

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"

namespace tarn {

namespace {

// The "Self In ... Rearview" options: bit 1 shows the own car's rear wing and wheels in
// the mirrors.
constexpr int32_t kRearviewWingAndWheels = 2;
constexpr int kBodyPartFive = 5;
constexpr int kLeftFrontArm = 8;
constexpr int kRightFrontArm = 9;

void VehgfxViewShow(cubeInstance* instance)
{
    if (instance)
        instance->SetVisibility(1, 1, 0);
}

void VehgfxViewHide(cubeInstance* instance)
{
    if (instance)
        instance->SetVisibility(0, 0, 0);
}

void ShowWithChildren(cubeInstance* instance)
{
    if (instance)
        instance->SetVisibility(1, 1, 1);
}

// The root and all below hidden, then the root alone visible but not drawn: only the
// pieces shown afterwards appear.
void HideBody(cubeInstance* root)
{
    root->SetVisibility(0, 0, 1);
    root->SetVisibility(1, 0, 0);
}

bool IsViewedCar(const Slot* slot) { return slot && gDynMan.GetViewedSlot() == slot; }
bool IsPlayerCar(const Slot* slot) { return slot && gDynMan.GetPlayerSlot() == slot; }

void SwitchSound(Slot* slot, bool inside)
{
    if (!slot)
        return;
    VehicleSoundSet& sounds = slot->GetVehicle().GetSounds();
    if (sounds.insideView == inside)
        return;
    if (inside)
        sounds.SetInsideView(true);
    else
        SetOutsideSounds(&slot->GetVehicle());
}

} // namespace

bool VehGraphics::IsDamaged() const
{
    if ((frontWing.instance && !frontWing.attached) || (rearWing.instance && !rearWing.attached))
        return true;
    for (const WheelGraphics& wheel : wheels)
        if (!wheel.tyre.attached)
            return true;
    for (const PartRecord& part : bodyParts)
        if (part.instance && !part.attached)
            return true;
    return false;
}

int VehGraphics::SetViewMode(int32_t mode, bool force)
{
    // 1-2. A car that is not in the world stays hidden.
    if (slot && !slot->IsShown())
        mode = kViewModeHidden;
    if (mode == viewMode && !force)
        return 0;
    viewMode = mode;
    if (!graphicsReady)
        return 0;

    // 3. Whether this car may switch its engine sound.
    const int gameMode = gPlayerFile.GetGameMode();
    bool soundOk = !gGame.GetModeSixFlag() || gameMode == kModeReplay;
    if (HillClimbStart::IsEnabled() && !IsViewedCar(slot))
        soundOk = false;

    // 4. The instances.
    if (root) {
        const bool cockpitOption = gPlayerFile[pf::SteeringWheelVisibleInCockpit].Get();
        auto showWhenOn = [](const PartRecord& part) {
            if (part.IsOn())
                VehgfxViewShow(part.instance);
        };
        auto showTyreWhenOn = [this](int wheel) {
            if (wheels[wheel].tyre.IsOn() && tyresShown)
                VehgfxViewShow(wheels[wheel].tyre.instance);
        };
        auto rearViewGroup = [&]() {
            showWhenOn(rearWing);
            showTyreWhenOn(2);
            showTyreWhenOn(3);
        };
        auto frontWheelGroup = [&]() {
            showTyreWhenOn(0);
            showWhenOn(wheels[0].spindle);
            showTyreWhenOn(1);
            showWhenOn(wheels[1].spindle);
            if (suspension) {
                VehgfxViewShow(suspension);
            } else {
                VehgfxViewShow(bodyParts[kLeftFrontArm].instance);
                VehgfxViewShow(bodyParts[kRightFrontArm].instance);
            }
        };
        const bool playerCar = IsPlayerCar(slot);

        switch (mode) {
        case kViewModeExternal: {
            ShowWithChildren(root);
            VehgfxViewHide(cockpit);
            if (playerCar)
                DashCollection::SetVisible(false);
            VehgfxViewHide(dirtScreen);
            VehgfxViewHide(steeringWheel);
            root->SetShadowActive(gPlayerFile[pf::Shadows].Get() > 0, true);
            if (!tyresShown)
                for (WheelGraphics& wheel : wheels)
                    VehgfxViewHide(wheel.tyre.instance);
            if (soundOk) {
                bool inside = false;
                if (IsViewedCar(slot)) {
                    const int kind = CamMan::GetViewKind();
                    inside = kind == CamMan::kKindTvCockpit || kind == CamMan::kKindExtras ||
                             kind == CamMan::kKindTwoSeater || kind == CamMan::kKindThreeSeater;
                }
                SwitchSound(slot, inside);
            }
            if (!driverShown) {
                VehgfxViewHide(driverHead);
                VehgfxViewHide(driverBody);
                VehgfxViewHide(arms);
            }
            for (const PartRecord& part : bodyParts)
                if (part.IsOn() && !part.initiallyRendered)
                    VehgfxViewHide(part.instance);
            VehgfxViewHide(IsDamaged() ? deactivateInstance : activateInstance);
            break;
        }
        case kViewModeCockpit:
        case kViewModeCockpitBare: {
            HideBody(root);
            root->SetShadowActive(false, true);
            if (mode == kViewModeCockpit)
                ShowWithChildren(dirtScreen);
            if (gPlayerFile[pf::SelfInCockpitRearview].Get() & kRearviewWingAndWheels)
                rearViewGroup();
            showWhenOn(frontWing);
            if (bodyParts[kBodyPartFive].IsShownOn())
                VehgfxViewShow(bodyParts[kBodyPartFive].instance);
            if (frontWheelsInCockpit)
                frontWheelGroup();
            if (mode == kViewModeCockpit) {
                if (driverShown)
                    VehgfxViewShow(arms);
                if (cockpitOption)
                    VehgfxViewShow(steeringWheel);
            }
            VehgfxViewShow(cockpit);
            if (playerCar)
                DashCollection::SetVisible(true);
            ShowWithChildren(dirtScreen);
            if (soundOk)
                SwitchSound(slot, true);
            break;
        }
        case kViewModeTvCockpit: {
            // Without the separate body piece the TV cockpit keeps the body's own meshes.
            if (bodyParts[kBodyPartFive].instance)
                HideBody(root);
            else
                root->SetVisibility(1, 1, 0);
            root->SetShadowActive(false, true);
            if (gPlayerFile[pf::SelfInTVRearview].Get() & kRearviewWingAndWheels)
                rearViewGroup();
            showWhenOn(frontWing);
            if (cockpit)
                cockpit->SetVisibility(1, 0, 0);
            if (frontWheelsInCockpit)
                frontWheelGroup();
            if (bodyParts[kBodyPartFive].IsShownOn())
                VehgfxViewShow(bodyParts[kBodyPartFive].instance);
            if (playerCar)
                DashCollection::SetVisible(true);
            VehgfxViewHide(dirtScreen);
            if (soundOk)
                SwitchSound(slot, true);
            break;
        }
        default: // hidden
            HideBody(root);
            root->SetShadowActive(false, true);
            if (soundOk)
                SwitchSound(slot, true);
            break;
        }
    }

    // 5. The windscreen and the driver animation.
    if (windscreen)
        windscreen->SetViewMode(mode);
    if (steeringAnimation) {
        steeringAnimation->SetViewMode(mode);
        // The driver animation shows its driver in the outside view; a driver switched off
        // for this car stays hidden.
        if (mode == kViewModeExternal && !driverShown) {
            VehgfxViewHide(driverHead);
            VehgfxViewHide(driverBody);
        }
    }
    return 0;
}

} // namespace tarn
