// CamMan's view selection, the viewed vehicle and the queries on the current view.
//
// A view kind is shown by one of the four managers; the onboard manager does the work of
// its own places (car view mode, rear view, free look), so the kinds it shows hand their
// place to it and keep only the choice of manager and the kind here.
#include "App/Source/Presentation/camman.h"

#include <algorithm>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeScene.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

using Place = AttachedCameraManager::Place;
using enum CamMan::ViewKind;

// The lap state of a car on a timed lap, and the pit state of a car that asked to pit:
// the qualifying camera follows only cars on a flying lap that are not coming in.
constexpr int32_t kTimedLap = 2;
constexpr int32_t kPitRequested = 1;

Slot* CammanViewsViewedSlot() { return gDynMan.GetViewedSlot(); }

VehGraphics* CammanViewsViewedCar()
{
    Slot* slot = CammanViewsViewedSlot();
    return slot ? &slot->GetVehicle().GetGraphics() : nullptr;
}

bool IsPlayerVehicle(int32_t vehicleId)
{
    const Slot* player = gDynMan.GetPlayerSlot();
    return player && player->GetId() == vehicleId;
}

bool ViewsPlayerCar() { return CammanViewsViewedSlot() && CammanViewsViewedSlot() == gDynMan.GetPlayerSlot(); }

int32_t StartingViewSetting() { return static_cast<int32_t>(gPlayerFile[pf::StartingView].Get()); }

void CammanViewsFreeLookOff() { CamMan::SetMouseLook(false); }

void SetViewedCarMode(int32_t mode)
{
    if (VehGraphics* car = CammanViewsViewedCar())
        car->SetViewMode(mode);
}

// The onboard manager becomes the one shown, its car drawn from outside until the place
// it selects says otherwise.
void ActivateOnboard()
{
    CamMan::activeManager = CamMan::onboard;
    SetViewedCarMode(0);
}

bool HasTracksideCameras()
{
    return (CamMan::trackingCams && CamMan::trackingCams->count > 0) ||
           (CamMan::staticCams && CamMan::staticCams->count > 0);
}

void ResetSceneViewState()
{
    if (cubeScene* scene = gVidMan.GetTrackScene())
        scene->ResetViewState();
}

// The cars of the session in the vehicle list's order.
template <class Visit>
void ForEachSessionSlot(Visit visit)
{
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i))
            visit(*slot);
}

// The qualifying camera's test of a car: on a timed lap and not asking to pit.
bool IsOnFlyingLap(const Slot& slot)
{
    return slot.GetRaceStatus().lapValidity == kTimedLap && slot.GetVehicle().GetPitState() != kPitRequested;
}

// Another car is not watched from its driver's seat: the cockpit gives way to the TV
// cockpit where that view draws the car in full ("Shadows In TV Cockpit"), else cockpit
// and TV cockpit give way to the nose. The view given up comes back with the player's
// own car.
void AdjustViewForVehicle(int32_t vehicleId)
{
    if (IsPlayerVehicle(vehicleId)) {
        if (CamMan::returnViewKind != -1) {
            CamMan::SelectView(CamMan::returnViewKind, false);
            CamMan::returnViewKind = -1;
        }
        return;
    }
    switch (CamMan::viewKind) {
    case kKindNose:
    case kKindCockpit:
    case kKindTvCockpit:
        if (ShadowsInTvCockpit()) {
            if (CamMan::viewKind == kKindCockpit) {
                CamMan::returnViewKind = kKindCockpit;
                CamMan::SelectView(kKindTvCockpit, false);
            }
        } else if (CamMan::viewKind != kKindNose) {
            CamMan::returnViewKind = CamMan::viewKind;
            CamMan::SelectView(kKindNose, false);
        }
        break;
    default:
        CamMan::returnViewKind = -1;
        break;
    }
}

// Kind 3. A refused chase view shows the TV cockpit, and the chase view is kept to come
// back when the car leaves the pit lane (RestoreChaseView).
void SelectChaseView()
{
    ActivateOnboard();
    if (!AttachedCameraManager::ChaseRefusedInPitLane()) {
        CamMan::onboard->SelectOnboardView(Place::kChase, 0, true);
        CamMan::viewKind = kKindChase;
        return;
    }
    // The TV cockpit through the cycle, so that another car's cockpit rules still apply.
    CamMan::onboard->cyclePos = 2;
    CamMan::onboard->SelectOnboardView(Place::kTvCockpit, 0, false);
    CamMan::returnViewKind = kKindChase;
    CamMan::viewKind = kKindTvCockpit;
}

// Kind 5: the pit cameras while they are shown, else the onboard extras; stepping moves
// to the next extra when they were shown already.
void SelectExtrasView(bool cycle)
{
    AttachedCameraManager* manager = CamMan::onboard;
    if (CamMan::pitCams && CamMan::activeManager == CamMan::pitCams) {
        CamMan::onboard->SetRearViewActive(false);
        SetViewedCarMode(0);
        CammanViewsFreeLookOff();
        manager = CamMan::pitCams;
    } else {
        const bool stepping = cycle && CamMan::activeManager == CamMan::onboard;
        ActivateOnboard();
        CammanViewsFreeLookOff();
        if (manager->current == Place::kExtra && stepping) {
            if (manager->extrasCount > 0)
                manager->extrasIndex = (manager->extrasIndex + 1) % manager->extrasCount;
        } else if (manager->extrasCount > 0) {
            manager->current = Place::kExtra;
            SetViewedCarMode(0);
        }
    }
    manager->SetRearViewActive(false);
    manager->ApplyCamera(manager->current);
    CamMan::viewKind = kKindExtras;
}

// Kinds 6 and 12 need a trackside camera; without one the onboard view stays as it is,
// car view mode included, and GetViewKind reports the onboard kind again.
void SelectTracksideView()
{
    if (!HasTracksideCameras()) {
        CamMan::viewKind = kKindTrackside;
        return;
    }
    // A held temporary view keeps the static camera it shows.
    if (!(CamMan::holdTemporaryView && CamMan::activeManager == CamMan::staticCams)) {
        if (CamMan::onboard)
            CamMan::onboard->SetRearViewActive(false);
        CamMan::activeManager = CamMan::trackingCams ? static_cast<BaseCameraManager*>(CamMan::trackingCams)
                                                     : CamMan::staticCams;
    }
    CamMan::activeManager->Refresh();
    CammanViewsFreeLookOff();
    SetViewedCarMode(0);
    CamMan::viewKind = kKindTrackside;
}

void SelectStaticView()
{
    if (!CamMan::staticCams || CamMan::staticCams->count == 0) {
        CamMan::viewKind = kKindStatic;
        return;
    }
    CamMan::activeManager = CamMan::staticCams;
    CammanViewsFreeLookOff();
    SetViewedCarMode(0);
    CamMan::viewKind = kKindStatic;
}

// The onboard camera the player's "Starting View" names.
int StartingViewPlace(int32_t setting)
{
    switch (setting) {
    case 1:
        return Place::kCockpit;
    case 2:
        return Place::kNose;
    case 3:
        return Place::kChase;
    case 4:
        return Place::kAction;
    default:
        return Place::kTvCockpit;
    }
}

} // namespace

// ---- Selection ----

int CamMan::SelectView(int kind, bool cycle)
{
    if (kind < kKindNose || kind > kKindStatic || kind == 7)
        return 1;
    const bool onboardKind = kind != kKindTrackside && kind != kKindStatic;
    // Without the car's cameras there is nothing to show from the car.
    if (onboardKind && !onboard)
        return 0;
    switch (kind) {
    case kKindNose:
    case kKindCockpit:
    case kKindTvCockpit:
    case kKindAction:
        // Each kind is the place of the same number; cycling steps from the current one.
        activeManager = onboard;
        onboard->SelectOnboardView(kind, 1, !cycle);
        viewKind = kind;
        return 0;
    case kKindChase:
        SelectChaseView();
        return 0;
    case kKindExtras:
        SelectExtrasView(cycle);
        return 0;
    case kKindTrackside:
        SelectTracksideView();
        return 0;
    case kKindStatic:
        SelectStaticView();
        return 0;
    default:
        // The passenger seats and the pit-side cameras: places 6..9. The onboard manager
        // gives them car view mode 0, no rear view, and the pit side its swing.
        ActivateOnboard();
        onboard->SelectOnboardView(kind - kKindTwoSeater + Place::kTwoSeater, 0, true);
        viewKind = kind;
        return 0;
    }
}

int CamMan::SelectStartingView(bool absolute)
{
    if (NetComm::IsServerNode() || !onboard)
        return 0;
    const int32_t setting = StartingViewSetting();
    switch (setting) {
    case 1:
        onboard->SelectOnboardView(Place::kCockpit, 0, true);
        return SelectView(kKindCockpit, false);
    case 2:
        onboard->SelectOnboardView(Place::kNose, 0, true);
        return SelectView(kKindNose, false);
    case 3:
    case 5:
        // The chase camera stands behind the trackside view too, for the moment the
        // player switches back to the car.
        CammanViewsFreeLookOff();
        if (!AttachedCameraManager::ChaseRefusedInPitLane())
            onboard->SelectOnboardView(Place::kChase, 0, true);
        else
            onboard->SelectOnboardView(Place::kTvCockpit, 0, absolute);
        return SelectView(setting == 3 ? kKindChase : kKindTrackside, false);
    case 4:
        CammanViewsFreeLookOff();
        onboard->SelectOnboardView(Place::kAction, 0, absolute);
        return SelectView(kKindAction, false);
    default:
        onboard->SelectOnboardView(Place::kTvCockpit, 0, true);
        return SelectView(kKindTvCockpit, false);
    }
}

bool CamMan::SelectCamera(kovCam::kovBaseCam* camera, bool refresh)
{
    if (!camera)
        return false;
    BaseCameraManager* owner = nullptr;
    if (onboard && onboard->SelectCamera(camera, false))
        owner = onboard;
    else if (staticCams && staticCams->SelectCamera(camera, false))
        owner = staticCams;
    else if (trackingCams && trackingCams->SelectCamera(camera, false))
        owner = trackingCams;
    else if (pitCams && pitCams->SelectCamera(camera, false))
        owner = pitCams;
    if (!owner)
        return false;
    activeManager = owner;
    selectedByName = true;
    // The passenger seats and the pit side have no kind GetViewKind could report; their
    // own kinds keep the camera that was asked for.
    int kind = GetViewKind();
    if (owner == onboard && onboard->current >= Place::kTwoSeater && onboard->current <= Place::kRightOfPits)
        kind = onboard->current - Place::kTwoSeater + kKindTwoSeater;
    SelectView(kind, false);
    if (refresh && activeManager)
        activeManager->Refresh();
    return true;
}

bool CamMan::SelectCameraByName(const char* name, bool refresh)
{
    return SelectCamera(FindCameraByName(name), refresh);
}

kovCam::kovBaseCam* CamMan::FindCameraByName(const char* name)
{
    if (!name)
        return nullptr;
    BaseCameraManager* const managers[] = {onboard, staticCams, trackingCams, pitCams};
    for (BaseCameraManager* manager : managers)
        if (manager)
            if (kovCam::kovBaseCam* camera = manager->FindByName(name))
                return camera;
    return nullptr;
}

void CamMan::SetTemporaryView(int kind)
{
    if (gPlayerFile[pf::LockedPitCam].Get() != 0 || kind < kKindTwoSeater || kind > kKindRightOfPits)
        return;
    const int current = GetViewKind();
    if (current >= kKindNose && current <= kKindTrackside)
        savedViewKind = current;
    SelectView(kind, false);
    holdTemporaryView = true;
}

void CamMan::RestoreNormalView()
{
    const int current = GetViewKind();
    if (current >= kKindTwoSeater && current <= kKindRightOfPits)
        SelectView(savedViewKind, false);
    holdTemporaryView = false;
}

void CamMan::RestoreOnboardView() {}

void CamMan::RestoreChaseView()
{
    if (returnViewKind != kKindChase)
        return;
    returnViewKind = -1;
    SelectView(kKindChase, false);
}

namespace {

void SelectTracksideKind(int kind)
{
    if (!ViewsPlayerCar())
        CamMan::returnViewKind = -1;
    if (CamMan::SelectView(kind, true) != 0)
        return;
    CammanViewsFreeLookOff();
    CamMan::RefreshGarageDetail();
    if (CamMan::activeManager)
        CamMan::activeManager->Refresh();
    CamMan::ShowCameraName();
}

} // namespace

void CamMan::SelectTrackside() { SelectTracksideKind(kKindTrackside); }
void CamMan::SelectStatic() { SelectTracksideKind(kKindStatic); }

bool CamMan::CanSelectView(int kind)
{
    if (ViewsPlayerCar())
        return true;
    if (kind == kKindChase && AttachedCameraManager::ChaseRefusedInPitLane())
        return false;
    returnViewKind = -1;
    return true;
}

void CamMan::BeginPitStopView() { pitStopView = true; }

void CamMan::EndPitStopView()
{
    if (pitStopView) {
        holdTemporaryView = false;
        lookPitchRate = lookPitch = lookYawRate = lookYaw = 0.0f;
        if (OnScreen::GetHudMode() == 1)
            OnScreen::SetHudMode(0);
    }
    pitStopView = false;
}

// ---- The viewed vehicle ----

void CamMan::SetViewedVehicle(int32_t vehicleId)
{
    gDynMan.SetViewedVehicle(vehicleId);
    UpdateVehicleViewModes();
    AdjustViewForVehicle(vehicleId);
    RefreshCamera();
    // The car now viewed leaves its garage's coarse detail, the one viewed before may take it.
    RefreshGarageDetail();
    TvOverlayMan::ShowPage(1, 0);
}

void CamMan::ViewPlayerVehicle()
{
    if (const Slot* player = gDynMan.GetPlayerSlot())
        SetViewedVehicle(player->GetId());
}

void CamMan::ViewAdjacentVehicle(bool next)
{
    if (const Slot* viewed = CammanViewsViewedSlot())
        SetViewedVehicle(GetAdjacentVehicle(viewed->GetId(), next ? 1 : -1));
}

int32_t CamMan::GetAdjacentVehicle(int32_t vehicleId, int direction)
{
    struct Entry {
        int32_t position;
        int32_t id;
    };
    // In a time attack the attempts and their ghosts are driven by people; a spectator
    // steps through the others.
    const bool timeAttack = ReplayManager::IsTimeAttackContext();
    std::vector<Entry> order;
    ForEachSessionSlot([&](Slot& slot) {
        if (!timeAttack || !ReplayManager::IsSlotHumanDriven(slot.GetId()))
            order.push_back({slot.GetRaceStatus().position, slot.GetId()});
    });
    if (order.empty())
        return 0;
    // Cars on one position keep the vehicle list's order among themselves.
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry& a, const Entry& b) { return a.position < b.position; });

    const Slot* slot = gDynMan.FindSlot(vehicleId);
    const int32_t p = slot ? slot->GetRaceStatus().position : 0;
    if (direction < 0) {
        auto ahead = std::find_if(order.rbegin(), order.rend(), [p](const Entry& e) { return e.position < p; });
        return ahead != order.rend() ? ahead->id : order.back().id;
    }
    auto behind = std::find_if(order.begin(), order.end(), [p](const Entry& e) { return e.position > p; });
    return behind != order.end() ? behind->id : order.front().id;
}

void CamMan::FollowEventVehicle(int32_t vehicleId, bool force)
{
    const int32_t session = gGame.GetSessionType();
    if (IsRaceSession(session) || !Options::IsMenuActive() || !followQualifying)
        return;
    const Slot* car = gDynMan.FindSlot(vehicleId);
    const Slot* viewed = CammanViewsViewedSlot();
    if (!car)
        return;
    if (viewed && viewed->GetVehicle().IsOnPitLane()) {
        SetViewedVehicle(vehicleId);
        return;
    }
    if (IsOnFlyingLap(*car) && (force || !viewed || !IsOnFlyingLap(*viewed)))
        SetViewedVehicle(vehicleId);
}

void CamMan::UpdateVehicleViewModes()
{
    Slot* viewed = CammanViewsViewedSlot();
    if (!viewed || viewed->GetId() == lastViewedVehicle)
        return;
    int32_t mode = 0;
    if (lastViewedVehicle == -1) {
        // The first time after a restart: the view the session starts in.
        ForEachSessionSlot([](Slot& slot) { slot.GetVehicle().GetGraphics().SetViewMode(0); });
        switch (StartingViewSetting()) {
        case 0:
            mode = ShadowsInTvCockpit() ? 0 : 2;
            break;
        case 1:
            mode = 1;
            break;
        case 2:
            mode = 3;
            break;
        case 4:
            mode = 4;
            break;
        default:
            mode = 0;
            break;
        }
    } else {
        mode = GetVehicleViewMode();
        if (Slot* previous = gDynMan.FindSlot(lastViewedVehicle); previous && previous->IsActive())
            previous->GetVehicle().GetGraphics().SetViewMode(0);
    }
    viewed->GetVehicle().GetGraphics().SetViewMode(mode);
    lastViewedVehicle = viewed->GetId();
    NetComm::SetWatchedVehicle(lastViewedVehicle);
}

void CamMan::RefreshGarageDetail()
{
    ForEachSessionSlot([](Slot& slot) { slot.GetVehicle().UpdateDetailLevel(); });
}

// ---- Queries ----

int CamMan::GetViewKind()
{
    // With no manager nothing is shown: the kind stays the one last asked for.
    if (!activeManager)
        return viewKind;
    if (activeManager == onboard) {
        const int place = onboard->current;
        if (place >= Place::kNose && place <= Place::kExtra)
            viewKind = place;
    } else if (pitCams && activeManager == pitCams) {
        viewKind = kKindExtras;
    } else {
        viewKind = activeManager == staticCams ? kKindStatic : kKindTrackside;
    }
    return viewKind;
}

kovCam::kovBaseCam* CamMan::GetCurrentCamera()
{
    if (cameraOverride)
        return cameraOverride;
    return activeManager ? activeManager->GetCamera() : nullptr;
}

kovCam::kovBaseCam* CamMan::GetStartingViewCamera()
{
    return onboard ? onboard->CameraAt(StartingViewPlace(StartingViewSetting())) : nullptr;
}

std::string CamMan::GetCurrentCameraName()
{
    const kovCam::kovBaseCam* camera = GetCurrentCamera();
    return camera ? std::string(camera->name.CStr()) : std::string();
}

cubeView* CamMan::GetActiveEngineCamera()
{
    if (edit.mode == 2 && freeCamera && freeCamera->view)
        return freeCamera->view;
    if (!activeManager)
        return nullptr;
    return activeManager->view ? activeManager->view : mainView;
}

int32_t CamMan::GetVehicleViewMode()
{
    // The TV cockpit reads as the cockpit here (1), not the 2 the selection hands the car.
    const int32_t tvCockpitMode = ShadowsInTvCockpit() ? 0 : 1;
    switch (viewKind) {
    case kKindNose:
        // Kind 0 is also where the onboard cycle lands for another car: the place says.
        switch (onboard ? onboard->current : -1) {
        case Place::kNose:
            return 3;
        case Place::kCockpit:
            return 1;
        case Place::kTvCockpit:
            return tvCockpitMode;
        case Place::kAction:
            return 4;
        default:
            return 0;
        }
    case kKindCockpit:
        return 1;
    case kKindTvCockpit:
        return tvCockpitMode;
    case kKindAction:
        return 4;
    default:
        return 0;
    }
}

void CamMan::RefreshCamera()
{
    if (activeManager)
        activeManager->Refresh();
    ResetSceneViewState();
}

} // namespace tarn

namespace tarn {

void CamMan::StepFreeCamera(FreeCameraStep step)
{
    if (step >= 0 && step < kFreeStepKinds)
        ++freeCameraSteps[step];
}

int CamMan::GetFreeCameraSteps(FreeCameraStep step)
{
    return step >= 0 && step < kFreeStepKinds ? freeCameraSteps[step] : 0;
}

} // namespace tarn
